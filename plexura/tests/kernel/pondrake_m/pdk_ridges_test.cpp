// The decimation tool's ridges, corners, fixed entities, edge tags and
// vertex normals.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"

namespace {

using Points = std::vector<std::array<double, 3>>;
using Triangles = std::vector<std::array<int, 3>>;

// The angle mode, through the quality stage; ridges and normals are the
// tests' own calls.
struct Tool : pdk_test::Tool {
  explicit Tool(int ondrel = 0) {
    work.ondrel = ondrel;
    work.data_spec = 0;
  }
  // Hides the base build and fixes the stage at which it stops, so the ridge and normal steps of a
  // test start from a mesh that has neither.
  void build(const Points &xyz, const Triangles &triangles, const std::vector<int> &refs = {}) {
    pdk_test::Tool::build(xyz, triangles, refs, pdk_test::Upto::quality);
  }
  // One given normal for every corner, as the surface mesher hands them.
  void give_normal(double x, double y, double z) {
    // Call it after build, because it runs over the mesh's simplices. A single shared record,
    // number 1, serves all corners, so a change to it shows at each of them.
    mesh.ngy = 1;
    mesh.gy = qv::alloc_array<pdk_normal>(2);
    mesh.gy[1] = pdk_normal{{x, y, z}, 1.0, -1};
    for (int s = 1; s <= mesh.ns; ++s)
      for (int k = 0; k < 3; ++k) mesh.sx[s].nrm[k] = 1;
  }
  // Looks through the whole log. The expected lines carry their leading blanks, so "     4
  // corners" is not found inside a line for 14 corners.
  bool logged(const std::string &line) { return text().find(line) != std::string::npos; }
};

const Points kRectangle = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
// The two share the diagonal 1-3. Edge k of a simplex lies opposite its corner k, so the diagonal
// is edge 1 of the first triangle and edge 2 of the second.
const Triangles kTwoTriangles = {{1, 2, 3}, {1, 3, 4}};

// The unit cube, each face cut into n x n quadrangles of two triangles,
// outward.
void cube(int n, Points &points, Triangles &triangles) {
  // Maps a lattice position to its vertex number, so that points on cube edges and corners,
  // reached from two or three faces, become one vertex and the surface is closed.
  std::map<std::array<long, 3>, int> ids;
  const auto id = [&](std::array<double, 3> p) {
    // The key uses rounded integers, as the same point may be computed with slightly different
    // fractions: with n = 3, 1/3 becomes 1.
    const std::array<long, 3> key = {std::lround(p[0] * n), std::lround(p[1] * n), std::lround(p[2] * n)};
    // emplace adds an entry only for a new key. The number offered is the size before the point is
    // appended plus 1, since vertices count from 1.
    auto [it, fresh] = ids.emplace(key, static_cast<int>(points.size()) + 1);
    if (fresh) points.push_back(p);
    return it->second;
  };
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          // The axes follow in cyclic order, so u, v and the fixed axis are right-handed and the
          // corners q0 to q3 turn counter-clockwise seen from the positive side.
          const int u = (axis + 1) % 3, v = (axis + 2) % 3;
          std::array<int, 4> q;
          const int corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
          for (int c = 0; c < 4; ++c) {
            std::array<double, 3> p{};
            p[static_cast<size_t>(axis)] = side;
            p[static_cast<size_t>(u)] = static_cast<double>(i + corner[c][0]) / n;
            p[static_cast<size_t>(v)] = static_cast<double>(j + corner[c][1]) / n;
            q[static_cast<size_t>(c)] = id(p);
          }
          // On the far face that turn already looks outward. On the near face outward is the
          // negative direction, so the two triangles take their corners in reverse.
          if (side == 1) {
            triangles.push_back({q[0], q[1], q[2]});
            triangles.push_back({q[0], q[2], q[3]});
          } else {
            triangles.push_back({q[0], q[2], q[1]});
            triangles.push_back({q[0], q[3], q[2]});
          }
        }
}

TEST(PdkRidges, FlatRectangleInTheAngleMode) {
  Tool tool;
  tool.build(kRectangle, kTwoTriangles);
  // Ridges come before normals: they cut the turn around a vertex into sectors, and each sector
  // gets a normal of its own.
  pdk_ridges_corners(&tool.mesh, &tool.work);
  pdk_compute_vertex_normals(&tool.mesh, &tool.work);
  // The four boundary edges are ridges and the flat diagonal is not: 4 of 5 edges, or 80 percent.
  EXPECT_TRUE(tool.logged("     4 (5  80.000) ridges\n")) << tool.text();
  EXPECT_TRUE(tool.logged("     4 corners\n"));
  // 4 vertices - 5 edges + 2 triangles = 1, the value for a disc.
  EXPECT_TRUE(tool.logged("     Euler   nv - ne + ns = 1 (4 boundary edges)\n"));
  for (int v = 1; v <= 4; ++v) {
    // All four vertices are corners, where two ridges meet at a right angle. A vertex inside a
    // straight ridge line has type 2 instead.
    EXPECT_EQ(tool.mesh.vx[v].type, 254);
  }
  // One normal per vertex (the boundary is the start and the end of each turn).
  EXPECT_TRUE(tool.logged("     4 vertex normals (0 additional normals)\n")) << tool.text();
  EXPECT_NEAR(tool.mesh.gy[1].n[2], 1, 1e-12);
  EXPECT_NEAR(tool.mesh.gy[1].gap, 1, 1e-12);
}

TEST(PdkRidges, ClosedSmoothSurfaceHasNoRidgeAndOneNormalPerVertex) {
  // The icosahedron: dihedral cosines 0.745, above cos 45 degrees.
  const double g = (1 + std::sqrt(5.0)) / 2;
  const Points points = {{-1, g, 0}, {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                         {0, -1, -g}, {0, 1, -g}, {g, 0, -1},  {g, 0, 1},  {-g, 0, -1}, {-g, 0, 1}};
  const Triangles faces = {{1, 12, 6}, {1, 6, 2},  {1, 2, 8},  {1, 8, 11}, {1, 11, 12}, {2, 6, 10}, {6, 12, 5},
                           {12, 11, 3}, {11, 8, 7}, {8, 2, 9},  {4, 10, 5}, {4, 5, 3},   {4, 3, 7},  {4, 7, 9},
                           {4, 9, 10}, {5, 10, 6}, {3, 5, 12}, {7, 3, 11}, {9, 7, 8},   {10, 9, 2}};
  Tool tool;
  tool.build(points, faces);
  pdk_ridges_corners(&tool.mesh, &tool.work);
  pdk_compute_vertex_normals(&tool.mesh, &tool.work);
  EXPECT_EQ(tool.mesh.nridge, 0);
  EXPECT_EQ(tool.mesh.ncorner, 0);
  // 12 - 30 + 20 = 2, the value for a closed surface like a sphere.
  EXPECT_TRUE(tool.logged("     Euler   nv - ne + ns = 2 (0 boundary edges)\n")) << tool.text();
  EXPECT_TRUE(tool.logged("     12 vertex normals (0 additional normals)\n"));
  // Each normal's gap is the cosine between it and its five faces.
  for (int r = 1; r <= 12; ++r) {
    // By symmetry the normal points from the centre through the vertex, so its cosine with a face
    // is the inner radius over the outer one, 0.7558 / 0.9511.
    EXPECT_NEAR(tool.mesh.gy[r].gap, 0.7947, 1e-3);
  }
}

TEST(PdkRidges, CubeEdgesAreRidgesAndTheirMiddlesKeepTwoNormals) {
  Points points;
  Triangles triangles;
  // Two by two squares on a face give 26 vertices and 48 triangles.
  cube(2, points, triangles);
  Tool tool;
  tool.build(points, triangles);
  pdk_ridges_corners(&tool.mesh, &tool.work);
  pdk_compute_vertex_normals(&tool.mesh, &tool.work);
  // Each of the 12 cube edges is cut into 2. Edges inside a face are flat and must not be counted.
  EXPECT_EQ(tool.mesh.nridge, 24);
  EXPECT_EQ(tool.mesh.ncorner, 8);
  int line_vertices = 0;
  // Type 2 marks the vertices where a ridge passes straight on, here the middle of each cube edge.
  for (int v = 1; v <= tool.mesh.nv; ++v) line_vertices += tool.mesh.vx[v].type == 2;
  EXPECT_EQ(line_vertices, 12);
  // 8 corners with three normals, 12 edge middles with two, 6 face centres with one.
  EXPECT_EQ(tool.mesh.ngy, 54);
  for (int r = 1; r <= tool.mesh.ngy; ++r) {
    EXPECT_NEAR(tool.mesh.gy[r].gap, 1, 1e-12) << "every sector is flat";
  }
}

TEST(PdkRidges, StraightRidgeLineMakesNoCorner) {
  // A strip folded along its straight middle line 1-2-3 (the corners of the
  // rectangle above show the other side of the rule: ridges at 90 degrees).
  const Points points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0.5, -1, 1}, {1.5, -1, 1}, {0.5, 1, 1}, {1.5, 1, 1}};
  Tool tool;
  // The two sides have normals along (0, 1, 1) and (0, -1, 1). Their cosine is 0, below cos 45
  // degrees, so the middle line is a ridge and vertex 2 has two ridges in opposite directions.
  tool.build(points, {{1, 4, 2}, {2, 4, 5}, {2, 5, 3}, {1, 2, 6}, {2, 7, 6}, {2, 3, 7}});
  pdk_ridges_corners(&tool.mesh, &tool.work);
  EXPECT_EQ(tool.mesh.vx[2].type, 2);
}

TEST(PdkRidges, TaggedPathByReferencesAndLevel) {
  struct Case {
    int ondrel;
    int interior_ridges;
  } cases[] = {{3, 1}, {4, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ondrel);
    Tool tool(c.ondrel);
    // Set by hand, as no file reader has run to note that normals were supplied.
    tool.work.normals_given = 1;
    tool.build(kRectangle, kTwoTriangles, {1, 2});
    tool.give_normal(0, 0, 1);
    pdk_ridges_corners_tagged(&tool.mesh, &tool.work);
    ASSERT_EQ(tool.work.status, 0) << tool.work.msg;
    // The four boundary edges are ridges at both levels. The differing references 1 and 2 add the
    // diagonal at level 3 but not at level 4.
    EXPECT_EQ(tool.mesh.nridge, 4 + c.interior_ridges);
    EXPECT_EQ(tool.mesh.sx[1].etag[1], c.interior_ridges);  // the diagonal (3, 1) of (1, 2, 3)
  }
}

TEST(PdkRidges, TaggedNormalModeSmoothsInterfacesAndReversesOnce) {
  Tool tool(1);
  tool.work.normals_given = 1;
  // The minus sign of the second reference says that this simplex uses its normals reversed.
  tool.build(kRectangle, kTwoTriangles, {1, -2});
  tool.give_normal(0, 0, 1);
  // The second simplex carries its normal reversed: the shared record turns once.
  pdk_ridges_corners_tagged(&tool.mesh, &tool.work);
  ASSERT_EQ(tool.work.status, 0);
  // The sign is used up: the reference is positive afterwards, so a later step would not reverse
  // it again.
  EXPECT_EQ(tool.mesh.sx[2].ref, 2);
  // All three corners of simplex 2 share record 1, so the record itself notes that it was turned;
  // turning it again from another corner would undo the change.
  EXPECT_EQ(tool.mesh.gy[1].n[2], -1);
  EXPECT_EQ(tool.mesh.gy[1].unflipped, 0);
  // The normals agree across the diagonal while the references differ: an interface ridge.
  EXPECT_EQ(tool.mesh.sx[1].etag[1], 1);
  EXPECT_TRUE(tool.logged("     1 (0) interface edges --> 1 ridges\n")) << tool.text();
}

TEST(PdkRidges, ListedAndFixedEntitiesAreChecked) {
  {
    Tool tool(2);
    tool.build(kRectangle, kTwoTriangles);
    tool.mesh.tg.ne = 3;
    tool.mesh.tg.e = qv::alloc_array<pdk_edge_tag>(4);
    // Each entry starts with the two end vertices and the tag. The third entry is a boundary edge,
    // the first two name the diagonal from either end.
    tool.mesh.tg.e[1] = {1, 3, 5, 1, 0};
    tool.mesh.tg.e[2] = {3, 1, 6, 1, 0};  // the same edge again
    tool.mesh.tg.e[3] = {1, 2, 7, 1, 0};
    // Direction does not matter in the comparison, so 3-1 repeats 1-3. The first entry wins, and
    // the later one loses its keep mark and is reported.
    pdk_encode_edge_tags(&tool.mesh, &tool.work);
    EXPECT_EQ(tool.mesh.tg.e[1].keep, 1);
    EXPECT_EQ(tool.mesh.tg.e[2].keep, 0);
    EXPECT_TRUE(tool.logged("   warning --> multiple edge tag 3 1\n"));
    tool.work.normals_given = 1;
    tool.give_normal(0, 0, 1);
    pdk_ridges_corners_tagged(&tool.mesh, &tool.work);
    ASSERT_EQ(tool.work.status, 0) << tool.work.msg;
    EXPECT_EQ(tool.mesh.sx[1].etag[1], 1) << "the listed diagonal is a ridge";
    EXPECT_TRUE(tool.logged("     0 (1) interface edges --> 0 ridges\n")) << "the free listed edge is not counted";
  }
  {
    Tool tool(2);
    tool.build(kRectangle, kTwoTriangles);
    tool.mesh.tg.ne = 1;
    tool.mesh.tg.e = qv::alloc_array<pdk_edge_tag>(2);
    // Vertices 2 and 4 both exist, but the mesh is cut along the other diagonal. A listed edge
    // that is not found stops the run with status 4 instead of being dropped.
    tool.mesh.tg.e[1] = {2, 4, 5, 1, 0};  // no such edge
    tool.work.normals_given = 1;
    tool.give_normal(0, 0, 1);
    pdk_ridges_corners_tagged(&tool.mesh, &tool.work);
    EXPECT_EQ(tool.work.status, 4);
    EXPECT_STREQ(tool.work.msg, "error: edge 2 4 not found (n = 0)\n");
  }
  struct FixedCase {
    const char *name;
    std::array<int, 2> edge;
    int status;
  } fixed[] = {{"an edge of the mesh", {1, 3}, 0}, {"no such edge", {2, 4}, 4}, {"out of range", {1, 9}, 4}};
  // Vertex 9 lies beyond the four vertices, so the range must be checked before the edge is
  // searched.
  for (const FixedCase &c : fixed) {
    SCOPED_TRACE(c.name);
    Tool tool;
    tool.build(kRectangle, kTwoTriangles);
    tool.mesh.fx.ne = 1;
    tool.mesh.fx.e = qv::alloc_array<pdk_fixed_entry>(2);
    tool.mesh.fx.e[1] = {c.edge[0], c.edge[1]};
    tool.mesh.fx.nv = 1;
    tool.mesh.fx.v = qv::alloc_array<pdk_fixed_entry>(2);
    // A valid fixed vertex in each case: it is marked even when the edge is refused, as the check
    // on fix shows.
    tool.mesh.fx.v[1].a = 2;
    pdk_fixed_entities(&tool.mesh, &tool.work);
    EXPECT_EQ(tool.work.status, c.status);
    // The lists are temporary input and go on failure too; from here on the marks on vertices and
    // edges carry the information.
    EXPECT_EQ(tool.mesh.fx.e, nullptr) << "the lists are released";
    EXPECT_EQ(tool.mesh.vx[2].fix, 1);
    if (c.status == 0) {
      // The edge is marked from both sides, as edge 1 of the first simplex and edge 2 of the
      // second, so either one can be asked.
      EXPECT_EQ(tool.mesh.sx[1].etag[1], 1);
      EXPECT_EQ(tool.mesh.sx[2].etag[2], 1);
    } else {
      EXPECT_STREQ(tool.work.msg, "   error --> fixed edge 1 is not valid\n");
    }
  }
}

TEST(PdkRidges, BowTieVertexIsMultiple) {
  Tool tool;
  // The two triangles share vertex 1 and no edge, so a turn around it through neighbours reaches
  // only one of them.
  tool.build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}}, {{1, 2, 3}, {1, 4, 5}});
  pdk_ridges_corners(&tool.mesh, &tool.work);
  EXPECT_EQ(tool.mesh.vx[1].type, 255);
  EXPECT_TRUE(tool.logged("     1 multiple vertices\n")) << tool.text();
}

TEST(PdkNormals, JunctionNormalsOnlyAtLevelTwo) {
  // A bent pair of simplices with different references and no ridge at vertex 1.
  for (int ondrel : {1, 2}) {
    SCOPED_TRACE(ondrel);
    Tool tool(ondrel);
    tool.build(kRectangle, kTwoTriangles, {1, 2});
    // Deliberately not the face normal, which is (0, 0, 1), so that a recomputed normal can be
    // told from the given one.
    tool.give_normal(1, 0, 0);
    // The ridge step is not run here, so the vertex gets by hand what the merge reads: no ridge,
    // and simplex 1 as the start of its turn.
    tool.mesh.vx[1].type = 0;
    tool.mesh.vx[1].ball = 1;
    pdk_merge_junction_normals(&tool.mesh, &tool.work);
    // Level 2 replaces the given normal by one from the faces, with a z of 1; level 1 leaves it at
    // 0.
    EXPECT_NEAR(tool.mesh.gy[1].n[2], ondrel == 2 ? 1 : 0, 1e-12);
  }
}

TEST(PdkNormals, CompactTableFollowsVerticesAndSectors) {
  Points points;
  Triangles triangles;
  cube(1, points, triangles);
  Tool tool;
  tool.build(points, triangles);
  pdk_ridges_corners(&tool.mesh, &tool.work);
  pdk_compute_vertex_normals(&tool.mesh, &tool.work);
  int count = 0;
  // The table is a new allocation that belongs to the caller, who frees it at the end of this
  // test. After the call the corners' nrm are indices into this table.
  pdk_normal *table = pdk_compact_normals(&tool.mesh, &tool.work, &count);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(count, 24) << "three sectors at each corner";
  // Every corner's normal is the normal of its face.
  for (int s = 1; s <= tool.mesh.ns; ++s)
    for (int k = 0; k < 3; ++k) {
      const pdk_normal &n = table[tool.mesh.sx[s].nrm[k]];
      // The scalar product of two unit vectors is 1 only when they agree, so a corner sent to the
      // wrong sector would give 0 on a cube.
      EXPECT_NEAR(n.n[0] * tool.mesh.sx[s].n[0] + n.n[1] * tool.mesh.sx[s].n[1] + n.n[2] * tool.mesh.sx[s].n[2], 1, 1e-12);
    }
  quorvane_free(table);
}

}  // namespace

namespace {

TEST(PdkDriverRoad, ACubeGivenHalfReversedComesBackWholeAndOriented) {
  Points points;
  Triangles triangles;
  cube(3, points, triangles);
  // Swapping two corners reverses a triangle. This does it to every third one, 36 of the 108.
  for (size_t j = 0; j < triangles.size(); j += 3) std::swap(triangles[j][1], triangles[j][2]);
  Tool tool;
  tool.work.verb = 0;
  // The mesh is filled in after preparation and passed to the driver directly, without the
  // fixture's build, so the driver itself must find neighbours and orientation.
  pdk_prepare(&tool.mesh, &tool.work);
  tool.mesh.nv = static_cast<int>(points.size());
  tool.mesh.ns = static_cast<int>(triangles.size());
  tool.mesh.vx = qv::alloc_array<pdk_vertex>(tool.mesh.nv + 1);
  tool.mesh.sx = qv::alloc_array<pdk_simplex>(tool.mesh.ns + 1);
  for (int i = 0; i < tool.mesh.nv; ++i)
    for (int d = 0; d < 3; ++d) tool.mesh.vx[i + 1].c[d] = points[static_cast<size_t>(i)][static_cast<size_t>(d)];
  for (int j = 0; j < tool.mesh.ns; ++j)
    for (int k = 0; k < 3; ++k) tool.mesh.sx[j + 1].v[k] = triangles[static_cast<size_t>(j)][static_cast<size_t>(k)];
  pondrake_s(&tool.mesh, &tool.work, nullptr);
  ASSERT_EQ(tool.work.status, 0) << tool.work.msg;
  // With the settings used here the driver gives back as many vertices and triangles as it
  // received.
  EXPECT_EQ(tool.mesh.nv_out, tool.mesh.nv);
  EXPECT_EQ(tool.mesh.ns_out, tool.mesh.ns);
  EXPECT_EQ(tool.mesh.ncorner, 8);
  // One orientation for all: the enclosed volume is the cube's, up to sign.
  double volume = 0;
  for (int j = 1; j <= tool.mesh.ns; ++j) {
    const pdk_simplex &s = tool.mesh.sx[j];
    const double *a = tool.mesh.vx[s.v[0]].c, *b = tool.mesh.vx[s.v[1]].c, *c = tool.mesh.vx[s.v[2]].c;
    // Adds the signed volume of the tetrahedron from the origin to each triangle. The sign follows
    // the order of the corners, so a triangle left reversed would subtract its part and the sum
    // would miss 1.
    volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
  }
  // The absolute value, because the common orientation may be inward or outward, depending on
  // which triangles the driver turned.
  EXPECT_NEAR(std::fabs(volume), 1, 1e-12);
}

}  // namespace
