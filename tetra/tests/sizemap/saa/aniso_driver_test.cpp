// The anisotropic size-map mesher's driver on the 12-triangle cube under a
// constant metric: its refusals, the stop modes that return the box mesh
// or the recovered mesh, the metrics set aside during the recovery, the
// output numbering and the progress stages.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/kernel/messages/session_hooks.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/work_arrays.h"
#include "tetra/sizemap/saa/tatrag.h"
#include "tetra/sizemap/saa/tet_aniso_box.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

std::vector<kint> g_stages;
const tet_session_hooks *g_library_hooks = nullptr;
tet_session_hooks g_hooks;
// What the metric array holds when the boundary recovery reports its
// progress (code 3): the first real, and the neutral field's vertex count n
// (1.0 over reals 2..n, 0.0 over the next n), 0 when it is not that field.
const std::vector<double> *g_metrics = nullptr;
double g_first_during_recovery = 0;
kint g_neutral_vertices = 0;

void record_progress(std::int64_t k, std::int64_t code, const std::int64_t *integers, double percent) {
  if (code == 500) g_stages.push_back(integers[2]);
  if (code == 3 && g_metrics) {
    const auto &m = *g_metrics;
    g_first_during_recovery = m[0];
    std::size_t n = 1;
    while (n < m.size() && m[n] == 1.0) ++n;
    bool zeros = 2 * n <= m.size();
    for (std::size_t i = n; zeros && i < 2 * n; ++i) zeros = m[i] == 0.0;
    g_neutral_vertices = zeros ? static_cast<kint>(n) : 0;
  }
  g_library_hooks->report_progress(k, code, integers, percent);
}

// The kit's unit cube (8 vertices after 8 reserved slots, 12 triangles) in
// the metric 4 I, over a background grid of [-1, 2]^3.
struct Tatrag : tetra_test::SessionTest {
  tetra_kit::TestSurface surface = tetra_kit::cube_surface();
  tetra_kit::TestMesh background;
  std::vector<kint> work, faces, elems, neigh, sd_seeds, seeds;
  std::vector<double> coords, metrics, bg_metrics;
  double coef[6] = {7, 7, 7, 7, 7, 7};
  char kind_in[8] = "INITIAL";
  char kind_out[8] = "       ";
  kint empty = 0, voffset = 8, nsd = 1, stop_mode = 1, opt_mode = 1, kind_code = 0, sort_mode = 0, nf = 0,
       nf_free = 0, nv_max = 400, nt_max = 10000, sd_capacity = 10, nt = 0, nv = 8, grid = 8, nv_setup = 0,
       nv_bnd = 16, ntb = 0, nvb = 0;
  double phase = 1.0;

  void SetUp() override {
    SessionTest::SetUp();
    g_library_hooks = tet_session_hooks_in_use();
    g_hooks = *g_library_hooks;
    g_hooks.report_progress = record_progress;
    tet_set_session_hooks(&g_hooks);
    reset();
  }
  void TearDown() override {
    tet_set_session_hooks(g_library_hooks);
    SessionTest::TearDown();
  }
  void reset() {
    g_stages.clear();
    recorder.messages.clear();
    faces.clear();
    std::memcpy(kind_in, "INITIAL", 7);
    std::memcpy(kind_out, "       ", 7);
    nt = 0, nv = surface.np(), nv_setup = 0, nv_bnd = voffset + surface.np(), nf_free = 0;
    const double a[3] = {-1, -1, -1}, b[3] = {2, 2, 2};
    background = tetra_kit::box_grid(a, b, 3, 3, 3);
    for (kint e = 0; e < background.ne(); ++e) {
      kint *v = background.elem.data() + 4 * e;
      const double *x[4];
      for (int i = 0; i < 4; ++i) x[i] = background.coor.data() + 3 * (std::llabs(v[i]) - 1);
      double u[3], w[3], z[3];
      for (int i = 0; i < 3; ++i) u[i] = x[1][i] - x[0][i], w[i] = x[2][i] - x[0][i], z[i] = x[3][i] - x[0][i];
      const double six_v = u[0] * (w[1] * z[2] - w[2] * z[1]) - u[1] * (w[0] * z[2] - w[2] * z[0]) +
                           u[2] * (w[0] * z[1] - w[1] * z[0]);
      if (six_v < 0) {
        std::swap(v[2], v[3]);
        std::swap(background.neig[4 * e + 2], background.neig[4 * e + 3]);
      }
    }
    ntb = background.ne();
    nvb = background.np();
    bg_metrics.clear();
    for (kint v = 0; v < nvb; ++v) bg_metrics.insert(bg_metrics.end(), {4, 0, 4, 0, 0, 4});
    for (kint v : surface.tria) faces.push_back(v + voffset);
    nf = surface.nt();
    coords.assign(static_cast<std::size_t>(3 * nv_max), 0.0);
    std::copy(surface.coor.begin(), surface.coor.end(), coords.begin() + 3 * voffset);
    metrics.assign(static_cast<std::size_t>(6 * nv_max), 0.0);
    elems.assign(static_cast<std::size_t>(4 * nt_max), 0);
    neigh.assign(static_cast<std::size_t>(4 * nt_max), 0);
    sd_seeds.assign(static_cast<std::size_t>(3 * sd_capacity), 0);
    seeds.assign(static_cast<std::size_t>(nv_max), 0);
    work.assign(600000, 0);
    praldy(k, work.data(), 600000);
  }
  bool run() {
    return tet_run_kernel([&] {
      tatrag(k, work.data(), nullptr, kind_in, empty, voffset, kind_out, nsd, stop_mode, opt_mode, kind_code,
             sort_mode, faces.data(), nf, nf_free, coords.data(), metrics.data(), nv_max, elems.data(), neigh.data(),
             nt_max, sd_seeds.data(), sd_capacity, nt, nv, grid, coef, nv_setup, nv_bnd, phase, ntb, nvb,
             background.elem.data(), background.neig.data(), bg_metrics.data(), background.coor.data(),
             seeds.data());
    });
  }
  std::string out_kind() const { return std::string(kind_out, 7); }
  tetra_kit::TestMesh result() const {
    tetra_kit::TestMesh m;
    m.coor.assign(coords.begin(), coords.begin() + 3 * nv);
    m.elem.assign(elems.begin(), elems.begin() + 4 * nt);
    m.neig.assign(neigh.begin(), neigh.begin() + 4 * nt);
    return m;
  }
  bool holds(kint v) const {
    for (kint e = 0; e < nt; ++e)
      for (int j = 0; j < 4; ++j)
        if (std::llabs(elems[4 * e + j]) == v) return true;
    return false;
  }
};

TEST_F(Tatrag, RefusalsAsTable) {
  struct Case {
    const char *what;
    kint coderr;
    const char *text;  // in the failure's message
  };
  const Case cases[] = {
      {"background of max_vertices vertices", 10101, "NOT ENOUGH MEMORY (# OF BG. VERTICES"},
      {"background of max_elements elements", 10102, "NOT ENOUGH MEMORY (# OF BG. ELEMENTS"},
      {"unknown input kind", 10105, "INVALID ARGUMENT"},
  };
  for (int i = 0; i < 3; ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.what);
    reset();
    if (i == 0) nv_max = nvb;
    if (i == 1) nt_max = ntb;
    if (i == 2) std::memcpy(kind_in, "BOX    ", 7);
    ASSERT_TRUE(run());
    EXPECT_EQ(kw::CODERR(k), c.coderr);
    if (i < 2) {
      EXPECT_EQ(kw::INDERR(k)[0], i == 0 ? nvb : ntb);
      EXPECT_EQ(kw::INDERR(k)[1], i == 0 ? nv_max : nt_max);
    }
    EXPECT_EQ(out_kind(), "MAUVAIS");
    EXPECT_NE(recorder.text().find(c.text), std::string::npos) << recorder.text();
    ASSERT_FALSE(g_stages.empty());
    EXPECT_EQ(g_stages.back(), 10);
    EXPECT_EQ(std::count(g_stages.begin(), g_stages.end(), 1), 0);
    nv_max = 400, nt_max = 10000;
  }
}

TEST_F(Tatrag, StopAfterTheBoundaryPointsReturnsTheBoxMesh) {
  stop_mode = 1;
  ASSERT_TRUE(run());
  EXPECT_EQ(kw::LERROR(k), 0) << recorder.text();
  EXPECT_EQ(out_kind(), "BOITE  ");
  EXPECT_EQ(tetra_kit::check_mesh(result(), {.ball = true, .velem = false}), "");
  // Every surface vertex is in an element, with the background metric 4 I;
  // the box corners carry the identity.
  for (kint v = voffset + 1; v <= nv_bnd; ++v) {
    EXPECT_TRUE(holds(v)) << v;
    EXPECT_NEAR(metrics[6 * (v - 1)], 4.0, 1e-9) << v;
    EXPECT_GT(seeds[v - 1], 0) << v;
  }
  // The box corners: the identity of the working frame, rescaled with the
  // rest.
  for (kint v = 1; v <= 8; ++v) {
    const double *m = metrics.data() + 6 * (v - 1);
    EXPECT_GT(m[0], 0.0);
    EXPECT_EQ(m[0], m[2]);
    EXPECT_EQ(m[2], m[5]);
    EXPECT_EQ(m[1], 0.0);
  }
  // Back in the caller's frame: the cube's vertices where they were.
  for (std::size_t i = 0; i < surface.coor.size(); ++i) EXPECT_NEAR(coords[3 * voffset + i], surface.coor[i], 1e-9);
  EXPECT_EQ(g_stages, (std::vector<kint>{1, 3, 10}));
}

// A vertex 5e-6 from a corner of the unit cube (its triangle split in
// three) makes the box extent over 75,000 times the smallest boundary edge:
// the box shrinks from 1.5 to 1.0015 times the cube's half-diagonal, and in
// debug mode the hot signal is traced.
TEST_F(Tatrag, ATinyEdgeShrinksTheBox) {
  for (bool tiny : {false, true}) {
    SCOPED_TRACE(tiny ? "tiny edge" : "plain cube");
    reset();
    if (tiny) {
      const kint a = faces[0], b = faces[1], c = faces[2];
      const kint p = nv + voffset + 1;
      for (int i = 0; i < 3; ++i)
        coords[3 * (p - 1) + i] = coords[3 * (a - 1) + i] + 5e-6 * (coords[3 * (b - 1) + i] - coords[3 * (a - 1) + i]) +
                                  5e-6 * (coords[3 * (c - 1) + i] - coords[3 * (a - 1) + i]);
      faces[2] = p;  // (a, b, p)
      faces.insert(faces.end(), {b, c, p, c, a, p});
      nf += 2;
      ++nv;
      ++nv_bnd;
    }
    stop_mode = 1;
    kw::IMPRE(k) = -1;
    ASSERT_TRUE(run());
    kw::IMPRE(k) = 0;
    EXPECT_EQ(kw::LERROR(k), 0) << recorder.text();
    EXPECT_EQ(out.find("HOT SIGNAL") != std::string::npos, tiny);
    // Box corner 1 in the caller's frame: the cube's centre less the factor
    // times its half-diagonal's largest component.
    const double half = std::sqrt(2.0) / 2.0, factor = tiny ? 1.0015 : 1.5;
    EXPECT_NEAR(coords[0], 0.5 - factor * half, 1e-3);
    out.clear();
  }
}

TEST_F(Tatrag, TheRecoveryReadsANeutralFieldAndTheMetricsComeBack) {
  stop_mode = 2;
  nsd = 0;
  g_metrics = &metrics;
  g_first_during_recovery = 0;
  ASSERT_TRUE(run());
  g_metrics = nullptr;
  EXPECT_EQ(g_first_during_recovery, -123.0);
  EXPECT_GE(g_neutral_vertices, 16);  // at least the box corners and the cube
  // After it, the surface vertices have the background's metric again.
  EXPECT_EQ(kw::LERROR(k), 0);
  for (kint v = voffset + 1; v <= nv_bnd; ++v) EXPECT_GT(metrics[6 * (v - 1)], 1.0) << v;
}

TEST_F(Tatrag, StopsAfterTheRecovery) {
  for (kint mode : {2, 3}) {
    SCOPED_TRACE(mode);
    reset();
    stop_mode = mode;
    nsd = 0;  // no subdomains: they would take the neighbours' first column
    ASSERT_TRUE(run());
    EXPECT_EQ(kw::LERROR(k), 0) << recorder.text();
    EXPECT_EQ(out_kind(), mode == 2 ? "BOITE  " : "NOBOITE") << recorder.text();
    const auto mesh = result();
    EXPECT_EQ(tetra_kit::check_mesh(mesh, {.velem = false}), "");
    EXPECT_EQ(g_stages, (std::vector<kint>{1, 3, 5, 10}));
    if (mode == 3) {
      // The box corners dropped: surface vertex 9 is vertex 1, where the
      // cube's first vertex was, with its metric back.
      EXPECT_EQ(nv_bnd, surface.np());
      EXPECT_NEAR(coords[0], surface.coor[0], 1e-9);
      EXPECT_NEAR(coords[1], surface.coor[1], 1e-9);
      EXPECT_NEAR(coords[2], surface.coor[2], 1e-9);
      EXPECT_NEAR(metrics[0], 4.0, 1e-9);
      for (kint e = 0; e < nt; ++e)
        for (int j = 0; j < 4; ++j) EXPECT_GE(elems[4 * e + j], 1);
    }
  }
  // With subdomains asked for, the cube is one region.
  reset();
  stop_mode = 3;
  nsd = 1;
  ASSERT_TRUE(run());
  EXPECT_EQ(nsd, 1);
  for (kint e = 0; e < nt; ++e) EXPECT_EQ(neigh[4 * e], 1) << e + 1;
}

// The recovery needs room for 8192 elements past the mesh: 2,000 are too
// few, and the run hands back the box mesh as out of memory.
TEST_F(Tatrag, ARecoveryOutOfMemoryReturnsTheBoxMeshAsSuch) {
  nt_max = 2000;
  reset();
  stop_mode = 2;
  kw::IMPREA(k) = 3;
  ASSERT_TRUE(run());
  EXPECT_EQ(out_kind(), "XBOITE ");
  EXPECT_EQ(kw::LPLMEM(k), 1);
  EXPECT_EQ(kw::IMPREA(k), 0);
  EXPECT_EQ(kw::MEMORY(k), 2 * 600000);
  // The metrics set aside are back (still in the working frame: this
  // output is not renumbered): none keeps the neutral field.
  EXPECT_NE(metrics[0], -123.0);
  for (kint v = voffset + 1; v <= nv_bnd; ++v) {
    const double *m = metrics.data() + 6 * (v - 1);
    EXPECT_GT(m[0], 0.0) << v;
    EXPECT_NE(m[0], 1.0) << v;
    EXPECT_DOUBLE_EQ(m[0], m[5]) << v;
  }
  EXPECT_EQ(g_stages.back(), 10);
  nt_max = 10000;
}

TEST_F(Tatrag, AFullRunFillsTheCube) {
  stop_mode = 0;
  nf_free = 2;
  nsd = 0;
  ASSERT_TRUE(run());
  EXPECT_EQ(kw::LERROR(k), 0) << recorder.text();
  EXPECT_EQ(out_kind(), "NOBOITE");
  // The free-edge warning once; the unit cube in 4 I gets inner vertices.
  const std::string text = recorder.text();
  const std::size_t at = text.find(" ** WARNING, THERE ARE ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(" ** WARNING, THERE ARE ", at + 1), std::string::npos);
  EXPECT_GT(nv, surface.np());
  EXPECT_EQ(tetra_kit::check_mesh(result(), {.velem = false}), "");
  for (kint v = 1; v <= nv; ++v) EXPECT_GT(seeds[v - 1], 0) << v;
  EXPECT_EQ(g_stages, (std::vector<kint>{1, 3, 5, 7, 9, 10}));
}

TEST_F(Tatrag, TheBoxSetUpWritesFiveElementsAroundTheCentralOne) {
  double half[3] = {0.70710678, 0.70710678, 0.70710678}, centre[3] = {0.5, 0.5, 0.5};
  const double factor = 1.5;
  const kint mode = 0;
  kint setup = 0, bnd = nv_bnd;
  nv = 16;
  const double identity[6] = {1, 0, 1, 0, 1, 0};
  std::copy_n(identity, 6, coef);
  tet_aniso_setup_box(k, nv, nt, coords.data(), metrics.data(), elems.data(), neigh.data(), factor, half, centre, setup,
                      bnd, nf, coef, mode, nvb, bg_metrics.data(), background.coor.data());
  ASSERT_EQ(nt, 5);
  for (kint e = 0; e < 5; ++e) {
    int links = 0;
    for (int j = 0; j < 4; ++j) links += neigh[4 * e + j] != 0;
    EXPECT_EQ(links, e == 2 ? 4 : 1) << e + 1;
  }
  // One scale d on every axis: background metrics divided by d^2.
  const double d = coef[0];
  EXPECT_EQ(coef[0], coef[2]);
  EXPECT_EQ(coef[2], coef[4]);
  EXPECT_NEAR(bg_metrics[0], 4.0 / (d * d), 1e-12 * 4.0 / (d * d));
}

}  // namespace
