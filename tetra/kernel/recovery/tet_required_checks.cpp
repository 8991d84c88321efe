/*
 * Finds which required edges and faces the mesh lacks, reports them, and keeps the lists and flags
 * of pending entities up to date. Edges are tested by walking the ball of one end; faces are
 * tested by a walk or, in the regeneration report, by looking every boundary face of the elements
 * up in the hash. Both hashes use the vertex sum as head index, so the vertex that is not stored
 * follows by subtraction. Messages take their numbers and coordinates from the session's error
 * fields, which are filled just before each print.
 */
#include "tetra/kernel/recovery/tet_required_checks.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_sorts.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

// The edge (a, b) is an edge of the mesh: found in the ball of a walked
// from its element with a list of `capacity` entries.
template <kint capacity>
bool edge_present(const kint &k, kint a, kint b, const kint *ELEM, const kint *NEIG, kint *MARK, kint &STAMP,
                  const kint *VELEM) {
  // The walk starts from VELEM(a), so that entry must name a live element holding a.
  kint list[capacity], n = 0, found = 0;
  tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, list, n, capacity, VELEM[a - 1], found, MARK, STAMP);
  // Only a positive answer counts, so a negative one leaves the edge among the missing.
  return found > 0;
}

// Tests LIST(1..NLIST) as the edge checks do; returns the missing count,
// or -1 when `report` stopped past MAXERR.
template <kint capacity>
kint sift_edges(const kint &k, KernelRecord &r, kint *LIST, const kint *PAIRS, kint NLIST, const kint *ELEM,
                const kint *NEIG, kint *MARK, kint &STAMP, const kint *VELEM, bool report) {
  kint present = 0, missing = 0;
  for (kint i = 1; i <= NLIST; ++i) {
    const kint g = LIST[i - 1];
    // Entries of 0 or less were settled earlier and count as present without a walk.
    if (g <= 0) {
      ++present;
      continue;
    }
    const kint a = PAIRS[2 * (g - 1)], b = PAIRS[2 * (g - 1) + 1];
    if (edge_present<capacity>(k, a, b, ELEM, NEIG, MARK, STAMP, VELEM)) {
      LIST[i - 1] = 0;
      ++present;
      continue;
    }
    // Missing edges are packed at the front, and the write position never passes i. With LIST {5,
    // 0, 7} and only 7 missing, the result is {7, 0, 7}: just the first entry is valid and the
    // tail is stale.
    LIST[missing++] = g;
    if (!report) continue;
    // Stopping here leaves the later entries untested and the list partly packed. With a negative
    // IMPRE the limit does not apply.
    if (missing > r.m_utvor3.MAXERR && r.m_utvor1.IMPRE >= 0) return -1;
    r.m_utvor5.INDERR(1) = a;
    r.m_utvor5.INDERR(2) = b;
    prierr(k, 3, -1);
  }
  return NLIST - present;
}

void say_missing_edges(const kint &k, KernelRecord &r, kint missing, kint among) {
  if (r.m_utvor1.IMPRE >= 0) return;
  r.m_utvor5.INDERR(1) = missing;
  r.m_utvor5.INDERR(2) = among;
  prierr(k, 5, 5202);
}

// Calls f(smallest, middle, largest) for every face of the hash in head
// order; stops when f returns false.
template <class F>
void for_each_face(const kint *FENT, const kint *FHEAD, kint NFHEAD, F f) {
  for (kint s = 1; s <= NFHEAD; ++s)
    for (kint e = FHEAD[s - 1]; e != 0; e = FENT[3 * e - 1]) {
      // Each entry holds the smallest vertex, the largest and the next link. In head 60 with 10
      // and 30 stored, the middle vertex is 20.
      const kint lo = FENT[3 * e - 3], hi = FENT[3 * e - 2];
      if (!f(lo, s - lo - hi, hi)) return;
    }
}

}  // namespace

void tet_check_missing_edges(const kint &k, kint *LIST, const kint *PAIRS, const kint &NTOTAL, const kint &NLIST,
                             const kint *ELEM, const kint *NEIG, kint *MARK, kint &STAMP, const kint *VELEM,
                             kint &NMISSING) {
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor1.CODERR = 3009;
  const kint missing = sift_edges<1024>(k, r, LIST, PAIRS, NLIST, ELEM, NEIG, MARK, STAMP, VELEM, true);
  // NMISSING keeps its old value when the report was cut short.
  if (missing < 0) return;
  // NLIST is const here, so the caller must take NMISSING as the new length of LIST.
  NMISSING = missing;
  say_missing_edges(k, r, missing, NTOTAL);
}

void tet_check_missing_faces(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD,
                             const kint &NTOTAL, const kint *ELEM, const kint *NEIG, const kint &NE,
                             const kint *VELEM, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  auto present = [&](kint a, kint b, kint c) {
    const kint face[3] = {a, b, c};
    kint start = VELEM[a - 1], found = 0;
    tet_find_face_element(k, face, ELEM, NEIG, NE, start, found, MARK, STAMP);
    return found != 0;
  };
  kint missing = 0;
  // A first pass only counts, so that the total can be printed before the single faces; the second
  // pass repeats the walks.
  for_each_face(FENT, FHEAD, NFHEAD, [&](kint a, kint b, kint c) {
    missing += !present(a, b, c);
    return true;
  });
  // The code is set before the print because the total and the single faces go out under different
  // codes, 3029 and then 3019.
  r.m_utvor1.CODERR = 3029;
  r.m_utvor5.INDERR(1) = missing;
  r.m_utvor5.INDERR(2) = NTOTAL;
  prierr(k, 3, -1);
  r.m_utvor1.CODERR = 3019;
  if (NFHEAD < 1) return;
  kint printed = 0;
  for_each_face(FENT, FHEAD, NFHEAD, [&](kint a, kint b, kint c) {
    if (present(a, b, c)) return true;
    const kint corners[3] = {a, b, c};
    tet_input_triangle face;
    tet_input_face(k, corners, face);
    r.m_utvor5.INDERR(1) = a;
    r.m_utvor5.INDERR(2) = b;
    r.m_utvor5.INDERR(3) = c;
    r.m_utvor5.INDERR(4) = face.number;
    r.m_utvor5.INDERR(5) = face.tag;
    for (int i = 0; i < 3; ++i) r.m_utvor5.COOERR(i + 1) = face.point[i];
    prierr(k, 3, -1);
    return ++printed <= r.m_utvor3.MAXERR;
  });
}

void tet_name_probable_overlap(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD,
                               const kint *FFLAGS) {
  KernelRecord &r = tet_sd_record(k);
  // Cleared first, so zeros remain when no pair is found.
  for (int i = 1; i <= 4; ++i) r.m_utvor5.INDERR(i) = 0, r.m_utvor5.COOERR(i) = 0.0;
  // A few candidates are enough to name a place; each asks the input's
  // nearest triangle once.
  constexpr int kCandidates = 8;
  int asked = 0;
  // A negative value means no pair yet, so the first distance is taken whatever its size.
  double best = -1;
  for (kint s = 1; s <= NFHEAD && asked < kCandidates; ++s)
    for (kint e = FHEAD[s - 1]; e != 0 && asked < kCandidates; e = FENT[3 * e - 1]) {
      // A nonzero flag marks a face already found in the mesh, so only the lost ones are
      // candidates.
      if (FFLAGS[e - 1] != 0) continue;
      const kint lo = FENT[3 * e - 3], hi = FENT[3 * e - 2];
      const kint corners[3] = {lo, s - lo - hi, hi};
      tet_input_triangle face, other;
      double distance = 0;
      if (!tet_input_face(k, corners, face)) continue;
      // Faces that match no input triangle do not use up one of the eight tries.
      ++asked;
      // An equal distance does not replace the pair found first.
      if (!tet_nearest_input_face(k, face.number, other, distance) || (best >= 0 && distance >= best)) continue;
      best = distance;
      r.m_utvor5.INDERR(1) = face.number;
      r.m_utvor5.INDERR(2) = face.tag;
      r.m_utvor5.INDERR(3) = other.number;
      r.m_utvor5.INDERR(4) = other.tag;
      for (int i = 0; i < 3; ++i) r.m_utvor5.COOERR(i + 1) = other.point[i];
      r.m_utvor5.COOERR(4) = distance;
    }
}

void tet_report_regenerated_edges(const kint &k, kint *LIST, const kint *PAIRS, kint &NLIST, const kint *FENT,
                                  const kint *FHEAD, const kint &NFACES, const kint *ELEM, const kint *NEIG,
                                  kint *MARK, kint &STAMP, const kint &NE, const kint *VELEM, kint *FLAGS,
                                  kint &NMISSING_EDGES, kint &NMISSING_FACES) {
  KernelRecord &r = tet_sd_record(k);
  const kint listed = NLIST;
  // This sifting prints nothing, so it cannot stop early and its result is never negative.
  NMISSING_EDGES = sift_edges<512>(k, r, LIST, PAIRS, NLIST, ELEM, NEIG, MARK, STAMP, VELEM, false);
  NLIST = NMISSING_EDGES;
  // With four or more edges missing the faces are not examined: FLAGS and NMISSING_FACES stay as
  // they were and must not be read as results.
  if (NMISSING_EDGES >= 4) {
    say_missing_edges(k, r, NMISSING_EDGES, listed);
    return;
  }
  std::fill_n(FLAGS, std::max<kint>(NFACES, 0), 0);
  const kint boundary = r.m_farski.NP3S3;
  kint hits = 0;
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] < 1) continue;
    for (int j = 0; j < 4; ++j) {
      kint f[3], n = 0;
      for (int x = 0; x < 4; ++x)
        if (x != j) f[n++] = row[x];
      // A face with a vertex numbered above NP3S3 cannot be a required one, which saves the hash
      // lookup.
      if (f[0] > boundary || f[1] > boundary || f[2] > boundary) continue;
      // The lookup takes its face from the session fields, so whatever IF1 to IF3 held before is
      // lost.
      r.m_farski.IF1 = f[0];
      r.m_farski.IF2 = f[1];
      r.m_farski.IF3 = f[2];
      if (const kint entry = tet_face_hash_lookup(k, FENT, FHEAD); entry != 0) {
        FLAGS[entry - 1] = 1;
        ++hits;
      }
    }
  }
  // A face between two elements is met once from each side, hence the halving: 100 faces and 196
  // hits give 2 missing. The count relies on required faces having an element on both sides.
  NMISSING_FACES = NFACES - hits / 2;
  if (r.m_utvor1.IMPRE < 0) {
    r.m_utvor5.INDERR(1) = NMISSING_EDGES;
    r.m_utvor5.INDERR(2) = NMISSING_FACES;
    prierr(k, 5, 5102);
  }
}

void tet_sort_pending_edges(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                            const kint *FLAGS, kint *PAIRS, double *KEYS, kint *INDEX, kint &COUNT,
                            const double *COOR) {
  COUNT = 0;
  if (NEHEAD < 19) return;
  kint n = 0;
  // An entry holds one vertex and the next link; in head 25 a stored 10 means the edge (10, 15).
  // Heads below 19 are not visited.
  for (kint s = 19; s <= NEHEAD; ++s)
    for (kint e = EHEAD[s - 1]; e != 0; e = EENT[2 * e - 1]) {
      if (FLAGS[e - 1] != 0) continue;
      const kint v = EENT[2 * e - 2];
      INDEX[n] = n + 1;
      PAIRS[2 * n] = v;
      PAIRS[2 * n + 1] = s - v;
      // The squared length orders edges just as the length would, without a square root.
      KEYS[n] = qv::dist2_3(geom::vertex(COOR, v), geom::vertex(COOR, s - v));
      ++n;
    }
  COUNT = n;
  // PAIRS is not passed to the sort and stays in hash order, so the pair of a sorted position must
  // be reached through INDEX.
  if (n > 1) tet_heapsort_real(k, KEYS, INDEX, n);
}

void tet_recount_missing_edges(const kint &k, const kint *EENT, const kint *EHEAD, const kint *ELEM,
                               const kint *NEIG, const kint *VELEM, kint &NLIST, kint *FLAGS, const kint *PAIRS,
                               kint *LIST, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  // FLAGS is indexed by hash entry, so the edge is looked up through IEX1 and IEX2, which are
  // overwritten. An edge absent from the hash sets no flag.
  auto flag = [&](kint a, kint b) {
    r.m_areski.IEX1 = a;
    r.m_areski.IEX2 = b;
    if (const kint e = tet_edge_hash_lookup(k, EENT, EHEAD); e > 0) FLAGS[e - 1] = 1;
  };
  kint missing = 0;
  for (kint i = 1; i <= NLIST; ++i) {
    const kint g = LIST[i - 1];
    if (g == 0) continue;
    const kint a = PAIRS[2 * (std::abs(g) - 1)], b = PAIRS[2 * (std::abs(g) - 1) + 1];
    // A negative entry is an edge already settled, its number being the absolute value, so it is
    // flagged without a walk.
    if (g < 0 || edge_present<1024>(k, a, b, ELEM, NEIG, MARK, STAMP, VELEM)) {
      flag(a, b);
      continue;
    }
    // From {4, -2, 0, 9} with only 4 missing, LIST begins with 4, edges 2 and 9 are flagged, and
    // NLIST becomes 1.
    LIST[missing++] = g;
  }
  NLIST = missing;
}

}  // namespace qv::tetra
