#ifndef QV_CLEANER_COLLIDE_PAIR_TESTS_H
#define QV_CLEANER_COLLIDE_PAIR_TESTS_H

// Geometric decisions on pairs of triangles: the coplanar overlap measure of
// two triangles brought into their mid-plane frame, and the pair classes
// built on it. Classes: 0 no contact, 1 overlapping nearly in one plane
// (tangent), 2 cutting through each other (secant), 4 a vertex touching the
// other along an edge, -1 (local pair test) sharing vertices without
// colliding.

struct Stl_Triangle;

// A vertex in the mid-plane frame: plane coordinates and height.
struct cln_frame_point {
  double x, y, z;
};

// What one overlap sweep gathers for the classification. "A" is the
// triangle of the pair that starts first along X, "B" the other.
struct Stl_OverlapAccumulator {
  double minHeightA = 1e20, minHeightB = 1e20, maxHeightA = -1e20, maxHeightB = -1e20;
  double overlapLength = 0;  // X length of the strips where the Y intervals overlap
  double maxWidth = 0;       // largest common Y length at a slice
  double maxSliceA = 0, maxSliceB = 0;  // largest Y length of each triangle at a slice
  double minStep = 0;        // 0.01 tol
  int budget = 10;           // splits left for one strip
  int contact = 0;           // 0, or 4 for a vertex-on-edge contact (the classification writes 1 and 2)

  double strip(const struct Stl_OverlapSlice &s1, const struct Stl_OverlapSlice &s2, double tol);
};

// Both triangles cut by one line X = constant. Slots: 0 A's short edge, 1
// A's long edge (first to last vertex), 2 B's short edge, 3 B's long edge.
struct Stl_OverlapSlice {
  double x = 0;
  double y[4] = {0, 0, 0, 0};
  double h[4] = {0, 0, 0, 0};
  int rank[4] = {0, 1, 2, 3};  // slots by increasing Y
  int orientA = 0, orientB = 0;  // -1 when first, middle, last turn clockwise
  double lowA = 0, highA = 0, lowB = 0, highB = 0;
  double overlap = 0;  // common Y length; negative when the intervals are apart

  void setEdge(const cln_frame_point &p, const cln_frame_point &q, int slot, double tol);
  void order(Stl_OverlapAccumulator &acc);
};

// The overlap area of two projected triangles, each sorted by increasing X
// with a[0].x <= b[0].x; -1 when they only touch along X at a vertex-on-edge
// contact (contact class 4). Sets *touch when the boundaries touch.
double cln_overlap_sweep(Stl_OverlapAccumulator &acc, const cln_frame_point *a, const cln_frame_point *b,
                         int *touch, double tol);

// The three vertex indices by increasing X.
void cln_sort3_by_x(const cln_frame_point *v, int *order);

// 0 when p is not within t of the segment p1p2 (or the segment is shorter
// than 5 t); 1 within t of p1, 2 within t of p2 (0 when almost exactly on
// an end); 3 near the segment's inside.
int cln_point_near_segment(const double *p1, const double *p2, const double *p, double t);

// The pair classification: f scales the overlap thresholds, deepTol is the
// mesh's geometric tolerance; depth (optional) gets the penetration depth.
int cln_tri_pair_class(Stl_OverlapAccumulator &acc, const Stl_Triangle *a, const Stl_Triangle *b, double *depth,
                       double tol, double cosMax, double f, double deepTol);
int cln_tri_overlap_class(Stl_OverlapAccumulator &acc, const Stl_Triangle *a, const Stl_Triangle *b, double tol,
                          double cosMax, double deepTol);

// Contact of P with Q near the vertex next(vp) of P, which sits on vertex
// next(vq) of Q: 1 contact, 0 none.
int cln_shared_vertex_contact(const Stl_Triangle *p, int vp, const Stl_Triangle *q, int vq, double tol);

#endif
