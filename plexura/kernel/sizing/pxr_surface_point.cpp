// Surface point records and the face mesher core's vertex grid.

#include "plexura/kernel/sizing/pxr_surface_point.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "common/support/qv_memory.h"
#include "plexura/kernel/sizing/pxr_ring_search.h"
#include "plexura/kernel/sizing/pxr_sizing.h"
#include "quorvane/status.h"

// Caches what a surface callback gives at one (u,v) point, and keeps a bucket grid over the face
// mesher core's vertices. Setting a position clears the cache flags. The getters then call the
// surface when their flag is clear, store the results in the record and copy them out. Derivative
// requests go through a shared evaluation that searches rings of nearby points when those at the
// point itself are unusable. The grid half is separate: a rebuild sizes and fills the grid, and
// inserts and lookups do nothing useful until one exists.
static_assert(offsetof(pxr_surface_point, v) == sizeof(double), "a record starts with its (u,v) pair");

// Stores the box, callback and tolerances but no position, so pxr_surface_point_set_uv has to come
// before the getters.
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
  // With these bits left set, the getters would hand out values of the previous position.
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
    // &p->u is read as a two-element array, which relies on v directly following u.
    if (int s = p->surface_function(&p->u, p->xyz, nullptr, nullptr, nullptr, nullptr, nullptr, p->user_data))
      return s;
    p->flags |= kPxrPointXyz;
  }
  for (int k = 0; k < 3; ++k) xyz[k] = p->xyz[k];
  return 0;
}

// Fills the record's arrays but leaves the flags to the callers. A status of 0 with found at 0
// means the surface was evaluated without giving usable derivatives.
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
  // A failing status here is not returned; it leads to the ring search just as unusable
  // derivatives do.
  if (evaluate(own) == 0 && usable()) {
    *found = 1;
    return 0;
  }
  bool regular = false;
  double last[2];
  // Steps are 1% of the box extent: with an extent of 2, ring 1 lies 0.02 away and ring 10 lies
  // 0.2 away.
  if (int s = pxr_detail::ring_search(
          uv, p->uv_min, p->uv_max, 0.01 * p->uv_extent[0], 0.01 * p->uv_extent[1],
          [&](const double *q, bool *ok) {
            const int status = evaluate(q);
            *ok = status == 0 && usable();
            return status;
          },
          &regular, last))
    return s;
  // Vectors that only fail the range test are still accepted here, as long as they are not
  // degenerate.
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
    // The evaluation rewrites xyz, du and dv along with the second derivatives, so all three flags
    // are set.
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

void pxr_fm_core_grid_insert(pxr_fm_core *core, int i) {
  if (core->grid) core->grid->insert(i, core->vertices[i].uv);
}

int pxr_fm_core_grid_find(const pxr_fm_core *core, const double uv[2]) {
  if (!core->grid) return 0;
  const qv::bucket_grid<2> &g = *core->grid;
  const int e = g.latest_near(uv, g.frame().n[0] / 2);
  return e != 0 ? g.item(e) : 0;
}

void pxr_fm_core_grid_free(pxr_fm_core *core) {
  qv::destroy(core->grid);
  core->grid = nullptr;
}

int pxr_fm_core_grid_rebuild(pxr_fm_core *core) {
  // Widened before adding 1, so the largest int capacity does not overflow.
  const long long n = static_cast<long long>(core->vertex_capacity) + 1;
  if (n <= 0) {
    pxr_fm_core_grid_free(core);
    return 0;
  }
  // Aims at about ten slots per cell: capacity 999 gives n = 1000, sqrt(100) = 10 and a side of
  // 11.
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n) / 10))) + 1;
  // A side within 5% keeps the present grid and its contents: from 100, a new side of 104 changes
  // nothing, while 105 rebuilds.
  if (core->grid && std::abs(side - core->grid->frame().n[0]) < 0.05 * core->grid->frame().n[0]) return 0;
  pxr_fm_core_grid_free(core);
  const double origin[2] = {0, 0};
  const int counts[2] = {side, side};
  double cell[2] = {(core->uv_max[0] - core->uv_min[0]) / side, (core->uv_max[1] - core->uv_min[1]) / side};
  // The negated test also catches NaN, besides an empty or inverted box.
  for (double &x : cell)
    if (!(x > 0)) x = 1.0;
  qv::grid_frame<2> frame;
  if (!frame.lay(origin, cell, counts, qv::grid_order::last_axis_fastest)) return QUORVANE_STATUS_NOMEM;
  core->grid = qv::create<qv::bucket_grid<2>>();
  // A partly built grid is released, so after a failure core->grid is null and lookups return 0.
  if (!core->grid || !core->grid->reset(frame) ||
      !core->grid->reserve(static_cast<std::size_t>(std::max(core->vertex_count, 1)))) {
    pxr_fm_core_grid_free(core);
    return QUORVANE_STATUS_NOMEM;
  }
  for (int i = 1; i <= core->vertex_count; ++i)
    if (core->vertices[i].grid) pxr_fm_core_grid_insert(core, i);
  return 0;
}
