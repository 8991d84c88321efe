// The zone-layer mesher (algorithm -6): rows of quadrangles along zones of
// the contour, the rest paved. End to end through the patch entry, each
// mesh judged by the checker of quad_mesh_check.h; then the zone
// description's refusals, the layer routines and the closing's pieces.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcMesh/zone_layers.h"
#include "cleaner/tavrel/srcMesh/zone_mesher.h"
#include "cleaner/tavrel/srcMesh/zones.h"
#include "cleaner/tavrel/tests/patch_kit.h"
#include "cleaner/tavrel/tests/quad_mesh_check.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class ZoneMesher : public PatchEntry {
 protected:
  void SetUp() override {
    PatchEntry::SetUp();
    pm_set_work_words(2000000);
  }
};

// Zones as forced lines: each a run of consecutive contour edges of one
// component, from its first edge `first` (1-based, in the component's
// numbering offset by `base`) for `count` edges.
struct zone_spec {
  word base, n, first, count;
  word layers;
  double size, growth;
};

struct zoned_patch {
  patch_data p;
  std::vector<word> contra, nbcomx;
  std::vector<double> taille, propaz;
  void add_zone(const zone_spec &z) {
    p.line_counts.push_back(z.count);
    for (word k = 0; k < z.count; ++k) {
      word e = (z.first - 1 + k) % z.n;
      p.lines.push_back(z.base + e + 1);
      p.lines.push_back(z.base + (e + 1) % z.n + 1);
    }
    contra.push_back(0);
    nbcomx.push_back(z.layers);
    taille.push_back(z.size);
    propaz.push_back(z.growth);
  }
  pm_patch *get() {
    pm_patch *patch = p.get();
    pm_set_zone_words(*patch, contra.data(), nbcomx.data(), taille.data(), propaz.data());
    return patch;
  }
};

word count_quads(const pm_patch_mesh &m) {
  word q = 0;
  for (word e = 0; e < m.element_count; ++e) q += m.elements[4 * e + 3] != 0;
  return q;
}

TEST_F(ZoneMesher, LayersAlongZonesThenPavingGiveValidMeshes) {
  struct end_case {
    quad_case shape;
    std::vector<zone_spec> zones;
  };
  const std::vector<double> square = refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1);
  const std::vector<double> outer = polygon(0, 0, 1, 64, true), hole = polygon(0.1, -0.05, 0.35, 16, false);
  const std::vector<end_case> cases = {
      {{"square, two zones", {square}, {}}, {{0, 40, 1, 10, 3, 0.1, 1.2}, {0, 40, 21, 10, 2, 0.1, 1.0}}},
      {{"annulus, one zone a contour", {outer, hole}, {}}, {{0, 64, 1, 32, 2, 0.08, 1.0}, {64, 16, 1, 8, 1, 0.1, 1.0}}},
  };
  for (const end_case &c : cases) {
    SCOPED_TRACE(c.shape.name);
    pm_set_zone_flag(0);
    if (std::getenv("ZDBG")) print_to_stdout();
    zoned_patch z;
    for (const auto &q : c.shape.components) z.p.add_component(q);
    for (const zone_spec &s : c.zones) z.add_zone(s);
    mesh_data m(20000, 40000);
    // Code 6 with no surface runs the zone layers (-6).
    word result = DozaDidud_OnePatch(z.get(), 6, 0, nullptr, 0, m.get());
    ASSERT_EQ(result, 1) << "code " << cln_pm_get_error_code();
    EXPECT_EQ(check(c.shape, m.mesh, false), "");
    EXPECT_GT(2 * count_quads(m.mesh), m.mesh.element_count);
    word flag = 0;
    pm_get_zone_flag(&flag);
    EXPECT_EQ(flag, 1);
  }
}

}  // namespace
}  // namespace tavrel_test
