#ifndef QV_HYB_CLEANUP_H
#define QV_HYB_CLEANUP_H

// The working mesh brought back to real elements after the layers and the
// filling: front faces re-pointed from ghosts (vertices that follow another
// through `link`), layer records classified by their distinct vertices and
// converted into tetrahedra, pyramids, prisms and hexahedra, and the
// vertices no face or element uses dropped.

#include "hybrid/kernel/kmesh/kmesh.h"

// Records of the hexahedron list by number of distinct vertices:
// counts[k - 1] holds those with k.
struct hyb_shape_counts {
  int counts[8];
};

// Front triangles and quadrangles re-pointed to their vertices' roots; a
// quadrangle left with three distinct vertices becomes a triangle, with
// fewer it goes; triangles with a repeated vertex go, the others get tag 2
// (the kept quadrangles keep the tags of the slots they move into);
// hexahedron records whose slots 0-1 and 2-3 follow one vertex each are
// turned so that the pairs stand where a prism keeps them. 0, or -5 when
// the triangle list has no room for a reduced quadrangle.
int hyb_remove_ghosts(kmesh *k);

// Shape code of every hexahedron record into its tag: 2 for one or two
// distinct vertices, 3 for three, 1 for four, else the count.
void hyb_kmesh_analysis(kmesh *k, int verbose, hyb_shape_counts *counts);

// Every hexahedron record replaced by the elements its distinct vertices
// make: tetrahedra (tag 3), pyramids (5), prisms (6), hexahedra (8), with a
// centre vertex where one is needed. Runs after hyb_kmesh_analysis. 0, or
// -5 when the stores cannot be sized (nothing converted then).
int hyb_convert_degenerated_hexa(kmesh *k, int verbose, const hyb_shape_counts *counts);

// Every hexahedron record, read as the prism (s0, s1, s2 | s4, s5, s6),
// replaced by three tetrahedra (tag 0) renamed from its smallest vertex
// number so that two prisms sharing a side cut it the same way. 0, or -5
// when the tetrahedron list cannot grow (nothing cut then).
int hyb_cut_prisms(kmesh *k);

// Only the vertices of the input faces and of the elements stay: the input
// faces' vertices keep their numbers, the others follow in the order
// pyramids, prisms, hexahedra, tetrahedra. 0, or -5 without scratch room.
int hyb_remove_free_vertices(kmesh *k, int verbose);

#endif
