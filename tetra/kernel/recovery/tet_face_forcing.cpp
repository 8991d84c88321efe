#include "tetra/kernel/recovery/tet_face_forcing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/recovery/tet_push_off.h"
#include "tetra/kernel/recovery/tet_recovery_flips.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_drivers.h"
#include "tetra/kernel/recovery/tet_shell_reconnect.h"
#include "tetra/kernel/state/tet_status_word.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/operators/tet_vertex_edges.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

constexpr kint kCrossings = 256;
constexpr kint kSplitCrossings = 128;

bool holds(const kint *row, kint v) {
  for (int j = 0; j < 4; ++j)
    if (std::llabs(row[j]) == v) return true;
  return false;
}

// Moves v off the plane of FACE within its ball.
void push_off(const kint &k, const kint *FACE, double *COOR, double *SIZE, kint *ELEM, kint *NEIG, kint *VELEM,
              kint v, kint *WORK, kint WCAP, kint *MARK, kint &STAMP) {
  kint nb = 0;
  boulem(k, ELEM, NEIG, v, VELEM[v - 1], WORK, nb, WCAP, MARK, STAMP);
  if (nb == 0) return;
  kint out = 1;
  tet_push_vertex_off_plane(k, FACE, COOR, SIZE, ELEM, v, WORK, nb, out);
}

void optimise_around(const kint &k, kint v, double factor, kint passes, const kint *EENT, const kint *EHEAD,
                     const kint &NEHEAD, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR,
                     kint *VELEM, kint *MARK, kint &STAMP) {
  kint changes = 0;
  optiar(k, v, changes, factor, passes, EENT, EHEAD, NEHEAD, nullptr, ELEM, NEIG, NEMAX, NE, COOR, nullptr, VELEM,
         MARK, STAMP);
}

// The edges crossing FACE's inside among the elements of its vertices'
// balls (each once, smaller vertex first, with an element holding it).
kint crossing_edges_in_balls(const kint &k, const kint *FACE, const double *COOR, const kint *ELEM,
                             const kint *NEIG, const kint *VELEM, kint *WORK, kint WCAP, kint *LIST, kint LCAP,
                             kint *MARK, kint &STAMP) {
  kint count = 0;
  for (int i = 0; i < 3; ++i) {
    const kint v = FACE[i];
    kint nb = 0;
    boulem(k, ELEM, NEIG, v, VELEM[v - 1], WORK, nb, WCAP, MARK, STAMP);
    for (kint j = 0; j < nb; ++j) {
      const kint e = WORK[j], *row = ELEM + 4 * (e - 1);
      for (const auto &ij : kLocalEdges) {
        const kint p = std::llabs(row[ij[0]]), q = std::llabs(row[ij[1]]);
        if (p == FACE[0] || p == FACE[1] || p == FACE[2] || q == FACE[0] || q == FACE[1] || q == FACE[2]) continue;
        const kint lo = std::min(p, q), hi = std::max(p, q);
        bool listed = false;
        for (kint x = 0; x < count && !listed; ++x) listed = LIST[3 * x] == lo && LIST[3 * x + 1] == hi;
        if (listed) continue;
        char answer = 'V';
        tet_segment_face_test(k, COOR, nullptr, FACE, lo, hi, answer);
        if (answer != 'F') continue;
        if (count == LCAP) return count;
        LIST[3 * count] = lo, LIST[3 * count + 1] = hi, LIST[3 * count + 2] = e;
        ++count;
      }
    }
  }
  return count;
}

// The unit part of Q - M across the unit direction T.
bool across(const double *q, const double *m, const double *t, double *u) {
  double d[3] = {q[0] - m[0], q[1] - m[1], q[2] - m[2]};
  const double along = d[0] * t[0] + d[1] * t[1] + d[2] * t[2];
  for (int c = 0; c < 3; ++c) d[c] -= along * t[c];
  const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(l > 0)) return false;
  for (int c = 0; c < 3; ++c) u[c] = d[c] / l;
  return true;
}

// Beside a sharp edge (a, b) of a solid, another solid's shell within a
// fraction of an edge puts every vertex near the edge on the faces' side:
// the open side of the edge, more than a half turn, holds no vertex, and no
// flip can close the elements about the edge there (a face on the edge, or
// a face of the other shell under it, stays missing). A vertex goes on that
// side's bisector, at half the distance from the edge's midpoint to its
// nearest vertex (so within the gap, short of either shell), in the element
// of the edge's ball that holds it. None when the edge is not between two
// faces of the surface, is flat, or has had its vertex (one added before
// lies on the open side). True when one was added.
bool add_wedge_vertex(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, kint a, kint b,
                      kint c, const kint *FACE, double *COOR, double *SIZE, kint *VELEM, kint &NP, const kint &T,
                      kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX, kint *WORK, const kint &WCAP, kint *MARK,
                      kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  if (NP + 1 > r.m_utvor2.NPOMAX || a > T || b > T) return false;
  kint nb = 0;
  boulem(k, ELEM, NEIG, a, VELEM[a - 1], WORK, nb, WCAP, MARK, STAMP);
  if (nb == 0) return false;
  const double *pa = COOR + 3 * (a - 1), *pb = COOR + 3 * (b - 1);
  double m[3], t[3];
  for (int i = 0; i < 3; ++i) m[i] = 0.5 * (pa[i] + pb[i]), t[i] = pb[i] - pa[i];
  const double len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  if (!(len > 0)) return false;
  for (double &x : t) x /= len;
  // The two faces on the edge; the missing face's third vertex C (0 when
  // there is none) need not be in the edge's elements.
  const kint saved[3] = {r.m_farski.IF1, r.m_farski.IF2, r.m_farski.IF3};
  kint sides[2] = {c, 0};
  for (kint i = 0; i < nb; ++i) {
    const kint *row = ELEM + 4 * (WORK[i] - 1);
    if (!holds(row, b)) continue;
    for (int j = 0; j < 4; ++j) {
      const kint v = std::llabs(row[j]);
      if (v == a || v == b || v == sides[0] || v == sides[1] || a + b + v > NFHEAD) continue;
      r.m_farski.IF1 = a, r.m_farski.IF2 = b, r.m_farski.IF3 = v;
      if (tet_face_hash_lookup(k, FENT, FHEAD) != 0) sides[sides[0] == 0 ? 0 : 1] = v;
    }
  }
  r.m_farski.IF1 = saved[0], r.m_farski.IF2 = saved[1], r.m_farski.IF3 = saved[2];
  if (sides[1] == 0) return false;
  double uc[3], uw[3];
  if (!across(COOR + 3 * (sides[0] - 1), m, t, uc) || !across(COOR + 3 * (sides[1] - 1), m, t, uw)) return false;
  double dir[3] = {-(uc[0] + uw[0]), -(uc[1] + uw[1]), -(uc[2] + uw[2])};
  const double dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  // Faces within 30 degrees of flat leave no open side past a half turn.
  if (dl < 0.5) return false;
  for (double &x : dir) x /= dl;
  double dmin = 1e300;
  for (kint i = 0; i < nb; ++i) {
    const kint *row = ELEM + 4 * (WORK[i] - 1);
    if (!holds(row, b)) continue;
    for (int j = 0; j < 4; ++j) {
      const kint v = std::llabs(row[j]);
      if (v == a || v == b) continue;
      const double *pv = COOR + 3 * (v - 1);
      dmin = std::min(dmin, std::sqrt(qv::dist2_3(pv, m)));
      double u[3];
      if (v > T && across(pv, m, t, u) && u[0] * dir[0] + u[1] * dir[1] + u[2] * dir[2] > 0.7) return false;
    }
  }
  // An edge hovering over the middle of the missing face has that face's
  // vertices far to the side, its plane much nearer: the vertex stays within
  // the first half of the way to the plane, in the gap, not past the face.
  double start = 0.5 * std::min(dmin, len);
  {
    const double *f0 = COOR + 3 * (FACE[0] - 1), *f1 = COOR + 3 * (FACE[1] - 1), *f2 = COOR + 3 * (FACE[2] - 1);
    double e1[3], e2[3], n[3], w[3];
    qv::sub3(f1, f0, e1), qv::sub3(f2, f0, e2), qv::cross3(e1, e2, n);
    qv::normalize3(n);
    qv::sub3(m, f0, w);
    const double height = qv::dot3(w, n), rate = qv::dot3(dir, n);
    if (std::fabs(height) > 1e-9 * len && height * rate < 0) start = std::min(start, -0.5 * height / rate);
  }
  const kint p = NP + 1;
  double *pp = COOR + 3 * (p - 1);
  SIZE[p - 1] = 0.5 * (SIZE[a - 1] + SIZE[b - 1]);
  for (double delta = start; delta > std::min(0.05 * dmin, 0.1 * start); delta *= 0.5) {
    for (int i = 0; i < 3; ++i) pp[i] = m[i] + delta * dir[i];
    for (kint i = 0; i < nb; ++i) {
      const kint e = WORK[i], *row = ELEM + 4 * (e - 1);
      if (row[0] <= 0) continue;
      bool inside = true;
      for (int j = 0; j < 4 && inside; ++j) {
        kint q[4] = {row[0], row[1], row[2], row[3]};
        q[j] = p;
        inside = tet_orient4_sorted(k, COOR, q[0], q[1], q[2], q[3]) > 0;
      }
      if (!inside) continue;
      kint status = 1;
      tet_split_element_at_point(k, COOR, ELEM, NEIG, NE, NEMAX, p, e, VELEM, status);
      if (status != 0) return false;
      NP = p;
      return true;
    }
  }
  return false;
}

// Vertices beside the sharp edges that keep FACE missing: its own, and
// those of the other shell at the ends of the edges that cross it.
void add_wedge_vertices(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *FACE,
                        double *COOR, double *SIZE, kint *VELEM, kint &NP, const kint &T, kint *ELEM, kint *NEIG,
                        kint &NE, const kint &NEMAX, kint *WORK, const kint &WCAP, kint *MARK, kint &STAMP) {
  auto add = [&](kint a, kint b, kint c) {
    add_wedge_vertex(k, FENT, FHEAD, NFHEAD, a, b, c, FACE, COOR, SIZE, VELEM, NP, T, ELEM, NEIG, NE, NEMAX, WORK, WCAP, MARK,
                     STAMP);
  };
  for (int i = 0; i < 3; ++i) add(FACE[i], FACE[(i + 1) % 3], FACE[(i + 2) % 3]);
  kint list[3 * kSplitCrossings];
  const kint count =
      crossing_edges_in_balls(k, FACE, COOR, ELEM, NEIG, VELEM, WORK, WCAP, list, kSplitCrossings, MARK, STAMP);
  // The ends and the edges at them, listed first: the additions change the
  // balls.
  std::vector<std::pair<kint, kint>> edges;
  for (kint i = 0; i < count; ++i)
    for (int s = 0; s < 2; ++s) {
      const kint v = list[3 * i + s];
      if (v > T) continue;
      kint nb = 0;
      boulem(k, ELEM, NEIG, v, VELEM[v - 1], WORK, nb, WCAP, MARK, STAMP);
      for (kint j = 0; j < nb; ++j) {
        const kint *row = ELEM + 4 * (WORK[j] - 1);
        for (int c = 0; c < 4; ++c) {
          const kint q = std::llabs(row[c]);
          if (q == v || q > T || q == FACE[0] || q == FACE[1] || q == FACE[2]) continue;
          const std::pair<kint, kint> e{std::min(v, q), std::max(v, q)};
          if (std::find(edges.begin(), edges.end(), e) == edges.end()) edges.push_back(e);
        }
      }
    }
  for (const auto &e : edges) add(e.first, e.second, 0);
}

// The distance along the unit direction D from M to the nearest required
// face (keys 30..NFHEAD) that does not hold both A and B; 1e300 when none
// is hit. Every face is tried: this runs for the few edges a run could not
// recover otherwise.
double nearest_face_along(const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const double *COOR, kint a,
                          kint b, const double *m, const double *d) {
  double best = 1e300;
  for (kint key = 30; key <= NFHEAD; ++key)
    for (kint n = FHEAD[key - 1]; n != 0; n = FENT[3 * n - 1]) {
      const kint f[3] = {FENT[3 * n - 3], key - FENT[3 * n - 3] - FENT[3 * n - 2], FENT[3 * n - 2]};
      if ((f[0] == a || f[1] == a || f[2] == a) && (f[0] == b || f[1] == b || f[2] == b)) continue;
      const double *p0 = COOR + 3 * (f[0] - 1), *p1 = COOR + 3 * (f[1] - 1), *p2 = COOR + 3 * (f[2] - 1);
      double e1[3], e2[3], h[3], s[3], q[3];
      qv::sub3(p1, p0, e1), qv::sub3(p2, p0, e2), qv::cross3(d, e2, h);
      const double det = qv::dot3(e1, h);
      if (det == 0) continue;
      qv::sub3(m, p0, s);
      const double u = qv::dot3(s, h) / det;
      if (u < 0 || u > 1) continue;
      qv::cross3(s, e1, q);
      const double v = qv::dot3(d, q) / det;
      if (v < 0 || u + v > 1) continue;
      const double t = qv::dot3(e2, q) / det;
      if (t > 0 && t < best) best = t;
    }
  return best;
}

// The box of vertices V (N of them) overlaps [LO, HI].
bool box_meets(const double *COOR, const kint *v, int n, const double *lo, const double *hi) {
  for (int c = 0; c < 3; ++c) {
    double a = COOR[3 * (v[0] - 1) + c], b = a;
    for (int i = 1; i < n; ++i)
      a = std::min(a, COOR[3 * (v[i] - 1) + c]), b = std::max(b, COOR[3 * (v[i] - 1) + c]);
    if (b < lo[c] || a > hi[c]) return false;
  }
  return true;
}

void box_of(const double *COOR, const kint *v, int n, double *lo, double *hi) {
  for (int c = 0; c < 3; ++c) {
    lo[c] = hi[c] = COOR[3 * (v[0] - 1) + c];
    for (int i = 1; i < n; ++i)
      lo[c] = std::min(lo[c], COOR[3 * (v[i] - 1) + c]), hi[c] = std::max(hi[c], COOR[3 * (v[i] - 1) + c]);
  }
}

}  // namespace

bool tet_segment_through_face(const kint &k, const double *COOR, const kint *FACE, const kint &P,
                              const kint &Q) {
  const double vp = tet_orient4_sorted(k, COOR, FACE[0], FACE[1], FACE[2], P);
  const double vq = tet_orient4_sorted(k, COOR, FACE[0], FACE[1], FACE[2], Q);
  if (!(vp * vq < 0)) return false;
  const double s0 = tet_orient4_sorted(k, COOR, P, Q, FACE[0], FACE[1]);
  const double s1 = tet_orient4_sorted(k, COOR, P, Q, FACE[1], FACE[2]);
  const double s2 = tet_orient4_sorted(k, COOR, P, Q, FACE[2], FACE[0]);
  return (s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0);
}

bool tet_missing_entity_crosses_surface(const kint &k, const kint *EENT, const kint *EHEAD,
                                        const kint &NEHEAD, const kint *EFLAGS, const kint *FENT,
                                        const kint *FHEAD, const kint &NFHEAD, const kint *FFLAGS,
                                        const double *COOR) {
  auto through = [&](const kint *f, const kint *ab, const double *lo, const double *hi) {
    if (f[0] == ab[0] || f[1] == ab[0] || f[2] == ab[0] || f[0] == ab[1] || f[1] == ab[1] || f[2] == ab[1])
      return false;
    return box_meets(COOR, ab, 2, lo, hi) && tet_segment_through_face(k, COOR, f, ab[0], ab[1]);
  };
  constexpr kint kMissing = 64;
  kint missing[2 * kMissing], count = 0;
  for (kint key = 19; key <= NEHEAD; ++key)
    for (kint e = EHEAD[key - 1]; e != 0; e = EENT[2 * e - 1]) {
      if (EFLAGS[e - 1] != 0) continue;
      if (count == kMissing) return false;
      missing[2 * count] = EENT[2 * e - 2], missing[2 * count + 1] = key - EENT[2 * e - 2];
      ++count;
    }
  for (kint key = 30; key <= NFHEAD; ++key)
    for (kint n = FHEAD[key - 1]; n != 0; n = FENT[3 * n - 1]) {
      const kint f[3] = {FENT[3 * n - 3], key - FENT[3 * n - 3] - FENT[3 * n - 2], FENT[3 * n - 2]};
      double lo[3], hi[3];
      box_of(COOR, f, 3, lo, hi);
      // Every face against the missing edges; a missing face against every
      // edge.
      for (kint i = 0; i < count; ++i)
        if (through(f, missing + 2 * i, lo, hi)) return true;
      if (FFLAGS[n - 1] != 0) continue;
      for (kint ekey = 19; ekey <= NEHEAD; ++ekey)
        for (kint e = EHEAD[ekey - 1]; e != 0; e = EENT[2 * e - 1]) {
          const kint ab[2] = {EENT[2 * e - 2], ekey - EENT[2 * e - 2]};
          if (through(f, ab, lo, hi)) return true;
        }
    }
  return false;
}

kint tet_add_gap_vertices_at_missing_edges(const kint &k, const kint *EENT, const kint *EHEAD,
                                           const kint &NEHEAD, const kint *EFLAGS, const kint *FENT,
                                           const kint *FHEAD, const kint &NFHEAD, double *COOR, double *SIZE,
                                           kint *VELEM, kint &NP, const kint &T, kint *ELEM, kint *NEIG,
                                           kint &NE, const kint &NEMAX, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  kint added = 0;
  for (kint key = 19; key <= NEHEAD; ++key)
    for (kint n = EHEAD[key - 1]; n != 0; n = EENT[2 * n - 1]) {
      if (EFLAGS[n - 1] != 0) continue;
      const kint a = EENT[2 * n - 2], b = key - a;
      if (a > T || b > T || NP + 1 > r.m_utvor2.NPOMAX || VELEM[a - 1] <= 0) continue;
      // The two faces on the edge: their third vertices.
      kint sides[2] = {0, 0}, count = 0;
      for (kint fkey = std::max<kint>(30, a + b + 1); fkey <= NFHEAD; ++fkey)
        for (kint f = FHEAD[fkey - 1]; f != 0; f = FENT[3 * f - 1]) {
          const kint v[3] = {FENT[3 * f - 3], fkey - FENT[3 * f - 3] - FENT[3 * f - 2], FENT[3 * f - 2]};
          if ((v[0] == a || v[1] == a || v[2] == a) && (v[0] == b || v[1] == b || v[2] == b) && count < 2)
            sides[count++] = fkey - a - b;
        }
      if (count != 2) continue;
      const double *pa = COOR + 3 * (a - 1), *pb = COOR + 3 * (b - 1);
      double m[3], t[3];
      for (int i = 0; i < 3; ++i) m[i] = 0.5 * (pa[i] + pb[i]), t[i] = pb[i] - pa[i];
      const double len = qv::norm3(t);
      if (!(len > 0)) continue;
      for (double &x : t) x /= len;
      double uc[3], uw[3];
      if (!across(COOR + 3 * (sides[0] - 1), m, t, uc) || !across(COOR + 3 * (sides[1] - 1), m, t, uw))
        continue;
      // Across the edge: the bisector of its faces, or the faces' normal
      // when they are near flat; either way the nearer surface decides the
      // side of the gap.
      double dir[3] = {-(uc[0] + uw[0]), -(uc[1] + uw[1]), -(uc[2] + uw[2])};
      if (qv::norm3(dir) < 0.5) qv::cross3(uc, t, dir);
      qv::normalize3(dir);
      const double ahead = nearest_face_along(FENT, FHEAD, NFHEAD, COOR, a, b, m, dir);
      for (double &x : dir) x = -x;
      const double behind = nearest_face_along(FENT, FHEAD, NFHEAD, COOR, a, b, m, dir);
      double gap = behind;
      if (ahead < behind) {
        gap = ahead;
        for (double &x : dir) x = -x;
      }
      if (!(gap < 0.25 * len)) continue;
      const kint p = NP + 1;
      double *pp = COOR + 3 * (p - 1);
      SIZE[p - 1] = 0.5 * (SIZE[a - 1] + SIZE[b - 1]);
      for (double along : {0.5, 0.4, 0.6}) {
        for (int c = 0; c < 3; ++c) pp[c] = pa[c] + along * len * t[c] + 0.5 * gap * dir[c];
        kint current = VELEM[a - 1], status = -1;
        MARK[0] = ++STAMP;
        tet_walk_locate_stored_point(k, COOR, p, ELEM, NEIG, current, status, MARK, STAMP);
        if (status != 0 || current < 1 || ELEM[4 * (current - 1)] == 0) continue;
        // One there already from an earlier pass.
        bool near = false;
        for (int j = 0; j < 4 && !near; ++j) {
          const kint v = std::llabs(ELEM[4 * (current - 1) + j]);
          near = v > T && qv::dist2_3(COOR + 3 * (v - 1), pp) < gap * gap;
        }
        if (near) break;
        kint split = 1;
        tet_split_element_at_point(k, COOR, ELEM, NEIG, NE, NEMAX, p, current, VELEM, split);
        if (split != 0) continue;
        NP = p;
        ++added;
        break;
      }
    }
  return added;
}

void forfac(const kint &k, const kint *EENT, const kint *EHEAD, const kint *FACE, double *COOR, double *SIZE,
            kint *VELEM, const kint &T, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX, kint *WORK,
            const kint &WCAP, kint *SHELL, const kint &SCAP, const double &F, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  r.m_no2facemo.NAME.assign("FORFAC");
  double factor = 1.01 * F;
  kint list[3 * kCrossings];
  for (int pass = 0; pass < 128; ++pass, factor *= 1.01) {
    kint count = 0;
    tet_collect_face_crossing_edges(k, EENT, EHEAD, FACE, COOR, SIZE, VELEM, T, ELEM, NEIG, NE, WORK, WCAP, list,
                                    kCrossings, count, MARK, STAMP);
    if (r.m_utvor4.LERROR) return;
    if (count == -100) {
      STAMP = -STAMP;
      return;
    }
    if (count < 1) return;
    kint removed = 0;
    bool stale = false;
    for (kint j = count; j >= 1 && !stale; --j) {
      const kint a = list[3 * j - 3], b = list[3 * j - 2], e = list[3 * j - 1];
      const kint *row = ELEM + 4 * (e - 1);
      if (row[0] <= 0 || !holds(row, a) || !holds(row, b)) {
        stale = true;
        break;
      }
      r.m_areski.IEX1 = a, r.m_areski.IEX2 = b;
      if (a <= r.m_areski.NP2S2 && b <= r.m_areski.NP2S2 && tet_edge_hash_lookup(k, EENT, EHEAD) != 0) continue;
      for (kint start = e;;) {
        kint visited = 0, holder = 0, len = 0;
        tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, WORK, visited, WCAP, start, holder, MARK, STAMP);
        if (holder <= 0) break;
        tet_edge_shell_checked(k, holder, a, b, ELEM, NEIG, len, SCAP, SHELL);
        const kint edge[2] = {a, b};
        kstatus status;
        if (len < 7) {
          tet_remove_crossing_edge(k, EENT, EHEAD, FACE, ELEM, NEIG, NEMAX, NE, COOR, VELEM, edge, SHELL, len, factor,
                                   status);
          if (status == kAvance) ++removed;
          break;
        }
        // The shrinking flips must not pierce the face being forced.
        r.m_farski.IF1 = FACE[0], r.m_farski.IF2 = FACE[1], r.m_farski.IF3 = FACE[2];
        tet_reduce_shell_guarded(k, len, SHELL, SCAP, a, b, edge, ELEM, NEIG, NEMAX, nullptr, NE, COOR, VELEM, status);
        if (r.m_utvor4.LERROR) return;
        if (!(status == kAvance)) break;
        start = VELEM[a - 1];
      }
      if (r.m_utvor4.LERROR) return;
    }
    if (!stale && (removed == 0 || removed >= count)) return;
  }
}

void tet_split_face_crossing_edges(const kint &k, const kint *FACE, double *COOR, double *SIZE, kint *VELEM,
                                   kint &NP, const kint &T, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX,
                                   kint *WORK, const kint &WCAP, const kint *EENT, const kint *EHEAD,
                                   const kint &NEHEAD, const kint *FENT, const kint *FHEAD, const kint &NFHEAD,
                                   kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  const kint f[3] = {FACE[0], FACE[1], FACE[2]};
  kint list[3 * kSplitCrossings];
  for (int i = 0; i < 3; ++i) {
    const kint a = f[i], b = f[(i + 1) % 3];
    kint visited = 0, holder = 0;
    tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, WORK, visited, WCAP, VELEM[a - 1], holder, MARK, STAMP);
    if (holder <= 0) return;
    list[3 * i] = a, list[3 * i + 1] = b, list[3 * i + 2] = holder;
  }
  kint count = 3;
  tet_collect_face_crossing_edges(k, EENT, EHEAD, FACE, COOR, SIZE, VELEM, T, ELEM, NEIG, NE, WORK, WCAP, list,
                                  kSplitCrossings, count, MARK, STAMP);
  if (r.m_utvor4.LERROR || count == -100) return;
  // The collection reads one crossing edge per shell of the face's edges
  // and gives up when only one shell shows one: a vertex just off a face
  // edge (a wall under a thin gap) puts the other shells' crossings on that
  // edge. The balls of the face's vertices hold every edge that crosses.
  if (count == 0) count = crossing_edges_in_balls(k, f, COOR, ELEM, NEIG, VELEM, WORK, WCAP, list, kSplitCrossings,
                                                   MARK, STAMP);
  if (count == 0) return;
  if (count == -1) {
    for (kint v : f)
      optimise_around(k, -v, 1.01, 2, EENT, EHEAD, NEHEAD, ELEM, NEIG, NEMAX, NE, COOR, VELEM, MARK, STAMP);
    return;
  }
  const kint np0 = NP;
  // The edges to split, first end on the face's non-negative side, with
  // their crossing points.
  kint split[2 * kSplitCrossings], m = 0;
  double cross[3 * kSplitCrossings];
  for (kint i = 1; i <= count; ++i) {
    const kint a = list[3 * i - 3], b = list[3 * i - 2];
    if (a > T && b > T) {
      push_off(k, FACE, COOR, SIZE, ELEM, NEIG, VELEM, a, WORK, WCAP, MARK, STAMP);
      push_off(k, FACE, COOR, SIZE, ELEM, NEIG, VELEM, b, WORK, WCAP, MARK, STAMP);
      continue;
    }
    r.m_areski.IEX1 = a, r.m_areski.IEX2 = b;
    if (a <= r.m_areski.NP2S2 && b <= r.m_areski.NP2S2 && tet_edge_hash_lookup(k, EENT, EHEAD) != 0) {
      r.m_utvor1.CODERR = 3104;
      r.m_utvor4.LERROR = true;
      const kint context[5] = {a, b, f[0], f[1], f[2]};
      for (int c = 0; c < 5; ++c) r.m_utvor5.INDERR(c + 1) = context[c];
      return;
    }
    split[2 * m] = a, split[2 * m + 1] = b;
    ++m;
  }
  if (m > 0) {
    double d1 = 1e300, d2 = 1e300, s = 0;
    for (kint i = 0; i < m; ++i) {
      kint &a = split[2 * i], &b = split[2 * i + 1];
      double *x = cross + 3 * i;
      kint fail = 1;
      tet_segment_plane_point(k, COOR, SIZE, nullptr, f, a, b, 0.0, x, s, fail);
      if (fail) return;
      if (tet_orient4_sorted(k, COOR, f[0], f[1], f[2], a) < 0) std::swap(a, b);
      d1 = std::min(d1, std::sqrt(qv::dist2_3(COOR + 3 * (a - 1), x)));
      d2 = std::min(d2, std::sqrt(qv::dist2_3(COOR + 3 * (b - 1), x)));
    }
    // Half the nearest end's distance: a vertex strictly between the face
    // and the ends on every worked side.
    const double delta[2] = {d1 / 2, d2 / 2};
    const bool worked[2] = {d2 < 50 * d1, d1 < 50 * d2};
    for (kint i = m - 1; i >= 0; i -= 2) {
      const double *x = cross + 3 * i;
      kint ends[2] = {split[2 * i], split[2 * i + 1]};
      for (int side = 0; side < 2; ++side) {
        if (!worked[side] || NP + 1 > r.m_utvor2.NPOMAX) continue;
        const kint e = ends[side], other = ends[1 - side];
        const double *pe = COOR + 3 * (e - 1);
        const double l = std::sqrt(qv::dist2_3(pe, x));
        if (!(l > 0)) continue;
        const kint p = NP + 1;
        double *pp = COOR + 3 * (p - 1);
        for (int c = 0; c < 3; ++c) pp[c] = x[c] + delta[side] * (pe[c] - x[c]) / l;
        SIZE[p - 1] = s + delta[side] * (SIZE[e - 1] - s) / l;
        kint visited = 0, holder = 0, h = 0;
        tet_find_edge_in_ball(k, e, other, ELEM, nullptr, NEIG, WORK, visited, WCAP, VELEM[e - 1], holder, MARK,
                              STAMP);
        if (holder <= 0) continue;
        tet_edge_shell_checked(k, holder, e, other, ELEM, NEIG, h, WCAP, WORK);
        if (h == 0 || NE + h >= NEMAX) continue;
        const kint ne0 = NE;
        kint failed = 1;
        for (int attempt = 0; attempt < 2 && failed; ++attempt) {
          if (attempt == 1) pp[0] *= 1.000001, pp[1] *= 0.999999, pp[2] *= 1.000001;
          crctet(k, e, other, h, WORK, ELEM, NEIG, COOR, NEMAX, NE, 0, p, VELEM, failed);
          if (r.m_utvor4.LERROR) return;
        }
        if (failed) continue;
        NP = p;
        // The far side now ends at p.
        if (side == 0) ends[0] = p;
        if (h <= 79 && 5 * h <= WCAP)
          tet_flip_shell_star(k, FENT, FHEAD, NFHEAD, WORK, h, ne0, ELEM, NEIG, NEMAX, NE, COOR, VELEM, p, 0.95,
                              WORK + h, WORK + 3 * h);
      }
    }
  }
  for (kint v = np0 + 1; v <= NP; ++v) push_off(k, FACE, COOR, SIZE, ELEM, NEIG, VELEM, v, WORK, WCAP, MARK, STAMP);
}

void tet_split_missing_faces(const kint &k, const kint *FENT, const kint *FHEAD, kint *FLAGS, const kint &KMAX,
                             double *COOR, double *SIZE, kint *ELEM, kint *NEIG, kint *VELEM, kint &NP, kint &NE,
                             const kint &NEMAX, const kint &T, const kint *EENT, const kint *EHEAD,
                             const kint &NEHEAD, kint *WORK, const kint &WCAP, kint *MARK, kint &STAMP,
                             bool wedges) {
  KernelRecord &r = tet_sd_record(k);
  double x = 1.0;
  while (KMAX >= 30) {
    x *= 1.01;
    kint recovered = 0;
    int j = 0;
    for (kint key = 30; key <= KMAX; ++key)
      for (kint n = FHEAD[key - 1]; n != 0; n = FENT[3 * n - 1]) {
        if (FLAGS[n - 1] != 0) continue;
        const kint face[3] = {FENT[3 * n - 3], key - FENT[3 * n - 3] - FENT[3 * n - 2], FENT[3 * n - 2]};
        const kint np0 = NP;
        tet_split_face_crossing_edges(k, face, COOR, SIZE, VELEM, NP, T, ELEM, NEIG, NE, NEMAX, WORK, WCAP, EENT,
                                      EHEAD, NEHEAD, FENT, FHEAD, KMAX, MARK, STAMP);
        if (r.m_utvor4.LERROR) return;
        kint start = VELEM[face[0] - 1], found = 0;
        tet_find_face_element(k, face, ELEM, NEIG, NE, start, found, MARK, STAMP);
        if (found) {
          FLAGS[n - 1] = 1;
          ++recovered;
          optimise_around(k, face[j], 0.995, 8, EENT, EHEAD, NEHEAD, ELEM, NEIG, NEMAX, NE, COOR, VELEM, MARK, STAMP);
        } else {
          if (wedges)
            add_wedge_vertices(k, FENT, FHEAD, KMAX, face, COOR, SIZE, VELEM, NP, T, ELEM, NEIG, NE, NEMAX, WORK, WCAP,
                             MARK, STAMP);
          optimise_around(k, -face[j], x, 8, EENT, EHEAD, NEHEAD, ELEM, NEIG, NEMAX, NE, COOR, VELEM, MARK, STAMP);
          for (kint v = np0 + 1; v <= NP; ++v)
            optimise_around(k, v, x, 8, EENT, EHEAD, NEHEAD, ELEM, NEIG, NEMAX, NE, COOR, VELEM, MARK, STAMP);
          j = (j + 1) % 3;
        }
        if (r.m_utvor4.LERROR) return;
      }
    if (recovered == 0) return;
  }
}

}  // namespace qv::tetra
