/*
 * Checks how meshes are written to and read from a pair of text files, NAME.points and NAME.faces.
 * Reader tests write the two files by hand and compare the resulting mesh. Writer tests build a
 * mesh in memory and compare file text, return status and messages. Each test runs with its own
 * context, whose messages go to a recorder; the recorder accumulates, so a test clears it before
 * checking a further step by index. Getters are flattened into rows of integers, so a whole mesh
 * part is compared in one expectation. File names are relative, so the pairs land in the working
 * directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "testing/message_recorder.h"
#include "quorvane.h"

namespace {

using qv_test::read_file;
using Ints = std::vector<int>;

// Binary mode keeps newlines and control bytes exactly as given. The temporary stream is destroyed
// at the end of the statement, so the file is flushed and closed before a reader opens it, and an
// earlier file of that name is replaced.
void write_text(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The default name matches the one read() uses, so a test can call write_pair and then read()
// without naming the pair. Each call overwrites the previous pair.
void write_pair(const std::string &points, const std::string &faces, const std::string &name = "pair") {
  write_text(name + ".points", points);
  write_text(name + ".faces", faces);
}

// GoogleTest builds a new fixture for each test, so contexts and recorded messages are not shared
// between tests. The recorder is installed in SetUp, before the test body can cause a message.
struct Msh2Test : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  void SetUp() override { recorder.install(context); }
  void TearDown() override { quorvane_context_delete(context); }

  quorvane_mesh_t *read(const std::string &name = "pair") { return quorvane_mesh_new_read_msh2(context, name.c_str()); }

  // Codes of every message received so far.
  Ints codes() const {
    Ints c;
    for (const auto &m : recorder.messages) c.push_back(m.code);
    return c;
  }

  // Items of one kind: vertices then tag, for every item.
  template <class Count, class Vertices, class Tag>
  std::vector<Ints> items(quorvane_mesh_t *mesh, Count count, Vertices vertices, Tag tag, int width) {
    // Starting at -1 makes the loop below run zero times if the count getter fails without setting
    // n.
    int n = -1;
    EXPECT_EQ(count(mesh, &n), 0);
    std::vector<Ints> out;
    for (int i = 1; i <= n; ++i) {
      // The extra slot holds the tag: a triangle 1 2 3 with tag 5 becomes {1, 2, 3, 5}. Item
      // numbers start at 1, as the getters expect.
      Ints item(width + 1);
      EXPECT_EQ(vertices(mesh, i, item.data()), 0);
      EXPECT_EQ(tag(mesh, i, &item[width]), 0);
      out.push_back(item);
    }
    return out;
  }
  std::vector<Ints> edges(quorvane_mesh_t *m) {
    return items(m, quorvane_mesh_get_edge_count, quorvane_mesh_get_edge_vertices, quorvane_mesh_get_edge_tag, 2);
  }
  std::vector<Ints> triangles(quorvane_mesh_t *m) {
    return items(m, quorvane_mesh_get_triangle_count, quorvane_mesh_get_triangle_vertices,
                 quorvane_mesh_get_triangle_tag, 3);
  }
  std::vector<Ints> quadrangles(quorvane_mesh_t *m) {
    return items(m, quorvane_mesh_get_quadrangle_count, quorvane_mesh_get_quadrangle_vertices,
                 quorvane_mesh_get_quadrangle_tag, 4);
  }
  // Tag and required property of every vertex.
  std::vector<Ints> vertex_flags(quorvane_mesh_t *m) {
    // Reuses items() with other getters: the vertex tag fills the single "vertices" slot and the
    // required property fills the "tag" slot, so a row reads {tag, required}.
    return items(m, quorvane_mesh_get_vertex_count, quorvane_mesh_get_vertex_tag,
                 quorvane_mesh_get_vertex_required_property, 1);
  }
};

// The unit cube's surface: 8 vertices, 4 quadrangle faces, the two others
// split into triangles, and its 4 vertical edges.
quorvane_mesh_t *make_cube(quorvane_context_t *context) {
  // The returned mesh belongs to the given context. The setters' statuses are not checked here, so
  // a wrong cube shows up only in the comparisons of the calling test.
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(mesh, 8);
  for (int i = 1; i <= 8; ++i) {
    const int b = i - 1;
    // The bits of b give the corner: bit 0 is x, bit 1 is y and bit 2 is z. Vertex 6 has b = 5, so
    // it lies at (1, 0, 1.125). The shift of 0.125 gives z a fractional part that is exact in
    // binary.
    const double xyz[3] = {double(b & 1), double((b >> 1) & 1), double(b >> 2) + 0.125};
    const int tag = 10 + i;
    quorvane_mesh_set_vertex_coordinates(mesh, i, xyz);
    quorvane_mesh_set_vertex_tag(mesh, i, &tag);
  }
  const int quads[4][4] = {{1, 2, 6, 5}, {2, 4, 8, 6}, {4, 3, 7, 8}, {3, 1, 5, 7}};
  const int tris[4][3] = {{1, 3, 4}, {1, 4, 2}, {5, 6, 8}, {5, 8, 7}};
  const int edges[4][2] = {{1, 5}, {2, 6}, {4, 8}, {3, 7}};
  quorvane_mesh_set_quadrangle_count(mesh, 4);
  quorvane_mesh_set_triangle_count(mesh, 4);
  quorvane_mesh_set_edge_count(mesh, 4);
  for (int i = 1; i <= 4; ++i) {
    // Integer division gives the triangles tags 5, 5, 6, 6, so the two halves of one cube face
    // share a tag. Quadrangles get 1 to 4 and edges 21 to 24, which keeps the kinds apart in a
    // comparison.
    const int qtag = i, ttag = 5 + i / 3, etag = 20 + i;
    quorvane_mesh_set_quadrangle_vertices(mesh, i, quads[i - 1]);
    quorvane_mesh_set_quadrangle_tag(mesh, i, &qtag);
    quorvane_mesh_set_triangle_vertices(mesh, i, tris[i - 1]);
    quorvane_mesh_set_triangle_tag(mesh, i, &ttag);
    quorvane_mesh_set_edge_vertices(mesh, i, edges[i - 1]);
    quorvane_mesh_set_edge_tag(mesh, i, &etag);
  }
  return mesh;
}

// Succeeds for edge 1 and fails at edge 2, so the writer meets the error after it has already
// accepted some edges.
int failing_edge_vertices(int i, int *v, void *) {
  if (i == 2) return -9;
  v[0] = i;
  v[1] = i + 1;
  return 0;
}
// Fills the coordinates even when it fails, so only the returned status tells the writer that
// vertex 2 is bad.
int failing_coordinates(int i, double *xyz, void *) {
  xyz[0] = xyz[1] = xyz[2] = i;
  return i == 2 ? -6 : 0;
}

}  // namespace

TEST_F(Msh2Test, WritesTheSmallExampleByteForByte) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  const double xyz[3][3] = {{0, 0, 0}, {1.5, 0, 0}, {0, -2.25e-7, 1e12}};
  const int tags[3] = {1, 0, -4}, triangle[3] = {1, 2, 3}, five = 5;
  ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 3), 0);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(quorvane_mesh_set_vertex_coordinates(mesh, i, xyz[i - 1]), 0);
    ASSERT_EQ(quorvane_mesh_set_vertex_tag(mesh, i, &tags[i - 1]), 0);
  }
  ASSERT_EQ(quorvane_mesh_set_triangle_count(mesh, 1), 0);
  ASSERT_EQ(quorvane_mesh_set_triangle_vertices(mesh, 1, triangle), 0);
  ASSERT_EQ(quorvane_mesh_set_triangle_tag(mesh, 1, &five), 0);
  ASSERT_EQ(quorvane_mesh_write_msh2(mesh, "small"), 0);
  // A vertex line is three coordinates and the tag, each followed by a space, including the last
  // one. The values cover a fraction, both exponent signs and a negative tag.
  EXPECT_EQ(read_file("small.points"),
            "3\n"
            "0 0 0 1 \n"
            "1.5 0 0 0 \n"
            "0 -2.25e-07 1e+12 -4 \n");
  // After the vertex count come the three vertices, the tag 5 and one zero for each side.
  EXPECT_EQ(read_file("small.faces"), "1\n3 1 2 3 5 0 0 0\n");
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(Msh2Test, ClosedSurfaceSurvivesAWriteAndARead) {
  quorvane_mesh_t *cube = make_cube(context);
  ASSERT_EQ(quorvane_mesh_write_msh2(cube, "cube"), 0);
  // 12 is 4 edges + 4 triangles + 4 quadrangles: the faces file has one count for the three kinds
  // together.
  EXPECT_EQ(read_file("cube.faces").substr(0, 3), "12\n");
  // Position 3 is just after "12\n". The line is edge 1: two vertices, 1 and 5, tag 21, then a
  // zero for each vertex.
  EXPECT_EQ(read_file("cube.faces").find("2 1 5 21 0 0\n"), 3u);  // edges come first
  quorvane_mesh_t *back = read("cube");
  ASSERT_NE(back, nullptr);
  // The vertical edges are also sides of the quadrangles. The edges match and no warning is
  // recorded, so the zero side tags neither add edges nor conflict with tags 21 to 24.
  EXPECT_EQ(edges(back), edges(cube));
  EXPECT_EQ(triangles(back), triangles(cube));
  EXPECT_EQ(quadrangles(back), quadrangles(cube));
  const auto flags = vertex_flags(back);
  ASSERT_EQ(flags.size(), 8u);
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(flags[i - 1], (Ints{10 + i, 0})) << i;  // tag, not required
    double a[3], b[3];
    quorvane_mesh_get_vertex_coordinates(cube, i, a);
    quorvane_mesh_get_vertex_coordinates(back, i, b);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(a[k], b[k]);
  }
  // Writing what was read gives the same files.
  const std::string points = read_file("cube.points"), faces = read_file("cube.faces");
  ASSERT_EQ(quorvane_mesh_write_msh2(back, "again"), 0);
  EXPECT_EQ(read_file("again.points"), points);
  EXPECT_EQ(read_file("again.faces"), faces);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(Msh2Test, VertexLinesBeyondTheCountAreRequired) {
  // The count is 2, so the third vertex line is the extra one. The word "end" stops the reading,
  // which is why the 9 9 9 9 line adds no vertex. A faces file holding just the count 0 is
  // accepted.
  write_pair("2\n0 0 0 1\n1 0 0 2\n0 1 0 3\nend\n9 9 9 9\n", "0\n");
  quorvane_mesh_t *mesh = read();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(vertex_flags(mesh), (std::vector<Ints>{{1, 0}, {2, 0}, {3, 1}}));
  int n = -1;
  EXPECT_EQ(quorvane_mesh_get_edge_count(mesh, &n), 0);
  EXPECT_EQ(n, 0);
}

TEST_F(Msh2Test, SideTagsBecomeEdgesInTheOrderFirstMet) {
  const std::string points = "4\n0 0 0 0\n1 0 0 0\n0 1 0 0\n1 1 0 0\n";
  // Shared side 2-3 tagged 7 from both triangles: one edge, no warning.
  write_pair(points, "2\n3 1 2 3 1 0 7 0\n3 3 2 4 1 7 0 0\n");
  quorvane_mesh_t *mesh = read();
  ASSERT_NE(mesh, nullptr);
  // The second triangle runs along this side as 3-2, yet the edge keeps the direction 2-3 in which
  // it was first met.
  EXPECT_EQ(edges(mesh), (std::vector<Ints>{{2, 3, 7}}));
  EXPECT_TRUE(recorder.messages.empty());

  // Tags 7 and 8: the larger, and a warning naming the edge's vertices.
  write_pair(points, "2\n3 1 2 3 1 0 7 0\n3 3 2 4 1 8 0 0\n");
  mesh = read();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(edges(mesh), (std::vector<Ints>{{2, 3, 8}}));
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].code, 2341);
  EXPECT_EQ(recorder.messages[0].description, " Edge with multiple tags.\n");
  EXPECT_EQ(recorder.messages[0].integers, (Ints{2, 3}));
  // Warnings from the case above would otherwise shift the indices checked below.
  recorder.messages.clear();

  // Edge lines and tagged sides alike, numbered as first met; an untagged
  // edge line still makes an edge. The tag is chosen in the order met, a tag
  // replacing the choice when its absolute value exceeds it as a signed
  // number: on 3-1, 4 then -9 then 3 (which exceeds -9); on 2-4, 6 then 2.
  write_pair(points,
             "5\n2 4 5 0 0 0\n4 1 2 4 3 1 0 6 0 4\n2 3 1 -9 0 0\n3 2 1 3 2 0 3 0\n2 2 4 2 0 0\n");
  mesh = read();
  ASSERT_NE(mesh, nullptr);
  // The quadrangle's last four numbers, 0 6 0 4, tag its sides 1-2, 2-4, 4-3 and 3-1 in that
  // order. It therefore creates edges 2-4 and 3-1, after edge 4-5 from the first line, and the
  // later lines only add tags to them.
  EXPECT_EQ(edges(mesh), (std::vector<Ints>{{4, 5, 0}, {2, 4, 6}, {3, 1, 3}}));
  EXPECT_EQ(quadrangles(mesh), (std::vector<Ints>{{1, 2, 4, 3, 1}}));
  EXPECT_EQ(triangles(mesh), (std::vector<Ints>{{2, 1, 3, 2}}));
  // One warning for each edge, even though 3-1 met three different tags.
  EXPECT_EQ(codes(), (Ints{2341, 2341}));
  EXPECT_EQ(recorder.messages[0].integers, (Ints{2, 4}));  // in edge order
  EXPECT_EQ(recorder.messages[1].integers, (Ints{3, 1}));
}

// Malformed pairs: no mesh, and exactly the reader's messages.
TEST_F(Msh2Test, MalformedPairsAreRefusedWithTheirMessages) {
  const std::string points = "3\n0 0 0 0\n1 0 0 0\n0 1 0 0\n";
  const std::string triangle = "1\n3 1 2 3 0 0 0 0\n";
  const std::string p = "quorvane_mesh_new_read_msh2 :  ";
  struct Case {
    std::string points, faces;
    int code;
    std::string text;
  };
  // Each case damages one file and leaves the other valid, so the message can be pinned to one
  // cause. A face count that is too small is refused like one that is too large, unlike extra
  // vertex lines. 99999999999 does not fit a 32-bit int. The NUL bytes are added as std::string(1,
  // '\0') because a NUL inside a plain literal would end the text there.
  const Case cases[] = {
      {"", triangle, -2011, p + "Unable to read .points file.\n"},
      {"x\n0 0 0 0\n", triangle, -2011, p + "Unable to read .points file.\n"},
      {"-1\n0 0 0 0\n", triangle, -2011, p + "Unable to read .points file.\n"},
      {"4\n0 0 0 0\n1 0 0 0\n0 1 0 0\n", triangle, -2210, p + "Wrong vertex count in .points file.\n"},
      {"2\n0 0 0 0\n1 0 0\n0 1 0 0\n", triangle, -2210, p + "Wrong vertex count in .points file.\n"},
      {points, "", -2021, p + "Unable to read .faces file.\n"},
      {points, "1\n5 1 2 3 4 5 0 0 0 0 0\n", -2021, p + "Unknown face type in .faces file.\n"},
      {points, "2\n3 1 2 3 0 0 0 0\n", -2022, p + "Wrong face count in .faces file.\n"},
      {points, "1\n3 1 2 3 0 0 0 0\n2 1 2 0 0 0\n", -2022, p + "Wrong face count in .faces file.\n"},
      {points, "1\n2 1 2\n", -2041, p + "Unable to read an edge line in .faces file.\n"},
      {points, "1\n3 1 2 3 0 0 0\n", -2021, p + "Unable to read a triangle line in .faces file.\n"},
      {points, "1\n4 1 2 3 1 0 0 0 0\n", -2021, p + "Unable to read a quadrangle line in .faces file.\n"},
      {points, "1\n3 1 2 99999999999 0 0 0 0\n", -2021, p + "Unable to read a triangle line in .faces file.\n"},
      // A control byte is no blank: a NUL would cut the number it stands in
      // (the tag 1 of "1\05", a vertex past the count read as a required one).
      {"3\n0 0 0 0\n1 0 0 0\n0 1 0" + std::string(1, '\0') + "5 0\n", triangle, -2011,
       p + ".points file line 4: a control byte (0x00) inside a word, where numbers belong.\n"},
      {"2\n0 0 0 0\n1 0 0 0\n0 1 0 1" + std::string(1, '\0') + "5\n", triangle, -2011,
       p + ".points file line 4: a control byte (0x00) inside a word, where numbers belong.\n"},
      {points, "1\n3 1 2 3 0 0 0 0\x01\n", -2021,
       p + ".faces file line 2: a control byte (0x01) inside a word, where numbers belong.\n"},
  };
  for (const Case &c : cases) {
    write_pair(c.points, c.faces);
    recorder.messages.clear();
    // Counted just before the read, so the comparison after it shows whether a refused read gave
    // back the blocks it took.
    const long before = qv_test::live_blocks();
    EXPECT_EQ(read(), nullptr) << c.points << "|" << c.faces;
    EXPECT_EQ(qv_test::live_blocks(), before);
    // An assertion, not an expectation, because the next lines index the first message.
    ASSERT_EQ(recorder.messages.size(), 1u) << c.text;
    EXPECT_EQ(recorder.messages[0].code, c.code) << c.text;
    EXPECT_EQ(recorder.messages[0].description, c.text);
  }

  recorder.messages.clear();
  EXPECT_EQ(read("missing"), nullptr);
  // Only the .points file exists for this name, so the reader gets past it and fails on .faces.
  write_text("half.points", points);
  EXPECT_EQ(read("half"), nullptr);
  EXPECT_EQ(quorvane_mesh_new_read_msh2(context, nullptr), nullptr);
  EXPECT_EQ(quorvane_mesh_new_read_msh2(nullptr, "pair"), nullptr);
  // Four reads fail but three messages arrive: the null context has nowhere to report to. A null
  // name gives the same code as a missing .points file.
  ASSERT_EQ(codes(), (Ints{-1010, -1020, -1010}));
  EXPECT_EQ(recorder.messages[0].description, "quorvane_mesh_new_read_msh2 : Error opening .points file for reading.\n");
  EXPECT_EQ(recorder.messages[1].description, "quorvane_mesh_new_read_msh2 : Error opening .faces file for reading.\n");
}

TEST_F(Msh2Test, ReaderRunningOutOfMemoryLeavesNothing) {
  // The input takes the reader through its varied work: a vertex beyond the count, a triangle, a
  // quadrangle, tagged sides and edge lines. Side 4-1 meets tags 4, 9 and 8, so a warning is due
  // as well.
  write_pair("3\n0 0 0 1\n1 0 0 2\n0 1 0 3\n1 1 1 4\n",
             "4\n3 1 2 3 5 1 2 0\n4 1 2 3 4 6 0 2 3 4\n2 4 1 9 0 0\n2 1 4 8 0 0\n");
  quorvane_mesh_t *mesh = nullptr;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        recorder.messages.clear();
        mesh = read();
        if (mesh) {
          // A returned mesh must be complete: 1-2, 2-3, 3-4 and 4-1. Messages are not required to
          // be absent, because the tag warning is legitimate.
          EXPECT_EQ(edges(mesh).size(), 4u);
        } else if (!recorder.messages.empty()) {
          // The last message is checked because the tag warning may come before the memory error.
          EXPECT_EQ(recorder.messages.back().code, -3000);
        }
      },
      [&] { quorvane_mesh_delete(mesh); });
  // Guards against the test passing without having made the reader fail at many different
  // allocations.
  EXPECT_GT(failures, 10);
}

TEST_F(Msh2Test, WriterWithAFailingEdgeGetterReportsOnceAndLeavesNoPair) {
  quorvane_mesh_t *mesh = make_cube(context);
  ASSERT_EQ(quorvane_mesh_set_get_edge_vertices(mesh, failing_edge_vertices, nullptr), 0);
  // The getter's own status, -9, is not passed on here: the writer returns -1. Failing
  // coordinates, further down, do return the getter's status.
  EXPECT_EQ(quorvane_mesh_write_msh2(mesh, "cube"), -1);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].code, -2040);
  EXPECT_EQ(recorder.messages[0].description, "quorvane_mesh_write_mesh : Error accessing given mesh edge vertices.\n");
  // A pair with edges missing is no mesh: neither file is written.
  EXPECT_FALSE(std::filesystem::exists("cube.faces"));
  EXPECT_FALSE(std::filesystem::exists("cube.points"));

  // Coordinates that cannot be read stop the writing with the getter's status.
  recorder.messages.clear();
  // The edge getter still fails too, yet only the coordinate error is reported, so the writer
  // reads vertices before edges and stops at the first failure.
  ASSERT_EQ(quorvane_mesh_set_get_vertex_coordinates(mesh, failing_coordinates, nullptr), 0);
  EXPECT_EQ(quorvane_mesh_write_msh2(mesh, "cube"), -6);
  EXPECT_EQ(codes(), (Ints{-2011}));
  EXPECT_FALSE(std::filesystem::exists("cube.points"));
}

TEST_F(Msh2Test, WriterReportsFilesItCannotOpenOrFill) {
  quorvane_mesh_t *mesh = make_cube(context);
  // Without a mesh there is no context to report to, so the status is the only sign of failure.
  EXPECT_EQ(quorvane_mesh_write_msh2(nullptr, "x"), -1);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(quorvane_mesh_write_msh2(mesh, "no/such/dir/x"), -1);
  EXPECT_EQ(quorvane_mesh_write_msh2(mesh, nullptr), -1);
  // A folder with the name of the .faces file makes that file impossible to open while the .points
  // name stays usable.
  ASSERT_EQ(mkdir("blocked.faces", 0700), 0);
  EXPECT_EQ(quorvane_mesh_write_msh2(mesh, "blocked"), -1);
  EXPECT_EQ(read_file("blocked.points"), "");
  EXPECT_EQ(codes(), (Ints{-1010, -1010, -1020}));
  EXPECT_EQ(recorder.messages[2].description,
            "quorvane_mesh_write_mesh : Error opening .faces file for writing: blocked.faces: it is a folder.\n");

  // Out of memory for the file names: -5, and nothing written.
  recorder.messages.clear();
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(quorvane_mesh_write_msh2(mesh, "nomem"), -5);
  // Switches the forced failure off again, so the rest of the test can allocate.
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(codes(), (Ints{-3000}));
  EXPECT_EQ(recorder.messages[0].description, "quorvane_mesh_write_mesh :  Not enough memory.\n");
  EXPECT_NE(access("nomem.points", F_OK), 0);

  // A device is no file to replace, and the pair is written whole or not at
  // all: no .points either.
  ASSERT_EQ(symlink("/dev/full", "full.faces"), 0);
  EXPECT_EQ(quorvane_mesh_write_msh2(mesh, "full"), -1);
  EXPECT_FALSE(std::filesystem::exists("full.points"));
}

// Truncated and mutated copies of a valid pair: the reader gives a mesh or
// NULL with an error message, never more.
TEST_F(Msh2Test, DamagedPairsNeverCrashTheReader) {
  quorvane_mesh_t *cube = make_cube(context);
  ASSERT_EQ(quorvane_mesh_write_msh2(cube, "cube"), 0);
  const std::string points = read_file("cube.points"), faces = read_file("cube.faces");
  // Either outcome is accepted, but a NULL must come with at least one negative code. Tag warnings
  // have a positive code, so they do not count as an explanation.
  auto attempt = [&](const std::string &p, const std::string &f) {
    write_pair(p, f, "damaged");
    recorder.messages.clear();
    quorvane_mesh_t *mesh = read("damaged");
    if (mesh) {
      quorvane_mesh_delete(mesh);
    } else {
      bool error = false;
      for (const auto &m : recorder.messages) error = error || m.code < 0;
      EXPECT_TRUE(error) << p << "|" << f;
    }
  };
  // Cuts one file at a time, starting from an empty one, while the other stays whole.
  for (std::size_t n = 0; n <= points.size(); n += 3) attempt(points.substr(0, n), faces);
  for (std::size_t n = 0; n <= faces.size(); n += 2) attempt(points, faces.substr(0, n));
  // The fixed seed makes repeated runs of one build try the same damage, so a failure can be
  // reproduced.
  std::mt19937 random(12345);
  // The text contains a NUL, so its length is taken as sizeof minus 1: 20 characters, without the
  // terminating NUL. strlen would stop before the last two.
  const char alphabet[] = "0123456789 -+.e\nx\t\0\xff";
  for (int round = 0; round < 400; ++round) {
    std::string p = points, f = faces;
    // Odd rounds damage the points and even rounds the faces. With 1 + round % 4 changes, points
    // get 2 or 4 and faces 1 or 3.
    std::string &target = round % 2 ? p : f;
    for (int k = 0; k < 1 + round % 4; ++k) {
      const std::size_t at = random() % target.size();
      switch (random() % 3) {
        case 0: target[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
        // erase stops at the end of the string, so a count reaching past it is harmless.
        case 1: target.erase(at, 1 + random() % 4); break;
        default: target.insert(at, std::string(1 + random() % 3, alphabet[random() % (sizeof alphabet - 1)]));
      }
      // Erasing can empty the text, and the next change would then take a remainder by zero.
      if (target.empty()) target = "0";
    }
    attempt(p, f);
  }
  // A line far longer than the reader's buffer is cut, not split.
  attempt(points, "1\n3 1 2 3 4 0 0 0" + std::string(5000, ' ') + "9\n");
  // Reads again the pair that the last attempt left on disk. Had the long line been split, the 9
  // would have started a second face line and broken the count of 1.
  quorvane_mesh_t *mesh = read("damaged");
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(triangles(mesh), (std::vector<Ints>{{1, 2, 3, 4}}));
}
