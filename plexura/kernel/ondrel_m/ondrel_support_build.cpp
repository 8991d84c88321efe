// The drivers of the supports: every patch's support polygon, its
// triangulation by the 2D patch mesher and its subdivision to the surface,
// stored in the patch record.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plexura/kernel/ondrel_m/ondrel_support.h"
#include "plexura/kernel/ondrel_m/ondrel_support_mem.h"
#include "plexura/kernel/xoqms_m/xoqms.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"
#include "plexura/kernel/xotms_m/xotms.h"

namespace {

// What a build holds, released and the mesher's channel restored on every
// exit (a failure too: nothing leaks and `communication` comes back).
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

int patch_ref(const xow *w, int is) {
  const xos_glo_block &g = w->xos_glo;
  return g.renums && is <= g.nrenums ? g.renums[is] : g.TSMO[is].refs;
}

char letter(int conforming) { return conforming ? 'T' : 'F'; }

// Support dump `step` of the traced patch (intermedfile 1, ref = refs): in
// (u,v) and in space, at `degree`.
void dump(xow *w, int is, int step, int conforming, int degree, const double *xyz) {
  const int ref = patch_ref(w, is);
  if (w->xos.intermedfile != 1 || ref != w->xos.refs || w->error.status) return;
  for (int dimension : {2, 3}) {
    char name[96];
    std::snprintf(name, sizeof name, "intermed-%d-support-%c%d-step%.2d-%dd.mesh", ref, letter(conforming), degree,
                  step, dimension);
    if (!xo_dir_file_name(w, name)) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", name, "w");
      return;
    }
    pxr_write_intermed_support(w, is, degree, dimension, xyz);
    if (w->error.status) return;
  }
}

// The traced patch's boundary as the older 2D mesher's data file.
void boundary_file(xow *w, int is) {
  const int ref = patch_ref(w, is);
  if (w->xos.intermedfile != 1 || ref != w->xos.refs) return;
  char name[64];
  std::snprintf(name, sizeof name, "intermed-%d-xo2d.data", ref);
  if (!xo_dir_file_name(w, name)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", name, "w");
    return;
  }
  pxr_write_patch_boundary_file(w, is);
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

// The polygon steps, the 2D patch mesher and the renumbering of patch is.
void triangulated_polygon(xow *w, int is, int conforming, int degree, double *xyz) {
  using step = void (*)(xow *, int, double *);
  const step steps[] = {support_initial, pxr_support_refine_curves, nullptr, pxr_support_refine_uv_chord,
                        pxr_support_refine_chord, pxr_support_refine_crossings, support_ratiomax};
  for (int k = 0; k < 7; ++k) {
    if (!steps[k]) continue;  // step 3: the Cartesian case, not in this code base
    steps[k](w, is, xyz);
    dump(w, is, k + 1, conforming, degree, xyz);
    if (w->error.status) return;
  }
  build_support_one_patch(w, is);
  if (w->error.status) return;
  mesh_polygon(w, is);
  if (w->error.status) return;
  pxr_renumber_support(w, is, xyz);
  dump(w, is, 8, conforming, degree, xyz);
}

// Set-up of a build (banner, no patch, the mesher's channel, the work
// arrays, the sample table, the support points); false on failure.
bool set_up(xow *w, build_scope &scope, int conforming, int degree) {
  if (w->xos.verb > 9) {
    xo_send(w, "\nbuild support: conforming %c degree %d - ", letter(conforming), degree);
    print_time_stamp(w);
  }
  w->xo2d.communication = 2;
  if (scope.communication == 1) {
    xotms_alloc_mesh_arrays(w);
    if (w->error.status) return false;
  }
  const long long jmax = w->xos_glo.jmax_stack;
  xoqms_release(w->msh.ee), xoqms_release(w->msh.bound);
  if (!xoqms_allocate(w->msh.ee, jmax + 1)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "xow->msh.ee", static_cast<int>(jmax + 1));
    return false;
  }
  if (!xoqms_allocate(w->msh.bound, 2 * jmax + 1)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "xow->msh.bound",
                   static_cast<int>(2 * jmax + 1));
    return false;
  }
  if (!(scope.order_d = ondrel_alloc<double>(w, 138, "support_order_d"))) return false;
  if (!(scope.order_c = ondrel_alloc<std::int32_t>(w, 46, "support_order_c"))) return false;
  // The table is built in patch 1's working data: its stored support (the
  // P1 one a P2 build keeps) gets its counts back.
  const xos_support patch1 = w->xos_glo.TSMO[1].support;
  pxr_build_support_samples(w, scope.order_d, scope.order_c);
  w->xos_glo.TSMO[1].support = patch1;
  if (w->error.status) return false;
  pxr_alloc_support_xyz(w);
  return !w->error.status;
}

// The whole-support file "intermed-support-<letter><degree>.mesh".
void whole_support_file(xow *w, int conforming, int degree) {
  if (w->xos.intermedfile != 1 || w->error.status) return;
  char name[64];
  std::snprintf(name, sizeof name, "intermed-support-%c%d.mesh", letter(conforming), degree);
  if (!xo_dir_file_name(w, name)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", name, "w");
    return;
  }
  std::FILE *f = ondrel_open(w, "w");
  if (!f) return;
  pxr_write_support_mesh(w, f, degree);
  std::fclose(f);
}

void release_support(xos_support &s) {
  ondrel_release(s.uv);
  ondrel_release(s.xyz);
  ondrel_release(s.tt);
  s = {};
}

}  // namespace

void build_support(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (g.ns < 1) {
    if (w->xos.verb > 9) {
      xo_send(w, "\nbuild support: conforming %c degree %d - ", 'F', 1);
      print_time_stamp(w);
    }
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number of patches <= 0\n");
    return;
  }
  build_scope scope(w);
  if (!set_up(w, scope, 0, 1)) return;
  double *xyz = w->support_mem.xyz;
  for (int is = 1; is <= g.ns; ++is) {
    xos_support &s = g.TSMO[is].support;
    if (w->xos.verb > 19) xo_send(w, "build_support %d/%d\n", is, g.ns);
    s.degree = 1;
    triangulated_polygon(w, is, 0, 1, xyz);
    if (w->error.status) return;
    for (int it = 1, nt = s.nt; it <= nt && !w->error.status; ++it)
      subdivide_support_triangle_p1(w, is, it, xyz, scope.order_d, scope.order_c, 45);
    dump(w, is, 12, 0, 1, xyz);
    if (w->error.status) return;
    boundary_file(w, is);
    if (w->error.status) return;
    pxr_alloc_tsmo_support(w, is, xyz);
    if (w->error.status) return;
  }
  whole_support_file(w, 0, 1);
}

void build_support_options(xow *w, int conforming, int degree) {
  xos_glo_block &g = w->xos_glo;
  if (g.ns < 1) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number of patches <= 0\n");
    return;
  }
  build_scope scope(w);
  if (!set_up(w, scope, conforming, degree)) return;
  for (int is = 1; is <= g.ns && !w->error.status; ++is)
    build_support_patch(w, is, scope.order_d, scope.order_c, 45, conforming, degree);
  whole_support_file(w, conforming, degree);
}

void build_support_patch(xow *w, int is, const double *order_d, const std::int32_t *order_c, int n, int conforming,
                         int degree) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &r = g.TSMO[is];
  double *xyz = w->support_mem.xyz;
  if (w->xos.verb > 19) xo_send(w, "build_support %d/%d\n", is, g.ns);
  // A P2 build keeps the patch's P1 support: set aside, back at the end.
  xos_support aside{};
  if (degree == 2) aside = r.support, r.support.uv = r.support.xyz = nullptr, r.support.tt = nullptr;
  struct give_back {
    xos_patch &r;
    xos_support &aside;
    int degree;
    ~give_back() {
      if (degree != 2) return;
      release_support(r.support2);
      r.support2 = r.support;
      r.support = aside;
    }
  } back{r, aside, degree};
  r.support.degree = degree;
  triangulated_polygon(w, is, conforming, degree, xyz);
  if (w->error.status) return;
  if (degree == 2) {
    support_p2(w, is, xyz);
    dump(w, is, 10, conforming, 2, xyz);
    if (w->error.status) return;
  }
  xos_support &s = r.support;
  if (conforming) {
    for (int level = 0;; ++level) {
      bool marked = false;
      for (int it = 1, nt = s.nt; it <= nt && !w->error.status; ++it) {
        if (w->msh.sx[it].recovery != level) continue;  // recovery: the level
        subdivide_support_triangle(w, is, it, xyz, order_d, order_c, n, 1, degree);
        marked = marked || w->msh.sx[it].ball_mark;
      }
      if (w->error.status) return;
      if (!marked) break;
      const int np = s.np;
      split_marked_support_triangles(w, is, level + 1, degree);
      if (w->error.status) return;
      pxr_support_place_vertices(w, is, xyz, np + 1);
    }
    dump(w, is, 11, conforming, degree, xyz);
    if (w->error.status) return;
    if (degree == 2) subdivide_support_rule11_p2(w, is, xyz);
    else subdivide_support_rule11_p1(w, is, xyz);
  } else {
    for (int it = 1, nt = s.nt; it <= nt && !w->error.status; ++it)
      subdivide_support_triangle(w, is, it, xyz, order_d, order_c, n, 0, degree);
  }
  if (w->error.status) return;
  dump(w, is, 12, conforming, degree, xyz);
  if (w->error.status) return;
  boundary_file(w, is);
  if (w->error.status) return;
  pxr_alloc_tsmo_support(w, is, xyz);
}
