// The standalone mode's ".mesh" writers, their output read back by the
// core's reader, and the standalone run from a settings file to its output.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "testing/surface_io.h"

namespace {

using pdk_test::Tool;

std::string slurp(const std::string &name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string &name, const std::string &text) {
  std::ofstream out(name);
  out << text;
}

// The lines after `keyword` (its count line first), `n` of them.
std::vector<std::string> section(const std::string &text, const std::string &keyword, int n) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line == keyword) {
      for (int i = 0; i < n && std::getline(in, line); ++i) lines.push_back(line);
      break;
    }
  return lines;
}

// Two triangles of a unit square, tagged 7 and 8, numbered for output.
void square(Tool *tool) {
  tool->build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}}, {7, 8});
  for (int i = 1; i <= 4; ++i) tool->mesh.vx[i].ref = 10 + i;
  std::snprintf(tool->work.mesh, sizeof tool->work.mesh, "sq");
  pdk_number_output(&tool->mesh, &tool->work);
}

TEST(PdkWriteMesh, NamesFollowTheSettings) {
  struct Case {
    int smooth;
    bool p2;
    const char *name;
  } cases[] = {{0, false, "dir/sq_h100.mesh"}, {1, false, "dir/sq_s.mesh"}, {1, true, "dir/sq_h100_p2.mesh"}};
  for (const Case &c : cases) {
    pondrake_work w{};
    pdk_set_defaults(&w);
    pondrake_mesh m{};
    pdk_prepare(&m, &w);
    pdk_free(&m);
    std::snprintf(w.prefix, sizeof w.prefix, "dir/");
    std::snprintf(w.mesh, sizeof w.mesh, "sq");
    w.smooth = c.smooth;
    ASSERT_TRUE(pdk_output_name(&w, ".mesh", c.p2));
    EXPECT_STREQ(w.path, c.name);
  }
  pondrake_work w{};
  pdk_set_defaults(&w);
  std::string long_prefix(kPdkText - 5, 'p');
  std::snprintf(w.prefix, sizeof w.prefix, "%s", long_prefix.c_str());
  std::snprintf(w.mesh, sizeof w.mesh, "sq");
  EXPECT_FALSE(pdk_output_name(&w, ".mesh", false));
  EXPECT_EQ(w.status, 3);
}

// The written file holds every section in order and reads back with the
// core's reader: the same counts, vertex and triangle tags, and the
// square's four sides and its diagonal (a change of tag) as edges.
TEST(PdkWriteMesh, TheOutputReadsBackWithItsTags) {
  Tool tool;
  square(&tool);
  pdk_write_mesh(&tool.mesh, &tool.work);
  ASSERT_EQ(tool.work.status, 0) << tool.work.msg;
  const std::string text = slurp("sq_h100.mesh");
  for (const char *k : {"BoundingBox", "Vertices", "Triangles", "Edges", "AverageNormals", "Normals",
                        "NormalAtTriangleVertices", "MeshStatus", "End"})
    EXPECT_NE(text.find(std::string("\n") + k + "\n"), std::string::npos) << k;
  EXPECT_EQ(text.find("VerticesTags"), std::string::npos) << "only above ondrel 1";
  EXPECT_EQ(section(text, "MeshStatus", 1), std::vector<std::string>{"0"});
  EXPECT_EQ(section(text, "AverageNormals", 2)[1].substr(0, 23), "0.00000000000000000e+00");

  quorvane_context_t *c = quorvane_context_new();
  quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c, "sq_h100.mesh");
  ASSERT_NE(m, nullptr);
  int nv = 0, nt = 0, ne = 0;
  quorvane_mesh_get_vertex_count(m, &nv);
  quorvane_mesh_get_triangle_count(m, &nt);
  quorvane_mesh_get_edge_count(m, &ne);
  EXPECT_EQ(nv, 4);
  EXPECT_EQ(nt, 2);
  EXPECT_EQ(ne, 5);
  int tag = 0, v[3] = {};
  quorvane_mesh_get_vertex_tag(m, 3, &tag);
  EXPECT_EQ(tag, 13);
  quorvane_mesh_get_triangle_tag(m, 2, &tag);
  EXPECT_EQ(tag, 8);
  quorvane_mesh_get_triangle_vertices(m, 2, v);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 3);
  EXPECT_EQ(v[2], 4);
  quorvane_context_delete(c);
}

// A run that ended in error still writes its mesh, and says so; an output
// that cannot be created is status 3.
TEST(PdkWriteMesh, StatusAndFileErrors) {
  {
    Tool tool;
    square(&tool);
    tool.work.status = 4;
    pdk_write_mesh(&tool.mesh, &tool.work);
    EXPECT_EQ(section(slurp("sq_h100.mesh"), "MeshStatus", 2), (std::vector<std::string>{"1", "1 4"}));
  }
  Tool tool;
  square(&tool);
  std::snprintf(tool.work.prefix, sizeof tool.work.prefix, "no/such/dir/");
  pdk_write_mesh(&tool.mesh, &tool.work);
  EXPECT_EQ(tool.work.status, 3);
  EXPECT_STREQ(tool.work.msg, "   error --> file no/such/dir/sq_h100.mesh not found\n");
}

// Above ondrel 1 the tags follow: vertex tags as stored (of used vertices),
// kept edge tags renumbered.
TEST(PdkWriteMesh, TagsAboveOndrelOne) {
  Tool tool;
  tool.work.ondrel = 2;
  square(&tool);
  pdk_vertex_tag vt[3] = {{}, {2, 21, 0}, {4, 22, 0}};
  pdk_edge_tag et[3] = {{}, {1, 2, 31, 1, 0}, {3, 4, 32, 0, 0}};
  tool.mesh.tg = pdk_tags{2, 2, vt, et};
  pdk_write_mesh(&tool.mesh, &tool.work);
  tool.mesh.tg = pdk_tags{};
  const std::string text = slurp("sq_h100.mesh");
  EXPECT_EQ(section(text, "VerticesTags", 3), (std::vector<std::string>{"2", "2 21", "4 22"}));
  EXPECT_EQ(section(text, "EdgesTags", 2), (std::vector<std::string>{"1", "1 2 31"}));
}

// In the planar mode the splines of the ".g" file become edges over the
// geometry points the input carries after its used vertices; a missing
// ".g" is a warning only, a hostile one status 4.
TEST(PdkWriteMesh, PlanarModeWritesTheSplinesOfTheGeometryFile) {
  // 100 used vertices (a grid of 10 x 10 points) and 7 geometry points
  // after them that no simplex uses.
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 3>> tri;
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) xyz.push_back({double(i), double(j), 0});
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < 9; ++i) {
      const int a = j * 10 + i + 1;
      tri.push_back({a, a + 1, a + 11});
      tri.push_back({a, a + 11, a + 10});
    }
  for (int g = 0; g < 7; ++g) xyz.push_back({20.0 + g, 0, 0});
  struct Case {
    const char *name;
    const char *g;  // null: no file
    int status;
  } cases[] = {
      {"spline", "7 0 0 0 1 0\n0 0 1 0 2 0 3 0 4 0 5 0 6 0\n4 0 3 4 7 12\n", 0},
      {"no file", nullptr, 0},
      {"a huge count", "7 0 0 0 2147483647 0\n", 4},
      {"a negative count", "-1 0 0 0 1 0\n", 4},
      {"an inner point out of range", "7 0 0 0 1 0\n0 0 1 0 2 0 3 0 4 0 5 0 6 0\n4 0 3 9 7 12\n", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("geo.g");
    if (c.g) put("geo.g", c.g);
    Tool tool;
    tool.build(xyz, tri);
    tool.work.interpol = 1;
    std::snprintf(tool.work.mesh, sizeof tool.work.mesh, "plane");
    std::snprintf(tool.work.meshg, sizeof tool.work.meshg, "geo");
    pdk_number_output(&tool.mesh, &tool.work);
    ASSERT_EQ(tool.mesh.nv_out, 100);
    ASSERT_EQ(tool.mesh.first_unused, 101);
    pdk_write_mesh(&tool.mesh, &tool.work);
    EXPECT_EQ(tool.work.status, c.status);
    const std::string text = slurp("plane_h100.mesh");
    if (c.status != 0) {
      EXPECT_TRUE(text.empty());
      continue;
    }
    EXPECT_EQ(text.find("BoundingBox"), std::string::npos);
    EXPECT_EQ(text.find("AverageNormals"), std::string::npos);
    EXPECT_NE(text.find("\nAdjacencies\n162\n"), std::string::npos);
    const std::vector<std::string> edges = section(text, "Edges", 40);
    ASSERT_FALSE(edges.empty());
    const int mesh_edges = 36;  // the grid's sides
    if (c.g) {
      EXPECT_EQ(section(text, "Vertices", 1)[0], "107");
      EXPECT_EQ(edges[0], std::to_string(mesh_edges + 2));
      EXPECT_EQ(edges[mesh_edges + 1], "103 104 12");
      EXPECT_EQ(edges[mesh_edges + 2], "104 107 12");
    } else {
      EXPECT_EQ(section(text, "Vertices", 1)[0], "100");
      EXPECT_EQ(edges[0], std::to_string(mesh_edges));
      EXPECT_NE(tool.text().find("   warning : file geo.g not found\n"), std::string::npos) << tool.text();
    }
  }
}

// The P2 file: four triangles through the mid-side vertices per triangle.
TEST(PdkWriteMesh, P2FileHasFourTrianglesPerTriangle) {
  Tool tool;
  // The square with its five mid-side vertices after its corners.
  tool.build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0, 0}, {1, 0.5, 0}, {0.5, 0.5, 0}, {0.5, 1, 0},
              {0, 0.5, 0}},
             {{1, 2, 3}, {1, 3, 4}, {5, 6, 7}, {7, 8, 9}}, {7, 8, 0, 0});
  // Mid-side vertices are used: the last two simplices only stand for that.
  tool.mesh.sx[1].mid[0] = 6, tool.mesh.sx[1].mid[1] = 7, tool.mesh.sx[1].mid[2] = 5;
  tool.mesh.sx[2].mid[0] = 8, tool.mesh.sx[2].mid[1] = 9, tool.mesh.sx[2].mid[2] = 7;
  tool.mesh.sx[3].state = tool.mesh.sx[4].state = 0;
  std::snprintf(tool.work.mesh, sizeof tool.work.mesh, "sq");
  pdk_number_output(&tool.mesh, &tool.work);
  pdk_write_mesh_p2(&tool.mesh, &tool.work);
  ASSERT_EQ(tool.work.status, 0);
  const std::string text = slurp("sq_h100_p2.mesh");
  EXPECT_EQ(section(text, "Vertices", 1)[0], "9");
  const std::vector<std::string> t = section(text, "Triangles", 9);
  EXPECT_EQ(t, (std::vector<std::string>{"8", "1 5 7 7", "5 2 6 7", "6 3 7 7", "6 7 5 7", "1 7 9 8", "7 3 8 8",
                                         "8 4 9 8", "8 9 7 8"}));
}

// The final quality figures and the per-vertex file: one equilateral
// triangle reads 1, 1, 0 and its type per vertex (a type 252 as -4); two
// triangles give a shared vertex the lower shape quality; run by the
// surface mesher only the figures.
TEST(PdkWriteQuality, FiguresAndTheVertexFile) {
  {
    Tool tool;
    tool.build({{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}}, {{1, 2, 3}});
    tool.mesh.vx[2].type = 252;
    tool.work.file_mode = 1;
    std::snprintf(tool.work.mesh, sizeof tool.work.mesh, "tri");
    pdk_write_quality(&tool.mesh, &tool.work);
    ASSERT_EQ(tool.work.status, 0) << tool.work.msg;
    EXPECT_NEAR(tool.mesh.q_shape_min, 1, 1e-12);
    EXPECT_NEAR(tool.mesh.q_shape_avg, 1, 1e-12);
    EXPECT_EQ(tool.mesh.q_gap_min, 1);
    EXPECT_EQ(tool.mesh.q_hd_max, 0);
    std::istringstream in(slurp("tri_h100.qual.BB"));
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "3 4 1 1 1 1 3 2");
    for (int i = 1; i <= 3; ++i) {
      double shape = 0, gap = 0, hd = -1;
      int type = 0;
      in >> shape >> gap >> hd >> type;
      EXPECT_NEAR(shape, 1, 1e-12) << i;
      EXPECT_EQ(gap, 1) << i;
      EXPECT_EQ(hd, 0) << i;
      EXPECT_EQ(type, i == 2 ? -4 : tool.mesh.vx[i].type) << i;
    }
  }
  Tool tool;
  tool.build({{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}, {0.5, -0.2, 0}}, {{1, 2, 3}, {2, 1, 4}});
  tool.mesh.sx[2].dev = 0.01;
  std::remove("tri_h100.qual.BB");
  pdk_write_quality(&tool.mesh, &tool.work);
  const double flat = 3.464101615137755 * tool.mesh.sx[2].area;
  EXPECT_LT(flat, 0.9);
  EXPECT_NEAR(tool.mesh.q_shape_min, flat, 1e-12);
  EXPECT_NEAR(tool.mesh.q_shape_avg, (1 + flat) / 2, 1e-12);
  EXPECT_NEAR(tool.mesh.q_hd_max, 0.5, 1e-12);
  EXPECT_NEAR(tool.mesh.q_hd_avg, 0.25, 1e-12);
  EXPECT_TRUE(slurp("tri_h100.qual.BB").empty()) << "no file when run by the surface mesher";
}

// The standalone run: the settings file, the ".mesh" read, the decimation
// and "<mesh>_h100.mesh" under the prefix, readable by the core, closed and
// lighter, every vertex within the comparison's tolerance; with smooth 1 the smoothed mesh "<mesh>_s.mesh", as many
// vertices, closed.
TEST(PdkStandalone, AnIcosphereFileDecimatesOrSmoothsToItsOutput) {
  const qv_surfaces::Surface in = qv_surfaces::icosphere(4);
  ASSERT_EQ(0, std::system("mkdir -p run"));
  ASSERT_TRUE(qv_surfaces::write_surface_mesh(in, "run/sphere.mesh"));
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth);
    put("run/pondrake.env",
        std::string("verb 0\nmesh sphere\nhmax 50\ncompare 1\n") + (smooth ? "smooth 1\nSMV 5\n" : ""));
    pondrake_mesh mesh{};
    pondrake_work work{};
    pdk_set_defaults(&work);
    std::snprintf(work.prefix, sizeof work.prefix, "run/");
    work.log = nullptr;
    pdk_read_env(&work);
    ASSERT_EQ(work.status, 0) << work.msg;
    EXPECT_STREQ(work.mesh, "sphere");
    work.file_mode = 1;
    pondrake_s(&mesh, &work, nullptr);
    pdk_free_settings(&work);
    ASSERT_EQ(work.status, 0) << work.msg;
    EXPECT_EQ(mesh.vx, nullptr) << "released by the run";
    qv_surfaces::Surface out;
    quorvane_context_t *c = quorvane_context_new();
    quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c, smooth ? "run/sphere_s.mesh" : "run/sphere_h100.mesh");
    ASSERT_NE(m, nullptr);
    int nv = 0, nt = 0;
    quorvane_mesh_get_vertex_count(m, &nv);
    quorvane_mesh_get_triangle_count(m, &nt);
    out.xyz.resize(static_cast<std::size_t>(nv));
    for (int i = 1; i <= nv; ++i)
      quorvane_mesh_get_vertex_coordinates(m, i, out.xyz[static_cast<std::size_t>(i - 1)].data());
    for (int t = 1; t <= nt; ++t) {
      std::array<int, 3> v{};
      quorvane_mesh_get_triangle_vertices(m, t, v.data());
      out.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
    }
    quorvane_context_delete(c);
    const qv_surfaces::SurfaceTopology to = qv_surfaces::surface_topology(out);
    EXPECT_TRUE(to.closed());
    EXPECT_GT(to.volume, 0);
    if (smooth)
      EXPECT_EQ(out.xyz.size(), in.xyz.size());
    else
      EXPECT_LT(out.xyz.size(), in.xyz.size());
    EXPECT_GT(out.triangles.size(), 20u);
    // The comparison's distances, one per result vertex.
    std::ifstream bb(smooth ? "run/sphere_s.BB" : "run/sphere_h100.BB");
    std::string header;
    std::getline(bb, header);
    EXPECT_EQ(header, "3 1 1 " + std::to_string(nv) + " 2");
    int values = 0;
    for (double d; bb >> d; ++values) {
      if (!smooth) {
        EXPECT_LE(d, 0.1 + 1e-6);  // T = 50 NDEV HDF percent of the diagonal
      }
    }
    EXPECT_EQ(values, nv);
  }
}

}  // namespace
