// Null patches and the compression of patch, curve and end references to
// 1..n, the patches then sorted by reference.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

int verbosity(const xow *w) { return w->xo2d.verb; }

// Both conditions must hold: one end number at both ends, and no length to speak of. s3d is
// counted from 1, so s3d[n] is the length at the last point. Ends 7 and 7 with s3d[n] = 1e-9 and
// eps = 1e-6 give true; ends 7 and 8 give false however short the curve is. A curve without points
// or without lengths counts as having none.
bool degenerate_closed(const xos_curve &c, double eps) {
  return c.iglope[0] == c.iglope[1] && (c.n < 1 || !c.s3d || c.s3d[c.n] <= eps);
}

}  // namespace

// Works in place on entries 1..count; entry 0 is not looked at. Sorting brings equal values
// together, so comparing each entry with the last one kept is enough: 5 3 5 1 becomes 1 3 5 and
// count drops from 4 to 3.
void pxr_sort_unique_ints(xow *, std::int32_t *list, int *count) {
  if (*count < 2) return;
  pxr_heapsort_ints(list, *count);
  int kept = 1;
  for (int k = 2; k <= *count; ++k)
    if (list[k] != list[kept]) list[++kept] = list[k];
  *count = kept;
}

// Counts and marks only: null patches stay in the table, so patch numbers do not shift. The
// counter is reset before the table is tested, so a run without patches ends with 0.
void pxr_eliminate_null_patches(xow *w) {
  xos_glo_block &g = w->xos_glo;
  g.nnull_patches = 0;
  if (!g.TSMO) return;
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    bool null = true;
    // The loop stops at the first curve that is not degenerate. A patch with nc = 0 never enters
    // it and so counts as null.
    for (int ic = 1; ic <= p.nc && null; ++ic) null = degenerate_closed(p.TC[ic], w->xos.topo_eps1);
    if (!null) continue;
    ++g.nnull_patches;
    // The mark of a null patch with curves: its first arc length set to 1.
    if (p.nc >= 1 && p.TC[1].s2d && p.TC[1].n >= 1) p.TC[1].s2d[1] = 1.0;
    if (verbosity(w) > 9) xo_send(w, "Warning: null patch %d (refs %d), nc = %d\n", is, p.refs, p.nc);
    // A null face of a periodic class is told at every verbosity: its
    // images will have nothing to copy.
    if (g.has_periodicity && g.periodic.face_class) {
      // After RenumTV p.refs is a position in renums, so this gives back the number the face had
      // before: with renums 10, 40 and refs 2 the face is 40. Without the list, or outside its
      // range, the reference is used as it stands.
      const int face = g.renums && p.refs >= 1 && p.refs <= g.nrenums ? g.renums[p.refs] : p.refs;
      if (g.periodic.face_class(w, face) != 0) xo_send(w, "warning : null periodic face %d\n", p.refs);
    }
  }
}

// Gathers the references in use, sorts them without duplicates and replaces each one by its
// position in that list. Patches 40, 10, 25 give renums 10, 25, 40 and new references 3, 1, 2;
// renums[refs] leads back to the old number.
void RenumTV(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TSMO) return;
  long long curves = 0;
  for (int is = 1; is <= g.ns; ++is) curves += g.TSMO[is].nc;
  const long long points = 2 * curves;
  quorvane_free(g.renums);
  quorvane_free(g.renumc);
  quorvane_free(g.renump);
  g.renumc = g.renump = nullptr;
  // The lengths stay 0 until the lists are filled and sorted, so a failed allocation below cannot
  // leave a length that speaks for a missing list.
  g.nrenums = g.nrenumc = g.nrenump = 0;
  if (!(g.renums = xo_alloc<std::int32_t>(w, kOndrelUnit, g.ns + 1LL, "xow->xos_glo.renums"))) return;
  if (!(g.renumc = xo_alloc<std::int32_t>(w, kOndrelUnit, curves + 1, "xow->xos_glo.renumc"))) return;
  if (!(g.renump = xo_alloc<std::int32_t>(w, kOndrelUnit, points + 1, "xow->xos_glo.renump"))) return;
  int ns = 0, nc = 0, np = 0;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &p = g.TSMO[is];
    // The collection must come before any reference is changed, since the lists have to hold the
    // old numbers.
    g.renums[++ns] = p.refs;
    for (int ic = 1; ic <= p.nc; ++ic) {
      g.renumc[++nc] = p.TC[ic].refc;
      g.renump[++np] = p.TC[ic].iglope[0];
      g.renump[++np] = p.TC[ic].iglope[1];
    }
  }
  if (verbosity(w) > 9) xo_send(w, "Sort surfaces: %d\n", ns);
  pxr_sort_unique_ints(w, g.renums, &ns);
  if (verbosity(w) > 9) xo_send(w, "Sort curves:   %d\n", nc);
  pxr_sort_unique_ints(w, g.renumc, &nc);
  if (verbosity(w) > 9) xo_send(w, "Sort points:   %d\n", np);
  pxr_sort_unique_ints(w, g.renump, &np);
  g.nrenums = ns;
  g.nrenumc = nc;
  g.nrenump = np;
  g.nvertices = np;
  // Duplicates were dropped by the sort, so a shorter list means a reference used twice: 10, 10,
  // 25 leaves 2 entries for 3 patches. Repeated curve and end numbers are no error, because
  // neighbouring patches share them. The return comes before any patch or curve is renumbered.
  if (ns < g.ns) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 5, "RenumTV: at least two surfaces have the same reference\n");
    return;
  }
  bool moved = false;
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    // Each value looked up here was collected from the same field above, so the search finds it
    // and the result lies in 1..ns.
    p.refs = pxr_find_sorted_int(g.renums, ns, p.refs);
    moved = moved || p.refs != is;
    for (int ic = 1; ic <= p.nc; ++ic) {
      xos_curve &c = p.TC[ic];
      c.refc = pxr_find_sorted_int(g.renumc, nc, c.refc);
      c.iglope[0] = pxr_find_sorted_int(g.renump, np, c.iglope[0]);
      c.iglope[1] = pxr_find_sorted_int(g.renump, np, c.iglope[1]);
    }
  }
  // With every patch already at the place its reference names, the table can stay as it is.
  if (!moved) return;
  auto *sorted = xo_alloc<xos_patch>(w, kOndrelUnit, g.ns + 1LL, "TSnew");
  if (!sorted) return;
  // Records move whole: what they own goes with them; the imported points follow their patches.
  for (int i = 1; g.TI && i <= g.nimp; ++i)
    for (int k = 1; k <= g.TI[i].n; ++k)
      if (g.TI[i].is[k] >= 1 && g.TI[i].is[k] <= g.ns) g.TI[i].is[k] = g.TSMO[g.TI[i].is[k]].refs;
  // The new references are a permutation of 1..ns, so each slot from 1 is filled exactly once. The
  // loop over TI above has to read refs through the old order, hence before the old table goes.
  for (int is = 1; is <= g.ns; ++is) std::memcpy(&sorted[g.TSMO[is].refs], &g.TSMO[is], sizeof(xos_patch));
  // Only the table itself is released; the arrays its records point to now belong to the copies in
  // the sorted table.
  quorvane_free(g.TSMO);
  g.TSMO = sorted;
}

namespace {

// Unit direction leaving end `end` (0 start, 1 end) along a curve; zero
// for a curve without two points.
void leaving(const xos_curve &c, int end, double d[3]) {
  // xyz is packed from 0, three reals a point. For n = 5 the start uses points 0 and 1, the end
  // uses points 4 and 3, so both directions point into the curve. Two coincident points keep the
  // zero vector instead of dividing by 0.
  d[0] = d[1] = d[2] = 0;
  if (!c.xyz || c.n < 2) return;
  const double *p = c.xyz + 3 * (end == 0 ? 0 : c.n - 1), *q = c.xyz + 3 * (end == 0 ? 1 : c.n - 2);
  for (int k = 0; k < 3; ++k) d[k] = q[k] - p[k];
  const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (l > 0) d[0] /= l, d[1] /= l, d[2] /= l;
}

}  // namespace

// Collects the numbers of the short curves, picks a kept end for each, rewrites the local and then
// the global end numbers, and last removes the curves from their patches. The order matters, as
// each step reads what the next one changes.
void topo_collapse(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TSMO || !g.stack_ijk || !g.stack_xyz) return;
  const int cap = g.jmax_stack;
  const double eps = w->xos.eps_collapse;
  // The short curves' numbers (1-based), then their kept end numbers.
  std::int32_t *list = g.stack_ijk, *keep = g.stack_ijk + cap + 1;
  int n = 0;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      const xos_curve &c = g.TSMO[is].TC[ic];
      if (!c.s3d || c.n < 1 || !(c.s3d[c.n] < eps)) continue;
      if (w->xo2d.verb > 49)
        xo_send(w, "topo_collapse: short curve is %d ic %d igloc %d s3d %g eps_collapse %g\n", is, ic, c.refc, c.s3d[c.n],
                eps);
      // The limit is tested before duplicates are removed, so a short curve shared by two patches
      // takes two entries here.
      if (n >= cap) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow (too many curves) %d\n", cap);
        return;
      }
      list[++n] = c.refc;
    }
  if (n == 0) return;
  pxr_sort_unique_ints(w, list, &n);
  // The numbers in the list were read from this same table, which has not changed since, so a
  // match is found for each of them.
  auto first_occurrence = [&](int refc) -> const xos_curve * {
    for (int is = 1; is <= g.ns; ++is)
      for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
        if (g.TSMO[is].TC[ic].refc == refc) return &g.TSMO[is].TC[ic];
    return nullptr;
  };
  // The end whose curves leave it most nearly along one line is merged
  // away; the other is kept.
  for (int k = 1; k <= n; ++k) {
    const xos_curve *s = first_occurrence(list[k]);
    // A dot product of unit vectors is at least -1, so an end with fewer than two curves keeps
    // this lowest score.
    double score[2] = {-1, -1};
    for (int e = 0; e < 2; ++e) {
      const int c = s->iglope[e];
      int count = 0;
      for (int is = 1; is <= g.ns; ++is)
        for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
          const xos_curve &o = g.TSMO[is].TC[ic];
          const int end = o.iglope[0] == c ? 0 : o.iglope[1] == c ? 1 : -1;
          if (end < 0) continue;
          // A curve shared by two patches would otherwise be compared with itself and give a dot
          // product of 1.
          bool seen = false;  // each curve number once
          for (int is2 = 1; is2 <= is && !seen; ++is2)
            for (int ic2 = 1; ic2 <= (is2 == is ? ic - 1 : g.TSMO[is2].nc) && !seen; ++ic2) {
              const xos_curve &p = g.TSMO[is2].TC[ic2];
              seen = p.refc == o.refc && (p.iglope[0] == c || p.iglope[1] == c);
            }
          if (seen) continue;
          if (count >= cap) {
            xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow (too many curves) %d\n", cap);
            return;
          }
          leaving(o, end, g.stack_xyz + 3 * count++);
        }
      for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
          const double *a = g.stack_xyz + 3 * i, *b = g.stack_xyz + 3 * j;
          score[e] = std::max(score[e], a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
        }
    }
    keep[k] = score[1] > score[0] ? s->iglope[1] : s->iglope[0];
  }
  auto short_curve = [&](int refc) { return pxr_find_sorted_int(list, n, refc) > 0; };
  auto position = [&](int refc) { return pxr_find_sorted_int(list, n, refc); };
  // Local numbers: the other end's number leaves each patch.
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    for (int ic = 1; ic <= p.nc; ++ic) {
      const xos_curve &c = p.TC[ic];
      // The position in the sorted list is also the index into keep; 0 means the curve is not
      // short. This pass needs iglope as it was when keep was filled: once the global pass has
      // run, both ends carry one number and cannot be told apart.
      const int k = c.refc >= 1 ? position(c.refc) : 0;
      if (k == 0) continue;
      int d = 0, e = 0;
      if (c.iglope[0] == keep[k]) {
        d = c.ref2d[0], e = c.ref2d[1];
      } else if (c.iglope[1] == keep[k]) {
        d = c.ref2d[1], e = c.ref2d[0];
      } else {
        xo_raise_error(w, kOndrelUnit, __LINE__, 5,
                       "topo_collapse: inconsistency in extremity references: is %d ic %d k %d iglope %d %d keep %d\n",
                       is, ic, k, c.iglope[0], c.iglope[1], keep[k]);
        return;
      }
      if (d == e) continue;
      int top = 0;
      for (int jc = 1; jc <= p.nc; ++jc)
        for (std::int32_t &r : p.TC[jc].ref2d) {
          if (r == e)
            r = d;
          else if (r > e)
            --r;
          top = std::max(top, static_cast<int>(r));
        }
      if (top != p.nvertices) --p.nvertices, --p.nbpoints;
    }
  }
  // Global numbers: the other end becomes the kept one everywhere.
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      const xos_curve &c = g.TSMO[is].TC[ic];
      const int k = c.refc >= 1 ? position(c.refc) : 0;
      // A short curve shared by two patches is met twice. With ends 7 and 9 and 7 kept, the first
      // meeting turns each 9 into 7; at the second both ends read 7 and nothing is left to do.
      if (k == 0 || c.iglope[0] == c.iglope[1]) continue;
      const int kept = keep[k], other = c.iglope[0] == kept ? c.iglope[1] : c.iglope[0];
      for (int js = 1; js <= g.ns; ++js)
        for (int jc = 1; jc <= g.TSMO[js].nc; ++jc)
          for (std::int32_t &x : g.TSMO[js].TC[jc].iglope)
            if (x == other) x = kept;
      for (int j = k + 1; j <= n; ++j)
        if (keep[j] == other) keep[j] = kept;
    }
  // The short curves leave their patches with their arrays.
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    int kept = 0;
    for (int ic = 1; ic <= p.nc; ++ic) {
      xos_curve &c = p.TC[ic];
      if (short_curve(c.refc)) {
        pxr_curve_record_free(&c);
      } else if (++kept != ic) {
        // The copy hands the arrays over to the lower slot. With curves 2 and 4 of 5 short, 3
        // moves to 2 and 5 to 3.
        p.TC[kept] = c;
      }
    }
    // The slots behind the last kept curve still hold pointers that were moved down or freed, so
    // they are reset rather than freed; freeing them would release arrays still in use.
    for (int ic = kept + 1; ic <= p.nc; ++ic) pxr_curve_record_init(&p.TC[ic]);
    p.nc = kept;
  }
}
