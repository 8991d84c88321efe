// Face mesher core: record, containers, walks, insertion, swaps, edge
// enforcement, classification and neighbour rebuild, on real face domains.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "testing/alloc_hook.h"
#include "plexura/tests/fmc_fixture.h"
#include "testing/message_recorder.h"
#include "core/port/core_session_port.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"

namespace {

using fmc_test::Domain;
using fmc_test::Point;
using fmc_test::valid;

// Drives the face mesher core through one record, r, and checks the triangulation, its flags and
// its messages after each stage. Small cases start from the bare box, 0 to 10000 in u and v, whose
// corners are vertices 1 to 4 and which the diagonal (1, 3) splits into triangles 1 and 2. Larger
// cases load a Domain through make(), its points becoming vertices 5 and up, then insert the
// boundary before they classify, check sides or swap. Numbering starts at 1 throughout: 0 stands
// for no triangle, and a first corner of 0 marks a deleted one. The fixture owns the context, the
// record and the message recorder, so a test that deletes r itself must also reset it.
class FmcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = quorvane_context_new();
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override {
    // The record goes before the context it was built in. r may be null here: the allocation test
    // keeps a record of its own, and other tests reset r after deleting it.
    pxr_fmc_delete(r);
    quorvane_context_delete(context);
  }
  // Builds the record and routes its messages to the recorder.
  void make(const Domain &d) {
    // The old value of r is overwritten, not freed, so a test that calls make() in a loop has to
    // delete r before the next round.
    r = fmc_test::build(context, d);
    ASSERT_NE(r, nullptr);
    base = std::make_unique<qv::session_base>(qv::kCoreSessionPort, context, "Plexura");
    base->set_message_callback(reinterpret_cast<qv::generic_callback>(qv_test::MessageRecorder::callback), &messages);
    // The record gets a plain pointer while the fixture keeps ownership. Records made directly
    // with pxr_fmc_new skip this step, so their messages do not reach the recorder.
    r->base = base.get();
  }
  std::unique_ptr<qv::session_base> base;  // the record's way out
  // Tests two separate things for each edge: that its record carries the enforced flag, and that a
  // triangle really has it as a side.
  void expect_enforced() {
    for (int e = 1; e <= r->edges->count; ++e) {
      const pxr_fmc_edge &edge = pxr_fmc_edge_at(r->edges, e);
      EXPECT_TRUE(edge.flags & kFmcEdgeEnforced) << "edge " << e;
      // An absent edge is not an error: the search still returns 0 and leaves t at 0, so the
      // status and t are checked separately.
      int t = 0;
      ASSERT_EQ(pxr_fmc_edge_triangle(r, edge.a, edge.b, &t), 0);
      EXPECT_NE(t, 0) << "edge " << e << " missing";
    }
  }
  // The outside bit of the triangle holding the raw point.
  int outside_at(const Point &p) {
    // Domain points are in raw face coordinates while the walks work in the scaled box, so the
    // probe is mapped with the record's own scale and offset.
    const double s[2] = {p[0] * r->scale_u + r->offset_u, p[1] * r->scale_v + r->offset_v};
    pxr_fmc_stack *stack = pxr_fmc_stack_new(4);
    EXPECT_EQ(pxr_fmc_locate_robust(r, s, 1, stack), 0);
    // A point on a shared side yields two triangles, possibly of different colours, so probes must
    // be picked away from every side.
    EXPECT_EQ(stack->count, 1) << "probe on a side";
    // With nothing found, t falls back to the unused entry 0 instead of reading an empty stack.
    const int t = stack->count > 0 ? stack->items[0] : 0;
    pxr_fmc_stack_free(stack);
    // The masked bit is returned unshifted and callers compare it with 1, which relies on the flag
    // being the lowest bit.
    return r->triangles[t].flags & kFmcTriangleOutside;
  }

  quorvane_context_t *context = nullptr;
  pxr_fmc *r = nullptr;
  qv_test::MessageRecorder messages;
};

// ---------------------------------------------------------------------------
// Record.

TEST_F(FmcTest, ZeroExtentBoxIsCentredAndItsRebuildReproducesTheNeighbours) {
  // The same point serves as both ends of the box, so the extent is zero and no scale can be
  // derived by dividing by it; the expected scale is 0.5, with the point at the centre, 5000.
  const double p[2] = {3, 4};
  r = pxr_fmc_new(context, 3, 0, 3, nullptr, nullptr, 0, 0, p, p);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->scale_u, 0.5);
  EXPECT_EQ(r->scale_v, 0.5);
  EXPECT_EQ(r->box_min[0], 5000);
  EXPECT_EQ(r->box_max[1], 5000);
  const double corners[5][2] = {{}, {0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}};
  for (int v = 1; v <= 4; ++v) {
    EXPECT_EQ(r->vertices[v].u, corners[v][0]);
    EXPECT_EQ(r->vertices[v].v, corners[v][1]);
    EXPECT_EQ(r->vertices[v].flags, 0x0f);
  }
  // For each triangle, its corners and then its neighbours. Neighbour k lies across the side
  // opposite corner k: in (1, 2, 3), index 1 faces corner 2, so it is the diagonal (3, 1), shared
  // with triangle 2.
  const int expected[2][2][3] = {{{1, 2, 3}, {0, 2, 0}}, {{3, 4, 1}, {0, 1, 0}}};
  auto check = [&] {
    for (int t = 1; t <= 2; ++t)
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r->triangles[t].v[k], expected[t - 1][0][k]);
        EXPECT_EQ(pxr_fmc_neighbour(r, t, k), expected[t - 1][1][k]);
      }
  };
  check();
  EXPECT_TRUE(r->flags & kFmcNeighboursValid);
  // Valid flag set: the rebuild leaves even a wrong array alone.
  pxr_fmc_neighbour(r, 1, 0) = 7;
  ASSERT_EQ(pxr_fmc_build_neighbours(r), 0);
  EXPECT_EQ(pxr_fmc_neighbour(r, 1, 0), 7);
  // Nine entries cover triangles 0 to 2 with three sides each. They are wiped so that the second
  // check can pass only if the rebuild fills them in.
  std::memset(r->neighbours, 0, sizeof(int) * 9);
  r->flags &= static_cast<unsigned char>(~kFmcNeighboursValid);
  ASSERT_EQ(pxr_fmc_build_neighbours(r), 0);
  check();
  double raw[2];
  pxr_fmc_raw_uv(r, 3, raw);
  // The offset is 5000 - 3 * 0.5 = 4998.5, so corner 3 at u = 10000 maps back to (10000 - 4998.5)
  // / 0.5 = 10003.
  EXPECT_DOUBLE_EQ(raw[0], 3 + 10000);
  EXPECT_DOUBLE_EQ(raw[1], 4 + 10000);
}

TEST_F(FmcTest, ContainersKeepTheirFirstEntryAndGrowByTheirSteps) {
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  // Room for only two edges, so that the third distinct edge forces the table to grow.
  r = pxr_fmc_new(context, 8, 2, 8, nullptr, nullptr, 0, 0, lo, hi);
  ASSERT_NE(r, nullptr);
  struct Case {
    int a, b, tag;
  };
  // Edges are unordered pairs: (5, 6), (6, 5) and (5, 6) count as one and the first tag, 11,
  // stays. With (6, 7) and (7, 8) that makes three edges out of five calls.
  const Case cases[] = {{5, 6, 11}, {6, 5, 12}, {5, 6, 13}, {6, 7, 14}, {7, 8, 15}};
  for (const Case &c : cases) {
    const int pair[2] = {c.a, c.b};
    ASSERT_EQ(pxr_fmc_add_edge(r, pair, c.tag == 14, c.tag), 0);
  }
  ASSERT_EQ(r->edges->count, 3);
  EXPECT_EQ(r->edges->capacity, 23);  // 2 + 21
  const pxr_fmc_edge &first = pxr_fmc_edge_at(r->edges, 1);
  EXPECT_EQ(first.a, 5);
  EXPECT_EQ(first.b, 6);
  EXPECT_EQ(first.tag, 11);
  // Edge 2 is (6, 7), the only one added with the internal argument set (tag 14).
  EXPECT_EQ(pxr_fmc_edge_at(r->edges, 2).flags, kFmcEdgeInternal);

  pxr_fmc_intset *set = qv::key_set_new<qv::int_key>(7, 10);
  // Eleven distinct keys, 3 to 33, go into a set made for ten; the last one takes it to 10 + 21 =
  // 31, the same step as the edge table.
  for (int k = 1; k <= 11; ++k) ASSERT_NE(qv::key_set_insert(set, k * 3), 0);
  EXPECT_EQ(set->capacity, 31);
  pxr_fmc_intset_free(set);

  pxr_fmc_multimap *map = pxr_fmc_multimap_new(5, 4, 4, 1);
  ASSERT_NE(map, nullptr);
  const int node = pxr_fmc_multimap_add(map, 9, 100);
  ASSERT_NE(pxr_fmc_multimap_add(map, 9, 200), 0);
  // One key may hold several values, but adding an existing key and value pair returns its old
  // node, so the entry count stays at 2.
  EXPECT_EQ(pxr_fmc_multimap_add(map, 9, 100), node);
  EXPECT_EQ(map->entry_count, 2);
  pxr_fmc_multimap_free(map);

  pxr_fmc_pair_multimap *pairs = pxr_fmc_pair_multimap_new(5, 4, 4, 2);
  ASSERT_NE(pairs, nullptr);
  const int n1 = pxr_fmc_pair_multimap_add(pairs, {3, 8}, 1, 2);
  // The pair key ignores order: {8, 3} finds the node made for {3, 8}.
  EXPECT_EQ(pxr_fmc_pair_multimap_add(pairs, {8, 3}, 1, 2), n1);
  pxr_fmc_pair_multimap_free(pairs);
}

TEST_F(FmcTest, RebuildLinksThreeTrianglesOnOneSideInACycle) {
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  r = pxr_fmc_new(context, 8, 0, 8, nullptr, nullptr, 0, 0, lo, hi);
  ASSERT_NE(r, nullptr);
  // Triangles 1..3 share the side (1, 2); triangle 4 is deleted.
  r->triangles[1] = pxr_fmc_triangle{{1, 2, 3}, {}, 0};
  // The shared side (1, 2) faces corner 4 here, so it is side 1; in triangles 1 and 3 it is side
  // 2.
  r->triangles[2] = pxr_fmc_triangle{{1, 4, 2}, {}, 0};
  r->triangles[3] = pxr_fmc_triangle{{1, 2, 5}, {}, 0};
  r->triangles[4] = pxr_fmc_triangle{{0, 2, 5}, {}, 0};
  r->triangle_count = 4;
  std::memset(r->neighbours, 0, sizeof(int) * 15);
  // A marker on the deleted triangle: the rebuild must skip that triangle, so 99 has to survive.
  pxr_fmc_neighbour(r, 4, 1) = 99;
  r->flags &= static_cast<unsigned char>(~kFmcNeighboursValid);
  ASSERT_EQ(pxr_fmc_build_neighbours(r), 0);
  // Values (t, side from 1) fall in slot |t + side| mod 2: (1,3), (2,2)
  // and (3,3) all in slot 0, in that order: T1 -> T2 -> T3 -> T1.
  EXPECT_EQ(pxr_fmc_neighbour(r, 1, 2), 2);
  EXPECT_EQ(pxr_fmc_neighbour(r, 2, 1), 3);
  EXPECT_EQ(pxr_fmc_neighbour(r, 3, 2), 1);
  EXPECT_EQ(pxr_fmc_neighbour(r, 1, 0), 0);
  EXPECT_EQ(pxr_fmc_neighbour(r, 4, 1), 99);
}

TEST_F(FmcTest, StampsWrapAndTheRandomStateRunsInUnsigned) {
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  r = pxr_fmc_new(context, 4, 0, 4, nullptr, nullptr, 0, 0, lo, hi);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(pxr_fmc_next_triangle_stamp(r), 0);
  // Puts the counter at its limit. The next call still steps to 2000000001 and keeps the marks;
  // the one after it clears them and restarts at 1, so an old mark cannot equal a reused stamp.
  r->triangle_stamp = 2000000000;
  r->triangle_stamps[2] = 7;
  ASSERT_EQ(pxr_fmc_next_triangle_stamp(r), 0);
  EXPECT_EQ(r->triangle_stamp, 2000000001);
  EXPECT_EQ(r->triangle_stamps[2], 7u);
  ASSERT_EQ(pxr_fmc_next_triangle_stamp(r), 0);
  EXPECT_EQ(r->triangle_stamp, 1);
  EXPECT_EQ(r->triangle_stamps[2], 0u);

  EXPECT_EQ(pxr_fmc_random_accept(r, 0.5f), 1);
  // The state starts at 0, so one step gives 0 * 1103515245 + 12345 = 12345.
  EXPECT_EQ(r->random_state, 12345u);
  // A large state no longer overflows a signed product.
  r->random_state = 0x7fffffffu;
  pxr_fmc_random_accept(r, 0.5f);
  // The expected value is computed in unsigned arithmetic, where overflow wraps by definition, and
  // then cut to 31 bits.
  EXPECT_EQ(r->random_state, (0x7fffffffu * 1103515245u + 12345u) & 0x7fffffffu);
  EXPECT_EQ(pxr_fmc_random_accept(r, 0), 0);
  EXPECT_EQ(pxr_fmc_random_accept(r, 1), 1);
}

TEST_F(FmcTest, CompactionKeepsSizeRecordsWithTheirVertices) {
  Domain d;
  d.loop(fmc_test::rectangle(0, 0, 1, 1, 2));
  make(d);
  // Vertices 1 to 4 are the box corners. Each boundary vertex gets its own number as its size, so
  // a record that moves can be recognised afterwards.
  for (int v = 5; v <= r->vertex_count; ++v) {
    pxr_fmc_size size{};
    size.s[0] = static_cast<float>(v);
    size.flags = 1;
    pxr_fmc_set_size(r, v, &size);
  }
  ASSERT_EQ(pxr_fmc_insert_boundary(r), 0);
  r->vertices[6].flags |= kFmcVertexRemoved;  // dropped: 7.. shift down
  // Read before compaction, because slot 7 holds another vertex afterwards.
  const double x7 = r->vertices[7].x;
  ASSERT_EQ(pxr_fmc_compact(r), 0);
  // Four corners and eight boundary points make 12, less the one removed.
  EXPECT_EQ(r->vertex_count, 11);
  EXPECT_EQ(r->sizes[5].s[0], 5.0f);
  EXPECT_EQ(r->sizes[6].s[0], 7.0f);
  EXPECT_EQ(r->vertices[6].x, x7);
  // Compaction leaves the neighbour array marked stale, so it has to be rebuilt before anything
  // relies on it.
  EXPECT_FALSE(r->flags & kFmcNeighboursValid);
}

// ---------------------------------------------------------------------------
// Walks.

TEST_F(FmcTest, WalksFindSharedSidesVerticesAndSkipNearSides) {
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  r = pxr_fmc_new(context, 4, 0, 4, nullptr, nullptr, 0, 0, lo, hi);
  ASSERT_NE(r, nullptr);
  pxr_fmc_stack *stack = pxr_fmc_stack_new(4);
  // On the diagonal (1, 3): both triangles.
  const double mid[2] = {5000, 5000};
  ASSERT_EQ(pxr_fmc_locate_robust(r, mid, 1, stack), 0);
  ASSERT_EQ(stack->count, 2);
  // Either order is accepted: triangles 1 and 2 sum to 3.
  EXPECT_EQ(stack->items[0] + stack->items[1], 3);
  // At a vertex: the first visited among the least violated.
  stack->count = 0;
  const double corner[2] = {10000, 10000};
  ASSERT_EQ(pxr_fmc_locate_robust(r, corner, 2, stack), 0);
  ASSERT_EQ(stack->count, 1);
  EXPECT_EQ(stack->items[0], 2);
  // Straight walk: a point within 1e-4 of a side is not pushed.
  stack->count = 0;
  int t = 0;
  const double near_side[2] = {5000, 5000 + 1e-9};
  ASSERT_EQ(pxr_fmc_locate(r, near_side, 1, stack, &t), 0);
  EXPECT_EQ(stack->count, 0);
  EXPECT_NE(t, 0);
  // Below the diagonal u = v, hence in triangle 1, although the walk is given 2.
  const double inside[2] = {7000, 2000};
  ASSERT_EQ(pxr_fmc_locate(r, inside, 2, stack, &t), 0);
  ASSERT_EQ(stack->count, 1);
  EXPECT_EQ(stack->items[0], 1);
  // Edge searches: (1, 3) lies left of 1->3 in triangle 2 = (3, 4, 1) only
  // through its neighbour; the box side (1, 2) has nothing on its right.
  EXPECT_EQ(pxr_fmc_edge_side_triangle(r, 1, 3, &t), 0);
  EXPECT_EQ(t, 2);
  EXPECT_EQ(pxr_fmc_edge_side_triangle(r, 3, 1, &t), 0);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(pxr_fmc_edge_side_triangle(r, 2, 1, &t), 0);
  EXPECT_EQ(t, 0);
  // (2, 4) is the diagonal that is not there: the status is 0 and t is 0.
  EXPECT_EQ(pxr_fmc_edge_triangle(r, 2, 4, &t), 0);
  EXPECT_EQ(t, 0);
  // The searches must leave the record's shared work list empty for the next user.
  EXPECT_EQ(r->work->count, 0);
  // A move keeps or breaks the orientation; corners do not move unless
  // inserted, and a vertex without the inserted flag never does.
  stack->count = 0;
  pxr_fmc_stack_push(stack, 1);
  pxr_fmc_stack_push(stack, 2);
  int ok = 0;
  const double inward[2] = {9000, 9000};
  // Moving vertex 3 here keeps triangle 1 positive but flips triangle 2: (-1000, 5000), (0,
  // 10000), (0, 0) has cross product 1000 * -5000 - 5000 * 1000 = -10000000.
  const double across[2] = {-1000, 5000};
  ASSERT_EQ(pxr_fmc_ball_valid(r, 3, inward, stack, &ok), 0);
  EXPECT_EQ(ok, 1);
  ASSERT_EQ(pxr_fmc_ball_valid(r, 3, across, stack, &ok), 0);
  EXPECT_EQ(ok, 0);
  r->vertices[3].flags &= static_cast<unsigned char>(~kFmcVertexInserted);
  ASSERT_EQ(pxr_fmc_ball_valid(r, 3, inward, stack, &ok), 0);
  EXPECT_EQ(ok, 0);
  pxr_fmc_stack_free(stack);
}

// ---------------------------------------------------------------------------
// Insertion.

TEST_F(FmcTest, InsertionKeepsADelaunayTriangulationOnCocircularAndCollinearPoints) {
  // A 9 x 9 grid (every cell cocircular, every row collinear) and 24
  // points on a circle around it; vertices only, inserted one at a time.
  Domain d;
  // The grid spans 0 to 4 both ways. Its corners lie about 2.83 from the centre (2, 2), well
  // within the circle of radius 4.
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) d.points.push_back({i * 0.5, j * 0.5});
  for (int i = 0; i < 24; ++i)
    d.points.push_back({2 + 4 * std::cos(i * M_PI / 12), 2 + 4 * std::sin(i * M_PI / 12)});
  make(d);
  pxr_fmc_insertion work{};
  ASSERT_EQ(pxr_fmc_insertion_init(&work, 8), 0);
  work.predicate = pxr_fmc_in_circle;
  work.predicate_data = r;
  for (int v = 5; v <= r->vertex_count; ++v) {
    work.point = v;
    work.start = 1;
    int inserted = 0;
    ASSERT_EQ(pxr_fmc_insert_point(r, &work, 1, &inserted, 1e-4f), 0);
    ASSERT_EQ(inserted, 1) << v;
    // The test sets the inserted flag itself once the insertion succeeds; without it, the ball
    // check refuses to move a vertex.
    r->vertices[v].flags |= kFmcVertexInserted;
    ASSERT_TRUE(valid(r, true)) << "after vertex " << v;
  }
  pxr_fmc_insertion_release(&work);
}

TEST_F(FmcTest, OneTriangleCavityGivesThreeTrianglesAndAnEmptyCavityIsRefused) {
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  r = pxr_fmc_new(context, 4, 0, 4, nullptr, nullptr, 0, 0, lo, hi);
  ASSERT_NE(r, nullptr);
  const double uv[2] = {0.1, 0.9}, xyz[3] = {};
  ASSERT_EQ(pxr_fm_core_set_vertex(r, 5, uv, xyz, 1, 70000), 0);
  EXPECT_EQ(r->vertices[5].id, 70000);  // ids are not cut to 16 bits
  // Neither a NaN coordinate nor vertex index 0 may be stored, and the refused calls must leave
  // the vertex count at 5.
  const double nan_uv[2] = {std::nan(""), 0.5};
  EXPECT_EQ(pxr_fm_core_set_vertex(r, 6, nan_uv, xyz, 1, 1), -1);
  EXPECT_EQ(pxr_fm_core_set_vertex(r, 0, uv, xyz, 1, 1), -1);
  EXPECT_EQ(r->vertex_count, 5);
  pxr_fmc_insertion work{};
  ASSERT_EQ(pxr_fmc_insertion_init(&work, 4), 0);
  work.predicate = pxr_fmc_in_circle;
  work.predicate_data = r;
  // No insertion has run with this work record yet, so its cavity is empty and filling it must
  // fail.
  EXPECT_EQ(pxr_fmc_fill_cavity(r, &work), -1);
  // The point lies in the circle of triangle 2 only, far from the diagonal
  // (the box is the boundary's square, the point its upper left part).
  work.point = 5;
  int inserted = 0;
  ASSERT_EQ(pxr_fmc_insert_point(r, &work, 0, &inserted, 1e-4f), 0);
  ASSERT_EQ(inserted, 1);
  r->vertices[5].flags |= kFmcVertexInserted;
  // With four box corners on the hull, n vertices give 2n - 6 triangles: 2 * 5 - 6 = 4.
  EXPECT_EQ(fmc_test::live_triangles(r), 4);
  EXPECT_TRUE(valid(r, true));
  pxr_fmc_insertion_release(&work);
}

// ---------------------------------------------------------------------------
// Boundary insertion, enforcement and classification on face domains.

struct FaceCase {
  const char *name;
  Domain (*make)();
  // Probe points in raw coordinates with the colour expected of each, kept off the sides because
  // outside_at wants exactly one triangle.
  std::vector<Point> outside, inside;
};

// Five segments a side outside and three a side around the hole: 20 + 12 = 32 points and as many
// edges.
Domain square_with_hole() {
  Domain d;
  d.loop(fmc_test::rectangle(0, 0, 10, 10, 5));
  d.loop(fmc_test::rectangle(4, 4, 6, 6, 3, true));
  return d;
}

Domain comb_domain() {
  Domain d;
  d.loop(fmc_test::comb(9));
  return d;
}

Domain thin_strip() {
  Domain d;
  // Segments are 1 long on the long sides but only 0.00001 on the short ones, an extreme ratio for
  // the insertion and enforcement tolerances.
  d.loop(fmc_test::rectangle(0, 0, 100, 0.001, 100));
  return d;
}

Domain square_with_internal_line() {
  Domain d;
  d.loop(fmc_test::rectangle(0, 0, 4, 4, 4));
  const int a = static_cast<int>(d.points.size());
  d.points.push_back({1, 2});
  d.points.push_back({3, 2});
  d.edges.push_back({a, a + 1});
  // The internal list runs parallel to the edge list, one mark per edge. An internal edge must not
  // switch the region: the probes above and below the line y = 2 are both expected inside.
  d.internal.push_back(1);
  return d;
}

class FmcFaceTest : public FmcTest, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(FmcFaceTest, BoundaryGoesInEveryEdgeIsEnforcedAndRegionsAlternate) {
  make(GetParam().make());
  ASSERT_EQ(pxr_fmc_insert_boundary(r), 0);
  EXPECT_TRUE(valid(r));
  expect_enforced();
  ASSERT_EQ(pxr_fmc_classify(r, 0), 0);
  for (const Point &p : GetParam().outside) EXPECT_EQ(outside_at(p), 1) << p[0] << " " << p[1];
  for (const Point &p : GetParam().inside) EXPECT_EQ(outside_at(p), 0) << p[0] << " " << p[1];
  // Offending sides are reported as messages rather than through a status, so the result shows
  // only in the recorder check at the end.
  pxr_fmc_check_sides(r);
  // The pre-pass keeps every constrained side and the colours.
  ASSERT_EQ(pxr_fmc_swap_prepass(r), 0);
  EXPECT_TRUE(valid(r));
  expect_enforced();
  for (const Point &p : GetParam().inside) EXPECT_EQ(outside_at(p), 0);
  EXPECT_EQ(messages.text().find("pppbbb"), std::string::npos) << messages.text();
}

INSTANTIATE_TEST_SUITE_P(
    Faces, FmcFaceTest,
    ::testing::Values(FaceCase{"square_with_hole", square_with_hole, {{-1.03, 5.17}, {5.13, 5.07}}, {{1.07, 1.13}, {5.11, 8.03}}},
                      FaceCase{"comb", comb_domain, {{1.1, 8}, {-0.5, 5}}, {{0.5, 9}, {3, 0.5}, {3.9, 4}}},
                      FaceCase{"thin_strip", thin_strip, {{50.13, 1.07}, {50.13, -1.03}}, {{50.13, 0.00047}}},
                      FaceCase{"internal_line", square_with_internal_line, {{5.13, 5.07}}, {{2.03, 2.51}, {2.07, 1.53}}}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(FmcTest, RandomStarShapedFacesWithHolesRecoverEveryEdge) {
  // The fixed seed makes the random faces the same on each run.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> radius(0.3, 1.0);
  for (int face = 0; face < 12; ++face) {
    const int n = 40 + face * 25;
    std::vector<Point> outer;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      // Radii run from 1.2 to 4, while the hole's corners are only about 0.71 from the centre, so
      // the hole never touches the star.
      const double rr = 4 * radius(rng);
      outer.push_back({rr * std::cos(a), rr * std::sin(a)});
    }
    Domain d;
    d.loop(outer);
    d.loop(fmc_test::rectangle(-0.5, -0.5, 0.5, 0.5, 2 + face % 4, true));
    make(d);
    ASSERT_EQ(pxr_fmc_insert_boundary(r), 0) << "face " << face;
    ASSERT_TRUE(valid(r)) << "face " << face;
    expect_enforced();
    ASSERT_EQ(pxr_fmc_classify(r, 0), 0);
    EXPECT_EQ(outside_at({0.013, 0.021}), 1);
    EXPECT_EQ(outside_at({0.297, 0.011}), 1);
    EXPECT_EQ(outside_at({0.813, 0.017}), 0);  // between the hole and the star (radius >= 1.2)
    pxr_fmc_check_sides(r);
    EXPECT_TRUE(messages.messages.empty()) << messages.text();
    pxr_fmc_delete(r);
    // Reset so that TearDown does not delete the record a second time if this was the last face.
    r = nullptr;
  }
}

TEST_F(FmcTest, CombDelaunayTriangulationMissesItsSides) {
  // The premise of the comb case: without enforcement the sides are absent.
  Domain d = comb_domain();
  // With its edges dropped, the boundary insertion has only points to put in and nothing to
  // enforce.
  d.edges.clear();
  d.internal.clear();
  make(d);
  ASSERT_EQ(pxr_fmc_insert_boundary(r), 0);
  ASSERT_TRUE(valid(r, true));
  const std::vector<Point> pts = fmc_test::comb(9);
  int missing = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    int t = 0;
    // Point i of the domain is vertex i + 5, after the four box corners; the modulo closes the
    // loop from the last point to the first.
    ASSERT_EQ(pxr_fmc_edge_triangle(r, static_cast<int>(i) + 5, static_cast<int>((i + 1) % pts.size()) + 5, &t), 0);
    missing += t == 0;
  }
  EXPECT_GT(missing, 4);
}

TEST_F(FmcTest, PointOnAConstrainedEdgeIsRefusedAndNothingChanges) {
  make(square_with_hole());
  ASSERT_EQ(pxr_fmc_insert_boundary(r), 0);
  // Between the first two points of the bottom side: (0,0)-(2,0).
  const double uv[2] = {1, 0}, xyz[3] = {};
  const int v = r->vertex_count + 1;
  ASSERT_EQ(pxr_fm_core_set_vertex(r, v, uv, xyz, 0, 0), 0);
  // Copies entry 0 as well, hence the + 1, so the later byte comparison covers the whole array in
  // use.
  std::vector<pxr_fmc_triangle> before(r->triangles, r->triangles + r->triangle_count + 1);
  const int count = r->triangle_count;
  pxr_fmc_insertion work{};
  ASSERT_EQ(pxr_fmc_insertion_init(&work, 8), 0);
  work.predicate = pxr_fmc_in_circle;
  work.predicate_data = r;
  work.point = v;
  work.start = 1;
  // Starts at 1 so that the 0 checked below must have been written by the call.
  int inserted = 1;
  ASSERT_EQ(pxr_fmc_insert_point(r, &work, 1, &inserted, 1e-4f), 0);
  // A refusal is a normal outcome: the call returns 0, inserted becomes 0 and the reason is left
  // in work.status.
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(work.status, kFmcOnConstrainedEdge);
  ASSERT_EQ(r->triangle_count, count);
  EXPECT_EQ(std::memcmp(before.data(), r->triangles, sizeof(pxr_fmc_triangle) * before.size()), 0);
  pxr_fmc_insertion_release(&work);
}

TEST_F(FmcTest, EnforcementMarksPresentEdgesAndRespectsConstraintsAndPartners) {
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  r = pxr_fmc_new(context, 4, 0, 4, nullptr, nullptr, 0, 0, lo, hi);
  ASSERT_NE(r, nullptr);
  pxr_fmc_swap_params params{};
  params.minimum_area = 1e-6;
  const int diagonal[2] = {1, 3}, other[2] = {2, 4};
  pxr_fmc_enforce_request request{};
  int present = 0;
  // Protecting the diagonal blocks the only swap that gives (2, 4).
  request.edge = other;
  request.partner = diagonal;
  request.flags = kFmcEnforceProtectPartner;
  ASSERT_EQ(pxr_fmc_enforce_edge(r, &request, &params, &present), 0);
  EXPECT_EQ(present, 0);
  EXPECT_NE(r->triangles[1].v[1], 4);
  // Present already: both triangles get the side marked, internal as 2.
  request.edge = diagonal;
  request.flags = kFmcEnforceMark | kFmcEnforceInternal;
  ASSERT_EQ(pxr_fmc_enforce_edge(r, &request, &params, &present), 0);
  EXPECT_EQ(present, 1);
  // Side 1 is the diagonal in both triangles. Each keeps its own mark, so the two must agree.
  EXPECT_EQ(r->triangles[1].side[1], kFmcSideInternal);
  EXPECT_EQ(r->triangles[2].side[1], kFmcSideInternal);
  // A segment crossing a constrained side never goes in.
  request.edge = other;
  // The flags are replaced, not added to: the partner is no longer protected, and what blocks the
  // swap now is the mark left on the diagonal.
  request.flags = kFmcEnforceWalk;
  ASSERT_EQ(pxr_fmc_enforce_edge(r, &request, &params, &present), 0);
  EXPECT_EQ(present, 0);
  EXPECT_TRUE(valid(r));
  // Freed again, the pair routine swaps it in.
  r->triangles[1].side[1] = r->triangles[2].side[1] = kFmcSideFree;
  const int side[2] = {1, 2};
  int missing = 2;
  // The box side (1, 2) is already there, so swapping in (2, 4) brings the missing count from its
  // preset 2 to 0.
  ASSERT_EQ(pxr_fmc_enforce_edge_pair(r, other, side, 0, &missing), 0);
  EXPECT_EQ(missing, 0);
  int t = 0;
  ASSERT_EQ(pxr_fmc_edge_triangle(r, 2, 4, &t), 0);
  EXPECT_NE(t, 0);
  EXPECT_TRUE(valid(r));
}

TEST_F(FmcTest, ClassificationCanDeleteTheOutsideAndDumpsWriteBothViews) {
  make(square_with_hole());
  ASSERT_EQ(pxr_fmc_insert_boundary(r), 0);
  ASSERT_EQ(pxr_fmc_dump_uv(r, "fmc_uv.mesh"), 0);
  ASSERT_EQ(pxr_fmc_classify(r, 0), 0);
  int inside = 0;
  // Counted while the outside triangles are still present; the deleting classification below must
  // leave exactly this many.
  for (int t = 1; t <= r->triangle_count; ++t)
    inside += r->triangles[t].v[0] != 0 && !(r->triangles[t].flags & kFmcTriangleOutside);
  ASSERT_EQ(pxr_fmc_dump_xyz(r, "fmc_xyz.mesh"), 0);
  ASSERT_EQ(pxr_fmc_classify(r, 1), 0);
  EXPECT_EQ(fmc_test::live_triangles(r), inside);
  for (int v = 1; v <= r->vertex_count; ++v) {
    // Deleting triangles must not leave a vertex pointing at a dead one: it refers to a live
    // triangle or to 0.
    const int t = r->vertices[v].triangle;
    EXPECT_TRUE(t == 0 || pxr_fmc_triangle_live(r, t)) << v;
  }
  EXPECT_EQ(r->vertices[1].triangle, 0);  // box corners are outside

  const int boundary = static_cast<int>(square_with_hole().points.size());
  struct Expect {
    const char *name;
    int vertices, triangles;
  };
  // The first view was written before classification and holds the box too: 36 vertices and 2 * 36
  // - 6 = 66 triangles. The second leaves out the corners and the outside triangles. Both carry
  // the 32 boundary edges.
  for (const Expect &e : {Expect{"fmc_uv.mesh", boundary + 4, 2 * (boundary + 4) - 6}, Expect{"fmc_xyz.mesh", boundary, inside}}) {
    quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, e.name);
    ASSERT_NE(mesh, nullptr) << e.name;
    int n = 0;
    EXPECT_EQ(quorvane_mesh_get_vertex_count(mesh, &n), 0);
    EXPECT_EQ(n, e.vertices) << e.name;
    EXPECT_EQ(quorvane_mesh_get_triangle_count(mesh, &n), 0);
    EXPECT_EQ(n, e.triangles) << e.name;
    EXPECT_EQ(quorvane_mesh_get_edge_count(mesh, &n), 0);
    EXPECT_EQ(n, boundary) << e.name;
    quorvane_mesh_delete(mesh);
  }
}

TEST_F(FmcTest, SideCheckReportsABoundarySideWithOneColourOnBothSides) {
  make(square_with_hole());
  ASSERT_EQ(pxr_fmc_insert_boundary(r), 0);
  ASSERT_EQ(pxr_fmc_classify(r, 0), 0);
  pxr_fmc_check_sides(r);
  EXPECT_TRUE(messages.messages.empty());
  // Recolour one triangle beside a boundary side: one line per offending side.
  int t = 1;
  // Skips deleted triangles and those whose sides are all free. The loop has no bound of its own:
  // it ends because the enforced boundary leaves marked sides.
  while (r->triangles[t].v[0] == 0 || (r->triangles[t].side[0] | r->triangles[t].side[1] | r->triangles[t].side[2]) == 0)
    ++t;
  // Flips only the colour bit, so the triangle now matches its neighbour across the boundary side.
  r->triangles[t].flags ^= kFmcTriangleOutside;
  pxr_fmc_check_sides(r);
  ASSERT_FALSE(messages.messages.empty());
  EXPECT_EQ(messages.messages[0].description, "pppbbb");
  EXPECT_EQ(messages.messages[0].code, 0);
}

TEST_F(FmcTest, BadBoundariesEndWithMinusOne) {
  // A repeated point cannot go in at any tolerance; an edge to a vertex
  // that does not exist, or from a vertex to itself, is refused.
  Domain repeated = square_with_hole();
  // A copy of point 3 at the end of the list, with one more edge that is already part of the outer
  // loop.
  repeated.points.push_back(repeated.points[3]);
  repeated.internal.push_back(0);
  repeated.edges.push_back({0, 1});
  make(repeated);
  EXPECT_EQ(pxr_fmc_insert_boundary(r), -1);
  // Failure must still leave a sound triangulation behind, not a half-filled cavity.
  EXPECT_TRUE(valid(r));
  pxr_fmc_delete(r);
  // The domain has 32 points, so index 99 names none; {2, 2} joins a vertex to itself.
  for (const std::array<int, 2> &bad : {std::array<int, 2>{0, 99}, std::array<int, 2>{2, 2}}) {
    Domain d = square_with_hole();
    d.edges.push_back(bad);
    d.internal.push_back(0);
    r = fmc_test::build(context, d);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(pxr_fmc_insert_boundary(r), -1);
    pxr_fmc_delete(r);
  }
  r = nullptr;
}

// ---------------------------------------------------------------------------
// Swaps.

TEST_F(FmcTest, PrepassWithNothingToDoRunsOneSilentSweep) {
  make(square_with_hole());
  ASSERT_EQ(pxr_fmc_insert_boundary(r), 0);
  // The first run may still swap. Only after it is there nothing left to do, which the comparison
  // below depends on.
  ASSERT_EQ(pxr_fmc_swap_prepass(r), 0);  // settles the quality
  std::vector<pxr_fmc_triangle> before(r->triangles, r->triangles + r->triangle_count + 1);
  messages.messages.clear();
  int sweeps = 0;
  ASSERT_EQ(pxr_fmc_swap_prepass_counted(r, &sweeps), 0);
  // One sweep is the minimum: it takes a full pass without a swap to know that the work is done.
  EXPECT_EQ(sweeps, 1);
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_EQ(std::memcmp(before.data(), r->triangles, sizeof(pxr_fmc_triangle) * before.size()), 0);
}

TEST_F(FmcTest, PerturbationPassStopsAt71SweepsAndNeverSwapsAConstrainedSide) {
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  r = pxr_fmc_new(context, 4, 0, 4, nullptr, nullptr, 0, 0, lo, hi);
  ASSERT_NE(r, nullptr);
  // The box's diagonal flips back and forth for ever.
  int sweeps = 0;
  ASSERT_EQ(pxr_fmc_swap_pass_uv_counted(r, &sweeps), 0);
  // Nothing settles here, so only the sweep limit ends the loop.
  EXPECT_EQ(sweeps, 71);
  EXPECT_TRUE(valid(r));
  // Constrained: no sweep swaps it.
  for (int t = 1; t <= 2; ++t)
    for (int k = 0; k < 3; ++k)
      if (pxr_fmc_neighbour(r, t, k) != 0) r->triangles[t].side[k] = kFmcSideConstrained;
  // In the box only the diagonal has a neighbour, so the loop above marked just that side, once in
  // each triangle; triangle 1 must now come through unchanged.
  const pxr_fmc_triangle t1 = r->triangles[1];
  ASSERT_EQ(pxr_fmc_swap_pass_uv_counted(r, &sweeps), 0);
  EXPECT_EQ(sweeps, 1);
  EXPECT_EQ(std::memcmp(&t1, &r->triangles[1], sizeof t1), 0);
}

TEST_F(FmcTest, SwapKernelRefusesNonConvexQuadrilaterals) {
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  r = pxr_fmc_new(context, 4, 0, 4, nullptr, nullptr, 0, 0, lo, hi);
  ASSERT_NE(r, nullptr);
  // Corner 1 moves in so that the quadrilateral 1-2-3-4 is reflex at 1.
  r->vertices[1].u = 6000;
  r->vertices[1].v = 6000;
  pxr_fmc_swap_params params{};
  params.minimum_area = 1e-8;
  int swapped = 1;
  ASSERT_EQ(pxr_fmc_swap_uv(r, 1, 1, &params, &swapped), 0);
  EXPECT_EQ(swapped, 0);
}

// ---------------------------------------------------------------------------
// Allocation failures.

TEST_F(FmcTest, AllocationFailuresGiveNullOrMinusFiveAndLeakNothing) {
  const Domain d = square_with_hole();
  pxr_fmc *record = nullptr;
  // One complete run that may stop at any stage. A null record is an accepted result of building;
  // later stages must report exactly -5, and the record stays in place for cleanup to free.
  auto attempt = [&] {
    record = fmc_test::build(context, d);
    if (!record) return;
    const int status = pxr_fmc_insert_boundary(record);
    if (status != 0) {
      EXPECT_EQ(status, -5);
      return;
    }
    const int classified = pxr_fmc_classify(record, 1);
    EXPECT_TRUE(classified == 0 || classified == -5) << classified;
  };
  auto cleanup = [&] {
    pxr_fmc_delete(record);
    record = nullptr;
  };
  // The lower bound makes sure that many separate allocations were made to fail, so the test
  // cannot pass without exercising the error paths.
  EXPECT_GT(qv_test::for_each_allocation_failure(attempt, cleanup), 10);
}

}  // namespace
