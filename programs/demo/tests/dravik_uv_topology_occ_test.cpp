// The CAD pre-processor's repair of each face in its parameter plane, run on
// Open CASCADE solids: every face of a sound solid comes out with a closed
// uv boundary, none is removed, and a periodic face's boundary lies in one
// period.

#include <gtest/gtest.h>

#include <BRepPrimAPI_MakeSphere.hxx>
#include <TopoDS_Shape.hxx>
#include <cmath>
#include <numbers>
#include <string>

#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/demo_options.h"
#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "plexura/dravik/kernel/uv/drv_smoothing.h"
#include "plexura/dravik/kernel/uv/drv_uv_process.h"
#include "testing/message_recorder.h"

namespace {

TopoDS_Shape sample(const std::string &name) {
  if (name == "sphere") return BRepPrimAPI_MakeSphere(4.0).Shape();
  return demo_sample_by_name(name.c_str());
}

// The solids' import leaves periodicity undeclared: a parametric range of
// one full turn is declared periodic here, as a CAD system would.
void declare_periods(drv_cad *w) {
  const double turn = 2 * std::numbers::pi;
  for (int f = 0; f < w->face_count; ++f) {
    quorvane_cad_face_t *cf = drv_cad_face(w, f)->cad_face;
    double ur[2] = {0, 0}, vr[2] = {0, 0};
    if (quorvane_cad_face_get_surface_parametric_range(cf, ur, vr) != 0) continue;
    const int pu = std::fabs(ur[1] - ur[0] - turn) < 1e-12, pv = std::fabs(vr[1] - vr[0] - turn) < 1e-12;
    quorvane_cad_face_set_surface_periodicity(cf, pu, pv, pu ? turn : 0, pv ? turn : 0);
  }
}

// A solid's working CAD, numbered, with its proximity grid and tolerances,
// ready for the UV domain step; the session owns it.
struct Working {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  drv_session *session = nullptr;
  drv_cad *w = nullptr;
  explicit Working(const char *name) {
    recorder.install(context);
    const TopoDS_Shape shape = sample(name);
    g_demo_options.import_3d_curve = 1;
    g_demo_options.import_wire = 0;
    quorvane_cad_t *cad = nullptr;
    if (shape.IsNull() || demo_build_cad_model(shape, context, &cad) != 0) return;
    session = drv_session_new(context);
    if (!session || drv_session_set_cad(session, cad) != 0) return;
    session->working_cad = drv_cad_new(session);
    drv_cad *made = session->working_cad;
    if (made && drv_session_set_tolerances(session) == 0 && drv_initialise(made) == 0 &&
        drv_build_topological_proximity(made) == 0) {
      declare_periods(made);
      w = made;
    }
  }
  ~Working() {
    drv_session_delete(session);
    quorvane_context_delete(context);
  }
  Working(const Working &) = delete;
  Working &operator=(const Working &) = delete;
};

class DravikUvTopologyOcc : public ::testing::TestWithParam<const char *> {};

TEST_P(DravikUvTopologyOcc, EveryFaceIsClosedInItsParameterPlane) {
  Working m(GetParam());
  drv_cad *w = m.w;
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(drv_process_uv_topology(w), 0);
  EXPECT_EQ(w->removed_undefined_faces, 0);
  EXPECT_EQ(w->suspect_face_definitions, 0);
  for (int f = 0; f < w->face_count; ++f) {
    drv_face *face = drv_cad_face(w, f);
    SCOPED_TRACE(f + 1);
    EXPECT_FALSE(face->flags & DRV_FACE_REMOVED);
    EXPECT_TRUE(face->flags & DRV_FACE_UV_VALID);
    EXPECT_TRUE(drv_face_boundary_is_closed(face));
    int periodic[2] = {0, 0};
    double period[2] = {0, 0};
    quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0], &period[1]);
    for (int d = 0; d < 2; ++d) {
      if (periodic[d]) { EXPECT_LE(face->uv_max[d] - face->uv_min[d], period[d] * (1 + 1e-9)); }
    }
  }
  EXPECT_EQ(m.recorder.text().find("unable to"), std::string::npos);
}

// The seam uses of a periodic face taken away: the closing puts them back
// as segments along the period's sides, one curve on both sides; on a
// sphere the poles' sides are closed as well.
struct Opened {
  const char *name;
  int closing;  // segments the closing makes
};
class DravikUvClosingOcc : public ::testing::TestWithParam<Opened> {};

TEST_P(DravikUvClosingOcc, FaceOpenAlongItsSeamIsClosedAgain) {
  Working m(GetParam().name);
  drv_cad *w = m.w;
  ASSERT_NE(w, nullptr);
  int opened = 0;
  for (int f = 0; f < w->face_count; ++f) {
    drv_face *face = drv_cad_face(w, f);
    int periodic[2] = {0, 0};
    double period[2] = {0, 0};
    quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0], &period[1]);
    if (!periodic[0] || periodic[1]) continue;
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      const double *a = drv_edge_point(e, e->first), *b = drv_edge_point(e, e->last);
      if (std::fabs(a[1] - b[1]) < 1e-9 && std::fabs(a[2] - b[2]) > 1e-9 && e->xyz_length > 0) {
        drv_face_edge_remove(e);
        ++opened;
      }
    }
  }
  ASSERT_EQ(opened, 2);
  ASSERT_EQ(drv_process_uv_topology(w), 0);
  EXPECT_EQ(w->removed_undefined_faces, 0);
  int closing = 0;
  for (int f = 0; f < w->face_count; ++f) {
    drv_face *face = drv_cad_face(w, f);
    SCOPED_TRACE(f + 1);
    EXPECT_FALSE(face->flags & DRV_FACE_REMOVED);
    EXPECT_TRUE(drv_face_boundary_is_closed(face));
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      closing += !(e->flags1 & DRV_EDGE_REMOVED) && (e->flags2 & DRV_EDGE_CLOSING);
    }
  }
  EXPECT_EQ(closing, GetParam().closing);
}

INSTANTIATE_TEST_SUITE_P(Solids, DravikUvClosingOcc, ::testing::Values(Opened{"cylinder", 2}, Opened{"sphere", 4}),
                         [](const ::testing::TestParamInfo<Opened> &p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(Solids, DravikUvTopologyOcc,
                         ::testing::Values("box", "cylinder", "torus", "sphere", "holed_box"),
                         [](const ::testing::TestParamInfo<const char *> &p) { return std::string(p.param); });

}  // namespace
