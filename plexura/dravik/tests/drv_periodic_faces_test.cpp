// Seams of a cylinder face given with its two seam uses free, and the two
// seams of a torus face, each closed in space.

#include "plexura/dravik/kernel/repair/drv_cleaning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <numbers>
#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;
using dravik_test::uv_line;

constexpr double kTwoPi = 2 * std::numbers::pi;

// The unit cylinder's surface, failing on demand once the model is built.
struct Surface {
  cad_test::Cylinder cylinder{1.0};
  bool fail = false;
};

int surface(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3], double duv[3],
            double dvv[3], void *data) {
  auto *s = static_cast<Surface *>(data);
  if (s->fail) return -1;
  return cad_test::cylinder_surface(uv, xyz, du, dv, duu, duv, dvv, &s->cylinder);
}


// One face for 0 <= v <= 1 bounded by the bottom circle, the seam at
// u = 2 pi, the top circle and the seam at u = 0; consecutive ends are one
// point as the import makes them, the two sides of each seam are apart.
struct SeamedCylinder {
  Kit kit;
  Surface s;
  drv_cad *cad = nullptr;
  SeamedCylinder() {
    kit.face(surface, &s);
    kit.edge(0, uv_line({0, 0}, {kTwoPi, 0}, 16));
    kit.edge(0, uv_line({kTwoPi, 0}, {kTwoPi, 1}, 4));
    kit.edge(0, uv_line({kTwoPi, 1}, {0, 1}, 16));
    kit.edge(0, uv_line({0, 1}, {0, 0}, 4));
    cad = kit.working();
    for (int i = 0; i < 4; ++i)
      drv_point_classes_merge(cad, use(i)->end_point_ids[1], use((i + 1) % 4)->end_point_ids[0]);
    kit.session->tolerances.sewing_tolerance = 1e-4;
    kit.session->tolerances.trace_level = 100;
    quorvane_cad_face_set_surface_periodicity(drv_cad_face(cad, 0)->cad_face, 1, 0, kTwoPi, 0);
  }
  drv_edge *use(int i) const { return drv_face_edge(drv_cad_face(cad, 0), i); }
  bool one_point(int a, int end_a, int b, int end_b) const {
    return drv_point_class(cad, use(a)->end_point_ids[end_a]) == drv_point_class(cad, use(b)->end_point_ids[end_b]);
  }
  int seam_uses() const { return drv_curve_class(cad, use(1)->curve_id)->use_count; }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

TEST(DrvPeriodicFaces, ASeamIsJoinedAtItsEndsThenSewn) {
  SeamedCylinder m;
  EXPECT_EQ(drv_process_periodic_faces(m.cad), 0);
  // Bottom and top: each circle closes on itself.
  EXPECT_TRUE(m.one_point(0, 0, 0, 1));
  EXPECT_TRUE(m.one_point(2, 0, 2, 1));
  EXPECT_FALSE(m.one_point(0, 0, 2, 0));
  EXPECT_EQ(m.texts("p-periodic face (1)\n"), 2);
  // The two sides of the seam are one curve used twice; the circles stay free.
  EXPECT_EQ(drv_curve_class(m.cad, m.use(1)->curve_id), drv_curve_class(m.cad, m.use(3)->curve_id));
  EXPECT_EQ(m.seam_uses(), 2);
  EXPECT_EQ(drv_curve_class(m.cad, m.use(0)->curve_id)->use_count, 1);
  EXPECT_EQ(m.texts("c-periodic face (1)\n"), 1);
  // A second run finds nothing left to do.
  drv_process_periodic_faces(m.cad);
  EXPECT_EQ(m.texts("p-periodic face (1)\n"), 2);
  EXPECT_EQ(m.texts("c-periodic face (1)\n"), 1);
}

TEST(DrvPeriodicFaces, AFaceKnownNotToBePeriodicIsLeftAlone) {
  SeamedCylinder m;
  quorvane_cad_face_set_surface_periodicity(drv_cad_face(m.cad, 0)->cad_face, 0, 0, 0, 0);
  EXPECT_EQ(drv_process_periodic_faces(m.cad), 0);
  EXPECT_FALSE(m.one_point(0, 0, 0, 1));
  EXPECT_EQ(m.seam_uses(), 1);
}

TEST(DrvPeriodicFaces, AFailedEvaluationRejectsAndPassesTheLaterUsesOver) {
  SeamedCylinder m;
  m.s.fail = true;
  EXPECT_EQ(drv_process_periodic_faces(m.cad), 0);
  EXPECT_EQ(m.texts("p-periodic face rej (1)\n"), 1);
  EXPECT_FALSE(m.one_point(0, 0, 0, 1));
  EXPECT_FALSE(m.one_point(2, 0, 2, 1));
  EXPECT_EQ(m.seam_uses(), 1);
}

TEST(DrvPeriodicFaces, ASeamTooWideForItsShortestEdgeIsRefused) {
  SeamedCylinder m;
  // The seam sides 0.01 apart in space (1e-4 squared), within a wide
  // sewing tolerance but above a tenth of a seam 1e-4 long.
  m.kit.session->tolerances.sewing_tolerance = 0.1;
  for (int k = m.use(1)->first; k <= m.use(1)->last; ++k) drv_edge_point(m.use(1), k)[4] += 0.01;
  drv_edge_point(m.use(0), m.use(0)->last)[4] += 0.01;
  m.use(1)->xyz_length = 1e-4;
  EXPECT_EQ(drv_process_periodic_faces(m.cad), 0);
  EXPECT_GE(m.texts("p-periodic face ltrej (1) : "), 1);
  EXPECT_FALSE(m.one_point(0, 0, 0, 1));
}

// The torus's surface (major radius 2, minor radius 1), failing on demand.
struct TorusSurface {
  cad_test::Torus torus{2.0, 1.0};
  bool fail = false;
};

int torus_surface(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3], double duv[3],
                  double dvv[3], void *data) {
  auto *s = static_cast<TorusSurface *>(data);
  if (s->fail) return -1;
  return cad_test::torus_surface(uv, xyz, du, dv, duu, duv, dvv, &s->torus);
}

// One face over the whole (u,v) square of the torus, as a CAD system gives
// it: the outer circle at v = 0 and at v = 2 pi, the tube's circle at
// u = 2 pi and at u = 0, both sides of a seam running the same way, each
// closed in space. The ends at one corner of the square are one point,
// and all four corners lie at (3, 0, 0): every end is at both ends of
// each use, so that no end is found beside another along the boundary.
struct SeamedTorus {
  Kit kit;
  TorusSurface s;
  drv_cad *cad = nullptr;
  SeamedTorus() {
    kit.face(torus_surface, &s);
    kit.edge(0, uv_line({0, 0}, {kTwoPi, 0}, 24));
    kit.edge(0, uv_line({kTwoPi, 0}, {kTwoPi, kTwoPi}, 12));
    kit.edge(0, uv_line({0, kTwoPi}, {kTwoPi, kTwoPi}, 24));
    kit.edge(0, uv_line({0, 0}, {0, kTwoPi}, 12));
    cad = kit.working();
    // The ends on the model's one vertex, as the import places them.
    for (int i = 0; i < 4; ++i)
      for (const int k : {use(i)->first, use(i)->last}) {
        double *p = drv_edge_point(use(i), k);
        p[3] = 3, p[4] = 0, p[5] = 0;
      }
    const int corners[4][4] = {{0, 1, 1, 0}, {1, 1, 2, 1}, {2, 0, 3, 1}, {3, 0, 0, 0}};
    for (const auto &c : corners)
      drv_point_classes_merge(cad, use(c[0])->end_point_ids[c[1]], use(c[2])->end_point_ids[c[3]]);
    kit.session->tolerances.sewing_tolerance = 1e-4;
    kit.session->tolerances.trace_level = 100;
  }
  drv_edge *use(int i) const { return drv_face_edge(drv_cad_face(cad, 0), i); }
  int points() const {
    std::vector<const drv_topo_class *> seen;
    for (int i = 0; i < 4; ++i)
      for (const int p : use(i)->end_point_ids)
        if (std::find(seen.begin(), seen.end(), drv_point_class(cad, p)) == seen.end())
          seen.push_back(drv_point_class(cad, p));
    return static_cast<int>(seen.size());
  }
  bool one_curve(int a, int b) const {
    return drv_curve_class(cad, use(a)->curve_id) == drv_curve_class(cad, use(b)->curve_id);
  }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

TEST(DrvPeriodicFaces, TheTwoSeamsOfATorusAreEachOneCurveOnOnePoint) {
  SeamedTorus m;
  EXPECT_EQ(m.points(), 4);
  EXPECT_EQ(drv_process_periodic_faces(m.cad), 0);
  EXPECT_EQ(m.points(), 1);
  EXPECT_TRUE(m.one_curve(0, 2));
  EXPECT_TRUE(m.one_curve(1, 3));
  EXPECT_FALSE(m.one_curve(0, 1));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(drv_curve_class(m.cad, m.use(i)->curve_id)->use_count, 2) << i;
  // The outer circles by their shift a period apart, the tube's circles
  // then by their common point.
  EXPECT_EQ(m.texts("s-periodic face (1)\n"), 1);
  EXPECT_EQ(m.texts("c-periodic face (1)\n"), 1);
  drv_process_periodic_faces(m.cad);
  EXPECT_EQ(m.texts("s-periodic face (1)\n"), 1);
  EXPECT_EQ(m.texts("c-periodic face (1)\n"), 1);
}

// What keeps the two sides of a closed seam apart.
struct Kept {
  const char *name;
  void (*change)(SeamedTorus &);
};

void PrintTo(const Kept &k, std::ostream *os) { *os << k.name; }

class DrvClosedSeamKept : public ::testing::TestWithParam<Kept> {};

TEST_P(DrvClosedSeamKept, NothingIsJoined) {
  SeamedTorus m;
  GetParam().change(m);
  EXPECT_EQ(drv_process_periodic_faces(m.cad), 0);
  EXPECT_EQ(m.points(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(drv_curve_class(m.cad, m.use(i)->curve_id)->use_count, 1) << i;
  EXPECT_EQ(m.texts("s-periodic face (1)\n"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrvClosedSeamKept,
    ::testing::Values(
        Kept{"known_not_periodic",
             [](SeamedTorus &m) {
               quorvane_cad_face_set_surface_periodicity(drv_cad_face(m.cad, 0)->cad_face, 0, 0, 0, 0);
             }},
        Kept{"failed_evaluation", [](SeamedTorus &m) { m.s.fail = true; }},
        // The far side of each seam lifted 0.01 off the surface: beyond the
        // sewing tolerance, along all of it and at its ends.
        Kept{"sides_apart_in_space",
             [](SeamedTorus &m) {
               for (const int i : {2, 3})
                 for (int k = m.use(i)->first; k <= m.use(i)->last; ++k) drv_edge_point(m.use(i), k)[5] += 0.01;
             }},
        // The far side of each seam sheared in uv (space unchanged): the
        // shift at one end is not the shift at the other.
        Kept{"no_single_shift",
             [](SeamedTorus &m) {
               for (const int i : {2, 3})
                 for (int k = m.use(i)->first; k <= m.use(i)->last; ++k) {
                   double *p = drv_edge_point(m.use(i), k);
                   p[i == 2 ? 2 : 1] += 0.1 * p[i == 2 ? 1 : 2];
                 }
             }}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
