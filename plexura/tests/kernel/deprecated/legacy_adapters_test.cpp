// The older core's reads of the numbered CAD: evaluation with the clamped
// retry, required kinds, tags, user sizes, local size records, element
// kinds and the geometric size of a curve.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "plexura/tests/process_models.h"
#include "quorvane/dcad.h"

namespace {

// The ground plane refusing points left of u = 0.
int refusing_plane(const double *uv, double *xyz, double *du, double *dv, double *duu, double *duv, double *dvv,
                   void *data) {
  // The refusal comes before the plane writes anything, so a point such as (-0.01, 0.5) gives an
  // error and no output. A usable answer there can only come from a second call with u moved back
  // to 0.
  if (uv[0] < 0) return -7;
  return cad_test::plane_surface(uv, xyz, du, dv, duu, duv, dvv, data);
}

// Three answers chosen by the id: 2 fails and leaves h alone, 3 succeeds with the negative size
// -1, and the others give half the id, so 4 gives 2.
quorvane_status_t point_size(int id, double *h, void *) {
  if (id == 2) return -3;  // fails
  *h = id == 3 ? -1 : 0.5 * id;
  return 0;
}
// Adding the id to the parameter shows in one number that both arrived: edge 2 at t = 0.25 gives
// 2.25.
quorvane_status_t edge_size(int id, double t, double *h, void *) {
  *h = id + t;
  return 0;
}
quorvane_status_t face_size(int id, const double uv[2], double *h, void *) {
  *h = id + uv[0];
  return 0;
}
// Switches face_spec between answering and failing. It outlives the fixture, so a test that sets
// it has to put it back to false.
bool g_spec_fails = false;
quorvane_status_t face_spec(int, double *angle, double *chordal, double *minimum, double *maximum, void *) {
  if (g_spec_fails) return -1;
  *angle = 30, *chordal = 0.01, *minimum = 0.1, *maximum = 2;
  return 0;
}

// One unit square face, id 1, in the plane z = 0 with (u,v) = (x,y), bounded by four edges with
// ids 1 to 4. Expected points, derivatives and lengths can therefore be read straight off the
// parameters.
struct LegacyAdapters : legacy_test::LegacySession {
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // Counted from 0 while the CAD ids start at 1: edges[2] is edge 3.
  quorvane_cad_edge_t *edges[4] = {};

  void SetUp() override {
    LegacySession::SetUp();
    quorvane_cad_face_t *f = quorvane_cad_face_new(cad, 1, refusing_plane, &plane);
    // The range is what a refused point is clamped to: u = -0.01 becomes 0, where refusing_plane
    // answers.
    const double urange[2] = {0, 1}, vrange[2] = {0, 1};
    quorvane_cad_face_set_surface_parametric_range(f, urange, vrange);
    quorvane_cad_face_set_tag(f, 41);
    const std::array<double, 2> c[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Edge s + 1 runs from corner s to the next one, and the modulo closes the loop: for s = 3 it
    // goes from vertex 4 back to vertex 1.
    for (int s = 0; s < 4; ++s) edges[s] = process_test::add_edge(f, s + 1, s + 1, (s + 1) % 4 + 1, {c[s], c[(s + 1) % 4]}, 1);
    quorvane_cad_edge_set_tag(edges[2], 77);
    // Each property bit sits on an edge of its own, so the tests can tell them apart: 2 on edge 1,
    // 4 on edge 2, 8 on edge 4 and none on edge 3.
    quorvane_cad_edge_set_property(edges[0], 2);
    quorvane_cad_edge_set_property(edges[1], 4);
    quorvane_cad_edge_set_property(edges[3], 8);
    // The tables are built from the session alone, so the finished model has to be set on it
    // first.
    ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
    ASSERT_EQ(pxr_build_legacy_cad_tables(session), 0);
  }
};

TEST_F(LegacyAdapters, EvaluationRetriesClampedAndEdgesRunOnTheirCurves) {
  const double uv[2] = {-0.01, 0.5};
  double xyz[3] = {}, su[3] = {}, sv[3] = {};
  EXPECT_EQ(pxr_core_face_point(session, 1, uv, xyz), 0);
  // Exactly 0, not -0.01: the point is the one evaluated at the clamped u.
  EXPECT_EQ(xyz[0], 0);
  EXPECT_EQ(xyz[1], 0.5);
  EXPECT_EQ(pxr_core_face_first_derivatives(session, 1, uv, su, sv), 0);
  EXPECT_EQ(su[0], 1);
  EXPECT_EQ(pxr_core_face_point(session, 2, uv, xyz), -1);  // no such face
  // The patch meshers' point of patch 1 is its face's.
  double through_patch[3] = {};
  EXPECT_EQ(pxr_patch_face_point(session->work, 1, uv, through_patch), 0);
  EXPECT_EQ(through_patch[1], 0.5);

  // Both ends start equal, so a call that wrote neither would fail the tmin < tmax check.
  double tmin = -1, tmax = -1, e[2] = {};
  ASSERT_EQ(pxr_core_edge_range(session, 1, 2, &tmin, &tmax), 0);
  EXPECT_LT(tmin, tmax);
  EXPECT_EQ(pxr_core_edge_uv_point(session, 1, 2, tmin, e), 0);
  // Edge 2 starts at the second corner, (u,v) = (1, 0).
  EXPECT_DOUBLE_EQ(e[0], 1);
  EXPECT_DOUBLE_EQ(e[1], 0);
  EXPECT_EQ(pxr_core_edge_uv_point(session, 1, 5, tmin, e), -1);
}

TEST_F(LegacyAdapters, OlderCoreAnswersThePatchMeshers) {
  pxr_install_core_adapters(session);
  const double uv[2] = {0.25, 0.5};
  double out[3] = {}, xyz[3] = {}, normal[3] = {};
  pxr_xotms_iso_metric_in_uv(w, 1, 0, uv, 2, out);
  // Size 2 gives 1 / 2^2 = 0.25 in each direction. The plane's u and v derivatives are orthogonal
  // unit vectors, so nothing is stretched and the mixed term stays 0.
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{0.25, 0, 0.25}));
  // The six values are the upper triangle of a symmetric 3D metric, row by row: diagonal 4, 9, 1.
  // Restricted to the plane's x and y directions it leaves (4, 0, 9), and the z entry drops out.
  const double metric[6] = {4, 0, 0, 9, 0, 1};
  pxr_xotms_aniso_metric_in_uv(w, 1, 0, uv, metric, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{4, 0, 9}));
  EXPECT_EQ(pxr_xotms_face_point(w, 1, uv, xyz), 0);
  EXPECT_EQ(xyz[1], 0.5);
  const double a[2] = {0, 0}, b[2] = {1, 0}, c[2] = {0, 1};
  EXPECT_DOUBLE_EQ(pxr_xotms_triangle_shape(w, 1, a, b, c, normal), 0.25);
  // Swapping two corners reverses the triangle, which changes the sign of the shape but not its
  // amount.
  EXPECT_DOUBLE_EQ(pxr_xotms_triangle_shape(w, 1, a, c, b, normal), -0.25);
}

TEST_F(LegacyAdapters, KindsTagsAndRequiredDiscretisations) {
  int kind = -1;
  // Bit 2 reads as kind 1 and bit 4 as kind 2. Edge 4 carries bit 8 and still has kind 0, because
  // that bit is reported by the required discretisation query instead.
  const int expected_kinds[] = {1, 2, 0, 0};
  for (int i = 1; i <= 4; ++i) {
    pxr_core_edge_required_kind(session, i, &kind);
    EXPECT_EQ(kind, expected_kinds[i - 1]) << i;
  }
  for (int outside : {0, 5}) {
    // Reset to -1 so that the 0 expected for an unknown edge must have been written by the call.
    kind = -1;
    pxr_core_edge_required_kind(session, outside, &kind);
    EXPECT_EQ(kind, 0);
  }
  EXPECT_EQ(pxr_core_edge_has_required_discretisation(session, 1, 4), 1);  // property bit 8
  EXPECT_EQ(pxr_core_edge_has_required_discretisation(session, 1, 1), 0);
  EXPECT_EQ(pxr_core_edge_has_required_discretisation(session, 2, 1), 0);
  int count = -1;
  pxr_core_edge_segment_count(session, 1, 1, &count);
  EXPECT_EQ(count, 0);

  int tag = -1;
  pxr_cad_edge_tag(session, 3, &tag);
  EXPECT_EQ(tag, 77);
  pxr_cad_face_tag(session, 1, &tag);
  EXPECT_EQ(tag, 41);
  pxr_cad_point_tag(session, 2, &tag);
  EXPECT_EQ(tag, 2);  // no vertex tags: the key is the id
  for (auto query : {pxr_cad_edge_tag, pxr_cad_face_tag, pxr_cad_point_tag})
    for (int outside : {0, 99}) {
      tag = -1;
      query(session, outside, &tag);
      EXPECT_EQ(tag, 0);
    }
}

TEST_F(LegacyAdapters, UserSizesOnlyTakeAPositiveAnswer) {
  ASSERT_EQ(quorvane_plexura_set_sizemap_iso_cad_point(session, point_size, nullptr), QUORVANE_STATUS_OK);
  ASSERT_EQ(quorvane_plexura_set_sizemap_iso_cad_edge(session, edge_size, nullptr), QUORVANE_STATUS_OK);
  ASSERT_EQ(quorvane_plexura_set_sizemap_iso_cad_face(session, face_size, nullptr), QUORVANE_STATUS_OK);
  double h = 9;
  pxr_user_size_at_cad_point(session, 4, &h);  // internal point 4 is CAD vertex 4
  EXPECT_EQ(h, 2);
  h = 9;
  pxr_user_size_at_cad_point(session, 2, &h);  // failing callback
  EXPECT_EQ(h, 9);
  pxr_user_size_at_cad_point(session, 3, &h);  // non-positive answer
  EXPECT_EQ(h, 9);
  pxr_user_size_on_face_edge(session, 1, 2, 0.25, &h);
  EXPECT_EQ(h, 2.25);
  const double uv[2] = {0.5, 0};
  pxr_user_size_on_face(session, 1, uv, &h);
  EXPECT_EQ(h, 1.5);
  // face_size would have answered 3.5 for id 3, so the 1.5 left from the call before shows that
  // its answer was not taken.
  pxr_user_size_on_face(session, 3, uv, &h);  // no such face
  EXPECT_EQ(h, 1.5);
}

TEST_F(LegacyAdapters, LocalSizeRecordsAndElementKinds) {
  EXPECT_EQ(pxr_build_local_size_records(session), 0);
  EXPECT_EQ(pxr_face_local_size_record(session, 1), nullptr);  // no size map of type 5
  ASSERT_EQ(quorvane_plexura_set_param(session, "geometric_size_mode", "local"), 0);
  // The slot holds one general function type, hence the cast. The function must have exactly the
  // signature through which the records' builder calls it.
  session->size_callbacks[kPxrCallbackType5] = {reinterpret_cast<quorvane_sizemap_fn>(face_spec), nullptr};
  for (bool fails : {false, true}) {
    g_spec_fails = fails;
    // A failing callback does not fail the build: it still returns 0, and face 1 still gets a
    // record.
    ASSERT_EQ(pxr_build_local_size_records(session), 0);
    const pxr_local_geometric_size *r = pxr_face_local_size_record(session, 1);
    ASSERT_NE(r, nullptr);
    // A failing callback gives the defaults.
    EXPECT_EQ(r->angle, fails ? 0 : 30);
    EXPECT_EQ(r->minimum, fails ? 0 : 0.1);
    // 2 sin(30 degrees) = 1. The default of 2 goes with an angle of 0, so it is a value of its own
    // and not computed from that angle.
    EXPECT_NEAR(r->two_sin, fails ? 2 : 1, 1e-12);
    EXPECT_EQ(pxr_face_local_size_record(session, 2), nullptr);
  }
  g_spec_fails = false;

  std::strcpy(w->xos.element, "q1.1");
  EXPECT_EQ(pxr_core_set_face_element_kind(session, 1), w);  // no map: left as it is
  EXPECT_STREQ(w->xos.element, "q1.1");
}

TEST_F(LegacyAdapters, GeometricSizeOfACurve) {
  const double ends[6] = {0, 0, 0, 1, 0, 0};
  quorvane_cad_wire_t *line = quorvane_cad_wire_new_newton1(cad, 9, 2, ends);
  ASSERT_NE(line, nullptr);
  w->xos.hgeomin = 0.05, w->xos.hgeomax = 3;
  // The straight line has curvature 0, so the floor 1e-3 stands in for it. That means a radius of
  // 1000, far above hgeomax = 3.
  w->xos_glo.kappamin = 1e-3, w->xos_glo.lambdac = 0.5;
  double h = 0;
  struct Case {
    const char *name;
    int flag;
    int status;
    double size;
  };
  // Flags 0 and 5 both leave 1e38 as the size, so only the status tells "no limit" from an error.
  // The unknown flag stays last because its message is checked after the loop.
  const Case cases[] = {
      {"no geometric size", 0, 0, 1e38},
      {"a straight line: the curvature floor, capped", 1, 0, 3},
      {"forced zero, raised to the minimum", 2, 0, 0.05},
      {"unknown flag", 5, -1, 1e38},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    w->xos.hgeo_flag = c.flag;
    w->error = {};
    EXPECT_EQ(set_hgeoc_session(session, line, nullptr, &h, 0.5), c.status);
    EXPECT_EQ(h, c.size);
  }
  EXPECT_STREQ(w->error.text, "set_hgeoc: hgeo_flag=5\n");

  // A curve that does not move has no curvature.
  const double same[6] = {1, 1, 1, 1, 1, 1};
  quorvane_cad_wire_t *still = quorvane_cad_wire_new_newton1(cad, 10, 2, same);
  ASSERT_NE(still, nullptr);
  // The loop left the flag at 5, which fails by itself. With 1 the -1 can only come from the
  // curve, and the record cases below need this flag too.
  w->xos.hgeo_flag = 1;
  EXPECT_EQ(set_hgeoc_session(session, still, nullptr, &h, 0.5), -1);

  // A settings record: b = 1000 on the line times its 2 sin 1e-3, then its
  // minimum and maximum.
  w->xos.hgeomax = 1e6;
  pxr_local_geometric_size record{};
  // The minimum 0.5 lies below the product 1000 * 1e-3 = 1 and the maximum is infinite, so neither
  // changes the first result.
  record.two_sin = 1e-3, record.minimum = 0.5, record.maximum = std::numeric_limits<double>::infinity();
  EXPECT_EQ(set_hgeoc_session(session, line, &record, &h, 0.5), 0);
  EXPECT_DOUBLE_EQ(h, 1);
  record.minimum = 2;
  EXPECT_EQ(set_hgeoc_session(session, line, &record, &h, 0.5), 0);
  EXPECT_EQ(h, 2);
  record.minimum = 0, record.maximum = 0.2;
  EXPECT_EQ(set_hgeoc_session(session, line, &record, &h, 0.5), 0);
  EXPECT_EQ(h, 0.2);
  // The record's maximum would bring 1 down to 0.01, but the global hgeomin = 0.05 has the last
  // word.
  record.maximum = 0.01;  // below hgeomin: the minimum
  EXPECT_EQ(set_hgeoc_session(session, line, &record, &h, 0.5), 0);
  EXPECT_EQ(h, 0.05);
}

}  // namespace

namespace {

// Edge parameters from the discrete CAD: five vertices spaced by a quarter
// along edge 1 with both end bits (the ends left out of the list) give 7
// lengths from 0 to the support's length, on edge 2 without them 5.
TEST_F(LegacyAdapters, DiscreteCadEdgeParametersAreLengths) {
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
  ASSERT_NE(dcad, nullptr);
  for (int e = 0; e < 2; ++e) {
    quorvane_dcad_edge_discretization_t *disc = nullptr;
    ASSERT_EQ(quorvane_dcad_get_edge_discretization(dcad, edges[e], &disc), QUORVANE_STATUS_OK);
    ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_count(disc, 5), QUORVANE_STATUS_OK);
    for (int k = 1; k <= 5; ++k) {
      // Edge 1 runs along y = 0 and edge 2 along x = 1, both of length 1, so the length at each
      // vertex equals its t.
      const double t = (k - 1) / 4.0, xyz[3] = {e == 0 ? t : 1, e == 0 ? 0 : t, 0};
      ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_coordinates(disc, k, t, nullptr, xyz),
                QUORVANE_STATUS_OK);
    }
    if (e == 0) quorvane_dcad_edge_discretization_set_property(disc, 2 | 4);
  }
  session->dcad = dcad;
  // With both end bits the support's ends are added to the five vertices, which already include
  // them, so 0 and 1 appear twice and the list holds segments of length zero.
  const std::vector<double> expected[2] = {{0, 0, 0.25, 0.5, 0.75, 1, 1}, {0, 0.25, 0.5, 0.75, 1}};
  for (int e = 0; e < 2; ++e) {
    SCOPED_TRACE(e + 1);
    xos_curve c{};
    ASSERT_EQ(pxr_edge_params_from_dcad(w, 1, e + 1, &c), 1);
    ASSERT_EQ(c.n, static_cast<int>(expected[e].size()));
    for (int k = 1; k <= c.n; ++k) EXPECT_NEAR(c.s3d[k], expected[e][k - 1], 1e-12) << k;
    c.imposed = 1;  // already imported: left as it is
    EXPECT_EQ(pxr_edge_params_from_dcad(w, 1, e + 1, &c), 1);
    EXPECT_EQ(c.n, static_cast<int>(expected[e].size()));
    pxr_curve_record_free(&c);
  }
  xos_curve none{};
  EXPECT_EQ(pxr_edge_params_from_dcad(w, 1, 3, &none), 0);  // no discretisation of edge 3
  // Detached before the delete, so the session is not left pointing at freed memory.
  session->dcad = nullptr;
  quorvane_dcad_delete(dcad);
}

// The support of edge 2 written from a record and read back: the same
// parameters, (u,v) and points, the arc lengths from them.
TEST_F(LegacyAdapters, EdgeSupportsReadBackAsWritten) {
  xos_curve r{};
  r.n = 3;
  // t is counted from 1 and its first entry is filler, while uv and xyz start at 0: point k has
  // its (u,v) at 2 * (k - 1). The arrays are local and r only borrows them, so r must not go to
  // pxr_curve_record_free as back does.
  double t[4] = {0, 0, 0.3, 1}, uv[6] = {1, 0, 1, 0.3, 1, 1}, xyz[9] = {1, 0, 0, 1, 0.3, 0, 1, 1, 0};
  r.t = t, r.uv = uv, r.xyz = xyz;
  ASSERT_EQ(pxr_write_edge_supports(session, 1, 2, &r), 1);
  xos_curve back{};
  ASSERT_EQ(pxr_read_edge_supports(session, 1, 2, &back), 1);
  ASSERT_EQ(back.n, 3);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(back.t[k], t[k]);
    for (int a = 0; a < 2; ++a) EXPECT_EQ(back.uv[2 * (k - 1) + a], uv[2 * (k - 1) + a]);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(back.xyz[3 * (k - 1) + a], xyz[3 * (k - 1) + a]);
  }
  // r carries no lengths, so these are computed on reading. The last is a sum, 0.3 + 0.7, hence
  // the tolerance where the copied values are compared exactly.
  EXPECT_EQ(back.s3d[1], 0);
  EXPECT_NEAR(back.s3d[3], 1, 1e-12);
  EXPECT_NEAR(back.s2d[2], 0.3, 1e-12);
  pxr_curve_record_free(&back);
  EXPECT_EQ(pxr_write_edge_supports(session, 1, 9, &r), 0);  // no such edge
}

}  // namespace
