#ifndef QV_TETRA_PHIERR_H
#define QV_TETRA_PHIERR_H

// The message printer of the size-map meshers: the same calling convention
// as prierr (CODERR, INDERR, COOERR stored first; a code of 0 or below asks
// for the numbered message of CODERR), with the size-map texts. A request
// without a text gives the " %% PHIERR " line; it, CODERR 9999 and the
// memory and location texts set LSTOP.

#include <cstdint>

void phierr(std::int64_t k, std::int64_t kind, std::int64_t code);

#endif
