/*
 * Measures the elements of a finished mesh and writes the results to the report units. Both
 * reports walk ELEM in groups of four vertex numbers, pass over dead elements by the sign of those
 * numbers, and put a message's figures into INDERR before they call prierr_number. One turns the
 * signed cosine of tet_dihedral_cos into degrees and classes them; the other classes shape ratios
 * in a QualityHistogram and keeps the extremes in CALMIN and CALMAX.
 */
#include "tetra/kernel/reports/tet_reports.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

constexpr double kDegrees = 57.29577951308232;
constexpr double kNormalise = 0.2041242;
constexpr int kAngleClasses = 12;
// The histogram line leaves room for 40 stars.
constexpr long long kMostStars = 40;

// Upper bounds belong to their class: 15 gives 0, 15.1 and 30 give 1, 165 gives 10. A NaN fails
// each comparison and so ends in the last class.
int angle_class(double theta) {
  if (theta <= 15) return 0;
  for (int c = 1; c <= 10; ++c)
    if (theta <= 15.0 * (c + 1)) return c;
  return 11;  // above 165 degrees, or not a number
}

}  // namespace

// The cross products u and w are normals of the two faces, both built on the edge p-q, so the
// angle between them is the dihedral angle. For a regular element OUT is -1/3, and outdie gets 180
// - acos(-1/3) = 70.53 degrees.
void tet_dihedral_cos(const kint &, const kint &p, const kint &q, const kint &r, const kint &s,
                      const double *COOR, double &OUT) {
  const double *P = geom::vertex(COOR, p), *Q = geom::vertex(COOR, q), *R = geom::vertex(COOR, r),
               *S = geom::vertex(COOR, s);
  const double a[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
  const double b[3] = {R[0] - P[0], R[1] - P[1], R[2] - P[2]};
  const double c[3] = {S[0] - P[0], S[1] - P[1], S[2] - P[2]};
  const double u[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double w[3] = {a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2], a[0] * c[1] - a[1] * c[0]};
  const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2], ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
  // The negated tests also catch a NaN. acos(-2) is itself a NaN, which leaves the range in outdie
  // alone and counts in the last class.
  if (!(uu > 0) || !(ww > 0)) {
    OUT = -2;
    return;
  }
  OUT = -(u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (std::sqrt(uu) * std::sqrt(ww));
  // Small negative values become +0.05 too, so angles just under 90 degrees also land in the class
  // from 90 to 105.
  if (std::fabs(OUT) <= 0.05) OUT = 0.05;
}

void outdie(const kint &k, const kint *ELEM, const kint &NE, const double *COOR) {
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor5.INDERR(1) = NE;
  prierr_number(k, 9, 9001);
  if (r.m_utvor1.IMPREA <= 4) return;

  kint counts[kAngleClasses] = {};
  double low = 200, high = -200;
  kint worst = 0;
  for (kint i = 1; i <= NE; ++i) {
    const kint *e = ELEM + 4 * (i - 1);
    if (e[0] <= 0) continue;
    const kint a = e[0], b = e[1], c = e[2], d = e[3];
    // Each row is an edge followed by the two vertices opposite it; the six rows cover each edge
    // once.
    const kint edges[6][4] = {{a, b, c, d}, {c, a, b, d}, {d, a, c, b},
                              {b, c, a, d}, {b, d, c, a}, {c, d, a, b}};
    for (const auto &x : edges) {
      double term = 0;
      tet_dihedral_cos(k, x[0], x[1], x[2], x[3], COOR, term);
      const double theta = 180 - std::acos(term) * kDegrees;
      if (theta < low) low = theta, worst = i;
      high = std::max(high, theta);
      ++counts[angle_class(theta)];
    }
  }

  const kint unit = r.m_utvor1.IMPRIM, out = KernelUnits::kStandardOutput;
  tet_unit_write(k, out, "   ");
  // Six angles per slot of ELEM, dead ones included, and at least 1 so that an empty mesh does not
  // divide by zero.
  const double angles = static_cast<double>(std::max<kint>(6 * NE, 1));
  for (int c = 0; c < kAngleClasses; ++c) {
    const double p = static_cast<double>(counts[c]) * 100.0 / angles;
    const long long stars = std::min(std::llround(0.56 * p), kMostStars);
    KernelLine line(KernelLine::Layout::fixed);
    line.fixed(15.0 * c, 6, 0).text(" < DIHEDRAL ANGLE <").fixed(15.0 * (c + 1), 6, 0);
    line.blanks(2).integer(std::llround(p), 3).text("%  ").integer(counts[c], 8).blanks(1);
    line.text(std::string(static_cast<std::size_t>(stars), '*'));
    tet_unit_write(k, unit, line.view());
  }
  tet_unit_write(k, out, "  ");
  tet_unit_write(k, out,
                 KernelLine().text(" FROM ").real(low).text(" TO ").real(high).text(" DEGREES ").view());
  if (worst != 0) {
    const kint *e = ELEM + 4 * (worst - 1);
    tet_unit_write(k, out, " ");
    tet_unit_write(
        k, out,
        KernelLine().text(" WORST TET ").integer(e[0]).integer(e[1]).integer(e[2]).integer(e[3]).view());
  }
}

void outqua(const kint &k, const kint *ELEM, const kint &NE, const double *COOR, const double &TARGET) {
  KernelRecord &r = tet_sd_record(k);
  const kint floor = r.m_utvor1.CODERR == 3000 ? 8 : 0;
  const double t = TARGET, cut = tet_quality_cut(r.m_qhxpre.PRI8R8);
  const bool histogram = r.m_utvor1.IMPREA >= 5;
  r.m_utvor2.PRCUBE = 0;
  r.m_utvor5.INDERR(1) = NE;
  prierr_number(k, 9, 9001);

  QualityHistogram h;
  double best = 1e30, worst = -1e30, sum = 0;
  kint worst_index = 0, above = 0, flat = 0;
  for (kint i = 1; i <= NE; ++i) {
    const kint *e = ELEM + 4 * (i - 1);
    if (std::min({e[0], e[1], e[2], e[3]}) <= floor) continue;
    const double volume = tet_element_volume_sorted(k, e, COOR);
    if (volume <= 1e-128) {
      if (++flat <= 8) {
        // The message needs CODERR for itself, so the pending code is put back afterwards.
        const kint pending = r.m_utvor1.CODERR;
        r.m_utvor1.CODERR = 9000;
        r.m_utvor5.INDERR(1) = i;
        for (int j = 0; j < 4; ++j) r.m_utvor5.INDERR(2 + j) = e[j];
        r.m_utvor5.COOERR(1) = volume;
        r.m_utvor5.COOERR(2) = 1e-128;
        prierr(k, 9, -1);
        r.m_utvor1.CODERR = pending;
      }
      continue;
    }
    const double *p = COOR;
    const double q = kNormalise / geom::inverse_shape(geom::vertex(p, e[0]), geom::vertex(p, e[1]),
                                                      geom::vertex(p, e[2]), geom::vertex(p, e[3]), volume);
    sum += q;
    if (q > t) ++above;
    // Without the histogram only elements worse than the target compete for worst, and best takes
    // only values from 1 up to the cut. With >= the last of several equal elements is the one
    // named.
    if (!histogram) {
      if (q > t && q >= worst) worst = q, worst_index = i;
      if (q >= 1 && q < cut) best = std::min(best, q);
    } else {
      if (q >= worst) worst_index = i;
      worst = std::max(worst, q);
      best = std::min(best, q);
      h.count(q);
    }
  }
  if (histogram && NE >= 1 && best < 1) best = 1;
  if (worst_index == 0) worst = t;
  const kint none[4] = {0, 0, 0, 0};
  // Index 0 would point four words before ELEM, so prihis gets zeros instead.
  prihis(k, h.coarse, h.fine, best, worst, worst_index, worst_index ? ELEM + 4 * (worst_index - 1) : none, 4);
  // An empty mesh averages 0, not 0 / 0.
  const double average = NE > 0 ? sum / static_cast<double>(NE) : 0.0;
  tet_unit_write(k, r.m_utvor1.IMPRIM, KernelLine().text(" =====> average ").real(average).view());
  r.m_utvor5.INDERR(1) = above;
  prierr_number(k, 9, 9002);
  r.m_utvor8.CALMIN = best;
  r.m_utvor8.CALMAX = worst;
}

}  // namespace qv::tetra
