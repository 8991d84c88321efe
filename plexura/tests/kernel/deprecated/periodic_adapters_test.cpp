// The older core's view of the session's periodicity tables: on the box
// with its two z faces periodic by translation, classes and members, the
// pair orientation, the sense of a curve on a face and the twin of a curve.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "plexura/tests/process_models.h"
#include "quorvane/cad_periodicity.h"

namespace {

struct PeriodicAdapters : legacy_test::LegacySession {
  process_test::Box box;
  // Faces 1 (z = 0) and 2 (z = 6); edge k of face 1 runs opposite to its
  // image on face 2.
  static constexpr int kPairs[4][2] = {{1, 8}, {2, 7}, {3, 6}, {4, 5}};

  void build(bool periodic) {
    box.build(cad);
    if (periodic) {
      quorvane_cad_add_face_periodicity(cad, 1, 2);
      for (const auto &p : kPairs) quorvane_cad_add_edge_periodicity(cad, 1, p[0], 2, p[1], -1);
    }
    ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
    ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0) << text();
    pxr_install_core_adapters(session);
  }
  int edge(int id) const {
    int n = 0;
    qv::int_map_find(session->legacy->edge_number, id, &n);
    return n;
  }
  int face(int id) const {
    int n = 0;
    qv::int_map_find(session->legacy->face_index, id, &n);
    return n;
  }
};

TEST_F(PeriodicAdapters, WithoutPeriodicityNothingIsOffered) {
  build(false);
  EXPECT_EQ(w->xos_glo.has_periodicity, 0);
  EXPECT_EQ(w->xos_glo.periodic.curve_class, nullptr);
  EXPECT_EQ(w->xos_glo.periodic.twin, nullptr);
}

TEST_F(PeriodicAdapters, ClassesOrientationsAndTwins) {
  build(true);
  const xos_glo_block::periodic_lookups &p = w->xos_glo.periodic;
  ASSERT_EQ(w->xos_glo.has_periodicity, 1);
  const int f1 = face(1), f2 = face(2);
  const int F = p.face_class(w, f1);
  EXPECT_GT(F, 0);
  EXPECT_EQ(p.face_class(w, f2), F);
  EXPECT_EQ(p.face_class(w, face(3)), 0);
  std::vector<int> faces(4, 0);
  ASSERT_EQ(p.class_faces(w, F, faces.data(), 4), 2);
  faces.resize(2);
  std::sort(faces.begin(), faces.end());
  EXPECT_EQ(faces, (std::vector<int>{std::min(f1, f2), std::max(f1, f2)}));
  EXPECT_LE(F, p.face_classes);
  for (const auto &pair : kPairs) {
    SCOPED_TRACE(pair[0]);
    const int a = edge(pair[0]), b = edge(pair[1]);
    const int C = p.curve_class(w, a);
    EXPECT_GT(C, 0);
    EXPECT_EQ(p.curve_class(w, b), C);
    EXPECT_LE(C, p.curve_classes);
    int members[2] = {};
    EXPECT_EQ(p.class_curves(w, C, members, 1), 2);  // counted beyond the room given
    EXPECT_TRUE(members[0] == a || members[0] == b);
    EXPECT_EQ(members[1], 0);
    const int L = p.curve_pair_orientation(w, a, b);
    EXPECT_TRUE(L == 1 || L == -1);
    EXPECT_EQ(p.curve_pair_orientation(w, b, a), L);
    int sa = 0, sb = 0;
    EXPECT_EQ(p.curve_on_face(w, f1, a, &sa), 0);
    EXPECT_EQ(p.curve_on_face(w, f2, b, &sb), 0);
    EXPECT_TRUE(sa == 1 || sa == -1);
    EXPECT_TRUE(sb == 1 || sb == -1);
    int t = 0;
    EXPECT_EQ(p.twin(w, a, f1, f2, &t), 1);
    EXPECT_EQ(t, b);
    EXPECT_EQ(p.twin(w, b, f2, f1, &t), 1);
    EXPECT_EQ(t, a);
    EXPECT_EQ(p.twin(w, a, f2, f1, &t), 0);  // no relation from face 2 for a
  }
  // An edge that is no periodic member, a curve unknown to the tables.
  EXPECT_EQ(p.curve_class(w, edge(9)), 0);
  int t = 5;
  EXPECT_EQ(p.twin(w, edge(9), f1, f2, &t), 0);
  EXPECT_EQ(p.twin(w, 9999, f1, f2, &t), -1);
  // A curve the face does not carry: status 98.
  int s = 0;
  EXPECT_EQ(p.curve_on_face(w, f1, edge(9), &s), 98);
  EXPECT_EQ(status(), 98);
}

}  // namespace
