// Corner repairs of one invalid ten-node element: its free edge nodes are
// moved on a working copy of the element (local points 1-4 the vertices,
// 5-10 the nodes N1..N6) and written back to COOR only when a move is kept.
// Vertices never move here, and JAC is left to the caller: a call can write
// nodes whatever its flag says, so the caller refreshes the values around
// the element after every call.

#include <cmath>

#include "common/numerics/vec.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

constexpr kint kLocalVertices[4] = {1, 2, 3, 4};
constexpr kint kLocalNodes[6] = {5, 6, 7, 8, 9, 10};

// Node slots (0-based, N1..N6) at each corner, in the pull order.
constexpr const auto &kCornerNodes = kP2EdgesAtVertex;

struct Element {
  kint k, e;
  const kint *verts, *nodes;
  double *COOR;
  double local[30];

  Element(kint k_, kint e_, const kint *v, const kint *n, double *c) : k(k_), e(e_), verts(v), nodes(n), COOR(c) {
    for (int i = 0; i < 4; ++i) set(i + 1, global(verts[i]));
    for (int j = 0; j < 6; ++j) set(j + 5, global(nodes[j]));
  }
  qv::vec3 global(kint p) const {
    const double *a = COOR + 3 * (p - 1);
    return {a[0], a[1], a[2]};
  }
  qv::vec3 get(kint p) const { return {local[3 * (p - 1)], local[3 * (p - 1) + 1], local[3 * (p - 1) + 2]}; }
  void set(kint p, const qv::vec3 &v) {
    double *a = local + 3 * (p - 1);
    a[0] = v.x, a[1] = v.y, a[2] = v.z;
  }
  // Local point 5 + slot to COOR, or back from it.
  void write(int slot) {
    const qv::vec3 v = get(slot + 5);
    double *a = COOR + 3 * (nodes[slot] - 1);
    a[0] = v.x, a[1] = v.y, a[2] = v.z;
  }
  void restore(int slot) { set(slot + 5, global(nodes[slot])); }
  double value() const {
    double low = 0, v = 0;
    p2_jacobian_bounds(k, e, kLocalNodes, kLocalVertices, local, low, v);
    return v;
  }
  // The local end points of node slot j.
  kint end(int j, int which) const { return kP2EdgeEnds[j][which] + 1; }
};

qv::vec3 midpoint(const Element &w, kint a, kint b) { return (w.get(a) + w.get(b)) * 0.5; }

}  // namespace

void p2_pull_node_to_midpoint(const kint &k, const kint &A, const kint &B, const kint &NODE, double *LOCAL,
                              const kint &, const double &BEFORE, const kint &E, const kint *VERTS,
                              const kint *NODES, kint &FLAG) {
  auto get = [&](kint p) { return qv::vec3{LOCAL[3 * (p - 1)], LOCAL[3 * (p - 1) + 1], LOCAL[3 * (p - 1) + 2]}; };
  auto set = [&](const qv::vec3 &v) {
    double *a = LOCAL + 3 * (NODE - 1);
    a[0] = v.x, a[1] = v.y, a[2] = v.z;
  };
  auto value = [&] {
    double low = 0, v = 0;
    p2_jacobian_bounds(k, E, NODES, VERTS, LOCAL, low, v);
    return v;
  };
  const qv::vec3 target = (get(A) + get(B)) * 0.5;
  FLAG = 0;
  double best = BEFORE, f = 0.75;
  int tries = 0;
  qv::vec3 before;
  for (;;) {
    before = get(NODE);
    set(before * f + target * (1 - f));
    const double a = value();
    if (a >= 0) break;
    ++tries;
    if (a > 0.95 * best) {
      best = a;
      f = 0.75;  // a quarter of what is left
    } else {
      f = 0.25;  // three quarters of it
    }
    if (tries > 9) return;
  }
  FLAG = 1;
  // Give back as much of the pull as stays valid.
  const qv::vec3 kept = get(NODE);
  set((kept + before) * 0.5);
  if (value() >= 0) return;
  set(kept * 0.75 + before * 0.25);
  if (value() >= 0) return;
  set(kept);
}

void p2_fix_corner_pair(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX,
                        double *COOR, const char *, kint &CORNER, kint &FLAG) {
  Element w(k, E, VERTS, NODES, COOR);
  double corner[4];
  for (kint c = 1; c <= 4; ++c) p2_corner_jacobian(k, E, kLocalNodes, kLocalVertices, "NOEUDS", w.local, c, corner[c - 1]);

  // The corner pairs in order and the node between them.
  static constexpr int kPairs[6][3] = {{0, 1, 0}, {0, 2, 2}, {0, 3, 3}, {1, 2, 1}, {1, 3, 4}, {2, 3, 5}};
  const int *pair = nullptr;
  for (const auto &p : kPairs)
    if (corner[p[0]] <= 0 && corner[p[1]] <= 0) {
      pair = p;
      break;
    }
  if (!pair) return;

  const int between = pair[2];
  if (NODES[between] > NVFIX) {
    const double v0 = w.value();
    const kint p = between + 5;
    w.set(p, w.get(p) * 0.75 + midpoint(w, pair[0] + 1, pair[1] + 1) * 0.25);
    if (w.value() > 0.95 * v0) {
      FLAG = 1;
      w.write(between);
    } else {
      FLAG = 0;
      w.restore(between);
    }
  }

  for (kint c = 1; c <= 4; ++c) {
    const double vk = w.value();
    if (vk >= 0) continue;
    for (int slot : kCornerNodes[c - 1]) {
      if (NODES[slot] <= NVFIX) continue;
      CORNER = c;
      const kint a = w.end(slot, 0), b = w.end(slot, 1), node = slot + 5;
      p2_pull_node_to_midpoint(k, a, b, node, w.local, node, vk, E, kLocalVertices, kLocalNodes, FLAG);
      if (FLAG == 1) {
        w.write(slot);
        break;
      }
      w.restore(slot);
    }
  }
}

void p2_fix_corner(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX,
                   double *COOR, const char *, const kint &CORNER, kint &FLAG) {
  // P, Q, R at each corner: node slot and local number of the edge's other end.
  static constexpr int kNodes[4][3][2] = {{{0, 2}, {3, 4}, {2, 3}},
                                          {{0, 1}, {1, 3}, {4, 4}},
                                          {{1, 2}, {2, 1}, {5, 4}},
                                          {{3, 1}, {4, 2}, {5, 3}}};
  if (CORNER < 1 || CORNER > 4) {
    FLAG = 0;
    return;
  }
  const bool pull = FLAG == 10;
  FLAG = 0;
  Element w(k, E, VERTS, NODES, COOR);
  const auto &at = kNodes[CORNER - 1];
  const kint vertex = CORNER;
  const qv::vec3 V = w.get(vertex);
  bool fixed[3];
  int nfixed = 0;
  for (int i = 0; i < 3; ++i) nfixed += (fixed[i] = NODES[at[i][0]] <= NVFIX) ? 1 : 0;

  if (pull) {
    for (int i = 0; i < 3; ++i) {
      if (fixed[i]) continue;
      const int slot = at[i][0];
      const kint node = slot + 5, other = at[i][1];
      const double before = w.value();
      p2_pull_node_to_midpoint(k, vertex, other, node, w.local, node, before, E, kLocalVertices, kLocalNodes, FLAG);
      if (FLAG == 1) {
        w.write(slot);
        return;
      }
      w.restore(slot);
    }
    return;
  }

  auto offset = [&](int i) { return (w.get(at[i][0] + 5) * 2.0 - V - w.get(at[i][1])) * 0.5; };
  auto control = [&](int i) { return (w.get(at[i][0] + 5) * 4.0 - w.get(at[i][1]) - V) * 0.5; };
  auto move = [&](int i, const qv::vec3 &d) { w.set(at[i][0] + 5, w.get(at[i][0] + 5) + d); };

  if (nfixed == 3) return;

  if (nfixed == 2) {
    int x = 0;
    while (fixed[x]) ++x;
    const int y = (x + 1) % 3, z = (x + 2) % 3;
    const qv::vec3 curved = qv::cross(control(y) - V, control(z) - V);
    const qv::vec3 flat = qv::cross(w.get(at[y][1]) - V, w.get(at[z][1]) - V);
    const double norms = qv::norm(curved) * qv::norm(flat);
    if (!(norms > 0) || qv::dot(curved, flat) <= 0.0175 * norms) return;
    const qv::vec3 D = (offset(y) + offset(z)) * 0.5 - curved * 0.01;
    double best = w.value(), step = 0.001;
    int limit = 100, tries = 0;
    for (;;) {
      move(x, D * step);
      const double a = w.value();
      if (a > 0) {
        FLAG = 1;
        w.write(at[x][0]);
        return;
      }
      ++tries;
      if (a > best) {
        if (limit < 120) ++limit;
        if (a > 0.9 * best) {
          best = a;
          w.write(at[x][0]);
        }
        if (tries > limit) return;
        step = 1.05 * std::abs(step);
      } else {
        if ((tries > 20 && step < 0) || tries > limit) return;
        step = -1.05 * step;  // reverse and lengthen
      }
    }
  }

  if (nfixed == 1) {
    int fixed_one = 0;
    while (!fixed[fixed_one]) ++fixed_one;
    const qv::vec3 d = offset(fixed_one);
    double best = w.value(), step = 0.001;
    int limit = 100, tries = 0;
    for (;;) {
      for (int i = 0; i < 3; ++i)
        if (!fixed[i]) move(i, d * step);
      const double a = w.value();
      if (a > 0) {
        FLAG = 1;
        for (int i = 0; i < 3; ++i)
          if (!fixed[i]) w.write(at[i][0]);
        return;
      }
      ++tries;
      if (a <= best) {
        if ((tries > 10 && step < 0) || tries > limit) return;
        step = -0.5 * step;  // back by half
      } else {
        if (limit < 120) ++limit;
        if (tries > limit) return;
        best = a;
        step = 1.05 * std::abs(step);
      }
    }
  }

  // None fixed: the three nodes spread apart by fixed steps.
  const qv::vec3 P = w.get(at[0][0] + 5), Q = w.get(at[1][0] + 5), R = w.get(at[2][0] + 5);
  const qv::vec3 s1 = (Q - P) * 0.01, s2 = (R - P) * 0.01, s3 = (R - Q) * 0.01;
  double previous = w.value();
  for (int moves = 0; moves < 101;) {
    move(0, (s1 + s2) * -1.0);
    move(1, s1 - s3);
    move(2, s2 + s3);
    const double a = w.value();
    if (a <= 0.9 * previous) return;
    FLAG = 1;
    for (int i = 0; i < 3; ++i) w.write(at[i][0]);
    previous = a;
    ++moves;
  }
}

}  // namespace qv::tetra
