// The deprecated pipeline's periodicity tables on models built with the
// core API: point and face classes with their merges, co-orientation signs
// of the edge occurrences, the closure of edge-pair orientations, the face
// periodicity check and a missing sign.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_legacy_curves.h"
#include "plexura/kernel/deprecated/pxr_older_core_result.h"
#include "plexura/kernel/deprecated/pxr_periodicity.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "plexura/tests/process_models.h"
#include "quorvane/cad_periodicity.h"

namespace {

struct PeriodicityTables : legacy_test::LegacySession {
  cad_test::Plane left{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, right{{1, 0, 0}, {1, 0, 0}, {0, 1, 0}};

  // Two unit squares sharing edge 2 (points 2 and 3); points 1..6, the
  // left face with interior points 31 and 32.
  void two_squares() {
    using process_test::add_edge;
    quorvane_cad_face_t *a = quorvane_cad_face_new(cad, 10, cad_test::plane_surface, &left);
    add_edge(a, 1, 1, 2, {{0, 0}, {1, 0}}, 1);
    add_edge(a, 2, 2, 3, {{1, 0}, {1, 1}}, 1);
    add_edge(a, 3, 3, 4, {{1, 1}, {0, 1}}, 1);
    add_edge(a, 4, 4, 1, {{0, 1}, {0, 0}}, 1);
    const double p1[2] = {0.25, 0.5}, p2[2] = {0.75, 0.5};
    quorvane_cad_point_new(a, 31, p1);
    quorvane_cad_point_new(a, 32, p2);
    quorvane_cad_face_t *b = quorvane_cad_face_new(cad, 20, cad_test::plane_surface, &right);
    add_edge(b, 5, 2, 5, {{0, 0}, {1, 0}}, 1);
    add_edge(b, 6, 5, 6, {{1, 0}, {1, 1}}, 1);
    add_edge(b, 7, 6, 3, {{1, 1}, {0, 1}}, 1);
    add_edge(b, 2, 3, 2, {{0, 1}, {0, 0}}, -1);
    ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  }
  pxr_legacy_tables &tables() const { return *session->legacy; }
  // The internal number of CAD point id.
  int point(int id) const { return qv::key_multimap_get(tables().point_occurrences, id, 1)[1]; }
  std::vector<int> members(const qv::key_multimap *m, int key) const {
    std::vector<int> out;
    for (int i = 1; const int *v = qv::key_multimap_get(m, key, i); ++i) out.push_back(*v);
    return out;
  }
  int sign(int face, int position) const {
    const int *v = qv::key_map_find(tables().face_edge_coorientation, qv::int_pair{face, position});
    return v ? *v : 0;
  }
};

TEST_F(PeriodicityTables, NothingIsBuiltWithoutPeriodicity) {
  two_squares();
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0);
  EXPECT_EQ(tables().has_periodicity, 0);
  EXPECT_EQ(tables().point_class_of, nullptr);
  EXPECT_EQ(tables().face_edge_coorientation, nullptr);
}

// Points 1 and 6 make a class, 2 and 5 another; 3, met next with records to
// 6 and 5, opens a third class into which the first two are emptied.
TEST_F(PeriodicityTables, PointClassesMergeIntoANewOne) {
  two_squares();
  quorvane_cad_add_point_periodicity(cad, 1, 1, 6, 6);
  quorvane_cad_add_point_periodicity(cad, 1, 2, 5, 5);
  quorvane_cad_add_point_periodicity(cad, 2, 3, 6, 6);
  quorvane_cad_add_point_periodicity(cad, 2, 3, 5, 5);
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0) << text();
  const pxr_legacy_tables &t = tables();
  EXPECT_EQ(t.has_periodicity, 1);
  std::vector<int> three = members(t.point_class_members, 3), expected;
  for (int id : {1, 2, 3, 5, 6}) expected.push_back(point(id));
  std::sort(three.begin(), three.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(three, expected);
  EXPECT_TRUE(members(t.point_class_members, 1).empty());
  EXPECT_TRUE(members(t.point_class_members, 2).empty());
  for (int id : {1, 2, 3, 5, 6}) {
    int c = 0;
    EXPECT_TRUE(qv::int_map_find(t.point_class_of, point(id), &c)) << id;
    EXPECT_EQ(c, 3) << id;
  }
  int c = 0;
  EXPECT_FALSE(qv::int_map_find(t.point_class_of, point(4), &c));
}

// Faces 1-3 and 2-3 periodic: one class of the three. Without edge records
// behind them, the check names the first face and the next member.
TEST_F(PeriodicityTables, FaceClassesAndTheirCheck) {
  process_test::Box box;
  box.build(cad);
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0);
  quorvane_cad_add_face_periodicity(cad, 1, 3);
  quorvane_cad_add_face_periodicity(cad, 2, 3);
  EXPECT_EQ(pxr_build_periodicity_tables(session, cad), -1);
  const pxr_legacy_tables &t = tables();
  std::vector<int> faces = members(t.face_class_members, 1);
  std::sort(faces.begin(), faces.end());
  EXPECT_EQ(faces, (std::vector<int>{1, 2, 3}));
  for (int f : {1, 2, 3}) {
    int c = 0;
    EXPECT_TRUE(qv::int_map_find(t.face_class_of, f, &c));
    EXPECT_EQ(c, 1);
  }
  // Members come by slot (|face| mod 4): faces 1, 2, 3.
  EXPECT_TRUE(said("Error, misses some periodicity information between face 1 and 2\n")) << text();
}

// Every shared edge of the box is run opposite ways by its two faces: the
// signs are opposite, from the declared co-orientations and, with none
// declared, from the geometry (+1 on the occurrence visited first).
TEST_F(PeriodicityTables, CoorientationSigns) {
  process_test::Box box;
  box.build(cad);
  for (bool declared : {true, false}) {
    SCOPED_TRACE(declared);
    for (int f = 1; !declared && f <= 6; ++f) {
      quorvane_cad_face_t *face = nullptr;
      quorvane_cad_get_face(cad, f, &face);
      for (int k = 1; k <= 4; ++k) {
        quorvane_cad_edge_t *e = nullptr;
        quorvane_cad_face_get_edge(face, k, &e);
        quorvane_cad_edge_set_coorientation(e, 0);
      }
    }
    if (declared) {
      ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
    }
    ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0);
    quorvane_cad_add_point_periodicity(cad, 1, 1, 2, 2);  // something periodic: the tables are built
    ASSERT_EQ(pxr_build_periodicity_tables(session, cad), 0) << text();
    const pxr_legacy_tables &t = tables();
    for (int id = 1; id <= 12; ++id) {
      std::vector<std::pair<int, int>> uses;
      for (int i = 1; const int *o = qv::key_multimap_get(t.edge_occurrences, id, i); ++i) uses.push_back({o[0], o[1]});
      // In visiting order: an even face index plus position first.
      std::stable_sort(uses.begin(), uses.end(),
                       [](const auto &a, const auto &b) { return (a.first + a.second) % 2 < (b.first + b.second) % 2; });
      ASSERT_EQ(uses.size(), 2u) << id;
      EXPECT_EQ(sign(uses[0].first, uses[0].second) * sign(uses[1].first, uses[1].second), -1) << id;
      // The occurrences come in visiting order (an even face index plus
      // position first): the first one takes +1 when none is declared.
      if (!declared) {
        EXPECT_EQ(sign(uses[0].first, uses[0].second), 1) << id;
      }
    }
    // A face without the edge leaves the sign; a stored one answers.
    int s = 7;
    const int first_edge = 1;
    EXPECT_EQ(pxr_find_face_edge_by_curve(session, 1, first_edge, &s), 0);
    EXPECT_NE(s, 7);
  }
}

// The unit circle in a plane's (u,v) over t in [-1, 9], counter-clockwise
// or not: a closed edge whose parameter a tenth inside its start is 0.
quorvane_status_t circle_minus_one_to_nine(double t, double uv[2], double uv_t[2], double uv_tt[2], void *data) {
  const double turn = *static_cast<const int *>(data) * 2 * M_PI / 10, a = turn * (t + 1);
  if (uv) uv[0] = std::cos(a), uv[1] = std::sin(a);
  if (uv_t) uv_t[0] = -turn * std::sin(a), uv_t[1] = turn * std::cos(a);
  if (uv_tt) uv_tt[0] = -turn * turn * std::cos(a), uv_tt[1] = -turn * turn * std::sin(a);
  return 0;
}

// Edge id on a new ground-plane face: the circle (`turn` +1 or -1) or the
// straight segment between the given (u,v) ends; no co-orientation declared.
quorvane_cad_edge_t *undeclared_edge(quorvane_cad_t *cad, int face_id, int id, const int *turn,
                                     std::array<double, 2> from = {}, std::array<double, 2> to = {}) {
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, face_id, cad_test::plane_surface, process_test::ground_plane());
  if (!turn) return process_test::add_edge(face, id, 7, 8, {from, to}, 0);
  quorvane_cad_edge_t *e = quorvane_cad_edge_new(face, id, -1, 9, circle_minus_one_to_nine, const_cast<int *>(turn));
  quorvane_cad_edge_set_support_vertex_count(e, 11);
  for (int k = 0; k <= 10; ++k) {
    double uv[2], xyz[3];
    circle_minus_one_to_nine(k - 1.0, uv, nullptr, nullptr, const_cast<int *>(turn));
    quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
    quorvane_cad_edge_set_support_vertex(e, k + 1, k - 1.0, uv, xyz);
  }
  quorvane_cad_edge_set_extremities(e, 7, 7);
  quorvane_cad_edge_set_coorientation(e, 0);
  return e;
}

// Two occurrences of one edge without declared co-orientations: the same
// sign when the second starts nearer the reference's start, opposite when
// nearer its end or at the same distance from both. A closed edge over
// [-1, 9] is read at parameter 0 like at any other (it once stopped there).
TEST_F(PeriodicityTables, CoorientationFromTheGeometry) {
  static const int ccw = 1, cw = -1;
  struct Case {
    const char *name;
    const int *first, *second;
    std::array<double, 2> second_from, second_to;
    int product;
  };
  const Case cases[] = {
      {"closed, same way", &ccw, &ccw, {}, {}, 1},
      {"closed, the other way", &ccw, &cw, {}, {}, -1},
      {"open, from the same end", nullptr, nullptr, {0, 0}, {2, 0}, 1},
      {"open, from the other end", nullptr, nullptr, {2, 0}, {0, 0}, -1},
      {"open, a tie", nullptr, nullptr, {1, 1}, {1, -1}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    undeclared_edge(cad, 1, 1, c.first, {0, 0}, {2, 0});
    undeclared_edge(cad, 2, 1, c.second, c.second_from, c.second_to);
    ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
    ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0) << text();
    quorvane_cad_add_point_periodicity(cad, 1, 7, 2, 7);  // something periodic: the tables are built
    ASSERT_EQ(pxr_build_periodicity_tables(session, cad), 0) << text();
    EXPECT_EQ(sign(1, 1) * sign(2, 1), c.product);
    EXPECT_EQ(sign(1, 1), 1);  // the first occurrence visited
  }
}

// Periodic closed edges without an orientation: the pair cannot be
// oriented, which is said, and the tables fail.
TEST_F(PeriodicityTables, ClosedPartnersNeedAnOrientation) {
  static const int ccw = 1;
  undeclared_edge(cad, 1, 1, &ccw);
  undeclared_edge(cad, 2, 2, &ccw);
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0) << text();
  quorvane_cad_add_face_periodicity(cad, 1, 2);
  quorvane_cad_add_edge_periodicity(cad, 1, 1, 2, 2, 0);
  EXPECT_EQ(pxr_build_periodicity_tables(session, cad), -1);
  bool warned = false;
  for (const auto &m : recorder.messages)
    warned |= m.description.rfind("WARNING : misses orientation between closed edges ", 0) == 0;
  EXPECT_TRUE(warned) << text();
}

TEST_F(PeriodicityTables, ClosureAndMissingSigns) {
  two_squares();
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0);
  // No periodicity: no sign is stored, a lookup reads 0 and says so.
  int s = 5;
  EXPECT_EQ(pxr_find_face_edge_by_curve(session, 1, 2, &s), -1);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(w->error.status, 98);
  clear();
  EXPECT_EQ(pxr_edge_pair_orientation_get(session, 1, 2), 0);
  EXPECT_EQ(w->error.status, 98);
  clear();

  pxr_legacy_tables &t = tables();
  t.edge_pair_orientation = qv::key_map_new<qv::ordered_pair_key>(16, 4);
  qv::key_map_put(t.edge_pair_orientation, qv::int_pair{1, 2}, 1);
  qv::key_map_put(t.edge_pair_orientation, qv::int_pair{2, 3}, -1);
  w->xo2d.verb = 100;
  ASSERT_EQ(pxr_close_edge_orientations(session), 0);
  EXPECT_EQ(t.edge_pair_orientation->set.count, 3);
  EXPECT_EQ(pxr_edge_pair_orientation_get(session, 3, 1), -1);
  EXPECT_TRUE(said("closure iteration : 2\n"));
  EXPECT_FALSE(said("closure iteration : 3\n"));
}

// The hand-over to the edge mesher on the two periodic cylinder halves:
// each class of periodic edges becomes one twin group of all its members'
// uses, signed by the member's orientation; without periodicity the links
// stay empty.
TEST_F(PeriodicityTables, HandOverMakesEachClassOneTwinGroup) {
  process_test::build_cylinder_halves(cad);
  process_test::set_uv_ends(cad);
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0) << text();
  pxr_legacy_tables &t = tables();
  ASSERT_EQ(t.has_periodicity, 1);
  ASSERT_EQ(pxr_dcm_legacy_create(session, &t.edge_mesher), 0);
  dcm *d = t.edge_mesher;
  EXPECT_EQ(pxr_share_periodic_edge_entries(session), -1);  // not loaded yet
  double diagonal = 0;
  ASSERT_EQ(pxr_dcm_legacy_load(d, &diagonal), 0);
  ASSERT_EQ(pxr_share_periodic_edge_entries(session), 0) << text();
  // Members once each: {1, 5}, {3, 7}, {2, 4}.
  auto use = [d](int face, int position) { return d->faces[face - 1].uses[position - 1].first_segment; };
  const dcm_segment *bottom = use(1, 1), *top = use(1, 3), *side = use(1, 2);
  EXPECT_EQ(bottom->twin_count, 2);
  EXPECT_EQ(bottom->twins, use(2, 1)->twins);
  EXPECT_EQ(top->twin_count, 2);
  EXPECT_EQ(top->twins, use(2, 3)->twins);
  // Sides 2 and 4, each used by both halves: four uses in one group.
  EXPECT_EQ(side->twin_count, 4);
  for (auto [f, k] : {std::pair{1, 4}, {2, 2}, {2, 4}}) EXPECT_EQ(use(f, k)->twins, side->twins) << f << " " << k;
  // Side 4 runs against side 2: the signed directions of its uses flip.
  const dcm_segment *two = use(1, 2), *four = use(1, 4);
  EXPECT_EQ(two->direction_class * two->orientation, -four->direction_class * four->orientation);
  EXPECT_EQ(bottom->direction_class * use(2, 1)->direction_class, bottom->orientation * use(2, 1)->orientation);

  // Without periodicity: nothing linked.
  t.has_periodicity = 0;
  ASSERT_EQ(pxr_share_periodic_edge_entries(session), 0);
  EXPECT_EQ(d->periodic_uses, nullptr);
  EXPECT_EQ(d->periodic_groups, nullptr);
}

}  // namespace
