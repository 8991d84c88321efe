#include "common/predicates/surface_shells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <utility>

#include "common/containers/union_find.h"
#include "common/numerics/packed_grid.h"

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

// Every triangle's three sides, ordered by their vertex pairs; false when a
// corner is out of range or a side joins a vertex to itself.
bool sorted_sides(int nv, const int *corners, int nt, std::vector<side> &sides) {
  for (long i = 0; i < 3L * nt; ++i)
    if (corners[i] < 1 || corners[i] > nv) return false;
  sides.clear();
  sides.reserve(3 * static_cast<std::size_t>(nt));
  for (int t = 0; t < nt; ++t)
    for (int k = 0; k < 3; ++k) {
      const int u = corners[3 * t + k], v = corners[3 * t + (k + 1) % 3];
      if (u == v) return false;
      sides.push_back({std::min(u, v), std::max(u, v), t, u < v});
    }
  std::sort(sides.begin(), sides.end());
  return true;
}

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

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Rays off every axis and every diagonal plane, for the nesting: a ray
// cast from a point crosses a closed shell around it an odd number of
// times.
constexpr double kRays[3][3] = {{0.7392, 0.5437, 0.3973}, {-0.3163, 0.8219, -0.4737}, {0.5521, -0.2909, -0.7813}};

// The triangles by the cells of their shadows on the plane across one
// ray's direction, so that a ray meets the triangles of one cell only.
struct ray_grid {
  double d[3], u[3], v[3];
  grid_frame<2> frame;
  std::vector<long long> first;
  std::vector<int> items;

  // False when the shadows would fill more entries than a few for each
  // triangle (long slivers across the grid): the solid angles do then.
  bool build(const double *xyz, int nv, const int *corners, int nt, const double *ray) {
    const double l = std::sqrt(dot3(ray, ray));
    for (int k = 0; k < 3; ++k) d[k] = ray[k] / l;
    // u across d (d is off the axes), v = d x u.
    const double z[3] = {0, 0, 1};
    u[0] = d[1] * z[2] - d[2] * z[1], u[1] = d[2] * z[0] - d[0] * z[2], u[2] = d[0] * z[1] - d[1] * z[0];
    const double lu = std::sqrt(dot3(u, u));
    for (double &c : u) c /= lu;
    v[0] = d[1] * u[2] - d[2] * u[1], v[1] = d[2] * u[0] - d[0] * u[2], v[2] = d[0] * u[1] - d[1] * u[0];
    std::vector<double> shadow(2 * static_cast<std::size_t>(nv));
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int i = 1; i <= nv; ++i) {
      double *q = &shadow[2 * static_cast<std::size_t>(i - 1)];
      q[0] = dot3(at(xyz, i), u), q[1] = dot3(at(xyz, i), v);
      for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], q[k]), hi[k] = std::max(hi[k], q[k]);
    }
    frame.build(lo, hi, nt);
    first.assign(frame.cell_count() + 1, 0);
    const auto each = [&](auto &&enter) {
      for (int t = 0; t < nt; ++t) {
        int a[2], b[2];
        for (int k = 0; k < 2; ++k) {
          double low = HUGE_VAL, high = -HUGE_VAL;
          for (int j = 0; j < 3; ++j) {
            const double x = shadow[2 * static_cast<std::size_t>(corners[3 * t + j] - 1) + static_cast<std::size_t>(k)];
            low = std::min(low, x), high = std::max(high, x);
          }
          a[k] = frame.coordinate(k, low), b[k] = frame.coordinate(k, high);
        }
        enter(a, b, t);
      }
    };
    const long long budget = 16LL * nt + (1 << 20);
    return pack_boxes(
        frame, first.data(), each,
        [&](long long entries) { return entries <= budget && (items.resize(static_cast<std::size_t>(entries)), true); },
        [&](long long slot, int t) { items[static_cast<std::size_t>(slot)] = t; });
  }

  // The shells the ray from p crosses an odd number of times, into
  // CROSSED; false when it passes within rounding of an edge or a vertex
  // (cast another).
  bool cast(const double *xyz, const int *corners, const std::vector<int> &shell_of, const double *p, int own,
            std::vector<int> &crossed) const {
    crossed.clear();
    const double q[2] = {dot3(p, u), dot3(p, v)};
    const std::size_t cell = frame.cell_of(q);
    for (long long i = first[cell]; i < first[cell + 1]; ++i) {
      const int t = items[static_cast<std::size_t>(i)];
      const int shell = shell_of[static_cast<std::size_t>(t)];
      if (shell == own) continue;
      const int *c = corners + 3 * static_cast<std::ptrdiff_t>(t);
      const double *a = at(xyz, c[0]), *b = at(xyz, c[1]), *e = at(xyz, c[2]);
      double e1[3], e2[3], w[3];
      for (int k = 0; k < 3; ++k) e1[k] = b[k] - a[k], e2[k] = e[k] - a[k], w[k] = p[k] - a[k];
      const double h[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
      const double det = dot3(e1, h);
      // A triangle along the ray casts no shadow to cross; its neighbours
      // meet the ray at their shared edges then.
      const double scale = dot3(e1, e1) * std::sqrt(dot3(e2, e2));
      if (!(std::fabs(det) > 1e-12 * scale)) continue;
      const double s = dot3(w, h) / det;
      const double r[3] = {w[1] * e1[2] - w[2] * e1[1], w[2] * e1[0] - w[0] * e1[2], w[0] * e1[1] - w[1] * e1[0]};
      const double t2 = dot3(d, r) / det;
      const double along = dot3(e2, r) / det;
      constexpr double kEdge = 1e-9;
      if (s < -kEdge || t2 < -kEdge || s + t2 > 1 + kEdge || along <= 0) continue;
      if (s < kEdge || t2 < kEdge || s + t2 > 1 - kEdge) return false;
      crossed.push_back(shell);
    }
    std::sort(crossed.begin(), crossed.end());
    std::size_t odd = 0;
    for (std::size_t i = 0; i < crossed.size();) {
      std::size_t j = i;
      while (j < crossed.size() && crossed[j] == crossed[i]) ++j;
      if ((j - i) % 2 == 1) crossed[odd++] = crossed[i];
      i = j;
    }
    crossed.resize(odd);
    return true;
  }
};

}  // namespace

int read_surface_shells(const double *xyz, int nv, const int *corners, int nt, surface_shells &found) {
  found = {};
  if (!xyz || !corners || nv <= 0 || nt <= 0) return 0;
  try {
    // Triangles join across each edge they share; an edge of one or of
    // more than two triangles, or run the same way by both, ends the search.
    std::vector<side> sides;
    if (!sorted_sides(nv, corners, nt, sides)) return 0;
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
    // it, and on no other shell: the shells are disjoint. The solid angles
    // of the shells around its box tell them; past a few shells (a part
    // with many cavities) a ray from it does, through a grid of the
    // triangles' shadows, and the solid angles only where every ray grazes
    // an edge.
    if (shells.size() > 1) {
      ray_grid grids[3];
      int built = 0;
      bool grid = shells.size() > 8;
      std::vector<int> crossed;
      for (std::size_t i = 0; i < shells.size(); ++i) {
        shell &inner = shells[i];
        const int *c = corners + 3 * inner.triangles[0];
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = (at(xyz, c[0])[k] + at(xyz, c[1])[k] + at(xyz, c[2])[k]) / 3;
        bool cast = false;
        for (int r = 0; r < 3 && grid && !cast; ++r) {
          if (r == built) grid = grids[built++].build(xyz, nv, corners, nt, kRays[r]);
          cast = grid && grids[r].cast(xyz, corners, found.shell_of, p, static_cast<int>(i), crossed);
        }
        if (cast) {
          inner.depth = static_cast<int>(crossed.size());
          continue;
        }
        for (const shell &outer : shells)
          if (&outer != &inner && box_inside(inner.box, outer.box) && std::fabs(winding(xyz, corners, outer, p)) > 0.5)
            ++inner.depth;
      }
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

long long count_inward_triangles(const double *xyz, int nv, const int *corners, int nt) {
  if (!xyz || !corners || nv <= 0 || nt <= 0) return 0;
  try {
    // Pieces joined across the sides of two triangles running them
    // opposite ways; a piece with any other side is not closed.
    std::vector<side> sides;
    sides.reserve(3 * static_cast<std::size_t>(nt));
    std::vector<char> faulty(static_cast<std::size_t>(nt), 0);
    for (int t = 0; t < nt; ++t)
      for (int k = 0; k < 3; ++k) {
        const int u = corners[3 * t + k], v = corners[3 * t + (k + 1) % 3];
        if (u < 1 || u > nv || v < 1 || v > nv || u == v) faulty[static_cast<std::size_t>(t)] = 1;
        else sides.push_back({std::min(u, v), std::max(u, v), t, u < v});
      }
    std::sort(sides.begin(), sides.end());
    std::vector<int> parent(static_cast<std::size_t>(nt));
    for (int t = 0; t < nt; ++t) parent[static_cast<std::size_t>(t)] = t;
    for (std::size_t i = 0; i < sides.size();) {
      std::size_t j = i;
      while (j < sides.size() && sides[j].lo == sides[i].lo && sides[j].hi == sides[i].hi) ++j;
      if (j - i == 2 && sides[i].forward != sides[i + 1].forward)
        union_join(parent, sides[i].triangle, sides[i + 1].triangle);
      else
        for (std::size_t k = i; k < j; ++k) faulty[static_cast<std::size_t>(sides[k].triangle)] = 1;
      i = j;
    }
    sides = {};
    std::vector<char> open(static_cast<std::size_t>(nt), 0);
    for (int t = 0; t < nt; ++t)
      if (faulty[static_cast<std::size_t>(t)]) open[static_cast<std::size_t>(union_root(parent, t))] = 1;
    std::vector<int> closed;
    for (int t = 0; t < nt; ++t)
      if (!open[static_cast<std::size_t>(union_root(parent, t))]) closed.insert(closed.end(), corners + 3 * t, corners + 3 * t + 3);
    const int m = static_cast<int>(closed.size() / 3);
    if (m == 0) return 0;
    surface_shells found;
    const int read = read_surface_shells(xyz, nv, closed.data(), m, found);
    if (read != 1) return read < 0 ? read : 0;
    long long inward = 0;
    for (int t = 0; t < m; ++t)
      if (found.shells[static_cast<std::size_t>(found.shell_of[static_cast<std::size_t>(t)])].solid_side > 0) ++inward;
    return inward;
  } catch (const std::bad_alloc &) {
    return -5;
  }
}

namespace {

// The side of triangle t a region lies on: 2 t for the side its normal
// points to, 2 t + 1 the other.
int side_of(int t, bool normal_side) { return 2 * t + (normal_side ? 0 : 1); }

// Signed solid angle of the triangles of a region's boundary seen from p,
// over 4 pi, each taken with the normal pointing out of the region: about
// +-1 inside the region's outer boundary, 0 outside it.
double side_winding(const double *xyz, const int *corners, const std::vector<int> &sides, const double *p) {
  double total = 0;
  for (int sd : sides) {
    const int *c = corners + 3 * static_cast<std::ptrdiff_t>(sd / 2);
    double a[3], b[3], d[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = at(xyz, c[0])[k] - p[k];
      b[k] = at(xyz, c[1])[k] - p[k];
      d[k] = at(xyz, c[2])[k] - p[k];
    }
    const double la = std::sqrt(dot3(a, a)), lb = std::sqrt(dot3(b, b)), ld = std::sqrt(dot3(d, d));
    const double triple = a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                          a[2] * (b[0] * d[1] - b[1] * d[0]);
    const double angle = 2 * std::atan2(triple, la * lb * ld + dot3(a, b) * ld + dot3(a, d) * lb + dot3(b, d) * la);
    total += sd % 2 == 0 ? -angle : angle;
  }
  return total / (4 * M_PI);
}

}  // namespace

int read_surface_solids(const double *xyz, int nv, const int *corners, int nt, std::vector<solid_shell> &solids) {
  solids.clear();
  if (!xyz || !corners || nv <= 0 || nt <= 0) return 0;
  try {
    std::vector<side> sides;
    if (!sorted_sides(nv, corners, nt, sides)) return 0;
    // The sides of the triangles joined where they face one region: around
    // each edge a -> b (a the lower number) the triangles by their angle
    // about b - a, each wedge between two neighbours one region. A
    // triangle run a -> b has its normal towards the next one by angle.
    std::vector<int> parent(2 * static_cast<std::size_t>(nt));
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<int>(i);
    bool shared = false;
    std::vector<std::pair<double, int>> fan;
    for (std::size_t i = 0; i < sides.size();) {
      std::size_t j = i + 1;
      while (j < sides.size() && sides[j].lo == sides[i].lo && sides[j].hi == sides[i].hi) ++j;
      const std::size_t k = j - i;
      if (k < 2) return 0;
      shared = shared || k > 2;
      const double *a = at(xyz, sides[i].lo), *b = at(xyz, sides[i].hi);
      double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const double length = std::sqrt(dot3(d, d));
      for (double &x : d) x /= length;
      fan.clear();
      double u[3] = {0, 0, 0}, w[3] = {0, 0, 0};
      for (std::size_t m = i; m < j; ++m) {
        const int *c = corners + 3 * static_cast<std::ptrdiff_t>(sides[m].triangle);
        int third = c[0];
        for (int q = 0; q < 3; ++q)
          if (c[q] != sides[i].lo && c[q] != sides[i].hi) third = c[q];
        double h[3];
        for (int q = 0; q < 3; ++q) h[q] = at(xyz, third)[q] - a[q];
        const double along = dot3(h, d);
        for (int q = 0; q < 3; ++q) h[q] -= along * d[q];
        const double lh = std::sqrt(dot3(h, h));
        if (!(lh > 1e-12 * length)) return 0;
        if (m == i) {
          for (int q = 0; q < 3; ++q) u[q] = h[q] / lh;
          w[0] = d[1] * u[2] - d[2] * u[1], w[1] = d[2] * u[0] - d[0] * u[2], w[2] = d[0] * u[1] - d[1] * u[0];
        }
        fan.emplace_back(std::atan2(dot3(h, w), dot3(h, u)), static_cast<int>(m));
      }
      std::sort(fan.begin(), fan.end());
      for (std::size_t m = 0; m < k; ++m) {
        const side &from = sides[static_cast<std::size_t>(fan[m].second)];
        const side &to = sides[static_cast<std::size_t>(fan[(m + 1) % k].second)];
        const double gap = m + 1 < k ? fan[m + 1].first - fan[m].first : fan[0].first + 2 * M_PI - fan[m].first;
        // Two triangles along one half-plane: no wedge between them to tell.
        if (k > 2 && !(gap > 1e-9)) return 0;
        union_join(parent, side_of(from.triangle, from.forward), side_of(to.triangle, !to.forward));
      }
      i = j;
    }
    if (!shared) return 0;
    // Each set of sides bounds one region: its outer boundary when the
    // volume it encloses, the normals out of the region, is positive; a
    // boundary inside the region otherwise (a cavity's, or the outside's).
    const int count = 2 * nt;
    std::vector<int> set_of(static_cast<std::size_t>(count), -1), first_side;
    std::vector<std::vector<int>> members;
    for (int sd = 0; sd < count; ++sd) {
      int &s = set_of[static_cast<std::size_t>(union_root(parent, sd))];
      if (s < 0) s = static_cast<int>(members.size()), members.emplace_back(), first_side.push_back(sd);
      set_of[static_cast<std::size_t>(sd)] = s;
      members[static_cast<std::size_t>(s)].push_back(sd);
    }
    const std::size_t sets = members.size();
    std::vector<double> six_volume(sets, 0);
    std::vector<std::array<double, 6>> box(sets, {HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL});
    for (std::size_t s = 0; s < sets; ++s) {
      for (int sd : members[s])
        for (int q = 0; q < 3; ++q) {
          const double *p = at(xyz, corners[3 * (sd / 2) + q]);
          for (int k = 0; k < 3; ++k) box[s][k] = std::min(box[s][k], p[k]), box[s][k + 3] = std::max(box[s][k + 3], p[k]);
        }
      const double o[3] = {(box[s][0] + box[s][3]) / 2, (box[s][1] + box[s][4]) / 2, (box[s][2] + box[s][5]) / 2};
      for (int sd : members[s]) {
        const int *c = corners + 3 * (sd / 2);
        double a[3], b[3], d[3];
        for (int k = 0; k < 3; ++k)
          a[k] = at(xyz, c[0])[k] - o[k], b[k] = at(xyz, c[1])[k] - o[k], d[k] = at(xyz, c[2])[k] - o[k];
        const double v = a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                         a[2] * (b[0] * d[1] - b[1] * d[0]);
        six_volume[s] += sd % 2 == 0 ? -v : v;
      }
    }
    // Regions: one per outer boundary, and the outside (the last); an inner
    // boundary belongs to the smallest outer boundary around it, seen from
    // a point just off its first side, in the region.
    std::vector<int> region(sets, -1);
    int regions = 0;
    for (std::size_t s = 0; s < sets; ++s)
      if (six_volume[s] > 0) region[s] = regions++;
    const int outside = regions++;
    for (std::size_t s = 0; s < sets; ++s) {
      if (region[s] >= 0) continue;
      const int sd = first_side[s];
      const int *c = corners + 3 * (sd / 2);
      const double *p0 = at(xyz, c[0]), *p1 = at(xyz, c[1]), *p2 = at(xyz, c[2]);
      double e1[3], e2[3], n[3], p[3];
      for (int k = 0; k < 3; ++k) e1[k] = p1[k] - p0[k], e2[k] = p2[k] - p0[k];
      n[0] = e1[1] * e2[2] - e1[2] * e2[1], n[1] = e1[2] * e2[0] - e1[0] * e2[2], n[2] = e1[0] * e2[1] - e1[1] * e2[0];
      // About a thousandth of the triangle's height off it (|n| is twice
      // its area), on the region's side.
      const double longest = std::sqrt(std::max({dot3(e1, e1), dot3(e2, e2)}));
      const double off = (sd % 2 == 0 ? 1e-3 : -1e-3) / longest;
      for (int k = 0; k < 3; ++k) p[k] = (p0[k] + p1[k] + p2[k]) / 3 + off * n[k];
      int best = -1;
      for (std::size_t o = 0; o < sets; ++o) {
        if (region[o] < 0 || six_volume[o] <= 0 || o == s || !box_inside(box[s], box[o])) continue;
        if (best >= 0 && six_volume[o] >= six_volume[static_cast<std::size_t>(best)]) continue;
        if (std::fabs(side_winding(xyz, corners, members[o], p)) > 0.5) best = static_cast<int>(o);
      }
      region[s] = best >= 0 ? region[static_cast<std::size_t>(best)] : outside;
    }
    // The fewest triangles crossed from the outside: odd is solid.
    std::vector<std::vector<int>> next(static_cast<std::size_t>(regions));
    for (int t = 0; t < nt; ++t) {
      const int x = region[static_cast<std::size_t>(set_of[static_cast<std::size_t>(side_of(t, true))])];
      const int y = region[static_cast<std::size_t>(set_of[static_cast<std::size_t>(side_of(t, false))])];
      if (x == y) continue;
      next[static_cast<std::size_t>(x)].push_back(y);
      next[static_cast<std::size_t>(y)].push_back(x);
    }
    std::vector<int> depth(static_cast<std::size_t>(regions), -1), queue{outside};
    depth[static_cast<std::size_t>(outside)] = 0;
    for (std::size_t q = 0; q < queue.size(); ++q)
      for (int r : next[static_cast<std::size_t>(queue[q])])
        if (depth[static_cast<std::size_t>(r)] < 0) {
          depth[static_cast<std::size_t>(r)] = depth[static_cast<std::size_t>(queue[q])] + 1;
          queue.push_back(r);
        }
    // Each solid by its first side in the triangles' order.
    std::vector<char> named(static_cast<std::size_t>(regions), 0);
    for (int sd = 0; sd < count; ++sd) {
      const int r = region[static_cast<std::size_t>(set_of[static_cast<std::size_t>(sd)])];
      if (named[static_cast<std::size_t>(r)] || depth[static_cast<std::size_t>(r)] % 2 != 1) continue;
      named[static_cast<std::size_t>(r)] = 1;
      solids.push_back({sd / 2 + 1, sd % 2 == 0 ? 1 : -1});
    }
    return 1;
  } catch (const std::bad_alloc &) {
    solids.clear();
    return -5;
  }
}

std::vector<solid_shell> find_solid_shells(const double *xyz, int nv, const int *corners, int nt) {
  surface_shells found;
  const int read = read_surface_shells(xyz, nv, corners, nt, found);
  if (read == 1) return found.solids.size() < 2 ? std::vector<solid_shell>{} : std::move(found.solids);
  std::vector<solid_shell> solids;
  if (read != 0 || read_surface_solids(xyz, nv, corners, nt, solids) != 1 || solids.size() < 2) return {};
  return solids;
}

}  // namespace qv
