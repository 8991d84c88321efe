// Imprinted vertices: the marks of the support faces, the projection onto
// their planes (a face of collinear corners leaves the vertex alone) and the
// removal of the elements lying flat on them.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/support/qv_memory.h"
#include "hybrid/kernel/output/hyb_imprint.h"
#include "hybrid/kernel/records/hyb_records.h"
#include "testing/capture.h"

namespace {

// Vertices 0..3 span the plane z = 0, 4..5 a line, 6.. float above.
struct Mesh {
  kmesh *k = qv::alloc_array<kmesh>(1);
  Mesh() {
    k->vertex_capacity = 16;
    k->vertices = qv::alloc_array<hyb_vertex_record>(16);
    const double xyz[10][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 5}, {2, 0, 5},
                               {0.3, 0.2, 0.7}, {0.5, 0.5, -2}, {4, 4, 4}, {1, 2, 3}};
    for (const auto &p : xyz) k->vertex_count = hyb_add_vertex_record(k->vertices, k->vertex_count, 0, p[0], p[1], p[2]);
    k->input_triangles = qv::alloc_array<hyb_face_record>(8);
    k->input_quadrangles = qv::alloc_array<hyb_face_record>(8);
    k->tetrahedra = qv::alloc_array<hyb_volume_record>(8);
    k->hexahedra = qv::alloc_array<hyb_volume_record>(8);
  }
  ~Mesh() { kmesh_free(k); }
  void triangle(int a, int b, int c, int tag) {
    k->input_triangle_count = hyb_set_triangle_record(k->input_triangles, k->input_triangle_count, a, b, c, tag);
  }
  void quad(int a, int b, int c, int d, int tag) {
    k->input_quadrangle_count = hyb_set_quad_record(k->input_quadrangles, k->input_quadrangle_count, a, b, c, d, tag);
  }
  std::array<double, 3> at(int v) const { return {k->vertices[v].x, k->vertices[v].y, k->vertices[v].z}; }
};

TEST(HybridImprint, MarksKeepTheFirstFaceQuadranglesBeforeTrianglesCornersBoth) {
  Mesh m;
  // A mark is the face index + 1; past the faces, a corner's number + 1.
  m.triangle(0, 1, 2, 7);  // face 0: marks vertex 0
  m.triangle(0, 2, 3, 7);  // face 1
  m.triangle(6, 7, 8, 9);  // face 2, tag not listed
  m.quad(1, 2, 8, 9, 7);   // face 3: marked first
  const int tags[] = {5, 7};
  hyb_mark_imprint_faces(m.k, tags, 0);  // an empty list marks nothing
  for (int v = 0; v < m.k->vertex_count; ++v) EXPECT_EQ(m.k->vertices[v].aux, 0);
  EXPECT_EQ(hyb_mark_imprint_faces(m.k, tags, 2), 0);
  // Vertices 1 and 2 lie on the quadrangle and on triangle 0 (z = 0), whose
  // planes turn by 53 degrees: corners 0 and 1, both naming the quadrangle
  // first. Triangle 1 shares z = 0 with triangle 0: vertex 3 keeps face 1.
  const int expected[10] = {1, 5, 6, 2, 0, 0, 0, 0, 4, 4};
  for (int v = 0; v < m.k->vertex_count; ++v) EXPECT_EQ(m.k->vertices[v].aux, expected[v]) << v;
  int faces[2] = {-1, -1};
  EXPECT_EQ(hyb_imprint_support(m.k, 6, faces), 2);
  EXPECT_EQ(faces[0], 3);
  EXPECT_EQ(faces[1], 0);
  EXPECT_EQ(hyb_imprint_support(m.k, 4, faces), 1);
  EXPECT_EQ(faces[0], 3);
  EXPECT_EQ(hyb_imprint_support(m.k, 7, faces), 0);  // no such corner
  EXPECT_EQ(hyb_imprint_support(m.k, 0, faces), 0);
  m.k->vertices[6].aux = 2;  // already marked: kept
  hyb_mark_imprint_faces(m.k, tags + 1, 1);
  EXPECT_EQ(m.k->vertices[6].aux, 2);
}

TEST(HybridImprint, ProjectionOntoTheFacePlaneAndCollinearFacesLeaveVerticesAlone) {
  Mesh m;
  m.triangle(0, 3, 4, 1);     // face 0: plane x = 0
  m.triangle(0, 1, 2, 1);     // face 1: plane z = 0
  m.triangle(4, 5, 5, 1);     // face 2: collinear corners
  m.quad(0, 4, 5, 1, 1);      // face 3: the plane y = 0
  m.k->vertices[9].aux = 1;   // face 0 (mark = index + 1): (1, 2, 3) -> (0, 2, 3)
  m.k->vertices[6].aux = 2;   // (0.3, 0.2, 0.7) -> (0.3, 0.2, 0)
  m.k->vertices[7].aux = 3;   // stays
  m.k->vertices[8].aux = 4;   // (4, 4, 4) -> (4, 0, 4)
  m.k->vertices[5].aux = 40;  // names no face: stays
  // A corner of the planes x = 0 and z = 0: onto the y axis.
  m.k->vertex_count = hyb_add_vertex_record(m.k->vertices, m.k->vertex_count, 0, 3, 7, 9);
  m.k->imprint_corners = qv::alloc_array<int>(2);
  m.k->imprint_corners[0] = 0, m.k->imprint_corners[1] = 1, m.k->imprint_corner_count = 1;
  m.k->vertices[10].aux = 5;
  m.k->debug = 1;
  qv_test::StdoutCapture out;
  EXPECT_EQ(hyb_project_imprint_vertices(m.k), 0);
  EXPECT_NE(out.finish().find("imprint 4 BL nodes on the surface \n"), std::string::npos);
  EXPECT_EQ(m.at(10), (std::array<double, 3>{0, 7, 0}));
  EXPECT_EQ(m.at(6), (std::array<double, 3>{0.3, 0.2, 0}));
  EXPECT_EQ(m.at(7), (std::array<double, 3>{0.5, 0.5, -2}));
  EXPECT_EQ(m.at(8), (std::array<double, 3>{4, 0, 4}));
  EXPECT_EQ(m.at(9), (std::array<double, 3>{0, 2, 3}));
  EXPECT_EQ(m.at(5), (std::array<double, 3>{2, 0, 5}));
  EXPECT_EQ(m.at(0), (std::array<double, 3>{0, 0, 0}));  // unmarked
}

TEST(HybridImprint, FlatElementsOfMarkedVerticesOnlyAreRemovedTheOthersPacked) {
  Mesh m;
  for (int v : {0, 1, 2, 3, 4}) m.k->vertices[v].aux = 1;
  kmesh *k = m.k;
  // Marked but not flat (between two sides at a corner of them): stays.
  k->tetrahedron_count = hyb_add_tetra_record(k->tetrahedra, 0, 0, 1, 3, 4, 10);
  k->tetrahedron_count = hyb_add_tetra_record(k->tetrahedra, 1, 0, 1, 2, 3, 11);  // flat: goes
  k->tetrahedron_count = hyb_add_tetra_record(k->tetrahedra, 2, 0, 1, 2, 6, 12);
  k->tetrahedron_count = hyb_add_tetra_record(k->tetrahedra, 3, 3, 2, 1, 0, 13);  // goes
  k->tetrahedron_count = hyb_add_tetra_record(k->tetrahedra, 4, 6, 7, 8, 9, 14);
  k->hexahedron_count = hyb_set_hexa_record(k->hexahedra, 0, 0, 1, 2, 3, 0, 1, 2, 3, 21);  // goes
  k->hexahedron_count = hyb_set_hexa_record(k->hexahedra, 1, 0, 1, 2, 3, 6, 7, 8, 9, 22);
  EXPECT_EQ(hyb_remove_imprinted_elements(k), 0);
  ASSERT_EQ(k->tetrahedron_count, 3);
  EXPECT_EQ(k->tetrahedra[0].v[kHybVolumeRef], 10);
  EXPECT_EQ(k->tetrahedra[1].v[kHybVolumeRef], 12);
  EXPECT_EQ(k->tetrahedra[1].v[kHybVolumeVertex + 3], 6);
  EXPECT_EQ(k->tetrahedra[2].v[kHybVolumeRef], 14);
  ASSERT_EQ(k->hexahedron_count, 1);
  EXPECT_EQ(k->hexahedra[0].v[kHybVolumeRef], 22);
}

}  // namespace
