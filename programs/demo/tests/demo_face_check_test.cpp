// The face parameter-domain check on the faces of solids built with Open
// CASCADE: seams of periodic faces, degenerate edges at poles and apexes,
// holes, trimmed faces and small holes. Every face answers as Open
// CASCADE's own classifier at points away from its boundary.

#include <gtest/gtest.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <ElSLib.hxx>
#include <Geom_Plane.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/demo_options.h"
#include "quorvane.h"
#include "testing/full_tests.h"

namespace {

TopoDS_Shape sphere_with_a_corner_cut() {
  const TopoDS_Shape sphere = BRepPrimAPI_MakeSphere(5.0).Shape();
  return BRepAlgoAPI_Cut(sphere, BRepPrimAPI_MakeBox(gp_Pnt(1, 1, 1), 10, 10, 10).Shape()).Shape();
}

TopoDS_Shape cone() { return BRepPrimAPI_MakeCone(4.0, 0.0, 6.0).Shape(); }

// A plate 20 x 20 x 1 with a hole of radius 0.01 (a 2,000th of its side).
TopoDS_Shape plate_with_a_pin_hole() {
  const TopoDS_Shape plate = BRepPrimAPI_MakeBox(20.0, 20.0, 1.0).Shape();
  const gp_Ax2 axis(gp_Pnt(7, 9, -1), gp_Dir(0, 0, 1));
  return BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeCylinder(axis, 0.01, 3.0).Shape()).Shape();
}

// OCC's answer at uv, or -1 on the boundary.
int occ_inside(const TopoDS_Face &face, double u, double v, double tolerance) {
  BRepClass_FaceClassifier classifier(face, gp_Pnt2d(u, v), tolerance);
  const TopAbs_State state = classifier.State();
  return state == TopAbs_IN ? 1 : state == TopAbs_OUT ? 0 : -1;
}

struct Case {
  const char *name;
  TopoDS_Shape shape;
  std::vector<std::array<double, 4>> probes;  // face id, u, v, expected
};

TEST(DemoFaceCheck, EveryFaceAnswersAsOpenCascade) {
  std::vector<Case> cases = {{"holed box", demo_sample_holed_box(), {}},
                             {"cylinder", demo_sample_cylinder(), {}},
                             {"torus", demo_sample_torus(), {}},
                             {"sphere cut by a box", sphere_with_a_corner_cut(), {}},
                             {"cone", cone(), {}},
                             {"plate with a pin hole", plate_with_a_pin_hole(), {}}};
  g_demo_options.import_3d_curve = 0;
  g_demo_options.import_wire = 0;
  std::mt19937 random(3);
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.shape.IsNull());
    std::unique_ptr<quorvane_context_t, void (*)(quorvane_context_t *)> owned(quorvane_context_new(),
                                                                               quorvane_context_delete);
    quorvane_context_t *context = owned.get();
    quorvane_cad_t *cad = nullptr;
    ASSERT_EQ(demo_build_cad_model(c.shape, context, &cad), 0);
    // The model numbers faces in the order the explorer meets them.
    TopTools_IndexedMapOfShape faces;
    for (TopExp_Explorer it(c.shape, TopAbs_FACE); it.More(); it.Next()) faces.Add(it.Current());
    int count = 0;
    ASSERT_EQ(quorvane_cad_get_face_count(cad, &count), 0);
    ASSERT_EQ(count, faces.Extent());
    int compared = 0, inside = 0, pin_holes = 0;
    // Random points on every face: 300 each under QUORVANE_FULL_TESTS=1,
    // else about 400 shared out over the shape's faces, at least 60 a face
    // (each point costs five classifications, every allocation of which the
    // leak checker unwinds in full).
    const int probes = qv_test::full_or(300, std::max(60, 400 / count));
    for (int f = 1; f <= count; ++f) {
      SCOPED_TRACE(f);
      quorvane_cad_face_t *cad_face = nullptr;
      ASSERT_EQ(quorvane_cad_get_face(cad, f, &cad_face), 0);
      int id = 0;
      ASSERT_EQ(quorvane_cad_face_get_id(cad_face, &id), 0);
      const TopoDS_Face &face = TopoDS::Face(faces(id));
      double u0, u1, v0, v1;
      BRepTools::UVBounds(face, u0, u1, v0, v1);
      const double diagonal = std::hypot(u1 - u0, v1 - v0);
      // Support vertices along each edge's curve on the face, as the surface
      // mesher samples them before it checks points.
      int edge_count = 0;
      ASSERT_EQ(quorvane_cad_face_get_edge_count(cad_face, &edge_count), 0);
      for (int e = 1; e <= edge_count; ++e) {
        quorvane_cad_edge_t *edge = nullptr;
        ASSERT_EQ(quorvane_cad_face_get_edge(cad_face, e, &edge), 0);
        double t0 = 0, t1 = 0;
        ASSERT_EQ(quorvane_cad_edge_get_range(edge, &t0, &t1), 0);
        constexpr int kSamples = 200;
        ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(edge, kSamples), 0);
        for (int k = 0; k < kSamples; ++k) {
          const double t = t0 + (t1 - t0) * k / (kSamples - 1);
          double uv[2];
          ASSERT_EQ(quorvane_cad_edge_curve(edge, t, uv, nullptr, nullptr), 0);
          const double xyz[3] = {0, 0, 0};
          ASSERT_EQ(quorvane_cad_edge_set_support_vertex(edge, k + 1, t, uv, xyz), 0);
        }
      }
      // Points whose neighbours at 1% of the diagonal all answer alike lie
      // away from the boundary.
      const double near = 0.01 * diagonal, tolerance = 1e-9 * diagonal;
      std::uniform_real_distribution<double> uu(u0, u1), vv(v0, v1);
      for (int i = 0; i < probes; ++i) {
        const double u = uu(random), v = vv(random);
        const int expected = occ_inside(face, u, v, tolerance);
        if (expected < 0) continue;
        bool clear = true;
        for (auto [du, dv] : {std::pair{near, 0.0}, {-near, 0.0}, {0.0, near}, {0.0, -near}})
          clear = clear && occ_inside(face, u + du, v + dv, tolerance) == expected;
        if (!clear) continue;
        const double uv[2] = {u, v};
        int answer = -1;
        ASSERT_EQ(quorvane_cad_face_check_uv(cad_face, uv, 0.0, &answer), 0) << u << " " << v;
        ASSERT_EQ(answer, expected) << u << " " << v;
        ++compared;
        inside += answer;
      }
      // The pin hole, far below the chord tolerance of the face: its centre
      // and a point in it are outside, a point beside it inside.
      Handle(Geom_Plane) plane = Handle(Geom_Plane)::DownCast(BRep_Tool::Surface(face));
      if (std::string(c.name) == "plate with a pin hole" && !plane.IsNull() &&
          std::abs(plane->Pln().Axis().Direction().Z()) > 0.5) {
        for (auto [x, y, expected] : {std::tuple{7.0, 9.0, 0}, {7.006, 9.0, 0}, {7.015, 9.0, 1}}) {
          double u = 0, v = 0;
          ElSLib::Parameters(plane->Pln(), gp_Pnt(x, y, plane->Pln().Location().Z()), u, v);
          EXPECT_EQ(occ_inside(face, u, v, 1e-7), expected) << x;
          const double uv[2] = {u, v};
          int answer = -1;
          ASSERT_EQ(quorvane_cad_face_check_uv(cad_face, uv, 0.0, &answer), 0);
          EXPECT_EQ(answer, expected) << x;
        }
        ++pin_holes;
      }
    }
    if (std::string(c.name) == "plate with a pin hole") {
      EXPECT_EQ(pin_holes, 2);
    }
    EXPECT_GT(compared, 100);
    EXPECT_GT(inside, 20);
  }
}

}  // namespace
