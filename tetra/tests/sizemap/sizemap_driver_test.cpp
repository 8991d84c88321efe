// The isotropic size-map mesher's driver: its entry checks, its capacity
// refusals and the layout of its work arrays, on hand-built inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/kernel/messages/phierr.h"
#include "tetra/kernel/messages/session_hooks.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/work_arrays.h"
#include "tetra/sizemap/thtrag.h"
#include "testing/surface_io.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

std::vector<kint> g_stages;
const tet_session_hooks *g_library_hooks = nullptr;
tet_session_hooks g_hooks;

void record_progress(std::int64_t k, std::int64_t code, const std::int64_t *integers, double percent) {
  if (code == 400) g_stages.push_back(integers[2]);
  g_library_hooks->report_progress(k, code, integers, percent);
}

// The kit's unit cube (8 vertices after 8 reserved slots, 12 triangles)
// over a background grid of [-1, 2]^3.
struct Thtrag : tetra_test::SessionTest {
  tetra_kit::TestSurface surface = tetra_kit::cube_surface();
  tetra_kit::TestMesh background;
  std::vector<kint> work, faces, elems, neigh, sd_seeds, seeds;
  std::vector<double> coords, sizes, bg_sizes;
  double coef[6] = {7, 7, 7, 7, 7, 7};
  char kind_in[8] = "INITIAL";
  char kind_out[8] = "       ";
  kint empty = 0, voffset = 8, nsd = 1, run_mode = 0, repeats = 1, typeout = 0, sort_option = 0, nf = 0,
       nf_edges = 0, nv_max = 400, nt_max = 2000, sd_capacity = 10, nt = 0, nv = 8, grid = 8, nv_bli = 0,
       nv_fix = 16, ntb = 0, nvb = 0;
  double ratio = 1.0;
  int bg_n = 3;  // background vertices a side

  void SetUp() override {
    SessionTest::SetUp();
    g_library_hooks = tet_session_hooks_in_use();
    g_hooks = *g_library_hooks;
    g_hooks.report_progress = record_progress;
    tet_set_session_hooks(&g_hooks);
    reset();
  }
  // Fresh inputs, an empty super array, no report yet.
  void reset(kint keep_nv_max = 400, kint keep_nt_max = 2000) {
    g_stages.clear();
    recorder.messages.clear();
    faces.clear();
    std::memcpy(kind_in, "INITIAL", 7);
    std::memcpy(kind_out, "       ", 7);
    std::fill(coef, coef + 6, 7.0);
    nv_max = keep_nv_max, nt_max = keep_nt_max, nf_edges = 0, nt = 0, nv = surface.np(), nv_bli = 0,
    nv_fix = voffset + surface.np();
    const double a[3] = {-1, -1, -1}, b[3] = {2, 2, 2};
    background = tetra_kit::box_grid(a, b, bg_n, bg_n, bg_n);
    // The size-map mesher takes its background elements positive (the
    // vortel session orients them): vertices 3 and 4 swapped, and their links.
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
    bg_sizes.assign(static_cast<std::size_t>(nvb), 0.5);
    for (kint v : surface.tria) faces.push_back(v + voffset);
    nf = surface.nt();
    coords.assign(static_cast<std::size_t>(3 * nv_max), 0.0);
    std::copy(surface.coor.begin(), surface.coor.end(), coords.begin() + 3 * voffset);
    sizes.assign(static_cast<std::size_t>(nv_max), 0.0);
    elems.assign(static_cast<std::size_t>(4 * nt_max), 0);
    neigh.assign(static_cast<std::size_t>(4 * nt_max), 0);
    sd_seeds.assign(static_cast<std::size_t>(3 * sd_capacity), 0);
    seeds.assign(static_cast<std::size_t>(nv_max), 0);
    size_work(200000);
  }
  void TearDown() override {
    tet_set_session_hooks(g_library_hooks);
    SessionTest::TearDown();
  }
  void size_work(kint words) {
    work.assign(static_cast<std::size_t>(words), 0);
    praldy(k, work.data(), words);
  }
  // False when the kernel stopped the run.
  bool run() {
    return tet_run_kernel([&] {
      thtrag(k, work.data(), nullptr, kind_in, empty, voffset, kind_out, nsd, run_mode, repeats, typeout,
             sort_option, faces.data(), nf, nf_edges, coords.data(), sizes.data(), nv_max, elems.data(),
             neigh.data(), nt_max, sd_seeds.data(), sd_capacity, nt, nv, grid, coef, nv_bli, nv_fix, ratio, ntb,
             nvb, background.elem.data(), background.neig.data(), bg_sizes.data(), background.coor.data(),
             seeds.data());
    });
  }
  bool sent(int code) const {
    for (const auto &m : recorder.messages)
      if (m.code == code) return true;
    return false;
  }
  std::string out_kind() const { return std::string(kind_out, 7); }
};

TEST_F(Thtrag, BackgroundBeyondTheCapacitiesIsRefusedBeforePhaseTwo) {
  struct Case {
    bool vertices;
    kint coderr;
    const char *text;
  };
  for (const Case c : {Case{true, 10101, " -- NOT ENOUGH MEMORY (# OF BG. VERTICES "},
                       Case{false, 10102, " -- NOT ENOUGH MEMORY (# OF BG. ELEMENTS "}}) {
    SCOPED_TRACE(c.coderr);
    reset();
    if (c.vertices)
      nv_max = nvb;
    else
      nt_max = ntb;
    ASSERT_TRUE(run());
    EXPECT_EQ(kw::CODERR(k), c.coderr);
    EXPECT_EQ(kw::LPLMEM(k), 1);
    EXPECT_EQ(kw::INDERR(k)[0], c.vertices ? nvb : ntb);
    EXPECT_EQ(kw::INDERR(k)[1], c.vertices ? nv_max : nt_max);
    EXPECT_EQ(out_kind(), "MAUVAIS");
    ASSERT_FALSE(g_stages.empty());
    EXPECT_EQ(g_stages.back(), 10);
    EXPECT_EQ(std::count(g_stages.begin(), g_stages.end(), 1), 0);
    EXPECT_NE(recorder.text().find(c.text), std::string::npos) << recorder.text();
    EXPECT_TRUE(sent(-(3000 + 1000000)));
  }
}

TEST_F(Thtrag, UnsoundEntriesAreRefusedWithNothingWritten) {
  struct Case {
    const char *what;
    kint coderr;
    const char *text;
  };
  const Case cases[] = {
      {"face vertex past nv", kSizemapBadFace, "INVALID FACE ENTRY"},
      {"face vertex 0", kSizemapBadFace, "INVALID FACE ENTRY"},
      {"background vertex 0", kSizemapBadBackground, "INVALID BG. ELEMENT"},
      {"background neighbour past the count", kSizemapBadBackground, "INVALID BG. ELEMENT"},
      {"unknown file kind", kSizemapBadArgument, "INVALID ARGUMENT"},
      {"more required edges than entries", kSizemapBadArgument, "INVALID ARGUMENT"},
  };
  for (int i = 0; i < 6; ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.what);
    reset();
    switch (i) {
      case 0: faces[3 * 5 + 1] = nv + voffset + 1; break;
      case 1: faces[3 * 11 + 2] = 0; break;  // not a required edge
      case 2: background.elem[4 * 3 + 2] = 0; break;
      case 3: background.neig[4 * 7 + 1] = ntb + 1; break;
      case 4: std::memcpy(kind_in, "BOX    ", 7); break;
      default: nf_edges = nf + 1; break;
    }
    const auto faces_before = faces;
    const auto coords_before = coords;
    ASSERT_TRUE(run());
    EXPECT_EQ(kw::CODERR(k), c.coderr);
    EXPECT_EQ(kw::LERROR(k), 1);
    EXPECT_EQ(out_kind(), "MAUVAIS");
    EXPECT_EQ(faces, faces_before);
    EXPECT_EQ(coords, coords_before);
    EXPECT_EQ(nv, 8);
    EXPECT_EQ(nt, 0);
    EXPECT_EQ(coef[0], 7.0);
    EXPECT_EQ(work[4], -(200000 + 1)) << "no work array was laid out";
    EXPECT_NE(recorder.text().find(c.text), std::string::npos) << recorder.text();
    EXPECT_TRUE(sent(-(2211 + 1000000)));
    EXPECT_EQ(g_stages, std::vector<kint>{10});
  }
}

TEST_F(Thtrag, RequiredEdgesMayEndWithZero) {
  // The last entry is a required edge of the cube's bottom diagonal.
  faces.insert(faces.end(), {1 + voffset, 3 + voffset, 0});
  ++nf;
  nf_edges = 1;
  ASSERT_TRUE(run());
  EXPECT_NE(kw::CODERR(k), kSizemapBadFace);
}

TEST_F(Thtrag, SoundInputRunsEveryPhaseToTheFinishedMesh) {
  nsd = 0;  // one subdomain without numbering: the neighbour table stays whole
  ASSERT_TRUE(run());
  EXPECT_EQ(nsd, 1);
  KernelRecord &r = tet_sd_record(k);
  EXPECT_EQ(r.m_areski.NNA, 18);
  EXPECT_EQ(r.m_farski.NNF, 12);
  EXPECT_EQ(r.m_farski.NNP3, 3 * 16);
  EXPECT_EQ(r.m_grilll.INT64, grid);
  EXPECT_EQ(kw::LERROR(k), 0) << recorder.text();
  EXPECT_EQ(g_stages, (std::vector<kint>{1, 3, 5, 7, 9, 10}));
  EXPECT_EQ(out_kind(), "NOBOITE");
  // The caller's numbering: the 8 cube vertices first, no box corner left.
  EXPECT_EQ(nv_fix, 8);
  EXPECT_GT(nt, 5);
  for (kint i = 0; i < 8; ++i)
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(coords[3 * i + d], surface.coor[3 * i + d], 1e-9);
  for (kint e = 0; e < 4 * nt; ++e) EXPECT_TRUE(elems[e] >= 1 && elems[e] <= nv) << e;
  tetra_kit::TestMesh mesh;
  mesh.coor.assign(coords.begin(), coords.begin() + 3 * nv);
  mesh.elem.assign(elems.begin(), elems.begin() + 4 * nt);
  mesh.neig.assign(neigh.begin(), neigh.begin() + 4 * nt);
  tetra_kit::CheckOptions options;
  options.velem = false;
  EXPECT_EQ(tetra_kit::check_mesh(mesh, options), "");
  // Every vertex lies in the background grid: each has its element.
  for (kint v = 0; v < nv; ++v) EXPECT_GT(seeds[v], 0) << v + 1;
  // Every work array of the run is released.
  for (const char *name : {"TCA2", "TCAR", "TCFA", "TCF2", "TDEP", "TETE", "TTRA", "CODE"}) {
    WorkArrayInfo info;
    tet_find_work_array(k, work.data(), name, info);
    EXPECT_EQ(info.address, 0) << name;
  }
}

// The icosphere of 2 levels (162 vertices) in place of the cube.
struct ThtragSphere : Thtrag {
  void SetUp() override {
    Thtrag::SetUp();
    const qv_surfaces::Surface sphere = qv_surfaces::icosphere(2);
    surface.coor.clear();
    surface.tria.clear();
    for (const auto &p : sphere.xyz) surface.coor.insert(surface.coor.end(), {p[0], p[1], p[2]});
    for (const auto &t : sphere.triangles) surface.tria.insert(surface.tria.end(), {t[0] + 1, t[1] + 1, t[2] + 1});
    reset(2000, 12000);
    size_work(2000000);
  }
  tetra_kit::TestMesh result() const {
    tetra_kit::TestMesh mesh;
    mesh.coor.assign(coords.begin(), coords.begin() + 3 * nv);
    mesh.elem.assign(elems.begin(), elems.begin() + 4 * nt);
    mesh.neig.assign(neigh.begin(), neigh.begin() + 4 * nt);
    return mesh;
  }
  // Every surface vertex, back in the caller's frame, is a mesh vertex.
  void expect_surface_vertices(const tetra_kit::TestMesh &mesh) const {
    std::vector<bool> used(static_cast<std::size_t>(nv + 1), false);
    for (kint v : mesh.elem) used[static_cast<std::size_t>(std::llabs(v))] = true;
    for (kint i = 0; i < surface.np(); ++i) {
      const kint v = voffset + 1 + i;
      EXPECT_TRUE(used[static_cast<std::size_t>(v)]) << v;
      for (int d = 0; d < 3; ++d) EXPECT_NEAR(coords[3 * (v - 1) + d], surface.coor[3 * i + d], 1e-6);
    }
  }
};

TEST_F(ThtragSphere, RunModeOneGivesTheBoxMeshWithEveryBoundaryVertex) {
  run_mode = 1;
  grid = 0;  // the grid still takes one cell a side
  ASSERT_TRUE(run());
  EXPECT_EQ(kw::LERROR(k), 0) << recorder.text();
  EXPECT_EQ(out_kind(), "BOITE  ");
  EXPECT_EQ(g_stages, (std::vector<kint>{1, 3, 10}));
  ASSERT_GT(nt, 5);
  const tetra_kit::TestMesh mesh = result();
  tetra_kit::CheckOptions options;
  options.velem = false;
  EXPECT_EQ(tetra_kit::check_mesh(mesh, options), "");
  expect_surface_vertices(mesh);
}

// The background-point switch, as a table on the box mesh of run mode 1
// over a background of 5 vertices a side (27 interior ones, most of them
// far from the sphere): on, background vertices are attempted; off, the
// list is emptied and none enters, while the mesh stays valid.
TEST_F(ThtragSphere, TheBackgroundPointSwitchEmptiesTheList) {
  bg_n = 5;
  std::vector<std::array<double, 3>> inner;
  for (double x : {-0.25, 0.5, 1.25})
    for (double y : {-0.25, 0.5, 1.25})
      for (double z : {-0.25, 0.5, 1.25}) inner.push_back({x, y, z});
  for (const kint use : {1, 0}) {
    SCOPED_TRACE(use);
    reset(2000, 12000);
    size_work(2000000);
    kw::USENPBACK(k) = use;
    run_mode = 1;
    ASSERT_TRUE(run());
    ASSERT_EQ(kw::LERROR(k), 0) << recorder.text();
    const tetra_kit::TestMesh mesh = result();
    tetra_kit::CheckOptions options;
    options.velem = false;
    EXPECT_EQ(tetra_kit::check_mesh(mesh, options), "");
    expect_surface_vertices(mesh);
    std::vector<bool> used(static_cast<std::size_t>(nv + 1), false);
    for (kint v : mesh.elem) used[static_cast<std::size_t>(std::llabs(v))] = true;
    int at_background = 0;
    for (kint v = 1; v <= nv; ++v) {
      if (!used[static_cast<std::size_t>(v)]) continue;
      const double *x = coords.data() + 3 * (v - 1);
      for (const auto &p : inner)
        if (std::hypot(x[0] - p[0], x[1] - p[1], x[2] - p[2]) < 1e-6) ++at_background;
    }
    if (use) {
      EXPECT_GT(nv, nv_bli);
      EXPECT_GE(at_background, 1);
    } else {
      EXPECT_EQ(nv, nv_bli);
      EXPECT_EQ(at_background, 0);
    }
  }
  kw::USENPBACK(k) = 1;
}

// The box set-up's face points and central point (NPBLIN and NPCENT set),
// as a table on the box mesh of run mode 1: the face points enter the mesh
// before the boundary vertices; the central point is dropped when the background-point switch
// is off and kept when it is on with at most 10 listed background vertices.
TEST_F(ThtragSphere, TheCentralPointIsDroppedOnlyWhenTheSwitchIsOff) {
  struct Case {
    kint use;
    int side;
    bool centre;
  };
  const kint blind = kw::NPBLIN(k), central = kw::NPCENT(k);
  for (const Case c : {Case{0, 5, false}, Case{1, 3, true}}) {
    SCOPED_TRACE(c.use);
    bg_n = c.side;
    reset(4000, 24000);
    size_work(3000000);
    kw::USENPBACK(k) = c.use;
    kw::NPBLIN(k) = 1;
    kw::NPCENT(k) = 1;
    run_mode = 1;
    ASSERT_TRUE(run());
    ASSERT_EQ(kw::LERROR(k), 0) << recorder.text();
    const tetra_kit::TestMesh mesh = result();
    tetra_kit::CheckOptions options;
    options.velem = false;
    EXPECT_EQ(tetra_kit::check_mesh(mesh, options), "");
    expect_surface_vertices(mesh);
    const kint inputs = voffset + surface.np();
    ASSERT_GT(nv_bli, inputs + 1) << "the box set-up added its face points";
    std::vector<bool> used(static_cast<std::size_t>(nv + 1), false);
    for (kint v : mesh.elem) used[static_cast<std::size_t>(std::llabs(v))] = true;
    // The face points enter first, by the plain walk, which leaves those
    // that fall on a face of the five box elements aside.
    int entered = 0;
    for (kint v = inputs + 1; v <= nv_bli; ++v) entered += used[static_cast<std::size_t>(v)];
    EXPECT_GT(2 * entered, nv_bli - inputs);
    int at_centre = 0;
    for (kint v = 1; v <= nv; ++v) {
      const double *x = coords.data() + 3 * (v - 1);
      if (used[static_cast<std::size_t>(v)] && std::hypot(x[0], x[1], x[2]) < 0.05) ++at_centre;
    }
    EXPECT_EQ(at_centre, c.centre ? 1 : 0);
  }
  kw::USENPBACK(k) = 1;
  kw::NPBLIN(k) = blind;
  kw::NPCENT(k) = central;
}

// The cube with its top face dented down to a vertex inside: a first run
// finds where the box set-up puts its central point (switch on, one listed
// background vertex); with the dent's apex moved onto it, the apex meets
// the central point and takes its place in the box mesh, which stays valid.
TEST_F(Thtrag, ABoundaryVertexOnTheCentralPointTakesItsPlace) {
  const kint blind = kw::NPBLIN(k), central = kw::NPCENT(k);
  double apex_at[3] = {0.5, 0.5, 0.5};
  const kint apex = voffset + 9;
  kint central_point = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    surface = tetra_kit::cube_surface();
    surface.coor.insert(surface.coor.end(), apex_at, apex_at + 3);
    surface.tria = {1, 3, 2, 1, 4, 3, 5, 6, 9, 6, 7, 9, 7, 8, 9, 8, 5, 9, 1, 2, 6, 1, 6, 5,
                    3, 4, 8, 3, 8, 7, 2, 3, 7, 2, 7, 6, 1, 5, 8, 1, 8, 4};
    reset(2000, 12000);
    size_work(2000000);
    kw::USENPBACK(k) = 1;
    kw::NPBLIN(k) = 1;
    kw::NPCENT(k) = 1;
    run_mode = 1;
    ASSERT_TRUE(run());
    ASSERT_EQ(kw::LERROR(k), 0) << recorder.text();
    tetra_kit::TestMesh mesh;
    mesh.coor.assign(coords.begin(), coords.begin() + 3 * nv);
    mesh.elem.assign(elems.begin(), elems.begin() + 4 * nt);
    mesh.neig.assign(neigh.begin(), neigh.begin() + 4 * nt);
    tetra_kit::CheckOptions options;
    options.velem = false;
    EXPECT_EQ(tetra_kit::check_mesh(mesh, options), "");
    std::vector<bool> used(static_cast<std::size_t>(nv + 1), false);
    for (kint v : mesh.elem) used[static_cast<std::size_t>(std::llabs(v))] = true;
    EXPECT_TRUE(used[static_cast<std::size_t>(apex)]);
    // The central point is the last box point.
    central_point = nv_bli;
    const double *c = coords.data() + 3 * (central_point - 1);
    ASSERT_LT(std::hypot(c[0] - 0.5, c[1] - 0.5, c[2] - 0.5), 1e-3);
    if (attempt == 0) {
      EXPECT_TRUE(used[static_cast<std::size_t>(central_point)]) << "a distinct apex leaves it in place";
      std::copy_n(c, 3, apex_at);
    } else {
      EXPECT_FALSE(used[static_cast<std::size_t>(central_point)]) << "the apex took its place";
    }
  }
  kw::NPBLIN(k) = blind;
  kw::NPCENT(k) = central;
}

// The field-point phase alone (run mode 4 leaves the mesh as filled), as a
// table on the sphere: sizes far above the edges insert nothing and give
// every vertex its located size back; small sizes run at most 7 passes; a
// full element array leaves 4002 and a valid mesh; the passes are counted
// by their phase lines, and a quiet run prints nothing but its warnings and
// its progress.
TEST_F(ThtragSphere, FieldPointPassesAsATable) {
  struct Case {
    const char *name;
    double h;
    int side;  // background vertices a side
    kint nt_max, imprea;
    int passes;   // -1: not checked
    bool full;    // 4002 expected
    kint mstop;   // 1: recoverable warnings are sent
    kint legacy;  // OLDERRCODES: 4002 reaches the sink as itself
  };
  const kint old_codes = kw::OLDERRCODES(k);
  for (const Case c : {Case{"no long edge", 10, 5, 12000, 5, 1, false, 1, 0},
                       Case{"seven passes", 0.1, 9, 40000, 5, 7, false, 1, 0},
                       Case{"full array", 0.1, 9, 20000, 5, -1, true, 1, 0},
                       Case{"full array, old codes", 0.1, 9, 20000, 5, -1, true, 1, 1},
                       Case{"full array, warnings kept", 0.1, 9, 20000, 5, -1, true, 0, 0},
                       Case{"quiet", 0.1, 9, 20000, 0, 0, true, 1, 0}}) {
    SCOPED_TRACE(c.name);
    bg_n = c.side;
    reset(6000, c.nt_max);
    size_work(4000000);
    std::fill(bg_sizes.begin(), bg_sizes.end(), c.h);
    kw::IMPREA(k) = c.imprea;
    kw::IMPRE(k) = 0;
    kw::MSTOP(k) = c.mstop;
    kw::OLDERRCODES(k) = c.legacy;
    run_mode = 4;
    nsd = 0;
    ASSERT_TRUE(run());
    ASSERT_EQ(kw::LERROR(k), 0) << recorder.text();
    const std::string text = recorder.text();
    int passes = 0;
    for (std::size_t at = text.find("** ITERATION"); at != std::string::npos; at = text.find("** ITERATION", at + 1))
      ++passes;
    // 4000, 4002 and 4003 share the new number 3050, in the code and in
    // the text, with no integer data; only the old numbering tells them apart.
    const int full_code = c.legacy ? 1004002 : 1003050;
    int full_warnings = 0, others = 0;
    for (const auto &m : recorder.messages) {
      if (m.code == full_code) {
        ++full_warnings;
        if (c.legacy) {
          const std::size_t war = m.description.find("WAR ");
          EXPECT_NE(war, std::string::npos) << m.description;
          EXPECT_NE(m.description.find(" 4002", war), std::string::npos) << m.description;
        } else {
          EXPECT_NE(m.description.find(" 3050"), std::string::npos) << m.description;
        }
        EXPECT_TRUE(m.integers.empty());
      } else if (m.code != 1009001 && c.imprea == 0) {
        ++others;
      }
    }
    if (c.full && c.mstop) {
      EXPECT_GT(full_warnings, 0);
    } else if (c.full) {
      EXPECT_EQ(full_warnings, 0) << "a recoverable warning is kept back when MSTOP is 0";
    }
    EXPECT_EQ(others, 0) << text;
    EXPECT_GE(nt, 0);
    EXPECT_LE(nt, c.nt_max);
    if (c.passes >= 0) {
      EXPECT_EQ(passes, c.passes);
    }
    EXPECT_LE(passes, 7);
    tetra_kit::TestMesh mesh = result();
    tetra_kit::link_mesh(mesh);
    tetra_kit::CheckOptions options;
    options.velem = false;
    EXPECT_EQ(tetra_kit::check_mesh(mesh, options), "");
    if (c.h == 10) {
      EXPECT_EQ(nv, surface.np());
      for (kint v = 0; v < nv; ++v) EXPECT_NEAR(sizes[v], 10, 1e-9) << v;
    }
  }
  kw::IMPREA(k) = 0;
  kw::MSTOP(k) = 0;
  kw::OLDERRCODES(k) = old_codes;
}

TEST_F(ThtragSphere, AFullRunGivesAValidMeshInTheCallersNumbering) {
  nsd = 0;
  ASSERT_TRUE(run());
  EXPECT_EQ(kw::LERROR(k), 0) << recorder.text();
  EXPECT_EQ(out_kind(), "NOBOITE");
  EXPECT_EQ(nv_fix, surface.np());
  tetra_kit::TestMesh mesh = result();
  tetra_kit::link_mesh(mesh);
  tetra_kit::CheckOptions options;
  options.velem = false;
  EXPECT_EQ(tetra_kit::check_mesh(mesh, options), "");
  for (kint i = 0; i < surface.np(); ++i)
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(coords[3 * i + d], surface.coor[3 * i + d], 1e-9);
}

TEST_F(ThtragSphere, RunModeTwoGivesTheRecoveredMesh) {
  run_mode = 2;
  ASSERT_TRUE(run());
  EXPECT_EQ(kw::LERROR(k), 0) << recorder.text();
  EXPECT_EQ(out_kind(), "BOITE  ");
  EXPECT_EQ(g_stages, (std::vector<kint>{1, 3, 5, 10}));
  const tetra_kit::TestMesh mesh = result();
  tetra_kit::CheckOptions options;
  options.velem = false;
  EXPECT_EQ(tetra_kit::check_mesh(mesh, options), "");
  expect_surface_vertices(mesh);
  // Every surface triangle is a face of the mesh.
  std::set<std::array<kint, 3>> faces_of_mesh;
  for (kint e = 0; e < nt; ++e)
    for (int f = 0; f < 4; ++f) {
      std::array<kint, 3> t{};
      int c = 0;
      for (int i = 0; i < 4; ++i)
        if (i != f) t[static_cast<std::size_t>(c++)] = std::llabs(mesh.elem[4 * e + i]);
      std::sort(t.begin(), t.end());
      faces_of_mesh.insert(t);
    }
  for (std::size_t i = 0; i < surface.tria.size(); i += 3) {
    std::array<kint, 3> t = {surface.tria[i] + voffset, surface.tria[i + 1] + voffset, surface.tria[i + 2] + voffset};
    std::sort(t.begin(), t.end());
    EXPECT_TRUE(faces_of_mesh.count(t)) << t[0] << " " << t[1] << " " << t[2];
  }
}

TEST_F(Thtrag, AFullSuperArrayStopsTheRunInsideIt) {
  kw::IMTRAC(k) = KernelUnits::kStandardOutput;
  // Guard words after the array catch a write past its end.
  work.assign(300 + 64, 0x5a5a);
  praldy(k, work.data(), 300);
  EXPECT_FALSE(run());
  EXPECT_EQ(kw::LERROR(k), 1);
  EXPECT_NE(out.find(" **  THE SUPER ARRAY IS FULL "), std::string::npos) << out;
  EXPECT_EQ(out_kind(), "MAUVAIS");
  for (std::size_t i = 300; i < work.size(); ++i) ASSERT_EQ(work[i], 0x5a5a) << i;
}

// The printer's rows that the driver relies on.
TEST_F(Thtrag, PrinterTextsOfTheDriver) {
  kw::CODERR(k) = 0;
  kw::INDERR(k)[0] = 400;
  kw::INDERR(k)[1] = 2000;
  phierr(k, 5, 1001);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_NE(recorder.text().find("  MAXIMUM NUMBER OF POINTS   "), std::string::npos);
  EXPECT_NE(recorder.text().find("  MAXIMUM NUMBER OF ELEMENTS "), std::string::npos);
  recorder.messages.clear();
  kw::CODERR(k) = 24100;
  kw::INDERR(k)[0] = 3;
  phierr(k, 5, 7);
  EXPECT_NE(recorder.text().find("  LOCATION  NOT FOUND FOR"), std::string::npos) << recorder.text();
  EXPECT_NE(recorder.text().find(" POINTS"), std::string::npos);
  EXPECT_EQ(kw::LSTOP(k), 1);
  kw::CODERR(k) = 0;
}

}  // namespace
