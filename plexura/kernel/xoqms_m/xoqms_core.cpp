// Life cycle of the quad patch mesher's data: the work structure services it
// reports through, the caller's array allocator, initialisation, metric
// restore and release.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/numerics/number_io.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xoqms.h"

namespace {

constexpr char kUnit[] = "plexura/kernel/xoqms_m";

// The quad mesher's own arrays (not the boundary edges it reads).
void release_quad_arrays(xoqms_msh &m);

}  // namespace

double xoqms_clock(const xow *w) { return w->cpu_clock ? w->cpu_clock() : cpu_seconds(nullptr); }

void xoqms_say(xow *w, int threshold, const char *format, ...) {
  if (w->xo2d.verb <= threshold) return;
  va_list args;
  va_start(args, format);
  xo_sendv(w, format, args);
  va_end(args);
}

int xoqms_fail(xow *w, int site, int status, const char *format, ...) {
  va_list args;
  va_start(args, format);
  xo_raise_errorv(w, kUnit, site, status, format, args);
  va_end(args);
  return status;
}

std::int32_t xoqms_random(xow *w) { return xo_random(w); }

bool xoqms_file_name(xow *w, const char *extension) {
  return xo_patch_file_name(w, w->xo2d.prefix, w->xo2d.geom, w->xo2d.adapt, extension);
}

bool xoqms_kind_is_q1(const xow *w) { return w->xo2d.element[0] == 'q' && w->xo2d.element[3] == '0'; }

int pxr_alloc_msh_arrays(xow *w, int nv, int nt) {
  xoqms_msh &m = w->msh;
  if (m.qvx.data && m.q_vertex_capacity >= nv && m.q_element_capacity >= nt) return 0;
  const long long a = static_cast<long long>(nv) + 100, b = static_cast<long long>(nt) + 100;
  // The boundary edges the triangle mesher left in the block stay: the
  // read of this run needs them.
  release_quad_arrays(m);
  m.q_vertex_capacity = static_cast<std::int32_t>(a);
  m.q_element_capacity = static_cast<std::int32_t>(b);
  struct Row {
    bool ok;
    const char *name;
    long long count;
  };
  // Each array is tried in order; a negative count leaves it none.
  auto attempt = [](auto &array, long long count) { return count < 0 || xoqms_allocate(array, count); };
  const Row rows[] = {
      {attempt(m.qvx, b + 4 * a + 1), "xow->msh.qvx", b + 4 * a + 1},
      {attempt(m.fx, 3 * a + 1), "xow->msh.fx", 3 * a + 1},
      {attempt(m.qtabh, 5 * a + 1), "xow->msh.qtabh", 5 * a + 1},
      {attempt(m.qsx, b + 1), "xow->msh.qsx", b + 1},
      {attempt(m.hp, 2 * b + 1), "xow->msh.hp", 2 * b + 1},
      {attempt(m.cx, b + 1), "xow->msh.cx", b + 1},
      {attempt(m.cbx, 3 * b + 1), "xow->msh.cbx", 3 * b + 1},
      {attempt(m.tabv, a + 1), "xow->msh.tabv", a + 1},
      {attempt(m.tabq, b + 1), "xow->msh.tabq", b + 1},
  };
  for (const Row &row : rows) {
    if (row.ok) continue;
    release_quad_arrays(m);  // a later call starts again from nothing
    return xoqms_fail(w, 1, 2, "malloc failed: %s[%lld]\n", row.name, row.count);
  }
  return 0;
}

void xoqms_release_arrays(xow *w) {
  xoqms_release(w->msh.ee);
  release_quad_arrays(w->msh);
}

namespace {

void release_quad_arrays(xoqms_msh &m) {
  xoqms_release(m.qvx);
  xoqms_release(m.fx);
  xoqms_release(m.qtabh);
  xoqms_release(m.qsx);
  xoqms_release(m.hp);
  xoqms_release(m.cx);
  xoqms_release(m.cbx);
  xoqms_release(m.bg_vertices);
  xoqms_release(m.bg_simplices);
  xoqms_release(m.bg_hash);
  xoqms_release(m.bg_grid);
  xoqms_release(m.tabv);
  xoqms_release(m.tabq);
  m.q_vertex_capacity = m.q_element_capacity = 0;
}

}  // namespace

void Q_Initialization(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< INITIALIZATION >>>>>>>>>>\n");
  // In file communication every array is the run's own: what a run that
  // stopped early left is freed here rather than dropped.
  if (w->xo2d.communication == 1) xoqms_release_arrays(w);
  m.nfx = m.ncx = m.ncbx = m.nhp = 0;
  std::memcpy(m.next, kNext3, sizeof kNext3);
  std::memcpy(m.next + 5, kNext4, sizeof kNext4);
  const std::int32_t rotations[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
  std::memcpy(m.rotation, rotations, sizeof rotations);
  m.time = {};
  xo_seed_random(w, 1);
}

void Q_RestoreMetric(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< RESTORE METRIC >>>>>>>>>>\n");
  if (m.nv <= 4) return;
  // Every vertex but the four box corners, the last read: middle nodes
  // appended after them are restored too.
  const std::int32_t box = m.nv_read - 3;
  for (std::int32_t i = 1; i <= m.nv && m.qvx.holds(i); ++i) {
    if (i >= box && i < box + 4) continue;
    xoqms_vertex &p = m.qvx[i];
    p.h *= 2;
    p.m11 *= 0.25;
    p.m12 *= 0.25;
    p.m22 *= 0.25;
  }
}

void Q_Finalization(xow *w) {
  xoqms_say(w, 29, "<<<<<<<<<< FINALIZATION >>>>>>>>>>\n");
  xoqms_release_arrays(w);
}
