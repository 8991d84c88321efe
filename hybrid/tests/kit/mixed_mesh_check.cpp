/*
 * Judges a mixed mesh in two passes. The first takes the elements one by one, resolves their point
 * numbers, tests the corner tetrahedra and files each remaining face in a map under its sorted
 * points. The second walks that map, which is complete only once every element has been filed, and
 * sorts the faces into boundary, overshared, folded and properly shared ones. The face and corner
 * tables carry the orientation on which both the signs and the volumes rest.
 */
#include "hybrid/tests/kit/mixed_mesh_check.h"

#include <algorithm>
#include <map>

#include "common/predicates/robust_predicates.h"

namespace hyb_kit {
namespace {

using P = std::array<double, 3>;

// This is a . (b x c) / 6, positive when the triangle's normal points away from the origin: the
// three unit axis points in order give 1/6. Over a closed surface the sum is the enclosed volume
// wherever the origin lies.
double signed_tet_from_origin(const P &a, const P &b, const P &c) {
  return (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
          a[2] * (b[0] * c[1] - b[1] * c[0])) /
         6;
}

// Outward faces of each kind, local numbers; -1 pads a triangle.
constexpr int kTetFaces[4][4] = {{0, 2, 1, -1}, {0, 1, 3, -1}, {1, 2, 3, -1}, {0, 3, 2, -1}};
constexpr int kPyrFaces[5][4] = {{0, 3, 2, 1}, {0, 1, 4, -1}, {1, 2, 4, -1}, {2, 3, 4, -1}, {3, 0, 4, -1}};
constexpr int kPriFaces[5][4] = {{0, 2, 1, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}};
constexpr int kHexFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
// Corner sub-tetrahedra: the corner, then its neighbours so that the
// volume is positive for a well-shaped element.
constexpr int kTetCorners[1][4] = {{0, 1, 2, 3}};
// The apex has no entry, because four edges meet there and no single tetrahedron describes it.
constexpr int kPyrCorners[4][4] = {{0, 1, 3, 4}, {1, 2, 0, 4}, {2, 3, 1, 4}, {3, 0, 2, 4}};
// At the top corners the two neighbours in the plane change order, since the third one now lies
// below: 3 takes 5, 4, 0 where 0 takes 1, 2, 3.
constexpr int kPriCorners[6][4] = {{0, 1, 2, 3}, {1, 2, 0, 4}, {2, 0, 1, 5}, {3, 5, 4, 0}, {4, 3, 5, 1}, {5, 4, 3, 2}};
constexpr int kHexCorners[8][4] = {{0, 1, 3, 4}, {1, 2, 0, 5}, {2, 3, 1, 6}, {3, 0, 2, 7},
                                   {4, 7, 5, 0}, {5, 4, 6, 1}, {6, 5, 7, 2}, {7, 6, 4, 3}};

// Whether b runs round a's points the other way (from any start).
bool opposite(const std::vector<int> &a, const std::vector<int> &b) {
  // For a = 5 7 9 and b = 9 7 5, s is 2, and stepping back from it reads 7, then 9, as in a.
  // Adding n before subtracting i keeps the unsigned index from wrapping.
  const std::size_t n = a.size();
  if (b.size() != n || n == 0) return false;
  const auto start = std::find(b.begin(), b.end(), a[0]);
  if (start == b.end()) return false;
  const std::size_t s = static_cast<std::size_t>(start - b.begin());
  for (std::size_t i = 1; i < n; ++i)
    if (b[(s + n - i) % n] != a[i]) return false;
  return true;
}

struct Checker {
  const Mesh &mesh;
  Report report;
  struct face_slot {
    int count = 0;
    std::vector<int> first, second;  // as the first two elements turn it outwards
  };
  // The key's length keeps triangles and quadrangles apart.
  std::map<std::vector<int>, face_slot> faces;  // by sorted points

  int resolve(int v, bool follow) const {
    if (!follow || mesh.link.empty()) return v;
    // A chain without a loop ends within as many steps as there are links, so the bound only stops
    // loops. A number out of range is returned as it is and caught by the caller.
    for (int steps = 0; steps <= static_cast<int>(mesh.link.size()); ++steps) {
      if (v < 0 || v >= static_cast<int>(mesh.link.size()) || mesh.link[v] < 0) return v;
      v = mesh.link[v];
    }
    return v;  // a looping chain: taken where it stands
  }
  void fault(const std::string &s) {
    // Only the messages stop at eight; the counters go on.
    if (report.faults.size() < 8) report.faults.push_back(s);
  }

  template <std::size_t N, std::size_t F, std::size_t C>
  void element(const std::array<int, N> &raw, const int (&face_table)[F][4], const int (&corners)[C][4],
               const char *kind, bool follow) {
    ++report.elements;
    std::array<int, N> v;
    for (std::size_t i = 0; i < N; ++i) {
      v[i] = resolve(raw[i], follow);
      if (v[i] < 0 || v[i] >= static_cast<int>(mesh.points.size())) {
        ++report.bad_index;
        fault(std::string(kind) + " with a point out of range");
        // The element's faces are not filed, so a neighbour's shared face will then show up as
        // boundary.
        return;
      }
    }
    int distinct_tets = 0;
    bool inverted = false;
    for (const auto &c : corners) {
      const int a = v[c[0]], b = v[c[1]], d = v[c[2]], e = v[c[3]];
      // Repeated points would give zero volume and a false inversion. A prism stored as the
      // hexahedron 0 1 2 2 4 5 6 6 keeps four of its eight corners.
      if (a == b || a == d || a == e || b == d || b == e || d == e) continue;
      ++distinct_tets;
      if (qv::orient3d_sign(mesh.points[a].data(), mesh.points[b].data(), mesh.points[d].data(),
                        mesh.points[e].data()) <= 0)
        inverted = true;
    }
    if (distinct_tets == 0) {
      ++report.collapsed;
      // Returning before the faces matters: an element whose top equals its bottom would file the
      // same face twice and make it look overshared.
      return;
    }
    if (inverted) {
      ++report.inverted;
      // The number runs over all kinds in the order check visits them: after ten tetrahedra and no
      // pyramids the first prism is number 10.
      fault(std::string(kind) + " " + std::to_string(report.elements - 1) + " has a non-positive corner");
    }
    for (const auto &f : face_table) {
      std::vector<int> face;
      for (int k = 0; k < 4 && f[k] >= 0; ++k) {
        const int p = v[f[k]];
        // Dropping repeats turns a quadrangle with one collapsed edge into the triangle its
        // neighbour files; with fewer than three points left there is no face.
        if (std::find(face.begin(), face.end(), p) == face.end()) face.push_back(p);
      }
      if (face.size() < 3) continue;
      const double vol = face_volume(face);
      report.volume += vol;
      std::vector<int> key = face;
      std::sort(key.begin(), key.end());
      auto &slot = faces[key];
      if (slot.count == 0) slot.first = face;
      if (slot.count == 1) slot.second = face;
      ++slot.count;
    }
  }

  double face_volume(const std::vector<int> &f) const {
    const auto &p = mesh.points;
    if (f.size() == 3) return signed_tet_from_origin(p[f[0]], p[f[1]], p[f[2]]);
    // Starting the quadrangle from its next point only swaps d1 and d2, so the mean does not
    // depend on where a face begins.
    const double d1 = signed_tet_from_origin(p[f[0]], p[f[1]], p[f[2]]) +
                      signed_tet_from_origin(p[f[0]], p[f[2]], p[f[3]]);
    const double d2 = signed_tet_from_origin(p[f[0]], p[f[1]], p[f[3]]) +
                      signed_tet_from_origin(p[f[1]], p[f[2]], p[f[3]]);
    return (d1 + d2) / 2;
  }
};

}  // namespace

Report check(const Mesh &mesh, bool follow_links) {
  Checker c{mesh, {}, {}};
  for (const auto &e : mesh.tetrahedra) c.element(e, kTetFaces, kTetCorners, "tetrahedron", follow_links);
  for (const auto &e : mesh.pyramids) c.element(e, kPyrFaces, kPyrCorners, "pyramid", follow_links);
  for (const auto &e : mesh.prisms) c.element(e, kPriFaces, kPriCorners, "prism", follow_links);
  for (const auto &e : mesh.hexahedra) c.element(e, kHexFaces, kHexCorners, "hexahedron", follow_links);
  for (const auto &[key, slot] : c.faces) {
    if (slot.count == 1) {
      c.report.boundary.push_back(slot.first);
      // Shared faces that are properly opposed cancel, so for a conforming mesh this sum equals
      // the volume summed over the elements.
      c.report.boundary_volume += c.face_volume(slot.first);
    } else if (slot.count > 2) {
      ++c.report.overshared_faces;
      c.fault("a face shared by " + std::to_string(slot.count) + " elements");
    } else if (!opposite(slot.first, slot.second)) {
      ++c.report.folded_faces;
      c.fault("a face whose two elements lie on the same side of it");
    }
  }
  return c.report;
}

}  // namespace hyb_kit
