// The whole default road on a closed surface: the volume mesh of the sphere
// at the default optimisation level against level "none": valid, conforming
// to the input skin, and better in its worst element and smallest angle.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quorvane.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "tetra/tests/kit/volume_quality.h"

namespace {

using tetra_kit::VolumeMesh;

std::string sphere_path() {
  return (std::filesystem::path(QV_SOURCE_DIR) / "examples/data/sphere.mesh").string();
}

// quorvane_tetra_mesh takes the optimisation level: 0 "none", 3 "standard".
int mesh_volume(quorvane_context_t *context, quorvane_mesh_t *surface, int level, VolumeMesh &out) {
  // Each call has a session of its own, so runs at different levels share only the context and the
  // surface.
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  if (!session) return -1;
  int status = quorvane_tetra_set_surface_mesh(session, surface);
  if (status == 0) status = quorvane_tetra_mesh(session, level);
  quorvane_mesh_t *volume = nullptr;
  // The volume is copied into out and then handed back to the session before that is deleted. If
  // no volume was obtained, out stays as the caller passed it; the returned status tells only
  // about setting the surface and meshing.
  if (status == 0 && quorvane_tetra_get_mesh(session, &volume) == 0 && volume) {
    out = tetra_kit::read_volume(volume);
    quorvane_tetra_regain_mesh(session, volume);
  }
  quorvane_tetra_session_delete(session);
  return status;
}

TEST(DefaultRoad, SphereBeatsLevelNone) {
  // The skip comes before anything is created, so there is nothing to release.
  if (!std::filesystem::exists(sphere_path())) GTEST_SKIP() << "the bundled sphere is not in this tree";
  quorvane_context_t *context = quorvane_context_new();
  ASSERT_NE(context, nullptr);
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, sphere_path().c_str());
  ASSERT_NE(surface, nullptr);
  VolumeMesh plain, road;
  EXPECT_EQ(mesh_volume(context, surface, 0, plain), 0);
  EXPECT_EQ(mesh_volume(context, surface, 3, road), 0);
  EXPECT_EQ(tetra_kit::check_volume_against_skin(plain, surface), "");
  EXPECT_EQ(tetra_kit::check_volume_against_skin(road, surface), "");
  const auto a = tetra_kit::measure_volume(plain), b = tetra_kit::measure_volume(road);
  EXPECT_GT(a.elements, 0);
  EXPECT_GT(b.elements, 0);
  // A lower worst value is a better element, while a larger smallest angle is better. Both
  // comparisons are strict, so a road that merely equals level "none" fails.
  EXPECT_LT(b.worst, a.worst);
  EXPECT_GT(b.min_dihedral, a.min_dihedral);
  quorvane_mesh_delete(surface);
  // The context goes last, after the surface that was created from it.
  quorvane_context_delete(context);
}

// Phase 5 after the default road: still valid and conforming to the skin.
TEST(DefaultRoad, OverconstrainedStageKeepsTheSphereValid) {
  if (!std::filesystem::exists(sphere_path())) GTEST_SKIP() << "the bundled sphere is not in this tree";
  quorvane_context_t *context = quorvane_context_new();
  ASSERT_NE(context, nullptr);
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, sphere_path().c_str());
  ASSERT_NE(surface, nullptr);
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, surface), 0);
  // These steps are ASSERTs because the next stage works on the mesh they leave in the session;
  // going on after a failure would test nothing.
  ASSERT_EQ(quorvane_tetra_mesh(session, 3), 0);
  EXPECT_EQ(quorvane_tetra_optimise_volume_overconstrained(session), 0);
  quorvane_mesh_t *volume = nullptr;
  ASSERT_EQ(quorvane_tetra_get_mesh(session, &volume), 0);
  ASSERT_NE(volume, nullptr);
  // The copy lets the checks below run after the volume has gone back to the session. The surface
  // must live until the skin check has compared against it.
  const VolumeMesh out = tetra_kit::read_volume(volume);
  quorvane_tetra_regain_mesh(session, volume);
  EXPECT_GT(tetra_kit::measure_volume(out).elements, 0);
  EXPECT_EQ(tetra_kit::check_volume_against_skin(out, surface), "");
  quorvane_tetra_session_delete(session);
  quorvane_mesh_delete(surface);
  quorvane_context_delete(context);
}

}  // namespace
