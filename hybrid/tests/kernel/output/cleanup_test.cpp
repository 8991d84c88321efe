// The clean-up of the working mesh on hand-made records: ghosts, shape
// codes, prism cutting, the conversion of degenerated records and the free
// vertex removal.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "hybrid/kernel/output/hyb_cleanup.h"
#include "hybrid/kernel/records/hyb_records.h"
#include "quorvane/alloc.h"
#include "testing/capture.h"

namespace {

// A working mesh with room in every store (freed by kmesh_free).
struct Mesh {
  kmesh *k;
  explicit Mesh(int vertices) {
    k = static_cast<kmesh *>(quorvane_calloc(1, sizeof(kmesh)));
    k->vertex_capacity = vertices + 8;
    k->vertices = static_cast<hyb_vertex_record *>(quorvane_calloc(k->vertex_capacity, sizeof(hyb_vertex_record)));
    k->triangle_capacity = 32;
    k->triangles = static_cast<hyb_face_record *>(quorvane_calloc(32, sizeof(hyb_face_record)));
    k->quadrangle_capacity = 16;
    k->quadrangles = static_cast<hyb_face_record *>(quorvane_calloc(32, sizeof(hyb_face_record)));
    k->hexahedron_capacity = 16;
    k->hexahedra = static_cast<hyb_volume_record *>(quorvane_calloc(16, sizeof(hyb_volume_record)));
    for (int v = 0; v < vertices; ++v)
      k->vertex_count = hyb_add_vertex_record(k->vertices, v, 0, v % 2, (v / 2) % 2, v / 4);
  }
  ~Mesh() { kmesh_free(k); }
  void hexa(std::array<int, 8> s) {
    k->hexahedron_count =
        hyb_set_hexa_record(k->hexahedra, k->hexahedron_count, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], 0);
  }
  std::array<int, 8> slots(int h) const {
    std::array<int, 8> s{};
    for (int i = 0; i < 8; ++i) s[i] = k->hexahedra[h].v[kHybVolumeVertex + i];
    return s;
  }
  template <int N>
  std::array<int, N> element(const hyb_volume_record *list, int e) const {
    std::array<int, N> s{};
    for (int i = 0; i < N; ++i) s[i] = list[e].v[kHybVolumeVertex + i];
    return s;
  }
};

TEST(HybridCleanup, GhostsRepointFacesAndReduceTheCollapsedOnes) {
  Mesh m(12);
  kmesh *k = m.k;
  k->vertices[5].link = 1;  // 5 follows 1, 6 follows 5 (and so 1)
  k->vertices[6].link = 5;
  // Triangles: one of roots, one that collapses.
  k->triangle_count = hyb_set_triangle_record(k->triangles, 0, 0, 1, 2, 7);
  k->triangle_count = hyb_set_triangle_record(k->triangles, 1, 1, 5, 3, 7);
  // Five quadrangles (tags 11..15); the third has two corners on 1: a
  // triangle; the fourth has only two distinct corners: gone.
  const int quads[5][4] = {{0, 1, 2, 3}, {2, 3, 4, 7}, {0, 1, 6, 8}, {1, 5, 6, 1}, {8, 9, 10, 11}};
  for (int q = 0; q < 5; ++q)
    k->quadrangle_count = hyb_set_quad_record(k->quadrangles, q, quads[q][0], quads[q][1], quads[q][2], quads[q][3], 11 + q);
  ASSERT_EQ(hyb_remove_ghosts(k), 0);
  ASSERT_EQ(k->quadrangle_count, 3);
  const int kept[3][4] = {{0, 1, 2, 3}, {2, 3, 4, 7}, {8, 9, 10, 11}};
  for (int q = 0; q < 3; ++q)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k->quadrangles[q].v[kHybFaceVertex + i], kept[q][i]);
  // The fifth moved into the third slot, which keeps its tag.
  EXPECT_EQ(k->quadrangles[2].v[kHybFaceRef], 13);
  ASSERT_EQ(k->triangle_count, 2);
  const int tris[2][3] = {{0, 1, 2}, {0, 1, 8}};
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(k->triangles[t].v[kHybFaceVertex + i], tris[t][i]);
    EXPECT_EQ(k->triangles[t].v[kHybFaceRef], 2);
  }
  // A record whose slots 0-1 and 2-3 follow one vertex each is turned.
  k->vertices[7].link = 9, k->vertices[8].link = 9, k->vertices[10].link = 11, k->vertices[4].link = 11;
  m.hexa({7, 8, 10, 4, 0, 1, 2, 3});
  m.hexa({9, 7, 10, 4, 0, 1, 2, 3});  // 9 is what 7 follows: not turned
  ASSERT_EQ(hyb_remove_ghosts(k), 0);
  EXPECT_EQ(m.slots(0), (std::array<int, 8>{0, 1, 8, 7, 3, 2, 10, 4}));
  EXPECT_EQ(m.slots(1), (std::array<int, 8>{9, 7, 10, 4, 0, 1, 2, 3}));
}

TEST(HybridCleanup, ShapeCodesByDistinctVertices) {
  Mesh m(8);
  m.hexa({0, 0, 0, 0, 1, 1, 1, 1});  // 2
  m.hexa({0, 1, 2, 2, 0, 1, 2, 2});  // 3
  m.hexa({0, 1, 2, 2, 3, 3, 3, 3});  // 4
  m.hexa({0, 1, 2, 3, 4, 4, 4, 4});  // 5
  m.hexa({0, 1, 2, 2, 4, 5, 6, 6});  // 6
  m.hexa({0, 1, 2, 3, 0, 5, 6, 7});  // 7
  m.hexa({0, 1, 2, 3, 4, 5, 6, 7});  // 8
  hyb_shape_counts counts{};
  hyb_kmesh_analysis(m.k, 0, &counts);
  const int codes[7] = {2, 3, 1, 5, 6, 7, 8};
  for (int h = 0; h < 7; ++h) EXPECT_EQ(m.k->hexahedra[h].v[kHybVolumeRef], codes[h]) << h;
  const int expected[8] = {0, 1, 1, 1, 1, 1, 1, 1};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(counts.counts[n], expected[n]) << n + 1;
}

TEST(HybridCleanup, PrismsCutIntoThreeTetrahedraFromTheSmallestVertex) {
  Mesh m(16);
  m.hexa({10, 11, 12, 12, 13, 14, 15, 15});
  ASSERT_EQ(hyb_cut_prisms(m.k), 0);
  EXPECT_EQ(m.k->hexahedron_count, 0);
  ASSERT_EQ(m.k->tetrahedron_count, 3);
  const std::array<int, 4> expected[3] = {{10, 11, 12, 15}, {10, 11, 15, 14}, {10, 14, 15, 13}};
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(m.element<4>(m.k->tetrahedra, t), expected[t]);
    EXPECT_EQ(m.k->tetrahedra[t].v[kHybVolumeRef], 0);
  }
}

TEST(HybridCleanup, ConversionByDistinctVertices) {
  // Points of a unit cube: vertex v at (v & 1, (v >> 1) & 1, v >> 2).
  Mesh m(8);
  kmesh *k = m.k;
  // A pyramid record (base 0 1 3 2 in the plane z = 0, apex 4).
  m.hexa({0, 1, 3, 2, 4, 4, 4, 4});
  // Four distinct vertices in negative order.
  m.hexa({0, 2, 1, 4, 4, 4, 4, 4});
  // s4 = s0 and s5 = s1.
  m.hexa({0, 1, 3, 2, 0, 1, 7, 6});
  // Three distinct vertices: nothing.
  m.hexa({0, 1, 2, 2, 0, 1, 2, 2});
  // A hexahedron stays.
  m.hexa({0, 1, 3, 2, 4, 5, 7, 6});
  hyb_shape_counts counts{};
  hyb_kmesh_analysis(k, 0, &counts);
  ASSERT_EQ(hyb_convert_degenerated_hexa(k, 0, &counts), 0);
  ASSERT_EQ(k->pyramid_count, 1);
  EXPECT_EQ(m.element<5>(k->pyramids, 0), (std::array<int, 5>{2, 0, 1, 3, 4}));  // (s3, s0, s1, s2 | s4)
  ASSERT_EQ(k->tetrahedron_count, 1);
  const std::array<int, 4> t = m.element<4>(k->tetrahedra, 0);
  EXPECT_GT(hyb_tetra_signed_volume(k->vertices[t[0]], k->vertices[t[1]], k->vertices[t[2]], k->vertices[t[3]]), 0);
  EXPECT_EQ(k->tetrahedra[0].v[kHybVolumeRef], 3);
  ASSERT_EQ(k->prism_count, 1);
  EXPECT_EQ(m.element<6>(k->prisms, 0), (std::array<int, 6>{0, 2, 6, 1, 3, 7}));  // (s0, s3, s7 / s1, s2, s6)
  ASSERT_EQ(k->hexahedron_count, 1);
  EXPECT_EQ(m.slots(0), (std::array<int, 8>{0, 1, 3, 2, 4, 5, 7, 6}));
  EXPECT_EQ(k->hexahedra[0].v[kHybVolumeRef], 8);
}

// A seven-vertex record (s4 = s0) under a first-pass pyramid on its top
// face: the pyramid goes ("ignore existing pyra ") and two tetrahedra on
// the record's own top diagonal take its place.
TEST(HybridCleanup, SevenVerticesSplitThePyramidOnTheirTopFace) {
  Mesh m(10);
  kmesh *k = m.k;
  m.hexa({0, 1, 3, 2, 0, 5, 7, 6});
  m.hexa({0, 5, 7, 6, 9, 9, 9, 9});  // a pyramid on {0, 5, 7, 6}, apex 9
  hyb_shape_counts counts{};
  hyb_kmesh_analysis(k, 0, &counts);
  qv_test::StdoutCapture out;
  ASSERT_EQ(hyb_convert_degenerated_hexa(k, 0, &counts), 0);
  std::fflush(stdout);
  EXPECT_NE(out.finish().find("ignore existing pyra "), std::string::npos);
  // Three pyramids round the centre; the first-pass pyramid dropped.
  EXPECT_EQ(k->pyramid_count, 3);
  EXPECT_EQ(k->vertex_count, 11);  // the centre
  // Four tetrahedra on the centre, then the two on the top face (slots
  // 4, 5, 6, 7: diagonal 5-7) with the apex.
  ASSERT_EQ(k->tetrahedron_count, 6);
  EXPECT_EQ(m.element<4>(k->tetrahedra, 4), (std::array<int, 4>{0, 5, 6, 9}));
  EXPECT_EQ(m.element<4>(k->tetrahedra, 5), (std::array<int, 4>{5, 7, 6, 9}));
  EXPECT_EQ(k->hexahedron_count, 0);
}

TEST(HybridCleanup, FreeVerticesGoAndTheOthersFollowTheInputFaces) {
  Mesh m(12);
  kmesh *k = m.k;
  k->input_triangles = static_cast<hyb_face_record *>(quorvane_calloc(1, sizeof(hyb_face_record)));
  k->input_triangle_count = hyb_set_triangle_record(k->input_triangles, 0, 0, 2, 1, 1);
  k->pyramids = static_cast<hyb_volume_record *>(quorvane_calloc(1, sizeof(hyb_volume_record)));
  k->prisms = static_cast<hyb_volume_record *>(quorvane_calloc(1, sizeof(hyb_volume_record)));
  k->tetrahedra = static_cast<hyb_volume_record *>(quorvane_calloc(1, sizeof(hyb_volume_record)));
  k->pyramid_count = hyb_set_pyramid_record(k->pyramids, 0, 0, 1, 9, 8, 11, 5);
  k->prism_count = hyb_set_volume_element_record(k->prisms, 0, 0, 1, 2, 9, 10, 6, -1, -1, 6, 6);
  k->tetrahedron_count = hyb_add_tetra_record(k->tetrahedra, 0, 7, 0, 1, 2, 3);
  const double x7 = k->vertices[7].x, z11 = k->vertices[11].z;
  ASSERT_EQ(hyb_remove_free_vertices(k, 0), 0);
  // 0 1 2 keep their numbers; then 9 8 11 (pyramid), 10 6 (prism), 7 (tetrahedron).
  EXPECT_EQ(k->vertex_count, 9);
  EXPECT_EQ(m.element<5>(k->pyramids, 0), (std::array<int, 5>{0, 1, 3, 4, 5}));
  EXPECT_EQ(m.element<6>(k->prisms, 0), (std::array<int, 6>{0, 1, 2, 3, 6, 7}));
  EXPECT_EQ(m.element<4>(k->tetrahedra, 0), (std::array<int, 4>{8, 0, 1, 2}));
  EXPECT_EQ(k->vertices[8].x, x7);
  EXPECT_EQ(k->vertices[5].z, z11);
  for (int v = 0; v < k->vertex_count; ++v) EXPECT_EQ(k->vertices[v].link, v);
}

}  // namespace
