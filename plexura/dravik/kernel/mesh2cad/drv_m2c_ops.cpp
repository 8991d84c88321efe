// Operations shared by the classification, the flat-class set-up and the
// unfolder: the fan test around a face's edges, the derivatives of a
// parameter-plane triangle's map into space and the copy of an input
// edge's parameter-plane copies into a class edge set.

#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"
#include "quorvane/status.h"

int drv_m2c_fan_shares_class(const drv_mesh2cad *b, int f, const drv_m2c_class *cls) {
  for (int k = 1; k <= 3; ++k) {
    int count = 0, current = f, edge = k;
    // A cycle never holds more faces than the mesh: the bound guards a
    // broken adjacency.
    for (int step = 0; step < b->nb_faces; ++step) {
      const drv_m2c_face &face = b->faces[current];
      const int next = face.neighbour[edge - 1];
      if (next == 0 || next == f) break;
      edge = face.neighbour_edge[edge - 1];
      current = next;
      if (b->faces[current].cls == cls && ++count > 1) return 1;
    }
  }
  return 0;
}

void drv_m2c_uv_derivatives(const double *uv0, const double *uv1, const double *uv2, const double *x0,
                            const double *x1, const double *x2, double *du, double *dv) {
  const double d = (uv1[0] - uv0[0]) * (uv2[1] - uv0[1]) - (uv2[0] - uv0[0]) * (uv1[1] - uv0[1]);
  for (int i = 0; i < 3; ++i) {
    // A degenerate parameter-plane triangle has no map: zero derivatives.
    if (du) du[i] = d != 0.0 ? ((x1[i] - x0[i]) * (uv2[1] - uv0[1]) - (x2[i] - x0[i]) * (uv1[1] - uv0[1])) / d : 0.0;
    if (dv) dv[i] = d != 0.0 ? ((x2[i] - x0[i]) * (uv1[0] - uv0[0]) - (x1[i] - x0[i]) * (uv2[0] - uv0[0])) / d : 0.0;
  }
}

int drv_m2c_add_uv_edges(drv_m2c_class *cls, const int *edge, int all, int *found) {
  if (found) *found = 1;
  if (!cls || cls->kind != DRV_M2C_KIND_FLAT) return 0;
  drv_intmultimap_iter it{};
  drv_pairkey_multimap_iter_begin(&it, cls->uv_edge_map, edge);
  int m = 0;
  while (drv_intmultimap_next(&it) != 0) ++m;
  if (m == 0) {
    if (found) *found = 0;
    return 0;
  }
  if (!all && m != 1) return 0;
  if (!cls->local_edges && !(cls->local_edges = drv_pairset_new(11, 11))) return QUORVANE_STATUS_NOMEM;
  drv_pairkey_multimap_iter_begin(&it, cls->uv_edge_map, edge);
  for (int e = drv_intmultimap_next(&it); e != 0; e = drv_intmultimap_next(&it))
    if (drv_pairset_insert(cls->local_edges, qv::key_multimap_tuple_at(it.map, e)) == 0)
      return QUORVANE_STATUS_NOMEM;
  return 0;
}
