// Size kernels and metric algebra of the older core: the anisotropic size
// record and its tensor, chord sizes, running means, sized edge lengths,
// the 3x3 factorisations and the interpolation of 3D metrics.

#include <cmath>

#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"

// ---- Anisotropic size record ----

void pxr_aniso_metric_tensor(const pxr_aniso_size *rec, double M[6]) {
  const double g = 1 / (rec->h1 * rec->h1), k = 1 / (rec->h2 * rec->h2);
  double n[3];
  qv::cross3(rec->dir1, rec->dir2, n);
  const double *a = rec->dir1, *b = rec->dir2;
  // The normal takes the size along dir1.
  auto entry = [&](int i, int j) { return g * (a[i] * a[j] + n[i] * n[j]) + k * b[i] * b[j]; };
  M[0] = entry(0, 0);
  M[1] = entry(0, 1);
  M[2] = entry(0, 2);
  M[3] = entry(1, 1);
  M[4] = entry(1, 2);
  M[5] = entry(2, 2);
}

namespace {
// Squared components of v in the record's frame, each over its size.
double frame_length2(const pxr_aniso_size *rec, const double v[3]) {
  double n[3];
  qv::cross3(rec->dir1, rec->dir2, n);
  const double a = qv::dot3(rec->dir1, v) / rec->h1;
  const double b = qv::dot3(rec->dir2, v) / rec->h2;
  const double c = qv::dot3(n, v) / rec->h1;
  return a * a + b * b + c * c;
}
}  // namespace

double pxr_aniso_length2(const pxr_aniso_size *rec, const double v[3]) {
  if (rec->h1 == rec->h2) return qv::dot3(v, v) / (rec->h1 * rec->h1);
  return frame_length2(rec, v);
}

double pxr_aniso_size_along(const pxr_aniso_size *rec, const double e[3]) {
  if (rec->h1 == rec->h2) return rec->h1;
  return 1 / std::sqrt(frame_length2(rec, e));
}

// ---- Scalar sizes ----

double pxr_chord_size(xow *w, double r, double d) {
  if (d <= 0) return w->xos.hgeomax;  // no chordal constraint
  if (d > r) return 2 * d;
  return 2 * std::sqrt(d * (2 * r - d));  // chord of a circle of radius r with sagitta d
}

void pxr_accumulate_size(xow *w, double *acc, int *count, const double *h) {
  switch (w->xos.hmean_flag) {
    case 0:
    case 2: *acc += *h; break;
    case 1: *acc *= *h; break;
    case -1: *acc = std::fmin(*acc, *h); break;
    default: break;
  }
  ++*count;
}

void pxr_mean_size(xow *w, double *acc, const int *count) {
  if (*count < 1) return;
  switch (w->xos.hmean_flag) {
    case 0:
    case 2: *acc /= *count; break;
    case 1: *acc = std::pow(*acc, 1.0 / *count); break;
    default: break;
  }
}

double pxr_sized_edge_length2(xow *w, const double xyz1[3], const double xyz2[3], const double *h1, const double *h2,
                              double *len2) {
  *len2 = qv::dist2_3(xyz1, xyz2);
  const double m = mean_inverse_size(w, *h1, *h2);
  return m * m * *len2;
}

// ---- 3x3 kernels ----

void pxr_ldlt3(const double m[6], double out[9]) {
  const double a11 = m[0], a12 = m[1], a13 = m[2], a22 = m[3], a23 = m[4], a33 = m[5];
  const double d1 = a11;
  const double l21 = a12 / d1;
  const double d2 = a22 - a12 * l21;
  const double r23 = a23 - l21 * a13;
  const double l31 = a13 / d1;
  const double l32 = r23 / d2;
  const double d3 = a33 - a13 * a13 / d1 - l32 * r23;
  out[0] = d1;
  out[1] = a12;
  out[2] = a13;
  out[3] = l21;
  out[4] = d2;
  out[5] = r23;
  out[6] = l31;
  out[7] = l32;
  out[8] = d3;
}

void pxr_inverse_cholesky_factor(const double l[9], double out[6]) {
  const double s1 = std::sqrt(l[0]), s2 = std::sqrt(l[4]), s3 = std::sqrt(l[8]);
  const double l21 = l[3], l31 = l[6], l32 = l[7];
  out[0] = 1 / s1;
  out[1] = -l21 / s2;
  out[2] = (l21 * l32 - l31) / s3;
  out[3] = 1 / s2;
  out[4] = -l32 / s3;
  out[5] = 1 / s3;
}

void pxr_metric_from_upper_factor(const double u[6], double out[6]) {
  // u read as the lower factor X (x11, x21, x31, x22, x32, x33); Y = X^-1, out = Y Y^T.
  const double x11 = u[0], x21 = u[1], x31 = u[2], x22 = u[3], x32 = u[4], x33 = u[5];
  const double y11 = 1 / x11, y22 = 1 / x22, y33 = 1 / x33;
  const double y21 = -x21 / (x11 * x22);
  const double y32 = -x32 / (x22 * x33);
  const double y31 = (x21 * x32 - x31 * x22) / (x11 * x22 * x33);
  out[0] = y11 * y11;
  out[1] = y11 * y21;
  out[2] = y11 * y31;
  out[3] = y21 * y21 + y22 * y22;
  out[4] = y21 * y31 + y22 * y32;
  out[5] = y31 * y31 + y32 * y32 + y33 * y33;
}

void pxr_affine_apply(const double m[9], const double p0[3], const double t[3], const double p[3], double out[3]) {
  const double d[3] = {p[0] - p0[0], p[1] - p0[1], p[2] - p0[2]};
  for (int i = 0; i < 3; ++i) out[i] = m[3 * i] * d[0] + m[3 * i + 1] * d[1] + m[3 * i + 2] * d[2] + t[i];
}

void pxr_solve_quadratic(const double coef[3], double roots[2], int *code) {
  double a = coef[0], b = coef[1], c = coef[2];
  const double big = std::fmax(std::fabs(a), std::fmax(std::fabs(b), std::fabs(c)));
  roots[0] = roots[1] = 0;
  if (big == 0) {
    *code = 0;
    return;
  }
  a /= big;
  b /= big;
  c /= big;
  if (std::fabs(a) < 1e-10) a = 0;
  if (std::fabs(b) < 1e-10) b = 0;
  if (std::fabs(c) < 1e-10) {
    if (b != 0) {
      roots[0] = roots[1] = -a / b;
      *code = 2;
    } else {
      *code = 1;
    }
    return;
  }
  const double disc = b * b - 4 * c * a;
  if (disc < 0) {
    *code = 5;
    return;
  }
  const double r = std::sqrt(disc);
  roots[0] = (-b - r) / (2 * c);
  roots[1] = (r - b) / (2 * c);
  *code = 3;
}

// ---- Interpolation of 3D metrics ----

namespace {
// The inverse Cholesky factor of M; false when M is not positive definite.
bool inverse_factor(const double M[6], double out[6]) {
  double l[9];
  pxr_ldlt3(M, l);
  if (!(l[0] > 0) || !(l[4] > 0) || !(l[8] > 0)) return false;
  pxr_inverse_cholesky_factor(l, out);
  for (int k = 0; k < 6; ++k)
    if (!std::isfinite(out[k])) return false;
  return true;
}
}  // namespace

void pxr_interpolate_metric(xow *, const double A[6], const double B[6], double out[6], double t) {
  double ra[6], rb[6];
  const bool good_a = inverse_factor(A, ra), good_b = inverse_factor(B, rb);
  if (!good_a || !good_b) {
    // No factor to blend: the end that is a metric, or the nearer end.
    const double *pick = good_a ? A : good_b ? B : (t < 0.5 ? A : B);
    for (int k = 0; k < 6; ++k) out[k] = pick[k];
    return;
  }
  double x[6];
  for (int k = 0; k < 6; ++k) x[k] = (1 - t) * ra[k] + t * rb[k];
  pxr_metric_from_upper_factor(x, out);
}

// ---- Lengths and shapes of patch points, for the patch meshers ----

namespace {

void surface_point(xow *w, int is, const double uv[2], double xyz[3]) {
  xyz[0] = xyz[1] = xyz[2] = 0;
  if (w->xos_glo.eval.face_point) w->xos_glo.eval.face_point(w, pxr_face_of_patch(w, is), uv, xyz);
}

// A boundary point's coordinates from the stored curves; any other point,
// or one the curves do not hold, from `given` or the surface.
void end_point(xow *w, int is, int ip, const double uv[2], const double *given, double xyz[3]) {
  const xos_glo_block &g = w->xos_glo;
  if (g.TC2D && is >= 1 && is <= g.ns && ip >= 1 && ip <= g.TC2D[is].nbpoints) {
    get_xyz_from_disc_curve(w, is, ip, xyz);
    if (w->error.status == 0) return;
    w->error.status = 0;
    if (w->xo2d.verb > 9) xo_send(w, "set_length2: error with point %d %d\n", is, ip);
  }
  if (given) {
    for (int k = 0; k < 3; ++k) xyz[k] = given[k];
  } else {
    surface_point(w, is, uv, xyz);
  }
}

}  // namespace

double set_length2(xow *w, int is, int ip1, int ip2, const double uv1[2], const double uv2[2], double h1, double h2,
                   double *len2) {
  double p1[3], p2[3];
  end_point(w, is, ip1, uv1, nullptr, p1);
  end_point(w, is, ip2, uv2, nullptr, p2);
  return pxr_sized_edge_length2(w, p1, p2, &h1, &h2, len2);
}

double set_length2_xyz(xow *w, int is, int ip1, int ip2, const double uv1[2], const double uv2[2], double h1,
                       double h2, const double xyz1[3], const double xyz2[3], double *len2) {
  double p1[3], p2[3];
  end_point(w, is, ip1, uv1, xyz1, p1);
  end_point(w, is, ip2, uv2, xyz2, p2);
  return pxr_sized_edge_length2(w, p1, p2, &h1, &h2, len2);
}

double pxr_triangle_shape_xyz(xow *w, int is, const double *uv1, const double *uv2, const double *uv3,
                              double normal[3], const double *x1, const double *x2, const double *x3, int check) {
  const double e12[3] = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
  const double e13[3] = {x3[0] - x1[0], x3[1] - x1[1], x3[2] - x1[2]};
  qv::cross3(e12, e13, normal);
  const double area = std::sqrt(qv::dot3(normal, normal));
  if (area == 0) return 0;
  for (int k = 0; k < 3; ++k) normal[k] /= area;
  const double s = qv::dist2_3(x1, x2) + qv::dist2_3(x1, x3) + qv::dist2_3(x2, x3);
  if (s == 0) return 0;
  const double q = area / s;
  // An edge collapsed in space but long in (u,v) sits on a pole: no
  // orientation can be read there.
  const xos_glo_block &g = w->xos_glo;
  const double du = g.TSMO && is >= 1 && is <= g.ns ? g.TSMO[is].du : 0;
  const double dv = g.TSMO && is >= 1 && is <= g.ns ? g.TSMO[is].dv : 0;
  const double eps1 = w->xos.topo_eps1, pardom = w->xos.eps_pardom;
  const double *xs[3] = {x1, x2, x3};
  const double *uvs[3] = {uv1, uv2, uv3};
  static constexpr int kEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto &e : kEdges) {
    if (qv::dist2_3(xs[e[0]], xs[e[1]]) > eps1 * eps1) continue;
    const double a = (uvs[e[1]][0] - uvs[e[0]][0]) * du, b = (uvs[e[1]][1] - uvs[e[0]][1]) * dv;
    if (a * a + b * b > pardom * pardom) return q;
  }
  if (!check || !g.eval.face_first_derivatives) return q;
  const double centroid[2] = {(uv1[0] + uv2[0] + uv3[0]) / 3, (uv1[1] + uv2[1] + uv3[1]) / 3};
  double su[3] = {}, sv[3] = {}, m[3];
  g.eval.face_first_derivatives(w, pxr_face_of_patch(w, is), centroid, su, sv);
  qv::cross3(su, sv, m);
  const double len = std::sqrt(qv::dot3(m, m));
  if (len > 0)
    for (double &c : m) c /= len;
  return qv::dot3(m, normal) < -0.81 ? -q : q;
}

double pxr_triangle_shape(xow *w, int is, const double *uv1, const double *uv2, const double *uv3, double normal[3]) {
  double x1[3], x2[3], x3[3];
  surface_point(w, is, uv1, x1);
  surface_point(w, is, uv2, x2);
  surface_point(w, is, uv3, x3);
  return pxr_triangle_shape_xyz(w, is, uv1, uv2, uv3, normal, x1, x2, x3, 1);
}

void pxr_set_patch_boundary_iglopc(xow *w, int is, int *map) {
  const xos_glo_block &g = w->xos_glo;
  if (!g.TC2D || is < 1 || is > g.ns || !map) return;
  const xos_patch &r = g.TC2D[is];
  // The caller's map holds the mesher's boundary vertices.
  const int last = w->msh.nbv;
  auto put = [&](int k, int value) {
    if (k >= 1 && k <= last) map[k] = value;
  };
  int b = r.nvertices;
  for (int ic = 1; r.TC && ic <= r.nc; ++ic) {
    const xos_curve &c = r.TC[ic];
    if (!c.iglopc || c.n < 1) continue;
    put(c.ref2d[0], c.iglopc[1]);
    if (c.n == 1) continue;
    for (int j = 2; j < c.n; ++j) put(++b, c.iglopc[j]);
    put(c.ref2d[1], c.iglopc[c.n]);
  }
}
