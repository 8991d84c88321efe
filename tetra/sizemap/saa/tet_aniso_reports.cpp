/*
 * Measures edge lengths and element qualities in the metric and passes the summaries to the
 * kernel's printers. The length report walks a hashed edge list and gathers its statistics in one
 * record, while both quality histograms run the same loop with a different element filter. Message
 * data travels through shared words of the kernel record, so those words must be set immediately
 * before the print call they belong to. The mesh and metric arrays are only read; the length
 * report does overwrite its work arrays and STAMP.
 */
#include "tetra/sizemap/saa/tet_aniso_reports.h"

#include <cmath>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_metric.h"
#include "tetra/kernel/messages/phierr.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"
#include "tetra/sizemap/tet_sizemap_reports.h"

namespace qv::tetra {

namespace {

// This and the next constant are reciprocal and bound the lengths counted as good, so an edge too
// long by some factor is judged like one too short by it.
constexpr double kInvSqrt2 = 0.7071067811865475;
constexpr double kSqrt2 = 1.4142135623730951;
// An absolute limit on the six-fold volume; it does not scale with the size of the mesh.
constexpr double kFlatVolume = 1e-21;

// d^T M d for a stored metric.

const double *metric_of(const double *MET, kint v) { return MET + 6 * (v - 1); }

// The filter sees only rows with a positive first vertex, so it can compare vertex numbers
// directly. Below IMPREA 5 nothing is measured, and the printers receive the starting values.
template <class Keep>
void histogram(const kint &k, const kint *ELEM, const kint &NE, const double *XYZ, const double *MET, Keep keep) {
  KernelRecord &r = tet_sd_record(k);
  // Counts the stored rows, before holes and filtered elements are dropped. The same word is
  // reused below for a flat element's number and for the count above 1.
  r.m_utvor5.INDERR(1) = NE;
  prierr_number(k, 9, 9001);
  QualityHistogram h;
  double best = 1e30, worst = 1.0;
  kint worst_index = 0, above = 0;
  if (r.m_utvor1.IMPREA >= 5) {
    for (kint j = 1; j <= NE; ++j) {
      const kint *row = ELEM + 4 * (j - 1);
      if (row[0] <= 0 || !keep(row)) continue;
      const double *p1 = XYZ + 3 * (row[0] - 1);
      AnisoEdgeVectors edges;
      for (int i = 0; i < 3; ++i) qv::sub3(XYZ + 3 * (row[i + 1] - 1), p1, edges.e[i]);
      double c[3];
      qv::cross3(edges.e[1], edges.e[2], c);
      const double v6 = qv::dot3(edges.e[0], c);
      // The negated form sends a NaN volume here too. Such an element enters neither the bins nor
      // the extremes.
      if (!(v6 >= kFlatVolume)) {
        // Reported with the kernel's flat-element text, which reads this
        // data (its 9001 is the negative-volume summary).
        r.m_utvor1.CODERR = 9000;
        r.m_utvor5.INDERR(1) = j;
        for (int i = 0; i < 4; ++i) r.m_utvor5.INDERR(2 + i) = row[i];
        r.m_utvor5.COOERR(1) = v6;
        r.m_utvor5.COOERR(2) = kFlatVolume;
        prierr(k, 9, -1);
        continue;
      }
      double q = 0.0;
      tet_aniso_histogram_quality(k, row, v6, MET, edges, q);
      if (q > 1.0) ++above;
      // With >= the last of several equally bad elements is the one named.
      if (q >= worst) worst = q, worst_index = j;
      if (q < best) best = q;
      h.count(q);  // a quality past the decades, or none, is counted nowhere
    }
  }
  // Rounding can put a near-regular element slightly under 1; 0.9999999 is printed as 1.
  if (best < 1.0) best = 1.0;
  const kint none[4] = {0, 0, 0, 0};
  const kint ids = 4;
  // With no worst element the row of zeros is passed, because index 0 would point before the start
  // of ELEM.
  prihis(k, h.coarse, h.fine, best, worst, worst_index, worst_index ? ELEM + 4 * (worst_index - 1) : none, ids);
  r.m_utvor5.INDERR(1) = above;
  prierr_number(k, 9, 9002);
}

}  // namespace

// Example: a unit edge with the identity at a and four times the identity at b has end lengths 1
// and 2 and middle length sqrt(2.5) = 1.581, giving (1 + 6.325 + 2) / 6 = 1.554. Swapping a and b
// changes nothing.
double tet_aniso_edge_length(const double *XYZ, const double *MET, kint a, kint b) {
  double d[3];
  qv::sub3(XYZ + 3 * (b - 1), XYZ + 3 * (a - 1), d);
  const double *ma = metric_of(MET, a), *mb = metric_of(MET, b);
  double mid[6];
  for (int i = 0; i < 6; ++i) mid[i] = 0.5 * (ma[i] + mb[i]);
  const double la = std::sqrt(qv::metric::square_length(ma, d)),
               lb = std::sqrt(qv::metric::square_length(mb, d));
  const double lm = std::sqrt(qv::metric::square_length(mid, d));
  return (la + 4.0 * lm + lb) / 6.0;
}

int tet_aniso_length_bin(double l) {
  if (l <= 0.2) return 1;
  if (l <= 0.5) return 2;
  // Strict, unlike the neighbouring tests, so a length of exactly 1/sqrt 2 falls in bin 4 and bins
  // 4 to 6 match the range qaalar counts as good.
  if (l < kInvSqrt2) return 3;
  if (l <= 0.9) return 4;
  if (l <= 1.111) return 5;
  if (l <= kSqrt2) return 6;
  if (l <= 2.0) return 7;
  if (l <= 5.0) return 8;
  return 9;
}

void qaalar(const kint &k, const kint *TCAR, const kint *TCA2, const kint &, const kint &, const kint *ELEM,
            const kint *NEIG, const kint &, const kint &NE, const double *XYZ, const double *MET, const kint &NPMAX,
            const kint &NP, kint &STAMP, kint *TTRA, kint *CODE, kint *CODE2, kint *CODS, kint &VA, kint &VB) {
  KernelRecord &r = tet_sd_record(k);
  VA = VB = 0;
  ++STAMP;
  TTRA[0] = STAMP;
  std::memset(CODS, 0, static_cast<std::size_t>(2 * NPMAX) * sizeof(kint));
  kint entries = 0;
  tet_sizemap_edge_list_all(k, ELEM, NEIG, NE, NPMAX, entries, TCAR, TCA2, CODE, CODE2, CODS);

  SizemapLengthReport s;
  // Starting the extremes at the limits means they move only for edges outside the good range.
  s.lmin = kInvSqrt2;
  s.lmax = kSqrt2;
  // Edges are chained by the sum of their end numbers and CODE stores one end: in chain 10, a
  // stored 3 stands for edge 3-7.
  for (kint sum = 1; sum <= 2 * NP; ++sum)
    for (kint j = CODS[sum - 1]; j != 0; j = CODE2[j - 1]) {
      const kint a = CODE[j - 1], b = sum - a;
      const double l = tet_aniso_edge_length(XYZ, MET, a, b);
      ++s.n;
      ++s.bins[tet_aniso_length_bin(l) - 1];
      if (l < kInvSqrt2) {
        if (l < s.lmin) s.lmin = l, s.min_a = a, s.min_b = b;
      } else if (l > kSqrt2) {
        if (l > s.lmax) s.lmax = l;
      } else {
        ++s.good;
      }
      // Folds long edges onto short ones: lengths 2 and 0.5 both give p = 0.5 and add 0.25.
      const double p = l <= 1.0 ? l : 1.0 / l;
      s.deviation += (1.0 - p) * (1.0 - p);
    }
  // The ends are recorded only for an edge below 1/sqrt 2, so 0 means there was none. The stand-by
  // pair 1 and 2 keeps the metric lookups below off index 0, and needs a mesh of at least two
  // vertices.
  if (s.min_a != 0) {
    s.min_d = qv::dist3(XYZ + 3 * (s.min_a - 1), XYZ + 3 * (s.min_b - 1));
  } else {
    s.min_a = 1, s.min_b = 2, s.min_d = 1.0;
  }
  // Only the first metric coefficient, m11, is reported for each end.
  s.min_ha = metric_of(MET, s.min_a)[0];
  s.min_hb = metric_of(MET, s.min_b)[0];
  VA = s.min_a;
  VB = s.min_b;
  kw::CODERR(r) = 0;
  phierr(k, 9, 18005);
  tet_sizemap_print_final_length_report(k, s, " WARNING QAALAR : MISSING EDGE(S) ");
  tet_unit_flush(k, kw::IMPRIM(r));
}

// Indexes MET without removing a sign, so callers must skip flagged elements first, as the
// histogram loop does. V6 is used as given and has to be positive.
void tet_aniso_histogram_quality(const kint &, const kint *ELEM4, const double &V6, const double *MET,
                                 const AnisoEdgeVectors &edges, double &Q) {
  const double *m[4] = {metric_of(MET, ELEM4[0]), metric_of(MET, ELEM4[1]), metric_of(MET, ELEM4[2]),
                        metric_of(MET, ELEM4[3])};
  Q = tet_aniso_shape_quality(m, edges.e, V6);
}

void tet_aniso_quality_histogram(const kint &k, const kint *ELEM, const kint &NE, const double *XYZ,
                                 const double *MET) {
  histogram(k, ELEM, NE, XYZ, MET, [](const kint *) { return true; });
}

void tet_aniso_inner_quality_histogram(const kint &k, const kint *ELEM, const kint &NE, const kint &NBV,
                                       const double *XYZ, const double *MET) {
  histogram(k, ELEM, NE, XYZ, MET,
            [&](const kint *row) { return row[0] > NBV && row[1] > NBV && row[2] > NBV && row[3] > NBV; });
}

void paiqua(const kint &k, const kint *, const kint *, const double *, const double *, const kint &) {
  KernelRecord &r = tet_sd_record(k);
  if (r.m_utvor1.IMPRE < 0) tet_unit_write(k, r.m_utvor1.IMPRIM, " paiqua, subroutine a ecrire");
}

}  // namespace qv::tetra
