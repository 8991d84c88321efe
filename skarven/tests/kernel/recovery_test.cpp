// Boundary recovery: surfaces placed in the armoured box, their vertices
// inserted (step 3) and their faces recovered (step 4), every result
// checked by the kit's checker and by the test's own search of every
// required edge and face among the tetrahedra.

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <set>

#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_edge_ops.h"
#include "skarven/kernel/skv_locate.h"
#include "skarven/kernel/skv_recovery.h"
#include "skarven/kernel/skv_required.h"
#include "skarven/tests/skv_fixture.h"
#include "testing/full_tests.h"

using skv_test::KernelTest;

namespace {

// The first required edge or face no live tetrahedron holds, or "".
std::string missing_entity(const skv_kernel *kernel) {
  std::set<std::array<int, 2>> edges;
  std::set<std::array<int, 3>> faces;
  for (int t = 1; t <= kernel->nt; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    if (tv[0] == 0) continue;
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = skv_abs(tv[k]);
    std::sort(v, v + 4);
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        edges.insert({v[i], v[j]});
        for (int k = j + 1; k < 4; ++k) faces.insert({v[i], v[j], v[k]});
      }
  }
  for (int e = 1; e <= kernel->ne; ++e) {
    std::array<int, 2> x = {skv_edge_of(kernel, e)[0], skv_edge_of(kernel, e)[1]};
    std::sort(x.begin(), x.end());
    if (!edges.count(x)) return "edge " + std::to_string(x[0]) + "-" + std::to_string(x[1]);
  }
  for (int f = 1; f <= kernel->nf; ++f) {
    std::array<int, 3> x = {skv_face_of(kernel, f)[0], skv_face_of(kernel, f)[1], skv_face_of(kernel, f)[2]};
    std::sort(x.begin(), x.end());
    if (!faces.count(x)) return "face " + std::to_string(x[0]) + "-" + std::to_string(x[1]) + "-" + std::to_string(x[2]);
  }
  return "";
}

// The Schönhardt polyhedron: a triangular prism whose top is turned by
// 30 degrees, each side split along its reflex diagonal.
qv_surfaces::Surface schoenhardt() {
  qv_surfaces::Surface s;
  const double pi = 3.14159265358979323846;
  for (int level = 0; level < 2; ++level)
    for (int i = 0; i < 3; ++i) {
      const double angle = 2 * pi * i / 3 + (level ? pi / 6 : 0);
      s.xyz.push_back({std::cos(angle), std::sin(angle), static_cast<double>(level)});
    }
  s.triangles.push_back({0, 2, 1});
  s.triangles.push_back({3, 4, 5});
  const double centre[3] = {0, 0, 0.5};
  auto side = [&](int a, int b, int c, int d) {
    // The fold at the diagonal (a, c) is reflex when d lies beyond the plane
    // of (a, b, c) from the centre.
    const double *p[4] = {s.xyz[a].data(), s.xyz[b].data(), s.xyz[c].data(), s.xyz[d].data()};
    const double o_d = skv_orientation(p[0], p[1], p[2], p[3]), o_c = skv_orientation(p[0], p[1], p[2], centre);
    return o_d * o_c < 0;
  };
  for (int i = 0; i < 3; ++i) {
    const int b0 = i, b1 = (i + 1) % 3, t0 = 3 + i, t1 = 3 + (i + 1) % 3;
    if (side(b0, b1, t1, t0)) {
      s.triangles.push_back({b0, b1, t1});
      s.triangles.push_back({b0, t1, t0});
    } else {
      s.triangles.push_back({b0, b1, t0});
      s.triangles.push_back({b1, t1, t0});
    }
  }
  return s;
}

qv_surfaces::Surface perturbed(qv_surfaces::Surface s, unsigned seed, double amount) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> shift(-amount, amount);
  for (auto &p : s.xyz)
    for (double &x : p) x += shift(random);
  return s;
}

struct RecoveryTest : KernelTest {
  // Steps 3 and 4 on the surface; the status of step 4.
  int recover(const qv_surfaces::Surface &surface, int verbose = 0) {
    kernel->verbose = verbose;
    skv_test::place_surface(kernel, surface);
    EXPECT_EQ(skv_insert_required_vertices(kernel), 0);
    return skv_recover_boundary(kernel);
  }
  void renew() {
    skv_kernel_delete(kernel);
    kernel = skv_kernel_new(context);
    recorder.messages.clear();
  }
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const auto &m : recorder.messages)
      if (m.code != 0) out.push_back(m.code);
    return out;
  }
};

}  // namespace

TEST_F(RecoveryTest, NothingMissingEndsAfterThePassZeroReport) {
  // The cube's five tetrahedra with its twelve boundary triangles required.
  skv_test::fill_linked(kernel, tetra_kit::box_five());
  kernel->verbose = 5;
  std::vector<std::array<int, 3>> faces;
  for (int t = 1; t <= kernel->nt; ++t)
    for (int j = 0; j < 4; ++j)
      if (skv_neighbours_of(kernel, t)[j] == 0) {
        const int *f = skv_opposite_face[j];
        const int *tv = skv_tetra_of(kernel, t);
        faces.push_back({tv[f[0]], tv[f[1]], tv[f[2]]});
      }
  ASSERT_EQ(faces.size(), 12u);
  ASSERT_EQ(skv_reallocate(kernel, 0, 0, 0, 12, 0), 0);
  for (const auto &f : faces) std::copy(f.begin(), f.end(), skv_face_of(kernel, ++kernel->nf));
  ASSERT_EQ(skv_recover_boundary(kernel), 0);
  // 12 cube edges and 6 diagonals, each once.
  EXPECT_TRUE(said("  Surface recovery : 18 edges and 12 faces to enforce\n"));
  EXPECT_TRUE(said("  Surface recovery : 0 missing edges and 0 missing faces\n"));
  EXPECT_TRUE(said("  Surface recovery : 0 steiner vertices remain\n"));
  EXPECT_EQ(kernel->nv, 8);
  EXPECT_EQ(missing_entity(kernel), "");
}

TEST_F(RecoveryTest, AFaceHiddenBehindAFlipIsMissingAloneAndComesBackInPassZero) {
  skv_test::fill_linked(kernel, tetra_kit::jittered_grid(4, 1.0, 0.2, 3));
  skv_op_params params{};
  params.min_volume = 1e-9;
  int t = 0, f = 0, done = 0;
  std::array<int, 3> face{};
  for (t = 1; t <= kernel->nt && !done; ++t)
    for (f = 1; f <= 4 && !done; ++f) {
      const int *tv = skv_tetra_of(kernel, t);
      const int *of = skv_opposite_face[f - 1];
      face = {tv[of[0]], tv[of[1]], tv[of[2]]};
      ASSERT_EQ(skv_flip_face(kernel, t, f, &params, &done), 0);
    }
  ASSERT_EQ(done, 1);
  ASSERT_EQ(skv_reallocate(kernel, 0, 0, 0, 1, 0), 0);
  std::copy(face.begin(), face.end(), skv_face_of(kernel, 1));
  kernel->nf = 1;
  ASSERT_EQ(skv_build_recovery_tables(kernel), 0);
  qv::int_array *edges = qv::int_array_new(4), *faces = qv::int_array_new(4);
  ASSERT_EQ(skv_find_missing_entities(kernel, edges, faces), 0);
  EXPECT_EQ(edges->count, 0);
  EXPECT_EQ(faces->count, 1);
  qv::int_array_free(edges);
  qv::int_array_free(faces);
  const int nv = kernel->nv;
  kernel->verbose = 5;
  ASSERT_EQ(skv_recover_boundary(kernel), 0);
  EXPECT_EQ(kernel->nv, nv);  // no Steiner vertex
  EXPECT_TRUE(said("  Surface recovery : 0 missing edges and 1 missing faces\n"));
  EXPECT_EQ(missing_entity(kernel), "");
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
}

TEST_F(RecoveryTest, SchoenhardtNeedsSteinerVertices) {
  // Pass 0 (no Steiner vertex) cannot restore it...
  kernel->verbose = 0;
  skv_test::place_surface(kernel, schoenhardt());
  ASSERT_EQ(skv_insert_required_vertices(kernel), 0);
  ASSERT_EQ(skv_build_recovery_tables(kernel), 0);
  skv_recovery_work *work = skv_recovery_work_new();
  ASSERT_NE(work, nullptr);
  int done = -1;
  const int nv = kernel->nv;
  ASSERT_EQ(skv_run_recovery_pass(kernel, &skv_recovery_passes[0], work, &done), 0);
  skv_recovery_work_free(work);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(kernel->nv, nv);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  // ...the whole step does, with Steiner vertices.
  renew();
  ASSERT_EQ(recover(schoenhardt(), 5), 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  EXPECT_EQ(missing_entity(kernel), "");
  EXPECT_GT(kernel->nv, kernel->nv_fix);
  for (int v = kernel->nv_fix + 1; v <= kernel->nv; ++v) EXPECT_GT(v, kernel->nv_bli);
  bool steiner_line = false;
  for (const auto &line : lines())
    steiner_line = steiner_line || (line.rfind("  Surface recovery : ", 0) == 0 &&
                                    line.find(" steiner vertices remain\n") != std::string::npos && line.find(" 0 ") == std::string::npos);
  EXPECT_TRUE(steiner_line);
}

TEST_F(RecoveryTest, PerturbedSpheresAndToriComeBackWhole) {
  for (int shape = 0; shape < 2; ++shape)
    for (unsigned seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(testing::Message() << (shape ? "torus " : "sphere ") << seed);
      renew();
      const qv_surfaces::Surface surface =
          shape ? perturbed(qv_surfaces::torus(16, 8), seed, 0.02) : perturbed(qv_surfaces::icosphere(2), seed, 0.02);
      kernel->random_state = static_cast<int>(seed);
      ASSERT_EQ(recover(surface), 0);
      EXPECT_EQ(skv_test::check_kernel(kernel), "");
      EXPECT_EQ(missing_entity(kernel), "");
    }
}

TEST_F(RecoveryTest, OneSeedOneMesh) {
  const qv_surfaces::Surface surface = perturbed(qv_surfaces::torus(16, 8), 4, 0.03);
  std::vector<int> first;
  for (int run = 0; run < 2; ++run) {
    renew();
    kernel->random_state = 12345;
    ASSERT_EQ(recover(surface), 0);
    std::vector<int> rows(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt);
    if (run == 0) {
      first = rows;
    } else {
      EXPECT_EQ(rows, first);
    }
  }
}

// Two spheres that cross: the recovery reports the crossing and stops once
// a cycle restores nothing, rather than running every later pass (their
// result would be the same error).
TEST_F(RecoveryTest, CrossingSurfacesEndTheRecoveryEarly) {
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("crossing-2", surface));
  kernel->verbose = 5;
  skv_test::place_surface(kernel, surface);
  ASSERT_EQ(skv_insert_required_vertices(kernel), 0);
  EXPECT_EQ(skv_recover_boundary(kernel), -1);
  EXPECT_GT(kernel->intersection_count, 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  int passes = 0;
  for (const auto &m : recorder.messages)
    passes += m.description.find(" missing edges and ") != std::string::npos;
  EXPECT_EQ(passes, 1);
}

TEST_F(RecoveryTest, IntersectingInputIsReportedAndTheMeshStaysValid) {
  struct Case {
    const char *name;
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<int, 3>> triangles;
    std::vector<std::array<int, 2>> edges;
    int code;
    int data;
  };
  const Case cases[] = {
      {"edge through triangle",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.25, 0.25, -0.5}, {0.25, 0.25, 0.5}},
       {{0, 1, 2}},
       {{3, 4}},
       -5120,
       5},
      {"crossing edges", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0.5, 1}}, {}, {{0, 1}, {2, 3}}, -5110, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    renew();
    qv_surfaces::Surface surface;
    surface.xyz = c.points;
    surface.triangles = c.triangles;
    kernel->verbose = 0;
    skv_test::place_surface(kernel, surface);
    ASSERT_EQ(skv_reallocate(kernel, 0, 0, static_cast<int>(c.edges.size()), 0, 0), 0);
    for (const auto &e : c.edges) {
      int *row = skv_edge_of(kernel, ++kernel->ne);
      row[0] = e[0] + kernel->voffset + 1;
      row[1] = e[1] + kernel->voffset + 1;
    }
    ASSERT_EQ(skv_insert_required_vertices(kernel), 0);
    EXPECT_EQ(skv_recover_boundary(kernel), -1);
    EXPECT_EQ(kernel->intersection_count, 1);
    EXPECT_EQ(skv_test::check_kernel(kernel), "");
    const std::vector<int> got = codes();
    EXPECT_EQ(std::count(got.begin(), got.end(), c.code), 1);
    for (const auto &m : recorder.messages) {
      if (m.code != 0) {
        EXPECT_EQ(m.sender, "qn") << m.code;  // renumbered by the subdomain
      }
      const int expected = m.code == c.code ? c.data : m.code == -8441 ? 2 : m.code == -8423 ? 3 : -1;
      if (expected >= 0) {
        EXPECT_EQ(static_cast<int>(m.integers.size()), expected) << m.code;
      }
    }
    // What stays missing is named after -8480, one message each.
    const auto report = std::find(got.begin(), got.end(), -8480);
    if (report != got.end()) {
      EXPECT_GT(std::count(report, got.end(), -8441) + std::count(report, got.end(), -8423), 0);
    }
  }
}

TEST_F(RecoveryTest, AnEdgeThroughAFixedVertexFailsAfterTheFirstBarrenLatePass) {
  // A required vertex in the middle of a required edge: no operator can
  // restore the edge and nothing crosses it, so only the stall rule ends
  // the recovery before the last pass's 7,111 cycles.
  qv_surfaces::Surface surface;
  surface.xyz = {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 1}, {1, -1, 0.5}};
  kernel->verbose = 5;
  skv_test::place_surface(kernel, surface);
  ASSERT_EQ(skv_reallocate(kernel, 0, 0, 1, 0, 0), 0);
  int *row = skv_edge_of(kernel, ++kernel->ne);
  row[0] = kernel->voffset + 1;
  row[1] = kernel->voffset + 2;
  ASSERT_EQ(skv_insert_required_vertices(kernel), 0);
  EXPECT_EQ(skv_recover_boundary(kernel), -1);
  EXPECT_EQ(kernel->intersection_count, 0);
  EXPECT_TRUE(said("  Surface recovery : pass 9 restored nothing, 1 entities stay missing\n"));
  const std::vector<int> got = codes();
  EXPECT_EQ(std::count(got.begin(), got.end(), -8480), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), -8441), 1);
  // The box the subdomain names, in user units.
  const skv_missing_report &missing = kernel->recovery_missing;
  EXPECT_EQ(missing.edges, 1);
  EXPECT_EQ(missing.faces, 0);
  const double box[6] = {0, 2, 0, 0, 0, 0};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(missing.box[k], box[k], 1e-9) << k;
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
}

TEST_F(RecoveryTest, ACoarseEdgeBesideAnotherPartsFineWallComesBack) {
  // Cut from a chair's surface: a part's corner edge 5.2 long lies 0.11
  // from another part's parallel wall meshed 0.14 apart. The tetrahedra
  // its segment crosses have only surface vertices, so no Steiner vertex
  // could go beside an apex.
  qv_surfaces::Surface surface;
  std::ifstream in(SKV_TEST_DATA "/thin-gap-edge.mesh");
  std::string word;
  while (in >> word) {
    int n = 0;
    if (word == "Vertices") {
      in >> n;
      surface.xyz.resize(n);
      int ref = 0;
      for (auto &p : surface.xyz) in >> p[0] >> p[1] >> p[2] >> ref;
    } else if (word == "Triangles") {
      in >> n;
      surface.triangles.resize(n);
      int ref = 0;
      for (auto &t : surface.triangles) {
        in >> t[0] >> t[1] >> t[2] >> ref;
        for (int &v : t) --v;
      }
    }
  }
  ASSERT_EQ(surface.triangles.size(), 2991u);
  EXPECT_EQ(recover(surface, 5), 0) << missing_entity(kernel);
  EXPECT_EQ(missing_entity(kernel), "");
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
}

TEST_F(KernelTest, PredicatesAtTheirTolerances) {
  // Vertices: 1..4 a unit triangle with a point, 5.. segments.
  const double points[][3] = {
      {0, 0, 0},   {4, 0, 0},        {0, 4, 0},          {1, 1, 0},  // 1-4
      {2, 0, 0},   {6, 0, 0},        {7, 0, 0},                      // 5-7 on the x axis
      {0, 0, 1e-6}, {4, 4, 1e-6},     {4, 0, 1e-6},                   // 8-10 a plane 1e-6 above
      {1, 1, 5},   {1, 1, -5},                                       // 11-12 through the triangle
  };
  const int n = static_cast<int>(sizeof points / sizeof points[0]);
  ASSERT_EQ(skv_reallocate(kernel, n, n, 0, 0, 0), 0);
  for (int v = 1; v <= n; ++v) std::copy(points[v - 1], points[v - 1] + 3, skv_coords_of(kernel, v));
  kernel->nv = kernel->nv_fix = n;
  struct Segments {
    int p, q, r, s, cross;
  };
  const Segments table[] = {
      {1, 2, 5, 6, 1},   // collinear, overlapping
      {1, 5, 6, 7, 0},   // collinear, apart
      {1, 2, 3, 4, 0},   // coplanar, apart
      {1, 11, 4, 12, 0},  // skew
      {8, 9, 2, 3, 0},   // parallel planes 1e-6 apart, crossing seen from above
      {8, 10, 1, 2, 0},
  };
  for (const auto &row : table) {
    const int pq[2] = {row.p, row.q}, rs[2] = {row.r, row.s};
    EXPECT_EQ(skv_segments_cross(kernel, pq, rs), row.cross) << row.p << row.q << row.r << row.s;
    EXPECT_EQ(skv_segments_cross(kernel, rs, pq), row.cross) << row.r << row.s << row.p << row.q;
  }
  const int triangle[3] = {1, 2, 3};
  const int through[2] = {11, 12}, touching[2] = {4, 11}, above[2] = {8, 9};
  EXPECT_EQ(skv_segment_crosses_triangle(kernel, through, triangle), 1);
  EXPECT_EQ(skv_segment_crosses_triangle(kernel, touching, triangle), 1);  // one end in the triangle
  EXPECT_EQ(skv_segment_crosses_triangle(kernel, above, triangle), 0);
  double x[3];
  EXPECT_EQ(skv_segment_plane_point(points[10], points[11], points[0], points[1], points[2], x), 1);
  EXPECT_NEAR(x[2], 0, 1e-12);

  // A vertex above nv_fix is never looked up.
  ASSERT_EQ(skv_reallocate(kernel, 0, 0, 1, 0, 0), 0);
  skv_edge_of(kernel, 1)[0] = 1;
  skv_edge_of(kernel, 1)[1] = 12;
  kernel->ne = 1;
  ASSERT_EQ(skv_build_required_tables(kernel), 0);
  const int edge[2] = {12, 1};
  EXPECT_EQ(skv_required_edge_find(kernel, edge), 1);
  kernel->nv_fix = 11;
  EXPECT_EQ(skv_required_edge_find(kernel, edge), 0);
  // The same intersection recorded twice counts once and is told once.
  const int ab[2] = {11, 12}, cde[3] = {3, 1, 2};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(skv_record_edge_face_intersection(kernel, nullptr, ab, cde), 0);
  const int ba[2] = {12, 11}, dce[3] = {1, 2, 3};
  ASSERT_EQ(skv_record_edge_face_intersection(kernel, nullptr, ba, dce), 0);
  EXPECT_EQ(kernel->intersection_count, 1);
  int told = 0;
  for (const auto &m : recorder.messages) told += m.code == -5120 && m.integers.size() == 5u;
  EXPECT_EQ(told, 1);
  skv_free_intersection_tables(kernel);
  skv_constraint_table *pairs = skv_edge_table_new(7, 2);
  const int e53[2] = {5, 3}, e35[2] = {3, 5};
  EXPECT_EQ(skv_edge_table_insert(pairs, e35), 1);
  EXPECT_EQ(skv_edge_table_insert(pairs, e53), 1);
  EXPECT_EQ(pairs->count, 1);
  skv_constraint_table_free(pairs);
}

TEST_F(KernelTest, ConstrainedEntitiesComeBackBySwaps) {
  skv_test::fill_linked(kernel, tetra_kit::jittered_grid(5, 1.0, 0.2, 8));
  ASSERT_EQ(skv_create_constraint_tables(kernel, 50), 0);
  ASSERT_EQ(skv_next_tetra_tag16a(kernel), 0);
  for (int t = 1; t <= kernel->nt; ++t) kernel->tetra_tags16a[t] = 1;
  skv_op_params params{};
  params.min_volume = 1e-9;
  params.max_ring = 6;
  std::set<int> near;  // vertices around the two broken places
  auto note = [&](int t) {
    for (int k = 0; k < 4; ++k) near.insert(skv_tetra_of(kernel, t)[k]);
  };
  // A flip takes a face away.
  int done = 0, face[3] = {0, 0, 0};
  for (int t = 1; t <= kernel->nt && !done; ++t)
    for (int f = 1; f <= 4 && !done; ++f) {
      const int n = skv_neighbours_of(kernel, t)[f - 1];
      if (n == 0) continue;
      for (int k = 0; k < 3; ++k) face[k] = skv_tetra_of(kernel, t)[skv_opposite_face[f - 1][k]];
      note(t);
      note(n);
      ASSERT_EQ(skv_flip_face(kernel, t, f, &params, &done), 0);
      if (!done) near.clear();
    }
  ASSERT_EQ(done, 1);
  // An edge removal takes an edge away, far from the flip.
  int edge[2] = {0, 0};
  skv_edge_shell shell;
  ASSERT_EQ(skv_edge_shell_init(&shell, 8), 0);
  done = 0;
  for (int t = kernel->nt; t >= 1 && !done; --t)
    for (int k = 1; k < 4 && !done; ++k) {
      const int *tv = skv_tetra_of(kernel, t);
      if (near.count(tv[0]) || near.count(tv[k])) continue;
      skv_edge_shell_reset(&shell);
      shell.edge_a = edge[0] = tv[0];
      shell.edge_b = edge[1] = tv[k];
      shell.seed = t;
      int closed = 0;
      ASSERT_EQ(skv_collect_edge_shell(kernel, &shell, nullptr, &closed), 0);
      if (!closed) continue;
      std::vector<int> around(shell.tetras->items, shell.tetras->items + shell.count);
      ASSERT_EQ(skv_remove_edge_by_ring_triangulation(kernel, &shell, &params, &done), 0);
      if (done)
        for (int s : around) note(s);
    }
  skv_edge_shell_release(&shell);
  ASSERT_EQ(done, 1);
  ASSERT_EQ(skv_test::check_kernel(kernel), "");
  int holder = 0;
  ASSERT_EQ(skv_find_edge_tetra(kernel, edge[0], edge[1], &holder), 0);
  ASSERT_EQ(holder, 0);
  ASSERT_EQ(skv_find_face_tetra(kernel, face[0], face[1], face[2], &holder), 0);
  ASSERT_EQ(holder, 0);
  ASSERT_EQ(skv_constrain_edge(kernel, edge[0], edge[1]), 0);
  ASSERT_EQ(skv_constrain_face(kernel, face[0], face[1], face[2]), 0);
  // Tetrahedra of another region, away from both places, are left alone.
  std::vector<std::pair<int, std::vector<int>>> foreign;
  for (int s = 1; s <= kernel->nt; ++s) {
    const int *sv = skv_tetra_of(kernel, s);
    if (sv[0] == 0 || s % 5 != 0 || near.count(sv[0]) || near.count(sv[1]) || near.count(sv[2]) || near.count(sv[3]))
      continue;
    kernel->tetra_tags16a[s] = 2;
    foreign.emplace_back(s, std::vector<int>(sv, sv + 4));
  }
  ASSERT_FALSE(foreign.empty());
  int missing = -1;
  ASSERT_EQ(skv_restore_constrained_entities(kernel, 1, &missing), 0);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  ASSERT_EQ(skv_find_edge_tetra(kernel, edge[0], edge[1], &holder), 0);
  EXPECT_NE(holder, 0);
  ASSERT_EQ(skv_find_face_tetra(kernel, face[0], face[1], face[2], &holder), 0);
  EXPECT_NE(holder, 0);
  for (const auto &[s, rows] : foreign)
    EXPECT_EQ(std::vector<int>(skv_tetra_of(kernel, s), skv_tetra_of(kernel, s) + 4), rows) << s;

  // An entity that cannot come back (a face of three far-apart vertices) is
  // counted; with both tables empty nothing is missing.
  ASSERT_EQ(skv_constrain_face(kernel, 1, kernel->nv / 2, kernel->nv), 0);
  ASSERT_EQ(skv_restore_constrained_entities(kernel, 1, &missing), 0);
  EXPECT_EQ(missing, 1);
  skv_reset_constraint_tables(kernel);
  ASSERT_EQ(skv_restore_constrained_entities(kernel, 1, &missing), 0);
  EXPECT_EQ(missing, 0);
}

TEST_F(KernelTest, BoundaryRecoveryUnderAllocationFailures) {
  const qv_surfaces::Surface surface = perturbed(qv_surfaces::icosphere(2), 5, 0.03);  // 320 triangles
  skv_kernel *fresh = nullptr;
  const int failed = qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held setup;
          fresh = skv_kernel_new(context);
          fresh->verbose = 0;
          skv_test::place_surface(fresh, surface);
          ASSERT_EQ(skv_insert_required_vertices(fresh), 0);
        }
        const int status = skv_recover_boundary(fresh);
        EXPECT_EQ(status, qv_test::allocation_failed() ? -5 : 0);
        EXPECT_EQ(skv_test::check_kernel(fresh), "");
      },
      [&] {
        skv_kernel_delete(fresh);
        fresh = nullptr;
      },
      5);
  EXPECT_GT(failed, 0);
}

TEST_F(RecoveryTest, OperationsWithoutACallerKeepTheMeshValid) {
  ASSERT_EQ(recover(perturbed(qv_surfaces::icosphere(1), 2, 0.02)), 0);
  skv_recovery_work *work = skv_recovery_work_new();
  ASSERT_NE(work, nullptr);
  const skv_recovery_pass *pass = &skv_recovery_passes[3];
  // Steiner vertices around a required edge of the recovery table, then
  // re-inserted and lifted; each leaves a valid mesh.
  ASSERT_EQ(skv_build_recovery_tables(kernel), 0);
  int count = 0;
  ASSERT_EQ(skv_insert_edge_steiner_points(kernel, 1, pass, work, &count), 0);
  EXPECT_GT(count, 0);
  EXPECT_EQ(work->edge_steiner_vertices->count, count);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  ASSERT_EQ(skv_reinsert_steiner_vertices(kernel, pass, work), 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  int done = 0;
  const int *face = kernel->required_faces_table->entries + 3;
  ASSERT_EQ(skv_lift_vertex_off_face(kernel, work->edge_steiner_vertices->items[0], face[0], face[1], face[2], pass, work,
                                     &done),
            0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  const int *edge = kernel->required_edges_table->entries + 2;
  ASSERT_EQ(skv_swap_around_edge_ends(kernel, edge, pass, work, &count), 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  // The faces' table re-chained keeps every entry; the auxiliary tables.
  skv_constraint_table *faces = kernel->required_faces_table;
  ASSERT_EQ(skv_face_table_rehash(faces, 7), 0);
  for (int e = 1; e <= faces->count; ++e) EXPECT_EQ(skv_face_table_find(faces, faces->entries + 3L * e), e);
  ASSERT_EQ(skv_reset_added_tables(kernel), 0);
  ASSERT_EQ(skv_added_faces_append(kernel, face), 0);
  ASSERT_EQ(skv_face_edges_append(kernel, edge), 0);
  EXPECT_NE(skv_find_aux_face(kernel, face[2], face[0], face[1]), 0);
  EXPECT_NE(skv_find_aux_edge(kernel, edge[1], edge[0]), 0);
  skv_clear_added_tables(kernel);
  EXPECT_EQ(skv_find_aux_face(kernel, face[2], face[0], face[1]), 0);
  skv_recovery_work_free(work);
}

namespace {

// A box of n^3 cells whose boundary is split into triangles on a grid:
// every cell's eight corners share a sphere, and many four-point sets are
// coplanar.
qv_surfaces::Surface grid_box(int n) {
  qv_surfaces::Surface s;
  auto index = [n](int i, int j, int k) { return (i * (n + 1) + j) * (n + 1) + k; };
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j)
      for (int k = 0; k <= n; ++k) s.xyz.push_back({double(i), double(j), double(k)});
  // Each boundary square split in two, outward normals.
  auto quad = [&](int a, int b, int c, int d) {
    s.triangles.push_back({a, b, c});
    s.triangles.push_back({a, c, d});
  };
  for (int u = 0; u < n; ++u)
    for (int v = 0; v < n; ++v) {
      quad(index(0, u, v), index(0, u, v + 1), index(0, u + 1, v + 1), index(0, u + 1, v));
      quad(index(n, u, v), index(n, u + 1, v), index(n, u + 1, v + 1), index(n, u, v + 1));
      quad(index(u, 0, v), index(u + 1, 0, v), index(u + 1, 0, v + 1), index(u, 0, v + 1));
      quad(index(u, n, v), index(u, n, v + 1), index(u + 1, n, v + 1), index(u + 1, n, v));
      quad(index(u, v, 0), index(u + 1, v, 0), index(u + 1, v + 1, 0), index(u, v + 1, 0));
      quad(index(u, v, n), index(u, v + 1, n), index(u + 1, v + 1, n), index(u + 1, v, n));
    }
  // Drop the unused interior vertices by renumbering.
  std::vector<int> used(s.xyz.size(), -1);
  qv_surfaces::Surface out;
  for (auto &t : s.triangles) {
    for (int &x : t) {
      if (used[static_cast<std::size_t>(x)] < 0) {
        used[static_cast<std::size_t>(x)] = static_cast<int>(out.xyz.size());
        out.xyz.push_back(s.xyz[static_cast<std::size_t>(x)]);
      }
      x = used[static_cast<std::size_t>(x)];
    }
    out.triangles.push_back(t);
  }
  return out;
}

}  // namespace

// Unperturbed surfaces: co-spherical and coplanar vertex sets everywhere.
// Success means a mesh the independent checker accepts.
TEST_F(RecoveryTest, DegenerateSurfacesNeverGiveAFlatTetrahedron) {
  // Outside QUORVANE_FULL_TESTS=1 (each run costs mostly the box and its
  // armour, whatever the surface) the larger torus and sphere, the same
  // degeneracies on more vertices, are left out and each surface runs on
  // one seed, the two seeds taking turns.
  struct Case {
    const char *name;
    qv_surfaces::Surface surface;
    bool full_only;
  };
  const Case cases[] = {
      {"torus", qv_surfaces::torus(16, 8), false},        {"torus 24x12", qv_surfaces::torus(24, 12), true},
      {"cube", qv_surfaces::cube(), false},               {"icosphere 2", qv_surfaces::icosphere(2), false},
      {"icosphere 3", qv_surfaces::icosphere(3), true},   {"grid 4", grid_box(4), false},
  };
  const bool full = qv_test::full_tests();
  int turn = 0;
  for (const auto &c : cases) {
    if (c.full_only && !full) continue;
    const int own_seed = 1 + turn++ % 2;
    for (int seed = 1; seed <= 2; ++seed) {
      if (!full && seed != own_seed) continue;
      SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
      renew();
      kernel->random_state = seed;
      kernel->verbose = 0;
      skv_test::place_surface(kernel, c.surface);
      const int inserted = skv_insert_required_vertices(kernel);
      EXPECT_EQ(inserted, 0);
      if (inserted != 0) continue;
      EXPECT_EQ(skv_test::check_kernel(kernel), "");
      const int recovered = skv_recover_boundary(kernel);
      if (recovered == 0) {
        EXPECT_EQ(skv_test::check_kernel(kernel), "");
        EXPECT_EQ(missing_entity(kernel), "");
      }
      EXPECT_EQ(recovered, 0);
    }
  }
}
