// The box hierarchy of the layers' collision test: what a query returns
// against brute force over the boxes, and that leaving out boxes off the
// query's planes never drops a triangle that meets it (fans meeting in one
// point, touching and coplanar triangles, slivers).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "hybrid/kernel/geometry/hyb_predicates.h"
#include "hybrid/kernel/grid/hyb_box_tree.h"

namespace {

struct Triangles {
  std::vector<double> corners;  // 9 a triangle
  std::vector<double> boxes;    // 6 a triangle

  void add(const double *p) {
    corners.insert(corners.end(), p, p + 9);
    double b[6];
    for (int a = 0; a < 3; ++a) {
      b[a] = std::min({p[a], p[3 + a], p[6 + a]});
      b[3 + a] = std::max({p[a], p[3 + a], p[6 + a]});
    }
    boxes.insert(boxes.end(), b, b + 6);
  }
  int count() const { return static_cast<int>(boxes.size() / 6); }
};

hyb_box_query query_of(const double *t, bool planes) {
  hyb_box_query q{};
  for (int a = 0; a < 3; ++a) {
    q.lo[a] = std::min({t[a], t[3 + a], t[6 + a]});
    q.hi[a] = std::max({t[a], t[3 + a], t[6 + a]});
  }
  if (planes) hyb_box_query_add_plane(&q, t, t + 3, t + 6);
  return q;
}

std::vector<int> sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A fan of n slivers round the origin in z = 0 (the cap of a cylinder),
// random triangles and slivers in the unit cube.
Triangles mixed_set(std::mt19937 &rng, int fan, int scattered) {
  Triangles s;
  for (int i = 0; i < fan; ++i) {
    const double a = 2 * M_PI * i / fan, b = 2 * M_PI * (i + 1) / fan;
    const double p[9] = {0, 0, 0, std::cos(a), std::sin(a), 0, std::cos(b), std::sin(b), 0};
    s.add(p);
  }
  std::uniform_real_distribution<double> u(-1, 1), small(-0.02, 0.02);
  for (int i = 0; i < scattered; ++i) {
    double p[9];
    for (int a = 0; a < 3; ++a) p[a] = u(rng);
    for (int a = 0; a < 3; ++a) p[3 + a] = p[a] + (i % 3 == 0 ? u(rng) : small(rng));
    for (int a = 0; a < 3; ++a) p[6 + a] = p[a] + small(rng);
    s.add(p);
  }
  return s;
}

TEST(HybBoxTree, BoxQueriesReturnExactlyTheOverlappingBoxesOnce) {
  std::mt19937 rng(7);
  const Triangles s = mixed_set(rng, 120, 800);
  hyb_box_tree tree;
  hyb_box_tree_build(&tree, s.boxes.data(), s.count());
  std::uniform_real_distribution<double> u(-1.2, 1.2), w(0, 0.6);
  std::vector<int> found;
  for (int trial = 0; trial < 300; ++trial) {
    hyb_box_query q{};
    for (int a = 0; a < 3; ++a) q.lo[a] = u(rng), q.hi[a] = q.lo[a] + (trial % 10 == 0 ? 0.0 : w(rng));
    hyb_box_tree_query(&tree, &q, &found);
    std::vector<int> expected;
    for (int i = 0; i < s.count(); ++i) {
      const double *b = s.boxes.data() + 6 * i;
      bool meets = true;
      for (int a = 0; a < 3; ++a) meets = meets && !(b[3 + a] < q.lo[a] || q.hi[a] < b[a]);
      if (meets) expected.push_back(i);
    }
    ASSERT_EQ(sorted(found), expected) << "trial " << trial;
  }
}

TEST(HybBoxTree, PlanesNeverLeaveOutATriangleThatMeetsTheQuery) {
  std::mt19937 rng(11);
  const Triangles s = mixed_set(rng, 360, 600);
  hyb_box_tree tree;
  hyb_box_tree_build(&tree, s.boxes.data(), s.count());
  std::uniform_real_distribution<double> u(-1, 1), tilt(-1e-3, 1e-3);
  std::vector<int> found;
  long meeting = 0, left_out_by_planes = 0;
  for (int trial = 0; trial < 600; ++trial) {
    double t[9];
    if (trial % 3 == 0) {
      // A fan sliver lifted off its cap, or lying in it, or barely tilted.
      const int i = trial % 360;
      for (int m = 0; m < 9; ++m) t[m] = s.corners[9 * i + m];
      const double lift = trial % 2 == 0 ? 0.0 : 1e-4;
      t[2] += lift, t[5] += lift + tilt(rng), t[8] += lift;
    } else if (trial % 3 == 1) {
      // Through the fan's centre, across the cap.
      const double a = u(rng) * M_PI;
      const double p[9] = {-std::cos(a), -std::sin(a), tilt(rng), std::cos(a), std::sin(a), tilt(rng), 0, 0, 0.5};
      std::copy(p, p + 9, t);
    } else {
      for (double &x : t) x = u(rng);
    }
    const hyb_box_query boxes_only = query_of(t, false), with_plane = query_of(t, true);
    hyb_box_tree_query(&tree, &with_plane, &found);
    const std::set<int> kept(found.begin(), found.end());
    ASSERT_EQ(kept.size(), found.size());
    hyb_box_tree_query(&tree, &boxes_only, &found);
    left_out_by_planes += static_cast<long>(found.size() - kept.size());
    for (int i = 0; i < s.count(); ++i) {
      hyb_intersection hit;
      if (hyb_triangle_triangle_intersection(&hit, s.corners.data() + 9 * i, t) == 0) continue;
      ++meeting;
      EXPECT_TRUE(kept.count(i)) << "trial " << trial << " triangle " << i;
    }
  }
  EXPECT_GT(meeting, 1000);
  // The planes do leave out boxes (a lifted fan sliver's box meets its
  // whole quarter of the cap, its plane none of it).
  EXPECT_GT(left_out_by_planes, 10000);
}

TEST(HybBoxTree, EmptyAndSingleSets) {
  hyb_box_tree tree;
  hyb_box_tree_build(&tree, nullptr, 0);
  hyb_box_query q{};
  q.hi[0] = q.hi[1] = q.hi[2] = 1;
  std::vector<int> found{5};
  hyb_box_tree_query(&tree, &q, &found);
  EXPECT_TRUE(found.empty());
  const double one[6] = {1, 1, 1, 2, 2, 2};  // touches the query at a corner
  hyb_box_tree_build(&tree, one, 1);
  hyb_box_tree_query(&tree, &q, &found);
  EXPECT_EQ(found, std::vector<int>{0});
}

}  // namespace
