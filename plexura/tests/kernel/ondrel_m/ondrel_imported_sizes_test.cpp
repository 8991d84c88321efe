// Sizes that follow imported discretisations: imported curves on a line
// with uneven segments, and imposed 3D curves meeting at shared vertices.

#include <array>
#include <initializer_list>
#include <vector>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"
#include "testing/alloc_hook.h"

namespace {

template <class T>
T *filled(std::initializer_list<T> values) {
  T *p = qv::alloc_array<T>(static_cast<long long>(values.size()));
  std::copy(values.begin(), values.end(), p);
  return p;
}

struct ImportedSizes : ondrel_test::OndrelCore {
  static constexpr int kPoints = 12;
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    xos_glo_block &g = w->xos_glo;
    g.npoints = kPoints;
    g.carte_extrem = qv::alloc_array<double>(kPoints + 1);
    for (int k = 0; k <= kPoints; ++k) g.carte_extrem[k] = -7;
    // Patch curve k ends at global point k: an imported point names it.
    make_patches({kPoints});
    for (int k = 1; k <= kPoints; ++k) table[1].TC[k].iglope[0] = k;
  }
  // An imported curve through global points `numbers` at abscissae x on
  // the x axis, with the position codes `kinds` (4: red point).
  void add_curve(const std::vector<int> &numbers, const std::vector<double> &x, const std::vector<int> &kinds) {
    xos_glo_block &g = w->xos_glo;
    if (!g.TI) g.TI = qv::alloc_array<xos_imported_curve>(4);
    xos_imported_curve &c = g.TI[++g.nimp];
    const int n = static_cast<int>(numbers.size());
    c.n = n;
    c.pcs = qv::alloc_array<std::int32_t>(n + 1);
    c.pcsori = qv::alloc_array<std::int32_t>(n + 1);
    c.is = qv::alloc_array<std::int32_t>(n + 1);
    c.ic = qv::alloc_array<std::int32_t>(n + 1);
    c.xyz = qv::alloc_array<double>(3 * n);
    for (int k = 1; k <= n; ++k) {
      c.pcs[k] = 0, c.is[k] = 1, c.ic[k] = numbers[k - 1], c.pcsori[k] = kinds[k - 1];
      c.xyz[3 * k - 3] = x[k - 1];
    }
  }
  double size(int n) const { return w->xos_glo.carte_extrem[n]; }
};

TEST_F(ImportedSizes, PointsFollowTheirSegmentsAndRedPointsTheChord) {
  // Segments 1, 2, 4: interior points the mean of theirs, ends their own.
  add_curve({1, 2, 3, 4}, {0, 1, 3, 7}, {1, 1, 1, 1});
  // Point 6 is red: 7 measures back to 5 by the segment 5-6 (0.5), 6 lies a
  // quarter of the chord 5-7 from 5.
  add_curve({5, 6, 7, 8}, {0, 0.5, 2, 3}, {1, 4, 1, 1});
  // Starting at a red point: untouched, with a message at every verbosity.
  add_curve({9, 10, 11}, {0, 1, 2}, {4, 1, 1});
  w->xo2d.verb = 10;
  set_hp_import(w);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("set_hp_import\n"));
  EXPECT_TRUE(said("an extremity of imported curve 3/3 is a red point (4 1)\n"));
  EXPECT_DOUBLE_EQ(size(1), 1);
  EXPECT_DOUBLE_EQ(size(2), 1.5);
  EXPECT_DOUBLE_EQ(size(3), 3);
  EXPECT_DOUBLE_EQ(size(4), 4);
  const double h5 = 0.5, h7 = (0.5 + 1) / 2;
  EXPECT_DOUBLE_EQ(size(5), h5);
  EXPECT_DOUBLE_EQ(size(7), h7);
  EXPECT_DOUBLE_EQ(size(8), 1);
  EXPECT_DOUBLE_EQ(size(6), h5 + (h7 - h5) * 0.25);
  for (int n : {9, 10, 11, 12}) EXPECT_EQ(size(n), -7) << n;
}

TEST_F(ImportedSizes, NoImportedCurveDoesNothing) {
  set_hp_import(w);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(recorder.messages.empty());
}

struct ImposedCurves : ondrel_test::OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
  }
  // 3D curves of C3D by their ends and arc lengths (s3d[1] = 0).
  void set_curves(const std::vector<std::vector<double>> &s3d, const std::vector<std::array<int, 2>> &ends,
                  const std::vector<int> &imposed) {
    xos_glo_block &g = w->xos_glo;
    pxr_alloc_curve_table(w, g.C3D, static_cast<int>(s3d.size()));
    for (std::size_t i = 0; i < s3d.size(); ++i) {
      xos_curve &c = g.C3D->TC[i + 1];
      c.n = static_cast<int>(s3d[i].size());
      c.s3d = qv::alloc_array<double>(c.n + 1);
      for (int k = 1; k <= c.n; ++k) c.s3d[k] = s3d[i][k - 1];
      c.iglope[0] = ends[i][0], c.iglope[1] = ends[i][1];
      c.imposed = imposed[i];
    }
  }
  const double *carte(int ic) const { return w->xos_glo.C3D->TC[ic].carte; }
};

TEST_F(ImposedCurves, PointsTakeTheirLargerSegmentAndSharedVerticesTheLargestEnd) {
  // Curves 1 and 2 meet at vertex 2; curve 3 is not imposed; curve 4 has two points.
  set_curves({{0, 1, 3, 3.5}, {0, 0.25, 0.75}, {0, 5}, {0, 0.4}}, {{{1, 2}}, {{2, 3}}, {{2, 4}}, {{3, 5}}},
             {1, 1, 0, 1});
  pxr_imported_curve_sizes(w);
  ASSERT_EQ(status(), 0);
  const double *c1 = carte(1), *c2 = carte(2), *c4 = carte(4);
  ASSERT_TRUE(c1 && c2 && c4);
  EXPECT_EQ(carte(3), nullptr);
  EXPECT_DOUBLE_EQ(c1[1], 1);
  EXPECT_DOUBLE_EQ(c1[2], 2);
  EXPECT_DOUBLE_EQ(c1[3], 2);
  EXPECT_DOUBLE_EQ(c1[4], 0.5);  // vertex 2: max(0.5, 0.25)
  EXPECT_DOUBLE_EQ(c2[1], 0.5);
  EXPECT_DOUBLE_EQ(c2[2], 0.5);
  EXPECT_DOUBLE_EQ(c2[3], 0.5);  // vertex 3: max(0.5, 0.4)
  EXPECT_DOUBLE_EQ(c4[1], 0.5);
  EXPECT_DOUBLE_EQ(c4[2], 0.4);  // vertex 5
}

TEST_F(ImposedCurves, TooManyEndsAndAllocationFailures) {
  w->xos_glo.jmax_stack = 4;  // room for two pairs only
  set_curves({{0, 1}, {0, 1}, {0, 1}}, {{{1, 2}}, {{3, 4}}, {{5, 6}}}, {1, 1, 1});
  pxr_imported_curve_sizes(w);
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.text, "too many imported curves 4 4\n");

  w->xos_glo.jmax_stack = 1000;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        clear();
        pxr_imported_curve_sizes(w);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status(), 2);
          EXPECT_STREQ(w->error.text, "malloc failed: C3D.TC[igloc].carte[3]\n");
        }
      },
      [&] {
        for (int ic = 1; ic <= 3; ++ic) {
          quorvane_free(w->xos_glo.C3D->TC[ic].carte);
          w->xos_glo.C3D->TC[ic].carte = nullptr;
        }
      });
  EXPECT_EQ(failures, 3);
}

}  // namespace
