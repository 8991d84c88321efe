#ifndef QV_HYB_POINT_TREE_H
#define QV_HYB_POINT_TREE_H

// Nearest point of a fixed set: an octree over a cube around the points
// plus a uniform grid of level E whose cells point into it. A query starts
// in the query point's cell and floods to neighbouring cells only while
// they can still hold a closer point. One query at a time per tree.

struct hyb_point_tree;

// count points, the first at `first`, the next at `second` (their
// distance, 1 to 127 bytes, is the stride; unused for fewer than two
// points). The points stay in place while the tree lives. nullptr when
// memory runs out or the stride is out of range. An empty set answers
// nothing; a set of coincident points is kept as its first point.
hyb_point_tree *hyb_point_tree_new(int count, const double *first, const double *second);
// The 1-based number of the nearest point strictly closer than `bound`
// (no bound when bound <= 0), its distance in *distance; 0 and the bound
// (sqrt of the largest double without one) when there is none.
int hyb_point_tree_nearest(hyb_point_tree *tree, const double *query, double bound, double *distance);
void hyb_point_tree_free(hyb_point_tree *tree);
// Grid cells per axis (for tests and reports).
int hyb_point_tree_grid_dimension(const hyb_point_tree *tree);

#endif
