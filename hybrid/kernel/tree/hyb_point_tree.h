#ifndef QV_HYB_POINT_TREE_H
#define QV_HYB_POINT_TREE_H

// Nearest point of a fixed set: the points in a shared bucket grid, a query
// reading the query point's cell and then growing shells of cells while they
// can still hold a closer point.

struct hyb_point_tree;

// count points, the first at `first`, the next at `second` (their
// distance, 1 to 127 bytes, is the stride; unused for fewer than two
// points). The points stay in place while the tree lives. nullptr when
// memory runs out, the stride is out of range or a coordinate is not
// finite. An empty set answers nothing; a set of coincident points is kept
// as its first point.
hyb_point_tree *hyb_point_tree_new(int count, const double *first, const double *second);
// The 1-based number of the nearest point strictly closer than `bound`
// (no bound when bound <= 0), its distance in *distance; 0 and the bound
// (sqrt of the largest double without one) when there is none. Of points
// at one distance in one cell the lowest number wins.
int hyb_point_tree_nearest(hyb_point_tree *tree, const double *query, double bound, double *distance);
void hyb_point_tree_free(hyb_point_tree *tree);

#endif
