// p2tri4 (corner of a tetrahedron, four nodes): the corner s of a ten-node
// element repaired on its control net. Two side edges whose control points
// leave s nearly together squeeze a sub-facet: free nodes are opened
// towards their chords, fixed ones (Jacobian mode above 2) nearly swapped;
// failing that, a corner whose side edges leave s nearly opposite has s
// moved against their bow. Trials run on a local net; only an accepted
// change reaches the coordinates.

#include <array>
#include <cmath>

#include "common/numerics/vec.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// For corner slot s: the vertex slots a, b, c and the edge slots of the side
// edges (s, a), (s, b), (s, c).
constexpr int kRoles[4][3] = {{1, 3, 2}, {0, 2, 3}, {1, 0, 3}, {0, 1, 2}};
constexpr int kSides[4][3] = {{0, 3, 2}, {0, 1, 4}, {1, 2, 5}, {3, 4, 5}};
constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
constexpr const char *kLines[3] = {" ERR 320312 INVALID SUB-FACET BY ", " ERR 320313 INVALID SUB-FACET BY ",
                                   " ERR 320323 INVALID SUB-FACET BY "};
constexpr const char *kAmong[3] = {" among1 ", " among2 ", " among3 "};
constexpr kint kLocalVerts[4] = {1, 2, 3, 4};
constexpr kint kLocalNodes[6] = {5, 6, 7, 8, 9, 10};

struct Net {
  const kint &k;
  const kint &E;
  std::array<double, 30> c{};  // vertices, then control points
  std::array<double, 18> m{};  // the six nodes as in the coordinates

  double *p(kint i) { return c.data() + 3 * (i - 1); }
  double validity() {
    double low = 0, value = 0;
    p2_control_net_jacobian_bounds(k, E, kLocalNodes, kLocalVerts, c.data(), low, value);
    return value;
  }
  double corner(kint s) {
    double value = 0;
    p2_corner_jacobian(k, E, kLocalNodes, kLocalVerts, "CONTRO", c.data(), s, value);
    return value;
  }
  // The cosine at vertex slot s between the control points of edges j1, j2.
  double cosine(int s, int j1, int j2) {
    double u[3], w[3];
    for (int d = 0; d < 3; ++d) u[d] = p(5 + j1)[d] - p(s + 1)[d], w[d] = p(5 + j2)[d] - p(s + 1)[d];
    return dot3(u, w) / std::sqrt(dot3(u, u) * dot3(w, w));
  }
  // The node of edge j from its control point.
  void node(int j, double *out) {
    const double *a = p(kP2EdgeEnds[j][0] + 1), *b = p(kP2EdgeEnds[j][1] + 1), *q = p(5 + j);
    for (int d = 0; d < 3; ++d) out[d] = 0.25 * (2 * q[d] + a[d] + b[d]);
  }
};

}  // namespace

void p2tri4(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX, double *COOR,
            const char *, const kint &S, kint &BUDGET, kint &FLAG, const kint &JACOBIAN_MODE) {
  FLAG = 0;
  if (S < 1 || S > 4) return;
  Net net{k, E};
  auto at = [&](kint point) { return COOR + 3 * (point - 1); };
  for (int i = 0; i < 4; ++i)
    for (int d = 0; d < 3; ++d) net.p(i + 1)[d] = at(VERTS[i])[d];
  for (int j = 0; j < 6; ++j) {
    const double *a = net.p(kP2EdgeEnds[j][0] + 1), *b = net.p(kP2EdgeEnds[j][1] + 1), *x = at(NODES[j]);
    for (int d = 0; d < 3; ++d) net.m[3 * j + d] = x[d], net.p(5 + j)[d] = 0.5 * (4 * x[d] - a[d] - b[d]);
  }
  const int s = static_cast<int>(S) - 1;
  const kint vs = VERTS[s];
  const bool swaps = JACOBIAN_MODE > 2;
  double cosines[3];
  for (int pair = 0; pair < 3; ++pair)
    cosines[pair] = net.cosine(s, kSides[s][kPairs[pair][0]], kSides[s][kPairs[pair][1]]);
  const double q0 = net.validity();
  auto print = [&](KernelLine &line) {
    if (BUDGET <= 0) return;
    tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
    --BUDGET;
  };
  auto store = [&](int j1, int j2) {
    net.node(j1, at(NODES[j1]));
    net.node(j2, at(NODES[j2]));
  };

  for (int pair = 0; pair < 3; ++pair) {
    if (!(cosines[pair] > 0.8655)) continue;
    const int j1 = kSides[s][kPairs[pair][0]], j2 = kSides[s][kPairs[pair][1]];
    const bool free1 = NODES[j1] > NVFIX, free2 = NODES[j2] > NVFIX;
    double *c1 = net.p(5 + j1), *c2 = net.p(5 + j2);
    if (free1 && free2) {
      // Opening: control points stepped towards their nodes, 2.5 % a step.
      double d1[3], d2[3];
      for (int d = 0; d < 3; ++d) d1[d] = 0.025 * (net.m[3 * j1 + d] - c1[d]), d2[d] = 0.025 * (net.m[3 * j2 + d] - c2[d]);
      auto step = [&](double sign) {
        for (int d = 0; d < 3; ++d) c1[d] += sign * d1[d], c2[d] += sign * d2[d];
      };
      step(1);
      if (net.cosine(s, j1, j2) < cosines[pair]) {
        // Step 2 is judged against q0, each later one against the step before.
        double last = q0;
        for (int n = 1; n <= 6; ++n) {
          if (n > 1) step(1);
          const double q = net.validity();
          if (q > 0) break;
          if (n == 1) continue;
          if (!(q > last)) {
            step(-1);
            break;
          }
          last = q;
        }
        FLAG = 1;
        store(j1, j2);
        return;
      }
      step(-1);
      if (net.validity() >= q0) {
        store(j1, j2);
        return;
      }
      continue;
    }
    if (free1 || free2 || !swaps) continue;
    if (pair == 0) {
      double u1[3], u2[3];
      p2_triangle_unit_normal(k, s + 1, kRoles[s][0] + 1, kRoles[s][1] + 1, net.c.data(), u1[0], u1[1], u1[2]);
      p2_triangle_unit_normal(k, s + 1, 5 + j1, 5 + j2, net.c.data(), u2[0], u2[1], u2[2]);
      if (dot3(u1, u2) > 0) return;  // not folded
    }
    KernelLine line;
    line.text(kLines[pair]).integer(vs).integer(NODES[j1]).integer(NODES[j2]);
    print(line);
    for (int d = 0; d < 3; ++d) {
      const double gap = c2[d] - c1[d];
      c1[d] += 0.55 * gap;
      c2[d] -= 0.55 * gap;
    }
    const double q = net.validity();
    if (q <= q0 || q <= 0) return;
    store(j1, j2);
    FLAG = 2;
    return;
  }

  // Straight corner: two side edges leave s nearly opposite.
  const double cmin = std::fmin(cosines[0], std::fmin(cosines[1], cosines[2]));
  if (!(cmin < -0.99618) || !(swaps || vs > NVFIX)) return;
  const double corner0 = net.corner(S);
  double *ps = net.p(s + 1);
  for (int pair = 0; pair < 3; ++pair) {
    if (!(cosines[pair] <= -0.99618)) continue;
    const double other = std::fmax(cosines[(pair + 1) % 3], cosines[(pair + 2) % 3]);
    if (!(other < 0.99618)) continue;
    const int j1 = kSides[s][kPairs[pair][0]], j2 = kSides[s][kPairs[pair][1]];
    double delta[3];
    for (int d = 0; d < 3; ++d)
      delta[d] = (net.p(5 + j1)[d] - net.m[3 * j1 + d]) + (net.p(5 + j2)[d] - net.m[3 * j2 + d]);
    for (int n = 0; n < 100; ++n) {
      for (int d = 0; d < 3; ++d) ps[d] += 0.05 * delta[d];
      const double q = net.corner(S);
      if (q > 0) {
        FLAG = vs > NVFIX ? 1 : 2;
        if (vs <= NVFIX) {
          const int a = kRoles[s][kPairs[pair][0]], b = kRoles[s][kPairs[pair][1]];
          KernelLine line;
          line.text(" ERR 3205 s-face  ").integer(vs).integer(NODES[j1]).integer(NODES[j2]);
          line.text(kAmong[pair]).integer(VERTS[a]).integer(VERTS[b]);
          print(line);
        }
        for (int d = 0; d < 3; ++d) at(vs)[d] = ps[d];
        return;
      }
      if (q <= corner0) return;
    }
  }
}

}  // namespace qv::tetra
