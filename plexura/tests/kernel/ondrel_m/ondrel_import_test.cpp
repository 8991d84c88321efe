// Imported curves: reading the file, placing points on two unit squares
// side by side in z = 0, the red point where a polyline passes from one into
// the other, the edge checks, the imported edges' numbers; and the removal
// of red points from a finished mesh.

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plexura/kernel/ondrel_m/ondrel_belgrun.h"
#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"
#include "testing/alloc_hook.h"

namespace {

using ondrel_test::filled;
using ondrel_test::OndrelCore;

void plane_point(xow *, int, const double uv[2], double xyz[3]) { xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0; }
void plane_derivatives(xow *, int, const double *, double Su[3], double Sv[3]) {
  Su[0] = 1, Su[1] = Su[2] = 0;
  Sv[1] = 1, Sv[0] = Sv[2] = 0;
}
// Every curve straight between its stored end points on t in [0, 1].
void straight_uv(xow *w, int is, int ic, double t, double uv[2]) {
  const xos_curve &c = w->xos_glo.TSMO[is].TC[ic];
  for (int d = 0; d < 2; ++d) uv[d] = c.uv[d] + t * (c.uv[2 * (c.n - 1) + d] - c.uv[d]);
}
void straight_uv_d1(xow *w, int is, int ic, double, double d[2]) {
  const xos_curve &c = w->xos_glo.TSMO[is].TC[ic];
  for (int k = 0; k < 2; ++k) d[k] = c.uv[2 * (c.n - 1) + k] - c.uv[k];
}

// Patch 1 the square [0,1]^2, patch 2 [1,2] x [0,1]; their common side x = 1
// is curve 2 of patch 1 and curve 4 of patch 2 (reference 2).
struct Import : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    ASSERT_EQ(status(), 0);
    xos_glo_block &g = w->xos_glo;
    g.eval.edge_uv = straight_uv;
    g.eval.edge_uv_d1 = straight_uv_d1;
    g.eval.face_point = plane_point;
    g.eval.face_first_derivatives = plane_derivatives;
    g.diagonal = std::sqrt(5.0);
    g.bbmin[0] = g.bbmin[1] = g.bbmin[2] = 0;
    g.bbmax[0] = 2, g.bbmax[1] = 1, g.bbmax[2] = 0;
    w->xos.eps_importc = 0.25;
    w->xos.eps_imports = 0.1;
    w->xos.topo_eps1 = 1e-6;
    make_patches({4, 4});
    const int refs[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 2}};
    for (int is = 1; is <= 2; ++is) {
      xos_patch &p = table[is];
      const double x0 = is - 1.0;
      p.refs = is;
      p.umin = x0, p.umax = x0 + 1, p.vmin = 0, p.vmax = 1, p.du = p.dv = 1;
      p.nvertices = p.nbpoints = 4;
      const double corner[5][2] = {{x0, 0}, {x0 + 1, 0}, {x0 + 1, 1}, {x0, 1}, {x0, 0}};
      for (int ic = 1; ic <= 4; ++ic) {
        const double *a = corner[ic - 1], *b = corner[ic];
        set_points(is, ic, {a[0], a[1], b[0], b[1]}, {a[0], a[1], 0, b[0], b[1], 0});
        xos_curve &c = p.TC[ic];
        c.t = filled<double>({0, 0, 1});
        c.s2d = filled<double>({0, 0, 1});
        c.s3d = filled<double>({0, 0, 1});
        c.tend[0] = 0, c.tend[1] = 1;
        c.iedge = ic, c.typc = 1, c.sens = 1;
        c.refc = refs[is - 1][ic - 1];
        c.ref2d[0] = ic, c.ref2d[1] = ic % 4 + 1;
        c.iglope[0] = 4 * (is - 1) + ic, c.iglope[1] = 4 * (is - 1) + ic % 4 + 1;
      }
      // The two unit-square triangles, (u,v) = (x,y).
      xos_support &s = p.support;
      s.degree = 1, s.np = 4, s.nt = 2;
      s.xyz = filled<double>({x0, 0, 0, x0 + 1, 0, 0, x0 + 1, 1, 0, x0, 1, 0});
      s.uv = filled<double>({x0, 0, x0 + 1, 0, x0 + 1, 1, x0, 1});
      s.tt = filled<std::int32_t>({1, 2, 3, 1, 3, 4});
    }
    g.topo_iglocmax = 7, g.topo_iglopemax = 8;
  }
  void grids() {
    build_support_grid(w);
    build_smo2d_grid(w);
    build_smo3d_grid(w);
    ASSERT_EQ(status(), 0) << w->error.text;
  }
  // An imported-curve table of one curve with these codes, patches and (u,v) (z = 0).
  void one_imported_curve(const std::vector<int> &pcs, const std::vector<int> &is, const std::vector<double> &uv) {
    xos_glo_block &g = w->xos_glo;
    const int n = static_cast<int>(pcs.size());
    g.TI = qv::alloc_array<xos_imported_curve>(2);
    g.nimp = 1;
    xos_imported_curve &c = g.TI[1];
    c.n = n;
    c.pcs = qv::alloc_array<std::int32_t>(n + 1), c.pcsori = qv::alloc_array<std::int32_t>(n + 1);
    c.is = qv::alloc_array<std::int32_t>(n + 1), c.ic = qv::alloc_array<std::int32_t>(n + 1);
    c.iglopi = qv::alloc_array<std::int32_t>(n + 1);
    c.t = qv::alloc_array<double>(n + 1), c.uv = qv::alloc_array<double>(2 * n), c.xyz = qv::alloc_array<double>(3 * n);
    for (int k = 1; k <= n; ++k) {
      c.pcs[k] = c.pcsori[k] = pcs[k - 1], c.is[k] = is[k - 1];
      c.uv[2 * k - 2] = c.xyz[3 * k - 3] = uv[2 * k - 2];
      c.uv[2 * k - 1] = c.xyz[3 * k - 2] = uv[2 * k - 1];
    }
  }
};

// Nearer than eps_importc to a patch curve: on it (code 2); at exactly
// eps_importc or beyond: inside the patch (code 3); far above the patches:
// still placed, with the warning.
TEST_F(Import, PointsAreOnACurveOnlyNearerThanTheTolerance) {
  grids();
  struct Case {
    double x, y, z;
    int pcs, is, ic;
    bool far;
  };
  for (const Case c : {Case{0.5, 0.125, 0, 2, 1, 1, false}, Case{0.5, 0.25, 0, 3, 1, 0, false},
                       Case{1.5, 0.625, 0.5, 3, 2, 0, true}, Case{1.5, 0.875, 0, 2, 2, 3, false}}) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.z);
    recorder.messages.clear();
    const double X[3] = {c.x, c.y, c.z};
    int pcs = -1, is = -1, ic = -1;
    double t = -1, uv[2], xyz[3];
    pxr_place_imported_point(w, 1, 1, X, &pcs, &is, &ic, &t, uv, xyz);
    ASSERT_EQ(status(), 0) << w->error.text;
    EXPECT_EQ(pcs, c.pcs);
    EXPECT_EQ(is, c.is);
    EXPECT_EQ(ic, c.ic);
    EXPECT_EQ(said("warning, imported point ic 1 ip 1 is far from patch 2 (0.5 >= 0.1)\n"), c.far) << text();
    if (pcs == 2) {
      // Moved onto the curve: the bottom side at x, or the top side of patch 2 run from x = 2.
      EXPECT_NEAR(xyz[1], c.ic == 1 ? 0 : 1, 1e-9);
      EXPECT_NEAR(t, c.ic == 1 ? c.x : 2 - c.x, 1e-4);
    } else {
      EXPECT_EQ(t, 0);
      EXPECT_NEAR(xyz[0], c.x, 1e-9);
      EXPECT_NEAR(xyz[1], c.y, 1e-9);
      EXPECT_EQ(xyz[2], 0);
    }
  }
}

// Two points on either side of the common side: one red point between
// them, on that side at the bisection's midpoint; without a common side a
// warning and no point.
TEST_F(Import, ACrossingGivesOneRedPointOnTheCommonCurve) {
  grids();
  xos_imported_curve work{};
  const int capacity = 10;
  work.pcs = qv::alloc_array<std::int32_t>(capacity + 1), work.is = qv::alloc_array<std::int32_t>(capacity + 1);
  work.ic = qv::alloc_array<std::int32_t>(capacity + 1), work.t = qv::alloc_array<double>(capacity + 1);
  work.uv = qv::alloc_array<double>(2 * capacity), work.xyz = qv::alloc_array<double>(3 * capacity);
  const double A[3] = {0.5, 0.3, 0}, B[3] = {1.5, 0.7, 0};
  auto start = [&] {
    work.pcs[1] = work.pcs[2] = 3;
    work.is[1] = 1, work.is[2] = 2;
    work.ic[1] = work.ic[2] = 0;
    for (int d = 0; d < 3; ++d) work.xyz[d] = A[d], work.xyz[3 + d] = B[d];
  };
  start();
  int count = 2;
  w->xo2d.verb = 10;
  pxr_import_patch_crossing(w, A, B, &work, &count, capacity);
  ASSERT_EQ(status(), 0) << w->error.text;
  ASSERT_EQ(count, 3);
  EXPECT_EQ(work.pcs[2], 4);
  EXPECT_EQ(work.is[2], 1);
  EXPECT_EQ(work.ic[2], 2);
  EXPECT_NEAR(work.xyz[3], 1, 1e-12);
  EXPECT_NEAR(work.xyz[4], 0.5, 1e-3);
  EXPECT_NEAR(work.t[2], 0.5, 1e-3);
  EXPECT_EQ(work.pcs[3], 3);  // the current point after it
  EXPECT_EQ(work.xyz[6], 1.5);
  // The common side renamed in patch 2: nothing shared any more.
  table[2].TC[4].refc = 8;
  start();
  count = 2;
  pxr_import_patch_crossing(w, A, B, &work, &count, capacity);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(said("Warning: edge from patch 1 to patch 2 cannot be imported (no common boundary curve)\n")) << text();
  // No room for the red point.
  table[2].TC[4].refc = 2;
  start();
  count = 2;
  pxr_import_patch_crossing(w, A, B, &work, &count, 2);
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.text, "stack overflow 2\n");
  pxr_imported_curve_clear(&work);
}

// Curves given on patch curves (no supports): an edge longer than
// edgesizemax fails, an edge shorter than topo_eps1 ends the curve's check
// first with a warning; the ends are the curve's ends, the middle point cuts it.
TEST_F(Import, GivenCurvesAreCheckedEdgeByEdge) {
  std::snprintf(w->xos.import_format, sizeof w->xos.import_format, "%s", "is_ic_t");
  xos_glo_block &g = w->xos_glo;
  g.import_TC = qv::alloc_array<xos_curve>(2);
  g.nimp = 1;
  xos_curve &c = g.import_TC[1];
  c.n = 3;
  c.t = filled<double>({0, 0, 0.5, 1});
  c.tend[0] = 0, c.tend[1] = 1;
  c.ref2d[0] = 1, c.ref2d[1] = 1;  // patch 1, its bottom side
  w->xos.edgesizemax = 0.4;
  insert_tsmo_curves(w);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "curve 1 edge 1 has length 0.5 > edgesizemax 0.4\n");
  clear();
  w->xos.topo_eps1 = 0.6;
  insert_tsmo_curves(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_TRUE(said("insert_tsmo_curves: warning, imported curve 1 short edge 1 d 0.5 topo_eps1 0.6\n")) << text();
  ASSERT_NE(g.TI, nullptr);
  const xos_imported_curve &T = g.TI[1];
  ASSERT_EQ(T.n, 3);
  EXPECT_EQ(T.pcs[1], 0);
  EXPECT_EQ(T.pcs[2], 1);  // the cut point ends the first piece
  EXPECT_EQ(T.pcs[3], 1);
  EXPECT_EQ(T.ic[2], 1);
  EXPECT_EQ(T.ic[3], 5);  // the second piece, appended
  EXPECT_EQ(table[1].nc, 5);
  EXPECT_EQ(table[1].TC[1].iglope[1], 9);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(T.pcsori[k], 2);
}

// A segment skipped between two patches: the next one starts from new
// numbers, and each following segment from the previous segment's end.
TEST_F(Import, EdgesAfterASkippedSegmentCarryFreshNumbers) {
  one_imported_curve({3, 3, 3, 3}, {1, 2, 2, 2}, {0.5, 0.5, 1.5, 0.3, 1.5, 0.6, 1.7, 0.6});
  insert_tsmo_edges(w, w->xos_glo.TI);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_TRUE(said("Warning: edge 1 1 cannot be imported (A 1 2)\n")) << text();
  const xos_patch &p = table[2];
  ASSERT_EQ(p.nc, 6);
  const xos_curve &a = p.TC[5], &b = p.TC[6];
  EXPECT_EQ(a.iglope[0], 9);
  EXPECT_EQ(a.iglope[1], 10);
  EXPECT_EQ(a.ref2d[0], 5);
  EXPECT_EQ(a.ref2d[1], 6);
  EXPECT_EQ(b.iglope[0], 10);
  EXPECT_EQ(b.iglope[1], 11);
  EXPECT_EQ(b.ref2d[0], 6);
  EXPECT_EQ(b.ref2d[1], 7);
  EXPECT_EQ(a.typc, 2);
  EXPECT_EQ(a.iedge, 0);
  EXPECT_EQ(a.refc, 8);
  EXPECT_EQ(b.refc, 9);
  EXPECT_EQ(p.nvertices, 7);
  EXPECT_EQ(table[1].nc, 4);
  const xos_imported_curve &c = w->xos_glo.TI[1];
  EXPECT_EQ(c.iglopi[1], 0);
  EXPECT_EQ(c.iglopi[2], 9);
  EXPECT_EQ(c.iglopi[3], 10);
  EXPECT_EQ(c.iglopi[4], 11);
  EXPECT_EQ(c.ic[4], 6);
  EXPECT_EQ(c.pcs[4], 1);
}

// A segment joining the two ends of an existing patch curve replaces it
// in both patches; the replaced curve leaves the tables.
TEST_F(Import, ASegmentAlongACommonSideReplacesItInBothPatches) {
  // The ends of the common side: the first end of patch 1's curve 2 (global 2)
  // and its second end (global 3).
  one_imported_curve({0, 1}, {1, 1}, {1, 0, 1, 1});
  xos_imported_curve &c = w->xos_glo.TI[1];
  c.ic[1] = c.ic[2] = 2;
  table[2].TC[4].iglope[0] = 3, table[2].TC[4].iglope[1] = 2;
  insert_tsmo_edges(w, w->xos_glo.TI);
  ASSERT_EQ(status(), 0) << w->error.text;
  for (int is = 1; is <= 2; ++is) {
    SCOPED_TRACE(is);
    const xos_patch &p = table[is];
    ASSERT_EQ(p.nc, 4);
    const xos_curve &e = p.TC[4];
    EXPECT_EQ(e.refc, 8);
    EXPECT_EQ(e.typc, 1);
    EXPECT_EQ(e.iedge, 0);
    for (int ic = 1; ic <= 4; ++ic) EXPECT_NE(p.TC[ic].refc, 2) << ic;
    EXPECT_EQ(p.nvertices, 4);
  }
  EXPECT_EQ(table[1].TC[4].iglope[0], 2);
  EXPECT_EQ(table[1].TC[4].iglope[1], 3);
  // The points follow patch 2's new curve (the last made), to its index after the squeeze.
  EXPECT_EQ(c.is[1], 2);
  EXPECT_EQ(c.ic[1], 4);
}

// ---- The file ----

struct ImportFile : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    ::mkdir("in", 0700);
    std::snprintf(w->file_dir, sizeof w->file_dir, "%s", "in/");
    std::snprintf(w->xos.prefix, sizeof w->xos.prefix, "%s", "m");
  }
  void format(const char *f) { std::snprintf(w->xos.import_format, sizeof w->xos.import_format, "%s", f); }
};

TEST_F(ImportFile, FormatsNamesAndHostileContent) {
  xos_glo_block &g = w->xos_glo;
  read_dc_import(w);  // "none"
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(g.import_TC, nullptr);
  format("dc.stl");
  read_dc_import(w);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "read_dc_import: unknown import format: dc.stl\n");
  clear();
  format("dc.ons");
  read_dc_import(w);
  EXPECT_EQ(status(), 3);
  EXPECT_STREQ(w->error.text, "fopen failed: filename in/m-dc.ons (mode r)\n");
  clear();
  std::string dir(200, 'd');
  std::snprintf(w->file_dir, sizeof w->file_dir, "%s/", dir.c_str());
  std::string prefix(250, 'p');
  std::snprintf(w->xos.prefix, sizeof w->xos.prefix, "%s", prefix.c_str());
  read_dc_import(w);
  EXPECT_EQ(status(), 3);
  clear();
  std::snprintf(w->file_dir, sizeof w->file_dir, "%s", "in/");
  std::snprintf(w->xos.prefix, sizeof w->xos.prefix, "%s", "m");
  // Cut short, a count past the content, a word for a number: the reader's
  // status, nothing kept.
  for (const char *bad : {"Nombre de courbes : 2\nNombre de noeuds  : 2\n0 0 0\n1 0 0\n",
                          "Nombre de noeuds  : 2000000000\n0 0 0\n", "Nombre de noeuds  : 2\n0 0 0\n1 x 0\n", ""}) {
    SCOPED_TRACE(bad);
    xoshare_test::write_text("in/m-dc.ons", bad);
    read_dc_import(w);
    EXPECT_EQ(status(), 4);
    EXPECT_EQ(g.import_TC, nullptr);
    EXPECT_EQ(g.nimp, 0);
    clear();
  }
  xoshare_test::write_text("in/m-dc.ons", "Nombre de courbes : 2\nNombre de noeuds  : 2\n0 0 0\n1 0 0\n"
                                          "Nombre de noeuds  : 3\n0 1 0\n1 1 0\n2 1,5 0\n");
  w->xos.intermedfile = 1;
  read_dc_import(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  ASSERT_EQ(g.nimp, 2);
  EXPECT_EQ(g.import_TC[2].n, 3);
  EXPECT_EQ(g.import_TC[2].xyz[7], 1.5);
  const std::string dump = xoshare_test::read_text("in/intermed-import.mesh");
  EXPECT_NE(dump.find("Vertices\n5\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Edges\n3\n"), std::string::npos) << dump;
  // Every allocation failing in turn: status 2 and no table (a lost
  // message aside), nothing leaked.
  auto release = [&] {
    for (int k = 1; g.import_TC && k <= g.nimp; ++k) pxr_curve_record_free(&g.import_TC[k]);
    quorvane_free(g.import_TC);
    g.import_TC = nullptr;
    g.nimp = 0;
  };
  release();
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        clear();
        read_dc_import(w);
        if (status() != 0) {
          EXPECT_EQ(status(), 2);
          EXPECT_EQ(g.import_TC, nullptr);
        } else {
          EXPECT_EQ(g.nimp, 2);
        }
      },
      release);
  EXPECT_GE(failures, 3);
}

// ---- Red points in a finished mesh ----

// Red point d = 1 at the origin on a boundary curve from w = 2 to F = 3 (two
// pieces), on an imported curve from A = 4 to G = 5 (two imported edges),
// every triangle facing +z.
struct RedPoints : OndrelCore {
  belgrun b{};
  std::vector<std::array<int, 3>> triangles;

  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    make_patches({4});
    for (int ic = 1; ic <= 4; ++ic) table[1].TC[ic].iedge = ic <= 2 ? 1 : 0;
    table[1].TC[1].iglope[0] = 2, table[1].TC[1].iglope[1] = 1;
    xos_glo_block &g = w->xos_glo;
    g.curv_head = filled<std::int32_t>({0, 1, 2, 3, 4});
    g.curv_list = filled<std::int32_t>({0, 1, 1, 0, 1, 2, 0, 1, 3, 0, 1, 4});
    g.ncurv_head = 4, g.ncurv_list = 4;
    imported_curve();
  }
  // The imported curve A, d, G: d red, at the second end of patch curve 1.
  void imported_curve() {
    xos_glo_block &g = w->xos_glo;
    g.TI = qv::alloc_array<xos_imported_curve>(2);
    g.nimp = 1;
    xos_imported_curve &c = g.TI[1];
    c.n = 3;
    c.pcs = filled<std::int32_t>({0, 1, 1, 1});
    c.pcsori = filled<std::int32_t>({0, 3, 4, 3});
    c.is = filled<std::int32_t>({0, 1, 1, 1});
    c.ic = filled<std::int32_t>({0, 3, 1, 4});
  }
  void TearDown() override {
    pxr_belgrun_free_arrays(&b);
    OndrelCore::TearDown();
  }
  void mesh(const std::vector<std::array<double, 3>> &nodes, const std::vector<std::array<int, 3>> &tris) {
    b.number_of_nodes = static_cast<int>(nodes.size());
    b.node_xyz = qv::alloc_array<double>(3 * b.number_of_nodes);
    b.AverageNormals = qv::alloc_array<double>(3 * b.number_of_nodes);
    b.number_of_average_normals = b.number_of_nodes;
    for (int n = 0; n < b.number_of_nodes; ++n) {
      for (int d = 0; d < 3; ++d) b.node_xyz[3 * n + d] = nodes[n][d];
      b.AverageNormals[3 * n + 2] = 1;
    }
    const int ne = static_cast<int>(tris.size());
    b.number_of_elements = ne, b.number_of_element_vertices = b.number_of_element_normals = 3 * ne;
    b.number_of_patches = 1;
    b.element_vertices = qv::alloc_array<std::int32_t>(3 * ne);
    b.element_normals = qv::alloc_array<std::int32_t>(3 * ne);
    b.element_references = qv::alloc_array<std::int32_t>(ne);
    b.element_indices = qv::alloc_array<std::int32_t>(ne + 1);
    b.element_patchindices = filled<std::int32_t>({0, 3 * ne});
    for (int e = 0; e < ne; ++e)
      for (int k = 0; k < 3; ++k) b.element_vertices[3 * e + k] = b.element_normals[3 * e + k] = tris[e][k];
    // Curves: w-d, d-F (boundary), A-d, d-G (imported).
    b.number_of_curves = 4, b.number_of_edges = 4;
    b.edge_vertices = filled<std::int32_t>({2, 1, 1, 3, 4, 1, 1, 5});
    b.edge_references = filled<std::int32_t>({1, 2, 3, 4});
    b.edge_indices = filled<std::int32_t>({0, 1, 2, 3, 4});
    b.EdgesTags = filled<std::int32_t>({2, 1, 7, 4, 1, 8});
    b.number_of_edges_tags = 2;
  }
  std::vector<std::array<int, 3>> elements() const {
    std::vector<std::array<int, 3>> out;
    for (int e = 0; e < b.number_of_elements; ++e)
      out.push_back({b.element_vertices[3 * e], b.element_vertices[3 * e + 1], b.element_vertices[3 * e + 2]});
    return out;
  }
};

TEST_F(RedPoints, TheFourTriangleMergeTakesTheRedPointOutAfterFlipsAndCollapses) {
  struct Case {
    const char *name;
    double x, y;  // a sixth node
    std::vector<std::array<int, 3>> in, out;
  };
  const Case cases[] = {
      {"four triangles", 5, 5, {{1, 4, 3}, {1, 3, 5}, {1, 5, 2}, {1, 2, 4}}, {{5, 4, 3}, {5, 2, 4}}},
      // Beyond the side F-G: its edge to d flips away first.
      {"with a flip",
       0.8,
       0.8,
       {{1, 4, 3}, {1, 3, 6}, {1, 6, 5}, {1, 5, 2}, {1, 2, 4}},
       {{5, 4, 3}, {6, 5, 3}, {5, 2, 4}}},
      // Inside d-F-G: no flip is valid, the node merges into d.
      {"with a collapse",
       0.3,
       0.3,
       {{1, 4, 3}, {1, 3, 6}, {3, 5, 6}, {1, 6, 5}, {1, 5, 2}, {1, 2, 4}},
       {{5, 4, 3}, {5, 2, 4}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pxr_belgrun_free_arrays(&b);
    b = {};
    mesh({{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {c.x, c.y, 0}}, c.in);
    if (!w->xos_glo.TI) imported_curve();
    w->xo2d.verb = 20;
    remove_redpts(w, &b);
    ASSERT_EQ(status(), 0) << w->error.text;
    EXPECT_TRUE(said("remove_redpts: red point 1 has been successfully removed\n")) << text();
    EXPECT_EQ(elements(), c.out);
    // The imported edge A-G in place of A-d-G; the boundary pieces at d gone.
    ASSERT_EQ(b.number_of_edges, 1);
    EXPECT_EQ(b.edge_vertices[0], 4);
    EXPECT_EQ(b.edge_vertices[1], 5);
    EXPECT_EQ(b.edge_indices[2], 0);
    EXPECT_EQ(b.edge_indices[3], 1);
    ASSERT_EQ(b.number_of_edges_tags, 1);
    EXPECT_EQ(b.EdgesTags[0], 4);
    EXPECT_EQ(b.EdgesTags[1], 5);
    EXPECT_EQ(b.element_patchindices[1], 3 * b.number_of_elements);
    EXPECT_EQ(w->xos_glo.TI, nullptr);
    // Normals at G's new corners come from the removed triangles at G.
    EXPECT_EQ(b.element_normals[0], 5);
    recorder.messages.clear();
  }
}

}  // namespace

namespace {

// The decimation tool's nodes back on the geometry: a surface node onto
// the squares, a curve node onto the nearest side, fixed and other nodes
// left where they are.
TEST_F(Import, ExactNodesMoveOntoTheirPatchOrCurve) {
  w->xo2d.communication = 1;
  w->xo2d.memory = w->xos.memory = 20000;
  w->xo2d.maxc = w->xo2d.maxs = 2000;
  w->xo2d.Ng = 64;
  w->xos.eps_sup3d_d = 0.01;
  belgrun b{};
  b.number_of_nodes = 4;
  b.node_xyz = filled<double>({0.5, 0.5, 0.3, 1.5, 0.1, 0.2, 0.2, 0.2, 0.4, 0.7, 0.7, 0.1});
  b.node_id = filled<std::int32_t>({0, 2, 0, 1});
  b.node_fx = filled<std::int32_t>({0, 0, 1, 0});
  set_exact_belgrun(w, &b);
  ASSERT_EQ(status(), 0) << w->error.text;
  const double want[4][3] = {{0.5, 0.5, 0}, {1.5, 0, 0}, {0.2, 0.2, 0.4}, {0.7, 0.7, 0.1}};
  for (int i = 0; i < 4; ++i)
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(b.node_xyz[3 * i + d], want[i][d], 1e-4) << i << " " << d;
  pxr_belgrun_free_arrays(&b);
}

}  // namespace
