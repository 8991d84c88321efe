/*
 * Builds STL files and card decks in memory, writes them to disk, reads them back through
 * Stl_Maillage and compares counts, domains, flags and tolerance with what went in. The inputs
 * come from a known icosphere or a hand-written cube, so the expected numbers follow from the
 * construction. The fixture changes the process's working directory, which is why the tests can
 * use bare file names. Sound input is followed by damaged input, and last by a repeatable run of
 * random mutations.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <algorithm>
#include <string>
#include <vector>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"
#include "cleaner/tests/reader_exercise.h"
#include "surface_io.h"

using namespace cln_test;

namespace {

// Each test reads and writes in a fresh temporary directory.
class Readers : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    // mkdtemp writes the generated name over the six X's, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/cln_readers_XXXXXX";
    dir_ = ::mkdtemp(name);
    std::filesystem::current_path(dir_);
  }
  // Leaves the directory before deleting it; otherwise the process would stand in a removed
  // directory and the next SetUp could not read its current path.
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path old_, dir_;
};

// Appends four bytes, most significant first when `big`. For 320 (0x140) that is 00 01... order 00
// 00 01 40, and 40 01 00 00 otherwise; the cast keeps the low eight bits of each shift.
void put32(std::string &out, std::uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (big ? 24 - 8 * i : 8 * i)));
}

void put_float(std::string &out, float f, bool big) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put32(out, bits, big);
}

// A binary STL of the surface; `count` replaces the stored count when >= 0.
std::string binary_stl(const qv_surfaces::Surface &s, const std::string &header, bool big, long long count = -1,
                       int attribute = 0) {
  std::string out = header;
  // Pads a short header with spaces and cuts a long one, so the count always starts at byte 80.
  out.resize(80, ' ');
  // Any negative count means the true number of triangles; 0 is a real override.
  put32(out, static_cast<std::uint32_t>(count >= 0 ? count : static_cast<long long>(s.triangles.size())), big);
  for (const auto &t : s.triangles) {
    // The normal is written as zeros. With it a facet takes 12 + 36 + 2 = 50 bytes, so 320
    // triangles make a file of 84 + 16000 bytes.
    for (int k = 0; k < 3; ++k) put_float(out, 0, big);
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) put_float(out, static_cast<float>(s.xyz[static_cast<std::size_t>(t[k])][j]), big);
    // The two attribute bytes follow the file's byte order too: 3 becomes 03 00, or 00 03 when
    // `big`.
    out.push_back(static_cast<char>(big ? attribute >> 8 : attribute));
    out.push_back(static_cast<char>(big ? attribute : attribute >> 8));
  }
  return out;
}

// `shift` moves the solid along x only. Coordinates are printed with six decimals, and a corner
// shared by several facets prints as the same text each time.
std::string ascii_solid(const qv_surfaces::Surface &s, const std::string &name, double shift = 0) {
  std::string out = "solid " + name + "\n";
  for (const auto &t : s.triangles) {
    out += "  facet normal 0 0 0\n    outer loop\n";
    for (int k = 0; k < 3; ++k) {
      const auto &p = s.xyz[static_cast<std::size_t>(t[k])];
      out += "      vertex " + std::to_string(p[0] + shift) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    }
    out += "    endloop\n  endfacet\n";
  }
  return out + "endsolid " + name + "\n";
}

void write(const std::string &path, const std::string &bytes) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a reader opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The mesh's real triangles as a surface, for the independent checker.
qv_surfaces::Surface as_surface(Stl_Maillage &mesh) {
  qv_surfaces::Surface s;
  // Points are told apart by address, not by position. Two coincident points that the reader
  // failed to merge stay separate here and show up as open edges in the topology check. The linear
  // search is quadratic overall, which suits meshes of a few hundred points.
  std::vector<Stl_Point *> seen;
  const auto index = [&](Stl_Point *p) {
    for (std::size_t i = 0; i < seen.size(); ++i)
      if (seen[i] == p) return static_cast<int>(i);
    seen.push_back(p);
    s.xyz.push_back({p->x, p->y, p->z});
    return static_cast<int>(seen.size() - 1);
  };
  for (Stl_Triangle *t : real_triangles(mesh)) s.triangles.push_back({index(t->vertex[0]), index(t->vertex[1]), index(t->vertex[2])});
  return s;
}

std::vector<int> domains(Stl_Maillage &mesh) {
  std::vector<int> d;
  for (Stl_Triangle *t : real_triangles(mesh)) d.push_back(t->domain());
  return d;
}

TEST_F(Readers, BinaryStlInEitherByteOrderGivesTheClosedSphere) {
  const auto sphere = qv_surfaces::icosphere(2);  // 320 triangles, 162 points
  struct binary_case {
    const char *name;
    bool big;
    long long count;
    const char *header;
  };
  // "Native" means least significant byte first, so the names hold on a little-endian host. The
  // third case stores 321 for 320 facets, and the last starts like a text file.
  const binary_case cases[] = {
      {"native", false, -1, "made by a test"},
      {"byte-swapped", true, -1, "made by a test"},
      {"count off by one, native order kept", false, 321, "made by a test"},
      {"header opening with solid", false, -1, "solid but binary"},
  };
  for (const binary_case &k : cases) {
    SCOPED_TRACE(k.name);
    write("sphere.stl", binary_stl(sphere, k.header, k.big, k.count));
    Stl_Maillage mesh;
    ASSERT_EQ(mesh.readStl("sphere.stl", 1e-6), 320);
    EXPECT_EQ(mesh.triangleCount, 320);
    EXPECT_EQ(mesh.pointCount, 162);
    // Expected after the byte-swapped file as well: the flag must not stay set once reading is
    // done.
    EXPECT_EQ(mesh.swapBytes, 0);
    EXPECT_EQ(mesh.inputFlag, 1);
    EXPECT_DOUBLE_EQ(mesh.tolerance, 0.5);
    for (Stl_Triangle *t : real_triangles(mesh)) EXPECT_EQ(t->flags, 128 + kTriInput);
    EXPECT_SOUND(mesh);
    const auto topo = qv_surfaces::surface_topology(as_surface(mesh));
    EXPECT_TRUE(topo.closed());
    // A unit ball has a volume of about 4.19 and the faceted sphere slightly less, so 4.0 leaves
    // room for the facets.
    EXPECT_GT(topo.volume, 4.0);
  }
}

TEST_F(Readers, HeaderParametersSetToleranceAndDomains) {
  auto box = qv_surfaces::icosphere(1);
  for (auto &p : box.xyz) p[0] *= 250;  // 500 long
  write("p.stl", binary_stl(box, "STL_FILE erCorde 2000 k_algo 9", false, -1, 3));
  Stl_Maillage mesh;
  ASSERT_EQ(mesh.readStl("p.stl", 1e-6), 80);
  EXPECT_EQ(mesh.stlParamsFlag, 1);
  // 5 is a hundredth of the 500 length, far below the 2000 in the header; the 0.25 of the second
  // file comes through unchanged.
  EXPECT_NEAR(mesh.tolerance, 5, 1e-4);
  EXPECT_EQ(mesh.inputFlag, 1);
  for (int d : domains(mesh)) EXPECT_EQ(d, 3);
  write("q.stl", binary_stl(box, "STL_FILE erCorde 0.25 k_algo 7", false));
  Stl_Maillage other;
  ASSERT_EQ(other.readStl("q.stl", 1e-6), 80);
  EXPECT_DOUBLE_EQ(other.tolerance, 0.25);
  EXPECT_EQ(other.inputFlag, 0);
  for (Stl_Triangle *t : real_triangles(other)) EXPECT_EQ(t->flags & kTriInput, 0);
}

TEST_F(Readers, AsciiSolidsGiveDomainsInFileOrder) {
  const auto sphere = qv_surfaces::icosphere(1);
  // The shift of 3 leaves a gap of 1 between the unit spheres, so no points merge across them: 2 x
  // 42 = 84.
  write("two.stl", ascii_solid(sphere, "first") + ascii_solid(sphere, "second", 3));
  Stl_Maillage mesh;
  ASSERT_EQ(mesh.readStl("two.stl", 1e-5), 160);  // tried as text first
  EXPECT_EQ(mesh.pointCount, 84);
  const auto d = domains(mesh);
  EXPECT_EQ(std::count(d.begin(), d.end(), 1), 80);
  EXPECT_EQ(std::count(d.begin(), d.end(), 2), 80);
  EXPECT_SOUND(mesh);
  EXPECT_TRUE(qv_surfaces::surface_topology(as_surface(mesh)).closed());
  // Without an "endfacet" of its own the last facet takes domain 1; a facet
  // line 10,000 characters long is read whole.
  std::string text = ascii_solid(sphere, "cut");
  // Cuts at the last "endfacet", which takes the "endsolid" line away with it but leaves the three
  // vertices of the last facet.
  text = text.substr(0, text.rfind("endfacet"));
  const std::string padded = "solid long\nfacet normal 0 0 0" + std::string(10000, ' ') + "\nouter loop\n";
  // The 11 skips "outer loop" and its newline, since `padded` already supplies them; all 80 facets
  // remain.
  write("long.stl", padded + text.substr(text.find("outer loop") + 11));
  Stl_Maillage cut;
  EXPECT_EQ(cut.readStlAscii("long.stl", 1e-5), 80);
  for (int v : domains(cut)) EXPECT_EQ(v, 1);
  // No facet in the first ten lines: nothing read.
  write("late.stl", "solid x\n" + std::string(12, '\n') + ascii_solid(sphere, "y"));
  Stl_Maillage late;
  EXPECT_EQ(late.readStlAscii("late.stl", 1e-5), 0);
}

TEST_F(Readers, DamagedFilesReadWithoutCrashOrLargeAllocation) {
  struct bad_case {
    const char *name;
    std::string bytes;
    int triangles;
  };
  std::string huge = std::string(80, 'h');
  put32(huge, 0xFFFFFFFFu, false);
  // Leaves 116 bytes after the count, room for only two whole facets.
  huge.resize(200, '\0');
  std::string nan = binary_stl(qv_surfaces::icosphere(0), "nan", false);
  const float bad = std::numeric_limits<float>::quiet_NaN();
  // Offset 84 passes the header and count, and 12 the normal. Each facet stores its own copy of
  // its corners, so only this one is lost: 20 - 1 = 19.
  std::memcpy(&nan[84 + 12], &bad, 4);  // first vertex of the first facet
  const bad_case cases[] = {
      {"40 bytes", std::string(40, 'x'), 0},
      {"count 2^32 - 1 on 200 bytes", huge, 0},
      {"a coordinate not a number", nan, 19},
      {"empty", "", 0},
  };
  for (const bad_case &k : cases) {
    SCOPED_TRACE(k.name);
    write("bad.stl", k.bytes);
    Stl_Maillage mesh;
    EXPECT_EQ(mesh.readStl("bad.stl", 1e-6), k.triangles);
    EXPECT_SOUND(mesh);
  }
  Stl_Maillage mesh;
  EXPECT_EQ(mesh.readStl("missing.stl", 1e-6), 0);
  EXPECT_EQ(mesh.readStlAscii("missing.stl", 1e-6), 0);
  // The deck reader reports failure as -1 and success as 0, unlike the STL readers, which return a
  // triangle count.
  EXPECT_EQ(mesh.readNodeShellDeck("missing.k"), -1);
}

TEST_F(Readers, CardDeckKeepsShellsNamingKnownNodes) {
  // The eight corners of a unit cube; the shells of two faces, one naming node 9.
  std::string deck;
  // The bits of i give x, y and z, so i = 2 is (0, 1, 0). The labels run from 100 while the shells
  // below use 1 to 8, so a lookup by label would find no node.
  for (int i = 0; i < 8; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "NODE  / %7d%16.6f%16.6f%16.6f%8d\n", 100 + i, double(i & 1), double(i >> 1 & 1),
                  double(i >> 2), 0);
    deck += line;
  }
  const int shells[][3] = {{1, 3, 4}, {1, 4, 2}, {5, 6, 9}, {5, 6, 8}, {5, 8, 7}};
  int element = 1;
  for (const auto &s : shells) {
    char line[128];
    std::snprintf(line, sizeof line, "SHELL / %7d%8d%8d%8d%8d%8d%8d%8.3f\n", element++, 4, s[0], s[1], s[2], 0, 0, 1.0);
    deck += line;
  }
  // This shell names known nodes, so it would be kept as a fifth triangle if reading went on past
  // "*END".
  deck += "*END\nSHELL /       9       4       1       2       3\n";
  write("cube.k", deck);
  Stl_Maillage mesh;
  EXPECT_EQ(mesh.readNodeShellDeck("cube.k"), 0);
  EXPECT_EQ(mesh.pointCount, 8);
  const auto tris = real_triangles(mesh);
  ASSERT_EQ(tris.size(), 4u);  // the shell naming node 9 dropped, reading ended at "*END"
  for (Stl_Triangle *t : tris) EXPECT_EQ(t->domain(), 4);
  EXPECT_EQ(tris[0]->vertex[1]->y, 1.0f);  // node 3 by reading position: (0, 1, 0)
  EXPECT_SOUND(mesh);
}

// A short fuzzing run: seeds of each format, then seeded mutations of them.
TEST_F(Readers, MutatedFilesLeaveSoundMeshes) {
  const auto sphere = qv_surfaces::icosphere(0);
  std::vector<std::string> seeds = {binary_stl(sphere, "seed", false), binary_stl(sphere, "STL_FILE erCorde 1e4", true),
                                    ascii_solid(sphere, "a") + ascii_solid(sphere, "b", 2),
                                    "NODE  /       1     0.0     0.0     0.0\nNODE  /       2     1.0     0.0     0.0\n"
                                    "NODE  /       3     0.0     1.0     0.0\nSHELL /       1       2       1       2       3\n"};
  // The untouched seeds must pass first, so that a later failure can be put down to a mutation.
  for (const std::string &s : seeds)
    ASSERT_TRUE(exercise_readers("seed.bin", reinterpret_cast<const std::uint8_t *>(s.data()), s.size()));
  // A xorshift generator: the state must not be zero, which would map to itself for ever. The
  // fixed start repeats the same inputs every time, so the printed run number is enough to find a
  // failing one.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int run = 0; run < 400; ++run) {
    std::string input = seeds[static_cast<std::size_t>(run) % seeds.size()];
    const int edits = 1 + static_cast<int>(next() % 6);
    // A truncation at position 0 empties the input, and the next `% input.size()` would then
    // divide by zero.
    for (int e = 0; e < edits && !input.empty(); ++e) {
      const std::size_t at = static_cast<std::size_t>(next() % input.size());
      switch (next() % 4) {
        case 0: input[at] = static_cast<char>(next()); break;
        // The literal has 17 characters, so the modulus leaves out its terminating zero. These
        // characters turn numbers into other numbers or malformed ones and split lines, which
        // random bytes seldom do.
        case 1: input[at] = "0123456789.-eE \nx"[next() % 17]; break;
        case 2: input.resize(at); break;
        default: input.insert(at, 1, static_cast<char>(next())); break;
      }
    }
    ASSERT_TRUE(exercise_readers("mutated.bin", reinterpret_cast<const std::uint8_t *>(input.data()), input.size()))
        << run;
  }
}

}  // namespace
