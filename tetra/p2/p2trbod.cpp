// p2trbod ("triangle de bord", boundary triangle): the corner sub-facets of
// an element at one of its vertices compared with their straight faces; a
// folded one whose two side nodes are input surface points is unfolded by
// swapping the two nodes' bows, by a near-swap, or (Jacobian mode 2) by
// straightening the two side edges, kept as the element's tests allow.

#include <array>
#include <cmath>

#include "common/numerics/vec.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// For vertex slot s: the other three vertex slots a, b, c and the edge
// slots of (s, a), (s, b), (s, c).
constexpr int kRoles[4][3] = {{1, 2, 3}, {0, 2, 3}, {1, 0, 3}, {0, 1, 2}};
constexpr int kSideEdges[4][3] = {{0, 2, 3}, {0, 1, 4}, {1, 2, 5}, {3, 4, 5}};
// The blocks: the pairs (p, q) among (a, b, c) and their error lines.
constexpr int kBlocks[3][2] = {{0, 1}, {0, 2}, {1, 2}};
constexpr const char *kLines[3] = {" ERR 320312 FACET ", " ERR 320313 FACET ", " ERR 320323 FACET "};

// Local element: points 1-4 the vertices, 5-10 the edge points.
constexpr kint kLocalVerts[4] = {1, 2, 3, 4};
constexpr kint kLocalNodes[6] = {5, 6, 7, 8, 9, 10};

void run(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX, double *COOR,
         const kint &S, kint &BUDGET, kint &FLAG, bool control) {
  FLAG = 0;
  if (S < 1 || S > 4) return;
  std::array<double, 30> local{};
  auto lp = [&](kint i) { return local.data() + 3 * (i - 1); };
  auto at = [&](kint p) { return COOR + 3 * (p - 1); };
  for (int i = 0; i < 4; ++i)
    for (int d = 0; d < 3; ++d) lp(i + 1)[d] = at(VERTS[i])[d];
  for (int j = 0; j < 6; ++j) {
    const double *a = lp(kP2EdgeEnds[j][0] + 1), *b = lp(kP2EdgeEnds[j][1] + 1), *m = at(NODES[j]);
    for (int d = 0; d < 3; ++d) lp(5 + j)[d] = control ? 0.5 * (4 * m[d] - a[d] - b[d]) : m[d];
  }
  const int s = static_cast<int>(S) - 1;
  const kint ls = s + 1;
  const double *ps = lp(ls);
  // A local point turned back into the node of its edge (s, x).
  auto node_of = [&](const double *e, const double *x, double *out) {
    for (int d = 0; d < 3; ++d) out[d] = control ? 0.25 * (2 * e[d] + x[d] + ps[d]) : e[d];
  };
  for (int block = 0; block < 3; ++block) {
    const int ip = kBlocks[block][0], iq = kBlocks[block][1];
    const kint lpv = kRoles[s][ip] + 1, lqv = kRoles[s][iq] + 1;
    const int jp = kSideEdges[s][ip], jq = kSideEdges[s][iq];
    const kint gp = NODES[jp], gq = NODES[jq], lep = 5 + jp, leq = 5 + jq;
    if (gp > NVFIX || gq > NVFIX) continue;
    double u1[3], u2[3];
    p2_triangle_unit_normal(k, ls, lpv, lqv, local.data(), u1[0], u1[1], u1[2]);
    p2_triangle_unit_normal(k, ls, lep, leq, local.data(), u2[0], u2[1], u2[2]);
    double vp[3], vq[3];
    for (int d = 0; d < 3; ++d) vp[d] = lp(lep)[d] - ps[d], vq[d] = lp(leq)[d] - ps[d];
    const double cosine = dot3(vp, vq) / std::sqrt(dot3(vp, vp) * dot3(vq, vq)), tilt = dot3(u1, u2);
    if (!(tilt <= 0.707 && cosine > -0.8655)) continue;  // a NaN is no fold
    if (BUDGET > 0) {
      KernelLine line;
      line.text(kLines[block]).integer(VERTS[s]).integer(VERTS[lpv - 1]).integer(VERTS[lqv - 1]);
      tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
      --BUDGET;
    }
    double *ep = lp(lep), *eq = lp(leq), *xp = at(gp), *xq = at(gq);
    const double *pp = lp(lpv), *pq = lp(lqv);
    double save_ep[3], save_eq[3], save_gp[3], save_gq[3];
    for (int d = 0; d < 3; ++d) save_ep[d] = ep[d], save_eq[d] = eq[d], save_gp[d] = xp[d], save_gq[d] = xq[d];
    if (control) {
      // Each edge gets the node it would have with the other's control point.
      for (int d = 0; d < 3; ++d) {
        ep[d] = 0.25 * (2 * save_eq[d] + pp[d] + ps[d]);
        eq[d] = 0.25 * (2 * save_ep[d] + pq[d] + ps[d]);
        xp[d] = ep[d], xq[d] = eq[d];
      }
      FLAG = 2;
      double low = 0, value = 0;
      p2_jacobian_min_coefficient(k, E, NODES, VERTS, COOR, low, value);
      if (value > 0) return;
      for (int d = 0; d < 3; ++d) {
        xp[d] = save_gp[d], xq[d] = save_gq[d], ep[d] = save_ep[d], eq[d] = save_eq[d];
        const double gap = eq[d] - ep[d];
        ep[d] += 0.525 * gap;
        eq[d] -= 0.525 * gap;
      }
    } else {
      for (int d = 0; d < 3; ++d) ep[d] = 0.5 * (ps[d] + pp[d]), eq[d] = 0.5 * (ps[d] + pq[d]);
    }
    double np[3], nq[3];
    node_of(ep, pp, np);
    node_of(eq, pq, nq);
    // The local copy judged as it is read: a control net, or nodes.
    double low = 0, value = 0;
    if (control)
      p2_control_net_jacobian_bounds(k, E, kLocalNodes, kLocalVerts, local.data(), low, value);
    else
      p2_jacobian_bounds(k, E, kLocalNodes, kLocalVerts, local.data(), low, value);
    if (value > 0) {
      FLAG = 2;
      for (int d = 0; d < 3; ++d) xp[d] = np[d], xq[d] = nq[d];
      return;
    }
    double j0 = 0, j1 = 0;
    p2_jacobian_bounds(k, E, NODES, VERTS, COOR, low, j0);
    for (int d = 0; d < 3; ++d) save_gp[d] = xp[d], save_gq[d] = xq[d], xp[d] = np[d], xq[d] = nq[d];
    p2_jacobian_bounds(k, E, NODES, VERTS, COOR, low, j1);
    if (j1 > j0 && j1 > 0) return;
    if (j1 > j0) continue;
    for (int d = 0; d < 3; ++d) xp[d] = save_gp[d], xq[d] = save_gq[d];
    FLAG = 0;
  }
}

}  // namespace

void p2trbod(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX, double *COOR,
             const char *, const kint &S, kint &BUDGET, kint &FLAG, const kint &JACOBIAN_MODE) {
  run(k, VERTS, NODES, E, NVFIX, COOR, S, BUDGET, FLAG, JACOBIAN_MODE > 2);
}

void p2trbo(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX, double *COOR,
            const char *MODE, const kint &S, kint &BUDGET, kint &FLAG) {
  const kint mode = 3;
  p2trbod(k, VERTS, NODES, E, NVFIX, COOR, MODE, S, BUDGET, FLAG, mode);
}

}  // namespace qv::tetra
