#include "cleaner/tavrel/srcMesh/insertion.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/cavity.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "common/containers/linked_table.h"

namespace tavrel {

namespace {

// Orientation values below the lower tolerance are outside; up to the
// upper one a point is on the side (scaled-plane units).
constexpr double kLowerTolerance = -4.899999999999999e-9;
constexpr double kUpperTolerance = 7e-5;

const double *P(const pm_triangulation &T, word p) { return T.uv + 2 * (p - 1); }
word *V(const pm_triangulation &T, word t) { return T.tri + 3 * (t - 1); }
word *N(const pm_triangulation &T, word t) { return T.voi + 3 * (t - 1); }

void update_circle(pm_triangulation &T, word t) { pm_circumcenter_2d(T.uv, V(T, t), T.cen + 2 * (t - 1), T.ray[t - 1]); }

bool live(const pm_triangulation &T, word t) { return t >= 1 && t <= T.nt && V(T, t)[0] > 0; }

// The slot of n whose neighbour is t.
int back_slot(const pm_triangulation &T, word n, word t) {
  const word *nb = N(T, n);
  for (int k = 0; k < 3; ++k)
    if (nb[k] == t) return k;
  return -1;
}

void swap_pair(pm_triangulation &T, word t, int k) {
  // t = (a, b, c) with k the slot of a; n across (b, c) with apex w.
  word n = N(T, t)[k];
  int j = back_slot(T, n, t);
  word *vt = V(T, t), *vn = V(T, n);
  word a = vt[k], b = vt[(k + 1) % 3], c = vt[(k + 2) % 3], w = vn[j];
  word tb = N(T, t)[(k + 1) % 3], tc = N(T, t)[(k + 2) % 3];  // across (c, a) and (a, b)
  // n = (w, c, b) in some rotation: its neighbours across (b, w) and (w, c).
  word nc = N(T, n)[(j + 1) % 3], nb = N(T, n)[(j + 2) % 3];
  // Which of nc / nb lies across (w, b)? vn[(j+1)%3] is opposite to that vertex.
  word across_wb = vn[(j + 1) % 3] == c ? nc : nb;
  word across_cw = vn[(j + 1) % 3] == c ? nb : nc;
  // New t = (a, b, w), new n = (a, w, c).
  vt[0] = a, vt[1] = b, vt[2] = w;
  vn[0] = a, vn[1] = w, vn[2] = c;
  word *Nt = N(T, t), *Nn = N(T, n);
  Nt[0] = across_wb, Nt[1] = n, Nt[2] = tc;
  Nn[0] = across_cw, Nn[1] = tb, Nn[2] = t;
  if (across_wb > 0) N(T, across_wb)[back_slot(T, across_wb, n)] = t;
  if (tb > 0) N(T, tb)[back_slot(T, tb, t)] = n;
  update_circle(T, t);
  update_circle(T, n);
}

// Does the open segment (p, q) cross the side (a, b) strictly?
bool crosses(const double *p, const double *q, const double *a, const double *b) {
  double o1 = pm_orient_2d(p, q, a), o2 = pm_orient_2d(p, q, b);
  double o3 = pm_orient_2d(a, b, p), o4 = pm_orient_2d(a, b, q);
  return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}

}  // namespace

double pm_orient_2d(const double p[2], const double a[2], const double b[2]) {
  return (a[0] - p[0]) * (b[1] - p[1]) - (a[1] - p[1]) * (b[0] - p[0]);
}

void pm_set_error_point(double x, double y, double third) { pm_store_error_point(&x, &y, &third); }

word pm_side_of(const pm_triangulation &T, word t, word a, word b) {
  const word *v = V(T, t);
  for (int k = 0; k < 3; ++k) {
    word x = v[(k + 1) % 3], y = v[(k + 2) % 3];
    if ((x == a && y == b) || (x == b && y == a)) return k + 1;
  }
  return 0;
}

double pm_orient_2d_avg(const double p[2], const double a[2], const double b[2]) {
  double s = (a[0] - p[0]) * (b[1] - p[1]);
  s -= (a[1] - p[1]) * (b[0] - p[0]);
  s += (a[0] - p[0]) * (b[1] - a[1]);
  s -= (a[1] - p[1]) * (b[0] - a[0]);
  s += (b[1] - a[1]) * (b[0] - p[0]);
  s -= (b[0] - a[0]) * (b[1] - p[1]);
  return s / 3.0;
}

namespace {

// The three side values of triangle t for point p (a triangle outside the
// domain counts with its first point's absolute number).
void side_values_avg(const pm_triangulation &T, word t, const double *p, double a[3]) {
  const word *v = V(T, t);
  word q[3] = {std::abs(v[0]), v[1], v[2]};
  a[0] = pm_orient_2d_avg(p, P(T, q[1]), P(T, q[2]));
  a[1] = pm_orient_2d_avg(p, P(T, q[2]), P(T, q[0]));
  a[2] = pm_orient_2d_avg(p, P(T, q[0]), P(T, q[1]));
}

void write_point(word unit, word p, const double *xy) {
  pm_write(unit, "(' POINT ',I6,' : ',2E15.7)", {p, xy[0], xy[1]});
}

}  // namespace

void tridep(pm_triangulation &T, word ip, word start, word &found, word &code, word print) {
  const double *p = P(T, ip);
  word unit = pm_system_value("IMPRIMANTE");
  word recent[kRecentTriangles];
  for (word &r : recent) r = -1;
  word at = 0;
  auto in_recent = [&](word t) {
    for (word r : recent)
      if (r == t) return true;
    return false;
  };
  double a[3] = {0.0, 0.0, 0.0};
  word t = start;
  for (word steps = 0; steps <= T.nt && t >= 1 && t <= T.nt;) {
    side_values_avg(T, t, p, a);
    // Ranked, equal values by index: imin the smallest, imid the middle.
    int order[3] = {0, 1, 2};
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2 - x; ++y)
        if (a[order[y + 1]] < a[order[y]]) std::swap(order[y], order[y + 1]);
    int imin = order[0], imid = order[1];
    if (a[imin] > kLowerTolerance) {
      found = t;
      if (a[imin] >= kUpperTolerance) code = 0;
      else if (a[imid] >= kUpperTolerance) code = imin + 1;
      else {
        code = -2;
        pm_set_error_point(p[0], p[1], 0.0);
        pm_set_error_code(3);
        if (print != 0) {
          const word *v = V(T, t);
          pm_write(unit, "(' %% TRIDEP : POINTS CONFONDUS ENTRE ',I6,' ET ',3I6)", {ip, v[0], v[1], v[2]});
          write_point(unit, ip, p);
          for (int k = 0; k < 3; ++k) write_point(unit, std::abs(v[k]), P(T, std::abs(v[k])));
        }
      }
      return;
    }
    ++steps;
    word n = N(T, t)[imin];
    if (n != 0) {
      t = std::abs(n);
      continue;
    }
    // The outer boundary: the first neighbour not met lately, else the
    // slot numbered like the step count (or the next slot in use).
    word next = 0;
    for (int k = 0; k < 3 && next == 0; ++k) {
      word m = std::abs(N(T, t)[k]);
      if (m != 0 && !in_recent(m)) next = m;
    }
    if (next != 0) {
      at = (at + 1) % kRecentTriangles;
      recent[at] = next;
      t = next;
      continue;
    }
    next = 0;
    for (word k = 0; k < T.nt && next == 0; ++k) {
      word c = (steps - 1 + k) % T.nt + 1;
      if (V(T, c)[0] != 0) next = c;
    }
    t = next;
  }
  // Full scan: the lowest slot holding the point, no tolerance.
  for (word i = 1; i <= T.nt; ++i) {
    if (V(T, i)[0] == 0) continue;
    side_values_avg(T, i, p, a);
    if (a[0] >= 0.0 && a[1] >= 0.0 && a[2] >= 0.0) {
      found = i;
      code = 0;
      return;
    }
  }
  code = -1;
  if (print != 0) {
    pm_write(unit, "(' %% TRIDEP : POINT ',I6,' PAS DE TRIANGLE DE DEPART ')", {ip});
    pm_write_list(unit, {p[0], p[1]});
    pm_write_list(unit, {a[0], a[1], a[2]});
  }
}

bool pm_edge_is_imposed(const pm_triangulation &T, word a, word b) {
  if (T.hash_heads == nullptr) return false;
  return pm_edge_hash_find_checked(T.hash_records, nullptr, T.hash_heads, T.hash_head_count, a, b) != 0;
}

void trian2(pm_triangulation &T, word ip, word start, word &done, word print, word release) {
  pm_kernel_insert_plane(T, ip, start, done, release, print);
}

void trih00(word np, word &na, word *edges, word *heads, word *records) {
  word head_count = 2 * np + 8;
  for (word h = 0; h < head_count; ++h) heads[h] = 0;
  word distinct = 0;
  word unit = pm_system_value("IMPRIMANTE");
  for (word e = 0; e < na; ++e) {
    word a = edges[2 * e], b = edges[2 * e + 1];
    if (a + b < 1 || a + b > head_count) continue;
    if (pm_edge_hash_find_checked(records, nullptr, heads, head_count, a, b) != 0) {
      pm_write(unit, "(' %% TRIH00 : DEUX FOIS LA MEME ARETE IMPOSEE :',2I10)", {a, b});
      continue;
    }
    edges[2 * distinct] = a;
    edges[2 * distinct + 1] = b;
    ++distinct;
    const word low = a < b ? a : b;
    qv::linked_table<2, word>{records}.push(heads[a + b - 1], distinct, &low);
  }
  na = distinct;
}

word swat2d(pm_triangulation &T) {
  word swaps = 0;
  for (int sweep = 0; sweep < 10; ++sweep) {
    word made = 0;
    for (word t = 1; t <= T.nt; ++t) {
      if (!live(T, t)) continue;
      for (int k = 0; k < 3; ++k) {
        word n = N(T, t)[k];
        if (n <= 0 || !live(T, n)) continue;
        const word *v = V(T, t);
        word a = v[k], b = v[(k + 1) % 3], c = v[(k + 2) % 3];
        if (pm_edge_is_imposed(T, b, c)) continue;
        int j = back_slot(T, n, t);
        word w = V(T, n)[j];
        // w strictly inside t's circle (not merely on it) and the pair convex.
        const double *pw = P(T, w);
        const double *cc = T.cen + 2 * (t - 1);
        double d2 = (pw[0] - cc[0]) * (pw[0] - cc[0]) + (pw[1] - cc[1]) * (pw[1] - cc[1]);
        if (!(d2 < T.ray[t - 1] * (1.0 - 1e-9))) continue;
        if (pm_orient_2d(P(T, a), P(T, b), pw) <= 0.0 || pm_orient_2d(P(T, a), pw, P(T, c)) <= 0.0) continue;
        swap_pair(T, t, k);
        ++made;
        break;
      }
    }
    swaps += made;
    if (made == 0) break;
  }
  return swaps;
}

word pm_sweep_crossed_sides(pm_triangulation &T, word a, word b) {
  const double *pa = P(T, a), *pb = P(T, b);
  // Bounded: each sweep either swaps or gives up.
  for (word sweep = 0; sweep <= T.nt + 1; ++sweep) {
    word present = 0, crossing = 0, swapped = 0;
    for (word t = 1; t <= T.nt; ++t) {
      if (!live(T, t)) continue;
      const word *v = V(T, t);
      if (pm_side_of(T, t, a, b) != 0) {
        present = 1;
        break;
      }
      for (int k = 0; k < 3; ++k) {
        word x = v[(k + 1) % 3], y = v[(k + 2) % 3];
        if (x == a || x == b || y == a || y == b) {
          // A point exactly on the open segment blocks the edge for good.
          word z = x == a || x == b ? y : x;
          if (z != a && z != b) {
            const double *pz = P(T, z);
            double o = pm_orient_2d(pa, pb, pz);
            double along = (pz[0] - pa[0]) * (pb[0] - pa[0]) + (pz[1] - pa[1]) * (pb[1] - pa[1]);
            double length2 = (pb[0] - pa[0]) * (pb[0] - pa[0]) + (pb[1] - pa[1]) * (pb[1] - pa[1]);
            if (o == 0.0 && along > 0 && along < length2) return 1;
          }
          continue;
        }
        if (!crosses(pa, pb, P(T, x), P(T, y))) continue;
        word n = N(T, t)[k];
        if (n <= 0 || !live(T, n)) continue;
        if (pm_edge_is_imposed(T, x, y)) return 1;
        ++crossing;
        int j = back_slot(T, n, t);
        word w = V(T, n)[j];
        const double *pw = P(T, w);
        if (pm_orient_2d(P(T, v[k]), P(T, x), pw) <= 0.0 || pm_orient_2d(P(T, v[k]), pw, P(T, y)) <= 0.0) continue;
        swap_pair(T, t, k);
        ++swapped;
        break;
      }
    }
    if (present != 0) return 0;
    if (crossing == 0 || swapped == 0) return 1;
  }
  return 1;
}

}  // namespace tavrel
