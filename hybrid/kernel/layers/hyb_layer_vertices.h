#ifndef QV_HYB_LAYER_VERTICES_H
#define QV_HYB_LAYER_VERTICES_H

// The first steps of a layer: which faces grow (vertex marks and face
// states of the interface front) and the new layer's vertices.

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"

// Marks 1 on the vertices of the faces the tag list selects (0 on the
// others); face_state 1 when a face's first three vertices are marked, 0
// when none is, 2 otherwise. The interface's vertices are the working
// mesh's.
void hyb_mark_growing_faces(kmesh *k, const hyb_front *front, hyb_front *interface, int tag_count,
                            const int *tags);

// Copies of vertices first .. end - 1 at P + h N, each keeping its normal,
// its next height from the height function, `aux`, `parent` = the vertex,
// kind 1, and `link` -1 when the vertex grows (mark 1), else the vertex; a
// vertex with a partner follows it. 0, or -5 when the vertex list is full.
int hyb_grow_layer_vertices(kmesh *k, const hyb_front *front, const hyb_front *interface, int first, int end);

// Vertex v takes the position of w, or of the vertex w follows (its
// partner) when it has one, and records the followed vertex in its link.
void hyb_layer_vertex_follow(kmesh *k, int v, int w);

// The end of a layer: the working mesh's boundary faces move onto the new
// layer (+B, then `remap` on the faces `moved_face_ref` selects), faces
// with repeated corners become triangles or go ("reduction a un point
// ... " when a quadrangle shrinks to one point), the layer front's states
// are carried over and the layer elements (pyramid list) are filed as
// hexahedron records with ref = the layer. 0, or -5 when a list is full.
int hyb_layer_move_faces(kmesh *k, const hyb_front *front);

#endif
