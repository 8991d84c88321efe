#include "tetra/kernel/mesh/tet_cavity.h"

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"

#include <cassert>

namespace qv::tetra {
namespace {

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

// Boundary face j (0-based) of (a1, a2, a3, a4) as its result element's
// slots 2..4: with the point first it is positive.
constexpr int kFace[4][3] = {{1, 2, 3}, {0, 3, 2}, {3, 0, 1}, {0, 2, 1}};

enum class Kind { restar_vertex, restar_own_vertex, restar_point, restar_fixed, insert, retriangulate };

struct Cavity {
  const kint &k;
  Kind kind;
  kint v;           // the point's vertex number, 0 for the coordinates
  const double *p;  // the point's coordinates
  double tau;
  kint *L;
  kint &n;
  kint np;
  kint &NE;
  const double *COOR;
  kint *ELEM;
  kint *NEIG;
  kint s;
  kint *MARK;
  kint *codes;  // face codes by position: TABLE1 or CODE
  CavitySlots *seen = nullptr;

  bool boundary(kint e, int j) const { return MARK[row_of(NEIG, e)[j]] != s; }

  // The face code of element e (at position i): bit j set for a boundary
  // face j, plus one; kept in the slot until a neighbour joins or leaves.
  int code_at(kint i, kint e) const {
    CavitySlot *sl = seen != nullptr && !seen->lost ? &seen->of(i) : nullptr;
    if (sl != nullptr && sl->code != 0) return sl->code;
    const kint *nr = row_of(NEIG, e);
    // Four independent loads and no branch: the marks are often cache misses.
    const int code = 1 + int(MARK[nr[0]] != s) + 2 * int(MARK[nr[1]] != s) + 4 * int(MARK[nr[2]] != s) +
                     8 * int(MARK[nr[3]] != s);
    if (sl != nullptr) {
      sl->code = static_cast<unsigned char>(code);
      sl->failing = -2;
    }
    return code;
  }

  // The row of element e (at position i), from its slot when kept.
  const kint *row_at(kint i, kint e) const {
    if (seen == nullptr) return row_of(ELEM, e);
    CavitySlot &sl = seen->of(i);
    if (!(sl.known & 16)) {
      const kint *r = row_of(ELEM, e);
      for (int j = 0; j < 4; ++j) sl.row[j] = r[j];
      sl.known = static_cast<unsigned char>(sl.known | 16);
    }
    return sl.row;
  }

  // The orientation value of the element the point forms with face j.
  double visibility(const kint *row, int j) const {
    if (v != 0) {
      kint r[4] = {row[0], row[1], row[2], row[3]};
      r[j] = v;
      return tet_orient4_sorted(k, COOR, r[0], r[1], r[2], r[3]);
    }
    const double *f1 = geom::vertex(COOR, row[kFace[j][0]]), *f2 = geom::vertex(COOR, row[kFace[j][1]]),
                 *f3 = geom::vertex(COOR, row[kFace[j][2]]);
    return geom::orient_points(f1, f3, f2, p);
  }

  // The value of face j of the element at position i, kept when asked for.
  double visibility_at(kint i, const kint *row, int j) const {
    if (seen == nullptr) return visibility(row, j);
    CavitySlot &sl = seen->of(i);
    unsigned char &known = sl.known;
    double &value = sl.value[j];
    if (!(known >> j & 1)) {
      value = visibility(row, j);
      known = static_cast<unsigned char>(known | 1 << j);
    }
    return value;
  }

  void take_out(kint i) {
    const kint e = L[i - 1];
    MARK[e] = s - 1;
    L[i - 1] = L[n - 1];
    codes[i - 1] = codes[n - 1];
    if (seen != nullptr) {
      seen->give_back(i);
      seen->at[i - 1] = seen->at[n - 1];
      seen->place[seen->at[i - 1]] = static_cast<std::int32_t>(i);
      if (i != n) seen->moved(n, i);
    }
    --n;
    if (seen != nullptr) seen->joined_or_left(e, NEIG, MARK, s);
  }
};

// Outcome of the star passes.
enum class Passes { star, empty, failed };

// Restar members' extra outputs.
struct Restar {
  kint t;
  kint *FAIL;
  kint *VMARK;
  kint *VLIST;
  kint &BAD;
  kint &STATUS;
  kint nlist = 0;
};

// The first face (in slot order) of the element at position i that the
// point does not see by at least the threshold, or -1; its value in VALUE.
int first_failure(const Cavity &c, kint i, const kint *row, int code, double &value) {
  for (int j = 0; j < 4; ++j) {
    if (!((code - 1) >> j & 1)) continue;
    const double val = c.visibility_at(i, row, j);
    if (val < c.tau) {
      value = val;
      return j;
    }
  }
  return -1;
}

// The restar pass's first failing element from the top, when its face is
// nearly flat: the failure written as the pass would write it, true. False
// when the first failure is a face seen from behind, or there is none.
bool near_flat_first(Cavity &c, Restar &rs) {
  const bool kept = !c.seen->lost;
  for (kint i = c.n; i >= 1; --i) {
    CavitySlot &sl = c.seen->of(i);
    if (kept && sl.code != 0 && sl.failing == -1) continue;
    const kint e = c.L[i - 1];
    double value = 0;
    const int code = c.code_at(i, e);
    int failing = kept && sl.failing >= 0 ? sl.failing : -2;
    if (failing == -2) {
      failing = first_failure(c, i, c.row_at(i, e), code, value);
      if (kept) sl.failing = static_cast<signed char>(failing);
    } else {
      value = sl.value[failing];
    }
    if (failing < 0) continue;
    if (!(-c.tau < value)) return false;
    rs.FAIL[0] = row_of(c.NEIG, e)[failing];
    rs.FAIL[1] = i;
    rs.STATUS = -1;
    return true;
  }
  return false;
}

// The codes forgotten since the last call (or the last element taken
// out) worked out again, with whether each element fails: the failing list
// holds exactly the cavity's failing elements afterwards.
void settle(Cavity &c) {
  CavitySlots &t = *c.seen;
  for (std::int32_t d = 0; d < t.dirty_count; ++d) {
    const std::int32_t sid = t.dirty[d];
    CavitySlot &sl = t.slot[sid];
    // Settled already (a slot may be listed more than once).
    if (sl.element == 0 || sl.failing != -2) continue;
    const kint i = t.place[sid];
    assert(c.L[i - 1] == sl.element);
    double value = 0;
    const int code = c.code_at(i, sl.element);
    sl.failing = static_cast<signed char>(first_failure(c, i, c.row_at(i, sl.element), code, value));
    if (sl.failing >= 0 && sl.listed < 0)
      t.list_failing(sid);
    else if (sl.failing < 0 && sl.listed >= 0)
      t.unlist(sid);
  }
  t.dirty_count = 0;
}

// The single boundary face of face code `code`, or -1 (none or several).
int lone_face(int code) { return code == 2 ? 0 : code == 3 ? 1 : code == 5 ? 2 : code == 9 ? 3 : -1; }

// The vertices a restar pass marks on a kept element of face code `code`:
// those of its boundary faces.
void mark_boundary_vertices(Restar &rs, const kint *row, int code) {
  if (code == 1) return;
  const int j = lone_face(code);
  for (int x = 0; x < 4; ++x)
    if (x != j) rs.VMARK[row[x] - 1] = rs.t;
}

// Brings the visit record of slot `sid` up to pass `pass`, cursor `cursor`
// (`top` the cavity's size when the call began): a pass went over the
// element since the record's time when its position lies between the two
// cursors, and it then had the code it has now (codes change only where a
// record is brought up to date).
void note_visits(CavitySlots &t, std::int32_t sid, kint pass, kint cursor, kint top) {
  CavitySlot &sl = t.slot[sid];
  if (sl.visit_call != t.call) {
    sl.visit_call = t.call;
    sl.visit_pass = 1;
    sl.visit_cursor = static_cast<std::int32_t>(top + 1);
    sl.visit_code = 0;
  }
  const kint pos = t.place[sid];
  const bool visited = pass == sl.visit_pass ? cursor < pos && pos < sl.visit_cursor
                                             : pos < sl.visit_cursor || pass > sl.visit_pass + 1 || pos > cursor;
  if (visited) sl.visit_code = sl.code;
  sl.visit_pass = static_cast<std::int32_t>(pass);
  sl.visit_cursor = static_cast<std::int32_t>(cursor);
}

// The restar passes with the table kept, from one failing element to the
// next: each pass goes down the positions and takes out every element it
// finds failing, so it takes out the highest failing position below its
// cursor, then the next below that, and a new pass starts from the top
// once none is left below. The elements taken out, their order, the
// failure reported and the marks are those of the passes; what a kept
// element marked in a pass over it is read from its visit record when it
// is taken out later. On `star` one pass remains to be made (nothing fails
// in it): it leaves the marks, the candidates and the codes.
Passes star_events(Cavity &c, Restar &rs, kint &KEPT) {
  CavitySlots &t = *c.seen;
  if (++t.call == 0) {
    for (kint x = 0; x < t.fresh; ++x) t.slot[x].visit_call = 0;
    t.call = 1;
  }
  rs.BAD = 0;
  rs.nlist = 0;
  settle(c);
  const kint top = c.n;
  kint pass = 1, cursor = c.n + 1;
  bool removed = false;
  for (;;) {
    kint best = 0;
    std::int32_t chosen = -1;
    if (t.failing_bits != nullptr) {
      best = t.highest_failing_below(cursor);
      if (best != 0) chosen = t.at[best - 1];
    } else {
      for (std::int32_t f = 0; f < t.failing_count; ++f) {
        const std::int32_t sid = t.failing_list[f];
        const kint pos = t.place[sid];
        if (pos < cursor && pos > best) {
          best = pos;
          chosen = sid;
        }
      }
    }
    if (best == 0) {
      if (c.n == 0) {
        KEPT = 0;
        rs.STATUS = 0;
        return Passes::empty;
      }
      if (!removed) return Passes::star;
      ++pass;
      cursor = c.n + 1;
      removed = false;
      continue;
    }
    CavitySlot &sl = t.slot[chosen];
    const kint e = sl.element;
    const int failing = sl.failing;
    if (-c.tau < sl.value[failing]) {
      rs.FAIL[0] = row_of(c.NEIG, e)[failing];
      rs.FAIL[1] = best;
      rs.STATUS = -1;
      return Passes::failed;
    }
    rs.FAIL[1] = best;
    if (best <= c.np) {
      rs.STATUS = 1;
      if (c.kind != Kind::restar_fixed) rs.FAIL[0] = 0;
      return Passes::failed;
    }
    // Before the codes change: the records of the element leaving, of the
    // one moving into its position and of its neighbours.
    note_visits(t, chosen, pass, best, top);
    if (sl.visit_code > 1) mark_boundary_vertices(rs, c.row_at(best, e), sl.visit_code);
    if (best != c.n) note_visits(t, t.at[c.n - 1], pass, best, top);
    const kint *nr = row_of(c.NEIG, e);
    for (int j = 0; j < 4; ++j)
      if (nr[j] != 0 && c.MARK[nr[j]] == c.s)
        if (const std::int32_t sid = t.find(nr[j]); sid >= 0) note_visits(t, sid, pass, best, top);
    c.take_out(best);
    settle(c);
    removed = true;
    cursor = best;
  }
}

Passes star_passes(Cavity &c, Restar *rs, kint &KEPT) {
  const bool restar = rs != nullptr;
  if (c.kind == Kind::insert || c.kind == Kind::retriangulate)
    for (kint i = 1; i <= c.n; ++i) c.codes[i - 1] = 0;
  bool settled = false;
  if (restar && c.seen != nullptr && !c.seen->lost) {
    const Passes passes = star_events(c, *rs, KEPT);
    if (passes != Passes::star) return passes;
    settled = true;
  }
  for (;;) {
    bool removed = false;
    if (restar) {
      rs->BAD = 0;
      rs->nlist = 0;
      // A pass that meets a nearly flat face first ends the call there, and
      // what it marked on its way down is never read (the next call marks
      // with a new stamp): with the codes and values kept, that face is
      // looked for first without the marks. Any other outcome takes the
      // whole pass below.
      if (c.seen != nullptr && !settled && near_flat_first(c, *rs)) return Passes::failed;
    }
    for (kint i = c.n; i >= 1; --i) {
      const kint e = c.L[i - 1];
      const kint *row = c.row_at(i, e);
      const int code = c.code_at(i, e);
      // An element a pass kept with the code it still has passes again: its
      // faces and their values are the same (the insertion members keep
      // the codes of the last pass by position).
      const bool evaluate = (c.kind != Kind::retriangulate && c.kind != Kind::insert) || c.codes[i - 1] != code;
      int failing = -1;
      double value = 0;
      CavitySlot *sl = c.seen != nullptr && !c.seen->lost ? &c.seen->of(i) : nullptr;
      if (sl != nullptr && sl->failing != -2) {
        // Kept with the code: the same first failing face.
        failing = sl->failing;
        if (failing >= 0) value = sl->value[failing];
      } else {
        for (int j = 0; evaluate && j < 4 && failing < 0; ++j) {
          if (!((code - 1) >> j & 1)) continue;
          const double val = c.visibility_at(i, row, j);
          if (val < c.tau) {
            failing = j;
            value = val;
          }
        }
        if (sl != nullptr) sl->failing = static_cast<signed char>(failing);
      }
      if (failing >= 0) {
        if (restar) {
          if (-c.tau < value) {
            rs->FAIL[0] = row_of(c.NEIG, e)[failing];
            rs->FAIL[1] = i;
            rs->STATUS = -1;
            return Passes::failed;
          }
          rs->FAIL[1] = i;
          if (i <= c.np) {
            rs->STATUS = 1;
            if (c.kind != Kind::restar_fixed) rs->FAIL[0] = 0;
            return Passes::failed;
          }
        } else if (i <= c.np) {
          KEPT = 0;
          return Passes::failed;
        }
        c.take_out(i);
        removed = true;
        continue;
      }
      if (!restar && code == 16 && i > c.np) {
        c.take_out(i);
        removed = true;
        continue;
      }
      if (restar) {
        auto mark = [rs](kint w) { rs->VMARK[w - 1] = rs->t; };
        auto candidate = [rs](kint w) { rs->VLIST[rs->nlist++] = w; };
        if (code == 1) {
          for (int j = 0; j < 4; ++j) candidate(row[j]);
        } else if (code == 2 || code == 3 || code == 5 || code == 9) {
          const int j = code == 2 ? 0 : code == 3 ? 1 : code == 5 ? 2 : 3;
          for (int x = 0; x < 4; ++x) x == j ? candidate(row[x]) : mark(row[x]);
        } else {
          for (int x = 0; x < 4; ++x) mark(row[x]);
        }
      }
      c.codes[i - 1] = code;
    }
    if (c.n == 0) {
      KEPT = 0;
      if (restar) rs->STATUS = 0;
      return Passes::empty;
    }
    if (!removed) return Passes::star;
  }
}

// Writes the result elements; returns the number of deleted slots, listed
// from DELETED(1).
kint retriangulate(Cavity &c, kint &KEPT, kint &ADDED, kint *DELETED) {
  const kint ne0 = c.NE;
  kint kept = 0, deleted = 0;
  for (kint i = 1; i <= c.n; ++i) {
    const kint e = c.L[i - 1];
    const kint code = c.codes[i - 1];
    kint *row = row_of(c.ELEM, e);
    if (code == 1) {
      row[0] = 0;
      DELETED[deleted++] = e;
      continue;
    }
    const kint a[4] = {row[0], row[1], row[2], row[3]};
    kint nb[4];
    for (int j = 0; j < 4; ++j) nb[j] = row_of(c.NEIG, e)[j];
    bool first = true;
    for (int j = 0; j < 4; ++j) {
      if (!((code - 1) >> j & 1)) continue;
      kint slot = e;
      if (first) {
        c.L[kept++] = e;
        first = false;
      } else {
        slot = ++c.NE;
        c.L[c.n + (c.NE - ne0) - 1] = slot;
        row_of(c.ELEM, slot)[0] = e;
      }
      kint *out = row_of(c.ELEM, slot);
      for (int x = 0; x < 3; ++x) out[x + 1] = a[kFace[j][x]];
      row_of(c.NEIG, slot)[0] = nb[j];
    }
  }
  KEPT = kept;
  ADDED = c.NE - ne0;
  return deleted;
}

// Restar members: the deleted slots refilled from the end of the array.
void refill(Cavity &c, kint ne0, kint added, const kint *deleted, kint count) {
  kint position = c.n + added;
  for (kint d = 0; d < count && c.NE > ne0; ++d) {
    const kint slot = deleted[d];
    for (int j = 0; j < 4; ++j) row_of(c.ELEM, slot)[j] = row_of(c.ELEM, c.NE)[j];
    row_of(c.NEIG, slot)[0] = row_of(c.NEIG, c.NE)[0];
    --c.NE;
    c.L[--position] = slot;
  }
}

void restar_kernel(const kint &k, Kind kind, kint v, double tau, kint *L, kint &N, const kint &NP, kint &NE,
                   const double *COOR, kint *ELEM, kint *NEIG, const kint &S, const kint &T, kint *MARK,
                   kint &KEPT, kint &ADDED, kint *FAIL, kint *VMARK, kint *VLIST, kint &BAD, kint &STATUS,
                   CavitySlots *seen = nullptr) {
  KernelRecord &r = tet_sd_record(k);
  auto &table = r.m_qhxkor.TABLE1;
  // The face codes live in the record's table: a longer cavity is given up.
  if (N > table.size()) {
    STATUS = 1;
    FAIL[1] = 0;
    return;
  }
  if (kind == Kind::restar_vertex) {
    r.m_etoile.EPSCON = 0.5 * tet_element_volume_sorted(k, ELEM + 4 * (L[0] - 1), COOR);
    tau = r.m_etoile.EPSCON;
  }
  Cavity c{k, kind, v, geom::vertex(COOR, v), tau, L, N, NP, NE, COOR, ELEM, NEIG, S, MARK, table.data};
  if (seen != nullptr && N <= seen->capacity) c.seen = seen;
  Restar rs{T, FAIL, VMARK, VLIST, BAD, STATUS};
  KEPT = ADDED = 0;
  const Passes passes = star_passes(c, &rs, KEPT);
  if (passes != Passes::star) return;
  for (kint x = 0; x < rs.nlist; ++x) {
    const kint w = VLIST[x];
    if (VMARK[w - 1] == T || ((kind == Kind::restar_vertex || kind == Kind::restar_own_vertex) && w == v)) continue;
    STATUS = -2;
    BAD = w;
    for (kint i = N; i > NP; --i) {
      const kint *row = ELEM + 4 * (L[i - 1] - 1);
      if (row[0] == w || row[1] == w || row[2] == w || row[3] == w) {
        BAD = L[i - 1];
        break;
      }
    }
    return;
  }
  const kint ne0 = NE;
  const kint deleted = retriangulate(c, KEPT, ADDED, table.data);
  refill(c, ne0, ADDED, table.data, deleted);
  STATUS = 0;
}

}  // namespace

namespace {
std::uint64_t key_hash(kint e) { return static_cast<std::uint64_t>(e) * 0x9E3779B97F4A7C15ull >> 40; }
}  // namespace

void CavitySlots::start(const kint *L, kint n) {
  if (++generation == 0) {
    // The stamps went round: old entries must not pass for this insertion's.
    for (kint x = 0; x < kCavityKeys; ++x) keys[x].generation = 0;
    generation = 1;
  }
  // Nothing listed: the bits of the positions the last cavity used go (no
  // more positions than the slots it took, unless the table was lost).
  if (failing_bits != nullptr) {
    const kint top = lost ? capacity : fresh;
    for (kint w = 0; w <= top >> 6; ++w) failing_bits[w] = 0;
  }
  written = 0;
  lost = false;
  unused = 0;
  fresh = 0;
  failing_count = dirty_count = 0;
  for (kint i = 1; i <= n; ++i)
    if (!take(i, L[i - 1])) lost = true;
}

bool CavitySlots::take(kint p, kint e) {
  if (unused > 0)
    at[p - 1] = free[--unused];
  else if (fresh < capacity)
    at[p - 1] = static_cast<std::int32_t>(fresh++);
  else
    return false;
  const std::int32_t sid = at[p - 1];
  CavitySlot &sl = slot[sid];
  sl.known = 0;
  sl.element = e;
  sl.listed = -1;
  sl.visit_call = 0;
  sl.visit_code = 0;
  place[sid] = static_cast<std::int32_t>(p);
  forget_code(sid);
  if (lost) return true;
  // At most half full, so that a look-up ends soon.
  if (2 * ++written > kCavityKeys) {
    lost = true;
    return true;
  }
  kint x = static_cast<kint>(key_hash(e) & (kCavityKeys - 1));
  while (keys[x].generation == generation) x = (x + 1) & (kCavityKeys - 1);
  keys[x] = {e, at[p - 1], generation};
  return true;
}

kint CavitySlots::highest_failing_below(kint cursor) const {
  if (cursor <= 1) return 0;
  const kint top = cursor - 1;
  kint w = top >> 6;
  std::uint64_t bits = failing_bits[w] & (~std::uint64_t{0} >> (63 - (top & 63)));
  while (bits == 0) {
    if (w == 0) return 0;
    bits = failing_bits[--w];
  }
  return 64 * w + 63 - __builtin_clzll(bits);
}

void CavitySlots::shift_bits_down(kint p, kint n) {
  std::uint64_t *b = failing_bits;
  const kint w0 = p >> 6, last = n >> 6;
  const std::uint64_t below = (std::uint64_t{1} << (p & 63)) - 1;
  const std::uint64_t first = b[w0];
  const std::uint64_t shifted = first >> 1 | (w0 < last ? b[w0 + 1] << 63 : 0);
  b[w0] = (first & below) | (shifted & ~below);
  for (kint w = w0 + 1; w <= last; ++w) b[w] = b[w] >> 1 | (w < last ? b[w + 1] << 63 : 0);
}

std::int32_t CavitySlots::find(kint e) const {
  // An element that left and joined again has several entries: the one
  // whose slot it still holds answers.
  for (kint x = static_cast<kint>(key_hash(e) & (kCavityKeys - 1)); keys[x].generation == generation;
       x = (x + 1) & (kCavityKeys - 1))
    if (keys[x].element == e && slot[keys[x].slot].element == e) return keys[x].slot;
  return -1;
}

void CavitySlots::joined_or_left(kint E, const kint *NEIG, const kint *MARK, kint S) {
  if (lost) return;
  const kint *nr = NEIG + 4 * (E - 1);
  // E's mark is already the new one: across E's face, bit j of a
  // neighbour's code is whether E is now outside. The other bits stand, so a
  // known code is brought up to date from the neighbour's row instead of four
  // marks read again (most of them cache misses).
  const int outside = MARK[E] != S;
  for (int j = 0; j < 4; ++j) {
    const kint y = nr[j];
    if (y == 0 || MARK[y] != S) continue;
    const std::int32_t sid = find(y);
    if (sid < 0) {
      lost = true;
      return;
    }
    CavitySlot &sl = slot[sid];
    const kint *ny = NEIG + 4 * (y - 1);
    int across = -1, times = 0;
    for (int x = 0; x < 4; ++x)
      if (ny[x] == E) across = x, ++times;
    if (sl.code == 0 || times != 1) {
      forget_code(sid);
      continue;
    }
    const int bit = 1 << across;
    sl.code = static_cast<unsigned char>(((sl.code - 1) & ~bit) + (outside ? bit : 0) + 1);
    forget_failing(sid);
  }
}

void tet_restar_vertex_cavity(const kint &k, const kint &V, kint *L, kint &N, const kint &NP, kint &NE,
                              const double *COOR, kint *ELEM, kint *NEIG, const kint &S, const kint &T,
                              kint *MARK, kint &KEPT, kint &ADDED, kint *FAIL, kint *VMARK, kint *VLIST,
                              kint &BAD, kint &STATUS) {
  restar_kernel(k, Kind::restar_vertex, V, 0, L, N, NP, NE, COOR, ELEM, NEIG, S, T, MARK, KEPT, ADDED, FAIL,
                VMARK, VLIST, BAD, STATUS);
}

void tet_restar_vertex_cavity_epscon(const kint &k, const kint &V, kint *L, kint &N, const kint &NP, kint &NE,
                                     const double *COOR, kint *ELEM, kint *NEIG, const kint &S, const kint &T,
                                     kint *MARK, kint &KEPT, kint &ADDED, kint *FAIL, kint *VMARK, kint *VLIST,
                                     kint &BAD, kint &STATUS) {
  restar_kernel(k, Kind::restar_own_vertex, V, tet_sd_record(k).m_etoile.EPSCON, L, N, NP, NE, COOR, ELEM, NEIG, S,
                T, MARK, KEPT, ADDED, FAIL, VMARK, VLIST, BAD, STATUS);
}

void tet_restar_point_cavity(const kint &k, kint *L, kint &N, const kint &NP, kint &NE, const double *COOR,
                             kint *ELEM, kint *NEIG, const kint &S, const kint &T, kint *MARK, kint &V_KEPT,
                             kint &ADDED, kint *FAIL, kint *VMARK, kint *VLIST, kint &BAD, kint &STATUS) {
  const kint v = V_KEPT;
  restar_kernel(k, Kind::restar_point, v, tet_sd_record(k).m_etoile.EPSCON, L, N, NP, NE, COOR, ELEM, NEIG, S,
                T, MARK, V_KEPT, ADDED, FAIL, VMARK, VLIST, BAD, STATUS);
}

void tet_restar_point_cavity_seen(const kint &k, bool fixed, kint *L, kint &N, const kint &NP, kint &NE,
                                  const double *COOR, kint *ELEM, kint *NEIG, const kint &S, const kint &T,
                                  kint *MARK, kint &V_KEPT, kint &ADDED, kint *FAIL, kint *VMARK, kint *VLIST,
                                  kint &BAD, kint &STATUS, CavitySlots *SEEN) {
  const kint v = V_KEPT;
  restar_kernel(k, fixed ? Kind::restar_fixed : Kind::restar_point, v,
                fixed ? 256.0 : tet_sd_record(k).m_etoile.EPSCON, L, N, NP, NE, COOR, ELEM, NEIG, S, T, MARK,
                V_KEPT, ADDED, FAIL, VMARK, VLIST, BAD, STATUS, SEEN);
}

void tet_restar_point_cavity_fixed(const kint &k, kint *L, kint &N, const kint &NP, kint &NE,
                                   const double *COOR, kint *ELEM, kint *NEIG, const kint &S, const kint &T,
                                   kint *MARK, kint &V_KEPT, kint &ADDED, kint *FAIL, kint *VMARK,
                                   kint *VLIST, kint &BAD, kint &STATUS) {
  const kint v = V_KEPT;
  restar_kernel(k, Kind::restar_fixed, v, 256.0, L, N, NP, NE, COOR, ELEM, NEIG, S, T, MARK, V_KEPT, ADDED,
                FAIL, VMARK, VLIST, BAD, STATUS);
}

void tet_insert_point_in_cavity(const kint &k, kint *L, const kint &NP, kint &N, kint &NE, const double *COOR,
                                const kint &V, kint *ELEM, kint *NEIG, const kint &S, kint *MARK, kint &KEPT,
                                kint &ADDED, kint *CODE, kint *FREED) {
  Cavity c{k,
           Kind::insert,
           V,
           geom::vertex(COOR, V),
           tet_sd_record(k).m_etoile.EPSCON,
           L,
           N,
           NP,
           NE,
           COOR,
           ELEM,
           NEIG,
           S,
           MARK,
           CODE};
  ADDED = 0;
  if (star_passes(c, nullptr, KEPT) != Passes::star) return;
  retriangulate(c, KEPT, ADDED, FREED);
}

void tet_retriangulate_cavity(const kint &k, kint *L, const kint &NP, kint &N, kint &NE, const double *COOR,
                              kint *ELEM, kint *NEIG, const kint &S, kint *MARK, kint &KEPT, kint &ADDED,
                              kint *CODE) {
  const KernelRecord &r = tet_sd_record(k);
  const double point[3] = {r.m_sittes.P1, r.m_sittes.P2, r.m_sittes.P3};
  Cavity c{k,   Kind::retriangulate, 0, point, r.m_etoile.EPSCON, L, N, NP, NE, COOR, ELEM, NEIG, S, MARK,
           CODE};
  ADDED = 0;
  if (star_passes(c, nullptr, KEPT) != Passes::star) return;
  retriangulate(c, KEPT, ADDED, CODE);
}

void tet_split_containing_elements(const kint &k, kint *L, const kint &N, const kint &NP, kint &NE,
                                   const double *COOR, kint *ELEM, kint *NEIG, const kint &S, kint *MARK,
                                   kint &KEPT, kint &ADDED, kint &TOTAL, kint &STATUS) {
  KernelRecord &r = tet_sd_record(k);
  auto &t = r.m_qhxkor;
  TOTAL = 4 * N;
  // One table entry per kept element: a longer list is given up.
  if (N > t.TABLE1.size()) {
    STATUS = 1;
    return;
  }
  const double point[3] = {r.m_sittes.P1, r.m_sittes.P2, r.m_sittes.P3};
  kint n = N, ne = NE;
  Cavity c{k, Kind::retriangulate, 0, point, 1.0e-6, L, n, NP, ne, COOR, ELEM, NEIG, S, MARK, nullptr};
  const kint ne0 = NE;
  kint kept = 0;
  auto restore = [&] {
    for (kint i = 1; i <= N; ++i)
      if (L[i - 1] < 0) L[i - 1] = -L[i - 1];
  };
  for (kint i = 1; i <= N; ++i) {
    const kint e = L[i - 1];
    int boundaries = 0;
    for (int j = 0; j < 4; ++j) boundaries += c.boundary(e, j);
    if (boundaries == 0) {
      L[i - 1] = -e;
      continue;
    }
    if (boundaries == 4 && i > NP) {
      STATUS = 1;
      restore();
      return;
    }
    const kint *row = row_of(ELEM, e);
    const kint a[4] = {row[0], row[1], row[2], row[3]};
    bool first = true;
    for (int j = 0; j < 4; ++j) {
      if (!c.boundary(e, j)) continue;
      const double value = c.visibility(a, j);
      if (value <= 1.0e-6) {
        STATUS = value > -1.0e-6 ? -1 : 1;
        restore();
        return;
      }
      const kint outer = row_of(NEIG, e)[j];
      if (first) {
        t.TABLE1(kept + 1) = a[kFace[j][0]];
        t.TABLE2(kept + 1) = a[kFace[j][1]];
        t.TABLE3(kept + 1) = a[kFace[j][2]];
        t.TABLE4(kept + 1) = outer;
        ++kept;
        first = false;
      } else {
        const kint slot = ++NE;
        kint *out = row_of(ELEM, slot);
        out[0] = e;
        for (int x = 0; x < 3; ++x) out[x + 1] = a[kFace[j][x]];
        row_of(NEIG, slot)[0] = outer;
      }
    }
  }
  const kint added = NE - ne0;
  kint front = 0, position = N + added;
  for (kint i = 1; i <= N; ++i) {
    const kint e = L[i - 1];
    if (e < 0) {
      if (NE > ne0) {
        for (int j = 0; j < 4; ++j) row_of(ELEM, -e)[j] = row_of(ELEM, NE)[j];
        row_of(NEIG, -e)[0] = row_of(NEIG, NE)[0];
        --NE;
        L[--position] = -e;
      } else {
        row_of(ELEM, -e)[0] = 0;
      }
      continue;
    }
    L[front++] = e;
    kint *row = row_of(ELEM, e);
    row[1] = t.TABLE1(front);
    row[2] = t.TABLE2(front);
    row[3] = t.TABLE3(front);
    row_of(NEIG, e)[0] = t.TABLE4(front);
  }
  for (kint j = 1; j <= NE - ne0; ++j) L[N + j - 1] = ne0 + j;
  KEPT = kept;
  ADDED = added;
  TOTAL = kept + added;
  STATUS = 0;
}

}  // namespace qv::tetra
