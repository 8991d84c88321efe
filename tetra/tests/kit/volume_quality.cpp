#include "volume_quality.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tet_slivers.h"

namespace tetra_kit {
namespace {

double orient(const double *a, const double *b, const double *c, const double *d) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
               z[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return (u[1] * w[2] - u[2] * w[1]) * z[0] + (u[2] * w[0] - u[0] * w[2]) * z[1] + (u[0] * w[1] - u[1] * w[0]) * z[2];
}

double cross_norm(const double *a, const double *b, const double *c) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2], z = u[0] * w[1] - u[1] * w[0];
  return std::sqrt(x * x + y * y + z * z);
}

void add(VolumeQuality &q, const double *p0, const double *p1, const double *p2, const double *p3) {
  const double *p[4] = {p0, p1, p2, p3};
  double lmax = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      double d = 0;
      for (int c = 0; c < 3; ++c) d += (p[j][c] - p[i][c]) * (p[j][c] - p[i][c]);
      lmax = std::max(lmax, d);
    }
  const double faces =
      cross_norm(p1, p2, p3) + cross_norm(p0, p2, p3) + cross_norm(p0, p1, p3) + cross_norm(p0, p1, p2);
  const double value = 0.2041242 * std::sqrt(lmax) * faces / orient(p0, p1, p2, p3);
  q.worst = std::max(q.worst, value);
  q.mean += value;
  double cosines[6];
  const double largest = qv::tetra::tet_dihedral_cosines(p0, p1, p2, p3, cosines);
  q.min_dihedral = std::min(q.min_dihedral, std::acos(largest) * 57.29577951308232);
  ++q.elements;
}

void finish(VolumeQuality &q) {
  if (q.elements > 0) q.mean /= static_cast<double>(q.elements);
}

}  // namespace

VolumeQuality measure_volume(const double *xyz, const std::int64_t *elem, std::int64_t ne) {
  VolumeQuality q;
  for (std::int64_t e = 0; e < ne; ++e) {
    const std::int64_t *r = elem + 4 * e;
    if (r[0] <= 0) continue;
    add(q, xyz + 3 * (r[0] - 1), xyz + 3 * (r[1] - 1), xyz + 3 * (r[2] - 1), xyz + 3 * (r[3] - 1));
  }
  finish(q);
  return q;
}

VolumeQuality measure_volume(const VolumeMesh &m) {
  VolumeQuality q;
  for (const auto &t : m.tets)
    add(q, &m.xyz[3 * (t[0] - 1)], &m.xyz[3 * (t[1] - 1)], &m.xyz[3 * (t[2] - 1)], &m.xyz[3 * (t[3] - 1)]);
  finish(q);
  return q;
}

VolumeMesh read_volume(quorvane_mesh_t *mesh) {
  VolumeMesh v;
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_tetrahedron_count(mesh, &nt);
  v.xyz.resize(3 * static_cast<std::size_t>(std::max(nv, 0)));
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i, &v.xyz[3 * (i - 1)]);
  v.tets.resize(static_cast<std::size_t>(std::max(nt, 0)));
  for (int i = 1; i <= nt; ++i) quorvane_mesh_get_tetrahedron_vertices(mesh, i, v.tets[i - 1].data());
  return v;
}

std::string check_volume_against_skin(const VolumeMesh &m, quorvane_mesh_t *surface) {
  const int nv = static_cast<int>(m.xyz.size() / 3);
  std::map<std::array<int, 3>, int> faces;
  constexpr int kFace[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
  for (std::size_t e = 0; e < m.tets.size(); ++e) {
    const auto &t = m.tets[e];
    for (int v : t)
      if (v < 1 || v > nv) return "element " + std::to_string(e + 1) + " names no vertex";
    const double *p[4] = {&m.xyz[3 * (t[0] - 1)], &m.xyz[3 * (t[1] - 1)], &m.xyz[3 * (t[2] - 1)],
                          &m.xyz[3 * (t[3] - 1)]};
    if (!(orient(p[0], p[1], p[2], p[3]) > 0)) return "element " + std::to_string(e + 1) + " not positive";
    for (const auto &f : kFace) {
      std::array<int, 3> key{t[f[0]], t[f[1]], t[f[2]]};
      std::sort(key.begin(), key.end());
      ++faces[key];
    }
  }
  int nt = 0;
  quorvane_mesh_get_triangle_count(surface, &nt);
  std::map<std::array<int, 3>, int> skin;
  for (int i = 1; i <= nt; ++i) {
    std::array<int, 3> key{};
    quorvane_mesh_get_triangle_vertices(surface, i, key.data());
    std::sort(key.begin(), key.end());
    skin[key] = 1;
  }
  for (const auto &[key, count] : faces) {
    if (count > 2) return "a face in more than two elements";
    if ((count == 1) != (skin.count(key) != 0)) return "a face of one element off the skin, or a skin face inside";
  }
  for (const auto &entry : skin)
    if (faces.count(entry.first) == 0) return "a skin triangle missing";
  return "";
}

}  // namespace tetra_kit
