#ifndef QV_TEST_XOQMS_FIXTURE_H
#define QV_TEST_XOQMS_FIXTURE_H

// A surface mesher session whose work structure the quad patch mesher runs
// on, with its messages recorded, and a small patch: the unit square cut
// into four triangles around its centre (reference 1), surrounded by the
// four bounding-box corners and eight outside triangles (reference 0).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/message_recorder.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "quorvane/plexura.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xoqms.h"

namespace xoqms_test {

struct Point {
  double u, v;
};
struct Tri {
  int a, b, c, ref;
};

// Square corners 1-4, centre 5, box corners 6-9.
inline const std::vector<Point> kPoints = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5},
                                           {-1, -1}, {2, -1}, {2, 2}, {-1, 2}};
inline const std::vector<Tri> kTriangles = {{1, 2, 5, 1}, {2, 3, 5, 1}, {3, 4, 5, 1}, {4, 1, 5, 1},
                                            {6, 7, 2, 0}, {6, 2, 1, 0}, {7, 8, 3, 0}, {7, 3, 2, 0},
                                            {8, 9, 4, 0}, {8, 4, 3, 0}, {9, 6, 1, 0}, {9, 1, 4, 0}};

struct QuadMesher : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_plexura_session_t *session = nullptr;
  xow *w = nullptr;
  qv_test::MessageRecorder recorder;
  double clock_now = 0;

  static inline QuadMesher *current = nullptr;
  static double test_clock() { return current->clock_now; }

  void SetUp() override {
    current = this;
    context = quorvane_context_new();
    recorder.install(context);
    session = quorvane_plexura_session_new(context);
    ASSERT_NE(session, nullptr);
    w = session->work;
    recorder.messages.clear();
  }
  void TearDown() override {
    quorvane_free(w->msh.vx.data);
    quorvane_free(w->msh.sx.data);
    w->msh.vx = {};
    w->msh.sx = {};
    quorvane_plexura_session_delete(session);
    quorvane_context_delete(context);
  }

  std::string text() const { return recorder.text(); }
  bool said(const std::string &line) const {
    for (const auto &m : recorder.messages)
      if (m.description == line) return true;
    return false;
  }
  void clear_error() { w->error = {}; }

  // The patch in memory, as the 2D triangle mesher leaves it: isotropic
  // size h at every patch vertex, metric scale 1.
  void load_patch_in_memory(double h = 0.1) {
    xoqms_msh &m = w->msh;
    const int nv = static_cast<int>(kPoints.size()), nt = static_cast<int>(kTriangles.size());
    ASSERT_EQ(pxr_alloc_msh_arrays(w, nv, nt), 0);
    m.vx = {qv::alloc_array<xotms_vertex>(nv + 1), nv + 1};
    m.sx = {qv::alloc_array<xotms_simplex>(nt + 1), nt + 1};
    m.ee = {qv::alloc_array<xoqms_boundary_edge>(5), 5};
    m.nv = nv, m.nt = nt, m.nsd = 1;
    m.nbv = 4, m.ne = 4;
    m.umin = 0, m.vmin = 0, m.umax = 1, m.vmax = 1;
    m.metric_scale = 1;
    m.metric_kind = 1;
    for (int i = 1; i <= nv; ++i) {
      xotms_vertex &p = m.vx[i];
      p.u = kPoints[i - 1].u, p.v = kPoints[i - 1].v;
      p.m11 = p.m22 = 1 / (h * h), p.m12 = 0, p.h = h;
    }
    for (int i = 1; i <= nt; ++i) {
      const Tri &t = kTriangles[i - 1];
      m.sx[i].vertices[0] = t.a, m.sx[i].vertices[1] = t.b, m.sx[i].vertices[2] = t.c, m.sx[i].ref = t.ref;
    }
    const int sides[4][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
    for (int k = 0; k < 4; ++k) m.ee[k + 1] = {sides[k][0], sides[k][1], 0, 0, 0, 0};
    std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "q1.0");
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "q1.0");
    w->xo2d.communication = 2;
  }

  // Reads the patch and runs the edge definition's topology steps.
  void define_edges() {
    Q_Initialization(w);
    ASSERT_EQ(Q_ReadData(w), 0) << w->error.text;
    Q_SetDegeneratedSimplices(w);
    ASSERT_EQ(Q_SetSimplexAdjacency(w), 0) << w->error.text;
    ASSERT_EQ(Q_IdentifyConstrainedEdges(w), 0) << w->error.text;
    ASSERT_EQ(Q_SetSimplexDegree(w), 0) << w->error.text;
    ASSERT_EQ(Q_SetEdges(w), 0) << w->error.text;
  }
};

}  // namespace xoqms_test

#endif
