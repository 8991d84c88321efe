/*
 * Links the flat element pairs of a re-triangulated polygon to one another and to the elements on
 * both sides. Pairs are matched by equal face keys, each wall edge then claims a face still free,
 * all pair faces are checked, and only then are the side elements written. Zero in NEIG marks a
 * free face, so the caller must clear those slots and link face 4 within each pair beforehand.
 */
#include "tetra/kernel/recovery/tet_flat_pairs.h"

#include <algorithm>

namespace qv::tetra {
namespace {

// The face of ROW opposite slot J, as (smallest, largest, sum).
void face_key(const kint *row, int j, kint key[3]) {
  kint f[3], c = 0;
  for (int q = 0; q < 4; ++q)
    if (q != j) f[c++] = row[q];
  // These three values fix the triple whatever its order, the middle id being the remainder: (7,
  // 3, 5) gives (3, 7, 15).
  key[0] = std::min({f[0], f[1], f[2]});
  key[1] = std::max({f[0], f[1], f[2]});
  key[2] = f[0] + f[1] + f[2];
}

}  // namespace

bool tet_glue_flat_pairs(kint *ELEM, kint *NEIG, kint NE0, kint NE, const kint *WALLS, const kint *SIDES,
                         kint N, kint *FOUND) {
  const auto row = [&](kint e) { return ELEM + 4 * (e - 1); };
  const auto nrow = [&](kint e) { return NEIG + 4 * (e - 1); };
  // The twins list the triangle with slots 2 and 3 exchanged.
  static constexpr int kTwin[3] = {0, 2, 1};
  for (kint e1 = NE0 + 1; e1 <= NE; e1 += 2)
    for (int j = 0; j < 3; ++j) {
      if (nrow(e1)[j] != 0) continue;
      kint a[3];
      face_key(row(e1), j, a);
      bool glued = false;
      for (kint o = NE0 + 1; o <= NE && !glued; o += 2) {
        if (o == e1) continue;
        for (int i = 0; i < 3 && !glued; ++i) {
          if (nrow(o)[i] != 0) continue;
          kint b[3];
          face_key(row(o), i, b);
          if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) continue;
          nrow(e1)[j] = o, nrow(o)[i] = e1;
          // With apex p, pair 11, 12 on (4, 7, 9) and pair 13, 14 on (7, 4, 5) share (4, 7, p), so
          // j = i = 2. Elements 11 and 13 are linked in slot 2, their twins 12 and 14 in slot 1.
          nrow(e1 + 1)[kTwin[j]] = o + 1, nrow(o + 1)[kTwin[i]] = e1 + 1;
          glued = true;
        }
      }
    }
  for (kint i = 0; i < N; ++i) {
    const kint x = WALLS[2 * i], y = WALLS[2 * i + 1];
    kint found = 0;
    for (kint e1 = NE0 + 1; e1 <= NE && found == 0; e1 += 2) {
      const kint *v = row(e1);
      int third = -1, hits = 0;
      for (int j = 0; j < 3; ++j) {
        if (v[j] == x || v[j] == y)
          ++hits;
        else
          third = j;
      }
      // The wall edge lies in the face opposite the third vertex. That face must still be free, so
      // a nonzero side stored there keeps a repeated wall from claiming it again.
      if (hits == 2 && nrow(e1)[third] == 0) found = e1;
    }
    if (found == 0) return false;
    FOUND[i] = found;
    const kint *v = row(found);
    for (int j = 0; j < 3; ++j)
      if (v[j] != x && v[j] != y) {
        nrow(found)[j] = SIDES[2 * i];
        const kint *w = row(found + 1);
        for (int q = 0; q < 3; ++q)
          if (w[q] == v[j]) nrow(found + 1)[q] = SIDES[2 * i + 1];
      }
  }
  // Slot 3 is tested too. On failure the pair rows keep whatever links they have received.
  for (kint e = NE0 + 1; e <= NE; ++e)
    for (int j = 0; j < 4; ++j)
      if (nrow(e)[j] <= 0) return false;
  for (kint i = 0; i < N; ++i) {
    nrow(SIDES[2 * i])[3] = FOUND[i];
    nrow(SIDES[2 * i + 1])[3] = FOUND[i] + 1;
  }
  return true;
}

}  // namespace qv::tetra
