/*
 * Measures how closely each vertex is reproduced by the background element its seed names, and
 * reports the vertices that have no seed or lie outside. The driver sorts vertices by the sign of
 * their seed and sends each seeded one to the exact or the approximate check. Both checks get
 * weights from volume ratios and then add the coordinate errors to running totals that the driver
 * owns. The driver turns those totals into maxima and means in the kernel record before the
 * closing message.
 */
#include "tetra/kernel/stages/tet_seed_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/phierr.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

// Six times the signed volume of the tetrahedron o, a, b, c.
double det3(const double *o, const double *a, const double *b, const double *c) {
  const double u[3] = {a[0] - o[0], a[1] - o[1], a[2] - o[2]}, v[3] = {b[0] - o[0], b[1] - o[1], b[2] - o[2]},
               w[3] = {c[0] - o[0], c[1] - o[1], c[2] - o[2]};
  return qv::det3(u, v, w);
}

// The weights of P in element e, normalised; false when a weight is
// negative. `boundary_negative`: a negative weight faces no neighbour.
bool weights(const kint *ELEM, const kint *NEIG, kint e, const double *COOR, const double *P, double w[4],
             bool &boundary_negative) {
  const kint *row = ELEM + 4 * (e - 1);
  const double *c[4];
  for (int i = 0; i < 4; ++i) c[i] = COOR + 3 * (std::abs(row[i]) - 1);
  const double v = det3(c[0], c[1], c[2], c[3]);
  // Each weight is the volume with P in place of that corner, over the whole volume v, which must
  // not be zero. The first weight is what the other three leave of 1.
  w[1] = det3(c[0], P, c[2], c[3]) / v;
  w[2] = det3(c[0], c[1], P, c[3]) / v;
  w[3] = det3(c[0], c[1], c[2], P) / v;
  w[0] = (v - (w[1] + w[2] + w[3]) * v) / v;
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    // Rounding can leave about -1e-16 for a point on a face; clearing it keeps such a point from
    // counting as outside.
    if (std::fabs(w[i]) < 1e-15) w[i] = 0;
    sum += w[i];
  }
  bool positive = true;
  boundary_negative = false;
  for (int i = 0; i < 4; ++i) {
    w[i] /= sum;
    if (w[i] < 0) {
      positive = false;
      // A negative weight i puts P beyond the face opposite corner i, whose neighbour is in slot
      // i.
      if (NEIG[4 * (e - 1) + i] <= 0) boundary_negative = true;
    }
  }
  return positive;
}

void accumulate(const kint *ELEM, kint e, const double *COOR, const double *P, const double w[4], double &MAX,
                double &SUM) {
  const kint *row = ELEM + 4 * (e - 1);
  for (int a = 0; a < 3; ++a) {
    double x = 0;
    for (int i = 0; i < 4; ++i) x += w[i] * COOR[3 * (std::abs(row[i]) - 1) + a];
    const double d = std::fabs(P[a]) <= 1e-10 ? 1 : P[a];
    const double error = std::fabs((P[a] - x) / d);
    SUM += error;
    // A NaN error fails the comparison and leaves a number in MAX untouched, but it does stay in
    // SUM.
    if (std::isnan(MAX) || error > MAX) MAX = error;
  }
}

}  // namespace

void tet_seed_accuracy_exact(const kint &, const kint *ELEM, const kint *NEIG, kint &E, const double *COOR,
                             const double *P, double &MAX, double &SUM) {
  double w[4];
  bool boundary_negative;
  if (!weights(ELEM, NEIG, E, COOR, P, w, boundary_negative)) return;
  accumulate(ELEM, E, COOR, P, w, MAX, SUM);
}

void tet_seed_accuracy_approx(const kint &k, const kint *ELEM, const kint *NEIG, kint &E, const double *COOR,
                              const double *P, double &MAX, double &SUM) {
  double w[4];
  bool boundary_negative;
  weights(ELEM, NEIG, E, COOR, P, w, boundary_negative);
  accumulate(ELEM, E, COOR, P, w, MAX, SUM);
  KernelRecord &r = tet_sd_record(k);
  if (!boundary_negative && r.m_utvor1.IMPRE < 0) r.m_utvor4.LWARNI = true;
}

void tet_sizemap_seed_vertices(const kint &k, const kint *ELEM, const kint *NEIG, const double *BCOOR,
                               const kint *, const kint *, kint *SEED, const double *COOR, const kint &NV) {
  KernelRecord &r = tet_sd_record(k);
  // INDERR(1) is overwritten by each report, so the final statistics can be stored only after the
  // loop.
  auto report = [&](kint code, kint v) {
    r.m_utvor1.CODERR = code;
    r.m_utvor5.INDERR(1) = v;
    phierr(k, 9, 0);
  };
  kint seedless = 0, outside = 0, inside = 0;
  double in_max = 0, in_sum = 0, out_max = 0, out_sum = 0;
  for (kint v = 1; v <= NV; ++v) {
    const kint s = SEED[v - 1];
    const double *p = COOR + 3 * (v - 1);
    if (s == 0) {
      ++seedless;
      if (seedless <= 6) report(19000, v);
      // The sixth vertex gets both messages; later ones are only counted.
      if (seedless == 6) report(19001, v);
    } else if (s < 0) {
      ++outside;
      if (outside <= 6) report(19010, v);
      if (outside == 6) report(19011, v);
      kint e = -s;
      tet_seed_accuracy_approx(k, ELEM, NEIG, e, BCOOR, p, out_max, out_sum);
      SEED[v - 1] = -std::abs(e);
    } else {
      ++inside;
      kint e = s;
      tet_seed_accuracy_exact(k, ELEM, NEIG, e, BCOOR, p, in_max, in_sum);
      SEED[v - 1] = e;
    }
  }
  r.m_utvor5.COOERR(1) = in_max;
  // Each vertex has three coordinate errors: two vertices with a sum of 0.006 give a mean of
  // 0.001. Vertices the exact check skipped still count in the divisor. With none inside, the
  // divisor is 3 and the mean 0.
  r.m_utvor5.COOERR(2) = in_sum / (3.0 * static_cast<double>(std::max<kint>(inside, 1)));
  r.m_utvor5.COOERR(3) = out_max;
  r.m_utvor5.COOERR(4) = out_sum / (3.0 * static_cast<double>(std::max<kint>(outside, 1)));
  r.m_utvor5.INDERR(1) = seedless;
  r.m_utvor5.INDERR(2) = outside;
  r.m_utvor1.CODERR = 19100;
  phierr(k, 9, 0);
}

}  // namespace qv::tetra
