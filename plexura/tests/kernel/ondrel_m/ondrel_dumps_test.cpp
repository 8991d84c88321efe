// The debug views of the older path: the patch diagram, the curve meshes,
// the size and stack dumps and the banner.

#include <fstream>
#include <sstream>
#include <string>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

// A file that cannot be opened gives an empty string, so a missing dump shows up as a failed
// comparison in the test.
std::string read_all(const char *name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Dumps : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    // With an empty directory the dumps land in the working directory, where read_all opens them
    // by bare name.
    std::snprintf(w->file_dir, sizeof w->file_dir, "%s", "");
  }
};

TEST_F(Dumps, TheDiagramDrawsEveryEndAtItsOwnSlot) {
  // Three curves from point 1 to point 2.
  make_patches({3});
  // All three curves share both end points and differ only in v = 0.1 * ic. Each still gets its
  // own pair of vertices, 9 + ic and 19 + ic, so curve 2 is the edge 11 21.
  for (int ic = 1; ic <= 3; ++ic) {
    set_points(1, ic, {0, 0.1 * ic, 1, 0.1 * ic}, {});
    table[1].TC[ic].iglope[0] = 1, table[1].TC[ic].iglope[1] = 2;
  }
  ASSERT_TRUE(xo_dir_file_name(w, "diagram.mesh"));
  diagram(w, 1);
  ASSERT_EQ(status(), 0) << text();
  const std::string mesh = read_all("diagram.mesh");
  EXPECT_NE(mesh.find("Vertices\n29\n"), std::string::npos) << mesh;
  EXPECT_NE(mesh.find("Edges\n3\n10 20 1\n11 21 2\n12 22 3\nEnd\n"), std::string::npos) << mesh;
  EXPECT_TRUE(said("diagram: ic 2 ref2d 0 0 iglop 1 2 t 0 0 uv 0 0.2 uv 1 0.2\n")) << text();
  // A file that cannot be opened.
  std::snprintf(w->file_name, sizeof w->file_name, "%s", "no-such-dir/diagram.mesh");
  diagram(w, 1);
  EXPECT_EQ(status(), 3);
}

TEST_F(Dumps, CurveMeshesAndTables) {
  make_patches({1});
  set_points(1, 1, {0, 0, 1, 0, 2, 0, 3, 0}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
  table[1].TC[1].iglope[0] = 7, table[1].TC[1].iglope[1] = 9;
  std::FILE *f = std::fopen("smo.mesh", "w");
  ASSERT_NE(f, nullptr);
  pxr_write_smo_curves(w, f, 1, 3);
  // Closing flushes the buffered text, which must reach the file before read_all opens it again.
  std::fclose(f);
  // Only the two ends carry their iglope, 7 and 9, as reference; inner points get 0.
  EXPECT_EQ(read_all("smo.mesh"),
            "MeshVersionFormatted 2\nDimension\n3\nVertices\n4\n0 0 0 7\n1 0 0 0\n2 0 0 0\n3 0 0 9\n"
            "Edges\n3\n1 2 1\n2 3 1\n3 4 1\nEnd\n");
  const int items[5] = {2, 1, 1, 0, 0};
  ASSERT_TRUE(xo_dir_file_name(w, "table.mesh"));
  pxr_write_curve_table_mesh(w, items, 1);
  EXPECT_NE(read_all("table.mesh").find("Edges\n3\n1 2 5\n"), std::string::npos);
  // The same items with a count of 0 still write the section headers, each with a zero count.
  pxr_write_curve_table_mesh(w, items, 0);
  EXPECT_NE(read_all("table.mesh").find("Vertices\n0\nEdges\n0\n"), std::string::npos);
}

TEST_F(Dumps, TheBannerOpensAndClosesThePath) {
  xos_banner(w, 1);
  xos_banner(w, 2);
  EXPECT_TRUE(said("\n######## ONDREL - SURFACE MESH GENERATION ######## (begin)\n"));
  EXPECT_TRUE(said("######## ONDREL - SURFACE MESH GENERATION ######## (end)\n"));
}

}  // namespace
