#include "tetra/sizemap/tet_sizemap_locate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/phierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "common/numerics/vec.h"

namespace qv::tetra {

namespace {

const double *at(const double *coor, kint v) { return coor + 3 * (v - 1); }

void set_weights(KernelRecord &r, const double *w) {
  r.m_avevol.VOL1 = w[0];
  r.m_avevol.VOL2 = w[1];
  r.m_avevol.VOL3 = w[2];
  r.m_avevol.VOL4 = w[3];
}

}  // namespace

void tet_locate_point_walk(const kint &k, const double *COOR, const kint &NE, const kint *ELEM, const kint *NEIG,
                           kint &E, kint &FACE, kint *VISIT, const kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  const double p[3] = {r.m_sittes.P1, r.m_sittes.P2, r.m_sittes.P3};
  kint e = E;
  FACE = 0;
  E = -NE;
  if (e < 1 || e > NE) return;
  for (;;) {
    VISIT[e] = STAMP;
    const kint *v = ELEM + 4 * (e - 1);
    const kint *n = NEIG + 4 * (e - 1);
    const kint a = std::llabs(v[0]);
    r.m_avesom.I1 = a, r.m_avesom.I2 = v[1], r.m_avesom.I3 = v[2], r.m_avesom.I4 = v[3];
    double ba[3], ca[3], da[3], pa[3];
    qv::sub3(at(COOR, v[1]), at(COOR, a), ba);
    qv::sub3(at(COOR, v[2]), at(COOR, a), ca);
    qv::sub3(at(COOR, v[3]), at(COOR, a), da);
    qv::sub3(p, at(COOR, a), pa);
    const double v6 = qv::det3(ba, ca, da);
    double s[4] = {0.0, qv::det3(pa, ca, da), qv::det3(ba, pa, da), qv::det3(ba, ca, pa)};
    const double t = -1e-12 * v6;
    kint flag = 0, next = 0;
    for (int i = 1; i < 4 && next == 0; ++i) {
      if (!(s[i] < t)) continue;
      if (n[i] == 0)
        flag = i + 1;
      else if (VISIT[n[i]] != STAMP)
        next = n[i];
    }
    if (next != 0) {
      e = next;
      continue;
    }
    s[0] = v6 - (s[1] + s[2] + s[3]);
    if (s[0] < t) {
      if (n[0] != 0 && VISIT[n[0]] != STAMP) {
        e = n[0];
        continue;
      }
      if (n[0] == 0) flag = 1;
      if (flag == 0) return;  // every way out already visited
    } else if (flag == 0) {
      const double w[4] = {s[0] / v6, s[1] / v6, s[2] / v6, s[3] / v6};
      set_weights(r, w);
      r.m_avevol.VOLTOT = 1.0 / v6;
      E = e;
      return;
    }
    // Beyond a boundary face of e: accepted when close enough.
    const double w[4] = {s[0] / v6, s[1] / v6, s[2] / v6, s[3] / v6};
    set_weights(r, w);
    r.m_avevol.VOLTOT = v6;
    int small = 0;
    for (double wi : w) {
      if (!(std::fabs(wi) <= 1.025) || wi < -0.1) {
        FACE = flag;
        return;
      }
      if (wi <= 0.001) ++small;
    }
    E = e;
    FACE = small >= 1 && small <= 3 ? 0 : flag;
    return;
  }
}

double tet_sizemap_interpolate(double *W, const double *HV) {
  const double total = std::fabs(W[0]) + std::fabs(W[1]) + std::fabs(W[2]) + std::fabs(W[3]);
  if (total > 1.001) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
      if (W[i] < 0.0) W[i] = 0.0;
      sum += W[i];
    }
    for (int i = 0; i < 4; ++i) W[i] /= sum;
  }
  const double a[4] = {std::fabs(W[0]), std::fabs(W[1]), std::fabs(W[2]), std::fabs(W[3])};
  if (a[0] + a[1] + a[2] <= 0.1) return HV[3];
  if (a[0] + a[1] + a[3] <= 0.1) return HV[2];
  if (a[0] + a[2] + a[3] <= 0.1) return HV[1];
  if (a[1] + a[2] + a[3] <= 0.1) return HV[0];
  return a[0] * HV[0] + a[1] * HV[1] + a[2] * HV[2] + a[3] * HV[3];
}

namespace {

// The nearest background vertex through the grid; 0 for a point outside
// the grid, -1 when the whole grid holds no background vertex.
kint nearest_in_grid(KernelRecord &r, const double *x, const double *bg_coor, const kint *grid, kint nx, kint ny,
                     kint nz) {
  const double box = static_cast<double>(r.m_contr5.BOXES > 0 ? r.m_contr5.BOXES : 1);
  const double q[3] = {(x[0] - r.m_contr5.X2MIN) / box, (x[1] - r.m_contr5.Y2MIN) / box,
                       (x[2] - r.m_contr5.Z2MIN) / box};
  const kint top[3] = {nx, ny, nz};
  kint c[3];
  for (int d = 0; d < 3; ++d) {
    // Truncation toward zero: just below the origin is still cell 0.
    if (!(q[d] > -1.0) || !(q[d] < static_cast<double>(top[d] + 1))) return 0;
    c[d] = static_cast<kint>(q[d]);
  }
  auto cell = [&](kint i, kint j, kint l) { return grid[i + j * (nx + 1) + l * (nx + 1) * (ny + 1)]; };
  kint found = cell(c[0], c[1], c[2]);
  kint fc[3] = {c[0], c[1], c[2]};
  const kint reach = std::max(nx, std::max(ny, nz));
  // Cube rr - 1 held nothing, so only the shell of cube rr is read, in the
  // cube's own order: the cell found is the same, without reading the
  // inside again (a full cube per ring made sparse grids hang).
  for (kint rr = 1; found <= 0 && rr <= reach; ++rr)
    for (kint i = std::max<kint>(0, c[0] - rr); found <= 0 && i <= std::min(nx, c[0] + rr); ++i)
      for (kint j = std::max<kint>(0, c[1] - rr); found <= 0 && j <= std::min(ny, c[1] + rr); ++j) {
        const bool side = std::llabs(i - c[0]) == rr || std::llabs(j - c[1]) == rr;
        const kint lo = std::max<kint>(0, c[2] - rr), hi = std::min(nz, c[2] + rr);
        // Inside the square's rim only the two caps belong to the shell.
        const kint step = side ? 1 : 2 * rr;
        for (kint l = side ? lo : c[2] - rr; l <= hi; l += step) {
          if (l < lo) continue;
          if (cell(i, j, l) > 0) {
            found = cell(i, j, l);
            fc[0] = i, fc[1] = j, fc[2] = l;
            break;
          }
        }
      }
  if (found <= 0) return -1;
  kint best = 0;
  double best_d = 0.0;
  for (kint i = std::max<kint>(0, fc[0] - 1); i <= std::min(nx, fc[0] + 1); ++i)
    for (kint j = std::max<kint>(0, fc[1] - 1); j <= std::min(ny, fc[1] + 1); ++j)
      for (kint l = std::max<kint>(0, fc[2] - 1); l <= std::min(nz, fc[2] + 1); ++l) {
        const kint v = cell(i, j, l);
        if (v <= 0) continue;
        const double *b = at(bg_coor, v);
        const double d = (b[0] - x[0]) * (b[0] - x[0]) + (b[1] - x[1]) * (b[1] - x[1]) + (b[2] - x[2]) * (b[2] - x[2]);
        if (best == 0 || d < best_d) best = v, best_d = d;
      }
  return best;
}

}  // namespace

void chgerh(const kint &k, const double *X, double *H, const double *BG_COOR, const double *BG_SIZES,
            const kint &FIRST, const kint &LAST, const kint &NVB, const kint *VELEM, const kint *BG_VELEM,
            const kint *ELEM, const kint *BG_ELEM, const kint *BG_NEIG, const kint &NE, const kint *GRID,
            const kint &NX, const kint &NY, const kint &NZ, kint *VISIT, kint &STAMP, kint *SEEDS) {
  if (LAST < FIRST) return;
  KernelRecord &r = tet_sd_record(k);
  // Phase 1: a background vertex per point (0: none). Once one search has
  // read the whole grid in vain (a thin shape between the background's
  // layers), the grid is empty and the others would read it all again.
  bool empty = false;
  for (kint p = FIRST; p <= LAST; ++p) {
    const kint v = empty ? 0 : nearest_in_grid(r, at(X, p), BG_COOR, GRID, NX, NY, NZ);
    empty = empty || v < 0;
    SEEDS[p - 1] = std::max<kint>(v, 0);
  }

  auto element_vertex = [&](kint e, int i) { return i == 0 ? std::llabs(ELEM[4 * (e - 1)]) : ELEM[4 * (e - 1) + i]; };
  auto size_in = [&](kint p, kint e, double *w) {
    const kint *bv = BG_ELEM + 4 * (e - 1);
    const double hv[4] = {BG_SIZES[std::llabs(bv[0]) - 1], BG_SIZES[bv[1] - 1], BG_SIZES[bv[2] - 1],
                          BG_SIZES[bv[3] - 1]};
    H[p - 1] = tet_sizemap_interpolate(w, hv);
    set_weights(r, w);
    SEEDS[p - 1] = e;
  };
  auto weights_in = [&](kint p, kint e, double *w) {
    const kint *bv = BG_ELEM + 4 * (e - 1);
    const kint row[4] = {std::llabs(bv[0]), bv[1], bv[2], bv[3]};
    const double *x = at(X, p);
    tet_point_in_element_coords(k, row, BG_COOR, x[0], x[1], x[2], w);
  };
  // The first vertex older than p around element e (three levels deep).
  auto older_vertex = [&](kint p, kint e) -> kint {
    for (int i = 0; i < 4; ++i) {
      const kint w = element_vertex(e, i);
      if (w < p) return w;
      const kint e2 = VELEM[w - 1];
      if (e2 <= 0) continue;
      for (int j = 0; j < 4; ++j) {
        const kint w2 = element_vertex(e2, j);
        if (w2 < p) return w2;
        const kint e3 = VELEM[w2 - 1];
        if (e3 <= 0) continue;
        for (int l = 0; l < 4; ++l)
          if (const kint w3 = element_vertex(e3, l); w3 < p) return w3;
      }
    }
    return 0;
  };
  // The nearest vertex u handed to the later points around element e.
  auto hand_on = [&](kint p, kint e, kint u) {
    auto give = [&](kint w) {
      if (w > p && w <= LAST) SEEDS[w - 1] = u;
    };
    for (int i = 0; i < 4; ++i) {
      const kint w = element_vertex(e, i);
      if (w <= p) continue;
      give(w);
      const kint e2 = VELEM[w - 1];
      if (e2 <= 0) continue;
      for (int j = 0; j < 4; ++j) {
        const kint w2 = element_vertex(e2, j);
        if (w2 > p) give(w2);
        const kint e3 = VELEM[w2 - 1];
        if (e3 <= 0) continue;
        for (int l = 0; l < 4; ++l) give(element_vertex(e3, l));
      }
    }
  };

  kint failures = 0;
  for (kint p = FIRST; p <= LAST; ++p) {
    const kint v = SEEDS[p - 1];
    SEEDS[p - 1] = 0;
    if (v <= 0 || v > NVB || BG_VELEM[v - 1] <= 0) continue;
    const double *x = at(X, p);
    r.m_sittes.P1 = x[0], r.m_sittes.P2 = x[1], r.m_sittes.P3 = x[2];
    VISIT[0] = ++STAMP;
    kint e = BG_VELEM[v - 1], face = 0;
    tet_locate_point_walk(k, BG_COOR, NE, BG_ELEM, BG_NEIG, e, face, VISIT, STAMP);
    double w[4] = {r.m_avevol.VOL1, r.m_avevol.VOL2, r.m_avevol.VOL3, r.m_avevol.VOL4};
    if (e > 0) {
      size_in(p, e, w);
      continue;
    }
    // Fallback a: the seed of an older vertex nearby.
    const kint own = VELEM ? VELEM[p - 1] : 0;
    const kint older = own > 0 ? older_vertex(p, own) : 0;
    // A near (negative) seed withdraws the failure without a size; no seed
    // at all (0, or -NE) tells nothing and the search goes on.
    const kint s = older > 0 ? SEEDS[older - 1] : 0;
    if (s > 0 && s <= NE) {
      weights_in(p, s, w);
      size_in(p, s, w);
      continue;
    }
    if (s < 0 && s != -NE) continue;
    // Fallback b: the nearest background vertex.
    kint u = 0, none = 1;
    tet_find_coincident_point(k, BG_COOR, NVB, u, none);
    if (none != 0 || u < 1 || u > NVB) {
      ++failures;
      continue;
    }
    if (own > 0) hand_on(p, own, u);
    const kint eu = BG_VELEM[u - 1];
    if (eu <= 0) continue;
    weights_in(p, eu, w);
    size_in(p, eu, w);
  }
  if (failures == 0) return;
  kw::CODERR(r) = 24100;
  kw::LERROR(r) = 1;
  kw::INDERR(r)[0] = failures;
  if (kw::IMPRE(r) < 0)
    tet_unit_write(k, kw::IMPRIM(r), KernelLine().text(" location  not found for").integer(failures).text(" points").view());
  phierr(k, 5, -1);
  kw::CODERR(r) = 0;
}

}  // namespace qv::tetra
