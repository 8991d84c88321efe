// The (u, v) of a periodic image patch's interior vertices recovered on
// the box's face 1 (z = 0): layer by layer from the boundary, snapped onto
// the face, with the unreachable and the unknown reported.

#include <gtest/gtest.h>

#include <cmath>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_image_uv.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "plexura/tests/process_models.h"

namespace {

// Patch 1 of TC2D on face 1: boundary vertices 1-4 at the corners of the
// unit (u, v) square on four 2-point curves, interior vertices 5 (layer 1)
// and 6, 7 (layer 2, reached through 5), placed 0.01 off the face.
struct ImageUV : legacy_test::LegacySession {
  process_test::Box box;
  qv::key_multimap *lookup = nullptr;

  void SetUp() override {
    LegacySession::SetUp();
    box.build(cad);
    ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
    ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0) << text();
    xos_glo_block &g = w->xos_glo;
    g.TC2D = qv::alloc_array<xos_patch>(g.ns + 1);
    xos_patch &r = g.TC2D[1];
    pxr_alloc_curve_table(w, &r, 4);
    r.nbpoints = 4;
    const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    lookup = qv::key_multimap_new(8, 8, 8, 2, 1);
    for (int k = 1; k <= 4; ++k) {
      xos_curve &c = r.TC[k];
      c.n = 2;
      c.uv = qv::alloc_array<double>(4);
      for (int d = 0; d < 2; ++d) c.uv[d] = corner[k - 1][d], c.uv[2 + d] = corner[k % 4][d];
      const int cell[2] = {k, 1};
      qv::key_multimap_insert(lookup, &k, cell);
    }
    xo_ms &m = r.ms2d;
    std::snprintf(m.element, sizeof m.element, "p1");
    m.nsubdomains = 1;
    m.jmax_P = 7 + 4;
    const std::int32_t F[] = {1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1, 5, 5, 7, 6};
    m.jmax_F = 5;
    m.F = qv::alloc_array<std::int32_t>(15);
    std::copy(F, F + 15, m.F);
    m.FRef = qv::alloc_array<std::int32_t>(6);
    for (int e = 1; e <= 5; ++e) m.FRef[e] = 1;
    r.iglops = qv::alloc_array<std::int32_t>(m.jmax_P + 1);
    for (int v = 1; v <= m.jmax_P; ++v) r.iglops[v] = v;
    g.npoints = 7;
    g.diagonal = 7;
    g.vertices_xyz = qv::alloc_array<double>(3 * 7);
    place(1e-6);
  }
  // The face is S(u, v) = (2v, 3u, 0): the interior vertices at (u, v)
  // (0.5, 0.5), (0.4, 0.6) and (0.6, 0.6), `off` above it.
  void place(double off) {
    xos_glo_block &g = w->xos_glo;
    const double uv[3][2] = {{0.5, 0.5}, {0.4, 0.6}, {0.6, 0.6}};
    for (int k = 0; k < 3; ++k) {
      double *x = g.vertices_xyz + 3 * (4 + k);
      x[0] = 2 * uv[k][1], x[1] = 3 * uv[k][0], x[2] = off;
    }
  }
  void TearDown() override {
    qv::key_multimap_free(lookup);
    LegacySession::TearDown();
  }
  const double *P(int v) const { return w->xos_glo.TC2D[1].ms2d.P + 2 * (v - 1); }
};

TEST_F(ImageUV, InteriorVerticesAreProjectedLayerByLayer) {
  w->xo2d.verb = 100;
  int failed = 0;
  ASSERT_EQ(pxr_recover_image_uv(w, 1, lookup, &failed), 0) << text();
  EXPECT_EQ(failed, 0);
  const double want[3][2] = {{0.5, 0.5}, {0.4, 0.6}, {0.6, 0.6}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(P(5 + k)[0], want[k][0], 1e-6) << k;
    EXPECT_NEAR(P(5 + k)[1], want[k][1], 1e-6) << k;
    EXPECT_NEAR(w->xos_glo.vertices_xyz[3 * (4 + k) + 2], 0, 1e-9) << k;  // snapped
  }
  EXPECT_TRUE(said("nb_couche : 1\n"));
  EXPECT_TRUE(said("nb_couche : 2\n"));
  EXPECT_FALSE(said("nb_couche : 3\n"));
}

TEST_F(ImageUV, AFarPositionIsKeptUnlessWithinThePeriodicTolerance) {
  // 0.01 off the face: the projection spends its evaluations; within the
  // periodic tolerance the vertex is snapped, with 0 it fails and stays.
  for (double tolerance : {0.1, 0.0}) {
    SCOPED_TRACE(tolerance);
    place(0.01);
    w->periodic_tolerance = tolerance;
    int failed = 0;
    ASSERT_EQ(pxr_recover_image_uv(w, 1, lookup, &failed), 0) << text();
    EXPECT_EQ(failed, tolerance > 0 ? 0 : 1);
    EXPECT_NEAR(w->xos_glo.vertices_xyz[3 * 4 + 2], tolerance > 0 ? 0 : 0.01, 1e-9);
    EXPECT_NEAR(P(5)[0], 0.5, 1e-6);
  }
}

TEST_F(ImageUV, UnreachableAndUnknownVertices) {
  // Vertex 7 in no kept element: the layers stop and report it.
  w->xos_glo.TC2D[1].ms2d.FRef[5] = 2;
  int failed = 0;
  EXPECT_EQ(pxr_recover_image_uv(w, 1, lookup, &failed), 0);
  EXPECT_EQ(failed, 1);
  // A boundary vertex the lookup does not know.
  w->xos_glo.TC2D[1].ms2d.FRef[5] = 1;
  qv::key_multimap_free(lookup);
  lookup = qv::key_multimap_new(8, 8, 8, 2, 1);
  failed = 0;
  EXPECT_EQ(pxr_recover_image_uv(w, 1, lookup, &failed), -1);
  // A patch without interior vertex runs nothing.
  w->xos_glo.TC2D[1].nbpoints = 7;
  EXPECT_EQ(pxr_recover_image_uv(w, 1, lookup, &failed), 0);
  // Another element kind: status 98.
  std::snprintf(w->xos_glo.TC2D[1].ms2d.element, 8, "p2");
  EXPECT_EQ(pxr_recover_image_uv(w, 1, lookup, &failed), 0);
  EXPECT_EQ(status(), 98);
}

}  // namespace
