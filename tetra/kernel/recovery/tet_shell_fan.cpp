/*
 * Works on the shell of an edge AB, the closed ring of elements around it. brucoq removes the
 * edge: the n elements become 2(n - 2), a fan of triangles from APEX across the ring, each joined
 * to B above and to A below. It makes all its refusal tests first and only then rewrites ELEM,
 * NEIG and VELEM, with no way back, so a refused call adds no element. sorana builds nothing: it
 * normalises the shell rows and, at IMPRE below 0, may print where a point lies among them.
 */
#include "tetra/kernel/recovery/tet_shell_fan.h"

#include <algorithm>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/recovery/pcierr.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

constexpr kint kSoranaMax = 255;
constexpr kint kBrucoqMax = 64;

// The slot of e's row opposite the face made of the three vertices f.
int slot_opposite(const kint *row, const kint *f) {
  for (int s = 0; s < 4; ++s)
    if (row[s] != f[0] && row[s] != f[1] && row[s] != f[2]) return s;
  return -1;
}

}  // namespace

// OUTCOME is 0 for TUYDEB and left untouched for other kinds than COQUIL. For COQUIL it stays 1
// when the shell is too long, room is short or LERROR is set after lisfac.
void sorana(const kint &k, const kint &VA, const kint &, const kint &BOUND, std::string_view KIND_NAME,
            const kint *EDGE, kint &NSHELL, kint *L, const kint &POINT, const kint &NEMAX, const kint &NE,
            kint *ELEM, kint *NEIG, const double *COOR, kint &OUTCOME) {
  if (KIND_NAME == "TUYDEB") {
    OUTCOME = 0;
    return;
  }
  if (KIND_NAME != "COQUIL") return;
  KernelRecord &r = tet_sd_record(k);
  OUTCOME = 1;
  if (NSHELL > kSoranaMax || NEMAX < NE + NSHELL) return;
  const kint a = EDGE[0], b = EDGE[1];
  kint ring[kSoranaMax + 2], codes[kSoranaMax + 1];
  lisfac(k, ELEM, NEMAX, L, NSHELL, a, b, ring, codes);
  if (r.m_utvor4.LERROR) return;
  ring[NSHELL] = ring[0];
  tet_normalise_shell_by_codes(k, codes, ELEM, NEIG, 0, L, NSHELL, a, b);
  if (r.m_utvor1.IMPRE < 0) {
    // Where the point lies in the shell: the last element that holds it,
    // and the faces 2 and 3 it sees badly.
    kint inside = 0, missed = 0;
    double missed_volume = 0;
    for (kint i = 0; i < NSHELL; ++i) {
      kint *row = row_of(ELEM, L[i]);
      double v[4];
      for (int j = 0; j < 4; ++j) {
        kint w[4] = {row[0], row[1], row[2], row[3]};
        w[j] = POINT;
        // This is the volume with POINT in place of vertex j: four positive values put POINT
        // strictly inside, while a value at or below 0 puts it on or behind the face opposite j.
        v[j] = tet_orient4_sorted(k, COOR, w[0], w[1], w[2], w[3]);
      }
      if (v[0] > 0 && v[1] > 0 && v[2] > 0 && v[3] > 0) inside = L[i];
      if (v[1] <= 0 || v[2] <= 0) {
        missed = L[i];
        missed_volume = std::min(v[1], v[2]);
      }
    }
    if (missed != 0 && inside != 0) {
      const kint unit = KernelUnits::kStandardOutput;
      const kint *row = row_of(ELEM, inside);
      kint added = 0;
      for (int j = 0; j < 4; ++j) added += row[j] >= BOUND || row[j] == VA;
      tet_unit_write(k, unit, KernelLine().text(" sorana correction num ").integer(missed).view());
      tet_unit_write(k, unit, KernelLine().text(" volume  init ").real(missed_volume).view());
      tet_unit_write(k, unit, KernelLine().text(" base loupee  ").integer(inside).view());
      tet_unit_write(k, unit, KernelLine().text(" sorana, un tuyau en fait ").view());
      tet_unit_write(k, unit, KernelLine().text(" base ").integer(inside).view());
      tet_unit_write(k, unit, KernelLine().text(" il y a ").integer(added).text(" precedents ? ").view());
      for (int j = 0; j < 4; ++j)
        tet_unit_write(k, unit, KernelLine().text(" v ").integer(j + 1).integer(row[j]).view());
    }
  }
  OUTCOME = 0;
}

void brucoq(const kint &k, kint &NSHELL, kint *L, const kint &CAPACITY, const kint &A, const kint &B,
            const kint &APEX, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
            kstatus &STATUS_WORD) {
  KernelRecord &r = tet_sd_record(k);
  STATUS_WORD.assign(kStable);
  if (NSHELL == 0 || NSHELL > kBrucoqMax || NEMAX < NE + 2 * NSHELL) return;
  kint walked = 0;
  tet_edge_shell_checked(k, L[0], A, B, ELEM, NEIG, walked, std::min(CAPACITY, kBrucoqMax), L);
  if (walked < 3) return;
  jordon(k, ELEM, NEIG, nullptr, L, CAPACITY, walked, A, B);
  if (r.m_utvor4.LERROR || walked < 3) return;
  NSHELL = walked;
  const kint n = walked;
  kint start = -1;
  for (kint i = 0; i < n && start < 0; ++i)
    if (row_of(ELEM, L[i])[0] == APEX) start = i;
  if (start < 0) return;
  // After the turn APEX is ring[0], so fan triangle i is (ring[0], ring[i - 1], ring[i]). For n =
  // 5, i runs over 2, 3 and 4 and gives six elements: five in old slots, one appended.
  std::rotate(L, L + start, L + n);
  const kint ne0 = NE;
  // The slots: upper element of fan triangle i (2..n-1) at L(i - 1), lower
  // at L(n + i - 3); the four old ones are reused, more are appended.
  kint slots[2 * kBrucoqMax];
  std::copy_n(L, n, slots);
  // NE grows here, before the tests, so each refusal below has to put ne0 back.
  for (kint i = n + 1; i <= 2 * n - 4; ++i) slots[i - 1] = ++NE;
  kint ring[kBrucoqMax + 1];
  for (kint i = 0; i < n; ++i) ring[i] = row_of(ELEM, L[i])[0];
  ring[n] = ring[0];
  const double volmin = r.m_volbd.VOLMIN;
  const kint r1 = APEX;
  for (kint i = 2; i <= n - 1; ++i) {
    const kint x = ring[i - 1], y = ring[i];
    // The vertex order is that of the rows written later, so each new element is known to exceed
    // VOLMIN before anything is overwritten.
    if (!(tet_orient4_sorted(k, COOR, r1, x, y, B) > volmin) || !(tet_orient4_sorted(k, COOR, r1, y, x, A) > volmin)) {
      NE = ne0;
      return;
    }
  }
  // The outside neighbours across the faces opposite A (slot 2) and B
  // (slot 3) of the old rows, before any is rewritten.
  kint out_a[kBrucoqMax], out_b[kBrucoqMax];
  for (kint i = 0; i < n; ++i) {
    out_a[i] = row_of(NEIG, L[i])[1];
    out_b[i] = row_of(NEIG, L[i])[2];
    if (out_a[i] <= 0 || out_b[i] <= 0) {
      NE = ne0;
      r.m_utvor1.CODERR = 23601;
      r.m_utvor5.COOERR(1) = 0;
      r.m_utvor6.NAMERR.assign("BRUCOQ  ");
      pcierr(k, 3, -1);
      r.m_utvor4.LERROR = true;
      return;
    }
  }
  // An outside element across two faces of the shell would be met again
  // by the fan (it closes a fan triangle already): refused.
  for (kint i = 0; i < n; ++i)
    for (kint j = i + 1; j < n; ++j)
      if (out_a[i] == out_a[j] || out_b[i] == out_b[j]) {
        NE = ne0;
        return;
      }
  STATUS_WORD.assign(kAvance);
  // With n = 3 two elements replace three, so L[2] is left over. With n = 5 upper(2..4) use
  // slots[0..2] and lower(2..4) use slots[3..5].
  const kint deleted = n == 3 ? L[2] : 0;
  auto upper = [&](kint i) { return slots[i - 2]; };
  auto lower = [&](kint i) { return slots[n + i - 4]; };
  // The outside element across slot s of the new element e names e in
  // place of whichever old element it held there.
  auto tell = [&](kint e, int s) {
    const kint *row = row_of(ELEM, e);
    const kint f[3] = {row[(s + 1) % 4], row[(s + 2) % 4], row[(s + 3) % 4]};
    const kint outside = row_of(NEIG, e)[s];
    // The slot is found by the face's vertices, not by an old element number, because those
    // numbers already stand for new elements.
    const int t = slot_opposite(row_of(ELEM, outside), f);
    if (t >= 0) row_of(NEIG, outside)[t] = e;
  };
  for (kint i = 2; i <= n - 1; ++i) {
    const kint x = ring[i - 1], y = ring[i], u = upper(i), d = lower(i);
    kint *ur = row_of(ELEM, u), *dr = row_of(ELEM, d);
    ur[0] = r1, ur[1] = x, ur[2] = y, ur[3] = B;
    dr[0] = r1, dr[1] = y, dr[2] = x, dr[3] = A;
    kint *un = row_of(NEIG, u), *dn = row_of(NEIG, d);
    un[0] = out_a[i - 1];
    // The first and last triangles have a side on the ring, whose faces lead to outside elements;
    // the other sides through APEX join neighbouring triangles of the fan.
    un[1] = i == n - 1 ? out_a[n - 1] : upper(i + 1);
    un[2] = i == 2 ? out_a[0] : upper(i - 1);
    un[3] = d;
    dn[0] = out_b[i - 1];
    dn[1] = i == 2 ? out_b[0] : lower(i - 1);
    dn[2] = i == n - 1 ? out_b[n - 1] : lower(i + 1);
    dn[3] = u;
    VELEM[x - 1] = VELEM[y - 1] = d;
  }
  for (kint i = 2; i <= n - 1; ++i) {
    const kint u = upper(i), d = lower(i);
    tell(u, 0);
    tell(d, 0);
    if (i == 2) {
      tell(u, 2);
      tell(d, 1);
    }
    // For n = 3 triangle 2 is first and last at once, so both blocks must run.
    if (i == n - 1) {
      tell(u, 1);
      tell(d, 2);
    }
  }
  // Each shell vertex must point to a live element: the other ring vertices got lower ones above,
  // r1 and B take upper(2), and A takes lower(2).
  VELEM[r1 - 1] = VELEM[B - 1] = slots[0];
  VELEM[A - 1] = slots[n - 2];
  // A 0 in the first entry marks the element as dead; NE is not lowered, so the hole stays in the
  // table.
  if (deleted != 0) row_of(ELEM, deleted)[0] = 0;
}

}  // namespace qv::tetra
