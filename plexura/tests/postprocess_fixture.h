#ifndef QV_PLEXURA_POSTPROCESS_FIXTURE_H
#define QV_PLEXURA_POSTPROCESS_FIXTURE_H

// Patches of triangles over an analytic CAD face for the post-processing
// tests: a grid of cells in (u,v), its bottom row optionally on a CAD edge,
// the maps and qualities the passes read, and a checker that adds to the
// mesh check that no live triangle is inverted in (u,v) or degenerate.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/mesh_checker.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_intersect.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/tests/surface_fixture.h"

namespace plexura_test {

struct PatchTest : SurfaceMeshTest {
  quorvane_cad_face_t *face = nullptr;
  quorvane_cad_edge_t *bottom = nullptr;
  int columns = 0;

  int at(int i, int j) const { return 1 + i + j * (columns + 1); }

  // nu x nv cells of (du, dv) from (u0, v0), two triangles (a, b, c) and
  // (a, c, d) per cell; with on_edge the bottom row's sides are mesh edges
  // on one CAD edge running from t = 0 to 1.
  void patch(quorvane_cad_face_t *f, double u0, double v0, double du, double dv, int nu, int nv,
             bool on_edge = true) {
    face = f;
    columns = nu;
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, (nu + 1) * (nv + 1)), 0);
    for (int j = 0; j <= nv; ++j)
      for (int i = 0; i <= nu; ++i) vertex_on(at(i, j), face, u0 + i * du, v0 + j * dv);
    if (on_edge) {
      const double a[2] = {u0, v0}, b[2] = {u0 + nu * du, v0};
      bottom = quorvane_cad_edge_new_segment(face, 1, a, b);
      ASSERT_NE(bottom, nullptr);
      ASSERT_EQ(pxr_mesh_set_edge_count(mesh, nu), 0);
      for (int i = 0; i < nu; ++i)
        edge_on_cad_edge(i + 1, bottom, at(i, 0), at(i + 1, 0), double(i) / nu, double(i + 1) / nu);
    }
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2 * nu * nv), 0);
    int t = 0;
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i) {
        element_on(++t, face, {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        element_on(++t, face, {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    finish();
  }

  // A 2 x 2 patch of cells of 0.25 whose face is trimmed by the patch's
  // boundary; every vertex records its ball quality, the 3D grid exists.
  // A 2 x 2 patch of cells of 0.25 whose face is trimmed by four CAD edges
  // around it, the bottom row's sides on the bottom one; every vertex
  // records its ball quality and the 3D grid holds the elements.
  void trimmed_patch(quorvane_cad_face_t *f) {
    patch(f, 0, 0, 0.25, 0.25, 2, 2, false);
    const double corners[4][2] = {{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}};
    for (int k = 0; k < 4; ++k) {
      const double uv[4] = {corners[k][0], corners[k][1], corners[(k + 1) % 4][0], corners[(k + 1) % 4][1]};
      quorvane_cad_edge_t *side = quorvane_cad_edge_new_newton1(face, 1 + k, 2, uv, nullptr);
      ASSERT_NE(side, nullptr);
      ASSERT_EQ(quorvane_cad_edge_set_extremities(side, 1 + k, 1 + (k + 1) % 4), 0);
      if (k == 0) bottom = side;
    }
    // The bottom row's sides on the bottom edge (t is the chord length).
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 2), 0);
    for (int i = 0; i < 2; ++i) edge_on_cad_edge(i + 1, bottom, at(i, 0), at(i + 1, 0), 0.25 * i, 0.25 * (i + 1));
    finish();
    for (int v = 1; v <= mesh->vertex_count; ++v)
      pxr_mesh_vertex(mesh, v).min_quality = static_cast<float>(pxr_mpp_min_ball_quality(mesh, v));
    mesh->uniform_grid = pxr_xyz_grid_new(mesh->bbox_min, mesh->bbox_max, 64, 64);
    ASSERT_NE(mesh->uniform_grid, nullptr);
    ASSERT_EQ(pxr_mpp_fill_element_grid(mesh), 0);
  }
  // Vertex i + 1 at uvs[i] on the face, element i + 1 over triangles[i]
  // (corners as vertex numbers).
  void build(quorvane_cad_face_t *f, const std::vector<std::array<double, 2>> &uvs,
             const std::vector<std::vector<int>> &triangles) {
    face = f;
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, static_cast<int>(uvs.size())), 0);
    for (int i = 1; i <= mesh->vertex_count; ++i) vertex_on(i, face, uvs[i - 1][0], uvs[i - 1][1]);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, static_cast<int>(triangles.size())), 0);
    for (int i = 1; i <= mesh->element_count; ++i) element_on(i, face, triangles[i - 1]);
    finish();
  }

  // Maps, qualities, normals, stamps and the box as the preparation leaves
  // them.
  void finish() {
    pxr_mesh_snapshot_own_locations(mesh);
    mesh->pass_stamp = 1;
    ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
    ASSERT_EQ(pxr_mpp_compute_element_qualities(mesh), 0);
    pxr_mesh_update_triangle_normals(mesh);
    for (int i = 1; i <= mesh->element_count; ++i) pxr_mesh_element(mesh, i).stamp = mesh->pass_stamp;
    // Every face's elements and (u,v) box, for its (u,v) grid.
    for (int k = 1; mesh->face_records && k <= mesh->face_records->keys->count; ++k) {
      pxr_face_record *r = mesh->face_records->values[k];
      if (!r) continue;
      r->uv_tolerance = 1e-12;
      r->element_count = 0;
      for (int i = 1; i <= mesh->element_count; ++i) {
        const pxr_element &e = pxr_mesh_element(mesh, i);
        r->element_count += e.location_count > 0 && mesh->element_locations[e.locations[0]].face_record == r;
      }
      r->uv_min[0] = r->uv_min[1] = 1e300, r->uv_max[0] = r->uv_max[1] = -1e300;
      for (int i = 0; i < mesh->vertex_location_count; ++i)
        if (mesh->vertex_locations[i].kind == kPxrOnFace && mesh->vertex_locations[i].cad_entity == r->face)
          for (int c = 0; c < 2; ++c) {
            r->uv_min[c] = std::min(r->uv_min[c], mesh->vertex_locations[i].parameters[c]);
            r->uv_max[c] = std::max(r->uv_max[c], mesh->vertex_locations[i].parameters[c]);
          }
    }
    update_box();
    ASSERT_EQ(check(), "");
  }

  void update_box() {
    for (int k = 0; k < 3; ++k) mesh->bbox_min[k] = 1e300, mesh->bbox_max[k] = -1e300;
    for (int v = 1; v <= mesh->vertex_count; ++v)
      for (int k = 0; k < 3; ++k) {
        mesh->bbox_min[k] = std::min(mesh->bbox_min[k], pxr_mesh_vertex(mesh, v).xyz[k]);
        mesh->bbox_max[k] = std::max(mesh->bbox_max[k], pxr_mesh_vertex(mesh, v).xyz[k]);
      }
    double d = 0;
    for (int k = 0; k < 3; ++k) {
      mesh->bbox_extent[k] = mesh->bbox_max[k] - mesh->bbox_min[k];
      d += mesh->bbox_extent[k] * mesh->bbox_extent[k];
    }
    mesh->bbox_diagonal = std::sqrt(d);
  }

  // The mesh check, then no live triangle degenerate in space.
  std::string check() {
    std::string problem = check_mesh(mesh);
    if (!problem.empty()) return problem;
    for (int i = 1; i <= mesh->element_count; ++i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      if ((e.flags & kPxrElementDeleted) || e.corner_count != 3) continue;
      double n[3];
      if (!pxr_triangle_unit_normal(pxr_mesh_vertex(mesh, e.nodes[0]).xyz, pxr_mesh_vertex(mesh, e.nodes[1]).xyz,
                                    pxr_mesh_vertex(mesh, e.nodes[2]).xyz, n))
        return "degenerate triangle " + std::to_string(i);
    }
    return "";
  }

  // Builds with make, then runs run (returning a status) with the 1st,
  // 2nd, ... allocation failing until a run meets no failure: after each
  // the mesh checks, and a run that met a failure returned -5.
  // whole_check false checks the maps only.
  template <class Make, class Run>
  void expect_sound_on_allocation_failures(Make make, Run run, bool whole_check = true) {
    for (long n = 0;; ++n) {
      TearDown(), SetUp();
      make();
      qv_test::fail_allocation_after(n);
      const int status = run();
      qv_test::fail_allocation_after(-1);
      ASSERT_EQ(whole_check ? check() : check_mesh_topology(), "") << "failing allocation " << n;
      if (!qv_test::allocation_failed()) {
        EXPECT_EQ(status, 0);
        return;
      }
      EXPECT_EQ(status, -5) << "failing allocation " << n;
    }
  }

  // Only the maps (where merged edge locations leave chains through a
  // removed vertex): they list exactly the live elements and edges at every vertex.
  std::string check_mesh_topology() {
    for (int v = 1; v <= mesh->vertex_count; ++v) {
      std::vector<int> elements, edges;
      for (int i = 1; i <= mesh->element_count; ++i) {
        const pxr_element &e = pxr_mesh_element(mesh, i);
        if (!(e.flags & kPxrElementDeleted) && std::count(e.nodes, e.nodes + e.corner_count, v)) elements.push_back(i);
      }
      for (int i = 1; i <= mesh->edge_count; ++i) {
        const pxr_edge &e = pxr_mesh_edge(mesh, i);
        if (!(e.flags & kPxrEdgeDeleted) && (e.vertices[0] == v || e.vertices[1] == v)) edges.push_back(i);
      }
      std::vector<int> listed_elements, listed_edges;
      for (int i : listed(mesh->vertex_elements, v))
        if (!(pxr_mesh_element(mesh, i).flags & kPxrElementDeleted)) listed_elements.push_back(i);
      for (int i : listed(mesh->vertex_edges, v))
        if (!(pxr_mesh_edge(mesh, i).flags & kPxrEdgeDeleted)) listed_edges.push_back(i);
      if (listed_elements != elements || listed_edges != edges) return "maps differ at vertex " + std::to_string(v);
    }
    return "";
  }
  std::vector<int> corners(int element) {
    const pxr_element &e = pxr_mesh_element(mesh, element);
    return std::vector<int>(e.nodes, e.nodes + e.corner_count);
  }
  // The location of the given kind of the vertex (the first), null if none.
  pxr_vertex_location *location_of(int vertex, int kind) {
    const pxr_vertex &v = pxr_mesh_vertex(mesh, vertex);
    for (int k = 0; k < v.location_count; ++k)
      if (mesh->vertex_locations[v.locations[k]].kind == kind) return &mesh->vertex_locations[v.locations[k]];
    return nullptr;
  }
};

// Whether two triangles with no corner in common meet, by separating axes
// (the normals, the normals crossed with the sides, the sides crossed with
// each other) in plain floating point: exact on coordinates of a few bits,
// as in the fixtures. Pairs that share a corner count as apart.
inline bool triangles_cross_sat(pxr_mesh *mesh, const pxr_element &A, const pxr_element &B) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (A.nodes[i] == B.nodes[j]) return false;
  double a[3][3], b[3][3];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k)
      a[c][k] = pxr_mesh_vertex(mesh, A.nodes[c]).xyz[k], b[c][k] = pxr_mesh_vertex(mesh, B.nodes[c]).xyz[k];
  auto sub = [](const double *p, const double *q, double *r) {
    for (int k = 0; k < 3; ++k) r[k] = p[k] - q[k];
  };
  auto cross = [](const double *p, const double *q, double *r) {
    r[0] = p[1] * q[2] - p[2] * q[1], r[1] = p[2] * q[0] - p[0] * q[2], r[2] = p[0] * q[1] - p[1] * q[0];
  };
  double ea[3][3], eb[3][3], na[3], nb[3];
  for (int c = 0; c < 3; ++c) sub(a[(c + 1) % 3], a[c], ea[c]), sub(b[(c + 1) % 3], b[c], eb[c]);
  cross(ea[0], ea[1], na), cross(eb[0], eb[1], nb);
  std::vector<std::array<double, 3>> axes{{na[0], na[1], na[2]}, {nb[0], nb[1], nb[2]}};
  double r[3];
  for (int c = 0; c < 3; ++c) {
    cross(na, ea[c], r), axes.push_back({r[0], r[1], r[2]});
    cross(nb, eb[c], r), axes.push_back({r[0], r[1], r[2]});
    for (int d = 0; d < 3; ++d) cross(ea[c], eb[d], r), axes.push_back({r[0], r[1], r[2]});
  }
  for (const auto &x : axes) {
    if (x[0] == 0 && x[1] == 0 && x[2] == 0) continue;
    double alo = 1e300, ahi = -1e300, blo = 1e300, bhi = -1e300;
    for (int c = 0; c < 3; ++c) {
      const double pa = a[c][0] * x[0] + a[c][1] * x[1] + a[c][2] * x[2];
      const double pb = b[c][0] * x[0] + b[c][1] * x[1] + b[c][2] * x[2];
      alo = std::min(alo, pa), ahi = std::max(ahi, pa), blo = std::min(blo, pb), bhi = std::max(bhi, pb);
    }
    if (ahi < blo || bhi < alo) return false;
  }
  return true;
}

}  // namespace plexura_test

#endif
