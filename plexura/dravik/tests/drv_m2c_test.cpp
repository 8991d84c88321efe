// CAD from a mesh: import and its refusals, adjacency, ridges and corners,
// plane classes and the summary, free wires, and the containers they add.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_transfer.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_unfold.h"
#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"
#include "plexura/dravik/tests/drv_m2c_uv_check.h"
#include "plexura/dravik/tests/dravik_fixture.h"
#include "quorvane/mesh.h"
#include "testing/alloc_hook.h"













namespace {

using dravik_test::Context;
using dravik_test::count_texts;
using V3 = std::array<double, 3>;
using T3 = std::array<int, 3>;
using Q4 = std::array<int, 4>;
using E2 = std::array<int, 2>;

struct Input {
  std::vector<V3> v;
  std::vector<T3> t;
  std::vector<Q4> q;
  std::vector<E2> e;
};

quorvane_mesh_t *make_mesh(quorvane_context_t *c, const Input &in) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(c);
  quorvane_mesh_set_vertex_count(m, static_cast<int>(in.v.size()));
  for (size_t i = 0; i < in.v.size(); ++i) quorvane_mesh_set_vertex_coordinates(m, static_cast<int>(i + 1), in.v[i].data());
  quorvane_mesh_set_triangle_count(m, static_cast<int>(in.t.size()));
  for (size_t i = 0; i < in.t.size(); ++i) quorvane_mesh_set_triangle_vertices(m, static_cast<int>(i + 1), in.t[i].data());
  quorvane_mesh_set_quadrangle_count(m, static_cast<int>(in.q.size()));
  for (size_t i = 0; i < in.q.size(); ++i) quorvane_mesh_set_quadrangle_vertices(m, static_cast<int>(i + 1), in.q[i].data());
  quorvane_mesh_set_edge_count(m, static_cast<int>(in.e.size()));
  for (size_t i = 0; i < in.e.size(); ++i) quorvane_mesh_set_edge_vertices(m, static_cast<int>(i + 1), in.e[i].data());
  return m;
}

// The unit cube: corner c (1..8) at bits of c - 1, its six sides outward.
Input box() {
  Input in;
  for (int c = 0; c < 8; ++c) in.v.push_back({double(c & 1), double((c >> 1) & 1), double((c >> 2) & 1)});
  const Q4 sides[6] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
  for (const Q4 &s : sides) {
    in.t.push_back({s[0], s[1], s[2]});
    in.t.push_back({s[2], s[3], s[0]});
  }
  return in;
}

// A session that ran the builder on a mesh.
struct Conversion {
  Context c;
  drv_session *s = drv_session_new(c.context);
  quorvane_mesh_t *mesh = nullptr;
  int status = 0;
  quorvane_cad_t *cad = nullptr;
  quorvane_dcad_t *dcad = nullptr;

  Conversion() = default;
  ~Conversion() {
    quorvane_dcad_delete(dcad);
    quorvane_cad_delete(cad);
    drv_session_delete(s);
    quorvane_mesh_delete(mesh);
  }
  Conversion(const Conversion &) = delete;
  Conversion &operator=(const Conversion &) = delete;

  drv_mesh2cad *go(const Input &in, int verbose = 3) {
    mesh = make_mesh(c.context, in);
    return go_mesh(verbose);
  }
  drv_mesh2cad *go_mesh(int verbose = 3) {
    drv_session_set_verbosity(s, verbose);
    status = drv_m2c_build(mesh, s, &cad, &dcad);
    return s->mesh2cad;
  }
  std::vector<std::string> texts() const { return dravik_test::texts(c.recorder); }
  int count(const std::string &text) const { return count_texts(c.recorder, text); }
};

bool has_edge(const drv_pairset *set, int a, int b) {
  const int e[2] = {a, b};
  return drv_pairset_find(set, e) != 0;
}

int corners(const drv_mesh2cad *b) {
  int n = 0;
  for (int i = 1; i <= b->nb_vertices; ++i) n += b->vertices[i].flags & DRV_M2C_VERTEX_CORNER ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------------------
// Import

struct Refusal {
  const char *name;
  Input in;
  const char *message;
};

TEST(DrvM2cImport, RefusesUnusableMeshes) {
  const V3 p0{0, 0, 0}, p1{1, 0, 0}, p2{0, 1, 0}, p3{1, 1, 0};
  const std::vector<Refusal> cases = {
      {"no vertex", {{}, {}, {}, {}}, "Invalid input mesh: it has no vertex\n"},
      {"empty", {{p0, p1, p2}, {}, {}, {}}, "Invalid input mesh: it has no triangle, quadrangle or edge\n"},
      {"vertex 0",
       {{p0, p1, p2}, {{0, 1, 2}}, {}, {}},
       "Invalid input mesh: triangle 1 names vertex 0, not one of the 3 vertices\n"},
      {"vertex n+1",
       {{p0, p1, p2}, {{1, 2, 4}}, {}, {}},
       "Invalid input mesh: triangle 1 names vertex 4, not one of the 3 vertices\n"},
      {"repeated", {{p0, p1, p2}, {{1, 2, 2}}, {}, {}}, "Invalid input mesh: triangle 1 repeats vertex 2\n"},
      {"split quadrangle",
       {{p0, p1, p2, p3}, {}, {{1, 2, 5, 3}}, {}},
       "Invalid input mesh: quadrangle 1 names vertex 5, not one of the 4 vertices\n"},
      {"edge n+1",
       {{p0, p1, p2}, {{1, 2, 3}}, {}, {{1, 4}}},
       "Invalid input mesh: edge 1 names vertex 4, not one of the 3 vertices\n"},
      {"coordinates 1e-300",
       {{p0, {1e-300, 0, 0}, {0, 1e-300, 0}}, {{1, 2, 3}}, {}, {}},
       "Invalid input mesh: coordinates out of range: the bounding box's diagonal is 1.41e-300, below 1e-50, "
       "where lengths squared and volumes leave a double\n"},
      {"coordinates 1e300",
       {{p0, {1e300, 0, 0}, {0, -1e300, 0}}, {{1, 2, 3}}, {}, {}},
       "Invalid input mesh: coordinates out of range: the bounding box's diagonal is 1.41e+300, above 1e+50, "
       "where lengths squared and volumes leave a double\n"},
  };
  for (const Refusal &r : cases) {
    SCOPED_TRACE(r.name);
    Conversion run;
    drv_mesh2cad *b = run.go(r.in);
    EXPECT_EQ(run.status, -1);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(run.cad, nullptr);
    EXPECT_EQ(run.count(r.message), 1);
    EXPECT_EQ(run.count("drv_m2c_output_cad is not available\n"), 0);
  }
}

TEST(DrvM2cImport, MeshOfEdgesOnlyImportsNoFace) {
  Conversion run;
  Input in{{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, {}, {}, {{1, 2}, {2, 3}}};
  drv_mesh2cad *b = run.go(in, 10);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->nb_faces, 0);
  EXPECT_EQ(b->nb_free_edge_vertices, 3);
  EXPECT_EQ(b->nb_wires, 1);
  EXPECT_EQ(run.count(" apc : "), 0);
  // The edges alone make a CAD model of one wire.
  EXPECT_EQ(run.status, 0);
  ASSERT_NE(run.cad, nullptr);
  int wires = 0;
  EXPECT_EQ(quorvane_cad_get_wire_count(run.cad, &wires), 0);
  EXPECT_EQ(wires, 1);
}

TEST(DrvM2cImport, EveryAllocationFailureGivesMinusFiveWithoutLeak) {
  Context c;
  Input in = box();
  in.v.push_back({3, 0, 0});
  in.v.push_back({4, 1, 0});
  in.e = {{9, 10}, {1, 2}};
  in.q.push_back({1, 2, 10, 9});
  quorvane_mesh_t *mesh = make_mesh(c.context, in);
  quorvane_mesh_set_quadrangle_required_property(mesh, 1, std::array<int, 1>{1}.data());
  drv_session *s = nullptr;
  int failures = qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held held;
          s = drv_session_new(c.context);
        }
        quorvane_cad_t *cad = nullptr;
        quorvane_dcad_t *dcad = nullptr;
        const int status = drv_m2c_build(mesh, s, &cad, &dcad);
        // A failure the builder can pass over (a plane seed skipped, a
        // message lost) may still end in a model.
        EXPECT_TRUE(status == -5 || status == -1 || status == 0) << status;
        EXPECT_EQ(cad == nullptr, status != 0);
        quorvane_dcad_delete(dcad);
        quorvane_cad_delete(cad);
      },
      [&] {
        drv_session_delete(s);
        s = nullptr;
      });
  EXPECT_GT(failures, 20);
  quorvane_mesh_delete(mesh);
}

TEST(DrvM2cImport, QuadranglesRequiredEntitiesAndAdjacency) {
  // A square quadrangle splits along b-d; a required one gives two
  // partner faces; a required vertex is not read while tags are ignored.
  Conversion run;
  drv_session_set_param(run.s, "tags", "ignore");
  Input in{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{2, 5, 3}}, {{1, 2, 3, 4}}, {}};
  run.mesh = make_mesh(run.c.context, in);
  const int one = 1;
  quorvane_mesh_set_vertex_required_property(run.mesh, 5, &one);
  quorvane_mesh_set_triangle_required_property(run.mesh, 1, &one);
  quorvane_mesh_set_quadrangle_required_property(run.mesh, 1, &one);
  drv_mesh2cad *b = run.go_mesh();
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->nb_faces, 3);
  EXPECT_EQ((std::vector<int>{b->faces[2].v[0], b->faces[2].v[1], b->faces[2].v[2]}), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ((std::vector<int>{b->faces[3].v[0], b->faces[3].v[1], b->faces[3].v[2]}), (std::vector<int>{4, 1, 2}));
  EXPECT_EQ(b->nb_required_vertices, 0);
  EXPECT_FALSE(b->vertices[5].flags & DRV_M2C_VERTEX_REQUIRED);
  EXPECT_EQ(b->nb_required_faces, 3);
  int partner = 0;
  ASSERT_NE(drv_intmap_find(b->quad_partners, 2, &partner), 0);
  EXPECT_EQ(partner, 3);
  ASSERT_NE(drv_intmap_find(b->quad_partners, 3, &partner), 0);
  EXPECT_EQ(partner, 2);
  // Faces 2 and 3 meet across 2-4, faces 1 and 2 across 2-3.
  // (index l is the edge opposite vertex l).
  EXPECT_EQ(b->faces[2].neighbour[1], 3);
  EXPECT_EQ(b->faces[2].neighbour[2], 1);
  EXPECT_EQ(b->faces[2].neighbour[0], 0);
  EXPECT_EQ(b->faces[1].neighbour[1], 2);
  EXPECT_EQ(b->faces[3].neighbour[b->faces[2].neighbour_edge[1] - 1], 2);
  // Required faces: single planes, the quadrangle one plane of two faces.
  EXPECT_EQ(run.count("   plane        : 1 entities made of 2 faces \n"), 1);
  EXPECT_EQ(run.count("   single plane : 1 entities made of 1 faces \n"), 1);
  EXPECT_EQ(b->faces[2].cls, b->faces[3].cls);
  EXPECT_TRUE(b->faces[2].flags & DRV_M2C_FACE_REPRESENTATIVE);
  EXPECT_EQ(corners(b), 5);
}

TEST(DrvM2cImport, NonManifoldEdgesDuplicatesAndFreeEdges) {
  Conversion run;
  // Three triangles on edge 1-2, two more with the same three vertices, two
  // vertices at one position, an edge on a face and one on none.
  Input in{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {5, 5, 5}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
           {{1, 2, 3}, {2, 1, 4}, {1, 2, 5}, {6, 8, 9}, {6, 8, 9}},
           {},
           {{1, 3}, {7, 8}}};
  drv_mesh2cad *b = run.go(in, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->nb_vertices, 9);
  EXPECT_EQ(run.count("non manifold geometry detected\n"), 1);
  // The three faces around 1-2 form a cycle.
  std::vector<int> cycle;
  int f = 1, k = 3;
  for (int i = 0; i < 3; ++i) {
    const int g = b->faces[f].neighbour[k - 1];
    k = b->faces[f].neighbour_edge[k - 1];
    f = g;
    cycle.push_back(f);
  }
  std::sort(cycle.begin(), cycle.end());
  EXPECT_EQ(cycle, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(has_edge(b->ridges, 1, 2));
  EXPECT_TRUE(b->vertices[1].flags & DRV_M2C_VERTEX_CORNER);
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(b->faces[4].neighbour[e], 5);
    EXPECT_EQ(b->faces[5].neighbour[e], 4);
  }
  EXPECT_EQ(qv::key_multimap_count(b->free_edge_graph, 7), 1);
  EXPECT_EQ(qv::key_multimap_count(b->free_edge_graph, 1), 0);
  EXPECT_EQ(b->nb_free_edge_vertices, 2);
  EXPECT_EQ(run.count("non manifold geometry detected\n"), 1);
  Conversion quiet;
  quiet.go(in, 4);
  EXPECT_EQ(quiet.count("non manifold geometry detected\n"), 0);
}

// ---------------------------------------------------------------------------
// Ridges and corners

TEST(DrvM2cRidges, BoxHasTwelveRidgesOnItsEightCorners) {
  Conversion run;
  drv_mesh2cad *b = run.go(box(), 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ridges->count, 12);
  EXPECT_EQ(run.count(" detected 12 ridges\n"), 1);
  EXPECT_EQ(run.count("Following ridges (12, 8) \n"), 1);
  for (int v = 1; v <= 8; ++v) EXPECT_EQ(b->vertex_on_ridge[v], 1);
  EXPECT_EQ(b->soft_ridges->count, 0);
  for (int f = 1; f <= 12; ++f) EXPECT_EQ(b->faces[f].ridge_edge[0] + b->faces[f].ridge_edge[1] + b->faces[f].ridge_edge[2], 2);
}

Input square(double fold_z) {
  // Two triangles across 1-2; the second's far vertex raised by fold_z.
  return {{{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}, {0.5, 1, fold_z}}, {{1, 3, 2}, {1, 2, 4}}, {}, {}};
}

TEST(DrvM2cRidges, AngleTagsAndSlivers) {
  {
    // A ridge angle of 0: coplanar faces meet at exactly the angle.
    Conversion run;
    run.s->tolerances.ridge_angle = 0.0;
    drv_mesh2cad *b = run.go(square(0.0));
    EXPECT_TRUE(has_edge(b->ridges, 1, 2));
  }
  {
    Conversion run;
    drv_mesh2cad *b = run.go(square(0.0));
    EXPECT_FALSE(has_edge(b->ridges, 1, 2));
    EXPECT_EQ(b->ridges->count, 4);
    // Rim vertices have boundary valence 2; the boundary analysis then
    // makes each of the rhombus's turns (all sharper than 45 degrees) a corner.
    EXPECT_EQ(corners(b), 4);
  }
  for (const char *mode : {"respect", "ignore", "clear"}) {
    Conversion run;
    drv_session_set_param(run.s, "tags", mode);
    run.mesh = make_mesh(run.c.context, square(0.0));
    const int tag = 7;
    quorvane_mesh_set_triangle_tag(run.mesh, 2, &tag);
    drv_mesh2cad *b = run.go_mesh();
    EXPECT_EQ(has_edge(b->ridges, 1, 2), std::string(mode) == "respect") << mode;
  }
  {
    // A fold of 60 degrees is a ridge; the same fold on a sliver is not,
    // though the sliver's boundary edges still are.
    Conversion run;
    drv_mesh2cad *b = run.go(square(1.7320508));
    EXPECT_TRUE(has_edge(b->ridges, 1, 2));
    Conversion sliver;
    Input in = square(1.7320508);
    in.v[2] = {0.5, -1e-5, 0};
    b = sliver.go(in);
    EXPECT_FALSE(has_edge(b->ridges, 1, 2));
    EXPECT_TRUE(has_edge(b->ridges, 1, 3));
    EXPECT_EQ(b->soft_ridges->count + b->aniso_ridges->count, 0);
  }
  {
    // Two triangles touching at one vertex: boundary valence 4, a corner
    // (and every other vertex turns by 90 or 135 degrees).
    Conversion run;
    Input in{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {{1, 2, 3}, {1, 4, 5}}, {}, {}};
    drv_mesh2cad *b = run.go(in);
    EXPECT_EQ(corners(b), 5);
    EXPECT_TRUE(b->vertices[1].flags & DRV_M2C_VERTEX_CORNER);
  }
}

// A sphere of subdivided icosahedron triangles.
Input sphere(int levels) {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  Input in{{{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
            {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}},
           {{1, 12, 6}, {1, 6, 2}, {1, 2, 8}, {1, 8, 11}, {1, 11, 12}, {2, 6, 10}, {6, 12, 5}, {12, 11, 3}, {11, 8, 7},
            {8, 2, 9}, {4, 10, 5}, {4, 5, 3}, {4, 3, 7}, {4, 7, 9}, {4, 9, 10}, {5, 10, 6}, {3, 5, 12}, {7, 3, 11},
            {9, 7, 8}, {10, 9, 2}},
           {},
           {}};
  for (int l = 0; l < levels; ++l) {
    std::vector<T3> next;
    std::vector<std::pair<E2, int>> mids;
    auto mid = [&](int a, int b) {
      const E2 key{std::min(a, b), std::max(a, b)};
      for (const auto &m : mids)
        if (m.first == key) return m.second;
      const V3 &p = in.v[a - 1], &q = in.v[b - 1];
      in.v.push_back({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2});
      mids.push_back({key, static_cast<int>(in.v.size())});
      return static_cast<int>(in.v.size());
    };
    for (const T3 &f : in.t) {
      const int a = mid(f[0], f[1]), b = mid(f[1], f[2]), c = mid(f[2], f[0]);
      next.push_back({f[0], a, c});
      next.push_back({f[1], b, a});
      next.push_back({f[2], c, b});
      next.push_back({a, b, c});
    }
    in.t = next;
  }
  for (V3 &p : in.v) {
    const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (double &x : p) x /= l;
  }
  return in;
}

TEST(DrvM2cRidges, SmoothClosedMeshHasNothing) {
  Conversion run;
  drv_mesh2cad *b = run.go(sphere(2));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->nb_faces, 320);
  EXPECT_EQ(b->ridges->count, 0);
  EXPECT_EQ(b->soft_ridges->count, 0);
  EXPECT_EQ(b->aniso_ridges->count, 0);
  // No ridge: the flat classes' cut lines are the only lines, and every
  // face lies in a flat class.
  EXPECT_GT(b->cut_edges->count, 0);
  EXPECT_EQ(run.count("   flat         : 0 entities made of 0 faces \n"), 0);
  EXPECT_EQ(run.count("   unclassified : 0 faces \n"), 1);
  for (int f = 1; f <= b->nb_faces; ++f) EXPECT_EQ(b->faces[f].cls->kind, DRV_M2C_KIND_FLAT) << f;
}

TEST(DrvM2cRidges, SoftRidgeIsProlongedAlongStraightEdges) {
  // A flat grid of 6 x 4 squares; a soft ridge from the boundary at (0, 0)
  // to (0, 1) ends inside the smooth region and is prolonged straight up
  // x = 0 to the far boundary.
  Input in;
  auto id = [](int i, int j) { return 1 + (i + 3) + 7 * j; };
  for (int j = 0; j <= 4; ++j)
    for (int i = -3; i <= 3; ++i) in.v.push_back({double(i), double(j) + 0.01 * i * i, 0.0});
  for (int j = 0; j < 4; ++j)
    for (int i = -3; i < 3; ++i) {
      in.t.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      in.t.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  Conversion run;
  drv_mesh2cad *b = run.go(in);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->soft_ridges->count + b->cut_edges->count, 0);
  const int soft[2] = {id(0, 0), id(0, 1)};
  ASSERT_NE(drv_pairset_insert(b->soft_ridges, soft), 0);
  b->vertex_on_soft_ridge[soft[0]] = b->vertex_on_soft_ridge[soft[1]] = 1;
  ASSERT_EQ(drv_m2c_extend_soft_ridges(b), 0);
  EXPECT_EQ(b->cut_edges->count, 3);
  for (int j = 1; j < 4; ++j) EXPECT_TRUE(has_edge(b->cut_edges, id(0, j), id(0, j + 1))) << j;
  EXPECT_EQ(b->vertex_on_cut[id(0, 2)], 1);
  EXPECT_EQ(b->vertex_on_cut[id(0, 4)], 0);  // a boundary vertex stops the walk
}

// ---------------------------------------------------------------------------
// Classes and summary

TEST(DrvM2cClasses, BoxSummary) {
  Conversion run;
  drv_mesh2cad *b = run.go(box(), 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(run.count(" Mesh2CAD summary : \n"), 1);
  EXPECT_EQ(run.count("   plane        : 6 entities made of 12 faces \n"), 1);
  EXPECT_EQ(run.count("   flat         : 0 entities made of 0 faces \n"), 1);
  EXPECT_EQ(run.count("   single plane : 0 entities made of 0 faces \n"), 1);
  EXPECT_EQ(run.count("   unclassified : 0 faces \n"), 1);
  EXPECT_EQ(run.count("Creating classes\n"), 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.cad, nullptr);
  Conversion loud;
  loud.go(box(), 4);
  EXPECT_EQ(loud.count("Creating classes\n"), 1);
}

TEST(DrvM2cClasses, DebugMeshesAndASecondRun) {
  Conversion run;
  std::filesystem::create_directory("dbg");
  drv_session_set_param(run.s, "debug", "yes");
  drv_session_set_param(run.s, "debug_directory", "dbg");
  run.go(box());
  EXPECT_TRUE(std::filesystem::exists("dbg/m0_plane.mesh"));
  EXPECT_TRUE(std::filesystem::exists("dbg/m0_flat.mesh"));
  // A second run replaces the builder; the first one is released (the leak
  // check would see it).
  quorvane_dcad_delete(run.dcad);
  quorvane_cad_delete(run.cad);
  run.status = drv_m2c_build(run.mesh, run.s, &run.cad, &run.dcad);
  EXPECT_EQ(run.status, 0);
  ASSERT_NE(run.s->mesh2cad, nullptr);
  EXPECT_EQ(run.s->mesh2cad->nb_faces, 12);
  // Without debug mode nothing is written.
  Conversion quiet;
  quiet.go(box());
  EXPECT_FALSE(std::filesystem::exists("m0_plane.mesh"));
  EXPECT_FALSE(std::filesystem::exists("t"));
}

TEST(DrvM2cClasses, EveryFaceRequiredGivesSinglePlanes) {
  Conversion run;
  run.mesh = make_mesh(run.c.context, box());
  const int one = 1;
  for (int t = 1; t <= 12; ++t) quorvane_mesh_set_triangle_required_property(run.mesh, t, &one);
  drv_mesh2cad *b = run.go_mesh();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(run.count("   single plane : 12 entities made of 12 faces \n"), 1);
  EXPECT_EQ(run.count("   plane        : 0 entities made of 0 faces \n"), 1);
  EXPECT_NE(b->required_face_edges, nullptr);
  EXPECT_EQ(b->required_face_edges->count, 18);
}

TEST(DrvM2cClasses, PlaneGrowth) {
  {
    Conversion run;
    drv_mesh2cad *b = run.go(square(0.0));
    EXPECT_EQ(b->faces[1].cls, b->faces[2].cls);
    EXPECT_EQ(b->faces[1].cls->kind, DRV_M2C_KIND_PLANE);
    EXPECT_TRUE(b->faces[1].flags & DRV_M2C_FACE_REPRESENTATIVE);
    EXPECT_FALSE(b->faces[2].flags & DRV_M2C_FACE_REPRESENTATIVE);
    EXPECT_EQ(run.count("   plane        : 1 entities made of 2 faces \n"), 1);
  }
  {
    // The square's fourth vertex lies across a 30 degree fold that is no
    // ridge: no plane class from it.
    Conversion run;
    Input in{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 1.8660254, 0.5}},
             {{1, 2, 3}, {1, 3, 4}, {4, 3, 5}},
             {},
             {}};
    drv_mesh2cad *b = run.go(in);
    EXPECT_FALSE(has_edge(b->ridges, 3, 4));
    EXPECT_EQ(run.count("   plane        : 0 entities made of 0 faces \n"), 1);
    EXPECT_EQ(run.count("   flat         : 1 entities made of 3 faces \n"), 1);
  }
  {
    // A sliver folded next to the square joins its plane.
    Conversion run;
    Input in{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 1.00001, 0.00001}},
             {{1, 2, 3}, {1, 3, 4}, {4, 3, 5}},
             {},
             {}};
    drv_mesh2cad *b = run.go(in);
    EXPECT_EQ(b->faces[3].cls, b->faces[1].cls);
    EXPECT_EQ(run.count("   plane        : 1 entities made of 3 faces \n"), 1);
  }
  {
    // One face is no plane candidate; aligned vertices are no class at all.
    Conversion run;
    Input in{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}}, {{1, 2, 3}, {4, 5, 6}}, {}, {}};
    drv_mesh2cad *b = run.go(in, 0);
    EXPECT_EQ(b->nb_rejected_classes, 1);
    EXPECT_EQ(run.count("Warning : unable to classify face 2 (4 5 6)\n"), 1);
    EXPECT_EQ(b->faces[2].cls->kind, DRV_M2C_KIND_UNCLASSIFIABLE);
    EXPECT_EQ(b->faces[1].cls->kind, DRV_M2C_KIND_PLANE);
    Conversion counted;
    counted.go(in, 3);
    EXPECT_EQ(counted.count("   single plane : 1 entities made of 1 faces \n"), 1);
    EXPECT_EQ(counted.count("   unclassified : 0 faces \n"), 1);
  }
  {
    // Many such faces are one warning with their count, not a line each.
    Conversion run;
    Input in{
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}, {0, 5, 0}, {0, 6, 0}, {0, 7, 0}},
        {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
        {},
        {}};
    run.go(in, 0);
    EXPECT_EQ(run.count("Warning : unable to classify 2 faces (the first: face 2 (4 5 6))\n"), 1);
    for (const std::string &text : run.texts()) EXPECT_EQ(text.find("face 3 ("), std::string::npos) << text;
  }
}

// ---------------------------------------------------------------------------
// Wires

TEST(DrvM2cWires, PolylinesLoopsAndCuts) {
  {
    Conversion run;
    Input in{{{0, 0, 0}, {1, 0, 0}, {2, 0.1, 0}, {3, 0, 0}}, {}, {}, {{2, 3}, {1, 2}, {3, 4}}};
    drv_mesh2cad *b = run.go(in);
    ASSERT_EQ(b->nb_wires, 1);
    EXPECT_EQ(b->wires[0].nb_points, 4);
    EXPECT_EQ(std::min(b->wires[0].first_vertex, b->wires[0].last_vertex), 1);
    EXPECT_EQ(std::max(b->wires[0].first_vertex, b->wires[0].last_vertex), 4);
  }
  {
    Conversion run;
    Input in{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.2}}, {}, {}, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}};
    run.s->tolerances.ridge_angle = 30.0;
    drv_mesh2cad *b = run.go(in);
    // Right angles lie in [30, 90]: every vertex is a corner.
    EXPECT_EQ(b->nb_wires, 4);
    Conversion loop;
    loop.s->tolerances.ridge_angle = 30.0;
    Input hexagon;
    for (int i = 0; i < 6; ++i) hexagon.v.push_back({std::cos(i * 1.0471975512), std::sin(i * 1.0471975512), 0});
    for (int i = 0; i < 6; ++i) hexagon.e.push_back({i + 1, (i + 1) % 6 + 1});
    b = loop.go(hexagon);
    ASSERT_EQ(b->nb_wires, 1);
    EXPECT_EQ(b->wires[0].first_vertex, b->wires[0].last_vertex);
    EXPECT_EQ(b->wires[0].nb_points, 7);
  }
  {
    // Three free edges at one vertex: a corner and three wires; a free
    // vertex on a face edge is a corner.
    Conversion run;
    Input in{{{0, 0, 0}, {1, 0, 0}, {-1, 0.1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}},
             {{4, 5, 6}},
             {},
             {{1, 2}, {1, 3}, {1, 4}, {5, 6}}};
    drv_mesh2cad *b = run.go(in);
    EXPECT_EQ(b->nb_wires, 3);
    EXPECT_TRUE(b->vertices[1].flags & DRV_M2C_VERTEX_CORNER);
  }
  {
    // At one vertex: a fold-back sharper than the ridge angle and an
    // obtuse bend are no cut; with tags respected a tag change is.
    Input in{{{0, 0, 0}, {1, 0, 0}, {0, 0.3, 0}, {-1, 0.2, 0}}, {}, {}, {{1, 2}, {2, 3}, {3, 4}}};
    Conversion run;
    run.s->tolerances.ridge_angle = 30.0;
    drv_mesh2cad *b = run.go(in);
    EXPECT_EQ(b->nb_wires, 1);
    Conversion tagged;
    tagged.s->tolerances.ridge_angle = 30.0;
    tagged.mesh = make_mesh(tagged.c.context, in);
    const int tag = 3;
    quorvane_mesh_set_edge_tag(tagged.mesh, 3, &tag);
    b = tagged.go_mesh();
    EXPECT_EQ(b->nb_wires, 2);
    EXPECT_TRUE(b->vertices[3].flags & DRV_M2C_VERTEX_CORNER);
  }
  {
    Conversion run;
    drv_mesh2cad *b = run.go(box());
    const int a[2] = {1, 2}, c[2] = {3, 4};
    int out = 5;
    EXPECT_EQ(drv_m2c_wire_angle_break(b, a, c, &out), -1);
    const int x[2] = {1, 2}, y[2] = {1, 3};
    EXPECT_EQ(drv_m2c_wire_angle_break(b, x, y, &out), 0);
    EXPECT_EQ(out, 1);  // 90 degrees
  }
}

// ---------------------------------------------------------------------------
// Containers and operations

TEST(DrvM2cContainers, AddIfAbsentKeepsOneAndOrder) {
  drv_intmultimap *ints = drv_intmultimap_new(3, 1, 1, 2);
  const int k = 5, v1 = 7, v2 = 4, v3 = 9;
  const int e1 = drv_intmultimap_add(ints, &k, &v1);
  EXPECT_EQ(drv_intmultimap_add(ints, &k, &v1), e1);
  drv_intmultimap_add(ints, &k, &v2);
  drv_intmultimap_add(ints, &k, &v3);
  std::vector<int> seen;
  drv_intmultimap_iter it{};
  it.map = ints;
  drv_intmultimap_iter_begin(&it, &k);
  for (int e = drv_intmultimap_next(&it); e; e = drv_intmultimap_next(&it)) seen.push_back(drv_intmultimap_value(ints, e));
  EXPECT_EQ(seen, (std::vector<int>{4, 7, 9}));  // bucket 0, then bucket 1 in insertion order
  drv_intmultimap_free(ints);

  drv_pairkey_multimap *pairs = drv_pairkey_multimap_new(3, 1, 1, 2);
  const int key[2] = {3, 8}, swapped[2] = {8, 3}, p[2] = {1, 2}, q[2] = {2, 1};
  const int first = drv_pairmultimap_add(pairs, key, p);
  EXPECT_EQ(drv_pairmultimap_add(pairs, swapped, p), first);
  EXPECT_NE(drv_pairmultimap_add(pairs, key, q), first);  // ordered values
  EXPECT_EQ(pairs->keys->count, 1);
  drv_pairkey_multimap_free(pairs);

  drv_intpairmultimap *ip = drv_intpairmultimap_new(3, 1, 1, 2);
  EXPECT_EQ(drv_intpairmultimap_add(ip, &k, p), drv_intpairmultimap_add(ip, &k, p));
  drv_intmultimap_free(ip);

  drv_intkeymap *km = drv_intkeymap_new(3, 1);
  const int one = 1, two = 2;
  const int slot = drv_intkeymap_set(km, &k, &one);
  EXPECT_EQ(drv_intkeymap_set(km, &k, &two), slot);
  int value = 0;
  EXPECT_NE(drv_intkeymap_find(km, k, &value), 0);
  EXPECT_EQ(value, 2);
  drv_intkeymap_free(km);
}

TEST(DrvM2cContainers, FailedGrowthLeavesTheContainer) {
  drv_pairkey_multimap *pairs = drv_pairkey_multimap_new(3, 1, 1, 2);
  const int a[2] = {1, 2}, b[2] = {3, 4}, v[2] = {5, 6};
  ASSERT_NE(drv_pairmultimap_add(pairs, a, v), 0);
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(drv_pairmultimap_add(pairs, b, v), 0);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(pairs->keys->count, 1);
  EXPECT_EQ(pairs->values->entry_count, 1);
  drv_pairkey_multimap_free(pairs);
}

TEST(DrvM2cOps, FanAndDerivatives) {
  Conversion run;
  Input in{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{1, 2, 3}, {2, 1, 4}, {1, 2, 5}}, {}, {}};
  drv_mesh2cad *b = run.go(in);
  drv_m2c_class *saved[4] = {nullptr, b->faces[1].cls, b->faces[2].cls, b->faces[3].cls};
  drv_m2c_class shared{};
  b->faces[2].cls = b->faces[3].cls = &shared;
  EXPECT_EQ(drv_m2c_fan_shares_class(b, 1, &shared), 1);
  b->faces[3].cls = saved[3];
  EXPECT_EQ(drv_m2c_fan_shares_class(b, 1, &shared), 0);
  b->faces[2].cls = saved[2];
  const double u0[2] = {0, 0}, u1[2] = {1, 0}, u2[2] = {0, 2}, x0[3] = {0, 0, 0}, x1[3] = {2, 0, 0}, x2[3] = {0, 0, 4};
  double du[3], dv[3];
  drv_m2c_uv_derivatives(u0, u1, u2, x0, x1, x2, du, dv);
  EXPECT_EQ(du[0], 2.0);
  EXPECT_EQ(dv[2], 2.0);
  drv_m2c_uv_derivatives(u0, u1, u1, x0, x1, x2, du, dv);
  EXPECT_EQ(du[0], 0.0);
  EXPECT_EQ(dv[2], 0.0);
}

// ---------------------------------------------------------------------------
// Flat classes

constexpr double kPi = 3.14159265358979323846;

// n x m quads of a torus (radii 1 and r), split in two.
Input torus(int n, int m, double r) {
  Input in;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      const double a = 2 * kPi * i / n, c = 2 * kPi * j / m;
      in.v.push_back({(1 + r * std::cos(c)) * std::cos(a), (1 + r * std::cos(c)) * std::sin(a), r * std::sin(c)});
    }
  const auto id = [&](int i, int j) { return (i % n) * m + (j % m) + 1; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      in.t.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      in.t.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return in;
}

// A closed cylinder of radius 1 and height h: n segments, `rings` rows of
// quads on its side, each cap a fan round its centre.
Input capped_cylinder(int n, int rings, double h) {
  Input in;
  for (int j = 0; j <= rings; ++j)
    for (int i = 0; i < n; ++i)
      in.v.push_back({std::cos(2 * kPi * i / n), std::sin(2 * kPi * i / n), h * j / rings});
  const auto id = [&](int i, int j) { return j * n + (i % n) + 1; };
  for (int j = 0; j < rings; ++j)
    for (int i = 0; i < n; ++i) {
      in.t.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      in.t.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  in.v.push_back({0, 0, 0});
  in.v.push_back({0, 0, h});
  const int bottom = static_cast<int>(in.v.size()) - 1, top = bottom + 1;
  for (int i = 0; i < n; ++i) {
    in.t.push_back({bottom, id(i + 1, 0), id(i, 0)});
    in.t.push_back({top, id(i, rings), id(i + 1, rings)});
  }
  return in;
}

// Every flat class's uv mesh is a valid layout of its faces.
int check_flat_classes(const drv_mesh2cad *b) {
  int n = 0;
  for (int f = 1; f <= b->nb_faces; ++f) {
    const drv_m2c_class *cls = b->faces[f].cls;
    if (!cls || cls->kind != DRV_M2C_KIND_FLAT || !(b->faces[f].flags & DRV_M2C_FACE_REPRESENTATIVE)) continue;
    ++n;
    SCOPED_TRACE(cls->id);
    EXPECT_EQ(cls->uvmesh->nb_uv_triangles, cls->face_set->count);
    drv_m2c_test::expect_no_overlap(cls->uvmesh);
    for (int i = 1; i <= cls->face_set->count; ++i) {
      const drv_m2c_face &face = b->faces[cls->face_set->keys[i]];
      EXPECT_EQ(face.cls, cls);
      EXPECT_GE(face.uv_triangle, 1);
      EXPECT_LE(face.uv_triangle, cls->uvmesh->nb_uv_triangles);
      // The uv triangle carries the face's own vertices.
      if (face.uv_triangle < 1 || face.uv_triangle > cls->uvmesh->nb_uv_triangles) continue;
      const drv_m2c_uv_triangle &t = cls->uvmesh->uv_triangles[face.uv_triangle - 1];
      for (int k = 0; k < 3; ++k) {
        const int input = cls->uvmesh->uv_vertices[t.v[k] - 1].input_vertex;
        EXPECT_TRUE(input == face.v[0] || input == face.v[1] || input == face.v[2]);
      }
    }
  }
  return n;
}

TEST(DrvM2cFlat, ClosedCylinderGivesTwoCapPlanesAndAFlatSide) {
  Conversion run;
  drv_mesh2cad *b = run.go(capped_cylinder(24, 4, 1.5));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(run.count("   plane        : 2 entities made of 48 faces \n"), 1);
  EXPECT_EQ(run.count("   unclassified : 0 faces \n"), 1);
  EXPECT_EQ(run.count("   flat         : 0 entities made of 0 faces \n"), 0);
  EXPECT_EQ(run.count("   single plane : 0 entities made of 0 faces \n"), 1);
  for (int f = 1; f <= 192; ++f) EXPECT_EQ(b->faces[f].cls->kind, DRV_M2C_KIND_FLAT) << f;
  EXPECT_GE(check_flat_classes(b), 1);
  // The band does not unfold in one piece: it is cut, or laid with a seam
  // (an input vertex laid twice).
  int uv_vertices = 0;
  for (int f = 1; f <= 192; ++f)
    if (b->faces[f].flags & DRV_M2C_FACE_REPRESENTATIVE) uv_vertices += b->faces[f].cls->uvmesh->nb_uv_vertices;
  EXPECT_TRUE(b->cut_edges->count > 0 || uv_vertices > 120);
}

TEST(DrvM2cFlat, TorusGivesFlatEntitiesOnly) {
  Conversion run;
  drv_mesh2cad *b = run.go(torus(24, 12, 0.4));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(run.count("   plane        : 0 entities made of 0 faces \n"), 1);
  EXPECT_EQ(run.count("   single plane : 0 entities made of 0 faces \n"), 1);
  EXPECT_EQ(run.count("   unclassified : 0 faces \n"), 1);
  for (int f = 1; f <= b->nb_faces; ++f) EXPECT_EQ(b->faces[f].cls->kind, DRV_M2C_KIND_FLAT) << f;
  EXPECT_GE(check_flat_classes(b), 2);
  EXPECT_GT(b->cut_edges->count, 0);
}

TEST(DrvM2cFlat, FacesOfPlaneClassesAndIsolatedFacesMakeNoFlatClass) {
  Conversion boxed;
  boxed.go(box());
  EXPECT_EQ(boxed.count("   flat         : 0 entities made of 0 faces \n"), 1);
  // A lone face: its flat class holds one face and dissolves.
  Conversion lone;
  lone.go({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}}, {}, {}});
  EXPECT_EQ(lone.count("   flat         : 0 entities made of 0 faces \n"), 1);
  EXPECT_EQ(lone.count("   single plane : 1 entities made of 1 faces \n"), 1);
}

TEST(DrvM2cFlat, CheckReportsAndWritesDebugMeshesOnlyInDebugMode) {
  {
    Conversion run;
    std::filesystem::create_directory("dbg");
    drv_session_set_param(run.s, "debug", "yes");
    drv_session_set_param(run.s, "debug_directory", "dbg");
    drv_mesh2cad *b = run.go(torus(12, 6, 0.4), 8);
    int flats = 0, id = 0;
    for (int f = 1; f <= b->nb_faces; ++f)
      if (b->faces[f].cls->kind == DRV_M2C_KIND_FLAT && (b->faces[f].flags & DRV_M2C_FACE_REPRESENTATIVE))
        ++flats, id = b->faces[f].cls->id;
    ASSERT_GE(flats, 1);
    const std::string last = std::to_string(id);
    EXPECT_EQ(run.count("Flat " + last + " : corrected 0 negative elements \n"), 1);
    EXPECT_EQ(run.count("  Found  0 + 0 / " + std::to_string(b->faces[1].cls->face_set->count) + " negativ elements \n"), 0);
    for (const char *stem : {"dbg/m0_flatn_", "dbg/m0_flatp_"})
      for (const char *ext : {".uv.mesh", ".xyz.mesh"})
        EXPECT_TRUE(std::filesystem::exists(stem + last + ext)) << stem << last << ext;
  }
  // At verbose 10, without debug mode: the uv meshes record no neighbours,
  // so each class's walk ends with its start, in layer 2; no file.
  Conversion loud;
  drv_mesh2cad *b = loud.go(torus(12, 6, 0.4), 10);
  int flats = 0;
  for (int f = 1; f <= b->nb_faces; ++f)
    flats += b->faces[f].cls->kind == DRV_M2C_KIND_FLAT && (b->faces[f].flags & DRV_M2C_FACE_REPRESENTATIVE);
  const std::vector<std::string> texts = loud.texts();
  const auto starting = [&](const std::string &prefix) {
    return std::count_if(texts.begin(), texts.end(), [&](const std::string &t) { return t.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(starting("Correcting negativ elements on flat "), flats);
  EXPECT_EQ(starting("  Found  0 + 0 / "), flats);
  EXPECT_EQ(starting("  Next layer 2 : 1 / "), flats);
  EXPECT_EQ(starting("  Next layer 3 "), 0);
  EXPECT_FALSE(std::filesystem::exists("t"));
}

TEST(DrvM2cFlat, CheckWalksTurnedOverNeighboursLayerByLayer) {
  Conversion run;
  drv_mesh2cad *b = run.go(box(), 10);
  drv_m2c_class *cls = drv_m2c_class_new_flat(b, 11);
  ASSERT_NE(cls, nullptr);
  drv_m2c_uvmesh *m = cls->uvmesh;
  // Vertices of a unit strip; triangle 1 sound and nearest the origin, 2
  // and 3 turned over in a chain from it, 4 flat, 5 sound but far.
  const double uv[7][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 1}, {3, 3}};
  ASSERT_EQ(drv_m2c_uvmesh_reserve(m, 7, 5), 0);
  for (int i = 0; i < 7; ++i) m->uv_vertices[i] = drv_m2c_uv_vertex{uv[i][0], uv[i][1], {0, 0, 0}, 1};
  const int tris[5][3] = {{1, 2, 3}, {2, 3, 4}, {2, 4, 5}, {1, 2, 5}, {4, 6, 7}};
  const int neighbours[5][3] = {{2, 0, 0}, {3, 1, 0}, {2, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (int t = 0; t < 5; ++t) {
    m->uv_triangles[t] = drv_m2c_uv_triangle{};
    for (int i = 0; i < 3; ++i) m->uv_triangles[t].v[i] = tris[t][i], m->uv_triangles[t].extra[i] = neighbours[t][i];
  }
  m->nb_uv_vertices = 7;
  m->nb_uv_triangles = 5;
  run.c.recorder.messages.clear();
  EXPECT_EQ(drv_m2c_flat_check_negative(b, cls), 0);
  const std::string id = std::to_string(cls->id);
  const std::vector<std::string> expected = {"Correcting negativ elements on flat " + id + " \n",
                                             "  Found  2 + 1 / 5 negativ elements \n",
                                             "  Starting with  1 \n",
                                             "  Next layer 1 : 1 / 5 \n",
                                             "  Next layer 2 : 2 / 5 \n",
                                             "  Next layer 3 : 3 / 5 \n",
                                             "  Next layer 4 : 3 / 5 \n",
                                             "Flat " + id + " : corrected 0 negative elements \n"};
  EXPECT_EQ(run.texts(), expected);
  // At verbose 8 only the last line.
  drv_session_set_verbosity(run.s, 8);
  run.c.recorder.messages.clear();
  EXPECT_EQ(drv_m2c_flat_check_negative(b, cls), 0);
  EXPECT_EQ(run.texts(), std::vector<std::string>{expected.back()});
  drv_m2c_class_free(cls);
}

TEST(DrvM2cFlat, EveryAllocationFailureGivesMinusFiveWithoutLeak) {
  Context c;
  quorvane_mesh_t *mesh = make_mesh(c.context, capped_cylinder(8, 2, 1.0));
  drv_session *s = nullptr;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held held;
          s = drv_session_new(c.context);
        }
        quorvane_cad_t *cad = nullptr;
        quorvane_dcad_t *dcad = nullptr;
        const int status = drv_m2c_build(mesh, s, &cad, &dcad);
        EXPECT_TRUE(status == -5 || status == -1 || status == 0) << status;
        EXPECT_EQ(cad == nullptr, status != 0);
        quorvane_dcad_delete(dcad);
        quorvane_cad_delete(cad);
      },
      [&] {
        drv_session_delete(s);
        s = nullptr;
      },
      3);
  EXPECT_GT(failures, 20);
  quorvane_mesh_delete(mesh);
}

// A quarter cylinder of 6 x 4 quads, each split along its rising diagonal;
// quarter_cylinder_vertex(i, j) numbers its vertices.
int quarter_cylinder_vertex(int i, int j) { return j * 7 + i + 1; }
Input quarter_cylinder() {
  Input in;
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 6; ++i) in.v.push_back({std::cos(0.25 * kPi * i / 6), std::sin(0.25 * kPi * i / 6), 0.2 * j});
  const auto id = quarter_cylinder_vertex;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 6; ++i) {
      in.t.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      in.t.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return in;
}

TEST(DrvM2cFlat, CutLineRunsStraightAcrossAndSplitsTheComponent) {
  // A quarter cylinder, 6 x 4 quads: it unfolds in one piece, uncut.
  Input in = quarter_cylinder();
  const auto id = quarter_cylinder_vertex;
  Conversion run;
  drv_mesh2cad *b = run.go(in);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(run.count("   flat         : 1 entities made of 48 faces \n"), 1);
  EXPECT_EQ(b->cut_edges->count, 0);
  EXPECT_EQ(check_flat_classes(b), 1);
  // A cut from an edge of row 2 runs the whole row, both ways.
  int created = 0;
  ASSERT_EQ(drv_m2c_extend_ridge_from_edge(b, id(2, 2), id(3, 2), &created), 0);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(b->cut_edges->count, 6);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(has_edge(b->cut_edges, id(i, 2), id(i + 1, 2))) << i;
  // Inner vertices go on the cut; the ends already lay on the boundary.
  for (int i = 1; i < 6; ++i) EXPECT_EQ(b->vertex_on_cut[id(i, 2)], 1);
  for (int i = 0; i <= 6; ++i) EXPECT_TRUE(drv_m2c_is_feature_vertex(b, id(i, 2)));
  ASSERT_EQ(drv_m2c_extend_ridge_from_edge(b, id(3, 2), id(2, 2), &created), 0);
  EXPECT_EQ(created, 0);
  // The split gives the faces above the line a component of their own.
  const int before = b->nb_components, below = b->faces[1].component;
  ASSERT_EQ(drv_m2c_split_component(b, 48), 0);
  EXPECT_EQ(b->nb_components, before + 1);
  for (int f = 1; f <= 48; ++f) EXPECT_EQ(b->faces[f].component, f > 24 ? before + 1 : below) << f;
}

TEST(DrvM2cFlat, RidgeFreeBandsAreLaidInOneClassWithASeam) {
  // Open bands of 48 quads around, straight or bulging: the growth meets
  // itself on the far side and lays the meeting faces on new uv copies, so
  // each band is one flat class with a seam running from rim to rim and
  // without overlap; no cut line is needed.
  for (const auto &[rings, bulge, height] : {std::tuple{3, 0.0, 0.375}, {6, 0.1, 1.0}, {8, 0.2, 2.0}}) {
    SCOPED_TRACE(rings);
    const int n = 48;
    Input in;
    for (int j = 0; j <= rings; ++j)
      for (int i = 0; i < n; ++i) {
        const double r = 1.0 + bulge * std::sin(kPi * j / rings);
        in.v.push_back({r * std::cos(2 * kPi * i / n), r * std::sin(2 * kPi * i / n), height * j / rings});
      }
    const auto id = [&](int i, int j) { return j * n + (i % n) + 1; };
    for (int j = 0; j < rings; ++j)
      for (int i = 0; i < n; ++i) {
        in.t.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
        in.t.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
      }
    Conversion run;
    drv_mesh2cad *b = run.go(in);
    ASSERT_NE(b, nullptr);
    const std::string flat = "   flat         : 1 entities made of " + std::to_string(2 * n * rings) + " faces \n";
    EXPECT_EQ(run.count(" Mesh2CAD summary : \n"), 1);
    EXPECT_EQ(run.count(flat), 1);
    EXPECT_EQ(run.count("   unclassified : 0 faces \n"), 1);
    EXPECT_EQ(check_flat_classes(b), 1);
    EXPECT_EQ(b->cut_edges->count, 0);
    // The seam: one vertex of each ring laid twice, each next to the one
    // of the ring below, from rim to rim.
    const drv_m2c_uvmesh *uv = b->faces[1].cls->uvmesh;
    EXPECT_EQ(uv->nb_uv_vertices, n * (rings + 1) + rings + 1);
    std::vector<int> copies(in.v.size() + 1, 0);
    for (int k = 0; k < uv->nb_uv_vertices; ++k) ++copies[uv->uv_vertices[k].input_vertex];
    int previous = -1;
    for (int j = 0; j <= rings; ++j) {
      int twice = 0, column = -1;
      for (int i = 0; i < n; ++i)
        if (copies[id(i, j)] == 2) ++twice, column = i;
      EXPECT_EQ(twice, 1) << j;
      if (previous >= 0 && column >= 0) {
        const int step = std::abs(column - previous);
        EXPECT_LE(std::min(step, n - step), 1) << j;
      }
      previous = column;
    }
  }
}

TEST(DrvM2cFlat, AnAttemptAcrossASoftFeatureIsRolledBackAlone) {
  // A band of 16 x 3 quads: every column bends 22.5 degrees from the next,
  // a soft ridge, so each column is a component of its own. The class
  // grows column after column in attempts across the soft ridges; the
  // attempt whose column would overlap the columns laid before it (the
  // ring cannot close in the plane) is rolled back alone, leaving the class
  // as it was, and that column becomes a class of its own.
  const int n = 16, rings = 3;
  Input in;
  for (int j = 0; j <= rings; ++j)
    for (int i = 0; i < n; ++i) in.v.push_back({std::cos(2 * kPi * i / n), std::sin(2 * kPi * i / n), 0.25 * j});
  const auto id = [&](int i, int j) { return j * n + (i % n) + 1; };
  for (int j = 0; j < rings; ++j)
    for (int i = 0; i < n; ++i) {
      in.t.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      in.t.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  Conversion run;
  drv_mesh2cad *b = run.go(in);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->soft_ridges->count, n * rings);
  EXPECT_EQ(b->nb_components, n);
  EXPECT_EQ(b->cut_edges->count, 0);
  // Two valid layouts: the class of fifteen columns and the column rolled
  // back, which holds one whole component and nothing else.
  EXPECT_EQ(check_flat_classes(b), 2);
  const drv_m2c_class *big = nullptr, *alone = nullptr;
  for (int f = 1; f <= b->nb_faces; ++f)
    if (b->faces[f].flags & DRV_M2C_FACE_REPRESENTATIVE)
      (b->faces[f].cls->face_set->count > 2 * rings ? big : alone) = b->faces[f].cls;
  ASSERT_NE(big, nullptr);
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(big->face_set->count, 2 * (n - 1) * rings);
  EXPECT_EQ(alone->face_set->count, 2 * rings);
  const int component = b->faces[alone->face_set->keys[1]].component;
  for (int f = 1; f <= b->nb_faces; ++f) EXPECT_EQ(b->faces[f].cls == alone, b->faces[f].component == component) << f;
}

TEST(DrvM2cFlat, IllDefinedFaceEndsTheGrowthWithItsNumber) {
  // The quarter cylinder with three vertices moved onto one point: face 20
  // (id(3,1), id(4,2), id(3,2)) has its three corners at the same place and
  // is reached over an edge its degenerate neighbour laid with a length.
  Input in = quarter_cylinder();
  const auto id = quarter_cylinder_vertex;
  in.v[id(3, 2) - 1] = in.v[id(3, 1) - 1];
  in.v[id(4, 2) - 1] = in.v[id(3, 1) - 1];
  Conversion run;
  run.go(in);
  EXPECT_EQ(run.status, -1);
  int found = 0;
  for (const auto &m : run.c.recorder.messages) {
    if (m.code != -3002222) continue;
    ++found;
    EXPECT_EQ(m.description, "Invalid input mesh : the triangle number 20 is ill defined.\n");
    EXPECT_EQ(m.integers, std::vector<int>{20});
  }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(run.count(" Mesh2CAD summary : \n"), 0);  // the growth ended the conversion
}

// A saddle fan of twelve faces around one vertex whose angles add up to
// 391 degrees: grown from its seed both ways, the fan closes on the face
// opposite, laid on the uv vertices already there as a sliver stretched far
// past the distortion limit. With that face's spokes soft ridges (kept in
// the component, as a split leaves the faces it does not reach) and its rim
// a free edge, no edge of it can start a cut line and the growth ends with
// -1; without them the first attempt cuts the fan and the growth goes on.
struct SaddleFan {
  static constexpr int n = 12;
  Context c;
  drv_session *s = drv_session_new(c.context);
  quorvane_mesh_t *mesh = nullptr;
  drv_mesh2cad *b = qv::alloc_array<drv_mesh2cad>(1);

  SaddleFan() {
    Input in;
    in.v.push_back({0, 0, 0});
    const double h = 0.114;  // rim height: eleven face angles leave a gap of one degree
    for (int i = 0; i < n; ++i) {
      const double z = i % 2 ? -h : h, r = std::sqrt(1 + z * z), a = 2 * kPi * i / n;
      in.v.push_back({std::cos(a) / r, std::sin(a) / r, z / r});
    }
    for (int i = 0; i < n; ++i) in.t.push_back({1, i + 2, (i + 1) % n + 2});  // face i + 1
    mesh = make_mesh(c.context, in);
    b->context = s->context, b->session = s, b->mesh = mesh;
    b->ridge_angle = 60;  // the fan's 45-degree bends are no ridges
  }
  ~SaddleFan() {
    drv_m2c_free(b);
    drv_session_delete(s);
    quorvane_mesh_delete(mesh);
  }
  SaddleFan(const SaddleFan &) = delete;
  SaddleFan &operator=(const SaddleFan &) = delete;

  // Imports the fan with no soft ridge, in one component; the face the fan
  // closes on.
  int prepare() {
    if (drv_m2c_import_mesh(b) != 0 || b->ridges->count != n) return 0;  // the rim only
    drv_pairset_free(b->soft_ridges), drv_pairset_free(b->aniso_ridges);
    b->soft_ridges = drv_pairset_new(101, 101), b->aniso_ridges = drv_pairset_new(101, 101);
    for (int v = 0; v <= b->nb_vertices; ++v) b->vertex_on_soft_ridge[v] = b->vertex_on_aniso_ridge[v] = 0;
    drv_m2c_mark_feature_edges(b);
    int seed = 0;
    if (drv_m2c_face_components(b) != 0 || b->nb_components != 1 || drv_m2c_find_flat_seed(b, &seed) != 0) return 0;
    return (seed - 1 + n / 2) % n + 1;
  }
  void soften_spokes(int face) {
    for (int k = 1; k <= 2; ++k) {
      const int e[2] = {1, b->faces[face].v[k]};
      drv_pairset_insert(b->soft_ridges, e);
      b->vertex_on_soft_ridge[e[0]] = b->vertex_on_soft_ridge[e[1]] = 1;
    }
    drv_m2c_mark_feature_edges(b);
  }
};

TEST(DrvM2cFlat, DistortedFirstAttemptFaceOfThreeFeatureEdgesEndsTheGrowth) {
  {
    SaddleFan fan;
    ASSERT_NE(fan.prepare(), 0);
    EXPECT_EQ(drv_m2c_grow_flat_classes(fan.b), 0);
    EXPECT_GT(fan.b->cut_edges->count, 0);  // the closing face was cut off
  }
  SaddleFan fan;
  const int closing = fan.prepare();
  ASSERT_NE(closing, 0);
  fan.soften_spokes(closing);
  EXPECT_EQ(drv_m2c_grow_flat_classes(fan.b), -1);
  EXPECT_EQ(fan.b->cut_edges->count, 0);
  EXPECT_TRUE(fan.c.recorder.messages.empty());
  for (int f = 1; f <= fan.b->nb_faces; ++f) EXPECT_EQ(fan.b->faces[f].cls, nullptr) << f;
}

TEST(DrvM2cFlat, TheFirstOfTwoEqualRegionsSeeds) {
  // Two equal curved patches apart: the first one met seeds.
  Input in;
  for (int copy = 0; copy < 2; ++copy) {
    const int base = static_cast<int>(in.v.size());
    for (int j = 0; j <= 2; ++j)
      // Binary fractions: both copies have exactly the same areas.
      for (int i = 0; i <= 3; ++i) in.v.push_back({0.25 * i, 0.0625 * i * i, 0.5 * j + 4.0 * copy});
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) {
        const int a = base + j * 4 + i + 1;
        in.t.push_back({a, a + 1, a + 5});
        in.t.push_back({a, a + 5, a + 4});
      }
  }
  Conversion run;
  drv_mesh2cad *b = run.go(in);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(run.count("   flat         : 2 entities made of 24 faces \n"), 1);
  EXPECT_TRUE(b->faces[1].flags & DRV_M2C_FACE_REPRESENTATIVE);
  EXPECT_TRUE(b->faces[13].flags & DRV_M2C_FACE_REPRESENTATIVE);
  EXPECT_LT(b->faces[1].cls->id, b->faces[13].cls->id);
  EXPECT_EQ(check_flat_classes(b), 2);
}


// ---------------------------------------------------------------------------
// Size-map transfer

// Numbers the representative classes 1, 2, ... as the CAD output does.
int number_cad_faces(drv_mesh2cad *b) {
  int n = 0;
  for (int f = 1; f <= b->nb_faces; ++f)
    if (b->faces[f].cls && (b->faces[f].flags & DRV_M2C_FACE_REPRESENTATIVE)) b->faces[f].cls->cad_face_number = ++n;
  b->nb_cad_faces = n;
  return n;
}

double linear_size(const double *x) { return 1.0 + x[0] + 2.0 * x[1] + 3.0 * x[2]; }

quorvane_sizemap_t *vertex_sizes(quorvane_mesh_t *mesh) {
  int nv = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, 4);
  for (int i = 1; i <= nv; ++i) {
    double x[3];
    quorvane_mesh_get_vertex_coordinates(mesh, i, x);
    const double h = linear_size(x);
    quorvane_sizemap_iso_mesh_vertex_set_size(map, i, &h);
  }
  return map;
}

using face_size_fn = quorvane_status_t (*)(int, const double *, double *, void *);

// The size the transferred map gives at a face's parameters.
int face_size(quorvane_sizemap_t *map, int face, const double uv[2], double *size) {
  quorvane_sizemap_fn fn = nullptr;
  void *data = nullptr;
  quorvane_sizemap_get_function(map, &fn);
  quorvane_sizemap_get_user_data(map, &data);
  return reinterpret_cast<face_size_fn>(fn)(face, uv, size, data);
}

// A linear size field restated on the box's plane faces and on the
// quarter cylinder's flat face: at every input vertex the input size, and
// exact in between (linear over a plane).
TEST(DrvM2cTransfer, VertexSizesCarryOverToPlaneAndFlatFaces) {
  for (const bool flat : {false, true}) {
    SCOPED_TRACE(flat);
    const Input in = flat ? quarter_cylinder() : box();
    Conversion run;
    drv_mesh2cad *b = run.go(in);
    ASSERT_NE(b, nullptr);
    const int faces = number_cad_faces(b);
    ASSERT_EQ(faces, flat ? 1 : 6);
    quorvane_sizemap_t *input = vertex_sizes(run.mesh);
    quorvane_cad_t *cad = quorvane_cad_new(run.c.context);
    quorvane_sizemap_t *map = nullptr;
    ASSERT_EQ(drv_m2c_transfer_sizemap(b, input, cad, &map), 0);
    ASSERT_NE(map, nullptr);
    int type = 0;
    quorvane_sizemap_get_type(map, &type);
    EXPECT_EQ(type, 3);
    quorvane_cad_t *parent = nullptr;
    EXPECT_EQ(quorvane_sizemap_get_parent_cad(map, &parent), 0);
    EXPECT_EQ(parent, cad);
    for (int f = 1; f <= b->nb_faces; ++f) {
      const drv_m2c_class *cls = b->faces[f].cls;
      for (int k = 0; k < 3; ++k) {
        const double *x = b->vertices[b->faces[f].v[k]].xyz;
        double uv[2];
        if (flat) {
          const drv_m2c_uv_triangle &t = cls->uvmesh->uv_triangles[b->faces[f].uv_triangle - 1];
          const drv_m2c_uv_vertex &p = cls->uvmesh->uv_vertices[t.v[k] - 1];
          uv[0] = p.u, uv[1] = p.v;
          x = p.xyz;
        } else {
          uv[0] = qv::dot3(cls->frame_u, x);
          uv[1] = qv::dot3(cls->frame_v, x);
        }
        double h = -1;
        ASSERT_EQ(face_size(map, cls->cad_face_number, uv, &h), 0);
        EXPECT_NEAR(h, linear_size(x), 1e-12) << f << " " << k;
      }
    }
    // Off the face: extrapolated on the nearest triangle, never negative.
    const double far[2] = {-1e3, -1e3};
    double h = -1;
    EXPECT_EQ(face_size(map, 1, far, &h), 0);
    EXPECT_GE(h, 0.0);
    // A face the builder did not number, or out of range: -1.
    EXPECT_EQ(face_size(map, 0, far, &h), -1);
    EXPECT_EQ(face_size(map, faces + 1, far, &h), -1);
    quorvane_sizemap_delete(map);
    quorvane_sizemap_delete(input);
  }
}

// Both refuse tag 9 with status 4.
quorvane_status_t size_of_tag(int tag, double *size, void *scale) {
  if (tag == 9) return 4;
  *size = tag * *static_cast<double *>(scale);
  return 0;
}

quorvane_status_t spec_of_tag(int tag, double *angle, double *chordal, double *min_size, double *max_size, void *) {
  if (tag == 9) return 4;
  *angle = tag;
  *chordal = 0.5 * tag;
  *min_size = 0.1;
  *max_size = 2.0 * tag;
  return 0;
}

TEST(DrvM2cTransfer, TagMapsAskByEachFacesTag) {
  Conversion run;
  drv_mesh2cad *b = run.go(box());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(number_cad_faces(b), 6);
  // Faces of the sides x = 0 and x = 1 carry tag 7, the rest tag 3.
  for (int f = 1; f <= b->nb_faces; ++f) {
    const double x = b->vertices[b->faces[f].v[0]].xyz[0], y = b->vertices[b->faces[f].v[1]].xyz[0],
                 z = b->vertices[b->faces[f].v[2]].xyz[0];
    b->faces[f].tag = x == y && y == z ? 7 : 3;
  }
  double scale = 0.25;
  quorvane_sizemap_t *by_tag =
      quorvane_sizemap_new(run.mesh, 13, reinterpret_cast<quorvane_sizemap_fn>(size_of_tag), &scale);
  quorvane_cad_t *cad = quorvane_cad_new(run.c.context);
  quorvane_sizemap_t *map = nullptr;
  ASSERT_EQ(drv_m2c_transfer_sizemap(b, by_tag, cad, &map), 0);
  int sevens = 0;
  for (int f = 1; f <= b->nb_faces; ++f) {
    if (!(b->faces[f].flags & DRV_M2C_FACE_REPRESENTATIVE)) continue;
    const double uv[2] = {0.5, 0.5};
    double h = 0;
    ASSERT_EQ(face_size(map, b->faces[f].cls->cad_face_number, uv, &h), 0);
    EXPECT_EQ(h, 0.25 * b->faces[f].tag);
    sevens += b->faces[f].tag == 7 ? 1 : 0;
  }
  EXPECT_EQ(sevens, 2);  // two classes of one tag, both mapped to it
  const double uv[2] = {0, 0};
  double h = 0;
  EXPECT_EQ(face_size(map, 99, uv, &h), -1);
  quorvane_sizemap_delete(map);

  // Type 14: the six-argument form, with the tag for the face number.
  quorvane_sizemap_t *specs = quorvane_sizemap_new(run.mesh, 14, reinterpret_cast<quorvane_sizemap_fn>(spec_of_tag), nullptr);
  ASSERT_EQ(drv_m2c_transfer_sizemap(b, specs, cad, &map), 0);
  int type = 0;
  quorvane_sizemap_get_type(map, &type);
  EXPECT_EQ(type, 5);
  quorvane_sizemap_fn fn = nullptr;
  void *data = nullptr;
  quorvane_sizemap_get_function(map, &fn);
  quorvane_sizemap_get_user_data(map, &data);
  double angle = 0, chordal = 0, lo = 0, hi = 0;
  using spec_fn = quorvane_status_t (*)(int, double *, double *, double *, double *, void *);
  const int face = b->faces[1].cls->cad_face_number;
  ASSERT_EQ(reinterpret_cast<spec_fn>(fn)(face, &angle, &chordal, &lo, &hi, data), 0);
  EXPECT_EQ(angle, b->faces[1].tag);
  EXPECT_EQ(hi, 2.0 * b->faces[1].tag);
  quorvane_sizemap_delete(map);

  // A tag the caller's function refuses: its status comes back, not 0.
  for (int f = 1; f <= b->nb_faces; ++f)
    if (b->faces[f].cls == b->faces[1].cls) b->faces[f].tag = 9;
  ASSERT_EQ(drv_m2c_transfer_sizemap(b, specs, cad, &map), 0);
  quorvane_sizemap_get_function(map, &fn);
  quorvane_sizemap_get_user_data(map, &data);
  EXPECT_EQ(reinterpret_cast<spec_fn>(fn)(face, &angle, &chordal, &lo, &hi, data), 4);
  quorvane_sizemap_delete(map);
  ASSERT_EQ(drv_m2c_transfer_sizemap(b, by_tag, cad, &map), 0);
  const double mid[2] = {0.5, 0.5};
  double refused = -1;
  EXPECT_EQ(face_size(map, face, mid, &refused), 4);
  quorvane_sizemap_delete(map);

  // A metric map (type 8) is not restated: -1, no map.
  quorvane_sizemap_t *metric = quorvane_sizemap_new_in_memory(run.mesh, 8);
  map = reinterpret_cast<quorvane_sizemap_t *>(&scale);
  EXPECT_EQ(drv_m2c_transfer_sizemap(b, metric, cad, &map), -1);
  EXPECT_EQ(map, nullptr);
  quorvane_sizemap_delete(metric);
  quorvane_sizemap_delete(specs);
  quorvane_sizemap_delete(by_tag);
}

TEST(DrvM2cTransfer, EveryFailingAllocationGivesMinusFiveAndNoMap) {
  Conversion run;
  drv_mesh2cad *b = run.go(box());
  ASSERT_NE(b, nullptr);
  number_cad_faces(b);
  quorvane_sizemap_t *input = vertex_sizes(run.mesh);
  quorvane_cad_t *cad = quorvane_cad_new(run.c.context);
  quorvane_sizemap_t *map = nullptr;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        const int status = drv_m2c_transfer_sizemap(b, input, cad, &map);
        EXPECT_TRUE(status == 0 || status == -5) << status;
        if (status != 0) {
          EXPECT_EQ(map, nullptr);
        }
      },
      [&] {
        quorvane_sizemap_delete(map);
        map = nullptr;
      });
  EXPECT_GT(failures, 10);
  quorvane_sizemap_delete(input);
}

}  // namespace

// ---------------------------------------------------------------------------
// Boundary analysis and CAD output

TEST(DrvM2cOutput, BoxGivesSixPlaneFacesOfFourSegmentsAndEightCorners) {
  Conversion run;
  drv_mesh2cad *b = run.go(box());
  ASSERT_EQ(run.status, 0);
  ASSERT_NE(run.cad, nullptr);
  EXPECT_EQ(corners(b), 8);
  EXPECT_EQ(b->nb_lines, 12);
  int faces = 0;
  ASSERT_EQ(quorvane_cad_get_face_count(run.cad, &faces), 0);
  EXPECT_EQ(faces, 6);
  std::vector<int> uses(13, 0);
  for (int f = 1; f <= b->nb_faces; ++f) {
    const drv_m2c_class *cls = b->faces[f].cls;
    if (!(b->faces[f].flags & DRV_M2C_FACE_REPRESENTATIVE)) continue;
    ASSERT_EQ(cls->line_sizes->count, 4);
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(cls->line_sizes->items[j], 2);
      EXPECT_EQ(cls->line_inner_ridge->items[j], 0);
      ++uses[cls->line_ids->items[j]];
    }
  }
  // Every line is shared by the two faces it separates.
  for (int id = 1; id <= 12; ++id) EXPECT_EQ(uses[id], 2) << id;
  for (int i = 1; i <= faces; ++i) {
    quorvane_cad_face_t *face = nullptr;
    ASSERT_EQ(quorvane_cad_get_face(run.cad, i, &face), 0);
    int edges = 0;
    quorvane_cad_face_get_edge_count(face, &edges);
    EXPECT_EQ(edges, 4);
  }
}

TEST(DrvM2cOutput, SmoothClosedShapesConvert) {
  for (const Input &in : {capped_cylinder(24, 4, 1.5), torus(24, 12, 0.3)}) {
    Conversion run;
    drv_mesh2cad *b = run.go(in);
    ASSERT_EQ(run.status, 0);
    ASSERT_NE(run.cad, nullptr);
    int faces = 0;
    quorvane_cad_get_face_count(run.cad, &faces);
    EXPECT_EQ(faces, b->nb_cad_faces);
    EXPECT_GT(faces, 0);
  }
}

TEST(DrvM2cOutput, RequiredFacesGivePolygonalFacesOnly) {
  Conversion run;
  run.mesh = make_mesh(run.c.context, box());
  const int one = 1;
  for (int t = 1; t <= 12; ++t) quorvane_mesh_set_triangle_required_property(run.mesh, t, &one);
  drv_mesh2cad *b = run.go_mesh();
  ASSERT_EQ(run.status, 0);
  int faces = -1, polygons = 0;
  quorvane_cad_get_face_count(run.cad, &faces);
  quorvane_cad_get_polygonal_face_count(run.cad, &polygons);
  EXPECT_EQ(faces, 0);
  ASSERT_EQ(polygons, 12);
  for (int i = 1; i <= polygons; ++i) {
    quorvane_cad_polygonal_face_t *p = nullptr;
    ASSERT_EQ(quorvane_cad_get_polygonal_face(run.cad, i, &p), 0);
    int id = 0, ids[3] = {0, 0, 0};
    quorvane_cad_polygonal_face_get_id(p, &id);
    EXPECT_EQ(id, b->faces[i].cls->id);
    quorvane_cad_polygonal_face_get_points_ids(p, ids);
    EXPECT_EQ(ids[0], b->faces[i].v[0]);
  }
}

TEST(DrvM2cOutput, RequiredQuadrangleIsOnePolygonOfFourCorners) {
  // A flat square strip: the quadrangle 1-2-4-3 required, beside free
  // triangles.
  Conversion run;
  Input in{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}}, {{2, 5, 6}, {2, 6, 4}}, {{1, 2, 4, 3}}, {}};
  run.mesh = make_mesh(run.c.context, in);
  const int one = 1;
  quorvane_mesh_set_quadrangle_required_property(run.mesh, 1, &one);
  drv_mesh2cad *b = run.go_mesh();
  ASSERT_EQ(run.status, 0);
  int polygons = 0;
  quorvane_cad_get_polygonal_face_count(run.cad, &polygons);
  ASSERT_EQ(polygons, 1);
  quorvane_cad_polygonal_face_t *p = nullptr;
  ASSERT_EQ(quorvane_cad_get_polygonal_face(run.cad, 1, &p), 0);
  int sides = 0, ids[4] = {0, 0, 0, 0};
  quorvane_cad_polygonal_face_get_side_count(p, &sides);
  ASSERT_EQ(sides, 4);
  quorvane_cad_polygonal_face_get_points_ids(p, ids);
  // The first triangle's vertex its partner does not hold starts the ring.
  int first = 0, partner = 0;
  for (int f = 1; f <= b->nb_faces && !first; ++f)
    if (b->faces[f].flags & DRV_M2C_FACE_REQUIRED) first = f;
  drv_intmap_find(b->quad_partners, first, &partner);
  const int *v = b->faces[first].v, *w = b->faces[partner].v;
  int alone = 0;
  for (int k = 0; k < 3; ++k)
    if (v[k] != w[0] && v[k] != w[1] && v[k] != w[2]) alone = v[k];
  EXPECT_EQ(ids[0], alone);
  std::vector<int> ring(ids, ids + 4);
  std::sort(ring.begin(), ring.end());
  EXPECT_EQ(ring, (std::vector<int>{1, 2, 3, 4}));
}

TEST(DrvM2cOutput, FreeEdgesGiveWiresNumberedAfterTheLines) {
  // The box with two free edges hanging from corner 8.
  Conversion run;
  Input in = box();
  in.v.push_back({2, 2, 2});
  in.v.push_back({3, 2, 2});
  in.e = {{8, 9}, {9, 10}};
  drv_mesh2cad *b = run.go(in);
  ASSERT_EQ(run.status, 0);
  int wires = 0;
  quorvane_cad_get_wire_count(run.cad, &wires);
  ASSERT_EQ(wires, b->nb_wires);
  ASSERT_GE(wires, 1);
  for (int j = 0; j < b->nb_wires; ++j) EXPECT_EQ(b->wires[j].id, b->edge_lines->keys->count + 1 + j);
  Conversion plain;
  plain.go(box());
  quorvane_cad_get_wire_count(plain.cad, &wires);
  EXPECT_EQ(wires, 0);
}

TEST(DrvM2cBoundaries, SmoothOpenLoopGetsOneCornerAndOneClosedLine) {
  // A flat disc of 24 rim vertices around a centre: no turn is sharp, so
  // the second pass makes one rim vertex a corner and walks one line round.
  Input in;
  const int n = 24;
  in.v.push_back({0, 0, 0});
  for (int i = 0; i < n; ++i) in.v.push_back({std::cos(2 * kPi * i / n), std::sin(2 * kPi * i / n), 0});
  for (int i = 0; i < n; ++i) in.t.push_back({1, 2 + i, 2 + (i + 1) % n});
  Conversion run;
  drv_mesh2cad *b = run.go(in);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(corners(b), 1);
  const drv_m2c_class *cls = b->faces[1].cls;
  ASSERT_EQ(cls->line_sizes->count, 1);
  EXPECT_EQ(cls->line_sizes->items[0], n + 1);
  EXPECT_EQ(cls->line_vertices->items[0], cls->line_vertices->items[n]);
  EXPECT_TRUE(b->vertices[cls->line_vertices->items[0]].flags & DRV_M2C_VERTEX_CORNER);
  EXPECT_EQ(cls->line_inner_ridge->items[0], 0);
  EXPECT_EQ(b->nb_lines, 1);
}

// Takes back what the boundary analysis made: corners, lines, line numbers.
void reset_boundaries(drv_mesh2cad *b) {
  for (int v = 1; v <= b->nb_vertices; ++v) b->vertices[v].flags &= ~DRV_M2C_VERTEX_CORNER;
  if (b->edge_lines) drv_pairmap_free(b->edge_lines);
  b->edge_lines = nullptr;
  b->nb_lines = 0;
  for (int f = 1; f <= b->nb_faces; ++f) {
    drv_m2c_class *cls = b->faces[f].cls;
    if (!cls || !(b->faces[f].flags & DRV_M2C_FACE_REPRESENTATIVE)) continue;
    for (drv_intarray **a : {&cls->line_vertices, &cls->line_sizes, &cls->line_ids, &cls->line_reserved,
                             &cls->line_inner_ridge}) {
      if (*a) drv_intarray_free(*a);
      *a = nullptr;
    }
    if (cls->ridge_line_ids) drv_intset_free(cls->ridge_line_ids);
    cls->ridge_line_ids = nullptr;
    for (drv_pairset **p : {&cls->boundary_edges, &cls->inner_ridges, &cls->corner_test_edges, &cls->local_edges}) {
      drv_pairset_free(*p);
      *p = nullptr;
    }
  }
}

TEST(DrvM2cBoundaries, EveryAllocationFailureGivesMinusFiveWithoutLeak) {
  // The analysis of the capped cylinder's classes failing at each of its
  // allocations in turn; what it made stays with the classes.
  Context c;
  quorvane_mesh_t *mesh = make_mesh(c.context, capped_cylinder(12, 2, 1.0));
  drv_session *s = drv_session_new(c.context);
  quorvane_cad_t *cad = nullptr;
  quorvane_dcad_t *dcad = nullptr;
  // The model holds the flat classes' uv meshes: it goes last.
  ASSERT_EQ(drv_m2c_build(mesh, s, &cad, &dcad), 0);
  drv_mesh2cad *b = s->mesh2cad;
  reset_boundaries(b);
  int lines = -1;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        const int status = drv_m2c_analyse_boundaries(b);
        EXPECT_TRUE(status == 0 || status == -5) << status;
        if (status == 0) lines = b->nb_lines;
      },
      [&] { reset_boundaries(b); });
  EXPECT_GT(failures, 10);
  EXPECT_GT(lines, 0);
  drv_session_delete(s);
  quorvane_dcad_delete(dcad);
  quorvane_cad_delete(cad);
  quorvane_mesh_delete(mesh);
}

TEST(DrvM2cBoundaries, TagChangesAndRequiredEdgesMakeCornersOnStraightBoundaries) {
  // Two unit squares side by side: vertices 2 and 5 sit on straight
  // boundary runs. Bottom edges 1-2 and 2-3 carry different tags; edge
  // 4-5 is required.
  const Input in{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                 {{1, 2, 5}, {1, 5, 4}, {2, 3, 6}, {2, 6, 5}},
                 {},
                 {{1, 2}, {2, 3}, {4, 5}}};
  for (const char *mode : {"respect", "ignore"}) {
    SCOPED_TRACE(mode);
    Conversion run;
    drv_session_set_param(run.s, "tags", mode);
    drv_session_set_param(run.s, "required", "respect");
    run.mesh = make_mesh(run.c.context, in);
    const int one = 1, two = 2;
    quorvane_mesh_set_edge_tag(run.mesh, 1, &one);
    quorvane_mesh_set_edge_tag(run.mesh, 2, &two);
    quorvane_mesh_set_edge_required_property(run.mesh, 3, &one);
    drv_mesh2cad *b = run.go_mesh();
    ASSERT_EQ(run.status, 0);
    const bool respect = std::string(mode) == "respect";
    EXPECT_EQ((b->vertices[2].flags & DRV_M2C_VERTEX_CORNER) != 0, respect);
    // A vertex on a required edge is a corner whatever the tags.
    EXPECT_TRUE(b->vertices[5].flags & DRV_M2C_VERTEX_CORNER);
    EXPECT_EQ(corners(b), respect ? 6 : 5);
  }
}

TEST(DrvM2cOutput, RequiredEdgeIsASegmentWithTwoFixedPoints) {
  // The two squares of the corner test with edge 4-5 required: its line of
  // two vertices becomes a segment discretised at its ends only.
  const Input in{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                 {{1, 2, 5}, {1, 5, 4}, {2, 3, 6}, {2, 6, 5}},
                 {},
                 {{4, 5}}};
  Conversion run;
  drv_session_set_param(run.s, "required", "respect");
  run.mesh = make_mesh(run.c.context, in);
  const int one = 1;
  quorvane_mesh_set_edge_required_property(run.mesh, 1, &one);
  drv_mesh2cad *b = run.go_mesh();
  ASSERT_EQ(run.status, 0);
  const int key[2] = {4, 5};
  const int *line = drv_pairmap_find(b->edge_lines, key);
  ASSERT_NE(line, nullptr);
  quorvane_cad_face_t *face = nullptr;
  ASSERT_EQ(quorvane_cad_get_face(run.cad, 1, &face), 0);
  int edges = 0, found = 0;
  quorvane_cad_face_get_edge_count(face, &edges);
  for (int i = 1; i <= edges; ++i) {
    quorvane_cad_edge_t *edge = nullptr;
    ASSERT_EQ(quorvane_cad_face_get_edge(face, i, &edge), 0);
    int id = 0, e1 = 0, e2 = 0, m1 = 0, m2 = 0, required = 0;
    quorvane_cad_edge_get_id(edge, &id);
    quorvane_cad_edge_get_extremities(edge, &e1, &e2);
    quorvane_cad_edge_get_uv_extremities(edge, &m1, &m2);
    // On a plane face the uv extremities are the input vertices.
    EXPECT_EQ(m1, e1);
    EXPECT_EQ(m2, e2);
    quorvane_dcad_edge_discretization_t *disc = nullptr;
    quorvane_dcad_query_edge_discretization(run.dcad, edge, &disc);
    quorvane_cad_edge_query_property(edge, 2, &required);
    if (id != *line) {
      EXPECT_EQ(disc, nullptr) << id;
      continue;
    }
    ++found;
    EXPECT_EQ(required, 1);
    ASSERT_NE(disc, nullptr);
    int n = 0;
    quorvane_dcad_edge_discretization_get_vertex_count(disc, &n);
    ASSERT_EQ(n, 2);
    double tmin = 0, tmax = 0;
    quorvane_cad_edge_get_range(edge, &tmin, &tmax);
    for (int k = 1; k <= 2; ++k) {
      double t = -1, xyz[3];
      quorvane_dcad_edge_discretization_get_vertex_coordinates(disc, k, &t, nullptr, xyz);
      EXPECT_EQ(t, k == 1 ? tmin : tmax);
      const int v = k == 1 ? e1 : e2;
      for (int d = 0; d < 3; ++d) EXPECT_EQ(xyz[d], in.v[v - 1][d]);
    }
  }
  EXPECT_EQ(found, 1);
}

TEST(DrvM2cOutput, SeamSidesShareTheirIdAndEndsWithTheirOwnUv) {
  // On the torus a seam's second side was once walked from its far end.
  for (const Input &in : {capped_cylinder(24, 4, 1.5), torus(24, 12, 0.3)}) {
    Conversion run;
    run.go(in);
    ASSERT_EQ(run.status, 0);
    int faces = 0, seams = 0;
    quorvane_cad_get_face_count(run.cad, &faces);
    for (int f = 1; f <= faces; ++f) {
      quorvane_cad_face_t *face = nullptr;
      quorvane_cad_get_face(run.cad, f, &face);
      int id = 0, edges = 0;
      quorvane_cad_face_get_id(face, &id);
      if (id < 0) continue;  // plane faces have negative ids
      quorvane_cad_face_get_edge_count(face, &edges);
      std::vector<std::array<int, 5>> seen;  // id, ends, uv ends
      for (int i = 1; i <= edges; ++i) {
        quorvane_cad_edge_t *edge = nullptr;
        quorvane_cad_face_get_edge(face, i, &edge);
        std::array<int, 5> e{};
        quorvane_cad_edge_get_id(edge, &e[0]);
        quorvane_cad_edge_get_extremities(edge, &e[1], &e[2]);
        quorvane_cad_edge_get_uv_extremities(edge, &e[3], &e[4]);
        for (const auto &other : seen) {
          if (other[0] != e[0]) continue;
          ++seams;
          EXPECT_EQ(other[1], e[1]);
          EXPECT_EQ(other[2], e[2]);
          EXPECT_NE(std::make_pair(other[3], other[4]), std::make_pair(e[3], e[4]));
        }
        seen.push_back(e);
      }
    }
    EXPECT_GE(seams, 1);
  }
}

// A flat class cut along one closed loop and laid as an annulus: the loop's
// copies are its inner and outer rims, and no vertex of the loop is a
// corner. Such a seam comes only from the second pass.
quorvane_status_t flat_plane(const double uv[2], double xyz[3], double *xyz_u, double *xyz_v, double *xyz_uu,
                             double *xyz_uv, double *xyz_vv, void *) {
  xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0;
  for (double *d : {xyz_u, xyz_v, xyz_uu, xyz_uv, xyz_vv})
    if (d) d[0] = d[1] = d[2] = 0;
  if (xyz_u) xyz_u[0] = 1;
  if (xyz_v) xyz_v[1] = 1;
  return 0;
}

TEST(DrvM2cOutput, ClosedSeamMeetingNoCornerComesFromTheSecondPass) {
  Conversion run;
  drv_mesh2cad *b = run.go(box());
  ASSERT_EQ(run.status, 0);
  // The loop runs round the box's bottom side; its corners are cleared.
  const int loop[4] = {1, 2, 4, 3};
  std::uint8_t saved_flags[4];
  for (int i = 0; i < 4; ++i) {
    saved_flags[i] = b->vertices[loop[i]].flags;
    b->vertices[loop[i]].flags &= static_cast<std::uint8_t>(~DRV_M2C_VERTEX_CORNER);
  }
  drv_pairmap *saved_lines = b->edge_lines;
  const int saved_count = b->nb_lines;
  b->edge_lines = drv_pairmap_new(11, 11);
  ASSERT_NE(b->edge_lines, nullptr);

  drv_m2c_class cls{};
  cls.kind = DRV_M2C_KIND_FLAT;
  cls.uv_edge_map = drv_pairkey_multimap_new(11, 11, 33, 3);
  cls.uvmesh = drv_m2c_uvmesh_new(8);
  ASSERT_NE(cls.uv_edge_map, nullptr);
  ASSERT_NE(cls.uvmesh, nullptr);
  // uv vertices 1..4 on the inner rim, 5..8 on the outer rim.
  const double corner_uv[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int rim = 0; rim < 2; ++rim)
    for (int i = 0; i < 4; ++i) {
      drv_m2c_uv_vertex &x = cls.uvmesh->uv_vertices[4 * rim + i];
      x = drv_m2c_uv_vertex{};
      x.u = (rim + 1) * corner_uv[i][0], x.v = (rim + 1) * corner_uv[i][1];
      x.input_vertex = loop[i];
    }
  cls.uvmesh->nb_uv_vertices = 8;
  for (int i = 0; i < 4; ++i) {
    const int key[2] = {loop[i], loop[(i + 1) % 4]};
    for (int rim = 0; rim < 2; ++rim) {
      const int copy[2] = {4 * rim + i + 1, 4 * rim + (i + 1) % 4 + 1};
      ASSERT_NE(drv_pairmultimap_add(cls.uv_edge_map, key, copy), 0);
    }
  }

  quorvane_cad_t *cad = quorvane_cad_new(run.c.context);
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, flat_plane, nullptr);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(drv_m2c_output_seam_edges(b, &cls, dcad, face), 0);

  // One edge per rim, with one id, each closed on the same input vertex;
  // each starts and ends at one uv vertex of its own rim.
  int edges = 0;
  quorvane_cad_face_get_edge_count(face, &edges);
  ASSERT_EQ(edges, 2);
  int ids[2], ends[2][2], uv_ends[2][2];
  double inside[2][2];  // each side's point a third of the way along
  for (int i = 0; i < 2; ++i) {
    quorvane_cad_edge_t *edge = nullptr;
    quorvane_cad_face_get_edge(face, i + 1, &edge);
    quorvane_cad_edge_get_id(edge, &ids[i]);
    quorvane_cad_edge_get_extremities(edge, &ends[i][0], &ends[i][1]);
    quorvane_cad_edge_get_uv_extremities(edge, &uv_ends[i][0], &uv_ends[i][1]);
    EXPECT_EQ(ends[i][0], ends[i][1]);
    EXPECT_EQ(uv_ends[i][0], uv_ends[i][1]);
    EXPECT_EQ((uv_ends[i][0] - 1) / 4, i) << "edge " << i + 1 << " on its own rim";
    // The walk runs round its rim: its curve comes back to where it began.
    quorvane_cad_curv_fn curv = nullptr;
    void *data = nullptr;
    double tmin = 0, tmax = 0, a[2], b2[2], d[2], dd[2];
    quorvane_cad_edge_get_curv(edge, &curv, &data);
    quorvane_cad_edge_get_range(edge, &tmin, &tmax);
    ASSERT_NE(curv, nullptr);
    curv(tmin, a, d, dd, data);
    curv(tmax, b2, d, dd, data);
    EXPECT_NEAR(a[0], b2[0], 1e-12);
    EXPECT_NEAR(a[1], b2[1], 1e-12);
    EXPECT_GT(tmax - tmin, 0);
    curv(tmin + (tmax - tmin) / 3, inside[i], d, dd, data);
  }
  // Both sides run through the loop's vertices in the same order: the outer
  // rim is the inner one scaled by two.
  EXPECT_NEAR(inside[1][0], 2 * inside[0][0], 1e-9);
  EXPECT_NEAR(inside[1][1], 2 * inside[0][1], 1e-9);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[0], saved_count + 1);
  EXPECT_EQ(ends[0][0], ends[1][0]);

  quorvane_dcad_delete(dcad);
  quorvane_cad_delete(cad);
  drv_m2c_uvmesh_free(cls.uvmesh);
  drv_pairkey_multimap_free(cls.uv_edge_map);
  drv_pairmap_free(b->edge_lines);
  b->edge_lines = saved_lines;
  b->nb_lines = saved_count;
  for (int i = 0; i < 4; ++i) b->vertices[loop[i]].flags = saved_flags[i];
}

TEST(DrvM2cOutput, RequiredInnerVertexIsOnePointOfItsFace) {
  // A flat square of four triangles round its required centre, vertex 5.
  const Input in{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}},
                 {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 1, 5}},
                 {},
                 {}};
  Conversion run;
  drv_session_set_param(run.s, "tags", "respect");
  run.mesh = make_mesh(run.c.context, in);
  const int one = 1;
  quorvane_mesh_set_vertex_required_property(run.mesh, 5, &one);
  drv_mesh2cad *b = run.go_mesh();
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(b->nb_required_vertices, 1);
  int faces = 0;
  quorvane_cad_get_face_count(run.cad, &faces);
  ASSERT_EQ(faces, 1);
  quorvane_cad_face_t *face = nullptr;
  quorvane_cad_get_face(run.cad, 1, &face);
  int points = 0, id = 0;
  quorvane_cad_face_get_point_count(face, &points);
  ASSERT_EQ(points, 1);
  quorvane_cad_point_t *point = nullptr;
  ASSERT_EQ(quorvane_cad_face_get_point(face, 1, &point), 0);
  quorvane_cad_point_get_id(point, &id);
  EXPECT_EQ(id, 5);
}

TEST(DrvM2cBoundaries, TaggedSquareInsideASurroundingClassHasFourSharedLines) {
  // The square 1-2-3-4 of two triangles (tag 2) in a ring of eight (tag 1)
  // out to the square 5-6-7-8: with tags respected its sides are ridges.
  Input in{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, -1, 0}, {2, -1, 0}, {2, 2, 0}, {-1, 2, 0}},
           {{1, 2, 3}, {1, 3, 4}},
           {},
           {}};
  for (int i = 0; i < 4; ++i) {
    const int a = 1 + i, c = 1 + (i + 1) % 4, o = 5 + i, p = 5 + (i + 1) % 4;
    in.t.push_back({a, o, p});
    in.t.push_back({a, p, c});
  }
  Conversion run;
  drv_session_set_param(run.s, "tags", "respect");
  run.mesh = make_mesh(run.c.context, in);
  const int two = 2, one = 1;
  for (int t = 1; t <= 10; ++t) quorvane_mesh_set_triangle_tag(run.mesh, t, t <= 2 ? &two : &one);
  drv_mesh2cad *b = run.go_mesh();
  ASSERT_EQ(run.status, 0);
  const drv_m2c_class *inner = b->faces[1].cls, *outer = b->faces[3].cls;
  ASSERT_NE(inner, outer);
  for (int v = 1; v <= 4; ++v) EXPECT_TRUE(b->vertices[v].flags & DRV_M2C_VERTEX_CORNER) << v;
  ASSERT_EQ(inner->line_sizes->count, 4);
  std::vector<int> inner_ids, outer_ids(outer->line_ids->items, outer->line_ids->items + outer->line_ids->count);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(inner->line_sizes->items[j], 2);
    inner_ids.push_back(inner->line_ids->items[j]);
    EXPECT_NE(std::find(outer_ids.begin(), outer_ids.end(), inner->line_ids->items[j]), outer_ids.end());
  }
  std::sort(inner_ids.begin(), inner_ids.end());
  EXPECT_EQ(std::unique(inner_ids.begin(), inner_ids.end()), inner_ids.end());
  EXPECT_EQ(b->nb_lines, 8);  // and the outer square's four
}

TEST(DrvM2cOutput, PolylineTakesItsLastEdgesTagAndRequiredVertexMarksOneEdge) {
  // The two squares of the corner test: with tags ignored, the bottom run
  // 1-2-3 is one line whose edges carry tags 1 and 2.
  const Input in{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                 {{1, 2, 5}, {1, 5, 4}, {2, 3, 6}, {2, 6, 5}},
                 {},
                 {{1, 2}, {2, 3}}};
  {
    Conversion run;
    drv_session_set_param(run.s, "tags", "ignore");
    run.mesh = make_mesh(run.c.context, in);
    const int one = 1, two = 2;
    quorvane_mesh_set_edge_tag(run.mesh, 1, &one);
    quorvane_mesh_set_edge_tag(run.mesh, 2, &two);
    run.go_mesh();
    ASSERT_EQ(run.status, 0);
    quorvane_cad_face_t *face = nullptr;
    ASSERT_EQ(quorvane_cad_get_face(run.cad, 1, &face), 0);
    int edges = 0, found = 0;
    quorvane_cad_face_get_edge_count(face, &edges);
    for (int i = 1; i <= edges; ++i) {
      quorvane_cad_edge_t *edge = nullptr;
      quorvane_cad_face_get_edge(face, i, &edge);
      int e1 = 0, e2 = 0, tag = -1;
      quorvane_cad_edge_get_extremities(edge, &e1, &e2);
      if (std::minmax(e1, e2) != std::minmax(1, 3)) continue;
      ++found;
      quorvane_cad_edge_get_tag(edge, &tag);
      EXPECT_EQ(tag, e2 == 3 ? 2 : 1);  // the edge from vertex 2 to its end
    }
    EXPECT_EQ(found, 1);
  }
  // Vertex 5 required: a corner, and only one of the two edges ending at
  // it gets the required property from it.
  Conversion run;
  drv_session_set_param(run.s, "tags", "respect");
  drv_session_set_param(run.s, "required", "respect");
  run.mesh = make_mesh(run.c.context, Input{in.v, in.t, {}, {}});
  const int one = 1;
  quorvane_mesh_set_vertex_required_property(run.mesh, 5, &one);
  drv_mesh2cad *b = run.go_mesh();
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(b->vertices[5].flags & DRV_M2C_VERTEX_CORNER);
  quorvane_cad_face_t *face = nullptr;
  ASSERT_EQ(quorvane_cad_get_face(run.cad, 1, &face), 0);
  int edges = 0, at_five = 0, required = 0;
  quorvane_cad_face_get_edge_count(face, &edges);
  for (int i = 1; i <= edges; ++i) {
    quorvane_cad_edge_t *edge = nullptr;
    quorvane_cad_face_get_edge(face, i, &edge);
    int e1 = 0, e2 = 0, property = 0;
    quorvane_cad_edge_get_extremities(edge, &e1, &e2);
    quorvane_cad_edge_query_property(edge, 2, &property);
    if (e1 == 5 || e2 == 5) ++at_five;
    required += property;
  }
  EXPECT_EQ(at_five, 2);
  EXPECT_EQ(required, 1);
}

TEST(DrvM2cOutput, ClassOfAnotherKindDrawsAFaceNumberAndYieldsNothing) {
  Conversion run;
  drv_mesh2cad *b = run.go(box());
  ASSERT_EQ(run.status, 0);
  // The class of face 1 turned unclassifiable: the output again.
  drv_m2c_class *odd = b->faces[1].cls;
  odd->kind = DRV_M2C_KIND_UNCLASSIFIABLE;
  quorvane_cad_t *cad = nullptr;
  quorvane_dcad_t *dcad = nullptr;
  ASSERT_EQ(drv_m2c_output_cad(b, &cad, &dcad), 0);
  EXPECT_EQ(b->nb_cad_faces, 6);
  int faces = 0;
  quorvane_cad_get_face_count(cad, &faces);
  ASSERT_EQ(faces, 5);
  std::vector<int> ids;
  for (int f = 1; f <= faces; ++f) {
    quorvane_cad_face_t *face = nullptr;
    quorvane_cad_get_face(cad, f, &face);
    int id = 0;
    quorvane_cad_face_get_id(face, &id);
    ids.push_back(-id);
  }
  ids.push_back(odd->cad_face_number);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  quorvane_dcad_delete(dcad);
  quorvane_cad_delete(cad);
}
