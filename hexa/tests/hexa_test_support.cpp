#include "hexa/tests/hexa_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "testing/surface_io.h"

namespace hexa_test {

Triangles from_surface(const std::vector<std::array<double, 3>> &xyz, const std::vector<std::array<int, 3>> &tria0,
                       std::vector<int> tags) {
  Triangles t;
  t.xyz = xyz;
  for (const auto &tri : tria0) t.tria.push_back({tri[0] + 1, tri[1] + 1, tri[2] + 1});
  t.tags = std::move(tags);
  return t;
}

Triangles cube() {
  const qv_surfaces::Surface s = qv_surfaces::cube();
  return from_surface(s.xyz, s.triangles, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6});
}

Triangles sphere(int levels) {
  const qv_surfaces::Surface s = qv_surfaces::icosphere(levels);
  return from_surface(s.xyz, s.triangles);
}

hex_mesh *kernel_mesh(hex_kernel *kernel, const Triangles &surface, const std::vector<std::array<int, 3>> &edges) {
  const int nv = static_cast<int>(surface.xyz.size());
  const int nt = static_cast<int>(surface.tria.size());
  hex_mesh *mesh = hex_mesh_alloc(kernel, nv, static_cast<int>(edges.size()), nt, 0, 0, 0);
  std::snprintf(mesh->name, sizeof mesh->name, "mesh_t");
  for (int i = 1; i <= nv; ++i) {
    hex_vertex &v = mesh->vertices[i];
    v.x = surface.xyz[i - 1][0], v.y = surface.xyz[i - 1][1], v.z = surface.xyz[i - 1][2];
    v.index = i;
  }
  for (int i = 1; i <= nt; ++i) {
    hex_triangle &t = mesh->triangles[i];
    for (int k = 0; k < 3; ++k) t.v[k] = &mesh->vertices[surface.tria[i - 1][k]];
    t.ref = surface.tags.empty() ? 1 : surface.tags[i - 1];
  }
  for (std::size_t i = 0; i < edges.size(); ++i) {
    hex_edge &e = mesh->edges[i + 1];
    e.v[0] = &mesh->vertices[edges[i][0]];
    e.v[1] = &mesh->vertices[edges[i][1]];
    e.tag = edges[i][2];
  }
  return mesh;
}

void load_kernel(quorvane_hexa_session_t *session) {
  hex_kernel_load_settings(session);
  hex_kernel *k = session->kernel;
  const double a = std::fmin(std::fmax(k->ridge_angle, 10.0), 120.0);
  k->ridge_angle = a;
  k->ridge_cosine = std::cos(std::acos(-1.0) * a / 180.0);
}

quorvane_mesh_t *core_mesh(quorvane_context_t *context, const Triangles &surface) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  if (!mesh) return nullptr;
  const int nv = static_cast<int>(surface.xyz.size());
  const int nt = static_cast<int>(surface.tria.size());
  quorvane_mesh_set_vertex_count(mesh, nv);
  for (int i = 1; i <= nv; ++i) quorvane_mesh_set_vertex_coordinates(mesh, i, surface.xyz[i - 1].data());
  quorvane_mesh_set_triangle_count(mesh, nt);
  for (int i = 1; i <= nt; ++i) {
    quorvane_mesh_set_triangle_vertices(mesh, i, surface.tria[i - 1].data());
    const int tag = surface.tags.empty() ? 1 : surface.tags[i - 1];
    quorvane_mesh_set_triangle_tag(mesh, i, &tag);
  }
  return mesh;
}

Fixture::Fixture() {
  context = quorvane_context_new();
  recorder.install(context);
  session = quorvane_hexa_session_new(context);
  EXPECT_NE(session, nullptr);
}

Fixture::~Fixture() {
  if (session) quorvane_hexa_session_delete(session);
  quorvane_context_delete(context);
}

std::vector<qv_test::RecordedMessage> Fixture::with_code(int code) const {
  std::vector<qv_test::RecordedMessage> out;
  for (const auto &m : recorder.messages)
    if (m.code == code) out.push_back(m);
  return out;
}

}  // namespace hexa_test
