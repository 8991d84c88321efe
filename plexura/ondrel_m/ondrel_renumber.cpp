// Null patches and the compression of patch, curve and end references to
// 1..n, the patches then sorted by reference.

#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/ondrel_m/ondrel.h"
#include "plexura/xoqms_m/xoshare_tokens.h"

namespace {

int verbosity(const xow *w) { return w->xo2d.verb; }

// The s3d value at n is taken as the curve's length; a closed curve without points or arc lengths
// counts as zero length.
bool degenerate_closed(const xos_curve &c, double eps) {
  return c.iglope[0] == c.iglope[1] && (c.n < 1 || !c.s3d || c.s3d[c.n] <= eps);
}

}  // namespace

// Works in place on a 1-based list: 7 3 7 5 becomes 3 5 7 with *count = 3. Entries past the new
// count are left over and must not be read.
void pxr_sort_unique_ints(xow *, std::int32_t *list, int *count) {
  if (*count < 2) return;
  pxr_heapsort_ints(list, *count);
  int kept = 1;
  for (int k = 2; k <= *count; ++k)
    if (list[k] != list[kept]) list[++kept] = list[k];
  *count = kept;
}

// No patch is removed here: null ones are counted and, where possible, marked. A patch is null
// when all its curves are degenerate, so one without curves is null too.
void pxr_eliminate_null_patches(xow *w) {
  xos_glo_block &g = w->xos_glo;
  g.nnull_patches = 0;
  if (!g.TSMO) return;
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    bool null = true;
    for (int ic = 1; ic <= p.nc && null; ++ic) null = degenerate_closed(p.TC[ic], w->xos.topo_eps1);
    if (!null) continue;
    ++g.nnull_patches;
    // The mark of a null patch with curves: its first arc length set to 1.
    if (p.nc >= 1 && p.TC[1].s2d && p.TC[1].n >= 1) p.TC[1].s2d[1] = 1.0;
    if (verbosity(w) > 9) xo_send(w, "Warning: null patch %d (refs %d), nc = %d\n", is, p.refs, p.nc);
  }
}

// Each table maps a new number back to the old reference: patch references 10, 4, 7 give renums 4,
// 7, 10, and the patches become 3, 1, 2. A second call would find 1..n already and replace the
// tables by identities, losing the original references.
void RenumTV(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TSMO) return;
  long long curves = 0;
  for (int is = 1; is <= g.ns; ++is) curves += g.TSMO[is].nc;
  const long long points = 2 * curves;
  quorvane_free(g.renums);
  quorvane_free(g.renumc);
  quorvane_free(g.renump);
  // Cleared before the allocations, so that an early return leaves no pointer to freed memory;
  // renums is overwritten by its own allocation.
  g.renumc = g.renump = nullptr;
  g.nrenums = g.nrenumc = g.nrenump = 0;
  if (!(g.renums = xo_alloc<std::int32_t>(w, kOndrelUnit, g.ns + 1LL, "xow->xos_glo.renums"))) return;
  if (!(g.renumc = xo_alloc<std::int32_t>(w, kOndrelUnit, curves + 1, "xow->xos_glo.renumc"))) return;
  if (!(g.renump = xo_alloc<std::int32_t>(w, kOndrelUnit, points + 1, "xow->xos_glo.renump"))) return;
  int ns = 0, nc = 0, np = 0;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &p = g.TSMO[is];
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
  // The new reference is the patch's slot in the sorted array, so two patches sharing one would
  // land on the same slot. The patches still hold their old references at this point.
  if (ns < g.ns) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 5, "RenumTV: at least two surfaces have the same reference\n");
    return;
  }
  bool moved = false;
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    p.refs = pxr_find_sorted_int(g.renums, ns, p.refs);
    moved = moved || p.refs != is;
    for (int ic = 1; ic <= p.nc; ++ic) {
      xos_curve &c = p.TC[ic];
      c.refc = pxr_find_sorted_int(g.renumc, nc, c.refc);
      c.iglope[0] = pxr_find_sorted_int(g.renump, np, c.iglope[0]);
      c.iglope[1] = pxr_find_sorted_int(g.renump, np, c.iglope[1]);
    }
  }
  // When every patch already sits at its own number, the array stays where it is.
  if (!moved) return;
  auto *sorted = xo_alloc<xos_patch>(w, kOndrelUnit, g.ns + 1LL, "TSnew");
  if (!sorted) return;
  // Records move whole: what they own goes with them.
  for (int is = 1; is <= g.ns; ++is) std::memcpy(&sorted[g.TSMO[is].refs], &g.TSMO[is], sizeof(xos_patch));
  // Only the array of records is freed; the curves and other arrays they point to now belong to
  // the copies.
  quorvane_free(g.TSMO);
  g.TSMO = sorted;
}
