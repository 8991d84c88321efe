// A cleaned surface is a valid boundary for the tetrahedral mesher, where
// the raw soup it came from is refused as open.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "message_recorder.h"
#include "quorvane/cleaner.h"
#include "quorvane/tetra.h"
#include "cleaner/tests/kit/soup.h"
#include "surface_io.h"

namespace {

using cln_test::soup_of;

// Tetrahedra of the surface: the status and, when meshed, the boundary
// faces (sorted vertex coordinates) and the smallest signed volume.
struct fill_result {
  // When no tetrahedron is read, smallestVolume keeps its 1e30 and boundary stays empty, so a
  // positive volume alone does not prove that anything was meshed; the boundary comparison does.
  int status = -1;
  std::set<std::array<double, 9>> boundary;
  double smallestVolume = 1e30;
};

// Sorting the three corners makes the key independent of their order and orientation, so the two
// tetrahedra on either side of a face give the same key. Coordinates are compared exactly and
// vertex numbers play no part, which lets faces of two different meshes be compared.
std::array<double, 9> face_key(const double p[3][3]) {
  std::array<std::array<double, 3>, 3> v{};
  for (int k = 0; k < 3; ++k) v[k] = {p[k][0], p[k][1], p[k][2]};
  std::sort(v.begin(), v.end());
  std::array<double, 9> key{};
  // k / 3 picks the corner and k % 3 the coordinate: k = 5 is the z of the second corner.
  for (int k = 0; k < 9; ++k) key[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(k / 3)][static_cast<std::size_t>(k % 3)];
  return key;
}

// The session lives only inside this call, while the surface stays with the caller. Computing
// needs a 0 from setting the surface; a positive status still lets the mesh be read.
fill_result fill(quorvane_context_t *context, quorvane_mesh_t *surface) {
  fill_result r;
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  r.status = quorvane_tetra_set_surface_mesh(session, surface);
  if (r.status == 0) r.status = quorvane_tetra_compute_mesh(session);
  quorvane_mesh_t *volume = nullptr;
  if (r.status >= 0 && quorvane_tetra_get_mesh(session, &volume) == 0) {
    int nt = 0;
    quorvane_mesh_get_tetrahedron_count(volume, &nt);
    std::multiset<std::array<double, 9>> faces;
    for (int i = 1; i <= nt; ++i) {
      int v[4];
      quorvane_mesh_get_tetrahedron_vertices(volume, i, v);
      double p[4][3];
      for (int k = 0; k < 4; ++k) quorvane_mesh_get_vertex_coordinates(volume, v[k], p[k]);
      const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
      const double b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
      const double c[3] = {p[3][0] - p[0][0], p[3][1] - p[0][1], p[3][2] - p[0][2]};
      // Six times the signed volume: corners (0,0,0), (1,0,0), (0,1,0), (0,0,1) give 1, hence 1/6.
      // A flat tetrahedron gives 0 and an inverted one a negative value.
      const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
      r.smallestVolume = std::min(r.smallestVolume, det / 6);
      const int faceOf[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
      for (const auto &f : faceOf) {
        const double q[3][3] = {{p[f[0]][0], p[f[0]][1], p[f[0]][2]}, {p[f[1]][0], p[f[1]][1], p[f[1]][2]},
                                {p[f[2]][0], p[f[2]][1], p[f[2]][2]}};
        faces.insert(face_key(q));
      }
    }
    // An inner face was inserted by both its tetrahedra, so a count of 1 marks the boundary. Two
    // tetrahedra sharing a face insert 8 faces, of which 6 are kept.
    for (const auto &f : faces)
      if (faces.count(f) == 1) r.boundary.insert(f);
    // The volume goes back to its session before that session is deleted.
    quorvane_tetra_regain_mesh(session, volume);
  }
  quorvane_tetra_session_delete(session);
  return r;
}

TEST(CleanerTetraFill, CleanedSoupFillsWhereTheRawSoupIsRefused) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  const qv_surfaces::Surface soup = soup_of(qv_surfaces::icosphere(2));
  quorvane_mesh_t *raw = qv_surfaces::surface_in_memory(context, soup);
  EXPECT_LT(fill(context, raw).status, 0);  // open: every edge a free edge

  quorvane_cleaner_session_t *cleaner = quorvane_cleaner_session_new(context);
  ASSERT_EQ(quorvane_cleaner_set_surface_mesh(cleaner, raw), 0);
  ASSERT_EQ(quorvane_cleaner_set_param(cleaner, "fine_tuning_command", "DEFAUT_INTER OFF"), 0);
  ASSERT_EQ(quorvane_cleaner_fix(cleaner), 0);
  quorvane_mesh_t *clean = nullptr;
  ASSERT_EQ(quorvane_cleaner_get_mesh(cleaner, &clean), 0);
  std::set<std::array<double, 9>> cleaned;
  int nt = 0;
  quorvane_mesh_get_triangle_count(clean, &nt);
  for (int j = 1; j <= nt; ++j) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(clean, j, v);
    double p[3][3];
    for (int k = 0; k < 3; ++k) quorvane_mesh_get_vertex_coordinates(clean, v[k], p[k]);
    cleaned.insert(face_key(p));
  }
  // The cleaned mesh still belongs to the cleaner session, so it must be used before the regain
  // call below.
  const fill_result r = fill(context, clean);
  EXPECT_GE(r.status, 0);
  EXPECT_GT(r.smallestVolume, 0);
  EXPECT_EQ(r.boundary, cleaned);  // the boundary is exactly the cleaned triangles
  quorvane_cleaner_regain_mesh(cleaner);
  quorvane_cleaner_session_delete(cleaner);
  quorvane_context_delete(context);
}

}  // namespace
