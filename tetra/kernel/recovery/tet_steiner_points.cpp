#include "tetra/kernel/recovery/tet_steiner_points.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_random.h"
#include "tetra/kernel/operators/tet_edge_collapse.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

// Faces by the vertex they are opposite to, seen positively from it.
constexpr int kFace[4][3] = {{2, 3, 4}, {3, 1, 4}, {1, 2, 4}, {1, 3, 2}};

}  // namespace

double tet_truncate16(double x) {
  double result = 0, rest = x, power = 1;
  for (int i = 1; i <= 16; ++i) {
    power *= 0.5;
    if (rest > power) {
      result += power;
      rest -= power;
    }
  }
  return result;
}

void tet_point_on_edge_at_crossing(const kint &k, const kint *TRIANGLE, const kint *SEGMENT, kint &POINT,
                                   double *COOR, double &T) {
  const kint a = TRIANGLE[0], b = TRIANGLE[1], c = TRIANGLE[2];
  double d = 0, w[3] = {0, 0, 0};
  kint code = 0;
  tet_segment_crosses_triangle(k, COOR, nullptr, a, b, c, SEGMENT[0], SEGMENT[1], d, w, code);
  if (code != 0) {
    POINT = 0;
    return;
  }
  const double *pa = COOR + 3 * (a - 1), *pb = COOR + 3 * (b - 1), *pc = COOR + 3 * (c - 1);
  const double sum = w[0] + w[1] + w[2];
  double x[3];
  for (int i = 0; i < 3; ++i) x[i] = (w[0] * pa[i] + w[1] * pb[i] + w[2] * pc[i]) / sum;
  double t = qv::dist3(x, pa) / qv::dist3(pb, pa);
  t = tet_truncate16(t);
  t = t <= 0.01 ? 0.01 : t >= 0.99 ? 0.99 : t;
  T = t;
  double *p = COOR + 3 * (POINT - 1);
  for (int i = 0; i < 3; ++i) p[i] = pa[i] + t * (pb[i] - pa[i]);
  const double da = qv::dist3(p, pa), db = qv::dist3(p, pb);
  if (da <= 0.01) POINT = da < db ? a : b;
  if (db <= 0.01) POINT = db < da ? b : a;
}

void tet_point_on_face_at_crossing(const kint &k, const kint *LIST, const kint &POSITION, const kint *ELEM,
                                   const kint &FACE, const kint *EDGE, const kint &POINT, double *COOR) {
  if (FACE < 1 || FACE > 4) {
    tet_sd_record(k).m_utvor4.LERROR = true;
    return;
  }
  const kint *row = ELEM + 4 * (LIST[POSITION - 2] - 1);
  const kint t1 = row[kFace[FACE - 1][0] - 1], t2 = row[kFace[FACE - 1][1] - 1], t3 = row[kFace[FACE - 1][2] - 1];
  double d = 0, w[3] = {0, 0, 0};
  kint code = 0;
  tet_segment_crosses_triangle(k, COOR, nullptr, t1, t2, t3, EDGE[0], EDGE[1], d, w, code);
  const double sum = w[0] + w[1] + w[2];
  double w1 = w[0] / sum, w2 = w[1] / sum;
  const double *a = COOR + 3 * (EDGE[0] - 1), *b = COOR + 3 * (EDGE[1] - 1);
  const double *p1 = COOR + 3 * (t1 - 1), *p2 = COOR + 3 * (t2 - 1), *p3 = COOR + 3 * (t3 - 1);
  double *p = COOR + 3 * (POINT - 1);
  for (;;) {
    const double b1 = tet_truncate16(w1), b2 = tet_truncate16(w2), b3 = 1 - b1 - b2;
    for (int i = 0; i < 3; ++i) p[i] = a[i] == b[i] ? a[i] : b1 * p1[i] + b2 * p2[i] + b3 * p3[i];
    if (b1 > 0.95) {
      w1 = b1 - 0.00125 * b1;
      w2 = b2 + 0.00125 * b1;
    } else if (b2 > 0.95) {
      w2 = b2 - 0.00125 * b2;
      w1 = b1 + 0.00125 * b2;
    } else if (b3 > 0.95) {
      w1 = b1 + 0.00125 * b3;
      w2 = b2 + 0.00125 * b3;
    } else {
      return;
    }
  }
}

double tet_shape_measure(const kint &, const kint *V, const double *COOR, const double &PENALTY) {
  const double *p[4];
  for (int i = 0; i < 4; ++i) p[i] = COOR + 3 * (V[i] - 1);
  double e[3][3];
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) e[i][c] = p[i + 1][c] - p[0][c];
  const double d = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                   e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
  if (!(d > 0)) return 10 * PENALTY;
  double h = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) h = std::max(h, qv::dist3(p[i], p[j]));
  // Twice the area of the face (a, b, c).
  auto area2 = [](const double *a, const double *b, const double *c) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  };
  const double s = area2(p[1], p[2], p[3]) + area2(p[0], p[2], p[3]) + area2(p[0], p[1], p[3]) + area2(p[0], p[1], p[2]);
  return h * s / d;
}

void tet_collapse_added_point(const kint &k, kint &FIRST, kint &ADDED, kint *ELEM, kint *NEIG, double *COOR,
                              kint &NP, const kint &POINT, const kint &OTHER, kint *VELEM, kint *MARK, kint &STAMP,
                              kint &OUTCOME) {
  OUTCOME = 1;
  if (ADDED == 1 || POINT < FIRST || VELEM[POINT - 1] == 0) return;
  const double tolerance = tet_element_shape_quality(k, ELEM + 4 * (VELEM[POINT - 1] - 1), COOR) * 128 / 1024;
  tuecoq(k, ELEM, NEIG, POINT, OTHER, OTHER, COOR, VELEM, tolerance, MARK, STAMP);
  if (VELEM[POINT - 1] != 0) return;
  --ADDED;
  OUTCOME = 0;
  if (POINT == FIRST) FIRST = POINT + 1;
  if (POINT == NP) NP = POINT - 1;
}

}  // namespace qv::tetra
