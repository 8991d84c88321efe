#include "boundary_faces.h"

#include <algorithm>
#include <array>

#include "m_global_sd.h"
#include "prierr.h"
#include "qv_memory.h"
#include "tetra_session.h"

namespace {

using Face = std::array<std::int64_t, 3>;

Face sorted_face(std::int64_t a, std::int64_t b, std::int64_t c) {
  Face f{a, b, c};
  std::sort(f.begin(), f.end());
  return f;
}

// Lexicographic order, written out: the library exports nothing of std.
bool face_less(const Face &a, const Face &b) {
  if (a[0] != b[0]) return a[0] < b[0];
  if (a[1] != b[1]) return a[1] < b[1];
  return a[2] < b[2];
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

  // The faces of the live elements, sorted for lookup.
  qv::unique_block<Face> mesh_faces(qv::alloc_array<Face>(4 * std::max<std::int64_t>(nt, 1)));
  if (!mesh_faces) {
    r.m_utvor4.LPLMEM = true;
    missing = 1;
    return;
  }
  std::int64_t count = 0;
  for (std::int64_t t = 0; t < nt; ++t) {
    const std::int64_t *v = session->tetras + 4 * t;
    if (v[0] <= 0) continue;
    mesh_faces.get()[count++] = sorted_face(v[1], v[2], v[3]);
    mesh_faces.get()[count++] = sorted_face(v[0], v[2], v[3]);
    mesh_faces.get()[count++] = sorted_face(v[0], v[1], v[3]);
    mesh_faces.get()[count++] = sorted_face(v[0], v[1], v[2]);
  }
  Face *begin = mesh_faces.get(), *end = begin + count;
  std::sort(begin, end, face_less);

  std::int64_t absent = 0;
  for (std::int64_t f = 0; f < nf; ++f) {
    const std::int64_t *v = faces + 3 * f;
    if (v[2] == 0) continue;
    const Face face = sorted_face(v[0], v[1], v[2]);
    if (std::binary_search(begin, end, face, face_less)) continue;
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

std::int64_t tet_count_missing_input_faces(const std::int64_t &k, const std::int64_t *faces, std::int64_t nf,
                                           const std::int64_t *tetras, std::int64_t nt) {
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  // Open addressing over the triangles (power-of-two table, at most half
  // full): the slot holds the record number + 1, found marks the record.
  std::int64_t triangles = 0;
  for (std::int64_t f = 0; f < nf; ++f) triangles += faces[3 * f + 2] != 0;
  std::int64_t size = 16;
  while (size < 2 * triangles) size *= 2;
  qv::unique_block<std::int64_t> slots(qv::alloc_array<std::int64_t>(size));
  qv::unique_block<unsigned char> found(qv::alloc_array<unsigned char>(std::max<std::int64_t>(nf, 1)));
  if (!slots || !found) return -1;
  auto slot_of = [&](const Face &face) {
    const std::uint64_t h = static_cast<std::uint64_t>(face[0]) * 0x9E3779B97F4A7C15ull ^
                            static_cast<std::uint64_t>(face[1]) * 0xC2B2AE3D27D4EB4Full ^
                            static_cast<std::uint64_t>(face[2]) * 0x165667B19E3779F9ull;
    return static_cast<std::int64_t>((h ^ (h >> 29)) & static_cast<std::uint64_t>(size - 1));
  };
  auto face_of = [&](std::int64_t f) { return sorted_face(faces[3 * f], faces[3 * f + 1], faces[3 * f + 2]); };
  for (std::int64_t f = 0; f < nf; ++f) {
    if (faces[3 * f + 2] == 0) continue;
    const Face face = face_of(f);
    std::int64_t i = slot_of(face);
    while (slots.get()[i] != 0 && face_of(slots.get()[i] - 1) != face) i = (i + 1) & (size - 1);
    if (slots.get()[i] == 0) slots.get()[i] = f + 1;
    else found.get()[f] = 1;  // given twice: its first copy stands for it
  }
  for (std::int64_t t = 0; t < nt; ++t) {
    const std::int64_t *v = tetras + 4 * t;
    if (v[0] <= 0) continue;
    for (int o = 0; o < 4; ++o) {
      const Face face = sorted_face(v[(o + 1) % 4], v[(o + 2) % 4], v[(o + 3) % 4]);
      for (std::int64_t i = slot_of(face); slots.get()[i] != 0; i = (i + 1) & (size - 1))
        if (face_of(slots.get()[i] - 1) == face) {
          found.get()[slots.get()[i] - 1] = 1;
          break;
        }
    }
  }
  std::int64_t absent = 0;
  for (std::int64_t f = 0; f < nf; ++f) {
    if (faces[3 * f + 2] == 0 || found.get()[f]) continue;
    if (++absent > 11) continue;
    r.m_utvor5.INDERR(1) = faces[3 * f];
    r.m_utvor5.INDERR(2) = faces[3 * f + 1];
    r.m_utvor5.INDERR(3) = faces[3 * f + 2];
    r.m_utvor1.CODERR = 3019;
    prierr(k, 3, -1);
    r.m_utvor1.CODERR = 0;
  }
  return absent;
}
