// The pyramid apex: fold measure, candidate height, the conflict search
// through the nachos grid and the fallback at the centroid.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "hybrid/kernel/grid/hyb_nachos.h"
#include "hybrid/kernel/pyramids/hyb_pyramid_apex.h"
#include "quorvane/alloc.h"

namespace {

// A front of triangles and quadrangles with its adjacency and a nachos
// grid over its faces (the pyramid stage's sources).
struct Scene {
  std::vector<hyb_vertex_record> verts;
  std::vector<hyb_face_record> tris, quads;
  hyb_front *front = nullptr;
  nachos_source source{};
  nachos *grid = nullptr;

  int point(double x, double y, double z) {
    hyb_vertex_record r{};
    r.x = x, r.y = y, r.z = z, r.link = -1;
    verts.push_back(r);
    return static_cast<int>(verts.size()) - 1;
  }
  void triangle(int a, int b, int c) {
    hyb_face_record f{};
    hyb_set_triangle_record(&f, 0, a, b, c, 1);
    f.v[kHybFaceKind] = 3, f.v[kHybFaceVertex + 3] = -1;
    tris.push_back(f);
  }
  void quad(int a, int b, int c, int d) {
    hyb_face_record f{};
    hyb_set_quad_record(&f, 0, a, b, c, d, 1);
    f.v[kHybFaceKind] = 4;
    quads.push_back(f);
  }
  void build() {
    front = hyb_front_new(static_cast<int>(tris.size()), static_cast<int>(quads.size()), tris.data(), quads.data(),
                          static_cast<int>(verts.size()), verts.data());
    ASSERT_NE(front, nullptr);
    ASSERT_EQ(hyb_front_build_adjacency(front), 0);
    source = nachos_source{
        front, front->nbface,
        [](double out[6], const void *d) { hyb_grid_box_front(out, static_cast<const hyb_front *>(d)); },
        [](double out[6], int i, const void *d) { hyb_grid_box_face(out, i, static_cast<const hyb_front *>(d)); }};
    grid = buildnachos(&source, hyb_grid_cell_count);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(hyb_nachos_fill(grid), 0);
  }
  // Apex of quadrangle q; its success word.
  int place(hyb_vertex_record *out, int q, double h, double f) {
    return hyb_pyramid_place_apex(out, front, &source, grid, q, h, f);
  }
  ~Scene() {
    hyb_nachos_free(grid);
    hyb_front_free(front);
  }
};

// The unit square in z = 0, corner order looking up: the apex goes down.
std::array<int, 4> square(Scene &s) {
  return {s.point(0, 0, 0), s.point(1, 0, 0), s.point(1, 1, 0), s.point(0, 1, 0)};
}

TEST(PyramidApex, CandidateHeight) {
  const double p[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  double n[3], c[3], s = 0;
  hyb_quad_frame(p, n, c, &s);
  EXPECT_DOUBLE_EQ(n[2], -1);
  EXPECT_DOUBLE_EQ(c[0], 0.5);
  EXPECT_DOUBLE_EQ(s, std::sqrt(0.5));
  struct Row {
    double h, f, z;
  };
  const Row rows[] = {{0.4, 0.5, -0.2}, {0.4, 0.6, -0.4}, {5, 0.9, -std::sqrt(0.5)}, {5, 0.1, -std::sqrt(0.5) / 2}};
  for (const Row &r : rows) {
    const hyb_vertex_record a = hyb_pyramid_apex_candidate(r.h, r.f, s, n, c, p);
    EXPECT_DOUBLE_EQ(a.z, r.z) << r.h << " " << r.f;
    EXPECT_DOUBLE_EQ(a.x, 0.5);
    EXPECT_EQ(a.remap, 0);
  }
  const double below[3] = {0.5, 0.5, -1}, above[3] = {0.5, 0.5, 1}, on[3] = {0.5, 0.5, 0};
  EXPECT_EQ(hyb_pyramid_inverted(p, below), 0);
  EXPECT_EQ(hyb_pyramid_inverted(p, above), 1);
  EXPECT_EQ(hyb_pyramid_inverted(p, on), 0);  // a zero volume passes
}

TEST(PyramidApex, PlacementTable) {
  struct Row {
    const char *name;
    double blocker_z;  // a large triangle under the square at this height; 0: none
    double h;
    int placed;
    double z;
  };
  const Row rows[] = {{"free", 0, 0.6, 1, -0.6},
                      {"free, above the size", 0, 5, 1, -std::sqrt(0.5)},
                      {"first attempt in conflict, the halved bound free", -0.5, 0.6, 1, -0.3},
                      {"ten attempts in conflict: the centroid", -1e-4, 0.6, 0, 0},
                      {"no height: the centroid", 0, -1, 0, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Scene s;
    if (r.blocker_z != 0) s.triangle(s.point(-5, -5, r.blocker_z), s.point(5, -5, r.blocker_z), s.point(0, 5, r.blocker_z));
    const auto q = square(s);
    s.quad(q[0], q[1], q[2], q[3]);
    s.build();
    const int stamp = s.front->nbrefs;
    hyb_vertex_record a{};
    EXPECT_EQ(s.place(&a, 0, r.h, 1), r.placed);
    EXPECT_DOUBLE_EQ(a.x, 0.5);
    EXPECT_DOUBLE_EQ(a.y, 0.5);
    EXPECT_NEAR(a.z, r.z, 1e-15);
    EXPECT_EQ(a.remap, 0);  // quadrangle 0 either way: the result tells them apart
    if (r.h < 0) {
      EXPECT_EQ(s.front->nbrefs, stamp);  // no search
    }
  }
  // A dart: one split tetrahedron is inverted for any apex on the axis.
  Scene dart;
  dart.quad(dart.point(0, 0, 0), dart.point(1, 0, 0), dart.point(0.3, 0.3, 0), dart.point(0, 1, 0));
  dart.build();
  hyb_vertex_record a{};
  EXPECT_EQ(dart.place(&a, 0, 0.2, 1), 0);
  EXPECT_DOUBLE_EQ(a.z, 0);
  EXPECT_DOUBLE_EQ(a.x, 1.3 / 4);
}

TEST(PyramidApex, CoplanarNeighboursAndTheExcludedVertex) {
  // A quadrangle and a triangle beside the square in its plane, sharing
  // its edges, consistently oriented: no conflict.
  Scene s;
  const auto q = square(s);
  const int e1 = s.point(2, 0, 0), e2 = s.point(2, 1, 0), t = s.point(-1, 0.5, 0);
  s.triangle(q[0], q[3], t);
  s.quad(q[0], q[1], q[2], q[3]);
  s.quad(q[1], e1, e2, q[2]);
  s.build();
  hyb_vertex_record a{};
  EXPECT_EQ(s.place(&a, 0, 0.5, 1), 1);
  EXPECT_DOUBLE_EQ(a.z, -0.5);
  EXPECT_EQ(a.remap, 0);
  EXPECT_EQ(s.place(&a, 1, 0.5, 1), 1);
  EXPECT_EQ(a.remap, 1);

  // A triangle through vertex 0 crossing the pyramid: held against the apex
  // unless its vertex is the excluded one, and 0 is never excluded.
  Scene x;
  const int v0 = x.point(0.5, -1, -0.25);
  x.triangle(v0, x.point(0.5, 2, -0.25), x.point(0.5, 0.5, -3));
  const auto b = square(x);
  x.quad(b[0], b[1], b[2], b[3]);
  const int v7 = x.point(0.6, -1, -0.2);
  x.triangle(v7, x.point(0.6, 2, -0.2), x.point(0.6, 0.5, -3));
  x.build();
  int base[4];
  hyb_front_face_vertices(x.front, hyb_front_quad_face(x.front, 0), base);
  double p[4][3];
  for (int i = 0; i < 4; ++i) p[i][0] = x.verts[base[i]].x, p[i][1] = x.verts[base[i]].y, p[i][2] = x.verts[base[i]].z;
  const double apex[3] = {0.5, 0.5, -0.5};
  const int f = hyb_front_quad_face(x.front, 0);
  EXPECT_EQ(hyb_pyramid_check_conflicts(x.front, &x.source, x.grid, f, base, p, apex, 0), 1);
  EXPECT_EQ(hyb_pyramid_check_conflicts(x.front, &x.source, x.grid, f, base, p, apex, -2), 1);
  // Excluding v7 leaves the first triangle; a search marks every face it
  // looks at with its own stamp.
  EXPECT_EQ(hyb_pyramid_check_conflicts(x.front, &x.source, x.grid, f, base, p, apex, v7), 1);
  const double high[3] = {0.5, 0.5, -0.1};
  EXPECT_EQ(hyb_pyramid_check_conflicts(x.front, &x.source, x.grid, f, base, p, high, -2), 0);
  EXPECT_EQ(x.front->face_state[0], x.front->nbrefs);
}

TEST(PyramidApex, FoldAcrossAnEdge) {
  for (const double rise : {0.0, 1.0, -1.0}) {
    SCOPED_TRACE(rise);
    Scene s;
    const auto q = square(s);
    const int e1 = s.point(2, 0, rise), e2 = s.point(2, 1, rise);
    s.quad(q[0], q[1], q[2], q[3]);
    s.quad(q[1], e1, e2, q[2]);
    s.build();
    // Slot 0 of the square runs from corner 1 to corner 2: the shared edge.
    const double fold = hyb_front_edge_fold(s.front, 0, 0);
    const double s_expected = rise == 0 ? 1 : (1 + 1 / std::sqrt(2.0)) / 2;
    // n_F points down: a neighbour rising lies on its negative side.
    EXPECT_NEAR(fold, rise > 0 ? -s_expected : s_expected, 1e-12);
    EXPECT_EQ(hyb_front_edge_fold(s.front, 0, 1), 1);  // no neighbour
  }
}

}  // namespace
