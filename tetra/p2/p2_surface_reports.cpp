// Trace reports of the curved boundary surface: at each corner of every
// six-node boundary triangle, the deviation of the curved normal from the
// flat one (p2cosu, "corrected surface") and the angle between the curved
// edges' tangents (p2antr, "angles of triangles"). Nothing moves; each facet's
// mark collects a penalty for its suspicious corners.

#include <algorithm>
#include <cmath>
#include <string>

#include "common/numerics/vec.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// Both reports walk the facets whose first vertex is positive and rebuild each as three corners
// plus one quadratic control point per edge. The vector from a corner to a control point serves as
// the curved edge's tangent there. Corner angles feed the extremes, a twelve-bin histogram and,
// past the limits, the penalties. MARKS is added to and not cleared, so its starting values come
// from the caller and the penalties of both reports can pile up. The verdict rests on the
// suspicious count alone: zero ends the report early with the favourable message.
constexpr double kDegrees = 57.29577951308232;

struct Facet {
  kint p, q, r;
  qv::vec3 v[3];     // p, q, r
  qv::vec3 c[3];     // control points of (p,q), (q,r), (r,p)
};

qv::vec3 point(const double *COOR, kint i) {
  const double *a = COOR + 3 * (i - 1);
  return {a[0], a[1], a[2]};
}

Facet facet(const kint *FACES, const kint *FACE_NODES, const double *COOR, kint f) {
  Facet t;
  t.p = FACES[3 * (f - 1)];
  t.q = FACES[3 * (f - 1) + 1];
  t.r = FACES[3 * (f - 1) + 2];
  const kint v[3] = {t.p, t.q, t.r};
  for (int i = 0; i < 3; ++i) t.v[i] = point(COOR, v[i]);
  for (int i = 0; i < 3; ++i) {
    const qv::vec3 m = point(COOR, FACE_NODES[3 * (f - 1) + i]);
    // The node m lies on the curve at its middle, where m = (a + 2c + b) / 4; solved for c this
    // gives (4m - a - b) / 2. With ends at height 0 and the node at 0.5, the control point sits at
    // height 1. A node exactly midway gives c = m, a straight edge.
    t.c[i] = (m * 4.0 - t.v[i] - t.v[(i + 1) % 3]) * 0.5;
  }
  return t;
}

// A zero-length vector gives 0 / 0, hence NaN, and rounding can push the result slightly past 1 or
// -1. Callers have to deal with both before calling acos.
double cosine(const qv::vec3 &a, const qv::vec3 &b) {
  return qv::dot(a, b) / std::sqrt(qv::dot(a, a) * qv::dot(b, b));
}

// Print budget of the corner lines: every facet in trace mode, 12 at
// verbosity 5, none otherwise; the details are given in the first two.
kint print_budget(const KernelRecord &r, kint nf) {
  if (r.m_utvor1.IMPRE < 0) return nf;
  return r.m_utvor1.IMPREA == 5 ? 12 : 0;
}
bool detailed_report(const KernelRecord &r) { return r.m_utvor1.IMPRE < 0 || r.m_utvor1.IMPREA == 5; }

void bar(KernelLine &line, kint count, kint nf) {
  // The share is taken of all 3 * nf corners, skipped facets included, and the maximum avoids
  // dividing by zero. A full 100% draws 36 stars, 25% draws 9.
  const double share = static_cast<double>(count) * 100.0 / static_cast<double>(std::max<kint>(1, 3 * nf));
  line.text("  ").integer(std::llround(share), 3).text("%  ").integer(count, 8).text(" ");
  line.text(std::string(static_cast<std::size_t>(std::llround(share * 0.36)), '*'));
}

}  // namespace

void p2cosu(const kint &k, const kint *FACES, const kint *FACE_NODES, const kint &NF, const double *COOR,
            const kint &, const kint &WEIGHT, kint *MARKS, const kint &) {
  const KernelRecord &r = tet_sd_record(k);
  kint budget = print_budget(r, NF);
  const bool detailed = detailed_report(r);
  const kint unit = r.m_utvor1.IMPRIM;
  auto out = [&](const KernelLine &line) { tet_unit_write(k, unit, line.view()); };
  static constexpr const char *kUpper[3] = {" ANGLE1 ", " ANGLE2 ", " ANGLE3 "};
  static constexpr const char *kLower[3] = {" angle1 ", " angle2 ", " angle3 "};
  kint suspicious = 0, obtuse = 0, worst = 0;
  double smallest = 1000, largest = -1000;
  kint bins[12] = {};
  for (kint f = 1; f <= NF; ++f) {
    if (FACES[3 * (f - 1)] <= 0) continue;
    const Facet t = facet(FACES, FACE_NODES, COOR, f);
    // Left unscaled, as only its direction matters; its sense follows the facet's vertex order, as
    // does that of the corner normals below.
    const qv::vec3 flat = qv::cross(t.v[1] - t.v[0], t.v[2] - t.v[0]);
    // Corner i: from its own edge's control point, then the previous edge's.
    double deviation[3];
    for (int i = 0; i < 3; ++i) {
      const qv::vec3 t1 = t.c[i] - t.v[i], t2 = t.c[(i + 2) % 3] - t.v[i];
      const qv::vec3 n = qv::cross(t1, t2);
      const double d = qv::dot(flat, n);
      double c = d / std::sqrt(qv::dot(n, n) * qv::dot(flat, flat));
      // Written as a negation so that NaN is caught as well: a corner whose curved normal vanishes
      // counts as 180 degrees off, the worst case, and not as a perfect one.
      if (!(c >= -1.0)) c = -1.0;
      deviation[i] = c > 1.0 ? 0.0 : std::acos(c) * kDegrees;
      // Only corners whose curved normal is at right angles to the flat one or turned against it
      // go further. A zero product counts as suspicious, a NaN does not.
      if (!(d <= 0)) continue;
      ++suspicious;
      const double I = cosine(t1, t2);
      const char *label = nullptr;
      // Sorts the suspicious corners by the angle between their tangents: below about 45 degrees
      // or nearly closed costs one WEIGHT, 120 degrees or more costs ten. Anything between stays
      // in the count but gets neither label nor penalty.
      if (I > 0.7071 && I <= 0.9999999) {
        label = kUpper[i];
        // MARKS is indexed by the facet number itself, unlike FACES, so its entry 0 is not touched
        // and it needs NF + 1 entries.
        MARKS[f] += WEIGHT;
      } else if (I > 0.9999999) {
        label = kLower[i];
        MARKS[f] += WEIGHT;
      } else if (I <= -0.5) {
        label = kLower[i];
        ++obtuse;
        MARKS[f] += 10 * WEIGHT;
      }
      if (label != nullptr && budget > 0) {
        --budget;
        out(KernelLine().integer(f).text("%% FACET ").integer(t.p).integer(t.q).integer(t.r).text(label)
                .real(std::acos(I) * kDegrees));
      }
    }
    for (double a : deviation) {
      if (a < smallest) smallest = a;
      // The strict comparison keeps the first facet among equals.
      if (a > largest) largest = a, worst = f;
      // A corner labelled above can print a second line here; both draw on the same budget.
      if (a > 89 && budget > 0) {
        --budget;
        out(KernelLine().integer(f).text("%% FACET ").integer(t.p).integer(t.q).integer(t.r));
      }
      // Upper bounds are inclusive: 15 falls in bin 0, 47 in bin 3 (45 to 60), and whatever
      // exceeds 165 stays in bin 11.
      int b = 11;
      for (int d = 0; d < 11; ++d)
        if (a <= 15.0 * (d + 1)) {
          b = d;
          break;
        }
      ++bins[b];
    }
  }
  const KernelLine empty(KernelLine::Layout::fixed);
  const KernelLine range =
      KernelLine().text("    DEVIATION FROM ").real(smallest).text(" TO ").real(largest).text(" DEGREES");
  if (suspicious == 0) {
    out(empty);
    if (detailed) out(range);
    out(KernelLine().text(" -- (DEVIATION) PRESUMABLY CORRECT P2 SURFACE, :)"));
    out(empty);
    return;
  }
  if (detailed) {
    out(empty);
    int last = 0;
    for (int d = 0; d < 12; ++d)
      if (bins[d] > 0) last = d;
    for (int d = 0; d <= last; ++d) {
      KernelLine line(KernelLine::Layout::fixed);
      line.fixed(15.0 * d, 6, 0).text(" < DEVIATION  ANGLE <").fixed(15.0 * (d + 1), 6, 0);
      bar(line, bins[d], NF);
      out(line);
    }
    out(empty);
    // A suspicious corner deviates by at least 90 degrees, so worst has been set whenever this
    // point is reached.
    const kint *w = FACES + 3 * (worst - 1);
    out(KernelLine().text(" worst ").integer(w[0]).integer(w[1]).integer(w[2]).text(" facet #").integer(worst));
  }
  out(empty);
  out(range);
  out(KernelLine().text(" %% p2cosu, at least ").integer(suspicious).text(" suspicious facets"));
  out(KernelLine().text(std::string(21, ' ')).integer(obtuse).text(" too obtuse facets"));
  out(KernelLine().text(" -- PRESUMABLY INVALID P2 SURFACE, :( "));
  out(empty);
}

void p2antr(const kint &k, const kint *FACES, const kint *FACE_NODES, const kint &NF, const double *COOR,
            const kint &, const double &THRESHOLD, const kint &WEIGHT, kint *MARKS, const kint &) {
  const KernelRecord &r = tet_sd_record(k);
  kint budget = print_budget(r, NF);
  const bool detailed = detailed_report(r);
  // Lines go to standard output here, while p2cosu writes to IMPRIM; only the histogram below uses
  // that unit.
  auto out = [&](const KernelLine &line) { tet_unit_write(k, KernelUnits::kStandardOutput, line.view()); };
  static constexpr double kBounds[13] = {0, 1, 5, 10, 30, 90, 120, 130, 140, 150, 160, 170, 180};
  kint suspicious = 0, worst = 0;
  double smallest = 1000, largest = -1000;
  kint bins[12] = {};
  for (kint f = 1; f <= NF; ++f) {
    if (FACES[3 * (f - 1)] <= 0) continue;
    const Facet t = facet(FACES, FACE_NODES, COOR, f);
    // At p: (p,q) and (r,p); at q: (p,q) and (q,r); at r: (r,p) and (q,r).
    const qv::vec3 u[3] = {t.c[0] - t.v[0], t.c[0] - t.v[1], t.c[2] - t.v[2]};
    const qv::vec3 v[3] = {t.c[2] - t.v[0], t.c[1] - t.v[1], t.c[1] - t.v[2]};
    for (int i = 0; i < 3; ++i) {
      const double c = cosine(u[i], v[i]);
      if (c < -1.0) {
        // Rounding at a straight corner: no angle to rank.
        ++bins[11];
        continue;
      }
      // A NaN comes from an edge whose control point coincides with the corner. It is ranked as
      // angle 0 and so lands among the small angles for any THRESHOLD of zero or more.
      const double a = (std::isnan(c) || c > 1.0) ? 0.0 : std::acos(c) * kDegrees;
      if (a < smallest) smallest = a;
      if (a > largest) largest = a, worst = f;
      const char *label = nullptr;
      // One parameter sets both limits: a THRESHOLD of 5 flags angles up to 5 and from 165 on, the
      // large ones at ten times the penalty.
      if (a <= THRESHOLD) {
        label = " small angle ";
        MARKS[f] += WEIGHT;
        // Suspicious is a narrower class inside the flagged one, so facets can collect penalties
        // while the surface is still reported as correct. It counts corners, up to three per
        // facet.
        if (a <= 0.501) ++suspicious;
      } else if (a >= 180.0 - 3.0 * THRESHOLD) {
        label = " large angle ";
        MARKS[f] += 10 * WEIGHT;
        if (a >= 179.0) ++suspicious;
      }
      if (label != nullptr && budget > 0) {
        --budget;
        out(KernelLine().integer(f).text("%% FACET ").integer(t.p).integer(t.q).integer(t.r).text(label).real(a));
      }
      // Same search as in p2cosu but over uneven bounds: 47 lies above 30 and not above 90, so it
      // goes to bin 4.
      int b = 11;
      for (int d = 0; d < 11; ++d)
        if (a <= kBounds[d + 1]) {
          b = d;
          break;
        }
      ++bins[b];
    }
  }
  const KernelLine range =
      KernelLine().text("    ANGLES FROM    ").real(smallest).text(" TO ").real(largest).text(" DEGREES ");
  const KernelLine two = KernelLine(KernelLine::Layout::fixed).blanks(2);
  if (suspicious == 0) {
    out(two);
    if (detailed) out(range);
    out(KernelLine().text(" -- (ANGLE) PRESUMABLY CORRECT P2 SURFACE, :) "));
    out(two);
    return;
  }
  out(KernelLine(KernelLine::Layout::fixed).blanks(1));
  if (detailed) {
    // Empty bins are dropped at both ends, but those between first and last are printed so the
    // scale has no gaps.
    int first = 12, last = -1;
    for (int d = 0; d < 12; ++d)
      if (bins[d] > 0) first = std::min(first, d), last = d;
    for (int d = first; d <= last; ++d) {
      KernelLine line(KernelLine::Layout::fixed);
      line.fixed(kBounds[d], 6, 0).text(" < TRIANGLE  ANGLE <").fixed(kBounds[d + 1], 6, 0);
      bar(line, bins[d], NF);
      tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
    }
    out(two);
    out(range);
    // Corners skipped for rounding do not raise the suspicious count, so at least one ranked
    // corner has set worst by now.
    const kint *w = FACES + 3 * (worst - 1);
    out(KernelLine().text("    worst ").integer(w[0]).integer(w[1]).integer(w[2]).text(" face #").integer(worst));
  }
  out(KernelLine().text(" %% p2antr, at least ").integer(suspicious).text(" suspicious facets"));
  out(KernelLine().text("    (angle less than half a degree or more than 178.50 "));
  out(KernelLine().text(" -- PRESUMABLY INVALID OR BAD P2 SURFACE, :( "));
  out(two);
}

}  // namespace qv::tetra
