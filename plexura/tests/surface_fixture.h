#ifndef QV_PLEXURA_SURFACE_FIXTURE_H
#define QV_PLEXURA_SURFACE_FIXTURE_H

// Internal surface meshes on analytic CAD faces: the plane, sphere and
// cylinder of the core's test shapes, a torus, and a surface whose two
// derivatives are parallel everywhere.

#include <cmath>
#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/tests/mesh_fixture.h"

namespace plexura_test {

// Torus about z: tube of radius r around the circle of radius R; u around
// z, v around the tube, both periodic of 2 pi.
struct Torus {
  double R, r;
};

inline int torus_surface(const double uv[2], double xyz[3], double du[3], double dv[3], double *, double *,
                         double *, void *data) {
  const auto *t = static_cast<Torus *>(data);
  const double cu = std::cos(uv[0]), su = std::sin(uv[0]), cv = std::cos(uv[1]), sv = std::sin(uv[1]);
  const double w = t->R + t->r * cv;
  cad_test::put3(xyz, w * cu, w * su, t->r * sv);
  cad_test::put3(du, -w * su, w * cu, 0);
  cad_test::put3(dv, -t->r * sv * cu, -t->r * sv * su, t->r * cv);
  return 0;
}

// (u + v, (u + v)^2, 0): S_u and S_v are equal everywhere.
inline int folded_surface(const double uv[2], double xyz[3], double du[3], double dv[3], double *, double *,
                          double *, void *) {
  const double s = uv[0] + uv[1];
  cad_test::put3(xyz, s, s * s, 0);
  cad_test::put3(du, 1, 2 * s, 0);
  cad_test::put3(dv, 1, 2 * s, 0);
  return 0;
}

struct SurfaceMeshTest : MeshTest {
  cad_test::Plane plane_data{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  cad_test::Cylinder cylinder_data{1.0};
  cad_test::Sphere sphere_data{2.0};
  Torus torus_data{3.0, 1.0};

  quorvane_cad_face_t *face_of(quorvane_cad_surf_fn surface, void *data, int id = 1) {
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, id, surface, data);
    EXPECT_NE(face, nullptr);
    return face;
  }
  quorvane_cad_face_t *plane_face() { return face_of(cad_test::plane_surface, &plane_data); }
  quorvane_cad_face_t *cylinder_face() { return face_of(cad_test::cylinder_surface, &cylinder_data); }
  quorvane_cad_face_t *sphere_face() { return face_of(cad_test::sphere_surface, &sphere_data); }
  quorvane_cad_face_t *torus_face() { return face_of(torus_surface, &torus_data); }

  static std::array<double, 3> point(quorvane_cad_face_t *face, double u, double v) {
    std::array<double, 3> xyz{};
    const double uv[2] = {u, v};
    EXPECT_EQ(quorvane_cad_face_surface(face, uv, xyz.data(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    return xyz;
  }

  // Vertex i on the face at (u, v), with its face location.
  void vertex_on(int i, quorvane_cad_face_t *face, double u, double v) {
    const auto xyz = point(face, u, v);
    pxr_mesh_vertex_set_xyz(mesh, i, xyz.data());
    const double uv[2] = {u, v};
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, i, face, uv), 0);
  }

  // The newest location of the vertex.
  int last_location(int vertex) {
    const pxr_vertex &v = pxr_mesh_vertex(mesh, vertex);
    return v.locations[v.location_count - 1];
  }
  // Edge i from a to b on the CAD edge, its ends located at ta and tb.
  void edge_on_cad_edge(int i, quorvane_cad_edge_t *cad_edge, int a, int b, double ta, double tb) {
    const int ends[2] = {a, b};
    ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, i, ends), 0);
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_edge(mesh, a, cad_edge, ta), 0);
    const int first = last_location(a);
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_edge(mesh, b, cad_edge, tb), 0);
    ASSERT_EQ(pxr_mesh_edge_add_location_on_edge(mesh, i, cad_edge, first, last_location(b)), 0);
  }

  // The vertex's location on the face (the first), -1 when none.
  int face_location(int vertex, quorvane_cad_face_t *face) {
    const pxr_vertex &v = pxr_mesh_vertex(mesh, vertex);
    for (int k = 0; k < v.location_count; ++k) {
      const pxr_vertex_location &l = mesh->vertex_locations[v.locations[k]];
      if (l.kind == kPxrOnFace && l.cad_entity == face) return v.locations[k];
    }
    return -1;
  }

  // Element i with the corners and a face location over their first three.
  void element_on(int i, quorvane_cad_face_t *face, std::vector<int> corners) {
    set_element(i, corners);
    const int locations[3] = {face_location(corners[0], face), face_location(corners[1], face),
                              face_location(corners[2], face)};
    ASSERT_EQ(pxr_mesh_element_add_location_on_face(mesh, i, face, locations), 0);
    if (corners.size() == 4) {
      const int second[3] = {face_location(corners[0], face), face_location(corners[2], face),
                             face_location(corners[3], face)};
      ASSERT_EQ(pxr_mesh_element_add_location_on_face(mesh, i, face, second), 0);
    }
  }

  // A mesh of one triangle at (0, 0), (size, 0), (0, size) in (u,v).
  void corner_triangle_on(quorvane_cad_face_t *face, double size) {
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 3), 0);
    vertex_on(1, face, 0, 0);
    vertex_on(2, face, size, 0);
    vertex_on(3, face, 0, size);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
    element_on(1, face, {1, 2, 3});
  }
};

}  // namespace plexura_test

#endif
