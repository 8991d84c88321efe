// Step 4: the driver of the boundary recovery, its passes of cycles, the
// detection of missing entities and their reports.

#include <algorithm>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh_file.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_recovery.h"

namespace {

// The kernel's six edges of a tetrahedron, by positions.
constexpr int kEdges[6][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}, {1, 3}};

// A null table counts as empty, so callers need no test of their own. The same helper serves the
// kernel's tables of required entities and the work record's tables of intersecting ones.
long entries(const skv_constraint_table *table) { return table ? table->count : 0; }

// From this pass on (the ninth) a pass that restores nothing ends the
// recovery: the passes from here repeat the same operators with a wider
// Steiner scatter and longer budgets. Earlier barren passes do not count:
// a box around a fine cavity restores its last faces in the eighth after
// two barren ones.
constexpr int kLatePasses = 8;

}  // namespace

// Flags each table entry that some tetrahedron holds, then appends the unflagged ones to the
// lists. The lists receive table entry numbers, which start at 1, so the edge recovery is free to
// use 0 for a restored item. Nothing is cleared here: a list that already holds items keeps them,
// and callers pass empty ones.
int skv_find_missing_entities(skv_kernel *kernel, qv::int_array *missing_edges, qv::int_array *missing_faces) {
  const skv_constraint_table *edges = kernel->required_edges_table, *faces = kernel->required_faces_table;
  const int ne = static_cast<int>(entries(edges)), nf = static_cast<int>(entries(faces));
  // One slot more than there are entries, because entries are numbered from 1 and slot 0 stays
  // unused. The final loops read flags that nothing here has written, so the memory has to come
  // back zeroed.
  unsigned char *edge_seen = qv::alloc_array<unsigned char>(ne + 1LL);
  unsigned char *face_seen = qv::alloc_array<unsigned char>(nf + 1LL);
  int status = edge_seen && face_seen ? SKV_OK : SKV_NOMEM;
  // Only vertices numbered up to nv_fix are looked up in the tables. A face or edge with a higher
  // number among its vertices is skipped before the search, which spares a lookup for everything
  // that touches a Steiner vertex.
  const int fixed = kernel->nv_fix;
  for (int t = 1; t <= kernel->nt && status == SKV_OK; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    // A zero first vertex marks a tetrahedron slot that is no longer in use; such slots stay in
    // the range 1 to nt until the tetrahedra are compressed.
    if (tv[0] == 0) continue;
    int v[4];
    // A stored vertex number can carry a sign, so the plain number is taken before it is compared
    // with nv_fix or searched in a table.
    for (int k = 0; k < 4; ++k) v[k] = skv_abs(tv[k]);
    for (int j = 0; j < 4 && nf > 0; ++j) {
      const int *f = skv_opposite_face[j];
      if (v[f[0]] > fixed || v[f[1]] > fixed || v[f[2]] > fixed) continue;
      const int e = skv_find_face(faces, v[f[0]], v[f[1]], v[f[2]]);
      // An entry number of 0 means the face is not a required one. Two tetrahedra sharing a face
      // set the same flag twice, which does no harm.
      if (e) face_seen[e] = 1;
    }
    for (const auto &edge : kEdges) {
      if (ne == 0 || v[edge[0]] > fixed || v[edge[1]] > fixed) continue;
      const int e = skv_find_edge(edges, v[edge[0]], v[edge[1]]);
      if (e) edge_seen[e] = 1;
    }
  }
  // The lists come out in the order of the table. A push that returns 0 has run out of memory, and
  // the status then stops both loops.
  for (int e = 1; e <= ne && status == SKV_OK; ++e)
    if (!edge_seen[e] && qv::int_array_push(missing_edges, e) == 0) status = SKV_NOMEM;
  for (int e = 1; e <= nf && status == SKV_OK; ++e)
    if (!face_seen[e] && qv::int_array_push(missing_faces, e) == 0) status = SKV_NOMEM;
  quorvane_free(edge_seen);
  quorvane_free(face_seen);
  return status;
}

// Runs cycles of all the operators over one pair of missing lists until nothing is missing or one
// of the stopping rules applies. Running out of cycles is not an error: the status stays SKV_OK
// with *done at 0, and the caller decides whether another pass follows.
int skv_run_recovery_pass(skv_kernel *kernel, const skv_recovery_pass *pass, skv_recovery_work *work, int *done) {
  *done = 0;
  qv::int_array *missing_edges = qv::int_array_new(111), *missing_faces = qv::int_array_new(111);
  int status = missing_edges && missing_faces ? SKV_OK : SKV_NOMEM;
  if (status == SKV_OK) status = skv_find_missing_entities(kernel, missing_edges, missing_faces);
  // Faces with an edge known to intersect are intersecting themselves.
  if (status == SKV_OK && work->intersecting_edges->count > 0)
    for (int i = 0; i < missing_faces->count && status == SKV_OK; ++i) {
      const int *f = kernel->required_faces_table->entries + 3L * missing_faces->items[i];
      // A face already recorded is passed over, so it is not entered twice and its sides are not
      // searched again.
      if (skv_face_table_find(work->intersecting_faces, f)) continue;
      bool touched = false;
      for (int k = 0; k < 3 && !touched; ++k) {
        // The remainder closes the triangle: for k = 0, 1, 2 the sides are (f0, f1), (f1, f2) and
        // (f2, f0).
        const int side[2] = {f[k], f[(k + 1) % 3]};
        touched = skv_edge_table_find(work->intersecting_edges, side) != 0;
      }
      if (touched && !skv_face_table_insert(work->intersecting_faces, f)) status = SKV_NOMEM;
    }
  if (status == SKV_OK) {
    // The counts at the start of the current cycle. They are brought up to date only at the end of
    // the loop, so b - b2 and n - n2 are what one cycle restored.
    long b = missing_edges->count, n = missing_faces->count;
    if (kernel->verbose > 4) {
      skv_kernel_infof(kernel, "  Surface recovery : %ld missing edges and %ld missing faces\n", b, n);
      skv_kernel_infof(kernel, "  Surface recovery : %ld intersecting edges and %ld intersecting faces\n",
                       entries(work->intersecting_edges), entries(work->intersecting_faces));
    }
    if (kernel->verbose > 6)
      skv_kernel_infof(kernel,
                       "  Surface recovery : %ld / %ld edges, %ld / %ld faces swapped, %ld / %ld cavity, %ld-%ld = %ld "
                       "(%ld-%ld) steiner vertices\n",
                       long{kernel->edge_removals_done}, long{kernel->edge_removals_tried},
                       long{kernel->face_flips_done}, long{kernel->face_flips_tried}, long{kernel->cavities_done},
                       long{kernel->cavities_tried}, long{work->steiner_inserted}, long{work->steiner_removed},
                       long{work->steiner_inserted - work->steiner_removed}, long{work->steiner_moved},
                       long{work->steiner_reinserted});
    if (b + n == 0) *done = 1;
    // Kept for skv_recover_boundary, which compares it with a recount after the pass to tell
    // whether the pass gained anything.
    work->missing_before = b + n;
    // The last pass's floor of cycles would have it run on for thousands
    // of cycles that restore nothing (a coarse edge beside a finely meshed
    // wall of another part): a run of its largest count of barren cycles
    // ends it.
    const bool open_ended = pass->max_cycles != 0 && pass->min_cycles > pass->max_cycles;
    int barren = 0;
    for (int cycle = 0; status == SKV_OK && !*done;) {
      // The missing lists name table entries rather than tetrahedra, so they stay valid when the
      // tetrahedra are packed. A negative result is an error status.
      const int kept = skv_compress_tetrahedra_if_worth_plain(kernel);
      if (kept < 0) status = kept;
      for (int j = 0; j < pass->inner_iterations && status == SKV_OK; ++j) {
        // The operators work on the same two lists, each on what the ones before it left. Swaps
        // come first; cavities and Steiner vertices then take the harder entities, in two rounds
        // that differ in the flag given to the face operator.
        status = skv_recover_edges_by_swaps(kernel, missing_edges, pass, work);
        if (status == SKV_OK) status = skv_recover_faces_by_swaps(kernel, missing_faces, pass, work);
        if (status == SKV_OK) status = skv_recover_edges_by_cavities(kernel, missing_edges, pass, work);
        if (status == SKV_OK) status = skv_recover_faces_with_steiner(kernel, missing_faces, pass, 1, work);
        if (status == SKV_OK) status = skv_recover_edges_by_cavities(kernel, missing_edges, pass, work);
        if (status == SKV_OK) status = skv_recover_faces_with_steiner(kernel, missing_faces, pass, 0, work);
        // Relocation is left out after the last inner iteration, because the cycle relocates once
        // more below, after the Steiner vertices that can go have been removed.
        if (status == SKV_OK && pass->relocation_cycles != 0 && j < pass->inner_iterations - 1)
          status = skv_relocate_steiner_vertices(kernel, pass, work);
      }
      if (status == SKV_OK && pass->collapse_cycles != 0) status = skv_remove_steiner_vertices(kernel, pass, work);
      if (status == SKV_OK && pass->relocation_cycles != 0) status = skv_relocate_steiner_vertices(kernel, pass, work);
      if (status != SKV_OK) break;
      const long b2 = missing_edges->count, n2 = missing_faces->count;
      // Counts the cycles in a row that left the total unchanged; one that changes it starts the
      // count again from 0.
      barren = b + n == b2 + n2 ? barren + 1 : 0;
      if (kernel->verbose > 9)
        skv_kernel_infof(kernel, "  Surface recovery : %ld edges and %ld faces recovered \n", b - b2, n - n2);
      // Empty lists are no proof, since a later operator may have broken an entity that an earlier
      // one restored. The mesh is compacted and searched afresh, and only an empty result sets
      // *done. If something turns up, the pass ends here and the next one starts from a new list.
      if (b2 + n2 == 0) {
        const int compacted = skv_compress_tetrahedra_now(kernel);
        if (compacted < 0) status = compacted;
        missing_edges->count = missing_faces->count = 0;
        if (status == SKV_OK) status = skv_find_missing_entities(kernel, missing_edges, missing_faces);
        if (status == SKV_OK && missing_edges->count + missing_faces->count == 0) *done = 1;
        break;
      }
      ++cycle;
      // Crossing input ends the recovery with an error whatever is restored
      // later, so a cycle that restores nothing ends the pass at once rather
      // than after thousands of cycles.
      if (kernel->intersection_count > 0 && b + n == b2 + n2) {
        const int compacted = skv_compress_tetrahedra_now(kernel);
        if (compacted < 0) status = compacted;
        break;
      }
      // With min_cycles 3 and max_cycles 8, a cycle that restores nothing ends the pass from the
      // third on, and the eighth ends it even while it makes progress. A max_cycles of 0 sets no
      // upper limit. With min_cycles 1000 and max_cycles 20 the pass is open-ended, and 20 barren
      // cycles in a row end it.
      if ((cycle >= pass->min_cycles &&
           (b + n == b2 + n2 || (pass->max_cycles != 0 && cycle >= pass->max_cycles))) ||
          (open_ended && barren >= pass->max_cycles)) {
        const int compacted = skv_compress_tetrahedra_now(kernel);
        if (compacted < 0) status = compacted;
        break;
      }
      b = b2;
      n = n2;
    }
  }
  qv::int_array_free(missing_edges);
  qv::int_array_free(missing_faces);
  return status;
}

namespace {

// Where the missing entities lie, in user units, for the subdomain's
// report of a failed recovery.
void record_missing_box(skv_kernel *kernel, const qv::int_array *edges, const qv::int_array *faces) {
  // Both lists hold table entry numbers and must come from a search of the tables now in the
  // kernel, since the vertices are read through those entries.
  skv_missing_report &report = kernel->recovery_missing;
  report.edges = edges->count;
  report.faces = faces->count;
  for (int k = 0; k < 3; ++k) {
    // The box starts inside out, so the first vertex taken sets both bounds. With nothing missing
    // it stays that way, minimum above maximum.
    report.box[2 * k] = 1e300;
    report.box[2 * k + 1] = -1e300;
  }
  auto take = [&](int v) {
    const double *x = skv_coords_of(kernel, v);
    for (int k = 0; k < 3; ++k) {
      // Undoes the kernel's scaling: coef holds a factor and an offset for each axis. With factor
      // 2 and offset 1, a kernel coordinate of 7 gives (7 - 1) / 2 = 3 in user units.
      const double u = (x[k] - kernel->coef[2 * k + 1]) / kernel->coef[2 * k];
      report.box[2 * k] = std::min(report.box[2 * k], u);
      report.box[2 * k + 1] = std::max(report.box[2 * k + 1], u);
    }
  };
  for (int i = 0; i < edges->count; ++i)
    for (int j = 0; j < 2; ++j) take(kernel->required_edges_table->entries[2L * edges->items[i] + j]);
  for (int i = 0; i < faces->count; ++i)
    for (int j = 0; j < 3; ++j) take(kernel->required_faces_table->entries[3L * faces->items[i] + j]);
}

// How many required edges and faces no tetrahedron holds.
int count_missing(skv_kernel *kernel, long *count) {
  // The lists are built just for their lengths. On failure the count is 0, which looks like a full
  // recovery, so a caller has to test the status before it uses the count.
  qv::int_array *missing_edges = qv::int_array_new(111), *missing_faces = qv::int_array_new(111);
  int status = missing_edges && missing_faces ? SKV_OK : SKV_NOMEM;
  if (status == SKV_OK) status = skv_find_missing_entities(kernel, missing_edges, missing_faces);
  *count = status == SKV_OK ? long{missing_edges->count} + missing_faces->count : 0;
  qv::int_array_free(missing_edges);
  qv::int_array_free(missing_faces);
  return status;
}

}  // namespace

// Searches the mesh again rather than taking lists from the last pass, records the box and posts
// one message for each missing entity, edges first. Each message carries the entity's vertex
// numbers straight from the required table, so the tables must be current; skv_recover_boundary
// rebuilds them before it calls this.
int skv_post_missing_entity_errors(skv_kernel *kernel) {
  qv::int_array *missing_edges = qv::int_array_new(111), *missing_faces = qv::int_array_new(111);
  int status = missing_edges && missing_faces ? SKV_OK : SKV_NOMEM;
  if (status == SKV_OK) status = skv_find_missing_entities(kernel, missing_edges, missing_faces);
  if (status == SKV_OK) record_missing_box(kernel, missing_edges, missing_faces);
  if (status == SKV_OK) {
    for (int i = 0; i < missing_edges->count; ++i)
      skv_kernel_message_with_data(kernel, -8441, kernel->required_edges_table->entries + 2L * missing_edges->items[i],
                                   2, nullptr, 0, "");
    for (int i = 0; i < missing_faces->count; ++i)
      skv_kernel_message_with_data(kernel, -8423, kernel->required_faces_table->entries + 3L * missing_faces->items[i],
                                   3, nullptr, 0, "");
  }
  qv::int_array_free(missing_edges);
  qv::int_array_free(missing_faces);
  return status;
}

namespace {

// The search runs whatever the verbosity; only the printing depends on it. A failure prints
// nothing and is not passed on, so a report cannot end a recovery.
void report_missing(skv_kernel *kernel, int verbose_floor) {
  qv::int_array *missing_edges = qv::int_array_new(111), *missing_faces = qv::int_array_new(111);
  if (missing_edges && missing_faces && skv_find_missing_entities(kernel, missing_edges, missing_faces) == SKV_OK &&
      kernel->verbose >= verbose_floor)
    skv_kernel_infof(kernel, "  Required entities : %ld missing edges and %ld missing faces\n",
                     long{missing_edges->count}, long{missing_faces->count});
  qv::int_array_free(missing_edges);
  qv::int_array_free(missing_faces);
}

}  // namespace

// Tests debug first, because the search goes through all the tetrahedra.
void skv_report_missing_required_entities(skv_kernel *kernel) {
  if (kernel->debug) report_missing(kernel, 5);
}

void skv_report_missing_entities(skv_kernel *kernel) { report_missing(kernel, 5); }

// Writes the missing edges and faces as a mesh for inspection. Without debug it returns SKV_OK and
// creates no file. Each step runs only while the status is still good, so the first failure skips
// the rest and falls through to the clean-up.
int skv_dump_missing_entities(skv_kernel *kernel, const char *file) {
  if (!kernel->debug) return SKV_OK;
  qv::int_array *missing_edges = qv::int_array_new(111), *missing_faces = qv::int_array_new(111);
  int status = missing_edges && missing_faces ? SKV_OK : SKV_NOMEM;
  if (status == SKV_OK) status = skv_find_missing_entities(kernel, missing_edges, missing_faces);
  quorvane_context_t *context = status == SKV_OK ? quorvane_context_new() : nullptr;
  if (status == SKV_OK && !context) status = SKV_NOMEM;
  quorvane_mesh_t *mesh = context ? quorvane_mesh_new_in_memory(context) : nullptr;
  if (status == SKV_OK && !mesh) status = SKV_NOMEM;
  if (status == SKV_OK) status = quorvane_mesh_set_vertex_count(mesh, kernel->nv);
  if (status == SKV_OK) status = quorvane_mesh_set_edge_count(mesh, missing_edges->count);
  if (status == SKV_OK) status = quorvane_mesh_set_triangle_count(mesh, missing_faces->count);
  // All the kernel's vertices are written, used or not, so their numbers stay the same and the
  // table entries can be copied into the edges and triangles unchanged.
  for (int v = 1; v <= kernel->nv && status == SKV_OK; ++v)
    status = quorvane_mesh_set_vertex_coordinates(mesh, v, skv_coords_of(kernel, v));
  for (int i = 0; i < missing_edges->count && status == SKV_OK; ++i)
    status = quorvane_mesh_set_edge_vertices(mesh, i + 1,
                                             kernel->required_edges_table->entries + 2L * missing_edges->items[i]);
  for (int i = 0; i < missing_faces->count && status == SKV_OK; ++i)
    status = quorvane_mesh_set_triangle_vertices(mesh, i + 1,
                                                 kernel->required_faces_table->entries + 3L * missing_faces->items[i]);
  if (status == SKV_OK) status = quorvane_mesh_write_mesh(mesh, file);
  // The mesh was made in the context, so it is deleted before the context is.
  quorvane_mesh_delete(mesh);
  if (context) quorvane_context_delete(context);
  qv::int_array_free(missing_edges);
  qv::int_array_free(missing_faces);
  return status;
}

// Prepares the kernel, runs the passes in table order and turns the outcome into messages and a
// status. SKV_OK means that a pass found nothing missing and that no crossing was recorded.
int skv_recover_boundary(skv_kernel *kernel) {
  skv_recovery_work *work = skv_recovery_work_new();
  if (!work) return SKV_NOMEM;
  // The operators lean on this preparation: they compare against the marks, start balls and
  // cavities from the vertex table, and look entities up in the recovery tables. It must be
  // complete before the first pass.
  int status = skv_next_tetra_mark(kernel);
  if (status == SKV_OK) status = skv_next_vertex_mark(kernel);
  if (status == SKV_OK) status = skv_ensure_vertex_tetra_table(kernel);
  if (status == SKV_OK) status = skv_compute_tetra_qualities(kernel);
  if (status == SKV_OK) status = skv_compute_circumspheres(kernel);
  if (status == SKV_OK) status = skv_build_recovery_tables(kernel);
  int done = 0, barren = 0;
  if (status == SKV_OK) {
    // The loop below runs only while this count is 0, so a value left by earlier work would keep
    // the first pass from starting.
    kernel->intersection_count = 0;
    if (kernel->verbose > 4)
      skv_kernel_infof(kernel, "  Surface recovery : %ld edges and %ld faces to enforce\n",
                       entries(kernel->required_edges_table), entries(kernel->required_faces_table));
    for (int pass = 0;
         pass < SKV_RECOVERY_PASSES && status == SKV_OK && !done && kernel->intersection_count == 0; ++pass) {
      status = skv_run_recovery_pass(kernel, &skv_recovery_passes[pass], work, &done);
      // A coarse edge beside a finely meshed wall of another part kept the
      // late passes restoring nothing, at tens of seconds each on a large
      // subdomain.
      if (status != SKV_OK || done || (pass < kLatePasses && !kernel->road_behind)) continue;
      long missing = 0;
      status = count_missing(kernel, &missing);
      // The total can also grow during a pass, hence the comparison with >=. From 5 missing
      // before, 5 or 6 after makes the pass barren, while 4 resets the count.
      barren = status == SKV_OK && missing >= work->missing_before ? barren + 1 : 0;
      // With another mesher behind it, the passes' last few entities (a
      // large flat triangle the finer side's vertices crowd) are no cause
      // for the whole table: a CSG block of 3,366 triangles spent 11 s in
      // passes 4 to 13 to end with one face missing.
      if (barren >= (kernel->road_behind ? 2 : 1)) {
        if (kernel->verbose > 4)
          skv_kernel_infof(kernel,
                           "  Surface recovery : pass %d restored nothing, %ld entities stay missing\n",
                           pass + 1, missing);
        // Leaves done at 0, so the messages for the missing entities follow and the function
        // returns SKV_ERROR.
        break;
      }
    }
  }
  if (status == SKV_OK) {
    if (kernel->verbose > 4)
      skv_kernel_infof(kernel, "  Surface recovery : %ld steiner vertices remain\n",
                       long{work->face_steiner_vertices->count + work->edge_steiner_vertices->count});
    // Comes before both branches below, because each of them searches the mesh against the
    // required tables.
    status = skv_build_required_tables(kernel);
  }
  if (status == SKV_OK) {
    if (done) {
      skv_report_missing_required_entities(kernel);
    } else {
      // An entity message without data: the subdomain's callback words it.
      skv_kernel_message_with_data(kernel, -8480, nullptr, 0, nullptr, 0, "");
      status = skv_post_missing_entity_errors(kernel);
    }
  }
  // Posting the messages may itself succeed, so the failure is set here. Crossing input fails even
  // when everything was restored, while an earlier error such as SKV_NOMEM keeps its own code.
  if (status == SKV_OK && (!done || kernel->intersection_count > 0)) status = SKV_ERROR;
  skv_recovery_work_free(work);
  return status;
}
