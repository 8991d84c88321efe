/*
 * Replaces the shell of an edge by the configuration the caller has chosen. A shell of four goes
 * straight through the ring functions; those of five and six are handed to the shell update
 * functions with a copy of the list, so that the caller's L escapes their rewrite. For six, the
 * general entry first records the ring, then picks the class by the value of CONFIG.
 */
#include "tetra/kernel/operators/tet_swap_update.h"

#include "tetra/kernel/mesh/tet_ring_surgery.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_drivers.h"

namespace qv::tetra {

void tet_swap_update_4_4(const kint &, const kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                         kint *NEIG, kint *VELEM) {
  ring::Shell sh;
  // A list that cannot be gathered ends the call before write, and the caller is not told.
  if (!ring::gather(ELEM, NEIG, L, 4, EDGE[0], EDGE[1], sh)) return;
  // Four elements replace four, so the count handed to write is a local that is thrown away.
  kint ne = 0;
  ring::write(sh, ring::ring4(CONFIG), 4, 1, ELEM, NEIG, VELEM, ne);
}

// The shell updates less their list rewrite.
void tet_swap_update_5_6(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                         kint *NEIG, kint &NE, kint *VELEM) {
  kint list[5] = {L[0], L[1], L[2], L[3], L[4]};
  tet_shell_update_5_6(k, list, CONFIG, EDGE, ELEM, NEIG, NE, VELEM);
}

void tet_swap_update_6_8_fan(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                             kint *NEIG, kint &NE, kint *VELEM) {
  kint list[6] = {L[0], L[1], L[2], L[3], L[4], L[5]};
  tet_shell_update_6_8_fan(k, list, CONFIG, EDGE, ELEM, NEIG, NE, VELEM);
}

void tet_swap_update_6_8_central(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE,
                                 kint *ELEM, kint *NEIG, kint &NE, kint *VELEM) {
  kint list[6] = {L[0], L[1], L[2], L[3], L[4], L[5]};
  tet_shell_update_6_8_central(k, list, CONFIG, EDGE, ELEM, NEIG, NE, VELEM);
}

void tet_swap_update_6_8_zigzag_a(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE,
                                  kint *ELEM, kint *NEIG, kint &NE, kint *VELEM) {
  kint list[6] = {L[0], L[1], L[2], L[3], L[4], L[5]};
  tet_shell_update_6_8_zigzag_a(k, list, CONFIG, EDGE, ELEM, NEIG, NE, VELEM);
}

void tet_swap_update_6_8_zigzag_b(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE,
                                  kint *ELEM, kint *NEIG, kint &NE, kint *VELEM) {
  kint list[6] = {L[0], L[1], L[2], L[3], L[4], L[5]};
  tet_shell_update_6_8_zigzag_b(k, list, CONFIG, EDGE, ELEM, NEIG, NE, VELEM);
}

void tet_swap_update_6_8(const kint &k, kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM, kint *NEIG,
                         kint &NE, kint *VELEM) {
  // Must come first: it rewrites L, and the function chosen below copies the list as it then
  // stands.
  tet_shell6_record_ring(k, ELEM, NEIG, L, EDGE[0], EDGE[1]);
  // Bounds are tested upwards, so 7 goes to central, 10 to zigzag_a and 12 to zigzag_b. There is
  // no range check: 0 would go to fan and 15 to zigzag_b.
  if (CONFIG <= 6)
    tet_swap_update_6_8_fan(k, L, CONFIG, EDGE, ELEM, NEIG, NE, VELEM);
  else if (CONFIG <= 8)
    tet_swap_update_6_8_central(k, L, CONFIG, EDGE, ELEM, NEIG, NE, VELEM);
  else if (CONFIG <= 11)
    tet_swap_update_6_8_zigzag_a(k, L, CONFIG, EDGE, ELEM, NEIG, NE, VELEM);
  else
    tet_swap_update_6_8_zigzag_b(k, L, CONFIG, EDGE, ELEM, NEIG, NE, VELEM);
}

}  // namespace qv::tetra
