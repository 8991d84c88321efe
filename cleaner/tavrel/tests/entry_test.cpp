/*
 * Runs the patch entry DozaDidud_OnePatch on small hand-built patches and checks its result, its
 * error code and what it leaves in the caller's arrays. Many tests first install a double for the
 * meshing algorithm; g_seen then tells whether the checks let the run get that far and which
 * parameters arrived. With note_double the expected outcome of such a run is code 1010, so here
 * 1010 means that the input checks passed. Modes, size factor and trace settings are set by calls
 * that take no patch, so they must be set before the run they are meant for.
 */
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "cleaner/tavrel/srcC/pm_contour.h"
#include "cleaner/tavrel/tests/patch_kit.h"
#include "testing/alloc_hook.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Returns the entry's own result, 1 for a mesh and 0 for a refusal. The entry may reorder the
// patch in place, so tests read p again after the call.
word run(patch_data &p, mesh_data &m, word algorithm, word user_data = 0, surface_eval surface = nullptr) {
  return DozaDidud_OnePatch(p.get(), algorithm, 0, surface, user_data, m.get());
}

patch_data triangle_hole(bool closed = true) {
  patch_data p;
  p.add_component({0, 0, 1, 0, 0, 1});
  // The array holds each edge's start and end in turn, so index 5 is the end of edge 3: it becomes
  // 3-2 and the ring no longer returns to point 1.
  if (!closed) p.edges[5] = 2;  // edge 3 ends elsewhere
  return p;
}

TEST_F(PatchEntry, TriangularHoleShortcut) {
  cln_pm_set_triangle_patch_mode(0);
  // Installed only to show that it is not reached: the shortcut must answer with g_seen.calls
  // still 0.
  pm_set_algorithm_double(note_double);
  patch_data p = triangle_hole();
  // Edges given out of order: 1-2, 3-1, 2-3 closes with edges 2 and 3 exchanged.
  p.edges = {1, 2, 3, 1, 2, 3};
  mesh_data m;
  // Counted after the patch and the mesh have been built, so that a difference at the end can only
  // come from blocks taken during the run or the checks.
  long before = qv_test::live_blocks();
  EXPECT_EQ(run(p, m, 1), 1);
  EXPECT_EQ(cln_pm_get_error_code(), 0);
  EXPECT_EQ(g_seen.calls, 0);
  EXPECT_EQ(m.mesh.element_count, 1);
  EXPECT_EQ(m.mesh.nodes_per_element, 3);
  EXPECT_EQ(m.elements[0], 1);
  EXPECT_EQ(m.elements[1], 2);
  EXPECT_EQ(m.elements[2], 3);
  // The capacity fields come back as the exact sizes of the single triangle, 3 vertices and 1
  // element.
  EXPECT_EQ(m.mesh.vertex_capacity, 3);
  EXPECT_EQ(m.mesh.element_capacity, 1);
  EXPECT_EQ(m.uv[3], 0.0);
  EXPECT_EQ(m.uv[4], 0.0);
  EXPECT_EQ(m.uv[5], 1.0);
  EXPECT_EQ(pm_state().work, nullptr);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

TEST_F(PatchEntry, InnerEdgesBetweenContourPointsAreMoreEdgesThanPoints) {
  // A square and its diagonal as a component of one edge: five edges on four
  // points, as the patch remeshing gives a triangle cut from side to side
  // (with a surface, as it calls the mesher).
  patch_data p;
  p.add_component({0, 0, 1, 0, 1, 1, 0, 1});
  // The diagonal joins (0,0) to (1,1). It is counted as a second component of one edge, which
  // keeps the sum of the component counts, 4 + 1, equal to the five edges.
  p.edges.insert(p.edges.end(), {1, 3});
  p.component_counts.push_back(1);
  mesh_data m;
  ASSERT_EQ(run(p, m, 1, 1, pm_flat_surface), 1);
  EXPECT_EQ(cln_pm_get_error_code(), 0);
  ASSERT_EQ(m.mesh.element_count, 2);
  // Elements are laid out with the mesh's own node count, so the step is read from it; the first
  // three entries hold the triangle's corners.
  const word stride = m.mesh.nodes_per_element;
  for (word e = 0; e < 2; ++e) {
    const word *n = m.elements.data() + stride * e;
    bool one = false, three = false;
    for (int k = 0; k < 3; ++k) one = one || n[k] == 1, three = three || n[k] == 3;
    EXPECT_TRUE(one && three) << "the diagonal is a side of both triangles";
  }
}

TEST_F(PatchEntry, DataChecks) {
  pm_set_algorithm_double(note_double);
  struct Case {
    const char *name;
    word mode;
    word algorithm;
    int edit;  // what is changed in the square patch
    word code;
    bool algorithm_runs;
  };
  enum { none, open_triangle, no_edges, short_counts, broken_chain, too_many_vertices, small_capacity };
  const Case cases[] = {
      {"shortcut off by the load value", 1, 1, none, 1010, true},
      {"three edges that do not close", 0, 1, open_triangle, 1010, true},
      {"no edge", 1, 2, no_edges, 1018, false},
      {"component counts short by 2", 1, 2, short_counts, 1019, false},
      {"broken chain, algorithm 2", 1, 2, broken_chain, 1017, false},
      {"broken chain, algorithm 1", 1, 1, broken_chain, 1010, true},
      {"algorithm 5", 1, 5, none, 1011, false},
      {"algorithm 8", 1, 8, none, 1011, false},
      {"more vertices than slots", 1, 2, too_many_vertices, kCodeCapacity, false},
      {"fewer than 3 slots", 1, 2, small_capacity, kCodeCapacity, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The record outlives a run, so without this reset a call from an earlier case would satisfy
    // algorithm_runs.
    g_seen = double_record{};
    cln_pm_set_triangle_patch_mode(c.mode);
    patch_data p = c.edit == open_triangle ? triangle_hole(false) : patch_data{};
    if (c.edit != open_triangle) p.add_component(square(0, 0, 1, true));
    // Edge 1 ends at point 2 but edge 2 starts at 3. Algorithm 2 needs the edges in chain order
    // and refuses this with 1017, while algorithm 1 goes on to the mesher.
    if (c.edit == broken_chain) p.edges = {1, 2, 3, 4, 3, 4, 4, 1};
    if (c.edit == short_counts) {
      p.add_component(square(0.25, 0.25, 0.5, false));
      p.component_counts[1] = 2;
    }
    mesh_data m(c.edit == too_many_vertices ? 3 : 64);
    if (c.edit == small_capacity) m.mesh.vertex_capacity = 2;
    // The edge count is changed on the struct that get() returned, so the entry is called directly
    // below; run would call get() again.
    pm_patch *patch = p.get();
    if (c.edit == no_edges) patch->edge_count = 0;
    std::vector<double> before = m.uv;
    EXPECT_EQ(DozaDidud_OnePatch(patch, c.algorithm, 0, nullptr, 0, m.get()), 0);
    EXPECT_EQ(cln_pm_get_error_code(), c.code);
    EXPECT_EQ(g_seen.calls > 0, c.algorithm_runs);
    // A mesh without enough room must be refused before anything is written into its coordinates.
    if (c.code == kCodeCapacity) {
      EXPECT_EQ(m.uv, before);
    }
    EXPECT_EQ(patch->vertex_count, static_cast<word>(p.uv.size() / 2));  // given back whole
  }
}

TEST_F(PatchEntry, MissingEdgesAreTraced) {
  pm_set_trace_to_file(1);
  pm_set_trace_dir(".");
  patch_data p;
  p.add_component(square(0, 0, 4, true));
  p.add_component(square(1, 1, 1, false));
  // The two squares have eight edges, but the counts now add up to 4 + 2 = 6; the log must name
  // both totals and the 2 missing.
  p.component_counts[1] = 2;
  mesh_data m;
  EXPECT_EQ(run(p, m, 2), 0);
  EXPECT_EQ(cln_pm_get_error_code(), 1019);
  std::string log = qv_test::read_file("tavrelC.log");
  EXPECT_TRUE(contains(log, " \n Error bad data : Number of edges 6 expected 8\n Number of missing edges 2\n\n")) << log;
  EXPECT_TRUE(contains(log, "code 1019 \n")) << log;
}

TEST_F(PatchEntry, TraceFileThatCannotBeOpenedGivesCode100) {
  pm_set_trace_to_file(1);
  pm_set_trace_dir("no/such/dir");
  patch_data p;
  p.add_component(square(0, 0, 1, true));
  mesh_data m;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(p, m, 2), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "code 100 : no/such/dir/tavrelC.log \n");
  EXPECT_EQ(cln_pm_get_error_code(), 100);
  // With the 12 characters of "/tavrelC.log" the joined path would be 4102 characters long.
  std::string long_dir(4090, 'd');
  pm_set_trace_dir(long_dir.c_str());  // the joined name would be cut: refused
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(p, m, 2), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(cln_pm_get_error_code(), 100);
}

TEST_F(PatchEntry, ClockwiseSquareIsReversedInPlace) {
  pm_set_algorithm_double(note_double);
  patch_data p;
  p.add_component(square(0, 0, 1, false));  // (0,0) (0,1) (1,1) (1,0)
  mesh_data m;
  run(p, m, 2);
  // Point 1 keeps its place and the other three are reversed, so a reference to the contour's
  // first point stays valid.
  const double expected[8] = {0, 0, 1, 0, 1, 1, 0, 1};  // points (1, 4, 3, 2)
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p.uv[static_cast<std::size_t>(i)], expected[i]) << i;
  // The sign tells the algorithm whether there is a surface: negative without user data, positive
  // with it.
  EXPECT_EQ(g_seen.algorithm, -2);
}

TEST_F(PatchEntry, AlgorithmSevenReversesInTwoRuns) {
  pm_set_algorithm_double(note_double);
  patch_data p;
  p.add_component({0, 0, 0, 2, 2, 2, 3, 1, 2, 0});  // clockwise, points 1 .. 5
  // The first side has 2 points, so the reversal works on points 1 to 2 and 3 to 5 separately,
  // giving 2, 1 and then 5, 4, 3.
  p.sides = {2, 3, 2};
  mesh_data m;
  run(p, m, 7);
  const double expected[10] = {0, 2, 0, 0, 2, 0, 3, 1, 2, 2};  // points (2, 1, 5, 4, 3)
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p.uv[static_cast<std::size_t>(i)], expected[i]) << i;
  EXPECT_EQ(p.sides[0], 2);  // algorithm 7 keeps the side order
  // In integer arithmetic this is (3 - 0) / 2 + 1 = 2.
  EXPECT_EQ(g_seen.reduction, (3 - (2 - 2) / 2) / 2 + 1);
}

// Reversing five points with point 1 fixed sends p to 7 - p, so 2, 3, 4 become 5, 4, 3. The
// expected first line, 3-4 and 4-5, is that chain read from its other end; the line from 1 to 6
// stays as it was.
TEST_F(PatchEntry, ForcedLinesFollowAReversal) {
  word lines[6] = {2, 3, 3, 4, 1, 6};
  const word counts[2] = {2, 1};
  pm_reverse_forced_lines(lines, 2, counts, 1, 5);
  const word expected[6] = {3, 4, 4, 5, 1, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  double two[4] = {0, 0, 1, 0};
  EXPECT_EQ(pm_orient_component(two, nullptr, 2, 0, 0), 0);  // two edges always count as wrong
  const word chains[8] = {1, 2, 2, 3, 7, 8, 8, 9};
  const word component_counts[2] = {2, 2};
  // Links are checked inside a component only, and a chain need not close: 1-2-3 and 7-8-9 pass as
  // two components. Taken as one component of four edges they fail, because edge 2 ends at 3 and
  // edge 3 starts at 7.
  EXPECT_EQ(pm_check_component_chains(chains, 2, component_counts), 1);
  const word one_component[1] = {4};
  EXPECT_EQ(pm_check_component_chains(chains, 1, one_component), 0);
  const double p[2] = {5, 1}, a[2] = {0, 0}, b[2] = {10, 0}, c[2] = {0, 1e-6};
  // The distance is divided by the segment's length: 1 / 10 = 0.1. The segment from a to c is only
  // 1e-6 long and gives exactly 0 instead of a huge ratio.
  EXPECT_DOUBLE_EQ(pm_relative_segment_distance(p, a, b), 0.1);
  EXPECT_EQ(pm_relative_segment_distance(p, a, c), 0.0);
}

// Algorithm 1 is turned round through its edge list, not by moving points as with algorithm 2. The
// elements must be turned back afterwards, by exchanging their second and third nodes, so that the
// mesh has the orientation of the contour given.
TEST_F(PatchEntry, ClockwiseContourWithAlgorithmOneComesBackAsGiven) {
  pm_set_algorithm_double(fan_double);
  patch_data p;
  p.add_component(square(0, 0, 1, false));
  mesh_data m;
  ASSERT_EQ(run(p, m, 1), 1);
  EXPECT_EQ(cln_pm_get_error_code(), 0);
  EXPECT_EQ(p.edges[0], 1);  // edges reversed: 1-4 first
  EXPECT_EQ(p.edges[1], 4);
  ASSERT_EQ(m.mesh.element_count, 4);
  for (word e = 0; e < 4; ++e) EXPECT_LT(signed_area(m.mesh, e), 0) << e;  // clockwise, as given
  // The unused created vertex is gone and the centre renumbered as 5.
  EXPECT_EQ(m.mesh.vertex_count, 5);
  EXPECT_EQ(m.uv[8], 0.5);
  EXPECT_EQ(m.elements[0], 1);  // (1, 4, centre) turned round to (1, centre, 4)
  EXPECT_EQ(m.elements[1], 5);
  EXPECT_EQ(m.elements[2], 4);
}

TEST_F(PatchEntry, HolesInsideAndOutside) {
  pm_set_algorithm_double(note_double);
  // Outer square 0 .. 10 in 8 edges of 5; the hole's first point 3 from the left side.
  const std::vector<double> outer = {0, 0, 5, 0, 10, 0, 10, 5, 10, 10, 5, 10, 0, 10, 0, 5};
  auto patch_with_hole = [&](double x0) {
    patch_data p;
    p.add_component(outer);
    // With x0 = -4 the hole covers x from -4 to -3, entirely left of the outer square.
    p.add_component({x0, 5, x0, 6, x0 + 1, 6, x0 + 1, 5});  // clockwise
    return p;
  };
  struct Case {
    double x0;
    word user_data;
    word skip;
    word code;
  };
  const Case cases[] = {
      {3, 0, 0, 1010},    // inside: passes
      {-4, 0, 0, 7},      // outside: fails
      {-4, 0, 1, 1010},   // unless the turn check is skipped
  };
  for (const Case &c : cases) {
    cln_pm_set_skip_turn_check(c.skip);
    patch_data p = patch_with_hole(c.x0);
    mesh_data m;
    run(p, m, 2, c.user_data, c.user_data ? pm_flat_surface : nullptr);
    EXPECT_EQ(cln_pm_get_error_code(), c.code) << c.x0 << " " << c.skip;
  }
  // A hole hugging the outer contour: refused without a surface only.
  cln_pm_set_skip_turn_check(0);
  // The hole starts 0.5 from an outer side whose edges are 5 long, a ratio of 0.1 against 3 / 5 =
  // 0.6 for the hole accepted above. Both runs pass a surface function, but user data 0 still
  // counts as having no surface.
  for (word user_data : {word{0}, word{5}}) {
    patch_data p;
    p.add_component(outer);
    p.add_component({0.5, 4, 0.5, 6, 1.5, 6, 1.5, 4});
    mesh_data m;
    run(p, m, 2, user_data, pm_flat_surface);
    EXPECT_EQ(cln_pm_get_error_code(), user_data == 0 ? 7 : 1010);
  }
}

// Height 100 + u cannot be confused with the flat evaluator's 0, and it shows in a reported point
// which u was evaluated. The return value 0 stands for success.
int lifted_surface(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    xyz[3 * k] = uv[2 * k];
    xyz[3 * k + 1] = uv[2 * k + 1];
    xyz[3 * k + 2] = 100 + uv[2 * k];
  }
  return 0;
}

TEST_F(PatchEntry, ContourEdgeChecks) {
  pm_set_algorithm_double(note_double);
  patch_data eight;
  // Edges 1-2 and 3-4 are the two diagonals of the unit square and cross at (0.5, 0.5), which
  // gives code 1.
  eight.add_component({0, 0, 1, 1, 1, 0, 0, 1});
  mesh_data m;
  run(eight, m, 2);
  EXPECT_EQ(cln_pm_get_error_code(), 1);

  // On the lifted surface edge 1 is sqrt(2) long and edge 2 only `ratio`, since u does not change
  // along it. The limit for refusal lies between these two values.
  for (double ratio : {1e-5, 1e-4}) {
    patch_data p;
    // Edge 2 runs from (1, 0) over `ratio` to (1, ratio): tiny beside edge 1.
    p.add_component({0, 0, 1, 0, 1, ratio, 0.5, 1});
    mesh_data mm;
    run(p, mm, 2, 9, lifted_surface);
    if (ratio == 1e-5) {
      EXPECT_EQ(cln_pm_get_error_code(), 3);
      double point[3];
      pm_get_error_point(point);
      // The error point is the start of the short edge, (1, 0), taken through the surface: z = 100
      // + 1 = 101.
      EXPECT_EQ(point[0], 1.0);
      EXPECT_EQ(point[1], 0.0);
      EXPECT_EQ(point[2], 101.0);
    } else {
      EXPECT_EQ(cln_pm_get_error_code(), 1010);
    }
  }
}

TEST_F(PatchEntry, SurfaceAndSizeFactor) {
  pm_set_algorithm_double(quad_double);
  struct Case {
    double given;
    word user_data;
    double seen;
  };
  // The size factor's magnitude is raised to 0.8 or cut to 5, and 1.2 passes unchanged. The sign
  // of -0.3 survives the limit, while 7.5 with user data reaches the algorithm as -5.
  const Case cases[] = {{-0.3, 0, -0.8}, {0.0, 0, 0.8}, {5.5, 0, 5.0}, {7.5, 0, 5.0}, {7.5, 3, -5.0}, {1.2, 0, 1.2}};
  for (const Case &c : cases) {
    cln_pm_set_size_factor(c.given);
    patch_data p;
    p.add_component(square(0, 0, 1, true));
    mesh_data m;
    EXPECT_EQ(run(p, m, 2, c.user_data, lifted_surface), 1);
    EXPECT_EQ(g_seen.size_factor, c.seen) << c.given;
    EXPECT_EQ(g_seen.algorithm, c.user_data ? 2 : -2);
    EXPECT_EQ(g_seen.first_z, c.user_data ? 100.0 : 0.0);  // the flat evaluator without a surface
    EXPECT_EQ(m.mesh.nodes_per_element, 4);
  }
  // The last case ran with user data 0, so this 3 comes from the case before it: a run without
  // user data does not overwrite the stored value.
  EXPECT_EQ(pm_sticky_value(0), 3);  // the entry keeps the user data there
}

}  // namespace
}  // namespace tavrel_test

namespace tavrel_test {
namespace {

// Contour 1 .. 4 given from its second point on, an unused vertex 5 and an
// interior vertex 6.
patch_data renumbered_patch() {
  patch_data p;
  p.add_component(square(0, 0, 2, true));
  p.edges = {2, 3, 3, 4, 4, 1, 1, 2};
  // Coordinates go into both arrays, so that the interior point added next gets number 6 in the
  // plane and in space.
  p.uv.insert(p.uv.end(), {9, 9});
  p.xyz.insert(p.xyz.end(), {9, 9, 0});
  p.add_interior(1, 1);
  return p;
}

TEST_F(PatchEntry, RenumberingKeepsTheVerticesTheEdgesUse) {
  pm_set_algorithm_double(fan_double);
  // Mode 1 leaves the patch itself renumbered. Vertices are numbered as the edges first use them,
  // so old 2, 3, 4, 1 become 1, 2, 3, 4; unused vertex 5 is dropped and interior vertex 6 becomes
  // 5.
  pm_set_renumber_mode(1);
  patch_data p = renumbered_patch();
  mesh_data m;
  ASSERT_EQ(run(p, m, 1), 1);
  EXPECT_EQ(p.patch.vertex_count, 5);  // 4 contour vertices and the interior one
  EXPECT_EQ(p.patch.interior_vertex_count, 1);
  const word edges[8] = {1, 2, 2, 3, 3, 4, 4, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p.edges[static_cast<std::size_t>(i)], edges[i]);
  EXPECT_EQ(p.uv[0], 2.0);  // the old vertex 2 comes first
  EXPECT_EQ(p.uv[8], 1.0);  // the interior vertex after the contour
  EXPECT_EQ(m.mesh.vertex_count, 6);  // the five, then the centre
}

TEST_F(PatchEntry, RenumberingModeTwoMapsTheMeshBack) {
  pm_set_algorithm_double(fan_double);
  pm_set_renumber_mode(2);
  patch_data p = renumbered_patch();
  mesh_data m;
  ASSERT_EQ(run(p, m, 1), 1);
  EXPECT_EQ(m.mesh.vertex_count, 7);  // the six given, then the centre
  // In the compact numbering this triangle is (1, 2, 6). New 1 and 2 go back to old 2 and 3, and
  // the created centre moves to 7, after the six vertices given.
  EXPECT_EQ(m.elements[0], 2);
  EXPECT_EQ(m.elements[1], 3);
  EXPECT_EQ(m.elements[2], 7);
  EXPECT_EQ(m.uv[8], 9.0);   // vertex 5 at its place
  EXPECT_EQ(m.uv[12], 1.0);  // the centre of the contour
  // A forced line through the dropped vertex cannot follow.
  patch_data q = renumbered_patch();
  // One line of one segment, from 1 to 5. No edge uses vertex 5, so it has no new number and the
  // run must stop with 1018.
  q.line_counts = {1};
  q.lines = {1, 5};
  mesh_data mm;
  EXPECT_EQ(run(q, mm, 1), 0);
  EXPECT_EQ(cln_pm_get_error_code(), 1018);
}

}  // namespace
}  // namespace tavrel_test
