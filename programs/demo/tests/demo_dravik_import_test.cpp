// The CAD pre-processor's working CAD built from Open CASCADE solids through
// qv-demo's CAD road: every edge is discretised along its curve on its face
// and checked against the surface, the 3D curve and the solid's size.

#include <gtest/gtest.h>

#include <BRepPrimAPI_MakeSphere.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>
#include <cmath>
#include <set>
#include <string>

#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/demo_options.h"
#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "testing/message_recorder.h"

namespace {

struct Expected {
  const char *name;
  int faces;
  int edge_uses;
  int degenerate_uses;  // of no length in space
  double diagonal;
};

TopoDS_Shape sample(const std::string &name) {
  if (name == "sphere") return BRepPrimAPI_MakeSphere(4.0).Shape();
  return demo_sample_by_name(name.c_str());
}

// A pre-processor session on the named solid, read through qv-demo's CAD
// road; status 0 once the session holds the model.
struct SolidSession {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  drv_session *session = nullptr;
  int status = -1;
  explicit SolidSession(const std::string &name) {
    recorder.install(context);
    const TopoDS_Shape shape = sample(name);
    if (shape.IsNull()) return;
    g_demo_options.import_3d_curve = 1;
    g_demo_options.import_wire = 0;
    quorvane_cad_t *cad = nullptr;
    if ((status = demo_build_cad_model(shape, context, &cad)) != 0) return;
    session = drv_session_new(context);
    status = drv_session_set_cad(session, cad);
  }
  ~SolidSession() {
    drv_session_delete(session);
    quorvane_context_delete(context);
  }
  SolidSession(const SolidSession &) = delete;
  SolidSession &operator=(const SolidSession &) = delete;
};

class DravikOcc : public ::testing::TestWithParam<Expected> {};

TEST_P(DravikOcc, WorkingCadFollowsTheSolid) {
  const Expected &x = GetParam();
  SolidSession solid(x.name);
  ASSERT_EQ(solid.status, 0);
  drv_cad *w = drv_cad_new(solid.session);
  ASSERT_NE(w, nullptr);

  EXPECT_EQ(w->face_count, x.faces);
  EXPECT_NEAR(w->diagonal, x.diagonal, 1e-3 * x.diagonal);
  const double tol = 1e-4 * w->diagonal;
  int uses = 0, degenerate = 0;
  for (int f = 0; f < w->face_count; ++f) {
    const drv_face *face = drv_cad_face(w, f);
    for (int i = 0; i < face->edge_use_count; ++i, ++uses) {
      const drv_edge *e = drv_face_edge(face, i);
      ASSERT_NE(e->points, nullptr);
      double tmin = 0, tmax = 0;
      quorvane_cad_edge_get_range(e->cad_edge, &tmin, &tmax);
      EXPECT_EQ(drv_edge_point(e, e->first)[0], tmin);
      EXPECT_EQ(drv_edge_point(e, e->last)[0], tmax);
      EXPECT_GE(e->last - e->first, 1);
      int has_curve3d = 0;
      quorvane_cad_edge_has_curve3d(e->cad_edge, &has_curve3d);
      double length = 0.0;
      for (int k = e->first; k <= e->last; ++k) {
        const double *p = drv_edge_point(e, k);
        if (k > e->first) {
          EXPECT_GT(p[0], p[-6]);
          length += std::hypot(p[3] - p[-3], p[4] - p[-2], p[5] - p[-1]);
        }
        // On the surface and on the 3D curve, within the placement tolerance.
        double s[3], c[3];
        ASSERT_EQ(quorvane_cad_face_surface(face->cad_face, p + 1, s, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_LT(std::hypot(s[0] - p[3], s[1] - p[4], s[2] - p[5]), tol);
        if (!has_curve3d) continue;
        ASSERT_EQ(quorvane_cad_edge_curve3d(e->cad_edge, p[0], c), 0);
        EXPECT_LT(std::hypot(c[0] - p[3], c[1] - p[4], c[2] - p[5]), 1e-12 * w->diagonal);
      }
      EXPECT_NEAR(e->xyz_length, length, 1e-9 * w->diagonal);
      degenerate += e->xyz_length < tol;
    }
  }
  EXPECT_EQ(uses, x.edge_uses);
  EXPECT_EQ(degenerate, x.degenerate_uses);
  EXPECT_EQ(solid.recorder.text().find("definitely failed"), std::string::npos);
  drv_cad_free(w);
}

// Edge uses: a box's 12 edges twice; a cylinder's side holds its seam twice
// and each circle once more on a cap; a torus's one face holds both seams
// twice; a sphere's face its seam twice and two degenerate poles. The boxes
// come from the edges alone: the sphere's is its seam's, a half meridian.
INSTANTIATE_TEST_SUITE_P(Solids, DravikOcc,
                         ::testing::Values(Expected{"box", 6, 24, 0, std::sqrt(100.0 + 400.0 + 900.0)},
                                           Expected{"cylinder", 3, 6, 0, std::sqrt(100.0 + 100.0 + 100.0)},
                                           Expected{"torus", 1, 4, 0, std::sqrt(26.0 * 26.0 * 2 + 36.0)},
                                           Expected{"sphere", 1, 4, 2, std::sqrt(16.0 + 64.0)},
                                           Expected{"holed_box", 7, 30, 0, 30.0}),
                         [](const ::testing::TestParamInfo<Expected> &p) { return std::string(p.param.name); });

// The whole pre-processor with its repairs in space, by the input's vertex
// and edge ids or by geometry alone: every curve of a solid comes out used
// by two faces, corners one point each.
struct Sewn {
  const char *name;
  bool geometry_alone;
  int faces;
  int curves;
  int corners;
};

class DravikOccSewing : public ::testing::TestWithParam<Sewn> {};

TEST_P(DravikOccSewing, SolidComesOutClosed) {
  const Sewn &x = GetParam();
  SolidSession solid(x.name);
  ASSERT_EQ(solid.status, 0);
  drv_session *session = solid.session;
  session->flags_b |= DRV_PROCESS_3D_TOPOLOGY;
  session->flags_b &= ~DRV_PROCESS_2D_TOPOLOGY;
  session->flags_a |= DRV_MANIFOLD_GEOMETRY | DRV_CLOSED_GEOMETRY;
  if (x.geometry_alone) session->flags_a |= DRV_DISCARD_INPUT_TOPOLOGY;
  ASSERT_EQ(drv_session_compute(session), 0);
  const drv_cad *w = session->working_cad;
  ASSERT_NE(w, nullptr);
  int live_faces = 0, unshared = 0;
  std::set<int> curves, points;
  for (int f = 0; f < w->face_count; ++f) {
    const drv_face *face = drv_cad_face(w, f);
    if (face->flags & DRV_FACE_REMOVED) continue;
    ++live_faces;
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      if (e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE)) continue;
      const int rep = drv_curve_rep_id(w, e->curve_id);
      curves.insert(rep);
      unshared += drv_curve_class(w, rep)->use_count != 2;
      for (const int p : e->end_point_ids) points.insert(drv_point_rep_id(w, p));
    }
  }
  EXPECT_EQ(live_faces, x.faces);
  EXPECT_EQ(static_cast<int>(curves.size()), x.curves);
  EXPECT_EQ(static_cast<int>(points.size()), x.corners);
  EXPECT_EQ(unshared, 0);
}

// The torus: its two seams, each used twice by its one face, on its one
// vertex. The holed box: 12 box edges, the hole's two circles and its
// seam. Sewn by geometry alone, a closed curve keeps its two ends apart:
// the back-projection of its end falls on its own start.
INSTANTIATE_TEST_SUITE_P(Solids, DravikOccSewing,
                         ::testing::Values(Sewn{"box", true, 6, 12, 8}, Sewn{"box", false, 6, 12, 8},
                                           Sewn{"cylinder", false, 3, 3, 2}, Sewn{"torus", false, 1, 2, 1},
                                           Sewn{"holed_box", false, 7, 15, 10}, Sewn{"holed_box", true, 7, 15, 12}),
                         [](const ::testing::TestParamInfo<Sewn> &p) {
                           return std::string(p.param.name) + (p.param.geometry_alone ? "_by_geometry" : "");
                         });

}  // namespace
