// Layer collision tests on small hand-made interface fronts: which
// candidates are skipped, which test runs, and the whole lateral side
// covered.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "hybrid/kernel/layers/hyb_layer_collisions.h"

namespace {

struct Interface {
  std::vector<hyb_vertex_record> verts;
  std::vector<hyb_face_record> faces;
  std::vector<int> marks;
  hyb_front front{};
  hyb_conflict_grid *grid = nullptr;
  hyb_conflict_workspace ws{};
  hyb_visit_stamps stamps{};

  ~Interface() { hyb_conflict_grid_free(grid); }
  int vertex(double x, double y, double z) {
    hyb_vertex_record r{};
    r.x = x, r.y = y, r.z = z, r.mark = 1, r.link = -1;
    verts.push_back(r);
    return static_cast<int>(verts.size()) - 1;
  }
  int face(std::initializer_list<int> v) {
    hyb_face_record f{};
    f.v[kHybFaceKind] = static_cast<int>(v.size());
    int m = 0;
    for (int x : v) f.v[kHybFaceVertex + m++] = x;
    if (m == 3) f.v[kHybFaceVertex + 3] = -1;
    faces.push_back(f);
    return static_cast<int>(faces.size()) - 1;
  }
  // Builds the grid over every face; the tests then query it.
  void ready() {
    front.faces = faces.data(), front.verts = verts.data();
    front.nbface = static_cast<int>(faces.size()), front.nbvert = static_cast<int>(verts.size());
    grid = hyb_conflict_grid_new(&front);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(hyb_conflict_grid_fill(grid), 0);
    ws.grid = grid;
    hyb_conflict_walker_init(&ws.walker, grid);
    marks.assign(faces.size(), 0);
    stamps = {0, marks.data()};
  }
  const double *at(int v) const { return &verts[v].x; }
};

TEST(LayerCollisions, SegmentEndingOnThePlaneMisses) {
  Interface in;
  const int a = in.vertex(0, 0, 0), b = in.vertex(2, 0, 0), c = in.vertex(0, 2, 0);
  const int g = in.face({a, b, c});
  in.ready();
  const double top[3] = {0.5, 0.5, 1}, on[3] = {0.5, 0.5, 0}, below[3] = {0.5, 0.5, -1};
  EXPECT_EQ(hyb_segment_meets_face(&in.front, g, top, on), 0);  // s = 1
  EXPECT_EQ(hyb_segment_meets_face(&in.front, g, on, top), 0);  // s = 0
  EXPECT_EQ(hyb_segment_meets_face(&in.front, g, top, below), 1);
}

// A tested triangle standing across a horizontal candidate, with the
// ids each case gives it.
TEST(LayerCollisions, CandidateSkipsAndTestsTable) {
  Interface in;
  // Own face d far away, and a neighbour n sharing its edge (1, 2).
  const int o0 = in.vertex(10, 0, 0), o1 = in.vertex(11, 0, 0), o2 = in.vertex(10, 1, 0), o3 = in.vertex(11, 1, 0);
  const int d = in.face({o0, o1, o2});
  const int n = in.face({o1, o3, o2});
  // Candidate g in z = 0 and the vertices of a triangle crossing it.
  const int w0 = in.vertex(-1, -1, 0), w1 = in.vertex(2, -1, 0), w2 = in.vertex(-1, 2, 0);
  const int g = in.face({w0, w1, w2});
  in.ready();
  const double p0[3] = {0, 0, -1}, p1[3] = {0.5, 0, 1}, p2[3] = {0, 0.5, 1};
  // A triangle lying on n itself.
  const double *q0 = in.at(o1), *q1 = in.at(o3), *q2 = in.at(o2);
  struct Case {
    const char *what;
    int g;
    const double *p[3];
    int ids[4];
    int expected;
  } cases[] = {
      {"crossing, no shared id", g, {p0, p1, p2}, {-1, -1, -1, -2}, 1},
      {"the own face", d, {p0, p1, p2}, {-1, -1, -1, -2}, 0},
      {"an edge-sharing neighbour", n, {q0, q1, q2}, {-1, -1, -1, -2}, 0},
      {"the tested face itself", g, {in.at(w0), in.at(w1), in.at(w2)}, {w0, w1, w2, -2}, 0},
      {"its second triangle", g, {in.at(w0), in.at(w2), in.at(w1)}, {w0, w2, -1, w1}, 0},
      // One shared corner: the opposite edge p1-p2 lies above the plane, and
      // the 1 % shrink keeps the shared corner off the candidate.
      {"one shared id, edge misses", g, {in.at(w0), p1, p2}, {w0, -1, -1, -2}, 0},
      {"one shared id, edge crosses", g, {in.at(w0), p1, p0}, {w0, -1, -1, -2}, 1},
  };
  for (const Case &c : cases) {
    ++in.stamps.stamp;
    EXPECT_EQ(hyb_candidate_collides(&in.front, c.g, d, c.p[0], c.p[1], c.p[2], c.ids[0], c.ids[1], c.ids[2],
                                     c.ids[3], &in.stamps),
              c.expected)
        << c.what;
  }
  // A fully tested candidate is not tested again in the same walk.
  ++in.stamps.stamp;
  EXPECT_EQ(hyb_candidate_collides(&in.front, g, d, p0, p1, p2, -1, -1, -1, -2, &in.stamps), 1);
  EXPECT_EQ(hyb_candidate_collides(&in.front, g, d, p0, p1, p2, -1, -1, -1, -2, &in.stamps), 0);
}

TEST(LayerCollisions, QuadrangleWithBothTrianglesHittingGivesTwo) {
  Interface in;
  const int d = in.face({in.vertex(5, 5, 5), in.vertex(6, 5, 5), in.vertex(5, 6, 5)});
  in.face({in.vertex(-3, -3, 1), in.vertex(3, -3, 1), in.vertex(0, 3, 1)});  // the plane z = 1 near x = 0
  in.ready();
  const double a[3] = {0, -1, 0}, b[3] = {0, 1, 0}, c[3] = {0, 1, 2}, e[3] = {0, -1, 2};
  EXPECT_EQ(hyb_quad_hits_grid(&in.front, d, a, b, c, e, -1, -1, -1, -1, &in.stamps, &in.ws), 2);
  const double b2[3] = {0, 1, 0.5}, c2[3] = {0, 1, 0.9}, e2[3] = {0, -1, 0.9};  // below the plane
  EXPECT_EQ(hyb_quad_hits_grid(&in.front, d, a, b2, c2, e2, -1, -1, -1, -1, &in.stamps, &in.ws), 0);
}

// The side (lo, hi, Thi, Tlo) in y = 0 and a small candidate piercing it
// next to the edge hi-Thi, where the split (lo, hi, Tlo), (lo, Tlo, Thi)
// would not look.
TEST(LayerCollisions, LateralSideCoveredWhole) {
  Interface in;
  const int lo = in.vertex(0, 0, 0), hi = in.vertex(1, 0, 0), thi = in.vertex(1, 0, 1), tlo = in.vertex(0, 0, 1);
  const int d = in.face({lo, hi, in.vertex(0.5, -1, 0)});
  in.face({in.vertex(0.93, -0.1, 0.48), in.vertex(0.97, -0.1, 0.52), in.vertex(0.95, 0.1, 0.5)});
  in.ready();
  kmesh k{};
  k.vertices = in.verts.data();
  // Tops not in the vertex map (ids -1): corners used as they are.
  EXPECT_GT(hyb_layer_face_collides(&k, &in.front, d, lo, hi, thi, tlo, lo + 100, hi + 100, -1, -1, &in.stamps, 0,
                                    &in.ws),
            0);
  EXPECT_EQ(hyb_quad_hits_grid(&in.front, d, in.at(lo), in.at(hi), in.at(tlo), in.at(thi), -1, -1, -1, -1,
                               &in.stamps, &in.ws),
            0);
}

}  // namespace
