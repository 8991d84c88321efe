// Curve and patch topology preparation: parameter ranges and the coarse
// discretisation of the patch curves, the merge of curve ends within a
// patch, and the local numbers of the ends of each patch; with the
// patch-curve evaluation (the (u,v) of curve ic of patch is at t).

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

int verbosity(const xow *w) { return w->xo2d.verb; }

int face_of_patch(const xow *w, int is) {
  // The renums table takes precedence; refs of the patch serves when the table is absent or too
  // short.
  const xos_glo_block &g = w->xos_glo;
  return g.renums && is >= 1 && is <= g.nrenums ? g.renums[is] : g.TSMO[is].refs;
}

xos_curve &curve_of(xow *w, int is, int ic) { return w->xos_glo.TSMO[is].TC[ic]; }

// The two end points of a curve without a CAD edge.
void straight_ends(const xos_curve &c, const double *&a, const double *&b) {
  a = c.uv;
  b = c.uv + 2 * (c.n > 1 ? c.n - 1 : 0);
}

// Any end other than 0 means the last point. The curve must have coordinates, which callers check
// first.
const double *end_xyz(const xos_curve &c, int end) { return c.xyz + 3 * (end == 0 ? 0 : c.n - 1); }

}  // namespace

// Without a CAD edge the curve is the straight line between its end points and t is clamped to
// 0..1: from (0, 0) to (4, 2), t = 0.25 gives (1, 0.5). With a CAD edge t is passed on unclamped.
// uv stays as it was when there is neither a stored curve nor an evaluator.
void smo_edge_uv(xow *w, int is, int ic, double uv[2], double t) {
  const xos_curve &c = curve_of(w, is, ic);
  if (c.iedge < 1) {
    const double *a, *b;
    straight_ends(c, a, b);
    if (!a) return;
    const double s = std::clamp(t, 0.0, 1.0);
    uv[0] = a[0] + s * (b[0] - a[0]), uv[1] = a[1] + s * (b[1] - a[1]);
    return;
  }
  if (w->xos_glo.eval.edge_uv) w->xos_glo.eval.edge_uv(w, is, ic, t, uv);
}

void smo_edge_uv_d1(xow *w, int is, int ic, double d[2], double t) {
  const xos_curve &c = curve_of(w, is, ic);
  if (c.iedge < 1) {
    const double *a, *b;
    straight_ends(c, a, b);
    // The derivative of the straight line is the same vector at any t.
    if (a) d[0] = b[0] - a[0], d[1] = b[1] - a[1];
    return;
  }
  if (w->xos_glo.eval.edge_uv_d1) w->xos_glo.eval.edge_uv_d1(w, is, ic, t, d);
}

void smo_edge_uv_d2(xow *w, int is, int ic, double d[2], double t) {
  if (curve_of(w, is, ic).iedge < 1) {
    d[0] = d[1] = 0;
    return;
  }
  if (w->xos_glo.eval.edge_uv_d2) w->xos_glo.eval.edge_uv_d2(w, is, ic, t, d);
}

// Returns the number of parameter segments of a curve, or 0 after raising an error. range receives
// only the first segment; the others stay in slots 1 to count of stack_a and stack_b, and must be
// read before the pair stack is used again.
int gen_curvparam(xow *w, int is, int ic, double range[2]) {
  xos_glo_block &g = w->xos_glo;
  const int face = face_of_patch(w, is), edge = curve_of(w, is, ic).iedge;
  double *tmin = g.stack_a, *tmax = g.stack_b;
  if (!tmin || !tmax) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d %d %d %d %d\n", is, face, edge, 1, g.jmax_stack);
    return 0;
  }
  // The segments go to the pair stack from 1; none reported: the one
  // segment is the CAD edge's range.
  int count = 0;
  if (g.eval.edge_param_segments)
    count = g.eval.edge_param_segments(w, face, edge, tmin + 1, tmax + 1, g.jmax_stack);
  // With jmax_stack = 100, 50 segments pass and 51 do not. The product is formed in 64 bits so
  // that it cannot overflow.
  if (2LL * count - 1 > g.jmax_stack) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d %d %d %d %d\n", is, face, edge, 2 * count - 1,
                   g.jmax_stack);
    return 0;
  }
  if (count < 1) {
    count = 1;
    // Set to zero first so that a missing range evaluator ends in the tmin < tmax error below
    // instead of using old stack values.
    tmin[1] = tmax[1] = 0;
    if (g.eval.edge_range) g.eval.edge_range(w, face, edge, &tmin[1], &tmax[1]);
  }
  if (verbosity(w) > 99) {
    if (count > 1) xo_send(w, "\n");
    for (int k = 1; k <= count; ++k)
      xo_send(w, "curv_param: is %d refs %d iccad %d iseg %d tmin %g tmax %g\n", is, face, edge, k, tmin[k], tmax[k]);
  }
  // Written as a negated comparison so that equal bounds and NaN are refused too.
  for (int k = 1; k <= count; ++k)
    if (!(tmin[k] < tmax[k])) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4,
                     "gen_curvparam: don't have tmin < tmax: is %d refs %d iccad %d iseg %d tmin %g tmax %g\n", is,
                     face, edge, k, tmin[k], tmax[k]);
      return 0;
    }
  range[0] = tmin[1], range[1] = tmax[1];
  return count;
}

namespace {

// Curve (is, ic) as the s copies of its parameter segments, appended at
// out[*next..]. The copies own no arrays and a split original's are
// released here, so each array is freed once.
void split_copies(xow *w, int is, int ic, xos_curve *out, int *next) {
  xos_glo_block &g = w->xos_glo;
  xos_curve &c = g.TSMO[is].TC[ic];
  double range[2];
  const int s = gen_curvparam(w, is, ic, range);
  if (s < 1) return;
  if (s == 1) {
    // The record moves with its array pointers, so the old slot must not have its arrays released
    // afterwards.
    out[(*next)++] = c;
    return;
  }
  for (int m = 1; m <= s; ++m) {
    xos_curve &copy = out[(*next)++];
    copy = c;
    pxr_curve_record_init(&copy);
    // Reads the segments that the gen_curvparam call above left on the pair stack.
    copy.tend[0] = g.stack_a[m], copy.tend[1] = g.stack_b[m];
    copy.refc = 0;
    // Cuts between segments are new points without a number. Of three copies, the first keeps its
    // start number and the third its end number; the other four ends become 0.
    if (m != 1) copy.iglope[0] = 0;
    if (m != s) copy.iglope[1] = 0;
  }
  pxr_curve_record_free(&c);
}

}  // namespace

// Sets the parameter range of each curve and replaces a curve of several segments by one curve a
// segment. Segments are counted first and queried again while splitting, so the evaluator must
// report the same number both times or the new table would not fit.
void pxr_set_curve_param_ranges(xow *w) {
  xos_glo_block &g = w->xos_glo;
  g.first_split_patch = 0;
  for (int is = 1; g.TSMO && is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    int sum = 0;
    for (int ic = 1; ic <= p.nc; ++ic) {
      xos_curve &c = p.TC[ic];
      // Recorded before the split, while ic still is the number of the CAD edge within the patch.
      c.iedge = ic;
      c.igloccad = c.refc;
      double range[2];
      const int count = gen_curvparam(w, is, ic, range);
      if (count < 1) return;
      if (count == 1) c.tend[0] = range[0], c.tend[1] = range[1];
      sum += count;
    }
    // Each count is at least 1, so an equal sum means no curve is split. Counts 1, 1, 2, 1 give 5
    // and a new table.
    if (sum == p.nc) continue;
    if (g.first_split_patch == 0) g.first_split_patch = is;
    xos_curve *table = ondrel_alloc<xos_curve>(w, sum + 1LL, "TCnew");
    if (!table) return;
    const int verb = w->xo2d.verb;
    // The second query would repeat the messages of the first, so output is silenced and restored
    // on both outcomes.
    w->xo2d.verb = 0;
    int next = 1;
    for (int ic = 1; ic <= p.nc && !w->error.status; ++ic) split_copies(w, is, ic, table, &next);
    w->xo2d.verb = verb;
    if (w->error.status) {
      quorvane_free(table);  // the copies own nothing; the old table keeps the rest
      return;
    }
    // Only the table goes: the arrays of unsplit curves now belong to the new one.
    quorvane_free(p.TC);
    p.TC = table;
    p.nc = sum;
  }
}

// Samples the curve at five equally spaced parameters. tend must be set before; a range of 0 to 2
// gives t = 0, 0.5, 1, 1.5 and 2.
void pxr_coarse_curve_discretisation(xow *w, int is, int ic) {
  xos_curve &c = curve_of(w, is, ic);
  c.n = 5;
  c.uv = xo_alloc<double>(w, kOndrelUnit, 10, "TSMO[is].TC[ic].uv");
  if (!c.uv) return;
  c.xyz = xo_alloc<double>(w, kOndrelUnit, 15, "TSMO[is].TC[ic].xyz");
  if (!c.xyz) return;
  const double tmin = c.tend[0], q = (c.tend[1] - c.tend[0]) * 0.25;
  const int face = face_of_patch(w, is);
  for (int k = 0; k < 5; ++k) {
    // The last parameter is taken as stored, since tmin + 4 * q could miss it by rounding.
    const double t = k == 4 ? c.tend[1] : tmin + k * q;
    smo_edge_uv(w, is, ic, c.uv + 2 * k, t);
    if (w->error.status) return;
    if (w->xos_glo.eval.face_point) w->xos_glo.eval.face_point(w, face, c.uv + 2 * k, c.xyz + 3 * k);
  }
  if (verbosity(w) >= 100) {
    const double *u = c.uv, *x = c.xyz;
    xo_send(w, "- extremity A: t %6.3g - uv %6.3g %6.3g - xyz %6.3g %6.3g %6.3g\n", c.tend[0], u[0], u[1], x[0], x[1],
            x[2]);
    xo_send(w, "- extremity B: t %6.3g - uv %6.3g %6.3g - xyz %6.3g %6.3g %6.3g\n", c.tend[1], u[8], u[9], x[12], x[13],
            x[14]);
  }
}

// Numbers the 3D end points of each patch in two steps: ends are first paired with their nearest
// free partner, whatever the distance, then numbers of different curves closer than topo_eps1 are
// merged. The second step catches corners where more than two ends meet. N runs on across patches,
// so two patches never share a number.
void topo_points_5(xow *w) {
  xos_glo_block &g = w->xos_glo;
  int N = 0;
  for (int is = 1; g.TSMO && is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    for (int k = 1; k <= p.nc; ++k) p.TC[k].iglope[0] = p.TC[k].iglope[1] = 0;
    // Every end with the nearest free end of the curves from k on.
    for (int k = 1; k <= p.nc; ++k)
      for (int e = 0; e < 2; ++e) {
        xos_curve &c = p.TC[k];
        if (c.iglope[e] != 0 || !c.xyz) continue;
        // Numbered before the search, which skips numbered ends, so an end cannot pair with
        // itself. The other end of the same curve is allowed, as a closed curve needs.
        c.iglope[e] = ++N;
        const double *P = end_xyz(c, e);
        int best_curve = 0, best_end = 0;
        double best = HUGE_VAL;
        // A distance of zero cannot be improved on and ends the search.
        for (int m = k; m <= p.nc && best != 0; ++m)
          for (int f = 0; f < 2; ++f) {
            const xos_curve &o = p.TC[m];
            if (o.iglope[f] != 0 || !o.xyz) continue;
            const double d = qv::dist2_3(P, end_xyz(o, f));
            if (d < best) best = d, best_curve = m, best_end = f;
            if (d == 0) break;
          }
        if (best_curve) p.TC[best_curve].iglope[best_end] = N;
      }
    if (p.nc < 2) continue;
    const double eps2 = w->xos.topo_eps1 * w->xos.topo_eps1;
    for (int k = 1; k < p.nc; ++k)
      for (int e = 0; e < 2; ++e)
        for (int t = k + 1; t <= p.nc; ++t)
          for (int f = 0; f < 2; ++f) {
            const xos_curve &a = p.TC[k], &b = p.TC[t];
            // Taken by value because the relabelling loop overwrites these very fields.
            const int en = a.iglope[e], wn = b.iglope[f];
            if (wn == en || !a.xyz || !b.xyz) continue;
            const double d2 = qv::dist2_3(end_xyz(a, e), end_xyz(b, f));
            if (!(d2 < eps2)) continue;
            if (verbosity(w) > 49)
              xo_send(w,
                      "topo_points_5: 3D points are merged - patch %d/%d - curve %d/%d ext. %d/2 and curve %d/%d "
                      "ext. %d/2 - dist %f < topo_eps1 %f\n",
                      is, g.ns, k, p.nc, e + 1, t, p.nc, f + 1, std::sqrt(d2), w->xos.topo_eps1);
            for (int m = 1; m <= p.nc; ++m)
              for (std::int32_t &x : p.TC[m].iglope)
                if (x == wn) x = en;
          }
  }
}

// Gives the curve ends of a patch local numbers from 1, drops collapsed curves and recounts the
// boundary points. It needs the global end numbers in iglope, and uv to tell apart the passes
// through a point used more than three times.
void set_ref2dpe(xow *w, int is) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &p = g.TSMO[is];
  auto recount = [&](int nvertices) {
    p.nvertices = nvertices;
    p.nbpoints = nvertices;
    for (int k = 1; k <= p.nc; ++k) p.nbpoints += p.TC[k].n - 2;
  };
  // A nonzero first number means the patch was numbered earlier; then only the counts are
  // refreshed, from the highest number found.
  if (p.nc >= 1 && p.TC[1].ref2d[0] != 0) {
    int top = 0;
    for (int k = 1; k <= p.nc; ++k) top = std::max({top, p.TC[k].ref2d[0], p.TC[k].ref2d[1]});
    return recount(top);
  }
  // Two lists of 2 * nc entries share the stack. With jmax_stack = 100, 74 curves pass and 75 are
  // refused.
  if (4LL * p.nc >= 3LL * g.jmax_stack || !g.stack_ijk) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d %d\n", 2 * p.nc, g.jmax_stack);
    return;
  }
  // The distinct end numbers with their use counts; only those used at most
  // three times are numbered by rank.
  std::int32_t *R = g.stack_ijk;
  int r = 0;
  for (int k = 1; k <= p.nc; ++k)
    for (int e = 0; e < 2; ++e) R[r++] = p.TC[k].iglope[e];
  std::sort(R, R + r);
  std::int32_t *uses = R + r;  // the stack holds 3 * jmax_stack entries: room for both halves
  int j = 0;
  // Ends 7 7 9 9 9 9 12 12 shrink to 7, 9, 12 with uses 2, 4, 2. Then 7 and 12 are kept as local 1
  // and 2, and the ends at 9 are numbered from 3 by position. Writing in place works because j
  // never passes i.
  for (int i = 0; i < r;) {
    int n = i;
    while (n < r && R[n] == R[i]) ++n;
    R[j] = R[i], uses[j] = n - i;
    ++j, i = n;
  }
  int kept = 0;
  for (int i = 0; i < j; ++i)
    if (uses[i] <= 3) R[kept++] = R[i];
  // The kept numbers are still sorted, as the binary search requires; 0 means the point was not
  // kept.
  auto rank = [&](int h) {
    const std::int32_t *at = std::lower_bound(R, R + kept, h);
    return at != R + kept && *at == h ? static_cast<int>(at - R) + 1 : 0;
  };
  for (int k = 1; k <= p.nc; ++k)
    for (int e = 0; e < 2; ++e) p.TC[k].ref2d[e] = 0;
  int last = kept;
  const double pardom2 = w->xos.eps_pardom * w->xos.eps_pardom;
  for (int k = 1; k <= p.nc; ++k)
    for (int e = 0; e < 2; ++e) {
      xos_curve &c = p.TC[k];
      const int h = c.iglope[e];
      if (const int at = rank(h)) {
        c.ref2d[e] = at;
        continue;
      }
      // A point the boundary passes through more than once: matched by its
      // (u,v) position among the ends before it.
      const double *P = c.uv ? c.uv + 2 * (e == 0 ? 0 : c.n - 1) : nullptr;
      int number = 0;
      for (int m = 1; m <= k && number == 0; ++m)
        for (int f = 0; f < 2; ++f) {
          if (m == k && f == e) break;
          xos_curve &o = p.TC[m];
          if (o.iglope[f] != h || !P || !o.uv) continue;
          const double *Q = o.uv + 2 * (f == 0 ? 0 : o.n - 1);
          // Differences in u and v are scaled by du and dv before being compared with eps_pardom,
          // so one tolerance serves both directions.
          const double du = (P[0] - Q[0]) * p.du, dv = (P[1] - Q[1]) * p.dv;
          if (du * du + dv * dv > pardom2) continue;
          if (o.ref2d[f] == 0) o.ref2d[f] = ++last;
          number = o.ref2d[f];
          break;
        }
      // With no earlier end at the same position, or no uv to compare, the end gets a number of
      // its own.
      c.ref2d[e] = number ? number : ++last;
    }
  // Collapsed closed curves leave the patch; their arrays go with them, and
  // the slots left at the end hold nothing.
  const int before = p.nc;
  int kept_curves = 0;
  for (int k = 1; k <= p.nc; ++k) {
    xos_curve &c = p.TC[k];
    // Equal local ends alone are not enough, since a real closed curve has them too; its 3D length
    // must also be within topo_eps1. A curve without s3d is kept.
    const bool collapsed = c.ref2d[0] == c.ref2d[1] && c.s3d && c.n >= 1 && c.s3d[c.n] <= w->xos.topo_eps1;
    if (collapsed) {
      pxr_curve_record_free(&c);
    } else if (++kept_curves != k) {
      p.TC[kept_curves] = c;
    }
  }
  // Curves moved forward left their old pointers behind in these slots; clearing them keeps an
  // array from being freed twice.
  for (int k = kept_curves + 1; k <= p.nc; ++k) pxr_curve_record_init(&p.TC[k]);
  p.nc = kept_curves;
  recount(last);
  if (verbosity(w) < 30) return;
  if (2 * before > 3 * g.jmax_stack - 3) {
    xo_send(w, "set_ref2dpe: patch %d (refs %d) too many curves for printing\n", is, p.refs);
    return;
  }
  if (verbosity(w) > 99) xo_send(w, "\nset_ref2dpe: patch %d (refs %d)\n", is, p.refs);
  for (int k = 1; k <= p.nc; ++k)
    for (int e = 0; e < 2; ++e) {
      const int h = p.TC[k].iglope[e];
      bool seen = false;  // reported at its first appearance only
      for (int m = 1; m <= k && !seen; ++m)
        for (int f = 0; f < 2 && !seen; ++f) {
          if (m == k && f == e) break;
          seen = p.TC[m].iglope[f] == h;
        }
      if (seen) continue;
      int locals[8], count = 0;
      for (int m = k; m <= p.nc; ++m)
        for (int f = 0; f < 2; ++f) {
          if (p.TC[m].iglope[f] != h) continue;
          const int l = p.TC[m].ref2d[f];
          // At most eight different local numbers are listed for a point; further ones are left
          // out of the message.
          if (std::find(locals, locals + count, l) == locals + count && count < 8) locals[count++] = l;
        }
      if (verbosity(w) <= 99 && count < 2) continue;
      if (verbosity(w) > 99)
        xo_send(w, "ref3d %d <- ref2d", h);
      else
        xo_send(w, "set_ref2dpe: patch %d (refs %d) point ref3d %d is the image of several points ref2d", is, p.refs, h);
      for (int i = 0; i < count; ++i) xo_send(w, " %d", locals[i]);
      xo_send(w, "\n");
    }
}
