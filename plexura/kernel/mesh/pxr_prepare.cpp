// Preparation of the internal surface mesh for the post-processing passes.

#include "plexura/kernel/mesh/pxr_prepare.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_containers.h"

namespace {

// Brings a filled surface mesh into the state the later passes rely on. The outer entry completes
// the face records, recounts the elements per face and puts vertices on their CAD geometry, then
// hands over to pxr_mpp_prepare_mesh for the derived data. That order matters, because the
// bounding box is computed from vertex coordinates and then kept. Settings bits on the mesh guard
// the derived steps, so a repeated call skips what is already done. The first failing status ends
// the preparation.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Containers of the side check: 11 buckets for 16 keys up to 16 items,
// else 2n/3 buckets and half as many keys again.
void side_map_sizes(int n, int *buckets, int *keys) {
  // For example, 100 items give 66 buckets and 99 keys. The long long factors keep the products
  // from overflowing int for very large counts.
  if (n <= 16) {
    *buckets = 11;
    *keys = 16;
  } else {
    *buckets = static_cast<int>(2LL * n / 3);
    *keys = static_cast<int>(3LL * *buckets / 2);
  }
}

}  // namespace

// Works in three passes: collect the elements on each side, index the live mesh edges by their
// ends, then judge each distinct side once. Every loop tests status, so a failed allocation falls
// through to the common release at the end.
int pxr_mpp_mark_free_sides(pxr_mesh *mesh) {
  int buckets = 0, keys = 0;
  side_map_sizes(mesh->element_count, &buckets, &keys);
  pxr_pair_multimap *sides = pxr_pair_multimap_new(buckets, keys, 2, 2);
  side_map_sizes(mesh->edge_count, &buckets, &keys);
  pxr_pair_map *edges = pxr_map_new<qv::pair_key, int>(buckets, keys);
  int status = sides && edges ? 0 : QUORVANE_STATUS_NOMEM;
  if (status == 0) mesh->preparation_count = 0;
  // Deleted elements share no side with anyone.
  for (int i = 1; status == 0 && i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if ((e.flags & kPxrElementDeleted) || e.corner_count < 1) continue;
    const int n = e.corner_count;
    // The index k % n closes the polygon: in a triangle, k = 3 pairs nodes[2] with nodes[0].
    for (int k = 1; k <= n && status == 0; ++k)
      if (pxr_pair_multimap_add(sides, qv::int_pair{e.nodes[k - 1], e.nodes[k % n]}, i) == 0)
        status = QUORVANE_STATUS_NOMEM;
  }
  const bool respect_required = pxr_mesh_setting(mesh, kPxrRespectRequired);
  for (int i = 1; status == 0 && i <= mesh->edge_count; ++i) {
    pxr_edge &e = pxr_mesh_edge(mesh, i);
    if (e.flags & kPxrEdgeDeleted) continue;
    if (pxr_map_set(edges, qv::int_pair{e.vertices[0], e.vertices[1]}, i) == 0)
      status = QUORVANE_STATUS_NOMEM;
    // Without the setting, live edges lose their level for good, not just for this check. This has
    // to precede the next loop, which passes over edges that still have a level.
    if (!respect_required) e.flags &= static_cast<std::uint8_t>(~kPxrEdgeLevel);
  }
  for (int slot = 1; status == 0 && slot <= sides->pairs->count; ++slot) {
    const int *found = pxr_map_find(edges, sides->pairs->keys[slot]);
    pxr_edge *edge = found ? &pxr_mesh_edge(mesh, *found) : nullptr;
    if (edge && (edge->flags & kPxrEdgeLevel)) continue;
    // A side held by one element and a side held by three or more are treated alike, and each adds
    // at most one to the counter.
    if (qv::key_multimap_count(sides->map, slot) == 2) continue;
    if (edge)
      edge->flags |= kPxrEdgeFreeSide;
    else
      ++mesh->preparation_count;
  }
  // Set only on success, so that pxr_mpp_prepare_mesh runs the check again after a failure.
  if (status == 0) pxr_mesh_set_setting(mesh, kPxrSideCheckDone, true);
  pxr_pair_multimap_free(sides);
  pxr_map_free(edges);
  return status;
}

int pxr_mpp_prepare_mesh(pxr_mesh *mesh) {
  // The own location counts have no settings bit: they are taken again from the current counts on
  // every call.
  for (int i = 1; i <= mesh->element_count; ++i) {
    pxr_element &e = pxr_mesh_element(mesh, i);
    e.own_location_count = e.location_count;
  }
  for (int i = 1; i <= mesh->edge_count; ++i) {
    pxr_edge &e = pxr_mesh_edge(mesh, i);
    e.own_location_count = e.location_count;
  }
  int status = 0;
  if (!pxr_mesh_setting(mesh, kPxrAdjacencyBuilt) && (status = pxr_mpp_build_adjacency(mesh)) != 0) return status;
  if (!pxr_mesh_setting(mesh, kPxrSideCheckDone) && (status = pxr_mpp_mark_free_sides(mesh)) != 0) return status;
  if (!pxr_mesh_setting(mesh, kPxrQualitiesCached)) pxr_mpp_compute_element_qualities(mesh);
  if (!pxr_mesh_setting(mesh, kPxrRequiredSummaryDone)) pxr_mpp_scan_required_levels(mesh);
  if (!pxr_mesh_setting(mesh, kPxrPeriodicMapsBuilt) && (status = pxr_mpp_build_periodic_groups(mesh)) != 0)
    return status;
  // Once the bit is set, vertices moved later do not change the stored box; the bit has to be
  // cleared for it to be computed again.
  if (!pxr_mesh_setting(mesh, kPxrBoxComputed)) {
    for (int k = 0; k < 3; ++k) {
      mesh->bbox_min[k] = kInf;
      mesh->bbox_max[k] = -kInf;
    }
    for (int i = 1; i <= mesh->vertex_count; ++i) {
      const pxr_vertex &v = pxr_mesh_vertex(mesh, i);
      if (v.flags & kPxrVertexDeleted) continue;
      for (int k = 0; k < 3; ++k) {
        mesh->bbox_min[k] = std::min(mesh->bbox_min[k], v.xyz[k]);
        mesh->bbox_max[k] = std::max(mesh->bbox_max[k], v.xyz[k]);
      }
    }
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      mesh->bbox_extent[k] = mesh->bbox_max[k] - mesh->bbox_min[k];
      d2 += mesh->bbox_extent[k] * mesh->bbox_extent[k];
    }
    // Extents of 3, 4 and 12 give a diagonal of 13.
    mesh->bbox_diagonal = std::sqrt(d2);
    pxr_mesh_set_setting(mesh, kPxrBoxComputed, true);
  }
  return 0;
}

namespace {

// The (u,v) box of a face's edges' support vertices, with their xyz box in
// quadratic order, and the tolerances derived from them.
int complete_face_record(pxr_mesh *mesh, pxr_face_record *record) {
  // The boxes start inverted, so the first support vertex sets both bounds.
  double uv_lo[2] = {kInf, kInf}, uv_hi[2] = {-kInf, -kInf};
  double xyz_lo[3] = {kInf, kInf, kInf}, xyz_hi[3] = {-kInf, -kInf, -kInf};
  const bool quadratic = mesh->element_order == 2;
  // A failed count reads as a face without edges.
  int edge_count = 0;
  if (quorvane_cad_face_get_edge_count(record->face, &edge_count) != 0) edge_count = 0;
  for (int k = 1; k <= edge_count; ++k) {
    quorvane_cad_edge_t *edge = nullptr;
    int status = quorvane_cad_face_get_edge(record->face, k, &edge);
    if (status != 0) return status;
    int count = 0;
    double *t = nullptr, *uv = nullptr, *xyz = nullptr;
    status = quorvane_cad_edge_get_support_vertices(edge, &count, &t, &uv, &xyz);
    if (status != 0) return status;
    // The xyz array is demanded only for quadratic meshes, the only ones that read it below.
    if (count < 1 || !uv || (quadratic && !xyz)) return -1;
    for (int j = 0; j < count; ++j) {
      for (int c = 0; c < 2; ++c) {
        uv_lo[c] = std::min(uv_lo[c], uv[2 * j + c]);
        uv_hi[c] = std::max(uv_hi[c], uv[2 * j + c]);
      }
      if (!quadratic) continue;
      for (int c = 0; c < 3; ++c) {
        xyz_lo[c] = std::min(xyz_lo[c], xyz[3 * j + c]);
        xyz_hi[c] = std::max(xyz_hi[c], xyz[3 * j + c]);
      }
    }
  }
  // Nothing is written to the record until every edge has been read. After a failure uv_tolerance
  // is thus still negative, and the next call takes the record up again.
  std::copy_n(uv_lo, 2, record->uv_min);
  std::copy_n(uv_hi, 2, record->uv_max);
  record->element_count = 0;
  const double uv_diagonal = std::hypot(uv_hi[0] - uv_lo[0], uv_hi[1] - uv_lo[1]);
  // A (u,v) box of 3 by 4 has diagonal 5 and gives a tolerance of 5e-8. A value of zero or more
  // also marks the record as complete for the caller.
  record->uv_tolerance = 1e-8 * uv_diagonal;
  if (quadratic) {
    std::copy_n(xyz_lo, 3, record->xyz_min);
    std::copy_n(xyz_hi, 3, record->xyz_max);
    const double dx = xyz_hi[0] - xyz_lo[0], dy = xyz_hi[1] - xyz_lo[1], dz = xyz_hi[2] - xyz_lo[2];
    // Here 1e-12 of the xyz diagonal is divided by the (u,v) diagonal: 10 and 5 give 2e-12. Linear
    // meshes leave this field and the xyz box untouched.
    record->uv_to_xyz_tolerance = 1e-12 * std::sqrt(dx * dx + dy * dy + dz * dz) / uv_diagonal;
  }
  return 0;
}

// Puts a vertex on its first CAD vertex, or CAD edge with a 3D curve.
int snap_vertex(pxr_mesh *mesh, int i) {
  pxr_vertex &v = pxr_mesh_vertex(mesh, i);
  // The first usable location in list order decides, so a CAD edge listed before a CAD vertex
  // wins. An edge without a 3D curve is passed over and the search goes on; a vertex with no
  // usable location keeps its coordinates.
  for (int k = 0; k < v.location_count; ++k) {
    const pxr_vertex_location &l = mesh->vertex_locations[v.locations[k]];
    if (l.kind == kPxrOnVertex)
      return quorvane_cad_vertex_get_coordinates(static_cast<quorvane_cad_vertex_t *>(l.cad_entity), v.xyz);
    if (l.kind != kPxrOnEdge) continue;
    auto *edge = static_cast<quorvane_cad_edge_t *>(l.cad_entity);
    int has = 0;
    int status = quorvane_cad_edge_has_curve3d(edge, &has);
    if (status != 0) return status;
    if (has) return quorvane_cad_edge_curve3d(edge, l.parameters[0], v.xyz);
  }
  return 0;
}

}  // namespace

int pxr_mpp_prepare_faces_and_vertices(pxr_mesh *mesh) {
  for (int i = 0; i < mesh->element_location_count; ++i) {
    const pxr_element_location &l = mesh->element_locations[i];
    // A negative uv_tolerance means the record is still to be completed. Locations sharing a
    // record therefore cause the work only once.
    if (l.kind == kPxrElementOnPolygon || !l.face_record || l.face_record->uv_tolerance >= 0.0) continue;
    const int status = complete_face_record(mesh, l.face_record);
    if (status != 0) return status;
  }
  // Counted afresh on every call.
  if (mesh->face_records)
    for (int k = 1; k <= mesh->face_records->keys->count; ++k)
      if (pxr_face_record *record = mesh->face_records->values[k]) record->element_count = 0;
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if ((e.flags & kPxrElementDeleted) || e.location_count < 1) continue;
    // Only the first location counts, so an element adds to one face at most.
    const pxr_element_location &l = mesh->element_locations[e.locations[0]];
    if (l.kind != kPxrElementOnPolygon && l.face_record) ++l.face_record->element_count;
  }
  for (int i = 1; i <= mesh->vertex_count; ++i) {
    const int status = snap_vertex(mesh, i);
    if (status != 0) return status;
  }
  // Vertices of level 3 lose their free end mark here, before the derived data is built.
  for (int i = 1; i <= mesh->vertex_count; ++i) {
    pxr_vertex &v = pxr_mesh_vertex(mesh, i);
    if ((v.flags & kPxrVertexLevel) == 3) v.flags &= static_cast<std::uint8_t>(~kPxrVertexFreeEnd);
  }
  // This comes last because the box must see the coordinates just taken from the CAD geometry.
  return pxr_mpp_prepare_mesh(mesh);
}
