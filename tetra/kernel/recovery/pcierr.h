#ifndef QV_TETRA_PCIERR_H
#define QV_TETRA_PCIERR_H

// PCIERR (print, recovery mode, error): the recovery mode's message
// printer. The caller fills CODERR, INDERR, COOERR and NAMERR; KIND 3 is an
// error report, 4 an error with two integers, 5 information chosen by
// MESSAGE_NUMBER (error reports pass -1). Anything it has no message for
// gets the fallback (NBERR + 1, LSTOP 1). CODERR is 0 afterwards.

#include <cstdint>

namespace qv::tetra {

void pcierr(std::int64_t k, std::int64_t kind, std::int64_t message_number);

}  // namespace qv::tetra

#endif
