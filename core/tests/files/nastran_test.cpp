/*
 * Runs the NASTRAN bulk-data writer on small meshes and compares the file it leaves, character by
 * character, with literal text. The tests fill a StatsMesh with points and elements, sometimes
 * replace a getter by a lambda that fails, call quorvane_mesh_write_bdf, then read the file back
 * or look at the messages the mesh's recorder caught. Refusals are checked from three sides: the
 * returned status, the code and text of the message, and the absence of a file. The expected
 * strings are column-exact, so one space more or less in a card fails a test.
 */
#include <filesystem>

#include "testing/capture.h"
#include "core/tests/stats_fixture.h"

namespace {

using qv_test::StatsMesh;

// A mesh with nothing in it is no error: the status is 0, no message is sent and the file still
// has its opening, separator and closing lines.
TEST(BdfWriter, EmptyMesh) {
  StatsMesh m;
  ASSERT_EQ(quorvane_mesh_write_bdf(m.mesh, "empty.bdf"), 0);
  EXPECT_EQ(qv_test::read_file("empty.bdf"), "BEGIN BULK\n$\nENDDATA\n");
  EXPECT_TRUE(m.lines().empty());
}

// Element numbers run on from one kind to the next instead of starting again at 1: edges take 1
// and 2, triangles 3 to 5, the tetrahedron 6.
TEST(BdfWriter, CardsAndElementIdsAcrossKinds) {
  StatsMesh m;
  m.points({{1, 2, 3}, {-0.5, 0, 1e-9}, {0, 1, 0}, {0, 0, 1}});
  // The last argument is the tag, which comes out as the card's property field: 7 on both CBAR
  // cards, 12 on the CTETRA.
  m.elements(qv_test::kEdges, {{1, 2}, {2, 3}}, 7);
  m.elements(qv_test::kTriangles, {{1, 2, 3}, {1, 3, 4}, {2, 3, 4}});
  m.elements(qv_test::kTetrahedra, {{1, 2, 3, 4}}, 12);
  // The second triangle's tag cannot be read: property 0.
  quorvane_mesh_set_get_triangle_tag(
      m.mesh, [](int i, int *tag, void *) { return i == 2 ? -1 : (*tag = 5, 0); }, nullptr);
  // The write succeeds although one tag getter failed; failing vertices or coordinates do stop it,
  // as the Failures test shows.
  ASSERT_EQ(quorvane_mesh_write_bdf(m.mesh, "mixed.bdf"), 0);
  EXPECT_EQ(qv_test::read_file("mixed.bdf"),
            "BEGIN BULK\n"
            "GRID*                  1               0  1.00000000E+00  2.00000000E+00*\n"
            "*         3.00000000E+00\n"
            "GRID*                  2               0 -5.00000000E-01  0.00000000E+00*\n"
            "*         1.00000000E-09\n"
            "GRID*                  3               0  0.00000000E+00  1.00000000E+00*\n"
            "*         0.00000000E+00\n"
            "GRID*                  4               0  0.00000000E+00  0.00000000E+00*\n"
            "*         1.00000000E+00\n"
            "CBAR           1       7       1       2\n"
            "CBAR           2       7       2       3\n"
            "CTRIA3         3       5       1       2       3\n"
            "CTRIA3         4       0       1       3       4\n"
            "CTRIA3         5       5       2       3       4\n"
            "CTETRA         6      12       1       2       3       4\n"
            "$\nENDDATA\n");
}

// Fixed format for every kind: the name fills columns 1-8, each field is
// 8 columns and no line passes 80; a hexahedron's last two vertices go on
// a continuation card (a reader taking the name as 7 columns or the card
// as one 88-column line misreads every vertex).
TEST(BdfWriter, EveryKindInFixedFormatWithinEightyColumns) {
  StatsMesh m;
  m.points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
  m.elements(qv_test::kEdges, {{1, 2}}, 3);
  m.elements(qv_test::kQuadrangles, {{1, 2, 3, 4}}, 3);
  // Eight digits are the widest positive tag that fits. It fills columns 17-24 and so touches the
  // element number before it: 312345678 in the card is element 3 with property 12345678.
  m.elements(qv_test::kHexahedra, {{1, 2, 3, 4, 5, 6, 7, 8}}, 12345678);
  m.elements(qv_test::kPyramids, {{1, 2, 3, 4, 5}}, 2);
  // The vertices are out of numeric order on purpose: the card must list them as given, not
  // sorted.
  m.elements(qv_test::kPrisms, {{1, 2, 5, 4, 3, 8}}, 2);
  ASSERT_EQ(quorvane_mesh_write_bdf(m.mesh, "kinds.bdf"), 0);
  const std::string text = qv_test::read_file("kinds.bdf");
  const std::string cards = text.substr(text.find("CBAR"));
  // The first hexahedron line holds name, number, property and six vertices, 9 x 8 = 72 columns,
  // and the + stands in column 73. The next line opens with its own + padded to 8 columns, then
  // vertices 7 and 8.
  EXPECT_EQ(cards,
            "CBAR           1       3       1       2\n"
            "CQUAD4         2       3       1       2       3       4\n"
            "CHEXA          312345678       1       2       3       4       5       6+\n"
            "+              7       8\n"
            "CPYRAM         4       2       1       2       3       4       5\n"
            "CPENTA         5       2       1       2       5       4       3       8\n"
            "$\nENDDATA\n");
  // Checks the whole file, grid cards included. The length leaves out the newline, and the loop
  // ends when no newline is left after start.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
}

// A large field holds 16 characters: a coordinate gets more digits than
// the 8 of the fixed form while they fit, and stops as soon as it reads
// back to the same bits.
TEST(BdfWriter, CoordinatesKeepAsManyDigitsAsTheFieldHolds) {
  StatsMesh m;
  // 1/3 gets ten decimals, which makes 16 characters; -1/3 gets nine, as its sign takes a column.
  // 0.1 reads back exactly with eight decimals and stays there, while 1.2345678901 needs ten.
  // 1e-300 has a three-digit exponent and still fits.
  m.points({{1.0 / 3, -1.0 / 3, 0.1}, {1.2345678901, 1e-300, -2.5}});
  ASSERT_EQ(quorvane_mesh_write_bdf(m.mesh, "digits.bdf"), 0);
  EXPECT_EQ(qv_test::read_file("digits.bdf"),
            "BEGIN BULK\n"
            "GRID*                  1               03.3333333333E-01-3.333333333E-01*\n"
            "*         1.00000000E-01\n"
            "GRID*                  2               01.2345678901E+00 1.00000000E-300*\n"
            "*        -2.50000000E+00\n"
            "$\nENDDATA\n");
}

// A tag wider than its 8 columns would shift every later field.
TEST(BdfWriter, TooWideTagStopsTheWriting) {
  StatsMesh m;
  m.points({{0, 0, 0}, {1, 0, 0}});
  // Nine digits, one more than the field holds. The lower limit has only seven digits because the
  // minus sign takes a column.
  m.elements(qv_test::kEdges, {{1, 2}}, 123456789);
  EXPECT_EQ(quorvane_mesh_write_bdf(m.mesh, "wide-tag.bdf"), -1);
  ASSERT_EQ(m.recorder.messages.size(), 1u);
  // The code follows the kind of item at fault: -2041 for edges here and in Failures, -2021 for
  // triangles and quadrangles, -2091 for tetrahedra and hexahedra, -2011 for vertex coordinates.
  EXPECT_EQ(m.recorder.messages[0].code, -2041);
  // The message names the field that does not fit, not only the kind.
  EXPECT_EQ(m.recorder.messages[0].description,
            "the NASTRAN file wide-tag.bdf is not written: the tag 123456789 of edge 1 does not fit the 8 columns "
            "of a NASTRAN field (-9999999 to 99999999).\n");
  EXPECT_FALSE(std::filesystem::exists("wide-tag.bdf"));
}

TEST(BdfWriter, TooWideVertexNumberStopsTheWriting) {
  StatsMesh m;
  m.points({{0, 0, 0}});
  // This tetrahedron is accepted, repeated vertices and all, so the refusal has to come from the
  // element after it.
  m.elements(qv_test::kTetrahedra, {{1, 1, 1, 1}});
  // The wide number sits in the last place, which would go on the continuation card. The message
  // counts within the kind, hexahedron 1, though it would be element 2 in the file.
  m.elements(qv_test::kHexahedra, {{1, 1, 1, 1, 1, 1, 1, 123456789}});
  EXPECT_EQ(quorvane_mesh_write_bdf(m.mesh, "wide.bdf"), -1);
  ASSERT_EQ(m.recorder.messages.size(), 1u);
  EXPECT_EQ(m.recorder.messages[0].code, -2091);
  EXPECT_EQ(m.recorder.messages[0].description,
            "the NASTRAN file wide.bdf is not written: the vertex number 123456789 of hexahedron 1 does not fit "
            "the 8 columns of a NASTRAN field (-9999999 to 99999999).\n");
  EXPECT_FALSE(std::filesystem::exists("wide.bdf"));  // no partial file
}

TEST(BdfWriter, Failures) {
  EXPECT_EQ(quorvane_mesh_write_bdf(nullptr, "x.bdf"), -1);
  StatsMesh m;
  m.points({{0, 0, 0}, {1, 0, 0}});
  EXPECT_EQ(quorvane_mesh_write_bdf(m.mesh, "no/such/dir/x.bdf"), -1);
  EXPECT_EQ(quorvane_mesh_write_bdf(m.mesh, nullptr), -1);
  // Both calls on m left one message each; the call with a null mesh came before m existed.
  ASSERT_EQ(m.recorder.messages.size(), 2u);
  EXPECT_EQ(m.recorder.messages[0].code, -1000);
  EXPECT_EQ(m.recorder.messages[0].description,
            "quorvane_mesh_write_mesh : Error opening bdf file for writing: no/such/dir/x.bdf: the folder "
            "no/such/dir does not exist.\n");
  // With a null name the message has neither a file name nor a reason.
  EXPECT_EQ(m.recorder.messages[1].description, "quorvane_mesh_write_mesh : Error opening bdf file for writing.\n");

  // Empties the recorder, so that index 0 below is the message of the next write.
  m.clear();
  m.elements(qv_test::kEdges, {{1, 2}, {2, 1}});
  quorvane_mesh_set_get_edge_vertices(
      m.mesh, [](int i, int *v, void *) { return i == 2 ? 9 : (v[0] = 1, v[1] = 2, 0); }, nullptr);
  // The getter's own status 9 comes back unchanged instead of a general -1.
  EXPECT_EQ(quorvane_mesh_write_bdf(m.mesh, "edges.bdf"), 9);
  EXPECT_EQ(m.recorder.messages.at(0).code, -2041);
  EXPECT_EQ(m.recorder.messages[0].description,
            "quorvane_mesh_write_mesh : Error accessing given mesh edges vertices.\n");

  m.clear();
  quorvane_mesh_set_get_vertex_coordinates(
      m.mesh, [](int, double *, void *) { return -1; }, nullptr);
  EXPECT_EQ(quorvane_mesh_write_bdf(m.mesh, "coords.bdf"), -1);
  EXPECT_EQ(m.recorder.messages.at(0).code, -2011);
  EXPECT_FALSE(std::filesystem::exists("coords.bdf"));
}

// Quadratic elements keep their extra vertices: a ten-node tetrahedron is a
// CTETRA of ten grids (its edge nodes on 1-2, 2-3, 3-1, 1-4, 2-4, 3-4, as
// the mesh keeps them) continued on a second card, a six-node triangle a
// CTRIA6, a three-node edge a CBEAM3 (its middle last); the linear ones
// beside them stay four-, three- and two-node cards.
TEST(BdfWriter, QuadraticElementsKeepTheirExtraVertices) {
  StatsMesh m;
  std::vector<qv_test::Point> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Adds vertices 5 to 10, so that the extra vertices used below are real ones.
  for (int k = 0; k < 6; ++k) points.push_back({0.1 * k, 0, 0});
  m.points(points);
  m.elements(qv_test::kEdges, {{1, 2}, {2, 3}}, 3);
  m.elements(qv_test::kTriangles, {{1, 2, 3}, {1, 3, 4}}, 2);
  // Both tetrahedra have the same corners and only the second gets extra vertices, so the two
  // cards differ by those alone.
  m.elements(qv_test::kTetrahedra, {{1, 2, 3, 4}, {1, 2, 3, 4}}, 1);
  const int edge_extra[1] = {5}, triangle_extra[3] = {5, 6, 7}, tetrahedron_extra[6] = {5, 6, 7, 8, 9, 10};
  // The last three digits of the code give the number of extra vertices: 1001 has one, 2003 three
  // and 4006 six.
  ASSERT_EQ(quorvane_mesh_set_edge_extra_vertices(m.mesh, 1, 1001, edge_extra), 0);
  ASSERT_EQ(quorvane_mesh_set_triangle_extra_vertices(m.mesh, 1, 2003, triangle_extra), 0);
  ASSERT_EQ(quorvane_mesh_set_tetrahedron_extra_vertices(m.mesh, 2, 4006, tetrahedron_extra), 0);
  ASSERT_EQ(quorvane_mesh_write_bdf(m.mesh, "quadratic.bdf"), 0) << m.text();
  const std::string text = qv_test::read_file("quadratic.bdf");
  EXPECT_EQ(text.substr(text.find("CBEAM3")),
            "CBEAM3         1       3       1       2       5\n"
            "CBAR           2       3       2       3\n"
            "CTRIA6         3       2       1       2       3       5       6       7\n"
            "CTRIA3         4       2       1       3       4\n"
            "CTETRA         5       1       1       2       3       4\n"
            "CTETRA         6       1       1       2       3       4       5       6+\n"
            "+              7       8       9      10\n"
            "$\nENDDATA\n");
  EXPECT_TRUE(m.lines().empty()) << m.text();
}

// What has no card here, or would make a wrong one, is refused whole: no
// file, and a message naming the element.
TEST(BdfWriter, QuadraticFormsWithoutACardAreRefused) {
  struct Case {
    const char *what;
    // A plain function pointer is enough because the lambdas capture nothing; the mesh comes in as
    // the argument.
    void (*build)(StatsMesh &);
    int code;
    const char *message;
  };
  const Case cases[] = {
      {"nine-node quadrangle",
       [](StatsMesh &m) {
         // Vertex 5 exists in the mesh built below, so the form of the element is the one thing to
         // refuse.
         m.elements(qv_test::kQuadrangles, {{1, 2, 3, 4}});
         const int extra[5] = {5, 5, 5, 5, 5};
         quorvane_mesh_set_quadrangle_extra_vertices(m.mesh, 1, 3005, extra);
       },
       -2021,
       "quadrangle 1 is quadratic, and a quadratic quadrangle has no NASTRAN card here.\n"},
      {"tetrahedron short of edge nodes",
       [](StatsMesh &m) {
         m.elements(qv_test::kTetrahedra, {{1, 2, 3, 4}});
         // The code 4003 announces three vertices, half of the six that a ten-node card needs.
         const int extra[3] = {5, 5, 5};
         quorvane_mesh_set_tetrahedron_extra_vertices(m.mesh, 1, 4003, extra);
       },
       -2091, "tetrahedron 1 has 3 extra vertices, its NASTRAN card takes 6.\n"},
      {"extra vertex that is none",
       [](StatsMesh &m) {
         m.elements(qv_test::kTriangles, {{1, 2, 3}});
         // The count is right here, but vertices are numbered from 1, so the 0 in the middle names
         // none.
         const int extra[3] = {5, 0, 5};
         quorvane_mesh_set_triangle_extra_vertices(m.mesh, 1, 2003, extra);
       },
       -2021, "extra vertex 0 of triangle 1 is no vertex of the mesh.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new mesh for each case keeps the recorder at exactly one message.
    StatsMesh m;
    m.points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}});
    c.build(m);
    EXPECT_EQ(quorvane_mesh_write_bdf(m.mesh, "refused.bdf"), -1);
    ASSERT_EQ(m.recorder.messages.size(), 1u) << m.text();
    EXPECT_EQ(m.recorder.messages[0].code, c.code);
    EXPECT_EQ(m.recorder.messages[0].description,
              std::string("the NASTRAN file refused.bdf is not written: ") + c.message);
    // The cases share one file name, so a file left by one would also fail the next.
    EXPECT_FALSE(std::filesystem::exists("refused.bdf"));
  }
}

}  // namespace
