#ifndef QV_CLEANER_TEST_SELF_INTERSECT_H
#define QV_CLEANER_TEST_SELF_INTERSECT_H

// The test kit's own self-intersection check of a triangulated surface:
// candidate pairs by a sweep over the boxes along x, every pair decided by
// the exact predicates (two triangles cross when they meet beyond what their
// common corners allow).

#include <cstdint>

#include "surface_io.h"

namespace cln_test {

// Pairs of triangles that cross; stops counting at `limit`.
std::int64_t crossing_pairs(const qv_surfaces::Surface &surface, std::int64_t limit = 1 << 30);

// Pairs of triangles sharing no vertex, closer than `distance` and whose
// unit normals agree to `cosine` or better (either way round): sheets lying
// on top of each other. Brute force over the box sweep.
std::int64_t close_aligned_pairs(const qv_surfaces::Surface &surface, double distance, double cosine);

}  // namespace cln_test

#endif
