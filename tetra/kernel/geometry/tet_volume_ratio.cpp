/*
 * Measures how far tetrahedra are from regular and writes the results to message units, caller
 * arrays or the session record. Vertex and element numbers count from 1, and rows of four vertices
 * lead through one coordinate helper to the geometry routines. The dihedral routines handle every
 * row they are given, while the ratio report and the per-element measures pass over rows whose
 * first vertex is not positive. The boundary-edge routine stands apart: it sets the smallest
 * accepted volume in the record, or raises an error there when an edge has no length.
 */
#include "tetra/kernel/geometry/tet_volume_ratio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_dihedral.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

// sqrt(3) / 27: the regular element inscribed in a sphere of diameter 1.
constexpr double kRegularInSphere = 0.06415002990995841;
// sqrt(6) / 12 brings the shape measure of the regular element to 1.
constexpr double kAspectScale = 0.2041242;

// Vertex numbers start at 1, so vertex 3 has its coordinates at coor[6..8]. A number of 0 would
// point before the array, so callers must pass live rows.
const double *vertex(const double *coor, kint v) { return coor + 3 * (v - 1); }

double element_cosines(const kint *e, const double *coor, double *cosines) {
  return tet_dihedral_cosines(vertex(coor, e[0]), vertex(coor, e[1]), vertex(coor, e[2]), vertex(coor, e[3]),
                              cosines);
}

// A cosine that rounding has pushed outside [-1, 1] comes back as not a number, which the
// histogram counts in its top overflow class.
double degrees(double cosine) { return std::acos(cosine) * 180 / std::numbers::pi; }

// Ten classes between eleven rising bounds, with separate counters on either side. Each class
// includes its lower bound and excludes its upper one; the bounds array is only pointed to and
// must outlive the histogram.
struct AngleHistogram {
  const double *bounds;  // 11
  kint below = 0, above = 0, n = 0, count[10] = {};
  void add(double v) {
    ++n;
    if (v < bounds[0]) return void(++below);
    // Written as a negated comparison so that a not-a-number value ends here too. The search below
    // then always stops, because v is known to be under bounds[10].
    if (!(v < bounds[10])) return void(++above);
    int c = 0;
    while (!(v < bounds[c + 1])) ++c;
    ++count[c];
  }
  void print(const kint &k) const {
    char line[160];
    auto percent = [&](kint c) { return n > 0 ? 100.0 * static_cast<double>(c) / static_cast<double>(n) : 0.0; };
    tet_unit_write(k, 6, "");
    tet_unit_write(k, 6, "histogramme : Valeur des angles entre faces");
    tet_unit_write(k, 6, "");
    if (below > 0) {
      std::snprintf(line, sizeof line, "    Q < %f \t\t: %f \t%i", bounds[0], percent(below), static_cast<int>(below));
      tet_unit_write(k, 6, line);
    }
    for (int c = 0; c < 10; ++c) {
      int used = std::snprintf(line, sizeof line, "%f < Q < %f \t: %f \t%i \t", bounds[c], bounds[c + 1],
                               percent(count[c]), static_cast<int>(count[c]));
      // Integer division gives one star per full tenth of the values: 37 out of 100 draw 3 stars.
      const kint stars = n > 0 ? 10 * count[c] / n : 0;
      // The length test keeps the last byte of the line free for the terminating zero.
      for (kint i = 0; i < stars && used < static_cast<int>(sizeof line) - 1; ++i) line[used++] = '*';
      line[used] = 0;
      tet_unit_write(k, 6, line);
    }
    if (above > 0) {
      std::snprintf(line, sizeof line, "    Q > %f \t\t: %f \t%i", bounds[10], percent(above), static_cast<int>(above));
      tet_unit_write(k, 6, line);
    }
  }
};

}  // namespace

void tet_element_qualities(const kint &NE, const kint *ELEM, const double *COOR, double &SMALLEST,
                           double *QUALITY, double *COSINES) {
  // 10 lies above any cosine, so the first element with a valid quality replaces it.
  SMALLEST = 10;
  for (kint i = 0; i < NE; ++i) {
    // There is no test for deleted rows here, so all NE rows must hold real vertex numbers.
    QUALITY[i] = element_cosines(ELEM + 4 * i, COOR, COSINES + 6 * i);
    SMALLEST = std::min(SMALLEST, QUALITY[i]);
  }
}

void tet_print_dihedral_histograms(const kint &k, const kint &NE, const kint *ELEM, const double *COOR,
                                   double &SMALLEST, double *QUALITY) {
  // Bounds sit slightly above the round degrees, so an angle of exactly 180 falls in the last
  // class instead of above it. This table resolves only the very flat angles; all those under 160
  // share the "below" counter.
  static constexpr double kAll[11] = {160.00001, 162.00001, 164.0001, 166.0001, 168.0001, 170.00001,
                                      172.00001, 174.0001,  176.0001, 178.0001, 180.0001};
  static constexpr double kSmallest[11] = {5.00001,   15.00001,  30.0001,  60.0001,  90.0001, 120.00001,
                                           150.00001, 165.0001, 170.0001, 175.0001, 180.0001};
  AngleHistogram all{kAll}, smallest{kSmallest};
  SMALLEST = 10;
  for (kint i = 0; i < NE; ++i) {
    double cosines[6];
    QUALITY[i] = element_cosines(ELEM + 4 * i, COOR, cosines);
    SMALLEST = std::min(SMALLEST, QUALITY[i]);
    for (double c : cosines) all.add(degrees(c));
    // The cosine falls as the angle grows, so the largest cosine of an element gives its smallest
    // angle.
    smallest.add(degrees(QUALITY[i]));
  }
  char line[96];
  std::snprintf(line, sizeof line, " ne %ld nef %ld ", static_cast<long>(NE), static_cast<long>(6 * NE));
  tet_unit_write(k, 6, line);
  all.print(k);
  smallest.print(k);
  tet_unit_write(k, 6, "");
  tet_unit_write(k, 6, "");
}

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
    // Starting from 0 with a strict comparison, worst stays 0 when no ratio is positive, and equal
    // ratios keep the first element.
    if (rv > largest) largest = rv, worst = i;
    // Upper bounds 0.2, 0.3, ..., 0.9; beyond (or not a number) is class 9.
    int c = 0;
    while (c < 8 && !(rv <= 0.2 + 0.1 * c)) ++c;
    ++count[c];
  }
  static constexpr char kBar[] = "************************************";
  for (int c = 0; c < 9; ++c) {
    const double lower = c == 0 ? 0.0 : 0.1 * (c + 1), upper = 0.2 + 0.1 * c;
    // No element: every class reads 0 %.
    const double percent = NE > 0 ? 100.0 * static_cast<double>(count[c]) / static_cast<double>(NE) : 0.0;
    // A full class fills the 36 characters of the bar; 50 % draws 18.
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
  // Tracing overrides the caller's MODE, even 0, so this must come before the early return.
  if (trace) MODE = -5;
  if (MODE == 0) return;
  // Only the thresholds 1 and 2 are tested below, so the values 2 to 5 all compute both measures.
  const kint selected = std::min<kint>(std::llabs(MODE), 5);
  if (trace) {
    tet_unit_write(k, unit, KernelLine().view());
    tet_unit_write(k, unit, KernelLine().text(" ENTREE QUALITES").view());
  }
  const kint box = r.m_utvor2.PRCUBE;
  for (kint i = 1; i <= NE; ++i) {
    const kint *e = ELEM + 4 * (i - 1);
    // Deleted rows must go first: their first vertex would also pass the box test and be traced as
    // an outside element.
    if (e[0] <= 0) continue;
    if (std::min({e[0], e[1], e[2], e[3]}) <= box) {
      if (trace) tet_unit_write(k, unit, KernelLine().text(" UN DEHORS").view());
      // The entries of M1 and M2 for a skipped element keep what the caller had in them.
      continue;
    }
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
  // With no usable triangle this start value gives 1e20 * 1e20 * 1 = 1e40, the same as the
  // explicit result for NF < 1.
  double shortest = 1e20;
  for (kint i = 0; i < NF; ++i) {
    const kint *f = FACES + 3 * i;
    if (f[2] == 0) continue;
    shortest = std::min({shortest, length(f[0], f[1]), length(f[1], f[2]), length(f[2], f[0])});
  }
  // A zero edge means two joined vertices coincide. VOLMIN is left as it was and the failure is
  // passed on through the record.
  if (shortest == 0) {
    r.m_utvor5.COOERR(1) = 0;
    r.m_utvor1.CODERR = 9003;
    prierr(k, 9, 9003);
    r.m_utvor4.LERROR = true;
    return;
  }
  // Cubic below length 1 and quadratic above: 0.5 gives 0.125, while 2 gives 4.
  r.m_volbd.VOLMIN = NF < 1 ? 1e40 : shortest * shortest * std::min(shortest, 1.0);
}

}  // namespace qv::tetra
