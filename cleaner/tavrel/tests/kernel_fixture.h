/*
 * Gives mesh tests two ways to hold a pm_triangulation whose arrays live in vectors: one grown
 * point by point from a box, one built from a triangle list written by hand. In both, T works
 * through raw pointers into those vectors, so the checkers, which read the vectors, see what the
 * kernel last wrote. With the grown one, a test stores a point with add, inserts it through the
 * kernel, may impose edges, and then asks check for the first fault. Points and triangles are
 * numbered from 1, and a triangle whose first vertex is not positive counts as dead and is
 * skipped.
 */
#ifndef QV_CLEANER_TAVREL_TESTS_KERNEL_FIXTURE_H
#define QV_CLEANER_TAVREL_TESTS_KERNEL_FIXTURE_H

// A Delaunay kernel triangulation over vectors for the kernel tests, and
// the tests' own checker (orientation, reciprocal neighbours, imposed
// edges present, every other edge locally Delaunay).

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/tavrel/srcMesh/insertion.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/tables.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {

using namespace tavrel;

// A triangulation of the box round the square [0, 1]^2 over vectors.
struct kernel_fixture {
  // T keeps raw pointers into these vectors, so they must not be resized after construction, and a
  // copied fixture would still point at the arrays of its source.
  std::vector<double> uv, cen, ray;
  std::vector<word> tri, voi, mark, heads, records;
  pm_triangulation T;

  explicit kernel_fixture(word points) {
    // The 12 extra points are the 4 corners and 8 side points, which leaves `points` for add. With
    // points = 8, np is 20 and nt is 45; a plane triangulation of np points has fewer than 2 * np
    // triangles, so a few slots stay spare.
    word np = points + 12, nt = 2 * np + 5;
    uv.assign(static_cast<std::size_t>(2 * np), 0.0);
    cen.assign(static_cast<std::size_t>(2 * nt), 0.0);
    ray.assign(static_cast<std::size_t>(nt), 0.0);
    tri.assign(static_cast<std::size_t>(3 * nt), 0);
    voi.assign(static_cast<std::size_t>(3 * nt), 0);
    mark.assign(static_cast<std::size_t>(nt), 0);
    T.uv = uv.data();
    T.npmax = np;
    T.tri = tri.data();
    T.voi = voi.data();
    T.ntmax = nt;
    T.cen = cen.data();
    T.ray = ray.data();
    T.mark = mark.data();
    // Corners 1 to 4 of the box, then the 8 side points, inserted.
    T.np = 4;
    uv[8] = 0.5;
    uv[9] = 0.5;
    double centre[2] = {0.5, 0.5};
    pm_box_triangulation(T.np, T.nt, T.uv, T.tri, T.voi, T.cen, T.ray, centre, 2.0, 0.5);
    for (word k = 5; k <= 12; ++k) {
      // Side points came after the 4 corners: move them to 5..12.
      (void)k;
    }
    for (word k = 5; k <= T.np; ++k) {
      word done = 0;
      trian2(T, k, T.nt, done, 0);
    }
  }
  // Adds a point in the unit square's coordinates (scaled like the box).
  word add(double x, double y) {
    // Only stores the coordinates and takes the next number: the mesh is unchanged until the
    // caller inserts the returned point. Point 13 goes to uv[24] and uv[25]. Call it at most
    // `points` times, as uv ends at npmax.
    const double *s = pm_state().scale_2d;
    word ip = ++T.np;
    uv[static_cast<std::size_t>(2 * (ip - 1))] = x * s[4] + s[5];
    uv[static_cast<std::size_t>(2 * (ip - 1) + 1)] = y * s[6] + s[7];
    return ip;
  }
  // Takes a flat list, two words an edge: {5, 9, 9, 7} is 2 edges and gives 6 record words. The
  // tables are rebuilt from zero, so a second call replaces the first set of edges.
  void impose(std::vector<word> edges) {
    heads.assign(static_cast<std::size_t>(2 * T.npmax + 8), 0);
    records.assign(edges.size() + 2, 0);
    word na = static_cast<word>(edges.size() / 2);
    trih00(T.npmax, na, edges.data(), heads.data(), records.data());
    T.hash_heads = heads.data();
    T.hash_records = records.data();
    // Must equal the length given to heads above.
    T.hash_head_count = 2 * T.npmax + 8;
    T.hash_record_count = na;
  }
  const double *P(word p) const { return uv.data() + 2 * (p - 1); }
  const word *V(word t) const { return tri.data() + 3 * (t - 1); }
};

// Twice the signed area, positive when a, b, c turn counter-clockwise: (0,0), (1,0), (0,1) gives
// 1, and swapping the last two gives -1.
inline double orient(const double *a, const double *b, const double *c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Scans the live triangles for the side in either direction, so the order of a and b does not
// matter.
inline bool has_edge(const kernel_fixture &f, word a, word b) {
  for (word t = 1; t <= f.T.nt; ++t) {
    const word *v = f.V(t);
    if (v[0] <= 0) continue;
    for (int k = 0; k < 3; ++k)
      if ((v[k] == a && v[(k + 1) % 3] == b) || (v[k] == b && v[(k + 1) % 3] == a)) return true;
  }
  return false;
}

// The checker: "" or the first fault.
inline std::string check(const kernel_fixture &f, const std::vector<word> &imposed) {
  const pm_triangulation &T = f.T;
  for (word t = 1; t <= T.nt; ++t) {
    const word *v = f.V(t);
    if (v[0] <= 0) continue;
    // Written as a negated > so that a NaN coordinate fails too, along with a flat triangle of
    // area 0.
    if (!(orient(f.P(v[0]), f.P(v[1]), f.P(v[2])) > 0)) return "triangle " + std::to_string(t) + " not counter-clockwise";
    for (int k = 0; k < 3; ++k) {
      // Slot k holds the neighbour across the side facing vertex k: for v = (1, 2, 3), slot 0
      // belongs to side 2-3. A 0 marks the outer border.
      word n = f.voi[static_cast<std::size_t>(3 * (t - 1) + k)];
      word a = v[(k + 1) % 3], b = v[(k + 2) % 3];
      if (n == 0) continue;
      const word *w = f.V(n);
      int back = -1;
      // Two counter-clockwise triangles walk their shared side in opposite directions, so the
      // neighbour must show b, then a. The slot found also names the vertex facing that side,
      // which becomes D below.
      for (int j = 0; j < 3; ++j)
        if (w[(j + 1) % 3] == b && w[(j + 2) % 3] == a) back = j;
      if (back < 0 || f.voi[static_cast<std::size_t>(3 * (n - 1) + back)] != t) return "neighbours not reciprocal at " + std::to_string(t);
      // This exemption asks T's own table, while the presence test at the end uses the `imposed`
      // argument; pass the same edges to both.
      if (pm_edge_is_imposed(T, a, b) != 0) continue;
      // Locally Delaunay: the apex across stays out of the circle, up to a
      // relative margin (the scaled plane's corners are nearly cocircular).
      const double *A = f.P(v[0]), *B = f.P(v[1]), *C = f.P(v[2]), *D = f.P(w[back]);
      double bx = B[0] - A[0], by = B[1] - A[1], cx = C[0] - A[0], cy = C[1] - A[1];
      // This is twice the orient value already found positive, so the divisions below have a
      // nonzero divisor.
      double d = 2 * (bx * cy - by * cx);
      // The centre is taken relative to A. For (0,0), (1,0), (0,1) it is (0.5, 0.5) with r2 = 0.5:
      // an apex at (1,1) is exactly on the circle and passes, one at (0.9,0.9) gives 0.32 and
      // fails.
      double ux = (cy * (bx * bx + by * by) - by * (cx * cx + cy * cy)) / d;
      double uy = (bx * (cx * cx + cy * cy) - cx * (bx * bx + by * by)) / d;
      double r2 = ux * ux + uy * uy;
      double dx = D[0] - A[0] - ux, dy = D[1] - A[1] - uy;
      if (dx * dx + dy * dy < r2 * (1 - 1e-6)) return "edge " + std::to_string(a) + "-" + std::to_string(b) + " not Delaunay";
    }
  }
  std::vector<std::pair<word, word>> wanted;
  // Smaller end first, so 7-3 and 3-7 compare equal. List each edge once: the search below marks
  // only the first of equal entries.
  for (std::size_t e = 0; e + 1 < imposed.size(); e += 2)
    wanted.push_back({std::min(imposed[e], imposed[e + 1]), std::max(imposed[e], imposed[e + 1])});
  std::sort(wanted.begin(), wanted.end());
  std::vector<char> seen(wanted.size(), 0);
  for (word t = 1; t <= T.nt; ++t) {
    const word *v = f.V(t);
    for (int k = 0; v[0] > 0 && k < 3; ++k) {
      std::pair<word, word> side{std::min(v[k], v[(k + 1) % 3]), std::max(v[k], v[(k + 1) % 3])};
      auto at = std::lower_bound(wanted.begin(), wanted.end(), side);
      if (at != wanted.end() && *at == side) seen[static_cast<std::size_t>(at - wanted.begin())] = 1;
    }
  }
  for (char s : seen)
    if (!s) return "imposed edge lost";
  return "";
}

// A hand-made triangulation with room for `room` triangles; circles in
// the plane (2 reals) or, with xyz, in space (3 reals).
struct hand {
  std::vector<double> uv, xyz, cen, ray;
  std::vector<word> tri, voi, mark;
  pm_triangulation T;
  // `room` must be at least the number of triangles given, since tri is resized to it; the surplus
  // slots are zero and so count as dead.
  hand(std::vector<double> points, std::vector<word> triangles, word room, bool space) : uv(std::move(points)) {
    word np = static_cast<word>(uv.size() / 2), nt = static_cast<word>(triangles.size() / 3);
    tri = triangles;
    tri.resize(static_cast<std::size_t>(3 * room), 0);
    voi.assign(static_cast<std::size_t>(3 * room), 0);
    std::vector<word> heads(static_cast<std::size_t>(3 * np + 1)), links(static_cast<std::size_t>(3 * nt));
    tabvoi(nt, tri.data(), 3 * np + 1, heads.data(), links.data(), voi.data());
    // Sized for 3 reals a triangle, so the same array serves both kinds of circle.
    cen.assign(static_cast<std::size_t>(3 * room), 0.0);
    ray.assign(static_cast<std::size_t>(room), 0.0);
    mark.assign(static_cast<std::size_t>(room), 0);
    for (word p = 0; p < np; ++p) xyz.insert(xyz.end(), {uv[2 * p], uv[2 * p + 1], 0.0});
    T.uv = uv.data();
    T.np = T.npmax = np;
    T.tri = tri.data();
    T.voi = voi.data();
    T.nt = nt;
    T.ntmax = room;
    T.cen = cen.data();
    T.ray = ray.data();
    T.mark = mark.data();
    // circle reads this pointer to choose between plane and space, so it must be set before the
    // loop below. The space points are the plane ones with z = 0.
    if (space) T.xyz = xyz.data();
    for (word t = 1; t <= nt; ++t)
      if (tri[static_cast<std::size_t>(3 * (t - 1))] > 0) circle(t);
  }
  // Works from the present vertices of t, so call it again after changing them. Centres are 3
  // reals apart in space and 2 in the plane.
  void circle(word t) {
    if (T.xyz != nullptr) pm_circumcenter_3d(T.xyz, tri.data() + 3 * (t - 1), T.cen + 3 * (t - 1), T.ray[t - 1]);
    else pm_circumcenter_2d(T.uv, tri.data() + 3 * (t - 1), T.cen + 2 * (t - 1), T.ray[t - 1]);
  }
  bool uses(word p) const {
    for (word t = 1; t <= T.nt; ++t)
      if (tri[static_cast<std::size_t>(3 * (t - 1))] > 0)
        for (int k = 0; k < 3; ++k)
          if (tri[static_cast<std::size_t>(3 * (t - 1) + k)] == p) return true;
    return false;
  }
};

// "" when every live triangle turns counter-clockwise in the plane and
// every neighbour names it back across the same side.
inline std::string check_links(const hand &h) {
  // Makes no Delaunay test, so a hand-made mesh may break that rule and still pass. Negative
  // neighbours are skipped like 0.
  for (word t = 1; t <= h.T.nt; ++t) {
    const word *v = h.tri.data() + 3 * (t - 1);
    if (v[0] <= 0) continue;
    if (!(orient(h.uv.data() + 2 * (v[0] - 1), h.uv.data() + 2 * (v[1] - 1), h.uv.data() + 2 * (v[2] - 1)) > 0))
      return "triangle " + std::to_string(t) + " turned";
    for (int k = 0; k < 3; ++k) {
      word n = h.voi[static_cast<std::size_t>(3 * (t - 1) + k)];
      if (n <= 0) continue;
      const word *w = h.tri.data() + 3 * (n - 1);
      word a = v[(k + 1) % 3], b = v[(k + 2) % 3];
      bool back = false;
      // The way back must sit in the slot facing the shared side; naming t in another slot is not
      // enough.
      for (int j = 0; j < 3; ++j)
        back = back || (w[(j + 1) % 3] == b && w[(j + 2) % 3] == a && h.voi[static_cast<std::size_t>(3 * (n - 1) + j)] == t);
      if (!back) return "link " + std::to_string(t) + "-" + std::to_string(n) + " not returned";
    }
  }
  return "";
}

}  // namespace tavrel_test

#endif
