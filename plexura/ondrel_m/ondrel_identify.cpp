// Twin curves found geometrically: boundary curves of the patches that
// join the same two ends and lie on each other share one 3D curve.

#include <algorithm>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/ondrel_m/ondrel.h"
#include "plexura/xoqms_m/xoshare.h"

namespace {

// Only xyz is turned round; the ends in iglope and the arc lengths keep their order, so a caller
// has to reverse a second time before anything else reads the curve.
void reverse_points(xos_curve &c) {
  for (int a = 0, b = c.n - 1; a < b; ++a, --b)
    for (int d = 0; d < 3; ++d) std::swap(c.xyz[3 * a + d], c.xyz[3 * b + d]);
}

bool same_ends(const xos_curve &a, const xos_curve &b) {
  return (a.iglope[0] == b.iglope[0] && a.iglope[1] == b.iglope[1]) ||
         (a.iglope[0] == b.iglope[1] && a.iglope[1] == b.iglope[0]);
}

}  // namespace

// Greedy walk along A: k never goes back, so both polylines must run the same way, and the cost
// grows with na + nb rather than their product. The two end points of B are not tested, so nb <= 2
// gives 1 at once.
int pxr_points_near_polyline(const double *A, int na, const double *B, int nb, double tol2) {
  int k = 0;  // the current segment of A, from point k to k + 1 (from 0)
  for (int p = 1; p <= nb - 2; ++p) {
    for (;; ++k) {
      // The segments of A ran out before this point of B found one within tolerance.
      if (k + 1 >= na) return 0;
      double t = 0, d2 = 0;
      pxr_project_point_segment_3d(B + 3 * p, A + 3 * k, A + 3 * (k + 1), &t, &d2);
      if (d2 <= tol2) break;
    }
  }
  return 1;
}

int pxr_curves_coincide(xow *w, int is1, int ic1, int is2, int ic2) {
  xos_glo_block &g = w->xos_glo;
  int sens = 0;
  set_sens_parcours(w, is1, ic1, is2, ic2, &sens);
  if (w->error.status) return 0;
  if (sens == 0) return 0;
  const xos_curve &c1 = g.TSMO[is1].TC[ic1];
  xos_curve &c2 = g.TSMO[is2].TC[ic2];
  // Without points on either side, the matching ends decide, but only if neither curve has more
  // than two points.
  if (!c1.xyz || !c2.xyz) return c1.n <= 2 && c2.n <= 2;
  if (sens == -1) reverse_points(c2);
  const double tol2 = w->xos.topo_eps2 * w->xos.topo_eps2;
  // Both directions are needed: the points of one curve may all lie on the other while the other
  // strays between them.
  const int r = pxr_points_near_polyline(c1.xyz, c1.n, c2.xyz, c2.n, tol2) &&
                pxr_points_near_polyline(c2.xyz, c2.n, c1.xyz, c1.n, tol2);
  if (sens == -1) reverse_points(c2);
  return r;
}

// Labels start as sequence numbers, patch by patch: patches of 3 and 2 curves get 1 to 3 and 4 to
// 5. During the search refc is an index into tconf, and only the last loop turns it into the
// merged label, so after an error it still holds the sequence number.
void topo_curves_1(xow *w) {
  xos_glo_block &g = w->xos_glo;
  int n = 0;
  for (int is = 1; is <= g.ns; ++is) n += g.TSMO[is].nc;
  std::int32_t *tconf = ondrel_alloc<std::int32_t>(w, n + 1LL, "tconf");
  if (!tconf) return;
  for (int is = 1, k = 0; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) g.TSMO[is].TC[ic].refc = ++k, tconf[k] = k;
  for (int i = 1; i <= g.ns && !w->error.status; ++i)
    for (int a = 1; a <= g.TSMO[i].nc && !w->error.status; ++a) {
      const xos_curve &A = g.TSMO[i].TC[a];
      if (A.typc != 1) continue;
      for (int j = i; j <= g.ns && !w->error.status; ++j)
        for (int b = j == i ? a + 1 : 1; b <= g.TSMO[j].nc; ++b) {
          const xos_curve &B = g.TSMO[j].TC[b];
          // Pairs that already share a label through a third curve skip the costly geometric test.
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

// Pairs curves by their middles: each takes the curve nearest to its middle point, with no
// distance limit, and a pair is joined only when the choice is mutual. Joining gives both one
// reference and one pair of ends.
void topo_curves_3(xow *w) {
  xos_glo_block &g = w->xos_glo;
  int total = 0;
  for (int is = 1; is <= g.ns; ++is) total += g.TSMO[is].nc;
  // Per curve by its sequence number: its place and its partner's number.
  std::int32_t *where = ondrel_alloc<std::int32_t>(w, 2LL * (total + 1), "where");
  // partner[x] is read before it is first set, with 0 meaning none yet, so the array has to start
  // as zeros.
  std::int32_t *partner = where ? ondrel_alloc<std::int32_t>(w, total + 1LL, "partner") : nullptr;
  if (!partner) return ondrel_release(where);
  auto curve = [&](int d) -> xos_curve & { return g.TSMO[where[2 * d]].TC[where[2 * d + 1]]; };
  for (int is = 1, d = 0; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) ++d, where[2 * d] = is, where[2 * d + 1] = ic;
  const double eps1 = w->xos.topo_eps1;
  auto usable = [&](const xos_curve &c) {
    // s3d is 1-based, so s3d[c.n] is the last arc length, while xyz is packed from 0.
    const bool closed_point = c.iglope[0] == c.iglope[1] && c.s3d && c.n >= 1 && c.s3d[c.n] <= eps1;
    return c.typc == 1 && c.xyz && c.n >= 1 && !closed_point;
  };
  for (int x = 1; x <= total; ++x) {
    const xos_curve &X = curve(x);
    if (!usable(X)) continue;
    double M[3];
    for (int k = 0; k < 3; ++k)
      M[k] = X.n == 2 ? (X.xyz[k] + X.xyz[3 + k]) / 2 : X.xyz[3 * ((X.n + 1) / 2 - 1) + k];
    double best = 0;
    for (int y = 1; y <= total; ++y) {
      const xos_curve &Y = curve(y);
      if (y == x || !usable(Y) || Y.n < 2) continue;
      for (int k = 1; k < Y.n; ++k) {
        double t = 0, d2 = 0;
        pxr_project_point_segment_3d(M, Y.xyz + 3 * (k - 1), Y.xyz + 3 * k, &t, &d2);
        // The strict comparison leaves a tie with the lower-numbered curve.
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
    // Either x itself is not usable or no other usable curve with a segment exists.
    if (!y) {
      xo_send(w, "topo_curves_3: degenerated curve %d %d\n", i, j);
      continue;
    }
    if (partner[y] != x) {
      const int z = partner[y];
      xo_send(w, "topo_curves_3: middle of curve %d %d is on %d %d, but middle of curve %d %d is on %d %d\n", i, j,
              where[2 * y], where[2 * y + 1], where[2 * y], where[2 * y + 1], z ? where[2 * z] : 0,
              z ? where[2 * z + 1] : 0);
      continue;
    }
    if (y < x) continue;  // the pair is handled from its smaller number
    const xos_curve &X = curve(x);
    const int l = X.refc, h = curve(y).refc;
    if (l == h) continue;
    // The whole group under h moves to l, not just y, so curves joined earlier stay together.
    for (int z = 1; z <= total; ++z) {
      xos_curve &Z = curve(z);
      if (Z.refc != h) continue;
      Z.refc = l;
      const int B = Z.iglope[0], K = Z.iglope[1];
      // Z runs like X when its start is no nearer X's end than X's start.
      const bool forward = !Z.xyz || !X.xyz || qv::dist2_3(X.xyz + 3 * (X.n - 1), Z.xyz) >= qv::dist2_3(X.xyz, Z.xyz);
      // X's ends are read again for each Z, since the replacements may have rewritten them.
      const int G = forward ? X.iglope[0] : X.iglope[1], H = forward ? X.iglope[1] : X.iglope[0];
      // The old end numbers are replaced on every curve of every patch, which keeps neighbouring
      // curves attached at the shared ends.
      replace_end(B, G);
      replace_end(K, H);
    }
  }
  ondrel_release(where);
  ondrel_release(partner);
}
