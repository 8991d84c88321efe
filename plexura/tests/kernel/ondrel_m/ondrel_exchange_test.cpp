// The boundary of a patch handed to the 2D patch meshers: edge counts by
// element kind, reversed sides, the pinch closure, and the file layout.

#include <string>
#include <vector>

#include "plexura/kernel/ondrel_m/ondrel_exchange.h"
#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"
#include "plexura/kernel/xotms_m/xotms.h"

namespace {

// A patch of three curves of `points` points each along the sides of a
// triangle in (u, v): corners 1, 2, 3, inner points numbered after them.
struct Exchange : ondrel_test::OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    make_patches({3});
  }
  void TearDown() override {
    xotms_free_boundary_arrays(w);
    xotms_free_mesh_arrays(w);
    OndrelCore::TearDown();
  }
  void build(const std::vector<int> &points) {
    xos_glo_block &g = w->xos_glo;
    if (g.TC2D) {
      pxr_free_patch_record(w, &g.TC2D[1]);
      quorvane_free(g.TC2D);
    }
    g.TC2D = qv::alloc_array<xos_patch>(2);
    xos_patch &r = g.TC2D[1];
    const int nc = static_cast<int>(points.size());
    pxr_alloc_curve_table(w, &r, nc);
    const double corner[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    int inner = 0;
    for (int ic = 1; ic <= nc; ++ic) {
      xos_curve &c = r.TC[ic];
      c.n = points[ic - 1];
      c.uv = qv::alloc_array<double>(2 * c.n);
      const double *a = corner[(ic - 1) % 3], *b = corner[ic % 3];
      for (int k = 0; k < c.n; ++k)
        for (int d = 0; d < 2; ++d) c.uv[2 * k + d] = a[d] + (b[d] - a[d]) * k / (c.n - 1);
      c.ref2d[0] = (ic - 1) % 3 + 1, c.ref2d[1] = ic % 3 + 1;
      c.iglope[0] = c.ref2d[0], c.iglope[1] = c.ref2d[1];
      c.typc = 10 + ic;
      c.sens = 1;
      inner += c.n - 2;
    }
    r.nvertices = 3;
    r.nbpoints = 3 + inner;
    table[1].umax = table[1].vmax = 1;
  }
  void element(const char *kind) {
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "%s", kind);
    std::snprintf(w->xos.element, sizeof w->xos.element, "%s", kind);
  }
  std::string put_file() {
    w->xo2d.communication = 1;
    std::FILE *f = std::tmpfile();
    put_dc(w, f, 1);
    std::string out(4096, '\0');
    std::rewind(f);
    out.resize(std::fread(out.data(), 1, out.size(), f));
    std::fclose(f);
    return out;
  }
  const xos_patch &patch() const { return w->xos_glo.TC2D[1]; }
};

TEST_F(Exchange, MixedQuadEdgesSpanFourIntervals) {
  element("q2.1");
  build({9, 9, 9});
  EXPECT_EQ(count_dc(w, 1, nullptr), 6);
  EXPECT_EQ(max_dc_edges(w), 12);  // 8 intervals of 2 nodes per curve
  const std::string text = put_file();
  ASSERT_EQ(status(), 0) << w->error.text;
  // Curve 1: corners 1 and 2, inner points 4..10, two edges of five nodes.
  EXPECT_NE(text.find("\n11 1 4 5 6 7\n11 7 8 9 10 2\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("q2.1\n24 6 -1\n", 0), 0u) << text;

  clear();
  build({7, 9, 9});
  EXPECT_GT(max_dc_edges(w), 0);  // 6 intervals pass the edge-node test
  put_file();
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "put_dc: wrong number of points ic 1 n 7 nsa 4\n");
}

TEST_F(Exchange, MemoryChannelEdgesAndANegativeSide) {
  element("p1");
  build({3, 3, 3});
  count_dc(w, 1, nullptr);
  const std::int32_t counts[4] = {patch().ms2d.jmax_P, patch().ms2d.jmax_E, 0, 0};
  w->xo2d.communication = 2;
  xotms_alloc_mesh_arrays(w);
  xotms_alloc_boundary_arrays(w, counts);
  ASSERT_EQ(status(), 0);
  w->xos_glo.TC2D[1].side = -2;
  put_dc(w, nullptr, 1);
  ASSERT_EQ(status(), 0) << w->error.text;
  const xoqms_msh &m = w->msh;
  EXPECT_EQ(m.nv, 6);
  EXPECT_EQ(m.ne, 6);
  EXPECT_EQ(m.nsd, 1);
  // Every edge reversed: curve 1 gives (4, 1), (2, 4).
  EXPECT_EQ(m.ee[1].a, 4);
  EXPECT_EQ(m.ee[1].b, 1);
  EXPECT_EQ(m.ee[2].a, 2);
  EXPECT_EQ(m.ee[1].ref, 11);
  // The domain side: the first edge of curve 2, reversed.
  EXPECT_EQ(m.sd[1].a, 5);
  EXPECT_EQ(m.sd[1].b, 2);
  EXPECT_DOUBLE_EQ(m.vx[4].u, 0.5);
  EXPECT_DOUBLE_EQ(m.vx[5].v, 0.5);

  w->xos.memory = 5;  // more points than the budget: nothing written
  clear();
  put_dc(w, nullptr, 1);
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.text, "stack overflow (too many points) 5\n");
}

// A patch pinched at a pole: curve 2 collapses to point c, its neighbours
// come from the same far point, the gap across the pole is short.
void plane_point(xow *, int, const double uv[2], double xyz[3]) { xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0; }

TEST_F(Exchange, APinchClosesThePoleWithTwoPointsAndThreeEdges) {
  element("p1");
  build({3, 2, 3});
  xos_patch &r = w->xos_glo.TC2D[1];
  // A: 1 -> 2 (far 1, pole 2), pole curve 2 -> 2, B: 2 -> 1.
  r.TC[2].sens = 0;
  r.TC[2].iglope[0] = r.TC[2].iglope[1] = 2;
  r.TC[3].iglope[0] = 2, r.TC[3].iglope[1] = 1;
  for (int ic : {1, 3}) {
    r.TC[ic].carte = qv::alloc_array<double>(4);
    r.TC[ic].carte[1] = r.TC[ic].carte[2] = r.TC[ic].carte[3] = 1;
  }
  w->xos_glo.eval.face_point = plane_point;
  w->xos.pinch = 1;
  count_dc(w, 1, nullptr);
  EXPECT_EQ(r.pinch_curve, 2);
  EXPECT_EQ(r.ms2d.jmax_P, r.nbpoints + 2);
  const std::string text = put_file();
  ASSERT_EQ(status(), 0) << w->error.text;
  const int p = r.nbpoints + 1;
  const std::string closure = "2 4 " + std::to_string(p) + "\n2 " + std::to_string(p) + " " +
                              std::to_string(p + 1) + "\n2 " + std::to_string(p + 1) + " 5\n";
  EXPECT_NE(text.find(closure), std::string::npos) << text;
}

// The sizes go to the meshed patch's record, where the mapping into space
// reads them for the decimating end (the patch table of the CAD stays
// without them).
TEST_F(Exchange, SizesReadBackFromTheMesher) {
  element("p1");
  build({3, 3, 3});
  w->xo2d.communication = 2;
  xotms_alloc_mesh_arrays(w);
  ASSERT_EQ(status(), 0);
  ASSERT_TRUE(w->msh.vx.holds(6));
  w->msh.nv = 3;  // the box corners only
  get_hsiso(w, 1);
  EXPECT_EQ(w->xos_glo.TC2D[1].hsiso.count, 0);
  EXPECT_EQ(w->xos_glo.TC2D[1].hsiso.kind, 1);
  w->msh.nv = 6;  // two vertices, then the four corners
  w->msh.vx[1].h = 0.25, w->msh.vx[2].h = 0.5;
  get_hsiso(w, 1);
  const auto &h = w->xos_glo.TC2D[1].hsiso;
  ASSERT_EQ(h.count, 2);
  EXPECT_EQ(h.carte[1], 0.25);
  EXPECT_EQ(h.carte[2], 0.5);
  EXPECT_EQ(table[1].hsiso.count, 0);
  EXPECT_EQ(table[1].hsiso.carte, nullptr);
}

TEST_F(Exchange, SizeFieldsAsTextAndAsMetrics) {
  element("p1");
  build({3, 3, 3});
  xos_patch &r = w->xos_glo.TC2D[1];
  for (int ic = 1; ic <= 3; ++ic) {
    r.TC[ic].carte = qv::alloc_array<double>(4);
    for (int k = 1; k <= 3; ++k) r.TC[ic].carte[k] = 0.1 * ic + 0.01 * k;
  }
  w->xo2d.communication = 2;
  xotms_alloc_mesh_arrays(w);
  ASSERT_EQ(status(), 0);
  count_dc(w, 1, nullptr);
  const std::int32_t counts[4] = {r.ms2d.jmax_P, r.ms2d.jmax_E, 0, 0};
  xotms_alloc_boundary_arrays(w, counts);
  put_dc(w, nullptr, 1);
  ASSERT_EQ(status(), 0);

  // Isotropic, in memory: point 4 is curve 1's middle, corner 2 ends curve 1 and starts curve 2.
  pxr_size_field(w, nullptr, 1);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(w->msh.mem_nsizes, 6);
  EXPECT_EQ(w->msh.mem_sizekind, 1);
  EXPECT_DOUBLE_EQ(w->msh.vx[4].h, 0.12);
  EXPECT_DOUBLE_EQ(w->msh.vx[2].h, 0.21);  // written last by curve 2
  EXPECT_GT(w->msh.vx[4].m11, 0);

  // Through the file: "N 1" then one size a line.
  w->xo2d.communication = 1;
  std::FILE *f = std::tmpfile();
  pxr_size_field(w, f, 1);
  std::rewind(f);
  int n = 0, kind = 0;
  ASSERT_EQ(std::fscanf(f, "%d %d", &n, &kind), 2);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(kind, 1);
  double h = 0;
  for (int k = 1; k <= 4; ++k) ASSERT_EQ(std::fscanf(f, "%lf", &h), 1);
  EXPECT_DOUBLE_EQ(h, 0.12);
  std::fclose(f);

  // Anisotropic: "N 6", each tensor of the curvature-free plane at hgeomax.
  w->xos.hgeo_flag = 11;
  w->xos.hgeomin = 0.001, w->xos.hgeomax = 2;
  w->xos_glo.kappamin = 0.01, w->xos_glo.lambdas = 0.1, w->xos_glo.normal_dev_s = 0.01;
  f = std::tmpfile();
  pxr_size_field(w, f, 1);
  ASSERT_EQ(status(), 0) << w->error.text;
  std::rewind(f);
  ASSERT_EQ(std::fscanf(f, "%d %d", &n, &kind), 2);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(kind, 6);
  std::fclose(f);
}

}  // namespace
