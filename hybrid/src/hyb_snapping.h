#ifndef QV_HYB_SNAPPING_H
#define QV_HYB_SNAPPING_H

// Snapping preparation: where layers meet a side surface of the snapping
// tags, the layer vertices of the side's quadrangle strips follow the
// vertices of the strip's edges (the working mesh's partner map).

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_session.h"

// Edge e (1 .. 3 or 4: the front's slot e - 1) of face f: 1 when it
// borders the session's imprint tags (f tagged and its neighbour not, or
// the other way round; an open edge borders nothing); from a tagged face,
// walks a strip of up to number_of_layers quadrangles away from the border,
// each vertex following the one across the quadrangle from it. Walks stop at a
// triangle or a missing neighbour. 0 for an empty tag list.
int hyb_snapping_edge_test(quorvane_hybrid_session_t *session, kmesh *k, const hyb_front *front, int f, int e);

// Every partner -1; in snapping mode every edge of the front (with its
// adjacency) tested. 0.
int hyb_snapping_prepare(quorvane_hybrid_session_t *session, kmesh *k, const hyb_front *front);

// Border edges of the snapping faces whose strip holds fewer quadrangles
// than there are layers (a triangle, or a missing neighbour, before the
// last): their columns have no vertices to follow. 0 outside snapping.
int hyb_snapping_short_strips(const quorvane_hybrid_session_t *session, const hyb_front *front);

#endif
