// The current pipeline's CAD import: records, boxes, curves and their
// co-orientations, the vertex numbering and table, local sizes, element
// kinds and failures.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/message_recorder.h"
#include "plexura/tests/process_models.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "common/support/qv_memory.h"

namespace {

using process_test::add_edge;
using process_test::ground_plane;

// Gives each test its own context, CAD and process. A test builds its model in cad, may adjust
// process, calls import(), and then reads the result through state() and the recorded messages.
struct ImportTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
  plexura_process *process = nullptr;
  qv_test::MessageRecorder recorder;

  void SetUp() override {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    recorder.install(context);
    cad = quorvane_cad_new(context);
    process = plexura_process_new(context);
    ASSERT_NE(process, nullptr);
    plexura_process_set_message_callback(process, nullptr, nullptr);
  }
  void TearDown() override {
    // The process goes before the context it was created from; references taken from state() end
    // here.
    plexura_process_delete(process);
    quorvane_context_delete(context);
  }
  // Hands over the CAD only now, so a test can finish the model and the process settings first.
  // Returns the import's status unchanged: 0 on success, negative on failure.
  int import() {
    plexura_process_set_cad(process, cad, nullptr);
    return pxr_process_import_cad(process->cad_state);
  }
  // Dereferences cad_state unchecked, so the tests call it only after import(). Some also read it
  // after a failed import, to see what was left in place.
  pxr_process_cad &state() { return *process->cad_state; }
  // Counts exact matches of the whole text, so the trailing space and newline in the expected
  // strings matter.
  int count_of(const std::string &text) const {
    int n = 0;
    for (const auto &m : recorder.messages) n += m.description == text;
    return n;
  }
};

// The six faces use 24 edges in all, two for each of the 12 curves, and meet in 8 corners.
TEST_F(ImportTest, BoxOfSixPlanarFaces) {
  process_test::Box box;
  box.build(cad);
  ASSERT_EQ(import(), 0);
  const pxr_process_cad &cs = state();
  ASSERT_EQ(cs.face_count, 6);
  ASSERT_EQ(cs.vertex_count, 8);
  // Vertices are numbered in the order the faces' edges first reach them, not by id. Face 1 visits
  // ids 1, 3, 4, 2 and face 2 adds 5, 6, 8, 7, so index 1 holds id 3.
  for (int v = 0; v < 8; ++v) EXPECT_EQ(cs.vertices[v].id, box.corner_order[v]) << v;
  EXPECT_EQ(cs.vertex_used, 8);
  ASSERT_EQ(cs.curve_count, 12);
  for (int c = 0; c < 12; ++c) {
    // Of the two uses of a curve exactly one may carry the reference flag; the loops go through
    // every edge of every face to count them.
    int references = 0;
    for (int f = 0; f < 6; ++f)
      for (int p = 0; p < 4; ++p) {
        const pxr_face_edge &e = cs.faces[f].edges[p];
        if (e.curve == c) references += (e.flags & kPxrEdgeReference) != 0;
        EXPECT_EQ(cs.vertices[e.extremity_vertices[0]].id, e.extremity_ids[0]);
      }
    EXPECT_EQ(references, 1) << c;
    // Curves are also numbered as first met. Box hands out its edge ids in that same order, which
    // is why the id is the index plus one.
    EXPECT_EQ(cs.curves[c].id, c + 1);
    EXPECT_EQ(cs.curves[c].reference->id, c + 1);
  }
  // The diagonal of the whole box: sqrt(2*2 + 3*3 + 6*6) = 7.
  EXPECT_DOUBLE_EQ(cs.reference_length, 7);
  // Face 1 lies in z = 0 and measures 2 by 3, hence sqrt(4 + 9).
  EXPECT_DOUBLE_EQ(cs.faces[0].box_diagonal, std::sqrt(13.0));
  EXPECT_EQ(cs.faces[0].flags & kPxrFaceSeam, 0u);
  EXPECT_EQ(count_of("Correcting coorientation on edge with id %d \n"), 0);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(ImportTest, CylinderSeamIsOneCurveUsedTwice) {
  process_test::build_seamed_cylinder(cad);
  ASSERT_EQ(import(), 0);
  const pxr_process_cad &cs = state();
  EXPECT_NE(cs.faces[0].flags & kPxrFaceSeam, 0u);
  // Four edges give three curves: the bottom circle, the top circle, and the seam, whose two uses
  // share id 2.
  EXPECT_EQ(cs.curve_count, 3);
  EXPECT_EQ(cs.faces[0].edges[1].curve, cs.faces[0].edges[3].curve);
  EXPECT_EQ(cs.curves[1].reference, &cs.faces[0].edges[3]);  // the last occurrence visited
  // Each circle starts and ends at one vertex, so the seam's two ends are the only vertices.
  EXPECT_EQ(cs.vertex_count, 2);
  EXPECT_TRUE(recorder.messages.empty());
  // The 8 segments of a circle touch x = -1, 1 and y = -1, 1 exactly, so the box is 2 by 2 by 1
  // and its diagonal 3.
  EXPECT_DOUBLE_EQ(cs.reference_length, std::sqrt(4.0 + 4.0 + 1.0));
}

// Two faces of the ground plane share edge 5; the second occurrence is the
// reference.
struct Occurrence {
  // Vertex ids of the two ends. When they are equal the edge is closed, and the ids no longer tell
  // which way it runs.
  int first, last;
  std::vector<std::array<double, 2>> uv;
  // 1 or -1, or 0 where the case gives no value.
  int coorientation;
};
struct CoorientationCase {
  const char *name;
  Occurrence other, reference;
  int status;
  int final_coorientation;  // of the other occurrence
  // How many correction messages the import must record for the edge.
  int messages;
};

const std::vector<std::array<double, 2>> kForward = {{0, 0}, {1, 0}};
const std::vector<std::array<double, 2>> kBackward = {{1, 0}, {0, 0}};
// A closed square whose ends coincide; only the support vertices between them distinguish it from
// kLoopBack, the same square run the other way.
const std::vector<std::array<double, 2>> kLoop = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
const std::vector<std::array<double, 2>> kLoopBack = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
// The first two supports coincide, so the first segment has no direction. The first real step goes
// to (1,0), while kLoopBack starts toward (0,1), so the two still count as reversed.
const std::vector<std::array<double, 2>> kLoopRepeatedStart = {{0, 0}, {0, 0}, {1, 0},
                                                               {1, 1}, {0, 1}, {0, 0}};
// All supports coincide, so no direction can be derived and the import must fail.
const std::vector<std::array<double, 2>> kPoint = {{0, 0}, {0, 0}, {0, 0}};

// The other use takes the reference's value when both run the same way and its negative when they
// run opposite ways: a reference of -1 gives -1 or 1. A message is due when the stored value
// differs from that. A reference without a value is reported too, although 0 stays 0.
const CoorientationCase kCoorientationCases[] = {
    {"same_way_opposite_values", {1, 2, kForward, 1}, {1, 2, kForward, -1}, 0, -1, 1},
    {"reversed_and_consistent", {2, 1, kBackward, 1}, {1, 2, kForward, -1}, 0, 1, 0},
    {"reversed_with_equal_values", {2, 1, kBackward, -1}, {1, 2, kForward, -1}, 0, 1, 1},
    {"reference_without_value", {2, 1, kBackward, 0}, {1, 2, kForward, 0}, 0, 0, 1},
    {"closed_same_way", {1, 1, kLoop, 1}, {1, 1, kLoop, -1}, 0, -1, 1},
    {"closed_reversed", {1, 1, kLoopBack, 1}, {1, 1, kLoop, -1}, 0, 1, 0},
    {"closed_coincident_first_supports", {1, 1, kLoopBack, 1}, {1, 1, kLoopRepeatedStart, -1}, 0, 1, 0},
    {"zero_length_reference", {1, 2, kForward, 1}, {1, 1, kPoint, 1}, -1, 1, 0},
};

struct Coorientation : ImportTest, ::testing::WithParamInterface<CoorientationCase> {};

TEST_P(Coorientation, OtherOccurrenceFollowsTheReference) {
  const CoorientationCase &c = GetParam();
  quorvane_cad_face_t *f1 = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  quorvane_cad_face_t *f2 = quorvane_cad_face_new(cad, 2, cad_test::plane_surface, ground_plane());
  // Order matters: the edge on face 2 is visited last and thereby becomes the reference. Both
  // faces lie on one plane, so equal (u,v) mean equal points in space.
  add_edge(f1, 5, c.other.first, c.other.last, c.other.uv, c.other.coorientation);
  add_edge(f2, 5, c.reference.first, c.reference.last, c.reference.uv, c.reference.coorientation);
  // A non-fatal check, so that the failing case still goes on to verify that the other use kept
  // its value and that nothing was reported.
  EXPECT_EQ(import(), c.status);
  const pxr_face_edge &other = state().faces[0].edges[0];
  EXPECT_EQ(other.coorientation, c.final_coorientation);
  EXPECT_EQ(count_of("Correcting coorientation on edge with id 5 \n"), c.messages);
  if (c.status == 0) {
    EXPECT_EQ(state().curves[0].reference, &state().faces[1].edges[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Coorientation, ::testing::ValuesIn(kCoorientationCases),
                         [](const ::testing::TestParamInfo<CoorientationCase> &p) {
                           // The names become part of the test names, so they must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(p.param.name);
                         });

TEST_F(ImportTest, DiscretisedOccurrenceIsTheReference) {
  quorvane_cad_face_t *f1 = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  quorvane_cad_face_t *f2 = quorvane_cad_face_new(cad, 2, cad_test::plane_surface, ground_plane());
  quorvane_cad_edge_t *first = add_edge(f1, 5, 1, 2, kForward, 1);
  add_edge(f2, 5, 1, 2, kForward, -1);
  // This property makes the first use the reference although the second is visited later. The
  // correction then goes the other way: both run alike, so the -1 on face 2 becomes 1.
  quorvane_cad_edge_set_property(first, 8);
  ASSERT_EQ(import(), 0);
  EXPECT_EQ(state().curves[0].reference, &state().faces[0].edges[0]);
  EXPECT_EQ(state().faces[1].edges[0].coorientation, 1);
}

TEST_F(ImportTest, VertexAndPointWithOneIdAreOneVertex) {
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  add_edge(face, 1, 1, 2, {{0, 0}, {2, 0}}, 1);
  const double uv1[2] = {0, 0}, uv7[2] = {1, 1};
  quorvane_cad_point_new(face, 1, uv1);
  quorvane_cad_point_new(face, 7, uv7);
  ASSERT_EQ(import(), 0);
  const pxr_process_cad &cs = state();
  ASSERT_EQ(cs.vertex_count, 3);
  // The edge's ends took indices 0 and 1. The point with id 1 reuses index 0, and only id 7 adds a
  // vertex, index 2.
  EXPECT_EQ(cs.faces[0].points[0].vertex, 0);
  EXPECT_EQ(cs.faces[0].points[1].vertex, 2);
  // Face points take their coordinates from the surface; edge ends are left
  // to the generation loop.
  EXPECT_DOUBLE_EQ(cs.vertex_xyz[6], 1);
  EXPECT_DOUBLE_EQ(cs.vertex_xyz[7], 1);
}

TEST_F(ImportTest, WiresAndPolygonalFaces) {
  const double wire_xyz[] = {0, 0, 0, 3, 4, 0};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 9, 2, wire_xyz);
  quorvane_cad_wire_set_extremities(wire, 21, 22);
  const double square[] = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  quorvane_cad_polygonal_face_t *quad = quorvane_cad_polygonal_face_new(cad, 4, 4, square);
  // Corner id 21 is also the wire's first end, which ties the two together.
  const int ids[4] = {11, 12, 13, 21}, sides[4] = {31, 32, 33, 34};
  quorvane_cad_polygonal_face_set_points_ids(quad, ids);
  quorvane_cad_polygonal_face_set_edges_ids(quad, sides);
  ASSERT_EQ(import(), 0);
  const pxr_process_cad &cs = state();
  ASSERT_EQ(cs.polygonal_face_count, 1);
  EXPECT_EQ(cs.polygonal_faces[0].side_count, 4);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(cs.polygonal_faces[0].point_ids[j], ids[j]);
    EXPECT_EQ(cs.polygonal_faces[0].vertices[j], j);
    // The sides' ids go into a set of their own and make no curves; the single curve counted below
    // is the wire.
    EXPECT_NE(qv::int_set_find(cs.polygonal_edges, sides[j]), 0);
  }
  EXPECT_DOUBLE_EQ(cs.vertex_xyz[3 * 2 + 1], 1);  // third corner
  EXPECT_EQ(cs.vertex_count, 5);                  // the wire's first end is the fourth corner
  // Identity goes by id, not by position: the corner is at (0,1,1) and the wire starts at (0,0,0),
  // yet they are one vertex.
  EXPECT_EQ(cs.wires[0].extremity_vertices[0], 3);
  EXPECT_EQ(cs.curve_count, 1);
  EXPECT_EQ(cs.curves[0].wire, &cs.wires[0]);
  // The entry at the last support is the length of the whole wire, sqrt(3*3 + 4*4) = 5.
  EXPECT_DOUBLE_EQ(cs.wires[0].lengths[cs.wires[0].support_count - 1], 5);
  // Had the square at z = 1 counted, the diagonal would be sqrt(9 + 16 + 1).
  EXPECT_DOUBLE_EQ(cs.reference_length, 5);  // polygonal faces leave the box alone
}

TEST_F(ImportTest, PolygonalFaceOfFiveSidesIsRefused) {
  const double pentagon[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0.5, 2, 0, 0, 1, 0};
  quorvane_cad_polygonal_face_t *face = quorvane_cad_polygonal_face_new(cad, 4, 5, pentagon);
  const int ids[5] = {1, 2, 3, 4, 5};
  quorvane_cad_polygonal_face_set_points_ids(face, ids);
  EXPECT_EQ(import(), -1);
}

TEST(ProcessNumbering, MapCapacityAndVertexTableGrowth) {
  EXPECT_EQ(pxr_vertex_numbering_capacity(4), 16);
  EXPECT_EQ(pxr_vertex_numbering_capacity(2), 11);
  EXPECT_EQ(pxr_vertex_numbering_capacity(1), 11);

  auto *cs = qv::alloc_array<pxr_process_cad>(1);
  std::vector<int> capacities;
  for (int k = 0; k < 125; ++k) {
    // Reserving only makes room for one more entry beyond vertex_used; advancing the counter is
    // left to the caller.
    ASSERT_EQ(pxr_vertices_reserve(cs, 1), 0);
    ++cs->vertex_used;
    if (capacities.empty() || capacities.back() != cs->vertex_capacity)
      capacities.push_back(cs->vertex_capacity);
  }
  // Capacity rises in steps of 11 up to 121; the next step is 12, a tenth of 121 rounded down.
  EXPECT_EQ(capacities, (std::vector<int>{11, 22, 33, 44, 55, 66, 77, 88, 99, 110, 121, 133}));
  EXPECT_EQ(cs->vertex_xyz[3 * 132], 0.0);  // new entries zeroed
  // Resizing to zero releases the table and clears the pointer.
  EXPECT_EQ(pxr_vertices_resize(cs, 0), 0);
  EXPECT_EQ(cs->vertex_xyz, nullptr);
  pxr_process_cad_free(cs);

  // Capacities beyond int are refused, never wrapped.
  EXPECT_EQ(pxr_grown_capacity(2147483000LL, 2147483000LL, 1000), -1);
}

TEST_F(ImportTest, LocalMapResizeAndReserve) {
  pxr_face face{};
  ASSERT_EQ(pxr_face_local_map_resize(&face, 5), 0);
  EXPECT_EQ(face.local_map_capacity, 5);
  // Marks the map as full, so that asking for one more entry forces it to grow from 5 by 11 to 16.
  face.local_map_used = 5;
  ASSERT_EQ(pxr_uvmesh_reserve_ints(&face, 1), 0);
  EXPECT_EQ(face.local_map_capacity, 16);
  EXPECT_EQ(face.local_map[15], 0);
  ASSERT_EQ(pxr_face_local_map_resize(&face, 0), 0);
  EXPECT_EQ(face.local_map, nullptr);
  pxr_uvmesh mesh{};
  ASSERT_EQ(pxr_uvmesh_reserve(&mesh, 3, 130), 0);
  // Three points are raised to the smallest step of 11, while 130 elements exceed it and get
  // exactly what was asked.
  EXPECT_EQ(mesh.point_capacity, 11);
  EXPECT_EQ(mesh.element_capacity, 130);
  // The mesh is a local value with no owner to release its arrays, so the test frees them.
  quorvane_free(mesh.points);
  quorvane_free(mesh.elements);
}

TEST_F(ImportTest, EdgeWithOneSupportIsRefused) {
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  // A single support leaves no segment at all; add_edge then uses parameter 0 instead of dividing
  // by n - 1 = 0.
  add_edge(face, 1, 1, 2, {{0, 0}}, 1);
  EXPECT_EQ(import(), -1);
}

// A face whose callback fails for every point: its points cannot be placed.
int failing_surface(const double *, double *, double *, double *, double *, double *, double *, void *) {
  return -3;
}

TEST_F(ImportTest, FailingFacePointEvaluationEndsTheImport) {
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, failing_surface, nullptr);
  // Built by hand because add_edge would call the failing surface. With explicit coordinates the
  // edge is complete, and only the face point below needs the callback.
  quorvane_cad_edge_t *e = quorvane_cad_edge_new_segment(face, 1, kForward[0].data(), kForward[1].data());
  quorvane_cad_edge_set_support_vertex_count(e, 2);
  const double xyz0[3] = {0, 0, 0}, xyz1[3] = {1, 0, 0};
  quorvane_cad_edge_set_support_vertex(e, 1, 0, kForward[0].data(), xyz0);
  quorvane_cad_edge_set_support_vertex(e, 2, 1, kForward[1].data(), xyz1);
  const double uv[2] = {0.5, 0};
  quorvane_cad_point_new(face, 3, uv);
  // The callback's own code comes back unchanged, not a general -1.
  EXPECT_EQ(import(), -3);
}

// Local geometric sizes: face 1 fails, face 2 answers out-of-range values.
int local_size(int id, double *angle, double *chordal, double *lo, double *hi, void *) {
  // A non-zero return means failure and leaves the outputs unwritten.
  if (id == 1) return 1;
  *angle = 30;
  *chordal = -1;
  *lo = 5;
  *hi = 2;
  return 0;
}

int aniso(int, double *a, double *b, void *) {
  *a = 0.5;
  *b = -2;
  return 0;
}

TEST_F(ImportTest, LocalGeometricSizes) {
  quorvane_cad_face_t *f1 = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  quorvane_cad_face_t *f2 = quorvane_cad_face_new(cad, 2, cad_test::plane_surface, ground_plane());
  add_edge(f1, 1, 1, 2, kForward, 1);
  add_edge(f2, 2, 2, 3, {{1, 0}, {1, 1}}, 1);
  pxr_settings &s = *process->settings;
  s.geometric_mode = kPxrModeLocal;
  s.anisotropic = 1;
  // The callbacks share one stored function type, hence the casts; each has to be called through
  // its real signature again.
  s.size_callbacks[kPxrCallbackType5].function = reinterpret_cast<quorvane_sizemap_fn>(local_size);
  s.size_callbacks[kPxrCallbackType6].function = reinterpret_cast<quorvane_sizemap_fn>(local_size);
  s.size_callbacks[kPxrCallbackType11].function = reinterpret_cast<quorvane_sizemap_fn>(aniso);
  ASSERT_EQ(import(), 0);
  const pxr_process_cad &cs = state();
  ASSERT_EQ(cs.local_size_count, 2);
  const pxr_local_geometric_size &failed = *cs.local_sizes[0].size;
  // The values for a failed callback equal those of a 90 degree angle, 2 sin = 2 and 1 - cos = 1,
  // with no upper limit on the size.
  EXPECT_EQ(failed.two_sin, 2);
  EXPECT_EQ(failed.one_minus_cos, 1);
  EXPECT_EQ(failed.maximum, std::numeric_limits<double>::infinity());
  const pxr_local_geometric_size &clamped = *cs.local_sizes[1].size;
  // The callback answered a minimum of 5 above a maximum of 2; the minimum is lowered to the
  // maximum.
  EXPECT_EQ(clamped.minimum, 2);
  EXPECT_EQ(clamped.maximum, 2);
  EXPECT_EQ(clamped.chordal_error, 0);
  // 2 sin(30 degrees) = 1, up to rounding.
  EXPECT_NEAR(clamped.two_sin, 1, 1e-15);
  // A face stores an index into local_sizes, whereas a curve holds a pointer to its sizes.
  EXPECT_EQ(cs.faces[1].local_size, 1);
  ASSERT_EQ(cs.curve_count, 2);
  EXPECT_EQ(cs.curves[1].local_size->minimum, 2);
  EXPECT_EQ(cs.curves[1].anisotropic_pair[0], 0.5);
  // The negative answer -2 is raised to 0, while 0.5 is kept.
  EXPECT_EQ(cs.curves[1].anisotropic_pair[1], 0);
}

int kinds(int id, int *type, void *) {
  *type = id == 1 ? 2 : 1;
  return 0;
}

TEST_F(ImportTest, UnknownElementKindIsReportedOnceAndEveryFaceVisited) {
  // The unknown kind falls on the first face, so the two after it show that the loop does not stop
  // at the error.
  for (int f = 1; f <= 3; ++f) {
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, f, cad_test::plane_surface, ground_plane());
    add_edge(face, f, f, f + 1, {{0, 0}, {1.0 * f, 0}}, 1);
  }
  // The flag and the map are set together; with neither, faces take the process's element kind, as
  // the next test shows.
  process->flags |= kPxrProcessLocalElementMap;
  process->element_generation_map = quorvane_element_generation_map_new(cad, 2, kinds, nullptr);
  EXPECT_EQ(import(), -1);
  EXPECT_EQ(count_of("Error : unknown element type required\n"), 1);
  EXPECT_STREQ(state().faces[0].element_kind, "");
  EXPECT_STREQ(state().faces[1].element_kind, "q1.0");
  EXPECT_STREQ(state().faces[2].element_kind, "q1.0");
}

TEST_F(ImportTest, FacesTakeTheProcessElementKindWithoutMap) {
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  add_edge(face, 1, 1, 2, kForward, 1);
  std::strcpy(process->element_kind, "q1.0");
  ASSERT_EQ(import(), 0);
  EXPECT_STREQ(state().faces[0].element_kind, "q1.0");
}

TEST_F(ImportTest, FaceWithoutEdgesKeepsOpenBoxesAndLeavesTheModelBox) {
  quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  const double wire_xyz[] = {0, 0, 0, 3, 4, 0};
  quorvane_cad_wire_new_newton1(cad, 9, 2, wire_xyz);
  ASSERT_EQ(import(), 0);
  // The box stays inverted, minimum above maximum, because no support vertex ever entered it; the
  // model's length of 5 comes from the wire alone.
  EXPECT_EQ(state().faces[0].box_min[0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(state().faces[0].box_max[0], -std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(state().reference_length, 5);
}

// Every failing allocation of the import of a box: -5, nothing left behind
// once the process is deleted.
TEST(ProcessImportMemory, EveryFailingAllocationGivesMinusFive) {
  // The context and the CAD are shared by all rounds; only the process is made anew, so the
  // counted allocations are those of the process and its import.
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  process_test::Box box;
  box.build(cad);
  const double uv[2] = {0.5, 0.5};
  quorvane_cad_face_t *face = nullptr;
  quorvane_cad_get_face(cad, 1, &face);
  // Id 40 differs from the corner ids 1 to 8, so the point adds a vertex and its surface
  // evaluation to the import.
  quorvane_cad_point_new(face, 40, uv);
  // Materialise the CAD's lazily made parts before counting.
  {
    plexura_process *p = plexura_process_new(context);
    plexura_process_set_cad(p, cad, nullptr);
    ASSERT_EQ(pxr_process_import_cad(p->cad_state), 0);
    plexura_process_delete(p);
  }
  plexura_process *process = nullptr;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        process = plexura_process_new(context);
        // The failing allocation may fall inside the creation of the process, and then there is no
        // status to check.
        if (!process) return;
        plexura_process_set_cad(process, cad, nullptr);
        const int status = pxr_process_import_cad(process->cad_state);
        // A failure may already have struck in plexura_process_set_cad, whose result is not looked
        // at here; the import must report -5 even then.
        if (qv_test::allocation_failed())
          EXPECT_EQ(status, -5);
        else
          EXPECT_EQ(status, 0);
      },
      [&] {
        plexura_process_delete(process);
        process = nullptr;
      });
  // Guards against a hook that never fails anything, with which the checks above would pass
  // without testing any failure.
  EXPECT_GT(failures, 10);
  quorvane_context_delete(context);
}

}  // namespace
