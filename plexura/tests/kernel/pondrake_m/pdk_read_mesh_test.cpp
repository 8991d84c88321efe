// The standalone mode's ".mesh" reader: a small file read back, the
// quadrilateral splits and hostile files.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

// Owns one mesh record and one settings record for a single read. The constructor prepares both
// and the destructor frees the mesh, so a test that stops at a failed ASSERT still releases its
// arrays.
struct Reader {
  pondrake_mesh mesh{};
  pondrake_work work{};
  Reader() {
    pdk_set_defaults(&work);
    work.verb = 0;
    // Preparation has already run when a test changes a setting such as ondrel or data_spec, so
    // those changes act on the reader alone and nothing is derived from them.
    pdk_prepare(&mesh, &work);
  }
  ~Reader() { pdk_free(&mesh); }
  // A copy would hold the same array pointers, and two destructors would then release them twice.
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  void read(const std::string &text) {
    // The settings hold the name without its extension; the reader appends ".mesh", which is why
    // the file opened below is "in.mesh".
    std::snprintf(work.mesh, sizeof work.mesh, "in");
    std::FILE *f = std::fopen("in.mesh", "wb");
    // A failing ASSERT leaves only this helper, not the calling test, which then goes on to its
    // own checks of the status.
    ASSERT_NE(f, nullptr);
    // The length comes from the string, not from a terminator, so a text with a zero byte inside
    // reaches the file whole.
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    pdk_read_mesh(&mesh, &work);
  }
};

// Each vertex line is x y z and a reference, here equal to the vertex's own number. There is no
// element section and no End, so that tests can append their own sections.
const char *kSquare = "MeshVersionFormatted 2\nDimension 3\nVertices 4\n0 0 0 1\n1 0 0 2\n1 1 0 3\n0 1 0 4\n";

TEST(PdkReadMesh, ReadsVerticesTrianglesTagsNormalsAndFixedEntities) {
  Reader r;
  // Tags and the size map are taken up at this level; the next test leaves ondrel at its default
  // and finds the same sections skipped.
  r.work.ondrel = 2;
  r.read(std::string(kSquare) +
         "BoundingBox 0 1 0 1 0 0\nTriangles 2\n1 2 3 7\n1 3 4 8\nNormals 1\n0 0 1\n"
         "NormalAtTriangleVertices 1\n2 3 1\nNormalAtVertices 1\n4 1\nSizeMap 2\n0.5 0.25\n"
         "VerticesTags 1\n2 9\nEdgesTags 1\n1 2 5\nUnknownSection 3 1 2 3\n"
         "FixedVertices 1\n3\nFixedEdges 1\n1 2\nFixedTriangles 1\n2\nEnd\nVertices 9\n");
  ASSERT_EQ(r.work.status, 0) << r.work.msg;
  // Reading stops at End: the "Vertices 9" behind it has no data and would otherwise change the
  // count or fail the file.
  ASSERT_EQ(r.mesh.nv, 4);
  ASSERT_EQ(r.mesh.ns, 2);
  EXPECT_EQ(r.mesh.vx[3].c[0], 1.0);
  EXPECT_EQ(r.mesh.vx[3].c[1], 1.0);
  EXPECT_EQ(r.mesh.vx[4].ref, 4);
  // Entities are numbered from 1 but the corners inside them from 0: the second triangle line "1 3
  // 4 8" puts 4 in v[2] and 8 in ref.
  EXPECT_EQ(r.mesh.sx[2].v[2], 4);
  EXPECT_EQ(r.mesh.sx[1].ref, 7);
  EXPECT_EQ(r.mesh.sx[2].ref, 8);
  EXPECT_EQ(r.mesh.bb_in[1], 1.0);
  EXPECT_EQ(r.work.normals_given, 1);
  ASSERT_EQ(r.mesh.ngy, 1);
  EXPECT_EQ(r.mesh.gy[1].n[2], 1.0);
  // The line "2 3 1" means triangle 2, its third corner, normal 1. The file counts corners from 1,
  // so the value lands in nrm[2].
  EXPECT_EQ(r.mesh.sx[2].nrm[2], 1);
  // A normal given per vertex is kept in the vertex's num: "4 1" gives vertex 4 normal 1.
  EXPECT_EQ(r.mesh.vx[4].num, 1);
  // Sizes carry no vertex number and go to the vertices in order, so the second value, 0.25,
  // belongs to vertex 2.
  EXPECT_EQ(r.mesh.vx[2].h, 0.25);
  ASSERT_EQ(r.mesh.tg.nv, 1);
  EXPECT_EQ(r.mesh.tg.v[1].tag, 9);
  ASSERT_EQ(r.mesh.tg.ne, 1);
  EXPECT_EQ(r.mesh.tg.e[1].tag, 5);
  ASSERT_EQ(r.mesh.fx.nv, 1);
  EXPECT_EQ(r.mesh.fx.v[1].a, 3);
  ASSERT_EQ(r.mesh.fx.ne, 1);
  EXPECT_EQ(r.mesh.fx.e[1].b, 2);
  EXPECT_EQ(r.mesh.fx.t[1].a, 2);
}

TEST(PdkReadMesh, SectionsOutsideTheirModeAreSkippedAndTagsFollowTheModes) {
  Reader r;
  // Set after preparation, which would otherwise choose data_spec from ondrel.
  r.work.data_spec = 0;
  r.work.interpol = 1;
  r.read(std::string(kSquare) +
         "Triangles 1\n1 2 3 7\nQuadrilaterals 1\n1 2 3 4 6\nVerticesTags 1\n2 9\nSizeMap 1\n3\nNormals 1\n0 0 1\n");
  ASSERT_EQ(r.work.status, 0) << r.work.msg;
  // One triangle plus one quadrilateral, which is stored as two triangles behind it, gives three
  // simplices.
  ASSERT_EQ(r.mesh.ns, 3);
  EXPECT_EQ(r.mesh.sx[1].ref, 7);  // a triangle keeps its tag under interpol
  EXPECT_EQ(r.mesh.sx[2].ref, 0);  // a quadrilateral does not
  // The skipped sections are still stepped over number by number: the Normals section after them
  // is found and sets normals_given.
  EXPECT_EQ(r.mesh.tg.nv, 0);
  EXPECT_EQ(r.mesh.vx[1].h, 0.0);
  EXPECT_EQ(r.work.normals_given, 1);
}

TEST(PdkReadMesh, QuadrilateralsSplitAlongTheCheaperDiagonal) {
  struct Case {
    const char *vertices;
    int first[3], second[3];
  } cases[] = {
      // A planar square: equal costs take q0-q2.
      {"0 0 0 0\n1 0 0 0\n1 1 0 0\n0 1 0 0\n", {1, 2, 3}, {1, 3, 4}},
      // q0, q1, q2 collinear: q0-q2 would make a flat triangle.
      {"0 0 0 0\n1 0 0 0\n2 0 0 0\n1 1 0 0\n", {1, 2, 4}, {2, 3, 4}},
      // q2 out of the plane: the smaller total area.
      {"0 0 0 0\n1 0 0 0\n1 1 1 0\n0 1 0 0\n", {1, 2, 4}, {2, 3, 4}},
  };
  for (const Case &c : cases) {
    Reader r;
    r.read(std::string("Dimension 3\nVertices 4\n") + c.vertices + "Quadrilaterals 1\n1 2 3 4 5\nEnd\n");
    ASSERT_EQ(r.work.status, 0) << r.work.msg;
    ASSERT_EQ(r.mesh.ns, 2);
    for (int k = 0; k < 3; ++k) {
      // Both halves keep the quadrilateral's direction. In the third case the diagonal q0-q2 costs
      // 0.707 + 0.707 = 1.414 in area and q1-q3 costs 0.5 + 0.866 = 1.366, so the halves are 1 2 4
      // and 2 3 4.
      EXPECT_EQ(r.mesh.sx[1].v[k], c.first[k]) << c.vertices;
      EXPECT_EQ(r.mesh.sx[2].v[k], c.second[k]) << c.vertices;
    }
  }
}

TEST(PdkReadMesh, TwoDimensionalVerticesGetZeroHeight) {
  Reader r;
  // With dimension 2 a vertex line is x y and a reference, so the third number, 1, must not end up
  // as a height.
  r.read("Dimension 2\nVertices 3\n0 0 1\n1 0 1\n0 1 1\nTriangles 1\n1 2 3 0\n");
  ASSERT_EQ(r.work.status, 0) << r.work.msg;
  EXPECT_EQ(r.mesh.vx[2].c[0], 1.0);
  EXPECT_EQ(r.mesh.vx[2].c[2], 0.0);
}

TEST(PdkReadMesh, HostileFilesAreRefusedWithoutOverrun) {
  // Three good vertices and no element. Alone it is refused for having 0 elements; the other cases
  // append the section under test.
  const std::string tri = "Vertices 3\n0 0 0 0\n1 0 0 0\n0 1 0 0\n";
  struct Case {
    // A std::string rather than a character pointer: the last case has a zero byte between its
    // numbers and gives its length, 9, explicitly, so the byte is not taken for the end of the
    // text.
    std::string text;
    // The cases on normals and on the size map need level 1 for their sections to be looked at;
    // the others run at level 0.
    int ondrel;
    int status;
    const char *msg;  // null: any
  } cases[] = {
      {tri + "Triangles 1\n1 1 2 0\n", 0, 4, "   error --> triangle 1 is not valid\n"},
      {tri + "Triangles 1\n0 1 2 0\n", 0, 4, "   error --> triangle 1 is not valid\n"},
      {tri + "Triangles 1\n1 2 4 0\n", 0, 4, "   error --> triangle 1 is not valid\n"},
      {tri + "Quadrilaterals 1\n1 2 3 3 0\n", 0, 4, "   error --> quad 1 is not valid\n"},
      {"Dimension 4\n", 0, 4, "   error --> dimension 4\n"},
      {tri, 0, 4, "     error --> 0 elements\n"},
      {tri + "Triangles 1\n1 2 3 0\nNormalAtTriangleVertices 1\n1 1 1\nNormals 1\n0 0 1\n", 1, 4,
       "   error --> NormalAtTriangleVertices 1 is not valid\n"},
      {tri + "Triangles 1\n1 2 3 0\nNormals 1\n0 0 1\nNormalAtVertices 1\n4 1\n", 1, 4,
       "   error --> NormalAtVertices 1 is not valid\n"},
      // Counts that lie: negative, huge, more entries than the file holds.
      {"Vertices -1\n", 0, 4, nullptr},
      {"Vertices 2147483648\n", 0, 4, nullptr},
      {"Vertices 1000000\n0 0 0 0\n", 0, 4, nullptr},
      {tri + "Triangles 1\n1 2 3\n", 0, 4, nullptr},
      // Sections larger than counted: vertices the counting pass did not see,
      // a size map longer than the vertices, a second vertex section.
      {"Triangles 1\n1 2 3 0\nQuadrilaterals 1\n1 2 3 4 0\n" + tri, 0, 4, nullptr},
      {tri + "Triangles 1\n1 2 3 0\nSizeMap 4\n1 1 1 1\n", 1, 4, nullptr},
      {tri + tri + "Triangles 1\n1 2 3 0\n", 0, 4, nullptr},
      {tri + "Triangles 1\n1 2 3 0\nNormals 1\n0 0 1\nNormals 1\n0 0 1\n", 1, 4, nullptr},
      // Reals that are not finite, numbers that are not numbers, overlong words.
      {"Vertices 3\n0 0 0 0\n1 0 0 0\nnan 1 0 0\nTriangles 1\n1 2 3 0\n", 0, 4, nullptr},
      {"Vertices 3\n0 0 0 0\n1 0 0 0\n1e999 1 0 0\nTriangles 1\n1 2 3 0\n", 0, 4, nullptr},
      {tri + "Triangles 1\n1 2 3.5 0\n", 0, 4, nullptr},
      {tri + "Triangles 1\n1 2 " + std::string(300, '3') + " 0\n", 0, 4, nullptr},
      {tri + "Triangles 1\n1 2 3 0\nFixedVertices 99999\n1\n", 0, 4, nullptr},
      // A skipped section holds numbers only: it cannot swallow the next one.
      {"EdgesTags 2\n1 2 3\n" + tri + "Triangles 1\n1 2 3 0\n", 0, 4, nullptr},
      {tri + "Triangles 1\n" + std::string("1 2 3\0 0\n", 9), 0, 4, nullptr},
  };
  for (const Case &c : cases) {
    // A new record for each case, so that a status or message left by one refusal cannot satisfy
    // the next.
    Reader r;
    r.work.ondrel = c.ondrel;
    r.read(c.text);
    EXPECT_EQ(r.work.status, c.status) << c.text;
    // The exact text is compared only where the case gives one; elsewhere the status and the
    // source are what counts.
    if (c.msg) {
      EXPECT_STREQ(r.work.msg, c.msg) << c.text;
    }
    EXPECT_STREQ(r.work.source, "pondrake_m");
  }
}

TEST(PdkReadMesh, MissingFileIsStatus3) {
  Reader r;
  std::snprintf(r.work.mesh, sizeof r.work.mesh, "absent");
  // Called directly, because read() would set the name back to "in" and create that file. A file
  // that cannot be found gives 3, while bad contents give 4.
  pdk_read_mesh(&r.mesh, &r.work);
  EXPECT_EQ(r.work.status, 3);
  EXPECT_STREQ(r.work.msg, "   error --> file absent.mesh not found\n");
}

}  // namespace
