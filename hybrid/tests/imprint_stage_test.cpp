// The imprint preprocessing on an inward box whose top (tag 6) takes the
// imprint: without layer heights on the other faces every face stays
// required and no surface-mesher session opens; with them the top's
// vertices near its rim are handed to the surface mesher, which remeshes
// the top's faces around them. Whole runs: imprint_run_test.cpp.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hybrid/src/hyb_imprint_stage.h"
#include "hybrid/tests/hyb_fixture.h"
#include "quorvane/hybrid.h"
#include "quorvane/mesh.h"
#include "testing/surface_io.h"

namespace {

using HybridImprintStage = HybridSessionTest;

quorvane_mesh_t *top_imprinted_box(quorvane_context_t *context) {
  std::vector<int> refs;
  qv_surfaces::Surface s = qv_surfaces::six_reference_box(6, refs);
  for (auto &t : s.triangles) std::swap(t[1], t[2]);
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, s);
  for (std::size_t t = 0; t < refs.size(); ++t) quorvane_mesh_set_triangle_tag(in, static_cast<int>(t) + 1, &refs[t]);
  return in;
}

void imprint_top(quorvane_hybrid_session_t *s, quorvane_mesh_t *in) {
  ASSERT_EQ(quorvane_hybrid_set_surface_mesh(s, in), 0);
  ASSERT_EQ(quorvane_hybrid_set_param(s, "boundary_layer_imprinting", "yes"), 0);
  ASSERT_EQ(quorvane_hybrid_set_boundary_layer_imprinting_tag(s, 6), 0);
  ASSERT_EQ(quorvane_hybrid_set_param(s, "number_of_boundary_layers", "3"), 0);
}

TEST_F(HybridImprintStage, WithoutImprintingOrWithEveryFaceRequiredNothingIsRemeshed) {
  imprint_top(session, top_imprinted_box(context));
  session->imprinting_mode = 0;
  EXPECT_EQ(imprint_preprocessing(session), 0);  // mode none
  session->imprinting_mode = 1;
  session->imprint_tags = session->imprinting_tags;
  session->debug = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(imprint_preprocessing(session), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // No heights per tag: no thickness, every vertex far from the rim.
  EXPECT_NE(out.find("TOTO 432 432 \n"), std::string::npos) << out;
  EXPECT_EQ(session->imprinted_mesh, nullptr);
}

// The required faces the stage's debug line counts, -1 without the line.
int required_faces(const std::string &out) {
  const auto at = out.find("TOTO 432 ");
  return at == std::string::npos ? -1 : std::stoi(out.substr(at + 9));
}

TEST_F(HybridImprintStage, FacesNearTheRimAreRemeshedByTheSurfaceMesher) {
  quorvane_mesh_t *in = top_imprinted_box(context);
  imprint_top(session, in);
  for (int tag = 1; tag <= 5; ++tag) ASSERT_EQ(quorvane_hybrid_set_initial_height_on_surface_tag(session, tag, 0.1), 0);
  session->imprint_tags = session->imprinting_tags;
  session->debug = 1;
  testing::internal::CaptureStdout();
  const int status = imprint_preprocessing(session);
  const std::string out = testing::internal::GetCapturedStdout();
  // Stack 3 x 0.11 = 0.33 on a top of 6 x 6 squares of 1/6: the two rings
  // of inner vertices next to the rim are near, only the faces of the top
  // touch them.
  const int required = required_faces(out);
  ASSERT_GE(required, 0) << out;
  EXPECT_LT(required, 432);
  EXPECT_GE(required, 432 - 72);
  // The surface mesher remeshes the top (its other faces stay required).
  ASSERT_EQ(status, 0);
  ASSERT_NE(session->imprinted_mesh, nullptr);
  int nv = 0, nt = 0;
  EXPECT_EQ(quorvane_mesh_get_vertex_count(session->imprinted_mesh, &nv), 0);
  EXPECT_EQ(quorvane_mesh_get_triangle_count(session->imprinted_mesh, &nt), 0);
  EXPECT_GT(nv, 0);
  EXPECT_GE(nt, 360);
}

// A global height, relative to the diagonal as the program gives it, sets
// the thickness too: 3 x 1.1 x 0.06 x sqrt(3) = 0.34 reaches the same two
// rings (with heights per tag only, it remeshed nothing and the layers ran
// across the side's faces).
TEST_F(HybridImprintStage, AGlobalRelativeHeightRemeshesTheRimToo) {
  imprint_top(session, top_imprinted_box(context));
  ASSERT_EQ(quorvane_hybrid_set_param(session, "boundary_layer_size_mode", "global"), 0);
  ASSERT_EQ(quorvane_hybrid_set_param(session, "height_of_the_first_layer", "0.06r"), 0);
  session->imprint_tags = session->imprinting_tags;
  session->debug = 1;
  testing::internal::CaptureStdout();
  const int status = imprint_preprocessing(session);
  const std::string out = testing::internal::GetCapturedStdout();
  const int required = required_faces(out);
  EXPECT_LT(required, 432) << out;
  EXPECT_GE(required, 432 - 72);
  EXPECT_EQ(status, 0);
  EXPECT_NE(session->imprinted_mesh, nullptr);
}

}  // namespace
