// A periodic model meshed from end to end on the deprecated pipeline: the
// box with its two z faces periodic by translation. The result is checked
// by code sharing nothing with the mesher: closed (every side shared by two
// triangles running opposite ways), the enclosed volume, and the two
// periodic faces carrying the same vertices up to the translation.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "plexura/include/quorvane/plexura.h"
#include "plexura/tests/deprecated/legacy_fixture.h"
#include "plexura/tests/process_models.h"
#include "quorvane/cad_periodicity.h"

namespace {

using point = std::array<double, 3>;

struct PeriodicOlderPath : legacy_test::LegacySession {
  process_test::Box box;

  void set(const char *name, const char *value) {
    ASSERT_EQ(quorvane_plexura_set_param(session, name, value), QUORVANE_STATUS_OK) << name;
  }
};

TEST_F(PeriodicOlderPath, TranslatedFacesOfTheBoxCarryOneMesh) {
  box.build(cad);
  quorvane_cad_add_face_periodicity(cad, 1, 2);
  // Edge k of face 1 (z = 0) and its image on face 2 (z = 6) run opposite ways.
  for (const auto &p : {std::array<int, 2>{1, 8}, {2, 7}, {3, 6}, {4, 5}})
    quorvane_cad_add_edge_periodicity(cad, 1, p[0], 2, p[1], -1);
  set("use_dravik", "no");  // the periodicity stays on the input CAD
  set("use_deprecated_size_management", "yes");
  set("use_deprecated_lineic_mesher", "yes");
  set("global_physical_size", "0.5");
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  const quorvane_status_t st = quorvane_plexura_compute_mesh(session);
  ASSERT_TRUE(st == QUORVANE_STATUS_OK || st == 1) << st << "\n" << text() << w->error.text;
  quorvane_mesh_t *mesh = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK) << text();
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  std::vector<point> X(nv + 1);
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i, X[i].data());
  std::map<std::pair<int, int>, std::vector<int>> sides;
  double volume = 0;
  for (int t = 1; t <= nt; ++t) {
    int v[3] = {};
    quorvane_mesh_get_triangle_vertices(mesh, t, v);
    for (int k = 0; k < 3; ++k) {
      const int a = v[k], b = v[(k + 1) % 3];
      sides[{std::min(a, b), std::max(a, b)}].push_back(a < b ? 1 : -1);
    }
    const point &A = X[v[0]], &B = X[v[1]], &C = X[v[2]];
    volume += (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
               A[2] * (B[0] * C[1] - B[1] * C[0])) / 6;
  }
  int bad_sides = 0;
  for (const auto &[side, runs] : sides) bad_sides += runs.size() != 2 || runs[0] == runs[1];
  EXPECT_EQ(bad_sides, 0);
  EXPECT_NEAR(std::fabs(volume), 2.0 * 3 * 6, 1e-6);
  // Every vertex of the z = 6 face is the image of one of the z = 0 face.
  std::set<std::pair<long, long>> low, high;
  auto key = [](const point &p) { return std::make_pair(std::lround(p[0] * 1e6), std::lround(p[1] * 1e6)); };
  for (int i = 1; i <= nv; ++i) {
    if (std::fabs(X[i][2]) < 1e-9) low.insert(key(X[i]));
    if (std::fabs(X[i][2] - 6) < 1e-9) high.insert(key(X[i]));
  }
  EXPECT_GT(low.size(), 4u);
  EXPECT_EQ(low, high);
}

}  // namespace
