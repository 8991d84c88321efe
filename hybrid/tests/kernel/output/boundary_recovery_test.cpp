// The boundary faces rebuilt after imprinting: the faces met by one element
// only, turned to look into the volume, each tagged from an equal input
// face, from the input faces its vertices are marked with, or from the one
// whose plane it lies in.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "common/support/qv_memory.h"
#include "hybrid/kernel/output/hyb_boundary_recovery.h"
#include "hybrid/kernel/records/hyb_records.h"
#include "testing/alloc_hook.h"

namespace {

// A prism or a tetrahedron on the unit corner (0 (0,0,0), 1 (1,0,0),
// 2 (0,1,0); 3..5 one above), and input faces over separate vertices:
// face 0 names no plane (tag 1), face 1 lies in z = 0 (tag 2), face 2 in
// y = 0 (tag 3), face 3 almost in z = 0 (tag 4, 1e-6 off), face 4 in x = 0 (tag 5).
struct Mesh {
  kmesh *k = qv::alloc_array<kmesh>(1);
  Mesh() {
    k->vertex_capacity = 16;
    k->vertices = qv::alloc_array<hyb_vertex_record>(16);
    const double xyz[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1},    {0, 1, 1},
                             {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {5, 0, 1}, {5, 1, 1e-6}, {5, 0, 5}};
    for (const auto &p : xyz) k->vertex_count = hyb_add_vertex_record(k->vertices, k->vertex_count, 0, p[0], p[1], p[2]);
    k->input_triangles = qv::alloc_array<hyb_face_record>(8);
    k->input_quadrangles = qv::alloc_array<hyb_face_record>(8);
    k->input_triangle_count = hyb_set_triangle_record(k->input_triangles, 0, 7, 7, 7, 1);
    k->input_triangle_count = hyb_set_triangle_record(k->input_triangles, 1, 6, 7, 8, 2);
    k->input_triangle_count = hyb_set_triangle_record(k->input_triangles, 2, 6, 7, 9, 3);
    k->input_triangle_count = hyb_set_triangle_record(k->input_triangles, 3, 6, 7, 10, 4);
    k->input_triangle_count = hyb_set_triangle_record(k->input_triangles, 4, 6, 8, 11, 5);
    k->triangle_capacity = k->quadrangle_capacity = 2;
    k->triangles = qv::alloc_array<hyb_face_record>(2);
    k->quadrangles = qv::alloc_array<hyb_face_record>(2);
    k->tetrahedra = qv::alloc_array<hyb_volume_record>(2);
    k->pyramids = qv::alloc_array<hyb_volume_record>(2);
    k->prisms = qv::alloc_array<hyb_volume_record>(2);
    k->hexahedra = qv::alloc_array<hyb_volume_record>(2);
  }
  ~Mesh() { kmesh_free(k); }
  void tetrahedron() { k->tetrahedron_count = hyb_add_tetra_record(k->tetrahedra, 0, 0, 1, 2, 3, 1); }
  void prism() {
    k->prism_count = hyb_set_volume_element_record(k->prisms, 0, 0, 1, 2, 3, 4, 5, -1, -1, 6, 1);
  }
  // Each vertex's input face, -1 for none (a mark is the face index + 1).
  void marks(std::array<int, 6> faces) {
    for (int v = 0; v < 6; ++v) k->vertices[v].aux = faces[static_cast<std::size_t>(v)] + 1;
  }
  // The tag of the rebuilt face over these vertices, -1 when there is none.
  int tag_of(std::vector<int> vertices) const {
    std::sort(vertices.begin(), vertices.end());
    const bool quad = vertices.size() == 4;
    const hyb_face_record *faces = quad ? k->quadrangles : k->triangles;
    for (int f = 0; f < (quad ? k->quadrangle_count : k->triangle_count); ++f) {
      std::vector<int> c(faces[f].v + kHybFaceVertex, faces[f].v + kHybFaceVertex + vertices.size());
      std::sort(c.begin(), c.end());
      if (c == vertices) return faces[f].v[kHybFaceRef];
    }
    return -1;
  }
  double volume_sign(const hyb_face_record &f, int opposite) const {
    const int *c = f.v + kHybFaceVertex;
    return hyb_tetra_signed_volume(k->vertices[c[0]], k->vertices[c[1]], k->vertices[c[2]], k->vertices[opposite]);
  }
};

TEST(HybridBoundaryRecovery, TrianglesTakeAnEqualInputFaceOrTheirMarksOrThePlaneTheyLieIn) {
  struct Row {
    const char *what;
    std::array<int, 6> aux;
    std::vector<int> face;
    int tag;
  };
  // The bottom (0, 1, 2) is held by the tetrahedron as (0, 2, 1): p = 0,
  // q = 2, r = 1. The side (3, 0, 1) lies in y = 0: p = 3, q = 0, r = 1.
  const std::vector<Row> rows = {
      {"every mark one tag, its plane or not", {2, 2, 2, 2, 0, 0}, {0, 1, 2}, 3},
      {"in the plane of r's face", {2, 1, 2, 0, 0, 0}, {0, 1, 2}, 2},
      {"in the plane of q's face", {2, 1, 0, 0, 0, 0}, {0, 1, 3}, 3},
      {"r's face only almost parallel: p's", {2, 3, 4, 0, 0, 0}, {0, 1, 2}, 3},
      {"nothing parallel: p's", {4, 4, 4, 2, 0, 0}, {0, 1, 3}, 3},
      // An unmarked vertex names no face (not input face 0).
      {"p unmarked, nothing parallel: no tag", {-1, 3, 4, 0, 0, 0}, {0, 1, 2}, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Mesh m;
    m.tetrahedron();
    m.marks(row.aux);
    ASSERT_EQ(hyb_recover_boundary_faces(m.k), 0);
    EXPECT_EQ(m.k->triangle_count, 4);
    EXPECT_EQ(m.tag_of(row.face), row.tag);
  }
  // An element face equal to an input triangle takes its tag, whatever the
  // marks; every rebuilt face looks into the element.
  Mesh m;
  m.tetrahedron();
  m.k->input_triangle_count = hyb_set_triangle_record(m.k->input_triangles, m.k->input_triangle_count, 2, 1, 3, 9);
  m.marks({2, 2, 2, 2, 0, 0});
  ASSERT_EQ(hyb_recover_boundary_faces(m.k), 0);
  EXPECT_EQ(m.tag_of({1, 2, 3}), 9);
  EXPECT_EQ(m.tag_of({0, 1, 2}), 3);
  for (int f = 0; f < m.k->triangle_count; ++f) {
    const int *c = m.k->triangles[f].v + kHybFaceVertex;
    int opposite = 0;
    while (opposite == c[0] || opposite == c[1] || opposite == c[2]) ++opposite;
    EXPECT_GT(m.volume_sign(m.k->triangles[f], opposite), 0) << f;
  }
}

TEST(HybridBoundaryRecovery, QuadranglesFollowTheirFirstAndThirdVertices) {
  struct Row {
    const char *what;
    std::array<int, 6> aux;
    int tag;
  };
  // The side (0, 1, 4, 3) lies in y = 0: k0 = 0, k2 = 4.
  const std::vector<Row> rows = {
      {"k0 and k2 agree", {4, 0, 0, 0, 4, 0}, 5},
      {"k2's face parallel", {1, 0, 0, 0, 2, 0}, 3},
      {"k2's face not parallel: k0's", {2, 0, 0, 0, 1, 0}, 3},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Mesh m;
    m.prism();
    m.marks(row.aux);
    ASSERT_EQ(hyb_recover_boundary_faces(m.k), 0);
    // The prism alone still makes its triangle table: two ends.
    EXPECT_EQ(m.k->triangle_count, 2);
    EXPECT_EQ(m.k->quadrangle_count, 3);
    EXPECT_EQ(m.tag_of({0, 1, 4, 3}), row.tag);
  }
  // A layer prism's outer quadrangle equal to an input quadrangle keeps its
  // tag.
  Mesh m;
  m.prism();
  m.k->input_quadrangle_count = hyb_set_quad_record(m.k->input_quadrangles, 0, 2, 5, 4, 1, 8);
  ASSERT_EQ(hyb_recover_boundary_faces(m.k), 0);
  EXPECT_EQ(m.tag_of({1, 2, 5, 4}), 8);
  EXPECT_EQ(m.tag_of({0, 1, 4, 3}), 0);  // unmarked: names no input face
}

TEST(HybridBoundaryRecovery, ListsWithoutElementFacesStayAndStoresGrow) {
  {
    // Tetrahedra only: the quadrangles are left as they were.
    Mesh m;
    m.tetrahedron();
    m.k->quadrangle_count = hyb_set_quad_record(m.k->quadrangles, 0, 6, 7, 8, 9, 5);
    ASSERT_EQ(hyb_recover_boundary_faces(m.k), 0);
    EXPECT_EQ(m.k->quadrangle_count, 1);
    EXPECT_EQ(m.k->quadrangles[0].v[kHybFaceRef], 5);
  }
  {
    // A pyramid without prisms or hexahedra makes both tables; four side
    // triangles outgrow the room of two.
    Mesh m;
    m.k->pyramid_count = hyb_set_pyramid_record(m.k->pyramids, 0, 0, 1, 4, 3, 2, 1);
    ASSERT_EQ(hyb_recover_boundary_faces(m.k), 0);
    EXPECT_EQ(m.k->triangle_count, 4);
    EXPECT_EQ(m.k->quadrangle_count, 1);
    EXPECT_GE(m.k->triangle_capacity, 4);
  }
  {
    // Hexahedra only: the triangles are left as they were.
    Mesh m;
    m.k->triangle_count = hyb_set_triangle_record(m.k->triangles, 0, 6, 7, 8, 5);
    m.k->hexahedron_count = hyb_set_hexa_record(m.k->hexahedra, 0, 0, 1, 1, 2, 3, 4, 4, 5, 1);
    ASSERT_EQ(hyb_recover_boundary_faces(m.k), 0);
    EXPECT_EQ(m.k->triangle_count, 1);
    EXPECT_EQ(m.k->quadrangle_count, 6);
  }
}

TEST(HybridBoundaryRecovery, EveryAllocationFailureGivesMinusFiveAndLeavesTheLists) {
  Mesh *m = nullptr;
  qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held held;
          m = new Mesh;
          m->prism();
          m->tetrahedron();
          m->k->triangle_count = 1;
        }
        const int status = hyb_recover_boundary_faces(m->k);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status, -5);
          EXPECT_EQ(m->k->triangle_count, 1);
        } else {
          EXPECT_EQ(status, 0);
        }
      },
      [&] {
        delete m;
        m = nullptr;
      });
}

}  // namespace
