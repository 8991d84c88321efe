/*
 * Fills the boundary face table and its hash chains, either by compacting the table in place or,
 * when face_count is not positive, by reading the input hash. In both cases append numbers the
 * faces from 1 and hangs each at the head of the chain of its vertex sum. face_count is written at
 * the very end, so a stop at a corner face leaves it as it was.
 */
#include "tetra/kernel/recovery/rembdf.h"

#include <cstring>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/recovery/pcierr.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

// pcierr sets CODERR back to 0, and the tag goes into NAMERR after the message, so LERROR and
// NAMERR are what remain for the caller.
void corner_face(kint k, kint lo, kint hi, kint middle, const char *tag) {
  KernelRecord &r = tet_sd_record(k);
  if (kw::IMPRE(r) < 0)
    tet_unit_write(k, KernelUnits::kStandardOutput,
                   KernelLine().text(" --------------- ").integer(lo).integer(hi).integer(middle).view());
  kw::CODERR(r) = 23602;
  pcierr(k, 3, -1);
  std::memcpy(kw::NAMERR(r), tag, 8);
  kw::LERROR(r) = 1;
}

}  // namespace

void rembdf(kint k, const kint *, const kint *, const kint *face_entries_in, const kint *face_heads_in, const kint *,
            kint *face_entries, kint *face_heads, kint face_head_count, kint &face_count) {
  for (kint s = 0; s < face_head_count; ++s) face_heads[s] = 0;
  kint kept = 0;
  auto append = [&](kint lo, kint hi, kint sum) {
    const kint n = ++kept, slot = sum % face_head_count;
    face_entries[4 * n - 4] = lo;
    face_entries[4 * n - 3] = hi;
    face_entries[4 * n - 2] = sum;
    face_entries[4 * n - 1] = face_heads[slot];
    face_heads[slot] = n;
  };
  if (face_count > 0) {
    for (kint n = 1; n <= face_count; ++n) {
      const kint lo = face_entries[4 * n - 4];
      if (lo <= 0) continue;
      const kint hi = face_entries[4 * n - 3], sum = face_entries[4 * n - 2];
      // lo is the smallest vertex, so this one test covers the three corners.
      if (lo < 9) {
        corner_face(k, lo, hi, sum - lo - hi, "REMBDF01");
        return;
      }
      append(lo, hi, sum);  // kept <= n, so the move never overtakes its source
    }
  } else {
    for (kint s = 1; s <= face_head_count; ++s) {
      for (kint n = face_heads_in[s - 1]; n != 0; n = face_entries_in[3 * n - 1]) {
        const kint lo = face_entries_in[3 * n - 3], hi = face_entries_in[3 * n - 2];
        if (lo < 9) {
          corner_face(k, lo, hi, s - lo - hi, "REMBDF02");
          return;
        }
        append(lo, hi, s);
      }
    }
  }
  face_count = kept;
}

}  // namespace qv::tetra
