/*
 * Numbers the subdomains of a tetrahedral mesh by giving the shared flood walk a wall test on the
 * face table, then turns each recorded bounding face outwards. The whole-mesh entry clears the
 * records, runs the walk, translates its outcome into errors and messages, and finally counts the
 * elements left uncoloured. The other entry floods from one given seed.
 */
#include "tetra/kernel/recovery/tet_tag_components.h"

#include <utility>

#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/mesh/tet_components.h"

namespace qv::tetra {
namespace {

// The shared walk records a wall face seen from inside; these records face
// out of their subdomain.
void turn_out(kint *face_records, kint n) {
  // Exchanging two vertices reverses the face, so 5, 8, 9 becomes 5, 9, 8. The callers zero the
  // records beforehand, and one whose first two words are still zero is left alone.
  if (face_records[3 * n - 3] != 0 || face_records[3 * n - 2] != 0)
    std::swap(face_records[3 * n - 2], face_records[3 * n - 1]);
}

}  // namespace

kint tet_flood_tag_component(kint k, kint *elem_vertices, kint *elem_neighbours, kint *stack, kint *colour,
                             kint *face_records, kint vertex_offset, kint, const kint *face_entries,
                             const kint *face_heads, kint face_head_count, kint, kint seed, kint value,
                             kint &visited) {
  const tet_wall_test wall{tet_lookup_boundary_face, face_head_count, "marcoc"};
  face_records[3 * value - 3] = face_records[3 * value - 2] = face_records[3 * value - 1] = 0;
  const kint next = tet_flood_subdomain(k, elem_vertices, elem_neighbours, stack, colour, face_records, vertex_offset,
                                        nullptr, face_entries, face_heads, nullptr, nullptr, seed, value, visited, wall);
  turn_out(face_records, value);
  return next;
}

void tet_tag_components(kint k, kint *stack, kint *colour, const kint *vertex_elem, kint *elem_vertices,
                        kint *elem_neighbours, kint, kint ne, kint, kint *face_records, kint max_components,
                        kint vertex_offset, const kint *face_entries, const kint *face_heads, kint face_head_count,
                        kint, kint &n_components) {
  KernelRecord &r = tet_sd_record(k);
  const tet_wall_test wall{tet_lookup_boundary_face, face_head_count, "marcoc"};
  for (kint n = 1; n <= 3 * max_components; ++n) face_records[n - 1] = 0;
  kint count = 0, stopped = 0;
  tet_number_subdomains(k, stack, colour, vertex_elem, elem_vertices, elem_neighbours, ne, face_records,
                        max_components, vertex_offset, face_entries, face_heads, wall, count, stopped);
  // A stop with some subdomains already numbered means the limit was reached. With none numbered,
  // the error is already set and must not be overwritten.
  if (stopped) {
    if (count == 0) return;  // 3109, raised by the walk
    kw::CODERR(r) = 3123;
    kw::LERROR(r) = 1;
    kw::INDERR(r)[0] = max_components;
    prierr(k, 3, -1);
    return;
  }
  // On each return up to this one n_components keeps the caller's value.
  if (kw::LERROR(r) || kw::LPLMEM(r)) return;
  if (kw::IMPRE(r) < 0) {
    kw::INDERR(r)[0] = count;
    prierr_number(k, 5, 5028);
    kw::INDERR(r)[0] = kw::INDERR(r)[1] = count;
    prierr_number(k, 5, 5029);
  } else if (count > 1 && kw::IMPREA(r) > 4) {
    kw::INDERR(r)[0] = kw::INDERR(r)[1] = count;
    prierr_number(k, 5, 5029);
  }
  for (kint n = 1; n <= count; ++n) turn_out(face_records, n);
  n_components = count;
  kint unreached = 0;
  // The colour array is read at the element number itself, without the shift by one used for the
  // records; -1 marks an element the walk did not reach.
  for (kint e = 1; e <= ne; ++e) unreached += colour[e] == -1;
  if (unreached > 0) {
    kw::CODERR(r) = 3102;
    kw::LERROR(r) = 1;
    kint *inderr = kw::INDERR(r);
    inderr[0] = 0;
    // With 100 elements and 5 unreached this word is 106. The error is raised after n_components
    // and the records have been filled.
    inderr[1] = unreached + ne + 1;
    inderr[2] = unreached;
    inderr[3] = count;
  }
}

}  // namespace qv::tetra
