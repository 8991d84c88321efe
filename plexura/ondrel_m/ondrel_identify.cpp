// Twin curves found geometrically: boundary curves of the patches that
// join the same two ends and lie on each other share one 3D curve.

#include <algorithm>

#include "common/support/qv_memory.h"
#include "plexura/ondrel_m/ondrel.h"
#include "plexura/xoqms_m/xoshare.h"

namespace {

void reverse_points(xos_curve &c) {
  for (int a = 0, b = c.n - 1; a < b; ++a, --b)
    for (int d = 0; d < 3; ++d) std::swap(c.xyz[3 * a + d], c.xyz[3 * b + d]);
}

bool same_ends(const xos_curve &a, const xos_curve &b) {
  return (a.iglope[0] == b.iglope[0] && a.iglope[1] == b.iglope[1]) ||
         (a.iglope[0] == b.iglope[1] && a.iglope[1] == b.iglope[0]);
}

}  // namespace

int pxr_points_near_polyline(const double *A, int na, const double *B, int nb, double tol2) {
  int k = 0;  // the current segment of A, from point k to k + 1 (from 0)
  for (int p = 1; p <= nb - 2; ++p) {
    for (;; ++k) {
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
  if (!c1.xyz || !c2.xyz) return c1.n <= 2 && c2.n <= 2;
  if (sens == -1) reverse_points(c2);
  const double tol2 = w->xos.topo_eps2 * w->xos.topo_eps2;
  const int r = pxr_points_near_polyline(c1.xyz, c1.n, c2.xyz, c2.n, tol2) &&
                pxr_points_near_polyline(c2.xyz, c2.n, c1.xyz, c1.n, tol2);
  if (sens == -1) reverse_points(c2);
  return r;
}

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
