// Shared routines of the older path: searches, sorting, projections, the
// segment test, the metric reduction and the 2D metric helpers, the cube
// layers, the edge stack, the size laws and the element kinds.

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "plexura/tests/kernel/xoqms_m/xoshare_fixture.h"

namespace xoshare_test {
namespace {

using Utilities = Shared;

// Checks the array helpers, which count from 1: slot 0 is a filler and the count excludes it. A
// search that finds nothing can therefore return 0. The later tests set fields of the fixture's
// workspace w directly, call one routine and compare with values worked out by hand. Those that
// lend local arrays to w take the pointers back at the end, and failures are read from the status
// and error text kept in w.
TEST_F(Utilities, SearchesSortsAndLabels) {
  const std::int32_t sorted[] = {0, 2, 5, 5, 5, 9};
  // Among equal entries the first one is returned: the 5s sit at 2, 3 and 4.
  EXPECT_EQ(pxr_find_sorted_int(sorted, 5, 5), 2);
  EXPECT_EQ(pxr_find_sorted_int(sorted, 5, 4), 0);
  EXPECT_EQ(pxr_find_sorted_int(sorted, 5, 9), 5);
  // With a count of 0 nothing is looked at, even though slot 1 does hold the 2.
  EXPECT_EQ(pxr_find_sorted_int(sorted, 0, 2), 0);
  const double steps[] = {0, 0, 1, 2, 3};
  // Four steps bound three intervals. The last step, 3, belongs to interval 3 and not to a fourth,
  // a value below the first step goes to interval 1, and 1.5 lies between steps[2] = 1 and
  // steps[3] = 2.
  EXPECT_EQ(pxr_find_interval(steps, 4, 3), 3);
  EXPECT_EQ(pxr_find_interval(steps, 4, -1), 1);
  EXPECT_EQ(pxr_find_interval(steps, 4, 1.5), 2);

  std::int32_t labels[] = {0, 1, 4, 3, 2, 7, 4, 7, 8};
  // labels[4] is 2, so joining 4 and 7 brings entries 2, 4, 5, 6 and 7 under the smallest label,
  // 2. Entries 1, 3 and 8 are left alone.
  merge_labels(labels, 8, 4, 7);
  const std::int32_t merged[] = {0, 1, 2, 3, 2, 2, 2, 2, 8};
  EXPECT_TRUE(std::equal(labels, labels + 9, merged));

  std::int32_t values[] = {-1, 5, 3, 9, 1, 3, -4, 7};
  pxr_heapsort_ints(values, 7);
  EXPECT_TRUE(std::is_sorted(values + 1, values + 8));
  // Had slot 0 been sorted too, -4 would now stand there.
  EXPECT_EQ(values[0], -1);
  EXPECT_EQ(values[1], -4);
}

TEST_F(Utilities, ProjectionsAndAreas) {
  double t = -1, d2 = -1;
  const double P[2] = {1, 1}, A[2] = {0, 0}, B[2] = {2, 0};
  // A segment of zero length must not divide by its length: t is 0 and d2 is the squared distance
  // to A, 1 + 1 = 2.
  pxr_project_point_segment_2d(P, A, A, &t, &d2);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(d2, 2);
  pxr_project_point_segment_2d(P, A, B, &t, &d2);
  EXPECT_DOUBLE_EQ(t, 0.5);
  EXPECT_DOUBLE_EQ(d2, 1);
  const double P3[3] = {3, 0, 1}, A3[3] = {0, 0, 0}, B3[3] = {2, 0, 0};
  // The foot would fall at t = 3/2, beyond the end, so t is held at 1 and d2 is measured to B3: 1
  // + 1 = 2.
  pxr_project_point_segment_3d(P3, A3, B3, &t, &d2);
  EXPECT_EQ(t, 1);
  EXPECT_DOUBLE_EQ(d2, 2);
  const double C[2] = {0, 2};
  // The 2D area carries a sign: positive for counterclockwise corners, negative once two of them
  // are swapped.
  EXPECT_DOUBLE_EQ(pxr_triangle_area_2d(A, B, C), 2);
  EXPECT_DOUBLE_EQ(pxr_triangle_area_2d(A, C, B), -2);
  const double C3[3] = {0, 0, 3};
  EXPECT_DOUBLE_EQ(pxr_triangle_area_3d(A3, B3, C3), 3);
  double v[2] = {1, 2};
  // Works in place, so the old first component must survive until the second is written: (1, 2)
  // becomes (-2, 1), a counterclockwise turn.
  pxr_rotate_quarter_2d(v);
  EXPECT_EQ(v[0], -2);
  EXPECT_EQ(v[1], 1);
}

TEST_F(Utilities, AreteCoupeTable) {
  struct Case {
    double p[2], q[2], r[2], s[2];
    bool crosses;
  };
  // Touching counts as crossing, except when the two segments merely share an end point. Collinear
  // segments count only if they overlap.
  const Case cases[] = {
      {{0, 0}, {1, 0}, {1, 0}, {2, 1}, false},      // shared end
      {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true},       // collinear overlap
      {{0, 0}, {2, 0}, {3, 0}, {4, 0}, false},      // collinear apart
      {{0, 0}, {2, 0}, {1, -1}, {1, 0}, true},      // T-touch
      {{0, 0}, {2, 0}, {1, -1}, {1, 1}, true},      // proper crossing
      {{0, 0}, {2, 0}, {1, 0.5}, {1, 1}, false},    // same side
      {{0, 0}, {0, 0}, {1, -1}, {1, 1}, false},     // zero length
      {{0, 0}, {1, 0}, {-1, 0}, {3, 0}, true},      // RS covers PQ
  };
  for (const Case &c : cases) EXPECT_EQ(AreteCoupe(w, c.p, c.q, c.r, c.s), c.crosses) << c.r[0] << " " << c.r[1];
  w->xo2d.verb = 20;
  // Index 6 is the zero length row, so rows added before it would shift this. The message appears
  // at verbosity 20, while the result was already checked above.
  const Case &z = cases[6];
  AreteCoupe(w, z.p, z.q, z.r, z.s);
  EXPECT_TRUE(said("AreteCoupe: zero length for edge PQ or RS - P 0 0 Q 0 0 R 1 -1 S 1 1\n"));
}

TEST_F(Utilities, ReducSimu) {
  double e1[2] = {9, 9}, e2[2] = {9, 9};
  // Metrics are stored as xx, xy, yy, so this is twice the identity. Any basis would diagonalize
  // it, and the axes are the expected choice.
  const double A[3] = {2, 0, 2};
  reduc_simu(w, A, A, e1, e2);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(e1[0], 1);
  EXPECT_EQ(e1[1], 0);
  EXPECT_DOUBLE_EQ(e2[0], 0);
  EXPECT_DOUBLE_EQ(e2[1], 1);
  // Two metrics with distinct eigenvalues: both diagonal in the basis.
  const double M1[3] = {4, 1, 3}, M2[3] = {1, 0.2, 5};
  reduc_simu(w, M1, M2, e1, e2);
  // This is e1 times M times e2. It vanishes for both metrics only if the one basis diagonalizes
  // them together.
  auto cross_term = [&](const double *M) { return M[0] * e1[0] * e2[0] + M[1] * (e1[0] * e2[1] + e1[1] * e2[0]) + M[2] * e1[1] * e2[1]; };
  EXPECT_NEAR(cross_term(M1), 0, 1e-12);
  EXPECT_NEAR(cross_term(M2), 0, 1e-12);
  EXPECT_NEAR(std::hypot(e1[0], e1[1]), 1, 1e-14);
  // The determinant is 1 * 1 - 1 * 1 = 0, so there is no reduction. The 7 put into e1 shows that a
  // failing call leaves the output untouched.
  const double singular[3] = {1, 1, 1};
  e1[0] = 7;
  reduc_simu(w, singular, M2, e1, e2);
  EXPECT_EQ(status(), 7);
  // A reverse search limited to position 0 tests that the text starts with this prefix.
  EXPECT_EQ(std::string(w->error.text).rfind("reduc_simu1 ", 0), 0u);
  EXPECT_EQ(e1[0], 7);
}

TEST_F(Utilities, MetricHelpers) {
  double m[3];
  // A size h enters a metric as 1 / h², so sizes 1 and 2 along the axes give 1 and 0.25.
  metric_from_angle_sizes(0, 1, 2, m);
  EXPECT_DOUBLE_EQ(m[0], 1);
  EXPECT_DOUBLE_EQ(m[1], 0);
  EXPECT_DOUBLE_EQ(m[2], 0.25);
  const double M[3] = {4, 1, 3};
  intersect_metrics_2d(w, M, M, m);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[k], M[k], 1e-12);
  // The intersection keeps the smaller size in each direction.
  const double A[3] = {1, 0, 0.25}, B[3] = {0.25, 0, 1};
  intersect_metrics_2d(w, A, B, m);
  EXPECT_NEAR(m[0], 1, 1e-12);
  EXPECT_NEAR(m[2], 1, 1e-12);
  w->xo2d.metric_interpol = 1;
  double l[2];
  // As sizes, a is (1, 1) and b is (1.1, 4). Halfway, law 1 gives the arithmetic mean 1.05 for the
  // close pair but the geometric mean 2 for 1 and 4.
  const double a[2] = {1, 1}, b[2] = {1 / 1.21, 1 / 16.0};
  interpolate_metric_sizes(w, 0.5, a, b, l);
  EXPECT_NEAR(1 / std::sqrt(l[0]), 1.05, 1e-12);
  EXPECT_NEAR(1 / std::sqrt(l[1]), 2, 1e-12);
  w->xo2d.metric_interpol = 2;
  interpolate_metric_sizes(w, 1, a, b, l);
  EXPECT_NEAR(1 / std::sqrt(l[1]), 4, 1e-12);
  interpolate_metrics_2d(w, 0, A, B, m);
  EXPECT_NEAR(m[0], 1, 1e-12);
  EXPECT_NEAR(m[2], 0.25, 1e-12);
}

TEST_F(Utilities, CubeLayers) {
  std::vector<std::int32_t> cells(3 * 100);
  w->xos_glo.stack3_ijk = cells.data();
  // One less than a full second layer needs, which is what the last call relies on.
  w->xos_glo.jmax_stack = 97;
  auto listed = [&] {
    std::set<std::tuple<int, int, int>> out;
    for (int c = 0; c < w->xos_glo.nstack3; ++c) out.insert({cells[3 * c], cells[3 * c + 1], cells[3 * c + 2]});
    // A cell listed twice would make the set smaller than the count.
    EXPECT_EQ(out.size(), static_cast<std::size_t>(w->xos_glo.nstack3));  // each once
    return out;
  };
  // A full first layer is the 3 by 3 by 3 cube without its centre: 27 - 1 = 26.
  set_cube_layer(w, 5, 5, 5, 1, 20, 20, 20);
  EXPECT_EQ(w->xos_glo.nstack3, 26);
  for (auto [i, j, k] : listed()) EXPECT_EQ(std::max({std::abs(i - 5), std::abs(j - 5), std::abs(k - 5)}), 1);
  set_cube_layer(w, 0, 0, 0, 1, 20, 20, 20);
  // At the corner only offsets 0 and 1 stay inside the grid: 8 - 1 = 7.
  EXPECT_EQ(w->xos_glo.nstack3, 7);
  EXPECT_EQ(listed().size(), 7u);
  EXPECT_EQ(cells[0], 1);  // the face i = 1 first
  set_cube_layer(w, 2, 3, 4, 0, 20, 20, 20);
  EXPECT_EQ(w->xos_glo.nstack3, 1);
  // Level 2 needs 98 cells: too many for 97, even on the grid's corner.
  set_cube_layer(w, 0, 0, 0, 2, 20, 20, 20);
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.text, "set_cube_layer: level 2 is too high\n");
  EXPECT_EQ(w->xos_glo.nstack3, 1);  // unchanged
  // The vector ends with the test, so w must not keep pointing into it.
  w->xos_glo.stack3_ijk = nullptr;
}

TEST_F(Utilities, EdgeStack) {
  std::vector<std::int32_t> stack(3 * 4), heads(10);
  xos_glo_block &g = w->xos_glo;
  g.edge_stack = stack.data();
  g.edge_capacity = 3;
  g.edge_head = heads.data();
  g.edge_head_capacity = 10;
  EXPECT_EQ(stock_a(w, 5, 3), 1);
  // The order of the ends does not matter: (3, 5) finds the edge stored as (5, 3). Edges are
  // numbered from 1, which leaves 0 free to report failure.
  EXPECT_EQ(stock_a(w, 3, 5), 1);
  EXPECT_EQ(stock_a(w, 3, 8), 2);
  // The chain hangs on the smaller end, 3, with the newest edge at its head, so finding (3, 5)
  // again means stepping past edge 2.
  EXPECT_EQ(heads[3], 2);
  EXPECT_EQ(stock_a(w, 3, 5), 1);  // through the chain
  EXPECT_EQ(stock_a(w, 1, 2), 3);
  EXPECT_EQ(stock_a(w, 1, 4), 0);
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.text, "stock_a: stack overflow: 3\n");
  EXPECT_EQ(g.nedge, 3);
  clear();
  stock_a(w, 11, 12);
  EXPECT_EQ(status(), 4);  // no chain head for 11
  // Drops the pointers to the local vectors along with the counts.
  g = xos_glo_block{};
}

TEST_F(Utilities, SizeLawsAndKinds) {
  w->xos_glo.jmax_stack = 1000;
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "p1");
  EXPECT_EQ(EntierProche(w, 0.3), 1);
  // The switch from 2 to 3 lies between 2.44 and 2.45, where the geometric mean of 2 and 3 (about
  // 2.449) falls. Values below 1 still give 1.
  EXPECT_EQ(EntierProche(w, 2.44), 2);
  EXPECT_EQ(EntierProche(w, 2.45), 3);
  std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q1.0");
  // The element kind moves the switch: for q1.0 it lies between 2.7 and 2.71.
  EXPECT_EQ(EntierProche(w, 2.7), 2);
  EXPECT_EQ(EntierProche(w, 2.71), 3);
  // The result is bounded by jmax_stack = 1000. Beyond it, as for a value that is not a number,
  // the answer is 0.
  EXPECT_EQ(EntierProche(w, 1001), 0);
  EXPECT_EQ(status(), 2);
  clear();
  EXPECT_EQ(EntierProche(w, std::nan("")), 0);
  clear();
  for (int law : {0, 1, 2, 3, 7}) {
    w->xo2d.metric_interpol = law;
    // Equal sizes need care: law 0 gives ln(h2 / h1) / (h2 - h1) for sizes 1 and 2, which would be
    // 0 / 0 here. The answer must be 1 / 2 under each listed law, including 7.
    EXPECT_DOUBLE_EQ(mean_inverse_size(w, 2, 2), 0.5) << law;
    EXPECT_DOUBLE_EQ(interpolate_size(w, 1, 3, 0), law == 3 ? 1 : 1.0) << law;
  }
  w->xo2d.metric_interpol = 1;
  EXPECT_DOUBLE_EQ(interpolate_size(w, 1, 1.1, 0.5), 1.05);
  EXPECT_DOUBLE_EQ(interpolate_size(w, 1, 4, 0.5), 2);
  // Law 1 averages differently: (1 - 1/2) / ln 2, about 0.721, against ln 2, about 0.693, for law
  // 0 below.
  EXPECT_NEAR(mean_inverse_size(w, 1, 2), 0.5 / std::log(2), 1e-15);
  w->xo2d.metric_interpol = 2;
  EXPECT_DOUBLE_EQ(interpolate_size(w, 1, 3, 1), 3);
  w->xo2d.metric_interpol = 0;
  EXPECT_DOUBLE_EQ(mean_inverse_size(w, 1, 2), std::log(2));

  int e = 9, k = 9, s = 9;
  set_element_numbers(w, "q2.1", &e, &k, &s);
  EXPECT_EQ(e * 100 + k * 10 + s, 388);
  EXPECT_EQ(element_node_count(w, "p2"), 6);
  EXPECT_EQ(edge_node_count(w, "q1.1"), 2);
  // Names must match exactly: a missing suffix or a trailing blank is refused, and the three
  // numbers are set to 0 rather than left from the previous call.
  for (const char *bad : {"q1", "p1 "}) {
    clear();
    set_element_numbers(w, bad, &e, &k, &s);
    EXPECT_EQ(e + k + s, 0);
    EXPECT_EQ(status(), 4);
    EXPECT_EQ(std::string(w->error.text), std::string("set_element_numbers: unknown element '") + bad + "'\n");
  }
}

TEST_F(Utilities, SettingsCopyAndSizeFile) {
  w->xos.memory = 321;
  w->xos.hinterpol_flag = 3;
  std::snprintf(w->xos.element, sizeof w->xos.element, "q2.0");
  copy_xos_settings_to_xo2d(w);
  EXPECT_EQ(w->xo2d.maxs, 321);
  EXPECT_EQ(w->xo2d.metric_interpol, 3);
  EXPECT_STREQ(w->xo2d.element, "q2.0");

  std::snprintf(w->file_name, sizeof w->file_name, "sizes.bb");
  // Slot 0 is a filler again and is not written: only 0.5 and 2 follow the header line.
  const double sizes[] = {0, 0.5, 2};
  write_size_bb(w, sizes, 2);
  EXPECT_EQ(read_text("sizes.bb"), "3 1 2 2\n0.5\n2\n");
  std::snprintf(w->file_name, sizeof w->file_name, "no/such/dir/sizes.bb");
  write_size_bb(w, sizes, 2);
  EXPECT_EQ(status(), 3);
}

TEST_F(Utilities, PatchRecordKeepsItsKind) {
  xo_ms ms;
  init_ms(&ms);
  EXPECT_STREQ(ms.element, "p1");
  // free_ms releases this array, so it comes from the library's allocator and not from a local
  // vector.
  ms.P = qv::alloc_array<double>(4);
  ms.jmax_P = 2;
  std::snprintf(ms.element, sizeof ms.element, "q1.1");
  free_ms(&ms);
  EXPECT_EQ(ms.P, nullptr);
  EXPECT_EQ(ms.jmax_P, 0);
  // Freeing clears the arrays and their capacity but does not put the kind back to the initial p1.
  EXPECT_STREQ(ms.element, "q1.1");
}

}  // namespace
}  // namespace xoshare_test
