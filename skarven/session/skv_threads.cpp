// The threads build's driver and its finishing steps.

#include "skarven/session/skv_threads.h"

#include <climits>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/session/skv_phases.h"
#include "skarven/session/skv_results.h"

namespace {

skv_task *as_task(void *argument) { return static_cast<skv_task *>(argument); }

// Frees a task the driver will not collect, with what it alone holds: the
// subdomain of a split or phase-1 task and the halves of a split (phase-2
// subdomains are on the driver's list).
void release_task(skv_task *task, skv_task_callback callback, const skv_task_bodies *bodies) {
  if (!task) return;
  if (callback != bodies->final) skv_subdomain_delete(task->subdomain);
  skv_subdomain_delete(task->first_half);
  skv_subdomain_delete(task->second_half);
  skv_task_free(task);
}

// State of one run, changed only as the driver pushes and collects tasks. The list owns the
// subdomains that finished phase 1 and has room for n.
struct run_state {
  skv_session *session;
  const skv_task_bodies *bodies;
  skv_worker_pool *pool = nullptr;
  skv_subdomain **list = nullptr;
  int count = 0;
  // Tasks pushed and not yet collected. The driver loop ends when it reaches 0, so each push and
  // each collection has to be counted here.
  int pending = 0;
  // Starts at 1 because the undivided input is one piece: with n = 4, three splits bring it to 4
  // and the progress to 10.
  int splits = 1, required_done = 0, final_done = 0;
  int n = 1;

  // Wraps the subdomain in a task and queues it: a leaf for phase 1, a
  // larger range for a split. On failure the subdomain is freed.
  int push(skv_subdomain *record) {
    skv_task *task = skv_task_new(record);
    if (!task) {
      skv_subdomain_delete(record);
      return -5;
    }
    const skv_task_callback body = record->last - record->first <= 0 ? bodies->required : bodies->split;
    const int status = skv_pool_push_task(pool, body, task);
    if (status != 0) {
      release_task(task, body, bodies);
      return status;
    }
    ++pending;
    return 0;
  }

  void progress(double percent) { skv_report_progress(session, percent); }

  // One collected task; the status ends the run when not 0.
  int collected(skv_task_callback callback, skv_task *task) {
    // Phases are told apart by comparing function addresses, so the three bodies must be distinct
    // functions.
    if (callback == bodies->split) {
      --pending;
      const int status = task->result;
      if (status != 0) {
        release_task(task, callback, bodies);
        return status;
      }
      ++splits;
      progress(10.0 * splits / n);
      skv_subdomain *halves[2] = {task->first_half, task->second_half};
      task->first_half = task->second_half = nullptr;
      skv_subdomain_delete(task->subdomain);
      skv_task_free(task);
      int first_failure = 0;
      // Both halves are pushed even if the first fails: push frees its argument on failure, and
      // stopping early would leak the second half.
      for (skv_subdomain *half : halves) {
        const int s = push(half);
        if (s != 0 && first_failure == 0) first_failure = s;
      }
      return first_failure;
    }
    if (callback == bodies->required) {
      --pending;
      const int status = task->result;
      if (status != 0) {
        release_task(task, callback, bodies);
        return status;
      }
      if (count >= n) {  // more leaves than subdomains: never from the split
        release_task(task, callback, bodies);
        return -1;
      }
      // The subdomain now belongs to the list, so only the task shell is freed.
      list[count++] = task->subdomain;
      skv_task_free(task);
      ++required_done;
      progress(10.0 + 25.0 * required_done / n);
      // Merging interfaces needs the result of each leaf, so no phase-2 task is queued before the
      // last one is in. The new tasks raise pending again, which keeps the driver loop going.
      if (required_done == n) {
        progress(35);
        const int merged = skv_threads_merge_interfaces(session, list, count);
        if (merged != 0) return merged;
        for (int i = 0; i < count; ++i) {
          skv_task *final_task = skv_task_new(list[i]);
          if (!final_task) return -5;
          // Queued directly and not through push, which would pick the phase-1 body for a leaf
          // and, on failure, delete a subdomain the list still owns.
          const int s = skv_pool_push_task(pool, bodies->final, final_task);
          if (s != 0) {
            skv_task_free(final_task);
            return s;
          }
          ++pending;
        }
      }
      return 0;
    }
    --pending;
    ++final_done;
    progress(35.0 + 60.0 * final_done / n);
    const int status = task->result;
    skv_task_free(task);
    return status;
  }
};

// Handed to the pool deletion so that tasks left over after an early stop are freed by the same
// ownership rule as collected ones.
void release_uncollected(skv_task_callback callback, void *argument, const void *bodies) {
  release_task(as_task(argument), callback, static_cast<const skv_task_bodies *>(bodies));
}

// Every input triangle went to a region that touches the box: nothing is
// left to mesh, and an empty mesh is no result.
bool no_closed_volume(skv_subdomain **list, int count) {
  // Summed in 64 bits since the counts of several subdomains together can pass the int range.
  // Input without triangles is not reported.
  long long tetrahedra = 0, triangles = 0;
  for (int i = 0; i < count; ++i) {
    tetrahedra += list[i]->kernel->nt;
    triangles += list[i]->nf_total;
  }
  return triangles > 0 && tetrahedra == 0;
}

int export_results(skv_session *session, skv_subdomain **list, int count) {
  const int status = skv_session_alloc_results(session, count);
  if (status != 0) return status;
  for (int i = 0; i < count; ++i) {
    skv_subdomain *record = list[i];
    session->result_subdomain_numbers[i] = record->first;
    int s = skv_export_subdomain_mesh(record, &session->result_meshes[i]);
    if (s == 0) s = skv_copy_vertex_global(record, &session->result_vertex_numbers[i]);
    if (s == 0) s = skv_copy_edge_global(record, &session->result_edge_numbers[i]);
    if (s == 0) s = skv_copy_face_global(record, &session->result_triangle_numbers[i]);
    if (s == 0) s = skv_copy_tetra_global(record, &session->result_tetrahedron_numbers[i]);
    if (s != 0) return s;
  }
  return 0;
}

// A number table of exactly n entries, the new ones 0; n = 0 frees it.
int resize_table(skv_number_table &table, int n) {
  if (n <= 0) {
    quorvane_free(table.items);
    table.items = nullptr;
    table.count = 0;
    return 0;
  }
  int *grown = qv::realloc_array(table.items, n);
  if (!grown) return -5;
  // Zero means not numbered yet; the global numbering looks for these vertex entries and fills
  // them.
  for (int i = table.count; i < n; ++i) grown[i] = 0;
  table.items = grown;
  table.count = n;
  return 0;
}

}  // namespace

const skv_task_bodies skv_default_task_bodies = {skv_task_run_split, skv_task_run_required, skv_task_run_final};

// The return value is 0 even when the split fails; the driver learns the outcome from
// task->result. The other two bodies follow the same rule.
int skv_task_run_split(void *argument) {
  skv_task *task = as_task(argument);
  task->result = skv_split_subdomain(task->subdomain, &task->first_half, &task->second_half);
  return 0;
}

int skv_task_run_required(void *argument) {
  skv_task *task = as_task(argument);
  task->result = skv_mesh_required_entities(task->subdomain);
  return 0;
}

int skv_task_run_final(void *argument) {
  skv_task *task = as_task(argument);
  task->result = skv_mesh_final(task->subdomain);
  return 0;
}

int skv_threads_mesh_driver(skv_session *session) {
  return skv_threads_mesh_driver_with(session, &skv_default_task_bodies);
}

// Runs the whole build: the input subdomain is split down to leaves, phase 1 meshes each, the
// interfaces are merged, phase 2 finishes them, and the results are numbered, tagged, exported and
// merged on this thread. The first nonzero status skips the remaining steps but still reaches the
// cleanup at the end.
int skv_threads_mesh_driver_with(skv_session *session, const skv_task_bodies *bodies) {
  run_state run{session, bodies};
  run.n = session->number_of_subdomains > 0 ? session->number_of_subdomains : 1;
  // Below one worker nothing would ever run: the run takes one.
  run.pool = skv_pool_new(session->max_number_of_threads > 0 ? session->max_number_of_threads : 1);
  run.list = qv::alloc_array<skv_subdomain *>(run.n);
  int status = run.pool && run.list ? 0 : -5;
  skv_subdomain *first = nullptr;
  if (status == 0) status = skv_subdomain_from_input(session, &first);
  // Push takes ownership even when it fails, so first is not deleted here.
  if (status == 0) status = run.push(first);
  while (status == 0 && run.pending > 0) {
    skv_task_callback callback = nullptr;
    void *argument = nullptr;
    status = skv_pool_wait_done(run.pool, &callback, &argument);
    if (status != 0) break;
    status = run.collected(callback, as_task(argument));
    if (status == 0) status = run.pool->status.load();
  }
  if (status == 0) {
    run.progress(95);
    if (no_closed_volume(run.list, run.count)) {
      skv_message(session, -1, kSkvNoClosedVolume);
      status = -1;
    }
  }
  // The order matters: tags are looked up by global number, and the export and the merge read the
  // finished numbers.
  if (status == 0) status = skv_threads_global_numbering(session, run.list, run.count);
  if (status == 0) status = skv_threads_fill_tags(session, run.list, run.count);
  if (status == 0 && !session->discard_subdomains) status = export_results(session, run.list, run.count);
  if (status == 0 && session->merge_subdomains) status = skv_threads_merge_mesh(session, run.list, run.count);
  if (status == 0) run.progress(100);
  // Tasks still queued finish before the pool goes; what they hold is
  // freed here, then the subdomains of the list.
  skv_pool_delete(run.pool, release_uncollected, bodies);
  // The pool goes first because phase-2 tasks still running work on subdomains in this list.
  for (int i = 0; i < run.count; ++i) skv_subdomain_delete(run.list[i]);
  quorvane_free(run.list);
  return status;
}

// Gathers the regions of all subdomains into one pair of lists, forms classes over them, and then
// applies the single class map to each subdomain. Applying during the gathering would work from
// incomplete classes.
int skv_threads_merge_interfaces(skv_session *, skv_subdomain **list, int count) {
  skv_int_list *keys = skv_int_list_new(1111);
  skv_int_list *faces = skv_int_list_new(1111);
  int status = keys && faces ? 0 : -5;
  for (int i = 0; i < count && status == 0; ++i) status = skv_collect_regions(list[i], keys, faces);
  skv_int_map *classes = nullptr;
  if (status == 0) status = skv_merge_region_classes(keys, faces, &classes);
  if (keys) skv_int_list_free(keys);
  if (faces) skv_int_list_free(faces);
  for (int i = 0; i < count && status == 0; ++i) status = skv_apply_region_classes(list[i], classes);
  if (classes) skv_int_map_free(classes);
  return status;
}

// Replaces provisional vertex numbers by consecutive ones in two passes. The first keeps entries
// up to nv_total, which are input vertices, and maps each larger entry through one table, so equal
// entries in different subdomains end as the same vertex. The second numbers the entries still 0,
// then the tetrahedra.
int skv_threads_global_numbering(skv_session *, skv_subdomain **list, int count) {
  long long total = 0;
  for (int i = 0; i < count; ++i) total += list[i]->vertex_global.count;
  if (total + 1 > INT_MAX) return -5;
  const int size = static_cast<int>(total) + 1;
  skv_int_map *ids = skv_int_map_new<qv::int_key>(size, size);
  if (!ids) return -5;
  int status = 0;
  int next = count > 0 ? list[0]->nv_total : 0;
  for (int s = 0; s < count && status == 0; ++s) {
    skv_number_table &table = list[s]->vertex_global;
    const int inputs = list[s]->nv_total;
    for (int i = 0; i < table.count && status == 0; ++i) {
      int &entry = table.items[i];
      if (entry <= inputs) continue;
      // With 100 inputs, entry 205 becomes 101 at its first sight and again in the next subdomain;
      // a new entry 317 then becomes 102.
      if (const int *known = skv_int_map_find(ids, entry)) {
        entry = *known;
      } else if (skv_int_map_put(ids, entry, next + 1) == 0) {
        status = -5;
      } else {
        entry = ++next;
      }
    }
  }
  skv_int_map_free(ids);
  long long tetra_base = 0;
  for (int s = 0; s < count && status == 0; ++s) {
    skv_subdomain *record = list[s];
    const skv_kernel *kernel = record->kernel;
    const int vertices = record->vertex_global.count == 0 ? kernel->nv + kernel->voffset : kernel->nv;
    status = resize_table(record->vertex_global, kernel->nv > 0 ? vertices : 0);
    if (status == 0 && record->edge_global.count == 0) status = resize_table(record->edge_global, 0);
    if (status == 0 && record->face_global.count == 0) status = resize_table(record->face_global, 0);
    if (status == 0) status = resize_table(record->tetra_global, kernel->nt);
    if (status != 0) break;
    // Vertices still at 0 were not shared through the map, so each gets a number of its own in
    // this subdomain.
    for (int i = 0; i < record->vertex_global.count; ++i)
      if (record->vertex_global.items[i] == 0) {
        if (next == INT_MAX) return -5;
        record->vertex_global.items[i] = ++next;
      }
    // Checked in 64 bits before the int numbers are written. Subdomains with 10 and 7 tetrahedra
    // get 1 to 10 and 11 to 17.
    if (tetra_base + record->tetra_global.count > INT_MAX) return -5;
    for (int i = 0; i < record->tetra_global.count; ++i)
      record->tetra_global.items[i] = static_cast<int>(tetra_base) + i + 1;
    tetra_base += record->tetra_global.count;
  }
  return status;
}

// Copies the input tags to the local vertices, edges and faces that carry an input number; created
// ones have no tag entry or keep 0. Without an input mesh there is nothing to copy.
int skv_threads_fill_tags(skv_session *session, skv_subdomain **list, int count) {
  quorvane_mesh_t *input = session->input_mesh;
  if (!input || count == 0) return 0;
  using getter = quorvane_status_t (*)(quorvane_mesh_t *, int, int *);
  for (int s = 0; s < count; ++s) {
    skv_subdomain *record = list[s];
    struct kind {
      const skv_number_table &numbers;
      skv_number_table &tags;
      int inputs;
      getter read;
    } kinds[3] = {{record->vertex_global, record->vertex_tags, record->nv_total, quorvane_mesh_get_vertex_tag},
                  {record->edge_global, record->edge_tags, record->ne_total, quorvane_mesh_get_edge_tag},
                  {record->face_global, record->face_tags, record->nf_total, quorvane_mesh_get_triangle_tag}};
    for (kind &k : kinds) {
      resize_table(k.tags, 0);
      int last = 0;
      // The tag table ends at the last entity with an input number; readers must take a missing
      // entry as 0.
      for (int i = 0; i < k.numbers.count; ++i)
        if (k.numbers.items[i] <= k.inputs) last = i + 1;
      if (last == 0) continue;
      if (resize_table(k.tags, last) != 0) return -5;
      for (int i = 0; i < last; ++i) {
        const int g = k.numbers.items[i];
        if (g < 1 || g > k.inputs) continue;
        // Quadrangles came in as two triangles each, numbered after the
        // triangles: their tags are the quadrangle's.
        int tag = 0;
        quorvane_status_t status = 0;
        int triangles = 0;
        // With 50 triangles, numbers 51 and 52 both give quadrangle 1 and 53 gives (53 - 50 + 1) /
        // 2 = 2.
        if (k.read == quorvane_mesh_get_triangle_tag && quorvane_mesh_get_triangle_count(input, &triangles) == 0 &&
            g > triangles)
          status = quorvane_mesh_get_quadrangle_tag(input, (g - triangles + 1) / 2, &tag);
        else
          status = k.read(input, g, &tag);
        if (status != 0) return status;
        k.tags.items[i] = tag;
      }
    }
  }
  return 0;
}

// Writes the subdomains into one mesh addressed by global number. A vertex on an interface is
// written by each subdomain holding it, under the same number, so it appears once.
int skv_threads_merge_mesh(skv_session *session, skv_subdomain **list, int count) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(session->context);
  if (!mesh) return -5;
  int vertices = 0, tetrahedra = 0;
  for (int s = 0; s < count; ++s) {
    for (int i = 0; i < list[s]->vertex_global.count; ++i)
      if (list[s]->vertex_global.items[i] > vertices) vertices = list[s]->vertex_global.items[i];
    for (int i = 0; i < list[s]->tetra_global.count; ++i)
      if (list[s]->tetra_global.items[i] > tetrahedra) tetrahedra = list[s]->tetra_global.items[i];
  }
  // Edges and triangles are the input's, so their counts come from the totals and not from the
  // kernels.
  const int edges = count > 0 ? list[0]->ne_total : 0, triangles = count > 0 ? list[0]->nf_total : 0;
  int status = 0;
  if (vertices > 0) status = quorvane_mesh_set_vertex_count(mesh, vertices);
  if (status == 0 && edges > 0) status = quorvane_mesh_set_edge_count(mesh, edges);
  if (status == 0 && triangles > 0) status = quorvane_mesh_set_triangle_count(mesh, triangles);
  if (status == 0 && tetrahedra > 0) status = quorvane_mesh_set_tetrahedron_count(mesh, tetrahedra);
  // Local numbers start at 1 and tables may be shorter than the entity count; past the end the
  // answer is 0, which means no tag or no number.
  auto tag_of = [](const skv_number_table &tags, int i) { return i >= 1 && i <= tags.count ? tags.items[i - 1] : 0; };
  auto number_of = [](const skv_number_table &t, int i) { return i >= 1 && i <= t.count ? t.items[i - 1] : 0; };
  for (int s = 0; s < count && status == 0; ++s) {
    const skv_subdomain *record = list[s];
    const skv_kernel *k = record->kernel;
    for (int i = 1; i <= k->nv && status == 0; ++i) {
      const int g = number_of(record->vertex_global, i);
      if (g < 1) continue;
      double xyz[3];
      skv_to_user(k, skv_coords_of(k, i), xyz);
      const int tag = tag_of(record->vertex_tags, i);
      status = quorvane_mesh_set_vertex_coordinates(mesh, g, xyz);
      if (status == 0) status = quorvane_mesh_set_vertex_tag(mesh, g, &tag);
    }
    auto globals = [&](const int *local, int n, int *out) {
      // Local vertex references may carry a sign, which is dropped before the lookup.
      for (int j = 0; j < n; ++j) out[j] = number_of(record->vertex_global, skv_abs(local[j]));
    };
    for (int i = 1; i <= k->ne && status == 0; ++i) {
      const int g = number_of(record->edge_global, i);
      // Kernel edges without an input number are left out of the merged mesh; faces are filtered
      // the same way below.
      if (g < 1 || g > edges) continue;
      int v[2];
      globals(skv_edge_of(k, i), 2, v);
      const int tag = tag_of(record->edge_tags, i);
      status = quorvane_mesh_set_edge_vertices(mesh, g, v);
      if (status == 0) status = quorvane_mesh_set_edge_tag(mesh, g, &tag);
    }
    for (int i = 1; i <= k->nf && status == 0; ++i) {
      const int g = number_of(record->face_global, i);
      if (g < 1 || g > triangles) continue;
      int v[3];
      globals(skv_face_of(k, i), 3, v);
      const int tag = tag_of(record->face_tags, i);
      status = quorvane_mesh_set_triangle_vertices(mesh, g, v);
      if (status == 0) status = quorvane_mesh_set_triangle_tag(mesh, g, &tag);
    }
    for (int i = 1; i <= k->nt && status == 0; ++i) {
      const int g = number_of(record->tetra_global, i);
      if (g < 1) continue;
      int v[4];
      globals(skv_tetra_of(k, i), 4, v);
      const int tag = tag_of(record->tetra_tags, i);
      status = quorvane_mesh_set_tetrahedron_vertices(mesh, g, v);
      if (status == 0) status = quorvane_mesh_set_tetrahedron_tag(mesh, g, &tag);
    }
  }
  // On failure the half-filled mesh goes and the session keeps the merged mesh it had.
  if (status != 0) {
    quorvane_mesh_delete(mesh);
    return status;
  }
  quorvane_context_detach_object(session->context, mesh);
  // The previous result is deleted only once its replacement is complete.
  if (session->merged_mesh) quorvane_mesh_delete(session->merged_mesh);
  session->merged_mesh = mesh;
  return 0;
}
