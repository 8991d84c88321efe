/*
 * Writes, reads and damages keyword mesh files through the kwfile_* calls, in their text and
 * binary forms. The usual path is open, set_keyword with a count, that many set_line calls and
 * close; then open for reading, stat, goto and get_line. An open gives a small positive index into
 * a table shared by the process, so several tests end by checking that the next open gets slot 1,
 * which shows that nothing stayed open. Broken input is built by hand, as text or with KwBytes,
 * and must be refused at the open. Files go under relative names into the working folder.
 */
#include "core/src/files/kwfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "core/tests/kwfile_bytes.h"
#include "core/tests/kwfile_exercise.h"

using namespace qv;
using qv_test::KwBytes;
using qv_test::read_file;

namespace {

// The stream is a temporary that closes at the end of the statement, so the whole text is in the
// file when the function returns. Binary mode keeps line ends and zero bytes as given.
void save_text(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Passes on what kwfile_open returns: an index above 0, 0 for a refusal, or -1 for format version
// 3. The locals take the version and dimension of callers that do not ask for them.
int open_read(const std::string &name, int *version = nullptr, int *dimension = nullptr) {
  int v = 0, d = 0;
  return kwfile_open(name.c_str(), kwfile_mode_read, version ? version : &v, dimension ? dimension : &d);
}

// Every kind of field: reals by dimension, integers, "n" lists, a solution
// with two types, single-line keywords.
void write_sample(const std::string &name, int version, int dimension) {
  // An ASSERT in a helper ends the helper and not the test that called it, so check_sample still
  // runs after a failed write and reports on its own.
  const int f = kwfile_open(name.c_str(), kwfile_mode_write, version, dimension);
  ASSERT_GT(f, 0);
  ASSERT_EQ(kwfile_set_keyword(f, KwVertices, 2), 2);
  // Three reals are passed in 2D as well. The third is then surplus and is not written: the close
  // still returns 1 and check_sample finds no third field.
  kwfile_set_line(f, KwVertices, std::vector<int>{7}, std::vector<double>{0.1, -2.5, 1e-7});
  kwfile_set_line(f, KwVertices, std::vector<int>{-3}, std::vector<double>{1.0 / 3.0, 4, 5});
  ASSERT_EQ(kwfile_set_keyword(f, KwExtraVerticesAtTriangles, 2), 2);
  // A line of an "n" list is the item, the number of values, then the values: item 1 has the three
  // values 40, 41 and 42. The next line is the empty list, {2, 0}.
  kwfile_set_line(f, KwExtraVerticesAtTriangles, std::vector<int>{1, 3, 40, 41, 42});
  kwfile_set_line(f, KwExtraVerticesAtTriangles, std::vector<int>{2, 0});
  // Type 1 is one real and type 3 a symmetric matrix, so a line holds 1 + 6 = 7 reals in 3D and 1
  // + 3 = 4 in 2D. The seven values below serve both.
  const int types[] = {1, 3};
  ASSERT_EQ(kwfile_set_keyword(f, KwSolAtVertices, 1, types), 1);
  std::vector<double> solution{1, 2, 3, 4, 5, 6, 7};
  kwfile_set_line(f, KwSolAtVertices, {}, solution);
  // A single-line keyword takes one line whatever count is asked for: 99 comes back as 1.
  ASSERT_EQ(kwfile_set_keyword(f, KwTime, 99), 1);
  kwfile_set_line(f, KwTime, {}, std::vector<double>{2.25});
  ASSERT_EQ(kwfile_close(f), 1);
}

void check_sample(const std::string &name, int version, int dimension) {
  int v = 0, d = 0;
  const int f = open_read(name, &v, &d);
  ASSERT_GT(f, 0);
  EXPECT_EQ(v, version);
  EXPECT_EQ(d, dimension);
  // Binary version 1 keeps single precision; text files keep 6 ("%g",
  // version 1) or 15 significant digits.
  const bool text = name.ends_with(".mesh") || name.ends_with(".sol");
  // The tolerance is relative, as it is multiplied by the expected value below. Rounding to single
  // precision moves a number by at most about 6e-8 of itself, hence 1e-7 for binary version 1.
  // Binary version 2 gets 0: the doubles must come back unchanged.
  const double tolerance = text ? (version == 1 ? 1e-6 : 1e-14) : (version == 1 ? 1e-7 : 0);
  // Presence is proved by the stat, not by the goto after it, since kwfile_goto_keyword returns 0
  // for an absent keyword too.
  ASSERT_EQ(kwfile_stat_keyword(f, KwVertices, nullptr, nullptr), 2);
  ASSERT_EQ(kwfile_goto_keyword(f, KwVertices), 0);
  const double expected[2][3] = {{0.1, -2.5, 1e-7}, {1.0 / 3.0, 4, 5}};
  const int refs[2] = {7, -3};
  for (int i = 0; i < 2; ++i) {
    int ref = 0;
    double xyz[3] = {};
    kwfile_get_line(f, KwVertices, std::span(&ref, 1), xyz);
    EXPECT_EQ(ref, refs[i]);
    for (int j = 0; j < dimension; ++j)
      EXPECT_NEAR(xyz[j], expected[i][j], tolerance * std::fabs(expected[i][j]));
    if (dimension == 2) {
      EXPECT_EQ(xyz[2], 0.0);  // no third field read
    }
  }
  ASSERT_EQ(kwfile_stat_keyword(f, KwExtraVerticesAtTriangles, nullptr, nullptr), 2);
  ASSERT_EQ(kwfile_goto_keyword(f, KwExtraVerticesAtTriangles), 0);
  int line[12] = {};
  kwfile_get_line(f, KwExtraVerticesAtTriangles, line);
  EXPECT_EQ(std::vector<int>(line, line + 5), (std::vector<int>{1, 3, 40, 41, 42}));
  kwfile_get_line(f, KwExtraVerticesAtTriangles, line);
  // The buffer still belongs to the test and is longer than this line, so just the item and its
  // count of 0 are compared.
  EXPECT_EQ(line[0], 2);
  EXPECT_EQ(line[1], 0);

  int ntypes = 0, size = 0, types[4] = {};
  ASSERT_EQ(kwfile_stat_keyword(f, KwSolAtVertices, &ntypes, &size, types), 1);
  EXPECT_EQ(ntypes, 2);
  EXPECT_EQ(types[0], 1);
  EXPECT_EQ(types[1], 3);
  EXPECT_EQ(size, dimension == 3 ? 7 : 4);
  ASSERT_EQ(kwfile_goto_keyword(f, KwSolAtVertices), 0);
  // Reads into floats a file written from doubles. The whole numbers 1 to 7 are exact in both, so
  // plain equality holds even for version 1.
  float solution[7] = {};
  kwfile_get_line(f, KwSolAtVertices, {}, std::span<float>(solution));
  for (int j = 0; j < size; ++j) EXPECT_EQ(solution[j], j + 1);

  ASSERT_EQ(kwfile_stat_keyword(f, KwTime, nullptr, nullptr), 1);
  ASSERT_EQ(kwfile_goto_keyword(f, KwTime), 0);
  double time = 0;
  kwfile_get_line(f, KwTime, {}, std::span(&time, 1));
  EXPECT_EQ(time, 2.25);
  EXPECT_EQ(kwfile_close(f), 1);
}

}  // namespace

TEST(KwFile, RoundTripEveryFormAndVersion) {
  for (const char *extension : {".mesh", ".meshb", ".sol", ".solb"}) {
    for (int version : {1, 2}) {
      for (int dimension : {2, 3}) {
        SCOPED_TRACE(std::string(extension) + " v" + std::to_string(version) + " " +
                     std::to_string(dimension) + "D");
        // The version and dimension are part of the name, as in "sample23.meshb", so no
        // combination reads what another one wrote.
        const std::string name = "sample" + std::to_string(version) + std::to_string(dimension) + extension;
        write_sample(name, version, dimension);
        check_sample(name, version, dimension);
      }
    }
  }
}

// The ending is looked for within the last six characters, which explains the odd rows: "a.meshx"
// opens as text because ".mesh" lies in them, while the last six of "a.mesh.gz" are "esh.gz" and
// match nothing.
TEST(KwFile, KindComesFromTheLastSixCharacters) {
  struct Case {
    const char *name;
    bool opens;
    bool binary;
  };
  const Case cases[] = {{"a.mesh", true, false},     {"a.meshb", true, true},  {"a.sol", true, false},
                        {"a.solb", true, true},      {"a.meshx", true, false}, {"a.mesh.gz", false, false},
                        {"a.solb.xz", false, false}, {"mesh", false, false},   {"a.txt", false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int f = kwfile_open(c.name, kwfile_mode_write, 2, 3);
    EXPECT_EQ(f > 0, c.opens);
    if (f <= 0) continue;
    ASSERT_EQ(kwfile_close(f), 1);
    // Text files begin with this word and binary ones with the byte order word, so the first bytes
    // tell which form was really written.
    EXPECT_EQ(read_file(c.name).rfind("MeshVersionFormatted", 0) == 0, !c.binary);
  }
  // One component of 1,017 characters, far above the 255 that common Linux file systems take for a
  // single name. Long paths made of short components are another matter.
  const std::string long_name = std::string(1012, 'x') + ".mesh";  // 1017 characters
  EXPECT_EQ(kwfile_open(long_name.c_str(), kwfile_mode_write, 2, 3), 0);
  EXPECT_EQ(kwfile_open(nullptr, kwfile_mode_write, 2, 3), 0);
}

TEST(KwFile, ExactTextLayout) {
  const int f = kwfile_open("layout.mesh", kwfile_mode_write, 2, 3);
  ASSERT_GT(f, 0);
  ASSERT_EQ(kwfile_set_keyword(f, KwVertices, 2), 2);
  // Integers are passed first but written last: a vertex line is its coordinates, then its
  // reference. Each number is followed by a blank, so the expected lines end in " \n".
  kwfile_set_line(f, KwVertices, std::vector<int>{7}, std::vector<double>{0, 0.5, 3.14159265358979});
  // Reals are printed with as many digits as it takes to read the same double back: 1.0 / 3.0
  // needs sixteen digits, 1e-20 just one.
  kwfile_set_line(f, KwVertices, std::vector<int>{-1}, std::vector<double>{1e-20, 2, 1.0 / 3.0});
  const int types[] = {1};
  // The number of types and the types follow the count on a line of their own ("1 1"), and a blank
  // line comes before the data.
  ASSERT_EQ(kwfile_set_keyword(f, KwSolAtVertices, 2, types), 2);
  kwfile_set_line(f, KwSolAtVertices, {}, std::vector<double>{1.5});
  kwfile_set_line(f, KwSolAtVertices, {}, std::vector<double>{-2});
  ASSERT_EQ(kwfile_set_keyword(f, KwDimension, 5), 1);  // single line: no count written
  kwfile_set_line(f, KwDimension, std::vector<int>{3});
  ASSERT_EQ(kwfile_close(f), 1);
  EXPECT_EQ(read_file("layout.mesh"),
            "MeshVersionFormatted 2\n\nDimension 3\n"
            "\nVertices\n2\n0 0.5 3.14159265358979 7 \n1e-20 2 0.3333333333333333 -1 \n"
            "\nSolAtVertices\n2\n1 1 \n\n1.5 \n-2 \n"
            "\nDimension\n3 \n"
            "\nEnd\n");

  // Version 1 rounds to single precision, written so that the float reads
  // back.
  const int g = kwfile_open("single.mesh", kwfile_mode_write, 1, 2);
  ASSERT_EQ(kwfile_set_keyword(g, KwTime, 0), 1);
  // The nearest float is about 3.14159274, and 3.1415927 is enough to get that float back.
  kwfile_set_line(g, KwTime, {}, std::vector<double>{3.14159265358979});
  ASSERT_EQ(kwfile_close(g), 1);
  EXPECT_EQ(read_file("single.mesh"), "MeshVersionFormatted 1\n\nDimension 2\n\nTime\n3.1415927 \n\nEnd\n");

  // Integers at their extremes, as "%d" prints them.
  const int h = kwfile_open("ints.mesh", kwfile_mode_write, 2, 3);
  ASSERT_EQ(kwfile_set_keyword(h, KwEdges, 1), 1);
  // These are no vertex numbers of a real mesh. They pass because references are not checked at
  // this level; the mesh reader does that.
  kwfile_set_line(h, KwEdges, std::vector<int>{INT_MIN, INT_MAX, 0});
  ASSERT_EQ(kwfile_close(h), 1);
  EXPECT_EQ(read_file("ints.mesh"),
            "MeshVersionFormatted 2\n\nDimension 3\n\nEdges\n1\n-2147483648 2147483647 0 \n\nEnd\n");
}

TEST(KwFile, ExactBinaryLayout) {
  for (int version : {2, 3}) {
    SCOPED_TRACE(version);
    const int f = kwfile_open("layout.meshb", kwfile_mode_write, version, 3);
    ASSERT_GT(f, 0);
    ASSERT_EQ(kwfile_set_keyword(f, KwVertices, 1), 1);
    kwfile_set_line(f, KwVertices, std::vector<int>{9}, std::vector<double>{1, 2, 3});
    ASSERT_EQ(kwfile_close(f), 1);
    KwBytes expected;
    // Positions are the one thing whose width depends on the version: 8 bytes in version 3 and 4
    // before it.
    auto position = [&](std::int64_t p) {
      if (version == 3)
        expected.put(p);
      else
        expected.i32(static_cast<std::int32_t>(p));
    };
    const int w = version == 3 ? 8 : 4;  // width of a position
    expected.i32(1).i32(version).i32(3);
    // Where the Dimension record ends: byte order word, version and keyword code take 12 bytes,
    // the position w and the dimension 4. That gives 20 for version 2 and 24 for version 3.
    position(16 + w);
    expected.i32(3).i32(4);
    position(16 + w + 8 + w + 28);
    expected.i32(1).f64(1).f64(2).f64(3).i32(9).i32(54);
    position(0);
    EXPECT_EQ(read_file("layout.meshb"), expected.data);
  }
}

TEST(KwFile, VersionThreeIsRefusedOnReadingOnly) {
  for (const char *name : {"v3.mesh", "v3.meshb"}) {
    const int f = kwfile_open(name, kwfile_mode_write, 3, 3);
    ASSERT_GT(f, 0);
    ASSERT_EQ(kwfile_close(f), 1);
    // Version 3 has a result of its own, -1, so a caller can tell it from a file that is broken or
    // missing, which gives 0.
    EXPECT_EQ(open_read(name), -1);
  }
  EXPECT_EQ(kwfile_open("v4.mesh", kwfile_mode_write, 4, 3), 0);
  EXPECT_EQ(kwfile_open("v0.mesh", kwfile_mode_write, 0, 3), 0);
  EXPECT_EQ(kwfile_open("d4.mesh", kwfile_mode_write, 2, 4), 0);
  EXPECT_EQ(kwfile_open("mode.mesh", 3, 2, 3), 0);
  // The arguments are checked before the file is created, so a refused write leaves no empty file.
  EXPECT_FALSE(std::filesystem::exists("v4.mesh"));
  EXPECT_EQ(open_read("missing.mesh"), 0);
  // Nothing was left open: the next file gets the first slot.
  const int f = kwfile_open("next.mesh", kwfile_mode_write, 2, 3);
  EXPECT_EQ(f, 1);
  kwfile_close(f);
}

TEST(KwFile, ReadsTheOtherByteOrder) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    KwBytes b{{}, true};
    b.header(version, 3);
    // The version decides the width of a real: 4 bytes in version 1, 8 in version 2. Writing the
    // wrong width would shift the rest of the record.
    auto real = [&](double v) { version == 1 ? b.f32(static_cast<float>(v)) : b.f64(v); };
    std::int32_t at = b.record(KwVertices);
    b.i32(2);
    real(1.5), real(-2), real(1e-3), b.i32(4);
    real(7), real(8), real(9), b.i32(5);
    b.end_record(at);
    at = b.record(KwExtraVerticesAtEdges);
    // One line: item 2 with a list of one value, 33.
    b.i32(1).i32(2).i32(1).i32(33);
    b.end_record(at);
    at = b.record(KwSolAtVertices);
    b.i32(1).i32(1).i32(2);  // one line of one vector
    real(0.25), real(0.5), real(0.75);
    b.end_record(at);
    b.end().save("swapped.meshb");

    int v = 0, d = 0;
    const int f = open_read("swapped.meshb", &v, &d);
    ASSERT_GT(f, 0);
    EXPECT_EQ(v, version);
    EXPECT_EQ(d, 3);
    ASSERT_EQ(kwfile_goto_keyword(f, KwVertices), 0);
    int ref = 0;
    double xyz[3];
    kwfile_get_line(f, KwVertices, std::span(&ref, 1), xyz);
    EXPECT_EQ(ref, 4);
    // In version 1 the value went through a float, and 1e-3f differs from 1e-3 by about 5e-11, far
    // more than EXPECT_DOUBLE_EQ lets pass. The expected number therefore takes the same way.
    EXPECT_DOUBLE_EQ(xyz[2], version == 1 ? static_cast<double>(1e-3f) : 1e-3);
    kwfile_get_line(f, KwVertices, std::span(&ref, 1), xyz);
    EXPECT_EQ(ref, 5);
    EXPECT_EQ(xyz[0], 7);
    ASSERT_EQ(kwfile_goto_keyword(f, KwExtraVerticesAtEdges), 0);
    int extra[3] = {};
    kwfile_get_line(f, KwExtraVerticesAtEdges, extra);
    EXPECT_EQ(extra[2], 33);
    int ntypes = 0, size = 0;
    ASSERT_EQ(kwfile_stat_keyword(f, KwSolAtVertices, &ntypes, &size), 1);
    EXPECT_EQ(size, 3);
    ASSERT_EQ(kwfile_goto_keyword(f, KwSolAtVertices), 0);
    double solution[3] = {};
    kwfile_get_line(f, KwSolAtVertices, {}, solution);
    EXPECT_EQ(solution[2], 0.75);
    EXPECT_EQ(kwfile_close(f), 1);
  }
}

// A valid binary file with one vertex, in which each case damages one thing.
TEST(KwFile, DamagedBinaryFilesAreRefused) {
  // Builds a fresh file for each case, so the damage done in one never reaches the next.
  auto valid = [] {
    KwBytes b;
    b.header(2, 3);
    std::int32_t at = b.record(KwVertices);
    b.i32(1).f64(1).f64(2).f64(3).i32(0);
    b.end_record(at);
    b.end();
    return b;
  };
  // The header fills bytes 0 to 19. The Vertices record starts at 20 with its code, then comes its
  // next position at 24, its count at 28 and one line of 28 bytes from 32, so the End record
  // starts at 60. The patches below go by these offsets; a change to valid() moves them.
  const std::int32_t vertices_next = 24, vertices_count = 28, end_at = 60;
  struct Case {
    const char *what;
    std::int32_t at;
    std::int32_t value;
  };
  const Case cases[] = {
      {"byte order word", 0, 2},
      {"version 0", 4, 0},
      {"version 4", 4, 4},
      {"first record not the dimension", 8, 4},
      {"dimension 1", 16, 1},
      {"next position beyond the end", vertices_next, 1000},
      {"next position backwards", vertices_next, 8},
      {"next position to itself", vertices_next, 20},
      {"next position inside the record header", vertices_next, 24},
      {"next position 0 before the end record", vertices_next, 0},
      {"negative count", vertices_count, -1},
      {"huge count", vertices_count, INT_MAX},
      {"count larger than the bytes left", vertices_count, 2},
      {"end record pointing backwards", end_at + 4, 20},
  };
  // A refused open must give back all it allocated: the number of live blocks is the same after
  // each case as here.
  const long blocks = qv_test::live_blocks();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KwBytes b = valid();
    b.patch(c.at, c.value);
    b.save("damaged.meshb");
    EXPECT_EQ(open_read("damaged.meshb"), 0);
    EXPECT_EQ(qv_test::live_blocks(), blocks);
  }
  // Every truncation either opens (and reads no further than the file) or is
  // refused; the complete file opens.
  const std::string whole = valid().data;
  // Prefixes of 0 to 67 bytes. Even the last, which lacks a single byte of the End record's
  // position, has to be refused.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    save_text("cut.meshb", whole.substr(0, n));
    EXPECT_EQ(open_read("cut.meshb"), 0);
  }
  save_text("cut.meshb", whole);
  const int f = open_read("cut.meshb");
  // Slot 1 shows that none of the refused opens above kept one.
  EXPECT_EQ(f, 1);
  EXPECT_EQ(kwfile_close(f), 1);
}

TEST(KwFile, UnknownBinaryRecordsArePassedOver) {
  KwBytes b;
  b.header(2, 2);
  // Codes without a line format here, KwBody among them. Each record is stepped over by its next
  // position, so its payload is never interpreted.
  for (int code : {0, 81, -7, int{KwBody}, 1000}) {
    std::int32_t at = b.record(code);
    b.i32(123456).i32(-1);
    b.end_record(at);
  }
  // Copied before the Corners record is added, so both files begin with the same unknown records.
  KwBytes twice = b;
  std::int32_t at = b.record(KwCorners);
  b.i32(1).i32(9);
  b.end_record(at);
  b.end().save("unknown.meshb");
  // A keyword met twice would lose one of them: refused.
  for (int n : {2, 1}) {
    at = twice.record(KwCorners);
    // The second round announces one value and stores two. The error text checked below still
    // names the repeated keyword, not the surplus.
    twice.i32(n).i32(5).i32(6);
    twice.end_record(at);
  }
  twice.end().save("twice.meshb");
  EXPECT_EQ(open_read("twice.meshb"), 0);
  // Index 0 belongs to no file and asks for the reason of an open that gave none; it is read here
  // before another open.
  EXPECT_STREQ(kwfile_error_text(0), "\"Corners\": the keyword appears a second time");
  const int f = open_read("unknown.meshb");
  ASSERT_GT(f, 0);
  ASSERT_EQ(kwfile_stat_keyword(f, KwCorners, nullptr, nullptr), 1);
  ASSERT_EQ(kwfile_goto_keyword(f, KwCorners), 0);
  int corner = 0;
  kwfile_get_line(f, KwCorners, std::span(&corner, 1));
  EXPECT_EQ(corner, 9);
  EXPECT_EQ(kwfile_stat_keyword(f, KwBody, nullptr, nullptr), 0);
  EXPECT_EQ(kwfile_close(f), 1);
}

TEST(KwFile, SolutionTypeListsAreBounded) {
  for (int ntypes : {-1, 1001}) {
    KwBytes b;
    b.header(2, 3);
    std::int32_t at = b.record(KwSolAtVertices);
    // No lines, but a type count outside the bounds: the count is judged even when there is no
    // data to read with it.
    b.i32(0).i32(ntypes);
    b.end_record(at);
    b.end().save("types.solb");
    EXPECT_EQ(open_read("types.solb"), 0);
  }
  const std::vector<int> too_many(1001, 1);
  const int f = kwfile_open("types.sol", kwfile_mode_write, 2, 3);
  // These refusals do not spoil the file: a valid keyword is accepted after them and the close
  // returns 1. A bad line, in contrast, marks the file for good, as WriteFailuresReachClose shows.
  EXPECT_EQ(kwfile_set_keyword(f, KwSolAtVertices, 1, too_many), 0);
  EXPECT_EQ(kwfile_set_keyword(f, KwVertices, -1), 0);
  EXPECT_EQ(kwfile_set_keyword(f, KwBody, 1), 0);
  EXPECT_EQ(kwfile_set_keyword(f, 0, 1), 0);
  EXPECT_EQ(kwfile_set_keyword(f, 81, 1), 0);
  // Unknown types add nothing to a line.
  const int types[] = {1, 7, 4};
  // In 3D type 1 adds 1 real, type 7 nothing and type 4, a full matrix, 9: the 10 reals per line
  // that the stat reports below.
  EXPECT_EQ(kwfile_set_keyword(f, KwSolAtVertices, 1, types), 1);
  kwfile_set_line(f, KwSolAtVertices, {}, std::vector<double>(10, 0.5));
  EXPECT_EQ(kwfile_close(f), 1);
  const int g = open_read("types.sol");
  int size = 0;
  EXPECT_EQ(kwfile_stat_keyword(g, KwSolAtVertices, nullptr, &size), 1);
  EXPECT_EQ(size, 10);
  kwfile_close(g);
}

TEST(KwFile, TextScanning) {
  struct Case {
    const char *what;
    const char *text;
    int corners;  // lines of "Corners", or -1 when the open fails
    int first;
    int last = 0;  // of two or more lines
  };
  // Words before "MeshVersionFormatted" are skipped, but from there on the header must be right. A
  // count that is negative, missing or larger than the file could hold fails the open itself,
  // before a line is read.
  const Case cases[] = {
      {"plain", "MeshVersionFormatted 2 Dimension 3 Corners 2 4 5", 2, 4, 5},
      {"comment hides a keyword", "MeshVersionFormatted 2\nDimension 3\n#Corners 1 8\nCorners 1 6\n", 1, 6},
      {"comment at the end without newline", "MeshVersionFormatted 2\nDimension 3\nCorners 1 6\n# the end", 1,
       6},
      // A comment wherever a blank may stand: it hides the rest of its line only.
      {"comments in the header",
       "# MeshVersionFormatted 1 by hand\nMeshVersionFormatted # version\n2 # two\nDimension\n# "
       "three\n3\nCorners 1 6",
       1, 6},
      {"comment after the keyword", "MeshVersionFormatted 2 Dimension 3\nCorners # vertices\n2\n4 5\n", 2, 4,
       5},
      {"comment line before the count", "MeshVersionFormatted 2 Dimension 3\nCorners\n# 9\n2\n4 5\n", 2, 4,
       5},
      {"comment after the count", "MeshVersionFormatted 2 Dimension 3\nCorners\n2 # 9 9\n4\n5\n", 2, 4, 5},
      {"comment after a value", "MeshVersionFormatted 2 Dimension 3\nCorners\n2\n4 # 9\n# 9\n5 #\n", 2, 4, 5},
      {"keyword twice", "MeshVersionFormatted 1 Dimension 2 Corners 1 3 Corners 2 8 9 End", -1, 0},
      {"unknown keyword with numbers", "MeshVersionFormatted 1 Dimension 2 Futures 2 8 9 Corners 1 3", 1, 3},
      {"words before the header", "hello 12 MeshVersionFormatted 2 Dimension 3 Corners 1 2", 1, 2},
      {"no header", "Dimension 3 Corners 1 2", -1, 0},
      {"no dimension", "MeshVersionFormatted 2 Corners 1 2", -1, 0},
      {"dimension 4", "MeshVersionFormatted 2 Dimension 4", -1, 0},
      {"bad version", "MeshVersionFormatted x Dimension 3", -1, 0},
      {"negative count", "MeshVersionFormatted 2 Dimension 3 Corners -2 1", -1, 0},
      {"count beyond the file", "MeshVersionFormatted 2 Dimension 3 Corners 2000000000 1", -1, 0},
      {"count missing", "MeshVersionFormatted 2 Dimension 3 Corners Ridges 1 4", -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    save_text("scan.mesh", c.text);
    const int f = open_read("scan.mesh");
    if (c.corners < 0) {
      EXPECT_EQ(f, 0);
      continue;
    }
    ASSERT_GT(f, 0);
    EXPECT_EQ(kwfile_stat_keyword(f, KwCorners, nullptr, nullptr), c.corners);
    if (c.corners > 0) {
      ASSERT_EQ(kwfile_goto_keyword(f, KwCorners), 0);
      int corner = 0;
      kwfile_get_line(f, KwCorners, std::span(&corner, 1));
      EXPECT_EQ(corner, c.first);
      // Reads on to the last line, which goes wrong if a comment between two values is taken for
      // data or swallows more than its own line.
      for (int k = 2; k <= c.corners; ++k) kwfile_get_line(f, KwCorners, std::span(&corner, 1));
      if (c.corners > 1) EXPECT_EQ(corner, c.last);
    }
    EXPECT_EQ(kwfile_close(f), 1);
  }
  // A word longer than the limit is consumed whole.
  save_text("long.mesh", "MeshVersionFormatted 2 Dimension 3 " + std::string(5000, 'V') + " Corners 1 7");
  const int f = open_read("long.mesh");
  ASSERT_GT(f, 0);
  EXPECT_EQ(kwfile_stat_keyword(f, KwCorners, nullptr, nullptr), 1);
  kwfile_close(f);
}

TEST(KwFile, LongListsAreConsumedBeyondTheDestination) {
  for (const char *name : {"list.mesh", "list.meshb"}) {
    SCOPED_TRACE(name);
    const int f = kwfile_open(name, kwfile_mode_write, 2, 3);
    ASSERT_EQ(kwfile_set_keyword(f, KwExtraVerticesAtTetrahedra, 2), 2);
    kwfile_set_line(f, KwExtraVerticesAtTetrahedra,
                    std::vector<int>{1, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    kwfile_set_line(f, KwExtraVerticesAtTetrahedra, std::vector<int>{2, 1, 77});
    ASSERT_EQ(kwfile_close(f), 1);
    const int g = open_read(name);
    ASSERT_EQ(kwfile_goto_keyword(g, KwExtraVerticesAtTetrahedra), 0);
    // Room for the item, the count and four of the twelve values, so line[5] is 4. The other eight
    // must still be consumed, or the next call would start in the middle of the list instead of at
    // item 2.
    int line[6] = {};
    kwfile_get_line(g, KwExtraVerticesAtTetrahedra, line);
    EXPECT_EQ(line[1], 12);  // the count as read
    EXPECT_EQ(line[5], 4);
    kwfile_get_line(g, KwExtraVerticesAtTetrahedra, line);
    EXPECT_EQ(line[0], 2);
    EXPECT_EQ(line[2], 77);
    EXPECT_EQ(kwfile_close(g), 1);
  }
}

TEST(KwFile, AbsentKeywordsAndBadIndices) {
  const int f = kwfile_open("small.meshb", kwfile_mode_write, 2, 3);
  kwfile_set_keyword(f, KwCorners, 1);
  kwfile_set_line(f, KwCorners, std::vector<int>{5});
  ASSERT_EQ(kwfile_close(f), 1);
  const int g = open_read("small.meshb");
  ASSERT_GT(g, 0);
  EXPECT_EQ(kwfile_stat_keyword(g, KwTriangles, nullptr, nullptr), 0);
  ASSERT_EQ(kwfile_goto_keyword(g, KwCorners), 0);
  EXPECT_EQ(kwfile_goto_keyword(g, KwTriangles), 0);  // nothing moves
  int corner = 0;
  kwfile_get_line(g, KwCorners, std::span(&corner, 1));
  EXPECT_EQ(corner, 5);
  int dummy[4] = {};
  // Below the table, the index kept for failures, one past the last slot, and a slot that is not
  // open.
  for (int index : {-1, 0, 101, g + 1}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(kwfile_stat_keyword(index, KwCorners, nullptr, nullptr), 0);
    EXPECT_EQ(kwfile_goto_keyword(index, KwCorners), 0);
    EXPECT_EQ(kwfile_set_keyword(index, KwCorners, 1), 0);
    // Neither call returns anything, so all there is to show is that they do nothing and do not
    // crash.
    kwfile_get_line(index, KwCorners, dummy);
    kwfile_set_line(index, KwCorners, std::vector<int>{1});
    EXPECT_EQ(kwfile_close(index), 0);
  }
  for (int keyword : {-1, 0, 81}) {
    EXPECT_EQ(kwfile_stat_keyword(g, keyword, nullptr, nullptr), 0);
    EXPECT_EQ(kwfile_goto_keyword(g, keyword), 0);
    kwfile_get_line(g, keyword, dummy);
  }
  EXPECT_EQ(kwfile_close(g), 1);
  // A second close finds the slot empty and gives 0.
  EXPECT_EQ(kwfile_close(g), 0);
}

TEST(KwFile, AHundredFilesAtOnce) {
  std::vector<int> open;
  for (int i = 1; i <= kwfile_max_files; ++i) {
    open.push_back(kwfile_open(("f" + std::to_string(i) + ".meshb").c_str(), kwfile_mode_write, 2, 3));
    // The lowest free slot is handed out, so the files get 1 to 100 in order.
    ASSERT_EQ(open.back(), i);
  }
  EXPECT_EQ(kwfile_open("extra.meshb", kwfile_mode_write, 2, 3), 0);
  EXPECT_EQ(kwfile_close(37), 1);
  EXPECT_EQ(kwfile_open("extra.meshb", kwfile_mode_write, 2, 3), 37);
  // Slot 37 now belongs to "extra.meshb", so closing the same list of indices closes that file
  // too.
  for (int index : open) EXPECT_EQ(kwfile_close(index), 1);
}

TEST(KwFile, WriteFailuresReachClose) {
  // Lines that do not match what the keyword announced.
  struct Case {
    const char *what;
    int announced;
    int written;
  };
  for (const Case &c : {Case{"too few lines", 2, 1}, Case{"too many lines", 1, 2}}) {
    SCOPED_TRACE(c.what);
    const int f = kwfile_open("count.meshb", kwfile_mode_write, 2, 3);
    kwfile_set_keyword(f, KwCorners, c.announced);
    // kwfile_set_line returns nothing: a line too many or too few can show itself in the result of
    // the close alone.
    for (int i = 0; i < c.written; ++i) kwfile_set_line(f, KwCorners, std::vector<int>{1});
    EXPECT_EQ(kwfile_close(f), 0);
  }
  {
    const int f = kwfile_open("fields.mesh", kwfile_mode_write, 2, 3);
    kwfile_set_keyword(f, KwVertices, 1);
    kwfile_set_line(f, KwVertices, std::vector<int>{1}, std::vector<double>{1, 2});  // one real short
    EXPECT_EQ(kwfile_set_keyword(f, KwCorners, 0), 0);  // the file already has an error
    EXPECT_EQ(kwfile_close(f), 0);
  }
  // A device that takes no data.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char *name : {"full.mesh", "full.meshb"}) {
    SCOPED_TRACE(name);
    // The link supplies the ending that chooses the form, which "/dev/full" itself does not have.
    std::filesystem::create_symlink("/dev/full", name);
    const int f = kwfile_open(name, kwfile_mode_write, 2, 3);
    if (f == 0) continue;  // the header write may already fail: refused
    kwfile_set_keyword(f, KwCorners, 1);
    kwfile_set_line(f, KwCorners, std::vector<int>{1});
    EXPECT_EQ(kwfile_close(f), 0);
  }
}

TEST(KwFile, AllocationFailuresLeaveNothingOpen) {
  write_sample("alloc.solb", 2, 3);
  int index = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        // Zero or negative when the injected failure hit the open. The release step below then has
        // nothing to close.
        index = open_read("alloc.solb");
        if (index > 0) kwfile_set_keyword(index, KwCorners, 0);  // refused: read mode
      },
      [&] {
        if (index > 0) {
          EXPECT_EQ(kwfile_close(index), 1);
        }
        // Forgets the closed slot, so that a later round cannot close it again.
        index = 0;
      });
  EXPECT_GT(failures, 0);
  const int f = kwfile_open("next.mesh", kwfile_mode_write, 2, 3);
  EXPECT_EQ(f, 1);
  kwfile_close(f);
}

// Sample files and every input the fuzzer ever broke the library with.
TEST(KwFile, ReplaysStoredInputs) {
  const std::filesystem::path folder = std::filesystem::path(QV_SOURCE_DIR) / "core/tests/data/kwfile";
  int replayed = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    qv_test::exercise_kwfile(entry.path().c_str());
    const std::string copy = std::filesystem::path(entry.path()).filename().string();
    // copy_file throws when the target exists, so the working folder must not already hold a file
    // of that name.
    std::filesystem::copy_file(entry.path(), copy);
    EXPECT_TRUE(qv_test::exercise_mesh_reader(copy.c_str()));
    ++replayed;
  }
  // Without this an empty folder would pass.
  EXPECT_GT(replayed, 0);
  const int f = kwfile_open("next.mesh", kwfile_mode_write, 2, 3);
  EXPECT_EQ(f, 1);  // nothing was left open
  kwfile_close(f);
}

// The table is shared by the whole process: threads opening and closing
// files at once each get a slot of their own.
TEST(KwFile, ThreadsShareTheTable) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    // t is copied, as the loop changes it while the threads run; failures is shared and outlives
    // them because of the join below. At most eight files are open at once, well under the hundred
    // slots.
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < 40; ++round) {
        const std::string name = "t" + std::to_string(t) + "_" + std::to_string(round) + ".meshb";
        const int f = kwfile_open(name.c_str(), kwfile_mode_write, 2, 3);
        if (f <= 0 || kwfile_set_keyword(f, KwCorners, 1) != 1) {
          ++failures;
          continue;
        }
        // Never 0, so that a corner left at its initial 0 counts as a failed read.
        kwfile_set_line(f, KwCorners, std::vector<int>{t + 1});
        if (kwfile_close(f) != 1) ++failures;
        const int g = open_read(name);
        int corner = 0;
        kwfile_goto_keyword(g, KwCorners);
        kwfile_get_line(g, KwCorners, std::span(&corner, 1));
        // The order matters: the close is reached when the open gave a slot and the corner is this
        // thread's own.
        if (g <= 0 || corner != t + 1 || kwfile_close(g) != 1) ++failures;
      }
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}
