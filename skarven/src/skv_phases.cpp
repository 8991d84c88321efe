// The two meshing phases of a subdomain and the tags of its tetrahedra.

#include "skarven/src/skv_phases.h"

#include <cstdio>
#include <mutex>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/src/skv_fallback.h"
#include "skarven/src/skv_kernel_utils.h"
#include "skarven/src/skv_mpi_transfer.h"

namespace {

// Grows a number table by `more` zeroed entries; a table left empty is
// freed. 0 or -5.
int grow_table(skv_number_table &table, int more) {
  const long long n = static_cast<long long>(table.count) + more;
  if (n > 0x7fffffff) return SKV_NOMEM;
  if (n <= 0) {
    quorvane_free(table.items);
    table.items = nullptr;
    table.count = 0;
    return 0;
  }
  int *grown = qv::realloc_array(table.items, static_cast<int>(n));
  if (!grown) return SKV_NOMEM;
  for (long long i = table.count; i < n; ++i) grown[i] = 0;
  table.items = grown;
  table.count = static_cast<int>(n);
  return 0;
}

}  // namespace

const int skv_application_face[4][3] = {{1, 3, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 2}};

int skv_grow_global_tables(skv_subdomain *record, int n_vertices, int n_edges, int n_triangles) {
  const bool was_empty = record->vertex_global.count == 0;
  int status = grow_table(record->vertex_global, n_vertices + (was_empty ? record->kernel->voffset : 0));
  if (status == 0) status = grow_table(record->edge_global, n_edges);
  if (status == 0) status = grow_table(record->face_global, n_triangles);
  return status;
}

int skv_insert_input_vertex(skv_subdomain *record, const skv_input_vertex &vertex, float weight, const float *metric) {
  skv_kernel *kernel = record->kernel;
  const int k = kernel->next_required_slot;
  const double *coef = kernel->coef;
  double *p = skv_coords_of(kernel, k);
  p[0] = vertex.x * coef[0] + coef[1];
  p[1] = vertex.y * coef[2] + coef[3];
  p[2] = vertex.z * coef[4] + coef[5];
  kernel->vertex_sizes[k - 1] = static_cast<float>(weight * coef[0]);
  if (k > 0) skv_set_vertex_metric_scaled(kernel, k, metric);
  if (kernel->vertex_tetra) kernel->vertex_tetra[k - 1] = 0;
  --kernel->pending_vertices;
  ++kernel->next_required_slot;
  return k;
}

void skv_describe_missing(const skv_missing_report &missing, char *text, std::size_t size) {
  if (missing.vertices > 0)
    std::snprintf(text, size, "%ld vert%s of the surface cannot be inserted into its mesh", missing.vertices,
                  missing.vertices == 1 ? "ex" : "ices");
  else
    std::snprintf(text, size, "%ld edge%s and %ld triangle%s of the surface %s still missing after the boundary recovery",
                  missing.edges, missing.edges == 1 ? "" : "s", missing.faces, missing.faces == 1 ? "" : "s",
                  missing.edges + missing.faces == 1 ? "is" : "are");
}

bool skv_phase_one_left_out(const skv_kernel *kernel) {
  const skv_missing_report &m = kernel->recovery_missing;
  return m.edges + m.faces + m.vertices > 0;
}

void skv_report_failed_recovery(skv_subdomain *record) {
  const skv_missing_report &missing = record->kernel->recovery_missing;
  if (!skv_phase_one_left_out(record->kernel)) return;
  skv_session *session = record->session;
  const bool counted = record->kernel->intersection_count == 0;
  char what[160], text[400];
  skv_describe_missing(missing, what, sizeof what);
  std::snprintf(text, sizeof text, "Subdomain %ld-%ld cannot be meshed: %s, within x %g to %g, y %g to %g, z %g to %g\n",
                long{record->first}, long{record->last}, what, missing.box[0], missing.box[1], missing.box[2],
                missing.box[3], missing.box[4], missing.box[5]);
  {
    std::lock_guard<std::recursive_mutex> hold(skv_emit_lock(session));
    if (counted) ++session->failed_recoveries;
    // Crossing input is no case for the road: its failure is said at once.
    if (counted && session->hold_recovery_reports) {
      // The lowest subdomain's (a split before its halves), whichever
      // worker reports first.
      const bool before = record->first < session->held_recovery_first ||
                          (record->first == session->held_recovery_first && record->last > session->held_recovery_last);
      if (session->held_recovery_report[0] == '\0' || before) {
        session->held_recovery_first = record->first;
        session->held_recovery_last = record->last;
        std::snprintf(session->held_recovery_report, sizeof session->held_recovery_report, "%s", text);
        std::snprintf(session->held_recovery_reason, sizeof session->held_recovery_reason,
                      "subdomain %ld-%ld: %s, within x %g to %g, y %g to %g, z %g to %g", long{record->first},
                      long{record->last}, what, missing.box[0], missing.box[1], missing.box[2], missing.box[3],
                      missing.box[4], missing.box[5]);
      }
      return;
    }
  }
  skv_message(session, -1, text);
}

namespace {

// One try of phase 1; a failed recovery is reported only when `report`.
int mesh_required_once(skv_subdomain *record, bool report) {
  skv_session *session = record->session;
  skv_kernel *kernel = record->kernel;
  const bool talk = session->verbose > 9;
  if (talk)
    skv_messagef(session, "final mesh %ld : %ld %ld %ld \n", long{record->first}, long{record->nv_in},
                 long{record->ne_in}, long{record->nf_in});
  const int base = record->input_offset;
  int status = 0;
  if (record->nv_in == 0 && record->ne_in == 0 && record->nf_in == 0) {
    status = skv_prepare_required_insertion(kernel, 0, 0, 0);
    if (status != 0) return status;
  } else {
    int *map = nullptr;
    if (record->nv_in > 0) {
      map = qv::alloc_array<int>(record->nv_in);
      if (!map) return SKV_NOMEM;
    }
    status = skv_prepare_required_insertion(kernel, record->nv_in, record->ne_in, record->nf_in);
    if (status == 0) status = skv_grow_global_tables(record, record->nv_in, record->ne_in, record->nf_in);
    if (status == 0 && record->nv_in > 0) status = skv_ensure_metric(kernel) == SKV_OK ? 0 : -5;
    if (status != 0) {
      quorvane_free(map);
      return status;
    }
    const float zeros[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < record->nv_in; ++i) {
      const skv_input_vertex &v = record->vertices_in[i];
      const int k = skv_insert_input_vertex(record, v, v.weight, session->metric ? zeros : &v.weight);
      map[i] = k;
      if (k - 1 < record->vertex_global.count) record->vertex_global.items[k - 1] = v.global;
    }
    // Record ends up to input_offset are kernel vertices (fixed ones: the
    // shift above leaves them in place), the others input records.
    bool bad = false;
    auto translate = [&](int v) {
      const int k = v > base ? (v - base <= record->nv_in ? map[v - base - 1] : 0) : v;
      if (k < 1 || k > kernel->nv) bad = true;
      if (k > kernel->nv_fix) kernel->consolidate_pending = 1;
      return k;
    };
    for (int i = 0; i < record->ne_in; ++i) {
      const int e = ++kernel->ne;
      int *ev = skv_edge_of(kernel, e);
      for (int j = 0; j < 2; ++j) ev[j] = translate(record->edges_in[i].v[j]);
      if (e <= record->edge_global.count) record->edge_global.items[e - 1] = record->edges_in[i].global;
      --kernel->pending_edges;
    }
    for (int i = 0; i < record->nf_in; ++i) {
      const int f = ++kernel->nf;
      int *fv = skv_face_of(kernel, f);
      for (int j = 0; j < 3; ++j) fv[j] = translate(record->faces_in[i].v[j]);
      if (f <= record->face_global.count) record->face_global.items[f - 1] = record->faces_in[i].global;
      --kernel->pending_faces;
    }
    quorvane_free(map);
    if (bad) return -1;
    skv_resize_input_records(record, 0, 0, 0);
    record->nv_in = record->ne_in = record->nf_in = 0;
    if (talk) skv_messagef(session, "finnalize %ld \n", long{record->first});
    status = skv_kernel_start_required_phase(kernel);
    if (status != 0) return status;
  }
  // A leaf that got neither tetrahedra nor an input vertex lies between two
  // cuts that no vertex of a coarse surface separates: its volume would be
  // missing from the mesh.
  if (kernel->nt == 0 && kernel->nv <= kernel->voffset) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Subdomain %ld holds no vertex of the input: the surface is too coarse for %ld subdomains\n",
                  long{record->first}, long{session->number_of_subdomains});
    skv_message(session, -1, text);
    return -1;
  }
  if (talk) skv_messagef(session, "mesh! %ld \n", long{record->first});
  kernel->phase_one_flag = 1;
  kernel->recovery_missing = skv_missing_report{};
  const bool road = skv_sequential_road_applies(record);
  if (session->road_at_once && road) return skv_mesh_by_sequential_road(record);
  // With the road behind it, what the kernel leaves out is not yet the
  // run's error: its lists stay unsaid, the road's line says it.
  const int quiet = record->quiet_missing_reports;
  if (road) record->quiet_missing_reports = 1;
  kernel->road_behind = road || session->hold_recovery_reports;
  status = skv_kernel_run_step(kernel, 5);
  record->quiet_missing_reports = quiet;
  if (status == 0 && skv_recovery_forced_to_fail()) {
    kernel->recovery_missing.edges = 1;
    status = -1;
  }
  // Faces the kernel's insertion cannot bring back (non-Delaunay ones close
  // to another wall) the sequential road recovers by flips and splits.
  if (status != 0 && skv_phase_one_left_out(kernel) && road) {
    const int by_road = skv_mesh_by_sequential_road(record);
    if (by_road == 0 || by_road == -5) return by_road;
    kernel = record->kernel;
  }
  if (status != 0 && report) skv_report_failed_recovery(record);
  skv_free_kernel_work_tables(kernel);
  skv_fit_capacities(kernel);
  return status;
}

// The first draw of each later try: fixed, so that a run gives the same
// mesh at every thread and process count. One: a half that fails from its
// geometry (faces no empty sphere passes through) pays each try in full.
constexpr int kLaterTrySeeds[] = {0x2545f491};

}  // namespace

int skv_mesh_required_entities(skv_subdomain *record) {
  if (!record) return -1;
  // A half of a split whose recovery fails is taken again from what the
  // split handed it, the kernel's random draws started elsewhere: the draws
  // can lead the recovery into a dead end (thin triangles of a flat wall
  // crossed by mesh edges in their own plane, which no operator there
  // removes) that other draws never reach. One subdomain has the sequential
  // road instead.
  skv_subdomain_message start{};
  bool kept = false;
  if (record->kernel->nt > 0 && record->kernel->inherited_mesh) {
    const int packed = skv_pack_subdomain_copy(record, &start);
    if (packed == -5) return SKV_NOMEM;
    kept = packed == 0;
  }
  const int tries = kept ? 1 + static_cast<int>(sizeof kLaterTrySeeds / sizeof kLaterTrySeeds[0]) : 1;
  int status = 0;
  for (int attempt = 0; attempt < tries; ++attempt) {
    const bool last = attempt == tries - 1;
    if (attempt > 0) {
      skv_subdomain *fresh = nullptr;
      status = skv_unpack_subdomain(record->session, &start, &fresh);
      if (status != 0) break;
      skv_subdomain_swap(record, fresh);
      skv_subdomain_delete(fresh);
      record->kernel->random_state = kLaterTrySeeds[attempt - 1];
    }
    // The missing entities of a try taken again are not the run's errors,
    // nor those of a last try the sequential road answers.
    record->quiet_missing_reports = last && !record->session->hold_recovery_reports ? 0 : 1;
    status = mesh_required_once(record, last);
    record->quiet_missing_reports = 0;
    const skv_kernel *kernel = record->kernel;
    const bool missing = skv_phase_one_left_out(kernel);
    if (status == 0 || status == -5 || !missing || kernel->intersection_count > 0 || last) {
      // A try that ends the run's tries early still names what is missing.
      if (status != 0 && missing && !last) skv_report_failed_recovery(record);
      break;
    }
    char what[160], text[300];
    skv_describe_missing(kernel->recovery_missing, what, sizeof what);
    std::snprintf(text, sizeof text,
                  "WARNING : Subdomain %ld-%ld: %s; taken again from the split's hand-over with other random draws\n",
                  long{record->first}, long{record->last}, what);
    skv_message(record->session, kSkvRecoveryRetryWarning, text);
  }
  skv_free_transfer_blocks(&start);
  return status;
}

int skv_mesh_final(skv_subdomain *record) {
  if (!record) return -1;
  skv_kernel *kernel = record->kernel;
  if (record->sequential_road) return 0;
  int status = skv_kernel_run_step(kernel, 6);
  if (status != 0) return status;
  if (skv_ensure_neighbours(kernel) != SKV_OK) return SKV_NOMEM;
  skv_drop_flagged_tetrahedra(kernel);
  skv_compress_tetrahedra_now(kernel);
  status = skv_kernel_run_step(kernel, 7);
  if (status != 0) return status;
  int *map = nullptr, old_count = 0;
  status = skv_finalize_vertices(kernel, &map, &old_count);
  if (status != 0) return status;
  if (record->vertex_global.items) {
    int *fresh = kernel->nv > 0 ? qv::alloc_array<int>(kernel->nv) : nullptr;
    if (kernel->nv > 0 && !fresh) {
      quorvane_free(map);
      return SKV_NOMEM;
    }
    for (int i = 1; i <= old_count; ++i)
      if (map[i] > 0) fresh[map[i] - 1] = i <= record->vertex_global.count ? record->vertex_global.items[i - 1] : 0;
    quorvane_free(record->vertex_global.items);
    record->vertex_global.items = fresh;
    record->vertex_global.count = kernel->nv;
  }
  for (int i = 0; i < record->interface_count; ++i) {
    skv_interface_face &f = record->interfaces[i];
    for (int *v : {&f.a, &f.b, &f.c})
      if (*v >= 1 && *v <= old_count) *v = map[*v];
  }
  quorvane_free(map);
  status = skv_build_neighbours(kernel);
  if (status == 0) status = skv_build_required_tables(kernel);
  if (status == 0) status = skv_assign_tetra_tags(record);
  skv_free_neighbours(kernel);
  skv_free_required_tables(kernel);
  // What stays until the merge is the mesh itself: the work arrays go and
  // the arrays shrink to the counts (a shrink that fails only keeps more).
  skv_kernel_release_work_arrays(kernel);
  static_cast<void>(skv_fit_capacities(kernel));
  return status;
}

int skv_assign_tetra_tags(skv_subdomain *record) {
  skv_kernel *kernel = record->kernel;
  const int nt = kernel->nt;
  if (nt == 0) return 0;
  const int n = record->interface_count;
  // Records by their vertex set; records on one set chain through `same`,
  // and a hit counts only in the record's own cyclic order.
  qv::key_map<qv::triple_key> *faces = qv::key_map_new<qv::triple_key>(n + 1, n + 1);
  int *same = qv::alloc_array<int>(n + 1LL);
  qv::int_array *work = qv::int_array_new(nt / 111 + 11);
  int *tags = qv::alloc_array<int>(nt);
  int status = faces && same && work && tags ? 0 : -5;
  for (int i = n - 1; i >= 0 && status == 0; --i) {
    const skv_interface_face &f = record->interfaces[i];
    const qv::int_triple key{f.a, f.b, f.c};
    int *first = qv::key_map_find(faces, key);
    same[i] = first ? *first : -1;
    if (qv::key_map_put(faces, key, i) == 0) status = -5;
  }
  for (int t = 1; t <= nt && status == 0; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    if (tv[0] == 0 || tags[t - 1] != 0) continue;
    int region_class = 0;
    for (int j = 0; j < 4 && region_class == 0; ++j) {
      const int *o = skv_application_face[j];
      const int face[3] = {skv_abs(tv[o[0]]), skv_abs(tv[o[1]]), skv_abs(tv[o[2]])};
      const int *hit = qv::key_map_find(faces, qv::int_triple{face[0], face[1], face[2]});
      for (int i = hit ? *hit : -1; i >= 0 && region_class == 0; i = same[i]) {
        const skv_interface_face &f = record->interfaces[i];
        const int triple[3] = {f.a, f.b, f.c};
        if (skv_compare_triangles(triple, face) == 1) region_class = f.region_class;
      }
    }
    if (region_class == 0) continue;
    work->count = 0;
    if (qv::int_array_push(work, t) == 0) status = -5;
    if (status == 0) status = skv_flood_within_required_faces(kernel, work);
    for (int k = 0; k < work->count && status == 0; ++k) tags[work->items[k] - 1] = region_class;
  }
  if (faces) qv::key_map_free(faces);
  quorvane_free(same);
  if (work) qv::int_array_free(work);
  if (status != 0) {
    quorvane_free(tags);
    return status;
  }
  quorvane_free(record->tetra_tags.items);
  record->tetra_tags.items = tags;
  record->tetra_tags.count = nt;
  return 0;
}

