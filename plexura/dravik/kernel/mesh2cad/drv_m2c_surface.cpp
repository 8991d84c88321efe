// Surface evaluation of plane and flat faces (see drv_m2c_surface.h).

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numerics/grid_walks.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"

namespace {

// Evaluates points and derivatives on plane faces and on flat faces, the latter through a
// triangulated uv mesh. A flat evaluation first asks the location grid for the triangle serving
// the point, then interpolates its corners for the position and copies the derivatives stored in
// it. Those derivatives come from the preparation step, which builds the grid, takes first
// derivatives per triangle and differentiates their vertex averages for the second ones, so it has
// to run before evaluation. Vertex and triangle numbers start at 1, and 0 means none.
void put(double *out, const double *value) {
  if (out) std::memcpy(out, value, 3 * sizeof(double));
}

// A null output is skipped, as in put, so a caller can ask for just some of the results.
void put_zero(double *out) {
  if (out) out[0] = out[1] = out[2] = 0.0;
}

// Callers read the result as a two-element array, so u and v must stay adjacent doubles in the
// vertex record.
const double *uv_at(const drv_m2c_uvmesh *m, int k) { return &m->uv_vertices[k - 1].u; }

// Twice the signed area of (a, b, c).
double area2(const double *a, const double *b, const double *c) {
  // Positive for counterclockwise corners: (0,0), (1,0), (0,1) gives 1 * 1 - 0 * 0 = 1, and
  // swapping the last two gives -1.
  return (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
}

// Projects p on the line through a and b, then clamps to the segment. For p = (3,4), a = (0,0), b
// = (2,0), t is 6/4 = 1.5, clamped to 1, and the result is 1 + 16 = 17.
double segment_distance2(const double *p, const double *a, const double *b) {
  const double ex = b[0] - a[0], ey = b[1] - a[1];
  const double len2 = ex * ex + ey * ey;
  // A segment of zero length takes t = 0, which measures the distance to a and avoids a division
  // by zero.
  double t = len2 > 0.0 ? ((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double dx = p[0] - (a[0] + t * ex), dy = p[1] - (a[1] + t * ey);
  return dx * dx + dy * dy;
}

// Multiplying by the triangle's own orientation lets clockwise and counterclockwise triangles pass
// the same three tests. The comparisons accept zero, so a point on a shared side belongs to both
// neighbours and the list order decides.
bool contains(const drv_m2c_uvmesh *m, int t, const double *p) {
  const int *v = m->uv_triangles[t - 1].v;
  const double *a = uv_at(m, v[0]), *b = uv_at(m, v[1]), *c = uv_at(m, v[2]);
  const double sign = area2(a, b, c) < 0.0 ? -1.0 : 1.0;
  return sign * area2(p, a, b) >= 0.0 && sign * area2(p, b, c) >= 0.0 && sign * area2(p, c, a) >= 0.0;
}

// Measures to the sides, so a point inside also gets a positive distance; serve calls it after
// contains has said no.
double distance2(const drv_m2c_uvmesh *m, int t, const double *p) {
  const int *v = m->uv_triangles[t - 1].v;
  const double *a = uv_at(m, v[0]), *b = uv_at(m, v[1]), *c = uv_at(m, v[2]);
  return std::min({segment_distance2(p, a, b), segment_distance2(p, b, c), segment_distance2(p, c, a)});
}

// The triangle a non-empty cell serves for p: the first holding it, else
// the nearest (the earlier on a tie).
int serve(const drv_m2c_uvmesh *m, std::size_t cell, const double *p) {
  int nearest = 0;
  double best = 0.0;
  for (std::int32_t e = m->grid->first(cell); e != 0; e = m->grid->next(e)) {
    const int t = m->grid->item(e);
    if (contains(m, t, p)) return t;
    const double d = distance2(m, t, p);
    // While nearest is 0, best holds no distance yet, so the first triangle is taken whatever its
    // distance.
    if (nearest == 0 || d < best) nearest = t, best = d;
  }
  return nearest;
}

// The null pointer marks the mesh as having no grid: locate then answers 0, and a later free does
// not meet the destroyed grid again.
void free_grid(drv_m2c_uvmesh *m) {
  qv::destroy(m->grid);
  m->grid = nullptr;
}

// At least one element is allocated, so a null result means exhausted memory and not an empty
// source.
template <class T>
bool copy_array(T *&to, const T *from, int count) {
  to = qv::alloc_array<T>(std::max(count, 1));
  if (!to) return false;
  if (count > 0 && from) std::memcpy(static_cast<void *>(to), from, sizeof(T) * static_cast<std::size_t>(count));
  return true;
}

}  // namespace

// X is linear in u and v, so the first derivatives are the axes themselves and the second ones
// vanish. With a = (1,0,0), b = (0,1,0), n = (0,0,1) and d = 5, uv = (2,3) gives (2,3,5). The data
// pointer must not be null.
quorvane_status_t drv_m2c_plane_surface(const double uv[2], double xyz[3], double xyz_u[3], double xyz_v[3],
                                        double xyz_uu[3], double xyz_uv[3], double xyz_vv[3], void *data) {
  const auto *p = static_cast<const drv_m2c_plane_data *>(data);
  if (xyz)
    for (int i = 0; i < 3; ++i) xyz[i] = uv[0] * p->a[i] + uv[1] * p->b[i] + p->d * p->n[i];
  put(xyz_u, p->a);
  put(xyz_v, p->b);
  put_zero(xyz_uu);
  put_zero(xyz_uv);
  put_zero(xyz_vv);
  return 0;
}

// The derivatives are constant over a triangle and may jump across its sides, while the position
// is linear inside it. A point that the located triangle does not hold is extrapolated in that
// triangle's plane.
quorvane_status_t drv_m2c_flat_surface(const double uv[2], double xyz[3], double xyz_u[3], double xyz_v[3],
                                       double xyz_uu[3], double xyz_uv[3], double xyz_vv[3], void *data) {
  const auto *m = static_cast<const drv_m2c_uvmesh *>(data);
  const int t = drv_m2c_uvmesh_locate(m, uv);
  if (t == 0) {
    // Cannot happen for a prepared face (it has triangles); keep outputs defined.
    for (double *out : {xyz, xyz_u, xyz_v, xyz_uu, xyz_uv, xyz_vv}) put_zero(out);
    return 0;
  }
  const drv_m2c_uv_triangle &tr = m->uv_triangles[t - 1];
  const drv_m2c_uv_vertex &p0 = m->uv_vertices[tr.v[0] - 1], &p1 = m->uv_vertices[tr.v[1] - 1],
                          &p2 = m->uv_vertices[tr.v[2] - 1];
  if (xyz) {
    const double u = uv[0], v = uv[1];
    // d1 and d2 are the same determinant with opposite signs, matching the signs of the two
    // numerators below. For corners (0,0), (2,0), (0,2) and uv = (0.5,1): d1 = 4, d2 = -4, l1 =
    // 1/4 = 0.25 and l2 = -2/-4 = 0.5, which leaves 0.25 for p0.
    const double d1 = (p1.u - p0.u) * (p2.v - p0.v) - (p1.v - p0.v) * (p2.u - p0.u);
    const double d2 = (p1.v - p0.v) * (p2.u - p0.u) - (p1.u - p0.u) * (p2.v - p0.v);
    // A degenerate uv triangle has no interpolation: weight 0, never NaN.
    const double l1 = d1 != 0.0 ? ((p2.v - p0.v) * (u - p0.u) - (p2.u - p0.u) * (v - p0.v)) / d1 : 0.0;
    const double l2 = d2 != 0.0 ? ((u - p0.u) * (p1.v - p0.v) - (v - p0.v) * (p1.u - p0.u)) / d2 : 0.0;
    // p0 carries the remaining weight 1 - l1 - l2, so a degenerate triangle yields the position of
    // p0.
    for (int i = 0; i < 3; ++i) xyz[i] = p0.xyz[i] + l1 * (p1.xyz[i] - p0.xyz[i]) + l2 * (p2.xyz[i] - p0.xyz[i]);
  }
  // Filled by drv_m2c_uvmesh_prepare; building the grid alone does not set them.
  put(xyz_u, tr.xu);
  put(xyz_v, tr.xv);
  put(xyz_uu, tr.xuu);
  put(xyz_uv, tr.xuv);
  put(xyz_vv, tr.xvv);
  return 0;
}

void drv_m2c_plane_data_free(void *data) { quorvane_free(data); }

// The record holds plain numbers and no pointers, so one assignment is a full copy that
// drv_m2c_plane_data_free can release.
void *drv_m2c_plane_data_clone(const void *data) {
  if (!data) return nullptr;
  auto *copy = qv::alloc_array<drv_m2c_plane_data>(1);
  if (copy) *copy = *static_cast<const drv_m2c_plane_data *>(data);
  return copy;
}

drv_m2c_uvmesh *drv_m2c_uvmesh_clone(const drv_m2c_uvmesh *m) {
  if (!m) return nullptr;
  auto *c = qv::alloc_array<drv_m2c_uvmesh>(1);
  if (!c) return nullptr;
  *c = *m;
  // The structure copy above shares the source's arrays and grid. They are cleared before anything
  // can fail, or freeing a partial copy would release memory the source still owns.
  c->uv_vertices = nullptr;
  c->uv_triangles = nullptr;
  c->grid = nullptr;
  // Matches what copy_array allocates: one element even for a count of 0.
  c->uv_vertex_capacity = std::max(m->nb_uv_vertices, 1);
  c->uv_triangle_capacity = std::max(m->nb_uv_triangles, 1);
  bool ok = copy_array(c->uv_vertices, m->uv_vertices, m->nb_uv_vertices) &&
            copy_array(c->uv_triangles, m->uv_triangles, m->nb_uv_triangles);
  // The grid is a function of the uv mesh: built again, it holds the same chains.
  if (ok && m->grid) ok = drv_m2c_uvmesh_build_grid(c) == 0;
  if (!ok) {
    drv_m2c_uvmesh_free(c);  // a partial copy
    return nullptr;
  }
  return c;
}

// Lays a grid of nearly square cells over the bounding box of the uv vertices and lists each
// triangle in it. An existing grid is dropped first, and after a failure the mesh has none.
int drv_m2c_uvmesh_build_grid(drv_m2c_uvmesh *m) {
  if (!m) return -1;
  free_grid(m);
  const int nv = m->nb_uv_vertices, nt = m->nb_uv_triangles;
  double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0};
  for (int k = 1; k <= nv; ++k) {
    const double *p = uv_at(m, k);
    for (int i = 0; i < 2; ++i) {
      // The first vertex sets the box; starting from the zeros would pull the origin into it.
      lo[i] = k == 1 ? p[i] : std::min(lo[i], p[i]);
      hi[i] = k == 1 ? p[i] : std::max(hi[i], p[i]);
    }
  }
  const double du = hi[0] - lo[0], dv = hi[1] - lo[1];
  // Aims at 51 cells per triangle, counting at least 4 triangles: 1 triangle gives 204 cells, 100
  // give 5100, and from 19608 on the cap of 1000000 holds.
  const double target = std::min(51.0 * std::max(4, nt), 1000000.0);
  const double area = du * dv / target;
  if (area < 0.0) return -1;
  // A box without area, such as one of vertices on a line of constant v, keeps a single cell.
  int nu = 1, nw = 1;
  if (area > 0.0) {
    // h is the side of a square cell of the wanted area. With 4 triangles and a 51 by 16 box, area
    // is 816/204 = 4 and h = 2, giving 25 by 8 cells.
    const double h = std::sqrt(area);
    nu = static_cast<int>(std::max(1.0, std::floor(du / h)));
    nw = static_cast<int>(std::max(1.0, std::floor(dv / h)));
  }
  // In a long thin box the minimum of 1 on the short axis lets the product go far above the
  // target. Dividing by 4 brings 8000000 by 1 to 2000000 and then 500000. The product is formed in
  // 64 bits because it could overflow an int.
  while (static_cast<long long>(nu) * nw > 1500000) {
    nu = nu < 4 ? 1 : nu / 4;
    nw = std::max(1, nw / 4);
  }
  // Computed from the final counts, so the cells span the box exactly after rounding and
  // reduction.
  const double side[2] = {du / nu, dv / nw};
  const int counts[2] = {nu, nw};
  qv::grid_frame<2> frame;
  if (!frame.lay(lo, side, counts, qv::grid_order::last_axis_fastest)) return -5;
  m->grid = qv::create<qv::bucket_grid<2, int>>();
  if (!m->grid || !m->grid->reset(frame) || !m->grid->reserve(static_cast<std::size_t>(std::max(nt, 1)))) {
    free_grid(m);
    return -5;
  }
  m->grid->grow_by(1.2, 10);
  for (int t = 1; t <= nt; ++t) {
    const int *v = m->uv_triangles[t - 1].v;
    double tlo[2], thi[2];
    for (int i = 0; i < 2; ++i) {
      // A triangle is entered by its bounding box, so a cell may list one that does not cross it;
      // serve therefore tests the triangle itself.
      tlo[i] = std::min({uv_at(m, v[0])[i], uv_at(m, v[1])[i], uv_at(m, v[2])[i]});
      thi[i] = std::max({uv_at(m, v[0])[i], uv_at(m, v[1])[i], uv_at(m, v[2])[i]});
    }
    if (!m->grid->insert_box(t, tlo, thi)) {
      free_grid(m);
      return -5;
    }
  }
  return 0;
}

// Works in two passes, because second derivatives need the vertex averages of the first
// derivatives from all triangles. The stored derivatives describe the current vertices, so moving
// one calls for another preparation.
int drv_m2c_uvmesh_prepare(drv_m2c_uvmesh *m) {
  if (const int status = drv_m2c_uvmesh_build_grid(m); status != 0) return status;
  const int nv = m->nb_uv_vertices, nt = m->nb_uv_triangles;
  // The loops below add into these arrays without clearing them, so they rely on alloc_array
  // returning zeroed memory.
  double *avg_u = qv::alloc_array<double>(3LL * std::max(nv, 1));
  double *avg_v = qv::alloc_array<double>(3LL * std::max(nv, 1));
  double *weight = qv::alloc_array<double>(std::max(nv, 1));
  if (!avg_u || !avg_v || !weight) {
    quorvane_free(avg_u);
    quorvane_free(avg_v);
    quorvane_free(weight);
    free_grid(m);  // a failed preparation leaves the mesh as it was
    return -5;
  }
  for (int t = 1; t <= nt; ++t) {
    drv_m2c_uv_triangle &tr = m->uv_triangles[t - 1];
    const drv_m2c_uv_vertex &a = m->uv_vertices[tr.v[0] - 1], &b = m->uv_vertices[tr.v[1] - 1],
                            &c = m->uv_vertices[tr.v[2] - 1];
    drv_m2c_uv_derivatives(&a.u, &b.u, &c.u, a.xyz, b.xyz, c.xyz, tr.xu, tr.xv);
    // The uv area is the weight: if triangles of area 1 and 3 meet at a vertex with values 1 and
    // 2, the average is (1 + 6)/4 = 1.75.
    const double w = 0.5 * std::fabs(area2(&a.u, &b.u, &c.u));
    for (int k = 0; k < 3; ++k) {
      const int i = tr.v[k] - 1;
      weight[i] += w;
      for (int j = 0; j < 3; ++j) {
        avg_u[3 * i + j] += w * tr.xu[j];
        avg_v[3 * i + j] += w * tr.xv[j];
      }
    }
  }
  for (int i = 0; i < nv; ++i)
    for (int j = 0; j < 3; ++j) {
      // A vertex used by no triangle, or just by triangles without uv area, has weight 0 and gets
      // a zero average instead of a division by zero.
      avg_u[3 * i + j] = weight[i] > 0.0 ? avg_u[3 * i + j] / weight[i] : 0.0;
      avg_v[3 * i + j] = weight[i] > 0.0 ? avg_v[3 * i + j] / weight[i] : 0.0;
    }
  for (int t = 1; t <= nt; ++t) {
    drv_m2c_uv_triangle &tr = m->uv_triangles[t - 1];
    const double *ua = uv_at(m, tr.v[0]), *ub = uv_at(m, tr.v[1]), *uc = uv_at(m, tr.v[2]);
    const int i0 = tr.v[0] - 1, i1 = tr.v[1] - 1, i2 = tr.v[2] - 1;
    double p[3], q[3];
    // Differentiating the averaged u derivative gives xuu and one estimate p of the mixed
    // derivative; the averaged v derivative gives the other estimate q, and xvv.
    drv_m2c_uv_derivatives(ua, ub, uc, avg_u + 3 * i0, avg_u + 3 * i1, avg_u + 3 * i2, tr.xuu, p);
    drv_m2c_uv_derivatives(ua, ub, uc, avg_v + 3 * i0, avg_v + 3 * i1, avg_v + 3 * i2, q, tr.xvv);
    // The two mixed estimates generally differ, so their mean is stored.
    for (int j = 0; j < 3; ++j) tr.xuv[j] = 0.5 * (p[j] + q[j]);
  }
  quorvane_free(avg_u);
  quorvane_free(avg_v);
  quorvane_free(weight);
  return 0;
}

// Starts at the cell of the point and widens ring by ring. The larger cell count bounds the
// radius, which is enough to reach every cell from any starting cell in the grid.
int drv_m2c_uvmesh_locate(const drv_m2c_uvmesh *m, const double uv[2]) {
  if (!m || !m->grid) return 0;
  const qv::grid_frame<2> &f = m->grid->frame();
  int c[2];
  f.coordinates(uv, c);
  const int rings = std::max(f.n[0], f.n[1]);
  for (int r = 0; r <= rings; ++r) {
    // The first non-empty cell met decides.
    std::size_t cell = 0;
    // The callback returns false at a non-empty cell, which ends the walk, and its assignment
    // leaves that cell's index in cell for serve.
    const bool none = qv::for_each_ring_cell_in_storage_order(f, c, r, [&](const int *, std::size_t k) {
      return m->grid->first(cell = k) == 0;
    });
    if (!none) return serve(m, cell, uv);
  }
  return 0;
}
