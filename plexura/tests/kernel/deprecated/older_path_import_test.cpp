// A polyline imported from a ".ons" file and meshed into the box on the
// deprecated pipeline: its points and segments end as vertices and edges
// of the older path's surface mesh (the exchange record), the red point
// where it passes from one face into the other taken out again. Checked by
// code of its own: every side of two triangles running opposite ways.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "plexura/include/quorvane/plexura.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_belgrun.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "plexura/tests/process_models.h"
#include "testing/alloc_hook.h"

namespace {

using point = std::array<double, 3>;

constexpr long kStride = 7;

// From the face y = 0 of the box [0,2] x [0,3] x [0,6] into the face x = 0
// across their common edge x = y = 0.
const std::vector<point> kPolyline = {{1.2, 0, 2}, {0.6, 0, 2.5}, {0, 0.7, 3.1}, {0, 1.4, 3.6}};

std::string ons_text(const std::vector<point> &p) {
  std::string s = "Nombre de courbes : 1\nNombre de noeuds  : " + std::to_string(p.size()) + "\n";
  char line[128];
  for (const point &x : p) {
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", x[0], x[1], x[2]);
    s += line;
  }
  return s;
}

struct OlderPathImport : legacy_test::LegacySession {
  process_test::Box box;

  void SetUp() override {
    LegacySession::SetUp();
    box.build(cad);
    ::mkdir("import", 0700);
    xoshare_test::write_text("import/box-dc.ons", ons_text(kPolyline));
  }
  // The run's settings on session s: the own curve road, the import named.
  void configure(quorvane_plexura_session_t *s) {
    for (auto [name, value] : {std::pair{"use_dravik", "no"},
                               {"use_deprecated_size_management", "yes"},
                               {"use_deprecated_lineic_mesher", "yes"},
                               {"global_physical_size", "0.5"}})
      ASSERT_EQ(quorvane_plexura_set_param(s, name, value), QUORVANE_STATUS_OK) << name;
    ASSERT_EQ(quorvane_plexura_set_cad(s, cad), QUORVANE_STATUS_OK);
    xow *work = s->work;
    std::snprintf(work->file_dir, sizeof work->file_dir, "%s", "import/");
    std::snprintf(work->xos.prefix, sizeof work->xos.prefix, "%s", "box");
    std::snprintf(work->xos.import_format, sizeof work->xos.import_format, "%s", "dc.ons");
  }
};

// Sides of a triangle surface by (from, to); a side missing its opposite
// or used twice the same way counted in `bad`.
std::map<std::pair<int, int>, int> sides_of(const std::vector<std::array<int, 3>> &triangles, int *bad) {
  std::map<std::pair<int, int>, int> sides;
  *bad = 0;
  for (const auto &v : triangles) {
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) ++*bad;
    for (int k = 0; k < 3; ++k) ++sides[{v[k], v[(k + 1) % 3]}];
  }
  for (const auto &[side, n] : sides)
    if (n != 1 || !sides.count({side.second, side.first})) ++*bad;
  return sides;
}

bool has_side(const std::map<std::pair<int, int>, int> &sides, int a, int b) {
  return sides.count({a, b}) || sides.count({b, a});
}

int node_at(const belgrun &b, const point &p) {
  for (int n = 1; n <= b.number_of_nodes; ++n) {
    const double *x = b.node_xyz + 3 * (n - 1);
    if (std::hypot(x[0] - p[0], x[1] - p[1], x[2] - p[2]) < 1e-9) return n;
  }
  return 0;
}

TEST_F(OlderPathImport, APolylineAcrossTwoFacesEndsAsEdgesWithoutItsRedPoint) {
  configure(session);
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text() << w->error.text;
  const xos_glo_block &g = w->xos_glo;
  ASSERT_EQ(g.nimp, 1);
  ASSERT_NE(g.TI, nullptr);
  // One red point, on the common edge, between the second and third points.
  const xos_imported_curve &c = g.TI[1];
  ASSERT_EQ(c.n, 5);
  int red = 0;
  for (int k = 1; k <= c.n; ++k) red += c.pcsori[k] == 4;
  ASSERT_EQ(red, 1);
  EXPECT_EQ(c.pcsori[3], 4);
  const double *r = c.xyz + 6;
  EXPECT_NEAR(r[0], 0, 1e-9);
  EXPECT_NEAR(r[1], 0, 1e-9);
  EXPECT_GT(r[2], 2.5);
  EXPECT_LT(r[2], 3.1);
  const int d = g.TSMO[c.is[3]].TC[c.ic[3]].iglope[c.pcs[3]];

  belgrun b{};
  ondrel_to_belgrun(w, &b);
  ASSERT_EQ(w->error.status, 0) << w->error.text << text();
  EXPECT_EQ(g.TI, nullptr);
  ASSERT_EQ(b.number_of_element_vertices, 3 * b.number_of_elements);
  // Closed: every side in two triangles, run opposite ways.
  std::vector<std::array<int, 3>> triangles;
  bool uses_red = false;
  for (int e = 0; e < b.number_of_elements; ++e) {
    const std::int32_t *v = b.element_vertices + 3 * e;
    triangles.push_back({v[0], v[1], v[2]});
    uses_red |= v[0] == d || v[1] == d || v[2] == d;
  }
  int bad = 0;
  const auto sides = sides_of(triangles, &bad);
  EXPECT_EQ(bad, 0);
  EXPECT_FALSE(uses_red) << text().substr(text().size() > 3000 ? text().size() - 3000 : 0);
  // The polyline's points are nodes of the mesh, its segments sides.
  std::vector<int> nodes;
  for (const point &p : kPolyline) {
    nodes.push_back(node_at(b, p));
    EXPECT_NE(nodes.back(), 0) << p[0] << " " << p[1] << " " << p[2];
  }
  for (std::size_t k = 0; k + 1 < nodes.size(); ++k) EXPECT_TRUE(has_side(sides, nodes[k], nodes[k + 1])) << k;
  pxr_belgrun_free_arrays(&b);
}


// Polylines that cross no face boundary, on the default road: a closed
// loop inside one face, one starting or ending on a box edge (the edge is
// cut there), one open inside the face. The mesh is closed and keeps their
// points and segments through the post-processing.
TEST_F(OlderPathImport, LoopsAndPolylinesFromAnEdgeEndAsEdges) {
  const std::vector<std::vector<point>> cases = {
      {{0.5, 0, 1}, {1.5, 0, 1}, {1.5, 0, 2}, {0.5, 0, 2}, {0.5, 0, 1}},
      {{1, 0, 0}, {1, 0, 1}, {1.5, 0, 1.5}},
      {{1.5, 0, 1.5}, {1, 0, 1}, {1, 0, 0}},
      {{1.5, 0, 1.5}, {1, 0, 1}, {1, 0, 0.25}},
  };
  for (const auto &polyline : cases) {
    SCOPED_TRACE(::testing::Message() << polyline.size() << " points from " << polyline[0][0] << " " << polyline[0][2]);
    TearDown();
    SetUp();
    xoshare_test::write_text("import/box-dc.ons", ons_text(polyline));
    configure(session);
    ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text() << w->error.text;
    quorvane_mesh_t *mesh = nullptr;
    ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK);
    int nv = 0, nt = 0;
    quorvane_mesh_get_vertex_count(mesh, &nv);
    quorvane_mesh_get_triangle_count(mesh, &nt);
    std::vector<point> vertices(nv + 1);
    for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i, vertices[i].data());
    std::vector<std::array<int, 3>> triangles(nt);
    for (int t = 1; t <= nt; ++t) quorvane_mesh_get_triangle_vertices(mesh, t, triangles[t - 1].data());
    int bad = 0;
    const auto sides = sides_of(triangles, &bad);
    EXPECT_EQ(bad, 0);
    std::vector<int> nodes;
    for (const point &p : polyline) {
      int found = 0;
      for (int i = 1; i <= nv; ++i)
        if (std::hypot(vertices[i][0] - p[0], vertices[i][1] - p[1], vertices[i][2] - p[2]) < 1e-9) found = i;
      EXPECT_NE(found, 0) << p[0] << " " << p[1] << " " << p[2];
      nodes.push_back(found);
    }
    for (std::size_t k = 0; k + 1 < nodes.size(); ++k) EXPECT_TRUE(has_side(sides, nodes[k], nodes[k + 1])) << k;
    EXPECT_EQ(nodes.front() == nodes.back(), polyline.front() == polyline.back());
  }
}

// Through the road that hands the exchange record on (every face meshed on
// its own, then the decimation tool): the result mesh is closed, holds the
// polyline's points and segments, and no vertex where the red point was.
TEST_F(OlderPathImport, TheExchangeRoadsResultHoldsThePolylineWithoutTheRedPoint) {
  ASSERT_EQ(quorvane_plexura_set_param(session, "patch_independent", "2"), QUORVANE_STATUS_OK);
  configure(session);
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text() << w->error.text;
  quorvane_mesh_t *mesh = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK);
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  ASSERT_GT(nt, 12);
  std::vector<point> vertices(nv + 1);
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i, vertices[i].data());
  std::vector<std::array<int, 3>> triangles(nt);
  for (int t = 1; t <= nt; ++t) quorvane_mesh_get_triangle_vertices(mesh, t, triangles[t - 1].data());
  int bad = 0;
  const auto sides = sides_of(triangles, &bad);
  EXPECT_EQ(bad, 0);
  std::vector<int> nodes;
  for (const point &p : kPolyline) {
    int found = 0;
    for (int i = 1; i <= nv; ++i)
      if (std::hypot(vertices[i][0] - p[0], vertices[i][1] - p[1], vertices[i][2] - p[2]) < 1e-9) found = i;
    EXPECT_NE(found, 0) << p[0] << " " << p[1] << " " << p[2];
    nodes.push_back(found);
  }
  for (std::size_t k = 0; k + 1 < nodes.size(); ++k) EXPECT_TRUE(has_side(sides, nodes[k], nodes[k + 1])) << k;
  // The common edge x = y = 0 holds no vertex between the crossing segment's ends.
  for (int i = 1; i <= nv; ++i) {
    const point &x = vertices[i];
    EXPECT_FALSE(std::fabs(x[0]) < 1e-9 && std::fabs(x[1]) < 1e-9 && x[2] > 2.5 && x[2] < 3.1) << i << " " << x[2];
  }
}
}  // namespace

namespace {

// Each allocation failing in turn (every few: the run is long) through the
// run and the exchange record: a failure is status 2 in the older core's
// error record (-5 from the run), never a partial success; nothing leaks.
TEST_F(OlderPathImport, FailingAllocationsEndTheRunWithStatusTwoWithoutLeaks) {
  quorvane_plexura_session_delete(session);
  session = nullptr;
  const long before = qv_test::live_blocks();
  quorvane_plexura_session_t *s = nullptr;
  int memory = 0, core = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held held;
          s = quorvane_plexura_session_new(context);
          configure(s);
          recorder.messages.clear();
        }
        const quorvane_status_t status = quorvane_plexura_compute_mesh(s);
        if (status == -5) {
          // Out of memory in the older core: its status 2; in the session's own steps: none.
          ++memory;
          EXPECT_TRUE(s->work->error.status == 2 || s->work->error.status == 0) << s->work->error.text;
          core += s->work->error.status == 2;
          return;
        }
        // A lost message or progress line may leave the run whole; a patch
        // the failure left unmeshed is reported (1).
        ASSERT_TRUE(status == QUORVANE_STATUS_OK || status == 1) << status << " " << s->work->error.text;
        if (status == 1) return;
        belgrun b{};
        ondrel_to_belgrun(s->work, &b);
        if (s->work->error.status != 0) {
          ++memory, ++core;
          EXPECT_EQ(s->work->error.status, 2) << s->work->error.text;
          EXPECT_TRUE(qv_test::allocation_failed());
        }
        pxr_belgrun_free_arrays(&b);
      },
      [&] {
        quorvane_plexura_session_delete(s);
        EXPECT_EQ(qv_test::live_blocks(), before);
      },
      kStride);
  EXPECT_GT(failures, 30) << failures;
  EXPECT_GT(memory, failures / 2);
  EXPECT_GT(core, memory / 2);
}

}  // namespace
