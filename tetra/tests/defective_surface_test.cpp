// Defective and awkward surfaces through the default road: a surface the
// mesher cannot fill ends with a negative status and a numbered message
// naming the cause; a surface it fills gives a valid mesh that holds every
// input triangle. A watchdog turns a hang into a failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/message_recorder.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "tetra/tests/road_surfaces.h"

namespace {

using road::Surface;
using road::Triangle;

// Ends the process when a run outlives its time.
class Watchdog {
 public:
  Watchdog(std::string what, int seconds) : what_(std::move(what)) {
    thread_ = std::thread([this, seconds] {
      std::unique_lock lock(mutex_);
      if (!done_cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
        std::fprintf(stderr, "hang: %s still running after %d s\n", what_.c_str(), seconds);
        std::fflush(stderr);
        std::_Exit(3);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

struct Outcome {
  int status = 0;
  int again = 0;           // of a second run after a failure
  int output = 0;          // of the mesh getter afterwards
                           // (after a failure: -1, or the enclosing box's mesh)
  std::vector<int> codes;  // relayed numbered messages
  std::vector<qv_test::RecordedMessage> messages;  // every message, data included
  std::string fault;       // of the output, when the run succeeded
  bool has(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
  std::string listing() const {
    std::string t = "status " + std::to_string(status) + ", again " + std::to_string(again) + ", output " +
                    std::to_string(output) + ", codes";
    for (int c : codes) t += " " + std::to_string(c);
    return t;
  }
};

// One default run of `s` (its triangles tagged by `tags` when given), its
// output checked when it succeeded.
Outcome run(const Surface &s, const std::string &what, int seconds = 120, const std::vector<int> &tags = {}) {
  Watchdog watchdog(what, seconds);
  Outcome o;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  qv_test::MessageRecorder recorder;
  quorvane_tetra_set_message_callback(session, qv_test::MessageRecorder::callback, &recorder);
  quorvane_tetra_set_param(session, "verbose", "0");
  quorvane_mesh_t *input = road::in_memory(context, s);
  for (std::size_t t = 0; t < tags.size(); ++t) quorvane_mesh_set_triangle_tag(input, static_cast<int>(t) + 1, &tags[t]);
  o.status = quorvane_tetra_set_surface_mesh(session, input);
  if (o.status == 0) o.status = quorvane_tetra_compute_mesh(session);
  // A failed run called again fails again, without running on what the
  // failure left behind.
  o.again = o.status < 0 ? quorvane_tetra_compute_mesh(session) : o.status;
  quorvane_mesh_t *out = nullptr;
  const int got = o.output = quorvane_tetra_get_mesh(session, &out);
  if (o.status == 0 || o.status == 1) {
    if (got != 0 || !out)
      o.fault = "no output mesh";
    else
      o.fault = road::output_fault(out, s);
  } else if (got == 0 && out) {
    // A failed recovery may hand back the mesh of its enclosing box: sound
    // elements, though not bounded by the input.
    o.fault = road::output_fault(out, s, false);
  }
  if (out) quorvane_tetra_regain_mesh(session, out);
  for (const auto &m : recorder.messages)
    if (m.code != 0 && m.code != 1009001) o.codes.push_back(m.code);
  o.messages = std::move(recorder.messages);
  quorvane_tetra_session_delete(session);
  quorvane_mesh_delete(input);
  quorvane_context_delete(context);
  return o;
}

// Relayed codes: errors -(1000000 + n), warnings 1000000 + n.
constexpr int error(int n) { return -(1000000 + n); }
constexpr int warning(int n) { return 1000000 + n; }

Surface open_cube() {
  Surface s = road::cube(2);
  s.triangles.erase(s.triangles.begin(), s.triangles.begin() + 8);  // the face x = 0
  return s;
}

Surface no_triangles() {
  Surface s = road::cube(2);
  s.triangles.clear();
  return s;
}

Surface vertex_number(int v) {
  Surface s = road::cube(2);
  s.triangles[5][1] = v;
  return s;
}

// A T-junction closed by a flat triangle: the midpoint M of the edge AB
// splits the triangle ABC into AMC and MBC, and AMB fills the gap.
Surface flat_triangle() {
  Surface s = road::cube(1);
  const Triangle t = s.triangles[0];
  const auto &a = s.xyz[t[0] - 1], &b = s.xyz[t[1] - 1];
  const int m = s.vertex((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2);
  s.triangles[0] = {t[0], m, t[2]};
  s.triangles.push_back({m, t[1], t[2]});
  s.triangles.push_back({t[0], t[1], m});
  return s;
}

Surface duplicated_triangle() {
  Surface s = road::cube(2);
  s.triangles.push_back(s.triangles[3]);
  return s;
}

// The cube split by an inner wall at x = 1/2: the wall's border edges
// carry three triangles each.
Surface walled_cube() {
  Surface s = road::cube(2);
  auto id = [&](double x, double y, double z) {
    for (std::size_t i = 0; i < s.xyz.size(); ++i)
      if (s.xyz[i][0] == x && s.xyz[i][1] == y && s.xyz[i][2] == z) return static_cast<int>(i) + 1;
    return s.vertex(x, y, z);
  };
  for (int j = 0; j < 2; ++j)
    for (int k = 0; k < 2; ++k) {
      const int a = id(0.5, j / 2.0, k / 2.0), b = id(0.5, (j + 1) / 2.0, k / 2.0),
                c = id(0.5, (j + 1) / 2.0, (k + 1) / 2.0), d = id(0.5, j / 2.0, (k + 1) / 2.0);
      s.triangles.push_back({a, b, c});
      s.triangles.push_back({a, c, d});
    }
  s.subdomains = 2;
  return s;
}

// One triangle hanging inside the cube from one of its edges.
Surface fin() {
  Surface s = road::cube(1);
  const int tip = s.vertex(0.5, 0.5, 0.5);
  s.triangles.push_back({1, 2, tip});
  return s;
}

Surface crossing_cubes() {
  Surface s = road::cube(2), other = road::cube(2);
  other.translate(0.5, 0.3, 0.2);
  s.add(other);
  return s;
}

Surface one_flipped() {
  Surface s = road::sphere(5);
  std::swap(s.triangles[7][1], s.triangles[7][2]);
  return s;
}

// Two disjoint spheres, one inside the other, both facing outward.
Surface nested_outward() {
  Surface s = road::sphere(8, 2);
  s.add(road::sphere(5, 0.8));
  return s;
}

// Two spheres touching where a vertex of each sits at (1, 0, 0): given as
// two coincident vertices, or as one vertex the two share.
Surface touching_spheres(bool shared) {
  Surface s = road::sphere(6), other = road::sphere(6, 1, 2);
  s.add(other);
  if (shared) {
    const int n = static_cast<int>(s.xyz.size()) / 2;
    int a = 0, b = 0;
    for (int i = 0; i < 2 * n; ++i)
      if (std::abs(s.xyz[i][0] - 1) < 1e-12 && std::abs(s.xyz[i][1]) < 1e-12 && std::abs(s.xyz[i][2]) < 1e-12)
        (i < n ? a : b) = i + 1;
    for (Triangle &t : s.triangles)
      for (int &v : t)
        if (v == b) v = a;
    s.xyz[b - 1] = {5, 5, 5};  // left unused, away from the spheres
  }
  return s;
}

Surface with_vertex_at(double value) {
  Surface s = road::cube(2);
  s.xyz[4] = {value, 0.5, 0.5};
  return s;
}

Surface repeated_vertex() {
  Surface s = road::cube(2);
  s.triangles[2][2] = s.triangles[2][0];
  return s;
}

Surface single_triangle() {
  Surface s;
  s.vertex(0, 0, 0), s.vertex(1, 0, 0), s.vertex(0, 1, 0);
  s.triangles = {{1, 2, 3}};
  return s;
}

// A box (faces of 3 x 3 squares) and a smaller box whose face lies GAP
// above part of its top; the triangles of the smaller box after the first
// box's.
Surface box_under_box(double gap) {
  Surface s = road::box(3), top = road::box(3, 0.4, 0.4, 0.5);
  top.translate(0.3, 0.3, 1 + gap);
  s.add(top);
  return s;
}

struct Case {
  const char *name;
  std::function<Surface()> surface;
  enum { fills, refused } expect;
  int code;  // a message the run must relay (0: none required)
};

std::vector<Case> cases() {
  return {
      {"open cube", open_cube, Case::refused, error(5820)},
      {"no triangles", no_triangles, Case::refused, error(2010)},
      {"triangle naming vertex 0", [] { return vertex_number(0); }, Case::refused, error(2211)},
      {"triangle naming a vertex past the count", [] { return vertex_number(1000); }, Case::refused,
       error(2211)},
      {"flat triangle", flat_triangle, Case::refused, error(5621)},
      {"duplicated triangle", duplicated_triangle, Case::fills, warning(5200)},
      {"inner wall (three triangles on an edge)", walled_cube, Case::fills, 0},
      {"dangling fin", fin, Case::fills, 0},
      {"crossing cubes", crossing_cubes, Case::refused, error(5150)},
      {"one triangle flipped", one_flipped, Case::fills, 0},
      {"nested spheres both outward", nested_outward, Case::fills, 0},
      {"touching spheres, coincident vertices", [] { return touching_spheres(false); }, Case::refused,
       error(5107)},
      {"touching spheres, shared vertex", [] { return touching_spheres(true); }, Case::fills, 0},
      {"vertex at NaN", [] { return with_vertex_at(std::nan("")); }, Case::refused, error(5621)},
      {"vertex at infinity", [] { return with_vertex_at(HUGE_VAL); }, Case::refused, error(5621)},
      // Named by their cause, not by the faces they spoil (5621) or an
      // operation that failed (2010).
      {"vertex far away", [] { return with_vertex_at(1e200); }, Case::refused, error(2224)},
      {"cube of side 1e-300",
       [] {
         Surface s = road::cube(2);
         for (auto &p : s.xyz)
           for (double &x : p) x *= 1e-300;
         return s;
       },
       Case::refused, error(2224)},
      {"triangle naming one vertex twice", repeated_vertex, Case::refused, error(5621)},
      {"single triangle", single_triangle, Case::refused, error(5820)},
      {"empty mesh", [] { return Surface{}; }, Case::refused, error(2225)},
      {"thin slab", [] { return road::box(3, 1, 1, 1e-3); }, Case::fills, 0},
      {"box 2.4e-7 above a box", [] { return box_under_box(2.4e-7); }, Case::fills, 0},
      {"sharp cone", [] { return road::cone(24, 0.02, 1); }, Case::fills, 0},
  };
}

class DefectiveSurface : public ::testing::TestWithParam<int> {};

TEST_P(DefectiveSurface, NamedFailureOrValidMesh) {
  const Case c = cases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.name);
  const Outcome o = run(c.surface(), c.name);
  std::printf("%-45s %s%s%s\n", c.name, o.listing().c_str(),
              o.fault.empty() ? "" : ", fault: ", o.fault.c_str());
  const bool success = o.status == 0 || o.status == 1;
  if (success) {
    EXPECT_EQ(o.fault, "");
  }
  if (c.expect == Case::fills) {
    EXPECT_TRUE(success) << o.listing();
  } else {
    EXPECT_LT(o.status, 0) << o.listing();
    EXPECT_LT(o.again, 0) << o.listing();
    EXPECT_EQ(o.fault, "") << o.listing();
    bool named = false;
    for (int code : o.codes) named |= code < 0;
    EXPECT_TRUE(named) << "no numbered error: " << o.listing();
  }
  if (c.code != 0) {
    EXPECT_TRUE(o.has(c.code)) << o.listing();
  }
}

INSTANTIATE_TEST_SUITE_P(Defects, DefectiveSurface, ::testing::Range(0, static_cast<int>(cases().size())),
                         [](const auto &param) {
                           std::string n = cases()[static_cast<std::size_t>(param.param)].name;
                           for (char &ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace

namespace {

// The boxes (tags 1 and 2) 1e-9 apart: faces the recovery cannot tell
// apart (at 2.4e-7 it fills them, above). The warning of a probable overlap
// names two input triangles, one of each box, their distance and the
// place; each missing face names the input triangle it is, its tag and its
// middle, all in the message's data and text.
TEST(DefectiveSurface, OverlapAndMissingFacesNameTheInputTriangles) {
  constexpr double gap = 1e-9;
  const Surface s = box_under_box(gap);
  const int first_top = static_cast<int>(road::box(3).triangles.size()) + 1;
  const auto tag_of = [&](int t) { return t >= 1 && t < first_top ? 1 : t >= first_top ? 2 : 0; };
  std::vector<int> tags;
  for (int t = 1; t <= static_cast<int>(s.triangles.size()); ++t) tags.push_back(tag_of(t));
  const Outcome o = run(s, "box under a box", 120, tags);
  EXPECT_LT(o.status, 0) << o.listing();
  int overlaps = 0, missing = 0;
  for (const auto &m : o.messages) {
    if (m.code == warning(5302)) {
      ++overlaps;
      ASSERT_EQ(m.integers.size(), 4u) << m.description;
      ASSERT_EQ(m.reals.size(), 4u) << m.description;
      EXPECT_EQ(m.integers[1], tag_of(m.integers[0])) << m.description;
      EXPECT_EQ(m.integers[3], tag_of(m.integers[2])) << m.description;
      EXPECT_NE(m.integers[1], m.integers[3]) << m.description;  // one of each box
      EXPECT_NEAR(m.reals[3], gap, 1e-3 * gap) << m.description;
      EXPECT_NEAR(m.reals[2], 1 + gap / 2, 1e-6) << m.description;
      EXPECT_NE(m.description.find(" APART AT "), std::string::npos) << m.description;
    } else if (m.code == error(8423)) {
      ++missing;
      ASSERT_EQ(m.integers.size(), 5u) << m.description;
      ASSERT_EQ(m.reals.size(), 3u) << m.description;
      const int t = m.integers[3];
      ASSERT_GE(t, 1) << m.description;
      ASSERT_LE(t, static_cast<int>(s.triangles.size())) << m.description;
      EXPECT_EQ(m.integers[4], tag_of(t)) << m.description;
      // The face is that triangle, and the point its corners' middle.
      std::array<int, 3> named{m.integers[0], m.integers[1], m.integers[2]}, given = s.triangles[t - 1];
      std::sort(named.begin(), named.end());
      std::sort(given.begin(), given.end());
      EXPECT_EQ(named, given) << m.description;
      for (int d = 0; d < 3; ++d) {
        const double middle = (s.xyz[given[0] - 1][d] + s.xyz[given[1] - 1][d] + s.xyz[given[2] - 1][d]) / 3;
        EXPECT_NEAR(m.reals[d], middle, 1e-12) << m.description;
      }
      const std::size_t at = m.description.find("INPUT TRIANGLE ");
      ASSERT_NE(at, std::string::npos) << m.description;
      int said_triangle = 0, said_tag = 0;
      EXPECT_EQ(std::sscanf(m.description.c_str() + at, "INPUT TRIANGLE %d OF TAG %d", &said_triangle, &said_tag), 2);
      EXPECT_EQ(said_triangle, t);
      EXPECT_EQ(said_tag, tag_of(t));
    }
  }
  EXPECT_GT(overlaps, 0) << o.listing();
  EXPECT_GT(missing, 0) << o.listing();
}

// One to two random defects: a triangle deleted, a vertex moved onto
// another, a triangle flipped or given twice, every vertex jittered.
std::string break_surface(Surface &s, std::mt19937 &random) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::string what;
  const int defects = 1 + static_cast<int>(random() % 2);
  for (int d = 0; d < defects; ++d) {
    switch (random() % 5) {
      case 0:
        s.triangles.erase(s.triangles.begin() + static_cast<long>(pick(s.triangles.size())));
        what += " delete";
        break;
      case 1: {
        const std::size_t a = pick(s.xyz.size()), b = pick(s.xyz.size());
        s.xyz[a] = s.xyz[b];
        what += " merge";
        break;
      }
      case 2: {
        Triangle &t = s.triangles[pick(s.triangles.size())];
        std::swap(t[1], t[2]);
        what += " flip";
        break;
      }
      case 3:
        s.triangles.push_back(s.triangles[pick(s.triangles.size())]);
        what += " duplicate";
        break;
      default: {
        const double amount = 0.02 + 0.3 * std::uniform_real_distribution<double>(0, 1)(random);
        std::uniform_real_distribution<double> shift(-amount, amount);
        for (auto &p : s.xyz)
          for (double &x : p) x += shift(random);
        what += " jitter";
        break;
      }
    }
  }
  return what;
}

void expect_valid_or_named(const Outcome &o) {
  if (o.status == 0 || o.status == 1) {
    EXPECT_EQ(o.fault, "");
    return;
  }
  EXPECT_LT(o.status, 0);
  EXPECT_LT(o.again, 0) << o.listing();
  EXPECT_EQ(o.fault, "") << o.listing();
  bool named = false;
  for (int code : o.codes) named |= code < 0;
  EXPECT_TRUE(named) << "no numbered error: " << o.listing();
}

// Small closed surfaces broken at random, a few defects each: every run
// ends with a valid mesh and success, or with a negative status and a
// numbered error.
TEST(DefectCampaign, EveryRunEndsValidOrNamed) {
  for (unsigned seed = 1; seed <= 36; ++seed) {
    std::mt19937 random(seed);
    Surface s = seed % 3 == 0 ? road::sphere(4) : seed % 3 == 1 ? road::cube(2) : road::box(3, 1, 1, 0.1);
    const std::string what = "seed " + std::to_string(seed) + ":" + break_surface(s, random);
    SCOPED_TRACE(what);
    const Outcome o = run(s, what);
    std::printf("%-40s %s%s%s\n", what.c_str(), o.listing().c_str(), o.fault.empty() ? "" : ", fault: ",
                o.fault.c_str());
    expect_valid_or_named(o);
  }
}

// A sphere with two vertices moved onto others, whose recovery fails: a
// second run and the mesh getter used to resume the recovery on the
// elements the failure left, and read outside the vertex table.
TEST(DefectCampaign, FailedRecoveryIsNotResumed) {
  std::mt19937 random(129);
  Surface s = road::sphere(9);
  const std::string what = break_surface(s, random);
  ASSERT_EQ(what, " merge merge");
  const Outcome o = run(s, what);
  EXPECT_LT(o.status, 0) << o.listing();
  expect_valid_or_named(o);
}

// A sphere holding a tiny copy of itself, facing inward: each of these
// used to end in a memory error or in success with an inverted element.
// The optimiser's edge collapse relinked an element deleted in the same
// collapse (6 bands, 1e-6); the edge recovery read the element of a vertex
// left out of the mesh (4 bands, 1e-7); the shell swaps read the ring of a
// walk through elements not around the edge (3 bands, 1e-7); inverted
// elements were handed out (5 bands, 3e-7). Now each run gives a valid mesh
// or fails with a numbered error.
struct Nest {
  int bands;
  double scale;
};
constexpr Nest kNests[] = {{6, 1e-6}, {4, 1e-7}, {3, 1e-7}, {5, 3e-7}};

class TinyNestedSphere : public ::testing::TestWithParam<Nest> {};

TEST_P(TinyNestedSphere, ValidMeshOrNamedFailure) {
  const Nest n = GetParam();
  Surface s = road::sphere(n.bands, 1);
  Surface inner = road::sphere(n.bands, n.scale);
  inner.flip();
  s.add(inner);
  char what[64];
  std::snprintf(what, sizeof what, "%d bands, inner scale %g", n.bands, n.scale);
  // Slow under the sanitizers on a loaded machine: a longer watch.
  const Outcome o = run(s, what, 280);
  std::printf("%s: %s%s%s\n", what, o.listing().c_str(), o.fault.empty() ? "" : ", fault: ", o.fault.c_str());
  expect_valid_or_named(o);
}

INSTANTIATE_TEST_SUITE_P(DefectCampaign, TinyNestedSphere, ::testing::ValuesIn(kNests),
                         [](const auto &param) {
                           return std::to_string(param.param.bands) + "_bands_" +
                                  std::to_string(static_cast<int>(std::round(-std::log10(param.param.scale)))) +
                                  "_" + std::to_string(param.index);
                         });

// An open surface: the run used to end with one "FACE ... IS MISSING" line
// per input triangle. Now the first missing face keeps its numbered line,
// then one summary names the open boundary: its free edges and each of its
// loops once. The per-face lines stay for the debug level.
TEST(DefectCampaign, OpenSurfaceNamesItsBoundaryLoopsOnce) {
  // A sphere with two caps cut off: two boundary loops of 24 edges.
  Surface s = road::sphere(12);
  const int top = 1, bottom = static_cast<int>(s.xyz.size());
  std::erase_if(s.triangles, [&](const Triangle &t) {
    return std::find(t.begin(), t.end(), top) != t.end() || std::find(t.begin(), t.end(), bottom) != t.end();
  });
  struct Said {
    std::size_t missing = 0, open = 0, loops = 0;
    std::string text;
    int status = 0;
  };
  auto run_with = [&](const char *debug) {
    quorvane_context_t *context = quorvane_context_new();
    quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
    qv_test::MessageRecorder recorder;
    quorvane_tetra_set_message_callback(session, qv_test::MessageRecorder::callback, &recorder);
    quorvane_tetra_set_param(session, "verbose", "0");
    quorvane_tetra_set_param(session, "debug", debug);
    quorvane_mesh_t *input = road::in_memory(context, s);
    Said said;
    said.status = quorvane_tetra_set_surface_mesh(session, input);
    if (said.status == 0) said.status = quorvane_tetra_compute_mesh(session);
    for (const auto &m : recorder.messages) {
      said.missing += m.description.find("IS MISSING") != std::string::npos;
      said.open += m.description.find("THE SURFACE IS OPEN : 48 FREE EDGES IN 2 BOUNDARY LOOPS") != std::string::npos;
      said.loops += m.description.find("BOUNDARY LOOP ") != std::string::npos &&
                    m.description.find(": 24 FREE EDGES THROUGH VERTEX") != std::string::npos;
    }
    said.text = recorder.text();
    quorvane_tetra_session_delete(session);
    quorvane_mesh_delete(input);
    quorvane_context_delete(context);
    return said;
  };
  const Said plain = run_with("0");
  EXPECT_LT(plain.status, 0);
  EXPECT_EQ(plain.missing, 1u) << plain.text;
  EXPECT_EQ(plain.open, 1u) << plain.text;
  EXPECT_EQ(plain.loops, 2u) << plain.text;
  const Said debug = run_with("1");
  EXPECT_GT(debug.missing, 1u);
  EXPECT_EQ(debug.open, 1u);
}

// The shell between two spheres with a triangle of its outer sphere taken
// away: the run used to end with success on a mesh that had lost input
// triangles. The result is now refused, naming the missing faces (5300).
TEST(DefectCampaign, LostInputTriangleFailsTheRun) {
  std::mt19937 random(2059);
  Surface s = road::nested_spheres();
  const std::string what = break_surface(s, random);
  ASSERT_EQ(what, " delete");
  const Outcome o = run(s, what);
  std::printf("%s\n", o.listing().c_str());
  EXPECT_NE(o.output, 0) << o.listing();
  EXPECT_TRUE(o.has(error(5300))) << o.listing();
  EXPECT_EQ(o.fault, "");
}

}  // namespace
