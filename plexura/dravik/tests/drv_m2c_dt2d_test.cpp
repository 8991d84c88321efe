// The plane triangulation's set-up and primitives: normalisation, grid,
// vertex storage, the required-edge set, the adjacency rebuild, the area's
// needle rule, the circumcircle, stamps and allocation failures.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_dt2d.h"
#include "testing/alloc_hook.h"

namespace {

// Frees the record at the end of the scope, also when a failed ASSERT returns early from the test.
// It must not be copied, as both copies would free the same record.
struct Owned {
  drv_m2c_dt2d *t;
  explicit Owned(drv_m2c_dt2d *p) : t(p) {}
  ~Owned() { drv_m2c_dt2d_free(t); }
};

// The box corners plus one centre vertex (5), fanned into four triangles.
void make_fan(drv_m2c_dt2d *t) {
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  ASSERT_EQ(drv_m2c_dt2d_set_box(t, lo, hi), 0);
  const double c[2] = {0.5, 0.5};
  ASSERT_EQ(drv_m2c_dt2d_set_vertex(t, 5, c, nullptr), 0);
  const int tris[4][3] = {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 1, 5}};
  // The triangles are written straight into the storage at indices 1 to 4, so the room must be
  // there already.
  ASSERT_GE(t->triangle_capacity, 4);
  for (int k = 0; k < 4; ++k) {
    // Resets the whole entry, so that triangles 1 and 2 keep no neighbours or marks from the
    // set-up of the box.
    t->triangles[k + 1] = drv_m2c_dt2d_triangle{};
    for (int i = 0; i < 3; ++i) t->triangles[k + 1].v[i] = tris[k][i];
  }
  t->nb_triangles = 4;
  // A vertex must name a triangle that holds it; 3 is one of the four around the centre.
  t->vertices[5].triangle = 3;
  // The neighbours set up with the box no longer fit the hand-written triangles, so they are
  // declared stale before the rebuild.
  t->adjacency_valid = 0;
  ASSERT_EQ(drv_m2c_dt2d_build_adjacency(t), 0);
}

TEST(DrvM2cDt2d, NormalisationMapsTheBoxCentredOntoThePlaneSquare) {
  Owned o(drv_m2c_dt2d_new(10, 4, 10));
  drv_m2c_dt2d *t = o.t;
  ASSERT_NE(t, nullptr);
  const double lo[2] = {2, -1}, hi[2] = {6, 1};
  ASSERT_EQ(drv_m2c_dt2d_set_box(t, lo, hi), 0);
  // 1.11 times the longer side, here u with 6 - 2 = 4. So su = 10000 / 8.88, about 1126.1, and the
  // box spans about 2748 to 7252 in plane u, which leaves a margin on both sides.
  const double f = 1.11 * 4;
  EXPECT_DOUBLE_EQ(t->su, 10000 / (2 * f));
  // The box centre goes to the middle of the plane square, its corners inside.
  EXPECT_NEAR(t->su * 4 + t->ou, 5000, 1e-9);
  EXPECT_NEAR(t->sv * 0 + t->ov, 5000, 1e-9);
  // Plane coordinates taken back through isu and iou must give the uv value again.
  EXPECT_NEAR((t->su * 4 + t->ou) * t->isu + t->iou, 4, 1e-12);
  EXPECT_EQ(t->nb_vertices, 4);
  EXPECT_EQ(t->nb_triangles, 2);
  // Edge i is opposite vertex i: index 1 of triangle 1 (corners 1, 2, 3) is the diagonal 3-1,
  // which it shares with triangle 2.
  EXPECT_EQ(t->triangles[1].adj[1], 2);
  EXPECT_EQ(t->triangles[2].adj[1], 1);
  // The four corner vertices sit on the corners of the plane square itself, not on the scaled
  // corners of the box, which lie further in.
  EXPECT_EQ(t->vertices[3].u, 10000);
  EXPECT_EQ(t->vertices[3].state, 0x0f);
  // 10 vertices asked for plus 4 corners give capacity 14; sqrt(15 / 10) is about 1.22, rounded up
  // to 2, plus 1 makes 3 cells a side. Corner 3 is then in cell 2 * 3 + 2 = 8.
  const int w = static_cast<int>(std::ceil(std::sqrt(15 / 10.0))) + 1;
  EXPECT_EQ(t->cells.n[0], w);
  // Corner 3 is in the last cell, corner 1 in the first.
  EXPECT_EQ(t->grid[(w - 1) * w + (w - 1)], 3);
  EXPECT_EQ(t->grid[0], 1);

  // A box of zero size still normalises, on f = 10000.
  const double p[2] = {3, 3};
  // Without a size to scale by, su = 10000 / 20000 = 0.5, and the offset 4998.5 still puts the
  // point in the middle. The inverse stays finite too.
  ASSERT_EQ(drv_m2c_dt2d_set_box(t, p, p), 0);
  EXPECT_DOUBLE_EQ(t->su, 0.5);
  EXPECT_DOUBLE_EQ(t->su * 3 + t->ou, 5000);
  EXPECT_TRUE(std::isfinite(t->iou));
}

TEST(DrvM2cDt2d, SecondSetUpWithinFivePercentKeepsTheGrid) {
  Owned o(drv_m2c_dt2d_new(2000, 4, 10));
  drv_m2c_dt2d *t = o.t;
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  ASSERT_EQ(drv_m2c_dt2d_set_box(t, lo, hi), 0);
  int *grid = t->grid;
  const int w = t->cells.n[0];
  grid[7] = 99;  // a mark that survives only if the grid is kept
  int first = 0;
  ASSERT_EQ(drv_m2c_dt2d_reserve_vertices(t, 60, &first), 0);  // capacity grows by less than 5 % of w
  // With capacity 2004 the width is ceil(sqrt(200.5)) + 1 = 16, and 5 % of that is 0.8, so only an
  // equal width counts as close enough.
  ASSERT_LT(std::abs(static_cast<int>(std::ceil(std::sqrt((t->vertex_capacity + 1) / 10.0))) + 1 - w), 0.05 * w);
  ASSERT_EQ(drv_m2c_dt2d_set_box(t, lo, hi), 0);
  EXPECT_EQ(t->grid, grid);
  EXPECT_EQ(t->grid[7], 99);
  // A much larger capacity rebuilds it.
  ASSERT_EQ(drv_m2c_dt2d_reserve_vertices(t, 20000, &first), 0);
  ASSERT_EQ(drv_m2c_dt2d_set_box(t, lo, hi), 0);
  // Room for over 20000 vertices gives ceil(sqrt(2000.5)) + 1 = 46 cells a side. The step must
  // follow the new width, or points would be looked up in the wrong cells.
  EXPECT_GT(t->cells.n[0], w);
  EXPECT_DOUBLE_EQ(t->cells.step[0], 10000.0 / t->cells.n[0]);
}

TEST(DrvM2cDt2d, VertexStorageGrowsByItsStepsWithZeroedEntries) {
  Owned o(drv_m2c_dt2d_new(6, 2, 4));  // capacity 10
  drv_m2c_dt2d *t = o.t;
  const double lo[2] = {0, 0}, hi[2] = {2, 2};
  ASSERT_EQ(drv_m2c_dt2d_set_box(t, lo, hi), 0);
  ASSERT_EQ(t->vertex_capacity, 10);
  int first = 0;
  // Growth takes the larger of one and a half times the old capacity, rounded down, and the exact
  // need.
  ASSERT_EQ(drv_m2c_dt2d_reserve_vertices(t, 8, &first), 0);  // needs 12: max(15, 12)
  EXPECT_EQ(first, 5);
  // Reserved indices count as vertices at once: 4 corners + 8 = 12, although nothing has been
  // stored in them yet.
  EXPECT_EQ(t->nb_vertices, 12);
  EXPECT_EQ(t->vertex_capacity, 15);
  ASSERT_EQ(drv_m2c_dt2d_reserve_vertices(t, 30, &first), 0);  // needs 42: max(22, 42)
  EXPECT_EQ(t->vertex_capacity, 42);
  // State 0 tells a slot that is only reserved from one that holds a vertex, so grown storage must
  // not come with leftover contents.
  for (int i = 13; i <= 42; ++i) EXPECT_EQ(t->vertices[i].state, 0);

  // Single vertices: max(1.1 x 42, 42 + 11) = 53.
  const double uv[2] = {1, 0.5}, xyz[3] = {1, 2, 3};
  ASSERT_EQ(drv_m2c_dt2d_set_vertex(t, 43, uv, xyz), 0);
  EXPECT_EQ(t->vertex_capacity, 53);
  // Storing at an index past the count raises the count to that index.
  EXPECT_EQ(t->nb_vertices, 43);
  EXPECT_EQ(t->vertices[50].state, 0);
  const drv_m2c_dt2d_vertex &v = t->vertices[43];
  EXPECT_EQ(v.state, drv_m2c_dt2d_stored | drv_m2c_dt2d_pending);
  EXPECT_DOUBLE_EQ(v.u, t->su * 1 + t->ou);
  EXPECT_EQ(v.xyz[2], 3);
  // An index far past the step still fits.
  ASSERT_EQ(drv_m2c_dt2d_set_vertex(t, 500, uv, nullptr), 0);
  EXPECT_GE(t->vertex_capacity, 500);
  // Vertices are numbered from 1, so index 0 is refused.
  EXPECT_EQ(drv_m2c_dt2d_set_vertex(t, 0, uv, nullptr), -1);
}

// Counts its calls through the user pointer and fails with -7 for a negative u, a value the test
// can recognise when it comes back.
int xyz_from_uv(void *user, int, const double uv[2], double xyz[3]) {
  ++*static_cast<int *>(user);
  xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = -1;
  return uv[0] < 0 ? -7 : 0;
}

TEST(DrvM2cDt2d, CallbackSuppliesAMissingPosition) {
  Owned o(drv_m2c_dt2d_new(4, 2, 4));
  drv_m2c_dt2d *t = o.t;
  int calls = 0;
  t->xyz_callback = xyz_from_uv;
  t->xyz_user_data = &calls;
  const double uv[2] = {0.25, 0.75}, bad[2] = {-1, 0}, xyz[3] = {9, 9, 9};
  ASSERT_EQ(drv_m2c_dt2d_set_vertex(t, 5, uv, nullptr), 0);
  EXPECT_EQ(t->vertices[5].xyz[1], 0.75);
  ASSERT_EQ(drv_m2c_dt2d_set_vertex(t, 6, uv, xyz), 0);
  // The second vertex came with its own position, so only the first one needed the callback.
  EXPECT_EQ(calls, 1);
  // The callback's status is handed on unchanged to the caller of set_vertex.
  EXPECT_EQ(drv_m2c_dt2d_set_vertex(t, 7, bad, nullptr), -7);
}

TEST(DrvM2cDt2d, RequiredEdgesAreUnorderedAndReleaseRelinksChains) {
  Owned o(drv_m2c_dt2d_new(4, 2, 4));
  drv_m2c_dt2d *t = o.t;
  const int ab[2] = {3, 8}, ba[2] = {8, 3};
  ASSERT_EQ(drv_m2c_dt2d_require_edge(t, ab), 0);
  ASSERT_EQ(drv_m2c_dt2d_require_edge(t, ba), 0);
  ASSERT_EQ(drv_m2c_dt2d_require_edge(t, ab), 0);
  EXPECT_EQ(t->edges->count, 1);
  // Entries start at 1. The third value of a key is not part of the vertex pair; it holds the
  // edge's origin.
  EXPECT_EQ(t->edges->keys[1].v[2], drv_m2c_dt2d_by_unfolder);

  // Enough pairs to grow the set (2 -> 23 -> 44) and share buckets.
  std::set<std::pair<int, int>> kept{{3, 8}};
  // These 30 pairs differ from each other and from (3, 8) in either order, so the set ends with 31
  // entries: too many for 23, within 44.
  for (int i = 1; i <= 30; ++i) {
    const int p[2] = {i, 40 - i / 2};
    ASSERT_EQ(drv_m2c_dt2d_require_edge(t, p), 0);
    kept.insert({p[0], p[1]});
  }
  EXPECT_EQ(t->edges->count, static_cast<int>(kept.size()));
  EXPECT_EQ(t->edges->capacity, 44);
  // Releases 10 of the 31 pairs, each given in reverse order. The 21 left must still be found
  // below, which fails if a removal breaks the chain of a shared bucket.
  for (int i = 1; i <= 30; i += 3) {
    const int p[2] = {40 - i / 2, i};
    ASSERT_EQ(drv_m2c_dt2d_release_edge(t, p), 0);
    kept.erase({i, 40 - i / 2});
  }
  EXPECT_EQ(t->edges->count, static_cast<int>(kept.size()));
  for (int i = 1; i <= 30; ++i) {
    const bool present = kept.count({i, 40 - i / 2}) != 0;
    EXPECT_EQ(drv_m2c_dt2d_find_edge(t, 40 - i / 2, i) != 0, present) << i;
  }
  EXPECT_NE(drv_m2c_dt2d_find_edge(t, 8, 3), 0);
}

TEST(DrvM2cDt2d, AdjacencyRebuildMatchesSharedEdges) {
  Owned o(drv_m2c_dt2d_new(4, 2, 8));
  drv_m2c_dt2d *t = o.t;
  make_fan(t);
  // Each edge's neighbour found by comparing vertex pairs directly.
  for (int k = 1; k <= 4; ++k) {
    for (int i = 0; i < 3; ++i) {
      const int a = t->triangles[k].v[(i + 1) % 3], b = t->triangles[k].v[(i + 2) % 3];
      int expected = 0;
      for (int m = 1; m <= 4; ++m) {
        if (m == k) continue;
        std::set<int> s(t->triangles[m].v, t->triangles[m].v + 3);
        if (s.count(a) && s.count(b)) expected = m;
      }
      EXPECT_EQ(t->triangles[k].adj[i], expected) << k << " " << i;
    }
  }
  int ball[8];
  // Walks the neighbours around the vertex and returns how many triangles it found; the last
  // argument is the room in the array.
  const int n = drv_m2c_dt2d_vertex_ball(t, 5, ball, 8);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::set<int>(ball, ball + 4), (std::set<int>{1, 2, 3, 4}));
  for (int i = 0; i < 4; ++i) {  // consecutive ball triangles are neighbours
    const drv_m2c_dt2d_triangle &tr = t->triangles[ball[i]];
    const int next = ball[(i + 1) % 4];
    EXPECT_TRUE(tr.adj[0] == next || tr.adj[1] == next || tr.adj[2] == next);
  }
  // Four triangles do not fit in room for two: the result is -1, not a shortened ball.
  EXPECT_EQ(drv_m2c_dt2d_vertex_ball(t, 5, ball, 2), -1);
}

TEST(DrvM2cDt2d, ReleasingAPairNotInTheSetStillClearsItsMarks) {
  Owned o(drv_m2c_dt2d_new(4, 2, 8));
  drv_m2c_dt2d *t = o.t;
  make_fan(t);
  // Edge 5-1 lies in triangles 1 (1,2,5) as edge 1 and 4 (4,1,5) as edge 0.
  t->triangles[1].req[1] = 2;
  t->triangles[4].req[0] = 2;
  t->triangles[2].req[0] = 1;  // edge 3-5, kept
  const int pair[2] = {5, 1};
  // The set is empty, so the marks can only be reached through the triangles around the pair, not
  // through an entry found for it.
  ASSERT_EQ(t->edges->count, 0);
  ASSERT_EQ(drv_m2c_dt2d_release_edge(t, pair), 0);
  EXPECT_EQ(t->triangles[1].req[1], 0);
  EXPECT_EQ(t->triangles[4].req[0], 0);
  EXPECT_EQ(t->triangles[2].req[0], 1);
}

TEST(DrvM2cDt2d, AreaNeedleRuleAndCircumcircle) {
  const double a[2] = {0, 0}, b[2] = {10, 0}, c[2] = {0, 10}, m[2] = {5, 0}, far[2] = {20, 0};
  // The area is signed and halved: positive for counter-clockwise points.
  EXPECT_DOUBLE_EQ(drv_m2c_dt2d_area(a, b, c), 50);
  EXPECT_DOUBLE_EQ(drv_m2c_dt2d_area(a, c, b), -50);  // clockwise, well shaped: kept
  EXPECT_EQ(drv_m2c_dt2d_area(a, m, b), 0);
  // A needle: twice its area below 1 and its quality past 1e6.
  const double n0[2] = {0, 0}, n1[2] = {5000, 0}, n2[2] = {10000, 1e-5};
  // Twice the area is 5000 * 1e-5 = 0.05, positive but far below 1; the stretched shape meets the
  // second condition, so it counts as flat.
  EXPECT_EQ(drv_m2c_dt2d_area(n0, n1, n2), 0);
  // Small but well shaped: its sign and size survive.
  const double s0[2] = {0, 0}, s1[2] = {0.5, 0}, s2[2] = {0, 0.5};
  // Twice the area is 0.25, also below 1, but the shape is good. Both conditions are needed before
  // an area is set to 0.
  EXPECT_DOUBLE_EQ(drv_m2c_dt2d_area(s0, s1, s2), 0.125);

  Owned o(drv_m2c_dt2d_new(4, 2, 4));
  drv_m2c_dt2d *t = o.t;
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  ASSERT_EQ(drv_m2c_dt2d_set_box(t, lo, hi), 0);
  drv_m2c_dt2d_circumcircle(t, 1);  // (0,0) (10000,0) (10000,10000)
  EXPECT_DOUBLE_EQ(t->triangles[1].cx, 5000);
  EXPECT_DOUBLE_EQ(t->triangles[1].cy, 5000);
  // In a right triangle the centre is the middle of the longest side, so the squared radius is
  // 5000 * 5000 * 2 = 5e7.
  EXPECT_DOUBLE_EQ(t->triangles[1].r2, 5e7);
  EXPECT_EQ(t->triangles[1].cc_valid & 1, 1);
  // Three collinear vertices: infinite radius.
  int first = 0;
  ASSERT_EQ(drv_m2c_dt2d_reserve_vertices(t, 3, &first), 0);
  const double* pts[3] = {a, m, far};
  for (int i = 0; i < 3; ++i) {
    // Written directly in plane coordinates, because set_vertex would scale them as uv values.
    t->vertices[first + i].u = pts[i][0];
    t->vertices[first + i].v = pts[i][1];
    t->triangles[2].v[i] = first + i;
  }
  drv_m2c_dt2d_circumcircle(t, 2);
  // Collinear points have no circle; the infinite radius takes the place of a division by zero.
  EXPECT_EQ(t->triangles[2].r2, std::numeric_limits<double>::infinity());
}

TEST(DrvM2cDt2d, StampsRestartAfterTheLimit) {
  Owned o(drv_m2c_dt2d_new(4, 2, 4));
  drv_m2c_dt2d *t = o.t;
  EXPECT_EQ(drv_m2c_dt2d_new_stamp(t), 1);
  // Puts the counter past its limit, so that the next stamp has to start again from 1.
  t->stamp = 10000001;
  t->triangles[0].stamp = 10000001;
  t->triangles[3].stamp = 42;
  EXPECT_EQ(drv_m2c_dt2d_new_stamp(t), 1);
  EXPECT_EQ(t->triangles[0].stamp, 0);
  // Old stamps must go at the restart: a leftover 42 would look current once the counter reached
  // 42 again. Entry 3 shows that this covers storage in which the test made no triangle.
  EXPECT_EQ(t->triangles[3].stamp, 0);
}

TEST(DrvM2cDt2d, AllocationFailuresLeaveAUsableRecord) {
  drv_m2c_dt2d *made = nullptr;
  qv_test::for_each_allocation_failure([&] { made = drv_m2c_dt2d_new(5, 3, 5); },
                                       [&] {
                                         // Runs that failed leave a null pointer here, which free
                                         // accepts; the reset keeps a later run from freeing the
                                         // same record twice.
                                         drv_m2c_dt2d_free(made);
                                         made = nullptr;
                                       });
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(drv_m2c_dt2d_new(5, 3, 5), nullptr);
  qv_test::fail_allocation_after(-1);

  // With nothing asked for, the calls below have to allocate, which gives each of them a failure
  // to meet.
  Owned o(drv_m2c_dt2d_new(0, 0, 0));
  drv_m2c_dt2d *t = o.t;
  ASSERT_NE(t, nullptr);
  const double lo[2] = {0, 0}, hi[2] = {1, 1}, uv[2] = {0.5, 0.5};
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(drv_m2c_dt2d_set_box(t, lo, hi), -5);  // no room for two triangles
  qv_test::fail_allocation_after(-1);
  // The same call succeeds after its failure, so the failed one left the record fit for use.
  ASSERT_EQ(drv_m2c_dt2d_set_box(t, lo, hi), 0);
  int first = 0;
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(drv_m2c_dt2d_reserve_vertices(t, 50, &first), -5);
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(drv_m2c_dt2d_set_vertex(t, 90, uv, nullptr), -5);
  for (int i = 0; i < 3; ++i) {
    const int p[2] = {i + 1, i + 2};
    // The first two pairs fit in the room the set has; only the third is made to fail.
    if (i == 2) qv_test::fail_allocation_after(0);
    EXPECT_EQ(drv_m2c_dt2d_require_edge(t, p), i == 2 ? -5 : 0);
  }
  qv_test::fail_allocation_after(-1);
  // Neither the failed reservation of 50 nor the failed store at 90 may raise the count.
  EXPECT_EQ(t->nb_vertices, 4);
  EXPECT_EQ(t->edges->count, 2);  // the third needed growth
  t->adjacency_valid = 0;
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(drv_m2c_dt2d_build_adjacency(t), -5);
  qv_test::fail_allocation_after(-1);
  ASSERT_EQ(drv_m2c_dt2d_build_adjacency(t), 0);
  EXPECT_EQ(t->triangles[1].adj[1], 2);
  ASSERT_EQ(drv_m2c_dt2d_reserve_vertices(t, 50, &first), 0);
  // The failed reservation used up no indices, so the first free one is still 5.
  EXPECT_EQ(first, 5);
  ASSERT_EQ(drv_m2c_dt2d_set_vertex(t, 90, uv, nullptr), 0);
  const int p[2] = {7, 9};
  EXPECT_EQ(drv_m2c_dt2d_require_edge(t, p), 0);
  EXPECT_EQ(t->edges->count, 3);
}

TEST(DrvM2cDt2d, ChainedCopyIsReleasedWithItsOwner) {
  drv_m2c_dt2d *t = drv_m2c_dt2d_new(4, 2, 4);
  t->copy = drv_m2c_dt2d_new(4, 2, 4);
  t->copy->copy = drv_m2c_dt2d_new(1, 1, 1);
  // Counted with all three records built. A record owns its copy, and that copy the next, so the
  // chain gets a single free call, on the first.
  const long before = qv_test::live_blocks();
  drv_m2c_dt2d_free(t);
  EXPECT_LT(qv_test::live_blocks(), before);
  drv_m2c_dt2d_free(nullptr);
}

}  // namespace
