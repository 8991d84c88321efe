#include "tetra/sizemap/tet_sizemap_sizes.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

namespace {

double length(const double *coor, kint a, kint b) {
  const double *p = coor + 3 * (a - 1), *q = coor + 3 * (b - 1);
  return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

constexpr double kUnassigned = 1e-8;
// Doubling stops here whatever the edge (a NaN or huge one included).
constexpr kint kLargestCell = kint{1} << 60;

}  // namespace

void tet_sizemap_boundary_sizes(const kint &k, const kint *ITEMS, const kint &NITEMS, const kint &, const kint &NV,
                                const kint &, double *SUMS, double *COUNTS, const double *COOR, const double *COEF,
                                double *SIZES) {
  KernelRecord &r = tet_sd_record(k);
  if (NITEMS < 1) {
    r.m_volbd.VOLMIN = 1e-6;
    for (kint v = 1; v <= NV; ++v) SIZES[v - 1] = kUnassigned;
    return;
  }
  std::fill(SUMS, SUMS + NV, 0.0);
  std::fill(COUNTS, COUNTS + NV, 0.0);
  double shortest = 1e30, longest = 0.0;
  kint top = 0;
  auto null_edge = [&](kint a, kint b, kint c) {
    kw::CODERR(r) = 2004;
    kw::INDERR(r)[0] = a, kw::INDERR(r)[1] = b, kw::INDERR(r)[2] = c;
    prierr(k, 2, -1);
  };
  auto keep = [&](double l) {
    if (l < shortest) shortest = l;
    if (l > longest) longest = l;
  };
  for (kint i = 0; i < NITEMS; ++i) {
    const kint a = ITEMS[3 * i], b = ITEMS[3 * i + 1], c = ITEMS[3 * i + 2];
    if (c < 0) continue;
    top = std::max({top, a, b, c});
    if (c == 0) {
      const double lab = length(COOR, a, b);
      if (lab == 0.0) null_edge(a, b, c);
      keep(lab);
      SUMS[a - 1] += 2 * lab, SUMS[b - 1] += 2 * lab;
      COUNTS[a - 1] += 1, COUNTS[b - 1] += 1;
      continue;
    }
    const double lab = length(COOR, a, b), lbc = length(COOR, b, c), lac = length(COOR, a, c);
    for (const double l : {lab, lbc, lac})
      if (l == 0.0) null_edge(a, b, c);
    const double m = std::min({lab, lbc, lac});
    keep(lab), keep(lbc), keep(lac);
    SUMS[a - 1] += 0.96 * (lab + lac) + 0.08 * m;
    SUMS[b - 1] += 0.96 * (lab + lbc) + 0.08 * m;
    SUMS[c - 1] += 0.96 * (lac + lbc) + 0.08 * m;
    COUNTS[a - 1] += 1, COUNTS[b - 1] += 1, COUNTS[c - 1] += 1;
  }
  kint unassigned = 0;
  for (kint v = 1; v <= std::min(top, NV); ++v) {
    if (SUMS[v - 1] == 0.0) {
      SIZES[v - 1] = kUnassigned;
      ++unassigned;
    } else {
      SIZES[v - 1] = SUMS[v - 1] * r.m_utvor7.COPOID / COUNTS[v - 1];
    }
  }
  if (shortest <= 0.0) {
    kw::COOERR(r)[0] = shortest;
    kw::CODERR(r) = 2014;
    kw::LERROR(r) = 1;
    return;
  }
  for (kint v = top + 1; v < NV; ++v)
    if (SIZES[v - 1] == 0.0) SIZES[v - 1] = kUnassigned, ++unassigned;
  if (NV > top && SIZES[NV - 1] == 0.0) SIZES[NV - 1] = kUnassigned;

  // A cell of 0 would never grow: start from 1.
  const double f = 0.05 * shortest;
  kint &boxes = r.m_contr5.BOXES;
  if (boxes < 1) boxes = 1;
  while (static_cast<double>(boxes) / f < 2.0 && boxes < kLargestCell) boxes *= 2;
  r.m_grilll.LONG1 = static_cast<kint>(r.m_contr5.CRECI1 / static_cast<double>(boxes));
  r.m_grilll.LONG2 = static_cast<kint>(r.m_contr5.CRECI2 / static_cast<double>(boxes));
  r.m_grilll.LONG3 = static_cast<kint>(r.m_contr5.CRECI3 / static_cast<double>(boxes));
  double volmin = f * f * std::min(f, 1.0) / 10.0;
  if (!(volmin > 0.05)) volmin = 0.05;
  r.m_volbd.VOLMIN = std::min(volmin, 1000.0);
  if (kw::IMPRE(r) < 0) {
    kw::CODERR(r) = 0;
    double *coo = kw::COOERR(r);
    coo[0] = f, coo[1] = r.m_volbd.VOLMIN, coo[2] = longest, coo[3] = f / COEF[0];
    prierr(k, 5, 5021);
    kw::INDERR(r)[0] = unassigned;
    prierr(k, 5, unassigned != 0 ? 5022 : 5023);
  }
}

}  // namespace qv::tetra
