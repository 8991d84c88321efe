#ifndef QV_PLEXURA_MESH_FIXTURE_H
#define QV_PLEXURA_MESH_FIXTURE_H

// A context with recorded messages, a small CAD model of planar faces, and
// an internal surface mesh in it.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "testing/message_recorder.h"
#include "plexura/kernel/mesh/pxr_mesh.h"
#include "quorvane/cad.h"
#include "quorvane/context.h"

namespace plexura_test {

// The plane z = 0 with x = u, y = v.
inline quorvane_status_t plane(const double uv[2], double xyz[3], double xyz_u[3], double xyz_v[3], double *,
                               double *, double *, void *) {
  xyz[0] = uv[0];
  xyz[1] = uv[1];
  xyz[2] = 0.0;
  if (xyz_u) xyz_u[0] = 1.0;
  if (xyz_v) xyz_v[1] = 1.0;
  return 0;
}

struct MeshTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
  pxr_mesh *mesh = nullptr;
  qv_test::MessageRecorder recorder;

  void SetUp() override {
    context = quorvane_context_new();
    ASSERT_NE(context, nullptr);
    quorvane_context_set_banner(context, 0);
    recorder.install(context);
    cad = quorvane_cad_new(context);
    ASSERT_NE(cad, nullptr);
    mesh = pxr_mesh_new(context);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(pxr_mesh_set_message_callback(mesh, nullptr, nullptr), 0);
  }
  void TearDown() override {
    pxr_mesh_delete(mesh);
    quorvane_context_delete(context);  // takes the CAD model with it
  }

  quorvane_cad_face_t *new_face(int id) {
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, id, plane, nullptr);
    EXPECT_NE(face, nullptr);
    return face;
  }

  // Sizes the tables and places vertex i at (x, y, 0) for each given point.
  void add_vertices(const std::vector<std::array<double, 2>> &points) {
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, static_cast<int>(points.size())), 0);
    for (int i = 1; i <= mesh->vertex_count; ++i) {
      const double xyz[3] = {points[i - 1][0], points[i - 1][1], 0.0};
      pxr_mesh_vertex_set_xyz(mesh, i, xyz);
    }
  }

  void set_element(int i, std::vector<int> corners) {
    pxr_mesh_element_set_vertices(mesh, i, static_cast<int>(corners.size()), corners.data());
  }

  // What the adjacency pass builds: every live element under its corners.
  void build_vertex_elements() {
    mesh->vertex_elements = pxr_multimap_new(11, 11, 5, 6);
    ASSERT_NE(mesh->vertex_elements, nullptr);
    for (int i = 1; i <= mesh->element_count; ++i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      for (int c = 0; c < e.corner_count; ++c)
        ASSERT_NE(pxr_multimap_add(mesh->vertex_elements, e.nodes[c], i), 0);
    }
  }
};

}  // namespace plexura_test

#endif
