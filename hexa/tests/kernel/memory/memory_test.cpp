// Tracked memory and pools on a session's kernel record, and the mesh's and
// octree's records and appends taken from it.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "testing/alloc_hook.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/tests/hexa_test_support.h"
#include "common/plp/plp.h"

using hexa_test::Fixture;

namespace {

// ---- Tracked memory ----

void expect_counts_agree(const hex_kernel *k) {
  // What was allocated less what was released must equal what is still held, in chunks and in
  // bytes; a release path that updates one counter and not its partner shows up here.
  EXPECT_EQ(k->chunks_allocated - k->chunks_released, k->chunks_active);
  EXPECT_EQ(k->bytes_allocated - k->bytes_released, k->bytes_active);
  EXPECT_GE(k->bytes_peak, k->bytes_active);
}

TEST(HexaMemory, LimitIsReachedExactlyThenRefused) {
  Fixture f;
  hex_kernel *k = f.kernel();
  k->max_memory = 1000;
  void *a = nullptr;
  // 600 + 400 lands on the limit of 1000 exactly and is accepted, so the limit is inclusive. The
  // first block is kept in a variable outside the run because a later run frees it.
  EXPECT_EQ(hex_guard_run(k, [&] { a = hex_alloc(k, 600, 0); hex_alloc(k, 400, 3); }), 0);
  EXPECT_EQ(k->bytes_active, 1000);
  // One byte more is refused: the guard returns the error code, error_int[1] holds the size asked
  // for, and the active bytes stay at 1000.
  EXPECT_EQ(hex_guard_run(k, [&] { hex_alloc(k, 1, 0); }), -4003200);
  EXPECT_STREQ(k->error_step, "MEM_ALLOC");
  EXPECT_EQ(k->error_int[1], 1);
  EXPECT_EQ(k->bytes_active, 1000);
  // An enormous request does not wrap round the limit.
  EXPECT_EQ(hex_guard_run(k, [&] { hex_alloc(k, ~0ull - 10, 0); }), -4003200);
  // Zero lifts the limit. With 1000 bytes still held, the 4096-byte requests below would otherwise
  // be refused before they reached the system.
  k->max_memory = 0;
  // The system refuses: first the chunk record, then the block.
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_alloc(k, 4096, 0); }), -4003000);
  // The recorded size tells which of the two system allocations failed: the chunk record's when
  // none is let through, the 4096 bytes when one is.
  EXPECT_EQ(k->error_int[1], static_cast<std::int64_t>(sizeof(hex_chunk)));
  qv_test::fail_allocation_after(1);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_alloc(k, 4096, 0); }), -4003000);
  EXPECT_EQ(k->error_int[1], 4096);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_free(k, a); }), 0);
  expect_counts_agree(k);
  // Neither the refused requests nor the two failed ones of 4096 bytes may raise the peak, which
  // stays at 600 + 400.
  EXPECT_EQ(k->bytes_peak, 1000);
}

TEST(HexaMemory, StrayReleasesStopWithTheAddress) {
  Fixture f;
  hex_kernel *k = f.kernel();
  void *block = nullptr, *object = nullptr;
  // Prepares two kinds of address that hex_free must refuse: a block already released, and objects
  // that live inside a pool's chunk.
  ASSERT_EQ(hex_guard_run(k, [&] {
              block = hex_alloc(k, 64, 5);
              hex_free(k, block);
              object = hex_pool_get(k, 1, 32);
              hex_pool_get(k, 1, 32);
            }),
            0);
  char address[32];
  // The message prints the low 32 bits of the address, so the expected text is cut the same way;
  // error_int[0] keeps the full value.
  std::snprintf(address, sizeof address, "%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(block)));
  EXPECT_EQ(hex_guard_run(k, [&] { hex_free(k, block); }), -4003100);
  EXPECT_NE(f.with_code(-4003100).back().description.find(address), std::string::npos);
  EXPECT_EQ(k->error_int[0], static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(block)));
  EXPECT_STREQ(k->error_step, "MEM_FREE");
  // Neither the first object of a pool (whose address is its chunk's) nor a later one.
  EXPECT_EQ(hex_guard_run(k, [&] { hex_free(k, object); }), -4003100);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_free(k, static_cast<char *>(object) + 32); }), -4003100);
  // The pool's chunk is the one still held: the refused releases took nothing away.
  EXPECT_EQ(k->chunks_active, 1);
  // Unlike the standard free, a null pointer is an error here and not a silent no-op.
  EXPECT_EQ(hex_guard_run(k, [&] { hex_free(k, nullptr); }), -4003100);
  expect_counts_agree(k);
}

TEST(HexaMemory, PoolsRecycleAndRefillFromFreshChunks) {
  Fixture f;
  hex_kernel *k = f.kernel();
  ASSERT_EQ(hex_guard_run(k, [&] {
              std::set<void *> seen;
              void *first = hex_pool_get(k, 10, 64);
              EXPECT_EQ(k->chunks_active, 1);
              // The first get takes a whole chunk for the pool: 10,000 objects of 64 bytes make
              // 640000 bytes, counted at once however few are in use.
              EXPECT_EQ(k->bytes_active, 640000);
              for (int i = 1; i < kHexPoolObjects; ++i) seen.insert(hex_pool_get(k, 10, 64));
              // The set drops duplicates, so 9,999 entries after 9,999 gets prove that no object
              // was handed out twice; the first object was taken before the loop and is not in the
              // set.
              EXPECT_EQ(seen.size(), static_cast<size_t>(kHexPoolObjects - 1));
              EXPECT_EQ(k->chunks_active, 1);
              hex_pool_get(k, 10, 64);  // the 10,001st: a second chunk
              EXPECT_EQ(k->chunks_active, 2);
              // The pattern makes the old content visible, so the null first word seen after the
              // next get cannot be left over from a fresh chunk.
              std::memset(first, 0xab, 64);
              hex_pool_put(k, first, 10, 64);
              void *again = hex_pool_get(k, 10, 64);
              // The second chunk still has free objects at this point, so getting this address
              // back shows that the last object returned is the first reused.
              EXPECT_EQ(again, first);
              EXPECT_EQ(*static_cast<void **>(again), nullptr);  // first word cleared
              const std::int32_t allocated = k->chunks_allocated;
              // Both chunks go, and the pool's free objects must be forgotten with them; otherwise
              // the next get would hand out released memory instead of allocating a new chunk.
              hex_free_list(k, 10);
              EXPECT_EQ(k->chunks_active, 0);
              hex_pool_get(k, 10, 64);
              EXPECT_EQ(k->chunks_allocated, allocated + 1);
              // After the release of everything the pools start afresh too.
              hex_pool_get(k, 3, 16);
              hex_free_all(k);
              EXPECT_EQ(k->bytes_active, 0);
              void *fresh = hex_pool_get(k, 3, 16);
              EXPECT_EQ(*static_cast<void **>(fresh), nullptr);
              EXPECT_EQ(k->chunks_active, 1);
            }),
            0);
  expect_counts_agree(k);
}

TEST(HexaMemory, ARunGivesBackOnlyItsOwnBlocks) {
  Fixture f;
  hex_kernel *k = f.kernel();
  ASSERT_EQ(hex_guard_run(k, [&] {
              // The run number current at allocation decides which blocks hex_free_run gives back
              // later.
              k->run_number = 1;
              hex_alloc(k, 100, 0);
              hex_pool_get(k, 8, 32);
              k->run_number = 2;
              hex_alloc(k, 50, 0);
              hex_alloc(k, 70, 6);
              hex_pool_get(k, 8, 32);  // from the first run's chunk
              hex_pool_get(k, 3, 16);  // a chunk of its own
            }),
            0);
  // 100 + 32 * 10,000 = 320100 bytes belong to run 1. Run 2 used an object of pool 8 but allocated
  // no chunk for it, so that chunk must survive the release of run 2.
  const std::int64_t kept = 100 + 32 * kHexPoolObjects;
  // Read after both runs, so the head already reflects the two gets from pool 8, and the release
  // must leave it as it is.
  void *free_objects = k->pool_free[8];
  hex_free_run(k, 2);
  EXPECT_EQ(k->bytes_active, kept);
  EXPECT_EQ(k->chunks_active, 2);
  EXPECT_EQ(k->pool_free[8], free_objects);
  EXPECT_EQ(k->pool_free[3], nullptr);  // it threaded through the released chunk
  expect_counts_agree(k);
}

TEST(HexaMemory, AKernelOfItsOwn) {
  hex_kernel *k = hex_kernel_alloc();
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->bytes_active, 0);
  EXPECT_EQ(k->sink, nullptr);
  EXPECT_EQ(hex_guard_run(k, [&] {
              hex_alloc(k, 100, 0);
              hex_pool_get(k, 2, 24);
            }),
            0);
  // The kernel takes over the worker pool: hex_kernel_release disposes of it and clears the
  // pointer, so the test does not shut it down itself.
  k->worker_pool = plp_init(2);
  // Release empties the record but leaves it readable; the checks and the report below still use
  // it until hex_kernel_delete.
  hex_kernel_release(k);
  EXPECT_EQ(k->worker_pool, nullptr);
  EXPECT_EQ(k->bytes_active, 0);
  EXPECT_EQ(k->chunks_active, 0);
  expect_counts_agree(k);
  hex_memory_report(k, 1);  // no session: nothing to send to
  hex_kernel_delete(k);
}

TEST(HexaMemory, ReportListsWhatIsLeft) {
  Fixture f;
  hex_kernel *k = f.kernel();
  // 2 << 20 is 2097152 bytes, reported as 2 Mega-Bytes. The block is left unreleased so that the
  // report has an entry to list, under the ID 4 passed here.
  hex_guard_run(k, [&] { hex_alloc(k, 2u << 20, 4); });
  const size_t before = f.recorder.messages.size();
  hex_memory_report(k, 0);
  std::string text;
  // The new messages are joined before searching, so the checks do not depend on how the report is
  // split into messages.
  for (size_t i = before; i < f.recorder.messages.size(); ++i) text += f.recorder.messages[i].description;
  EXPECT_NE(text.find(" | Memory usage |\n"), std::string::npos);
  EXPECT_NE(text.find("Peak memory allocation = 2 Mega-Bytes (2097152 Bytes/element)"), std::string::npos);
  EXPECT_NE(text.find(", ID = 4, size = 2097152 Bytes"), std::string::npos);
}

// ---- Records and appends ----

TEST(HexaRecords, MeshAllocationAndRelease) {
  Fixture f;
  hex_kernel *k = f.kernel();
  ASSERT_EQ(hex_guard_run(k, [&] {
              // With every size zero the mesh record is the sole chunk, and its array pointers
              // stay null.
              hex_mesh *empty = hex_mesh_alloc(k, 0, 0, 0, 0, 0, 0);
              EXPECT_EQ(empty->vertices, nullptr);
              EXPECT_EQ(empty->hexahedra, nullptr);
              EXPECT_EQ(k->chunks_active, 1);
              hex_pool_get(k, 8, 48);  // a boundary-layer record
              // Freeing the mesh also releases pool 8 and clears its free list, although the mesh
              // itself never pointed to that record.
              hex_mesh_free(k, empty);
              EXPECT_EQ(k->chunks_active, 0);
              EXPECT_EQ(k->pool_free[8], nullptr);

              hex_mesh *mesh = hex_mesh_alloc(k, 4, 2, 3, 1, 5, 2);
              EXPECT_EQ(mesh->vertex_capacity, 4);
              EXPECT_EQ(mesh->hexahedron_capacity, 5);
              EXPECT_EQ(k->chunks_active, 7);
              // Entries are numbered from 1, so each entity array has one more place than its
              // capacity: 5 vertices for 4, 6 hexahedra for 5. With the mesh record and a last
              // block of 36 bytes that makes the 7 chunks.
              EXPECT_EQ(k->bytes_active, static_cast<std::int64_t>(sizeof(hex_mesh) + 5 * sizeof(hex_vertex) +
                                                                   3 * sizeof(hex_edge) + 4 * sizeof(hex_triangle) +
                                                                   2 * sizeof(hex_quadrangle) +
                                                                   6 * sizeof(hex_hexahedron) + 9 * 4));
              // hex_mesh_alloc makes no pyramid array; one attached afterwards must still be
              // released with the mesh.
              mesh->pyramids = static_cast<hex_hexahedron *>(hex_alloc(k, 2 * sizeof(hex_hexahedron), 0));
              hex_mesh_free(k, mesh);
              EXPECT_EQ(k->bytes_active, 0);
            }),
            0);
}

TEST(HexaRecords, OctreeRecord) {
  Fixture f;
  hex_kernel *k = f.kernel();
  ASSERT_EQ(hex_guard_run(k, [&] {
              hex_octree *octree = hex_octree_new(k);
              EXPECT_EQ(octree->octant_count, 1);
              EXPECT_EQ(octree->vertex_count, 8);
              // A set of pointers counts distinct vertices: the root must have eight of its own,
              // none shared.
              std::set<hex_octree_vertex *> corners(octree->root->corners, octree->root->corners + 8);
              EXPECT_EQ(corners.size(), 8u);
              EXPECT_EQ(octree->root->children[0], nullptr);
              hex_octree_free(k, octree);
              EXPECT_EQ(k->bytes_active, 0);
              EXPECT_EQ(k->pool_free[1], nullptr);
              EXPECT_EQ(k->pool_free[2], nullptr);
            }),
            0);
}

TEST(HexaRecords, LocalNumberingMatchesTheReferenceCube) {
  const int corner[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}};
  // Each face lies in one plane of the cube, its corners a cycle of edges.
  for (const auto &face : kHexFaceCorners) {
    // Counts the axes on which all four corners agree. Corners 0, 1, 2 and 3 agree on y alone,
    // giving 1; four corners of a diagonal plane would give 0.
    int fixed = 0;
    for (int axis = 0; axis < 3; ++axis) {
      bool same = true;
      for (int j = 1; j < 4; ++j) same = same && corner[face[j]][axis] == corner[face[0]][axis];
      fixed += same;
    }
    EXPECT_EQ(fixed, 1);
    for (int j = 0; j < 4; ++j) {
      // The modulo closes the cycle by pairing the last corner with the first; each pair must be
      // an edge in either direction.
      const int a = face[j], b = face[(j + 1) % 4];
      bool found = false;
      for (const auto &e : kHexEdgeCorners) found = found || (e[0] == a && e[1] == b) || (e[0] == b && e[1] == a);
      EXPECT_TRUE(found) << a << "-" << b;
    }
  }
  // Edges join corners one unit apart, in three groups of four parallels.
  for (int e = 0; e < 12; ++e) {
    int differ = -1, count = 0;
    for (int axis = 0; axis < 3; ++axis)
      if (corner[kHexEdgeCorners[e][0]][axis] != corner[kHexEdgeCorners[e][1]][axis]) differ = axis, ++count;
    EXPECT_EQ(count, 1);
    // Edges 0 to 3 run along x, 4 to 7 along y and 8 to 11 along z, so the edge number alone gives
    // the direction.
    EXPECT_EQ(differ, e / 4 == 0 ? 0 : e / 4 == 1 ? 1 : 2) << e;
  }
  for (int c = 0; c < 8; ++c)
    for (int face : kHexCornerFaces[c]) {
      bool in = false;
      for (int j = 0; j < 4; ++j) in = in || kHexFaceCorners[face][j] == c;
      EXPECT_TRUE(in) << c << " " << face;
    }
}

TEST(HexaRecords, OverlapAndClamp) {
  // The ranges are closed: sharing the single point 1 counts as an overlap.
  EXPECT_EQ(hex_ranges_overlap(0, 1, 1, 2), 1);
  EXPECT_EQ(hex_ranges_overlap(0, 1, 1.5, 2), 0);
  EXPECT_EQ(hex_ranges_overlap(0, 3, 1, 2), 1);
  EXPECT_EQ(hex_ranges_overlap(1.2, 1.8, 1, 2), 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(hex_ranges_overlap(nan, nan, 0, 2), 0);  // every comparison is false
  EXPECT_EQ(hex_ranges_overlap(3, 4, 1, 2), 0);

  Fixture f;
  hex_kernel *k = f.kernel();
  hex_guard_run(k, [&] {
    hex_mesh *mesh = hex_mesh_alloc(k, 0, 0, 0, 0, 5, 0);
    const int refs[5] = {0, 1, 2, 3, 7};
    for (int i = 1; i <= 5; ++i) mesh->hexahedra[i].subdomain = refs[i - 1];
    // The return value is 0 even though references 3 and 7 are changed; both become 1, while 0, 1
    // and 2 are kept.
    EXPECT_EQ(hex_clamp_refs(mesh), 0);
    const int clamped[5] = {0, 1, 2, 1, 1};
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(mesh->hexahedra[i].subdomain, clamped[i - 1]);
  });
}

TEST(HexaRecords, AppendsStopWhenFull) {
  Fixture f;
  hex_kernel *k = f.kernel();
  hex_mesh *mesh = nullptr;
  hex_guard_run(k, [&] {
    mesh = hex_mesh_alloc(k, 3, 0, 0, 0, 2, 0);
    // Three places for a capacity of 2, since place 0 is not used. The counts set below are each
    // one short of capacity, so exactly one append of each kind fits.
    mesh->pyramids = static_cast<hex_hexahedron *>(hex_alloc(k, 3 * sizeof(hex_hexahedron), 0));
    mesh->pyramid_capacity = 2;
    mesh->vertex_count = 2;
    mesh->hexahedron_count = 1;
    mesh->pyramid_count = 1;
  });
  hex_vertex *v = nullptr;
  hex_hexahedron *h = nullptr, *p = nullptr;
  EXPECT_EQ(hex_guard_run(k, [&] {
              v = hex_mesh_add_vertex(k, mesh);
              h = hex_mesh_add_hexahedron(k, mesh);
              p = hex_mesh_add_pyramid(k, mesh);
            }),
            0);
  EXPECT_EQ(v, &mesh->vertices[3]);
  EXPECT_EQ(v->index, 3);
  EXPECT_EQ(h, &mesh->hexahedra[2]);
  EXPECT_EQ(p, &mesh->pyramids[2]);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_mesh_add_vertex(k, mesh); }), -4003010);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_mesh_add_hexahedron(k, mesh); }), -4003090);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_mesh_add_pyramid(k, mesh); }), -4003090);
  // A refused append must leave the count unchanged, or later loops would run past the array.
  EXPECT_EQ(mesh->vertex_count, 3);
  EXPECT_EQ(mesh->hexahedron_count, 2);
  EXPECT_EQ(f.count(-4003010), 1);
  // Hexahedra and pyramids share one error code, hence two messages for it.
  EXPECT_EQ(f.count(-4003090), 2);
}

}  // namespace
