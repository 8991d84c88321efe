/*
 * Thins new points before insertion, finds where a range of points crowds, and lists faces whose
 * two elements break the empty-sphere rule. The three functions do not call one another. The
 * filter and the cluster count both lay a uniform grid and turn coordinates into cells through it.
 * The filter also adds each survivor to its grid, so a candidate is judged against earlier
 * survivors as well as the vertices already there. The sphere test needs no grid and writes only
 * its list and count.
 */
#include "tetra/kernel/stages/tet_point_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "common/numerics/bucket_grid.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

// Own-cell chains are cut after this many vertices.
constexpr kint kLongestChain = 1025;

}  // namespace

// Survivors are packed in place while later candidates are still to be read. E moves at most one
// step per candidate, so an E that starts no higher than FIRST cannot overwrite an unread one.
double tet_filter_points_by_grid(const kint &k, double *COOR, double *SIZE, const kint &FIRST,
                                 const kint &LAST, const double &FACTOR, kint *IARR, kint *HEAD, kint *CHAIN,
                                 kint &E) {
  const KernelRecord &r = tet_sd_record(k);
  const double width = static_cast<double>(r.m_contr5.BOXES);
  const double origin[3] = {r.m_contr5.X2MIN, r.m_contr5.Y2MIN, r.m_contr5.Z2MIN};
  const int counts[3] = {static_cast<int>(r.m_grilll.LONG1 + 1), static_cast<int>(r.m_grilll.LONG2 + 1),
                         static_cast<int>(r.m_grilll.LONG3 + 1)};
  grid_frame<3> g;
  lay_uniform(g, origin, width, counts);
  const kint stride[3] = {1, counts[0], static_cast<kint>(counts[0]) * counts[1]};
  linked_cells<kint> chains{HEAD, CHAIN};
  bool cut_last = false;

  for (kint c = FIRST; c <= LAST; ++c) {
    const double *p = COOR + 3 * (c - 1);
    // The radius is in cells: s = 1.015, FACTOR = 2 and width 0.5 give m = 1 and radius 4. The box
    // reaches a rejecting vertex as long as that vertex's size is at most FACTOR squared times m,
    // here 4.
    const double s = SIZE[c - 1], m = s / 1.015, radius = FACTOR * m / width;
    // Cells of the divided coordinate, a candidate outside the grid in the
    // border cell; the search box radius cells either side of it.
    kint own[3], lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      const double position = (p[a] - origin[a]) / width;
      own[a] = grid_unit_coordinate(g, a, position);
      lo[a] = grid_unit_coordinate(g, a, position - radius);
      hi[a] = grid_unit_coordinate(g, a, position + radius);
    }
    const kint own_cell = own[0] + stride[1] * own[1] + stride[2] * own[2];
    // The least distance allowed is the geometric mean of the vertex's size and m: sizes 4 and
    // 1.015 give 4 * 1, so the candidate falls when nearer than 2.
    auto rejects = [&](kint v) { return SIZE[v - 1] * m > qv::dist2_3(COOR + 3 * (v - 1), p); };

    bool accept = false, decided = false;
    // A negative head drops the candidate with no distance test at all.
    if (HEAD[own_cell] < 0) continue;
    kint seen = 0;
    chains.find(static_cast<std::size_t>(own_cell), [&](kint v) {
      if (rejects(v)) return decided = true;
      // Only vertices that did not reject are counted. cut_last starts false in each call, so the
      // first candidate cut here is dropped and the second kept without a look at the neighbouring
      // cells.
      if (++seen < kLongestChain) return false;
      // A crowded cell: drop and keep the candidates that get this far, in
      // turn.
      accept = cut_last;
      cut_last = !cut_last;
      return decided = true;
    });
    if (!decided) {
      // The 3 x 3 x 3 block first, then the rest of the search box; the
      // own cell is done. Any vertex of the cells rejects, so the order only
      // decides how soon.
      auto row_rejects = [&](kint y, kint z, kint x0, kint x1) {
        const kint base = stride[1] * y + stride[2] * z;
        // An empty range (x0 > x1) tests nothing, so callers can pass the two sides of a border
        // cell unchecked. Vertex numbers start at 1, which leaves 0 to mean that none rejected.
        for (kint x = x0; x <= x1; ++x)
          if (chains.find(static_cast<std::size_t>(x + base), rejects) != 0) return true;
        return false;
      };
      auto block_rejects = [&] {
        const kint b[3] = {std::max(lo[0], own[0] - 1), std::max(lo[1], own[1] - 1), std::max(lo[2], own[2] - 1)};
        const kint t[3] = {std::min(hi[0], own[0] + 1), std::min(hi[1], own[1] + 1), std::min(hi[2], own[2] + 1)};
        for (kint z = b[2]; z <= t[2]; ++z)
          for (kint y = b[1]; y <= t[1]; ++y) {
            if (y != own[1] || z != own[2]) {
              if (row_rejects(y, z, b[0], t[0])) return true;
              continue;
            }
            if (row_rejects(y, z, b[0], own[0] - 1) || row_rejects(y, z, own[0] + 1, t[0])) return true;
          }
        return false;
      };
      auto rest_rejects = [&] {
        for (kint z = lo[2]; z <= hi[2]; ++z)
          for (kint y = lo[1]; y <= hi[1]; ++y) {
            if (std::abs(y - own[1]) > 1 || std::abs(z - own[2]) > 1) {
              if (row_rejects(y, z, lo[0], hi[0])) return true;
              continue;
            }
            // With own x = 5 and a box of 2..8 the block covered 4..6, which leaves 2..3 and 7..8
            // for these two calls.
            if (row_rejects(y, z, lo[0], own[0] - 2) || row_rejects(y, z, own[0] + 2, hi[0])) return true;
          }
        return false;
      };
      accept = !block_rejects() && !rest_rejects();
    }
    if (!accept) continue;

    const kint e = E;
    const double x = p[0], y = p[1], z = p[2];
    // The chain takes the packed number e, not c, because later candidates look up SIZE and COOR
    // through it.
    push_marking(chains, static_cast<std::size_t>(own_cell), e, radius > 1.8);
    SIZE[e - 1] = s;
    COOR[3 * e - 3] = x;
    COOR[3 * e - 2] = y;
    COOR[3 * e - 1] = z;
    IARR[e - 1] = 0;
    E = e + 1;
  }
  return 0;
}

void tet_densest_point_cluster(const kint &k, const double *COOR, const kint &FIRST, const kint &LAST,
                               kint *COUNTS, const kint &N, kint &XLOW, kint &XHIGH, kint &YLOW, kint &YHIGH,
                               kint &ZLOW, kint &ZHIGH) {
  KernelRecord &r = tet_sd_record(k);
  const kint n = N, side = n + 1;
  std::fill_n(COUNTS, side * side * side, 0);
  // Dividing by PRECIS + 1 keeps a coordinate of PRECIS below n: with n = 10 and PRECIS = 99, it
  // lands at position 9.9.
  const double per_unit = static_cast<double>(n) / static_cast<double>(r.m_contr7.PRECIS + 1);
  r.m_contr8.RBOXES = per_unit;
  grid_frame<3> g;
  const double origin[3] = {0, 0, 0};
  const int counts[3] = {static_cast<int>(side), static_cast<int>(side), static_cast<int>(side)};
  lay_uniform(g, origin, 1.0, counts);
  for (kint v = FIRST + 1; v <= LAST; ++v) {
    const double *p = COOR + 3 * (v - 1);
    const kint i = grid_unit_coordinate(g, 0, p[0] * per_unit), j = grid_unit_coordinate(g, 1, p[1] * per_unit),
               l = grid_unit_coordinate(g, 2, p[2] * per_unit);
    // The record is overwritten for each vertex and ends up holding the cell of the last one.
    r.m_contr7.INDICX = i;
    r.m_contr7.INDICY = j;
    r.m_contr7.INDICZ = l;
    ++COUNTS[i + side * (j + side * l)];
  }
  kint best = 0, bi = n, bj = n, bl = n;
  for (kint i = 0; i <= n; ++i)
    for (kint j = 0; j <= n; ++j)
      for (kint l = 0; l <= n; ++l) {
        const kint count = COUNTS[i + side * (j + side * l)];
        // Because equal counts also win, a range without vertices ends at cell (n, n, n), and all
        // six bounds return n.
        if (count >= best) best = count, bi = i, bj = j, bl = l;
      }
  XLOW = XHIGH = bi;
  YLOW = YHIGH = bj;
  ZLOW = ZHIGH = bl;
  for (kint l = std::max<kint>(bl - 10, 0); l <= std::min(bl + 10, n); ++l)
    for (kint j = std::max<kint>(bj - 10, 0); j <= std::min(bj + 10, n); ++j)
      for (kint i = std::max<kint>(bi - 10, 0); i <= std::min(bi + 10, n); ++i) {
        // Occupied cells need not touch the densest one: any within the window stretches the box.
        if (COUNTS[i + side * (j + side * l)] == 0) continue;
        XLOW = std::min(XLOW, i), XHIGH = std::max(XHIGH, i);
        YLOW = std::min(YLOW, j), YHIGH = std::max(YHIGH, j);
        ZLOW = std::min(ZLOW, l), ZHIGH = std::max(ZHIGH, l);
      }
}

// An element can add up to four entries, and LIST must have room for them, since NLIST is not
// compared with a capacity.
void tet_collect_sphere_violations(const kint &, const kint *ELEM, const kint *NEIG, const double *CENT,
                                   const double *RAD, kint *LIST, const kint &NE, const kint *,
                                   const double *COOR, const kint &BOUND, const kint *, kint &NLIST) {
  NLIST = 0;
  auto inside = [&](kint element, kint v) {
    const double *c = CENT + 3 * (element - 1);
    // The margin keeps points on the sphere, or just within it, from counting: for a radius of 2
    // the limit is 1.9998.
    return std::sqrt(qv::dist2_3(c, COOR + 3 * (v - 1))) <= 0.9999 * RAD[element - 1];
  };
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] <= 0 || std::max({row[0], row[1], row[2], row[3]}) <= BOUND) continue;
    for (int j = 0; j < 4; ++j) {
      const kint w = NEIG[4 * (e - 1) + j];
      // Requiring w > e visits a shared face once, from its lower-numbered element, and also skips
      // empty neighbour slots.
      if (w <= e || w > NE || ELEM[4 * (w - 1)] <= 0) continue;
      const kint *back = NEIG + 4 * (w - 1);
      const int jw = static_cast<int>(std::find(back, back + 4, e) - back);
      if (jw == 4) continue;  // w does not name e back: no shared face to test
      const kint v = row[j], d = ELEM[4 * (w - 1) + jw];
      if (inside(e, d)) {
        // The number stored is the corner opposite the face in the element whose sphere is
        // entered: v when d lies in e's sphere, d when v lies in w's. The first case also ends the
        // work on e, the second goes on to its next face.
        LIST[NLIST++] = -v;
        break;
      }
      if (inside(w, v)) LIST[NLIST++] = -d;
    }
  }
}

}  // namespace qv::tetra
