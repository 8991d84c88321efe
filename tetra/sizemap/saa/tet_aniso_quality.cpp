/*
 * Measures tetrahedra in the mean of their vertex metrics and closes gaps in the element arrays.
 * The batch, list and single-element measures end in the same shape formula; they differ in where
 * the six-fold volume comes from and in what a non-positive one leaves behind. Numbers are
 * 1-based, and a first vertex of 0 or below marks a hole or a flagged element. Filling a hole
 * renumbers the moved element in ELEM, NEIG and TDEP together, so an element number kept from
 * before may be stale.
 */
#include "tetra/sizemap/saa/tet_aniso_quality.h"

#include <cmath>
#include <cstdlib>

#include "common/numerics/vec.h"
#include "common/support/qv_metric.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

namespace {

// Brings the regular tetrahedron to 1: with unit edges S = 6, S^(3/2) = 14.697 and D = 0.7071, and
// 14.697 * 0.04811 / 0.7071 = 1.
constexpr double kInverseTwelveSqrt3 = 0.04811252243246874;


const double *vertex(const double *coor, kint v) { return coor + 3 * (std::llabs(v) - 1); }

struct Edges {
  double e[3][3];
  double six_volume;
};

Edges edges_of(const kint *row, const double *coor) {
  Edges x;
  const double *a = vertex(coor, row[0]);
  for (int i = 0; i < 3; ++i) qv::sub3(vertex(coor, row[i + 1]), a, x.e[i]);
  double c[3];
  qv::cross3(x.e[1], x.e[2], c);
  x.six_volume = qv::dot3(x.e[0], c);
  return x;
}

template <class Slot>
void qualities(const kint &k, kint n, Slot element_at, const kint *ELEM, const double *COOR, const double *MET,
               double *out) {
  const double eps = tet_sd_record(k).m_volbd.EPSVOL;
  for (kint i = 0; i < n; ++i) {
    const kint *row = ELEM + 4 * (element_at(i) - 1);
    const Edges x = edges_of(row, COOR);
    // Written as a negation so that a NaN volume stops the run too.
    if (!(x.six_volume > eps)) {
      out[i] = -std::fabs(x.six_volume);
      return;
    }
    // The flag sign is expected on the first slot only, so the other three index MET directly.
    const double *m[4] = {MET + 6 * (std::llabs(row[0]) - 1), MET + 6 * (row[1] - 1), MET + 6 * (row[2] - 1),
                          MET + 6 * (row[3] - 1)};
    out[i] = tet_aniso_shape_quality(m, x.e, x.six_volume);
  }
}

}  // namespace

double tet_aniso_shape_quality(const double *const metrics[4], const double e[3][3], double D) {
  double mean[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 6; ++c) mean[c] += 0.25 * metrics[i][c];
  double fe[3], ge[3], gf[3];
  qv::sub3(e[1], e[0], fe);
  qv::sub3(e[2], e[0], ge);
  qv::sub3(e[2], e[1], gf);
  const double s = qv::metric::square_length(mean, e[0]) + qv::metric::square_length(mean, e[1]) +
                   qv::metric::square_length(mean, e[2]) + qv::metric::square_length(mean, fe) +
                   qv::metric::square_length(mean, ge) + qv::metric::square_length(mean, gf);
  const double m11 = mean[0], m12 = mean[1], m22 = mean[2], m13 = mean[3], m23 = mean[4], m33 = mean[5];
  const double det =
      m11 * (m22 * m33 - m23 * m23) - m12 * (m12 * m33 - m23 * m13) + m13 * (m12 * m23 - m22 * m13);
  // Scale cancels: metrics four times larger multiply both S^(3/2) and sqrt(det) by 8. D and det
  // must be positive, or the result is negative, infinite or NaN.
  return std::sqrt(s) * s * kInverseTwelveSqrt3 / (std::sqrt(det) * D);
}

void tet_aniso_element_quality(const kint &k, const kint *ELEM4, const double *COOR, const double *MET, double &Q) {
  const kint a = std::llabs(ELEM4[0]);
  // This value serves as both the validity test and the divisor; edges_of below supplies just the
  // edge vectors.
  const double d = tet_orient4_sorted(k, COOR, a, ELEM4[1], ELEM4[2], ELEM4[3]);
  if (!(d > 0.0)) {
    Q = -1234.0;
    return;
  }
  const Edges x = edges_of(ELEM4, COOR);
  const double *m[4] = {MET + 6 * (a - 1), MET + 6 * (ELEM4[1] - 1), MET + 6 * (ELEM4[2] - 1),
                        MET + 6 * (ELEM4[3] - 1)};
  Q = tet_aniso_shape_quality(m, x.e, d);
}

void tet_aniso_quality_all(const kint &k, const kint &NE, const kint *ELEM, const double *COOR, const double *MET,
                           double *TRAY) {
  qualities(k, NE, [](kint i) { return i + 1; }, ELEM, COOR, MET, TRAY);
}

void tet_aniso_quality_list(const kint &k, const kint *LIST, const kint &N, const kint *ELEM, const double *COOR,
                            const double *MET, double *OUT) {
  qualities(k, N, [&](kint i) { return LIST[i]; }, ELEM, COOR, MET, OUT);
}

void tet_aniso_fill_element_hole(const kint &, kint *ELEM, kint *NEIG, kint *TDEP, kint &NE, const kint &M) {
  kint t = NE;
  while (t >= 1 && ELEM[4 * (t - 1)] == 0) --t;
  // With NE = 10, M = 4 and rows 9 and 10 empty, t is 8: row 8 moves into 4 and NE becomes 7. When
  // no live row lies beyond M, only NE drops.
  if (t <= M) {
    NE = t;
    return;
  }
  kint *to = ELEM + 4 * (M - 1), *from = ELEM + 4 * (t - 1);
  kint *nto = NEIG + 4 * (M - 1), *nfrom = NEIG + 4 * (t - 1);
  for (int j = 0; j < 4; ++j) to[j] = from[j], nto[j] = nfrom[j];
  for (int j = 0; j < 4; ++j) TDEP[std::llabs(to[j]) - 1] = M;
  for (int j = 0; j < 4; ++j) {
    const kint n = nto[j];
    if (n == 0) continue;
    kint *back = NEIG + 4 * (n - 1);
    // Slot 3 is taken without a comparison, so the neighbour must hold a link back to t.
    int slot = 0;
    while (slot < 3 && back[slot] != t) ++slot;
    back[slot] = M;
  }
  NE = t - 1;
}

void tet_aniso_compact_elements(const kint &k, kint *ELEM, kint *NEIG, kint *TDEP, kint &NE, const kint &MODE) {
  for (kint m = 1; m <= NE; ++m) {
    if (MODE == 1) {
      if (ELEM[4 * (m - 1)] < 1) {
        // Zeroed first because the fill's backward scan skips only zero rows; a last row left
        // negative would count as live and stay.
        ELEM[4 * (m - 1)] = 0;
        tet_aniso_fill_element_hole(k, ELEM, NEIG, TDEP, NE, m);
      }
      continue;
    }
    while (m <= NE && ELEM[4 * (m - 1)] == 0) tet_aniso_fill_element_hole(k, ELEM, NEIG, TDEP, NE, m);
  }
}

}  // namespace qv::tetra
