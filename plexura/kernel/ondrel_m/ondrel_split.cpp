// A 3D curve of the patches cut in two at the point of its polyline nearest
// to a point in space, in every patch curve that uses it.

#include <algorithm>
#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

namespace {

bool failed(const xow *w) { return w->error.status != 0; }

// Where an occurrence is cut: on segment M (points M, M + 1) at s, the
// first piece holding h points.
struct cut_place {
  int M;
  double s;
  int h;
};

cut_place locate_cut(const xos_curve &c, const double X[3]) {
  const int n = c.n;
  cut_place p{1, 0, 1};
  double best = 0;
  for (int k = 1; k <= n - 1; ++k) {
    double t = 0, d2 = 0;
    pxr_project_point_segment_3d(X, c.xyz + 3 * (k - 1), c.xyz + 3 * k, &t, &d2);
    if (k == 1 || d2 < best) best = d2, p.M = k, p.s = t;
  }
  // A cut on an inner point is that point itself: the piece that follows
  // starts there rather than repeating it.
  if (p.s == 1 && p.M < n - 1) ++p.M, p.s = 0;
  if (p.M == 1 && p.s == 0) p.s = 0.001;
  if (p.M == n - 1 && p.s == 1) p.s = 0.999;
  p.h = p.s != 0 ? p.M + 1 : p.M;
  return p;
}

// Releases the arrays a piece was given (never the occurrence's own).
void release_piece(xos_curve &c, bool with_subcurves) {
  pxr_curve_record_clear(&c);
  if (with_subcurves) ondrel_release(c.subcurves);
}

bool alloc_piece(xow *w, xos_curve &c, int count, bool second) {
  const char *t = second ? "TCnew[icnew].t" : "TCnew[ic].t";
  const char *s2 = second ? "TCnew[icnew].s2d" : "TCnew[ic].s2d";
  const char *s3 = second ? "TCnew[icnew].s3d" : "TCnew[ic].s3d";
  const char *uv = second ? "TCnew[icnew].uv" : "TCnew[ic].uv";
  const char *xyz = second ? "TCnew[icnew].xyz" : "TCnew[ic].xyz";
  return (c.t = ondrel_alloc<double>(w, count + 1LL, t)) && (c.s2d = ondrel_alloc<double>(w, count + 1LL, s2)) &&
         (c.s3d = ondrel_alloc<double>(w, count + 1LL, s3)) && (c.uv = ondrel_alloc<double>(w, 2LL * count, uv)) &&
         (c.xyz = ondrel_alloc<double>(w, 3LL * count, xyz));
}

// Cuts occurrence `o` (curve ic of patch is, relative direction `rel`) into
// first piece F and second piece S; on failure F and S own nothing.
void cut_occurrence(xow *w, int igloc, int is, int ic, const xos_curve &o, int rel, const double X[3], int K, int L,
                    int vertex, int second_index, xos_curve &F, xos_curve &S) {
  const int n = o.n;
  if (n < 2 || !o.xyz || !o.uv || !o.t || !o.s2d || !o.s3d) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 6, "zero length in parametric domain: igloc %d is %d ic %d np %d (case A)\n",
                   igloc, is, ic, n < 2 ? n : 1);
    return;
  }
  const cut_place c = locate_cut(o, X);
  const int M = c.M, h = c.h, m2 = n - M + 1;
  const double s = c.s, wgt = 1 - s;
  auto at_cut = [&](const double *v) { return wgt * v[M] + s * v[M + 1]; };
  const double tc = at_cut(o.t), s2c = at_cut(o.s2d), s3c = at_cut(o.s3d);
  double uvc[2], xyzc[3];
  for (int d = 0; d < 2; ++d) uvc[d] = wgt * o.uv[2 * (M - 1) + d] + s * o.uv[2 * M + d];
  for (int d = 0; d < 3; ++d) xyzc[d] = wgt * o.xyz[3 * (M - 1) + d] + s * o.xyz[3 * M + d];

  auto fields = [&](xos_curve &p) {
    p.typc = o.typc, p.igloccad = o.igloccad, p.iedge = o.iedge, p.sens = o.sens;
  };
  fields(F);
  fields(S);
  F.n = h, S.n = m2;
  F.refc = rel < 1 ? K : igloc;
  S.refc = rel < 1 ? igloc : K;
  F.iglope[0] = o.iglope[0], F.iglope[1] = L;
  S.iglope[0] = L, S.iglope[1] = o.iglope[1];
  F.ref2d[0] = o.ref2d[0], F.ref2d[1] = vertex;
  S.ref2d[0] = vertex, S.ref2d[1] = o.ref2d[1];
  F.tend[0] = o.tend[0], F.tend[1] = tc;
  S.tend[0] = tc, S.tend[1] = o.tend[1];
  F.topo_mark = second_index;  // the index of the piece that follows it

  auto fail = [&] {
    release_piece(F, false);
    release_piece(S, true);
  };
  if (!alloc_piece(w, F, h, false)) return fail();
  std::copy(o.t + 1, o.t + M + 1, F.t + 1);
  std::copy(o.s2d + 1, o.s2d + M + 1, F.s2d + 1);
  std::copy(o.s3d + 1, o.s3d + M + 1, F.s3d + 1);
  std::copy(o.uv, o.uv + 2 * M, F.uv);
  std::copy(o.xyz, o.xyz + 3 * M, F.xyz);
  if (h == M + 1) {
    F.t[h] = tc, F.s2d[h] = s2c, F.s3d[h] = s3c;
    std::copy(uvc, uvc + 2, F.uv + 2 * M);
    std::copy(xyzc, xyzc + 3, F.xyz + 3 * M);
  }
  if (F.s2d[h] == 0 || h < 2) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 6, "zero length in parametric domain: igloc %d is %d ic %d np %d (case A)\n",
                   igloc, is, ic, h);
    return fail();
  }
  if (!alloc_piece(w, S, m2, true)) return fail();
  S.t[1] = tc, S.s2d[1] = 0, S.s3d[1] = 0;
  std::copy(uvc, uvc + 2, S.uv);
  std::copy(xyzc, xyzc + 3, S.xyz);
  for (int k = M + 1; k <= n; ++k) {
    const int q = k - M + 1;
    S.t[q] = o.t[k];
    S.s2d[q] = o.s2d[k] - s2c;
    S.s3d[q] = o.s3d[k] - s3c;
  }
  std::copy(o.uv + 2 * M, o.uv + 2 * n, S.uv + 2);
  std::copy(o.xyz + 3 * M, o.xyz + 3 * n, S.xyz + 3);
  if (o.iedge == -1 && o.nsubcurves > 0 && o.subcurves) {
    S.subcurves = ondrel_alloc<xos_curve::piece>(w, o.nsubcurves + 1LL, "TCnew[icnew].subcurves");
    if (!S.subcurves) return fail();
    std::copy(o.subcurves + 1, o.subcurves + o.nsubcurves + 1, S.subcurves + 1);
    S.nsubcurves = o.nsubcurves;
  }
  if (S.s2d[m2] == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 6, "zero length in parametric domain: igloc %d is %d ic %d np %d (case B)\n",
                   igloc, is, second_index, m2);
    return fail();
  }
  F.subcurves = o.subcurves;
  F.nsubcurves = o.nsubcurves;
}

}  // namespace

void insert_tsmo_point(xow *w, int igloc, const double X[3]) {
  xos_glo_block &g = w->xos_glo;
  // Directions of the occurrences relative to the first one, before any is cut.
  int count = 0, first_is = 0, first_ic = 0, last_is = 0;
  for (int is = 1; is <= g.ns && g.TSMO; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
      if (g.TSMO[is].TC[ic].refc == igloc) {
        if (!count) first_is = is, first_ic = ic;
        ++count;
        last_is = is;
      }
  if (count == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "insert_tsmo_point: curve igloc %d not found\n", igloc);
    return;
  }
  std::int32_t *rel = ondrel_alloc<std::int32_t>(w, count + 1LL, "sens");
  if (!rel) return;
  {
    int k = 0;
    for (int is = first_is; is <= last_is && !failed(w); ++is)
      for (int ic = 1; ic <= g.TSMO[is].nc && !failed(w); ++ic) {
        if (g.TSMO[is].TC[ic].refc != igloc) continue;
        int sens = 1;
        if (k > 0) set_sens_parcours(w, first_is, first_ic, is, ic, &sens);
        rel[++k] = sens;
      }
  }
  if (failed(w)) return ondrel_release(rel);
  const int K = ++g.topo_iglocmax, L = ++g.topo_iglopemax;
  int k = 0;
  for (int is = first_is; is <= last_is; ++is) {
    xos_patch &p = g.TSMO[is];
    const int nc = p.nc;
    int m = 0;
    for (int ic = 1; ic <= nc; ++ic) m += p.TC[ic].refc == igloc;
    if (m == 0) continue;
    xos_curve *fresh = ondrel_alloc<xos_curve>(w, nc + m + 1LL, "TCnew");
    if (!fresh) break;
    int next = nc, vertices = p.nvertices;
    for (int ic = 1; ic <= nc && !failed(w); ++ic) {
      const xos_curve &o = p.TC[ic];
      if (o.refc != igloc) {
        fresh[ic] = o;
        continue;
      }
      ++next, ++vertices;
      cut_occurrence(w, igloc, is, ic, o, rel[++k], X, K, L, vertices, next, fresh[ic], fresh[next]);
    }
    if (failed(w)) {
      // The patch keeps its old table; the pieces made so far go.
      for (int ic = 1; ic <= nc; ++ic)
        if (p.TC[ic].refc == igloc) {
          release_piece(fresh[ic], false);
          if (fresh[ic].topo_mark > nc) release_piece(fresh[fresh[ic].topo_mark], true);
        }
      quorvane_free(fresh);
      break;
    }
    for (int ic = 1; ic <= nc; ++ic)
      if (p.TC[ic].refc == igloc) pxr_curve_record_clear(&p.TC[ic]);  // its subcurves went to the first piece
    quorvane_free(p.TC);
    p.TC = fresh;
    p.nc = nc + m;
    p.nvertices += m;
    p.nbpoints += m;
  }
  ondrel_release(rel);
}
