// Apparent volume, compaction, tetrahedron quality, validity reports and
// the text histogram.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "hybrid/kernel/checks/hyb_checks.h"
#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_front_checks.h"
#include "hybrid/tests/hyb_fixture.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "testing/capture.h"
#include "testing/surface_io.h"

namespace {

struct Records {
  std::vector<hyb_vertex_record> v;
  std::vector<hyb_volume_record> tets, hexes, pyramids;
  kmesh k{};
  explicit Records(const std::vector<std::array<double, 3>> &p) : v(p.size()) {
    for (std::size_t i = 0; i < p.size(); ++i) hyb_add_vertex_record(v.data(), int(i), 0, p[i][0], p[i][1], p[i][2]);
    k.vertices = v.data();
    k.vertex_count = int(p.size());
  }
  void sync() {
    k.tetrahedra = tets.data(), k.tetrahedron_count = int(tets.size());
    k.hexahedra = hexes.data(), k.hexahedron_count = int(hexes.size());
    k.pyramids = pyramids.data(), k.pyramid_count = int(pyramids.size());
  }
};

std::string captured(const std::function<void()> &body) {
  qv_test::StdoutCapture out;
  body();
  std::fflush(stdout);
  return out.finish();
}

TEST(Checks, ApparentVolumeOfTheUnitCube) {
  for (const double shift : {0.0, 5.0, -3.0}) {
    qv_surfaces::Surface cube = qv_surfaces::cube();
    for (auto &p : cube.xyz)
      for (double &x : p) x += shift;
    for (const int inward : {0, 1}) {
      std::vector<hyb_vertex_record> v(cube.xyz.size());
      for (std::size_t i = 0; i < v.size(); ++i) hyb_add_vertex_record(v.data(), int(i), 0, cube.xyz[i][0], cube.xyz[i][1], cube.xyz[i][2]);
      std::vector<hyb_face_record> f(cube.triangles.size());
      for (std::size_t i = 0; i < f.size(); ++i) {
        const auto &t = cube.triangles[i];
        hyb_set_triangle_record(f.data(), int(i), t[0], inward ? t[2] : t[1], inward ? t[1] : t[2], 1);
      }
      hyb_front *front = hyb_front_new(int(f.size()), 0, f.data(), nullptr, int(v.size()), v.data());
      kmesh k{};
      k.vertices = v.data();
      k.vertex_count = int(v.size());
      EXPECT_NEAR(hyb_front_apparent_volume(&k, front), inward ? 1.0 : -1.0, 1e-12) << shift;
      hyb_front_free(front);
    }
  }
}

TEST(Checks, CompactionTable) {
  // Cube corners 0..7, an out-of-range number, merge chains 8 -> 4 and a loop 9 <-> 10.
  Records r({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {9, 9, 9}, {7, 7, 7}, {8, 8, 8}});
  r.v[8].link = 4;
  r.v[9].link = 10;
  r.v[10].link = 9;
  r.hexes.resize(4);
  hyb_set_hexa_record(r.hexes.data(), 0, 0, 1, 2, 3, 0, 1, 2, 3, 5);  // four vertical edges collapsed
  hyb_set_hexa_record(r.hexes.data(), 1, 0, 1, 2, 3, 0, 1, 2, 7, 6);  // three: stays
  hyb_set_hexa_record(r.hexes.data(), 2, 0, 1, 2, 3, 8, 5, 6, 7, 7);  // 8 becomes 4
  hyb_set_hexa_record(r.hexes.data(), 3, 0, 1, 2, 3, 4, 5, 6, 42, 8);  // 42 is not a vertex
  r.tets.resize(4);
  hyb_add_tetra_record(r.tets.data(), 0, 0, 1, 3, 4, 1);   // positive
  hyb_add_tetra_record(r.tets.data(), 1, 1, 0, 3, 4, 2);   // negative: turned, tag 3
  hyb_add_tetra_record(r.tets.data(), 2, 0, 0, 3, 4, 2);   // repeated vertex: dropped
  hyb_add_tetra_record(r.tets.data(), 3, 9, 1, 3, 4, 2);   // on a looping chain: ends, kept
  r.sync();
  int status = -1;
  const std::string text = captured([&] { status = kmesh_compact(&r.k); });
  ASSERT_EQ(status, 0);
  EXPECT_NE(text.find("42 11 \n "), std::string::npos) << text;
  EXPECT_NE(text.find("WARNING : tetrahedron 1 [0 1 3 4] has a negative volume: "), std::string::npos) << text;
  ASSERT_EQ(r.k.hexahedron_count, 3);
  EXPECT_EQ(r.hexes[0].v[kHybVolumeRef], 6);
  EXPECT_EQ(r.hexes[1].v[kHybVolumeVertex + 4], 4);
  EXPECT_EQ(r.hexes[1].v[kHybVolumeRef], 7);
  EXPECT_EQ(r.hexes[2].v[kHybVolumeVertex + 7], 42);
  ASSERT_EQ(r.k.tetrahedron_count, 3);
  EXPECT_EQ(r.tets[1].v[kHybVolumeVertex + 0], 0);
  EXPECT_EQ(r.tets[1].v[kHybVolumeVertex + 1], 1);
  EXPECT_EQ(r.tets[1].v[kHybVolumeRef], 3);
  // The looping chain ends (at 9 or 10) instead of hanging.
  const int *last = r.tets[2].v + kHybVolumeVertex;
  EXPECT_TRUE(last[0] == 9 || last[0] == 10 || last[1] == 9 || last[1] == 10);
  EXPECT_NE(text.find("WARNING : there are 2 inverted tetrahedra \n"), std::string::npos) << text;

  // One turned alone: the singular summary.
  Records one({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  one.tets.resize(1);
  hyb_add_tetra_record(one.tets.data(), 0, 1, 0, 2, 3, 1);
  one.sync();
  const std::string single = captured([&] { kmesh_compact(&one.k); });
  EXPECT_NE(single.find("WARNING : there is 1 inverted tetrahedron \n"), std::string::npos) << single;
  EXPECT_EQ(one.tets[0].v[kHybVolumeVertex], 0);
  EXPECT_EQ(one.tets[0].v[kHybVolumeRef], 3);
}

TEST(Checks, QualityValidityAndHistogram) {
  const double a[3] = {1, 1, 1}, b[3] = {1, -1, -1}, c[3] = {-1, 1, -1}, d[3] = {-1, -1, 1};
  EXPECT_NEAR(hyb_tetra_quality(b, a, c, d), 1.0, 1e-12);
  const double flat[3] = {0.5, 0.5, 0};
  const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0};
  EXPECT_EQ(hyb_tetra_quality(p0, p1, p2, flat), std::numeric_limits<double>::infinity());
  EXPECT_EQ(hyb_tetra_quality(a, b, c, d), std::numeric_limits<double>::infinity());

  // A pyramid above its base is valid; its apex below is not and is reported.
  Records r({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}, {0.5, 0.5, -1}});
  r.pyramids.resize(2);
  hyb_set_pyramid_record(r.pyramids.data(), 0, 0, 1, 2, 3, 4, 1);
  hyb_set_pyramid_record(r.pyramids.data(), 1, 0, 1, 2, 3, 5, 1);
  r.sync();
  EXPECT_EQ(hyb_pyramid_is_valid(&r.k, r.pyramids[0].v + kHybVolumeVertex), 1);
  EXPECT_EQ(hyb_pyramid_is_valid(&r.k, r.pyramids[1].v + kHybVolumeVertex), 0);
  EXPECT_EQ(captured([&] { check_hybrid_validity(&r.k, 10); }), "");
  const std::string report = captured([&] { check_hybrid_validity(&r.k, 11); });
  EXPECT_NE(report.find(" %% warning : pyra 1 has a negativ volume : 0\n"), std::string::npos) << report;
  EXPECT_NE(report.find(" %% warning : there are 1 invalid pyramids \n"), std::string::npos);
  EXPECT_EQ(report.find("pyra 0"), std::string::npos);
  const std::string volumes = captured([&] { check_hybrid_volume(&r.k, 11); });
  EXPECT_NE(volumes.find(" %% warning : there are 1 negativ pyramids \n"), std::string::npos) << volumes;

  const double t[10] = {0.001, 0.005, 0.01, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  const double values[3] = {0.0005, 0.02, 0.7};
  const std::string h = captured([&] { hyb_print_histogram(values, 3, t, "y/x", "y/x"); });
  EXPECT_NE(h.find("    y/x < 0.001000 \t\t: 33.333333 \t1\n"), std::string::npos) << h;
  EXPECT_NE(h.find("0.010000 < y/x < 0.050000 \t: 33.333333 \t1 \t***\n"), std::string::npos) << h;
  EXPECT_NE(h.find("0.001000 < y/x < 0.005000 \t: 0.000000 \t0 \t\n"), std::string::npos) << h;
  EXPECT_NE(h.find("    y/x >= 0.600000 \t\t: 33.333333 \t1\n"), std::string::npos) << h;
  const std::string empty = captured([&] { hyb_print_histogram(values, 0, t, "y/x", "none"); });
  EXPECT_EQ(empty.find("nan"), std::string::npos) << empty;
  EXPECT_NE(empty.find(": 0.000000 \t0 \t\n"), std::string::npos) << empty;
}

TEST(Checks, PyramidQualityAndLayerAspectReports) {
  Records none({{0, 0, 0}});
  none.sync();
  EXPECT_EQ(captured([&] { hyb_report_pyramid_quality(&none.k); }), "");

  // A regular-ish pyramid and a squashed one (quality above 50) in debug mode.
  Records r({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0.7}, {0.5, 0.5, 0.001}});
  r.pyramids.resize(2);
  hyb_set_pyramid_record(r.pyramids.data(), 0, 0, 1, 2, 3, 4, 1);
  hyb_set_pyramid_record(r.pyramids.data(), 1, 0, 1, 2, 3, 5, 1);
  r.sync();
  r.k.debug = 1;
  r.k.debug_dir = ".";  // pyramid files only in the debug directory
  const std::string text = captured([&] { hyb_report_pyramid_quality(&r.k); });
  EXPECT_NE(text.find("q_pyra 1 : "), std::string::npos) << text;
  EXPECT_EQ(text.find("q_pyra 0 : "), std::string::npos) << text;
  EXPECT_NE(text.find("qmax : "), std::string::npos);
  EXPECT_NE(text.find(", 0 1 2 3 5 \n"), std::string::npos) << text;
  EXPECT_NE(text.find("histogramme : Q_pyra"), std::string::npos);
  {
    // The squashed pyramid's file read back: its five points as given, its
    // two tetrahedra over the base's diagonal 1-3.
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *dump = quorvane_mesh_new_read_mesh(context, "pyra-1.mesh");
    ASSERT_NE(dump, nullptr);
    int nv = 0, nt = 0;
    EXPECT_EQ(quorvane_mesh_get_vertex_count(dump, &nv), 0);
    EXPECT_EQ(quorvane_mesh_get_tetrahedron_count(dump, &nt), 0);
    ASSERT_EQ(nv, 5);
    ASSERT_EQ(nt, 2);
    const int given[5] = {0, 1, 2, 3, 5};
    for (int i = 0; i < 5; ++i) {
      double xyz[3];
      quorvane_mesh_get_vertex_coordinates(dump, i + 1, xyz);
      const hyb_vertex_record &w = r.k.vertices[given[i]];
      const std::array<double, 3> got = {xyz[0], xyz[1], xyz[2]}, given_xyz = {w.x, w.y, w.z};
      EXPECT_EQ(got, given_xyz) << i;
    }
    const std::array<int, 4> tets[2] = {{1, 2, 3, 5}, {1, 3, 4, 5}};
    for (int t = 0; t < 2; ++t) {
      std::array<int, 4> got{};
      int tag = 0;
      quorvane_mesh_get_tetrahedron_vertices(dump, t + 1, got.data());
      quorvane_mesh_get_tetrahedron_tag(dump, t + 1, &tag);
      EXPECT_EQ(got, tets[t]);
      EXPECT_EQ(tag, 1);
    }
    quorvane_mesh_delete(dump);
    quorvane_context_delete(context);
  }
  std::remove("pyra-1.mesh");

  // A prism of height 0.5 over unit legs: y/x 0.5.
  Records p({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0.5}, {1, 0, 0.5}, {0, 1, 0.5}});
  std::vector<hyb_volume_record> prisms(1);
  hyb_set_volume_element_record(prisms.data(), 0, 0, 1, 2, 3, 4, 5, -1, -1, 6, 1);
  p.k.prisms = prisms.data();
  p.k.prism_count = 1;
  EXPECT_DOUBLE_EQ(hyb_prism_aspect(&p.k, prisms[0].v + kHybVolumeVertex), 0.5);
  EXPECT_DOUBLE_EQ(hyb_prism_min_height(&p.k, prisms[0].v + kHybVolumeVertex), 0.5);
  const std::string aspect = captured([&] { hyb_report_layer_aspect(&p.k); });
  EXPECT_EQ(aspect.rfind("1 0 \n", 0), 0u) << aspect;
  EXPECT_NE(aspect.find("0.500000 < y/x < 0.600000 \t: 100.000000 \t1 \t**********\n"), std::string::npos) << aspect;
}

struct FrontOrientation : HybridSessionTest {};

TEST_F(FrontOrientation, ReportsNonManifoldAndMisorientedFronts) {
  EXPECT_EQ(hyb_check_front_orientation(session, nullptr), -1);
  std::vector<hyb_vertex_record> v(6);
  const double p[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  for (int i = 0; i < 6; ++i) hyb_add_vertex_record(v.data(), i, 0, p[i][0], p[i][1], p[i][2]);
  std::vector<hyb_face_record> f(4);
  hyb_set_triangle_record(f.data(), 0, 0, 1, 2, 1);
  hyb_set_triangle_record(f.data(), 1, 3, 1, 2, 1);  // same way along 1-2
  hyb_set_triangle_record(f.data(), 2, 4, 2, 1, 1);  // a third face on 1-2
  hyb_set_triangle_record(f.data(), 3, 5, 1, 2, 1);  // a fourth: three run 1 to 2, one back
  hyb_front *front = hyb_front_new(4, 0, f.data(), nullptr, 6, v.data());
  ASSERT_EQ(hyb_front_build_adjacency(front), 0);
  EXPECT_EQ(hyb_check_front_orientation(session, front), 0);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[0].code, 8005301);
  EXPECT_EQ(recorder.messages[0].description, "incompatible data (non-manifold) \n");
  EXPECT_EQ(recorder.messages[1].code, -8005350);
  hyb_front_free(front);
}

// Two cubes touching along an edge, each oriented: the front is
// non-manifold (warned of) but no orientation problem, whichever faces the
// adjacency pairs across the shared edge.
TEST_F(FrontOrientation, SolidsTouchingAlongAnEdgeAreNoOrientationProblem) {
  for (const double shift : {1.0, -1.0}) {
    recorder.messages.clear();
    std::vector<hyb_vertex_record> v;
    std::vector<hyb_face_record> f(24);
    auto vertex = [&](double x, double y, double z) {
      for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i].x == x && v[i].y == y && v[i].z == z) return static_cast<int>(i);
      v.resize(v.size() + 1);
      hyb_add_vertex_record(v.data(), static_cast<int>(v.size()) - 1, 0, x, y, z);
      return static_cast<int>(v.size()) - 1;
    };
    int nf = 0;
    // The second cube first: the case the pairwise test misjudged.
    for (const double o : {shift, 0.0}) {
      int c[8];
      for (int i = 0; i < 8; ++i) c[i] = vertex(o + (i >> 2), o + ((i >> 1) & 1), i & 1);
      const int quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
      for (const auto &q : quads) {
        hyb_set_triangle_record(f.data(), nf++, c[q[0]], c[q[1]], c[q[2]], 1);
        hyb_set_triangle_record(f.data(), nf++, c[q[0]], c[q[2]], c[q[3]], 1);
      }
    }
    hyb_front *front = hyb_front_new(nf, 0, f.data(), nullptr, static_cast<int>(v.size()), v.data());
    ASSERT_EQ(hyb_front_build_adjacency(front), 0);
    EXPECT_EQ(front->nonmanifold, 1);
    EXPECT_EQ(hyb_check_front_orientation(session, front), 0);
    ASSERT_EQ(recorder.messages.size(), 1u) << shift;
    EXPECT_EQ(recorder.messages[0].code, 8005301);
    hyb_front_free(front);
  }
}

}  // namespace

namespace {

// Every kind judged: the count the driver refuses a run on.
TEST(Checks, NonPositiveElementsOfEveryKindAreCounted) {
  // The unit cube's corners, vertex v at (v & 1, (v >> 1) & 1, v >> 2).
  std::vector<std::array<double, 3>> p;
  for (int v = 0; v < 8; ++v) p.push_back({double(v & 1), double((v >> 1) & 1), double(v >> 2)});
  p.push_back({0, 0, -0.2});  // 8: under the cube's bottom
  Records r(p);
  r.tets.resize(2);
  hyb_add_tetra_record(r.tets.data(), 0, 0, 1, 2, 4, 0);  // positive
  hyb_add_tetra_record(r.tets.data(), 1, 0, 2, 1, 4, 0);  // inverted
  r.pyramids.resize(2);
  hyb_set_pyramid_record(r.pyramids.data(), 0, 0, 1, 3, 2, 4, 0);  // base looking at its apex
  hyb_set_pyramid_record(r.pyramids.data(), 1, 0, 2, 3, 1, 4, 0);  // turned
  std::vector<hyb_volume_record> prisms(3);
  hyb_set_volume_element_record(prisms.data(), 0, 0, 1, 2, 4, 5, 6, -1, -1, 6, 0);
  hyb_set_volume_element_record(prisms.data(), 1, 0, 1, 2, 0, 1, 2, -1, -1, 6, 0);  // flat
  // A top corner under the bottom: the composite volume stays positive, the
  // corner over vertex 0 does not.
  hyb_set_volume_element_record(prisms.data(), 2, 0, 1, 2, 8, 5, 6, -1, -1, 6, 0);
  r.hexes.resize(3);
  hyb_set_hexa_record(r.hexes.data(), 0, 0, 1, 3, 2, 4, 5, 7, 6, 0);
  hyb_set_hexa_record(r.hexes.data(), 1, 0, 1, 2, 2, 4, 5, 6, 6, 0);  // a prism record: judged by its corners
  hyb_set_hexa_record(r.hexes.data(), 2, 4, 5, 7, 6, 0, 1, 3, 2, 0);  // upside down
  r.sync();
  r.k.prisms = prisms.data(), r.k.prism_count = 3;
  EXPECT_EQ(hyb_count_nonpositive_elements(&r.k), 5);
  hyb_invalid_counts counts{};
  EXPECT_EQ(hyb_count_invalid_elements(&r.k, &counts), 5);
  EXPECT_EQ(counts.tetrahedra, 1);
  EXPECT_EQ(counts.pyramids, 1);
  EXPECT_EQ(counts.prisms, 2);
  EXPECT_EQ(counts.twisted_prisms, 1);
  EXPECT_EQ(counts.hexahedra, 1);
  EXPECT_GT(hyb_prism_volume(&r.k, prisms[0].v + kHybVolumeVertex), 0);
  EXPECT_GT(hyb_prism_volume(&r.k, prisms[2].v + kHybVolumeVertex), 0);
  EXPECT_DOUBLE_EQ(hyb_pyramid_volume(&r.k, r.pyramids[0].v + kHybVolumeVertex), 1.0 / 3);
}

// A face of three elements is counted, triangles and quadrangles alike; two
// elements per face (and a prism record with a repeated vertex) are not.
TEST(Checks, FacesOfThreeElementsAreCounted) {
  std::vector<std::array<double, 3>> p;
  for (int v = 0; v < 8; ++v) p.push_back({double(v & 1), double((v >> 1) & 1), double(v >> 2)});
  p.push_back({0.5, 0.5, -1});  // 8: below the cube
  p.push_back({0.5, 0.5, 2});   // 9: above it
  Records r(p);
  r.hexes.resize(1);
  hyb_set_hexa_record(r.hexes.data(), 0, 0, 1, 3, 2, 4, 5, 7, 6, 0);
  r.pyramids.resize(1);
  hyb_set_pyramid_record(r.pyramids.data(), 0, 0, 2, 3, 1, 8, 0);  // on the cube's bottom
  r.tets.resize(2);
  hyb_add_tetra_record(r.tets.data(), 0, 4, 5, 7, 9, 0);  // on the top's triangle 4-5-7
  hyb_add_tetra_record(r.tets.data(), 1, 4, 7, 6, 9, 0);
  r.sync();
  EXPECT_EQ(hyb_count_overshared_faces(&r.k), 0);
  // A second pyramid on the bottom: that quadrangle has three elements; a
  // third tetrahedron on 4-5-7 makes a triangle of three.
  r.pyramids.resize(2);
  hyb_set_pyramid_record(r.pyramids.data(), 1, 0, 1, 3, 2, 8, 0);
  r.tets.resize(3);
  hyb_add_tetra_record(r.tets.data(), 2, 4, 5, 7, 8, 0);
  r.sync();
  EXPECT_EQ(hyb_count_overshared_faces(&r.k), 1);  // the bottom only: 4-5-7 has two tetrahedra
  r.tets.resize(4);
  hyb_add_tetra_record(r.tets.data(), 3, 5, 4, 7, 8, 0);  // a third element on 4-5-7
  r.sync();
  EXPECT_EQ(hyb_count_overshared_faces(&r.k), 2);
}

// Two tetrahedra on one triangle: on its two sides, or the second folded
// over onto the first one's side (each positive on its own).
TEST(Checks, TrianglesFoldedOverAreCounted) {
  Records r({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 1}, {0.3, 0.3, -1}, {0.2, 0.2, 0.5}});
  r.tets.resize(2);
  hyb_add_tetra_record(r.tets.data(), 0, 0, 1, 2, 3, 0);
  hyb_add_tetra_record(r.tets.data(), 1, 0, 2, 1, 4, 0);
  r.sync();
  EXPECT_EQ(hyb_count_face_faults(&r.k).folded, 0);
  hyb_add_tetra_record(r.tets.data(), 1, 0, 1, 2, 5, 0);
  r.sync();
  EXPECT_EQ(hyb_count_nonpositive_elements(&r.k), 0);
  EXPECT_EQ(hyb_count_face_faults(&r.k).folded, 1);
  EXPECT_EQ(hyb_count_face_faults(&r.k).overshared, 0);
}

}  // namespace
