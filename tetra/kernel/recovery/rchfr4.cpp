/*
 * Runs the component search rchfr3 with walls looked up in the recovery mode's boundary face
 * table, passing null for four of its arguments and handing mode and failed straight through.
 */
#include "tetra/kernel/recovery/rchfr4.h"

#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/mesh/tet_components.h"

namespace qv::tetra {

void rchfr4(kint k, kint *stack, kint *colour, kint *elem_vertices, kint *elem_neighbours, kint, kint ne, kint seed,
            kint, const kint *face_entries, const kint *face_heads, kint face_head_count, kint, kint &mode,
            kint &failed) {
  const tet_wall_test wall{tet_lookup_boundary_face, face_head_count, "marcoc"};
  rchfr3(k, stack, colour, elem_vertices, elem_neighbours, nullptr, ne, seed, nullptr, face_entries, face_heads,
         nullptr, nullptr, mode, failed, wall);
}

}  // namespace qv::tetra
