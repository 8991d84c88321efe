// A free wire inside a box on the legacy edge mesher's road with volume
// gradation: the session hands the wire's points and the sizes at them to
// the volume gradation, whose input mesh takes them as extra vertices and
// edges, and a small size at the wire's end refines the face next to it.
// The surface is checked by code sharing nothing with the mesher.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "plexura/include/quorvane/plexura.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_legacy_tables.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "plexura/tests/process_models.h"

namespace {

using point = std::array<double, 3>;

// The wire from (1, 1.5, 0.25), CAD vertex 100, to (1, 1.5, 3), vertex
// 101: inside the box [0,2] x [0,3] x [0,6], its start 0.25 above the bottom.
constexpr double kWire[9] = {1, 1.5, 0.25, 1, 1.5, 1.5, 1, 1.5, 3};

struct FreeWireRun : legacy_test::LegacySession {
  process_test::Box box;
  std::vector<point> X;
  std::vector<std::array<int, 3>> T;
  // Added to every (u,v) extremity id of the box: each id then numbers a
  // point reference of its own, and the references of the corners are no
  // longer the surface's vertex numbers.
  int uv_id_offset = 0;

  // Meshes the box (with the wire when asked); the surface read back.
  void run(bool wire, const char *volume_gradation = "1.3", const double *points = kWire,
           int first_end = 100) {
    TearDown();
    SetUp();
    box = process_test::Box();
    box.build(cad);
    process_test::set_uv_ends(cad);
    for (int i = 1; uv_id_offset != 0 && i <= 6; ++i) {
      quorvane_cad_face_t *face = nullptr;
      quorvane_cad_get_face(cad, i, &face);
      for (int j = 1; j <= 4; ++j) {
        quorvane_cad_edge_t *edge = nullptr;
        int a = 0, b = 0;
        quorvane_cad_face_get_edge(face, j, &edge);
        quorvane_cad_edge_get_uv_extremities(edge, &a, &b);
        quorvane_cad_edge_set_uv_extremities(edge, a + uv_id_offset, b + uv_id_offset);
      }
    }
    if (wire) {
      quorvane_cad_wire_t *line = quorvane_cad_wire_new_newton1(cad, 50, 3, points);
      ASSERT_NE(line, nullptr);
      ASSERT_EQ(quorvane_cad_wire_set_extremities(line, first_end, 101), QUORVANE_STATUS_OK);
    }
    for (auto [name, value] : {std::pair{"use_dravik", "no"},
                               {"use_deprecated_size_management", "yes"},
                               {"use_deprecated_lineic_mesher", "no"},
                               {"physical_size_mode", "local"},
                               {"geometric_size_mode", "global"},
                               {"geometric_approximation", "8"},
                               {"global_physical_size", "0.6"},
                               {"gradation", "1.3"},
                               {"volume_gradation", volume_gradation}})
      ASSERT_EQ(quorvane_plexura_set_param(session, name, value), QUORVANE_STATUS_OK) << name;
    auto small_at_wire_start = [](int id, double *size, void *) {
      if (id == 100) *size = 0.05;
      return QUORVANE_STATUS_OK;
    };
    ASSERT_EQ(quorvane_plexura_set_sizemap_iso_cad_point(session, small_at_wire_start, nullptr), QUORVANE_STATUS_OK);
    ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
    ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text() << w->error.text;
    quorvane_mesh_t *mesh = nullptr;
    ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK);
    int nv = 0, nt = 0;
    quorvane_mesh_get_vertex_count(mesh, &nv);
    quorvane_mesh_get_triangle_count(mesh, &nt);
    X.assign(nv, {});
    for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i, X[i - 1].data());
    T.assign(nt, {});
    for (int t = 1; t <= nt; ++t) quorvane_mesh_get_triangle_vertices(mesh, t, T[t - 1].data());
  }

  // Closed, oriented, the box's volume.
  void expect_closed_box() const {
    ASSERT_FALSE(T.empty());
    std::map<std::pair<int, int>, int> sides;
    double volume = 0;
    for (const auto &t : T) {
      EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]);
      for (int k = 0; k < 3; ++k) ++sides[{t[k], t[(k + 1) % 3]}];
      const point &A = X[t[0] - 1], &B = X[t[1] - 1], &C = X[t[2] - 1];
      volume += (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
                 A[2] * (B[0] * C[1] - B[1] * C[0])) / 6;
    }
    int bad = 0;
    for (const auto &[side, uses] : sides) {
      const auto back = sides.find({side.second, side.first});
      bad += uses != 1 || back == sides.end() || back->second != 1;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_NEAR(volume, 2.0 * 3 * 6, 1e-9);
  }

  // The shortest side of the bottom's triangles within 0.5 of the point
  // below the wire's start.
  double shortest_side_below_the_wire() const {
    double shortest = 1e300;
    for (const auto &t : T) {
      const point &A = X[t[0] - 1], &B = X[t[1] - 1], &C = X[t[2] - 1];
      if (std::fabs(A[2]) + std::fabs(B[2]) + std::fabs(C[2]) > 1e-12) continue;
      const double cx = (A[0] + B[0] + C[0]) / 3, cy = (A[1] + B[1] + C[1]) / 3;
      if (std::hypot(cx - 1, cy - 1.5) > 0.5) continue;
      for (int k = 0; k < 3; ++k) {
        const point &P = X[t[k] - 1], &Q = X[t[(k + 1) % 3] - 1];
        shortest = std::min(shortest, std::hypot(P[0] - Q[0], P[1] - Q[1]));
      }
    }
    return shortest;
  }
};

TEST_F(FreeWireRun, WirePointsReachTheVolumeGradation) {
  run(false);
  ASSERT_NO_FATAL_FAILURE(expect_closed_box());
  const double plain = shortest_side_below_the_wire();
  const size_t plain_triangles = T.size();
  // Without volume gradation the wire leaves the faces alone.
  run(true, "-1");
  ASSERT_NO_FATAL_FAILURE(expect_closed_box());
  EXPECT_EQ(T.size(), plain_triangles);

  run(true);
  ASSERT_NO_FATAL_FAILURE(expect_closed_box());
  const xos_glo_block &g = w->xos_glo;
  ASSERT_NE(g.volume_free_wires, nullptr);
  ASSERT_NE(g.cad_vertex_point, nullptr);
  const xos_free_wire *wires = nullptr;
  int count = 0;
  ASSERT_EQ(g.volume_free_wires(w, &wires, &count), 0);
  ASSERT_EQ(count, 1);
  const xos_free_wire &f = wires[0];
  EXPECT_EQ(f.ends[0], 100);
  EXPECT_EQ(f.ends[1], 101);
  // The edge mesher's points of the wire, in order along it, each with a
  // size; the small size at the start kept through the gradation.
  const dcm_wire &dw = session->legacy->edge_mesher->wires[0];
  ASSERT_EQ(f.npoints, dw.point_count);
  ASSERT_GE(f.npoints, 3);
  for (int k = 0; k < f.npoints; ++k) {
    EXPECT_NEAR(f.xyz[3 * k], 1, 1e-9);
    EXPECT_NEAR(f.xyz[3 * k + 1], 1.5, 1e-9);
    if (k > 0) {
      EXPECT_GT(f.xyz[3 * k + 2], f.xyz[3 * k - 1]);
    }
    EXPECT_GT(f.sizes[k], 0);
    EXPECT_LT(f.sizes[k], 1e10);
  }
  EXPECT_NEAR(f.xyz[2], 0.25, 1e-9);
  EXPECT_NEAR(f.xyz[3 * f.npoints - 1], 3, 1e-9);
  EXPECT_LE(f.sizes[0], 0.05);
  // No CAD vertex of the box is the wire's: both ends are extra vertices,
  // made at the wire's ends; every point an extra vertex, every segment an
  // extra edge.
  EXPECT_EQ(g.cad_vertex_point(w, 100), 0);
  EXPECT_GT(g.cad_vertex_point(w, 1), 0);
  const int npoints = f.npoints;
  std::vector<double> expected;
  for (int k = 0; k < npoints; ++k) expected.push_back(f.xyz[3 * k + 2]);
  gradation_volume_record rec{};  // asks for the wires again
  ASSERT_EQ(gradate_vol_input_mesh(w, &rec), 0);
  EXPECT_EQ(rec.nextra, npoints);
  EXPECT_EQ(rec.nextra_edges, npoints - 1);
  std::vector<double> along;
  for (int k = 0; k < rec.nextra; ++k) along.push_back(rec.extra_xyz[3 * k + 2]);
  std::sort(along.begin(), along.end());
  EXPECT_EQ(along, expected);
  pxr_free_volume_gradation(&rec);
  // The wire's small size crossed the volume to the bottom below it (84
  // triangles without the wire, 258 with it when written).
  EXPECT_LT(shortest_side_below_the_wire(), 0.5 * plain);
  EXPECT_GT(T.size(), plain_triangles);
}

// A wire from a corner of the box into the box: that end is the corner's
// surface vertex, the others extra vertices. From (0,0,0), CAD vertex 1,
// and from (2,3,0), vertex 4, with (u,v) ids apart from the vertex ids:
// there the corner's point reference (7) is not its surface vertex number
// (3), which no reference has.
TEST_F(FreeWireRun, WireEndOnACornerIsItsSurfaceVertex) {
  struct Case {
    int corner_id, uv_id_offset;
    double points[9];
  };
  const Case cases[] = {{1, 0, {0, 0, 0, 0.5, 0.75, 1.5, 1, 1.5, 3}},
                        {4, 1000, {2, 3, 0, 1.5, 2.25, 1.5, 1, 1.5, 3}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.corner_id);
    uv_id_offset = c.uv_id_offset;
    run(true, "1.3", c.points, c.corner_id);
    ASSERT_NO_FATAL_FAILURE(expect_closed_box());
    const xos_glo_block &g = w->xos_glo;
    const int corner = g.cad_vertex_point(w, c.corner_id);
    ASSERT_GT(corner, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(g.vertices_xyz[3 * (corner - 1) + k], c.points[k]);
    const xos_free_wire *wires = nullptr;
    int count = 0;
    ASSERT_EQ(g.volume_free_wires(w, &wires, &count), 0);
    ASSERT_EQ(count, 1);
    const int npoints = wires[0].npoints;
    gradation_volume_record rec{};
    EXPECT_EQ(gradate_vol_input_mesh(w, &rec), 0);
    EXPECT_EQ(rec.nextra, npoints - 1);
    EXPECT_EQ(rec.nextra_edges, npoints - 1);
    EXPECT_EQ(rec.extra_edges ? rec.extra_edges[0] : 0, corner);
    pxr_free_volume_gradation(&rec);
  }
}

// On the own curve road the edge mesher places no wire: none handed over.
TEST_F(FreeWireRun, OwnRoadHandsNoWire) {
  box.build(cad);
  process_test::set_uv_ends(cad);
  quorvane_cad_wire_t *line = quorvane_cad_wire_new_newton1(cad, 50, 3, kWire);
  ASSERT_NE(line, nullptr);
  quorvane_cad_wire_set_extremities(line, 100, 101);
  for (auto [name, value] : {std::pair{"use_dravik", "no"},
                             {"use_deprecated_size_management", "yes"},
                             {"use_deprecated_lineic_mesher", "yes"},
                             {"global_physical_size", "0.6"},
                             {"gradation", "1.3"},
                             {"volume_gradation", "1.3"}})
    ASSERT_EQ(quorvane_plexura_set_param(session, name, value), QUORVANE_STATUS_OK) << name;
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text() << w->error.text;
  const xos_free_wire *wires = nullptr;
  int count = -1;
  ASSERT_EQ(w->xos_glo.volume_free_wires(w, &wires, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(wires, nullptr);
}

}  // namespace
