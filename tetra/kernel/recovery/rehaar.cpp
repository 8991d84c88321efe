/*
 * Rebuilds the boundary edge table in two steps: the input hash chains are copied, then each
 * listed edge that was cut is unlinked and its pieces are linked in. Table entries hold the
 * smaller vertex, the vertex sum and the next entry, chained by the sum modulo the head count.
 * edge_count is set to 0 at the start and to the real count at the end, so an early return leaves
 * it at 0.
 */
#include "tetra/kernel/recovery/rehaar.h"

#include <algorithm>
#include <cstring>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/recovery/pcierr.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

void table_full(kint k, kint capacity) {
  KernelRecord &r = tet_sd_record(k);
  // The code, the capacity and the name are filled before pcierr, which prints them.
  kw::CODERR(r) = 23600;
  kw::INDERR(r)[0] = capacity;
  std::memcpy(kw::NAMERR(r), "REHAAR  ", 8);
  pcierr(k, 3, -1);
  kw::LPLMEM(r) = 1;
}

}  // namespace

void rehaar(kint k, const kint *edge_entries_in, const kint *edge_heads_in, kint edge_head_count, kint,
            kint *edge_entries, kint *edge_heads, kint &edge_count, kint edge_capacity, kint listed_count,
            const kint *chain_ends, const kint *edge_order, const kint *chain_points) {
  KernelRecord &r = tet_sd_record(k);
  const kint he = edge_head_count;
  edge_count = 0;
  for (kint s = 0; s < he; ++s) edge_heads[s] = 0;
  kint written = 0;
  for (kint s = 1; s <= he; ++s) {
    kint link = 0;
    for (kint n = edge_heads_in[s - 1]; n != 0; n = edge_entries_in[2 * n - 1]) {
      if (written == edge_capacity) {
        table_full(k, edge_capacity);
        return;
      }
      const kint f = edge_entries_in[2 * n - 2];
      const kint m = ++written;
      edge_entries[3 * m - 3] = std::min(f, s - f);
      edge_entries[3 * m - 2] = s;
      edge_entries[3 * m - 1] = link;
      link = m;
    }
    // The sums 1 to he fall in different slots (he itself in slot 0), so a whole chain can be hung
    // at once without looking for an earlier one.
    if (link != 0) edge_heads[s % he] = link;
  }
  auto link_in = [&](kint m, kint u, kint v) {
    const kint sum = u + v;
    edge_entries[3 * m - 3] = std::min(u, v);
    edge_entries[3 * m - 2] = sum;
    edge_entries[3 * m - 1] = edge_heads[sum % he];
    edge_heads[sum % he] = m;
  };
  for (kint i = 1; i <= listed_count; ++i) {
    const kint g = edge_order[i - 1];
    const kint a = chain_ends[2 * g - 2], b = chain_ends[2 * g - 1];
    const kint pieces = chain_points[2 * i - 2], p = chain_points[2 * i - 1];
    // The entry of (a, b) and the word that links to it.
    kint *from = &edge_heads[(a + b) % he];
    while (*from != 0 && !(edge_entries[3 * *from - 3] == std::min(a, b) && edge_entries[3 * *from - 2] == a + b))
      from = &edge_entries[3 * *from - 1];
    const kint entry = *from;
    if (entry == 0) {
      if (kw::IMPRE(r) < 0)
        tet_unit_write(k, KernelUnits::kStandardOutput,
                       KernelLine().text(" pas trouve, somme nulle ou liens ").integer(a).integer(b).view());
      std::memcpy(kw::NAMERR(r), "REHAAR  ", 8);
      kw::LERROR(r) = 1;
      return;
    }
    if (pieces == 1) continue;
    // The first piece reuses the old entry: 3 pieces of (7, 9) with p = 50 put (7, 50) there and
    // add (50, 51) and (51, 9), two new entries.
    if (pieces >= 2 && written + pieces - 1 > edge_capacity) {
      table_full(k, edge_capacity);
      return;
    }
    *from = edge_entries[3 * entry - 1];
    // Already unlinked: the entry can no longer be found but still counts in edge_count.
    if (pieces <= 0) continue;
    link_in(entry, a, p);
    for (kint j = 2; j <= pieces; ++j) link_in(++written, p + j - 2, j == pieces ? b : p + j - 1);
  }
  edge_count = written;
}

}  // namespace qv::tetra
