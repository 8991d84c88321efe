// The boundary repair on a conflict no split can separate: the run ends in
// seconds, the face is reported, and the run fails instead of succeeding
// with crossing boundaries.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <utility>
#include <vector>

#include "plexura/include/quorvane/plexura.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "plexura/tests/full_quad_process.h"
#include "plexura/tests/process_models.h"

namespace {

// Faces (1-based) the edge mesher left marked with a remaining conflict.
std::vector<int> g_remaining;

int loop_keeping_remaining(plexura_process *process) {
  const int status = pxr_default_outside_entries()->pxr_generation_loop(process);
  if (const dcm *d = process->edge_mesher)
    for (int f = 0; f < d->face_count; ++f)
      if (d->faces[f].flags & kDcmFaceRemainingIntersection) g_remaining.push_back(f + 1);
  return status;
}

// Full quadrangles, the faces left conflicting kept.
const pxr_outside_entries kEntries = [] {
  pxr_outside_entries e = full_quad_test::full_quad_entries();
  e.pxr_generation_loop = loop_keeping_remaining;
  return e;
}();

struct UnseparableConflict : legacy_test::LegacySession {
  const pxr_outside_entries *entries() const override { return &kEntries; }
  process_test::HoledBox model;
};

// The holed box built by hand with each edge's (u,v) ends its vertex ends
// and no pre-processor: the wall's seam ends get one id on both sides.
// When the loader took the second end for a seam copy, the top circle's
// first chord started where the circle ends while its polyline started on
// the other side of the face, and splitting and merging at that chord met a
// new conflict with every new piece (it ran for minutes). The loader now
// keeps an end far from its id's first place, so the run reaches the face
// meshers and fails there at once; a face left in conflict can only be one
// of the two the wall's repairs share. The bound itself is shown on the
// edge mesher alone (ConflictTest).
TEST_F(UnseparableConflict, TheRepairStopsAndTheFaceIsReported) {
  g_remaining.clear();
  model.build(cad);
  process_test::set_uv_ends(cad);
  for (const auto &[name, value] : std::vector<std::pair<const char *, const char *>>{
           {"use_dravik", "no"}, {"element_generation", "quad_dominant"}, {"global_physical_size", "0.2"}})
    ASSERT_EQ(quorvane_plexura_set_param(session, name, value), QUORVANE_STATUS_OK) << name;
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  std::future<quorvane_status_t> run =
      std::async(std::launch::async, [this] { return quorvane_plexura_compute_mesh(session); });
  if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "hang: the run on the holed box is still going after 60 s\n");
    std::fflush(stderr);
    std::_Exit(3);
  }
  EXPECT_NE(run.get(), QUORVANE_STATUS_OK) << text();
  // The wall, and the top whose circle the wall's repairs share.
  for (int f : g_remaining) EXPECT_TRUE(f == 2 || f == 7) << f;
  bool wall = false;
  for (const auto &m : recorder.messages)
    wall |= m.code == 3008001 && m.description.rfind(" The CAD face with id 7 cannot be meshed", 0) == 0;
  EXPECT_TRUE(wall) << text();
}

}  // namespace
