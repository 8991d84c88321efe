#ifndef QV_CLEANER_EDGE_CHECKS_H
#define QV_CLEANER_EDGE_CHECKS_H

// The checks of the mesh's feature lines and multiple edges.

struct Stl_Maillage;

// Dangling ends of feature lines: counted (fix 0) or closed by marking mesh
// edges and inserting points (fix non-zero, `waves` path-search waves).
// Check mode answers the dead ends met, repair mode the ends kept.
int check_Edges1(Stl_Maillage *mesh, int fix, int waves);
// Zips the borders that leave multiple edges almost collinearly; far ends
// closer than snapDistance are fused. The number of repairs.
int check_Edges2(Stl_Maillage *mesh, double snapDistance);

#endif
