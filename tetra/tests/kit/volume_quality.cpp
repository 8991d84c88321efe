/*
 * Measures the tetrahedra of a volume mesh and checks the mesh against the surface it fills. To
 * measure, add puts each element into one VolumeQuality, then finish, called once after the last
 * element, turns the sums into means and reads the percentile from the angle classes. The check
 * sorts the elements' faces and the skin triangles by the same kind of key and walks both lists
 * together, counting the elements that hold each face. Vertex numbers start at 1, so vertex v has
 * its coordinates from 3 * (v - 1).
 */
#include "tetra/tests/kit/volume_quality.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tetra/kernel/optimisation/tet_slivers.h"

namespace tetra_kit {
namespace {

// Six times the signed volume, positive when d lies on the side the normal of a, b, c points to:
// (0,0,0), (1,0,0), (0,1,0), (0,0,1) gives 1.
double orient(const double *a, const double *b, const double *c, const double *d) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
               z[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return (u[1] * w[2] - u[2] * w[1]) * z[0] + (u[2] * w[0] - u[0] * w[2]) * z[1] + (u[0] * w[1] - u[1] * w[0]) * z[2];
}

// Twice the area of the triangle.
double cross_norm(const double *a, const double *b, const double *c) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2], z = u[0] * w[1] - u[1] * w[0];
  return std::sqrt(x * x + y * y + z * z);
}

// The two means hold plain sums until finish divides them.
void add(VolumeQuality &q, const double *p0, const double *p1, const double *p2, const double *p3) {
  const double *p[4] = {p0, p1, p2, p3};
  // Squared lengths are compared, the root is taken once below.
  double lmax = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      double d = 0;
      for (int c = 0; c < 3; ++c) d += (p[j][c] - p[i][c]) * (p[j][c] - p[i][c]);
      lmax = std::max(lmax, d);
    }
  const double faces =
      cross_norm(p1, p2, p3) + cross_norm(p0, p2, p3) + cross_norm(p0, p1, p3) + cross_norm(p0, p1, p2);
  // The regular element with unit edges has faces = 4 x 0.8660 = 3.4641 and orientation 0.7071,
  // which gives 1; the unit right one gives 0.2041242 x 1.4142 x 4.7321 = 1.366.
  const double value = 0.2041242 * std::sqrt(lmax) * faces / orient(p0, p1, p2, p3);
  q.worst = std::max(q.worst, value);
  q.mean += value;
  double cosines[6];
  // The largest cosine belongs to the smallest angle. Rounding may carry it just past 1, where
  // acos would give NaN, hence the clamp.
  const double largest = qv::tetra::tet_dihedral_cosines(p0, p1, p2, p3, cosines);
  const double angle = std::acos(std::clamp(largest, -1.0, 1.0)) * 57.29577951308232;
  q.min_dihedral = std::min(q.min_dihedral, angle);
  ++q.elements;
  // An angle of 70.53 degrees falls in class 705; 180 degrees takes the last class, 1800.
  ++q.dihedral_classes[static_cast<std::size_t>(std::clamp(angle * 10, 0.0, 1800.0))];
  // 3 r / R: r = 3V / (sum of the face areas), R from the circumcentre.
  const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]},
               w[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]},
               z[3] = {p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2]};
  const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2], ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2],
               zz = z[0] * z[0] + z[1] * z[1] + z[2] * z[2];
  const double wz[3] = {w[1] * z[2] - w[2] * z[1], w[2] * z[0] - w[0] * z[2], w[0] * z[1] - w[1] * z[0]},
               zu[3] = {z[1] * u[2] - z[2] * u[1], z[2] * u[0] - z[0] * u[2], z[0] * u[1] - z[1] * u[0]},
               uw[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  const double six_v = u[0] * wz[0] + u[1] * wz[1] + u[2] * wz[2];
  double centre[3];
  // The circumcentre relative to p0, so its length is R. The unit right element gives (0.5, 0.5,
  // 0.5) and R = 0.866.
  for (int c = 0; c < 3; ++c) centre[c] = (uu * wz[c] + ww * zu[c] + zz * uw[c]) / (2 * six_v);
  const double big_r = std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
  // Both volume and areas carry a factor that leaves r = six_v / faces: 3 x 1 / 4.7321 / 0.866 =
  // 0.732 for the unit right element. A flat or inverted element counts as 0, whatever the
  // division by six_v above gave.
  const double ratio = six_v > 0 && faces > 0 ? 3 * six_v / faces / big_r : 0;
  q.radius_ratio_worst = std::min(q.radius_ratio_worst, ratio);
  q.radius_ratio_mean += ratio;
}

void finish(VolumeQuality &q) {
  // Without elements the defaults stay and nothing is divided by 0.
  if (q.elements == 0) return;
  q.mean /= static_cast<double>(q.elements);
  q.radius_ratio_mean /= static_cast<double>(q.elements);
  std::int64_t below = 0;
  // One percent rounded up, so at least one element: 250 elements give 3, and up to 100 give 1,
  // the class of the smallest angle.
  const std::int64_t percent = (q.elements + 99) / 100;
  for (std::size_t c = 0; c < q.dihedral_classes.size(); ++c) {
    below += q.dihedral_classes[c];
    if (below >= percent) {
      q.dihedral_p1 = static_cast<double>(c) / 10;
      break;
    }
  }
}

}  // namespace

VolumeQuality measure_volume(const double *xyz, const std::int64_t *elem, std::int64_t ne) {
  VolumeQuality q;
  for (std::int64_t e = 0; e < ne; ++e) {
    const std::int64_t *r = elem + 4 * e;
    // Deleted elements keep their row with first vertex 0; they must not count in the means
    // either.
    if (r[0] <= 0) continue;
    add(q, xyz + 3 * (r[0] - 1), xyz + 3 * (r[1] - 1), xyz + 3 * (r[2] - 1), xyz + 3 * (r[3] - 1));
  }
  finish(q);
  return q;
}

// No row is skipped here: every element must name existing vertices.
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
  // A negative count would become a huge size once converted.
  v.xyz.resize(3 * static_cast<std::size_t>(std::max(nv, 0)));
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i, &v.xyz[3 * (i - 1)]);
  v.tets.resize(static_cast<std::size_t>(std::max(nt, 0)));
  for (int i = 1; i <= nt; ++i) quorvane_mesh_get_tetrahedron_vertices(mesh, i, v.tets[i - 1].data());
  return v;
}

std::string check_volume_against_skin(const VolumeMesh &m, quorvane_mesh_t *surface) {
  int nt = 0;
  quorvane_mesh_get_triangle_count(surface, &nt);
  std::vector<std::array<int, 3>> skin(static_cast<std::size_t>(std::max(nt, 0)));
  for (int i = 1; i <= nt; ++i) quorvane_mesh_get_triangle_vertices(surface, i, skin[i - 1].data());
  // The volume comparison runs too, as orientable defaults to true.
  return check_volume_skin(m, skin, true).fault;
}

// The first fault returns at once, so volume and boundary_faces then hold only what was summed so
// far and enclosed_volume is still 0.
SkinCheck check_volume_skin(const VolumeMesh &m, const std::vector<std::array<int, 3>> &skin,
                            bool skin_on_boundary, bool orientable) {
  SkinCheck r;
  const int nv = static_cast<int>(m.xyz.size() / 3);
  // Volumes about the middle of the box keep their digits far from 0.
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int v = 0; v < nv; ++v)
    for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], m.xyz[3 * v + c]), hi[c] = std::max(hi[c], m.xyz[3 * v + c]);
  const double mid[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  auto at = [&](int v, double *p) {
    for (int c = 0; c < 3; ++c) p[c] = m.xyz[3 * (v - 1) + c] - mid[c];
  };
  std::vector<std::array<int, 3>> faces;
  faces.reserve(4 * m.tets.size());
  // Face i is the one opposite vertex i.
  constexpr int kFace[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
  for (std::size_t e = 0; e < m.tets.size(); ++e) {
    const auto &t = m.tets[e];
    // Tested before at() reads the coordinates, which checks no range itself.
    for (int v : t)
      if (v < 1 || v > nv) return r.fault = "element " + std::to_string(e + 1) + " names no vertex", r;
    double p[4][3];
    for (int i = 0; i < 4; ++i) at(t[i], p[i]);
    const double o = orient(p[0], p[1], p[2], p[3]);
    // Written as a negation so that a NaN is refused as well.
    if (!(o > 0)) return r.fault = "element " + std::to_string(e + 1) + " flat or inverted", r;
    r.volume += o / 6;
    for (const auto &f : kFace) {
      std::array<int, 3> key{t[f[0]], t[f[1]], t[f[2]]};
      // Two elements list a shared face in different orders; sorted, (4, 2, 3) and (3, 2, 4) both
      // become (2, 3, 4).
      std::sort(key.begin(), key.end());
      faces.push_back(key);
    }
  }
  std::sort(faces.begin(), faces.end());
  // The skin's keys with their index, to find a triangle's orientation.
  std::vector<std::pair<std::array<int, 3>, std::size_t>> keys(skin.size());
  for (std::size_t i = 0; i < skin.size(); ++i) {
    keys[i] = {skin[i], i};
    std::sort(keys[i].first.begin(), keys[i].first.end());
  }
  std::sort(keys.begin(), keys.end());
  std::vector<std::array<int, 2>> edges;
  double enclosed = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < faces.size();) {
    std::size_t j = i;
    while (j < faces.size() && faces[j] == faces[i]) ++j;
    const std::size_t count = j - i;
    if (count > 2) return r.fault = "a face in more than two elements", r;
    // Both lists ascend, so a skin key below the current face can match no later one.
    if (k < keys.size() && keys[k].first < faces[i])
      return r.fault = "skin triangle " + std::to_string(keys[k].second + 1) + " is no face of the mesh", r;
    const bool on_skin = k < keys.size() && keys[k].first == faces[i];
    if (on_skin && count == 2 && skin_on_boundary)
      return r.fault = "skin triangle " + std::to_string(keys[k].second + 1) + " lies between two elements", r;
    if (count == 1) {
      if (!on_skin) return r.fault = "a boundary face off the skin", r;
      ++r.boundary_faces;
      // The key has lost the order of the vertices, and the sign of the volume needs the triangle
      // as given.
      const auto &t = skin[keys[k].second];
      double p[3][3];
      for (int c = 0; c < 3; ++c) at(t[c], p[c]);
      // Signed volume of the tetrahedron from the box's middle to the triangle; over a closed
      // surface the sum does not depend on that point.
      enclosed += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) + p[0][1] * (p[1][2] * p[2][0] - p[1][0] * p[2][2]) +
                   p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) / 6;
      const auto &f = faces[i];
      // The key ascends, so each edge comes out smaller number first without another sort.
      edges.push_back({f[0], f[1]});
      edges.push_back({f[0], f[2]});
      edges.push_back({f[1], f[2]});
    }
    while (on_skin && k < keys.size() && keys[k].first == faces[i]) ++k;  // a repeated skin triangle once
    i = j;
  }
  if (k < keys.size()) return r.fault = "skin triangle " + std::to_string(keys[k].second + 1) + " is no face of the mesh", r;
  std::sort(edges.begin(), edges.end());
  for (std::size_t i = 0; i < edges.size();) {
    std::size_t j = i;
    while (j < edges.size() && edges[j] == edges[i]) ++j;
    // Any even count passes, so four faces may meet where two sheets touch along an edge.
    if ((j - i) % 2 != 0) return r.fault = "the boundary is not closed", r;
    i = j;
  }
  // A skin facing inward throughout only changes the sign.
  r.enclosed_volume = std::fabs(enclosed);
  if (orientable && !(std::fabs(r.volume - r.enclosed_volume) <= 1e-7 * std::max(r.volume, r.enclosed_volume)))
    r.fault = "the elements' volume " + std::to_string(r.volume) + " is not the enclosed volume " +
              std::to_string(r.enclosed_volume);
  return r;
}

}  // namespace tetra_kit
