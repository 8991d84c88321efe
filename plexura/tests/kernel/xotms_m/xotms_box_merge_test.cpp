// Box mode in memory exchange: the triangles between a square patch and
// its box join the patch's background record after its own elements, the
// box corners after its vertices; checked by the areas they cover.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/tests/kernel/xotms_m/xotms_patches.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"
#include "testing/alloc_hook.h"

namespace {

xo_ms g_record{};
bool g_fail_next = false;

xo_ms *record_of(xow *, int) {
  if (g_fail_next) qv_test::fail_allocation_after(0);
  return &g_record;
}

struct BoxMerge : xotms_test::Front {
  int nv = 0;

  // The background: the square's boundary points, two points inside and
  // one triangle on them (reference 5).
  void SetUp() override {
    Front::SetUp();
    load({xotms_test::square_loop()}, xotms_test::kConstant);
    nv = w->msh.nv;
    // Box mode reads room for twice the boundary edges.
    std::vector<xotms_edge> edges(w->msh.ee.data + 1, w->msh.ee.data + 1 + w->msh.ne);
    const std::int32_t counts[4] = {nv, 2 * nv, 0, 0};
    xotms_alloc_boundary_arrays(w, counts);
    ASSERT_EQ(status(), 0);
    std::copy(edges.begin(), edges.end(), w->msh.ee.data + 1);
    g_record = {};
    std::snprintf(g_record.element, sizeof g_record.element, "p1");
    g_record.nsubdomains = 5;
    g_record.jmax_P = nv + 2;
    g_record.P = qv::alloc_array<double>(2 * (nv + 2));
    for (int i = 1; i <= nv; ++i) g_record.P[2 * i - 2] = w->msh.vx[i].u, g_record.P[2 * i - 1] = w->msh.vx[i].v;
    g_record.P[2 * nv] = 0.4, g_record.P[2 * nv + 1] = 0.4, g_record.P[2 * nv + 2] = 0.6, g_record.P[2 * nv + 3] = 0.5;
    g_record.jmax_F = 1;
    g_record.F = qv::alloc_array<std::int32_t>(3);
    g_record.F[0] = 1, g_record.F[1] = nv + 1, g_record.F[2] = nv + 2;
    g_record.FRef = qv::alloc_array<std::int32_t>(2);
    g_record.FRef[1] = 5;
    w->xo2d.box = 1;
    w->xo2d.is = 1;
    w->up.patch_mesh = record_of;
    g_fail_next = false;
  }
  void TearDown() override {
    qv_test::fail_allocation_after(-1);
    quorvane_free(g_record.P), quorvane_free(g_record.F), quorvane_free(g_record.FRef);
    g_record = {};
    Front::TearDown();
  }
  double area(int t) const {
    const std::int32_t *f = g_record.F + 3 * t;
    const double *a = g_record.P + 2 * (f[0] - 1), *b = g_record.P + 2 * (f[1] - 1), *c = g_record.P + 2 * (f[2] - 1);
    return ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
  }
};

TEST_F(BoxMerge, SurroundingTrianglesAndCornersJoinTheBackground) {
  xotms_mesh_patch(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  ASSERT_EQ(g_record.jmax_P, nv + 2 + 4);
  ASSERT_GT(g_record.jmax_F, 1);
  // The record's own element first, unchanged.
  EXPECT_EQ(g_record.F[1], nv + 1);
  EXPECT_EQ(g_record.FRef[1], 5);
  // The four corners around the square.
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (int c = nv + 3; c <= nv + 6; ++c)
    for (int k = 0; k < 2; ++k)
      lo[k] = std::min(lo[k], g_record.P[2 * c - 2 + k]), hi[k] = std::max(hi[k], g_record.P[2 * c - 2 + k]);
  EXPECT_LT(lo[0], 0);
  EXPECT_LT(lo[1], 0);
  EXPECT_GT(hi[0], 1);
  EXPECT_GT(hi[1], 1);
  // The appended triangles fill the box around the square, counter-clockwise,
  // on boundary points and corners only (the two inner points are the record's).
  double total = 0;
  for (int t = 1; t < g_record.jmax_F; ++t) {
    EXPECT_EQ(g_record.FRef[t + 1], 0);
    for (int k = 0; k < 3; ++k) {
      const int v = g_record.F[3 * t + k];
      EXPECT_TRUE((v >= 1 && v <= nv) || (v > nv + 2 && v <= nv + 6)) << v;
    }
    EXPECT_GT(area(t), 0) << t;
    total += area(t);
  }
  EXPECT_NEAR(total, (hi[0] - lo[0]) * (hi[1] - lo[1]) - 1.0, 1e-9);
}

// The record is replaced only once every new array is made.
TEST_F(BoxMerge, AllocationFailureLeavesTheRecordWhole) {
  const double *P = g_record.P;
  const std::int32_t *F = g_record.F;
  g_fail_next = true;
  xotms_mesh_patch(w);
  EXPECT_EQ(status(), 2);
  EXPECT_TRUE(qv_test::allocation_failed());
  EXPECT_EQ(g_record.P, P);
  EXPECT_EQ(g_record.F, F);
  EXPECT_EQ(g_record.jmax_P, nv + 2);
  EXPECT_EQ(g_record.jmax_F, 1);
}

}  // namespace

namespace {

// File exchange, run again on the kept triangles of a box run: the ".ms-"
// background is copied into ".ms" with the corners and triangles added;
// background files that lie about their contents are refused.
TEST_F(BoxMerge, FileExchangeCopiesTheBackgroundAndRefusesHostileFiles) {
  xotms_mesh_patch(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  const int kept = w->msh.nt;
  ASSERT_GT(kept, 0);
  w->xo2d.communication = 1;
  ASSERT_TRUE(xo_patch_file_name(w, w->xo2d.prefix, w->xo2d.geom, w->msh.adapt_index, "ms-"));
  const std::string input = w->file_name;
  auto write_input = [&](const std::string &text) {
    std::FILE *f = std::fopen(input.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  std::string good = "p1\n" + std::to_string(nv) + " 1 1\n";
  for (int i = 1; i <= nv; ++i) good += "0.5 0.5\n";
  good += "1 2 3 1\n";
  write_input(good);
  xotms_merge_box_mesh(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  const std::string out = xoshare_test::read_text(w->file_name);
  EXPECT_EQ(out.rfind("p1\n" + std::to_string(nv + 4) + " " + std::to_string(1 + kept) + " 1\n", 0), 0u) << out;
  EXPECT_NE(out.find("      1       2       3   1\n"), std::string::npos);

  // The element lines of the output, each as its integers.
  auto elements = [&](const std::string &text) {
    std::vector<std::vector<int>> rows;
    std::size_t at = 0;
    for (int line = 0; at < text.size(); ++line) {
      const std::size_t end = text.find('\n', at);
      const std::string row = text.substr(at, end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      if (line < 2 + nv + 4) continue;  // name, counts, vertices and corners
      std::vector<int> values;
      for (std::size_t k = 0; k < row.size();) {
        char *next = nullptr;
        values.push_back(static_cast<int>(std::strtol(row.c_str() + k, &next, 10)));
        if (next == row.c_str() + k) break;
        k = static_cast<std::size_t>(next - row.c_str());
        while (k < row.size() && row[k] == ' ') ++k;
      }
      rows.push_back(values);
    }
    return rows;
  };
  // A "q1" background: each kept simplex a quadrangle whose last two
  // corners are equal, after the input's own quadrangle.
  std::string quads = "q1\n" + std::to_string(nv) + " 1 1\n";
  for (int i = 1; i <= nv; ++i) quads += "0.5 0.5\n";
  write_input(quads + "1 2 3 4 1\n");
  xotms_merge_box_mesh(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  const auto rows = elements(xoshare_test::read_text(w->file_name));
  ASSERT_EQ(static_cast<int>(rows.size()), 1 + kept);
  EXPECT_EQ(rows[0], (std::vector<int>{1, 2, 3, 4, 1}));
  for (int k = 1; k <= kept; ++k) {
    ASSERT_EQ(rows[k].size(), 5u) << k;
    EXPECT_EQ(rows[k][2], rows[k][3]) << k;
    EXPECT_EQ(rows[k][4], 0) << k;
  }
  // No kept simplex: the input again, four corners more.
  for (int t = 1; t <= w->msh.nt; ++t) w->msh.sx[t].ref = 1;
  write_input(good);
  xotms_merge_box_mesh(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  const std::string alone = xoshare_test::read_text(w->file_name);
  EXPECT_EQ(alone.rfind("p1\n" + std::to_string(nv + 4) + " 1 1\n", 0), 0u) << alone;
  EXPECT_EQ(elements(alone), (std::vector<std::vector<int>>{{1, 2, 3, 1}}));

  for (const std::string &bad : {std::string("p1\n99999999 1 1\n0 0\n"), std::string("p1\n3 1 1\n0 0\n1 nan\n"),
                                 std::string("p1\n3 1 1\n0 0\n1 1\n2 2\n1 2 99 1\n"), std::string("p1\nx y z\n")}) {
    w->error = {};
    write_input(bad);
    xotms_merge_box_mesh(w);
    EXPECT_EQ(status(), 4) << bad;
  }
}

}  // namespace
