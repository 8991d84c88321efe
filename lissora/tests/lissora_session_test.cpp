// The optimiser remeshes a surface under a size map on its vertices: edges
// on size, the surface closed, oriented as the input and on it; its
// parameters act or are refused; its failures never leave status 0.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lissora/tests/lissora_checks.h"
#include "quorvane/lissora.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "testing/message_recorder.h"
#include "testing/surface_io.h"

namespace {

using lsr_test::P3;
using qv_surfaces::Surface;

// Drives the optimiser through its public C interface and judges the meshes it returns with checks
// that share no code with it. The fixture gives a test a fresh context, a recorder for its
// messages and a quiet session; tests that compare settings open further sessions on the same
// context. A typical test builds a surface in memory, attaches sizes to its vertices, hands both
// to a session, computes, and only then asks for results. Failures are read two ways: from the
// status a call returns, and from the EXE status, which takes no session and so must be read
// before another run replaces it.
struct Lissora : ::testing::Test {
  void SetUp() override {
    context = quorvane_context_new();
    // Installed before the session exists, so that messages from its creation on are recorded.
    recorder.install(context);
    session = quorvane_lissora_session_new(context);
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the session
    // without checking it.
    ASSERT_NE(session, nullptr);
    quorvane_lissora_set_param(session, "verbose", "0");
  }
  // The session was made from the context and goes first. The recorder is a member, so it outlives
  // both.
  void TearDown() override {
    quorvane_lissora_session_delete(session);
    quorvane_context_delete(context);
  }
  quorvane_mesh_t *input(const Surface &s) {
    quorvane_mesh_t *m = qv_surfaces::surface_in_memory(context, s);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_NE(m, nullptr);
    return m;
  }
  quorvane_context_t *context = nullptr;
  qv_test::MessageRecorder recorder;
  quorvane_lissora_session_t *session = nullptr;
};

Surface box_with_hole() {
  // The face references come back through refs and are dropped: the size map tests do not look at
  // tags.
  std::vector<int> refs;
  return qv_surfaces::box_with_hole(16, refs);
}

// Each input under each map: at least 90 % of the edges on size, closed,
// oriented as the input (its enclosed volume keeps its sign), every vertex
// within 1e-3 of the diagonal from the input; the map handed back is of
// the input's type on the result's vertices.
TEST_F(Lissora, SurfacesFollowIsotropicAndAnisotropicMaps) {
  struct Case {
    const char *name;
    Surface surface;
    bool anisotropic;
  };
  const Case cases[] = {
      {"sphere, point source", qv_surfaces::icosphere(3), false},
      {"sphere, anisotropic", qv_surfaces::icosphere(3), true},
      {"box with a hole, point source", box_with_hole(), false},
      {"box with a hole, anisotropic", box_with_hole(), true},
  };
  // One session serves all four cases, so a run must not depend on the surface, map or result of
  // the run before it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    quorvane_mesh_t *mesh = input(c.surface);
    quorvane_sizemap_t *map = lsr_test::test_map(mesh, c.anisotropic);
    ASSERT_EQ(quorvane_lissora_set_surface_mesh(session, mesh), 0);
    ASSERT_EQ(quorvane_lissora_set_sizemap(session, map), 0);
    ASSERT_EQ(quorvane_lissora_set_param(session, "size_wo_geom", "yes"), 0);
    ASSERT_EQ(quorvane_lissora_compute(session), 0) << recorder.text();
    EXPECT_EQ(quorvane_lissora_get_EXE_status(), 0);
    quorvane_mesh_t *out = nullptr;
    quorvane_sizemap_t *out_map = nullptr;
    ASSERT_EQ(quorvane_lissora_get_mesh(session, &out), 0);
    ASSERT_EQ(quorvane_lissora_get_sizemap(session, &out_map), 0);
    // Only vertices used by triangles are taken, so a stray vertex in the result would not count
    // in the checks below.
    const Surface result = lsr_test::surface_of(out);
    const auto topology = qv_surfaces::surface_topology(result);
    EXPECT_TRUE(topology.closed()) << topology.boundary_edges << " boundary, " << topology.misoriented_edges
                                   << " misoriented";
    // The enclosed volume is signed by the triangles' orientation. A product above 0 means that
    // both signs agree; a result turned inside out would give a negative one.
    EXPECT_GT(topology.volume * qv_surfaces::surface_topology(c.surface).volume, 0);
    const double share = lsr_test::share_on_size(result, c.anisotropic);
    // An edge is on size when its length under the map is between 0.71 and 1.41. Near (-1, 0, 0)
    // the point source asks for 0.06 + 0.12 * 2 = 0.30, so an edge of 0.25 measures about 0.83 and
    // counts, while one of 0.15 measures 0.5 and does not.
    EXPECT_GE(share, 0.9);
    // Distances go from the result's vertices to the input's flat triangles, not to the ideal
    // sphere. The unit sphere's diagonal is about 3.46, so a vertex may be off by about 0.0035.
    EXPECT_LE(lsr_test::farthest_off(result, c.surface), 1e-3);
    int type = 0, nv = 0, nv_map = 0;
    quorvane_mesh_t *parent = nullptr;
    quorvane_sizemap_get_type(out_map, &type);
    quorvane_sizemap_get_parent_mesh(out_map, &parent);
    quorvane_mesh_get_vertex_count(out, &nv);
    quorvane_mesh_get_vertex_count(parent, &nv_map);
    // Type 4 holds one size per vertex and type 8 a metric of six values, as test_map creates
    // them.
    EXPECT_EQ(type, c.anisotropic ? 8 : 4);
    // The map is checked through its own parent mesh, which must have as many vertices as the mesh
    // handed out.
    EXPECT_EQ(nv_map, nv);
    std::printf("%s: %zu vertices, %.1f %% of the edges on size\n", c.name, result.xyz.size(), 100 * share);
    // The caller deletes the results before the session: both must be safe.
    quorvane_sizemap_delete(out_map);
    quorvane_mesh_delete(out);
    quorvane_sizemap_delete(map);
    quorvane_mesh_delete(mesh);
  }
}

}  // namespace

namespace {

// The mean of a .bb field over the result's vertices.
double mean_of(quorvane_mesh_t *mesh, const char *file) {
  // The .bb file holds values by vertex number, so it has to be read on the very mesh it was
  // written for.
  quorvane_sizemap_t *field = quorvane_sizemap_new_read_bb(mesh, file);
  EXPECT_NE(field, nullptr) << file;
  // The failed EXPECT above does not stop the function, so null is caught here. The 0 returned
  // lies below the lower bound of each measurement, and the caller's check fails as well.
  if (!field) return 0;
  int nv = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  double sum = 0;
  for (int v = 1; v <= nv; ++v) {
    double x = 0;
    quorvane_sizemap_iso_mesh_vertex_get_size(field, v, &x);
    sum += x;
  }
  quorvane_sizemap_delete(field);
  return sum / nv;
}

// The ten measurements of a remeshed unit sphere under a constant size:
// each near what the sphere gives.
TEST_F(Lissora, MeasurementsOfTheResultAreComputed) {
  quorvane_mesh_t *mesh = input(qv_surfaces::icosphere(3));
  int nv = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, 4);
  // With edges near 0.15, the centres of neighbouring equilateral triangles are about 0.15 / 1.73
  // = 0.087 apart. On the unit sphere that is an angle of about 5 degrees, inside the 2 to 20
  // allowed for face_coplanarity.
  const double h = 0.15;
  for (int v = 1; v <= nv; ++v) quorvane_sizemap_iso_mesh_vertex_set_size(map, v, &h);
  ASSERT_EQ(quorvane_lissora_set_surface_mesh(session, mesh), 0);
  ASSERT_EQ(quorvane_lissora_set_sizemap(session, map), 0);
  ASSERT_EQ(quorvane_lissora_set_param(session, "size_wo_geom", "yes"), 0);
  ASSERT_EQ(quorvane_lissora_compute(session), 0) << recorder.text();
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_lissora_get_mesh(session, &out), 0);
  // The bounds apply to the mean over the vertices, so a few odd vertices do not fail a
  // measurement.
  struct Expected {
    const char *kind;
    double lo, hi;
  } expected[] = {
      {"quality", 1, 1.6},                 // near-equilateral triangles
      {"proximity", 1.9, 2.0},             // the sphere's diameter
      {"Gaussian_curvatures", 0.9, 1.1},   // 1 on the unit sphere
      {"face_coplanarity", 2, 20},         // degrees between neighbouring faces
      {"vertex_degree", 5.5, 6.5},
      {"average_edge_length", 0.12, 0.17},
      {"average_radius", 0.9, 1.1},
      {"gradation_check", 1, 1.2},         // a constant map
      {"map_check", 0.85, 1.15},
  };
  for (const Expected &e : expected) {
    const std::string file = std::string(e.kind) + ".bb";
    // The kind and the recorded messages are printed together on failure, since one loop covers
    // nine kinds.
    ASSERT_EQ(quorvane_lissora_write_extra_data(session, e.kind, file.c_str()), 0) << e.kind << recorder.text();
    const double mean = mean_of(out, file.c_str());
    EXPECT_GE(mean, e.lo) << e.kind;
    EXPECT_LE(mean, e.hi) << e.kind;
  }
  // Kept out of the loop because it stores a metric of six values per vertex, which mean_of cannot
  // read as a single size.
  ASSERT_EQ(quorvane_lissora_write_extra_data(session, "eigen_metric", "eigen_metric.bb"), 0);
  quorvane_sizemap_t *metric = quorvane_sizemap_new_read_bb(out, "eigen_metric.bb");
  ASSERT_NE(metric, nullptr);
  double m[6] = {};
  ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(metric, 1, m), 0);
  // A size h stands in a metric as 1 / h^2, here 1 / 0.0225 = 44.4. The tolerance scales with that
  // value, a relative error of 1e-6. The off-diagonal entry must be exactly 0, as a constant
  // isotropic size has no preferred direction.
  EXPECT_NEAR(m[0], 1 / (h * h), 1e-6 / (h * h));
  EXPECT_EQ(m[1], 0);
  quorvane_sizemap_delete(metric);
  // An unknown kind and a file that cannot be opened must both come back as errors.
  EXPECT_NE(quorvane_lissora_write_extra_data(session, "nonsense", "n.bb"), 0);
  EXPECT_NE(quorvane_lissora_write_extra_data(session, "quality", "no/such/folder.bb"), 0);
  quorvane_sizemap_delete(map);
  quorvane_mesh_delete(mesh);
}

TEST_F(Lissora, ParametersAreCheckedByFormAndRefusedWhenTheyCannotAct) {
  // ok says whether set_param must accept the pair. The rows run in order on one session, so later
  // values of a name follow earlier ones.
  struct Case {
    const char *name, *value;
    bool ok;
  } cases[] = {
      {"verbose", "3", true},          {"verbose", "3x", false},         {"size_wo_geom", "yes", true},
      {"size_wo_geom", "maybe", false}, {"min_size", "0.01r", true},     {"min_size", "0.01R", false},
      {"gradation", "1.3", true},      {"metric", "anisotropic", true},  {"metric", "Iso", false},
      {"tags", "clear", true},         {"nonsense", "1", false},         {"max_memory", "800", true},
      {"data_parameters", "exe=4012;delay=0", true}, {"data_parameters", "exe=x", false},
      {"data_parameters", "what=1", false}, {"file_io_time", "0.25", true},
      {"split_overconstrained_elements", "yes", true}, {"optimisation", "no", true},
      {"compute_ridges", "no", true},  {"use_volume_proximity", "yes", true},
      {"remove_bad_input_surface_elements", "yes", true}, {"print_skewness", "yes", true},
      // Values of the right form this optimiser cannot honour.
      {"optimisation", "check_only", false}, {"use_surface_proximity", "yes", false},
      {"use_surface_proximity", "no", true}, {"uniform_flat_subdivision", "yes", false},
      {"element_order", "quadratic", false}, {"element_generation", "full_quad", false},
      {"enrich", "no", false},         {"sand_paper", "yes", false},     {"Hausdorff_like", "yes", false},
      // Refused as the form reads them, blanks and all.
      {"use_surface_proximity", " yes", false}, {"optimisation", "only ", false},
      {"element_order", "\tquadratic", false}, {"enrich", " 0", false},
  };
  for (const Case &c : cases) {
    // Emptied for each row, so a name found below comes from this refusal and not from an earlier
    // one.
    recorder.messages.clear();
    EXPECT_EQ(quorvane_lissora_set_param(session, c.name, c.value) == 0, c.ok) << c.name << "=" << c.value;
    if (!c.ok) {
      // A refusal must name the parameter, so that a caller setting many can tell which one
      // failed.
      EXPECT_NE(recorder.text().find(c.name), std::string::npos) << recorder.text();
    }
  }
  recorder.messages.clear();
  // Beyond the name, the message must give the reason why a well-formed value cannot be honoured.
  ASSERT_NE(quorvane_lissora_set_param(session, "enrich", "no"), 0);
  EXPECT_NE(recorder.text().find("value 'no' not available: every remesh enriches"), std::string::npos)
      << recorder.text();
}

// Values of the right form that no run can use: refused with the
// parameter, the value and what is valid.
TEST_F(Lissora, ValuesOutOfRangeAreRefused) {
  // valid is the part of the message that states the accepted range; "(excluded)" marks an end
  // that is itself refused.
  struct Case {
    const char *name, *value, *valid;
  } cases[] = {
      {"gradation", "0.5", "valid values are from 1"},
      {"max_memory", "-3", "valid values are from 0"},
      {"geometric_approximation_angle", "200", "valid values are 0 (excluded) to 180 (excluded)"},
      {"ridge_angle", "-5", "valid values are 0 to 180"},
      {"bad_input_surface_element_aspect_ratio", "0.5", "valid values are from 1"},
  };
  for (const Case &c : cases) {
    recorder.messages.clear();
    EXPECT_NE(quorvane_lissora_set_param(session, c.name, c.value), 0) << c.name << "=" << c.value;
    const std::string said = recorder.text();
    // The value is expected back exactly as the caller wrote it, "0.5" or "-3", inside the fixed
    // wording.
    EXPECT_NE(said.find(std::string("parameter '") + c.name + "': bad value '" + c.value + "'"), std::string::npos)
        << said;
    EXPECT_NE(said.find(c.valid), std::string::npos) << said;
  }
}

// Parameters that change the result: fewer vertices for a target count,
// none past max_memory, larger edges with a max_size below the map.
TEST_F(Lissora, SizeParametersAct) {
  quorvane_mesh_t *mesh = input(qv_surfaces::icosphere(3));
  quorvane_sizemap_t *map = lsr_test::test_map(mesh, false);
  // Each call opens its own session, so the parameters of one run cannot leak into the next, while
  // the mesh and the map are shared. It returns the result's vertex count, or -1 when compute or
  // get_mesh fails.
  auto vertices = [&](std::initializer_list<std::pair<const char *, const char *>> params) {
    quorvane_lissora_session_t *s = quorvane_lissora_session_new(context);
    quorvane_lissora_set_param(s, "verbose", "0");
    quorvane_lissora_set_surface_mesh(s, mesh);
    quorvane_lissora_set_sizemap(s, map);
    for (const auto &[name, value] : params) EXPECT_EQ(quorvane_lissora_set_param(s, name, value), 0) << name;
    int nv = -1;
    quorvane_mesh_t *out = nullptr;
    if (quorvane_lissora_compute(s) == 0 && quorvane_lissora_get_mesh(s, &out) == 0) quorvane_mesh_get_vertex_count(out, &nv);
    quorvane_lissora_session_delete(s);
    return nv;
  };
  // The plain run is the yardstick for the min_size run below; asking for more than 100 vertices
  // keeps that comparison from being met by a trivial mesh.
  const int plain = vertices({{"size_wo_geom", "yes"}});
  ASSERT_GT(plain, 100);
  // The target is a wish and not an exact count: 100 to 200 vertices pass.
  const int target = vertices({{"size_wo_geom", "yes"}, {"target_vertex_count", "150"}});
  EXPECT_NEAR(target, 150, 50);
  // The map asks for less than 0.2 wherever a point is nearer than (0.2 - 0.06) / 0.12 = 1.17 to
  // the source. Raising those sizes to 0.2 lengthens the edges there, so at least a fifth of the
  // vertices must go.
  EXPECT_LT(vertices({{"size_wo_geom", "yes"}, {"min_size", "0.2"}}), 0.8 * plain);
  EXPECT_EQ(vertices({{"size_wo_geom", "yes"}, {"max_memory", "0"}}), -1);
  // Still readable although the lambda has deleted its session; 3000 is kMemory.
  EXPECT_EQ(quorvane_lissora_get_EXE_status(), 3000);
  EXPECT_NE(recorder.text().find("more than max_memory 0 MB allows"), std::string::npos);
  quorvane_sizemap_delete(map);
  quorvane_mesh_delete(mesh);
}

TEST_F(Lissora, FailuresNeverLeaveStatusZero) {
  EXPECT_NE(quorvane_lissora_compute(session), 0);  // no surface
  // 1000 is kNoInput: compute checks for a surface before anything else can fail.
  EXPECT_EQ(quorvane_lissora_get_EXE_status(), 1000);
  quorvane_mesh_t *surface = input(qv_surfaces::icosphere(1));
  ASSERT_EQ(quorvane_lissora_set_surface_mesh(session, surface), 0);
  // The knob makes compute fail with a chosen number, so the path of a failure can be tested on a
  // good surface.
  ASSERT_EQ(quorvane_lissora_set_param(session, "data_parameters", "exe=4012"), 0);
  EXPECT_NE(quorvane_lissora_compute(session), 0);
  EXPECT_EQ(quorvane_lissora_get_EXE_status(), 4012);
  quorvane_mesh_t *out = nullptr;
  // After a failed compute there is no mesh to hand out, and get_mesh has to say so by its status.
  EXPECT_NE(quorvane_lissora_get_mesh(session, &out), 0);
  // An interrupt during the knob's delay ends the run as interrupted.
  ASSERT_EQ(quorvane_lissora_set_param(session, "data_parameters", "delay=5"), 0);
  // The callback asks for a stop through *status; its own return value of 0 only says that the
  // call went well. It captures nothing, as only such a lambda converts to the plain function
  // pointer of a C interface.
  auto stop = [](int *status, void *) -> quorvane_status_t {
    *status = 1;
    return 0;
  };
  quorvane_lissora_set_interrupt_callback(session, stop, nullptr);
  EXPECT_NE(quorvane_lissora_compute(session), 0);
  EXPECT_EQ(quorvane_lissora_get_EXE_status(), 9000);
  // An interrupt asked for once the surface mesher polls (from the third
  // poll on) stops the remesh.
  ASSERT_EQ(quorvane_lissora_set_param(session, "data_parameters", ""), 0);
  // Static, so that the lambda below can count in it without a capture and still convert to a
  // function pointer.
  static int polls = 0;
  // Polls 1 and 2 answer 0 and let the run go on; poll 3 and those after it answer 1.
  auto later = [](int *status, void *) -> quorvane_status_t {
    *status = ++polls >= 3;
    return 0;
  };
  quorvane_lissora_set_interrupt_callback(session, later, nullptr);
  EXPECT_NE(quorvane_lissora_compute(session), 0);
  // Shows that the run really got as far as the third poll and did not end earlier for another
  // reason.
  EXPECT_GE(polls, 3);
  EXPECT_EQ(quorvane_lissora_get_EXE_status(), 9000);
  EXPECT_NE(quorvane_lissora_get_mesh(session, &out), 0);
}

// A surface the mesher cannot remesh: the run fails with its message, and
// no copy of the input stands as a result.
TEST_F(Lissora, AFailedRemeshFailsWithTheMeshersMessage) {
  Surface flat;
  // Four points on the x axis: the indices are valid, but the three triangles around vertex 2 have
  // no area, leaving the mesher nothing to build on.
  flat.xyz = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  flat.triangles = {{0, 1, 2}, {1, 3, 2}, {0, 2, 3}};
  quorvane_mesh_t *surface = input(flat);
  ASSERT_EQ(quorvane_lissora_set_surface_mesh(session, surface), 0);
  EXPECT_NE(quorvane_lissora_compute(session), 0);
  EXPECT_NE(quorvane_lissora_get_EXE_status(), 0);
  quorvane_mesh_t *out = nullptr;
  EXPECT_NE(quorvane_lissora_get_mesh(session, &out), 0);
  // 5000 is kRemesh. The failure has to come from the mesher itself, not from the check of the
  // input, which would give kBadSurface, 2370.
  EXPECT_EQ(quorvane_lissora_get_EXE_status(), 5000);
  EXPECT_NE(recorder.text().find("QV-Lissora: the surface mesher"), std::string::npos) << recorder.text();
}

TEST_F(Lissora, SizeMapsMustBeVertexMapsOnTheSurface) {
  quorvane_mesh_t *surface = input(qv_surfaces::icosphere(1));
  ASSERT_EQ(quorvane_lissora_set_surface_mesh(session, surface), 0);
  // A null map is accepted, so a session can be used without one.
  EXPECT_EQ(quorvane_lissora_set_sizemap(session, nullptr), 0);
  // A coarser sphere in the same context: the map made on it is well formed but belongs to another
  // mesh than the session's surface.
  quorvane_mesh_t *other = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(0));
  quorvane_sizemap_t *wrong = quorvane_sizemap_new_in_memory(other, 4);
  EXPECT_NE(quorvane_lissora_set_sizemap(session, wrong), 0);
  // A size that is not positive is refused by compute.
  int nv = 0;
  quorvane_mesh_get_vertex_count(surface, &nv);
  quorvane_sizemap_t *zero = quorvane_sizemap_new_in_memory(surface, 4);
  for (int v = 1; v <= nv; ++v) {
    // One bad size among good ones, at vertex 3, so the check cannot stop at the first vertex.
    const double h = v == 3 ? 0.0 : 0.3;
    quorvane_sizemap_iso_mesh_vertex_set_size(zero, v, &h);
  }
  // Setting the map succeeds even so; the values are judged in compute, which fails with
  // kBadSetting, 4000.
  ASSERT_EQ(quorvane_lissora_set_sizemap(session, zero), 0);
  EXPECT_NE(quorvane_lissora_compute(session), 0);
  EXPECT_EQ(quorvane_lissora_get_EXE_status(), 4000);
}

}  // namespace

namespace {

// The input's required edges stay ridges, its corners corners, even with
// ridge detection off; without them the box's corners are lost.
TEST_F(Lissora, RequiredEdgesOfTheInputAreKept) {
  std::vector<int> refs;
  const Surface box = qv_surfaces::six_reference_box(2, refs);
  const double h = 0.2;
  // The second pass is the control: if the corners survived without required edges, the first pass
  // would prove nothing.
  for (const bool required : {true, false}) {
    SCOPED_TRACE(required ? "required edges" : "no edges");
    quorvane_mesh_t *mesh = input(box);
    // The box's twelve edges: the input edges whose ends share two
    // coordinates on the box's faces.
    std::vector<std::array<int, 2>> edges;
    for (const auto &t : box.triangles)
      for (int k = 0; k < 3; ++k) {
        const int a = t[k], b = t[(k + 1) % 3];
        int shared = 0;
        // Only coordinates equal at both ends and lying on 0 or 1 count. From (0, 0, 0) to (0.5,
        // 0, 0) both y and z count, which makes 2 and a box edge. The diagonal to (0.5, 0.5, 0)
        // shares only z and stays out.
        for (int c = 0; c < 3; ++c)
          shared += box.xyz[a][c] == box.xyz[b][c] && (box.xyz[a][c] == 0 || box.xyz[a][c] == 1);
        // Two neighbouring triangles run through their common edge in opposite directions, so a <
        // b keeps it once. The + 1 turns the Surface's numbers from 0 into the mesh's from 1.
        if (a < b && shared == 2) edges.push_back({a + 1, b + 1});
      }
    if (required) {
      // The count comes first, so that the edges numbered 1 to edges.size() exist when they are
      // filled in.
      quorvane_mesh_set_edge_count(mesh, static_cast<int>(edges.size()));
      for (std::size_t e = 0; e < edges.size(); ++e) {
        const int one = 1;
        quorvane_mesh_set_edge_vertices(mesh, static_cast<int>(e) + 1, edges[e].data());
        quorvane_mesh_set_edge_required_property(mesh, static_cast<int>(e) + 1, &one);
      }
    }
    int nv = 0;
    quorvane_mesh_get_vertex_count(mesh, &nv);
    quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, 4);
    for (int v = 1; v <= nv; ++v) quorvane_sizemap_iso_mesh_vertex_set_size(map, v, &h);
    quorvane_lissora_session_t *s = quorvane_lissora_session_new(context);
    quorvane_lissora_set_param(s, "verbose", "0");
    quorvane_lissora_set_param(s, "size_wo_geom", "yes");
    // With detection off, the required edges are the only thing that marks the box's ridges for
    // the optimiser.
    quorvane_lissora_set_param(s, "compute_ridges", "no");
    quorvane_lissora_set_surface_mesh(s, mesh);
    quorvane_lissora_set_sizemap(s, map);
    ASSERT_EQ(quorvane_lissora_compute(s), 0) << recorder.text();
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_lissora_get_mesh(s, &out), 0);
    const Surface result = lsr_test::surface_of(out);
    int corners = 0;
    for (double x : {0.0, 1.0})
      for (double y : {0.0, 1.0})
        for (double z : {0.0, 1.0}) {
          bool found = false;
          // The tolerance of 1e-9 on the summed offsets accepts a corner only where it was kept in
          // place; a vertex merely near it does not count.
          for (const auto &p : result.xyz) found = found || (std::fabs(p[0] - x) + std::fabs(p[1] - y) + std::fabs(p[2] - z) < 1e-9);
          corners += found;
        }
    if (required) {
      EXPECT_EQ(corners, 8);
    } else {
      // Losing a single corner is enough, since how many go depends on the remesh.
      EXPECT_LT(corners, 8);
    }
    quorvane_lissora_session_delete(s);
  }
}

}  // namespace

namespace {

// Face tags carry over (each side of the box keeps its number) unless
// "tags" is "clear".
TEST_F(Lissora, TagsAreKeptOrCleared) {
  std::vector<int> refs;
  const Surface box = qv_surfaces::six_reference_box(3, refs);
  quorvane_mesh_t *mesh = input(box);
  // refs holds one number per triangle, counted from 0, while the mesh counts its triangles from
  // 1.
  for (std::size_t t = 0; t < refs.size(); ++t) quorvane_mesh_set_triangle_tag(mesh, static_cast<int>(t) + 1, &refs[t]);
  for (const char *mode : {"respect", "clear"}) {
    SCOPED_TRACE(mode);
    quorvane_lissora_session_t *s = quorvane_lissora_session_new(context);
    quorvane_lissora_set_param(s, "verbose", "0");
    ASSERT_EQ(quorvane_lissora_set_param(s, "tags", mode), 0);
    // No size map is set in this test, so the tags have to carry over without one.
    quorvane_lissora_set_surface_mesh(s, mesh);
    ASSERT_EQ(quorvane_lissora_compute(s), 0) << recorder.text();
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_lissora_get_mesh(s, &out), 0);
    int nt = 0;
    quorvane_mesh_get_triangle_count(out, &nt);
    // Seven slots: 0 for triangles without a tag and 1 to 6 for the sides of the box.
    std::vector<int> seen(7, 0);
    for (int t = 1; t <= nt; ++t) {
      int tag = -1;
      quorvane_mesh_get_triangle_tag(out, t, &tag);
      // Fatal checks, because the tag is used as an index into seen just below.
      ASSERT_GE(tag, 0);
      ASSERT_LE(tag, 6);
      ++seen[static_cast<std::size_t>(tag)];
    }
    if (std::string(mode) == "clear") {
      // Cleared means that all nt triangles carry tag 0.
      EXPECT_EQ(seen[0], nt);
    } else {
      // Kept means that no triangle has lost its tag and that each side still has at least one.
      // Triangle counts per side are left open, as the remesh changes them.
      EXPECT_EQ(seen[0], 0);
      for (int side = 1; side <= 6; ++side) EXPECT_GT(seen[static_cast<std::size_t>(side)], 0) << side;
    }
    quorvane_lissora_session_delete(s);
  }
}

}  // namespace
