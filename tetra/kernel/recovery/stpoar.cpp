/*
 * Rids the table of boundary faces of the points added on split edges, which are numbered above
 * NP_FIXED. stpoar treats one such point P per pass: it gathers P's table faces and its two
 * neighbours along the edge, then picks a routine by how many faces hold each sub-edge. The
 * routine divides the elements around P into sides, spans the gap with triangles that avoid P,
 * built as pairs of elements back to back, and gives the sides different copies of P. Smoothing
 * and removal of points follow. The steps share one work array, the MARK stamps and the last ball
 * collected, so their order matters.
 */
#include "tetra/kernel/recovery/stpoar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/recovery/tet_flat_pairs.h"
#include "tetra/kernel/recovery/tet_point_relaxation.h"
#include "tetra/kernel/recovery/tet_point_smoothing.h"
#include "tetra/kernel/recovery/tet_points_on_same_chain.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// A table face reduced to its two extremes and the remaining vertex, the form same_face needs to
// compare faces without regard to vertex order.
struct Tri {
  kint a, b, c;  // smallest, largest, other
  bool holds(kint v) const { return v == a || v == b || v == c; }
};

// A table entry is four words: smallest vertex, largest vertex, sum of the three, and the number
// of the next entry in its hash chain. The third vertex comes from the sum: the words 4, 9, 19
// give the face (4, 9, 6). The absolute value makes a negated first word read as the same vertex.
Tri entry(const FaceTable &t, kint n) {
  const kint *x = t.face_entries + 4 * (n - 1);
  const kint a = std::llabs(x[0]), b = x[1];
  return {a, b, x[2] - a - b};
}
// A first word of zero means the entry is gone. Entries are numbered from 1, so entry n starts at
// word 4 * (n - 1).
bool live(const FaceTable &t, kint n) { return t.face_entries[4 * (n - 1)] != 0; }
// Only the first word is cleared. The hash link in the fourth word stays, so a walk along the
// chain still reaches the entries behind a dropped one.
void drop(const FaceTable &t, kint n) { t.face_entries[4 * (n - 1)] = 0; }
// Equal smallest vertex, largest vertex and sum force an equal middle vertex, so three comparisons
// settle the match whatever the order of x, y and z.
bool same_face(const Tri &f, kint x, kint y, kint z) {
  return f.a + f.b + f.c == x + y + z && f.a == std::min({x, y, z}) && f.b == std::max({x, y, z});
}

// Working state of one stpoar call. It is filled from a braced list there, so the order of the
// fields must match that list. Elements, points and faces are numbered from 1; VELEM is indexed by
// v - 1 but MARK directly by element number. The arrays faces, loop, saved, pairs and ball are
// consecutive slices of one work array, and what they hold lasts only until the next routine
// writes them.
struct EdgePoints {
  const kint &k;
  KernelRecord &r;
  const FaceTable &t;
  const kint *ends, *points;
  kint chains;
  double *COOR, *SIZE;
  kint *VELEM;
  kint &NP;
  const kint np_fixed, npmax;
  kint *ELEM, *NEIG;
  kint &NE;
  const kint NEMAX;
  kint *faces, *loop, *saved, *pairs, *ball, *skipped, *queue;
  const kint slice, skip_room, queue_room;
  kint *MARK;
  kint &STAMP;
  kint &status;
  kint nskipped = 0, np0 = 0;

  bool flagged() const { return r.m_utvor4.LERROR || r.m_utvor4.LPLMEM; }
  void trace(const KernelLine &line) const {
    if (r.m_utvor1.IMPRE < 0) tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
  }
  kint *row(kint e) const { return ELEM + 4 * (e - 1); }
  kint *nrow(kint e) const { return NEIG + 4 * (e - 1); }
  // A skipped point keeps its table faces and is passed over for the rest of the call. The number
  // of skipped points becomes the status when no other point can advance.
  bool is_skipped(kint v) const { return std::find(skipped, skipped + nskipped, v) != skipped + nskipped; }
  void skip(kint v) {
    if (nskipped < skip_room) skipped[nskipped++] = v;
  }
  // Chain i stores a length L and a first point s, and covers the L - 1 consecutive numbers from s
  // to s + L - 2. With L = 4 and s = 101 these are 101, 102 and 103. The result 0 means v lies on
  // no chain, which is also the answer for the chain's two ends, kept apart in ends.
  kint chain_of(kint v) const {
    for (kint i = 1; i <= chains; ++i) {
      const kint L = points[2 * i - 2], s = points[2 * i - 1];
      if (L >= 2 && v >= s && v <= s + L - 2) return i;
    }
    return 0;
  }
  // Element E turned so that its fourth vertex is the one not in (x, y, p).
  void face_last(kint e, kint x, kint y, kint p) {
    // A vertex already in slot 3 needs no turn, so only the first three are tried. Neighbour j
    // lies across the face opposite vertex j; after the turn the fourth neighbour is therefore the
    // element beyond (x, y, p).
    kint *v = row(e);
    for (int j = 0; j < 3; ++j)
      if (v[j] != x && v[j] != y && v[j] != p) {
        tet_rotate_vertex_last(k, v, nrow(e), j + 1);
        return;
      }
  }
  // The search starts from the element VELEM gives for x, so that entry must be current. The
  // result 0 covers both a point without an element and a face not found. Either of the two
  // elements beside the face may come back, and callers that care test its side or orientation
  // themselves.
  kint find_face(kint x, kint y, kint p) {
    const kint f[3] = {x, y, p};
    kint start = VELEM[x - 1], found = 0;
    if (start < 1) return 0;
    tet_find_face_element(k, f, ELEM, NEIG, NE, start, found, MARK, STAMP);
    return found == 1 ? start : 0;
  }
  // Overwrites the shared ball array with the elements around p, starting from seed, which has to
  // hold p. Entries are read through llabs everywhere, since the sign is not part of the element
  // number. Callers treat a length of 0 as failure.
  kint ball_of(kint p, kint seed) {
    kint len = 0;
    boulem(k, ELEM, NEIG, p, seed, ball, len, slice, MARK, STAMP);
    return len;
  }
  // KEEP_P: P still holds table faces (the point was not handled), so it
  // is smoothed but never removed, which would leave faces naming it.
  void relax(kint p, bool keep_p = false);
  // 1 the split went on to the relaxation, 0 a next pass, -1 return.
  int split(kint P, kint n, kint &prev, kint &next);
  // The first variant, one face on each sub-edge: 0 P split, 1 not
  // handled (P relaxed), 2 an element holding two listed faces turned
  // over, -1 an error flag raised.
  int stpoa1(kint P, kint n, kint &prev, kint &next);
  int stpoa1_analysis(kint P, kint n, kint &prev, kint &next, kint &tries, kint &repairs, kint &nhistory,
                      kint &len, kint &k_sep);
  // The three-face edge: 0 done, 1 not handled, 2 element HANDED back to
  // the caller (its faces to be toggled), -1 an error flag raised.
  int stpoa3(kint P, kint n, kint &prev, kint &next, kint &handed);
  // Polygon `which` (1..3) chained from the faces between regions r1 and
  // r2 into entries [from, ...); its entry count past from, -1 unchained,
  // -2 an error raised.
  kint stpoa3_polygon(kint P, int which, kint r1, kint r2, kint from, kint len, kint prev, kint next);
  // Triangulates the link loop without P and appends the flat pairs above NE. On false the caller
  // must reset NE, because some pairs may already have been written.
  bool link_arcs(kint P, kint &prev, kint &next, kint n);
};

// Smooths P, then smooths and tries to remove the points numbered above np0, which the current
// step created, and last tries to remove P itself. The ball is collected again before each
// attempt, because an earlier removal can have changed the elements around the point.
void EdgePoints::relax(kint P, bool keep_p) {
  // Moves the stamp beyond S and S + 1, the two values the flood in split leaves in MARK.
  STAMP += 2;
  kint moved = 0, outcome = 0, done = 0;
  if (VELEM[P - 1] > 0) {
    const kint len = ball_of(P, VELEM[P - 1]);
    if (len > 0) {
      tet_smooth_point_min_volume(k, P, ball, len, ELEM, COOR, moved);
      tet_smooth_point_quality(k, P, ball, len, ELEM, COOR, moved);
    }
  }
  for (kint q = np0 + 1; q <= NP; ++q) {
    // A point without an element is already out of the mesh and has no ball to work on.
    if (VELEM[q - 1] <= 0) continue;
    const kint len = ball_of(q, VELEM[q - 1]);
    if (len == 0) continue;
    tet_smooth_point_quality(k, q, ball, len, ELEM, COOR, moved);
    tet_remove_or_relax_point(k, ELEM, NEIG, NEMAX, nullptr, ball, len, COOR, VELEM, nullptr, MARK, STAMP, q,
                              outcome);
    if (flagged()) return;
  }
  // Only the top number can be given back. With NP at 205, removing 205 brings NP down to 204,
  // while removing 204 alone leaves a gap and NP stays where it is.
  if (NP > np_fixed && VELEM[NP - 1] == 0) --NP;
  if (!keep_p && VELEM[P - 1] > 0) {
    const kint len = ball_of(P, VELEM[P - 1]);
    if (len > 0)
      tet_remove_or_relax_point(k, ELEM, NEIG, NEMAX, nullptr, ball, len, COOR, VELEM, nullptr, MARK, STAMP,
                                P, outcome);
    if (flagged()) return;
  }
  if (NP > np_fixed && VELEM[NP - 1] < 1) {
    --NP;
  } else if (NP > np_fixed && !(keep_p && NP == P)) {
    // The last point is the step's own as a rule; once the step's points
    // are gone it can be an edge point not yet taken off, whose faces a
    // move or removal would take out of the mesh.
    const kint len = ball_of(NP, VELEM[NP - 1]);
    if (len > 0 && (NP == P || !tet_ball_holds_table_face(t, ELEM, ball, len, NP))) {
      redecp(k, ELEM, NEIG, NEMAX, nullptr, ball, len, nullptr, COOR, VELEM, nullptr, MARK, STAMP, NP,
             nullptr, done);
      if (flagged()) return;
      if (done == 1 && VELEM[NP - 1] == 0) --NP;
    }
  }
  // P may have survived the first attempt, and the work on the last point may have changed its
  // surroundings, so its ball is collected once more.
  if (!keep_p && VELEM[P - 1] > 0) {
    const kint len = ball_of(P, VELEM[P - 1]);
    if (len > 0)
      redecp(k, ELEM, NEIG, NEMAX, nullptr, ball, len, nullptr, COOR, VELEM, nullptr, MARK, STAMP, P, nullptr,
             done);
  }
}

// The link loop split at prev and next, each arc ear-cut into triangles
// (C, E, D) given as flat pairs (C, E, D, np + 1), (C, D, E, np + 1).
bool EdgePoints::link_arcs(kint, kint &prev, kint &next, kint n) {
  // Cutting the loop along the chord prev - next makes that chord an edge of the new triangles. It
  // takes the place of the two sub-edges through P, which is how the split edge is joined up
  // again.
  if (n < 1) return false;
  kint ip = 0, in = 0;
  for (kint i = 1; i <= n; ++i) {
    if (loop[2 * i - 2] == prev) ip = i;
    if (loop[2 * i - 2] == next) in = i;
  }
  if (ip == 0 || in == 0) return false;
  // prev and next are references, so when next comes first in the loop the caller's two values are
  // exchanged as well.
  if (in < ip) std::swap(prev, next), std::swap(ip, in);
  const kint apex = NP + 1;
  // Both arcs (each closed by the chord next - prev) into the saved loop's
  // slice, which the gluing no longer reads: arc 1, then arc 2.
  kint m1 = 0, m2 = 0;
  // Both arcs include prev and next, so together they take n + 2 words. With n = 6, ip = 2 and in
  // = 4, arc 1 is entries 2, 3, 4 and arc 2 is entries 4, 5, 6, 1, 2.
  kint *col1 = saved;
  for (kint i = ip; i <= in; ++i) col1[m1++] = loop[2 * i - 2];
  kint *col_b = col1 + m1;
  for (kint i = in;; i = i % n + 1) {
    col_b[m2++] = loop[2 * i - 2];
    if (i == ip) break;
  }
  const auto in_range = [&](kint c, kint v) {
    const kint L = points[2 * c - 2], s = points[2 * c - 1];
    return v >= s && v <= s + L - 2;
  };
  // Ear cutting on a ring of m vertices. A cut vertex is negated in place instead of being taken
  // out, so the indices stay valid. The ring yields m - 2 triangles, hence 2 * (m - 2) elements; a
  // ring of two vertices yields none.
  const auto cut = [&](kint *a, kint m) {
    kint live_count = m;
    kint pos = 0, refusals = 0;
    const auto next_live = [&](kint i) {
      for (kint s = 1; s <= m; ++s) {
        const kint j = (i + s) % m;
        if (a[j] > 0) return j;
      }
      return i;
    };
    // True while the ring still has a point of chain c other than C and D, one that a new edge C -
    // D could bypass.
    const auto other_in = [&](kint c, kint C, kint D) {
      for (kint j = 0; j < m; ++j)
        if (a[j] > 0 && a[j] != C && a[j] != D && in_range(c, a[j])) return true;
      return false;
    };
    while (live_count >= 3) {
      if (a[pos] <= 0) pos = next_live(pos);
      const kint ie = next_live(pos), id = next_live(ie);
      const kint C = a[pos], E = a[ie], D = a[id];
      bool ok = true;
      // Cutting E off makes C - D an edge, which must not run along a split edge past points still
      // on it. Take a chain with ends 5 and 9 and points 101 to 103: C = 101 and D = 9 are refused
      // while 103 is in the ring, because 9 is an end of C's chain and other_in finds 103. The
      // last three vertices create no new edge, so they are taken without a test.
      if (live_count > 3) {
        const kint u = chain_of(C), v = chain_of(D), w = chain_of(E);
        const auto end_of = [&](kint c, kint x) { return ends[2 * c - 2] == x || ends[2 * c - 1] == x; };
        if (u != 0 && u == v)
          ok = !(end_of(u, E) || other_in(u, C, D));
        else if (u != 0 && v == 0)
          ok = !(end_of(u, D) && other_in(u, C, D));
        else if (u == 0 && v != 0)
          ok = !(end_of(v, C) && other_in(v, C, D));
        else if (u == 0 && v == 0 && w != 0)
          ok = !((end_of(w, C) && end_of(w, D)));
      }
      if (!ok) {
        pos = next_live(pos);
        if (++refusals > m) return false;  // a full turn without an ear
        continue;
      }
      // Room for both twins is checked before either is written, so NE never counts half a pair.
      if (NE + 2 > NEMAX) return false;
      const kint e1 = NE + 1, e2 = NE + 2;
      kint *r1 = row(e1), *r2 = row(e2), *n1 = nrow(e1), *n2 = nrow(e2);
      // The twins list the same triangle in opposite turns and share it as face 4, so they look to
      // the two sides of the new surface. apex is a number not yet in use: the callers put P into
      // the first twin and create the point for the second.
      r1[0] = C, r1[1] = E, r1[2] = D, r1[3] = apex;
      r2[0] = C, r2[1] = D, r2[2] = E, r2[3] = apex;
      // Zero marks the three faces through the apex as still to be glued.
      n1[0] = n1[1] = n1[2] = 0, n1[3] = e2;
      n2[0] = n2[1] = n2[2] = 0, n2[3] = e1;
      // New elements get a neutral mark, so that no side of the ball claims them.
      MARK[e1] = MARK[e2] = 0;
      NE += 2;
      // The tip of the ear leaves the ring while pos stays on C, so the next ear is tried from the
      // same vertex.
      a[ie] = -a[ie];
      --live_count;
      refusals = 0;
    }
    return true;
  };
  if (!cut(col1, m1)) return false;
  std::swap(prev, next);
  if (!cut(col_b, m2)) return false;
  std::swap(prev, next);
  return true;
}

// Treats a point where two listed faces hold each sub-edge, so that the faces around P should form
// one closed sheet. The edges opposite P are put in order, a flood proves that the faces cut the
// ball into two parts, and then the pairs are built and P is doubled. The new triangles enter the
// table only after the gluing has succeeded, since NE and NP can be reset until then.
int EdgePoints::split(kint P, kint n, kint &prev, kint &next) {
  // loop and saved take two words per face, and each has one slice.
  if (2 * n > slice) {
    status = -1;
    return -1;
  }
  // 1. The link loop from the faces around P.
  std::fill(saved, saved + n, 0);  // used flags for now
  const auto others = [&](const Tri &f, kint &x, kint &y) {
    if (P == f.a)
      x = f.b, y = f.c;
    else if (P == f.b)
      x = f.a, y = f.c;
    else
      x = f.a, y = f.b;
  };
  kint built = 1;
  {
    const Tri f = entry(t, faces[0]);
    others(f, loop[0], loop[1]);
    saved[0] = 1;
  }
  // Each edge added starts at the free end of the one before it. Faces (P, 4, 7) and (P, 7, 9)
  // give the edges (4, 7) and (7, 9), and the next face must hold 9.
  while (built < n) {
    const kint y = loop[2 * built - 1];
    bool extended = false;
    for (kint j = 1; j < n && !extended; ++j) {
      if (saved[j]) continue;
      const Tri f = entry(t, faces[j]);
      if (!f.holds(y)) continue;
      kint u = 0, w = 0;
      others(f, u, w);
      loop[2 * built] = y;
      loop[2 * built + 1] = u == y ? w : u;
      saved[j] = 1;
      ++built;
      extended = true;
    }
    // No unused face continues from y, so the sheet has a loose end there. The faces at that
    // vertex leave the table, and the next pass looks at the point again with the faces that
    // remain.
    if (!extended) {
      trace(KernelLine().text(" stpoar pas trouve ").integer(y));
      for (kint j = 0; j < n; ++j)
        if (entry(t, faces[j]).holds(y)) drop(t, faces[j]);
      return 0;
    }
  }
  // From here on saved is the reference copy of the loop. The rotation and the reversal below read
  // it while they overwrite loop, so it has to be renewed after each of them.
  std::copy(loop, loop + 2 * n, saved);
  np0 = NP;
  kint centroids = 0;
  // The body runs again after a rotation of the loop, and after a centroid split, which replaces
  // elements that pairs may name. The break at the end is reached when neither is needed.
  for (kint turns = 0;;) {
    // 2. and 3. The first side element and the loop's direction.
    kint e = find_face(loop[0], loop[1], P);
    if (e == 0) {
      trace(KernelLine().text(" stpoar, pas trouve ,stop "));
      status = -1;
      return -1;
    }
    face_last(e, loop[0], loop[1], P);
    const kint *v = row(e);
    kint d = 0;
    for (int j = 0; j < 3; ++j)
      if (v[j] == loop[0]) d = v[(j + 1) % 3] == loop[1] ? 1 : -1;
    const double ve = tet_element_volume_sorted(k, v, COOR);
    const kint o = nrow(e)[3];
    // A missing neighbour counts as positive. Only when both elements beside the face have
    // negative volume is the direction in doubt: with a magnitude up to 1000 the loop is rotated
    // to try its next edge, above that the direction is taken the other way round.
    const double vo = o > 0 ? tet_element_volume_sorted(k, row(o), COOR) : 1.0;
    if (ve < 0 && vo < 0) {
      if (std::fabs(ve) <= 1000) {
        // One full turn of the loop without a usable sub-face: skipped.
        if (++turns > n) {
          skip(P);
          return 0;
        }
        for (kint i = 0; i < n; ++i) {
          const kint s = (i + 1) % n;
          loop[2 * i] = saved[2 * s], loop[2 * i + 1] = saved[2 * s + 1];
        }
        std::copy(loop, loop + 2 * n, saved);
        continue;
      }
      d = -d;
    }
    if (d == -1) {
      // The reversed loop keeps its first edge in first place, so pairs[0] still belongs to it:
      // (1, 2), (2, 3), (3, 4), (4, 1) becomes (2, 1), (1, 4), (4, 3), (3, 2).
      loop[0] = saved[1], loop[1] = saved[0];
      for (kint i = 1; i < n; ++i) {
        const kint s = n - i;
        loop[2 * i] = saved[2 * s + 1], loop[2 * i + 1] = saved[2 * s];
      }
      std::copy(loop, loop + 2 * n, saved);
    }
    // 4. The side pairs; entry 1 keeps the element its direction was read
    // from (a search would find either side).
    pairs[0] = e;
    for (kint i = 1; i < n; ++i) {
      const kint f = find_face(loop[2 * i], loop[2 * i + 1], P);
      if (f == 0) {
        trace(KernelLine().text(" stpoar, pas trouve ,stop "));
        status = -1;
        return -1;
      }
      face_last(f, loop[2 * i], loop[2 * i + 1], P);
      pairs[2 * i] = f;
    }
    // An element may stand beside one listed face only, because just its face 4 is glued to the
    // new pairs. One fresh stamp over both columns finds the first element met a second time.
    const kint m = ++STAMP;
    kint twice = 0;
    for (kint i = 0; i < n && twice == 0; ++i) {
      const kint ep = pairs[2 * i];
      pairs[2 * i + 1] = 0;
      if (MARK[ep] == m) {
        twice = ep;
        break;
      }
      MARK[ep] = m;
      const kint em = nrow(ep)[3];
      // With no element across, the second half of the pair stays 0, and the separation test
      // further down rejects it.
      if (em <= 0) continue;
      if (MARK[em] == m) {
        twice = em;
        break;
      }
      MARK[em] = m;
      pairs[2 * i + 1] = em;
      face_last(em, loop[2 * i], loop[2 * i + 1], P);
    }
    if (twice != 0) {
      // The loop vertices of the repeated element decide what happens. With one on each arc the
      // element is split at its centroid, so that its faces end up in different elements. With one
      // or two in all, otherwise placed, its faces are toggled, which moves the sheet to the other
      // side of the element.
      kint sides = 1;
      tet_loop_arc_sides(k, n, loop, row(twice), prev, next, sides);
      if (sides == -10) {
        ++centroids;
        // Centroids are numbered straight after np0, so relax finds them later among the points of
        // this step and tries to remove them.
        const kint c = np0 + centroids;
        if (c >= npmax) {
          status = 1;
          return -1;
        }
        kint st = 1;
        NP = c;
        tet_split_element_at_centroid(k, COOR, ELEM, NEIG, NE, NEMAX, c, 0, twice, VELEM, st);
        if (st != 0) {
          status = 1;
          trace(KernelLine().text(" sortie de stpoar ici "));
          return -1;
        }
        SIZE[c - 1] = SIZE[P - 1];
        if (centroids > n) {
          status = 1;
          return -1;
        }
        continue;
      }
      if (sides == 0) {
        tet_toggle_element_faces(k, row(twice), faces, n, t);
        return flagged() ? -1 : 0;
      }
    }
    break;
  }
  // 5. to 8. The ball of P, split by the flood across the listed faces.
  const kint len = ball_of(P, pairs[0]);
  if (len == 0) {
    status = -1;
    return -1;
  }
  // Ball elements get S, and those the flood reaches get S + 1; an element with another mark lies
  // outside the ball. STAMP is left at S + 1, so the next stamp drawn differs from both.
  const kint S = ++STAMP;
  for (kint i = 0; i < len; ++i) MARK[std::llabs(ball[i])] = S;
  ++STAMP;
  kint head = 0, tail = 0, crossings = 0;
  queue[tail++] = pairs[0];
  while (head < tail) {
    const kint x = queue[head++];
    // Elements are marked when they leave the queue, not when they enter it, so two neighbours can
    // queue the same one. The repeat is dropped here.
    if (MARK[x] == S + 1) continue;
    MARK[x] = S + 1;
    const kint *v = row(x);
    for (int j = 0; j < 4; ++j) {
      // The face opposite P belongs to the outer skin of the ball and leads out of it.
      if (v[j] == P) continue;
      const kint nb = nrow(x)[j];
      if (nb <= 0 || MARK[nb] != S) continue;
      kint fv[3], c = 0;
      for (int s = 0; s < 4; ++s)
        if (s != j) fv[c++] = v[s];
      bool listed = false;
      for (kint i = 0; i < n && !listed; ++i) listed = same_face(entry(t, faces[i]), fv[0], fv[1], fv[2]);
      if (listed) {
        ++crossings;
        continue;
      }
      if (tail >= queue_room) {
        status = -1;
        return -1;
      }
      queue[tail++] = nb;
    }
  }
  kint plus = 0, minus = 0;
  for (kint i = 0; i < len; ++i) {
    const kint x = std::llabs(ball[i]);
    plus += MARK[x] == S + 1;
    minus += MARK[x] == S;
  }
  // The flood must meet each listed face once and leave elements on both sides. With n = 5 and a
  // ball of 24, a result of 5 crossings, 14 reached and 10 not reached passes. With 24 reached and
  // 0 left, the flood found a way round the sheet, and P cannot be doubled.
  if (crossings != n || plus == 0 || minus == 0 || plus + minus != len) {
    trace(KernelLine()
              .text(" tempo, + et - ")
              .integer(plus)
              .integer(minus)
              .integer(len)
              .text(" point ")
              .integer(P)
              .integer(crossings));
    status = -1;
    return -1;
  }
  // Puts every pair in the same order, the element on the flooded side first, so that the gluing
  // connects each twin to one side throughout.
  for (kint i = 1; i < n; ++i)
    if (MARK[pairs[2 * i]] != MARK[pairs[0]]) std::swap(pairs[2 * i], pairs[2 * i + 1]);
  // The two elements of a pair have to lie on different sides; otherwise the listed face between
  // them separates nothing.
  for (kint i = 0; i < n; ++i)
    if (pairs[2 * i + 1] <= 0 || MARK[pairs[2 * i]] == MARK[pairs[2 * i + 1]]) {
      trace(KernelLine()
                .text(" stpoar: bad separation pour ")
                .integer(P)
                .integer(prev)
                .integer(next)
                .integer(i + 1));
      status = -1;
      r.m_utvor4.LERROR = true;
      return -1;
    }
  // 9. The re-triangulation; a failure is a failure, never a clean boundary.
  const kint ne0 = NE;
  if (!link_arcs(P, prev, next, n)) {
    NE = ne0;
    status = -1;
    return -1;
  }
  if (NP + 1 >= npmax) {
    NE = ne0;
    status = -1;
    return -1;
  }
  // link_arcs wrote NP + 1 as the apex of both twins, so the copy must be the very next number and
  // no point may be created in between. The copy starts at the position of P, where the opposite
  // turns of two twins give volumes that cancel.
  const kint Pp = ++NP;
  for (int c = 0; c < 3; ++c) COOR[3 * (Pp - 1) + c] = COOR[3 * (P - 1) + c];
  // 10. The flat pairs glued to one another, then to the two sides. A
  // link that does not close into one simple loop leaves a pair face
  // unglued: the split is undone and P skipped, never a mesh with a
  // dangling link.
  if (n > queue_room || !tet_glue_flat_pairs(ELEM, NEIG, ne0, NE, loop, pairs, n, queue)) {
    NE = ne0;
    --NP;
    trace(KernelLine().text(" stpoar: lien non simple, point saute ").integer(P));
    skip(P);
    return 0;
  }
  // 11. The faces around P leave the table, the new triangles enter it.
  for (kint i = 0; i < n; ++i) drop(t, faces[i]);
  for (kint e1 = ne0 + 1; e1 <= NE; e1 += 2) {
    kint *v = row(e1);
    // The element VELEM held for P may be about to pass to the copy, so both points get one that
    // is sure to hold them.
    VELEM[P - 1] = e1;
    // Only the first twin is changed; the second keeps its apex, which is now the number of the
    // copy.
    v[3] = P;
    VELEM[Pp - 1] = e1 + 1;
    kint is_new = 0, index = 0;
    bdarfa(k, v[0], v[1], v[2], t.face_head_count, t.face_entries, t.face_heads, t.face_count,
           t.face_capacity, t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity,
           is_new, index);
    if (flagged()) return -1;
  }
  // 12. P' takes the side the flood did not reach.
  SIZE[Pp - 1] = SIZE[P - 1];
  // ball still has the list the flood worked on. Collecting another ball between the flood and
  // this loop would rename P in the wrong elements.
  for (kint i = 0; i < len; ++i) {
    const kint x = std::llabs(ball[i]);
    if (MARK[x] != S) continue;
    for (int j = 0; j < 4; ++j)
      if (row(x)[j] == P) row(x)[j] = Pp;
    VELEM[Pp - 1] = x;
  }
  return 1;
}

// The slot of E's vertex off the face (x, y, z), -1 when E lacks one.
int slot_off(const kint *r, kint x, kint y, kint z) {
  // For an element that holds the face, this slot also gives the neighbour across it.
  for (int j = 0; j < 4; ++j)
    if (r[j] != x && r[j] != y && r[j] != z) return j;
  return -1;
}

constexpr kint kMaxAnalyses = 32;

// One listed face on each sub-edge means that the faces form an open fan with prev and next on its
// rims. The counters and the history of changed elements live here, across the repeated analyses,
// so their bounds apply to the point as a whole. When P is not handled it is smoothed but kept, as
// its faces are still in the table.
int EdgePoints::stpoa1(kint P, kint n, kint &prev, kint &next) {
  np0 = NP;
  kint tries = 0, repairs = 0, nhistory = 0, len = 0, k_sep = 0;
  int result = 1;
  for (;;) {
    const int a = stpoa1_analysis(P, n, prev, next, tries, repairs, nhistory, len, k_sep);
    // A centroid split: the analysis again. Each split grows the ball, so
    // the repair count alone need not stop them: 32 analyses at most.
    if (a == 3 && tries < kMaxAnalyses) continue;
    if (a == 3) break;
    if (a < 0) return -1;
    if (a == 2) return 2;
    if (a == 4) return 1;  // the re-triangulation failed: no relaxation
    result = a;
    break;
  }
  relax(P, result == 1);
  return flagged() ? -1 : result;
}

// One analysis (steps 3 to 18): 0 split, 1 not handled, 2 turned over,
// 3 a centroid split asks for another analysis, 4 re-triangulation failed,
// -1 an error flag.
int EdgePoints::stpoa1_analysis(kint P, kint n, kint &prev, kint &next, kint &tries, kint &repairs,
                                kint &nhistory, kint &len, kint &k_sep) {
  ++tries;
  if (2 * n > slice) return 1;
  // 4. The element of each listed face; face 1 the one of largest volume.
  kint best = 0;
  double vmax = -100.0;
  for (kint d = 0; d < n; ++d) {
    const Tri f = entry(t, faces[d]);
    const kint e = find_face(f.a, f.b, f.c);
    if (e == 0) {
      trace(KernelLine().text(" face ").integer(f.a).integer(f.b).integer(f.c).text(" echec surprise dans stpoa1 "));
      r.m_utvor6.NAMERR.assign("STPOA101");
      r.m_utvor4.LERROR = true;
      return -1;
    }
    pairs[2 * d] = e;
    const double v = std::fabs(tet_element_volume_sorted(k, row(e), COOR));
    // Face 1 supplies the plane and the orientation for the later side tests, so the element of
    // largest volume is chosen, where a sign is least in doubt.
    if (v > vmax) vmax = v, best = d;
  }
  // 5. An element holding two listed faces: its faces toggled.
  for (kint i = 0; i < n; ++i)
    for (kint j = i + 1; j < n; ++j)
      if (pairs[2 * i] == pairs[2 * j]) {
        trace(KernelLine().text(" plus d'une fois !!!!!!!"));
        tet_toggle_element_faces(k, row(pairs[2 * i]), faces, n, t);
        return flagged() ? -1 : 2;
      }
  // 6. Face 1 first; (t1, t2, t3) E1's face 1 in the orientation it keeps.
  std::swap(faces[0], faces[best]);
  std::swap(pairs[0], pairs[2 * best]);
  const kint E1 = pairs[0];
  const Tri f1 = entry(t, faces[0]);
  kint t1 = 0, t2 = 0, t3 = 0;
  {
    const kint *v = row(E1);
    const int L1 = slot_off(v, f1.a, f1.b, f1.c);
    if (L1 < 0) return 1;
    // Each row is an even reordering once the left-out slot is put last: for slot 0, the order 1,
    // 3, 2, 0. A fourth point on the side of E1's own vertex therefore gives a volume of the same
    // sign as E1.
    static constexpr int kKeep[4][3] = {{1, 3, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 2}};
    t1 = v[kKeep[L1][0]], t2 = v[kKeep[L1][1]], t3 = v[kKeep[L1][2]];
  }
  // 7. The sides: +S on E1, -S across face 1, the rest unclassified.
  len = ball_of(P, VELEM[P - 1]);
  if (len == 0) return 1;
  const kint S = STAMP;
  constexpr kint kUnset = -1234;
  for (kint i = 0; i < len; ++i) MARK[std::llabs(ball[i])] = kUnset;
  MARK[E1] = S;
  {
    const int L1 = slot_off(row(E1), f1.a, f1.b, f1.c);
    const kint across = nrow(E1)[L1];
    if (across > 0) MARK[across] = -S;
  }
  const auto listed_face = [&](kint x, kint y, kint z) {
    for (kint i = 0; i < n; ++i)
      if (same_face(entry(t, faces[i]), x, y, z)) return true;
    return false;
  };
  // 8. Walks around the fan's inner edges from each face whose element is
  // classified, passes until the classified faces counted reach n.
  {
    kint walked = 0;
    // A face can be used once its element has a side, and the walks from one face classify
    // elements beside others. Repeated passes let the sides spread along the fan, and the bound on
    // rounds stops a fan that is not fully reached.
    for (kint round = 0; walked < n && round <= n; ++round) {
      for (kint d = 0; d < n; ++d) {
        const kint E = pairs[2 * d];
        const kint m = MARK[E];
        if (m != S && m != -S) continue;
        ++walked;
        const Tri f = entry(t, faces[d]);
        kint vs[2];
        if (f.a == P)
          vs[0] = f.b, vs[1] = f.c;
        else if (f.b == P)
          vs[0] = f.a, vs[1] = f.c;
        else
          vs[0] = f.a, vs[1] = f.b;
        for (kint v : vs) {
          // An inner edge of the fan has listed faces that stop the walks on both sides. The edges
          // to prev and next are held by a single face, so a walk round them would arrive behind
          // that same face with the wrong mark.
          if (v == prev || v == next) continue;
          const kint w = f.a + f.b + f.c - v - P;
          // Away from the face with E's mark, then through it with the other.
          // x entered through the face (v, P, c): its next face around the
          // edge is (v, P, u), u its vertex off (v, P, c).
          const auto walk = [&](kint x, kint c, kint mark) {
            for (kint steps = 0; steps < len; ++steps) {
              // Crosses x from the face (v, P, c) to the face (v, P, u). The slot off the second
              // face is that of c, so the neighbour there is the next element round the edge. A
              // listed face, a missing neighbour or a return to E ends the walk.
              const int cs = slot_off(row(x), v, P, c);
              if (cs < 0) return;
              const kint u = row(x)[cs];
              if (listed_face(v, P, u)) return;
              const int us = slot_off(row(x), v, P, u);
              const kint y = us >= 0 ? nrow(x)[us] : 0;
              if (y <= 0 || y == E) return;
              MARK[y] = mark;
              x = y, c = u;
            }
          };
          walk(E, w, m);
          const int ws = slot_off(row(E), v, P, w);
          const kint across = ws >= 0 ? nrow(E)[ws] : 0;
          if (across > 0) {
            MARK[across] = -m;
            walk(across, w, -m);
          }
        }
      }
    }
  }
  // 9. The rest by the side of face 1's plane their face off P lies on.
  for (kint i = 0; i < len; ++i) {
    const kint x = std::llabs(ball[i]);
    if (MARK[x] != kUnset) continue;
    const kint *xr = row(x);
    // The test point is the centre of the outer face, the mean of the three vertices other than P.
    double g[3] = {0, 0, 0};
    for (int j = 0; j < 4; ++j)
      if (xr[j] != P)
        for (int c = 0; c < 3; ++c) g[c] += COOR[3 * (xr[j] - 1) + c] / 3.0;
    // The last coordinate slot serves as a scratch point, so that the volume routine can be given
    // a point number. No live point may therefore be numbered npmax, and the tests before new
    // points are created keep that slot free.
    for (int c = 0; c < 3; ++c) COOR[3 * (npmax - 1) + c] = g[c];
    const kint probe[4] = {t1, t2, t3, npmax};
    MARK[x] = tet_element_volume_sorted(k, probe, COOR) <= 0 ? -S : S;
  }
  const auto count_listed = [&](kint x, kint &opposite) {
    const kint *xr = row(x);
    kint count = 0;
    tet_count_listed_faces_of_element(k, n, faces, t.face_entries, xr[3], xr[0], xr[1], xr[2], opposite, P, count);
    return count;
  };
  // 10. Smoothing: a free element with exactly two neighbours across
  // changes side (bounded: a pair of such elements could trade forever).
  MARK[0] = 0;
  // An element has three faces at P. With two of those neighbours on the other side and the third
  // on its own, changing side leaves one separating face, the number step 11 wants. Elements with
  // a listed face stay put. The scan starts again after each change, as the counts of the
  // neighbours have changed too.
  for (kint changes = 0; changes <= len;) {
    bool changed = false;
    for (kint i = 0; i < len && !changed; ++i) {
      const kint x = std::llabs(ball[i]);
      kint o = 0;
      if (count_listed(x, o) != 0) continue;
      int across = 0;
      for (int j = 0; j < 4; ++j) {
        const kint y = nrow(x)[j];
        across += y > 0 && MARK[y] == -MARK[x];
      }
      if (across == 2) {
        MARK[x] = -MARK[x];
        changed = true;
        ++changes;
      }
    }
    if (!changed) break;
  }
  // 11. and 12. The separating faces, each held by its +S element turned
  // so that it is face 4; an element with several gets repaired.
  kint *sep = saved, *history = queue + queue_room / 2;
  const kint history_room = queue_room - queue_room / 2;
  const auto in_history = [&](kint x) {
    kint found = 0;
    tet_list_contains(k, x, history, nhistory, found);
    return found == 1;
  };
  // Moves an element to the given side and records it. Every use asks in_history first, so this
  // repair changes an element at most once over all analyses of the point and cannot swing back
  // and forth. A full history refuses the change.
  const auto flip = [&](kint x, kint value) {
    if (nhistory >= history_room) return false;
    tet_set_mark_and_record(k, x, MARK[x], value, history, nhistory);
    return true;
  };
  // An analysis makes at most one split, so np0 + tries is a new number each time: with np0 = 200
  // the second analysis creates 202. The result 3 asks for another analysis, and 1 gives the point
  // up for lack of numbers.
  const auto centroid_split = [&](kint x) {
    const kint c = np0 + tries;
    if (c >= npmax - 2) return 1;
    kint st = 1;
    VELEM[c - 1] = 0;
    NP = std::max(NP, c);
    tet_split_element_at_centroid(k, COOR, ELEM, NEIG, NE, NEMAX, c, 0, x, VELEM, st);
    SIZE[c - 1] = SIZE[P - 1];
    trace(KernelLine().text(" cassage cr4tet supple !!!!!!! ").integer(st).integer(c).integer(NE));
    return 3;
  };
  for (;;) {
    // A repair changes the marks, so the list of separating faces is built again from empty after
    // each one.
    MARK[0] = 0;
    k_sep = 0;
    kint several = 0;
    for (kint i = 0; i < len && several == 0; ++i) {
      const kint x = std::llabs(ball[i]);
      const kint m = MARK[x];
      kint across = 0, slot = -1;
      for (int j = 0; j < 4; ++j) {
        const kint y = nrow(x)[j];
        if (y > 0 && MARK[y] == -m) ++across, slot = j;
      }
      if (across == 1) {
        if (slot != 3) tet_rotate_vertex_last(k, row(x), nrow(x), slot + 1);
        // A separating face is seen from both of its elements; entering it from the positive side
        // alone lists it once.
        if (m > 0) {
          if (k_sep >= slice / 2) return 1;
          sep[k_sep++] = x;
        }
      } else if (across > 1) {
        several = x;
      }
    }
    if (several == 0) break;
    const kint E = several, m = MARK[E];
    trace(KernelLine().text(" plus d'une face separatrice !!! "));
    if (++repairs >= len) {
      trace(KernelLine().text(" stpoa1, non  traite a cette heure, point ").integer(P));
      return 1;
    }
    kint o = 0;
    const kint cE = count_listed(E, o);
    // Changing sides cannot reduce the number of listed faces in one element, so only a split can
    // help here.
    if (cE > 1) return centroid_split(E);
    kint F = 0, mF = 0;
    o = 0;
    // F becomes a neighbour with exactly one listed face and mF its side, while o is the vertex
    // opposite a listed face in the last neighbour that has one.
    for (int j = 0; j < 4; ++j) {
      const kint y = nrow(E)[j];
      if (y <= 0) continue;
      kint oy = 0;
      const kint c = count_listed(y, oy);
      if (c > 0) o = oy;
      if (c == 1) F = y, mF = MARK[y];
    }
    bool flipped = false;
    if (cE == 1) {
      if (F == 0) return centroid_split(E);
      // E keeps its side because it holds a listed face itself. The neighbours other than F that
      // touch prev or next change instead, which moves the added part of the sheet near the rims.
      for (int j = 0; j < 4; ++j) {
        const kint y = nrow(E)[j];
        if (y <= 0 || y == F || (MARK[y] != S && MARK[y] != -S)) continue;
        const kint *yr = row(y);
        if (std::find(yr, yr + 4, prev) == yr + 4 && std::find(yr, yr + 4, next) == yr + 4) {
          trace(KernelLine().text(" ON NE FAIT RIEN "));
          continue;
        }
        if (!in_history(y)) flipped = flip(y, -MARK[y]) || flipped;
      }
    } else if (F == 0) {
      // No neighbour ties E to the fan, so E changes first; if it has done so before, one
      // neighbour from the other side is brought over to E's side.
      if (!in_history(E)) {
        flipped = flip(E, -m);
      } else {
        for (int j = 0; j < 4 && !flipped; ++j) {
          const kint y = nrow(E)[j];
          if (y > 0 && MARK[y] == -m && !in_history(y)) flipped = flip(y, -MARK[y]);
        }
      }
    } else if (m != mF) {
      // E joins the side of F, its neighbour at the fan.
      if (!in_history(E)) flipped = flip(E, mF);
    } else if (!in_history(E)) {
      flipped = flip(E, -m);
    } else {
      // E agrees with F and has already changed once, so a neighbour across that holds o is
      // brought to E's side instead.
      for (int j = 0; j < 4 && !flipped; ++j) {
        const kint y = nrow(E)[j];
        if (y <= 0 || y == F || MARK[y] != -m || in_history(y)) continue;
        const kint *yr = row(y);
        if (std::find(yr, yr + 4, o) != yr + 4) flipped = flip(y, -MARK[y]);
      }
    }
    if (!flipped) {
      trace(KernelLine().text(" ON NE FAIT RIEN "));
      return centroid_split(E);
    }
  }
  // 13. Every listed face a separating one; the loop from face 4 of each.
  {
    // A matched face has its number negated for the moment, so that it cannot match twice. k_sep
    // can exceed n, because free faces complete the fan to a closed sheet, but a listed face that
    // separates nothing could not be replaced, and the point is given up.
    kint matched = 0;
    for (kint j = 0; j < k_sep; ++j) {
      const kint *v = row(sep[j]);
      for (kint i = 0; i < n; ++i)
        if (faces[i] > 0 && same_face(entry(t, faces[i]), v[0], v[1], v[2])) {
          faces[i] = -faces[i];
          ++matched;
          break;
        }
    }
    for (kint i = 0; i < n; ++i) faces[i] = std::llabs(faces[i]);
    if (matched < n) {
      trace(KernelLine().text(" stpoa1, manque la face separatrice ").integer(n - matched));
      return 1;
    }
  }
  if (k_sep < 3 || 2 * k_sep > slice) return 1;
  for (kint j = 0; j < k_sep; ++j) {
    const kint *v = row(sep[j]);
    if (v[0] == P)
      loop[2 * j] = v[1], loop[2 * j + 1] = v[2];
    else if (v[1] == P)
      loop[2 * j] = v[0], loop[2 * j + 1] = v[2];
    else
      loop[2 * j] = v[0], loop[2 * j + 1] = v[1];
    // The elements wait in the odd slots. The chaining below writes only even slots and reads only
    // odd ones, so neither disturbs the other.
    pairs[2 * j + 1] = sep[j];
  }
  // 14. The loop chained; one that does not close gives the point up.
  std::copy(loop, loop + 2 * k_sep, saved);
  pairs[0] = pairs[1];
  for (kint i = 1; i < k_sep; ++i) {
    const kint y = loop[2 * i - 1];
    kint q = 0;
    // A raw edge already placed has its first word negated, and the sign test passes over it.
    for (kint j = 1; j < k_sep && q == 0; ++j)
      if (saved[2 * j] > 0 && (saved[2 * j] == y || saved[2 * j + 1] == y)) q = j;
    if (q == 0) return 1;
    loop[2 * i] = y;
    loop[2 * i + 1] = saved[2 * q] == y ? saved[2 * q + 1] : saved[2 * q];
    pairs[2 * i] = pairs[2 * q + 1];
    saved[2 * q] = -saved[2 * q];
  }
  if (loop[2 * k_sep - 1] != loop[0]) return 1;
  std::copy(loop, loop + 2 * k_sep, saved);
  // 15. The loop's direction, read from entry 1's element.
  for (kint turns = 0;;) {
    const kint e = pairs[0];
    const kint *v = row(e);
    kint d = 0;
    for (int j = 0; j < 3; ++j)
      if (v[j] == loop[0]) d = v[(j + 1) % 3] == loop[1] ? 1 : -1;
    const double ve = tet_element_volume_sorted(k, v, COOR);
    const kint o = nrow(e)[3];
    const double vo = o > 0 ? tet_element_volume_sorted(k, row(o), COOR) : 1.0;
    if (ve < 0 && vo < 0 && std::fabs(ve) <= 1000) {
      trace(KernelLine().text(" --> autre tet d'orientation ").integer(n));
      if (++turns > k_sep) return 1;  // one full turn: given up
      const kint first_pair = pairs[0];
      for (kint i = 0; i < k_sep; ++i) {
        const kint s2 = (i + 1) % k_sep;
        loop[2 * i] = saved[2 * s2], loop[2 * i + 1] = saved[2 * s2 + 1];
        pairs[2 * i] = i + 1 < k_sep ? pairs[2 * (i + 1)] : first_pair;
      }
      std::copy(loop, loop + 2 * k_sep, saved);
      continue;
    }
    if (ve < 0 && vo < 0) d = -d;
    if (d == -1) {
      loop[0] = saved[1], loop[1] = saved[0];
      for (kint i = 1; i < k_sep; ++i) {
        const kint s2 = k_sep - i;
        loop[2 * i] = saved[2 * s2 + 1], loop[2 * i + 1] = saved[2 * s2];
      }
      // Entry 0 stays, and the rest are mirrored to follow the reversed loop: with five entries, 1
      // trades places with 4 and 2 with 3.
      for (kint i = 1, j = k_sep - 1; i < j; ++i, --j) std::swap(pairs[2 * i], pairs[2 * j]);
      std::copy(loop, loop + 2 * k_sep, saved);
    }
    break;
  }
  for (kint i = 0; i < k_sep; ++i) {
    // Steps 11 and 12 turned each element so that its separating face is face 4, which makes the
    // fourth neighbour its partner on the other side.
    pairs[2 * i + 1] = nrow(pairs[2 * i])[3];
    if (pairs[2 * i + 1] <= 0) return 1;
    if (MARK[pairs[2 * i]] != MARK[pairs[0]]) std::swap(pairs[2 * i], pairs[2 * i + 1]);
    face_last(pairs[2 * i], loop[2 * i], loop[2 * i + 1], P);
    face_last(pairs[2 * i + 1], loop[2 * i], loop[2 * i + 1], P);
  }
  // 16. The mesh checked before the surgery.
  conto3(k, NE, ELEM, NEIG);
  if (flagged()) return -1;
  // 17. The re-triangulation; P' its apex copy.
  const kint ne0 = NE;
  if (!link_arcs(P, prev, next, k_sep) || NP + 1 >= npmax) {
    NE = ne0;
    return 4;
  }
  const kint Pp = ++NP;
  for (int c = 0; c < 3; ++c) COOR[3 * (Pp - 1) + c] = COOR[3 * (P - 1) + c];
  SIZE[Pp - 1] = SIZE[P - 1];
  // 18.1 The flat pairs glued; a link that does not close undoes it all.
  if (k_sep > queue_room / 2 || !tet_glue_flat_pairs(ELEM, NEIG, ne0, NE, loop, pairs, k_sep, queue)) {
    NE = ne0;
    --NP;
    return 4;
  }
  // 18.2 The boundary edges around P, and the chord prev - next.
  for (kint d = 0; d < n; ++d) {
    const Tri f = entry(t, faces[d]);
    // All three cases store the smaller vertex first, which the order of Tri provides without
    // sorting; the lookup below compares smaller with smaller and larger with larger.
    if (f.a == P)
      loop[2 * d] = f.c, loop[2 * d + 1] = f.b;
    else if (f.b == P)
      loop[2 * d] = f.a, loop[2 * d + 1] = f.c;
    else if (f.c == P)
      loop[2 * d] = f.a, loop[2 * d + 1] = f.b;
    else {
      trace(KernelLine().integer(P).text(" pas trouve dans la face ").integer(f.a).integer(f.b).integer(f.c));
      r.m_utvor6.NAMERR.assign("STPOA102");
      r.m_utvor4.LERROR = true;
      return -1;
    }
    drop(t, faces[d]);
  }
  // The chord closes the outline of the fan. With faces opposite P on (4, 7) and (7, 9), prev 4
  // and next 9, the entries are (4, 7), (7, 9) and (4, 9).
  loop[2 * n] = std::min(prev, next), loop[2 * n + 1] = std::max(prev, next);
  const kint entries = n + 1;
  // 18.3 The new triangles along those edges enter the table.
  for (kint e1 = ne0 + 1; e1 < NE; e1 += 2) {
    kint *v = row(e1);
    v[3] = P;
    VELEM[P - 1] = e1;
    VELEM[Pp - 1] = e1 + 1;
    const kint tri[3] = {v[0], v[1], v[2]};
    static constexpr int kEdges[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    for (const auto &ed : kEdges) {
      const kint lo = std::min(tri[ed[0]], tri[ed[1]]), hi = std::max(tri[ed[0]], tri[ed[1]]), third = tri[ed[2]];
      kint match = -1;
      for (kint i = 0; i < entries && match < 0; ++i)
        if (loop[2 * i] == lo && loop[2 * i + 1] == hi) match = i;
      if (match < 0) continue;
      kint holder = -1;
      for (kint i = 0; i < entries && holder < 0; ++i)
        if (loop[2 * i] == third || loop[2 * i + 1] == third) holder = i;
      if (holder < 0) continue;
      // Clearing one end uses the matched edge up, so it admits no second triangle. For the
      // triangle (4, 7, 9) with the outline above, side (4, 7) matches entry 0, vertex 9 is found
      // as the second word of entry 1, and entry 0 becomes (4, 0).
      loop[2 * match + (loop[2 * holder] == third ? 0 : 1)] = 0;
      kint is_new = 0, index = 0;
      bdarfa(k, tri[0], tri[1], tri[2], t.face_head_count, t.face_entries, t.face_heads, t.face_count,
             t.face_capacity, t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity,
             is_new, index);
      if (flagged()) return -1;
      break;
    }
  }
  // 18.4 P' takes the other side.
  const kint side = MARK[pairs[0]];
  for (kint i = 0; i < len; ++i) {
    const kint x = std::llabs(ball[i]);
    if (MARK[x] != -side) continue;
    for (int j = 0; j < 4; ++j)
      if (row(x)[j] == P) row(x)[j] = Pp;
    VELEM[Pp - 1] = x;
  }
  return 0;
}

// Gathers the faces between two regions, looking from r1 only so that each is met once, and orders
// their outer edges into a path. A last entry closes it: (4, 7), (7, 9) becomes (4, 7), (7, 9),
// (9, 4) with a count of 3, so the first words alone list the vertices of the polygon.
kint EdgePoints::stpoa3_polygon(kint P, int which, kint r1, kint r2, kint from, kint len, kint prev, kint next) {
  // The raw entries: each face between the regions, its two vertices off P
  // in the element's order; then chained in place from prev or next.
  kint *poly = loop + 2 * from;
  // One entry is held back for the closing edge.
  const kint room = slice / 2 - from - 1;
  kint m = 0;
  for (kint i = 0; i < len; ++i) {
    const kint x = std::llabs(ball[i]);
    if (MARK[x] != r1) continue;
    for (int j = 0; j < 4; ++j) {
      const kint y = nrow(x)[j];
      if (y <= 0 || MARK[y] != r2) continue;
      const kint *v = row(x);
      kint u[3], c = 0;
      bool holds = false;
      for (int q = 0; q < 4; ++q)
        if (q != j) {
          if (v[q] == P)
            holds = true;
          else if (c < 3)
            u[c++] = v[q];
        }
      // Two regions can meet only at a wall, and every wall passes through P. A common face
      // without P means that the marks do not describe the ball, which is raised as an error.
      if (!holds) {
        static const char *const kTags[3] = {"STPOA302", "STPOA303", "STPOA304"};
        trace(KernelLine().text(" stpoa3 ").integer(v[0]).integer(v[1]).integer(v[2]).text(" et pas a1 ").integer(P));
        r.m_utvor6.NAMERR.assign(kTags[which - 1]);
        r.m_utvor4.LERROR = true;
        return -2;
      }
      if (m >= room) return -1;
      saved[2 * m] = u[0], saved[2 * m + 1] = u[1];
      ++m;
    }
  }
  // saved holds the raw entries for now; the polygon is written into poly.
  kint startix = -1;
  for (kint i = 0; i < m && startix < 0; ++i)
    if (saved[2 * i] == prev || saved[2 * i + 1] == next) startix = i;
  if (startix < 0) return -1;
  kint placed = 0, current = 0;
  {
    const kint x0 = saved[2 * startix], x1 = saved[2 * startix + 1];
    if (x0 == prev && x1 != next)
      poly[0] = x0, poly[1] = x1, current = x1;
    else if (x0 == prev)
      poly[0] = next, poly[1] = prev, current = prev;
    else
      poly[0] = next, poly[1] = x0, current = x0;
    // A zero first word marks a raw edge as used; point numbers start at 1, so it cannot be
    // mistaken for a vertex.
    saved[2 * startix] = 0;
    placed = 1;
  }
  for (;;) {
    kint q = -1;
    for (kint i = 0; i < m && q < 0; ++i)
      if (saved[2 * i] != 0 && (saved[2 * i] == current || saved[2 * i + 1] == current)) q = i;
    if (q < 0) break;
    const kint other = saved[2 * q] == current ? saved[2 * q + 1] : saved[2 * q];
    poly[2 * placed] = current, poly[2 * placed + 1] = other;
    saved[2 * q] = 0;
    current = other;
    ++placed;
  }
  poly[2 * placed] = poly[2 * placed - 1], poly[2 * placed + 1] = poly[0];
  return placed + 1;
}

// Three sheets of faces meet at the edge and cut the ball into three sectors. The wall between
// each two sectors is triangulated without P. Sectors 1 and 2 get new copies of P while sector 3
// keeps the original, and the new pairs fill the walls between them.
int EdgePoints::stpoa3(kint P, kint n, kint &prev, kint &next, kint &handed) {
  trace(KernelLine().text(" STPOA3 : manifold = 3, point  ").integer(P).text(" # faces ").integer(n));
  np0 = NP;
  handed = 0;
  const auto fail = [&](const char *tag) {
    r.m_utvor6.NAMERR.assign(tag);
    r.m_utvor4.LERROR = true;
    return -1;
  };
  // 3. The element of the first listed face seeds sector 1.
  kint seed = 0;
  // Every listed face is looked up before anything is altered, so a face without an element is
  // reported before the surgery starts.
  for (kint i = 0; i < n; ++i) {
    const Tri f = entry(t, faces[i]);
    const kint e = find_face(f.a, f.b, f.c);
    if (e == 0) {
      trace(KernelLine().text(" echec surprise dans stpoa3 ").integer(i + 1));
      return fail("STPOA301");
    }
    if (i == 0) seed = e;
  }
  // Collects the ball and numbers its sectors -1, -2 and -3. front is moved to the head of the
  // list, so its sector becomes -1. The mark -1234 is what the flood understands as not yet
  // visited, so it must be set on the whole ball first.
  const auto sectors = [&](kint front) {
    const kint len = ball_of(P, VELEM[P - 1]);
    if (len == 0) return kint{0};
    for (kint i = 0; i < len; ++i) {
      MARK[std::llabs(ball[i])] = -1234;
      if (std::llabs(ball[i]) == front) std::swap(ball[0], ball[i]);
    }
    tet_split_ball_by_walls(k, ball, len, ELEM, NEIG, MARK, STAMP, n, faces, t.face_entries);
    return len;
  };
  kint len = sectors(seed);
  if (len == 0) return 1;
  // 5. The three wall polygons, each from prev or next; prev and next
  // exchanged once when a polygon reaches neither.
  kint N[4] = {0, 0, 0, 0};
  {
    const kint regions[3][2] = {{-1, -2}, {-1, -3}, {-2, -3}};
    for (int p = 0; p < 3; ++p) {
      // N holds running offsets into loop, so polygons of 4, 4 and 5 entries give 0, 4, 8, 13.
      kint c = stpoa3_polygon(P, p + 1, regions[p][0], regions[p][1], N[p], len, prev, next);
      if (c == -1) {
        std::swap(prev, next);
        c = stpoa3_polygon(P, p + 1, regions[p][0], regions[p][1], N[p], len, prev, next);
      }
      if (c == -2) return -1;
      if (c < 3) return 1;
      N[p + 1] = N[p] + c;
    }
  }
  std::copy(loop, loop + 2 * N[3], saved);
  // 6. and 7. The wall elements on both sides of every polygon edge; an
  // element met twice is analysed, split at its centroid (the matching
  // again) or handed back.
  static const char *const kFirst[3] = {"STPOA305", "STPOA308", "STPOA312"};
  static const char *const kOther[3] = {"STPOA306", "STPOA310", "STPOA314"};
  static const char *const kPair[3] = {"STPOA307", "STPOA311", "STPOA315"};
  static const char *const kShared[3] = {"", "STPOA309", "STPOA313"};
  kint splits = 0;
  for (bool again = true; again;) {
    again = false;
    // A centroid split replaces an element that earlier matches may name, so every round starts
    // from empty pairs.
    std::fill(pairs, pairs + 2 * N[3], 0);
    kint mark = 0;
    for (int p = 0; p < 3 && !again; ++p) {
      const kint b = N[p], m = N[p + 1] - N[p] - 1;  // non-closing entries
      kint *poly = loop + 2 * b, *walls = pairs + 2 * b;
      kint e = find_face(poly[0], poly[1], P);
      if (e == 0) return fail(kFirst[p]);
      face_last(e, poly[0], poly[1], P);
      kint trouble = 0;
      const char *tag = kPair[p];
      {
        // Orientation: (u, w) with w after u in e's wall face, else reversed.
        const kint *v = row(e);
        bool follows = false;
        for (int j = 0; j < 3; ++j)
          if (v[j] == poly[0]) follows = v[(j + 1) % 3] == poly[1];
        if (!follows) {
          const kint *sv = saved + 2 * b;
          // Reversing swaps the ends of each edge and the order of the edges: (4, 7), (7, 9), (9,
          // 4) becomes (9, 7), (7, 4), (4, 9). The former first edge is now the last before the
          // closing one, so its element e moves to that entry.
          for (kint j = 0; j < m; ++j) poly[2 * j] = sv[2 * (m - 1 - j) + 1], poly[2 * j + 1] = sv[2 * (m - 1 - j)];
          poly[2 * m] = poly[2 * m - 1], poly[2 * m + 1] = poly[0];
          walls[2 * (m - 1)] = e;
          walls[0] = m > 1 ? 0 : e;
        } else {
          walls[0] = e;
        }
        // Keeps saved equal to the order now in loop, because another round would reverse from it.
        std::copy(poly, poly + 2 * (m + 1), saved + 2 * b);
        for (kint j = 0; j < m; ++j) {
          if (walls[2 * j] == 0) {
            const kint f = find_face(poly[2 * j], poly[2 * j + 1], P);
            if (f == 0) return fail(kOther[p]);
            walls[2 * j] = f;
          }
          face_last(walls[2 * j], poly[2 * j], poly[2 * j + 1], P);
        }
        // The stamps only once every face search (which marks elements of
        // its own) is done: earlier polygons' wall elements first.
        mark = ++STAMP;
        for (kint i = 0; i < b; ++i)
          if (pairs[2 * i] > 0) MARK[pairs[2 * i]] = mark, MARK[pairs[2 * i + 1]] = mark;
        if (p > 0 && MARK[e] == mark) trouble = e, tag = kShared[p];
      }
      if (trouble == 0) {
        for (kint j = 0; j < m && trouble == 0; ++j) {
          const kint o1 = walls[2 * j];
          if (MARK[o1] == mark) {
            trace(KernelLine().text(" 1l'element ").integer(o1).text(" a plus d'une face "));
            trouble = o1;
            break;
          }
          MARK[o1] = mark;
          const kint o2 = nrow(o1)[3];
          if (o2 <= 0) return 1;
          if (MARK[o2] == mark) {
            trace(KernelLine().text(" 2l'element ").integer(o2).text(" a plus d'une face "));
            trouble = o2;
            break;
          }
          MARK[o2] = mark;
          walls[2 * j + 1] = o2;
          face_last(o2, poly[2 * j], poly[2 * j + 1], P);
        }
      }
      if (trouble == 0) continue;
      const kint *q = row(trouble);
      kint answer = 0;
      bulte3(k, N[1], N[2], N[3], loop, q[0], q[1], q[2], q[3], prev, next, P, answer);
      trace(KernelLine().text(" cas apres bulte3 ").integer(answer));
      // Answer 10 hands the element back, and stpoar toggles its faces; -10 has it split at its
      // centroid and the matching repeated; any other answer is an error.
      if (answer == 10) {
        handed = trouble;
        return 2;
      }
      if (answer != -10) return fail(tag);
      const kint c = np0 + ++splits;
      if (c >= npmax - 2) return 1;
      kint st = 1;
      NP = c;
      VELEM[c - 1] = 0;
      tet_split_element_at_centroid(k, COOR, ELEM, NEIG, NE, NEMAX, c, 0, trouble, VELEM, st);
      SIZE[c - 1] = SIZE[P - 1];
      // A refused split would be asked for again with the next number:
      // the element goes back to the caller, as answer 10 sends it.
      if (st != 0) {
        handed = trouble;
        return 2;
      }
      again = true;
    }
  }
  // 8. The sectors again; sectors 1 and 2 take the copies NP + 1, NP + 2.
  if (NP + 2 >= npmax) return 1;
  // The face searches and the wall stamps have overwritten the sector marks, and splits may have
  // changed the ball, so both are rebuilt before P is renamed.
  len = sectors(pairs[0]);
  if (len == 0) return 1;
  const kint c1 = NP + 1, c2 = NP + 2;
  // Renames a vertex in sectors 1 and 2 only. c1 and c2 are not used anywhere else yet, so a call
  // with the arguments exchanged restores P exactly, which is how a failed triangulation is
  // undone.
  const auto recopy = [&](kint from1, kint from2, kint to1, kint to2) {
    for (kint i = 0; i < len; ++i) {
      const kint x = std::llabs(ball[i]);
      if (MARK[x] != -1 && MARK[x] != -2) continue;
      const kint from = MARK[x] == -1 ? from1 : from2, to = MARK[x] == -1 ? to1 : to2;
      for (int j = 0; j < 4; ++j)
        if (row(x)[j] == from) row(x)[j] = to;
    }
  };
  recopy(P, P, c1, c2);
  // 9. The walls ear-cut into twin pairs; a failure puts P back.
  const kint ne0 = NE;
  kint done = 0, first_pair[4] = {0, 0, 0, 0};
  mapoa3(k, ends, points, chains, NP, ELEM, NEIG, NE, NEMAX, N[1], N[2], N[3], loop, first_pair, done);
  if (done != 1) {
    NE = ne0;
    recopy(c1, c2, P, P);
    return 1;
  }
  // 10. Each wall edge glued: o1 to the twin whose side runs its way.
  for (int p = 0; p < 3; ++p) {
    const kint b = N[p], m = N[p + 1] - N[p] - 1;
    for (kint j = 0; j < m; ++j) {
      const kint o1 = pairs[2 * (b + j)], o2 = pairs[2 * (b + j) + 1];
      const kint *v1 = row(o1);
      // The wall elements now name P, c1 or c2 according to their sector. hc1 and hc2 remember
      // which, while face puts P back in so that it can be compared with the sides of the new
      // triangles.
      kint hc1 = 0, f1 = 0;
      for (int q = 0; q < 3; ++q)
        if (v1[q] == P || v1[q] == c1 || v1[q] == c2) hc1 = v1[q], f1 = v1[(q + 1) % 3];
      kint hc2 = P;
      for (int q = 0; q < 3; ++q)
        if (row(o2)[q] == c1 || row(o2)[q] == c2) hc2 = row(o2)[q];
      kint face[3] = {v1[0], v1[1], v1[2]};
      for (kint &x : face)
        if (x == hc1) x = P;
      kint e1 = 0, side = -1;
      for (kint e = first_pair[p]; e < first_pair[p + 1] && e1 == 0; e += 2) {
        const kint *tt = row(e);
        const kint sides[3][3] = {{P, tt[0], tt[1]}, {P, tt[0], tt[2]}, {P, tt[1], tt[2]}};
        for (int sd = 0; sd < 3 && e1 == 0; ++sd) {
          const Tri tri{std::min({sides[sd][0], sides[sd][1], sides[sd][2]}),
                        std::max({sides[sd][0], sides[sd][1], sides[sd][2]}),
                        sides[sd][0] + sides[sd][1] + sides[sd][2] - std::min({sides[sd][0], sides[sd][1], sides[sd][2]}) -
                            std::max({sides[sd][0], sides[sd][1], sides[sd][2]})};
          if (same_face(tri, face[0], face[1], face[2])) e1 = e, side = sd;
        }
      }
      if (e1 == 0) continue;
      const kint *tt = row(e1);
      // The twins turn in opposite ways, so the vertex that follows the copy of P in o1's face
      // tells which of them belongs to o1. On side 0, for instance, f1 equal to tt[1] selects the
      // second twin.
      const bool against = (side == 0 && f1 == tt[1]) || (side == 1 && f1 == tt[0]) || (side == 2 && f1 == tt[2]);
      const kint to1 = against ? e1 + 1 : e1, to2 = against ? e1 : e1 + 1;
      const auto glue = [&](kint o, kint e, kint copy) {
        nrow(o)[3] = e;
        const bool first = e == e1;
        // The slot is that of the triangle vertex not on the glued side. The second twin has its
        // second and third vertices exchanged, so side 0 uses slot 2 in the first twin and 1 in
        // the second, and side 1 the reverse; side 2 lies opposite the first vertex in both.
        const int slot = side == 0 ? (first ? 2 : 1) : side == 1 ? (first ? 1 : 2) : 0;
        nrow(e)[slot] = o;
        // The twin takes over the copy of P held by the element it now touches, which replaces the
        // placeholder apex.
        row(e)[3] = copy;
      };
      glue(o1, to1, hc1);
      glue(o2, to2, hc2);
    }
  }
  // An ear with no wall edge among its sides got no copy of P as apex
  // (its pair keeps mapoa3's placeholder): an error, never such an element
  // left in the mesh unnoticed.
  for (kint e = ne0 + 1; e <= NE; ++e)
    if (row(e)[3] != P && row(e)[3] != c1 && row(e)[3] != c2) return fail("STPOA3  ");
  // 11. The new elements linked to one another through their free faces.
  for (kint e = ne0 + 1; e <= NE; ++e)
    for (int j = 0; j < 3; ++j) {
      // Faces still at zero lie on inner diagonals or on the closing edges, where the three
      // polygons meet. The partner must hold the same three vertices, including the same copy of
      // P, so elements of different sectors are not linked here.
      if (nrow(e)[j] != 0) continue;
      const kint *v = row(e);
      kint f[3], c = 0;
      for (int q = 0; q < 4; ++q)
        if (q != j) f[c++] = v[q];
      const Tri tri{std::min({f[0], f[1], f[2]}), std::max({f[0], f[1], f[2]}),
                    f[0] + f[1] + f[2] - std::min({f[0], f[1], f[2]}) - std::max({f[0], f[1], f[2]})};
      bool linked = false;
      for (kint g = ne0 + 1; g <= NE && !linked; ++g) {
        if (g == e) continue;
        for (int i = 0; i < 3 && !linked; ++i) {
          if (nrow(g)[i] != 0) continue;
          const kint *w = row(g);
          kint h[3], d = 0;
          for (int q = 0; q < 4; ++q)
            if (q != i) h[d++] = w[q];
          if (!same_face(tri, h[0], h[1], h[2])) continue;
          nrow(e)[j] = g, nrow(g)[i] = e;
          linked = true;
        }
      }
    }
  // 12. The copies placed; the wall triangles replace the listed faces.
  for (int c = 0; c < 3; ++c) COOR[3 * (c1 - 1) + c] = COOR[3 * (c2 - 1) + c] = COOR[3 * (P - 1) + c];
  SIZE[c1 - 1] = SIZE[c2 - 1] = SIZE[P - 1];
  NP += 2;
  for (kint i = 0; i < n; ++i) drop(t, faces[i]);
  // Both twins carry the same triangle, so a step of two enters it once.
  for (kint e = ne0 + 1; e <= NE; e += 2) {
    const kint *v = row(e);
    kint is_new = 0, index = 0;
    bdarfa(k, v[0], v[1], v[2], t.face_head_count, t.face_entries, t.face_heads, t.face_count, t.face_capacity,
           t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity, is_new, index);
    if (flagged()) return -1;
  }
  // First each apex gets an element, then every vertex of the ball is refreshed. The renaming
  // moved elements from P to its copies, so an older entry could point to an element that no
  // longer holds its vertex.
  for (kint e = ne0 + 1; e <= NE; ++e) VELEM[row(e)[3] - 1] = e;
  for (kint i = 0; i < len; ++i) {
    const kint x = std::llabs(ball[i]);
    for (int j = 0; j < 4; ++j) VELEM[row(x)[j] - 1] = x;
  }
  return 0;
}

}  // namespace

// Floods the ball from BALL[0] without crossing a wall, numbers that region -1, then starts again
// from an unvisited element for -2 and -3. Elements of the ball must carry -1234 on entry;
// anything else counts as outside or done, which confines the flood to the ball.
void tet_split_ball_by_walls(const kint &, const kint *BALL, const kint &N, const kint *ELEM, const kint *NEIG,
                             kint *MARK, kint &STAMP, const kint &NWALLS, const kint *WALLS,
                             const kint *FACE_ENTRIES) {
  if (N < 1) return;
  const kint stamp = ++STAMP;
  const auto wall = [&](kint x, kint y, kint z) {
    const kint lo = std::min({x, y, z}), hi = std::max({x, y, z}), sum = x + y + z;
    for (kint i = 0; i < NWALLS; ++i) {
      const kint *f = FACE_ENTRIES + 4 * (WALLS[i] - 1);
      if (std::llabs(f[0]) == lo && f[1] == hi && f[2] == sum) return true;
    }
    return false;
  };
  kint region = -1;
  kint E = std::llabs(BALL[0]);
  MARK[E] = stamp;
  for (;;) {
    const kint *v = ELEM + 4 * (E - 1);
    for (int j = 0; j < 4; ++j) {
      const kint D = NEIG[4 * (E - 1) + j];
      if (D <= 0 || MARK[D] != -1234) continue;
      kint f[3], c = 0;
      for (int q = 0; q < 4; ++q)
        if (q != j) f[c++] = v[q];
      if (!wall(f[0], f[1], f[2])) MARK[D] = stamp;
    }
    MARK[E] = region;
    E = 0;
    // MARK doubles as the queue: an element bearing the stamp has been reached but not yet
    // expanded, and a scan of the ball finds the next one.
    for (kint i = 0; i < N && E == 0; ++i)
      if (MARK[std::llabs(BALL[i])] == stamp) E = std::llabs(BALL[i]);
    if (E != 0) continue;
    // Three regions are the most that are numbered; elements beyond a third region keep -1234.
    if (--region < -3) return;
    for (kint i = 0; i < N && E == 0; ++i)
      if (MARK[std::llabs(BALL[i])] == -1234) E = std::llabs(BALL[i]);
    if (E == 0) return;
    MARK[E] = stamp;
  }
}

// Judges an element by which polygons hold its vertices, leaving out P, PREV and NEXT. N1, N2 and
// N3 are running ends of the polygons. An element (P, 4, 20, 30) with 4 as PREV, 20 on polygon 1
// and 30 on polygon 2 gives -10. With 20 and 30 both on polygon 1 the answer is 10, and with only
// one vertex found it is 0.
void bulte3(const kint &k, const kint &N1, const kint &N2, const kint &N3, const kint *POLYGONS, const kint &Q1,
            const kint &Q2, const kint &Q3, const kint &Q4, const kint &PREV, const kint &NEXT, const kint &P,
            kint &ANSWER) {
  ANSWER = 10;
  kint flags[3] = {0, 0, 0};
  const kint bounds[4] = {0, N1, N2, N3};
  for (kint q : {Q1, Q2, Q3, Q4}) {
    if (q == P || q == PREV || q == NEXT) continue;
    for (int w = 0; w < 3; ++w) {
      bool found = false;
      for (kint i = bounds[w]; i < bounds[w + 1] && !found; ++i) found = std::llabs(POLYGONS[2 * i]) == q;
      if (!found) continue;
      if (flags[w] == 1) return;
      flags[w] = 1;
      break;
    }
  }
  ANSWER = flags[0] + flags[1] + flags[2] == 2 ? -10 : 0;
  KernelRecord &r = tet_sd_record(k);
  if (r.m_utvor1.IMPRE < 0)
    tet_unit_write(k, KernelUnits::kStandardOutput,
                   KernelLine().text(" bulte3, bilan analyse : ").integer(flags[0]).integer(flags[1]).integer(flags[2]).view());
}

// Cuts each of the three polygons into ears and writes every ear as two elements back to back,
// with NP as a placeholder apex that the caller replaces while gluing. RESULT stays 0 when room
// runs out or a full turn finds no acceptable ear; the caller then resets NE.
void mapoa3(const kint &k, const kint *CHAIN_ENDS, const kint *CHAIN_POINTS, const kint &CHAIN_COUNT,
            const kint &NP, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX, const kint &N1, const kint &N2,
            const kint &N3, kint *POLYGONS, kint *FIRST_PAIR, kint &RESULT) {
  RESULT = 0;
  const kint bounds[4] = {0, N1, N2, N3};
  for (int p = 0; p < 3; ++p) {
    // The elements of polygon p run from FIRST_PAIR[p] to FIRST_PAIR[p + 1] - 1. A polygon with
    // fewer than three vertices gets an empty range.
    FIRST_PAIR[p] = NE + 1;
    const kint b = bounds[p], m = bounds[p + 1] - b;
    kint *poly = POLYGONS + 2 * b;
    if (m < 3) continue;
    const auto next_live = [&](kint i) {
      for (kint s = 1; s <= m; ++s) {
        const kint j = (i + s) % m;
        if (poly[2 * j] > 0) return j;
      }
      return i;
    };
    kint pos = 0, ears = 0, refusals = 0;
    if (poly[0] <= 0) pos = next_live(0);
    while (ears < m - 2) {
      const kint i2 = next_live(pos), i3 = next_live(i2);
      const kint u1 = poly[2 * pos], u2 = poly[2 * i2], u3 = poly[2 * i3];
      kint refused = 0;
      if (CHAIN_COUNT > 0)
        tet_points_on_same_chain(k, u1, u2, u3, CHAIN_ENDS, CHAIN_POINTS, CHAIN_COUNT, poly, m, refused);
      if (refused == 1) {
        if (++refusals > m) return;  // a full turn without an ear
        pos = next_live(pos);
        continue;
      }
      if (NE + 2 > NEMAX) return;
      // The twins fill two neighbouring rows, and face 4 of each points to the other: with NE = 50
      // they are elements 51 and 52, so n1[3] is 52 and n1[7] is 51.
      kint *r1 = ELEM + 4 * NE, *n1 = NEIG + 4 * NE;
      r1[0] = u1, r1[1] = u2, r1[2] = u3, r1[3] = NP;
      n1[0] = n1[1] = n1[2] = 0, n1[3] = NE + 2;
      r1[4] = u1, r1[5] = u3, r1[6] = u2, r1[7] = NP;
      n1[4] = n1[5] = n1[6] = 0, n1[7] = NE + 1;
      NE += 2;
      poly[2 * i2] = -poly[2 * i2];
      ++ears;
      refusals = 0;
    }
  }
  FIRST_PAIR[3] = NE + 1;
  // Cut vertices were negated in place; their signs are restored so that the polygons leave as
  // they came in.
  for (kint i = 0; i < N3; ++i) POLYGONS[2 * i] = std::llabs(POLYGONS[2 * i]);
  RESULT = 1;
}

// Compares the four faces of an element with the listed table faces. OPPOSITE is written only on a
// match and the last match wins, so a caller sets it beforehand if it reads it after a count of
// zero.
void tet_count_listed_faces_of_element(const kint &, const kint &N, const kint *FACE_LIST,
                                       const kint *FACE_ENTRIES, const kint &X, const kint &A, const kint &B,
                                       const kint &C, kint &OPPOSITE, const kint &, kint &COUNT) {
  COUNT = 0;
  const kint quad[4] = {X, A, B, C};
  const kint tri[4][3] = {{A, B, C}, {B, C, X}, {A, C, X}, {A, B, X}};
  for (const auto &f : tri) {
    const kint lo = std::min({f[0], f[1], f[2]}), hi = std::max({f[0], f[1], f[2]}), sum = f[0] + f[1] + f[2];
    for (kint i = 0; i < N; ++i) {
      const kint *x = FACE_ENTRIES + 4 * (FACE_LIST[i] - 1);
      if (std::llabs(x[0]) != lo || x[1] != hi || x[2] != sum) continue;
      ++COUNT;
      for (kint v : quad)
        if (v != f[0] && v != f[1] && v != f[2]) OPPOSITE = v;
      break;
    }
  }
}

// The room left in HISTORY is not tested here; the caller has to do so before the call.
void tet_set_mark_and_record(const kint &, const kint &ELEMENT, kint &MARK_SLOT, const kint &VALUE,
                             kint *HISTORY, kint &HISTORY_COUNT) {
  MARK_SLOT = VALUE;
  HISTORY[HISTORY_COUNT++] = ELEMENT;
}

void tet_list_contains(const kint &, const kint &VALUE, const kint *LIST, const kint &COUNT, kint &FOUND) {
  FOUND = std::find(LIST, LIST + COUNT, VALUE) != LIST + COUNT ? 1 : 0;
}

// PREV and NEXT split the loop into two arcs, and the vertices of V strictly inside each arc are
// counted. For the loop 4, 6, 9, 8 with PREV 4 and NEXT 9, an element holding 6 and 8 has one on
// each arc and gives -10. One holding only 6 besides the two ends gives 0. With none, or more than
// two, the result stays 1.
void tet_loop_arc_sides(const kint &, const kint &N, const kint *LOOP, const kint *V, const kint &PREV,
                        const kint &NEXT, kint &RESULT) {
  RESULT = 1;
  if (N < 1) return;
  kint ip = 0, in = 0;
  for (kint i = 1; i <= N; ++i) {
    if (LOOP[2 * i - 2] == PREV) ip = i;
    if (LOOP[2 * i - 2] == NEXT) in = i;
  }
  const kint lo = std::min(ip, in), hi = std::max(ip, in);
  kint inside = 0, outside = 0;
  for (kint j = 1; j <= N; ++j) {
    const kint x = LOOP[2 * j - 2];
    if (std::find(V, V + 4, x) == V + 4) continue;
    if (j > lo && j < hi)
      ++inside;
    else if (j < lo || j > hi)
      ++outside;
  }
  if (inside == 1 && outside == 1)
    RESULT = -10;
  else if (inside + outside == 1 || inside + outside == 2)
    RESULT = 0;
}

// Tells whether a live table face at V belongs to the ball, in which case taking V out would also
// take that face out of the mesh.
bool tet_ball_holds_table_face(const FaceTable &t, const kint *ELEM, const kint *BALL, kint N, kint V) {
  for (kint i = 0; i < N; ++i) {
    const kint *w = ELEM + 4 * (std::llabs(BALL[i]) - 1);
    for (int j = 0; j < 4; ++j) {
      // The face opposite this slot is the one without V, so it is not examined.
      if (w[j] == V) continue;
      kint f[3], c = 0;
      for (int s = 0; s < 4; ++s)
        if (s != j) f[c++] = w[s];
      const kint sum = f[0] + f[1] + f[2], lo = std::min({f[0], f[1], f[2]}), hi = std::max({f[0], f[1], f[2]});
      // The chain is chosen by the vertex sum, and the fourth word of an entry leads to the next.
      // Dropped entries are still linked but have a zero first word, which no smallest vertex
      // equals.
      for (kint n = t.face_heads[sum % t.face_head_count]; n != 0; n = t.face_entries[4 * n - 1]) {
        const kint *e = t.face_entries + 4 * (n - 1);
        if (std::llabs(e[0]) == lo && e[1] == hi && e[2] == sum) return true;
      }
    }
  }
  return false;
}

// Moves the boundary across one element: its faces found in the list leave the table, and its
// other faces enter it. For the element (1, 2, 3, 4) with (1, 2, 3) and (1, 2, 4) listed, those
// two are dropped and (2, 3, 4) and (1, 3, 4) are added, which cover the same outline from the
// other side.
void tet_toggle_element_faces(const kint &k, const kint *V, const kint *FACE_LIST, const kint &N,
                              const FaceTable &t) {
  const kint a1 = V[0], a2 = V[1], a3 = V[2], a4 = V[3];
  // Row j here and row j of add name the same face, so present[j] decides whether it is added.
  const kint cmp[4][3] = {{a3, a2, a4}, {a3, a1, a4}, {a4, a2, a1}, {a3, a2, a1}};
  bool present[4] = {false, false, false, false};
  for (kint i = 0; i < N; ++i) {
    const kint n = std::llabs(FACE_LIST[i]);
    if (n < 1 || !live(t, n)) continue;
    const Tri f = entry(t, n);
    for (int j = 0; j < 4; ++j)
      if (!present[j] && same_face(f, cmp[j][0], cmp[j][1], cmp[j][2])) {
        drop(t, n);
        present[j] = true;
        break;
      }
  }
  const kint add[4][3] = {{a2, a3, a4}, {a1, a3, a4}, {a2, a1, a4}, {a2, a3, a1}};
  KernelRecord &r = tet_sd_record(k);
  for (int j = 0; j < 4; ++j) {
    if (present[j]) continue;
    kint is_new = 0, index = 0;
    bdarfa(k, add[j][0], add[j][1], add[j][2], t.face_head_count, t.face_entries, t.face_heads, t.face_count,
           t.face_capacity, t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity,
           is_new, index);
    if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return;
  }
}

// Each pass treats one point and then scans the table again, because a treatment both drops and
// adds faces. STATUS ends as 0 when no face names an edge point, as the number of skipped points
// when only those remain, as 1 when passes or room run out, and as -1 on failure.
void stpoar(const kint &k, const FaceTable &t, const kint *CHAIN_ENDS, const kint *CHAIN_POINTS,
            const kint &CHAIN_COUNT, double *COOR, double *SIZE, kint *VELEM, kint &NP, const kint &NP_FIXED,
            const kint &NP_AT_START, const kint &NPMAX, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX,
            kint *WORK, const kint &SLICE, kint *MARK, kint &STAMP, kint &STATUS) {
  KernelRecord &r = tet_sd_record(k);
  STATUS = 0;
  const kint skip_room = std::clamp<kint>(NP_AT_START - NP_FIXED, 0, SLICE);
  EdgePoints ep{k,
                r,
                t,
                CHAIN_ENDS,
                CHAIN_POINTS,
                CHAIN_COUNT,
                COOR,
                SIZE,
                VELEM,
                NP,
                NP_FIXED,
                NPMAX,
                ELEM,
                NEIG,
                NE,
                NEMAX,
                WORK,
                WORK + SLICE,
                WORK + 2 * SLICE,
                WORK + 3 * SLICE,
                WORK + 4 * SLICE,
                WORK + 5 * SLICE,
                WORK + 5 * SLICE + skip_room,
                SLICE,
                skip_room,
                SLICE - skip_room,
                MARK,
                STAMP,
                STATUS};
  ep.np0 = NP;
  // Allows one pass for each edge point present on entry.
  const kint limit = NP - NP_FIXED;
  kint start = 1;
  bool first = true;
  for (kint pass = 1;; ++pass) {
    kint count = 0;
    // The first scan runs through the whole table to give the count for the message. Later scans
    // stop at the first face with an edge point, since only zero or not zero matters then.
    for (kint e = start; e <= t.face_count; ++e) {
      if (!live(t, e)) continue;
      const Tri f = entry(t, e);
      if (f.a == f.c || f.a == f.b || f.b == f.c) {
        drop(t, e);
        if (f.b > NP_FIXED) {
          ep.trace(KernelLine().text(" mais f2 ").integer(f.b).integer(NP_FIXED));
          STATUS = -1;
          r.m_utvor4.LERROR = true;
          return;
        }
        continue;
      }
      // b is the largest vertex of the face, so this one comparison tells whether any of its
      // vertices is an edge point.
      if (f.b > NP_FIXED) {
        ++count;
        if (!first) break;
      }
    }
    if (first || count == 0)
      ep.trace(KernelLine().text(" ===> STPOAR, ").integer(count).text(" faces avec pt sur arete  "));
    first = false;
    if (count == 0) {
      STATUS = 0;
      return;
    }
    // The limit is tested once the scan found work left: the pass after
    // the last point treated must still report a clean boundary.
    if (pass > limit) {
      STATUS = 1;
      ep.trace(KernelLine().text(" sortie de stpoar la ").integer(limit));
      return;
    }
    kint P = 0, from = 0;
    bool passed = false;
    for (kint e = start; e <= t.face_count && P == 0; ++e) {
      if (!live(t, e)) continue;
      const Tri f = entry(t, e);
      for (const kint v : {f.a, f.b, f.c}) {
        if (ep.is_skipped(v)) {
          passed = passed || v > NP_FIXED;
          continue;
        }
        if (v > NP_FIXED) {
          P = v, from = e;
          break;
        }
      }
    }
    if (P == 0) {
      STATUS = ep.nskipped;
      ep.trace(KernelLine().text(" stpoar : plus rien n'avance ").integer(ep.nskipped));
      return;
    }
    // Faces before from hold no edge point, unless a skipped one was passed on the way. In that
    // case start stays, so that the faces of the skipped point are still counted and the boundary
    // is not reported as finished.
    if (!passed) start = from;
    const kint chain = ep.chain_of(P);
    if (chain == 0) {  // a point on no split edge: nothing tells its ends
      ep.skip(P);
      continue;
    }
    const kint A = CHAIN_ENDS[2 * chain - 2], B = CHAIN_ENDS[2 * chain - 1];
    const kint L = CHAIN_POINTS[2 * chain - 2], s = CHAIN_POINTS[2 * chain - 1];
    kint n = 0;
    for (kint e = start; e <= t.face_count; ++e) {
      if (!live(t, e) || !entry(t, e).holds(P)) continue;
      if (n >= SLICE) {
        STATUS = -1;
        return;
      }
      ep.faces[n++] = e;
    }
    // A single face at P cannot be part of a sheet through P, so it is dropped, and P is then free
    // to be removed.
    if (n == 1) {
      drop(t, ep.faces[0]);
      ep.relax(P);
      if (ep.flagged()) return;
      continue;
    }
    kint prev = 0, next = 0;
    // A chain of length 2 has P as its only point, so its neighbours are the two ends.
    if (L == 2) {
      prev = A, next = B;
    } else {
      for (kint i = 0; i < n; ++i) {
        const Tri f = entry(t, ep.faces[i]);
        for (const kint v : {f.a, f.b, f.c}) {
          if (v == P) continue;
          const bool in_chain = v >= s && v <= s + L - 2;
          // Takes the nearest number on either side among the points that share a face with P, and
          // an end of the chain only while no such point is known. For the points 101 to 103 and P
          // = 102, prev becomes 101; if 103 is no longer there, next becomes the end B.
          if (in_chain && v < P && (prev == 0 || prev == A || P - v < P - prev))
            prev = v;
          else if (in_chain && v > P && (next == 0 || next == B || v - P < next - P))
            next = v;
          else if (v == A && prev == 0)
            prev = A;
          else if (v == B && next == 0)
            next = B;
        }
      }
    }
    // Counts the faces that hold each sub-edge. Equal counts of 1, 2 or 3 each have their own
    // routine; unequal counts mean that the sheets do not continue through P.
    kint ce = 0, cf = 0;
    for (kint i = 0; i < n; ++i) {
      const Tri f = entry(t, ep.faces[i]);
      ce += f.holds(prev);
      cf += f.holds(next);
    }
    bool handled = ce == cf;
    if (ce != cf) {
      ep.trace(KernelLine().text(" !!!!!! pour l'arete ").integer(A).integer(B));
      ep.trace(KernelLine()
                   .text(" les 2 aretes ")
                   .integer(P)
                   .integer(prev)
                   .text(" et ")
                   .integer(P)
                   .integer(next)
                   .text(" manif ")
                   .integer(ce)
                   .integer(cf));
      const auto first_holding = [&](kint x) {
        for (kint i = 0; i < n; ++i)
          if (entry(t, ep.faces[i]).holds(x)) return i;
        return kint{-1};
      };
      // A lone face on one sub-edge that the other sub-edge does not match is dropped, and the
      // point is examined again on the next pass.
      if (ce == 1) {
        drop(t, ep.faces[first_holding(prev)]);
        continue;
      }
      if (cf == 1) {
        drop(t, ep.faces[first_holding(next)]);
        continue;
      }
      // With three faces on one sub-edge and two on the other, the surplus face is looked for on
      // the first. It is the one whose third vertex occurs in no other face at P, so nothing
      // continues from it.
      const kint X = (ce == 3 && cf == 2) ? prev : (cf == 3 && ce == 2) ? next : 0;
      bool dropped = false;
      for (kint i = 0; i < n && X != 0 && !dropped; ++i) {
        const Tri f = entry(t, ep.faces[i]);
        if (!f.holds(X)) continue;
        const kint Y = f.a + f.b + f.c - X - P;
        kint in = 0;
        for (kint j = 0; j < n; ++j) in += entry(t, ep.faces[j]).holds(Y);
        if (in == 1) {
          drop(t, ep.faces[i]);
          ep.trace(KernelLine().text(" on remonte en 100 ").integer(ep.faces[i]));
          dropped = true;
        }
      }
      if (dropped) continue;
    }
    if (handled && ce == 1) {
      const int done = ep.stpoa1(P, n, prev, next);
      if (done < 0 || ep.flagged()) return;
      // The result 2 needs nothing more here: the toggled faces are already in the table, and the
      // next pass finds P again if it still has any.
      if (done == 1) ep.skip(P);
      continue;
    }
    if (handled && ce == 3) {
      kint handed = 0;
      const int done = ep.stpoa3(P, n, prev, next, handed);
      if (done < 0 || ep.flagged()) return;
      if (done == 2) {
        // The element handed back is toggled while ep.faces still lists the faces of P, which
        // decide what leaves the table and what enters it.
        tet_toggle_element_faces(k, ep.row(handed), ep.faces, n, t);
        if (ep.flagged()) return;
        continue;
      }
      if (done == 1) ep.skip(P);
      // A point that was not handled keeps its table faces, so it may be smoothed but not removed.
      ep.relax(P, done == 1);
      if (ep.flagged()) return;
      continue;
    }
    // Counts of zero or above three, and unequal counts that no dropped face could settle, end
    // here, and the point is left as it is.
    if (!handled || ce != 2) {
      ep.trace(KernelLine().text(" cas non traite a cette heure (manifold!)").integer(ce));
      ep.skip(P);
      continue;
    }
    const int done = ep.split(P, n, prev, next);
    if (done < 0 || ep.flagged()) return;
    // The split returned without doubling P, after changing the table or skipping the point, so
    // there is nothing to relax.
    if (done == 0) continue;
    ep.relax(P);
    if (ep.flagged()) return;
  }
}

}  // namespace qv::tetra
