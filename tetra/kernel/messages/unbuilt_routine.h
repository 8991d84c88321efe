#ifndef QV_TETRA_UNBUILT_ROUTINE_H
#define QV_TETRA_UNBUILT_ROUTINE_H

// What a routine that is not built yet does in place of its work: CODERR
// 9999, NAMERR its name, the failure printed, LERROR set, so that the stage
// that called it ends with the session's error status.

#include <cstdint>
#include <string_view>

void tet_unbuilt_routine(std::int64_t k, std::string_view name);

#endif
