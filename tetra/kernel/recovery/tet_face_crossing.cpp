/*
 * Collects the mesh edges that pierce a given triangle. It finds the triangle's own edges, tests
 * the elements around them for a first crossing edge, then spreads from shell to shell through the
 * crossing edges found. Vertices that the test reports as too near are pushed off the plane on the
 * way, so coordinates can change, and a lone crossing edge may be flipped away at the end. LIST
 * holds triples of two vertices and an element, and WORK is reused by each search and shell, so
 * its content must be read before the next call. GAMMA may be lowered during the first phase and
 * returns to its entry value afterwards.
 */
#include "tetra/kernel/recovery/tet_face_crossing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/mesh/tet_ball_search.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/recovery/tet_push_off.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr kint kBall = 1024;

const kint *row_of(const kint *A, kint e) { return A + 4 * (e - 1); }

// Compares absolute values, so an entry stored with a minus sign still matches its vertex.
bool holds(const kint *row, kint v) {
  for (int j = 0; j < 4; ++j)
    if (std::llabs(row[j]) == v) return true;
  return false;
}

// The collection of one call, GAMMA restored whatever the way out.
struct Crossing {
  const kint &k;
  KernelRecord &r;
  const kint *EENT, *EHEAD, *FACE;
  double *COOR, *SIZE;
  kint *VELEM;
  // Vertices numbered below T are never moved.
  kint T;
  kint *ELEM, *NEIG;
  kint NE;
  kint *WORK;
  kint WCAP;
  kint *LIST;
  kint LCAP;
  kint *MARK;
  kint &STAMP;
  double gamma;
  // Kept apart from WORK because move_off runs while a shell held in WORK is still being walked.
  kint *ball;  // kBall words, written by each ball search before it is read
  // The vertex moved last in the first phase, which is not moved twice in a row.
  kint moved_last = 0;

  ~Crossing() { r.m_change.GAMMA = gamma; }

  bool on_face(kint v) const { return v == FACE[0] || v == FACE[1] || v == FACE[2]; }
  void put(kint i, kint a, kint b, kint e) { LIST[3 * i - 3] = a, LIST[3 * i - 2] = b, LIST[3 * i - 1] = e; }
  char test(kint p, kint q) {
    char result = 'V';
    tet_segment_face_test(k, COOR, nullptr, FACE, p, q, result);
    return result;
  }
  // Moves the movable vertex v off the face's plane within its ball seeded
  // at e: false when the move failed (an empty ball is no failure).
  bool move_off(kint v, kint e, bool &moved) {
    moved = false;
    kint nb = 0;
    boulem(k, ELEM, NEIG, v, e, ball, nb, kBall, MARK, STAMP);
    if (nb == 0) return true;
    // Preset to failure, so the move counts only if the kernel sets it to 0.
    kint out = 1;
    tet_push_vertex_off_plane(k, FACE, COOR, SIZE, ELEM, v, ball, nb, out);
    if (out != 0) return false;
    moved = true;
    return true;
  }
  kint edge_element(kint a, kint b) {
    kint visited = 0, out = 0;
    tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, WORK, visited, WCAP, VELEM[a - 1], out, MARK, STAMP);
    return out > 0 ? out : 0;
  }
  kint collect(kint &COUNT);
};

// Returns -100 when the mesh already holds the face, -1 when fewer than two of its edges are found
// or a shell stays undecided after two cuts of GAMMA, and 0 when there is no usable set, a
// first-phase list is full or a move fails. Otherwise it returns the number of crossing edges,
// packed from the start of LIST. A COUNT above 0 on entry means the caller has already listed that
// many edges.
kint Crossing::collect(kint &COUNT) {
  const kint f1 = FACE[0], f2 = FACE[1], f3 = FACE[2];
  if (COUNT < 0) return 0;
  if (COUNT == 0) {
    kint n = 0, visited = 0, e12 = 0;
    tet_find_edge_in_ball(k, f1, f2, ELEM, nullptr, NEIG, WORK, visited, WCAP, VELEM[f1 - 1], e12, MARK, STAMP);
    if (e12 > 0) put(++n, f1, f2, e12);
    // (f3, f1) among the elements the search around f1 visited first.
    kint e31 = 0;
    // This scan must precede edge_element, which overwrites the visit list in WORK.
    for (kint i = 0; i < visited && e31 == 0; ++i)
      if (row_of(ELEM, WORK[i])[0] > 0 && holds(row_of(ELEM, WORK[i]), f3) && holds(row_of(ELEM, WORK[i]), f1))
        e31 = WORK[i];
    if (e31 == 0) e31 = edge_element(f3, f1);
    if (e31 > 0) put(++n, f3, f1, e31);
    if (const kint e23 = edge_element(f2, f3)) put(++n, f2, f3, e23);
    if (n < 2) return -1;
    COUNT = n;
  }
  // The face can exist only if all three of its edges do, so the search is spared for two.
  if (COUNT == 3) {
    kint start = VELEM[f1 - 1], found = 0;
    tet_find_face_element(k, FACE, ELEM, NEIG, NE, start, found, MARK, STAMP);
    if (found) return -100;
  }

  // Phase 1: the first crossing edge in the shell of each listed edge.
  const kint n0 = COUNT;
  kint n = n0;
  for (int divided = 0;;) {
    bool again = false;
    n = n0;
    for (kint j = n0; j >= 1 && !again; --j) {
      const kint a = LIST[3 * j - 3], b = LIST[3 * j - 2], e = LIST[3 * j - 1];
      kint len = 0;
      tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, len, WCAP, WORK);
      bool crossed = false, progress = false;
      for (kint i = 0; i < len && !crossed; ++i) {
        const kint m = WORK[i];
        const kint *row = row_of(ELEM, m);
        kint pq[2], c = 0;
        // The two vertices of the element off edge (a, b) form the one edge that shares no vertex
        // with it, hence the only one tested.
        for (int s = 0; s < 4; ++s)
          if (std::llabs(row[s]) != a && std::llabs(row[s]) != b && c < 2) pq[c++] = std::llabs(row[s]);
        if (c < 2) continue;
        const char answer = test(pq[0], pq[1]);
        if (answer == 'F') {
          if (n + 1 > LCAP) return 0;
          ++n;
          put(n, std::min(pq[0], pq[1]), std::max(pq[0], pq[1]), m);
          crossed = true;
        } else if (answer == 'n' || answer == 'N') {
          const kint v = answer == 'n' ? pq[0] : pq[1];
          const bool fixed = v < T || (v == moved_last && v == T);
          if (fixed) {
            // A corner of the face also passes as a point in it, since one partial triangle is the
            // face itself and the other two vanish. That error is therefore cleared, while any
            // other vertex keeps 3105.
            tet_check_point_in_face(k, COOR, FACE, v);
            if (r.m_utvor4.LERROR) {
              if (!on_face(v)) return 0;  // 3105 stands
              r.m_utvor1.CODERR = 0;
              r.m_utvor4.LERROR = false;
              return 0;
            }
          } else if (v != moved_last) {
            bool moved = false;
            if (!move_off(v, m, moved)) return 0;
            if (moved) moved_last = v, progress = true;
          }
        } else {
          progress = true;
        }
      }
      if (crossed || progress) continue;
      // With one listed edge, n is still 1 here, so the check after the loop returns 0.
      if (n0 == 1) break;
      if (divided == 2) return -1;
      // The shell gave only near vertices that could not be moved, or nothing at all. The phase
      // restarts for all listed edges with n reset, so it runs with GAMMA, GAMMA/10 and GAMMA/100
      // at most.
      r.m_change.GAMMA /= 10;
      ++divided;
      again = true;
    }
    if (!again) break;
  }
  // At least two listed edges must have met a crossing edge, which may be the same one: three
  // shells that all meet (5, 9) give n = 6 and go on.
  if (n <= n0 + 1) return 0;

  // Phase 2: each crossing edge once, in the order of its last listing.
  kint count = 0;
  // Writing from slot 1 drops the face's own edges and never overtakes the reading, as count stays
  // below i. With n0 = 3, entries (5, 9), (7, 8), (5, 9) become (7, 8), (5, 9).
  for (kint i = n0 + 1; i <= n; ++i) {
    const kint a = LIST[3 * i - 3], b = LIST[3 * i - 2];
    bool later = false;
    for (kint j = i + 1; j <= n && !later; ++j) later = LIST[3 * j - 3] == a && LIST[3 * j - 2] == b;
    if (!later) {
      ++count;
      put(count, a, b, LIST[3 * i - 1]);
    }
  }

  // Phase 3: the crossing edges of the shells of the crossing edges.
  for (kint i = 1; i <= count; ++i) {
    const kint a = LIST[3 * i - 3], b = LIST[3 * i - 2], e = LIST[3 * i - 1];
    kint len = 0;
    tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, len, WCAP, WORK);
    for (kint s = 0; s < len; ++s) {
      const kint m = WORK[s];
      for (const auto &ij : kLocalEdges) {
        const kint *row = row_of(ELEM, m);
        const kint p = std::llabs(row[ij[0]]), q = std::llabs(row[ij[1]]);
        // An edge ending at a corner of the face meets it there and is not a crossing.
        if (on_face(p) || on_face(q)) continue;
        const kint lo = std::min(p, q), hi = std::max(p, q);
        bool listed = false;
        for (kint x = 1; x <= count && !listed; ++x) listed = LIST[3 * x - 3] == lo && LIST[3 * x - 2] == hi;
        if (listed) continue;
        const char answer = test(p, q);
        if (answer == 'F') {
          // A full list ends the search with the edges found so far, unlike the first phase, which
          // returns 0.
          if (count + 1 > LCAP) return count;
          ++count;
          put(count, lo, hi, m);
        } else if (answer == 'n' || answer == 'N') {
          const kint v = answer == 'n' ? p : q;
          bool moved = false;
          if (v >= T && !move_off(v, m, moved)) return 0;
        }
      }
    }
  }

  // A single crossing edge with a shell of three: its 3-2 flip.
  if (count == 1) {
    const kint a = LIST[0], b = LIST[1];
    const kint e = edge_element(a, b);
    kint len = 0;
    if (e > 0) tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, len, WCAP, WORK);
    if (len == 3) {
      kint ring[3];
      tet_shell_ring_small(k, ELEM, WORK, 3, a, b, ring);
      // The volume test comes first, so a required edge raises 3106 only where the flip would
      // otherwise be made.
      if (tet_shell_pair_min_volume(k, COOR, ring[1], a, ring[0], ring[2], b) > r.m_volbd.EPSVOL) {
        r.m_areski.IEX1 = a, r.m_areski.IEX2 = b;
        if (a <= r.m_areski.NP2S2 && b <= r.m_areski.NP2S2 && tet_edge_hash_lookup(k, EENT, EHEAD) != 0) {
          r.m_utvor1.CODERR = 3106;
          r.m_utvor4.LERROR = true;
          const kint context[5] = {a, b, f1, f2, f3};
          for (int i = 0; i < 5; ++i) r.m_utvor5.INDERR(i + 1) = context[i];
          return count;
        }
        const kint edge[2] = {a, b};
        tet_flip_3_2(k, nullptr, WORK, edge, ELEM, NEIG, VELEM);
      }
    }
  }
  // The count stays 1 after a flip too, and LIST still names the flipped edge.
  return count;
}

}  // namespace

void tet_find_face_element(const kint &, const kint *FACE, const kint *ELEM, const kint *NEIG, const kint &NE,
                           kint &START, kint &FOUND, kint *MARK, kint &STAMP) {
  FOUND = 0;
  if (START <= 0) return;
  const kint f1 = FACE[0], f2 = FACE[1], f3 = FACE[2];
  // The callback answers -1 for a dead element or one without f1, -2 for one holding the whole
  // face, and otherwise the slot of f1.
  const ball_search::Result found = ball_search::search(NEIG, START, MARK, STAMP, [&](kint e) {
    const kint *row = row_of(ELEM, e);
    if (row[0] <= 0) return -1;
    int s = -1;
    for (int j = 0; j < 4; ++j)
      if (row[j] == f1) s = j;
    if (s < 0) return -1;
    return holds(row, f2) && holds(row, f3) ? -2 : s;
  });
  if (found == ball_search::Result::Found) {
    FOUND = 1;
    return;
  }
  // An exhausted search settles that the face is absent; the scan of all elements below serves
  // only a search that ended otherwise.
  if (found == ball_search::Result::Exhausted) return;
  const kint sum = f1 + f2 + f3;
  static constexpr int kTriples[4][3] = {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}, {0, 1, 3}};
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = row_of(ELEM, e);
    if (row[0] <= 0) continue;
    for (const auto &t : kTriples) {
      // Equal sums are a cheap filter, not proof: (2, 5, 9) and (3, 4, 9) both give 16, so the
      // vertices are compared next.
      if (row[t[0]] + row[t[1]] + row[t[2]] != sum) continue;
      const kint tri[3] = {row[t[0]], row[t[1]], row[t[2]]};
      if (std::find(tri, tri + 3, f1) != tri + 3 && std::find(tri, tri + 3, f2) != tri + 3 &&
          std::find(tri, tri + 3, f3) != tri + 3) {
        START = e;
        FOUND = 1;
        return;
      }
    }
  }
}

void tet_check_point_in_face(const kint &k, const double *COOR, const kint *FACE, const kint &P) {
  const double *a = COOR + 3 * (FACE[0] - 1), *b = COOR + 3 * (FACE[1] - 1), *c = COOR + 3 * (FACE[2] - 1),
               *p = COOR + 3 * (P - 1);
  // The three triangles P forms with the sides add up to the face when P lies in it and exceed it
  // otherwise. For corners (0,0,0), (1,0,0), (0,1,0), s is 1; P = (0.25, 0.25, 0) gives 0.5 + 0.25
  // + 0.25 = 1, while P = (1, 1, 0) gives 3.
  const double s = qv::triangle_cross_norm(a, b, c);
  const double s1 = qv::triangle_cross_norm(p, b, c), s2 = qv::triangle_cross_norm(a, c, p),
               s3 = qv::triangle_cross_norm(a, b, p);
  KernelRecord &r = tet_sd_record(k);
  // The tolerance is absolute, not scaled by the face. Written as a negation, the test also
  // returns without an error when a coordinate is NaN.
  if (!(s1 + s2 + s3 - s <= 1e-6 * r.m_qhxpre.PRI8R8)) return;
  r.m_utvor1.CODERR = 3105;
  r.m_utvor4.LERROR = true;
  r.m_utvor5.INDERR(1) = P;
  for (int i = 0; i < 3; ++i) r.m_utvor5.INDERR(i + 2) = FACE[i];
}

void tet_collect_face_crossing_edges(const kint &k, const kint *EENT, const kint *EHEAD, const kint *FACE,
                                     double *COOR, double *SIZE, kint *VELEM, const kint &T, kint *ELEM,
                                     kint *NEIG, const kint &NE, kint *WORK, const kint &WCAP, kint *LIST,
                                     const kint &LCAP, kint &COUNT, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  // Left unset: a cleared ball cost more than the rest of most calls.
  kint ball[kBall];
  Crossing c{k, r, EENT, EHEAD, FACE, COOR, SIZE, VELEM, T, ELEM, NEIG, NE, WORK, WCAP, LIST, LCAP, MARK, STAMP,
             r.m_change.GAMMA, ball};
  COUNT = c.collect(COUNT);
}

}  // namespace qv::tetra
