/*
 * Counts and prints slivers and overconstrained elements, leaving the mesh as it is. Both routines
 * walk the element rows, pass over deleted ones and give the rest to shared helpers that test
 * dihedral cosines and look edges and faces up in the boundary hashes. Edge keys travel through
 * the session record, so each is written just before its lookup. slitetlf gives the longer account
 * and ends by calling slitet, which decides from the print level whether to add its own counts.
 * Both take their limit on vertex numbers from NP2S2, a field calsli sets.
 */
#include <algorithm>
#include <cmath>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/run_end.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/reports/tet_reports.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

// Local vertex pairs, each edge with its two other vertices.
struct EdgeOrder {
  int p, q, r, s;
};
constexpr EdgeOrder kShortOrder[6] = {{0, 1, 2, 3}, {2, 0, 1, 3}, {3, 0, 1, 2},
                                      {1, 2, 0, 3}, {1, 3, 0, 2}, {2, 3, 0, 1}};
// The same six edges as kShortOrder in another sequence. One hit decides extreme_angle, so apart
// from rounding the sequence affects the time taken and not the answer.
constexpr EdgeOrder kLongOrder[6] = {{2, 0, 1, 3}, {0, 1, 2, 3}, {1, 2, 0, 3},
                                     {0, 3, 1, 2}, {3, 2, 0, 1}, {3, 1, 0, 2}};

double term_at(const kint &k, const kint *e, const EdgeOrder &x, const double *COOR) {
  // Starting from 0 makes a call that stores nothing read as a right angle, which no positive
  // bound counts as extreme.
  double term = 0;
  tet_dihedral_cos(k, e[x.p], e[x.q], e[x.r], e[x.s], COOR, term);
  return term;
}

// Any of the six terms beyond +-bound; the first one found decides.
bool extreme_angle(const kint &k, const kint *e, const EdgeOrder (&order)[6], const double *COOR,
                   double bound) {
  for (const EdgeOrder &x : order) {
    const double t = term_at(k, e, x, COOR);
    // Both signs are tested because a flat element can have angles near 0 as well as near 180
    // degrees. A NaN fails both comparisons and so does not count.
    if (t < -bound || t > bound) return true;
  }
  return false;
}

// Five of the six edges in the edge hash, then two of the faces in the
// face hash; every test stops at its first deciding result.
bool overconstrained(const kint &k, KernelRecord &r, const kint *e, const kint *EENT, const kint *EHEAD,
                     const kint *FENT, const kint *FHEAD) {
  int missing = 0;
  for (const EdgeOrder &x : kShortOrder) {
    r.m_areski.IEX1 = e[x.p];
    r.m_areski.IEX2 = e[x.q];
    // One edge may be off the boundary; the second one missing ends the test before any face is
    // looked up.
    if (tet_edge_hash_lookup(k, EENT, EHEAD) == 0 && ++missing > 1) return false;
  }
  return tet_two_boundary_faces(k, FENT, FHEAD, e[0], e[1], e[2], e[3]);
}

// The ends start inverted so that the first value sets both: folding 3 and then 5 gives 3 to 5. A
// range that received nothing keeps 1e32 and -1e32 and is printed that way.
struct Range {
  double low = 1e32, high = -1e32;
  void fold(double v) {
    // Drops 0 / 0 from a degenerate element. A nonzero radius over a zero inradius is infinite,
    // not NaN, and does widen the range.
    if (std::isnan(v)) return;
    low = std::min(low, v);
    high = std::max(high, v);
  }
};

}  // namespace

void slitet(const kint &k, const kint *EENT, const kint *EHEAD, const kint *, const kint *, const kint *ELEM,
            const kint *, const kint &NE, const kint *FENT, const kint *FHEAD, const kint *, const kint *,
            const double *COOR) {
  KernelRecord &r = tet_sd_record(k);
  const kint impre = r.m_utvor1.IMPRE;
  // IMPRE 0 is silent, a positive value needs IMPREA of at least 5, and a negative one prints
  // whatever IMPREA holds. Returning here also spares a quiet run the whole loop.
  if (impre == 0 || (impre > 0 && r.m_utvor1.IMPREA < 5)) return;
  const kint bound = r.m_areski.NP2S2;
  kint slivers = 0, over = 0;
  for (kint i = 1; i <= NE; ++i) {
    const kint *e = ELEM + 4 * (i - 1);
    if (e[0] <= 0 || std::max({e[0], e[1], e[2], e[3]}) > bound) continue;
    if (!overconstrained(k, r, e, EENT, EHEAD, FENT, FHEAD)) continue;
    ++over;
    // Only overconstrained elements reach this test, so slivers cannot exceed over. The bound is
    // tighter than the one in slitetlf: a cosine of 0.995 is extreme there but not here.
    if (extreme_angle(k, e, kShortOrder, COOR, 0.9962)) ++slivers;
  }
  const kint unit = r.m_utvor1.IMPRIM;
  tet_unit_write(k, unit, " ");
  tet_unit_write(k, unit, KernelLine().text(" # OF SLIVERS         ").integer(slivers).integer(NE).view());
  tet_unit_write(k, unit, KernelLine().text(" # OF OVERCONSTRAINED ").integer(over).integer(NE).view());
  tet_unit_write(k, unit, " ");
}

// Prints its counts to standard output at every print level; a negative IMPRE adds the ranges. Box
// elements and rows with unusable vertex numbers get a line of their own and enter no count or
// range.
void slitetlf(const kint &k, const kint *EENT, const kint *EHEAD, const kint *W4, const kint *W5,
              const kint *ELEM, const kint *W7, const kint &NE, const kint *FENT, const kint *FHEAD,
              const kint *W11, const kint *W12, const double *COOR, const kint &NP, const kint *) {
  constexpr double kBound = 0.9945218953682733;  // cos 6 degrees
  constexpr double kPi = 3.141592653589793;
  KernelRecord &r = tet_sd_record(k);
  const kint out = KernelUnits::kStandardOutput, box = r.m_utvor2.PRCUBE, bound = r.m_areski.NP2S2, np = NP;
  tet_unit_write(k, out, "  ");
  kint counts[4] = {0, 0, 0, 0};
  Range radius_ratio, radius_edge, volume_edge, quality;
  double cos_low = 1, cos_high = -1;
  for (kint i = 1; i <= NE; ++i) {
    const kint *e = ELEM + 4 * (i - 1);
    if (e[0] <= 0) continue;
    const kint lo = std::min({e[0], e[1], e[2], e[3]}), hi = std::max({e[0], e[1], e[2], e[3]});
    if (lo <= box) {
      tet_unit_write(k, out, " un dehors ");
      continue;
    }
    // Such an element has no coordinates to measure: named, then skipped.
    if (lo <= 0 || hi > np) {
      KernelLine line;
      line.text(lo <= 0 ? " slitet i " : " slitet npmax  i ").integer(i);
      for (int j = 0; j < 4; ++j) line.integer(e[j]);
      if (lo > 0) line.integer(np);
      tet_unit_write(k, out, line.view());
      continue;
    }
    const double *p[4];
    for (int j = 0; j < 4; ++j) p[j] = geom::vertex(COOR, e[j]);
    double cosines[6];
    // Called for the six cosines alone; the returned value is not used.
    tet_tetra_quality(p[0], p[1], p[2], p[3], cosines);
    for (double c : cosines) cos_low = std::min(cos_low, c), cos_high = std::max(cos_high, c);

    const double q = tet_element_shape_quality(k, e, COOR);
    double centre[3], circumradius = 0, inradius = 0, shortest = 0;
    tet_element_circumsphere(k, COOR, e, centre, circumradius);
    tet_tetra_inradius(k, p[0], p[1], p[2], p[3], inradius);
    tet_tetra_shortest_edge(k, p[0], p[1], p[2], p[3], shortest);
    const double volume = tet_orient4_sorted(k, COOR, e[0], e[1], e[2], e[3]);

    // Slot 2 takes every measured element with an extreme angle at some edge, including those with
    // vertices above bound, which the other three slots leave out.
    if (extreme_angle(k, e, kLongOrder, COOR, kBound)) ++counts[2];
    if (hi <= bound) {
      // Slots 0 and 1 look at the edge between local vertices 0 and 1 only, so their sum can be
      // smaller than slot 2.
      const double t = term_at(k, e, kShortOrder[0], COOR);
      const bool extreme = t < -kBound || t > kBound;
      if (overconstrained(k, r, e, EENT, EHEAD, FENT, FHEAD)) {
        ++counts[3];
        if (extreme) ++counts[0];
      } else if (extreme) {
        ++counts[1];
      }
    }
    // The division by 3 makes a regular tetrahedron score 1, its circumradius being three times
    // its inradius; flatter elements score higher.
    radius_ratio.fold(circumradius / inradius / 3);
    radius_edge.fold(circumradius / shortest);
    volume_edge.fold(volume / (shortest * shortest * shortest));
    quality.fold(q);
  }
  tet_unit_write(k, out, " ");
  const char *labels[4] = {" # DE SLIVERS               ", " # DE SLIVERS 4 points      ",
                           " # DE SLIVERS               ", " # DE SURCONTRAINTS         "};
  // NE is the number of rows, so the second figure also includes deleted and skipped elements.
  for (int c = 0; c < 4; ++c)
    tet_unit_write(k, out, KernelLine().text(labels[c]).integer(counts[c]).integer(NE).view());
  tet_unit_write(k, out, " ");
  if (r.m_utvor1.IMPRE < 0) {
    auto range_line = [&](const char *label, double high, double low) {
      tet_unit_write(k, out, KernelLine().text(label).real(high).real(low).view());
    };
    range_line(" ASPRAT  ", radius_ratio.high, radius_ratio.low);
    range_line(" RAEDRAT ", radius_edge.high, radius_edge.low);
    range_line(" SIGMA   ", volume_edge.high, volume_edge.low);
    // The cosine falls as the angle grows, so cos_high gives the smallest angle and is printed
    // first. With no element measured the line shows 180 and then 0.
    tet_unit_write(k, out,
                   KernelLine()
                       .text(" ANGLE   ")
                       .real(std::acos(cos_high) * 180 / kPi)
                       .real(std::acos(cos_low) * 180 / kPi)
                       .text("(")
                       .real(cos_high)
                       .real(cos_low)
                       .text(")")
                       .view());
    range_line(" CALIT   ", quality.high * 0.2041242, quality.low * 0.2041242);
  }
  slitet(k, EENT, EHEAD, W4, W5, ELEM, W7, NE, FENT, FHEAD, W11, W12, COOR);
}

}  // namespace qv::tetra
