// The two-to-three swap of ten-node elements: two elements sharing a face
// become three around the new edge joining the two vertices opposite it,
// when the three are valid and less distorted than a limit. Refused when the
// point or element tables are full.

#include <algorithm>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

kint node_of(const kint *ELEM, const kint *NODES, kint e, kint a, kint b) {
  const kint *v = ELEM + 4 * (e - 1);
  for (int j = 0; j < 6; ++j) {
    const kint x = v[kP2EdgeEnds[j][0]], y = v[kP2EdgeEnds[j][1]];
    if ((x == a && y == b) || (x == b && y == a)) return NODES[6 * (e - 1) + j];
  }
  return 0;
}
int slot_of(const kint *ELEM, kint e, kint v) {
  for (int s = 0; s < 4; ++s)
    if (ELEM[4 * (e - 1) + s] == v) return s;
  return -1;
}

}  // namespace

void p2_swap_two_to_three(const kint &k, const kint *PAIR, kint *ELEM, kint *NODES, kint *NEIG, kint &NT,
                          const kint &NTMAX, kint *NODE_REF, kint *NODE_KIND, double *COOR, const double &LIMIT,
                          kint &NV, const kint &NVMAX, kint &CHANGED) {
  CHANGED = 0;
  const kint e1 = PAIR[0], e2 = PAIR[1];
  if (e1 < 1 || e2 < 1 || e1 > NT || e2 > NT || e1 == e2 || NV + 1 > NVMAX || NT + 1 > NTMAX) return;
  const int s1 = std::find(NEIG + 4 * (e1 - 1), NEIG + 4 * e1, e2) - (NEIG + 4 * (e1 - 1));
  const int s2 = std::find(NEIG + 4 * (e2 - 1), NEIG + 4 * e2, e1) - (NEIG + 4 * (e2 - 1));
  if (s1 > 3 || s2 > 3) return;
  const kint p = ELEM[4 * (e1 - 1) + s1], q = ELEM[4 * (e2 - 1) + s2];
  kint f[3];
  for (int s = 0, i = 0; s < 4; ++s)
    if (s != s1) f[i++] = ELEM[4 * (e1 - 1) + s];
  for (kint v : f)
    if (slot_of(ELEM, e2, v) < 0) return;

  const kint m = NV + 1;
  for (int c = 0; c < 3; ++c)
    COOR[3 * (m - 1) + c] = 0.5 * (COOR[3 * (p - 1) + c] + COOR[3 * (q - 1) + c]);

  // The face's order that turns the three new elements positive, if any.
  auto positive = [&](const kint *g) {
    for (int i = 0; i < 3; ++i)
      if (!(tet_orient4_sorted(k, COOR, g[i], p, q, g[(i + 1) % 3]) > 0)) return false;
    return true;
  };
  if (!positive(f)) {
    std::swap(f[1], f[2]);
    if (!positive(f)) return;
  }

  // Rows of the three elements (fi, p, q, fi+1) and their nodes.
  kint rows[3][4], nodes[3][6];
  double worst = 0;
  for (int i = 0; i < 3; ++i) {
    const kint a = f[i], b = f[(i + 1) % 3];
    const kint r[4] = {a, p, q, b};
    std::copy_n(r, 4, rows[i]);
    const kint n[6] = {node_of(ELEM, NODES, e1, a, p), m, node_of(ELEM, NODES, e2, a, q),
                       node_of(ELEM, NODES, e1, a, b), node_of(ELEM, NODES, e1, p, b),
                       node_of(ELEM, NODES, e2, q, b)};
    for (kint x : n)
      if (x < 1) return;
    std::copy_n(n, 6, nodes[i]);
    double low = 0, value = 0;
    p2_jacobian_bounds(k, i + 1, nodes[i], rows[i], COOR, low, value);
    if (!(value > 0)) return;
    worst = std::max(worst, value);
  }
  if (!(worst < 0.9 * LIMIT)) return;

  // Outer neighbours: of element (a, p, q, b) with c the third face vertex,
  // the face opposite p is e2's face opposite c, the face opposite q e1's.
  const kint target[3] = {e1, e2, NT + 1};
  kint outer[3][2];
  for (int i = 0; i < 3; ++i) {
    const kint c = f[(i + 2) % 3];
    outer[i][0] = NEIG[4 * (e2 - 1) + slot_of(ELEM, e2, c)];
    outer[i][1] = NEIG[4 * (e1 - 1) + slot_of(ELEM, e1, c)];
  }
  const kint old_of[2] = {e2, e1};
  for (int i = 0; i < 3; ++i) {
    const kint t = target[i];
    std::copy_n(rows[i], 4, ELEM + 4 * (t - 1));
    std::copy_n(nodes[i], 6, NODES + 6 * (t - 1));
    kint *nb = NEIG + 4 * (t - 1);
    nb[0] = target[(i + 1) % 3];
    nb[1] = outer[i][0];
    nb[2] = outer[i][1];
    nb[3] = target[(i + 2) % 3];
  }
  // Back references: the outer element's slot opposite its vertex off the face.
  for (int i = 0; i < 3; ++i)
    for (int side = 0; side < 2; ++side) {
      const kint x = outer[i][side];
      if (x < 1) continue;
      const kint face[3] = {rows[i][0], side == 0 ? q : p, rows[i][3]};
      for (int s = 0; s < 4; ++s) {
        const kint v = ELEM[4 * (x - 1) + s];
        if (v != face[0] && v != face[1] && v != face[2] && NEIG[4 * (x - 1) + s] == old_of[side]) {
          NEIG[4 * (x - 1) + s] = target[i];
          break;
        }
      }
    }
  for (int i = 0; i < 3; ++i) {
    for (int s = 0; s < 4; ++s) NODE_REF[rows[i][s] - 1] = target[i];
    for (int j = 0; j < 6; ++j) NODE_KIND[nodes[i][j] - 1] = target[i];
  }
  ++NT;
  ++NV;
  CHANGED = 1;
}

}  // namespace qv::tetra
