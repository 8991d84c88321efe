#include "programs/common/volume_cover.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/predicates/surface_cover.h"
#include "programs/common/cli_options.h"

namespace {

bool read_places(quorvane_mesh_t *mesh, std::vector<double> &xyz, int &nv) {
  nv = 0;
  if (quorvane_mesh_get_vertex_count(mesh, &nv) != 0 || nv < 0) return false;
  xyz.assign(3 * static_cast<std::size_t>(nv), 0.0);
  for (int i = 1; i <= nv; ++i)
    if (quorvane_mesh_get_vertex_coordinates(mesh, i, &xyz[3 * static_cast<std::size_t>(i - 1)]) != 0)
      return false;
  return true;
}

using count_fn = quorvane_status_t (*)(quorvane_mesh_t *, int *);
using vertices_fn = quorvane_status_t (*)(quorvane_mesh_t *, int, int *);

// Calls SEEN(v) for every element of one kind, v its N vertices.
template <class F>
bool for_each_element(quorvane_mesh_t *mesh, count_fn count, vertices_fn vertices, F &&seen) {
  int n = 0;
  if (count(mesh, &n) != 0) return false;
  for (int e = 1; e <= n; ++e) {
    int v[8] = {};
    if (vertices(mesh, e, v) != 0) return false;
    seen(v);
  }
  return true;
}

}  // namespace

bool volume_covers_surface(const char *program, quorvane_mesh_t *surface, quorvane_mesh_t *volume) {
  const char *name = cli_program_name(program, program);
  int in_nv = 0, out_nv = 0, in_nt = 0, hexahedra = 0;
  std::vector<double> in_xyz, out_xyz;
  std::vector<int> corners;
  qv::uncovered_triangles found;
  bool read = true;
  try {
    read = read_places(surface, in_xyz, in_nv) && read_places(volume, out_xyz, out_nv) &&
           quorvane_mesh_get_triangle_count(surface, &in_nt) == 0 &&
           quorvane_mesh_get_hexahedron_count(volume, &hexahedra) == 0;
    if (read) {
      corners.assign(3 * static_cast<std::size_t>(std::max(in_nt, 0)), 0);
      for (int t = 1; t <= in_nt && read; ++t)
        read = quorvane_mesh_get_triangle_vertices(surface, t,
                                                   &corners[3 * static_cast<std::size_t>(t - 1)]) == 0;
    }
    if (read && hexahedra == 0) {
      // Tetrahedra, pyramids (base 1-4, apex 5) and prisms (triangles 1-3
      // and 4-6): their triangular faces.
      qv::triangle_face_cover cover(in_xyz.data(), in_nv, corners.data(), in_nt, out_xyz.data(), out_nv);
      read = for_each_element(volume, quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices,
                              [&](const int *v) {
                                cover.face(v[0], v[1], v[2]);
                                cover.face(v[0], v[1], v[3]);
                                cover.face(v[0], v[2], v[3]);
                                cover.face(v[1], v[2], v[3]);
                              }) &&
             for_each_element(volume, quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_vertices,
                              [&](const int *v) {
                                for (int j = 0; j < 4; ++j) cover.face(v[j], v[(j + 1) % 4], v[4]);
                              }) &&
             for_each_element(volume, quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_vertices,
                              [&](const int *v) {
                                cover.face(v[0], v[1], v[2]);
                                cover.face(v[3], v[4], v[5]);
                              });
      if (read) found = cover.result();
    } else if (read) {
      // Hexahedra approximate the surface: their faces met once are the
      // mesh's boundary, which must come near every input triangle.
      static constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                           {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
      std::vector<std::array<int, 4>> quads;  // each face's corners, sorted
      read = for_each_element(volume, quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_vertices,
                              [&](const int *v) {
                                for (const auto &f : kFaces) {
                                  std::array<int, 4> q{v[f[0]], v[f[1]], v[f[2]], v[f[3]]};
                                  std::sort(q.begin(), q.end());
                                  quads.push_back(q);
                                }
                              });
      std::sort(quads.begin(), quads.end());
      // A face met once is on the boundary; the longest of its sides and
      // diagonals (the sorted corners no longer tell them apart) sets the
      // reach.
      std::vector<int> boundary;
      double side = 0;
      for (std::size_t i = 0; read && i < quads.size();) {
        std::size_t j = i + 1;
        while (j < quads.size() && quads[j] == quads[i]) ++j;
        if (j - i == 1) {
          const auto &q = quads[i];
          for (int k = 0; k < 4; ++k) {
            boundary.push_back(q[k]);
            for (int l = k + 1; l < 4; ++l) {
              if (q[k] < 1 || q[l] > out_nv) continue;
              const double *a = &out_xyz[3 * static_cast<std::size_t>(q[k] - 1)];
              const double *b = &out_xyz[3 * static_cast<std::size_t>(q[l] - 1)];
              side = std::max(side, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
            }
          }
        }
        i = j;
      }
      if (read)
        found = qv::find_triangles_unreached(in_xyz.data(), in_nv, corners.data(), in_nt, out_xyz.data(),
                                             out_nv, boundary, side);
    }
  } catch (const std::bad_alloc &) {
    found.complete = false;
  }
  if (!read) {
    std::fprintf(stderr, "%s: the mesh cannot be checked against its surface: an entity cannot be read\n",
                 name);
    return false;
  }
  // Out of memory: the check is said to be skipped, the mesh kept.
  if (!found.complete) {
    std::fprintf(stderr, "%s: warning: not enough memory to check the mesh against its surface\n", name);
    return true;
  }
  if (found.count == 0) return true;
  std::string list;
  for (int t : found.first) list += (list.empty() ? "" : ", ") + std::to_string(t);
  if (found.count > static_cast<long>(found.first.size())) list += ", ...";
  std::fprintf(
      stderr,
      "%s: %ld of %d input triangles %s (triangle%s %s): a shell of the surface was left unfilled; the mesh "
      "is not written\n",
      name, found.count, in_nt,
      hexahedra == 0 ? "bound no element of the volume mesh" : "lie away from the volume mesh's boundary",
      found.count == 1 ? "" : "s", list.c_str());
  return false;
}
