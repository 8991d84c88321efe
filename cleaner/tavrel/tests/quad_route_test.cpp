// The quadrangle route end to end through the patch entry (codes 3 and
// -3) and the plane paving (-2), each result checked by a checker of its
// own: four words per element, quadrangles first (not asked of the
// paving), every element counter-clockwise, the
// directed sides pairing up inside and giving exactly the contour on the
// border, the angles closing round every vertex, the area of the domain,
// the given points first and unmoved.

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcMesh/paving.h"
#include "cleaner/tavrel/srcMesh/quad_route.h"
#include "cleaner/tavrel/srcModu/sd_files.h"
#include "cleaner/tavrel/tests/patch_kit.h"
#include "cleaner/tavrel/tests/quad_mesh_check.h"
#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "testing/full_tests.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class QuadRoute : public PatchEntry {
 protected:
  void SetUp() override {
    PatchEntry::SetUp();
    pm_set_work_words(2000000);
  }
};

TEST_F(QuadRoute, ContoursGiveValidQuadrangleMeshes) {
  const std::vector<quad_case> cases = {
      {"square", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1)}, {}},
      {"square with imposed points", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1)}, {0.31, 0.42, 0.7, 0.55}},
      {"disc with a hole", {polygon(0, 0, 1, 64, true), polygon(0.1, -0.05, 0.35, 16, false)}, {}},
      {"l_shape", {refined({0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2}, 0.125)}, {}},
  };
  for (const quad_case &c : cases)
    for (word algorithm : {word{3}, word{-3}})
      for (word mode : {word{0}, word{1}}) {
        SCOPED_TRACE(c.name + " algorithm " + std::to_string(algorithm) + " mode " + std::to_string(mode));
        cln_pm_set_triangle_patch_mode(mode);
        cln_pm_set_ioptsd(0);
        patch_data p;
        for (const auto &q : c.components) p.add_component(q);
        for (std::size_t i = 0; i < c.interior.size(); i += 2) p.add_interior(c.interior[i], c.interior[i + 1]);
        mesh_data m(4000, 8000);
        // Code 3 on the caller's plane (user data 1), -3 with no surface (0).
        word user_data = algorithm > 0 ? 1 : 0;
        word result = DozaDidud_OnePatch(p.get(), 3, 0, pm_flat_surface, user_data, m.get());
        ASSERT_EQ(result, 1) << "code " << cln_pm_get_error_code();
        EXPECT_EQ(check(c, m.mesh), "");
        word quads = 0;
        for (word e = 0; e < m.mesh.element_count; ++e) quads += m.mesh.elements[4 * e + 3] != 0;
        if (mode == 1) {
          EXPECT_GT(quads, m.mesh.element_count / 2);
        }
        for (word v = 0; v < m.mesh.vertex_count; ++v) EXPECT_EQ(m.mesh.xyz[3 * v + 2], 0.0);
      }
}

TEST_F(QuadRoute, PlanePavingGivesValidMixedMeshes) {
  // Code 2 with no surface runs the plane paving (-2).
  const std::vector<quad_case> cases = {
      {"square", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1)}, {}},
      {"disc with a hole", {polygon(0, 0, 1, 64, true), polygon(0.1, -0.05, 0.35, 16, false)}, {}},
      {"l_shape", {refined({0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2}, 0.125)}, {}},
      {"strip 1 x 100", {refined({0, 0, 100, 0, 100, 1, 0, 1}, 1.0)}, {}},
      {"comb", {refined(comb(10), 0.25)}, {}},
      {"graded trapezium", {refined({0, 0, 4, 0, 4, 0.5, 0, 1}, 0.1)}, {}},
      {"two holes", {polygon(0, 0, 2, 80, true), polygon(-0.8, 0, 0.4, 16, false), polygon(0.8, 0.2, 0.5, 20, false)}, {}},
      {"heptagon", {polygon(0, 0, 1, 7, true)}, {}},
  };
  for (const quad_case &c : cases) {
    SCOPED_TRACE(c.name);
    patch_data p;
    for (const auto &q : c.components) p.add_component(q);
    mesh_data m(20000, 40000);
    word result = DozaDidud_OnePatch(p.get(), 2, 0, nullptr, 0, m.get());
    ASSERT_EQ(result, 1) << "code " << cln_pm_get_error_code();
    EXPECT_EQ(m.mesh.nodes_per_element, 4);
    EXPECT_EQ(check(c, m.mesh, false), "");
    word quads = 0;
    for (word e = 0; e < m.mesh.element_count; ++e) quads += m.mesh.elements[4 * e + 3] != 0;
    // Mostly quadrangles: rows along the contour, triangles where they meet.
    EXPECT_GT(2 * quads, m.mesh.element_count);
  }
}

TEST_F(QuadRoute, PlanePavingOfALongFrontIsClosedNotRefused) {
  // A disc of rim points twice as dense on its upper half: its one front
  // loop never splits and winds round the pockets it leaves until it holds
  // all its entries (10 per rim point fill up at 700 points; 3 per point at
  // 250). What is left then goes to the closing: a valid mesh, no code 6.
  const word n = qv_test::full_or<word>(700, 250), upper = 2 * n / 3;
  pm_set_front_entries_per_point(qv_test::full_or<word>(10, 3));
  std::vector<double> rim;
  for (word i = 0; i < n; ++i) {
    double a = i < upper ? std::numbers::pi * static_cast<double>(i) / static_cast<double>(upper)
                         : std::numbers::pi * (1 + static_cast<double>(i - upper) / static_cast<double>(n - upper));
    rim.insert(rim.end(), {std::cos(a), std::sin(a)});
  }
  const quad_case c{"graded disc", {rim}, {}};
  cln_pm_set_triangle_patch_mode(1);
  pm_release_work_memory();
  const word capacity = n * n / 8 + 4 * n;
  pm_set_work_words(60 * capacity);
  patch_data p;
  p.add_component(rim);
  mesh_data m(capacity, 2 * capacity + 5);
  ASSERT_EQ(DozaDidud_OnePatch(p.get(), 2, 0, nullptr, 0, m.get()), 1) << "code " << cln_pm_get_error_code();
  EXPECT_EQ(check(c, m.mesh, false), "");
  word quads = 0;
  for (word e = 0; e < m.mesh.element_count; ++e) quads += m.mesh.elements[4 * e + 3] != 0;
  EXPECT_GT(2 * quads, m.mesh.element_count);
}

// (u, v) -> (cos u, sin u, v): a cylinder of radius 1.
int cylinder(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    xyz[3 * k] = std::cos(uv[2 * k]);
    xyz[3 * k + 1] = std::sin(uv[2 * k]);
    xyz[3 * k + 2] = uv[2 * k + 1];
  }
  return 0;
}

TEST_F(QuadRoute, CylinderPatchLiesOnItsSurface) {
  cln_pm_set_triangle_patch_mode(1);
  quad_case c{"cylinder", {refined({0, 0, 1.5, 0, 1.5, 1, 0, 1}, 0.1)}, {}};
  patch_data p;
  p.add_component(c.components[0]);
  cylinder(0, p.uv.data(), p.xyz.data(), static_cast<word>(p.uv.size() / 2));
  mesh_data m(4000, 8000);
  ASSERT_EQ(DozaDidud_OnePatch(p.get(), 3, 0, cylinder, 1, m.get()), 1) << cln_pm_get_error_code();
  EXPECT_EQ(check(c, m.mesh), "");
  EXPECT_GT(m.mesh.vertex_count, static_cast<word>(p.uv.size() / 2));
  for (word v = 0; v < m.mesh.vertex_count; ++v) {
    double x[3];
    cylinder(0, m.mesh.uv + 2 * v, x, 1);
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(m.mesh.xyz[3 * v + k], x[k], 1e-9) << "vertex " << v + 1;
  }
}

TEST_F(QuadRoute, TwoTrianglesOfASquareBecomeOneQuadrangle) {
  cln_pm_set_triangle_patch_mode(0);
  quad_case c{"square", {{0, 0, 1, 0, 1, 1, 0, 1}}, {}};
  patch_data p;
  p.add_component(c.components[0]);
  mesh_data m(64, 128);
  ASSERT_EQ(DozaDidud_OnePatch(p.get(), 3, 0, nullptr, 0, m.get()), 1);
  EXPECT_EQ(m.mesh.element_count, 1);
  EXPECT_NE(m.mesh.elements[3], 0);
  EXPECT_EQ(check(c, m.mesh), "");
}

TEST_F(QuadRoute, BannersFollowTheLibraryVerbosity) {
  print_to_stdout();
  cln_pm_set_triangle_patch_mode(0);
  for (word level : {word{0}, word{2}}) {
    SCOPED_TRACE(level);
    patch_data p;
    p.add_component(refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.25));
    mesh_data m(64, 128);
    bavard(level);
    qv_test::StdoutCapture out;
    word result = DozaDidud_OnePatch(p.get(), 3, 0, nullptr, 0, m.get());
    std::string text = out.finish();
    bavard(0);
    ASSERT_EQ(result, 1);
    bool opening = text.find(" MODULE QUADRA2 : ") != std::string::npos;
    bool closing = text.find(" FIN DU MODULE QUADRA2 : ") != std::string::npos;
    EXPECT_EQ(opening, level == 2);
    EXPECT_EQ(closing, level == 2);
  }
}

TEST_F(QuadRoute, ResultBeyondTheCapacityIsRefused) {
  // Room for the given points only: the triangulation finds no room for
  // its elements; the run fails with its code, no mesh.
  cln_pm_set_triangle_patch_mode(1);
  patch_data p;
  p.add_component(refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1));
  mesh_data m(40, 20);
  EXPECT_EQ(DozaDidud_OnePatch(p.get(), 3, 0, nullptr, 0, m.get()), 0);
  EXPECT_NE(cln_pm_get_error_code(), 0);
}

TEST_F(QuadRoute, ReferencesOfTwoContourComponents) {
  // Components 1..4 (outer) and 5..7 (hole); point 8 imposed. A quadrangle
  // (4, 5, 6, 1) holds the join 4-5 between the components (no side
  // reference) and the closing side 4-1 of the outer one (rfa of 4); a
  // triangle (5, 7, 8) the hole's closing side 7-5 (rfa of 7).
  std::vector<word> des = {4, 1, 4, 5, 6, 1, 3, 1, 5, 7, 8};
  std::vector<word> counts = {4, 3}, rfc(4, 0), rea(7, -1), res(7, -1);
  std::vector<word> rfs = {11, -12, 13, 14, 15, 16, 17}, rfa = {21, 22, 23, 24, 25, 26, 27}, rfp = {31}, num = {1};
  pm_transfer_references(des.data(), 2, counts.data(), rfc.data(), 2, rea.data(), res.data(), 7, 7, 1, rfs.data(),
                         rfa.data(), rfp.data(), num.data());
  EXPECT_EQ(counts, (std::vector<word>{4, 7}));
  EXPECT_EQ(rfc, (std::vector<word>{1, 4, 5, 7}));
  EXPECT_EQ(res, (std::vector<word>{14, 15, 16, 11, 15, 17, 31}));
  // Sides 4-5 (join: none), 5-6 (rfa 5), 6-1 (not on the contour), 1-4 (closing: rfa 4);
  // 5-7 (closing of the hole: rfa 7), 7-8 and 8-5 (not on the contour).
  EXPECT_EQ(rea, (std::vector<word>{0, 25, 0, 24, 27, 0, 0}));
}

TEST_F(QuadRoute, SideReferencesNameTheContourEdges) {
  // A square with a square hole, the outer contour given either way round:
  // every element side on the contour carries the number of the patch edge
  // it lies on (the closing edges of both components included), every
  // other side 0, a triangle's fourth word 0; each edge is met once.
  for (word algorithm : {word{3}, word{-3}})
    for (bool counter_clockwise : {true, false}) {
      SCOPED_TRACE(std::to_string(algorithm) + (counter_clockwise ? " ccw" : " cw"));
      cln_pm_set_triangle_patch_mode(1);
      std::vector<double> outer = {0, 0, 1, 0, 1, 1, 0, 1};
      if (!counter_clockwise) outer = {0, 0, 0, 1, 1, 1, 1, 0};
      patch_data p;
      p.add_component(refined(outer, 0.125));
      p.add_component(refined({0.35, 0.35, 0.35, 0.65, 0.65, 0.65, 0.65, 0.35}, 0.1));
      mesh_data m(4000, 8000);
      ASSERT_EQ(DozaDidud_OnePatch(p.get(), 3, 0, pm_flat_surface, algorithm > 0 ? 1 : 0, m.get()), 1)
          << "code " << cln_pm_get_error_code();
      std::map<std::pair<word, word>, word> edge_number;
      for (word k = 0; k < p.patch.edge_count; ++k) {
        word a = p.edges[2 * k], b = p.edges[2 * k + 1];
        edge_number[{std::min(a, b), std::max(a, b)}] = k + 1;
      }
      std::vector<int> met(static_cast<std::size_t>(p.patch.edge_count) + 1, 0);
      for (word e = 0; e < m.mesh.element_count; ++e) {
        const word *v = m.mesh.elements + 4 * e, *sides = m.mesh.element_extra + 4 * e;
        word n = v[3] == 0 ? 3 : 4;
        if (n == 3) {
          EXPECT_EQ(sides[3], 0) << "element " << e + 1;
        }
        for (word k = 0; k < n; ++k) {
          word a = v[k], b = v[(k + 1) % n];
          auto found = edge_number.find({std::min(a, b), std::max(a, b)});
          word expected = found == edge_number.end() ? 0 : found->second;
          EXPECT_EQ(sides[k], expected) << "element " << e + 1 << " side " << k + 1;
          if (expected != 0) ++met[static_cast<std::size_t>(expected)];
        }
      }
      for (word k = 1; k <= p.patch.edge_count; ++k) EXPECT_EQ(met[static_cast<std::size_t>(k)], 1) << "edge " << k;
    }
}

TEST_F(QuadRoute, AllocationFailuresEndInCodes) {
  // The quadrangle route (3) and the plane paving (2 with no surface),
  // then the route in the mode that leaves contour triangles, with the quad
  // post-processing on: its failures leave the algorithm's mesh as it was.
  quad_case c{"disc with a hole", {polygon(0, 0, 1, 32, true), polygon(0.1, -0.05, 0.35, 8, false)}, {}};
  for (word post : {word{0}, word{1}})
  for (word algorithm : {word{3}, word{2}}) {
    SCOPED_TRACE(algorithm + 10 * post);
    if (post == 1 && algorithm == 2) continue;
    cln_pm_set_triangle_patch_mode(post == 1 ? 0 : 1);
    pm_set_quad_postprocess(post);
    if (post == 1)
      c = quad_case{"square with imposed points", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.25)}, {0.31, 0.42, 0.7, 0.55}};
    pm_release_work_memory();  // each algorithm allocates it afresh
    auto run = [&] {
      // Work memory a few times what these patches need, not the default
      // (a release puts it back): every run of the sweeps fills it afresh.
      pm_set_work_words(400000);
      patch_data p;
      for (const auto &q : c.components) p.add_component(q);
      for (std::size_t i = 0; i < c.interior.size(); i += 2) p.add_interior(c.interior[i], c.interior[i + 1]);
      mesh_data m(2000, 4000);
      word result = DozaDidud_OnePatch(p.get(), algorithm, 0, nullptr, 0, m.get());
      word code = cln_pm_get_error_code();
      EXPECT_TRUE((result == 1 && code == 0 && check(c, m.mesh, algorithm == 3 && post == 0).empty()) ||
                  (result == 0 && (code == 1004 || code == 6)))
          << result << " " << code;
      return result;
    };
    int failed = qv_test::for_each_allocation_failure([&] { run(); }, [] { pm_release_work_memory(); });
    EXPECT_GT(failed, 0);
    EXPECT_EQ(run(), 1);
  }
}

TEST_F(QuadRoute, QuadPostProcessingKeepsTheMeshValid) {
  // With the switch on, the contour triangles of codes 3 and 2 (the plane
  // paving) are merged away where the measures allow: still a valid mesh of
  // the domain in the caller's own arrays, never more triangles.
  const std::vector<quad_case> cases = {
      {"square", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1)}, {}},
      {"disc with a hole", {polygon(0, 0, 1, 64, true), polygon(0.1, -0.05, 0.35, 16, false)}, {}},
      {"l_shape", {refined({0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2}, 0.125)}, {}},
      {"square with imposed points", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1)}, {0.31, 0.42, 0.7, 0.55}},
  };
  auto triangles = [](const pm_patch_mesh &m, word contour) {
    word all = 0, touching = 0;
    for (word e = 0; e < m.element_count; ++e) {
      const word *v = m.elements + 4 * e;
      if (v[3] != 0) continue;
      ++all;
      touching += (v[0] <= contour || v[1] <= contour || v[2] <= contour) ? 1 : 0;
    }
    return std::pair<word, word>{all, touching};
  };
  word fewer = 0;
  for (const quad_case &c : cases)
    for (word algorithm : {word{3}, word{-3}, word{2}})
    for (word mode : {word{0}, word{1}}) {
      SCOPED_TRACE(c.name + " algorithm " + std::to_string(algorithm) + " mode " + std::to_string(mode));
      if (algorithm == 2 && (!c.interior.empty() || mode == 0)) continue;  // the paving refuses forced points
      cln_pm_set_triangle_patch_mode(mode);
      std::pair<word, word> counts[2] = {};
      word contour = 0;
      for (const auto &q : c.components) contour += static_cast<word>(q.size() / 2);
      for (word on : {word{0}, word{1}}) {
        pm_set_quad_postprocess(on);
        patch_data p;
        for (const auto &q : c.components) p.add_component(q);
        for (std::size_t i = 0; i < c.interior.size(); i += 2) p.add_interior(c.interior[i], c.interior[i + 1]);
        mesh_data m(20000, 40000);
        const double *uv = m.mesh.uv, *xyz = m.mesh.xyz;
        const word *elements = m.mesh.elements;
        word user_data = algorithm == 3 ? 1 : 0;
        word result = DozaDidud_OnePatch(p.get(), algorithm > 0 ? algorithm : 3, 0, pm_flat_surface, user_data,
                                         m.get());
        ASSERT_EQ(result, 1) << "code " << cln_pm_get_error_code();
        EXPECT_EQ(check(c, m.mesh, false), "");
        EXPECT_EQ(m.mesh.uv, uv);
        EXPECT_EQ(m.mesh.xyz, xyz);
        EXPECT_EQ(m.mesh.elements, elements);
        // The route's side references do not survive the post-processing.
        if (on == 1 && algorithm != 2) {
          EXPECT_TRUE(std::all_of(m.extra.begin(), m.extra.begin() + 4 * m.mesh.element_count,
                                  [](word w) { return w == 0; }));
        }
        counts[on] = triangles(m.mesh, contour);
      }
      pm_set_quad_postprocess(0);
      EXPECT_LE(counts[1].first, counts[0].first);
      EXPECT_LE(counts[1].second, counts[0].second);
      fewer += counts[1].second < counts[0].second;
    }
  EXPECT_GT(fewer, 0);
}

TEST_F(QuadRoute, QuadPostProcessingOnRandomStarPolygons) {
  // Star-shaped polygons of 12 to 40 sides with radii between 0.5 and 1.5,
  // meshed with many contour triangles left (mode 0) and post-processed,
  // with the quality check on and off: always a valid mesh of the polygon.
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> radius(0.5, 1.5);
  std::uniform_int_distribution<int> sides(12, 40);
  cln_pm_set_triangle_patch_mode(0);
  word on_contour[2] = {};  // contour triangles without and with the switch
  for (int k = 0; k < 24; ++k) {
    SCOPED_TRACE(k);
    const int n = sides(random);
    std::vector<double> outline;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n, r = radius(random);
      outline.insert(outline.end(), {r * std::cos(a), r * std::sin(a)});
    }
    const quad_case c{"star", {outline}, {}};
    pm_set_quad_quality_check(k % 2);
    for (word post : {word{0}, word{1}}) {
      pm_set_quad_postprocess(post);
      patch_data p;
      p.add_component(outline);
      mesh_data m(20000, 40000);
      qv_test::StdoutCapture out;
      const word result = DozaDidud_OnePatch(p.get(), 3, 0, nullptr, 0, m.get());
      out.finish();
      ASSERT_EQ(result, 1) << "code " << cln_pm_get_error_code();
      EXPECT_EQ(check(c, m.mesh, false), "");
      for (word e = 0; e < m.mesh.element_count; ++e) {
        const word *v = m.mesh.elements + 4 * e;
        on_contour[post] += v[3] == 0 && (v[0] <= n || v[1] <= n || v[2] <= n);
      }
    }
  }
  EXPECT_LT(on_contour[1], on_contour[0]);
}

TEST_F(QuadRoute, PlanePavingLimits) {
  // Quadrangles at exactly QMAX or the ratio 1.7 are taken; a triangle at
  // ratio 1.7 is not, nor one turning the wrong way or flat.
  EXPECT_TRUE(pm_paving_quad_accepted(pm_paving_params()[1], 1.0, 1.7));
  EXPECT_TRUE(pm_paving_quad_accepted(2.0, 1.7, 1.7));
  EXPECT_FALSE(pm_paving_quad_accepted(std::nextafter(pm_paving_params()[1], 20.0), 1.0, 1.7));
  EXPECT_FALSE(pm_paving_quad_accepted(2.0, std::nextafter(1.7, 2.0), 1.7));
  EXPECT_TRUE(pm_paving_triangle_accepted(-1.0, 1.0, std::nextafter(1.7, 0.0), 1.7));
  EXPECT_FALSE(pm_paving_triangle_accepted(-1.0, 1.0, 1.7, 1.7));
  EXPECT_FALSE(pm_paving_triangle_accepted(0.0, 1.0, 1.0, 1.7));
  EXPECT_FALSE(pm_paving_triangle_accepted(-1.0, 10 * pm_paving_params()[1], 1.0, 1.7));
}

TEST_F(QuadRoute, PlanePavingRefusalsAndTheSmallestPatch) {
  print_to_stdout();
  // A forced point with no edge of its own: code 8, its line by language
  // (nothing with LANGUE 2), no element.
  for (const char *language : {"0", "1", "2"}) {
    SCOPED_TRACE(language);
    ::setenv("KOLMAR_LANG", language, 1);
    pm_state().env_read = 0;
    patch_data p;
    p.add_component(refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.25));
    p.add_interior(0.5, 0.5);
    mesh_data m(400, 800);
    qv_test::StdoutCapture out;
    EXPECT_EQ(DozaDidud_OnePatch(p.get(), 2, 0, nullptr, 0, m.get()), 0);
    std::string text = out.finish();
    EXPECT_EQ(cln_pm_get_error_code(), 8);
    EXPECT_EQ(text.find(" %% ERREUR QPAV2D ARETES FORCEES NON DISPONIBLES") != std::string::npos, language[0] == '0');
    EXPECT_EQ(text.find(" %% ERROR QPAV2D ENFORCED EDGES NOT AVAILABLE") != std::string::npos, language[0] == '1');
  }
  ::setenv("KOLMAR_LANG", "0", 1);
  pm_state().env_read = 0;
  {
    // Room for 45 points, 40 on the contour: the first step finds NP at
    // NPMAX - 10: both lines, code 6.
    patch_data p;
    p.add_component(refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1));
    mesh_data m(45, 800);
    qv_test::StdoutCapture out;
    EXPECT_EQ(DozaDidud_OnePatch(p.get(), 2, 0, nullptr, 0, m.get()), 0);
    std::string text = out.finish();
    EXPECT_EQ(cln_pm_get_error_code(), 6);
    EXPECT_NE(text.find(" %% PAV2D: PAS ASSEZ DE PLACE NPMAX NP        45        40"), std::string::npos) << text;
    EXPECT_NE(text.find(" %% PAV2D : AUGMENTEZ LA VARIABLE MEMORY_KOLMAR"), std::string::npos);
    EXPECT_NE(text.find("NPMAX  ="), std::string::npos);
  }
  {
    // Three points: straight to the closing, one triangle.
    quad_case c{"triangle", {{0, 0, 1, 0, 0.4, 0.8}}, {}};
    patch_data p;
    p.add_component(c.components[0]);
    mesh_data m(400, 800);
    ASSERT_EQ(DozaDidud_OnePatch(p.get(), 2, 0, nullptr, 0, m.get()), 1) << cln_pm_get_error_code();
    ASSERT_EQ(m.mesh.element_count, 1);
    EXPECT_EQ(m.mesh.elements[3], 0);
    EXPECT_EQ(check(c, m.mesh, false), "");
  }
}

}  // namespace
}  // namespace tavrel_test
