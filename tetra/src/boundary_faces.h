#ifndef QV_TETRA_BOUNDARY_FACES_H
#define QV_TETRA_BOUNDARY_FACES_H

// After boundary recovery: is every boundary face record (third vertex not
// 0) a face of a live element of session k's mesh? Each missing face is
// reported (3019) between the announcements 3300 and 3301; missing is 1
// when one is missing (LERROR then stays set), else 0. Face records and
// elements share the session's numbering; voffset is the box's share.

#include <cstdint>

void tet_check_boundary_faces_present(const std::int64_t &k, std::int64_t *faces, std::int64_t &nf,
                                      std::int64_t &voffset, std::int64_t &missing);

#endif
