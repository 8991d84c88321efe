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

// At the end of a run: how many input triangles (records with a third
// vertex) are faces of no live element; the first eleven are reported
// (3019). A triangle given twice counts once. -1 when memory runs out.
// Memory in the order of the triangles, not of the elements.
std::int64_t tet_count_missing_input_faces(const std::int64_t &k, const std::int64_t *faces, std::int64_t nf,
                                           const std::int64_t *tetras, std::int64_t nt);

#endif
