/*
 * Searches the mesh for faces that close a border of edges, and records them in a face table. One
 * routine takes the marked faces around each border edge and moves the border on to their far
 * edges; the other fills the border with faces whose corners all lie on it. Both work on the
 * caller's border array in place, so its entries and count change as faces are taken. Faces go
 * into the table through bdarfa, and the sign of a record's first word then tells a face settled
 * on (negative) from a candidate (positive), zero being a killed one. RESULT is set to 0 once the
 * border is closed.
 */
#include "tetra/kernel/recovery/tet_bubble_faces.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// Bounds the faces trafac collects and is the limit passed with WORK to the ball and shell
// searches, so WORK must have room for this many words.
constexpr kint kList = 1024;

// Corners in ascending order, s < m < l; the edge test in holds relies on it.
struct Face {
  kint s, m, l;
};

// The record's vertices, the first word's sign ignored; s = 0 when killed.
Face face_of(const kint *F, kint n) {
  // A record stores the smallest corner, the largest and the sum of the three, so the middle one
  // is what remains: 3, 9, 19 gives 19 - 3 - 9 = 7.
  const kint *x = F + 4 * (n - 1);
  const kint s = std::llabs(x[0]), l = x[1];
  return {s, s == 0 ? 0 : x[2] - s - l, l};
}

bool holds(const Face &f, kint p, kint q) {
  if (f.s == 0) return false;
  // With p and q ascending, three comparisons cover the three edges in either direction.
  if (p > q) std::swap(p, q);
  return (p == f.s && q == f.l) || (p == f.s && q == f.m) || (p == f.m && q == f.l);
}

// A list of undirected edges laid over the caller's array, two words an entry, numbered from 1.
// The count is a reference, so appending and compacting change the caller's count too.
struct Border {
  kint *B;
  kint &count;
  kint cap;
  bool overflow = false;

  kint first(kint i) const { return B[2 * i - 2]; }
  kint second(kint i) const { return B[2 * i - 1]; }
  bool live(kint i) const { return first(i) != 0; }
  bool is(kint i, kint p, kint q) const {
    return live(i) && ((first(i) == p && second(i) == q) || (first(i) == q && second(i) == p));
  }
  // Only the first word is cleared and nothing shifts, so indices held by a running loop stay
  // valid until compact is called.
  void remove(kint i) { B[2 * i - 2] = 0; }
  void compact() {
    kint n = 0;
    // Entries move only towards the front and keep their order, so copying in place overwrites
    // nothing still to be read.
    for (kint i = 1; i <= count; ++i)
      if (live(i)) {
        B[2 * n] = first(i);
        B[2 * n + 1] = second(i);
        ++n;
      }
    count = n;
  }
  bool empty() const {
    for (kint i = 1; i <= count; ++i)
      if (live(i)) return false;
    return true;
  }
  // The last live entry equal to (p, q), among the first `upto`.
  kint find(kint p, kint q, kint upto) const {
    for (kint i = std::min(upto, count); i >= 1; --i)
      if (is(i, p, q)) return i;
    return 0;
  }
  void append(kint p, kint q) {
    // Killed entries use up capacity until the next compact. A full list raises the flag and drops
    // the edge, so callers must test overflow before relying on the border.
    if (count >= cap) {
      overflow = true;
      return;
    }
    ++count;
    B[2 * count - 2] = p;
    B[2 * count - 1] = q;
  }
  // A face taken into the patch: each of its edges cancels the border entry
  // it matches, or becomes one.
  void take(const Face &f) {
    // With border 1-2, 2-3, 3-4, 4-1, taking face (1, 2, 3) appends 1-3 and cancels 1-2 and 2-3,
    // which leaves the triangle 3-4, 4-1, 1-3.
    const kint edges[3][2] = {{f.s, f.l}, {f.s, f.m}, {f.m, f.l}};
    for (const auto &e : edges) {
      const kint i = find(e[0], e[1], count);
      if (i != 0)
        remove(i);
      else
        append(e[0], e[1]);
    }
  }
};

void trace(const kint &k, const KernelLine &line) {
  if (tet_sd_record(k).m_utvor1.IMPRE < 0) tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
}

// Kernel errors and lack of memory show in the record, not in a return value, so this is asked
// after calls that may enter a face.
bool flagged(const kint &k) {
  const KernelRecord &r = tet_sd_record(k);
  return r.m_utvor4.LERROR || r.m_utvor4.LPLMEM;
}

// Enters (a, b, x) when an element has it as a face: the record's index
// (0 when no element has it), IS_NEW as bdarfa answers.
kint enter_if_face(const kint &k, kint a, kint b, kint x, const kint *ELEM, const kint *NEIG, const kint &NE,
                   const kint *VELEM, kint *MARK, kint &STAMP, const FaceTable &t, kint &is_new) {
  is_new = 0;
  const kint face[3] = {a, b, x};
  // The walk gets a copy of the starting element, so VELEM stays as it was.
  kint start = VELEM[a - 1], found = 0;
  tet_find_face_element(k, face, ELEM, NEIG, NE, start, found, MARK, STAMP);
  if (found != 1) return 0;
  kint index = 0;
  bdarfa(k, a, b, x, t.face_head_count, t.face_entries, t.face_heads, t.face_count, t.face_capacity,
         t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity, is_new, index);
  return index;
}

}  // namespace

// Fills a closed border with faces that use its own vertices only. It enters every candidate the
// mesh has, and accepts them all if their number is right; otherwise it settles faces forced by a
// border edge with a single holder, and at last presumes faces one by one. The border must come in
// compacted, because its raw count fixes the number of faces expected.
void trofac(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, const kint *VELEM, kint *BORDER,
            kint &BCOUNT, const kint &BCAP, kint *MARK, kint &STAMP, kint &RESULT, const FaceTable &t) {
  RESULT = 1;
  Border border{BORDER, BCOUNT, BCAP};
  // A polygon of n edges cut into triangles without inner vertices has n - 2 of them, so 5 edges
  // need 3 faces. Records after f0 are the ones entered by this call, and later steps kill or mark
  // only those.
  const kint n = BCOUNT, target = n - 2, f0 = t.face_count;
  trace(k, KernelLine().text(" debut  programme trofac ").integer(n));
  kint found = 0, is_new = 0;
  if (n == 3) {
    const kint a = border.first(1), b = border.second(1);
    // The third corner is the end of the second edge not shared with the first: edges 5-8 and 8-9
    // give 9, and so do 5-8 and 9-8.
    const kint x = (border.first(2) == a || border.first(2) == b) ? border.second(2) : border.first(2);
    if (enter_if_face(k, a, b, x, ELEM, NEIG, NE, VELEM, MARK, STAMP, t, is_new) != 0) {
      if (flagged(k)) return;
      trace(k, KernelLine().text(" trofac, on a trouve ").integer(a).integer(b).integer(x));
      RESULT = 0;
      found = 1;
    }
    if (flagged(k)) return;
  } else {
    trace(k, KernelLine().text(" cas plus de trois ").integer(n));
    RESULT = 0;
    for (kint i = 1; i <= n; ++i) {
      const kint a = border.first(i), b = border.second(i);
      // Entries have no set direction, so both ends of the other edges are tried as the third
      // corner.
      for (int side = 0; side < 2; ++side)
        for (kint j = 1; j <= n; ++j) {
          if (j == i) continue;
          const kint x = side == 0 ? border.first(j) : border.second(j);
          if (x == a || x == b) continue;
          const kint index = enter_if_face(k, a, b, x, ELEM, NEIG, NE, VELEM, MARK, STAMP, t, is_new);
          if (flagged(k)) return;
          // The same triangle turns up from several border edges; counting only new records counts
          // it once.
          if (index != 0 && is_new == 1) {
            ++found;
            trace(k, KernelLine().text(" --> trofac, trouve face ").integer(a).integer(b).integer(x).integer(index));
          }
        }
      RESULT = 1;
    }
  }
  if (found == target) {
    trace(k, KernelLine().text(" trofac, on est la "));
    RESULT = 0;
    return;
  }
  trace(k, KernelLine().text(" # de faces ").integer(found).text(" au lieu de  ").integer(target));
  found = 0;
  kint *F = t.face_entries;
  auto first_word = [&](kint f) -> kint & { return F[4 * (f - 1)]; };
  // The front: a border edge held by exactly one face of the range makes
  // that face sure.
  for (bool again = true; again && !border.empty();) {
    again = false;
    border.compact();
    for (kint i = 1; i <= border.count && !again; ++i) {
      const kint p = border.first(i), q = border.second(i);
      kint holder = 0, holders = 0;
      // Faces already sure are negative and killed ones zero, so only open candidates count as
      // holders.
      for (kint f = f0 + 1; f <= t.face_count; ++f)
        if (first_word(f) > 0 && holds(face_of(F, f), p, q)) holder = f, ++holders;
      if (holders != 1) continue;
      trace(k, KernelLine().text(" face ").integer(holder).text(" sure "));
      first_word(holder) = -first_word(holder);
      ++found;
      // Taking the face cancels this edge and turns its other edges into border, which may leave
      // another edge with a single holder; hence the restart from the first entry.
      border.take(face_of(F, holder));
      border.remove(i);
      if (border.overflow) return;
      again = true;
    }
  }
  if (found == target) {
    RESULT = 0;
    for (kint f = f0 + 1; f <= t.face_count; ++f)
      if (first_word(f) > 0) {
        trace(k, KernelLine().text(" on tue  la face ").integer(f));
        first_word(f) = 0;
      }
    return;
  }
  // Presumptions: stray faces killed, then the first face on the first
  // border edge taken, pass after pass.
  const kint range = t.face_count - f0;
  // Counted over all passes, not per pass: with 6 faces in the range, the seventh face passed over
  // ends the search with RESULT 1.
  kint misses = 0;
  for (;;) {
    RESULT = 1;
    trace(k, KernelLine().text(" echec "));
    border.compact();
    auto on_border = [&](kint v) {
      for (kint i = 1; i <= border.count; ++i)
        if (border.first(i) == v || border.second(i) == v) return true;
      return false;
    };
    for (kint f = f0 + 1; f <= t.face_count; ++f) {
      if (first_word(f) <= 0) continue;
      const Face g = face_of(F, f);
      // A face with a corner off the remaining border cannot belong to a filling that adds no
      // inner vertex.
      if (!on_border(g.s) || !on_border(g.m) || !on_border(g.l)) {
        trace(k, KernelLine().text(" bulle ? face ").integer(f).text(" tuee "));
        first_word(f) = 0;
      }
    }
    if (border.empty()) {
      for (kint f = f0 + 1; f <= t.face_count; ++f) {
        // The border is closed: settled faces get their positive first word back, and candidates
        // never taken are killed.
        if (first_word(f) < 0)
          first_word(f) = -first_word(f);
        else if (first_word(f) > 0) {
          trace(k, KernelLine().text(" on tue la face ").integer(f));
          first_word(f) = 0;
        }
      }
      RESULT = 0;
      return;
    }
    const kint p = border.first(1), q = border.second(1);
    kint presumed = 0;
    for (kint f = f0 + 1; f <= t.face_count && presumed == 0; ++f) {
      if (first_word(f) <= 0) continue;
      if (holds(face_of(F, f), p, q))
        presumed = f;
      else if (++misses > range)
        return;
    }
    if (presumed == 0) {
      trace(k, KernelLine().text(" rien trouve "));
      return;
    }
    const Face g = face_of(F, presumed);
    trace(k, KernelLine().text(" face presumee sure ").integer(g.s).integer(g.m).integer(g.l));
    first_word(presumed) = -first_word(presumed);
    border.take(g);
    border.remove(1);
    if (border.overflow) return;
  }
}

// Moves the border on by one layer: it collects the faces on each border edge whose third vertex
// carries FACE_MARK, then works out which of their edges form the new border. RESULT 1 covers both
// an early return, which may leave the border half updated, and a finished step whose border is
// still open.
void trafac(const kint &k, kint *WORK, const kint *VMARK, const kint &FACE_MARK, const kint *ELEM, const kint *NEIG,
            const kint *VELEM, kint *BORDER, kint &BCOUNT, const kint &BCAP, const kint *CONTOUR,
            const kint &NCONTOUR, kint *MARK, kint &STAMP, kint &RESULT, const kint &FIRST_FACE,
            const FaceTable &t) {
  RESULT = 1;
  Border border{BORDER, BCOUNT, BCAP};
  trace(k, KernelLine().text(" debut  programme trafac ").integer(BCOUNT));
  kint collected[kList];
  kint ncollected = 0;
  const kint nb0 = BCOUNT;
  for (kint i = 1; i <= nb0; ++i) {
    if (!border.live(i)) continue;
    const kint a = border.first(i), b = border.second(i);
    kint n = 0, out = 0;
    tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, WORK, n, kList, VELEM[a - 1], out, MARK, STAMP);
    if (out <= 0) {
      trace(k, KernelLine().text(" trafac : pas trouve de depart "));
      return;
    }
    kint len = 0;
    tet_edge_shell_checked(k, out, a, b, ELEM, NEIG, len, kList, WORK);
    if (len == 0) {
      trace(k, KernelLine().text(" trafac : inquietant, arete aucunement mangee "));
      return;
    }
    const kint mark0 = ncollected;
    for (kint j = 0; j < len; ++j) {
      const kint *s = ELEM + 4 * (WORK[j] - 1);
      // Puts the element's first vertex in the place of a, leaving the three vertices other than
      // a; b is skipped in the loop below.
      kint seq[3] = {s[1], s[2], s[3]};
      for (kint &v : seq)
        if (v == a) v = s[0];
      for (kint x : seq) {
        if (x == a || x == b || VMARK[x - 1] != FACE_MARK) continue;
        kint is_new = 0, index = 0;
        bdarfa(k, a, b, x, t.face_head_count, t.face_entries, t.face_heads, t.face_count, t.face_capacity,
               t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity, is_new, index);
        if (flagged(k)) return;
        // A longer collection than the list holds is no bubble this
        // search can close.
        if (ncollected >= kList) return;
        collected[ncollected++] = index;
      }
    }
    const kint taken = ncollected - mark0;
    // In a closed shell, a face on the edge lies between two elements and is met twice. So 2 means
    // one marked face on this edge and 4 means two; other counts end the search.
    if (taken != 2 && taken != 4) {
      trace(k, KernelLine().text(" trafac : inquietant, arete aucunement mangee "));
      return;
    }
  }
  // Each face once, in its first place.
  kint unique = 0;
  for (kint i = 0; i < ncollected; ++i)
    if (std::find(collected, collected + unique, collected[i]) == collected + unique) collected[unique++] = collected[i];
  ncollected = unique;
  auto contour_edge = [&](kint p, kint q) {
    for (kint i = 0; i < NCONTOUR; ++i) {
      // The contour is a closed ring: with 4 vertices, the last edge joins CONTOUR[3] to
      // CONTOUR[0].
      const kint u = CONTOUR[i], v = CONTOUR[(i + 1) % NCONTOUR];
      if ((u == p && v == q) || (u == q && v == p)) return true;
    }
    return false;
  };
  for (kint c = 0; c < ncollected; ++c) {
    const Face f = face_of(t.face_entries, collected[c]);
    const kint edges[3][2] = {{f.s, f.l}, {f.s, f.m}, {f.m, f.l}};
    for (const auto &e : edges) {
      kint holders = 0;
      for (kint d = 0; d < ncollected; ++d) holders += holds(face_of(t.face_entries, collected[d]), e[0], e[1]);
      if (holders > 2) {
        trace(k, KernelLine().text(" trafac : arete autre, bulle ? ").integer(e[0]).integer(e[1]));
        return;
      }
      // Only the entries present at the start are searched, so an edge appended in this loop is
      // not taken for one of the old border.
      const kint entry = border.find(e[0], e[1], nb0);
      // Two collected faces share the edge, so it is inside the layer and cannot stay on the
      // border.
      if (holders == 2) {
        if (entry != 0) border.remove(entry);
        continue;
      }
      if (entry != 0) {
        border.remove(entry);
        continue;
      }
      if (contour_edge(e[0], e[1])) continue;
      kint in_table = 0;
      // The collected face is itself in the table, so a count of two means another face already
      // lies across the edge and nothing is left open there. Counting stops at two.
      for (kint g = FIRST_FACE; g <= t.face_count && in_table < 2; ++g)
        in_table += holds(face_of(t.face_entries, g), e[0], e[1]);
      if (in_table >= 2) continue;
      border.append(e[0], e[1]);
      if (border.overflow) return;
    }
  }
  border.compact();
  // The count is read after compacting, since killed entries would otherwise make a closed border
  // look open.
  RESULT = BCOUNT == 0 ? 0 : 1;
  trace(k, KernelLine().text(RESULT == 0 ? " SUCCES trafac, # de bords et iret " : " ECHEC trafac, # de bords et iret ")
               .integer(BCOUNT).integer(RESULT));
}

}  // namespace qv::tetra
