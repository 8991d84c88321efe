// The exports of a finished run given by hand, read back as text: the
// parametric grid, the whole mesh with its ridges, one patch's mesh, the
// statistics, the exchange record's file and description.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "plexura/kernel/ondrel_m/ondrel_belgrun.h"
#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

// The numbers after `keyword` up to the next keyword, as text lines.
std::vector<std::string> section(const std::string &text, const std::string &keyword) {
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> rows;
  bool inside = false;
  while (std::getline(in, line)) {
    const bool word = !line.empty() && std::isalpha(static_cast<unsigned char>(line[0]));
    if (word) {
      if (inside) break;
      inside = line == keyword;
      continue;
    }
    if (inside) rows.push_back(line);
  }
  return rows;
}

bool exists(const char *name) {
  std::FILE *f = std::fopen(name, "r");
  if (f) std::fclose(f);
  return f != nullptr;
}

struct Export : ondrel_test::MeshedPatches {
  belgrun b{};

  void TearDown() override {
    pxr_belgrun_free_arrays(&b);
    MeshedPatches::TearDown();
  }
  // Two "p1" patches of ids 1 and 2 on points 1..6 (the second turned
  // over), points 7.. reached by none; parametric boxes [0,1] x [0,2].
  void two_patches(int points) {
    make_patches({1, 1});
    xos_glo_block &g = w->xos_glo;
    g.npoints = points;
    g.nvertices = 2;
    g.vertices_xyz = qv::alloc_array<double>(3 * points);
    g.vertices_refp = qv::alloc_array<std::int32_t>(points + 1);
    for (int k = 1; k <= points; ++k)
      for (int c = 0; c < 3; ++c) g.vertices_xyz[3 * (k - 1) + c] = k <= 6 ? k + 0.25 * c : 1e38;
    g.bbmin[0] = g.bbmin[1] = g.bbmin[2] = 0;
    g.bbmax[0] = 2, g.bbmax[1] = 4, g.bbmax[2] = 6;
    g.TC2D = qv::alloc_array<xos_patch>(3);
    patch(1, {1, 2, 3, 1, 3, 4}, 1);
    patch(2, {1, 2, 5, 2, 6, 5, 3, 5, 6}, -1);
    g.renums = qv::alloc_array<std::int32_t>(3);
    g.renums[1] = 1, g.renums[2] = 2;
    g.nrenums = 2;
    for (int is = 1; is <= 2; ++is) {
      table[is].refs = is;
      table[is].umax = 1, table[is].vmax = 2;
    }
  }
  // 3D curves of the given point counts.
  void curves(const std::vector<int> &counts) {
    xos_glo_block &g = w->xos_glo;
    g.C3D = qv::alloc_array<xos_patch>(1);
    pxr_alloc_curve_table(w, g.C3D, static_cast<int>(counts.size()));
    for (std::size_t i = 0; i < counts.size(); ++i) {
      xos_curve &c = g.C3D->TC[i + 1];
      c.n = counts[i];
      c.xyz = qv::alloc_array<double>(3 * c.n);
      c.iglopc = qv::alloc_array<std::int32_t>(c.n + 1);
      for (int j = 0; j < 3 * c.n; ++j) c.xyz[j] = j;
    }
  }
  void option(const char *name, int refs = 0) {
    std::snprintf(w->xos.export_option, sizeof w->xos.export_option, "%s", name);
    w->xos.refs = refs;
  }
};

TEST_F(Export, GridOfOnePatchAndOfAll) {
  two_patches(6);
  w->xos.gridnu = 2, w->xos.gridnv = 3;
  option("grid2d", 1);
  xos_export(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  const std::string one = xoshare_test::read_text("x-grid2d-1.mesh");
  EXPECT_EQ(section(one, "Vertices").size(), 1u + 12u);
  const auto quads = section(one, "Quadrilaterals");
  ASSERT_EQ(quads.size(), 1u + 6u);
  EXPECT_EQ(quads[0], "6");
  EXPECT_EQ(quads[1], "1 5 6 2 1");
  EXPECT_EQ(section(one, "Vertices")[12], "1 2 2");  // (umax, vmax), its u index 2

  // Every patch in one file: patch 2's vertices start after patch 1's 12.
  option("grid3d", 0);
  xos_export(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  const auto all = section(xoshare_test::read_text("x-grid3d.mesh"), "Quadrilaterals");
  ASSERT_EQ(all.size(), 1u + 12u);
  EXPECT_EQ(all[7], "13 17 18 14 2");

  // No interval in u would divide by zero: refused.
  w->xos.gridnu = 0;
  option("grid2d", 2);
  xos_export(w);
  EXPECT_EQ(w->error.status, 4);
  EXPECT_STREQ(w->error.text, "export_grid: gridnu 0 gridnv 3\n");
}

// Options that write nothing: each with its status and message.
TEST_F(Export, OptionsThatWriteNothing) {
  struct Case {
    const char *option, *format;
    int refs, status;
    const char *message;
    const char *file;
  };
  const Case cases[] = {
      {"nonsense", "mesh", 0, 4, "export: unknown option: nonsense\n", nullptr},
      {"metricmap", "mesh", 0, 4, "export: no metricmap\n", "x-metricmap.bb"},
      {"onesurf2d", "mesh", 9, 0, "export: patch reference not found: refs 9\n", "x-ms2d-9.mesh"},
      {"surf3d", "ucd", 0, 0, "xos_export: export_ucd is not available\n", "x.mesh"},
      {"pointsfaces", "mesh", 0, 0, "xos_export: export_pointsfaces is not available\n", nullptr},
      {"surf3d", "stl", 0, 0, nullptr, "x.mesh"},
  };
  two_patches(6);
  w->xo2d.verb = 10;
  for (const Case &c : cases) {
    recorder.messages.clear();
    w->error = {};
    option(c.option, c.refs);
    std::snprintf(w->xos.export_format, sizeof w->xos.export_format, "%s", c.format);
    xos_export(w);
    EXPECT_EQ(w->error.status, c.status) << c.option;
    if (c.status) {
      EXPECT_STREQ(w->error.text, c.message) << c.option;
    } else if (c.message) {
      EXPECT_TRUE(said(c.message)) << c.option << "\n" << text();
    }
    if (c.file) {
      EXPECT_FALSE(exists(c.file)) << c.option;
    }
    // Every step that does not fail ends with the file name it holds.
    const bool ends = said("\nEXPORTED FILE: " + std::string(w->file_name) + "\n");
    EXPECT_EQ(ends, c.status == 0) << c.option;
  }
  // A name that does not fit is refused before anything is opened.
  w->error = {};
  option("surf3d");
  std::snprintf(w->xos.export_format, sizeof w->xos.export_format, "mesh");
  std::string prefix(250, 'p');
  std::snprintf(w->xos.prefix, sizeof w->xos.prefix, "%s", prefix.c_str());
  std::snprintf(w->file_dir, sizeof w->file_dir, "./");
  xos_export(w);
  EXPECT_EQ(w->error.status, 3);
  EXPECT_EQ(w->file_name[0], '\0');
  // No patch at all: only the message.
  w->error = {};
  w->xos_glo.ns = 0;
  xos_export(w);
  w->xos_glo.ns = 2;
  EXPECT_EQ(w->error.status, 0);
  EXPECT_TRUE(said("xos_export: empty mesh\n"));
}

// The whole mesh with ridges: curves of 5, 2 and 1 points add 8 vertices
// and 5 edges; unconnected points sit at the box centre with tag 0; the
// turned-over patch is written reversed.
TEST_F(Export, WholeMeshWithRidges) {
  two_patches(8);
  curves({5, 2, 1});
  w->xos.export_flag = 1;
  option("surf3d");
  xos_export(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  const std::string text = xoshare_test::read_text("x.mesh");
  const auto vertices = section(text, "Vertices");
  ASSERT_EQ(vertices.size(), 1u + 16u);
  EXPECT_EQ(vertices[0], "16");
  EXPECT_EQ(vertices[7], "1.00000000000000000e+00 2.00000000000000000e+00 3.00000000000000000e+00 0");
  const auto edges = section(text, "Edges");
  ASSERT_EQ(edges.size(), 1u + 5u);
  EXPECT_EQ(edges[1], "9 10 0");
  EXPECT_EQ(edges[5], "14 15 0");  // the third curve's point 16 starts no edge
  const auto triangles = section(text, "Triangles");
  ASSERT_EQ(triangles.size(), 1u + 5u);
  EXPECT_EQ(triangles[1], "1 2 3 0");
  EXPECT_EQ(triangles[3], "5 2 1 0");
  EXPECT_EQ(text.substr(text.size() - 4), "End\n");
}

// Counts and statistics: one unmeshed patch; "q1.0" elements counted by
// their distinct corners.
TEST_F(Export, StatisticsAndQuadrilateralCounts) {
  make_patches({1, 1});
  xos_glo_block &g = w->xos_glo;
  g.npoints = 9;
  g.TC2D = qv::alloc_array<xos_patch>(3);
  patch(1, {5, 5, 7, 9, 5, 6, 7, 8, 5, 5, 7, 7}, 1, "q1.0", 4);
  g.TC2D[2].status = 4;
  w->xo2d.verb = 100;
  option("infos");
  xos_export(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  EXPECT_EQ(g.counts.triangles, 1);
  EXPECT_EQ(g.counts.quadrilaterals, 1);
  EXPECT_EQ(g.counts.element_vertices, 7);
  EXPECT_TRUE(said("\nSURFACE MESH INFOS\n\n"));
  EXPECT_TRUE(said("number of elements         2\n"));
  EXPECT_TRUE(said("number of null patches     0   (ok)\n"));
  EXPECT_TRUE(said("number of unmeshed patches 1   (PLEASE CHECK YOUR MESH SPECIFICATIONS)\n")) << text();
}

// One patch's mesh: the box corners left out, references from CAD
// vertices and interior points, a "p2" patch as its corner triangles.
TEST_F(Export, OnePatchMesh) {
  two_patches(6);
  xos_glo_block &g = w->xos_glo;
  xo_ms &ms = g.TC2D[1].ms2d;
  ms.P = qv::alloc_array<double>(2 * ms.jmax_P);
  g.renump = qv::alloc_array<std::int32_t>(3);
  g.renump[1] = 71, g.renump[2] = 72, g.nrenump = 2;
  g.TC2D[1].nbpoints = 3;
  table[1].np = 1;
  table[1].internes_refp = qv::alloc_array<std::int32_t>(2);
  table[1].internes_refp[1] = 44;
  option("onesurf2d", 1);
  xos_export(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  const std::string one = xoshare_test::read_text("x-ms2d-1.mesh");
  const auto v = section(one, "Vertices");
  ASSERT_EQ(v.size(), 1u + 4u);
  EXPECT_EQ(v[1].substr(v[1].rfind(' ')), " 71");
  EXPECT_EQ(v[3].substr(v[3].rfind(' ')), " 0");
  EXPECT_EQ(v[4].substr(v[4].rfind(' ')), " 44");
  EXPECT_EQ(section(one, "Triangles")[2], "1 3 4 1");

  // A six-node patch: its corners only.
  patch(2, {1, 2, 3, 4, 5, 6}, 1, "p2", 6);
  option("onesurf2d", 2);
  xos_export(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  const auto t = section(xoshare_test::read_text("x-ms2d-2.mesh"), "Triangles");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1], "1 2 3 2");

  // A mesh of the box corners alone has no vertex to write.
  g.TC2D[2].ms2d.jmax_P = 4;
  xos_export(w);
  EXPECT_EQ(section(xoshare_test::read_text("x-ms2d-2.mesh"), "Vertices")[0], "0");
}

// The record as a file and as messages: unconnected points at the box
// centre with reference 0, elements with their shares, the first 50 nodes.
TEST_F(Export, RecordFileAndDescription) {
  two_patches(120);
  w->xos.normals = 0;
  std::snprintf(w->xos.element, sizeof w->xos.element, "p1");
  ondrel_to_belgrun(w, &b);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  w->xo2d.verb = 10;
  std::FILE *f = std::fopen("record.mesh", "w");
  ASSERT_NE(f, nullptr);
  write_belgrun(w, f, &b);
  std::fclose(f);
  const std::string text = xoshare_test::read_text("record.mesh");
  const auto v = section(text, "Vertices");
  ASSERT_EQ(v.size(), 1u + 120u);
  EXPECT_EQ(v[7], "1 2 3 0");
  EXPECT_EQ(section(text, "Triangles").size(), 1u + 5u);
  EXPECT_EQ(section(text, "Quadrilaterals"), std::vector<std::string>{"0"});
  EXPECT_EQ(section(text, "NormalAtTriangleVertices").size(), 1u + 15u);
  EXPECT_EQ(section(text, "MeshStatus"), std::vector<std::string>{"0"});
  EXPECT_TRUE(said("write_belgrun: unconnected vertex 7 (refp 0)\n"));
  EXPECT_TRUE(said("write_belgrun: ...\n"));
  EXPECT_TRUE(said("         5 triangles      = 100% of elements\n")) << this->text();

  recorder.messages.clear();
  pxr_describe_belgrun(w, &b);
  EXPECT_TRUE(said("total 120\n"));
  EXPECT_TRUE(said("50 0 1e+38 1e+38 1e+38\n"));
  EXPECT_FALSE(said("51 0 1e+38 1e+38 1e+38\n"));
  EXPECT_TRUE(said("3 0 6-8 v 5 2 1 n 7 6 5\n")) << this->text();
  EXPECT_TRUE(said("element_patchindices 2 6-14\n"));
  EXPECT_TRUE(said("         0 unmeshed patches (ok)\n"));
}

}  // namespace
