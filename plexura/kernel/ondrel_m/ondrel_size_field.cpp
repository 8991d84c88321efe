// The size field of a patch handed to the 2D patch mesher: one size (or
// one 3D metric in the anisotropic mode) per boundary point, interior point
// and pinch closure point, as (u, v) metrics in the mesher's vertices or as
// text for the file channel.

#include <cmath>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel_exchange.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

// Fixes the point order the rest of the file relies on: boundary points first, then interior
// points, then two closure points when the patch has a pinch curve.
int field_points(const xow *w, int is) {
  const xos_glo_block &g = w->xos_glo;
  return g.TC2D[is].nbpoints + g.TSMO[is].np + (g.TC2D[is].pinch_curve ? 2 : 0);
}

// mdet holds the square root of the determinant, so (4, 0, 9) gives 6. A determinant that is not
// positive gives 0 instead of a NaN.
void store_metric(xotms_vertex &v, const double m[3]) {
  v.m11 = m[0], v.m12 = m[1], v.m22 = m[2];
  const double det = m[0] * m[2] - m[1] * m[1];
  v.mdet = det > 0 ? std::sqrt(det) : 0;
}

void blend(xow *w, const double *a, const double *b, double f, double out[6]) {
  pxr_interpolate_metric(w, a, b, out, f);
}

}  // namespace

// Fills six doubles per point, point i starting at 6 * (i - 1). Without a background mesh the
// tensors past the corners are evaluated at the (u,v) already in msh.vx. With one they are
// interpolated along the curves from the background records.
void pxr_patch_aniso_tensors(xow *w, int is, double *tensors) {
  xos_glo_block &g = w->xos_glo;
  const xos_patch &R = g.TC2D[is];
  const int N = field_points(w, is);
  auto copy = [&](int point, const double *record) {
    pxr_aniso_size rec;
    std::copy(record, record + 10, &rec.dir1[0]);
    pxr_aniso_metric_tensor(&rec, tensors + 6 * (point - 1));
  };
  if (!w->xos.background) {
    const double *corners = g.TSMO[is].backmap_aniso;
    for (int k = 1; k <= R.nvertices && corners; ++k) copy(k, corners + 10 * (k - 1));
    for (int i = R.nvertices + 1; i <= N; ++i) {
      const double uv[2] = {w->msh.vx[i].u, w->msh.vx[i].v};
      pxr_aniso_geometric_metric(w, is, i, uv, tensors + 6 * (i - 1));
      if (w->error.status) return;
    }
    return;
  }
  const xos_patch &B = g.BACKTC2D[is];
  if (!B.backmap_aniso || !g.C3D || !g.BACKC3D) return;
  auto tensor_of = [&](int point, double out[6]) {
    pxr_aniso_size rec;
    const double *r = B.backmap_aniso + 10 * (point - 1);
    std::copy(r, r + 10, &rec.dir1[0]);
    pxr_aniso_metric_tensor(&rec, out);
  };
  for (int k = 1; k <= R.nvertices; ++k) tensor_of(k, tensors + 6 * (k - 1));
  // next numbers the points of the new mesh, while sigma is the offset of the current curve's
  // inner points in the background mesh. Both start after the corners, whose numbers the two
  // meshes share.
  int sigma = R.nvertices, next = R.nvertices;
  for (int ic = 1; ic <= R.nc; ++ic) {
    const xos_curve &c = R.TC[ic];
    if (c.refc < 1 || c.refc > g.C3D->nc || c.refc > g.BACKC3D->nc) continue;
    const xos_curve &C = g.C3D->TC[c.refc], &Bc = g.BACKC3D->TC[c.refc];
    const int n = C.n, nb = Bc.n;
    const bool forward = c.sens == 1;
    // Turns position p on the background curve into a patch point number. With 4 corners and nb =
    // 5, positions 2 to 4 of the first curve are points 5 to 7, and the ends are the corners in
    // ref2d.
    auto number = [&](int p) { return p == 1 ? c.ref2d[0] : p == nb ? c.ref2d[1] : sigma + p - 1; };
    for (int i = 2; i < n && nb >= 2 && C.s3d && Bc.s3d; ++i) {
      const double s = forward ? C.s3d[i] : C.s3d[n + 1 - i];
      const int j = pxr_find_interval(Bc.s3d, nb, s);
      const double span = Bc.s3d[j + 1] - Bc.s3d[j];
      const double phi = span != 0 ? (s - Bc.s3d[j]) / span : 0;
      // On a reversed curve, position v is 3D point nb + 1 - v, so the interval is mirrored and
      // the fraction becomes 1 - phi. With nb = 5 and j = 2, positions 3 and 4 are 3D points 3 and
      // 2.
      const int v = forward ? j : nb - j;
      double a[6], b[6];
      tensor_of(number(v), a);
      tensor_of(number(v + 1), b);
      ++next;
      if (next <= N) blend(w, a, b, forward ? phi : 1 - phi, tensors + 6 * (next - 1));
    }
    sigma += nb - 2;
  }
  // Points after the boundary keep their rank in both meshes, only the boundary counts differ.
  // With 40 boundary points here and 12 in the background, point 43 reads record 15.
  for (int i = R.nbpoints + 1; i <= N; ++i) tensor_of(B.nbpoints + (i - R.nbpoints), tensors + 6 * (i - 1));
}

void pxr_aniso_size_field(xow *w, std::FILE *file, int is) {
  const int N = field_points(w, is);
  double *map_aniso = xo_alloc<double>(w, kOndrelUnit, 6LL * N, "map_aniso");
  if (!map_aniso) return;
  pxr_patch_aniso_tensors(w, is, map_aniso);
  if (w->error.status) return quorvane_free(map_aniso);
  // The text channel gets the 3D tensors as they are, whereas the in-memory channel reduces each
  // one to a (u,v) metric at its vertex.
  if (w->xo2d.communication == 1) {
    std::fprintf(file, "%d %d\n", N, 6);
    for (int b = 0; b < N; ++b) {
      const double *t = map_aniso + 6 * b;
      std::fprintf(file, "%g %g %g %g %g %g\n", t[0], t[1], t[2], t[3], t[4], t[5]);
    }
  } else {
    xoqms_msh &m = w->msh;
    m.mem_nsizes = N;
    m.mem_sizekind = 6;
    for (int b = 1; b <= N; ++b) {
      const double uv[2] = {m.vx[b].u, m.vx[b].v};
      double metric[3];
      pxr_aniso_metric_in_uv(w, w->xos_glo.TC2D[is].refs, b, uv, map_aniso + 6 * (b - 1), metric);
      // Leaves the loop rather than the function, so that map_aniso is still released below.
      if (w->error.status) break;
      store_metric(m.vx[b], metric);
    }
  }
  quorvane_free(map_aniso);
}

void pxr_size_field(xow *w, std::FILE *file, int is) {
  if (w->xos.hgeo_flag > 9) return pxr_aniso_size_field(w, file, is);
  xos_glo_block &g = w->xos_glo;
  const xos_patch &R = g.TC2D[is], &P = g.TSMO[is];
  xoqms_msh &m = w->msh;
  const int N = field_points(w, is);
  // The sizes go through the h field of the vertices even for the text channel, so room for N is
  // checked before either is served.
  if (!m.vx.holds(N)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow (too many points) %d\n", N);
    return;
  }
  int next = R.nvertices;
  for (int ic = 1; ic <= R.nc; ++ic) {
    const xos_curve &c = R.TC[ic];
    for (int j = 1; j <= c.n; ++j) {
      // Curve ends write to their corner and inner points take the next numbers after the corners.
      // A corner shared by two curves is written twice, and the later curve's value stays.
      const int k = j == 1 ? c.ref2d[0] : j == c.n ? c.ref2d[1] : ++next;
      if (k >= 1 && k <= N) m.vx[k].h = c.carte ? c.carte[j] : 1e38;
    }
  }
  for (int j = 1; j <= P.np && P.internes_refp && P.internes_uv; ++j) {
    double h = 1e38;
    pxr_surface_point_size(w, is, P.internes_refp[j], P.internes_uv + 2 * (j - 1), &h);
    if (w->error.status) return;
    if (w->xos.background == 1 && g.BACKTC2D && g.backmap) {
      const xos_patch &B = g.BACKTC2D[is];
      const int p = B.iglops ? B.iglops[B.nbpoints + j] : 0;
      // The background size can only lower h. A global number of 0 or out of range leaves h as it
      // was.
      if (p >= 1 && p <= g.npoints) h = std::fmin(h, g.backmap[p]);
    }
    m.vx[R.nbpoints + j].h = h;
  }
  if (R.pinch_curve) {
    const xos_curve &A = R.TC[R.pinch_curve - 1];
    // Both closure points take the size at the next-to-last point of this curve, or 1e38 when it
    // has no sizes.
    const double h = A.carte && A.n >= 2 ? A.carte[A.n - 1] : 1e38;
    m.vx[R.nbpoints + P.np + 1].h = m.vx[R.nbpoints + P.np + 2].h = h;
  }
  if (w->xo2d.communication == 1) {
    std::fprintf(file, "%d %d\n", N, 1);
    // Seventeen decimals in exponent form let a reader recover the same double.
    for (int k = 1; k <= N; ++k) std::fprintf(file, "%1.17e\n", m.vx[k].h);
    return;
  }
  m.mem_nsizes = N;
  m.mem_sizekind = 1;
  for (int k = 1; k <= N; ++k) {
    const double uv[2] = {m.vx[k].u, m.vx[k].v};
    double metric[3];
    pxr_iso_metric_in_uv(w, R.refs, k, uv, m.vx[k].h, metric);
    if (w->error.status) return;
    store_metric(m.vx[k], metric);
  }
}
