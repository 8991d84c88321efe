// p2unco (untangling of corners): the invalid ten-node elements with
// exactly one inverted corner, repaired by the corner node repair, then the
// control-net corner repair, then the corner untangler, the Jacobian values
// around every moved node refreshed at once. A corner whose four points are
// all fixed cannot move: it is reported and the stage ends with -10.

#include <algorithm>
#include <array>
#include <cmath>

#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

constexpr kint kShellCapacity = 36, kBallCapacity = 1024;
constexpr kint kLocalVerts[4] = {1, 2, 3, 4};
constexpr kint kLocalNodes[6] = {5, 6, 7, 8, 9, 10};
// Corner k: its vertex slot and the edge slots A, B, C (local points 5-10
// less 5) with the vertex slot at the other end of each.
constexpr int kCornerNodes[4][3] = {{0, 3, 2}, {0, 1, 4}, {1, 2, 5}, {3, 4, 5}};
constexpr int kCornerEnds[4][3] = {{1, 3, 2}, {0, 2, 3}, {1, 0, 3}, {0, 1, 2}};

double element_value(const kint &k, const kint &E, const double *P) {
  double low = 1, value = 0;
  p2_jacobian_bounds(k, E, kLocalNodes, kLocalVerts, P, low, value);
  return value;
}

}  // namespace

void p2_untangle_corner(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX,
                        double *COOR, const char *, const kint &CORNER, kint &RESULT) {
  RESULT = 0;
  if (CORNER < 1 || CORNER > 4) return;
  std::array<double, 30> local{};
  auto P = [&](int i) { return local.data() + 3 * i; };  // 0-based: vertices 0-3, nodes 4-9
  for (int i = 0; i < 4; ++i)
    for (int d = 0; d < 3; ++d) P(i)[d] = COOR[3 * (VERTS[i] - 1) + d];
  for (int j = 0; j < 6; ++j)
    for (int d = 0; d < 3; ++d) P(4 + j)[d] = COOR[3 * (NODES[j] - 1) + d];
  auto write = [&](int j) {
    for (int d = 0; d < 3; ++d) COOR[3 * (NODES[j] - 1) + d] = P(4 + j)[d];
  };
  auto F = [&] { return element_value(k, E, local.data()); };
  const int c = static_cast<int>(CORNER) - 1;
  const int *slots = kCornerNodes[c], *ends = kCornerEnds[c];
  if (NODES[slots[0]] <= NVFIX && NODES[slots[1]] <= NVFIX && NODES[slots[2]] <= NVFIX) return;

  // Gradient phase: each free node of the corner pushed to raise the
  // corner Jacobian, -8 det(eA, eB, eC).
  for (int x = 0; x < 3; ++x) {
    if (NODES[slots[x]] <= NVFIX) continue;
    double e[3][3];
    for (int i = 0; i < 3; ++i)
      for (int d = 0; d < 3; ++d)
        e[i][d] = 0.5 * (4 * P(4 + slots[i])[d] - P(ends[i])[d] - P(c)[d]) - P(c)[d];
    const double *u = e[(x + 1) % 3], *w = e[(x + 2) % 3];
    const double g[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    double *px = P(4 + slots[x]);
    const double start[3] = {px[0], px[1], px[2]};
    double best = F(), t = 0.001;
    for (int i = 0;;) {
      for (int d = 0; d < 3; ++d) px[d] -= t * g[d];
      const double value = F();
      if (value > 0) {
        RESULT = 1;
        write(slots[x]);
        return;
      }
      ++i;
      if (value > best) {
        best = value;
        if (i > 100) break;
        t *= 1.025;
      } else {
        if (i > 20) break;
        t *= 0.5;
      }
    }
    for (int d = 0; d < 3; ++d) px[d] = start[d];
  }

  // Straightening phase: every free node walked towards its chord's
  // midpoint while the element gains, at most three sweeps.
  for (int sweep = 0;;) {
    bool moved = false;
    for (int j = 0; j < 6; ++j) {
      if (NODES[j] <= NVFIX) continue;
      double best = F();
      double *pn = P(4 + j);
      const double *a = P(kP2EdgeEnds[j][0]), *b = P(kP2EdgeEnds[j][1]);
      double s[3];
      for (int d = 0; d < 3; ++d) s[d] = 0.1 * (0.5 * (a[d] + b[d]) - pn[d]);
      for (int i = 0;;) {
        for (int d = 0; d < 3; ++d) pn[d] += s[d];
        const double value = F();
        if (value > 0) {
          RESULT = 1;
          write(j);
          return;
        }
        if (!(value > best)) {
          for (int d = 0; d < 3; ++d) pn[d] -= s[d];
          break;
        }
        ++i;
        moved = true;
        write(j);
        best = value;
        if (i >= 101) break;
      }
    }
    if (!moved) return;
    ++sweep;
    RESULT = 1;
    if (sweep > 2) return;
  }
}

void p2_fixed_corner_hook(const kint &, const kint *, const kint *, const kint &, const kint &, double *,
                          const char *, const kint &, kint &RESULT) {
  RESULT = 0;
}

void p2unco(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &, const kint &, const kint &NVFIX, const kint *NODES, const char *&MODE, kint *MARK,
            kint &STAMP, const kint &, kint &TOUCHED, kint &MODIFICATIONS, kint &NEGATIVE_COUNT,
            const kint &JACOBIAN_MODE) {
  const KernelRecord &r = tet_sd_record(k);
  MODE = "NOEUDS";
  TOUCHED = 0;
  kint unrepairable = 0, total = 0;
  kint budget = r.m_utvor1.IMPRE < 0 ? 100 : r.m_utvor1.IMPREA == 5 ? 12 : 0;
  std::array<kint, kBallCapacity> list{};
  // The values around edge SLOT of E. The closed-shell walk finds nothing
  // on a boundary edge, and neither walk beyond 36 elements: E itself is
  // refreshed in any case.
  auto refresh = [&](kint e, int slot, bool closed) {
    const kint *v = ELEM + 4 * (e - 1);
    const kint a = v[kP2EdgeEnds[slot][0]], b = v[kP2EdgeEnds[slot][1]];
    kint len = 0;
    if (closed)
      tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, len, kShellCapacity, list.data());
    else
      p2_edge_shell(k, e, a, b, ELEM, NEIG, len, kShellCapacity, list.data());
    if (len == 0) list[0] = e, len = 1;
    p2_update_jacobian_values(k, list.data(), len, NODES, ELEM, COOR, JAC);
  };
  // The treatment of corner C (0-3) of element J; true when it refreshed
  // the values around what it moved.
  auto treat = [&](kint j, int c, kint corner, kint &corrections, kint &touched) {
    const kint *verts = ELEM + 4 * (j - 1), *nodes = NODES + 6 * (j - 1);
    kint &result = MODIFICATIONS;
    result = 0;
    p2_fix_corner(k, verts, nodes, j, NVFIX, COOR, MODE, corner, result);
    if (result == 0) {
      result = 10;
      p2_fix_corner(k, verts, nodes, j, NVFIX, COOR, MODE, corner, result);
    }
    if (result == 1) {
      for (int slot : kP2EdgesAtVertex[c]) refresh(j, slot, true);
      ++corrections;
      return true;
    }
    p2tri4(k, verts, nodes, j, NVFIX, COOR, MODE, corner, budget, result, JACOBIAN_MODE);
    if (result != 0) {
      for (int slot : kP2EdgesAtVertex[c]) refresh(j, slot, false);
      if (result == 1) ++corrections;
      if (result == 2) ++touched, ++corrections;
      return false;
    }
    const kint points[4] = {verts[c], nodes[kP2EdgesAtVertex[c][0]], nodes[kP2EdgesAtVertex[c][1]],
                            nodes[kP2EdgesAtVertex[c][2]]};
    if (std::max({points[0], points[1], points[2], points[3]}) <= NVFIX) {
      ++unrepairable;
      if (budget > 0) {
        --budget;
        KernelLine line;
        line.text(" ERR 3204, INVALID FACET BY ");
        for (kint p : points) line.integer(p);
        tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
      }
      p2_fixed_corner_hook(k, verts, nodes, j, NVFIX, COOR, MODE, corner, result);
      return false;
    }
    p2_untangle_corner(k, verts, nodes, j, NVFIX, COOR, MODE, corner, result);
    corrections += result;
    if (result != 1) return false;
    for (int slot = 0; slot < 6; ++slot)
      if (nodes[slot] > NVFIX) refresh(j, slot, true);
    return true;
  };
  for (kint pass = 0;;) {
    NEGATIVE_COUNT = 0;
    if (NT < 1) break;
    kint corrections = 0, touched = 0;
    for (kint j = 1; j <= NT; ++j) {
      if (!(JAC[j - 1] <= 0)) continue;
      ++NEGATIVE_COUNT;
      const kint *verts = ELEM + 4 * (j - 1), *nodes = NODES + 6 * (j - 1);
      kint corner = 0, inverted = 0;
      for (kint c = 1; c <= 4; ++c) {
        double value = 0;
        p2_corner_jacobian(k, j, nodes, verts, MODE, COOR, c, value);
        if (value <= 0) ++inverted, corner = c;
      }
      if (inverted != 1) continue;
      const int c = static_cast<int>(corner) - 1;
      // The repairs may write points without reporting it (kept
      // improvements that did not validate the element): whatever moved
      // without a refresh gets one, so that no value goes stale.
      double before[10][3];
      for (int i = 0; i < 10; ++i)
        for (int d = 0; d < 3; ++d) before[i][d] = COOR[3 * ((i < 4 ? verts[i] : nodes[i - 4]) - 1) + d];
      const bool refreshed = treat(j, c, corner, corrections, touched);
      if (refreshed) continue;
      auto moved = [&](int i) {
        const double *x = COOR + 3 * ((i < 4 ? verts[i] : nodes[i - 4]) - 1);
        return x[0] != before[i][0] || x[1] != before[i][1] || x[2] != before[i][2];
      };
      for (int i = 0; i < 4; ++i)
        if (moved(i)) {
          kint len = 0;
          boulem(k, ELEM, NEIG, verts[i], j, list.data(), len, kBallCapacity, MARK, STAMP);
          if (len == 0) list[0] = j, len = 1;
          p2_update_jacobian_values(k, list.data(), len, NODES, ELEM, COOR, JAC);
        }
      for (int slot = 0; slot < 6; ++slot)
        if (moved(4 + slot)) refresh(j, slot, false);
    }
    ++pass;
    total += corrections;
    TOUCHED += touched;
    if (corrections == 0 || pass > 4) break;
  }
  MODIFICATIONS = TOUCHED + total;
  auto touched_line = [&] {
    KernelLine line;
    line.text("       number of touched facets        ").integer(TOUCHED);
    tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
  };
  if (unrepairable == 0) {
    if (TOUCHED != 0 && r.m_utvor1.IMPREA == 5) touched_line();
    return;
  }
  if (r.m_utvor1.IMPREA == 5) {
    KernelLine line;
    line.text("    %% Warning invalid facets detected ").integer(unrepairable);
    tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
  }
  if (TOUCHED != 0) touched_line();
  NEGATIVE_COUNT = -10;
}

}  // namespace qv::tetra
