// The Delaunay kernel on its own: the walk, insertion, the imposed-edge
// hash, swaps and edge forcing, every step checked by the test's own
// checker (orientation, reciprocal neighbours, imposed edges present,
// every other edge locally Delaunay).

#include <cmath>
#include <algorithm>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/insertion.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

// A triangulation of the box round the square [0, 1]^2 over vectors.
struct kernel_fixture {
  std::vector<double> uv, cen, ray;
  std::vector<word> tri, voi, mark, where, cavity, rim, heads, records;
  pm_triangulation T;

  explicit kernel_fixture(word points) {
    word np = points + 12, nt = 2 * np + 5;
    uv.assign(static_cast<std::size_t>(2 * np), 0.0);
    cen.assign(static_cast<std::size_t>(2 * nt), 0.0);
    ray.assign(static_cast<std::size_t>(nt), 0.0);
    tri.assign(static_cast<std::size_t>(3 * nt), 0);
    voi.assign(static_cast<std::size_t>(3 * nt), 0);
    mark.assign(static_cast<std::size_t>(nt), 0);
    where.assign(static_cast<std::size_t>(np), 0);
    cavity.assign(kCavityCapacity, 0);
    rim.assign(3 * kCavityCapacity, 0);
    T.uv = uv.data();
    T.npmax = np;
    T.tri = tri.data();
    T.voi = voi.data();
    T.ntmax = nt;
    T.cen = cen.data();
    T.ray = ray.data();
    T.mark = mark.data();
    T.where = where.data();
    T.cavity = cavity.data();
    T.rim = rim.data();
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
    const double *s = pm_state().scale_2d;
    word ip = ++T.np;
    uv[static_cast<std::size_t>(2 * (ip - 1))] = x * s[4] + s[5];
    uv[static_cast<std::size_t>(2 * (ip - 1) + 1)] = y * s[6] + s[7];
    return ip;
  }
  void impose(std::vector<word> edges) {
    heads.assign(static_cast<std::size_t>(2 * T.npmax + 8), 0);
    records.assign(edges.size() + 2, 0);
    word na = static_cast<word>(edges.size() / 2);
    trih00(T.npmax, na, edges.data(), heads.data(), records.data());
    T.hash_heads = heads.data();
    T.hash_records = records.data();
    T.hash_head_count = 2 * T.npmax + 8;
    T.hash_record_count = na;
  }
  const double *P(word p) const { return uv.data() + 2 * (p - 1); }
  const word *V(word t) const { return tri.data() + 3 * (t - 1); }
};

double orient(const double *a, const double *b, const double *c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

bool has_edge(const kernel_fixture &f, word a, word b) {
  for (word t = 1; t <= f.T.nt; ++t) {
    const word *v = f.V(t);
    if (v[0] <= 0) continue;
    for (int k = 0; k < 3; ++k)
      if ((v[k] == a && v[(k + 1) % 3] == b) || (v[k] == b && v[(k + 1) % 3] == a)) return true;
  }
  return false;
}

// The checker: "" or the first fault.
std::string check(const kernel_fixture &f, const std::vector<word> &imposed) {
  const pm_triangulation &T = f.T;
  for (word t = 1; t <= T.nt; ++t) {
    const word *v = f.V(t);
    if (v[0] <= 0) continue;
    if (!(orient(f.P(v[0]), f.P(v[1]), f.P(v[2])) > 0)) return "triangle " + std::to_string(t) + " not counter-clockwise";
    for (int k = 0; k < 3; ++k) {
      word n = f.voi[static_cast<std::size_t>(3 * (t - 1) + k)];
      word a = v[(k + 1) % 3], b = v[(k + 2) % 3];
      if (n == 0) continue;
      const word *w = f.V(n);
      int back = -1;
      for (int j = 0; j < 3; ++j)
        if (w[(j + 1) % 3] == b && w[(j + 2) % 3] == a) back = j;
      if (back < 0 || f.voi[static_cast<std::size_t>(3 * (n - 1) + back)] != t) return "neighbours not reciprocal at " + std::to_string(t);
      if (pm_edge_is_imposed(T, a, b) != 0) continue;
      // Locally Delaunay: the apex across stays out of the circle, up to a
      // relative margin (the scaled plane's corners are nearly cocircular).
      const double *A = f.P(v[0]), *B = f.P(v[1]), *C = f.P(v[2]), *D = f.P(w[back]);
      double bx = B[0] - A[0], by = B[1] - A[1], cx = C[0] - A[0], cy = C[1] - A[1];
      double d = 2 * (bx * cy - by * cx);
      double ux = (cy * (bx * bx + by * by) - by * (cx * cx + cy * cy)) / d;
      double uy = (bx * (cx * cx + cy * cy) - cx * (bx * bx + by * by)) / d;
      double r2 = ux * ux + uy * uy;
      double dx = D[0] - A[0] - ux, dy = D[1] - A[1] - uy;
      if (dx * dx + dy * dy < r2 * (1 - 1e-6)) return "edge " + std::to_string(a) + "-" + std::to_string(b) + " not Delaunay";
    }
  }
  std::vector<std::pair<word, word>> wanted;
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

using KernelInsertion = Tavrel;

TEST_F(KernelInsertion, LocationCodes) {
  kernel_fixture f(8);
  word a = f.add(0.2, 0.2), b = f.add(0.8, 0.2), c = f.add(0.5, 0.8);
  for (word p : {a, b, c}) {
    word done = 0;
    trian2(f.T, p, 1, done, 0);
    ASSERT_EQ(done, 1);
  }
  struct row {
    double x, y;
    word code;
  } rows[] = {{0.5, 0.4, 0}, {0.5, 0.2, -9}, {0.2, 0.2, -2}, {0.5, 0.5, 0}};
  for (const row &r : rows) {
    word ip = f.add(r.x, r.y), found = -7, code = 99;
    tridep(f.T, ip, f.T.nt, found, code, 0);
    if (r.code == -9) {
      // On the side (a, b): the code names the vertex across it.
      ASSERT_GE(code, 1);
      const word *v = f.V(found);
      word opposite = v[code - 1];
      EXPECT_NE(opposite, a);
      EXPECT_NE(opposite, b);
    } else {
      EXPECT_EQ(code, r.code) << r.x << " " << r.y;
    }
    if (r.code == -2) {
      EXPECT_EQ(cln_pm_get_error_code(), 3);
      double point[3];
      pm_get_error_point(point);
      EXPECT_EQ(point[0], f.P(a)[0]);
      EXPECT_EQ(point[2], 0.0);
    }
    --f.T.np;
  }
  // Far outside the box: not found, found left alone.
  word ip = f.add(40.0, 40.0), found = -7, code = 0;
  tridep(f.T, ip, 1, found, code, 0);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(found, -7);
  // A coincident point is refused and the triangulation stays.
  word twin = f.add(0.8, 0.2), done = 1;
  word nt = f.T.nt;
  trian2(f.T, twin, 1, done, 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(nt, f.T.nt);
  EXPECT_EQ(check(f, {}), "");
}

TEST_F(KernelInsertion, OneTriangleCavityAppendsTwo) {
  kernel_fixture f(4);
  word nt = f.T.nt;
  word ip = f.add(0.5, 0.5), done = 0;
  trian2(f.T, ip, 1, done, 0);
  ASSERT_EQ(done, 1);
  EXPECT_EQ(f.T.nt, nt + 2);
  EXPECT_EQ(f.T.last_new, nt + 2);
  EXPECT_EQ(check(f, {}), "");
}

TEST_F(KernelInsertion, RandomPointsKeepImposedEdgesAndDelaunay) {
  const word first = 10000, more = 1000;
  kernel_fixture f(first + more);
  std::mt19937_64 rng(1234);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (word i = 0; i < first; ++i) {
    word ip = f.add(unit(rng), unit(rng)), done = 0;
    trian2(f.T, ip, f.T.last_new > 0 ? f.T.last_new : 1, done, 0);
    ASSERT_EQ(done, 1) << i;
  }
  ASSERT_EQ(check(f, {}), "");
  // 100 edges present now become imposed.
  std::vector<word> imposed;
  for (word t = 1; imposed.size() < 200 && t <= f.T.nt; t += 37) {
    const word *v = f.V(t);
    if (v[0] > 12 && v[1] > 12) imposed.insert(imposed.end(), {v[0], v[1]});
  }
  ASSERT_EQ(imposed.size(), 200u);
  f.impose(imposed);
  for (word i = 0; i < more; ++i) {
    word ip = f.add(unit(rng), unit(rng)), done = 0;
    trian2(f.T, ip, f.T.last_new, done, 0);
    if (done == 0) {
      --f.T.np;  // on an imposed edge: refused, nothing changed
      continue;
    }
    // The whole check every tenth insertion keeps the run short.
    if (i % 10 == 0 || i == more - 1) ASSERT_EQ(check(f, imposed), "") << "after point " << i;
  }
  swat2d(f.T);
  EXPECT_EQ(check(f, imposed), "");
}

TEST_F(KernelInsertion, ImposedHashDropsRepeats) {
  print_to_stdout();
  std::vector<word> edges = {3, 7, 7, 3, 3, 7, 4, 5};
  std::vector<word> heads(40), records(8);
  word na = 4;
  qv_test::StdoutCapture out;
  trih00(16, na, edges.data(), heads.data(), records.data());
  std::string text = out.finish();
  EXPECT_EQ(na, 2);
  std::size_t first = text.find("%% TRIH00 : DEUX FOIS LA MEME ARETE IMPOSEE :");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("%% TRIH00 : DEUX FOIS LA MEME ARETE IMPOSEE :", first + 1), std::string::npos);
  EXPECT_EQ(pm_edge_hash_find_checked(records.data(), nullptr, heads.data(), 40, 7, 3), 1);
  EXPECT_EQ(pm_edge_hash_find_checked(records.data(), nullptr, heads.data(), 40, 5, 4), 2);
}

TEST_F(KernelInsertion, ForcedEdgeAcrossManyTrianglesSurvivesSwaps) {
  kernel_fixture f(3000);
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> unit(0.05, 0.95);
  word a = f.add(0.01, 0.013), b = f.add(0.99, 0.987);
  for (word p : {a, b}) {
    word done = 0;
    trian2(f.T, p, 1, done, 0);
  }
  for (int i = 0; i < 3000 - 2; ++i) {
    word ip = f.add(unit(rng), unit(rng)), done = 0;
    trian2(f.T, ip, f.T.last_new, done, 0);
    ASSERT_EQ(done, 1);
  }
  ASSERT_FALSE(has_edge(f, a, b));
  // The segment crosses many sides.
  int crossed = 0;
  for (word t = 1; t <= f.T.nt; ++t) {
    const word *v = f.V(t);
    for (int k = 0; k < 3; ++k) {
      const double *x = f.P(v[k]), *y = f.P(v[(k + 1) % 3]);
      if (v[k] < v[(k + 1) % 3] && orient(f.P(a), f.P(b), x) * orient(f.P(a), f.P(b), y) < 0 &&
          orient(x, y, f.P(a)) * orient(x, y, f.P(b)) < 0)
        ++crossed;
    }
  }
  EXPECT_GT(crossed, 50);
  EXPECT_EQ(pm_force_edge_by_swaps(f.T, a, b), 0);
  EXPECT_TRUE(has_edge(f, a, b));
  f.impose({a, b});
  swat2d(f.T);
  EXPECT_EQ(check(f, {a, b}), "");
}

}  // namespace
}  // namespace tavrel_test
