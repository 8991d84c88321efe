// A file whose triangles come in a scattered order is laid out along a curve
// for a repair run: the result is the same surface as from the written order,
// and a check hands the triangles back in the file's order.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cleaner/tests/kit/soup.h"
#include "quorvane/cleaner.h"
#include "testing/surface_io.h"

namespace {

using corners = std::array<std::array<double, 3>, 3>;

// Runs a fix (or a check with mode=check) and returns the triangles handed
// back, each as its three corners; empty when a step fails.
std::vector<corners> run(const qv_surfaces::Surface &input, bool check) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, input);
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  bool ok = mesh && session;
  if (ok && check) ok = quorvane_cleaner_set_param(session, "mode", "check") == 0;
  ok = ok && quorvane_cleaner_set_surface_mesh(session, mesh) == 0;
  ok = ok && (check ? quorvane_cleaner_check(session) : quorvane_cleaner_fix(session)) >= 0;
  quorvane_mesh_t *result = nullptr;
  ok = ok && quorvane_cleaner_get_mesh(session, &result) == 0;
  std::vector<corners> out;
  if (ok) {
    const qv_surfaces::Surface s = cln_test::triangles_of(result);
    for (const auto &t : s.triangles) {
      corners c{};
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) c[k][i] = s.xyz[static_cast<std::size_t>(t[k])][i];
      out.push_back(c);
    }
    quorvane_cleaner_regain_mesh(session);
  }
  if (session) quorvane_cleaner_session_delete(session);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  return out;
}

// Each triangle starting at its smallest corner (orientation kept), sorted.
std::vector<corners> canonical(std::vector<corners> list) {
  for (corners &c : list) std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
  std::sort(list.begin(), list.end());
  return list;
}

// A clean torus of 45,000 points, its triangles shuffled: as a soup and as an
// indexed file whose point list keeps the written order. In both the welded
// points lie near their triangles' neighbours in the pool but consecutive
// triangles far apart, which counts as scattered only when the pool is a few
// times wider than a cache's worth of point records: with fewer points (the
// 19,200 of a 160 x 120 torus) the file's order is kept.
TEST(CleanerLoadOrder, ScatteredFileGivesTheWrittenFilesSurface) {
  for (const bool soup : {true, false}) {
    SCOPED_TRACE(soup ? "soup" : "indexed");
    const qv_surfaces::Surface written =
        soup ? cln_test::soup_of(qv_surfaces::torus(300, 150)) : qv_surfaces::torus(300, 150);
    qv_surfaces::Surface shuffled = written;
    std::mt19937 random(7);
    std::shuffle(shuffled.triangles.begin(), shuffled.triangles.end(), random);

    const std::vector<corners> fromWritten = run(written, false), fromShuffled = run(shuffled, false);
    ASSERT_EQ(fromWritten.size(), written.triangles.size());
    ASSERT_EQ(fromShuffled.size(), written.triangles.size());
    EXPECT_TRUE(canonical(fromWritten) == canonical(fromShuffled));

    // A check keeps the file's order, triangle by triangle (the cleaner holds
    // single precision); the fix hands them back in the curve's order.
    const std::vector<corners> checked = run(shuffled, true);
    ASSERT_EQ(checked.size(), shuffled.triangles.size());
    for (std::size_t j = 0; j < checked.size(); ++j) {
      corners expected{};
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
          expected[k][i] = static_cast<float>(shuffled.xyz[static_cast<std::size_t>(shuffled.triangles[j][k])][i]);
      ASSERT_TRUE(checked[j] == expected) << "triangle " << j + 1;
    }
    EXPECT_FALSE(fromShuffled == checked);
  }
}

}  // namespace
