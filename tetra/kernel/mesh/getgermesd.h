#ifndef QV_TETRA_GETGERMESD_H
#define QV_TETRA_GETGERMESD_H

// Turns each subdomain's seed face into a reference to a listed triangle:
// description j becomes (3, entry of the triangle, +1 when the seed runs in
// the triangle's orientation, -1 otherwise). Triangles given twice are
// reported (error 1000, the first 31) and entered once; a vertex index
// outside 1..nvfix stops the routine with error 1002. A seed that no listed
// triangle matches gets (0, 0, 0).
//
// entries: nfaces records (smallest, largest, next); heads: 3 nvfix words,
// the first entry of each vertex-index sum.

#include <cstdint>

void getgermesd(const std::int64_t &k, std::int64_t &nsd, std::int64_t &nvfix, std::int64_t &nfaces,
                std::int64_t *faces, std::int64_t *descriptions, std::int64_t *entries, std::int64_t *heads);

#endif
