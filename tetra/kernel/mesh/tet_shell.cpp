#include "tetra/kernel/mesh/tet_shell.h"

#include <cstdlib>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell_form.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

const kint *row_of(const kint *ELEM, kint e) { return ELEM + 4 * (e - 1); }
kint *row_of(kint *ELEM, kint e) { return ELEM + 4 * (e - 1); }

// A debug line: the words begun in `line`, then the row's four vertices.
void write_row(const kint &k, kint unit, KernelLine &line, const kint *row) {
  tet_unit_write(k, unit, line.integer(row[0]).integer(row[1]).integer(row[2]).integer(row[3]).view());
}

// Bit s set when slot s of the row holds v; the first set bit is
// shell::slot_of's answer. Comparisons without branches: which slot holds
// a vertex is close to random, so a branch per slot is mostly mispredicted.
unsigned slots_holding(const kint *r, kint v) {
  return unsigned(r[0] == v) | unsigned(r[1] == v) << 1 | unsigned(r[2] == v) << 2 | unsigned(r[3] == v) << 3;
}

// The first slot holding v, or -1 (shell::slot_of).
int first_slot(unsigned bits) { return bits == 0 ? -1 : __builtin_ctz(bits); }

// shell::form_of_slots for every pair of slots, worked out once.
struct FormTable {
  shell::Form f[4][4];
  constexpr FormTable() : f{} {
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) f[a][b] = shell::form_of_slots(a, b);
  }
};
constexpr FormTable kForms;

// The ring of a shell; false when an element lacks a or b.
bool ring_of(const kint *ELEM, const kint *L, kint n, kint a, kint b, kint *RING, kint *CODES) {
  kint y1 = 0;
  for (kint i = 1; i <= n; ++i) {
    const kint *r = row_of(ELEM, L[i - 1]);
    const int ia = first_slot(slots_holding(r, a)), ib = first_slot(slots_holding(r, b));
    if (ia < 0 || ib < 0 || ia == ib) return false;
    const shell::Form &f = kForms.f[ia][ib];
    RING[i - 1] = r[f.slot[0]];
    if (i == 1) y1 = r[f.slot[3]];
    if (CODES) {
      // Codes 1..12: A's slot in blocks of three, then B's slot among the
      // other three in increasing order.
      static constexpr int kCode[4][4] = {{0, 4, 5, 6}, {2, 0, 1, 3}, {7, 8, 0, 9}, {10, 11, 12, 0}};
      CODES[i - 1] = kCode[ia][ib];
    }
  }
  // Listed against the turning sense: RING(2..n) came in reverse.
  if (n >= 3 && RING[1] != y1) shell::reverse_tail(RING, n);
  return true;
}

// Every element in normal form and the list in the turning sense; the
// position of the first element without a or b (elements before it stay
// rewritten), 0 when all were.
kint normalise(kint *ELEM, kint *NEIG, kint *L, kint n, kint a, kint b) {
  for (kint i = 1; i <= n; ++i) {
    shell::Form f;
    if (!shell::form_of(row_of(ELEM, L[i - 1]), a, b, f)) return i;
    shell::apply(row_of(ELEM, L[i - 1]), row_of(NEIG, L[i - 1]), f);
  }
  if (n >= 2 && row_of(ELEM, L[1])[0] != row_of(ELEM, L[0])[3]) shell::reverse_tail(L, n);
  return 0;
}

// A fresh stamp S on MARK(0) and the seed, the seed listed first; false
// when the list has no room for it.
bool start_ball(kint seed, kint *L, kint maxlen, kint *MARK, kint &STAMP, kint &s) {
  s = ++STAMP;
  MARK[0] = s;
  MARK[seed] = s;
  if (maxlen < 1) return false;
  L[0] = seed;
  return true;
}

// One step of a shell walk: entering CUR (row R, neighbour row NR) from
// PREV with pivot W, the next element (across the last slot holding W) and
// the next pivot (the vertex across the first face towards PREV); false
// when a slot is not found. The slots come from bit masks, without a branch
// per slot (mispredicted slot branches came on top of the rows' misses).
// Inlined in both walks: as a call it took a fifth of the walk's time.
[[gnu::always_inline]] inline bool shell_step(const kint *r, const kint *nr, kint prev, kint &w, kint &next) {
  const unsigned from = slots_holding(nr, prev);
  const unsigned pivot = unsigned(std::llabs(r[0]) == w) | unsigned(std::llabs(r[1]) == w) << 1 |
                         unsigned(std::llabs(r[2]) == w) << 2 | unsigned(std::llabs(r[3]) == w) << 3;
  if (from == 0 || pivot == 0) return false;
  w = std::llabs(r[__builtin_ctz(from)]);
  next = nr[31 - __builtin_clz(pivot)];
  return true;
}

// The shell walk from E across face FIRST with pivot W. With HELD, a walk
// through an element lacking vertex held[0] or held[1] leaves LEN 0 (the
// list is written as the plain walk writes it). A walk's next element is
// known only once the current one's rows are read, so the misses follow
// each other: a second walk from E the other way round (across face BACK,
// pivot BACK_W; BACK -1 for none) goes with it, only to bring the rows of
// the shell's far half into the cache; the list and the verdict come from
// the first walk alone. Only the checked walk (from a live element, the
// one walk of the hot paths) takes it.
template <bool kChecked, bool kHeld>
void walk_shell(kint e, int first, kint w, int back, kint back_w, const kint *ELEM, const kint *NEIG, kint &LEN,
                kint MAXLEN, kint *L, const kint *held = nullptr) {
  LEN = 0;
  if (MAXLEN < 1) return;
  L[0] = e;
  kint len = 1, prev = e, cur = row_of(NEIG, e)[first];
  kint bprev = e, bcur = back >= 0 ? row_of(NEIG, e)[back] : 0;
  const kint h0 = kHeld ? held[0] : 0, h1 = kHeld ? held[1] : 0;
  bool holds_both = true;
  while (cur != e) {
    if (cur <= 0 || len >= MAXLEN) return;
    const kint *r = row_of(ELEM, cur);
    const kint *nr = row_of(NEIG, cur);
    // The far walk's step, stopped once it meets the near one.
    if (bcur > 0 && bcur != cur && bprev != cur) {
      const kint *br = row_of(ELEM, bcur);
      const kint *bnr = row_of(NEIG, bcur);
      kint bnext = 0;
      if (br[0] > 0 && shell_step(br, bnr, bprev, back_w, bnext)) {
        bprev = bcur;
        bcur = bnext;
      } else {
        bcur = 0;
      }
    }
    if (kChecked && r[0] <= 0) return;
    L[len++] = cur;
    if (kHeld) {
      const bool ha = (r[0] == h0) | (r[1] == h0) | (r[2] == h0) | (r[3] == h0);
      const bool hb = (r[0] == h1) | (r[1] == h1) | (r[2] == h1) | (r[3] == h1);
      holds_both = holds_both & ha & hb;
    }
    kint next = 0;
    if (!shell_step(r, nr, prev, w, next)) return;
    prev = cur;
    cur = next;
  }
  if (holds_both) LEN = len;
}

}  // namespace

// ---- Rings and normal form --------------------------------------------------

void tet_shell_ring(const kint &, const kint *ELEM, const kint *L, const kint &n, const kint &A,
                    const kint &B, kint *RING) {
  ring_of(ELEM, L, n, A, B, RING, nullptr);
}

bool tet_shell_ring_held(const kint *ELEM, const kint *L, const kint &n, const kint &A, const kint &B, kint *RING) {
  return ring_of(ELEM, L, n, A, B, RING, nullptr);
}

void tet_shell_ring_small(const kint &k, const kint *ELEM, const kint *L, const kint &n, const kint &A,
                          const kint &B, kint *RING) {
  tet_shell_ring(k, ELEM, L, n, A, B, RING);
}

void tet_shell_ring_5(const kint &k, const kint *ELEM, const kint *L, const kint &A, const kint &B,
                      kint *RING) {
  tet_shell_ring(k, ELEM, L, 5, A, B, RING);
}

void tet_shell_ring_6(const kint &k, const kint *ELEM, const kint *L, const kint &A, const kint &B,
                      kint *RING) {
  tet_shell_ring(k, ELEM, L, 6, A, B, RING);
}

void lisfac(const kint &k, const kint *ELEM, const kint &, const kint *L, const kint &n, const kint &A,
            const kint &B, kint *RING, kint *CODES) {
  if (ring_of(ELEM, L, n, A, B, RING, CODES)) return;
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor1.CODERR = 9999;
  r.m_utvor6.NAMERR.assign("LISFAC");
  r.m_utvor4.LERROR = true;
}

void tet_shell_normalise(const kint &, kint *ELEM, kint *NEIG, kint *L, const kint &n, const kint &A,
                         const kint &B) {
  normalise(ELEM, NEIG, L, n, A, B);
}

void tet_shell_normalise_b(const kint &k, kint *ELEM, kint *NEIG, kint *L, const kint &n, const kint &A,
                           const kint &B) {
  tet_shell_normalise(k, ELEM, NEIG, L, n, A, B);
}

void tet_normalise_shell_by_codes(const kint &, const kint *CODES, kint *ELEM, kint *NEIG, const kint &,
                                  kint *L, const kint &n, const kint &A, const kint &B) {
  static constexpr int kSlotA[12] = {1, 1, 1, 0, 0, 0, 2, 2, 2, 3, 3, 3};
  static constexpr int kSlotB[12] = {2, 0, 3, 1, 2, 3, 0, 1, 3, 0, 1, 2};
  for (kint i = 1; i <= n; ++i) {
    const kint code = CODES[i - 1];
    if (code < 1 || code > 12) continue;
    const shell::Form f = shell::form_of_slots(kSlotA[code - 1], kSlotB[code - 1]);
    kint *r = row_of(ELEM, L[i - 1]);
    shell::apply(r, row_of(NEIG, L[i - 1]), f);
    r[1] = A;
    r[2] = B;
  }
  if (n >= 2 && row_of(ELEM, L[1])[0] != row_of(ELEM, L[0])[3]) shell::reverse_tail(L, n);
}

void jordon(const kint &k, kint *ELEM, kint *NEIG, const kint *, kint *L, const kint &MAXLEN, kint &n,
            const kint &A, const kint &B) {
  KernelRecord &r = tet_sd_record(k);
  if (MAXLEN < n) {
    if (r.m_utvor1.IMPRE < 0) {
      ++r.m_utvor3.NBERR;
      tet_unit_write(k, r.m_utvor1.IMPRIM,
                     KernelLine()
                         .text(" DEBORDEMENT DANS JORDON")
                         .integer(MAXLEN)
                         .integer(n)
                         .integer(r.m_utvor3.NBERR)
                         .integer(r.m_utvor3.MAXERR)
                         .view());
    }
    n = 0;
    return;
  }
  if (normalise(ELEM, NEIG, L, n, A, B) == 0) return;
  r.m_utvor4.LERROR = true;
  r.m_utvor1.CODERR = 9999;
  r.m_utvor6.NAMERR.assign("JORDON");
  if (r.m_utvor1.IMPRE < 0) {
    tet_unit_write(k, r.m_utvor1.IMPRIM,
                   KernelLine()
                       .text(r.m_no2facemo.NAME.view())
                       .text(" jordon arete ")
                       .integer(A)
                       .integer(B)
                       .text(" coquille de ")
                       .integer(n)
                       .view());
    for (kint j = 1; j <= n; ++j) {
      write_row(k, r.m_utvor1.IMPRIM, KernelLine().integer(j).text(" = "), row_of(ELEM, L[j - 1]));
    }
  }
}

void tet_shell6_record_ring(const kint &, kint *ELEM, kint *NEIG, kint *L, const kint &A, const kint &B) {
  kint lead[6], trail[6], opp_a[6], opp_b[6], list[6];
  for (int i = 0; i < 6; ++i) {
    list[i] = L[i];
    const kint *r = row_of(ELEM, L[i]);
    const kint *nr = row_of(NEIG, L[i]);
    const int ia = shell::slot_of(r, A), ib = shell::slot_of(r, B);
    const shell::Form f = shell::form_of_slots(ia, ib);
    lead[i] = r[f.slot[0]];
    trail[i] = r[f.slot[3]];
    opp_a[i] = nr[ia];
    opp_b[i] = nr[ib];
  }
  // Turning order from the first entry: each next element leads with the
  // vertex the previous one trails with.
  int order[6] = {0, -1, -1, -1, -1, -1};
  for (int i = 1; i < 6; ++i)
    for (int j = 1; j < 6; ++j)
      if (lead[j] == trail[order[i - 1]]) order[i] = j;
  bool complete = true;
  for (int i = 0; i < 6; ++i) complete = complete && order[i] >= 0;
  for (int i = 0; i < 6; ++i) {
    const int j = complete ? order[i] : i;
    L[i] = list[j];
    row_of(ELEM, list[j])[0] = lead[j];
    row_of(NEIG, list[j])[1] = opp_a[j];
    row_of(NEIG, list[j])[2] = opp_b[j];
  }
}

void tet_rotate_vertex_last(const kint &, kint *FIRST, kint *SECOND, const kint &P) {
  static constexpr int kOrder[3][4] = {{0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
  const int *o = kOrder[P == 2 ? 0 : P == 3 ? 1 : 2];
  for (kint *rec : {FIRST, SECOND}) {
    const kint r[4] = {rec[0], rec[1], rec[2], rec[3]};
    for (int i = 0; i < 4; ++i) rec[i] = r[o[i]];
  }
}

// ---- Walks ------------------------------------------------------------------

void boulem(const kint &k, const kint *ELEM, const kint *NEIG, const kint &P, const kint &SEED, kint *L,
            kint &LEN, const kint &MAXLEN, kint *MARK, kint &STAMP) {
  LEN = 0;
  kint s = 0;
  if (SEED <= 0 || !start_ball(SEED, L, MAXLEN, MARK, STAMP, s)) return;
  kint len = 1;
  // Appends the neighbours across the faces holding P; false on overflow.
  auto visit = [&](kint e, int sp) {
    const kint *nr = row_of(NEIG, e);
    for (int j = 0; j < 4; ++j) {
      if (j == sp || MARK[nr[j]] == s) continue;
      if (len >= MAXLEN) return false;
      MARK[nr[j]] = s;
      L[len++] = nr[j];
      // The walk reaches this element's rows a few steps later: fetch them
      // now, so that the misses overlap instead of following each other.
      __builtin_prefetch(row_of(ELEM, nr[j]));
      __builtin_prefetch(row_of(NEIG, nr[j]));
    }
    return true;
  };
  const kint *seed = row_of(ELEM, SEED);
  const int sp = shell::slot_of(seed, P);
  if (seed[0] <= 0 || sp < 0 || !visit(SEED, sp)) return;

  for (kint i = 2;;) {
    const kint t = len;
    if (i > t) break;
    if (3 * t - 2 * i > MAXLEN - 2) return;
    for (kint pos = i; pos <= t; ++pos) {
      const kint e = L[pos - 1];
      const kint *r = row_of(ELEM, e);
      const int slot = r[0] > 0 ? shell::slot_of(r, P) : -1;
      if (r[0] > 0 && slot < 0) {
        KernelRecord &rec = tet_sd_record(k);
        bool flagged = false;
        for (kint j = 1; j <= len; ++j) flagged = flagged || row_of(ELEM, L[j - 1])[0] < 0;
        if (!flagged && rec.m_utvor1.IMPRE < 0)
          write_row(k, rec.m_utvor1.IMPRIM, KernelLine().text(" 2BOULEM ").integer(P).text(" : "), r);
      }
      if (slot < 0 || !visit(e, slot)) return;
    }
    i = t + 1;
  }
  LEN = len;
}

void tet_collect_marked_neighbours(const kint &, const kint *ELEM, const kint *NEIG, const kint &P,
                                   const kint &SEED, kint *L, kint &LEN, const kint &MAXLEN, kint *MARK,
                                   kint &STAMP) {
  LEN = 0;
  kint s = 0;
  if (SEED < 1 || !start_ball(SEED, L, MAXLEN, MARK, STAMP, s)) return;
  kint len = 1;
  for (kint pos = 1; pos <= len; ++pos) {
    const kint e = L[pos - 1];
    const int sp = shell::slot_of(row_of(ELEM, e), P);
    if (sp < 0) continue;
    const kint *nr = row_of(NEIG, e);
    for (int j = 0; j < 4; ++j) {
      if (j == sp || MARK[nr[j]] == s) continue;
      if (len >= MAXLEN) {
        LEN = MAXLEN;
        return;
      }
      MARK[nr[j]] = s;
      L[len++] = nr[j];
    }
  }
  LEN = len;
}

void tet_edge_shell_oriented(const kint &, const kint &E, const kint &A, const kint &B, const kint *ELEM,
                             const kint *NEIG, kint &LEN, const kint &MAXLEN, kint *L) {
  LEN = 0;
  const kint *r = row_of(ELEM, E);
  const int ia = shell::slot_of(r, A), ib = shell::slot_of(r, B);
  if (ia < 0 || ib < 0) return;
  // (A, B, X, W) even: X leads the form (X, A, B, W) too.
  const shell::Form f = shell::form_of_slots(ia, ib);
  walk_shell<false, false>(E, f.slot[0], std::llabs(r[f.slot[3]]), -1, 0, ELEM, NEIG, LEN, MAXLEN, L);
}

void tet_edge_shell_checked(const kint &, const kint &E, const kint &A, const kint &B, const kint *ELEM,
                            const kint *NEIG, kint &LEN, const kint &MAXLEN, kint *L) {
  LEN = 0;
  if (E <= 0) return;
  const kint *r = row_of(ELEM, E);
  const int ia = first_slot(slots_holding(r, A)), ib = first_slot(slots_holding(r, B));
  if (r[0] <= 0 || ia < 0 || ib < 0 || ia == ib) return;
  int first = -1, pivot = -1;
  for (int s = 0; s < 4; ++s)
    if (s != ia && s != ib) (first < 0 ? first : pivot) = s;
  // A walk through elements that do not hold the edge (links around nearly
  // coincident vertices) is no shell: the rings built on it would be read
  // unset. E holds both; the walk checks the others as it meets them.
  const kint held[2] = {A, B};
  walk_shell<true, true>(E, first, std::llabs(r[pivot]), pivot, std::llabs(r[first]), ELEM, NEIG, LEN, MAXLEN, L,
                         held);
}

void tet_collect_edge_shell(const kint &, const kint &E, const kint &F, const kint &P, const kint *ELEM,
                            const kint *NEIG, kint &LEN, const kint &MAXLEN, kint *L) {
  LEN = 0;
  if (F < 1 || F > 4 || P < 1 || P > 4 || F == P) return;
  walk_shell<false, false>(E, static_cast<int>(F - 1), std::llabs(row_of(ELEM, E)[P - 1]), -1, 0, ELEM, NEIG,
                           LEN, MAXLEN, L);
}

// ---- Insertion helpers --------------------------------------------------------

void tet_interpolate_point_value(const kint &k, const kint *L, const kint &m, const kint &v,
                                 const double *COOR, const kint *ELEM, double *VALUES) {
  const KernelRecord &r = tet_sd_record(k);
  double sum = 0;
  for (kint i = 1; i <= m; ++i) {
    const kint *row = row_of(ELEM, L[i - 1]);
    double w[4];
    tet_point_in_element_coords(k, row, COOR, r.m_sittes.P1, r.m_sittes.P2, r.m_sittes.P3, w);
    for (int j = 0; j < 4; ++j) sum += w[j] * VALUES[std::llabs(row[j]) - 1];
  }
  VALUES[v - 1] = 1.05 * sum / static_cast<double>(m);
}

void tet_stamp_elements(const kint &k, const kint &m, const kint *L, const kint &v, const double *COOR,
                        kint *ELEM, double *CENT, double *RAD) {
  for (kint i = m; i >= 1; --i) {
    const kint e = L[i - 1];
    row_of(ELEM, e)[0] = v;
    tet_element_circumsphere(k, COOR, row_of(ELEM, e), CENT + 3 * (e - 1), RAD[e - 1]);
  }
}

}  // namespace qv::tetra
