#ifndef QV_HYB_LAYER_FIXTURE_H
#define QV_HYB_LAYER_FIXTURE_H

// A working mesh of an icosphere ready for layers grown inwards, and the
// layer elements in the test kit's terms.

#include <cmath>
#include <utility>

#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/kernel/records/hyb_records.h"
#include "hybrid/tests/kit/mixed_mesh_check.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh.h"
#include "testing/surface_io.h"

namespace hyb_layer_fixture {

// The surface is reversed so that its faces look inside; normals point at
// the centre; first heights `height`, or `deep` on the cap above z = 0.6.
// Owns the in-memory mesh and the working mesh.
struct InwardSphere {
  quorvane_mesh_t *mesh = nullptr;
  kmesh *k = nullptr;
  InwardSphere(quorvane_context_t *ctx, int levels, int layers, double height, double deep) {
    qv_surfaces::Surface s = qv_surfaces::icosphere(levels);
    for (auto &t : s.triangles) std::swap(t[1], t[2]);
    mesh = qv_surfaces::surface_in_memory(ctx, s);
    k = kmesh_new_from_mesh(ctx, mesh, layers, 0);
    if (k == nullptr) return;
    if (k->normals == nullptr)
      k->normals = static_cast<double *>(quorvane_calloc(3 * static_cast<std::size_t>(k->vertex_capacity),
                                                         sizeof(double)));
    for (int v = 0; v < k->vertex_count && k->normals; ++v) {
      const hyb_vertex_record &p = k->vertices[v];
      const double r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      k->normals[3 * v] = -p.x / r, k->normals[3 * v + 1] = -p.y / r, k->normals[3 * v + 2] = -p.z / r;
      k->heights[v] = p.z > 0.6 ? deep : height;
    }
  }
  ~InwardSphere() {
    kmesh_free(k);
    quorvane_mesh_delete(mesh);
  }
  InwardSphere(const InwardSphere &) = delete;
  InwardSphere &operator=(const InwardSphere &) = delete;
};

// The filed layer elements (hexahedron records; a repeated last corner
// top and bottom makes a prism) with the working mesh's points and links.
inline hyb_kit::Mesh layer_mesh(const kmesh *k) {
  hyb_kit::Mesh m;
  for (int v = 0; v < k->vertex_count; ++v) {
    m.points.push_back({k->vertices[v].x, k->vertices[v].y, k->vertices[v].z});
    m.link.push_back(k->vertices[v].link);
  }
  for (int e = 0; e < k->hexahedron_count; ++e) {
    const int *c = k->hexahedra[e].v + kHybVolumeVertex;
    if (c[2] == c[3] && c[6] == c[7])
      m.prisms.push_back({c[0], c[1], c[2], c[4], c[5], c[6]});
    else
      m.hexahedra.push_back({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]});
  }
  return m;
}

}  // namespace hyb_layer_fixture

#endif
