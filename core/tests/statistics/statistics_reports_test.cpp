/*
 * Runs the mesh statistics entry points on small meshes whose answers can be worked out by hand,
 * and compares the messages they send, often character for character. A test fills a StatsMesh,
 * calls a report, then reads what the recorder caught through lines() or text(). Messages pile up
 * across calls, so a test either clears them between reports or relies on their running position.
 * Many reports have a readable form and a machine-readable one that puts VALID and the caller's
 * tag before the names. Later tests turn to failing accessors, exhausted memory, and the order and
 * hashing of the edge set.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/src/statistics/statistics_internal.h"
#include "core/tests/stats_fixture.h"
#include "testing/alloc_hook.h"

namespace {

using qv_test::StatsMesh;
using Lines = std::vector<std::string>;

// Position of each needle in the text, in order; fails when one is missing
// or out of order.
void expect_in_order(const std::string &text, const Lines &needles) {
  // The search restarts after the end of the last match, so a needle listed twice needs two
  // separate occurrences. The full report test uses this to ask for two histogram blocks.
  size_t at = 0;
  for (const auto &n : needles) {
    size_t found = text.find(n, at);
    // A fatal assertion leaves this helper but not the test that called it, so the caller's later
    // checks still run.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << n << "\nin:\n" << text;
    at = found + n.size();
  }
}

// Unit square cut along the diagonal 2-3. Both halves have area 0.5, angles 90, 45 and 45, and
// sides 1, 1 and the square root of 2. They share one side, which leaves five distinct edges.
void two_triangles(StatsMesh &m) {
  m.points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  m.elements(qv_test::kTriangles, {{1, 2, 3}, {2, 4, 3}});
}

TEST(StatisticsReports, TriangleAreaBlock) {
  StatsMesh m;
  two_triangles(m);
  ASSERT_EQ(quorvane_mesh_compute_statistics_triangle_area(m.mesh), 0);
  // The readable block is a single message: the adjacent literals join into one string. Both areas
  // are 0.5, so the variance is 0, and on a tie the first element is kept as both minimum and
  // maximum.
  EXPECT_EQ(m.lines(), Lines{"  triangle area:\n"
                             "     min         : 5.000e-01\n"
                             "     max         : 5.000e-01\n"
                             "     average     : 5.000e-01\n"
                             "     variance    : 0.000e+00\n"
                             "     sum         : 1.000e+00\n"
                             "     sample size : 2\n"
                             "     min achieved for 1 : 1 2 3\n"
                             "     max achieved for 1 : 1 2 3\n"});
  m.clear();
  ASSERT_EQ(quorvane_mesh_compute_statistics_triangle_area_valid(m.mesh, "run"), 0);
  // The same figures now arrive as one message per line, in a fixed order that later tests index
  // by position. The parentheses keep the commas inside the braces from splitting the macro's
  // arguments.
  EXPECT_EQ(
      m.lines(),
      (Lines{"VALID.run.triangle.area.min = 5.000000e-01\n", "VALID.run.triangle.area.max = 5.000000e-01\n",
             "VALID.run.triangle.area.avg = 5.000000e-01\n", "VALID.run.triangle.area.var = 0.000000e+00\n",
             "VALID.run.triangle.area.sum = 1.000000e+00\n", "VALID.run.triangle.area.count = 2\n",
             "VALID.run.triangle.area.min_achieved = 1\n", "VALID.run.triangle.area.max_achieved = 1\n"}));
}

TEST(StatisticsReports, DefaultAndCustomThresholds) {
  StatsMesh m;
  two_triangles(m);
  // Angles 45, 90, 45 twice: the angle thresholds from 0 to 180.
  ASSERT_EQ(quorvane_mesh_compute_statistics_triangle_angles(m.mesh), 0);
  ASSERT_EQ(m.lines().size(), 2u);
  // The classes are 15 degrees wide and take in their lower bound but not the upper. Four of the
  // six angles are 45 and land in the class from 45 to 60, giving 4/6 or 66.67%; the two right
  // angles land in the one starting at 90. Empty classes are still printed.
  expect_in_order(m.lines()[1], {"     histogram:\n", "        [4.500e+01 , 6.000e+01[:  66.67%    (4)\n",
                                 "        [9.000e+01 , 1.050e+02[:  33.33%    (2)\n",
                                 "        [1.650e+02 , 1.800e+02[:  0.00%    (0)\n"});
  // n = 0 is the plain form; a caller's set replaces the defaults.
  const Lines plain = m.lines();
  m.clear();
  // A null array is accepted here because the count is 0; the same null with a count of 2 is
  // refused further down.
  ASSERT_EQ(quorvane_mesh_compute_statistics_triangle_angles_with_custom_histogram(m.mesh, 0, nullptr), 0);
  EXPECT_EQ(m.lines(), plain);
  m.clear();
  // Two thresholds give two counts. The four angles of 45 lie below 50 and go to count 0, and the
  // two of 90 lie between 50 and 100 and go to count 1. Values under the first threshold are
  // therefore counted, not dropped.
  const double mine[] = {50, 100};
  ASSERT_EQ(
      quorvane_mesh_compute_statistics_triangle_angles_with_custom_histogram_valid(m.mesh, "p", 2, mine), 0);
  EXPECT_EQ(m.lines().back(),
            "VALID.p.triangle.angles.histogram.threshold.1 = 5.000000e+01\n"
            "VALID.p.triangle.angles.histogram.threshold.2 = 1.000000e+02\n"
            "VALID.p.triangle.angles.histogram.count.0 = 4\n"
            "VALID.p.triangle.angles.histogram.count.1 = 2\n"
            "VALID.p.triangle.angles.histogram.percent.0 = 6.666667e+01\n"
            "VALID.p.triangle.angles.histogram.percent.1 = 3.333333e+01\n");
  // Bad thresholds are refused before anything is written.
  m.clear();
  EXPECT_EQ(quorvane_mesh_compute_statistics_triangle_angles_with_custom_histogram(m.mesh, -1, mine), -1);
  EXPECT_EQ(quorvane_mesh_compute_statistics_triangle_angles_with_custom_histogram(m.mesh, 2, nullptr), -1);
  EXPECT_TRUE(m.lines().empty());
}

TEST(StatisticsReports, NothingToReportAndFailures) {
  StatsMesh m;
  two_triangles(m);
  // A kind with no elements is not an error: the call returns 0 and stays silent. The mesh holds
  // triangles and nothing else, so three volume kinds can show this.
  EXPECT_EQ(quorvane_mesh_compute_statistics_hexahedron_shape_factor(m.mesh), 0);
  EXPECT_EQ(quorvane_mesh_compute_statistics_prism_face_element_validity(m.mesh), 0);
  EXPECT_EQ(quorvane_mesh_compute_statistics_pyramid_edge_length(m.mesh), 0);
  EXPECT_TRUE(m.lines().empty());
  EXPECT_EQ(quorvane_mesh_compute_statistics_triangle_area(nullptr), -1);
  EXPECT_EQ(quorvane_mesh_compute_statistics_element_count(nullptr), -1);
  EXPECT_EQ(quorvane_mesh_compute_statistics(nullptr), -1);
  EXPECT_EQ(quorvane_mesh_compute_topological_statistics(nullptr), -1);
  // The mesh is valid here and the tag is the null argument, so it is the tag alone that causes
  // the -1.
  EXPECT_EQ(quorvane_mesh_compute_topological_statistics_valid(m.mesh, nullptr), -1);

  // A failing count accessor: -1 from the exported form, nothing written.
  quorvane_mesh_set_get_triangle_count(
      m.mesh, [](int *, void *) { return -3; }, nullptr);
  // The accessor's own -3 does not reach the caller. Code that tests the result sees the one
  // failure value -1, in both the readable and the machine-readable form.
  EXPECT_EQ(quorvane_mesh_compute_statistics_triangle_area(m.mesh), -1);
  EXPECT_EQ(quorvane_mesh_compute_statistics_triangle_edge_length(m.mesh), -1);
  EXPECT_EQ(quorvane_mesh_compute_statistics_triangle_equiangle_skew_valid(m.mesh, "p"), -1);
  EXPECT_TRUE(m.lines().empty());
}

TEST(StatisticsReports, ElementCountsAndRatios) {
  StatsMesh m;
  // Vertex 5 belongs to no triangle and is still counted, since the report gives the size of the
  // vertex table and not the vertices in use. Kinds with a count of zero get no line.
  m.points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 2}});
  m.elements(qv_test::kTriangles, {{1, 2, 3}});
  ASSERT_EQ(quorvane_mesh_compute_statistics_element_count(m.mesh), 0);
  EXPECT_EQ(m.lines(), (Lines{"  number of vertices : 5 \n", "  number of triangles : 1 \n"}));
  m.clear();
  ASSERT_EQ(quorvane_mesh_compute_statistics_element_count_valid(m.mesh, "p"), 0);
  EXPECT_EQ(m.lines(), (Lines{"VALID.p.vertex.count = 5\n", "VALID.p.triangle.count = 1\n"}));
  m.clear();
  // The ratio compares triangles with quadrangles, so with one of the two kinds absent the call
  // succeeds without a message. That is also why no clear is needed before the next report.
  ASSERT_EQ(quorvane_mesh_compute_statistics_2D_element_ratio_valid(m.mesh, "p"), 0);
  EXPECT_TRUE(m.lines().empty());  // triangles only

  // Setting the elements again replaces the single triangle. With two of each kind, each ratio is
  // 2/(2+2) = 0.5.
  m.elements(qv_test::kTriangles, {{1, 2, 3}, {2, 4, 3}});
  m.elements(qv_test::kQuadrangles, {{1, 2, 4, 3}, {1, 2, 4, 3}});
  ASSERT_EQ(quorvane_mesh_compute_statistics_2D_element_ratio_valid(m.mesh, "p"), 0);
  EXPECT_EQ(m.lines(),
            (Lines{"VALID.p.triangle.ratio = 5.000000e-01\n", "VALID.p.quadrangle.ratio = 5.000000e-01\n"}));
  m.clear();
  ASSERT_EQ(quorvane_mesh_compute_statistics_2D_element_ratio(m.mesh), 0);
  // The form without a tag argument still writes a VALID line here, with the word statistics in
  // the place of the tag.
  EXPECT_EQ(m.lines().at(0), "VALID.statistics.triangle.ratio = 5.000000e-01\n");
}

// Vertices 1-4 a positive corner tetrahedron; the second tetrahedron is its
// mirror image.
void two_tetrahedra(StatsMesh &m) {
  // Swapping vertices 2 and 3 reverses the orientation, so the signed volumes are 1/6 and -1/6.
  // Their sum is the zero expected by the full report, and one valid element of two gives the face
  // validity ratio 0.5.
  m.points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  m.elements(qv_test::kTetrahedra, {{1, 2, 3, 4}, {1, 3, 2, 4}});
}

TEST(StatisticsReports, FaceElementValidityLines) {
  StatsMesh m;
  two_tetrahedra(m);
  ASSERT_EQ(quorvane_mesh_compute_statistics_tetrahedron_face_element_validity(m.mesh), 0);
  ASSERT_EQ(quorvane_mesh_compute_statistics_tetrahedron_face_element_validity_valid(m.mesh, "p"), 0);
  // The spacing around the equals sign and the blank after the newline are part of the expected
  // text. The hexahedron lines further down use six decimals where these use three, so the two
  // formats cannot share one expected string.
  EXPECT_EQ(m.lines(), (Lines{"tetrahedron face_element_validity ratio =5.000e-01 \n ",
                              "VALID.p.tetrahedron.face_element_validity.ratio =5.000e-01 \n "}));

  StatsMesh cube;
  cube.points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
  cube.elements(qv_test::kHexahedra, {{1, 2, 3, 4, 5, 6, 7, 8}});
  ASSERT_EQ(quorvane_mesh_compute_statistics_hexahedron_face_element_validity(cube.mesh), 0);
  ASSERT_EQ(quorvane_mesh_compute_statistics_hexahedron_face_element_validity_valid(cube.mesh, "q"), 0);
  ASSERT_EQ(quorvane_mesh_compute_statistics_hexahedron_element_validity_valid(cube.mesh, "q"), 0);
  // Three reports ran without a clear in between. Each face validity call sent one message, which
  // puts the element validity lines at index 2 and after.
  const Lines lines = cube.lines();
  EXPECT_EQ(lines[0], "hexahedron face_element_validity ratio =1.000000e+00 \n ");
  EXPECT_EQ(lines[1], "VALID.q.hexahedron.face_element_validity.ratio =1.000000e+00 \n ");
  EXPECT_EQ(lines[2], "VALID.q.hexahedron.element_validity.min = 0.000000e+00\n");
  // A single hexahedron is a single sample, so the histogram ends with one class holding 100
  // percent instead of a table of classes.
  EXPECT_EQ(lines.back(), "VALID.q.hexahedron.element_validity.histogram.percent = 100 %\n");
}

TEST(StatisticsReports, ValidityOnATetrahedralisedCube) {
  StatsMesh m;
  // Three cells along each side and six tetrahedra in each cell give 27 * 6 = 162 elements, the
  // bound of the loop below.
  qv_test::tetrahedralised_cube(m, 3);
  double volume = 0, v = 0;
  for (int i = 1; i <= 162; ++i) {
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_volume(m.mesh, i, &v), 0);
    // A positive sign for each volume and a total of 1 show together that the elements are well
    // oriented and fill the unit cube, which the validity ratio of 1 further on depends on.
    ASSERT_GT(v, 0);
    volume += v;
  }
  EXPECT_NEAR(volume, 1, 1e-12);
  ASSERT_EQ(quorvane_mesh_compute_statistics_tetrahedron_face_element_validity_valid(m.mesh, "c"), 0);
  ASSERT_EQ(quorvane_mesh_compute_statistics_tetrahedron_element_validity_valid(m.mesh, "c"), 0);
  EXPECT_EQ(m.lines()[0], "VALID.c.tetrahedron.face_element_validity.ratio =1.000e+00 \n ");
  // Every Kuhn tetrahedron has the same validity, below 1.
  EXPECT_LT(std::stod(m.lines()[2].substr(m.lines()[2].find('=') + 1)), 1);

  // Invert element 100: one of 162 fails, and its validity exceeds 1.
  int t[4];
  quorvane_mesh_get_tetrahedron_vertices(m.mesh, 100, t);
  // Exchanging any two vertices of a tetrahedron flips the sign of its volume and leaves its shape
  // as it was, so element 100 becomes the one faulty element.
  std::swap(t[0], t[1]);
  quorvane_mesh_set_tetrahedron_vertices(m.mesh, 100, t);
  m.clear();
  ASSERT_EQ(quorvane_mesh_compute_statistics_tetrahedron_face_element_validity_valid(m.mesh, "c"), 0);
  ASSERT_EQ(quorvane_mesh_compute_statistics_tetrahedron_element_validity_valid(m.mesh, "c"), 0);
  // 161 good elements of 162 give 0.99383, printed as 9.938e-01. The ratio is message 0, so the
  // minimum and maximum of the element validity follow at 1 and 2, and the element holding the
  // maximum is named at 7.
  EXPECT_EQ(m.lines()[0], "VALID.c.tetrahedron.face_element_validity.ratio =9.938e-01 \n ");
  EXPECT_EQ(m.lines()[7], "VALID.c.tetrahedron.element_validity.max_achieved = 100\n");
  EXPECT_GT(std::stod(m.lines()[2].substr(m.lines()[2].find('=') + 1)), 1);
}

TEST(StatisticsReports, FullReportOfTetrahedraOnly) {
  StatsMesh m;
  two_tetrahedra(m);
  ASSERT_EQ(quorvane_mesh_compute_statistics(m.mesh), 0);
  const std::string text = m.text();
  // The needles are a selection and not the whole report, so lines added between them do not break
  // the test, while blocks that change places do.
  expect_in_order(
      text, {"Mesh statistics : \n", "  number of vertices : 4 \n", "  number of tetrahedra : 2 \n",
             "  tetrahedron aspect ratio:\n", "     histogram:\n", "  tetrahedron diedral angles:\n",
             "     histogram:\n", "  tetrahedron equiangle skew:\n", "  tetrahedron volume:\n",
             "     sum         : 0.000e+00\n", "  tetrahedron shape factor:\n",
             "  tetrahedron element validity:\n", "tetrahedron face_element_validity ratio =5.000e-01 \n ",
             "  tetrahedron elements edges length:\n     min         : 1.000e+00\n"});
  // Kinds absent from the mesh must leave no trace in the text, not even a zero count. The plain
  // report also has no topological part, whereas the tagged report below ends with one.
  EXPECT_EQ(text.find("triangle"), std::string::npos);
  EXPECT_EQ(text.find("inverse"), std::string::npos);
  EXPECT_EQ(text.find("topological"), std::string::npos);

  m.clear();
  ASSERT_EQ(quorvane_mesh_compute_statistics_valid(m.mesh, "t"), 0);
  const Lines lines = m.lines();
  EXPECT_EQ(lines.front(), "VALID.t.vertex.count = 4\n");
  EXPECT_EQ(lines.back(), "VALID.t.edge_outside_volume_elements.count = 0\n");
}

TEST(StatisticsReports, FullReportOfAnEmptyMesh) {
  StatsMesh m;
  ASSERT_EQ(quorvane_mesh_compute_statistics(m.mesh), 0);
  // With zero counts left out and no elements to measure, the header is all that remains of the
  // readable report.
  EXPECT_EQ(m.lines(), Lines{"Mesh statistics : \n"});
  m.clear();
  ASSERT_EQ(quorvane_mesh_compute_statistics_valid(m.mesh, "e"), 0);
  // The topological counts follow another rule than the element counts: they are written even when
  // zero, while the vertex count is left out. A reader of the tagged output can rely on these
  // seven lines for an empty mesh too.
  EXPECT_EQ(m.lines(),
            (Lines{"VALID.e.free_edge.count = 0\n", "VALID.e.free_edge_component.count = 0\n",
                   "VALID.e.non_manifold_edge.count = 0\n", "VALID.e.non_manifold_edge_component.count = 0\n",
                   "VALID.e.surface_component_by_edge.count = 0\n",
                   "VALID.e.edge_outside_surface_elements.count = 0\n",
                   "VALID.e.edge_outside_volume_elements.count = 0\n"}));
  m.clear();
  EXPECT_EQ(quorvane_mesh_compute_statistics_valid(m.mesh, nullptr), -1);
  EXPECT_TRUE(m.lines().empty());
}

TEST(StatisticsReports, FullReportCutShortIsAFailure) {
  StatsMesh m;
  two_tetrahedra(m);
  // The count accessor still works, so the report learns that there are two tetrahedra and then
  // fails on reading the first one.
  quorvane_mesh_set_get_tetrahedron_vertices(
      m.mesh, [](int, int *, void *) { return -1; }, nullptr);
  EXPECT_EQ(quorvane_mesh_compute_statistics(m.mesh), -1);
  m.clear();
  // A return of -1 does not mean that nothing was written: the tagged report carries on past the
  // failed measures. Callers must look at the status and not at the presence of output.
  EXPECT_EQ(quorvane_mesh_compute_statistics_valid(m.mesh, "x"), -1);
  // The counts, no statistics of unreadable elements, then the topological
  // lines.
  expect_in_order(m.text(), {"VALID.x.tetrahedra.count = 2\n", "VALID.x.free_edge.count = 0\n"});
  // The search uses the singular name with a dot, which the count line, spelled tetrahedra, does
  // not match.
  EXPECT_EQ(m.text().find("VALID.x.tetrahedron."), std::string::npos);
}

// An element that names a vertex the mesh does not have stops a report
// with one numbered message naming the element and the vertex.
TEST(StatisticsReports, ElementOnAMissingVertexIsNamed) {
  StatsMesh m;
  m.points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}});
  // The mesh has five vertices, so 9 is out of range in the second element. The first element is
  // sound, which shows that the message gives the position of the bad element and not just the
  // first one.
  m.elements(qv_test::kTetrahedra, {{1, 2, 3, 4}, {2, 3, 4, 9}});
  EXPECT_EQ(quorvane_mesh_compute_statistics(m.mesh), -1);
  const std::string tetrahedron =
      "quorvane_mesh_compute_statistics : Given mesh tetrahedron 2 names vertex 9, "
      "which does not exist.\n";
  // The counts are written, then the first measure stops.
  ASSERT_EQ(m.lines(), (Lines{"Mesh statistics : \n", "  number of vertices : 5 \n",
                              "  number of tetrahedra : 2 \n", tetrahedron}));
  // This refers to an entry inside the recorder's vector, so it must be used before the next clear
  // or report changes that vector.
  const qv_test::RecordedMessage &message = m.recorder.messages.back();
  EXPECT_EQ(message.code, -2091);
  EXPECT_EQ(message.integers, (std::vector<int>{2, 9}));

  // Vertices are numbered from 1, so 0 is as absent as a number past the end. The bad tetrahedron
  // stays in the mesh, and each case below must complain about the kind it measures.
  m.elements(qv_test::kTriangles, {{1, 2, 3}, {0, 2, 3}});
  const std::string triangle =
      "quorvane_mesh_compute_statistics : Given mesh triangle 2 names vertex 0, "
      "which does not exist.\n";
  struct Case {
    const char *what;
    int (*report)(quorvane_mesh_t *);
    int code;
    std::string text;
  };
  // The text starts with the name of the general report even when a narrower function was called;
  // the code tells the kinds apart, -2021 for triangles and -2091 for tetrahedra.
  const Case cases[] = {
      {"area", quorvane_mesh_compute_statistics_triangle_area, -2021, triangle},
      {"edge lengths", quorvane_mesh_compute_statistics_tetrahedron_edge_length, -2091, tetrahedron},
      {"face validity", quorvane_mesh_compute_statistics_tetrahedron_face_element_validity, -2091,
       tetrahedron},
      {"shape factor", quorvane_mesh_compute_statistics_tetrahedron_shape_factor, -2091, tetrahedron},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    m.clear();
    EXPECT_EQ(c.report(m.mesh), -1);
    // One message in total means two things: the fault is reported once, and no partial statistics
    // come with it.
    ASSERT_EQ(m.recorder.messages.size(), 1u) << m.text();
    EXPECT_EQ(m.recorder.messages[0].code, c.code);
    EXPECT_EQ(m.recorder.messages[0].description, c.text);
  }
  m.clear();
  // Here both faults must show up in one run, so a failure on the triangles does not keep the
  // report from reaching the tetrahedra.
  EXPECT_EQ(quorvane_mesh_compute_statistics0(m.mesh), -1);
  EXPECT_NE(m.text().find(triangle), std::string::npos) << m.text();
  EXPECT_NE(m.text().find(tetrahedron), std::string::npos) << m.text();
}

TEST(StatisticsReports, OlderShortReport) {
  StatsMesh m;
  m.points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  m.elements(qv_test::kTetrahedra, {{1, 2, 3, 4}});
  ASSERT_EQ(quorvane_mesh_compute_statistics0(m.mesh), 0);
  const Lines lines = m.lines();
  // The size is asserted first because the checks below index up to 5, and reading past the end of
  // the vector would be undefined.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Mesh statistics : \n");
  EXPECT_EQ(lines[3], "  tetrahedron quality: \n");
  EXPECT_NE(lines[4].find(" (0.000e+00) \n"), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5], "                    worst tetrahedron : 1 (1 2 3 4)\n");
}

TEST(StatisticsReports, ExhaustedMemoryIsAFailure) {
  StatsMesh m;
  two_tetrahedra(m);
  // Edge 1-2 is a side of all three triangles and of the quadrangle, so the topological part has a
  // non-manifold edge to handle as well as volume, surface and edge elements.
  m.elements(qv_test::kTriangles, {{1, 2, 3}, {1, 2, 4}, {1, 2, 3}});
  m.elements(qv_test::kQuadrangles, {{1, 2, 3, 4}});
  m.elements(qv_test::kEdges, {{1, 2}, {3, 4}});
  // The first function is the run under test and the second clears the messages. Both 0 and -1 are
  // accepted for a run; what may not happen is another status or a crash.
  int failures = qv_test::for_each_allocation_failure(
      [&] {
        int status = quorvane_mesh_compute_statistics_valid(m.mesh, "m");
        EXPECT_TRUE(status == 0 || status == -1);
      },
      [&] { m.clear(); });
  // Without this check the test would also pass if no allocation had ever been made to fail.
  EXPECT_GT(failures, 0);
}

TEST(EdgeLengthReports, DistinctEdgesInFirstMetOrder) {
  StatsMesh m;
  two_triangles(m);
  ASSERT_EQ(quorvane_mesh_compute_statistics_triangle_edge_length(m.mesh), 0);
  // Triangle 1 brings edges 1-2, 2-3 and 3-1, and triangle 2 adds 2-4 and 4-3; its side 3-2 is
  // already known. That makes 5 samples. The first of length 1 is edge 1 and the diagonal is edge
  // 2.
  expect_in_order(m.text(), {"  triangle elements edges length:\n", "     sample size : 5\n",
                             "     min achieved for 1 : 1 2\n", "     max achieved for 2 : 2 3\n"});

  // Tetrahedron edges start P0P2, P2P1, P1P0: edge 3 keeps P1 first.
  StatsMesh t;
  // The points give six different lengths, so no tie can hide a wrong order. The second edge, 3-2,
  // is shortest at about 1.41, and the third, 2-1, is longest at 5. The ends are printed in the
  // direction in which the edge was met, not sorted.
  t.points({{0, 0, 0}, {5, 0, 0}, {4, 1, 0}, {3, 0, 1}});
  t.elements(qv_test::kTetrahedra, {{1, 2, 3, 4}});
  ASSERT_EQ(quorvane_mesh_compute_statistics_tetrahedron_edge_length(t.mesh), 0);
  expect_in_order(t.text(), {"     min achieved for 2 : 3 2\n", "     max achieved for 3 : 2 1\n"});
  EXPECT_EQ(t.text().find("histogram"), std::string::npos);
}

TEST(EdgeLengthReports, ExhaustedMemoryIsAFailure) {
  StatsMesh m;
  two_triangles(m);
  qv_test::fail_allocation_after(0);  // the edge set
  EXPECT_EQ(quorvane_mesh_compute_statistics_triangle_edge_length(m.mesh), -1);
  // The failure is armed again for the second call, which needs an allocation of its own before it
  // can write any count.
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(quorvane_mesh_compute_topological_statistics_valid(m.mesh, "p"), -1);
  // The hook is switched off before the messages are read, so that no failure stays armed for
  // later code.
  qv_test::fail_allocation_after(-1);
  EXPECT_TRUE(m.lines().empty());
}

TEST(EdgeLengthReports, CubeAndVolumeReport) {
  StatsMesh m;
  m.points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
  m.elements(qv_test::kHexahedra, {{1, 2, 3, 4, 5, 6, 7, 8}});
  // The twelve edges of the cube all have length 1. The histogram therefore opens with that one
  // value, where samples that differ would have the thresholds listed first.
  const double thresholds[] = {0.5, 2};
  ASSERT_EQ(quorvane_mesh_compute_statistics_hexahedron_edge_length_with_custom_histogram_valid(
                m.mesh, "h", 2, thresholds),
            0);
  const Lines lines = m.lines();
  // Edge length reports have no sum line, so the count stands at index 4, one place earlier than
  // in the triangle area report.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[4], "VALID.h.hexahedron_edges.length.count = 12\n");
  EXPECT_EQ(lines[5], "VALID.h.hexahedron_edges.length.min_achieved = 1\n");
  EXPECT_EQ(lines[7], "VALID.h.hexahedron_edges.length.histogram.value = 1.000e+00\n");

  StatsMesh p;
  p.points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
  p.elements(qv_test::kPrisms, {{1, 2, 3, 4, 5, 6}});
  // The volume report covers several kinds but sends a message just for the prism, the one kind
  // present: 3 edges on each end and 3 between them, 9 in all.
  ASSERT_EQ(quorvane_mesh_compute_statistics_volume_edge_length(p.mesh), 0);
  ASSERT_EQ(p.lines().size(), 1u);
  expect_in_order(p.text(), {"  prism elements edges length:\n", "     sample size : 9\n"});
}

}  // namespace

// The edges of a mesh numbered at random spread over the buckets of the
// reports' pair sets as well as a grid's do: the sum of the two vertex
// numbers, the older hash, crowds them around the middle of the numbering.
TEST(EdgeLengthReports, EdgesOfARandomNumberingSpreadOverTheBuckets) {
  // Twelve cells a side give 12 * 12 * 12 * 6 = 10368 tetrahedra. Their edges are 6084 along the
  // axes, 5616 face diagonals and 1728 cell diagonals, 13428 together, which stays below the 20000
  // passed to the set.
  qv_test::KuhnCube cube = qv_test::kuhn_cube(12);
  std::vector<int> number(cube.points.size());
  std::iota(number.begin(), number.end(), 1);
  // The seed is fixed so that a failure can be repeated.
  std::mt19937 random(5);
  std::shuffle(number.begin(), number.end(), random);
  // Mean number of keys compared to find an edge, with a bucket per edge.
  auto probes = [&](bool shuffled) {
    qv::key_set<qv::edge_pair_key> *set = qv::key_set_new<qv::edge_pair_key>(20000, 20000);
    for (const auto &t : cube.tetrahedra)
      for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) {
          auto v = [&](int k) { return shuffled ? number[static_cast<size_t>(t[k] - 1)] : t[k]; };
          // Neighbouring tetrahedra share edges, so many inserts meet a key that is already there.
          // Those must return nonzero too; 0 stands for failure.
          EXPECT_NE(qv::key_set_insert(set, qv::int_pair{v(a), v(b)}), 0);
        }
    // Its keys in as many buckets as keys.
    std::vector<double> lengths(static_cast<size_t>(set->count), 0);
    // Keys are stored from slot 1, so the loop runs up to and including count.
    for (int slot = 1; slot <= set->count; ++slot)
      ++lengths[static_cast<size_t>(qv::edge_pair_key::hash(set->keys[slot]) %
                                    static_cast<unsigned>(set->count))];
    double sum = 0;
    // Finding each key of a chain of c costs 1 + 2 + ... + c comparisons, for example 6 for a
    // chain of 3. Dividing by the number of keys gives the mean for one successful search.
    for (double c : lengths) sum += c * (c + 1) / 2;
    const double mean = sum / set->count;
    qv::key_set_free(set);
    return mean;
  };
  const double grid = probes(false), shuffled = probes(true);
  // An ideal random hash with one bucket per key needs about 1.5 comparisons on average, so 1.8
  // leaves some slack. The second bound ties the random numbering to the grid numbering and
  // catches a hash that suits just one of them.
  EXPECT_LT(shuffled, 1.8);
  EXPECT_LT(shuffled, 1.25 * grid);
}

// Elements are read a few ahead of the one whose edges are gathered: over a
// randomly numbered cube the edges still come in order of first appearance,
// and a bad element far from the end stops the report at its own turn.
TEST(EdgeLengthReports, ReadingAheadKeepsTheOrderAndTheFirstFailure) {
  qv_test::KuhnCube cube = qv_test::kuhn_cube(9);
  std::vector<int> number(cube.points.size());
  std::iota(number.begin(), number.end(), 1);
  std::mt19937 random(11);
  std::shuffle(number.begin(), number.end(), random);
  std::shuffle(cube.tetrahedra.begin(), cube.tetrahedra.end(), random);
  std::vector<qv_test::Point> points(cube.points.size());
  // Point i moves to the place of its new number, and the tetrahedra are renamed by the same table
  // below. The geometry is unchanged; what changes is how far apart in memory the vertices of an
  // element lie.
  for (std::size_t i = 0; i < points.size(); ++i)
    points[static_cast<std::size_t>(number[i] - 1)] = {cube.points[i][0], cube.points[i][1],
                                                       cube.points[i][2]};
  std::vector<qv_test::Element> tetrahedra;
  for (const auto &t : cube.tetrahedra) {
    qv_test::Element e;
    for (int v : t) e.push_back(number[static_cast<std::size_t>(v - 1)]);
    tetrahedra.push_back(e);
  }
  StatsMesh m;
  m.points(points);
  m.elements(qv_test::kTetrahedra, tetrahedra);
  ASSERT_EQ(quorvane_mesh_compute_statistics_tetrahedron_edge_length(m.mesh), 0);

  // The edges in order of first appearance, the first shortest and longest.
  std::vector<std::pair<int, int>> edges;
  std::set<std::pair<int, int>> seen;
  // Must match the order in which the report walks a tetrahedron's edges, since the edge numbers
  // it prints depend on it.
  static const int kEdges[6][2] = {{0, 2}, {2, 1}, {1, 0}, {0, 3}, {3, 2}, {1, 3}};
  for (const auto &t : tetrahedra)
    for (const auto &ed : kEdges) {
      const int a = t[static_cast<std::size_t>(ed[0])], b = t[static_cast<std::size_t>(ed[1])];
      // The set holds the sorted pair, so 3-2 and 2-3 count as one edge, while the list keeps the
      // direction of the first meeting, as the report prints it.
      if (seen.insert({std::min(a, b), std::max(a, b)}).second) edges.push_back({a, b});
    }
  double shortest = INFINITY, longest = -INFINITY;
  std::size_t first_short = 0, first_long = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const auto &p = points[static_cast<std::size_t>(edges[i].first - 1)];
    const auto &q = points[static_cast<std::size_t>(edges[i].second - 1)];
    const double d = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                               (p[2] - q[2]) * (p[2] - q[2]));
    // The strict comparisons keep the first edge among equals. A regular grid has many edges of
    // equal length, so accepting ties would name a different edge.
    if (d < shortest) shortest = d, first_short = i;
    if (d > longest) longest = d, first_long = i;
  }
  auto achieved = [&](const char *which, std::size_t i) {
    return "     " + std::string(which) + " achieved for " + std::to_string(i + 1) + " : " +
           std::to_string(edges[i].first) + " " + std::to_string(edges[i].second) + "\n";
  };
  expect_in_order(m.text(), {"     sample size : " + std::to_string(edges.size()) + "\n",
                             achieved("min", first_short), achieved("max", first_long)});

  // Index 20 is element 21, given a number one past the last vertex, and index 40 is element 41,
  // given vertex 0. The single message must name element 21, although elements beyond the current
  // one are read early.
  tetrahedra[20][2] = static_cast<int>(points.size()) + 1;
  tetrahedra[40][1] = 0;
  m.elements(qv_test::kTetrahedra, tetrahedra);
  m.clear();
  EXPECT_EQ(quorvane_mesh_compute_statistics_tetrahedron_edge_length(m.mesh), -1);
  ASSERT_EQ(m.recorder.messages.size(), 1u) << m.text();
  EXPECT_EQ(m.recorder.messages[0].integers, (std::vector<int>{21, static_cast<int>(points.size()) + 1}));
}
