// The post-processing driver.

#include "plexura/kernel/mesh/pxr_mpp_run.h"

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_centre_split.h"
#include "plexura/kernel/mesh/pxr_free_ends.h"
#include "plexura/kernel/mesh/pxr_original_geometry.h"
#include "plexura/kernel/mesh/pxr_pinch.h"
#include "plexura/kernel/mesh/pxr_prevent.h"
#include "plexura/kernel/mesh/pxr_rectify.h"
#include "plexura/kernel/mesh/pxr_refine.h"
#include "plexura/kernel/mesh/pxr_second_order.h"
#include "plexura/kernel/mesh/pxr_side_nodes.h"
#include "plexura/kernel/mesh/pxr_small_edges.h"
#include "plexura/kernel/mesh/pxr_swap.h"
#include "plexura/kernel/mesh/pxr_triangle_tests.h"
#include "quorvane/status.h"

namespace {

// Drives the mesh repair in a fixed order: pinches, a round of swaps and collapses, splits,
// intersection prevention, second-order nodes, free ends and small edges, a relaxed round, then
// the closing work on quadratic elements. pxr_mpp_run calls run_steps, which starts one pass after
// another and returns at the first non-zero status. The passes share their results through the
// mesh: its settings, stamps, counts and uniform grid. Running out of memory in the prevention
// loop is the exception: it sets reserved, the remaining passes still run, and the result becomes
// 1.
constexpr int kFreeEndPasses = 7;
constexpr int kGentleFreeEndPasses = 3;
constexpr int kPreventionMemoryCode = 3000;

bool live_vertex(const pxr_vertex &v) { return !(v.flags & kPxrVertexDeleted); }

// Swap passes, low-quality collapses and swap passes again, each only after
// the previous one succeeded.
int optimise(pxr_mesh *mesh, int relaxed) {
  int status = pxr_mpp_swap_passes(mesh, relaxed);
  if (status == 0) status = pxr_mpp_collapse_low_quality_elements(mesh, relaxed);
  if (status == 0) status = pxr_mpp_swap_passes(mesh, relaxed);
  return status;
}

// The first sandwich leaves intersections alone: the prevention comes later.
int optimise_before_prevention(pxr_mesh *mesh) {
  // The caller's setting is put back before the status is returned, so a failed round cannot leave
  // the correction switched off for prevention_applies.
  const bool correct = pxr_mesh_setting(mesh, kPxrCorrectIntersections);
  pxr_mesh_set_setting(mesh, kPxrCorrectIntersections, false);
  const int status = optimise(mesh, 0);
  pxr_mesh_set_setting(mesh, kPxrCorrectIntersections, correct);
  return status;
}

// Whether the intersection prevention applies to this mesh.
bool prevention_applies(const pxr_mesh *mesh) {
  // Evaluated afresh at each call, as the passes in between may change the elements. One
  // quadrangle is enough to rule the prevention out.
  return pxr_mesh_setting(mesh, kPxrCorrectIntersections) && mesh->element_count > 0 &&
         !pxr_mesh_has_quadrangle(mesh);
}

// The grid and the loop; reserved is set when the loop ran out of memory.
int prevent_intersections(pxr_mesh *mesh, bool *reserved) {
  if (!prevention_applies(mesh)) return 0;
  int status = pxr_mpp_build_element_grid(mesh);
  // A failure here, even for lack of memory, ends the run; only the loop below gets the
  // reservation. The grid is freed and its pointer cleared so that no partly built one stays on
  // the mesh.
  if (status != 0) {
    pxr_xyz_grid_free(mesh->uniform_grid);
    mesh->uniform_grid = nullptr;
    return status;
  }
  status = pxr_mpp_prevent_intersections(mesh);
  // Every status but the memory one is passed on, including 0. The grid stays on the mesh after
  // the loop; run_steps may free it later.
  if (status != QUORVANE_STATUS_NOMEM) return status;
  pxr_mesh_message_data(mesh, kPreventionMemoryCode, nullptr, 0, nullptr, 0,
                        "Not enough memory for intersection prevention algorithm. Abort the process.\n");
  *reserved = true;
  return 0;
}

int second_order(pxr_mesh *mesh) {
  // The nodes must exist before the periodic ones can be numbered, and be numbered before they are
  // aligned. The Jacobians are rectified last, on the final node positions.
  int status = pxr_mpp_make_second_order(mesh);
  if (status == 0 && mesh->periodic_elements) {
    status = pxr_mpp_number_periodic_nodes(mesh);
    if (status == 0) status = pxr_mpp_align_periodic_nodes(mesh);
  }
  if (status == 0 && pxr_mesh_setting(mesh, kPxrRectifyJacobian)) status = pxr_mpp_rectify_jacobians_on_geometry(mesh);
  return status;
}

// Up to seven passes over the free ends, aggressive from the fourth, until
// one removes every vertex it visits.
int remove_free_ends(pxr_mesh *mesh) {
  // Passes 1 to 3 are gentle and 4 to 7 aggressive. A mesh with a single vertex, or none, is left
  // alone.
  for (int pass = 1; pass <= kFreeEndPasses && mesh->vertex_count > 1; ++pass) {
    const int aggressive = pass > kGentleFreeEndPasses;
    // Counts the free ends that survived this pass. It also stays 0 when none was found, which
    // ends the loop at once.
    int kept = 0;
    for (int v = 1; v <= mesh->vertex_count; ++v) {
      const pxr_vertex &V = pxr_mesh_vertex(mesh, v);
      if (!live_vertex(V) || !(V.flags & kPxrVertexFreeEnd)) continue;
      int removed = 0;
      const int status = pxr_mpp_remove_ghost_vertex(mesh, v, aggressive, &removed);
      if (status != 0) return status;
      kept += !removed;
    }
    if (kept == 0) break;
  }
  return 0;
}

// Elements around the ends of every live mesh edge get the current stamp.
void restamp_around_lines(pxr_mesh *mesh) {
  for (int l = 1; l <= mesh->edge_count; ++l) {
    const pxr_edge &w = pxr_mesh_edge(mesh, l);
    if (w.flags & kPxrEdgeDeleted) continue;
    // An element touching several such edges is simply stamped again with the same value.
    for (const int v : w.vertices)
      pxr_multimap_for_each(mesh->vertex_elements, v, [&](int e) {
        pxr_mesh_element(mesh, e).stamp = mesh->pass_stamp;
        return true;
      });
  }
}

void report_counters(pxr_mesh *mesh) {
  // Each key is paired with its count, so a new counter needs just one more row.
  const struct {
    const char *key;
    int value;
  } counters[] = {
      {"operation.edge_swaped.count", mesh->edge_swapped_count},
      {"operation.edge_collapsed.count", mesh->edge_collapsed_count},
      {"operation.ghost_removed.count", mesh->ghost_removed_count},
      {"operation.vertices_inserted", mesh->vertices_inserted_count},
      {"corrections.folding.count", mesh->folding_correction_count},
      {"corrections.pinch.count", mesh->pinch_correction_count},
      {"operation.quadratic.quadrangle.split.count", mesh->quadrangle_split_count},
  };
  for (const auto &c : counters) pxr_mpp_report_counter(mesh, c.key, c.value);
}

int run_steps(pxr_mesh *mesh, bool *reserved) {
  int status = 0;
  if (mesh->preparation_count > 0 && (status = pxr_mpp_correct_pinches(mesh)) != 0) return status;

  // Cleared before the passes, so that the compaction near the end does not act on counts from an
  // earlier run.
  mesh->intersecting_face_count = mesh->intersecting_edge_count = 0;
  // The mesh stamp and those of all elements and edges start equal, so everything counts as
  // current at first.
  mesh->pass_stamp = 1;
  for (int e = 1; e <= mesh->element_count; ++e) pxr_mesh_element(mesh, e).stamp = 1;
  for (int l = 1; l <= mesh->edge_count; ++l) pxr_mesh_edge(mesh, l).stamp = 1;

  // Anisotropic meshes skip both optimisation rounds, this one and the relaxed one further down.
  const bool isotropic = !pxr_mesh_setting(mesh, kPxrAnisotropic);
  if (isotropic && (status = optimise_before_prevention(mesh)) != 0) return status;
  if ((status = pxr_mpp_split_duplicate_elements(mesh)) != 0) return status;
  if (pxr_mesh_setting(mesh, kPxrSplitOverconstrained) && (status = pxr_mpp_split_overconstrained_triangles(mesh)) != 0)
    return status;
  if ((status = prevent_intersections(mesh, reserved)) != 0) return status;
  // A tolerance or length of 0 means no limit, and its split is left out.
  if (mesh->chordal_tolerance != 0 && (status = pxr_mpp_split_chordal_triangles(mesh)) != 0) return status;
  if (mesh->max_edge_length != 0 && (status = pxr_mpp_split_long_edges(mesh)) != 0) return status;
  const bool quadratic = mesh->element_order == 2;
  // The nodes are made after the splits above, so those work on corners alone. From here on a
  // vertex move also tests quadratic validity.
  if (quadratic && (status = second_order(mesh)) != 0) return status;
  if ((status = remove_free_ends(mesh)) != 0) return status;
  if ((status = pxr_mpp_remove_small_edges(mesh)) != 0) return status;
  restamp_around_lines(mesh);
  // Unlike the first round, this one also needs the optimisation setting. It runs with relaxed set
  // to 1 and with the caller's own intersection setting.
  if (isotropic && pxr_mesh_setting(mesh, kPxrOptimisation) && (status = optimise(mesh, 1)) != 0) return status;
  // Repeated because the round above may have produced new small edges.
  if ((status = pxr_mpp_remove_small_edges(mesh)) != 0) return status;
  // The grid is released only after the last removal of small edges.
  if (prevention_applies(mesh) && pxr_mesh_setting(mesh, kPxrTinyEdgeAvoidIntersections)) {
    pxr_xyz_grid_free(mesh->uniform_grid);
    mesh->uniform_grid = nullptr;
  }
  if (quadratic && pxr_mesh_setting(mesh, kPxrRectifyJacobian)) {
    // Quadrangles are split first, so that straightening works on the elements that remain.
    // Straightening takes nodes off the geometry and is skipped when the geometry must be
    // respected.
    if (pxr_mesh_setting(mesh, kPxrJacobianSplitQuadrangle) && (status = pxr_mpp_split_quadratic_quadrangles(mesh)) != 0)
      return status;
    if (!pxr_mesh_setting(mesh, kPxrJacobianRespectGeometry) &&
        (status = pxr_mpp_rectify_jacobians_by_straightening(mesh)) != 0)
      return status;
  }
  if ((mesh->intersecting_face_count > 0 || mesh->intersecting_edge_count > 0) &&
      (status = pxr_mesh_compact_intersecting(mesh)) != 0)
    return status;
  if (quadratic) {
    // Both steps describe the finished mesh and so come after the last pass that changes elements.
    if ((status = pxr_mpp_record_invalid_jacobians(mesh)) != 0) return status;
    if ((status = pxr_mpp_build_node_elements(mesh)) != 0) return status;
  }
  if (pxr_mesh_setting(mesh, kPxrDebugMessages)) report_counters(mesh);
  return 0;
}

}  // namespace

int pxr_mpp_run(pxr_mesh *mesh) {
  if (!mesh) return -1;
  bool reserved = false;
  const int status = run_steps(mesh, &reserved);
  if (status != 0) return status;
  // In linear order these two settings are ignored, whatever their value.
  const bool marked = mesh->element_order == 2 && (pxr_mesh_setting(mesh, kPxrInvalidJacobiansRemain) ||
                                                   pxr_mesh_setting(mesh, kPxrNodesStraightened));
  return reserved || marked ? 1 : 0;
}
