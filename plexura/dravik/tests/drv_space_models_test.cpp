// Whole pre-processor runs with the repairs in space on: a box whose edges
// are one curve per pair of faces, sewn by its input topology or by
// geometry alone, and a box whose faces do not quite meet.

#include <gtest/gtest.h>

#include <set>

#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/repair/drv_space.h"
#include "plexura/tests/process_models.h"

namespace {

using dravik_test::Kit;

struct Topology {
  int curves = 0, points = 0, free_or_shared = 0, live_faces = 0;
};

// Curve and point classes of the live edge uses; classes not used twice.
Topology topology_of(const drv_cad *cad) {
  Topology t;
  std::set<int> curves, points;
  for (int f = 0; f < cad->face_count; ++f) {
    const drv_face *face = drv_cad_face(cad, f);
    if (face->flags & DRV_FACE_REMOVED) continue;
    ++t.live_faces;
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      if (e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE)) continue;
      const int rep = drv_curve_rep_id(cad, e->curve_id);
      curves.insert(rep);
      if (drv_curve_class(cad, rep)->use_count != 2) ++t.free_or_shared;
      for (const int p : e->end_point_ids) points.insert(drv_point_rep_id(cad, p));
    }
  }
  t.curves = static_cast<int>(curves.size());
  t.points = static_cast<int>(points.size());
  return t;
}

struct BoxRun {
  const char *name;
  bool discard_input_topology;
  bool fix_topology;
};

class BoxRuns : public ::testing::TestWithParam<BoxRun> {};

TEST_P(BoxRuns, ClosedBoxComesOutWithTwelveSharedCurvesAndEightCorners) {
  const BoxRun &r = GetParam();
  Kit kit;
  process_test::Box box;
  box.build(kit.model);
  drv_session *s = kit.session;
  ASSERT_EQ(drv_session_set_cad(s, kit.model), 0);
  s->flags_b |= DRV_PROCESS_3D_TOPOLOGY;
  s->flags_b &= ~DRV_PROCESS_2D_TOPOLOGY;
  s->flags_a |= DRV_MANIFOLD_GEOMETRY | DRV_CLOSED_GEOMETRY;
  if (r.discard_input_topology) s->flags_a |= DRV_DISCARD_INPUT_TOPOLOGY;
  if (!r.fix_topology) s->flags_a &= ~DRV_FIX_TOPOLOGY;
  ASSERT_EQ(drv_session_compute(s), 0);
  const drv_cad *cad = s->working_cad;
  ASSERT_NE(cad, nullptr);
  const Topology t = topology_of(cad);
  EXPECT_EQ(t.live_faces, 6);
  EXPECT_EQ(t.curves, 12);
  EXPECT_EQ(t.points, 8);
  EXPECT_EQ(t.free_or_shared, 0);
  // The schedules gave the tolerance back: 5e-4 of the diagonal (7).
  EXPECT_NEAR(s->tolerances.sewing_tolerance, 0.0035, 1e-12);
}

const BoxRun kRuns[] = {
    {"input_topology", false, true},
    {"geometry_alone", true, true},
    {"geometry_without_passes", true, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, BoxRuns, ::testing::ValuesIn(kRuns),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

}  // namespace
