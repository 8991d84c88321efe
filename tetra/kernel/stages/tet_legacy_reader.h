#ifndef QV_TETRA_TET_LEGACY_READER_H
#define QV_TETRA_TET_LEGACY_READER_H

// Readers of the kernel's legacy mesh file (see tet_legacy_writer.h): the
// header of 17 integers, the element vertices, the coordinates and, for a
// KIND other than "BOITE  ", the facet count C and, when FFLAG is set, the
// 3 C facet vertices and the trailing integers (one per element at most).
// Binary files have framed records; text files are read value by value.
//
// Nothing reaches the caller's arrays before the header has been checked
// against itself and the capacities: an overflow sets NPOMAX or NELMAX
// (3021) or reports the facet count (7000) and raises LPLMEM; a file that
// cannot be opened, a header or record that does not add up, a vertex id
// beyond NP or a token that is not a number fails as a read error (2200),
// a file ending early as end of file (2101); both raise LERROR. Every
// failure is named on IMPRIM and followed by "    OPERATION FAILED".

#include <string_view>

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// FORMAT 1 or 3: binary. The points pass through BUFFER (3 NP reals).
// BOX := xmin, xmax, ymin, ymax, zmin, zmax of points 1..NB.
void lirnbod(const kint &k, std::string_view NAME, const kint &LNAME, const kint &FORMAT,
             std::string_view KIND, kint &NP, const kint &NPCAP, kint &H4, kint &NB, kint &H5, kint &NE,
             const kint &NECAP, kint &C, const kint &CCAP, kint *ELEM, double *COOR, double *BUFFER,
             double *BOX, const kint &FFLAG, kint *FACETS, kint *TRAILING);
// The same reading the points in place; binary only for FORMAT 1.
void lirnbo(const kint &k, std::string_view NAME, const kint &LNAME, const kint &FORMAT,
            std::string_view KIND, kint &NP, const kint &NPCAP, kint &H4, kint &NB, kint &H5, kint &NE,
            const kint &NECAP, kint &C, const kint &CCAP, kint *ELEM, double *COOR, double *BOX,
            const kint &FFLAG, kint *FACETS, kint *TRAILING);

}  // namespace qv::tetra

#endif
