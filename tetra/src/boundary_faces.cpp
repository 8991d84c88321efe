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
