#ifndef QV_TETRA_SIZEMAP_SAA_PAIERR_H
#define QV_TETRA_SIZEMAP_SAA_PAIERR_H

// PAIERR (printer, anisotropic error): the anisotropic size-map mesher's
// message printer, on prierr's calling convention (CODERR, INDERR, COOERR
// stored first). Kind 5 with codes 1000 and 1002 brackets a run and prints
// nothing; CODERR 24100 reports the points the background location missed;
// anything else is the " %% PAIERR " hot-line text. Every printed message
// sets LSTOP and goes out as an error.

#include <cstdint>

void paierr(std::int64_t k, std::int64_t kind, std::int64_t code);

#endif
