// Surface evaluation of plane and flat faces (see drv_m2c_surface.h).

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"

namespace {

void put(double *out, const double *value) {
  if (out) std::memcpy(out, value, 3 * sizeof(double));
}

void put_zero(double *out) {
  if (out) out[0] = out[1] = out[2] = 0.0;
}

const double *uv_at(const drv_m2c_uvmesh *m, int k) { return &m->uv_vertices[k - 1].u; }

// Twice the signed area of (a, b, c).
double area2(const double *a, const double *b, const double *c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
}

double segment_distance2(const double *p, const double *a, const double *b) {
  const double ex = b[0] - a[0], ey = b[1] - a[1];
  const double len2 = ex * ex + ey * ey;
  double t = len2 > 0.0 ? ((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double dx = p[0] - (a[0] + t * ex), dy = p[1] - (a[1] + t * ey);
  return dx * dx + dy * dy;
}

bool contains(const drv_m2c_uvmesh *m, int t, const double *p) {
  const int *v = m->uv_triangles[t - 1].v;
  const double *a = uv_at(m, v[0]), *b = uv_at(m, v[1]), *c = uv_at(m, v[2]);
  const double sign = area2(a, b, c) < 0.0 ? -1.0 : 1.0;
  return sign * area2(p, a, b) >= 0.0 && sign * area2(p, b, c) >= 0.0 && sign * area2(p, c, a) >= 0.0;
}

double distance2(const drv_m2c_uvmesh *m, int t, const double *p) {
  const int *v = m->uv_triangles[t - 1].v;
  const double *a = uv_at(m, v[0]), *b = uv_at(m, v[1]), *c = uv_at(m, v[2]);
  return std::min({segment_distance2(p, a, b), segment_distance2(p, b, c), segment_distance2(p, c, a)});
}

int cell_index(double x, double origin, double step, int count) {
  if (!(step > 0.0)) return 0;
  const double k = std::floor((x - origin) / step);
  if (!(k > 0.0)) return 0;  // below, or NaN
  return k >= count - 1 ? count - 1 : static_cast<int>(k);
}

// The triangle a non-empty cell serves for p: the first holding it, else
// the nearest (the earlier on a tie).
int serve(const drv_m2c_uvmesh *m, int cell, const double *p) {
  int nearest = 0;
  double best = 0.0;
  for (int l = m->cell_head[cell]; l != 0; l = m->link_next[l - 1]) {
    const int t = m->link_triangle[l - 1];
    if (contains(m, t, p)) return t;
    const double d = distance2(m, t, p);
    if (nearest == 0 || d < best) nearest = t, best = d;
  }
  return nearest;
}

int grow_links(drv_m2c_uvmesh *m) {
  const int room = m->link_capacity;
  const int grown = room < 50 ? room + 10 : room + room / 5;
  int *next = qv::realloc_array(m->link_next, grown);
  if (!next) return -5;
  m->link_next = next;
  int *triangle = qv::realloc_array(m->link_triangle, grown);
  if (!triangle) return -5;
  m->link_triangle = triangle;
  m->link_capacity = grown;
  return 0;
}

void free_grid(drv_m2c_uvmesh *m) {
  quorvane_free(m->cell_head);
  quorvane_free(m->link_next);
  quorvane_free(m->link_triangle);
  m->cell_head = m->link_next = m->link_triangle = nullptr;
  m->nb_links = m->link_capacity = m->grid_cells = 0;
}

template <class T>
bool copy_array(T *&to, const T *from, int count) {
  to = qv::alloc_array<T>(std::max(count, 1));
  if (!to) return false;
  if (count > 0 && from) std::memcpy(static_cast<void *>(to), from, sizeof(T) * static_cast<std::size_t>(count));
  return true;
}

}  // namespace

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
    const double d1 = (p1.u - p0.u) * (p2.v - p0.v) - (p1.v - p0.v) * (p2.u - p0.u);
    const double d2 = (p1.v - p0.v) * (p2.u - p0.u) - (p1.u - p0.u) * (p2.v - p0.v);
    // A degenerate uv triangle has no interpolation: weight 0, never NaN.
    const double l1 = d1 != 0.0 ? ((p2.v - p0.v) * (u - p0.u) - (p2.u - p0.u) * (v - p0.v)) / d1 : 0.0;
    const double l2 = d2 != 0.0 ? ((u - p0.u) * (p1.v - p0.v) - (v - p0.v) * (p1.u - p0.u)) / d2 : 0.0;
    for (int i = 0; i < 3; ++i) xyz[i] = p0.xyz[i] + l1 * (p1.xyz[i] - p0.xyz[i]) + l2 * (p2.xyz[i] - p0.xyz[i]);
  }
  put(xyz_u, tr.xu);
  put(xyz_v, tr.xv);
  put(xyz_uu, tr.xuu);
  put(xyz_uv, tr.xuv);
  put(xyz_vv, tr.xvv);
  return 0;
}

void drv_m2c_plane_data_free(void *data) { quorvane_free(data); }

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
  c->uv_vertices = nullptr;
  c->uv_triangles = nullptr;
  c->cell_head = c->link_next = c->link_triangle = nullptr;
  c->uv_vertex_capacity = std::max(m->nb_uv_vertices, 1);
  c->uv_triangle_capacity = std::max(m->nb_uv_triangles, 1);
  c->link_capacity = m->nb_links;
  bool ok = copy_array(c->uv_vertices, m->uv_vertices, m->nb_uv_vertices) &&
            copy_array(c->uv_triangles, m->uv_triangles, m->nb_uv_triangles);
  if (ok && m->cell_head)
    ok = copy_array(c->cell_head, m->cell_head, m->grid_cells) && copy_array(c->link_next, m->link_next, m->nb_links) &&
         copy_array(c->link_triangle, m->link_triangle, m->nb_links);
  if (!ok) {
    drv_m2c_uvmesh_free(c);  // a partial copy
    return nullptr;
  }
  if (!m->cell_head) c->grid_cells = c->nb_links = c->link_capacity = 0;
  return c;
}

int drv_m2c_uvmesh_build_grid(drv_m2c_uvmesh *m) {
  if (!m) return -1;
  free_grid(m);
  const int nv = m->nb_uv_vertices, nt = m->nb_uv_triangles;
  double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0};
  for (int k = 1; k <= nv; ++k) {
    const double *p = uv_at(m, k);
    for (int i = 0; i < 2; ++i) {
      lo[i] = k == 1 ? p[i] : std::min(lo[i], p[i]);
      hi[i] = k == 1 ? p[i] : std::max(hi[i], p[i]);
    }
  }
  const double du = hi[0] - lo[0], dv = hi[1] - lo[1];
  const double target = std::min(51.0 * std::max(4, nt), 1000000.0);
  const double area = du * dv / target;
  if (area < 0.0) return -1;
  int nu = 1, nw = 1;
  if (area > 0.0) {
    const double h = std::sqrt(area);
    nu = static_cast<int>(std::max(1.0, std::floor(du / h)));
    nw = static_cast<int>(std::max(1.0, std::floor(dv / h)));
  }
  while (static_cast<long long>(nu) * nw > 1500000) {
    nu = nu < 4 ? 1 : nu / 4;
    nw = std::max(1, nw / 4);
  }
  m->grid_nu = nu;
  m->grid_nv = nw;
  m->grid_cells = nu * nw;
  m->cell_du = du / nu;
  m->cell_dv = dv / nw;
  m->grid_umin = lo[0];
  m->grid_vmin = lo[1];
  m->cell_head = qv::alloc_array<int>(m->grid_cells);
  m->link_capacity = std::max(nt, 1);
  m->link_next = qv::alloc_array<int>(m->link_capacity);
  m->link_triangle = qv::alloc_array<int>(m->link_capacity);
  if (!m->cell_head || !m->link_next || !m->link_triangle) {
    free_grid(m);
    return -5;
  }
  for (int t = 1; t <= nt; ++t) {
    const int *v = m->uv_triangles[t - 1].v;
    double tlo[2], thi[2];
    for (int i = 0; i < 2; ++i) {
      tlo[i] = std::min({uv_at(m, v[0])[i], uv_at(m, v[1])[i], uv_at(m, v[2])[i]});
      thi[i] = std::max({uv_at(m, v[0])[i], uv_at(m, v[1])[i], uv_at(m, v[2])[i]});
    }
    const int c0 = cell_index(tlo[0], lo[0], m->cell_du, nu), c1 = cell_index(thi[0], lo[0], m->cell_du, nu);
    const int r0 = cell_index(tlo[1], lo[1], m->cell_dv, nw), r1 = cell_index(thi[1], lo[1], m->cell_dv, nw);
    for (int c = c0; c <= c1; ++c)
      for (int r = r0; r <= r1; ++r) {
        if (m->nb_links == m->link_capacity && grow_links(m) != 0) {
          free_grid(m);
          return -5;
        }
        const int cell = r + c * nw;
        const int l = ++m->nb_links;
        m->link_triangle[l - 1] = t;
        m->link_next[l - 1] = m->cell_head[cell];
        m->cell_head[cell] = l;
      }
  }
  return 0;
}

int drv_m2c_uvmesh_prepare(drv_m2c_uvmesh *m) {
  if (const int status = drv_m2c_uvmesh_build_grid(m); status != 0) return status;
  const int nv = m->nb_uv_vertices, nt = m->nb_uv_triangles;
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
      avg_u[3 * i + j] = weight[i] > 0.0 ? avg_u[3 * i + j] / weight[i] : 0.0;
      avg_v[3 * i + j] = weight[i] > 0.0 ? avg_v[3 * i + j] / weight[i] : 0.0;
    }
  for (int t = 1; t <= nt; ++t) {
    drv_m2c_uv_triangle &tr = m->uv_triangles[t - 1];
    const double *ua = uv_at(m, tr.v[0]), *ub = uv_at(m, tr.v[1]), *uc = uv_at(m, tr.v[2]);
    const int i0 = tr.v[0] - 1, i1 = tr.v[1] - 1, i2 = tr.v[2] - 1;
    double p[3], q[3];
    drv_m2c_uv_derivatives(ua, ub, uc, avg_u + 3 * i0, avg_u + 3 * i1, avg_u + 3 * i2, tr.xuu, p);
    drv_m2c_uv_derivatives(ua, ub, uc, avg_v + 3 * i0, avg_v + 3 * i1, avg_v + 3 * i2, q, tr.xvv);
    for (int j = 0; j < 3; ++j) tr.xuv[j] = 0.5 * (p[j] + q[j]);
  }
  quorvane_free(avg_u);
  quorvane_free(avg_v);
  quorvane_free(weight);
  return 0;
}

int drv_m2c_uvmesh_locate(const drv_m2c_uvmesh *m, const double uv[2]) {
  if (!m || !m->cell_head || m->grid_cells == 0) return 0;
  const int nu = m->grid_nu, nw = m->grid_nv;
  const int ci = cell_index(uv[0], m->grid_umin, m->cell_du, nu);
  const int ri = cell_index(uv[1], m->grid_vmin, m->cell_dv, nw);
  const int rings = std::max(nu, nw);
  for (int r = 0; r <= rings; ++r) {
    for (int c = ci - r; c <= ci + r; ++c) {
      if (c < 0 || c >= nu) continue;
      const bool outer = c == ci - r || c == ci + r;
      for (int row = ri - r; row <= ri + r; row += outer || r == 0 ? 1 : 2 * r) {
        if (row < 0 || row >= nw) continue;
        const int cell = row + c * nw;
        // The first non-empty cell met decides.
        if (m->cell_head[cell] != 0) return serve(m, cell, uv);
      }
    }
  }
  return 0;
}
