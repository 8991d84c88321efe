// The threads build's driver and its finishing steps.

#include "skarven/src/skv_threads.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/predicates/robust_predicates.h"
#include "common/support/page_release.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/src/skv_fallback.h"
#include "skarven/src/skv_merge.h"
#include "skarven/src/skv_phases.h"
#include "skarven/src/skv_results.h"

namespace {

skv_task *as_task(void *argument) { return static_cast<skv_task *>(argument); }

// A finished split or leaf frees kernels of tens of megabytes on a worker
// thread; the C library keeps those pages in that thread's arena, so the
// peak grew with the number of workers. They go back as each task ends
// (qv::release_freed_pages).
using qv::release_freed_pages;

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

struct run_state {
  skv_session *session;
  const skv_task_bodies *bodies;
  skv_worker_pool *pool = nullptr;
  skv_subdomain **list = nullptr;
  int count = 0;
  int pending = 0;
  int splits = 1, required_done = 0, final_done = 0;
  int n = 1;

  // Wraps the subdomain in a task and queues it: a leaf for phase 1, a
  // larger range for a split. On failure the subdomain is freed.
  int push(skv_subdomain *record) {
    skv_task *task = skv_task_new(record);
    if (!task) {
      skv_subdomain_delete(record);
      return SKV_NOMEM;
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
      release_freed_pages();
      int first_failure = 0;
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
      // Each leaf takes the slot of its id, so that the numbering and the
      // merge follow the ids, not the order the workers finished in.
      const long slot = static_cast<long>(task->subdomain->first) - 1;
      if (slot < 0 || slot >= n || list[slot] || task->subdomain->last != task->subdomain->first) {
        release_task(task, callback, bodies);  // never from the split
        return -1;
      }
      list[slot] = task->subdomain;
      ++count;
      skv_task_free(task);
      ++required_done;
      progress(10.0 + 25.0 * required_done / n);
      if (required_done == n) {
        progress(35);
        const int merged = skv_threads_merge_interfaces(session, list, count);
        if (merged != 0) return merged;
        for (int i = 0; i < count; ++i) {
          skv_task *final_task = skv_task_new(list[i]);
          if (!final_task) return SKV_NOMEM;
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
    release_freed_pages();
    progress(35.0 + 60.0 * final_done / n);
    const int status = task->result;
    skv_task_free(task);
    return status;
  }
};

void release_uncollected(skv_task_callback callback, void *argument, const void *bodies) {
  release_task(as_task(argument), callback, static_cast<const skv_task_bodies *>(bodies));
}

// Every input triangle went to a region that touches the box: nothing is
// left to mesh, and an empty mesh is no result.
bool no_closed_volume(skv_subdomain **list, int count) {
  long long tetrahedra = 0, triangles = 0;
  for (int i = 0; i < count; ++i) {
    tetrahedra += list[i]->kernel->nt;
    triangles += list[i]->nf_total;
  }
  return triangles > 0 && tetrahedra == 0;
}


}  // namespace

int skv_export_results(skv_session *session, skv_subdomain **list, int count) {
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

int skv_resize_number_table(skv_number_table &table, int n) {
  if (n <= 0) {
    quorvane_free(table.items);
    table.items = nullptr;
    table.count = 0;
    return 0;
  }
  int *grown = qv::realloc_array(table.items, n);
  if (!grown) return SKV_NOMEM;
  for (int i = table.count; i < n; ++i) grown[i] = 0;
  table.items = grown;
  table.count = n;
  return 0;
}

const skv_task_bodies skv_default_task_bodies = {skv_task_run_split, skv_task_run_required, skv_task_run_final};

int skv_task_run_split(void *argument) {
  skv_task *task = as_task(argument);
  task->result = skv_split_subdomain(task->subdomain, &task->first_half, &task->second_half);
  return 0;
}

namespace {

// A phase of one subdomain, timed for the profile of a run.
int timed_phase(skv_subdomain *record, int phase, int (*body)(skv_subdomain *)) {
  const auto start = std::chrono::steady_clock::now();
  const int status = body(record);
  if (record && record->session->verbose > 4)
    skv_messagef(record->session, "  subdomain %ld phase %d : %.3f s, %ld vertices, %ld tetrahedra\n",
                 long{record->first}, phase,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                 long{record->kernel->nv}, long{record->kernel->nt});
  return status;
}

}  // namespace

int skv_task_run_required(void *argument) {
  skv_task *task = as_task(argument);
  task->result = timed_phase(task->subdomain, 1, skv_mesh_required_entities);
  return 0;
}

int skv_task_run_final(void *argument) {
  skv_task *task = as_task(argument);
  task->result = timed_phase(task->subdomain, 2, skv_mesh_final);
  return 0;
}

int skv_threads_mesh_driver(skv_session *session) {
  return skv_threads_mesh_driver_with(session, &skv_default_task_bodies);
}

namespace {

int run_decomposed(skv_session *session, const skv_task_bodies *bodies) {
  run_state run{session, bodies};
  run.n = session->number_of_subdomains > 0 ? session->number_of_subdomains : 1;
  // Below one worker nothing would ever run: the run takes one.
  const int workers = session->max_number_of_threads > 0 ? session->max_number_of_threads : 1;
  if (session->verbose > 4) skv_messagef(session, "  %d subdomains on %d threads\n", run.n, workers);
  run.pool = skv_pool_new(workers);
  run.list = qv::alloc_array<skv_subdomain *>(run.n);
  int status = run.pool && run.list ? 0 : -5;
  skv_subdomain *first = nullptr;
  if (status == 0) status = skv_subdomain_from_input(session, &first);
  if (status == 0) status = run.push(first);
  while (status == 0 && run.pending > 0) {
    skv_task_callback callback = nullptr;
    void *argument = nullptr;
    status = skv_pool_wait_done(run.pool, &callback, &argument);
    if (status != 0) break;
    status = run.collected(callback, as_task(argument));
    if (status == 0) status = run.pool->status.load();
  }
  // Every split ends in leaves, one per id.
  if (status == 0 && run.count != run.n) status = -1;
  if (status == 0) {
    run.progress(95);
    if (no_closed_volume(run.list, run.count)) {
      skv_message(session, -1, kSkvNoClosedVolume);
      status = -1;
    }
  }
  if (status == 0) status = skv_threads_global_numbering(session, run.list, run.count);
  if (status == 0) status = skv_threads_fill_tags(session, run.list, run.count);
  if (status == 0) status = skv_threads_restore_coordinates(session, run.list, run.count);
  if (status == 0 && !session->discard_subdomains) status = skv_export_results(session, run.list, run.count);
  if (status == 0 && session->merge_subdomains) status = skv_threads_merge_mesh(session, run.list, run.count);
  if (status == 0) run.progress(100);
  // Tasks still queued finish before the pool goes; what they hold is
  // freed here, then the subdomains of the list.
  skv_pool_delete(run.pool, release_uncollected, bodies);
  for (int i = 0; run.list && i < run.n; ++i) skv_subdomain_delete(run.list[i]);
  quorvane_free(run.list);
  return status;
}

int recoveries_failed(skv_session *session) {
  std::lock_guard<std::recursive_mutex> hold(skv_emit_lock(session));
  return session->failed_recoveries;
}

// The whole surface as one subdomain, handed to the sequential road before
// the kernel's recovery runs.
int run_by_road(skv_session *session, const skv_task_bodies *bodies) {
  const int subdomains = session->number_of_subdomains;
  session->number_of_subdomains = 1;
  session->road_at_once = 1;
  session->last_progress = 0;
  const int status = run_decomposed(session, bodies);
  session->road_at_once = 0;
  session->number_of_subdomains = subdomains;
  return status;
}

}  // namespace

int skv_threads_mesh_driver_with(skv_session *session, const skv_task_bodies *bodies) {
  {
    std::lock_guard<std::recursive_mutex> hold(skv_emit_lock(session));
    session->failed_recoveries = 0;
    session->held_recovery_report[0] = '\0';
  }
  // Edges in three or more triangles keep the kernel's recovery restoring a
  // few entities a pass for minutes before it fails; the road meshes such a
  // surface (two solids sharing an edge) or names its failure in seconds.
  if (skv_sequential_road_takes(session)) {
    const long shared = skv_edges_in_three_or_more_triangles(session->input_mesh);
    if (shared > 0) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "WARNING : %ld edges of the surface are shared by three or more triangles: the whole surface is "
                    "meshed as one subdomain by the sequential road\n",
                    shared);
      skv_message(session, kSkvSequentialRoadWarning, text);
      return run_by_road(session, bodies);
    }
  }
  // A real part whose recovery fails in a split or a leaf (thin walls whose
  // faces no empty sphere passes through) is not given up: the whole surface
  // goes to the sequential road, which the failing kernel recovery is not
  // run again before. Until then the failure is held: a run the road
  // finishes says it once, in the road's line.
  session->hold_recovery_reports = session->number_of_subdomains > 1 && skv_sequential_road_takes(session);
  int status = run_decomposed(session, bodies);
  session->hold_recovery_reports = 0;
  char held[sizeof session->held_recovery_report], reason[sizeof session->held_recovery_reason];
  {
    std::lock_guard<std::recursive_mutex> hold(skv_emit_lock(session));
    std::memcpy(held, session->held_recovery_report, sizeof held);
    std::memcpy(reason, session->held_recovery_reason, sizeof reason);
    session->held_recovery_report[0] = session->held_recovery_reason[0] = '\0';
  }
  const auto say_held = [&] {
    if (held[0] != '\0') skv_message(session, -1, held);
  };
  if (status != -1 || session->number_of_subdomains <= 1 || recoveries_failed(session) == 0) {
    if (status != 0) say_held();
    return status;
  }
  char text[600];
  std::snprintf(text, sizeof text,
                "WARNING : the boundary recovery failed with %d subdomains (%s): the whole surface is meshed as one "
                "subdomain by the sequential road\n",
                session->number_of_subdomains, reason);
  skv_message(session, kSkvSequentialRoadWarning, text);
  status = run_by_road(session, bodies);
  if (status != 0) say_held();
  return status;
}

int skv_threads_merge_interfaces(skv_session *session, skv_subdomain **list, int count) {
  // A mesh of the sequential road has its regions already (its tags).
  bool all_sequential = count > 0;
  for (int i = 0; i < count; ++i) all_sequential = all_sequential && list[i]->sequential_road;
  if (all_sequential) return 0;
  qv::int_array *keys = qv::int_array_new(1111);
  qv::int_array *faces = qv::int_array_new(1111);
  qv::int_array *seeds = qv::int_array_new(111);
  int status = keys && faces && seeds ? 0 : -5;
  if (status == 0) status = skv_seed_records(session, seeds);
  for (int i = 0; i < count && status == 0; ++i) status = skv_collect_regions(list[i], seeds, keys, faces);
  qv::key_map<qv::int_key> *classes = nullptr;
  if (status == 0) status = skv_merge_region_classes(keys, faces, seeds, session, &classes);
  if (keys) qv::int_array_free(keys);
  if (faces) qv::int_array_free(faces);
  if (seeds) qv::int_array_free(seeds);
  for (int i = 0; i < count && status == 0; ++i) status = skv_apply_region_classes(list[i], classes);
  if (classes) qv::key_map_free(classes);
  return status;
}

int skv_size_number_tables(skv_subdomain *record) {
  const skv_kernel *kernel = record->kernel;
  const int vertices = record->vertex_global.count == 0 ? kernel->nv + kernel->voffset : kernel->nv;
  int status = skv_resize_number_table(record->vertex_global, kernel->nv > 0 ? vertices : 0);
  if (status == 0 && record->edge_global.count == 0) status = skv_resize_number_table(record->edge_global, 0);
  if (status == 0 && record->face_global.count == 0) status = skv_resize_number_table(record->face_global, 0);
  if (status == 0) status = skv_resize_number_table(record->tetra_global, kernel->nt);
  return status;
}

int skv_number_provisional(const int *order, int n, int inputs, skv_number_table *const *tables, int count,
                           int *last) {
  qv::key_map<qv::int_key> *ids = qv::key_map_new<qv::int_key>(n + 1, n + 1);
  if (!ids) return SKV_NOMEM;
  int status = 0;
  for (int i = 0; i < n && status == 0; ++i) {
    if (order[i] <= inputs || qv::key_map_find(ids, order[i])) continue;
    if (*last == INT_MAX) status = -5;
    else if (qv::key_map_put(ids, order[i], *last + 1) == 0) status = -5;
    else ++*last;
  }
  for (int t = 0; t < count && status == 0; ++t)
    for (int i = 0; i < tables[t]->count && status == 0; ++i) {
      int &entry = tables[t]->items[i];
      if (entry <= inputs) continue;
      const int *final_number = qv::key_map_find(ids, entry);
      if (final_number) entry = *final_number;
      else status = -1;
    }
  qv::key_map_free(ids);
  return status;
}

int skv_number_new_entities(skv_number_table &vertices, skv_number_table &tetrahedra, const int *counts, int index,
                            int vertex_start) {
  long long vertex_base = vertex_start, tetra_base = 0;
  for (int r = 0; r < index; ++r) {
    vertex_base += counts[2 * r];
    tetra_base += counts[2 * r + 1];
  }
  if (vertex_base + counts[2 * index] > INT_MAX || tetra_base + counts[2 * index + 1] > INT_MAX) return SKV_NOMEM;
  int v = static_cast<int>(vertex_base);
  for (int i = 0; i < vertices.count; ++i)
    if (vertices.items[i] == 0) vertices.items[i] = ++v;
  for (int i = 0; i < tetrahedra.count; ++i) tetrahedra.items[i] = static_cast<int>(tetra_base) + i + 1;
  return 0;
}

void skv_count_new_entities(const skv_subdomain *record, int counts[2]) {
  counts[0] = 0;
  counts[1] = record->tetra_global.count;
  for (int i = 0; i < record->vertex_global.count; ++i) counts[0] += record->vertex_global.items[i] == 0;
}

int skv_threads_global_numbering(skv_session *, skv_subdomain **list, int count) {
  if (count <= 0) return 0;
  long long total = 0;
  for (int i = 0; i < count; ++i) total += list[i]->vertex_global.count;
  if (total + 1 > INT_MAX) return SKV_NOMEM;
  const int inputs = list[0]->nv_total;
  int *order = qv::alloc_array<int>(total + 1);
  skv_number_table **tables = qv::alloc_array<skv_number_table *>(count);
  int *counts = qv::alloc_array<int>(2LL * count);
  int status = order && tables && counts ? 0 : -5;
  int n = 0, next = inputs;
  for (int s = 0; s < count && status == 0; ++s) {
    tables[s] = &list[s]->vertex_global;
    for (int i = 0; i < tables[s]->count; ++i)
      if (tables[s]->items[i] > inputs) order[n++] = tables[s]->items[i];
  }
  if (status == 0) status = skv_number_provisional(order, n, inputs, tables, count, &next);
  for (int s = 0; s < count && status == 0; ++s) {
    status = skv_size_number_tables(list[s]);
    if (status == 0) skv_count_new_entities(list[s], &counts[2 * s]);
  }
  for (int s = 0; s < count && status == 0; ++s)
    status = skv_number_new_entities(list[s]->vertex_global, list[s]->tetra_global, counts, s, next);
  quorvane_free(order);
  quorvane_free(tables);
  quorvane_free(counts);
  return status;
}

int skv_read_input_tags(quorvane_mesh_t *input, int nv, int ne, int nf, skv_input_tags *tags) {
  *tags = skv_input_tags{};
  tags->counts[0] = nv;
  tags->counts[1] = ne;
  tags->counts[2] = nf;
  int triangles = 0;
  if (nf > 0 && quorvane_mesh_get_triangle_count(input, &triangles) != 0) return -1;
  using getter = quorvane_status_t (*)(quorvane_mesh_t *, int, int *);
  const getter read[3] = {quorvane_mesh_get_vertex_tag, quorvane_mesh_get_edge_tag, quorvane_mesh_get_triangle_tag};
  for (int k = 0; k < 3; ++k) {
    const int n = tags->counts[k];
    if (n <= 0) continue;
    int *items = qv::alloc_array<int>(n);
    if (!items) {
      skv_free_input_tags(tags);
      return SKV_NOMEM;
    }
    tags->items[k] = items;
    for (int g = 1; g <= n; ++g) {
      // Quadrangles came in as two triangles each, numbered after the
      // triangles: their tags are the quadrangle's.
      int tag = 0;
      const quorvane_status_t status = k == 2 && g > triangles
                                           ? quorvane_mesh_get_quadrangle_tag(input, (g - triangles + 1) / 2, &tag)
                                           : read[k](input, g, &tag);
      if (status != 0) {
        skv_free_input_tags(tags);
        return status;
      }
      items[g - 1] = tag;
      if (tag != 0) tags->nonzero[k] = 1;
    }
  }
  return 0;
}

void skv_free_input_tags(skv_input_tags *tags) {
  for (int *&items : tags->items) {
    quorvane_free(items);
    items = nullptr;
  }
}

int skv_fill_tags(skv_subdomain *record, const skv_input_tags &tags) {
  const skv_number_table *numbers[3] = {&record->vertex_global, &record->edge_global, &record->face_global};
  skv_number_table *out[3] = {&record->vertex_tags, &record->edge_tags, &record->face_tags};
  for (int k = 0; k < 3; ++k) {
    skv_resize_number_table(*out[k], 0);
    const int inputs = tags.counts[k];
    int last = 0;
    for (int i = 0; i < numbers[k]->count; ++i)
      if (numbers[k]->items[i] <= inputs) last = i + 1;
    if (last == 0) continue;
    if (skv_resize_number_table(*out[k], last) != 0) return SKV_NOMEM;
    for (int i = 0; i < last; ++i) {
      const int g = numbers[k]->items[i];
      out[k]->items[i] = g >= 1 && g <= inputs && tags.items[k] ? tags.items[k][g - 1] : 0;
    }
  }
  return 0;
}

int skv_threads_fill_tags(skv_session *session, skv_subdomain **list, int count) {
  quorvane_mesh_t *input = session->input_mesh;
  if (!input || count == 0) return 0;
  skv_input_tags tags{};
  int status = skv_read_input_tags(input, list[0]->nv_total, list[0]->ne_total, list[0]->nf_total, &tags);
  for (int s = 0; s < count && status == 0; ++s) status = skv_fill_tags(list[s], tags);
  skv_free_input_tags(&tags);
  return status;
}

int skv_read_input_coordinates(quorvane_mesh_t *input, int nv, double **xyz) {
  *xyz = nullptr;
  if (nv <= 0) return 0;
  double *items = qv::alloc_array<double>(3LL * nv);
  if (!items) return SKV_NOMEM;
  for (int g = 1; g <= nv; ++g) {
    const quorvane_status_t status = quorvane_mesh_get_vertex_coordinates(input, g, items + 3LL * (g - 1));
    if (status != 0) {
      quorvane_free(items);
      return status;
    }
  }
  *xyz = items;
  return 0;
}

int skv_restore_input_coordinates(skv_subdomain *record, const double *xyz, int nv) {
  skv_kernel *k = record->kernel;
  if (!k || !xyz || nv <= 0) return 0;
  // Only user units take the input's numbers unchanged.
  for (int axis = 0; axis < 3; ++axis)
    if (k->coef[2 * axis] != 1.0 || k->coef[2 * axis + 1] != 0.0) {
      skv_errorf(record->session, 1, "subdomain %ld is not finished\n", long{record->first});
      return -1;
    }
  const skv_number_table &globals = record->vertex_global;
  const int n = std::min(k->nv, globals.count);
  unsigned char *moved = nullptr;
  for (int i = 1; i <= n; ++i) {
    const int g = globals.items[i - 1];
    if (g < 1 || g > nv) continue;
    double *p = skv_coords_of(k, i);
    const double *q = xyz + 3LL * (g - 1);
    // Bit for bit: -0.0 equals +0.0, yet the input's sign of zero is kept.
    if (std::memcmp(p, q, 3 * sizeof(double)) == 0) continue;
    const bool same_place = p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
    std::copy(q, q + 3, p);
    if (same_place) continue;  // only a zero's sign: no tetrahedron turns
    if (!moved) {
      moved = static_cast<unsigned char *>(quorvane_calloc(static_cast<std::size_t>(k->nv) + 1, 1));
      if (!moved) return SKV_NOMEM;
    }
    moved[i] = 1;
  }
  if (!moved) return 0;
  // The moves are within rounding, so only a tetrahedron already flat
  // within rounding can turn; the mesh is refused then, never handed out.
  int status = 0;
  for (int t = 1; t <= k->nt && status == 0; ++t) {
    const int *tv = skv_tetra_of(k, t);
    if (tv[0] == 0) continue;
    const int v[4] = {skv_abs(tv[0]), skv_abs(tv[1]), skv_abs(tv[2]), skv_abs(tv[3])};
    if (!moved[v[0]] && !moved[v[1]] && !moved[v[2]] && !moved[v[3]]) continue;
    if (qv::orient3d_sign(skv_coords_of(k, v[0]), skv_coords_of(k, v[1]), skv_coords_of(k, v[2]),
                          skv_coords_of(k, v[3])) > 0)
      continue;
    auto number = [&](int i) { return i <= globals.count ? globals.items[i - 1] : 0; };
    skv_errorf(record->session, 1,
               "subdomain %ld: tetrahedron (%d %d %d %d) turns flat or inverted on the input's coordinates\n",
               long{record->first}, number(v[0]), number(v[1]), number(v[2]), number(v[3]));
    status = -1;
  }
  quorvane_free(moved);
  return status;
}

int skv_threads_restore_coordinates(skv_session *session, skv_subdomain **list, int count) {
  quorvane_mesh_t *input = session->input_mesh;
  if (!input || count == 0) return 0;
  double *xyz = nullptr;
  const int nv = list[0]->nv_total;
  int status = skv_read_input_coordinates(input, nv, &xyz);
  for (int s = 0; s < count && status == 0; ++s) status = skv_restore_input_coordinates(list[s], xyz, nv);
  quorvane_free(xyz);
  return status;
}

int skv_threads_merge_mesh(skv_session *session, skv_subdomain **list, int count) {
  skv_merge_ranges ranges{0, count > 0 ? list[0]->ne_total : 0, count > 0 ? list[0]->nf_total : 0, 0};
  for (int s = 0; s < count; ++s) {
    for (const auto &[table, largest] : {std::pair{&list[s]->vertex_global, &ranges.vertices},
                                         std::pair{&list[s]->tetra_global, &ranges.tetrahedra}})
      for (int i = 0; i < table->count; ++i) *largest = std::max(*largest, table->items[i]);
  }
  quorvane_mesh_t *mesh = nullptr;
  int status = skv_merge_new_mesh(session->context, ranges, &mesh);
  if (status != 0) return status;
  // One piece at a time, and a subdomain's kernel goes once its piece is
  // in: the merge is its last use, and the peak holds about one copy of
  // the mesh beside the merged one instead of three.
  for (int s = 0; s < count && status == 0; ++s) {
    skv_merge_piece piece{};
    status = skv_make_merge_piece(list[s], &piece);
    if (status == 0) status = skv_merge_add_piece(mesh, ranges, piece);
    skv_free_merge_piece(&piece);
    skv_kernel_delete(list[s]->kernel);
    list[s]->kernel = nullptr;
  }
  status = skv_merge_finish(session->context, mesh, status, &mesh);
  if (status != 0) return status;
  if (session->merged_mesh) quorvane_mesh_delete(session->merged_mesh);
  session->merged_mesh = mesh;
  return 0;
}
