// Sheets that bound no volume where edges hold more than two triangles: the
// face two solids share, left between them (its edges edges of three), and
// a fin written once from each side (its foot an edge of four), a flap
// hanging on the outside with free edges of its own. The fix
// deletes them, and only them, and hands back the closed surface.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "cleaner/tests/kit/self_intersect.h"
#include "cleaner/tests/kit/soup.h"
#include "message_recorder.h"
#include "quorvane/cleaner.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "surface_io.h"

namespace {

using qv_surfaces::Surface;

// A unit cube with a pyramid roof of apex height `apex` over its top face,
// the top face itself kept: the roof, the walls and the top all meet at the
// four top edges.
Surface house(double apex) {
  Surface s;
  s.xyz = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0.5, 0.5, apex}};
  s.triangles = {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6},
                 {3, 0, 4}, {3, 4, 7}, {4, 5, 6}, {4, 6, 7}, {4, 5, 8}, {5, 6, 8}, {6, 7, 8}, {7, 4, 8}};
  return s;
}

// The house with one triangle of its shared top face only: the wall left
// has a free edge besides its edges of three.
Surface house_with_half_a_top() {
  Surface s = house(1.5);
  s.triangles.erase(s.triangles.begin() + 11);
  return s;
}

// The unit cube with a fin of one triangle written from both sides on its
// edge (0,0,1)-(1,0,1), reaching out of the cube.
Surface cube_with_fin() {
  Surface s = house(1);
  s.triangles.resize(12);
  s.xyz[8] = {0.5, -0.5, 1.5};
  s.triangles.push_back({4, 5, 8});
  s.triangles.push_back({5, 4, 8});
  return s;
}

// The boundary of unit cells (x, y) of height one, each square split in
// two triangles turned outward, points shared.
Surface cells(const std::vector<std::array<int, 2>> &filled) {
  Surface s;
  std::map<std::array<int, 3>, int> index;
  const auto point = [&](int x, int y, int z) {
    const auto [at, fresh] = index.emplace(std::array<int, 3>{x, y, z}, static_cast<int>(s.xyz.size()));
    if (fresh) s.xyz.push_back({double(x), double(y), double(z)});
    return at->second;
  };
  const auto full = [&](int x, int y, int z) {
    return z == 0 && std::find(filled.begin(), filled.end(), std::array<int, 2>{x, y}) != filled.end();
  };
  for (const auto &c : filled)
    for (int axis = 0; axis < 3; ++axis)
      for (int side = 0; side < 2; ++side) {
        int n[3] = {c[0], c[1], 0};
        n[axis] += side ? 1 : -1;
        if (full(n[0], n[1], n[2])) continue;
        // The square of the cell's face, its corners turning about the outward normal.
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        int q[4];
        for (int k = 0; k < 4; ++k) {
          int p[3] = {c[0], c[1], 0};
          p[axis] += side;
          p[u] += (k == 1 || k == 2);
          p[v] += (k >= 2);
          q[side ? k : 3 - k] = point(p[0], p[1], p[2]);
        }
        s.triangles.push_back({q[0], q[1], q[2]});
        s.triangles.push_back({q[0], q[2], q[3]});
      }
  return s;
}

// A ring of cells whose ends touch along the vertical edge at (1, 1) (an
// edge of four triangles, all of one sheet), with a roof over the top of
// cell (2, -1), that top kept.
Surface ring_with_roof() {
  Surface s = cells({{0, 0}, {0, -1}, {1, -1}, {2, -1}, {2, 0}, {2, 1}, {1, 1}});
  std::array<int, 4> top{};
  for (int k = 0; k < 4; ++k) {
    const std::array<double, 3> at{2.0 + (k == 1 || k == 2), -1.0 + (k >= 2), 1};
    top[static_cast<std::size_t>(k)] =
        static_cast<int>(std::find(s.xyz.begin(), s.xyz.end(), at) - s.xyz.begin());
  }
  s.xyz.push_back({2.5, -0.5, 1.5});
  const int apex = static_cast<int>(s.xyz.size()) - 1;
  for (int k = 0; k < 4; ++k) s.triangles.push_back({top[k], top[(k + 1) % 4], apex});
  return s;
}

// A row of three unit cells with a flap of two triangles hanging out of
// it on the edge (0,0,1)-(1,0,1): that edge holds three triangles, the
// flap's other three edges are free.
Surface cells_with_flap() {
  Surface s = cells({{0, 0}, {1, 0}, {2, 0}});
  const auto at = [&](std::array<double, 3> p) {
    return static_cast<int>(std::find(s.xyz.begin(), s.xyz.end(), p) - s.xyz.begin());
  };
  const int a = at({0, 0, 1}), b = at({1, 0, 1});
  s.xyz.push_back({1, -0.5, 1.5});
  s.xyz.push_back({0, -0.5, 1.5});
  const int c = static_cast<int>(s.xyz.size()) - 2, d = c + 1;
  s.triangles.push_back({a, b, c});
  s.triangles.push_back({a, c, d});
  return s;
}

// A row of seven cells with a scrap through the middle top edge: one
// triangle out of the solid, one into it (an edge of four, each triangle
// with two free edges).
Surface cells_with_crossing_scrap() {
  Surface s = cells({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}});
  const auto at = [&](std::array<double, 3> p) {
    return static_cast<int>(std::find(s.xyz.begin(), s.xyz.end(), p) - s.xyz.begin());
  };
  const int a = at({3, 0, 1}), b = at({4, 0, 1});
  s.xyz.push_back({3.5, -0.5, 1.5});
  s.xyz.push_back({3.5, 0.5, 0.5});
  const int c = static_cast<int>(s.xyz.size()) - 2, d = c + 1;
  s.triangles.push_back({a, b, c});
  s.triangles.push_back({b, a, d});
  return s;
}

// The unit cube and, apart from it, a bent plate of 4 x 4 squares over
// [3, 3 + side] x [0, side] written once from each side: the two copies share
// the plate's rim, so together they close with no volume between them.
Surface cube_and_plate(double side = 1) {
  Surface s = house(1);
  s.xyz.pop_back();
  s.triangles.resize(12);
  const int base = static_cast<int>(s.xyz.size());
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 4; ++i) {
      const double x = 0.25 * i, y = 0.25 * j;
      s.xyz.push_back({3 + side * x, side * y, 0.5 + side * (0.4 * x * (1 - x) + 0.3 * y * (1 - y))});
    }
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const int a = base + 5 * j + i, b = a + 1, c = a + 6, d = a + 5;
      for (const std::array<int, 3> &t : {std::array<int, 3>{a, b, c}, {a, c, d}}) {
        s.triangles.push_back(t);
        s.triangles.push_back({t[0], t[2], t[1]});
      }
    }
  return s;
}

Surface fixed(const Surface &input, std::string &log, std::vector<std::array<const char *, 2>> params = {}) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, cln_test::soup_of(input));
  Surface result;
  EXPECT_EQ(quorvane_cleaner_set_surface_mesh(session, mesh), 0);
  EXPECT_EQ(quorvane_cleaner_set_param(session, "verbose", "5"), 0);
  for (const auto &p : params) EXPECT_EQ(quorvane_cleaner_set_param(session, p[0], p[1]), 0) << p[0];
  EXPECT_EQ(quorvane_cleaner_fix(session), 0) << recorder.text();
  quorvane_mesh_t *out = nullptr;
  if (quorvane_cleaner_get_mesh(session, &out) == 0) {
    result = cln_test::triangles_of(out);
    quorvane_cleaner_regain_mesh(session);
  }
  log = recorder.text();
  quorvane_cleaner_session_delete(session);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  return result;
}

TEST(InnerSheets, WallsAndFinsAreDeletedAndTheSolidClosed) {
  struct Case {
    const char *name;
    Surface input;
    double volume;
    int triangles;  // the cube's walls (and the roof)
    bool topKept;
  };
  const Case cases[] = {{"house", house(1.5), 1 + 0.5 / 3, 14, false},
                        {"house with half a top", house_with_half_a_top(), 1 + 0.5 / 3, 14, false},
                        {"fin", cube_with_fin(), 1, 12, true},
                        {"flap", cells_with_flap(), 3, 28, true},
                        {"crossing scrap", cells_with_crossing_scrap(), 7, 60, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    const Surface result = fixed(c.input, log);
    EXPECT_EQ(static_cast<int>(result.triangles.size()), c.triangles) << log;
    // Neither the shared top face of the house nor the fin is left.
    for (const auto &t : result.triangles) {
      bool top = true, fin = false;
      for (int k : t) {
        const auto &p = result.xyz[static_cast<std::size_t>(k)];
        top = top && std::fabs(p[2] - 1) < 1e-9;
        fin = fin || p[1] < -1e-9;
      }
      EXPECT_FALSE((top && !c.topKept) || fin);
    }
    const auto topo = qv_surfaces::surface_topology(result);
    EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
    EXPECT_EQ(topo.nonmanifold_vertices, 0);
    EXPECT_EQ(cln_test::crossing_pairs(result), 0);
    EXPECT_NEAR(std::fabs(topo.volume), c.volume, 1e-6);
  }
}

// The sheets round a wall may touch themselves along a line (edges of
// four): they still enclose it, and it goes. The contact line itself is
// left as it was.
TEST(InnerSheets, WallGoesWhereTheSolidAroundTouchesItself) {
  const Surface input = ring_with_roof();
  ASSERT_EQ(qv_surfaces::surface_topology(input).nonmanifold_edges, 5);  // the wall's four and the contact
  std::string log;
  const Surface result = fixed(input, log);
  for (const auto &t : result.triangles) {
    bool top = true;
    for (int k : t) {
      const auto &p = result.xyz[static_cast<std::size_t>(k)];
      top = top && std::fabs(p[2] - 1) < 1e-9 && p[0] > 2 - 1e-9 && p[1] < 1e-9;
    }
    EXPECT_FALSE(top) << log;
  }
  const auto topo = qv_surfaces::surface_topology(result);
  EXPECT_EQ(topo.boundary_edges, 0);
  EXPECT_EQ(topo.nonmanifold_edges, 1);
  EXPECT_NEAR(std::fabs(topo.volume), 7 + 0.5 / 3, 1e-6);
}

// Asked for a closed result, a plate written from both sides and lying
// alone goes whole: kept as one copy, its rim is filled into a lens of the
// plate's bend, off the input, where it is small enough, else left open.
// Without that request one copy stays, open.
// A solid written twice, facing opposite ways, keeps one copy either way.
TEST(InnerSheets, LonePlateWrittenFromBothSidesGoesWhenAClosedResultIsAsked) {
  const Surface plate = cube_and_plate(), smallPlate = cube_and_plate(0.1);
  Surface twice = house(1);
  twice.triangles.resize(12);
  for (std::size_t i = 0; i < 12; ++i) {
    const auto t = twice.triangles[i];
    twice.triangles.push_back({t[0], t[2], t[1]});
  }
  struct Case {
    const char *name;
    const Surface &input;
    bool closed;
    int triangles, boundary;
  };
  const Case cases[] = {{"plate, closed result", plate, true, 12, 0},
                        {"small plate, closed result", smallPlate, true, 12, 0},
                        {"plate, open result", plate, false, 12 + 32, 16},
                        {"solid twice, closed result", twice, true, 12, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    const Surface result =
        fixed(c.input, log, {{"min_hole_size", "0.2r"}, {"closed_result", c.closed ? "yes" : "no"}});
    EXPECT_EQ(static_cast<int>(result.triangles.size()), c.triangles) << log;
    const auto topo = qv_surfaces::surface_topology(result);
    EXPECT_EQ(topo.boundary_edges, c.boundary);
    EXPECT_EQ(topo.nonmanifold_edges, 0);
    EXPECT_EQ(topo.misoriented_edges, 0);
    if (c.closed) EXPECT_NEAR(std::fabs(topo.volume), 1, 1e-6);
    // Every point left is a point of the input (stored in single precision).
    for (const auto &p : result.xyz) {
      double nearest = 1e300;
      for (const auto &q : c.input.xyz)
        nearest = std::min(nearest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
      EXPECT_LT(nearest, 1e-6) << p[0] << " " << p[1] << " " << p[2];
    }
  }
}

}  // namespace

// A soup of a sphere with zero-area facets hanging on its edges (a third
// point on the edge between the other two: flaps of one triangle, all on
// the same closed sheet) and with facets written twice, turned the other
// way: every flap goes and one copy of each doubled facet, and the sphere
// is handed back as it was.
TEST(InnerSheets, ZeroAreaFlapsAndFlippedCopiesOnASphereGoAndTheSphereStays) {
  const Surface sphere = qv_surfaces::icosphere(3);
  const auto damaged = [&](bool flaps, bool copies) {
    Surface s = sphere;
    for (std::size_t i = 0; i < sphere.triangles.size(); i += 37) {
      const auto t = sphere.triangles[i];
      if (copies) s.triangles.push_back({t[0], t[2], t[1]});
      if (!flaps) continue;
      const auto &a = sphere.xyz[static_cast<std::size_t>(t[0])], &b = sphere.xyz[static_cast<std::size_t>(t[1])];
      s.xyz.push_back({0.3 * a[0] + 0.7 * b[0], 0.3 * a[1] + 0.7 * b[1], 0.3 * a[2] + 0.7 * b[2]});
      s.triangles.push_back({t[0], t[1], static_cast<int>(s.xyz.size()) - 1});
    }
    return s;
  };
  const double volume = qv_surfaces::surface_topology(sphere).volume;
  struct Case {
    const char *name;
    bool flaps, copies;
  };
  for (const Case &c : {Case{"zero-area flaps", true, false}, Case{"flipped copies", false, true},
                        Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    std::string log;
    const Surface result = fixed(damaged(c.flaps, c.copies), log, {{"min_hole_size", "0.2r"}, {"closed_result", "yes"}});
    EXPECT_EQ(result.triangles.size(), sphere.triangles.size()) << log;
    const auto topo = qv_surfaces::surface_topology(result);
    EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
    EXPECT_EQ(cln_test::crossing_pairs(result), 0);
    EXPECT_NEAR(std::fabs(topo.volume), std::fabs(volume), 1e-6);
    if (c.flaps && !c.copies) {  // the flaps' own pass (with copies their edges hold four)
      const std::string all = " nb inner sheets deleted: " + std::to_string((sphere.triangles.size() + 36) / 37) + " ";
      EXPECT_NE(log.find(all), std::string::npos) << log;
    }
  }
}
