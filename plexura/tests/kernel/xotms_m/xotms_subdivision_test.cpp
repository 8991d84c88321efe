// Field points by edge subdivision: patches meshed end to end and checked
// independently, the two-point rule of long edges, flagged edges, the
// iteration count and the failures that stop a sweep.

#include <string>
#include <vector>

#include "plexura/tests/kernel/xotms_m/xotms_patches.h"
#include "plexura/kernel/xotms_m/xotms_field.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"

namespace xotms_test {
namespace {

// Exercises the field point stage that cuts long interior edges, selected here by frontal = 0.
// Some tests run the whole driver and pass the mesh to the independent checker of Front. Others
// bring the square by hand up to identified domains and then call a single step, so that its marks
// on triangles and new vertices can be read before later stages change them. The stages share w
// and must run in order: load, initialize, read, insert the boundary, recover its edges, identify
// the domains.
struct Subdivision : Front {
  void SetUp() override {
    Front::SetUp();
    w->xo2d.frontal = 0;
  }
  // The square of four corners triangulated, its domains identified.
  void corners_only(const Size &h, int memory = 20000) {
    // The sides are not cut to the size here: four vertices give two inside triangles, and the
    // diagonal they share is the one interior edge.
    load({{rect(0, 0, 1, 1), 1}}, h, memory);
    xotms_initialize(w);
    xotms_read_data(w);
    xotms_insert_boundary_vertices(w);
    xotms_recover_boundary_edges(w);
    xotms_identify_domains(w);
    ASSERT_EQ(status(), 0) << w->error.text;
  }
  // The inside triangle holding the diagonal of the square.
  int inside_triangle() const {
    const xoqms_msh &m = w->msh;
    for (int t = 1; t <= m.nt; ++t)
      if (m.sx[t].state == 0 && m.sx[t].ref == 1) return t;
    // Triangles are numbered from 1, so 0 means none was found.
    return 0;
  }
};

TEST_F(Subdivision, PatchesBecomeMeshes) {
  const Polygon L = {{0, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}};
  struct Case {
    const char *name;
    std::vector<std::pair<Polygon, int>> corners;
    Size size;
  };
  // The hole runs clockwise, so its signed area is subtracted: 1 - 0.4 * 0.4 = 0.84 is expected.
  const std::vector<Case> cases = {
      {"square", {{rect(0, 0, 1, 1), 1}}, kConstant},
      {"graded square", {{rect(0, 0, 1, 1), 1}}, kGraded},
      {"hole", {{rect(0, 0, 1, 1), 1}, {rect(0.3, 0.3, 0.7, 0.7, false), 1}}, kConstant},
      {"L", {{L, 1}}, kGraded},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Loop> loops;
    // At size 0.1 a side of length 1 becomes 10 pieces, so the square has 40 boundary vertices and
    // the hole 4 per side, 16 in all.
    for (const auto &[poly, ref] : c.corners) loops.push_back({discretise(poly, c.size), ref});
    load(loops, c.size);
    w->xo2d.verb = 50;
    mesh();
    EXPECT_TRUE(said("<<<<<<<<<< FIELD POINTS INSERTION V1 >>>>>>>>>>\n"));
    const Result r = check();
    EXPECT_NEAR(r.area, expected_area, 1e-9);
    // At least nine edges in ten must have a metric length between 0.45 and 2.05, and the worst
    // triangle must exceed 0.2 on a scale where an equilateral one has 1. The next check makes
    // sure that vertices were added beyond the boundary.
    EXPECT_GE(r.within, 0.9);
    EXPECT_GT(r.qmin, 0.2);
    EXPECT_GT(w->msh.nv, w->msh.nbv);
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
    clear();
  }
}

TEST_F(Subdivision, LongEdgeGetsOnlyItsTwoEndPoints) {
  // The diagonal is about 28 pieces long: more than max_edge_pieces.
  corners_only([](double, double) { return 0.05; });
  xoqms_msh &m = w->msh;
  const int t = inside_triangle();
  ASSERT_GT(t, 0);
  const int before = m.nv;
  int stop = 0, rejected = 0;
  // The step stamps the triangle and its new vertices with the current pass number, so the number
  // must be raised before the call to tell them from older marks.
  ++m.field_pass;
  xotms_subdivide_triangle_edges(w, t, &stop, &rejected);
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(m.sx[t].state, m.field_pass);
  // The diagonal measures 1.414 / 0.05 = 28.3, about 28 segments. That is over the limit, so two
  // points are made, one near each end, and the middle is left for later sweeps.
  EXPECT_EQ(m.nv - before, 2);
  EXPECT_GT(m.edge_segments, m.max_edge_pieces);
  for (int v = before + 1; v <= m.nv; ++v) {
    // Two points of an edge that is not cut in full are not neighbours, so both chain links stay
    // 0.
    EXPECT_EQ(m.vx[v].new_number, 0);
    EXPECT_EQ(m.vx[v].edge_next, 0);
    EXPECT_EQ(m.vx[v].pass, m.field_pass);
  }
  // The boundary edges stay whole; the diagonal is flagged on both sides.
  int flagged = 0;
  for (int i = 0; i < 3; ++i) {
    const int f = m.sx[t].edge_flags[i];
    EXPECT_TRUE(f == 3 || f == 1 || f == 2 || f == -1) << f;
    if (f == 3) {
      ++flagged;
      // The triangle across the edge must carry the same flag on its own side, or the edge would
      // be cut a second time from there.
      EXPECT_EQ(m.sx[m.sx[t].neighbours[i]].edge_flags[m.sx[t].neighbour_sides[i]], 3);
    }
  }
  EXPECT_EQ(flagged, 1);
}

TEST_F(Subdivision, ShortEdgeIsCutInFullAndChained) {
  // The diagonal in about 7 pieces: every point, chained from end to end.
  corners_only([](double, double) { return 0.2; });
  xoqms_msh &m = w->msh;
  const int t = inside_triangle();
  const int before = m.nv;
  int stop = 0, rejected = 0;
  ++m.field_pass;
  xotms_subdivide_triangle_edges(w, t, &stop, &rejected);
  const int made = m.nv - before;
  ASSERT_GE(made, 4);
  // The diagonal measures 1.414 / 0.2 = 7.07, so 7 segments need 6 points. A point can be
  // rejected, so made and rejected together must give 6.
  EXPECT_EQ(made + rejected, m.edge_segments - 1);
  int a = 0;
  // Side i lies opposite vertex i and starts at vertex (i + 1) % 3, the end from which the points
  // are numbered.
  for (int i = 0; i < 3; ++i)
    if (m.sx[t].edge_flags[i] == 3) a = m.sx[t].vertices[(i + 1) % 3];
  // new_number links a point to the one before it and edge_next to the one after. The chain starts
  // at corner a and ends at the opposite corner, one of the vertices 1 to 4.
  EXPECT_EQ(m.vx[before + 1].new_number, a);
  for (int v = before + 1; v < m.nv; ++v) EXPECT_EQ(m.vx[v].edge_next, v + 1);
  EXPECT_EQ(m.vx[m.nv].new_number, m.nv - 1);
  EXPECT_LE(m.vx[m.nv].edge_next, 4);  // the other corner
  EXPECT_GE(m.vx[m.nv].edge_next, 1);
}

TEST_F(Subdivision, IterationsAndCorrections) {
  struct Case {
    int coiter, rigid;
    bool second_iteration;
  };
  // Iterations are counted from 0, and a coiter of 0 or 1 both allow just the first. The
  // correction message depends on rigid alone.
  for (const Case c : {Case{1, 0, false}, Case{0, 0, false}, Case{5000, 1, true}}) {
    SCOPED_TRACE(c.coiter);
    load({square_loop()}, kConstant);
    w->xo2d.coiter = c.coiter;
    w->xo2d.rigid = c.rigid;
    w->xo2d.verb = 50;
    mesh();
    EXPECT_NE(text().find("      iteration   0  --> "), std::string::npos) << text();
    EXPECT_EQ(text().find("      iteration   1  --> ") != std::string::npos, c.second_iteration);
    EXPECT_EQ(text().find("      Correction ") != std::string::npos, c.rigid != 0);
    check();
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
    clear();
  }
}

TEST_F(Subdivision, FullVertexArrayStopsTheSweepAndKeepsItsPoints) {
  const Loop loop = square_loop();
  const int nbv = static_cast<int>(loop.points.size());
  // Room for ten more than the boundary vertices, far fewer than a unit square needs at size 0.1,
  // so the sweep must run out.
  load({loop}, kConstant, nbv + 10);
  w->xo2d.verb = 50;
  xotms_initialize(w);
  xotms_read_data(w);
  xotms_insert_boundary_vertices(w);
  xotms_recover_boundary_edges(w);
  xotms_identify_domains(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  xotms_field_points_insertion(w);
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.text, "      error insufficient memory!\n");
  const xoqms_msh &m = w->msh;
  EXPECT_EQ(m.nv, m.vertex_capacity);
  // Every accepted point was inserted before the stage ended.
  for (int v = m.nbv + 5; v <= m.nv; ++v) EXPECT_NE(m.vx[v].simplex, 0) << v;
  EXPECT_FALSE(said("      iteration   1  --> "));
}

TEST_F(Subdivision, InterruptionEndsTheRun) {
  load({square_loop()}, kConstant);
  // Setting the status to 1 asks for the stop, while the return value 0 says that the callback
  // itself went well. The unary plus turns the lambda into a plain function pointer, which the
  // cast needs.
  session->base->set_interrupt_callback(
      reinterpret_cast<qv::generic_callback>(+[](int *status, void *) {
        *status = 1;
        return 0;
      }),
      nullptr);
  xotms_mesh_patch(w);
  EXPECT_EQ(status(), 8);
  EXPECT_STREQ(w->error.text, "      interruption initiated by a user.\n");
}

}  // namespace
}  // namespace xotms_test
