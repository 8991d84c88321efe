// A loose copy of a patch lying on a sphere, through the whole fix: within
// the overlap distance it is deleted before the holes are filled (else its
// border is closed into a thin lens crossing the sphere); farther off, this
// pass leaves it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cleaner/tests/kit/self_intersect.h"
#include "cleaner/tests/kit/soup.h"
#include "message_recorder.h"
#include "quorvane/cleaner.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "surface_io.h"

namespace {

using qv_surfaces::Surface;

// The sphere (level 4 unless said) with a copy of its 40 triangles nearest to its first vertex,
// pushed out by `lift` (radius 1).
Surface sphere_with_loose_cap(double lift, int level = 4) {
  Surface s = qv_surfaces::icosphere(level);
  const auto &pole = s.xyz[0];
  std::vector<std::pair<double, std::size_t>> near;
  for (std::size_t t = 0; t < s.triangles.size(); ++t) {
    double d = 0;
    for (int k = 0; k < 3; ++k) {
      double c = 0;
      for (int v = 0; v < 3; ++v) c += s.xyz[static_cast<std::size_t>(s.triangles[t][v])][k] / 3;
      d += (c - pole[k]) * (c - pole[k]);
    }
    near.push_back({d, t});
  }
  std::partial_sort(near.begin(), near.begin() + 40, near.end());
  const std::size_t sphereTriangles = s.triangles.size();
  for (int i = 0; i < 40; ++i) {
    std::array<int, 3> copy;
    for (int v = 0; v < 3; ++v) {
      const auto &p = s.xyz[static_cast<std::size_t>(s.triangles[near[static_cast<std::size_t>(i)].second][v])];
      s.xyz.push_back({p[0] * (1 + lift), p[1] * (1 + lift), p[2] * (1 + lift)});
      copy[static_cast<std::size_t>(v)] = static_cast<int>(s.xyz.size()) - 1;
    }
    s.triangles.push_back(copy);
  }
  EXPECT_EQ(s.triangles.size(), sphereTriangles + 40);
  return s;
}

TEST(StraySheets, LooseCapOnASphereIsDeletedWithinTheOverlapDistance) {
  // The defaults here: fusion tolerance 0.0004, overlap distance 0.002.
  for (double lift : {0.0009, 0.01}) {
    SCOPED_TRACE(lift);
    quorvane_context_t *context = quorvane_context_new();
    qv_test::MessageRecorder recorder;
    recorder.install(context);
    quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
    quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, cln_test::soup_of(sphere_with_loose_cap(lift)));
    ASSERT_EQ(quorvane_cleaner_set_surface_mesh(session, input), 0);
    ASSERT_EQ(quorvane_cleaner_set_param(session, "verbose", "5"), 0);
    const int status = quorvane_cleaner_fix(session);
    const bool deleted = recorder.text().find(" nb stray sheets deleted: 1 ") != std::string::npos;
    EXPECT_EQ(deleted, lift < 0.002) << recorder.text();
    if (lift < 0.002) {
      EXPECT_EQ(status, 0) << recorder.text();
      quorvane_mesh_t *out = nullptr;
      ASSERT_EQ(quorvane_cleaner_get_mesh(session, &out), 0);
      int nv = 0, nt = 0;
      quorvane_mesh_get_vertex_count(out, &nv);
      quorvane_mesh_get_triangle_count(out, &nt);
      Surface result;
      for (int i = 1; i <= nv; ++i) {
        double c[3];
        quorvane_mesh_get_vertex_coordinates(out, i, c);
        result.xyz.push_back({c[0], c[1], c[2]});
      }
      for (int j = 1; j <= nt; ++j) {
        int v[3];
        quorvane_mesh_get_triangle_vertices(out, j, v);
        result.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
      }
      EXPECT_EQ(nt, 5120);  // the sphere alone
      const auto topo = qv_surfaces::surface_topology(result);
      EXPECT_TRUE(topo.closed());
      EXPECT_EQ(topo.nonmanifold_vertices, 0);
      EXPECT_EQ(cln_test::crossing_pairs(result), 0);
    }
    quorvane_cleaner_regain_mesh(session);
    quorvane_cleaner_session_delete(session);
    quorvane_mesh_delete(input);
    quorvane_context_delete(context);
  }
}

// An icosphere of 1,280 triangles with its 40-triangle cap copied 0.2 x
// the overlap distance above it: one closed, consistently oriented surface,
// no two triangles crossing nor lying on each other within the overlap
// distance and angle (the kit's brute-force pair test), the sphere's volume.
TEST(StraySheets, LooseCapLiftedByAFifthOfTheOverlapDistanceLeavesTheSphere) {
  const double overlap = 0.01, angle = 15;
  const Surface input = sphere_with_loose_cap(0.2 * overlap, 3);
  ASSERT_EQ(input.triangles.size(), 1320u);
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, cln_test::soup_of(input));
  ASSERT_EQ(quorvane_cleaner_set_surface_mesh(session, mesh), 0);
  ASSERT_EQ(quorvane_cleaner_set_param(session, "overlap_distance", "0.01"), 0);
  ASSERT_EQ(quorvane_cleaner_set_param(session, "overlap_angle", "15"), 0);
  EXPECT_EQ(quorvane_cleaner_fix(session), 0) << recorder.text();
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_cleaner_get_mesh(session, &out), 0);
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(out, &nv);
  quorvane_mesh_get_triangle_count(out, &nt);
  Surface result;
  for (int i = 1; i <= nv; ++i) {
    double c[3];
    quorvane_mesh_get_vertex_coordinates(out, i, c);
    result.xyz.push_back({c[0], c[1], c[2]});
  }
  for (int j = 1; j <= nt; ++j) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(out, j, v);
    result.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
  }
  const auto topo = qv_surfaces::surface_topology(result);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
  EXPECT_EQ(topo.nonmanifold_vertices, 0);
  EXPECT_EQ(cln_test::crossing_pairs(result), 0);
  EXPECT_EQ(cln_test::close_aligned_pairs(result, overlap, std::cos(angle * M_PI / 180)), 0);
  const double sphere = qv_surfaces::surface_topology(qv_surfaces::icosphere(3)).volume;
  EXPECT_NEAR(topo.volume, sphere, 0.01 * std::fabs(sphere));
  // The input itself fails the pair test: the check sees a cap lying on the sphere.
  EXPECT_GT(cln_test::close_aligned_pairs(input, overlap, std::cos(angle * M_PI / 180)), 0);
  quorvane_cleaner_regain_mesh(session);
  quorvane_cleaner_session_delete(session);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
}

}  // namespace
