/*
 * Decides from signed orientation values whether a segment crosses a face or another edge, and
 * whether exchanging two elements for three, or three for two, is valid and worthwhile. The swap
 * tests read the face from IF1, IF2, IF3 and the volume bar from EPSVOL, so both must be set in
 * record k first. Most of them follow one path: reject on volume, derive the remaining volume by
 * subtraction, then compare new measures with the current ones. The metric tests also share
 * ARMANI, which is filled for one edge at a time and stays in place after the call.
 */
#include "tetra/kernel/geometry/tet_swap_tests.h"

#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

using geom::vertex;

// Positive when d lies on the positive side of (a, b, c); exchanging two vertices changes the
// sign, so the argument order in the callers matters.
double orient(const double *coor, kint a, kint b, kint c, kint d) {
  return tet_orient4_sorted(0, coor, a, b, c, d);
}

constexpr auto sq = qv::dist2_3;
using qv::triangle_cross_norm;

// Edge measure S sqrt(S) / v of (a, b, c, d) with its orientation value v.
double edge_measure(const double *coor, kint a, kint b, kint c, kint d, double v) {
  const double *p1 = vertex(coor, a), *p2 = vertex(coor, b), *p3 = vertex(coor, c), *p4 = vertex(coor, d);
  const double s = sq(p1, p2) + sq(p1, p3) + sq(p1, p4) + sq(p2, p3) + sq(p2, p4) + sq(p3, p4);
  return s * std::sqrt(s) / v;
}

// The same with the lengths in the edge metric of ARMANI.
double metric_length2(const mod::m_armani &m, const double *a, const double *b) {
  const double x = b[0] - a[0], y = b[1] - a[1], z = b[2] - a[2];
  // The mixed terms appear once because MAT12, MAT13 and MAT23 are stored already doubled.
  return m.MAT11 * x * x + m.MAT22 * y * y + m.MAT33 * z * z + m.MAT12 * x * y + m.MAT13 * x * z +
         m.MAT23 * y * z;
}
// v stays the ordinary orientation value: the metric would scale the volumes of all compared
// elements by the same factor, which cancels in the comparison.
double metric_measure(const mod::m_armani &m, const double *coor, kint a, kint b, kint c, kint d, double v) {
  const double *p1 = vertex(coor, a), *p2 = vertex(coor, b), *p3 = vertex(coor, c), *p4 = vertex(coor, d);
  const double s = metric_length2(m, p1, p2) + metric_length2(m, p1, p3) + metric_length2(m, p1, p4) +
                   metric_length2(m, p2, p3) + metric_length2(m, p2, p4) + metric_length2(m, p3, p4);
  return s * std::sqrt(s) / v;
}

using geom::inverse_shape;

double inverse_quality(const double *coor, kint a, kint b, kint c, kint d) {
  return inverse_shape(vertex(coor, a), vertex(coor, b), vertex(coor, c), vertex(coor, d),
                       orient(coor, a, b, c, d));
}
// From the smallest-numbered vertex, so both sides of a face agree.
double inverse_quality_sorted(const double *coor, kint a, kint b, kint c, kint d) {
  const geom::Sorted4 s = geom::sort4(a, b, c, d);
  return inverse_shape(vertex(coor, s.s[0]), vertex(coor, s.s[1]), vertex(coor, s.s[2]), vertex(coor, s.s[3]),
                       orient(coor, a, b, c, d));
}

// The three new volumes of the swap of the face (IF1, IF2, IF3) between P
// and Q, each tested against EPSVOL in turn; false at the first that fails.
struct Swap {
  // The face as read from the record, and the volumes of the elements on its edges f3 f1, f1 f2
  // and f2 f3, in that order. After a failure the volumes not yet reached are still 0.
  kint f1, f2, f3;
  double v1 = 0, v2 = 0, v3 = 0;
};
// Each new element joins PQ to one edge of the face. All three are positive when PQ passes through
// the inside of the face; if it passes outside, at least one value is not. The negated comparisons
// also reject NaN.
bool new_volumes(const KernelRecord &r, const double *coor, kint p, kint q, Swap &s) {
  const double eps = r.m_volbd.EPSVOL;
  s.f1 = r.m_farski.IF1;
  s.f2 = r.m_farski.IF2;
  s.f3 = r.m_farski.IF3;
  s.v1 = orient(coor, s.f3, q, p, s.f1);
  if (!(s.v1 > eps)) return false;
  s.v2 = orient(coor, s.f1, q, p, s.f2);
  if (!(s.v2 > eps)) return false;
  s.v3 = orient(coor, s.f2, q, p, s.f3);
  return s.v3 > eps;
}

}  // namespace

void tet_segment_face_test(const kint &k, const double *COOR, const kint *, const kint *FACE, const kint &P,
                           const kint &Q, char &RESULT) {
  KernelRecord &r = tet_sd_record(k);
  const kint f1 = FACE[0], f2 = FACE[1], f3 = FACE[2];
  const double vp = orient(COOR, f1, f2, f3, P);
  if (std::fabs(vp) <= 1e-6) {
    RESULT = 'n';
    return;
  }
  // Makes the side of P the negative one, so vq is positive when Q lies across the face. For
  // example vp = 6 gives s = -1, and an orientation value of -4 for Q gives vq = 4.
  const double s = vp > 0 ? -1.0 : 1.0;
  const double vq = s * orient(COOR, f1, f2, f3, Q);
  if (vq < 0) {
    RESULT = 'V';
    return;
  }
  if (vq <= 1e-6) {
    RESULT = 'N';
    return;
  }
  // The two elements on the face fill the same space as the three around PQ, so the third volume
  // is what l and o leave over. With a total of 10, l = 3 and o = 5 give t = 2.
  const double t_all = std::fabs(vp) + vq;
  const double l = -s * orient(COOR, f2, Q, P, f3);
  const double o = -s * orient(COOR, f3, Q, P, f1);
  const double t = t_all - l - o;
  // If one part reaches the whole, the other two sum to zero or less, so PQ does not pass through
  // the inside of the face.
  if (l >= t_all || o >= t_all || t >= t_all) {
    RESULT = 'V';
    return;
  }
  double least = l < o ? l : o;
  least = t < least ? t : least;
  // The smallest share tells how close PQ comes to the border. A least of 2 out of 10 passes with
  // GAMMA = 0.1, where the bar is 1, and fails with 0.3, where it is 3.
  RESULT = least >= r.m_change.GAMMA * t_all ? 'F' : 'V';
}

void tet_segment_plane_point(const kint &, const double *COOR, const double *SIZE, const kint *,
                             const kint *FACE, const kint &P, const kint &Q, const double &R, double *POINT,
                             double &POINT_SIZE, kint &FAIL) {
  // Set first so that each early return reports failure; POINT and POINT_SIZE are then left
  // untouched.
  FAIL = 1;
  const kint f1 = FACE[0], f2 = FACE[1], f3 = FACE[2];
  if (std::fabs(orient(COOR, f1, f2, f3, P)) < 1e-6 || std::fabs(orient(COOR, f1, f2, f3, Q)) < 1e-6) return;
  double plane[4];
  tet_triangle_plane(0, COOR, f1, f2, f3, plane);
  const double *a = vertex(COOR, f1), *p = vertex(COOR, P), *q = vertex(COOR, Q);
  const double base = plane[0] * a[0] + plane[1] * a[1] + plane[2] * a[2];
  // dp and dq are signed distances from the shifted plane. A degenerate triangle has an all-zero
  // plane, which makes both equal to -R, and their product then fails the test for opposite sides.
  const double dp = plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] - base - R;
  const double dq = plane[0] * q[0] + plane[1] * q[1] + plane[2] * q[2] - base - R;
  if (!(dp * dq < -1e-12) || !(std::fabs(dp - dq) >= 1e-6)) return;
  const double w = 1.0 / (dp - dq);
  // Each end is weighted by the distance of the other: dp = 3 and dq = -1 give w = 1/4, so the
  // point is 3/4 Q + 1/4 P, nearer to Q. The size uses the same weights.
  for (int i = 0; i < 3; ++i) POINT[i] = q[i] * dp * w - p[i] * dq * w;
  POINT_SIZE = SIZE[Q - 1] * dp * w - SIZE[P - 1] * dq * w;
  FAIL = 0;
}

void tet_check_edges_cross(const kint &k, const double *COOR, const kint &, const kint &E1, const kint &E2,
                           const kint &F1, const kint &F2) {
  KernelRecord &r = tet_sd_record(k);
  const double *e1 = vertex(COOR, E1), *e2 = vertex(COOR, E2), *f1 = vertex(COOR, F1), *f2 = vertex(COOR, F2);
  // Edges that are not coplanar within this tolerance cannot cross, and the side tests below have
  // a meaning only in a common plane.
  if (std::fabs(orient(COOR, E1, E2, F1, F2)) > 1e-6 * r.m_qhxpre.PRI8R8) return;
  // A probe point 100 units off the common plane, over a point of the plane:
  // which side of the line (e1, e2) are f1 and f2, of (f1, f2) e1 and e2?
  auto probe = [](const double *origin, const double *a, const double *b, const double *c, double *s) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double n[3];
    qv::cross3(u, v, n);
    // The cross product has length |u| |v| times the sine of the angle at a, so the offset is 100
    // times that sine: 100 for a right angle, 50 for 30 degrees.
    const double scale = 100.0 / (std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) *
                                  std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    for (int i = 0; i < 3; ++i) s[i] = origin[i] + scale * n[i];
  };
  // Zero and NaN count as no side at all, so collinear points or a repeated vertex, where the
  // probe has no usable offset, do not raise the error.
  auto opposite = [](double x, double y) { return (x > 0 && y < 0) || (x < 0 && y > 0); };
  double s[3];
  probe(e1, e1, e2, f1, s);
  // Separation by one line is not enough, since f1 and f2 can straddle the line of e1 and e2
  // beyond its ends. The second test below asks the same with the edges exchanged.
  if (!opposite(geom::orient_points(e1, e2, f1, s), geom::orient_points(e1, e2, f2, s))) return;
  // (f1 - e1) x (f2 - f1), over f1.
  const double u[3] = {f1[0] - e1[0], f1[1] - e1[1], f1[2] - e1[2]};
  const double v[3] = {f2[0] - f1[0], f2[1] - f1[1], f2[2] - f1[2]};
  double n[3];
  qv::cross3(u, v, n);
  const double scale = 100.0 / (std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) *
                                std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  for (int i = 0; i < 3; ++i) s[i] = f1[i] + scale * n[i];
  // (e1, f1, f2) is a cyclic turn of (f1, f2, e1) and has the same sign, so opposite signs here
  // put e1 and e2 on different sides of the line f1 f2.
  if (!opposite(geom::orient_points(e1, f1, f2, s), geom::orient_points(f1, f2, e2, s))) return;
  // The error is recorded without being printed; the caller learns of it from LERROR.
  r.m_utvor1.CODERR = 3103;
  r.m_utvor4.LERROR = true;
  r.m_utvor5.INDERR(1) = E1;
  r.m_utvor5.INDERR(2) = E2;
  r.m_utvor5.INDERR(3) = F1;
  r.m_utvor5.INDERR(4) = F2;
}

void tet_face_swap_volume_test(const kint &k, const double *COOR, const kint &P, const kint &Q, const kint *,
                               kint &OK) {
  OK = 0;
  const KernelRecord &r = tet_sd_record(k);
  Swap s;
  if (!new_volumes(r, COOR, P, Q, s)) return;
  const double w1 = orient(COOR, s.f1, s.f2, s.f3, P);
  // Old and new elements fill the same space, so the second current volume needs no orientation
  // call of its own.
  const double w2 = s.v1 + s.v2 + s.v3 - w1;
  double least_new = s.v1 < s.v2 ? s.v1 : s.v2;
  least_new = s.v3 < least_new ? s.v3 : least_new;
  const double least_old = w1 < w2 ? w1 : w2;
  // New volumes 2, 3, 5 with w1 = 1 give w2 = 9, and 2 > 2 * 1 fails: exactly twice is not enough.
  if (least_new > 2 * least_old) OK = 1;
}

void tet_face_swap_inside_test(const kint &k, const double *COOR, const kint &P, const kint &Q, const kint *,
                               kint &OK) {
  OK = 0;
  const KernelRecord &r = tet_sd_record(k);
  Swap s;
  if (!new_volumes(r, COOR, P, Q, s)) return;
  // A small share means that PQ passes close to an edge of the face. Volumes 1, 30 and 69 give a
  // bound of 2, and the first one fails.
  const double bound = 0.02 * (s.v1 + s.v2 + s.v3);
  if (s.v1 > bound && s.v2 > bound && s.v3 > bound) OK = 1;
}

void tet_face_swap_quality_test(const kint &k, const double *COOR, const kint &P, const kint &Q,
                                const double &FACTOR, kint &OK) {
  OK = 0;
  const KernelRecord &r = tet_sd_record(k);
  Swap s;
  if (!new_volumes(r, COOR, P, Q, s)) return;
  const double w1 = orient(COOR, s.f1, s.f2, s.f3, P);
  const double w2 = s.v1 + s.v2 + s.v3 - w1;
  const double e1 = edge_measure(COOR, s.f1, s.f2, s.f3, P, w1);
  // f2 and f3 change places because Q is on the other side of the face; this order gives the
  // element a positive orientation, in keeping with w2.
  const double e2 = edge_measure(COOR, s.f1, s.f3, s.f2, Q, w2);
  // The worse current element has the larger measure, hence the maximum. A FACTOR below 1 demands
  // an improvement, one above 1 tolerates some loss.
  const double bound = FACTOR * (e1 > e2 ? e1 : e2);
  if (edge_measure(COOR, s.f3, Q, P, s.f1, s.v1) > bound) return;
  if (edge_measure(COOR, s.f1, Q, P, s.f2, s.v2) > bound) return;
  if (edge_measure(COOR, s.f2, Q, P, s.f3, s.v3) > bound) return;
  OK = 1;
}

void tet_face_swap_shape_test(const kint &k, const double *COOR, const kint &P, const kint &Q,
                              const double &FACTOR, kint &OK) {
  OK = 0;
  const KernelRecord &r = tet_sd_record(k);
  Swap s;
  if (!new_volumes(r, COOR, P, Q, s)) return;
  const double fresh =
      (inverse_quality_sorted(COOR, s.f3, Q, P, s.f1) + inverse_quality_sorted(COOR, s.f1, Q, P, s.f2) +
       inverse_quality_sorted(COOR, s.f2, Q, P, s.f3)) /
      3;
  const double old = (inverse_quality_sorted(COOR, s.f1, s.f2, s.f3, P) +
                      inverse_quality_sorted(COOR, s.f1, s.f3, s.f2, Q)) /
                     2;
  // Larger is better here, so a FACTOR below 1 raises the bar: a current mean of 0.1 with FACTOR
  // 0.5 requires more than 0.2. Because means are compared, one poor new element can be outweighed
  // by the other two.
  if (fresh > old / FACTOR) OK = 1;
}

void tet_face_swap_metric_test(const kint &k, const double *COOR, const kint &P, const kint &Q,
                               const kint &E1, const kint &E2, kint &OK) {
  OK = 0;
  KernelRecord &r = tet_sd_record(k);
  Swap s;
  if (!new_volumes(r, COOR, P, Q, s)) return;
  // Comes after the volume tests so that a swap rejected on volume does not cost a metric or
  // replace the one in ARMANI.
  tet_edge_metric_cached(k, COOR, E1, E2);
  const mod::m_armani &m = r.m_armani;
  // The five measures share the ten edges of f1, f2, f3, P, Q (local 0..4):
  // each length once. A length does not depend on the edge's direction (the
  // differences only change sign), so every sum is the one metric_measure
  // makes.
  const double *x[5] = {vertex(COOR, s.f1), vertex(COOR, s.f2), vertex(COOR, s.f3), vertex(COOR, P),
                        vertex(COOR, Q)};
  // The diagonal is not filled, and not read either, because the four indices passed to measure
  // are always different.
  double l[5][5];
  for (int i = 0; i < 5; ++i)
    for (int j = i + 1; j < 5; ++j) l[i][j] = l[j][i] = metric_length2(m, x[i], x[j]);
  auto measure = [&l](int a, int b, int c, int d, double v) {
    const double sum = l[a][b] + l[a][c] + l[a][d] + l[b][c] + l[b][d] + l[c][d];
    return sum * std::sqrt(sum) / v;
  };
  // The order has to match that of x above, since these names index l.
  enum { F1, F2, F3, LP, LQ };
  const double w1 = orient(COOR, s.f1, s.f2, s.f3, P);
  const double w2 = s.v1 + s.v2 + s.v3 - w1;
  const double e1 = measure(F1, F2, F3, LP, w1);
  const double e2 = measure(F1, F3, F2, LQ, w2);
  // Without a margin a swap that leaves the worst measure as it was would pass; this one requires
  // a gain of at least a quarter of a percent.
  const double bound = 0.9975 * (e1 > e2 ? e1 : e2);
  if (measure(F3, LQ, LP, F1, s.v1) > bound) return;
  if (measure(F1, LQ, LP, F2, s.v2) > bound) return;
  if (measure(F2, LQ, LP, F3, s.v3) > bound) return;
  OK = 1;
}

void tet_edge_removal_metric_test(const kint &k, const double *COOR, const kint &P, const kint &Q,
                                  const kint &E1, const kint &E2, const double &FACTOR, kint &OK) {
  OK = 0;
  KernelRecord &r = tet_sd_record(k);
  const double eps = r.m_volbd.EPSVOL;
  const kint f1 = r.m_farski.IF1, f2 = r.m_farski.IF2, f3 = r.m_farski.IF3;
  // c and d are the volumes of the two elements that would remain, on P's and Q's side of the
  // face. These are tested against EPSVOL; the three current ones are not.
  const double c = orient(COOR, f1, f2, f3, P);
  if (!(c > eps)) return;
  const double d = orient(COOR, Q, f1, f2, f3);
  if (!(d > eps)) return;
  tet_edge_metric_cached(k, COOR, E1, E2);
  const mod::m_armani &m = r.m_armani;
  const double g = orient(COOR, f3, Q, P, f1);
  const double h = orient(COOR, f1, Q, P, f2);
  double worst = metric_measure(m, COOR, f3, Q, P, f1, g);
  // The third current volume is again a remainder: c = 4, d = 6, g = 3 and h = 2 leave 5.
  for (double x :
       {metric_measure(m, COOR, f1, Q, P, f2, h), metric_measure(m, COOR, f2, Q, P, f3, c + d - g - h)})
    worst = x > worst ? x : worst;
  const double bound = FACTOR * worst;
  if (metric_measure(m, COOR, f1, f2, f3, P, c) > bound) return;
  if (metric_measure(m, COOR, Q, f1, f2, f3, d) <= bound) OK = 1;
}

void tet_eval_face_flip(const kint &k, const double *COOR, const kint &A, const kint &B, const double &FACTOR,
                        kint &OK) {
  OK = 0;
  const KernelRecord &r = tet_sd_record(k);
  const kint f1 = r.m_farski.IF1, f2 = r.m_farski.IF2, f3 = r.m_farski.IF3;
  const double eps = r.m_volbd.EPSVOL;
  // One row for each edge of the face, ordered to give a positive value when A is on the positive
  // side and AB passes through the face.
  const kint fresh[3][4] = {{f2, f1, A, B}, {f3, f2, A, B}, {f1, f3, A, B}};
  double v[3];
  for (int i = 0; i < 3; ++i) {
    v[i] = orient(COOR, fresh[i][0], fresh[i][1], fresh[i][2], fresh[i][3]);
    // A volume equal to EPSVOL is accepted here, whereas new_volumes rejects it.
    if (v[i] < eps) return;
  }
  const double qa = inverse_quality(COOR, f1, f2, f3, A), qb = inverse_quality(COOR, f1, f3, f2, B);
  // The worse current element has the smaller measure, and a FACTOR below 1 raises the bar above
  // it.
  const double t = (qa < qb ? qa : qb) / FACTOR;
  // Compared without a division, as the bar is met exactly or not.
  for (int i = 0; i < 3; ++i) {
    const kint *e = fresh[i];
    // Same as v / scale > t, with the positive scale moved to the other side.
    if (!(v[i] > geom::shape_scale(vertex(COOR, e[0]), vertex(COOR, e[1]), vertex(COOR, e[2]), vertex(COOR, e[3])) * t))
      return;
  }
  OK = 1;
}

double tet_element_inverse_quality(const kint &, const kint &A, const kint &B, const kint &C, const kint &D,
                                   const double *COOR) {
  return inverse_quality(COOR, A, B, C, D);
}

// The two elements share the edge AB and the face A, B, D. An inverted element has a negative
// measure, so it determines the minimum.
double tet_pair_min_inverse_quality(const kint &, const kint &A, const kint &B, const kint &C, const kint &D,
                                    const kint &E, const double *COOR) {
  const double first = inverse_quality(COOR, A, B, C, D);
  const double second = inverse_quality(COOR, A, B, D, E);
  return second < first ? second : first;
}

double tet_two_pairs_min_inverse_quality(const kint &, const kint &A, const kint &B, const kint &C1,
                                         const kint &C2, const kint &C3, const kint &D1, const kint &D2,
                                         const kint &D3, const double *COOR) {
  // Two chains around the edge AB, C1 C2 C3 and D1 D2 D3, contribute two elements each, and the
  // worst of the four is returned.
  double q = inverse_quality(COOR, A, B, C1, C2);
  for (double x : {inverse_quality(COOR, A, B, C2, C3), inverse_quality(COOR, A, B, D1, D2),
                   inverse_quality(COOR, A, B, D2, D3)})
    q = x < q ? x : q;
  return q;
}

void tet_triangle_plane(const kint &, const double *COOR, const kint &I, const kint &J, const kint &L,
                        double *PLANE) {
  const double *pi = vertex(COOR, I), *pj = vertex(COOR, J), *pl = vertex(COOR, L);
  const double u[3] = {pj[0] - pi[0], pj[1] - pi[1], pj[2] - pi[2]};
  const double w[3] = {pl[0] - pi[0], pl[1] - pi[1], pl[2] - pi[2]};
  double n[3];
  qv::cross3(u, w, n);
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // The length is twice the area of the triangle. Written as a negation so that NaN is treated as
  // degenerate too, before the division.
  if (!(length > 1e-7)) {
    PLANE[0] = PLANE[1] = PLANE[2] = PLANE[3] = 0.0;
    return;
  }
  for (int i = 0; i < 3; ++i) PLANE[i] = n[i] / length;
  // With this offset the plane is the set of points where n.x + PLANE[3] = 0: a normal along z
  // through a corner at height 2 gives -2.
  PLANE[3] = -(PLANE[0] * pi[0] + PLANE[1] * pi[1] + PLANE[2] * pi[2]);
}

void tet_edge_metric(const kint &k, const double *COOR, const kint &I, const kint &J) {
  KernelRecord &r = tet_sd_record(k);
  const double *pi = vertex(COOR, I), *pj = vertex(COOR, J);
  const double e[3] = {pi[0] - pj[0], pi[1] - pj[1], pi[2] - pj[2]};
  const double h = 1.0 / (e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  const double root = std::sqrt(h);
  const double t[3] = {e[0] * root, e[1] * root, e[2] * root};
  double u[3];
  // u is made perpendicular to t by giving two components the value 1 and solving for the third.
  // The solved one must belong to a component of t that is not near zero; t = (0, 0, 1) takes the
  // last branch and gives u = (1, 1, 0).
  if (std::fabs(t[0]) > 0.001) {
    u[0] = -(t[1] + t[2]) / t[0], u[1] = 1, u[2] = 1;
  } else if (std::fabs(t[1]) > 0.001) {
    u[0] = 1, u[1] = -(t[0] + t[2]) / t[1], u[2] = 1;
  } else {
    u[0] = 1, u[1] = 1, u[2] = -(t[0] + t[1]) / t[2];
  }
  const double ul = 1.0 / std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double &x : u) x *= ul;
  double w[3];
  qv::cross3(t, u, w);
  const double wl = 1.0 / std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  for (double &x : w) x *= wl;
  // Dividing by the squared edge length makes the edge itself measure C1ANI: for length 4, h =
  // 1/16 and the squared metric length is 16 * C1ANI / 16. A vector of that length along u gives
  // C2ANI, along w C3ANI.
  const double l1 = r.m_areani.C1ANI * h, l2 = r.m_areani.C2ANI * h, l3 = r.m_areani.C3ANI * h;
  auto m = [&](int a, int b) { return l1 * t[a] * t[b] + l2 * u[a] * u[b] + l3 * w[a] * w[b]; };
  mod::m_armani &a = r.m_armani;
  a.MAT11 = m(0, 0);
  a.MAT22 = m(1, 1);
  a.MAT33 = m(2, 2);
  a.MAT12 = 2 * m(0, 1);
  a.MAT13 = 2 * m(0, 2);
  a.MAT23 = 2 * m(1, 2);
  // Stored in ascending order so that the cached lookup finds the edge from either direction.
  a.ARE1 = I < J ? I : J;
  a.ARE2 = I < J ? J : I;
}

void tet_edge_metric_cached(const kint &k, const double *COOR, const kint &I, const kint &J) {
  const mod::m_armani &a = tet_sd_record(k).m_armani;
  const kint lo = I < J ? I : J, hi = I < J ? J : I;
  // Vertex numbers alone are compared. After an end has moved or C1ANI to C3ANI have changed,
  // tet_edge_metric has to be called directly to renew the matrix.
  if (a.ARE1 != lo || a.ARE2 != hi) tet_edge_metric(k, COOR, I, J);
}

double tet_metric_length2(const kint &k, const double *P, const double *Q) {
  // Measures with whatever edge was set last, so tet_edge_metric or its cached form must have run
  // for this record before.
  return metric_length2(tet_sd_record(k).m_armani, P, Q);
}

}  // namespace qv::tetra
