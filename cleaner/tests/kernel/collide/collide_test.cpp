#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/kernel/clean/pending.h"
#include "cleaner/kernel/mesh/cut_triangulation.h"
#include "cleaner/tests/kit/self_intersect.h"
#include "common/numerics/vec.h"
#include "common/predicates/robust_predicates.h"
#include "message_recorder.h"
#include "quorvane/cleaner.h"
#include "surface_io.h"
#include "cleaner/tests/kit/soup.h"

namespace {

using qv_surfaces::Surface;

// ---------------------------------------------------------------------------
// One cut triangle.

double signed_area(const cln_cut_triangulation &c, const std::array<std::int32_t, 3> &t) {
  const auto &a = c.uv[static_cast<std::size_t>(t[0])], &b = c.uv[static_cast<std::size_t>(t[1])],
             &d = c.uv[static_cast<std::size_t>(t[2])];
  return ((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0])) / 2;
}

bool has_edge(const cln_cut_triangulation &c, int a, int b) {
  for (const auto &t : c.triangles)
    for (int k = 0; k < 3; ++k)
      if ((t[k] == a && t[(k + 1) % 3] == b) || (t[k] == b && t[(k + 1) % 3] == a)) return true;
  return false;
}

// Every triangle counter-clockwise, the areas adding up to the corners'
// triangle, every point used, every segment an edge.
void expect_valid(const cln_cut_triangulation &c) {
  const double whole = signed_area(c, {0, 1, 2});
  double sum = 0;
  std::set<int> used;
  for (const auto &t : c.triangles) {
    EXPECT_GT(signed_area(c, t), 0);
    sum += signed_area(c, t);
    used.insert(t.begin(), t.end());
  }
  EXPECT_NEAR(sum, whole, 1e-12 * whole);
  EXPECT_EQ(used.size(), c.uv.size());
  for (const auto &s : c.segments) { EXPECT_TRUE(has_edge(c, s[0], s[1])) << s[0] << " " << s[1]; }
}

TEST(CutTriangulation, LinesAcrossAndIntoTheTriangle) {
  struct Case {
    const char *name;
    std::vector<std::array<double, 3>> sidePoints;  // side, parameter, unused
    std::vector<std::array<double, 2>> inner;
    std::vector<std::array<int, 2>> segments;       // local point numbers
  };
  // Corners (0, 0), (1, 0), (0, 1); side points from 3 on, then the inner ones.
  const Case cases[] = {
      {"one line from side to side", {{0, 0.5, 0}, {1, 0.5, 0}}, {}, {{3, 4}}},
      {"a line through two inner points", {{0, 0.3, 0}, {2, 0.6, 0}}, {{0.2, 0.3}, {0.25, 0.1}}, {{3, 6}, {6, 5}, {5, 4}}},
      {"a line ending inside", {{1, 0.2, 0}}, {{0.3, 0.3}}, {{3, 4}}},
      {"two lines, points on every side",
       {{0, 0.2, 0}, {0, 0.8, 0}, {1, 0.5, 0}, {2, 0.4, 0}, {2, 0.9, 0}},
       {},
       {{3, 7}, {4, 5}}},
      {"a long thin cut along a side", {{0, 0.01, 0}, {0, 0.99, 0}}, {{0.5, 0.001}}, {{3, 5}, {5, 4}}},
  };
  const double corner[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    cln_cut_triangulation t;
    t.reset();
    for (const auto &p : corner) t.addCorner(p[0], p[1]);
    for (const auto &sp : c.sidePoints) {
      const int s = static_cast<int>(sp[0]);
      const double *a = corner[s], *b = corner[(s + 1) % 3];
      t.addSidePoint(s, a[0] + sp[1] * (b[0] - a[0]), a[1] + sp[1] * (b[1] - a[1]));
    }
    for (const auto &p : c.inner) t.addInnerPoint(p[0], p[1]);
    for (const auto &s : c.segments) t.segments.push_back({s[0], s[1]});
    const char *why = "";
    ASSERT_TRUE(t.build(&why)) << why;
    expect_valid(t);
  }
}

TEST(CutTriangulation, CrossingSegmentsAndPointsOnSegmentsAreRefused) {
  cln_cut_triangulation t;
  t.reset();
  t.addCorner(0, 0), t.addCorner(1, 0), t.addCorner(0, 1);
  t.addSidePoint(0, 0.5, 0);    // 3
  t.addSidePoint(1, 0.5, 0.5);  // 4
  t.addSidePoint(2, 0, 0.7);    // 5 (side 2 runs from (0, 1) down to (0, 0))
  t.addSidePoint(2, 0, 0.3);    // 6
  t.segments = {{3, 4}, {3, 5}, {6, 4}};
  const char *why = "";
  EXPECT_FALSE(t.build(&why));
  cln_cut_triangulation u;
  u.reset();
  u.addCorner(0, 0), u.addCorner(1, 0), u.addCorner(0, 1);
  u.addSidePoint(0, 0.5, 0);     // 3
  u.addSidePoint(1, 0.5, 0.5);   // 4
  u.addInnerPoint(0.5, 0.25);    // 5: on the segment 3-4
  u.segments = {{3, 4}};
  EXPECT_FALSE(u.build(&why));
}

// ---------------------------------------------------------------------------
// End to end through the C interface, the collision step on (the default).


void append(Surface &to, const Surface &from, double scale, std::array<double, 3> shift) {
  const int base = static_cast<int>(to.xyz.size());
  for (const auto &p : from.xyz) to.xyz.push_back({scale * p[0] + shift[0], scale * p[1] + shift[1], scale * p[2] + shift[2]});
  for (const auto &t : from.triangles) to.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
}

struct fix_result {
  int status = -99;
  int checkBefore = -99, checkAfter = -99;
  Surface surface;
  std::string messages;
};

// The check's answer; its mesh read back into *checked, its list of
// intersecting triangles into *intersecting, when given.
int check_of(const Surface &s, Surface *checked = nullptr, std::string *messages = nullptr,
             std::vector<int> *intersecting = nullptr) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, s);
  int result = quorvane_cleaner_set_surface_mesh(session, input);
  if (result == 0) result = quorvane_cleaner_check(session);
  quorvane_mesh_t *out = nullptr;
  if (checked && quorvane_cleaner_get_mesh(session, &out) == 0 && out) *checked = cln_test::triangles_of(out);
  int listed = 0;
  if (intersecting && quorvane_cleaner_mesh_get_Inter_count(session, &listed) == 0)
    for (int i = 1; i <= listed; ++i) {
      int t = 0;
      EXPECT_EQ(quorvane_cleaner_mesh_get_Inter(session, i, &t), 0);
      intersecting->push_back(t);
    }
  if (messages) *messages = recorder.text();
  quorvane_cleaner_regain_mesh(session);
  quorvane_cleaner_session_delete(session);
  quorvane_mesh_delete(input);
  quorvane_context_delete(context);
  return result;
}

fix_result fix(const Surface &s, const std::vector<std::pair<const char *, const char *>> &params = {}) {
  fix_result r;
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, s);
  EXPECT_EQ(quorvane_cleaner_set_surface_mesh(session, input), 0);
  for (const auto &[name, value] : params) EXPECT_EQ(quorvane_cleaner_set_param(session, name, value), 0) << name;
  r.status = quorvane_cleaner_fix(session);
  quorvane_mesh_t *out = nullptr;
  if (r.status == 0 && quorvane_cleaner_get_mesh(session, &out) == 0 && out) r.surface = cln_test::triangles_of(out);
  r.messages = recorder.text();
  quorvane_cleaner_regain_mesh(session);
  quorvane_cleaner_session_delete(session);
  quorvane_mesh_delete(input);
  quorvane_context_delete(context);
  return r;
}

// The pieces' enclosed volumes.
double volume_of(const Surface &s) { return std::fabs(qv_surfaces::surface_topology(s).volume); }

// `unionVolume` when known (0: only bounded by the parts').
void expect_resolved(const Surface &input, const Surface &partA, const Surface &partB, double unionVolume = 0) {
  ASSERT_GT(cln_test::crossing_pairs(input), 0);
  const fix_result r = fix(input);
  ASSERT_EQ(r.status, 0) << r.messages;
  const Surface &out = r.surface;
  ASSERT_GT(out.triangles.size(), 0u) << r.messages;
  EXPECT_EQ(cln_test::crossing_pairs(out), 0) << r.messages;
  const auto topo = qv_surfaces::surface_topology(out);
  EXPECT_EQ(topo.boundary_edges, 0);
  EXPECT_EQ(topo.nonmanifold_edges, 0);
  EXPECT_EQ(topo.misoriented_edges, 0);
  const double a = volume_of(partA), b = volume_of(partB);
  EXPECT_GT(std::fabs(topo.volume), std::max(a, b));
  EXPECT_LT(std::fabs(topo.volume), a + b);
  std::vector<char> used(out.xyz.size(), 0);
  for (const auto &t : out.triangles)
    for (int v : t) used[static_cast<std::size_t>(v)] = 1;
  EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0) << "vertices no triangle uses";
  if (unionVolume > 0) {
    EXPECT_NEAR(std::fabs(topo.volume), unionVolume, 2e-3 * unionVolume);
  }
  for (const auto &t : out.triangles) {
    const double *p[3] = {out.xyz[static_cast<std::size_t>(t[0])].data(), out.xyz[static_cast<std::size_t>(t[1])].data(),
                          out.xyz[static_cast<std::size_t>(t[2])].data()};
    EXPECT_FALSE(qv::collinear3d(p[0], p[1], p[2]));
  }
}

// A vertex at 1e308 (infinite once single precision): the collision grid
// must size and index its planes without converting an out-of-range real
// to int (the sanitised builds catch that). The run ends in a status.
TEST(CollisionResolve, AFarVertexEndsInAStatus) {
  Surface s = qv_surfaces::icosphere(2);
  s.xyz[0] = {1e308, 0, 0};
  const fix_result r = fix(s);
  EXPECT_NE(r.status, -99);
}

TEST(CollisionResolve, TwoOverlappingCubesBecomeTheirUnion) {
  // Overlaps 0.47 x 0.69 x 0.83, then 0.5 x 1 x 1 with four face planes in
  // common (coplanar contacts, shaken apart first).
  const std::array<double, 3> shifts[] = {{0.53, 0.31, 0.17}, {0.5, 0, 0}};
  for (const auto &shift : shifts) {
    SCOPED_TRACE(shift[1]);
    const Surface cube = qv_surfaces::cube();
    Surface moved;
    append(moved, cube, 1, shift);
    Surface both = cube;
    append(both, cube, 1, shift);
    expect_resolved(both, cube, moved, 2 - (1 - shift[0]) * (1 - shift[1]) * (1 - shift[2]));
  }
}

TEST(CollisionResolve, CrossingSpheresBecomeOneClosedSurface) {
  for (int level : {3, 4}) {
    SCOPED_TRACE(level);
    Surface both;
    ASSERT_TRUE(qv_surfaces::generate_surface("crossing-" + std::to_string(level), both));
    const Surface one = qv_surfaces::icosphere(level);
    expect_resolved(both, one, one);
  }
}

TEST(CollisionResolve, TracedLinesCutTheSurfacesOnTheDefaultRoad) {
  // Two spheres in general position and a torus through a sphere: the
  // traced lines and the patch remeshing cut them; the exact resolver finds
  // nothing left. (The kit's mirrored crossing spheres meet edge on edge,
  // exactly: degenerate contacts, which the exact resolver shakes apart.)
  Surface spheres = qv_surfaces::icosphere(3);
  append(spheres, qv_surfaces::icosphere(3), 1, {0.6, 0.013, 0.021});
  Surface torus = qv_surfaces::icosphere(3);
  append(torus, qv_surfaces::torus(48, 16), 1, {1.07, 0.013, 0.021});
  Surface ring;
  append(ring, qv_surfaces::torus(48, 16), 1, {0, 0, 0});
  // Finer spheres: some crossing pairs carry no step, the line passing a
  // corner of one of them within the tolerance of the other.
  Surface fine = qv_surfaces::icosphere(4);
  append(fine, qv_surfaces::icosphere(4), 1, {0.6, 0.013, 0.021});
  const Surface sphere = qv_surfaces::icosphere(3), fineSphere = qv_surfaces::icosphere(4);
  const std::pair<const Surface *, const Surface *> cases[] = {
      {&spheres, &sphere}, {&torus, &ring}, {&fine, &fineSphere}};
  for (const auto &[s, other] : cases) {
    const fix_result r = fix(*s);
    ASSERT_EQ(r.status, 0) << r.messages;
    EXPECT_NE(r.messages.find("intersection lines traced"), std::string::npos) << r.messages;
    EXPECT_EQ(r.messages.find("crossing pairs, "), std::string::npos) << r.messages;
    EXPECT_EQ(cln_test::crossing_pairs(r.surface), 0);
    const auto topo = qv_surfaces::surface_topology(r.surface);
    EXPECT_EQ(topo.boundary_edges, 0);
    EXPECT_EQ(topo.nonmanifold_edges, 0);
    EXPECT_EQ(topo.misoriented_edges, 0);
    const double a = volume_of(s == &fine ? fineSphere : sphere), b = volume_of(*other);
    EXPECT_GT(std::fabs(topo.volume), std::max(a, b));
    EXPECT_LT(std::fabs(topo.volume), a + b);
  }
}

TEST(CollisionResolve, TorusThroughASphere) {
  const Surface sphere = qv_surfaces::icosphere(3);
  Surface torus;
  append(torus, qv_surfaces::torus(48, 16), 1, {1.07, 0.013, 0.021});
  Surface both = sphere;
  append(both, torus, 1, {0, 0, 0});
  expect_resolved(both, sphere, torus);
}

// Two pyramids with one apex in common, turned 40 degrees about their axis:
// their sides cross along lines that start at the common corner, where the
// triangles crossing share that corner (a fold at a vertex). Without those
// pairs the cut lines stay open at the apex and nothing is separated.
TEST(CollisionResolve, PyramidsSharingTheirApexBecomeTheirUnion) {
  const auto pyramid = [](double turn, Surface &out, Surface &alone) {
    const int base = static_cast<int>(out.xyz.size());
    if (base == 0) out.xyz.push_back({0, 0, 0});
    alone.xyz.push_back({0, 0, 0});
    const int n = 5;
    for (int k = 0; k < n; ++k) {
      const double a = turn + 2 * 3.141592653589793 * k / n;
      out.xyz.push_back({3, std::cos(a), std::sin(a)});
      alone.xyz.push_back({3, std::cos(a), std::sin(a)});
    }
    const int first = base == 0 ? 1 : base;
    for (int k = 0; k < n; ++k) {
      // Sides outward (the apex at the origin, the base at x = 3), then the base fan.
      out.triangles.push_back({0, first + (k + 1) % n, first + k});
      alone.triangles.push_back({0, 1 + (k + 1) % n, 1 + k});
    }
    for (int k = 1; k + 1 < n; ++k) {
      out.triangles.push_back({first, first + k, first + k + 1});
      alone.triangles.push_back({1, 1 + k, 2 + k});
    }
  };
  Surface both, a, b;
  pyramid(0, both, a);
  pyramid(40 * 3.141592653589793 / 180, both, b);
  ASSERT_GT(qv_surfaces::surface_topology(a).volume, 0);
  expect_resolved(both, a, b);
}

// Three spheres crossing each other: their intersection lines meet at
// points common to three triangles.
TEST(CollisionResolve, ThreeSpheresMeetingAtTriplePoints) {
  const Surface one = qv_surfaces::icosphere(3);
  Surface all = one, second, third;
  append(second, one, 1, {0.71, 0.033, 0.017});
  append(third, one, 1, {0.352, 0.627, -0.041});
  append(all, second, 1, {0, 0, 0});
  append(all, third, 1, {0, 0, 0});
  ASSERT_GT(cln_test::crossing_pairs(all), 0);
  const fix_result r = fix(all);
  ASSERT_EQ(r.status, 0) << r.messages;
  EXPECT_EQ(cln_test::crossing_pairs(r.surface), 0) << r.messages;
  const auto topo = qv_surfaces::surface_topology(r.surface);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
  const double v = volume_of(one);
  EXPECT_GT(std::fabs(topo.volume), v);
  EXPECT_LT(std::fabs(topo.volume), 3 * v);
}

// A collision step that leaves the crossings (the driver's hook replaced):
// the fix does not end as a success.
int leave_collisions(Stl_Bool *, int, int, const Stl_BoolParams &, int, int) { return 0; }

TEST(CollisionResolve, FixWithCrossingsLeftIsNotASuccess) {
  Surface both;
  ASSERT_TRUE(qv_surfaces::generate_surface("crossing-2", both));
  const cln_detect_colision_fn saved = cln_detect_colision;
  cln_detect_colision = leave_collisions;
  const fix_result r = fix(both);
  cln_detect_colision = saved;
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.messages.find("collisions remain after the collision step"), std::string::npos) << r.messages;
}

// Two open plates crossing at right angles: nothing encloses a volume, so
// nothing is removed, but the cut leaves them conforming along their line.
TEST(CollisionResolve, OpenPlatesCrossingAreCutAndKept) {
  std::vector<int> refs;
  const Surface plate = qv_surfaces::two_reference_plane(6, refs);
  Surface both;
  append(both, plate, 1, {0, 0, 0});
  Surface upright;
  for (const auto &p : plate.xyz) upright.xyz.push_back({p[0] * 0.8 + 0.117, 0.433, p[1] - 0.5123});
  upright.triangles = plate.triangles;
  append(both, upright, 1, {0, 0, 0});
  ASSERT_GT(cln_test::crossing_pairs(both), 0);
  const fix_result r = fix(both);
  ASSERT_EQ(r.status, 0) << r.messages;
  EXPECT_EQ(cln_test::crossing_pairs(r.surface), 0);
  EXPECT_GT(r.surface.triangles.size(), both.triangles.size()) << r.messages;
  EXPECT_GT(qv_surfaces::surface_topology(r.surface).nonmanifold_edges, 0);  // four sheets along the line
}

// A real defective surface (the bundled box: a facet twice, one reversed, one
// degenerate) with two crossing spheres beside it, through the fix: the
// collision search and its re-check run (their statistics line), and the
// result has no crossing pair, every piece closed and consistently oriented
// by the kit's own checks.
TEST(CollisionResolve, DefectiveBoxAndCrossingSpheresComeOutValid) {
  Surface box;
  std::string error;
  ASSERT_TRUE(qv_surfaces::read_surface_file(std::string(QV_SOURCE_DIR) + "/examples/data/defective_box.stl", box, error))
      << error;
  double lo = 1e300, hi = -1e300;
  for (const auto &p : box.xyz) lo = std::min(lo, p[0]), hi = std::max(hi, p[0]);
  Surface all = box;
  const double r = 0.2 * (hi - lo);
  append(all, qv_surfaces::icosphere(3), r, {hi + 2 * r, 0, 0});
  append(all, qv_surfaces::icosphere(3), r, {hi + 2.61 * r, 0.037 * r, 0.021 * r});
  ASSERT_GT(cln_test::crossing_pairs(all), 0);
  const fix_result f = fix(all);
  ASSERT_EQ(f.status, 0) << f.messages;
  EXPECT_NE(f.messages.find("number badTri tangent"), std::string::npos) << f.messages;
  EXPECT_EQ(cln_test::crossing_pairs(f.surface), 0);
  const auto topo = qv_surfaces::surface_topology(f.surface);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
  // The cube and the union of the two spheres.
  const double cube = std::pow(hi - lo, 3), sphere = volume_of(qv_surfaces::icosphere(3)) * r * r * r;
  EXPECT_GT(std::fabs(topo.volume), cube + sphere);
  EXPECT_LT(std::fabs(topo.volume), cube + 2 * sphere);
}

// A surface that crosses itself a little: a unit sphere with a small one
// through its skin, in one surface. The kit's exact test finds crossing
// pairs before the fix, none after; no new free edge, no non-manifold
// edge, every vertex used, the volume kept but for the small sphere's part
// inside. The check reports the collisions before and none on the result.
TEST(CollisionResolve, SelfCrossingSurfaceComesOutClean) {
  Surface raw = qv_surfaces::icosphere(3);
  {
    const Surface small = qv_surfaces::icosphere(1);
    const int base = static_cast<int>(raw.xyz.size());
    for (const auto &p : small.xyz) raw.xyz.push_back({0.1 * p[0] + 0.3, 0.1 * p[1] + 0.4, 0.1 * p[2] + 0.866});
    for (const auto &t : small.triangles) raw.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  }
  qv_surfaces::weld(raw);
  ASSERT_GT(cln_test::crossing_pairs(raw), 0);
  const auto before = qv_surfaces::surface_topology(raw);
  std::string said;
  EXPECT_EQ(check_of(raw, nullptr, &said), 1);
  EXPECT_NE(said.find("crossing pairs, "), std::string::npos) << said;
  const fix_result f = fix(raw);
  ASSERT_EQ(f.status, 0) << f.messages;
  EXPECT_EQ(cln_test::crossing_pairs(f.surface), 0) << f.messages;
  const auto after = qv_surfaces::surface_topology(f.surface);
  EXPECT_LE(after.boundary_edges, before.boundary_edges);
  EXPECT_EQ(after.nonmanifold_edges, 0);
  EXPECT_EQ(after.misoriented_edges, 0);
  EXPECT_NEAR(after.volume, before.volume, 1e-3 * std::fabs(before.volume));
  std::vector<char> used(f.surface.xyz.size(), 0);
  for (const auto &t : f.surface.triangles)
    for (int v : t) used[static_cast<std::size_t>(v)] = 1;
  EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0);
  check_of(f.surface, nullptr, &said);
  EXPECT_EQ(said.find("crossing pairs, "), std::string::npos) << said;
}

// A closed 10 x 10 x 5 box whose top face is a grid of caps (each unit
// cell cut round a point just above its lower side): with the planar
// remeshing on, the fix replaces the top face by well-shaped triangles and
// the box stays closed, oriented, with its volume.
TEST(CollisionResolve, FlatFaceOfCapsIsRemeshedByThePlanarRemeshing) {
  Surface box;
  std::map<std::array<double, 3>, int> index;
  const auto at = [&](double x, double y, double z) {
    const auto [it, added] = index.emplace(std::array<double, 3>{x, y, z}, static_cast<int>(box.xyz.size()));
    if (added) box.xyz.push_back({x, y, z});
    return it->second;
  };
  // A quadrangle counter-clockwise seen from outside.
  const auto quad = [&](int a, int b, int c, int d) {
    box.triangles.push_back({a, b, c});
    box.triangles.push_back({a, c, d});
  };
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) {
      const int a = at(i, j, 0), b = at(i + 1, j, 0), d = at(i + 1, j + 1, 0), e = at(i, j + 1, 0);
      const int c = at(i + 0.5, j + 0.03, 0);
      box.triangles.push_back({a, b, c});
      box.triangles.push_back({b, d, c});
      box.triangles.push_back({d, e, c});
      box.triangles.push_back({e, a, c});
      quad(at(i, j, -5), at(i, j + 1, -5), at(i + 1, j + 1, -5), at(i + 1, j, -5));
    }
  for (int k = 0; k < 5; ++k)
    for (int i = 0; i < 10; ++i) {
      quad(at(i, 0, -k - 1), at(i + 1, 0, -k - 1), at(i + 1, 0, -k), at(i, 0, -k));
      quad(at(i + 1, 10, -k - 1), at(i, 10, -k - 1), at(i, 10, -k), at(i + 1, 10, -k));
      quad(at(0, i + 1, -k - 1), at(0, i, -k - 1), at(0, i, -k), at(0, i + 1, -k));
      quad(at(10, i, -k - 1), at(10, i + 1, -k - 1), at(10, i + 1, -k), at(10, i, -k));
    }
  ASSERT_TRUE(qv_surfaces::surface_topology(box).closed());
  const fix_result f = fix(box, {{"remesh_planes", "yes"}});
  ASSERT_EQ(f.status, 0) << f.messages;
  EXPECT_NE(f.messages.find("nb remeshed planes"), std::string::npos) << f.messages;
  const auto topo = qv_surfaces::surface_topology(f.surface);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
  EXPECT_NEAR(std::fabs(topo.volume), 500, 1e-3);
  // No cap left on the top face: every angle there above 20 degrees.
  for (const auto &t : f.surface.triangles) {
    const auto &a = f.surface.xyz[static_cast<std::size_t>(t[0])], &b = f.surface.xyz[static_cast<std::size_t>(t[1])],
               &c = f.surface.xyz[static_cast<std::size_t>(t[2])];
    if (a[2] != 0 || b[2] != 0 || c[2] != 0) continue;
    Surface one;
    one.xyz = {a, b, c};
    one.triangles = {{0, 1, 2}};
    EXPECT_GT(qv_surfaces::surface_topology(one).min_angle, 20);
  }
  EXPECT_EQ(cln_test::crossing_pairs(f.surface), 0);
}

TEST(CollisionResolve, CheckReportsCollisionsAndChangesNothing) {
  Surface both;
  ASSERT_TRUE(qv_surfaces::generate_surface("crossing-3", both));
  Surface checked;
  EXPECT_EQ(check_of(both, &checked), 1);
  EXPECT_EQ(check_of(qv_surfaces::icosphere(3)), 0);
  // Every point where it was (in the mesh's single precision), every pair still crossing.
  std::vector<std::array<double, 3>> given, kept = checked.xyz;
  // Rounded through a volatile float: g++ -O3 drops the plain cast's rounding in this loop.
  const auto single = [](double x) {
    volatile float f = static_cast<float>(x);
    return static_cast<double>(f);
  };
  for (const auto &p : both.xyz) given.push_back({single(p[0]), single(p[1]), single(p[2])});
  std::sort(given.begin(), given.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, given);
  EXPECT_EQ(cln_test::crossing_pairs(checked), cln_test::crossing_pairs(both));
}

// The check's list of intersecting triangles and its log come from one
// count: the triangles of its crossing pairs and degenerate contacts, each
// listed once, each a triangle of the output, as many as the log says.
TEST(CollisionResolve, CheckListsTheTrianglesOfTheCrossingPairsItLogs) {
  struct Row {
    Surface surface;
    bool crosses;
  };
  Row rows[] = {{{}, true}, {qv_surfaces::icosphere(3), false}};
  ASSERT_TRUE(qv_surfaces::generate_surface("crossing-3", rows[0].surface));
  for (const Row &row : rows) {
    const Surface &s = row.surface;
    const bool crosses = row.crosses;
    Surface checked;
    std::string log;
    std::vector<int> listed;
    EXPECT_EQ(check_of(s, &checked, &log, &listed), crosses ? 1 : 0);
    const std::set<int> distinct(listed.begin(), listed.end());
    EXPECT_EQ(distinct.size(), listed.size());
    for (int t : listed) {
      EXPECT_GE(t, 1);
      EXPECT_LE(t, static_cast<int>(checked.triangles.size()));
    }
    if (crosses) {
      EXPECT_GT(listed.size(), 1u);
      const std::string said = "degenerate contacts (" + std::to_string(listed.size()) + " intersecting triangles)";
      EXPECT_NE(log.find(said), std::string::npos) << log;
    } else {
      EXPECT_TRUE(listed.empty());
      EXPECT_EQ(log.find("crossing pairs"), std::string::npos) << log;
    }
  }
}

}  // namespace

#include "cleaner/kernel/collide/collide.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

namespace {

// The mesh's real triangles as a surface (points numbered in order of use).
Surface surface_of(Stl_Maillage &mesh) {
  Surface s;
  std::map<const Stl_Point *, int> number;
  for (Stl_Triangle *t : cln_test::real_triangles(mesh)) {
    std::array<int, 3> v{};
    for (int k = 0; k < 3; ++k) {
      const Stl_Point *p = t->vertex[k];
      auto [it, fresh] = number.try_emplace(p, static_cast<int>(s.xyz.size()));
      if (fresh) s.xyz.push_back({p->x, p->y, p->z});
      v[static_cast<std::size_t>(k)] = it->second;
    }
    s.triangles.push_back(v);
  }
  return s;
}

// A search that found the surface apart is not made again on the same
// triangles: a point moved, a corner changed or a triangle gone is searched.
TEST(CollisionCount, ASurfaceChangedAfterASearchFoundNothingIsSearchedAgain) {
  Surface two = qv_surfaces::icosphere(2);
  append(two, qv_surfaces::icosphere(2), 1, {3, 0, 0});
  std::vector<cln_test::point3> pts(two.xyz.begin(), two.xyz.end());
  std::vector<cln_test::tri3> tris;
  for (const auto &t : two.triangles) tris.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  Stl_Maillage mesh;
  cln_test::build(mesh, pts, tris);
  std::set<Stl_Point *> second_sphere;
  for (Stl_Triangle *t : cln_test::real_triangles(mesh))
    for (Stl_Point *p : t->vertex)
      if (p->x > 1.5f) second_sphere.insert(p);
  const auto shift_second = [&](float dx) {
    for (Stl_Point *p : second_sphere) p->x += dx;
  };
  const cln_collision_counts apart = cln_count_collisions(mesh);
  EXPECT_EQ(apart.crossing + apart.degenerate, 0);
  EXPECT_GT(apart.candidates, 0);
  const cln_collision_counts again = cln_count_collisions(mesh);
  EXPECT_EQ(again.candidates, apart.candidates);  // the same answer, counts and all
  const auto met = [&] {
    const cln_collision_counts c = cln_count_collisions(mesh);
    return c.crossing + c.degenerate;
  };
  shift_second(-2.41f);  // centres 0.59 apart: they meet
  EXPECT_GT(met(), 0);
  shift_second(2.41f);
  EXPECT_EQ(met(), 0);
  // The same coordinates, another point: a corner of the second sphere
  // takes a point of the first (a long triangle across both).
  Stl_Triangle *first = nullptr, *second = nullptr;
  for (Stl_Triangle *t : cln_test::real_triangles(mesh)) {
    if (!first && t->vertex[0]->x < -0.5f) first = t;
    if (!second && t->vertex[0]->x > 3.5f) second = t;
  }
  ASSERT_TRUE(first && second);
  Stl_Point *kept = second->vertex[0];
  second->vertex[0] = first->vertex[0];
  EXPECT_GT(met(), 0);
  second->vertex[0] = kept;
  EXPECT_EQ(met(), 0);
}

TEST(CollisionResolve, DirectOnTheMeshCutsThroughThePatchMesherAndRemovesTheInside) {
  struct Case {
    const char *name;
    std::array<double, 3> shift;
    bool shaken;  // the symmetric placing meets edges exactly
    bool third;   // a third sphere crossing both: points common to three triangles
  };
  const Case cases[] = {{"symmetric", {0.6, 0, 0}, true, false},
                        {"generic", {0.61, 0.037, 0.021}, false, false},
                        {"three", {0.71, 0.033, 0.017}, false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Surface two = qv_surfaces::icosphere(3);
    append(two, qv_surfaces::icosphere(3), 1, c.shift);
    if (c.third) append(two, qv_surfaces::icosphere(3), 1, {0.352, 0.627, -0.041});
    std::vector<cln_test::point3> pts(two.xyz.begin(), two.xyz.end());
    std::vector<cln_test::tri3> tris;
    for (const auto &t : two.triangles) tris.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
    Stl_Maillage mesh;
    cln_test::build(mesh, pts, tris);
    const Surface before = surface_of(mesh);
    ASSERT_GT(cln_test::crossing_pairs(before), 0);
    const cln_collision_counts counts = cln_count_collisions(mesh);
    EXPECT_EQ(counts.degenerate > 0, c.shaken);
    EXPECT_EQ(surface_of(mesh).xyz, before.xyz);  // counting moves nothing
    cln_resolve_stats stats;
    EXPECT_GT(cln_resolve_collisions(mesh, &stats), 0);
    EXPECT_EQ(stats.shakeRounds > 0, c.shaken);
    EXPECT_GT(stats.cutTriangles, 0);
    EXPECT_GT(stats.byPatchMesher, 0);
    EXPECT_EQ(stats.triplePoints > 0, c.third);
    if (!c.third) {
      EXPECT_EQ(stats.regionsRemoved, 2);  // each sphere's cap inside the other
    }
    EXPECT_EQ(stats.regionsUnsure, 0);
    const Surface after = surface_of(mesh);
    EXPECT_EQ(cln_test::crossing_pairs(after), 0);
    const auto topo = qv_surfaces::surface_topology(after);
    EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
    const double one = std::fabs(qv_surfaces::surface_topology(qv_surfaces::icosphere(3)).volume);
    EXPECT_GT(std::fabs(topo.volume), one);
    EXPECT_LT(std::fabs(topo.volume), (c.third ? 3 : 2) * one);
    EXPECT_EQ(cln_resolve_collisions(mesh, &stats), 0);  // nothing left to cut
  }
}

// Two unit cubes side by side, welded: the face where they touch is there
// twice, once each way, its sides in four triangles. Both copies go and
// the two cubes become one closed box of volume 2; a cube touching the box
// only along an edge keeps that edge (no face to remove).
TEST(CollisionResolve, FaceWhereTwoCubesTouchIsRemoved) {
  const auto welded = [](const Surface &in) {
    Surface out;
    std::map<std::array<double, 3>, int> index;
    for (const auto &t : in.triangles) {
      std::array<int, 3> w;
      for (int k = 0; k < 3; ++k) {
        const auto &p = in.xyz[static_cast<std::size_t>(t[k])];
        auto it = index.find(p);
        if (it == index.end()) {
          it = index.emplace(p, static_cast<int>(out.xyz.size())).first;
          out.xyz.push_back(p);
        }
        w[k] = it->second;
      }
      out.triangles.push_back(w);
    }
    return out;
  };
  for (bool edgeOnly : {false, true}) {
    SCOPED_TRACE(edgeOnly);
    Surface two = qv_surfaces::cube();
    append(two, qv_surfaces::cube(), 1, edgeOnly ? std::array<double, 3>{1, 1, 0} : std::array<double, 3>{1, 0, 0});
    const Surface input = welded(two);
    EXPECT_GT(qv_surfaces::surface_topology(input).nonmanifold_edges, 0);
    std::vector<cln_test::point3> pts(input.xyz.begin(), input.xyz.end());
    std::vector<cln_test::tri3> tris;
    for (const auto &t : input.triangles) tris.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
    Stl_Maillage mesh;
    cln_test::build(mesh, pts, tris);
    cln_resolve_stats stats;
    cln_resolve_collisions(mesh, &stats);
    EXPECT_EQ(stats.contactTriangles, edgeOnly ? 0 : 4);
    const Surface after = surface_of(mesh);
    const auto topo = qv_surfaces::surface_topology(after);
    EXPECT_EQ(after.triangles.size(), edgeOnly ? 24u : 20u);
    EXPECT_EQ(topo.nonmanifold_edges, edgeOnly ? 1 : 0);
    EXPECT_EQ(topo.boundary_edges, 0);
    EXPECT_EQ(topo.misoriented_edges, 0);
    EXPECT_NEAR(topo.volume, 2, 1e-12);
  }
}

// The same crossing with a small fin on the far side of the second sphere
// (a side of three triangles): that sphere's piece is not closed, so its cap
// inside the first is judged against the whole surface, whose winding number
// the fin shifts only a little; both caps go, the fin stays as it was.
TEST(CollisionResolve, CapOfAPieceWithAFinIsRemovedToo) {
  Surface two = qv_surfaces::icosphere(3);
  const int base = static_cast<int>(two.xyz.size());
  append(two, qv_surfaces::icosphere(3), 1, {0.61, 0.037, 0.021});
  std::size_t far = two.triangles.size() - 1;
  for (std::size_t t = 0; t < two.triangles.size(); ++t)
    if (two.triangles[t][0] >= base && two.xyz[static_cast<std::size_t>(two.triangles[t][0])][0] >
                                         two.xyz[static_cast<std::size_t>(two.triangles[far][0])][0])
      far = t;
  const auto &e0 = two.xyz[static_cast<std::size_t>(two.triangles[far][0])];
  const auto &e1 = two.xyz[static_cast<std::size_t>(two.triangles[far][1])];
  two.xyz.push_back({0.5 * (e0[0] + e1[0]) + 0.05, 0.5 * (e0[1] + e1[1]), 0.5 * (e0[2] + e1[2])});
  two.triangles.push_back({two.triangles[far][0], two.triangles[far][1], static_cast<int>(two.xyz.size()) - 1});
  ASSERT_EQ(qv_surfaces::surface_topology(two).nonmanifold_edges, 1);
  std::vector<cln_test::point3> pts(two.xyz.begin(), two.xyz.end());
  std::vector<cln_test::tri3> tris;
  for (const auto &t : two.triangles) tris.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  Stl_Maillage mesh;
  cln_test::build(mesh, pts, tris);
  cln_resolve_stats stats;
  EXPECT_GT(cln_resolve_collisions(mesh, &stats), 0);
  EXPECT_EQ(stats.regionsRemoved, 2);
  EXPECT_EQ(stats.regionsUnsure, 0);
  const Surface after = surface_of(mesh);
  EXPECT_EQ(cln_test::crossing_pairs(after), 0);
  const auto topo = qv_surfaces::surface_topology(after);
  EXPECT_EQ(topo.nonmanifold_edges, 1);  // the fin's
  EXPECT_EQ(topo.boundary_edges, 2);
  EXPECT_EQ(topo.misoriented_edges, 0);
}

// Two crossing spheres in domains 1 and 2, linked: the point grid holds
// every point after the cut (the cut points too), the new triangles are
// linked to their neighbours by the remeshing itself, and the only free
// edges left are the cut lines, where the removed caps were; the links
// mutual and opposite (the kit's checker).
TEST(CollisionResolve, NewTrianglesAreLinkedAndTheGridHoldsTheCutPoints) {
  Surface two = qv_surfaces::icosphere(3);
  const std::size_t first = two.triangles.size();
  append(two, qv_surfaces::icosphere(3), 1, {0.61, 0.037, 0.021});
  std::vector<cln_test::point3> pts(two.xyz.begin(), two.xyz.end());
  std::vector<cln_test::tri3> tris;
  for (const auto &t : two.triangles) tris.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  Stl_Maillage mesh;
  cln_test::build(mesh, pts, tris);
  cln_test::link_opposite(mesh);
  cln_box_count box{1e30, -1e30, 1e30, -1e30, 1e30, -1e30, static_cast<std::int32_t>(pts.size())};
  for (const auto &p : pts) {
    box.xmin = std::min(box.xmin, p[0]), box.xmax = std::max(box.xmax, p[0]);
    box.ymin = std::min(box.ymin, p[1]), box.ymax = std::max(box.ymax, p[1]);
    box.zmin = std::min(box.zmin, p[2]), box.zmax = std::max(box.zmax, p[2]);
  }
  mesh.grid.build(box, 1e-6);
  const std::vector<Stl_Triangle *> input = cln_test::real_triangles(mesh);
  std::set<const Stl_Point *> original;
  for (std::size_t k = 0; k < input.size(); ++k) {
    input[k]->flags = (input[k]->flags & 0x7f) | ((k < first ? 1 : 2) << 7);
    for (const Stl_Point *p : input[k]->vertex) original.insert(p);
  }
  cln_resolve_stats stats;
  EXPECT_GT(cln_resolve_collisions(mesh, &stats), 0);
  EXPECT_EQ(stats.regionsRemoved, 2);
  EXPECT_EQ(cln_test::describe(cln_test::check_mesh(mesh)), "");
  int cutEdges = 0, linkedNew = 0;
  std::set<const Stl_Point *> used;
  for (Stl_Triangle *t : cln_test::real_triangles(mesh))
    for (int e = 0; e < 3; ++e) {
      used.insert(t->vertex[e]);
      const Stl_Point *a = t->vertex[kNext[e]], *b = t->vertex[kPrev[e]];
      const bool onCut = !original.count(a) && !original.count(b);
      if (cln_link_triangle(t->neighbour[e])) {
        linkedNew += !original.count(a) || !original.count(b);
        continue;
      }
      EXPECT_TRUE(onCut) << "a free edge off the cut lines";
      ++cutEdges;
    }
  EXPECT_GT(cutEdges, 0);
  EXPECT_GT(linkedNew, 0);
  for (const Stl_Point *p : used) {
    if (original.count(p)) continue;
    cln_point_copy q;
    cln_point_copy_init(&q, const_cast<Stl_Point *>(p));
    EXPECT_EQ(mesh.grid.findNearest(q, 3), p);
  }
}

}  // namespace

#include <thread>

#include "alloc_hook.h"
#include "full_tests.h"
#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_state.h"

namespace {

Surface rounded_to_float(Surface s) {
  for (auto &p : s.xyz)
    for (double &x : p) x = static_cast<float>(x);
  return s;
}

TEST(CollisionSearch, FindsEveryPairTheIndependentCheckFinds) {
  // The kit's crossing spheres are mirror images across x = 0.3: their
  // triangles meet only along common segments of that plane (degenerate).
  Surface generic = qv_surfaces::icosphere(3);
  append(generic, qv_surfaces::icosphere(3), 1, {0.61, 0.037, 0.021});
  for (const char *name : {"crossing-2", "crossing-3", "generic"}) {
    SCOPED_TRACE(name);
    Surface s = generic;
    if (std::string(name) != "generic") {
      ASSERT_TRUE(qv_surfaces::generate_surface(name, s));
    }
    s = rounded_to_float(s);
    std::vector<cln_test::point3> pts(s.xyz.begin(), s.xyz.end());
    std::vector<cln_test::tri3> tris;
    for (const auto &t : s.triangles) tris.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
    Stl_Maillage mesh;
    cln_test::build(mesh, pts, tris);
    const cln_collision_counts counts = cln_count_collisions(mesh);
    EXPECT_EQ(counts.crossing + counts.degenerate, cln_test::crossing_pairs(s));
    if (std::string(name) == "generic") {
      EXPECT_GT(counts.crossing, 0);
    } else {
      EXPECT_EQ(counts.crossing, 0);
    }
    EXPECT_GE(counts.candidates, counts.crossing + counts.degenerate);
  }
}

TEST(CollisionResolve, TwoSessionsOnTwoThreadsGiveTheSequentialResult) {
  // The kit's crossing spheres (the exact resolver) and two in general
  // position (the traced lines and the patch remeshing).
  Surface mirrored, generic = qv_surfaces::icosphere(3);
  ASSERT_TRUE(qv_surfaces::generate_surface("crossing-3", mirrored));
  append(generic, qv_surfaces::icosphere(3), 1, {0.6, 0.013, 0.021});
  for (const Surface *s : {&mirrored, &generic}) {
    const fix_result alone = fix(*s);
    ASSERT_EQ(alone.status, 0);
    fix_result r[2];
    std::thread a([&] { r[0] = fix(*s); }), b([&] { r[1] = fix(*s); });
    a.join();
    b.join();
    for (const fix_result &x : r) {
      EXPECT_EQ(x.status, 0);
      EXPECT_EQ(x.surface.xyz, alone.surface.xyz);
      EXPECT_EQ(x.surface.triangles, alone.surface.triangles);
    }
  }
}

TEST(CollisionResolve, AllocationFailuresNeverCrashNorLeakAndFreeTheMesher) {
  // Two icosahedra (80-triangle spheres under QUORVANE_FULL_TESTS=1)
  // crossing as mirror images across x = 0.3 (the exact resolver's road)
  // and two in general position (the traced lines' road).
  const int level = qv_test::full_or(1, 0);
  Surface mirrored = qv_surfaces::icosphere(level), generic = qv_surfaces::icosphere(level);
  append(mirrored, qv_surfaces::icosphere(level), 1, {0.6, 0, 0});
  append(generic, qv_surfaces::icosphere(level), 1, {0.6, 0.013, 0.021});
  // The patch mesher's work memory at a fifth of its default (the last
  // session's close puts that back), where the cuts still come out as with
  // the default: every run of the sweep fills it afresh.
  const auto small_work_memory = [] { tavrel::pm_set_work_words(1000000); };
  for (const Surface *sp : {&mirrored, &generic}) {
    const Surface &s = *sp;
    {  // the process-wide locks and the banner's one-time blocks first
      small_work_memory();
      const fix_result warm = fix(s);
      ASSERT_EQ(warm.status, 0);
      EXPECT_EQ(warm.messages.find("intersection lines traced") != std::string::npos, sp == &generic) << warm.messages;
    }
    const int failed = qv_test::for_each_allocation_failure(
        [&] {
          quorvane_context_t *context = quorvane_context_new();
          if (!context) return;
          qv_test::MessageRecorder quiet;
          quiet.install(context);
          quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, s);
          quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
          small_work_memory();
          if (session && mesh && quorvane_cleaner_set_surface_mesh(session, mesh) == 0) {
            const int status = quorvane_cleaner_fix(session);
            EXPECT_TRUE(status == 0 || status == 1 || status == -1 || status == -5) << status;
            quorvane_cleaner_regain_mesh(session);
          }
          if (session) quorvane_cleaner_session_delete(session);
          if (mesh) quorvane_mesh_delete(mesh);
          quorvane_context_delete(context);
        },
        [] {}, 7);
    EXPECT_GT(failed, 0);
    std::unique_lock<std::mutex> free(tavrel::pm_patch_mesher_lock(), std::try_to_lock);
    EXPECT_TRUE(free.owns_lock());
  }
}

}  // namespace

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/pair_lists.h"

namespace {

// A vertex of one sheet lying inside an edge of another (a T-junction): the
// code-4 pair is counted without the fix, and with it the edge is split at
// that vertex; a required edge is only counted.
TEST(PointCollisions, PointOnAnotherTrianglesEdgeSplitsTheEdge) {
  for (const bool required : {false, true}) {
    SCOPED_TRACE(required);
    Stl_Maillage mesh;
    // Triangle 1 (1, 2, 3) with its edge 2 from (0,0,0) to (2,0,0), triangle 3
    // its neighbour across it; triangle 2 (4, 5, 6) with its vertex 4 at
    // (1, 0, 0) on that edge, standing across the plane.
    cln_test::build(mesh, {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0, 0}, {1, -1, 1}, {1, -1, -1}, {1, -1, 0}},
                    {{1, 2, 3}, {4, 5, 6}, {2, 1, 7}});
    cln_test::link_opposite(mesh);
    const auto tris = cln_test::real_triangles(mesh);
    Stl_Triangle *t = tris[0], *u = tris[1];
    if (required) t->edgeFlags[2] |= kEdgeRequired;
    cln_pool list{};
    // u's vertex next(2) = vertex 0 = point 4; t's edge 2.
    cln_pair_record_append(&list, 4, reinterpret_cast<void *>(Stl_Triedge(u, 2).tagged()),
                           reinterpret_cast<void *>(Stl_Triedge(t, 2).tagged()));
    mesh.pPoolTriTest = &list;
    Stl_Bool cleaner(&mesh, 0.2, 10, 0.01);
    EXPECT_EQ(mesh.pointOnEdgeTest(Stl_Triedge(u, 2), Stl_Triedge(t, 2), -1), 3);
    EXPECT_EQ(mesh.pointOnEdgeTest(Stl_Triedge(t, 2), Stl_Triedge(u, 2), -1), 0);
    EXPECT_EQ(cleaner.fixPointsOnEdges(0), 1);
    EXPECT_EQ(cln_test::real_triangles(mesh).size(), 3u);  // nothing changed without the fix
    EXPECT_EQ(cleaner.fixPointsOnEdges(1), 1);
    const auto after = cln_test::real_triangles(mesh);
    EXPECT_EQ(after.size(), required ? 3u : 5u);  // both sides of the edge split at point 4
    int using4 = 0;
    for (const Stl_Triangle *x : after)
      for (const Stl_Point *p : x->vertex) using4 += p == cln_test::point(mesh, 4);
    EXPECT_EQ(using4, required ? 1 : 5);
    EXPECT_SOUND(mesh);
    mesh.pPoolTriTest = nullptr;
    cln_pool_free(&list);
  }
}

// The repairs of a collision pass run as their switches ask: without the
// point-on-edge switch nothing is counted, without the fix bit the vertex on
// the edge is counted only, with both the edge is split.
TEST(PointCollisions, PointOnEdgeStepFollowsItsSwitches) {
  constexpr int kPointOnEdge = 0x8, kFix = 0x80000;
  for (const int switches : {0, kPointOnEdge, kPointOnEdge | kFix}) {
    SCOPED_TRACE(switches);
    Stl_Maillage mesh;
    cln_test::build(mesh, {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0, 0}, {1, -1, 1}, {1, -1, -1}, {1, -1, 0}},
                    {{1, 2, 3}, {4, 5, 6}, {2, 1, 7}});
    cln_test::link_opposite(mesh);
    const auto tris = cln_test::real_triangles(mesh);
    cln_pool list{};
    cln_pair_record_append(&list, 4, reinterpret_cast<void *>(Stl_Triedge(tris[1], 2).tagged()),
                           reinterpret_cast<void *>(Stl_Triedge(tris[0], 2).tagged()));
    mesh.pPoolTriTest = &list;
    Stl_Bool cleaner(&mesh, 0.2, 10, 0.01);
    EXPECT_EQ(cleaner.PointOnEdge(switches), switches ? 1 : 0);
    EXPECT_EQ(cln_test::real_triangles(mesh).size(), switches & kFix ? 5u : 3u);
    EXPECT_SOUND(mesh);
    mesh.pPoolTriTest = nullptr;
    cln_pool_free(&list);
  }
}

}  // namespace

namespace {

// A flat sheet (domain 1, 4 x 4 unit squares at z = 0) and an open cone
// (domain 2) whose apex P pokes `depth` below the sheet, its rim 0.5 above;
// the collision list pairs a cone triangle with the sheet triangle under P.
struct PokingCone {
  Stl_Maillage mesh;
  Stl_Point *apex = nullptr;
  cln_pool list{};
  std::unique_ptr<Stl_Bool> cleaner;

  explicit PokingCone(double depth) {
    std::vector<cln_test::point3> pts;
    std::vector<cln_test::tri3> tris;
    for (int j = 0; j <= 4; ++j)
      for (int i = 0; i <= 4; ++i) pts.push_back({double(i), double(j), 0});
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const int p = j * 5 + i + 1;
        tris.push_back({p, p + 1, p + 6});
        tris.push_back({p, p + 6, p + 5});
      }
    const int sheet = static_cast<int>(tris.size());
    pts.push_back({2.3, 2.2, -depth});
    const int top = static_cast<int>(pts.size());
    for (int k = 0; k < 6; ++k)
      pts.push_back({2.3 + 0.3 * std::cos(k * M_PI / 3), 2.2 + 0.3 * std::sin(k * M_PI / 3), 0.5});
    for (int k = 0; k < 6; ++k) tris.push_back({top, top + 1 + (k + 1) % 6, top + 1 + k});
    cln_test::build(mesh, pts, tris);
    cln_test::link_opposite(mesh);
    const auto all = cln_test::real_triangles(mesh);
    for (std::size_t k = 0; k < all.size(); ++k) {
      all[k]->flags = (all[k]->flags & 0x7f) | ((static_cast<int>(k) < sheet ? 1 : 2) << 7);
      cln_tri_update_normal(Stl_Triedge(all[k], 0));
    }
    apex = cln_test::point(mesh, top);
    // The sheet triangle under (2.3, 2.2): square (2, 2), its lower half.
    cln_pair_record_append(&list, 7, all[static_cast<std::size_t>(sheet)], all[2 * (2 * 4 + 2)]);
    mesh.pPoolTriTest = &list;
    cleaner = std::make_unique<Stl_Bool>(&mesh, 0.2, 10, 0.01);
  }
  ~PokingCone() {
    mesh.pPoolTriTest = nullptr;
    cln_pool_free(&list);
  }
  int recordedMoves() {
    cln_pool *d = mesh.defectLists[2];
    int n = 0;
    if (d && d->initialised()) {
      cln_pool_iter it;
      cln_pool_iter_init(&it, d);
      while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) n += *w == 10;
    }
    return n;
  }
};

TEST(PointCollisions, VertexThroughAnotherSheetIsMovedOffToItsNeighboursSide) {
  {
    PokingCone c(0.003);
    EXPECT_EQ(c.cleaner->fixBadPoints(0), 1);  // found, recorded, not moved
    EXPECT_FLOAT_EQ(c.apex->z, -0.003f);
    EXPECT_EQ(c.recordedMoves(), 1);
  }
  {
    PokingCone c(0.003);
    EXPECT_EQ(c.cleaner->fixBadPoints(1), 1);
    EXPECT_NEAR(c.apex->z, 1.2 * 0.01, 1e-6);  // 1.2 tolerances above, on its neighbours' side
    EXPECT_EQ(c.cleaner->counters[1], 1);       // one code-7 record
    EXPECT_SOUND(c.mesh);
  }
  {
    PokingCone c(0.003);
    cln_test::recorder rec(c.mesh);
    c.apex->flags |= kPointFixed;
    EXPECT_EQ(c.cleaner->fixBadPoints(1), 1);
    EXPECT_FLOAT_EQ(c.apex->z, -0.003f);
    EXPECT_TRUE(rec.said("move of required vertex cancelled"));
    EXPECT_EQ(c.recordedMoves(), 1);
  }
  {
    PokingCone c(0.1);  // beyond 8 tolerances
    EXPECT_EQ(c.cleaner->fixBadPoints(1), 0);
    EXPECT_FLOAT_EQ(c.apex->z, -0.1f);
  }
  {
    PokingCone c(0.003);
    cln_domain_pairs_add(c.cleaner->domainPairs, 1, 2);  // the two sheets overlap: the zones' work
    EXPECT_EQ(c.cleaner->fixBadPoints(1), 0);
    EXPECT_FLOAT_EQ(c.apex->z, -0.003f);
    EXPECT_EQ(c.recordedMoves(), 0);
  }
}

}  // namespace

namespace {

TEST(BadEdges, DistancesAndPiercing) {
  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, p[3] = {1, 1, 0}, q[3] = {-1, 1, 0};
  double t = -1;
  EXPECT_DOUBLE_EQ(cln_point_segment_param_distance(&t, p, a, b), 1);
  EXPECT_DOUBLE_EQ(t, 0.5);
  EXPECT_DOUBLE_EQ(cln_point_segment_param_distance(&t, q, a, b), std::sqrt(2.0));
  EXPECT_EQ(t, 0);
  // Two skew segments 0.5 apart, closest at a quarter of the first and the middle of the second.
  const double p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0}, q0[3] = {1, -1, 0.5}, q1[3] = {1, 1, 0.5};
  double s = 0;
  EXPECT_NEAR(cln_segment_segment_distance(&s, &t, p0, p1, q0, q1), 0.5, 1e-9);
  EXPECT_NEAR(s, 0.25, 1e-9);
  EXPECT_NEAR(t, 0.5, 1e-9);
  Stl_Maillage mesh;
  cln_test::build(mesh, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.5, 0.5, 1}, {3, 3, 0}, {3, 3, 1}},
                  {{1, 2, 3}, {4, 5, 6}, {6, 7, 5}});
  const auto tris = cln_test::real_triangles(mesh);
  // Edge 2 of (4, 5, 6) runs from point 4 to point 5, through (0.5, 0.5, 0) inside the first.
  EXPECT_TRUE(cln_edge_pierces_triangle(tris[1], 2, tris[0], 0));
  EXPECT_FALSE(cln_edge_pierces_triangle(tris[2], 0, tris[0], 0));  // from (3,3,1) to (3,3,0): outside
}

// Pairs the step must leave: triangles of two domains, and edges sharing a
// vertex; without the fix nothing moves whatever is found.
TEST(BadEdges, OtherDomainsAndSharedVerticesAreNoBadEdges) {
  for (const bool twoDomains : {true, false}) {
    SCOPED_TRACE(twoDomains);
    Stl_Maillage mesh;
    // (1, 2, 3) flat; (4, 5, 6) crosses it near its long edge, sharing no vertex.
    cln_test::build(mesh, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.99, 0.99, -0.5}, {0.99, 0.99, 0.5}, {1.6, 0.4, 0}},
                    {{1, 2, 3}, {4, 5, 6}});
    const auto tris = cln_test::real_triangles(mesh);
    if (twoDomains) tris[1]->flags = (tris[1]->flags & 0x7f) | (2 << 7);
    for (Stl_Triangle *t : tris) cln_tri_update_normal(Stl_Triedge(t, 0));
    cln_pool list{};
    cln_pair_record_append(&list, 7, tris[0], tris[1]);
    mesh.pPoolTriTest = &list;
    Stl_Bool cleaner(&mesh, 0.2, 10, 0.01);
    std::vector<float> before;
    for (const Stl_Triangle *t : tris)
      for (const Stl_Point *p : t->vertex) before.insert(before.end(), {p->x, p->y, p->z});
    const int groups = cleaner.fixBadEdges(0);
    if (twoDomains) { EXPECT_EQ(groups, 0); }
    std::vector<float> after;
    for (const Stl_Triangle *t : tris)
      for (const Stl_Point *p : t->vertex) after.insert(after.end(), {p->x, p->y, p->z});
    EXPECT_EQ(after, before);
    mesh.pPoolTriTest = nullptr;
    cln_pool_free(&list);
  }
  // Two triangles of one domain meeting at a vertex, folded onto each other: no pair.
  Stl_Maillage mesh;
  cln_test::build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0.001, 0.001}, {0.001, 1, -0.001}}, {{1, 2, 3}, {1, 4, 5}});
  const auto tris = cln_test::real_triangles(mesh);
  for (Stl_Triangle *t : tris) cln_tri_update_normal(Stl_Triedge(t, 0));
  cln_pool list{};
  cln_pair_record_append(&list, 8, tris[0], tris[1]);
  mesh.pPoolTriTest = &list;
  Stl_Bool cleaner(&mesh, 0.2, 10, 0.01);
  EXPECT_EQ(cleaner.fixBadEdges(1), 0);
  mesh.pPoolTriTest = nullptr;
  cln_pool_free(&list);
}

}  // namespace

namespace {

// A vertex shared by an open cone and a lone flat triangle (a bow-tie): its
// nearest triangle is in its ball but not in its fan: "Bridge", no move.
TEST(PointCollisions, BridgeVertexIsReportedAndNotMoved) {
  Stl_Maillage mesh;
  std::vector<cln_test::point3> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int k = 0; k < 6; ++k) pts.push_back({0.3 * std::cos(k * M_PI / 3), 0.3 * std::sin(k * M_PI / 3), 0.5});
  std::vector<cln_test::tri3> tris = {{1, 2, 3}};
  for (int k = 0; k < 5; ++k) tris.push_back({1, 4 + (k + 1) % 6, 4 + k});  // one side left open
  cln_test::build(mesh, pts, tris);
  cln_test::link_opposite(mesh);
  const auto all = cln_test::real_triangles(mesh);
  for (Stl_Triangle *t : all) cln_tri_update_normal(Stl_Triedge(t, 0));
  all[0]->flags = (all[0]->flags & 0x7f) | (2 << 7);
  cln_pool list{};
  // The cone triangle first, with its edge 2: vertex next(2), its vertex 0, is the apex.
  cln_pair_record_append(&list, 7, reinterpret_cast<void *>(Stl_Triedge(all[1], 2).tagged()), all[0]);
  mesh.pPoolTriTest = &list;
  cln_test::recorder rec(mesh);
  Stl_Bool cleaner(&mesh, 0.2, 10, 0.01);
  cleaner.fixBadPoints(1);
  EXPECT_TRUE(rec.said("Bridge"));
  const Stl_Point *apex = cln_test::point(mesh, 1);
  EXPECT_EQ(apex->x + apex->y + apex->z, 0.0f);
  mesh.pPoolTriTest = nullptr;
  cln_pool_free(&list);
}

}  // namespace

namespace {

// One domain folded onto itself: three triangles whose lower edges run
// 0.0016 above the edge y = 0 of a flat triangle (within the mesh's
// tolerance, crossing nothing), each dipping through it.
// The three pairs share that edge: one group of three, written once to
// the detection list (code 11, the shared edge's triangle and its
// neighbour, then each other triangle and its neighbour, 0); without the
// fix nothing moves.
TEST(BadEdges, ThreePairsOnOneEdgeAreOneGroup) {
  Stl_Maillage mesh;
  std::vector<cln_test::point3> pts = {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}};
  std::vector<cln_test::tri3> tris = {{1, 2, 3}};
  for (int k = 0; k < 3; ++k) {
    const double x0 = 0.2 + 0.6 * k;
    pts.push_back({x0, 0.0005, 0.0015});
    pts.push_back({x0 + 0.4, 0.0005, 0.0015});
    pts.push_back({x0 + 0.2, 1, -0.1});
    const int b = static_cast<int>(pts.size()) - 2;
    tris.push_back({b, b + 1, b + 2});
  }
  cln_test::build(mesh, pts, tris);
  const auto all = cln_test::real_triangles(mesh);
  for (Stl_Triangle *t : all) cln_tri_update_normal(Stl_Triedge(t, 0));
  cln_pool list{};
  // Each fold triangle named with its lower edge (edge 2), the flat one with edge 2 too.
  for (int k = 1; k <= 3; ++k)
    cln_pair_record_append(&list, 7, reinterpret_cast<void *>(Stl_Triedge(all[0], 2).tagged()),
                           reinterpret_cast<void *>(Stl_Triedge(all[static_cast<std::size_t>(k)], 2).tagged()));
  mesh.pPoolTriTest = &list;
  Stl_Bool cleaner(&mesh, 0.2, 10, 0.01);
  std::vector<float> before;
  for (const Stl_Triangle *t : all)
    for (const Stl_Point *p : t->vertex) before.insert(before.end(), {p->x, p->y, p->z});
  EXPECT_EQ(cleaner.fixBadEdges(0), 1);
  std::vector<std::uint64_t> words;
  if (mesh.defectLists[2]) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, mesh.defectLists[2]);
    while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) words.push_back(*w);
  }
  EXPECT_EQ(words.size(), 10u);
  if (words.size() == 10) {
    EXPECT_EQ(words[0], 11u);
    EXPECT_EQ(words[1], reinterpret_cast<std::uint64_t>(all[0]));
    EXPECT_EQ(words[9], 0u);
  }
  std::vector<float> after;
  for (const Stl_Triangle *t : all)
    for (const Stl_Point *p : t->vertex) after.insert(after.end(), {p->x, p->y, p->z});
  EXPECT_EQ(after, before);
  // With the fix the group is repaired: a vertex of the shared edge moves off the fold.
  EXPECT_EQ(cleaner.fixBadEdges(1), 1);
  after.clear();
  for (const Stl_Triangle *t : all)
    for (const Stl_Point *p : t->vertex) after.insert(after.end(), {p->x, p->y, p->z});
  EXPECT_NE(after, before);
  mesh.pPoolTriTest = nullptr;
  cln_pool_free(&list);
}

}  // namespace

namespace {

// One domain folded under itself: a triangle 0.0015 below a flat one, its
// edge passing under the flat one's edge y = 2x near both edges' ends
// (close, crossing nothing: a vertex is moved, not inserted). The moved
// vertex lies under the flat triangle: it goes further down, away from it;
// moved along the normals it went through the sheet (bad-stl-wing).
TEST(BadEdges, CloseEdgesMoveTheirVertexAwayFromTheOtherSheet) {
  Stl_Maillage mesh;
  cln_test::build(mesh, {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {0.05, 0.02, -0.0015}, {0.05, 0.82, -0.0015}, {-0.5, 0.4, -0.0015}},
                  {{1, 2, 3}, {4, 5, 6}});
  const auto all = cln_test::real_triangles(mesh);
  for (Stl_Triangle *t : all) cln_tri_update_normal(Stl_Triedge(t, 0));
  cln_pool list{};
  cln_pair_record_append(&list, 7, reinterpret_cast<void *>(Stl_Triedge(all[0], 1).tagged()),
                         reinterpret_cast<void *>(Stl_Triedge(all[1], 2).tagged()));
  mesh.pPoolTriTest = &list;
  Stl_Bool cleaner(&mesh, 0.2, 10, 0.01);
  const Stl_Point *moved = cln_test::point(mesh, 4);
  EXPECT_EQ(cleaner.fixBadEdges(1), 1);
  EXPECT_EQ(mesh.pointCount, 6);  // moved, nothing inserted
  EXPECT_FLOAT_EQ(moved->x, 0.05f);
  EXPECT_FLOAT_EQ(moved->y, 0.02f);
  EXPECT_NEAR(moved->z, -0.0015 - 1.2 * (0.01 - 0.0015), 1e-4);
  mesh.pPoolTriTest = nullptr;
  cln_pool_free(&list);
}

}  // namespace

namespace {

// A list word naming no triangle of the mesh is reported with its place and
// zeroed; the valid pair is still repaired.
TEST(PointCollisions, ReferencesOutsideThePoolAreReportedAndZeroed) {
  PokingCone c(0.003);
  double stray = 0;
  const auto all = cln_test::real_triangles(c.mesh);
  cln_pair_record_append(&c.list, 7, &stray, all[0]);
  cln_test::recorder rec(c.mesh);
  EXPECT_EQ(c.cleaner->fixBadPoints(1), 1);
  EXPECT_GE(rec.count("Tvalid"), 1);
  EXPECT_TRUE(rec.said("pPoolTriTest invalid Tri1 at pos"));
  cln_pool_iter it;
  cln_pool_iter_init(&it, &c.list);
  while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    EXPECT_NE(*w, reinterpret_cast<std::uint64_t>(&stray));
  }
  EXPECT_NEAR(c.apex->z, 1.2 * 0.01, 1e-6);
}

}  // namespace

namespace {

// 10^4 folds, each a triangle dipping through a flat one along its lower
// edge, all in one list: 10^4 one-pair groups, each written to the
// detection list (code 11, two triangles and their neighbours, 0); the
// item array takes them all (the address checker sees any write past it).
TEST(BadEdges, TenThousandPairsInOneListAreAllGrouped) {
  constexpr int folds = 10000;
  std::vector<cln_test::point3> pts;
  std::vector<cln_test::tri3> tris;
  for (int k = 0; k < folds; ++k) {
    const double x = 5.0 * k;
    const int b = static_cast<int>(pts.size()) + 1;
    for (const cln_test::point3 &p : std::initializer_list<cln_test::point3>{
             {x, 0, 0}, {x + 2, 0, 0}, {x + 1, 2, 0}, {x + 0.2, 0.0005, 0.0015}, {x + 0.6, 0.0005, 0.0015}, {x + 0.4, 1, -0.1}})
      pts.push_back(p);
    tris.push_back({b, b + 1, b + 2});
    tris.push_back({b + 3, b + 4, b + 5});
  }
  Stl_Maillage mesh;
  cln_test::build(mesh, pts, tris);
  const auto all = cln_test::real_triangles(mesh);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(2 * folds));
  for (Stl_Triangle *t : all) cln_tri_update_normal(Stl_Triedge(t, 0));
  cln_pool list{};
  for (int k = 0; k < folds; ++k)
    cln_pair_record_append(&list, 7, reinterpret_cast<void *>(Stl_Triedge(all[2 * k], 2).tagged()),
                           reinterpret_cast<void *>(Stl_Triedge(all[2 * k + 1], 2).tagged()));
  mesh.pPoolTriTest = &list;
  Stl_Bool cleaner(&mesh, 0.2, 10, 0.01);
  EXPECT_EQ(cleaner.fixBadEdges(0), folds);
  std::size_t words = 0, codes = 0;
  if (mesh.defectLists[2]) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, mesh.defectLists[2]);
    while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) ++words, codes += *w == 11;
  }
  EXPECT_EQ(words, 6u * folds);
  EXPECT_EQ(codes, static_cast<std::size_t>(folds));
  mesh.pPoolTriTest = nullptr;
  cln_pool_free(&list);
}

// A wall of 4 x 2 squares standing on a cube's top face, its free lower
// border 0.07 overlap distances above it (within the first pass's contact
// distance): with max_free_bound_gap the border's vertices end on the face,
// which is cut along it; without it they stay.
TEST(CollisionSteps, FreeBorderNearAFaceIsProjectedOntoIt) {
  const double gap = 0.01;
  Surface s = qv_surfaces::cube();
  const int base = static_cast<int>(s.xyz.size());
  const int nx = 4, nz = 2;
  for (int j = 0; j <= nz; ++j)
    for (int i = 0; i <= nx; ++i) s.xyz.push_back({0.2 + 0.15 * i, 0.5, 1 + 0.07 * gap + 0.2 * j});
  for (int j = 0; j < nz; ++j)
    for (int i = 0; i < nx; ++i) {
      const int a = base + j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
      s.triangles.push_back({a, b, d});
      s.triangles.push_back({a, d, c});
    }
  for (const bool project : {false, true}) {
    SCOPED_TRACE(project);
    std::vector<std::pair<const char *, const char *>> params = {{"overlap_distance", "0.01"}};
    if (project) params.push_back({"max_free_bound_gap", "0.01"});
    const fix_result r = fix(s, params);
    ASSERT_EQ(r.status, 0) << r.messages;
    // The border's points: still above the face, or on it as corners of
    // the face's triangles (the face cut along the border).
    int above = 0, on = 0;
    std::set<int> faceCorners;
    for (const auto &t : r.surface.triangles)
      if (r.surface.xyz[t[0]][2] == 1 && r.surface.xyz[t[1]][2] == 1 && r.surface.xyz[t[2]][2] == 1)
        faceCorners.insert(t.begin(), t.end());
    for (std::size_t k = 0; k < r.surface.xyz.size(); ++k) {
      const auto &p = r.surface.xyz[k];
      if (std::fabs(p[1] - 0.5) > 1e-6 || p[0] < 0.19 || p[0] > 0.81) continue;
      above += p[2] > 1 && p[2] < 1 + gap;
      on += p[2] == 1 && faceCorners.count(static_cast<int>(k));
    }
    EXPECT_EQ(above, project ? 0 : nx + 1);
    EXPECT_EQ(on, project ? nx + 1 : 0);
    EXPECT_EQ(cln_test::crossing_pairs(r.surface), 0);
  }
}

// Two open unit sheets of 8 x 8 squares, the second shifted by 0.513 and
// lifted 0.07 overlap distances (past the fusion tolerance, within the
// first pass's contact distance): they only lie on each other, so the
// overlap zones cut them along the zone borders and one zone goes. The
// result covers the union once: its area and its boundary's length are the
// union's (the seam joined), no edge of three triangles, no crossing.
TEST(CollisionSteps, HalfOverlappingSheetsBecomeOneSheet) {
  const double overlap = 0.01, shift = 0.513;
  Surface s;
  const int n = 8;
  for (int sheet = 0; sheet < 2; ++sheet) {
    const int base = static_cast<int>(s.xyz.size());
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) s.xyz.push_back({shift * sheet + 0.125 * i, 0.125 * j, 0.07 * overlap * sheet});
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int a = base + j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
        s.triangles.push_back({a, b, d});
        s.triangles.push_back({a, d, c});
      }
  }
  const fix_result r = fix(s, {{"overlap_distance", "0.01"}, {"overlap_angle", "15"}});
  ASSERT_EQ(r.status, 0) << r.messages;
  const auto topo = qv_surfaces::surface_topology(r.surface);
  EXPECT_EQ(topo.nonmanifold_edges, 0);
  EXPECT_EQ(topo.misoriented_edges, 0);
  EXPECT_EQ(cln_test::crossing_pairs(r.surface), 0);
  std::map<std::pair<int, int>, int> edges;
  double area = 0;
  const auto &x = r.surface.xyz;
  for (const auto &t : r.surface.triangles) {
    for (int k = 0; k < 3; ++k) edges[{std::min(t[k], t[(k + 1) % 3]), std::max(t[k], t[(k + 1) % 3])}]++;
    area += 0.5 * qv::triangle_cross_norm(x[t[0]].data(), x[t[1]].data(), x[t[2]].data());
    // Each sheet keeps its own side of the zone border (a strip of the
    // squares' width joins them there).
    const double cx = (x[t[0]][0] + x[t[1]][0] + x[t[2]][0]) / 3, cz = (x[t[0]][2] + x[t[1]][2] + x[t[2]][2]) / 3;
    if (std::fabs(cx - shift) > 0.125) {
      EXPECT_EQ(cx > shift, cz > 0.035 * overlap) << cx << " " << cz;
    }
  }
  double perimeter = 0;
  for (const auto &[e, count] : edges)
    if (count == 1) perimeter += qv::dist3(x[e.first].data(), x[e.second].data());
  EXPECT_NEAR(area, 1 + shift, 1e-3);
  EXPECT_NEAR(perimeter, 2 * (1 + shift + 1), 1e-3);
}


}  // namespace
