// Open CASCADE solids through the CAD road into the surface mesher's current
// pipeline: edges sampled as the pre-processor leaves them, faces meshed by
// hand as the generation loop would, then the transfer and the
// post-processing stage (its passes faked). The result must be a closed
// surface, every face outward, with the CAD's tags.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_cad_samples.h"
#include "plexura/tests/transfer_fixture.h"

namespace {

// Support points along every edge use, evenly spaced in its parameter.
void sample_edges(quorvane_cad_t *cad, int points) {
  int faces = 0;
  quorvane_cad_get_face_count(cad, &faces);
  for (int f = 1; f <= faces; ++f) {
    quorvane_cad_face_t *face = nullptr;
    int edges = 0;
    quorvane_cad_get_face(cad, f, &face);
    quorvane_cad_face_get_edge_count(face, &edges);
    for (int k = 1; k <= edges; ++k) {
      quorvane_cad_edge_t *edge = nullptr;
      quorvane_cad_face_get_edge(face, k, &edge);
      double t0 = 0, t1 = 0;
      quorvane_cad_edge_get_range(edge, &t0, &t1);
      quorvane_cad_edge_set_support_vertex_count(edge, points);
      for (int j = 0; j < points; ++j) {
        const double t = t0 + (t1 - t0) * j / (points - 1);
        double uv[2], xyz[3];
        quorvane_cad_edge_curve(edge, t, uv, nullptr, nullptr);
        quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
        quorvane_cad_edge_set_support_vertex(edge, j + 1, t, uv, xyz);
      }
    }
  }
}

struct Solid {
  const char *name;
  int faces;
  double volume;  // enclosed by the hand-made mesh
  bool manifold;  // a fan around a seam meets the seam's vertices from both sides
};

struct RealCad : ::testing::TestWithParam<Solid> {};

TEST_P(RealCad, ClosedOutwardResult) {
  const Solid &solid = GetParam();
  transfer_test::Model model;
  quorvane_cad_delete(model.cad);
  model.cad = nullptr;
  ASSERT_EQ(demo_build_cad_model(demo_sample_by_name(solid.name), model.context, &model.cad), 0);
  sample_edges(model.cad, 9);
  ASSERT_EQ(model.import(), 0);
  ASSERT_EQ(model.state().face_count, solid.faces);
  process_test::mesh_every_face(&model.state());
  // The hand-made cylinder's two fans meet along the seam beyond their
  // common corners: the result is kept, with a warning (status 1).
  ASSERT_EQ(pxr_postprocess_and_output(model.session), solid.manifold ? 0 : 1);

  quorvane_mesh_t *result = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(model.session, &result), 0);
  int vertices = 0, triangles = 0;
  quorvane_mesh_get_vertex_count(result, &vertices);
  quorvane_mesh_get_triangle_count(result, &triangles);
  ASSERT_GT(triangles, 0);
  // Euler: a closed surface of genus 0.
  if (solid.manifold) {
    EXPECT_EQ(vertices - triangles * 3 / 2 + triangles, 2);
  }

  std::map<std::pair<int, int>, int> sides;
  std::set<int> tags;
  double volume = 0;
  for (int t = 1; t <= triangles; ++t) {
    int v[3], tag = 0;
    quorvane_mesh_get_triangle_vertices(result, t, v);
    quorvane_mesh_get_triangle_tag(result, t, &tag);
    tags.insert(tag);
    double p[3][3];
    for (int k = 0; k < 3; ++k) {
      quorvane_mesh_get_vertex_coordinates(result, v[k], p[k]);
      ++sides[{v[k], v[(k + 1) % 3]}];
    }
    volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
               p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
              6;
  }
  // Every side as often in each direction (once on a manifold): closed and
  // consistently oriented; the enclosed volume positive: outward.
  for (const auto &[side, count] : sides) {
    const auto back = sides.find({side.second, side.first});
    ASSERT_NE(back, sides.end()) << side.first << "-" << side.second;
    EXPECT_EQ(back->second, count) << side.first << "-" << side.second;
    if (solid.manifold) {
      EXPECT_EQ(count, 1) << side.first << "-" << side.second;
    }
  }
  EXPECT_EQ(static_cast<int>(tags.size()), solid.faces);
  EXPECT_NEAR(volume, solid.volume, 1e-6 * solid.volume);
  EXPECT_EQ(quorvane_plexura_regain_mesh(model.session), 0);
}

INSTANTIATE_TEST_SUITE_P(Solids, RealCad,
                         // The cylinder's side: two pyramids from a point of the seam's
                         // opposite line to the octagons of the rims.
                         ::testing::Values(Solid{"box", 6, 6000, true},
                                           Solid{"cylinder", 3, 2 * 4 * 25 * std::sqrt(0.5) * 5 / 3, false}),
                         [](const auto &c) { return std::string(c.param.name); });

}  // namespace
