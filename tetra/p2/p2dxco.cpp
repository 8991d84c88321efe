// p2dxco ("deux coins", two corners): the invalid ten-node elements with
// exactly two inverted corners, repaired by the flat-edge moves of p2face,
// else by the edge-node pulls of p2_fix_corner_pair, else by the control-net
// corner repair p2tri4 at each inverted corner, the Jacobian values
// around every moved point refreshed at once so that later elements of the
// pass see them. Passes repeat while they make corrections, ten at most.

#include <array>
#include <cmath>

#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

constexpr kint kBallCapacity = 1024, kShellCapacity = 256;
// The edge slots at each vertex slot.
constexpr const auto &kEdgesAtVertex = kP2EdgesAtVertex;

struct Refresh {
  kint k;
  const kint *ELEM, *NEIG, *NODES;
  const double *COOR;
  double *JAC;
  kint *MARK;
  kint &STAMP;
  std::array<kint, kBallCapacity> list{};

  void shell(kint e, int slot) {
    const kint *row = ELEM + 4 * (e - 1);
    kint len = 0;
    tet_edge_shell_checked(k, e, row[kP2EdgeEnds[slot][0]], row[kP2EdgeEnds[slot][1]], ELEM, NEIG, len,
                           kShellCapacity, list.data());
    if (len > 0) p2_update_jacobian_values(k, list.data(), len, NODES, ELEM, COOR, JAC);
  }
  // The same around an edge whose ring may be open (a boundary edge).
  void any_shell(kint e, int slot) {
    const kint *row = ELEM + 4 * (e - 1);
    kint len = 0;
    p2_edge_shell(k, e, row[kP2EdgeEnds[slot][0]], row[kP2EdgeEnds[slot][1]], ELEM, NEIG, len, kShellCapacity,
                  list.data());
    if (len == 0) list[0] = e, len = 1;
    p2_update_jacobian_values(k, list.data(), len, NODES, ELEM, COOR, JAC);
  }
  void ball(kint e, int vertex_slot) {
    kint len = 0;
    boulem(k, ELEM, NEIG, ELEM[4 * (e - 1) + vertex_slot], e, list.data(), len, kBallCapacity, MARK, STAMP);
    if (len > 0) p2_update_jacobian_values(k, list.data(), len, NODES, ELEM, COOR, JAC);
  }
};

}  // namespace

void p2dxco(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &NV, const kint &, const kint &NVFIX, const kint *NODES, const char *&MODE, kint *MARK,
            kint &STAMP, const kint &, kint &TOUCHED, kint &CORRECTIONS, kint &STATUS,
            const kint &JACOBIAN_MODE) {
  const KernelRecord &r = tet_sd_record(k);
  MODE = "NOEUDS";
  TOUCHED = 0;
  CORRECTIONS = 0;
  kint budget = r.m_utvor1.IMPRE < 0 ? 100 : r.m_utvor1.IMPREA == 5 ? 12 : 0;
  Refresh refresh{k, ELEM, NEIG, NODES, COOR, JAC, MARK, STAMP};
  for (kint pass = 0;;) {
    if (STATUS == 0) return;
    STATUS = 0;
    kint corrections = 0, touched = 0, treated = 0;
    if (NT < 1) break;
    for (kint e = 1; e <= NT; ++e) {
      if (!(JAC[e - 1] <= 0)) continue;
      ++STATUS;
      const kint *verts = ELEM + 4 * (e - 1), *nodes = NODES + 6 * (e - 1);
      int inverted = 0;
      double corners[4];
      for (kint c = 1; c <= 4; ++c) {
        p2_corner_jacobian(k, e, nodes, verts, MODE, COOR, c, corners[c - 1]);
        inverted += corners[c - 1] <= 0 ? 1 : 0;
      }
      if (inverted != 2) continue;
      ++treated;

      kint flag = 0;
      p2face(k, e, NV, verts, nodes, COOR, NVFIX, NV, flag);
      if (flag == 1)
        for (int i = 0; i < 4; ++i) {
          if (verts[i] <= NVFIX) continue;
          refresh.ball(e, i);
          for (int slot : kEdgesAtVertex[i]) refresh.shell(e, slot);
        }
      if (flag != 0) {
        corrections += flag;
        continue;
      }

      // The pulls can write a node and still report a failure: any node
      // that moved gets its shell refreshed.
      double before[18];
      for (int j = 0; j < 6; ++j)
        for (int c = 0; c < 3; ++c) before[3 * j + c] = COOR[3 * (nodes[j] - 1) + c];
      kint corner = 0;
      flag = 0;
      p2_fix_corner_pair(k, verts, nodes, e, NVFIX, COOR, MODE, corner, flag);
      for (int j = 0; j < 6; ++j) {
        if (nodes[j] <= NVFIX) continue;
        const double *x = COOR + 3 * (nodes[j] - 1);
        if (flag == 1 || x[0] != before[3 * j] || x[1] != before[3 * j + 1] || x[2] != before[3 * j + 2])
          refresh.shell(e, j);
      }
      corrections += flag;
      if (flag != 0) continue;

      // The control-net repair at each inverted corner in turn.
      for (kint c = 1; c <= 4 && flag == 0; ++c) {
        if (!(corners[c - 1] <= 0)) continue;
        const int s = static_cast<int>(c) - 1;
        const double *x = COOR + 3 * (verts[s] - 1);
        const double was[3] = {x[0], x[1], x[2]};
        p2tri4(k, verts, nodes, e, NVFIX, COOR, MODE, c, budget, flag, JACOBIAN_MODE);
        if (flag == 0) continue;
        for (int slot : kEdgesAtVertex[s]) refresh.any_shell(e, slot);
        // A moved vertex changes its whole ball.
        if (x[0] != was[0] || x[1] != was[1] || x[2] != was[2]) refresh.ball(e, s);
        if (flag == 1) ++corrections;
        if (flag == 2) ++touched;
      }
    }
    TOUCHED += touched;
    CORRECTIONS += corrections + touched;
    if (treated == 0) break;
    ++pass;
    if (corrections == 0 || pass > 9) break;
  }
  if (TOUCHED != 0 && r.m_utvor1.IMPREA == 5)
    tet_unit_write(k, r.m_utvor1.IMPRIM,
                   KernelLine().text("       number of touched facets   ").integer(TOUCHED).view());
}

}  // namespace qv::tetra
