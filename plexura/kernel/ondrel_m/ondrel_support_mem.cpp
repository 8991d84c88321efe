// Support point storage and the patch record's copy of its support.

#include "plexura/kernel/ondrel_m/ondrel_support_mem.h"

#include <cstring>

#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

// Sizes the working point array from xos.memory, releasing the former one first so that a repeated
// call does not leak, and copies a finished support from the msh arrays into its patch record. np,
// nt and degree must stand in TSMO[is].support before the copy, which takes its sizes from them.
// The msh arrays count from 1, the record's arrays are packed from 0.
void pxr_alloc_support_xyz(xow *w) {
  ondrel_release(w->support_mem.xyz);
  const long long memory = w->xos.memory;
  if (memory < 1) return;
  w->support_mem.xyz = ondrel_alloc<double>(w, 3 * memory, "xow->support_mem.xyz");
}

void pxr_free_support_xyz(xow *w) { ondrel_release(w->support_mem.xyz); }

void pxr_alloc_tsmo_support(xow *w, int is, const double *xyz) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TSMO || is < 1 || is > g.ns) return;
  xos_support &s = g.TSMO[is].support;
  const int np = s.np, nt = s.nt;
  ondrel_release(s.uv);
  ondrel_release(s.xyz);
  if (np > 0) {
    // The working arrays must hold what the counts say (checked, never read past).
    if (!w->msh.vx.holds(np) || !xyz) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "pxr_alloc_tsmo_support: %d support vertices not held\n", np);
      return;
    }
    if (!(s.uv = ondrel_alloc<double>(w, 2LL * np, "TSMO[is].support.uv"))) return;
    if (!(s.xyz = ondrel_alloc<double>(w, 3LL * np, "TSMO[is].support.xyz"))) return;
    for (int i = 1; i <= np; ++i) {
      s.uv[2 * (i - 1)] = w->msh.vx[i].u;
      s.uv[2 * (i - 1) + 1] = w->msh.vx[i].v;
    }
    std::memcpy(s.xyz, xyz, sizeof(double) * 3 * static_cast<size_t>(np));
  }
  ondrel_release(s.tt);
  if (nt <= 0) return;
  if (!w->msh.sx.holds(nt)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "pxr_alloc_tsmo_support: %d support triangles not held\n", nt);
    return;
  }
  // Triangle t starts at slot per * (t - 1), so with six nodes triangle 3 starts at slot 12. The
  // numbers stored still count from 1: vertex v has its point at xyz + 3 * (v - 1).
  const int per = s.degree == 1 ? 3 : 6;
  if (!(s.tt = ondrel_alloc<std::int32_t>(w, static_cast<long long>(per) * nt, "TSMO[is].support.tt"))) return;
  for (int t = 1; t <= nt; ++t) {
    const xotms_simplex &x = w->msh.sx[t];
    std::int32_t *out = s.tt + per * (t - 1);
    for (int k = 0; k < 3; ++k) out[k] = x.vertices[k];
    if (per == 6)
      for (int k = 0; k < 3; ++k) out[3 + k] = x.p2_nodes[k];
  }
}
