/*
 * Finds the element that holds an edge and improves the mesh by 2-3 flips, mostly around a newly
 * inserted point P. The star passes share StarPass and run in two phases: across records the
 * neighbour opposite P for each element, then flip checks each recorded pair again and performs
 * it. Elements created by these flips are not examined in the same call. The face under test
 * travels through IF1..IF3 of the session record, so set_face has to come before the lookup and
 * the swap test.
 */
#include "tetra/kernel/recovery/tet_recovery_flips.h"

#include <cstdlib>
#include <utility>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/tet_ball_search.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"

namespace qv::tetra {
namespace {

// Elements are numbered from 1 with four entries each: e = 3 starts at A + 8.
kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }
const kint *row_of(const kint *A, kint e) { return A + 4 * (e - 1); }

// Entries are compared by absolute value because a row's sign is used as a flag; v itself must be
// positive.
int slot_of(const kint *row, kint v) {
  for (int j = 0; j < 4; ++j)
    if (std::llabs(row[j]) == v) return j;
  return -1;
}

// The face of the row opposite slot j (0-based) into IF1..IF3: with the
// row's own vertex at j on its positive side, or, seen from across, on its
// negative side (the vertex across on the positive one).
void set_face(KernelRecord &r, const kint *row, int j, bool from_across) {
  kint face[3];
  flip::face_opposite(row, j, face);
  // Exchanging two vertices reverses the orientation, which turns the positive side towards the
  // other element.
  if (from_across) std::swap(face[0], face[1]);
  r.m_farski.IF1 = face[0], r.m_farski.IF2 = face[1], r.m_farski.IF3 = face[2];
}

// The slot (1..4) of nb that names e back, 0 when none.
kint back_slot(const kint *NEIG, kint nb, kint e) {
  // A neighbour entry that is not positive names no element and has no row to read.
  if (nb <= 0) return 0;
  const kint *n = row_of(NEIG, nb);
  for (int j = 0; j < 4; ++j)
    if (n[j] == e) return j + 1;
  return 0;
}

// The arrays and settings of one pass around P. NE is a reference, so each flip sees the room left
// by the flips before it.
struct StarPass {
  const kint &k;
  const kint *FENT, *FHEAD;
  kint NFHEAD;
  kint *ELEM, *NEIG;
  const kint &NEMAX;
  kint &NE;
  const double *COOR;
  kint *VELEM;
  kint P;
  double factor;

  bool required(const KernelRecord &r) const {
    // Reads the face that set_face stored. The hash key is the vertex sum: 4, 9 and 12 give 25 and
    // chain FHEAD[24]. A sum beyond NFHEAD has no chain, so such a face cannot be required.
    const kint sum = r.m_farski.IF1 + r.m_farski.IF2 + r.m_farski.IF3;
    return sum >= 1 && sum <= NFHEAD && FHEAD[sum - 1] != 0 && tet_face_hash_next_match(k, FENT, FHEAD[sum - 1]) != 0;
  }
  // The element across e's face opposite P, with its slot naming e back
  // (1..4), or 0.
  kint across(kint e, kint &j) const {
    j = 0;
    if (e <= 0 || row_of(ELEM, e)[0] <= 0) return 0;
    // The neighbour in P's own slot is the one across the face opposite P.
    const int s = slot_of(row_of(ELEM, e), P);
    if (s < 0) return 0;
    const kint nb = row_of(NEIG, e)[s];
    j = back_slot(NEIG, nb, e);
    // A link that is not returned by the neighbour gives no pair, and the zero slot tells the
    // second phase to skip it.
    return j ? nb : 0;
  }
  // The flip of e with nb across nb's face j, when P is in nb's sphere and
  // the test accepts. The pair was gathered before earlier flips, which
  // may have rewritten either element: it is checked again first.
  bool flip(kint e, kint nb, kint j, bool strict) {
    if (e <= 0 || nb <= 0 || row_of(ELEM, e)[0] <= 0 || row_of(ELEM, nb)[0] <= 0) return false;
    if (row_of(NEIG, nb)[j - 1] != e) return false;
    const int s = slot_of(row_of(ELEM, e), P);
    if (s < 0 || row_of(NEIG, e)[s] != nb) return false;
    KernelRecord &r = tet_sd_record(k);
    const kint *row = row_of(ELEM, nb);
    // The face is taken from nb's row but must be seen from P's side, hence the reversed
    // orientation.
    set_face(r, row, static_cast<int>(j - 1), true);
    if (required(r)) return false;
    const kint v[4] = {std::llabs(row[0]), row[1], row[2], row[3]};
    double centre[3], radius = 0;
    tet_element_circumsphere(k, COOR, v, centre, radius);
    const double *p = COOR + 3 * (P - 1);
    const double d2 = (p[0] - centre[0]) * (p[0] - centre[0]) + (p[1] - centre[1]) * (p[1] - centre[1]) +
                      (p[2] - centre[2]) * (p[2] - centre[2]);
    const double r2 = radius * radius;
    // With r2 = 4 and d2 = 4, P is on the sphere: the strict test refuses the flip, the other lets
    // it go on to the quality test. The negated form also refuses when a value is not a number.
    if (strict ? !(d2 < r2) : !(d2 <= r2)) return false;
    kint ok = 0;
    tet_face_swap_quality_test(k, COOR, P, v[j - 1], factor, ok);
    // Two elements become three, so at least one more row is needed.
    if (!ok || NE >= NEMAX) return false;
    const kint pair[2] = {e, nb};
    mod2d3(k, pair, ELEM, NEIG, NE, VELEM);
    return true;
  }
};

}  // namespace

void tet_find_edge_element(const kint &, const kint *SEG, const kint *ELEM, const kint &NE, const kint *NEIG,
                           kint &START, kint &FOUND, kint *MARK, kint &STAMP) {
  FOUND = 0;
  if (START <= 0) {
    START = 0;
    return;
  }
  const kint a = SEG[0], b = SEG[1];
  const ball_search::Result found =
      ball_search::search(NEIG, START, MARK, STAMP, [&](kint e) {
        const kint *row = row_of(ELEM, e);
        int s = slot_of(row, a);
        // An element without a gets a slot all the same, so the search has a face to leave out
        // when it moves on.
        if (s < 0) s = 3;  // taken to be last
        for (int j = 0; j < 4; ++j)
          if (j != s && std::llabs(row[j]) == b) return -2;
        return s;
      });
  if (found == ball_search::Result::Found) {
    FOUND = 1;
    return;
  }
  // The whole ball of a was seen without meeting b, so no scan of the table is needed.
  if (found == ball_search::Result::Exhausted) {
    START = 0;
    return;
  }
  // The ball outgrew the queue: the first element of the table that holds
  // both.
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = row_of(ELEM, e);
    if (row[0] <= 0) continue;
    if (slot_of(row, a) >= 0 && slot_of(row, b) >= 0) {
      START = e;
      FOUND = 1;
      return;
    }
  }
  START = 0;
}

void tet_flip23_sweep(const kint &k, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR,
                      kint *VELEM) {
  KernelRecord &r = tet_sd_record(k);
  // NE is read again at each step, so elements appended by the flips are visited as well. No
  // sphere test or required-face lookup takes place here; the swap test alone decides.
  for (kint i = 1; i <= NE; ++i) {
    if (row_of(ELEM, i)[0] <= 0) continue;
    for (int j = 0; j < 4; ++j) {
      const kint nb = row_of(NEIG, i)[j];
      if (nb <= 0 || row_of(ELEM, nb)[0] <= 0) continue;
      int back = -1;
      for (int s = 0; s < 4; ++s)
        if (row_of(NEIG, nb)[s] == i) back = s;
      // The flip needs the neighbour's slot facing i, whose vertex is the second apex; without a
      // link back the face is passed over.
      if (back < 0) continue;
      const kint *row = row_of(ELEM, i);
      const kint q = std::llabs(row[j]), rr = std::llabs(row_of(ELEM, nb)[back]);
      set_face(r, row, j, false);
      kint ok = 0;
      tet_face_swap_quality_test(k, COOR, q, rr, 0.9, ok);
      if (!ok) continue;
      // Ends the whole sweep, not just this element. With NEMAX = 1000, a flip is still made at NE
      // = 990 but not at 991.
      if (NE > NEMAX - 10) return;
      const kint pair[2] = {i, nb};
      mod2d3(k, pair, ELEM, NEIG, NE, VELEM);
      // mod2d3 has rewritten the rows, so earlier faces of element i may now be different; the
      // loop increment brings j back to 0.
      j = -1;  // the element again from its first face
    }
  }
}

void tet_flip_split_star(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *SIX,
                         kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
                         const kint &P, const double &FACTOR) {
  StarPass pass{k, FENT, FHEAD, NFHEAD, ELEM, NEIG, NEMAX, NE, COOR, VELEM, P, FACTOR};
  kint nb[6], slot[6];
  // All six pairs are recorded before the first flip; flip then discards those an earlier flip has
  // changed.
  for (int i = 0; i < 6; ++i) nb[i] = pass.across(SIX[i], slot[i]);
  for (int i = 0; i < 6; ++i)
    if (slot[i]) pass.flip(SIX[i], nb[i], slot[i], true);
}

void tet_flip_shell_star(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *LIST,
                         const kint &N, const kint &NE0, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                         const double *COOR, kint *VELEM, const kint &P, const double &FACTOR, kint *WORK1,
                         kint *WORK2) {
  StarPass pass{k, FENT, FHEAD, NFHEAD, ELEM, NEIG, NEMAX, NE, COOR, VELEM, P, FACTOR};
  // With N = 4 and NE0 = 100, indices 0..3 are the LIST elements and 4..7 are 101..104. NE0 has to
  // be a variable apart from NE, or each flip would shift this numbering.
  auto element = [&](kint i) { return i < N ? LIST[i] : NE0 + 1 + (i - N); };
  // WORK1 receives the slots and WORK2 the neighbours, both indexed as in element().
  for (kint i = 0; i < 2 * N; ++i) WORK2[i] = pass.across(element(i), WORK1[i]);
  for (kint i = 0; i < 2 * N; ++i)
    if (WORK1[i]) pass.flip(element(i), WORK2[i], WORK1[i], i < N);
}

void tet_flip_star_list(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *LIST,
                        const kint &N, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR,
                        kint *VELEM, const kint &P, const double &FACTOR, kint *WORK1, kint *WORK2, kint &NFLIP) {
  StarPass pass{k, FENT, FHEAD, NFHEAD, ELEM, NEIG, NEMAX, NE, COOR, VELEM, P, FACTOR};
  NFLIP = 0;
  for (kint i = 0; i < N; ++i) WORK2[i] = pass.across(LIST[i], WORK1[i]);
  // Only flips actually carried out are counted, not the pairs recorded above.
  for (kint i = 0; i < N; ++i)
    if (WORK1[i] && pass.flip(LIST[i], WORK2[i], WORK1[i], false)) ++NFLIP;
}

}  // namespace qv::tetra
