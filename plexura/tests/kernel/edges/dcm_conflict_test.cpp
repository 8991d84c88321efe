// The edge mesher's boundary conflicts in (u,v): detection and kinds,
// repairs, repair cycles with the 3D refinement, and thin strips; end to end
// through the generation driver, with a brute-force check that no face's
// chords cross afterwards and that twins carry the same points.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/dcm_fixture.h"
#include "plexura/kernel/edges/dcm.h"
#include "testing/message_recorder.h"
#include "plexura/tests/process_models.h"

namespace {

using process_test::add_edge;
using process_test::ground_plane;
using UV = std::vector<std::array<double, 2>>;

// Points of y = f(x) from x0 to x1.
template <class F>
UV curve(double x0, double x1, int n, F f) {
  UV uv;
  for (int k = 0; k <= n; ++k) {
    const double x = x0 + (x1 - x0) * k / n;
    uv.push_back({x, f(x)});
  }
  return uv;
}

// A circle of radius r about (cx, cy) from angle a0, counter-clockwise
// unless turned the other way.
UV circle(double cx, double cy, double r, double a0, int n, bool clockwise = false) {
  UV uv;
  for (int k = 0; k <= n; ++k) {
    const double a = a0 + (clockwise ? -1 : 1) * 2 * M_PI * (k % n) / n;
    uv.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return uv;
}

double cross(const double o[2], const double a[2], const double b[2]) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

bool on_segment(const double p[2], const double q[2], const double x[2]) {
  return std::min(p[0], q[0]) <= x[0] && x[0] <= std::max(p[0], q[0]) && std::min(p[1], q[1]) <= x[1] &&
         x[1] <= std::max(p[1], q[1]);
}

// Closed segments pq and rs meet (touching included).
bool meet(const double p[2], const double q[2], const double r[2], const double s[2]) {
  const double d1 = cross(r, s, p), d2 = cross(r, s, q), d3 = cross(p, q, r), d4 = cross(p, q, s);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  return (d1 == 0 && on_segment(r, s, p)) || (d2 == 0 && on_segment(r, s, q)) || (d3 == 0 && on_segment(p, q, r)) ||
         (d4 == 0 && on_segment(p, q, s));
}

// Brute force over every pair of live chords of the face: chords sharing
// no point never meet; chords sharing one end do not fold onto each other;
// two chords never share both ends. Returns the offending pairs.
int bad_chord_pairs(const dcm *d, const dcm_face &face) {
  std::vector<const dcm_segment *> live;
  for (int i = 0; i < face.use_count; ++i)
    if (!(face.uses[i].flags & kDcmUseDegenerated))
      for (const dcm_segment *s = face.uses[i].first_segment; s; s = s->next) live.push_back(s);
  int bad = 0;
  for (size_t i = 0; i < live.size(); ++i)
    for (size_t j = i + 1; j < live.size(); ++j) {
      const dcm_segment *a = live[i], *b = live[j];
      double p[2], q[2], r[2], s[2];
      dcm_segment_uv_ends(a, p, q);
      dcm_segment_uv_ends(b, r, s);
      const int la[2] = {d->points[a->start].local_number, d->points[a->end].local_number};
      const int lb[2] = {d->points[b->start].local_number, d->points[b->end].local_number};
      int shared = 0, ia = -1, ib = -1;
      for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
          if (la[x] == lb[y]) ++shared, ia = x, ib = y;
      if (shared == 2) {
        ++bad;
      } else if (shared == 1) {
        const double *o = ia ? q : p, *ya = ia ? p : q, *zb = ib ? r : s;
        const double u[2] = {ya[0] - o[0], ya[1] - o[1]}, v[2] = {zb[0] - o[0], zb[1] - o[1]};
        const double lu = std::hypot(u[0], u[1]), lv = std::hypot(v[0], v[1]);
        if (std::fabs(u[0] * v[1] - u[1] * v[0]) <= 1e-12 * lu * lv && u[0] * v[0] + u[1] * v[1] > 0) ++bad;
      } else if (meet(p, q, r, s)) {
        ++bad;
      }
    }
  return bad;
}

// Every use of one CAD edge carries the same vertices at the same places.
void expect_twins_agree(const dcm *d) {
  for (int f = 0; f < d->face_count; ++f)
    for (int i = 0; i < d->faces[f].use_count; ++i) {
      const dcm_edge_use &u = d->faces[f].uses[i];
      for (const dcm_segment *s = u.first_segment; s; s = s->next)
        for (int m = 0; s->twins && m < s->twin_count; ++m) {
          const dcm_segment *t = s->twins[m];
          ASSERT_NE(t, nullptr);
          EXPECT_FALSE(t->flags & kDcmSegmentRemoved);
          EXPECT_EQ(t->segment_number, s->segment_number);
          const bool same = t->direction_class == s->direction_class;
          const dcm_point &a = d->points[s->start], &b = d->points[s->end];
          const dcm_point &ta = d->points[same ? t->start : t->end], &tb = d->points[same ? t->end : t->start];
          EXPECT_EQ(a.vertex_number, ta.vertex_number);
          EXPECT_EQ(b.vertex_number, tb.vertex_number);
          EXPECT_NEAR(a.x, ta.x, 1e-12);
          EXPECT_NEAR(a.y, ta.y, 1e-12);
          EXPECT_NEAR(a.z, ta.z, 1e-12);
          EXPECT_NEAR(b.x, tb.x, 1e-12);
        }
    }
}

struct ConflictTest : dcm_test::LoadTest {
  qv_test::MessageRecorder recorder;

  quorvane_cad_face_t *plane_face(int id) {
    return quorvane_cad_face_new(cad, id, cad_test::plane_surface, ground_plane());
  }
  // The (u,v) ends are the vertex ends unless the model set its own.
  void load_model(bool own_uv_ends = false) {
    if (!own_uv_ends) process_test::set_uv_ends(cad);
    ASSERT_EQ(load(), 0);
    record_messages(recorder);
    d->max_detection_sweeps = 10000;
    // Twins split the way the counts would orient them.
    for (int f = 0; f < d->face_count; ++f)
      for (int i = 0; i < d->faces[f].use_count; ++i)
        if (dcm_segment *s = d->faces[f].uses[i].first_segment) s->direction_class = s->orientation;
  }
  dcm_face &face(int f = 0) { return d->faces[f]; }
  dcm_edge_use &use(int i, int f = 0) { return d->faces[f].uses[i]; }
  // The k-th segment of a use's chain.
  dcm_segment *seg(int i, int k, int f = 0) {
    dcm_segment *s = use(i, f).first_segment;
    while (k-- > 0 && s) s = s->next;
    return s;
  }
  // Splits the segment at the 3D distance from its start.
  dcm_segment *cut(dcm_segment *s, double distance) {
    dcm_segment *n = nullptr;
    EXPECT_EQ(dcm_segment_split(s, distance, &n), 0);
    return n;
  }
  // Cuts a use at its support vertices: every segment then spans one interval.
  void cut_at_supports(int i, int f = 0) {
    dcm_edge_use &u = use(i, f);
    dcm_segment *s = u.first_segment;
    for (int k = 1; k < u.support_count - 1; ++k) s = cut(s, u.cumulative_length[k] - u.cumulative_length[k - 1]);
  }
  int kind(dcm_segment *a, dcm_segment *b, int *designated = nullptr) {
    int dummy = 0;
    return dcm_conflict_kind(a->use->face, a, b, designated ? designated : &dummy);
  }
  int live_segments(int f = 0) {
    int n = 0;
    for (int i = 0; i < face(f).segment_count; ++i) n += !(face(f).segments[i]->flags & kDcmSegmentRemoved);
    return n;
  }
};

// ---- Detection ----

TEST_F(ConflictTest, KindsOfConflicts) {
  // Face 1: two single-segment edges joining the same ends.
  quorvane_cad_face_t *f1 = plane_face(1);
  add_edge(f1, 1, 1, 2, {{0, 0}, {1, -0.3}, {2, 0}}, 1);
  add_edge(f1, 2, 2, 1, {{2, 0}, {1, 0.3}, {0, 0}}, 1);
  // Face 2: a straight fold and a curved fold.
  quorvane_cad_face_t *f2 = plane_face(2);
  add_edge(f2, 3, 3, 4, {{0, 0}, {2, 0}, {1, 0}}, 1);
  add_edge(f2, 4, 5, 6, {{0, 5}, {1, 5.5}, {2, 5}, {1, 5}}, 1);
  // Face 3: straight chords aligned from a common end, and curved ones.
  quorvane_cad_face_t *f3 = plane_face(3);
  add_edge(f3, 5, 7, 8, {{0, 0}, {2, 0}}, 1);
  add_edge(f3, 6, 7, 9, {{0, 0}, {1, 0}}, 1);
  add_edge(f3, 7, 10, 11, {{0, 5}, {1, 5.2}, {2, 5}}, 1);
  add_edge(f3, 8, 10, 12, {{0, 5}, {0.5, 4.9}, {1, 5}}, 1);
  // Face 4: a polyline wrapping around the end of the other edge.
  quorvane_cad_face_t *f4 = plane_face(4);
  add_edge(f4, 9, 13, 14, {{0, 0}, {1, 0}}, 1);
  add_edge(f4, 10, 13, 15, {{0, 0}, {0, 1}, {2, 1}, {2, -1}, {0.5, -1}}, 1);
  // Face 5: chords touching within 1e-11 of the diagonal (sqrt 5), and a
  // pair 1e-10 apart.
  quorvane_cad_face_t *f5 = plane_face(5);
  add_edge(f5, 11, 16, 17, {{0, 0}, {2, 0}}, 1);
  add_edge(f5, 12, 18, 19, {{1, 1e-11}, {1, 1}}, 1);
  add_edge(f5, 13, 20, 21, {{1.5, 1e-10}, {1.5, 1}}, 1);
  load_model();

  EXPECT_EQ(kind(seg(0, 0), seg(1, 0)), 1);

  dcm_segment *straight = seg(0, 0, 1), *curved = seg(1, 0, 1);
  cut(straight, 2);
  cut(curved, use(1, 1).cumulative_length[2]);
  EXPECT_EQ(kind(seg(0, 0, 1), seg(0, 1, 1)), 0);
  EXPECT_EQ(d->thin_count, 1);
  EXPECT_EQ(kind(seg(1, 0, 1), seg(1, 1, 1)), 3);

  d->thin_count = 0;
  EXPECT_EQ(kind(seg(0, 0, 2), seg(1, 0, 2)), 0);
  EXPECT_EQ(d->thin_count, 1);
  int designated = 0;
  EXPECT_EQ(kind(seg(2, 0, 2), seg(3, 0, 2), &designated), 4);
  EXPECT_EQ(designated, -1);

  EXPECT_EQ(kind(seg(0, 0, 3), seg(1, 0, 3), &designated), 2);
  EXPECT_EQ(designated, seg(1, 0, 3)->index);
  EXPECT_EQ(d->shift_count, 1);
  EXPECT_EQ(kind(seg(1, 0, 3), seg(0, 0, 3), &designated), 2);
  EXPECT_EQ(designated, seg(1, 0, 3)->index);

  EXPECT_EQ(kind(seg(0, 0, 4), seg(1, 0, 4)), 5);
  EXPECT_EQ(kind(seg(0, 0, 4), seg(2, 0, 4)), 0);

  // Without repair: found, nothing changed.
  for (int f = 0; f < 5; ++f) {
    dcm_face &face_f = face(f);
    const int segments = face_f.segment_count, points = d->point_count;
    int found = 0;
    face_f.flags |= kDcmFaceToProcess;
    ASSERT_EQ(dcm_find_face_intersections(&face_f, 0, &found), 0);
    EXPECT_EQ(found, 1) << "face " << f + 1;
    EXPECT_EQ(face_f.segment_count, segments);
    EXPECT_EQ(d->point_count, points);
    EXPECT_FALSE(face_f.flags & kDcmFaceToProcess);
  }
}

TEST_F(ConflictTest, GridOverFlatBoxes) {
  quorvane_cad_face_t *f1 = plane_face(1);  // flat in u
  add_edge(f1, 1, 1, 2, {{0, 0}, {0, 3}}, 1);
  add_edge(f1, 2, 2, 1, {{0, 3}, {0, 0}}, 1);
  quorvane_cad_face_t *f2 = plane_face(2);  // a single point
  add_edge(f2, 3, 3, 3, {{1, 1}, {1, 1}}, 1);
  load_model();
  cut(seg(0, 0), 1);
  cut(seg(0, 1), 1);
  ASSERT_EQ(dcm_build_face_uv_grid(&face()), 0);
  const qv::grid_frame<3> &g = face().uv_grid->cells.frame();
  EXPECT_EQ(g.n[0], 1);
  EXPECT_EQ(g.n[1], 4);
  EXPECT_DOUBLE_EQ(g.step[1], 0.75);
  EXPECT_DOUBLE_EQ(g.step[0], 1e-3 * g.step[1]);
  for (std::size_t c = 0; c < g.cell_count(); ++c) EXPECT_NE(face().uv_grid->cells.first(c), 0);

  ASSERT_EQ(dcm_build_face_uv_grid(&face(1)), 0);
  const qv::bucket_grid<3> &p = face(1).uv_grid->cells;
  EXPECT_GT(p.frame().step[0], 0);
  EXPECT_GT(p.frame().step[1], 0);
  EXPECT_EQ(p.frame().cell_count(), 1u);
  EXPECT_EQ(p.entry_count(), 1u);
  // Its segment has no length: a split changes nothing and counts nothing.
  int counter = 0;
  ASSERT_EQ(dcm_split_segment_in_half(&face(1), 0, &counter), 0);
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(face(1).split_point_count, 0);
  EXPECT_EQ(face(1).segment_count, 1);

  dcm_face empty{};
  empty.owner = d;
  EXPECT_EQ(dcm_build_face_uv_grid(&empty), -5);
  EXPECT_EQ(empty.uv_grid, nullptr);
}

// ---- Repairs ----

TEST_F(ConflictTest, SplitInHalfGuards) {
  quorvane_cad_face_t *f1 = plane_face(1);
  add_edge(f1, 1, 1, 2, {{0, 0}, {0.5, 0}, {1.5, 0}}, 1);  // length 1.5, below 2
  add_edge(f1, 2, 3, 4, {{0, 1}, {3, 1}}, 1);
  add_edge(f1, 3, 5, 6, {{0, 2}, {3, 2}}, 1);
  quorvane_cad_face_t *f2 = plane_face(2);
  add_edge(f2, 1, 2, 1, {{1.5, 0}, {0.5, 0}, {0, 0}}, -1);
  load_model();
  int counter = 0;
  // A last segment ending on a far seam copy stays whole.
  d->points[seg(0, 0)->end].seam_gap = 100;
  ASSERT_EQ(dcm_split_segment_in_half(&face(), seg(0, 0)->index, &counter), 0);
  EXPECT_EQ(counter, 0);
  EXPECT_TRUE(seg(0, 0)->flags & kDcmSegmentUnsplittable);
  EXPECT_FALSE(seg(0, 0, 1)->flags & kDcmSegmentUnsplittable);  // only in the repaired face
  EXPECT_EQ(use(0).point_count, 2);
  d->points[seg(0, 0)->end].seam_gap = 0;  // no guard without a gap
  ASSERT_EQ(dcm_split_segment_in_half(&face(), seg(0, 0)->index, &counter), 0);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(face().split_point_count, 1);
  EXPECT_EQ(use(0, 1).point_count, 3);  // the twin too, at the same place
  EXPECT_NEAR(d->points[seg(0, 0)->end].x, 0.75, 1e-12);
  EXPECT_TRUE(face(1).flags & kDcmFaceToProcess);
  expect_twins_agree(d);

  // Locked: a required number of points, or a prescribed discretisation.
  use(1).required_point_number = 4;
  use(2).flags |= kDcmUsePrescribed;
  counter = 0;
  for (int i : {1, 2}) {
    ASSERT_EQ(dcm_split_segment_in_half(&face(), seg(i, 0)->index, &counter), 0);
    ASSERT_EQ(dcm_merge_segment(&face(), seg(i, 0)->index, &counter), 0);
    EXPECT_EQ(use(i).point_count, 2);
    EXPECT_FALSE(seg(i, 0)->flags & kDcmSegmentUnsplittable);
  }
  EXPECT_EQ(counter, 0);
}

TEST_F(ConflictTest, MergeRules) {
  quorvane_cad_face_t *f1 = plane_face(1);
  add_edge(f1, 1, 1, 1, circle(0, 0, 1, 0, 4), 1);  // closed, a square
  add_edge(f1, 2, 2, 2, circle(5, 0, 1, 0, 4), 1);  // closed, 4 segments
  add_edge(f1, 3, 3, 4, {{0, 5}, {1, 5}, {2, 5}, {3, 5}}, 1);  // open, 3 segments
  add_edge(f1, 4, 5, 6, {{0, 7}, {1, 7}, {3, 7}}, 1);           // open, 2 segments
  load_model();
  cut(seg(0, 0), std::sqrt(2.0));
  cut(seg(0, 1), std::sqrt(2.0));  // 4 points
  cut_at_supports(1);              // 5 points
  cut_at_supports(2);
  cut_at_supports(3);
  int counter = 0;
  ASSERT_EQ(dcm_merge_segment(&face(), seg(0, 1)->index, &counter), 0);
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(use(0).point_count, 4);
  EXPECT_TRUE(seg(0, 1)->flags & kDcmSegmentUnsplittable);

  const int local = face().local_point_count;
  ASSERT_EQ(dcm_merge_segment(&face(), seg(1, 1)->index, &counter), 0);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(use(1).point_count, 4);
  EXPECT_EQ(face().decim_point_count, 1);
  EXPECT_EQ(face().local_point_count, local - 1);

  // The first segment loses its end point, whatever the costs.
  dcm_segment *first = seg(2, 0);
  const int former_end = first->end, next_end = first->next->end;
  ASSERT_EQ(dcm_merge_segment(&face(), first->index, &counter), 0);
  EXPECT_EQ(first->end, next_end);
  EXPECT_TRUE(d->points[former_end].flags & kDcmPointRemoved);
  EXPECT_TRUE(first->flags & kDcmSegmentUnsplittable);

  // A use left with one segment: that segment cannot be split any more.
  dcm_segment *last = seg(3, 1);
  ASSERT_EQ(dcm_merge_segment(&face(), last->index, &counter), 0);
  EXPECT_TRUE(last->flags & kDcmSegmentRemoved);
  EXPECT_EQ(use(3).point_count, 2);
  EXPECT_TRUE(use(3).first_segment->flags & kDcmSegmentUnsplittable);
  EXPECT_EQ(dcm_merge_segment(&face(), last->index, &counter), 0);  // removed: nothing
}

TEST_F(ConflictTest, StraightCrossingChordsAreBothMerged) {
  quorvane_cad_face_t *f1 = plane_face(1);
  add_edge(f1, 1, 1, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}, 1);
  add_edge(f1, 2, 3, 4, {{0, 1}, {1, 1}, {2, 0}, {3, 0}}, 1);
  load_model();
  cut_at_supports(0);
  cut_at_supports(1);
  dcm_segment *a = seg(0, 1), *b = seg(1, 1);
  ASSERT_EQ(kind(a, b), 5);
  int counter = 0;
  ASSERT_EQ(dcm_repair_intersection(&face(), a->index, b->index, 5, -1, 1e-9, &counter), 0);
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(use(0).point_count, 3);
  EXPECT_EQ(use(1).point_count, 3);
  EXPECT_EQ(face().decim_point_count, 2);
}

// ---- Cycles ----

TEST_F(ConflictTest, NoConflictRunsOneCycle) {
  process_test::Box box;
  box.build(cad);
  load_model();
  dcm_test::mark_all(d, 3);
  ASSERT_EQ(dcm_count_segments(d), 0);
  const int vertices = d->vertex_count;
  ASSERT_EQ(dcm_resolve_intersections(d), 0);
  EXPECT_EQ(d->grid, nullptr);
  EXPECT_EQ(d->vertex_count, vertices);
  EXPECT_EQ(d->max_repair_cycles, 5);
  EXPECT_EQ(d->max_detection_sweeps, 10000);
  for (int f = 0; f < 6; ++f) {
    EXPECT_FALSE(face(f).flags & (kDcmFaceRemainingIntersection | kDcmFaceToProcess));
    EXPECT_NE(face(f).uv_grid, nullptr);  // each face looked at once
  }
}

// Two closed straight-sided triangles of 4 points crossing each other: no
// split can help and no merge is allowed.
TEST_F(ConflictTest, ConflictSurvivingTheRepairCyclesIsReported) {
  quorvane_cad_face_t *f1 = plane_face(1);
  add_edge(f1, 1, 1, 1, {{0, 0}, {2, 0}, {1, 2}, {0, 0}}, 1);
  add_edge(f1, 2, 2, 2, {{0.5, 1}, {2.5, 1}, {1.5, 3}, {0.5, 1}}, 1);
  quorvane_cad_face_t *f2 = plane_face(2);
  add_edge(f2, 3, 3, 4, {{5, 0}, {6, 0}}, 1);
  load_model();
  cut_at_supports(0);
  cut_at_supports(1);
  d->valid = 1;
  ASSERT_EQ(dcm_generate(d), 0);
  EXPECT_TRUE(face().flags & kDcmFaceRemainingIntersection);
  EXPECT_FALSE(face(1).flags & kDcmFaceRemainingIntersection);
  EXPECT_EQ(use(0).point_count, 4);
  EXPECT_EQ(recorder.messages.back().description, "VALID.Ondrel.dcm.1.face_with_remaining_intersection = 1\n");

  // A later pass looks only at the faces whose segments were rebuilt.
  d->pass = 2;
  face().flags &= static_cast<std::uint8_t>(~kDcmFaceRemainingIntersection);
  ASSERT_EQ(dcm_resolve_intersections(d), 0);
  EXPECT_FALSE(face().flags & kDcmFaceRemainingIntersection);
  face().flags |= kDcmFaceRebuilt;
  ASSERT_EQ(dcm_resolve_intersections(d), 0);
  EXPECT_TRUE(face().flags & kDcmFaceRemainingIntersection);
  // The legacy module looks at every face again, rebuilt or not.
  face().flags &= static_cast<std::uint8_t>(~(kDcmFaceRemainingIntersection | kDcmFaceRebuilt));
  d->legacy = 1;
  ASSERT_EQ(dcm_resolve_intersections(d), 0);
  EXPECT_TRUE(face().flags & kDcmFaceRemainingIntersection);
}

// Two locked single-segment uses joining the same ends: no repair can
// change them, and the face, looked at again in every cycle, is reported.
TEST_F(ConflictTest, ConflictNoRepairCanTouchIsReported) {
  quorvane_cad_face_t *f1 = plane_face(1);
  add_edge(f1, 1, 1, 2, {{0, 0}, {1, -0.3}, {2, 0}}, 1);
  add_edge(f1, 2, 2, 1, {{2, 0}, {1, 0.3}, {0, 0}}, 1);
  load_model();
  use(0).required_point_number = use(1).required_point_number = 2;
  const int vertices = d->vertex_count;
  ASSERT_EQ(dcm_resolve_intersections(d), 0);
  EXPECT_EQ(d->vertex_count, vertices);
  EXPECT_TRUE(face().flags & kDcmFaceRemainingIntersection);
}

// Two arcs of one face tracing the same curve: every repair meets the same
// conflict again, until the vertex count has tripled; the repairs stop
// there, within the sweep, and the face is reported as still conflicting.
TEST_F(ConflictTest, TripledVertexCountStopsTheCycles) {
  quorvane_cad_face_t *f1 = plane_face(1);
  const UV arc = curve(0, 4, 64, [](double x) { return 0.5 * x * (4 - x); });
  add_edge(f1, 1, 1, 2, arc, 1);
  add_edge(f1, 2, 1, 2, arc, 1);
  load_model();
  const int start = d->vertex_count;
  ASSERT_EQ(dcm_resolve_intersections(d), 0);
  EXPECT_EQ(d->vertex_count, 3 * start);
  EXPECT_TRUE(face().flags & kDcmFaceRemainingIntersection);
  EXPECT_EQ(d->vertex_budget, 0);  // direct detection calls are not bounded afterwards
}

struct CrossingCase {
  const char *name;
  bool shared_vertex;
  int iterations;
};

class SurfaceCrossings : public ConflictTest, public ::testing::WithParamInterface<CrossingCase> {};

// Two straight chords of different faces crossing in space: counted in
// every iteration, never split. Chords sharing a vertex are never tested.
TEST_P(SurfaceCrossings, Refinement) {
  static cad_test::Plane wall = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};  // x = 1, u along z
  quorvane_cad_face_t *f1 = plane_face(1);
  add_edge(f1, 1, 1, 2, {{0, 0}, {2, 0}}, 1);
  quorvane_cad_face_t *f2 = quorvane_cad_face_new(cad, 2, cad_test::plane_surface, &wall);
  if (GetParam().shared_vertex)
    add_edge(f2, 2, 2, 3, {{-1, 0}, {1, 0}}, 1);
  else
    add_edge(f2, 2, 3, 4, {{-1, 0}, {1, 0}}, 1);
  load_model();
  d->flags |= kDcmCorrectIntersections;
  d->verbose = 20;
  const int vertices = d->vertex_count;
  ASSERT_EQ(dcm_resolve_intersections(d), 0);
  EXPECT_NE(d->grid, nullptr);
  EXPECT_EQ(d->vertex_count, vertices);
  int iterations = 0;
  for (const auto &m : recorder.messages) {
    EXPECT_EQ(m.description, "iter : " + std::to_string(iterations + 1) + "\n");
    ++iterations;
  }
  EXPECT_EQ(iterations, GetParam().iterations);
}

INSTANTIATE_TEST_SUITE_P(Dcm, SurfaceCrossings,
                         ::testing::Values(CrossingCase{"Apart", false, 15}, CrossingCase{"SharedVertex", true, 1}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(ConflictTest, CurvedSurfaceCrossingsAreSplit) {
  static cad_test::Plane wall = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  quorvane_cad_face_t *f1 = plane_face(1);
  add_edge(f1, 1, 1, 2, curve(0, 2, 16, [](double x) { return 0.1 * std::sin(M_PI * x / 2); }), 1);
  quorvane_cad_face_t *f2 = quorvane_cad_face_new(cad, 2, cad_test::plane_surface, &wall);
  add_edge(f2, 2, 3, 4, curve(-1, 1, 16, [](double x) { return 0.05 * (1 - x * x); }), 1);
  load_model();
  d->flags |= kDcmCorrectIntersections;
  ASSERT_EQ(dcm_resolve_intersections(d), 0);
  EXPECT_GT(use(0).point_count, 2);
  EXPECT_GT(use(0, 1).point_count, 2);
  // The chords no longer cross in space.
  for (const dcm_segment *p = use(0).first_segment; p; p = p->next)
    for (const dcm_segment *q = use(0, 1).first_segment; q; q = q->next) EXPECT_FALSE(dcm_segments_intersect_3d(d, p, q));
}

// The legacy module refines crossings in space only from its final pass
// on (the lowest flag bit), the switch set or not.
TEST_F(ConflictTest, LegacyCrossingsInSpaceWaitForTheFinalPass) {
  static cad_test::Plane wall = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  for (bool final_pass : {false, true}) {
    SCOPED_TRACE(final_pass);
    TearDown();
    SetUp();
    quorvane_cad_face_t *f1 = plane_face(1);
    add_edge(f1, 1, 1, 2, curve(0, 2, 16, [](double x) { return 0.1 * std::sin(M_PI * x / 2); }), 1);
    quorvane_cad_face_t *f2 = quorvane_cad_face_new(cad, 2, cad_test::plane_surface, &wall);
    add_edge(f2, 2, 3, 4, curve(-1, 1, 16, [](double x) { return 0.05 * (1 - x * x); }), 1);
    load_model();
    d->legacy = 1;
    d->flags |= kDcmCorrectIntersections;
    if (final_pass) d->flags |= kDcmConfigured;
    ASSERT_EQ(dcm_resolve_intersections(d), 0);
    EXPECT_EQ(use(0).point_count > 2, final_pass);
  }
}

// ---- Thin strips ----

struct StripCase {
  const char *name;
  double offset;  // of the second side's points along the strip
  bool increased;
  int splits;
  int legacy = 0;  // the legacy edge mesher's factors and treatment
  int pass = 1;    // a later pass without rebuilt faces
};

class ThinStrip : public ConflictTest, public ::testing::WithParamInterface<StripCase> {};

// Two straight sides 0.01 apart with points 1 apart, the second side's
// points shifted along the strip.
TEST_P(ThinStrip, FacingPointsSplit) {
  const StripCase &c = GetParam();
  quorvane_cad_face_t *f1 = plane_face(1);
  add_edge(f1, 1, 1, 2, {{0, 0}, {10, 0}}, 1);
  add_edge(f1, 2, 3, 4, {{10 + c.offset, 0.01}, {c.offset, 0.01}}, 1);
  load_model();
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 9; ++k) cut(seg(i, k), 1);
  d->pass = c.pass;
  d->increase_thin_strips_optimization = c.increased;
  d->legacy = c.legacy;
  ASSERT_EQ(dcm_split_thin_strips(d), 0);
  EXPECT_EQ(face().thin_strip_split_point_count, c.splits);
  // Every point of one side faces a point of the other inside the strip.
  if (c.splits > 0)
    for (int i = 0; i < 2; ++i)
      for (const dcm_segment *s = use(i).first_segment; s; s = s->next) {
        const double x = d->points[s->end].x;
        const double y = d->points[s->end].y;
        if (x < c.offset || x > 10) continue;
        bool facing = false;
        for (const dcm_segment *t = use(1 - i).first_segment; t; t = t->next)
          for (int p : {t->start, t->end})
            facing |= std::fabs(d->points[p].x - x) < 1e-9 && std::fabs(d->points[p].y - y) > 0;
        EXPECT_TRUE(facing) << x;
      }
}

INSTANTIATE_TEST_SUITE_P(Dcm, ThinStrip,
                         ::testing::Values(StripCase{"Halfway", 0.5, false, 20}, StripCase{"Quarter", 0.25, false, 20},
                                           StripCase{"TooNearTheEnds", 0.1, false, 0},
                                           StripCase{"InsideTheLegacyMargin", 0.15, false, 0},
                                           StripCase{"LegacyMarginOfTenWidths", 0.15, false, 20, 1},
                                           StripCase{"IncreasedHalfway", 0.5, true, 20},
                                           StripCase{"IncreasedNearOneWidth", 0.011, true, 0},
                                           StripCase{"IncreasedBeyond", 0.013, true, 20},
                                           StripCase{"IncreasedAtFiveWidths", 0.05, true, 20},
                                           StripCase{"LegacyOnlyTheDefaultTreatment", 0.05, true, 0, 1},
                                           StripCase{"LaterPassSkipsFacesNotRebuilt", 0.5, false, 0, 0, 2},
                                           StripCase{"LegacyLaterPassTreatsEveryFace", 0.5, false, 20, 1, 2}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

struct FacingCase {
  const char *name;
  int facing_edge;  // id of the facing side's edge
  bool locked, prescribed;
  int splits;
};

class ThinStripFacing : public ConflictTest, public ::testing::WithParamInterface<FacingCase> {};

TEST_P(ThinStripFacing, OnlyOtherFreeEdgesAreSplit) {
  const FacingCase &c = GetParam();
  quorvane_cad_face_t *f1 = plane_face(1);
  add_edge(f1, 1, 1, 2, {{0, 0}, {1, 0}, {2, 0}}, 1);
  add_edge(f1, c.facing_edge, 3, 4, {{2, 0.01}, {0, 0.01}}, 1);
  load_model();
  cut(seg(0, 0), 1);
  use(1).required_point_number = c.locked ? 2 : 0;
  if (c.prescribed) use(1).flags |= kDcmUsePrescribed;
  const int facing_points = use(1).point_count;
  ASSERT_EQ(dcm_split_thin_strips_in_face(&face()), 0);
  EXPECT_EQ(face().thin_strip_split_point_count, c.splits);
  EXPECT_EQ(use(1).point_count, facing_points + c.splits);
}

INSTANTIATE_TEST_SUITE_P(Dcm, ThinStripFacing,
                         ::testing::Values(FacingCase{"OtherEdge", 2, false, false, 1},
                                           FacingCase{"SameEdge", 1, false, false, 0},
                                           FacingCase{"Locked", 2, true, false, 0},
                                           FacingCase{"Prescribed", 2, false, true, 0}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// A point made by a split does not cast back onto the edge that made it:
// the pair (edge, point) is ordered.
TEST_F(ConflictTest, SplitPointsDoNotCastBack) {
  quorvane_cad_face_t *f1 = plane_face(1);
  add_edge(f1, 5, 1, 2, {{0, 0}, {2, 0}}, 1);
  add_edge(f1, 7, 3, 4, {{2, 0.01}, {1, 0.01}, {0, 0.01}}, 1);
  load_model();
  cut(seg(1, 0), 1);  // the point facing the middle of the first edge
  ASSERT_EQ(dcm_build_face_uv_grid(&face()), 0);
  const double t = 1e-9 * face().uv_diagonal;
  struct Set {
    qv::ordered_pair_key_set *set = qv::key_set_new<qv::ordered_pair_key>(5, 5);
    ~Set() { qv::key_set_free(set); }
  };
  const int origin = seg(1, 0)->end;
  Set reversed;
  qv::key_set_insert(reversed.set, qv::int_pair{origin, 5});
  Set made;
  qv::key_set_insert(made.set, qv::int_pair{5, origin});
  ASSERT_EQ(dcm_split_thin_strip_at_vertex_increased(&face(), seg(1, 0), 1, made.set, t), 0);
  EXPECT_EQ(use(0).point_count, 2);
  ASSERT_EQ(dcm_split_thin_strip_at_vertex_increased(&face(), seg(1, 0), 1, reversed.set, t), 0);
  EXPECT_EQ(use(0).point_count, 3);
  EXPECT_NEAR(d->points[seg(0, 0)->end].x, 1, 1e-12);
  // The new point is entered as made by the casting edge.
  EXPECT_NE(qv::key_set_find(reversed.set, qv::int_pair{7, seg(0, 0)->end}), 0);

  dcm_uv_grid_free(face().uv_grid);
  face().uv_grid = nullptr;
  EXPECT_EQ(dcm_split_thin_strip_at_vertex(&face(), seg(0, 0), 0, 1, t), -1);
  EXPECT_EQ(dcm_split_thin_strip_at_vertex_increased(&face(), seg(0, 0), 0, made.set, t), -1);
}

TEST_F(ConflictTest, LineMeetsTheSupportPolyline) {
  quorvane_cad_face_t *f1 = plane_face(1);
  add_edge(f1, 1, 1, 2, {{0, 0}, {1, 1}, {2, 0}, {3, 1}}, 1);
  load_model();
  dcm_line_hit hit{};
  const double a[2] = {1.5, -1}, b[2] = {1.5, 2};
  ASSERT_TRUE(dcm_intersect_line_with_segment(seg(0, 0), a, b, 1e-12, &hit));
  EXPECT_NEAR(hit.uv[0], 1.5, 1e-12);
  EXPECT_NEAR(hit.uv[1], 0.5, 1e-12);
  EXPECT_NEAR(hit.abscissa, 1.5 * std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(hit.uv_abscissa, 1.5 * std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(hit.xyz[0], 1.5, 1e-12);
  const double c[2] = {5, -1}, e[2] = {5, 2};
  EXPECT_FALSE(dcm_intersect_line_with_segment(seg(0, 0), c, e, 1e-12, &hit));
  const double p[2] = {-1, -1}, q[2] = {0.5, 0.5};  // along the first piece
  EXPECT_FALSE(dcm_intersect_line_with_segment(seg(0, 0), p, q, 1e-12, &hit));
}

// ---- End to end ----

// A crescent between two arcs from (0,0) to (2,0), the outer one cut
// coarsely: its chords cut through the finely cut inner arc. A second face
// beyond the outer arc shares it.
void build_lens(quorvane_cad_t *cad) {
  quorvane_cad_face_t *lens = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  add_edge(lens, 1, 1, 2, curve(0, 2, 32, [](double x) { return 0.09 * x * (2 - x); }), 1);
  add_edge(lens, 2, 2, 1, curve(2, 0, 32, [](double x) { return 0.1 * x * (2 - x); }), 1);
  quorvane_cad_face_t *cap = quorvane_cad_face_new(cad, 2, cad_test::plane_surface, ground_plane());
  add_edge(cap, 2, 1, 2, curve(0, 2, 32, [](double x) { return 0.1 * x * (2 - x); }), -1);
  add_edge(cap, 3, 2, 1, curve(2, 0, 8, [](double x) { return 0.5 * x * (2 - x); }), 1);
}

// A thin annulus: circles of radius 1 and 0.97, the inner one turned by
// 45 degrees so that both coarse polygons cross.
void build_annulus(quorvane_cad_t *cad) {
  quorvane_cad_face_t *ring = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  add_edge(ring, 1, 1, 1, circle(0, 0, 1, 0, 96), 1);
  add_edge(ring, 2, 2, 2, circle(0, 0, 0.97, M_PI / 4, 96, true), 1);
}

// A crescent on a sphere under an arc of a great circle, which bulges in
// (u,v): the other side follows it 0.005 lower in latitude at its middle,
// so the great circle's coarse chords cut through it.
void build_sphere_crescent(quorvane_cad_t *cad) {
  static cad_test::Sphere sphere = {1};
  quorvane_cad_face_t *f = quorvane_cad_face_new(cad, 1, cad_test::sphere_surface, &sphere);
  const double lat = 0.6, lon = 0.5;
  const double a[3] = {std::cos(lat) * std::cos(-lon), std::cos(lat) * std::sin(-lon), std::sin(lat)};
  const double b[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
  const double omega = std::acos(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  UV great, below;
  for (int k = 0; k <= 40; ++k) {
    const double s = static_cast<double>(k) / 40;
    const double wa = std::sin((1 - s) * omega) / std::sin(omega), wb = std::sin(s * omega) / std::sin(omega);
    const double p[3] = {wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2]};
    great.push_back({std::atan2(p[1], p[0]), std::asin(p[2])});
  }
  for (int k = 40; k >= 0; --k) below.push_back({great[k][0], great[k][1] - 0.005 * std::sin(M_PI * k / 40)});
  add_edge(f, 1, 1, 2, great, 1);
  add_edge(f, 2, 2, 1, below, 1);
}

struct EndToEndCase {
  const char *name;
  void (*build)(quorvane_cad_t *);
  std::vector<double> lengths;  // normalised length per edge id
  bool doubled_counts_cross = true;  // the "q1.1" counts (twice as many) still cross
};

class EndToEnd : public ConflictTest, public ::testing::WithParamInterface<EndToEndCase> {
 public:
  // Every use to be discretised at its edge's normalised length.
  void ask_lengths() {
    d->pass = 1;
    d->optimize_thin_strips = 1;
    for (int f = 0; f < d->face_count; ++f)
      for (int i = 0; i < face(f).use_count; ++i) {
        dcm_edge_use &u = use(i, f);
        u.flags |= kDcmUseModified;
        dcm_test::set_backmap(u.support_count, u.cumulative_length, GetParam().lengths[u.edge_id - 1],
                              &u.backmap_count, &u.backmap_abscissa, &u.backmap_length);
      }
  }
};

TEST_P(EndToEnd, NoChordsCrossAfterGeneration) {
  GetParam().build(cad);
  load_model();
  ask_lengths();
  // The counts alone leave crossing boundaries.
  ASSERT_EQ(dcm_count_segments(d), 0);
  int before = 0;
  for (int f = 0; f < d->face_count; ++f) before += bad_chord_pairs(d, face(f));
  EXPECT_GT(before, 0);
  dcm_delete(d);
  d = nullptr;
  load_model();
  ask_lengths();
  ASSERT_EQ(dcm_generate(d), 0);
  for (int f = 0; f < d->face_count; ++f) {
    EXPECT_EQ(bad_chord_pairs(d, face(f)), 0) << "face " << f + 1;
    EXPECT_FALSE(face(f).flags & kDcmFaceRemainingIntersection);
  }
  expect_twins_agree(d);
}

// The legacy module runs no intersection repair for "q1.1": the crossings
// the counts leave stay, no point is merged or split and no face is
// reported; any other element has them repaired.
TEST_P(EndToEnd, LegacyQuadranglesRunNoRepair) {
  for (const char *element : {"q1.1", "p1"}) {
    SCOPED_TRACE(element);
    const bool quads = std::string(element) == "q1.1";
    std::vector<int> counted;
    int crossings = 0;
    for (bool generate : {false, true}) {
      TearDown();
      SetUp();
      GetParam().build(cad);
      load_model();
      ask_lengths();
      d->legacy = 1;
      d->optimize_thin_strips = 0;
      d->element_type = element;
      d->flags |= kDcmConfigured;
      ASSERT_EQ(generate ? dcm_generate(d) : dcm_count_segments(d), 0);
      int bad = 0;
      std::vector<int> points;
      for (int f = 0; f < d->face_count; ++f) {
        bad += bad_chord_pairs(d, face(f));
        for (int i = 0; i < face(f).use_count; ++i) points.push_back(use(i, f).point_count);
        if (!generate) continue;
        EXPECT_FALSE(face(f).flags & kDcmFaceRemainingIntersection);
        if (quads) {
          EXPECT_EQ(face(f).decim_point_count, 0);
          EXPECT_EQ(face(f).split_point_count, 0);
        }
      }
      if (!generate) {
        counted = points, crossings = bad;
        EXPECT_EQ(crossings > 0, !quads || GetParam().doubled_counts_cross);
      } else if (quads) {
        EXPECT_EQ(points, counted);
        EXPECT_EQ(bad, crossings);
      } else {
        EXPECT_EQ(bad, 0);
      }
    }
  }
}

TEST_P(EndToEnd, AllocationFailures) {
  GetParam().build(cad);
  process_test::set_uv_ends(cad);
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        d = dcm_create(cad, nullptr);
        int status = d ? dcm_load_cad(d) : -5;
        if (status == 0) {
          ask_lengths();
          d->flags |= kDcmCorrectIntersections;
          status = dcm_generate(d);
        }
        EXPECT_TRUE(status == 0 || (status == -5 && qv_test::allocation_failed())) << status;
      },
      [&] {
        dcm_delete(d);
        d = nullptr;
      });
  EXPECT_GT(runs, 10);
}

// A cylinder band 0.001 high cut by its seam, its bottom circle in 32
// segments and its top in 25: a thin face whose top points face the middle
// of bottom segments and the other way round.
TEST_F(ConflictTest, ThinCylinderBandGetsFacingPoints) {
  static cad_test::Cylinder cylinder = {1};
  const double tau = 2 * M_PI, h = 0.001;
  quorvane_cad_face_t *band = quorvane_cad_face_new(cad, 1, cad_test::cylinder_surface, &cylinder);
  UV bottom, top;
  for (int k = 0; k <= 256; ++k) {
    bottom.push_back({tau * k / 256, 0});
    top.push_back({tau * (256 - k) / 256, h});
  }
  // Four corners in (u,v): the seam's two sides are different places.
  quorvane_cad_edge_set_uv_extremities(add_edge(band, 1, 1, 1, bottom, 1), 1, 2);
  quorvane_cad_edge_set_uv_extremities(add_edge(band, 2, 1, 2, {{tau, 0}, {tau, h}}, 1), 2, 3);
  quorvane_cad_edge_set_uv_extremities(add_edge(band, 3, 2, 2, top, 1), 3, 4);
  quorvane_cad_edge_set_uv_extremities(add_edge(band, 2, 2, 1, {{0, h}, {0, 0}}, -1), 4, 1);
  load_model(true);
  const double lengths[3] = {32, 1, 25};
  for (int i = 0; i < 4; ++i) {
    dcm_edge_use &u = use(i);
    u.flags |= kDcmUseModified;
    dcm_test::set_backmap(u.support_count, u.cumulative_length, lengths[u.edge_id - 1], &u.backmap_count,
                          &u.backmap_abscissa, &u.backmap_length);
  }
  d->optimize_thin_strips = 1;
  ASSERT_EQ(dcm_generate(d), 0);
  EXPECT_GT(face().thin_strip_split_point_count, 0);
  EXPECT_EQ(bad_chord_pairs(d, face()), 0);
  expect_twins_agree(d);
  // No point of one circle faces the other more than 20 widths (0.02)
  // from a point there: the splits put points at the same angles.
  auto angles = [&](int i) {
    std::vector<double> a;
    for (const dcm_segment *s = use(i).first_segment; s; s = s->next)
      a.push_back(std::fmod(d->points[s->start].u + tau, tau));
    return a;
  };
  const std::vector<double> low = angles(0), high = angles(2);
  for (const auto &[mine, other] : {std::pair{low, high}, std::pair{high, low}})
    for (double a : mine) {
      double nearest = tau;
      for (double b : other) nearest = std::min(nearest, std::min(std::fabs(a - b), tau - std::fabs(a - b)));
      EXPECT_LT(nearest, 20 * h + 1e-9) << a;
    }
}

INSTANTIATE_TEST_SUITE_P(Dcm, EndToEnd,
                         ::testing::Values(EndToEndCase{"Lens", build_lens, {8, 2, 3}},
                                           EndToEndCase{"Annulus", build_annulus, {4, 4}, false},
                                           EndToEndCase{"SphereCrescent", build_sphere_crescent, {2, 16}}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
