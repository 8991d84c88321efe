#ifndef QV_HYB_BOX_TREE_H
#define QV_HYB_BOX_TREE_H

// A bounding-box hierarchy over a fixed set of boxes (x, y, z minimum, then
// maximum, 6 doubles an item): the items whose boxes meet a query box, each
// once. Where many faces meet at one point (the fan of a cylinder's cap) a
// cell grid holds them all in the same cells and hands every one to every
// query through those cells; the hierarchy hands out only the boxes that
// meet. Built once by one thread, then read by several at once.

#include <vector>

struct hyb_box_tree {
  struct node {
    double box[6];
    int first, count;  // a leaf: items[first .. first + count); count 0: an inner node
    int left, right;   // an inner node's children
  };
  std::vector<node> nodes;  // nodes[0] is the root (none when there is no item)
  std::vector<int> items;
  const double *boxes = nullptr;  // the caller's, kept alive while the tree is read
};

// Builds over boxes[0 .. 6 count); throws std::bad_alloc when memory runs out.
void hyb_box_tree_build(hyb_box_tree *tree, const double *boxes, int count);

// A plane the query's shape lies in: items whose boxes lie wholly on one
// side of every given plane are left out (a box of the shape meets far more
// of a long sliver's neighbours than the sliver itself).
struct hyb_box_query {
  double lo[3], hi[3];
  double normal[2][3];
  double offset[2];  // the plane n.x = offset
  double margin[2];  // n.x may stray this far from the offset
  int planes;        // 0 to 2
};

// Adds to out the items whose closed boxes meet the query box (and straddle
// one of its planes), in the tree's order; out is cleared first.
void hyb_box_tree_query(const hyb_box_tree *tree, const hyb_box_query *query, std::vector<int> *out);

// The plane through a, b, c with a margin covering rounding, added to the
// query (at most two).
void hyb_box_query_add_plane(hyb_box_query *query, const double *a, const double *b, const double *c);

#endif
