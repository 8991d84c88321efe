#ifndef QV_TETRA_TET_LEGACY_WRITER_H
#define QV_TETRA_TET_LEGACY_WRITER_H

// The kernel's legacy mesh file: a header of 17 integers, the element
// vertices, the coordinates and, for the kind "NOBOITE", the sub-domains.
// MODE positive and odd: sequential binary records, each framed by its
// length in bytes as a little-endian 4-byte integer; otherwise one text
// record per write, wrapped over lines, reals with 17 significant digits.

#include <string_view>

#include "tetra/kernel/state/kernel_views.h"

namespace qv::tetra {

// Values per record when the mesh has more elements than that.
inline constexpr kint kLegacyBlock = 196608;

// A file that cannot be written is named on IMPRIM and fails the call
// (LERROR, CODERR 9999, NAMERR "ECRNBO  ").
void ecrnbo(const kint &k, std::string_view name, const kint &LNAME, const kint &MODE, std::string_view KIND,
            const kint &NP, const kint &H4, const kint &NPGIVEN, const kint &H5, const kint &NE, const kint &NSD,
            const kint *ELEM, const double *COOR, const kint *SUBDOMAINS, const kint *REFERENCES);

}  // namespace qv::tetra

#endif
