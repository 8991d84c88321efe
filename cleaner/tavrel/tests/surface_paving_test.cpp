// The surface paving (codes 2, 4 and -4) end to end through the patch
// entry, judged by the quadrangle checker of the parameter plane and by
// the surface itself; its grid, arc sampling and parameter record.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcMesh/paving.h"
#include "cleaner/tavrel/srcMesh/paving_step.h"
#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "cleaner/tavrel/srcModu/sd_files.h"
#include "cleaner/tavrel/tests/patch_kit.h"
#include "cleaner/tavrel/tests/quad_mesh_check.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class SurfacePaving : public PatchEntry {
 protected:
  void SetUp() override {
    PatchEntry::SetUp();
    pm_set_work_words(4000000);
  }
};

// (u, v) -> (cos u, sin u, v): a cylinder of radius 1.
int cylinder(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    xyz[3 * k] = std::cos(uv[2 * k]);
    xyz[3 * k + 1] = std::sin(uv[2 * k]);
    xyz[3 * k + 2] = uv[2 * k + 1];
  }
  return 0;
}

// (u, v) -> (u, v, (u^2 + v^2) / 4): a paraboloid cap.
int cap(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    double u = uv[2 * k], v = uv[2 * k + 1];
    xyz[3 * k] = u, xyz[3 * k + 1] = v, xyz[3 * k + 2] = (u * u + v * v) / 4;
  }
  return 0;
}

struct run {
  word result = 0, quads = 0, triangles = 0;
  std::string verdict;
};

// One patch through the entry with the given algorithm and surface; every
// vertex checked to lie on the surface.
run mesh(const quad_case &c, word algorithm, surface_eval surface) {
  patch_data p;
  for (const auto &q : c.components) p.add_component(q);
  for (std::size_t i = 0; i < c.interior.size(); i += 2) p.add_interior(c.interior[i], c.interior[i + 1]);
  if (surface != nullptr) surface(0, p.uv.data(), p.xyz.data(), static_cast<word>(p.uv.size() / 2));
  mesh_data m(20000, 40000);
  run r;
  r.result = DozaDidud_OnePatch(p.get(), algorithm, 0, surface, surface != nullptr ? 1 : 0, m.get());
  if (r.result != 1) {
    r.verdict = "code " + std::to_string(cln_pm_get_error_code());
    return r;
  }
  // The drivers and the entry leave none of their arrays behind.
  for (const char *name : {"NIN", "LIST", "COMP", "GRIL", "CHAI", "ARES", "CORES", "POIDS", "TLSP", "THLO", "TARE",
                           "HLOC", "XYZ"}) {
    word type = 0, address = 0, length = 0, flag = 0;
    if (pm_state().work != nullptr) trouve(type, name, address, length, flag, pm_memory{pm_state().work});
    if (address > 0) r.verdict = std::string(name) + " left reserved";
  }
  if (m.mesh.nodes_per_element != 4) r.verdict = "not 4 nodes per element";
  if (r.verdict.empty()) r.verdict = check(c, m.mesh, false);
  for (word e = 0; e < m.mesh.element_count; ++e) (m.mesh.elements[4 * e + 3] != 0 ? r.quads : r.triangles)++;
  for (word v = 0; v < m.mesh.vertex_count && r.verdict.empty(); ++v) {
    double x[3] = {m.mesh.uv[2 * v], m.mesh.uv[2 * v + 1], 0.0};
    if (surface != nullptr) surface(0, m.mesh.uv + 2 * v, x, 1);
    for (int k = 0; k < 3; ++k)
      if (std::abs(m.mesh.xyz[3 * v + k] - x[k]) > 1e-9)
        r.verdict = "vertex " + std::to_string(v + 1) + " of " + std::to_string(m.mesh.vertex_count) +
                    " off the surface: " + std::to_string(m.mesh.xyz[3 * v]) + " " + std::to_string(m.mesh.xyz[3 * v + 1]) +
                    " " + std::to_string(m.mesh.xyz[3 * v + 2]) + " vs " + std::to_string(x[0]) + " " +
                    std::to_string(x[1]) + " " + std::to_string(x[2]);
  }
  return r;
}

const std::vector<quad_case> &patches() {
  static const std::vector<quad_case> cases = {
      {"square", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1)}, {}},
      {"square with imposed points", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1)}, {0.31, 0.42, 0.7, 0.55}},
      {"disc with a hole", {polygon(0, 0, 1, 64, true), polygon(0.1, -0.05, 0.35, 16, false)}, {}},
      {"l_shape", {refined({0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2}, 0.125)}, {}},
  };
  return cases;
}

TEST_F(SurfacePaving, QuadrangleAndTrianglePavingOfPlanePatches) {
  // Code 2 on the caller's plane, 4 on it and -4 with no surface: valid
  // meshes conforming to the contour, 4 and -4 triangles only, 2 mostly
  // quadrangles.
  for (const quad_case &c : patches())
    for (word algorithm : {word{2}, word{4}, word{-4}}) {
      SCOPED_TRACE(c.name + " algorithm " + std::to_string(algorithm));
      run r = mesh(c, algorithm, algorithm == -4 ? nullptr : pm_flat_surface);
      ASSERT_EQ(r.result, 1) << r.verdict;
      EXPECT_EQ(r.verdict, "");
      RecordProperty(c.name + " " + std::to_string(algorithm) + " quadrangles %",
                     std::to_string(100 * r.quads / std::max<word>(r.quads + r.triangles, 1)));
      if (algorithm == 2) {
        EXPECT_GT(2 * r.quads, r.quads + r.triangles);
      } else {
        EXPECT_EQ(r.quads, 0);
        EXPECT_GT(r.triangles, 0);
      }
    }
}

TEST_F(SurfacePaving, CurvedSurfacesAreMeshedOnThem) {
  const quad_case strip{"cylinder strip", {refined({0, 0, 1.5, 0, 1.5, 1, 0, 1}, 0.1)}, {}};
  const quad_case disc{"cap", {polygon(0, 0, 1, 48, true)}, {}};
  for (word algorithm : {word{2}, word{4}}) {
    SCOPED_TRACE(algorithm);
    run r = mesh(strip, algorithm, cylinder);
    ASSERT_EQ(r.result, 1) << r.verdict;
    EXPECT_EQ(r.verdict, "");
    if (algorithm == 4) {
      EXPECT_EQ(r.quads, 0);
    }
    r = mesh(disc, algorithm, cap);
    ASSERT_EQ(r.result, 1) << r.verdict;
    EXPECT_EQ(r.verdict, "");
    if (algorithm == 2) {
      EXPECT_GT(2 * r.quads, r.quads + r.triangles);
    }
  }
}

TEST_F(SurfacePaving, ThreePointsAreTheirTriangle) {
  // No shortcut on the surface: the paving's closing step makes it.
  const quad_case c{"triangle", {{0, 0, 1, 0, 0.4, 0.8}}, {}};
  for (word algorithm : {word{2}, word{4}}) {
    SCOPED_TRACE(algorithm);
    run r = mesh(c, algorithm, cap);
    ASSERT_EQ(r.result, 1) << r.verdict;
    EXPECT_EQ(r.verdict, "");
    EXPECT_EQ(r.triangles, 1);
    EXPECT_EQ(r.quads, 0);
  }
}

TEST_F(SurfacePaving, TracesAndOutOfRoom) {
  print_to_stdout();
  {
    // Below -4 one "IO = " line per step, the first with iteration 1.
    ::setenv("KOLMAR_DEBUG", "-5", 1);
    pm_close_trace_unit();
    pm_state().env_read = 0;
    patch_data p;
    p.add_component(refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.25));
    mesh_data m(400, 800);
    qv_test::StdoutCapture out;
    EXPECT_EQ(DozaDidud_OnePatch(p.get(), 2, 0, pm_flat_surface, 1, m.get()), 1);
    std::string text = out.finish();
    print_to_stdout();
    std::size_t at = text.find(" IO = ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(std::stoll(text.substr(at + 6, 30)), 1);
    EXPECT_NE(text.find("ELEMENT CREE:"), std::string::npos);
  }
  {
    // NP at NPMAX - 10 at the first step: the surface driver's texts.
    patch_data p;
    p.add_component(refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1));
    mesh_data m(45, 800);
    qv_test::StdoutCapture out;
    EXPECT_EQ(DozaDidud_OnePatch(p.get(), 2, 0, pm_flat_surface, 1, m.get()), 0);
    std::string text = out.finish();
    EXPECT_EQ(cln_pm_get_error_code(), 6);
    EXPECT_NE(text.find(" %% PAVOR: PAS ASSEZ DE PLACE NPMAX NP        45        40"), std::string::npos) << text;
    EXPECT_NE(text.find(" %% PAVOR : AUGMENTEZ LA VARIABLE MEMORY_KOLMAR"), std::string::npos);
    EXPECT_EQ(text.find("NPMAX  ="), std::string::npos);
  }
  {
    // Triangles only with no room to split every quadrangle: code 6, no
    // mesh handed back as a success.
    patch_data p;
    p.add_component(refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1));
    mesh_data m(400, 110);
    qv_test::StdoutCapture out;
    EXPECT_EQ(DozaDidud_OnePatch(p.get(), 4, 0, pm_flat_surface, 1, m.get()), 0);
    out.finish();
    EXPECT_EQ(cln_pm_get_error_code(), 6);
  }
}

TEST_F(SurfacePaving, SurfaceGridCellsRingsAndErasure) {
  pm_reset_surface_callback();
  pm_sticky_value(1);
  std::vector<word> words(20000, 0);
  pm_memory M{words.data()};
  praldy(M, 20000);
  pm_reset_scaling();
  // Points on the flat surface: lengths are plane distances from the two
  // reference points (0, 0) and (4, 0); cell side 1, 6 x 6 cells.
  std::vector<double> uv = {0.5, 0.5, 1.5, 0.5, 2.5, 2.5, 0.5, 1.5, 9.0, 9.0};
  const double a[2] = {0, 0}, b[2] = {4, 0};
  pm_paving_grid grid;
  double reference[5];
  ASSERT_TRUE(pm_grid_build(M, grid, reference, 10, 6, 6, a, b, 1.0, uv.data(), 5));
  EXPECT_EQ(grid.nx, 6);
  EXPECT_EQ(reference[4], 1.0);
  // Point 5 lies beyond both sides: refused, the flag set.
  word outside = 0;
  pm_grid_insert(M, grid, reference, 5, uv.data() + 8, outside);
  EXPECT_EQ(outside, 1);
  // Erasing it changes nothing and reads no cell outside the grid.
  voisin_efface(M, grid, reference, 5, uv.data() + 8);
  // The search round point 1 finds points 1 and 2 within 1.1 (surface
  // lengths), not the far ones.
  word list[100], count = 100, nearest = 0;
  double distance = 0.0;
  pm_grid_find_near(M, grid, reference, uv.data(), 1, 1.1, list, count, nearest, distance);
  std::vector<word> found(list, list + count);
  EXPECT_EQ(nearest, 1);
  EXPECT_NE(std::find(found.begin(), found.end(), 2), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), 4), found.end());
  EXPECT_EQ(std::find(found.begin(), found.end(), 3), found.end());
  // Erasing point 2 leaves it out of the next search.
  voisin_efface(M, grid, reference, 2, uv.data() + 2);
  count = 100;
  pm_grid_find_near(M, grid, reference, uv.data(), 1, 1.1, list, count, nearest, distance);
  found.assign(list, list + count);
  EXPECT_EQ(std::find(found.begin(), found.end(), 2), found.end());
  tuer("GRIL", M);
  tuer("CHAI", M);
}

TEST_F(SurfacePaving, ArcSamplesAndTheParameterRecord) {
  const double accumulated[4] = {0.5, 1.0, 1.5, 2.0};
  const double plane[8] = {1, 0, 2, 0, 3, 0, 4, 0}, space[12] = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
  double o2[2] = {-1, -1}, o3[3] = {-1, -1, -1};
  // Within 0.01: copied, index 0.
  EXPECT_EQ(pm_pick_arc_sample(1.005, 4, accumulated, plane, space, o2, o3), 0);
  EXPECT_EQ(o2[0], 2.0);
  EXPECT_EQ(o3[0], 2.0);
  // Nearest beyond the wanted angle: one back; below it: itself.
  EXPECT_EQ(pm_pick_arc_sample(1.4, 4, accumulated, plane, space, o2, o3), 2);
  EXPECT_EQ(pm_pick_arc_sample(1.1, 4, accumulated, plane, space, o2, o3), 2);
  // None within 2.0 radians: one past the samples.
  EXPECT_EQ(pm_pick_arc_sample(4.5, 4, accumulated, plane, space, o2, o3), 5);
  // The record copies the glue, QMAX from the quad threshold.
  pm_set_mesher_real(1, 2.2);
  pm_set_quad_threshold(8.0);
  pm_load_glue_params();
  EXPECT_EQ(pm_paving_params()[1], 8.0);
  EXPECT_EQ(pm_paving_params()[2], 2.2);
  EXPECT_EQ(pm_paving_params()[6], 1.7);
  pm_set_mesher_real(1, 2.3);
  pm_set_quad_threshold(10.0);
  pm_load_glue_params();
  EXPECT_EQ(pm_paving_params()[2], 2.3);
}

}  // namespace
}  // namespace tavrel_test
