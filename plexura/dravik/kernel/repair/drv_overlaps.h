#ifndef DRV_OVERLAPS_H
#define DRV_OVERLAPS_H

// Conformity of the working CAD to the input topology (which edge uses of
// different faces are one input edge) and sewing that stops before a face
// overlap. by_input_edge: input edge id -> original curve ids carrying it;
// by_original: original curve id -> curve ids of the pieces made from it.

#include "plexura/dravik/kernel/model/drv_cad.h"

// Collapses tiny pieces of split curves whose end order contradicts their
// closest twin. 0 or -5.
int drv_collapse_tiny_split_pieces(drv_cad *cad, const drv_intmultimap *by_input_edge,
                                   const drv_intmultimap *by_original);
// Joins the curve class of every edge use with the closest piece of each
// other original curve of its input edge between the same two points. 0 or
// -5.
int drv_identify_edges_to_original_topology(drv_cad *cad, const drv_intmultimap *by_input_edge,
                                            const drv_intmultimap *by_original);
// Sews edge uses within the sewing tolerance, closest first, stopping
// before one curve class would use a face twice; curve classes whose mark
// has a bit of skip_mask are left (1: stopped ones, 2: completed ones).
// 0 (at once without 3D topology processing) or -5.
int drv_correct_face_overlaps(drv_cad *cad, int skip_mask);

#endif
