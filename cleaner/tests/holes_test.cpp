#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "cleaner/src/session.h"
#include "cleaner/kernel/clean/hole.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/tavrel/srcC/pm_state.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"
#include "message_recorder.h"
#include "quorvane/cleaner.h"
#include "cleaner/tests/kit/self_intersect.h"
#include "cleaner/tests/kit/soup.h"
#include "surface_io.h"

using namespace cln_test;
using qv_surfaces::Surface;

namespace {

// A flat n x n grid of unit size with the two triangles of one inner cell
// removed: a square hole of side 1 / n.
void grid_with_square_hole(Stl_Maillage &mesh, int n) {
  std::vector<point3> pts;
  std::vector<tri3> tris;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) pts.push_back({double(i) / n, double(j) / n, 0});
  const int hole = (n / 2) * n + n / 2;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      if (j * n + i == hole) continue;
      const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 1, d = c + 1;
      tris.push_back({a, b, d});
      tris.push_back({a, d, c});
    }
  build(mesh, pts, tris);
}

Stl_Triangle *triangle_with_free_edge(Stl_Maillage &mesh, int &edge, double x, double y) {
  for (Stl_Triangle *t : real_triangles(mesh))
    for (int e = 0; e < 3; ++e) {
      const Stl_Triangle *g = cln_link_triangle(t->neighbour[e]);
      if (g && g->real()) continue;
      const Stl_Point *a = t->vertex[kNext[e]], *b = t->vertex[kPrev[e]];
      const double mx = (a->x + b->x) / 2, my = (a->y + b->y) / 2;
      if (std::fabs(mx - x) < 1e-6 && std::fabs(my - y) < 1e-6) {
        edge = e;
        return t;
      }
    }
  return nullptr;
}

void prepare(Stl_Maillage &mesh) {
  link_opposite(mesh);
  mesh.collectFreeEdges(0);
  mesh.refreshAllNormals();
}

TEST(HoleMeasures, FlatSquareHoleAndSheetRim) {
  Stl_Maillage mesh;
  grid_with_square_hole(mesh, 4);
  prepare(mesh);
  int e = -1;
  // The hole is the cell [0.5, 0.75]^2: its lower side's midpoint.
  Stl_Triangle *t = triangle_with_free_edge(mesh, e, 0.625, 0.5);
  ASSERT_NE(t, nullptr);
  Stl_Hole hole(mesh, t, e);
  EXPECT_EQ(hole.edgeCount, 4);
  EXPECT_LT(hole.maxSlope, 1e-4);
  EXPECT_NEAR(hole.area, 1.0 / 16, 1e-6);
  EXPECT_NEAR(hole.size, 0.25, 1e-6);
  // The rim of the sheet turns the other way: marked as a flat sheet's.
  Stl_Triangle *r = triangle_with_free_edge(mesh, e, 0.125, 0);
  ASSERT_NE(r, nullptr);
  Stl_Hole rim(mesh, r, e);
  EXPECT_EQ(rim.edgeCount, 16);
  EXPECT_EQ(rim.maxSlope, 2.0);
}

// Two holes of one triangle each on a flat grid of equilateral triangles,
// sharing a vertex with one triangle between them: one contour of six
// edges through the vertex twice, the triangle between on two of them. Its
// far points line up through the shared vertex; measured from either of
// that triangle's contour edges, the walk goes round the whole contour.
TEST(HoleMeasures, PinchedContourMeasuredFromATriangleOnTwoOfItsEdges) {
  const int n = 6;
  std::vector<point3> pts;
  std::vector<tri3> tris;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) pts.push_back({i + 0.5 * j, j * std::sqrt(3.0) / 2, 0});
  const auto id = [&](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // The cells up left and up right of (3, 2) lose their upward triangle.
      if (j != 2 || (i != 2 && i != 3)) tris.push_back({id(i, j), id(i + 1, j), id(i, j + 1)});
      tris.push_back({id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  Stl_Maillage mesh;
  build(mesh, pts, tris);
  prepare(mesh);
  const double x = 3 + 0.5 * 2, y = 2 * std::sqrt(3.0) / 2;
  // The downward triangle of cell (2, 2): corners (3, 2), (3, 3), (2, 3).
  Stl_Triangle *between = nullptr;
  for (Stl_Triangle *t : real_triangles(mesh)) {
    int on = 0;
    for (const Stl_Point *p : t->vertex) on += std::fabs(p->x - x) < 1e-5 && std::fabs(p->y - y) < 1e-5;
    int free = 0;
    for (int e = 0; e < 3; ++e) {
      const Stl_Triangle *g = cln_link_triangle(t->neighbour[e]);
      free += !g || !g->real();
    }
    if (on == 1 && free == 2) between = t;
  }
  ASSERT_NE(between, nullptr);
  int measured = 0;
  for (int e = 0; e < 3; ++e) {
    const Stl_Triangle *g = cln_link_triangle(between->neighbour[e]);
    if (g && g->real()) continue;
    Stl_Hole hole(mesh, between, e);
    EXPECT_EQ(hole.valid, 1) << "edge " << e;
    EXPECT_EQ(hole.edgeCount, 6) << "edge " << e;
    EXPECT_NEAR(hole.area, 2 * std::sqrt(3.0) / 4, 1e-6) << "edge " << e;
    EXPECT_LT(hole.maxSlope, 1e-4) << "edge " << e;
    ++measured;
  }
  EXPECT_EQ(measured, 2);
}

TEST(HoleMeasures, NoBorderAndSlit) {
  Stl_Maillage mesh;
  icosphere(mesh, 1);
  prepare(mesh);
  qv_test::MessageRecorder recorder;
  Stl_Hole hole(mesh, real_triangles(mesh)[0], 0);
  EXPECT_EQ(hole.valid, 0);
  EXPECT_EQ(hole.start.triangle, nullptr);
}

// A flat ring of m outer and m inner points: its inner hole has m edges.
void ring(Stl_Maillage &mesh, int m) {
  std::vector<point3> pts;
  std::vector<tri3> tris;
  for (int i = 0; i < m; ++i) {
    const double a = 2 * 3.141592653589793 * i / m;
    pts.push_back({2 * std::cos(a), 2 * std::sin(a), 0});
    pts.push_back({std::cos(a), std::sin(a), 0});
  }
  for (int i = 0; i < m; ++i) {
    const int o = 2 * i + 1, in = o + 1, o2 = 2 * ((i + 1) % m) + 1, in2 = o2 + 1;
    tris.push_back({o, o2, in2});
    tris.push_back({o, in2, in});
  }
  build(mesh, pts, tris);
}

TEST(HoleMeasures, ContourOf10000EdgesMeasuredOneMoreRefused) {
  for (int m : {10000, 10001}) {
    Stl_Maillage mesh;
    ring(mesh, m);
    prepare(mesh);
    recorder rec(mesh);
    // The inner edge of the first cell, from inner point 2 to inner point 1.
    Stl_Triangle *t = real_triangles(mesh)[1];
    const int e = edge_from(t, point(mesh, 4), point(mesh, 2));
    ASSERT_GE(e, 0);
    Stl_Hole hole(mesh, t, e);
    if (m == 10000) {
      EXPECT_EQ(hole.edgeCount, 10000);
      EXPECT_LT(hole.size, 2);
      EXPECT_FALSE(rec.said("Stl_Hole::Stl_Hole"));
    } else {
      EXPECT_EQ(hole.size, 1e20);
      EXPECT_TRUE(rec.said("Stl_Hole::Stl_Hole"));
    }
  }
}

TEST(HoleFill, FlatSquareThroughThePatchMesher) {
  Stl_Maillage mesh;
  grid_with_square_hole(mesh, 4);
  prepare(mesh);
  const auto before = mesh.points.liveCount;
  int e = -1;
  Stl_Triangle *t = triangle_with_free_edge(mesh, e, 0.625, 0.5);
  ASSERT_NE(t, nullptr);
  Stl_Hole hole(mesh, t, e);
  hole.number = 7;
  const int n = hole.fill(3);
  ASSERT_GE(n, 2);
  // Contour points reused: only interior points may be new.
  EXPECT_LE(mesh.points.liveCount, before + static_cast<std::uint64_t>(n));
  cln_pool_iter it;
  cln_pool_iter_init(&it, hole.createdTriangles);
  int listed = 0;
  while (auto *p = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    ++listed;
    EXPECT_EQ((*p)->tag, 7);
    EXPECT_EQ((*p)->domain(), 3);
  }
  EXPECT_EQ(listed, n);
}

// A stand-in for the patch mesher: it records the glue and the lock as the
// call sees them and answers a fan over the contour, or counts and corners
// a real mesher must never give.
struct mesher_double {
  enum answer { fan, too_many_points, too_many_elements, corner_zero };
  static inline answer mode = fan;
  static inline bool lockHeld = false, callback = false;
  static inline tavrel::word ioptsd = -1, skipTurn = -1, patchMode = -1;
  static inline double tolerance = -1;
  static tavrel::word run(tavrel::pm_patch *patch, tavrel::word, tavrel::word, tavrel::surface_eval surface,
                          tavrel::word, tavrel::pm_patch_mesh *result) {
    std::thread probe([] {
      std::unique_lock<std::mutex> attempt(tavrel::pm_patch_mesher_lock(), std::try_to_lock);
      lockHeld = !attempt.owns_lock();
    });
    probe.join();
    callback = surface != nullptr;
    const tavrel::pm_globals &g = tavrel::pm_state();
    ioptsd = g.ioptsd, skipTurn = g.skip_turn_check, patchMode = g.triangle_patch_mode, tolerance = g.tolerance;
    const tavrel::word n = patch->vertex_count;
    for (tavrel::word k = 0; k < 3 * n; ++k) result->xyz[k] = patch->xyz[k];
    result->vertex_count = n;
    result->nodes_per_element = 3;
    result->element_count = n - 2;
    for (tavrel::word i = 0; i < n - 2; ++i) {
      result->elements[3 * i] = 1;
      result->elements[3 * i + 1] = i + 2;
      result->elements[3 * i + 2] = i + 3;
    }
    if (mode == too_many_points) result->vertex_count = 20001;
    if (mode == too_many_elements) result->element_count = 40001;
    if (mode == corner_zero) result->elements[1] = 0;
    return 1;
  }
};

TEST(HoleFill, PatchMesherCalledUnderTheLockAndItsAnswerChecked) {
  const cln_patch_mesher_fn saved = cln_patch_mesher;
  cln_patch_mesher = mesher_double::run;
  for (const auto mode : {mesher_double::fan, mesher_double::too_many_points, mesher_double::too_many_elements,
                          mesher_double::corner_zero}) {
    SCOPED_TRACE(mode);
    mesher_double::mode = mode;
    mesher_double::lockHeld = false;
    Stl_Maillage mesh;
    grid_with_square_hole(mesh, 4);
    prepare(mesh);
    recorder said(mesh);
    const auto before = real_triangles(mesh).size();
    int e = -1;
    Stl_Triangle *t = triangle_with_free_edge(mesh, e, 0.625, 0.5);
    ASSERT_NE(t, nullptr);
    Stl_Hole hole(mesh, t, e);
    const int made = hole.fill(3);
    EXPECT_TRUE(mesher_double::lockHeld);
    EXPECT_TRUE(mesher_double::callback);
    EXPECT_EQ(mesher_double::ioptsd, 0);
    EXPECT_EQ(mesher_double::tolerance, static_cast<double>(1e-4f));
    EXPECT_EQ(mesher_double::skipTurn, 0);
    EXPECT_EQ(mesher_double::patchMode, 0);
    if (mode == mesher_double::fan) {
      EXPECT_EQ(made, 2);  // the square's contour of 4 points
      EXPECT_EQ(real_triangles(mesh).size(), before + 2);
    } else {
      EXPECT_EQ(made, 0);
      EXPECT_TRUE(said.said("fillHole tavrel err: "));
      EXPECT_EQ(real_triangles(mesh).size(), before);
    }
  }
  cln_patch_mesher = saved;
}

TEST(HoleFill, CornerClosingOfAFlatSquare) {
  Stl_Maillage mesh;
  grid_with_square_hole(mesh, 4);
  prepare(mesh);
  int e = -1;
  Stl_Triangle *t = triangle_with_free_edge(mesh, e, 0.625, 0.5);
  Stl_Hole hole(mesh, t, e);
  EXPECT_EQ(hole.fill_R1(1), 2);
  mesh.rebuildVertexBalls(false);
  EXPECT_SOUND(mesh);
}

// The band across the square hole from its lower side to its upper side.
TEST(HoleFill, BandRowsFollowTheMeanEdgeLength) {
  for (const auto &[rails, rows] : std::vector<std::pair<double, int>>{{2.6, 3}, {0, 0}}) {
    Stl_Maillage mesh;
    grid_with_square_hole(mesh, 4);
    prepare(mesh);
    int e = -1, f = -1;
    Stl_Triangle *lower = triangle_with_free_edge(mesh, e, 0.625, 0.5);
    Stl_Triangle *upper = triangle_with_free_edge(mesh, f, 0.625, 0.75);
    ASSERT_TRUE(lower && upper);
    Stl_Hole hole(mesh, lower, e);
    // Rails 0.25 long: a mean edge length of 0.25 / 2.6 gives 3 rows; 0 none.
    hole.meanEdgeLength = rails > 0 ? 0.25 / rails : 0;
    Stl_DirEdge x, y;
    x.triangle = lower, x.edge = e, x.dir = 1;
    y.triangle = upper, y.edge = f, y.dir = -1;
    const auto before = mesh.points.liveCount;
    EXPECT_EQ(hole.buildStrip(x, y, 1), rows);
    EXPECT_EQ(hole.total, 2 * rows);
    EXPECT_EQ(mesh.points.liveCount - before, static_cast<std::uint64_t>(rows > 0 ? 2 * (rows - 1) : 0));
    int band = 0;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &mesh.points);
    while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) band += p->number() == 4872177;
    EXPECT_EQ(band, rows > 0 ? 2 * (rows - 1) : 0);
    if (rows > 0) {
      // The last row is linked to the upper side.
      const Stl_Triangle *across = cln_link_triangle(upper->neighbour[f]);
      ASSERT_NE(across, nullptr);
      EXPECT_TRUE(across->real());
    }
  }
}

TEST(HoleFill, FillSWithoutStartWarns) {
  Stl_Maillage mesh;
  icosphere(mesh, 1);
  prepare(mesh);
  recorder rec(mesh);
  Stl_Hole hole(mesh, real_triangles(mesh)[0], 0);
  EXPECT_EQ(hole.fill_S(1, 0, 0.6), 0);
  EXPECT_TRUE(rec.said("Stl_Hole::fill_S fault initialisation"));
}

// The 41st level stops with what was built (nothing yet) and the mesh unchanged.
TEST(HoleFill, FillSStopsAtTheFortyFirstLevel) {
  Stl_Maillage mesh;
  grid_with_square_hole(mesh, 4);
  prepare(mesh);
  recorder rec(mesh);
  int e = -1;
  Stl_Triangle *t = triangle_with_free_edge(mesh, e, 0.625, 0.5);
  ASSERT_NE(t, nullptr);
  Stl_Hole hole(mesh, t, e);
  const auto triangles = mesh.triangles.liveCount;
  EXPECT_EQ(hole.fill_S(1, 40, 0.6), 0);
  EXPECT_TRUE(rec.said("Stl_Hole::fill_S level"));
  EXPECT_EQ(mesh.triangles.liveCount, triangles);
}

// Through the exported functions, without the collision step.
struct fixture {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  quorvane_mesh_t *input = nullptr;
  ~fixture() {
    quorvane_cleaner_regain_mesh(session);
    quorvane_cleaner_session_delete(session);
    if (input) quorvane_mesh_delete(input);
    quorvane_context_delete(context);
  }
};

using cln_test::soup_of;

Surface fix(const Surface &input, const char *holeSize, int *freeEdges, const char *closedResult = nullptr,
            const char *sewing = nullptr) {
  fixture f;
  f.input = qv_surfaces::surface_in_memory(f.context, input);
  EXPECT_EQ(quorvane_cleaner_set_surface_mesh(f.session, f.input), 0);
  EXPECT_EQ(quorvane_cleaner_set_param(f.session, "fine_tuning_command", "DEFAUT_INTER OFF"), 0);
  EXPECT_EQ(quorvane_cleaner_set_param(f.session, "min_hole_size", holeSize), 0);
  if (closedResult) {
    EXPECT_EQ(quorvane_cleaner_set_param(f.session, "closed_result", closedResult), 0);
  }
  if (sewing) {
    EXPECT_EQ(quorvane_cleaner_set_param(f.session, "sewing_tolerance", sewing), 0);
  }
  EXPECT_EQ(quorvane_cleaner_fix(f.session), 0);
  quorvane_mesh_t *out = nullptr;
  EXPECT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);
  Surface s;
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(out, &nv);
  quorvane_mesh_get_triangle_count(out, &nt);
  for (int i = 1; i <= nv; ++i) {
    double c[3];
    quorvane_mesh_get_vertex_coordinates(out, i, c);
    s.xyz.push_back({c[0], c[1], c[2]});
  }
  for (int j = 1; j <= nt; ++j) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(out, j, v);
    s.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
  }
  // A check of the result lists no free edge.
  quorvane_cleaner_regain_mesh(f.session);
  EXPECT_GE(quorvane_cleaner_check(f.session), 0);
  *freeEdges = -1;
  quorvane_cleaner_mesh_get_FreeEdge_count(f.session, freeEdges);
  return s;
}

// The triangles of the sphere round its first vertex.
Surface without_fan(const Surface &s, int vertex) {
  Surface out = s;
  out.triangles.clear();
  for (const auto &t : s.triangles)
    if (t[0] != vertex && t[1] != vertex && t[2] != vertex) out.triangles.push_back(t);
  return out;
}

TEST(HolePass, SpheresMissingTrianglesComeOutClosed) {
  const Surface sphere = qv_surfaces::icosphere(3);
  const double volume = std::fabs(qv_surfaces::surface_topology(sphere).volume);
  Surface one = sphere;
  const Surface &oneRef = one;
  one.triangles.pop_back();
  // Vertex 12 is a vertex of the first subdivision: six triangles round it.
  const Surface six = without_fan(sphere, 12);
  ASSERT_EQ(six.triangles.size() + 6, sphere.triangles.size());
  for (const Surface *s : {&oneRef, &six}) {
    int freeEdges = -1;
    const Surface r = fix(soup_of(*s), "0.2r", &freeEdges);
    const auto topo = qv_surfaces::surface_topology(r);
    EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " free, " << topo.nonmanifold_edges << " non-manifold, "
                               << topo.misoriented_edges << " misoriented";
    EXPECT_NEAR(std::fabs(topo.volume), volume, 0.01 * volume);
    EXPECT_EQ(freeEdges, 0);
  }
}

// Two holes far apart: numbered 1 and 2 in the pass, their triangles tagged so.
TEST(HolePass, TwoHolesGetNumbersOneAndTwo) {
  Surface s = qv_surfaces::icosphere(3);
  // The first triangle and one on the far side of the sphere (by their first corners).
  const auto corner = [&](std::size_t i) { return s.xyz[static_cast<std::size_t>(s.triangles[i][0])]; };
  const auto first = corner(0);
  std::size_t far = 0;
  double lowest = 2;
  for (std::size_t i = 0; i < s.triangles.size(); ++i) {
    const auto c = corner(i);
    const double dot = c[0] * first[0] + c[1] * first[1] + c[2] * first[2];
    if (dot < lowest) lowest = dot, far = i;
  }
  s.triangles.erase(s.triangles.begin() + static_cast<long>(far));
  s.triangles.erase(s.triangles.begin());
  fixture f;
  f.input = qv_surfaces::surface_in_memory(f.context, soup_of(s));
  ASSERT_EQ(quorvane_cleaner_set_surface_mesh(f.session, f.input), 0);
  ASSERT_EQ(quorvane_cleaner_set_param(f.session, "fine_tuning_command", "DEFAUT_INTER OFF"), 0);
  ASSERT_EQ(quorvane_cleaner_set_param(f.session, "min_hole_size", "0.2r"), 0);
  ASSERT_EQ(quorvane_cleaner_fix(f.session), 0);
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);
  int nt = 0;
  quorvane_mesh_get_triangle_count(out, &nt);
  std::map<int, int> tags;
  for (int j = 1; j <= nt; ++j) {
    int tag = 0;
    quorvane_mesh_get_triangle_tag(out, j, &tag);
    ++tags[tag];
  }
  EXPECT_EQ(nt, static_cast<int>(s.triangles.size()) + 2);
  EXPECT_EQ(tags[1], 1);
  EXPECT_EQ(tags[2], 1);
}

// A slit with matching lips: along the arc of the sphere in the plane y = 0
// (x > 0), the triangles on the y > 0 side use copies of the arc's inner
// points moved 0.003 towards +y (more than the fusion tolerance, less than
// the sewing tolerance of a unit model). The fix sews it shut.
TEST(HolePass, SlitWithMatchingLipsIsSewn) {
  Surface s = qv_surfaces::icosphere(3);
  const double volume = std::fabs(qv_surfaces::surface_topology(s).volume);
  std::vector<int> arc;
  for (std::size_t i = 0; i < s.xyz.size(); ++i)
    if (std::fabs(s.xyz[i][1]) < 1e-9 && s.xyz[i][0] > 0) arc.push_back(static_cast<int>(i));
  ASSERT_GE(arc.size(), 5u);
  // The arc's two ends (the points of largest |z|) stay shared.
  const auto z = [&](int v) { return s.xyz[static_cast<std::size_t>(v)][2]; };
  std::sort(arc.begin(), arc.end(), [&](int a, int b) { return z(a) < z(b); });
  std::map<int, int> copyOf;
  for (std::size_t k = 1; k + 1 < arc.size(); ++k) {
    auto p = s.xyz[static_cast<std::size_t>(arc[k])];
    p[1] += 0.003;
    copyOf[arc[k]] = static_cast<int>(s.xyz.size());
    s.xyz.push_back(p);
  }
  int moved = 0;
  for (auto &t : s.triangles) {
    double y = 0;
    for (int v : t) y += s.xyz[static_cast<std::size_t>(v)][1];
    if (y <= 0) continue;
    for (int &v : t)
      if (copyOf.count(v)) v = copyOf[v], ++moved;
  }
  ASSERT_GT(moved, 0);
  ASSERT_GT(qv_surfaces::surface_topology(s).boundary_edges, 0);
  int freeEdges = -1;
  const Surface r = fix(soup_of(s), "0.2r", &freeEdges);
  const auto topo = qv_surfaces::surface_topology(r);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " free, " << topo.nonmanifold_edges << " non-manifold, "
                             << topo.misoriented_edges << " misoriented";
  EXPECT_NEAR(std::fabs(topo.volume), volume, 0.01 * volume);
  EXPECT_EQ(freeEdges, 0);
}

TEST(HolePass, RimOfAFlatSheetIsNeverFilled) {
  Surface sheet;
  const int n = 6;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) sheet.xyz.push_back({double(i) / n, double(j) / n, 0});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      sheet.triangles.push_back({a, b, d});
      sheet.triangles.push_back({a, d, c});
    }
  int freeEdges = -1;
  const Surface r = fix(soup_of(sheet), "10r", &freeEdges);
  EXPECT_EQ(qv_surfaces::surface_topology(r).boundary_edges, 4 * n);
  EXPECT_EQ(r.triangles.size(), sheet.triangles.size());
}

TEST(HolePass, HoleLargerThanTheLimitStaysOpen) {
  Surface cube = qv_surfaces::cube();
  int freeEdges = -1;
  // A cube with a face missing: the hole is as large as the cube.
  Surface open = cube;
  open.triangles.resize(open.triangles.size() - 2);
  const Surface r = fix(soup_of(open), "0.2r", &freeEdges);
  EXPECT_GT(qv_surfaces::surface_topology(r).boundary_edges, 0);
}

// A frustum, square 2 x 2 at z = 0 and 1 x 1 at z = 1, without its two
// flat ends: both holes far above the size limit. The smaller is filled by
// its shape; the larger is the rim of the open sheet, filled only when the
// caller asks for a closed result.
TEST(HolePass, FlatHoleAboveTheLimitIsFilledAndTheRimOnlyOnRequest) {
  Surface frustum;
  frustum.xyz = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0.5, 0.5, 1}, {1.5, 0.5, 1}, {1.5, 1.5, 1}, {0.5, 1.5, 1}};
  for (int k = 0; k < 4; ++k) {
    const int a = k, b = (k + 1) % 4;
    frustum.triangles.push_back({a, b, b + 4});
    frustum.triangles.push_back({a, b + 4, a + 4});
  }
  struct Case {
    const char *closed;
    int boundary;
  };
  for (const Case &c : {Case{nullptr, 4}, Case{"no", 4}, Case{"yes", 0}}) {
    SCOPED_TRACE(c.closed ? c.closed : "default");
    int freeEdges = -1;
    const Surface r = fix(soup_of(frustum), "0.01r", &freeEdges, c.closed);
    const auto topo = qv_surfaces::surface_topology(r);
    EXPECT_EQ(topo.boundary_edges, c.boundary);
    EXPECT_EQ(topo.nonmanifold_edges, 0);
    // The top is closed in both; the bottom square stays open by default.
    int top = 0;
    for (const auto &t : r.triangles) {
      bool up = true;
      for (int k : t) up = up && std::fabs(r.xyz[static_cast<std::size_t>(k)][2] - 1) < 1e-9;
      top += up;
    }
    EXPECT_GT(top, 0);
    if (c.boundary == 0) {
      EXPECT_NEAR(std::fabs(topo.volume), 7.0 / 3, 1e-6);
    }
  }
}

// A flat 8 x 8 sheet missing a row of three cells, whose lower side holds
// two needles of zero height along it (as a cut leaves them): one from the
// row's first point to its third, one from its second to its fourth, both
// facing like the missing cells. The edge between the second and third points
// then holds three triangles and the contour walk stops there, so the hole is
// never filled. Once the needles go, it is; the sheet's rim stays open.
TEST(HolePass, NeedlesAlongAContourGoBeforeItIsFilled) {
  const int n = 8, row = 4, first = 2;
  const auto at = [&](int i, int j) { return j * (n + 1) + i; };
  Surface sheet;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) sheet.xyz.push_back({double(i) / n, double(j) / n, 0});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      if (j == row && i >= first && i < first + 3) continue;
      sheet.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      sheet.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  sheet.triangles.push_back({at(first, row), at(first + 1, row), at(first + 2, row)});
  sheet.triangles.push_back({at(first + 1, row), at(first + 2, row), at(first + 3, row)});
  // Edges by their two points, counted on the real triangles.
  const auto edges_held = [](Stl_Maillage &m) {
    std::map<std::pair<const void *, const void *>, int> held;
    for (Stl_Triangle *t : real_triangles(m))
      for (int k = 0; k < 3; ++k) {
        const void *a = t->vertex[k], *b = t->vertex[kNext[k]];
        ++held[{std::min(a, b), std::max(a, b)}];
      }
    int border = 0, multiple = 0;
    for (const auto &e : held) border += e.second == 1, multiple += e.second > 2;
    return std::make_pair(border, multiple);
  };
  for (const bool dropNeedles : {false, true}) {
    SCOPED_TRACE(dropNeedles);
    fixture f;
    f.input = qv_surfaces::surface_in_memory(f.context, soup_of(sheet));
    ASSERT_EQ(quorvane_cleaner_set_surface_mesh(f.session, f.input), 0);
    Stl_Bool &b = *f.session->cleaner;
    Stl_Maillage &m = *b.mesh;
    b.rebuildMeshLinked(true, true, false);
    ASSERT_EQ(edges_held(m).second, 1);
    if (dropNeedles) {
      EXPECT_EQ(b.dropFlatContourFins(1e-6), 1);
      m.collectFreeEdges(0);
    }
    m.detectionList(true);
    m.find_AllFreeClosedContour(false);
    b.fillHoles(10);
    const auto [border, multiple] = edges_held(m);
    if (dropNeedles) {
      EXPECT_EQ(border, 4 * n);
      EXPECT_EQ(multiple, 0);
    } else {
      EXPECT_GT(border, 4 * n);
    }
  }
}

TEST(HolePass, ClosedResultTakesOnlyABoolean) {
  fixture f;
  EXPECT_NE(quorvane_cleaner_set_param(f.session, "closed_result", "maybe"), 0);
}

}  // namespace

namespace {

// A box whose corner is cut away: the hole's contour runs over three faces,
// too far from a plane for the patch mesher, so it is closed by corners,
// zips and bands.
TEST(HolePass, HoleRoundABoxCornerIsClosed) {
  std::vector<int> refs;
  const Surface box = qv_surfaces::six_reference_box(12, refs);
  double lo[3] = {1e9, 1e9, 1e9};
  for (const auto &p : box.xyz)
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]);
  Surface cut = box;
  cut.triangles.clear();
  for (const auto &t : box.triangles) {
    bool near = false;
    for (int v : t) {
      const auto &p = box.xyz[static_cast<std::size_t>(v)];
      near = near || std::hypot(p[0] - lo[0], p[1] - lo[1], p[2] - lo[2]) < 0.3;
    }
    if (!near) cut.triangles.push_back(t);
  }
  ASSERT_LT(cut.triangles.size(), box.triangles.size());
  int freeEdges = -1;
  const Surface r = fix(soup_of(cut), "0.5r", &freeEdges);
  const auto topo = qv_surfaces::surface_topology(r);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " free, " << topo.nonmanifold_edges << " non-manifold, "
                             << topo.misoriented_edges << " misoriented";
  const double volume = std::fabs(qv_surfaces::surface_topology(box).volume);
  EXPECT_NEAR(std::fabs(topo.volume), volume, 0.02 * volume);
}

// Each triangle into four by its sides' midpoints, left where they are.
Surface split_in_four(const Surface &s) {
  Surface out;
  out.xyz = s.xyz;
  std::map<std::pair<int, int>, int> middle;
  const auto mid = [&](int a, int b) {
    const auto key = std::minmax(a, b);
    const auto found = middle.find(key);
    if (found != middle.end()) return found->second;
    const auto &p = s.xyz[static_cast<std::size_t>(a)], &q = s.xyz[static_cast<std::size_t>(b)];
    out.xyz.push_back({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2});
    return middle[key] = static_cast<int>(out.xyz.size()) - 1;
  };
  for (const auto &t : s.triangles) {
    const int ab = mid(t[0], t[1]), bc = mid(t[1], t[2]), ca = mid(t[2], t[0]);
    out.triangles.push_back({t[0], ab, ca});
    out.triangles.push_back({t[1], bc, ab});
    out.triangles.push_back({t[2], ca, bc});
    out.triangles.push_back({ab, bc, ca});
  }
  return out;
}

// Many one-triangle holes over a polyhedron of flat faces split in four
// three times (as a CAD surface refined for a finer mesh): alone, in pairs
// sharing one vertex with a triangle between them that borders both (its
// two contour edges once cut the contour's measure short: the hole stayed
// open and the vertex non-manifold), and in pairs across a vertex with no
// such triangle, and in chains of three (the middle one's corner closed
// twice once). Each hole takes back one triangle.
TEST(HolePass, OneTriangleHolesAloneAndSharingAVertexAreClosed) {
  const Surface sphere = split_in_four(split_in_four(split_in_four(qv_surfaces::icosphere(1))));
  const std::size_t n = sphere.triangles.size();
  const auto shared = [&](std::size_t a, std::size_t b) {
    int k = 0;
    for (int u : sphere.triangles[a])
      for (int v : sphere.triangles[b]) k += u == v;
    return k;
  };
  std::vector<std::vector<std::size_t>> fans(sphere.xyz.size());
  for (std::size_t i = 0; i < n; ++i)
    for (int v : sphere.triangles[i]) fans[static_cast<std::size_t>(v)].push_back(i);
  std::set<int> touched;
  std::set<std::size_t> gone;
  const auto free_of = [&](std::size_t t) {
    for (int v : sphere.triangles[t])
      for (std::size_t u : fans[static_cast<std::size_t>(v)])
        for (int w : sphere.triangles[u])
          if (touched.count(w)) return false;
    return true;
  };
  const auto take = [&](std::size_t t) {
    gone.insert(t);
    for (int v : sphere.triangles[t]) touched.insert(v);
  };
  int between = 0, across = 0, alone = 0, chains = 0;
  for (std::size_t v = 0; v < fans.size(); v += 7) {
    const auto &fan = fans[v];
    const std::size_t a = fan[0];
    if (!free_of(a)) continue;
    // Every fifth: a chain of three, the middle one pinched at two corners.
    if (v % 5 == 0) {
      for (std::size_t b : fan) {
        if (shared(a, b) != 1 || !free_of(b)) continue;
        std::size_t c = n;
        for (int w : sphere.triangles[b])
          for (std::size_t u : fans[static_cast<std::size_t>(w)])
            if (c == n && static_cast<std::size_t>(w) != v && shared(b, u) == 1 && shared(a, u) == 0 && free_of(u))
              c = u;
        if (c == n) continue;
        take(a), take(b), take(c);
        ++chains;
        break;
      }
      if (gone.count(a)) continue;
    }
    for (std::size_t b : fan) {
      if (shared(a, b) != 1 || !free_of(b)) continue;
      const bool bordered = std::any_of(fan.begin(), fan.end(),
                                        [&](std::size_t c) { return shared(a, c) == 2 && shared(b, c) == 2; });
      if (bordered ? between > across : across >= between) continue;
      ++(bordered ? between : across);
      take(a), take(b);
      break;
    }
    if (!gone.count(a) && v % 3 == 0) ++alone, take(a);
  }
  ASSERT_GE(between, 8);
  ASSERT_GE(across, 8);
  ASSERT_GE(alone, 6);
  ASSERT_GE(chains, 4);
  Surface holed = sphere;
  holed.triangles.clear();
  for (std::size_t i = 0; i < n; ++i)
    if (!gone.count(i)) holed.triangles.push_back(sphere.triangles[i]);
  int freeEdges = -1;
  const Surface r = fix(soup_of(holed), "0.2r", &freeEdges);
  const auto topo = qv_surfaces::surface_topology(r);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " free, " << topo.nonmanifold_edges << " non-manifold, "
                             << topo.misoriented_edges << " misoriented";
  EXPECT_EQ(topo.nonmanifold_vertices, 0);
  EXPECT_EQ(freeEdges, 0);
  EXPECT_EQ(r.triangles.size(), n);
  EXPECT_EQ(cln_test::crossing_pairs(r), 0);
}

// A lead: a closed cylinder of 16 sides capped by fans round the axis,
// each rim a curved crease. At two rim vertices of each end, three
// one-triangle holes touching: the two cap triangles at the vertex and the
// side triangle beside them. The contour folds over the rim with the vertex
// reflex in it; filled corner by corner, a triangle came to lie over the
// side triangles left at the vertex.
TEST(HolePass, HolesFoldedOverACurvedCreaseAreFilledWithoutCuttingIt) {
  const int m = 16, bands = 8;
  const double r = 0.3, step = 0.5;
  Surface lead;
  lead.xyz.push_back({0, 0, 0});
  for (int i = 0; i <= bands; ++i)
    for (int j = 0; j < m; ++j) {
      const double a = 2 * M_PI * j / m;
      lead.xyz.push_back({r * std::cos(a), r * std::sin(a), step * i});
    }
  lead.xyz.push_back({0, 0, step * bands});
  const int top = static_cast<int>(lead.xyz.size()) - 1;
  const auto ringAt = [&](int i, int j) { return 1 + i * m + (j + m) % m; };
  for (int j = 0; j < m; ++j) lead.triangles.push_back({0, ringAt(0, j + 1), ringAt(0, j)});
  for (int i = 0; i < bands; ++i)
    for (int j = 0; j < m; ++j) {
      lead.triangles.push_back({ringAt(i, j), ringAt(i, j + 1), ringAt(i + 1, j + 1)});
      lead.triangles.push_back({ringAt(i, j), ringAt(i + 1, j + 1), ringAt(i + 1, j)});
    }
  for (int j = 0; j < m; ++j) lead.triangles.push_back({top, ringAt(bands, j), ringAt(bands, j + 1)});
  const std::size_t sides = m, topCap = m + 2 * m * bands, lastBand = m + 2 * m * (bands - 1);
  std::vector<std::size_t> holes;
  for (int k : {0, 8}) {  // the bottom rim
    const std::size_t before = static_cast<std::size_t>((k + m - 1) % m);
    holes.insert(holes.end(), {before, static_cast<std::size_t>(k), sides + 2 * before});
  }
  for (int k : {4, 12}) {  // the top rim
    const std::size_t before = static_cast<std::size_t>((k + m - 1) % m);
    holes.insert(holes.end(), {topCap + before, topCap + k, lastBand + 2 * before + 1});
  }
  const std::set<std::size_t> gone(holes.begin(), holes.end());
  ASSERT_EQ(gone.size(), 12u);
  Surface holed = lead;
  holed.triangles.clear();
  for (std::size_t i = 0; i < lead.triangles.size(); ++i)
    if (!gone.count(i)) holed.triangles.push_back(lead.triangles[i]);
  const double volume = std::fabs(qv_surfaces::surface_topology(lead).volume);
  int freeEdges = -1;
  const Surface fixed = fix(soup_of(holed), "0.1r", &freeEdges);
  const auto topo = qv_surfaces::surface_topology(fixed);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " free, " << topo.nonmanifold_edges << " non-manifold, "
                             << topo.misoriented_edges << " misoriented";
  EXPECT_EQ(freeEdges, 0);
  EXPECT_EQ(fixed.triangles.size(), lead.triangles.size());
  EXPECT_EQ(cln_test::crossing_pairs(fixed), 0);
  EXPECT_NEAR(std::fabs(topo.volume), volume, 0.01 * volume);
}

// A bar with a step along x: a flat strip 0.01 wide (z = 0, 0 <= y <= 0.01)
// between a wall down from its side y = 0 and one up from the other, split
// in four. The strip's corners, 0.12 apart on the side y = 0.01 and 0.03
// short of them on y = 0, make slivers round P = (0.105, 0.005), the middle
// of a diagonal. Two of them are holes meeting at P, one triangle between:
// (0.06, 0.01), (0.12, 0.01), P and P, (0.15, 0), (0.165, 0.005). The slit
// sewing sewed the first from its sharp corner up to P and went on round P:
// the first's leftover lip P-(0.12, 0.01) and the second's P-(0.15, 0) meet
// at 25 degrees, the corner (0.12, 0.01) 0.0066 from that lip, under the
// sewing tolerance; pulled onto it over the second hole, it left an edge of
// three triangles, two bow-tie vertices and open edges no filling closes.
// (A tolerance under 0.0066 does not sew that pair: nothing to show.)
TEST(HolePass, SliverHolesMeetingAtAVertexAreSewnEachByItself) {
  const double w = 0.01, h = 0.1;
  Surface bar;
  const auto line = [&](std::vector<double> xs, double y, double z) {
    std::vector<int> ids;
    for (double x : xs) ids.push_back(static_cast<int>(bar.xyz.size())), bar.xyz.push_back({x, y, z});
    return ids;
  };
  const std::vector<double> back{0, 0.09, 0.21, 0.3}, front{0, 0.12, 0.24, 0.3};
  const auto a = line(back, 0, 0), b = line(front, w, 0), aLow = line(back, 0, -h), aFar = line(back, h, -h),
             bHigh = line(front, w, h), bFar = line(front, h, h);
  // Triangles zigzagging from line u to line v, both along x: facing x
  // cross (v - u), outward for the order each face is given in.
  const auto band = [&](const std::vector<int> &u, const std::vector<int> &v) {
    const auto x = [&](int p) { return bar.xyz[static_cast<std::size_t>(p)][0]; };
    for (std::size_t i = 0, j = 0; i + 1 < u.size() || j + 1 < v.size();)
      if (j + 1 == v.size() || (i + 1 < u.size() && x(u[i + 1]) <= x(v[j + 1])))
        bar.triangles.push_back({u[i], u[i + 1], v[j]}), ++i;
      else
        bar.triangles.push_back({u[i], v[j + 1], v[j]}), ++j;
  };
  band(a, b);  // the strip first: its triangles 1 and 2 hold the holes
  band(aLow, a), band(aFar, aLow), band(bFar, aFar), band(bHigh, bFar), band(b, bHigh);
  // The L-shaped ends, fans round the strip's inner corner.
  for (const bool start : {true, false}) {
    const std::size_t k = start ? 0 : front.size() - 1, m = start ? 0 : back.size() - 1;
    const int ring[] = {bHigh[k], bFar[k], aFar[m], aLow[m], a[m]};
    for (int i = 0; i < 4; ++i)
      bar.triangles.push_back({b[k], ring[start ? i : i + 1], ring[start ? i + 1 : i]});
  }
  const Surface whole = split_in_four(bar);
  ASSERT_TRUE(qv_surfaces::surface_topology(whole).closed());
  ASSERT_GT(qv_surfaces::surface_topology(whole).volume, 0);
  // Of the strip's triangle 1 the quarter at its corner (0.12, 0.01), of
  // triangle 2 the middle quarter.
  Surface holed = whole;
  holed.triangles.clear();
  for (std::size_t i = 0; i < whole.triangles.size(); ++i)
    if (i != 4 * 1 + 1 && i != 4 * 2 + 3) holed.triangles.push_back(whole.triangles[i]);
  int shared = 0;
  for (int u : whole.triangles[4 * 1 + 1])
    for (int v : whole.triangles[4 * 2 + 3]) shared += u == v;
  ASSERT_EQ(shared, 1);
  int freeEdges = -1;
  const Surface r = fix(soup_of(holed), "0.25", &freeEdges, nullptr, "0.0075");
  const auto topo = qv_surfaces::surface_topology(r);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " free, " << topo.nonmanifold_edges << " non-manifold, "
                             << topo.misoriented_edges << " misoriented";
  EXPECT_EQ(topo.nonmanifold_vertices, 0);
  EXPECT_EQ(freeEdges, 0);
  EXPECT_EQ(cln_test::crossing_pairs(r), 0);
  const double volume = qv_surfaces::surface_topology(whole).volume;
  EXPECT_NEAR(topo.volume, volume, 0.01 * volume);
}

}  // namespace

namespace {

// Closed pieces leave a fix facing outward, a cavity inward, whichever way
// the input ran.
TEST(CleanerOrientation, ClosedPiecesFaceOutwardAndCavitiesInward) {
  Surface sphere = qv_surfaces::icosphere(3);
  const double volume = std::fabs(qv_surfaces::surface_topology(sphere).volume);
  for (auto &t : sphere.triangles) std::swap(t[1], t[2]);
  int freeEdges = -1;
  const Surface turned = fix(soup_of(sphere), "0", &freeEdges);
  EXPECT_NEAR(qv_surfaces::surface_topology(turned).volume, volume, 1e-3 * volume);
  // A hollow ball given with both shells reversed: the outer one is turned
  // back, the inner one (a cavity) stays facing inward.
  Surface hollow;
  ASSERT_TRUE(qv_surfaces::generate_surface("nested-2", hollow));
  const double expected = qv_surfaces::surface_topology(hollow).volume;
  ASSERT_GT(expected, 0);
  for (auto &t : hollow.triangles) std::swap(t[1], t[2]);
  const Surface r = fix(soup_of(hollow), "0", &freeEdges);
  EXPECT_TRUE(qv_surfaces::surface_topology(r).closed());
  EXPECT_NEAR(qv_surfaces::surface_topology(r).volume, expected, 1e-2 * expected);
}

}  // namespace
