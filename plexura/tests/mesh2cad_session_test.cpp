// A surface mesh given to the surface mesher goes through the CAD-from-mesh
// builder of its pre-processor, which reports its classes.

#include <gtest/gtest.h>

#include <string>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/plexura.h"
#include "testing/message_recorder.h"

namespace {

TEST(Mesh2CadSession, BoxMeshIsClassifiedDuringCompute) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(mesh, 8);
  for (int c = 0; c < 8; ++c) {
    const double xyz[3] = {double(c & 1), double((c >> 1) & 1), double((c >> 2) & 1)};
    quorvane_mesh_set_vertex_coordinates(mesh, c + 1, xyz);
  }
  const int sides[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
  quorvane_mesh_set_triangle_count(mesh, 12);
  for (int s = 0; s < 6; ++s) {
    const int a[3] = {sides[s][0], sides[s][1], sides[s][2]}, b[3] = {sides[s][2], sides[s][3], sides[s][0]};
    quorvane_mesh_set_triangle_vertices(mesh, 2 * s + 1, a);
    quorvane_mesh_set_triangle_vertices(mesh, 2 * s + 2, b);
  }
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  ASSERT_NE(session, nullptr);
  quorvane_plexura_set_message_callback(session, qv_test::MessageRecorder::callback, &recorder);
  quorvane_plexura_set_param(session, "verbose", "4");
  ASSERT_EQ(quorvane_plexura_set_mesh(session, mesh), 0);
  // The CAD output of the builder is not there yet: the run stops after the
  // classification.
  EXPECT_NE(quorvane_plexura_compute_mesh(session), 0);
  const std::string text = recorder.text();
  const size_t creating = text.find("Creating CAD from mesh...\n");
  const size_t summary = text.find(" Mesh2CAD summary : \n");
  EXPECT_NE(creating, std::string::npos);
  ASSERT_NE(summary, std::string::npos);
  EXPECT_LT(creating, summary);
  EXPECT_NE(text.find("   plane        : 6 entities made of 12 faces \n"), std::string::npos);
  quorvane_plexura_session_delete(session);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
}

}  // namespace
