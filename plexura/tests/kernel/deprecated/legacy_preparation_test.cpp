// A box numbered by the deprecated pipeline's tables and prepared by the
// older core through the session's adapters: parameter ranges, coarse and
// fine curves, renumbering, the input check, occurrences, travel
// directions, local end numbers and the orientation of the patches.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "plexura/tests/process_models.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"

namespace {

struct LegacyPreparation : legacy_test::LegacySession {
  process_test::Box box;
};

// The 3D arc lengths of a curve's points (the fine step's share, which the
// later stages read).
void arc_lengths(xos_curve &c) {
  c.s3d = qv::alloc_array<double>(c.n + 1);
  for (int k = 2; k <= c.n; ++k) {
    const double *a = c.xyz + 3 * (k - 2), *b = a + 3;
    c.s3d[k] = c.s3d[k - 1] + std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                        (b[2] - a[2]) * (b[2] - a[2]));
  }
}

// The older core's preparation of the patches, each step's status checked.
void prepare(quorvane_plexura_session_t *session, int expected_patches) {
  ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0);
  xow *w = session->work;
  pxr_install_core_adapters(session);
  xos_init(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  xos_glo_block &g = w->xos_glo;
  ASSERT_EQ(g.ns, expected_patches);
  pxr_set_curve_param_ranges(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      pxr_coarse_curve_discretisation(w, is, ic);
      ASSERT_EQ(w->error.status, 0) << w->error.text;
      arc_lengths(g.TSMO[is].TC[ic]);
    }
  compute_bb(w);
  compute_env(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      xos_smo2d_fine(w, is, ic);
      ASSERT_EQ(w->error.status, 0) << w->error.text;
      EXPECT_GE(g.nstack, 3) << is << " " << ic;
    }
  RenumTV(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  set_cycles(w);
  check_tsmo(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  pxr_build_curve_occurrences(w);
  pxr_set_travel_directions(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  for (int is = 1; is <= g.ns; ++is) set_ref2dpe(w, is);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  w->xos.surforient = 1;
  xos_surforient(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
}

// The travel directions of the occurrences of each curve, first first.
std::vector<std::vector<int>> occurrences(const xos_glo_block &g) {
  std::vector<std::vector<int>> out;
  for (int curve = 1; curve <= g.ncurv_head; ++curve) {
    out.emplace_back();
    for (int k = g.curv_head[curve]; k != 0; k = g.curv_list[3 * k - 3]) {
      const xos_curve &c = g.TSMO[g.curv_list[3 * k - 2]].TC[g.curv_list[3 * k - 1]];
      EXPECT_EQ(c.refc, curve);
      out.back().push_back(c.sens);
    }
  }
  return out;
}

TEST_F(LegacyPreparation, BoxPatchesArePreparedNumberedCheckedAndOriented) {
  box.build(cad);
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  ASSERT_NO_FATAL_FAILURE(prepare(session, 6));
  const xos_glo_block &g = session->work->xos_glo;
  // Twelve curves, each with two occurrences running opposite ways; eight corners.
  EXPECT_EQ(occurrences(g), std::vector<std::vector<int>>(12, {1, -1}));
  EXPECT_EQ(g.nvertices, 8);
  for (int is = 1; is <= g.ns; ++is) {
    EXPECT_EQ(g.TSMO[is].nvertices, 4) << is;
    EXPECT_NE(g.TSMO[is].surforient, 0) << is;
  }

  // Once oriented, the normal at the middle of every face points out of the box.
  xos_glo_block &G = session->work->xos_glo;
  G.TC2D = qv::alloc_array<xos_patch>(G.ns + 1);
  for (int is = 1; is <= G.ns; ++is) {
    pxr_alloc_curve_table(session->work, &G.TC2D[is], 0);
    xo_ms &ms = G.TC2D[is].ms2d;
    ms.dimension = 2;
    ms.jmax_P = 5;  // the middle, then the four box corners
    ms.P = qv::alloc_array<double>(10);
    ms.P[0] = ms.P[1] = 0.5;
    double normal[3] = {}, xyz[3] = {};
    pxr_patch_mesh_normals(session->work, is, normal);
    ASSERT_EQ(status(), 0);
    const int face = G.renums && is <= G.nrenums ? G.renums[is] : is;
    ASSERT_EQ(pxr_core_face_point(session, face, ms.P, xyz), 0);
    const double out = (xyz[0] - 1) * normal[0] + (xyz[1] - 1.5) * normal[1] + (xyz[2] - 3) * normal[2];
    EXPECT_GT(out, 0) << is;
  }
}

TEST_F(LegacyPreparation, SeamedCylinder) {
  process_test::build_seamed_cylinder(cad);
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  ASSERT_NO_FATAL_FAILURE(prepare(session, 1));
  const xos_glo_block &g = session->work->xos_glo;
  // The two circles once each, the seam twice, up and down.
  const auto sens = occurrences(g);
  ASSERT_EQ(sens.size(), 3u);
  int seams = 0;
  for (const auto &s : sens) {
    if (s.size() == 2) {
      EXPECT_EQ(s, (std::vector<int>{1, -1}));
      ++seams;
    } else {
      EXPECT_EQ(s, (std::vector<int>{1}));
    }
  }
  EXPECT_EQ(seams, 1);
  EXPECT_EQ(g.nvertices, 2);
}

// The unit circle in a disc's (u,v), from angle a0 at t = 0 by `turn` x 2 pi;
// `swap` puts (sin, cos) in place of (cos, sin).
struct CircleUv {
  double a0, turn;
  bool swap;
};
quorvane_status_t circle_uv(double t, double uv[2], double uv_t[2], double uv_tt[2], void *data) {
  const CircleUv &c = *static_cast<const CircleUv *>(data);
  const double w = 2 * M_PI * c.turn, a = c.a0 + w * t;
  const double p[2] = {std::cos(a), std::sin(a)}, d[2] = {-w * std::sin(a), w * std::cos(a)};
  const double dd[2] = {-w * w * std::cos(a), -w * w * std::sin(a)};
  const int i = c.swap ? 1 : 0, j = 1 - i;
  if (uv) uv[0] = p[i], uv[1] = p[j];
  if (uv_t) uv_t[0] = d[i], uv_t[1] = d[j];
  if (uv_tt) uv_tt[0] = dd[i], uv_tt[1] = dd[j];
  return 0;
}

// A closed circle edge of a disc face at CAD point `point`, with 9 support vertices.
void circle_edge(quorvane_cad_face_t *face, int id, int point, CircleUv *circle) {
  quorvane_cad_edge_t *e = quorvane_cad_edge_new(face, id, 0, 1, circle_uv, circle);
  quorvane_cad_edge_set_support_vertex_count(e, 9);
  for (int k = 0; k <= 8; ++k) {
    double uv[2], xyz[3];
    circle_uv(k / 8.0, uv, nullptr, nullptr, circle);
    quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
    quorvane_cad_edge_set_support_vertex(e, k + 1, k / 8.0, uv, xyz);
  }
  quorvane_cad_edge_set_extremities(e, point, point);
  quorvane_cad_edge_set_coorientation(e, -1);
}

// The seamed wall closed by two planar discs, each run against the wall's
// circle: every curve, circles and seam, has two occurrences of opposite
// travel, and the discs' (u,v) loops keep their own orientation.
TEST_F(LegacyPreparation, CappedCylinder) {
  process_test::build_seamed_cylinder(cad);
  static cad_test::Plane bottom{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};  // (u,v) = (y,x): normal -z
  static cad_test::Plane top{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};     // (u,v) = (x,y): normal +z
  // Bottom: (x,y) = (cos a, sin a) with a from 2 pi down to 0; top: a up from 0.
  static CircleUv low{2 * M_PI, -1, true}, high{0, 1, false};
  circle_edge(quorvane_cad_face_new(cad, 2, cad_test::plane_surface, &bottom), 1, 1, &low);
  circle_edge(quorvane_cad_face_new(cad, 3, cad_test::plane_surface, &top), 3, 2, &high);
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  ASSERT_NO_FATAL_FAILURE(prepare(session, 3));
  const xos_glo_block &g = session->work->xos_glo;
  EXPECT_EQ(occurrences(g), std::vector<std::vector<int>>(3, {1, -1}));
  EXPECT_EQ(g.nvertices, 2);
  for (int is = 1; is <= g.ns; ++is) EXPECT_NE(g.TSMO[is].surforient, 0) << is;
}

}  // namespace
