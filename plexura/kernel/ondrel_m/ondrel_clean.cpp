// Reshaping of the patches' curve tables once the curve ends carry global
// point numbers: boundary nodes brought to valency 2, curves merged through
// points where they continue each other, and a skeleton file applied. A
// curve whose s2d[1] is -1 is marked for removal.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>
#include <vector>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

namespace {

bool failed(const xow *w) { return w->error.status != 0; }
int verbosity(const xow *w) { return w->xo2d.verb; }
// s2d is indexed from 1 and holds lengths running up from 0, so -1 cannot be a real value. A curve
// without points or without s2d has no place for the mark: mark() does nothing to it and this
// stays false.
bool marked(const xos_curve &c) { return c.n >= 1 && c.s2d && c.s2d[1] == -1; }
void mark(xos_curve &c) {
  if (c.n >= 1 && c.s2d) c.s2d[1] = -1;
}

// The patch's table without the curves `gone` names, whose arrays go; false
// with status 2 (the table then unchanged).
template <class Gone>
bool drop_curves(xow *w, xos_patch &p, Gone gone) {
  // `gone` is asked twice for each curve, once to size the table and once to fill it, so it must
  // answer the same both times. Kept records are copied with their array pointers, which is why
  // only the dropped curves' arrays and the old table itself are freed.
  int kept = 0;
  for (int ic = 1; ic <= p.nc; ++ic) kept += !gone(p.TC[ic]);
  if (kept == p.nc) return true;
  xos_curve *fresh = ondrel_alloc<xos_curve>(w, kept + 1LL, "TCnew");
  if (!fresh) return false;
  int at = 0;
  for (int ic = 1; ic <= p.nc; ++ic) {
    if (gone(p.TC[ic]))
      pxr_curve_record_free(&p.TC[ic]);
    else
      fresh[++at] = p.TC[ic];
  }
  quorvane_free(p.TC);
  p.TC = fresh;
  p.nc = kept;
  return true;
}
bool drop_marked(xow *w, xos_patch &p) { return drop_curves(w, p, marked); }

// nvertices and nbpoints from the curves' local end numbers and points.
void count_boundary(xos_patch &p) {
  // The highest node number serves as the count, so the ends must be numbered from 1 without gaps.
  // Four curves of 5 points on nodes 1 to 4 give nvertices 4 and nbpoints 4 + 4 * 3 = 16.
  int v = 0, inner = 0;
  for (int ic = 1; ic <= p.nc; ++ic) {
    const xos_curve &c = p.TC[ic];
    v = std::max({v, c.ref2d[0], c.ref2d[1]});
    inner += std::max(0, c.n - 2);
  }
  p.nvertices = v;
  p.nbpoints = v + inner;
}

// Valency of every node 1..v of patch p (curve ends on it), into val[1..v].
void valencies(const xos_patch &p, std::vector<int> &val) {
  // The size of val sets the range, so the caller passes v + 1 entries. A curve with both ends on
  // one node adds 2 there; ends out of range are passed over.
  std::fill(val.begin(), val.end(), 0);
  for (int ic = 1; ic <= p.nc; ++ic)
    for (int e = 0; e < 2; ++e) {
      const int node = p.TC[ic].ref2d[e];
      if (node >= 1 && node < static_cast<int>(val.size())) ++val[node];
    }
}

double last_s2d(const xos_curve &c) { return c.n >= 1 && c.s2d ? c.s2d[c.n] : 0; }

// Depth-first search of the simple cycles from node `start`: the curves of
// the path, the nodes on it; the shortest cycle (total last s2d) kept.
struct cycle_search {
  const xos_patch &p;
  int start;
  std::vector<int> path, best;
  std::vector<char> on_path;
  double length = 0, best_length = 0;
  bool found = false;

  // Extends the path by one curve from `node`, recurses, and then undoes path, length and on_path
  // so that the next branch starts from the same state. Marked curves are skipped, so a later
  // search cannot take a cycle already removed. A node is entered at most once per path, which
  // bounds the depth by the number of nodes.
  void from(int node) {
    for (int ic = 1; ic <= p.nc; ++ic) {
      const xos_curve &c = p.TC[ic];
      if (marked(c) || std::find(path.begin(), path.end(), ic) != path.end()) continue;
      int next = 0;
      if (c.ref2d[0] == node)
        next = c.ref2d[1];
      else if (c.ref2d[1] == node)
        next = c.ref2d[0];
      else
        continue;
      if (next < 1 || next >= static_cast<int>(on_path.size())) continue;
      const double l = last_s2d(c);
      if (next == start) {
        // A single curve with both ends on the start node is not taken as a cycle.
        if (path.empty() || path.front() == ic) continue;
        // The strict comparison keeps the first of equally long cycles. Two curves of lengths 1
        // and 2 between the same two nodes make a cycle of 3, which beats a triangle of 2 + 2 + 2
        // = 6.
        if (!found || length + l < best_length) {
          found = true;
          best = path;
          best.push_back(ic);
          best_length = length + l;
        }
        continue;
      }
      if (on_path[next]) continue;
      on_path[next] = 1;
      path.push_back(ic);
      length += l;
      from(next);
      length -= l;
      path.pop_back();
      on_path[next] = 0;
    }
  }
};

}  // namespace

// Brings nodes back to valency 2 by removing the shortest cycle through each bad one. *ok tells
// the state found on entry: it is 1 when the valencies were all 2, and it stays 0 even when the
// removal below repairs the patch.
void clean_boundary(xow *w, int is, int *ok) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &p = g.TSMO[is];
  const int v = p.nvertices;
  if (v >= 3 * g.jmax_stack) {
    if (verbosity(w) > 9) xo_send(w, "clean_boundary %d: stack overflow A %d %d\n", is, v, g.jmax_stack);
    *ok = 1;  // nothing examined: the patch is taken as it is
    return;
  }
  std::vector<int> val(v + 1);
  valencies(p, val);
  *ok = 1;
  for (int l = 1; l <= v; ++l)
    if (val[l] != 2) {
      if (verbosity(w) > 9) xo_send(w, "clean_boundary %d: node %d has valency %d\n", is, l, val[l]);
      *ok = 0;
    }
  if (*ok) return;
  // Above this limit the patch is left unchanged and *ok stays 0.
  if (v > g.jmax_stack) {
    if (verbosity(w) > 9) xo_send(w, "clean_boundary %d: stack overflow B %d %d\n", is, v, g.jmax_stack);
    return;
  }
  bool removed = false;
  for (int l = 1; l <= v; ++l) {
    // Valencies fall as cycles go, so a node already put right by an earlier removal is skipped.
    // In a figure eight whose loops meet at node 1, val[1] is 4; the shorter loop goes, val[1]
    // drops to 2 and that loop's other nodes drop to 0. At most one cycle is taken per node.
    if (val[l] == 0 || val[l] == 2) continue;
    cycle_search s{p, l, {}, {}, std::vector<char>(v + 1, 0)};
    s.on_path[l] = 1;
    s.from(l);
    if (!s.found) continue;
    for (int ic : s.best) {
      xos_curve &c = p.TC[ic];
      // Curves are only marked here: the indices in s.best and the searches still to come need the
      // table unchanged until the loop over the nodes ends.
      mark(c);
      for (int e = 0; e < 2; ++e)
        if (c.ref2d[e] >= 1 && c.ref2d[e] <= v) --val[c.ref2d[e]];
      removed = true;
    }
  }
  if (verbosity(w) > 9) {
    bool all = true;
    for (int l = 1; l <= v; ++l)
      if (val[l] != 0 && val[l] != 2) {
        xo_send(w, "clean_boundary %d: node %d has valency %d (NOT OK)\n", is, l, val[l]);
        all = false;
      }
    if (all) xo_send(w, "clean_boundary %d: now all the nodes have valency 2 (ok)\n", is);
  }
  if (!removed || !drop_marked(w, p)) return;
  // The nodes still used, numbered again in order.
  std::vector<int> number(v + 1, 0);
  // The first pass flags the used nodes with 1, the second replaces the flag by a rank: used nodes
  // 1, 3 and 4 become 1, 2 and 3. count_boundary needs this numbering without gaps.
  int count = 0;
  for (int ic = 1; ic <= p.nc; ++ic)
    for (int e = 0; e < 2; ++e)
      if (p.TC[ic].ref2d[e] >= 1 && p.TC[ic].ref2d[e] <= v) number[p.TC[ic].ref2d[e]] = 1;
  for (int l = 1; l <= v; ++l)
    if (number[l]) number[l] = ++count;
  for (int ic = 1; ic <= p.nc; ++ic)
    for (int e = 0; e < 2; ++e)
      if (p.TC[ic].ref2d[e] >= 1 && p.TC[ic].ref2d[e] <= v) p.TC[ic].ref2d[e] = number[p.TC[ic].ref2d[e]];
  // The dropped curves took their inner points with them.
  count_boundary(p);
}

// Closes a boundary where two loose curve ends are the same global point but different local
// nodes, by adding a two-point curve between the nodes. The added curves have no inner points and
// use existing nodes, so nvertices and nbpoints need no change.
void clean_boundary_single(xow *w, int is) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &p = g.TSMO[is];
  const int v = p.nvertices;
  if (v >= g.jmax_stack) {
    if (verbosity(w) > 9) xo_send(w, "clean_boundary_single %d: stack overflow %d %d\n", is, v, g.jmax_stack);
    return;
  }
  std::vector<int> val(v + 1);
  valencies(p, val);
  // Dangling nodes: (node, its global point, the curve and end that reach it).
  struct dangling {
    int node, point, ic, end;
  };
  std::vector<dangling> d;
  // A node of valency 1 has a single curve end on it, so the first match is the only one and the
  // inner loop can stop there.
  for (int l = 1; l <= v; ++l) {
    if (val[l] != 1) continue;
    for (int ic = 1; ic <= p.nc; ++ic) {
      const xos_curve &c = p.TC[ic];
      const int e = c.ref2d[0] == l ? 0 : c.ref2d[1] == l ? 1 : -1;
      if (e < 0) continue;
      d.push_back({l, c.iglope[e], ic, e});
      break;
    }
  }
  std::stable_sort(d.begin(), d.end(), [](const dangling &a, const dangling &b) { return a.point < b.point; });
  const int m = static_cast<int>(d.size());
  std::vector<int> pairs;  // record j paired with j + 1
  // Only groups of exactly two are paired; in a larger group no end has a unique partner. Points 5
  // 7 7 9 9 9 give j = 1 alone: the look ahead at d[j + 2] refuses the first 9 and the look back
  // at d[j - 1] the second.
  for (int j = 0; j + 1 < m; ++j)
    if (d[j].point == d[j + 1].point && (j == 0 || d[j - 1].point != d[j].point) &&
        (j + 2 >= m || d[j + 2].point != d[j].point))
      pairs.push_back(j);
  if (pairs.empty()) return;
  xos_curve *fresh = ondrel_alloc<xos_curve>(w, p.nc + static_cast<long long>(pairs.size()) + 1, "TCnew");
  if (!fresh) return;
  // Array pointers are copied, not the arrays, so the old table is later freed without freeing its
  // records. It must live until the loop ends, because the new curves read their end points from
  // it.
  std::copy(p.TC + 1, p.TC + p.nc + 1, fresh + 1);
  int at = p.nc;
  for (int j : pairs) {
    const dangling &a = d[j], &b = d[j + 1];
    if (verbosity(w) > 9) xo_send(w, "clean_boundary_single %d: extra curve %d-%d\n", is, a.node, b.node);
    xos_curve c{};
    // t, s2d and s3d are indexed from 1, uv and xyz from 0. Two points therefore need 3 entries in
    // the former, and 2 * 2 and 3 * 2 in the latter.
    const bool ok = (c.t = ondrel_alloc<double>(w, 3, "TCnew[icnew].t")) &&
                    (c.uv = ondrel_alloc<double>(w, 4, "TCnew[icnew].uv")) &&
                    (c.xyz = ondrel_alloc<double>(w, 6, "TCnew[icnew].xyz")) &&
                    (c.s2d = ondrel_alloc<double>(w, 3, "TCnew[icnew].s2d")) &&
                    (c.s3d = ondrel_alloc<double>(w, 3, "TCnew[icnew].s3d"));
    // Only the unfinished curve is dropped. Those completed before it stay in the patch, since nc
    // is set from `at`.
    if (!ok) {
      pxr_curve_record_clear(&c);
      break;
    }
    c.n = 2, c.typc = 1, c.iedge = -1;
    // Raising the counter first gives the curve a reference above those handed out from it so far.
    c.refc = c.igloccad = ++g.topo_iglocmax;
    c.ref2d[0] = a.node, c.ref2d[1] = b.node;
    c.iglope[0] = c.iglope[1] = a.point;
    c.t[1] = 0, c.t[2] = 1, c.tend[0] = 0, c.tend[1] = 1;
    const dangling *ends[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
      const xos_curve &o = p.TC[ends[k]->ic];
      // Point index from 0: the first point for end 0, the last one for end 1.
      const int i = ends[k]->end == 0 ? 0 : o.n - 1;
      if (o.uv) std::copy(o.uv + 2 * i, o.uv + 2 * i + 2, c.uv + 2 * k);
      if (o.xyz) std::copy(o.xyz + 3 * i, o.xyz + 3 * i + 3, c.xyz + 3 * k);
    }
    c.s2d[1] = c.s3d[1] = 0;
    c.s2d[2] = std::hypot(c.uv[2] - c.uv[0], c.uv[3] - c.uv[1]);
    c.s3d[2] = qv::dist3(c.xyz, c.xyz + 3);
    fresh[++at] = c;
  }
  quorvane_free(p.TC);
  p.TC = fresh;
  p.nc = at;
}

namespace {

// The unit tangent at end e of curve c, from its end segment into it; false
// when that segment has no length.
bool end_tangent(const xos_curve &c, int e, double out[3]) {
  // The tangent points from the end into the curve at either end. Two curves that continue each
  // other therefore have opposite tangents where they meet, with a dot product near -1, which is
  // what pxr_merge_curves tests.
  if (c.n < 2 || !c.xyz) return false;
  const double *a = e == 0 ? c.xyz : c.xyz + 3 * (c.n - 1), *b = e == 0 ? c.xyz + 3 : c.xyz + 3 * (c.n - 2);
  const double l = qv::dist3(a, b);
  if (l == 0) return false;
  for (int k = 0; k < 3; ++k) out[k] = (b[k] - a[k]) / l;
  return true;
}

// Appends sub-curve c (backwards when `back`) as piece k of the composite C.
void append_piece(xos_curve &C, int *at, const xos_curve &c, bool back, int k, double *s2, double *s3) {
  const double a = back ? c.tend[1] : c.tend[0], b = back ? c.tend[0] : c.tend[1];
  const double L2 = c.s2d[c.n], L3 = c.s3d[c.n];
  // Starts at the second point, because the first one coincides with the last point already in C.
  // Run backwards with c.n = 4, q = 2, 3, 4 reads points 3, 2, 1.
  for (int q = 2; q <= c.n; ++q) {
    const int i = back ? c.n + 1 - q : q;
    const int to = ++*at;
    // Piece k covers the parameters k - 1 to k, and its last point gets exactly k, free of
    // rounding. For k = 3 and tend 2 to 6, t = 3 maps to 2 + 1/4 = 2.25 forwards and to 2 + 3/4 =
    // 2.75 backwards. A piece with an empty range puts its inner points at k - 1.
    C.t[to] = q == c.n ? k : b != a ? (k - 1) + (c.t[i] - a) / (b - a) : k - 1;
    // Lengths continue from the pieces before. Backwards they are measured from the other end: a
    // point at 7 on a piece of length 10 lies 3 along it.
    C.s2d[to] = *s2 + (back ? L2 - c.s2d[i] : c.s2d[i]);
    C.s3d[to] = *s3 + (back ? L3 - c.s3d[i] : c.s3d[i]);
    std::copy(c.uv + 2 * (i - 1), c.uv + 2 * i, C.uv + 2 * (to - 1));
    std::copy(c.xyz + 3 * (i - 1), c.xyz + 3 * i, C.xyz + 3 * (to - 1));
  }
  *s2 += L2, *s3 += L3;
}

}  // namespace

// Replaces each chain of curves in patch `is` by one composite curve. `angular` is indexed by
// global point, and a nonzero entry means that curves may not be joined there. The table is
// swapped only once all composites are built, so a failure leaves the patch's curves in place.
void pxr_merge_curve_chains(xow *w, int is, const std::int32_t *angular) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &p = g.TSMO[is];
  g.nstack = 0;
  for (int ic = 1; ic <= p.nc; ++ic) {
    xos_curve &c = p.TC[ic];
    // The flag picks the curves with at least one end where joining is allowed; the others are
    // carried over as they are.
    c.cycle = !angular[c.iglope[0]] || !angular[c.iglope[1]];
  }
  // Curves with one angular end go first, so that an open chain starts at a true end and not in
  // its middle. What is still flagged afterwards has no angular end and is chained from any curve
  // by the next loop.
  for (int ic = 1; ic <= p.nc && !failed(w); ++ic) {
    const xos_curve &c = p.TC[ic];
    if (c.cycle && (angular[c.iglope[0]] || angular[c.iglope[1]])) pxr_chain_curves(w, is, ic, angular);
  }
  for (int ic = 1; ic <= p.nc && !failed(w); ++ic)
    if (p.TC[ic].cycle) pxr_chain_curves(w, is, ic, angular);
  if (failed(w) || g.nstack == 0) return;
  const std::int32_t *S = g.stack_ijk;  // the chains, each ended by 0, from index 0
  const int top = g.nstack;
  // The stack holds curve numbers, negative for a curve run backwards, hence the abs.
  std::vector<char> chained(p.nc + 1, 0);
  int chains = 0, in_chains = 0;
  for (int k = 0; k < top; ++k)
    if (S[k] == 0)
      ++chains;
    else
      chained[std::abs(S[k])] = 1, ++in_chains;
  // Each chain leaves one curve. With 10 curves and a stack of 3 -5 0 7 8 9 0, five curves lie in
  // two chains, which gives 10 - 5 + 2 = 7.
  const int nc2 = p.nc - in_chains + chains;
  xos_curve *fresh = ondrel_alloc<xos_curve>(w, nc2 + 1LL, "TCnew");
  if (!fresh) return;
  int at = 0;
  for (int ic = 1; ic <= p.nc; ++ic)
    if (!chained[ic]) fresh[++at] = p.TC[ic];
  bool ok = true;
  for (int k = 0; k < top && ok;) {
    int end = k;
    while (S[end] != 0) ++end;
    const int count = end - k;
    const xos_curve &first = p.TC[std::abs(S[k])];
    // The copy takes over the first curve's plain fields. Its pointers have to be cleared before
    // anything can fail, or freeing C would release arrays that p.TC still owns.
    xos_curve C = first;
    C.iglopc = nullptr, C.carte = nullptr, C.t = C.s2d = C.s3d = C.uv = C.xyz = nullptr, C.subcurves = nullptr;
    C.nsubcurves = count, C.iedge = -1, C.tend[0] = 0, C.tend[1] = count, C.cycle = 0;
    int n = 1;
    // Neighbouring pieces share a point, so each adds n - 1 points to the very first one: pieces
    // of 5 and 4 points make 1 + 4 + 3 = 8.
    for (int q = k; q < end; ++q) n += p.TC[std::abs(S[q])].n - 1;
    C.n = n;
    ok = (C.subcurves = ondrel_alloc<xos_curve::piece>(w, count + 1LL, "TCnew[icnew].subcurves")) &&
         (C.t = ondrel_alloc<double>(w, n + 1LL, "TCnew[icnew].t")) &&
         (C.s2d = ondrel_alloc<double>(w, n + 1LL, "TCnew[icnew].s2d")) &&
         (C.s3d = ondrel_alloc<double>(w, n + 1LL, "TCnew[icnew].s3d")) &&
         (C.uv = ondrel_alloc<double>(w, 2LL * n, "TCnew[icnew].uv")) &&
         (C.xyz = ondrel_alloc<double>(w, 3LL * n, "TCnew[icnew].xyz"));
    if (!ok) {
      pxr_curve_record_free(&C);
      break;
    }
    // append_piece skips the first point of a piece, so the start of the chain is written here:
    // the last point of the first curve if that one runs backwards.
    const bool back0 = S[k] < 0;
    C.iglope[0] = back0 ? first.iglope[1] : first.iglope[0];
    const int p0 = back0 ? first.n - 1 : 0;
    std::copy(first.uv + 2 * p0, first.uv + 2 * p0 + 2, C.uv);
    std::copy(first.xyz + 3 * p0, first.xyz + 3 * p0 + 3, C.xyz);
    C.t[1] = C.s2d[1] = C.s3d[1] = 0;
    int filled = 1;
    double s2 = 0, s3 = 0;
    for (int q = k; q < end; ++q) {
      const bool back = S[q] < 0;
      const xos_curve &c = p.TC[std::abs(S[q])];
      append_piece(C, &filled, c, back, q - k + 1, &s2, &s3);
      // The sign of the edge number records the direction, while the range keeps the curve's own
      // order.
      C.subcurves[q - k + 1] = {back ? -c.iedge : c.iedge, {c.tend[0], c.tend[1]}};
      C.iglope[1] = back ? c.iglope[0] : c.iglope[1];
    }
    fresh[++at] = C;
    k = end + 1;
  }
  if (!ok) {
    // Only the composites, which follow the p.nc - in_chains plain copies, own their arrays; the
    // copies share theirs with p.TC, which stays in use.
    for (int ic = p.nc - in_chains + 1; ic <= at; ++ic) pxr_curve_record_free(&fresh[ic]);
    quorvane_free(fresh);
    return;
  }
  // The composites hold copies of the points, so the merged curves can go with their arrays. The
  // unchained records live on in the new table, and only the old table's storage is freed for
  // them.
  for (int ic = 1; ic <= p.nc; ++ic)
    if (chained[ic]) pxr_curve_record_free(&p.TC[ic]);
  quorvane_free(p.TC);
  p.TC = fresh;
  p.nc = nc2;
}

// Works in two rounds: the first marks the points where joining is not allowed, over all patches,
// and the second merges patch by patch. The rounds must stay apart, because a point that is smooth
// in one patch may be marked by a later one, and a shared curve has to be cut alike in both.
void pxr_merge_curves(xow *w) {
  xos_glo_block &g = w->xos_glo;
  int most = 0;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
      most = std::max({most, g.TSMO[is].TC[ic].iglope[0], g.TSMO[is].TC[ic].iglope[1]});
  std::int32_t *angular = ondrel_alloc<std::int32_t>(w, most + 1LL, "angular");
  if (!angular) return;
  // The tangents both point away from the meeting point, so a straight passage gives -1. With an
  // angle of 10 degrees the limit is about -0.985: a turn of 5 degrees gives -0.996 and passes, a
  // right angle gives 0 and does not.
  const double limit = -std::cos(w->xos.angle_merge_curves * std::numbers::pi / 180);
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &p = g.TSMO[is];
    if (8LL * p.nc >= 3LL * g.jmax_stack) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d %d\n", 2 * p.nc, g.jmax_stack);
      return ondrel_release(angular);
    }
    // Incidences of each end point: their count and the first two (curve, end).
    struct meeting {
      int count = 0, ic[2] = {}, end[2] = {};
    };
    std::vector<std::pair<int, meeting>> points;
    for (int ic = 1; ic <= p.nc; ++ic)
      for (int e = 0; e < 2; ++e) {
        const int q = p.TC[ic].iglope[e];
        auto it = std::find_if(points.begin(), points.end(), [q](const auto &x) { return x.first == q; });
        if (it == points.end()) points.push_back({q, {}}), it = points.end() - 1;
        meeting &m = it->second;
        // All incidences are counted but only two are stored, which is enough because any count
        // other than 2 marks the point.
        if (m.count < 2) m.ic[m.count] = ic, m.end[m.count] = e;
        ++m.count;
      }
    for (const auto &[q, m] : points) {
      if (q < 0 || q > most || angular[q]) continue;
      double a[3], b[3];
      // Joining needs exactly two ends from two different curves, so a closed curve's own seam
      // does not qualify. An end segment without length has no tangent and marks the point too. A
      // mark is not taken back by later patches.
      const bool smooth = m.count == 2 && m.ic[0] != m.ic[1] && end_tangent(p.TC[m.ic[0]], m.end[0], a) &&
                          end_tangent(p.TC[m.ic[1]], m.end[1], b) && a[0] * b[0] + a[1] * b[1] + a[2] * b[2] < limit;
      if (!smooth) angular[q] = 1;
    }
  }
  for (int is = 1; is <= g.ns && !failed(w); ++is) {
    const xos_patch &p = g.TSMO[is];
    bool any = false;
    for (int ic = 1; ic <= p.nc && !any; ++ic)
      any = !angular[p.TC[ic].iglope[0]] || !angular[p.TC[ic].iglope[1]];
    if (any) pxr_merge_curve_chains(w, is, angular);
  }
  ondrel_release(angular);
}

namespace {

// The skeleton's failures: status 4 naming the stage.
void stage_error(xow *w, int stage, int is, int ic, int count) {
  xo_raise_error(w, kOndrelUnit, __LINE__, 4, "modify_tsmo_using_skeleton: stage %d is %d ns %d ic %d nc %d\n", stage,
                 is, w->xos_glo.ns, ic, count);
}

bool vertex_ok(xow *w, const xo_skeleton &sk, int v) {
  // Vertices are numbered from 1. The test also covers the two arrays, so that after a true result
  // P + 3 * (v - 1) and PRef[v] can be read.
  if (v >= 1 && v <= sk.nP && sk.P && sk.PRef) return true;
  xo_raise_error(w, kOndrelUnit, __LINE__, 4, "modify_tsmo_using_skeleton: vertex %d of %d\n", v, sk.nP);
  return false;
}

// Curve ic leaves patch p's table (its record is kept by the caller or released).
bool remove_curve(xow *w, xos_patch &p, int ic) {
  // One curve fewer plus the unused slot 0 makes nc entries. ic must lie in 1..nc: otherwise
  // nothing is skipped and the copy runs past the table.
  xos_curve *fresh = ondrel_alloc<xos_curve>(w, std::max(p.nc, 1) + 0LL, "TCnew");
  if (!fresh) return false;
  for (int k = 1, at = 0; k <= p.nc; ++k)
    if (k != ic) fresh[++at] = p.TC[k];
  quorvane_free(p.TC);
  p.TC = fresh;
  --p.nc;
  return true;
}

bool append_curve(xow *w, xos_patch &p, const xos_curve &c) {
  xos_curve *fresh = ondrel_alloc<xos_curve>(w, p.nc + 2LL, "TCnew");
  if (!fresh) return false;
  // On success the table takes over the arrays of c, so the caller must not free them; on failure
  // they remain the caller's.
  std::copy(p.TC + 1, p.TC + p.nc + 1, fresh + 1);
  fresh[++p.nc] = c;
  quorvane_free(p.TC);
  p.TC = fresh;
  return true;
}

// Edge i (from 0) of the skeleton ends a curve when the next one does not
// start at its second vertex.
bool ends_curve(const xo_skeleton &sk, int i) { return sk.E[2 * i + 1] != sk.E[2 * (i + 1)]; }

}  // namespace

void modify_tsmo_using_skeleton(xow *w, xo_skeleton *sk) {
  xos_glo_block &g = w->xos_glo;
  const int ns = g.ns;
  if (verbosity(w) > 9) xo_send(w, "modify_tsmo_using_skeleton: %d patches\n", ns);
  // Stage 1 predicts the curve count of each patch before a table is touched: 5 curves, one null
  // curve in NC and two inserted vertices in AV give 5 - 1 + 2 = 6. The skeleton's own numbering
  // must then agree.
  for (int is = 1; is <= ns; ++is) g.TSMO[is].nc_expected = g.TSMO[is].nc;
  auto patch_ok = [&](int is) { return is >= 1 && is <= ns; };
  auto curve_ok = [&](int is, int ic) { return patch_ok(is) && ic >= 1 && ic <= g.TSMO[is].nc; };
  for (int k = 0; k < sk->nNC; ++k) {
    const int is = sk->NC[2 * k], ic = sk->NC[2 * k + 1];
    if (!patch_ok(is)) return stage_error(w, 1, is, ic, sk->nNC);
    --g.TSMO[is].nc_expected;
  }
  for (int k = 0; k < sk->nAV; ++k) {
    const int is = sk->AV[3 * k + 1], ic = sk->AV[3 * k + 2];
    if (!patch_ok(is)) return stage_error(w, 1, is, ic, sk->nAV);
    ++g.TSMO[is].nc_expected;
  }
  if (sk->nE < 1 || !sk->E || !sk->ERef) return stage_error(w, 1, 0, 0, 0);
  for (int i = 0; i < sk->nE; ++i)
    if (!vertex_ok(w, *sk, sk->E[2 * i]) || !vertex_ok(w, *sk, sk->E[2 * i + 1])) return;
  {
    int e = 0;
    // ERef[i + 1] is the curve number of edge i within its patch, and a following number of 1
    // means that a new patch starts. The number of the closing curve is then the patch's curve
    // count. Both tests read one edge ahead, so the last patch is counted only if the lists go on
    // after the last edge with a number of 1.
    for (int i = 0; i < sk->nE; ++i) {
      if (!ends_curve(*sk, i) || sk->ERef[i + 2] != 1) continue;
      ++e;
      if (e > ns || sk->ERef[i + 1] != g.TSMO[e].nc_expected)
        return stage_error(w, 1, e, sk->ERef[i + 1], e <= ns ? g.TSMO[e].nc_expected : 0);
    }
    if (e != ns) return stage_error(w, 1, e, 0, 0);
  }
  // Null curves, the last listed first: those that are large in the
  // parametric domain come back below, the others go.
  std::vector<xos_curve> kept;
  auto release_kept = [&] {
    for (xos_curve &c : kept) pxr_curve_record_free(&c);
  };
  const double eps = w->xos.eps_pardom;
  // Going backwards keeps the listed positions valid when a patch's curves are listed in ascending
  // order: with 3 and 5 listed, taking out 5 first leaves 3 where it was.
  for (int k = sk->nNC - 1; k >= 0; --k) {
    const int is = sk->NC[2 * k], ic = sk->NC[2 * k + 1];
    if (!curve_ok(is, ic)) {
      release_kept();
      return stage_error(w, 2, is, ic, patch_ok(is) ? g.TSMO[is].nc : 0);
    }
    xos_patch &p = g.TSMO[is];
    xos_curve c = p.TC[ic];
    bool large = false;
    if (c.uv && c.n >= 1) {
      // The (u, v) step from first to last point, scaled by the patch's du and dv before it is
      // compared with eps_pardom.
      const double du = (c.uv[2 * (c.n - 1)] - c.uv[0]) * p.du, dv = (c.uv[2 * (c.n - 1) + 1] - c.uv[1]) * p.dv;
      large = du * du + dv * dv > eps * eps;
    }
    if (!remove_curve(w, p, ic)) return release_kept();
    if (large) {
      if (verbosity(w) > 89)
        xo_send(w, "warning, null curve %d %d will be preserved (large in the parametric domain)\n", is, ic);
      // refc is borrowed to remember the patch until the curve is put back at the end. From here
      // `kept` owns the arrays, which is why later failures go through release_kept.
      c.refc = is;
      kept.push_back(c);
    } else {
      pxr_curve_record_free(&c);
    }
  }
  int total = 0;
  for (int is = 1; is <= ns; ++is) {
    xos_patch &p = g.TSMO[is];
    p.nvertices = p.nbpoints = p.nc;
    // Running numbers make the references distinct over all patches, so that the refc passed to
    // insert_tsmo_point below names a single curve.
    for (int ic = 1; ic <= p.nc; ++ic) p.TC[ic].refc = ++total;
  }
  g.topo_iglocmax = total;
  for (int k = 0; k < sk->nAV; ++k) {
    const int v = sk->AV[3 * k], is = sk->AV[3 * k + 1], ic = sk->AV[3 * k + 2];
    if (!curve_ok(is, ic)) {
      release_kept();
      return stage_error(w, 4, is, ic, patch_ok(is) ? g.TSMO[is].nc : 0);
    }
    if (!vertex_ok(w, *sk, v)) return release_kept();
    insert_tsmo_point(w, g.TSMO[is].TC[ic].refc, sk->P + 3 * (v - 1));
    if (failed(w)) return release_kept();
  }
  {
    // Stage 5 takes the curve ends from the skeleton. Edges 4-5, 5-6, 9-10 make one curve from
    // vertex 4 to vertex 6, and the next starts at 9. A curve number of 1 moves on to the next
    // patch.
    int e = 0, first = 0;
    for (int i = 0; i < sk->nE; ++i) {
      if (!ends_curve(*sk, i)) continue;
      const int f = sk->ERef[i + 1];
      if (f == 1) ++e;
      if (e < 1 || e > ns || f < 1 || f > g.TSMO[e].nc) {
        release_kept();
        return stage_error(w, 5, e, f, e >= 1 && e <= ns ? g.TSMO[e].nc : 0);
      }
      xos_curve &c = g.TSMO[e].TC[f];
      c.iglope[0] = sk->PRef[sk->E[2 * first]];
      c.iglope[1] = sk->PRef[sk->E[2 * i + 1]];
      first = i + 1;
    }
    if (e != ns) {
      release_kept();
      return stage_error(w, 5, e, 0, 0);
    }
  }
  auto replace_point = [&](int from, int to) {
    for (int is = 1; is <= ns; ++is)
      for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
        for (int x = 0; x < 2; ++x)
          if (g.TSMO[is].TC[ic].iglope[x] == from) g.TSMO[is].TC[ic].iglope[x] = to;
  };
  for (int k = 0, at = 1; k < sk->nLV && sk->LV; ++k) {
    // A group is a count followed by that many vertices. From position 1, the entries 3 7 2 5 give
    // the points of vertices 2 and 5 the reference of vertex 7, and the next group starts at
    // position 5.
    const int u = sk->LV[at];
    for (int q = 1; q <= u; ++q)
      if (!vertex_ok(w, *sk, sk->LV[at + q])) return release_kept();
    for (int q = 2; q <= u; ++q) replace_point(sk->PRef[sk->LV[at + q]], sk->PRef[sk->LV[at + 1]]);
    at += 1 + std::max(u, 0);
  }
  // Linked curves share a reference; a curve listed alone with a count of 0
  // goes. Curves in no group get references after the groups', so that no
  // two unrelated curves share one.
  g.topo_iglocmax = 0;
  std::vector<std::vector<char>> listed(ns + 1);
  for (int is = 1; is <= ns; ++is) listed[is].assign(g.TSMO[is].nc + 1, 0);
  for (int k = 0, at = 1; k < sk->nLC && sk->LC; ++k) {
    const int t = sk->LC[at];
    // A count of 0 is still followed by one pair. The entries 2, (1, 3), (2, 4), 0, (1, 5) link
    // two curves, then mark curve 5 of patch 1 with -1; the groups start at positions 1 and 6.
    const int pairs = t > 0 ? t : 1;
    if (t > 0) ++g.topo_iglocmax;
    for (int q = 0; q < pairs; ++q) {
      const int is = sk->LC[at + 1 + 2 * q], ic = sk->LC[at + 2 + 2 * q];
      if (!curve_ok(is, ic)) {
        release_kept();
        return stage_error(w, 7, is, ic, patch_ok(is) ? g.TSMO[is].nc : 0);
      }
      g.TSMO[is].TC[ic].refc = t > 0 ? g.topo_iglocmax : -1;
      listed[is][ic] = 1;
    }
    at += 1 + 2 * pairs;
  }
  for (int is = 1; is <= ns; ++is) {
    xos_patch &p = g.TSMO[is];
    for (int ic = 1; ic <= p.nc; ++ic)
      if (!listed[is][ic]) p.TC[ic].refc = ++g.topo_iglocmax;
    // Dropping has to wait until the groups are all read, since they name curves by their position
    // in the full table.
    if (!drop_curves(w, p, [](const xos_curve &c) { return c.refc == -1; })) return release_kept();
  }
  // The curves were stored last listed first, so going backwards puts them back in the order of
  // the list.
  for (std::size_t k = kept.size(); k-- > 0;) {
    xos_curve c = kept[k];
    const int is = c.refc;
    xos_patch &p = g.TSMO[is];
    if (p.nc == 0 || !c.xyz) {
      release_kept();
      return stage_error(w, 9, is, 0, p.nc);
    }
    double best = 0;
    int point = 0;
    for (int ic = 1; ic <= p.nc; ++ic) {
      const xos_curve &o = p.TC[ic];
      if (!o.xyz || o.n < 1) continue;
      for (int e = 0; e < 2; ++e) {
        const double *X = o.xyz + (e == 0 ? 0 : 3 * (o.n - 1));
        const double d = (X[0] - c.xyz[0]) * (X[0] - c.xyz[0]) + (X[1] - c.xyz[1]) * (X[1] - c.xyz[1]);
        if (!point || d < best) best = d, point = o.iglope[e];
      }
    }
    // Both ends get the same global point, as the curve is null in space and has extent only in
    // (u, v). The patch number held in refc was read above, so a real reference can replace it.
    c.iglope[0] = c.iglope[1] = point;
    c.refc = ++g.topo_iglocmax;
    if (!append_curve(w, p, c)) return release_kept();
    // The table owns the arrays now. Left in the list, they would be freed by release_kept if a
    // later curve failed.
    kept.erase(kept.begin() + static_cast<long>(k));
  }
  // Reached only after the last stage; the error returns above leave the skeleton to the caller.
  free_skeleton(sk);
}
