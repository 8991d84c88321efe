// Twin curves found geometrically: boundary curves of the patches that
// join the same two ends and lie on each other share one 3D curve.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

namespace {

// Swaps just the packed xyz triples; t, s2d, s3d and uv keep their order, so a caller has to
// reverse again before these are read together. A second call restores the points, and a curve of
// zero or one point stays as it is.
void reverse_points(xos_curve &c) {
  for (int a = 0, b = c.n - 1; a < b; ++a, --b)
    for (int d = 0; d < 3; ++d) std::swap(c.xyz[3 * a + d], c.xyz[3 * b + d]);
}

// End numbers match in either order, so 4-9 equals 9-4. This is a cheap filter ahead of the
// geometric comparison.
bool same_ends(const xos_curve &a, const xos_curve &b) {
  return (a.iglope[0] == b.iglope[0] && a.iglope[1] == b.iglope[1]) ||
         (a.iglope[0] == b.iglope[1] && a.iglope[1] == b.iglope[0]);
}

}  // namespace

// Tests the interior points of B in order against the segments of A. The first and last points of
// B are not tested, so the caller has to know that they match. Because k carries over from one
// point to the next and moves only forward, both polylines must run the same way. With nb at 2 or
// less there is nothing to test and the result is 1.
int pxr_points_near_polyline(const double *A, int na, const double *B, int nb, double tol2) {
  int k = 0;  // the current segment of A, from point k to k + 1 (from 0)
  for (int p = 1; p <= nb - 2; ++p) {
    for (;; ++k) {
      // For na = 3 the segments are 0 and 1; reaching k = 2 means that no remaining segment of A
      // lies near this point.
      if (k + 1 >= na) return 0;
      double t = 0, d2 = 0;
      pxr_project_point_segment_3d(B + 3 * p, A + 3 * k, A + 3 * (k + 1), &t, &d2);
      if (d2 <= tol2) break;
    }
  }
  return 1;
}

// set_sens_parcours gives the relative direction of the two curves: 0 ends the test, and -1 has
// the second curve turned round while it is compared. A raised error also returns 0, so callers
// must check the error status to tell it from a plain mismatch.
int pxr_curves_coincide(xow *w, int is1, int ic1, int is2, int ic2) {
  xos_glo_block &g = w->xos_glo;
  int sens = 0;
  set_sens_parcours(w, is1, ic1, is2, ic2, &sens);
  if (w->error.status) return 0;
  if (sens == 0) return 0;
  const xos_curve &c1 = g.TSMO[is1].TC[ic1];
  xos_curve &c2 = g.TSMO[is2].TC[ic2];
  // Without points on both sides nothing can be measured: two curves of at most two points pass on
  // their direction alone, a longer one fails.
  if (!c1.xyz || !c2.xyz) return c1.n <= 2 && c2.n <= 2;
  if (sens == -1) reverse_points(c2);
  const double tol2 = w->xos.topo_eps2 * w->xos.topo_eps2;
  // Both tests are needed. If c2 has two points it has no interior and the first test passes
  // whatever c1 looks like; the second then measures c1's interior points against c2's one
  // segment.
  const int r = pxr_points_near_polyline(c1.xyz, c1.n, c2.xyz, c2.n, tol2) &&
                pxr_points_near_polyline(c2.xyz, c2.n, c1.xyz, c1.n, tol2);
  // No return lies between the two reversals, so c2 leaves with its points in the order they came
  // in.
  if (sens == -1) reverse_points(c2);
  return r;
}

// Numbers the curves 1..n over all patches, merges the labels of coincident ones and writes the
// labels back, so twins end with equal refc and the numbers may have gaps. If an error stops the
// search, the curves keep their plain sequence numbers.
void topo_curves_1(xow *w) {
  xos_glo_block &g = w->xos_glo;
  int n = 0;
  for (int is = 1; is <= g.ns; ++is) n += g.TSMO[is].nc;
  std::int32_t *tconf = ondrel_alloc<std::int32_t>(w, n + 1LL, "tconf");
  if (!tconf) return;
  // During the search refc is the index into tconf, which is why merged labels stay in tconf until
  // the last comparison is done. With patches of 3 and 2 curves, the second patch gets 4 and 5.
  for (int is = 1, k = 0; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) g.TSMO[is].TC[ic].refc = ++k, tconf[k] = k;
  for (int i = 1; i <= g.ns && !w->error.status; ++i)
    for (int a = 1; a <= g.TSMO[i].nc && !w->error.status; ++a) {
      const xos_curve &A = g.TSMO[i].TC[a];
      if (A.typc != 1) continue;
      // Starting at patch i, and at a + 1 within it, visits each unordered pair once.
      for (int j = i; j <= g.ns && !w->error.status; ++j)
        for (int b = j == i ? a + 1 : 1; b <= g.TSMO[j].nc; ++b) {
          const xos_curve &B = g.TSMO[j].TC[b];
          if (B.typc != 1 || tconf[A.refc] == tconf[B.refc] || !same_ends(A, B)) continue;
          if (pxr_curves_coincide(w, i, a, j, b)) merge_labels(tconf, n, A.refc, B.refc);
          if (w->error.status) break;
        }
    }
  if (!w->error.status)
    for (int is = 1; is <= g.ns; ++is)
      for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
        xos_curve &c = g.TSMO[is].TC[ic];
        c.refc = tconf[c.refc];
      }
  ondrel_release(tconf);
}

// Each usable curve picks the curve nearest to its middle, and two curves become one when they
// pick each other. No distance limit applies; the mutual choice decides. The pair's
// larger-numbered curve then gives up its reference and end numbers throughout the model.
void topo_curves_3(xow *w) {
  xos_glo_block &g = w->xos_glo;
  int total = 0;
  for (int is = 1; is <= g.ns; ++is) total += g.TSMO[is].nc;
  // Per curve by its sequence number: its place and its partner's number.
  std::int32_t *where = ondrel_alloc<std::int32_t>(w, 2LL * (total + 1), "where");
  // partner[x] is read before it is first written, with 0 meaning none, so the entries have to
  // start at zero.
  std::int32_t *partner = where ? ondrel_alloc<std::int32_t>(w, total + 1LL, "partner") : nullptr;
  if (!partner) return ondrel_release(where);
  auto curve = [&](int d) -> xos_curve & { return g.TSMO[where[2 * d]].TC[where[2 * d + 1]]; };
  for (int is = 1, d = 0; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) ++d, where[2 * d] = is, where[2 * d + 1] = ic;
  const double eps1 = w->xos.topo_eps1;
  // A curve that closes on itself with a total 3D length s3d[n] of at most topo_eps1 is a point in
  // effect and takes no part in the pairing.
  auto usable = [&](const xos_curve &c) {
    const bool closed_point = c.iglope[0] == c.iglope[1] && c.s3d && c.n >= 1 && c.s3d[c.n] <= eps1;
    return c.typc == 1 && c.xyz && c.n >= 1 && !closed_point;
  };
  for (int x = 1; x <= total; ++x) {
    const xos_curve &X = curve(x);
    if (!usable(X)) continue;
    double M[3];
    // Two points are averaged; otherwise a stored point serves as the middle. For n = 5 the index
    // is (5 + 1) / 2 - 1 = 2, the centre; for n = 4 it is 1, the second of four.
    for (int k = 0; k < 3; ++k)
      M[k] = X.n == 2 ? (X.xyz[k] + X.xyz[3 + k]) / 2 : X.xyz[3 * ((X.n + 1) / 2 - 1) + k];
    double best = 0;
    for (int y = 1; y <= total; ++y) {
      const xos_curve &Y = curve(y);
      if (y == x || !usable(Y) || Y.n < 2) continue;
      for (int k = 1; k < Y.n; ++k) {
        double t = 0, d2 = 0;
        pxr_project_point_segment_3d(M, Y.xyz + 3 * (k - 1), Y.xyz + 3 * k, &t, &d2);
        if (!partner[x] || d2 < best) best = d2, partner[x] = y;
      }
    }
  }
  auto replace_end = [&](int from, int to) {
    for (int is = 1; is <= g.ns; ++is)
      for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
        for (int e = 0; e < 2; ++e)
          if (g.TSMO[is].TC[ic].iglope[e] == from) g.TSMO[is].TC[ic].iglope[e] = to;
  };
  for (int x = 1; x <= total; ++x) {
    const int i = where[2 * x], j = where[2 * x + 1], y = partner[x];
    if (!y) {
      xo_send(w, "topo_curves_3: degenerated curve %d %d\n", i, j);
      continue;
    }
    if (partner[y] != x) {
      // z is 0 when y found no partner, for instance when x has a single point and so cannot be a
      // candidate itself.
      const int z = partner[y];
      xo_send(w, "topo_curves_3: middle of curve %d %d is on %d %d, but middle of curve %d %d is on %d %d\n",
              i, j, where[2 * y], where[2 * y + 1], where[2 * y], where[2 * y + 1], z ? where[2 * z] : 0,
              z ? where[2 * z + 1] : 0);
      continue;
    }
    if (y < x) continue;  // the pair is handled from its smaller number
    const xos_curve &X = curve(x);
    // The reference of the smaller-numbered curve survives. Every curve carrying h changes, not
    // just y, so curves that already shared y's reference come along.
    const int l = X.refc, h = curve(y).refc;
    if (l == h) continue;
    for (int z = 1; z <= total; ++z) {
      xos_curve &Z = curve(z);
      if (Z.refc != h) continue;
      Z.refc = l;
      // Both old end numbers are read first, since replace_end rewrites Z too. With X from 3 to 8
      // and Z from 12 to 11 running the other way, G is 8 and H is 3, so 12 becomes 8 and 11
      // becomes 3.
      const int B = Z.iglope[0], K = Z.iglope[1];
      // Z runs like X when its start is no nearer X's end than X's start.
      const bool forward =
          !Z.xyz || !X.xyz || qv::dist2_3(X.xyz + 3 * (X.n - 1), Z.xyz) >= qv::dist2_3(X.xyz, Z.xyz);
      const int G = forward ? X.iglope[0] : X.iglope[1], H = forward ? X.iglope[1] : X.iglope[0];
      replace_end(B, G);
      replace_end(K, H);
    }
  }
  ondrel_release(where);
  ondrel_release(partner);
}

namespace {

bool same_end_points(const xos_curve &a, const xos_curve &b) {
  return (a.iglope[0] == b.iglope[0] && a.iglope[1] == b.iglope[1]) ||
         (a.iglope[0] == b.iglope[1] && a.iglope[1] == b.iglope[0]);
}

}  // namespace

// chain holds record numbers from 1, and a record is five integers in tab: state, patch, curve and
// the two end numbers. State 0 is unused, -1 taken into a chain, -2 paired. Paired records are
// still compared, so a third coincident curve gets the same reference as the first two.
void pxr_pair_twin_curves(xow *w, const std::int32_t *chain, int length, std::int32_t *tab) {
  xos_glo_block &g = w->xos_glo;
  auto rec = [&](int k) { return tab + 5 * (chain[k] - 1); };
  for (int i = 1; i <= length; ++i)
    for (int j = i + 1; j <= length; ++j) {
      std::int32_t *a = rec(i), *b = rec(j);
      xos_curve &A = g.TSMO[a[1]].TC[a[2]], &B = g.TSMO[b[1]].TC[b[2]];
      if (!same_end_points(A, B)) continue;
      const int twins = pxr_curves_coincide(w, a[1], a[2], b[1], b[2]);
      if (w->error.status) return;
      if (!twins) continue;
      B.refc = A.refc;
      a[0] = b[0] = -2;
    }
}

// Counts how many curves carry each reference, strings those found once into chains by their end
// numbers, and looks for twins within each chain. The references must have been set before this
// runs.
void topo_curves_4(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const int v = w->xo2d.verb;
  if (v > 19) xo_send(w, "topo_curves_4 ns %d\n", g.ns);
  int total = 0;
  for (int is = 1; is <= g.ns; ++is) total += g.TSMO[is].nc;
  if (g.ns < 1 || total < 2) return;
  std::int32_t *tgloc = ondrel_alloc<std::int32_t>(w, total + 1LL, "tgloc");
  if (!tgloc) return;
  int highest = 0;
  for (int is = 1, k = 0; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
      tgloc[++k] = g.TSMO[is].TC[ic].refc, highest = std::max(highest, tgloc[k]);
  if (v > 9) xo_send(w, "Sort curves: %d\n", total);
  pxr_heapsort_ints(tgloc, total);
  // Single references, compacted in place at the front.
  int singles = 0, doubles = 0, more = 0;
  // After the sort a run from k to m is one reference: 3 3 5 7 7 7 gives one double, one single
  // and one triple. Singles can be written back at the front because their count cannot pass k.
  for (int k = 1; k <= total;) {
    int m = k;
    while (m + 1 <= total && tgloc[m + 1] == tgloc[k]) ++m;
    const int count = m - k + 1;
    if (count == 1)
      tgloc[++singles] = tgloc[k];
    else if (count == 2)
      ++doubles;
    else {
      ++more;
      if (v > 9) xo_send(w, "Warning: boundary curve with reference %d appears %d times\n", tgloc[k], count);
    }
    k = m + 1;
  }
  if (v > 9) {
    xo_send(w, "Info: number of boundary curves:\n");
    xo_send(w, "- belonging to <= 1 patch:   %d\n", singles);
    xo_send(w, "- belonging to == 2 patches: %d\n", doubles);
    xo_send(w, "- belonging to >= 3 patches: %d (%s)\n", more, more > 0 ? "NON-manifold" : "manifold");
    xo_send(w, "- total: %d + %d + %d = %d\n", singles, doubles, more, singles + doubles + more);
  }
  // Room for the pieces the chain projections cut, at most a stack's worth.
  const int capacity = singles + g.jmax_stack;
  std::int32_t *tab = ondrel_alloc<std::int32_t>(w, 5LL * capacity, "tab");
  int records = 0;
  for (int is = 1; tab && is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      const xos_curve &c = g.TSMO[is].TC[ic];
      // A curve with the same point number at both ends is left out, as it has no free end to
      // chain by.
      if (!pxr_find_sorted_int(tgloc, singles, c.refc) || c.iglope[0] == c.iglope[1]) continue;
      std::int32_t *r = tab + 5 * records++;
      r[0] = 0, r[1] = is, r[2] = ic, r[3] = c.iglope[0], r[4] = c.iglope[1];
    }
  std::int32_t *compo = tab ? ondrel_alloc<std::int32_t>(w, capacity + 1LL, "compo") : nullptr;
  // Starts from the highest reference in use and goes to topo_project_dps by address, so the count
  // carries over from one chain to the next.
  int refc = highest;
  while (compo && !w->error.status) {
    int start = 0;
    // The chain grows from the second end of its first record. With records 4-9, 12-9 and 12-4,
    // current starts at 9, moves to 12 with the second record and to 4 with the third, and the
    // chain stops at three.
    for (int r = 1; r <= records && !start; ++r)
      if (tab[5 * (r - 1)] == 0) start = r;
    if (!start) break;
    int length = 0, current = tab[5 * (start - 1) + 4];
    tab[5 * (start - 1)] = -1;
    compo[++length] = start;
    for (bool grew = true; grew;) {
      grew = false;
      for (int r = 1; r <= records && !grew; ++r) {
        std::int32_t *x = tab + 5 * (r - 1);
        if (x[0] != 0 || (x[3] != current && x[4] != current)) continue;
        x[0] = -1;
        compo[++length] = r;
        current = x[3] == current ? x[4] : x[3];
        grew = true;
      }
    }
    pxr_pair_twin_curves(w, compo, length, tab);
    if (w->error.status) break;
    int left = 0;
    // Paired records drop out in place. A remainder of two is not projected. Otherwise the
    // projection gets the chain length and record count by address, and the pairing runs again
    // over its result.
    for (int k = 1; k <= length; ++k)
      if (tab[5 * (compo[k] - 1)] != -2) compo[++left] = compo[k];
    if (left > 0 && left != 2) {
      topo_project_dps(w, compo, capacity, &left, tab, capacity, &records, &refc);
      if (w->error.status) break;
      pxr_pair_twin_curves(w, compo, left, tab);
    }
  }
  // The identified curves among the intermediate files.
  if (w->xos.intermedfile == 1 && tab && !w->error.status)
    for (const char *name : {"intermed-smo4-1.mesh", "intermed-smo4-2.mesh"}) {
      if (!xo_dir_file_name(w, name)) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 3, "file name too long: %s%s\n", w->file_dir, name);
        break;
      }
      pxr_write_curve_table_mesh(w, tab, records);
      if (w->error.status) break;
    }
  ondrel_release(compo);
  ondrel_release(tab);
  ondrel_release(tgloc);
}

namespace {

// The groups of a patch: maximal runs of consecutive curves with one
// iedge, the pieces of one CAD curve. Calls f(first, last) in order.
template <class F>
void for_each_group(const xos_patch &p, F f) {
  // b is fixed before f runs and the next test reads later curves, so f may release the curves of
  // its own run, as join_pieces does. It must not replace p.TC or change p.nc.
  for (int a = 1; a <= p.nc;) {
    int b = a;
    while (b + 1 <= p.nc && p.TC[b + 1].iedge == p.TC[a].iedge) ++b;
    f(a, b);
    a = b + 1;
  }
}

// The unit (u,v) direction of segment k (from 0) of a curve: the zero
// vector for a segment of no length.
void unit_uv(const xos_curve &c, int k, double d[2]) {
  d[0] = c.uv[2 * (k + 1)] - c.uv[2 * k], d[1] = c.uv[2 * (k + 1) + 1] - c.uv[2 * k + 1];
  const double l = std::hypot(d[0], d[1]);
  if (l > 0)
    d[0] /= l, d[1] /= l;
  else
    d[0] = d[1] = 0;
}

bool discretised(const xos_curve &c) { return c.n >= 2 && c.t && c.s2d && c.s3d && c.uv && c.xyz; }

// Whether piece b continues piece a: the same parameter at the joint and
// (u,v) directions on either side within the angle whose cosine is given.
bool smooth_joint(const xos_curve &a, const xos_curve &b, double cosine) {
  if (!discretised(a) || !discretised(b)) return false;
  // The parameters at the joint are compared exactly, without a tolerance: a piece ending at 0.5
  // has to be followed by one starting at 0.5.
  if (a.t[a.n] != b.t[1]) return false;
  double da[2], db[2];
  unit_uv(a, a.n - 2, da);
  unit_uv(b, 0, db);
  return da[0] * db[0] + da[1] * db[1] >= cosine;
}

void list_curves(xow *w, char step) {
  const xos_glo_block &g = w->xos_glo;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      const xos_curve &c = g.TSMO[is].TC[ic];
      if (step == 'D')
        xo_send(w, "topo_compcurv D: is ic igloc iglope %d %d %d %d %d\n ", is, ic, c.refc, c.iglope[0], c.iglope[1]);
      else
        xo_send(w, "topo_compcurv %c: is ic igloc iglope %d %d %d %d %d\n", step, is, ic, c.refc, c.iglope[0],
                c.iglope[1]);
    }
}

// Pieces first..last of patch p made one curve in `out` (a copy of the
// first with the last's end); the pieces released. False on a failure.
bool join_pieces(xow *w, xos_patch &p, int first, int last, xos_curve &out) {
  int n = 0;
  for (int k = first; k <= last; ++k) n += p.TC[k].n;
  // Neighbouring pieces share their joint, so pieces of 5, 4 and 3 points give 12 - 2 = 10.
  n -= last - first;
  out = p.TC[first];
  pxr_curve_record_init(&out);
  out.iglope[1] = p.TC[last].iglope[1];
  out.tend[1] = p.TC[last].tend[1];
  out.n = n;
  if (!(out.t = ondrel_alloc<double>(w, n + 1LL, "TCnew[icnew].t")) ||
      !(out.s2d = ondrel_alloc<double>(w, n + 1LL, "TCnew[icnew].s2d")) ||
      !(out.s3d = ondrel_alloc<double>(w, n + 1LL, "TCnew[icnew].s3d")) ||
      !(out.uv = ondrel_alloc<double>(w, 2LL * n, "TCnew[icnew].uv")) ||
      !(out.xyz = ondrel_alloc<double>(w, 3LL * n, "TCnew[icnew].xyz"))) {
    pxr_curve_record_free(&out);
    return false;
  }
  int at = 0;  // points written
  for (int k = first; k <= last; ++k) {
    const xos_curve &c = p.TC[k];
    // Arc lengths go on from the previous piece's total; a joint is stored once.
    const double off2 = k == first ? 0 : out.s2d[at] - c.s2d[1], off3 = k == first ? 0 : out.s3d[at] - c.s3d[1];
    for (int j = k == first ? 1 : 2; j <= c.n; ++j) {
      ++at;
      out.t[at] = c.t[j];
      out.s2d[at] = off2 + c.s2d[j];
      out.s3d[at] = off3 + c.s3d[j];
      std::copy(c.uv + 2 * (j - 1), c.uv + 2 * j, out.uv + 2 * (at - 1));
      std::copy(c.xyz + 3 * (j - 1), c.xyz + 3 * j, out.xyz + 3 * (at - 1));
    }
    if (k == first) out.s2d[1] = 0;  // the mark cleared
  }
  for (int k = first; k <= last; ++k) pxr_curve_record_free(&p.TC[k]);
  return true;
}

// Each patch with marked groups rebuilt: a marked group one curve.
bool rebuild_patches(xow *w) {
  xos_glo_block &g = w->xos_glo;
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    bool marked = false;
    for_each_group(p, [&](int a, int b) { marked = marked || (b > a && p.TC[a].s2d && p.TC[a].s2d[1] == -1); });
    if (!marked) continue;
    // Room for every piece: after a failed join the later groups stay as
    // they are, and the table still holds every curve whole.
    xos_curve *fresh = ondrel_alloc<xos_curve>(w, p.nc + 1LL, "TCnew");
    if (!fresh) return false;
    int at = 0;
    bool ok = true;
    for_each_group(p, [&](int a, int b) {
      const bool merge = b > a && p.TC[a].s2d && p.TC[a].s2d[1] == -1;
      if (merge && ok) {
        if (join_pieces(w, p, a, b, fresh[at + 1])) {
          ++at;
          return;
        }
        ok = false;  // the run stops
      }
      // Records are copied by value, so their arrays pass to the new table and the free below
      // releases just the old table. The pieces of a failed join come through here unmerged.
      for (int k = a; k <= b; ++k) fresh[++at] = p.TC[k];
    });
    quorvane_free(p.TC);
    p.TC = fresh;
    p.nc = at;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// The order of steps matters. The groups' ends are saved before topo_points_1 replaces the
// numbers, and are matched back by group number, so the projection has to keep the groups in the
// same order.
void topo_compcurv(xow *w) {
  xos_glo_block &g = w->xos_glo;
  xos_settings &s = w->xos;
  const int v = w->xo2d.verb;
  const double cosine = std::cos(s.Z_angle_compcurv * M_PI / 180);
  // Groups whose every joint is smooth and parameter-continuous get the mark.
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    for_each_group(p, [&](int a, int b) {
      if (b == a) return;
      for (int k = a; k < b; ++k)
        if (!smooth_joint(p.TC[k], p.TC[k + 1], cosine)) return;
      if (v > 99) xo_send(w, "topo_compcurv: merge %d %d %d\n", is, a, b);
      // Arc lengths start from 0, so -1 cannot be mistaken for one; smooth_joint has already made
      // sure that s2d exists.
      p.TC[a].s2d[1] = -1;
    });
  }
  // The marked groups become one curve each.
  if (!rebuild_patches(w)) return;
  // The ends of every group as the session numbered them.
  int D = 0;
  for (int is = 1; is <= g.ns; ++is) D += g.TSMO[is].nc;
  std::int32_t *tab = ondrel_alloc<std::int32_t>(w, 2LL * D + 1, "tab");
  std::int32_t *renum = tab ? ondrel_alloc<std::int32_t>(w, 2LL * D + 1, "renum") : nullptr;
  auto finish = [&] {
    ondrel_release(tab);
    ondrel_release(renum);
  };
  if (!renum) return finish();
  int groups = 0;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &p = g.TSMO[is];
    for_each_group(p, [&](int a, int b) {
      ++groups;
      tab[2 * groups - 1] = p.TC[a].iglope[0];
      tab[2 * groups] = p.TC[b].iglope[1];
    });
  }
  if (v > 99) list_curves(w, 'A');
  // Ends merged and projected by geometry: their labels replace the numbers.
  s.topo_points = 1;
  topo_points_1(w);
  if (!w->error.status) topo_project_1(w);
  if (w->error.status) return finish();
  // Twin pieces that the projection cut within one patch.
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    for (int a = 1; a <= p.nc; ++a)
      for (int b = a + 1; b <= p.nc; ++b) {
        xos_curve &A = p.TC[a], &B = p.TC[b];
        // Requiring 0 on both sides keeps a curve already marked -1 out of a second pair.
        if (A.refc == 0 && B.refc == 0 && same_end_points(A, B)) A.refc = B.refc = -1;
      }
  }
  if (v > 99) list_curves(w, 'D');
  // The groups' ends take their numbers back; other points stay above
  // the highest number.
  const int N = 2 * D;
  // An entry still equal to k + topo_iglopemax counts as unset. With D = 3 and topo_iglopemax =
  // 40, label 2 starts at 42; if it turns out to be a group end once numbered 17, it becomes 17.
  for (int k = 1; k <= N; ++k) renum[k] = k + g.topo_iglopemax;
  auto unset = [&](int k) { return renum[k] == k + g.topo_iglopemax; };
  auto assign = [&](int k, int H) {
    if (k < 1 || k > N) return;
    if (unset(k))
      renum[k] = H;
    else if (renum[k] != H)
      xo_send(w, "topo_compcurv: inconsistent iglope %d %d\n", renum[k], H);
  };
  int group = 0;
  for (int is = 1; is <= g.ns && group < groups; ++is) {
    const xos_patch &p = g.TSMO[is];
    for_each_group(p, [&](int a, int b) {
      if (++group > groups) return;
      const int first = tab[2 * group - 1], last = tab[2 * group];
      if (first != 0) assign(p.TC[a].iglope[0], first);
      if (last == 0) return;
      int end = p.TC[b].iglope[1];
      if (b > a && p.TC[b].refc == -1) {
        int distinct[3], count = 0;
        for (int k = a; k <= b && count < 3; ++k)
          for (int e = 0; e < 2 && count < 3; ++e) {
            const int x = p.TC[k].iglope[e];
            if (std::find(distinct, distinct + count, x) == distinct + count) distinct[count++] = x;
          }
        // When the last piece is a twin and the group touches three points, the number goes to the
        // end of the piece before it. Pieces 1-2 and 2-3 give end 2; pieces 1-2 and 2-1 touch two
        // points, and the end stays 1.
        if (count >= 3) end = p.TC[b - 1].iglope[1];
      }
      assign(end, last);
    });
  }
  // On small models, a number claimed twice goes to the later claimant fresh.
  if (D <= 10)
    for (int k = 1; k <= N; ++k) {
      if (unset(k)) continue;
      for (int l = k + 1; l <= N; ++l)
        if (!unset(l) && renum[l] == renum[k]) {
          xo_send(w, "topo_compcurv: double iglope %d %d %d\n", k, l, renum[k]);
          renum[l] = l + g.topo_iglopemax;
        }
    }
  // The numbers mapped; twins of the projection lose their CAD curve.
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      xos_curve &c = g.TSMO[is].TC[ic];
      for (int e = 0; e < 2; ++e)
        if (c.iglope[e] >= 1 && c.iglope[e] <= N) c.iglope[e] = renum[c.iglope[e]];
      // This has to come before topo_curves_1, which gives every curve a new refc and so wipes out
      // the -1.
      if (c.refc == -1) c.igloccad = -1;
    }
  finish();
  // The curves identified.
  topo_curves_1(w);
  if (!w->error.status && v >= 100) list_curves(w, 'Z');
}
