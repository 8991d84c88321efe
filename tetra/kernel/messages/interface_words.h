#ifndef QV_TETRA_INTERFACE_WORDS_H
#define QV_TETRA_INTERFACE_WORDS_H

// The words through which the interface layer and the kernel exchange
// parameters and status: one getter and one setter per parameter word of
// record k, the status take and the kernel's error report.

#include <cstdint>

#include "tetra/kernel/state/kernel_words.h"

#define TET_DECLARE_ACCESSORS(name, suffix, type)       \
  type tet_get_##suffix(const std::int64_t &k);         \
  void tet_set_##suffix(const std::int64_t &k, const type &value);
TET_PARAMETER_WORDS(TET_DECLARE_ACCESSORS)
#undef TET_DECLARE_ACCESSORS

// -1 when the kernel flagged an error, 1 when it ran short of capacity,
// else 0; clears LERROR, LPLMEM and CODERR.
std::int64_t tet_take_core_status(const std::int64_t &k);
// Prints the kernel's pending error (message 3) while LERROR is set.
void tet_report_core_error(const std::int64_t &k);

#endif
