// The working CAD built from input models: boxes and diagonal, coarse
// polylines from support vertices or from the curves, required
// discretisations, isolated points, free wires, and the driver reaching its
// first missing step.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "plexura/tests/process_models.h"
#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/tests/drv_models.h"
#include "quorvane/dcad.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
constexpr double pi = std::numbers::pi;

// The working CAD of the kit's model, freed with the kit.
drv_cad *import(Kit &kit) {
  // The session has to know the model before drv_cad_new reads it. The result is stored in the
  // kit, so a test that calls this must not free it as well.
  drv_session_set_cad(kit.session, kit.model);
  kit.cad = drv_cad_new(kit.session);
  return kit.cad;
}

// The box measures 2 x 3 x 6, so its diagonal is sqrt(4 + 9 + 36) = 7. Each face is mapped from a
// unit square, hence a parameter diagonal of sqrt(2) and a length sum of 4 in the parameter plane
// whatever the size in space.
TEST(DrvImport, BoxGivesBoxesDiagonalAndPolylinesFromSupportVertices) {
  Kit kit;
  process_test::Box box;
  box.build(kit.model);
  drv_cad *cad = import(kit);
  ASSERT_NE(cad, nullptr);
  EXPECT_EQ(cad->face_count, 6);
  EXPECT_DOUBLE_EQ(cad->diagonal, 7.0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(cad->box_min[k], 0.0);
    EXPECT_EQ(cad->box_max[k], (std::array<double, 3>{2, 3, 6})[k]);
  }
  EXPECT_EQ(cad->wire_count, 0);
  EXPECT_EQ(cad->wires.items, nullptr);
  EXPECT_NE(cad->non_duplicate_pairs, nullptr);
  double area_sides = 0.0;
  for (int f = 0; f < 6; ++f) {
    const drv_face *face = drv_cad_face(cad, f);
    // drv_cad_new leaves the ids at 0; numbering belongs to a later step.
    EXPECT_EQ(face->id, 0);
    ASSERT_EQ(face->edge_use_count, 4);
    EXPECT_EQ(face->uv_extent[0], 1.0);
    EXPECT_EQ(face->uv_extent[1], 1.0);
    EXPECT_DOUBLE_EQ(face->uv_diagonal, std::sqrt(2.0));
    for (int i = 0; i < 4; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      EXPECT_EQ(e->index, i);
      // last is the index of the last point, so 1 means a polyline of just the two ends.
      EXPECT_EQ(e->last, 1);
      EXPECT_EQ(e->supports[0].last, 1);
      EXPECT_TRUE(e->flags2 & DRV_EDGE_BOUNDING);
      EXPECT_DOUBLE_EQ(e->uv_length, 1.0);
      // Abscissae measure length in space, not in the parameter plane, where the same edge has
      // length 1.
      EXPECT_EQ(e->end_abscissa, e->xyz_length);
    }
    // Despite its name the sum is one of edge lengths.
    area_sides += face->xyz_length_sum;
    EXPECT_DOUBLE_EQ(face->uv_length_sum, 4.0);
  }
  // Each of the 12 edges twice: 4 (2 + 3 + 6) x 2.
  EXPECT_DOUBLE_EQ(area_sides, 88.0);
}

TEST(DrvImport, NoLeakUnderAnyAllocationFailure) {
  Kit kit;
  process_test::Box box;
  box.build(kit.model);
  kit.wire({{0, 0, 7}, {1, 0, 7}});
  drv_session_set_cad(kit.session, kit.model);
  // The wire samples its curve once and keeps the samples.
  drv_cad *cad = drv_cad_new(kit.session);
  ASSERT_NE(cad, nullptr);
  // This build and release come before the failures are injected, so that the samples the wire
  // keeps already exist and are not taken for memory left behind by a failed attempt.
  drv_cad_free(cad);
  const int failures = qv_test::for_each_allocation_failure(
      [&] { cad = drv_cad_new(kit.session); },
      [&] {
        // The CAD is not stored in the kit here, so each attempt has to release its own.
        drv_cad_free(cad);
        cad = nullptr;
      });
  // Guards against a loop that passes because it hardly reached any allocation.
  EXPECT_GT(failures, 50);
}

TEST(DrvImport, EdgesWithoutSupportVerticesAreDiscretisedAlongTheirCurves) {
  Kit kit;
  cad_test::Plane plane;
  dravik_test::build_planar_grid(kit.model, &plane, 1);
  quorvane_cad_face_t *face = nullptr;
  quorvane_cad_get_face(kit.model, 1, &face);
  // A fifth edge given by positions only (derivatives by differences).
  quorvane_cad_edge_t *diagonal = quorvane_cad_edge_new0(
      face, 9, 0.0, 1.0,
      [](double t, double uv[2], double *, double *, void *) {
        uv[0] = uv[1] = t;
        return 0;
      },
      nullptr);
  ASSERT_NE(diagonal, nullptr);
  drv_session_set_verbosity(kit.session, 10);
  drv_cad *cad = import(kit);
  ASSERT_NE(cad, nullptr);
  const auto &r = kit.c.recorder;
  for (int h = 1; h <= 4; ++h) EXPECT_EQ(count_texts(r, "disc34 @1 : " + std::to_string(h) + "\n"), 1);
  EXPECT_EQ(count_texts(r, "disc4 @1 : 5\n"), 1);
  EXPECT_EQ(count_texts(r, "imp - disc4"), 0);
  const drv_face *f = drv_cad_face(cad, 0);
  for (int i = 0; i < 5; ++i) {
    const drv_edge *e = drv_face_edge(f, i);
    // Straight edges are sampled too: without support vertices the polyline gets points between
    // its ends.
    EXPECT_GT(e->last, 1);
    for (int k = 0; k <= e->last; ++k) {
      // In a polyline point, entries 1 and 2 are u and v and entries 3 to 5 are x, y and z. On
      // this plane x = u and y = v, so the pairs must agree exactly.
      const double *p = drv_edge_point(e, k);
      EXPECT_EQ(p[3], p[1]);
      EXPECT_EQ(p[4], p[2]);
    }
    EXPECT_NEAR(e->xyz_length, i < 4 ? 1.0 : std::sqrt(2.0), 1e-14);
  }
  EXPECT_DOUBLE_EQ(cad->diagonal, std::sqrt(2.0));
}

TEST(DrvImport, ProgressStartsAtZeroWhenAsked) {
  Kit kit;
  process_test::Box box;
  box.build(kit.model);
  // Has to be set before the import, which sends the message while it builds the CAD. The test
  // expects it as the very first one recorded.
  kit.session->progress_max = 100;
  ASSERT_NE(import(kit), nullptr);
  const auto &m = kit.c.recorder.messages.at(0);
  EXPECT_EQ(m.code, 3009001);
  EXPECT_EQ(m.description, "Progress : 0% (CAD preprocessing progress : 0%)\n");
  EXPECT_EQ(m.reals, std::vector<double>{0.0});
  EXPECT_TRUE(m.integers.empty());
}

// The segment spans 1e-7 in u and 1 in v, and the u extent is raised to 0.01. The diagonal still
// comes from the unwidened box: sqrt(1 + 1e-14) is 1 within 1e-12, whereas the widened box would
// give about 1.00005.
TEST(DrvImport, ThinSampledBoxIsWidened) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  quorvane_cad_face_t *face = quorvane_cad_face_new(kit.model, 1, cad_test::plane_surface, &plane);
  const double a[2] = {0, 0}, b[2] = {1e-7, 1};
  quorvane_cad_edge_new_segment(face, 1, a, b);
  drv_cad *cad = import(kit);
  ASSERT_NE(cad, nullptr);
  const drv_face *f = drv_cad_face(cad, 0);
  EXPECT_EQ(f->uv_extent[0], 0.01);
  EXPECT_EQ(f->uv_extent[1], 1.0);
  EXPECT_NEAR(f->uv_diagonal, 1.0, 1e-12);
}

TEST(DrvImport, IsolatedPointsAndFreeWires) {
  Kit kit;
  cad_test::Plane plane;
  dravik_test::build_planar_grid(kit.model, &plane, 1);
  quorvane_cad_face_t *face = nullptr;
  quorvane_cad_get_face(kit.model, 1, &face);
  const double uv[2] = {0.25, 0.5};
  quorvane_cad_point_new(face, 7, uv);
  kit.wire({{0, 0, 3}, {2, 0, 3}, {2, 1, 3}});
  drv_cad *cad = import(kit);
  ASSERT_NE(cad, nullptr);
  const drv_face *f = drv_cad_face(cad, 0);
  // The isolated point is appended to the four edges of the face as a fifth use, with a polyline
  // of one point, so first and last are both 0.
  ASSERT_EQ(f->edge_use_count, 5);
  const drv_edge *point = drv_face_edge(f, 4);
  EXPECT_EQ(point->index, 4);
  EXPECT_EQ(point->cad_edge, nullptr);
  EXPECT_NE(point->cad_point, nullptr);
  // Code that walks the edge uses can tell a point by this flag; it has no input edge and does not
  // bound the face.
  EXPECT_TRUE(point->flags3 & DRV_EDGE_ISOLATED_POINT);
  EXPECT_FALSE(point->flags2 & DRV_EDGE_BOUNDING);
  EXPECT_EQ(point->first, 0);
  EXPECT_EQ(point->last, 0);
  const double *p = drv_edge_point(point, 0);
  EXPECT_EQ(p[1], 0.25);
  EXPECT_EQ(p[4], 0.5);
  ASSERT_EQ(cad->wire_count, 1);
  const drv_wire *w = drv_cad_wire(cad, 0);
  EXPECT_EQ(w->curve_id, 0);
  EXPECT_GE(w->last, 2);
  // The wire's own samples may cut its corner.
  EXPECT_NEAR(w->xyz_length, 3.0, 1e-4);
  EXPECT_NEAR(cad->box_max[0], 2.0, 1e-4);
  // The face lies in z = 0, so the height 3 comes from the wire: free wires count in the model's
  // box and thus in its diagonal, sqrt(2 * 2 + 1 * 1 + 3 * 3).
  EXPECT_EQ(cad->box_max[2], 3.0);
  EXPECT_NEAR(cad->diagonal, std::sqrt(4.0 + 1.0 + 9.0), 1e-4);
}

// A face of one segment edge (0,0) -> (length, 0) and a discrete CAD whose
// discretisation of it holds the given vertices.
struct Required {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  quorvane_dcad_t *dcad = nullptr;
  drv_cad *cad = nullptr;

  // ts are parameters from 0 to 1 along the edge, so vertex k lies at x = length * ts[k]. The
  // discrete CAD numbers vertices from 1, hence the k + 1, and the tags 10, 11, ... let a test
  // follow each vertex into the working CAD.
  explicit Required(const std::vector<double> &ts, double length = 2.0) {
    quorvane_cad_face_t *face = quorvane_cad_face_new(kit.model, 1, cad_test::plane_surface, &plane);
    const double a[2] = {0, 0}, b[2] = {length, 0};
    quorvane_cad_edge_t *edge = quorvane_cad_edge_new_segment(face, 1, a, b);
    dcad = quorvane_dcad_new(kit.model);
    quorvane_dcad_edge_discretization_t *disc = nullptr;
    quorvane_dcad_get_edge_discretization(dcad, edge, &disc);
    quorvane_dcad_edge_discretization_set_vertex_count(disc, static_cast<int>(ts.size()));
    for (std::size_t k = 0; k < ts.size(); ++k) {
      const double uv[2] = {length * ts[k], 0}, xyz[3] = {length * ts[k], 0, 0};
      quorvane_dcad_edge_discretization_set_vertex_coordinates(disc, static_cast<int>(k) + 1, ts[k], uv, xyz);
      quorvane_dcad_edge_discretization_set_vertex_tag(disc, static_cast<int>(k) + 1, 10 + static_cast<int>(k));
    }
    quorvane_dcad_edge_discretization_set_property(disc, 1);
    // The session gets only the discrete CAD, which was made from the kit's model. This and the
    // trace level must be set before drv_cad_new, which reads the discretisation and sends the
    // warnings the tests count.
    drv_session_set_dcad(kit.session, dcad);
    kit.session->tolerances.trace_level = 10;
    cad = drv_cad_new(kit.session);
    kit.cad = cad;
  }
  // The members are destroyed after this body, so leaving the working CAD to the kit would free it
  // after the discrete CAD it was built from. It is freed first here, and the pointer is cleared
  // so that the kit does not free it again.
  ~Required() {
    drv_cad_free(kit.cad);
    kit.cad = nullptr;
    quorvane_dcad_delete(dcad);
  }
};

// One vertex cannot describe an edge with two ends. The import still succeeds: the discretisation
// is dropped and counted as a conflict, and the edge is treated as having none.
TEST(DrvImport, RequiredDiscretisationOfOneVertexIsDiscarded) {
  Required r({0.5});
  ASSERT_NE(r.cad, nullptr);
  EXPECT_EQ(r.cad->required_discretization_conflicts, 1);
  EXPECT_EQ(r.cad->required_vertex_count, 0);
  const drv_edge *e = drv_face_edge(drv_cad_face(r.cad, 0), 0);
  EXPECT_EQ(e->required, nullptr);
  EXPECT_FALSE(e->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION);
  EXPECT_EQ(count_texts(r.kit.c.recorder, "Warning : discarded a required discretization with only 1 vertices @1 \n"), 1);
}

// Parameters are turned into lengths along the edge of length 2, so 0.25 becomes 0.5 and the three
// vertices at 0.5 all get 1. Coinciding vertices are kept with their tags, and each of the two
// pairs without distance gives one warning.
TEST(DrvImport, RequiredDiscretisationGetsNonDecreasingAbscissae) {
  Required r({0.0, 0.25, 0.5, 0.5, 0.5, 1.0});
  ASSERT_NE(r.cad, nullptr);
  const drv_edge *e = drv_face_edge(drv_cad_face(r.cad, 0), 0);
  ASSERT_NE(e->required, nullptr);
  EXPECT_TRUE(e->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION);
  EXPECT_EQ(r.cad->required_vertex_count, 6);
  EXPECT_EQ(e->required->reference_count, 1);
  const double expected[6] = {0.0, 0.5, 1.0, 1.0, 1.0, 2.0};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(e->required->abscissae[k], expected[k], 1e-12) << k;
    EXPECT_EQ(e->required->tags[k], 10 + k);
  }
  EXPECT_EQ(count_texts(r.kit.c.recorder, "Warning : required discretization with close points @1"), 2);
}

TEST(DrvImport, DriverRunsTheBoxThroughEveryStep) {
  Kit kit;
  process_test::Box box;
  box.build(kit.model);
  drv_session_set_cad(kit.session, kit.model);
  // On a failing status the recorded messages are printed with the assertion. The CAD built here
  // stays with the session and is read from there, not from kit.cad.
  EXPECT_EQ(drv_session_compute(kit.session), 0) << kit.c.recorder.text();
  ASSERT_NE(kit.session->working_cad, nullptr);
  EXPECT_EQ(kit.session->working_cad->face_count, 6);
  EXPECT_EQ(count_texts(kit.c.recorder, "is not available\n"), 0);
  EXPECT_EQ(count_texts(kit.c.recorder, "drv_initialise"), 0);
  EXPECT_EQ(count_texts(kit.c.recorder, "drv_cad_new"), 0);
}

// With radii 10 and 3 the torus reaches x = 13 and z = -3, and its box measures 26 x 26 x 6. The
// faces form 4 rows of 8 patches.
TEST(DrvImport, TorusPatchesFollowTheSurface) {
  Kit kit;
  cad_test::Torus torus{10.0, 3.0};
  dravik_test::build_torus_patches(kit.model, &torus, 8, 4);
  drv_cad *cad = import(kit);
  ASSERT_NE(cad, nullptr);
  EXPECT_NEAR(cad->box_max[0], 13.0, 1e-9);
  EXPECT_NEAR(cad->box_min[2], -3.0, 1e-9);
  EXPECT_NEAR(cad->diagonal, std::sqrt(26.0 * 26.0 * 2 + 36.0), 1e-6);
  for (int f = 0; f < cad->face_count; ++f) {
    const drv_face *face = drv_cad_face(cad, f);
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      double worst = 0.0;
      for (int k = 0; k <= e->last; ++k) {
        const double *p = drv_edge_point(e, k);
        double xyz[3];
        // p + 1 passes the point's u and v, so the surface is evaluated again at exactly the
        // stored parameters.
        cad_test::torus_surface(p + 1, xyz, nullptr, nullptr, nullptr, nullptr, nullptr, &torus);
        worst = std::max(worst, std::hypot(xyz[0] - p[3], xyz[1] - p[4], xyz[2] - p[5]));
        // Points lie one after another, six doubles each, so p[-5] and p[-4] are the previous
        // point's u and v and p[-3] to p[-1] its position. The first point has no predecessor.
        if (k > 0) {
          // Every chord stays close to its arc: its midpoint on the surface.
          const double mid[2] = {0.5 * (p[1] + p[-5]), 0.5 * (p[2] + p[-4])};
          cad_test::torus_surface(mid, xyz, nullptr, nullptr, nullptr, nullptr, nullptr, &torus);
          const double chord_mid[3] = {0.5 * (p[3] + p[-3]), 0.5 * (p[4] + p[-2]), 0.5 * (p[5] + p[-1])};
          EXPECT_LT(std::hypot(xyz[0] - chord_mid[0], xyz[1] - chord_mid[1], xyz[2] - chord_mid[2]),
                    0.01 * cad->diagonal);
        }
      }
      EXPECT_LT(worst, 1e-12);
      // An eighth of a circle around the axis, or a quarter of the tube.
      const double v = 2 * pi * (f / 8 + (i == 2 ? 1 : 0)) / 4;
      // Even edges run around the axis at constant v, odd ones around the tube. The integer
      // division f / 8 is the row, and edge 2 lies one row further: for f = 9 that is row 2, v =
      // pi, radius 10 - 3 = 7 and an arc of 7 pi / 4.
      const double arc = i % 2 == 0 ? (10.0 + 3.0 * std::cos(v)) * 2 * pi / 8 : 3.0 * 2 * pi / 4;
      // Chords between points on an arc cannot be longer than the arc, so the arc is a strict
      // upper bound; the lower one limits the loss to a thousandth.
      EXPECT_LE(e->xyz_length, arc);
      EXPECT_GT(e->xyz_length, 0.999 * arc);
    }
  }
}

}  // namespace

namespace {

// The upper half of a unit sphere as one face: the equator, the seam both
// ways and the pole as a degenerate edge.
TEST(DrvImport, HemisphereWithSeamAndDegeneratePole) {
  Kit kit;
  cad_test::Sphere sphere{1.0};
  quorvane_cad_face_t *face = quorvane_cad_face_new(kit.model, 1, cad_test::sphere_surface, &sphere);
  // The period 2 pi in u makes the sides u = 0 and u = 2 pi the same curve in space, which is the
  // seam.
  quorvane_cad_face_set_surface_periodicity(face, 1, 0, 2 * pi, 0);
  dravik_test::add_rectangle_edges(face, 1, 0.0, 0.0, 2 * pi, pi / 2);
  drv_cad *cad = import(kit);
  ASSERT_NE(cad, nullptr);
  const drv_face *f = drv_cad_face(cad, 0);
  ASSERT_EQ(f->edge_use_count, 4);
  // The box of the half sphere is 2 x 2 x 1, so the diagonal is 3.
  EXPECT_NEAR(cad->diagonal, std::sqrt(4.0 + 4.0 + 1.0), 1e-9);
  const drv_edge *equator = drv_face_edge(f, 0), *seam = drv_face_edge(f, 1), *pole = drv_face_edge(f, 2);
  EXPECT_LE(equator->xyz_length, 2 * pi);
  EXPECT_GT(seam->xyz_length, 0.999 * pi / 2);
  EXPECT_LT(pole->xyz_length, 1e-12);
  // The pole has no length in space but the full period in the parameter plane; this contrast is
  // what makes an edge degenerate.
  EXPECT_NEAR(pole->uv_length, 2 * pi, 1e-12);
  // The pole's polyline runs along u from 2 pi to 0 at the pole.
  EXPECT_EQ(drv_edge_point(pole, 0)[1], 2 * pi);
  EXPECT_EQ(drv_edge_point(pole, pole->last)[1], 0.0);
  for (int k = 0; k <= pole->last; ++k) EXPECT_NEAR(drv_edge_point(pole, k)[5], 1.0, 1e-15);
  // Leaves of the equator within 4e-4 of the model's diagonal, at most 8
  // of them merged into one chord.
  double longest = 0.0;
  for (int k = 1; k <= equator->last; ++k)
    longest = std::max(longest, drv_dist_3d(drv_edge_point(equator, k - 1) + 3, drv_edge_point(equator, k) + 3));
  // With the diagonal 3 the bound is 0.0096, so the equator needs more than 650 chords.
  EXPECT_LT(longest, 8 * 4e-4 * cad->diagonal);
  EXPECT_GT(equator->xyz_length, (1 - 1e-6) * 2 * pi);
  // Degenerate once a sewing tolerance is set; the seam never.
  drv_face *g = drv_cad_face(cad, 0);
  const double *top = drv_edge_point(pole, 0) + 1, *end = drv_edge_point(pole, pole->last) + 1;
  // Must come before the tolerance is set: without one, even the pole is not reported as
  // degenerate.
  EXPECT_EQ(drv_face_path_is_degenerate(g, top, end), 0);
  kit.session->tolerances.sewing_tolerance = 1e-6;
  EXPECT_EQ(drv_face_path_is_degenerate(g, top, end), 1);
  // The tolerance is in force here, but the seam is a quarter circle of length pi / 2 in space.
  EXPECT_EQ(drv_face_path_is_degenerate(g, drv_edge_point(seam, 0) + 1, drv_edge_point(seam, seam->last) + 1), 0);
  kit.session->tolerances.trace_level = 100;
  // A path from a point to itself has no length in the parameter plane either. It is reported as
  // not degenerate, with a warning that needs the raised trace level.
  EXPECT_EQ(drv_face_path_is_degenerate(g, top, top), 0);
  EXPECT_EQ(count_texts(kit.c.recorder, " Warning : detecting degen path on a null uv sized path \n"), 1);
}

}  // namespace
