// The seven node corrections of invalid ten-node elements: each visits the
// invalid elements in alternating passes and moves one kind of point by
// small trial steps, a step kept only when it lowers the negative Jacobian
// sum of the elements around the moved point. p2baso, p2cnso and p2paso
// move vertices (towards the nodes around them, towards the element's own
// nodes at the vertex, along the opposite face's normal); p2cofa, p2cou1,
// p2cou2 and p2eqar move edge nodes (along the face normals, away from the
// edge's midpoint, towards the opposite node, away from the nodes beside).

#include <algorithm>
#include <array>

#include "common/numerics/vec.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// The node slots at each vertex slot, and the node opposite each node.
constexpr const auto &kNodesAtVertex = kP2EdgesAtVertex;
constexpr int kOppositeNode[6] = {5, 3, 4, 1, 2, 0};

struct Rule {
  const char *text;
  bool vertex;        // moves vertices (ball) or edge nodes (shell)
  int trials;
  double refusal;     // w := refusal x w after a refused trial
  bool clear_counts;  // accepted and K left when no element around is invalid (else when S = 0)
  bool output_unit;   // count line to the output unit word, else the standard output
};

constexpr Rule kBaso{" -- p2baso, # of node corrections ", true, 10, -0.75, true, false};
constexpr Rule kCnso{" -- p2cnso, # of node corrections", true, 30, -0.75, true, false};
constexpr Rule kPaso{"-- p2paso, # of node corrections", true, 16, -0.5, false, false};
constexpr Rule kCofa{" -- p2cofa, # of node corrections ", false, 25, -0.5, false, false};
constexpr Rule kCou1{" -- p2cou1, # of node corrections ", false, 7, -0.5, false, true};
constexpr Rule kCou2{" -- p2cou2, # of node corrections ", false, 9, -0.5, false, true};
constexpr Rule kEqar{" -- p2eqar, # of node corrections ", false, 10, -1.1, true, false};

qv::vec3 at(const double *X, kint p) {
  const double *a = X + 3 * (p - 1);
  return {a[0], a[1], a[2]};
}
void put(double *X, kint p, const qv::vec3 &v) {
  double *a = X + 3 * (p - 1);
  a[0] = v.x, a[1] = v.y, a[2] = v.z;
}

struct Corrector {
  kint k;
  const Rule &rule;
  const kint *ELEM, *NEIG, *NODES;
  double *COOR, *JAC;
  kint NVFIX;
  kint *MARK = nullptr, *STAMP = nullptr;
  std::array<kint, 1024> list{};
  std::array<double, 1024> fresh{};
  kint len = 0;

  const kint *vertices(kint e) const { return ELEM + 4 * (e - 1); }
  const kint *nodes(kint e) const { return NODES + 6 * (e - 1); }

  // The negative sum of the listed elements on the current coordinates.
  double negative_sum(int &invalid) {
    double s = 0;
    invalid = 0;
    for (kint i = 0; i < len; ++i) {
      const kint e = list[i];
      double low = 0;
      p2_jacobian_bounds(k, e, nodes(e), vertices(e), COOR, low, fresh[i]);
      if (fresh[i] <= 0) s += fresh[i], ++invalid;
    }
    return s;
  }

  // The trials of one node: MOVE(w, saved) places the NP points from their
  // saved (last accepted) positions. True when K's treatment ends.
  template <class Move>
  bool trials(int np, const kint *points, double w, bool strict, kint &count, Move move) {
    int invalid = 0;
    double s0 = negative_sum(invalid);
    std::array<qv::vec3, 4> saved;
    for (int t = 0; t < rule.trials; ++t) {
      for (int i = 0; i < np; ++i) saved[i] = at(COOR, points[i]);
      move(w, saved);
      const double s = negative_sum(invalid);
      const bool better = p2_correction_kept(s, s0, strict);
      if (better || (rule.clear_counts && invalid == 0)) {
        ++count;
        for (kint i = 0; i < len; ++i) JAC[list[i] - 1] = fresh[i];
        if (rule.clear_counts ? invalid == 0 : s == 0) return true;
        s0 = s;
      } else {
        for (int i = 0; i < np; ++i) put(COOR, points[i], saved[i]);
        w *= rule.refusal;
      }
    }
    return false;
  }

  // The vertex movers on element K.
  void vertex_treatment(kint K, double step, kint &count) {
    const kint *v = vertices(K), *n = nodes(K);
    for (int s = 0; s < 4; ++s) {
      const kint p = v[s];
      if (p <= NVFIX) continue;
      const kint cap = 1024;
      boulem(k, ELEM, NEIG, p, K, list.data(), len, cap, MARK, *STAMP);
      if (len == 0) continue;
      const qv::vec3 p0 = at(COOR, p);
      kint points[4] = {p, 0, 0, 0};
      int np = 1;
      bool done = false;
      if (&rule == &kBaso) {
        // Towards the mean of the nodes at p in every element of its ball.
        qv::vec3 t{0, 0, 0};
        for (kint i = 0; i < len; ++i) {
          const kint *lv = vertices(list[i]), *ln = nodes(list[i]);
          const int ls = static_cast<int>(std::find(lv, lv + 4, p) - lv);
          for (int j : kNodesAtVertex[ls & 3]) t = t + at(COOR, ln[j]);
        }
        t = t * (1.0 / (3.0 * static_cast<double>(len)));
        done = trials(np, points, step, false, count, [&](double w, const std::array<qv::vec3, 4> &from) {
          put(COOR, p, from[0] * (1 - w) + t * w);
        });
      } else if (&rule == &kCnso) {
        qv::vec3 g{0, 0, 0};
        for (int j : kNodesAtVertex[s]) g = g + at(COOR, n[j]);
        const qv::vec3 d = g * (1.0 / 3.0) - p0;
        done = trials(np, points, step, false, count,
                      [&](double w, const std::array<qv::vec3, 4> &from) { put(COOR, p, from[0] + w * d); });
      } else {
        // Along the normal of the face opposite p (pointing towards p at V2..V4,
        // away from it at V1), the free nodes at p following by a quarter.
        const qv::vec3 a = at(COOR, v[0]), b = at(COOR, v[1]), c = at(COOR, v[2]), d = at(COOR, v[3]);
        const qv::vec3 normal = s == 0   ? qv::cross(c - b, d - b)
                                : s == 1 ? qv::cross(c - a, d - a)
                                : s == 2 ? qv::cross(d - a, b - a)
                                         : qv::cross(b - a, c - a);
        for (int j : kNodesAtVertex[s])
          if (n[j] > NVFIX) points[np++] = n[j];
        done = trials(np, points, step, false, count, [&](double w, const std::array<qv::vec3, 4> &from) {
          put(COOR, p, from[0] + w * normal);
          for (int i = 1; i < np; ++i) put(COOR, points[i], from[i] + (0.25 * w) * normal);
        });
      }
      if (done) return;
    }
  }

  // One edge node of K along a fixed direction; true when K is done.
  bool node_trials(kint K, int j, double step, bool strict, kint &count, const qv::vec3 *fixed_direction) {
    const kint q = nodes(K)[j];
    if (q <= NVFIX) return false;
    const kint *v = vertices(K);
    const kint a = v[kP2EdgeEnds[j][0]], b = v[kP2EdgeEnds[j][1]];
    const kint cap = 36;
    tet_edge_shell_checked(k, K, a, b, ELEM, NEIG, len, cap, list.data());
    if (len == 0) return false;
    const qv::vec3 p0 = at(COOR, q), opposite = at(COOR, nodes(K)[kOppositeNode[j]]);
    qv::vec3 d{0, 0, 0};
    if (fixed_direction != nullptr) {
      d = *fixed_direction;
    } else if (&rule == &kCou1) {
      d = p0 - (at(COOR, a) + at(COOR, b)) * 0.5;
      if (qv::norm2(d) <= 0.0001) d = opposite - p0;
    } else if (&rule == &kCou2) {
      d = opposite - p0;
    } else {
      qv::vec3 mean{0, 0, 0};
      for (int i = 0; i < 6; ++i)
        if (i != j && i != kOppositeNode[j]) mean = mean + at(COOR, nodes(K)[i]);
      d = p0 - mean * 0.25;
    }
    const kint points[1] = {q};
    return trials(1, points, step, strict, count,
                  [&](double w, const std::array<qv::vec3, 4> &from) { put(COOR, q, from[0] + w * d); });
  }

  void node_treatment(kint K, double step, kint &count) {
    if (&rule == &kCofa) {
      for (int f = 0; f < 4; ++f) {
        const kint *v = vertices(K);
        const qv::vec3 p1 = at(COOR, v[0]), p2 = at(COOR, v[1]), p3 = at(COOR, v[2]), p4 = at(COOR, v[3]);
        const qv::vec3 normal = f == 0   ? qv::cross(p2 - p1, p3 - p1)
                                : f == 1 ? qv::cross(p3 - p2, p4 - p2)
                                : f == 2 ? qv::cross(p1 - p3, p4 - p3)
                                         : qv::cross(p1 - p4, p2 - p4);
        // N4 keeps any improvement, the others need half a percent.
        for (int j = 0; j < 6; ++j)
          if (node_trials(K, j, step, j == 3, count, &normal)) return;
      }
      return;
    }
    for (int j = 0; j < 6; ++j)
      if (node_trials(K, j, step, false, count, nullptr)) return;
  }
};

void count_line(kint k, const Rule &rule, kint corrections, kint status) {
  const KernelRecord &r = tet_sd_record(k);
  const kint unit = rule.output_unit ? r.m_utvor1.IMPRIM : KernelUnits::kStandardOutput;
  tet_unit_write(k, unit, KernelLine().text(rule.text).integer(corrections).text(" #<0 ").integer(status).view());
}

void correct(const kint &k, const Rule &rule, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC,
             double *COOR, const kint &NV, const kint &NVFIX, const kint *NODES, const char *&MODE,
             const double &STEP, kint *MARK, kint *STAMP, kint &CHANGED, kint &STATUS) {
  const KernelRecord &r = tet_sd_record(k);
  MODE = "NOEUDS";
  CHANGED = 0;
  if (rule.vertex) ++*STAMP;
  kint previous = STATUS;
  const bool print = r.m_utvor1.IMPREA == 5 || r.m_utvor1.IMPRE < 0;
  Corrector c{k, rule, ELEM, NEIG, NODES, COOR, JAC, NVFIX, MARK, STAMP};
  const kint threshold = p2_node_correction_threshold(NV, rule.vertex);
  for (kint pass = 0, progress = 0;; ++pass) {
    // First pass from the last element to the first, then back.
    const bool down = pass % 2 == 0;
    STATUS = 0;
    kint count = 0;
    for (kint i = 0; i < NT; ++i) {
      const kint K = down ? NT - i : i + 1;
      if (JAC[K - 1] > 0) continue;
      ++STATUS;
      if (rule.vertex)
        c.vertex_treatment(K, STEP, count);
      else
        c.node_treatment(K, STEP, count);
    }
    CHANGED += count;
    if (rule.vertex && print && count > 0) count_line(k, rule, count, STATUS);
    if (count == 0) break;
    ++progress;
    if (progress <= 30 && STATUS < previous) {
      previous = STATUS;
      continue;
    }
    // Stagnation: few corrections for the mesh's size end the call.
    if (count <= threshold || progress > 30) break;
    previous = STATUS;
  }
  if (!rule.vertex && print && CHANGED != 0) count_line(k, rule, CHANGED, STATUS);
}

}  // namespace

bool p2_correction_kept(double s, double s0, bool strict) { return strict ? s > s0 : s > 0.995 * s0; }

kint p2_node_correction_threshold(kint NV, bool vertex_movers) {
  return std::max<kint>(2, NV / (vertex_movers ? 10000 : 100));
}

void p2baso(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &NV, const kint &, const kint &NVFIX, const kint *NODES, const char *&MODE, const kint *,
            const kint *, const double &STEP, kint *MARK, kint &STAMP, const kint &, kint &CHANGED, kint &STATUS) {
  correct(k, kBaso, ELEM, NEIG, NT, JAC, COOR, NV, NVFIX, NODES, MODE, STEP, MARK, &STAMP, CHANGED, STATUS);
}
void p2cnso(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &NV, const kint &, const kint &NVFIX, const kint *NODES, const char *&MODE, const kint *,
            const kint *, const double &STEP, kint *MARK, kint &STAMP, const kint &, kint &CHANGED, kint &STATUS) {
  correct(k, kCnso, ELEM, NEIG, NT, JAC, COOR, NV, NVFIX, NODES, MODE, STEP, MARK, &STAMP, CHANGED, STATUS);
}
void p2paso(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &NV, const kint &, const kint &NVFIX, const kint *NODES, const char *&MODE, const kint *,
            const kint *, const double &STEP, kint *MARK, kint &STAMP, const kint &, kint &CHANGED, kint &STATUS) {
  correct(k, kPaso, ELEM, NEIG, NT, JAC, COOR, NV, NVFIX, NODES, MODE, STEP, MARK, &STAMP, CHANGED, STATUS);
}
void p2cofa(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &NV, const kint &, const kint &NVFIX, const kint *NODES, const char *&MODE, const kint *,
            const kint *, const double &STEP, kint &CHANGED, kint &STATUS) {
  correct(k, kCofa, ELEM, NEIG, NT, JAC, COOR, NV, NVFIX, NODES, MODE, STEP, nullptr, nullptr, CHANGED, STATUS);
}
void p2eqar(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &NV, const kint &, const kint &NVFIX, const kint *NODES, const char *&MODE, const kint *,
            const kint *, const double &STEP, kint &CHANGED, kint &STATUS) {
  correct(k, kEqar, ELEM, NEIG, NT, JAC, COOR, NV, NVFIX, NODES, MODE, STEP, nullptr, nullptr, CHANGED, STATUS);
}
void p2cou1(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &NV, const kint &, const kint &NVFIX, const kint *NODES, const char *&MODE,
            const double &STEP, kint &CHANGED, kint &STATUS) {
  correct(k, kCou1, ELEM, NEIG, NT, JAC, COOR, NV, NVFIX, NODES, MODE, STEP, nullptr, nullptr, CHANGED, STATUS);
}
void p2cou2(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &NV, const kint &, const kint &NVFIX, const kint *NODES, const char *&MODE,
            const double &STEP, kint &CHANGED, kint &STATUS) {
  correct(k, kCou2, ELEM, NEIG, NT, JAC, COOR, NV, NVFIX, NODES, MODE, STEP, nullptr, nullptr, CHANGED, STATUS);
}

}  // namespace qv::tetra
