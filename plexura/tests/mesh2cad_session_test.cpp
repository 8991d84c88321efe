// A surface mesh given to the surface mesher goes through the CAD-from-mesh
// builder of its pre-processor, which reports its classes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/plexura.h"
#include "testing/message_recorder.h"

namespace {

// Builds a unit cube of 12 triangles in memory, hands it to a surface mesher session and checks
// the messages recorded during the compute. The status must be 0, and the text must announce the
// CAD creation before a summary that groups the 12 triangles into 6 planes.
TEST(Mesh2CadSession, BoxMeshIsClassifiedDuringCompute) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(mesh, 8);
  for (int c = 0; c < 8; ++c) {
    // Bits 0, 1 and 2 of c give x, y and z, so c = 5 puts vertex 6 at (1, 0, 1). Vertex numbers
    // start at 1, hence c + 1.
    const double xyz[3] = {double(c & 1), double((c >> 1) & 1), double((c >> 2) & 1)};
    quorvane_mesh_set_vertex_coordinates(mesh, c + 1, xyz);
  }
  // Each side lists its corners counter-clockwise seen from outside, so both triangles cut from it
  // face outward.
  const int sides[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
  quorvane_mesh_set_triangle_count(mesh, 12);
  for (int s = 0; s < 6; ++s) {
    // The quad is split along its first-to-third diagonal: side {1, 3, 4, 2} gives 1-3-4 and
    // 4-2-1.
    const int a[3] = {sides[s][0], sides[s][1], sides[s][2]}, b[3] = {sides[s][2], sides[s][3], sides[s][0]};
    quorvane_mesh_set_triangle_vertices(mesh, 2 * s + 1, a);
    quorvane_mesh_set_triangle_vertices(mesh, 2 * s + 2, b);
  }
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  ASSERT_NE(session, nullptr);
  // The session gets the recorder's address, so the recorder must outlive it; the session is
  // deleted before the test returns.
  quorvane_plexura_set_message_callback(session, qv_test::MessageRecorder::callback, &recorder);
  quorvane_plexura_set_param(session, "verbose", "4");
  quorvane_plexura_set_param(session, "global_physical_size", "0.2");
  ASSERT_EQ(quorvane_plexura_set_mesh(session, mesh), 0);
  EXPECT_EQ(quorvane_plexura_compute_mesh(session), 0) << recorder.text();
  const std::string text = recorder.text();
  const size_t creating = text.find("Creating CAD from mesh...\n");
  const size_t summary = text.find(" Mesh2CAD summary : \n");
  EXPECT_NE(creating, std::string::npos);
  // This must hold before the order is compared: npos is the largest size_t, so a missing summary
  // would pass the EXPECT_LT.
  ASSERT_NE(summary, std::string::npos);
  EXPECT_LT(creating, summary);
  EXPECT_NE(text.find("   plane        : 6 entities made of 12 faces \n"), std::string::npos);
  quorvane_plexura_session_delete(session);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
}

// Closes a 20-sided tube with two triangle fans, and expects the caps as 2 planes and the tube's
// triangles in the flat class, with none left unclassified.
TEST(Mesh2CadSession, CappedCylinderGivesTwoPlanesAndFlatSides) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  const int n = 20, rings = 3;
  const double pi = 3.14159265358979323846;
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(mesh, n * (rings + 1) + 2);
  for (int j = 0; j <= rings; ++j)
    for (int i = 0; i < n; ++i) {
      const double p[3] = {std::cos(2 * pi * i / n), std::sin(2 * pi * i / n), 0.5 * j};
      quorvane_mesh_set_vertex_coordinates(mesh, j * n + i + 1, p);
    }
  // The cap centres follow the 80 ring vertices, as numbers 81 and 82.
  const int bottom = n * (rings + 1) + 1, top = bottom + 1;
  const double pb[3] = {0, 0, 0}, pt[3] = {0, 0, 0.5 * rings};
  quorvane_mesh_set_vertex_coordinates(mesh, bottom, pb);
  quorvane_mesh_set_vertex_coordinates(mesh, top, pt);
  // The modulo closes each ring: id(20, 0) is vertex 1 again.
  const auto id = [&](int i, int j) { return j * n + i % n + 1; };
  // 120 side triangles and 40 cap triangles, 160 in all, which t must reach exactly.
  quorvane_mesh_set_triangle_count(mesh, 2 * n * rings + 2 * n);
  int t = 0;
  for (int j = 0; j < rings; ++j)
    for (int i = 0; i < n; ++i) {
      const int a[3] = {id(i, j), id(i + 1, j), id(i + 1, j + 1)}, b[3] = {id(i, j), id(i + 1, j + 1), id(i, j + 1)};
      quorvane_mesh_set_triangle_vertices(mesh, ++t, a);
      quorvane_mesh_set_triangle_vertices(mesh, ++t, b);
    }
  for (int i = 0; i < n; ++i) {
    // The bottom fan runs against the ring's direction and the top fan along it, so both caps face
    // outward.
    const int a[3] = {bottom, id(i + 1, 0), id(i, 0)}, b[3] = {top, id(i, rings), id(i + 1, rings)};
    quorvane_mesh_set_triangle_vertices(mesh, ++t, a);
    quorvane_mesh_set_triangle_vertices(mesh, ++t, b);
  }
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  ASSERT_NE(session, nullptr);
  quorvane_plexura_set_message_callback(session, qv_test::MessageRecorder::callback, &recorder);
  quorvane_plexura_set_param(session, "verbose", "3");
  quorvane_plexura_set_param(session, "global_physical_size", "0.2");
  ASSERT_EQ(quorvane_plexura_set_mesh(session, mesh), 0);
  EXPECT_EQ(quorvane_plexura_compute_mesh(session), 0) << recorder.text();
  const std::string text = recorder.text();
  EXPECT_NE(text.find("   plane        : 2 entities made of 40 faces \n"), std::string::npos) << text;
  // An absent line would satisfy this check too, so the next one requires the line itself.
  // Together they demand a nonzero count without fixing it.
  EXPECT_EQ(text.find("   flat         : 0 entities"), std::string::npos);
  EXPECT_NE(text.find("   flat         : "), std::string::npos);
  EXPECT_NE(text.find("entities made of 120 faces \n"), std::string::npos);
  EXPECT_NE(text.find("   unclassified : 0 faces \n"), std::string::npos);
  quorvane_plexura_session_delete(session);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
}

}  // namespace
