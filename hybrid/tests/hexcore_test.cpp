// The hexahedral core's hexa call through a recording table of entry
// points, its message relay, and the stage's failure paths.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "hybrid/src/hyb_hexcore.h"
#include "hybrid/tests/hyb_fixture.h"
#include "quorvane/mesh_file.h"
#include "quorvane/message.h"
#include "testing/surface_io.h"

namespace {

// What the stage asked of the hexa library, and the failure to give.
struct Recorder {
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<int> vertex_tags;  // of the surface handed over
  int sizemaps = 0, deleted = 0, created = 0;
  int fail_sizemap = 0, fail_compute = 0;
};
Recorder *recorded = nullptr;
int fake_session;  // any address stands for the session

quorvane_hexa_session_t *fake_new(quorvane_context_t *) {
  ++recorded->created;
  return reinterpret_cast<quorvane_hexa_session_t *>(&fake_session);
}
quorvane_status_t fake_banner(quorvane_hexa_session_t *, int) { return 0; }
quorvane_status_t fake_callback(quorvane_hexa_session_t *, quorvane_message_callback_t, void *) { return 0; }
quorvane_status_t fake_surface(quorvane_hexa_session_t *, quorvane_mesh_t *m) {
  int n = 0;
  quorvane_mesh_get_vertex_count(m, &n);
  recorded->vertex_tags.assign(static_cast<std::size_t>(n), 0);
  for (int i = 1; i <= n; ++i) quorvane_mesh_get_vertex_tag(m, i, &recorded->vertex_tags[static_cast<std::size_t>(i - 1)]);
  return 0;
}
quorvane_status_t fake_sizemap(quorvane_hexa_session_t *, quorvane_sizemap_t *) {
  recorded->params.emplace_back("(size map)", "");
  ++recorded->sizemaps;
  return recorded->fail_sizemap ? -1 : 0;
}
quorvane_status_t fake_param(quorvane_hexa_session_t *, const char *name, const char *value) {
  recorded->params.emplace_back(name, value);
  return 0;
}
quorvane_status_t fake_compute(quorvane_hexa_session_t *) { return recorded->fail_compute ? -1 : 0; }
quorvane_mesh_t *fake_result = nullptr;  // what get_mesh hands out, null: it fails
quorvane_status_t fake_get(quorvane_hexa_session_t *, quorvane_mesh_t **m) {
  *m = fake_result;
  return fake_result ? 0 : -1;
}
quorvane_status_t fake_regain(quorvane_hexa_session_t *, quorvane_mesh_t *) { return 0; }
void fake_delete(quorvane_hexa_session_t *) { ++recorded->deleted; }

const hyb_hexa_entries kFake = {fake_new,   fake_banner,  fake_callback, fake_surface, fake_sizemap,
                                fake_param, fake_compute, fake_get,      fake_regain,  fake_delete};

struct HybridHexcore : HybridSessionTest {
  Recorder rec;
  void SetUp() override {
    HybridSessionTest::SetUp();
    recorded = &rec;
    hyb_hexa_entries_set(&kFake);
  }
  void TearDown() override {
    hyb_hexa_entries_set(nullptr);
    recorded = nullptr;
    HybridSessionTest::TearDown();
  }
};

hyb_front *sphere_front(int levels) {
  const qv_surfaces::Surface s = qv_surfaces::icosphere(levels);
  std::vector<hyb_vertex_record> v(s.xyz.size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i].x = s.xyz[i][0], v[i].y = s.xyz[i][1], v[i].z = s.xyz[i][2];
  std::vector<hyb_face_record> t(s.triangles.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    hyb_set_triangle_record(t.data(), static_cast<int>(i), s.triangles[i][0], s.triangles[i][1], s.triangles[i][2], 1);
    t[i].v[kHybFaceKind] = 3, t[i].v[kHybFaceVertex + 3] = -1;
  }
  return hyb_front_new(static_cast<int>(t.size()), 0, t.data(), nullptr, static_cast<int>(v.size()), v.data());
}

TEST_F(HybridHexcore, ParametersInOrderAndEveryFailureReleases) {
  hyb_front *front = sphere_front(1);
  ASSERT_NE(front, nullptr);
  // A cartesian core: its generation, the global size twice, no size map.
  hyb_hexcore_params p{3, 0, 0, 1e-7, 1, 0, 1, 1};
  EXPECT_EQ(hyb_hexa_mesher_run(context, front, &p), nullptr);  // the fake gives no mesh
  const std::vector<std::pair<std::string, std::string>> cartesian = {
      {"element_generation", "cartesian"}, {"min_size", "9.9999999999999995e-08"}, {"max_size", "9.9999999999999995e-08"},
      {"compute_ridges", "yes"}, {"tags", "clear"}, {"flatten_hexa_sides", "yes"}, {"verbose", "0"},
      {"max_number_of_threads", "3"}, {"components", "all"}};
  EXPECT_EQ(rec.params, cartesian);
  EXPECT_EQ(rec.deleted, 1);
  // Otherwise: the size map, then the sizes; the user's only when above 0.
  rec.params.clear();
  p = hyb_hexcore_params{2, 0.05, 0, 0, 0, 11, 1, 1};
  testing::internal::CaptureStdout();
  EXPECT_EQ(hyb_hexa_mesher_run(context, front, &p), nullptr);
  testing::internal::GetCapturedStdout();
  ASSERT_GE(rec.params.size(), 3u);
  EXPECT_EQ(rec.params[0].first, "(size map)");
  EXPECT_EQ(rec.params[1], (std::pair<std::string, std::string>{"min_size", "0.050000000000000003"}));
  EXPECT_EQ(rec.params[2].first, "max_size");  // the front's longest average edge
  EXPECT_GT(std::stod(rec.params[2].second), 0.05);
  EXPECT_EQ(rec.params.back(), (std::pair<std::string, std::string>{"components", "all"}));
  EXPECT_EQ(rec.params[rec.params.size() - 3], (std::pair<std::string, std::string>{"verbose", "10"}));
  // A user max below the front's shortest average edge bounds the min too.
  rec.params.clear();
  p = hyb_hexcore_params{2, 0, 1e-3, 0, 0, 0, 1, 1};
  EXPECT_EQ(hyb_hexa_mesher_run(context, front, &p), nullptr);
  ASSERT_GE(rec.params.size(), 3u);
  EXPECT_EQ(rec.params[1], (std::pair<std::string, std::string>{"min_size", "0.001"}));
  EXPECT_EQ(rec.params[2], (std::pair<std::string, std::string>{"max_size", "0.001"}));
  // A refused size map and a failing compute release everything (ASan).
  rec.fail_sizemap = 1;
  EXPECT_EQ(hyb_hexa_mesher_run(context, front, &p), nullptr);
  rec.fail_sizemap = 0, rec.fail_compute = 1;
  EXPECT_EQ(hyb_hexa_mesher_run(context, front, &p), nullptr);
  EXPECT_EQ(rec.deleted, rec.created);
  hyb_front_free(front);
}

TEST_F(HybridHexcore, AFrontWithoutEdgesPassesNoMaxSizeAndUnusedVerticesTagMinusOne) {
  // Two triangles over vertices 0..3 and 5: vertex 4 is used by no face.
  hyb_vertex_record v[6] = {};
  const double xyz[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}, {1, 1, 1}};
  for (int i = 0; i < 6; ++i) v[i].x = xyz[i][0], v[i].y = xyz[i][1], v[i].z = xyz[i][2];
  hyb_face_record t[2] = {};
  hyb_set_triangle_record(t, 0, 0, 1, 2, 1);
  hyb_set_triangle_record(t, 1, 3, 5, 1, 1);
  for (auto &r : t) r.v[kHybFaceKind] = 3, r.v[kHybFaceVertex + 3] = -1;
  {
    hyb_front *used = hyb_front_new(2, 0, t, nullptr, 6, v);
    ASSERT_NE(used, nullptr);
    hyb_hexcore_params p{1, 0, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(hyb_hexa_mesher_run(context, used, &p), nullptr);
    EXPECT_EQ(rec.vertex_tags, (std::vector<int>{0, 0, 0, 0, -1, 0}));
    hyb_front_free(used);
  }
  rec.params.clear();
  hyb_front *front = hyb_front_new(0, 0, nullptr, nullptr, 2, v);
  ASSERT_NE(front, nullptr);
  hyb_hexcore_params p{1, 0, 0, 0, 0, 0, 1, 1};
  EXPECT_EQ(hyb_hexa_mesher_run(context, front, &p), nullptr);
  ASSERT_FALSE(rec.params.empty());
  EXPECT_EQ(rec.params[0].first, "(size map)");
  for (const auto &[name, value] : rec.params) EXPECT_NE(name, "max_size") << value;
  EXPECT_EQ(rec.deleted, rec.created);
  hyb_front_free(front);
}

TEST_F(HybridHexcore, AFailingCoreWarnsAndTheRunEndsWithTetrahedra) {
  rec.fail_compute = 1;
  qv_surfaces::Surface s = qv_surfaces::icosphere(2);
  for (auto &t : s.triangles) std::swap(t[1], t[2]);
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, s);
  ASSERT_EQ(quorvane_hybrid_set_surface_mesh(session, in), 0);
  ASSERT_EQ(set("number_of_boundary_layers", "1"), 0);
  ASSERT_EQ(set("element_generation", "hexa_dominant"), 0);
  EXPECT_EQ(quorvane_hybrid_compute_mesh(session), 0);
  bool warned = false;
  for (const auto &m : recorder.messages) warned = warned || (m.code == 8008491 && m.description == "unable to compute hexcore\n");
  EXPECT_TRUE(warned);
  quorvane_hybrid_session_delete(session);
  session = nullptr;
  quorvane_mesh_delete(in);
}

// A column of n unit cubes standing on one result quadrangle, inside a
// box 0.1 wider on every side: layer k of the peeling is cube k.
quorvane_mesh_t *column(quorvane_context_t *ctx, int n) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(ctx);
  quorvane_mesh_set_vertex_count(m, 4 * (n + 1));
  for (int z = 0; z <= n; ++z)
    for (int c = 0; c < 4; ++c) {
      const double xyz[3] = {double(c == 1 || c == 2), double(c >= 2), double(z)};
      quorvane_mesh_set_vertex_coordinates(m, 4 * z + c + 1, xyz);
    }
  quorvane_mesh_set_quadrangle_count(m, 1);
  const int q[4] = {1, 2, 3, 4};
  quorvane_mesh_set_quadrangle_vertices(m, 1, q);
  quorvane_mesh_set_hexahedron_count(m, n);
  for (int z = 0; z < n; ++z) {
    int h[8];
    for (int c = 0; c < 4; ++c) h[c] = 4 * z + c + 1, h[4 + c] = 4 * (z + 1) + c + 1;
    quorvane_mesh_set_hexahedron_vertices(m, z + 1, h);
  }
  return m;
}

TEST_F(HybridHexcore, PeelingTestsLayersTwoToAHundredAndKeepsTheRest) {
  std::vector<int> refs;
  qv_surfaces::Surface box = qv_surfaces::six_reference_box(1, refs);
  for (auto &p : box.xyz) p = {-0.1 + 1.2 * p[0], -0.1 + 1.2 * p[1], -0.1 + 105.2 * p[2]};
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, box);
  for (const int n : {105, 0, 101, 102}) {
    SCOPED_TRACE(n);
    fake_result = column(context, n);
    kmesh *k = kmesh_new_from_mesh(context, in, 0, 0);
    ASSERT_NE(k, nullptr);
    const int nv = k->vertex_count;
    // With the orientation word set, a quadrangle already there is turned,
    // the appended ones are not.
    const bool turned = n == 101;
    if (turned) {
      ASSERT_TRUE(kmesh_reserve(k->quadrangles, k->quadrangle_capacity, 1));
      k->quadrangle_count = hyb_set_quad_record(k->quadrangles, 0, 0, 1, 2, 3, 7);
      k->orientation = 1;
    }
    const int status = hyb_hexcore_fill(session, k);
    if (turned) {
      const int *q = k->quadrangles[0].v + kHybFaceVertex;
      EXPECT_EQ(std::vector<int>(q, q + 4), (std::vector<int>{0, 3, 2, 1}));
      EXPECT_EQ(k->quadrangles[0].v[kHybFaceRef], 7);
      // The checks below see the appended six only.
      for (int i = 0; i + 1 < k->quadrangle_count; ++i) k->quadrangles[i] = k->quadrangles[i + 1];
      --k->quadrangle_count;
    }
    if (n == 101 || n == 102) {
      // One kept cube: its six faces in the face table's order, its
      // vertices numbered by first use; two: the face they share is gone.
      EXPECT_EQ(status, 0);
      ASSERT_EQ(k->hexahedron_count, n - 100);
      EXPECT_EQ(k->quadrangle_count, n == 101 ? 6 : 10);
      if (n == 101) {
        const int *q = k->quadrangles[0].v + kHybFaceVertex;
        EXPECT_EQ(std::vector<int>(q, q + 4), (std::vector<int>{nv, nv + 1, nv + 2, nv + 3}));  // (3, 0, 4, 7)
        const int *h = k->hexahedra[0].v + kHybVolumeVertex;
        EXPECT_EQ(std::vector<int>(h, h + 8),
                  (std::vector<int>{nv + 1, nv + 6, nv + 7, nv, nv + 2, nv + 5, nv + 4, nv + 3}));
      }
    } else if (n == 0) {
      EXPECT_EQ(status, -1);  // nothing to keep
      EXPECT_EQ(k->hexahedron_count, 0);
      EXPECT_EQ(k->vertex_count, nv);
    } else {
      // Every box near the walls: layers 1 to 100 go, cubes 101 to 105
      // stay untested, with the 22 quadrangles around them (ref 1) and
      // their 24 vertices numbered by first use.
      EXPECT_EQ(status, 0);
      EXPECT_EQ(k->hexahedron_count, 5);
      EXPECT_EQ(k->quadrangle_count, 22);
      EXPECT_EQ(k->vertex_count, nv + 24);
      for (int q = 0; q < k->quadrangle_count; ++q) EXPECT_EQ(k->quadrangles[q].v[kHybFaceRef], 1);
      for (int h = 0; h < k->hexahedron_count; ++h) EXPECT_EQ(k->hexahedra[h].v[kHybVolumeRef], 0);
      for (int v = nv; v < k->vertex_count; ++v) {
        EXPECT_GE(k->vertices[v].z, 100);
        EXPECT_EQ(k->vertices[v].kind, 2);
      }
    }
    kmesh_free(k);
    quorvane_mesh_delete(fake_result);
    fake_result = nullptr;
  }
  quorvane_mesh_delete(in);
}

TEST_F(HybridHexcore, SubdomainRecoveryRejectsEveryHexahedronOfRefThree) {
  // Four cubes far from the walls of a large box: the first (on the result
  // quadrangle) always goes; of the others only the one of ref 3 goes, and
  // only with subdomain recovery.
  std::vector<int> refs;
  qv_surfaces::Surface box = qv_surfaces::six_reference_box(1, refs);
  for (auto &p : box.xyz)
    for (double &c : p) c = -50 + 100 * c;
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, box);
  for (const int recovery : {0, 1}) {
    SCOPED_TRACE(recovery);
    fake_result = column(context, 4);
    const int three = 3;
    quorvane_mesh_set_hexahedron_tag(fake_result, 3, &three);
    session->use_subdomain_recovery = recovery;
    kmesh *k = kmesh_new_from_mesh(context, in, 0, 0);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(hyb_hexcore_fill(session, k), 0);
    ASSERT_EQ(k->hexahedron_count, recovery ? 2 : 3);
    std::vector<double> bottoms;
    for (int h = 0; h < k->hexahedron_count; ++h) {
      double low = 1e9;
      for (int i = 0; i < 8; ++i) low = std::min(low, k->vertices[k->hexahedra[h].v[kHybVolumeVertex + i]].z);
      bottoms.push_back(low);
    }
    EXPECT_EQ(bottoms, recovery ? (std::vector<double>{1, 3}) : (std::vector<double>{1, 2, 3}));
    kmesh_free(k);
    quorvane_mesh_delete(fake_result);
    fake_result = nullptr;
  }
  quorvane_mesh_delete(in);
}

TEST_F(HybridHexcore, ACartesianCoreRejectsOnlyTrueOverlaps) {
  // The column of four cubes far from the walls, a layer element beside
  // the third cube (z 2.2..2.8) a gap away in x: a cartesian core grows no
  // hexahedron box, so only an element whose own box (grown by 0.01 of its
  // diagonal) reaches that cube rejects it; otherwise the margins reach
  // every tested cube across the gap.
  std::vector<int> refs;
  qv_surfaces::Surface box = qv_surfaces::six_reference_box(1, refs);
  for (auto &p : box.xyz)
    for (double &c : p) c = -50 + 100 * c;
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, box);
  struct Row {
    int cartesian;
    double gap;
    std::vector<double> kept;  // bottoms of the kept cubes
  };
  const Row rows[] = {{1, 0.05, {1, 2, 3}}, {1, 0, {1, 3}}, {0, 0.05, {}}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.cartesian * 10 + row.gap);
    fake_result = column(context, 4);
    session->cartesian_core = row.cartesian;
    kmesh *k = kmesh_new_from_mesh(context, in, 0, 0);
    ASSERT_NE(k, nullptr);
    ASSERT_TRUE(kmesh_reserve_vertices(k, k->vertex_count + 8));
    ASSERT_TRUE(kmesh_reserve(k->hexahedra, k->hexahedron_capacity, 1));
    int c[8];
    for (int i = 0; i < 8; ++i)
      c[i] = kmesh_push_vertex(k, 0, 1 + row.gap + double(i % 4 == 1 || i % 4 == 2), double(i % 4 >= 2), 2.2 + 0.6 * (i / 4));
    k->hexahedron_count = hyb_set_hexa_record(k->hexahedra, 0, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 0);
    const int status = hyb_hexcore_fill(session, k);
    EXPECT_EQ(status, row.kept.empty() ? -1 : 0);
    std::vector<double> bottoms;
    for (int h = 1; h < k->hexahedron_count; ++h) {
      double low = 1e9;
      for (int i = 0; i < 8; ++i) low = std::min(low, k->vertices[k->hexahedra[h].v[kHybVolumeVertex + i]].z);
      bottoms.push_back(low);
    }
    EXPECT_EQ(bottoms, row.kept);
    kmesh_free(k);
    quorvane_mesh_delete(fake_result);
    fake_result = nullptr;
  }
  quorvane_mesh_delete(in);
}

// The core in its in-memory mesh, written as "hexcore-test.mesh" to the
// debug directory when extra dumps are asked, and only then: the front's
// vertices and triangles first, then the result's vertices tagged with the
// number of rejected hexahedra around them, the kept hexahedra (tag 3) and
// the quadrangles bounding them.
TEST_F(HybridHexcore, TheCoreIsDumpedOnlyWhenExtraDumpsAreAsked) {
  std::vector<int> refs;
  qv_surfaces::Surface box = qv_surfaces::six_reference_box(1, refs);
  for (auto &p : box.xyz) p = {-0.1 + 1.2 * p[0], -0.1 + 1.2 * p[1], -0.1 + 105.2 * p[2]};
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, box);
  char made[] = "/tmp/hexcoreXXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string dump = std::string(made) + "/hexcore-test.mesh";
  for (const int asked : {0, 1}) {
    SCOPED_TRACE(asked);
    fake_result = column(context, 105);
    kmesh *k = kmesh_new_from_mesh(context, in, 0, 0);
    ASSERT_NE(k, nullptr);
    k->debug = 1;  // the other dumps' switch says nothing here
    k->debug_dir = made;
    k->extra_debug_dumps = asked;
    const int front_vertices = k->vertex_count;
    EXPECT_EQ(hyb_hexcore_fill(session, k), 0);
    EXPECT_EQ(k->hexahedron_count, 5);
    kmesh_free(k);
    quorvane_mesh_delete(fake_result);
    fake_result = nullptr;
    quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(context, dump.c_str());
    EXPECT_EQ(m != nullptr, asked == 1);
    if (!m) continue;
    int nv = 0, nt = 0, nq = 0, nh = 0;
    quorvane_mesh_get_vertex_count(m, &nv);
    quorvane_mesh_get_triangle_count(m, &nt);
    quorvane_mesh_get_quadrangle_count(m, &nq);
    quorvane_mesh_get_hexahedron_count(m, &nh);
    EXPECT_EQ(nv, front_vertices + 4 * 106);
    EXPECT_EQ(nt, static_cast<int>(box.triangles.size()));
    EXPECT_EQ(nq, 22);
    ASSERT_EQ(nh, 5);
    for (int h = 1; h <= nh; ++h) {
      int tag = 0, v[8];
      quorvane_mesh_get_hexahedron_tag(m, h, &tag);
      EXPECT_EQ(tag, 3);
      quorvane_mesh_get_hexahedron_vertices(m, h, v);
      for (int i = 0; i < 8; ++i) EXPECT_GT(v[i], front_vertices);
    }
    // Level z of the column: 1 rejected cube below the first and above
    // the hundredth level, 2 between, none above.
    for (const auto &[z, around] : std::vector<std::pair<int, int>>{{0, 1}, {50, 2}, {100, 1}, {103, 0}}) {
      int tag = -1;
      quorvane_mesh_get_vertex_tag(m, front_vertices + 4 * z + 1, &tag);
      EXPECT_EQ(tag, around) << z;
    }
    quorvane_mesh_delete(m);
    std::remove(dump.c_str());
  }
  rmdir(made);
  quorvane_mesh_delete(in);
}

TEST(HybridHexcoreBoxes, TouchingAtOneCoordinateOverlaps) {
  const double hexa[6] = {0, 0, 0, 1, 1, 1};
  struct Row {
    std::array<double, 6> item;
    bool overlaps;
  };
  const Row rows[] = {{{1, 0.2, 0.2, 2, 0.8, 0.8}, true},          // a face flush in x
                      {{1, 1, 1, 2, 2, 2}, true},                  // one corner
                      {{-1, -1, -1, 0, 0, 0}, true},               // the opposite corner
                      {{0.2, 0.2, 0.2, 0.8, 0.8, 0.8}, true},      // inside
                      {{1 + 1e-12, 0, 0, 2, 1, 1}, false},         // just apart in x
                      {{0, 0, -2, 1, 1, -1e-300}, false}};         // just below
  for (const Row &r : rows) {
    EXPECT_EQ(hyb_hexcore_boxes_overlap(r.item.data(), hexa), r.overlaps);
    EXPECT_EQ(hyb_hexcore_boxes_overlap(hexa, r.item.data()), r.overlaps);
  }
}

TEST(HybridHexaRelay, Table) {
  quorvane_context_t *ctx = quorvane_context_new();
  struct Row {
    int code;
    const char *text;
    int verbose;
    const char *printed;  // exactly, null: anything
    int subdomains, geometry;
  };
  const Row rows[] = {
      {0, "octree level 3", 11, "\roctree level 3", 1, 1},
      {0, "octree level 3", 10, "", 1, 1},
      {-4001234, "bad\n", 11, nullptr, 1, 1},
      {4005200, "quiet\n", 11, "", 1, 1},
      {4008302, "subdomains\n", 11, "qv-hybrid WARNING 8302 : subdomains\nqv-hybrid WARNING 8302 : subdomains\n", 0, 1},
      {4008301, "geometry\n", 11, "qv-hybrid WARNING 8301 : geometry\nqv-hybrid WARNING 8301 : geometry\n", 0, 0},
      {4008301, "geometry\n", 3, "", 0, 0},
      {4000007, "%n%s\n", 11, "qv-hybrid WARNING 7 : %n%s\n", 1, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.code);
    quorvane_message_t *m = quorvane_message_new(ctx, r.code, r.text, "HEXA");
    ASSERT_NE(m, nullptr);
    hyb_hexcore_params p{1, 0, 0, 0, 0, r.verbose, 1, 1};
    testing::internal::CaptureStdout();
    EXPECT_EQ(hyb_hexa_message_relay(m, &p), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    if (r.printed)
      EXPECT_EQ(out, r.printed);
    else
      EXPECT_EQ(out.rfind("qv-hybrid ERROR 1234 : bad\nQVMESSAGE -4001234 ", 0), 0u) << out;
    EXPECT_EQ(p.subdomains_captured, r.subdomains);
    EXPECT_EQ(p.geometry_captured, r.geometry);
    quorvane_message_delete(m);
  }
  quorvane_context_delete(ctx);
}

}  // namespace
