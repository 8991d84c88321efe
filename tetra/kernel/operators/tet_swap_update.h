#ifndef QV_TETRA_TET_SWAP_UPDATE_H
#define QV_TETRA_TET_SWAP_UPDATE_H

// Topology of an edge-removal swap: the shell L of the edge EDGE = (a, b)
// replaced by the elements of the chosen triangulation of its ring, every
// link, back link and VELEM entry kept right. Configurations: ring of 4,
// 1 = diagonal r1-r3, 2 = r2-r4; ring of 5, fan from rk; ring of 6, fans
// 1..6, central triangles 7, 8, zigzags 9..11 and 12..14. Rings of 4 and 5
// take the list in either direction, rows in any order; the ring of 6 takes
// the list prepared by tet_shell6_record_ring. No test of validity or room:
// the caller has chosen the configuration and made room for NE + 2.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_swap_update_4_4(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                         kint *NEIG, kint *VELEM);
// NE + 1.
void tet_swap_update_5_6(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                         kint *NEIG, kint &NE, kint *VELEM);
// NE + 2; each takes the configurations of its class.
void tet_swap_update_6_8_fan(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                             kint *NEIG, kint &NE, kint *VELEM);
void tet_swap_update_6_8_central(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE,
                                 kint *ELEM, kint *NEIG, kint &NE, kint *VELEM);
void tet_swap_update_6_8_zigzag_a(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE,
                                  kint *ELEM, kint *NEIG, kint &NE, kint *VELEM);
void tet_swap_update_6_8_zigzag_b(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE,
                                  kint *ELEM, kint *NEIG, kint &NE, kint *VELEM);

// The ring of six recorded (tet_shell6_record_ring, L rewritten) and the
// configuration 1..14 built by its class's update.
void tet_swap_update_6_8(const kint &k, kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM, kint *NEIG,
                         kint &NE, kint *VELEM);

}  // namespace qv::tetra

#endif
