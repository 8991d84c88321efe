#include "tetra/src/boundary_faces.h"

#include <algorithm>
#include <array>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "common/support/qv_memory.h"
#include "tetra/src/tetra_session.h"

namespace {

using Face = std::array<std::int64_t, 3>;

Face sorted_face(std::int64_t a, std::int64_t b, std::int64_t c) {
  Face f{a, b, c};
  std::sort(f.begin(), f.end());
  return f;
}

void announce(const std::int64_t &k, qv::tetra::KernelRecord &r, std::int64_t number, std::int64_t value) {
  r.m_utvor5.INDERR(1) = value;
  r.m_utvor1.CODERR = 0;
  prierr(k, 3, number);
}

}  // namespace

void tet_check_boundary_faces_present(const std::int64_t &k, std::int64_t *faces, std::int64_t &nf,
                                      std::int64_t &voffset, std::int64_t &missing) {
  (void)voffset;
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  const quorvane_tetra_session_t *session = tet_session_in_slot(k);
  const std::int64_t nt = session && session->tetras ? session->nt : 0;
  announce(k, r, 3300, nf);
  r.m_utvor4.LERROR = false;

  // The triangles in a table by their sorted vertices (open addressing, a
  // power of two at most half full; a slot holds the record number + 1),
  // then every face of every live element looked up in it: memory in the
  // order of the triangles, not of the elements.
  std::int64_t triangles = 0;
  for (std::int64_t f = 0; f < nf; ++f) triangles += faces[3 * f + 2] != 0;
  std::int64_t size = 16;
  while (size < 2 * triangles) size *= 2;
  qv::unique_block<std::int64_t> slots(qv::alloc_array<std::int64_t>(size));
  qv::unique_block<unsigned char> found(qv::alloc_array<unsigned char>(std::max<std::int64_t>(nf, 1)));
  if (!slots || !found) {
    r.m_utvor4.LPLMEM = true;
    missing = 1;
    return;
  }
  std::int64_t *slot = slots.get();
  unsigned char *seen = found.get();
  const auto face_of = [&](std::int64_t f) { return sorted_face(faces[3 * f], faces[3 * f + 1], faces[3 * f + 2]); };
  const auto first_slot = [&](const Face &face) {
    std::uint64_t h = static_cast<std::uint64_t>(face[0]) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(face[1]) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<std::uint64_t>(face[2]) * 0x165667B19E3779F9ull;
    return static_cast<std::int64_t>((h ^ (h >> 29)) & static_cast<std::uint64_t>(size - 1));
  };
  for (std::int64_t f = 0; f < nf; ++f) {
    if (faces[3 * f + 2] == 0) continue;
    const Face face = face_of(f);
    std::int64_t i = first_slot(face);
    while (slot[i] != 0 && face_of(slot[i] - 1) != face) i = (i + 1) & (size - 1);
    if (slot[i] == 0)
      slot[i] = f + 1;
    else
      seen[f] = 1;  // given twice: its first copy answers for it
  }
  for (std::int64_t t = 0; t < nt; ++t) {
    const std::int64_t *v = session->tetras + 4 * t;
    if (v[0] <= 0) continue;
    for (int o = 0; o < 4; ++o) {
      const Face face = sorted_face(v[(o + 1) % 4], v[(o + 2) % 4], v[(o + 3) % 4]);
      for (std::int64_t i = first_slot(face); slot[i] != 0; i = (i + 1) & (size - 1))
        if (face_of(slot[i] - 1) == face) {
          seen[slot[i] - 1] = 1;
          break;
        }
    }
  }

  std::int64_t absent = 0;
  for (std::int64_t f = 0; f < nf; ++f) {
    const std::int64_t *v = faces + 3 * f;
    if (v[2] == 0 || seen[f]) continue;
    ++absent;
    r.m_utvor5.INDERR(1) = v[0];
    r.m_utvor5.INDERR(2) = v[1];
    r.m_utvor5.INDERR(3) = v[2];
    r.m_utvor1.CODERR = 3019;
    prierr(k, 3, -1);
    r.m_utvor1.CODERR = 0;
  }
  if (absent > 0) r.m_utvor4.LERROR = true;
  announce(k, r, 3301, absent);
  missing = r.m_utvor4.LERROR ? 1 : 0;
}
