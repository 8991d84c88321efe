#include "tetra/sizemap/tet_sizemap_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "common/numerics/vec.h"

namespace qv::tetra {

namespace {

struct Cell {
  double x[3];  // real cell coordinates
  kint i[3];
  kint number;
};

// The cell of a point; false outside the grid (NaN included).
bool cell_of(const KernelRecord &r, const double *p, kint l1, kint l2, kint l3, Cell &c) {
  const double box = static_cast<double>(r.m_contr5.BOXES > 0 ? r.m_contr5.BOXES : 1);
  const double origin[3] = {r.m_contr5.X2MIN, r.m_contr5.Y2MIN, r.m_contr5.Z2MIN};
  const kint top[3] = {l1, l2, l3};
  for (int d = 0; d < 3; ++d) {
    c.x[d] = (p[d] - origin[d]) / box;
    // Truncation toward zero: just below the origin is cell 0.
    if (!(c.x[d] > -1.0) || !(c.x[d] < static_cast<double>(top[d] + 1))) return false;
    c.i[d] = static_cast<kint>(c.x[d]);
  }
  c.number = c.i[0] + c.i[1] * (l1 + 1) + c.i[2] * (l1 + 1) * (l2 + 1);
  return true;
}

void warn_skipped(KernelRecord &r) {
  kw::CODERR(r) = kSizemapSkippedWarning;
  kw::LWARNI(r) = 1;
}

void push(kint *tete, kint *link, kint cell, kint p) {
  if (tete[cell] != 0) link[p - 1] = tete[cell];
  tete[cell] = p;
}

// Calls too_close(m) on the points of the cells around c within G cells
// (the 26 neighbours first, then farther shells); true at the first hit.
template <class Test>
bool neighbourhood_hit(const Cell &c, double g, kint l1, kint l2, kint l3, const kint *tete, const kint *link,
                       Test &&too_close) {
  const kint top[3] = {l1, l2, l3};
  if (!(g < 1e9)) g = 1e9;
  kint lo[3], hi[3];
  kint extent = 1;
  for (int d = 0; d < 3; ++d) {
    lo[d] = std::max<kint>(0, static_cast<kint>(c.x[d] - g));
    hi[d] = static_cast<kint>(std::min(static_cast<double>(top[d]), c.x[d] + g));
    extent = std::max(extent, top[d] + 1);
  }
  const kint shells = std::min<kint>(std::max<kint>(1, std::lround(g)), extent);
  for (kint s = 1; s <= shells; ++s)
    for (kint a = std::max(lo[0], c.i[0] - s); a <= std::min(hi[0], c.i[0] + s); ++a)
      for (kint b = std::max(lo[1], c.i[1] - s); b <= std::min(hi[1], c.i[1] + s); ++b)
        for (kint e = std::max(lo[2], c.i[2] - s); e <= std::min(hi[2], c.i[2] + s); ++e) {
          const kint ring = std::max({std::llabs(a - c.i[0]), std::llabs(b - c.i[1]), std::llabs(e - c.i[2])});
          if (ring != s) continue;
          for (kint m = std::llabs(tete[a + b * (l1 + 1) + e * (l1 + 1) * (l2 + 1)]); m != 0; m = link[m - 1])
            if (too_close(m)) return true;
        }
  return false;
}

}  // namespace

void tet_sizemap_grid_add_points(const kint &k, const double *COOR, const kint &K0, const kint &N, kint *TETE,
                                 const kint &L1, const kint &L2, const kint &L3, const kint *FLAGS, kint *LINK) {
  const KernelRecord &r = tet_sd_record(k);
  for (kint p = K0 + 1; p <= N; ++p) {
    Cell c;
    if (FLAGS[p - 1] != 0 && cell_of(r, COOR + 3 * (p - 1), L1, L2, L3, c)) push(TETE, LINK, c.number, p);
  }
}

void tet_sizemap_grid_add_background_points(const kint &k, const double *BG_COOR, const kint &NVB, kint *TETE,
                                            const kint &L1, const kint &L2, const kint &L3, const kint *FLAGS,
                                            kint *LINK) {
  const KernelRecord &r = tet_sd_record(k);
  const double box = static_cast<double>(r.m_contr5.BOXES > 0 ? r.m_contr5.BOXES : 1);
  const double origin[3] = {r.m_contr5.X2MIN, r.m_contr5.Y2MIN, r.m_contr5.Z2MIN};
  const kint top[3] = {L1, L2, L3};
  for (kint p = 1; p <= NVB; ++p) {
    if (FLAGS[p - 1] == 0) continue;
    kint i[3];
    bool finite = true;
    for (int d = 0; d < 3; ++d) {
      const double x = (BG_COOR[3 * (p - 1) + d] - origin[d]) / box;
      finite = finite && std::isfinite(x);
      // Truncation toward zero inside, the border cell outside.
      i[d] = !finite ? 0 : x <= 0.0 ? 0 : x >= static_cast<double>(top[d]) ? top[d] : static_cast<kint>(x);
    }
    if (finite) push(TETE, LINK, i[0] + i[1] * (L1 + 1) + i[2] * (L1 + 1) * (L2 + 1), p);
  }
}

void tet_sizemap_grid_add_range(const kint &k, const double *COOR, const kint &FIRST, const kint &LAST, kint *TETE,
                                const kint &L1, const kint &L2, const kint &L3, kint *LINK, const kint &) {
  KernelRecord &r = tet_sd_record(k);
  for (kint p = FIRST; p <= LAST; ++p) {
    Cell c;
    if (cell_of(r, COOR + 3 * (p - 1), L1, L2, L3, c))
      push(TETE, LINK, c.number, p);
    else
      warn_skipped(r);
  }
}

void tet_sizemap_grid_unlink_same_element(const kint &k, const double &X, const double &Y, const double &Z,
                                          const kint *TDEP, const kint &V, kint *TETE, const kint &L1,
                                          const kint &L2, const kint &L3, kint *LINK) {
  const double p[3] = {X, Y, Z};
  Cell c;
  if (!cell_of(tet_sd_record(k), p, L1, L2, L3, c)) return;
  const kint head = TETE[c.number];
  kint previous = 0;
  for (kint w = std::llabs(head); w != 0; previous = w, w = LINK[w - 1]) {
    if (w == V || TDEP[w - 1] != TDEP[V - 1]) continue;
    if (previous != 0)
      LINK[previous - 1] = LINK[w - 1];
    else
      TETE[c.number] = head < 0 ? -LINK[w - 1] : LINK[w - 1];
    return;
  }
}

void tet_sizemap_filter_candidates(const kint &k, double *COOR, double *SIZES, const kint &FIRST, const kint &LAST,
                                   kint *TDEP, kint *SEEDS, kint *TETE, kint *LINK, kint &NEXT) {
  KernelRecord &r = tet_sd_record(k);
  const kint l1 = r.m_grilll.LONG1, l2 = r.m_grilll.LONG2, l3 = r.m_grilll.LONG3;
  const double cells = r.m_contr4.ALPMJS * static_cast<double>(r.m_contr5.BOXES > 0 ? r.m_contr5.BOXES : 1);
  bool limit_discards = true;  // the crowded-cell rule alternates per call
  for (kint cand = FIRST; cand <= LAST; ++cand) {
    const double *p = COOR + 3 * (cand - 1);
    const double f = SIZES[cand - 1];
    Cell c;
    if (!cell_of(r, p, l1, l2, l3, c)) {
      warn_skipped(r);
      continue;
    }
    if (TETE[c.number] < 0) continue;
    bool discard = false, keep_now = false;
    kint passed = 0;
    for (kint m = TETE[c.number]; m != 0; m = LINK[m - 1]) {
      const double d = qv::dist3(p, COOR + 3 * (m - 1));
      if (d < f && d < SIZES[m - 1]) {
        discard = true;
        break;
      }
      if (++passed > 1024) {
        (limit_discards ? discard : keep_now) = true;
        limit_discards = !limit_discards;
        break;
      }
    }
    if (discard) continue;
    const double g = f / cells;
    if (!keep_now && neighbourhood_hit(c, g, l1, l2, l3, TETE, LINK, [&](kint m) {
          const double d = qv::dist3(p, COOR + 3 * (m - 1));
          return d <= f && d <= SIZES[m - 1];
        }))
      continue;
    const kint slot = NEXT;
    const double keep[3] = {p[0], p[1], p[2]};
    const kint seed = SEEDS[cand - 1];
    std::copy(keep, keep + 3, COOR + 3 * (slot - 1));
    SIZES[slot - 1] = f;
    SEEDS[slot - 1] = seed;
    TDEP[slot - 1] = 0;
    LINK[slot - 1] = TETE[c.number];
    TETE[c.number] = g > 1.02 ? -slot : slot;
    ++NEXT;
  }
}

void tet_sizemap_background_candidates(const kint &k, double *COOR, const double *BG_COOR, double *SIZES,
                                       const double *BG_SIZES, const kint &COUNT, const kint *LIST, kint *TDEP,
                                       kint *SEEDS, const kint *BG_VELEM, kint *TETE, kint *LINK, kint &NEXT,
                                       const kint &NV_MAX) {
  KernelRecord &r = tet_sd_record(k);
  const kint l1 = r.m_grilll.LONG1, l2 = r.m_grilll.LONG2, l3 = r.m_grilll.LONG3;
  const double box = static_cast<double>(r.m_contr5.BOXES);
  for (kint i = 0; i < COUNT; ++i) {
    const kint b = LIST[i];
    if (b <= 0) continue;
    const double *p = BG_COOR + 3 * (b - 1);
    Cell c;
    if (!cell_of(r, p, l1, l2, l3, c)) continue;
    if (NEXT > NV_MAX) {
      warn_skipped(r);
      continue;
    }
    const kint slot = NEXT;
    std::copy(p, p + 3, COOR + 3 * (slot - 1));
    SIZES[slot - 1] = BG_SIZES[b - 1] * r.m_contr4.ALPMJS;
    SEEDS[slot - 1] = BG_VELEM[b - 1];
    TDEP[slot - 1] = 0;
    LINK[slot - 1] = std::llabs(TETE[c.number]);
    TETE[c.number] = BG_SIZES[b - 1] > 1.02 * box ? -slot : slot;
    ++NEXT;
  }
}

void tet_sizemap_filter_background_points(const kint &k, const double *COOR, const double *BG_COOR,
                                          const double *SIZES, const double *BG_SIZES, const kint &COUNT, kint *LIST,
                                          const kint *TETE, const kint *LINK, kint &NEXT) {
  const KernelRecord &r = tet_sd_record(k);
  const kint l1 = r.m_grilll.LONG1, l2 = r.m_grilll.LONG2, l3 = r.m_grilll.LONG3;
  const double cells = r.m_contr4.ALPMJS * static_cast<double>(r.m_contr5.BOXES > 0 ? r.m_contr5.BOXES : 1);
  kint front = 0;
  for (kint i = 0; i < COUNT; ++i) {
    const kint b = LIST[i];
    if (b <= 0) continue;
    const double *p = BG_COOR + 3 * (b - 1);
    Cell c;
    if (!cell_of(r, p, l1, l2, l3, c) || TETE[c.number] < 0) continue;
    const double s = BG_SIZES[b - 1] * r.m_contr4.ALPMJS;
    auto too_close = [&](kint m) {
      const double d = qv::dist3(p, COOR + 3 * (m - 1));
      return d <= s || d <= SIZES[m - 1];
    };
    bool rejected = false;
    for (kint m = TETE[c.number]; m != 0 && !rejected; m = LINK[m - 1]) rejected = too_close(m);
    if (rejected || neighbourhood_hit(c, s / cells, l1, l2, l3, TETE, LINK, too_close)) continue;
    LIST[front++] = b;
    ++NEXT;
  }
}

}  // namespace qv::tetra
