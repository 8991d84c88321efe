// Local operators on a meshed square: collapses keep the mesh valid (by the
// independent checker) and refused ones leave it untouched, a split reuses
// freed triangle numbers, and the optimisation stage's course.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plexura/tests/kernel/xotms_m/xotms_patches.h"
#include "plexura/kernel/xotms_m/xotms_field.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"

namespace xotms_test {
namespace {

// The plane as the surface: shape 2 sqrt(3) area / sum of squared sides,
// lengths over the mean size.
double plane_shape(xow *, int, const double *a, const double *b, const double *c, double normal[3]) {
  // D is twice the signed area, positive when a, b, c run counter-clockwise, so its sign carries
  // the orientation.
  const double D = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  double s = 0;
  for (auto [p, q] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
    s += (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]);
  normal[0] = normal[1] = 0, normal[2] = D > 0 ? 1 : -1;
  // An equilateral triangle of side 1 has D = 0.866 and s = 3, which gives 0.5. Clockwise corners
  // give a negative shape, and three coincident points give 0 instead of a division by zero.
  return s > 0 ? 2 * std::sqrt(3.0) * (D / 2) / s : 0;
}
// Returns the squared length in the size field and hands the squared plain distance back through
// d2. For ends 3 apart with sizes 1 and 2, d2 is 9, h is 1.5 and the result is 4.
double plane_length2(xow *, int, int, int, const double a[2], const double b[2], double ha, double hb, double *d2) {
  *d2 = (b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]);
  const double h = (ha + hb) / 2;
  return *d2 / (h * h);
}

// Fixture for the operators on one meshed square. It puts the plane callbacks into w->up before
// any meshing, so shapes and lengths follow from u and v alone.
struct Local : Front {
  void SetUp() override {
    Front::SetUp();
    w->up.triangle_shape = plane_shape;
    w->up.length2 = plane_length2;
  }
  // The square meshed up to its field points.
  void field_mesh() {
    // The stages run in this order because each works on what the earlier ones left in w. Shapes
    // are computed last, and only for triangles whose ref lies in 1..nsd.
    load({square_loop()}, kConstant);
    xotms_initialize(w);
    xotms_read_data(w);
    xotms_insert_boundary_vertices(w);
    xotms_recover_boundary_edges(w);
    xotms_identify_domains(w);
    xotms_field_points_advancing_front(w);
    ASSERT_EQ(status(), 0) << w->error.text;
    for (int t = 1; t <= w->msh.nt; ++t)
      if (w->msh.sx[t].ref >= 1 && w->msh.sx[t].ref <= w->msh.nsd) xotms_update_triangle_shape(w, t);
  }
  // Every edge of an inside triangle with ends chosen by `keep`.
  template <class Keep>
  std::vector<std::pair<int, int>> edges(Keep keep) const {
    const xoqms_msh &m = w->msh;
    std::vector<std::pair<int, int>> out;
    for (int t = 1; t <= m.nt; ++t) {
      const xotms_simplex &s = m.sx[t];
      if (s.ref < 1 || s.ref > m.nsd) continue;
      for (int i = 0; i < 3; ++i) {
        const int p = s.vertices[i], q = s.vertices[(i + 1) % 3];
        // Two inside triangles run through their common edge in opposite directions, so p < q
        // lists it once. It also puts a boundary vertex before a field vertex, whose number is
        // higher.
        if (p < q && keep(p, q)) out.push_back({p, q});
      }
    }
    return out;
  }
  // The four numbers after nbv belong to the box corners: with nbv = 8 they are 9 to 12, and field
  // points start at 13.
  bool field(int v) const { return v > w->msh.nbv + 4; }
  std::vector<xotms_simplex> triangles() const {
    // Triangle numbers start at 1, hence the offset. ball_index is zeroed in the copy so that
    // same() ignores it.
    std::vector<xotms_simplex> t(w->msh.sx.data + 1, w->msh.sx.data + 1 + w->msh.nt);
    for (auto &s : t) s.ball_index = 0;
    return t;
  }
  static bool same(const std::vector<xotms_simplex> &a, const std::vector<xotms_simplex> &b) {
    // The sizes are compared first, so memcmp stays within both arrays. It then compares whole
    // records, so a change in any field other than ball_index counts.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
  }
  // The mesh as the checker sees it (in internal units while meshing),
  // freed and retired records aside.
  void valid() {
    // The area is divided by scale2 to bring it from internal units back to those of
    // expected_area.
    const Result r = check();
    EXPECT_NEAR(r.area / w->msh.scale2, expected_area, 1e-6);
  }
};

TEST_F(Local, BoundaryFieldCollapseKeepsTheBoundaryVertex) {
  field_mesh();
  xoqms_msh &m = w->msh;
  int collapsed = 0, refused = 0, inverting = 0;
  for (auto [p, q] : edges([&](int a, int b) { return a <= m.nbv && field(b); })) {
    // The edge list was taken before the loop, so an earlier collapse may have retired one of
    // these ends.
    if (m.vx[p].simplex <= 0 || m.vx[q].simplex <= 0) continue;
    const double u = m.vx[p].u, v = m.vx[p].v;
    // Whether moving q onto p flattens or turns a triangle of q's ball.
    bool inverts = false;
    for (int t = 1; t <= m.nt; ++t) {
      const xotms_simplex &s = m.sx[t];
      if (s.ref < 1 || s.ref > m.nsd) continue;
      const int *V = s.vertices;
      const int f = V[0] == q ? 0 : V[1] == q ? 1 : V[2] == q ? 2 : -1;
      // Triangles holding both p and q vanish in the collapse, so only the others around q can
      // turn over.
      if (f < 0 || V[0] == p || V[1] == p || V[2] == p) continue;
      const xotms_vertex &A = m.vx[V[(f + 1) % 3]], &B = m.vx[V[(f + 2) % 3]];
      // A and B are the corners that stay, and p takes the place of q. With p at (0, 0) and A at
      // (1, 0), B at (0, 1) gives 1 and keeps its turn, while B at (0, -1) gives -1.
      inverts = inverts || (A.u - u) * (B.v - v) - (A.v - v) * (B.u - u) <= 0;
    }
    inverting += inverts;
    const auto before = triangles();
    const int r = xotms_collapse_edge(w, p, q);
    ASSERT_EQ(status(), 0);
    // The implication goes one way only: a collapse that would not invert may still be refused.
    if (inverts) {
      EXPECT_EQ(r, 0) << "an inverting collapse of " << q << " onto " << p;
    }
    if (!r) {
      ++refused;
      auto after = triangles();
      EXPECT_TRUE(same(before, after)) << "a refused collapse changed the mesh";
      continue;
    }
    ++collapsed;
    EXPECT_EQ(r, p);
    EXPECT_EQ(m.vx[p].u, u);
    EXPECT_EQ(m.vx[p].v, v);
    EXPECT_EQ(m.vx[q].simplex, -1);
    EXPECT_GT(m.vx[p].simplex, 0);
  }
  // Without these counts the loop could pass without having met one of the three cases.
  EXPECT_GT(collapsed, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(inverting, 0);
  valid();
}

TEST_F(Local, FieldFieldCollapseMakesTheRoundedMidpoint) {
  field_mesh();
  xoqms_msh &m = w->msh;
  int collapsed = 0;
  for (auto [p, q] : edges([&](int a, int b) { return field(a) && field(b); })) {
    if (m.vx[p].simplex <= 0 || m.vx[q].simplex <= 0 || collapsed >= 5) continue;
    // The expected number and position are taken before the call, which raises nv and retires both
    // ends.
    const int n = m.nv + 1;
    // Adding 0.5 before the cast rounds to the nearest integer: u values 10 and 13 average 11.5
    // and give 12.
    const double u = static_cast<int>((m.vx[p].u + m.vx[q].u) / 2 + 0.5);
    const double v = static_cast<int>((m.vx[p].v + m.vx[q].v) / 2 + 0.5);
    const int r = xotms_collapse_edge(w, p, q);
    if (!r) continue;
    ++collapsed;
    EXPECT_EQ(r, n);
    EXPECT_EQ(m.nv, n);
    EXPECT_EQ(m.vx[n].u, u);
    EXPECT_EQ(m.vx[n].v, v);
    EXPECT_GT(m.vx[n].m11, 0);
    EXPECT_EQ(m.vx[p].simplex, -1);
    EXPECT_EQ(m.vx[q].simplex, -1);
  }
  EXPECT_GT(collapsed, 0);
  valid();
  // No room for the new vertex: status 2, nothing changed.
  auto pairs = edges([&](int a, int b) { return field(a) && field(b) && m.vx[a].simplex > 0 && m.vx[b].simplex > 0; });
  ASSERT_FALSE(pairs.empty());
  m.vertex_capacity = m.nv;
  const auto before = triangles();
  // A pair can be refused for another reason with status 0, so the loop goes on until one reaches
  // the full vertex array. Clearing first keeps each status tied to its own call.
  for (auto [p, q] : pairs) {
    clear();
    if (xotms_collapse_edge(w, p, q) == 0 && status() == 2) break;
  }
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.text, "      error insufficient memory!\n");
  EXPECT_TRUE(same(before, triangles()));
}

TEST_F(Local, SplitReusesFreedTriangleNumbers) {
  field_mesh();
  xoqms_msh &m = w->msh;
  // Becomes 2 at the first successful collapse, and the !freed test then stops further ones.
  int freed = 0;
  for (auto [p, q] : edges([&](int a, int b) { return a <= m.nbv && field(b); }))
    if (!freed && m.vx[p].simplex > 0 && m.vx[q].simplex > 0 && xotms_collapse_edge(w, p, q)) freed = 2;
  ASSERT_EQ(freed, 2);
  std::vector<int> free_numbers;
  // A freed record shows state -1, ref -1 and ball_mark 1 together.
  for (int t = 1; t <= m.nt; ++t)
    if (m.sx[t].state == -1 && m.sx[t].ref == -1 && m.sx[t].ball_mark == 1) free_numbers.push_back(t);
  const int nt = m.nt;
  auto pairs = edges([&](int a, int b) { return field(a) && field(b) && m.vx[a].simplex > 0 && m.vx[b].simplex > 0; });
  ASSERT_FALSE(pairs.empty());
  auto [p, q] = pairs.front();
  const int k = ++m.nv;
  m.vx[k] = {};
  // The split finds the ends of its edge in these two fields of the new vertex, so they are set
  // before the calls below.
  m.vx[k].new_number = p, m.vx[k].edge_next = q;
  const double mid[2] = {(m.vx[p].u + m.vx[q].u) / 2, (m.vx[p].v + m.vx[q].v) / 2};
  xotms_place_new_vertex(w, mid);
  xotms_split_edge(w, k);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(m.nt, nt);  // both new records were free ones
  const int h = m.vx[k].simplex;
  EXPECT_NE(std::find(free_numbers.begin(), free_numbers.end(), h), free_numbers.end());
  EXPECT_EQ(m.sx[h].state, 0);
  valid();
}

TEST_F(Local, OptimisationStage) {
  field_mesh();
  const int interpol = w->xo2d.interpol_flag;
  w->xo2d.verb = 50;
  // With metric_flag 0 the stage must print no banner and leave the triangles as they were.
  w->xo2d.metric_flag = 0;
  const auto before = triangles();
  xotms_field_points_optimization(w);
  EXPECT_FALSE(said("<<<<<<<<<< FIELD POINTS INSERTION (OPTIMIZATION) >>>>>>>>>>\n"));
  EXPECT_TRUE(same(before, triangles()));
  // Sizes twice as large: most edges too short, many collapses.
  w->xo2d.metric_flag = 1;
  // The upper size limit and its square are raised together, so that the doubled sizes stay below
  // it.
  w->xo2d.edgesizemax = 1e38;
  w->msh.smax2 = 1e76;
  for (int v = 1; v <= w->msh.nv; ++v) w->msh.vx[v].h *= 2;
  xotms_field_points_optimization(w);
  EXPECT_EQ(status(), 0) << w->error.text;
  EXPECT_TRUE(said("<<<<<<<<<< FIELD POINTS INSERTION (OPTIMIZATION) >>>>>>>>>>\n"));
  EXPECT_EQ(w->xo2d.interpol_flag, interpol);
  const std::string t = text();
  int iterations = 0;
  // Stepping one past each match keeps find from returning the same position forever.
  for (std::size_t at = 0; (at = t.find(" << 1 -- ", at)) != std::string::npos; ++at) ++iterations;
  EXPECT_GE(iterations, 1);
  EXPECT_LE(iterations, 20);
  const std::size_t first = t.find("      1 --> ");
  ASSERT_NE(first, std::string::npos);
  int tried = 0, done = 0, inserted = 0;
  // Reads the first iteration's line as tried(done), then the inserted count.
  ASSERT_EQ(std::sscanf(t.c_str() + first, "      1 --> %d(%d) << 1 -- %d", &tried, &done, &inserted), 3);
  EXPECT_GT(done, 0) << t.substr(first, 80);
  EXPECT_GE(tried, done);
  valid();
}

TEST_F(Local, FullVertexArrayInTheSplitSweepRetiresItsPoints) {
  field_mesh();
  xoqms_msh &m = w->msh;
  // Sizes halved: every edge too long, no collapse.
  w->xo2d.metric_flag = 1;
  // By plane_length2, an edge of length 1 between sizes 1 now measures 2.
  for (int v = 1; v <= m.nv; ++v) m.vx[v].h *= 0.5;
  const int nv = m.nv;
  // Leaves room for exactly three new points, so the array fills up during the sweep. All three
  // must then be marked -1.
  m.vertex_capacity = nv + 3;
  xotms_field_points_optimization(w);
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.text, "      error insufficient memory!\n");
  EXPECT_EQ(m.nv, nv + 3);
  for (int k = nv + 1; k <= m.nv; ++k) EXPECT_EQ(m.vx[k].simplex, -1) << k;
  EXPECT_EQ(w->xo2d.interpol_flag, 0);  // restored on the failure too
  valid();
}

}  // namespace
}  // namespace xotms_test
