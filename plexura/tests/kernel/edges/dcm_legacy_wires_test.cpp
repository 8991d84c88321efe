// The legacy edge mesher's wire size samples: their gradation, their
// agreement at shared CAD vertices, the back-maps made from them, and a
// wire discretised from its samples then sampled at its own points.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/deprecated/pxr_legacy_curves.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/tests/dcm_fixture.h"
#include "testing/alloc_hook.h"

namespace {

using dcm_test::LoadTest;

// Samples h on a wire record with unit chords (the first 0).
void set_samples(dcm_wire &w, const std::vector<double> &h) {
  const int n = static_cast<int>(h.size());
  quorvane_free(w.size_samples);
  quorvane_free(w.size_sample_chord);
  w.size_samples = qv::alloc_array<double>(n);
  w.size_sample_chord = qv::alloc_array<double>(n);
  for (int k = 0; k < n; ++k) w.size_samples[k] = h[k], w.size_sample_chord[k] = k == 0 ? 0 : 1;
  w.size_sample_count = n;
}

std::vector<double> samples(const dcm_wire &w) { return {w.size_samples, w.size_samples + w.size_sample_count}; }

TEST(LegacyWireSizes, GradationLimitsGrowthAndStopsAtNonPositiveSizes) {
  struct Case {
    std::vector<double> in;
    double gradation;
    std::vector<double> out;
  };
  const double d = std::log(2.0);
  const Case cases[] = {
      // Gradation 1: every sample takes the smallest size.
      {{1, 1, 0.1, 1, 1}, 1, {0.1, 0.1, 0.1, 0.1, 0.1}},
      // A size <= 0 is left and the limit does not pass through it.
      {{1, 0.1, 0, 1}, 1, {0.1, 0.1, 0, 1}},
      {{1, 0.1, -1, 1}, 1, {0.1, 0.1, -1, 1}},
      // Gradation 2: one chord of 1 adds ln 2 at most, in both directions.
      {{1, 0.1, 1}, 2, {0.1 + d, 0.1, 0.1 + d}},
      // Sizes already within the limit are left as they are.
      {{0.5, 0.6, 0.7}, 2, {0.5, 0.6, 0.7}},
  };
  for (const Case &c : cases) {
    dcm_wire w{};
    set_samples(w, c.in);
    EXPECT_EQ(dcm_gradate_curve_sizes(nullptr, &w, c.gradation), 0);
    const std::vector<double> got = samples(w);
    ASSERT_EQ(got.size(), c.out.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.out[k], 1e-12) << k;
    dcm_wire_clear(&w);
  }
}

TEST_F(LoadTest, WireEndSizesAgreeAtSharedVertices) {
  const double a[6] = {0, 0, 0, 1, 0, 0}, b[6] = {1, 0, 0, 1, 1, 0};
  quorvane_cad_wire_set_extremities(quorvane_cad_wire_new_newton1(cad, 1, 2, a), 1, 2);
  quorvane_cad_wire_set_extremities(quorvane_cad_wire_new_newton1(cad, 2, 2, b), 2, 3);
  ASSERT_EQ(load(), 0);
  ASSERT_EQ(d->wire_count, 2);
  set_samples(d->wires[0], {1, 2.0});
  set_samples(d->wires[1], {0.5, 3});
  ASSERT_EQ(dcm_legacy_unify_vertex_sizes(d), 0);
  EXPECT_EQ(samples(d->wires[0]), (std::vector<double>{1, 0.5}));
  EXPECT_EQ(samples(d->wires[1]), (std::vector<double>{0.5, 3}));
  // A failed allocation leaves the sizes as they were.
  set_samples(d->wires[0], {1, 2.0});
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(dcm_legacy_unify_vertex_sizes(d), -5);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(samples(d->wires[0]), (std::vector<double>{1, 2.0}));

  dcm *empty = dcm_create(nullptr, nullptr);
  EXPECT_EQ(dcm_legacy_unify_vertex_sizes(empty), -5);  // no wire
  dcm_delete(empty);
}

// A straight wire of length 2 sampled at its supports with size 0.2:
// the back-map counts 10 sizes, the generation gives 10 segments, and the
// wire's points become its next samples.
TEST_F(LoadTest, WireDiscretisedFromItsSamples) {
  const double xyz[6] = {0, 0, 0, 2, 0, 0};
  quorvane_cad_wire_set_extremities(quorvane_cad_wire_new_newton1(cad, 7, 2, xyz), 1, 2);
  ASSERT_EQ(load(), 0);
  dcm_wire &w = d->wires[0];
  const int n = w.support_count;
  ASSERT_GE(n, 2);
  set_samples(w, std::vector<double>(n, 0.2));
  ASSERT_EQ(dcm_legacy_build_wire_backmaps(d), 0);
  ASSERT_EQ(w.backmap_count, n);
  EXPECT_EQ(w.backmap_abscissa[0], 0);
  EXPECT_NEAR(w.backmap_abscissa[n - 1], 2, 1e-9);
  EXPECT_NEAR(w.backmap_length[n - 1], 10, 1e-9);
  ASSERT_EQ(pxr_dcm_legacy_generate(d), 0);
  EXPECT_EQ(w.point_count, 11);
  ASSERT_EQ(w.size_sample_count, 11);
  EXPECT_EQ(w.size_sample_chord[0], 0);
  for (int k = 1; k < 11; ++k) {
    EXPECT_NEAR(w.size_sample_chord[k], 0.2, 1e-6) << k;
    EXPECT_NEAR(w.size_sample_abscissa[k], 0.2 * k, 1e-6) << k;
  }
  // A zero size at either end of a step adds nothing to the back-map.
  set_samples(w, {0.2, 0});
  ++d->pass;  // later passes read the samples' own abscissae
  quorvane_free(w.size_sample_abscissa);
  w.size_sample_abscissa = qv::alloc_array<double>(2);
  w.size_sample_abscissa[0] = 0, w.size_sample_abscissa[1] = 2;
  ASSERT_EQ(dcm_legacy_build_wire_backmaps(d), 0);
  EXPECT_EQ(w.backmap_length[1], 0);
}

// The legacy object's reload keeps the wire's samples (the last
// generation's points); the sizes the session gives there place the next
// pass's points: size 0.4 over length 2 gives 5 segments.
TEST_F(LoadTest, WireSamplesOutliveTheLegacyReload) {
  const double xyz[6] = {0, 0, 0, 2, 0, 0};
  quorvane_cad_wire_set_extremities(quorvane_cad_wire_new_newton1(cad, 7, 2, xyz), 1, 2);
  d = dcm_create(cad, nullptr);
  ASSERT_NE(d, nullptr);
  d->legacy = 1;
  ASSERT_EQ(dcm_load_cad(d), 0);
  set_samples(d->wires[0], std::vector<double>(d->wires[0].support_count, 0.2));
  ASSERT_EQ(pxr_dcm_legacy_generate(d), 0);
  ASSERT_EQ(d->wires[0].point_count, 11);
  // The sizes were those of the old samples: gone.
  EXPECT_EQ(d->wires[0].size_samples, nullptr);
  ASSERT_EQ(dcm_load_cad(d), 0);
  dcm_wire &w = d->wires[0];
  EXPECT_EQ(d->pass, 2);
  EXPECT_EQ(w.point_count, 2);
  ASSERT_EQ(w.size_sample_count, 11);
  ASSERT_NE(w.size_sample_t, nullptr);
  ASSERT_NE(w.size_sample_chord, nullptr);
  for (int k = 0; k < 11; ++k) EXPECT_NEAR(w.size_sample_abscissa[k], 0.2 * k, 1e-6) << k;
  w.size_samples = qv::alloc_array<double>(11);
  for (int k = 0; k < 11; ++k) w.size_samples[k] = 0.4;
  ASSERT_EQ(pxr_dcm_legacy_generate(d), 0);
  EXPECT_EQ(w.backmap_count, 11);
  EXPECT_NEAR(w.backmap_length[10], 5, 1e-6);
  EXPECT_EQ(w.point_count, 6);
  EXPECT_EQ(w.size_sample_count, 6);

  // Each allocation of the reload failing in turn: -5, nothing leaked.
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        dcm *r = nullptr;
        {
          qv_test::allocation_failures_held held;
          r = dcm_create(cad, nullptr);
          r->legacy = 1;
          EXPECT_EQ(dcm_load_cad(r), 0);
          set_samples(r->wires[0], std::vector<double>(r->wires[0].support_count, 0.2));
          EXPECT_EQ(pxr_dcm_legacy_generate(r), 0);
        }
        const int status = dcm_load_cad(r);
        EXPECT_TRUE(status == 0 || (status == -5 && qv_test::allocation_failed())) << status;
        qv_test::allocation_failures_held held;
        dcm_delete(r);
      },
      [] {});
  EXPECT_GT(runs, 3);
}

}  // namespace
