// Face background meshes, the gradation of the vertex sizes between passes,
// the volume gradation and the proximity sizes (tetra calls on fakes), on
// hand-made records and on the box and cylinder meshed by the library.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/tests/generation_fixture.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/sizing/pxr_gradation.h"

namespace {

namespace fs = std::filesystem;
using generation_test::LineicFixture;

// ---- Background mesh ----

// The unit square as two triangles inside the box [-1,2]^2, the box filled
// by eight more triangles; point k has size k.
struct Background : ::testing::Test {
  // Handed to pxr_background_free in TearDown, so a test that drops some of its arrays must also
  // null the pointers.
  pxr_background_mesh *b = qv::alloc_array<pxr_background_mesh>(1);
  pxr_settings settings{};

  void SetUp() override {
    static constexpr double kPoints[8][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, -1}, {2, -1}, {2, 2}, {-1, 2}};
    // Vertex numbers count from 1. Triangles 1 and 2 form the square, split along its diagonal
    // from (0,0) to (1,1); the other eight reach the box corners 5 to 8.
    static constexpr int kTriangles[10][3] = {{1, 2, 3}, {1, 3, 4}, {5, 6, 2}, {5, 2, 1}, {6, 7, 3},
                                              {6, 3, 2}, {7, 8, 4}, {7, 4, 3}, {8, 5, 1}, {8, 1, 4}};
    b->uvmesh = qv::alloc_array<pxr_uvmesh>(1);
    pxr_uvmesh &m = *b->uvmesh;
    m.points = qv::alloc_array<double>(16);
    m.elements = qv::alloc_array<int>(60);
    // Eight points are stored but four are counted: the box corners lie past point_count, which is
    // how a vertex number above 4 is known to have no size or position in space.
    m.point_count = 4;
    m.element_count = 10;
    // The square's own triangles come first, so a triangle number up to inside_count is an own
    // one.
    m.inside_count = 2;
    for (int i = 0; i < 8; ++i) m.points[2 * i] = kPoints[i][0], m.points[2 * i + 1] = kPoints[i][1];
    for (int t = 0; t < 10; ++t) {
      int *e = m.elements + 6 * t;
      // Six ints per element: the vertex count, up to four vertex numbers from 1, then a mark that
      // is 1 for the square's own triangles and 0 for the box ones. Slot 4 is for a quadrangle and
      // is not written here.
      e[0] = 3, e[1] = kTriangles[t][0], e[2] = kTriangles[t][1], e[3] = kTriangles[t][2], e[5] = t < 2;
    }
    // Nine floats for each of the four real points and, below, three coordinates for each. The box
    // corners have no entry, so a lookup with their number would read past the end.
    b->metrics = qv::alloc_array<float>(36);
    b->xyz = qv::alloc_array<double>(12);
    for (int i = 0; i < 4; ++i) {
      // An isotropic size is the first of the nine floats; MetricIntersectsTheGrownMetrics stores
      // whole metrics over these before it uses them.
      b->metrics[9 * i] = static_cast<float>(i + 1);
      b->xyz[3 * i] = kPoints[i][0], b->xyz[3 * i + 1] = kPoints[i][1];
    }
    settings.max_size = 10;
    // With a logarithm of 1 a size grows by 1 per unit of distance, so the expected values below
    // are simply size plus distance.
    settings.log_gradation = 1;
    double lo[2], hi[2];
    ASSERT_EQ(pxr_background_prepare(b, lo, hi), 0);
    EXPECT_EQ(lo[0], -1);
    EXPECT_EQ(hi[1], 2);
  }
  void TearDown() override { pxr_background_free(b); }
  // Returns the triangle number from 1, or 0 when none holds the point. A hint of 0 names no
  // starting triangle. The status must be 0 even for a point that is not found, and the start
  // value -1 tells an unwritten answer from "not found".
  int locate(double u, double v, int hint, int *steps = nullptr) {
    const double uv[2] = {u, v};
    int t = -1, n = 0;
    EXPECT_EQ(pxr_background_locate(b, uv, hint, &t, &n), 0);
    if (steps) *steps = n;
    return t;
  }
};

// A walk crosses sides through this table, so a link that is not returned could lead it astray.
// There are three entries per triangle, numbered from 1, with 0 on the outer sides of the box.
TEST_F(Background, NeighboursAreMutual) {
  for (int t = 1; t <= 10; ++t)
    for (int s = 0; s < 3; ++s) {
      const int n = b->neighbours[3 * (t - 1) + s];
      if (n == 0) continue;
      const int *back = b->neighbours + 3 * (n - 1);
      EXPECT_TRUE(back[0] == t || back[1] == t || back[2] == t) << t << " " << s;
    }
  // Own elements are the points' triangles whenever they have one.
  for (int p = 0; p < 4; ++p) { EXPECT_LE(b->point_triangle[p], 2); }
}

TEST_F(Background, LocatesInsideOnSidesAndFromTheGrid) {
  // The diagonal is u = v: (0.8, 0.2) lies under it in triangle 1, and (0.2, 0.8) above it in
  // triangle 2.
  EXPECT_EQ(locate(0.8, 0.2, 0), 1);
  EXPECT_EQ(locate(0.2, 0.8, 0), 2);
  // On the diagonal shared by both: the first triangle reached.
  EXPECT_EQ(locate(0.5, 0.5, 1), 1);
  // The same point gives another answer with another hint, so callers cannot count on one fixed
  // triangle for a point on a shared side.
  EXPECT_EQ(locate(0.5, 0.5, 2), 2);
  // In a box triangle, walked to from a far hint.
  int steps = 0;
  // Triangle 3 is (-1,-1), (2,-1), (1,0). At u = 1.5 its upper side is at v = -0.5, so v = -0.8 is
  // inside. The hint 8 is at the top of the box, which forces a walk of several steps.
  EXPECT_EQ(locate(1.5, -0.8, 8, &steps), 3);
  EXPECT_GT(steps, 1);
  // Outside the box: the walk leaves the mesh.
  EXPECT_EQ(locate(5, 5, 1), 0);
  // No hint here, so a point outside the box must be turned down from the grid start as well as
  // from a walk.
  EXPECT_EQ(locate(-3, 0.5, 0), 0);
}

// The point (1.5, 0.5) is beyond the side u = 1 of triangle 1 and beyond the diagonal of triangle
// 2. Once that first side leads to triangle 2, the two send the walk back and forth, and it must
// end with "not found" instead of running on.
TEST_F(Background, CyclingWalkTriesTheOtherOrderThenGivesUp) {
  // Across side 0 of triangle 1 lies triangle 2, which leads back.
  b->neighbours[0] = 2;
  int steps = 0;
  EXPECT_EQ(locate(1.5, 0.5, 1, &steps), 0);
  // Two tries over the two triangles make four steps.
  EXPECT_EQ(steps, 4);
}

// A triangle counts as visited when its stamp equals the counter of the current walk, which spares
// clearing the array before each one. When the counter starts again, old stamps must be cleared,
// or a later walk reaching the same number would take them for its own.
TEST_F(Background, StampsResetPastTheLimit) {
  b->stamp_counter = 10000001;
  b->stamps[4] = 10000001;
  EXPECT_EQ(locate(0.8, 0.2, 0), 1);
  EXPECT_EQ(b->stamp_counter, 1);
  EXPECT_EQ(b->stamps[4], 0);
  // Triangle 1 was visited by this walk, so it holds the new counter value.
  EXPECT_EQ(b->stamps[0], 1);
}

TEST_F(Background, SizesGrowWithTheDistanceUpToTheLargest) {
  float h = 0;
  const double at_vertex[3] = {1, 0, 0};
  // At point 2 itself the candidates are 1 + 1, 2 + 0 and 3 + 1, and the smallest is the answer.
  EXPECT_EQ(pxr_background_size(b, settings, at_vertex, 1, &h), 0);
  EXPECT_FLOAT_EQ(h, 2);
  // (0.5, 0) in triangle 1: 1 + 0.5, 2 + 0.5, 3 + hypot(0.5, 1).
  const double mid[3] = {0.5, 0, 0};
  pxr_background_size(b, settings, mid, 1, &h);
  EXPECT_FLOAT_EQ(h, 1.5f);
  // The cap is below the 1.5 found just before, so it decides.
  settings.max_size = 1.2;
  pxr_background_size(b, settings, mid, 1, &h);
  EXPECT_FLOAT_EQ(h, 1.2f);
  // Box corners carry no size: a triangle of corners only gives max_size.
  int *e = b->uvmesh->elements + 6 * 2;
  // Triangle 3 turns from {5, 6, 2} into {5, 6, 7}, whose numbers are all above point_count.
  e[3] = 7;
  pxr_background_size(b, settings, mid, 3, &h);
  EXPECT_FLOAT_EQ(h, 1.2f);
}

TEST_F(Background, MetricIntersectsTheGrownMetrics) {
  // Whole metrics replace the single floats of SetUp, since the metric lookup reads all nine.
  for (int i = 0; i < 4; ++i) {
    pxr_metric m{};
    pxr_metric_set_iso(&m, static_cast<float>(i + 1));
    pxr_metric_store(b->metrics + 9 * i, m);
  }
  pxr_metric fresh{}, out{};
  // Larger than what the corners give at this point: 1 from point 1, 2 + 1 from point 2 and 3 +
  // 1.41 from point 3. The intersection keeps the smallest size, 1.
  pxr_metric_set_iso(&fresh, 8);
  const double at[3] = {0, 0, 0};
  ASSERT_EQ(pxr_background_metric(b, settings, at, 1, fresh, &out), 0);
  EXPECT_NEAR(out.h1, 1, 1e-5);
  EXPECT_NEAR(out.h2, 1, 1e-5);
}

TEST_F(Background, PrepareUnderFailingAllocations) {
  // Each run builds the search arrays afresh; the cleanup drops them.
  auto drop = [&] {
    // These three arrays and the grid are what prepare builds. They are nulled after release so
    // that neither the next run nor TearDown frees them twice.
    for (int **array : {&b->neighbours, &b->point_triangle, &b->stamps}) {
      quorvane_free(*array);
      *array = nullptr;
    }
    qv::destroy(b->grid);
    b->grid = nullptr;
  };
  // SetUp has already prepared the mesh, so its arrays go first; otherwise the first run would
  // overwrite the pointers and leak them.
  drop();
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        double lo[2], hi[2];
        const int status = pxr_background_prepare(b, lo, hi);
        // A run in which an allocation failed must report it as -5; the run without a failure must
        // succeed.
        EXPECT_EQ(status, qv_test::allocation_failed() ? -5 : 0);
      },
      drop);
  // Three arrays and the grid need at least four allocations, so a lower count would mean that
  // some failures were not tried.
  EXPECT_GT(failures, 3);
  double lo[2], hi[2];
  // The last cleanup left nothing behind. Building again shows that the failed runs did not damage
  // the input mesh, and gives the lookup below its arrays.
  ASSERT_EQ(pxr_background_prepare(b, lo, hi), 0);
  EXPECT_EQ(locate(0.8, 0.2, 0), 1);
}

// A mesh with no elements and a null background both end with -5, before any search array can be
// of use.
TEST(BackgroundPrepare, NoTriangleIsRefused) {
  auto *b = qv::alloc_array<pxr_background_mesh>(1);
  b->uvmesh = qv::alloc_array<pxr_uvmesh>(1);
  double lo[2], hi[2];
  EXPECT_EQ(pxr_background_prepare(b, lo, hi), -5);
  EXPECT_EQ(pxr_background_prepare(nullptr, lo, hi), -5);
  pxr_background_free(b);
}

// ---- Gradation passes on a hand-made list ----

struct GradatePass : LineicFixture {
  // Its edges pointer borrows the storage of the vector below; its fixed array is owned and
  // released in TearDown.
  pxr_gradation_edges list{};
  std::vector<pxr_gradation_edge> edges;

  void SetUp() override {
    LineicFixture::SetUp();
    // The logarithm is 1, so along a surface edge sizes may differ by at most the edge's length.
    process->settings->gradation = std::exp(1.0);
    process->settings->log_gradation = 1;
  }
  void TearDown() override {
    // Freed before the base fixture goes down; the edges belong to the vector and must not be
    // freed here.
    quorvane_free(list.fixed);
    LineicFixture::TearDown();
  }
  // n vertices on the x axis at the given abscissae with the given sizes.
  void vertices(const std::vector<double> &x, const std::vector<float> &h) {
    const int n = static_cast<int>(x.size());
    // An ASSERT in a helper leaves the helper, not the test that called it.
    ASSERT_EQ(pxr_vertices_reserve(&model(), n), 0);
    model().vertex_used = n;
    for (int v = 0; v < n; ++v) {
      model().vertex_xyz[3 * v] = x[v];
      pxr_metric m{};
      pxr_metric_set_iso(&m, h[v]);
      // A metric is stored for both modes; in isotropic mode the first float is then overwritten
      // with the plain size. The anisotropic flag must therefore be set before this helper is
      // called.
      pxr_metric_store(model().vertex_metrics + 9 * v, m);
      // Isotropic sizes are the first float.
      if (!process->settings->anisotropic) model().vertex_metrics[9 * v] = h[v];
    }
  }
  // Needs vertices() first, since the length is taken from the x coordinates. Vertex numbers count
  // from 0 here.
  void edge(int a, int b, int flags = 0) {
    edges.push_back({a, b, std::fabs(model().vertex_xyz[3 * a] - model().vertex_xyz[3 * b]), flags});
    // Set again after each push, because the vector may have moved its storage.
    list.edges = edges.data();
    list.count = list.capacity = static_cast<int>(edges.size());
  }
  // Call it once, after vertices(): the array is sized by vertex_used and replaces whatever
  // list.fixed held. Vertices that are not named count as free.
  void fix(std::initializer_list<int> vertices) {
    list.fixed = qv::alloc_array<int>(model().vertex_used);
    for (int v : vertices) list.fixed[v] = 1;
  }
  float size(int v) { return model().vertex_metrics[9 * v]; }
};

TEST_F(GradatePass, LargerSizeDropsToTheGradedOne) {
  vertices({0, 2}, {1, 10});
  edge(0, 1);
  double move = 0;
  ASSERT_EQ(pxr_gradate_pass(&model(), &list, &move), 0);
  // The edge is 2 long, so the neighbour of size 1 allows 1 + 2 x 1 = 3.
  EXPECT_FLOAT_EQ(size(1), 3);
  EXPECT_FLOAT_EQ(size(0), 1);
  // The move is relative to the old size: (10 - 3) / 10.
  EXPECT_NEAR(move, 0.7, 1e-6);
}

TEST_F(GradatePass, PrescribedSizeRaisesAFreeNeighbour) {
  vertices({0, 2}, {1, 10});
  edge(0, 1);
  fix({1});
  double move = 0;
  ASSERT_EQ(pxr_gradate_pass(&model(), &list, &move), 0);
  // A prescribed size cannot drop, so the free end is raised to the least size that fits: 10 - 2 x
  // 1 = 8.
  EXPECT_FLOAT_EQ(size(0), 8);
  // The raised vertex becomes prescribed too; otherwise a later edge could lower it again and
  // break the fit.
  EXPECT_EQ(list.fixed[0], 1);
  EXPECT_FLOAT_EQ(size(1), 10);
  // Measured against the old size again, (8 - 1) / 1, so a raise can give a move above 1.
  EXPECT_NEAR(move, 7, 1e-6);
}

// The edge breaks the gradation, 9 of difference over a length of 2, but neither end may change,
// so the pass must accept it and report no move.
TEST_F(GradatePass, TwoFixedVerticesAreLeftAlone) {
  vertices({0, 2}, {1, 10});
  edge(0, 1);
  fix({0, 1});
  double move = 0;
  ASSERT_EQ(pxr_gradate_pass(&model(), &list, &move), 0);
  EXPECT_FLOAT_EQ(size(0), 1);
  EXPECT_FLOAT_EQ(size(1), 10);
  EXPECT_EQ(move, 0);
}

TEST_F(GradatePass, VolumeEdgesUseTheVolumeRateAndChainsConverge) {
  process->settings->log_volume_gradation = 0.5;
  vertices({0, 1, 2, 4}, {1, 10, 10, 10});
  // The chain is listed from its far end, so one sweep in this order would change only vertex 1.
  // The right sizes show that the pass goes on until the change has travelled along the chain.
  edge(2, 3);
  edge(1, 2);
  edge(0, 1);
  edge(0, 3, kPxrGradationVolumeEdge);
  double move = 0;
  ASSERT_EQ(pxr_gradate_pass(&model(), &list, &move), 0);
  EXPECT_FLOAT_EQ(size(1), 2);
  EXPECT_FLOAT_EQ(size(2), 3);
  // The volume edge 0-3 is 4 long at rate 0.5 and gives 3; the surface edge 2-3 is 2 long at rate
  // 1 and gives 5.
  EXPECT_FLOAT_EQ(size(3), 3);  // min(1 + 4 x 0.5, 3 + 2)
}

TEST_F(GradatePass, AnisotropicSizesNeverBelowTheIsotropicFloor) {
  process->settings->anisotropic = 1;
  // The limits are far outside the sizes 1 to 10 used here, so they do not decide the result.
  process->settings->max_size = 100;
  process->settings->min_size = 0.01;
  process->settings->inverse_anisotropic_ratio = 0;
  vertices({0, 2, 5}, {10, 10, 10});
  // Vertex 0 is thin across y only: h1 = 1 along x, h2 = h3 = 6.
  pxr_metric m{};
  m.d1[0] = 1, m.d2[1] = 1, m.h1 = 1, m.h2 = 6, m.h3 = 6;
  pxr_metric_store(model().vertex_metrics, m);
  edge(0, 1);
  edge(1, 2);
  double move = 0;
  ASSERT_EQ(pxr_gradate_pass(&model(), &list, &move), 0);
  // The floor H follows min(h1, h2) graded: 1, 3, 6.
  const float floor[3] = {1, 3, 6};
  for (int v = 0; v < 3; ++v) {
    const pxr_metric g = pxr_metric_load(model().vertex_metrics + 9 * v);
    EXPECT_GE(g.h1, floor[v] - 1e-5f) << v;
    EXPECT_GE(g.h2, floor[v] - 1e-5f) << v;
    EXPECT_GE(g.h3, floor[v] - 1e-5f) << v;
  }
  const pxr_metric g1 = pxr_metric_load(model().vertex_metrics + 9);
  // Rules out a pass that would satisfy the floor by leaving vertex 1 at its size of 10.
  EXPECT_LT(std::min(g1.h1, g1.h2), 10);
  EXPECT_GT(move, 0.5);
}

// ---- Fakes of the tetra library ----

struct FakeTetra {
  int sessions = 0, deleted = 0, integrity_status = 0, get_mesh_calls = 0;
  // Kept from session_new because get_mesh receives only the session but needs a context to create
  // its mesh.
  quorvane_context_t *context = nullptr;
  std::vector<std::pair<std::string, std::string>> params;
  // What get_mesh will return, with vertex numbers from 1 as in the mesh interface. Left empty, it
  // plays a run that gives no tetrahedron.
  std::vector<std::array<int, 4>> tetrahedra;
  int input_vertices = 0;
  std::array<int, 3> input_triangle{};
  std::array<double, 3> last_auxiliary{};
  // Proximity.
  int proximity_sessions = 0, proximity_deleted = 0, compute_status = 0, mesh_triangles = 0, mesh_edges = 0;
  std::vector<std::array<int, 3>> triangles;
  std::vector<double> sizes;  // per vertex; kFail: the query fails
  // An exact marker compared with ==, so it must stay a value that no test uses as a real answer.
  static constexpr double kFail = -12345;
  std::vector<std::pair<std::string, std::string>> proximity_params;
  std::vector<std::string> written;

  // The library calls plain function pointers with no user data, so the static functions reach the
  // test's object through this. It must be set before any entry of the table is used.
  static FakeTetra *current;
  static FakeTetra &f() { return *current; }
  static quorvane_tetra_session_t *session_new(quorvane_context_t *c) {
    f().context = c;
    ++f().sessions;
    // A token that is not null; the fakes ignore the session argument and do not read through it.
    return reinterpret_cast<quorvane_tetra_session_t *>(current);
  }
  static int set_param(quorvane_tetra_session_t *, const char *n, const char *v) {
    f().params.emplace_back(n, v);
    return 0;
  }
  static int set_surface_mesh(quorvane_tetra_session_t *, quorvane_mesh_t *m) {
    // Reads back just what the tests check: the vertex count, the first triangle and the position
    // of the last vertex. Numbers count from 1, so the count is also the number of the last
    // vertex.
    quorvane_mesh_get_vertex_count(m, &f().input_vertices);
    quorvane_mesh_get_triangle_vertices(m, 1, f().input_triangle.data());
    quorvane_mesh_get_vertex_coordinates(m, f().input_vertices, f().last_auxiliary.data());
    return 0;
  }
  static int integrity(quorvane_tetra_session_t *) { return f().integrity_status; }
  static int get_mesh(quorvane_tetra_session_t *, quorvane_mesh_t **mesh) {
    ++f().get_mesh_calls;
    *mesh = quorvane_mesh_new_in_memory(f().context);
    // The vertex count must cover the numbers used by the tetrahedra; no coordinates are filled
    // in.
    quorvane_mesh_set_vertex_count(*mesh, f().input_vertices);
    const int n = static_cast<int>(f().tetrahedra.size());
    quorvane_mesh_set_tetrahedron_count(*mesh, n);
    for (int j = 0; j < n; ++j) quorvane_mesh_set_tetrahedron_vertices(*mesh, j + 1, f().tetrahedra[j].data());
    return 0;
  }
  static int session_delete(quorvane_tetra_session_t *) {
    ++f().deleted;
    return 0;
  }
  static pxr_proximity_session *proximity_new(quorvane_context_t *) {
    ++f().proximity_sessions;
    return reinterpret_cast<pxr_proximity_session *>(current);
  }
  static int proximity_param(pxr_proximity_session *, const char *n, const char *v) {
    f().proximity_params.emplace_back(n, v);
    return 0;
  }
  static int proximity_mesh(pxr_proximity_session *, quorvane_mesh_t *m) {
    // The counts are replaced on each call while the triangles add up over calls, so a test
    // reading triangles by index should look at the first call.
    quorvane_mesh_get_triangle_count(m, &f().mesh_triangles);
    quorvane_mesh_get_edge_count(m, &f().mesh_edges);
    for (int t = 1; t <= f().mesh_triangles; ++t) {
      std::array<int, 3> v{};
      quorvane_mesh_get_triangle_vertices(m, t, v.data());
      f().triangles.push_back(v);
    }
    return 0;
  }
  static int compute(pxr_proximity_session *) { return f().compute_status; }
  static int write(pxr_proximity_session *, const char *name) {
    f().written.emplace_back(name);
    return 0;
  }
  static int size(pxr_proximity_session *, int i, double *p) {
    // Vertices are asked for by numbers from 1. On failure the output is left as it was, so the
    // caller has to go by the status.
    if (i < 1 || i > static_cast<int>(f().sizes.size()) || f().sizes[i - 1] == kFail) return -1;
    *p = f().sizes[i - 1];
    return 0;
  }
  static int proximity_delete(pxr_proximity_session *) {
    ++f().proximity_deleted;
    return 0;
  }
  bool has_param(const std::vector<std::pair<std::string, std::string>> &list, const std::string &name) const {
    for (const auto &p : list)
      if (p.first == name) return true;
    return false;
  }
};
FakeTetra *FakeTetra::current = nullptr;

// The initialisers are matched by position, so their order must follow the fields of
// pxr_tetra_entries.
constexpr pxr_tetra_entries kFakeTetra = {
    FakeTetra::session_new,    FakeTetra::set_param, FakeTetra::set_surface_mesh, FakeTetra::integrity,
    FakeTetra::get_mesh,       FakeTetra::session_delete, FakeTetra::proximity_new, FakeTetra::proximity_param,
    FakeTetra::proximity_mesh, FakeTetra::compute,   FakeTetra::write,            FakeTetra::size,
    FakeTetra::proximity_delete,
};

// The box (or cylinder) meshed once by the library, sizes graded by g.
struct MeshedModel : LineicFixture {
  FakeTetra fake;

  void SetUp() override {
    LineicFixture::SetUp();
    FakeTetra::current = &fake;
    process->flags |= kPxrProcessFaceMesher;
    process->face_mesher_core = nullptr;
    // No further passes in the loop: the tests call the gradation themselves on the mesh of the
    // first pass.
    process->settings->gradation_iterations = 0;
    set_gradation(1.2);
  }
  // The pointer is cleared after the base fixture is down, since the fake dies with this object.
  void TearDown() override {
    LineicFixture::TearDown();
    FakeTetra::current = nullptr;
  }
  void set_gradation(double g) {
    // The two settings go together: the rate is applied through the logarithm, so changing one
    // alone would leave them at odds.
    process->settings->gradation = g;
    process->settings->log_gradation = std::log(g);
  }
  // Sizes 0.15 at the origin growing at 0.6 per unit of distance.
  static int corner_size(const double xyz[3], double *size, void *) {
    *size = 0.15 + 0.6 * std::sqrt(xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2]);
    return 0;
  }
  void varying_sizes() {
    pxr_settings &s = *process->settings;
    // Must be called before meshing, because the callback is asked for sizes while the mesh is
    // made. Its growth of 0.6 per unit is well above log(1.2), about 0.18, so the gradation has
    // sizes to lower.
    s.physical_mode = kPxrModeLocal;
    s.size_callbacks[kPxrCallbackType7] = {reinterpret_cast<quorvane_sizemap_fn>(corner_size), nullptr};
  }
  // One pass of the loop (no gradation: no further pass).
  void mesh_once() {
    ASSERT_EQ(pxr_generation_loop(process), 0);
    ASSERT_EQ(process->pass, 1);
    for (int i = 0; i < model().face_count; ++i) { ASSERT_GT(model().faces[i].uvmesh->inside_count, 0) << i; }
  }
  std::vector<float> sizes() {
    // Copies all nine floats per vertex, so the size of vertex v is at index 9 * v in the result.
    return std::vector<float>(model().vertex_metrics, model().vertex_metrics + 9 * model().vertex_used);
  }
  // Calls fn(a, b) on the distinct global edges of the faces' own elements.
  template <class Fn>
  void for_each_face_edge(Fn &&fn) {
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < model().face_count; ++i) {
      const pxr_face &f = model().faces[i];
      const pxr_uvmesh &m = *f.uvmesh;
      for (int k = 0; k < m.inside_count; ++k)
        for (int c = 0; c < 3; ++c) {
          // Element vertices are local numbers from 1, while local_map is indexed from 0 and gives
          // global vertices from 0.
          const int a = f.local_map[m.elements[6 * k + 1 + c] - 1];
          const int b = f.local_map[m.elements[6 * k + 1 + (c + 1) % 3] - 1];
          // Stored with the smaller number first, so an edge shared by two triangles, or by two
          // faces, is visited once. Edges whose ends are the same global vertex are skipped.
          if (a != b && seen.insert({std::min(a, b), std::max(a, b)}).second) fn(a, b);
        }
    }
  }
  double length(int a, int b) {
    const double *x = model().vertex_xyz + 3 * a, *y = model().vertex_xyz + 3 * b;
    return std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]);
  }
  // Interior point k of face i, global vertex from 1.
  int interior(int i, int k) {
    const pxr_face &f = model().faces[i];
    // A face's boundary points come first in its local order and the interior ones follow. The
    // result counts from 1 as in the tetra meshes, so users of the vertex arrays subtract 1.
    return f.local_map[f.uvmesh->boundary_point_count + k] + 1;
  }
  void expect_graded(double log_g, int edges = 100) {
    int checked = 0;
    for_each_face_edge([&](int a, int b) {
      const float sa = size_of(a), sb = size_of(b);
      // One per cent and a small constant allow for rounding in the stored floats. At g = 1.2 an
      // edge of length 0.5 allows a difference of about 0.092.
      EXPECT_LE(std::fabs(sa - sb), log_g * length(a, b) * 1.01 + 1e-6) << a << " " << b;
      ++checked;
    });
    // Without this the test would pass on a mesh with no edges to check.
    EXPECT_GT(checked, edges);
  }
};

TEST_F(MeshedModel, BoxSizesGradedAndChangesMarked) {
  varying_sizes();
  import_box();
  mesh_once();
  const std::vector<float> raw = sizes();
  // At this level the passes print their iterations, and the recorded text is then counted.
  process->verbose = 4;
  ASSERT_EQ(pxr_gradation(&model()), 0);
  process->verbose = 0;
  EXPECT_EQ(count_of("\nGradate iso : iter 1\n"), 1);  // one surface pass
  EXPECT_GT(count_of("\nGradate iso : iter 2\n"), 0);
  expect_graded(std::log(1.2));
  int lowered = 0;
  for (int v = 0; v < model().vertex_used; ++v) {
    EXPECT_LE(size_of(v), raw[9 * v]) << v;  // never raised without prescribed lines
    lowered += size_of(v) < raw[9 * v];
  }
  EXPECT_GT(lowered, 10);
  // Every face holds a lowered vertex and is meshed again, with its edges.
  for (int i = 0; i < 6; ++i) { EXPECT_TRUE(model().faces[i].flags & kPxrFaceToMesh) << i; }
  EXPECT_EQ(fake.sessions, 0);  // no volume gradation, no proximity
  EXPECT_EQ(fake.proximity_sessions, 0);
}

TEST_F(MeshedModel, LaterPassSizesComeFromTheGradedPreviousMesh) {
  varying_sizes();
  import_box();
  mesh_once();
  ASSERT_EQ(pxr_gradation(&model()), 0);
  pxr_face &f = model().faces[0];
  std::vector<float> graded;
  // Gathered before the face gives its mesh away, as f.uvmesh is null after the next call. The
  // order is that of the background's points, so index k matches below.
  for (int k = 0; k < f.uvmesh->point_count; ++k) graded.push_back(size_of(f.local_map[k]));
  ASSERT_EQ(pxr_face_keep_background(&f), 0);
  double lo[2], hi[2];
  ASSERT_EQ(pxr_background_prepare(f.background, lo, hi), 0);
  EXPECT_LE(lo[0], 0);
  EXPECT_GE(hi[1], 1);
  // A later pass takes its sizes from the background instead of the size settings.
  process->pass = 2;
  const double inf[2] = {-10, -10}, sup[2] = {10, 10};
  pxr_surface_point *point = pxr_surface_point_new(inf, sup, cad_test::plane_surface, &box.planes[0], 0, 0);
  ASSERT_NE(point, nullptr);
  // At each point of the previous mesh, its own graded size.
  for (int k = 0; k < static_cast<int>(graded.size()); ++k) {
    pxr_surface_point_set_uv(point, f.background->uvmesh->points + 2 * k);
    double h = 0;
    ASSERT_EQ(pxr_point_size_callback(point, &h, &f), 0);
    EXPECT_NEAR(h, graded[k], 1e-4 + 1e-3 * graded[k]) << k;
    int mark = 0;
    // A located point carries a positive mark afterwards.
    pxr_surface_point_get_mark(point, &mark);
    EXPECT_GT(mark, 0);
  }
  // Far outside: not located, the largest size.
  const double far[2] = {9, 9};
  pxr_surface_point_set_uv(point, far);
  // Cleared so that the mark of the last located point is not carried over to this one.
  pxr_surface_point_set_mark(point, 0);
  double h = 0;
  ASSERT_EQ(pxr_point_size_callback(point, &h, &f), 0);
  EXPECT_EQ(h, process->settings->max_size);
  pxr_surface_point_free(point);
}

TEST_F(MeshedModel, UnchangedFacesStayUnmarked) {
  import_box();
  mesh_once();
  // Marking works by comparing the current sizes with a copy taken earlier, in the same nine-float
  // layout.
  const std::vector<float> snapshot = sizes();
  ASSERT_EQ(pxr_gradation_mark_changes(&model(), snapshot.data()), 0);
  for (int i = 0; i < 6; ++i) { EXPECT_FALSE(model().faces[i].flags & kPxrFaceToMesh) << i; }
  // One interior size changed: that face alone.
  model().vertex_metrics[9 * (interior(2, 0) - 1)] *= 0.5f;
  ASSERT_EQ(pxr_gradation_mark_changes(&model(), snapshot.data()), 0);
  for (int i = 0; i < 6; ++i) { EXPECT_EQ((model().faces[i].flags & kPxrFaceToMesh) != 0, i == 2) << i; }
  // Cleared by hand between the cases, so that an old mark is not taken for a new one.
  model().faces[2].flags &= ~kPxrFaceToMesh;
  // Halving and doubling a float are exact, so the size is again equal to the snapshot.
  model().vertex_metrics[9 * (interior(2, 0) - 1)] *= 2;
  // A prescribed interior vertex marks its face.
  pxr_vertex_prescribed(&model(), interior(4, 0) - 1) = 1;
  ASSERT_EQ(pxr_gradation_mark_changes(&model(), snapshot.data()), 0);
  for (int i = 0; i < 6; ++i) { EXPECT_EQ((model().faces[i].flags & kPxrFaceToMesh) != 0, i == 4) << i; }
  pxr_vertex_prescribed(&model(), interior(4, 0) - 1) = 0;
  model().faces[4].flags &= ~kPxrFaceToMesh;
  // A face of boundary points only: marked while a size is below max_size.
  pxr_uvmesh &m = *model().faces[1].uvmesh;
  const int kept = m.point_count;
  // Cutting the count hides the interior points without touching the arrays; it is put back below
  // so that the mesh is whole again.
  m.point_count = m.boundary_point_count;
  ASSERT_EQ(pxr_gradation_mark_changes(&model(), snapshot.data()), 0);
  EXPECT_TRUE(model().faces[1].flags & kPxrFaceToMesh);
  model().faces[1].flags &= ~kPxrFaceToMesh;
  process->settings->max_size = 1;  // the uniform size
  ASSERT_EQ(pxr_gradation_mark_changes(&model(), snapshot.data()), 0);
  EXPECT_FALSE(model().faces[1].flags & kPxrFaceToMesh);
  m.point_count = kept;
  // A boundary size changed: its face edges are redone and their faces meshed.
  const int corner_line_point = model().faces[0].edges[0].vertex_ids[1];
  // Edge vertices are global numbers from 0, so they index the sizes without the - 1 needed for
  // interior().
  model().vertex_metrics[9 * corner_line_point] *= 0.5f;
  ASSERT_EQ(pxr_gradation_mark_changes(&model(), snapshot.data()), 0);
  EXPECT_TRUE(model().faces[0].edges[0].flags & kPxrEdgeRediscretised);
  EXPECT_TRUE(model().faces[0].flags & kPxrFaceToMesh);
}

TEST_F(MeshedModel, FailedFaceGivesNoEdges) {
  import_box();
  mesh_once();
  model().faces[3].flags |= kPxrFaceFailed;
  // Interior vertices are touched only by edges of their own face. With face 3 failed, nothing
  // links the first one to its neighbours and its size must stay; the second, on a sound face,
  // must come down.
  const int lonely = interior(3, 0) - 1, graded = interior(5, 0) - 1;
  model().vertex_metrics[9 * lonely] = 50;
  model().vertex_metrics[9 * graded] = 50;
  ASSERT_EQ(pxr_gradation(&model()), 0);
  EXPECT_FLOAT_EQ(size_of(lonely), 50);
  EXPECT_LT(size_of(graded), 5);
}

TEST_F(MeshedModel, GradedLoopMeshesTheBoxAgainFromItsBackgrounds) {
  varying_sizes();
  process->settings->gradation_iterations = 2;
  import_box();
  ASSERT_EQ(pxr_generation_loop(process), 0) << recorder.text();
  // The first pass and two gradation iterations.
  EXPECT_EQ(process->pass, 3);
  for (int i = 0; i < model().face_count; ++i) {
    const pxr_face &f = model().faces[i];
    ASSERT_GT(f.uvmesh->inside_count, 0);
    EXPECT_EQ(f.background, nullptr);
    double area = 0;
    for (int k = 0; k < f.uvmesh->inside_count; ++k) {
      const int *e = f.uvmesh->elements + 6 * k;
      const double *a = f.uvmesh->points + 2 * (e[1] - 1), *b = f.uvmesh->points + 2 * (e[2] - 1),
                   *c = f.uvmesh->points + 2 * (e[3] - 1);
      const double twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
      // Twice the signed area. Since no triangle is turned over, the sum of 1 checked below also
      // rules out overlaps.
      EXPECT_GT(twice, 0) << i << " " << k;
      area += twice / 2;
    }
    EXPECT_NEAR(area, 1, 1e-9) << i;  // the unit square of (u,v)
  }
  // The last mesh follows the graded size field.
  ASSERT_EQ(pxr_gradation(&model()), 0);
  expect_graded(std::log(1.2));
  int edges = 0, fitting = 0;
  for_each_face_edge([&](int a, int b) {
    const double ratio = length(a, b) / (0.5 * (size_of(a) + size_of(b)));
    ++edges;
    // The edge length is compared with the mean size of its ends. A mesher cannot fit every edge,
    // so 85 per cent within 0.5 to 1.6 is asked.
    fitting += ratio > 0.5 && ratio < 1.6;
  });
  EXPECT_GT(fitting, 0.85 * edges) << fitting << " of " << edges;
}

TEST_F(MeshedModel, KeepingABackgroundUnderFailingAllocations) {
  import_box();
  mesh_once();
  pxr_face &f = model().faces[0];
  const int points = f.uvmesh->point_count;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        const int status = pxr_face_keep_background(&f);
        EXPECT_EQ(status, qv_test::allocation_failed() ? -5 : 0);
      },
      [&] {
        // The face gets its mesh back.
        if (f.background && f.background->uvmesh) {
          // The mesh goes back to the face before the background is freed, or it would be released
          // along with it and the next run would have none.
          f.uvmesh = f.background->uvmesh;
          f.background->uvmesh = nullptr;
        }
        pxr_background_free(f.background);
        f.background = nullptr;
      });
  EXPECT_GT(failures, 0);
  ASSERT_EQ(pxr_face_keep_background(&f), 0);
  // The mesh is moved, not copied: the face has none until it is meshed again.
  EXPECT_EQ(f.uvmesh, nullptr);
  ASSERT_NE(f.background, nullptr);
  EXPECT_EQ(f.background->uvmesh->point_count, points);
  EXPECT_FLOAT_EQ(f.background->metrics[0], size_of(f.local_map[0]));
}

TEST_F(MeshedModel, GradationUnderFailingAllocationsReleasesEverything) {
  import_box();
  mesh_once();
  process->tetra = &kFakeTetra;
  // Debug output is on so that the file-writing steps are run under failing allocations too.
  process->debug = 1;
  fs::create_directory("dbg");
  std::snprintf(process->debug_directory, sizeof process->debug_directory, "dbg");
  pxr_settings &s = *process->settings;
  s.use_volume_proximity = 1;
  s.volume_gradation = 1.5;
  s.log_volume_gradation = std::log(1.5);
  fake.sizes.assign(model().vertex_used, 0.5);
  const int c = interior(0, 0), d = interior(1, 0);
  // Repeating the two vertices leaves one distinct pair, c and d, on two different faces.
  fake.tetrahedra = {{c, d, c, d}};
  const std::vector<float> raw = sizes();
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        const int status = pxr_gradation(&model());
        // A failed allocation may end the call or be survived, so with a failure the status may be
        // 0 or negative. In both cases the sessions opened must have been deleted.
        if (!qv_test::allocation_failed()) { EXPECT_EQ(status, 0); }
        if (status != 0) { EXPECT_LT(status, 0); }
        EXPECT_EQ(fake.sessions, fake.deleted);
        EXPECT_EQ(fake.proximity_sessions, fake.proximity_deleted);
      },
      [&] { std::copy(raw.begin(), raw.end(), model().vertex_metrics); });
  EXPECT_GT(failures, 10);
}

// ---- Volume gradation on fakes ----

TEST_F(MeshedModel, VolumeEdgesDropAuxiliaryAndSurfacePairs) {
  import_box();
  mesh_once();
  process->tetra = &kFakeTetra;
  const int n = model().vertex_used;
  const pxr_face &f0 = model().faces[0];
  // The first two vertices of an own element of face 0, so a and b are already joined by a surface
  // edge and their pair must be dropped.
  const int a = f0.local_map[f0.uvmesh->elements[1] - 1] + 1, b = f0.local_map[f0.uvmesh->elements[2] - 1] + 1;
  const int c = interior(1, 0), d = interior(2, 0);
  // In the second tetrahedron c is the only real vertex, so each of its pairs has an auxiliary end
  // and none may be kept.
  fake.tetrahedra = {{a, b, c, d}, {n + 1, n + 2, c, n + 3}};
  pxr_pair_set *set = nullptr;
  ASSERT_EQ(pxr_volume_gradation(&model(), &set), 0);
  ASSERT_NE(set, nullptr);
  std::set<std::pair<int, int>> got;
  // The keys are stored from index 1, so the loop runs up to and including count.
  for (int k = 1; k <= set->count; ++k)
    got.insert({std::min(set->keys[k].a, set->keys[k].b), std::max(set->keys[k].a, set->keys[k].b)});
  // The caller owns the returned set.
  pxr_pair_set_free(set);
  const std::set<std::pair<int, int>> expected = {
      {std::min(b, c), std::max(b, c)}, {std::min(c, d), std::max(c, d)}, {std::min(a, d), std::max(a, d)}};
  EXPECT_EQ(got, expected);
  // The input: the vertices, three auxiliary ones and their triangle.
  EXPECT_EQ(fake.input_vertices, n + 3);
  EXPECT_EQ(fake.input_triangle, (std::array<int, 3>{n + 1, n + 2, n + 3}));
  EXPECT_EQ(fake.last_auxiliary, (std::array<double, 3>{0, 0, 1}));
  const std::vector<std::pair<std::string, std::string>> params = {{"verbose", "0"}, {"force_output_mesh", "yes"}};
  EXPECT_EQ(fake.params, params);
  EXPECT_EQ(fake.sessions, 1);
  EXPECT_EQ(fake.deleted, 1);
}

TEST_F(MeshedModel, VolumeGradationGradesFacingVertices) {
  import_box();
  mesh_once();
  process->tetra = &kFakeTetra;
  set_gradation(1);  // no surface gradation: volume passes only
  // The gradation itself is set to 0, which turns the surface passes off; the size of d can then
  // change only through the tetrahedron.
  process->settings->gradation = 0;
  process->settings->volume_gradation = 1.5;
  process->settings->log_volume_gradation = std::log(1.5);
  const int c = interior(0, 0), d = interior(1, 0);  // faces z = 0 and z = 6
  model().vertex_metrics[9 * (c - 1)] = 0.1f;
  model().vertex_metrics[9 * (d - 1)] = 5;
  fake.tetrahedra = {{c, d, c, d}};
  ASSERT_EQ(pxr_gradation(&model()), 0);
  // log(1.5) is about 0.405, so a distance of 6 would give 0.1 + 2.43 = 2.53, below the 5 it
  // started with.
  EXPECT_NEAR(size_of(d - 1), 0.1 + std::log(1.5) * length(c - 1, d - 1), 1e-5);
  EXPECT_TRUE(model().faces[1].flags & kPxrFaceToMesh);
  // With a surface gradation too, surface and volume passes alternate
  // while they move sizes, three cycles at most.
  set_gradation(1.1);
  // A smaller size at c gives both kinds of pass something to lower again.
  model().vertex_metrics[9 * (c - 1)] = 0.01f;
  process->verbose = 4;
  ASSERT_EQ(pxr_gradation(&model()), 0);
  process->verbose = 0;
  const int passes = count_of("\nGradate iso : iter 1\n");
  EXPECT_GE(passes, 4);
  EXPECT_LE(passes, 6);
  // A cycle is one surface and one volume pass, so 4 or 6 first iterations mean two or three whole
  // cycles.
  EXPECT_EQ(passes % 2, 0);
}

TEST_F(MeshedModel, TetraFailureEndsTheGradationWithItsStatus) {
  import_box();
  mesh_once();
  process->tetra = &kFakeTetra;
  process->debug = 1;
  fs::create_directory("dbg");
  std::snprintf(process->debug_directory, sizeof process->debug_directory, "dbg");
  process->settings->volume_gradation = 1.5;
  process->settings->log_volume_gradation = std::log(1.5);
  fake.integrity_status = -7;
  ASSERT_EQ(pxr_gradation(&model()), -7);
  EXPECT_EQ(recorder.messages.back().description, "UNABLE TO PROCESS VOLUMIC GRADATION\n");
  EXPECT_EQ(recorder.messages.back().code, 0);
  // The failed check must stop the run before a mesh is asked for, and the session is still
  // deleted.
  EXPECT_EQ(fake.get_mesh_calls, 0);
  EXPECT_EQ(fake.sessions, fake.deleted);
  EXPECT_TRUE(fake.has_param(fake.params, "debug"));
  // No tetrahedron: -5.
  fake.integrity_status = 0;
  pxr_pair_set *set = nullptr;
  EXPECT_EQ(pxr_volume_gradation(&model(), &set), -5);
  EXPECT_EQ(fake.sessions, fake.deleted);
  pxr_pair_set_free(set);
}

TEST_F(MeshedModel, LibraryTetraRunIsReleased) {
  import_box();
  mesh_once();
  // The library's own tetra calls: either volume edges or the failure text.
  pxr_pair_set *set = nullptr;
  const int status = pxr_volume_gradation(&model(), &set);
  // Both outcomes are accepted, since the result depends on the library's tetra calls;
  // process->tetra is left as the fixture set it.
  if (status == 0) {
    ASSERT_NE(set, nullptr);
    EXPECT_GT(set->count, 0);
  } else {
    bool said = false;
    for (const auto &m : recorder.messages) said |= m.description == "UNABLE TO PROCESS VOLUMIC GRADATION\n";
    EXPECT_TRUE(said || status == -5) << status;
  }
  pxr_pair_set_free(set);
}

// ---- Proximity on fakes ----

TEST_F(MeshedModel, ProximityLowersSizesNeverBelowTheMinimum) {
  import_box();
  mesh_once();
  process->tetra = &kFakeTetra;
  pxr_settings &s = *process->settings;
  s.gradation = 0;
  s.volume_proximity_ratio = 2;
  s.min_size = 0.01;
  const int n = model().vertex_used;
  // Isotropic sizes, so writing the first float is enough.
  for (int v = 0; v < n; ++v) model().vertex_metrics[9 * v] = 5;
  model().vertex_metrics[9 * 3] = 0.015f;
  fake.sizes.assign(n, 100);  // too far to matter: never raised
  fake.sizes[0] = 1;          // 2
  fake.sizes[1] = 0;          // halved
  fake.sizes[2] = -1;         // halved
  fake.sizes[3] = 0;          // 0.0075 is below min_size
  fake.sizes[4] = FakeTetra::kFail;
  fake.sizes[n - 1] = FakeTetra::kFail;  // a failed last query too
  ASSERT_EQ(pxr_proximity_sizes(&model()), 0);
  EXPECT_FLOAT_EQ(size_of(0), 2);
  // A proximity of zero or less gives no usable distance, so the size is halved instead: 5 / 2.
  EXPECT_FLOAT_EQ(size_of(1), 2.5);
  EXPECT_FLOAT_EQ(size_of(2), 2.5);
  EXPECT_FLOAT_EQ(size_of(3), 0.01f);
  // A query that fails leaves the size alone and does not stop the vertices after it.
  EXPECT_FLOAT_EQ(size_of(4), 5);
  EXPECT_FLOAT_EQ(size_of(5), 5);
  EXPECT_FLOAT_EQ(size_of(n - 1), 5);
  // With min_size 3, p = 1 gives 3.
  s.min_size = 3;
  // Ratio 2 times proximity 1 is 2, which the new minimum lifts to 3.
  model().vertex_metrics[0] = 5;
  ASSERT_EQ(pxr_proximity_sizes(&model()), 0);
  EXPECT_FLOAT_EQ(size_of(0), 3);
  // Parameters: no gradation sent at 0, no layers at 0.
  EXPECT_FALSE(fake.has_param(fake.proximity_params, "gradation"));
  EXPECT_FALSE(fake.has_param(fake.proximity_params, "nb_layer"));
  EXPECT_TRUE(fake.has_param(fake.proximity_params, "mark_intersections"));
  EXPECT_EQ(fake.proximity_sessions, fake.proximity_deleted);
  // The fake adds parameters over calls, so the list is emptied before the exact comparison.
  fake.proximity_params.clear();
  s.gradation = 1.2;
  s.volume_proximity_layers = 3;
  ASSERT_EQ(pxr_proximity_sizes(&model()), 0);
  const std::vector<std::pair<std::string, std::string>> params = {
      {"verbose", "0"}, {"holes", "0"}, {"gradation", "1.200000"}, {"nb_layer", "3"}, {"mark_intersections", "1"}};
  EXPECT_EQ(fake.proximity_params, params);
}

TEST_F(MeshedModel, ProximityAnisotropicAndFailure) {
  import_box();
  mesh_once();
  process->tetra = &kFakeTetra;
  pxr_settings &s = *process->settings;
  s.anisotropic = 1;
  s.volume_proximity_ratio = 1;
  s.min_size = 0.5;
  const int n = model().vertex_used;
  for (int v = 0; v < n; ++v) {
    pxr_metric m{};
    pxr_metric_set_iso(&m, 4);
    pxr_metric_store(model().vertex_metrics + 9 * v, m);
  }
  fake.sizes.assign(n, 100);
  // Halves the metric in all three directions, from 4 to 2, while the next vertex gets ratio 1
  // times 2.
  fake.sizes[0] = 0;
  fake.sizes[1] = 2;
  fake.sizes[2] = std::nan("");  // an answer that is no number: ignored
  ASSERT_EQ(pxr_proximity_sizes(&model()), 0);
  EXPECT_FLOAT_EQ(pxr_metric_load(model().vertex_metrics + 18).h1, 4);
  const pxr_metric m0 = pxr_metric_load(model().vertex_metrics), m1 = pxr_metric_load(model().vertex_metrics + 9);
  EXPECT_FLOAT_EQ(m0.h1, 2);
  EXPECT_FLOAT_EQ(m0.h3, 2);
  EXPECT_NEAR(m1.h1, 2, 1e-5);
  EXPECT_NEAR(m1.h2, 2, 1e-5);
  // A failed computation: a warning, the sizes as they were, 0.
  fake.compute_status = -1;
  // A failed computation is not fatal: the call returns 0, so the sizes and the warning are what
  // tell it from a success.
  const std::vector<float> before = sizes();
  ASSERT_EQ(pxr_proximity_sizes(&model()), 0);
  EXPECT_EQ(sizes(), before);
  EXPECT_EQ(recorder.messages.back().description, "Warning : failure in proximity processing : keep meshing\n");
}

TEST_F(MeshedModel, ProximityMeshSplitsQuadranglesIntoDistinctTriangles) {
  import_box();
  mesh_once();
  process->tetra = &kFakeTetra;
  fake.sizes.assign(model().vertex_used, 100);
  pxr_face &f = model().faces[0];
  int *e = f.uvmesh->elements;
  // A quadrangle whose fourth vertex repeats the first.
  e[0] = 4, e[4] = e[1];
  int triangles = 0;
  for (int i = 0; i < 6; ++i) triangles += model().faces[i].uvmesh->inside_count;
  ASSERT_EQ(pxr_proximity_sizes(&model()), 0);
  EXPECT_EQ(fake.mesh_triangles, triangles);
  EXPECT_EQ(fake.mesh_edges, 0);
  const std::array<int, 3> first = {f.local_map[e[1] - 1] + 1, f.local_map[e[2] - 1] + 1, f.local_map[e[3] - 1] + 1};
  // Either orientation is accepted, as a face may be passed on with its triangles reversed.
  EXPECT_TRUE(fake.triangles[0] == first ||
              fake.triangles[0] == (std::array<int, 3>{first[2], first[1], first[0]}));
}

TEST_F(MeshedModel, LibraryProximityLowersSizesAcrossAThinPlate) {
  // Must be set before import_box, which builds the model from it.
  box.side = {4, 4, 0.2};
  import_box();
  mesh_once();
  pxr_settings &s = *process->settings;
  s.use_volume_proximity = 1;
  s.gradation = 0;
  s.volume_proximity_layers = 2;
  // With ratio 1 the size is the gap divided by the layers, 0.2 / 2 = 0.1.
  s.volume_proximity_ratio = 1;
  const std::vector<float> before = sizes();
  ASSERT_EQ(pxr_gradation(&model()), 0);
  EXPECT_EQ(count_of("Warning : failure in proximity processing : keep meshing\n"), 0);
  // A vertex inside either large face faces the other one 0.2 away: two
  // layers across the gap give it a size of 0.1 in place of the uniform 1.
  // No size is ever raised.
  int inside = 0;
  for (int v = 0; v < model().vertex_used; ++v) {
    EXPECT_LE(size_of(v), before[9 * v]) << v;
    const double *x = model().vertex_xyz + 3 * v;
    // Vertices on the border of the large faces, and those on the thin sides, are left out of the
    // exact check, as their surroundings differ.
    if (x[0] < 1e-9 || x[0] > 4 - 1e-9 || x[1] < 1e-9 || x[1] > 4 - 1e-9) continue;
    EXPECT_NEAR(size_of(v), 0.1, 0.01) << v;
    ++inside;
  }
  EXPECT_GT(inside, 8);
}

// ---- Debug files ----

TEST_F(MeshedModel, DebugFilesOnlyInTheDebugDirectory) {
  import_box();
  mesh_once();
  process->tetra = &kFakeTetra;
  fake.sizes.assign(model().vertex_used, 100);
  process->settings->use_volume_proximity = 1;
  fs::create_directory("dbg");
  std::snprintf(process->debug_directory, sizeof process->debug_directory, "dbg");
  // Listed after dbg is created, so the directory itself is in both lists and any other new name
  // is a stray file.
  std::set<std::string> before;
  for (const auto &entry : fs::directory_iterator(".")) before.insert(entry.path().filename().string());
  ASSERT_EQ(pxr_gradation(&model()), 0);
  EXPECT_TRUE(fs::is_empty("dbg"));  // not in debug mode
  process->debug = 1;
  // The same call with debug on; a volume gradation is not set, so these files come from the
  // surface and proximity steps.
  ASSERT_EQ(pxr_gradation(&model()), 0);
  std::set<std::string> after;
  for (const auto &entry : fs::directory_iterator(".")) after.insert(entry.path().filename().string());
  EXPECT_EQ(after, before);
  for (const char *name : {"gradation0.mesh", "gradation0.sol", "prox.mesh", "prox.sol", "gradation.mesh",
                           "gradation.sol", "debug_new.mesh"})
    EXPECT_TRUE(fs::exists(fs::path("dbg") / name)) << name;
  // This name goes through the fake's write entry, which records it without making a file, so it
  // is checked here and not among the existing files.
  EXPECT_EQ(fake.written, std::vector<std::string>{"dbg/debug_new.bb"});
  EXPECT_TRUE(fake.has_param(fake.proximity_params, "debug"));
  // Existing is not enough: the size shows that values were written.
  EXPECT_GT(fs::file_size("dbg/gradation.sol"), 100u);
}

}  // namespace
