/*
 * Measures element quality and boundary edge length, and prints or stores the results. outvol
 * turns tet_volume_ratio into a nine-class histogram and names the worst element, qualites fills
 * two arrays for the caller, and tet_min_boundary_edge_length derives VOLMIN in the session
 * record. Both element loops skip rows whose first vertex is not positive.
 */
#include "tet_volume_ratio.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "line_format.h"
#include "m_global_sd.h"
#include "prierr.h"
#include "tet_circumsphere.h"
#include "tet_orient.h"
#include "tet_slivers.h"
#include "units.h"

namespace qv::tetra {
namespace {

// sqrt(3) / 27: the regular element inscribed in a sphere of diameter 1.
constexpr double kRegularInSphere = 0.06415002990995841;
// sqrt(6) / 12 brings the shape measure of the regular element to 1.
constexpr double kAspectScale = 0.2041242;

const double *vertex(const double *coor, kint v) { return coor + 3 * (v - 1); }

}  // namespace

// The result is 0 for a regular element, 1 for a flat one and above 1 for an inverted one. A unit
// corner has v6 = 1 and d = sqrt(3), so regular = 1/3 and the ratio is (1/3 - 1/6) / (1/3) = 0.5.
double tet_volume_ratio(const kint &k, const kint *ELEM_ROW, const double *COOR) {
  const double v6 = geom::orient_points(vertex(COOR, ELEM_ROW[0]), vertex(COOR, ELEM_ROW[1]),
                                        vertex(COOR, ELEM_ROW[2]), vertex(COOR, ELEM_ROW[3]));
  double centre[3], radius = 0;
  tet_element_circumsphere(k, COOR, ELEM_ROW, centre, radius);
  const double d = 2 * radius;
  const double regular = kRegularInSphere * d * d * d;
  return (regular - v6 / 6) / regular;
}

void outvol(const kint &k, const kint *ELEM, const kint &NE, const double *COOR, const double &) {
  const kint unit = tet_sd_record(k).m_utvor1.IMPRIM;
  kint count[9] = {};
  double largest = 0;
  kint worst = 0;
  for (kint i = 1; i <= NE; ++i) {
    const kint *e = ELEM + 4 * (i - 1);
    if (e[0] <= 0) continue;
    const double rv = tet_volume_ratio(k, e, COOR);
    // worst stays 0 unless some ratio is positive; a not-a-number ratio never passes this test.
    if (rv > largest) largest = rv, worst = i;
    // Upper bounds 0.2, 0.3, ..., 0.9; beyond (or not a number) is class 9.
    int c = 0;
    while (c < 8 && !(rv <= 0.2 + 0.1 * c)) ++c;
    // A ratio of 0.45 fails the bounds 0.2, 0.3 and 0.4 and stops at 0.5, so it counts in
    // count[3].
    ++count[c];
  }
  static constexpr char kBar[] = "************************************";
  for (int c = 0; c < 9; ++c) {
    // The last row is labelled 0.9 to 1 but also holds the ratios above 1.
    const double lower = c == 0 ? 0.0 : 0.1 * (c + 1), upper = 0.2 + 0.1 * c;
    // No element: every class reads 0 %.
    const double percent = NE > 0 ? 100.0 * static_cast<double>(count[c]) / static_cast<double>(NE) : 0.0;
    // The full bar of 36 stars stands for 100 %, so 50 % draws 18.
    const long stars = std::min(36L, std::lround(0.36 * percent));
    KernelLine line(KernelLine::Layout::fixed);
    line.general(lower, 13, 2).text("  < Rv<  ").general(upper, 13, 2).text("   ");
    line.integer(std::lround(percent), 3).text("%  ").integer(count[c], 8).text(" ");
    line.text(std::string_view(kBar).substr(0, static_cast<std::size_t>(stars)));
    tet_unit_write(k, unit, line.view());
  }
  tet_unit_write(k, unit, KernelLine().text(" rapp vol max").real(largest).view());
  KernelLine last;
  last.integer(NE).integer(worst);
  // Without a worst element its vertices read 0.
  for (int s = 0; s < 4; ++s) last.integer(worst > 0 ? ELEM[4 * (worst - 1) + s] : 0);
  tet_unit_write(k, unit, last.view());
  tet_unit_write(k, 6, "   ");
}

void qualites(const kint &k, kint &MODE, const kint *ELEM, const kint &NE, const double *COOR, double *M1,
              double *M2) {
  const KernelRecord &r = tet_sd_record(k);
  const bool trace = r.m_utvor1.IMPRE < 0;
  const kint unit = r.m_utvor1.IMPRIM;
  // Tracing overrides the caller's MODE, which comes back as -5, so both measures are computed.
  if (trace) MODE = -5;
  if (MODE == 0) return;
  const kint selected = std::min<kint>(std::llabs(MODE), 5);
  if (trace) {
    tet_unit_write(k, unit, KernelLine().view());
    tet_unit_write(k, unit, KernelLine().text(" ENTREE QUALITES").view());
  }
  const kint box = r.m_utvor2.PRCUBE;
  for (kint i = 1; i <= NE; ++i) {
    const kint *e = ELEM + 4 * (i - 1);
    if (e[0] <= 0) continue;
    if (std::min({e[0], e[1], e[2], e[3]}) <= box) {
      if (trace) tet_unit_write(k, unit, KernelLine().text(" UN DEHORS").view());
      continue;
    }
    // M1 and M2 are indexed by the element number itself, so they need NE + 1 entries; skipped
    // elements keep their old values. Magnitudes 2 to 5 of MODE act alike.
    if (selected >= 1) M1[i] = kAspectScale * tet_element_shape_quality(k, e, COOR);
    if (selected >= 2) {
      double cosines[6];
      M2[i] = tet_tetra_quality(vertex(COOR, e[0]), vertex(COOR, e[1]), vertex(COOR, e[2]), vertex(COOR, e[3]),
                                cosines);
    }
  }
}

void tet_min_boundary_edge_length(const kint &k, const kint *FACES, const kint &NF, const double *COOR) {
  KernelRecord &r = tet_sd_record(k);
  auto length = [&](kint a, kint b) {
    const double *p = vertex(COOR, a), *q = vertex(COOR, b);
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
  };
  double shortest = 1e20;
  for (kint i = 0; i < NF; ++i) {
    const kint *f = FACES + 3 * i;
    if (f[2] == 0) continue;
    shortest = std::min({shortest, length(f[0], f[1]), length(f[1], f[2]), length(f[2], f[0])});
  }
  // Coincident corners end in error 9003, and VOLMIN keeps its previous value.
  if (shortest == 0) {
    r.m_utvor5.COOERR(1) = 0;
    r.m_utvor1.CODERR = 9003;
    prierr(k, 9, 9003);
    r.m_utvor4.LERROR = true;
    return;
  }
  // Cubic in the length below 1 and quadratic above: 0.5 gives 0.125, 2 gives 4. If every face was
  // skipped, shortest is still 1e20 and the result is 1e40, as for an empty list.
  r.m_volbd.VOLMIN = NF < 1 ? 1e40 : shortest * shortest * std::min(shortest, 1.0);
}

}  // namespace qv::tetra
