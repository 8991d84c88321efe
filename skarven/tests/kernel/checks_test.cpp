// The consistency checks and the integer containers.

#include <cstdio>
#include <utility>

#include "testing/capture.h"
#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

namespace {
// Runs the callable with standard output captured and returns the text it printed, so a test can
// assert that the text is empty.
template <class F>
std::string capture_stdout(F &&run) {
  qv_test::StdoutCapture capture;
  run();
  // The flush has to come before finish(): text still held in the stdio buffer would otherwise
  // come out after the capture has ended and be missed.
  std::fflush(stdout);
  return capture.finish();
}
}  // namespace

// The coherency lines reach the message callback whatever the verbosity;
// nothing reaches standard output.
TEST_F(KernelTest, CoherencyLines) {
  const int verbose = kernel->verbose;
  kernel->verbose = 0;
  std::string out = capture_stdout([&] {
    skv_check_tetra_volumes(kernel);
    skv_check_tetra_qualities(kernel);
  });
  EXPECT_EQ(out, "");
  // With no tetrahedra the minimum stays at 1e30 and the average prints as 0 rather than as the
  // result of a division by zero.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "QNS COHERENCY :  tetrahedra volume (min, avg, small, negative) = (1.000000e+30, 0.000000e+00, 0 0) (0)\n",
                         "QNS COHERENCY :  tetrahedra quality (min, avg, small, negative) = (1.000000e+30, 0.000000e+00, 0 0) (0)\n"}));
  // lines() is compared as a whole list below, so the two lines above must go first.
  recorder.messages.clear();
  kernel->verbose = verbose;

  // One isolated corner tetrahedron and one inverted copy.
  ASSERT_EQ(skv_reallocate(kernel, 5, 0, 0, 0, 2), 0);
  const double points[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {9, 9, 9}};
  std::memcpy(kernel->coords, points, sizeof points);
  kernel->nv = 5;
  // The second row starts with 0, which marks a hole: nt is 2 but only one tetrahedron is live.
  const int rows[2][4] = {{1, 2, 3, 4}, {0, 0, 0, 0}};
  std::memcpy(kernel->tetra_vertices, rows, sizeof rows);
  kernel->nt = 2;
  ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  out = capture_stdout([&] {
    skv_check_free_faces(kernel);
    skv_check_tetra_volumes(kernel);
  });
  EXPECT_EQ(out, "");
  // The one live tetrahedron has four faces without a neighbour. Its volume prints as 1, the
  // determinant of its three unit edges, which is six times the geometric 1/6.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "QNS COHERENCY : number of free neighbouring relationships =  4\n",
                         "QNS COHERENCY :  tetrahedra volume (min, avg, small, negative) = (1.000000e+00, 1.000000e+00, 0 0) (1)\n"}));
  // The return value is a status; the count itself goes into the message. Vertex 5 at (9, 9, 9) is
  // the free one, as no row names it.
  EXPECT_EQ(skv_count_free_vertices(kernel), 0);
  EXPECT_TRUE(said(" free vertices count : 1 \n"));
  EXPECT_EQ(skv_check_vertex_tetra_table(kernel), 0);
  // The table is indexed from 0 but holds tetrahedron numbers from 1: entry 0 belongs to vertex 1.
  EXPECT_EQ(kernel->vertex_tetra[0], 1);
}

TEST_F(KernelTest, CapacityChecks) {
  ASSERT_EQ(skv_reallocate(kernel, 5, 0, 0, 0, 2), 0);
  EXPECT_EQ(skv_check_capacities(kernel), 0);
  // Both counts are pushed past their capacities by hand. The vertex test comes first and ends the
  // check, so the tetrahedra are not reported until nv is back within its limit.
  kernel->nv = 6;
  kernel->nt = 3;
  EXPECT_EQ(skv_check_capacities(kernel), -1);
  EXPECT_EQ(lines(), std::vector<std::string>{"  QNS COHERENCY : too much vertices (6 > 5)\n"});
  kernel->nv = 5;
  EXPECT_EQ(skv_check_capacities_and_volumes(kernel), -1);
  EXPECT_TRUE(said("  QNS COHERENCY : too much tetrahedra (3 > 2)\n"));
  recorder.messages.clear();
  // At this level the check still returns -1 but sends no message.
  kernel->verbose = 9;
  EXPECT_EQ(skv_check_capacities(kernel), -1);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST(KernelContainers, HashGrowthMapPutListPushAndKeys) {
  // Growth by 21 up to a capacity of 373, then by a seventeenth.
  for (const auto &[capacity, grown] : {std::pair{373, 394}, std::pair{374, 396}}) {
    qv::key_set<qv::int_key> *hash = qv::key_set_new<qv::int_key>(97, capacity);
    ASSERT_NE(hash, nullptr);
    // One key more than the capacity forces exactly one growth. Entries are numbered from 1 in
    // order of insertion, so key k lands in entry k.
    for (int k = 1; k <= capacity + 1; ++k) ASSERT_EQ(qv::key_set_insert(hash, k), k);
    EXPECT_EQ(hash->capacity, grown);
    EXPECT_EQ(qv::key_set_find(hash, capacity + 1), capacity + 1);
    qv::key_set_free(hash);
  }

  qv::key_map<qv::int_key> *map = qv::key_map_new<qv::int_key>(7, 4);
  ASSERT_NE(map, nullptr);
  const int entry = qv::key_map_put(map, 12, 1);
  EXPECT_EQ(qv::key_map_put(map, 5, 2), entry + 1);
  // Putting a key that is already present overwrites its value and returns its old entry instead
  // of adding one.
  EXPECT_EQ(qv::key_map_put(map, 12, 3), entry);
  EXPECT_EQ(*qv::key_map_find(map, 12), 3);
  EXPECT_EQ(qv::key_map_find(map, 6), nullptr);
  qv::key_map_free(map);

  qv::int_array empty{};
  EXPECT_EQ(qv::int_array_push(&empty, 1), 0);
  EXPECT_EQ(qv::int_array_new(0), nullptr);
  qv::int_array *list = qv::int_array_new(2);
  for (int v : {1, 2, 3}) qv::int_array_push(list, v);
  // The third push finds the capacity of 2 used up and doubles it.
  EXPECT_EQ(list->capacity, 4);
  qv::int_array_free(list);

  qv::key_set<qv::pair_key> *edges = qv::key_set_new<qv::pair_key>(11, 4);
  // Whichever insertion runs first creates the entry and the other must find it, so the order in
  // which the arguments are evaluated does not matter.
  EXPECT_EQ(qv::key_set_insert(edges, qv::int_pair{3, 7}), qv::key_set_insert(edges, qv::int_pair{7, 3}));
  qv::key_set_free(edges);
  qv::key_set<qv::triple_key> *faces = qv::key_set_new<qv::triple_key>(11, 4);
  EXPECT_EQ(qv::key_set_insert(faces, qv::int_triple{3, 7, 9}), qv::key_set_insert(faces, qv::int_triple{9, 3, 7}));
  qv::key_set_free(faces);

  // A cyclic shift keeps the orientation (1), exchanging two vertices turns it over (-1), and a
  // different vertex means another triangle (0).
  const int t[3] = {3, 7, 9}, rotated[3] = {9, 3, 7}, reversed[3] = {7, 3, 9}, other[3] = {3, 7, 8};
  EXPECT_EQ(skv_compare_triangles(t, rotated), 1);
  EXPECT_EQ(skv_compare_triangles(t, reversed), -1);
  EXPECT_EQ(skv_compare_triangles(t, other), 0);
}
