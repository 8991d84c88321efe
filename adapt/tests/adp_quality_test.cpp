// The volume's worst dihedral angle on the 320-triangle sphere under a
// uniform map finer than its edges: an isotropic map keeps the floor of
// the tetra mesher's roads; a volume below it (a metric map, which the
// optimisation leaves alone) comes with a warning naming its worst angle.
// The angles are measured here, apart from the meshers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "adapt/tests/adp_test_edges.h"
#include "quorvane/adapt.h"
#include "quorvane/mesh_copy.h"
#include "quorvane/mesh_file.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "testing/message_recorder.h"

namespace {

using V = std::array<double, 3>;
V sub(const V &a, const V &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V cross(const V &a, const V &b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
double dot(const V &a, const V &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The smallest interior dihedral angle of the mesh's tetrahedra, degrees.
double worst_dihedral(quorvane_mesh_t *mesh) {
  int nt = 0;
  quorvane_mesh_get_tetrahedron_count(mesh, &nt);
  // 180 is above any interior angle, so the first tetrahedron replaces it; a mesh without
  // tetrahedra returns 180.
  double worst = 180;
  for (int e = 1; e <= nt; ++e) {
    int v[4];
    quorvane_mesh_get_tetrahedron_vertices(mesh, e, v);
    V p[4];
    for (int j = 0; j < 4; ++j) quorvane_mesh_get_vertex_coordinates(mesh, v[j], p[j].data());
    V n[4];
    for (int i = 0; i < 4; ++i) {
      // The three vertices other than i span the face opposite i, so n[i] is that face's normal.
      const V &a = p[(i + 1) % 4], &b = p[(i + 2) % 4], &c = p[(i + 3) % 4];
      n[i] = cross(sub(b, a), sub(c, a));
      // The cross product's direction depends on vertex order. Flipping it when it points towards
      // vertex i makes all four normals point outwards, whatever the element's orientation.
      if (dot(n[i], sub(p[i], a)) > 0) n[i] = {-n[i][0], -n[i][1], -n[i][2]};  // away from vertex i
      const double l = std::sqrt(dot(n[i], n[i]));
      for (double &x : n[i]) x /= l;
    }
    // Each of the six face pairs shares one edge. The angle between outward normals is 180 degrees
    // minus the interior one, hence the minus sign: in a regular tetrahedron the dot product is
    // -1/3, and acos(1/3) gives about 70.53 degrees. The clamp keeps rounding from pushing the
    // argument past 1, where acos returns NaN.
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        worst = std::min(worst, std::acos(std::clamp(-dot(n[i], n[j]), -1.0, 1.0)) * 180 / std::acos(-1.0));
  }
  return worst;
}

TEST(AdaptQuality, TheVolumeKeepsTheFloorOrSaysItsWorstAngle) {
  // Both step settings run with both map types, since the floor of 10 degrees is demanded of the
  // isotropic map only.
  const struct {
    const char *steps;
    bool metric;
  } cases[] = {{"volume", false}, {"both", false}, {"volume", true}, {"both", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.steps << (c.metric ? ", type 8" : ", type 4"));
    quorvane_context_t *context = quorvane_context_new();
    qv_test::MessageRecorder recorder;
    recorder.install(context);
    quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, QV_SOURCE_DIR "/examples/data/sphere.mesh");
    ASSERT_NE(surface, nullptr);
    quorvane_mesh_t *background = adp_test::filled_volume(context, surface);
    ASSERT_NE(background, nullptr);
    // A third of the surface's edges (about 0.3 on this sphere).
    const double h = 0.09;
    int nv = 0;
    quorvane_mesh_get_vertex_count(background, &nv);
    quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(background, c.metric ? 8 : 4);
    // The diagonal entries sit at positions 0, 2 and 5. With h = 0.09 each is about 123.5, so an
    // edge of length h measures 1 in every direction and the metric asks for the same uniform size
    // as the isotropic map.
    const double m[6] = {1 / (h * h), 0, 1 / (h * h), 0, 0, 1 / (h * h)};
    for (int v = 1; v <= nv; ++v)
      ASSERT_EQ(c.metric ? quorvane_sizemap_aniso_mesh_vertex_set_metric(map, v, m)
                         : quorvane_sizemap_iso_mesh_vertex_set_size(map, v, &h),
                0);
    quorvane_adapt_session_t *session = quorvane_adapt_session_new(context);
    ASSERT_EQ(quorvane_adapt_set_param(session, "verbose", "0"), 0);
    ASSERT_EQ(quorvane_adapt_set_param(session, "adaptation", c.steps), 0);
    ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, background), 0);
    ASSERT_EQ(quorvane_adapt_set_sizemap(session, map), 0);
    // Drops whatever was recorded during the setup, so a warning found later comes from the
    // computation or the calls after it.
    recorder.messages.clear();
    ASSERT_EQ(quorvane_adapt_compute(session), 0) << recorder.text();
    quorvane_mesh_t *mesh = nullptr;
    ASSERT_EQ(quorvane_adapt_get_mesh(session, &mesh), 0);
    const double worst = worst_dihedral(mesh);
    if (!c.metric) {
      EXPECT_GE(worst, 10.0);
    }
    const auto warning = std::find_if(recorder.messages.begin(), recorder.messages.end(),
                                      [](const qv_test::RecordedMessage &r) { return r.code == 7008001; });
    // The warning is tied to the measured angle in both directions: it must be there below 10
    // degrees and absent otherwise, for either map type.
    if (worst < 10.0) {
      char angle[32];
      // The description must hold the angle rounded to two decimals, so a worst angle of 8.437 is
      // looked up as "8.44 degrees".
      std::snprintf(angle, sizeof angle, "%.2f degrees", worst);
      ASSERT_NE(warning, recorder.messages.end()) << "worst " << worst << "\n" << recorder.text();
      EXPECT_NE(warning->description.find(angle), std::string::npos) << warning->description;
    } else {
      EXPECT_TRUE(warning == recorder.messages.end()) << "a warning at worst " << worst;
    }
    // The mesh is handed back while its session still exists, then the session goes before its
    // context. The recorder is a local of the loop body, so it outlives the context it was
    // installed in.
    quorvane_adapt_regain_mesh(session, mesh);
    quorvane_adapt_session_delete(session);
    quorvane_context_delete(context);
  }
}

}  // namespace
