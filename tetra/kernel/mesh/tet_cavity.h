#ifndef QV_TETRA_TET_CAVITY_H
#define QV_TETRA_TET_CAVITY_H

// Cavity kernels of a point insertion. The caller has stamped the cavity
// L(1..N) with S in MARK (MARK(0) kept at -100, so a missing neighbour is
// outside); L(1..NP) hold the point and are never taken out. A kernel makes
// the cavity star-shaped from the point (elements whose boundary face the
// point sees from behind are taken out, MARK := S - 1), checks for the
// restar members that no vertex would be swallowed, and writes one result
// element per boundary face: ELEM slots 2..4 the face, NEIG slot 1 its outer
// neighbour, reusing the cavity's slots first (L(1..KEPT)) and appending at
// NE + 1.. (listed from L(N+1)). Slot 1 of an appended element names the
// cavity element it came from. Nothing is reported; the caller reads the
// result and runs the matching link update.
//
// Restar statuses: 0 done; -1 a boundary face nearly flat from the point
// (FAIL(1) the element across it, FAIL(2) the owner's position); 1 a
// protected element sees the point from behind (FAIL(2) its position), or a
// cavity longer than the record's face-code table (73,728); -2 a vertex
// would be swallowed (BAD the last unprotected element holding it, or the
// vertex itself).

#include "tetra/kernel/state/state_fields.h"
#include <cstdint>

namespace qv::tetra {

// Re-insertion of the existing vertex V; EPSCON := half the orientation
// value of L(1).
void tet_restar_vertex_cavity(const kint &k, const kint &V, kint *L, kint &N, const kint &NP, kint &NE,
                              const double *COOR, kint *ELEM, kint *NEIG, const kint &S, const kint &T,
                              kint *MARK, kint &KEPT, kint &ADDED, kint *FAIL, kint *VMARK, kint *VLIST,
                              kint &BAD, kint &STATUS);
// The same with the threshold EPSCON as the caller set it.
void tet_restar_vertex_cavity_epscon(const kint &k, const kint &V, kint *L, kint &N, const kint &NP, kint &NE,
                                     const double *COOR, kint *ELEM, kint *NEIG, const kint &S, const kint &T,
                                     kint *MARK, kint &KEPT, kint &ADDED, kint *FAIL, kint *VMARK, kint *VLIST,
                                     kint &BAD, kint &STATUS);
// Insertion of vertex V_KEPT (on return: the kept count) with threshold
// EPSCON, or 256 for the fixed member.
void tet_restar_point_cavity(const kint &k, kint *L, kint &N, const kint &NP, kint &NE, const double *COOR,
                             kint *ELEM, kint *NEIG, const kint &S, const kint &T, kint *MARK, kint &V_KEPT,
                             kint &ADDED, kint *FAIL, kint *VMARK, kint *VLIST, kint &BAD, kint &STATUS);
void tet_restar_point_cavity_fixed(const kint &k, kint *L, kint &N, const kint &NP, kint &NE,
                                   const double *COOR, kint *ELEM, kint *NEIG, const kint &S, const kint &T,
                                   kint *MARK, kint &V_KEPT, kint &ADDED, kint *FAIL, kint *VMARK,
                                   kint *VLIST, kint &BAD, kint &STATUS);
// What the restar calls of one insertion know of each cavity position: the
// point and the elements' vertices do not change until the star is built,
// and one correction step changes one element, so each face is evaluated
// once and an element's face code (and whether a face fails) is worked out
// again only when a neighbour joined or left the cavity. Position i's slot
// is slot[at[i - 1]]; a table finds the slot of a cavity element. The
// caller moves `at` with L, takes a slot for an element it appends, gives
// back the slot of one it removes, and tells every element that joins or
// leaves (CavitySlots below).
struct CavitySlot {
  double value[4];      // visibility of face j, when bit j of `known` is set
  kint row[4];          // the element's vertices, when bit 4 of `known` is set
  kint element;         // the element on the slot, 0 when the slot is free
  unsigned char known;
  unsigned char code;   // face code, 0 when unknown
  signed char failing;  // the first face the point fails to see, -1 none, -2 unknown
  // The face code the element had when a pass of the current restar call
  // last went over it (0: none yet); the pass and position from which the
  // passes since are counted.
  unsigned char visit_code;
  std::int32_t listed;  // index in the failing list, -1 when not on it
  std::uint32_t visit_call;
  std::int32_t visit_pass, visit_cursor;
};
struct CavitySlotKey {
  kint element;
  std::int32_t slot;
  std::uint32_t generation;  // the insertion that wrote the entry
};
inline constexpr kint kCavityKeys = 32768;  // a power of two
inline constexpr kint kCavityDirtyExtra = 64;
struct CavitySlots {
  CavitySlot *slot;
  std::int32_t *at;      // slot of each position
  std::int32_t *free;    // slots given back, `unused` of them
  CavitySlotKey *keys;   // element -> slot, kCavityKeys entries, open addressing
  // With the table kept, a restar call does not pass over the whole cavity
  // again after each element it takes out: it goes from one failing
  // element to the next, highest position first, as its passes would
  // meet them. For that: the position of each slot, the slots whose
  // element fails (`failing_count`), and those whose code was forgotten
  // since (`dirty_count`, at most `capacity` + kCavityDirtyExtra).
  std::int32_t *place;
  std::int32_t *failing_list;
  std::int32_t *dirty;
  // Bit p set when the element at position p is on the failing list
  // (capacity / 64 + 2 words), so that the highest failing position below a
  // cursor is found without going through the list; null: the list is gone
  // through.
  std::uint64_t *failing_bits;
  kint capacity;         // positions (and slots) the arrays hold
  kint unused;
  kint fresh;            // slots from here on were never taken
  kint written;          // keys written by this insertion
  std::int32_t failing_count, dirty_count;
  std::uint32_t generation;
  std::uint32_t call;    // restar calls, for the slots' visit records
  // The table is full: the codes are worked out every time from then on.
  bool lost;

  CavitySlot &of(kint position) const { return slot[at[position - 1]]; }
  // Positions 1..n holding L(1..n), on slots 0..n-1.
  void start(const kint *L, kint n);
  // A slot for element e at position p (false when none is left).
  bool take(kint p, kint e);
  void give_back(kint p) {
    const std::int32_t sid = at[p - 1];
    slot[sid].element = 0;
    if (slot[sid].listed >= 0) unlist(sid);
    free[unused++] = sid;
  }
  // The element at position p left and the positions above it moved down
  // one, as L(p..n) did (n the size before).
  void remove(kint p, kint n) {
    give_back(p);
    for (kint i = p; i < n; ++i) {
      at[i - 1] = at[i];
      place[at[i - 1]] = static_cast<std::int32_t>(i);
    }
    if (failing_bits != nullptr) shift_bits_down(p, n);
  }
  // The slot at position `from` (its element leaving it) now at `to`.
  void moved(kint from, kint to) {
    if (failing_bits == nullptr || lost || slot[at[to - 1]].listed < 0) return;
    clear_bit(from);
    set_bit(to);
  }
  void list_failing(std::int32_t sid) {
    slot[sid].listed = failing_count;
    failing_list[failing_count++] = sid;
    if (failing_bits != nullptr) set_bit(place[sid]);
  }
  void unlist(std::int32_t sid) {
    const std::int32_t x = slot[sid].listed, last = failing_list[--failing_count];
    failing_list[x] = last;
    slot[last].listed = x;
    slot[sid].listed = -1;
    if (failing_bits != nullptr) clear_bit(place[sid]);
  }
  // The highest position below `cursor` whose element is on the failing
  // list, 0 when none.
  kint highest_failing_below(kint cursor) const;
  void set_bit(kint p) { failing_bits[p >> 6] |= std::uint64_t{1} << (p & 63); }
  void clear_bit(kint p) { failing_bits[p >> 6] &= ~(std::uint64_t{1} << (p & 63)); }
  // Bits p + 1..n moved to p..n - 1 (bit p clear, none above n).
  void shift_bits_down(kint p, kint n);
  void forget_code(std::int32_t sid) {
    slot[sid].code = 0;
    forget_failing(sid);
  }
  // The code is known, whether a face fails is not.
  void forget_failing(std::int32_t sid) {
    slot[sid].failing = -2;
    if (dirty_count < capacity + kCavityDirtyExtra)
      dirty[dirty_count++] = sid;
    else
      lost = true;
  }
  // The slot of cavity element e, or -1.
  std::int32_t find(kint e) const;
  // Element E joined or left the cavity stamped S (its mark already
  // changed): the codes of its neighbours in the cavity are brought up to
  // date, or forgotten when unknown, and whether they fail is forgotten.
  void joined_or_left(kint E, const kint *NEIG, const kint *MARK, kint S);
};
// tet_restar_point_cavity (or its fixed member) with the values kept in
// SEEN (null: none kept).
void tet_restar_point_cavity_seen(const kint &k, bool fixed, kint *L, kint &N, const kint &NP, kint &NE,
                                  const double *COOR, kint *ELEM, kint *NEIG, const kint &S, const kint &T,
                                  kint *MARK, kint &V_KEPT, kint &ADDED, kint *FAIL, kint *VMARK, kint *VLIST,
                                  kint &BAD, kint &STATUS, CavitySlots *SEEN);
// Insertion of vertex V without vertex check; KEPT 0 on failure. Deleted
// slots (N - KEPT) are left in FREED; CODE is work (N entries).
void tet_insert_point_in_cavity(const kint &k, kint *L, const kint &NP, kint &N, kint &NE, const double *COOR,
                                const kint &V, kint *ELEM, kint *NEIG, const kint &S, kint *MARK, kint &KEPT,
                                kint &ADDED, kint *CODE, kint *FREED);
// The same for the point (P1, P2, P3); deleted slots are left in CODE.
void tet_retriangulate_cavity(const kint &k, kint *L, const kint &NP, kint &N, kint &NE, const double *COOR,
                              kint *ELEM, kint *NEIG, const kint &S, kint *MARK, kint &KEPT, kint &ADDED,
                              kint *CODE);
// The elements holding (P1, P2, P3) (one, the two of a face or an edge's
// shell, all protected) split in one pass: status 0, -1 (a face within
// 1e-6 of flat), 1 (a face seen from behind, an unprotected element apart
// from the others, or a list longer than the record's tables); on failure
// NE may have grown by the slots already written and the caller restores
// it.
void tet_split_containing_elements(const kint &k, kint *L, const kint &N, const kint &NP, kint &NE,
                                   const double *COOR, kint *ELEM, kint *NEIG, const kint &S, kint *MARK,
                                   kint &KEPT, kint &ADDED, kint &TOTAL, kint &STATUS);

}  // namespace qv::tetra

#endif
