#ifndef QV_TETRA_TET_STATUS_WORD_H
#define QV_TETRA_TET_STATUS_WORD_H

// The six-character answer of the local re-triangulation kernels: STABLE
// (nothing changed), AVANCE (the mesh changed, the edge or face sought is
// not there yet), EXISTE (it is there now).

#include <string_view>

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

using kstatus = ktext<6>;

inline constexpr std::string_view kStable = "STABLE";
inline constexpr std::string_view kAvance = "AVANCE";
inline constexpr std::string_view kExiste = "EXISTE";

}  // namespace qv::tetra

#endif
