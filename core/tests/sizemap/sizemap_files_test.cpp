/*
 * Round trips and refusals of size map files in the .bb, .sol and .solb formats, run through the C
 * interface. The fixture gives a test a context, an in-memory mesh of ten vertices and a recorder
 * of the context's messages. Tests either write a map and compare the text or the map read back,
 * or put a prepared file on disk and check the null result, then the code and text of the message.
 * Message checks empty the recorder when they pass, so they have to follow the call they belong to
 * directly. File names are mostly relative, so the tests write into the working directory.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "core/src/files/kwfile.h"
#include "testing/message_recorder.h"
#include "core/tests/sizemap_exercise.h"
#include "quorvane.h"

namespace {

using Metric = std::array<double, 6>;

// Members are initialised in the order they stand: the mesh is made from the context, so the
// context has to come first. Tests leave most maps undeleted and rely on TearDown, which deletes
// the context alone.
struct SizemapFilesTest : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  qv_test::MessageRecorder recorder;

  void SetUp() override {
    // Installed before the first mesh call, so that a message from the setup itself would be
    // recorded too.
    recorder.install(context);
    vertices(10);
  }
  void TearDown() override { quorvane_context_delete(context); }

  // ASSERT_EQ returns from this helper alone; after a failure the calling test still goes on. Maps
  // take their size from the mesh when they are made, so change the count first and build the map
  // afterwards.
  void vertices(int n) { ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, n), 0); }
  // Builds an in-memory map and fills vertices 1 to n from the function, n being the mesh's
  // present count. The caller gets the map and may delete it or leave it to the context.
  quorvane_sizemap_t *iso(double (*value)(int)) {
    quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX);
    int n = 0;
    quorvane_mesh_get_vertex_count(mesh, &n);
    for (int v = 1; v <= n; ++v) {
      // The setter takes an address, hence the named local.
      const double h = value(v);
      EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_set_size(map, v, &h), 0);
    }
    return map;
  }
  // Same as iso() with six values a vertex. The temporary metric lives until the end of the full
  // expression, so the pointer from data() holds during the call.
  quorvane_sizemap_t *aniso(Metric (*value)(int)) {
    quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX);
    int n = 0;
    quorvane_mesh_get_vertex_count(mesh, &n);
    for (int v = 1; v <= n; ++v) EXPECT_EQ(quorvane_sizemap_aniso_mesh_vertex_set_metric(map, v, value(v).data()), 0);
    return map;
  }
  // The message of the refusal, after the one that says what the file holds
  // where the keyword file reader found a fault.
  void expect_message(int code, const std::string &text) {
    // The reader's detail message is dropped only when there are exactly two messages, the first
    // has the expected code and the read_sol prefix, and the second has the expected text.
    // Anything else stays in the list and fails the count below, so an unexpected extra message
    // cannot slip through.
    if (recorder.messages.size() == 2u && recorder.messages[0].code == code &&
        recorder.messages[1].description == text && recorder.messages[0].description.starts_with("sizemap:read_sol : "))
      recorder.messages.erase(recorder.messages.begin());
    // Stops here on a wrong count, before messages[0] is touched. The list is then not cleared, so
    // later checks in the same test may fail as well.
    ASSERT_EQ(recorder.messages.size(), 1u) << recorder.text();
    EXPECT_EQ(recorder.messages[0].code, code);
    EXPECT_EQ(recorder.messages[0].description, text);
    // Leaves the recorder empty for the next check, which counts from zero.
    recorder.messages.clear();
  }
  // The temporary stream is closed at the end of the statement, so the file is complete when a
  // reader opens it. The string is written by its length, NUL bytes included, and an existing file
  // is replaced.
  static void write_text(const char *path, const std::string &text) { std::ofstream(path) << text; }
};

// Exact in binary and short in decimal, so the expected file text can be spelled out by hand.
double half(int) { return 0.5; }
// Values such as 0.2 + 2e-9 for vertex 2 have no short decimal form: a writer that drops digits
// would fail the exact comparison after reading.
double irrational(int v) { return 1.0 / (3.0 + v) + v * 1e-9; }
// Mixes a negative, a tiny, a zero and a large entry to try the number formatting. The entries at
// 0, 2 and 5 are the diagonal. The matrix has to stay positive definite for the readers to take
// it: the leading 2 by 2 determinant is (1/v)(2/3 + v) - 1/64, which is above 0 for every v from 1
// up.
Metric tensor(int v) { return {1.0 / v, -0.125, 2.0 / 3.0 + v, 1e-7 * v, 0, 1e5 / 7.0}; }

// The header line holds the dimension, the values per vertex (1 or 6), the vertex count and a 2.
// Ten sizes give one full line of eight and a line of two.
TEST_F(SizemapFilesTest, BbIsWrittenEightValuesALineAndOneMetricALine) {
  const std::string value = "0.5 ";
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += value;
  ASSERT_EQ(quorvane_sizemap_write_bb(iso(half), "ten.bb"), 0);
  EXPECT_EQ(qv_test::read_file("ten.bb"), "3 1 10 2\n" + eight + "\n" + value + value + "\n");

  // A count that is a multiple of eight: the line break after the sixteenth value is followed by
  // the closing one, so the file ends with an empty line. With ten values the closing break just
  // ends the line of two.
  vertices(16);
  ASSERT_EQ(quorvane_sizemap_write_bb(iso(half), "sixteen.bb"), 0);
  EXPECT_EQ(qv_test::read_file("sixteen.bb"), "3 1 16 2\n" + eight + "\n" + eight + "\n\n");

  // Metrics have no space at the line end, unlike sizes. The first line is tensor(1): 2/3 + 1
  // prints as 1.6666666666666665, the digits needed to get the same double back.
  vertices(2);
  ASSERT_EQ(quorvane_sizemap_write_bb(aniso(tensor), "two.bb"), 0);
  EXPECT_EQ(qv_test::read_file("two.bb"), "3 6 2 2\n1 -0.125 1.6666666666666665 1e-07 0 14285.714285714286\n"
                                         "0.5 -0.125 2.6666666666666665 2e-07 0 14285.714285714286\n\n");
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(SizemapFilesTest, EveryFormatReadsBackWhatWasWritten) {
  // One map of each type. Both go through the same path in turn, so the second write also has to
  // replace the first file completely.
  quorvane_sizemap_t *maps[2] = {iso(irrational), aniso(tensor)};
  // Every value comes back with its bits, text or binary.
  for (const char *path : {"map.bb", "map.sol", "map.solb"}) {
    const bool bb = std::string(path).ends_with(".bb");
    for (quorvane_sizemap_t *map : maps) {
      ASSERT_EQ(bb ? quorvane_sizemap_write_bb(map, path) : quorvane_sizemap_write_sol(map, path), 0) << path;
      quorvane_sizemap_t *read = bb ? quorvane_sizemap_new_read_bb(mesh, path) : quorvane_sizemap_new_read_sol(mesh, path);
      ASSERT_NE(read, nullptr) << path << recorder.text();
      // The type is not passed to the readers, so they must find it in the file; it is compared
      // with that of the map written.
      int type = 0, written_type = 0;
      quorvane_sizemap_get_type(read, &type);
      quorvane_sizemap_get_type(map, &written_type);
      EXPECT_EQ(type, written_type);
      for (int v = 1; v <= 10; ++v) {
        // Both start as zeros: a size fills the first entry alone, and the other five then compare
        // equal.
        Metric in{}, out{};
        if (type == QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX) {
          quorvane_sizemap_iso_mesh_vertex_get_size(map, v, in.data());
          ASSERT_EQ(quorvane_sizemap_iso_mesh_vertex_get_size(read, v, out.data()), 0);
        } else {
          quorvane_sizemap_aniso_mesh_vertex_get_metric(map, v, in.data());
          ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(read, v, out.data()), 0);
        }
        // Compared with ==, without a tolerance, since the formats must keep the doubles exactly.
        EXPECT_EQ(out, in) << path << " " << v;
      }
      // Read maps cannot be written.
      const double h = 1;
      // Tried for sizes alone. The attempt leaves one message, which expect_message removes so
      // that the final check for an empty recorder holds.
      if (type == QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX) {
        EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_set_size(read, 1, &h), -1);
        expect_message(-1, "sizemap:iso_mesh_vertex_set_size : Error setting size.\n");
      }
      quorvane_sizemap_delete(read);
    }
  }
  EXPECT_TRUE(recorder.messages.empty()) << recorder.text();
}

TEST_F(SizemapFilesTest, MalformedBbFilesAreRefusedWithTheirCodes) {
  // Ten sizes, matching the mesh, so that in the first four cases the header is the only thing
  // wrong.
  const std::string values = " 1 2 3 4 5 6 7 8 9 10";
  // The codes follow the header field at fault: -2371 for dimension or count, -2272 for the values
  // per vertex, -2271 for the last field. An empty file counts as a mismatch, while "3 1 10" gets
  // past the first three fields and fails on the missing fourth. The count of twenty nines does
  // not fit 64 bits. The case with a NUL gives its length, 10, because a plain literal would end
  // at the NUL and become "3 1 10", which expects another code.
  struct Case {
    std::string text;
    int code;
    const char *message;
  } cases[] = {
      {"2 1 10 2" + values, -2371, "sizemap:read_bb : Error matching mesh and sizemap.\n"},
      {"3 1 9 2" + values, -2371, "sizemap:read_bb : Error matching mesh and sizemap.\n"},
      {"3 3 10 2" + values, -2272, "sizemap:read_bb : Error : wrong number of fields in bb file.\n"},
      {"3 1 10 1" + values, -2271, "sizemap:read_bb : Unsupported unknown sizemap type.\n"},
      {"", -2371, "sizemap:read_bb : Error matching mesh and sizemap.\n"},
      {"three 1 10 2", -2371, "sizemap:read_bb : Error matching mesh and sizemap.\n"},
      {"3 1 99999999999999999999 2", -2371, "sizemap:read_bb : Error matching mesh and sizemap.\n"},
      {"3 1 10", -2271, "sizemap:read_bb : Unsupported unknown sizemap type.\n"},
      {std::string("3 1 10\0x 2", 10), -2371, "sizemap:read_bb : Error matching mesh and sizemap.\n"},
  };
  for (const auto &c : cases) {
    // The same path serves all cases; opening it for writing empties it first.
    write_text("bad.bb", c.text);
    EXPECT_EQ(quorvane_sizemap_new_read_bb(mesh, "bad.bb"), nullptr) << c.text;
    expect_message(c.code, c.message);
  }
  EXPECT_EQ(quorvane_sizemap_new_read_bb(mesh, "missing.bb"), nullptr);
  expect_message(-1070, "sizemap:read_bb : Error opening solution file.\n");
  EXPECT_EQ(quorvane_sizemap_new_read_bb(mesh, nullptr), nullptr);
  expect_message(-2071, "sizemap:read_bb : Error using provided NULL name.\n");
  // Without a mesh the result is null and nothing is reported, unlike the null name above.
  EXPECT_EQ(quorvane_sizemap_new_read_bb(nullptr, "bad.bb"), nullptr);
  EXPECT_TRUE(recorder.messages.empty());
}

// Files whose values are short, unreadable or no sizes are refused, where
// they used to read as sizes of 0: .bb and .sol alike, with the data
// message. Extra values are harmless.
TEST_F(SizemapFilesTest, ShortFilesAndValuesThatAreNoSizesAreRefused) {
  // Gives n times 1.5 and then the odd last token. With ones(9, "0") the first nine vertices are
  // valid and the tenth is the one to be refused, so a reader that checks just the start would be
  // caught.
  auto ones = [](int n, const std::string &last = "") {
    std::string t;
    for (int i = 0; i < n; ++i) t += "1.5 ";
    return t + last;
  };
  auto sol = [](int count, const std::string &values, int type = 1) {
    return "MeshVersionFormatted 2\nDimension 3\nSolAtVertices\n" + std::to_string(count) + "\n1 " +
           std::to_string(type) + "\n" + values + "\nEnd\n";
  };
  const char *bb_data = "sizemap:read_bb : Error accessing sizemap data.\n";
  const char *bb_aniso = "sizemap:read_bb : Error accessing aniso sizemap data.\n";
  const char *sol_data = "sizemap:read_sol : Error accessing sizemap data.\n";
  const char *sol_aniso = "sizemap:read_sol : Error accessing aniso sizemap data.\n";
  // Fewer values than the count announces: the file is refused when opened.
  const char *sol_open = "sizemap:read_sol : Error opening solution file.\n";
  // Ten metrics need 60 values: ones(54, ...) is nine metrics plus the six quoted ones, ones(59)
  // is one value short. In "1 2 3 4 5 0" the leading determinant is 1 * 3 - 2 * 2 = -1; in "1 0 -1
  // 0 0 1" the second diagonal entry is negative. For .bb all bad sizes give the data message. For
  // .sol a word or a missing value is refused at opening, whereas 0, negatives, nan and inf give
  // the data message.
  struct Case {
    const char *what;
    std::string path, text;
    const char *message;  // nullptr: read
  } cases[] = {
      {"bb whole", "a.bb", "3 1 10 2 " + ones(10), nullptr},
      {"bb extra values", "b.bb", "3 1 10 2 " + ones(12), nullptr},
      {"bb short", "c.bb", "3 1 10 2 " + ones(9), bb_data},
      {"bb word", "d.bb", "3 1 10 2 " + ones(9, "x1"), bb_data},
      {"bb number and word", "e.bb", "3 1 10 2 " + ones(9, "4.5x"), bb_data},
      {"bb too large", "f.bb", "3 1 10 2 " + ones(9, "1e999"), bb_data},
      {"bb zero", "g.bb", "3 1 10 2 " + ones(9, "0"), bb_data},
      {"bb negative", "h.bb", "3 1 10 2 " + ones(9, "-2"), bb_data},
      {"bb nan", "i.bb", "3 1 10 2 " + ones(9, "nan"), bb_data},
      {"bb inf", "j.bb", "3 1 10 2 " + ones(9, "inf"), bb_data},
      {"bb long token", "k.bb", "3 1 10 2 " + ones(9, std::string(5000, '7')), bb_data},
      {"bb metric not definite", "l.bb", "3 6 10 2 " + ones(54, "1 2 3 4 5 0"), bb_aniso},
      {"sol whole", "a.sol", sol(10, ones(10)), nullptr},
      {"sol short", "b.sol", sol(10, ones(6)), sol_open},
      {"sol zero", "c.sol", sol(10, ones(9, "0")), sol_data},
      {"sol negative", "d.sol", sol(10, ones(9, "-1e-3")), sol_data},
      {"sol nan", "e.sol", sol(10, ones(9, "nan")), sol_data},
      {"sol inf", "f.sol", sol(10, ones(9, "inf")), sol_data},
      {"sol word", "g.sol", sol(10, ones(8, "x 1.5")), sol_open},
      {"sol metric not definite", "h.sol", sol(10, ones(54, "1 0 -1 0 0 1"), 3), sol_aniso},
      {"sol metric short", "i.sol", sol(10, ones(59), 3), sol_open},
      {"sol nul in a value", "j.sol", sol(10, ones(9, std::string("1\0.5", 4))), sol_data},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_text(c.path.c_str(), c.text);
    const bool bb = c.path.ends_with(".bb");
    quorvane_sizemap_t *map =
        bb ? quorvane_sizemap_new_read_bb(mesh, c.path.c_str()) : quorvane_sizemap_new_read_sol(mesh, c.path.c_str());
    // No message means the file has to be read. Vertex 10 is asked for because it is the last, so
    // all the values before it must have been taken in.
    if (!c.message) {
      ASSERT_NE(map, nullptr) << recorder.text();
      double h = 0;
      EXPECT_EQ(quorvane_sizemap_iso_mesh_vertex_get_size(map, 10, &h), 0);
      EXPECT_EQ(h, 1.5);
      quorvane_sizemap_delete(map);
      EXPECT_TRUE(recorder.messages.empty()) << recorder.text();
    } else {
      EXPECT_EQ(map, nullptr);
      // A NUL inside a value is named with its line, not read as the "1"
      // before it.
      if (c.path == "j.sol") {
        // Checked ahead of expect_message, which removes this first message. The test for an empty
        // list comes first in the condition, so messages[0] is not read when nothing was recorded.
        EXPECT_TRUE(!recorder.messages.empty() &&
                    recorder.messages[0].description ==
                        "sizemap:read_sol : j.sol: \"SolAtVertices\" line 6: found \"1\\x00.5\" where a real belongs "
                        "(a control byte, 0x00, inside the word).\n")
            << recorder.text();
      }
      // Compares addresses, not text: it works because the cases store the very pointer sol_open.
      // Refusal at opening has code -1070, refusal of the values -2070.
      expect_message(c.message == sol_open ? -1070 : -2070, c.message);
    }
  }
}

// The file of the report: 162 values announced, 100 given; and a binary
// file cut short.
TEST_F(SizemapFilesTest, SolFileHoldingFewerValuesThanAnnouncedIsRefused) {
  // Matches the announced count, so the missing values are the sole reason to refuse the file.
  vertices(162);
  std::string text = "MeshVersionFormatted 2\nDimension 3\nSolAtVertices\n162\n1 1\n";
  for (int i = 0; i < 100; ++i) text += "0.25\n";
  write_text("short.sol", text + "\nEnd\n");
  EXPECT_EQ(quorvane_sizemap_new_read_sol(mesh, "short.sol"), nullptr);
  // Both messages are checked here, the detail first; once it is erased, expect_message finds just
  // the refusal.
  ASSERT_EQ(recorder.messages.size(), 2u) << recorder.text();
  EXPECT_EQ(recorder.messages[0].description,
            "sizemap:read_sol : short.sol: \"SolAtVertices\" line 107: found \"End\" where item 101 of 162 belongs "
            "(fewer items than the count).\n");
  recorder.messages.erase(recorder.messages.begin());
  expect_message(-1070, "sizemap:read_sol : Error opening solution file.\n");

  quorvane_sizemap_t *map = iso(half);
  ASSERT_EQ(quorvane_sizemap_write_sol(map, "whole.solb"), 0);
  const auto size = std::filesystem::file_size("whole.solb");
  // Without options copy_file throws when the target exists, so cut.solb must not be left over
  // from an earlier run in the same folder.
  std::filesystem::copy_file("whole.solb", "cut.solb");
  // At eight bytes a value the 162 sizes take 1296 bytes, so 200 bytes off the end remove values
  // and not merely the closing keyword.
  std::filesystem::resize_file("cut.solb", size - 200);
  // The uncut file must be read, which shows that the refusal on the next line comes from the cut.
  EXPECT_NE(quorvane_sizemap_new_read_sol(mesh, "whole.solb"), nullptr);
  EXPECT_EQ(quorvane_sizemap_new_read_sol(mesh, "cut.solb"), nullptr);
  // Refused when opened or when its values run out.
  ASSERT_FALSE(recorder.messages.empty());
  EXPECT_TRUE(recorder.messages.back().code == -2070 || recorder.messages.back().code == -1070) << recorder.text();
}

TEST_F(SizemapFilesTest, SolFilesOfAnotherKindOrSizeAreRefusedWithTheirCodes) {
  // Writes through the keyword file layer, because the size map writers could not produce these
  // files. The width is the number of values a vertex needs for the given types: two sizes make 2,
  // a vector in space makes 3. A count of 0 leaves the SolAtVertices section out altogether.
  auto write_sol = [](const char *path, int count, std::vector<int> types, int width) {
    const int f = qv::kwfile_open(path, qv::kwfile_mode_write, 2, 3);
    ASSERT_GT(f, 0);
    if (count > 0) {
      qv::kwfile_set_keyword(f, qv::KwSolAtVertices, count, types);
      const std::vector<double> line(static_cast<size_t>(width), 1.0);
      for (int i = 0; i < count; ++i) qv::kwfile_set_line(f, qv::KwSolAtVertices, {}, line);
    }
    // The file has to be closed before it is read back; 1 is the success value here, not 0.
    ASSERT_EQ(qv::kwfile_close(f), 1);
  };
  // In order: no field at all, two sizes per vertex, a vector instead of a size or metric, and
  // nine values for a mesh of ten vertices. The first three differ from the last in code, -2271
  // against -2371.
  struct Case {
    const char *path;
    int count;
    std::vector<int> types;
    int width;
    int code;
    const char *message;
  } cases[] = {
      {"none.sol", 0, {}, 0, -2271, "sizemap:read_sol : Unsupported unknown sizemap type.\n"},
      {"two.solb", 10, {1, 1}, 2, -2271, "sizemap:read_sol : Unsupported sizemap type.\n"},
      {"vector.sol", 10, {2}, 3, -2271, "sizemap:read_sol : Unsupported sizemap type.\n"},
      {"nine.sol", 9, {1}, 1, -2371, "sizemap:read_sol : Error matching mesh and sizemap.\n"},
  };
  for (const auto &c : cases) {
    write_sol(c.path, c.count, c.types, c.width);
    EXPECT_EQ(quorvane_sizemap_new_read_sol(mesh, c.path), nullptr) << c.path;
    expect_message(c.code, c.message);
  }
  EXPECT_EQ(quorvane_sizemap_new_read_sol(mesh, "missing.sol"), nullptr);
  expect_message(-1070, "sizemap:read_sol : Error opening solution file.\n");
  // The name promises a binary file and the content is plain text: refused at opening, with the
  // same code as a missing file.
  write_text("garbage.solb", "not a binary file at all");
  EXPECT_EQ(quorvane_sizemap_new_read_sol(mesh, "garbage.solb"), nullptr);
  expect_message(-1070, "sizemap:read_sol : Error opening solution file.\n");
  EXPECT_EQ(quorvane_sizemap_new_read_sol(mesh, nullptr), nullptr);
  expect_message(-2071, "sizemap:read_sol : Error using provided NULL name.\n");
}

TEST_F(SizemapFilesTest, TwoDimensionalAndSinglePrecisionSolFilesFillTheFirstComponents) {
  vertices(2);
  // Needed before reading: metrics of the plane are refused on a mesh of dimension 3.
  ASSERT_EQ(quorvane_mesh_set_dimension(mesh, 2), 0);
  // Version 1 stores single precision, version 2 double.
  for (int version : {1, 2}) {
    const int f = qv::kwfile_open("plane.solb", qv::kwfile_mode_write, version, 2);
    // A symmetric matrix again, but in the plane it has three values instead of six.
    const int type = 3;
    qv::kwfile_set_keyword(f, qv::KwSolAtVertices, 2, std::span<const int>(&type, 1));
    // These numbers are exact in single precision too, so one exact comparison serves both
    // versions. Both matrices are positive definite: 4 * 9 - 0.5 * 0.5 and 1 * 0.25 are above 0.
    const double lines[2][3] = {{4, 0.5, 9}, {1, 0, 0.25}};
    for (const auto &line : lines) qv::kwfile_set_line(f, qv::KwSolAtVertices, {}, std::span<const double>(line));
    ASSERT_EQ(qv::kwfile_close(f), 1);
    quorvane_sizemap_t *map = quorvane_sizemap_new_read_sol(mesh, "plane.solb");
    ASSERT_NE(map, nullptr) << recorder.text();
    Metric m{};
    ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(map, 1, m.data()), 0);
    // The three values of the plane take places 0 to 2, and the places of the third axis read as
    // 0.
    EXPECT_EQ(m, (Metric{4, 0.5, 9, 0, 0, 0})) << version;
    ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(map, 2, m.data()), 0);
    EXPECT_EQ(m, (Metric{1, 0, 0.25, 0, 0, 0})) << version;
  }
}

// A vertex field that fails at vertex 3 with -7.
int failing(int vertex, double *values, void *) {
  // The values are filled in for vertex 3 as well, so the returned status is the sole sign of
  // failure.
  for (int c = 0; c < 6; ++c) values[c] = vertex;
  return vertex == 3 ? -7 : 0;
}

TEST_F(SizemapFilesTest, WritersReportEveryFailureWithItsCode) {
  auto fn = reinterpret_cast<quorvane_sizemap_fn>(&failing);
  quorvane_sizemap_t *iso_map = quorvane_sizemap_new(mesh, QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX, fn, nullptr);
  quorvane_sizemap_t *aniso_map = quorvane_sizemap_new(mesh, QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX, fn, nullptr);
  // The function does not have the signature of a field of space. It is there because a map needs
  // one, and must not be called: the writers have to refuse the type before they evaluate
  // anything.
  quorvane_sizemap_t *space = quorvane_sizemap_new(context, QUORVANE_SIZEMAP_TYPE_ISO_3D, fn, nullptr);
  // Both end with the failure's own status, and no file under the path.
  struct Writer {
    const char *name;
    quorvane_status_t (*write)(quorvane_sizemap_t *, const char *);
    const char *path;
    int data_failure;
    const char *then;
  } writers[] = {{"write_bb", quorvane_sizemap_write_bb, "out.bb", -7, nullptr},
                 {"write_sol", quorvane_sizemap_write_sol, "out.sol", -7, nullptr}};
  for (const auto &w : writers) {
    const std::string prefix = std::string("sizemap:") + w.name + " : ";
    for (auto [map, text] : {std::pair{iso_map, "Error accessing sizemap data.\n"},
                             std::pair{aniso_map, "Error accessing aniso sizemap data.\n"}}) {
      // The caller gets the function's own -7, while the message carries the general code -2070.
      EXPECT_EQ(w.write(map, w.path), w.data_failure);
      ASSERT_FALSE(recorder.messages.empty());
      EXPECT_EQ(recorder.messages[0].code, -2070);
      EXPECT_EQ(recorder.messages[0].description, prefix + text);
      recorder.messages.erase(recorder.messages.begin());
      if (w.then) expect_message(-1071, w.then);
    }
    // Clears the path, so the check below for a file tells about this very call.
    std::remove(w.path);
    EXPECT_EQ(w.write(space, w.path), -1);
    expect_message(-2271, prefix + "Unsupported sizemap type.\n");
    EXPECT_FALSE(std::ifstream(w.path).good()) << w.path;  // no partial file
    EXPECT_EQ(w.write(iso_map, nullptr), -1);
    expect_message(-2071, prefix + "Error using provided NULL name.\n");
    // The message names the missing folder, not just the path that failed to open.
    EXPECT_EQ(w.write(iso_map, "no-such-folder/out.sol"), -1);
    expect_message(-1070, prefix + "Error opening solution file: no-such-folder/out.sol: the folder no-such-folder "
                                   "does not exist.\n");
    // A null map returns -1 with no message, whereas a null path above is reported.
    EXPECT_EQ(w.write(nullptr, w.path), -1);
    EXPECT_TRUE(recorder.messages.empty());
  }
  EXPECT_EQ(qv_test::read_file("out.bb"), "");
}

// A device is no file to replace: refused before anything is written.
TEST_F(SizemapFilesTest, ADeviceIsNoOutput) {
  quorvane_sizemap_t *map = iso(half);
  // On Linux /dev/full can be opened and then fails each write for lack of space. The expected
  // code is the one for opening, which shows that no write was attempted.
  EXPECT_EQ(quorvane_sizemap_write_bb(map, "/dev/full"), -1);
  expect_message(-1070, "sizemap:write_bb : Error opening solution file: /dev/full: it is not a regular file (a "
                        "device, a pipe or a socket).\n");
}

}  // namespace

namespace {

// Sample files and every input the fuzzer ever broke a reader with, read as
// size maps of every format.
TEST(SizemapFiles, ReplaysStoredInputs) {
  // Counted because a loop over empty folders would pass without having read anything.
  int replayed = 0;
  for (const char *folder : {"core/tests/data/sizemap", "core/tests/data/kwfile"})
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(QV_SOURCE_DIR) / folder)) {
      SCOPED_TRACE(entry.path().string());
      const std::string ext = entry.path().extension().string();
      // The last argument is true for the two binary extensions, .meshb and .solb.
      EXPECT_TRUE(qv_test::exercise_sizemap_readers(entry.path().string(), "replay", ext == ".meshb" || ext == ".solb"));
      ++replayed;
    }
  EXPECT_GT(replayed, 3);

  // The hand-written text sample reads as written.
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = qv_test::mesh_of(context, 3);
  const std::string sample = std::string(QV_SOURCE_DIR) + "/core/tests/data/sizemap/aniso.sol";
  quorvane_sizemap_t *map = quorvane_sizemap_new_read_sol(mesh, sample.c_str());
  ASSERT_NE(map, nullptr);
  // With six values a vertex, index 13 = 2 * 6 + 1 is the second value of vertex 3.
  EXPECT_EQ(qv_test::sizemap_values(map, 3)[13], 0.1);
  quorvane_context_delete(context);
}

}  // namespace

namespace {

TEST_F(SizemapFilesTest, ReadersSurviveEveryAllocationFailure) {
  quorvane_sizemap_t *map = aniso(tensor);
  // Both files are written before any allocation is made to fail, so the readers start from whole
  // input.
  ASSERT_EQ(quorvane_sizemap_write_bb(map, "in.bb"), 0);
  ASSERT_EQ(quorvane_sizemap_write_sol(map, "in.solb"), 0);
  // The recorder keeps its messages in a growing list of strings, which would allocate while
  // failures are being forced. Without a callback, the reader's own allocations are what is tried.
  quorvane_context_set_message_callback(context, nullptr, nullptr);
  quorvane_sizemap_t *read = nullptr;
  for (auto reader : {quorvane_sizemap_new_read_bb, quorvane_sizemap_new_read_sol}) {
    const char *path = reader == quorvane_sizemap_new_read_bb ? "in.bb" : "in.solb";
    // The first function is the action tried under failure, the second cleans up. A failed read
    // leaves null, which the delete function accepts; resetting the pointer keeps an old map from
    // being deleted twice.
    qv_test::for_each_allocation_failure([&] { read = reader(mesh, path); },
                                         [&] {
                                           quorvane_sizemap_delete(read);
                                           read = nullptr;
                                         });
  }
}

}  // namespace

namespace {
// A metric file of the plane read onto a mesh of space would leave the third
// axis without size: refused, naming both dimensions; a 2-D mesh takes it,
// and sizes (one value) go onto either.
TEST_F(SizemapFilesTest, MetricFilesMustHaveTheMeshDimension) {
  // Ten equal lines, one for each vertex of the fixture's mesh, so that the count fits and the
  // dimension alone decides.
  auto sol = [](int dim, int type, const std::string &line) {
    std::string text = "MeshVersionFormatted 2\nDimension " + std::to_string(dim) + "\nSolAtVertices\n10\n1 " +
                       std::to_string(type) + "\n";
    for (int i = 0; i < 10; ++i) text += line + "\n";
    return text + "End\n";
  };
  write_text("plane.sol", sol(2, 3, "1 0 1"));
  write_text("plane-sizes.sol", sol(2, 1, "0.5"));
  EXPECT_EQ(quorvane_sizemap_new_read_sol(mesh, "plane.sol"), nullptr);
  // Checked by hand rather than with expect_message, which would drop the first message without
  // comparing its text beyond the prefix.
  ASSERT_EQ(recorder.messages.size(), 2u) << recorder.text();
  EXPECT_EQ(recorder.messages[0].description,
            "sizemap:read_sol : plane.sol: the metrics are of dimension 2, the mesh of dimension 3.\n");
  EXPECT_EQ(recorder.messages[1].code, -2371);
  recorder.messages.clear();
  quorvane_sizemap_t *sizes = quorvane_sizemap_new_read_sol(mesh, "plane-sizes.sol");
  EXPECT_NE(sizes, nullptr) << recorder.text();
  quorvane_sizemap_delete(sizes);
  // Changed only now, since the refusal above needs the mesh at dimension 3. The same plane.sol is
  // then accepted, so the file itself was not the reason.
  ASSERT_EQ(quorvane_mesh_set_dimension(mesh, 2), 0);
  quorvane_sizemap_t *plane = quorvane_sizemap_new_read_sol(mesh, "plane.sol");
  EXPECT_NE(plane, nullptr) << recorder.text();
  quorvane_sizemap_delete(plane);
}
}  // namespace
