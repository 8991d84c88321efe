// Front advance: the quadrangle splits of the front update, the decrease
// mode's column shortening and its gradation limit, on hand-made columns.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "hybrid/kernel/layers/hyb_front_advance.h"
#include "hybrid/kernel/records/hyb_records.h"

namespace {

// Builds small columns of vertices by hand and runs three kernel routines on them: the front
// update, the gradation limit and the shortening of colliding columns. A test first adds its
// vertices, faces and elements, then calls ready(), which points the mesh and front structures at
// the vectors and finds each column's root. The routine edits those records in place and the test
// reads them back. Nothing may be added to the vectors after ready(), since a reallocation would
// leave the pointers dangling.
struct Columns {
  std::vector<hyb_vertex_record> verts;
  std::vector<hyb_face_record> faces, tris, quads;
  std::vector<hyb_volume_record> elements;
  std::vector<int> state, marks, roots;
  hyb_front front{};
  kmesh k{};
  hyb_vertex_stamps stamps{};

  // Returns the new index, so vertices are numbered in the order of the calls and tests can name
  // them by number. A column's bottom vertex keeps parent -1.
  int vertex(double x, double y, double z, int parent = -1, int link = -1) {
    hyb_vertex_record r{};
    r.x = x, r.y = y, r.z = z, r.parent = parent, r.link = link;
    verts.push_back(r);
    return static_cast<int>(verts.size()) - 1;
  }
  void ready(int front_vertices) {
    k.vertices = verts.data();
    k.vertex_count = static_cast<int>(verts.size());
    // Room for the triangles a split appends; triangle_count stays 0 here, so whatever a test
    // counts later was made by the update.
    tris.resize(16), k.triangles = tris.data(), k.triangle_capacity = 16;
    k.quadrangles = quads.data(), k.quadrangle_count = static_cast<int>(quads.size());
    k.pyramids = elements.data(), k.pyramid_count = static_cast<int>(elements.size());
    front.faces = faces.data(), front.nbface = static_cast<int>(faces.size());
    front.nbvert = front_vertices;
    // A fourth corner of -1 marks a triangle. The count goes up from the initial zero, so a second
    // ready() would count the same faces twice.
    for (const auto &f : faces)
      if (f.v[kHybFaceVertex + 3] == -1) ++front.nbtri;
    state.assign(faces.size(), 1), front.face_state = state.data();
    marks.assign(verts.size(), 0), stamps = {0, marks.data()};
    roots.resize(verts.size());
    // Needs k.vertices set above. With two layers, vertex 6 has parent 3 and that one parent 0, so
    // its root is 0.
    for (int v = 0; v < k.vertex_count; ++v) roots[v] = hyb_column_root(&k, v);
  }
  // Distance to the column's root, not the thickness of one layer: with layers at 1 and 2, the top
  // gives 2.
  double height(int v) const {
    const auto &r = verts[v], &o = verts[roots[v]];
    return std::sqrt((r.x - o.x) * (r.x - o.x) + (r.y - o.y) * (r.y - o.y) + (r.z - o.z) * (r.z - o.z));
  }
};

using Tri = std::array<int, 3>;

// Corner 0 stopped alone, or with corner 2, gives the diagonal 1-3 between grown corners; corner 0
// grown alone gives 0-2, through it. With none or all four stopped the quadrangle stays whole.
TEST(FrontAdvance, QuadrangleSplitPatterns) {
  struct Case {
    std::array<int, 4> links;  // of the top corners: -1 grown, else stopped onto that vertex
    const char *line;
    std::vector<Tri> triangles;  // by corner number
  } cases[] = {
      {{1, -1, -1, -1}, "front update 7", {{0, 1, 3}, {1, 2, 3}}},
      {{-1, 1, 1, 1}, "front update 5", {{1, 2, 0}, {2, 3, 0}}},
      {{1, -1, 1, -1}, "front update 6", {{0, 1, 3}, {1, 2, 3}}},
      // A column stopped over vertex 0 links to 0: stopped too.
      {{0, -1, -1, -1}, "front update 7", {{0, 1, 3}, {1, 2, 3}}},
      {{-1, 0, 0, 0}, "front update 5", {{1, 2, 0}, {2, 3, 0}}},
      {{0, -1, 2, -1}, "front update 6", {{0, 1, 3}, {1, 2, 3}}},
      {{-1, -1, -1, -1}, nullptr, {}},
      {{1, 1, 1, 1}, nullptr, {}},
  };
  for (const Case &c : cases) {
    Columns col;
    // Corners 0..3 round a unit square, their tops above.
    const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto &p : xy) col.vertex(p[0], p[1], 0);
    for (int i = 0; i < 4; ++i) col.vertex(xy[i][0], xy[i][1], 1, i, c.links[i]);
    hyb_face_record quad{};
    hyb_set_quad_record(&quad, 0, 0, 1, 2, 3, 7);
    col.faces.push_back(quad), col.quads.push_back(quad);
    hyb_volume_record e{};
    hyb_set_hexa_record(&e, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0);  // on front face 0, quadrangle 0
    e.v[kHybVolumeFlag] = 0;
    col.elements.push_back(e);
    col.ready(4);
    // Makes the update print the pattern it took, which the test matches besides the triangles.
    col.k.debug = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(hyb_front_update(&col.k, &col.front), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.line) {
      EXPECT_NE(out.find(std::string(c.line) + "\n"), std::string::npos) << c.line;
      EXPECT_EQ(col.k.quadrangle_count, 0);
      ASSERT_EQ(col.k.triangle_count, 2);
      for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(col.tris[t].v[kHybFaceVertex + i], c.triangles[t][i]) << c.line;
        EXPECT_EQ(col.tris[t].v[kHybFaceRef], 7);
        EXPECT_EQ(col.tris[t].v[kHybFaceState], 2);
      }
    } else {
      EXPECT_EQ(out, "front update\n");
      EXPECT_EQ(col.k.quadrangle_count, 1);
      EXPECT_EQ(col.k.triangle_count, 0);
      EXPECT_EQ(col.quads[0].v[kHybFaceState], 2);
    }
  }
}

// One triangle face; its element's tops are the front vertices + 3.
struct OneTriangle : Columns {
  void face() {
    hyb_face_record f{};
    hyb_set_triangle_record(&f, 0, 0, 1, 2, 1);
    faces.push_back(f);
  }
};

// Corners 0 and 1 are 1 apart, so the thick column may reach 0.1 + 1 * ln(e) = 1.1: 5 comes down
// to that, while 1.11, less than 1% above, is left alone. Corner 2, some 50 away, puts no bound on
// either.
TEST(FrontAdvanceDecrease, GradationLimit) {
  const double e = std::exp(1.0);
  struct Case {
    double thin, thick, expected;
  } cases[] = {{0.1, 5, 1.1}, {0.1, 1.11, 1.11}};
  for (const Case &c : cases) {
    OneTriangle col;
    col.vertex(0, 0, 0), col.vertex(1, 0, 0), col.vertex(0, 50, 0);
    col.vertex(0, 0, c.thin, 0), col.vertex(1, 0, c.thick, 1), col.vertex(0, 50, 1, 2);
    col.face();
    col.ready(3);
    const int order[1] = {0};
    hyb_limit_column_gradation(&col.k, &col.front, &col.front, &col.stamps, order, col.roots.data(), e, 1, 3, 0);
    EXPECT_NEAR(col.height(4), c.expected, 1e-12);
    EXPECT_NEAR(col.height(3), c.thin, 1e-12);
    EXPECT_NEAR(col.height(5), 1, 1e-12);
  }
}

TEST(FrontAdvanceDecrease, ConflictingColumnFallsBack) {
  OneTriangle col;
  // Three columns of two layers: bottom (layer 1) at 1, top (layer 2) at 2.
  for (int i = 0; i < 3; ++i) col.vertex(i, 0, 0);
  for (int i = 0; i < 3; ++i) col.vertex(i, 0, 1, i);
  for (int i = 0; i < 3; ++i) col.vertex(i, 0, 2, 3 + i);
  col.face();
  col.ready(3);
  const int order[1] = {0};
  int verdicts[1] = {0};
  hyb_decrease_colliding_columns(&col.k, col.roots.data(), &col.stamps, &col.front, &col.front, verdicts, order, 2,
                                 3, 0);
  EXPECT_DOUBLE_EQ(col.height(6), 2);  // no conflict: untouched
  verdicts[0] = 1;
  hyb_decrease_colliding_columns(&col.k, col.roots.data(), &col.stamps, &col.front, &col.front, verdicts, order, 2,
                                 3, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(col.height(6 + i), 1);
    EXPECT_DOUBLE_EQ(col.height(3 + i), 0.5);
  }
}

}  // namespace
