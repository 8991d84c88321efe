// A compute from the inputs to the stand-in pipelines: the import and its
// checks, the stop, the memory a failed run leaves, messages and progress.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <thread>

#include <sched.h>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/src/input_import.h"
#include "hexa/src/run_driver.h"

using hexa_test::Fixture;

namespace {

// A damaged cube with the message it must draw. The compute returns -1 for all of these rows, so
// the catalogue code and the detail line are what tell one refusal from another.
struct ImportCase {
  const char *what;
  hexa_test::Triangles surface;
  int status;        // the catalogue code sent
  const char *line;  // its detail line
};

// Puts `t` in place of the cube's first triangle. Corners are vertex numbers counted from 1, so on
// the 8-vertex cube both 0 and 9 are out of range, and the messages call tria[0] triangle number
// 1.
hexa_test::Triangles with_triangle(std::array<int, 3> t) {
  hexa_test::Triangles s = hexa_test::cube();
  s.tria[0] = t;
  return s;
}

TEST(HexaImport, RefusalsThroughCompute) {
  hexa_test::Triangles nan_vertex = hexa_test::cube();
  // Index 2 here is vertex 3 in the message, since the arrays count from 0 and the messages from
  // 1. In the same way xyz[6] below is reported as vertex 7.
  nan_vertex.xyz[2][1] = std::numeric_limits<double>::quiet_NaN();
  hexa_test::Triangles inf_vertex = hexa_test::cube();
  inf_vertex.xyz[6][2] = std::numeric_limits<double>::infinity();
  hexa_test::Triangles empty;
  hexa_test::Triangles no_triangles = hexa_test::cube();
  no_triangles.tria.clear();
  // The tags are cut along with the triangles, here and for `one_gone`, so that the two lists stay
  // the same length.
  no_triangles.tags.clear();
  hexa_test::Triangles one_gone = hexa_test::cube();
  // A triangle has three sides and its neighbours keep theirs, so taking one from the closed cube
  // leaves exactly three edges with a single triangle.
  one_gone.tria.pop_back();
  one_gone.tags.pop_back();
  hexa_test::Triangles corner_moved = with_triangle({1, 2, 7});
  hexa_test::Triangles one_place = hexa_test::cube();
  // Vertices 1 and 2 keep different numbers and share coordinates. The repeated-number check
  // therefore passes and the refusal has to come from comparing places. The two triangles on the
  // edge 1-2 both collapse, hence "2 such triangles".
  one_place.xyz[1] = one_place.xyz[0];
  const ImportCase cases[] = {
      {"(5,5,7)", with_triangle({5, 5, 7}), -4005221, "Vertex 1 and 2 of the triangle number 1 are the same.\n"},
      {"(5,7,5)", with_triangle({5, 7, 5}), -4005221, "Vertex 1 and 3 of the triangle number 1 are the same.\n"},
      {"(7,5,5)", with_triangle({7, 5, 5}), -4005221, "Vertex 2 and 3 of the triangle number 1 are the same.\n"},
      {"vertex 0", with_triangle({0, 5, 7}), -4002212, "Triangle number 1 points to vertex 0 which is undefined.\n"},
      {"vertex nv+1", with_triangle({1, 9, 7}), -4002212, "Triangle number 1 points to vertex 9 which is undefined.\n"},
      {"NaN", nan_vertex, kHexNotFiniteVertex, "Vertex 3 has a coordinate that is not a finite number.\n"},
      {"inf", inf_vertex, kHexNotFiniteVertex, "Vertex 7 has a coordinate that is not a finite number.\n"},
      {"no vertex", empty, -4002210, "Invalid number of vertices : 0.\n"},
      {"no triangle", no_triangles, -4002220, "The input surface has no triangles: it encloses no volume\n"},
      {"a triangle gone", one_gone, kHexOpenSurface,
       "The input surface is open: 3 edges belong to one triangle only.\nThe first joins vertices 4 and 5.\n"},
      // Two sides left with one triangle, one new, a face diagonal with three.
      {"a corner moved", corner_moved, kHexOpenSurface,
       "The input surface is open: 3 edges belong to one triangle only.\nThe first joins vertices 1 and 3.\n"
       "1 edge belongs to three triangles or more.\n"},
      {"two corners at one place", one_place, kHexCollapsedTriangle,
       "Vertices 1 and 2 of the triangle number 1 are at the same place (2 such triangles).\n"},
  };
  for (const ImportCase &c : cases) {
    // A new session for each row: the counts below start from zero and a message from one case
    // cannot satisfy the next.
    Fixture f;
    quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, c.surface));
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1) << c.what;
    // An assertion and not an expectation, because the next statement reads element 0 of the list,
    // which would be out of bounds if no such message had been sent.
    ASSERT_EQ(f.count(c.status), 1) << c.what;
    const std::string text = f.with_code(c.status)[0].description;
    // The full text is compared: two fixed heading lines, then the row's detail. A change of
    // wording in the import breaks this test.
    EXPECT_EQ(text, std::string("Wrong or corrupted mesh-file.\nIn mesh file \"mesh_t\",\n") + c.line) << c.what;
    EXPECT_STREQ(f.kernel()->error_step, "READ_MESH");
    // The message of the missing stages would mean that the run had got past the import, so a
    // count of 0 shows that the refusal came first.
    EXPECT_EQ(f.count(kHexStagesMissing), 0) << c.what;
    EXPECT_EQ(f.kernel()->bytes_active, 0) << c.what;
  }
}

// Surfaces the octree would mesh over without a word: refused (or, for
// doubled vertices, warned of) by a message naming the entities, before
// any octant is built.
TEST(HexaImport, SurfaceFaultsAreNamed) {
  // `damage` edits a sound sphere in place. `status` is what the compute returns and `said` is the
  // start of the message. A null `said` means that the return value alone is checked.
  struct Case {
    const char *what;
    void (*damage)(hexa_test::Triangles &);
    int code;
    int status;
    const char *said;
  };
  // Rows with status -1 are refusals. The doubled vertex is warned of and still meshed, and the
  // sphere with all its triangles reversed is consistent with itself, so it must mesh as well.
  const Case cases[] = {
      {"one flipped triangle", [](hexa_test::Triangles &t) { std::swap(t.tria[0][0], t.tria[0][1]); },
       kHexMixedOrientation, -1, "Input surface: triangles 1 and "},
      {"a vertex through the far side",
       [](hexa_test::Triangles &t) {
         // Scaling by -1.2 carries the vertex through the origin and out beyond the opposite side.
         // The triangles around it keep their numbers, so the surface is still closed and it is
         // the geometry that is at fault.
         for (double &x : t.xyz[0]) x *= -1.2;
       },
       kHexCrossingTriangles, -1, "Input surface: triangles 1 and "},
      {"a doubled vertex",
       [](hexa_test::Triangles &t) {
         // The argument refers to an element of the vector being grown. The standard library
         // requires push_back to cope with that even when it reallocates.
         t.xyz.push_back(t.xyz[0]);  // a copy no triangle uses
       },
       kHexDoubledVertices, 0, "input surface: vertices 1 and "},
      {"all turned in", [](hexa_test::Triangles &t) {
         // Swapping two corners reverses a triangle. Done to the whole surface, neighbours still
         // agree with each other, unlike the first row, where one triangle disagrees with those
         // around it.
         for (auto &tr : t.tria) std::swap(tr[0], tr[1]);
       },
       0, 0, nullptr},
      // Every vertex at one place: the octree ran out of memory on it.
      {"all the vertices at one place",
       [](hexa_test::Triangles &t) {
         for (auto &p : t.xyz) p = {0.5, 0.25, 1};
       },
       kHexCollapsedTriangle, -1, "Wrong or corrupted mesh-file.\n"},
  };
  for (const Case &c : cases) {
    Fixture f;
    hexa_test::Triangles surface = hexa_test::sphere(1);
    c.damage(surface);
    quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, surface));
    quorvane_hexa_set_param(f.session, "verbose", "0");
    // Levels 4 and 5 bound the octree for the rows that are accepted and go on to mesh.
    quorvane_hexa_set_param(f.session, "min_level", "4");
    quorvane_hexa_set_param(f.session, "max_level", "5");
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), c.status) << c.what;
    if (!c.said) continue;
    ASSERT_EQ(f.count(c.code), 1) << c.what;
    // rfind with position 0 can match at the very start only, so this is a prefix test. The number
    // of the second triangle or vertex is left open.
    EXPECT_EQ(f.with_code(c.code)[0].description.rfind(c.said, 0), 0u) << f.with_code(c.code)[0].description;
    // An accepted run may keep its mesh in the session, so zero active bytes is demanded of the
    // refused ones.
    if (c.status != 0) {
      EXPECT_EQ(f.kernel()->bytes_active, 0) << c.what;
    }
  }
}

// An open surface is refused before the octree unless fill_holes asks for
// its holes to be plugged.
TEST(HexaImport, OpenSurfaceGoesOnWithFillHoles) {
  Fixture f;
  hexa_test::Triangles surface = hexa_test::sphere(1);
  surface.tria.pop_back();
  quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, surface));
  quorvane_hexa_set_param(f.session, "verbose", "0");
  quorvane_hexa_set_param(f.session, "fill_holes", "yes");
  // With this request the compute ends in -1 even for an accepted surface. The return value thus
  // proves nothing here, and the two counts below do: no open-surface refusal, and the refused
  // stage was reached.
  hexa_test::request_refused_stage(f.session);  // the import alone
  EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
  EXPECT_EQ(f.count(kHexOpenSurface), 0);
  EXPECT_EQ(f.count(kHexStagesMissing), 1);
}

// Two closed spheres, each sound alone, crossing each other: every road
// refuses them by name instead of meshing their union.
TEST(HexaImport, CrossingClosedSurfacesRefusedOnEveryRoad) {
  hexa_test::Triangles two = hexa_test::sphere(1);
  // Both sizes are taken before the loops, because the vectors grow while they are being copied. A
  // bound read from size() would move ahead of the index for ever.
  const int nv = static_cast<int>(two.xyz.size());
  const std::size_t nt = two.tria.size();
  // The copy is shifted by 0.6 along x, so that the two spheres cut through each other. Its
  // vertices follow the first nv, which is why the triangles below add nv to each corner: vertex 1
  // of the copy is number nv + 1.
  for (int i = 0; i < nv; ++i) two.xyz.push_back({two.xyz[i][0] + 0.6, two.xyz[i][1], two.xyz[i][2]});
  for (std::size_t i = 0; i < nt; ++i) two.tria.push_back({two.tria[i][0] + nv, two.tria[i][1] + nv, two.tria[i][2] + nv});
  // The added triangles take the tag of the first one. The test for an empty list has to come
  // first, since tags[0] does not exist there.
  if (!two.tags.empty()) two.tags.resize(two.tria.size(), two.tags[0]);
  enum Road { kBodyFitting, kCartesian, kVolume, kTrianglesOnly };
  for (const Road road : {kBodyFitting, kCartesian, kVolume, kTrianglesOnly}) {
    Fixture f;
    quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, two));
    quorvane_hexa_set_param(f.session, "verbose", "0");
    quorvane_hexa_set_param(f.session, "min_level", "4");
    quorvane_hexa_set_param(f.session, "max_level", "5");
    // The body-fitting and cartesian roads share one entry point and differ by this parameter. The
    // other two roads have functions of their own, chosen below.
    if (road == kCartesian) quorvane_hexa_set_param(f.session, "element_generation", "cartesian");
    const int status = road == kVolume          ? quorvane_hexa_compute_volume_mesh(f.session)
                       : road == kTrianglesOnly ? quorvane_hexa_recover_triangulated_surface(f.session)
                                                : quorvane_hexa_compute_mesh(f.session);
    EXPECT_EQ(status, -1) << road;
    ASSERT_EQ(f.count(kHexCrossingTriangles), 1) << road;
    EXPECT_NE(f.with_code(kHexCrossingTriangles)[0].description.find("cross ("), std::string::npos);
    // The session is new, so a null result shows that the refused run stored no mesh, not even a
    // partial one.
    EXPECT_EQ(f.session->result, nullptr) << road;
    EXPECT_EQ(f.kernel()->bytes_active, 0) << road;
  }
}

// Values in range that a compute changes, and sizes that contradict each
// other: said before the run.
TEST(HexaParams, ComputeSaysWhatItChanges) {
  // A status of 0 marks values the compute replaces and warns about, -1 those it refuses. `said`
  // may stand anywhere in the message.
  struct Case {
    std::vector<std::pair<const char *, const char *>> params;
    int status;
    int code;
    const char *said;
  };
  const Case cases[] = {
      {{{"max_level", "40"}}, 0, kHexParameterWarning, "max_level 40 runs as 21"},
      {{{"min_level", "2"}, {"max_level", "5"}}, 0, kHexParameterWarning, "min_level 2 runs as 4"},
      {{{"min_level", "7"}, {"max_level", "5"}}, 0, kHexParameterWarning, "min_level 7 is above max_level 5"},
      {{{"max_number_of_threads", "0"}, {"max_level", "5"}}, 0, kHexParameterWarning,
       "max_number_of_threads 0 runs on the"},
      {{{"ridge_angle", "150"}, {"max_level", "5"}}, 0, kHexParameterWarning, "ridge_angle 150 runs as 120"},
      {{{"min_size", "0.5"}, {"max_size", "0.1"}}, -1, kHexInvalidValue,
       "Invalid sizes: min_size 0.5 is larger than max_size 0.1"},
      // Mode 0 numbers no hexahedron: the run would hand out an empty mesh.
      {{{"subdomains_mode", "0"}}, -1, kHexInvalidValue, "Invalid value 0 for parameter subdomains_mode"},
  };
  for (const Case &c : cases) {
    Fixture f;
    quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, hexa_test::cube()));
    quorvane_hexa_set_param(f.session, "verbose", "0");
    // Set before the row's own parameters so that a row can override it: the rows with min_level 2
    // and 7 replace this 4, and the others run with it.
    quorvane_hexa_set_param(f.session, "min_level", "4");
    // Setting must succeed even for the values refused later. A contradiction such as min_size 0.5
    // with max_size 0.1 is judged by the compute, when both values are known.
    for (const auto &[name, value] : c.params) ASSERT_EQ(quorvane_hexa_set_param(f.session, name, value), 0) << name;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), c.status) << c.said;
    // The limit also covers the rows that mesh, among them the one where max_level runs as 21, so
    // the cost must not explode with the permitted depth.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0) << c.said;
    // More than one warning may carry the same code, so the list is searched and its first entry
    // is not taken for the right one.
    bool found = false;
    for (const auto &m : f.with_code(c.code)) found = found || m.description.find(c.said) != std::string::npos;
    EXPECT_TRUE(found) << c.said << "\n" << f.recorder.text();
  }
}

// A max_level below the default min_level is the caller's choice: the
// default follows it and nothing is said; a min_level the caller set above
// it is said (above).
TEST(HexaParams, DefaultMinLevelFollowsTheCallersMaxLevel) {
  Fixture f;
  quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, hexa_test::cube()));
  quorvane_hexa_set_param(f.session, "verbose", "0");
  // min_level is deliberately left unset. Setting it, as the other tests do, would make it the
  // caller's value and bring in the warning for contradictory levels.
  ASSERT_EQ(quorvane_hexa_set_param(f.session, "max_level", "5"), 0);
  EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), 0);
  // Other parameter warnings are allowed. What must not appear is one that mentions min_level.
  for (const auto &m : f.with_code(kHexParameterWarning))
    EXPECT_EQ(m.description.find("min_level"), std::string::npos) << m.description;
}

// Zero threads means the processors the process may run on: under a mask
// of one core, one worker (and the warning says one), not the machine's.
TEST(HexaParams, ZeroThreadsFollowTheUsableCores) {
  // The core is picked from the mask the test already has, because a container or a batch system
  // may have withdrawn core 0.
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) ++first;
  ASSERT_LT(first, CPU_SETSIZE);
  // The starting values are not valid outcomes. If the thread below returns early because its mask
  // could not be set, they remain and the expectations fail instead of passing on nothing.
  int status = -2, threads = -1;
  bool said = false;
  std::string text;
  // A thread of its own, so the test's thread keeps its cores.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // The pid 0 means the calling thread. On Linux the threads it creates inherit its mask, so
    // workers started by the compute are held to the same core.
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    Fixture f;
    quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, hexa_test::cube()));
    quorvane_hexa_set_param(f.session, "verbose", "0");
    quorvane_hexa_set_param(f.session, "min_level", "4");
    quorvane_hexa_set_param(f.session, "max_level", "5");
    quorvane_hexa_set_param(f.session, "max_number_of_threads", "0");
    status = quorvane_hexa_compute_mesh(f.session);
    // Copied out here because the fixture and its kernel end with the thread's function, before
    // the expectations run.
    threads = f.kernel()->thread_count;
    for (const auto &m : f.with_code(kHexParameterWarning))
      said = said || m.description.find("max_number_of_threads 0 runs on the 1 processor the process may use") !=
                         std::string::npos;
    // Kept so that a failure can print the messages after the recorder is gone.
    text = f.recorder.text();
  }).join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(threads, 1);
  EXPECT_TRUE(said) << text;
}

// An interrupt callback that asks to stop at its `stop_at`-th call.
struct StopAt {
  // `calls` counts the polls so far and `stop_at` is the number, counted from 1, of the first poll
  // answered with a stop.
  int calls = 0, stop_at = 0;
};
// The counter goes up before the comparison. With stop_at 3, the first two polls write 0 and the
// third writes 1, as would later ones. The request travels through `*stop`, while the returned 0
// says that the callback itself succeeded.
quorvane_status_t stop_at(int *stop, void *data) {
  auto *s = static_cast<StopAt *>(data);
  *stop = ++s->calls >= s->stop_at ? 1 : 0;
  // A non-zero value here would be a failure of the callback, which is something other than a
  // request to stop.
  return 0;
}

// The run asks the interrupt callback before each stage: asked to stop at
// the first, a middle or a late one, it ends with -1, its message and no
// mesh; the next run, not asked, meshes.
TEST(HexaRun, AnInterruptStopsTheRunBetweenStages) {
  // A sphere at levels up to 5, its polls counted by `stop`.
  auto prepare = [](Fixture &f, StopAt &stop) {
    quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, hexa_test::sphere(1)));
    quorvane_hexa_set_param(f.session, "verbose", "0");
    quorvane_hexa_set_param(f.session, "max_level", "5");
    // The session is given the address of the caller's counter, not a copy. The counter has to
    // outlive the runs, and a later change to it takes effect without registering the callback
    // again.
    quorvane_hexa_set_interrupt_callback(f.session, stop_at, &stop);
  };
  int stages = 0;
  {
    Fixture f;
    // INT_MAX is out of reach, so this run completes and leaves in `calls` the number of polls of
    // a full run.
    StopAt never{0, INT_MAX};
    prepare(f, never);
    ASSERT_EQ(quorvane_hexa_compute_mesh(f.session), 0) << f.recorder.text();
    stages = never.calls;
  }
  // Fewer than four would make the choices below coincide: 3 polls would give 1, 1 and 3, while 4
  // give 1, 2 and 4.
  ASSERT_GE(stages, 4);
  // The last choice relies on the same input polling the same number of times again. One poll
  // fewer and the stop would never be asked for.
  for (int at : {1, stages / 2, stages}) {
    SCOPED_TRACE(at);
    Fixture f;
    StopAt stop{0, at};
    prepare(f, stop);
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
    // Equality also shows that the run does not poll again once it has been told to stop.
    EXPECT_EQ(stop.calls, at);
    EXPECT_EQ(f.count(kHexInterrupted), 1) << f.recorder.text();
    quorvane_mesh_t *mesh = nullptr;
    EXPECT_NE(quorvane_hexa_get_mesh(f.session, &mesh), 0);
    // Same session and same counter: `calls` goes on from `at`, and raising the threshold is
    // enough to let the run finish. This shows that an interrupted run leaves the session usable.
    stop.stop_at = INT_MAX;
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), 0) << f.recorder.text();
  }
}

// Counts the reads of the triangle count. It is a plain global because this getter ignores its
// data pointer.
int g_triangle_count_calls = 0;
quorvane_status_t counting_triangle_count(int *n, void *) {
  ++g_triangle_count_calls;
  *n = 12;
  return 0;
}
// Succeeds for other vertices and fails at number 4, so a reader going in order already holds
// three vertices when the failure comes and has to give their memory back.
quorvane_status_t failing_coordinates(int i, double xyz[3], void *) {
  xyz[0] = xyz[1] = xyz[2] = i;
  return i == 4 ? -1 : 0;
}
// Serves for the vertex and the triangle count alike, as both getters have the same signature.
quorvane_status_t huge_count(int *n, void *) {
  *n = INT_MAX;
  return 0;
}

TEST(HexaImport, CountsQuadranglesAndGetters) {
  {
    Fixture f;  // no vertex: the triangle count is never read
    quorvane_mesh_t *mesh = hexa_test::core_mesh(f.context, hexa_test::Triangles{});
    quorvane_mesh_set_get_triangle_count(mesh, counting_triangle_count, nullptr);
    quorvane_hexa_set_surface_mesh(f.session, mesh);
    // Reset just before the compute, so that a read made while the mesh was being set up is not
    // counted.
    g_triangle_count_calls = 0;
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
    EXPECT_EQ(f.count(-4002210), 1);
    EXPECT_EQ(g_triangle_count_calls, 0);
  }
  {
    Fixture f;
    quorvane_mesh_t *mesh = hexa_test::core_mesh(f.context, hexa_test::cube());
    // The count alone is raised and no quadrangle is described: the import must refuse on the
    // count.
    quorvane_mesh_set_quadrangle_count(mesh, 1);
    quorvane_hexa_set_surface_mesh(f.session, mesh);
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
    // at(0) throws when the message is missing, which fails the test, where [0] would read past
    // the end of an empty list.
    EXPECT_EQ(f.with_code(-4005222).at(0).description,
              "Wrong or corrupted mesh-file.\nIn mesh file \"mesh_t\",\nMixed triangles/quadrangles meshes are not "
              "allowed.\n");
  }
  {
    Fixture f;  // a failing getter ends the import with -1 and no message
    quorvane_mesh_t *mesh = hexa_test::core_mesh(f.context, hexa_test::cube());
    quorvane_mesh_set_get_vertex_coordinates(mesh, failing_coordinates, nullptr);
    quorvane_hexa_set_surface_mesh(f.session, mesh);
    // The total is compared, not one code, so a message of any kind sent by the compute would be
    // noticed.
    const size_t sent = f.recorder.messages.size();
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
    EXPECT_EQ(f.recorder.messages.size(), sent);
    EXPECT_EQ(f.kernel()->bytes_active, 0);
  }
  {
    Fixture f;  // nv + 8 records would not fit a count
    quorvane_mesh_t *mesh = hexa_test::core_mesh(f.context, hexa_test::cube());
    quorvane_mesh_set_get_vertex_count(mesh, huge_count, nullptr);
    quorvane_hexa_set_surface_mesh(f.session, mesh);
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
    EXPECT_EQ(f.count(-4002210), 1);
  }
  {
    Fixture f;
    quorvane_mesh_t *mesh = hexa_test::core_mesh(f.context, hexa_test::cube());
    quorvane_mesh_set_get_triangle_count(mesh, huge_count, nullptr);
    quorvane_hexa_set_surface_mesh(f.session, mesh);
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
    // The same code as for a surface with no triangles: an unusable count is refused alike whether
    // it is too small or too large.
    EXPECT_EQ(f.count(-4002220), 1);
  }
}

// Random surfaces with bad counts, references, repeated corners, quadrangles
// and coordinates that are not numbers: every compute ends with one named
// refusal (or the stand-in of the triangle-only output), gives its memory back, and never crashes.
TEST(HexaImport, RandomInputsEndWithANamedRefusal) {
  // A fixed seed makes a failing round repeatable. The generator's sequence is set by the
  // standard, but the distributions are not, so another standard library may draw other surfaces.
  std::mt19937 random(20261218);
  // The refusals these inputs may end with, plus the stage message for a surface that passes all
  // the checks.
  const std::set<int> named = {-4002210, -4002211, -4002212, -4002220, kHexOpenSurface, -4005221, -4005222,
                               kHexCollapsedTriangle, kHexMixedOrientation, kHexCrossingTriangles, kHexStagesMissing};
  for (int round = 0; round < 300; ++round) {
    hexa_test::Triangles s;
    const int nv = std::uniform_int_distribution<int>(0, 12)(random);
    const int nt = std::uniform_int_distribution<int>(0, 16)(random);
    for (int i = 0; i < nv; ++i) {
      std::array<double, 3> p;
      for (double &x : p) x = std::uniform_real_distribution<double>(-1, 1)(random);
      // About one vertex in 40 gets a NaN in one of its coordinates.
      if (random() % 40 == 0) p[random() % 3] = std::numeric_limits<double>::quiet_NaN();
      s.xyz.push_back(p);
    }
    for (int i = 0; i < nt; ++i) {
      std::array<int, 3> t;
      for (int &v : t) {
        // Drawn anew for each corner. In about one case in 30 the range starts at -1, which lets
        // in the bad numbers -1 and 0. The upper end goes one past the last vertex at the same
        // rate.
        const int low = random() % 30 == 0 ? -1 : 1;
        // max(nv, 1) keeps the range valid when there is no vertex: with nv 0 it would otherwise
        // run from 1 to 0, which the distribution does not permit.
        const int high = std::max(nv, 1) + (random() % 30 == 0 ? 1 : 0);
        v = std::uniform_int_distribution<int>(low, high)(random);
      }
      s.tria.push_back(t);
    }
    Fixture f;
    quorvane_mesh_t *mesh = hexa_test::core_mesh(f.context, s);
    if (random() % 10 == 0) quorvane_mesh_set_quadrangle_count(mesh, 1);
    quorvane_hexa_set_surface_mesh(f.session, mesh);
    // A random surface that passes the import must still end in -1 with one negative message.
    // Without this request such a round would go on to mesh, and the assertion below would not
    // hold.
    hexa_test::request_refused_stage(f.session);  // the import alone
    ASSERT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
    int refusals = 0;
    for (const auto &m : f.recorder.messages)
      if (m.code < 0) {
        ++refusals;
        EXPECT_TRUE(named.count(m.code)) << m.code << " " << m.description;
      }
    // Exactly one: none would be a silent failure, and two would mean that the import went on
    // after refusing. Messages with codes of 0 and above are not counted.
    EXPECT_EQ(refusals, 1) << "round " << round;
    EXPECT_EQ(f.kernel()->bytes_active, 0);
  }
}

TEST(HexaImport, SphereWithEdgesSubdomainsAndTags) {
  const hexa_test::Triangles sphere = hexa_test::sphere(2);
  for (const char *tags : {"respect", "clear"}) {
    Fixture f;
    quorvane_mesh_t *input = hexa_test::core_mesh(f.context, sphere);
    quorvane_mesh_set_edge_count(input, 2);
    const int e1[2] = {1, 2}, e2[2] = {3, 4}, edge_tag = 9;
    quorvane_mesh_set_edge_vertices(input, 1, e1);
    quorvane_mesh_set_edge_vertices(input, 2, e2);
    // Edge 1 is left without a tag.
    quorvane_mesh_set_edge_tag(input, 2, &edge_tag);
    quorvane_mesh_set_subdomain_count(input, 2);
    // Triangle 17 is the seed of the first subdomain, with orientation 1 and reference 5. The
    // second has seed 18 with orientation -1. The expectations on subdomain_seeds below show how
    // these are laid out.
    quorvane_mesh_set_subdomain_description(input, 1, 5, 1, 17, 1);
    quorvane_mesh_set_subdomain_description(input, 2, 6, 1, 18, -1);
    for (int i = 1; i <= static_cast<int>(sphere.tria.size()); ++i) {
      const int tag = 100 + i;
      quorvane_mesh_set_triangle_tag(input, i, &tag);
    }
    quorvane_hexa_set_param(f.session, "tags", tags);
    // The import is called directly here and not through a compute, so the settings are loaded
    // into the kernel by hand. This has to follow the set_param above, or the choice of tags would
    // not be seen.
    hex_kernel_load_settings(f.session);
    hex_mesh *mesh = nullptr;
    hex_kernel *k = f.kernel();
    int status = 1;
    // There are two results to check: the guard returns 0 if no fatal error cut the body short,
    // and the import's own status comes out through the capture. `status` starts at 1, so a body
    // that never ran cannot pass.
    ASSERT_EQ(hex_guard_run(k, [&] { status = hex_import_surface_mesh(f.session, input, &mesh); }), 0);
    ASSERT_EQ(status, 0);
    const int nv = static_cast<int>(sphere.xyz.size()), nt = static_cast<int>(sphere.tria.size());
    EXPECT_EQ(mesh->vertex_count, nv);
    // Eight vertex places are kept free beyond the input: 162 vertices give a capacity of 170.
    EXPECT_EQ(mesh->vertex_capacity, nv + 8);
    EXPECT_EQ(mesh->triangle_count, nt);
    EXPECT_STREQ(mesh->name, "mesh_t");
    for (int i = 1; i <= nv; ++i) {
      // The records count from 1 while the test's arrays count from 0, hence the i - 1 in the
      // comparisons that follow.
      EXPECT_EQ(mesh->vertices[i].index, i);
      // Exact equality of doubles is meant: the coordinates must arrive without scaling or
      // rounding.
      EXPECT_EQ(mesh->vertices[i].x, sphere.xyz[i - 1][0]);
      EXPECT_EQ(mesh->vertices[i].z, sphere.xyz[i - 1][2]);
    }
    for (int i = 1; i <= nt; ++i) {
      // Corners are pointers to vertex records, so the number is read back through the record. It
      // must match the input corner in the same position, which also fixes the orientation.
      for (int j = 0; j < 3; ++j) ASSERT_EQ(mesh->triangles[i].v[j]->index, sphere.tria[i - 1][j]);
      ASSERT_EQ(mesh->triangles[i].ref, std::string(tags) == "clear" ? 0 : 100 + i);
    }
    EXPECT_EQ(mesh->edge_count, 2);
    // The address is compared, not the value: an edge must point into this mesh's own vertex
    // array. Edge 2 joins 3 and 4, so its second end is record 4.
    EXPECT_EQ(mesh->edges[2].v[1], &mesh->vertices[4]);
    EXPECT_EQ(mesh->edges[2].tag, 9);
    ASSERT_EQ(mesh->subdomain_count, 2);
    // Subdomain i takes its entries from position 3 * i on: seed triangle, side, then reference.
    // For i = 1 that is 17, 1 and 5 at positions 3 to 5, and i = 2 starts at 6. Orientation -1 is
    // stored as 0.
    EXPECT_EQ(mesh->subdomain_seeds[3], 17);
    EXPECT_EQ(mesh->subdomain_seeds[4], 1);
    EXPECT_EQ(mesh->subdomain_seeds[5], 5);
    EXPECT_EQ(mesh->subdomain_seeds[6], 18);
    EXPECT_EQ(mesh->subdomain_seeds[7], 0);
    hex_guard_run(k, [&] { hex_mesh_free(k, mesh); });
    // Once the mesh is freed nothing may remain, so whatever the import allocated for its own use
    // must be gone too.
    EXPECT_EQ(k->bytes_active, 0);
  }
}

TEST(HexaImport, EdgeEndOutOfRange) {
  Fixture f;
  quorvane_mesh_t *input = hexa_test::core_mesh(f.context, hexa_test::cube());
  quorvane_mesh_set_edge_count(input, 1);
  // The first end is valid and the second is beyond the cube's 8 vertices, so both ends have to be
  // checked.
  const int ends[2] = {2, 12};
  quorvane_mesh_set_edge_vertices(input, 1, ends);
  quorvane_hexa_set_surface_mesh(f.session, input);
  EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
  EXPECT_NE(f.with_code(-4002212).at(0).description.find("Edge number 1 points to vertex 12 which is undefined."),
            std::string::npos);
}

TEST(HexaImport, SizeMeshes) {
  Fixture f;
  hex_kernel *k = f.kernel();
  quorvane_mesh_t *empty = hexa_test::core_mesh(f.context, hexa_test::Triangles{});
  quorvane_sizemap_t *none = quorvane_sizemap_new_in_memory(empty, 4);
  // Starts at an address that is no mesh, so the import must overwrite it before it is read below.
  hex_mesh *mesh = reinterpret_cast<hex_mesh *>(1);
  int status = 1;
  ASSERT_EQ(hex_guard_run(k, [&] { status = hex_import_sizemap(f.session, none, &mesh); }), 0);
  EXPECT_EQ(status, 0);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->vertex_count, 0);
  // A map over an empty mesh gives a mesh record without a vertex array. That is distinct from a
  // null map, which at the end of this test gives no mesh at all.
  EXPECT_EQ(mesh->vertices, nullptr);

  quorvane_mesh_t *cube = hexa_test::core_mesh(f.context, hexa_test::cube());
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(cube, 4);
  for (int i = 1; i <= 8; ++i) {
    const double size = 0.1 * i;
    quorvane_sizemap_iso_mesh_vertex_set_size(map, i, &size);
  }
  ASSERT_EQ(hex_guard_run(k, [&] { status = hex_import_sizemap(f.session, map, &mesh); }), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mesh->vertex_count, 8);
  // Compared in single precision with a small tolerance, since 0.1 * 8 need not equal 0.8f
  // exactly.
  EXPECT_FLOAT_EQ(mesh->vertices[8].size, 0.8f);
  EXPECT_EQ(mesh->vertices[7].y, 1.0);
  ASSERT_EQ(hex_guard_run(k, [&] { status = hex_import_sizemap(f.session, nullptr, &mesh); }), 0);
  EXPECT_EQ(mesh, nullptr);
}

// ---- Failed runs and their memory ----

TEST(HexaRun, AFailedComputeGivesBackItsMemoryAndKeepsTheResult) {
  Fixture f;
  quorvane_mesh_t *mesh = hexa_test::core_mesh(f.context, hexa_test::sphere(2));
  quorvane_hexa_set_surface_mesh(f.session, mesh);
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, 4);
  // 162 is the vertex count of sphere(2), that is 10 * 4^2 + 2. The same formula gives the 10,242
  // vertices of sphere(5) used further down.
  for (int i = 1; i <= 162; ++i) {
    const double size = 0.2;
    quorvane_sizemap_iso_mesh_vertex_set_size(map, i, &size);
  }
  quorvane_hexa_set_sizemap(f.session, map);
  hexa_test::request_refused_stage(f.session);  // a stage this build refuses
  hex_kernel *k = f.kernel();
  // A result left by an earlier run.
  hex_guard_run(k, [&] { f.session->result = hex_mesh_alloc(k, 10, 0, 0, 0, 4, 0); });
  hex_mesh *previous = f.session->result;
  // The reference figures are taken after the earlier result was planted, so they include it. A
  // failed run must come back to these figures and not to zero.
  const std::int64_t active = k->bytes_active;
  const std::int32_t chunks = k->chunks_active;
  // Three runs on one session: a block left behind by a run would show up as a difference from the
  // same reference figures.
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
    EXPECT_EQ(k->bytes_active, active);
    EXPECT_EQ(k->chunks_active, chunks);
    EXPECT_EQ(f.session->result, previous);
    EXPECT_GT(k->bytes_peak, active);  // the imports were there
  }
  EXPECT_EQ(f.count(kHexStagesMissing), 3);
  // The running totals must agree with the current count, so a chunk released twice or never
  // recorded would show here.
  EXPECT_EQ(k->chunks_allocated - k->chunks_released, k->chunks_active);
  EXPECT_EQ(k->worker_pool, nullptr);
  EXPECT_EQ(k->progress_pool, nullptr);
  // The timers are stopped: even counts of toggles leave small figures.
  EXPECT_LT(k->time_io, 10.0);
  EXPECT_LT(k->time_meshing, 10.0);
}

TEST(HexaRun, AStopInTheImportEndsTheCompute) {
  Fixture f;
  // 10,242 vertices and 20,480 triangles do not fit in one megabyte.
  quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, hexa_test::sphere(5)));
  // The limit is given in megabytes, as the "1.000 MB" in the message below confirms.
  ASSERT_EQ(quorvane_hexa_set_param(f.session, "max_memory", "1"), 0);
  EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
  hex_kernel *k = f.kernel();
  ASSERT_EQ(f.count(-4003200), 1);
  EXPECT_NE(f.with_code(-4003200)[0].description.find("Maximal memory usage for OXTALIN's data = 1.000 MB."),
            std::string::npos);
  // The memory stop has to end the compute on the spot, so the later refusal of the stage must not
  // follow it.
  EXPECT_EQ(f.count(kHexStagesMissing), 0);
  EXPECT_EQ(k->bytes_active, 0);
  EXPECT_EQ(k->run_active, 0);
  EXPECT_EQ(f.count(kHexProgressCode), 0);  // the stop came before the progress thread
  // The same session and surface run again without the 1 MB limit and now reach the refused stage,
  // so the stop left nothing behind that would block a later import.
  ASSERT_EQ(quorvane_hexa_set_param(f.session, "max_memory", "0"), 0);
  hexa_test::request_refused_stage(f.session);
  EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
  EXPECT_EQ(f.count(kHexStagesMissing), 1);
}

TEST(HexaRun, AStopWhileProgressRunsStopsTheThread) {
  Fixture f;
  hex_kernel *k = f.kernel();
  // Switched on by hand, because no compute runs here to set it.
  k->progress_on = 1;
  const auto start = std::chrono::steady_clock::now();
  const int status = hex_guard_run(k, [&] {
    hex_progress_start(k);
    // Step 3 with 1 of 7 parts done. Of 14 equal steps two are complete, giving 100 * 2 / 14 =
    // 14.29, and a seventh of the next adds 1.02, so the message must carry about 15.31.
    hex_progress_set(k, 3, 1, 7);
    k->error_int[0] = 4;
    k->error_int[1] = 5;
    hex_fatal_error(k, -4007490);
  });
  // The error left the guarded body with the progress thread still running, so the end has to be
  // called outside it. The pool is null only after this call.
  hex_progress_end(k);
  EXPECT_EQ(status, -4007490);
  EXPECT_EQ(k->progress_pool, nullptr);
  // Ending must wake the thread and not wait for a long pause of its own to run out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  ASSERT_EQ(f.count(kHexProgressCode), 1);
  EXPECT_NEAR(f.with_code(kHexProgressCode)[0].reals.at(0), 100.0 * 2 / 14 + 100.0 / 14 / 7, 1e-9);
}

// ---- Messages and progress ----

TEST(HexaMessages, SectionHeaders) {
  Fixture f;
  hex_kernel *k = f.kernel();
  k->verbose = 1;
  // Earlier messages, if there are any, are skipped by comparing from this position on.
  const size_t before = f.recorder.messages.size();
  // The flag marks the first header: it opens with one line break where the others have two. Each
  // header is sent as four messages, hence eight in the list below.
  hex_section_header(k, "Analyzing the surface mesh", true);
  hex_section_header(k, "Mesh bending and smoothing", false);
  // 80 characters wide in all. The line under a title is the title's length plus 4 for the bars
  // and blanks around it: both titles have 26 characters, so 30 dashes.
  const std::string rule = ">" + std::string(78, '-') + "<";
  const std::vector<std::string> expected = {
      "\n" + rule, "\n", " | Analyzing the surface mesh |\n", " " + std::string(30, '-') + "\n\n",
      "\n\n" + rule, "\n", " | Mesh bending and smoothing |\n", " " + std::string(30, '-') + "\n\n"};
  ASSERT_EQ(f.recorder.messages.size(), before + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(f.recorder.messages[before + i].description, expected[i]) << i;
    EXPECT_EQ(f.recorder.messages[before + i].code, 0);
  }
  k->verbose = 0;
  hex_section_header(k, "Subdomains and boundary recovery", false);
  EXPECT_EQ(f.recorder.messages.size(), before + expected.size());
}

TEST(HexaMessages, ProgressValues) {
  char text[32];
  // Seven of the 14 steps are complete, which is 50, and 10 of 20 parts of the eighth add half of
  // 7.14, giving 53.57.
  std::snprintf(text, sizeof text, "%.2f", hex_progress_value(8, 10, 20));
  EXPECT_STREQ(text, "53.57");
  std::snprintf(text, sizeof text, "%.2f", hex_progress_value(12, 30, 30));
  EXPECT_STREQ(text, "85.71");
  // Step 0 gives 0 and not a negative figure, and a total of 0 parts must not lead to a division
  // by zero.
  EXPECT_EQ(hex_progress_value(0, 0, 0), 0.0);
  EXPECT_EQ(hex_progress_value(1, 0, 0), 0.0);
}

TEST(HexaMessages, AComputeAtTheStandInSendsOneProgressMessage) {
  Fixture f;
  quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, hexa_test::cube()));
  hexa_test::request_refused_stage(f.session);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(quorvane_hexa_compute_mesh(f.session), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  const auto progress = f.with_code(kHexProgressCode);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].sender, "QV-HEXA");
  EXPECT_EQ(progress[0].description, "Progress : 0.00%\n");
  // The figure also travels as a number, so an application need not parse the text.
  EXPECT_EQ(progress[0].reals, std::vector<double>{0.0});
  EXPECT_TRUE(progress[0].integers.empty());
  EXPECT_EQ(f.count(kHexStagesMissing), 1);
}

TEST(HexaMessages, DataMessagesAndStageProgress) {
  Fixture f;
  const int ints[2] = {4, 5};
  const double reals[1] = {2.5};
  // Each array is passed with its length. The recorder must hand back both integers, in order,
  // under the code 17.
  hex_send_message_with_data(&f.session->sink, 17, ints, 2, reals, 1, "data\n");
  ASSERT_EQ(f.count(17), 1);
  EXPECT_EQ(f.with_code(17)[0].integers, (std::vector<int>{4, 5}));
  EXPECT_EQ(f.with_code(17)[0].sender, "QV-HEXA");

  // Ten stages are worth 10 percent each, so stage 2 covers the span from 10 to 20: half of it
  // gives 15, and all of it gives the 20 expected at the end.
  f.session->progress_stage_count = 10;
  f.session->progress_stage = 2;
  f.session->params.verbose = 0;
  hex_report_stage_progress(f.session, 50);  // floor(0.5 * 10 + 10)
  hex_report_stage_progress(f.session, 50);  // not above the last one: nothing
  ASSERT_EQ(f.count(kHexProgressCode), 1);
  EXPECT_EQ(f.with_code(kHexProgressCode)[0].description, "Progress : 15.00% (building the octree  50.00%) \n");
  // With verbose 1 the text leaves out the stage in brackets, which verbose 0 shows.
  f.session->params.verbose = 1;
  hex_report_stage_progress(f.session, 100);
  EXPECT_EQ(f.with_code(kHexProgressCode).back().description, "Progress : 20.00%\n");
}

// The application's callback is never entered by two threads at once, while
// the progress thread and the caller's thread both send.
std::atomic<int> g_inside{0};
// Counts the entries that found another thread inside. The counters are atomic because, if the
// rule were broken, two threads would be changing them at once.
std::atomic<int> g_overlaps{0};
std::atomic<int> g_calls{0};
int guarded_callback(quorvane_message_t *, void *) {
  // fetch_add returns the value before the addition, so anything but 0 means that another call has
  // not yet left.
  if (g_inside.fetch_add(1) != 0) g_overlaps.fetch_add(1);
  ++g_calls;
  // Staying inside for a while widens the window in which a second thread could enter, so a
  // missing lock is likely to be caught.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  g_inside.fetch_sub(1);
  return 0;
}

TEST(HexaMessages, TheCallbackIsNeverEnteredTwiceAtOnce) {
  Fixture f;
  quorvane_hexa_set_message_callback(f.session, guarded_callback, nullptr);
  hex_kernel *k = f.kernel();
  k->progress_on = 1;
  hex_progress_start(k);
  // The loop keeps this thread sending for the whole period while the progress thread runs beside
  // it. At 200 microseconds or more a call, 2.1 seconds allow 10,500 calls at most, far above the
  // 100 asked for.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2100);
  while (std::chrono::steady_clock::now() < end) hex_send_message(&f.session->sink, 0, "line\n");
  // The progress thread is ended before the counters are read, so no call is still under way when
  // they are judged.
  hex_progress_end(k);
  EXPECT_EQ(g_overlaps.load(), 0);
  EXPECT_GT(g_calls.load(), 100);
}

}  // namespace
