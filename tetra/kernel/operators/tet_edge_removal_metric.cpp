// Edge removal through four- and five-element shells judged by the metric
// edge measure of an edge, for the forcing of missing edges: smaller is
// better and a configuration may be up to F times worse than the shell.

#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/operators/tet_edge_removal.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"

namespace qv::tetra {
namespace {

using geom::vertex;

// The shell's vertices A, B, R1..Rn as local 0, 1, 2..n+1, with the squared
// metric lengths between them computed once.
template <int N>
struct MetricShell {
  double length2[N + 2][N + 2];

  MetricShell(const kint &k, const double *coor, kint a, kint b, const kint *ring) {
    const double *p[N + 2];
    p[0] = vertex(coor, a), p[1] = vertex(coor, b);
    for (int i = 0; i < N; ++i) p[i + 2] = vertex(coor, ring[i]);
    for (int i = 0; i < N + 2; ++i) {
      length2[i][i] = 0;
      for (int j = i + 1; j < N + 2; ++j) length2[i][j] = length2[j][i] = tet_metric_length2(k, p[i], p[j]);
    }
  }
  // Metric edge measure of the local vertices (a, b, c, d) with volume v.
  double measure(int a, int b, int c, int d, double v) const {
    const double s = length2[a][b] + length2[a][c] + length2[a][d] + length2[b][c] + length2[b][d] + length2[c][d];
    return s * std::sqrt(s) / v;
  }
};

constexpr int kA = 0, kB = 1;
constexpr int ring_local(int i) { return i + 1; }  // R_i

// Both new elements over the ring triangle (x, y, z) beyond EPSVOL, their
// volumes kept.
bool triangle_volumes(const kint &k, const double *coor, kint x, kint y, kint z, kint a, kint b, double *v) {
  tet_orient_two_sides(k, coor, x, z, y, a, b, v[0], v[1]);
  const double eps = tet_sd_record(k).m_volbd.EPSVOL;
  return v[0] > eps && v[1] > eps;
}

bool wanted_diagonal(const kint &k, const kint *eent, const kint *ehead, kint p, kint q) {
  mod::m_areski &r = tet_sd_record(k).m_areski;
  if (p > r.NP2S2 || q > r.NP2S2 || ehead[p + q - 1] == 0) return false;
  r.IEX1 = p, r.IEX2 = q;
  return tet_edge_hash_lookup(k, eent, ehead) != 0;
}

// The five-element triangles (ring positions, in ring order) and the fans
// that hold them; each fan's three triangles in the order measured.
struct FanTriangle {
  int v[3];
  int fans[2];  // 0: none
};
constexpr FanTriangle kFanTriangles[10] = {
    {{1, 2, 3}, {1, 3}}, {{1, 3, 4}, {1, 0}}, {{1, 4, 5}, {4, 1}}, {{2, 3, 4}, {2, 4}}, {{2, 4, 5}, {2, 0}},
    {{1, 2, 5}, {5, 2}}, {{3, 4, 5}, {3, 5}}, {{1, 3, 5}, {3, 0}}, {{1, 2, 4}, {4, 0}}, {{2, 3, 5}, {5, 0}}};
constexpr int kFanOrder[5][3] = {{0, 2, 1}, {3, 5, 4}, {0, 6, 7}, {2, 3, 8}, {5, 6, 9}};

}  // namespace

void tet_eval_edge_removal_metric_4(const kint &k, const kint *EENT, const kint *EHEAD, const kint &,
                                    const kint *, const double *COOR, const kint &A, const kint &B,
                                    const kint *RING, const kint *SEG, const double &F, kint &RESULT) {
  RESULT = 0;
  const kint *R = RING - 1;  // R[1..4]
  // Triangles of configuration 1, then of configuration 2, with the volumes
  // of their A-side and B-side elements.
  constexpr int kTriangles[4][3] = {{1, 2, 3}, {1, 3, 4}, {1, 2, 4}, {2, 3, 4}};
  double v[4][2];
  const bool first = triangle_volumes(k, COOR, R[1], R[2], R[3], A, B, v[0]) &&
                     triangle_volumes(k, COOR, R[1], R[3], R[4], A, B, v[1]);
  const bool second = triangle_volumes(k, COOR, R[1], R[2], R[4], A, B, v[2]) &&
                      triangle_volumes(k, COOR, R[2], R[3], R[4], A, B, v[3]);
  if (!first && !second) return;

  tet_edge_metric_cached(k, COOR, SEG[0], SEG[1]);
  const MetricShell<4> shell(k, COOR, A, B, RING);
  double s[4];  // (A, B, R2, R3), (A, B, R1, R2), (A, B, R4, R1), (A, B, R3, R4)
  tet_orient_two_sides(k, COOR, R[2], A, B, R[3], R[1], s[0], s[1]);
  tet_orient_two_sides(k, COOR, R[4], A, B, R[1], R[3], s[2], s[3]);
  double theta = shell.measure(kA, kB, ring_local(2), ring_local(3), s[0]);
  for (double m : {shell.measure(kA, kB, ring_local(1), ring_local(2), s[1]),
                   shell.measure(kA, kB, ring_local(4), ring_local(1), s[2]),
                   shell.measure(kA, kB, ring_local(3), ring_local(4), s[3])})
    theta = m > theta ? m : theta;
  theta *= F;

  // Worst measure of a configuration's four new elements, or -1 past theta.
  auto worst = [&](int c) {
    double w = 0;
    for (int t = 2 * c; t < 2 * c + 2; ++t) {
      const int x = ring_local(kTriangles[t][0]), y = ring_local(kTriangles[t][1]), z = ring_local(kTriangles[t][2]);
      for (int side = 0; side < 2; ++side) {
        const double m = shell.measure(side == 0 ? kA : kB, x, y, z, v[t][side]);
        if (m > theta) return -1.0;
        w = m > w ? m : w;
      }
    }
    return w;
  };
  double w1 = 0;
  if (first && (w1 = worst(0)) >= 0) {
    RESULT = 1;
    if (wanted_diagonal(k, EENT, EHEAD, R[1], R[3])) {
      tet_sd_record(k).m_regene.POSSIB = 1;
      return;
    }
  }
  if (!second) return;
  const double w2 = worst(1);
  if (w2 < 0) return;
  if (wanted_diagonal(k, EENT, EHEAD, R[2], R[4])) {
    tet_sd_record(k).m_regene.POSSIB = 1;
    RESULT = 2;
    return;
  }
  if (!(RESULT == 1 && w1 <= w2)) RESULT = 2;
}

void tet_eval_edge_removal_metric_5(const kint &k, const kint *EENT, const kint *EHEAD, const kint &,
                                    const kint *, const double *COOR, const kint *RING, const kint &A,
                                    const kint &B, const double &F, kint &CONFIG, kint &FLAG) {
  FLAG = 0;
  const kint *R = RING - 1;  // R[1..5]
  bool ruled_out[6] = {};
  double v[10][2];
  for (int t = 0; t < 10; ++t) {
    const FanTriangle &f = kFanTriangles[t];
    if (t >= 8 && ruled_out[f.fans[0]]) continue;
    if (!triangle_volumes(k, COOR, R[f.v[0]], R[f.v[1]], R[f.v[2]], A, B, v[t]))
      for (int fan : f.fans) ruled_out[fan] = true;
  }
  if (ruled_out[1] && ruled_out[2] && ruled_out[3] && ruled_out[4] && ruled_out[5]) return;

  tet_edge_metric_cached(k, COOR, A, B);
  const MetricShell<5> shell(k, COOR, A, B, RING);
  double theta = 0;
  for (int i = 1; i <= 5; ++i) {
    const int j = i % 5 + 1;
    const double m = shell.measure(kA, kB, ring_local(i), ring_local(j), tet_orient4_sorted(k, COOR, A, B, R[i], R[j]));
    theta = i == 1 || m > theta ? m : theta;
  }
  theta *= F;

  // Worst of the two measures of a triangle that passed, once measured.
  double passed[10];
  bool measured[10] = {};
  double best = 1e16;
  int best_fan = 0;
  for (int fan = 1; fan <= 5; ++fan) {
    if (ruled_out[fan]) continue;
    CONFIG = fan;
    double w = 0;
    bool ok = true;
    for (int t : kFanOrder[fan - 1]) {
      if (!measured[t]) {
        const FanTriangle &f = kFanTriangles[t];
        const int x = ring_local(f.v[0]), y = ring_local(f.v[1]), z = ring_local(f.v[2]);
        const double ma = shell.measure(kA, x, y, z, v[t][0]);
        const double mb = ma > theta ? ma : shell.measure(kB, x, y, z, v[t][1]);
        if (ma > theta || mb > theta) {
          for (int other : f.fans) ruled_out[other] = true;
          ok = false;
          break;
        }
        passed[t] = ma > mb ? ma : mb;
        measured[t] = true;
      }
      w = passed[t] > w ? passed[t] : w;
    }
    if (!ok) continue;
    mod::m_areski &r = tet_sd_record(k).m_areski;
    r.IEX1 = R[fan], r.IEX2 = R[(fan + 1) % 5 + 1];
    if (tet_edge_hash_lookup_either(k, EENT, EHEAD, R[fan], R[(fan + 2) % 5 + 1]) != 0) {
      tet_sd_record(k).m_regene.POSSIB = 1;
      FLAG = 1;
      return;
    }
    if (w <= best) best = w, best_fan = fan;
  }
  if (best_fan) FLAG = 1, CONFIG = best_fan;
}

}  // namespace qv::tetra
