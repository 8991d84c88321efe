// Periodicity: the record, the affine transformations sampled from
// callbacks, and the reading of the input's face-set and edge-set
// declarations.

#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "common/support/qv_memory.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;

using V3 = std::array<double, 3>;

// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
// value. After a failing callback the test goes on with whatever stands in out, which starts as
// zeros.
V3 apply(drv_transform_fn fn, void *data, V3 p) {
  V3 out{};
  EXPECT_EQ(fn(p.data(), out.data(), data), 0);
  return out;
}

// The tolerance is absolute and per coordinate, which suits the small coordinates used here.
void expect_near(V3 a, V3 b) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << k;
}

// The center stays zero, so a record applied as matrix * (p - center) + translation reduces to p +
// t. A test that needs another center or the identity flag sets it afterwards.
drv_affine_transform translation(V3 t) {
  drv_affine_transform r{};
  r.matrix[0] = r.matrix[4] = r.matrix[8] = 1.0;
  for (int k = 0; k < 3; ++k) r.translation[k] = t[k];
  return r;
}

// Not an isometry: each direction comes out 0.2 longer, so sampling an inverse from it must be
// refused.
int scale_12(const double *p, double *q, void *) {
  for (int k = 0; k < 3; ++k) q[k] = 1.2 * p[k];
  return 0;
}
// A quarter turn about z: (1, 0, 0) goes to (0, 1, 0). It has no translation, so it differs from
// shift in its linear part alone.
int rotate_z(const double *p, double *q, void *) {
  q[0] = -p[1];
  q[1] = p[0];
  q[2] = p[2];
  return 0;
}
// Reports an error without writing q. The status is 3 so that a caller's own -1 can be told from a
// status merely passed through.
int failing(const double *, double *, void *) { return 3; }
// Succeeds, yet sends every point to (1, 1, 1). The refusal must therefore come from the sampled
// images, since the status says nothing.
int collapse(const double *, double *q, void *) {
  q[0] = q[1] = q[2] = 1.0;
  return 0;
}
// Translation by the V3 the data points to.
int shift(const double *p, double *q, void *data) {
  const V3 &t = *static_cast<const V3 *>(data);
  for (int k = 0; k < 3; ++k) q[k] = p[k] + t[k];
  return 0;
}

TEST(DrvTransforms, SolveAndApply) {
  // Row by row this reads 2y = 2, x = 3, 4z = 8, which gives (3, 1, 2). The determinant is -2 * (1
  // * 4) = -8 and is what the solver returns, sign included.
  const double a[9] = {0, 2, 0, 1, 0, 0, 0, 0, 4};
  const double b[3] = {2, 3, 8};
  double x[3] = {-1, -1, -1};
  EXPECT_EQ(drv_solve3x3(a, b, x), -8.0);
  EXPECT_EQ(x[0], 3.0);
  EXPECT_EQ(x[1], 1.0);
  EXPECT_EQ(x[2], 2.0);
  // The second row is twice the first, so the determinant is 0. That return value is the sign of
  // failure, and x must keep its old content, here the 7.
  const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  x[0] = 7.0;
  EXPECT_EQ(drv_solve3x3(singular, b, x), 0.0);
  EXPECT_EQ(x[0], 7.0);
  const double v[3] = {3, 4, 12};
  EXPECT_EQ(qv::norm3(v), 13.0);
  // With the center at (1, 0, 0), the point (1, 1, 1) becomes (0, 1, 1) before the matrix and (1,
  // 3, 4) after the translation.
  drv_affine_transform t = translation({1, 2, 3});
  t.center[0] = 1.0;
  expect_near(apply(drv_affine_transform_apply, &t, {1, 1, 1}), {1, 3, 4});
}

TEST(DrvTransforms, Inverses) {
  Kit kit;
  drv_cad *cad = kit.working();
  kit.session->tolerances.trace_level = 20;
  drv_affine_transform t = translation({1, 2, 3}), inverse{};
  ASSERT_EQ(drv_transform_inverse(cad, drv_affine_transform_apply, &t, &inverse), 0);
  // The inverse is sampled: its center is the image of the origin, (1, 2, 3), and its translation
  // is the origin itself. Applying it subtracts the center first, so (2, 2, 3) gives (1, 0, 0).
  expect_near({inverse.center[0], inverse.center[1], inverse.center[2]}, {1, 2, 3});
  expect_near({inverse.translation[0], inverse.translation[1], inverse.translation[2]}, {0, 0, 0});
  expect_near(apply(drv_affine_transform_apply, &inverse, {1, 2, 3}), {0, 0, 0});
  expect_near(apply(drv_affine_transform_apply, &inverse, {2, 2, 3}), {1, 0, 0});

  // The message is counted before the two calls below, so the count of 1 belongs to the scaling
  // alone.
  EXPECT_EQ(drv_transform_inverse(cad, scale_12, nullptr, &inverse), -1);
  EXPECT_EQ(count_texts(kit.c.recorder, "Non enought isometric transformation\n"), 1);
  EXPECT_EQ(drv_transform_inverse(cad, collapse, nullptr, &inverse), -1);
  // The callback's status 3 is turned into -1.
  EXPECT_EQ(drv_transform_inverse(cad, failing, nullptr, &inverse), -1);

  // The turn sends (1, 0, 0) to (0, 1, 0) and (0, 1, 0) to (-1, 0, 0); the inverse has to lead
  // both images back.
  ASSERT_EQ(drv_transform_inverse(cad, rotate_z, nullptr, &inverse), 0);
  expect_near(apply(drv_affine_transform_apply, &inverse, {0, 1, 0}), {1, 0, 0});
  expect_near(apply(drv_affine_transform_apply, &inverse, {-1, 0, 0}), {0, 1, 0});
}

TEST(DrvTransforms, CompositionAndLinearParts) {
  // Identity-marked records are not evaluated: their contents say otherwise.
  drv_affine_transform a = translation({5, 0, 0}), b = translation({0, 5, 0}), out{};
  // Had the two translations been evaluated, (1, 2, 3) would come out as (6, 7, 3) instead of
  // unchanged.
  a.flags = b.flags = DRV_AFFINE_IDENTITY;
  ASSERT_EQ(drv_transform_compose(drv_affine_transform_apply, &a, drv_affine_transform_apply, &b, &out), 0);
  EXPECT_TRUE(out.flags & DRV_AFFINE_IDENTITY);
  expect_near(apply(drv_affine_transform_apply, &out, {1, 2, 3}), {1, 2, 3});

  // The first transformation given is applied first: (1, 2, 3) is shifted to (11, 2, 3), then
  // turned to (-2, 11, 3). The other order would give (8, 1, 3).
  V3 t{10, 0, 0};
  ASSERT_EQ(drv_transform_compose(shift, &t, rotate_z, nullptr, &out), 0);
  expect_near(apply(drv_affine_transform_apply, &out, {1, 2, 3}), {-2, 11, 3});
  EXPECT_EQ(drv_transform_compose(shift, &t, collapse, nullptr, &out), -1);
  EXPECT_EQ(drv_transform_compose(failing, nullptr, shift, &t, &out), -1);

  // The result is 0 for the same linear part, 1 for a different one and -1 when a callback fails.
  // Two shifts agree whatever their translations are.
  V3 u{0, -3, 1};
  EXPECT_EQ(drv_transform_same_linear_part(shift, &t, shift, &u, 1e-6), 0);
  EXPECT_EQ(drv_transform_same_linear_part(shift, &t, rotate_z, nullptr, 1e-6), 1);
  // The tolerance is compared with squared lengths: 1.2 scaling differs by
  // 0.04 squared per direction.
  EXPECT_EQ(drv_transform_same_linear_part(shift, &t, scale_12, nullptr, 0.05), 0);
  EXPECT_EQ(drv_transform_same_linear_part(shift, &t, scale_12, nullptr, 0.03), 1);
  // A failing callback gives -1 however wide the tolerance is.
  EXPECT_EQ(drv_transform_same_linear_part(failing, nullptr, shift, &t, 1.0), -1);
}

// Planar faces 1..n (input ids 1..n), face i's box set by hand.
struct Model {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // Low corner at [0], high corner at [1]. They are kept here because the working faces that
  // receive them exist only from read() on.
  std::vector<std::array<V3, 2>> boxes;
  drv_cad *cad = nullptr;
  // All faces lie on the one plane and get the same uv segment, so their edges coincide in space
  // whatever the boxes say. EdgeDeclarations relies on this.
  explicit Model(std::vector<std::array<V3, 2>> face_boxes) : boxes(std::move(face_boxes)) {
    for (std::size_t f = 0; f < boxes.size(); ++f) {
      kit.face(cad_test::plane_surface, &plane);
      kit.edge(static_cast<int>(f), {{0, 0}, {1, 0}});
    }
  }
  // Without a callback the reading has to find a translation from the boxes. The data pointer is
  // kept in the pairing, so what it points to must outlive the reading and the later calls. A
  // failed ASSERT here leaves only this helper, not the test that called it.
  void declare(std::vector<int> a, std::vector<int> b, drv_transform_fn fn = nullptr, void *data = nullptr) {
    ASSERT_EQ(
        quorvane_cad_add_face_multiple_periodicity_with_transformation_function(
            kit.model, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), fn, data),
        0);
  }
  // There is no callback, so the translation always has to be found from the extents of the edges.
  void declare_edges(std::vector<int> a, std::vector<int> b) {
    ASSERT_EQ(quorvane_cad_add_edge_multiple_periodicity_with_transformation_function(
                  kit.model, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                  nullptr, nullptr),
              0);
  }
  // The working CAD with its record: the status of the reading.
  int read() {
    // Declarations have to be in kit.model before this point, since the tests read them through
    // the working CAD made here.
    cad = kit.working();
    kit.session->tolerances.trace_level = 20;
    for (std::size_t f = 0; f < boxes.size(); ++f)
      for (int k = 0; k < 3; ++k) {
        // The boxes must be overwritten before drv_periodicity_read_input, which derives the
        // missing translations from them.
        drv_cad_face(cad, static_cast<int>(f))->xyz_min[k] = boxes[f][0][k];
        drv_cad_face(cad, static_cast<int>(f))->xyz_max[k] = boxes[f][1][k];
      }
    // Status 0 does not promise a record: with no declaration the pointer stays null. Hence the
    // separate check, and the -1 below in place of a call without a record.
    EXPECT_EQ(drv_periodicity_new(cad), 0);
    EXPECT_NE(cad->periodicity, nullptr);
    return cad->periodicity ? drv_periodicity_read_input(cad) : -1;
  }
  // Valid only after read(), because cad is null until then.
  drv_periodicity *p() const { return cad->periodicity; }
  // The index follows the order of declaration, with dropped repeats not counted. The reference
  // goes stale once the record is freed.
  const drv_periodic_pairing &face_pairing(int i) const { return p()->face_pairings[i]; }
};

// The box of a unit square in the plane z = 0, from x to x + 1.
std::array<V3, 2> unit_at(double x) { return {V3{x, 0, 0}, V3{x + 1, 1, 0}}; }

TEST(DrvPeriodicityInput, NoDeclarationNoRecord) {
  // Having no declarations is not an error: the status is 0, the record stays null, and freeing
  // must accept that.
  Kit kit;
  drv_cad *cad = kit.working();
  EXPECT_EQ(drv_periodicity_new(cad), 0);
  EXPECT_EQ(cad->periodicity, nullptr);
  drv_periodicity_free(cad);  // nothing to free
}

TEST(DrvPeriodicityInput, RefusedDeclarationsKeepTheirPlace) {
  Model m({unit_at(0), unit_at(2), unit_at(4), unit_at(6), unit_at(8), unit_at(10), unit_at(12)});
  // Three kinds of declaration: a face twice on one side, a face on both sides, and a sound one.
  // The first two must be refused without failing the whole reading, so read() still returns 0.
  m.declare({7, 7}, {1});
  m.declare({3}, {3, 2});
  m.declare({1}, {2});
  ASSERT_EQ(m.read(), 0);
  EXPECT_EQ(m.p()->curve_work_size, 15);
  ASSERT_EQ(m.p()->face_pairing_count, 3);
  // Refused pairings stay in the array with accepted at 0, so the sound third declaration is found
  // at index 2.
  EXPECT_EQ(m.face_pairing(0).accepted, 0);
  EXPECT_EQ(m.face_pairing(1).accepted, 0);
  EXPECT_EQ(m.face_pairing(2).accepted, 1);
  EXPECT_EQ(
      count_texts(m.kit.c.recorder, "Same face 7 appears several times in the same group of periodicity\n"),
      1);
  EXPECT_EQ(count_texts(m.kit.c.recorder,
                        "intersection not allowed : face 3 belongs to two groups of periodic face\n"),
            1);
  // Refused pairings are no nodes; the accepted one numbers afresh.
  EXPECT_EQ(m.face_pairing(0).node1, 0);
  EXPECT_EQ(m.face_pairing(2).node1, 1);
  EXPECT_EQ(m.face_pairing(2).node2, 2);
  // Every named face is periodic, refused or not.
  for (int id : {1, 2, 3, 7}) EXPECT_NE(drv_intset_find(m.p()->periodic_face_ids, id), 0) << id;
  // No edges were declared, so the set of edge ids is not created at all.
  EXPECT_EQ(m.p()->periodic_edge_ids, nullptr);
  // Faces 10 apart without a callback: a translation found from the boxes.
  V3 t{0, 0, 0};
  // Box 1 starts at x = 0 and ends at 1, box 2 starts at 2 and ends at 3. Both corners are offset
  // by 2, so the origin goes to (2, 0, 0) and the inverse brings (3, 1, 0) back to (1, 1, 0).
  const drv_periodic_pairing &s = m.face_pairing(2);
  EXPECT_EQ(s.transform, drv_affine_transform_apply);
  // A translation found by the reading belongs to the pairing, unlike the data of a caller's
  // callback.
  EXPECT_EQ(s.owns_transform_data, 1);
  expect_near(apply(s.transform, s.transform_data, t), {2, 0, 0});
  expect_near(apply(s.inverse, s.inverse_data, {3, 1, 0}), {1, 1, 0});
}

TEST(DrvPeriodicityInput, RepeatsAreDroppedAndSidesShareNodes) {
  // Declared before the model, so it is still alive when the model that holds its address is
  // destroyed.
  V3 t{1, 0, 0};
  Model m({unit_at(0), unit_at(1), unit_at(2)});
  m.declare({1}, {2}, shift, &t);
  // The first declaration with its sides swapped counts as a repeat, although shift is given in
  // the same sense and not reversed. Two pairings remain out of three.
  m.declare({2}, {1}, shift, &t);
  m.declare({1}, {3}, shift, &t);
  ASSERT_EQ(m.read(), 0);
  ASSERT_EQ(m.p()->face_pairing_count, 2);
  EXPECT_EQ(m.face_pairing(0).node1, 1);
  EXPECT_EQ(m.face_pairing(0).node2, 2);
  // The side {1} already is node 1 from the first pairing and is reused; {3} is new and becomes
  // node 3.
  EXPECT_EQ(m.face_pairing(1).node1, 1);
  EXPECT_EQ(m.face_pairing(1).node2, 3);
  EXPECT_EQ(m.p()->face_node_count, 3);
  // The caller's callback is kept, not owned; the inverse is sampled.
  EXPECT_EQ(m.face_pairing(1).transform, shift);
  EXPECT_EQ(m.face_pairing(1).transform_data, &t);
  EXPECT_EQ(m.face_pairing(1).owns_transform_data, 0);
  expect_near(apply(m.face_pairing(1).inverse, m.face_pairing(1).inverse_data, {3, 0, 0}), {2, 0, 0});
}

TEST(DrvPeriodicityInput, TranslationsFromBoxes) {
  // The first box measures 1 by 50. The low and high corners each give an x offset, and their
  // difference may not exceed a hundredth of the 50, which is 0.5. Offsets of 10 and 10.4 pass,
  // offsets of 10 and 10.9 do not.
  struct Case {
    const char *name;
    std::array<V3, 2> box2;
    bool accepted;
  };
  const Case cases[] = {
      {"exact", {V3{10, 0, 0}, V3{11, 50, 0}}, true},
      {"mismatch 0.4 under a hundredth of 50", {V3{10, 0, 0}, V3{11.4, 50, 0}}, true},
      // Whole-number truncation of the mismatch used to let this pass.
      {"mismatch 0.9 over a hundredth of 50", {V3{10, 0, 0}, V3{11.9, 50, 0}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Model m({{V3{0, 0, 0}, V3{1, 50, 0}}, c.box2});
    m.declare({1}, {2});
    ASSERT_EQ(m.read(), 0);
    EXPECT_EQ(m.face_pairing(0).accepted, c.accepted ? 1 : 0);
    EXPECT_EQ(count_texts(m.kit.c.recorder, "Wrong periodic specification : cannot find any translation\n"),
              c.accepted ? 0 : 1);
    if (c.accepted) {
      const drv_periodic_pairing &s = m.face_pairing(0);
      // For the second case this is 0.5 * (11.4 - 1 + 10) = 10.2, halfway between the offsets 10
      // and 10.4.
      const double mid = 0.5 * (c.box2[1][0] - 1.0 + 10.0);  // the two x offsets' mean
      expect_near(apply(s.transform, s.transform_data, {0, 0, 0}), {mid, 0, 0});
    }
  }
}

TEST(DrvPeriodicityInput, EdgeDeclarations) {
  Model m({unit_at(0), unit_at(2)});
  m.declare_edges({1}, {2});   // the two kit edges: (0,0)-(1,0) on faces at x 0 and x 0
  m.declare_edges({1}, {99});  // names no edge use: an empty box
  ASSERT_EQ(m.read(), 0);
  // Without face declarations neither the set of face ids nor the map from id to position exists,
  // so code using them has to allow for null.
  EXPECT_EQ(m.p()->periodic_face_ids, nullptr);
  EXPECT_EQ(m.p()->face_index_of_id, nullptr);
  ASSERT_EQ(m.p()->edge_pairing_count, 2);
  // Both edges lie in the same place, so the translation found is zero. The face boxes, 2 apart,
  // play no part in it.
  const drv_periodic_pairing &same = m.p()->edge_pairings[0];
  EXPECT_EQ(same.accepted, 1);
  expect_near(apply(same.transform, same.transform_data, {0.5, 0, 0}), {0.5, 0, 0});
  EXPECT_EQ(m.p()->edge_pairings[1].accepted, 0);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "Wrong periodic specification : cannot find any translation\n"), 1);
  // Edge 99 is listed as periodic although its pairing was refused, just as refused faces are.
  for (int id : {1, 2, 99}) EXPECT_NE(drv_intset_find(m.p()->periodic_edge_ids, id), 0) << id;
}

TEST(DrvPeriodicityInput, MemoryFailuresReleaseBothArrays) {
  Model m({unit_at(0), unit_at(2), unit_at(4)});
  m.declare({1}, {2});
  m.declare({2}, {3});
  m.declare_edges({1}, {2});
  ASSERT_EQ(m.read(), 0);
  int failures = 0;
  // Each round lets n allocations succeed and makes the next one fail, until a round gets through
  // without a failure. Every allocation of the reading is thus failed once.
  for (long n = 0;; ++n) {
    drv_periodicity_free(m.cad);
    ASSERT_EQ(drv_periodicity_new(m.cad), 0);
    // Taken after the new record is made, so that record is included in the count.
    const long live = qv_test::live_blocks();
    qv_test::fail_allocation_after(n);
    const int status = drv_periodicity_read_input(m.cad);
    const bool failed = qv_test::allocation_failed();
    // Disarmed before the checks, so that allocations made by them or by the cleaning up are not
    // hit.
    qv_test::fail_allocation_after(-1);
    if (!failed) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(m.p()->face_pairing_count, 2);
      EXPECT_EQ(m.p()->edge_pairing_count, 1);
      break;
    }
    ++failures;
    EXPECT_EQ(status, -5) << "allocation " << n + 1;
    // Both arrays must be gone whichever one the failure struck, faces or edges.
    EXPECT_EQ(m.p()->face_pairings, nullptr);
    EXPECT_EQ(m.p()->edge_pairings, nullptr);
    // Only the record itself was there before.
    drv_periodicity_free(m.cad);
    // The record itself was in the count and is now freed, hence one less. Any block leaked by the
    // failed reading would make the number larger.
    EXPECT_EQ(qv_test::live_blocks(), live - 1) << "allocation " << n + 1;
    ASSERT_EQ(drv_periodicity_new(m.cad), 0);
  }
  // Guards against a hook that fails nothing, in which case the loop would end at once and prove
  // nothing.
  EXPECT_GT(failures, 5);
}

}  // namespace

namespace {

// A working CAD with an empty record and its input-processing containers.
struct Graph {
  Kit kit;
  // Initialised from kit, so it must stay declared after it.
  drv_cad *cad = kit.working();
  drv_periodicity *p = nullptr;
  Graph() {
    cad->periodicity = qv::alloc_array<drv_periodicity>(1);
    p = cad->periodicity;
    // There is no declaration here from which a reading could fill in these sizes, so they are set
    // by hand, before the containers are made.
    p->face_decl_count = 4;
    p->curve_work_size = 20;
    EXPECT_EQ(drv_per_containers_init(cad, 0), 0);
    kit.session->tolerances.trace_level = 20;
    kit.session->tolerances.periodic_tolerance = 1e-6;
  }
  int group(int face) const {
    // Stays 0 when the face is in no group; real groups are numbered from 1.
    int g = 0;
    drv_intmap_find(p->face_group_of, face, &g);
    return g;
  }
  V3 map(int a, int b, V3 x) const {
    // The key is ordered: (a, b) and (b, a) are separate entries with separate transformations.
    // The value found is a position in face_transforms.
    const int key[2] = {a, b};
    const int *i = drv_pairmap_find(p->face_transform_index, key);
    EXPECT_NE(i, nullptr) << a << " -> " << b;
    if (!i) return {};
    const drv_transform_pair &t = p->face_transforms[*i];
    return apply(t.fn, t.data, x);
  }
};

TEST(DrvPeriodicGraphs, ChainsOfFacesAndCyclicRefusal) {
  Graph g;
  drv_affine_transform t = translation({1, 0, 0});
  ASSERT_EQ(drv_per_link_faces(g.cad, 3, 7, drv_affine_transform_apply, &t), 0);
  ASSERT_EQ(drv_per_link_faces(g.cad, 7, 9, rotate_z, nullptr), 0);
  EXPECT_EQ(g.group(3), 1);
  EXPECT_EQ(g.group(9), 1);
  EXPECT_EQ(g.p->face_group_count, 1);
  // Three faces make 3 * 2 = 6 ordered pairs. Linking 7 to 9 has to add the pair (3, 9), which was
  // never linked directly, in both directions.
  EXPECT_EQ(g.p->face_transform_count, 6);
  // (3, 9): T then U; (9, 3) back.
  expect_near(g.map(3, 9, {1, 2, 3}), {-2, 2, 3});
  // Forwards, (1, 2, 3) is shifted to (2, 2, 3) and turned to (-2, 2, 3); this is the way back.
  expect_near(g.map(9, 3, {-2, 2, 3}), {1, 2, 3});
  expect_near(g.map(9, 7, {0, 1, 0}), {1, 0, 0});
  // The same linear part with another translation is accepted, another
  // linear part is a cyclic periodicity.
  V3 far{-40, 7, 0};
  // The stored way from 3 to 9 is the turn plus a translation of (0, 1, 0). The bare turn has the
  // same linear part and is accepted, but does not replace what is stored.
  EXPECT_EQ(drv_per_link_faces(g.cad, 3, 9, rotate_z, nullptr), 0);
  EXPECT_EQ(drv_per_link_faces(g.cad, 3, 9, shift, &far), -1);
  EXPECT_EQ(count_texts(g.kit.c.recorder, "cyclic face periodicity : not allowed\n"), 1);
  EXPECT_EQ(g.p->face_transform_count, 6);
  // A failing callback is an error too, but not a cyclic one, so the count of messages stays at 1.
  EXPECT_EQ(drv_per_link_faces(g.cad, 3, 9, failing, nullptr), -1);
  EXPECT_EQ(count_texts(g.kit.c.recorder, "cyclic face periodicity : not allowed\n"), 1);
}

TEST(DrvPeriodicGraphs, GroupsMergeUnderTheSmallerNumber) {
  Graph g;
  drv_affine_transform a = translation({1, 0, 0}), b = translation({0, 1, 0}), t = translation({0, 0, 5});
  // Compared byte by byte at the end: merging two groups must not write into the caller's
  // transformation.
  const drv_affine_transform t_before = t;
  ASSERT_EQ(drv_per_link_faces(g.cad, 1, 2, drv_affine_transform_apply, &a), 0);
  ASSERT_EQ(drv_per_link_faces(g.cad, 5, 6, drv_affine_transform_apply, &b), 0);
  EXPECT_EQ(g.group(5), 2);
  // Joins group 1 {1, 2} with group 2 {5, 6}. All four faces move under number 1, and key 2 has to
  // disappear from the multimap.
  ASSERT_EQ(drv_per_link_faces(g.cad, 2, 5, drv_affine_transform_apply, &t), 0);
  for (int f : {1, 2, 5, 6}) EXPECT_EQ(g.group(f), 1) << f;
  EXPECT_EQ(qv::key_multimap_count(g.p->face_groups, 1), 4);
  EXPECT_EQ(qv::key_multimap_key_slot(g.p->face_groups, 2), 0);
  // 1 -> 6: a, then t, then b.
  expect_near(g.map(1, 6, {1, 0, 0}), {2, 1, 5});
  // The way back undoes b, then t, then a. From 5 to 1 only t and a are undone, which takes the
  // origin to (-1, 0, -5).
  expect_near(g.map(6, 1, {2, 1, 5}), {1, 0, 0});
  expect_near(g.map(5, 1, {0, 0, 0}), {-1, 0, -5});
  EXPECT_EQ(std::memcmp(&t, &t_before, sizeof t), 0);
  // Four faces make 4 * 3 = 12 ordered pairs.
  EXPECT_EQ(g.p->face_transform_count, 12);
}

TEST(DrvPeriodicGraphs, PairMapsAndFacePairs) {
  drv_pairmap *map = drv_pairmap_new(5, 373);
  ASSERT_NE(map, nullptr);
  // All three keys add up to 5, so a hash built on the sum would make them collide. They must
  // still get separate slots, and (1, 4) must not be taken for (4, 1).
  const int ab[2] = {1, 4}, ba[2] = {4, 1}, cd[2] = {2, 3};
  const int s1 = drv_pairmap_set(map, ab, 10);
  EXPECT_NE(drv_pairmap_set(map, ba, 20), s1);
  EXPECT_NE(drv_pairmap_set(map, cd, 30), s1);
  // Setting a key again overwrites the value in its slot and adds no entry.
  EXPECT_EQ(drv_pairmap_set(map, ab, 11), s1);
  EXPECT_EQ(*drv_pairmap_find(map, ab), 11);
  EXPECT_EQ(*drv_pairmap_find(map, ba), 20);
  // Filled exactly to capacity, which must not make the map grow yet. The keys start at (100, 0)
  // to stay clear of the three above.
  for (int k = 0; map->keys->count < 373; ++k) {
    const int key[2] = {100 + k, k};
    ASSERT_NE(drv_pairmap_set(map, key, k), 0);
  }
  EXPECT_EQ(map->keys->capacity, 373);
  const int more[2] = {-1, -1};
  ASSERT_NE(drv_pairmap_set(map, more, 1), 0);
  EXPECT_EQ(map->keys->capacity, 394);
  drv_pairmap_free(map);
  map = drv_pairmap_new(5, 374);
  // This sets 375 keys in a map made for 374, so the last one forces the growth.
  for (int k = 0; k <= 374; ++k) {
    const int key[2] = {k, 0};
    ASSERT_NE(drv_pairmap_set(map, key, k), 0);
  }
  EXPECT_EQ(map->keys->capacity, 396);
  // This key was set in the earlier map only, and looking up an absent key gives null.
  EXPECT_EQ(drv_pairmap_find(map, more), nullptr);
  drv_pairmap_free(map);

  drv_intset *set1 = drv_intset_new(3, 3), *set2 = drv_intset_new(3, 3);
  drv_intmap *m12 = drv_intmap_new(3, 3), *m21 = drv_intmap_new(3, 3);
  for (int f : {1, 2}) drv_intset_insert(set1, f);
  for (int f : {11, 12}) drv_intset_insert(set2, f);
  int f1 = 0, f2 = 0;
  // The result is 1 only when exactly one unpaired face is left on each side, because only then is
  // the match forced. Two free faces leave a choice, and the result is 0.
  EXPECT_EQ(drv_per_face_pair_remaining(set1, set2, m12, m21, &f1, &f2), 0);  // two free on each side
  drv_intmap_set(m12, 1, 11);
  drv_intmap_set(m21, 11, 1);
  EXPECT_EQ(drv_per_face_pair_remaining(set1, set2, m12, m21, &f1, &f2), 1);
  EXPECT_EQ(f1, 2);
  EXPECT_EQ(f2, 12);
  drv_intmap_set(m12, 2, 12);
  drv_intmap_set(m21, 12, 2);
  // Nothing is left to pair, which gives 0 as well.
  EXPECT_EQ(drv_per_face_pair_remaining(set1, set2, m12, m21, &f1, &f2), 0);
  drv_intmap_set(m12, 2, 13);  // a partner outside set 2
  EXPECT_EQ(drv_per_face_pair_remaining(set1, set2, m12, m21, &f1, &f2), -1);
  drv_intset_free(set1);
  drv_intset_free(set2);
  drv_intmap_free(m12);
  drv_intmap_free(m21);
}

TEST(DrvPeriodicityProcessInput, SidesAreLinkedFaceByFace) {
  V3 t{10, 0, 0};
  Model m({unit_at(0), unit_at(1), unit_at(2), unit_at(10)});
  m.declare({1, 2, 3}, {4}, shift, &t);
  // The reading comes first: drv_per_process_input works on the pairings it leaves in the record.
  ASSERT_EQ(m.read(), 0);
  ASSERT_EQ(drv_per_process_input(m.cad), 0);
  drv_periodicity *p = m.p();
  EXPECT_EQ(p->face_group_count, 1);
  // Faces sharing a side end up in one group with their partner, so three against one gives a
  // single group of four.
  EXPECT_EQ(qv::key_multimap_count(p->face_groups, 1), 4);
  const auto map = [&](int a, int b, V3 x) {
    const int key[2] = {a, b};
    const int *i = drv_pairmap_find(p->face_transform_index, key);
    EXPECT_NE(i, nullptr);
    return i ? apply(p->face_transforms[*i].fn, p->face_transforms[*i].data, x) : V3{};
  };
  expect_near(map(1, 2, {3, 4, 5}), {3, 4, 5});  // one side: identity
  expect_near(map(1, 3, {3, 4, 5}), {3, 4, 5});
  expect_near(map(2, 4, {0, 0, 0}), {10, 0, 0});
  // The caller's callback is stored with its data, not owned.
  const int key[2] = {1, 4};
  EXPECT_EQ(p->face_transforms[*drv_pairmap_find(p->face_transform_index, key)].data, &t);
}

TEST(DrvPeriodicityProcessInput, UnknownFacesAndContradictionsStop) {
  V3 t{1, 0, 0};
  {
    Model m({unit_at(0), unit_at(1)});
    m.declare({1}, {2}, shift, &t);
    ASSERT_EQ(m.read(), 0);
    // The map now names position 40 while the CAD has two faces. The processing must refuse it and
    // leave no containers behind.
    drv_intmap_set(m.p()->face_index_of_id, 2, 40);  // a position past the faces
    EXPECT_EQ(drv_per_process_input(m.cad), -1);
    EXPECT_EQ(m.p()->face_groups, nullptr);
    EXPECT_EQ(m.p()->face_transforms, nullptr);
  }
  Model m({unit_at(0), unit_at(1), unit_at(2)});
  m.declare({1}, {2}, shift, &t);
  m.declare({2}, {3}, shift, &t);
  m.declare({1}, {3}, rotate_z, nullptr);
  // The reading accepts all three declarations, since each is sound by itself. Only linking them
  // shows that 1 to 3 is already a translation by 2 and cannot also be a turn.
  ASSERT_EQ(m.read(), 0);
  EXPECT_EQ(drv_per_process_input(m.cad), -1);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "cyclic face periodicity : not allowed\n"), 1);
  EXPECT_EQ(m.p()->face_groups, nullptr);
}

TEST(DrvPeriodicityProcessInput, ContradictoryDeclarationsStopTheRunBeforeAnyRepair) {
  V3 t{1, 0, 0};
  Model m({unit_at(0), unit_at(1), unit_at(2)});
  m.declare({1}, {2}, shift, &t);
  m.declare({2}, {3}, shift, &t);
  m.declare({3}, {1}, rotate_z, nullptr);
  // The session makes its own working CAD here, so read() is not called and the model's own cad
  // stays null.
  drv_session_set_cad(m.kit.session, m.kit.model);
  m.kit.session->verbosity = 20;
  EXPECT_EQ(drv_session_compute(m.kit.session), -1);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "Getting input periodicity"), 1);
  // The first message shows that the periodicity stage was reached, the absence of this one that
  // the run stopped before the next stage.
  EXPECT_EQ(count_texts(m.kit.c.recorder, "Creating topological proximity information"), 0);
}

}  // namespace

namespace {

// The sign of a curve is part of the stored triple (curve, face, sign), so both signs are tried. A
// result of 0 means that the curve is not in this group with face 0.
int orientation(const drv_periodicity *p, int group, int curve) {
  for (int s : {1, -1}) {
    const int t[3] = {curve, 0, s};
    if (qv::key_multimap_find(p->curve_groups, group, t)) return s;
  }
  return 0;
}

TEST(DrvPeriodicGraphs, CurveContradictionsWarnOnlyInTheFinalProcessing) {
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Graph g;
    g.p->mode = mode;
    drv_affine_transform t = translation({1, 0, 0});
    const int c1[2] = {1, 0}, c2[2] = {2, 0}, c3[2] = {3, 0};
    ASSERT_EQ(drv_per_link_curves(g.cad, c1, c2, drv_affine_transform_apply, &t, 1, 0), 0);
    ASSERT_EQ(drv_per_link_curves(g.cad, c2, c3, drv_affine_transform_apply, &t, 1, 0), 0);
    EXPECT_EQ(g.p->curve_transform_count, 6);
    // The chain 1 to 2 to 3 is a translation, and a turn from 1 to 3 contradicts it. Mode 0
    // refuses with -1, mode 1 warns and goes on with 0; in neither case is a transformation added.
    EXPECT_EQ(drv_per_link_curves(g.cad, c1, c3, rotate_z, nullptr, 1, 0), mode == 1 ? 0 : -1);
    EXPECT_EQ(count_texts(g.kit.c.recorder, "warning, may have a cyclic periodicity\n"), mode);
    EXPECT_EQ(count_texts(g.kit.c.recorder, "cyclic edge periodicity : not allowed\n"), 1 - mode);
    EXPECT_EQ(g.p->curve_transform_count, 6);
  }
}

TEST(DrvPeriodicGraphs, DisagreeingOrientationsNegateTheRenumberedGroupOnly) {
  Graph g;
  drv_affine_transform t = translation({1, 0, 0});
  // Indexed by curve number, so e[5] is curve 5 on face 0. The {0, 0} entries only fill the gaps.
  const int e[10][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 0}, {0, 0}, {5, 0}, {6, 0}, {0, 0}, {8, 0}, {9, 0}};
  ASSERT_EQ(drv_per_link_curves(g.cad, e[1], e[2], drv_affine_transform_apply, &t, 1, 0), 0);
  ASSERT_EQ(drv_per_link_curves(g.cad, e[5], e[6], drv_affine_transform_apply, &t, -1, 0), 0);
  ASSERT_EQ(drv_per_link_curves(g.cad, e[8], e[9], drv_affine_transform_apply, &t, 1, 0), 0);
  EXPECT_EQ(orientation(g.p, 2, 6), -1);
  // Curve 2 has sign 1, so an opposite link wants curve 5 at -1, but group 2 holds it at 1. Group
  // 2 is therefore negated as it moves into group 1: curve 5 becomes -1 and curve 6 goes from -1
  // to 1.
  ASSERT_EQ(drv_per_link_curves(g.cad, e[2], e[5], drv_affine_transform_apply, &t, -1, 0), 0);
  for (int c : {1, 2}) EXPECT_EQ(orientation(g.p, 1, c), 1) << c;
  EXPECT_EQ(orientation(g.p, 1, 5), -1);
  EXPECT_EQ(orientation(g.p, 1, 6), 1);
  // Group 3 takes no part in the merge and must keep its signs.
  EXPECT_EQ(orientation(g.p, 3, 8), 1);
  EXPECT_EQ(orientation(g.p, 3, 9), 1);
  EXPECT_EQ(qv::key_multimap_key_slot(g.p->curve_groups, 2), 0);
  for (int c : {1, 2, 5, 6}) {
    int group = 0;
    drv_intmap_find(g.p->curve_group_of, c, &group);
    EXPECT_EQ(group, 1) << c;
    const int key[2] = {c, 0};
    EXPECT_EQ(*drv_pairmap_find(g.p->curve_face_group, key), 1);
    const int one = 1, two = 2;
    // The reverse lookup from curve to groups has to follow the renumbering, with no entry left
    // for the vanished group 2.
    EXPECT_NE(qv::key_multimap_find(g.p->curve_groups_of, c, &one), 0);
    EXPECT_EQ(qv::key_multimap_find(g.p->curve_groups_of, c, &two), 0);
  }
  // Every cross pair has its transformation: 1 -> 6 is three steps of t.
  const int key[2] = {1, 6};
  const int *i = drv_pairmap_find(g.p->curve_transform_index, key);
  ASSERT_NE(i, nullptr);
  expect_near(apply(g.p->curve_transforms[*i].fn, g.p->curve_transforms[*i].data, {0, 0, 0}), {3, 0, 0});
}

}  // namespace

namespace {

TEST(DrvPeriodicityOutput, FaceGroupsAreDeclaredPairByPair) {
  Graph g;
  drv_affine_transform t = translation({1, 0, 0});
  ASSERT_EQ(drv_per_link_faces(g.cad, 4, 9, drv_affine_transform_apply, &t), 0);
  ASSERT_EQ(drv_per_link_faces(g.cad, 4, 12, drv_affine_transform_apply, &t), 0);
  quorvane_cad_t *out = quorvane_cad_new(g.kit.c.context);
  // The whole list of texts is compared below, so messages from the linking must not be in it.
  g.kit.c.recorder.messages.clear();
  ASSERT_EQ(drv_periodicity_declare_output(g.cad, out), 0);
  EXPECT_EQ(
      dravik_test::texts(g.kit.c.recorder),
      (std::vector<std::string>{"\nfaces : 9 ----> 4", "\nfaces : 12 ----> 4", "\nfaces : 12 ----> 9"}));
  int n = 0, partner = 0;
  ASSERT_EQ(quorvane_cad_get_face_id_periodicity_count(out, 12, &n), 0);
  EXPECT_EQ(n, 2);
  std::vector<int> partners;
  // Partners are numbered from 1. They are sorted afterwards because their order is not part of
  // what is tested.
  for (int i = 1; i <= 2; ++i)
    if (quorvane_cad_get_face_id_periodicity(out, 9, i, &partner) == 0) partners.push_back(partner);
  std::sort(partners.begin(), partners.end());
  EXPECT_EQ(partners, (std::vector<int>{4, 12}));
  quorvane_cad_delete(out);
}

TEST(DrvPeriodicityOutput, OppositeEdgesSwapTheirPointPairs) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  kit.face(cad_test::plane_surface, &plane);
  kit.face(cad_test::plane_surface, &plane);
  kit.edge(0, {{0, 0}, {1, 0}});
  // Runs against edge 1: the translation by (0, 1, 0) takes the start (0, 0) of edge 1 to (0, 1),
  // where this edge ends. That is why the curves are linked with orientation -1.
  kit.edge(1, {{1, 1}, {0, 1}});
  drv_cad *cad = kit.working();
  cad->periodicity = qv::alloc_array<drv_periodicity>(1);
  cad->periodicity->curve_work_size = 5;
  ASSERT_EQ(drv_per_containers_init(cad, 0), 0);
  drv_affine_transform t = translation({0, 1, 0});
  const int e1[2] = {1, 1}, e2[2] = {2, 2};
  ASSERT_EQ(drv_per_link_curves(cad, e1, e2, drv_affine_transform_apply, &t, -1, 0), 0);
  kit.session->tolerances.trace_level = 100;
  quorvane_cad_t *out = quorvane_cad_new(kit.c.context);
  ASSERT_EQ(drv_periodicity_declare_output(cad, out), 0);
  int face = 0, partner_face = 0, partner_edge = 0, o = 0, edge = 0, partner_point = 0;
  ASSERT_EQ(quorvane_cad_get_edge_id_periodicity(out, 1, 1, &face, &partner_face, &partner_edge, &o), 0);
  EXPECT_EQ(face, 1);
  EXPECT_EQ(partner_face, 2);
  EXPECT_EQ(partner_edge, 2);
  EXPECT_EQ(o, -1);
  // Curve 1 ends at points 1, 2; curve 2 at 3, 4: 1 with 4, 2 with 3.
  ASSERT_EQ(quorvane_cad_get_point_id_periodicity(out, 1, 1, &edge, &partner_edge, &partner_point), 0);
  EXPECT_EQ(partner_point, 4);
  ASSERT_EQ(quorvane_cad_get_point_id_periodicity(out, 2, 1, &edge, &partner_edge, &partner_point), 0);
  EXPECT_EQ(partner_point, 3);
  EXPECT_EQ(count_texts(kit.c.recorder, "\npoints  : (1, 1) ->(4, 2)\n"), 1);
  EXPECT_EQ(count_texts(kit.c.recorder, "          (2, 1) ->(3, 2)\n"), 1);
  quorvane_cad_delete(out);
}

TEST(DrvPeriodicityOutput, ReportCountersAndValidLines) {
  Graph g;
  g.kit.session->tolerances.valid = 1;
  g.kit.session->tolerances.trace_level = 10;
  g.p->split_count = 2;
  g.kit.c.recorder.messages.clear();
  drv_periodicity_report(g.cad);
  // Only split_count was set, so the other figures show a record that starts at zero. Each plain
  // line is followed by its VALID line, and the order counts in this comparison.
  EXPECT_EQ(dravik_test::texts(g.kit.c.recorder),
            (std::vector<std::string>{
                "Splits on periodic entities : 2\n", "VALID.Dravik.periodicity.split_curve.count = 2\n",
                "Number of periodic specifications : 0\n", "VALID.Dravik.periodic_specifications.count = 0\n",
                "Number of periodic tolerance conflicts : 0\n",
                "VALID.Dravik.periodic_tolerance_conflicts.count = 0\n", "Distance maximum : 0.000000e+00\n",
                "VALID.Dravik.distance.max = 0.000000e+00\n"}));
}

}  // namespace

namespace {

TEST(DrvPeriodicityProcessInput, ConsistentDeclarationsLetTheRunGoOn) {
  // Apart, so the repairs sew no shared edge and the whole run keeps the chain.
  V3 t{2, 0, 0};
  Model m({unit_at(0), unit_at(2), unit_at(4)});
  m.declare({1}, {2}, shift, &t);
  m.declare({2}, {3}, shift, &t);
  drv_session_set_cad(m.kit.session, m.kit.model);
  m.kit.session->verbosity = 20;
  EXPECT_EQ(drv_session_compute(m.kit.session), 0) << m.kit.c.recorder.text();
  EXPECT_EQ(count_texts(m.kit.c.recorder, "Creating topological proximity information"), 1);
  // The record belongs to the session's working CAD; m.p() cannot be used, as read() was not
  // called.
  const drv_periodicity *p = m.kit.session->working_cad->periodicity;
  ASSERT_NE(p, nullptr);
  // The final treatment respects both declarations.
  EXPECT_EQ(p->failed_count, 0);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "cannot be respected"), 0);
}

}  // namespace
