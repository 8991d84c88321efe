/*
 * Grades the shape of live elements and surface triangles and reports the spread as numbered
 * messages and bar lines. Each scan tracks a worst value, and all but tet_worst_quality_scan can
 * pass their class counts on to prihis for printing. The stage and worst scans also store ABSOLU
 * and INFINI in the record, while the surface scan returns a TARGET derived from its worst
 * triangle. Message values travel through the shared INDERR and COOERR slots, so they have to be
 * filled just before the report that needs them.
 */
#include "tetra/kernel/reports/tet_quality_histogram.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

// Applied by the two element histograms; tet_worst_quality_scan compares the raw measure with the
// cut.
constexpr double kNormalise = 0.2041242;

double quality_cut(const KernelRecord &r) { return tet_quality_cut(r.m_qhxpre.PRI8R8); }

// Sends a numbered message of kind 9.
void report_number(kint k, KernelRecord &, kint number) { prierr_number(k, 9, number); }
// Sends the message of the code in CODERR.
void report_code(kint k, KernelRecord &r, kint code) {
  r.m_utvor1.CODERR = code;
  prierr(k, 9, -1);
}

using Histogram = QualityHistogram;

// Rounded to nearest, halves away from zero.
long long nearest(double x) { return std::llround(x); }

// The bar has 36 stars at 100 %, so 50 elements out of 200 print 25% and 9 stars. A total of 0 is
// replaced by 1 to keep the division defined.
void histogram_line(kint k, kint unit, int lower, int upper, bool powers, kint count, kint total) {
  const double p = static_cast<double>(count) * 100.0 / static_cast<double>(std::max<kint>(total, 1));
  KernelLine line(KernelLine::Layout::fixed);
  line.blanks(1);
  if (powers) {
    line.text(" 10^").integer(lower, 2).text(" < Q < 10^").integer(upper, 2);
  } else {
    line.fixed(lower, 6, 0).text(" < Q <").fixed(upper, 6, 0);
  }
  line.blanks(2).integer(nearest(p), 3).text("%  ").integer(count, 12).blanks(1);
  line.text(std::string(static_cast<std::size_t>(nearest(0.36 * p)), '*'));
  tet_unit_write(k, unit, line.view());
}

}  // namespace

void prihis(const kint &k, const kint *COARSE, const kint *FINE, const double &BEST, const double &WORST,
            const kint &WORST_INDEX, const kint *WORST_IDS, const kint &N_IDS) {
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor5.COOERR(1) = WORST;
  r.m_utvor5.COOERR(2) = BEST;
  report_number(k, r, 9006);
  // Below print level 5 the best and worst values are the whole report.
  if (r.m_utvor1.IMPREA < 5) return;
  if (WORST_INDEX > 0) {
    for (kint i = 1; i <= N_IDS && i <= 4; ++i) r.m_utvor5.INDERR(i) = WORST_IDS[i - 1];
    r.m_utvor5.INDERR(5) = N_IDS;
    report_number(k, r, 9007);
  }
  kint total = 0;
  for (int i = 0; i < kCoarseClasses; ++i) total += COARSE[i];
  report_number(k, r, 9008);
  const kint unit = r.m_utvor1.IMPRIM;
  // Leading empty classes are left out. When all nine are empty, the range falls back to 1 to 9.
  int first = 1;
  while (first <= 9 && FINE[first] == 0) ++first;
  if (first > 9) first = 1;
  int last = 9;
  // Trailing empty classes are cut only when no element lies in a higher power of ten. With 5
  // elements in class 2, 1 in class 3 and nothing else, just those two lines are printed.
  if (total == COARSE[0]) {
    last = 9;
    while (last > first && FINE[last] == 0) --last;
    if (FINE[last] == 0) last = 9;
  }
  for (int c = first; c <= last; ++c) histogram_line(k, unit, c, c + 1, false, FINE[c], total);
  tet_unit_write(k, unit, "");
  if (total != COARSE[0]) {
    int top = kCoarseClasses - 1;
    while (top > 1 && COARSE[top] == 0) --top;
    for (int i = 1; i <= top; ++i) {
      // Class i runs from 10^i to 10^(i+1); the limits of classes 1 and 2 are written out as 10,
      // 100 and 1000.
      if (i <= 2) {
        histogram_line(k, unit, static_cast<int>(std::pow(10, i)), static_cast<int>(std::pow(10, i + 1)),
                       false, COARSE[i], total);
      } else {
        histogram_line(k, unit, i, i + 1, true, COARSE[i], total);
      }
    }
    tet_unit_write(k, unit, "");
  }
}

void tet_quality_histogram_all(const kint &k, const kint *ELEM, const kint &NE, const double *COOR,
                               const double &THRESHOLD) {
  KernelRecord &r = tet_sd_record(k);
  const double eps = r.m_volbd.EPSVOL, cut = quality_cut(r), t = THRESHOLD;
  const bool histogram = r.m_utvor1.IMPREA >= 5;
  r.m_utvor5.INDERR(1) = NE;
  report_number(k, r, 9001);
  Histogram h;
  double best = 1e30, worst = -1e30;
  kint worst_index = 0, above = 0, flat = 0;
  for (kint j = 1; j <= NE; ++j) {
    const kint *row = ELEM + 4 * (j - 1);
    if (row[0] <= 0) continue;
    const double e = tet_element_volume_sorted(k, row, COOR);
    // Elements at or below the volume tolerance skip the shape measure and stay out of the quality
    // figures. The first 15 are reported one by one.
    if (e <= eps) {
      if (++flat <= 15) {
        r.m_utvor5.INDERR(1) = j;
        for (int i = 0; i < 4; ++i) r.m_utvor5.INDERR(2 + i) = row[i];
        r.m_utvor5.COOERR(1) = e;
        r.m_utvor5.COOERR(2) = eps;
        report_code(k, r, 9000);
      }
      continue;
    }
    const double q = kNormalise * tet_element_shape_quality(k, row, COOR);
    if (histogram) {
      // A value at or past the cut enters no class, yet it still counts as above the threshold and
      // can be the worst.
      if (q > t) {
        ++above;
        if (q > worst) worst = q, worst_index = j;
        if (q < 10) {
          h.count(q);
          best = std::min(best, q);
        } else if (q < cut) {
          h.count(q);
        }
      } else if (q >= 1) {
        best = std::min(best, q);
        h.count(q);
      }
    } else {
      if (q > t) {
        ++above;
        if (q >= worst) worst = q, worst_index = j;
      }
      if (q >= 1 && q < cut) best = std::min(best, q);
    }
  }
  // With no element above the threshold, the threshold itself is reported as the worst value.
  if (worst_index == 0) worst = t;
  const kint n4 = 4;
  const kint none[4] = {0, 0, 0, 0};
  prihis(k, h.coarse, h.fine, best, worst, worst_index, worst_index ? ELEM + 4 * (worst_index - 1) : none,
         n4);
  // Stored after prihis, which may overwrite INDERR for its own messages.
  r.m_utvor5.INDERR(1) = above;
  report_number(k, r, 9002);
}

void tet_quality_histogram_stage(const kint &k, const kint *ELEM, const kint &NE, const double *COOR,
                                 const double &THRESHOLD) {
  KernelRecord &r = tet_sd_record(k);
  const double cut = quality_cut(r), t = THRESHOLD;
  const bool debug = r.m_utvor1.IMPRE < 0;
  Histogram h;
  // Starting at the threshold keeps worst from falling below it, so ABSOLU is derived from the
  // threshold when no element exceeds it.
  double best = 1e30, worst = t;
  kint worst_index = 0, above = 0, reports = 0, live = 0;
  r.m_volbd.INFINI = 0.01;
  if (debug) {
    r.m_utvor5.INDERR(1) = NE;
    report_number(k, r, 9001);
  }
  for (kint j = 1; j <= NE; ++j) {
    const kint *row = ELEM + 4 * (j - 1);
    if (row[0] <= 0) continue;
    ++live;
    const double v = kNormalise * tet_element_shape_quality(k, row, COOR);
    if (v > t) {
      ++above;
      if (v >= worst) worst = v, worst_index = j;
    }
    // Values below 1, at or past the cut, or NaN fall through to the report branch, which prints
    // the first 12.
    if (v >= 1 && v < cut) {
      best = std::min(best, v);
      if (debug) h.count(v);
    } else if (++reports <= 12) {
      r.m_utvor5.INDERR(1) = j;
      for (int i = 0; i < 4; ++i) r.m_utvor5.INDERR(2 + i) = row[i];
      r.m_utvor5.COOERR(1) = v;
      report_code(k, r, 9100);
    }
  }
  // A worst value of 10 gives about 1.59e-4. Above a worst value of about 408 the fixed floor
  // takes over.
  r.m_contr4.ABSOLU = std::max(0.20412421 / (128 * worst), 3.90625e-6);
  // A mesh whose elements all beat the target is what the stage wants; only
  // a mesh without any element is an error.
  if (live == 0) {
    report_code(k, r, 9122);
    r.m_utvor4.LERROR = true;
    return;
  }
  if (debug) {
    const kint none[4] = {0, 0, 0, 0};
    prihis(k, h.coarse, h.fine, best, worst, worst_index, worst_index ? ELEM + 4 * (worst_index - 1) : none,
           4);
    r.m_utvor5.INDERR(1) = above;
    report_number(k, r, 9002);
  }
}

void tet_worst_quality_scan(const kint &k, const kint *ELEM, const kint &NE, const double *COOR) {
  KernelRecord &r = tet_sd_record(k);
  const double cut = quality_cut(r);
  const bool debug = r.m_utvor1.IMPRE < 0;
  double worst = -1e30;
  kint reports = 0;
  for (kint j = 1; j <= NE; ++j) {
    const kint *row = ELEM + 4 * (j - 1);
    if (row[0] <= 0) continue;
    const double f = tet_element_shape_quality(k, row, COOR);
    // Only a new maximum goes further: of 5, 9 and 7 in this order, the 7 is skipped. A bad
    // element that follows a worse one is therefore not reported.
    if (!(f > worst)) continue;
    if (f >= cut && debug && ++reports <= 12) {
      // The warning flag is raised for this one message and lowered right after it.
      r.m_utvor4.LWARNI = true;
      r.m_utvor5.INDERR(1) = j;
      for (int i = 0; i < 4; ++i) r.m_utvor5.INDERR(2 + i) = row[i];
      r.m_utvor5.COOERR(1) = f;
      report_code(k, r, 9100);
      r.m_utvor4.LWARNI = false;
    }
    worst = f;
  }
  // Without a live element worst is still -1e30 and the first term is negative, so a positive
  // PRI8R8 decides the result.
  r.m_contr4.ABSOLU = std::max(0.20412421 / (128 * worst), r.m_qhxpre.PRI8R8 / 256000);
  r.m_volbd.INFINI = 0.01;
}

void tet_surface_quality_histogram(const kint &k, const kint *TRIA, const kint &NT, const kint &OFFSET,
                                   const double *COOR, const double *BOX, double &TARGET) {
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor1.CODERR = 0;
  const double extent = std::max({BOX[1] - BOX[0], BOX[3] - BOX[2], BOX[5] - BOX[4]});
  // The tolerance grows with the longest side of the box, so the inradius test does not depend on
  // the unit of length.
  const double eps = extent * 1e-8 * r.m_qhxpre.PRI8R8, cut = quality_cut(r);
  const bool verbose = r.m_utvor1.IMPREA >= 2;
  Histogram h;
  double best = 1e30, worst = -1e30;
  kint worst_index = 0;
  auto length = [COOR](kint a, kint b) {
    const double *p = COOR + 3 * (a - 1), *q = COOR + 3 * (b - 1);
    const double x = q[0] - p[0], y = q[1] - p[1], z = q[2] - p[2];
    return std::sqrt(x * x + y * y + z * z);
  };
  auto fill = [&r](kint j, const kint *t, double value) {
    r.m_utvor5.INDERR(1) = j;
    for (int i = 0; i < 3; ++i) r.m_utvor5.INDERR(2 + i) = t[i];
    r.m_utvor5.COOERR(1) = value;
  };
  for (kint j = 1; j <= NT; ++j) {
    const kint *t = TRIA + 3 * (j - 1);
    if (t[2] <= 0) continue;
    const double ab = length(t[0], t[1]), bc = length(t[1], t[2]), ca = length(t[2], t[0]);
    const double s = (ab + bc + ca) / 2;
    const double product = (s - bc) * s * (s - ca) * (s - ab);
    // Rounding can push the product of a nearly flat triangle below 0. The area is then taken as
    // 0, which avoids a NaN in the inradius test.
    const double area = product > 0 ? std::sqrt(product) : 0.0;
    const double inradius = (area == 0 || s == 0) ? 0.0 : area / s;
    if (inradius <= eps) {
      fill(j, t, inradius);
      report_code(k, r, 9112);
      r.m_utvor4.LERROR = true;
      continue;
    }
    // An equilateral triangle gives 1. Sides 3, 4 and 5 have half perimeter 6, area 6 and inradius
    // 1, which gives about 1.443.
    const double q = 0.28867513459481287 * std::max({ab, bc, ca}) / inradius;
    // CODERR and LERROR are set at any print level; only the message depends on verbose. The scan
    // goes on, so later bad triangles are found too, but this one stays out of best and worst.
    if (q >= cut) {
      fill(j, t, q);
      r.m_utvor1.CODERR = 9102;
      if (verbose) prierr(k, 9, -1);
      r.m_utvor4.LERROR = true;
      continue;
    }
    best = std::min(best, q);
    if (q >= worst) worst = q, worst_index = j;
    if (verbose) h.count(q);
  }
  // Equal to 1 + 0.7071 * (worst - 1): a worst value of 1 gives 1 and one of 3 gives about 2.414.
  // When no triangle was kept the target is 1.
  TARGET = worst_index == 0 ? 1.0 : 1.4142135623730951 * worst * 0.5 + 1 - 0.7071067811865476;
  if (TARGET < 1) TARGET = 1;
  if (!verbose) return;
  r.m_utvor5.INDERR(1) = NT;
  report_number(k, r, 9003);
  kint ids[3] = {0, 0, 0};
  if (worst_index > 0)
    for (int i = 0; i < 3; ++i) ids[i] = TRIA[3 * (worst_index - 1) + i] - OFFSET;
  prihis(k, h.coarse, h.fine, best, worst, worst_index, ids, 3);
  r.m_utvor5.COOERR(1) = TARGET;
  report_number(k, r, 9004);
}

}  // namespace qv::tetra
