// Element records and the text mesh writers, byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hybrid/kernel/io/hyb_mesh_writers.h"
#include "hybrid/kernel/records/hyb_records.h"
#include "testing/capture.h"

namespace {

TEST(HybridRecords, SettersFillEverySlotAndReturnTheNextIndex) {
  hyb_face_record faces[3];
  hyb_volume_record volumes[4];
  hyb_vertex_record vertices[1];
  // Filling each volume slot with 77 first separates a slot the setters write from one they leave
  // alone: -1 below must come from a setter, and a surviving 77 proves the slot was not touched.
  for (auto &v : volumes)
    for (auto &x : v.v) x = 77;
  // The return value is the index plus one, so a caller can feed it back as the next free
  // position.
  EXPECT_EQ(hyb_add_vertex_record(vertices, 0, 7, 0.1, 2, -3.5), 1);
  EXPECT_EQ(vertices[0].link, -1);
  EXPECT_EQ(vertices[0].parent, -1);
  EXPECT_EQ(vertices[0].kind, 0);
  EXPECT_EQ(hyb_set_triangle_record(faces, 0, 0, 1, 2, 5), 1);
  EXPECT_EQ(faces[0].v[kHybFaceKind], 3);
  EXPECT_EQ(faces[0].v[kHybFaceVertex + 3], -1);
  EXPECT_EQ(faces[0].v[kHybFaceAdj], -1);
  EXPECT_EQ(faces[0].v[kHybFaceAdjEdge + 3], -1);
  EXPECT_EQ(faces[0].v[kHybFaceState], 0);
  EXPECT_EQ(hyb_set_quad_record(faces, 1, 0, 1, 2, 3, 6), 2);
  EXPECT_EQ(faces[1].v[kHybFaceKind], 4);
  EXPECT_EQ(hyb_add_tetra_record(volumes, 0, 0, 1, 2, 3, 1), 1);
  // Vertices start at slot 2, so a tetrahedron fills 2 to 5 and its unused vertex slots 6 to 9
  // must read -1; the pyramid's fifth vertex lands in slot 6.
  for (int s = 6; s <= 9; ++s) EXPECT_EQ(volumes[0].v[s], -1);
  EXPECT_EQ(hyb_set_pyramid_record(volumes, 1, 0, 1, 2, 3, 4, 2), 2);
  EXPECT_EQ(volumes[1].v[6], 4);
  for (int s = 7; s <= 17; ++s) EXPECT_EQ(volumes[1].v[s], -1);
  EXPECT_EQ(volumes[1].v[kHybVolumeFlag], 77);  // never written by a setter
  EXPECT_EQ(hyb_set_hexa_record(volumes, 2, 0, 1, 2, 3, 4, 5, 6, 7, 3), 3);
  EXPECT_EQ(volumes[2].v[kHybVolumeKind], 8);
  // Eight corners are passed with 3 and 5 given twice, which leaves six distinct vertices, and the
  // kind comes out as 6.
  EXPECT_EQ(hyb_set_volume_element_record(volumes, 3, 0, 1, 2, 3, 3, 4, 5, 5, 6, 9), 4);
  EXPECT_EQ(volumes[3].v[kHybVolumeKind], 6);
}

TEST(HybridRecords, Geometry) {
  hyb_vertex_record v[4];
  hyb_add_vertex_record(v, 0, 0, 0, 0, 0);
  hyb_add_vertex_record(v, 1, 0, 2, 0, 0);
  hyb_add_vertex_record(v, 2, 0, 0, 2, 0);
  hyb_add_vertex_record(v, 3, 0, 0, 0, 3);
  // The edges 2, 2 and 3 give 2 * 2 * 3 / 6 = 2; swapping two vertices flips the sign.
  EXPECT_DOUBLE_EQ(hyb_tetra_signed_volume(v[0], v[1], v[2], v[3]), 2.0);
  EXPECT_DOUBLE_EQ(hyb_tetra_signed_volume(v[0], v[2], v[1], v[3]), -2.0);
  double n[3];
  // The return value is the length of the cross product before scaling, twice the area: (2,0,0) x
  // (0,2,0) = (0,0,4).
  EXPECT_DOUBLE_EQ(hyb_vertex_triangle_unit_normal(n, v[0], v[1], v[2]), 4.0);
  EXPECT_DOUBLE_EQ(n[2], 1.0);
  hyb_vertex_triangle_inward_normal(n, v[0], v[1], v[2]);
  EXPECT_DOUBLE_EQ(n[2], -1.0);
  double block[9];
  hyb_triangle_from_vertex_records(block, v[1], v[2], v[3]);
  EXPECT_EQ(block[0], 2.0);
  EXPECT_EQ(block[8], 3.0);
}

std::string contents(const char *path) { return qv_test::read_file(path); }

TEST(HybridWriters, EmptyDebugMesh) {
  qv_test::StdoutCapture out;
  // Null arrays are accepted with zero counts. Only the Vertices section is written when empty;
  // the others disappear from the file and from the console.
  EXPECT_EQ(hyb_write_debug_mesh("e.mesh", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(out.finish(), "write file e.mesh (mesh file)...\nPoints Number    0\n");
  EXPECT_EQ(contents("e.mesh"), "MeshVersionFormatted 1\nDimension 3\n\nVertices \n0\n\nEnd\n");
}

TEST(HybridWriters, DebugMeshSections) {
  hyb_vertex_record v[3];
  hyb_add_vertex_record(v, 0, 7, 0.1, 2, -3.5);
  hyb_add_vertex_record(v, 1, 0, 1.0 / 3.0, 0, 0);
  // These coordinates pin the number format: 1/3 is cut to ten significant digits, 1e-20 keeps its
  // exponent and 0.1 gets no trailing digits.
  hyb_add_vertex_record(v, 2, 0, 0, 1e-20, 0);
  hyb_face_record t[1], q[1];
  hyb_set_triangle_record(t, 0, 0, 1, 2, 5);
  hyb_set_quad_record(q, 0, 0, 1, 2, 1, 6);
  hyb_volume_record h[1];
  // A tetrahedron goes through the hexahedra array on purpose: file numbers are one-based, so
  // corners 0 1 2 0 become 1 2 3 1 and the four unused -1 slots become 0.
  hyb_add_tetra_record(h, 0, 0, 1, 2, 0, 4);
  const double normals[6] = {0, 0, 1, 0.5, 0, 0};
  qv_test::StdoutCapture out;
  EXPECT_EQ(hyb_write_debug_mesh("d.mesh", v, 3, t, 1, q, 1, h, 1, normals, 2), 1);
  EXPECT_EQ(out.finish(),
            "write file d.mesh (mesh file)...\nPoints Number    3\nTriangles Number    1\n"
            "Quadrilaterals Number    1\nHexahedra Number    1\n");
  EXPECT_EQ(contents("d.mesh"),
            "MeshVersionFormatted 1\nDimension 3\n"
            "\nVertices \n3\n0.1 2 -3.5 7\n0.3333333333 0 0 0\n0 1e-20 0 0\n"
            "\nTriangles \n1\n1 2 3 5\n"
            "\nQuadrilaterals \n1\n1 2 3 2 6\n"
            "\nHexahedra \n1\n1 2 3 1 0 0 0 0 4\n"
            "\nNormals \n2\n0 0 1 \n0.5 0 0 \n"
            "\nNormalAtVertices \n2\n1 1 \n2 2 \n"
            "\nEnd\n");
}

TEST(HybridWriters, MeshFileLeavesOutDeletedHexahedra) {
  hyb_vertex_record v[8];
  // The bits of i are the coordinates, so vertex 5 is (1, 0, 1).
  for (int i = 0; i < 8; ++i) hyb_add_vertex_record(v, i, 1, i & 1, (i >> 1) & 1, i >> 2);
  // This writer prints the link in the last vertex column, 3 here and -1 for the rest, where the
  // debug writer prints the number given to the setter.
  v[0].link = 3;
  hyb_volume_record tet[1], hex[3];
  hyb_add_tetra_record(tet, 0, 0, 1, 2, 4, 2);
  // Only the middle hexahedron gets 9999, the value that marks it as deleted. The console still
  // announces the 3 records passed in, while the file's section counts and lists 2.
  for (int i = 0; i < 3; ++i) hyb_set_hexa_record(hex, i, 0, 1, 3, 2, 4, 5, 7, 6, i == 1 ? 9999 : i);
  qv_test::StdoutCapture out;
  EXPECT_EQ(hyb_write_mesh_file("m.mesh", v, 8, nullptr, 0, nullptr, 0, tet, 1, hex, 3), 1);
  EXPECT_EQ(out.finish(),
            "write file m.mesh (mesh file format)...\nPoints Number    8\nTetrahedra Number    1\n"
            "Hexahedra Number    3\nEnd write m.mesh \n");
  const std::string text = contents("m.mesh");
  EXPECT_NE(text.find("\nVertices \n8\n0 0 0 3\n1 0 0 -1\n"), std::string::npos);
  EXPECT_NE(text.find("\nTetrahedra \n1\n1 2 3 5 2\n"), std::string::npos);
  EXPECT_NE(text.find("\nHexahedra \n2\n1 2 4 3 5 6 8 7 0\n1 2 4 3 5 6 8 7 2\n\nEnd \n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 6), "\nEnd \n");
}

TEST(HybridWriters, MissingDirectory) {
  qv_test::StdoutCapture out;
  EXPECT_EQ(hyb_write_mesh_file("no/such/dir/x.mesh", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(hyb_write_debug_mesh("no/such/dir/y.mesh", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), 0);
  // Neither failure message ends with a newline, so the second writer's first line follows
  // directly on the first one's text.
  EXPECT_EQ(out.finish(),
            "write file no/such/dir/x.mesh (mesh file format)...\nOpening \" no/such/dir/x.mesh \" fails"
            "write file no/such/dir/y.mesh (mesh file)...\nOpening \" no/such/dir/y.mesh \" fails");
}

}  // namespace
