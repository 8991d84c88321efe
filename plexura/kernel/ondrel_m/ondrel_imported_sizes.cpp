// Sizes that follow a discretisation given from outside: the vertex sizes
// at the points of the imported curves, and the size maps of the 3D curves
// whose discretisation is imposed, so that the meshers keep their points.

#include <algorithm>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

constexpr int kRedPoint = 4;  // pcsori of a point the meshers may move

// Global number of point k of an imported curve: the end `pcs[k]` of its
// patch curve; 0 when the record does not name a point of this run.
int imported_point_number(const xow *w, const xos_imported_curve &c, int k) {
  const xos_glo_block &g = w->xos_glo;
  const int is = c.is[k], ic = c.ic[k], end = c.pcs[k];
  if (!g.TSMO || is < 1 || is > g.ns || end < 0 || end > 1) return 0;
  const xos_patch &p = g.TSMO[is];
  if (ic < 1 || ic > p.nc) return 0;
  const int n = p.TC[ic].iglope[end];
  return n >= 1 && n <= g.npoints ? n : 0;
}

const double *point(const xos_imported_curve &c, int k) { return c.xyz + 3 * (k - 1); }

void write_size(xow *w, const xos_imported_curve &c, int k, double h) {
  if (const int n = imported_point_number(w, c, k)) w->xos_glo.carte_extrem[n] = h;
}

void imported_curve_sizes(xow *w, int i, const xos_imported_curve &c) {
  const int n = c.n;
  if (c.pcsori[1] == kRedPoint || c.pcsori[n] == kRedPoint) {
    xo_send(w, "an extremity of imported curve %d/%d is a red point (%d %d)\n", i, w->xos_glo.nimp, c.pcsori[1],
            c.pcsori[n]);
    return;
  }
  // First pass: a kept point takes the mean of the segments before and
  // after it, measured between kept points; the ends their end segment.
  // Sizes of the first pass are needed again by the red points: they are
  // recomputed there from the same segments (no scratch array).
  auto kept_size = [&](int previous, int j) {
    const double after = j < n ? qv::dist3(point(c, j), point(c, j + 1)) : 0;
    const double before = previous ? qv::dist3(point(c, previous), point(c, previous + 1)) : after;
    return j < n ? (before + after) / 2 : before;
  };
  // Previous kept point before j (0 for none).
  auto previous_kept = [&](int j) {
    for (int p = j - 1; p >= 1; --p)
      if (c.pcsori[p] != kRedPoint) return p;
    return 0;
  };
  for (int j = 1; j <= n; ++j)
    if (c.pcsori[j] != kRedPoint) write_size(w, c, j, kept_size(previous_kept(j), j));
  // Second pass: a red point interpolates its kept neighbours along their chord.
  for (int r = 2; r < n; ++r) {
    if (c.pcsori[r] != kRedPoint) continue;
    const int m = previous_kept(r);
    int q = r + 1;
    while (c.pcsori[q] == kRedPoint) ++q;  // the last point is kept
    const double hm = kept_size(previous_kept(m), m), hq = kept_size(previous_kept(q), q);
    const double chord = qv::dist3(point(c, q), point(c, m));
    write_size(w, c, r, chord > 0 ? hm + (hq - hm) * qv::dist3(point(c, r), point(c, m)) / chord : hm);
  }
}

}  // namespace

void set_hp_import(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TI) return;
  if (w->xo2d.verb > 9) xo_send(w, "set_hp_import\n");
  if (!g.carte_extrem) return;
  for (int i = 1; i <= g.nimp; ++i) {
    const xos_imported_curve &c = g.TI[i];
    // A single point has no segment to follow.
    if (c.n < 2 || !c.pcs || !c.pcsori || !c.is || !c.ic || !c.xyz) continue;
    imported_curve_sizes(w, i, c);
  }
}

void pxr_imported_curve_sizes(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.C3D || !g.stack_ijk || !g.stack_a) return;
  xos_patch &c3d = *g.C3D;
  auto flagged = [&](const xos_curve &c) { return c.imposed && c.n >= 2 && c.s3d; };

  // The end vertices of the flagged curves, sorted, each once (1-based).
  std::int32_t *ends = g.stack_ijk;
  double *sizes = g.stack_a;
  int count = 0;
  for (int ic = 1; ic <= c3d.nc; ++ic) {
    const xos_curve &c = c3d.TC[ic];
    if (!flagged(c)) continue;
    if (count >= g.jmax_stack - 1) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "too many imported curves %d %d\n", count, g.jmax_stack);
      return;
    }
    ends[++count] = c.iglope[0];
    ends[++count] = c.iglope[1];
  }
  if (count == 0) return;
  pxr_heapsort_ints(ends, count);
  int unique = 0;
  for (int k = 1; k <= count; ++k)
    if (unique == 0 || ends[k] != ends[unique]) ends[++unique] = ends[k];
  std::fill(sizes, sizes + unique + 1, 0.0);

  // A vertex keeps the largest end segment of the flagged curves meeting there.
  auto vertex = [&](int number) { return pxr_find_sorted_int(ends, unique, number); };
  for (int ic = 1; ic <= c3d.nc; ++ic) {
    const xos_curve &c = c3d.TC[ic];
    if (!flagged(c)) continue;
    const int n = c.n;
    const int a = vertex(c.iglope[0]), b = vertex(c.iglope[1]);
    if (a >= 1) sizes[a] = std::max(sizes[a], c.s3d[2]);
    if (b >= 1) sizes[b] = std::max(sizes[b], c.s3d[n] - c.s3d[n - 1]);
  }
  for (int ic = 1; ic <= c3d.nc; ++ic) {
    xos_curve &c = c3d.TC[ic];
    if (!flagged(c)) continue;
    const int n = c.n;
    quorvane_free(c.carte);
    c.carte = xo_alloc<double>(w, kOndrelUnit, n + 1LL, "C3D.TC[igloc].carte");
    if (!c.carte) return;
    const int a = vertex(c.iglope[0]), b = vertex(c.iglope[1]);
    c.carte[1] = a >= 1 ? sizes[a] : c.s3d[2];
    for (int j = 2; j < n; ++j) c.carte[j] = std::max(c.s3d[j] - c.s3d[j - 1], c.s3d[j + 1] - c.s3d[j]);
    c.carte[n] = b >= 1 ? sizes[b] : c.s3d[n] - c.s3d[n - 1];
  }
}
