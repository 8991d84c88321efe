#ifndef QV_TETRA_TET_UPKEEP_H
#define QV_TETRA_TET_UPKEEP_H

// Upkeep of the element arrays between meshing steps: neighbour links
// rebuilt from the vertex numbers, holes filled from the end of the array,
// flagged elements turned into holes, the vertex-to-element table, and the
// purge of a phase's removed elements. A first vertex 0 is a hole, a
// negative one a flagged element (moved with its sign by the compactions).
// Arrays are the caller's, flat and numbered from 1 (ELEM, NEIG: 4 words per
// element; VELEM one per vertex; CENT 3 reals, RAD 1 real per element).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Every element reordered smallest vertex first, largest last (an even
// permutation) and the whole of NEIG written. HEADS: at least 3 NP - 3
// words, CHAIN: 4 NE words. ELEM must have no hole, no flag, and vertices
// in 1..NP.
void tet_build_element_neighbours(const kint &k, kint &NE, kint &NP, kint *ELEM, kint *HEADS, kint *CHAIN,
                                  kint *NEIG);

// Hole HOLE filled with the last non-zero element, its links and VELEM
// entries following it; trailing holes are dropped from NE first.
void tet_remove_tetra_shift(const kint &k, kint *ELEM, kint *NEIG, kint *VELEM, double *CENT, double *RAD,
                            kint &NE, const kint &HOLE);
// The same without circumspheres: NE ends just below the moved element.
void tet_remove_tetra_shift_plain(const kint &k, kint *ELEM, kint *NEIG, kint *VELEM, kint &NE,
                                  const kint &HOLE);

// Every hole removed; the order of the elements is not kept.
void tet_compact_tetra_array(const kint &k, kint *ELEM, kint *NEIG, kint *VELEM, kint &NE, double *CENT,
                             double *RAD, const kint &MODE);
void tet_compact_tetra_array_plain(const kint &k, kint *ELEM, kint *NEIG, kint *VELEM, kint &NE);
// The holes among the first min(LIMIT, NE) elements.
void tet_compact_tetra_array_prefix(const kint &k, const kint &LIMIT, kint *ELEM, kint *NEIG, kint *VELEM,
                                    kint &NE);
// Every hole removed, moving vertices and links only.
void tet_compact_tetra_neighbours(const kint &k, kint *ELEM, kint *NEIG, kint &NE);

// Every element with a first vertex not above 0 becomes a hole.
void tet_clear_flagged_tetra(const kint &k, kint *ELEM, kint *NEIG, kint &NE);

// VELEM(v) := the last live element holding v; other entries untouched.
void tet_build_vertex_to_tetra(const kint &k, kint *ELEM, kint &NE, kint *VELEM, kint &UNUSED);

// Flagged and deleted elements removed, links to them cleared, VELEM
// rebuilt; 3101 and LERROR when nothing is left. THRESHOLD goes to the
// histogram printed at a negative print level.
void tet_purge_deleted_elements(const kint &k, kint *VELEM, kint *ELEM, kint *NEIG, kint *UNUSED4, kint &NE,
                                double *COOR, kint *UNUSED7, const kint &NP, double &THRESHOLD);

}  // namespace qv::tetra

#endif
