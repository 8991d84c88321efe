#ifndef QV_CLEANER_TAVREL_PAIRING_H
#define QV_CLEANER_TAVREL_PAIRING_H

// Pairing triangles into quadrangles. Neighbour tables: three words per
// triangle, 0 or -1 across a boundary side. Arrays numbered from 1 by
// callers, passed as pointers to their start.

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// Where a traversal starts: the first unmarked triangle with exactly two
// boundary sides, else exactly one, else any unmarked one; 0 when every
// triangle is marked.
void pm_pick_start_element(word ne, const word *marks, const word *neighbours, word &start);

}  // namespace tavrel

#endif
