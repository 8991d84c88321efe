// Boundary recovery on conformed and coloured meshes of generated surfaces:
// targets on the sphere, ridges and corners of a box of six references,
// links per boundary face, independence from the thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/plp/plp.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/recovery/hex_recovery.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/tests/kit/hex_test_kit.h"
#include "testing/alloc_hook.h"
#include "testing/surface_io.h"

namespace {

using hexa_test::Triangles;

using Recovered = hexa_test::Chain;

void recover(Recovered &c, const Triangles &t, const std::function<void(hex_kernel *)> &tune) {
  hexa_test::run_chain(c, t, hexa_test::Stage::recovered, tune);
}

Triangles six_reference_box(int n) {
  std::vector<int> refs;
  const qv_surfaces::Surface s = qv_surfaces::six_reference_box(n, refs);
  return hexa_test::from_surface(s.xyz, s.triangles, refs);
}

std::set<int> numbers_of(const hex_mesh *m) {
  std::set<int> out;
  for (int i = 1; i <= m->hexahedron_count; ++i) out.insert(m->hexahedra[i].subdomain);
  return out;
}

// Every kept boundary face has exactly one link naming it.
void expect_one_link_per_boundary_face(const hex_mesh *m) {
  for (int i = 1; i <= m->hexahedron_count; ++i) {
    const hex_hexahedron &h = m->hexahedra[i];
    if (h.subdomain == 1) continue;
    int links[6] = {};
    for (const hex_boundary_face *l = h.boundary_faces; l; l = l->next) ++links[l->face];
    for (int k = 0; k < 6; ++k) {
      const bool boundary = !h.neighbour[k] || h.neighbour[k]->subdomain != h.subdomain;
      ASSERT_EQ(links[k], boundary ? 1 : 0) << "hexahedron " << i << " face " << k;
    }
  }
}

// A grid of one subdomain (2) and an analysed hand-made surface beside
// it, for the passes run one by one.
struct HandMade {
  hexa_test::Fixture f;
  hex_kernel *k = nullptr;
  hex_mesh *grid = nullptr, *surface = nullptr;
  HandMade(int nx, int ny, int nz, const Triangles &t, int verbose) {
    k = f.kernel();
    hexa_test::load_kernel(f.session);
    k->verbose = verbose;
    EXPECT_EQ(hex_guard_run(k, [&] {
      grid = hex_kit::grid(k, nx, ny, nz);
      surface = hexa_test::kernel_mesh(k, t);
      hex_analyze_surface(k, surface);
    }), 0);
    for (int i = 1; i <= grid->hexahedron_count; ++i) grid->hexahedra[i].subdomain = 2;
    f.recorder.messages.clear();
  }
};

TEST(HexRecovery, SphereTargetsLieOnTheSphere) {
  Recovered r;
  recover(r, hexa_test::sphere(3), [](hex_kernel *k) { k->verbose = 2, k->subdomains_mode = 3; });
  ASSERT_EQ(r.status, 0) << r.text;
  int boundary = 0;
  for (int i = 1; i <= r.mesh->vertex_count; ++i) {
    const hex_vertex &v = r.mesh->vertices[i];
    if (v.kind == 0) continue;
    ++boundary;
    ASSERT_EQ(v.kind, 1) << i;
    const double radius = std::sqrt(v.target->point[0] * v.target->point[0] + v.target->point[1] * v.target->point[1] +
                                    v.target->point[2] * v.target->point[2]);
    ASSERT_NEAR(radius, 1.0, 0.05) << i;
    // The normal points along the radius (either way).
    const double along = (v.target->normal[0] * v.target->point[0] + v.target->normal[1] * v.target->point[1] +
                          v.target->normal[2] * v.target->point[2]) / radius;
    ASSERT_GT(std::fabs(along), 0.9) << i;
  }
  EXPECT_GT(boundary, 100);
  for (const char *line : {" Associate triangles to quads      : ", " Set triangle to free quads        : ",
                           " Free vertices                     :            0\n", " Ridges set                        :            0\n",
                           " Corners set                       :            0\n", " Vertex projections canceled       : "})
    EXPECT_NE(r.text.find(line), std::string::npos) << line;
  expect_one_link_per_boundary_face(r.mesh);
  hex_kit::check_mesh(r.mesh, true);
}

TEST(HexRecovery, BoxRidgesAndCorners) {
  Recovered r;
  recover(r, six_reference_box(6), [](hex_kernel *k) { k->verbose = 2, k->subdomains_mode = 3; });
  ASSERT_EQ(r.status, 0) << r.text;
  auto on = [](double c) { return std::fabs(c) < 1e-6 || std::fabs(c - 1) < 1e-6; };
  int corners[8] = {}, kinds[9] = {};
  for (int i = 1; i <= r.mesh->vertex_count; ++i) {
    const hex_vertex &v = r.mesh->vertices[i];
    if (v.kind == 0) continue;
    ++kinds[v.kind];
    const double *p = v.target->point;
    const int planes = on(p[0]) + on(p[1]) + on(p[2]);
    if (v.kind == 4) {
      ASSERT_EQ(planes, 3) << i;
      ++corners[(p[0] > 0.5) + 2 * (p[1] > 0.5) + 4 * (p[2] > 0.5)];
    } else if (v.kind == 2) {
      ASSERT_GE(planes, 2) << i;
    } else {
      ASSERT_EQ(v.kind, 1) << i;
      ASSERT_GE(planes, 1) << i;
    }
  }
  for (int c = 0; c < 8; ++c) EXPECT_EQ(corners[c], 1) << c;
  EXPECT_EQ(kinds[5], 0);
  EXPECT_EQ(kinds[6] + kinds[7] + kinds[8], 0);
  EXPECT_GT(kinds[2], 12);
  EXPECT_NE(r.text.find(" Corners set                       :            8\n"), std::string::npos);
  expect_one_link_per_boundary_face(r.mesh);
  hex_kit::check_mesh(r.mesh, true);
}

// The smoothing bodies write only their own items: one thread or eight
// give the same targets.
TEST(HexRecovery, TargetsDoNotDependOnTheThreadCount) {
  std::vector<std::array<double, 6>> targets[2];
  for (int run = 0; run < 2; ++run) {
    Recovered r;
    recover(r, six_reference_box(5), [&](hex_kernel *k) {
      k->verbose = 0, k->subdomains_mode = 3;
      k->worker_pool = run == 0 ? nullptr : plp_init(8);
    });
    ASSERT_EQ(r.status, 0);
    for (int i = 1; i <= r.mesh->vertex_count; ++i) {
      const hex_vertex &v = r.mesh->vertices[i];
      if (v.kind == 0) continue;
      targets[run].push_back({v.target->point[0], v.target->point[1], v.target->point[2], v.target->normal[0],
                              v.target->normal[1], v.target->normal[2]});
    }
    if (r.f.kernel()->worker_pool) plp_stop(r.f.kernel()->worker_pool);
    r.f.kernel()->worker_pool = nullptr;
  }
  EXPECT_EQ(targets[0], targets[1]);
}

}  // namespace

namespace {

// The shared generators: closed where they should be, the volumes they
// enclose, the shared face's border in three triangles.
TEST(HexRecovery, GeneratedBoxes) {
  std::vector<int> refs;
  const qv_surfaces::Surface box = qv_surfaces::six_reference_box(4, refs);
  EXPECT_TRUE(qv_surfaces::surface_topology(box).closed());
  EXPECT_NEAR(std::fabs(qv_surfaces::surface_topology(box).volume), 1.0, 1e-12);
  ASSERT_EQ(refs.size(), box.triangles.size());
  EXPECT_EQ(std::count(refs.begin(), refs.end(), 6), 32);

  const qv_surfaces::Surface holed = qv_surfaces::box_with_hole(32, refs);
  const qv_surfaces::SurfaceTopology t = qv_surfaces::surface_topology(holed);
  EXPECT_TRUE(t.closed());
  const double pi = std::acos(-1.0), hole = 16 * 0.25 * 0.25 * std::sin(2 * pi / 32);
  EXPECT_NEAR(std::fabs(t.volume), 1.0 - hole, 1e-9);
  ASSERT_EQ(refs.size(), holed.triangles.size());

  const qv_surfaces::Surface pair = qv_surfaces::two_boxes(3, refs);
  EXPECT_EQ(qv_surfaces::surface_topology(pair).nonmanifold_edges, 4 * 3);
  EXPECT_EQ(qv_surfaces::surface_topology(pair).boundary_edges, 0);
  EXPECT_EQ(std::count(refs.begin(), refs.end(), 2), 5 * 2 * 9);
}

// The hole's two rims are chains of ridge edges, closed round the hole.
TEST(HexRecovery, TheHolesRimsAreRidgeChains) {
  std::vector<int> refs;
  const qv_surfaces::Surface holed = qv_surfaces::box_with_hole(32, refs);
  Recovered r;
  recover(r, hexa_test::from_surface(holed.xyz, holed.triangles, refs), [](hex_kernel *k) {
    k->verbose = 0, k->subdomains_mode = 3, k->min_level = 5, k->max_level = 5;
  });
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(hex_guard_run(r.f.kernel(), [&] { hex_extract_surface_quads(r.f.kernel(), r.mesh, r.surface); }), 0);
  // Ridge edges whose ends both target points near a rim (radius 0.25 round
  // the axis, z 0 or 1): each rim's vertices have exactly two such edges.
  std::map<const hex_vertex *, int> rim_degree[2];
  int rim_edges = 0;
  auto near_rim = [](const hex_vertex *v, int top) {
    const double *p = v->target->point;
    return v->kind == 2 && std::fabs(std::hypot(p[0] - 0.5, p[1] - 0.5) - 0.25) < 0.02 && std::fabs(p[2] - top) < 0.02;
  };
  for (int e = 1; e <= r.mesh->edge_count; ++e) {
    const hex_edge &edge = r.mesh->edges[e];
    for (int top = 0; top < 2; ++top)
      if (near_rim(edge.v[0], top) && near_rim(edge.v[1], top)) {
        ++rim_degree[top][edge.v[0]], ++rim_degree[top][edge.v[1]];
        ++rim_edges;
      }
  }
  EXPECT_GT(rim_edges, 16);
  for (int top = 0; top < 2; ++top) {
    EXPECT_GT(rim_degree[top].size(), 8u) << top;
    for (const auto &[v, degree] : rim_degree[top]) EXPECT_EQ(degree, 2) << top;
  }
  hex_kit::check_mesh(r.mesh, true);
}

}  // namespace

namespace {

// Every failed allocation from the analysis to the recovery ends the run
// with the tracked allocator's stop and leaks nothing once the session is
// deleted.
TEST(HexRecovery, AllocationFailuresEndTheRunCleanly) {
  const Triangles box = six_reference_box(3);
  hexa_test::expect_clean_allocation_failures(
      [&](hex_kernel *k) {
        k->verbose = 0, k->min_level = 4, k->max_level = 5, k->subdomains_mode = 3;
        return hex_guard_run(k, [&] {
          hex_mesh *surface = hexa_test::kernel_mesh(k, box);
          hex_analyze_surface(k, surface);
          hex_octree *octree = octree_init_box(k, surface);
          octree_build(k, octree, surface, nullptr);
          hex_mesh *mesh = hex_conform_octree(k, octree, surface);
          hex_colour_subdomains(k, mesh);
          hex_recover_boundary(k, mesh);
          hex_mesh_free(k, mesh);
        });
      },
      3);
}

}  // namespace

namespace {

// Without ridges asked for, no edge is marked and nothing is a ridge or a
// corner; with no sharp angle met, the sharp-angle recovery is switched
// off for the rest of the run.
TEST(HexRecovery, NoRidgesWhenNotAsked) {
  Recovered r;
  recover(r, six_reference_box(4), [](hex_kernel *k) {
    k->verbose = 2, k->subdomains_mode = 3, k->compute_ridges = 0, k->recover_sharp_angles = 1;
  });
  ASSERT_EQ(r.status, 0);
  for (int i = 1; i <= r.mesh->vertex_count; ++i) ASSERT_NE(r.mesh->vertices[i].kind, 2) << i;
  for (int i = 1; i <= r.mesh->hexahedron_count; ++i) ASSERT_EQ(r.mesh->hexahedra[i].flags & kHexRidgeBits, 0u) << i;
  EXPECT_NE(r.text.find(" Ridges set                        :            0\n"), std::string::npos);
  EXPECT_EQ(r.f.kernel()->recover_sharp_angles, 0);
  hex_kit::check_mesh(r.mesh, true);

  // Verbose 3: every other line, not the cancelled projections.
  Recovered quiet;
  recover(quiet, six_reference_box(4), [](hex_kernel *k) { k->verbose = 3, k->subdomains_mode = 3; });
  ASSERT_EQ(quiet.status, 0);
  EXPECT_NE(quiet.text.find(" Free vertices"), std::string::npos);
  EXPECT_EQ(quiet.text.find(" Vertex projections canceled"), std::string::npos);
}

}  // namespace

namespace {

// The top of the box split into two coplanar references along x = 0.5: a
// reference border, so a ridge along it (vertices of kind 2 whose target
// lies on that line and whose direction runs along y).
TEST(HexRecovery, CoplanarReferencesMeetAtARidge) {
  std::vector<int> refs;
  const qv_surfaces::Surface s = qv_surfaces::six_reference_box(6, refs);
  for (std::size_t t = 0; t < s.triangles.size(); ++t) {
    double x = 0;
    for (int c = 0; c < 3; ++c) x += s.xyz[s.triangles[t][c]][0] / 3;
    if (refs[t] == 6 && x < 0.5) refs[t] = 7;
  }
  Recovered r;
  recover(r, hexa_test::from_surface(s.xyz, s.triangles, refs), [](hex_kernel *k) { k->subdomains_mode = 3; });
  ASSERT_EQ(r.status, 0);
  int on_border = 0;
  for (int i = 1; i <= r.mesh->vertex_count; ++i) {
    const hex_vertex &v = r.mesh->vertices[i];
    const double *p = v.target ? v.target->point : nullptr;
    // Kind 2 on the top, away from the box's own edges.
    auto edge = [](double c) { return std::fabs(c) < 1e-6 || std::fabs(c - 1) < 1e-6; };
    if (v.kind != 2 || std::fabs(p[2] - 1) > 1e-6 || edge(p[0]) || edge(p[1])) continue;
    ++on_border;
    EXPECT_NEAR(p[0], 0.5, 1e-6) << i;
    EXPECT_NEAR(std::fabs(v.target->normal[1]), 1.0, 1e-6) << i;
  }
  EXPECT_GT(on_border, 4);
  hex_kit::check_mesh(r.mesh, true);
}

// One unit hexahedron with a horizontal sheet at z = 1 and a vertical one
// at x = 0.5 in its corners' lists: the sheet perpendicular to a face is
// never associated with it, however close; the y faces find nothing.
TEST(HexRecovery, AssociationSkipsPerpendicularTriangles) {
  Triangles two;
  two.xyz = {{-1, -1, 1}, {3, -1, 1}, {-1, 3, 1}, {0.5, -1, -1}, {0.5, 3, -1}, {0.5, -1, 3}};
  two.tria = {{1, 2, 3}, {4, 5, 6}};
  HandMade h(1, 1, 1, two, 0);
  hex_kernel *k = h.k;
  hex_mesh *grid = h.grid, *sheets = h.surface;
  grid->tolerance = 1e-9;
  hex_triangle_node nodes[2] = {{&sheets->triangles[1], nullptr}, {&sheets->triangles[2], nullptr}};
  nodes[0].next = &nodes[1];
  for (int i = 1; i <= 8; ++i) grid->vertices[i].octant_triangles = &nodes[0];
  hex_recovery r(k, grid);
  std::int64_t remaining = -1;
  ASSERT_EQ(hex_guard_run(k, [&] {
    hex_recovery_begin(r);
    remaining = hex_associate_triangles_to_quads(r);
  }), 0);
  const hex_face_triangles *table = r.table(&grid->hexahedra[1]);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(remaining, 2);
  const hex_triangle *horizontal = &sheets->triangles[1], *vertical = &sheets->triangles[2];
  EXPECT_EQ(table->face[0], vertical);
  EXPECT_EQ(table->face[1], vertical);
  EXPECT_EQ(table->face[2], nullptr);
  EXPECT_EQ(table->face[3], nullptr);
  EXPECT_EQ(table->face[4], horizontal);
  EXPECT_EQ(table->face[5], horizontal);
  // Propagation gives the y faces a triangle of the same direction as a
  // matched neighbour face; the targets leave no free vertex.
  std::int64_t free_vertices = -1;
  ASSERT_EQ(hex_guard_run(k, [&] {
    EXPECT_EQ(hex_propagate_triangles_to_free_quads(r), 0);
    free_vertices = hex_recovery_targets(r);
    hex_recovery_end(r);
  }), 0);
  EXPECT_EQ(free_vertices, 0);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(grid->vertices[i].use_count, 0);
}

}  // namespace

namespace {

// Two boxes sharing a face, in the non-manifold mode: three subdomains
// meet along the shared face's border, whose input edges are in three
// triangles; ridge vertices there follow those edges.
TEST(HexRecovery, NonManifoldEdgesOfTwoBoxes) {
  std::vector<int> refs;
  const qv_surfaces::Surface s = qv_surfaces::two_boxes(4, refs);
  Recovered r;
  recover(r, hexa_test::from_surface(s.xyz, s.triangles, refs), [](hex_kernel *k) {
    k->subdomains_mode = 4, k->verbose = 2, k->recover_sharp_angles = 0;
  });
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_EQ(numbers_of(r.mesh).size(), 3u);
  auto on = [](double c, double at) { return std::fabs(c - at) < 1e-6; };
  int on_border = 0;
  for (int i = 1; i <= r.mesh->vertex_count; ++i) {
    const hex_vertex &v = r.mesh->vertices[i];
    if (v.kind != 2) continue;
    const double *p = v.target->point;
    if (!on(p[0], 1) || !(on(p[1], 0) || on(p[1], 1) || on(p[2], 0) || on(p[2], 1))) continue;
    ++on_border;
  }
  EXPECT_GT(on_border, 8) << r.text;
  hex_kit::check_mesh(r.mesh, true);
}

// A vertex with sixty boundary-edge neighbours (the axis of a fan of
// sixty wedges, no surface in reach): every boundary vertex is free, every
// boundary face gets its link.
TEST(HexRecovery, ABoundaryVertexWithSixtyNeighbours) {
  hexa_test::Fixture f;
  hex_kernel *k = f.kernel();
  hexa_test::load_kernel(f.session);
  k->verbose = 2;
  hex_mesh *m = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] {
    m = hex_kit::fan(k, 60, 1);
    for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].subdomain = 2;
    f.recorder.messages.clear();
    hex_recover_boundary(k, m);
  }), 0);
  std::string text;
  for (const auto &message : f.recorder.messages) text += message.description;
  char line[64];
  std::snprintf(line, sizeof line, " Free vertices                     : %12lld\n", static_cast<long long>(m->vertex_count));
  EXPECT_NE(text.find(line), std::string::npos) << text;
  for (int i = 1; i <= m->vertex_count; ++i) EXPECT_EQ(m->vertices[i].kind, 5) << i;
  expect_one_link_per_boundary_face(m);
  hex_kit::check_mesh(m);
}

}  // namespace

namespace {

// Every generated surface through the whole chain in modes 3 and 4: a
// refusal or a mesh the checker passes, one link per boundary face, every
// boundary vertex of kind 1, 2, 4 or 5 with a finite target.
TEST(HexRecovery, GeneratedSurfacesEndSound) {
  for (const char *name : {"sphere-2", "torus-24x12", "nested-2", "crossing-2", "needles-1", "plate-20", "cone-24", "open-2"})
    for (int mode : {3, 4}) {
      qv_surfaces::Surface s;
      ASSERT_TRUE(qv_surfaces::generate_surface(name, s));
      Recovered r;
      recover(r, hexa_test::from_surface(s.xyz, s.triangles), [&](hex_kernel *k) { k->subdomains_mode = mode, k->max_level = 5; });
      if (r.status != 0) {
        EXPECT_EQ(r.status, -4005390) << name << " mode " << mode;
        continue;
      }
      hex_kit::check_mesh(r.mesh, true);
      expect_one_link_per_boundary_face(r.mesh);
      for (int i = 1; i <= r.mesh->vertex_count; ++i) {
        const hex_vertex &v = r.mesh->vertices[i];
        if (v.kind == 0) continue;
        ASSERT_TRUE(v.kind == 1 || v.kind == 2 || v.kind == 4 || v.kind == 5) << name << " vertex " << i << " kind " << int(v.kind);
        for (int a = 0; a < 3; ++a) ASSERT_TRUE(std::isfinite(v.target->point[a])) << name << " vertex " << i;
      }
    }
}

}  // namespace

namespace {

// A 3 x 3 x 1 grid of one subdomain whose top faces carry, by hand, a
// triangle A of reference 1, except the centre one, B, coplanar but of
// reference 2: its opposite edges agree on A, so it takes A.
TEST(HexRecovery, AnAmbiguousFaceTakesWhatItsOppositeEdgesAgreeOn) {
  Triangles flat;
  flat.xyz = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  flat.tria = {{1, 2, 3}, {2, 4, 3}};
  flat.tags = {1, 2};
  HandMade h(3, 3, 1, flat, 2);
  hex_kernel *k = h.k;
  hex_mesh *grid = h.grid;
  hexa_test::Fixture &f = h.f;
  hex_triangle *a = &h.surface->triangles[1], *b = &h.surface->triangles[2];
  hex_recovery r(k, grid);
  std::int64_t changed = -1;
  ASSERT_EQ(hex_guard_run(k, [&] {
    hex_recovery_begin(r);
    for (int i = 1; i <= 9; ++i) {
      r.table(&grid->hexahedra[i])->face[5] = i == 5 ? b : a;  // face 5: maximum z
      grid->hexahedra[i].flags |= hex_face_bit(5);
    }
    changed = hex_filter_ambiguous_quads(r);
  }), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(r.table(&grid->hexahedra[5])->face[5], a);
  ASSERT_FALSE(f.recorder.messages.empty());
  EXPECT_EQ(f.recorder.messages.back().description, " Filter ambiguous quads            :            1 changed\n");
  // A second pass finds nothing to change.
  ASSERT_EQ(hex_guard_run(k, [&] { changed = hex_filter_ambiguous_quads(r); }), 0);
  EXPECT_EQ(changed, 0);
  ASSERT_EQ(hex_guard_run(k, [&] { hex_recovery_end(r); }), 0);
}

// One unit hexahedron whose corners all target a plane: 8.5 above, every
// move is cut to twice the mean boundary edge and counted; 0.5 above,
// none; a corner target is never cut.
TEST(HexRecovery, LongMovesAreCutAndCounted) {
  struct Case {
    double height;
    bool corner;
    long long cancelled;
  };
  for (const Case &c : {Case{9.5, false, 8}, Case{1.5, false, 0}, Case{9.5, true, 7}}) {
    hexa_test::Fixture f;
    hex_kernel *k = f.kernel();
    hexa_test::load_kernel(f.session);
    k->verbose = 2, k->recover_sharp_angles = 0;
    hex_mesh *grid = nullptr;
    ASSERT_EQ(hex_guard_run(k, [&] { grid = hex_kit::grid(k, 1, 1, 1); }), 0);
    grid->hexahedra[1].subdomain = 2;
    hex_recovery r(k, grid);
    f.recorder.messages.clear();
    ASSERT_EQ(hex_guard_run(k, [&] {
      hex_recovery_begin(r);
      for (int i = 1; i <= 8; ++i) {
        hex_vertex &v = grid->vertices[i];
        v.target->point[0] = v.target->point[1] = 0, v.target->point[2] = c.height;
        v.target->normal[0] = v.target->normal[1] = 0, v.target->normal[2] = 1;
      }
      if (c.corner) grid->vertices[1].kind = 4;
      hex_smooth_boundary_projections(r);
      hex_recovery_end(r);
    }), 0);
    char line[80];
    std::snprintf(line, sizeof line, " Vertex projections canceled       : %12lld\n", c.cancelled);
    bool found = false;
    for (const auto &m : f.recorder.messages) found = found || m.description == line;
    EXPECT_TRUE(found) << c.height << " " << c.corner;
    // Rebuilt targets: face centroids of the cut moves, never more than
    // twice the edge (2) above the unit cube's top; the corner keeps its
    // point.
    if (c.corner) {
      EXPECT_EQ(grid->vertices[1].target->point[2], c.height);
    } else {
      for (int i = 1; i <= 8; ++i) EXPECT_LE(grid->vertices[i].target->point[2], 3.0 + 1e-9) << i;
    }
    expect_one_link_per_boundary_face(grid);
  }
}

}  // namespace

namespace {

// One unit hexahedron, triangle A set by hand on some faces: an unmatched
// face takes A when two of its edges see it (score 2), not with one; the
// vote stops when a sweep leaves as many faces as the one before.
TEST(HexRecovery, VotesNeedTwoFlatCandidates) {
  struct Case {
    std::vector<int> faces_with_a;
    long long remaining;
  };
  for (const Case &c : {Case{{0, 1}, 0}, Case{{0}, 5}}) {
    Triangles one;
    one.xyz = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    one.tria = {{1, 2, 3}};
    HandMade h(1, 1, 1, one, 2);
    hex_kernel *k = h.k;
    hex_mesh *grid = h.grid, *surface = h.surface;
    hexa_test::Fixture &f = h.f;
    hex_recovery r(k, grid);
    long long remaining = -1;
    ASSERT_EQ(hex_guard_run(k, [&] {
      hex_recovery_begin(r);
      for (int face : c.faces_with_a) {
        r.table(&grid->hexahedra[1])->face[face] = &surface->triangles[1];
        grid->hexahedra[1].flags |= hex_face_bit(face);
      }
      remaining = hex_vote_triangles_for_free_quads(r);
      hex_recovery_end(r);
    }), 0);
    EXPECT_EQ(remaining, c.remaining) << c.faces_with_a.size();
    char line[80];
    std::snprintf(line, sizeof line, " Set triangle to free quads        : %12lld remaining\n", c.remaining);
    ASSERT_FALSE(f.recorder.messages.empty());
    EXPECT_EQ(f.recorder.messages.back().description, line);
  }
}

// Contributions to a target: the first copied, later ones summed, an
// opposite vector subtracted so that it reinforces the sum; the mean.
TEST(HexRecovery, ContributionsReinforceOppositeNormals) {
  hex_projection target{};
  hex_vertex v{};
  v.target = &target;
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1}, p[3] = {1, 2, 3}, q[3] = {3, 2, 1};
  hex_vertex_accumulate(&v, p, up, 0.0);
  hex_vertex_accumulate(&v, q, down, 0.0);
  EXPECT_EQ(v.use_count, 2);
  hex_vertex_average(&v, true);
  EXPECT_EQ(v.use_count, 0);
  for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(target.point[a], 2.0);
  EXPECT_DOUBLE_EQ(target.normal[2], 1.0);
}

}  // namespace

namespace {

// Three triangles fanned round the origin, their unit normals tilted by
// `tilt` degrees out of one plane and 120 degrees apart round it: every
// pair is a ridge pair, and det(n1, n2, n3) falls as the fan flattens. Set
// on the three faces at corner 0 of one hexahedron, a steep fan (the box
// corner at about 35 degrees) makes a corner at the origin; a flat one
// (10 degrees, det about 0.44) fails the 0.5 test and makes none.
TEST(HexRecovery, ThreePlanesMakeACornerOnlyWhenSteep) {
  for (const double tilt : {35.26438968, 10.0}) {
    const double pi = 3.14159265358979323846, phi = tilt * pi / 180;
    double n[3][3];
    for (int i = 0; i < 3; ++i) {
      const double theta = 2 * pi * i / 3;
      n[i][0] = std::cos(phi) * std::cos(theta), n[i][1] = std::cos(phi) * std::sin(theta), n[i][2] = std::sin(phi);
    }
    // Edge i of the fan is the line common to planes i - 1 and i.
    Triangles fan;
    fan.xyz.push_back({0, 0, 0});
    for (int i = 0; i < 3; ++i) {
      const double *a = n[(i + 2) % 3], *b = n[i];
      fan.xyz.push_back({a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]});
    }
    fan.tria = {{1, 2, 3}, {1, 3, 4}, {1, 4, 2}};
    HandMade h(1, 1, 1, fan, 0);
    hex_recovery r(h.k, h.grid);
    hex_hexahedron *hexa = &h.grid->hexahedra[1];
    ASSERT_EQ(hex_guard_run(h.k, [&] {
      hex_recovery_begin(r);
      for (int j = 0; j < 3; ++j) {
        const int face = kHexCornerFaces[0][j];
        r.table(hexa)->face[face] = &h.surface->triangles[j + 1];
        hexa->flags |= hex_face_bit(face);
      }
      hex_set_corners(r);
    }), 0);
    const hex_vertex *v = hexa->v[0];
    if (tilt > 30) {
      ASSERT_EQ(v->kind, 4);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(v->target->point[a], 0.0, 1e-9);
    } else {
      EXPECT_NE(v->kind, 4);
    }
    for (int c = 1; c < 8; ++c) EXPECT_NE(hexa->v[c]->kind, 4) << c;
    ASSERT_EQ(hex_guard_run(h.k, [&] { hex_recovery_end(r); }), 0);
  }
}

// The top of the box with a quadrant of its own reference (x, y < 0.5):
// its two borders are ridge lines meeting at 90 degrees at (0.5, 0.5, 1),
// where only two references and one plane meet, so the corner there comes
// from the two ridge directions alone.
TEST(HexRecovery, TwoRidgesAtAnAngleMakeACorner) {
  std::vector<int> refs;
  const qv_surfaces::Surface s = qv_surfaces::six_reference_box(6, refs);
  for (std::size_t t = 0; t < s.triangles.size(); ++t) {
    double x = 0, y = 0;
    for (int c = 0; c < 3; ++c) x += s.xyz[s.triangles[t][c]][0] / 3, y += s.xyz[s.triangles[t][c]][1] / 3;
    if (refs[t] == 6 && x < 0.5 && y < 0.5) refs[t] = 7;
  }
  Recovered r;
  recover(r, hexa_test::from_surface(s.xyz, s.triangles, refs), [](hex_kernel *k) { k->subdomains_mode = 3; });
  ASSERT_EQ(r.status, 0);
  int inner_corners = 0;
  for (int i = 1; i <= r.mesh->vertex_count; ++i) {
    const hex_vertex &v = r.mesh->vertices[i];
    if (v.kind != 4) continue;
    const double *p = v.target->point;
    auto edge = [](double c) { return std::fabs(c) < 1e-6 || std::fabs(c - 1) < 1e-6; };
    if (edge(p[0]) || edge(p[1])) continue;
    ++inner_corners;
    EXPECT_NEAR(p[2], 1.0, 1e-6) << i;
    EXPECT_LT(std::hypot(p[0] - 0.5, p[1] - 0.5), 0.1) << i;
  }
  EXPECT_EQ(inner_corners, 1);
  hex_kit::check_mesh(r.mesh, true);
}


// The last check's look inside: a hexahedron folded as a pin header's was
// (corners positive), counted and placed; and quadrangles folded on
// themselves, exactly, in one plane only.
TEST(HexRecovery, FoldsInsideTheElements) {
  hexa_test::Fixture f;
  hexa_test::load_kernel(f.session);
  hex_kernel *k = f.kernel();
  k->verbose = 0;
  hex_mesh *m = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] { m = hex_kit::grid(k, 1, 1, 1); }), 0);
  hex_fold_count found = hex_find_folds(k, m);
  EXPECT_EQ(found.folded_hexahedra, 0);
  hex_hexahedron &h = m->hexahedra[1];
  for (int c = 0; c < 8; ++c) h.v[c]->x = hex_kit::kFoldedDart[c][0], h.v[c]->y = hex_kit::kFoldedDart[c][1],
                              h.v[c]->z = hex_kit::kFoldedDart[c][2];
  found = hex_find_folds(k, m);
  EXPECT_EQ(found.folded_hexahedra, 1);
  EXPECT_EQ(found.folded_quadrangles, 0);
  EXPECT_NEAR(found.at[1], -8.35, 0.02);

  struct Case {
    const char *what;
    double p[4][3];
    bool folded;
  };
  const Case cases[] = {
      {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, false},
      {"dart, reflex at corner 1", {{0, 0, 0}, {0.4, 0.6, 0}, {1, 1, 0}, {0, 1, 0}}, true},
      {"dart on a slanted plane", {{0, 0, 0}, {0.4, 0.6, 0.4}, {1, 1, 1}, {0, 1, 0}}, true},
      {"crossing sides", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, true},
      {"dart lifted off its plane", {{0, 0, 0}, {0.4, 0.6, 0.01}, {1, 1, 0}, {0, 1, 0}}, false},
      {"corner on the diagonal", {{0, 0, 0}, {0.5, 0.5, 0}, {1, 1, 0}, {0, 1, 0}}, false},
  };
  for (const Case &c : cases) {
    hex_vertex v[4]{};
    hex_quadrangle q{};
    for (int j = 0; j < 4; ++j) v[j].x = c.p[j][0], v[j].y = c.p[j][1], v[j].z = c.p[j][2], q.v[j] = &v[j];
    EXPECT_EQ(hex_quadrangle_folded(q), c.folded) << c.what;
  }
}

}  // namespace
