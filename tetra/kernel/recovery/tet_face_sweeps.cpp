/*
 * Walks the required faces through their hash, works on the mesh at those still absent, and keeps
 * their flags and the missing count up to date. FaceHash::visit rebuilds each face and hands it to
 * a callback. ForcingSweeps calls forfac on unflagged faces and recounts after each sweep until
 * the count stops falling; Enforcement searches for a face first and calls optiar only where that
 * fails. Both write NE, MISSING and STAMP through references to the caller's arguments, and the
 * functions at the end only fill one of the two and run it.
 */
#include "tetra/kernel/recovery/tet_face_sweeps.h"

#include <algorithm>

#include "common/containers/linked_table.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/recovery/tet_face_forcing.h"
#include "tetra/kernel/operators/tet_vertex_edges.h"

namespace qv::tetra {
namespace {

constexpr kint kWalkCap = 256;
constexpr kint kShellCap = 1024;

// Chains are keyed by the sum of a face's three vertex ids. Entries are numbered from 1, so 0 in
// FHEAD or as a link ends a chain, and FLAGS is indexed by entry number less one.
struct FaceHash {
  const kint *FENT, *FHEAD;
  kint KMAX;

  // f(entry, sum, face) over the chains of the sums FROM..TO, stepping
  // toward TO; f returns false to stop (then so does visit).
  template <class Fn>
  bool visit(kint from, kint to, Fn f) const {
    // Both ends are visited, and FROM above TO means a descent, not an empty range: 30 to 29 would
    // visit 30, then 29. Callers therefore have to test KMAX against their lowest key first.
    const kint step = from <= to ? 1 : -1;
    const qv::linked_table<3, const kint> faces{FENT};
    for (kint s = from; s != to + step; s += step)
      for (kint n = FHEAD[s - 1]; n != 0; n = qv::linked_next(faces, n)) {
        const kint *e = faces.words + 3 * (n - 1);
        // The entry stores the first and third vertex; the second is what remains of the chain's
        // sum. In chain 30 an entry holding 5 and 14 gives the face (5, 11, 14).
        const kint face[3] = {e[0], s - e[0] - e[1], e[1]};
        if (!f(n, s, face)) return false;
      }
    return true;
  }
};

bool present(const kint &k, const kint *face, const kint *ELEM, const kint *NEIG, const kint &NE,
             const kint *VELEM, kint *MARK, kint &STAMP) {
  // The search starts at the element recorded for the first vertex, in a local copy, so VELEM
  // stays as it was.
  kint start = VELEM[face[0] - 1], found = 0;
  tet_find_face_element(k, face, ELEM, NEIG, NE, start, found, MARK, STAMP);
  return found != 0;
}

void widen(kint &vmin, kint &vmax, const kint *face) {
  vmin = std::min({vmin, face[0], face[1], face[2]});
  vmax = std::max({vmax, face[0], face[1], face[2]});
}

// Flags the unflagged faces now present (sums FIRST..KMAX); the count of
// those still missing.
kint recount(const kint &k, const FaceHash &h, kint first, kint NFACES, kint *FLAGS, const kint *ELEM,
             const kint *NEIG, const kint &NE, const kint *VELEM, kint *MARK, kint &STAMP) {
  // A flag set earlier counts without a new search. When FIRST is above KMAX both counts stay 0
  // and the result is NFACES.
  kint found = 0, flagged = 0;
  if (first <= h.KMAX)
    h.visit(first, h.KMAX, [&](kint n, kint, const kint *face) {
      if (FLAGS[n - 1] != 0) {
        ++flagged;
      } else if (present(k, face, ELEM, NEIG, NE, VELEM, MARK, STAMP)) {
        FLAGS[n - 1] = 1;
        ++found;
      }
      return true;
    });
  return NFACES - found - flagged;
}

// Repeated forfac sweeps. MISSING must hold a count on entry, because the first sweep has to get
// below it for a second one to follow. The members are filled by position, so their order must
// match the initialisers further down.
struct ForcingSweeps {
  bool legacy;
  const kint &k;
  FaceHash h;
  kint NFACES;
  const kint *EENT, *EHEAD;
  kint *ELEM, *NEIG;
  kint NEMAX;
  kint &NE;
  double *COOR, *SIZE;
  kint *VELEM;
  kint NPMAX, T;
  kint *FLAGS;
  kint &MISSING;
  double F;
  kint *MARK;
  kint &STAMP;
  kint vmin = 0, vmax = 0;

  void run() {
    KernelRecord &r = tet_sd_record(k);
    const kint base = legacy ? 20 : 30;
    kint from = base, to = h.KMAX, previous = MISSING, first = base, last = h.KMAX;
    kint work[kWalkCap], shell[kShellCap];
    for (;;) {
      vmin = NPMAX, vmax = 0;
      bool met = false;
      const bool ascending = from <= to;
      // With KMAX below the lowest key the visit is skipped, as it would run downward from the
      // base; the recount then gives NFACES.
      const bool empty = from < base || to < base || (legacy ? h.KMAX < base : (ascending ? from > to : from < to));
      if (!empty) {
        const bool whole = h.visit(from, to, [&](kint n, kint s, const kint *face) {
          if (FLAGS[n - 1] != 0) return true;
          // The first unflagged face fixes one end of the band of keys; LAST, updated after each
          // forfac call, ends at the other.
          if (!met) first = s, met = true;
          widen(vmin, vmax, face);
          forfac(k, EENT, EHEAD, face, COOR, SIZE, VELEM, T, ELEM, NEIG, NE, NEMAX, work, kWalkCap, shell,
                 kShellCap, F, MARK, STAMP);
          if (r.m_utvor4.LERROR) return false;
          last = s;
          // The sign only reports that the face exists already and has to go before STAMP is used
          // for marking again. The legacy run sets no flag here and leaves that to the search in
          // the recount.
          if (STAMP < 0) {
            STAMP = -STAMP;
            if (!legacy) FLAGS[n - 1] = 1;
          }
          return true;
        });
        if (!whole) return;
      }
      // A face that forfac brought about without negating STAMP gets its flag here. The recount
      // covers all keys from the base, not just the band swept.
      MISSING = recount(k, h, base, NFACES, FLAGS, ELEM, NEIG, NE, VELEM, MARK, STAMP);
      if (MISSING == 0 || MISSING >= previous) return;
      previous = MISSING;
      // The legacy run turns round over its full range, the other one over its band. If a sweep
      // over 30 to 100 treated keys 42 to 77, the next runs from 77 down to 42. No unflagged face
      // is lost by this, since the keys outside held none.
      if (legacy) {
        std::swap(from, to);
      } else {
        // The next sweep runs back over the band where this one worked.
        from = last, to = first;
      }
    }
  }
};

// Searches for faces and optimises around the absent ones. MISSING counts a face as absent by its
// state when visited, so one that optiar recovers afterwards is flagged only by a later sweep or
// call.
struct Enforcement {
  bool legacy;
  const kint &k;
  FaceHash h;
  kint NFACES;
  const kint *EENT, *EHEAD;
  kint NEHEAD;
  const kint *PASS;
  kint *ELEM, *NEIG;
  kint NEMAX;
  kint &NE;
  const double *COOR;
  kint *VELEM;
  kint NPMAX;
  kint *FLAGS;
  kint &MISSING;
  kint *MARK;
  kint &STAMP;
  kint vmin = 0, vmax = 0;

  void run() {
    KernelRecord &r = tet_sd_record(k);
    const double amel = r.m_change.AMEL;
    // AMEL belongs to the shared kernel record, so the old value has to be put back. The callback
    // below always returns true, and no path leaves the loop without reaching the restore.
    r.m_change.AMEL = 1.0;
    const bool descending = STAMP < 0;
    if (descending) STAMP = -STAMP;
    const kint base = legacy ? 6 : 30;
    vmin = NPMAX, vmax = 0;
    double threshold = 1.0;
    for (int sweep = 1; sweep <= (legacy ? 5 : 1); ++sweep) {
      // Counted afresh in each sweep: faces found in an earlier one now come in as flagged, so
      // none is subtracted twice.
      kint found = 0, flagged = 0, changes = 0;
      if (h.KMAX >= base)
        h.visit(descending ? h.KMAX : base, descending ? base : h.KMAX, [&](kint n, kint, const kint *face) {
          if (FLAGS[n - 1] != 0) {
            ++flagged;
          } else if (present(k, face, ELEM, NEIG, NE, VELEM, MARK, STAMP)) {
            FLAGS[n - 1] = 1;
            ++found;
          } else {
            if (legacy) widen(vmin, vmax, face);
            // Negated: the edges at the vertex are kept, the opposite ones
            // of its ball re-triangulated.
            kint v = legacy ? face[0] : -face[0], changed = 0;
            optiar(k, v, changed, threshold, 32, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, nullptr,
                   VELEM, MARK, STAMP);
            changes += changed;
          }
          return true;
        });
      MISSING = NFACES - found - flagged;
      // The half is an integer division: with NFACES 9 the limit is 4, so five changes bring
      // another legacy sweep and four end the run.
      if (!legacy || changes <= NFACES / 2) break;
      threshold = 0.9995;
    }
    r.m_change.AMEL = amel;
  }
};

}  // namespace

void tet_force_missing_faces(const kint &k, const kint *FENT, const kint *FHEAD, const kint &KMAX,
                             const kint &NFACES, const kint *EENT, const kint *EHEAD, const kint &, const kint *,
                             kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
                             kint *VELEM, const kint &NPMAX, const kint &, const kint &T, kint *FLAGS,
                             kint &MISSING, const double &F, kint *MARK, kint &STAMP) {
  ForcingSweeps{false, k,    {FENT, FHEAD, KMAX}, NFACES, EENT, EHEAD, ELEM, NEIG, NEMAX, NE, COOR, SIZE, VELEM,
                NPMAX, T, FLAGS, MISSING, F, MARK, STAMP}
      .run();
}

void tet_force_missing_faces_legacy(const kint &k, const kint *FENT, const kint *FHEAD, const kint &KMAX,
                                    const kint &NFACES, const kint *EENT, const kint *EHEAD, const kint &,
                                    const kint *, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR,
                                    double *SIZE, kint *VELEM, const kint &NPMAX, const kint &, const kint &T,
                                    kint *FLAGS, kint &MISSING, const double &F, kint &VMIN, kint &VMAX,
                                    kint *MARK, kint &STAMP) {
  // A named object, unlike the temporary above, because its vertex extremes are read after the
  // run.
  ForcingSweeps s{true, k,    {FENT, FHEAD, KMAX}, NFACES, EENT, EHEAD, ELEM, NEIG, NEMAX, NE, COOR, SIZE, VELEM,
                  NPMAX, T, FLAGS, MISSING, F, MARK, STAMP};
  s.run();
  VMIN = s.vmin, VMAX = s.vmax;
}

void tet_face_enforcement_step(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                               const kint *PASS, const kint *FENT, const kint *FHEAD, const kint &KMAX,
                               const kint &NFACES, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                               const double *COOR, kint *VELEM, const kint &NPMAX, const kint &, kint *FLAGS,
                               kint &MISSING, kint *MARK, kint &STAMP) {
  Enforcement{false, k,  {FENT, FHEAD, KMAX}, NFACES, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR,
              VELEM, NPMAX, FLAGS, MISSING, MARK, STAMP}
      .run();
}

void tet_face_enforcement_step_legacy(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                                      const kint *PASS, const kint *FENT, const kint *FHEAD, const kint &KMAX,
                                      const kint &NFACES, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                                      const double *COOR, kint *VELEM, const kint &NPMAX, const kint &,
                                      kint *FLAGS, kint &MISSING, kint &VMIN, kint &VMAX, kint *MARK,
                                      kint &STAMP) {
  Enforcement s{true, k,  {FENT, FHEAD, KMAX}, NFACES, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR,
                VELEM, NPMAX, FLAGS, MISSING, MARK, STAMP};
  s.run();
  VMIN = s.vmin, VMAX = s.vmax;
}

}  // namespace qv::tetra
