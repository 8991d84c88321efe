// A periodic model meshed from end to end on the deprecated pipeline: the
// box with its two z faces periodic by translation, or two side faces by a
// quarter turn, declared as pairs or as sets of faces carried by a
// transformation (the pairs then found by the pipeline). The result is checked
// by code sharing nothing with the mesher: closed (every side shared by two
// triangles running opposite ways), the enclosed volume, and the two
// periodic faces carrying the same vertices up to the translation.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plexura/include/quorvane/plexura.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "plexura/tests/process_models.h"
#include "quorvane/cad_periodicity.h"

namespace {

using point = std::array<double, 3>;

struct PeriodicOlderPath : legacy_test::LegacySession {
  using LegacySession::text;
  process_test::Box box;

  void set(const char *name, const char *value) {
    ASSERT_EQ(quorvane_plexura_set_param(session, name, value), QUORVANE_STATUS_OK) << name;
  }
};

struct surface {
  std::vector<point> X;
  std::vector<std::array<int, 3>> T;
  int quadrangles = 0;
  int bad_sides = 0;
  double volume = 0;
};

// Meshes the session's CAD on the deprecated pipeline and reads the result back.
surface mesh_and_read(PeriodicOlderPath &t) {
  surface s;
  t.set("use_dravik", "no");  // the periodicity stays on the input CAD
  t.set("use_deprecated_size_management", "yes");
  t.set("use_deprecated_lineic_mesher", "yes");
  t.set("global_physical_size", "0.5");
  EXPECT_EQ(quorvane_plexura_set_cad(t.session, t.cad), QUORVANE_STATUS_OK);
  const quorvane_status_t st = quorvane_plexura_compute_mesh(t.session);
  EXPECT_TRUE(st == QUORVANE_STATUS_OK || st == 1) << st << "\n" << t.text() << t.w->error.text;
  quorvane_mesh_t *mesh = nullptr;
  EXPECT_EQ(quorvane_plexura_get_mesh(t.session, &mesh), QUORVANE_STATUS_OK) << t.text();
  if (!mesh) return s;
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  quorvane_mesh_get_quadrangle_count(mesh, &s.quadrangles);
  s.X.resize(nv + 1);
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i, s.X[i].data());
  std::map<std::pair<int, int>, std::vector<int>> sides;
  for (int k = 1; k <= nt; ++k) {
    int v[3] = {};
    quorvane_mesh_get_triangle_vertices(mesh, k, v);
    s.T.push_back({v[0], v[1], v[2]});
    for (int j = 0; j < 3; ++j) {
      const int a = v[j], b = v[(j + 1) % 3];
      sides[{std::min(a, b), std::max(a, b)}].push_back(a < b ? 1 : -1);
    }
    const point &A = s.X[v[0]], &B = s.X[v[1]], &C = s.X[v[2]];
    s.volume += (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
                 A[2] * (B[0] * C[1] - B[1] * C[0])) /
                6;
  }
  for (const auto &[side, runs] : sides) s.bad_sides += runs.size() != 2 || runs[0] == runs[1];
  return s;
}

// The points of plane `axis` = 0 by their two other coordinates (a, b).
std::set<std::pair<long, long>> on_plane(const surface &s, int axis, int a, int b) {
  std::set<std::pair<long, long>> out;
  for (std::size_t i = 1; i < s.X.size(); ++i)
    if (std::fabs(s.X[i][axis]) < 1e-9)
      out.insert({std::lround(s.X[i][a] * 1e6), std::lround(s.X[i][b] * 1e6)});
  return out;
}

// Every vertex of the z = 6 face is the image of one of the z = 0 face.
void expect_z_faces_carry_one_mesh(const surface &s) {
  std::set<std::pair<long, long>> low, high;
  auto key = [](const point &p) { return std::make_pair(std::lround(p[0] * 1e6), std::lround(p[1] * 1e6)); };
  for (std::size_t i = 1; i < s.X.size(); ++i) {
    if (std::fabs(s.X[i][2]) < 1e-9) low.insert(key(s.X[i]));
    if (std::fabs(s.X[i][2] - 6) < 1e-9) high.insert(key(s.X[i]));
  }
  EXPECT_GT(low.size(), 4u);
  EXPECT_EQ(low, high);
}

// Closed, the box's volume, and every vertex of the z = 6 face the image of
// one of the z = 0 face.
void expect_translated_caps(const surface &s) {
  EXPECT_EQ(s.bad_sides, 0);
  EXPECT_NEAR(std::fabs(s.volume), 2.0 * 3 * 6, 1e-6);
  expect_z_faces_carry_one_mesh(s);
}

// The triangles of the z = 0 and z = 6 faces by their corners' (x, y).
void expect_z_faces_carry_the_same_triangles(const surface &s) {
  using corners = std::array<std::pair<long, long>, 3>;
  std::set<corners> low, high;
  for (const auto &t : s.T) {
    corners c;
    int at_low = 0, at_high = 0;
    for (int k = 0; k < 3; ++k) {
      const point &p = s.X[t[k]];
      c[k] = {std::lround(p[0] * 1e6), std::lround(p[1] * 1e6)};
      at_low += std::fabs(p[2]) < 1e-9;
      at_high += std::fabs(p[2] - 6) < 1e-9;
    }
    std::sort(c.begin(), c.end());
    if (at_low == 3) low.insert(c);
    if (at_high == 3) high.insert(c);
  }
  EXPECT_EQ(low, high);
}

// The same translation with edge 1 of the z = 0 face asked finer than its
// image: the image copies the points of the edge discretised first, so the
// two faces still carry one mesh. At a fifth of the image's size the side
// faces grade steeply from the edge and the post-processing collapses
// their worst triangles: it must leave the images alone on both faces.
TEST_F(PeriodicOlderPath, PeriodicEdgesCopyTheFirstOnesPoints) {
  for (double finer : {0.25, 0.1}) {
    SCOPED_TRACE(finer);
    if (finer != 0.25) {
      TearDown();
      SetUp();
    }
    box.build(cad);
    quorvane_cad_add_face_periodicity(cad, 1, 2);
    for (const auto &p : {std::array<int, 2>{1, 8}, {2, 7}, {3, 6}, {4, 5}})
      quorvane_cad_add_edge_periodicity(cad, 1, p[0], 2, p[1], -1);
    set("physical_size_mode", "local");
    auto finer_edge_1 = [](int id, double, double *size, void *user) {
      *size = id == 1 ? *static_cast<const double *>(user) : 0.5;
      return QUORVANE_STATUS_OK;
    };
    ASSERT_EQ(quorvane_plexura_set_sizemap_iso_cad_edge(session, finer_edge_1, &finer), QUORVANE_STATUS_OK);
    const surface s = mesh_and_read(*this);
    expect_translated_caps(s);
    expect_z_faces_carry_the_same_triangles(s);
  }
}

// The same finer edge in quad-dominant, whose faces grow from their edges'
// sizes: the image face still carries the first one's vertices.
TEST_F(PeriodicOlderPath, QuadDominantFacesGrownFromAFinerEdgeCarryOneMesh) {
  box.build(cad);
  quorvane_cad_add_face_periodicity(cad, 1, 2);
  for (const auto &p : {std::array<int, 2>{1, 8}, {2, 7}, {3, 6}, {4, 5}})
    quorvane_cad_add_edge_periodicity(cad, 1, p[0], 2, p[1], -1);
  set("physical_size_mode", "local");
  set("element_generation", "quad_dominant");
  auto finer_edge_1 = [](int id, double, double *size, void *) {
    *size = id == 1 ? 0.25 : 0.5;
    return QUORVANE_STATUS_OK;
  };
  ASSERT_EQ(quorvane_plexura_set_sizemap_iso_cad_edge(session, finer_edge_1, nullptr), QUORVANE_STATUS_OK);
  const surface s = mesh_and_read(*this);
  EXPECT_GT(s.quadrangles, 0);
  expect_z_faces_carry_one_mesh(s);
}


// Closed, the volume of the square box, and (x, 0, z) turned into (0, x, z).
void expect_quarter_turn(const surface &s) {
  EXPECT_EQ(s.bad_sides, 0);
  EXPECT_NEAR(std::fabs(s.volume), 2.0 * 2 * 6, 1e-6);
  const auto y0 = on_plane(s, 1, 0, 2), x0 = on_plane(s, 0, 1, 2);
  EXPECT_GT(y0.size(), 4u);
  EXPECT_EQ(y0, x0);
}

TEST_F(PeriodicOlderPath, TranslatedFacesOfTheBoxCarryOneMesh) {
  box.build(cad);
  quorvane_cad_add_face_periodicity(cad, 1, 2);
  // Edge k of face 1 (z = 0) and its image on face 2 (z = 6) run opposite ways.
  for (const auto &p : {std::array<int, 2>{1, 8}, {2, 7}, {3, 6}, {4, 5}})
    quorvane_cad_add_edge_periodicity(cad, 1, p[0], 2, p[1], -1);
  expect_translated_caps(mesh_and_read(*this));
}

// A box of square section, its faces y = 0 and x = 0 periodic by a
// quarter turn about z: they share the edge on the z axis, which is its own
// image.
TEST_F(PeriodicOlderPath, FacesRelatedByAQuarterTurnCarryOneMesh) {
  box.side = {2, 2, 6};
  box.build(cad);
  quorvane_cad_add_face_periodicity(cad, 3, 5);
  const int pairs[4][3] = {{4, 1, -1}, {9, 11, 1}, {5, 8, -1}, {10, 10, 1}};
  for (const auto &p : pairs) quorvane_cad_add_edge_periodicity(cad, 3, p[0], 5, p[1], p[2]);
  expect_quarter_turn(mesh_and_read(*this));
}

// The same two periodicities declared as sets of faces with the points
// that fix their transformation: the pipeline finds the pairs of faces,
// edges and points itself, and the faces carry one mesh as before.
TEST_F(PeriodicOlderPath, FaceSetsCarriedByATransformationCarryOneMesh) {
  {
    SCOPED_TRACE("translation");
    box.build(cad);
    const int low = 1, high = 2;
    const double from[3] = {0, 0, 0}, to[3] = {0, 0, 6};
    ASSERT_EQ(quorvane_cad_add_face_multiple_periodicity_with_transformation_function_by_points(cad, &low, 1, &high, 1,
                                                                                               from, 1, to, 1),
              QUORVANE_STATUS_OK);
    expect_translated_caps(mesh_and_read(*this));
  }
  TearDown();
  SetUp();
  {
    SCOPED_TRACE("quarter turn");
    box.side = {2, 2, 6};
    box.build(cad);
    const int y0 = 3, x0 = 5;
    // (x, y, z) -> (-y, x, z)
    const double from[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1}, to[9] = {0, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(quorvane_cad_add_face_multiple_periodicity_with_transformation_function_by_points(cad, &y0, 1, &x0, 1,
                                                                                               from, 3, to, 3),
              QUORVANE_STATUS_OK);
    expect_quarter_turn(mesh_and_read(*this));
  }
}

// The quarter turn declared by three points and by four points in one
// plane (refused as coplanar before the rigid fit): the same mesh.
TEST_F(PeriodicOlderPath, ThreeAndFourPointsOfOneTurnGiveOneMesh) {
  const double from[12] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1}, to[12] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1};
  std::vector<surface> meshes;
  for (int points : {3, 4}) {
    SCOPED_TRACE(points);
    if (points == 4) {
      TearDown();
      SetUp();
    }
    box.side = {2, 2, 6};
    box.build(cad);
    const int y0 = 3, x0 = 5;
    ASSERT_EQ(quorvane_cad_add_face_multiple_periodicity_with_transformation_function_by_points(cad, &y0, 1, &x0, 1,
                                                                                               from, points, to, points),
              QUORVANE_STATUS_OK);
    meshes.push_back(mesh_and_read(*this));
    expect_quarter_turn(meshes.back());
  }
  ASSERT_EQ(meshes[0].X.size(), meshes[1].X.size());
  for (std::size_t i = 1; i < meshes[0].X.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(meshes[0].X[i][k], meshes[1].X[i][k], 1e-12) << "vertex " << i;
  EXPECT_EQ(meshes[0].volume, meshes[1].volume);
}

// A set whose transformation carries its face onto nothing of the second
// list is reported as the pre-processor reports it (with the set's number
// and both lists), declares nothing, and the run goes on without it.
TEST_F(PeriodicOlderPath, ASetCarriedOntoNothingIsReportedAndLeftOut) {
  box.build(cad);
  const int low = 1, high = 2;
  const double from[3] = {0, 0, 0}, to[3] = {0, 0, 6.5};
  quorvane_cad_add_face_multiple_periodicity_with_transformation_function_by_points(cad, &low, 1, &high, 1, from, 1, to,
                                                                                    1);
  const surface s = mesh_and_read(*this);
  std::vector<int> data;
  for (const auto &m : recorder.messages)
    if (m.code == 3008005) data = m.integers;
  EXPECT_EQ(data, (std::vector<int>{1, 1, 1, 1, 2})) << text();
  EXPECT_EQ(s.bad_sides, 0);
  EXPECT_NEAR(std::fabs(s.volume), 2.0 * 3 * 6, 1e-6);
  EXPECT_EQ(w->xos_glo.has_periodicity, 0);
}

// The same box graded with an anisotropic metric: the later passes grade
// the records and equalise them over the two periodic faces, which again
// carry one mesh.
TEST_F(PeriodicOlderPath, AnAnisotropicGradedRunKeepsThePeriodicFacesAlike) {
  box.build(cad);
  quorvane_cad_add_face_periodicity(cad, 1, 2);
  for (const auto &p : {std::array<int, 2>{1, 8}, {2, 7}, {3, 6}, {4, 5}})
    quorvane_cad_add_edge_periodicity(cad, 1, p[0], 2, p[1], -1);
  set("metric", "anisotropic");
  set("geometric_size_mode", "global");
  set("gradation", "1.2");
  set("max_size", "1");
  w->xos.verb = 10;
  const surface s = mesh_and_read(*this);
  EXPECT_NE(text().find("gradate_surf_aniso: gradation 1.2\n"), std::string::npos);
  EXPECT_NE(text().find("iteration 2/2\n"), std::string::npos);
  EXPECT_EQ(s.bad_sides, 0);
  EXPECT_NEAR(std::fabs(s.volume), 2.0 * 3 * 6, 1e-6);
  const auto low = on_plane(s, 2, 0, 1);
  std::set<std::pair<long, long>> high;
  for (std::size_t i = 1; i < s.X.size(); ++i)
    if (std::fabs(s.X[i][2] - 6) < 1e-9) high.insert({std::lround(s.X[i][0] * 1e6), std::lround(s.X[i][1] * 1e6)});
  EXPECT_GT(low.size(), 4u);
  EXPECT_EQ(low, high);
}

}  // namespace
