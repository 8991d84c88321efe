#ifndef QV_CLEANER_GRID_H
#define QV_CLEANER_GRID_H

// The point bucket grid of the cleaner, projected on the plane of the box's
// two largest extents, and the small geometry records beside it: boxes, the
// plane frame of holes and contours, rigid transforms.
//
// Cell counts follow the square root of the announced item count with a
// cell never smaller than twice the tolerance; they are computed in double,
// at least 1 and capped (the shared grid frame's limit), so a zero count, a
// tiny tolerance or a non-finite box still gives a bounded grid, and a
// non-finite coordinate lands in cell 0.

#include <cstdint>

#include "common/numerics/bucket_grid.h"

struct Stl_Point;
struct Stl_Triangle;
struct Stl_SharpChain;
struct cln_point_copy;

struct cln_box_count {
  double xmin, xmax, ymin, ymax, zmin, zmax;
  std::int32_t count;
};
struct cln_box {
  double xmin, xmax, ymin, ymax, zmin, zmax;
};
void cln_box_merge(cln_box_count *box, const cln_box_count *other);
bool cln_box_intersect(cln_box *result, const cln_box *a, const cln_box *b);

// Cells of the projection plane, row-major (columns fastest): a cell's
// chain runs from its latest item back to its first.
using cln_plane_cells = qv::bucket_grid<2, void *>;

class Stl_PointGrid {
 public:
  std::int32_t mode = 0;  // 0 (x, y), 1 (y, z), 2 (z, x): first selects the row
  std::int32_t expectedCount = 0;
  std::int32_t count = 0;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0, zmin = 0, zmax = 0;
  double xext = 0, yext = 0, zext = 0;
  double tolerance = 0;
  std::int32_t rows = 0, cols = 0;  // 0 until built
  double rowStep = 0, colStep = 0;
  // Segment trace: its plane coordinates, the current cell's lower corner, row and column.
  double trace1 = 0, trace2 = 0;
  double corner1 = 0, corner2 = 0;
  std::int32_t traceRow = 0, traceCol = 0;
  cln_plane_cells cells;

  Stl_PointGrid() = default;
  Stl_PointGrid(const cln_box_count &box, double tol);
  Stl_PointGrid(const Stl_PointGrid &) = delete;
  Stl_PointGrid &operator=(const Stl_PointGrid &) = delete;

  void build(const cln_box_count &box, double tol);
  void release();
  void reset(double tol);
  void emptyCells();

  void planeCoords(const double *position, double &p1, double &p2) const;
  void cellOf(const double *position, int &row, int &col, double margin) const;
  // The cell holding `position`; walk it with cells.first / next / item.
  std::size_t cellAt(const double *position) const;
  void cellCorner(int row, int col);
  void insertPoint(void *item, const double *position);
  // Enters the item unless it is already the cell's latest.
  void insertInCell(void *item, int row, int col);
  Stl_Point *findNearest(const cln_point_copy &query, int n) const;
  // Starts a trace at `position` with the item in its cell.
  void beginTrace(void *item, const double *position);
  double traceSegment(void *item, const double *end);
  // Enters a tagged triangle edge, resp. a chain's whole polyline, in every
  // cell it crosses.
  void addEdge(std::uintptr_t link);
  void addChain(Stl_SharpChain *chain);

 private:
  void stepRow(void *item, int direction);
  void stepCol(void *item, int direction);
};

// Plane frame of a hole or a contour: collect points, take the centre, sum
// the normal, finish the axes, then measure half-extents.
struct cln_plane_frame {
  double box[6];
  std::int32_t count;
  std::int32_t flag;
  double u[3], v[3], w[3];
  double half[3];
  double centre[3];
  double previous[3];
  std::int32_t state;  // 0 collecting, 1 centre known, 2 normal summed, 3 ready
};
void cln_plane_frame_init(cln_plane_frame *frame);
void cln_plane_frame_add(cln_plane_frame *frame, const float *point);
void cln_plane_frame_centre(cln_plane_frame *frame);
void cln_plane_frame_finish(cln_plane_frame *frame);
void cln_plane_frame_build(cln_plane_frame *frame, Stl_Triangle *chain);
int cln_plane_frame_from_local(const cln_plane_frame *frame, double *out, double a, double b);
int cln_point_in_oriented_box(const cln_plane_frame *frame, double x, double y, double z, double margin);
// A point's coordinates along U, V, W about the centre; -1 once the frame is ready, else 0.
int cln_plane_frame_to_local(const cln_plane_frame *frame, const double *point, double *out);

bool cln_orient2d(const double *a, const double *b, const double *c, double *det = nullptr);

struct cln_rigid_transform {
  double t[3];
  double r[9];  // rows
};
void cln_rigid_identity(cln_rigid_transform *x);
void cln_rigid_from_angles(cln_rigid_transform *x, double a1, double a2, double a3, const double *translation);
void cln_rigid_apply(const cln_rigid_transform *x, const double *p, double *out);
void cln_rigid_rotate(const cln_rigid_transform *x, const double *p, double *out);
void cln_rigid_apply_inverse(const cln_rigid_transform *x, const double *p, double *out);
void cln_rigid_apply_float(const cln_rigid_transform *x, const double *p, float *out);
void cln_rigid_apply_inverse_float(const cln_rigid_transform *x, const double *p, float *out);
void cln_rigid_invert(cln_rigid_transform *x);
// x becomes "apply y after x".
void cln_rigid_compose(cln_rigid_transform *x, const cln_rigid_transform *y);
// The transform taking frame A (origin, three axes by rows) to frame B.
void cln_rigid_between_frames(cln_rigid_transform *x, const double *originA, const double *axesA,
                              const double *originB, const double *axesB);

#endif
