/*
 * Runs the mesh cleaner on generated and damaged surfaces and checks statuses, messages, counts,
 * topology and tags of what comes back. Most tests go through the session calls in one order: load
 * a surface, set parameters, fix or check, take the output mesh, give it back. An output still
 * held blocks the next one, so it is returned before another is taken and before the session is
 * deleted. The driver tests go beneath that interface to the cleaning object, its pools and a
 * replaceable collision function. Messages are caught by a recorder installed on the context
 * before the session exists. Many tests send "DEFAUT_INTER OFF" to leave out the collision search.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "alloc_hook.h"
#include "capture.h"
#include "cleaner/kernel/clean/pending.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/src/session.h"
#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/self_intersect.h"
#include "cleaner/tests/kit/soup.h"
#include "message_recorder.h"
#include "quorvane/cleaner.h"
#include "surface_io.h"

namespace {

using qv_surfaces::Surface;

using cln_test::soup_of;

// The output mesh read back as a surface (quadrangles cut in two).
Surface read_back(quorvane_mesh_t *mesh) {
  Surface s;
  int nv = 0, nt = 0, nq = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  quorvane_mesh_get_quadrangle_count(mesh, &nq);
  // The mesh interface numbers vertices and elements from 1, while Surface indexes from 0, hence
  // the - 1 on each vertex number read below.
  for (int i = 1; i <= nv; ++i) {
    double c[3];
    quorvane_mesh_get_vertex_coordinates(mesh, i, c);
    s.xyz.push_back({c[0], c[1], c[2]});
  }
  for (int j = 1; j <= nt; ++j) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(mesh, j, v);
    s.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
  }
  for (int j = 1; j <= nq; ++j) {
    int v[4];
    quorvane_mesh_get_quadrangle_vertices(mesh, j, v);
    // The cut follows the diagonal from the first to the third corner: quadrangle (1, 2, 3, 4)
    // gives (0, 1, 2) and (2, 3, 0). Both halves keep the turn of the quadrangle and run the
    // diagonal in opposite directions, so the topology checks see no false border or flipped edge.
    s.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
    s.triangles.push_back({v[2] - 1, v[3] - 1, v[0] - 1});
  }
  return s;
}

// No zero-area triangle, no two triangles on the same three vertices.
void expect_clean_triangles(const Surface &s) {
  std::set<std::array<int, 3>> seen;
  for (const auto &t : s.triangles) {
    std::array<int, 3> key = t;
    // Sorting makes the key independent of the starting corner and of the orientation, so (1, 2,
    // 3) and (3, 2, 1) count as the same triangle.
    std::sort(key.begin(), key.end());
    EXPECT_TRUE(seen.insert(key).second) << "triangle given twice";
    const auto &a = s.xyz[static_cast<std::size_t>(t[0])], &b = s.xyz[static_cast<std::size_t>(t[1])],
               &c = s.xyz[static_cast<std::size_t>(t[2])];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The length of this cross product is twice the area. It is compared with 0 itself, without a
    // tolerance, so a thin triangle passes; a NaN length fails, since NaN > 0 is false.
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    EXPECT_GT(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 0);
  }
}

// Owns a context, a session and the input mesh for one test. Tests that need tags or quadrangles
// fill input themselves instead of calling load, and the destructor deletes that mesh too, so they
// must not.
struct session_fixture {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  quorvane_cleaner_session_t *session = nullptr;
  quorvane_mesh_t *input = nullptr;

  session_fixture() {
    // Installed before the session is created, since creation already sends the banner that a test
    // looks for.
    recorder.install(context);
    session = quorvane_cleaner_session_new(context);
  }
  ~session_fixture() {
    if (session) {
      // Teardown goes from the user to the used: the output goes back to the session, the session
      // is deleted, then the input mesh it was given, and the context last.
      quorvane_cleaner_regain_mesh(session);
      quorvane_cleaner_session_delete(session);
    }
    if (input) quorvane_mesh_delete(input);
    quorvane_context_delete(context);
  }
  int load(const Surface &s) {
    input = qv_surfaces::surface_in_memory(context, s);
    return quorvane_cleaner_set_surface_mesh(session, input);
  }
  int set(const char *name, const char *value) { return quorvane_cleaner_set_param(session, name, value); }
  bool said(const std::string &part) const { return recorder.text().find(part) != std::string::npos; }
};

// Runs a fix without the collision search and reads the result back.
Surface fix_and_read(session_fixture &f, const Surface &input) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns a Surface.
  EXPECT_EQ(f.load(input), 0);
  EXPECT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
  EXPECT_EQ(quorvane_cleaner_fix(f.session), 0) << f.recorder.text();
  quorvane_mesh_t *out = nullptr;
  EXPECT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);
  // If no mesh was handed out, the caller gets an empty surface and its count checks fail, instead
  // of a null mesh being read. The result is a copy, so it stays valid after the session is gone.
  return out ? read_back(out) : Surface{};
}

// The steps do not poll: a run asks the interrupt callback as each stage
// starts. Told to stop at the first, a middle or the last stage, a fix and a
// check end early (status 1) saying so, hand out no mesh and leave the
// caller's surface as it was; the next run, not told, ends whole and gives
// what an uninterrupted session gives.
TEST(CleanerEndToEnd, AnInterruptEndsTheRunAtTheNextStage) {
  // Counts the polls and says stop from poll number stop_at onwards: with stop_at 1 the first poll
  // already stops the run.
  struct StopAt {
    int calls = 0, stop_at = 0;
  };
  // The lambda captures nothing, so it converts to the plain function pointer the session takes;
  // its state travels through the data pointer.
  auto callback = [](int *stop, void *data) {
    auto *s = static_cast<StopAt *>(data);
    *stop = ++s->calls >= s->stop_at ? 1 : 0;
    return 0;
  };
  auto run = [](session_fixture &f, bool fix) { return fix ? quorvane_cleaner_fix(f.session) : quorvane_cleaner_check(f.session); };
  auto take = [](session_fixture &f) {
    quorvane_mesh_t *out = nullptr;
    EXPECT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0) << f.recorder.text();
    Surface s = out ? read_back(out) : Surface{};
    // The mesh goes back as soon as it is copied, so the same session can run and hand out a
    // result again.
    quorvane_cleaner_regain_mesh(f.session);
    return s;
  };
  const Surface soup = soup_of(qv_surfaces::icosphere(2));
  for (bool fix : {true, false}) {
    int stages = 0, wholeStatus = 0;
    Surface whole;
    {
      session_fixture f;
      // A limit of 1 << 30 polls is not reached, so this run goes to its end and the counter gives
      // the number of stages.
      StopAt never{0, 1 << 30};
      ASSERT_EQ(f.load(soup), 0);
      quorvane_cleaner_set_interrupt_callback(f.session, callback, &never);
      wholeStatus = run(f, fix);
      stages = never.calls;
      whole = take(f);
    }
    ASSERT_GE(stages, 2);
    ASSERT_FALSE(whole.triangles.empty());
    // With 9 stages the run is stopped at 1, 5 and 9; with the minimum of 2 it is stopped at 1, 1
    // and 2.
    for (int at : {1, (stages + 1) / 2, stages}) {
      SCOPED_TRACE(testing::Message() << (fix ? "fix" : "check") << " stopped at " << at << " of " << stages);
      session_fixture f;
      StopAt stop{0, at};
      ASSERT_EQ(f.load(soup), 0);
      // Read through the mesh interface before the run, to be compared exactly, without a
      // tolerance, with the same reading afterwards.
      const Surface given = read_back(f.input);
      quorvane_cleaner_set_interrupt_callback(f.session, callback, &stop);
      EXPECT_EQ(run(f, fix), 1);
      // Equal, not just at least: once told to stop, the run does not ask again.
      EXPECT_EQ(stop.calls, at);
      EXPECT_TRUE(f.said("the run was interrupted")) << f.recorder.text();
      quorvane_mesh_t *out = nullptr;
      EXPECT_EQ(quorvane_cleaner_get_mesh(f.session, &out), -1);
      EXPECT_EQ(out, nullptr);
      // Starts at -1, so the 0 expected below must have been written by the call. After an
      // interrupted run the defect lists can be asked for, and are empty.
      int count = -1;
      EXPECT_EQ(quorvane_cleaner_mesh_get_FreeEdge_count(f.session, &count), 0);
      EXPECT_EQ(count, 0);
      const Surface after = read_back(f.input);
      EXPECT_TRUE(after.xyz == given.xyz && after.triangles == given.triangles);
      // Not told again, the same session ends whole with the uninterrupted result.
      stop.stop_at = 1 << 30;
      // The counter goes on from where the stop left it, far below the new limit, so the callback
      // lets this run finish.
      EXPECT_EQ(run(f, fix), wholeStatus) << f.recorder.text();
      const Surface again = take(f);
      // Exact equality of coordinates and of triangle order: the interrupted run left nothing in
      // the session that changes the next result.
      EXPECT_EQ(again.xyz, whole.xyz);
      EXPECT_EQ(again.triangles, whole.triangles);
    }
  }
}

TEST(CleanerEndToEnd, SphereSoupBecomesOneClosedSphere) {
  session_fixture f;
  const Surface sphere = qv_surfaces::icosphere(3);
  const Surface result = fix_and_read(f, soup_of(sphere));
  // Three subdivisions give 10 x 64 + 2 = 642 vertices and 20 x 64 = 1280 triangles. Fewer points
  // would mean distinct vertices were fused, more that copies of one place were left apart.
  EXPECT_EQ(result.xyz.size(), 642u);
  EXPECT_EQ(result.triangles.size(), 1280u);
  const auto topo = qv_surfaces::surface_topology(result);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
  const double expected = qv_surfaces::surface_topology(sphere).volume;
  // The sign of the volume depends on which way the triangles face, so absolute values are
  // compared; closed() above covers their agreement with each other.
  EXPECT_NEAR(std::fabs(topo.volume), std::fabs(expected), 1e-6 * std::fabs(expected));
  expect_clean_triangles(result);
}

}  // namespace

namespace {

// Builds the soup of a 1280-triangle sphere and adds one kind of damage: 1 reverses facets and
// adds degenerate ones, 2 repeats a facet on the same points, 3 repeats the whole shell on points
// of its own, 4 piles 300 copies on one facet. Any other number returns the plain soup.
Surface damaged_sphere(int variant) {
  const Surface sphere = qv_surfaces::icosphere(3);
  Surface s = soup_of(sphere);
  if (variant == 1) {
    // Swapping two corners reverses the facet. Every tenth one is hit, from 0 to 1270, which makes
    // 128 reversed facets.
    for (std::size_t i = 0; i < s.triangles.size(); i += 10) std::swap(s.triangles[i][0], s.triangles[i][1]);
    for (int k = 0; k < 20; ++k) {
      // Taken by value, because the push_back below may move the triangles. The facets used are 3,
      // 10, 17 up to 136, and each gives a triangle that names its first corner twice.
      const auto t = s.triangles[static_cast<std::size_t>(7 * k + 3)];
      s.triangles.push_back({t[0], t[0], t[1]});
    }
  } else if (variant == 2) {
    s.triangles.push_back(s.triangles[5]);
  } else if (variant == 3) {
    const Surface copy = soup_of(sphere);
    // Read before the copy's points are appended, so the copied triangles refer to the copied
    // points and not to the first shell.
    const int base = static_cast<int>(s.xyz.size());
    for (const auto &p : copy.xyz) s.xyz.push_back(p);
    for (const auto &t : copy.triangles) s.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  } else if (variant == 4) {
    // More copies of one facet than a fan holds, each on its own points.
    const auto t = s.triangles[5];
    for (int k = 0; k < 300; ++k) {
      // Each round adds three points and one triangle on them, so base has to be read again every
      // time.
      const int base = static_cast<int>(s.xyz.size());
      for (int i : {0, 1, 2}) s.xyz.push_back(s.xyz[static_cast<std::size_t>(t[i])]);
      s.triangles.push_back({base, base + 1, base + 2});
    }
  }
  return s;
}

// Reversed, degenerate and repeated facets must leave no trace: the expected counts and volume are
// those of the undamaged sphere, whichever damage was done.
TEST(CleanerEndToEnd, DamagedSphereSoupsGiveTheSameSphere) {
  const double expected = std::fabs(qv_surfaces::surface_topology(qv_surfaces::icosphere(3)).volume);
  for (int variant : {1, 2, 3, 4}) {
    SCOPED_TRACE(variant);
    session_fixture f;
    const Surface result = fix_and_read(f, damaged_sphere(variant));
    EXPECT_EQ(result.xyz.size(), 642u);
    EXPECT_EQ(result.triangles.size(), 1280u);
    const auto topo = qv_surfaces::surface_topology(result);
    EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
    EXPECT_NEAR(std::fabs(topo.volume), expected, 1e-6 * expected);
    expect_clean_triangles(result);
  }
}

TEST(CleanerEndToEnd, FarTorusKeepsItsPlace) {
  Surface torus = qv_surfaces::torus(24, 12);
  // Near 1e6 single precision moves in steps of 0.0625, so coordinates kept in it without an
  // offset could not meet the bound of 2.7e-6 checked below.
  for (auto &p : torus.xyz) p[0] += 1e6, p[1] += 1e6;
  session_fixture f;
  const Surface result = fix_and_read(f, soup_of(torus));
  // The torus has 24 x 12 = 288 vertices and twice as many triangles, 576.
  EXPECT_EQ(result.xyz.size(), 288u);
  EXPECT_EQ(result.triangles.size(), 576u);
  EXPECT_TRUE(qv_surfaces::surface_topology(result).closed());
  // Every output vertex is an input vertex, within 1e-6 of the torus size.
  for (const auto &p : result.xyz) {
    double best = 1e30;
    // The sum of the three coordinate gaps is at least the straight distance, so the bound also
    // holds for the latter.
    for (const auto &q : torus.xyz) best = std::min(best, std::fabs(p[0] - q[0]) + std::fabs(p[1] - q[1]) + std::fabs(p[2] - q[2]));
    EXPECT_LT(best, 1e-6 * 2.7);
  }
}

TEST(CleanerEndToEnd, TwoSpheresStayTwoClosedPieces) {
  Surface a = soup_of(qv_surfaces::icosphere(2));
  const Surface b = soup_of(qv_surfaces::icosphere(2));
  const int base = static_cast<int>(a.xyz.size());
  // The second sphere is moved by 3 in x only. Each sphere has 10 x 16 + 2 = 162 vertices and 20 x
  // 16 = 320 triangles, and the result must hold both sets in full.
  for (auto p : b.xyz) a.xyz.push_back({p[0] + 3, p[1], p[2]});
  for (const auto &t : b.triangles) a.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  session_fixture f;
  const Surface result = fix_and_read(f, a);
  EXPECT_EQ(result.xyz.size(), 2u * 162u);
  EXPECT_EQ(result.triangles.size(), 640u);
  EXPECT_TRUE(qv_surfaces::surface_topology(result).closed());
}

// Two spheres touching at one vertex (a bow tie once welded), through the
// whole fix with the collision step: the kit counts the vertex, the
// collision search takes the two fans for apart, and with split_bridges the
// fix gives each sphere its own point there.
TEST(CleanerEndToEnd, SpheresTouchingAtAVertexAreSplitWithSplitBridges) {
  // The highest vertex serves as the contact point, and the second sphere is the mirror image of
  // the first in the horizontal plane through it.
  const Surface one = qv_surfaces::icosphere(2);
  std::size_t top = 0;
  for (std::size_t i = 0; i < one.xyz.size(); ++i)
    if (one.xyz[i][2] > one.xyz[top][2]) top = i;
  const double z = one.xyz[top][2];
  Surface both = one;
  const int base = static_cast<int>(both.xyz.size());
  // The mirror sends height h to 2z - h, so the pole at height z lands on itself and all other
  // points go above it.
  for (const auto &p : one.xyz) both.xyz.push_back({p[0], p[1], 2 * z - p[2]});
  // Mirroring turns triangles inside out; swapping the last two corners turns them back, so both
  // spheres face the same way.
  for (const auto &t : one.triangles) both.triangles.push_back({t[0] + base, t[2] + base, t[1] + base});
  // The mirrored pole is replaced by the original one, which makes the contact a single shared
  // vertex. The mirrored point stays in the list without a triangle.
  for (auto &t : both.triangles)
    for (int &v : t)
      if (v == base + static_cast<int>(top)) v = static_cast<int>(top);
  // Checks the input itself: one vertex with two fans, while every edge still has its two
  // triangles.
  EXPECT_EQ(qv_surfaces::surface_topology(both).nonmanifold_vertices, 1);
  EXPECT_TRUE(qv_surfaces::surface_topology(both).closed());
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    session_fixture f;
    // Loaded as a soup, so the shared vertex has to come back from the weld and is not given by
    // the numbering.
    ASSERT_EQ(f.load(soup_of(both)), 0);
    if (split) {
      ASSERT_EQ(f.set("split_bridges", "yes"), 0);
      // The sentence parsed below is read from the recorded messages, so the split run needs its
      // verbosity raised.
      ASSERT_EQ(f.set("verbose", "5"), 0);
    }
    EXPECT_EQ(quorvane_cleaner_fix(f.session), 0) << f.recorder.text();
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);
    const Surface result = read_back(out);
    const auto topo = qv_surfaces::surface_topology(result);
    EXPECT_TRUE(topo.closed());
    EXPECT_EQ(topo.nonmanifold_vertices, split ? 0 : 1);
    // Splitting adds a point and no triangle, so the count is the same with and without
    // split_bridges.
    EXPECT_EQ(result.triangles.size(), both.triangles.size());
    EXPECT_EQ(cln_test::crossing_pairs(result), 0);
    if (!split) continue;
    // The copy is set off by a few of the run's fusion and collision
    // tolerances, said at verbose 3, not by the larger overlap distance.
    const std::string text = f.recorder.text();
    const auto at = text.find("point bridges: 1 of 1 copies set ");
    ASSERT_NE(at, std::string::npos) << text;
    double limit = 0, asked = 0;
    // sscanf returns 2 only if both distances were read; the later comparisons would otherwise run
    // on the zeros set above.
    ASSERT_EQ(std::sscanf(text.c_str() + at, "point bridges: 1 of 1 copies set %lf off, not %lf", &limit, &asked), 2);
    EXPECT_LT(limit, asked);
    const auto &pole = one.xyz[top];
    double moved = -1;
    int copies = 0;
    for (const auto &p : result.xyz) {
      const double d = std::hypot(p[0] - pole[0], p[1] - pole[1], p[2] - pole[2]);
      // The lower bound leaves out the pole that stayed in place, and the upper one leaves out its
      // neighbours on the spheres, so what remains is the point that was set off.
      if (d > 1e-6 && d < 0.1) moved = d, ++copies;
    }
    EXPECT_EQ(copies, 1);
    // The allowance has a fixed part for the coordinates and a relative part for the digits lost
    // when the distance was printed.
    EXPECT_NEAR(moved, limit, 1e-6 + 1e-6 * limit);
  }
}

TEST(CleanerEndToEnd, OpenSphereStaysOpenAndCheckListsItsBorder) {
  Surface s = qv_surfaces::icosphere(2);
  // Removing one triangle leaves its three edges with a single neighbour each, which gives the 3
  // border edges expected in both runs.
  s.triangles.pop_back();
  {
    session_fixture f;
    const Surface result = fix_and_read(f, soup_of(s));
    EXPECT_EQ(qv_surfaces::surface_topology(result).boundary_edges, 3);
  }
  session_fixture f;
  ASSERT_EQ(f.load(soup_of(s)), 0);
  ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
  EXPECT_GE(quorvane_cleaner_check(f.session), 0);
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);
  int n = 0;
  EXPECT_EQ(quorvane_cleaner_mesh_get_FreeEdge_count(f.session, &n), 0);
  EXPECT_EQ(n, 3);
  const Surface written = read_back(out);
  // A set, so that three entries naming the same triangle would show as a size below 3.
  std::set<int> listed;
  for (int i = 1; i <= n; ++i) {
    int t = 0;
    ASSERT_EQ(quorvane_cleaner_mesh_get_FreeEdge(f.session, i, &t), 0);
    listed.insert(t);
  }
  EXPECT_EQ(listed.size(), 3u);
  // The listed numbers are output triangles with an edge no other triangle has.
  for (int t : listed) {
    ASSERT_GE(t, 1);
    ASSERT_LE(t, static_cast<int>(written.triangles.size()));
  }
  // Entries are numbered from 1, so 0 is refused with -1 and a message.
  EXPECT_EQ(quorvane_cleaner_mesh_get_FreeEdge(f.session, 0, &n), -1);
  EXPECT_TRUE(f.said("get_FreeEdge: unable to find FreeEdge index"));
}

}  // namespace

namespace {

// Returns the first message with this code, or null. The pointer goes into the recorder's own list
// and must not be used after the list is cleared or grows.
const qv_test::RecordedMessage *find_message(const qv_test::MessageRecorder &r, int code) {
  for (const auto &m : r.messages)
    if (m.code == code) return &m;
  return nullptr;
}

TEST(CleanerSession, NullsBannersBandsAndGates) {
  EXPECT_EQ(quorvane_cleaner_session_new(nullptr), nullptr);
  quorvane_cleaner_session_delete(nullptr);
  {
    // Without a session there is no context whose callback could take the message, so these
    // refusals are looked for on standard output.
    qv_test::StdoutCapture out;
    EXPECT_EQ(quorvane_cleaner_session_set_banner(nullptr, 2), -1);
    EXPECT_EQ(quorvane_cleaner_set_message_callback(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(quorvane_cleaner_set_param(nullptr, "verbose", "1"), -1);
    const std::string text = out.finish();
    EXPECT_NE(text.find("set_banner: unable to use session"), std::string::npos);
    EXPECT_NE(text.find("set_message_callback: unable to use session"), std::string::npos);
  }
  {  // banners at level 2, none at 0
    session_fixture f;
    EXPECT_TRUE(f.said("QV-CLEANER"));
    quorvane_context_t *quiet = quorvane_context_new();
    qv_test::MessageRecorder r;
    r.install(quiet);
    // Set before the session is created, because the banner is sent during creation.
    quorvane_context_set_banner(quiet, 0);
    quorvane_cleaner_session_t *s = quorvane_cleaner_session_new(quiet);
    quorvane_cleaner_session_delete(s);
    EXPECT_EQ(r.text().find("QV-CLEANER"), std::string::npos);
    quorvane_context_delete(quiet);
  }
  session_fixture f;
  // Pairs the code given to the session with the code that reaches the callback: 123 arrives as
  // 5000123, -123 keeps its sign and arrives as -5000123, and 1000005 loses its own million and
  // arrives as 5000005.
  struct band {
    int code, sent;
  };
  for (const band b : {band{123, 5000123}, band{-123, -5000123}, band{1000005, 5000005}}) {
    // Cleared for each row, so a message found below belongs to this call.
    f.recorder.messages.clear();
    const int value = 7;
    cln_session_message_int(f.session, b.code, "x", 1, &value);
    const auto *m = find_message(f.recorder, b.sent);
    ASSERT_NE(m, nullptr) << b.code;
    EXPECT_EQ(m->sender, "Cleaner");
    EXPECT_EQ(m->integers.size(), 1u);
  }
  // verbose 0 drops information, never errors.
  ASSERT_EQ(f.set("verbose", "0"), 0);
  f.recorder.messages.clear();
  cln_session_message(f.session, 0, "info");
  cln_session_message(f.session, -1, "error");
  ASSERT_EQ(f.recorder.messages.size(), 1u);
  EXPECT_EQ(f.recorder.messages[0].code, -1);
  // The sender differs by function: messages with integers above came from "Cleaner", plain ones
  // come from "Quorvane-cleaner".
  EXPECT_EQ(f.recorder.messages[0].sender, "Quorvane-cleaner");
}

TEST(CleanerSession, ProgressIsReportedByWholeSteps) {
  session_fixture f;
  Stl_Report *report = f.session->mesh->report;
  ASSERT_NE(report, nullptr);
  f.recorder.messages.clear();
  // 99.5 lies in the same whole step as 99 and is not sent; 100 begins a new one. The callback
  // thus gets two messages for three calls.
  report->progress(99, 0, 0);
  report->progress(99.5, 0, 0);
  report->progress(100, 0, 0);
  std::vector<double> sent;
  for (const auto &m : f.recorder.messages)
    if (m.code == 5009001) {
      ASSERT_EQ(m.reals.size(), 1u);
      sent.push_back(m.reals[0]);
    }
  EXPECT_EQ(sent, (std::vector<double>{99, 100}));
}

TEST(CleanerSession, ContextDeletedFirstReleasesTheSession) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder r;
  r.install(context);
  quorvane_cleaner_session_t *s = quorvane_cleaner_session_new(context);
  ASSERT_NE(s, nullptr);
  Surface cube = qv_surfaces::cube();
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, cube);
  ASSERT_EQ(quorvane_cleaner_set_surface_mesh(s, mesh), 0);
  // Counted before the context goes, because deleting it must release the session and the mesh
  // without sending anything. Neither may be used or deleted afterwards.
  const std::size_t before = r.messages.size();
  quorvane_context_delete(context);  // ASan reports any block left
  EXPECT_EQ(r.messages.size(), before);
}

// One parameter with its expected outcome. Exactly one of the two member pointers is set in a row,
// real for plain numbers and length for values with a mode; expectMode counts just for the latter.
struct param_case {
  const char *name, *value;
  int status;
  double cln_session::*real;
  cln_length cln_session::*length;
  double expectValue;
  int expectMode;
};

TEST(CleanerParams, ValuesModesAndRefusals) {
  // The rows show the modes: a bare number gives 1, the suffix r or % gives 2 (5% is stored as
  // 0.05), a leading * or *= gives 4 and a leading / gives 5. Refused rows expect the values of a
  // new session, -1 and for lengths mode 0, so a refusal must store nothing. The divisor 1e-320 is
  // refused because its inverse, 1e320, exceeds the range of a double.
  const param_case cases[] = {
      {"min_hole_size", "2r", 0, nullptr, &cln_session::minHoleSize, 2, 2},
      {"min_hole_size", "5%", 0, nullptr, &cln_session::minHoleSize, 0.05, 2},
      {"min_hole_size", "*=3", 0, nullptr, &cln_session::minHoleSize, 3, 4},
      {"min_hole_size", "*3", 0, nullptr, &cln_session::minHoleSize, 3, 4},
      {"min_hole_size", "/2r", 0, nullptr, &cln_session::minHoleSize, 2, 5},
      {"min_hole_size", "-1", -1, nullptr, &cln_session::minHoleSize, -1, 0},
      {"min_hole_size", "2x", -1, nullptr, &cln_session::minHoleSize, -1, 0},
      {"min_hole_size", nullptr, -1, nullptr, &cln_session::minHoleSize, -1, 0},
      {"overlap_angle", "20", 0, &cln_session::overlapAngle, nullptr, 20, 0},
      {"overlap_angle", "2O", -1, &cln_session::overlapAngle, nullptr, -1, 0},
      // The shared reading: blanks around taken off on either side, none
      // between the number and its prefix or suffix; nothing too small to
      // hold read as 0; no divisor whose inverse is not finite.
      {"factor", " 2", 0, &cln_session::factor, nullptr, 2, 0},
      {"factor", "2 ", 0, &cln_session::factor, nullptr, 2, 0},
      {"factor", "1e-400", -1, &cln_session::factor, nullptr, -1, 0},
      {"overlap_angle", "1e999", -1, &cln_session::overlapAngle, nullptr, -1, 0},
      {"min_hole_size", " 0.1r", 0, nullptr, &cln_session::minHoleSize, 0.1, 2},
      {"min_hole_size", "0.1r ", 0, nullptr, &cln_session::minHoleSize, 0.1, 2},
      {"min_hole_size", "0.1 r", -1, nullptr, &cln_session::minHoleSize, -1, 0},
      {"min_hole_size", "/ 2", -1, nullptr, &cln_session::minHoleSize, -1, 0},
      {"min_hole_size", "1e-400", -1, nullptr, &cln_session::minHoleSize, -1, 0},
      {"min_hole_size", "/0", -1, nullptr, &cln_session::minHoleSize, -1, 0},
      {"min_hole_size", "/1e-320", -1, nullptr, &cln_session::minHoleSize, -1, 0},
      {"min_hole_size", "0", 0, nullptr, &cln_session::minHoleSize, 0, 1},
      {"resolution_length", "/0", -1, nullptr, &cln_session::resolutionLength, -1, 0},
  };
  for (const param_case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.value ? c.value : "(null)"));
    // A new session for each row, so a value accepted in one row cannot pass for the untouched
    // default in the next.
    session_fixture f;
    EXPECT_EQ(f.set(c.name, c.value), c.status);
    if (c.length) {
      EXPECT_DOUBLE_EQ((f.session->*c.length).value, c.expectValue);
      EXPECT_EQ((f.session->*c.length).mode, c.expectMode);
    } else {
      EXPECT_DOUBLE_EQ(f.session->*c.real, c.expectValue);
    }
    if (c.status != 0) {
      char line[200];
      std::snprintf(line, sizeof line, "Quorvane-Cleaner: parameter '%s': bad value '%s'", c.name, c.value ? c.value : "(null)");
      EXPECT_TRUE(f.said(line)) << f.recorder.text();
    }
  }
  session_fixture f;
  EXPECT_EQ(f.set("no_such", "1"), -1);
  EXPECT_TRUE(f.said("Quorvane-Cleaner: unknown parameter 'no_such'"));
  EXPECT_EQ(f.set("mode", "foo"), -1);
  EXPECT_TRUE(f.said("Invalid value for \"mode\" parameter"));
  EXPECT_TRUE(f.said("parameter 'mode': bad value 'foo'"));
  // A negative verbosity is accepted and held as 0.
  EXPECT_EQ(f.set("verbose", "-3"), 0);
  EXPECT_EQ(f.session->verbose, 0);
  // The number is read with its base prefix, so 0x10 is 16.
  EXPECT_EQ(f.set("debug_n", "0x10"), 0);
  EXPECT_EQ(f.session->debugFlags, 16);
  EXPECT_EQ(f.set("debug_n", " 12 "), 0);
  EXPECT_EQ(f.session->debugFlags, 12);
  // Fine tuning.
  EXPECT_EQ(f.set("fine_tuning_command", "minSize *= 2"), 0);
  // The command's minSize is the same setting as resolution_length, and "*= 2" gives mode 4 like
  // the prefix in the table above.
  EXPECT_DOUBLE_EQ(f.session->resolutionLength.value, 2);
  EXPECT_EQ(f.session->resolutionLength.mode, 4);
  // Cleared because the next check is for silence: a fine tuning command without an operator is
  // refused by status alone.
  f.recorder.messages.clear();
  EXPECT_EQ(f.set("fine_tuning_command", "minSize 2"), -1);
  EXPECT_TRUE(f.recorder.messages.empty());
  EXPECT_EQ(f.set("fine_tuning_command", "maxHoleSize /= 0"), -1);
  EXPECT_EQ(f.set("fine_tuning_command", "maxHoleSize = 1e-400"), -1);
  // Both refused commands above aimed at maxHoleSize, which sets minHoleSize; its mode is still
  // the initial 0.
  EXPECT_EQ(f.session->minHoleSize.mode, 0);
  EXPECT_EQ(f.set("fine_tuning_command", "// note"), 0);
  EXPECT_EQ(f.set("fine_tuning_command", "DEFAULT_FIX XX"), -1);
  // Overlong words are cut, never overrun.
  const std::string longKey(500, 'k');
  EXPECT_EQ(f.set("fine_tuning_command", longKey.c_str()), -1);
  const std::string longQuit(500, 'q');
  EXPECT_EQ(f.set("early_quit", longQuit.c_str()), 0);
  // 500 characters were given and accepted; 99 are kept, followed by the end of the string that
  // strlen needs.
  EXPECT_EQ(std::strlen(f.session->earlyQuit), 99u);
}

// A value that reads and still makes an infinite length with the model's
// size: the run is refused, naming the parameter.
TEST(CleanerParams, ARunOnAnInfiniteLengthIsRefused) {
  session_fixture f;
  ASSERT_EQ(f.load(qv_surfaces::cube()), 0);
  // 1.7e308 is below the largest double, about 1.797e308, so setting it succeeds. Multiplied by a
  // model size above roughly 1.06 it overflows, which can be seen only when the run combines the
  // two.
  ASSERT_EQ(f.set("resolution_length", "1.7e308r"), 0);
  EXPECT_EQ(quorvane_cleaner_fix(f.session), -1);
  EXPECT_TRUE(f.said("parameter 'resolution_length': the length it gives is not finite")) << f.recorder.text();
}

TEST(CleanerParams, SwitchWords) {
  session_fixture f;
  // The base words; keep_overlapping_triangles external_only (the default) adds switch 25.
  constexpr std::uint32_t kOuter = 1u << 24;
  // Switch n is bit n - 1 of the word, so switch 25 is 1 << 24. The check word and the fix word
  // differ by 0x80000, the bit the driver tests pass to clean on its own.
  EXPECT_EQ(cln_switch_word_check(f.session), 0xC0A65Fu | kOuter);
  EXPECT_EQ(cln_switch_word_fix(f.session), 0x4C8A65Fu | kOuter);  // repeat at creation
  ASSERT_EQ(f.set("mode", "check"), 0);
  // Setting the mode removes 0x4000000, bit 26, the repeat bit that a new session has in its fix
  // word.
  EXPECT_EQ(cln_switch_word_fix(f.session), 0xC8A65Fu | kOuter);
  ASSERT_EQ(f.set("topology", "respect"), 0);
  ASSERT_EQ(f.set("keep_overlapping_triangles", "all"), 0);
  const std::uint32_t w = cln_switch_word_check(f.session);
  // "respect" clears bit 23, which the base word has, and "ignore" puts it back; "all" clears bit
  // 24.
  EXPECT_FALSE(w & (1u << 23));
  EXPECT_FALSE(w & (1u << 24));
  ASSERT_EQ(f.set("topology", "ignore"), 0);
  EXPECT_TRUE(cln_switch_word_check(f.session) & (1u << 23));
  // project_free_bounds: the session keeps what was set, every run the same word.
  session_fixture g;
  ASSERT_EQ(g.set("project_free_bounds", "yes"), 0);
  const std::uint32_t first = cln_switch_word_fix(g.session);
  EXPECT_TRUE(first & (1u << 25));
  // Building the word a second time must give the same result, so the function may not write what
  // it derives into the session.
  EXPECT_EQ(cln_switch_word_fix(g.session), first);
  EXPECT_DOUBLE_EQ(g.session->maxFreeBoundGap.value, 0);
}

TEST(CleanerParams, FixWithoutFixSwitchRunsACheck) {
  session_fixture f;
  ASSERT_EQ(f.load(soup_of(qv_surfaces::icosphere(1))), 0);
  ASSERT_EQ(f.set("fine_tuning_command", "DEFAULT_FIX OFF"), 0);
  ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
  EXPECT_EQ(quorvane_cleaner_fix(f.session), 0);  // a check of a clean sphere
  // With the fix switch off the fix call does a check's work, and the session's mode reads 0
  // afterwards.
  EXPECT_EQ(f.session->mode, 0);
}

TEST(CleanerParams, CompositeTagsDumpedAfterAFix) {
  session_fixture f;
  Surface s = qv_surfaces::cube();
  // The mesh is built here and not by load, because the tags have to be on it before the session
  // reads it.
  f.input = qv_surfaces::surface_in_memory(f.context, s);
  for (int j = 1; j <= 12; ++j) {
    const int tag = j <= 6 ? 1 : 2;
    quorvane_mesh_set_triangle_tag(f.input, j, &tag);
  }
  ASSERT_EQ(quorvane_cleaner_set_surface_mesh(f.session, f.input), 0);
  const int tags[2] = {1, 2};
  int composite = 0;
  // Registered in the session's own tag system, so that the run has one composite tag to dump.
  ASSERT_EQ(quorvane_tag_system_get_composite_tag(f.session->tagSystem, tags, 2, &composite), 0);
  ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
  ASSERT_EQ(f.set("debug_F", "11"), 0);
  EXPECT_EQ(quorvane_cleaner_fix(f.session), 0);
  const auto *count = find_message(f.recorder, 5000100);
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->integers, std::vector<int>{1});
  const auto *definition = find_message(f.recorder, 5000101);
  ASSERT_NE(definition, nullptr);
  ASSERT_EQ(definition->integers.size(), 3u);
  // The definition message carries the composite tag first and its members after it; the members
  // are compared as a set, so their order is free.
  EXPECT_EQ(definition->integers[0], composite);
  EXPECT_EQ(std::set<int>(definition->integers.begin() + 1, definition->integers.end()), (std::set<int>{1, 2}));
}

TEST(CleanerParams, DefaultSizeFactor) {
  session_fixture f;
  ASSERT_EQ(f.load(soup_of(qv_surfaces::icosphere(2))), 0);
  double plain = 0, scaled = 0;
  ASSERT_EQ(cln_session_defaults(f.session, &plain), 0);
  ASSERT_EQ(f.set("factor", "25"), 0);
  ASSERT_EQ(cln_session_defaults(f.session, &scaled), 0);
  EXPECT_GT(plain, 0);
  // Both calls work on the same loaded surface, so the ratio of 10 comes from the factor alone.
  EXPECT_NEAR(scaled, 10 * plain, 1e-12);  // S = 2 r x 10
}

}  // namespace

namespace {

// A mesh whose coordinate reader fails at one vertex.
struct failing_mesh {
  Surface surface;
  // Counted from 1, like the vertex numbers passed to the reader.
  int failAt;
  static int coordinates(int i, double xyz[3], void *data) {
    auto *self = static_cast<failing_mesh *>(data);
    // Any number but this one is answered from the surface, so a load gets part of the way before
    // it fails.
    if (i == self->failAt) return -1;
    const auto &p = self->surface.xyz[static_cast<std::size_t>(i - 1)];
    xyz[0] = p[0], xyz[1] = p[1], xyz[2] = p[2];
    return 0;
  }
};

TEST(CleanerLoad, OffsetTagsQuadsAndRefusals) {
  {  // far points: stored near the origin, written back in place
    session_fixture f;
    Surface s = qv_surfaces::cube();
    for (auto &p : s.xyz) p[0] += 1000;
    ASSERT_EQ(f.load(s), 0);
    // The offset is the middle of the x range 1000 to 1001. The y axis was not moved and gets no
    // offset.
    EXPECT_DOUBLE_EQ(f.session->mesh->coordOffset[0], 1000.5);
    EXPECT_EQ(f.session->mesh->coordOffset[1], 0);
    cln_pool_iter it;
    cln_pool_iter_init(&it, &f.session->mesh->points);
    while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) EXPECT_LE(std::fabs(p->x), 0.5f);
    ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
    ASSERT_EQ(quorvane_cleaner_fix(f.session), 0);
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);
    const Surface back = read_back(out);
    // Compared exactly: adding the offset back must give the input values, not values near them.
    for (const auto &p : back.xyz) EXPECT_TRUE(p[0] == 1000 || p[0] == 1001) << p[0];
    // A second output before the first is given back is refused.
    quorvane_mesh_t *again = nullptr;
    // Asked for while the first output is still held.
    EXPECT_EQ(quorvane_cleaner_get_mesh(f.session, &again), -1);
    // A second input is refused.
    EXPECT_EQ(quorvane_cleaner_set_surface_mesh(f.session, out), -1);
    EXPECT_TRUE(f.said("set_surface_mesh: unable to use mesh"));
  }
  {  // tags 0 and 5 become domains 1 and 6
    session_fixture f;
    Surface s = qv_surfaces::cube();
    f.input = qv_surfaces::surface_in_memory(f.context, s);
    for (int j = 1; j <= 12; ++j) {
      const int tag = j <= 6 ? 0 : 5;
      quorvane_mesh_set_triangle_tag(f.input, j, &tag);
    }
    ASSERT_EQ(quorvane_cleaner_set_surface_mesh(f.session, f.input), 0);
    std::set<int> domains;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &f.session->mesh->triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) domains.insert(t->domain());
    // The domain number is tag - smallest tag + 1, giving 1 for tag 0 and 6 for tag 5. domainCount
    // is the highest number, 6, although two domains are in use.
    EXPECT_EQ(domains, (std::set<int>{1, 6}));
    EXPECT_EQ(f.session->mesh->domainCount, 6);
  }
  // Tags the flag word's domain field (bits 7 to 30) cannot hold, up to the
  // largest: two domains in the tags' order, the tags themselves kept.
  struct TagPair {
    int low, high;
    std::set<int> domains;
    int count;
  };
  // The field has 24 bits, so its largest value is 16777215. Tags -3 and 16777211 span exactly
  // that, 16777211 + 3 + 1, and keep their spacing. With 16777212 the span is one too many, and
  // the tags are numbered by rank instead, 1 and 2. INT_MAX - 9 and INT_MAX lie close together and
  // give 1 and 10, however large the tags are.
  for (const TagPair &p :
       {TagPair{1, INT_MAX, {1, 2}, 2}, TagPair{INT_MIN, INT_MAX, {1, 2}, 2},
        TagPair{INT_MAX - 9, INT_MAX, {1, 10}, 10}, TagPair{-3, 16777211, {1, 16777215}, 16777215},
        TagPair{-3, 16777212, {1, 2}, 2}}) {
    SCOPED_TRACE(std::to_string(p.low) + " " + std::to_string(p.high));
    session_fixture f;
    f.input = qv_surfaces::surface_in_memory(f.context, qv_surfaces::cube());
    for (int j = 1; j <= 12; ++j) quorvane_mesh_set_triangle_tag(f.input, j, j <= 6 ? &p.low : &p.high);
    ASSERT_EQ(quorvane_cleaner_set_surface_mesh(f.session, f.input), 0);
    std::map<int, int> domain_of;  // tag -> domain
    cln_pool_iter it;
    cln_pool_iter_init(&it, &f.session->mesh->triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) domain_of[t->tag] = t->domain();
    std::set<int> domains;
    for (const auto &[tag, domain] : domain_of) domains.insert(domain);
    EXPECT_EQ(domains, p.domains);
    // at() throws if a tag was lost on the way in, so a missing tag cannot pass for domain 0.
    EXPECT_LT(domain_of.at(p.low), domain_of.at(p.high));
    EXPECT_EQ(f.session->mesh->domainCount, p.count);
    ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
    ASSERT_EQ(quorvane_cleaner_fix(f.session), 0) << f.recorder.text();
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);
    int nt = 0;
    quorvane_mesh_get_triangle_count(out, &nt);
    std::set<int> tags;
    for (int j = 1; j <= nt; ++j) {
      int tag = 0;
      quorvane_mesh_get_triangle_tag(out, j, &tag);
      tags.insert(tag);
    }
    // The fix works on domains, yet the output must show the caller's tags, also where the domains
    // were numbered by rank.
    EXPECT_EQ(tags, (std::set<int>{p.low, p.high}));
    quorvane_cleaner_regain_mesh(f.session);
  }
  {  // a failing coordinate read: message, -1, nothing kept, a later load succeeds
    session_fixture f;
    failing_mesh bad{qv_surfaces::cube(), 7};
    // Kept out of f.input, since the load further down stores its own mesh there. It is deleted at
    // the end of this block, while bad, to which its reader points, still exists.
    quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(f.context, bad.surface);
    quorvane_mesh_set_get_vertex_coordinates(mesh, failing_mesh::coordinates, &bad);
    EXPECT_EQ(quorvane_cleaner_set_surface_mesh(f.session, mesh), -1);
    EXPECT_TRUE(f.said("set_surface: unable to mesh_get_vertex_coordinates"));
    // Vertices read before the failure must be gone too, or they would mix with those of the next
    // load.
    EXPECT_EQ(f.session->mesh->triangles.liveCount, 0u);
    EXPECT_EQ(f.session->mesh->points.liveCount, 0u);
    EXPECT_EQ(quorvane_cleaner_check(f.session), -1);
    EXPECT_EQ(quorvane_cleaner_fix(f.session), -1);
    EXPECT_EQ(f.load(qv_surfaces::cube()), 0);
    EXPECT_EQ(f.session->mesh->triangles.liveCount, 12u);
    quorvane_mesh_delete(mesh);
  }
  {  // a soup's copies of a place are one point; a corner met twice in one element keeps a twin
    session_fixture f;
    ASSERT_EQ(f.load(soup_of(qv_surfaces::cube())), 0);
    // Twelve triangles with three points each are 36 points, which fall onto the 8 corners.
    EXPECT_EQ(f.session->mesh->points.liveCount, 8u);
    EXPECT_EQ(f.session->mesh->triangles.liveCount, 12u);
    session_fixture g;
    g.input = quorvane_mesh_new_in_memory(g.context);
    // Points 1 and 5 share one place, and the quadrangle below uses both. Fusing them would leave
    // a triangle with the same vertex twice, so the loop checks that its triangles have three
    // different vertices.
    const double pts[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    quorvane_mesh_set_vertex_count(g.input, 5);
    for (int i = 0; i < 5; ++i) quorvane_mesh_set_vertex_coordinates(g.input, i + 1, pts[i]);
    quorvane_mesh_set_quadrangle_count(g.input, 1);
    int v[4] = {1, 2, 3, 5};
    quorvane_mesh_set_quadrangle_vertices(g.input, 1, v);
    ASSERT_EQ(quorvane_cleaner_set_surface_mesh(g.session, g.input), 0);
    cln_pool_iter it;
    cln_pool_iter_init(&it, &g.session->mesh->triangles);
    int made = 0;
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      ++made;
      EXPECT_TRUE(t->vertex[0] != t->vertex[1] && t->vertex[1] != t->vertex[2] && t->vertex[2] != t->vertex[0]);
    }
    EXPECT_EQ(made, 2);
  }
  {  // a NaN vertex: its triangles dropped
    session_fixture f;
    Surface s = qv_surfaces::cube();
    s.xyz[0][1] = NAN;
    ASSERT_EQ(f.load(s), 0);
    int using0 = 0;
    // Counts the triangles that touch the NaN vertex; exactly that many must be missing from the
    // 12.
    for (const auto &t : s.triangles) using0 += t[0] == 0 || t[1] == 0 || t[2] == 0;
    EXPECT_EQ(f.session->mesh->triangles.liveCount, 12u - static_cast<unsigned>(using0));
  }
}

// One quadrangle, or the unit cube as six quadrangles.
quorvane_mesh_t *quad_mesh(quorvane_context_t *context, bool cube, int fourth = -1) {
  // The parameter fourth applies to the single quadrangle: a negative value means the regular
  // corner 4, any other is used as it is, and 0 gives a vertex number that does not exist.
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(context);
  const double pts[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // The corners turn so that each face looks outwards and neighbours run their shared edge in
  // opposite directions, as the closed() check on the fixed cube needs.
  const int faces[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}};
  const int nv = cube ? 8 : 4, nq = cube ? 6 : 1;
  quorvane_mesh_set_vertex_count(m, nv);
  for (int i = 0; i < nv; ++i) quorvane_mesh_set_vertex_coordinates(m, i + 1, pts[i]);
  quorvane_mesh_set_quadrangle_count(m, nq);
  for (int j = 0; j < nq; ++j) {
    int v[4] = {faces[j][0], faces[j][1], faces[j][2], faces[j][3]};
    if (!cube) v[0] = 1, v[1] = 2, v[2] = 3, v[3] = fourth < 0 ? 4 : fourth;
    quorvane_mesh_set_quadrangle_vertices(m, j + 1, v);
  }
  return m;
}

TEST(CleanerOutput, QuadranglesWrittenAsPairsOrQuadrangles) {
  struct Case {
    bool cube, fix;
    int fourth, vertices, triangles, quads;
  };
  // The columns follow the struct: cube, fix, fourth corner, then expected vertices, triangles and
  // quadrangles. A check writes each quadrangle as its two triangles (6 faces give 12), a fix
  // joins the pairs again, and a quadrangle whose fourth corner is missing comes out as one
  // triangle.
  const Case cases[] = {{false, false, -1, 4, 2, 0}, {false, true, -1, 4, 0, 1}, {false, true, 0, 3, 1, 0},
                        {true, true, -1, 8, 0, 6},   {true, false, -1, 8, 12, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.cube) + std::to_string(c.fix) + std::to_string(c.fourth));
    session_fixture f;
    f.input = quad_mesh(f.context, c.cube, c.fourth);
    ASSERT_EQ(quorvane_cleaner_set_surface_mesh(f.session, f.input), 0);
    ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
    if (c.fix) {
      EXPECT_EQ(quorvane_cleaner_fix(f.session), 0);
    } else {
      quorvane_cleaner_check(f.session);
    }
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);
    int nv = 0, nt = 0, nq = 0;
    quorvane_mesh_get_vertex_count(out, &nv);
    quorvane_mesh_get_triangle_count(out, &nt);
    quorvane_mesh_get_quadrangle_count(out, &nq);
    if (c.fourth != 0) {
      EXPECT_EQ(nv, c.vertices);
    }
    EXPECT_EQ(nt, c.triangles);
    EXPECT_EQ(nq, c.quads);
    if (c.cube && c.fix) {
      EXPECT_TRUE(qv_surfaces::surface_topology(read_back(out)).closed());
    }
    int n = -1;
    EXPECT_EQ(quorvane_cleaner_mesh_get_SmallTri_count(f.session, &n), 0);
    EXPECT_EQ(n, 0);
    int t = 0;
    // The list is empty, so even entry 1 is refused.
    EXPECT_EQ(quorvane_cleaner_mesh_get_SmallTri(f.session, 1, &t), -1);
    EXPECT_TRUE(f.said("get_SmallTri: unable to find smallTri index"));
    EXPECT_EQ(quorvane_cleaner_regain_mesh(f.session), 0);
    EXPECT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);  // again after giving it back
  }
}

}  // namespace

namespace {

struct pass_record {
  std::string step;
  double sizeMin;
  int word;
};
// Global because the collision hook is a plain function pointer and has no argument through which
// a test could pass its own list. The test clears it before use.
std::vector<pass_record> g_passes;
int record_colision(Stl_Bool *b, int, int pass, const Stl_BoolParams &params, int word, int) {
  // Keeps the step text, sizeMin and switch word of numbered passes and searches nothing; calls
  // with pass 0 are not recorded.
  if (pass > 0) g_passes.push_back({b->mesh->report ? b->mesh->report->stepText : "", params.sizeMin, word});
  return 1;
}

// A cleaning object loaded with a surface, linked as a run would find it.
struct driver_fixture {
  session_fixture f;
  // Refers to an object inside f's session, so f has to be declared, and thus built, first.
  Stl_Bool &b;
  explicit driver_fixture(const Surface &s) : b(*f.session->cleaner) {
    EXPECT_EQ(f.load(s), 0);
    // The surface has been loaded but no run has started, so the links between triangles are made
    // here.
    b.rebuildMeshLinked(true, true, false);
  }
};

TEST(CleanerDriver, NoMeshOrInvalidPoolAnswersZero) {
  Stl_Bool b(0.1, 10, 1e-4);
  Stl_BoolParams params(0.1);
  // Freeing the triangle pool leaves an object whose mesh cannot be used, which clean answers with
  // 0.
  cln_pool_free(&b.mesh->triangles);
  EXPECT_EQ(b.clean(0x80000, params, 0), 0);
  // An empty mesh stops after the first treatment.
  Stl_Bool empty(0.1, 10, 1e-4);
  EXPECT_EQ(empty.clean(0x80000, params, 0), 1);
  EXPECT_EQ(empty.smallEdgeCount, 0);
  // 1e20 is the starting value of both minima; without a triangle nothing lowers them.
  EXPECT_EQ(empty.smallestSize, 1e20);
  EXPECT_EQ(empty.worstQuality, 1e20);
}

TEST(CleanerDriver, RepeatedPassesAndManyOverlaps) {
  driver_fixture d(soup_of(qv_surfaces::icosphere(2)));
  cln_detect_colision_fn saved = cln_detect_colision;
  cln_detect_colision = record_colision;
  g_passes.clear();
  Stl_BoolParams params(0.05);
  params.nbPasses = 6;
  // The fix word of a new session without the outer switch, with the repeat bit set.
  const int word = 0x4C8A65F;
  EXPECT_EQ(d.b.clean(word, params, 0), 1);
  // Restored before the first ASSERT, since a failing one leaves the function and later tests
  // would then run with the recorder in place.
  cln_detect_colision = saved;
  ASSERT_EQ(g_passes.size(), 6u);
  const char *steps[6] = {"Ra1.", "Rb1.", "Rc1.", "Rd1.", "Rd1.", "Rd1."};
  // The size alternates between a tenth and the whole of 0.05 for three passes, then stays whole:
  // 0.005, 0.05, 0.005, 0.05, 0.05, 0.05. The step name likewise stops at Rd1 from the fourth pass
  // on.
  const double factors[6] = {0.1, 1, 0.1, 1, 1, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(g_passes[i].step.rfind(steps[i], 0), 0u) << g_passes[i].step;
    EXPECT_NEAR(g_passes[i].sizeMin, factors[i] * 0.05, 1e-15);
    // All bits of 0x610 are set in the word given to clean, so the driver must have cleared them
    // for the collision passes.
    EXPECT_EQ(g_passes[i].word & 0x610, 0);
  }
  tavrel::word skip = 0;
  double tolerance = 0;
  tavrel::pm_get_skip_turn_check(&skip);
  tavrel::pm_get_tolerance(&tolerance);
  // These two settings live outside the cleaning object, so they can still be read after the run
  // has ended.
  EXPECT_EQ(skip, 1);
  EXPECT_EQ(tolerance, 1e-4);
}

TEST(CleanerDriver, ManyOverlapsThreshold) {
  // 20 x overlaps equal to the triangle count: no warning; one more overlap: the warning.
  for (int extra : {0, 1}) {
    Stl_Bool b(0.1, 10, 1e-4);
    cln_test::recorder r(*b.mesh);
    // n pairs of folded triangles and plain ones to make 20 x pairs = triangles (+ extra pairs).
    std::vector<cln_test::point3> pts;
    std::vector<cln_test::tri3> tris;
    // Two pairs give 20 x 2 = 40, equal to the 40 triangles, and three give 60. The total stays
    // the same because fewer plain triangles are added for three pairs.
    const int pairs = 2 + extra;
    for (int i = 0; i < pairs; ++i) {
      const double x = 3.0 * i;
      const int base = static_cast<int>(pts.size()) + 1;
      // The third and fourth points lie on the same side of the shared edge, so the second
      // triangle folds back over the first. Pairs are 3 apart and do not meet.
      for (const auto &p : std::vector<cln_test::point3>{{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}, {x + 0.2, 0.9, 0}}) pts.push_back(p);
      tris.push_back({base, base + 1, base + 2});
      tris.push_back({base + 1, base, base + 3});
    }
    const int total = 40;
    // Counts on from the triangles already made. These have height 1, stand 2 apart and start well
    // above the folded pairs, so they add no overlap.
    for (int i = 2 * pairs; i < total; ++i) {
      const double y = 5.0 + 2 * i;
      const int base = static_cast<int>(pts.size()) + 1;
      for (const auto &p : std::vector<cln_test::point3>{{0, y, 0}, {1, y, 0}, {0, y + 1, 0}}) pts.push_back(p);
      tris.push_back({base, base + 1, base + 2});
    }
    cln_test::build(*b.mesh, pts, tris);
    cln_test::link_opposite(*b.mesh);
    // The normals come after the links and before clean, as overlaps are found by comparing the
    // normals of linked neighbours.
    b.mesh->refreshAllNormals();
    Stl_BoolParams params(0.001);
    params.warningLevel = 9;
    params.verboseLevel = 3;
    b.clean(0x80000, params, 0);
    EXPECT_EQ(r.said("many overlaps"), extra == 1) << b.overlapCount << " " << r.count("overlap");
  }
}

TEST(CleanerDriver, DetectionTable) {
  const double s = 1.0;
  {  // equilateral triangle: bad only when 0.866 s < 0.5 sizeMin
    Stl_Bool b(0.1, 10, 1e-4);
    cln_test::build(*b.mesh, {{0, 0, 0}, {s, 0, 0}, {s / 2, s * std::sqrt(3.0) / 2, 0}}, {{1, 2, 3}});
    // The height is 0.866: a limit of 0.85 lets the triangle pass, and 0.9 reports it.
    EXPECT_EQ(b.detectBadShapes(0.5 * 1.7, 0.5), 0);
    EXPECT_EQ(b.detectBadShapes(0.5 * 1.8, 0.5), 1);
    // Three equal short edges: recorded with edge 0.
    b.mesh->detectionList(true);
    EXPECT_EQ(b.detectSmallEdges(2), 1);
    cln_pool *list = b.mesh->detectionList(false);
    // One record fills four items, which are numbered from 1.
    ASSERT_EQ(list->liveCount, 4u);
    EXPECT_EQ(*static_cast<std::uint64_t *>(cln_pool_item(list, 1)), 3u);
    EXPECT_EQ(cln_link_edge(*static_cast<std::uint64_t *>(cln_pool_item(list, 2))), 0);
    EXPECT_EQ(*static_cast<std::uint64_t *>(cln_pool_item(list, 4)), 0u);
  }
  {  // opposite normals: one overlap record
    Stl_Bool b(0.1, 10, 1e-4);
    cln_test::build(*b.mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.9, 0}}, {{1, 2, 3}, {2, 1, 4}});
    cln_test::link_opposite(*b.mesh);
    b.mesh->refreshAllNormals();
    EXPECT_EQ(b.detectOverlaps(std::cos(15 * M_PI / 180)), 1);
  }
  {  // an edge of three triangles: one record in one domain, none across three
    for (bool oneDomain : {true, false}) {
      Stl_Bool b(0.1, 10, 1e-4);
      cln_test::build(*b.mesh, {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.5, 0, 1}}, {{1, 2, 3}, {2, 1, 4}, {1, 2, 5}});
      auto t = cln_test::real_triangles(*b.mesh);
      // The domain sits above the seven low flag bits, which are kept: domain 3 is stored as 384
      // plus those bits.
      for (int i = 0; i < 3; ++i) t[i]->flags = ((oneDomain ? 1 : i + 1) << 7) | (t[i]->flags & 0x7F);
      EXPECT_EQ(b.detectEdgeBridges(), oneDomain ? 1 : 0);
    }
  }
  {  // two cones touching at their apex: one point-bridge record
    Stl_Bool b(0.1, 10, 1e-4);
    std::vector<cln_test::point3> pts = {{0, 0, 0}};
    std::vector<cln_test::tri3> tris;
    for (int cone = 0; cone < 2; ++cone) {
      const double z = cone ? -1 : 1;
      // Vertex 1 is the common apex, so the first ring is 2 to 5 and the second 6 to 9. The
      // remainder in the triangle line closes each ring, leading from its fourth vertex back to
      // its first.
      const int base = static_cast<int>(pts.size()) + 1;
      for (int i = 0; i < 4; ++i) pts.push_back({std::cos(i * M_PI / 2), std::sin(i * M_PI / 2), z});
      for (int i = 0; i < 4; ++i) tris.push_back({1, base + i, base + (i + 1) % 4});
    }
    cln_test::build(*b.mesh, pts, tris);
    cln_test::link_opposite(*b.mesh);
    EXPECT_EQ(b.detectPointBridges(), 1);
  }
}

TEST(CleanerDriver, RepairSequenceMessagesAndTolerances) {
  {  // duplicated shell and a lone duplicated facet
    session_fixture f;
    ASSERT_EQ(f.load(damaged_sphere(3)), 0);
    ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
    ASSERT_EQ(f.set("verbose", "5"), 0);
    EXPECT_EQ(quorvane_cleaner_fix(f.session), 0) << f.recorder.text();
    // The second shell is a copy of the first on its own points, and the fix removes it as one
    // area, not facet by facet.
    EXPECT_TRUE(f.said(" nb duplicated area deleted: 1 ")) << f.recorder.text();
  }
  {
    session_fixture f;
    ASSERT_EQ(f.load(damaged_sphere(2)), 0);
    ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
    ASSERT_EQ(f.set("verbose", "5"), 0);
    EXPECT_EQ(quorvane_cleaner_fix(f.session), 0);
    // A single repeated facet takes another path than the repeated shell: it is counted among the
    // deleted domains.
    EXPECT_TRUE(f.said(" nb Ovni Domains deleted: 1 ")) << f.recorder.text();
  }
  {  // a clean sphere: the phase lines; the run ends at min(0.2 sizeMin, tolGeom)
    session_fixture f;
    ASSERT_EQ(f.load(soup_of(qv_surfaces::icosphere(2))), 0);
    ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
    ASSERT_EQ(f.set("verbose", "5"), 0);
    ASSERT_EQ(f.set("resolution_length", "0.01"), 0);
    EXPECT_EQ(quorvane_cleaner_fix(f.session), 0);
    EXPECT_TRUE(f.said("fix_local_default phase 1"));
    EXPECT_TRUE(f.said(" end fix_local_default phase 1"));
    // The line about duplicates is left out when there are none.
    EXPECT_FALSE(f.said("nb duplicated"));
    // Both terms are 0.002 for a resolution length of 0.01.
    EXPECT_NEAR(f.session->mesh->tolerance, std::min(0.2 * 0.01, 0.01 / 5), 1e-15);
  }
  {  // early quit at a named step
    session_fixture f;
    ASSERT_EQ(f.load(soup_of(qv_surfaces::icosphere(1))), 0);
    ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
    // The quit step is named by text, and a run that ends there returns 1, not a failure code.
    ASSERT_EQ(f.set("early_quit", "domains fuse"), 0);
    ASSERT_EQ(f.set("warning", "3"), 0);
    EXPECT_EQ(quorvane_cleaner_fix(f.session), 1);
    EXPECT_TRUE(f.said("\n**************** early terminate at step: "));
    EXPECT_TRUE(f.said("\n**************** Quorvane-Cleaner early return \n"));
    // The session stays usable: a later run without the quit goes through.
    ASSERT_EQ(f.set("warning", "0"), 0);
    // Verbosity 3 keeps the run short.
    ASSERT_EQ(f.set("verbose", "3"), 0);
    // Cleared so that a failure below prints the text of the second run alone.
    f.recorder.messages.clear();
    EXPECT_EQ(quorvane_cleaner_fix(f.session), 0) << f.recorder.text();
  }
  {  // the collision step on (the default): nothing collides, the fix goes through
    session_fixture f;
    ASSERT_EQ(f.load(soup_of(qv_surfaces::icosphere(1))), 0);
    EXPECT_EQ(quorvane_cleaner_fix(f.session), 0) << f.recorder.text();
  }
  {  // required entities cleared: the run goes through
    session_fixture f;
    ASSERT_EQ(f.load(soup_of(qv_surfaces::icosphere(1))), 0);
    ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
    ASSERT_EQ(f.set("required_entities", "clear"), 0);
    ASSERT_EQ(f.set("verbose", "3"), 0);
    EXPECT_EQ(quorvane_cleaner_fix(f.session), 0) << f.recorder.text();
  }
}

TEST(CleanerDriver, DefectsOfOneCheckDoNotStay) {
  // A check's answer is its own: a check that found defects does not make
  // the next one answer 1 by itself. With the collision search missing every
  // check stops with 1, so the flag is observed directly.
  session_fixture f;
  ASSERT_EQ(f.load(soup_of(qv_surfaces::icosphere(1))), 0);
  ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
  // Written by hand to play the leftovers of an earlier check.
  f.session->defectsFound = 4;
  quorvane_cleaner_check(f.session);
  EXPECT_EQ(f.session->defectsFound, 0);  // cleared at the start, then the run stopped early
}

TEST(CleanerApi, AllocationFailuresNeverCrashNorLeak) {
  const Surface input = soup_of(qv_surfaces::torus(25, 40));
  {  // the process-wide lock and the banner's one-time blocks first
    session_fixture warm;
  }
  // The body is a whole life of a session, run again and again with an allocation made to fail, so
  // each call has to cope with what the one before left undone. That is why the objects are tested
  // for null and several statuses are accepted.
  const int failed = qv_test::for_each_allocation_failure(
      [&] {
        quorvane_context_t *context = quorvane_context_new();
        if (!context) return;
        qv_test::MessageRecorder quiet;
        quiet.install(context);
        quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, input);
        quorvane_cleaner_session_t *s = quorvane_cleaner_session_new(context);
        if (s && mesh) {
          const int load = quorvane_cleaner_set_surface_mesh(s, mesh);
          EXPECT_TRUE(load == 0 || load == -5 || load == -1) << load;
          quorvane_cleaner_set_param(s, "fine_tuning_command", "DEFAUT_INTER OFF");
          // Called even after a failed load, which must lead to a status and not to work on a
          // half-filled mesh.
          const int fix = quorvane_cleaner_fix(s);
          EXPECT_TRUE(fix == 0 || fix == 1 || fix == -1 || fix == -5) << fix;
          quorvane_mesh_t *out = nullptr;
          const int got = quorvane_cleaner_get_mesh(s, &out);
          EXPECT_TRUE(got == 0 || got == -1 || got == -5) << got;
          quorvane_cleaner_regain_mesh(s);
        }
        if (s) quorvane_cleaner_session_delete(s);
        // Also releases the mesh, which is not deleted by itself here, whether or not a session
        // was made.
        quorvane_context_delete(context);
      },
      [] {}, 7);
  // Without at least one failure brought about, the checks above would have tested nothing.
  EXPECT_GT(failed, 0);
}

}  // namespace

namespace {

// Random soups with out-of-range and repeated vertex numbers, far and
// non-finite coordinates: every run ends with a status, the output is
// written and no triangle of it is degenerate.
TEST(CleanerFuzz, RandomSoupsNeverCrash) {
  // A fixed seed makes each run of the test use the same surfaces, so a failure can be repeated.
  unsigned seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The lowest bits of such a generator repeat after few steps, so they are dropped and the next
    // 16 are used.
    return (seed >> 8) & 0xFFFF;
  };
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    session_fixture f;
    quorvane_mesh_t *m = quorvane_mesh_new_in_memory(f.context);
    const int nv = 3 + static_cast<int>(next() % 60), nt = static_cast<int>(next() % 120);
    quorvane_mesh_set_vertex_count(m, nv);
    for (int i = 1; i <= nv; ++i) {
      // The coordinates fall on a grid of 8 x 8 x 8 places, so coinciding points and flat
      // triangles turn up often. A braced list is evaluated from left to right, which keeps the
      // sequence of draws fixed.
      double c[3] = {(next() % 8) * 0.25, (next() % 8) * 0.25, (next() % 8) * 0.25};
      const int kind = static_cast<int>(next() % 40);
      if (kind == 0) c[0] = NAN;
      if (kind == 1) c[1] = 1e14;
      if (kind == 2) c[2] = -INFINITY;
      quorvane_mesh_set_vertex_coordinates(m, i, c);
    }
    quorvane_mesh_set_triangle_count(m, nt);
    for (int j = 1; j <= nt; ++j) {
      int v[3];
      for (int &x : v) x = static_cast<int>(next() % (nv + 2));  // 0 and nv + 1 are out of range
      quorvane_mesh_set_triangle_vertices(m, j, v);
    }
    // Handed to the fixture before the first ASSERT, so the mesh is released even if the test
    // stops there.
    f.input = m;
    ASSERT_EQ(quorvane_cleaner_set_surface_mesh(f.session, m), 0);
    ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
    const int status = round % 2 ? quorvane_cleaner_check(f.session) : quorvane_cleaner_fix(f.session);
    EXPECT_TRUE(status == 0 || status == 1) << status;
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);
    // Even rounds were fixed and must have no repeated corner; a check does not promise that, so
    // odd rounds end with the output being handed out.
    if (round % 2 == 0) {
      const Surface back = read_back(out);
      for (const auto &t : back.triangles) {
        EXPECT_NE(t[0], t[1]);
        EXPECT_NE(t[1], t[2]);
        EXPECT_NE(t[2], t[0]);
      }
    }
  }
}

}  // namespace

namespace {

// The check's answer follows what it finds: 0 on a closed sphere, 1 on an
// open one and on the bundled defective box (a facet given twice, one
// reversed, one degenerate), whose defects a check lists.
TEST(CleanerCheck, VerdictFollowsTheDefectsFound) {
  Surface box;
  std::string error;
  ASSERT_TRUE(qv_surfaces::read_surface_file(std::string(QV_SOURCE_DIR) + "/examples/data/defective_box.stl", box, error))
      << error;
  // One triangle less gives an open border, which is enough for the verdict 1.
  Surface open = qv_surfaces::icosphere(2);
  open.triangles.pop_back();
  const struct {
    const char *what;
    Surface surface;
    int verdict;
  } rows[] = {{"closed sphere", soup_of(qv_surfaces::icosphere(2)), 0}, {"open sphere", soup_of(open), 1}, {"defective box", box, 1}};
  for (const auto &r : rows) {
    session_fixture f;
    ASSERT_EQ(f.load(r.surface), 0) << r.what;
    // The verdicts therefore rest on the local checks, without the collision search.
    ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
    EXPECT_EQ(quorvane_cleaner_check(f.session), r.verdict) << r.what;
  }
}

// A surface without a triangle is not a surface repaired.
TEST(CleanerFix, EmptySurfaceIsNotASuccess) {
  session_fixture f;
  const int load = f.load(Surface{});
  // Both answers to an empty surface are accepted: refusing the load, or loading it and refusing
  // the runs that follow.
  if (load != 0) return;  // refused at the door: nothing to fix
  EXPECT_EQ(quorvane_cleaner_fix(f.session), -1);
  EXPECT_TRUE(f.said("no triangle to clean"));
  EXPECT_EQ(quorvane_cleaner_check(f.session), -1);
}

// Triangles that all fuse away (facets on one point, a sphere whose
// vertices all coincide) leave nothing: the fix fails (1, with a message)
// rather than hand out a point as a clean surface.
TEST(CleanerFix, ResultWithoutATriangleIsNotASuccess) {
  Surface point;
  for (int i = 0; i < 50; ++i) {
    // Each facet has three points of its own, all at (1, 2, 3), so the 150 points weld into one
    // and no facet survives.
    for (int k = 0; k < 3; ++k) point.xyz.push_back({1, 2, 3});
    point.triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
  }
  Surface collapsed = qv_surfaces::icosphere(2);
  // Here the numbering stays that of a proper sphere and only the places coincide, so the facets
  // look valid until the points are fused.
  for (auto &p : collapsed.xyz) p = {0.5, 0.25, 1};
  for (const Surface *s : {&point, &collapsed}) {
    session_fixture f;
    ASSERT_EQ(f.load(*s), 0);
    // The surface had triangles, so the run starts and ends with 1; an input with none is answered
    // with -1 in the test above.
    EXPECT_EQ(quorvane_cleaner_fix(f.session), 1);
    EXPECT_TRUE(f.said("the repaired surface has no triangle")) << f.recorder.text();
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);
    // Starts at -1, so the 0 must come from the mesh, which is still handed out after this
    // failure.
    int nt = -1;
    quorvane_mesh_get_triangle_count(out, &nt);
    EXPECT_EQ(nt, 0);
  }
}

}  // namespace
