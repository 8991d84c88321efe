/*
 * Sorts points into the cells of a uniform grid and uses that grid to decide which candidate
 * points stand far enough from those already present. Each entry point lays a Frame from the
 * record of instance k, turns a position into a cell number, and works on the chain that TETE
 * starts and LINK continues. The registering functions add to whatever the chains hold, so TETE
 * must be initialised before the first of them runs. The filters search the candidate's own cell
 * first, then rings of cells around it. Point numbers are 1-based, hence the p - 1 in array
 * accesses.
 */
#include "tetra/sizemap/tet_sizemap_grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "common/numerics/bucket_grid.h"
#include "common/numerics/vec.h"

namespace qv::tetra {

namespace {

struct Cell {
  // Kept fractional because the neighbour search measures its reach from the point itself, not
  // from its cell.
  double x[3];  // coordinates in cell units
  int i[3];
  // Index into TETE.
  std::size_t number;
};

// The grid's frame: LONG + 1 cells of BOXES along each axis from the
// origin. Cell coordinates are divided by the side, as the grid was laid.
struct Frame {
  grid_frame<3> g;
  double origin[3];
  double box;

  // L1..L3, BOXES and the origin must be the ones TETE was filled with; otherwise the same point
  // gets another cell number. A BOXES of zero or less counts as side 1, which keeps the divisions
  // defined.
  Frame(const KernelRecord &r, kint l1, kint l2, kint l3)
      : origin{r.m_contr5.X2MIN, r.m_contr5.Y2MIN, r.m_contr5.Z2MIN},
        box(static_cast<double>(r.m_contr5.BOXES > 0 ? r.m_contr5.BOXES : 1)) {
    const int counts[3] = {static_cast<int>(l1 + 1), static_cast<int>(l2 + 1), static_cast<int>(l3 + 1)};
    lay_uniform(g, origin, box, counts);
  }
  // The cell of a point; false outside the grid (NaN included).
  bool cell_of(const double *p, Cell &c) const {
    for (int d = 0; d < 3; ++d) c.x[d] = (p[d] - origin[d]) / box;
    if (!grid_unit_cell(g, c.x, c.i)) return false;
    c.number = g.index(c.i);
    return true;
  }
};

// Overwrites CODERR without counting, so the caller learns that something was skipped but not how
// many times.
void warn_skipped(KernelRecord &r) {
  kw::CODERR(r) = kSizemapSkippedWarning;
  kw::LWARNI(r) = 1;
}

// Calls too_close(m) on the points of the cells around c within G cells
// (the 26 neighbours first, then farther rings); true at the first hit.
template <class Test>
bool neighbourhood_hit(const Frame &f, const Cell &c, double g, linked_cells<const kint> chains, Test &&too_close) {
  // Written negated so that a NaN reach is capped too; the cap keeps the conversions to integer
  // below in range.
  if (!(g < 1e9)) g = 1e9;
  int lo[3], hi[3];
  int extent = 1;
  for (int d = 0; d < 3; ++d) {
    const int top = f.g.n[d] - 1;
    // Cells the reach touches, clipped to the grid: x = 5.4 with g = 1.5 gives 3.9 to 6.9, so
    // cells 3 to 6.
    lo[d] = static_cast<int>(std::max<kint>(0, static_cast<kint>(c.x[d] - g)));
    hi[d] = static_cast<int>(std::max<kint>(-1, static_cast<kint>(std::min(static_cast<double>(top), c.x[d] + g))));
    extent = std::max(extent, f.g.n[d]);
  }
  // At least one ring is read however small g is, and no more than the longest axis has cells,
  // past which nothing is left. A g of 1.5 rounds to 2 rings. Ring 0 is left out: callers test the
  // cell of c themselves.
  const int rings = static_cast<int>(std::min<long>(std::max<long>(1, std::lround(g)), extent));
  for (int s = 1; s <= rings; ++s)
    if (!for_each_ring_cell_in_box(f.g, c.i, s, lo, hi,
                                   [&](std::size_t cell) { return chains.find(cell, too_close) == 0; }))
      return true;
  return false;
}

}  // namespace

void tet_sizemap_grid_add_points(const kint &k, const double *COOR, const kint &K0, const kint &N, kint *TETE,
                                 const kint &L1, const kint &L2, const kint &L3, const kint *FLAGS, kint *LINK) {
  const Frame f(tet_sd_record(k), L1, L2, L3);
  linked_cells<kint> chains{TETE, LINK};
  for (kint p = K0 + 1; p <= N; ++p) {
    Cell c;
    // FLAGS is indexed by the point's own number, not from K0. Flagged points outside the grid are
    // passed over without a warning, unlike in the range version.
    if (FLAGS[p - 1] != 0 && f.cell_of(COOR + 3 * (p - 1), c)) chains.push(c.number, p);
  }
}

void tet_sizemap_grid_add_background_points(const kint &k, const double *BG_COOR, const kint &NVB, kint *TETE,
                                            const kint &L1, const kint &L2, const kint &L3, const kint *FLAGS,
                                            kint *LINK) {
  const Frame f(tet_sd_record(k), L1, L2, L3);
  linked_cells<kint> chains{TETE, LINK};
  for (kint p = 1; p <= NVB; ++p) {
    if (FLAGS[p - 1] == 0) continue;
    double u[3];
    bool finite = true;
    for (int d = 0; d < 3; ++d) {
      u[d] = (BG_COOR[3 * (p - 1) + d] - f.origin[d]) / f.box;
      finite = finite && std::isfinite(u[d]);
    }
    // A point outside the grid goes in its border cell.
    int i[3];
    // A NaN or infinite coordinate has no nearest border cell, so the point is dropped.
    if (!finite) continue;
    // The result is ignored on purpose: for an outside point the indices are still set, to the
    // border cell.
    grid_unit_cell(f.g, u, i);
    chains.push(f.g.index(i), p);
  }
}

void tet_sizemap_grid_add_range(const kint &k, const double *COOR, const kint &FIRST, const kint &LAST, kint *TETE,
                                const kint &L1, const kint &L2, const kint &L3, kint *LINK, const kint &) {
  KernelRecord &r = tet_sd_record(k);
  const Frame f(r, L1, L2, L3);
  linked_cells<kint> chains{TETE, LINK};
  for (kint p = FIRST; p <= LAST; ++p) {
    Cell c;
    if (f.cell_of(COOR + 3 * (p - 1), c))
      chains.push(c.number, p);
    else
      warn_skipped(r);
  }
}

void tet_sizemap_grid_unlink_same_element(const kint &k, const double &X, const double &Y, const double &Z,
                                          const kint *TDEP, const kint &V, kint *TETE, const kint &L1,
                                          const kint &L2, const kint &L3, kint *LINK) {
  const double p[3] = {X, Y, Z};
  const Frame f(tet_sd_record(k), L1, L2, L3);
  Cell c;
  if (!f.cell_of(p, c)) return;
  linked_cells<kint> chains{TETE, LINK};
  // Gives 0 when V is alone with its element entry, and then nothing is unlinked.
  const kint w = chains.find(c.number, [&](kint m) { return m != V && TDEP[m - 1] == TDEP[V - 1]; });
  // The cell keeps its mark.
  const bool marked = TETE[c.number] < 0;
  if (w != 0 && chains.unlink(c.number, w) && marked) chains.mark(c.number);
}

void tet_sizemap_filter_candidates(const kint &k, double *COOR, double *SIZES, const kint &FIRST, const kint &LAST,
                                   kint *TDEP, kint *SEEDS, kint *TETE, kint *LINK, kint &NEXT) {
  KernelRecord &r = tet_sd_record(k);
  const Frame fr(r, r.m_grilll.LONG1, r.m_grilll.LONG2, r.m_grilll.LONG3);
  linked_cells<kint> chains{TETE, LINK};
  // Stored sizes already carry ALPMJS, so dividing by this product gives the unscaled size in
  // cells. With ALPMJS 0.7 and BOXES 10, f = 10.5 gives g = 1.5.
  const double cells = r.m_contr4.ALPMJS * static_cast<double>(r.m_contr5.BOXES > 0 ? r.m_contr5.BOXES : 1);
  bool limit_discards = true;  // the crowded-cell rule alternates per call
  for (kint cand = FIRST; cand <= LAST; ++cand) {
    const double *p = COOR + 3 * (cand - 1);
    const double f = SIZES[cand - 1];
    Cell c;
    if (!fr.cell_of(p, c)) {
      warn_skipped(r);
      continue;
    }
    // A closed cell refuses every further candidate without a distance test.
    if (TETE[c.number] < 0) continue;
    bool discard = false, keep_now = false;
    kint passed = 0;
    chains.find(c.number, [&](kint m) {
      const double d = qv::dist3(p, COOR + 3 * (m - 1));
      // Both sizes must exceed the distance, so the smaller one decides: sizes 4 and 2 at distance
      // 3 do not conflict.
      if (d < f && d < SIZES[m - 1]) return discard = true;
      // Bounds the work in a crowded cell: at the 1025th point without conflict the search stops,
      // and the candidate is discarded or kept without looking at the neighbours, in turn,
      // starting with a discard.
      if (++passed <= 1024) return false;
      (limit_discards ? discard : keep_now) = true;
      limit_discards = !limit_discards;
      return true;
    });
    if (discard) continue;
    const double g = f / cells;
    if (!keep_now && neighbourhood_hit(fr, c, g, {TETE, LINK}, [&](kint m) {
          const double d = qv::dist3(p, COOR + 3 * (m - 1));
          return d <= f && d <= SIZES[m - 1];
        }))
      continue;
    // NEXT grows by at most one per candidate, so starting from FIRST the slot never passes cand
    // and no unread candidate is overwritten.
    const kint slot = NEXT;
    const double keep[3] = {p[0], p[1], p[2]};
    const kint seed = SEEDS[cand - 1];
    std::copy(keep, keep + 3, COOR + 3 * (slot - 1));
    SIZES[slot - 1] = f;
    SEEDS[slot - 1] = seed;
    TDEP[slot - 1] = 0;
    // Registered at once under its new number, so later candidates are tested against it. A size
    // above 1.02 cells closes the cell.
    push_marking(chains, c.number, slot, g > 1.02);
    ++NEXT;
  }
}

void tet_sizemap_background_candidates(const kint &k, double *COOR, const double *BG_COOR, double *SIZES,
                                       const double *BG_SIZES, const kint &COUNT, const kint *LIST, kint *TDEP,
                                       kint *SEEDS, const kint *BG_VELEM, kint *TETE, kint *LINK, kint &NEXT,
                                       const kint &NV_MAX) {
  KernelRecord &r = tet_sd_record(k);
  const Frame fr(r, r.m_grilll.LONG1, r.m_grilll.LONG2, r.m_grilll.LONG3);
  linked_cells<kint> chains{TETE, LINK};
  const double box = static_cast<double>(r.m_contr5.BOXES);
  for (kint i = 0; i < COUNT; ++i) {
    const kint b = LIST[i];
    if (b <= 0) continue;
    const double *p = BG_COOR + 3 * (b - 1);
    Cell c;
    if (!fr.cell_of(p, c)) continue;
    // The loop goes on after the warning, but NEXT no longer moves, so the remaining vertices that
    // lie in the grid are skipped as well.
    if (NEXT > NV_MAX) {
      warn_skipped(r);
      continue;
    }
    const kint slot = NEXT;
    std::copy(p, p + 3, COOR + 3 * (slot - 1));
    SIZES[slot - 1] = BG_SIZES[b - 1] * r.m_contr4.ALPMJS;
    SEEDS[slot - 1] = BG_VELEM[b - 1];
    TDEP[slot - 1] = 0;
    // Same closing rule as in the candidate filter, with ALPMJS cancelled from both sides.
    push_marking(chains, c.number, slot, BG_SIZES[b - 1] > 1.02 * box);
    ++NEXT;
  }
}

void tet_sizemap_filter_background_points(const kint &k, const double *COOR, const double *BG_COOR,
                                          const double *SIZES, const double *BG_SIZES, const kint &COUNT, kint *LIST,
                                          const kint *TETE, const kint *LINK, kint &NEXT) {
  const KernelRecord &r = tet_sd_record(k);
  const Frame fr(r, r.m_grilll.LONG1, r.m_grilll.LONG2, r.m_grilll.LONG3);
  const linked_cells<const kint> chains{TETE, LINK};
  const double cells = r.m_contr4.ALPMJS * static_cast<double>(r.m_contr5.BOXES > 0 ? r.m_contr5.BOXES : 1);
  kint front = 0;
  for (kint i = 0; i < COUNT; ++i) {
    const kint b = LIST[i];
    if (b <= 0) continue;
    const double *p = BG_COOR + 3 * (b - 1);
    Cell c;
    if (!fr.cell_of(p, c) || TETE[c.number] < 0) continue;
    const double s = BG_SIZES[b - 1] * r.m_contr4.ALPMJS;
    auto too_close = [&](kint m) {
      const double d = qv::dist3(p, COOR + 3 * (m - 1));
      // Here the larger size decides: sizes 4 and 2 at distance 3 reject the vertex.
      return d <= s || d <= SIZES[m - 1];
    };
    if (chains.find(c.number, too_close) != 0 || neighbourhood_hit(fr, c, s / cells, chains, too_close)) continue;
    // Packing in place works because front never exceeds i. Kept vertices are not registered, so
    // they are not tested against each other, and entries from front on keep their old values.
    LIST[front++] = b;
    ++NEXT;
  }
}

}  // namespace qv::tetra
