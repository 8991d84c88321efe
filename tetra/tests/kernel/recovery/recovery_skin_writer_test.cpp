// The face unmarking at the end of the face partition and its broken-skin
// debug files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/ecrbdf.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using qv::tetra::kint;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing debug file fails the
// comparison.
std::string slurp(const fs::path &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct SkinWriter : tetra_test::SessionTest {
  tetra_kit::HashTables input{20};
  // Each fent row starts with a face's smallest vertex, its largest and the sum of all three. The
  // middle one is what remains: 19 - 4 - 9 = 6. A negative first number marks the face, zero drops
  // it. fhead stays all zero, so the expected output cannot depend on its chains.
  std::vector<kint> fent, fhead = std::vector<kint>(40, 0);
  std::vector<double> xyz;
  std::vector<kint> map, list;
  kint nf = 0, np = 12;
  void SetUp() override {
    SessionTest::SetUp();
    kw::IMPRE(k) = 0;
    input.add_face(4, 9, 6);
    // Four entries: (4, 9, 6) an input face, marked; one dropped; two new.
    fent = {-4, 9, 19, 0, 0, 10, 21, 0, 10, 12, 33, 0, 5, 7, 18, 0};
    nf = 4;
    // x equals the vertex number, so a point written out of order is noticed when the file is read
    // back.
    for (kint v = 1; v <= np; ++v) xyz.insert(xyz.end(), {double(v), 0.5, -1.0});
    map.assign(static_cast<std::size_t>(np), 0);
    list.assign(static_cast<std::size_t>(np), 0);
  }
  void write() {
    qv::tetra::ecrbdf(k, map.data(), list.data(), input.fent.data(), input.fhead.data(), 7, fent.data(),
                      fhead.data(), static_cast<kint>(input.fhead.size()), nf, xyz.data(), np);
  }
};

TEST_F(SkinWriter, UnmarksSilentlyWithoutTracing) {
  // Debug mode and a usable directory are not enough: at IMPRE 0 neither file is written.
  session->debug = 1;
  ASSERT_EQ(quorvane_tetra_set_debug_directory(session, "dbg"), 0);
  fs::create_directory("dbg");
  write();
  EXPECT_EQ(fent[0], 4);
  EXPECT_EQ(fent[4], 0);  // a dropped face stays dropped
  EXPECT_EQ(out, "");
  EXPECT_TRUE(fs::is_empty("dbg"));
  EXPECT_FALSE(fs::exists("kcfa.faces"));
  EXPECT_FALSE(kw::LERROR(k));
}

TEST_F(SkinWriter, DebugFilesOnlyInTheDebugDirectory) {
  kw::IMPRE(k) = -1;
  // Tracing outside debug mode: the trace, no file anywhere.
  write();
  EXPECT_EQ(fent[0], 4);
  EXPECT_NE(out.find(" ECRITURE DU .points .faces ASSOCIES"), std::string::npos);
  EXPECT_FALSE(fs::exists("kcfa.faces"));
  EXPECT_FALSE(fs::exists("kcfa.points"));

  // The first write cleared the mark, so it is set again to test the unmarking with files on.
  fent[0] = -4;
  session->debug = 1;
  ASSERT_EQ(quorvane_tetra_set_debug_directory(session, "dbg"), 0);
  fs::create_directory("dbg");
  write();
  EXPECT_FALSE(kw::LERROR(k));
  EXPECT_EQ(fent[0], 4);
  EXPECT_FALSE(fs::exists("kcfa.faces"));
  EXPECT_FALSE(fs::exists("kcfa.points"));
  const std::string faces = slurp("dbg/kcfa.faces");
  // Vertices are printed smallest, largest, middle: the row 10, 12, 33 gives 11 last. The leading
  // count is 3 because the dropped row is left out.
  EXPECT_EQ(faces, " " + tetra_test::i20(3) + "\n" +
                       " 3         4          9          6    1    0    0    0 \n"
                       " 3        10         12         11    0    4    4    4 \n"
                       " 3         5          7          6    0    4    4    4 \n");
  // A created face whose sum no input face has is traced, and the counter
  // shows it from there on.
  EXPECT_NE(out.find(" %% ECRBDF BIZARRE FACE"), std::string::npos);
  std::istringstream points(slurp("dbg/kcfa.points"));
  kint n = 0;
  points >> n;
  EXPECT_EQ(n, np);
  double x, y, z;
  // Each read overwrites the counter, so the check after the loop sees the last point's value.
  kint counter = -1;
  for (kint v = 1; v <= np; ++v) {
    ASSERT_TRUE(points >> x >> y >> z >> counter);
    EXPECT_EQ(x, double(v));
    EXPECT_EQ(y, 0.5);
    EXPECT_EQ(z, -1.0);
  }
  EXPECT_EQ(counter, 4);
  EXPECT_NE(out.find(" FIN ECRITURE DE LA PEAU CASSEE"), std::string::npos);
}

TEST_F(SkinWriter, UnwritableDebugDirectory) {
  kw::IMPRE(k) = -1;
  session->debug = 1;
  // Unlike in the other tests, the directory is never created, so opening a file in it fails.
  ASSERT_EQ(quorvane_tetra_set_debug_directory(session, "no/such/dir"), 0);
  const auto before = fent;
  write();
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "ECRBDF01");
  // A failed open leaves the table untouched: face 1 keeps its mark, -4.
  EXPECT_EQ(fent, before);
  EXPECT_NE(out.find("ERREUR OPEN f DANS ECRBDF"), std::string::npos);
}

}  // namespace
