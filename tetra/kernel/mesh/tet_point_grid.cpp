#include "tetra/kernel/mesh/tet_point_grid.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

// Grid shape from the record: the largest index per axis and the strides.
struct Grid {
  double origin[3];
  double inverse_width;
  kint last[3];
  kint stride_y, stride_z;

  explicit Grid(const KernelRecord &r)
      : origin{r.m_contr5.X2MIN, r.m_contr5.Y2MIN, r.m_contr5.Z2MIN},
        inverse_width(1.0 / static_cast<double>(r.m_contr5.BOXES)),
        last{r.m_grilll.LONG1, r.m_grilll.LONG2, r.m_grilll.LONG3},
        stride_y(last[0] + 1),
        stride_z((last[0] + 1) * (last[1] + 1)) {}

  // Truncated toward zero; false when outside the grid (or not a number).
  bool cell(const double *p, kint c[3]) const {
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
      const double u = (p[a] - origin[a]) * inverse_width;
      if (!(u > -1) || !(u < static_cast<double>(last[a]) + 1)) {
        inside = false;
        c[a] = u > 0 ? last[a] : 0;
      } else {
        c[a] = static_cast<kint>(u);
      }
    }
    return inside;
  }
  kint number(kint x, kint y, kint z) const { return x + y * stride_y + z * stride_z; }
  kint number(const kint c[3]) const { return number(c[0], c[1], c[2]); }
};

// The first vertex in the mesh on the chain from |HEAD(m)|, 0 when none.
kint first_live(kint m, const kint *HEAD, const kint *NEXT, const kint *VELEM) {
  for (kint v = std::abs(HEAD[m]); v != 0; v = NEXT[v - 1])
    if (VELEM[v - 1] != 0) return v;
  return 0;
}

// Rings of cells around c, nearest first, until a vertex in the mesh is
// found (returned) or the rings cover the grid (0).
kint ring_search(const Grid &g, const kint c[3], const kint *HEAD, const kint *NEXT, const kint *VELEM) {
  for (kint r = 1;; ++r) {
    kint lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::max<kint>(c[a] - r, 0);
      hi[a] = std::min(c[a] + r, g.last[a]);
    }
    auto at = [&](kint x, kint y, kint z) { return first_live(g.number(x, y, z), HEAD, NEXT, VELEM); };
    kint v = 0;
    for (kint x = lo[0]; x <= hi[0]; ++x)
      for (kint y = lo[1]; y <= hi[1]; ++y)
        if ((v = at(x, y, lo[2])) || (v = at(x, y, hi[2]))) return v;
    if (r == 1) {
      for (kint y = lo[1]; y <= hi[1]; ++y)
        if ((v = at(lo[0], y, c[2])) || (v = at(hi[0], y, c[2]))) return v;
      if ((v = at(c[0], lo[1], c[2])) || (v = at(c[0], hi[1], c[2]))) return v;
    } else {
      for (kint y = lo[1]; y <= hi[1]; ++y)
        for (kint z = lo[2] + 1; z <= hi[2] - 1; ++z)
          if ((v = at(lo[0], y, z)) || (v = at(hi[0], y, z))) return v;
      for (kint x = lo[0] + 1; x <= hi[0] - 1; ++x)
        for (kint z = lo[2] + 1; z <= hi[2] - 1; ++z)
          if ((v = at(x, lo[1], z)) || (v = at(x, hi[1], z))) return v;
    }
    // The whole grid has been seen once a ring reaches every border.
    if (lo[0] == 0 && lo[1] == 0 && lo[2] == 0 && hi[0] == g.last[0] && hi[1] == g.last[1] &&
        hi[2] == g.last[2])
      return 0;
  }
}

// The cell of the specified-point grid, left in INDICX.. as well.
kint specified_cell(KernelRecord &r, const double p[3], kint n) {
  kint c[3];
  for (int a = 0; a < 3; ++a) {
    const double u = p[a] * r.m_contr8.RBOXES;
    c[a] = u >= 0 && u < static_cast<double>(n) ? static_cast<kint>(u) : u >= static_cast<double>(n) ? n : 0;
  }
  r.m_contr7.INDICX = c[0];
  r.m_contr7.INDICY = c[1];
  r.m_contr7.INDICZ = c[2];
  return c[0] + (n + 1) * (c[1] + (n + 1) * c[2]);
}

}  // namespace

void tet_build_point_grid(const kint &k, const double *COOR, const kint &FIRST, const kint &LAST, kint *HEAD,
                          const kint &, const kint &, const kint &, const kint *VELEM, kint *NEXT,
                          const double *SIZE, const kint &NPT) {
  const Grid g(tet_sd_record(k));
  std::fill_n(NEXT, std::max<kint>(NPT, 0), 0);
  kint c[3];
  for (kint v = FIRST + 1; v <= LAST; ++v) {
    if (VELEM[v - 1] == 0) continue;
    g.cell(COOR + 3 * (v - 1), c);
    const kint m = g.number(c);
    if (HEAD[m] != 0) NEXT[v - 1] = HEAD[m];
    HEAD[m] = v;
  }
  for (kint v = FIRST + 1; v <= LAST; ++v) {
    if (VELEM[v - 1] == 0 || !(SIZE[v - 1] * g.inverse_width > 3)) continue;
    g.cell(COOR + 3 * (v - 1), c);
    const kint m = g.number(c);
    HEAD[m] = -std::abs(HEAD[m]);
  }
}

void tet_grid_remove_point(const kint &k, const double &X, const double &Y, const double &Z, const kint &P,
                           kint *HEAD, const kint &, const kint &, const kint &, kint *NEXT) {
  const Grid g(tet_sd_record(k));
  const double p[3] = {X, Y, Z};
  kint c[3];
  if (!g.cell(p, c)) return;
  const kint m = g.number(c);
  kint q = std::abs(HEAD[m]);
  if (q == 0) return;
  if (q == P) {
    HEAD[m] = NEXT[P - 1];
    return;
  }
  for (; NEXT[q - 1] != 0; q = NEXT[q - 1])
    if (NEXT[q - 1] == P) {
      NEXT[q - 1] = NEXT[P - 1];
      return;
    }
}

void tet_find_element_near_point(const kint &k, const double *COOR, const kint &P, const kint *HEAD,
                                 const kint *NEXT, kint *VELEM, const kint &NE, kint &OUT) {
  const Grid g(tet_sd_record(k));
  const double *p = COOR + 3 * (P - 1);
  kint c[3];
  OUT = 0;
  if (!g.cell(p, c)) return;
  kint b = first_live(g.number(c), HEAD, NEXT, VELEM);
  if (b == 0) b = ring_search(g, c, HEAD, NEXT, VELEM);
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
  const Grid g(tet_sd_record(k));
  const double p[3] = {X, Y, Z};
  kint c[3];
  g.cell(p, c);
  kint v = first_live(g.number(c), HEAD, NEXT, VELEM);
  if (v == 0) v = ring_search(g, c, HEAD, NEXT, VELEM);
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
