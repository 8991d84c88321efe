/*
 * Subdivides edges that are too long in the size map, using sizes interpolated from a background
 * tetrahedral mesh. The splitter asks for samples of an edge; the sampler locates both ends by
 * walking through neighbouring tetrahedra, then bisects the segment until consecutive located
 * elements touch. The samples give the edge's length as an integral of 1/h, from which the number
 * and places of the new vertices follow. The target point, the last subvolumes and the sample
 * tables live in the kernel record, so each call overwrites what the previous one left there.
 * Visits are told apart by a growing stamp, which must move on between searches that share the
 * marks.
 */
#include "tetra/sizemap/tet_sizemap_split.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "common/numerics/vec.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

namespace {

// Together these limits keep node and stack numbers inside the tables; reaching either one makes
// the bisection return 0 samples.
constexpr kint kMaxStack = 1023;
constexpr kint kMaxNode = 1021;

// Vertices are numbered from 1, three coordinates each, so vertex 1 starts at offset 0.
const double *at(const double *coor, kint v) { return coor + 3 * (v - 1); }

// VOL1..VOLTOT, I1..I4 of the point (P1..P3) in element t.
void subvolumes(KernelRecord &r, const double *bg_coor, const kint *bg_elem, kint t) {
  const kint *v = bg_elem + 4 * (t - 1);
  // The first vertex of an element may be stored with a minus sign, so its absolute value is the
  // index; the other three are used as they are.
  const kint a = std::llabs(v[0]);
  r.m_avesom.I1 = a, r.m_avesom.I2 = v[1], r.m_avesom.I3 = v[2], r.m_avesom.I4 = v[3];
  const double p[3] = {r.m_sittes.P1, r.m_sittes.P2, r.m_sittes.P3};
  const double *x1 = at(bg_coor, a);
  double b[3], c[3], d[3], q[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = at(bg_coor, v[1])[i] - x1[i];
    c[i] = at(bg_coor, v[2])[i] - x1[i];
    d[i] = at(bg_coor, v[3])[i] - x1[i];
    q[i] = p[i] - x1[i];
  }
  // Each volume replaces one vertex by the point, so it turns negative when the point lies beyond
  // the face opposite that vertex.
  auto &w = r.m_avevol;
  w.VOLTOT = qv::det3(b, c, d);
  w.VOL2 = qv::det3(q, c, d);
  w.VOL3 = qv::det3(b, q, d);
  w.VOL4 = qv::det3(b, c, q);
  // Taken as the remainder, which makes the four parts add up to VOLTOT and the interpolation
  // weights to 1, up to rounding.
  w.VOL1 = w.VOLTOT - w.VOL2 - w.VOL3 - w.VOL4;
}

// Stuck means a face still separates the element from the point, but the neighbours that may be
// tried were all visited; outside means the way on is a boundary face.
enum class Walk { found, outside, stuck };

// The walks towards (P1..P3): the boundary-aware one notes a failing face
// on the boundary and goes on; the plain one takes a missing neighbour for
// a visited one (MARKS(0) holds the stamp). T out: the last element.
Walk walk(KernelRecord &r, const double *bg_coor, kint ne, const kint *bg_elem, const kint *bg_neig, kint &t,
          kint *marks, bool aware) {
  // Face 0 is tested last. The fallback rows list, for the failing face, the other faces that may
  // be tried when its neighbour was already visited; face 0 has none.
  static constexpr int kOrder[4] = {1, 2, 3, 0};
  static constexpr int kFallbacks[4][3] = {{-1, -1, -1}, {0, 2, 3}, {0, 3, -1}, {0, -1, -1}};
  // The caller must have put a fresh stamp in slot 0. A missing neighbour has number 0, so the
  // plain walk then reads it as visited and never steps to it.
  const kint stamp = marks[0];
  // A start out of range, such as the -NE of a failed location, falls back to element 1.
  if (t < 1 || t > ne) t = 1;
  // The loop ends because a step goes only to an element without the current stamp, so no element
  // is entered twice.
  for (;;) {
    marks[t] = stamp;
    subvolumes(r, bg_coor, bg_elem, t);
    const auto &w = r.m_avevol;
    const double vol[4] = {w.VOL1, w.VOL2, w.VOL3, w.VOL4};
    // The tolerance is relative to the element's volume, so a point on a face, or beyond it by
    // rounding, counts as inside. With VOLTOT 1 a part of -1e-9 passes and one of -1e-7 fails.
    const double tau = -1e-8 * w.VOLTOT;
    const kint *n = bg_neig + 4 * (t - 1);
    bool noted = false;
    kint next = 0;
    for (int j : kOrder) {
      if (!(vol[j] < tau)) continue;
      if (aware && n[j] == 0) {
        // Faces 1 to 3 offered no move by now, so a boundary at face 0 leaves nothing else to try.
        if (j == 0) return Walk::outside;
        noted = true;
        continue;
      }
      // The direct move goes through the failing face, towards the point.
      if (marks[n[j]] != stamp) {
        next = n[j];
        break;
      }
      // The detour may leave through a face that the point is not beyond, to get round elements
      // already visited.
      for (int f : kFallbacks[j]) {
        if (f < 0) break;
        if (n[f] != 0 && marks[n[f]] != stamp) {
          next = n[f];
          break;
        }
      }
      if (next != 0) break;
      return Walk::stuck;
    }
    if (next != 0) {
      t = next;
      continue;
    }
    return noted ? Walk::outside : Walk::found;
  }
}

// The background size at the point last located, times ALPM.
double located_size(const KernelRecord &r, double alpm, const double *bg_sizes) {
  // Barycentric interpolation with the volumes and vertices of the latest subvolume call, so
  // nothing may recompute them between the location and this call.
  const auto &w = r.m_avevol;
  const auto &i = r.m_avesom;
  return alpm *
         (w.VOL1 * bg_sizes[i.I1 - 1] + w.VOL2 * bg_sizes[i.I2 - 1] + w.VOL3 * bg_sizes[i.I3 - 1] +
          w.VOL4 * bg_sizes[i.I4 - 1]) /
         w.VOLTOT;
}

// Sets the point that the subvolumes and walks read from the record; it must be called before
// either.
void set_target(KernelRecord &r, const double *x) {
  r.m_sittes.P1 = x[0], r.m_sittes.P2 = x[1], r.m_sittes.P3 = x[2];
}

// Sizes that differ by a factor of 1.5 or more are treated as growing geometrically, closer ones
// as growing linearly: mean(1, 4) is 2, mean(1, 1.2) is 1.1.
bool geometric(double a, double b) { return std::max(a, b) >= 1.5 * std::min(a, b); }
double mean(double a, double b) { return geometric(a, b) ? std::sqrt(a * b) : 0.5 * (a + b); }

// The nodes form a doubly linked list along the segment: 0 the start, 1 the end, 2 the midpoint,
// later ones put in between. The stack holds the nodes still to be located.
kint bisect(const kint &k, double alpm, kint *marks, kint &stamp, kint t_start, kint &t_end, const double *xs,
            const double *xe, const kint *bg_elem, const kint *bg_neig, kint ne, const double *bg_coor,
            const double *bg_sizes, bool open) {
  KernelRecord &r = tet_sd_record(k);
  auto &para = r.m_jvwqor.PARA;
  auto &eleg = r.m_jvwqor.ELEG;
  auto &next = r.m_jvwkor.TABLE1;
  auto &stack = r.m_jvwkor.TABLE2;
  auto &prev = r.m_jvwkor.TABLE4;
  std::array<double, 1024> size{};
  auto tet = [&](kint node) { return static_cast<kint>(eleg(node)); };
  para(0) = 0.0, eleg(0) = static_cast<double>(t_start);
  para(1) = 1.0, eleg(1) = static_cast<double>(open ? 0 : t_end);
  para(2) = 0.5, eleg(2) = 0.0;
  next(0) = 2, next(2) = 1, next(1) = -1;
  prev(2) = 0, prev(1) = 2, prev(0) = -1;
  kint top = 1, nodes = 2, count = 0;
  stack(1) = 2;
  ++stamp;
  // Two elements count as close when they have a common vertex; the marks must carry the current
  // stamp on the vertices of the element just found.
  auto shares_vertex = [&](kint t) {
    if (t < 1 || t > ne) return false;
    const kint *v = bg_elem + 4 * (t - 1);
    return marks[std::llabs(v[0])] == stamp || marks[v[1]] == stamp || marks[v[2]] == stamp ||
           marks[v[3]] == stamp;
  };
  // Locates the top node, then puts a new node into each neighbouring gap whose elements do not
  // touch. The left one goes on top and is handled first: after 0.5 come 0.75 and 0.25 as nodes,
  // and 0.25 is located next.
  while (top > 0) {
    const kint x = stack(top);
    const kint a = prev(x), b = next(x);
    const double t = para(x);
    const double p[3] = {(1 - t) * xs[0] + t * xe[0], (1 - t) * xs[1] + t * xe[1], (1 - t) * xs[2] + t * xe[2]};
    set_target(r, p);
    marks[0] = stamp;
    // The left neighbour is always located already, since nodes are taken from left to right
    // within each gap, so it gives a near start.
    kint found = tet(a);
    const Walk result = walk(r, bg_coor, ne, bg_elem, bg_neig, found, marks, true);
    // Elements and vertices share the marks, so without a new stamp an element number left by the
    // walk would read as a marked vertex.
    ++stamp;
    if (result != Walk::found) return 0;
    ++count;
    eleg(x) = static_cast<double>(found);
    {
      const kint *v = bg_elem + 4 * (found - 1);
      marks[std::llabs(v[0])] = marks[v[1]] = marks[v[2]] = marks[v[3]] = stamp;
    }
    size[static_cast<std::size_t>(x)] = located_size(r, alpm, bg_sizes);
    bool popped = true;
    // Side X-B.
    const bool open_end = open && tet(b) < 1;
    // The open end has no element to compare with, so no node is put between it and the midpoint,
    // and t_end takes the midpoint's element.
    if (open_end) t_end = found;
    if (!open_end && !shares_vertex(tet(b))) {
      if (++nodes > kMaxNode) return 0;
      const kint y = nodes;
      para(y) = 0.5 * (t + para(b)), eleg(y) = 0.0;
      next(x) = y, prev(y) = x, next(y) = b, prev(b) = y;
      stack(top) = y;
      popped = false;
    }
    // Side A-X.
    if (!shares_vertex(tet(a))) {
      if (++nodes > kMaxNode) return 0;
      const kint z = nodes;
      para(z) = 0.5 * (para(a) + t), eleg(z) = 0.0;
      next(a) = z, prev(z) = a, next(z) = x, prev(x) = z;
      if (popped) {
        stack(top) = z;
        popped = false;
      } else {
        // The right node already replaced the top entry, so the left one needs a slot of its own.
        if (top + 1 > kMaxStack) return 0;
        stack(++top) = z;
      }
    }
    if (popped) --top;
    ++stamp;
  }
  // Following the links gives the samples in order of rising parameter, whatever order they were
  // located in; nodes 0 and 1 are not samples.
  kint i = 0;
  for (kint node = next(0); node != 1 && node > 0; node = next(node)) {
    if (tet(node) < 1) continue;
    ++i;
    r.m_jvwqor.PARBGR(i) = para(node);
    r.m_jvwqor.WEIBGR(i) = size[static_cast<std::size_t>(node)];
    r.m_jvwkor.TABLE3(i) = tet(node);
  }
  return i;
}

}  // namespace

void tet_target_subvolumes(const kint &k, const double *BG_COOR, const kint *BG_ELEM, const kint &T) {
  subvolumes(tet_sd_record(k), BG_COOR, BG_ELEM, T);
}

void tet_sizemap_walk_target(const kint &k, const double *BG_COOR, const kint &NE, const kint *BG_ELEM,
                             const kint *BG_NEIG, kint &T, kint *MARKS) {
  // Outside and stuck both become -NE here, and the last element reached is lost.
  if (walk(tet_sd_record(k), BG_COOR, NE, BG_ELEM, BG_NEIG, T, MARKS, true) != Walk::found) T = -NE;
}

void tet_locate_edge_ends(const kint &k, const double *XS, const double *XL, const double *BG_COOR, const kint &NE,
                          const kint *BG_ELEM, const kint *BG_NEIG, kint &T_S, kint &T_L, kint *MARKS,
                          kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  double p[3];
  for (int i = 0; i < 3; ++i) p[i] = 0.9999 * XS[i] + 0.0001 * XL[i];
  set_target(r, p);
  MARKS[0] = STAMP;
  const Walk s = walk(r, BG_COOR, NE, BG_ELEM, BG_NEIG, T_S, MARKS, true);
  if (s == Walk::outside) T_S = -NE;
  // A stuck walk leaves its last element in T_S and gives up L unsearched, so the caller sees S as
  // located and L as not.
  if (s == Walk::stuck) {
    T_L = -NE;
    return;
  }
  // The second walk needs its own stamp, or the elements crossed on the way to S would block it.
  ++STAMP;
  MARKS[0] = STAMP;
  for (int i = 0; i < 3; ++i) p[i] = 0.9999 * XL[i] + 0.0001 * XS[i];
  set_target(r, p);
  if (walk(r, BG_COOR, NE, BG_ELEM, BG_NEIG, T_L, MARKS, false) != Walk::found) T_L = -NE;
  ++STAMP;
}

kint tet_sizemap_bisect_edge(const kint &k, const double &ALPM, kint *MARKS, kint &STAMP, const kint &T_START,
                             const kint &T_END, const double *XS, const double *XE, const kint *BG_ELEM,
                             const kint *BG_NEIG, const kint &NE, const double *BG_COOR, const double *BG_SIZES) {
  kint end = T_END;
  return bisect(k, ALPM, MARKS, STAMP, T_START, end, XS, XE, BG_ELEM, BG_NEIG, NE, BG_COOR, BG_SIZES, false);
}

kint tet_sizemap_bisect_open_edge(const kint &k, const double &ALPM, kint *MARKS, kint &STAMP,
                                  const kint &T_START, kint &T_END, const double *XS, const double *XE,
                                  const kint *BG_ELEM, const kint *BG_NEIG, const kint &NE, const double *BG_COOR,
                                  const double *BG_SIZES) {
  T_END = 0;
  return bisect(k, ALPM, MARKS, STAMP, T_START, T_END, XS, XE, BG_ELEM, BG_NEIG, NE, BG_COOR, BG_SIZES, true);
}

kint tet_sizemap_sample_edge(const kint &k, const kint &S, const kint &L, const double *XS, const double *XL,
                             kint *MARKS, kint &STAMP, const kint *BG_ELEM, const kint *BG_NEIG, const kint &NE,
                             const double *BG_COOR, const double *BG_SIZES, kint *SEEDS) {
  KernelRecord &r = tet_sd_record(k);
  const double alpm = r.m_contr4.ALPMJS;
  kint &ss = SEEDS[S - 1], &sl = SEEDS[L - 1];
  if (ss == 0 && sl == 0) return -3;
  // An end without a seed borrows the other end's, and the loan stays in SEEDS.
  if (ss == 0) ss = sl;
  if (sl == 0) sl = ss;
  kint ts = std::llabs(ss), tl = std::llabs(sl);
  tet_locate_edge_ends(k, XS, XL, BG_COOR, NE, BG_ELEM, BG_NEIG, ts, tl, MARKS, STAMP);
  const bool s_in = ts > 0, l_in = tl > 0;
  // With neither end located, the old seeds serve as the end elements of the bisection.
  if (!s_in && !l_in) {
    const kint a = std::llabs(ss), b = std::llabs(sl);
    return tet_sizemap_bisect_edge(k, alpm, MARKS, STAMP, a, b, XS, XL, BG_ELEM, BG_NEIG, NE, BG_COOR, BG_SIZES);
  }
  if (!s_in) return -1;
  if (!l_in) return -2;
  // Seeds are renewed only when both ends were located; the early returns leave them for the
  // caller to handle.
  ss = ts, sl = tl;
  if (ts == tl) return 0;
  const kint *n = BG_NEIG + 4 * (ts - 1);
  // Elements sharing a face need no bisection when the midpoint lies in one of them: that single
  // sample at 0.5 is enough. Otherwise the search goes on below.
  if (n[0] == tl || n[1] == tl || n[2] == tl || n[3] == tl) {
    const double m[3] = {0.5 * (XS[0] + XL[0]), 0.5 * (XS[1] + XL[1]), 0.5 * (XS[2] + XL[2])};
    set_target(r, m);
    auto inside = [&] {
      const auto &w = r.m_avevol;
      return w.VOL1 >= 0 && w.VOL2 >= 0 && w.VOL3 >= 0 && w.VOL4 >= 0;
    };
    kint holder = ts;
    subvolumes(r, BG_COOR, BG_ELEM, ts);
    if (!inside()) {
      holder = tl;
      subvolumes(r, BG_COOR, BG_ELEM, tl);
    }
    if (inside()) {
      r.m_jvwqor.PARBGR(1) = 0.5;
      r.m_jvwqor.WEIBGR(1) = located_size(r, alpm, BG_SIZES);
      r.m_jvwkor.TABLE3(1) = holder;
      return 1;
    }
  }
  return tet_sizemap_bisect_edge(k, alpm, MARKS, STAMP, ts, tl, XS, XL, BG_ELEM, BG_NEIG, NE, BG_COOR, BG_SIZES);
}

void tet_sizemap_split_long_edges(const kint &k, const kint &M, const double &THRESHOLD, kint *MARKS, kint &STAMP,
                                  const kint *FIRST, const kint *SECOND, double *XYZ, double *SIZE, kint &NV,
                                  const kint &NV_MAX, const kint *BG_ELEM, const kint *BG_NEIG, const kint &NE,
                                  const kint & /*NVB*/, const double *BG_COOR, const double *BG_SIZES, kint *SEEDS) {
  KernelRecord &r = tet_sd_record(k);
  const double alpm = r.m_contr4.ALPMJS;
  auto &par = r.m_jvwqor.PARBGR;
  auto &wei = r.m_jvwqor.WEIBGR;
  auto &seg = r.m_jvwqor.SEGECH;
  auto &tab = r.m_jvwkor.TABLE3;
  for (kint i = 1; i <= M; ++i) {
    const kint a = FIRST[i - 1], b = SECOND[i - 1];
    // Bad vertex numbers skip the edge. NV grows during the loop, so an edge may name a vertex
    // added for an earlier one.
    if (a < 1 || b < 1 || a > NV || b > NV) continue;
    const double ha = SIZE[a - 1], hb = SIZE[b - 1];
    // Written as a negated test so that a size that is not a number is skipped too.
    if (!(ha > 0.01) || !(hb > 0.01)) continue;
    // From here on everything runs from the smaller size S to the larger L, so hl / hs is at least
    // 1; on a tie S is the first vertex.
    const kint S = hb < ha ? b : a, L = hb < ha ? a : b;
    const double hs = SIZE[S - 1], hl = SIZE[L - 1];
    const double *xs = at(XYZ, S), *xl = at(XYZ, L);
    const double d[3] = {xl[0] - xs[0], xl[1] - xs[1], xl[2] - xs[2]};
    const double D = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const bool geo = hl >= 1.5 * hs;
    const double hm = geo ? std::sqrt(hs * hl) : 0.5 * (hs + hl);
    kint ns = tet_sizemap_sample_edge(k, S, L, xs, xl, MARKS, STAMP, BG_ELEM, BG_NEIG, NE, BG_COOR, BG_SIZES, SEEDS);
    if (ns == -3) continue;
    // L was not located: sample from S with an open end, then seed L with the element found there,
    // or with its old seed if nothing was found.
    if (ns == -2) {
      const kint saved = SEEDS[L - 1];
      SEEDS[L - 1] = 0;
      kint end = 0;
      const kint start = std::llabs(SEEDS[S - 1]);
      ns = tet_sizemap_bisect_open_edge(k, alpm, MARKS, STAMP, start, end, xs, xl, BG_ELEM, BG_NEIG, NE, BG_COOR,
                                        BG_SIZES);
      SEEDS[L - 1] = end > 0 ? end : saved;
    } else if (ns == -1) {
      const kint saved = SEEDS[S - 1];
      SEEDS[S - 1] = 0;
      kint end = 0;
      const kint start = std::llabs(SEEDS[L - 1]);
      ns = tet_sizemap_bisect_open_edge(k, alpm, MARKS, STAMP, start, end, xl, xs, BG_ELEM, BG_NEIG, NE, BG_COOR,
                                        BG_SIZES);
      SEEDS[S - 1] = end > 0 ? end : saved;
      // Samples found from L towards S, turned to run from S.
      for (kint lo = 1, hi = ns; lo < hi; ++lo, --hi) {
        std::swap(par(lo), par(hi));
        std::swap(wei(lo), wei(hi));
        std::swap(tab(lo), tab(hi));
      }
      for (kint j = 1; j <= ns; ++j) par(j) = 1.0 - par(j);
    }
    // Length in the size map.
    double lam = 0.0;
    kint half = 0;  // pieces per half when ns is 1
    // Also reached when the bisection failed, so the edge is then measured from its end sizes
    // alone. This is the trapezoidal rule for 1/h on two halves: D 2, alpm 1 and all sizes 0.5
    // give 2 x (2 + 4 + 2) / 4 = 4.
    if (ns == 0) {
      lam = alpm * D * (1 / hs + 2 / hm + 1 / hl) / 4;
    } else if (ns == 1) {
      const double g = wei(1);
      // A cheap estimate on four quarters; edges that fail it skip the finer integration.
      const double lam0 = alpm * D * (1 / hs + 2 / mean(hs, g) + 2 / g + 2 / mean(g, hl) + 1 / hl) / 8;
      if (!(lam0 > THRESHOLD)) continue;
      const kint j0 = static_cast<kint>(3 * lam0);
      // The piece count is even, so that the sample at the middle falls on a piece boundary, and
      // lies between 4 and 256: a lam0 of 5 gives 15, then 14, so 7 per half.
      kint h = j0 > 256 ? 256 : j0 - j0 % 2;
      if (h < 4) h = 4;
      half = h / 2;
      // From here the table holds sizes at piece ends and overwrites sample 1, which is why it was
      // saved in g.
      wei(0) = hs;
      for (int side = 0; side < 2; ++side) {
        const double from = side == 0 ? hs : g, to = side == 0 ? g : hl;
        const bool gh = geometric(from, to);
        for (kint j = 1; j <= half; ++j) {
          const double f = static_cast<double>(j) / static_cast<double>(half);
          wei(side * half + j) = gh ? from * std::pow(to / from, f) : (1 - f) * from + f * to;
        }
        for (kint j = 1; j <= half; ++j) {
          const double x = wei(side * half + j - 1), y = wei(side * half + j);
          const double mid = gh ? std::sqrt(x * y) : 0.5 * (x + y);
          seg(side * half + j) = alpm * (D / static_cast<double>(h)) * (1 / x + 2 / mid + 1 / y) / 4;
          lam += seg(side * half + j);
        }
      }
    } else {
      // The ends join the samples as entries 0 and ns + 1, so that piece j runs from entry j - 1
      // to entry j.
      par(0) = 0.0, wei(0) = hs, tab(0) = SEEDS[S - 1];
      par(ns + 1) = 1.0, wei(ns + 1) = hl, tab(ns + 1) = SEEDS[L - 1];
      for (kint j = 1; j <= ns + 1; ++j) {
        const double x = wei(j - 1), y = wei(j);
        const double len = D * (par(j) - par(j - 1));
        seg(j) = alpm * std::fabs(len) * (1 / x + 4 / (x + y) + 1 / y) / 4;
        lam += seg(j);
      }
    }
    if (!(lam > THRESHOLD)) continue;
    // Solves n (n + 1) = lam^2, the point where n pieces are too long by the same factor as n + 1
    // pieces are too short. The factor just above 0.5 keeps rounding from losing a whole number:
    // lam 1.4 gives 0, 1.5 gives 1, 3 gives 2, hence three pieces of length 1.
    const kint n = static_cast<kint>((std::sqrt(4 * lam * lam + 1) - 1) * 0.50001);
    if (n < 1) continue;
    // Tested before anything is written, so an edge gets all its vertices or none, and those of
    // earlier edges stay.
    if (NV + n > NV_MAX) {
      kw::CODERR(r) = 4000;
      kw::LWARNI(r) = 1;
      return;
    }
    // Writes the j-th new vertex behind NV, which itself moves on only after the whole edge is
    // done.
    auto put = [&](kint j, double s, double h, kint seed) {
      double *x = XYZ + 3 * (NV + j - 1);
      for (int c = 0; c < 3; ++c) x[c] = xs[c] + s * d[c];
      SIZE[NV + j - 1] = h;
      SEEDS[NV + j - 1] = seed;
    };
    if (ns == 0) {
      const kint seed_s = SEEDS[S - 1], seed_l = SEEDS[L - 1];
      if (n == 1) {
        // The case n = 1 of the linear formula below: equal sizes give 0.5, sizes 1 and 1.4 give
        // 0.472, nearer the smaller end.
        const double s1 = ((hl - hs) / 3 + hs) / (hs + hl);
        put(1, s1, geo ? std::sqrt(hs * hl) : hs + s1 * (hl - hs), seed_s);
      } else if (!geo) {
        // Steps grow by a constant amount, and j = n + 1 would land on 1. For sizes 1 and 1.4 with
        // n = 2 the vertices fall at 0.306 and 0.639.
        const double q = (hl - hs) / (static_cast<double>((n + 2) * (n + 1)) * (hs + hl));
        const double f = 2 * hs / (static_cast<double>(n + 1) * (hs + hl));
        for (kint j = 1; j <= n; ++j) {
          const double s = static_cast<double>(j) * (static_cast<double>(j + 1) * q + f);
          put(j, s, hs + s * (hl - hs), j <= 2 ? seed_s : seed_l);
        }
      } else {
        const double ratio = hl / hs;
        // Steps grow by the factor lambda and again end at 1; the sizes use mu, which reaches hl
        // after n + 1 steps. Sizes 1 and 16 with n = 2 give lambda 2 and places 1/7 and 3/7.
        const double lambda = std::pow(ratio, 1.0 / static_cast<double>(n + 2));
        const double mu = std::pow(ratio, 1.0 / static_cast<double>(n + 1));
        for (kint j = 1; j <= n; ++j) {
          const double s = (std::pow(lambda, static_cast<double>(j)) - 1) * lambda * hs / (hl - lambda * hs);
          put(j, s, hs * std::pow(mu, static_cast<double>(j)), j <= 2 ? seed_s : seed_l);
        }
      }
    } else {
      // Equal size-map steps along the pieces.
      const double delta = lam / static_cast<double>(n + 1);
      // With one sample the pieces are the equal parts of each half, whose parameters were never
      // stored, so they are computed from the piece number.
      const kint pieces = ns == 1 ? 2 * half : ns + 1;
      auto piece_start = [&](kint j) {  // parameter along S-L of piece j's start
        if (ns != 1) return par(j - 1);
        return j - 1 <= half ? 0.5 * static_cast<double>(j - 1) / static_cast<double>(half)
                             : 0.5 + 0.5 * static_cast<double>(j - 1 - half) / static_cast<double>(half);
      };
      double acc = 0.0;
      kint p = 1;
      for (kint j = 1; j <= pieces && p <= n; ++j) {
        const double len = seg(j);
        const double t0 = piece_start(j), t1 = j == pieces ? 1.0 : piece_start(j + 1);
        const kint seed = ns == 1 ? (j <= half ? SEEDS[S - 1] : SEEDS[L - 1]) : tab(j - 1);
        // One piece may take several vertices or none. With steps of 1 and pieces 0.8, 0.6, 0.6
        // the first vertex lies in piece 2 at f = 0.2 / 0.6, a third of the way; place and size
        // are interpolated linearly there.
        while (p <= n && acc + len >= static_cast<double>(p) * delta) {
          const double f = len > 0 ? (static_cast<double>(p) * delta - acc) / len : 0.0;
          put(p, t0 + f * (t1 - t0), wei(j - 1) + f * (wei(j) - wei(j - 1)), seed);
          ++p;
        }
        acc += len;
      }
      // Rounding may leave the last vertices short of their step.
      for (; p <= n; ++p) put(p, piece_start(pieces) + 0.5 * (1 - piece_start(pieces)), wei(pieces - 1),
                              ns == 1 ? SEEDS[L - 1] : tab(pieces - 1));
    }
    NV += n;
  }
}

}  // namespace qv::tetra
