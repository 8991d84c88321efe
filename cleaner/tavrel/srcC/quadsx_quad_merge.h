#ifndef QV_CLEANER_TAVREL_QUADSX_QUAD_MERGE_H
#define QV_CLEANER_TAVREL_QUADSX_QUAD_MERGE_H

// A multi-contour triangle T beside a quadrangle f becomes a quadrangle
// by taking a corner of f: shared with the triangle beyond that corner,
// by splitting the edge to the quadrangle beyond it, or by cutting the
// corner off f. Each adds one vertex in the free slot after the running
// vertex count; the split and the cut append one triangle.

#include "cleaner/tavrel/srcC/quadsx_support.h"

namespace tavrel {

// `result`: -1 nothing done, 0 refused, else the contour triangles removed
// (the caller lowers its remaining count by it). f is `first_stop` when
// `quads` is 1, else T's first neighbour with a contour vertex.
void quadsx_merge_triangle_at_quad(quadsx_processor &processor, quadsx_mesh &mesh, word quads, word first_stop,
                                   double threshold, word t, word contour_count, word &vertex_count, word &result,
                                   word quality_check);
// `positions`: the slots in f of the corner A and of the other vertex of
// T's edge with f.
void quadsx_give_corner_to_triangles(quadsx_processor &processor, quadsx_mesh &mesh, word t, word f, word m,
                                     const int positions[2], double threshold, word &vertex_count, word &result,
                                     word quality_check, word contour_count);
void quadsx_split_quad_pair_edge(quadsx_processor &processor, quadsx_mesh &mesh, word f, word t, word m,
                                 const int positions[2], double threshold, word contour_count, word &vertex_count,
                                 word &result, word quality_check);

// A fan of `singles` triangles around P between the quadrangle Qd
// (`first_stop`) and the multi-contour triangle U (`second_stop`): one
// triangle by cutting Qd's corner (remaining -= 2, one triangle
// appended), two by the three-triangle rule on T1, T2, U (remaining -=
// 2 + multis), more by the long fan from T1 (remaining -= singles +
// multis). 1 when rebuilt, else -1 with nothing changed.
int quadsx_merge_quad_ended_fan(quadsx_processor &processor, quadsx_mesh &mesh, word singles, word multis,
                                word first_stop, double threshold, word before_first_stop, word second_stop,
                                word before_second_stop, word &vertex_count, word &remaining, word contour_count,
                                word pivot, word quality_check);
// Qd - T - U: N near P; U a quadrangle holding N, T = T with N for P,
// Qd = Qd with N for Qa, and the new triangle (N, Qa, X) cut off Qd.
int quadsx_merge_triangle_beside_quad(quadsx_processor &processor, quadsx_mesh &mesh, word qd, word t, word u,
                                      double threshold, word &vertex_count, word contour_count, word quality_check);

}  // namespace tavrel

#endif
