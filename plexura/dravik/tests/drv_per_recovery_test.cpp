// Recovery of declared periodicities after the repairs: the search
// routines, the side tables, the images of the trial points, and the final
// processing on two unit squares 10 apart.

#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "common/support/qv_memory.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::uv_line;
using V3 = std::array<double, 3>;

// ---------------------------------------------------------------------------
// Grids and the assignment search

TEST(DrvPerGrid, FlatBoxesSingleCellsAndFarCoordinates) {
  // The box has no thickness along z, so a cell size derived from its volume would be zero.
  const double lo[3] = {0, 0, 0}, hi[3] = {4, 2, 0};
  drv_bucket_grid *flat = drv_grid_new(lo, hi, 100, 10);
  ASSERT_NE(flat, nullptr);
  // No volume: cells of unit size along x and y, one along z.
  EXPECT_EQ(flat->cells.frame().n[0], 4);
  EXPECT_EQ(flat->cells.frame().n[1], 2);
  EXPECT_EQ(flat->cells.frame().n[2], 1);
  EXPECT_EQ(flat->cells.capacity(), 10u);
  // A coordinate whose cell quotient overflows an int goes to the border.
  EXPECT_EQ(flat->cells.frame().coordinate(0, 1e300), 3);
  // The x axis has cells 0 to 3, so the two huge values land in 3 and 0. A NaN, which has no order
  // against the bounds, is given cell 0.
  EXPECT_EQ(flat->cells.frame().coordinate(0, -1e300), 0);
  EXPECT_EQ(flat->cells.frame().coordinate(1, std::nan("")), 0);
  drv_grid_free(flat);

  const double big[3] = {-5, -7, -9};
  // A requested capacity of 0 is raised to 2, so the five inserts below have to make the store
  // grow.
  drv_bucket_grid *one = drv_grid_new(big, hi, 1, 0);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->cells.frame().cell_count(), 1u);
  EXPECT_EQ(one->cells.capacity(), 2u);
  // The store grows past its capacity.
  for (int id = 1; id <= 5; ++id) ASSERT_TRUE(one->cells.insert_in_cell(0, id));
  EXPECT_EQ(one->cells.entry_count(), 5u);
  drv_grid_free(one);
  // A grid of zero cells is refused with null.
  EXPECT_EQ(drv_grid_new(lo, hi, 0, 10), nullptr);
}

// Items at the x of their id along the x axis.
int along_x(const double *point, int id, double *d, void *) {
  *d = std::fabs(point[0] - id);
  // Id 13 plays an item whose distance cannot be computed; NearestByShells inserts it to see the
  // error come back.
  return id == 13 ? -1 : 0;
}

TEST(DrvPerGrid, NearestByShells) {
  const double lo[3] = {0, 0, 0}, hi[3] = {20, 1, 1};
  drv_bucket_grid *grid = drv_grid_new(lo, hi, 20, 20);
  ASSERT_NE(grid, nullptr);
  // The grid only files the ids by position; the distances compared come from along_x, which works
  // from the id itself.
  for (int id : {2, 9, 17}) {
    const double at[3] = {static_cast<double>(id), 0, 0};
    ASSERT_TRUE(grid->cells.insert(id, at));
  }
  int found = 0, item = 0;
  double d = 0;
  // The distances to ids 2, 9 and 17 are 8.2, 1.2 and 6.8, so 9 wins although 10.2 lies in a cell
  // without items.
  const double q[3] = {10.2, 0.5, 0.5};
  ASSERT_EQ(drv_per_grid_nearest(grid, q, along_x, nullptr, &found, &item, &d), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(item, 9);
  EXPECT_NEAR(d, 1.2, 1e-12);
  // A query outside the box starts from the border cell and still finds the nearest item, here 2
  // at distance 52.
  const double far[3] = {-50, 0.5, 0.5};
  ASSERT_EQ(drv_per_grid_nearest(grid, far, along_x, nullptr, &found, &item, &d), 0);
  EXPECT_EQ(item, 2);
  // Filed in cell 0, where the far query starts, the failing item ends the search with -1 rather
  // than being passed over in favour of item 2.
  ASSERT_TRUE(grid->cells.insert_in_cell(0, 13));
  EXPECT_EQ(drv_per_grid_nearest(grid, far, along_x, nullptr, &found, &item, &d), -1);
  drv_grid_free(grid);
}

TEST(DrvPerAssignment, FirstMinimumWinsAndPruningAgrees) {
  int assign[6];
  double best = 0;
  const double diagonal[9] = {0, 1, 1, 1, 0, 1, 1, 1, 0};
  // Assigned items are numbered from 1, so the zero diagonal reads 1, 2, 3.
  drv_assignment_search(3, 3, diagonal, 0, 1, assign, &best);
  EXPECT_EQ(best, 0.0);
  EXPECT_EQ(std::vector<int>(assign, assign + 3), (std::vector<int>{1, 2, 3}));
  // The six possible assignments all cost 6. The first one met must stay, so an equal later cost
  // may not replace it, with or without pruning.
  const double equal[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
  for (int prune : {0, 1}) {
    drv_assignment_search(3, 3, equal, 0, prune, assign, &best);
    EXPECT_EQ(best, 6.0);
    EXPECT_EQ(std::vector<int>(assign, assign + 3), (std::vector<int>{1, 2, 3}));
  }
  // Position 1 prefers item 3 by columns, item 2 by rows.
  const double skew[4] = {5, 1, 0, 5};
  // Keeping the order costs 5 + 5 = 10 and swapping costs 1 + 0 = 1, so position 1 takes item 2
  // under both values of the fourth argument.
  drv_assignment_search(2, 2, skew, 0, 1, assign, &best);
  EXPECT_EQ(assign[0], 2);
  drv_assignment_search(2, 2, skew, -1, 1, assign, &best);
  EXPECT_EQ(assign[0], 2);
  EXPECT_EQ(best, 1.0);

  // A fixed seed makes a failing round repeatable.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 5);  // ties are frequent
  for (int round = 0; round < 50; ++round) {
    double cost[36];
    // Small whole numbers add up exactly in a double, so the two costs can be compared with
    // EXPECT_EQ and ties are true ties.
    for (double &c : cost) c = pick(rng);
    int a[6], b[6];
    double ca = 0, cb = 0;
    // The run without pruning is the reference. The pruned run must return the same assignment,
    // not just the same cost, which shows that pruning keeps the tie rule as well.
    drv_assignment_search(6, 6, cost, round % 2 ? -1 : 0, 0, a, &ca);
    drv_assignment_search(6, 6, cost, round % 2 ? -1 : 0, 1, b, &cb);
    EXPECT_EQ(ca, cb);
    EXPECT_EQ(std::vector<int>(a, a + 6), std::vector<int>(b, b + 6)) << round;
  }
}

// ---------------------------------------------------------------------------
// Combinations

// A record with T extremities (the first t1 on side 1) and extra interior
// trial points, images given per point.
struct Trials {
  // The record points into the vectors below, so they must not be resized once the constructor has
  // set the pointers, and a copy of this struct would still refer to the first one's storage.
  drv_periodicity p{};
  std::vector<drv_trial_point> points;
  std::vector<int> choice, fixed, used;
  Trials(int t1, const std::vector<std::vector<int>> &images, int interior) {
    const int T = static_cast<int>(images.size());
    points.resize(T + interior);
    for (int i = 0; i < T + interior; ++i) {
      // Point numbers start at 1 while array positions start at 0; image lists hold numbers, so a
      // lookup subtracts 1.
      points[i].number = i + 1;
      points[i].kind = i < T ? DRV_TRIAL_EXTREMITY : DRV_TRIAL_INTERIOR;
      if (i < T) {
        points[i].image_count = static_cast<int>(images[i].size());
        for (std::size_t k = 0; k < images[i].size(); ++k) points[i].images[k] = images[i][k];
      }
    }
    // At least one element is kept, so data() gives a usable pointer even for a record without
    // extremities.
    choice.assign(T > 0 ? T : 1, 0);
    fixed.assign(T > 0 ? T : 1, 0);
    used.assign(T + interior > 0 ? T + interior : 1, 0);
    p.trial_points = points.data();
    p.trial_point_count = T + interior;
    p.extremity_count1 = t1;
    p.extremity_count = T;
    p.image_choice = choice.data();
    p.choice_fixed = fixed.data();
    p.trial_used = used.data();
  }
  // The link map is the one member allocated outside the vectors, so it is released by hand.
  ~Trials() { drv_intmap_free(p.linked_trials); }
  void link(int a, int b) {
    // Created on the first link, so cases without links leave it null. The keys are positions from
    // 0, unlike the point numbers, and both directions are stored.
    if (!p.linked_trials) p.linked_trials = drv_intmap_new(10, 10);
    drv_intmap_set(p.linked_trials, a, b);
    drv_intmap_set(p.linked_trials, b, a);
  }
  std::vector<std::vector<int>> all(int mode) {
    std::vector<std::vector<int>> out;
    // A nonzero mode starts the sequence and 0 steps on from the current choices, which change in
    // place and are therefore copied out. The limit of 100 keeps a stepping that never ends from
    // hanging the test.
    for (int r = drv_per_next_combination(&p, mode); r == 0 && out.size() < 100; r = drv_per_next_combination(&p, 0))
      out.push_back(std::vector<int>(choice.begin(), choice.end()));
    return out;
  }
};

TEST(DrvPerCombinations, StepsRespectFixedAndLinkedChoices) {
  // Side-1 points 1 and 2, each with an interior image 4 or 5 or 6.
  {
    // Choices are positions in the image lists, not point numbers: {0, 1} picks points 4 and 5,
    // and {1, 0} picks 5 and 6. The last position turns fastest.
    Trials t(2, {{4, 5}, {6, 5}}, 4);
    // (5, 5) uses point 5 twice.
    EXPECT_EQ(t.all(1), (std::vector<std::vector<int>>{{0, 0}, {0, 1}, {1, 0}}));
  }
  {
    Trials t(2, {{4, 5}, {6, 5}}, 4);
    // The second choice is held at its current 0, so only the first one moves.
    t.fixed[1] = 1;
    EXPECT_EQ(t.all(1), (std::vector<std::vector<int>>{{0, 0}, {1, 0}}));
  }
  {
    // Linked: the two choices move together.
    Trials t(2, {{4, 5}, {6, 7}}, 4);
    t.link(0, 1);
    for (const auto &c : t.all(1)) EXPECT_FALSE(c[0] == 0 && c[1] == 1);
  }
  {
    // Two extremities choosing each other are symmetric; a third choice is not.
    Trials t(1, {{2}, {1}}, 0);
    // Point 1 chooses 2 and point 2 chooses 1, so the single combination agrees in both
    // directions.
    EXPECT_EQ(t.all(1).size(), 1u);
    // Point 1 chooses 2, but 2 chooses 3 and 3 chooses 1. No choice is returned, so no combination
    // is valid.
    Trials u(1, {{2}, {3}, {1}}, 0);
    EXPECT_EQ(u.all(1).size(), 0u);
  }
  {
    // Without extremities the first call still succeeds, with an empty combination to evaluate.
    Trials none(0, {}, 0);
    EXPECT_EQ(drv_per_next_combination(&none.p, 1), 0);
  }
}

TEST(DrvPerCombinations, AHopelessOdometerStopsAsExhausted) {
  // 30 points that all want the same interior point: 2^30 positions, none
  // valid; the stepping gives up.
  std::vector<std::vector<int>> images(30, std::vector<int>{31, 31});
  // Number 31 is the single interior point after the 30 extremities. It is listed twice per
  // extremity to give two choices each, and any two extremities already collide on it.
  Trials t(30, images, 1);
  // Giving up returns 1, the same status as a sequence that has run out, and not an error.
  EXPECT_EQ(drv_per_next_combination(&t.p, 1), 1);
}

// ---------------------------------------------------------------------------
// Models: unit squares of the plane z = 0, each its own face, with its
// sides bottom, right, top, left (4 segments each) and corners shared.

int shift(const double *p, double *q, void *data) {
  // The offset is read through the pointer at each call, so the V3 must outlive the model's use of
  // it, and a later change to it changes the transformation.
  const V3 &t = *static_cast<const V3 *>(data);
  for (int k = 0; k < 3; ++k) q[k] = p[k] + t[k];
  return 0;
}

// Builds the input squares, then the working CAD with its periodicity. The order is fixed:
// construct, declare pairings with faces or edges, call build, and only then cut sides or run the
// recovery. Ids in the declarations start at 1, with sides 4f + 1 to 4f + 4 for the square at
// position f, while side, live and cut_middle take positions from 0. The default offsets are
// members because the model is given their addresses.
struct Squares {
  Kit kit;
  std::vector<cad_test::Plane> planes;
  drv_cad *cad = nullptr;
  V3 right{10, 0, 0}, up{0, 1, 0};

  explicit Squares(std::vector<V3> origins) {
    planes.reserve(origins.size());
    for (const V3 &o : origins) planes.push_back({{o[0], o[1], o[2]}, {1, 0, 0}, {0, 1, 0}});
    const dravik_test::Uv c[5] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    // The planes are handed over by address, so this loop starts only when the vector has its
    // final size.
    for (std::size_t f = 0; f < planes.size(); ++f) {
      kit.face(cad_test::plane_surface, &planes[f]);
      // Square f = 1 has base 5: its corners are 5 to 8, and the modulo closes the last side from
      // 8 back to 5.
      const int base = 4 * static_cast<int>(f) + 1;
      for (int s = 0; s < 4; ++s) kit.edge(static_cast<int>(f), uv_line(c[s], c[s + 1], 4), {}, {base + s, base + (s + 1) % 4});
    }
  }
  void faces(std::vector<int> a, std::vector<int> b, V3 *t) {
    // ASSERT macros return from the enclosing function, which is why these helpers return void.
    // The transformation data is passed as an address, not as a value.
    ASSERT_EQ(quorvane_cad_add_face_multiple_periodicity_with_transformation_function(
                  kit.model, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), shift, t),
              0);
  }
  void edges(std::vector<int> a, std::vector<int> b, V3 *t) {
    ASSERT_EQ(quorvane_cad_add_edge_multiple_periodicity_with_transformation_function(
                  kit.model, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), shift, t),
              0);
  }
  // The working CAD with its corners joined and its periodicity read.
  void build() {
    cad = kit.working();
    ASSERT_NE(cad, nullptr);
    for (int f = 0; f < cad->face_count; ++f) {
      drv_face *face = drv_cad_face(cad, f);
      // The mark makes a side count as boundary; a curve without it is classed as internal when
      // the side tables are built.
      for (int s = 0; s < 4; ++s) drv_face_edge(face, s)->flags2 |= DRV_EDGE_BOUNDING;
      // Each side has its own end points at first. Merging the end of side s with the start of the
      // next gives four corners, side 3 closing on side 0.
      for (int s = 0; s < 4; ++s)
        drv_point_classes_merge(cad, drv_face_edge(face, s)->end_point_ids[1],
                                drv_face_edge(face, (s + 1) % 4)->end_point_ids[0]);
    }
    auto &t = kit.session->tolerances;
    // The offsets in the tests are chosen around this 1e-3: 2e-4 lies within it, 0.01 and 0.1
    // beyond it.
    t.periodic_tolerance = 1e-3;
    t.periodic_split_tolerance = 1e-3;
    t.trace_level = 100;
    ASSERT_EQ(drv_periodicity_new(cad), 0);
    ASSERT_NE(cad->periodicity, nullptr);
    ASSERT_EQ(drv_periodicity_read_input(cad), 0);
  }
  drv_periodicity *p() const { return cad->periodicity; }
  drv_edge *side(int face, int s) const { return drv_face_edge(drv_cad_face(cad, face), s); }
  // Cuts side s of face f at its middle point.
  void cut_middle(int face, int s) {
    int status = 0;
    // A side has 4 segments and points 0 to 4, so point 2 is its middle. The cut adds one edge use
    // to the face, taking a plain square from 4 to 5.
    ASSERT_NE(drv_face_split_edge(side(face, s), 2, 0, 0, 0, 0.0, &status), nullptr);
    ASSERT_EQ(status, 0);
  }
  std::vector<const drv_edge *> live(int face) const {
    std::vector<const drv_edge *> out;
    const drv_face *f = drv_cad_face(cad, face);
    // Uses flagged as removed can remain in the face's list, so counts have to go through this
    // filter.
    for (int u = 0; u < f->edge_use_count; ++u)
      if (!(drv_face_edge(f, u)->flags1 & DRV_EDGE_REMOVED)) out.push_back(drv_face_edge(f, u));
    return out;
  }
  int group_of(int curve) const {
    // Groups are keyed by the representative of the curve's class, so merged curves give the same
    // answer. 0 means that the curve is in no group.
    int g = 0;
    drv_intmap_find(p()->curve_group_of, drv_curve_rep_id(cad, curve), &g);
    return g;
  }
};

// An edge point takes six doubles, with x, y and z in the last three.
const double *xyz_first(const drv_edge *e) { return drv_edge_point(e, e->first) + 3; }
const double *xyz_last(const drv_edge *e) { return drv_edge_point(e, e->last) + 3; }

// Far tighter than the 1e-3 tolerance, so a point that is merely close enough to be periodic is
// not taken for the exact image.
bool same_point(const double *a, V3 b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]) < 1e-9; }

// Every live edge use of face a has a partner of face b in its curve group,
// with ends carried by t.
void expect_paired(const Squares &m, int a, int b, V3 t) {
  // The group alone is not enough, since one group can hold several curves of face b, such as a
  // bottom and a top; the carried ends tell them apart. Both directions are accepted because the
  // partner may run the other way, and exactly one must fit.
  for (const drv_edge *e : m.live(a)) {
    const int g = m.group_of(e->curve_id);
    ASSERT_NE(g, 0) << e->curve_id;
    const double *s = xyz_first(e), *f = xyz_last(e);
    const V3 ts{s[0] + t[0], s[1] + t[1], s[2] + t[2]}, tf{f[0] + t[0], f[1] + t[1], f[2] + t[2]};
    int partners = 0;
    for (const drv_edge *o : m.live(b))
      if (m.group_of(o->curve_id) == g &&
          ((same_point(xyz_first(o), ts) && same_point(xyz_last(o), tf)) ||
           (same_point(xyz_first(o), tf) && same_point(xyz_last(o), ts))))
        ++partners;
    EXPECT_EQ(partners, 1) << e->curve_id;
  }
}

// ---------------------------------------------------------------------------
// Side tables

TEST(DrvPerSides, EntriesRolesAndRelease) {
  // Squares 1 and 2 touch along x = 1 but start with a curve each there; the class merge below
  // turns the two into one shared curve.
  Squares m({{0, 0, 0}, {1, 0, 0}, {10, 0, 0}});
  m.faces({1, 2}, {3}, &m.right);
  m.build();
  drv_periodicity *p = m.p();
  ASSERT_EQ(drv_per_containers_init(m.cad, 1), 0);
  // The shared side of squares 1 and 2: one class for both uses.
  ASSERT_GT(drv_curve_classes_merge(m.cad, m.side(0, 1)->curve_id, m.side(1, 3)->curve_id), 0);
  // An internal curve of square 1 (no boundary mark).
  int status = 0;
  drv_edge *inner = drv_face_split_edge(m.side(0, 0), 2, 0, 0, 0, 0.0, &status);
  ASSERT_NE(inner, nullptr);
  // Without the boundary mark the new half of the bottom side is treated as internal.
  inner->flags2 &= static_cast<std::uint8_t>(~DRV_EDGE_BOUNDING);
  int removed = 0;
  ASSERT_EQ(drv_per_side_from_faces(m.cad, p->face_pairings[0].side1, 2, 1, p, 0, &removed), 0);
  EXPECT_EQ(removed, 0);
  // Two squares give 8 uses and the cut makes 9. The two uses of the shared side fall into one
  // entry, which leaves 8: one shared, one internal and six on the border.
  ASSERT_EQ(p->edges_bis_count1, 8);
  int roles[3] = {0, 0, 0};
  for (int i = 0; i < p->edges_bis_count1; ++i) {
    const drv_edges_bis_entry &e = p->edges_bis1[i];
    EXPECT_EQ(e.entity, i + 1);
    ++roles[e.curve_role];
    if (e.curve_role == DRV_ROLE_SHARED) {
      EXPECT_EQ(e.faces->count, 2);
    }
    if (e.curve_role == DRV_ROLE_INTERNAL) {
      EXPECT_EQ(e.edge, inner);
    }
    int index = -1;
    // The index map gives positions from 0, whereas entity numbers start at 1.
    ASSERT_TRUE(drv_intmap_find(p->curve_index1, e.edge->curve_id, &index));
    EXPECT_EQ(index, i);
  }
  EXPECT_EQ(roles[0], 6);
  EXPECT_EQ(roles[1], 1);
  EXPECT_EQ(roles[2], 1);
  // The count of side 1 is passed as the offset, so the entities of side 2 continue from 8 and no
  // number occurs on both sides.
  ASSERT_EQ(drv_per_side_from_faces(m.cad, p->face_pairings[0].side2, 1, 2, p, p->edges_bis_count1, &removed), 0);
  EXPECT_EQ(p->edges_bis2[0].entity, 9);
  // Release also nulls the pointers and zeroes the counts, so the next pairing starts from empty
  // tables.
  drv_per_work_release(p);
  EXPECT_EQ(p->edges_bis1, nullptr);
  EXPECT_EQ(p->edges_bis_count2, 0);
  EXPECT_EQ(p->side_faces1, nullptr);
}

TEST(DrvPerSides, TwoEdgesOfOneClassGiveOneEntry) {
  Squares m({{0, 0, 0}, {10, 0, 0}});
  // Edges 1 and 3 are the bottom and top of square 1. Their curves are put in one class below to
  // force a duplicate.
  m.edges({1, 3}, {5}, &m.right);
  m.build();
  drv_periodicity *p = m.p();
  ASSERT_EQ(drv_per_containers_init(m.cad, 1), 0);
  ASSERT_EQ(drv_per_map_edge_curves(m.cad), 0);
  ASSERT_GT(drv_curve_classes_merge(m.cad, m.side(0, 0)->curve_id, m.side(0, 2)->curve_id), 0);
  // Two edges go in, but entries are made per curve class, so one comes out. A side built from
  // edges has no face set.
  ASSERT_EQ(drv_per_side_from_edges(m.cad, p->edge_pairings[0].side1, 2, 1, p, 0), 0);
  EXPECT_EQ(p->edges_bis_count1, 1);
  EXPECT_EQ(p->edges_bis1[0].curve_role, DRV_ROLE_BORDER);
  EXPECT_EQ(p->edges_bis1[0].faces, nullptr);
  drv_intset *unknown = drv_intset_new(1, 1);
  // The two squares own edges 1 to 8, so id 99 matches nothing and the call fails with -1.
  drv_intset_insert(unknown, 99);
  EXPECT_EQ(drv_per_side_from_edges(m.cad, unknown, 1, 2, p, 1), -1);
  drv_intset_free(unknown);
  drv_per_work_release(p);
}

// ---------------------------------------------------------------------------
// Images

// The trial points of face pairing 0 built on the model as it stands.
void build_trials(Squares &m) {
  // Follows the order the recovery needs: containers, side 1, side 2 numbered after it, then the
  // trial points, which are matched between both tables. The caller ends with
  // drv_per_work_release.
  drv_periodicity *p = m.p();
  ASSERT_EQ(drv_per_containers_init(m.cad, 1), 0);
  int removed = 0;
  drv_periodic_pairing &s = p->face_pairings[0];
  ASSERT_EQ(drv_per_side_from_faces(m.cad, s.side1, s.count1, 1, p, 0, &removed), 0);
  ASSERT_EQ(drv_per_side_from_faces(m.cad, s.side2, s.count2, 2, p, p->edges_bis_count1, &removed), 0);
  ASSERT_EQ(drv_per_build_trial_points(m.cad, p, &s), 0);
}

// The trial point of side `side` at x, null when none.
const drv_trial_point *trial_at(const drv_periodicity *p, V3 x, int side) {
  // Interior points carry side -1, so asking for side 1 or 2 finds extremities only.
  for (int i = 0; i < p->trial_point_count; ++i)
    if (p->trial_points[i].side == side && same_point(p->trial_points[i].xyz, x)) return &p->trial_points[i];
  return nullptr;
}

TEST(DrvPerImages, ExtremitiesInteriorPointsAndFallbacks) {
  Squares m({{0, 0, 0}, {10, 0, 0}});
  m.faces({1}, {2}, &m.right);
  m.build();
  // Square 1's bottom is cut at its middle; square 2 gets a curve from near
  // the middle of its bottom up to its top, within the tolerance.
  m.cut_middle(0, 0);
  build_trials(m);
  drv_periodicity *p = m.p();
  // Square 1 has its four corners and the cut point; the second count covers both sides, 5 + 4 =
  // 9.
  EXPECT_EQ(p->extremity_count1, 5);
  EXPECT_EQ(p->extremity_count, 9);
  // A corner: the corner of the other square only.
  const drv_trial_point *corner = trial_at(p, {0, 0, 0}, 1);
  ASSERT_NE(corner, nullptr);
  ASSERT_EQ(corner->image_count, 1);
  EXPECT_TRUE(same_point(p->trial_points[corner->images[0] - 1].xyz, {10, 0, 0}));
  // The cut point: a new interior point in square 2's bottom only.
  const drv_trial_point *middle = trial_at(p, {0.5, 0, 0}, 1);
  ASSERT_NE(middle, nullptr);
  // No corner of square 2 lies near (10.5, 0, 0), so the only candidate is a point created on its
  // bottom curve.
  ASSERT_EQ(middle->image_count, 1);
  const drv_trial_point &inner = p->trial_points[middle->images[0] - 1];
  EXPECT_EQ(inner.kind, DRV_TRIAL_INTERIOR);
  EXPECT_EQ(inner.side, -1);
  EXPECT_TRUE(same_point(inner.xyz, {10.5, 0, 0}));
  // Images go both ways: the created point names the cut point that called for it.
  EXPECT_EQ(inner.images[0], middle->number);
  // Its curve lists it between its ends.
  int index = -1;
  ASSERT_TRUE(drv_intmap_find(p->curve_index2, inner.edge->curve_id, &index));
  const drv_edges_bis_entry &bottom = p->edges_bis2[index];
  // The list follows the curve, so the created point stands between the two corners.
  ASSERT_EQ(bottom.trial_count, 3);
  EXPECT_EQ(bottom.trials[1], inner.number);
  EXPECT_EQ(p->tolerance_conflict_count, 0);
  drv_per_work_release(p);
}

TEST(DrvPerImages, ExtremityAndInteriorTogether) {
  Squares m({{0, 0, 0}, {10, 0, 0}});
  m.faces({1}, {2}, &m.right);
  // An internal curve of square 2 from just above the middle of its bottom.
  m.kit.edge(1, {{0.5, 2e-4}, {0.5, 0.5}}, {}, {20, 21});
  // The marking loop in build covers the four sides only, so this fifth edge gets no boundary mark
  // from it.
  m.build();
  m.cut_middle(0, 0);
  build_trials(m);
  drv_periodicity *p = m.p();
  const drv_trial_point *middle = trial_at(p, {0.5, 0, 0}, 1);
  ASSERT_NE(middle, nullptr);
  // The image of the cut point is (10.5, 0, 0). The end of the internal curve is 2e-4 away, within
  // the tolerance, and the bottom curve passes through the image itself, so both are kept, the
  // extremity first.
  ASSERT_EQ(middle->image_count, 2);
  EXPECT_TRUE(same_point(p->trial_points[middle->images[0] - 1].xyz, {10.5, 2e-4, 0}));
  EXPECT_EQ(p->trial_points[middle->images[1] - 1].kind, DRV_TRIAL_INTERIOR);
  drv_per_work_release(p);
}

TEST(DrvPerImages, BothBeyondFallsBackOnTheNearer) {
  Squares m({{0, 0, 0}, {10, 0, 0}});
  // The offset leaves the plane by 0.01, ten times the tolerance, so no corner has an image within
  // reach.
  V3 off{10, 0, 0.01};
  m.faces({1}, {2}, &off);
  m.build();
  // Emptied so that the count below covers only the messages from building the trial points.
  m.kit.c.recorder.messages.clear();
  build_trials(m);
  drv_periodicity *p = m.p();
  // Every corner is off by 0.01 from both its image corner and the curves.
  const drv_trial_point *corner = trial_at(p, {0, 0, 0}, 1);
  ASSERT_NE(corner, nullptr);
  ASSERT_EQ(corner->image_count, 1);
  EXPECT_TRUE(same_point(p->trial_points[corner->images[0] - 1].xyz, {10, 0, 0}));
  // Four corners on each side, carried forward or back, each count one conflict.
  EXPECT_EQ(p->tolerance_conflict_count, 8);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "Warning : non respect of the periodic tolerance for point 1\n"), 1);
  drv_per_work_release(p);
}

// ---------------------------------------------------------------------------
// Final processing

TEST(DrvPerFinal, OneSquareCutMakesTheOtherCutAtTheImage) {
  Squares m({{0, 0, 0}, {10, 0, 0}});
  m.faces({1}, {2}, &m.right);
  m.build();
  m.cut_middle(0, 0);
  ASSERT_EQ(drv_per_process_final(m.cad), 0);
  drv_periodicity *p = m.p();
  EXPECT_EQ(p->failed_count, 0);
  // Square 1 was cut before the processing, so the only split counted is the one at (10.5, 0, 0)
  // on square 2.
  EXPECT_EQ(p->split_count, 1);
  ASSERT_EQ(m.live(1).size(), 5u);
  int g1 = 0, g2 = 0;
  // Face groups are keyed by face ids, which start at 1, and a settled pairing puts both faces in
  // one group.
  ASSERT_TRUE(drv_intmap_find(p->face_group_of, 1, &g1));
  ASSERT_TRUE(drv_intmap_find(p->face_group_of, 2, &g2));
  EXPECT_EQ(g1, g2);
  expect_paired(m, 0, 1, m.right);
  EXPECT_LE(count_texts(m.kit.c.recorder, "cbi "), 50);
  EXPECT_EQ(p->association_count, 1);
  // Declared on the output: the squares, and every piece with its image.
  quorvane_cad_t *out = quorvane_cad_new(m.kit.c.context);
  ASSERT_EQ(drv_periodicity_declare_output(m.cad, out), 0);
  int n = 0;
  ASSERT_EQ(quorvane_cad_get_face_id_periodicity_count(out, 2, &n), 0);
  EXPECT_EQ(n, 1);
  // Five live pieces are queried, each under the id of its curve class, the id used for the
  // declaration on the output.
  for (const drv_edge *e : m.live(0)) {
    int face = 0, partner_face = 0, partner_edge = 0, o = 0;
    ASSERT_EQ(quorvane_cad_get_edge_id_periodicity(out, drv_curve_rep_id(m.cad, e->curve_id), 1, &face,
                                                   &partner_face, &partner_edge, &o),
              0)
        << e->curve_id;
    EXPECT_EQ(face, 1);
    EXPECT_EQ(partner_face, 2);
  }
  quorvane_cad_delete(out);
  // Per-pairing state is gone.
  EXPECT_EQ(p->trial_points, nullptr);
  EXPECT_EQ(p->edges_bis1, nullptr);
  EXPECT_EQ(p->combination_list1, nullptr);
}

// Squares 1 and 2 are periodic faces; the bottom and top of square 2 are
// periodic edges, treated first. Cutting square 2's bottom cuts its top,
// one of the face pairing's own curves: the recovery runs again.
struct Rerun : Squares {
  Rerun() : Squares({{0, 0, 0}, {10, 0, 0}}) {
    // Edge 5 is the bottom of square 2 and edge 7 its top, one unit up. The bottom of square 1 is
    // cut last, after both pairings have been read.
    faces({1}, {2}, &right);
    edges({5}, {7}, &up);
    build();
    cut_middle(0, 0);
  }
};

TEST(DrvPerFinal, CutsFollowPeriodicGroupsAndRunAgain) {
  Rerun m;
  ASSERT_EQ(drv_per_process_final(m.cad), 0);
  drv_periodicity *p = m.p();
  EXPECT_EQ(p->failed_count, 0);
  EXPECT_EQ(p->history_depth, 1);
  // The cut in square 1's bottom is carried to square 2's bottom, then through the edge pairing to
  // square 2's top, and in the second run to square 1's top. That makes three splits, and each
  // square goes to 6 uses.
  EXPECT_EQ(p->split_count, 3);
  EXPECT_EQ(m.live(0).size(), 6u);
  EXPECT_EQ(m.live(1).size(), 6u);
  expect_paired(m, 0, 1, m.right);
}

TEST(DrvPerFinal, TooManyRerunsFailThePairing) {
  Rerun m;
  // With the depth already at 10, the first rerun that the cuts call for goes over the limit.
  m.p()->history_depth = 10;
  // The status stays 0: a pairing that cannot be settled is counted and reported, and the
  // processing goes on.
  ASSERT_EQ(drv_per_process_final(m.cad), 0);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "fail in armonizing process : too much iteration\n"), 1);
  EXPECT_EQ(m.p()->failed_count, 1);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "Face periodicity #1 cannot be respected\n"), 1);
}

TEST(DrvPerFinal, RefusedPairingsAreReportedWithTheirIds) {
  Squares m({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
  m.faces({1}, {2}, &m.right);
  m.build();
  // Refused after the input was read, so the pairing is still in the list and is reported without
  // a recovery.
  m.p()->face_pairings[0].accepted = 0;
  ASSERT_EQ(drv_per_process_final(m.cad), 0);
  EXPECT_EQ(m.p()->failed_count, 1);
  int reports = 0;
  for (const auto &msg : m.kit.c.recorder.messages)
    if (msg.description == "Face periodicity #1 cannot be respected\n") {
      ++reports;
      EXPECT_EQ(msg.code, 3008005);
      // The first integer is the pairing's number, which ClustersAreTreatedInTurn relies on; the
      // last two are the ids of faces 1 and 2.
      EXPECT_EQ(msg.integers, (std::vector<int>{1, 1, 1, 1, 2}));
    }
  EXPECT_EQ(reports, 1);
  // A refusal counts as a failed pairing but does not raise the failure flag used by the recovery
  // itself.
  EXPECT_EQ(m.p()->failure, 0);
}

TEST(DrvPerFinal, ClustersAreTreatedInTurn) {
  // Pairings 1 (A-B) and 3 (B-C) share a node; 2 (D-E) stands apart.
  Squares m({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, 10, 0}, {10, 10, 0}});
  m.faces({1}, {2}, &m.right);
  m.faces({4}, {5}, &m.right);
  m.faces({2}, {3}, &m.right);
  m.build();
  drv_periodicity *p = m.p();
  ASSERT_EQ(p->face_pairing_count, 3);
  // All three refused: the reports show the order.
  for (int i = 0; i < 3; ++i) p->face_pairings[i].accepted = 0;
  ASSERT_EQ(drv_per_process_final(m.cad), 0);
  std::vector<int> order;
  for (const auto &msg : m.kit.c.recorder.messages)
    if (msg.code == 3008005) order.push_back(msg.integers.at(0));
  // Pairings 1 and 3 meet at face 2, so 3 is treated right after 1, ahead of 2, although it was
  // declared last.
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
}

TEST(DrvPerFinal, EdgePairingsAlone) {
  Squares m({{0, 0, 0}, {10, 0, 0}});
  m.edges({1}, {5}, &m.right);
  m.build();
  m.cut_middle(0, 0);
  ASSERT_EQ(drv_per_process_final(m.cad), 0);
  drv_periodicity *p = m.p();
  EXPECT_EQ(p->failed_count, 0);
  // Square 2's bottom gets the one cut. The other sides belong to no pairing, so a check with
  // expect_paired would not apply here.
  EXPECT_EQ(p->split_count, 1);
  EXPECT_EQ(m.live(1).size(), 5u);
  EXPECT_NE(m.group_of(m.side(0, 0)->curve_id), 0);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Faults that end in a failed pairing rather than a hang or a bad result

TEST(DrvPerMatching, PiecesWithoutInnerPointsAreAtDistanceZero) {
  // One segment per curve: the point lists hold only the two ends.
  std::vector<double> points1 = {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0};
  std::vector<double> points2 = {0, 0, 0, 10, 0, 0, 1, 1, 0, 11, 0, 0};
  drv_edge e1{}, e2{};
  e1.points = points1.data();
  e2.points = points2.data();
  e1.last = e2.last = 1;
  int trials1[2] = {1, 2}, trials2[2] = {3, 4};
  // The entries and their trial lists live on the stack, so the record is not given to
  // drv_per_work_release; the two allocated members are freed one by one at the end.
  drv_edges_bis_entry t1{&e1, 1, nullptr, 2, 2, trials1, nullptr, 0}, t2{&e2, 2, nullptr, 2, 2, trials2, nullptr, 0};
  drv_trial_point tp[4]{};
  for (int i = 0; i < 4; ++i) {
    tp[i].number = i + 1;
    tp[i].kind = DRV_TRIAL_EXTREMITY;
  }
  drv_periodicity p{};
  p.edges_bis1 = &t1;
  p.edges_bis2 = &t2;
  p.edges_bis_count1 = p.edges_bis_count2 = 1;
  p.trial_points = tp;
  p.trial_point_count = 4;
  V3 right{10, 0, 0};
  drv_periodic_pairing pairing{};
  pairing.transform = shift;
  pairing.transform_data = &right;
  // The numbers agree with the tables above: entry 0, the entity, the point range 0 to 1, then the
  // trial numbers of the two ends.
  const drv_per_piece a{0, 1, 0, 1, 1, 2}, b{0, 2, 0, 1, 3, 4};
  // Starting from -1 shows that the 0 was written by the call.
  double d = -1;
  ASSERT_EQ(drv_per_piece_distance(nullptr, &p, &pairing, &d, &a, &b), 0);
  // There is no point between the ends to measure, so the result has to be an exact 0 and not a
  // division by a zero count.
  EXPECT_EQ(d, 0.0);
  // The matching of one pair gives the same.
  p.combination_list2 = drv_candidate_list_new();
  p.matched_pairs = qv::key_multimap_new(2, 2, 6, 2, 3);
  double sum = -1, max = -1;
  ASSERT_EQ(drv_per_match_pieces(nullptr, &p, &pairing, 1, &a, &b, &sum, &max), 0);
  EXPECT_EQ(sum, 0.0);
  EXPECT_EQ(max, 0.0);
  EXPECT_EQ(p.combination_list2->count, 1);
  drv_candidate_list_free(p.combination_list2);
  qv::key_multimap_free(p.matched_pairs);
}

// A pairing whose sides hold two faces each, met only through shared
// curves: no pass can settle an association.
TEST(DrvPerHistory, FaceAssociationsThatNoPassSettlesFailThePairing) {
  Squares m({{0, 0, 0}, {10, 0, 0}});
  m.faces({1}, {2}, &m.right);
  m.build();
  drv_periodicity *p = m.p();
  ASSERT_EQ(drv_per_containers_init(m.cad, 1), 0);
  // Each side gets one shared curve between two faces, {1, 3} on side 1 and {2, 4} on side 2.
  // Either face of one side could go with either face of the other, and nothing else decides.
  for (int side = 1; side <= 2; ++side) {
    ASSERT_EQ(drv_per_side_resize(p, side, 1), 0);
    drv_edges_bis_entry &e = side == 1 ? p->edges_bis1[0] : p->edges_bis2[0];
    e.entity = side;
    e.curve_role = DRV_ROLE_SHARED;
    e.trial_count = e.trial_capacity = 2;
    // Taken from the library's allocator because drv_per_work_release frees these arrays with the
    // rest of the entry.
    e.trials = qv::alloc_array<std::int32_t>(2);
    e.piece_marks = qv::alloc_array<std::int32_t>(2);
    e.faces = drv_intset_new(2, 2);
    drv_intset *&faces = side == 1 ? p->side_faces1 : p->side_faces2;
    faces = drv_intset_new(2, 2);
    for (int f : {side, side + 2}) {
      drv_intset_insert(e.faces, f);
      drv_intset_insert(faces, f);
    }
  }
  p->combination_list1 = drv_candidate_list_new();
  p->combination_list1->matches[0] = {{0, 1, 0, 1, 1, 1}, {0, 2, 0, 1, 2, 2}, 0.0};
  p->combination_list1->count = 1;
  // The status is 0 although nothing was settled; the failure flag carries the result, so a caller
  // has to look at both.
  ASSERT_EQ(drv_per_read_history(m.cad, &p->face_pairings[0], 1), 0);
  EXPECT_EQ(p->failure, 1);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "Unable to recover the face association. Keep meshing without periodicity\n"),
            1);
  drv_per_work_release(p);
}

TEST(DrvPerGraphs, MissingPieceCurvesAndTransformationsFail) {
  Squares m({{0, 0, 0}, {10, 0, 0}});
  m.faces({1}, {2}, &m.right);
  m.build();
  drv_periodicity *p = m.p();
  ASSERT_EQ(drv_per_containers_init(m.cad, 1), 0);
  p->mode = 1;
  ASSERT_EQ(drv_per_side_resize(p, 1, 1), 0);
  ASSERT_EQ(drv_per_side_resize(p, 2, 1), 0);
  drv_candidate_list *matches = drv_candidate_list_new();
  matches->matches[0] = {{0, 1, 0, 1, 1, 2}, {0, 2, 0, 1, 3, 4}, 0.0};
  matches->count = 1;
  drv_triplemap *none = drv_triplemap_new(5, 5);
  // The map handed in holds no curve for the matched pieces. The call must stop with the failure
  // flag instead of linking curves it could not find.
  EXPECT_EQ(drv_per_store_curve_links(m.cad, p, none, matches, nullptr, 0, shift, &m.right), 0);
  EXPECT_EQ(p->failure, 1);
  drv_triplemap_free(none);
  drv_candidate_list_free(matches);

  // Group 1 of curves 1 and 5, whose transformation is lost.
  const int a[2] = {1, 0}, b[2] = {5, 0};
  ASSERT_EQ(drv_per_link_curves(m.cad, a, b, shift, &m.right, 1, 0), 0);
  // The transformation is stored under the pair of curve ids in the order they were linked, 1 then
  // 5.
  const int key[2] = {1, 5};
  *drv_pairmap_find(p->curve_transform_index, key) = -1;
  drv_intmap *cuts = drv_intmap_new(5, 5);
  drv_intmap_set(cuts, 1, 1);
  drv_intmap_set(cuts, 5, 5);
  // A lost transformation comes back as -1, unlike the missing piece curve above, which returned 0
  // with the failure flag set.
  EXPECT_EQ(drv_per_relink_curve_groups(m.cad, 1, cuts), -1);
  drv_intmap_free(cuts);
  drv_per_work_release(p);
}

TEST(DrvPerRecover, AssociationDistancesGrowAndReleaseOnEveryExit) {
  Squares m({{0, 0, 0}, {10, 0, 0}});
  m.faces({1}, {2}, &m.right);
  m.build();
  m.cut_middle(0, 0);
  drv_periodicity *p = m.p();
  // The recovery is called directly here, without drv_per_process_final, so the mode and the rerun
  // limit are set by hand.
  p->mode = 1;
  p->history_limit = 10;
  ASSERT_EQ(drv_per_containers_init(m.cad, 1), 0);
  // A full array of one: the recovery appends past it.
  quorvane_free(p->association_distances);
  p->association_distances = qv::alloc_array<double>(1);
  p->association_capacity = 1;
  p->association_count = 1;
  ASSERT_EQ(drv_per_recover(m.cad, &p->face_pairings[0], 1, 0), 0);
  EXPECT_EQ(p->failure, 0);
  // The appended distance is the second, so the array of one had to grow; the work tables below
  // must be gone after a successful run too.
  EXPECT_EQ(p->association_count, 2);
  EXPECT_GE(p->association_capacity, 2);
  EXPECT_EQ(p->trial_points, nullptr);
  EXPECT_EQ(p->grid_items1, nullptr);
  EXPECT_EQ(p->matched_pairs, nullptr);
}

TEST(DrvPerFinal, PairingsWithoutNodesAreStillTreated) {
  Squares m({{0, 0, 0}, {10, 0, 0}});
  m.faces({1}, {2}, &m.right);
  m.build();
  drv_periodicity *p = m.p();
  p->face_pairings[0].accepted = 0;
  // Clusters are formed through shared nodes. With none at all, the pairing must still be reached,
  // which its single report as failed shows.
  p->face_pairings[0].node1 = p->face_pairings[0].node2 = 0;
  p->face_node_count = 0;
  EXPECT_EQ(drv_per_process_final(m.cad), 0);
  EXPECT_EQ(p->failed_count, 1);
}

}  // namespace

namespace {

TEST(DrvPerFinal, ARecoveryOutOfMemoryIsReportedAsNotRespected) {
  // The allowance is how many allocations succeed first: none, a few, then some way into the work.
  for (const long k : {0L, 4L, 40L}) {
    SCOPED_TRACE(k);
    Squares m({{0, 0, 0}, {10, 0, 0}});
    m.faces({1}, {2}, &m.right);
    m.build();
    drv_periodicity *p = m.p();
    p->mode = 1;
    p->history_limit = 10;
    // The containers and the edge map are built before the hook is armed, so the failure cannot
    // fall on them.
    ASSERT_EQ(drv_per_containers_init(m.cad, 1), 0);
    ASSERT_EQ(drv_per_map_edge_curves(m.cad), 0);
    // Quiet: the failure falls on the recovery's own work.
    m.kit.session->tolerances.trace_level = 0;
    qv_test::fail_allocation_after(k);
    const int status = drv_per_treat_face_specs(m.cad);
    const bool failed = qv_test::allocation_failed();
    // Switched off before the first check, because the test macros and the message search allocate
    // memory themselves.
    qv_test::fail_allocation_after(-1);
    EXPECT_EQ(status, 0);
    // Makes sure that the failure really struck; an allowance larger than the recovery's needs
    // would prove nothing.
    ASSERT_TRUE(failed);
    EXPECT_EQ(p->failed_count, 1);
    EXPECT_EQ(count_texts(m.kit.c.recorder, "Face periodicity #1 cannot be respected\n"), 1);
    EXPECT_EQ(p->trial_points, nullptr);
    EXPECT_EQ(p->edges_bis1, nullptr);
  }
}

}  // namespace

namespace {

TEST(DrvPerRecover, EachCombinationIsJudgedOnItsOwnDistances) {
  Squares m({{0, 0, 0}, {10, 0, 0}});
  V3 t{10, 0, 0};
  m.faces({1}, {2}, &t);
  m.build();
  // The trial points are built while t is exact. Changing t later alters the measured distances
  // but not the candidate images.
  build_trials(m);
  drv_periodicity *p = m.p();
  const int T = p->extremity_count;
  // The recovery normally provides these three arrays; here they come from the library's allocator
  // and are freed by drv_per_work_release.
  p->image_choice = qv::alloc_array<std::int32_t>(T);
  p->choice_fixed = qv::alloc_array<std::int32_t>(T);
  p->trial_used = qv::alloc_array<std::int32_t>(p->trial_point_count);
  drv_periodic_pairing &pairing = p->face_pairings[0];
  ASSERT_EQ(drv_per_next_combination(p, 1), 0);
  const auto evaluate = [&](double *total) {
    // Pairs, candidates and piece marks from the previous evaluation are dropped first, so that no
    // earlier distance is reused for the next one.
    qv::key_multimap_free(p->matched_pairs);
    drv_candidate_list_free(p->combination_list2);
    p->matched_pairs = qv::key_multimap_new(8, 8, 24, 2, 3);
    p->combination_list2 = drv_candidate_list_new();
    drv_edges_bis_clear_marks(p);
    int improved = 0;
    // With HUGE_VAL as the best total so far, any finite total counts as an improvement.
    EXPECT_EQ(drv_per_evaluate_combination(m.cad, p, &pairing, HUGE_VAL, total, &improved), 0);
    EXPECT_EQ(improved, 1);
    return p->combination_list2->count;
  };
  // Carried 0.1 off: the first matched pair is beyond the tolerance and
  // ends the evaluation.
  t = {10, 0.1, 0};
  double total = 0;
  // Just one of the four pairs is recorded, and the total is its distance alone, 0.1.
  EXPECT_EQ(evaluate(&total), 1);
  EXPECT_NEAR(total, 0.1, 1e-9);
  // Carried exactly: the next combination is matched to its end.
  t = {10, 0, 0};
  // The four sides are matched, and the total is exactly 0, so nothing of the earlier 0.1 remains.
  EXPECT_EQ(evaluate(&total), 4);
  EXPECT_EQ(total, 0.0);
  drv_per_work_release(p);
}

}  // namespace
