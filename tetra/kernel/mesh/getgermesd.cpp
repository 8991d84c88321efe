/*
 * Enters the listed triangles in a hash table keyed by the sum of their vertex numbers, then looks
 * up each subdomain's seed face there and overwrites its description with the result. The table
 * must be complete before the first lookup, and the caller supplies its storage. Errors travel
 * through the session record: a repeated triangle is flagged and the work goes on, while a vertex
 * out of range ends the call with the descriptions untouched.
 */
#include "tetra/kernel/mesh/getgermesd.h"

#include <algorithm>
#include <array>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/messages/session_hooks.h"
#include "tetra/kernel/messages/units.h"

namespace {

constexpr std::int64_t kReportedDuplicates = 31;

void report(const std::int64_t &k, qv::tetra::KernelRecord &r, std::int64_t code,
            const std::array<std::int64_t, 3> &sorted) {
  // The error indices are stored as smallest, largest, middle, the order in which the table's key
  // words come first.
  r.m_utvor5.INDERR(1) = sorted[0];
  r.m_utvor5.INDERR(2) = sorted[2];
  r.m_utvor5.INDERR(3) = sorted[1];
  r.m_utvor1.CODERR = code;
  r.m_utvor4.LERROR = true;
  prierr(k, 1, -1);
}

// +1 when the seed lists the triangle's vertices in its cyclic order.
std::int64_t orientation(const std::int64_t *s, const std::int64_t *f) {
  if (s[0] == f[0] && s[1] == f[1]) return 1;
  if (f[0] == s[1]) {
    if (s[2] == f[1]) return 1;
    if (f[0] != s[2]) return -1;
  } else if (f[0] != s[2]) {
    return -1;
  }
  return s[0] == f[1] ? 1 : -1;
}

}  // namespace

void getgermesd(const std::int64_t &k, std::int64_t &nsd, std::int64_t &nvfix, std::int64_t &nfaces,
                std::int64_t *faces, std::int64_t *descriptions, std::int64_t *entries, std::int64_t *heads) {
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  std::fill(entries, entries + 3 * std::max<std::int64_t>(nfaces, 0), 0);
  std::fill(heads, heads + 3 * std::max<std::int64_t>(nvfix, 0), 0);

  std::int64_t count = 0, duplicates = 0;
  for (std::int64_t t = 0; t < nfaces; ++t) {
    const std::int64_t *f = faces + 3 * t;
    if (f[2] == 0) continue;  // an edge record
    // Sorting works on a copy because the listed order is needed later for the orientation.
    std::array<std::int64_t, 3> v{f[0], f[1], f[2]};
    std::sort(v.begin(), v.end());
    // heads holds 3 nvfix sums: an index above nvfix would leave it.
    if (v[0] < 1 || v[2] > nvfix) {
      report(k, r, 1002, v);
      return;
    }
    const std::int64_t sum = v[0] + v[1] + v[2];
    // Within one sum, the smallest and largest vertex fix the middle one, so two words identify a
    // triangle. (7, 2, 5) has sum 14, goes through heads[13] and is stored as (2, 7, next).
    std::int64_t e = heads[sum - 1];
    while (e != 0 && !(entries[3 * (e - 1)] == v[0] && entries[3 * (e - 1) + 1] == v[2]))
      e = entries[3 * (e - 1) + 2];
    if (e != 0) {
      if (++duplicates <= kReportedDuplicates) report(k, r, 1000, v);
      continue;
    }
    ++count;
    entries[3 * (count - 1)] = v[0];
    entries[3 * (count - 1) + 1] = v[2];
    // New entries go to the front of their chain. Entries are numbered from 1 so that 0 can end
    // it.
    entries[3 * (count - 1) + 2] = heads[sum - 1];
    heads[sum - 1] = count;
  }

  for (std::int64_t j = 0; j < nsd; ++j) {
    std::int64_t *d = descriptions + 3 * j;
    // Copied because the description is overwritten before the orientation is worked out from the
    // seed.
    const std::int64_t seed[3] = {d[0], d[1], d[2]};
    // A seed off the fixed vertices (the recovery road's, which keep the
    // box's numbering) names no triangle: its sum would read past the heads.
    if (std::min({seed[0], seed[1], seed[2]}) < 1 || std::max({seed[0], seed[1], seed[2]}) > nvfix) {
      d[0] = d[1] = d[2] = 0;
      continue;
    }
    // The lookup call carries no seed argument; the three vertices are placed in the record
    // beforehand.
    r.m_farski.IF1 = seed[0];
    r.m_farski.IF2 = seed[1];
    r.m_farski.IF3 = seed[2];
    const tet_session_hooks *hooks = tet_session_hooks_in_use();
    const std::int64_t u = hooks && hooks->face_hash_lookup ? hooks->face_hash_lookup(k, entries, heads)
                                                            : qv::tetra::tet_face_hash_lookup(k, entries, heads);
    if (u < 1 || u > count) {
      d[0] = d[1] = d[2] = 0;
      continue;
    }
    // Entry u is the u-th triangle entered: find its record.
    std::int64_t seen = 0, t = 0;
    for (; t < nfaces; ++t) {
      if (faces[3 * t + 2] == 0) continue;
      std::array<std::int64_t, 3> v{faces[3 * t], faces[3 * t + 1], faces[3 * t + 2]};
      std::sort(v.begin(), v.end());
      const std::int64_t *e = entries + 3 * seen;
      if (seen < count && e[0] == v[0] && e[1] == v[2]) {
        if (++seen == u) break;
      }
    }
    d[0] = 3;
    // This is the entry number, not the position in faces: edge records and repeats are not
    // counted, so a triangle listed after one edge record and one other triangle is entry 2.
    d[1] = u;
    d[2] = orientation(seed, faces + 3 * t);
  }

  // The total also counts the repeats beyond the reporting limit.
  if (r.m_utvor1.IMPRE < 0 && duplicates > 0)
    tet_unit_write(k, r.m_utvor1.IMPRIM, KernelLine().integer(duplicates).text(" MULTIPLE FACETS").view());
}
