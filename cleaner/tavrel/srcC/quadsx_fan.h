#ifndef QV_CLEANER_TAVREL_QUADSX_FAN_H
#define QV_CLEANER_TAVREL_QUADSX_FAN_H

// The quad post-processor's treatment of a fan of single-contour
// triangles around a contour vertex P between two multi-contour triangles
// S and U: a new vertex N near P takes P's place in the fan, and S and U
// become quadrangles holding N, so no fan triangle touches the contour.

#include "cleaner/tavrel/srcC/quadsx_support.h"

namespace tavrel {

// The entry from the dispatch: one single-contour triangle by the fixed
// rule (remaining -= 3), more by the long-fan merge (remaining -= singles
// + multis). 1 when the fan was rebuilt, else -1 with nothing changed.
// `vertex_count` is the running vertex count; N takes the free slot after
// it, so a call without a free slot refuses.
int quadsx_merge_triangle_fan(quadsx_processor &processor, quadsx_mesh &mesh, word singles, word multis,
                              word first_stop, word before_first_stop, double threshold, word second_stop,
                              word contour_count, word &vertex_count, word &remaining, word pivot,
                              word quality_check);
// S - T - U with T the only fan triangle: N at uv(P)/2 + (uv(Q1) + uv(Q2))/4.
int quadsx_merge_three_triangles(quadsx_processor &processor, quadsx_mesh &mesh, word s, word t, double threshold,
                                 word u, word &vertex_count, word contour_count, word quality_check);
// S, its fan of `singles` triangles starting at B, then U.
int quadsx_merge_long_fan(quadsx_processor &processor, quadsx_mesh &mesh, word singles, word multis, word s, word b,
                          double threshold, word u, word &vertex_count, word contour_count, word pivot,
                          word quality_check);
// The same two rebuilds for a fan that ends at a quadrangle Qd, which is
// left as it is: T1 - T2 - U by the three-triangle rule with T1 as S, and
// T1 .. Tn - U (`multis` 1, `singles` n of 3 or more) by the long fan
// from T1, the positions bounded by n.
int quadsx_merge_two_fan_triangles(quadsx_processor &processor, quadsx_mesh &mesh, word t1, word t2, word u,
                                   double threshold, word &vertex_count, word contour_count, word quality_check);
int quadsx_merge_quad_ended_long_fan(quadsx_processor &processor, quadsx_mesh &mesh, word singles, word multis,
                                     word qd, word t1, word u, double threshold, word &vertex_count,
                                     word contour_count, word pivot, word quality_check);
// Places vertex `n` for records 1 .. k of `list` (records 1 and k
// quadrangles, the others triangles) at the best of a few midpoints
// between P (record 1's first vertex) and the records' first vertices.
// `result`: 1 all acceptable, 0 accepted anyway (quality check off), -1
// refused; `mean` the best evaluation's mean measure.
void quadsx_place_fan_vertex(word k, word singles, const quadsx_element *list, double point[3], quadsx_mesh &mesh,
                             word n, double threshold, word &result, word quality_check, double &mean);
// In G against H: the first marked vertex of G among H's first three is
// the contour shared vertex, the last other shared one the other shared
// vertex; G's first vertex when none is found.
void quadsx_shared_vertices(const quadsx_element &g, const quadsx_element &h, const quadsx_mesh &mesh, word &contour,
                            word &other);
// Triangle (a, b, c) with `n` put into its edge x-y, the triangle's
// cyclic order kept; false when x-y is not one of its edges.
bool quadsx_insert_into_edge(const word tri[3], word x, word y, word n, word q[4]);
void quadsx_link_elements(quadsx_processor &processor, word a, word b);
void quadsx_copy_element(const quadsx_element &from, quadsx_element &to);

}  // namespace tavrel

#endif
