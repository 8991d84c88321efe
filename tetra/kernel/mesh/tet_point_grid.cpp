#include "tetra/kernel/mesh/tet_point_grid.h"

#include <algorithm>
#include <cstddef>

#include "tetra/kernel/state/m_global_sd.h"
#include "common/numerics/bucket_grid.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

// The record's grid: cells of BOXES units from X2MIN.., 0..LONG1 (and so
// on) along each axis, the first axis fastest.
struct Grid {
  grid_frame<3> frame;
  double per_unit;

  explicit Grid(const KernelRecord &r) : per_unit(1.0 / static_cast<double>(r.m_contr5.BOXES)) {
    const double origin[3] = {r.m_contr5.X2MIN, r.m_contr5.Y2MIN, r.m_contr5.Z2MIN};
    const int counts[3] = {static_cast<int>(r.m_grilll.LONG1 + 1), static_cast<int>(r.m_grilll.LONG2 + 1),
                           static_cast<int>(r.m_grilll.LONG3 + 1)};
    lay_uniform(frame, origin, static_cast<double>(r.m_contr5.BOXES), counts);
  }
  // False when p lies outside the grid (or is not a number); c is then
  // the nearest border cell.
  bool cell(const double *p, int c[3]) const { return grid_cell_scaled(frame, per_unit, p, c); }
  std::size_t number(const double *p) const {
    int c[3];
    cell(p, c);
    return frame.index(c);
  }
};

// A vertex in the mesh: the first met on a chain is the start.
struct Live {
  const kint *VELEM;
  bool operator()(kint v) const { return VELEM[v - 1] != 0; }
};

// The first vertex in the mesh from the rings around cell c, nearest
// first; 0 when the rings cover the grid without one. The grid is laid
// again here so that the callers' frames stay in registers.
kint ring_live(const KernelRecord &r, const kint *HEAD, const kint *NEXT, const int c[3], const kint *VELEM) {
  const grid_frame<3> frame = Grid(r).frame;
  const linked_cells<const kint> chains{HEAD, NEXT};
  const Live live{VELEM};
  kint v = 0;
  for (int ring = 1;; ++ring) {
    if (!for_each_ring_cell(frame, c, ring, [&](std::size_t m) { return (v = chains.find(m, live)) == 0; }))
      return v;
    if (ring_covers_grid(frame, c, ring)) return 0;
  }
}

// The cell of the specified-point grid (N + 1 cells of 1 / RBOXES units
// from the origin along each axis), left in INDICX.. as well.
kint specified_cell(KernelRecord &r, const double p[3], kint n) {
  const int counts[3] = {static_cast<int>(n + 1), static_cast<int>(n + 1), static_cast<int>(n + 1)};
  const double origin[3] = {0, 0, 0};
  grid_frame<3> frame;
  lay_uniform(frame, origin, 1 / r.m_contr8.RBOXES, counts);
  int c[3];
  grid_cell_scaled(frame, r.m_contr8.RBOXES, p, c);
  r.m_contr7.INDICX = c[0];
  r.m_contr7.INDICY = c[1];
  r.m_contr7.INDICZ = c[2];
  return static_cast<kint>(frame.index(c));
}

}  // namespace

void tet_build_point_grid(const kint &k, const double *COOR, const kint &FIRST, const kint &LAST, kint *HEAD,
                          const kint &, const kint &, const kint &, const kint *VELEM, kint *NEXT,
                          const double *SIZE, const kint &NPT) {
  const Grid g(tet_sd_record(k));
  linked_cells<kint> chains{HEAD, NEXT};
  std::fill_n(NEXT, std::max<kint>(NPT, 0), 0);
  for (kint v = FIRST + 1; v <= LAST; ++v)
    if (VELEM[v - 1] != 0) chains.push(g.number(COOR + 3 * (v - 1)), v);
  // Cells of a vertex whose size exceeds three cell edges are marked.
  for (kint v = FIRST + 1; v <= LAST; ++v)
    if (VELEM[v - 1] != 0 && SIZE[v - 1] * g.per_unit > 3) chains.mark(g.number(COOR + 3 * (v - 1)));
}

void tet_grid_remove_point(const kint &k, const double &X, const double &Y, const double &Z, const kint &P,
                           kint *HEAD, const kint &, const kint &, const kint &, kint *NEXT) {
  const Grid g(tet_sd_record(k));
  const double p[3] = {X, Y, Z};
  int c[3];
  if (g.cell(p, c)) linked_cells<kint>{HEAD, NEXT}.unlink(g.frame.index(c), P);
}

void tet_find_element_near_point(const kint &k, const double *COOR, const kint &P, const kint *HEAD,
                                 const kint *NEXT, kint *VELEM, const kint &NE, kint &OUT) {
  const KernelRecord &record = tet_sd_record(k);
  const Grid g(record);
  const double *p = COOR + 3 * (P - 1);
  int c[3];
  OUT = 0;
  if (!g.cell(p, c)) return;
  const linked_cells<const kint> chains{HEAD, NEXT};
  kint b = chains.find(g.frame.index(c), Live{VELEM});
  if (b == 0) b = ring_live(record, HEAD, NEXT, c, VELEM);
  if (b == 0) return;
  const kint w = VELEM[b - 1];
  double best;
  if (w > NE) {
    // Left over from before a compaction.
    VELEM[b - 1] = 0;
    OUT = NE;
    best = 1e300;
  } else {
    OUT = w;
    best = qv::dist2_3(COOR + 3 * (b - 1), p);
  }
  kint q = NEXT[b - 1];
  for (int seen = 0; seen < 20 && q != 0; ++seen, q = NEXT[q - 1]) {
    const kint e = VELEM[q - 1];
    if (e <= 0 || e > NE) continue;
    const double d = qv::dist2_3(COOR + 3 * (q - 1), p);
    if (d <= 0.99 * best) OUT = e, best = d;
  }
}

void tet_find_element_by_grid(const kint &k, const double &X, const double &Y, const double &Z,
                              const kint *HEAD, const kint *NEXT, const kint *VELEM, kint &OUT) {
  const KernelRecord &record = tet_sd_record(k);
  const Grid g(record);
  const double p[3] = {X, Y, Z};
  int c[3];
  g.cell(p, c);
  const linked_cells<const kint> chains{HEAD, NEXT};
  kint v = chains.find(g.frame.index(c), Live{VELEM});
  if (v == 0) v = ring_live(record, HEAD, NEXT, c, VELEM);
  OUT = v == 0 ? 0 : VELEM[v - 1];
}

void tet_build_specified_grid(const kint &k, const double *COOR, const kint &FIRST, const kint &LAST,
                              kint *GRIDS, const kint &N, const kint *VELEM) {
  KernelRecord &r = tet_sd_record(k);
  const kint n = std::max<kint>(N, 0);
  std::fill_n(GRIDS, (n + 1) * (n + 1) * (n + 1), 0);
  r.m_contr8.RBOXES = static_cast<double>(n) / static_cast<double>(r.m_contr7.PRECIS + 1);
  for (kint v = FIRST + 1; v <= LAST; ++v)
    if (VELEM[v - 1] != 0) GRIDS[specified_cell(r, COOR + 3 * (v - 1), n)] = v;
}

void tet_record_specified_grid(const kint &k, const double *X, const kint &P, kint *GRIDS, const kint &N) {
  GRIDS[specified_cell(tet_sd_record(k), X, std::max<kint>(N, 0))] = P;
}

void tet_find_element_specified_grid(const kint &k, const double &X, const double &Y, const double &Z,
                                     const kint *GRIDS, const kint &N, const kint *VELEM, kint &OUT,
                                     const kint &DEFAULT) {
  KernelRecord &r = tet_sd_record(k);
  const double p[3] = {X, Y, Z};
  const kint v = GRIDS[specified_cell(r, p, std::max<kint>(N, 0))];
  OUT = v != 0 && VELEM[v - 1] != 0 ? VELEM[v - 1] : DEFAULT;
}

}  // namespace qv::tetra
