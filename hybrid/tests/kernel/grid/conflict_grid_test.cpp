// The layer conflict grid: cell sizing, splits and their refusal, clamped
// borders and walks, checked against brute-force overlaps of the faces'
// triangles with the query (a box, or the tested triangles).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <random>
#include <set>
#include <vector>

#include "common/predicates/robust_predicates.h"
#include "hybrid/kernel/geometry/hyb_predicates.h"
#include "hybrid/kernel/grid/hyb_conflict_grid.h"
#include "testing/alloc_hook.h"

namespace {

// A front of lone triangles, each given by its box corners.
struct BoxFront {
  std::vector<hyb_vertex_record> verts;
  std::vector<hyb_face_record> faces;
  hyb_front front{};

  void add(const float lo[3], const float hi[3]) {
    const int v = static_cast<int>(verts.size());
    hyb_vertex_record a{}, b{}, c{};
    a.x = lo[0], a.y = lo[1], a.z = lo[2];
    b.x = hi[0], b.y = hi[1], b.z = hi[2];
    c.x = lo[0], c.y = hi[1], c.z = lo[2];
    a.mark = b.mark = c.mark = 1;
    verts.insert(verts.end(), {a, b, c});
    hyb_face_record f{};
    f.v[kHybFaceKind] = 3;
    f.v[kHybFaceVertex] = v, f.v[kHybFaceVertex + 1] = v + 1, f.v[kHybFaceVertex + 2] = v + 2;
    f.v[kHybFaceVertex + 3] = -1;
    faces.push_back(f);
    sync();
  }
  void add_triangle(const float p[3][3]) {
    const int v = static_cast<int>(verts.size());
    for (int m = 0; m < 3; ++m) {
      hyb_vertex_record r{};
      r.x = p[m][0], r.y = p[m][1], r.z = p[m][2], r.mark = 1;
      verts.push_back(r);
    }
    hyb_face_record f{};
    f.v[kHybFaceKind] = 3;
    f.v[kHybFaceVertex] = v, f.v[kHybFaceVertex + 1] = v + 1, f.v[kHybFaceVertex + 2] = v + 2;
    f.v[kHybFaceVertex + 3] = -1;
    faces.push_back(f);
    sync();
  }
  void sync() {
    front.faces = faces.data(), front.verts = verts.data();
    front.nbface = front.nbtri = static_cast<int>(faces.size());
    front.nbvert = static_cast<int>(verts.size());
  }
};

std::set<int> walk(const hyb_conflict_grid *grid, const float box[6]) {
  hyb_conflict_walker w;
  hyb_conflict_walker_init(&w, grid);
  hyb_conflict_walker_start(&w, box);
  std::set<int> seen;
  int v;
  while (hyb_conflict_walker_next(&w, &v)) seen.insert(v);
  return seen;
}

// Whether lone-triangle face f meets the float box (x, y, z minimum, then
// maximum): what a box walk must find.
bool face_meets_box(const BoxFront &bf, int f, const float box[6]) {
  double t[9];
  for (int m = 0; m < 3; ++m) {
    const hyb_vertex_record &r = bf.verts[bf.faces[f].v[kHybFaceVertex + m]];
    t[3 * m] = r.x, t[3 * m + 1] = r.y, t[3 * m + 2] = r.z;
  }
  const double lo[3] = {box[0], box[1], box[2]}, hi[3] = {box[3], box[4], box[5]};
  return hyb_triangle_meets_box(t, lo, hi) != 0;
}

std::set<int> walk_shape(const hyb_conflict_grid *grid, const hyb_conflict_shape &shape) {
  hyb_conflict_walker w;
  hyb_conflict_walker_init(&w, grid);
  hyb_conflict_walker_start_shape(&w, &shape);
  std::set<int> seen;
  int v;
  while (hyb_conflict_walker_next(&w, &v)) seen.insert(v);
  return seen;
}

constexpr float kLo[3] = {0, 0, 0}, kHi[3] = {10, 10, 10};  // 10 x 10 x 10 unit cells at 1000

TEST(ConflictGridSizing, Table) {
  struct Case {
    float extent[3];
    unsigned target;
    unsigned n[3];
    unsigned l;
  } cases[] = {
      {{1000, 1000, 1}, 10000, {100, 100, 1}, 116},
      {{10, 10, 10}, 1000, {10, 10, 10}, 0},
      {{0, 0, 0}, 0, {1, 1, 1}, 0},  // an empty front's target counts as 1
  };
  for (const Case &c : cases) {
    unsigned n[3];
    EXPECT_EQ(hyb_conflict_cell_sizing(c.extent, c.target, n), c.l);
    EXPECT_EQ(n[0], c.n[0]);
    EXPECT_EQ(n[1], c.n[1]);
    EXPECT_EQ(n[2], c.n[2]);
  }
  // Flat and huge boxes end with a product within the target.
  const float flat[][3] = {{1e6f, 1e-30f, 0}, {1e30f, 1e-30f, 1e-30f}, {1e-38f, 1e-38f, 1e-38f}};
  for (const auto &e : flat)
    for (unsigned t : {0u, 1u, 10000u}) {
      unsigned n[3];
      hyb_conflict_cell_sizing(e, t, n);
      EXPECT_LE(static_cast<double>(n[0]) * n[1] * n[2], std::max(t, 1u));
      EXPECT_GE(std::min({n[0], n[1], n[2]}), 1u);
    }
}

TEST(ConflictGrid, SplitAtTheTwoHundredAndFirstValue) {
  BoxFront bf;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.02f, 0.93f);
  for (int f = 0; f < 201; ++f) {
    const float lo[3] = {u(rng), u(rng), u(rng)};
    const float hi[3] = {lo[0] + 0.03f, lo[1] + 0.03f, lo[2] + 0.03f};
    bf.add(lo, hi);
  }
  hyb_conflict_grid *grid = hyb_conflict_grid_new_box(&bf.front, kLo, kHi, 1000);
  ASSERT_NE(grid, nullptr);
  unsigned what = 0;
  for (int f = 0; f < 201; ++f) {
    float lo[3], hi[3];
    hyb_conflict_face_box(&bf.front, f, lo, hi);
    ASSERT_EQ(hyb_conflict_grid_insert(grid, 0, f, lo, hi, 0), 0);
    if (f == 199) {
      EXPECT_EQ(hyb_conflict_cell_kind(grid, 0, 0, 0, 0, &what), 1);
      EXPECT_EQ(what, 200u);
    }
  }
  EXPECT_EQ(hyb_conflict_cell_kind(grid, 0, 0, 0, 0, &what), 2);
  EXPECT_EQ(what, 1u);
  EXPECT_EQ(grid->nbnode, 2u);
  // Every value comes back from a walk over the split cell.
  const float box[6] = {0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f};
  std::set<int> all;
  for (int f = 0; f < 201; ++f) all.insert(f);
  const float cell[6] = {0, 0, 0, 0.999f, 0.999f, 0.999f};
  EXPECT_EQ(walk(grid, cell), all);
  // A smaller box finds at least the faces it overlaps.
  const std::set<int> part = walk(grid, box);
  for (int f = 0; f < 201; ++f)
    if (face_meets_box(bf, f, box)) {
      EXPECT_TRUE(part.count(f)) << f;
    }
  hyb_conflict_grid_free(grid);
}

// The same 201 faces with a bound on what splits may make: the split is
// refused, the cell keeps its faces and every one is still found.
TEST(ConflictGrid, SplitRefusedBeyondTheSplitBudget) {
  BoxFront bf;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.02f, 0.93f);
  for (int f = 0; f < 201; ++f) {
    const float lo[3] = {u(rng), u(rng), u(rng)};
    const float hi[3] = {lo[0] + 0.03f, lo[1] + 0.03f, lo[2] + 0.03f};
    bf.add(lo, hi);
  }
  hyb_conflict_grid *grid = hyb_conflict_grid_new_box(&bf.front, kLo, kHi, 1000);
  ASSERT_NE(grid, nullptr);
  EXPECT_GE(grid->split_budget, 1ULL << 25);
  grid->split_budget = 100;  // below one node of 64 cells and its entries
  for (int f = 0; f < 201; ++f) {
    float lo[3], hi[3];
    hyb_conflict_face_box(&bf.front, f, lo, hi);
    ASSERT_EQ(hyb_conflict_grid_insert(grid, 0, f, lo, hi, 0), 0);
  }
  unsigned what = 0;
  EXPECT_EQ(hyb_conflict_cell_kind(grid, 0, 0, 0, 0, &what), 1);
  EXPECT_EQ(what, 201u);
  EXPECT_EQ(grid->nbnode, 1u);
  EXPECT_EQ(grid->split_used, 0u);
  std::set<int> all;
  for (int f = 0; f < 201; ++f) all.insert(f);
  const float cell[6] = {0, 0, 0, 0.999f, 0.999f, 0.999f};
  EXPECT_EQ(walk(grid, cell), all);
  hyb_conflict_grid_free(grid);
}

TEST(ConflictGrid, SplitRefusedWhenFacesCoverTheCell) {
  BoxFront bf;
  const float lo[3] = {0.001f, 0.001f, 0.001f}, hi[3] = {0.999f, 0.999f, 0.999f};
  for (int f = 0; f < 202; ++f) bf.add(lo, hi);
  hyb_conflict_grid *grid = hyb_conflict_grid_new_box(&bf.front, kLo, kHi, 1000);
  ASSERT_NE(grid, nullptr);
  for (int f = 0; f < 201; ++f) ASSERT_EQ(hyb_conflict_grid_insert(grid, 0, f, lo, hi, 0), 0);
  unsigned what = 0;
  EXPECT_EQ(hyb_conflict_cell_kind(grid, 0, 0, 0, 0, &what), 1);
  EXPECT_EQ(what, 201u);
  EXPECT_EQ(grid->nodes[0]->split_countdown, 201u);
  EXPECT_EQ(grid->nbnode, 1u);
  ASSERT_EQ(hyb_conflict_grid_insert(grid, 0, 201, lo, hi, 0), 0);
  EXPECT_EQ(grid->nodes[0]->split_countdown, 200u);
  hyb_conflict_grid_free(grid);
}

// A cap of triangles fanned round one point (a cylinder's end): every
// finer node would hold them all again in its centre cell, so the split is
// refused instead of nesting to the depth limit, and walks still find
// every face.
TEST(ConflictGrid, SplitRefusedWhenFacesFanRoundOnePoint) {
  BoxFront bf;
  constexpr int kFan = 600;
  const float c[3] = {5.5f, 5.5f, 0.5f};
  for (int f = 0; f < kFan; ++f) {
    const double a0 = 2 * M_PI * f / kFan, a1 = 2 * M_PI * (f + 1) / kFan;
    const float p[3][3] = {{c[0], c[1], c[2]},
                           {c[0] + 4 * static_cast<float>(std::cos(a0)), c[1] + 4 * static_cast<float>(std::sin(a0)), c[2]},
                           {c[0] + 4 * static_cast<float>(std::cos(a1)), c[1] + 4 * static_cast<float>(std::sin(a1)), c[2]}};
    bf.add_triangle(p);
  }
  hyb_conflict_grid *grid = hyb_conflict_grid_new_box(&bf.front, kLo, kHi, 1000);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(hyb_conflict_grid_fill(grid), 0);
  unsigned what = 0;
  EXPECT_EQ(hyb_conflict_cell_kind(grid, 0, 5, 5, 0, &what), 1);
  EXPECT_EQ(what, static_cast<unsigned>(kFan));
  EXPECT_EQ(grid->nbnode, 1u);
  EXPECT_EQ(grid->split_used, 0u);
  const float boxes[][6] = {{5.4f, 5.4f, 0.4f, 5.6f, 5.6f, 0.6f}, {8, 5, 0, 9.6f, 6, 1}, {0, 0, 0, 10, 10, 1}};
  for (const auto &box : boxes) {
    const std::set<int> got = walk(grid, box);
    for (int f = 0; f < kFan; ++f)
      if (face_meets_box(bf, f, box)) {
        EXPECT_TRUE(got.count(f)) << f;
      }
  }
  hyb_conflict_grid_free(grid);
}

TEST(ConflictGrid, DepthFiveNeverSplits) {
  BoxFront bf;
  const float lo[3] = {0.5f, 0.5f, 0.5f}, hi[3] = {0.51f, 0.51f, 0.51f};
  bf.add(lo, hi);
  hyb_conflict_grid *grid = hyb_conflict_grid_new_box(&bf.front, kLo, kHi, 1000);
  ASSERT_NE(grid, nullptr);
  for (int f = 0; f < 300; ++f) ASSERT_EQ(hyb_conflict_grid_insert(grid, 0, 0, lo, hi, 5), 0);
  unsigned what = 0;
  EXPECT_EQ(hyb_conflict_cell_kind(grid, 0, 0, 0, 0, &what), 1);
  EXPECT_EQ(what, 300u);
  EXPECT_EQ(grid->nbnode, 1u);
  hyb_conflict_grid_free(grid);
}

TEST(ConflictGrid, OutsideFacesLandInClampedBorderCells) {
  BoxFront bf;
  const float a0[3] = {-5, -5, -5}, a1[3] = {-4, -4, -4};
  const float b0[3] = {20, 20, 20}, b1[3] = {21, 21, 21};
  const float c0[3] = {-3, 4.5f, 30}, c1[3] = {-2, 4.6f, 31};
  bf.add(a0, a1), bf.add(b0, b1), bf.add(c0, c1);
  hyb_conflict_grid *grid = hyb_conflict_grid_new_box(&bf.front, kLo, kHi, 1000);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(hyb_conflict_grid_fill(grid), 0);
  unsigned what = 0;
  EXPECT_EQ(hyb_conflict_cell_kind(grid, 0, 0, 0, 0, &what), 1);
  EXPECT_EQ(hyb_conflict_cell_kind(grid, 0, 9, 9, 9, &what), 1);
  EXPECT_EQ(hyb_conflict_cell_kind(grid, 0, 0, 4, 9, &what), 1);
  EXPECT_EQ(hyb_conflict_cell_kind(grid, 0, 5, 5, 5, &what), 0);
  const float corner[6] = {-100, -100, -100, 0.5f, 0.5f, 0.5f};
  EXPECT_EQ(walk(grid, corner), std::set<int>{0});
  hyb_conflict_grid_free(grid);
}

TEST(ConflictGrid, EmptyFrontAndFlatBox) {
  BoxFront bf;
  bf.sync();
  hyb_conflict_grid *grid = hyb_conflict_grid_new(&bf.front);  // no marked vertex: infinite box
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->nodes[0]->nbcell, 1u);
  EXPECT_EQ(hyb_conflict_grid_fill(grid), 0);
  const float box[6] = {-1, -1, -1, 1, 1, 1};
  EXPECT_TRUE(walk(grid, box).empty());
  hyb_conflict_grid_free(grid);

  // A flat square of faces: a 2-D root.
  BoxFront flat;
  for (int i = 0; i < 50; ++i) {
    const float lo[3] = {static_cast<float>(i), 0, 0}, hi[3] = {static_cast<float>(i) + 1, 1, 0};
    flat.add(lo, hi);
  }
  grid = hyb_conflict_grid_new(&flat.front);
  ASSERT_NE(grid, nullptr);
  EXPECT_LE(grid->nodes[0]->nbcell, 500u);
  ASSERT_EQ(hyb_conflict_grid_fill(grid), 0);
  const float probe[6] = {10.5f, 0.2f, 0, 10.6f, 0.3f, 0};
  const std::set<int> got = walk(grid, probe);
  EXPECT_TRUE(got.count(10));
  hyb_conflict_grid_free(grid);
  hyb_conflict_grid_free(nullptr);
}

// Many faces crowded into a few cells: nested splits, and every walk finds
// every face whose box meets the query box.
TEST(ConflictGrid, RandomWalksFindEveryOverlappingFace) {
  BoxFront bf;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> cluster(0.0f, 0.1f), anywhere(0.0f, 10.0f), size(0.0f, 0.002f);
  for (int f = 0; f < 6000; ++f) {
    const bool crowd = f % 4 != 0;
    const float lo[3] = {crowd ? cluster(rng) : anywhere(rng), crowd ? cluster(rng) : anywhere(rng),
                         crowd ? cluster(rng) : anywhere(rng)};
    const float s = size(rng);
    const float hi[3] = {lo[0] + s, lo[1] + s, lo[2] + s};
    bf.add(lo, hi);
  }
  hyb_conflict_grid *grid = hyb_conflict_grid_new_box(&bf.front, kLo, kHi, 200);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(hyb_conflict_grid_fill(grid), 0);
  EXPECT_GT(grid->nbnode, 2u);  // splits inside splits
  std::uniform_real_distribution<float> q(-1.0f, 11.0f), qs(0.0f, 1.0f);
  for (int t = 0; t < 300; ++t) {
    float box[6];
    for (int a = 0; a < 3; ++a) box[a] = q(rng) * (t % 2 ? 0.01f : 1.0f), box[3 + a] = box[a] + qs(rng) * (t % 2 ? 0.03f : 1.0f);
    const std::set<int> got = walk(grid, box);
    for (int f = 0; f < bf.front.nbface; ++f)
      if (face_meets_box(bf, f, box)) {
        ASSERT_TRUE(got.count(f)) << "walk " << t << " face " << f;
      }
    for (int v : got) ASSERT_TRUE(v >= 0 && v < bf.front.nbface);
  }
  hyb_conflict_grid_free(grid);
}

// A sliver across the grid is stored in the cells its triangle crosses,
// not in every cell of its box, and a walk over a tested triangle reads
// only the cells that triangle meets.
TEST(ConflictGrid, SliversLieInTheCellsTheyCross) {
  BoxFront bf;
  const float sliver[3][3] = {{0.5f, 0.8f, 5.5f}, {9.5f, 9.3f, 5.5f}, {9.5f, 9.4f, 5.5f}};
  bf.add_triangle(sliver);
  hyb_conflict_grid *grid = hyb_conflict_grid_new_box(&bf.front, kLo, kHi, 1000);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(hyb_conflict_grid_fill(grid), 0);
  int holding = 0;
  for (unsigned i = 0; i < 10; ++i)
    for (unsigned j = 0; j < 10; ++j) {
      unsigned count = 0;
      if (hyb_conflict_cell_kind(grid, 0, i, j, 5, &count) == 1) ++holding;
    }
  EXPECT_GE(holding, 10);  // the diagonal, and its neighbours within the margin
  EXPECT_LE(holding, 30);  // its box covers 100
  hyb_conflict_shape shape;
  const double across[3][3] = {{6, 3, 5}, {3, 6, 5}, {6, 6, 6}};  // crosses it near (5.2, 5.3)
  const double aside[3][3] = {{8, 1, 5}, {8.5, 1, 5}, {8, 1.5, 6}};  // inside the sliver's box, far from it
  const double *p[3] = {across[0], across[1], across[2]}, *q[3] = {aside[0], aside[1], aside[2]};
  hyb_conflict_tested_shape(p, 3, &shape);
  EXPECT_EQ(walk_shape(grid, shape), std::set<int>{0});
  hyb_conflict_tested_shape(q, 3, &shape);
  EXPECT_TRUE(walk_shape(grid, shape).empty());
  hyb_conflict_grid_free(grid);
}

// Random slivers and small faces, crowded enough to split: a walk over
// tested triangles and quadrangles finds every face that meets them
// (the exact predicate of common/).
TEST(ConflictGrid, ShapeWalksFindEveryFaceTheShapeMeets) {
  BoxFront bf;
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> anywhere(0.0f, 10.0f), crowd(4.0f, 5.0f), jitter(-0.05f, 0.05f);
  for (int f = 0; f < 3000; ++f) {
    float p[3][3];
    const bool sliver = f % 3 == 0;
    for (int a = 0; a < 3; ++a) {
      p[0][a] = sliver ? anywhere(rng) : crowd(rng);
      p[1][a] = sliver ? anywhere(rng) : p[0][a] + jitter(rng);
      p[2][a] = p[1][a] + jitter(rng);
    }
    bf.add_triangle(p);
  }
  hyb_conflict_grid *grid = hyb_conflict_grid_new_box(&bf.front, kLo, kHi, 1000);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(hyb_conflict_grid_fill(grid), 0);
  EXPECT_GT(grid->nbnode, 1u);
  std::uniform_real_distribution<double> q(-0.5, 10.5), d(-1.5, 1.5);
  int found = 0;
  for (int t = 0; t < 400; ++t) {
    double c[4][3];
    for (int a = 0; a < 3; ++a) {
      c[0][a] = t % 2 ? q(rng) : 4.5 + d(rng) / 3;
      for (int m = 1; m < 4; ++m) c[m][a] = c[0][a] + d(rng) * (t % 4 < 2 ? 1 : 4);
    }
    const int corners = t % 3 == 0 ? 4 : 3;
    const double *p[4] = {c[0], c[1], c[2], c[3]};
    hyb_conflict_shape shape;
    hyb_conflict_tested_shape(p, corners, &shape);
    const std::set<int> got = walk_shape(grid, shape);
    for (int f = 0; f < bf.front.nbface; ++f) {
      double w[3][3];
      for (int m = 0; m < 3; ++m) {
        const hyb_vertex_record &r = bf.verts[bf.faces[f].v[kHybFaceVertex + m]];
        w[m][0] = r.x, w[m][1] = r.y, w[m][2] = r.z;
      }
      const double *u[3] = {w[0], w[1], w[2]};
      bool meets = false;
      for (int k = 0; k + 2 < corners && !meets; ++k) {
        const double *v[3] = {p[0], p[k + 1], p[k + 2]};
        meets = qv::triangles_meet(u, v);
      }
      if (meets) {
        ++found;
        ASSERT_TRUE(got.count(f)) << "walk " << t << " face " << f;
      }
    }
  }
  EXPECT_GT(found, 500);
  hyb_conflict_grid_free(grid);
}

// Out of memory anywhere: no grid, or a failed fill, never a crash or a
// leak; a fill that reports success holds every face (splits are whole).
TEST(ConflictGrid, EveryAllocationFailure) {
  BoxFront bf;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> crowd(0.0f, 0.1f), size(0.0f, 0.002f);
  for (int f = 0; f < 900; ++f) {
    const float lo[3] = {crowd(rng), crowd(rng), crowd(rng)};
    const float s = size(rng);
    const float hi[3] = {lo[0] + s, lo[1] + s, lo[2] + s};
    bf.add(lo, hi);
  }
  hyb_conflict_grid *grid = nullptr;
  int complete = 0;
  const int failed = qv_test::for_each_allocation_failure(
      [&] {
        grid = hyb_conflict_grid_new_box(&bf.front, kLo, kHi, 200);
        if (!grid || hyb_conflict_grid_fill(grid) != 0) return;
        const float all[6] = {-1, -1, -1, 11, 11, 11};
        complete = walk(grid, all).size() == 900 ? complete + 1 : -1000;
      },
      [&] {
        hyb_conflict_grid_free(grid);
        grid = nullptr;
      });
  EXPECT_GT(failed, 3);
  EXPECT_GE(complete, 1);
}

TEST(ConflictGrid, BoxCallbacks) {
  BoxFront bf;
  const float lo[3] = {0, 1, 2}, hi[3] = {3, 5, 4};
  bf.add(lo, hi);
  bf.verts[2].mark = 0;  // (0, 5, 2): outside the marked box
  bf.verts[1].z = 6;
  bf.sync();
  double box[6];
  // All: x 0..3, y 1..5, z 2..6; g = 0.1 sqrt(9 + 2 (6 - 1)^2).
  hyb_grid_box_front(box, &bf.front);
  const double g = 0.1 * std::sqrt(9.0 + 2 * 25.0);
  EXPECT_DOUBLE_EQ(box[0], -g);
  EXPECT_DOUBLE_EQ(box[4], 5 + g);
  // Marked: y 1..3 (vertex 2 left out), z 2..6; the same formula.
  hyb_grid_box_marked(box, &bf.front);
  EXPECT_DOUBLE_EQ(box[4], 5 + g);  // vertex 1 (3, 5, 6) is marked
  hyb_grid_box_marked_tight(box, &bf.front);
  EXPECT_DOUBLE_EQ(box[0], -1e-6);
  EXPECT_DOUBLE_EQ(box[5], 6 + 1e-6);
  hyb_grid_box_face_tight(box, 0, &bf.front);
  EXPECT_DOUBLE_EQ(box[1], 1 - 1e-6);
  // The source record of a front answers through the same callbacks.
  const nachos_source source = hyb_nachos_source_of_front(&bf.front);
  EXPECT_EQ(source.item_count, bf.front.nbface);
  double whole[6], marked[6], item[6], face[6];
  source.whole_box(whole, source.data);
  hyb_grid_box_marked(marked, &bf.front);
  source.item_box(item, 0, source.data);
  hyb_grid_box_face(face, 0, &bf.front);
  for (int a = 0; a < 6; ++a) {
    EXPECT_EQ(whole[a], marked[a]);
    EXPECT_EQ(item[a], face[a]);
  }
  // A vertex number outside the front counts as the origin, with a notice.
  bf.faces[0].v[kHybFaceVertex + 2] = 99;
  testing::internal::CaptureStdout();
  hyb_grid_box_face(box, 0, &bf.front);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("probleme d'index"), std::string::npos);
  EXPECT_DOUBLE_EQ(box[1], 0);
  // No vertex: infinite bounds, never NaN.
  for (auto &v : bf.verts) v.mark = 0;
  hyb_grid_box_marked(box, &bf.front);
  EXPECT_TRUE(std::isinf(box[0]) && box[0] > 0 && std::isinf(box[3]) && box[3] < 0);
  EXPECT_EQ(hyb_grid_cell_count(0), 5);
  EXPECT_EQ(hyb_grid_cell_count(12), 120);
}

}  // namespace
