// The subdomain record: the session's parameters in its kernel, kernel
// messages rewritten with global numbers, and the first subdomain loaded
// from real input meshes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "quorvane/alloc.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/message.h"
#include "quorvane/sizemap.h"
#include "common/predicates/robust_predicates.h"
#include "skarven/src/skv_subdomain.h"
#include "skarven/src/skv_threads.h"
#include "testing/alloc_hook.h"
#include "testing/message_recorder.h"
#include "testing/surface_io.h"

namespace {

// Checks how a subdomain record is built from a session and how it passes data to and from its
// mesh kernel. The fixture holds one context, one session and a recorder that captures the
// messages sent through the context. Each test configures the session, makes a record with
// skv_subdomain_new or skv_subdomain_from_input, inspects its fields and deletes it before
// TearDown. Vertex numbers are 1-based, and a kernel's local numbers differ from the input's
// global ones, so many checks concern the mapping between the two.
struct SubdomainTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  skv_session *session = nullptr;
  qv_test::MessageRecorder recorder;
  std::vector<quorvane_mesh_t *> meshes;

  // The recorder goes in before the session is made, so messages sent during that step are
  // captured too. A failed assertion here skips the test body, but TearDown still runs.
  void SetUp() override {
    context = quorvane_context_new();
    recorder.install(context);
    quorvane_context_set_banner(context, 0);
    session = quorvane_skarven_session_new(context);
    ASSERT_NE(session, nullptr);
  }
  // Teardown reverses the order of creation: the session that was given the meshes goes first,
  // then the meshes, and last the context they were all made from.
  void TearDown() override {
    quorvane_skarven_session_delete(session);
    for (quorvane_mesh_t *m : meshes) quorvane_mesh_delete(m);
    quorvane_context_delete(context);
  }
  // The fixture takes ownership and deletes the mesh only in TearDown, so an input mesh stays
  // alive even after the test has given the session another one. Returning the pointer lets the
  // call nest inside a setter.
  quorvane_mesh_t *keep(quorvane_mesh_t *mesh) {
    meshes.push_back(mesh);
    return mesh;
  }
  // Sends a kernel message through the record's translation.
  void kernel_says(skv_subdomain *record, int code, std::vector<int> ints, const char *text = "x\n") {
    quorvane_message_t *m = quorvane_message_new(context, code, text, "qn");
    if (!ints.empty()) quorvane_message_set_integer_data(m, ints.data(), static_cast<int>(ints.size()));
    skv_translate_kernel_message(m, record);
    quorvane_message_delete(m);
  }
};

quorvane_status_t iso_one(const double *, double *values, void *) {
  values[0] = 1;
  return 0;
}

TEST_F(SubdomainTest, SessionParametersReachTheKernel) {
  // Each row pairs the text given to the session with the values the new kernel must hold.
  struct Row {
    const char *gradation;
    const char *optimisation, *level;
    double log_gradation;
    int kernel_level;
  };
  // The first row shows that optimisation "no" wins over the level: "strong" gives 0 there but 4
  // in the last row.
  const Row rows[] = {
      {"1.0", "no", "strong", 0.0, 0},   {"1.05", "yes", "light", std::log(1.05), 1},
      {"2", "yes", "standard", std::log(2.0), 3}, {"1.2", "yes", "strong", std::log(1.2), 4},
  };
  for (const Row &r : rows) {
    ASSERT_EQ(quorvane_skarven_set_param(session, "gradation", r.gradation), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "optimisation", r.optimisation), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "optimisation_level", r.level), 0);
    skv_subdomain *record = skv_subdomain_new(session);
    ASSERT_NE(record, nullptr);
    // The comparison is exact, so the kernel must hold the very double that std::log returns for
    // the parsed gradation.
    EXPECT_EQ(record->kernel->log_gradation, r.log_gradation) << r.gradation;
    EXPECT_EQ(record->kernel->optimisation_level, r.kernel_level) << r.level;
    EXPECT_EQ(record->kernel->sizing_mode, 1);
    skv_subdomain_delete(record);
  }
  // Only an isotropic map, the metric anisotropic: the anisotropic function.
  quorvane_sizemap_t *iso = quorvane_sizemap_new(context, QUORVANE_SIZEMAP_TYPE_ISO_3D,
                                                 reinterpret_cast<quorvane_sizemap_fn>(iso_one), nullptr);
  ASSERT_EQ(quorvane_skarven_set_sizemap(session, iso), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "metric", "anisotropic"), 0);
  skv_subdomain *record = skv_subdomain_new(session);
  EXPECT_EQ(record->kernel->sizing_mode, 2);
  EXPECT_EQ(record->kernel->metric_size, 6);
  EXPECT_EQ(record->kernel->iso_size_callback, nullptr);
  EXPECT_EQ(record->kernel->aniso_size_user_data, record);
  skv_subdomain_delete(record);
  ASSERT_EQ(quorvane_skarven_set_param(session, "metric", "iso"), 0);
  // A new record is made after the metric changes, as the checks concern what skv_subdomain_new
  // reads from the session.
  record = skv_subdomain_new(session);
  ASSERT_NE(record->kernel->iso_size_callback, nullptr);
  // The kernel's callback writes a float while iso_one writes a double, so this call also covers
  // the conversion between them. The value 1 is exact in both types.
  float size = 0;
  const double point[3] = {0, 0, 0};
  EXPECT_EQ(record->kernel->iso_size_callback(point, &size, record->kernel->iso_size_user_data), 0);
  EXPECT_EQ(size, 1.0f);
  skv_subdomain_delete(record);
  quorvane_sizemap_delete(iso);
}

TEST_F(SubdomainTest, KernelMessagesCarryGlobalNumbers) {
  skv_subdomain *record = skv_subdomain_new(session);
  ASSERT_NE(record, nullptr);
  record->first = record->last = 3;
  record->vertex_global.count = 6;
  // The test does not free this table itself; it belongs to the record from here on.
  record->vertex_global.items = static_cast<int *>(quorvane_calloc(6, sizeof(int)));
  // Local vertex v gets global number 100 + v, so the table holds 101 to 106 and local 4 must be
  // reported as 104.
  for (int i = 0; i < 6; ++i) record->vertex_global.items[i] = 100 + i + 1;
  recorder.messages.clear();

  kernel_says(record, 8411, {4});
  // This code is the previous one plus 1000000 and must give the same text.
  kernel_says(record, 1008411, {5});
  // The message text uses only the first four integers, as two edges. The fifth must come through
  // as 77.
  kernel_says(record, 5110, {1, 2, 3, 4, 77});
  kernel_says(record, 5120, {1, 2, 3, 4, 5});
  kernel_says(record, 8411, {999});  // outside the table: unchanged
  // A code without a known text gives an empty description, but the message is still sent.
  kernel_says(record, 7777, {1});
  // With this many integers the fixed fallback text replaces the normal one.
  kernel_says(record, 8411, std::vector<int>(112, 1));
  // The count is asserted because the lines below index the list directly.
  ASSERT_EQ(recorder.messages.size(), 7u);
  EXPECT_EQ(recorder.messages[0].description, "Cannot insert required vertex (104)\n");
  EXPECT_EQ(recorder.messages[0].code, 9008411);
  EXPECT_EQ(recorder.messages[1].description, "Cannot insert required vertex (105)\n");
  EXPECT_EQ(recorder.messages[2].description, "Surface edges (101, 102) and (103, 104) are intersecting\n");
  EXPECT_EQ(recorder.messages[2].integers, std::vector<int>({101, 102, 103, 104, 77}));
  EXPECT_EQ(recorder.messages[3].description,
            "Surface edge (101, 102) and triangle (103, 104, 105) are intersecting\n");
  EXPECT_EQ(recorder.messages[4].description, "Cannot insert required vertex (999)\n");
  EXPECT_EQ(recorder.messages[5].description, "");
  EXPECT_EQ(recorder.messages[6].description, "cannot_format_message_properly\n");

  recorder.messages.clear();
  session->verbose = 11;
  // The percent signs must arrive literally: the kernel's text is data and must not be used as a
  // format. At verbosity 11 the record's first and last numbers are put in front, at 10 they are
  // not.
  kernel_says(record, 0, {}, "%s%n line\n");
  session->verbose = 10;
  kernel_says(record, 0, {}, "plain\n");
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[0].description, "sd 3-3 : %s%n line\n");
  EXPECT_EQ(recorder.messages[1].description, "plain\n");
  skv_subdomain_delete(record);
}

quorvane_mesh_t *quadrangles_only(quorvane_context_t *context) {
  // A cube of six quadrangles.
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(mesh, 8);
  for (int i = 0; i < 8; ++i) {
    // The three bits of i are the x, y and z coordinates: i = 5 is binary 101, so vertex 6 lies at
    // (1, 0, 1).
    const double p[3] = {double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)};
    quorvane_mesh_set_vertex_coordinates(mesh, i + 1, p);
  }
  // Corners are 1-based and ordered so that the normals point out of the cube.
  const int quads[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
  quorvane_mesh_set_quadrangle_count(mesh, 6);
  for (int q = 0; q < 6; ++q) quorvane_mesh_set_quadrangle_vertices(mesh, q + 1, quads[q]);
  return mesh;
}

TEST_F(SubdomainTest, FirstSubdomainFromQuadranglesAndTriangles) {
  quorvane_skarven_set_input_mesh(session, keep(quadrangles_only(context)));
  // Each pair is the number of subdomains and the expected mid, which is (first + last) / 2
  // rounded down: 5 subdomains give (1 + 5) / 2 = 3.
  const int ranges[][2] = {{1, 1}, {4, 2}, {5, 3}};
  for (const auto &r : ranges) {
    session->number_of_subdomains = r[0];
    skv_subdomain *record = nullptr;
    ASSERT_EQ(skv_subdomain_from_input(session, &record), 0);
    EXPECT_EQ(record->first, 1);
    EXPECT_EQ(record->mid, r[1]);
    EXPECT_EQ(record->last, r[0]);
    // Each of the six quadrangles is split into two triangles.
    ASSERT_EQ(record->nf_in, 12);
    // The kernel's vertices at this point come before the input's, so input vertex g has local
    // number g + f.
    const int f = record->input_offset;
    EXPECT_EQ(f, record->kernel->nv);  // the armour
    EXPECT_GT(f, 0);
    // Quadrangle q yields triangles 2q - 1 and 2q, so quadrangle 2 sits at indices 2 and 3. Its
    // corners 5, 6, 8, 7 are cut along the diagonal from 5 to 8.
    const skv_input_triangle &a = record->faces_in[2], &b = record->faces_in[3];  // quadrangle 2
    EXPECT_EQ(a.global, 3);
    EXPECT_EQ(b.global, 4);
    EXPECT_EQ(std::vector<int>(a.v, a.v + 3), std::vector<int>({5 + f, 6 + f, 8 + f}));
    EXPECT_EQ(std::vector<int>(b.v, b.v + 3), std::vector<int>({5 + f, 8 + f, 7 + f}));
    EXPECT_EQ(record->next_vertex_number, 9);
    skv_subdomain_delete(record);
  }
  // A sphere: every weight near the mean edge length.
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(3);
  quorvane_skarven_set_input_mesh(session, keep(qv_surfaces::surface_in_memory(context, sphere)));
  session->number_of_subdomains = 2;
  skv_subdomain *record = nullptr;
  ASSERT_EQ(skv_subdomain_from_input(session, &record), 0);
  EXPECT_EQ(record->nv_in, static_cast<int>(sphere.xyz.size()));
  for (int i = 0; i < record->nv_in; ++i) {
    EXPECT_GT(record->vertices_in[i].weight, 0.05f);
    EXPECT_LT(record->vertices_in[i].weight, 0.2f);
  }
  skv_subdomain_delete(record);
}

TEST_F(SubdomainTest, WeightsOfAUnitRightTriangleAndFaultyInputs) {
  qv_surfaces::Surface s;
  s.xyz = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};  // the last in no triangle
  s.triangles = {{0, 1, 2}};
  quorvane_skarven_set_input_mesh(session, keep(qv_surfaces::surface_in_memory(context, s)));
  session->number_of_subdomains = 1;
  skv_subdomain *record = nullptr;
  ASSERT_EQ(skv_subdomain_from_input(session, &record), 0);
  // The edge lengths are a between the first two vertices, b between the second and third, and c
  // between the third and first. A vertex's weight uses the two edges that meet at it: for the
  // first, 0.5001 * (0.08 + 0.96 * 2) = 1.0002.
  const double a = 1, b = std::sqrt(2.0), c = 1, m = 1;
  EXPECT_FLOAT_EQ(record->vertices_in[0].weight, static_cast<float>(0.5001 * (0.08 * m + 0.96 * (a + c))));
  EXPECT_FLOAT_EQ(record->vertices_in[1].weight, static_cast<float>(0.5001 * (0.08 * m + 0.96 * (a + b))));
  EXPECT_FLOAT_EQ(record->vertices_in[2].weight, static_cast<float>(0.5001 * (0.08 * m + 0.96 * (b + c))));
  EXPECT_EQ(record->vertices_in[3].weight, 0.0f);
  skv_subdomain_delete(record);

  // A zero-length edge, and a triangle naming vertex nv + 1.
  s.xyz[2] = s.xyz[1];
  quorvane_skarven_set_input_mesh(session, keep(qv_surfaces::surface_in_memory(context, s)));
  session->verbose = 10;
  recorder.messages.clear();
  EXPECT_EQ(skv_subdomain_from_input(session, &record), -1);
  // The pointer still held the deleted record before the call, so this proves that a failing call
  // resets it to null.
  EXPECT_EQ(record, nullptr);
  bool told = false;
  for (const auto &msg : recorder.messages)
    told = told || msg.description == "triangle 1 : (1, 2, 3) has zero length edge \n";
  EXPECT_TRUE(told);
  // The third vertex is put back first, so that the bad index is the only fault left.
  s.xyz[2] = {0, 1, 0};
  s.triangles[0][2] = 4;  // vertex 5 of 4
  quorvane_skarven_set_input_mesh(session, keep(qv_surfaces::surface_in_memory(context, s)));
  EXPECT_EQ(skv_subdomain_from_input(session, &record), -1);
}

TEST_F(SubdomainTest, FirstSubdomainUnderAllocationFailures) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(2);  // 320 triangles
  quorvane_skarven_set_input_mesh(session, keep(qv_surfaces::surface_in_memory(context, sphere)));
  session->number_of_subdomains = 2;
  skv_subdomain *record = nullptr;
  qv_test::for_each_allocation_failure(
      [&] {
        const int status = skv_subdomain_from_input(session, &record);
        // A run may succeed or report one of two errors, but must return no other status.
        EXPECT_TRUE(status == 0 || status == -1 || status == -5) << status;
      },
      [&] {
        skv_subdomain_delete(record);
        // Clearing the pointer keeps the next round from seeing a record that has already been
        // deleted.
        record = nullptr;
        recorder.messages.clear();
      });
}

// A finished kernel's input vertices take the coordinates they were read
// with, by their global numbers; the mesher's own vertices stay. A kernel
// still in its frame is refused, and so is a move that turns a tetrahedron
// flat, with its vertices' global numbers named.
TEST_F(SubdomainTest, InputCoordinatesGoBackOntoAFinishedKernel) {
  skv_subdomain *record = skv_subdomain_new(session);
  ASSERT_NE(record, nullptr);
  skv_kernel *k = record->kernel;
  ASSERT_EQ(skv_reallocate(k, 5, 4, 0, 0, 1), SKV_OK);
  k->nv = 5;
  k->nt = 1;
  const double corners[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.25, 0.25, 0.25}};
  for (int v = 1; v <= 5; ++v) std::copy(corners[v - 1], corners[v - 1] + 3, skv_coords_of(k, v));
  int *tv = skv_tetra_of(k, 1);
  const int order[4] = {1, 2, 3, 4};
  std::copy(order, order + 4, tv);
  // The corner order must give a positive orientation, so two corners are swapped if the sign is
  // negative.
  if (qv::orient3d_sign(corners[0], corners[1], corners[2], corners[3]) < 0) std::swap(tv[2], tv[3]);
  // A finished kernel has the pair 1 and 0 on each axis; the last step of this test changes one of
  // them and is refused.
  for (int a = 0; a < 3; ++a) {
    k->coef[2 * a] = 1.0;
    k->coef[2 * a + 1] = 0.0;
  }
  record->vertex_global.items = static_cast<int *>(quorvane_malloc(5 * sizeof(int)));
  record->vertex_global.count = 5;
  // Entry v - 1 is the input number of kernel vertex v: kernel vertex 1 is input vertex 3, whose
  // coordinates start at xyz[6].
  const int globals[5] = {3, 1, 2, 4, 0};  // the fifth is the mesher's
  std::copy(globals, globals + 5, record->vertex_global.items);

  // Input vertex g at row g - 1; vertex 3 (kernel 1) a last bit off.
  std::vector<double> xyz = {1, 0, 0, 0, 1, 0, std::nextafter(0.0, 1.0), 0, 0, 0, 0, 1};
  ASSERT_EQ(skv_restore_input_coordinates(record, xyz.data(), 4), 0);
  for (int v = 1; v <= 4; ++v)
    for (int a = 0; a < 3; ++a) EXPECT_EQ(skv_coords_of(k, v)[a], xyz[3 * (globals[v - 1] - 1) + a]) << v;
  EXPECT_EQ(skv_coords_of(k, 5)[0], 0.25);

  // Input vertex 4 in the plane of the other three: flat.
  xyz[11] = 0;
  EXPECT_EQ(skv_restore_input_coordinates(record, xyz.data(), 4), -1);
  // The numbers follow the tetrahedron's corner order: corners 1 2 3 4 read 3 1 2 4 through the
  // globals table.
  EXPECT_NE(recorder.text().find("tetrahedron (3 1 2 4) turns flat or inverted"), std::string::npos)
      << recorder.text();

  // The coordinates are still the flat ones, so the status alone would not tell the two refusals
  // apart; the message text does.
  k->coef[0] = 2.0;
  EXPECT_EQ(skv_restore_input_coordinates(record, xyz.data(), 4), -1);
  EXPECT_NE(recorder.text().find("is not finished"), std::string::npos);
  skv_subdomain_delete(record);
}

}  // namespace
