// Surface point records and the face mesher core's vertex grid.

#include "plexura/src/generation/pxr_surface_point.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "common/support/qv_memory.h"
#include "plexura/src/sizing/pxr_ring_search.h"
#include "plexura/src/sizing/pxr_sizing.h"
#include "quorvane/status.h"

static_assert(offsetof(pxr_surface_point, v) == sizeof(double), "a record starts with its (u,v) pair");

pxr_surface_point *pxr_surface_point_new(const double uv_min[2], const double uv_max[2],
                                         quorvane_cad_surf_fn surface_function, void *user_data,
                                         double tolerance_u, double tolerance_v) {
  auto *p = qv::alloc_array<pxr_surface_point>(1);
  if (!p) return nullptr;
  for (int k = 0; k < 2; ++k) {
    p->uv_min[k] = uv_min[k];
    p->uv_max[k] = uv_max[k];
    p->uv_extent[k] = uv_max[k] - uv_min[k];
  }
  p->surface_function = surface_function;
  p->user_data = user_data;
  p->tolerance_u = tolerance_u;
  p->tolerance_v = tolerance_v;
  return p;
}

void pxr_surface_point_free(pxr_surface_point *p) { quorvane_free(p); }

int pxr_surface_point_set_uv(pxr_surface_point *p, const double uv[2]) {
  if (!p) return -1;
  p->u = uv[0];
  p->v = uv[1];
  p->mark = 0;
  p->flags &= ~(kPxrPointXyz | kPxrPointFirst | kPxrPointSecond);
  return 0;
}

int pxr_surface_point_get_uv(const pxr_surface_point *p, double uv[2]) {
  if (!p) return -1;
  uv[0] = p->u;
  uv[1] = p->v;
  return 0;
}

int pxr_surface_point_set_mark(pxr_surface_point *p, int mark) {
  if (!p) return -1;
  p->mark = mark;
  return 0;
}

int pxr_surface_point_get_mark(const pxr_surface_point *p, int *mark) {
  if (!p) return -1;
  *mark = p->mark;
  return 0;
}

int pxr_surface_point_get_xyz(pxr_surface_point *p, double xyz[3]) {
  if (!p) return -1;
  if (!(p->flags & kPxrPointXyz)) {
    if (int s = p->surface_function(&p->u, p->xyz, nullptr, nullptr, nullptr, nullptr, nullptr, p->user_data))
      return s;
    p->flags |= kPxrPointXyz;
  }
  for (int k = 0; k < 3; ++k) xyz[k] = p->xyz[k];
  return 0;
}

int pxr_surface_point_eval_regular(pxr_surface_point *p, int with_second, int *found) {
  if (!p) return -1;
  *found = 0;
  auto evaluate = [&](const double *uv) {
    return p->surface_function(uv, p->xyz, p->du, p->dv, with_second ? p->duu : nullptr,
                               with_second ? p->duv : nullptr, with_second ? p->dvv : nullptr, p->user_data);
  };
  auto usable = [&] {
    return !pxr_vectors_degenerate(p->du, p->dv) &&
           !pxr_derivative_out_of_range(p->du, p->dv, p->tolerance_u, p->tolerance_v);
  };
  // At its own (u,v) the surface receives the record itself.
  const double *own = &p->u;
  const double uv[2] = {p->u, p->v};
  if (evaluate(own) == 0 && usable()) {
    *found = 1;
    return 0;
  }
  bool regular = false;
  double last[2];
  if (int s = pxr_detail::ring_search(
          uv, p->uv_min, p->uv_max, 0.01 * p->uv_extent[0], 0.01 * p->uv_extent[1],
          [&](const double *q, bool *ok) {
            const int status = evaluate(q);
            *ok = status == 0 && usable();
            return status;
          },
          &regular, last))
    return s;
  if (regular || !pxr_vectors_degenerate(p->du, p->dv)) {
    *found = 1;
    return 0;
  }
  // Never outside the box: the last point evaluated, (u,v) itself when
  // every ring point left it.
  return last[0] == uv[0] && last[1] == uv[1] ? evaluate(own) : evaluate(last);
}

int pxr_surface_point_get_first_derivatives(pxr_surface_point *p, double du[3], double dv[3]) {
  if (!p) return -1;
  if (!(p->flags & kPxrPointFirst)) {
    int found = 0;
    if (int s = pxr_surface_point_eval_regular(p, 0, &found)) return s;
    p->flags |= kPxrPointXyz | kPxrPointFirst;
  }
  for (int k = 0; k < 3; ++k) {
    du[k] = p->du[k];
    dv[k] = p->dv[k];
  }
  return 0;
}

int pxr_surface_point_get_second_derivatives(pxr_surface_point *p, double duu[3], double duv[3], double dvv[3]) {
  if (!p) return -1;
  if (!(p->flags & kPxrPointSecond)) {
    int found = 0;
    if (int s = pxr_surface_point_eval_regular(p, 1, &found)) return s;
    p->flags |= kPxrPointXyz | kPxrPointFirst | kPxrPointSecond;
  }
  for (int k = 0; k < 3; ++k) {
    duu[k] = p->duu[k];
    duv[k] = p->duv[k];
    dvv[k] = p->dvv[k];
  }
  return 0;
}

// ---- Vertex grid ----

namespace {

int clamp_cell(double x, double cell, int side) {
  const double c = std::trunc(x / cell);
  if (!(c > 0)) return 0;  // also NaN
  return c >= side - 1 ? side - 1 : static_cast<int>(c);
}

}  // namespace

void pxr_fm_core_grid_insert(pxr_fm_core *core, int i) {
  if (!core->buckets) return;
  const double *uv = core->vertices[i].uv;
  const int cu = clamp_cell(uv[0], core->cell_u, core->side_u), cv = clamp_cell(uv[1], core->cell_v, core->side_v);
  core->buckets[cu * core->side_v + cv] = i;
}

int pxr_fm_core_grid_find(const pxr_fm_core *core, const double uv[2]) {
  if (!core->buckets) return 0;
  const int su = core->side_u, sv = core->side_v;
  const int cu = clamp_cell(uv[0], core->cell_u, su), cv = clamp_cell(uv[1], core->cell_v, sv);
  if (int i = core->buckets[cu * sv + cv]) return i;
  for (int r = 1; r <= su / 2; ++r) {
    const int u0 = cu - r < 0 ? 0 : cu - r, u1 = cu + r > su - 1 ? su - 1 : cu + r;
    const int v0 = cv - r < 0 ? 0 : cv - r, v1 = cv + r > sv - 1 ? sv - 1 : cv + r;
    for (int a = u0; a <= u1; ++a)
      for (int b = v0; b <= v1; ++b)
        if (int i = core->buckets[a * sv + b]) return i;
  }
  return 0;
}

void pxr_fm_core_grid_free(pxr_fm_core *core) {
  quorvane_free(core->buckets);
  core->buckets = nullptr;
  core->side_u = core->side_v = 0;
}

int pxr_fm_core_grid_rebuild(pxr_fm_core *core) {
  const long long n = static_cast<long long>(core->vertex_capacity) + 1;
  if (n <= 0) {
    pxr_fm_core_grid_free(core);
    return 0;
  }
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n) / 10))) + 1;
  if (core->buckets && std::abs(side - core->side_u) < 0.05 * core->side_u) return 0;
  pxr_fm_core_grid_free(core);
  core->buckets = qv::alloc_array<int>(static_cast<std::size_t>(side) * side);
  if (!core->buckets) return QUORVANE_STATUS_NOMEM;
  core->side_u = core->side_v = side;
  core->cell_u = (core->uv_max[0] - core->uv_min[0]) / side;
  core->cell_v = (core->uv_max[1] - core->uv_min[1]) / side;
  if (!(core->cell_u > 0)) core->cell_u = 1.0;
  if (!(core->cell_v > 0)) core->cell_v = 1.0;
  for (int i = 1; i <= core->vertex_count; ++i)
    if (core->vertices[i].grid) pxr_fm_core_grid_insert(core, i);
  return 0;
}
