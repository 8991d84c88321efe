// The lineic step of a pass: the size field and the user's prescriptions go
// to the edge mesher, which discretises the CAD edges and wires; its point
// lists come back into the face edges, the wires and the global vertex
// table, the faces whose boundary changed are marked, and the line points
// are sized.

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "plexura/kernel/edges/dcm.h"
#include "plexura/kernel/generation/pxr_generation.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/sizing/pxr_sizing.h"
#include "quorvane/status.h"

namespace {

constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

// Sends a failure text, with the number when the text has one.
int fail(plexura_process *process, int status, const char *format, int number) {
  std::snprintf(process->message, sizeof process->message, format, number);
  pxr_gen_message(process, 0, process->message);
  return status;
}

// Rows are numbered from 1 to this count, one for each edge id in the map. A process without an
// edge map has no rows, so the loops over rows then do nothing.
int rows_of(const pxr_process_cad *cs) { return cs->edge_uses.uses ? cs->edge_uses.uses->key_set->count : 0; }

// A row is addressed by its slot, not by its edge id; the id of row r is key_set->keys[r]. The
// slot is set after the start call, so that the start cannot overwrite it.
void start_row(qv::key_multimap_cursor *cursor, const pxr_process_cad *cs, int row) {
  qv::key_multimap_cursor_start(cursor, cs->edge_uses.uses);
  cursor->key_slot = row;
}

// A use is a pair: the face's index in the faces array, then the edge's position among that face's
// edges. Neither is range-checked here.
pxr_face_edge &use_of(pxr_process_cad *cs, const int *tuple) { return cs->faces[tuple[0]].edges[tuple[1]]; }

// Calls fn(tuple) on the uses of every CAD edge in edge-map order; fn
// answers 0 to go on, 1 to leave the edge, anything else to stop with it.
template <class Fn>
int for_each_use(pxr_process_cad *cs, Fn &&fn) {
  const int rows = rows_of(cs);
  for (int r = 1; r <= rows; ++r) {
    qv::key_multimap_cursor cursor;
    start_row(&cursor, cs, r);
    while (const int *tuple = qv::key_multimap_next_tuple(&cursor)) {
      const int status = fn(tuple);
      // This leaves the inner loop alone, so the walk goes on with the next CAD edge. A callback
      // that passes on another function's status must therefore be sure it is never 1.
      if (status == 1) break;
      if (status != 0) return status;
    }
  }
  return 0;
}

// The metric length along a line from its back-map samples.
int fill_dcm_backmap(const pxr_settings &s, const pxr_curve &c, const pxr_face_edge *edge, const pxr_wire *wire,
                     int *count, double **abscissa, double **length) {
  // Fills two parallel arrays: the samples' abscissae and the running sum of interval length times
  // the mean inverse size over the interval. With abscissae 0, 1 and 3 and a mean inverse size of
  // 2 on both intervals, the lengths are 0, 2 and 6. The arrays belong to the edge mesher's
  // record. They are freed and nulled first, so a line without samples ends with null arrays and a
  // count of zero.
  const int n = c.sample_count;
  quorvane_free(*abscissa);
  quorvane_free(*length);
  *abscissa = *length = nullptr;
  *count = n;
  if (n <= 0) return 0;
  *abscissa = qv::alloc_array<double>(n);
  *length = qv::alloc_array<double>(n);
  if (!*abscissa || !*length) return kNoMemory;
  // A wire passes a null edge and so is never degenerate here.
  const bool degenerate = edge && (edge->flags & kPxrEdgeDegenerate);
  float previous = 0;
  for (int k = 0; k < n; ++k) {
    const double sk = c.sample_abscissae[k];
    // There are nine values per sample. The isotropic case takes the first as the size itself; the
    // anisotropic one replaces it below.
    float h = c.sample_metrics[9 * k];
    if (s.anisotropic) {
      if (degenerate) {
        // A degenerate edge takes the largest size without asking for a tangent, so the metric has
        // no direction to be measured along.
        h = static_cast<float>(s.max_size);
      } else {
        double direction[3];
        // A failing tangent leaves the arrays allocated but partly filled. They stay reachable
        // through the record, and the next call for the same line frees them.
        if (int status = pxr_line_tangent_at_abscissa(edge, wire, direction, sk, nullptr)) return status;
        h = static_cast<float>(pxr_metric_size_along(pxr_metric_load(c.sample_metrics + 9 * k), direction));
      }
    }
    (*abscissa)[k] = sk;
    (*length)[k] = k == 0 ? 0
                          : (*length)[k - 1] + (sk - c.sample_abscissae[k - 1]) * pxr_log_mean_inverse_size(previous, h);
    previous = h;
  }
  return 0;
}

// Replaces a line's points: a header of the count, then `stride` values
// per point, then the arc lengths; vertex ids zeroed. 0 or -5.
int replace_line(double **line_mesh, int **vertex_ids, int *line_count, int count, int stride) {
  // The layout is one block: the count, stride * count point values, then count arc lengths. Three
  // points with stride 3 take 13 doubles: the header at 0, points at 1 to 9, lengths at 10 to 12.
  // The line's count stays 0 until both arrays exist, so a failed allocation leaves a line that
  // reads as empty.
  quorvane_free(*line_mesh);
  quorvane_free(*vertex_ids);
  *line_mesh = qv::alloc_array<double>(1 + (stride + 1LL) * count);
  *vertex_ids = qv::alloc_array<int>(count > 0 ? count : 1);
  *line_count = 0;
  if (!*line_mesh || !*vertex_ids) return kNoMemory;
  (*line_mesh)[0] = count;
  *line_count = count;
  return 0;
}

// The points of a segment chain, in order: start of each segment, then the
// end of the last.
template <class Fn>
void for_each_point(const dcm *d, const dcm_segment *first, Fn &&fn) {
  // A chain of n segments gives n + 1 calls, numbered 0 to n, and just the final one has its last
  // argument true. An empty chain gives none.
  int k = 0;
  const dcm_segment *last = nullptr;
  for (const dcm_segment *s = first; s; s = s->next) {
    fn(k++, d->points[s->start], false);
    last = s;
  }
  if (last) fn(k, d->points[last->end], true);
}

// Imports one CAD edge into all its uses. The first use becomes the master: it takes new global
// vertices for the interior points and writes the coordinates. Later uses get their own (u,v)
// points and abscissae but copy the master's vertex ids, so neighbouring faces share the line's
// vertices.
int import_edge_row(plexura_process *process, int row) {
  pxr_process_cad *cs = process->cad_state;
  dcm *d = process->edge_mesher;
  qv::key_multimap_cursor cursor;
  start_row(&cursor, cs, row);
  pxr_face_edge *master = nullptr;
  while (const int *tuple = qv::key_multimap_next_tuple(&cursor)) {
    pxr_face_edge &e = use_of(cs, tuple);
    dcm_edge_use *u = dcm_use_of(d, tuple);
    if (!u) return -1;
    // The edge mesher may itself have marked a use that the pass did not ask to redo. Such an edge
    // is reported and flagged here, so that its points are imported and pxr_mark_faces_to_remesh
    // later picks up its faces.
    const bool marked = u->flags & kDcmUseModified;
    if (marked && !(e.flags & kPxrEdgeRediscretised)) {
      std::snprintf(process->message, sizeof process->message,
                    "The edge of id %d has been rediscretized for correction or intersection purpose | %d\n", e.id,
                    process->pass);
      pxr_gen_message(process, 0, process->message);
      e.flags |= kPxrEdgeRediscretised;
    }
    // A use that neither side has marked ends the row and keeps its present line.
    if (!(e.flags & kPxrEdgeRediscretised)) return 0;
    const int count = u->point_count;
    if (count < 2 || !u->first_segment) return -1;
    if (!master && count > 2)
      if (pxr_vertices_reserve(cs, count) != 0) return kNoMemory;
    if (replace_line(&e.line_mesh, &e.vertex_ids, &e.line_vertex_count, count, 3)) return kNoMemory;
    // This pointer field carries a small integer, the first segment's direction class, and must
    // not be dereferenced.
    e.dcm_link = reinterpret_cast<void *>(static_cast<std::intptr_t>(u->first_segment->direction_class));
    double *points = e.line_mesh + 1, *abscissae = e.line_mesh + 1 + 3 * count;
    // The last point gets the edge's own total length instead of the scaled abscissa, so the line
    // ends exactly on it whatever the rounding.
    const double total = e.lengths[e.support_count - 1];
    for_each_point(d, u->first_segment, [&](int k, const dcm_point &p, bool last) {
      if (k >= count) return;
      // A seam point has two (u,v) positions for one place in space; a seam copy uses the second.
      const bool seam = p.flags & kDcmPointSeamCopy;
      points[3 * k] = p.t;
      points[3 * k + 1] = seam ? p.seam_u : p.u;
      points[3 * k + 2] = seam ? p.seam_v : p.v;
      abscissae[k] = last ? total : u->length_scale * p.abscissa;
      // Past this line just the master works: the ends reuse the edge's existing extremity
      // vertices and interior points take the next free ids. With 5 points and vertex_used at 100,
      // the interior gets 100, 101 and 102, and vertex_used becomes 103.
      if (master) return;
      int v = 0;
      if (k == 0)
        v = e.extremity_vertices[0];
      else if (last)
        v = e.extremity_vertices[1];
      else
        v = cs->vertex_used++;
      e.vertex_ids[k] = v;
      double *x = cs->vertex_xyz + 3LL * v;
      x[0] = p.x, x[1] = p.y, x[2] = p.z;
    });
    if (master) {
      // The other uses share the master's vertices, reversed when their
      // co-orientation differs.
      const int n = std::min(count, master->line_vertex_count);
      // For master ids 7, 100, 101, 9, a use of opposite co-orientation receives 9, 101, 100, 7.
      // The minimum above keeps both indices in range should the counts differ.
      const bool same = e.coorientation == master->coorientation;
      for (int k = 0; k < n; ++k) e.vertex_ids[k] = master->vertex_ids[same ? k : n - 1 - k];
    } else {
      master = &e;
    }
  }
  return 0;
}

// Works like the master branch of an edge, but a wire has no other uses: it stores one parameter
// per point instead of three values, and its abscissae are taken unscaled. Wires are matched to
// the mesher's by index, so a wire to redo without a counterpart is an error.
int import_wire(plexura_process *process, int w) {
  pxr_process_cad *cs = process->cad_state;
  dcm *d = process->edge_mesher;
  pxr_wire &wire = cs->wires[w];
  if (!(wire.flags & kPxrWireRediscretised)) return 0;
  if (w >= d->wire_count) return -1;
  dcm_wire &dw = d->wires[w];
  const int count = dw.point_count;
  if (count < 2 || !dw.first_segment) return -1;
  if (pxr_vertices_reserve(cs, count) != 0) return kNoMemory;
  if (replace_line(&wire.line_mesh, &wire.vertex_ids, &wire.line_vertex_count, count, 1)) return kNoMemory;
  double *t = wire.line_mesh + 1, *abscissae = wire.line_mesh + 1 + count;
  const double total = wire.lengths[wire.support_count - 1];
  for_each_point(d, dw.first_segment, [&](int k, const dcm_point &p, bool last) {
    if (k >= count) return;
    t[k] = p.t;
    abscissae[k] = last ? total : p.abscissa;
    const int v = k == 0 ? wire.extremity_vertices[0] : last ? wire.extremity_vertices[1] : cs->vertex_used++;
    wire.vertex_ids[k] = v;
    double *x = cs->vertex_xyz + 3LL * v;
    x[0] = p.x, x[1] = p.y, x[2] = p.z;
  });
  return 0;
}

}  // namespace

// Copies the pass's choice of lines to redo into the edge mesher's modified flags, clearing those
// left from before, and hands over metric lengths for the chosen lines. Each use must be known to
// the mesher, otherwise the result is -1.
int pxr_set_dcm_backmaps(plexura_process *process) {
  dcm *d = process ? process->edge_mesher : nullptr;
  if (!d) return -1;
  pxr_process_cad *cs = process->cad_state;
  const pxr_settings &s = *process->settings;
  const int edges = for_each_use(cs, [&](const int *tuple) {
    pxr_face_edge &e = use_of(cs, tuple);
    dcm_edge_use *u = dcm_use_of(d, tuple);
    if (!u) return -1;
    if (!(e.flags & kPxrEdgeRediscretised)) {
      u->flags &= ~kDcmUseModified;
      return 0;
    }
    u->flags |= kDcmUseModified;
    // The modified flag is set on this use all the same; the back-map goes with the reference use
    // alone, and needs a valid curve.
    if (!(e.flags & kPxrEdgeReference) || e.curve < 0 || e.curve >= cs->curve_count) return 0;
    // The back-map answers 0, -1 or -5, never the 1 that leaves an edge.
    return fill_dcm_backmap(s, cs->curves[e.curve], &e, nullptr, &u->backmap_count, &u->backmap_abscissa,
                            &u->backmap_length);
  });
  if (edges != 0) return edges;
  for (int w = 0; w < cs->wire_count && w < d->wire_count; ++w) {
    pxr_wire &wire = cs->wires[w];
    dcm_wire &dw = d->wires[w];
    if (!(wire.flags & kPxrWireRediscretised)) {
      dw.flags &= ~kDcmWireModified;
      continue;
    }
    dw.flags |= kDcmWireModified;
    if (wire.curve < 0 || wire.curve >= cs->curve_count) continue;
    if (int status = fill_dcm_backmap(s, cs->curves[wire.curve], nullptr, &wire, &dw.backmap_count,
                                      &dw.backmap_abscissa, &dw.backmap_length))
      return status;
  }
  return 0;
}

// Runs after dcm_generate. Edges are imported before wires, so new edge vertices are numbered
// ahead of new wire vertices.
int pxr_import_line_meshes(plexura_process *process) {
  if (!process || !process->edge_mesher) return -1;
  pxr_process_cad *cs = process->cad_state;
  const int rows = rows_of(cs);
  // One growth of the vertex table for every new interior point.
  long long fresh = 0;
  for (int r = 1; r <= rows; ++r) {
    qv::key_multimap_cursor cursor;
    start_row(&cursor, cs, r);
    // The first use of a row stands for the edge, since it is the one that creates vertices. The
    // two ends exist already and are not counted: edges of 5 and 2 points and a wire of 4 give 3 +
    // 0 + 2 = 5 new vertices.
    const int *tuple = qv::key_multimap_next_tuple(&cursor);
    const dcm_edge_use *u = tuple ? dcm_use_of(process->edge_mesher, tuple) : nullptr;
    if (u && ((u->flags & kDcmUseModified) || (use_of(cs, tuple).flags & kPxrEdgeRediscretised)))
      fresh += u->point_count > 2 ? u->point_count - 2 : 0;
  }
  for (int w = 0; w < cs->wire_count && w < process->edge_mesher->wire_count; ++w)
    if (cs->wires[w].flags & kPxrWireRediscretised) fresh += std::max(0, process->edge_mesher->wires[w].point_count - 2);
  // The sum is kept in 64 bits and compared with the int limit before the cast; a total beyond it
  // is reported as lack of memory.
  if (fresh > 0 && (fresh > INT32_MAX || pxr_vertices_reserve(cs, static_cast<int>(fresh)) != 0)) return kNoMemory;
  for (int r = 1; r <= rows; ++r)
    if (int status = import_edge_row(process, r)) return status;
  for (int w = 0; w < cs->wire_count; ++w)
    if (int status = import_wire(process, w)) return status;
  return 0;
}

// Must follow the import, which may flag further edges. The callback answers 0 or 1 and cannot
// stop the walk, so its result is not used.
int pxr_mark_faces_to_remesh(pxr_process_cad *cs) {
  if (cs->face_count == 0) return 0;
  for_each_use(cs, [&](const int *tuple) {
    if (!(use_of(cs, tuple).flags & kPxrEdgeRediscretised)) return 1;
    cs->faces[tuple[0]].flags |= kPxrFaceToMesh;
    return 0;
  });
  return 0;
}

// Asks the user's callback once per CAD edge and once per wire for a number of points. An edge's
// number goes to all its uses, so they agree. Without a callback nothing is prescribed.
int pxr_set_required_point_numbers(pxr_process_cad *cs) {
  plexura_process *process = cs->process;
  dcm *d = process->edge_mesher;
  if (!d) return -1;
  const pxr_size_callback &cb = process->settings->size_callbacks[kPxrCallbackType10];
  auto callback = reinterpret_cast<quorvane_plexura_edge_points_fn>(cb.function);
  if (!callback) return 0;
  const int rows = rows_of(cs);
  for (int r = 1; cs->face_count > 0 && r <= rows; ++r) {
    // Starting from -1 means a callback that leaves the number untouched prescribes nothing. For
    // an edge, a nonzero answer also means no prescription.
    int n = -1;
    if (callback(cs->edge_uses.uses->key_set->keys[r], &n, cb.user_data) != 0 || n < 1) continue;
    qv::key_multimap_cursor cursor;
    start_row(&cursor, cs, r);
    while (const int *tuple = qv::key_multimap_next_tuple(&cursor)) {
      if (dcm_edge_use *u = dcm_use_of(d, tuple)) u->required_point_number = n;
      use_of(cs, tuple).flags |= kPxrEdgeImposed;
      cs->flags |= kPxrCadPrescribed;
    }
  }
  for (int w = 0; w < cs->wire_count; ++w) {
    int n = -1;
    // For a wire, unlike an edge, a nonzero answer stops the function and becomes its status.
    if (int status = callback(cs->wires[w].id, &n, cb.user_data)) return status;
    if (n <= 0) continue;
    if (w < d->wire_count) d->wires[w].required_point_number = n;
    cs->wires[w].flags |= kPxrWireImposed;
    cs->flags |= kPxrCadPrescribed;
  }
  return 0;
}

// Two points means just the edge's ends, with no interior vertex. The step calls this after the
// user's numbers are set, so the 2 replaces a user's number on these edges.
int pxr_imply_polygonal_faces(pxr_process_cad *cs) {
  dcm *d = cs->process->edge_mesher;
  if (!cs->polygonal_edges) return 0;
  for (int i = 0; i < cs->face_count; ++i) {
    pxr_face &f = cs->faces[i];
    for (int p = 0; p < f.edge_count; ++p) {
      if (!qv::int_set_find(cs->polygonal_edges, f.edges[p].id)) continue;
      const int tuple[2] = {i, p};
      if (dcm_edge_use *u = dcm_use_of(d, tuple)) u->required_point_number = 2;
      f.edges[p].flags |= kPxrEdgeImposed;
      cs->flags |= kPxrCadPrescribed;
    }
  }
  // The set is used up here; a later call finds it null and returns at once.
  qv::int_set_free(cs->polygonal_edges);
  cs->polygonal_edges = nullptr;
  return 0;
}

// Rebuilds both maps from the periodicity record, freeing earlier ones first. Classes and
// orientation pairs are numbered from 1.
int pxr_build_dcm_periodic_classes(pxr_process_cad *cs) {
  dcm *d = cs->process->edge_mesher;
  const pxr_periodicity *pr = cs->periodicity;
  if (!d || !pr) return -1;
  if (d->periodic_uses) qv::key_multimap_free(d->periodic_uses);
  dcm_pair_map_free(d->periodic_groups);
  d->periodic_uses = qv::key_multimap_new(10, 10, 30, 1, 3);
  const qv::ordered_pair_key_set *pairs = pr->edge_orientation ? pr->edge_orientation->pairs : nullptr;
  d->periodic_groups = dcm_pair_map_new(pairs ? pairs->bucket_count : 1, pairs ? std::max(pairs->count, 1) : 1);
  if (!d->periodic_uses || !d->periodic_groups) return QUORVANE_STATUS_NOMEM;
  // A record without edge classes (faces or points only) leaves both empty.
  if (!pr->edge_members || !pairs) return 0;
  for (int k = 1; k <= pr->edge_classes; ++k) {
    qv::key_multimap_cursor cursor;
    if (!qv::key_multimap_cursor_seek(&cursor, pr->edge_members, k)) continue;
    while (const int *member = qv::key_multimap_next_tuple(&cursor))
      if (qv::key_multimap_insert(d->periodic_uses, &k, member) == 0) return QUORVANE_STATUS_NOMEM;
  }
  for (int i = 1; i <= pairs->count; ++i)
    if (dcm_pair_map_set(d->periodic_groups, pairs->keys[i].a, pairs->keys[i].b, pr->edge_orientation->orientations[i]) == 0)
      return QUORVANE_STATUS_NOMEM;
  // Joining waits until both maps are complete, because each join is given the whole of them.
  for (int k = 1; k <= pr->edge_classes; ++k)
    if (int status = dcm_join_periodic_class(d, d->periodic_uses, d->periodic_groups, k)) return status;
  return 0;
}

// A model that is not periodic drops any maps the mesher still holds. Otherwise the CAD must
// already be loaded into the mesher, and maps that both exist are kept as they are.
int pxr_set_dcm_periodicities(pxr_process_cad *cs) {
  dcm *d = cs->process->edge_mesher;
  if (!d) return -1;
  if (!cs->periodic) {
    if (d->periodic_uses) qv::key_multimap_free(d->periodic_uses);
    d->periodic_uses = nullptr;
    dcm_pair_map_free(d->periodic_groups);
    d->periodic_groups = nullptr;
    return 0;
  }
  if (!(d->flags & kDcmCadLoaded)) return -1;
  if (d->periodic_uses && d->periodic_groups) return 0;
  return pxr_build_dcm_periodic_classes(cs);
}

// Runs one pass in a fixed order: back-maps, set-up of the edge mesher, generation, import,
// marking of faces, line maps. The first failing stage is reported and its status returned, with
// the later stages not run.
int pxr_lineic_step(pxr_process_cad *cs) {
  if (!cs || !cs->process || !cs->process->edge_mesher) return -1;
  plexura_process *process = cs->process;
  const pxr_settings &s = *process->settings;
  dcm *d = process->edge_mesher;
  const int pass = process->pass;
  if (int status = pxr_compute_line_backmaps(cs))
    return fail(process, status, "Failure in computing line backmaps (%d)\n", pass);
  // The CAD, periodic classes and prescribed numbers are given to the mesher on the first pass
  // alone. Loading comes first because the periodicities are refused until the CAD is loaded.
  if (pass == 1) {
    if (int status = dcm_load_cad(d)) return fail(process, status, "Failure in computing line meshes (%d)\n", pass);
    if (int status = pxr_set_dcm_periodicities(cs))
      return fail(process, status, "Failure in setting the dcm periodicities (%d)\n", pass);
    // The callback for numbers of points is consulted when at least one of the two size modes is
    // local.
    const bool local = s.geometric_mode == kPxrModeLocal || s.physical_mode == kPxrModeLocal;
    if (local && s.size_callbacks[kPxrCallbackType10].function)
      if (int status = pxr_set_required_point_numbers(cs))
        return fail(process, status, "Failure in setting the edge required number of point (%d)\n", pass);
    if (cs->polygonal_face_count > 0)
      if (int status = pxr_imply_polygonal_faces(cs))
        return fail(process, status, "Failure in implying the polygonal face on line meshes (%d)\n", pass);
  }
  // Comes after loading, since it looks up the mesher's record of each use, and before the
  // next-pass preparation and generation, so that both run with this pass's modified flags.
  if (int status = pxr_set_dcm_backmaps(process)) return fail(process, status, "Failure in setting dcm backmaps\n", 0);
  if (pass > 1)
    if (int status = dcm_prepare_next_pass(d))
      return fail(process, status, "Failure in computing line meshes (%d)\n", pass);
  d->force_chordal_error = s.chordal_error_forced ? 1.0 : 0.0;
  // Zero means no forced size, and the mesher then keeps the value it has.
  if (cs->forced_max_size != 0) d->forced_max_size = cs->forced_max_size;
  if (int status = dcm_generate(d)) return fail(process, status, "Failure in generating the lineic mesh\n", 0);
  if (int status = pxr_import_line_meshes(process))
    return fail(process, status, "Failure in importing the lineic mesh\n", 0);
  pxr_mark_faces_to_remesh(cs);
  if (int status = pxr_compute_line_maps(cs))
    return fail(process, status, "Failure in computing line maps (%d)\n", pass);
  return 0;
}
