// The first steps of a layer: growing faces and the new layer's vertices.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hybrid/kernel/layers/hyb_layer_vertices.h"
#include "hybrid/kernel/records/hyb_records.h"

namespace {

// A height function for kmesh_set_height_function: user points at the growth ratio, so a step of
// 0.1 with ratio 1.2 gives 0.12. The integer argument is ignored.
double progression(int, void *user, double h) { return h * *static_cast<double *>(user); }

TEST(LayerVertices, CopiesFollowTheirNormalAndTheHeightFunction) {
  // Room for the base and exactly three layers of copies, 3 x 4 = 12, so that a fourth layer finds
  // the list full.
  const int base = 3, layers = 3, room = base * (layers + 1);
  std::vector<hyb_vertex_record> verts(room);
  std::vector<double> normals(3 * room), heights(room);
  std::vector<int> partner(room, -1);
  kmesh k{};
  k.vertices = verts.data(), k.normals = normals.data(), k.heights = heights.data(), k.partner = partner.data();
  k.vertex_capacity = room;
  for (int v = 0; v < base; ++v) {
    k.vertex_count = hyb_add_vertex_record(k.vertices, v, 0, v, 0, 0);
    normals[3 * v + 2] = 1;
    heights[v] = 0.1;
  }
  // One vertex of each sort: 0 is marked and has no partner, 1 is unmarked, 2 is marked but has
  // partner 0. The links checked at the end tell them apart.
  verts[0].mark = 1, verts[1].mark = 0, verts[2].mark = 1;
  verts[0].aux = 7;
  partner[2] = 0;
  double r = 1.2;
  kmesh_set_height_function(&k, progression, &r);
  hyb_front front{};
  for (int l = 0; l < layers; ++l) {
    k.current_layer = l + 1;
    // A layer grows from the copies made just before it, so they are given the marks of their base
    // vertices first; v % base finds the base vertex.
    for (int v = l * base; v < (l + 1) * base; ++v) k.vertices[v].mark = verts[v % base].mark;
    // The range is the topmost layer so far: 0..2 yields 3..5, then 3..5 yields 6..8, then 6..8
    // yields 9..11.
    ASSERT_EQ(hyb_grow_layer_vertices(&k, &front, &front, l * base, (l + 1) * base), 0);
  }
  ASSERT_EQ(k.vertex_count, room);
  // The steps are 0.1, 0.12 and 0.144, which sum to 0.364. A copy stores the height of the step
  // after its own, so vertex 9 holds 0.144 x 1.2 = 0.1728.
  EXPECT_NEAR(verts[3].z, 0.1, 1e-15);
  EXPECT_NEAR(verts[6].z, 0.22, 1e-15);
  EXPECT_NEAR(verts[9].z, 0.364, 1e-15);
  EXPECT_NEAR(heights[9], 0.1728, 1e-15);
  EXPECT_EQ(verts[3].parent, 0);
  // The parent is the vertex one layer down, not the base vertex, while aux is handed on from copy
  // to copy.
  EXPECT_EQ(verts[6].parent, 3);
  EXPECT_EQ(verts[9].aux, 7);
  EXPECT_EQ(verts[9].kind, 1);
  EXPECT_EQ(verts[3].link, -1);  // grows
  EXPECT_EQ(verts[4].link, 1);   // held at its vertex
  EXPECT_EQ(verts[5].link, 0);   // follows its partner
  // Full: -5, nothing written past the list.
  k.current_layer = 4;
  EXPECT_EQ(hyb_grow_layer_vertices(&k, &front, &front, 9, 12), -5);
  EXPECT_EQ(k.vertex_count, room);
}

TEST(LayerVertices, GrowingFacesByTag) {
  std::vector<hyb_vertex_record> verts(6);
  for (int v = 0; v < 6; ++v) hyb_add_vertex_record(verts.data(), v, 0, v, v % 2, 0);
  std::vector<hyb_face_record> faces(3);
  hyb_set_triangle_record(faces.data(), 0, 0, 1, 2, 1);
  hyb_set_triangle_record(faces.data(), 1, 1, 3, 2, 2);  // shares an edge with face 0
  hyb_set_triangle_record(faces.data(), 2, 3, 4, 5, 2);
  // Starts at 9, a value no face should end with, so a state left unwritten would show.
  std::vector<int> state(3, 9);
  hyb_front in{};
  in.faces = faces.data(), in.verts = verts.data(), in.face_state = state.data();
  in.nbface = in.nbtri = 3, in.nbvert = 6;
  kmesh k{};
  const int tags[1] = {1};
  hyb_mark_growing_faces(&k, &in, &in, 1, tags);
  // Face 0 has the tag and grows (1), face 1 has another tag but touches it (2), and face 2 meets
  // only face 1 (0).
  EXPECT_EQ(state, (std::vector<int>{1, 2, 0}));
  // Vertex 2 is a corner of growing face 0; vertex 3 belongs only to faces 1 and 2 and stays
  // unmarked.
  EXPECT_EQ(verts[2].mark, 1);
  EXPECT_EQ(verts[3].mark, 0);
  // The tag -2 selects every face whatever its reference.
  const int all[1] = {-2};
  hyb_mark_growing_faces(&k, &in, &in, 1, all);
  EXPECT_EQ(state, (std::vector<int>{1, 1, 1}));
}

// A quadrangle and a triangle on vertices 0..3 move onto the copies 4..7;
// the remaps make corners meet.
TEST(LayerVertices, FacesMoveOntoTheNewLayer) {
  struct Case {
    const char *what;
    std::vector<std::pair<int, int>> remaps;
    // Which faces obey the remaps: -2 all, -1 none, otherwise those of this reference. The
    // triangle has reference 5 and the quadrangle 3, so 3 merges corners of the quadrangle alone.
    int moved_ref;
    std::vector<int> quad;                   // empty: no quadrangle left
    std::vector<std::vector<int>> triangles;  // in order
    bool point;
  } cases[] = {
      {"plain", {}, -2, {4, 5, 6, 7}, {{4, 5, 6}}, false},
      {"c1 = c2", {{6, 5}}, -2, {}, {{4, 5, 7}}, false},  // the triangle (4, 5, 5) goes
      {"c0 = c1", {{5, 4}}, -2, {}, {{4, 6, 7}}, false},
      {"four equal", {{5, 4}, {6, 4}, {7, 4}}, -2, {}, {}, true},
      {"no face selected", {{6, 5}}, -1, {4, 5, 6, 7}, {{4, 5, 6}}, false},
      {"only ref 3", {{6, 5}}, 3, {}, {{4, 5, 6}, {4, 5, 7}}, false},
  };
  // With 6 remapped to 5, the quadrangle (4, 5, 6, 7) becomes (4, 5, 5, 7) and is stored as
  // triangle (4, 5, 7), after any triangle that survives.
  for (const Case &c : cases) {
    std::vector<hyb_vertex_record> verts(8);
    for (int v = 0; v < 8; ++v) hyb_add_vertex_record(verts.data(), v, 0, v, 0, 0);
    for (auto [v, r] : c.remaps) verts[v].remap = r;
    std::vector<hyb_face_record> tris(4), quads(2);
    std::vector<hyb_volume_record> pyr(1), hex(2);
    kmesh k{};
    // The copy of vertex v is v + 4, the layer base plus its index.
    k.vertices = verts.data(), k.vertex_count = 8, k.layer_vertex_base = 4, k.current_layer = 1;
    k.moved_face_ref = c.moved_ref;
    k.triangles = tris.data(), k.triangle_capacity = 4;
    k.quadrangles = quads.data();
    k.pyramids = pyr.data(), k.hexahedra = hex.data(), k.hexahedron_capacity = 2;
    k.triangle_count = hyb_set_triangle_record(k.triangles, 0, 0, 1, 2, 5);
    k.quadrangle_count = hyb_set_quad_record(k.quadrangles, 0, 0, 1, 2, 3, 3);
    // A prism written as a hexahedron record with its third corner doubled, below and above; the
    // move must empty this list into the hexahedra.
    k.pyramid_count = hyb_set_hexa_record(k.pyramids, 0, 0, 1, 2, 2, 4, 5, 6, 6, 0);
    k.pyramids[0].v[kHybVolumeFlag] = 1;
    hyb_front front{};  // no face states to carry
    // The collapse of a quadrangle to a point shows only as a printed message, so stdout is
    // captured around the move.
    testing::internal::CaptureStdout();
    ASSERT_EQ(hyb_layer_move_faces(&k, &front), 0) << c.what;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("reduction a un point ... \n") != std::string::npos, c.point) << c.what;
    ASSERT_EQ(k.quadrangle_count, c.quad.empty() ? 0 : 1) << c.what;
    for (int i = 0; i < 4 && !c.quad.empty(); ++i) EXPECT_EQ(quads[0].v[kHybFaceVertex + i], c.quad[i]) << c.what;
    // Must stop on a mismatch, since the loop below indexes the expected list by the actual count.
    ASSERT_EQ(k.triangle_count, static_cast<int>(c.triangles.size())) << c.what;
    for (int t = 0; t < k.triangle_count; ++t) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(tris[t].v[kHybFaceVertex + i], c.triangles[t][i]) << c.what;
      // A triangle made from a quadrangle must be a full triangle record too: fourth corner -1 and
      // kind 3.
      EXPECT_EQ(tris[t].v[kHybFaceVertex + 3], -1);
      EXPECT_EQ(tris[t].v[kHybFaceKind], 3);
    }
    EXPECT_EQ(k.pyramid_count, 0);
    ASSERT_EQ(k.hexahedron_count, 1);
    EXPECT_EQ(hex[0].v[kHybVolumeRef], 1);
    EXPECT_EQ(hex[0].v[kHybVolumeFlag], 1);
  }
}

}  // namespace
