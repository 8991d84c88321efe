// The size map of a gradation pass on the previous pass's mesh and its
// gradation along the background's edges.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "plexura/kernel/ondrel_m/ondrel_edge_graph.h"
#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"
#include "testing/alloc_hook.h"

namespace {

using ondrel_test::filled;
using ondrel_test::OndrelCore;

struct BackgroundSizes : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    std::snprintf(w->file_dir, sizeof w->file_dir, "%s", "");
    w->xos.gradation_iterations = 2;
    w->xo2d.gradation = 1.2;
    w->xo2d.verb = 10;
  }
  // One background patch of two triangles on the points 1..4 of the unit
  // square, sizes h.
  bool built = false;
  void square(const char *element, std::vector<double> h) {
    if (built) {  // a fresh run for each background
      const xos_settings kept = w->xos;
      TearDown();
      SetUp();
      w->xos = kept;
    }
    built = true;
    xos_glo_block &g = w->xos_glo;
    make_patches({0});
    g.BACKTC2D = qv::alloc_array<xos_patch>(2);
    pxr_alloc_curve_table(w, &g.BACKTC2D[1], 0);
    xos_patch &r = g.BACKTC2D[1];
    std::snprintf(r.ms2d.element, sizeof r.ms2d.element, "%s", element);
    r.ms2d.F = filled<std::int32_t>({1, 2, 3, 1, 3, 4});
    r.ms2d.FRef = filled<std::int32_t>({0, 1, 1});
    r.ms2d.jmax_F = 2;
    r.ms2d.nsubdomains = 1;
    r.iglops = filled<std::int32_t>({0, 1, 2, 3, 4});
    g.npoints = 4;
    g.vertices_xyz = filled<double>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    g.backmap = qv::alloc_array<double>(5);
    for (int p = 1; p <= 4; ++p) g.backmap[p] = h[p - 1];
    g.backflags = qv::alloc_array<std::int32_t>(5);
    g.nbackmap = 4;
  }
};

TEST_F(BackgroundSizes, SurfaceGradationLowersSizesAlongTheBackgroundEdges) {
  square("p1", {0.1, 10, 10, 10});
  gradate_surf(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_TRUE(said("gradate_surf: 5 edges\n")) << text();
  const double *h = w->xos_glo.backmap;
  EXPECT_EQ(h[1], 0.1);
  for (int p = 2; p <= 4; ++p) {
    EXPECT_LT(h[p], 2) << p;  // within reach of the small size at one edge
    EXPECT_GT(h[p], 0.1) << p;
  }
  // No iteration: nothing changes.
  square("p1", {0.1, 10, 10, 10});
  w->xos.gradation_iterations = 0;
  gradate_surf(w);
  EXPECT_EQ(w->xos_glo.backmap[2], 10);
}

TEST_F(BackgroundSizes, SurfaceGradationRefusesUnknownElementsAndOtherCounts) {
  square("q2.0", {1, 1, 1, 1});
  gradate_surf(w);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "gradate_surf: unknown element 'q2.0'\n");
  clear();
  square("p1", {1, 1, 1, 1});
  w->xos_glo.nbackmap = 3;
  gradate_surf(w);
  EXPECT_STREQ(w->error.text, "number of points in mesh different from sizemap: 4 != 3\n");
}

TEST_F(BackgroundSizes, SizeFilesOfTheBackgroundAreCheckedAndClamped) {
  struct Case {
    std::string content;
    const char *message;  // null: accepted
  };
  const std::vector<Case> cases = {
      {"3 1 3 2\n1\n2\n3\n", "init_mesh_disc: number of points in x.back.bb = 3 < 4\n"},
      {"3 1 4 1\n1\n2\n3\n4\n", "typec 1 != 2\n"},
      {"3 1 5 2\n0.001\n2\n300\n4\n5\n", nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    square("p1", {1, 1, 1, 1});
    ondrel_release(w->xos_glo.backmap);
    xoshare_test::write_text("x.back.bb", c.content);
    w->xos.hphy_flag = 3;
    w->xos.hgeo_flag = 0;
    w->xos.hphymin = 0.01, w->xos.hphymax = 100;
    w->xos.gradation_iterations = 0;
    init_mesh_disc(w);
    if (c.message) {
      EXPECT_EQ(status(), 4);
      EXPECT_STREQ(w->error.text, c.message);
    } else {
      ASSERT_EQ(status(), 0) << w->error.text;
      EXPECT_EQ(w->xos_glo.nbackmap, 5);
      EXPECT_EQ(w->xos_glo.backmap[1], 0.01);
      EXPECT_EQ(w->xos_glo.backmap[3], 100);
      EXPECT_NE(w->xos_glo.backflags, nullptr);  // also for the size files
    }
    clear();
  }
  // Sizes per point (hphy_flag 5): type 1, bounded, a missing size defaulted.
  for (const char *content : {"3 1 4 2\n1\n2\n3\n4\n", "3 1 5 1\n0.001\n0\n300\n4\n5\n"}) {
    SCOPED_TRACE(content);
    square("p1", {1, 1, 1, 1});
    ondrel_release(w->xos_glo.backmap);
    xoshare_test::write_text("x.bb", content);
    w->xos.hphy_flag = 5;
    w->xos.hgeo_flag = 0;
    w->xos.hphymin = 0.01, w->xos.hphymax = 100, w->xos.hphydef = 7;
    w->xos.gradation_iterations = 0;
    init_mesh_disc(w);
    if (content[6] == '2') {
      EXPECT_EQ(status(), 4);
      EXPECT_STREQ(w->error.text, "typec 2 != 1\n");
    } else {
      ASSERT_EQ(status(), 0) << w->error.text;
      const double *h = w->xos_glo.backmap;
      EXPECT_EQ(h[1], 0.01);
      EXPECT_EQ(h[2], 7);
      EXPECT_EQ(h[3], 100);
      EXPECT_EQ(h[4], 4);
    }
    clear();
  }
  // No physical size: every point unconstrained.
  square("p1", {1, 1, 1, 1});
  w->xos.hphy_flag = 0;
  w->xos.hgeo_flag = 0;
  init_mesh_disc(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  for (int p = 1; p <= 4; ++p) EXPECT_EQ(w->xos_glo.backmap[p], 1e38);
  w->xos.hphy_flag = 7;
  init_mesh_disc(w);
  EXPECT_STREQ(w->error.text, "init_mesh_disc: hphy_flag 7\n");
}

// The proximity sizes handed back by the session, answered by hand.
struct ProximitySizes : BackgroundSizes {
  static inline double answer[5] = {};
  static inline int result = 0;
  void SetUp() override {
    BackgroundSizes::SetUp();
    square("p1", {1, 1, 1, 1});
    w->use_volume_proximity = 1;
    w->volume_proximity_ratio = 1;
    w->xos.hgeomin = 0.4;
    w->xos_glo.volume_proximity = [](xow *, double *sizes) {
      for (int i = 1; i <= 4; ++i) sizes[i] = answer[i];
      return result;
    };
  }
};

TEST_F(ProximitySizes, SizesComeDownToTheProximity) {
  const double nan = std::nan("");
  struct Case {
    int intermediate;
    double p[4], want[4];
  };
  // Final pass: down to the proximity, never below hgeomin, never up; a
  // point without an answer keeps its size. Before the last pass a
  // proximity of 0 halves the size.
  for (const Case &c :
       {Case{0, {0.6, 0.1, 2, nan}, {0.6, 0.4, 1, 1}}, Case{1, {0, 0.6, nan, 0}, {0.5, 0.6, 1, 0.5}}}) {
    SCOPED_TRACE(c.intermediate);
    for (int i = 1; i <= 4; ++i) answer[i] = c.p[i - 1], w->xos_glo.backmap[i] = 1;
    result = 0;
    w->intermediate_pass = c.intermediate;
    pxr_apply_volume_proximity(w);
    ASSERT_EQ(status(), 0) << text();
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(w->xos_glo.backmap[i], c.want[i - 1]) << i;
  }
  // A failed computation is no error: the sizes stay.
  result = 1;
  answer[1] = 0.1;
  pxr_apply_volume_proximity(w);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("fail in the proximity process, keep meshing\n")) << text();
  EXPECT_EQ(w->xos_glo.backmap[1], 0.5);
  // Memory short in the session: status 2.
  result = -5;
  pxr_apply_volume_proximity(w);
  EXPECT_EQ(status(), 2);
}

// The volume gradation over the square and a fifth point above it, the
// tetrahedral mesh answered by hand.
struct VolumeGradation : BackgroundSizes {
  static inline std::vector<std::int32_t> tets;
  static inline int result = 0, calls = 0;
  static inline double volume = 1.5;
  static inline double *reset = nullptr;  // set back to 10 before each grading
  void SetUp() override {
    BackgroundSizes::SetUp();
    square("p1", {0.1, 0.2, 0.3, 0.2});
    xos_glo_block &g = w->xos_glo;
    ondrel_release(g.vertices_xyz);
    ondrel_release(g.backmap);
    ondrel_release(g.backflags);
    g.npoints = g.nbackmap = 5;
    g.vertices_xyz = filled<double>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0.5, 1});
    g.backmap = filled<double>({0, 0.1, 0.2, 0.3, 0.2, 10});
    g.backflags = qv::alloc_array<std::int32_t>(6);
    tets = {1, 2, 3, 5};
    result = calls = 0;
    volume = 1.5;
    reset = nullptr;
    g.volume_tetrahedra = [](xow *, const double *, int, std::int32_t **t, int *n) {
      ++calls;
      if (result != 0) return result;
      *t = qv::alloc_array<std::int32_t>(tets.size());
      std::copy(tets.begin(), tets.end(), *t);
      *n = static_cast<int>(tets.size() / 4);
      return 0;
    };
    w->up.gradation_parameters = [](const xow *, double *v, int *) {
      *v = volume;
      if (reset) *reset = 10;
    };
  }
  int rounds() const {
    int n = 0;
    for (std::size_t at = 0; (at = text().find("gradate_surf: gradation", at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

TEST_F(VolumeGradation, FourOfTheSixTetrahedronEdgesThatAreNoSurfaceEdges) {
  struct Case {
    std::vector<std::int32_t> tets;
    int patch_status;
    std::vector<std::pair<int, int>> want;
  };
  // (1,2,3,4) without surface: its four sides, not the diagonals (1,3),
  // (2,4); with the square's edges none is left; the closing vertices 6..8
  // never take part.
  for (const Case &c : {Case{{1, 2, 3, 4}, 1, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}}, Case{{1, 2, 3, 4}, 0, {}},
                        Case{{1, 5, 6, 7, 3, 5, 8, 2}, 0, {{1, 5}, {3, 5}}}}) {
    w->xos_glo.BACKTC2D[1].status = c.patch_status;
    gradation_volume_record r{};
    r.tetrahedra = qv::alloc_array<std::int32_t>(c.tets.size());
    std::copy(c.tets.begin(), c.tets.end(), r.tetrahedra);
    r.ntet = static_cast<int>(c.tets.size() / 4);
    r.nsurf = 5;
    ASSERT_EQ(gradate_vol_edges(w, &r), 0);
    EXPECT_EQ(r.volume_edges->count, static_cast<int>(c.want.size()));
    for (const auto &[a, b] : c.want) EXPECT_NE(qv::key_set_find(r.volume_edges, {a, b}), 0) << a << "," << b;
    EXPECT_EQ(qv::key_set_find(r.volume_edges, {1, 3}), 0);
    EXPECT_EQ(qv::key_set_find(r.volume_edges, {2, 4}), 0);
    pxr_free_volume_gradation(&r);
  }
  // An unknown kind: status 4 with its text, no surface edge from it.
  w->xos_glo.BACKTC2D[1].status = 0;
  std::snprintf(w->xos_glo.BACKTC2D[1].ms2d.element, 8, "p2");
  gradation_volume_record r{};
  r.tetrahedra = filled<std::int32_t>({1, 2, 3, 4});
  r.ntet = 1;
  r.nsurf = 5;
  EXPECT_EQ(gradate_vol_edges(w, &r), 0);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "gradate_surf: unknown element 'p2'\n");
  EXPECT_EQ(r.volume_edges->count, 4);
  pxr_free_volume_gradation(&r);
}

TEST_F(VolumeGradation, RoundsRunUntilTheVolumeStepChangesAtMostFivePercent) {
  // The point above the square comes down along (3,5) and (5,1); the next
  // round finds nothing to change.
  ASSERT_EQ(gradate_surf_vol(w), 0) << text();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rounds(), 2);
  EXPECT_LT(w->xos_glo.backmap[5], 1);
  EXPECT_GT(w->xos_glo.backmap[5], 0.1);
  // Sizes already graded: one round.
  clear();
  ASSERT_EQ(gradate_surf_vol(w), 0);
  EXPECT_EQ(rounds(), 1);
  // Changes that never settle: exactly ten rounds.
  clear();
  reset = &w->xos_glo.backmap[5];
  ASSERT_EQ(gradate_surf_vol(w), 0);
  EXPECT_EQ(rounds(), 10);
  // The point records were computed in the first round only.
  EXPECT_EQ(w->xos_glo.recompute_backmap_aniso, 0);
  clear();
  reset = nullptr;
  ASSERT_EQ(gradate_surf_vol(w), 0);
  EXPECT_EQ(rounds(), 1);
  EXPECT_EQ(w->xos_glo.recompute_backmap_aniso, 1);
}

TEST_F(VolumeGradation, WithoutVolumeOrTetrahedraOneSurfaceRound) {
  // No volume gradation: no tetra session, one surface round.
  volume = 0;
  ASSERT_EQ(gradate_surf_vol(w), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(rounds(), 1);
  EXPECT_EQ(w->xos_glo.backmap[5], 10);
  // The tetra mesher fails: the line on standard output, one surface round.
  clear();
  volume = 1.5;
  result = 1;
  testing::internal::CaptureStdout();
  ASSERT_EQ(gradate_surf_vol(w), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "UNABLE TO PROCESS VOLUMIC GRADATION\n");
  EXPECT_EQ(rounds(), 1);
  EXPECT_EQ(w->xos_glo.backmap[5], 10);
  // Memory short in the session: status 2; no iteration: nothing at all.
  clear();
  result = -5;
  EXPECT_EQ(gradate_surf_vol(w), -5);
  EXPECT_EQ(status(), 2);
  clear();
  calls = 0;
  w->xos.gradation_iterations = 0;
  EXPECT_EQ(gradate_surf_vol(w), 0);
  EXPECT_EQ(calls, 0);
}

TEST(AnisoRecords, LimitAlongScalesOrBendsTheRecordAsTheBackgroundAllows) {
  // Both sizes scaled when the background size allows it.
  pxr_aniso_size r{{1, 0, 0}, {0, 1, 0}, 0, 0, 2, 4};
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  pxr_aniso_limit_along(nullptr, &r, x, 2, 1, 0.5);
  EXPECT_DOUBLE_EQ(r.h1, 1);
  EXPECT_DOUBLE_EQ(r.h2, 2);
  // Otherwise h1 takes hb and h2 gives the target along u.
  pxr_aniso_size q{{1, 0, 0}, {0, 1, 0}, 0, 0, 2, 4};
  pxr_aniso_limit_along(nullptr, &q, y, 4, 3, 2.5);
  EXPECT_DOUBLE_EQ(q.h1, 2.5);
  EXPECT_NEAR(pxr_aniso_size_along(&q, y), 3, 1e-12);
  // Nothing when the background size is above h2 or no lowering is asked.
  pxr_aniso_size p{{1, 0, 0}, {0, 1, 0}, 0, 0, 2, 4};
  pxr_aniso_limit_along(nullptr, &p, x, 2, 1, 5);
  pxr_aniso_limit_along(nullptr, &p, x, 1, 2, 0.1);
  EXPECT_EQ(p.h1, 2);
  EXPECT_EQ(p.h2, 4);
  // The bisection keeps the shock within the goal.
  const double f = pxr_aniso_bisect_size(0.5, 1, 2, 1, std::log(1.2));
  EXPECT_GE(f, 0.5);
  EXPECT_LE(f, 1);
}

TEST(AnisoRecords, AnEdgeGradesItsLargerEndToTheGradation) {
  const double x[3] = {1, 0, 0}, goal = std::log(1.2);
  struct Case {
    double M, N, J, bound;
    double rate, h;  // the edge's rate, H's size afterwards
  };
  // M = 1, N = 4 over length 1: L = 3/4/log 4, rate log 4/L, H down to
  // 1.2^L; ratios below 1.000001, a zero length or a graded edge change
  // nothing.
  const double L = 0.75 / std::log(4.0);
  for (const Case &c : {Case{1, 4, 1, 1, std::log(4.0) / L, std::pow(1.2, L)}, Case{1, 1.0000005, 1, 0.1, 0, 1.0000005},
                        Case{1, 4, 0, 1, 0, 4}, Case{1, 1.1, 1, 0.5, 0, 1.1}}) {
    SCOPED_TRACE(c.N);
    pxr_aniso_size G{{1, 0, 0}, {0, 1, 0}, 0, 0, c.M, c.M}, H{{1, 0, 0}, {0, 1, 0}, 0, 0, c.N, c.N};
    // Either order of the ends: the larger one is lowered.
    const double r = pxr_aniso_grade_edge(nullptr, &H, x, c.bound, &G, x, c.bound, c.J, goal);
    EXPECT_NEAR(r, c.rate, 1e-9);
    EXPECT_NEAR(pxr_aniso_size_along(&H, x), c.h, 1e-9);
    EXPECT_EQ(G.h1, c.M);
  }
  EXPECT_NEAR(L, 0.541, 5e-4);
  EXPECT_NEAR(std::log(4.0) / L, 2.56, 5e-3);
  EXPECT_NEAR(std::pow(1.2, L), 1.104, 5e-4);
  // H's bound above its size keeps it: the rate is still reported.
  pxr_aniso_size G{{1, 0, 0}, {0, 1, 0}, 0, 0, 1, 1}, H{{1, 0, 0}, {0, 1, 0}, 0, 0, 4, 4};
  EXPECT_GT(pxr_aniso_grade_edge(nullptr, &G, x, 1, &H, x, 5, 1, goal), goal);
  EXPECT_EQ(H.h2, 4);
}

}  // namespace

// Free wires over the square and its apex: A from surface vertex 1 to the
// apex 5 through one inner point; B and C meet at CAD vertex 20, off the
// surface, made once. Their segments are volume edges and their points
// are graded with the background.
TEST_F(VolumeGradation, FreeWiresAddTheirInnerPointsAndSegments) {
  static double a_xyz[] = {0, 0, 0, 0.2, 0.2, 0.5, 0.5, 0.5, 1}, b_xyz[] = {0.5, 0.5, 1, 2, 2, 2},
                c_xyz[] = {2, 2, 2, 0, 0, 0};
  static double a_sizes[3], b_sizes[2], c_sizes[2];
  static xos_free_wire wires[3];
  wires[0] = {{11, 15}, 3, a_xyz, a_sizes};
  wires[1] = {{15, 20}, 2, b_xyz, b_sizes};
  wires[2] = {{20, 11}, 2, c_xyz, c_sizes};
  std::fill(a_sizes, a_sizes + 3, 10.0);
  std::fill(b_sizes, b_sizes + 2, 10.0);
  std::fill(c_sizes, c_sizes + 2, 10.0);
  xos_glo_block &g = w->xos_glo;
  g.volume_free_wires = [](xow *, const xos_free_wire **out, int *count) {
    *out = wires;
    *count = 3;
    return 0;
  };
  g.cad_vertex_point = [](xow *, int id) { return id == 11 ? 1 : id == 15 ? 5 : 0; };
  gradation_volume_record r{};
  ASSERT_EQ(gradate_vol_input_mesh(w, &r), 0);
  ASSERT_EQ(r.nextra, 2);
  ASSERT_EQ(r.nextra_edges, 4);
  // Wire and rank: A's middle point, then B's end at CAD vertex 20.
  const std::vector<int> places = {r.extra_nodes[0].curve, r.extra_nodes[0].position, r.extra_nodes[1].curve,
                                   r.extra_nodes[1].position};
  EXPECT_EQ(places, (std::vector<int>{0, 1, 1, 1}));
  EXPECT_EQ(r.extra_xyz[3], 2);
  const std::vector<std::int32_t> edges(r.extra_edges, r.extra_edges + 8);
  EXPECT_EQ(edges, (std::vector<std::int32_t>{1, 6, 6, 5, 5, 7, 7, 1}));
  // With the square's sides as surface edges only the wires' segments are
  // volume edges; vertex 8 and above close the input and never take part.
  r.tetrahedra = filled<std::int32_t>({1, 2, 3, 4, 6, 7, 8, 9});
  r.ntet = 2;
  ASSERT_EQ(gradate_vol_edges(w, &r), 0);
  EXPECT_EQ(r.volume_edges->count, 5);  // the four segments and (6,7)
  double change = 0;
  ASSERT_EQ(gradate_vol_ext(w, &r, &change), 0) << text();
  EXPECT_GT(change, 0);
  EXPECT_LT(a_sizes[1], 1);  // from vertex 1's 0.1 along 0.57
  EXPECT_LT(g.backmap[5], 10);
  EXPECT_EQ(a_sizes[0], 10);  // the ends' sizes are the surface vertices'
  pxr_free_volume_gradation(&r);
  // A wire end on a surface vertex the core does not know: -1.
  g.point_ref_vertex_map = qv::int_map_new(4, 4);
  ASSERT_NE(g.point_ref_vertex_map, nullptr);
  ASSERT_NE(qv::int_map_set(g.point_ref_vertex_map, 5, 5), 0);
  EXPECT_EQ(gradate_vol_input_mesh(w, &r), -1);
  pxr_free_volume_gradation(&r);
}

namespace {

// The square's background with anisotropic records of its own (the
// sizes h at the points 1..4, isotropic) graded by the anisotropic
// surface gradation; backmap, the records' floor, well below them.
struct AnisoGradation : BackgroundSizes {
  void records(std::vector<double> h) {
    square("p1", {0.01, 0.01, 0.01, 0.01});
    xos_glo_block &g = w->xos_glo;
    xos_patch &r = g.BACKTC2D[1];
    r.ms2d.jmax_P = 8;
    r.ms2d.P = filled<double>({0, 0, 1, 0, 1, 1, 0, 1, -1, -1, 2, -1, 2, 2, -1, 2});
    r.backmap_aniso = qv::alloc_array<double>(40);
    for (int k = 0; k < 4; ++k) {
      double *x = r.backmap_aniso + 10 * k;
      const double rec[10] = {1, 0, 0, 0, 1, 0, 1, 1, h[k], h[k]};
      std::copy(rec, rec + 10, x);
    }
    g.recompute_backmap_aniso = 0;  // the records as given
    w->xos.hgeo_flag = 11;
    w->xo2d.verb = 20;
  }
  double size(int k) const { return w->xos_glo.BACKTC2D[1].backmap_aniso[10 * (k - 1) + 9]; }
};

}  // namespace

// An inner edge of length 1 from M = 1 to N = 4 at g = 1.2: L = 3/4/log 4,
// rate log 4 / L ~ 2.56, the far end down to 1.2^L ~ 1.104; a ratio of
// 1.0000005 changes nothing; no iteration allocates nothing.
TEST_F(AnisoGradation, InnerEdgesGradeTheirRecords) {
  records({1, 4, 4, 4});
  EXPECT_EQ(gradate_surf_all(w), 0) << w->error.text;
  EXPECT_EQ(w->xos.hgeo_flag, 11);
  EXPECT_TRUE(said("gradate_surf: gradation 1.2\n"));
  EXPECT_TRUE(said("gradate_surf_aniso: gradation 1.2\n"));
  EXPECT_NE(text().find("1 | goal 1.2 = exp(0.182322) | current = exp(2.56"), std::string::npos) << text();
  EXPECT_NEAR(size(2), std::pow(1.2, 0.75 / std::log(4.0)), 1e-9);
  EXPECT_NEAR(size(2), 1.104, 5e-4);
  EXPECT_EQ(size(1), 1);
  EXPECT_EQ(w->xos_glo.edge_head, nullptr);  // the scratch is released

  records({1, 1.0000005, 1, 1});
  gradate_surf_aniso(w);
  EXPECT_EQ(size(2), 1.0000005);
  EXPECT_EQ(text().find("current"), std::string::npos);

  records({1, 4, 4, 4});
  w->xos.gradation_iterations = 0;
  const long blocks = qv_test::live_blocks();
  gradate_surf_aniso(w);
  EXPECT_EQ(qv_test::live_blocks(), blocks);
  EXPECT_EQ(size(2), 4);
  EXPECT_TRUE(said("gradate_surf_aniso: gradation 1.2\n"));
  EXPECT_EQ(status(), 0);
}

// A mesh other than "p1", and memory short for the scratch: statuses 4 and 2.
TEST_F(AnisoGradation, UnknownElementsAndShortMemoryStop) {
  records({1, 4, 4, 4});
  std::snprintf(w->xos_glo.BACKTC2D[1].ms2d.element, 8, "q1.0");
  gradate_surf_aniso(w);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "unknown element 'q1.0'\n");
  records({1, 4, 4, 4});
  w->xo2d.verb = 0;
  qv_test::fail_allocation_after(0);
  gradate_surf_aniso(w);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status(), 2);
  EXPECT_NE(std::string(w->error.text).find("xow->share_glo.head"), std::string::npos) << w->error.text;
  EXPECT_EQ(size(2), 4);
}

namespace {

// A curve on the square's side from point 1 to point 2 (its one boundary
// edge), its 3D curve of two points with sizes 1 and 4, its polyline the
// first occurrence's points.
struct AnisoCurve : AnisoGradation {
  void curve(const std::vector<double> &polyline) {
    records({1, 4, 4, 4});
    xos_glo_block &g = w->xos_glo;
    xos_patch &r = g.BACKTC2D[1];
    pxr_free_patch_record(w, &r);
    pxr_alloc_curve_table(w, &r, 1);
    std::snprintf(r.ms2d.element, sizeof r.ms2d.element, "p1");
    r.ms2d.F = filled<std::int32_t>({1, 2, 3, 1, 3, 4});
    r.ms2d.FRef = filled<std::int32_t>({0, 1, 1});
    r.ms2d.jmax_F = 2;
    r.ms2d.jmax_P = 8;
    r.ms2d.nsubdomains = 1;
    r.iglops = filled<std::int32_t>({0, 1, 2, 3, 4});
    r.nvertices = 2;
    r.nbpoints = 2;
    r.backmap_aniso = qv::alloc_array<double>(40);
    for (int k = 0; k < 4; ++k) {
      const double h = k == 0 ? 1 : 4, rec[10] = {1, 0, 0, 0, 1, 0, 1, 1, h, h};
      std::copy(rec, rec + 10, r.backmap_aniso + 10 * k);
    }
    xos_curve &c = r.TC[1];
    c.n = 2;
    c.refc = 1;
    c.sens = 1;
    c.ref2d[0] = 1, c.ref2d[1] = 2;
    c.iglope[0] = 1, c.iglope[1] = 2;
    pxr_alloc_curve_table(w, g.BACKC3D, 1);
    xos_curve &C = g.BACKC3D->TC[1];
    C.n = 2;
    C.s3d = filled<double>({0, 0, 1});
    C.carte = filled<double>({0, 1, 4});
    // The first occurrence: patch 1's curve 1 in TSMO.
    pxr_free_patch_record(w, &table[1]);
    pxr_alloc_curve_table(w, &table[1], 1);
    xos_curve &T = table[1].TC[1];
    T.n = 2;
    T.refc = 1;
    T.sens = 1;
    T.s3d = filled<double>({0, 0, 1});
    T.xyz = qv::alloc_array<double>(6);
    std::copy(polyline.begin(), polyline.end(), T.xyz);
    g.curv_head = filled<std::int32_t>({0, 1});
    g.curv_list = filled<std::int32_t>({0, 1, 1});
    g.ncurv_head = g.ncurv_list = 1;
  }
};

}  // namespace

// The side (1, 2) is the patch's boundary edge: its record names the curve,
// the 3D points of its two ends and the polyline's segment at each; the
// curve's sizes go into the records seen from it and the graded records
// back into them. A polyline segment of no length skips the edge.
TEST_F(AnisoCurve, BoundaryEdgesCarryTheCurveSizes) {
  curve({0, 0, 0, 1, 0, 0});
  xos_glo_block &g = w->xos_glo;
  {
    pxr_edge_graph graph{w};
    ASSERT_TRUE(graph.alloc(4, 100));
    set_aniso_backmaps(w);  // no recomputation: the end records copied
    std::int32_t tfro[5] = {};
    int count = 0;
    ASSERT_EQ(pxr_aniso_patch_edges(w, 1, g.BACKTC2D, tfro, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(g.nedge, 5);
    EXPECT_EQ(std::vector<int>(tfro, tfro + 5), (std::vector<int>{1, 1, 2, 1, 1}));
  }
  ASSERT_EQ(gradate_surf_all(w), 0) << w->error.text;
  EXPECT_NEAR(g.BACKC3D->TC[1].carte[2], std::pow(1.2, 0.75 / std::log(4.0)), 1e-9);
  EXPECT_NEAR(size(2), g.BACKC3D->TC[1].carte[2], 1e-12);
  EXPECT_EQ(g.BACKC3D->TC[1].carte[1], 1);

  // The same with the polyline's one segment of no length: the curve's
  // sizes stay and the side is graded from the inside only.
  TearDown();
  SetUp();
  curve({0, 0, 0, 0, 0, 0});
  ASSERT_EQ(gradate_surf_all(w), 0) << w->error.text;
  EXPECT_EQ(w->xos_glo.BACKC3D->TC[1].carte[2], 4);
  EXPECT_EQ(w->xos_glo.BACKTC2D[1].backmap_extrem[19], 4);  // point 2 as the curve sees it
}

// The first background patch with more than four vertices carrying each point.
TEST_F(AnisoGradation, EachPointsFirstPatchVertex) {
  records({1, 1, 1, 1});
  xos_glo_block &g = w->xos_glo;
  std::int32_t origin[10] = {};
  ASSERT_EQ(pxr_first_patch_vertex(w, origin), 0);
  EXPECT_EQ(std::vector<int>(origin, origin + 8), (std::vector<int>{1, 1, 1, 2, 1, 3, 1, 4}));
  g.BACKTC2D[1].ms2d.jmax_P = 4;  // only the box corners: none
  ASSERT_EQ(pxr_first_patch_vertex(w, origin), 0);
  EXPECT_EQ(std::vector<int>(origin, origin + 8), std::vector<int>(8, 0));
}

// With intermedfile 1 and refs naming the patch's face, a debug run dumps
// the patch with its records before and after the gradation into the
// caller's debug directory; without a debug directory, or with refs
// naming no patch, nothing is written.
TEST_F(AnisoGradation, TracedPatchIsDumpedInDebugRunsOnly) {
  namespace fs = std::filesystem;
  fs::create_directory("dumps");
  w->xos.intermedfile = 1;
  w->xos.refs = 1;
  for (bool debug : {false, true}) {
    records({1, 4, 4, 4});
    w->xos.intermedfile = 1;
    w->xos.refs = 1;
    w->xos_glo.eval.face_point = [](xow *, int, const double uv[2], double xyz[3]) {
      xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0;
    };
    using directory = const char *(*)(const xow *);
    w->up.debug_directory = debug ? static_cast<directory>([](const xow *) { return "dumps"; }) : nullptr;
    gradate_surf_aniso(w);
    ASSERT_EQ(status(), 0) << w->error.text;
    EXPECT_EQ(fs::exists("dumps/intermed-1-aniso-1a.mesh"), debug);
    EXPECT_EQ(fs::exists("dumps/intermed-1-aniso-1b.mesh"), debug);
  }
  // 4 points with 16 around each, their 16-gons, the two triangles.
  std::ifstream in("dumps/intermed-1-aniso-1b.mesh");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("Vertices\n68\n0 0 0 0\n"), std::string::npos) << all.substr(0, 200);
  EXPECT_NE(all.find("Edges\n64\n5 6 2\n"), std::string::npos);
  EXPECT_NE(all.find("Triangles\n2\n1 2 3 1\n1 3 4 1\n\nEnd\n"), std::string::npos);
  fs::remove_all("dumps");
  fs::create_directory("dumps");
  records({1, 4, 4, 4});
  w->xos.intermedfile = 1;
  w->xos.refs = 7;
  w->up.debug_directory = [](const xow *) { return "dumps"; };
  gradate_surf_aniso(w);
  EXPECT_TRUE(fs::is_empty("dumps"));
  fs::remove_all("dumps");
}

// The volume step on the records: along a volume edge of length 1 from
// M = 1 to N = 4 with the volume gradation 1.5 the far end's record comes
// down to 1.5^L (the records of the vertices' first patch); its change is
// always reported as 0.
TEST_F(AnisoGradation, VolumeEdgesGradeTheFirstPatchRecords) {
  records({1, 4, 4, 4});
  w->up.gradation_parameters = [](const xow *, double *v, int *) { *v = 1.5; };
  gradation_volume_record r{};
  r.nsurf = 4;
  r.ntet = 1;
  r.volume_edges = qv::key_set_new<qv::pair_key>(4, 4);
  ASSERT_NE(qv::key_set_insert(r.volume_edges, {1, 2}), 0);
  r.vertex_origin = qv::alloc_array<std::int32_t>(8);
  ASSERT_EQ(pxr_first_patch_vertex(w, r.vertex_origin), 0);
  double change = 1;
  ASSERT_EQ(gradate_vol_aniso(w, &r, &change), 0) << w->error.text;
  EXPECT_EQ(change, 0);
  EXPECT_NEAR(size(2), std::pow(1.5, 0.75 / std::log(4.0)), 1e-9);
  EXPECT_EQ(size(3), 4);  // on no volume edge
  EXPECT_TRUE(said("gradate_vol_aniso: gradation 1.2\n"));
  pxr_free_volume_gradation(&r);
}

// The free wires' end sizes lower the records at their end vertices, and
// the curve-end records are taken again from them; memory short there is
// status 2, another failure ends the gradation without a status.
TEST_F(AnisoCurve, WireEndSizesComeIntoTheCurveEndRecords) {
  static int answer = 0;
  for (int a : {0, -5, 1}) {
    SCOPED_TRACE(a);
    TearDown();
    SetUp();
    curve({0, 0, 0, 1, 0, 0});
    answer = a;
    w->xos_glo.use_deprecated_lineic_mesher = 0;
    w->xos_glo.wire_end_sizes = [](xow *x) {
      double *r = x->xos_glo.BACKTC2D[1].backmap_aniso + 10;  // point 2
      r[8] = r[9] = 0.5;
      return answer;
    };
    gradate_surf_aniso(w);
    const xos_glo_block &g = w->xos_glo;
    EXPECT_EQ(status(), a == -5 ? 2 : 0);
    EXPECT_EQ(g.BACKC3D->TC[1].carte[2], a == 0 ? 0.5 : 4);
    EXPECT_EQ(g.BACKTC2D[1].backmap_extrem[19], a == 0 ? 0.5 : 4);
  }
}

// Records held by their isotropic sizes never come within the goal: each
// patch stops after its 500 passes and the outer loop once its rate has
// stood still from the 22nd iteration on.
TEST_F(AnisoGradation, ARateThatNeverSettlesStopsAtTheTwentySecondIteration) {
  records({1, 4, 4, 4});
  xos_glo_block &g = w->xos_glo;
  for (int p = 1; p <= 4; ++p) g.backmap[p] = 5;  // no record may go below its h2
  gradate_surf_aniso(w);
  ASSERT_EQ(status(), 0);
  int iterations = 0;
  for (std::size_t at = 0; (at = text().find("| current = exp(2.56", at)) != std::string::npos; ++at) ++iterations;
  EXPECT_EQ(iterations, 22);
  EXPECT_TRUE(said("22 | goal 1.2 = exp(0.182322) | end of loop\n")) << text();
  EXPECT_EQ(size(2), 4);
}
