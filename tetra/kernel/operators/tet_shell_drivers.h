#ifndef QV_TETRA_TET_SHELL_DRIVERS_H
#define QV_TETRA_TET_SHELL_DRIVERS_H

// Removing an edge (a, b) through its shell of three to six elements: an
// evaluator chooses a triangulation of the ring, an update writes it. The
// updates produce the elements of tet_swap_update.h and also remove the
// edges of shells of three; those of rings of 5 and 6 rewrite list
// positions with a-side elements that together hold every new edge, so a
// driver can ask whether a target edge now exists.

#include "tetra/kernel/state/state_fields.h"
#include "tetra/kernel/state/tet_status_word.h"

namespace qv::tetra {

// The ring of 3: S1 := (r2, r1, r3, a), S2 := (b, r2, r1, r3), S3 deleted
// (first vertex 0); NE unchanged.
void tet_shell_update_3_2(const kint &k, const kint *L, const kint *EDGE, kint *ELEM, kint *NEIG,
                          const kint &NE, kint *VELEM);
void tet_shell_update_4_4(const kint &k, const kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                          kint *NEIG, kint *VELEM);
// List position 3 := the a-side element of the fan's middle triangle.
void tet_shell_update_5_6(const kint &k, kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM, kint *NEIG,
                          kint &NE, kint *VELEM);
// The list prepared by tet_shell6_record_ring. Positions rewritten: fan
// and zigzag a 3 and 5, central 3, zigzag b 1 and 5.
void tet_shell_update_6_8_fan(const kint &k, kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                              kint *NEIG, kint &NE, kint *VELEM);
void tet_shell_update_6_8_central(const kint &k, kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                                  kint *NEIG, kint &NE, kint *VELEM);
void tet_shell_update_6_8_zigzag_a(const kint &k, kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                                   kint *NEIG, kint &NE, kint *VELEM);
void tet_shell_update_6_8_zigzag_b(const kint &k, kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                                   kint *NEIG, kint &NE, kint *VELEM);

// The recovery's driver: STATUS STABLE, AVANCE or EXISTE (the target edge
// TARGET = (w, A) is an edge of a new element). Needs 2m + NE <= NEMAX.
// EENT, EHEAD, NEHEAD and UNUSED go to the evaluators.
void modcoq(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *UNUSED,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
            const kint *UNUSED2, const kint *EDGE, const kint *TARGET, kint *L, const kint &m, const double &F,
            kstatus &STATUS);
// The same judged against the target edge by the forcing evaluators
// (factor 2.5 below rings of 6).
void tet_modcoq_twin(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *UNUSED,
                     kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
                     const kint *UNUSED2, const kint *EDGE, const kint *TARGET, kint *L, const kint &m,
                     const double &F, kstatus &STATUS);
// The removal of the edge EDGE crossing the face FACE through its shell
// L(1..n) of 3 to 6: STATUS AVANCE when a configuration whose diagonals do
// not pierce the face was written, else STABLE. Needs NE + 2n <= NEMAX.
void tet_remove_crossing_edge(const kint &k, const kint *EENT, const kint *EHEAD, const kint *FACE, kint *ELEM,
                              kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
                              const kint *EDGE, kint *L, const kint &n, const double &F, kstatus &STATUS);
// The optimisation's driver: DONE 1 after a change. Needs m + NE <= NEMAX.
void optcoq(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *UNUSED,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
            const kint *UNUSED2, const kint *EDGE, kint *L, const kint &m, const double &F, kint &DONE);

}  // namespace qv::tetra

#endif
