/*
 * Walks the tables of a mesh and returns a short text with the broken rule and the number of the
 * vertex, element or edge it was found on, or an empty string. The element and edge passes check
 * the live entities and also note, for each vertex, which of them use it as a corner or end. The
 * last pass compares these notes with the stored adjacency maps, so it needs both earlier passes
 * to have finished. The mesh is only read.
 */
#ifndef QV_PLEXURA_MESH_CHECKER_H
#define QV_PLEXURA_MESH_CHECKER_H

// A consistency check of the internal surface mesh for the tests of the
// operations that change it: locations point back to their owners, the
// adjacency maps list exactly the live entities on each vertex, location
// chains follow the edges and corners, and the triangles of each face keep
// one (u,v) orientation. The first problem found, empty when none.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_mesh.h"

namespace plexura_test {

// Sorting removes the order of the map from the later comparison, while duplicates stay: an entity
// stored twice under one vertex still shows up as a difference.
inline std::vector<int> listed(const pxr_multimap *map, int key) {
  std::vector<int> out;
  pxr_multimap_for_each(map, key, [&](int value) { return out.push_back(value), true; });
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string check_mesh(pxr_mesh *mesh) {
  auto where = [](const char *what, int i) { return std::string(what) + " " + std::to_string(i); };
  // Vertex numbers run from 1 to vertex_count, hence the extra slot.
  std::vector<std::vector<int>> elements_at(mesh->vertex_count + 1), edges_at(mesh->vertex_count + 1);
  for (int v = 1; v <= mesh->vertex_count; ++v) {
    const pxr_vertex &vertex = pxr_mesh_vertex(mesh, v);
    for (int k = 0; k < vertex.location_count; ++k)
      if (mesh->vertex_locations[vertex.locations[k]].vertex != v)
        return where("foreign location on vertex", v);
  }
  // Keyed by the address of the face record. A new entry starts at 0.0, which stands for "no
  // triangle seen on this face yet".
  std::map<const void *, double> face_sign;
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (e.flags & kPxrElementDeleted) continue;
    for (int c = 0; c < e.corner_count; ++c) {
      if (e.nodes[c] < 1 || e.nodes[c] > mesh->vertex_count)
        return where("corner out of range in element", i);
      elements_at[e.nodes[c]].push_back(i);
    }
    if (e.location_count == 0) return where("no location on element", i);
    const pxr_element_location &L = mesh->element_locations[e.locations[0]];
    if (L.element != i) return where("first location of another element on", i);
    // Quadrangles are counted in elements_at and need a first location of their own, but skip the
    // corner and (u,v) checks.
    if (e.corner_count != 3) continue;
    const double *uv[3];
    for (int c = 0; c < 3; ++c) {
      const pxr_vertex_location &l = mesh->vertex_locations[L.corner_locations[c]];
      if (l.vertex != e.nodes[c]) return where("corner location of another vertex in element", i);
      if (l.kind == kPxrOnFace && L.face_record && l.cad_entity != L.face_record->face)
        return where("corner location off the face in element", i);
      uv[c] = l.parameters;
    }
    const double area = pxr_signed_area_2d(uv[0], uv[1], uv[2]);
    if (area == 0.0) return where("flat (u,v) triangle", i);
    // The first triangle of a face sets the sign for the rest: after an area of 0.5, one of -0.2
    // is reported. Flat triangles have already returned, so a stored 0.0 can only mean unset.
    double &sign = face_sign[L.face_record];
    if (sign == 0.0) sign = area;
    if ((sign > 0.0) != (area > 0.0)) return where("(u,v) orientation flips at element", i);
  }
  for (int i = 1; i <= mesh->edge_count; ++i) {
    const pxr_edge &e = pxr_mesh_edge(mesh, i);
    if (e.flags & kPxrEdgeDeleted) continue;
    for (int end : e.vertices) edges_at[end].push_back(i);
    for (int k = 0; k < e.location_count; ++k) {
      const pxr_edge_location &L = mesh->edge_locations[e.locations[k]];
      const int p = mesh->vertex_locations[L.end_locations[0]].vertex;
      const int q = mesh->vertex_locations[L.end_locations[1]].vertex;
      // The location may run either way along the edge, so both pairings of its ends are accepted.
      if (!((p == e.vertices[0] && q == e.vertices[1]) || (p == e.vertices[1] && q == e.vertices[0])))
        return where("location chain broken on edge", i);
      const std::uint8_t kind = L.kind == kPxrEdgeOnEdge ? kPxrOnEdge : kPxrOnWire;
      for (int end : L.end_locations)
        if (mesh->vertex_locations[end].kind != kind ||
            mesh->vertex_locations[end].cad_entity != L.cad_entity)
          return where("end location off the curve of edge", i);
    }
  }
  for (int v = 1; v <= mesh->vertex_count; ++v) {
    // A map may still list deleted entities. They are dropped before the comparison, because the
    // notes hold live ones only.
    auto live_listed = [&](const pxr_multimap *map, bool elements) {
      std::vector<int> out;
      for (int x : listed(map, v)) {
        const bool dead = elements ? (pxr_mesh_element(mesh, x).flags & kPxrElementDeleted)
                                   : (pxr_mesh_edge(mesh, x).flags & kPxrEdgeDeleted);
        if (!dead) out.push_back(x);
      }
      return out;
    };
    std::sort(elements_at[v].begin(), elements_at[v].end());
    std::sort(edges_at[v].begin(), edges_at[v].end());
    // A map that has not been built is null and is skipped.
    if (mesh->vertex_elements && live_listed(mesh->vertex_elements, true) != elements_at[v])
      return where("vertex_elements differ at vertex", v);
    if (mesh->vertex_edges && live_listed(mesh->vertex_edges, false) != edges_at[v])
      return where("vertex_edges differ at vertex", v);
  }
  return "";
}

}  // namespace plexura_test

#endif
