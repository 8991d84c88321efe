// The recovery mode end to end through the exported functions: closed
// surfaces meshed with the box removed and every input triangle a face of
// the mesh; surfaces it cannot recover fail with the kernel's numbered
// messages, the same way on a second run.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/predicates/robust_predicates.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "testing/full_tests.h"
#include "testing/message_recorder.h"
#include "testing/surface_io.h"
#include "tetra/tests/kit/volume_quality.h"
#include "tetra/tests/road_surfaces.h"
#include "tetra/src/tetra_session.h"

namespace {

using road::Surface;

Surface from_kit(const qv_surfaces::Surface &k, double scale = 1) {
  Surface s;
  for (const auto &p : k.xyz) s.vertex(scale * p[0], scale * p[1], scale * p[2]);
  for (const auto &t : k.triangles) s.triangles.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  return s;
}

Surface icosphere(int levels, double scale = 1) {
  Surface s = from_kit(qv_surfaces::icosphere(levels), scale);
  if (s.volume6() < 0) s.flip();
  return s;
}

Surface generated(const std::string &name) {
  qv_surfaces::Surface k;
  EXPECT_TRUE(qv_surfaces::generate_surface(name, k)) << name;
  return from_kit(k);
}

// What a run of the mode is asked for: the boundary alone, field points
// without the quality pass, or the default actions at an optimisation level.
enum class Road { boundary, fields, none, standard };

// One session of the mode ("recovery"), or of the default road.
struct RecoveryRun {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  quorvane_mesh_t *input = nullptr;
  qv_test::MessageRecorder recorder;

  explicit RecoveryRun(const Surface &s, bool recovery = true, Road road = Road::boundary) {
    input = road::in_memory(context, s);
    quorvane_tetra_set_message_callback(session, qv_test::MessageRecorder::callback, &recorder);
    EXPECT_EQ(quorvane_tetra_set_surface_mesh(session, input), 0);
    EXPECT_EQ(quorvane_tetra_set_param(session, "verbose", "0"), 0);
    if (!recovery) return;
    EXPECT_EQ(quorvane_tetra_set_param(session, "boundary_regeneration", "recovery"), 0);
    EXPECT_EQ(quorvane_tetra_set_param(session, "optimisation_level", road == Road::standard ? "standard" : "none"),
              0);
    if (road == Road::boundary) quorvane_tetra_unset_actions(session, "volume_vertices_inserted");
    if (road == Road::boundary || road == Road::fields) quorvane_tetra_unset_actions(session, "volume_optimised");
  }
  ~RecoveryRun() {
    quorvane_tetra_session_delete(session);
    quorvane_mesh_delete(input);
    quorvane_context_delete(context);
  }
  int subdomains() {
    int n = -1;
    EXPECT_EQ(quorvane_tetra_get_subdomain_count(session, &n), 0);
    return n;
  }
  // Error messages of the kernel (codes below 0).
  int errors() const {
    int n = 0;
    for (const auto &m : recorder.messages) n += m.code < 0;
    return n;
  }
};

struct Shape {
  const char *name;
  Surface surface;
};

std::vector<Shape> shapes() {
  Surface nested = icosphere(2, 2.0);
  Surface inner = icosphere(1, 0.8);
  inner.flip();
  nested.add(inner);
  return {{"cube", road::cube(4)},
          {"icosphere 2", icosphere(2)},
          {"icosphere 3", icosphere(3)},
          {"torus 24 x 12", road::torus(24, 12)},
          {"nested icospheres", nested},
          {"torus 64 x 32", road::torus(64, 32)},
          {"plate-40", generated("plate-40")},
          {"icosphere 4", icosphere(4)}};
}

double signed_volume6(const tetra_kit::VolumeMesh &volume) {
  double six = 0;
  for (const auto &t : volume.tets) {
    const auto p = [&](int v, int a) { return volume.xyz[3 * (v - 1) + a]; };
    double u[3], w[3], z[3];
    for (int a = 0; a < 3; ++a)
      u[a] = p(t[1], a) - p(t[0], a), w[a] = p(t[2], a) - p(t[0], a), z[a] = p(t[3], a) - p(t[0], a);
    six += u[0] * (w[1] * z[2] - w[2] * z[1]) - u[1] * (w[0] * z[2] - w[2] * z[0]) +
           u[2] * (w[0] * z[1] - w[1] * z[0]);
  }
  return six;
}

class RecoveryMode : public ::testing::TestWithParam<std::tuple<int, Road>> {};

TEST_P(RecoveryMode, ClosedSurfaceIsMeshedWithoutTheBox) {
  const Shape shape = shapes()[static_cast<std::size_t>(std::get<0>(GetParam()))];
  const Road road = std::get<1>(GetParam());
  SCOPED_TRACE(shape.name);
  const Surface &s = shape.surface;
  RecoveryRun run(s, true, road);
  const int status = quorvane_tetra_compute_mesh(run.session);
  ASSERT_TRUE(status == 0 || status == 1) << status << run.recorder.text();
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
  ASSERT_NE(out, nullptr);
  // Valid positive elements, the input vertices first and unchanged, the
  // boundary faces exactly the input triangles.
  EXPECT_EQ(road::output_fault(out, s), "");
  const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(out);
  EXPECT_EQ(tetra_kit::check_volume_against_skin(volume, run.input), "");
  EXPECT_NEAR(signed_volume6(volume), s.volume6(), 1e-9 * std::abs(s.volume6()));
  const int subdomains = run.subdomains();
  const std::size_t tets = volume.tets.size(), points = volume.xyz.size() / 3;
  quorvane_tetra_regain_mesh(run.session, out);

  RecoveryRun reference(s, false);
  const int reference_status = quorvane_tetra_mesh(reference.session, 0);
  ASSERT_TRUE(reference_status == 0 || reference_status == 1) << reference.recorder.text();
  ASSERT_EQ(quorvane_tetra_get_mesh(reference.session, &out), 0);
  const std::size_t reference_tets = tetra_kit::read_volume(out).tets.size();
  quorvane_tetra_regain_mesh(reference.session, out);
  EXPECT_EQ(subdomains, reference.subdomains());
  if (road == Road::boundary) return;
  // Field points inside, about as many elements as the default road makes.
  EXPECT_GT(points, s.xyz.size());
  EXPECT_LE(tets, 2 * reference_tets);
  EXPECT_GE(2 * tets, reference_tets);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RecoveryMode,
                         ::testing::Combine(::testing::Range(0, 8),
                                            ::testing::Values(Road::boundary, Road::fields, Road::none,
                                                              Road::standard)));

// An icosphere of level 5 with field points: every boundary vertex
// lies on one sphere, so the first field point's cavity holds about every
// element and outgrows its list. That once asked for a second call the
// mode never makes, leaving the box in the mesh (then a corrupt
// optimisation and CONT31, or a crash in the final renumbering); the
// cavity is now cut in place and the run completes.
TEST(RecoveryModeLoop, FineIcosphereIsMeshed) {
  const Surface s = icosphere(5);
  RecoveryRun run(s, true, Road::fields);
  const int status = quorvane_tetra_compute_mesh(run.session);
  ASSERT_TRUE(status == 0 || status == 1) << status << run.recorder.text();
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
  EXPECT_EQ(road::output_fault(out, s), "");
  EXPECT_EQ(tetra_kit::check_volume_against_skin(tetra_kit::read_volume(out), run.input), "");
  quorvane_tetra_regain_mesh(run.session, out);
}

// A triangular prism whose top is turned by `degrees` about its axis, the
// side quadrilaterals cut along the diagonal that the turn makes reflex;
// `stack` prisms on top of each other, each turned further.
Surface twisted_prisms(double degrees, int stack) {
  Surface s;
  const double pi = 3.14159265358979323846;
  std::vector<std::array<int, 3>> rings;
  for (int level = 0; level <= stack; ++level) {
    std::array<int, 3> ring{};
    for (int i = 0; i < 3; ++i) {
      const double a = pi / 2 + 2 * pi * i / 3 + level * degrees * pi / 180;
      ring[i] = s.vertex(std::cos(a), std::sin(a), level);
    }
    rings.push_back(ring);
  }
  s.triangles.push_back({rings[0][0], rings[0][2], rings[0][1]});
  s.triangles.push_back({rings[stack][0], rings[stack][1], rings[stack][2]});
  for (int level = 0; level < stack; ++level)
    for (int i = 0; i < 3; ++i) {
      const int b0 = rings[level][i], b1 = rings[level][(i + 1) % 3];
      const int t0 = rings[level + 1][i], t1 = rings[level + 1][(i + 1) % 3];
      s.triangles.push_back({b0, b1, t0});
      s.triangles.push_back({b1, t1, t0});
    }
  return s;
}

// Twisted prisms the local transformations may not recover: the run
// after the first phase either meshes them (valid, the boundary exactly
// the input triangles) or fails with a negative status, never a hang, a
// crash or a success with a lost triangle.
TEST(RecoveryModeLoop, TwistedPrismsMeshOrFailCleanly) {
  for (int stack : {1, 3})
    for (double degrees : {10.0, 30.0, 45.0, 60.0}) {
      SCOPED_TRACE(degrees);
      SCOPED_TRACE(stack);
      const Surface s = twisted_prisms(degrees, stack);
      ASSERT_GT(s.volume6(), 0);
      RecoveryRun run(s, true, Road::boundary);
      const int status = quorvane_tetra_compute_mesh(run.session);
      if (status < 0) {
        EXPECT_GT(run.errors(), 0) << run.recorder.text();
        continue;
      }
      quorvane_mesh_t *out = nullptr;
      ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
      EXPECT_EQ(road::output_fault(out, s), "");
      const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(out);
      EXPECT_EQ(tetra_kit::check_volume_against_skin(volume, run.input), "");
      EXPECT_NEAR(signed_volume6(volume), s.volume6(), 1e-9 * std::abs(s.volume6()));
      quorvane_tetra_regain_mesh(run.session, out);
    }
}

// A flat cylinder whose caps are fans from one rim vertex, the two fans
// turned half a turn apart (as CAD exports triangulate planar faces): the
// long fan edges of one cap cross the space the other cap's fan needs, so
// edges go missing and the run takes the whole Steiner road (points on the
// missing edges, the face stage, the points taken off the boundary).
Surface fan_cylinder(int n, double h) {
  Surface s;
  const double pi = 3.14159265358979323846;
  std::vector<int> bottom, top;
  for (int i = 0; i < n; ++i)
    bottom.push_back(s.vertex(std::cos(2 * pi * i / n), std::sin(2 * pi * i / n), 0));
  for (int i = 0; i < n; ++i) top.push_back(s.vertex(std::cos(2 * pi * i / n), std::sin(2 * pi * i / n), h));
  const auto b = [&](int i) { return bottom[i % n]; };
  const auto t = [&](int i) { return top[i % n]; };
  for (int i = 1; i < n - 1; ++i) s.triangles.push_back({b(0), b(i + 1), b(i)});
  for (int i = 1; i < n - 1; ++i) s.triangles.push_back({t(n / 2), t(n / 2 + i), t(n / 2 + i + 1)});
  for (int i = 0; i < n; ++i) {
    s.triangles.push_back({b(i), b(i + 1), t(i + 1)});
    s.triangles.push_back({b(i), t(i + 1), t(i)});
  }
  return s;
}

// The fan-capped cylinder of the Steiner-road tests: 44 segments with caps
// 0.02 apart unless QUORVANE_FULL_TESTS=1 (96 segments, 0.05 apart). Edges
// go missing, on the same road, at 44 segments 0.02 apart and at 72 and 96
// 0.05 apart; not at the other sizes tried from 24 to 88.
Surface steiner_fan_cylinder() {
  return qv_test::full_tests() ? fan_cylinder(96, 0.05) : fan_cylinder(44, 0.02);
}

// Through the exported functions, boundary only, the fan-capped cylinder
// with caps close together: edges are missing, so the run takes the Steiner
// road to the face stage; it either meshes (valid, the boundary exactly
// the input triangles, the volume matched) or ends with a negative status
// and numbered messages (today at 44 segments: two faces the face stage
// leaves missing, 8480), never a success with a point left on the boundary
// or an invalid element.
TEST(RecoveryModeLoop, AFanCappedCylinderTakesTheSteinerRoad) {
  const Surface s = steiner_fan_cylinder();
  ASSERT_GT(s.volume6(), 0);
  RecoveryRun run(s, true, Road::boundary);
  const int status = quorvane_tetra_compute_mesh(run.session);
  const std::string text = run.recorder.text();
  EXPECT_NE(text.find("IS MISSING"), std::string::npos) << text;
  if (status < 0) {
    EXPECT_GT(run.errors(), 0) << text;
    return;
  }
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
  EXPECT_EQ(road::output_fault(out, s), "");
  const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(out);
  EXPECT_EQ(tetra_kit::check_volume_against_skin(volume, run.input), "");
  EXPECT_NEAR(signed_volume6(volume), s.volume6(), 1e-9 * std::abs(s.volume6()));
  quorvane_tetra_regain_mesh(run.session, out);
}

// Caps of coplanar fan triangles: the points the face stage takes off the
// caps' edges stayed in the caps' plane, their split elements flat, and the
// run ended on them (96 segments 0.05 apart: 14 elements; 88 segments 0.02
// and 0.05 apart: 56 and 18). Each such point is now moved into its side:
// the run meshes, valid, with the boundary exactly the input triangles and
// a few points at most added inside (one today).
TEST(RecoveryModeLoop, PointsTakenOffFlatCapsLeaveTheirPlane) {
  for (const auto &[segments, height] : {std::pair{96, 0.05}, std::pair{88, 0.02}}) {
    SCOPED_TRACE(segments);
    const Surface s = fan_cylinder(segments, height);
    RecoveryRun run(s, true, Road::boundary);
    ASSERT_EQ(quorvane_tetra_compute_mesh(run.session), 0) << run.recorder.text();
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
    EXPECT_EQ(road::output_fault(out, s), "");
    const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(out);
    EXPECT_EQ(tetra_kit::check_volume_against_skin(volume, run.input), "");
    EXPECT_NEAR(signed_volume6(volume), s.volume6(), 1e-9 * std::abs(s.volume6()));
    EXPECT_LE(volume.xyz.size() / 3, 2 * static_cast<std::size_t>(segments) + 4);
    quorvane_tetra_regain_mesh(run.session, out);
  }
}

// The whole Steiner road traced at verbose -6 with standard input closed:
// no stage waits on it (the recovery's traces once did), and the run ends
// as the quiet one does, with the same status and the same mesh.
TEST(RecoveryModeLoop, TracedSteinerRoadNeverReadsStandardInput) {
  const Surface s = steiner_fan_cylinder();
  std::fclose(stdin);
  int status[2] = {0, 0};
  std::size_t tets[2] = {0, 0};
  std::string text[2];
  for (int traced = 0; traced < 2; ++traced) {
    RecoveryRun run(s, true, Road::boundary);
    if (traced == 1) { ASSERT_EQ(quorvane_tetra_set_param(run.session, "verbose", "-6"), 0); }
    status[traced] = quorvane_tetra_compute_mesh(run.session);
    text[traced] = run.recorder.text();
    quorvane_mesh_t *out = nullptr;
    if (status[traced] >= 0 && quorvane_tetra_get_mesh(run.session, &out) == 0 && out) {
      EXPECT_EQ(road::output_fault(out, s), "");
      tets[traced] = tetra_kit::read_volume(out).tets.size();
      quorvane_tetra_regain_mesh(run.session, out);
    }
  }
  EXPECT_NE(text[0].find("IS MISSING"), std::string::npos) << text[0];
  EXPECT_EQ(status[1], status[0]) << text[1];
  EXPECT_EQ(tets[1], tets[0]);
}

// The hard class of boundary recovery through the exported functions, boundary
// only and with the default actions: Schoenhardt prisms (no mesh of their
// inside without a point inside), a ring of them, Chazelle's notched cube and
// the thin slab. Each is recovered: valid elements, the input vertices first
// and unchanged, the boundary exactly the input triangles, the enclosed
// volume matched. (The slab's field points once read vertices the removal of
// lost points had left past the end of the numbering: mended.)
TEST(RecoveryModeLoop, HardSurfacesAreRecovered) {
  for (const char *name : {"schonhardt-30", "schonhardt-50", "ring-8", "chazelle-3", "slab-4"})
    for (Road road : {Road::boundary, Road::none}) {
      SCOPED_TRACE(name);
      SCOPED_TRACE(road == Road::boundary ? "boundary only" : "default actions");
      const Surface s = generated(name);
      RecoveryRun run(s, true, road);
      const int status = quorvane_tetra_compute_mesh(run.session);
      ASSERT_TRUE(status == 0 || status == 1) << status << run.recorder.text();
      quorvane_mesh_t *out = nullptr;
      ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
      EXPECT_EQ(road::output_fault(out, s), "");
      const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(out);
      EXPECT_EQ(tetra_kit::check_volume_against_skin(volume, run.input), "");
      EXPECT_NEAR(signed_volume6(volume), s.volume6(), 1e-9 * std::abs(s.volume6()));
      quorvane_tetra_regain_mesh(run.session, out);
    }
}

// The fan-capped cylinder of 72 segments 0.05 apart: the escalation loop
// recovers every edge but leaves a face missing, so the run takes the
// Steiner-point road through the recovery driver itself to the face stage,
// whose splitting does not close that face: a negative status with the face
// stage's 8480 (faces left missing), never a mesh handed out as a success.
// (Chazelle's cube with 21 notches a side did so until its boundary points
// were decided by the ranked tie rule; it now meshes.)
TEST(RecoveryModeLoop, AFaceLeftMissingTakesTheSteinerRoadToTheFaceStage) {
  const Surface s = fan_cylinder(72, 0.05);
  RecoveryRun run(s, true, Road::boundary);
  const int status = quorvane_tetra_compute_mesh(run.session);
  EXPECT_LT(status, 0);
  const std::string text = run.recorder.text();
  EXPECT_NE(text.find("MISSING FACES"), std::string::npos) << text;
  EXPECT_NE(text.find("8480"), std::string::npos) << text;
  EXPECT_EQ(text.find("MISSING EDGES"), std::string::npos) << text;
  quorvane_mesh_t *out = nullptr;
  if (quorvane_tetra_get_mesh(run.session, &out) == 0 && out) {
    EXPECT_EQ(road::output_fault(out, s, false), "");
    quorvane_tetra_regain_mesh(run.session, out);
  }
}

// At "standard", beside the default road on the same surface: the smallest
// dihedral angles of the recovery mode's elements, worst and 1st
// percentile, the latter at least 80 % of the default road's; the volume
// enclosed and about as many elements.
TEST(RecoveryModeQuality, DihedralAnglesAreCloseToTheDefaultRoads) {
  // Unless QUORVANE_FULL_TESTS=1 an icosphere of level 3 and a 32 x 16 torus.
  const bool full = qv_test::full_tests();
  const Shape shapes[] = {{full ? "icosphere 4" : "icosphere 3", icosphere(full ? 4 : 3)},
                          {full ? "torus 64 x 32" : "torus 32 x 16", full ? road::torus(64, 32) : road::torus(32, 16)}};
  for (const Shape &shape : shapes) {
    SCOPED_TRACE(shape.name);
    tetra_kit::VolumeQuality quality[2];
    std::size_t tets[2] = {0, 0};
    for (int recovery = 0; recovery < 2; ++recovery) {
      RecoveryRun run(shape.surface, recovery == 1, Road::standard);
      const int status = quorvane_tetra_compute_mesh(run.session);
      ASSERT_TRUE(status == 0 || status == 1) << status << run.recorder.text();
      quorvane_mesh_t *out = nullptr;
      ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
      const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(out);
      EXPECT_EQ(road::output_fault(out, shape.surface), "");
      EXPECT_NEAR(signed_volume6(volume), shape.surface.volume6(), 1e-9 * std::abs(shape.surface.volume6()));
      quality[recovery] = tetra_kit::measure_volume(volume);
      tets[recovery] = volume.tets.size();
      quorvane_tetra_regain_mesh(run.session, out);
    }
    EXPECT_LE(tets[1], 2 * tets[0]);
    EXPECT_GE(2 * tets[1], tets[0]);
    std::printf("%s: smallest dihedral, worst and 1st percentile: default road %.2f %.2f, recovery mode %.2f %.2f\n",
                shape.name, quality[0].min_dihedral, quality[0].dihedral_p1, quality[1].min_dihedral,
                quality[1].dihedral_p1);
    EXPECT_GT(quality[1].min_dihedral, 0.0);
    EXPECT_GE(quality[1].dihedral_p1, quality[0].dihedral_p1 - 1.0);
  }
}

// Every vertex of an icosphere lies on one sphere: an interior without an
// inner point has that sphere for every element's circumsphere, and a
// field point's cavity takes all of them. From some 10^4 vertices that
// cavity outgrows the insertion's list, and the mode laid 8 % fewer
// elements than the default road, which starts from its box's central
// point (globe-174x141: 35 % fewer, 1st-percentile dihedral 12.4 / 16.4).
TEST(RecoveryModeQuality, CoSphericalSurfacesGetTheDefaultRoadsElements) {
  const Surface s = icosphere(5);
  std::size_t tets[2] = {0, 0};
  tetra_kit::VolumeQuality quality[2];
  for (int recovery = 0; recovery < 2; ++recovery) {
    SCOPED_TRACE(recovery == 1 ? "recovery" : "default");
    RecoveryRun run(s, recovery == 1, Road::standard);
    const int status = quorvane_tetra_compute_mesh(run.session);
    ASSERT_TRUE(status == 0 || status == 1) << status << run.recorder.text();
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
    EXPECT_EQ(road::output_fault(out, s), "");
    const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(out);
    EXPECT_NEAR(signed_volume6(volume), s.volume6(), 1e-9 * std::abs(s.volume6()));
    tets[recovery] = volume.tets.size();
    quality[recovery] = tetra_kit::measure_volume(volume);
    quorvane_tetra_regain_mesh(run.session, out);
  }
  std::printf("icosphere 5, elements and 1st-percentile dihedral: default road %zu %.2f, recovery mode %zu %.2f\n",
              tets[0], quality[0].dihedral_p1, tets[1], quality[1].dihedral_p1);
  EXPECT_NEAR(static_cast<double>(tets[1]), static_cast<double>(tets[0]), 0.03 * static_cast<double>(tets[0]));
  EXPECT_GE(quality[1].dihedral_p1, quality[0].dihedral_p1 - 1.0);
}

// The points the recovery leaves inside: none of them could go by moving
// it onto a neighbour, every element of its ball that does not hold the
// neighbour keeping its orientation and a fair shape. A sharp cone, whose
// recovery adds 34 points inside, three of which such moves took out.
TEST(RecoveryModeSteinerPoints, NoPointLeftInsideCouldBeCollapsed) {
  const Surface s = generated("cone-16");
  RecoveryRun run(s, true, Road::boundary);
  const int status = quorvane_tetra_compute_mesh(run.session);
  ASSERT_TRUE(status == 0 || status == 1) << status << run.recorder.text();
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
  EXPECT_EQ(road::output_fault(out, s), "");
  const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(out);
  quorvane_tetra_regain_mesh(run.session, out);
  const int inputs = static_cast<int>(s.xyz.size()), points = static_cast<int>(volume.xyz.size() / 3);
  EXPECT_GT(points, inputs);
  const auto at = [&](int v) { return volume.xyz.data() + 3 * (v - 1); };
  std::vector<std::vector<int>> balls(static_cast<std::size_t>(points + 1));
  for (int e = 0; e < static_cast<int>(volume.tets.size()); ++e)
    for (int v : volume.tets[static_cast<std::size_t>(e)]) balls[static_cast<std::size_t>(v)].push_back(e);
  int collapsible = 0;
  for (int p = inputs + 1; p <= points; ++p) {
    const auto &ball = balls[static_cast<std::size_t>(p)];
    std::set<int> around;
    for (int e : ball)
      for (int v : volume.tets[static_cast<std::size_t>(e)])
        if (v != p) around.insert(v);
    for (int q : around) {
      bool fair = true;
      for (int e : ball) {
        std::array<int, 4> t = volume.tets[static_cast<std::size_t>(e)];
        if (std::find(t.begin(), t.end(), q) != t.end()) continue;
        const int was = qv::orient3d_sign(at(t[0]), at(t[1]), at(t[2]), at(t[3]));
        std::replace(t.begin(), t.end(), p, q);
        tetra_kit::VolumeMesh one;
        for (int j = 0; j < 4; ++j) one.xyz.insert(one.xyz.end(), at(t[j]), at(t[j]) + 3);
        one.tets = {{1, 2, 3, 4}};
        fair = fair && qv::orient3d_sign(at(t[0]), at(t[1]), at(t[2]), at(t[3])) == was &&
               tetra_kit::measure_volume(one).min_dihedral > 1.0;
      }
      if (fair) {
        ++collapsible;
        break;
      }
    }
  }
  EXPECT_EQ(collapsible, 0) << points - inputs << " points inside";
}

// Two boxes through each other, crossing like a plus sign: no vertex of one
// lies on the other, so only the recovery meets the crossing, and it used
// to spend its rounds on the edges it cannot recover before giving up on
// one of them. Refused at once, the crossing named (edge with triangle).
TEST(RecoveryModeInput, ASurfaceThroughItselfIsRefusedWithTheCrossingNamed) {
  Surface s = road::box(1, 4, 0.6, 0.6), across = road::box(1, 0.4, 4, 0.5);
  s.translate(-2, -0.3, -0.3);
  across.translate(-0.2, -2, -0.25);
  s.add(across);
  for (const Road road : {Road::boundary, Road::standard}) {
    RecoveryRun run(s, true, road);
    EXPECT_LT(quorvane_tetra_compute_mesh(run.session), 0);
    bool named = false;
    for (const auto &m : run.recorder.messages) named |= m.code == -(1000000 + 5120);
    EXPECT_TRUE(named) << run.recorder.text();
  }
  // Apart, the same boxes mesh.
  Surface apart = road::box(1, 4, 0.6, 0.6), beside = road::box(1, 0.4, 4, 0.5);
  beside.translate(6, 0, 0);
  apart.add(beside);
  RecoveryRun run(apart, true, Road::standard);
  const int status = quorvane_tetra_compute_mesh(run.session);
  EXPECT_TRUE(status == 0 || status == 1) << status << run.recorder.text();
}

// Of a surface's many crossings the one named is the first met: cell by
// cell (the last axis fastest), each cell's triangles in input order.
TEST(RecoveryModeInput, TheFirstCrossingMetIsNamed) {
  const struct {
    const char *shape, *named;
  } cases[] = {{"crossing-2", "Surface edge (200, 297) and triangle (39, 134, 133) are intersecting"},
               {"crossing-4", "Surface edge (4450, 4447) and triangle (485, 1866, 1872) are intersecting"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shape);
    RecoveryRun run(generated(c.shape));
    EXPECT_LT(quorvane_tetra_compute_mesh(run.session), 0);
    const std::string text = run.recorder.text();
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
  }
}

// A Schoenhardt prism holds one point inside and eight elements, each a
// boundary triangle with that point: the best place for it is the prism's
// centre, where the smallest dihedral angle is 13.385 degrees at a 30
// degree twist and 3.823 at 50 (found by a search over the point, outside
// this code). Where the recovery's crossing left it, the angle was 10.1
// and 2.7 degrees.
TEST(RecoveryModeQuality, TheSchoenhardtPointSitsWhereItsElementsAreBest) {
  for (const auto &[name, best] : {std::pair{"schonhardt-30", 13.385}, std::pair{"schonhardt-50", 3.8227}})
    for (const Road road : {Road::none, Road::standard}) {
      SCOPED_TRACE(name);
      SCOPED_TRACE(road == Road::none ? "none" : "standard");
      const Surface s = generated(name);
      RecoveryRun run(s, true, road);
      const int status = quorvane_tetra_compute_mesh(run.session);
      ASSERT_TRUE(status == 0 || status == 1) << status << run.recorder.text();
      quorvane_mesh_t *out = nullptr;
      ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
      EXPECT_EQ(road::output_fault(out, s), "");
      const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(out);
      EXPECT_EQ(volume.tets.size(), 8u);
      EXPECT_GT(tetra_kit::measure_volume(volume).min_dihedral, best - 0.01);
      quorvane_tetra_regain_mesh(run.session, out);
    }
}

// A vertex capacity too small for the field points the sizes ask for: the
// passes create what fits and the mesh is finished from there: valid, the
// boundary the input's, its volume matched, fewer elements than with room.
// The element array fills too (the kernel's own codes asked for): the
// warning 4002, also after points were dropped (4003) at 1700, and the
// run goes on with the mesh it has.
TEST(RecoveryModeFields, AFullPointArrayEndsTheFieldPointsWithASoundMesh) {
  const Surface s = icosphere(3);
  for (const char *capacity : {"1400", "1700", "2200"}) {
    SCOPED_TRACE(capacity);
    RecoveryRun run(s, true, Road::standard);
    ASSERT_EQ(quorvane_tetra_set_param(run.session, "initnpmax", capacity), 0);
    ASSERT_EQ(quorvane_tetra_set_param(run.session, "maxnpmax", capacity), 0);
    ASSERT_EQ(quorvane_tetra_set_param(run.session, "use_deprecated_errors", "yes"), 0);
    const int status = quorvane_tetra_compute_mesh(run.session);
    ASSERT_TRUE(status == 0 || status == 1) << status << run.recorder.text();
    const auto warned = [&](int code) {
      for (const auto &m : run.recorder.messages)
        if (m.code == 1000000 + code) return true;
      return false;
    };
    EXPECT_TRUE(warned(4002));
    if (std::string(capacity) == "1700") { EXPECT_TRUE(warned(4003)); }
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
    EXPECT_EQ(road::output_fault(out, s), "");
    const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(out);
    EXPECT_EQ(tetra_kit::check_volume_against_skin(volume, run.input), "");
    EXPECT_NEAR(signed_volume6(volume), s.volume6(), 1e-9 * std::abs(s.volume6()));
    EXPECT_LE(volume.xyz.size() / 3, static_cast<std::size_t>(std::atoi(capacity)));
    EXPECT_LT(volume.tets.size(), 8000u);
    quorvane_tetra_regain_mesh(run.session, out);
  }
}

// Field points traced at a negative verbosity: a recovered icosphere has
// no bad element, so the repair rounds report it ok and run no round; the
// graded spacing forced in the later passes reaches them and leaves the
// mesh as sound.
TEST(RecoveryModeFields, TheFieldPointsTraceAMeshWithoutBadElements) {
  const Surface s = icosphere(3);
  for (const char *gradation : {"0", "1"}) {
    SCOPED_TRACE(gradation);
    RecoveryRun run(s, true, Road::fields);
    ASSERT_EQ(quorvane_tetra_set_param(run.session, "verbose", "-6"), 0);
    ASSERT_EQ(quorvane_tetra_set_param(run.session, "forcegradation", gradation), 0);
    // The kernel's traces go to its output unit, standard output here.
    testing::internal::CaptureStdout();
    const int status = quorvane_tetra_compute_mesh(run.session);
    const std::string text = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(status == 0 || status == 1) << status;
    EXPECT_NE(text.find(std::string(" ipropa,Hmin,Hmax,maxpropa=                    ") + gradation), std::string::npos);
    EXPECT_NE(text.find(" a priori, ok car  "), std::string::npos);
    EXPECT_EQ(text.find(" a priori, still"), std::string::npos);
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
    EXPECT_EQ(road::output_fault(out, s), "");
    const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(out);
    EXPECT_NEAR(signed_volume6(volume), s.volume6(), 1e-9 * std::abs(s.volume6()));
    EXPECT_GT(volume.xyz.size(), s.xyz.size());
    quorvane_tetra_regain_mesh(run.session, out);
  }
}

// Surfaces whose boundary cannot be recovered: a negative status with the
// kernel's messages, no mesh or a sound one, and the same on a second run.
TEST(RecoveryModeFailures, UnrecoverableSurfacesFailTheSameWayTwice) {
  for (const char *name : {"crossing-2", "open-2"}) {
    SCOPED_TRACE(name);
    const Surface s = generated(name);
    RecoveryRun run(s);
    const int status = quorvane_tetra_compute_mesh(run.session);
    EXPECT_LT(status, 0) << run.recorder.text();
    EXPECT_GT(run.errors(), 0) << run.recorder.text();
    quorvane_mesh_t *out = nullptr;
    if (quorvane_tetra_get_mesh(run.session, &out) == 0 && out) {
      EXPECT_EQ(road::output_fault(out, s, false), "");
      quorvane_tetra_regain_mesh(run.session, out);
    }
    run.recorder.messages.clear();
    EXPECT_EQ(quorvane_tetra_compute_mesh(run.session), status);
    EXPECT_GT(run.errors(), 0);
  }
}

// Required edges inside the volume: the floating-edge split leaves them as
// they are and the field points keep them, with and without the
// optimisation; about as many elements as the default road's.
TEST(RecoveryModeFreeEdges, RequiredFreeEdgesAreKept) {
  Surface s = road::cube(3);
  const int a = s.vertex(0.3, 0.35, 0.4), b = s.vertex(0.7, 0.6, 0.55), c = s.vertex(0.4, 0.7, 0.3),
            d = s.vertex(0.6, 0.3, 0.7);
  s.edges = {{a, b}, {c, d}};
  RecoveryRun reference(s, false);
  ASSERT_EQ(quorvane_tetra_mesh(reference.session, 0), 0) << reference.recorder.text();
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_tetra_get_mesh(reference.session, &out), 0);
  const std::size_t reference_tets = tetra_kit::read_volume(out).tets.size();
  quorvane_tetra_regain_mesh(reference.session, out);
  for (const Road road : {Road::none, Road::standard}) {
    SCOPED_TRACE(road == Road::none ? "none" : "standard");
    RecoveryRun run(s, true, road);
    const int status = quorvane_tetra_compute_mesh(run.session);
    ASSERT_TRUE(status == 0 || status == 1) << status << run.recorder.text();
    ASSERT_EQ(quorvane_tetra_get_mesh(run.session, &out), 0);
    EXPECT_EQ(road::output_fault(out, s, false), "");
    const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(out);
    quorvane_tetra_regain_mesh(run.session, out);
    EXPECT_EQ(tetra_kit::check_volume_against_skin(volume, run.input), "");
    EXPECT_NEAR(signed_volume6(volume), s.volume6(), 1e-9 * std::abs(s.volume6()));
    std::set<std::array<int, 2>> edges;
    for (const auto &t : volume.tets)
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) edges.insert({std::min(t[i], t[j]), std::max(t[i], t[j])});
    for (const auto &e : s.edges)
      EXPECT_TRUE(edges.count({std::min(e[0], e[1]), std::max(e[0], e[1])})) << e[0] << "-" << e[1];
    EXPECT_GT(volume.xyz.size() / 3, s.xyz.size());
    EXPECT_LE(volume.tets.size(), 2 * reference_tets);
    EXPECT_GE(2 * volume.tets.size(), reference_tets);
  }
}

// An interruption inside the kernel's run: a negative status, never the
// box handed out as a success.
int polls = 0;
double ticking_now = 0;
double ticking_clock() { return ticking_now += 2.0; }
quorvane_status_t stop_at_the_sixth_poll(int *status, void *) {
  *status = ++polls == 6 ? 1 : 0;
  return QUORVANE_STATUS_OK;
}

TEST(RecoveryModeFailures, AnInterruptionInsideTheRunFailsIt) {
  const Surface s = road::torus(24, 12);
  RecoveryRun run(s);
  run.session->clock = ticking_clock;  // every poll reaches the callback
  quorvane_tetra_set_interrupt_callback(run.session, stop_at_the_sixth_poll, nullptr);
  EXPECT_LT(quorvane_tetra_compute_mesh(run.session), 0);
  EXPECT_GE(polls, 6);
  quorvane_mesh_t *out = nullptr;
  if (quorvane_tetra_get_mesh(run.session, &out) == 0 && out) {
    EXPECT_EQ(road::output_fault(out, s, false), "");
    quorvane_tetra_regain_mesh(run.session, out);
  }
}

// An interruption asked for once the run reports its missing edges, that
// is inside the Steiner road: the next poll ends the run with a negative
// status, no further poll, and no mesh handed out as a success.
const qv_test::MessageRecorder *watched = nullptr;
int polls_after_missing = 0;
quorvane_status_t stop_once_edges_are_missing(int *status, void *) {
  bool missing = false;
  for (const auto &m : watched->messages) missing = missing || m.description.find("IS MISSING") != std::string::npos;
  if (missing) ++polls_after_missing;
  *status = missing ? 1 : 0;
  return QUORVANE_STATUS_OK;
}

TEST(RecoveryModeFailures, AnInterruptionInsideTheSteinerRoadEndsItAtOnce) {
  const Surface s = steiner_fan_cylinder();
  RecoveryRun run(s, true, Road::boundary);
  watched = &run.recorder;
  run.session->clock = ticking_clock;  // every poll reaches the callback
  quorvane_tetra_set_interrupt_callback(run.session, stop_once_edges_are_missing, nullptr);
  EXPECT_LT(quorvane_tetra_compute_mesh(run.session), 0);
  EXPECT_EQ(polls_after_missing, 1) << run.recorder.text();
  EXPECT_NE(run.recorder.text().find("Interruption sent by the user"), std::string::npos) << run.recorder.text();
  quorvane_mesh_t *out = nullptr;
  if (quorvane_tetra_get_mesh(run.session, &out) == 0 && out) {
    EXPECT_EQ(road::output_fault(out, s, false), "");
    quorvane_tetra_regain_mesh(run.session, out);
  }
}

}  // namespace
