// Validity of second-order elements, sampling of candidate positions, the
// candidate evaluations and the jacobian work record.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::MeshTest;
using plexura_test::SurfaceMeshTest;
using P = std::array<double, 3>;

P mid(const P &a, const P &b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}; }
P lerp(const P &a, const P &b, double s) {
  return {a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), a[2] + s * (b[2] - a[2])};
}

TEST_F(MeshTest, StraightTriangleIsValidWithRatioOne) {
  const P p0{0, 0, 0}, p1{2, 0, 0.5}, p2{0.3, 1.5, 0};
  const P m01 = mid(p0, p1), m12 = mid(p1, p2), m20 = mid(p2, p0);
  // The Jacobian of a straight-sided triangle is the same at each point, so the ratio is 1 with
  // scaling or without.
  for (bool scaled : {false, true}) {
    pxr_mesh_set_setting(mesh, kPxrUseScaledJacobian, scaled);
    int failing = 7;
    double volume = 7, ratio = 0;
    EXPECT_EQ(pxr_p2_triangle_validity(mesh, p0.data(), p1.data(), p2.data(), m01.data(), m12.data(), m20.data(),
                                       &failing, &volume, &ratio),
              0);
    EXPECT_NEAR(ratio, 1.0, 1e-9);
    EXPECT_EQ(failing, 7);  // untouched when valid
  }
}

TEST_F(MeshTest, PulledSideNodeFailsAtTheNearerEnd) {
  const P p0{0, 0, 0}, p1{1, 0, 0}, p2{0, 1, 0};
  // The node of side 0-1 at a fraction s from p0: the side's Jacobian turns
  // negative at p1 beyond 3/4 and at p0 below 1/4.
  struct Case {
    // Along this side of length 1 the derivative is 4s - 1 at p0 and 3 - 4s at p1. For s = 0.9 the
    // value at p1 is 3 - 3.6 = -0.6; for s = 0.1 the value at p0 is 0.4 - 1 = -0.6. Corners are
    // counted from 1, so p1 is reported as 2.
    double s;
    int failing;
  };
  for (const Case c : {Case{0.9, 2}, Case{0.1, 1}}) {
    const P m01 = lerp(p0, p1, c.s), m12 = mid(p1, p2), m20 = mid(p2, p0);
    int failing = 0;
    double volume = 0, ratio = 5;
    ASSERT_EQ(pxr_p2_triangle_validity(mesh, p0.data(), p1.data(), p2.data(), m01.data(), m12.data(), m20.data(),
                                       &failing, &volume, &ratio),
              1);
    EXPECT_EQ(failing, c.failing) << c.s;
    EXPECT_LT(volume, 0.0);
    EXPECT_EQ(ratio, 0.0);
  }
  // A node pulled inside towards p2: its end corners lose volume, p2 keeps its own.
  const P inside = lerp(mid(p0, p1), p2, 0.8);
  int failing = 0;
  double volume = 0, ratio = 0;
  ASSERT_EQ(pxr_p2_triangle_validity(mesh, p0.data(), p1.data(), p2.data(), inside.data(), mid(p1, p2).data(),
                                     mid(p2, p0).data(), &failing, &volume, &ratio),
            1);
  // The node lies at (0.1, 0.8), which makes the Jacobian -0.6 at p0 and at p1 alike. Rounding can
  // decide which of the two is named, so either is accepted.
  EXPECT_TRUE(failing == 1 || failing == 2);
  EXPECT_LT(volume, 0.0);
}

TEST_F(MeshTest, CollinearCornersAreDegenerate) {
  const P p0{0, 0, 0}, p1{1, 0, 0}, p2{3, 0, 0};
  int failing = 0;
  double volume = 1, ratio = 0;
  EXPECT_EQ(pxr_p2_triangle_validity(mesh, p0.data(), p1.data(), p2.data(), mid(p0, p1).data(), mid(p1, p2).data(),
                                     mid(p2, p0).data(), &failing, &volume, &ratio),
            1);
  // The corners span no area, so no single corner is to blame and -1 takes the place of a corner
  // number.
  EXPECT_EQ(failing, -1);
}

TEST_F(MeshTest, QuadrangleReportsItsCorner) {
  const P p0{0, 0, 0}, p1{1, 0, 0}, p2{1, 1, 0}, p3{0, 1, 0};
  const P m12 = mid(p1, p2), m23 = mid(p2, p3), m30 = mid(p3, p0), centre{0.5, 0.5, 0};
  int failing = 0;
  double volume = 0, ratio = 0;
  EXPECT_EQ(pxr_p2_quad_validity(mesh, p0.data(), p1.data(), p2.data(), p3.data(), mid(p0, p1).data(), m12.data(),
                                 m23.data(), m30.data(), centre.data(), &failing, &volume, &ratio),
            0);
  EXPECT_EQ(failing, 0);
  // With no failing corner there is no volume to report, and infinity stands for that. It must
  // come from the call, since volume starts at 0.
  EXPECT_EQ(volume, std::numeric_limits<double>::infinity());
  // The node of side 0-1 bent up towards p2: its control point leaves the
  // corner p1 of (p0, p1, p3) on the wrong side of the diagonal 1-3.
  const P m01{0.7, 0.25, 0};
  // Each diagonal cuts the square into two triangles, with the centre as the middle node of the
  // diagonal. A row holds three corners, then the nodes of sides 0-1, 1-2 and 2-0.
  for (int k = 0; k < 4; ++k) {
    const P *t[4][6] = {{&p0, &p1, &p2, &m01, &m12, &centre},
                        {&p3, &p0, &p2, &m30, &centre, &m23},
                        {&p0, &p1, &p3, &m01, &centre, &m30},
                        {&p2, &p3, &p1, &m23, &centre, &m12}};
    int f = 0;
    double v = 0, r = 0;
    EXPECT_EQ(pxr_p2_triangle_validity(mesh, t[k][0]->data(), t[k][1]->data(), t[k][2]->data(), t[k][3]->data(),
                                       t[k][4]->data(), t[k][5]->data(), &f, &v, &r),
              k == 2 ? 1 : 0)
        << "sub-triangle " << k;
    // At p1 the tangent of side 0-1 is 3 p1 + p0 - 4 m01 = (0.2, -1). Crossed with p3 - p1 = (-1,
    // 1) it gives 0.2 - 1 = -0.8; crossed with p2 - p1 = (0, 1) it gives 0.2, so the first
    // triangle stays valid at the same corner.
    if (k == 2) {
      EXPECT_EQ(f, 2);
    }
  }
  EXPECT_EQ(pxr_p2_quad_validity(mesh, p0.data(), p1.data(), p2.data(), p3.data(), m01.data(), m12.data(),
                                 m23.data(), m30.data(), centre.data(), &failing, &volume, &ratio),
            1);
  EXPECT_EQ(failing, 2);
  EXPECT_LT(volume, 0.0);
}

TEST_F(MeshTest, ValidityAllocatesNothing) {
  add_vertices({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}, {0.5, 0.5}});
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  set_element(1, {1, 2, 3, 4});
  set_element(2, {1, 2, 3});
  auto &q = pxr_mesh_element(mesh, 1);
  for (int s = 0; s < 5; ++s) q.nodes[4 + s] = 5 + s;
  // Switched on once the mesh is ready and off before the first check, so that allocations by the
  // setup or the test macros do not count.
  qv_test::fail_allocation_after(0);
  int failing = 0;
  double volume = 0, ratio = 0;
  const int quad = pxr_mesh_element_validity(mesh, 1, &failing, &volume, &ratio);
  const int triangle = pxr_mesh_element_validity(mesh, 2, &failing, &volume, &ratio);
  qv_test::fail_allocation_after(-1);
  EXPECT_FALSE(qv_test::allocation_failed());
  EXPECT_EQ(quad, 0);
  EXPECT_EQ(triangle, 0);  // straight sides stand in for the missing nodes
}

// Records every sample it is handed.
struct Recorder {
  std::vector<std::array<double, 3>> weights;
  std::vector<std::array<double, 2>> uv;
  // -1 never equals the number of samples, so by default the recorder does not stop the run.
  int stop_after = -1;
  // Static so that it can serve as a plain callback, with the recorder itself passed through
  // context.
  static int record(const double *w, quorvane_cad_face_t *, const double uv[2], const double *, void *context) {
    auto *r = static_cast<Recorder *>(context);
    // Samples can come without weights. They are stored as -1, which no real weight takes.
    r->weights.push_back(w ? std::array<double, 3>{w[0], w[1], w[2]} : std::array<double, 3>{-1, -1, -1});
    r->uv.push_back({uv[0], uv[1]});
    return static_cast<int>(r->uv.size()) == r->stop_after ? 9 : 0;
  }
};

TEST_F(SurfaceMeshTest, PatchSamplingVisitsTheWeights) {
  corner_triangle_on(sphere_face(), 0.4);
  pxr_int_stack *locations = pxr_int_stack_new(2);
  ASSERT_NE(locations, nullptr);
  pxr_int_stack_push(locations, pxr_mesh_element(mesh, 1).locations[0]);
  Recorder r;
  // Two steps per side give 3 * 4 / 2 = 6 points. w0 changes slowest, then w1, and w2 is what
  // remains up to 1.
  ASSERT_EQ(pxr_sample_element_patches(mesh, 0, locations, 2, 2, Recorder::record, &r), 0);
  const std::vector<std::array<double, 3>> expected = {{0, 0, 1},     {0, 0.5, 0.5}, {0, 1, 0},
                                                       {0.5, 0, 0.5}, {0.5, 0.5, 0}, {1, 0, 0}};
  EXPECT_EQ(r.weights, expected);
  // (u,v) = w0 U0 + w1 U1 + w2 U2.
  EXPECT_NEAR(r.uv[1][0], 0.2, 1e-15);
  EXPECT_NEAR(r.uv[1][1], 0.2, 1e-15);
  // The evaluation's status stops the sampling.
  Recorder stop;
  // The second call returns 9. That value must come back from the sampler, and no third sample may
  // follow.
  stop.stop_after = 2;
  EXPECT_EQ(pxr_sample_element_patches(mesh, 0, locations, 3, 3, Recorder::record, &stop), 9);
  EXPECT_EQ(stop.uv.size(), 2u);
  EXPECT_EQ(pxr_sample_element_patches(mesh, 0, locations, 0, 2, Recorder::record, &stop), -1);
  pxr_int_stack_free(locations);
}

TEST_F(SurfaceMeshTest, BandSamplingStaysInTheFaceAndAwayFromTheOpposite) {
  quorvane_cad_face_t *face = plane_face();
  // The unit square as the trimmed face.
  const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; ++k)
    ASSERT_NE(quorvane_cad_edge_new_segment(face, k + 1, corners[k], corners[(k + 1) % 4]), nullptr);
  for (int k = 1; k <= 4; ++k) {
    quorvane_cad_edge_t *edge = nullptr;
    ASSERT_EQ(quorvane_cad_face_get_edge(face, k, &edge), 0);
    // Each edge becomes a straight line in (u,v) from parameter 0 at one corner to 1 at the next.
    // The space position stays at the origin, as the checks below look at (u,v).
    ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(edge, 2), 0);
    const double xyz[3] = {0, 0, 0};
    ASSERT_EQ(quorvane_cad_edge_set_support_vertex(edge, 1, 0.0, corners[k - 1], xyz), 0);
    ASSERT_EQ(quorvane_cad_edge_set_support_vertex(edge, 2, 1.0, corners[k % 4], xyz), 0);
  }
  // Side from (0.2, 0.5) to (0.6, 0.5), the opposite corner below it.
  const double a[2] = {0.2, 0.5}, b[2] = {0.6, 0.5}, o[2] = {0.4, 0.2};
  Recorder r;
  // Two steps each way give 3 * 3 = 9 points. The side spans u from 0.2 to 0.6 at v = 0.5; the
  // band may reach 0.1 past both ends and 0.1 upwards, away from the corner at v = 0.2.
  ASSERT_EQ(pxr_sample_side_band(mesh, face, a, b, o, 2, 0.1, Recorder::record, &r), 0);
  ASSERT_EQ(r.uv.size(), 9u);
  for (const auto &uv : r.uv) {
    EXPECT_GE(uv[1], 0.5 - 1e-15);  // away from the opposite corner
    EXPECT_LE(uv[1], 0.6 + 1e-15);
    EXPECT_GE(uv[0], 0.1 - 1e-15);
    EXPECT_LE(uv[0], 0.7 + 1e-15);
  }
  EXPECT_EQ(r.weights[0][0], -1.0);  // no weights for band samples
  // A band crossing the face's boundary keeps only the inside points.
  const double a2[2] = {0.5, 0.95}, b2[2] = {0.9, 0.95};
  Recorder edge;
  // Four steps would give 5 * 5 = 25 points, but a band 0.1 high starting at v = 0.95 reaches
  // 1.05, so its upper part lies outside the square.
  ASSERT_EQ(pxr_sample_side_band(mesh, face, a2, b2, o, 4, 0.1, Recorder::record, &edge), 0);
  EXPECT_LT(edge.uv.size(), 25u);
  for (const auto &uv : edge.uv) EXPECT_LE(uv[1], 1.0);
  // A side of length 0 calls nothing.
  Recorder none;
  EXPECT_EQ(pxr_sample_side_band(mesh, face, a, a, o, 2, 0.1, Recorder::record, &none), -1);
  EXPECT_TRUE(none.uv.empty());
}

// A 6-node triangle (0,0), (1,0), (0,1) with its side nodes 4, 5, 6, and a
// 9-node unit square sharing side 1-2 with it (corners 1, 2, 7, 8, nodes 4,
// 9, 10, 11, centre 12).
struct QuadraticPairTest : MeshTest {
  void SetUp() override {
    MeshTest::SetUp();
    add_vertices({{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}, {1, -1}, {0, -1}, {1, -0.5},
                  {0.5, -1}, {0, -0.5}, {0.5, -0.5}});
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
    set_element(1, {1, 2, 3});
    // Runs along the shared side as 2-1 where the triangle runs 1-2, so both elements have the
    // same orientation.
    set_element(2, {2, 1, 8, 7});
    auto &t = pxr_mesh_element(mesh, 1);
    t.nodes[4] = 4, t.nodes[5] = 5, t.nodes[6] = 6;
    auto &q = pxr_mesh_element(mesh, 2);
    q.nodes[4] = 4, q.nodes[5] = 11, q.nodes[6] = 10, q.nodes[7] = 9, q.nodes[8] = 12;
  }
  P at(int v) { return {pxr_mesh_vertex(mesh, v).xyz[0], pxr_mesh_vertex(mesh, v).xyz[1], 0}; }
};

TEST_F(QuadraticPairTest, SideNodeCandidateRanksBandThenValidity) {
  pxr_side_node_candidate c{};
  c.mesh = mesh;
  c.element = 1;
  c.slot = 1;  // node 4, side 1-2
  c.expected_failing = 2;
  const P e1 = at(1), e2 = at(2);
  std::copy(e1.begin(), e1.end(), c.end1);
  std::copy(e2.begin(), e2.end(), c.end2);
  // With 0.5 and a tolerance of 0.1, a node at 0.9 of the side is out of the band and one at 0.5
  // is in it.
  c.ratio = 0.5;
  c.tolerance = 0.1;
  // Starts at 1, the largest a weight can be, so the 0.2 checked below must come from the weighted
  // candidate.
  c.min_weights[0] = c.min_weights[1] = c.min_weights[2] = 1.0;
  const double uv[2] = {0, 0}, out_of_band[3] = {0.9, 0.0, 0.0}, in_band[3] = {0.5, 0.05, 0.0};
  const double weights[3] = {0.2, 0.3, 0.5};
  // Out of band: taken only while nothing is held, and it fails at p1.
  pxr_candidate_side_node(nullptr, nullptr, uv, out_of_band, &c);
  ASSERT_EQ(c.found, 1);
  EXPECT_EQ(c.in_band, 0);
  EXPECT_LT(c.value, 0.0);
  // Better on both counts: in the band, and the element is valid. The slight bend of 0.05 still
  // scores the full 1.0.
  pxr_candidate_side_node(weights, nullptr, uv, in_band, &c);
  EXPECT_EQ(c.in_band, 1);
  EXPECT_EQ(c.value, 1.0);
  EXPECT_EQ(c.xyz[1], 0.05);
  EXPECT_EQ(c.min_weights[0], 0.2);
  // Once an in-band candidate is held, one from outside the band can no longer replace it.
  pxr_candidate_side_node(nullptr, nullptr, uv, out_of_band, &c);
  EXPECT_EQ(c.xyz[1], 0.05);
  // The mesh itself is left alone.
  EXPECT_EQ(pxr_mesh_vertex(mesh, 4).xyz[0], 0.5);
}

TEST_F(QuadraticPairTest, SharedNodeCandidateKeepsBothElementsValid) {
  pxr_shared_node_candidate c{};
  c.mesh = mesh;
  c.first = 1;
  c.second = 2;
  c.node = 4;
  const P e1 = at(1), e2 = at(2);
  std::copy(e1.begin(), e1.end(), c.end1);
  std::copy(e2.begin(), e2.end(), c.end2);
  c.radius_sq = 0.25;
  // The worst possible starting values, so that the first candidate within the radius is taken
  // even if it breaks an element.
  c.sum = std::numeric_limits<double>::infinity();
  c.values[0] = c.values[1] = -std::numeric_limits<double>::infinity();
  const double uv[2] = {0, 0};
  const double beyond[3] = {0.5, 0.9, 0}, bad[3] = {0.1, 0.3, 0}, good[3] = {0.5, 0.02, 0}, better[3] = {0.5, 0, 0};
  pxr_candidate_shared_node(nullptr, nullptr, uv, beyond, &c);  // outside the radius
  EXPECT_EQ(c.found, 0);
  // At p0 the tangent's part along the side is 4 * 0.1 - 1 = -0.6, which turns the triangle's
  // Jacobian negative there.
  pxr_candidate_shared_node(nullptr, nullptr, uv, bad, &c);
  ASSERT_EQ(c.found, 1);
  EXPECT_LT(c.values[0], 0.0);
  pxr_candidate_shared_node(nullptr, nullptr, uv, good, &c);
  EXPECT_EQ(c.values[0], 1.0);
  EXPECT_EQ(c.values[1], 1.0);
  pxr_candidate_shared_node(nullptr, nullptr, uv, bad, &c);  // rejected: breaks the first element
  EXPECT_EQ(c.xyz[1], 0.02);
  // Both positions score 1.0 for each element, so length decides: the two halves add up to 1 here,
  // against about 1.0008 through (0.5, 0.02).
  pxr_candidate_shared_node(nullptr, nullptr, uv, better, &c);  // both valid, shorter sides
  EXPECT_EQ(c.xyz[1], 0.0);
}

TEST_F(QuadraticPairTest, QuadCentreCandidate) {
  pxr_quad_centre_candidate c{};
  c.mesh = mesh;
  c.element = 2;
  const P centre = at(12);
  std::copy(centre.begin(), centre.end(), c.centre);
  const double uv[2] = {0, 0};
  const double bad[3] = {0.95, -0.05, 0}, near[3] = {0.52, -0.5, 0}, far[3] = {0.4, -0.6, 0};
  pxr_candidate_quad_centre(nullptr, nullptr, uv, bad, &c);
  ASSERT_EQ(c.found, 1);
  EXPECT_LT(c.value, 1.0);
  // Validity goes before distance: this position replaces the one held because its value is
  // higher.
  pxr_candidate_quad_centre(nullptr, nullptr, uv, far, &c);
  EXPECT_EQ(c.value, 1.0);
  // With equal values the distance to the centre decides: 0.02 here against about 0.14 for the one
  // held.
  pxr_candidate_quad_centre(nullptr, nullptr, uv, near, &c);
  EXPECT_EQ(c.xyz[0], 0.52);
  pxr_candidate_quad_centre(nullptr, nullptr, uv, far, &c);  // valid but farther
  EXPECT_EQ(c.xyz[0], 0.52);
}

TEST_F(QuadraticPairTest, WorkRecordQueuesAcrossASide) {
  EXPECT_EQ(pxr_jacobian_work_new(0, 3), nullptr);
  EXPECT_EQ(pxr_jacobian_work_new(3, 0), nullptr);
  pxr_jacobian_work *work = pxr_jacobian_work_new(mesh->vertex_count, mesh->element_count);
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->next->capacity, 11);
  build_vertex_elements();
  // Set beforehand so that the check below shows that queueing clears it on the neighbour.
  pxr_mesh_element(mesh, 2).flags |= kPxrElementJacobianValid;
  const int side[2] = {1, 2};
  // Queues the given element first, then the one across side 1-2, element 2.
  ASSERT_EQ(pxr_jacobian_work_queue_side(mesh, work, 1, 1, side), 0);
  ASSERT_EQ(pxr_jacobian_work_queue_side(mesh, work, 1, 1, side), 0);  // marked: nothing more
  ASSERT_EQ(work->next->count, 2);
  EXPECT_EQ(work->next->items[0], 1);
  EXPECT_EQ(work->next->items[1], 2);
  EXPECT_FALSE(pxr_mesh_element(mesh, 2).flags & kPxrElementJacobianValid);

  work->sampling_factor = 1;
  // The count rises in steps: 0.64 still gives 8, while 0.65 already gives 14.
  EXPECT_EQ(pxr_sample_count(work, 0.64, 1.0), 8);
  EXPECT_EQ(pxr_sample_count(work, 0.65, 1.0), 14);
  EXPECT_EQ(pxr_sample_count(work, 0.01, 1.0), 4);
  pxr_adjust_sampling(mesh, work, 4);
  EXPECT_EQ(work->band_ratio, 0.2);
  // By the end of passes 8 to 13 the factor, set to 1 above, has reached 10 and the band ratio has
  // gone from 0.2 to 0.4.
  for (int pass = 8; pass < 14; ++pass) pxr_adjust_sampling(mesh, work, pass);
  EXPECT_EQ(work->sampling_factor, 10);
  EXPECT_EQ(work->band_ratio, 0.4);
  pxr_jacobian_work_free(work);
  // Freeing null must be accepted and do nothing.
  pxr_jacobian_work_free(nullptr);
}

}  // namespace
