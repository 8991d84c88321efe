// The kernel's foundations on a session's kernel record: the catalogue and
// the stop, tracked memory and pools, the records and appends, the
// conversion bodies, the stopwatch and the former command line.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/alloc_hook.h"
#include "hexa/kernel/pipeline/hex_cli.h"
#include "hexa/kernel/pipeline/hex_conversion.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/pipeline/hex_timer.h"
#include "hexa/tests/hexa_test_support.h"
#include "common/plp/plp.h"

using hexa_test::Fixture;

namespace {

// Raises `status` inside a run; returns what the run ended with.
int raise_in_run(hex_kernel *k, int status) {
  // A body that reaches its end makes hex_guard_run return 0, so any other value is the status
  // that stopped it. The tests below read each result of hex_guard_run this way.
  return hex_guard_run(k, [&] { hex_fatal_error(k, status); });
}

// One catalogue row under test: `ints` go into error_int from index 0 up, and `text` is the whole
// description expected, not a part of it.
struct CatalogueCase {
  int status;
  std::vector<std::int64_t> ints;
  std::string text;
};

TEST(HexaErrors, CatalogueTexts) {
  // The numbers sit where each text reads them: for -4003200, error_int[1] is the refused size,
  // and 4096 / 1024 gives "4.000 Kilo-Bytes", while 10485760 / 1048576 gives "10.000 Mega-Bytes".
  // For -4003100 just the low 32 bits of the address are printed, so 0x123456789abcdef0 reads
  // 9abcdef0. Signal 11 adds a line that 5 and 9 do not have.
  const CatalogueCase cases[] = {
      {-4005221, {1, 1, 2},
       "Wrong or corrupted mesh-file.\nIn mesh file \"mesh_t\",\nVertex 1 and 2 of the triangle number 1 are the "
       "same.\n"},
      {-4003200, {10485760, 4096, 10485760},
       "Memory management error.\nProcessing mesh file \"mesh_t\",\nMaximal amount of user-defined allocatable "
       "memory reached !\nMaximal memory usage for OXTALIN's data = 10.000 Mega-Bytes.\nTotal allocated memory by "
       "OXTALIN's data = 10.000 Mega-Bytes.\nFailed to allocate = 4.000 Kilo-Bytes of memory.\n"},
      {-4003100, {0x123456789abcdef0},
       "Memory management error.\nProcessing mesh file \"mesh_t\",\nCan't free memory at adress 9abcdef0\n"},
      {-4000401, {5},
       "External signal caught.\nProcessing mesh file \"mesh_t\",\nA major failure occured ! It may be a bug in "
       "OXTALIN,\n"},
      {-4000401, {9},
       "External signal caught.\nProcessing mesh file \"mesh_t\",\nA major failure occured ! It may be a bug in "
       "OXTALIN,\n"},
      {-4000401, {11},
       "External signal caught.\nProcessing mesh file \"mesh_t\",\nA major failure occured ! It may be a bug in "
       "OXTALIN,\nThe signal caught is : Segmentation violation.\n"},
      {-4002210, {0}, "Wrong or corrupted mesh-file.\nIn mesh file \"mesh_t\",\nInvalid number of vertices : 0.\n"},
      {-4003010, {}, "No more free vertices available.\nIn mesh file \"mesh_t\",\n"},
      {-4000600, {}, "Arguments parsing error.\nYou did not provide a surface mesh.\n"},
      {-4003000, {1023, 24},
       "Memory management error.\nProcessing mesh file \"mesh_t\",\nNot enough memory !\nTotal allocated memory by "
       "OXTALIN's data = 1023 Bytes.\nFailed to allocate = 24 Bytes of memory.\n"},
      {-4099999, {}, ""},  // no row: an empty text
  };
  for (const CatalogueCase &c : cases) {
    // A new session for each case keeps the count at one, even for -4000401, which comes up three
    // times, and leaves no error_int values from the case before.
    Fixture f;
    hex_kernel *k = f.kernel();
    std::snprintf(k->error_file, sizeof k->error_file, "mesh_t");
    for (size_t i = 0; i < c.ints.size(); ++i) k->error_int[i] = c.ints[i];
    EXPECT_EQ(raise_in_run(k, c.status), c.status);
    // This has to be an ASSERT: the lines after it index the first message with this code.
    ASSERT_EQ(f.count(c.status), 1) << c.status;
    EXPECT_EQ(f.with_code(c.status)[0].description, c.text) << c.status;
    EXPECT_EQ(f.with_code(c.status)[0].sender, "HEXA");
  }
}

TEST(HexaErrors, FileNamesAreDataAndTextsAreCut) {
  Fixture f;
  hex_kernel *k = f.kernel();
  // The name is far longer than a message can hold and starts with printf directives. It has to
  // reach the text as an argument: used as a format, %s and %n would read and write through
  // arguments that do not exist.
  std::memset(k->error_file, 'x', 900);
  std::memcpy(k->error_file, "%s%n", 4);
  k->error_file[900] = '\0';
  EXPECT_EQ(raise_in_run(k, -4000100), -4000100);
  const std::string text = f.with_code(-4000100)[0].description;
  // With its terminator the cut text fills 512 bytes. The name alone has 900 characters, so the
  // cut falls inside it, after the heading checked next.
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(text.substr(0, 37), "File handling error.\nCannot open file");
  EXPECT_NE(text.find("%s%n"), std::string::npos);
}

TEST(HexaErrors, IncoherentSeedsReturnAndSilentModeStopsAll) {
  {
    Fixture f;
    hex_kernel *k = f.kernel();
    // Shows that hex_fatal_error came back to its caller. For the incoherent seeds it sends the
    // message and returns, so code after such a call does run, unlike after the other statuses
    // raised here.
    bool went_on = false;
    const int status = hex_guard_run(k, [&] {
      hex_fatal_error(k, kHexIncoherentSeeds);
      went_on = true;
      hex_fatal_error(k, -4003090);
    });
    EXPECT_TRUE(went_on);
    // The run ends with the second status; the first was reported but did not stop anything.
    EXPECT_EQ(status, -4003090);
    EXPECT_EQ(f.count(kHexIncoherentSeeds), 1);
    EXPECT_EQ(f.count(-4003090), 1);
  }
  {
    Fixture f;
    hex_kernel *k = f.kernel();
    // In mode 2 nothing is sent, and the incoherent seeds end the run like any other status:
    // raise_in_run would return 0 if the call had come back.
    k->error_mode = 2;
    const size_t sent = f.recorder.messages.size();
    for (int status : {kHexIncoherentSeeds, -4003090, -4099999, -4005221})
      EXPECT_EQ(raise_in_run(k, status), status);
    EXPECT_EQ(f.recorder.messages.size(), sent);
  }
}

TEST(HexaErrors, ByteSizes) {
  char text[64];
  EXPECT_STREQ(hex_format_bytes(text, sizeof text, 1536), "1.500 Kilo-Bytes");
  EXPECT_STREQ(hex_format_bytes(text, sizeof text, 3.0 * 1073741824), "3.000 Giga-Bytes");
  // 1023.9 is still below 1024, so the unit stays Bytes, and the fraction is dropped: rounding
  // would give "1024 Bytes".
  EXPECT_STREQ(hex_format_bytes(text, sizeof text, 1023.9), "1023 Bytes");
  // A NaN compares false with any bound, so no smaller unit is chosen for it.
  EXPECT_STREQ(hex_format_bytes(text, sizeof text, std::numeric_limits<double>::quiet_NaN()), "nan Giga-Bytes");
}

// ---- Tracked memory ----

void expect_counts_agree(const hex_kernel *k) {
  // The allocated and released totals only grow, and their difference must be what is active now.
  // A failed request or a refused release that touched one counter and not the others would show
  // up here.
  EXPECT_EQ(k->chunks_allocated - k->chunks_released, k->chunks_active);
  EXPECT_EQ(k->bytes_allocated - k->bytes_released, k->bytes_active);
  EXPECT_GE(k->bytes_peak, k->bytes_active);
}

TEST(HexaMemory, LimitIsReachedExactlyThenRefused) {
  Fixture f;
  hex_kernel *k = f.kernel();
  // The limit is inclusive: 600 + 400 = 1000 bytes pass, and one byte more is refused.
  k->max_memory = 1000;
  void *a = nullptr;
  EXPECT_EQ(hex_guard_run(k, [&] { a = hex_alloc(k, 600, 0); hex_alloc(k, 400, 3); }), 0);
  EXPECT_EQ(k->bytes_active, 1000);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_alloc(k, 1, 0); }), -4003200);
  EXPECT_STREQ(k->error_step, "MEM_ALLOC");
  EXPECT_EQ(k->error_int[1], 1);
  // A refused request leaves the count of active bytes as it was.
  EXPECT_EQ(k->bytes_active, 1000);
  // An enormous request does not wrap round the limit.
  EXPECT_EQ(hex_guard_run(k, [&] { hex_alloc(k, ~0ull - 10, 0); }), -4003200);
  // A limit of 0 means no limit: the requests below get as far as the system and fail with
  // -4003000 instead of -4003200.
  k->max_memory = 0;
  // The system refuses: first the chunk record, then the block.
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_alloc(k, 4096, 0); }), -4003000);
  // error_int[1] is the size of the allocation that failed, which tells the two failures apart:
  // here the record that tracks the chunk, below the 4096 bytes themselves.
  EXPECT_EQ(k->error_int[1], static_cast<std::int64_t>(sizeof(hex_chunk)));
  // Lets one allocation through, so the chunk record is obtained and the block after it is
  // refused.
  qv_test::fail_allocation_after(1);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_alloc(k, 4096, 0); }), -4003000);
  EXPECT_EQ(k->error_int[1], 4096);
  // Turns the forced failures off again; the setting is not tied to this kernel and would
  // otherwise reach later allocations.
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_free(k, a); }), 0);
  expect_counts_agree(k);
  // The peak stays at 600 + 400: none of the refused requests counted towards it.
  EXPECT_EQ(k->bytes_peak, 1000);
}

TEST(HexaMemory, StrayReleasesStopWithTheAddress) {
  Fixture f;
  hex_kernel *k = f.kernel();
  void *block = nullptr, *object = nullptr;
  // Prepares the addresses that hex_free must refuse: a block already released, and two objects
  // that belong to a pool's chunk.
  ASSERT_EQ(hex_guard_run(k, [&] {
              block = hex_alloc(k, 64, 5);
              hex_free(k, block);
              object = hex_pool_get(k, 1, 32);
              hex_pool_get(k, 1, 32);
            }),
            0);
  char address[32];
  // The message prints the low 32 bits in hexadecimal, so the expected string is cut the same way;
  // error_int[0], checked below, keeps the whole address.
  std::snprintf(address, sizeof address, "%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(block)));
  EXPECT_EQ(hex_guard_run(k, [&] { hex_free(k, block); }), -4003100);
  EXPECT_NE(f.with_code(-4003100).back().description.find(address), std::string::npos);
  EXPECT_EQ(k->error_int[0], static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(block)));
  EXPECT_STREQ(k->error_step, "MEM_FREE");
  // Neither the first object of a pool (whose address is its chunk's) nor a later one.
  EXPECT_EQ(hex_guard_run(k, [&] { hex_free(k, object); }), -4003100);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_free(k, static_cast<char *>(object) + 32); }), -4003100);
  // The one chunk left is the pool's: the refused releases have not taken it away from the objects
  // still in use.
  EXPECT_EQ(k->chunks_active, 1);
  // Unlike the standard free, hex_free does not accept a null pointer; callers must test for it
  // themselves.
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
              // The first request takes a whole chunk, not one object: 10,000 objects of 64 bytes
              // are 640,000 bytes.
              EXPECT_EQ(k->bytes_active, 640000);
              // Takes the rest of the chunk. A set drops duplicates, so its size shows that these
              // 9,999 objects are all different.
              for (int i = 1; i < kHexPoolObjects; ++i) seen.insert(hex_pool_get(k, 10, 64));
              EXPECT_EQ(seen.size(), static_cast<size_t>(kHexPoolObjects - 1));
              EXPECT_EQ(k->chunks_active, 1);
              hex_pool_get(k, 10, 64);  // the 10,001st: a second chunk
              EXPECT_EQ(k->chunks_active, 2);
              // Filling the object with a pattern makes the later check mean something: a zero
              // first word can then only come from the pool.
              std::memset(first, 0xab, 64);
              hex_pool_put(k, first, 10, 64);
              void *again = hex_pool_get(k, 10, 64);
              // The object put back last is handed out first, before the unused ones of the second
              // chunk.
              EXPECT_EQ(again, first);
              EXPECT_EQ(*static_cast<void **>(again), nullptr);  // first word cleared
              // chunks_allocated is a running total that releases do not lower, so one more means
              // that the next object comes from a new chunk and not from a released one.
              const std::int32_t allocated = k->chunks_allocated;
              hex_free_list(k, 10);
              EXPECT_EQ(k->chunks_active, 0);
              hex_pool_get(k, 10, 64);
              EXPECT_EQ(k->chunks_allocated, allocated + 1);
              // After the release of everything the pools start afresh too.
              hex_pool_get(k, 3, 16);
              // Releasing the chunks must also empty the pools' free lists; otherwise the next
              // hex_pool_get would hand out memory that is already gone.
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
              // A chunk belongs to the run that was current when it was allocated. An object taken
              // from a pool in run 2 therefore stays with run 1 if run 1 made its chunk.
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
  // What run 1 allocated: its block of 100 bytes and the chunk of pool 8, 32 * 10,000 bytes,
  // together 320,100. The blocks of 50 and 70 bytes and the chunk of pool 3 go.
  const std::int64_t kept = 100 + 32 * kHexPoolObjects;
  // Read before the release: pool 8 must keep its free list exactly as it stands, including the
  // step run 2 made in it.
  void *free_objects = k->pool_free[8];
  hex_free_run(k, 2);
  EXPECT_EQ(k->bytes_active, kept);
  EXPECT_EQ(k->chunks_active, 2);
  EXPECT_EQ(k->pool_free[8], free_objects);
  EXPECT_EQ(k->pool_free[3], nullptr);  // it threaded through the released chunk
  expect_counts_agree(k);
}

TEST(HexaMemory, AKernelOfItsOwn) {
  // A kernel made without a session has no sink, yet its memory and pools work as usual.
  hex_kernel *k = hex_kernel_alloc();
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->bytes_active, 0);
  EXPECT_EQ(k->sink, nullptr);
  EXPECT_EQ(hex_guard_run(k, [&] {
              hex_alloc(k, 100, 0);
              hex_pool_get(k, 2, 24);
            }),
            0);
  // The kernel takes over the worker pool: hex_kernel_release clears the field, and the test never
  // stops the pool itself.
  k->worker_pool = plp_init(2);
  // Release empties the kernel but leaves the record readable, as the checks below need.
  // hex_kernel_delete comes last, since nothing may read `k` after it.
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
  // 2 << 20 is 2,097,152 bytes, the figure in both lines expected below; the last argument, 4, is
  // the ID that the report prints.
  hex_guard_run(k, [&] { hex_alloc(k, 2u << 20, 4); });
  // Marks where the report starts, so that messages sent earlier are not searched.
  const size_t before = f.recorder.messages.size();
  hex_memory_report(k, 0);
  std::string text;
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
              // With all counts at zero no array is allocated: the pointers stay null and the mesh
              // record is the only chunk.
              hex_mesh *empty = hex_mesh_alloc(k, 0, 0, 0, 0, 0, 0);
              EXPECT_EQ(empty->vertices, nullptr);
              EXPECT_EQ(empty->hexahedra, nullptr);
              EXPECT_EQ(k->chunks_active, 1);
              // Pool 8 goes with the mesh: hex_mesh_free releases its chunks and clears its free
              // list too, so no object of that pool may be used afterwards.
              hex_pool_get(k, 8, 48);  // a boundary-layer record
              hex_mesh_free(k, empty);
              EXPECT_EQ(k->chunks_active, 0);
              EXPECT_EQ(k->pool_free[8], nullptr);

              // Entities are numbered from 1, so these arrays hold one element more than asked
              // for: 4 vertices take 5 slots and 5 hexahedra take 6.
              hex_mesh *mesh = hex_mesh_alloc(k, 4, 2, 3, 1, 5, 2);
              EXPECT_EQ(mesh->vertex_capacity, 4);
              EXPECT_EQ(mesh->hexahedron_capacity, 5);
              // The mesh record plus one chunk for each of the six counts that are not zero.
              EXPECT_EQ(k->chunks_active, 7);
              EXPECT_EQ(k->bytes_active, static_cast<std::int64_t>(sizeof(hex_mesh) + 5 * sizeof(hex_vertex) +
                                                                   3 * sizeof(hex_edge) + 4 * sizeof(hex_triangle) +
                                                                   2 * sizeof(hex_quadrangle) +
                                                                   6 * sizeof(hex_hexahedron) + 9 * 4));
              // hex_mesh_alloc makes no pyramid array, so the test adds one; hex_mesh_free must
              // release it with the others for the count to return to 0.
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
              // The set drops repeated pointers, so eight entries mean that no two corners of the
              // root share a vertex.
              std::set<hex_octree_vertex *> corners(octree->root->corners, octree->root->corners + 8);
              EXPECT_EQ(corners.size(), 8u);
              EXPECT_EQ(octree->root->children[0], nullptr);
              hex_octree_free(k, octree);
              EXPECT_EQ(k->bytes_active, 0);
              // Freeing the octree also empties pools 1 and 2, so neither can hand out an object
              // of the released tree.
              EXPECT_EQ(k->pool_free[1], nullptr);
              EXPECT_EQ(k->pool_free[2], nullptr);
            }),
            0);
}

TEST(HexaRecords, LocalNumberingMatchesTheReferenceCube) {
  // The position of each local corner in the unit cube. The tables are checked against these
  // coordinates, so renumbering corners means changing both.
  const int corner[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}};
  // Each face lies in one plane of the cube, its corners a cycle of edges.
  for (const auto &face : kHexFaceCorners) {
    // Counts the axes on which all four corners agree. Corners 0, 1, 2, 3 all have y = 0 but
    // differ in x and z, which gives 1; corners 0, 1, 6, 7, a diagonal cut, would give 0.
    int fixed = 0;
    for (int axis = 0; axis < 3; ++axis) {
      bool same = true;
      for (int j = 1; j < 4; ++j) same = same && corner[face[j]][axis] == corner[face[0]][axis];
      fixed += same;
    }
    EXPECT_EQ(fixed, 1);
    for (int j = 0; j < 4; ++j) {
      // The remainder closes the cycle, from the last corner back to the first. If two corners in
      // the table were swapped, some pair would be a diagonal and match no edge.
      const int a = face[j], b = face[(j + 1) % 4];
      bool found = false;
      // An edge may be stored in either direction.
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
    // Edges 0 to 3 run along x, 4 to 7 along y and 8 to 11 along z, so dividing an edge's number
    // by 4 gives its axis.
    EXPECT_EQ(differ, e / 4 == 0 ? 0 : e / 4 == 1 ? 1 : 2) << e;
  }
  // The reverse table must agree with the face table: each face listed for a corner has that
  // corner among its four.
  for (int c = 0; c < 8; ++c)
    for (int face : kHexCornerFaces[c]) {
      bool in = false;
      for (int j = 0; j < 4; ++j) in = in || kHexFaceCorners[face][j] == c;
      EXPECT_TRUE(in) << c << " " << face;
    }
}

TEST(HexaRecords, OverlapAndClamp) {
  // The ranges are closed: touching at the single value 1 counts as an overlap. The cases below
  // add a gap, one range round the other and one inside the other.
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
    // `refs` counts from 0 and the hexahedra from 1, hence the shift by one.
    for (int i = 1; i <= 5; ++i) mesh->hexahedra[i].subdomain = refs[i - 1];
    EXPECT_EQ(hex_clamp_refs(mesh), 0);
    // 0, 1 and 2 are kept; anything larger, here 3 and 7, becomes 1 and not 2.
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
    // Three slots for a capacity of two, because slot 0 is not used. The counts set below leave
    // room for exactly one more entity of each kind.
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
  // An append raises the count and returns the slot with that number: from 2 vertices to 3, so
  // vertices[3], whose index is filled in as well.
  EXPECT_EQ(v, &mesh->vertices[3]);
  EXPECT_EQ(v->index, 3);
  EXPECT_EQ(h, &mesh->hexahedra[2]);
  EXPECT_EQ(p, &mesh->pyramids[2]);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_mesh_add_vertex(k, mesh); }), -4003010);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_mesh_add_hexahedron(k, mesh); }), -4003090);
  EXPECT_EQ(hex_guard_run(k, [&] { hex_mesh_add_pyramid(k, mesh); }), -4003090);
  // A refused append leaves the count at the capacity, so the count never points past the array.
  EXPECT_EQ(mesh->vertex_count, 3);
  EXPECT_EQ(mesh->hexahedron_count, 2);
  EXPECT_EQ(f.count(-4003010), 1);
  // Hexahedra and pyramids stop with the same status, hence two messages for it.
  EXPECT_EQ(f.count(-4003090), 2);
}

// ---- Conversion bodies ----

TEST(HexaConversion, RoundTripAndAStopOnAWorker) {
  Fixture f;
  hex_kernel *k = f.kernel();
  const int nt = 2000;
  hex_mesh *mesh = nullptr;
  hex_guard_run(k, [&] { mesh = hex_mesh_alloc(k, 50, 0, nt, 0, 0, 0); });
  for (int i = 1; i <= nt; ++i) {
    // The remainder keeps positions within 1 to 50, and the offsets 0, 7 and 14 give each triangle
    // three different vertices.
    for (int j = 0; j < 3; ++j) mesh->triangles[i].v[j] = &mesh->vertices[1 + (i + 7 * j) % 50];
    mesh->triangles[i].ref = i;
  }
  hex_conversion_job job{k, mesh};
  plp_context *pool = plp_init(4);
  ASSERT_NE(pool, nullptr);
  // A type carries the number of items that plp_launch shares out among the threads, so triangles
  // and vertices need one each.
  const int type = plp_new_type(pool, nt);
  const int vertex_type = plp_new_type(pool, 50);
  EXPECT_EQ(hex_guard_run(k, [&] {
              plp_launch(pool, vertex_type, 0, hex_vertex_renumber_body, &job);
              plp_launch(pool, type, 0, hex_triangle_refs_to_indices_body, &job);
            }),
            0);
  EXPECT_EQ(mesh->vertices[17].index, 17);
  std::int32_t first[3];
  // After the conversion the triangle's storage begins with three 32-bit positions where pointers
  // stood, so they are copied out as bytes instead of being read through `v`.
  std::memcpy(first, &mesh->triangles[5], sizeof first);
  EXPECT_EQ(first[0], 1 + (5 % 50));
  // Corner 2 of triangle 5 is vertex 1 + (5 + 14) % 50 = 20.
  EXPECT_EQ(first[2], 1 + (5 + 14) % 50);
  // With `tags` at 0 the way back restores the pointers but gives ref 0, where triangle 5 began
  // with ref 5.
  k->tags = 0;
  EXPECT_EQ(hex_guard_run(k, [&] { plp_launch(pool, type, 0, hex_triangle_indices_to_refs_body, &job); }), 0);
  EXPECT_EQ(mesh->triangles[5].v[1], &mesh->vertices[1 + (5 + 7) % 50]);
  EXPECT_EQ(mesh->triangles[5].ref, 0);

  // A position out of range found by a worker ends the run on this thread.
  plp_launch(pool, type, 0, hex_triangle_refs_to_indices_body, &job);
  // The first position past the 50 vertices.
  const std::int32_t bad = 51;
  // The triangles must be in their index form at this point: 4 bytes in lies the second of the
  // three positions, not part of a pointer.
  std::memcpy(reinterpret_cast<char *>(&mesh->triangles[1500]) + 4, &bad, sizeof bad);
  EXPECT_EQ(hex_guard_run(k, [&] { plp_launch(pool, type, 0, hex_triangle_indices_to_refs_body, &job); }),
            -4002212);
  EXPECT_NE(f.with_code(-4002212).at(0).description.find("Triangle number 1500 points to vertex 51"),
            std::string::npos);
  // This pool was never given to the kernel, so the test has to stop it.
  plp_stop(pool);
}

// ---- Stopwatch ----

TEST(HexaTimer, TogglesAccumulate) {
  // The slot must start at 0. One toggle starts the watch and the next stops it, so the value is
  // read here only after an even number of toggles.
  double slot = 0;
  hex_timer_toggle(&slot);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  hex_timer_toggle(&slot);
  EXPECT_NEAR(slot, 0.2, 0.05);
  hex_timer_toggle(&slot);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  hex_timer_toggle(&slot);
  // The second interval adds to the first, 0.2 + 0.3 = 0.5 seconds. The margin is wider since two
  // sleeps can each run over.
  EXPECT_NEAR(slot, 0.5, 0.08);
}

// ---- Former command line ----

int parse(hex_kernel *k, std::vector<const char *> args, int &status) {
  // `args` is a copy, so the program name that the parser expects in front does not reach the
  // caller's list.
  args.insert(args.begin(), "oxtalin");
  // Two results: the return value tells whether the run was stopped, `status` what the parser
  // itself returned. After a stop `status` keeps its earlier value.
  return hex_guard_run(k, [&] { status = hex_cli_parse(k, static_cast<int>(args.size()), args.data()); });
}

TEST(HexaCommandLine, OptionsDefaultsAndNames) {
  // Values out of range are pulled to the nearest bound: 0 and 500 threads become 1 and 128, a
  // variation of 50 or 0 becomes 10 or 0.1. A name without an extension gains .meshb; without -out
  // the output is the input's stem with _hex, or with _clean under -tri.
  struct Case {
    std::vector<const char *> args;
    int threads;
    double variation;
    const char *input, *output;
  } cases[] = {
      {{"-in", "part", "-nproc", "0", "-variation", "50"}, 1, 10, "part.meshb", "part_hex.meshb"},
      {{"-in", "part", "-nproc", "500", "-variation", "0"}, 128, 0.1, "part.meshb", "part_hex.meshb"},
      {{"-in", "part.mesh", "-tri"}, 0, 1, "part.mesh", "part_clean.meshb"},
      {{"-in", "part", "-out", "vol"}, 0, 1, "part.meshb", "vol.meshb"},
  };
  for (const Case &c : cases) {
    Fixture f;
    hex_kernel *k = f.kernel();
    k->thread_count = 0;
    // A value that does not mean success, so the 0 checked below must come from the parser.
    int status = -9;
    EXPECT_EQ(parse(k, c.args, status), 0);
    EXPECT_EQ(status, 0);
    // 0 marks the rows without -nproc, whose thread count is not checked.
    if (c.threads) {
      EXPECT_EQ(k->thread_count, c.threads);
    }
    EXPECT_DOUBLE_EQ(k->size_variation, c.variation);
    EXPECT_STREQ(k->names[kHexInputName], c.input);
    EXPECT_STREQ(k->names[kHexOutputName], c.output);
    // The input name is also copied here, so later messages can quote the file.
    EXPECT_STREQ(k->error_file, c.input);
    EXPECT_EQ(k->min_level, 4);
    EXPECT_DOUBLE_EQ(k->ridge_angle, 60.0);
  }
}

TEST(HexaCommandLine, ValuesAndRefusals) {
  Fixture f;
  hex_kernel *k = f.kernel();
  int status = 0;
  EXPECT_EQ(parse(k, {"-in", "a", "-nr", "-m", "3", "-sd", "4", "-curve", "200", "-xcut", "0", "1", "0.5", "0.1",
                      "-layers", "3,i4", "out", "2", "0.01", "1.2", "-refl", "5,6", "8", "-e"},
                  status),
            0);
  EXPECT_EQ(k->compute_ridges, 0);
  EXPECT_DOUBLE_EQ(k->ridge_angle, 120.0);  // 180 clamped
  // -m counts in units of 1,048,576 bytes: 3 gives 3,145,728.
  EXPECT_EQ(k->max_memory, 3u << 20);
  EXPECT_EQ(k->recover_sharp_angles, 0);  // mode 4
  EXPECT_DOUBLE_EQ(k->geometric_approximation_angle, 120.0);
  EXPECT_EQ(k->anisotropic_factor[0], 1.0);
  EXPECT_EQ(k->layer_group_count, 1);
  EXPECT_EQ(k->layer_groups[0].direction, 1);
  EXPECT_EQ(k->boundary_layer_surface_count, 2);
  // In the list "3,i4" the i marks surface 4 as imprinted. It is still one of the two
  // boundary-layer surfaces counted above.
  EXPECT_EQ(k->imprinted_surface_count, 1);
  EXPECT_EQ(k->imprinted_surfaces[0], 4);
  EXPECT_EQ(k->local_refinement_count, 2);
  EXPECT_EQ(k->local_refinement_max_level, 8);
  EXPECT_EQ(k->error_mode, 2);

  // An option without its value, or a value that does not read: nothing changes.
  for (std::vector<const char *> args : {std::vector<const char *>{"-in", "b", "-maxl"},
                                         std::vector<const char *>{"-in", "b", "-xcut", "0", "1"},
                                         std::vector<const char *>{"-in", "b", "-v", "two"}}) {
    Fixture g;
    hex_kernel *kg = g.kernel();
    // An unlikely value, to show that a refused command line leaves the field alone.
    kg->max_level = 77;
    EXPECT_EQ(parse(kg, args, status), 0);
    // A refusal is a return value of -1 and not a stop: the run itself ends with 0.
    EXPECT_EQ(status, -1);
    EXPECT_EQ(kg->max_level, 77);
    // "-in b" stands before the faulty option and reads well by itself, yet the name stays empty:
    // options take effect only if the whole line reads.
    EXPECT_STREQ(kg->names[kHexInputName], "");
  }
  Fixture g;
  // Options that read well but name no input stop the run, so here the status comes from parse and
  // a message is sent.
  EXPECT_EQ(parse(g.kernel(), {"-v", "2"}, status), -4000600);
  EXPECT_EQ(g.count(-4000600), 1);
}

TEST(HexaCommandLine, NoArgumentSendsTheHelp) {
  Fixture f;
  const size_t before = f.recorder.messages.size();
  const char *name = "oxtalin";
  // Called outside hex_guard_run, as showing the help is an ordinary return and not a stop.
  EXPECT_EQ(hex_cli_parse(f.kernel(), 1, &name), kHexCliHelpShown);
  // An ASSERT, because the next line indexes the first help message.
  ASSERT_GT(f.recorder.messages.size(), before + 10);
  EXPECT_EQ(f.recorder.messages[before].description, " Usage       : oxtalin -in surfname\n");
  std::string all;
  for (size_t i = before; i < f.recorder.messages.size(); ++i) all += f.recorder.messages[i].description;
  for (const char *group : {" I/O options :", " Elements sizes options :", " Surface remeshing options :",
                            " Miscellaneous options :"})
    EXPECT_NE(all.find(group), std::string::npos) << group;
  // The parser accepts -variation, but the help does not mention it.
  EXPECT_EQ(all.find("-variation"), std::string::npos);
}

}  // namespace
