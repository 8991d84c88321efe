#include "common/predicates/surface_shells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <utility>

#include "common/containers/union_find.h"

namespace qv {

namespace {

struct side {
  int lo, hi, triangle;
  bool forward;
  bool operator<(const side &o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
};

struct shell {
  std::vector<int> triangles;
  std::array<double, 6> box{HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  double six_volume = 0;
  int depth = 0;
};

const double *at(const double *xyz, int v) { return xyz + 3 * static_cast<std::ptrdiff_t>(v - 1); }

// Solid angle of the shell's triangles seen from p, over 4 pi: about +-1
// for a point inside a closed shell, about 0 outside (the point is on no
// triangle, shells being disjoint).
double winding(const double *xyz, const int *corners, const shell &s, const double *p) {
  double total = 0;
  for (int t : s.triangles) {
    const int *c = corners + 3 * static_cast<std::ptrdiff_t>(t);
    double a[3], b[3], d[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = at(xyz, c[0])[k] - p[k];
      b[k] = at(xyz, c[1])[k] - p[k];
      d[k] = at(xyz, c[2])[k] - p[k];
    }
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    const double ld = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double triple = a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                          a[2] * (b[0] * d[1] - b[1] * d[0]);
    const double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double ad = a[0] * d[0] + a[1] * d[1] + a[2] * d[2];
    const double bd = b[0] * d[0] + b[1] * d[1] + b[2] * d[2];
    total += 2 * std::atan2(triple, la * lb * ld + ab * ld + ad * lb + bd * la);
  }
  return total / (4 * M_PI);
}

bool box_inside(const std::array<double, 6> &inner, const std::array<double, 6> &outer) {
  for (int k = 0; k < 3; ++k)
    if (inner[k] < outer[k] || inner[k + 3] > outer[k + 3]) return false;
  return true;
}

}  // namespace

int read_surface_shells(const double *xyz, int nv, const int *corners, int nt, surface_shells &found) {
  found = {};
  if (!xyz || !corners || nv <= 0 || nt <= 0) return 0;
  try {
    for (long i = 0; i < 3L * nt; ++i)
      if (corners[i] < 1 || corners[i] > nv) return 0;
    // Triangles join across each edge they share; an edge of one or of
    // more than two triangles, or run the same way by both, ends the search.
    std::vector<side> sides;
    sides.reserve(3 * static_cast<std::size_t>(nt));
    for (int t = 0; t < nt; ++t)
      for (int k = 0; k < 3; ++k) {
        const int u = corners[3 * t + k], v = corners[3 * t + (k + 1) % 3];
        if (u == v) return 0;
        sides.push_back({std::min(u, v), std::max(u, v), t, u < v});
      }
    std::sort(sides.begin(), sides.end());
    std::vector<int> parent(static_cast<std::size_t>(nt));
    for (int t = 0; t < nt; ++t) parent[static_cast<std::size_t>(t)] = t;
    for (std::size_t i = 0; i < sides.size(); i += 2) {
      if (i + 1 == sides.size() || sides[i + 1].lo != sides[i].lo || sides[i + 1].hi != sides[i].hi) return 0;
      if (i + 2 < sides.size() && sides[i + 2].lo == sides[i].lo && sides[i + 2].hi == sides[i].hi) return 0;
      if (sides[i].forward == sides[i + 1].forward) return 0;
      // The lower triangle stays the root: shells come out in seed order.
      union_join(parent, sides[i].triangle, sides[i + 1].triangle);
    }
    sides = {};
    // A set's root is its first triangle, met before the others: its entry
    // holds the shell when they ask.
    found.shell_of.assign(static_cast<std::size_t>(nt), -1);
    std::vector<shell> shells;
    for (int t = 0; t < nt; ++t) {
      int &s = found.shell_of[static_cast<std::size_t>(union_root(parent, t))];
      if (s < 0) s = static_cast<int>(shells.size()), shells.emplace_back();
      found.shell_of[static_cast<std::size_t>(t)] = s;
      shell &h = shells[static_cast<std::size_t>(s)];
      h.triangles.push_back(t);
      const int *c = corners + 3 * t;
      const double *p[3] = {at(xyz, c[0]), at(xyz, c[1]), at(xyz, c[2])};
      for (const double *q : p)
        for (int k = 0; k < 3; ++k) h.box[k] = std::min(h.box[k], q[k]), h.box[k + 3] = std::max(h.box[k + 3], q[k]);
    }
    for (shell &h : shells) {
      // Volumes taken about the shell's own centre keep far-off shells exact.
      const double o[3] = {(h.box[0] + h.box[3]) / 2, (h.box[1] + h.box[4]) / 2, (h.box[2] + h.box[5]) / 2};
      for (int t : h.triangles) {
        const int *c = corners + 3 * t;
        double a[3], b[3], d[3];
        for (int k = 0; k < 3; ++k)
          a[k] = at(xyz, c[0])[k] - o[k], b[k] = at(xyz, c[1])[k] - o[k], d[k] = at(xyz, c[2])[k] - o[k];
        h.six_volume += a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                        a[2] * (b[0] * d[1] - b[1] * d[0]);
      }
    }
    // The centre of a shell's first triangle lies inside the shells around
    // it, and on no other shell: the shells are disjoint.
    if (shells.size() > 1)
      for (shell &inner : shells) {
        const int *c = corners + 3 * inner.triangles[0];
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = (at(xyz, c[0])[k] + at(xyz, c[1])[k] + at(xyz, c[2])[k]) / 3;
        for (const shell &outer : shells)
          if (&outer != &inner && box_inside(inner.box, outer.box) && std::fabs(winding(xyz, corners, outer, p)) > 0.5)
            ++inner.depth;
      }
    found.shells.reserve(shells.size());
    for (const shell &h : shells) {
      // A shell looking out of what it encloses has a positive volume.
      const int inside = h.six_volume > 0 ? -1 : 1;
      // The region just outside it is inside `depth` shells: a skin when that region is not solid.
      const bool skin = !region_is_solid(h.depth);
      found.shells.push_back({h.triangles[0] + 1, h.depth, skin ? inside : -inside});
      if (skin) found.solids.push_back({h.triangles[0] + 1, inside});
    }
    return 1;
  } catch (const std::bad_alloc &) {
    found = {};
    return -5;
  }
}

std::vector<solid_shell> find_solid_shells(const double *xyz, int nv, const int *corners, int nt) {
  surface_shells found;
  if (read_surface_shells(xyz, nv, corners, nt, found) != 1 || found.solids.size() < 2) return {};
  return std::move(found.solids);
}

}  // namespace qv
