// The surface mesher's edge mesher loading Open CASCADE solids: twin groups,
// their orientation from the geometry, segment and vertex numbers, seams
// and closed edges, and a discrete CAD on real geometry.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/demo_options.h"
#include "plexura/kernel/edges/dcm.h"
#include "common/support/qv_memory.h"

namespace {

constexpr int kSupports = 9;

double distance(const double *a, const double *b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// What a pre-processor gives the current pipeline and the import does not:
// support vertices sampled along each edge's curve on its face, and uv end
// ids shared by the ends that meet in the face's (u,v) space. The
// co-orientations stay unknown. The edges of face `reversed` are sampled
// backwards, so that their twins run the other way.
void prepare(quorvane_cad_t *cad, int reversed = 0) {
  int faces = 0, next_id = 1;
  ASSERT_EQ(quorvane_cad_get_face_count(cad, &faces), 0);
  for (int i = 1; i <= faces; ++i) {
    quorvane_cad_face_t *face = nullptr;
    quorvane_cad_get_face(cad, i, &face);
    int edges = 0;
    quorvane_cad_face_get_edge_count(face, &edges);
    std::vector<std::array<double, 2>> ends;
    std::vector<int> end_ids;
    auto end_id = [&](const double *uv) {
      for (std::size_t k = 0; k < ends.size(); ++k)
        if (std::hypot(ends[k][0] - uv[0], ends[k][1] - uv[1]) < 1e-9) return end_ids[k];
      ends.push_back({uv[0], uv[1]});
      end_ids.push_back(next_id);
      return next_id++;
    };
    for (int j = 1; j <= edges; ++j) {
      quorvane_cad_edge_t *edge = nullptr;
      quorvane_cad_face_get_edge(face, j, &edge);
      double t0 = 0, t1 = 0;
      ASSERT_EQ(quorvane_cad_edge_get_range(edge, &t0, &t1), 0);
      ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(edge, kSupports), 0);
      double first[2] = {}, last[2] = {};
      for (int k = 0; k < kSupports; ++k) {
        const int step = i == reversed ? kSupports - 1 - k : k;
        const double t = t0 + (t1 - t0) * step / (kSupports - 1);
        double uv[2], xyz[3];
        ASSERT_EQ(quorvane_cad_edge_curve(edge, t, uv, nullptr, nullptr), 0);
        ASSERT_EQ(quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(quorvane_cad_edge_set_support_vertex(edge, k + 1, t, uv, xyz), 0);
        if (k == 0) first[0] = uv[0], first[1] = uv[1];
        last[0] = uv[0], last[1] = uv[1];
      }
      const int a = end_id(first), b = end_id(last);
      quorvane_cad_edge_set_uv_extremities(edge, a, b);
    }
  }
}

struct Solid {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = nullptr;
  quorvane_dcad_t *dcad = nullptr;
  dcm *d = nullptr;

  explicit Solid(const TopoDS_Shape &shape, int reversed = 0) {
    g_demo_options.import_3d_curve = 0;
    g_demo_options.import_wire = 0;
    quorvane_context_set_banner(context, 0);
    EXPECT_EQ(demo_build_cad_model(shape, context, &cad), 0);
    if (cad) prepare(cad, reversed);
  }
  ~Solid() {
    dcm_delete(d);
    if (dcad) quorvane_dcad_delete(dcad);
    quorvane_cad_delete(cad);
    quorvane_context_delete(context);
  }
  int load(bool through_dcad = false) {
    d = through_dcad ? dcm_create(nullptr, dcad) : dcm_create(cad, dcad);
    return dcm_load_cad(d);
  }
  const double *xyz(int point) const { return &d->points[point].x; }
  int uses() const {
    int n = 0;
    for (int f = 0; f < d->face_count; ++f) n += d->faces[f].use_count;
    return n;
  }
};

// Checks every twin group of a loaded closed solid against the geometry and
// returns the number of groups.
int check_twin_groups(const Solid &s) {
  const dcm &d = *s.d;
  std::set<dcm_segment **> groups;
  std::set<int> numbers;
  for (int f = 0; f < d.face_count; ++f) {
    const dcm_face &face = d.faces[f];
    EXPECT_NE(face.flags & kDcmFaceBoxesValid, 0);
    for (int i = 0; i < face.use_count; ++i) {
      const dcm_edge_use &u = face.uses[i];
      const dcm_segment *seg = u.first_segment;
      EXPECT_EQ(u.coorientation, 0);
      EXPECT_DOUBLE_EQ(seg->length, u.cumulative_length[u.support_count - 1]);
      if (!groups.insert(seg->twins).second) continue;
      EXPECT_GE(seg->twin_count, 2) << "edge " << u.edge_id;  // every edge of a solid bounds two faces
      numbers.insert(seg->segment_number);
      const dcm_segment *ref = seg->twins[0];
      EXPECT_EQ(ref->orientation, 1);
      const dcm_edge_use &r = *ref->use;
      const bool closed = r.vertex_ids[0] == r.vertex_ids[1];
      for (int m = 1; m < seg->twin_count; ++m) {
        const dcm_segment *twin = seg->twins[m];
        const dcm_edge_use &t = *twin->use;
        SCOPED_TRACE(testing::Message() << "edge " << t.edge_id << (closed ? " closed" : ""));
        EXPECT_EQ(twin->segment_number, ref->segment_number);
        EXPECT_NE(twin->orientation, 0);
        const bool same = twin->orientation == ref->orientation;
        if (closed) {
          // Oriented from the supports next to the ends.
          const double *expected = r.support_xyz + 3 * (same ? 1 : r.support_count - 2);
          EXPECT_LT(distance(t.support_xyz + 3, expected), 1e-6);
        } else {
          EXPECT_LT(distance(s.xyz(twin->start), s.xyz(same ? ref->start : ref->end)), 1e-6);
          EXPECT_LT(distance(s.xyz(twin->end), s.xyz(same ? ref->end : ref->start)), 1e-6);
          EXPECT_EQ(d.points[twin->start].vertex_number,
                    d.points[same ? ref->start : ref->end].vertex_number);
        }
      }
    }
  }
  EXPECT_EQ(numbers.size(), groups.size());
  EXPECT_EQ(d.segment_number_count, static_cast<int>(groups.size()));
  return static_cast<int>(groups.size());
}

TEST(PlexuraEdgeMesherOcc, Box) {
  Solid s(demo_sample_box());
  ASSERT_EQ(s.load(), 0);
  EXPECT_EQ(s.d->face_count, 6);
  EXPECT_EQ(s.uses(), 24);
  EXPECT_EQ(check_twin_groups(s), 12);
  EXPECT_EQ(s.d->vertex_count, 8);
  EXPECT_NEAR(s.d->diagonal, std::sqrt(100.0 + 400 + 900), 1e-9);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(s.d->faces[f].local_point_count, 4);
}

TEST(PlexuraEdgeMesherOcc, CylinderSeamAndClosedCircles) {
  Solid s(demo_sample_cylinder());
  ASSERT_EQ(s.load(), 0);
  ASSERT_EQ(s.d->face_count, 3);
  EXPECT_EQ(s.uses(), 6);
  EXPECT_EQ(check_twin_groups(s), 3);
  EXPECT_EQ(s.d->vertex_count, 2);
  // The circle of 8 chords of radius 5.
  const double chords = 8 * 2 * 5 * std::sin(M_PI / 8);
  int circles = 0;
  for (int f = 0; f < 3; ++f) {
    const dcm_face &face = s.d->faces[f];
    for (int i = 0; i < face.use_count; ++i) {
      const dcm_edge_use &u = face.uses[i];
      if (u.vertex_ids[0] != u.vertex_ids[1]) continue;
      const dcm_segment *seg = u.first_segment;
      if (std::fabs(seg->length - chords) > 1e-9) continue;  // the seam is closed in 3D too
      ++circles;
      // A disc sees the circle's two ends at one (u,v) point: the start
      // (met second, from the end) is the seam copy.
      if (face.use_count == 1) {
        EXPECT_EQ(face.local_point_count, 1);
        EXPECT_NE(s.d->points[seg->start].flags & kDcmPointSeamCopy, 0);
        EXPECT_EQ(s.d->points[seg->end].flags & kDcmPointSeamCopy, 0);
      }
    }
  }
  EXPECT_EQ(circles, 4);
}

TEST(PlexuraEdgeMesherOcc, TorusOfTwoSeams) {
  Solid s(demo_sample_torus());
  ASSERT_EQ(s.load(), 0);
  ASSERT_EQ(s.d->face_count, 1);
  EXPECT_EQ(s.uses(), 4);
  EXPECT_EQ(check_twin_groups(s), 2);
  EXPECT_EQ(s.d->vertex_count, 1);
  EXPECT_EQ(s.d->faces[0].local_point_count, 4);  // the corners of the (u,v) rectangle
}

TEST(PlexuraEdgeMesherOcc, HoledBox) {
  Solid s(demo_sample_holed_box());
  ASSERT_EQ(s.load(), 0);
  EXPECT_GE(s.d->face_count, 7);
  const int groups = check_twin_groups(s);
  EXPECT_EQ(2 * groups, s.uses());
  EXPECT_NEAR(s.d->diagonal, std::sqrt(400.0 + 400 + 100), 1e-9);
}

TEST(PlexuraEdgeMesherOcc, DiscreteCadOfTheBox) {
  Solid s(demo_sample_box());
  s.dcad = quorvane_dcad_new(s.cad);
  ASSERT_NE(s.dcad, nullptr);
  // The last face's first edge is given a discretisation: its use leads its
  // twin array although the other face comes first.
  quorvane_cad_face_t *face = nullptr;
  quorvane_cad_get_face(s.cad, 6, &face);
  quorvane_cad_edge_t *edge = nullptr;
  quorvane_cad_face_get_edge(face, 1, &edge);
  quorvane_dcad_edge_discretization_t *disc = nullptr;
  ASSERT_EQ(quorvane_dcad_get_edge_discretization(s.dcad, edge, &disc), 0);
  ASSERT_EQ(s.load(true), 0);
  EXPECT_EQ(s.d->cad, s.cad);  // taken from the discrete CAD
  const dcm_edge_use &last = s.d->faces[5].uses[0];
  EXPECT_NE(last.flags & kDcmUsePrescribed, 0);
  EXPECT_EQ(last.first_segment->twins[0], last.first_segment);
  EXPECT_EQ(last.first_segment->orientation, 1);
  int prescribed = 0;
  for (int f = 0; f < 6; ++f)
    for (int i = 0; i < 4; ++i) prescribed += (s.d->faces[f].uses[i].flags & kDcmUsePrescribed) != 0;
  EXPECT_EQ(prescribed, 1);
  check_twin_groups(s);
}

// The driver's copy of the orientations into the direction classes.
void classify(dcm &d) {
  for (int f = 0; f < d.face_count; ++f)
    for (int i = 0; i < d.faces[f].use_count; ++i)
      for (dcm_segment *seg = d.faces[f].uses[i].first_segment; seg; seg = seg->next)
        seg->direction_class = seg->orientation;
}

// A use of the box whose twin runs the other way.
dcm_edge_use *opposite_pair(dcm &d) {
  for (int f = 0; f < d.face_count; ++f)
    for (int i = 0; i < d.faces[f].use_count; ++i) {
      dcm_segment *seg = d.faces[f].uses[i].first_segment;
      if (seg->twin_count == 2 && seg->twins[0]->orientation != seg->twins[1]->orientation)
        return &d.faces[f].uses[i];
    }
  return nullptr;
}

// Points along a use, in support order, checked for chaining and lengths.
std::vector<int> use_points(const dcm &d, const dcm_edge_use &u) {
  std::vector<int> points{u.first_segment->start};
  double length = 0;
  for (const dcm_segment *seg = u.first_segment; seg; seg = seg->next) {
    EXPECT_EQ(seg->start, points.back());
    if (seg->prev) {
      EXPECT_EQ(seg->prev->next, seg);
    }
    EXPECT_NEAR(seg->length, d.points[seg->end].abscissa - d.points[seg->start].abscissa, 1e-9);
    EXPECT_LE(seg->first_support, seg->last_support);
    length += seg->length;
    points.push_back(seg->end);
  }
  EXPECT_NEAR(length, u.cumulative_length[u.support_count - 1], 1e-9);
  EXPECT_EQ(static_cast<int>(points.size()), u.point_count);
  return points;
}

TEST(PlexuraEdgeMesherOcc, SplitAndMergeOppositeTwins) {
  Solid s(demo_sample_box(), 2);
  ASSERT_EQ(s.load(), 0);
  dcm &d = *s.d;
  classify(d);
  dcm_edge_use *u = opposite_pair(d);
  ASSERT_NE(u, nullptr);
  dcm_segment *a = u->first_segment;
  dcm_segment *b = a->twins[0] == a ? a->twins[1] : a->twins[0];
  dcm_edge_use *w = b->use;
  const double total = a->length;
  const int vertices = d.vertex_count, numbers = d.segment_number_count, number = a->segment_number;
  const double at[3] = {d.points[a->start].x, d.points[a->start].y, d.points[a->start].z};

  dcm_segment *n = nullptr;
  ASSERT_EQ(dcm_segment_split(a, 0.3 * total, &n), 0);
  ASSERT_EQ(n, a->next);
  EXPECT_EQ(d.vertex_count, vertices + 1);
  EXPECT_EQ(d.segment_number_count, numbers + 1);
  const dcm_point &p = d.points[a->end];
  // The twin runs the other way: its new point is its first interior one.
  const dcm_point &pt = d.points[w->first_segment->end];
  EXPECT_LT(distance(&p.x, &pt.x), 1e-12);
  EXPECT_EQ(p.vertex_number, vertices + 1);
  EXPECT_EQ(pt.vertex_number, vertices + 1);
  EXPECT_NEAR(distance(&p.x, at), 0.3 * total, 1e-9);  // a straight edge
  EXPECT_NEAR(a->length, 0.3 * total, 1e-9);
  // The old array holds the two pieces over S's first part, the new one the rest.
  ASSERT_EQ(a->twins[0], a);
  dcm_segment *other = a->twins[1];
  EXPECT_EQ(other->use, w);
  EXPECT_NEAR(other->length, 0.3 * total, 1e-9);
  EXPECT_EQ(other->segment_number, number);
  EXPECT_EQ(n->twins[1]->use, w);
  EXPECT_EQ(n->twins[1]->twins, n->twins);
  EXPECT_EQ(n->segment_number, numbers + 1);
  EXPECT_EQ(n->twins[1]->segment_number, numbers + 1);
  EXPECT_EQ(d.segment_table[numbers], n->twins[1]);
  EXPECT_EQ(use_points(d, *u).size(), 3u);
  EXPECT_EQ(use_points(d, *w).size(), 3u);
  EXPECT_NE(u->flags & kDcmUseModified, 0);

  // The ends of a use stay.
  int counter = 0;
  EXPECT_EQ(dcm_use_remove_point(u, u->first_segment->start, &counter), 0);
  EXPECT_EQ(dcm_use_remove_point(u, n->end, &counter), 0);
  EXPECT_EQ(counter, 0);
  // Removing the point merges forward on one twin and backward on the
  // other, whose first segment is swallowed.
  dcm_segment *first_of_w = w->first_segment;
  ASSERT_EQ(dcm_use_remove_point(u, a->end, &counter), 0);
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_NEAR(a->length, total, 1e-9);
  EXPECT_NE(w->first_segment, first_of_w);
  EXPECT_NE(first_of_w->flags & kDcmSegmentRemoved, 0);
  EXPECT_EQ(w->first_segment->prev, nullptr);
  EXPECT_EQ(use_points(d, *u).size(), 2u);
  EXPECT_EQ(use_points(d, *w).size(), 2u);
  EXPECT_NE(p.flags & kDcmPointRemoved, 0);
}

TEST(PlexuraEdgeMesherOcc, SplitsOnACircle) {
  Solid s(demo_sample_cylinder());
  ASSERT_EQ(s.load(), 0);
  dcm &d = *s.d;
  classify(d);
  dcm_edge_use *u = nullptr;
  for (int f = 0; f < d.face_count && !u; ++f)
    for (int i = 0; i < d.faces[f].use_count; ++i)
      if (d.faces[f].use_count == 1) u = &d.faces[f].uses[i];  // a disc's circle
  ASSERT_NE(u, nullptr);
  const double total = u->first_segment->length;
  // Ten splits from the start, each a tenth further: equal steps.
  dcm_segment *seg = u->first_segment;
  for (int i = 0; i < 9; ++i) {
    dcm_segment *n = nullptr;
    ASSERT_EQ(dcm_segment_split(seg, total / 10, &n), 0);
    ASSERT_NE(n, nullptr);
    seg = n;
  }
  const std::vector<int> points = use_points(d, *u);
  ASSERT_EQ(points.size(), 11u);
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    EXPECT_NEAR(d.points[points[i + 1]].abscissa - d.points[points[i]].abscissa, total / 10, 1e-9);
  // Every new point lies on a support chord of the circle of radius 5, and
  // its twin on the lateral face has the same xyz and vertex number.
  std::map<int, const dcm_point *> by_number;
  for (int f = 0; f < d.face_count; ++f)
    for (int i = 0; i < d.faces[f].use_count; ++i)
      if (&d.faces[f].uses[i] != u)
        for (int p : use_points(d, d.faces[f].uses[i])) by_number[d.points[p].vertex_number] = &d.points[p];
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const dcm_point &p = d.points[points[i]];
    EXPECT_LE(std::hypot(p.x, p.y), 5 + 1e-9);
    EXPECT_GE(std::hypot(p.x, p.y), 5 * std::cos(M_PI / 8) - 1e-9);
    ASSERT_TRUE(by_number.count(p.vertex_number));
    EXPECT_LT(distance(&p.x, &by_number[p.vertex_number]->x), 1e-9);
  }
  // Beyond the end: clamped onto the last support; zero length: unchanged.
  dcm_segment *n = nullptr;
  const int before = d.point_count;
  ASSERT_EQ(dcm_segment_split(seg, 1e9, &n), 0);
  EXPECT_NEAR(d.points[seg->end].abscissa, total, 1e-9);
  EXPECT_NEAR(n->length, 0, 1e-9);
  n->flags |= kDcmSegmentZeroLength;
  ASSERT_EQ(dcm_segment_split(n, 0.5, &n), 0);
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(d.point_count, before + 2);
}

// A back-map sampling the size h(abscissa) at every support vertex.
template <typename Size>
void set_backmap(dcm_edge_use &u, Size h) {
  quorvane_free(u.backmap_abscissa);
  quorvane_free(u.backmap_length);
  u.backmap_count = u.support_count;
  u.backmap_abscissa = qv::alloc_array<double>(u.support_count);
  u.backmap_length = qv::alloc_array<double>(u.support_count);
  for (int k = 0; k < u.support_count; ++k) {
    u.backmap_abscissa[k] = u.cumulative_length[k];
    u.backmap_length[k] = k == 0 ? 0
                                 : u.backmap_length[k - 1] + (u.cumulative_length[k] - u.cumulative_length[k - 1]) /
                                                                 h(0.5 * (u.cumulative_length[k] + u.cumulative_length[k - 1]));
  }
}

// The first use met that is (or is not) closed.
dcm_edge_use *find_use(dcm &d, bool closed) {
  for (int f = 0; f < d.face_count; ++f)
    for (int i = 0; i < d.faces[f].use_count; ++i) {
      dcm_edge_use &u = d.faces[f].uses[i];
      if ((u.vertex_ids[0] == u.vertex_ids[1]) == closed && !(u.flags & kDcmUseDegenerated)) return &u;
    }
  return nullptr;
}

// Normalised length at a 3D abscissa, read from the back-map.
double normalised(const dcm_edge_use &u, double w) {
  for (int k = 1; k < u.backmap_count; ++k)
    if (w <= u.backmap_abscissa[k] || k == u.backmap_count - 1) {
      const double f = (w - u.backmap_abscissa[k - 1]) / (u.backmap_abscissa[k] - u.backmap_abscissa[k - 1]);
      return u.backmap_length[k - 1] + f * (u.backmap_length[k] - u.backmap_length[k - 1]);
    }
  return 0;
}

TEST(PlexuraEdgeMesherOcc, DistributionCounts) {
  struct Case {
    bool cylinder, closed;
    int required, harmonised;
    const char *element;
    int segments;
  };
  const Case cases[] = {
      {false, false, 5, 0, "t1.1", 4},  // open: 3 interior points
      {true, true, 5, 0, "t1.1", 5},    // closed: 4
      {true, true, 0, 1, "t1.1", 3},    // closed takes at least 3
      {true, true, 0, 1, "q1.1", 6},
      {false, false, 0, 1, "t1.1", 1},  // one segment: nothing placed
      {false, false, 0, 4, "t1.1", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "required " << c.required << " harmonised " << c.harmonised << " "
                                    << c.element);
    Solid s(c.cylinder ? demo_sample_cylinder() : demo_sample_box());
    ASSERT_EQ(s.load(), 0);
    dcm &d = *s.d;
    classify(d);
    d.element_type = c.element;
    dcm_edge_use *u = find_use(d, c.closed);
    ASSERT_NE(u, nullptr);
    u->required_point_number = c.required;
    u->harmonised_segment_count = c.harmonised;
    const double total = u->cumulative_length[u->support_count - 1];
    set_backmap(*u, [total](double) { return total / 7; });
    ASSERT_EQ(dcm_edge_use_distribute_points(u, u->first_segment), 0);
    const std::vector<int> points = use_points(d, *u);
    ASSERT_EQ(static_cast<int>(points.size()), c.segments + 1);
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
      EXPECT_NEAR(d.points[points[i + 1]].abscissa - d.points[points[i]].abscissa, total / c.segments, 1e-9);
    // The twins received the same points.
    for (int m = 0; m < u->first_segment->twin_count; ++m)
      EXPECT_EQ(use_points(d, *u->first_segment->twins[m]->use).size(), points.size());
  }
}

TEST(PlexuraEdgeMesherOcc, DistributionFollowsTheSize) {
  Solid s(demo_sample_cylinder());
  ASSERT_EQ(s.load(), 0);
  dcm &d = *s.d;
  classify(d);
  dcm_edge_use *u = find_use(d, true);
  ASSERT_NE(u, nullptr);
  // The size grows along the circle: equal steps of normalised length.
  const double total = u->cumulative_length[u->support_count - 1];
  set_backmap(*u, [total](double w) { return 0.5 + 2 * w / total; });
  u->harmonised_segment_count = 12;
  ASSERT_EQ(dcm_edge_use_distribute_points(u, u->first_segment), 0);
  const std::vector<int> points = use_points(d, *u);
  ASSERT_EQ(points.size(), 13u);
  const double step = u->backmap_length[u->backmap_count - 1] / 12;
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    EXPECT_NEAR(normalised(*u, d.points[points[i + 1]].abscissa) - normalised(*u, d.points[points[i]].abscissa), step,
                1e-9);
  EXPECT_LT(d.points[points[1]].abscissa, d.points[points[12]].abscissa - d.points[points[11]].abscissa);

  // Nothing to step along: one sample, or no length.
  for (int samples : {1, 2}) {
    dcm_edge_use *v = find_use(d, false);
    ASSERT_NE(v, nullptr);
    set_backmap(*v, [](double) { return 1.0; });
    v->backmap_count = samples;
    if (samples == 2) v->backmap_length[1] = 0;
    v->required_point_number = 6;
    const int before = d.point_count;
    EXPECT_EQ(dcm_edge_use_distribute_points(v, v->first_segment), 0);
    EXPECT_EQ(d.point_count, before);
  }
}

TEST(PlexuraEdgeMesherOcc, ImportedDiscretizationAndEvenCounts) {
  for (int bits : {0, 2 | 4}) {
    Solid s(demo_sample_box());
    s.dcad = quorvane_dcad_new(s.cad);
    quorvane_cad_face_t *face = nullptr;
    quorvane_cad_get_face(s.cad, 1, &face);
    quorvane_cad_edge_t *edge = nullptr;
    quorvane_cad_face_get_edge(face, 1, &edge);
    quorvane_dcad_edge_discretization_t *disc = nullptr;
    ASSERT_EQ(quorvane_dcad_get_edge_discretization(s.dcad, edge, &disc), 0);
    double t0 = 0, t1 = 0;
    quorvane_cad_edge_get_range(edge, &t0, &t1);
    // Six vertices crowded towards the start.
    ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_count(disc, 6), 0);
    std::vector<double> abscissas;
    for (int i = 1; i <= 6; ++i) {
      const double r = (i - 1) / 5.0, t = t0 + (t1 - t0) * r * r;
      double uv[2], xyz[3];
      quorvane_cad_edge_curve(edge, t, uv, nullptr, nullptr);
      quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
      ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_coordinates(disc, i, t, uv, xyz), 0);
    }
    if (bits) quorvane_dcad_edge_discretization_set_property(disc, bits);
    ASSERT_EQ(s.load(true), 0);
    dcm &d = *s.d;
    classify(d);
    dcm_edge_use *u = &d.faces[0].uses[0];
    const int before = d.point_count;
    ASSERT_EQ(dcm_edge_use_import_discretization(u->first_segment), 0);
    EXPECT_EQ(d.point_count - before, bits ? 2 * 6 : 2 * 4);  // on both twins
    const std::vector<int> points = use_points(d, *u);
    const double total = u->cumulative_length[u->support_count - 1];
    // The interior points sit where the discretisation put them.
    const int first = bits ? 2 : 1;
    for (int i = 1; i <= 4; ++i) {
      const double r = i / 5.0;
      EXPECT_NEAR(d.points[points[first + i - 1]].abscissa, total * r * r, 1e-9);
    }
    if (bits) continue;
    // q1.1: every use that is not degenerated ends with an odd point count.
    ASSERT_EQ(dcm_make_segment_counts_even(&d), 0);
    for (int f = 0; f < d.face_count; ++f)
      for (int i = 0; i < d.faces[f].use_count; ++i) EXPECT_EQ(d.faces[f].uses[i].point_count % 2, 1);
    EXPECT_EQ(use_points(d, *u).size(), 7u);  // six points: one split
  }
  Solid none(demo_sample_box());
  ASSERT_EQ(none.load(), 0);
  EXPECT_EQ(dcm_edge_use_import_discretization(none.d->faces[0].uses[0].first_segment), -1);
}

TEST(PlexuraEdgeMesherOcc, ProtectingAPointInsideACircle) {
  Solid s(demo_sample_cylinder());
  ASSERT_EQ(s.load(), 0);
  dcm &d = *s.d;
  classify(d);
  int split_faces = 0;
  for (int f = 0; f < d.face_count; ++f) {
    dcm_face &face = d.faces[f];
    if (face.use_count != 1) continue;  // the discs
    dcm_edge_use &u = face.uses[0];
    u.required_point_number = 3;
    const double total = u.cumulative_length[u.support_count - 1];
    set_backmap(u, [total](double) { return total; });
    ASSERT_EQ(dcm_edge_use_distribute_points(&u, u.first_segment), 0);
    ASSERT_EQ(u.point_count, 4);
    // Between the first chord and the arc it cuts off.
    double centre[2] = {};
    for (int k = 0; k < u.support_count - 1; ++k)
      for (int c = 0; c < 2; ++c) centre[c] += u.support_uv[2 * k + c] / (u.support_count - 1);
    const dcm_segment *first = u.first_segment;
    const int mid = (first->first_support + first->last_support) / 2;
    double p[2];
    for (int c = 0; c < 2; ++c) p[c] = centre[c] + 0.95 * (u.support_uv[2 * mid + c] - centre[c]);
    ASSERT_EQ(dcm_face_protect_point(&face, p), 0);
    const int splits = u.point_count - 4;
    EXPECT_LE(splits, 6);
    split_faces += splits > 0;
    // The centre lies inside every chord: nothing to protect.
    const int count = u.point_count;
    ASSERT_EQ(dcm_face_protect_point(&face, centre), 0);
    EXPECT_EQ(u.point_count, count);
  }
  EXPECT_GE(split_faces, 1);
}

}  // namespace
