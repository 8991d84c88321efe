// Metric smoothing of the Q1 and bis meshes: each interior vertex moves
// towards the point its neighbours put at a metric distance from them,
// backing off until no complix around it gets worse than the threshold.

#include <algorithm>
#include <cmath>

#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xoqms.h"

namespace {

constexpr int kSweeps = 10;
constexpr int kTrials = 10;
constexpr double kFirstStep = 0.45;
constexpr double kStepDecrease = 0.05;
constexpr double kFloor = 0.001;
constexpr double kThresholdFactor = 0.99;
constexpr double kDiagonalFactor = 2.8284271247461903;     // 2 sqrt(2)
constexpr double kDiagonalBisFactor = 1.4142135623730951;  // sqrt(2)

// What differs between the smoothing of the Q1 mesh and of the bis mesh.
struct Smoothing {
  const xoqms_array<xoqms_complix> &cx;
  std::int32_t count;
  std::int32_t first, last;  // vertices visited
  std::int32_t box_first;    // the four box corners from here (bis), else 0
  double edge_factor;        // a neighbour pulls to 1 / factor of the metric length
  double diagonal_factor;
  bool q1;  // Q1: degenerate complixes left out of the threshold, shape tests
};

// The complixes around a vertex, turning from its complix reference; false
// when the turn does not close within `capacity` or meets a complix outside
// the subdomains (a vertex on the patch's border never moves).
bool gather_ball(const xow *w, const Smoothing &s, std::int32_t vertex, std::int32_t *ball, int capacity,
                 int &count) {
  const xoqms_msh &m = w->msh;
  count = 0;
  const std::int32_t start = m.qvx[vertex].complix;
  std::int32_t c = start;
  do {
    if (c <= 0 || c > s.count || count >= capacity) return false;
    const xoqms_complix &x = s.cx[c];
    if (!xoqms_in_subdomain_complix(w, x.reference)) return false;
    const int n = x.corner_count;
    int p = -1;
    for (int k = 0; k < n; ++k)
      if (x.vertex[k] == vertex) p = k;
    if (p < 0) return false;
    ball[count++] = c;
    c = x.neighbour[(p + n - 1) % n];
  } while (c != start);
  return true;
}

int corner_of(const xoqms_complix &x, std::int32_t vertex) {
  for (int k = 0; k < x.corner_count; ++k)
    if (x.vertex[k] == vertex) return k;
  return 0;
}

}  // namespace

double Q_MovedQuadQuality(xow *w, const double point[2], std::int32_t vertex, std::int32_t b, std::int32_t c,
                          std::int32_t d, int &nonconvex) {
  const xoqms_msh &m = w->msh;
  const std::int32_t ids[4] = {vertex, b, c, d};
  double corners[4][2], metrics[4][3];
  for (int k = 0; k < 4; ++k) {
    const xoqms_vertex &p = m.qvx[ids[k]];
    corners[k][0] = p.u, corners[k][1] = p.v;
    metrics[k][0] = p.m11, metrics[k][1] = p.m12, metrics[k][2] = p.m22;
  }
  corners[0][0] = point[0], corners[0][1] = point[1];
  return xoqms_quad_quality(corners, metrics, nonconvex);
}

namespace {

void smooth(xow *w, const Smoothing &s) {
  xoqms_msh &m = w->msh;
  int largest = 0;
  for (std::int32_t v = s.first; v <= s.last; ++v) largest = std::max(largest, m.qvx[v].degree);
  const int capacity = largest + 1;
  qv::unique_block<double> trial(qv::alloc_array<double>(capacity));
  qv::unique_block<std::int32_t> ball(qv::alloc_array<std::int32_t>(capacity));
  if (!trial || !ball) return;
  for (int sweep = 1; sweep <= kSweeps; ++sweep) {
    int visited = 0, unmoved = 0;
    double distance = 0;
    for (std::int32_t v = s.first; v <= s.last; ++v) {
      xoqms_vertex &p = m.qvx[v];
      if (s.q1 ? p.complix == -1 : v >= s.box_first && v < s.box_first + 4) continue;
      ++visited;
      int count = 0;
      if (p.complix <= 0 || !gather_ball(w, s, v, ball.get(), capacity, count)) {
        ++unmoved;
        continue;
      }
      double target[2] = {0, 0}, minimum = 1;
      int contributions = 0;
      auto pull = [&](std::int32_t from, double factor) {
        const xoqms_vertex &e = m.qvx[from];
        const double l = factor * Q_EdgeLength(w, e, p);
        target[0] += e.u + (p.u - e.u) / l, target[1] += e.v + (p.v - e.v) / l;
        ++contributions;
      };
      for (int i = 0; i < count; ++i) {
        const xoqms_complix &x = s.cx[ball.get()[i]];
        const int k = corner_of(x, v);
        pull(x.vertex[(k + 1) % x.corner_count], s.edge_factor);
        if (x.corner_count == 4) pull(x.vertex[(k + 2) % 4], s.diagonal_factor);
        if (!s.q1 || x.degenerate == 0) minimum = std::min(minimum, x.quality);
      }
      target[0] /= contributions, target[1] /= contributions;
      const double threshold = std::max(kFloor, kThresholdFactor * minimum);
      if (w->xo2d.verb > 49 && v % 50000 == 0)
        xoqms_say(w, 49, "k --> %d, %lf %lf\n", v, target[0], target[1]);
      bool moved = false;
      double step = kFirstStep;
      for (int t = 0; t < kTrials && !moved; ++t, step -= kStepDecrease) {
        const double candidate[2] = {p.u + step * (target[0] - p.u), p.v + step * (target[1] - p.v)};
        bool accepted = true;
        for (int i = 0; i < count && accepted; ++i) {
          const xoqms_complix &x = s.cx[ball.get()[i]];
          const int k = corner_of(x, v);
          double q;
          if (x.corner_count == 4) {
            int nonconvex = 0;
            q = Q_MovedQuadQuality(w, candidate, v, x.vertex[(k + 1) % 4], x.vertex[(k + 2) % 4],
                                   x.vertex[(k + 3) % 4], nonconvex);
            accepted = !s.q1 || nonconvex <= 1;
          } else {
            q = Q_TriangleQualityPoint(w, candidate, p, m.qvx[x.vertex[(k + 1) % 3]],
                                       m.qvx[x.vertex[(k + 2) % 3]]);
            accepted = !s.q1 || q >= 0;
          }
          accepted = accepted && q >= threshold;
          trial.get()[i] = q;
        }
        if (!accepted) continue;
        distance += std::hypot(candidate[0] - p.u, candidate[1] - p.v);
        p.u = candidate[0], p.v = candidate[1];
        for (int i = 0; i < count; ++i) s.cx[ball.get()[i]].quality = trial.get()[i];
        moved = true;
      }
      if (!moved) ++unmoved;
    }
    xoqms_say(w, 49, "move %2d --> %8d   %8d    %lf\n", sweep, visited, unmoved, distance);
  }
}

}  // namespace

void Q_GeometryOptimization(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** geometry optimization **********\n");
  smooth(w, {m.cx, m.ncx, m.nbv + 1, m.nv - 4, 0, 2, kDiagonalFactor, true});
}

void Q_ComplixBisOptimization(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< COMPLIX BIS OPTIMIZATION >>>>>>>>>>\n");
  smooth(w, {m.cbx, m.ncbx, m.nbv + 1, m.nv, m.nv_read - 3, 1, kDiagonalBisFactor, false});
}
