// The edge mesher's records, geometry, bucket grid and CAD load.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <set>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/message_recorder.h"
#include "plexura/tests/dcm_fixture.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/tests/process_models.h"
#include "common/support/qv_memory.h"

namespace {

using process_test::add_edge;
using process_test::ground_plane;
using process_test::set_uv_ends;

// ---- Geometry ----

TEST(DcmGeometry, SegmentsIn2d) {
  const double p[2] = {0, 0}, q[2] = {1, 0}, r[2] = {1, 0}, w[2] = {2, 1};
  EXPECT_TRUE(dcm_segments_intersect_2d(0, p, q, r, w));  // touching at an end
  const double a[2] = {0, 2}, b[2] = {1, 2};
  EXPECT_FALSE(dcm_segments_intersect_2d(1, p, q, a, b));  // parallel, 2 apart
  const double c[2] = {0.5, -1}, d[2] = {0.5, 1};
  EXPECT_TRUE(dcm_segments_intersect_2d(0, p, q, c, d));  // crossing
  // The line through e and f meets the line through p and q at (3, 0), beyond q at x = 1. The
  // answer must therefore depend on the extent of both segments and not only on their carrying
  // lines.
  const double e[2] = {3, -1}, f[2] = {3, 1};
  EXPECT_FALSE(dcm_segments_intersect_2d(0, p, q, e, f));
  // The triangle has base 1 and height 2, hence area 1; the sign carries the side of p->q on which
  // the third point lies.
  EXPECT_DOUBLE_EQ(dcm_triangle_area_2d(p, q, b), 1);  // left of p->q: positive
}

// The squared distance comes with s, the position of the nearest point as a fraction of the
// segment, held to 0..1. Points whose projection falls outside the segment are measured to the
// nearer end.
TEST(DcmGeometry, PointSegmentDistance) {
  const double p[3] = {0, 0, 0}, q[3] = {2, 0, 0};
  const double before[3] = {-1, 1, 0}, beyond[3] = {5, 0, 0}, middle[3] = {0.5, 3, 0};
  // Starts outside 0..1, so a call that left s unwritten would fail the first check on it.
  double s = -1;
  // The projection would fall at x = -1, so s stops at 0 and the distance is taken to p: 1 + 1 =
  // 2.
  EXPECT_DOUBLE_EQ(dcm_point_segment_distance2_3d(before, p, q, &s), 2);
  EXPECT_EQ(s, 0);
  // On the segment's own line but 3 past q: s stops at 1 and the squared distance is 9, not 0.
  EXPECT_DOUBLE_EQ(dcm_point_segment_distance2_3d(beyond, p, q, &s), 9);
  EXPECT_EQ(s, 1);
  EXPECT_DOUBLE_EQ(dcm_point_segment_distance2_3d(middle, p, q, &s), 9);
  EXPECT_DOUBLE_EQ(s, 0.25);
  // With both ends equal there is no direction to project on; the result is the distance to that
  // point, 0.25 + 9 = 9.25, with no division by the zero length.
  EXPECT_DOUBLE_EQ(dcm_point_segment_distance2_3d(middle, p, p, &s), 9.25);  // zero segment
  const double x2[2] = {1, 1}, p2[2] = {0, 0}, q2[2] = {4, 0};
  EXPECT_DOUBLE_EQ(dcm_point_segment_distance2_2d(x2, p2, q2, &s), 1);
  EXPECT_DOUBLE_EQ(s, 0.25);
}

// Two wire segments over a hand-made point table.
struct ChordPair {
  // A mesher without CAD serves only as the holder of the point table. The segments are plain
  // members of this struct and refer to points by index, so they need nothing from the table's
  // allocation.
  dcm *d = dcm_create(nullptr, nullptr);
  dcm_segment s1{}, s2{};
  // Takes exactly twelve numbers, x y z of s1's start and end and then of s2's. The list is read
  // without a length check, so a shorter one would be read past its end.
  ChordPair(std::initializer_list<double> xyz) {
    EXPECT_EQ(dcm_points_reserve(d, 4), 0);
    auto it = xyz.begin();
    for (int i = 0; i < 4; ++i) {
      dcm_point &p = d->points[i];
      p.x = *it++, p.y = *it++, p.z = *it++;
    }
    // Reserving only gives room; the count has to be set by hand for the four points to belong to
    // the table.
    d->point_count = 4;
    s1.start = 0, s1.end = 1, s2.start = 2, s2.end = 3;
  }
  ~ChordPair() { dcm_delete(d); }
  bool intersect() const { return dcm_segments_intersect_3d(d, &s1, &s2); }
};

// Each case builds a temporary pair, which lives to the end of its statement and then deletes its
// mesher. The accepted gap is relative to the chord length, so the first two cases differ only in
// height: 1.5e-6 is inside the bound, 3e-6 outside.
TEST(DcmGeometry, ChordsIn3d) {
  // The longer chord is 2 long: crossings within 2e-6 count.
  EXPECT_TRUE(ChordPair({0, 0, 0, 1, 0, 0, 0.5, -1, 1.5e-6, 0.5, 1, 1.5e-6}).intersect());
  EXPECT_FALSE(ChordPair({0, 0, 0, 1, 0, 0, 0.5, -1, 3e-6, 0.5, 1, 3e-6}).intersect());
  EXPECT_TRUE(ChordPair({0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1}).intersect());   // touching at an end
  EXPECT_TRUE(ChordPair({0, 0, 0, 2, 0, 0, 1, 0, 0, 3, 0, 0}).intersect());   // collinear overlap
  EXPECT_FALSE(ChordPair({0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 0}).intersect());  // parallel
  // Same line, but 0..1 and 2..3 leave a gap of 1: being collinear is not enough, the intervals
  // must meet.
  EXPECT_FALSE(ChordPair({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}).intersect());  // collinear, apart
  // Seen from above these two cross at (0.5, 0), but the second runs 1 higher, so a test made on a
  // projection alone would be wrong.
  EXPECT_FALSE(ChordPair({0, 0, 0, 1, 0, 0, 0.5, -1, 1, 0.5, 1, 1}).intersect());  // skew
}

// The box has no height in z, which must not lead to a division by zero or to a direction with no
// cells: z gets one cell, and x and y share the requested number, with some excess allowed (26 for
// 20).
TEST(DcmGeometry, GridOverAFlatBox) {
  const double lo[3] = {0, 0, 5}, hi[3] = {10, 4, 5};
  dcm_grid *g = dcm_grid_create(lo, hi, 20, 0);
  ASSERT_NE(g, nullptr);
  const qv::grid_frame<3> &f = g->cells.frame();
  EXPECT_GE(f.n[0], 1);
  EXPECT_GE(f.n[1], 1);
  EXPECT_EQ(f.n[2], 1);
  EXPECT_LE(f.n[0] * f.n[1], 26);
  const std::size_t cell_count = f.cell_count();
  EXPECT_EQ(cell_count, std::size_t(f.n[0] * f.n[1] * f.n[2]));
  const double a[3] = {0, 0, 5}, b[3] = {10, 4, 5};
  // The inserted box is the whole domain, so item 3 must land once in each cell. The entry count
  // then equals the cell count, which also shows that no cell is entered twice.
  ASSERT_EQ(dcm_grid_insert_box(g, a, b, 3), 0);
  EXPECT_EQ(g->cells.entry_count(), cell_count);  // every cell, none out of range
  for (std::size_t c = 0; c < cell_count; ++c) {
    // Entry 0 means an empty cell, so stored entries have indices other than 0.
    ASSERT_NE(g->cells.first(c), 0);
    EXPECT_EQ(g->cells.item(g->cells.first(c)), 3);
  }
  const double p[3] = {-3, 100, 5};  // outside: clamped to the border cells
  ASSERT_EQ(dcm_grid_insert_box(g, p, p, 4), 0);
  EXPECT_EQ(g->cells.entry_count(), cell_count + 1);
  // Cells are numbered with z running fastest, then y, then x: (ix * n[1] + iy) * n[2] + iz. The
  // point's x of -3 clamps to ix = 0 and its y of 100 to iy = n[1] - 1, with iz = 0.
  const int cell = (0 * f.n[1] + f.n[1] - 1) * f.n[2];
  // A new entry goes to the head of its cell's list, so item 4 is met before the older item 3.
  // Code that walks a cell sees the latest insertion first.
  EXPECT_EQ(g->cells.item(g->cells.first(cell)), 4);
  EXPECT_EQ(g->cells.item(g->cells.next(g->cells.first(cell))), 3);
  dcm_grid_free(g);
  // Asking for no cells at all is refused with a null grid, even with a valid box.
  EXPECT_EQ(dcm_grid_create(lo, hi, 0, 10), nullptr);
}

// The store starts far too small for 100 items over the full box, so it has to grow during the
// insertions. The total shows that no entry is lost when it does: 100 per cell.
TEST(DcmGeometry, GridGrowsItsEntryStore) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  dcm_grid *g = dcm_grid_create(lo, hi, 1, 2);
  ASSERT_NE(g, nullptr);
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(dcm_grid_insert_box(g, lo, hi, i), 0);
  EXPECT_EQ(g->cells.entry_count(), 100 * g->cells.frame().cell_count());
  EXPECT_GE(g->cells.capacity(), g->cells.entry_count());
  dcm_grid_free(g);
}

// ---- Records ----

TEST(DcmRecords, SegmentArraysAndTwinRelease) {
  dcm *d = dcm_create(nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  // The faces are set up by hand instead of by a load. They come from the library's own allocator
  // because dcm_delete releases them with the rest of the object.
  d->faces = qv::alloc_array<dcm_face>(2);
  d->face_count = 2;
  for (int f = 0; f < 2; ++f) {
    // The resize receives only the face, so its link to the mesher has to be in place before the
    // call.
    d->faces[f].owner = d;
    ASSERT_EQ(dcm_face_resize_segments(&d->faces[f], 4), 0);
    for (int i = 0; i < 4; ++i) ASSERT_NE(d->faces[f].segments[i], nullptr);
  }
  // One twin array shared by a segment of each face.
  auto **twins = qv::alloc_array<dcm_segment *>(2);
  twins[0] = d->faces[0].segments[1];
  twins[1] = d->faces[1].segments[2];
  // Both segments hold the same array pointer, so neither may free it while the other still refers
  // to it. Releasing a segment clears its own slot, and the remaining slots tell whether anyone
  // still holds the array.
  for (dcm_segment *s : {twins[0], twins[1]}) s->twins = twins, s->twin_count = 2;
  ASSERT_EQ(dcm_face_resize_segments(&d->faces[0], 1), 0);  // frees segment 1, not the array
  EXPECT_EQ(twins[0], nullptr);
  EXPECT_EQ(twins[1], d->faces[1].segments[2]);
  EXPECT_EQ(d->faces[0].segment_capacity, 1);
  // Growing again after the shrink must fill the new slots with fresh segments; a slot must not
  // keep the pointer that was freed.
  ASSERT_EQ(dcm_face_resize_segments(&d->faces[0], 3), 0);
  EXPECT_NE(d->faces[0].segments[2], nullptr);
  dcm_delete(d);  // the last holder frees the array (checked by the sanitizer)
}

// Points are reserved one at a time, so each change of capacity is recorded. The ten growths from
// 11 to 121 add 11 on average, and the next adds 12, about a tenth of 121: the step follows the
// size once the table is large enough.
TEST(DcmRecords, PointTableGrowth) {
  dcm *d = dcm_create(nullptr, nullptr);
  std::vector<int> capacities;
  for (int i = 0; i < 140; ++i) {
    ASSERT_EQ(dcm_points_reserve(d, 1), 0);
    if (capacities.empty() || capacities.back() != d->point_capacity) capacities.push_back(d->point_capacity);
    // The table may move when it grows, so the point is reached through d->points after the
    // reservation and not through a pointer kept from before.
    d->points[d->point_count++].t = i;
  }
  EXPECT_EQ(capacities.front(), 11);
  EXPECT_EQ(capacities[10], 121);
  EXPECT_EQ(capacities[11], 133);
  EXPECT_EQ(d->points[139].t, 139);
  dcm_delete(d);
  // Deleting null is allowed, which lets callers clean up after a failed creation without a test.
  dcm_delete(nullptr);
}

// ---- Loading the CAD ----

using dcm_test::LoadTest;

// After a load each use of an edge has one segment with two points of its own: 6 faces * 4 uses *
// 2 ends = 48 points, though there are only 8 vertices. The two uses of an edge are tied by a
// common twin array and segment number, and the sets below count those ties.
TEST_F(LoadTest, BoxOfSixPlanarFaces) {
  process_test::Box box;
  box.build(cad);
  set_uv_ends(cad);
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(d->pass, 1);
  EXPECT_NE(d->flags & kDcmCadLoaded, 0);
  ASSERT_EQ(d->face_count, 6);
  EXPECT_EQ(d->vertex_count, 8);
  EXPECT_EQ(d->segment_number_count, 12);
  EXPECT_EQ(d->point_count, 48);
  EXPECT_DOUBLE_EQ(d->diagonal, 7);
  std::set<dcm_segment **> arrays;
  std::set<int> numbers;
  int uses = 0;
  for (int f = 0; f < 6; ++f) {
    const dcm_face &face = d->faces[f];
    EXPECT_EQ(face.local_point_count, 4);
    EXPECT_EQ(face.loaded_point_count, 4);
    EXPECT_NE(face.flags & kDcmFaceBoxesValid, 0);
    ASSERT_EQ(face.segment_count, 4);
    for (int i = 0; i < face.use_count; ++i, ++uses) {
      const dcm_edge_use &u = face.uses[i];
      const dcm_segment *s = u.first_segment;
      EXPECT_EQ(u.point_count, 2);
      // While each use has a single segment, the face's segment array follows the order of the
      // uses.
      EXPECT_EQ(s, face.segments[i]);
      ASSERT_EQ(s->twin_count, 2);
      EXPECT_EQ(s->twin_count_copy, 2);
      arrays.insert(s->twins);
      numbers.insert(s->segment_number);
      // The position in the twin array is not fixed, so the opposite segment is found by comparing
      // with s.
      const dcm_segment *other = s->twins[0] == s ? s->twins[1] : s->twins[0];
      EXPECT_EQ(other->segment_number, s->segment_number);
      EXPECT_EQ(other->use->edge_id, u.edge_id);
      // The box's shared edges run opposite ways in their two faces.
      EXPECT_EQ(start(s).vertex_number, end(other).vertex_number);
      EXPECT_EQ(end(s).vertex_number, start(other).vertex_number);
      EXPECT_EQ(s->orientation, u.coorientation);
      // Abscissae start at 0 on each use, so the end of its only segment lies at the full length.
      EXPECT_DOUBLE_EQ(end(s).abscissa, s->length);
      // Segment numbers start at 1 while the table starts at 0, hence the shift by one. The entry
      // may be either twin, so the numbers are compared and not the pointers.
      EXPECT_EQ(d->segment_table[s->segment_number - 1]->segment_number, s->segment_number);
    }
  }
  EXPECT_EQ(uses, 24);
  // 24 uses fall into 12 arrays and 12 numbers. With the smallest 1 and the largest 12, the
  // numbering has no gaps.
  EXPECT_EQ(arrays.size(), 12u);
  EXPECT_EQ(numbers.size(), 12u);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 12);
}

// Faces are loaded in order, so by default the use in the first face would lead its twin array. A
// prescribed discretisation must take the lead even when its use belongs to a later face.
TEST_F(LoadTest, ConstrainedUseComesFirstInItsTwinArray) {
  process_test::Box box;
  box.build(cad);
  set_uv_ends(cad);
  // The use of edge 1 in the later of its two faces gets a discretisation.
  quorvane_cad_edge_t *edge = nullptr;
  int later = 0;
  // Face 1 is left out because its first use is the edge of id 1, as asserted further down; the
  // search finds the other face with that edge. The loop leaves `edge` on the found use, so
  // nothing may overwrite it before the discretisation is made.
  for (int f = 2; f <= 6 && !later; ++f) {
    quorvane_cad_face_t *face = nullptr;
    quorvane_cad_get_face(cad, f, &face);
    for (int j = 1; j <= 4; ++j) {
      quorvane_cad_face_get_edge(face, j, &edge);
      int id = 0;
      quorvane_cad_edge_get_id(edge, &id);
      if (id == 1) {
        later = f;
        break;
      }
    }
  }
  ASSERT_NE(later, 0);
  dcad = quorvane_dcad_new(cad);
  quorvane_dcad_edge_discretization_t *disc = nullptr;
  // Asking for the discretisation is enough to have the use loaded as prescribed; no vertex is set
  // here.
  ASSERT_EQ(quorvane_dcad_get_edge_discretization(dcad, edge, &disc), 0);
  ASSERT_EQ(load(), 0);
  const dcm_segment *first = d->faces[0].uses[0].first_segment;
  ASSERT_EQ(d->faces[0].uses[0].edge_id, 1);
  EXPECT_EQ(first->twins[0]->use->cad_edge, edge);
  EXPECT_NE(first->twins[0]->use->flags & kDcmUsePrescribed, 0);
  EXPECT_EQ(first->twins[1], first);
  // Pointer comparison with the face record, where the 1-based face number becomes index later -
  // 1.
  EXPECT_EQ(first->twins[0]->use->face, &d->faces[later - 1]);
}

// Two discs of the plane bounded by one closed edge of id 1, the second
// running `same ? the same way : backwards`, without co-orientation.
void build_discs(quorvane_cad_t *cad, bool same) {
  std::vector<std::array<double, 2>> circle;
  // Nine points for eight steps: j = 8 is a full turn and comes back to the first point, which
  // closes the edge.
  for (int j = 0; j <= 8; ++j) circle.push_back({std::cos(j * M_PI / 4), std::sin(j * M_PI / 4)});
  for (int f = 1; f <= 2; ++f) {
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, f, cad_test::plane_surface, ground_plane());
    std::vector<std::array<double, 2>> uv = circle;
    if (f == 2 && !same) std::reverse(uv.begin(), uv.end());
    quorvane_cad_edge_t *e = add_edge(face, 1, 5, 5, uv, 0);
    // Both ends carry id 5, so the ends alone cannot tell which way the edge runs; only the points
    // between them can.
    quorvane_cad_edge_set_uv_extremities(e, 5, 5);
  }
}

TEST_F(LoadTest, ClosedEdgeOrientedFromItsInnerSupports) {
  for (bool same : {true, false}) {
    SCOPED_TRACE(same);
    // gtest runs SetUp and TearDown once per test, so they are repeated by hand to give each case
    // a fresh CAD. Without that the second case would add its faces to the model of the first.
    TearDown();
    SetUp();
    d = nullptr;
    build_discs(cad, same);
    ASSERT_EQ(load(), 0);
    const dcm_segment *a = d->faces[0].uses[0].first_segment;
    const dcm_segment *b = d->faces[1].uses[0].first_segment;
    EXPECT_EQ(d->faces[0].uses[0].coorientation, 0);
    // The first segment of the twin array is the reference with orientation 1, and the other is
    // oriented relative to it: 1 when it runs the same way, -1 when reversed.
    ASSERT_EQ(a->twins[0], a);
    EXPECT_EQ(a->orientation, 1);
    EXPECT_EQ(b->orientation, same ? 1 : -1);
    // Id 5 appears four times, twice per disc, but it is one vertex, and each disc has one local
    // point for it.
    EXPECT_EQ(d->vertex_count, 1);
    EXPECT_EQ(d->faces[0].local_point_count, 1);
    // The end repeats the start's local number: it is the seam copy.
    EXPECT_NE(start(a).flags & kDcmPointSeamCopy, 0);
    EXPECT_EQ(end(a).flags & kDcmPointSeamCopy, 0);
    // The seam copy remembers the parameters of the other end and the gap between the two places,
    // here nil because the circle closes on itself in the plane.
    EXPECT_DOUBLE_EQ(start(a).seam_u, end(a).u);
    EXPECT_NEAR(start(a).seam_gap, 0, 1e-12);
  }
}

// A single zero-length segment that was not declared degenerated is enough to withdraw the box
// flag of its whole face. A declared one is known to have no length and is marked on its use
// instead, not on its segment.
TEST_F(LoadTest, ZeroLengthEdgeClearsTheBoxes) {
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  add_edge(face, 1, 1, 2, {{0, 0}, {1, 0}}, 1);
  add_edge(face, 2, 2, 3, {{1, 0}, {1, 1}}, 1);
  add_edge(face, 3, 3, 3, {{1, 1}, {1, 1}}, 1);  // not declared degenerated
  add_edge(face, 4, 3, 1, {{1, 1}, {0, 0}}, 1);
  quorvane_cad_face_t *other = quorvane_cad_face_new(cad, 2, cad_test::plane_surface, ground_plane());
  add_edge(other, 5, 6, 6, {{2, 2}, {2, 2}}, 1);
  quorvane_cad_edge_t *degenerate = add_edge(other, 6, 6, 6, {{2, 2}, {2, 2}}, 1);
  quorvane_cad_edge_set_degenerated(degenerate, 1);
  set_uv_ends(cad);
  ASSERT_EQ(load(), 0);
  EXPECT_NE(d->faces[0].uses[2].first_segment->flags & kDcmSegmentZeroLength, 0);
  EXPECT_EQ(d->faces[0].uses[1].first_segment->flags & kDcmSegmentZeroLength, 0);
  EXPECT_EQ(d->faces[0].flags & kDcmFaceBoxesValid, 0);
  // The parameter extent is still computed for a face whose box flag is withdrawn: u and v both
  // span 0..1, giving sqrt(2).
  EXPECT_DOUBLE_EQ(d->faces[0].uv_diagonal, std::sqrt(2.0));
  EXPECT_EQ(d->faces[1].uses[1].first_segment->flags & kDcmSegmentZeroLength, 0);
  EXPECT_NE(d->faces[1].uses[1].flags & kDcmUseDegenerated, 0);
}

// Both rules see the same three edges. The first edge has supports (0,0), (0,0), (1,0): its first
// step is null although its length is 1, so only the legacy rule marks it. A null last step, as on
// the second edge, is marked by neither.
TEST_F(LoadTest, LegacyRuleTestsZeroLengthOnTheFirstSupportStep) {
  for (int legacy : {0, 1}) {
    SCOPED_TRACE(legacy);
    TearDown();
    SetUp();
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
    add_edge(face, 1, 1, 2, {{0, 0}, {0, 0}, {1, 0}}, 1);  // first step null
    add_edge(face, 2, 2, 3, {{1, 0}, {1, 1}, {1, 1}}, 1);  // only the last step null
    add_edge(face, 3, 3, 1, {{1, 1}, {0, 0}}, 1);
    set_uv_ends(cad);
    d = dcm_create(cad, dcad);
    ASSERT_NE(d, nullptr);
    // The rule is read during the load, so the flag has to be set between creation and load; that
    // is why the fixture's load() is not used.
    d->legacy = legacy;
    ASSERT_EQ(dcm_load_cad(d), 0);
    const auto zero = [](const dcm_segment *s) { return (s->flags & kDcmSegmentZeroLength) != 0; };
    EXPECT_EQ(zero(d->faces[0].uses[0].first_segment), legacy == 1);
    EXPECT_FALSE(zero(d->faces[0].uses[1].first_segment));
    EXPECT_EQ((d->faces[0].flags & kDcmFaceBoxesValid) == 0, legacy == 1);
  }
}

// A second load on a legacy object is a new pass over the same records. It must neither double the
// faces and uses nor repeat the zero-length test, which did mark the first edge in the first load.
TEST_F(LoadTest, LegacyReloadKeepsTheBoxAndMarksNoZeroLength) {
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  add_edge(face, 1, 1, 2, {{0, 0}, {0, 0}, {1, 0}}, 1);  // first step null
  add_edge(face, 2, 2, 1, {{1, 0}, {0, 0}}, 1);
  set_uv_ends(cad);
  d = dcm_create(cad, dcad);
  ASSERT_NE(d, nullptr);
  d->legacy = 1;
  ASSERT_EQ(dcm_load_cad(d), 0);
  ASSERT_NE(d->faces[0].uses[0].first_segment->flags & kDcmSegmentZeroLength, 0);
  const double diagonal = d->diagonal;
  // The box is made larger than the model on purpose. If the reload measured the CAD again, the
  // diagonal would come back to its old value; since it is kept, the diagonal grows.
  d->bbox_max[0] += 1;  // the first load's box is the one kept
  // Set by hand in place of a real generation, which leaves the same flag behind.
  d->flags |= kDcmGenerated;
  ASSERT_EQ(dcm_load_cad(d), 0);
  EXPECT_EQ(d->pass, 2);
  EXPECT_EQ(d->face_count, 1);
  EXPECT_EQ(d->faces[0].use_count, 2);
  EXPECT_EQ(d->faces[0].uses[0].first_segment->flags & kDcmSegmentZeroLength, 0);
  EXPECT_NE(d->faces[0].flags & kDcmFaceBoxesValid, 0);
  EXPECT_GT(d->diagonal, diagonal);
}

// Of the wire ends, 2 is a vertex of an edge, 8 is a point inside the face and 7 belongs to no
// face. The legacy count is therefore 1, with the repeated 7 counted once, while the other mode
// leaves the count at 0.
TEST_F(LoadTest, LegacyCountsWireEndsThatAreNoFacesPoint) {
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  add_edge(face, 1, 1, 2, {{0, 0}, {1, 0}}, 1);
  add_edge(face, 2, 2, 1, {{1, 0}, {0, 0}}, 1);
  const double uv[2] = {0.5, 0.1};
  ASSERT_NE(quorvane_cad_point_new(face, 8, uv), nullptr);
  const double xyz[6] = {5, 0, 0, 6, 0, 0};
  for (int k = 0; k < 2; ++k) {
    quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 9 + k, 2, xyz);
    ASSERT_NE(wire, nullptr);
    // Ends: an edge vertex (numbered by the face) and the face's point 8;
    // then 7 twice (counted once) .
    ASSERT_EQ(k == 0 ? quorvane_cad_wire_set_extremities(wire, 2, 8) : quorvane_cad_wire_set_extremities(wire, 7, 7),
              0);
  }
  set_uv_ends(cad);
  for (int legacy : {0, 1}) {
    SCOPED_TRACE(legacy);
    // Releases the object of the previous turn, since both turns share the same CAD and only the
    // mesher is rebuilt.
    dcm_delete(d);
    d = dcm_create(cad, dcad);
    ASSERT_NE(d, nullptr);
    d->legacy = legacy;
    ASSERT_EQ(dcm_load_cad(d), 0);
    // The set of face point ids exists for the legacy count only, so it must be null in the other
    // mode; code reading it has to test for that.
    ASSERT_EQ(d->cad_point_ids != nullptr, legacy == 1);
    if (legacy) {
      EXPECT_NE(qv::int_set_find(d->cad_point_ids, 8), 0);
    }
    // The loop variable doubles as the expected count: 0 without the legacy mode, 1 with it.
    EXPECT_EQ(d->free_wire_end_count, legacy);
    d->flags |= kDcmGenerated;  // a reload counts again from 0
    ASSERT_EQ(dcm_load_cad(d), 0);
    EXPECT_EQ(d->free_wire_end_count, legacy);
  }
}

// A wire belongs to no face and a face may have no edges, and neither may upset the load. The wire
// gets one segment over all its supports, from (0,0,0) through (3,0,0) to (3,4,0).
TEST_F(LoadTest, FreeWireAndEmptyFace) {
  quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  const double xyz[9] = {0, 0, 0, 3, 0, 0, 3, 4, 0};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 9, 3, xyz);
  ASSERT_NE(wire, nullptr);
  quorvane_cad_wire_set_extremities(wire, 20, 21);
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(d->faces[0].use_count, 0);
  EXPECT_EQ(d->faces[0].segment_count, 0);
  ASSERT_EQ(d->wire_count, 1);
  const dcm_wire &w = d->wires[0];
  EXPECT_EQ(w.wire_id, 9);
  EXPECT_EQ(w.segment_count, 1);
  EXPECT_EQ(w.point_count, 2);
  const dcm_segment *s = w.first_segment;
  // A wire segment still has a twin array, holding just itself, so code that walks the twins needs
  // no special case.
  ASSERT_EQ(s->twin_count, 1);
  EXPECT_EQ(s->twins[0], s);
  // Numbers from 1 up are given to the edges of faces; 0 tells a segment that takes no part in
  // that numbering.
  EXPECT_EQ(s->segment_number, 0);
  // The length follows the supports, 3 + 4 = 7, and not the chord between the ends, which is 5.
  EXPECT_NEAR(s->length, 7, 1e-4);
  EXPECT_EQ(s->last_support, w.support_count - 1);
  // Without a surface there are no parameters and no face-local numbering, so these fields stay at
  // 0.
  for (const dcm_point *p : {&start(s), &end(s)}) {
    EXPECT_EQ(p->u, 0);
    EXPECT_EQ(p->v, 0);
    EXPECT_EQ(p->local_number, 0);
  }
  // The CAD ids 20 and 21 become the consecutive vertex numbers 1 and 2.
  EXPECT_EQ(start(s).vertex_number, 1);
  EXPECT_EQ(end(s).vertex_number, 2);
  EXPECT_DOUBLE_EQ(end(s).abscissa, s->length);
  EXPECT_DOUBLE_EQ(d->diagonal, 5);  // the empty face adds nothing to the box
}

// A line needs at least two supports. This is an input error, reported as -1, which callers can
// tell from the -5 of a failed allocation.
TEST_F(LoadTest, EdgeWithOneSupportVertex) {
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  add_edge(face, 1, 1, 2, {{0, 0}, {1, 0}}, 1);
  add_edge(face, 2, 2, 1, {{1, 0}}, 1);
  EXPECT_EQ(load(), -1);
}

TEST_F(LoadTest, AllocationFailures) {
  process_test::Box box;
  box.build(cad);
  set_uv_ends(cad);
  const double xyz[6] = {0, 0, 0, 1, 1, 1};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 30, 2, xyz);
  int support = 0;
  double *t = nullptr, *p = nullptr;
  ASSERT_EQ(quorvane_cad_wire_get_support_vertices(wire, &support, &t, &p), 0);  // made once, outside the runs
  // The first function runs again and again with a different allocation failing, and the second
  // cleans up after each run. Deleting must therefore cope with an object abandoned at any point
  // of its load.
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        d = dcm_create(cad, nullptr);
        const int status = d ? dcm_load_cad(d) : -5;
        // A run in which an allocation failed must report -5, and the run that meets no failure
        // must succeed: the load may not hide a failure.
        EXPECT_EQ(status, qv_test::allocation_failed() ? -5 : 0);
      },
      [&] {
        dcm_delete(d);
        d = nullptr;
      });
  // Guards the test itself: if the allocations were not intercepted, the loop would end at once
  // and prove nothing.
  EXPECT_GT(runs, 20);
}

// Six wires with two ids each, 2w + 1 and 2w + 2, give twelve distinct vertices. The map has to
// grow several times, so the failures also strike while it is being rebuilt.
TEST_F(LoadTest, AllocationFailuresWhileTheVertexNumbersGrow) {
  // Without faces the vertex-number map starts with room for two ids.
  for (int w = 0; w < 6; ++w) {
    const double xyz[6] = {0, 0, double(w), 1, 0, double(w)};
    quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, w + 1, 2, xyz);
    quorvane_cad_wire_set_extremities(wire, 2 * w + 1, 2 * w + 2);
    int n = 0;
    double *t = nullptr, *p = nullptr;
    ASSERT_EQ(quorvane_cad_wire_get_support_vertices(wire, &n, &t, &p), 0);
  }
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        d = dcm_create(cad, nullptr);
        const int status = d ? dcm_load_cad(d) : -5;
        EXPECT_EQ(status, qv_test::allocation_failed() ? -5 : 0);
        if (status == 0) {
          EXPECT_EQ(d->vertex_count, 12);
        }
      },
      [&] {
        dcm_delete(d);
        d = nullptr;
      });
  EXPECT_GT(runs, 6);
}

// ---- Segment counts ----

using dcm_test::mark_all;

// A lens of two edges joining the same ends (paired), a disc bounded by a
// closed edge, a triangle of plain edges, and two closed wires.
void build_count_model(quorvane_cad_t *cad) {
  quorvane_cad_face_t *lens = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  // Edges 1 and 2 join the same two vertices, bulging to v = -0.3 and v = 0.3. With one segment
  // each, their chords would coincide and the face would have no inside, hence the minimum of two
  // for paired uses.
  add_edge(lens, 1, 1, 2, {{0, 0}, {1, -0.3}, {2, 0}}, 1);
  add_edge(lens, 2, 2, 1, {{2, 0}, {1, 0.3}, {0, 0}}, 1);
  quorvane_cad_face_t *disc = quorvane_cad_face_new(cad, 2, cad_test::plane_surface, ground_plane());
  std::vector<std::array<double, 2>> circle;
  for (int j = 0; j <= 8; ++j) circle.push_back({5 + std::cos(j * M_PI / 4), std::sin(j * M_PI / 4)});
  // A closed edge needs at least three segments, since two would run back along the same chord.
  add_edge(disc, 3, 3, 3, circle, 1);
  quorvane_cad_face_t *triangle = quorvane_cad_face_new(cad, 3, cad_test::plane_surface, ground_plane());
  add_edge(triangle, 4, 4, 5, {{0, 3}, {1, 3}}, 1);
  add_edge(triangle, 5, 5, 6, {{1, 3}, {0, 4}}, 1);
  add_edge(triangle, 6, 6, 4, {{0, 4}, {0, 3}}, 1);
  for (int w = 0; w < 2; ++w) {
    // The fourth support repeats the first, and both ends get the same id, so each wire is closed.
    // The heights 5 and 6 keep the two wires apart.
    const double xyz[12] = {0, 0, 5.0 + w, 1, 0, 5.0 + w, 1, 1, 5.0 + w, 0, 0, 5.0 + w};
    quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 10 + w, 4, xyz);
    quorvane_cad_wire_set_extremities(wire, 20 + w, 20 + w);
  }
  set_uv_ends(cad);
}

// An open chain of n segments has n + 1 points; a closed edge too, because its start and end are
// separate points.
int segments(const dcm_edge_use &u) { return u.point_count - 1; }

// Unforced lengths go to the nearest integer with a half going down: 2.5 gives 2, 2.51 gives 3.
// Forced sizes go up, even from an exact integer: 2.0 gives 3. The minimum of the kind of line
// applies afterwards, so 2.5 gives 2 for a plain or paired use and 3 for a closed one.
TEST_F(LoadTest, SegmentCountsFromTheNormalisedLength) {
  struct Case {
    double y;
    bool forced;
    int plain, closed, paired;
    int legacy = 0;  // the legacy module rounds even with forced sizes
  };
  const Case cases[] = {
      {2.5, false, 2, 3, 2},  {2.51, false, 3, 3, 3}, {2.0, true, 3, 3, 3},
      {0.4, false, 1, 3, 2},  // a plain use below one keeps its single segment
      {2.5, true, 2, 3, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "Y " << c.y << (c.forced ? " forced" : "") << (c.legacy ? " legacy" : ""));
    TearDown();
    SetUp();
    build_count_model(cad);
    ASSERT_EQ(load(), 0);
    mark_all(d, c.y);
    // Only whether this is nonzero matters to the cases here: it selects the forced sizes.
    d->force_chordal_error = c.forced ? 1.0 : 0.0;
    d->legacy = c.legacy;
    ASSERT_EQ(dcm_count_segments(d), 0);
    EXPECT_EQ(segments(d->faces[0].uses[0]), c.paired);
    EXPECT_EQ(segments(d->faces[0].uses[1]), c.paired);
    EXPECT_NE(d->faces[0].uses[0].flags & kDcmUsePaired, 0);
    EXPECT_EQ(segments(d->faces[1].uses[0]), c.closed);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(segments(d->faces[2].uses[i]), c.plain);
      // The triangle's edges each join a different pair of vertices, so none of them may be taken
      // for paired.
      EXPECT_EQ(d->faces[2].uses[i].flags & kDcmUsePaired, 0);
    }
  }
  // Closed wires of Y 1.2: a degenerated one keeps one segment, the other gets three.
  TearDown();
  SetUp();
  build_count_model(cad);
  ASSERT_EQ(load(), 0);
  // 1.2 rounds to 1, so any count above that comes from the minimum for closed lines; a
  // degenerated wire is exempt from it.
  mark_all(d, 1.2);
  d->wires[0].flags |= kDcmWireDegenerated;
  ASSERT_EQ(dcm_count_segments(d), 0);
  EXPECT_EQ(d->wires[0].harmonised_segment_count, 1);
  EXPECT_EQ(d->wires[0].point_count, 2);
  EXPECT_EQ(d->wires[1].harmonised_segment_count, 3);
  EXPECT_EQ(d->wires[1].point_count, 4);
}

// An edge is counted from one of its uses and the result is carried over to the twin. Counting
// both could give two faces different points on their common edge.
TEST_F(LoadTest, SharedEdgesAreCountedOnce) {
  for (bool shortest_first : {false, true}) {
    TearDown();
    SetUp();
    process_test::Box box;
    box.build(cad);
    set_uv_ends(cad);
    ASSERT_EQ(load(), 0);
    mark_all(d, 3.2);
    // The counts must come out the same with this flag set or not.
    if (shortest_first) d->flags |= kDcmCorrectIntersections;
    ASSERT_EQ(dcm_count_segments(d), 0);
    int counted = 0;
    for (int f = 0; f < 6; ++f)
      for (int i = 0; i < 4; ++i) {
        const dcm_edge_use &u = d->faces[f].uses[i];
        // The computed count stays 0 on a use that got its points from its twin, so 12 of the 24
        // uses have one.
        counted += u.computed_segment_count != 0;
        EXPECT_EQ(segments(u), 3);
      }
    EXPECT_EQ(counted, 12);
    // Three segments have two inner points. They are numbered once per edge and shared by both
    // uses, so the total is 8 + 24 = 32.
    EXPECT_EQ(d->vertex_count, 8 + 12 * 2);
  }
}

// The two uses of one edge both claim a prescribed discretisation. One is imported, the conflict
// is only warned about, and the run goes on.
TEST_F(LoadTest, TwoPrescribedUsesOfOneEdge) {
  process_test::Box box;
  box.build(cad);
  set_uv_ends(cad);
  quorvane_cad_face_t *face = nullptr;
  quorvane_cad_get_face(cad, 1, &face);
  quorvane_cad_edge_t *edge = nullptr;
  quorvane_cad_face_get_edge(face, 1, &edge);
  dcad = quorvane_dcad_new(cad);
  quorvane_dcad_edge_discretization_t *disc = nullptr;
  ASSERT_EQ(quorvane_dcad_get_edge_discretization(dcad, edge, &disc), 0);
  ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_count(disc, 4), 0);
  // Vertices of a discretisation are indexed from 1. The four parameters are 0, 1/3, 2/3 and 1;
  // the curve gives (u,v) at each, and the surface turns that into the space point.
  for (int i = 1; i <= 4; ++i) {
    const double t = (i - 1) / 3.0;
    double uv[2], xyz[3];
    quorvane_cad_edge_curve(edge, t, uv, nullptr, nullptr);
    quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
    quorvane_dcad_edge_discretization_set_vertex_coordinates(disc, i, t, uv, xyz);
  }
  ASSERT_EQ(load(), 0);
  qv_test::MessageRecorder recorder;
  record_messages(recorder);
  mark_all(d, 1.0);
  // Both uses of the edge reached as prescribed.
  for (int f = 0; f < 6; ++f)
    for (int i = 0; i < 4; ++i)
      if (d->faces[f].uses[i].edge_id == d->faces[0].uses[0].edge_id) d->faces[f].uses[i].flags |= kDcmUsePrescribed;
  ASSERT_EQ(dcm_count_segments(d), 0);
  EXPECT_EQ(recorder.text(), "Warning : two discretized edge for the same curve\n");
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].sender, "ondrel");
  const dcm_edge_use &u = d->faces[0].uses[0];
  // The three segments come from the four imported vertices; a length of 1.0 would have given a
  // single one.
  EXPECT_EQ(segments(u), 3);
  const dcm_segment *s = u.first_segment;
  const dcm_segment *twin = s->twins[0] == s ? s->twins[1] : s->twins[0];
  EXPECT_EQ(twin->use->point_count, 4);  // imported once
}

// ---- Statistics, debug meshes and generation ----

std::vector<std::string> descriptions(const qv_test::MessageRecorder &r) {
  // Keeps only the texts, in the order sent; sender and code are checked separately where they
  // matter.
  std::vector<std::string> out;
  for (const auto &m : r.messages) out.push_back(m.description);
  return out;
}

// The recorder is attached after the load, so the messages compared are those of the step under
// test. The normalised length 2.6 rounds to three segments per edge.
struct GenerateTest : LoadTest {
  qv_test::MessageRecorder recorder;
  void load_box() {
    process_test::Box box;
    box.build(cad);
    set_uv_ends(cad);
    ASSERT_EQ(load(), 0);
    record_messages(recorder);
    mark_all(d, 2.6);
  }
};

// The lines expected from a model on which nothing was split, removed or compared. A maximum of 0
// and a minimum of inf are then held by face 1, the starting choice. The 1 after dcm is the pass
// number.
const std::vector<std::string> kModelLines = {
    "VALID.Ondrel.dcm.1.max_strip_split.count = 0\n",
    "VALID.Ondrel.dcm.1.max_strip_split.face.number = 1\n",
    "VALID.Ondrel.dcm.1.max_split.count = 0\n",
    "VALID.Ondrel.dcm.1.max_split.face.number = 1\n",
    "VALID.Ondrel.dcm.1.max_decim.count = 0\n",
    "VALID.Ondrel.dcm.1.max_decim.face.number = 1\n",
    "VALID.Ondrel.dcm.1.min_diff_to_backmap = inf\n",
    "VALID.Ondrel.dcm.1.min_diff_to_backmap.face.number = 1\n",
    "VALID.Ondrel.dcm.1.max_diff_to_backmap = 0.000000e+00\n",
    "VALID.Ondrel.dcm.1.max_diff_to_backmap.face.number = 1\n",
};

TEST_F(GenerateTest, StatisticsLines) {
  load_box();
  ASSERT_EQ(dcm_statistics(d), 0);
  EXPECT_TRUE(recorder.messages.empty());  // only with valid

  d->valid = 1;
  // One below the level at which the lines for single faces appear, so only the model lines are
  // sent.
  d->verbose = 99;
  ASSERT_EQ(dcm_statistics(d), 0);
  EXPECT_EQ(descriptions(recorder), kModelLines);
  EXPECT_EQ(recorder.messages[0].sender, "ondrel");
  EXPECT_EQ(recorder.messages[0].code, 0);

  // Per-face lines from verbose 100, each face before the model lines.
  recorder.messages.clear();
  d->verbose = 100;
  d->faces[2].split_point_count = 7;
  d->faces[4].split_point_count = 7;  // a tie keeps the first face
  ASSERT_EQ(dcm_statistics(d), 0);
  const std::vector<std::string> lines = descriptions(recorder);
  // Nine lines for each of the six faces, then the ten model lines: 64.
  ASSERT_EQ(lines.size(), 6 * 9 + 10u);
  // Two faces come before face 3, so its block starts at 2 * 9 = 18.
  const std::vector<std::string> face3(lines.begin() + 18, lines.begin() + 27);
  EXPECT_EQ(face3, (std::vector<std::string>{
                       "VALID.Ondrel.dcm.1.face3.face.number = 3\n",
                       "VALID.Ondrel.dcm.1.face3.bc_point.count = 0\n",
                       "VALID.Ondrel.dcm.1.face3.thin_strip.split_point.count = 0\n",
                       "VALID.Ondrel.dcm.1.face3.split_point.count = 7\n",
                       "VALID.Ondrel.dcm.1.face3.decim_point.count = 0\n",
                       "VALID.Ondrel.dcm.1.face3.ac_point.count = 4\n",
                       "VALID.Ondrel.dcm.1.face3.max_diff_to_backmap = 0.000000e+00\n",
                       "VALID.Ondrel.dcm.1.face3.min_diff_to_backmap = inf\n",
                       "VALID.Ondrel.dcm.1.face3.average_diff_to_backmap = 0.000000e+00\n",
                   }));
  // The model lines start after 6 * 9 = 54 face lines, and the split count is the third of them.
  EXPECT_EQ(lines[54 + 2], "VALID.Ondrel.dcm.1.max_split.count = 7\n");
  EXPECT_EQ(lines[54 + 3], "VALID.Ondrel.dcm.1.max_split.face.number = 3\n");

  // Reference chords give ratios: the face with one becomes the minimum's.
  recorder.messages.clear();
  dcm_segment *s = d->faces[1].segments[0];
  const double chord = dcm_distance_3d(&d->points[s->start].x, &d->points[s->end].x);
  // The ratio compares squared lengths: chord^2 / (chord^2 / 4) = 4, although the chord is only
  // twice as long as its reference.
  s->reference_chord2 = chord * chord / 4;
  // Without the face lines the model lines start at index 0, so the minimum and its face are found
  // at 6 and 7.
  d->verbose = 0;
  ASSERT_EQ(dcm_statistics(d), 0);
  EXPECT_DOUBLE_EQ(d->faces[1].min_ratio, 4);
  EXPECT_EQ(recorder.messages[6].description, "VALID.Ondrel.dcm.1.min_diff_to_backmap = 4.000000e+00\n");
  EXPECT_EQ(recorder.messages[7].description, "VALID.Ondrel.dcm.1.min_diff_to_backmap.face.number = 2\n");
}

TEST_F(GenerateTest, GenerateReportsAndMarks) {
  load_box();
  d->pass = 1;
  d->valid = 1;
  d->optimize_thin_strips = 1;
  // The conflict flags and the shift count are put in by hand. The generation must report them as
  // they stand, naming faces by index + 1: 2 and 5.
  d->faces[1].flags |= kDcmFaceRemainingIntersection;
  d->faces[4].flags |= kDcmFaceRemainingIntersection;
  d->shift_count = 2;
  ASSERT_EQ(dcm_generate(d), 0);
  EXPECT_NE(d->flags & kDcmGenerated, 0);
  std::vector<std::string> expected = kModelLines;
  for (const char *line : {"VALID.Ondrel.dcm.1.shift.count = 2\n", "VALID.Ondrel.dcm.1.thin.count = 0\n",
                           "VALID.Ondrel.dcm.1.face_with_remaining_intersection = 2\n",
                           "VALID.Ondrel.dcm.1.face_with_remaining_intersection = 5\n"})
    expected.push_back(line);
  EXPECT_EQ(descriptions(recorder), expected);
  for (int f = 0; f < 6; ++f)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d->faces[f].uses[i].point_count, 4);  // Y 2.6: 3 segments
  // A missing object is a caller's error, -1, and not an allocation failure.
  EXPECT_EQ(dcm_generate(nullptr), -1);
}

TEST_F(GenerateTest, LegacyQuadrangleRunKeepsItsCountsAndRepairsNothing) {
  load_box();
  d->legacy = 1;
  d->pass = 1;
  d->element_type = "q1.1";
  mark_all(d, 2.6);
  ASSERT_EQ(dcm_generate(d), 0);
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(d->faces[f].flags & kDcmFaceRemainingIntersection, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d->faces[f].uses[i].point_count, 7);  // 3 segments doubled for quadrangles
  }
}

TEST_F(GenerateTest, GenerateUnderAllocationFailures) {
  process_test::Box box;
  box.build(cad);
  set_uv_ends(cad);
  int line_failures = 0;
  // Captured by reference, so changing it between the two sweeps makes the same function run the
  // legacy object.
  int legacy = 0;
  const auto sweep = [&] { return qv_test::for_each_allocation_failure(
      [&] {
        d = dcm_create(cad, nullptr);
        if (d) d->legacy = legacy;
        int status = d ? dcm_load_cad(d) : -5;
        if (status == 0) {
          record_messages(recorder);
          d->valid = 1;
          d->element_type = "q1.1";
          mark_all(d, 2.6);
          status = dcm_generate(d);
        }
        // Unlike the load alone, a generation may succeed although an allocation failed, because a
        // lost message line is not an error. If it does not succeed, the status must be -5, and
        // without any failure it must be 0.
        EXPECT_EQ(status, qv_test::allocation_failed() && status != 0 ? -5 : 0);
        // When the run survived the failure, a message of code -1 takes the place of the line that
        // could not be built. Its text is compared exactly, spelling included.
        if (status == 0 && qv_test::allocation_failed())
          for (const auto &m : recorder.messages)
            if (m.code == -1) {
              EXPECT_EQ(m.description, "Unable to allocate memmory for info message output !\n");
              ++line_failures;
            }
      },
      [&] {
        // Emptied between runs, or a replacement message from one run would be counted again in
        // the next.
        recorder.messages.clear();
        dcm_delete(d);
        d = nullptr;
      }); };
  EXPECT_GT(sweep(), 20);
  // Makes sure that at least one failure did strike a message line, so the branch above was
  // exercised.
  EXPECT_GE(line_failures, 1);
  legacy = 1;  // the legacy object: every failure -5 too, nothing leaked
  EXPECT_GT(sweep(), 20);
}

// Mesh files carry the stage, the space and the face number in five digits. A face without
// segments gets no file and the others keep their numbers, so the series goes 1, 2, 4.
TEST_F(GenerateTest, DebugMeshesSkipFacesWithoutSegments) {
  for (int f = 1; f <= 4; ++f) {
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, f, cad_test::plane_surface, ground_plane());
    if (f == 3) continue;
    // Shifting each triangle by 2 and basing its ids on 10f keeps the faces from sharing edges or
    // vertices.
    const double x = 2.0 * f;
    add_edge(face, 10 * f + 1, 10 * f + 1, 10 * f + 2, {{x, 0}, {x + 1, 0}}, 1);
    add_edge(face, 10 * f + 2, 10 * f + 2, 10 * f + 3, {{x + 1, 0}, {x, 1}}, 1);
    add_edge(face, 10 * f + 3, 10 * f + 3, 10 * f + 1, {{x, 1}, {x, 0}}, 1);
  }
  const double xyz[6] = {0, 0, 3, 1, 0, 3};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 50, 2, xyz);
  quorvane_cad_wire_set_extremities(wire, 51, 52);
  set_uv_ends(cad);
  ASSERT_EQ(load(), 0);
  mark_all(d, 2.0);
  d->debug = 1;
  // The files go to the working directory. The check for face 3 relies on no file of that name
  // being there already.
  std::snprintf(d->debug_directory, sizeof d->debug_directory, "%s", ".");
  ASSERT_EQ(dcm_generate(d), 0);
  for (const char *stage : {"ggg", "opt", "test"}) {
    for (const char *face : {"00001", "00002", "00004"})
      for (const char *space : {"xyz", "uv"}) {
        const std::string name = std::string("./") + stage + "." + space + "." + face + ".mesh";
        std::FILE *file = std::fopen(name.c_str(), "r");
        EXPECT_NE(file, nullptr) << name;
        if (file) std::fclose(file);
      }
    const std::string missing = std::string("./") + stage + ".xyz.00003.mesh";
    EXPECT_EQ(std::fopen(missing.c_str(), "r"), nullptr);
    const std::string wire_name = std::string("./") + stage + ".wire.xyz.00001.mesh";
    std::FILE *file = std::fopen(wire_name.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string text(4096, '\0');
    // The text is cut to what was read; a wire of two segments fits well within the 4096 bytes.
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    EXPECT_NE(text.find("Edges\n2\n"), std::string::npos) << text;  // Y 2: two segments
  }
}

// ---- Next pass ----

// Every list chained, every point used once, every group of one number.
void check_lines(const dcm *d) {
  // Holds for a compacted mesher only: the final comparison demands that each point of the table
  // lie on some line, so a point left over from a merge would make it fail.
  std::set<int> points;
  std::set<dcm_segment **> groups;
  std::set<int> numbers;
  for (int f = 0; f < d->face_count; ++f) {
    const dcm_face &face = d->faces[f];
    int listed = 0;
    for (int i = 0; i < face.use_count; ++i) {
      const dcm_edge_use &u = face.uses[i];
      int count = 1;
      // insert reports whether the point was new, so a point used by two lines, or twice by one,
      // fails here. Coincident ends of different uses must be separate records.
      EXPECT_TRUE(points.insert(u.first_segment->start).second);
      for (const dcm_segment *s = u.first_segment; s; s = s->next, ++count, ++listed) {
        if (s->next) {
          EXPECT_EQ(s->next->start, s->end);
        }
        EXPECT_TRUE(points.insert(s->end).second);
        EXPECT_EQ(s->flags & kDcmSegmentRemoved, 0);
        ASSERT_NE(s->twins, nullptr);
        // A group's number is noted once, when its twin array is first met. If two groups had the
        // same number, the set of numbers would end up smaller than the set of groups.
        if (groups.insert(s->twins).second) numbers.insert(s->segment_number);
        for (int m = 0; m < s->twin_count; ++m) EXPECT_EQ(s->twins[m]->segment_number, s->segment_number);
      }
      EXPECT_EQ(count, u.point_count);
    }
    // Only a rebuilt face is required to have a segment count equal to what its lists hold.
    if (face.flags & kDcmFaceRebuilt) {
      EXPECT_EQ(face.segment_count, listed);
    }
  }
  EXPECT_EQ(numbers.size(), groups.size());
  EXPECT_EQ(d->segment_number_count, static_cast<int>(groups.size()));
  // Wires add to the points but not to the groups, since their segments stay outside the edge
  // numbering.
  for (int w = 0; w < d->wire_count; ++w) {
    const dcm_wire &wire = d->wires[w];
    int count = 1;
    EXPECT_TRUE(points.insert(wire.first_segment->start).second);
    for (const dcm_segment *s = wire.first_segment; s; s = s->next, ++count) EXPECT_TRUE(points.insert(s->end).second);
    EXPECT_EQ(count, wire.point_count);
  }
  EXPECT_EQ(static_cast<int>(points.size()), d->point_count);
}

struct NextPassTest : GenerateTest {
  void build() {
    process_test::Box box;
    box.build(cad);
    const double xyz[6] = {0, 0, 9, 4, 0, 9};
    // Both wires have the same geometry but ids of their own, 41 and 42 against 43 and 44, so each
    // can be reset without touching the other.
    for (int w = 0; w < 2; ++w) {
      quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 40 + w, 2, xyz);
      quorvane_cad_wire_set_extremities(wire, 41 + 2 * w, 42 + 2 * w);
      int support = 0;
      double *t = nullptr, *p = nullptr;
      quorvane_cad_wire_get_support_vertices(wire, &support, &t, &p);  // made once, outside allocation runs
    }
    set_uv_ends(cad);
  }
  // A first pass of three segments per line.
  void first_pass() {
    build();
    ASSERT_EQ(load(), 0);
    mark_all(d, 2.6);
    ASSERT_EQ(dcm_generate(d), 0);
  }
  // The first pass leaves lines marked as modified. They are cleared so that the preparation sees
  // only the marks a test sets itself.
  void clear_marks() {
    for (int f = 0; f < d->face_count; ++f)
      for (int i = 0; i < d->faces[f].use_count; ++i) d->faces[f].uses[i].flags &= ~kDcmUseModified;
    for (int w = 0; w < d->wire_count; ++w) d->wires[w].flags &= ~kDcmWireModified;
  }
};

// With no line flagged, the preparation may only close gaps in the point table: point indices can
// change, while vertex numbers and the chains must not.
TEST_F(NextPassTest, NothingFlaggedCompactsOnly) {
  first_pass();
  // A merge leaves one point of each twin unused.
  dcm_edge_use *u = &d->faces[0].uses[0];
  const int removed = u->first_segment->end;
  int counter = 0;
  // Removing a point from one use removes it from the twin too, so two points fall out of use, one
  // per face.
  ASSERT_EQ(dcm_use_remove_point(u, removed, &counter), 0);
  ASSERT_EQ(counter, 2);
  // Done after the merge, so that no mark is left when the preparation runs.
  clear_marks();
  // Vertex numbers are noted instead of point indices, because compaction may move the points.
  std::vector<int> numbers;
  for (const dcm_segment *s = d->faces[3].uses[2].first_segment; s; s = s->next)
    numbers.push_back(d->points[s->end].vertex_number);
  const int points = d->point_count, vertices = d->vertex_count;
  ASSERT_EQ(dcm_prepare_next_pass(d), 0);
  EXPECT_EQ(d->pass, 2);
  EXPECT_EQ(d->point_count, points - 2);
  // The removed point's vertex number is not given back, so the count stays although two points
  // are gone.
  EXPECT_EQ(d->vertex_count, vertices);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(d->faces[f].flags & kDcmFaceRebuilt, 0);
  EXPECT_EQ(u->point_count, 3);
  std::vector<int> after;
  for (const dcm_segment *s = d->faces[3].uses[2].first_segment; s; s = s->next)
    after.push_back(d->points[s->end].vertex_number);
  EXPECT_EQ(after, numbers);
  check_lines(d);
}

TEST_F(NextPassTest, FlaggedLinesReturnToTheirEnds) {
  first_pass();
  clear_marks();
  // One use of an edge flagged: its opposite twin follows.
  dcm_edge_use *u = &d->faces[0].uses[1];
  // Either twin may come first in the array, so the other one is chosen by comparison. The
  // assertion that follows makes sure the pair runs in opposite directions, the case this test is
  // about.
  const dcm_segment *first = u->first_segment;
  dcm_edge_use *w = (first->twins[0] == first ? first->twins[1] : first->twins[0])->use;
  ASSERT_EQ(first->direction_class * (first->twins[0] == first ? first->twins[1] : first->twins[0])->direction_class, -1);
  // Only u is marked. The twin has to be reset with it, or the two faces would no longer agree on
  // their common edge.
  u->flags |= kDcmUseModified;
  d->wires[1].flags |= kDcmWireModified;
  std::vector<int> kept_numbers;
  for (const dcm_segment *s = d->faces[5].uses[0].first_segment; s; s = s->next)
    kept_numbers.push_back(d->points[s->end].vertex_number);
  const int vertices = d->vertex_count;
  ASSERT_EQ(dcm_prepare_next_pass(d), 0);
  for (dcm_edge_use *x : {u, w}) {
    EXPECT_EQ(x->point_count, 2);
    EXPECT_EQ(x->first_segment->next, nullptr);
    // The single remaining segment spans the whole edge, so its length is the cumulative length at
    // the last support and not that of the old first piece.
    EXPECT_DOUBLE_EQ(x->first_segment->length, x->cumulative_length[x->support_count - 1]);
    EXPECT_NE(x->flags & kDcmUseModified, 0);
    EXPECT_NE(x->face->flags & kDcmFaceRebuilt, 0);
  }
  // The reset pair must be tied together again, by the same array and the same number, so that the
  // next generation treats it as one edge.
  EXPECT_EQ(u->first_segment->twins, w->first_segment->twins);
  EXPECT_EQ(u->first_segment->segment_number, w->first_segment->segment_number);
  EXPECT_EQ(d->wires[1].point_count, 2);
  EXPECT_EQ(d->wires[1].segment_count, 1);
  EXPECT_EQ(d->wires[0].point_count, 4);
  std::vector<int> after;
  for (const dcm_segment *s = d->faces[5].uses[0].first_segment; s; s = s->next)
    after.push_back(d->points[s->end].vertex_number);
  // The sampled edge of face 6 can itself be the one that was reset through its twin, so both
  // outcomes are accepted: one segment if marked, otherwise unchanged numbers.
  if (d->faces[5].uses[0].flags & kDcmUseModified) {
    EXPECT_EQ(after.size(), 1u);
  } else {
    EXPECT_EQ(after, kept_numbers);
  }
  check_lines(d);

  // The next generation discretises only the reset lines, numbering on.
  for (int f = 0; f < d->face_count; ++f)
    for (int i = 0; i < d->faces[f].use_count; ++i) EXPECT_EQ(d->faces[f].uses[i].point_count, d->faces[f].uses[i].flags & kDcmUseModified ? 2 : 4);
  ASSERT_EQ(dcm_generate(d), 0);
  EXPECT_EQ(u->point_count, 4);
  EXPECT_EQ(w->point_count, 4);
  EXPECT_EQ(d->wires[1].point_count, 4);
  // The edge and the wire get three segments again, so two new inner vertices each. The earlier
  // numbers are not reused, and the edge's two uses share theirs.
  EXPECT_EQ(d->vertex_count, vertices + 2 + 2);  // one edge and one wire again
  check_lines(d);
}

// Failures now strike in the load, the generation and the preparation alike. Each step runs only
// if the one before succeeded, and the records are checked only after a full success.
TEST_F(NextPassTest, AllocationFailures) {
  build();
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        d = dcm_create(cad, nullptr);
        int status = d ? dcm_load_cad(d) : -5;
        if (status == 0) {
          mark_all(d, 2.6);
          status = dcm_generate(d);
        }
        if (status == 0) {
          d->faces[2].uses[0].flags |= kDcmUseModified;
          status = dcm_prepare_next_pass(d);
        }
        // A failure may go without consequence for the status, but a status other than 0 is
        // accepted only as -5 and only when an allocation did fail.
        EXPECT_EQ(status, qv_test::allocation_failed() && status != 0 ? -5 : 0);
        if (status == 0) check_lines(d);
      },
      [&] {
        dcm_delete(d);
        d = nullptr;
      });
  EXPECT_GT(runs, 20);
}

}  // namespace
