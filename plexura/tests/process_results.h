#ifndef QV_PLEXURA_TEST_PROCESS_RESULTS_H
#define QV_PLEXURA_TEST_PROCESS_RESULTS_H

// What the generation loop leaves in an imported process, made by hand:
// every face edge discretised through its support points (inner points shared
// by every occurrence of the CAD edge), and every face meshed as a fan of
// triangles from one inner point around its boundary loop. The faces' edges
// must chain in order around one loop.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "plexura/kernel/pipeline/pxr_process.h"
#include "common/support/qv_memory.h"

namespace process_test {

// Appends a vertex to the process's table; its index.
inline int add_vertex(pxr_process_cad *cs, const double xyz[3]) {
  if (pxr_vertices_reserve(cs, 1) != 0) return -1;
  const int v = cs->vertex_used++;
  std::copy(xyz, xyz + 3, cs->vertex_xyz + 3 * v);
  return v;
}

// Values of dcm_link: the direction an occurrence's line runs in.
inline void *line_direction(int d) { return reinterpret_cast<void *>(static_cast<std::intptr_t>(d)); }

inline void discretise_edges(pxr_process_cad *cs) {
  struct Line {
    const pxr_face_edge *first;
    std::vector<int> ids;
  };
  std::map<int, Line> lines;
  for (int i = 0; i < cs->face_count; ++i)
    for (int p = 0; p < cs->faces[i].edge_count; ++p) {
      pxr_face_edge &e = cs->faces[i].edges[p];
      const int n = e.support_count;
      std::vector<int> ids(n);
      bool same = true;
      auto found = lines.find(e.id);
      if (found == lines.end()) {
        // The ends are CAD vertices, placed by the loop's edge step.
        ids.front() = e.extremity_vertices[0];
        ids.back() = e.extremity_vertices[1];
        std::copy(e.xyz, e.xyz + 3, cs->vertex_xyz + 3 * ids.front());
        std::copy(e.xyz + 3 * (n - 1), e.xyz + 3 * n, cs->vertex_xyz + 3 * ids.back());
        for (int j = 1; j < n - 1; ++j) ids[j] = add_vertex(cs, e.xyz + 3 * j);
        lines[e.id] = {&e, ids};
      } else {
        const pxr_face_edge &first = *found->second.first;
        same = e.extremity_ids[0] != e.extremity_ids[1] ? e.extremity_ids[0] == first.extremity_ids[0]
                                                         : e.coorientation == first.coorientation;
        ids = found->second.ids;
        if (!same) std::reverse(ids.begin(), ids.end());
      }
      e.line_mesh = qv::alloc_array<double>(1 + 4LL * n);
      e.line_mesh[0] = n;
      for (int j = 0; j < n; ++j) {
        e.line_mesh[1 + 3 * j] = e.t[j];
        e.line_mesh[2 + 3 * j] = e.uv[2 * j];
        e.line_mesh[3 + 3 * j] = e.uv[2 * j + 1];
        e.line_mesh[1 + 3 * n + j] = e.lengths[j];
      }
      e.vertex_ids = qv::alloc_array<int>(n);
      std::copy(ids.begin(), ids.end(), e.vertex_ids);
      e.line_vertex_count = n;
      e.dcm_link = line_direction(same ? 1 : 2);
    }
}

// The boundary loop of a face, its edges chained end to end in (u,v) in
// whatever order and direction they come, and one inner point at the mean
// (u,v) of the loop, on the surface; triangles (loop j, loop j + 1, inner
// point) turned counter-clockwise in (u,v). The loop must be star-shaped
// from its mean.
inline void fan_face(pxr_face &f) {
  std::vector<int> loop;
  std::vector<double> uv;
  std::vector<bool> used(f.edge_count, false);
  auto end_uv = [](const pxr_face_edge &e, bool last) {
    const int j = last ? e.line_vertex_count - 1 : 0;
    return std::array<double, 2>{e.line_mesh[2 + 3 * j], e.line_mesh[3 + 3 * j]};
  };
  auto near = [](std::array<double, 2> a, std::array<double, 2> b) {
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) < 1e-7;
  };
  int p = 0;
  bool backwards = false;
  for (int step = 0; step < f.edge_count; ++step) {
    const pxr_face_edge &e = f.edges[p];
    used[p] = true;
    const int n = e.line_vertex_count;
    for (int k = 0; k + 1 < n; ++k) {
      const int j = backwards ? n - 1 - k : k;
      loop.push_back(e.vertex_ids[j]);
      uv.push_back(e.line_mesh[2 + 3 * j]);
      uv.push_back(e.line_mesh[3 + 3 * j]);
    }
    const std::array<double, 2> end = end_uv(e, !backwards);
    p = -1;
    for (int q = 0; q < f.edge_count && p < 0; ++q) {
      if (used[q]) continue;
      if (near(end_uv(f.edges[q], false), end)) p = q, backwards = false;
      else if (near(end_uv(f.edges[q], true), end)) p = q, backwards = true;
    }
    if (p < 0) break;
  }
  const int n = static_cast<int>(loop.size());
  double centre[2] = {0, 0};
  for (int j = 0; j < n; ++j) centre[0] += uv[2 * j] / n, centre[1] += uv[2 * j + 1] / n;
  // The face's CAD points follow the loop, unconnected; the centre last.
  for (int j = 0; j < f.point_count; ++j) {
    const pxr_face_point &point = f.points[j];
    quorvane_cad_face_surface(f.cad_face, point.uv, f.cad_state->vertex_xyz + 3 * point.vertex, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    loop.push_back(point.vertex);
    uv.push_back(point.uv[0]);
    uv.push_back(point.uv[1]);
  }
  double xyz[3];
  quorvane_cad_face_surface(f.cad_face, centre, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
  loop.push_back(add_vertex(f.cad_state, xyz));
  uv.push_back(centre[0]);
  uv.push_back(centre[1]);
  const int points = static_cast<int>(loop.size());

  f.uvmesh = qv::alloc_array<pxr_uvmesh>(1);
  pxr_uvmesh &m = *f.uvmesh;
  pxr_uvmesh_reserve(&m, points, n);
  std::copy(uv.begin(), uv.end(), m.points);
  m.point_count = points;
  m.boundary_point_count = n;
  m.required_point_count = f.point_count;
  // Triangles counter-clockwise in (u,v), as a face mesher makes them.
  double area = 0;
  for (int j = 0; j < n; ++j) {
    const int k = (j + 1) % n;
    area += uv[2 * j] * uv[2 * k + 1] - uv[2 * k] * uv[2 * j + 1];
  }
  for (int j = 0; j < n; ++j) {
    int *el = m.elements + 6 * j;
    el[0] = 3;
    el[1] = area >= 0 ? j + 1 : (j + 1) % n + 1;
    el[2] = area >= 0 ? (j + 1) % n + 1 : j + 1;
    el[3] = points;
    el[5] = 1;
  }
  m.element_count = m.inside_count = n;
  pxr_face_local_map_resize(&f, points);
  std::copy(loop.begin(), loop.end(), f.local_map);
  f.local_map_used = points;
}

// Every free wire through its support points, its ends its CAD vertices.
inline void discretise_wires(pxr_process_cad *cs) {
  for (int w = 0; w < cs->wire_count; ++w) {
    pxr_wire &wire = cs->wires[w];
    const int n = wire.support_count;
    wire.vertex_ids = qv::alloc_array<int>(n);
    wire.line_mesh = qv::alloc_array<double>(1 + 2LL * n);
    wire.line_mesh[0] = n;
    for (int j = 0; j < n; ++j) {
      const double *xyz = wire.xyz + 3 * j;
      wire.vertex_ids[j] = j == 0 ? wire.extremity_vertices[0] : j == n - 1 ? wire.extremity_vertices[1] : add_vertex(cs, xyz);
      std::copy(xyz, xyz + 3, cs->vertex_xyz + 3 * wire.vertex_ids[j]);
      wire.line_mesh[1 + j] = wire.t[j];
      wire.line_mesh[1 + n + j] = wire.lengths[j];
    }
    wire.line_vertex_count = n;
  }
}

inline void mesh_every_face(pxr_process_cad *cs) {
  discretise_wires(cs);
  discretise_edges(cs);
  for (int i = 0; i < cs->face_count; ++i) fan_face(cs->faces[i]);
}

}  // namespace process_test

#endif
