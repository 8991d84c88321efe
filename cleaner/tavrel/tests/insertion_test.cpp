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
#include "cleaner/tavrel/tests/kernel_fixture.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;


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

TEST_F(KernelInsertion, LocationInAHandMadeTable) {
  // t1 = (1, 2, 3), t2 = (3, 2, 4) over a square of side 10; point 5 moves.
  print_to_stdout();
  struct row {
    double x, y;
    word start, code, found;
  } rows[] = {
      {2, 3, 1, 0, 1},            // inside the start
      {3, 1e-5 / 10 * 1.5, 1, 3, 1},  // just inside side 3 (1-2), far from the others
      {7, 7, 1, 0, 2},            // walked across 2-3
      {30, 30, 1, -1, -7},        // outside: found unchanged
  };
  for (const row &r : rows) {
    hand h({0, 0, 10, 0, 0, 10, 10, 10, r.x, r.y}, {1, 2, 3, 3, 2, 4}, 4, false);
    word found = -7, code = 99;
    qv_test::StdoutCapture out;
    tridep(h.T, 5, r.start, found, code, 0);
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(code, r.code) << r.x << " " << r.y;
    EXPECT_EQ(found, r.found) << r.x << " " << r.y;
  }
  // 1e-5 in orientation value off side 2 (3-1, x = 0) of the start: code 2.
  {
    hand h({0, 0, 10, 0, 0, 10, 10, 10, 1e-5 / 10, 4}, {1, 2, 3, 3, 2, 4}, 4, false);
    word found = 0, code = 0;
    tridep(h.T, 5, 1, found, code, 0);
    EXPECT_EQ(code, 2);
  }
  // On vertex 2: code -2, error code 3 and the error point; printing on
  // gives the coincidence line, the point's line and one per corner.
  for (word print : {0, 1}) {
    hand h({0, 0, 10, 0, 0, 10, 10, 10, 10, 0}, {1, 2, 3, 3, 2, 4}, 4, false);
    pm_set_error_code(0);
    word found = 0, code = 0;
    qv_test::StdoutCapture out;
    tridep(h.T, 5, 1, found, code, print);
    std::string text = out.finish();
    EXPECT_EQ(code, -2);
    EXPECT_EQ(cln_pm_get_error_code(), 3);
    double point[3];
    pm_get_error_point(point);
    EXPECT_EQ(point[0], 10.0);
    EXPECT_EQ(point[1], 0.0);
    EXPECT_EQ(point[2], 0.0);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), print == 0 ? 0 : 5) << text;
    if (print != 0) {
      EXPECT_NE(text.find(" %% TRIDEP : POINTS CONFONDUS ENTRE      5 ET "), std::string::npos);
    }
  }
  // No walk (start 0): the scan answers with the lowest triangle holding
  // the point, code 0, even on the side both share.
  {
    hand h({0, 0, 10, 0, 0, 10, 10, 10, 5, 5}, {1, 2, 3, 3, 2, 4}, 4, false);
    word found = 0, code = 9;
    tridep(h.T, 5, 0, found, code, 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(found, 1);
  }
  // A triangle outside the domain (first entry negative) is found too.
  hand out({0, 0, 10, 0, 0, 10, 10, 10, 2, 3}, {-1, 2, 3, 3, 2, 4}, 4, false);
  word found = 0, code = 9;
  tridep(out.T, 5, 2, found, code, 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(found, 1);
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
    if (i % 10 == 0 || i == more - 1) {
      ASSERT_EQ(check(f, imposed), "") << "after point " << i;
    }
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
  EXPECT_EQ(std::vector<word>(edges.begin(), edges.begin() + 4), (std::vector<word>{3, 7, 4, 5}));
  std::size_t first = text.find("%% TRIH00 : DEUX FOIS LA MEME ARETE IMPOSEE :");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("%% TRIH00 : DEUX FOIS LA MEME ARETE IMPOSEE :", first + 1), std::string::npos);
  EXPECT_EQ(pm_edge_hash_find_checked(records.data(), nullptr, heads.data(), 40, 7, 3), 1);
  EXPECT_EQ(pm_edge_hash_find_checked(records.data(), nullptr, heads.data(), 40, 5, 4), 2);
  // Unchecked: the same records; a sum beyond the head table is refused only by the checked form.
  const word pair[2] = {3, 7};
  EXPECT_EQ(pm_edge_hash_find(records.data(), nullptr, heads.data(), nullptr, pair), 1);
  EXPECT_EQ(pm_edge_hash_find_checked(records.data(), nullptr, heads.data(), 9, 7, 3), 0);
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
