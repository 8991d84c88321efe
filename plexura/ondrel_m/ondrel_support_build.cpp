// The driver of the supports: every patch's support polygon, its
// triangulation by the 2D patch mesher and its subdivision to the surface,
// stored in the patch record.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plexura/ondrel_m/ondrel_support.h"
#include "plexura/ondrel_m/ondrel_support_mem.h"
#include "plexura/xoqms_m/xoqms.h"
#include "plexura/xoqms_m/xoshare_tokens.h"
#include "plexura/xotms_m/xotms.h"

namespace {

// What the build holds, released and the mesher's channel restored on
// every exit (a failure too: nothing leaks and `communication` comes back).
struct build_scope {
  xow *w;
  std::int32_t communication;
  double *order_d = nullptr;
  std::int32_t *order_c = nullptr;

  explicit build_scope(xow *work) : w(work), communication(work->xo2d.communication) {}
  ~build_scope() {
    pxr_free_support_xyz(w);
    ondrel_release(order_d);
    ondrel_release(order_c);
    xoqms_release(w->msh.ee);
    xoqms_release(w->msh.bound);
    w->xo2d.communication = communication;
    if (communication == 1) xotms_free_mesh_arrays(w);
  }
};

// Support dump `step` of the traced patch (intermedfile 1, ref = refs): in
// (u,v) and in space.
void dump(xow *w, int is, int ref, int step, const double *xyz) {
  if (w->xos.intermedfile != 1 || ref != w->xos.refs || w->error.status) return;
  for (int dimension : {2, 3}) {
    char name[96];
    std::snprintf(name, sizeof name, "intermed-%d-support-F1-step%.2d-%dd.mesh", ref, step, dimension);
    if (!xo_dir_file_name(w, name)) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", name, "w");
      return;
    }
    pxr_write_intermed_support(w, is, 1, dimension, xyz);
    if (w->error.status) return;
  }
}

// The 2D patch mesher on the support polygon of patch is, one isotropic
// size per vertex (those of build_support_one_patch).
void mesh_polygon(xow *w, int is) {
  const xos_support &s = w->xos_glo.TSMO[is].support;
  xoqms_msh &m = w->msh;
  w->xo2d.adapt = 0, w->xo2d.bg = 0, w->xo2d.insert = 1, w->xo2d.rigid = 0;
  w->xo2d.metric_flag = 0, w->xo2d.geom_flag = 0, w->xo2d.is = is;
  std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "p1");
  m.nv = s.np, m.ne = s.ne, m.nsd = -1;
  m.umin = m.vmin = 1e38, m.umax = m.vmax = -1e38;
  for (int i = 1; i <= s.np; ++i) {
    m.umin = std::min(m.umin, m.vx[i].u), m.umax = std::max(m.umax, m.vx[i].u);
    m.vmin = std::min(m.vmin, m.vx[i].v), m.vmax = std::max(m.vmax, m.vx[i].v);
  }
  m.mem_nsizes = s.np, m.mem_sizekind = 1;
  // Subdomain mode -1 alternates inside and outside across the edges of
  // reference 1: every support edge is such a boundary (its curve stays in
  // the polygon's own table).
  for (int e = 1; e <= s.ne; ++e) m.ee[e].ref = 1;
  xotms_mesh_patch(w);
}

}  // namespace

void build_support(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (w->xos.verb > 9) {
    xo_send(w, "\nbuild support: conforming %c degree %d - ", 'F', 1);
    print_time_stamp(w);
  }
  if (g.ns < 1) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number of patches <= 0\n");
    return;
  }
  build_scope scope(w);
  w->xo2d.communication = 2;
  if (scope.communication == 1) {
    xotms_alloc_mesh_arrays(w);
    if (w->error.status) return;
  }
  const long long jmax = g.jmax_stack;
  xoqms_release(w->msh.ee), xoqms_release(w->msh.bound);
  if (!xoqms_allocate(w->msh.ee, jmax + 1)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "xow->msh.ee", static_cast<int>(jmax + 1));
    return;
  }
  if (!xoqms_allocate(w->msh.bound, 2 * jmax + 1)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "xow->msh.bound",
                   static_cast<int>(2 * jmax + 1));
    return;
  }
  if (!(scope.order_d = ondrel_alloc<double>(w, 138, "support_order_d"))) return;
  if (!(scope.order_c = ondrel_alloc<std::int32_t>(w, 46, "support_order_c"))) return;
  pxr_build_support_samples(w, scope.order_d, scope.order_c);
  if (w->error.status) return;
  pxr_alloc_support_xyz(w);
  if (w->error.status) return;
  double *xyz = w->support_mem.xyz;
  for (int is = 1; is <= g.ns; ++is) {
    const int ref = g.renums && is <= g.nrenums ? g.renums[is] : g.TSMO[is].refs;
    xos_support &s = g.TSMO[is].support;
    if (w->xos.verb > 19) xo_send(w, "build_support %d/%d\n", is, g.ns);
    s.degree = 1;
    support_initial(w, is, xyz);
    dump(w, is, ref, 1, xyz);
    if (w->error.status) return;
    pxr_support_refine_curves(w, is, xyz);
    dump(w, is, ref, 2, xyz);
    if (w->error.status) return;
    using step = void (*)(xow *, int, double *);
    const step steps[] = {pxr_support_refine_uv_chord, pxr_support_refine_chord, pxr_support_refine_crossings,
                          support_ratiomax};
    for (int k = 0; k < 4; ++k) {
      steps[k](w, is, xyz);
      dump(w, is, ref, 4 + k, xyz);
      if (w->error.status) return;
    }
    build_support_one_patch(w, is);
    if (w->error.status) return;
    mesh_polygon(w, is);
    if (w->error.status) return;
    pxr_renumber_support(w, is, xyz);
    dump(w, is, ref, 8, xyz);
    if (w->error.status) return;
    for (int it = 1, nt = s.nt; it <= nt && !w->error.status; ++it)
      subdivide_support_triangle_p1(w, is, it, xyz, scope.order_d, scope.order_c, 45);
    dump(w, is, ref, 12, xyz);
    if (w->error.status) return;
    if (w->xos.intermedfile == 1 && ref == w->xos.refs) {
      char name[64];
      std::snprintf(name, sizeof name, "intermed-%d-xo2d.data", ref);
      if (!xo_dir_file_name(w, name)) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", name, "w");
        return;
      }
      pxr_write_patch_boundary_file(w, is);
      if (w->error.status) return;
    }
    pxr_alloc_tsmo_support(w, is, xyz);
    if (w->error.status) return;
  }
  if (w->xos.intermedfile != 1) return;
  if (!xo_dir_file_name(w, "intermed-support-F1.mesh")) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", "intermed-support-F1.mesh",
                   "w");
    return;
  }
  std::FILE *f = ondrel_open(w, "w");
  if (!f) return;
  pxr_write_support_mesh(w, f, 1);
  std::fclose(f);
}
