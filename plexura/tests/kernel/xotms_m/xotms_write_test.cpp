// The patch mesher's files: the medial-axis file read back and checked
// against the polygon it came from, the linear split of P2 triangles, and
// the debug dumps (only in debug mode, under the debug directory).

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plexura/tests/kernel/xotms_m/xotms_fixture.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"

namespace xotms_test {
namespace {

using Points = std::vector<std::pair<double, double>>;

// Meshes small polygons without field points, lets the mesher write its files, and reads them back
// to compare them with the polygon they came from. The polygon is loaded in memory, so the arrays
// outlive the driver and further writers can be called on the same mesh. The medial-axis file is
// checked through geometry and through the links between its edges, triangles and circumcentres.
// The remaining tests cover unwritable paths, the split of quadratic triangles and the conditions
// under which debug dumps appear.
struct PatchFiles : PatchMesher {
  // Loads a closed polygon (counter-clockwise) as the boundary in memory.
  void polygon(const Points &points) {
    const int n = static_cast<int>(points.size());
    w->xo2d.memory = 1000, w->xo2d.maxc = 1000, w->xo2d.maxs = 50, w->xo2d.Ng = 16;
    // With insertion and optimisation off, the polygon's own vertices are the only ones in the
    // domain, which the triangle counts below rely on.
    w->xo2d.communication = 2, w->xo2d.insert = 0, w->xo2d.optim = 0;
    xotms_alloc_mesh_arrays(w);
    const std::int32_t counts[4] = {n, n, 0, 0};
    xotms_alloc_boundary_arrays(w, counts);
    xo_seed_random(w, 1);
    xoqms_msh &m = w->msh;
    for (int v = 1; v <= n; ++v) {
      m.vx[v] = {};
      m.vx[v].u = points[v - 1].first, m.vx[v].v = points[v - 1].second, m.vx[v].h = 0.1;
      // The edge v % n + 1 leads from the last point back to the first. The points must lie in the
      // unit box set below.
      m.ee[v] = {v, v % n + 1, 0, 0, 0, 1};
    }
    m.nv = n, m.ne = n, m.nsd = 0;
    m.umin = m.vmin = 0, m.umax = m.vmax = 1;
    m.mem_nsizes = n, m.mem_sizekind = 1;
    std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "p1");
  }
};

// The medial-axis file as read back by a parser of its own.
struct MedialFile {
  std::vector<std::pair<double, double>> vertices;
  // Reference 0 marks the vertices of the polygon and 1 the circumcentres, which follow the mesh
  // vertices in the same list.
  std::vector<int> vertex_refs;
  std::vector<std::array<int, 3>> triangles;
  long long declared_edges = -1;
  // The references used below are 2 for the axis, 3 for the domain boundary and 4 for the spokes.
  std::map<int, std::vector<std::pair<int, int>>> edges;  // by reference
};

MedialFile read_medial(const std::string &text) {
  MedialFile f;
  std::istringstream in(text);
  std::string word;
  in >> word >> word >> word >> word;  // MeshVersion 0 Dimension 2
  int n = 0;
  in >> word >> n;
  EXPECT_EQ(word, "Vertices");
  for (int i = 0; i < n; ++i) {
    double x, y;
    int r;
    in >> x >> y >> r;
    f.vertices.push_back({x, y});
    f.vertex_refs.push_back(r);
  }
  in >> word >> n;
  EXPECT_EQ(word, "Triangles");
  for (int i = 0; i < n; ++i) {
    std::array<int, 3> t;
    int r;
    in >> t[0] >> t[1] >> t[2] >> r;
    EXPECT_EQ(r, 1);
    f.triangles.push_back(t);
  }
  in >> word >> f.declared_edges;
  EXPECT_EQ(word, "Edges");
  // Reads until something that is not a number, without using the declared count, so the caller
  // can compare the two.
  for (int a, b, r; in >> a >> b >> r;) f.edges[r].push_back({a, b});
  return f;
}

// Puts the smaller number first, so a side compares equal whichever way it was written.
std::pair<int, int> unordered(int a, int b) { return {std::min(a, b), std::max(a, b)}; }

struct Shape {
  const char *name;
  Points points;
  bool strip;  // a band of triangles without a branching one
};

TEST_F(PatchFiles, MedialAxisReadBackAgainstItsPolygon) {
  Points disk, band;
  for (int k = 0; k < 24; ++k) disk.push_back({0.5 + 0.4 * std::cos(2 * M_PI * k / 24), 0.5 + 0.4 * std::sin(2 * M_PI * k / 24)});
  // The lower row runs left to right and the upper row back, which keeps the loop
  // counter-clockwise. The width alternates between 0.11 and 0.09 over 9 columns, 18 points in
  // all.
  for (int i = 0; i <= 8; ++i) band.push_back({0.1 + 0.1 * i, i % 2 ? 0.46 : 0.45});
  for (int i = 8; i >= 0; --i) band.push_back({0.1 + 0.1 * i, i % 2 ? 0.55 : 0.56});
  const Shape shapes[] = {{"triangle", {{0.1, 0.1}, {0.9, 0.2}, {0.4, 0.8}}, false}, {"disk", disk, false}, {"band", band, true}};
  for (const Shape &shape : shapes) {
    SCOPED_TRACE(shape.name);
    polygon(shape.points);
    w->xo2d.medial_axis = 1;
    xotms_mesh_patch(w);
    ASSERT_EQ(status(), 0) << w->error.text;
    EXPECT_TRUE(said("<<<<<<<<<< WRITE DATA >>>>>>>>>>\n"));
    MedialFile f = read_medial(xoshare_test::read_text("x.0.0.mesh"));
    const int n = static_cast<int>(shape.points.size()), nv = n + 4;  // with the box corners
    const int K = static_cast<int>(f.triangles.size());
    // The counts are 1 for the triangle, 22 for the disk and 16 for the band.
    EXPECT_EQ(K, n - 2);  // no field point: a polygon's triangulation
    // The centre of triangle k, counted from 0, is vertex nv + k in this list and nv + k + 1 in
    // the file's numbering. The checks below use this to get from a centre back to its triangle.
    ASSERT_EQ(static_cast<int>(f.vertices.size()), nv + K);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(f.vertices[i].first, shape.points[i].first, 1e-6);
      EXPECT_EQ(f.vertex_refs[i], 0);
    }
    // Each circumcentre is as far from its triangle's three vertices.
    for (int k = 0; k < K; ++k) {
      EXPECT_EQ(f.vertex_refs[nv + k], 1);
      const auto [cx, cy] = f.vertices[nv + k];
      double r[3];
      for (int i = 0; i < 3; ++i) {
        const auto [x, y] = f.vertices[f.triangles[k][i] - 1];
        r[i] = std::hypot(x - cx, y - cy);
      }
      // The tolerance grows with the radius, because the centre of a flat triangle lies far away
      // and loses digits in proportion.
      EXPECT_NEAR(r[0], r[1], 1e-7 * r[0]);
      EXPECT_NEAR(r[0], r[2], 1e-7 * r[0]);
    }
    long long lines = 0;
    for (const auto &[ref, list] : f.edges) lines += static_cast<long long>(list.size());
    EXPECT_EQ(lines, f.declared_edges);
    // The domain boundary: exactly the polygon's sides.
    std::set<std::pair<int, int>> sides, boundary;
    for (int v = 1; v <= n; ++v) sides.insert(unordered(v, v % n + 1));
    for (const auto &[a, b] : f.edges[3]) boundary.insert(unordered(a, b));
    EXPECT_EQ(boundary, sides);
    // The set would hide a side written twice, so the length of the list is compared as well.
    EXPECT_EQ(f.edges[3].size(), sides.size());
    // Axis edges join circumcentres of triangles sharing a side; spokes
    // join a branching triangle's vertices to its circumcentre.
    std::map<int, int> degree;
    for (const auto &[a, b] : f.edges[2]) {
      ASSERT_GT(a, nv);
      ASSERT_GT(b, nv);
      const std::array<int, 3> &s = f.triangles[a - nv - 1], &t = f.triangles[b - nv - 1];
      int shared = 0;
      for (int i : s)
        for (int j : t) shared += i == j;
      // Two triangles with two vertices in common share a side, which is what makes their centres
      // neighbours on the axis.
      EXPECT_EQ(shared, 2);
      ++degree[a], ++degree[b];
    }
    std::set<int> branching;
    ASSERT_EQ(f.edges[4].size() % 3, 0u);
    for (const auto &[v, c] : f.edges[4]) {
      ASSERT_GT(c, nv);
      const std::array<int, 3> &t = f.triangles[c - nv - 1];
      EXPECT_TRUE(v == t[0] || v == t[1] || v == t[2]);
      branching.insert(c);
    }
    // Three spokes for each distinct centre: a missing or repeated centre would break the product.
    EXPECT_EQ(branching.size() * 3, f.edges[4].size());
    // Pruned: a loose end of the axis is a triangle none of whose sides
    // is on the boundary (it branched before its neighbours were pruned).
    for (const auto &[c, d] : degree) {
      if (d != 1) continue;
      const std::array<int, 3> &t = f.triangles[c - nv - 1];
      for (int i = 0; i < 3; ++i) EXPECT_FALSE(sides.count(unordered(t[i], t[(i + 1) % 3]))) << c;
    }
    // Without a branching triangle the pruning leaves nothing, neither axis nor spokes. This holds
    // for the band and for a lone triangle.
    if (shape.strip || K == 1) {
      EXPECT_TRUE(f.edges[2].empty());
      EXPECT_TRUE(f.edges[4].empty());
    } else {
      EXPECT_FALSE(f.edges[2].empty());
    }
    // The domain file, a debug writer, counts the same interior triangles.
    xotms_write_domain_amdba(w);
    std::istringstream domain(xoshare_test::read_text("x.0.0.f.amdba"));
    int vertices = 0, triangles = 0;
    domain >> vertices >> triangles;
    // Unlike the medial-axis file, the domain file leaves out the four box corners.
    EXPECT_EQ(vertices, n);
    EXPECT_EQ(triangles, K);
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
    clear();
  }

  polygon({{0.1, 0.1}, {0.9, 0.2}, {0.4, 0.8}});
  w->xo2d.medial_axis = 1;
  std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "no/such/dir/x");
  xotms_mesh_patch(w);
  // A medial-axis file that cannot be opened stops the run with status 3, unlike the pass file in
  // the next test.
  EXPECT_EQ(status(), 3);
  EXPECT_STREQ(w->error.text, "      file no/such/dir/x.0.0.mesh error\n");
}

TEST_F(PatchFiles, UnwritablePassFileIsOnlyLogged) {
  polygon({{0.1, 0.1}, {0.9, 0.2}, {0.4, 0.8}});
  std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "no/such/dir/x");
  xotms_write_pass_file(w);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("      file no/such/dir/x.0.0.f.bb error\n")) << text();
}

// Every split of a P2 triangle covers it with counter-clockwise pieces,
// one more than it has nodes.
TEST_F(PatchFiles, LinearSplitOfP2TrianglesCoversThem) {
  // Row 0 is a filler, so that the numbers from 1 index the table directly. Node 4 is the middle
  // of side 2-3, node 5 of 3-1 and node 6 of 1-2, each opposite the corner with the same rank.
  const double P[7][2] = {{0, 0}, {0, 0}, {1, 0}, {0, 1}, {0.5, 0.5}, {0, 0.5}, {0.5, 0}};  // 1-3 corners, 4-6 mids
  const std::int32_t corners[3] = {1, 2, 3};
  for (int mask = 0; mask < 8; ++mask) {
    SCOPED_TRACE(mask);
    // Each bit of the mask gives one side its middle node, and 0 means a side without one. Mask 5
    // gives {4, 0, 6}, two nodes and so three pieces.
    const std::int32_t nodes[3] = {mask & 4 ? 4 : 0, mask & 2 ? 5 : 0, mask & 1 ? 6 : 0};
    std::int32_t sub[4][3];
    const int n = xotms_split_p2_triangle(corners, nodes, sub);
    EXPECT_EQ(n, 1 + (mask & 1) + (mask >> 1 & 1) + (mask >> 2 & 1));
    double area = 0;
    for (int k = 0; k < n; ++k) {
      const double *a = P[sub[k][0]], *b = P[sub[k][1]], *c = P[sub[k][2]];
      const double twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
      // Positive pieces whose areas add up to 0.5, the area of the whole triangle, leave no room
      // for a gap unless pieces overlap or stick out.
      EXPECT_GT(twice, 0) << k;
      area += twice / 2;
    }
    EXPECT_DOUBLE_EQ(area, 0.5);
  }
}

const char *here(const xow *) { return "."; }

TEST_F(PatchFiles, DebugDumpsOnlyInDebugModeUnderTheDebugDirectory) {
  polygon({{0.1, 0.1}, {0.9, 0.2}, {0.4, 0.8}});
  w->xo2d.is = 7;
  w->xos.intermedfile = 1;
  // Each of the two conditions is switched off in turn while the other holds: first no directory
  // function, then no debug mode. Neither may leave a file behind.
  w->up.debug_directory = nullptr;
  xotms_write_boundary_dump(w);
  EXPECT_FALSE(std::filesystem::exists("uvc_000007.mesh"));
  w->up.debug_directory = here;
  w->xos.intermedfile = 0;
  xotms_write_boundary_dump(w);
  EXPECT_FALSE(std::filesystem::exists("uvc_000007.mesh"));
  w->xos.intermedfile = 1;
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "p1");
  xotms_write_boundary_dump(w);
  const std::string dump = xoshare_test::read_text("uvc_000007.mesh");
  EXPECT_EQ(dump.rfind("MeshVersionFormatted 1\nDimension\n2\nVertices\n3\n", 0), 0u) << dump;
  EXPECT_NE(dump.find("Edges \n3\n      1       2   1\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.substr(dump.size() - 4), "End\n");
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "p2");
  xotms_write_boundary_dump(w);
  // A p2 boundary leaves no text, not even that of the p1 dump written just before under the same
  // name.
  EXPECT_EQ(xoshare_test::read_text("uvc_000007.mesh"), "");

  // The background mesh with the current point joined to its first edge.
  xotms_free_boundary_arrays(w);
  // The boundary arrays are freed and allocated again because the counts now include a background
  // mesh of 3 vertices and 1 triangle.
  w->xos.background = 1, w->xos_glo.ns = 1, w->current_pipeline = 1;
  const std::int32_t counts[4] = {3, 3, 3, 1};
  xotms_alloc_boundary_arrays(w, counts);
  ASSERT_EQ(status(), 0) << w->error.text;
  xoqms_msh &m = w->msh;
  m.bnv = 3, m.bnt = 1;
  const double uv[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  for (int i = 1; i <= 3; ++i) m.bvx[i].u = uv[i - 1][0], m.bvx[i].v = uv[i - 1][1];
  m.bsx[1].vertices[0] = 1, m.bsx[1].vertices[1] = 2, m.bsx[1].vertices[2] = 3;
  // The point lies below the edge from vertex 1 to vertex 2, outside the background triangle. It
  // becomes vertex 4 of the dump, and triangle (4, 1, 2) joins it to that edge.
  m.cur_u = 0.5, m.cur_v = -1;
  xotms_write_background_debug_mesh(w);
  // The library's public reader opens the dump, so its format is checked by code other than the
  // writer.
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, "ggg.mesh");
  ASSERT_NE(mesh, nullptr);
  int vertices = 0, triangles = 0;
  quorvane_mesh_get_vertex_count(mesh, &vertices);
  quorvane_mesh_get_triangle_count(mesh, &triangles);
  EXPECT_EQ(vertices, 4);
  EXPECT_EQ(triangles, 2);
  std::int32_t last[3];
  quorvane_mesh_get_triangle_vertices(mesh, 2, last);
  EXPECT_EQ(last[0], 4);
  EXPECT_EQ(last[1], 1);
  EXPECT_EQ(last[2], 2);
  quorvane_mesh_delete(mesh);
}

}  // namespace
}  // namespace xotms_test
