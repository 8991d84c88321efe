#include "cleaner/tavrel/srcMesh/edge_recovery.h"

#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/swaps.h"

namespace tavrel {

namespace {

const double *P(const pm_triangulation &T, word p) { return T.uv + 2 * (p - 1); }
const word *V(const pm_triangulation &T, word t) { return T.tri + 3 * (t - 1); }
const word *N(const pm_triangulation &T, word t) { return T.voi + 3 * (t - 1); }
bool valid(const pm_triangulation &T, word t) { return t >= 1 && t <= T.nt; }
bool has_corner(const pm_triangulation &T, word t, word p) {
  const word *v = V(T, t);
  return v[0] == p || v[1] == p || v[2] == p;
}

// One walk around end a toward b: true when it settled the answer.
bool walk_around(const pm_triangulation &T, word a, word b, word t, bool first_end, word &t1, word &t2, word &res,
                 bool &switch_end) {
  switch_end = false;
  for (word step = 0; step < T.nt; ++step) {
    if (!valid(T, t)) return true;
    const word *v = V(T, t);
    int k = -1;
    for (int i = 0; i < 3; ++i)
      if (v[i] == a) k = i;
    if (k < 0) {
      switch_end = step == 0 && first_end;
      return true;
    }
    word B = v[(k + 1) % 3], C = v[(k + 2) % 3];
    if (B == b || C == b) {
      res = 1;
      return true;
    }
    const double *pa = P(T, a), *pb = P(T, B), *pc = P(T, C), *q = P(T, b);
    double oab = pm_orient_2d(pa, pb, q), obc = pm_orient_2d(pb, pc, q), oca = pm_orient_2d(pc, pa, q);
    const word *n = N(T, t);
    if (oab > 0 && oca > 0 && obc <= 0) {
      t1 = t;
      t2 = n[k];  // across BC, opposite A
      res = 0;
      return true;
    }
    if (oab <= 0) t = n[(k + 2) % 3];       // across AB
    else if (oca <= 0) t = n[(k + 1) % 3];  // across CA
    else return true;                       // b inside the angle, before BC
  }
  return true;
}

}  // namespace

void pm_find_crossed_pair(const pm_triangulation &T, word p1, word p2, word t, word &t1, word &t2, word &res) {
  res = -1;
  t1 = -1;
  bool other = false;
  walk_around(T, p1, p2, t, true, t1, t2, res, other);
  if (other) walk_around(T, p2, p1, t, false, t1, t2, res, other);
  if (res == 1) return;
  // A pair needs both triangles; one holding both ends means joined.
  if (!valid(T, t1) || !valid(T, t2)) {
    res = -1;
    return;
  }
  int count = 0;
  for (word x : {t1, t2})
    for (int i = 0; i < 3; ++i) count += V(T, x)[i] == p1 || V(T, x)[i] == p2;
  if (count == 4) res = 1;
}

void pm_unlock_crossed_edge(pm_triangulation &T, word t1, word t2, word &pa, const word pair[2], double eps,
                            word &res) {
  res = 1;
  word a = pair[0], b = pair[1], d = pa;
  pa = a;
  if (!valid(T, t1) || !valid(T, t2)) return;
  // Visit counters on the marks: counter c of t is base + c, so that no
  // mark left by earlier stamps reads as a count; the stamp moves past the
  // largest counter at the end.
  if (T.stamp >= (word{1} << 59)) {
    for (word t = 0; t < T.ntmax; ++t) T.mark[t] = 0;
    T.stamp = 0;
  }
  const word base = T.stamp + 1;
  word highest = 0;
  auto count = [&](word t) { return T.mark[t - 1] > base ? T.mark[t - 1] - base : 0; };
  auto bump = [&](word t) {
    word c = count(t) + 1;
    T.mark[t - 1] = base + c;
    if (c > highest) highest = c;
  };
  word prev = has_corner(T, t1, d) ? t1 : t2;
  word cur = prev == t1 ? t2 : t1;
  word alt = 0, excluded = 0;
  for (int i = 0; i < 3; ++i)
    if (N(T, cur)[i] > 0 && N(T, cur)[i] != prev) {
      alt = N(T, cur)[i];
      break;
    }
  const double *pA = P(T, a), *pB = P(T, b);
  // Bounded: as many steps as triangles, then a refusal.
  for (word step = 0; step <= T.nt; ++step) {
    word chosen = 0;
    bool restart = false;
    int examined = 0;
    for (int i = 0; i < 3 && examined < 2; ++i) {
      word n = N(T, cur)[i];
      if (n <= 0 || !valid(T, n) || n == prev || n == excluded) continue;
      ++examined;
      // An imposed side is never swapped.
      const word *vc = V(T, cur);
      if (pm_edge_is_imposed(T, vc[(i + 1) % 3], vc[(i + 2) % 3])) continue;
      if (count(cur) > 3 && count(n) > 3) {
        restart = true;
        break;
      }
      bump(n);
      int right = 0;
      for (int j = 0; j < 3; ++j) right += pm_orient_2d(pA, pB, P(T, V(T, n)[j])) < 0.0;
      if (right == 1 || right == 2) {
        chosen = n;
        break;
      }
    }
    if (restart) {
      // A restart that changes nothing would only come back here.
      if (excluded == alt) break;
      excluded = alt;
      if (has_corner(T, t1, d) || has_corner(T, t2, d)) {
        prev = has_corner(T, t1, d) ? t1 : t2;
        cur = prev == t1 ? t2 : t1;
      }
      continue;
    }
    if (chosen == 0) break;
    // cur turned in place to start at the corner facing the chosen
    // neighbour (its orientation kept): P.
    {
      word *v = T.tri + 3 * (cur - 1), *nb = T.voi + 3 * (cur - 1);
      int k = 0;
      for (int i = 0; i < 3; ++i)
        if (nb[i] == chosen) k = i;
      word rv[3] = {v[k], v[(k + 1) % 3], v[(k + 2) % 3]}, rn[3] = {nb[k], nb[(k + 1) % 3], nb[(k + 2) % 3]};
      for (int i = 0; i < 3; ++i) v[i] = rv[i], nb[i] = rn[i];
    }
    word P0 = V(T, cur)[0];
    word Q = 0;
    for (int i = 0; i < 3; ++i)
      if (N(T, chosen)[i] == cur) Q = V(T, chosen)[i];
    word r = -1;
    pm_swap_diagonal(T, cur, chosen, P0, Q, eps, r);
    if (r == 0 || r == 1) {
      res = 0;
      pm_circumcenter_2d(T.uv, V(T, cur), T.cen + 2 * (cur - 1), T.ray[cur - 1]);
      pm_circumcenter_2d(T.uv, V(T, chosen), T.cen + 2 * (chosen - 1), T.ray[chosen - 1]);
      break;
    }
    d = P0;
    prev = cur;
    cur = chosen;
  }
  T.stamp = base + highest;
}

word pm_force_edge_by_swaps(pm_triangulation &T, word a, word b) {
  const word ends[2] = {a, b};
  word start[2] = {0, 0};
  word failures = 0;
  int k = 0;
  for (int pass = 0; pass < 1000; ++pass) {
    word x = ends[k], y = ends[1 - k];
    word t = start[k];
    if (!(valid(T, t) && V(T, t)[0] > 0 && has_corner(T, t, x))) {
      t = 0;
      for (word s = 1; s <= T.nt && t == 0; ++s)
        if (V(T, s)[0] > 0 && has_corner(T, s, x)) t = s;
      if (t == 0) return -1;
    }
    start[k] = t;
    word t1 = 0, t2 = 0, res = -1;
    pm_find_crossed_pair(T, x, y, t, t1, t2, res);
    if (res == 1) return 0;
    if (res == -1) return pm_sweep_crossed_sides(T, a, b);
    // The crossed side is opposite x in t1; an imposed one stays.
    const word *v1 = V(T, t1);
    for (int i = 0; i < 3; ++i)
      if (v1[i] == x && pm_edge_is_imposed(T, v1[(i + 1) % 3], v1[(i + 2) % 3])) return 1;
    word made = -1;
    pm_swap_diagonal(T, t1, t2, x, y, 1.0, made);
    if (made == -1) {
      ++failures;
      if (failures == 10) return pm_sweep_crossed_sides(T, a, b);
      if (failures >= 2) {
        word pa = x, unlocked = 1;
        pm_unlock_crossed_edge(T, t1, t2, pa, ends, 1.0, unlocked);
        if (unlocked == 0) failures = 0;
      }
    } else {
      pm_circumcenter_2d(T.uv, V(T, t1), T.cen + 2 * (t1 - 1), T.ray[t1 - 1]);
      pm_circumcenter_2d(T.uv, V(T, t2), T.cen + 2 * (t2 - 1), T.ray[t2 - 1]);
      if (made == 0) return 0;
      start[k] = t1;
      failures = 0;
    }
    k = 1 - k;
  }
  return pm_sweep_crossed_sides(T, a, b);
}

}  // namespace tavrel
