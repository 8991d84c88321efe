/*
 * Divides a triangle crossed by cut lines into faces and triangulates each of them through the
 * patch mesher. cln_remesh_cut_faces turns the contour and the cut lines into directed half-edges,
 * walks these into closed faces in the uv plane, and hands each face to mesh_face, which checks
 * the mesher's answer before it is accepted. Results are triples of local point numbers. On false,
 * out may still hold triangles of earlier faces, so it is usable only after true. The mesher's
 * settings are shared state that must be made beforehand; cln_patch_mesher_hold makes them while
 * holding the mesher's lock.
 */
#include "cleaner/kernel/collide/patch_remesh.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cleaner/kernel/mesh/cut_triangulation.h"
#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_patch.h"
#include "common/predicates/robust_predicates.h"

// The lock is taken in the initialiser list, so the settings below are written with it held. It
// stays with the object, whose destructor does not put the former settings back.
cln_patch_mesher_hold::cln_patch_mesher_hold() : mesher_(tavrel::pm_patch_mesher_lock()) {
  cln_pm_set_skip_turn_check(1);
  cln_pm_set_ioptsd(1);
  cln_pm_set_triangle_patch_mode(0);
  cln_pm_set_tolerance(2e-4);
}

cln_patch_mesher_hold::~cln_patch_mesher_hold() = default;

// The guard covers only the writing of the settings, which remain in force after it is gone. The
// tolerance is half of the one used by cln_patch_mesher_hold.
void cln_pm_default_glue() {
  cln_hole_lock_guard guard;
  cln_pm_set_skip_turn_check(1);
  cln_pm_set_ioptsd(1);
  cln_pm_set_triangle_patch_mode(0);
  cln_pm_set_tolerance(1e-4);
}

namespace {

using tavrel::word;

// Sides a local point lies on, one bit per side (corner i is on sides i and i - 1).
int side_bits(const cln_cut_triangulation &cut, std::int32_t p) {
  // Side 3 denotes a corner: corner 0 gives bits 0 and 2, that is 5, and corner 1 gives bits 0 and
  // 1, that is 3. A negative side means an inner point without bits.
  const int s = cut.side[static_cast<std::size_t>(p)];
  if (s == 3) return (1 << p) | (1 << ((p + 2) % 3));
  return s >= 0 ? 1 << s : 0;
}

// Three points of one side are refused by their bits, even if rounding gives them a small area.
// Corners 0 and 1 with a point on side 0 give 5 & 3 & 1 = 1 and fail. Otherwise the turn must be
// strictly counter-clockwise.
bool good_triangle(const cln_cut_triangulation &cut, const std::array<std::int32_t, 3> &t) {
  if ((side_bits(cut, t[0]) & side_bits(cut, t[1]) & side_bits(cut, t[2])) != 0) return false;
  return qv::orient2d_sign(cut.uv[static_cast<std::size_t>(t[0])].data(), cut.uv[static_cast<std::size_t>(t[1])].data(),
                           cut.uv[static_cast<std::size_t>(t[2])].data()) > 0;
}

// Once used is set, the half-edge belongs to a face and no other walk may take it.
struct half_edge {
  std::int32_t from, to;
  double angle;
  bool used;
};

// Meshes one face (local points, counter-clockwise) through the patch
// mesher and appends its triangles; false unless they tile the face.
bool mesh_face(const cln_cut_triangulation &cut, const std::vector<std::int32_t> &face,
               std::vector<std::array<std::int32_t, 3>> &out) {
  const word k = static_cast<word>(face.size());
  if (k == 3) {
    const std::array<std::int32_t, 3> t{face[0], face[1], face[2]};
    if (!good_triangle(cut, t)) return false;
    out.push_back(t);
    return true;
  }
  // Coordinates brought to the unit box: the mesher's tolerances are relative to it.
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (std::int32_t p : face)
    for (int d = 0; d < 2; ++d) {
      lo[d] = std::min(lo[d], cut.uv[static_cast<std::size_t>(p)][d]);
      hi[d] = std::max(hi[d], cut.uv[static_cast<std::size_t>(p)][d]);
    }
  // One scale for both axes keeps the shape: a box of 0.2 by 0.05 becomes 1 by 0.25. The negated
  // test also turns away a scale that is not a number.
  const double scale = std::max(hi[0] - lo[0], hi[1] - lo[1]);
  if (!(scale > 0)) return false;
  std::vector<double> uv, xyz;
  std::vector<word> edges, counts{k};
  for (word i = 0; i < k; ++i) {
    const auto &q = cut.uv[static_cast<std::size_t>(face[static_cast<std::size_t>(i)])];
    const double u = (q[0] - lo[0]) / scale, v = (q[1] - lo[1]) / scale;
    uv.push_back(u), uv.push_back(v);
    xyz.push_back(u), xyz.push_back(v), xyz.push_back(0.0);
    // The mesher counts points from 1; for k = 4 the edges are 1-2, 2-3, 3-4 and 4-1.
    edges.push_back(i + 1), edges.push_back((i + 1) % k + 1);
  }
  tavrel::pm_patch patch;
  patch.vertex_count = k;
  patch.uv = uv.data();
  patch.xyz = xyz.data();
  patch.component_count = 1;
  patch.component_edge_counts = counts.data();
  patch.edge_count = k;
  patch.edges = edges.data();
  tavrel::pm_patch_mesh mesh;
  if (!tavrel::pm_patch_mesh_init(mesh, 4 * k + 16, 8 * k + 32)) return false;
  // Declared once the initialisation has succeeded, so that each later return frees the mesh.
  struct release {
    tavrel::pm_patch_mesh &m;
    ~release() { tavrel::pm_patch_mesh_free(m); }
  } releaseMesh{mesh};
  if (DozaDidud_OnePatch(&patch, 1, 0, nullptr, 0, &mesh) != 1) return false;
  // Every mesh vertex must be one of the face's points.
  std::vector<std::int32_t> local(static_cast<std::size_t>(mesh.vertex_count), -1);
  for (word v = 0; v < mesh.vertex_count; ++v) {
    const double *m = mesh.uv + 2 * v;
    for (word i = 0; i < k; ++i) {
      const double du = m[0] - uv[2 * static_cast<std::size_t>(i)], dv = m[1] - uv[2 * static_cast<std::size_t>(i) + 1];
      // The limit is a squared distance, 1e-10 in the unit box. A vertex without a match keeps -1,
      // and a triangle that uses it makes the face fail.
      if (du * du + dv * dv < 1e-20) local[static_cast<std::size_t>(v)] = face[static_cast<std::size_t>(i)];
    }
  }
  // The triangles tile the face: each counter-clockwise, every side of the
  // face used once in its direction, every inner edge twice, opposite.
  if (mesh.element_count != k - 2) return false;
  // The element count now fits a polygon without added points: five points give three triangles
  // and nine directed edges, five along the sides and four for the two inner edges.
  std::vector<std::pair<std::int32_t, std::int32_t>> directed;
  for (word e = 0; e < mesh.element_count; ++e) {
    const word *n = mesh.elements + static_cast<std::size_t>(mesh.nodes_per_element) * e;
    if (mesh.nodes_per_element == 4 && n[3] != 0) return false;
    std::array<std::int32_t, 3> t{};
    for (int c = 0; c < 3; ++c) {
      if (n[c] < 1 || n[c] > mesh.vertex_count || local[static_cast<std::size_t>(n[c] - 1)] < 0) return false;
      t[static_cast<std::size_t>(c)] = local[static_cast<std::size_t>(n[c] - 1)];
    }
    if (!good_triangle(cut, t)) return false;
    for (int c = 0; c < 3; ++c) directed.push_back({t[static_cast<std::size_t>(c)], t[static_cast<std::size_t>((c + 1) % 3)]});
    // Appended before the tiling is proved, so a later failure leaves these triangles in out.
    out.push_back(t);
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> sides;
  for (word i = 0; i < k; ++i) sides.push_back({face[i], face[(i + 1) % k]});
  // Pairs compared member by member (the library's synthesised comparison would be exported).
  const auto less = [](const std::pair<std::int32_t, std::int32_t> &a, const std::pair<std::int32_t, std::int32_t> &b) {
    return a.first < b.first || (a.first == b.first && a.second < b.second);
  };
  std::sort(directed.data(), directed.data() + directed.size(), less);
  std::sort(sides.data(), sides.data() + sides.size(), less);
  // The same directed edge twice would put two triangles on the same side of it.
  for (std::size_t i = 1; i < directed.size(); ++i)
    if (directed[i].first == directed[i - 1].first && directed[i].second == directed[i - 1].second) return false;
  const auto holds = [&](const std::vector<std::pair<std::int32_t, std::int32_t>> &list, std::int32_t a, std::int32_t b) {
    return std::binary_search(list.data(), list.data() + list.size(), std::pair<std::int32_t, std::int32_t>{a, b}, less);
  };
  // An edge that is not a side needs its opposite among the triangles, and that opposite must not
  // be a side either. The searches rely on both lists being sorted with less.
  for (const auto &e : directed) {
    if (holds(sides, e.first, e.second)) continue;
    if (!holds(directed, e.second, e.first) || holds(sides, e.second, e.first)) return false;
  }
  for (const auto &e : sides)
    if (!holds(directed, e.first, e.second)) return false;
  return true;
}

}  // namespace

// Expects points 0 to 2 to be the corners and the points of each side to be listed in contour
// order.
bool cln_remesh_cut_faces(const cln_cut_triangulation &cut, std::vector<std::array<std::int32_t, 3>> &out) {
  out.clear();
  std::vector<half_edge> edges;
  const auto add = [&](std::int32_t a, std::int32_t b) {
    const auto &p = cut.uv[static_cast<std::size_t>(a)], &q = cut.uv[static_cast<std::size_t>(b)];
    edges.push_back({a, b, std::atan2(q[1] - p[1], q[0] - p[0]), false});
  };
  // The contour counter-clockwise, the cut lines both ways.
  std::vector<std::int32_t> ring;
  // With points 3 and 4 on side 0 and point 5 on side 2, the ring is 0, 3, 4, 1, 2, 5.
  for (int s = 0; s < 3; ++s) {
    ring.push_back(s);
    for (std::int32_t p : cut.sidePoints[s]) ring.push_back(p);
  }
  for (std::size_t i = 0; i < ring.size(); ++i) add(ring[i], ring[(i + 1) % ring.size()]);
  // A cut line borders a face on either side and needs both directions; the contour has a face
  // only on its left.
  for (const auto &s : cut.segments) add(s[0], s[1]), add(s[1], s[0]);
  const std::size_t n = cut.uv.size();
  std::vector<std::vector<std::int32_t>> outgoing(n);
  for (std::size_t e = 0; e < edges.size(); ++e)
    outgoing[static_cast<std::size_t>(edges[e].from)].push_back(static_cast<std::int32_t>(e));
  const double twoPi = 2 * 3.141592653589793;
  std::vector<std::int32_t> face;
  for (std::size_t start = 0; start < edges.size(); ++start) {
    if (edges[start].used) continue;
    face.clear();
    std::size_t e = start;
    while (!edges[e].used) {
      edges[e].used = true;
      face.push_back(edges[e].from);
      // A face with more entries than there are points must have repeated one, so the walk stops
      // here.
      if (face.size() > n) return false;
      // The next side of the face on the left: the first edge clockwise from the way back.
      const std::int32_t v = edges[e].to;
      const double back = std::atan2(cut.uv[static_cast<std::size_t>(edges[e].from)][1] - cut.uv[static_cast<std::size_t>(v)][1],
                                     cut.uv[static_cast<std::size_t>(edges[e].from)][0] - cut.uv[static_cast<std::size_t>(v)][0]);
      double best = 1e300;
      std::int32_t next = -1;
      for (std::int32_t f : outgoing[static_cast<std::size_t>(v)]) {
        // Clockwise angle from the way back, shifted to stay positive. Arriving eastward, back is
        // pi; a way north gives pi/2 and one straight on gives pi, so north, the left turn, is
        // taken.
        double d = std::fmod(back - edges[static_cast<std::size_t>(f)].angle + 2 * twoPi, twoPi);
        // At the loose end of a line this is the only way on. The resulting face repeats a point
        // or has no area, and is refused below.
        if (edges[static_cast<std::size_t>(f)].to == edges[e].from) d = twoPi;  // going back: last resort
        if (d <= 0) d += twoPi;
        if (d < best) best = d, next = f;
      }
      if (next < 0) return false;
      e = static_cast<std::size_t>(next);
    }
    // The walk has to close on the half-edge it began with; running into any other used one means
    // the faces do not separate properly.
    if (e != start) return false;
    // A face touching itself or turning clockwise (a line closed inside) is not a simple contour.
    std::vector<std::int32_t> sorted = face;
    std::sort(sorted.data(), sorted.data() + sorted.size());
    if (std::adjacent_find(sorted.data(), sorted.data() + sorted.size()) != sorted.data() + sorted.size()) return false;
    double area = 0;
    for (std::size_t i = 0; i < face.size(); ++i) {
      const auto &p = cut.uv[static_cast<std::size_t>(face[i])], &q = cut.uv[static_cast<std::size_t>(face[(i + 1) % face.size()])];
      area += p[0] * q[1] - p[1] * q[0];
    }
    // Twice the signed area, positive for a counter-clockwise face.
    if (!(area > 0)) return false;
    if (!mesh_face(cut, face, out)) return false;
  }
  return true;
}
