/*
 * Turns a triangle surface into a six-node library mesh. A first pass creates the edge nodes and
 * shares them between triangles through a map, and the mesh is filled only once the final vertex
 * count is known.
 */
#include "tetra/tests/kit/six_node_surface.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace tetra_kit {

quorvane_mesh_t *six_node_surface(quorvane_context_t *context, const qv_surfaces::Surface &s,
                                  const Projection &project, std::vector<Point> &points) {
  points = s.xyz;
  std::map<std::pair<int, int>, int> middle;
  std::vector<std::array<int, 3>> extra;
  extra.reserve(s.triangles.size());
  for (const auto &t : s.triangles) {
    std::array<int, 3> e{};
    for (int i = 0; i < 3; ++i) {
      const int a = t[i], b = t[(i + 1) % 3];
      // Smaller number first, so two triangles running along the edge in opposite directions find
      // the same node.
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto it = middle.find(key);
      if (it == middle.end()) {
        Point p;
        for (int c = 0; c < 3; ++c) p[c] = (points[a][c] + points[b][c]) * 0.5;
        points.push_back(project(p));
        // The size after the push is the node's number counted from 1: with 8 vertices the first
        // node gets 9. Hence the corners, counted from 0, are shifted by one below and these are
        // not.
        it = middle.emplace(key, static_cast<int>(points.size())).first;
      }
      e[i] = it->second;
    }
    extra.push_back(e);
  }
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  if (!mesh) return nullptr;
  quorvane_mesh_set_vertex_count(mesh, static_cast<int>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i)
    quorvane_mesh_set_vertex_coordinates(mesh, static_cast<int>(i) + 1, points[i].data());
  quorvane_mesh_set_triangle_count(mesh, static_cast<int>(s.triangles.size()));
  for (std::size_t t = 0; t < s.triangles.size(); ++t) {
    const int v[3] = {s.triangles[t][0] + 1, s.triangles[t][1] + 1, s.triangles[t][2] + 1};
    quorvane_mesh_set_triangle_vertices(mesh, static_cast<int>(t) + 1, v);
    quorvane_mesh_set_triangle_extra_vertices(mesh, static_cast<int>(t) + 1, 2003, extra[t].data());
  }
  return mesh;
}

// p must not be the origin: its zero length would give NaN coordinates.
Point on_unit_sphere(Point p) {
  const double n = std::hypot(p[0], p[1], p[2]);
  return {p[0] / n, p[1] / n, p[2] / n};
}

}  // namespace tetra_kit
