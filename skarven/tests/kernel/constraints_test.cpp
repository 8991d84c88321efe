// Constraint tables, the flood within required faces and the interface
// faces, on the five-tetrahedron cube.

#include <algorithm>
#include <array>

#include "skarven/kernel/skv_constraints.h"
#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

namespace {

// Loads the cube and builds the two tables that walks through the mesh rely on. Every vertex then
// counts as an input vertex, because nv_fix is raised to nv.
void fill_box(skv_kernel *kernel) {
  skv_test::fill_kernel(kernel, tetra_kit::box_five());
  ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
  kernel->nv_fix = kernel->nv;
}

// The face of t opposite position j, as the kernel orders it.
std::array<int, 3> face_of(const skv_kernel *kernel, int t, int j) {
  const int *tv = skv_tetra_of(kernel, t);
  // The table gives the three positions other than j in a fixed order.
  const int *f = skv_opposite_face[j];
  return {tv[f[0]], tv[f[1]], tv[f[2]]};
}

}  // namespace

TEST_F(KernelTest, ConstraintTablesHoldSetsOnce) {
  ASSERT_EQ(skv_create_constraint_tables(kernel, 50), 0);
  // The edge table gets twice the buckets of the face table, here for 50 and again for 500 below,
  // although the counts do not grow in proportion to the argument.
  EXPECT_EQ(kernel->constrained_edges->bucket_count, 202);
  EXPECT_EQ(kernel->constrained_faces->bucket_count, 101);
  for (const skv_edge_shell *shell : kernel->edge_shells) ASSERT_NE(shell, nullptr);

  ASSERT_EQ(skv_constrain_edge(kernel, 3, 5), 0);
  // Adding the same edge the other way round succeeds with status 0 but stores nothing; the
  // rotated face below behaves alike.
  ASSERT_EQ(skv_constrain_edge(kernel, 5, 3), 0);
  EXPECT_EQ(kernel->constrained_edges->count, 1);
  ASSERT_EQ(skv_constrain_face(kernel, 9, 7, 2), 0);
  ASSERT_EQ(skv_constrain_face(kernel, 7, 2, 9), 0);
  EXPECT_EQ(kernel->constrained_faces->count, 1);
  const int edge[2] = {5, 3}, missing[2] = {5, 4};
  // A lookup returns the entry number, counted from 1, so 0 is free to mean absent.
  EXPECT_EQ(skv_constraint_table_find(kernel->constrained_edges, 2, edge), 1);
  EXPECT_EQ(skv_constraint_table_find(kernel->constrained_edges, 2, missing), 0);

  // Apex faces and edges, then growth by 21 past the first 101 entries...
  ASSERT_EQ(skv_constrain_apex_faces_edges(kernel, 1, 2, 3, 4), 0);
  // The call adds three faces and three edges to the one of each already there.
  EXPECT_EQ(kernel->constrained_faces->count, 4);
  EXPECT_EQ(kernel->constrained_edges->count, 4);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(skv_constrain_face(kernel, 1000 + i, 2000, 3000 + i), 0);
  EXPECT_EQ(kernel->constrained_faces->count, 204);
  // 204 entries need five steps: 101 + 4 * 21 = 185 is too small, 101 + 5 * 21 = 206 is enough.
  EXPECT_EQ(kernel->constrained_faces->capacity, 101 + 5 * 21);
  for (int i = 0; i < 200; ++i) {
    // The vertices are looked up in another order than they were added, and after several growths,
    // so a lost or misplaced entry would show.
    const int face[3] = {3000 + i, 1000 + i, 2000};
    ASSERT_NE(skv_constraint_table_find(kernel->constrained_faces, 3, face), 0);
  }
  // ... and by a seventeenth above 373.
  for (int i = 200; kernel->constrained_faces->count < 374; ++i) skv_constrain_face(kernel, 1000 + i, 2000, 3000 + i);
  // At 374 entries the capacity is 374 as well (101 + 13 * 21), so the table is exactly full.
  const int before = kernel->constrained_faces->capacity;
  // New faces are added until the capacity changes. The count is then one above the old capacity,
  // so count - 1 = 374 and the growth is 374 / 17 = 22.
  for (int i = 0; kernel->constrained_faces->capacity == before; ++i)
    ASSERT_EQ(skv_constrain_face(kernel, 50000 + i, 1, 2), 0);
  EXPECT_EQ(kernel->constrained_faces->capacity - before, (kernel->constrained_faces->count - 1) / 17);

  // A reset empties the tables but keeps them; the old keys must no longer be found.
  skv_reset_constraint_tables(kernel);
  EXPECT_EQ(kernel->constrained_faces->count, 0);
  EXPECT_EQ(skv_constraint_table_find(kernel->constrained_edges, 2, edge), 0);

  // Creating again while tables exist gives tables of the new size.
  ASSERT_EQ(skv_create_constraint_tables(kernel, 500), 0);
  EXPECT_EQ(kernel->constrained_edges->bucket_count, 1000);
  EXPECT_EQ(kernel->constrained_faces->bucket_count, 500);
  skv_free_constraint_tables(kernel);
  EXPECT_EQ(kernel->constrained_edges, nullptr);
  EXPECT_EQ(skv_constrain_edge(kernel, 1, 2), -5);  // no table
}

TEST_F(KernelTest, FloodStopsAtRequiredFacesAndInterfaceFacesComeOnce) {
  fill_box(kernel);
  // No required face: the whole cube is one piece with its 12 boundary faces.
  skv_constraint_table *interface = skv_constraint_table_new(3, 31, 4);
  ASSERT_NE(interface, nullptr);
  // The flags are cleared before the first collection only, so the second call, started from
  // another tetrahedron of the piece, works with what the first one left.
  ASSERT_EQ(skv_clear_tetra_flags(kernel), 0);
  ASSERT_EQ(skv_collect_interface_faces(kernel, 3, interface), 0);
  ASSERT_EQ(skv_collect_interface_faces(kernel, 1, interface), 0);  // same piece: nothing twice
  // Six sides of the cube, two triangles each.
  EXPECT_EQ(interface->count, 12);
  // Entries start at 1 and take three integers each, so entry e begins at 3 * e.
  for (int e = 1; e <= interface->count; ++e) EXPECT_NE(skv_constraint_table_find(interface, 3, interface->entries + 3 * e), 0);

  // The four faces of the central tetrahedron required: floods stop there.
  kernel->required_faces_table = skv_constraint_table_new(3, 17, 4);
  for (int j = 0; j < 4; ++j) {
    const auto f = face_of(kernel, 3, j);
    ASSERT_EQ(skv_constraint_table_add(kernel->required_faces_table, 3, f.data()), 0);
  }
  qv::int_array *list = qv::int_array_new(2);
  // The list is both seed and result: it starts with one tetrahedron and the flood appends what it
  // reaches. A count still at 1 means that no required face was crossed.
  qv::int_array_push(list, 3);
  ASSERT_EQ(skv_flood_within_required_faces(kernel, list), 0);
  EXPECT_EQ(list->count, 1);
  list->count = 0;
  // Tetrahedron 1 sits in a corner; its only neighbour is the central one, behind a required face.
  qv::int_array_push(list, 1);
  ASSERT_EQ(skv_flood_within_required_faces(kernel, list), 0);
  EXPECT_EQ(list->count, 1);
  qv::int_array_free(list);

  // A piece bounded only by required faces has no interface face.
  skv_constraint_table *inner = skv_constraint_table_new(3, 31, 4);
  // The flags must be cleared again, or the marks of the earlier collection would stand in the way
  // of this one.
  ASSERT_EQ(skv_clear_tetra_flags(kernel), 0);
  ASSERT_EQ(skv_collect_interface_faces(kernel, 3, inner), 0);
  EXPECT_EQ(inner->count, 0);
  ASSERT_EQ(skv_collect_interface_faces(kernel, 2, inner), 0);
  // The corner's fourth face is the required one towards the centre and is left out.
  EXPECT_EQ(inner->count, 3);  // a corner tetrahedron's three cube faces
  skv_constraint_table_free(inner);
  skv_constraint_table_free(interface);
}

TEST_F(KernelTest, RequiredAndRecoveryTablesFromTheKernelsEdgesAndFaces) {
  ASSERT_EQ(skv_reallocate(kernel, 10, 10, 3, 3, 0), 0);
  kernel->nv = kernel->nv_fix = 10;
  const int faces[3][3] = {{1, 2, 3}, {3, 2, 4}, {2, 1, 3}};  // the third repeats the first
  const int edges[3][2] = {{5, 6}, {2, 3}, {6, 5}};
  for (int i = 0; i < 3; ++i) {
    std::copy(faces[i], faces[i] + 3, skv_face_of(kernel, i + 1));
    std::copy(edges[i], edges[i] + 2, skv_edge_of(kernel, i + 1));
  }
  kernel->nf = kernel->ne = 3;
  ASSERT_EQ(skv_build_recovery_tables(kernel), 0);
  // (5,6), (2,3) and the face edges (1,2), (3,1), (2,4), (4,3): the shared
  // edge (2,3) once.
  EXPECT_EQ(kernel->required_edges_table->count, 6);
  // The buckets follow the raw counts, repeats included: 3 edges, two for each of 3 faces, and one
  // more, which makes 10.
  EXPECT_EQ(kernel->required_edges_table->bucket_count, 3 + 2 * 3 + 1);
  EXPECT_EQ(kernel->required_faces_table->count, 2);
  // (2,3) is both a given edge and a side of two faces; (2,4) comes from a face only, so it tells
  // the two kinds of table apart.
  const int shared[2] = {3, 2}, face_edge[2] = {4, 2};
  EXPECT_NE(skv_constraint_table_find(kernel->required_edges_table, 2, shared), 0);
  EXPECT_NE(skv_constraint_table_find(kernel->required_edges_table, 2, face_edge), 0);

  // The required tables alone: the same records, emptied and rebuilt.
  const skv_constraint_table *edge_table = kernel->required_edges_table;
  ASSERT_EQ(skv_build_required_tables(kernel), 0);
  // The edge table is emptied and refilled in place, so its address does not change.
  EXPECT_EQ(kernel->required_edges_table, edge_table);
  // Only the given edges remain: (5,6) and its reverse count once, and (2,3) makes two. The
  // buckets shrink to 3 + 1.
  EXPECT_EQ(kernel->required_edges_table->count, 2);
  EXPECT_EQ(kernel->required_edges_table->bucket_count, 4);
  EXPECT_EQ(skv_constraint_table_find(kernel->required_edges_table, 2, face_edge), 0);
  EXPECT_EQ(kernel->required_faces_table->count, 2);
  // Vertex order does not matter: this is the second face, (3, 2, 4). Once the tables are gone, no
  // face counts as required.
  EXPECT_TRUE(skv_is_required_face(kernel, 4, 3, 2));
  skv_free_required_tables(kernel);
  EXPECT_EQ(kernel->required_edges_table, nullptr);
  EXPECT_FALSE(skv_is_required_face(kernel, 4, 3, 2));
}
