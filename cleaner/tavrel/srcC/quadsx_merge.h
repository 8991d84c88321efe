#ifndef QV_CLEANER_TAVREL_QUADSX_MERGE_H
#define QV_CLEANER_TAVREL_QUADSX_MERGE_H

// The quad post-processor's first stage: a contour triangle turned into a
// quadrangle by merging with a neighbour (after moving a shared vertex if
// need be), by taking a corner of a neighbouring quadrangle, or by sharing
// a quadrangle out with a second contour triangle beyond it. Its small
// record operations are used by the later stages too.

#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcC/quadsx_support.h"

namespace tavrel {

// Tries T's candidates, contour triangles first, then other triangles,
// then quadrangles; the first move whose measures stay strictly below the
// threshold is made. `remaining` drops by the contour triangles removed,
// `done` is set to 1 on success and left alone otherwise.
void quadsx_merge_contour_triangle(double threshold, quadsx_processor &processor, quadsx_mesh &mesh,
                                   const pm_patch &patch, word &remaining, word t, word &done);

// The next candidate from `position` (0 .. 11, advanced past it): the
// 0-based neighbour slot of T in `edge`, or -1.
void quadsx_next_merge_candidate(int &edge, int &position, word t, const quadsx_processor &processor,
                                 const word *counts);
// The 0-based slots in N of the edge N shares with T, a marked vertex
// first, and T's vertices with N's vertex next to the first inserted
// between them. False when T and N share no edge.
bool quadsx_candidate_quad(word q[4], int pair[2], const quadsx_element &t, const quadsx_element &n,
                           const quadsx_mesh &mesh);
// T's vertices in Q with the slot between the two shared vertices left
// empty; that slot (1, 2 or 3) in `gap`, 0 when T does not hold both.
void quadsx_quad_with_gap(word q[4], const int pair[2], const quadsx_element &t, const quadsx_element &n, int &gap);
// For quadrangle N between triangles T and M: their pairs in N (the
// common corner first unless the other is marked) and the quadrangles of
// T and of M with N's free corner inserted. False when N is not so placed.
bool quadsx_candidate_quad_pair(word q1[4], word q2[4], int pair_t[2], int pair_m[2], const quadsx_element &t,
                                const quadsx_element &n, const quadsx_element &m, const quadsx_mesh &mesh);
void quadsx_quad_without_vertex(const quadsx_element &n, word triangle[4], const int pair[2]);
void quadsx_set_quad(quadsx_element &element, const word q[4]);
void quadsx_set_triangle(quadsx_element &element, const word *vertices);

void quadsx_absorb_neighbours(quadsx_processor &processor, word t, word n);
void quadsx_redirect_neighbours(quadsx_processor &processor, word t, word n);
void quadsx_transfer_neighbour(quadsx_processor &processor, word t, word n, word a);
void quadsx_split_neighbours(quadsx_processor &processor, word t, word n, word m, const int pair_t[2]);

// A line edge: both ends marked with the other's negated number.
bool quadsx_line_edge(const quadsx_mesh &mesh, word a, word b);
// The element's vertices numbered 1 .. contour_vertices.
word quadsx_count_contour_vertices(const quadsx_element &element, word contour_vertices);

}  // namespace tavrel

#endif
