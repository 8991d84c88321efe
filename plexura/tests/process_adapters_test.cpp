// Evaluation with the clamped retry and the patch meshers' adapters: the
// current pipeline's answers from a process, the older core's otherwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/port/core_session_port.h"
#include "plexura/tests/process_models.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "common/support/qv_memory.h"

namespace {

// Fakes of the sizing kernels, the patch mesher and the older core, each
// recording that it was asked.
struct Calls {
  // Names of the older core's fakes in the order they were called. Static, because the fakes are
  // plain functions with no object to write to. An empty log shows that the older core was not
  // asked.
  static inline std::vector<std::string> log;
  // One entry per element loaded: its corners, then its reference. The length therefore tells a
  // quadrangle (5) from a triangle (4).
  static inline std::vector<std::vector<int>> elements;
  // The boundary argument last given to either (u,v) metric fake.
  static inline int last_boundary = -1;
};

// Writes 0 to 8, so each entry can be recognised after the conversion.
int fake_face_metric(pxr_face *, const double *, void *, float *m) {
  for (int k = 0; k < 9; ++k) m[k] = static_cast<float>(k);
  return 0;
}
void fake_to_tensor(const float *m, float *t) {
  // The added half proves that the conversion ran: after the face metric above, entry k is k +
  // 0.5.
  for (int k = 0; k < 6; ++k) t[k] = m[k] + 0.5f;
}
// 3.5 here and 7.25 in the next fake differ so that a test can tell which kernel an adapter asked.
int fake_iso_size(pxr_face *, const double *, void *, float *h) {
  *h = 3.5f;
  return 0;
}
int fake_physical_size(pxr_face *, const double *, void *, float *h) {
  *h = 7.25f;
  return 0;
}
int fake_uv_from_3d(pxr_face *, int boundary, const double *, const float *m, double *out) {
  Calls::last_boundary = boundary;
  // Passes the first metric entry through, so the caller can check that its own metric arrived.
  out[0] = m[0];
  return 0;
}
int fake_uv_from_iso(pxr_face *, int boundary, const double *, double *out, float h) {
  Calls::last_boundary = boundary;
  out[0] = h;
  return 0;
}
// A constant mean of 0.5 turns a squared distance d2 into a squared length of 0.25 * d2, whatever
// the two sizes are.
double fake_log_mean(double, double) { return 0.5; }
void fake_quadrangle(xow *, int *count, int a, int b, int c, int d, int ref) {
  Calls::elements.push_back({a, b, c, d, ref});
  // Counts through the caller's pointer, so the adapters' element counts move only when an element
  // is really added.
  ++*count;
}
void fake_triangle(xow *, int *count, int a, int b, int c, int ref) {
  Calls::elements.push_back({a, b, c, ref});
  ++*count;
}

// The older core's fakes give negative values that the current pipeline's fakes do not produce,
// and those that return a value each have their own, so an answer identifies its source.
void core_metric(xow *, int, int, const double *, double *m) { Calls::log.push_back("metric"), m[0] = -1; }
void core_size_at_point(xow *, int, int, const double *, double *h) {
  Calls::log.push_back("hgeos"), *h = -1;
}
void core_size(xow *, int, const double *, double *h) { Calls::log.push_back("hphys"), *h = -2; }
void core_aniso(xow *, int, int, const double *, const double *, double *) { Calls::log.push_back("aniso"); }
void core_iso(xow *, int, int, const double *, double, double *) { Calls::log.push_back("iso"); }
double core_length2(xow *, int, int, int, const double *, const double *, double, double, double *) {
  Calls::log.push_back("length2");
  return -3;
}
double core_length2_xyz(xow *, int, int, int, const double *, const double *, double, double, const double *,
                        const double *, double *) {
  Calls::log.push_back("length2_xyz");
  return -4;
}
double core_shape(xow *, int, const double *, const double *, const double *, double *) {
  Calls::log.push_back("shape");
  return -5;
}
double core_shape_metric(xow *, int, const double *, const double *, const double *, double *, const double *,
                         const double *, const double *, int) {
  Calls::log.push_back("shape_metric");
  return -6;
}
void core_numbering(xow *, int, int *) { Calls::log.push_back("numbering"); }
int core_face_point(xow *, int, const double *, double *) {
  Calls::log.push_back("point");
  return -8;
}

pxr_outside_entries make_entries() {
  // A copy of the default table: entries not replaced below keep their defaults, and the default
  // table itself is untouched.
  pxr_outside_entries e = *pxr_default_outside_entries();
  e.pxr_face_metric = fake_face_metric;
  e.pxr_metric_to_tensor = fake_to_tensor;
  e.pxr_face_iso_size = fake_iso_size;
  e.pxr_face_physical_size = fake_physical_size;
  e.pxr_uv_metric_from_3d_metric = fake_uv_from_3d;
  e.pxr_uv_metric_from_iso_size = fake_uv_from_iso;
  e.pxr_log_mean_inverse_size = fake_log_mean;
  e.xotms_add_background_quadrangle = fake_quadrangle;
  e.xotms_add_background_triangle = fake_triangle;
  // From here on the entries belong to the older core, apart from the current pipeline's kernels
  // set above.
  e.pxr_aniso_geometric_metric = core_metric;
  e.set_hgeos_kappa = core_size_at_point;
  e.set_hphys = core_size;
  e.pxr_aniso_metric_in_uv = core_aniso;
  e.pxr_iso_metric_in_uv = core_iso;
  e.set_length2 = core_length2;
  e.set_length2_xyz = core_length2_xyz;
  e.pxr_triangle_shape = core_shape;
  e.pxr_triangle_shape_xyz = core_shape_metric;
  e.pxr_set_patch_boundary_iglopc = core_numbering;
  e.pxr_core_face_point = core_face_point;
  return e;
}

// Sessions keep the address of this table, so it has to outlive them.
const pxr_outside_entries kEntries = make_entries();

// Asks for the interruption through the status argument; the return value stays 0.
int interrupting(int *status, void *) {
  *status = 1;
  return 0;
}

// A process over the unit square of the ground plane, its face with a
// (u,v) mesh of 3 boundary points mapped to global vertices 2, 0, 1.
struct AdapterTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_plexura_session_t *session = nullptr;
  xow *work = nullptr;
  plexura_process *process = nullptr;

  void SetUp() override {
    Calls::log.clear();
    Calls::elements.clear();
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    quorvane_cad_t *cad = quorvane_cad_new(context);
    quorvane_cad_face_t *face =
        quorvane_cad_face_new(cad, 1, cad_test::plane_surface, process_test::ground_plane());
    process_test::add_edge(face, 1, 1, 2, {{0, 0}, {1, 0}, {1, 1}}, 1);
    // The session and work area are put together by hand, with the fields that the adapters read
    // set below.
    session = qv::alloc_array<quorvane_plexura_session_t>(1);
    work = qv::alloc_array<xow>(1);
    session->entries = &kEntries;
    session->base = qv::create<qv::session_base>(qv::kCoreSessionPort, context, kPxrSender);
    session->work = work;
    // The adapters receive only the work area, so the links from work to session and from session
    // to process must be in place for them to reach the face data.
    work->session = session;
    // Selects the current pipeline; tests of the older core set it to 0.
    work->current_pipeline = 1;
    work->xos.topo_eps1 = 1e-3;
    work->xos.eps_pardom = 0.1;
    process = plexura_process_new(context);
    process->work = work;
    session->process = process;
    plexura_process_set_cad(process, cad, nullptr);
    ASSERT_EQ(pxr_process_import_cad(process->cad_state), 0);

    pxr_process_cad &cs = *process->cad_state;
    ASSERT_EQ(pxr_vertices_resize(&cs, 4), 0);
    cs.vertex_used = 4;
    // Coordinates are stored three per vertex from vertex 0, so x of vertex 2 is entry 3 * 2 = 6.
    // The point lies far outside the unit square, so a value read from the table cannot be
    // mistaken for one evaluated on the face.
    cs.vertex_xyz[6] = 10;  // vertex 2 at (10, 0, 0)
    // The adapters number faces from 1, so their face 1 is entry 0 here.
    pxr_face &f = cs.faces[0];
    f.uvmesh = qv::alloc_array<pxr_uvmesh>(1);
    f.uvmesh->boundary_point_count = 3;
    ASSERT_EQ(pxr_face_local_map_resize(&f, 3), 0);
    // The map is indexed from 0 while points are numbered from 1: point 1 reads entry 0 and
    // becomes global vertex 2.
    f.local_map[0] = 2;
    f.local_map[1] = 0;
    f.local_map[2] = 1;
    f.local_map_used = 3;
  }
  void TearDown() override {
    // The process goes first because it still refers to the work area, and the context goes last
    // because the process and the session base were made with it.
    plexura_process_delete(process);
    quorvane_free(work);
    qv::destroy(session->base);
    quorvane_free(session);
    quorvane_context_delete(context);
  }
};

// Refuses points left of u = 0.
int refusing_surface(const double *uv, double *xyz, double *du, double *dv, double *duu, double *duv,
                     double *dvv, void *data) {
  // -7 is returned unchanged by the evaluation, so the test can tell this refusal from any other
  // error.
  if (uv[0] < 0) return -7;
  return cad_test::plane_surface(uv, xyz, du, dv, duu, duv, dvv, data);
}

TEST_F(AdapterTest, RetryClampsIntoTheDeclaredRange) {
  quorvane_cad_t *cad = quorvane_cad_new(context);
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, refusing_surface, process_test::ground_plane());
  const double uv[2] = {-0.01, 0.5};
  double xyz[3] = {};
  EXPECT_EQ(pxr_cad_face_point(face, uv, xyz), -7);  // no range declared: the same point twice

  // With a range declared, the retry moves u from -0.01 to 0, where the surface answers, and the
  // point becomes (0, 0.5).
  const double urange[2] = {0, 1}, vrange[2] = {0, 1};
  quorvane_cad_face_set_surface_parametric_range(face, urange, vrange);
  double su[3] = {}, sv[3] = {};
  EXPECT_EQ(pxr_cad_face_point(face, uv, xyz), 0);
  EXPECT_EQ(xyz[0], 0);
  EXPECT_EQ(xyz[1], 0.5);
  // The clamping must not show in the caller's own coordinates.
  EXPECT_EQ(uv[0], -0.01);
  EXPECT_EQ(pxr_cad_face_first_derivatives(face, uv, su, sv), 0);
  // The derivatives go through the same retry; the plane's u direction has x component 1.
  EXPECT_EQ(su[0], 1);
}

// The corners in space and in (u,v) are given separately, so a case can pair a triangle with
// parameters that do not match it.
struct ShapeCase {
  const char *name;
  double x[3][3];
  double uv[3][2];
  int sign;  // of the shape; 0 for a zero shape
};

// A triangle whose normal makes angle cosine c with the ground plane's.
ShapeCase tilted(const char *name, double c, int sign) {
  // Makes (-c, 0, s) a unit vector. Its cross product after (0, 1, 0) is (s, 0, c), so the normal
  // has length 1 and z component exactly c.
  const double s = std::sqrt(1 - c * c);
  return {name, {{0, 0, 0}, {0, 1, 0}, {-c, 0, s}}, {{0, 0}, {0, 1}, {1, 0}}, sign};
}

// The two tilted cases enclose the limit: at cosine -0.8099999 the triangle already faces down but
// still counts as upright, and at -0.82 it counts as inverted. The pole case also faces down, yet
// stays positive; its first side, 1e-4, is shorter than the topo_eps1 of 1e-3 set in SetUp.
const ShapeCase kShapeCases[] = {
    {"coincident", {{0.3, 0.3, 0}, {0.3, 0.3, 0}, {0.3, 0.3, 0}}, {{0, 0}, {0.5, 0}, {0, 0.5}}, 0},
    {"upright", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, 1},
    {"inverted", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0}, {0, 1}, {1, 0}}, -1},
    {"inverted_at_a_pole", {{0, 0, 0}, {1e-4, 0, 0}, {0, -1, 0}}, {{0, 0}, {1, 0}, {0, 0.5}}, 1},
    tilted("cosine_just_above_limit", -0.8099999, 1),
    tilted("cosine_below_limit", -0.82, -1),
};

struct Shape : AdapterTest, ::testing::WithParamInterface<ShapeCase> {};

TEST_P(Shape, SignFollowsTheSurfaceNormal) {
  const ShapeCase &c = GetParam();
  double normal[3];
  const double shape =
      pxr_xotms_triangle_shape_metric(work, 1, c.uv[0], c.uv[1], c.uv[2], normal, c.x[0], c.x[1], c.x[2], 1);
  if (c.sign == 0) {
    EXPECT_EQ(shape, 0);
    // A triangle without area must give a zero normal, not one left over or divided by zero.
    EXPECT_EQ(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2], 0);
  } else {
    // Multiplying by the expected sign lets one comparison serve both orientations.
    EXPECT_GT(shape * c.sign, 0) << shape;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Shape, ::testing::ValuesIn(kShapeCases),
                         [](const ::testing::TestParamInfo<ShapeCase> &p) {
                           // Test names may hold only letters, digits and underscores, which is
                           // why the case names are written with underscores.
                           return std::string(p.param.name);
                         });

TEST_F(AdapterTest, ShapeOfPointsEvaluatedOnTheFace) {
  const double uv1[2] = {0, 0}, uv2[2] = {1, 0}, uv3[2] = {0, 1};
  double normal[3];
  const double uv[2] = {0.25, 0.5};
  double xyz[3] = {};
  EXPECT_EQ(pxr_xotms_face_point(work, 1, uv, xyz), 0);
  EXPECT_EQ(std::vector<double>(xyz, xyz + 3), (std::vector<double>{0.25, 0.5, 0}));
  EXPECT_DOUBLE_EQ(pxr_xotms_triangle_shape(work, 1, uv1, uv2, uv3, normal), 0.25);
  // The same triangle with its last two corners exchanged: the shape keeps its size and changes
  // sign, and the unit normal turns to -z.
  EXPECT_DOUBLE_EQ(pxr_xotms_triangle_shape(work, 1, uv1, uv3, uv2, normal), -0.25);
  EXPECT_DOUBLE_EQ(normal[2], -1);
}

TEST_F(AdapterTest, Length2ReadsBoundaryPointsFromTheVertexTable) {
  // uv1 is a decoy. Evaluating it would give a squared distance of 0.5 instead of the 82 expected
  // below.
  const double uv1[2] = {0.5, 0.5}, uv2[2] = {1, 1};
  double d2 = 0;
  // Point 1 is on the boundary: global vertex 2 at (10, 0, 0); point 5 is
  // evaluated at (1, 1).
  EXPECT_DOUBLE_EQ(pxr_xotms_length2(work, 1, 1, 5, uv1, uv2, 1, 2, &d2), 0.25 * 82);
  EXPECT_DOUBLE_EQ(d2, 82);
  const double x1[3] = {100, 0, 0}, x2[3] = {2, 0, 0};
  // Point 1 still comes from the vertex table, so x1 at 100 is ignored, while point 5 takes the
  // given x2: (10 - 2)^2 = 64, and 0.25 * 64 = 16.
  EXPECT_DOUBLE_EQ(pxr_xotms_length2_xyz(work, 1, 1, 5, uv1, uv2, 1, 2, x1, x2, &d2), 16);
  EXPECT_DOUBLE_EQ(d2, 64);
}

TEST_F(AdapterTest, SizesAndMetricsFromTheSizingKernels) {
  const double uv[2] = {0.5, 0.5};
  double metric[6] = {};
  pxr_xotms_metric(work, 1, 4, uv, metric);
  // Entry k passed through both fakes: k from the face metric, then a half from the conversion.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(metric[k], k + 0.5);
  double h = 0;
  pxr_xotms_size_hinted(work, 1, 4, uv, &h);
  EXPECT_EQ(h, 3.5);
  pxr_xotms_size(work, 1, uv, &h);
  EXPECT_EQ(h, 7.25);
  double out[3] = {};
  // The third argument decides the boundary flag passed on: 2 arrives as 1 here, and 3 arrives as
  // 0 in the anisotropic call below.
  pxr_xotms_iso_metric_in_uv(work, 1, 2, uv, 1.5, out);
  EXPECT_EQ(Calls::last_boundary, 1);
  EXPECT_EQ(out[0], 1.5);
  pxr_xotms_aniso_metric_in_uv(work, 1, 3, uv, metric, out);
  EXPECT_EQ(Calls::last_boundary, 0);
  // The first entry of the metric computed above, handed through unchanged.
  EXPECT_EQ(out[0], 0.5);
  // The -9 after the three boundary points shows that the numbering stops there: point i gets i
  // for 1 to 3 and entry 4 is left alone.
  int map[5] = {0, 0, 0, 0, -9};
  pxr_xoqms_boundary_numbering(work, 1, map);
  EXPECT_EQ(std::vector<int>(map, map + 5), (std::vector<int>{0, 1, 2, 3, -9}));
  EXPECT_TRUE(Calls::log.empty());
}

TEST_F(AdapterTest, LoadingPatchElementsByMode) {
  pxr_face &f = process->cad_state->faces[0];
  f.patch = qv::alloc_array<pxr_face_patch>(1);
  f.patch->elements = qv::alloc_array<int>(18);
  // Records of six integers: the corner count, four corner slots and the reference. A triangle
  // leaves its fourth slot 0, as in 3, 2, 3, 5, 0, 2.
  const int elements[18] = {4, 1, 2, 3, 4, 1, 3, 2, 3, 5, 0, 2, 3, 5, 6, 7, 0, 9};
  std::copy(elements, elements + 18, f.patch->elements);
  f.patch->element_count = 3;
  f.patch->first_group_count = 1;

  pxr_patch_loading quads = {4, 2, 0, nullptr};
  pxr_xotms_load_patch_elements(work, 1, &quads);
  EXPECT_EQ(quads.element_count, 3);
  // In quadrangle mode a triangle repeats its last corner, so 2, 3, 5 is loaded as 2, 3, 5, 5.
  EXPECT_EQ(Calls::elements,
            (std::vector<std::vector<int>>{{1, 2, 3, 4, 1}, {2, 3, 5, 5, 2}, {5, 6, 7, 7, 9}}));

  Calls::elements.clear();
  int numbers[4] = {-1, -1, -1, -1};
  pxr_patch_loading triangles = {3, 2, 0, numbers};
  pxr_xotms_load_patch_elements(work, 1, &triangles);
  EXPECT_EQ(triangles.element_count, 3);
  // In triangle mode each record gives one triangle from its first three corners, even the
  // quadrangle 1, 2, 3, 4.
  EXPECT_EQ(Calls::elements, (std::vector<std::vector<int>>{{1, 2, 3, 1}, {2, 3, 5, 2}, {5, 6, 7, 9}}));
  // Elements are numbered from 1, so entry 0 is left out of the comparison.
  EXPECT_EQ(std::vector<int>(numbers + 1, numbers + 4), (std::vector<int>{1, 2, 0}));

  Calls::elements.clear();
  // A mode that is neither 3 nor 4 loads nothing, and the count of 5 passed in must come back as
  // 0.
  pxr_patch_loading other = {6, 2, 5, nullptr};
  pxr_xotms_load_patch_elements(work, 1, &other);
  EXPECT_EQ(other.element_count, 0);
  EXPECT_TRUE(Calls::elements.empty());
}

TEST_F(AdapterTest, BackgroundElementsOfTheFaceMesh) {
  pxr_face &f = process->cad_state->faces[0];
  f.patch = qv::alloc_array<pxr_face_patch>(1);
  f.patch->elements = qv::alloc_array<int>(12);
  const int elements[12] = {4, 1, 2, 3, 4, 1, 3, 2, 3, 5, 0, 2};
  std::copy(elements, elements + 12, f.patch->elements);
  f.patch->element_count = 2;
  // A q1 background keeps its quadrangles, any other is made of triangles.
  for (const char *kind : {"q1", "p1"}) {
    SCOPED_TRACE(kind);
    Calls::elements.clear();
    std::snprintf(work->xo2d.element_bms, sizeof work->xo2d.element_bms, "%s", kind);
    // The fakes add to this counter, so without the reset the second kind would start from 2.
    work->msh.bnt = 0;
    EXPECT_EQ(pxr_xotms_background_elements(work, 1), 0);
    EXPECT_EQ(work->msh.bnt, 2);
    ASSERT_EQ(Calls::elements.size(), 2u);
    // The first record is a quadrangle: q1 loads its four corners and reference, while p1 loads
    // three corners and a reference.
    EXPECT_EQ(Calls::elements[0].size(), kind[0] == 'q' ? 5u : 4u);
  }
  work->current_pipeline = 0;
  EXPECT_EQ(pxr_xotms_background_elements(work, 1), 4);  // no face mesh on the older path
}

TEST_F(AdapterTest, OlderCoreAnswersWhenTheFlagIsOff) {
  work->current_pipeline = 0;
  // One point serves for all corners, because the older core's fakes ignore their coordinates.
  const double uv[2] = {0.5, 0.5}, x[3] = {};
  double metric[6] = {}, h = 0, out[3] = {}, normal[3] = {}, d2 = 0;
  int map[4] = {};
  pxr_xotms_metric(work, 1, 1, uv, metric);
  pxr_xotms_size_hinted(work, 1, 1, uv, &h);
  pxr_xotms_size(work, 1, uv, &h);
  EXPECT_EQ(h, -2);
  pxr_xotms_aniso_metric_in_uv(work, 1, 1, uv, metric, out);
  pxr_xotms_iso_metric_in_uv(work, 1, 1, uv, 1, out);
  EXPECT_EQ(pxr_xotms_length2(work, 1, 1, 2, uv, uv, 1, 1, &d2), -3);
  EXPECT_EQ(pxr_xotms_length2_xyz(work, 1, 1, 2, uv, uv, 1, 1, x, x, &d2), -4);
  EXPECT_EQ(pxr_xotms_triangle_shape(work, 1, uv, uv, uv, normal), -5);
  EXPECT_EQ(pxr_xotms_triangle_shape_metric(work, 1, uv, uv, uv, normal, x, x, x, 1), -6);
  pxr_xoqms_boundary_numbering(work, 1, map);
  double xyz[3] = {};
  EXPECT_EQ(pxr_xotms_face_point(work, 1, uv, xyz), -8);
  // Each adapter must have asked its own core entry exactly once, in the order of the calls above.
  EXPECT_EQ(Calls::log, (std::vector<std::string>{"metric", "hgeos", "hphys", "aniso", "iso", "length2",
                                                  "length2_xyz", "shape", "shape_metric", "numbering", "point"}));
  // The count of 7 coming back unchanged shows that the call returned without touching the
  // request.
  pxr_patch_loading loading = {4, 0, 7, nullptr};
  pxr_xotms_load_patch_elements(work, 1, &loading);
  EXPECT_EQ(loading.element_count, 7);  // only the current pipeline loads elements
}

TEST_F(AdapterTest, InterruptCallbackSetsTheFlag) {
  // With no callback registered, the check reports nothing and leaves the flag at 0.
  EXPECT_EQ(pxr_check_interrupt(work), 0);
  EXPECT_EQ(work->interrupted, 0);
  // The base takes callbacks as a generic function pointer, hence the cast; the function has to be
  // called through its real type.
  session->base->set_interrupt_callback(reinterpret_cast<qv::generic_callback>(interrupting), nullptr);
  EXPECT_EQ(pxr_check_interrupt(work), 1);
  EXPECT_EQ(work->interrupted, 1);
}

}  // namespace
