// p2vv21 (vertex and node relaxation): the free edge nodes of invalid
// ten-node elements drawn towards a weighted mean of their neighbours'
// control points, then the free vertices with their three nodes stepped
// away from the element's centroid. A move is kept when the distortion
// energy around it falls by the energy factor and the deficit does not
// grow past the deficit factor.

#include <algorithm>
#include <array>
#include <cmath>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

constexpr kint kShellCapacity = 36, kBallCapacity = 1024;

struct Relaxation {
  kint k;
  const kint *ELEM, *NEIG, *NODES;
  double *COOR, *JAC;
  const char *mode;
  std::array<kint, kBallCapacity> list{};
  kint len = 0;

  const kint *verts(kint t) const { return ELEM + 4 * (t - 1); }
  const kint *nodes(kint t) const { return NODES + 6 * (t - 1); }
  double *at(kint p) const { return COOR + 3 * (p - 1); }

  // (J_c / V - 1)^2 summed over the corners c (1-4) in CORNERS.
  double energy(kint t, const int *corners, int n) const {
    const kint *v = verts(t);
    double vol = tet_orient4_sorted(k, COOR, v[0], v[1], v[2], v[3]);
    if (vol == 0) vol = 1e-12;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      double j = 0;
      const kint c = corners[i];
      p2_corner_jacobian(k, t, nodes(t), v, mode, COOR, c, j);
      sum += (j / vol - 1) * (j / vol - 1);
    }
    return sum;
  }
  // The energy over the two corners at the ends of the edge holding node M
  // in each listed element.
  double edge_energy(kint m) const {
    double sum = 0;
    for (kint i = 0; i < len; ++i) {
      const kint t = list[i];
      for (int e = 0; e < 6; ++e)
        if (nodes(t)[e] == m) {
          const int corners[2] = {kP2EdgeEnds[e][0] + 1, kP2EdgeEnds[e][1] + 1};
          sum += energy(t, corners, 2);
          break;
        }
    }
    return sum;
  }
  double ball_energy() const {
    static constexpr int kAll[4] = {1, 2, 3, 4};
    double sum = 0;
    for (kint i = 0; i < len; ++i) sum += energy(list[i], kAll, 4);
    return sum;
  }
  // The sum of -value over the listed invalid elements, from JAC or, when
  // FRESH, from the element test at the current positions.
  double deficit(bool fresh) const {
    double sum = 0;
    for (kint i = 0; i < len; ++i) {
      const kint t = list[i];
      double value = JAC[t - 1];
      if (fresh) {
        double low = 0;
        p2_jacobian_bounds(k, t, nodes(t), verts(t), COOR, low, value);
      }
      if (value <= 0) sum -= value;
    }
    return sum;
  }
  void store() { p2_update_jacobian_values(k, list.data(), len, NODES, ELEM, COOR, JAC); }

  // The node phase on node M of edge (A, B) of element J; returns the
  // accepted moves.
  kint relax_node(kint j, kint m, kint a, kint b, double deficit_factor, double energy_factor) {
    tet_edge_shell_checked(k, j, a, b, ELEM, NEIG, len, kShellCapacity, list.data());
    // An open, empty or long shell gives no target: the node stays.
    if (len < 1) return 0;
    double e0 = edge_energy(m), n0 = deficit(false);
    double *pm = at(m);
    const double *pa = at(a), *pb = at(b);
    double target[3] = {0, 0, 0}, weights = 0;
    for (kint i = 0; i < len; ++i) {
      const kint t = list[i];
      for (int e = 0; e < 6; ++e) {
        const kint n = nodes(t)[e];
        if (n == m) continue;
        const double *pn = at(n), *p0 = at(verts(t)[kP2EdgeEnds[e][0]]), *p1 = at(verts(t)[kP2EdgeEnds[e][1]]);
        double d2 = 0;
        for (int d = 0; d < 3; ++d) d2 += (pm[d] - pn[d]) * (pm[d] - pn[d]);
        if (!(d2 > 0)) continue;
        const double w = (t == j ? 4.0 : 1.0) / d2;
        for (int d = 0; d < 3; ++d) target[d] += w * 0.5 * (4 * pn[d] - p0[d] - p1[d]);
        weights += w;
      }
    }
    if (!(weights > 0)) return 0;
    for (double &x : target) x /= weights;
    double q[3], restore[3];
    for (int d = 0; d < 3; ++d) q[d] = 0.5 * (4 * pm[d] - pa[d] - pb[d]), restore[d] = pm[d];
    n0 *= deficit_factor;
    double r = 0.95;
    kint accepted = 0;
    for (int trials = 1;; ++trials) {
      for (int d = 0; d < 3; ++d) {
        q[d] = r * q[d] + (1 - r) * target[d];
        pm[d] = 0.25 * (2 * q[d] + pa[d] + pb[d]);
      }
      const double e1 = edge_energy(m), n1 = deficit(true);
      if (e1 <= e0 * energy_factor && n1 <= n0) {
        for (int d = 0; d < 3; ++d) restore[d] = pm[d];
        store();
        ++accepted;
        if (trials > 4) return accepted;
        e0 = e1, n0 = n1;
      } else {
        for (int d = 0; d < 3; ++d) pm[d] = restore[d];
        if (trials > 29) return accepted;
        r *= 1.01;
      }
    }
  }

  // The vertex phase on vertex slot I of element J, G its centroid.
  kint relax_vertex(kint j, int i, const double *g, double deficit_factor, double energy_factor, kint *MARK,
                    kint &STAMP) {
    const kint v = verts(j)[i];
    kint points[4] = {v, nodes(j)[kP2EdgesAtVertex[i][0]], nodes(j)[kP2EdgesAtVertex[i][1]],
                      nodes(j)[kP2EdgesAtVertex[i][2]]};
    double step[4][3], restore[4][3];
    for (int p = 0; p < 4; ++p)
      for (int d = 0; d < 3; ++d) step[p][d] = (g[d] - at(points[p])[d]) * (p == 0 ? 1.0 : 0.5);
    boulem(k, ELEM, NEIG, v, j, list.data(), len, kBallCapacity, MARK, STAMP);
    // A ball that cannot be listed gives no test: the vertex stays.
    if (len < 1) return 0;
    double e0 = ball_energy(), n0 = deficit(false) * deficit_factor;
    for (int p = 0; p < 4; ++p)
      for (int d = 0; d < 3; ++d) restore[p][d] = at(points[p])[d];
    int tries = 3;
    double r = 1.01;
    kint accepted = 0;
    for (int trials = 1;; ++trials) {
      for (int p = 0; p < 4; ++p)
        for (int d = 0; d < 3; ++d) at(points[p])[d] += (1 - r) * step[p][d];
      const double e1 = ball_energy(), n1 = deficit(true);
      if (e1 <= e0 * energy_factor && n1 <= n0) {
        for (int p = 0; p < 4; ++p)
          for (int d = 0; d < 3; ++d) restore[p][d] = at(points[p])[d];
        store();
        ++accepted;
        if (trials > 4) return accepted;
        e0 = e1, n0 = n1;
      } else {
        for (int p = 0; p < 4; ++p)
          for (int d = 0; d < 3; ++d) at(points[p])[d] = restore[p][d];
        if (--tries < 1) return accepted;
        r *= 1.01;
      }
    }
  }
};

void count_line(kint k, const char *text, kint corrections, kint negatives) {
  KernelLine line;
  line.text(text).integer(corrections).text(" #<0 ").integer(negatives);
  tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
}

}  // namespace

kint p2vv21_threshold(kint NV) { return std::max<kint>(2, NV / 10000); }

void p2vv21(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &NV, const kint &, const kint &NVFIX, const kint *NODES, const char *&MODE,
            const double &DEFICIT_FACTOR, const double &ENERGY_FACTOR, kint *MARK, kint &STAMP, const kint &,
            kint &MODIFICATIONS, kint &NEGATIVE_COUNT) {
  const KernelRecord &r = tet_sd_record(k);
  MODE = "NOEUDS";
  ++STAMP;
  MODIFICATIONS = 0;
  const bool verbose = r.m_utvor1.IMPREA == 5 || r.m_utvor1.IMPRE < 0;
  const kint nt = NT, threshold = p2vv21_threshold(NV);
  Relaxation relax{k, ELEM, NEIG, NODES, COOR, JAC, MODE};
  for (kint iteration = 1;; ++iteration) {
    // Node phase, from the last element to the first.
    NEGATIVE_COUNT = 0;
    kint corrections = 0;
    for (kint j = nt; j >= 1; --j) {
      if (!(JAC[j - 1] <= 0)) continue;
      ++NEGATIVE_COUNT;
      for (int e = 0; e < 6; ++e) {
        const kint m = NODES[6 * (j - 1) + e];
        if (m <= NVFIX) continue;
        const kint a = ELEM[4 * (j - 1) + kP2EdgeEnds[e][0]], b = ELEM[4 * (j - 1) + kP2EdgeEnds[e][1]];
        corrections += relax.relax_node(j, m, a, b, DEFICIT_FACTOR, ENERGY_FACTOR);
      }
    }
    MODIFICATIONS += corrections;
    if (verbose) count_line(k, " # de correction noeud p2vv21  ", corrections, NEGATIVE_COUNT);
    // Vertex phase, from the first element to the last.
    NEGATIVE_COUNT = 0;
    corrections = 0;
    for (kint j = 1; j <= nt; ++j) {
      if (!(JAC[j - 1] <= 0)) continue;
      ++NEGATIVE_COUNT;
      const kint *v = ELEM + 4 * (j - 1);
      double g[3] = {0, 0, 0};
      for (int i = 0; i < 4; ++i)
        for (int d = 0; d < 3; ++d) g[d] += 0.25 * COOR[3 * (v[i] - 1) + d];
      for (int i = 0; i < 4; ++i)
        if (v[i] > NVFIX) corrections += relax.relax_vertex(j, i, g, DEFICIT_FACTOR, ENERGY_FACTOR, MARK, STAMP);
    }
    MODIFICATIONS += corrections;
    if (verbose) count_line(k, " # de correction sommet p2vv21 ", corrections, NEGATIVE_COUNT);
    if (corrections <= threshold || iteration > 30) return;
  }
}

}  // namespace qv::tetra
