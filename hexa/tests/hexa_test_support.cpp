#include "hexa_test_support.h"

#include <gtest/gtest.h>

#include "surface_io.h"

namespace hexa_test {

Triangles cube() {
  Triangles t;
  t.xyz = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  t.tria = {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
            {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7}, {4, 1, 5}, {4, 5, 8}};
  t.tags = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
  return t;
}

Triangles sphere(int levels) {
  const tetra_kit::Surface s = tetra_kit::icosphere(levels);
  Triangles t;
  t.xyz = s.xyz;
  for (const auto &tri : s.triangles) t.tria.push_back({tri[0] + 1, tri[1] + 1, tri[2] + 1});
  return t;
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
