// Occurrences of the curves, curve pairs, travel directions of the
// occurrences and the consistent orientation of the patches.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

int verbosity(const xow *w) { return w->xo2d.verb; }

// Sums curve occurrences, not distinct curves: a curve shared by two patches counts twice. The
// result sizes the occurrence list and the work lists of set_cycles.
int total_curves(const xos_glo_block &g) {
  int n = 0;
  for (int is = 1; is <= g.ns; ++is) n += g.TSMO[is].nc;
  return n;
}

// Unit direction from point i to point j (0-based) of a packed 3D polyline; zero stays zero.
qv::vec3 direction(const double *xyz, int i, int j) {
  const qv::vec3 d = qv::vec3::of(xyz + 3 * j) - qv::vec3::of(xyz + 3 * i);
  const double l = qv::norm(d);
  return l > 0 ? d / l : d;
}

// s3d holds the cumulated length from point 1, so its last entry is the curve's length. A curve
// without points or without s3d counts as length 0.
double curve_length(const xos_curve &c) { return c.n >= 1 && c.s3d ? c.s3d[c.n] : 0; }

// The first occurrence of curve g, or false.
bool first_occurrence(const xos_glo_block &g, int refc, int *is, int *ic) {
  // On false, is and ic are left as they came in, so callers preset them with their own fallback.
  if (!g.curv_head || refc < 1 || refc > g.ncurv_head) return false;
  // Entries are numbered from 1, and entry k fills curv_list[3k-3 .. 3k-1] with the next entry,
  // the patch and the curve. A next value of 0 ends the chain.
  const int k = g.curv_head[refc];
  if (k < 1 || k > g.ncurv_list) return false;
  *is = g.curv_list[3 * k - 2];
  *ic = g.curv_list[3 * k - 1];
  return true;
}

}  // namespace

// Chains the occurrences of each compressed curve reference, with curv_head giving the first
// entry. Occurrences with an imposed discretisation go to the front, which makes them the
// reference that first_occurrence returns. For a curve in patches 1, 2 and 3 where just patch 3
// imposes, the chain reads 3, 1, 2.
void pxr_build_curve_occurrences(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TSMO) return;
  const int ncurves = g.nrenumc;
  const int entries = total_curves(g);
  quorvane_free(g.curv_head);
  quorvane_free(g.curv_list);
  g.curv_list = nullptr;
  // Both counts drop to 0 before the allocations, so an early return leaves tables that readers
  // reject by their bounds tests.
  g.ncurv_head = g.ncurv_list = 0;
  // curv_head and tail are read before they are first written, so the chains depend on getting
  // zero-filled arrays here.
  if (!(g.curv_head = xo_alloc<std::int32_t>(w, kOndrelUnit, ncurves + 1LL, "xow->xos_glo.curv_head"))) return;
  if (!(g.curv_list = xo_alloc<std::int32_t>(w, kOndrelUnit, 3LL * entries, "xow->xos_glo.curv_list"))) return;
  g.ncurv_head = ncurves;
  // Last entry of each curve's chain, for appending in patch order.
  std::int32_t *tail = xo_alloc<std::int32_t>(w, kOndrelUnit, ncurves + 1LL, "tail");
  // ncurv_list is still 0 at this point, so walks over the unfilled chains stop at their first
  // test.
  if (!tail) return;
  int k = 0;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      const xos_curve &c = g.TSMO[is].TC[ic];
      ++k;
      std::int32_t *e = g.curv_list + 3 * k - 3;
      e[1] = is;
      e[2] = ic;
      const int refc = c.refc;
      // The entry keeps its patch and curve but is linked nowhere, so no walk from curv_head
      // reaches it.
      if (refc < 1 || refc > ncurves) continue;  // not a compressed reference: no chain
      const int face = g.renums && is <= g.nrenums ? g.renums[is] : is;
      const bool imposed =
          g.edge_has_required_discretisation && g.edge_has_required_discretisation(w, face, c.iedge) != 0;
      if (imposed) {
        e[0] = g.curv_head[refc];
        g.curv_head[refc] = k;
        // An imposed entry becomes the tail just when the chain was empty. Otherwise the old tail
        // must stay, or the next append would cut entries off.
        if (!tail[refc]) tail[refc] = k;
      } else {
        e[0] = 0;
        if (tail[refc])
          g.curv_list[3 * tail[refc] - 3] = k;
        else
          g.curv_head[refc] = k;
        tail[refc] = k;
      }
    }
  quorvane_free(tail);
  // Set last, because this count is what makes the chain entries valid to readers.
  g.ncurv_list = entries;
  if (verbosity(w) > 69) {
    xo_send(w, "\n    GLOBAL:    Curve    LOCAL:   Surface     Curve\n");
    for (int c = 1; c <= ncurves; ++c) {
      int is = 0, ic = 0;
      first_occurrence(g, c, &is, &ic);
      xo_send(w, "          %10d          %10d%10d\n", c, is, ic);
    }
  }
}

// Flags curves that join the same two end points while being different curves. Occurrences are
// bucketed by their lower end and compared on the higher one, so direction does not matter: curve
// 5 from 2 to 7 and curve 6 from 7 to 2 both get cycle 1. Occurrences of one curve in two patches
// share refc and are not flagged by each other.
void set_cycles(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TSMO) return;
  if (verbosity(w) > 9) xo_send(w, "set_cycles\n");
  int highest = 0;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      xos_curve &c = g.TSMO[is].TC[ic];
      c.cycle = 0;
      highest = std::max({highest, c.iglope[0], c.iglope[1]});
    }
  const int entries = total_curves(g);
  // Each allocation is tried only after the one before it succeeded, so testing list_ig alone
  // covers the five arrays.
  std::int32_t *head = xo_alloc<std::int32_t>(w, kOndrelUnit, highest + 1LL, "head");
  std::int32_t *next = head ? xo_alloc<std::int32_t>(w, kOndrelUnit, entries + 1LL, "list_next") : nullptr;
  std::int32_t *list_is = next ? xo_alloc<std::int32_t>(w, kOndrelUnit, entries + 1LL, "list_is") : nullptr;
  std::int32_t *list_ic = list_is ? xo_alloc<std::int32_t>(w, kOndrelUnit, entries + 1LL, "list_ic") : nullptr;
  std::int32_t *list_ig = list_ic ? xo_alloc<std::int32_t>(w, kOndrelUnit, entries + 1LL, "list_ig") : nullptr;
  if (list_ig) {
    int k = 0;
    for (int is = 1; is <= g.ns; ++is)
      for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
        xos_curve &c = g.TSMO[is].TC[ic];
        const int lo = std::min(c.iglope[0], c.iglope[1]), hi = std::max(c.iglope[0], c.iglope[1]);
        // lo indexes head, so a curve with a negative end is left out and keeps cycle 0.
        if (lo < 0) continue;
        int last = 0;
        for (int e = head[lo]; e; e = next[e]) {
          xos_curve &o = g.TSMO[list_is[e]].TC[list_ic[e]];
          if (list_ig[e] == hi && o.refc != c.refc) o.cycle = c.cycle = 1;
          // The scan runs to the end of the bucket without stopping at a match. It flags all
          // matching partners and also finds the tail to append to.
          last = e;
        }
        ++k;
        next[k] = 0;
        list_is[k] = is;
        list_ic[k] = ic;
        list_ig[k] = hi;
        if (last)
          next[last] = k;
        else
          head[lo] = k;
      }
  }
  for (std::int32_t *p : {head, next, list_is, list_ic, list_ig}) quorvane_free(p);
}

// Compares the travel of occurrence 2 with occurrence 1: 1 for the same way, -1 for opposite ways,
// 0 for a collapsed curve. On mismatched ends it raises status 4 and leaves sens unwritten.
void set_sens_parcours(xow *w, int is1, int ic1, int is2, int ic2, int *sens) {
  const xos_glo_block &g = w->xos_glo;
  const xos_curve &c1 = g.TSMO[is1].TC[ic1];
  const xos_curve &c2 = g.TSMO[is2].TC[ic2];
  const int a1 = c1.iglope[0], b1 = c1.iglope[1], a2 = c2.iglope[0], b2 = c2.iglope[1];
  if (!((a1 == a2 && b1 == b2) || (a1 == b2 && b1 == a2))) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "set_sens_parcours: wrong iglope %d %d - %d %d - %d %d %d %d\n", is1,
                   ic1, is2, ic2, a1, b1, a2, b2);
    return;
  }
  // With two distinct ends the end numbers settle the direction. Closed curves fall through to the
  // tangent test.
  if (a1 != b1) {
    *sens = a1 == a2 ? 1 : -1;
    return;
  }
  if (g.use_deprecated_lineic_mesher && curve_length(c1) <= w->xos.topo_eps1) {
    *sens = 0;
    return;
  }
  if (c1.n < 2 || c2.n < 2 || !c1.xyz || !c2.xyz) {
    *sens = 1;  // no tangent to compare: taken as running together
    return;
  }
  // t1 leaves the common point along curve 1, and r1 leaves it backwards from the last point. The
  // one closer to t2 wins: with t1 = (0, 1, 0), r1 = (0, -1, 0) and t2 = (0, -1, 0) the products
  // are -1 and 1, so sens is -1. A tie also gives -1.
  const qv::vec3 t1 = direction(c1.xyz, 0, 1), r1 = direction(c1.xyz, c1.n - 1, c1.n - 2);
  const qv::vec3 t2 = direction(c2.xyz, 0, 1);
  *sens = qv::dot(t1, t2) > qv::dot(r1, t2) ? 1 : -1;
}

// Sets the travel direction of each occurrence against the first one in its chain, so
// pxr_build_curve_occurrences has to run before it.
void pxr_set_travel_directions(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TSMO) return;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      xos_curve &c = g.TSMO[is].TC[ic];
      // An occurrence without a chain is compared with itself and therefore counts as a first
      // occurrence.
      int is0 = is, ic0 = ic;
      first_occurrence(g, c.refc, &is0, &ic0);
      if (is0 == is && ic0 == ic) {
        const bool collapsed = c.iglope[0] == c.iglope[1] && g.use_deprecated_lineic_mesher &&
                               curve_length(c) <= w->xos.topo_eps1;
        c.sens = collapsed ? 0 : 1;
        continue;
      }
      set_sens_parcours(w, is0, ic0, is, ic, &c.sens);
      if (w->error.status) return;
      // The first occurrence keeps the only 3D points of the curve.
      quorvane_free(c.xyz);
      c.xyz = nullptr;
      // The lengths are rescaled so that occurrences agree on them. With L = 2 and L0 = 3, an
      // inner value of 1 becomes 1.5.
      const double L = curve_length(c), L0 = curve_length(g.TSMO[is0].TC[ic0]);
      if (L != 0 && L != L0 && c.s3d) {
        c.s3d[1] = 0;
        for (int i = 2; i <= c.n - 1; ++i) c.s3d[i] *= L0 / L;
        // The end is assigned rather than multiplied, so rounding cannot make it differ from L0.
        c.s3d[c.n] = L0;
      }
    }
}

namespace {

// Where the edge {a, b} starts in the first valid triangle of a patch mesh
// holding it, read in its vertex order; 0 when none.
int edge_start(const xos_patch &p, int a, int b, bool distinct) {
  // iglops turns the patch's own vertex numbers into global ones, which is what lets edges of two
  // patches be compared.
  const xo_ms &m = p.ms2d;
  if (!m.F || !p.iglops) return 0;
  for (int t = 0; t < m.jmax_F; ++t) {
    // References outside 1..nsubdomains mark triangles that are not part of the patch. FRef counts
    // from 1 while t counts from 0.
    if (m.FRef && (m.FRef[t + 1] < 1 || m.FRef[t + 1] > m.nsubdomains)) continue;
    const int v[3] = {p.iglops[m.F[3 * t]], p.iglops[m.F[3 * t + 1]], p.iglops[m.F[3 * t + 2]]};
    if (distinct && (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])) continue;
    for (int k = 0; k < 3; ++k) {
      const int s = v[k], e = v[(k + 1) % 3];
      if ((s == a && e == b) || (s == b && e == a)) return s;
    }
  }
  return 0;
}

}  // namespace

void set_surforient(xow *w, int is1, int is2, int g3) {
  xos_glo_block &g = w->xos_glo;
  const xos_curve *c = g.C3D && g3 >= 1 && g3 <= g.C3D->nc ? &g.C3D->TC[g3] : nullptr;
  // The first edge of the curve carries the comparison, so its two end numbers must differ, or its
  // direction could not be read.
  if (!c || c->n < 2 || !c->iglopc || c->iglopc[1] == c->iglopc[2]) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 5, "set_surforient: curve %d is degenerate\n", g3);
    return;
  }
  const int a = c->iglopc[1], b = c->iglopc[2];
  const xos_patch *mesh = g.TC2D;
  const int f1 = mesh ? edge_start(mesh[is1], a, b, true) : 0;
  if (!f1) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 5,
                   "set_surforient: curve %d is shared by is1 %d and is2 %d but first edge not found in is1\n", g3, is1,
                   is2);
    return;
  }
  // If the edge {10, 11} is read from 10 in is1 and from 11 in is2, the starts differ and is2
  // takes the sign of is1. Equal starts give the opposite sign.
  const int f2 = edge_start(mesh[is2], a, b, false);
  if (!f2) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 5,
                   "set_surforient: curve %d is shared by is1 %d and is2 %d but first edge not found in is2\n", g3, is1,
                   is2);
    return;
  }
  // Opposite traversals of the shared edge: the same orientation.
  g.TSMO[is2].surforient = f1 != f2 ? g.TSMO[is1].surforient : -g.TSMO[is1].surforient;
}

// Spreads one orientation over patches connected by shared curves, with a stack instead of
// recursion. A key of 0 leaves the orientations alone, and other keys count by their sign.
void xos_surforient(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const int key = w->xos.surforient;
  if (key == 0 || !g.TSMO || g.ns < 1) return;
  const int s = key >= 1 ? 1 : -1;
  if (verbosity(w) > 9) {
    xo_send(w, "\n-------- xos_surforient - ");
    print_time_stamp(w);
    if (key == s)
      xo_send(w, "surforient %d\n", s);
    else
      xo_send(w, "surforient %d --> %d\n", key, s);
  }
  // 0 means not reached yet. The walk and the search for a new seed both rely on it.
  for (int is = 1; is <= g.ns; ++is) g.TSMO[is].surforient = 0;
  // Each patch is pushed once (when it gets its orientation): ns entries suffice.
  std::int32_t *stack = xo_alloc<std::int32_t>(w, kOndrelUnit, g.ns + 1LL, "surforient stack");
  if (!stack) return;
  int seed = 1;
  g.TSMO[seed].surforient = s;
  int top = 0;
  stack[++top] = seed;
  for (;;) {
    while (top > 0) {
      const int p = stack[top--];
      for (int ic = 1; ic <= g.TSMO[p].nc; ++ic) {
        const int refc = g.TSMO[p].TC[ic].refc;
        if (!g.curv_head || refc < 1 || refc > g.ncurv_head) continue;
        // The bounds test ends the walk at the 0 that closes a chain and also at an entry number
        // out of range.
        for (int k = g.curv_head[refc]; k >= 1 && k <= g.ncurv_list; k = g.curv_list[3 * k - 3]) {
          const int r = g.curv_list[3 * k - 2];
          // Skips the patch itself, which appears twice in a chain when a curve is its seam, and
          // patches already oriented.
          if (r == p || r < 1 || r > g.ns || g.TSMO[r].surforient != 0) continue;
          set_surforient(w, p, r, refc);
          if (w->error.status) {
            w->error.status = 0;  // left for another path or another seed
            continue;
          }
          stack[++top] = r;
        }
      }
    }
    // A patch still at 0 has no usable path to the earlier seeds. It starts a group of its own
    // with the same sign s, so one patch at least is settled per round and the loop ends.
    int next = 0;
    for (int is = 1; is <= g.ns && !next; ++is)
      if (g.TSMO[is].surforient == 0) next = is;
    if (!next) break;
    xo_send(w, "xos_surforient: warning, patch %d is not on the same surface as the seed patch %d\n", next, seed);
    seed = next;
    g.TSMO[seed].surforient = s;
    stack[++top] = seed;
  }
  quorvane_free(stack);
  if (verbosity(w) > 69)
    for (int is = 1; is <= g.ns; ++is) xo_send(w, "patch %d: surforient = %d\n", is, g.TSMO[is].surforient);
}

// Tells whether segment RS meets the outline of a rectangle around PQ that reaches x times the
// length of PQ to either side. With P = (0, 0), Q = (10, 0) and x = 0.1 the corners are (0, -1),
// (10, -1), (10, 1) and (0, 1). A segment wholly inside touches no side and gives 0.
int pxr_segment_crosses_band(const double P[2], const double Q[2], const double R[2], const double S[2], double x) {
  const double n[2] = {-x * (Q[1] - P[1]), x * (Q[0] - P[0])};
  const double A[2] = {P[0] - n[0], P[1] - n[1]}, B[2] = {Q[0] - n[0], Q[1] - n[1]};
  const double E[2] = {Q[0] + n[0], Q[1] + n[1]}, D[2] = {P[0] + n[0], P[1] + n[1]};
  // The sign tells on which side of the line ab the point p lies, and 0 means on the line.
  auto side = [](const double *a, const double *b, const double *p) {
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
  };
  // Touching counts as meeting: only both ends strictly on one side
  // separate. Segments on one line meet only where they overlap (a band
  // side on the line of a neighbouring curve crosses none of its far edges).
  auto meet = [&](const double *a, const double *b) {
    const double r = side(a, b, R), s = side(a, b, S);
    if (r == 0 && s == 0) {
      // Overlap on one line is tested on the axis where the side is longer, since its extent on
      // the other axis may be zero.
      const int k = std::fabs(b[0] - a[0]) >= std::fabs(b[1] - a[1]) ? 0 : 1;
      return std::max(std::min(a[k], b[k]), std::min(R[k], S[k])) <= std::min(std::max(a[k], b[k]), std::max(R[k], S[k]));
    }
    return !(r * s > 0) && !(side(R, S, a) * side(R, S, b) > 0);
  };
  const double *sides[4][2] = {{A, B}, {B, E}, {E, D}, {D, A}};
  for (const auto &s : sides)
    if (meet(s[0], s[1])) return 1;
  return 0;
}
