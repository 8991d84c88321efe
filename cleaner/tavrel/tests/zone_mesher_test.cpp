// The zone-layer mesher (algorithm -6): rows of quadrangles along zones of
// the contour, the rest paved. End to end through the patch entry, each
// mesh judged by the checker of quad_mesh_check.h; then the zone
// description's refusals, the layer routines and the closing's pieces.

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/quad_route.h"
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
  const std::vector<double> strip = refined({0, 0, 10, 0, 10, 1, 0, 1}, 0.25);
  const std::vector<double> l_shape = refined({0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2}, 0.125);
  const std::vector<double> teeth = refined(comb(5), 0.25);
  const std::vector<end_case> cases = {
      {{"square, two zones", {square}, {}}, {{0, 40, 1, 10, 3, 0.1, 1.2}, {0, 40, 21, 10, 2, 0.1, 1.0}}},
      {{"annulus, one zone a contour", {outer, hole}, {}}, {{0, 64, 1, 32, 2, 0.08, 1.0}, {64, 16, 1, 8, 1, 0.1, 1.0}}},
      // Rows from both long sides meeting in the middle.
      {{"strip", {strip}, {}}, {{0, 88, 1, 40, 5, 0.2, 1.1}, {0, 88, 45, 40, 5, 0.2, 1.1}}},
      // A zone across the reflex corner, another on the far side.
      {{"l_shape", {l_shape}, {}}, {{0, 48, 1, 16, 4, 0.125, 1.2}, {0, 48, 25, 8, 3, 0.125, 1.0}}},
      {{"disc, growing rows", {outer}, {}}, {{0, 64, 1, 40, 4, 0.1, 1.2}}},
      {{"comb, rows along the base", {teeth}, {}}, {{0, 120, 1, 8, 3, 0.25, 1.0}}},
  };
  for (const end_case &c : cases) {
    SCOPED_TRACE(c.shape.name);
    pm_set_zone_flag(0);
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

TEST_F(ZoneMesher, QuadPostProcessingKeepsTheMeshValid) {
  // The entry's quadrangle post-processing runs on the zone layers' mesh
  // too: still valid, never more triangles.
  const std::vector<double> disc = polygon(0, 0, 1, 64, true);
  word triangles[2] = {};
  for (word post : {word{0}, word{1}}) {
    SCOPED_TRACE(post);
    pm_set_quad_postprocess(post);
    zoned_patch z;
    z.p.add_component(disc);
    z.add_zone({0, 64, 1, 40, 3, 0.1, 1.2});
    mesh_data m(20000, 40000);
    ASSERT_EQ(DozaDidud_OnePatch(z.get(), 6, 0, nullptr, 0, m.get()), 1) << cln_pm_get_error_code();
    EXPECT_EQ(check({"disc", {disc}, {}}, m.mesh, false), "");
    triangles[post] = m.mesh.element_count - count_quads(m.mesh);
  }
  EXPECT_LE(triangles[1], triangles[0]);
}

TEST_F(ZoneMesher, WithoutLayersTheWholePatchIsPaved) {
  // NBCOMX 0 for every zone: the first pass grows nothing and the closing
  // paves the whole contour.
  print_to_stdout();
  const std::vector<double> square = refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1);
  zoned_patch z;
  z.p.add_component(square);
  z.add_zone({0, 40, 1, 10, 0, 0.1, 1.0});
  z.add_zone({0, 40, 21, 10, 0, 0.1, 1.0});
  mesh_data m(20000, 40000);
  qv_test::StdoutCapture out;
  EXPECT_EQ(DozaDidud_OnePatch(z.get(), 6, 0, nullptr, 0, m.get()), 1);
  std::string text = out.finish();
  EXPECT_EQ(check({"square", {square}, {}}, m.mesh, false), "");
  EXPECT_EQ(text.find(" SUR "), std::string::npos);
  EXPECT_NE(text.find("NOMBRE DE COUCHES ATTEINT"), std::string::npos);
  EXPECT_NE(text.find(" nemax2=               40000                40000                    0"), std::string::npos)
      << text.substr(0, 2000);
}

TEST_F(ZoneMesher, ThreePointPatchIsItsTriangle) {
  zoned_patch z;
  z.p.add_component({0, 0, 1, 0, 0.4, 0.8});
  z.add_zone({0, 3, 1, 1, 2, 0.2, 1.0});
  mesh_data m(100, 100);
  ASSERT_EQ(DozaDidud_OnePatch(z.get(), 6, 0, nullptr, 0, m.get()), 1);
  ASSERT_EQ(m.mesh.element_count, 1);
  EXPECT_EQ(std::vector<word>(m.mesh.elements, m.mesh.elements + 4), (std::vector<word>{1, 2, 3, 0}));
}

TEST_F(ZoneMesher, InteriorPointsAreRefusedWithCodeEightByLanguage) {
  print_to_stdout();
  for (const char *language : {"0", "1", "2"}) {
    SCOPED_TRACE(language);
    ::setenv("KOLMAR_LANG", language, 1);
    pm_state().env_read = 0;
    zoned_patch z;
    z.p.add_component(refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.25));
    z.p.add_interior(0.5, 0.5);
    z.add_zone({0, 16, 1, 4, 1, 0.25, 1.0});
    mesh_data m(400, 800);
    qv_test::StdoutCapture out;
    EXPECT_EQ(DozaDidud_OnePatch(z.get(), 6, 0, nullptr, 0, m.get()), 0);
    std::string text = out.finish();
    EXPECT_EQ(cln_pm_get_error_code(), 8);
    EXPECT_EQ(m.mesh.element_count, 0);
    EXPECT_EQ(text.find(" %% ERREUR QPAV2D ARETES FORCEES NON DISPONIBLES") != std::string::npos, language[0] == '0');
    EXPECT_EQ(text.find(" %% ERROR QPAV2D ENFORCED EDGES NOT AVAILABLE") != std::string::npos, language[0] == '1');
  }
}

// The kernel on its own: a 4 x 4 square with one point a unit along its
// sides (16 points, edge k from point k), a work memory and the result.
struct square_run {
  memory mem{400000};
  pm_memory M = mem.view();
  std::vector<double> uv, xyz;
  std::vector<word> elements, extra, counts{16}, edges;
  pm_patch_mesh mesh;
  square_run() {
    praldy(M, 400000);
    const std::vector<double> p = refined({0, 0, 4, 0, 4, 4, 0, 4}, 1.0);
    uv.assign(2000, 0.0);
    xyz.assign(3000, 0.0);
    elements.assign(4000, 0);
    extra.assign(4000, 0);
    for (std::size_t i = 0; i < p.size() / 2; ++i) {
      uv[2 * i] = xyz[3 * i] = p[2 * i];
      uv[2 * i + 1] = xyz[3 * i + 1] = p[2 * i + 1];
    }
    for (word k = 0; k < 16; ++k) edges.insert(edges.end(), {k + 1, (k + 1) % 16 + 1});
    mesh.uv = uv.data(), mesh.xyz = xyz.data(), mesh.elements = elements.data(), mesh.element_extra = extra.data();
    mesh.vertex_capacity = 1000, mesh.element_capacity = 1000;
  }
  // Runs qzpr2d with the zones given; true when it left through the error
  // exit.
  bool zoned(std::vector<word> nbarez, std::vector<word> zone_edges, word forced = 0) {
    std::vector<word> layers(nbarez.size(), 1);
    pm_zone_set zones{static_cast<word>(nbarez.size()), nbarez.data(), zone_edges.data(), nullptr, layers.data(),
                      nullptr, nullptr};
    mesh.vertex_count = 1000, mesh.element_count = 1000;
    return left_through_exit(
        [&] { qzpr2d(M, mesh, 16, 1, counts.data(), forced, edges.data(), 16, zones, -1.0, 1); });
  }
};

TEST_F(ZoneMesher, ZoneDescriptionRefusals) {
  print_to_stdout();
  struct refusal {
    const char *name;
    std::vector<word> nbarez, zone_edges;
    word forced, code;
    std::string text;
  };
  const std::vector<refusal> rows = {
      {"a forced point", {2}, {1, 2, 2, 3}, 1, 14, "ERREUR QZPR2D : POINTS FORCES NON SUPPORTES"},
      {"edges not chaining", {2}, {1, 2, 3, 4}, 0, 15, " ARETES :                   2                    3"},
      {"a zone starting nowhere", {1}, {17, 18}, 0, 11, "ERROR QZPR2D : COMPOSANTE NON DETERMINEE SUR LA ZONE"},
      {"a zone covering every edge", {16}, {}, 0, 21,
       "ERREUR : UNE ZONE PRIORITAIRE NE PEUT PAS ETRE LA TOTALITE DU CONTOUR"},
  };
  for (const refusal &r : rows) {
    SCOPED_TRACE(r.name);
    square_run run;
    std::vector<word> zone_edges = r.zone_edges;
    if (zone_edges.empty())
      for (word k = 0; k < 16; ++k) zone_edges.insert(zone_edges.end(), {k + 1, (k + 1) % 16 + 1});
    qv_test::StdoutCapture out;
    EXPECT_TRUE(run.zoned(r.nbarez, zone_edges, r.forced));
    std::string text = out.finish();
    EXPECT_EQ(cln_pm_get_error_code(), r.code);
    EXPECT_NE(text.find(r.text), std::string::npos) << text;
    if (r.code == 15) {
      EXPECT_NE(text.find("ZONE PRIORITAIRE NON CONTINUE"), std::string::npos);
    }
    EXPECT_EQ(run.mesh.element_count, 0);
    EXPECT_EQ(run.mesh.vertex_count, 0);
  }
}

TEST_F(ZoneMesher, EndSizesAnglesAndNeighboursOfTheZones) {
  // Zone 1 from the corner (0, 0) along the bottom to (2, 0); zone 2 goes
  // on from there to (3, 0), in the middle of the side.
  // A 17th point (not on the contour) stops the run after the table is
  // filled (code 8): the table holds the description as made.
  square_run fresh;
  std::vector<word> nbarez = {2, 1}, zone_edges = {1, 2, 2, 3, 3, 4}, layers = {0, 0};
  std::vector<double> taille = {0.7, 0.9};
  pm_zone_set zones{2, nbarez.data(), zone_edges.data(), nullptr, layers.data(), taille.data(), nullptr};
  fresh.mesh.vertex_count = 1000, fresh.mesh.element_count = 1000;
  ASSERT_FALSE(left_through_exit(
      [&] { qzpr2d(fresh.M, fresh.mesh, 17, 1, fresh.counts.data(), 0, fresh.edges.data(), 16, zones, -1.0, 1); }));
  EXPECT_EQ(cln_pm_get_error_code(), 8);
  ASSERT_EQ(pm_zone_count(), 2);
  EXPECT_NEAR(gpranglg(1), std::numbers::pi / 2, 1e-12);  // a corner: the edge before it
  EXPECT_DOUBLE_EQ(gprtailg(1), 1.0);
  EXPECT_NEAR(gprangld(1), std::numbers::pi, 1e-12);      // a side: the zone's own size
  EXPECT_DOUBLE_EQ(gprtaild(1), 0.7);
  word pair[2] = {};
  gprzvois(1, pair);
  EXPECT_EQ(pair[0], 0);
  EXPECT_EQ(pair[1], 2);
  gprzvois(2, pair);
  EXPECT_EQ(pair[0], 1);
  EXPECT_EQ(pair[1], 0);
  EXPECT_EQ(gprnumcom(2), 1);
}

TEST_F(ZoneMesher, EndAnglesAtTheLimitsAreSides) {
  // p1 before p2 = (0, 0), p3 = (1, 0), p4 after: the angle at p2 exactly
  // 2.3 and the one at p3 exactly 2 pi - 2.0, each found by nudging a
  // point until angle2d gives it to the last bit.
  std::vector<double> uv = {std::cos(2.3), std::sin(2.3), 0, 0, 1, 0, 1 + std::cos(std::numbers::pi - 2.0),
                            -std::sin(std::numbers::pi - 2.0)};
  // The angles as the routine sees them, from the points.
  auto alpha = [&] {
    const double e[2] = {uv[4] - uv[2], uv[5] - uv[3]}, w[2] = {uv[0] - uv[2], uv[1] - uv[3]};
    return angle2d(e, w);
  };
  auto beta = [&] {
    const double f[2] = {uv[6] - uv[4], uv[7] - uv[5]}, g[2] = {uv[2] - uv[4], uv[3] - uv[5]};
    return angle2d(f, g);
  };
  // Moves a point by a few last bits in each coordinate until the angle
  // is the target.
  auto nudge = [](double target, const std::function<double()> &angle, double &x, double &y) {
    const double x0 = x, y0 = y;
    for (int i = -40; i <= 40; ++i)
      for (int j = -40; j <= 40; ++j) {
        x = x0, y = y0;
        for (int k = 0; k < std::abs(i); ++k) x = std::nextafter(x, i < 0 ? -2.0 : 2.0);
        for (int k = 0; k < std::abs(j); ++k) y = std::nextafter(y, j < 0 ? -2.0 : 2.0);
        if (angle() == target) return true;
      }
    return false;
  };
  ASSERT_TRUE(nudge(2.3, alpha, uv[0], uv[1]));
  ASSERT_TRUE(nudge(2 * std::numbers::pi - 2.0, beta, uv[6], uv[7]));
  pm_stencil st;
  st.p[0] = 1, st.p[1] = 2, st.p[2] = 3, st.p[3] = 4, st.s2 = 0.5, st.s3 = 0.25;
  pm_layer_points out;
  zpret2d(uv.data(), st, out);
  EXPECT_EQ(out.kase, 0);
  EXPECT_DOUBLE_EQ(out.theta_a, 1.15);
  EXPECT_DOUBLE_EQ(out.theta_b, beta() / 2);
  EXPECT_NEAR(out.a[0], 0.5 * std::cos(1.15), 1e-15);
  EXPECT_NEAR(out.a[1], 0.5 * std::sin(1.15), 1e-15);
  // Just below 2.3 the start is a corner: only B.
  pm_set_mesher_real(1, std::nextafter(2.3, 3.0));
  pm_load_glue_params();
  zpret2d(uv.data(), st, out);
  EXPECT_EQ(out.kase, 1);
  // A reversal at p3 (the margin a little larger) turns B onto the inward
  // normal: theta_b = beta - pi / 2.
  pm_set_mesher_real(1, 2.3);
  pm_set_mesher_real(2, 2.0 + 1e-9);
  pm_load_glue_params();
  zpret2d(uv.data(), st, out);
  EXPECT_EQ(out.kase, 0);
  EXPECT_DOUBLE_EQ(out.theta_b, beta() - std::numbers::pi / 2);
}

// One zone on a 4 x 4 square's front in zone mode, with the grid and the
// patch box, for the layer routines.
struct layer_run : square_run {
  word front[10] = {};
  pm_paving_grid grid;
  pm_layer_run run;
  std::vector<word> points, zone_edges;
  // The zone: `count` edges from point `first`; its table entries as given.
  layer_run(word first, word count, double anglg, double angld, double size, double propaz) {
    for (word k = 1; k <= 16; ++k) points.push_back(k);
    for (word k = 0; k < count; ++k) zone_edges.insert(zone_edges.end(), {first + k, first + k + 1});
    const word one = 1, layers = 3, contra = 0, pair[2] = {0, 0};
    prinit(1, &one, &one, &layers, &count, &propaz, &size, &contra, &anglg, &angld, &size, &size, pair);
    EXPECT_TRUE(front_init(M, front, points.data(), counts.data(), 16, 1, 1, zone_edges.data(), uv.data()));
    pm_set_patch_box(uv.data(), 16);
    EXPECT_TRUE(pm_grid_build_2d(M, grid, 1000, uv.data(), 16));
    run = pm_layer_run{M, front, &grid, uv.data(), xyz.data(), elements.data(), 16, 0, 1000, 1000};
  }
  word &zone_of(word e) { return M[front[0] + 5 + front[1] * (e - 1)]; }
};

TEST_F(ZoneMesher, ZoneModeFrontSizesAlongAndAtTheEnds) {
  // A zone in the middle of the bottom side, both ends wide: every entry
  // of it and its end get TAILLE; zone words 1 on its two edges.
  layer_run a(2, 2, std::numbers::pi, std::numbers::pi, 0.8, 1.0);
  EXPECT_EQ(a.zone_of(1), 0);
  EXPECT_EQ(a.zone_of(2), 1);
  EXPECT_EQ(a.zone_of(3), 1);
  EXPECT_EQ(a.zone_of(4), 0);
  EXPECT_DOUBLE_EQ(pm_front_size(a.M, a.front, 2), 0.8);
  EXPECT_DOUBLE_EQ(pm_front_size(a.M, a.front, 4), 0.8);
  // From the corner: the start takes TAILLG (here 0.5 against TAILLE 0.8
  // by hand), the end TAILLE as its right angle is wide.
  layer_run b(1, 2, std::numbers::pi / 2, std::numbers::pi, 0.8, 1.0);
  sprtailg(1, 0.5);
  word error = 0;
  ASSERT_TRUE(front_init(b.M, b.front, b.points.data(), b.counts.data(), 16, 1, 1, b.zone_edges.data(), b.uv.data()));
  front_pos(b.M, b.front, 1, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(b.front[3], 1);
  EXPECT_DOUBLE_EQ(pm_front_size(b.M, b.front, 1), 0.5);
  EXPECT_DOUBLE_EQ(pm_front_size(b.M, b.front, 3), 0.8);
}

TEST_F(ZoneMesher, ZoneUpdateGrowsWideZonesByPropaz) {
  layer_run r(2, 2, std::numbers::pi, std::numbers::pi, 1.0, 1.2);
  word removed = 0;
  zonemaj(r.M, r.uv.data(), r.front, 1, removed);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(gprnbarez(1), 2);
  EXPECT_DOUBLE_EQ(gprtailg(1), 1.2);
  EXPECT_DOUBLE_EQ(gprtaild(1), 1.2);
  // Weights linear in arc length from tailG to tailD, the entry after the
  // end too.
  for (word e : {word{2}, word{3}, word{4}, word{5}}) EXPECT_DOUBLE_EQ(pm_front_size(r.M, r.front, e), 1.2);
  // A zone from the corner takes the edge before it on both sides.
  layer_run c(1, 2, std::numbers::pi / 2, std::numbers::pi, 1.0, 1.2);
  zonemaj(c.M, c.uv.data(), c.front, 1, removed);
  EXPECT_DOUBLE_EQ(gprtailg(1), 1.0);
  EXPECT_DOUBLE_EQ(gprtaild(1), 1.0);
}

TEST_F(ZoneMesher, LayerRowsAndTheirFailures) {
  print_to_stdout();
  {
    // A zone in the middle of the bottom: one row of two quadrangles, the
    // new points a size above the side.
    layer_run r(2, 2, std::numbers::pi, std::numbers::pi, 1.0, 1.0);
    word cause = 0, incomplete = 0;
    crecou(r.run, 1, cause, incomplete);
    EXPECT_EQ(incomplete, 0);
    EXPECT_EQ(cause, 0);
    ASSERT_EQ(r.run.ne, 2);
    for (word e = 0; e < 2; ++e) EXPECT_GT(pm_element_area_2d(r.uv.data(), r.elements.data() + 4 * e), 0.0);
    EXPECT_EQ(r.run.np, 19);
    EXPECT_NEAR(r.uv[2 * 16], 1.0, 1e-12);
    EXPECT_NEAR(r.uv[2 * 16 + 1], 1.0, 1e-12);
  }
  {
    // The new points above the patch box: incomplete, cause 1, its line.
    layer_run r(2, 2, std::numbers::pi, std::numbers::pi, 1.0, 1.0);
    pm_state().patch_box[4] = 0.5;
    qv_test::StdoutCapture out;
    word cause = 0, incomplete = 0;
    crecou(r.run, 1, cause, incomplete);
    std::string text = out.finish();
    EXPECT_EQ(incomplete, 1);
    EXPECT_EQ(cause, 1);
    EXPECT_NE(text.find("        : CAUSE : POINT HORS DOMAINE"), std::string::npos) << text;
    EXPECT_NE(text.find("WARNING : CREATION INCOMPLETE DE LA COUCHE"), std::string::npos);
    EXPECT_EQ(r.run.ne, 0);
  }
  {
    // A zone the front does not have: cause 1 with the layer not begun.
    layer_run r(2, 2, std::numbers::pi, std::numbers::pi, 1.0, 1.0);
    for (word e = 1; e <= 16; ++e) r.zone_of(e) = 0;
    word cause = 0, incomplete = 0;
    crecou(r.run, 1, cause, incomplete);
    EXPECT_EQ(cause, 1);
    EXPECT_EQ(incomplete, 0);
  }
}

TEST_F(ZoneMesher, ContourCheckGivesUpALoneNewPoint) {
  print_to_stdout();
  layer_run r(2, 2, std::numbers::pi, std::numbers::pi, 1.0, 1.0);
  // Entries 2 (the start), 3 a point of the new layer, 4 not: one marked
  // point followed by an unmarked one.
  r.zone_of(3) = -1;
  r.zone_of(4) = 0;
  qv_test::StdoutCapture out;
  word removed = 0;
  vercou(r.run, 1, removed);
  std::string text = out.finish();
  EXPECT_NE(text.find("SORTIE 3"), std::string::npos) << text;
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(pm_zone_count(), 0);
  for (word e = 1; e <= 16; ++e) EXPECT_NE(r.zone_of(e), 1) << e;
}

TEST_F(ZoneMesher, RemovedZoneInThePassSlots) {
  // Zone 2 of 4 removed: slots 3 and 4 follow their zones down, slot 2 is
  // gone; a slot already gone stays so.
  word indir[4] = {1, 2, 3, 4};
  pm_follow_zone_removal(indir, 4, 2, false);
  EXPECT_EQ(std::vector<word>(indir, indir + 4), (std::vector<word>{1, -1, 2, 3}));
  pm_follow_zone_removal(indir, 4, 1, false);
  EXPECT_EQ(std::vector<word>(indir, indir + 4), (std::vector<word>{-1, -1, 1, 2}));
}

TEST_F(ZoneMesher, FrontToContourAndTheMerge) {
  memory mem(20000);
  pm_memory M = mem.view();
  praldy(M, 20000);
  // A square (points 1-4) round a clockwise triangle (5-7): two loops.
  const std::vector<double> uv = {0, 0, 3, 0, 3, 3, 0, 3, 1, 1, 1, 2, 2, 1};
  std::vector<double> xyz;
  for (std::size_t i = 0; i < uv.size(); i += 2) xyz.insert(xyz.end(), {uv[i], uv[i + 1], 0.0});
  const word points[] = {1, 2, 3, 4, 5, 6, 7}, counts[] = {4, 3};
  word front[10] = {};
  ASSERT_TRUE(front_init(M, front, points, counts, 7, 2));
  std::vector<double> new_uv(20), new_xyz(30);
  std::vector<word> loop_counts(4), edges(20), table(10);
  word m = 0, loops = 0;
  pm_front_to_contour(M, front, new_uv.data(), uv.data(), new_xyz.data(), xyz.data(), m, loop_counts.data(), loops,
                      edges.data(), table.data());
  EXPECT_EQ(m, 7);
  EXPECT_EQ(loops, 2);
  EXPECT_EQ(loop_counts[0], 4);
  EXPECT_EQ(loop_counts[1], 3);
  EXPECT_EQ(std::vector<word>(table.begin(), table.begin() + 7), (std::vector<word>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(std::vector<word>(edges.begin(), edges.begin() + 14),
            (std::vector<word>{1, 2, 2, 3, 3, 4, 4, 1, 5, 6, 6, 7, 7, 5}));
  // The merge: a paved point m + 1 becomes the result's p0 + 1.
  mesh_data result(20, 10);
  std::copy(uv.begin(), uv.end(), result.uv.begin());
  result.mesh.vertex_count = 7;
  result.mesh.element_count = 0;
  std::vector<double> paved_uv = new_uv, paved_xyz = new_xyz;
  paved_uv[14] = 0.5, paved_uv[15] = 0.5;
  const std::vector<word> paved = {1, 2, 8, 0}, extra = {5, 6, 7, 8};
  ASSERT_TRUE(pm_merge_paved_mesh(result.mesh, 20, 10, 1, 8, paved.data(), extra.data(), paved_uv.data(),
                                  paved_xyz.data(), 7, table.data()));
  EXPECT_EQ(result.mesh.vertex_count, 8);
  EXPECT_EQ(result.mesh.element_count, 1);
  EXPECT_EQ(std::vector<word>(result.elements.begin(), result.elements.begin() + 4), (std::vector<word>{1, 2, 8, 0}));
  EXPECT_EQ(result.uv[14], 0.5);
  EXPECT_EQ(result.extra[0], 5);
  // No room for the paved point: code 6 and the error exit, nothing written.
  result.mesh.vertex_count = 7;
  result.mesh.element_count = 0;
  result.elements.assign(result.elements.size(), 0);
  EXPECT_TRUE(left_through_exit([&] {
    pm_merge_paved_mesh(result.mesh, 7, 10, 1, 8, paved.data(), extra.data(), paved_uv.data(), paved_xyz.data(), 7,
                        table.data());
  }));
  EXPECT_EQ(cln_pm_get_error_code(), 6);
  EXPECT_EQ(result.mesh.element_count, 0);
  EXPECT_EQ(result.elements[0], 0);
}

TEST_F(ZoneMesher, RoomRunningOutEndsWithCodeSix) {
  // Rows of 10 new points on a contour of 40 with room for 45 points, then
  // room for 40 points and 5 elements: code 6, no mesh, no write past the
  // arrays (ASan watches them).
  const std::vector<double> square = refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1);
  for (auto [points, elements] : {std::pair<word, word>{45, 800}, std::pair<word, word>{60, 5}}) {
    SCOPED_TRACE(points);
    zoned_patch z;
    z.p.add_component(square);
    z.add_zone({0, 40, 1, 10, 3, 0.1, 1.0});
    mesh_data m(points, elements);
    EXPECT_EQ(DozaDidud_OnePatch(z.get(), 6, 0, nullptr, 0, m.get()), 0);
    EXPECT_EQ(cln_pm_get_error_code(), 6);
  }
}

TEST_F(ZoneMesher, RandomStarsNeverGiveAnInvalidMesh) {
  // Star polygons with one or two zones of random sizes, growth and layer
  // counts, every other one with a hole carrying a zone of its own, rows
  // from the two loops meeting on some: each gives a valid mesh of the
  // domain (a row stops before a point of the other loop, the paving
  // closes the gap).
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> r(0.6, 1.0);
  int successes = 0;
  const int trials = 40;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(trial);
    word n = 24 + trial % 40;
    std::vector<double> star;
    for (word i = 0; i < n; ++i) {
      double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n), rr = r(rng);
      star.insert(star.end(), {rr * std::cos(a), rr * std::sin(a)});
    }
    zoned_patch z;
    z.p.add_component(star);
    word first = 1 + trial % n, count = 3 + trial % (n / 2);
    z.add_zone({0, n, first, count, 2 + trial % 6, 0.1 + 0.02 * (trial % 5), 1.0 + 0.1 * (trial % 4)});
    if (trial % 3 == 0) z.add_zone({0, n, (first + count + 1) % n + 1, 4, 2, 0.06, 1.0});
    quad_case shape{"star", {star}, {}};
    if (trial % 2 == 0) {
      std::vector<double> hole = polygon(0.05, 0.02, 0.3, 12, false);
      z.p.add_component(hole);
      shape.components.push_back(hole);
      z.add_zone({n, 12, 1 + trial % 12, 5, 1 + trial % 3, 0.08, 1.1});
    }
    mesh_data m(20000, 40000);
    word result = DozaDidud_OnePatch(z.get(), 6, 0, nullptr, 0, m.get());
    if (result == 1) {
      ++successes;
      EXPECT_EQ(check(shape, m.mesh, false), "");
    } else {
      ADD_FAILURE() << "code " << cln_pm_get_error_code();
    }
  }
  EXPECT_EQ(successes, trials);
}

}  // namespace
}  // namespace tavrel_test

