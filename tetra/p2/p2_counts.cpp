// Counts of the invalid ten-node elements and the deformation histogram.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// Evaluates ten-node elements one by one, tallies those whose value is zero or negative, and
// reports through the session's units. One count computes the values and stores them in JAC, and a
// cheaper one rereads JAC, so its result is only as current as that array. The balance sorts
// invalid elements by how many corners are inverted, while the histogram sorts valid ones by their
// ratio. All lean on the sign convention of p2_jacobian_bounds: a positive value is a ratio of at
// least 1, anything else a sum of non-positive coefficients.
std::string_view label6(const char *label) { return {label, strnlen(label, 6)}; }

void count_line(kint k, const KernelRecord &r, kint neg, const char *label, double sum) {
  // Prints when IMPRE is negative, or when it is positive and IMPREA is 5; IMPRE 0 silences the
  // line whatever IMPREA says.
  if (r.m_utvor1.IMPRE == 0 || (r.m_utvor1.IMPREA != 5 && r.m_utvor1.IMPRE >= 0)) return;
  KernelLine line;
  line.text("  %%").integer(neg).text(" negatives after ").text(label6(label)).text(", default = ").real(sum);
  tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
}

}  // namespace

void p2load(const kint &k, const kint *ELEM, const kint *NODES, const kint &NE, const double *COOR, const kint &,
            const char *, const char *LABEL, kint &NEG, double &SUM, double *JAC) {
  NEG = 0;
  SUM = 0;
  for (kint e = 1; e <= NE; ++e) {
    double low = 0, value = 0;
    p2_jacobian_bounds(k, e, NODES + 6 * (e - 1), ELEM + 4 * (e - 1), COOR, low, value);
    JAC[e - 1] = value;
    if (value <= 0) {
      // A value of exactly 0 counts as invalid but adds nothing to SUM: values 2.5, -0.3 and 0
      // give NEG 2 and SUM 0.3.
      ++NEG;
      SUM -= value;
    }
  }
  count_line(k, tet_sd_record(k), NEG, LABEL, SUM);
}

// Evaluates no geometry, so JAC must have been refreshed after the last node move; the unnamed
// arguments are not read.
void p2stat(const kint &k, const kint *, const kint *, const kint &NE, const double *JAC, const double *,
            const kint &, const char *LABEL, kint &NEG, double &SUM) {
  NEG = 0;
  SUM = 0;
  for (kint e = 1; e <= NE; ++e)
    if (JAC[e - 1] <= 0) {
      ++NEG;
      SUM -= JAC[e - 1];
    }
  count_line(k, tet_sd_record(k), NEG, LABEL, SUM);
}

void p2bilan(const kint &k, const kint *ELEM, const kint *NODES, const kint &NE, const double *COOR, const kint &,
             const char *MODE, const char *LABEL, kint &STATUS, double &SUM) {
  // This label leaves before anything is assigned, so STATUS still holds the caller's mode and SUM
  // its old value.
  if (label6(LABEL) == "P2test") return;
  const KernelRecord &r = tet_sd_record(k);
  // STATUS carries the mode in and the count out, so the mode has to be saved before the reset.
  const kint mode = STATUS;
  STATUS = 0;
  SUM = 0;
  kint classes[5] = {0, 0, 0, 0, 0}, detailed = 0;
  for (kint e = 1; e <= NE; ++e) {
    const kint *v = ELEM + 4 * (e - 1), *n = NODES + 6 * (e - 1);
    double low = 0, value = 0;
    p2_jacobian_bounds(k, e, n, v, COOR, low, value);
    if (value > 0) continue;
    // A pure yes-or-no query: STATUS becomes 1 at the first invalid element, SUM stays 0 and
    // nothing is printed.
    if (mode == -200) {
      STATUS = 1;
      return;
    }
    ++STATUS;
    SUM -= value;
    double c[4];
    int inverted = 0;
    for (kint q = 1; q <= 4; ++q) {
      p2_corner_jacobian(k, e, n, v, MODE, COOR, q, c[q - 1]);
      // A zero corner counts as inverted. The total can still be 0, since an element may be
      // invalid through an edge or face coefficient while its four corners are positive;
      // classes[0] collects those.
      inverted += c[q - 1] <= 0;
    }
    // Caps the listing at the first 11 invalid elements; later ones are still counted and
    // classified.
    if (mode == -100 && detailed < 11) {
      KernelLine a;
      a.integer(e).text("# ");
      for (int i = 0; i < 4; ++i) a.integer(v[i]);
      tet_unit_write(k, r.m_utvor1.IMPRIM, a.view());
      KernelLine b;
      for (double x : c) b.real(x);
      tet_unit_write(k, r.m_utvor1.IMPRIM, b.view());
      ++detailed;
    }
    ++classes[inverted];
  }
  if (STATUS == 0) return;
  if (r.m_utvor1.IMPRE < 0) {
    KernelLine line;
    line.integer(STATUS).text(" negative among ").integer(NE).text(label6(LABEL)).real(SUM);
    tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
  }
  if (mode != -100) return;
  static constexpr const char *kAt[5] = {"( at 0 )", "( at 1 )", "( at 2 )", "( at 3 )", "( at 4 )"};
  for (int j : {1, 2, 3, 4, 0})
    if (classes[j] > 0) {
      KernelLine line;
      line.text(" with ").integer(classes[j]).text(kAt[j]);
      tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
    }
}

void p2j2j1(const kint &k, const kint *ELEM, const kint *NODES, const kint &NE, const double *COOR, const kint &,
            double &LARGEST) {
  static constexpr double kBounds[9] = {1, 1.25, 1.5, 1.75, 2, 3.5, 5, 10, 100};
  const KernelRecord &r = tet_sd_record(k);
  kint linear_invalid = 0, invalid = 0, worst = 0, counts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  double sum = 0, low = 1e32, high = 0;
  for (kint e = 1; e <= NE; ++e) {
    const kint *v = ELEM + 4 * (e - 1);
    // Rows whose first vertex is not positive hold no element and are skipped, though NE still
    // includes them.
    if (v[0] <= 0) continue;
    // Tests the straight tetrahedron on the vertices alone, independently of the curved test
    // below, so one element can enter both counts.
    if (p2_linear_jacobian(k, COOR, v[0], v[1], v[2], v[3]) <= 0) ++linear_invalid;
    double lo = 0, ratio = 0;
    p2_jacobian_bounds(k, e, NODES + 6 * (e - 1), v, COOR, lo, ratio);
    if (ratio <= 0) {
      ++invalid;
      continue;
    }
    sum += ratio;
    low = std::min(low, ratio);
    // The strict comparison keeps the first element among equal ratios. As high starts at 0, the
    // first valid element always sets worst, so worst 0 means none was valid.
    if (ratio > high) {
      high = ratio;
      worst = e;
    }
    // Class 7 is the default for ratios above 10. Upper bounds are inclusive: 1.25 falls in class
    // 0, 1.3 in class 1.
    int c = 7;
    for (int i = 0; i < 7; ++i)
      if (ratio <= kBounds[i + 1]) {
        c = i;
        break;
      }
    ++counts[c];
  }
  // With no element the average and the percentages are 0.
  const double average = NE > 0 ? sum / static_cast<double>(NE) : 0.0;
  // The heading and totals go to standard output, whereas the histogram rows further down go to
  // IMPRIM.
  auto out = [&](const KernelLine &line) { tet_unit_write(k, KernelUnits::kStandardOutput, line.view()); };
  out(KernelLine(KernelLine::Layout::fixed).blanks(3));
  {
    KernelLine line;
    line.text(" DEFORMATION HISTOGRAMM  ").integer(NE).integer(worst);
    // With no valid element there is no worst element to show.
    if (worst > 0)
      for (int i = 0; i < 4; ++i) line.integer(ELEM[4 * (worst - 1) + i]);
    out(line);
  }
  out(KernelLine().text("   # OF NEGATIVE JACP1   ").integer(linear_invalid));
  out(KernelLine().text("   # OF NEGATIVE JACP2   ").integer(invalid));
  out(KernelLine().text("   FROM  ").real(worst > 0 ? low : 0.0).text(" TO ").real(high));
  out(KernelLine().text("   AVERAGE               ").real(average));
  out(KernelLine(KernelLine::Layout::fixed).blanks(2));
  // A failure of either test, straight or curved, yields 1e32, so a caller comparing LARGEST with
  // a limit sees a huge ratio.
  LARGEST = (invalid == 0 && linear_invalid == 0) ? high : 1e32;
  if (NE > 0) {
    // Up to the highest class above the first that holds an element; all
    // seven when none does (a straight mesh) or when ratios exceed 10.
    int m = 0;
    // With elements in classes 0 and 3 only, m becomes 4 and the rows stop at the bound 2.
    for (int i = 1; i < 7; ++i)
      if (counts[i] > 0) m = i + 1;
    if (counts[7] > 0 || m == 0) m = 7;
    auto bar = [&](KernelLine &line, kint count) {
      // Percentages are taken over NE, so the rows need not add up to 100 when elements were
      // invalid or skipped.
      const double p = static_cast<double>(count) * 100.0 / static_cast<double>(NE);
      line.text("   ").integer(std::llround(p), 3).text("%  ").integer(count, 8).text(" ");
      // A full 100 % draws 36 stars; 25 % draws 9.
      line.text(std::string(static_cast<std::size_t>(std::llround(p * 0.36)), '*'));
    };
    for (int i = 0; i < m; ++i) {
      KernelLine line(KernelLine::Layout::fixed);
      line.fixed(kBounds[i], 6, 2).text("  < L <  ").fixed(kBounds[i + 1], 5, 2);
      bar(line, counts[i]);
      tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
    }
    // Ratios above 10 are counted in the last line, labelled from 10.
    if (counts[7] > 0) {
      KernelLine line(KernelLine::Layout::fixed);
      line.text("  10.   < L         ");
      bar(line, counts[7]);
      tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
    }
  }
  out(KernelLine(KernelLine::Layout::fixed).blanks(3));
}

}  // namespace qv::tetra
