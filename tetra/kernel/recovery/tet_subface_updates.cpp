/*
 * Edits the sub-faces of a face table in place. An entry leaves the table when its first word is
 * set to zero, so no slot is moved, and a changed entry is cleared and handed to bdarfa as a new
 * triple.
 */
#include "tetra/kernel/recovery/tet_subface_updates.h"

#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

struct Corners {
  kint s, l, m;
  bool holds(kint v) const { return v == s || v == l || v == m; }
};

// The third word of an entry is the sum of its vertices, so the words 3, 7, 22 give the corners 3,
// 7 and 12.
Corners corners(const kint *x) { return {x[0], x[1], x[2] - x[0] - x[1]}; }

}  // namespace

kint tet_drop_subfaces_sharing(const FaceTable &t, const kint &FIRST_SUB_FACE, const kint &ENTRY,
                               const kint &A, const kint &B, const kint &C) {
  kint dropped = 0;
  for (kint e = FIRST_SUB_FACE; e <= t.face_count; ++e) {
    kint *x = t.face_entries + 4 * (e - 1);
    if (e == ENTRY || x[0] <= 0) continue;
    const Corners f = corners(x);
    if (f.holds(A) + f.holds(B) + (C != 0 && f.holds(C)) >= 2) {
      x[0] = 0;
      ++dropped;
    }
  }
  return dropped;
}

bool tet_reenter_subfaces(const kint &k, const FaceTable &t, const kint &FIRST_SUB_FACE, const kint &REMOVED,
                          const kint &KEPT) {
  KernelRecord &r = tet_sd_record(k);
  // Fixed before the loop because bdarfa is handed the table's own count.
  const kint last = t.face_count;
  for (kint e = FIRST_SUB_FACE; e <= last; ++e) {
    kint *x = t.face_entries + 4 * (e - 1);
    if (x[0] <= 0) continue;
    Corners f = corners(x);
    if (!f.holds(REMOVED)) continue;
    // The corners must be copied first: once this word is zero, neither the first nor the third
    // vertex can be worked out from the entry.
    x[0] = 0;
    if (f.s == REMOVED) f.s = KEPT;
    if (f.l == REMOVED) f.l = KEPT;
    if (f.m == REMOVED) f.m = KEPT;
    kint is_new = 0, index = 0;
    bdarfa(k, f.s, f.l, f.m, t.face_head_count, t.face_entries, t.face_heads, t.face_count, t.face_capacity,
           t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity, is_new, index);
    if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return false;
  }
  return true;
}

}  // namespace qv::tetra
