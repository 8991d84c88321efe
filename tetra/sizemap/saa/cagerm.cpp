#include "tetra/sizemap/saa/cagerm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/paierr.h"
#include "tetra/sizemap/saa/tet_aniso_metric.h"
#include "tetra/sizemap/tet_sizemap_locate.h"

namespace qv::tetra {

namespace {

const double *at(const double *coor, kint v) { return coor + 3 * (v - 1); }

// The heads of the surface's bucket grid, LONG + 1 cells along each axis.
struct Grid {
  const kint *tete;
  grid_frame<3> frame;
  double per_unit;  // cells are read by the side's inverse
  int top[3];
  Grid(const KernelRecord &r, const kint *heads, const kint *longs) : tete(heads) {
    const double origin[3] = {r.m_contr5.X2MIN, r.m_contr5.Y2MIN, r.m_contr5.Z2MIN};
    const double side = static_cast<double>(std::max<kint>(r.m_contr5.BOXES, 1));
    per_unit = 1.0 / side;
    for (int a = 0; a < 3; ++a) top[a] = static_cast<int>(longs[a]);
    const int counts[3] = {top[0] + 1, top[1] + 1, top[2] + 1};
    lay_uniform(frame, origin, side, counts);
  }
};

// Visits, in the box's scan order (i outermost), the vertices heading the
// cells of the rim of the box c +- reach (cut to the grid) until `f` says
// stop. The callers know the box c +- (reach - 1) empty but for the cell c
// whose vertex they start from, so the rim is the whole box to them, and a
// ring costs its surface, not its volume (a fine bucket grid over a coarse
// background mesh asks rings of tens of cells).
template <class F>
void visit_rim(const Grid &g, const int c[3], int reach, F f) {
  static constexpr int kFirst[3] = {0, 0, 0};
  for_each_ring_cell_in_box(g.frame, c, reach, kFirst, g.top, [&](std::size_t cell) {
    const kint v = g.tete[cell];
    return !(v > 0 && f(v));
  });
}

// Nearest vertex, by squared distance, of the rim of c +- reach, starting
// from `best`; strictly closer wins.
kint nearest_in_box(const Grid &g, const int c[3], int reach, const double *x, const double *bg, kint best) {
  double best_d = best > 0 ? qv::dist2_3(at(bg, best), x) : std::numeric_limits<double>::infinity();
  visit_rim(g, c, reach, [&](kint v) {
    const double d = qv::dist2_3(at(bg, v), x);
    if (best <= 0 || d < best_d) best = v, best_d = d;
    return false;
  });
  return best;
}

// The first vertex of the rim of c +- reach.
kint first_in_box(const Grid &g, const int c[3], int reach) {
  kint first = 0;
  visit_rim(g, c, reach, [&](kint v) {
    first = v;
    return true;
  });
  return first;
}

// Phase 1's seed of a point: a background vertex, -1 outside the grid. `lost`
// is set when only the ring that spans the whole grid found one, or none did.
kint grid_seed(const Grid &g, const double *x, const double *bg, bool &lost) {
  lost = false;
  // Far or not-a-number points are outside.
  int c[3];
  if (!grid_cell_scaled(g.frame, g.per_unit, x, c)) return -1;
  if (const kint v = g.tete[g.frame.index(c)]; v > 0) return nearest_in_box(g, c, 1, x, bg, v);
  // Rings of growing radius; the one reaching the widest axis spans the grid,
  // and a seed found only there (or none at all) leaves the point unlocated.
  const int widest = std::max({g.top[0], g.top[1], g.top[2], 1});
  for (int radius = 1;; ++radius) {
    const bool spans = radius >= widest;
    if (const kint v = first_in_box(g, c, radius); v > 0) {
      lost = spans && radius > 1;
      return nearest_in_box(g, c, radius, x, bg, v);
    }
    if (spans) {
      lost = true;
      return 0;
    }
  }
}

void report_lost(const kint &k, KernelRecord &r, kint n) {
  kw::CODERR(r) = 24100;
  kw::LERROR(r) = 1;
  kw::INDERR(r)[0] = n;
  if (kw::IMPRE(r) < 0)
    tet_unit_write(k, kw::IMPRIM(r), KernelLine().text(" location  not found for").integer(n).text(" points").view());
  paierr(k, 5, 0);
  kw::CODERR(r) = 0;
}

}  // namespace

bool tet_aniso_interpolate_metric(double *w, const double *const m[4], double *out, std::int64_t k) {
  const AnisoTrace trace = tet_aniso_session_trace(k);
  if (std::fabs(w[0]) + std::fabs(w[1]) + std::fabs(w[2]) + std::fabs(w[3]) > 1.001) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) sum += (w[i] = std::max(w[i], 0.0));
    for (int i = 0; i < 4; ++i) w[i] /= sum;
  }
  const double a[4] = {std::fabs(w[0]), std::fabs(w[1]), std::fabs(w[2]), std::fabs(w[3])};
  auto weight = [&](int i) { return std::max(w[i], 0.0); };
  // The weights kept are scaled to sum to 1: the log-mean of weights summing
  // to s is M^s for a constant field M, which would shrink or swell every
  // size by a factor that depends on the working frame's scale.
  auto unit = [](double *ws, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += ws[i];
    if (!(sum > 0.0)) return false;
    for (int i = 0; i < n; ++i) ws[i] /= sum;
    return true;
  };
  // Near a vertex: the three others weigh at most 0.1 together.
  for (int v = 3; v >= 0; --v) {
    double others = 0.0;
    for (int i = 0; i < 4; ++i) others += i == v ? 0.0 : a[i];
    if (others <= 0.1) {
      std::copy_n(m[v], 6, out);
      return true;
    }
  }
  // Near an edge: the two others at most 0.066; pairs in the order 12, 13,
  // 14, 23, 24, 34 select the opposite edges 34, 24, 23, 14, 13, 12.
  for (const auto &p : kLocalEdges) {
    if (a[p[0]] + a[p[1]] > 0.066) continue;
    int e[2], n = 0;
    for (int i = 0; i < 4; ++i)
      if (i != p[0] && i != p[1]) e[n++] = i;
    double ws[2] = {weight(e[0]), weight(e[1])};
    if (!unit(ws, 2)) break;
    return tet_aniso_metric_mean2(ws, m[e[0]], m[e[1]], out, trace);
  }
  // Near a face: one weight at most 0.033.
  for (int f = 0; f < 4; ++f) {
    if (a[f] > 0.033) continue;
    int e[3], n = 0;
    for (int i = 0; i < 4; ++i)
      if (i != f) e[n++] = i;
    double ws[3] = {weight(e[0]), weight(e[1]), weight(e[2])};
    if (!unit(ws, 3)) break;
    return tet_aniso_metric_mean3(ws, m[e[0]], m[e[1]], m[e[2]], out, trace);
  }
  double ws[4] = {weight(0), weight(1), weight(2), weight(3)};
  if (!unit(ws, 4)) return false;
  return tet_aniso_metric_mean4(ws, m[0], m[1], m[2], m[3], out, trace);
}

void cagerm(const kint &k, const double *COOR, double *MET, const double *BG_COOR, const double *BG_MET,
            const kint &FIRST, const kint &LAST, const kint &NVB, const kint *TDEP, const kint *TNEW,
            const kint *ELEM, const kint *BG_ELEM, const kint *BG_NEIG, const kint &NTB, const kint *TETE,
            const kint &LONG1, const kint &LONG2, const kint &LONG3, const kint *, kint *TTRA, kint &STAMP,
            kint *SEEDS) {
  if (LAST < FIRST) return;
  KernelRecord &r = tet_sd_record(k);
  const kint longs[3] = {LONG1, LONG2, LONG3};
  const Grid grid(r, TETE, longs);

  // Phase 1: seeds from the grid.
  kint lost = 0;
  for (kint p = FIRST; p <= LAST; ++p) {
    bool unlocated = false;
    SEEDS[p - 1] = grid_seed(grid, at(COOR, p), BG_COOR, unlocated);
    lost += unlocated;
  }
  if (lost > 0) {
    report_lost(k, r, lost);
    return;
  }

  // Phase 2: the containing background tetrahedron and the metric there.
  auto vertex_of = [&](kint e, int i) { return i == 0 ? std::llabs(ELEM[4 * (e - 1)]) : ELEM[4 * (e - 1) + i]; };
  auto element_of = [&](kint v) { return TDEP && v >= 1 ? TDEP[v - 1] : 0; };
  auto weights_in = [&](kint p, kint e, double *w) {
    const kint *bv = BG_ELEM + 4 * (e - 1);
    const kint row[4] = {std::llabs(bv[0]), bv[1], bv[2], bv[3]};
    const double *x = at(COOR, p);
    tet_point_in_element_coords(k, row, BG_COOR, x[0], x[1], x[2], w);
    r.m_avevol.VOL1 = w[0], r.m_avevol.VOL2 = w[1], r.m_avevol.VOL3 = w[2], r.m_avevol.VOL4 = w[3];
  };
  auto take = [&](kint p, kint e, double *w) {
    SEEDS[p - 1] = e;
    const kint *bv = BG_ELEM + 4 * (e - 1);
    const double *m[4] = {BG_MET + 6 * (std::llabs(bv[0]) - 1), BG_MET + 6 * (bv[1] - 1), BG_MET + 6 * (bv[2] - 1),
                          BG_MET + 6 * (bv[3] - 1)};
    // A failed mean keeps the point's metric as it was.
    tet_aniso_interpolate_metric(w, m, MET + 6 * (p - 1), k);
  };
  // The first point older than p in the elements around p, three levels deep.
  auto older_point = [&](kint p, kint t0) -> kint {
    for (int i = 0; i < 4; ++i) {
      const kint x = vertex_of(t0, i);
      if (x < p) return x;
      const kint t1 = element_of(x);
      if (t1 <= 0) continue;
      for (int j = 0; j < 4; ++j) {
        const kint y = vertex_of(t1, j);
        if (y < p) return y;
        const kint t2 = element_of(y);
        if (t2 <= 0) continue;
        for (int l = 0; l < 4; ++l)
          if (const kint z = vertex_of(t2, l); z < p) return z;
      }
    }
    return 0;
  };
  // The later points of this run around p take g as their seed.
  auto hand_on = [&](kint p, kint t0, kint g) {
    auto give = [&](kint v) {
      if (v > p && v <= LAST) SEEDS[v - 1] = g;
    };
    for (int i = 0; i < 4; ++i) {
      const kint x = vertex_of(t0, i);
      if (x <= p) continue;
      give(x);
      const kint t1 = element_of(x);
      if (t1 <= 0) continue;
      for (int j = 0; j < 4; ++j) {
        const kint y = vertex_of(t1, j);
        give(y);
        const kint t2 = element_of(y);
        if (t2 <= 0) continue;
        for (int l = 0; l < 4; ++l) give(vertex_of(t2, l));
      }
    }
  };

  for (kint p = FIRST; p <= LAST; ++p) {
    const kint s = SEEDS[p - 1];
    if (s <= 0 || s > NVB || TNEW[s - 1] <= 0) continue;
    const double *x = at(COOR, p);
    r.m_sittes.P1 = x[0], r.m_sittes.P2 = x[1], r.m_sittes.P3 = x[2];
    TTRA[0] = ++STAMP;
    kint e = TNEW[s - 1], face = 0;
    tet_locate_point_walk(k, BG_COOR, NTB, BG_ELEM, BG_NEIG, e, face, TTRA, STAMP);
    double w[4] = {r.m_avevol.VOL1, r.m_avevol.VOL2, r.m_avevol.VOL3, r.m_avevol.VOL4};
    if (e > 0) {
      take(p, e, w);
      continue;
    }
    SEEDS[p - 1] = -NTB;
    // First fallback: the background tetrahedron of an older point nearby.
    const kint t0 = element_of(p);
    const kint q = t0 > 0 ? older_point(p, t0) : 0;
    if (q >= 1) {
      const kint eq = SEEDS[q - 1];
      if (eq >= 1 && eq <= NTB) {
        weights_in(p, eq, w);
        take(p, eq, w);
        continue;
      }
    }
    // Second fallback: the nearest background vertex's tetrahedron.
    kint g = 0, none = 1;
    tet_find_coincident_point(k, BG_COOR, NVB, g, none);
    if (none != 0 || g < 1 || g > NVB) {
      SEEDS[p - 1] = s;
      ++lost;
      continue;
    }
    if (t0 > 0) hand_on(p, t0, g);
    const kint eg = TNEW[g - 1];
    if (eg <= 0) continue;
    weights_in(p, eg, w);
    take(p, eg, w);
  }
  if (lost > 0) report_lost(k, r, lost);
}

}  // namespace qv::tetra
