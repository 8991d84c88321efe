/*
 * Draws pseudo-random reals from a ring of 55 values in the session record, and separately tests
 * where a segment meets a triangle. Each draw multiplies the value at the current position by the
 * one 31 places ahead, stores the remainder and moves on, so results depend on the order of calls.
 * The ring must have been filled, normally by a negative seed, before draws are useful. The
 * segment test reads no record.
 */
#include "tetra/kernel/geometry/tet_random.h"

#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "common/numerics/vec.h"

namespace qv::tetra {

double tet_random_modulus(const kint &k) {
  const kint m = tet_sd_record(k).m_utvor3.IGRAND;
  return static_cast<double>(m > 0 ? m : kDefaultRandomModulus);
}

double tet_random_uniform(const kint &k, const kint &SEED) {
  KernelRecord &r = tet_sd_record(k);
  mod::m_randods &g = r.m_randods;
  const double m = tet_random_modulus(k);
  kint j = 0;
  if (SEED < 0) {
    g.RDM(0) = std::fmod(-static_cast<double>(SEED), m);
    // Each entry is twice the previous plus one: SEED -5 fills 5, 11, 23, 47 and so on, reduced by
    // the modulus.
    for (int i = 1; i <= 54; ++i) g.RDM(i) = std::fmod(2 * g.RDM(i - 1) + 1, m);
    g.RDMPOS = 0;
    j = 31;
  } else {
    j = (g.RDMPOS + 31) % 55;
  }
  // With the default modulus the product can exceed the 53 bits of a double and is rounded before
  // fmod; exact integer arithmetic would give another sequence.
  const double x = std::fmod(g.RDM(g.RDMPOS) * g.RDM(j), m);
  g.RDM(g.RDMPOS) = x;
  g.RDMPOS = (g.RDMPOS + 1) % 55;
  return x / m;
}

namespace {
}  // namespace

void tet_segment_crosses_triangle(const kint &, const double *COOR, const kint *, const kint &U,
                                  const kint &V, const kint &W, const kint &S, const kint &T, double &D,
                                  double *WEIGHTS, kint &CODE) {
  WEIGHTS[0] = WEIGHTS[1] = WEIGHTS[2] = -1000.0;
  // Start at the smallest vertex number, keeping the cyclic order, so that
  // every rotation of the triangle gives the same bits.
  const kint ids[3] = {U, V, W};
  int first = 0;
  if (ids[1] < ids[first]) first = 1;
  if (ids[2] < ids[first]) first = 2;
  const int ia = first, ib = (first + 1) % 3, ic = (first + 2) % 3;
  const double *a = geom::vertex(COOR, ids[ia]), *b = geom::vertex(COOR, ids[ib]),
               *f = geom::vertex(COOR, ids[ic]);
  const double ba[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double fa[3] = {f[0] - a[0], f[1] - a[1], f[2] - a[2]};
  double n[3];
  qv::cross3(ba, fa, n);
  D = std::sqrt(qv::dot3(n, n));
  double unit[3] = {0, 0, 0};
  // A shorter normal leaves unit at zero, so both heights vanish and the triangle is reported as
  // not crossed.
  if (D > 1e-7 || std::isnan(D))
    for (int i = 0; i < 3; ++i) unit[i] = n[i] / D;
  const double *s = geom::vertex(COOR, S), *t = geom::vertex(COOR, T);
  const double sa[3] = {s[0] - a[0], s[1] - a[1], s[2] - a[2]};
  const double ta[3] = {t[0] - a[0], t[1] - a[1], t[2] - a[2]};
  const double h = qv::dot3(sa, unit), kk = qv::dot3(ta, unit);
  // The ends must lie on strictly opposite sides; heights 1e-7 and -1e-6 give -1e-13, which counts
  // as touching only.
  if (h * kk >= -1e-12) {
    CODE = 3;
    return;
  }
  double p[3];
  // Opposite signs keep h - kk away from zero. Heights 1 and -3 put p a quarter of the way from S
  // to T.
  for (int i = 0; i < 3; ++i) p[i] = (h * t[i] - kk * s[i]) / (h - kk);
  double tau = 1e-6 * D;
  if (!(tau >= 1e-6)) tau = 1e-6;
  CODE = 5;
  const double bp[3] = {b[0] - p[0], b[1] - p[1], b[2] - p[2]};
  const double fp[3] = {f[0] - p[0], f[1] - p[1], f[2] - p[2]};
  double c[3];
  qv::cross3(bp, fp, c);
  double wa = std::sqrt(qv::dot3(c, c));
  if (qv::dot3(n, c) < 0) wa = -wa;
  if (wa < -tau) return;
  const double pa[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  qv::cross3(pa, fa, c);
  double wb = std::sqrt(qv::dot3(c, c));
  if (qv::dot3(n, c) < 0) wb = -wb;
  // Taking the third weight as the remainder is what makes the sum D. Weights down to -tau are
  // accepted, so a hit may carry slightly negative ones.
  const double wf = D - wa - wb;
  if (wb < -tau || wf < -tau) return;
  CODE = 0;
  WEIGHTS[ia] = wa;
  WEIGHTS[ib] = wb;
  WEIGHTS[ic] = wf;
}

}  // namespace qv::tetra
