/*
 * Sorts items of a mesh into a uniform 2D grid of cells, and supplies box, plane-frame and
 * rigid-transform arithmetic. A build picks two of the three axes, sizes the cells and allocates
 * them; points then go into the cells around them, while edges and chains are traced cell by cell.
 * Traces share the current cell, its corner and the last plane position, so each segment continues
 * where the one before stopped. The plane frame is a small state machine fed the same points three
 * times, and its axes can be used only after the second pass has finished them.
 */
#include "cleaner/kernel/mesh/grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/records.h"
#include "cleaner/kernel/mesh/sharp_links.h"
#include "quorvane/alloc.h"
#include "common/numerics/vec.h"

namespace {

double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Cells along a plane axis: the square-root count, widened to cells of at
// least twice the tolerance; 1 for a flat or non-finite extent.
double axis_cells(double root, double extent, double tol) {
  if (!(extent > 0) || !std::isfinite(extent)) return 1;
  double k = root;
  // This can only lower the count, because root is a whole number and the branch needs extent / (2
  // * tol) below it. With root 10, extent 10 and tol 1, cells of 1 fall below 2, so k becomes 5.
  if (tol > 0 && extent / k < 2 * tol) k = std::ceil(extent / (2 * tol));
  return std::max(1.0, k);
}

}  // namespace

Stl_PointGrid::Stl_PointGrid(const cln_box_count &box, double tol) { build(box, tol); }

// Destroying and rebuilding the member in place returns it to its default state. Zero rows then
// make insertPoint, findNearest, addEdge and addChain return at once until the next build.
void Stl_PointGrid::release() {
  std::destroy_at(&cells);
  std::construct_at(&cells);
  rows = cols = count = 0;
}

void Stl_PointGrid::build(const cln_box_count &box, double tol) {
  xmin = box.xmin, xmax = box.xmax, ymin = box.ymin, ymax = box.ymax, zmin = box.zmin, zmax = box.zmax;
  expectedCount = box.count;
  tolerance = tol;
  const double t = std::isfinite(tol) && tol > 0 ? tol : 0;
  // An infinite or NaN difference becomes 0 here, so the comparisons that choose the plane below
  // work on finite numbers.
  xext = finite_or(xmax - xmin, 0);
  yext = finite_or(ymax - ymin, 0);
  zext = finite_or(zmax - zmin, 0);
  if (xext < 2 * t) xext = 2 * t;
  if (yext < 2 * t) yext = 2 * t;
  // The axis with the strictly smallest extent is dropped; a tie for smallest falls to mode 0.
  // Extents of 10, 2 and 8 drop y and give mode 2, with z selecting the row and x the column.
  if (xext < zext && xext < yext) mode = 1;
  else if (yext < zext && yext < xext) mode = 2;
  else mode = 0;

  const double e1 = mode == 0 ? xext : mode == 1 ? yext : zext;
  const double e2 = mode == 0 ? yext : mode == 1 ? zext : xext;
  const double min1 = mode == 0 ? xmin : mode == 1 ? ymin : zmin;
  const double min2 = mode == 0 ? ymin : mode == 1 ? zmin : xmin;
  // The count is an int32, so root lies between 1 and 46341 and the later casts of r and c to int
  // cannot overflow. An announced count of 100 gives 10, and zero or a negative count gives 1.
  const double root = std::max(1.0, std::ceil(std::sqrt(std::max(0.0, static_cast<double>(expectedCount)))));
  double r = axis_cells(root, e1, t), c = axis_cells(root, e2, t);
  const double cap = static_cast<double>(qv::grid_frame<2>::kMaxCells);
  if (r * c > cap) {
    // The square root spreads the cut evenly over both axes: with four times too many cells f is
    // 0.5, so each axis keeps half its count.
    const double f = std::sqrt(cap / (r * c));
    r = std::max(1.0, std::floor(r * f));
    c = std::max(1.0, std::floor(c * f));
  }
  // Rows and columns read 0 while the cells are being laid out and allocated, and take their real
  // values only after that.
  rows = cols = 0;
  rowStep = e1 / r;
  colStep = e2 / c;
  const double origin[2] = {finite_or(min1, 0), finite_or(min2, 0)};
  const double side[2] = {e1 > 0 && std::isfinite(e1) ? rowStep : 0, e2 > 0 && std::isfinite(e2) ? colStep : 0};
  const int counts[2] = {static_cast<int>(r), static_cast<int>(c)};
  qv::grid_frame<2> frame;
  frame.lay(origin, side, counts, qv::grid_order::last_axis_fastest);
  if (!cells.reset(frame)) cln_raise(kClnNoMemory);
  rows = counts[0];
  cols = counts[1];
  count = 0;
}

// Changes the tolerance and empties the cells, but keeps the plane, steps and cell counts of the
// last build. Emptying matters because points already entered were spread by the old tolerance.
void Stl_PointGrid::reset(double tol) {
  tolerance = tol;
  emptyCells();
}

void Stl_PointGrid::emptyCells() {
  cells.clear();
  count = 0;
}

void Stl_PointGrid::planeCoords(const double *p, double &p1, double &p2) const {
  switch (mode) {
    case 1: p1 = p[1], p2 = p[2]; break;
    case 2: p1 = p[2], p2 = p[0]; break;
    default: p1 = p[0], p2 = p[1]; break;
  }
}

// The margin shifts both plane coordinates the same way, so calls with -tolerance and +tolerance
// give the two opposite corners of a square around the point.
void Stl_PointGrid::cellOf(const double *position, int &row, int &col, double margin) const {
  double p1, p2;
  planeCoords(position, p1, p2);
  row = cells.frame().coordinate(0, p1 + margin);
  col = cells.frame().coordinate(1, p2 + margin);
}

std::size_t Stl_PointGrid::cellAt(const double *position) const {
  int r, c;
  cellOf(position, r, c, 0);
  // Row-major index, the same formula as in insertPoint and insertInCell; all three must change
  // together. With 5 columns, row 2 and column 3 give cell 13.
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c);
}

void Stl_PointGrid::cellCorner(int row, int col) {
  corner1 = cells.frame().lo[0] + row * rowStep;
  corner2 = cells.frame().lo[1] + col * colStep;
}

// Enters the item in every cell that the tolerance square around it touches. That is what lets
// findNearest walk a single cell and still meet points just across a cell border.
void Stl_PointGrid::insertPoint(void *item, const double *position) {
  if (rows == 0) return;
  // Counts the item once, however many cells receive it. Traced edges and chains do not raise this
  // count.
  ++count;
  int r0, c0, r1, c1;
  cellOf(position, r0, c0, -tolerance);
  cellOf(position, r1, c1, tolerance);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      if (!cells.insert_in_cell(static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + c, item))
        cln_raise(kClnNoMemory);
}

void Stl_PointGrid::insertInCell(void *item, int row, int col) {
  // A row or column outside the grid is skipped silently, so a trace may step there without
  // writing past the cells.
  if (row < 0 || row >= rows || col < 0 || col >= cols) return;
  const std::size_t cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + col;
  const std::int32_t head = cells.first(cell);
  // Entry 0 means an empty chain. Only the latest entry is compared, so entering A, B, then A
  // again leaves A in the cell twice.
  if (head && cells.item(head) == item) return;
  if (!cells.insert_in_cell(cell, item)) cln_raise(kClnNoMemory);
}

// Walks the one cell under the query and keeps the point with the smallest sum of absolute
// differences over the first n of x, y, z, whatever the grid's plane. Items are cast to Stl_Point,
// so a grid searched this way must hold points and not edges or chains.
Stl_Point *Stl_PointGrid::findNearest(const cln_point_copy &query, int n) const {
  if (count == 0 || rows == 0) return nullptr;
  // The cell is found from the double coordinates, while distances are measured from the query's
  // float point, matching the floats stored in the candidates.
  const double position[3] = {query.x, query.y, query.z};
  const float q[3] = {query.point.x, query.point.y, query.point.z};
  if (n < 1) n = 1;
  if (n > 3) n = 3;
  Stl_Point *best = nullptr;
  double bestSum = 1e20;
  for (std::int32_t e = cells.first(cellAt(position)); e; e = cells.next(e)) {
    auto *p = static_cast<Stl_Point *>(cells.item(e));
    if (!p || p->freed()) continue;
    const float c[3] = {p->x, p->y, p->z};
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += std::fabs(static_cast<double>(q[k]) - static_cast<double>(c[k]));
    // The strict comparison keeps the first of equally near points met, which is the one entered
    // last. A NaN sum never wins.
    if (sum < bestSum) bestSum = sum, best = p;
  }
  // The limit applies to the sum, not to each axis: with tolerance 0.1, offsets of 0.06 in x and
  // 0.06 in y add to 0.12 and are refused.
  return best && bestSum <= tolerance ? best : nullptr;
}

void Stl_PointGrid::beginTrace(void *item, const double *position) {
  planeCoords(position, trace1, trace2);
  cellOf(position, traceRow, traceCol, 0);
  cellCorner(traceRow, traceCol);
  insertInCell(item, traceRow, traceCol);
}

// Moves the row alone; corner1 and corner2 stay at the old cell until traceSegment recomputes them
// at its end.
void Stl_PointGrid::stepRow(void *item, int direction) {
  traceRow += direction;
  insertInCell(item, traceRow, traceCol);
}

void Stl_PointGrid::stepCol(void *item, int direction) {
  traceCol += direction;
  insertInCell(item, traceRow, traceCol);
}

// Walks from the current trace cell to the cell of the end point, one row or column at a time,
// entering the item in each cell reached. It needs beginTrace or an earlier segment to have set
// the trace state.
double Stl_PointGrid::traceSegment(void *item, const double *end) {
  double t1, t2;
  planeCoords(end, t1, t2);
  int tr, tc;
  cellOf(end, tr, tc, 0);
  const int dr = tr > traceRow ? 1 : -1, dc = tc > traceCol ? 1 : -1;
  if (traceRow == tr) {
    while (traceCol != tc) stepCol(item, dc);
  } else if (traceCol == tc) {
    while (traceRow != tr) stepRow(item, dr);
  } else {
    // K: the corner of the current cell facing the end point.
    double k1 = corner1 + (dr > 0 ? rowStep : 0), k2 = corner2 + (dc > 0 ? colStep : 0);
    // Each step brings one index closer to its target, and an axis that has arrived is never
    // stepped again, so the loop ends even if rounding misjudges a corner.
    while (traceRow != tr || traceCol != tc) {
      bool row;
      if (traceRow == tr) {
        row = false;
      } else if (traceCol == tc) {
        row = true;
      } else {
        // The sign tells on which side of the segment the corner K lies, hence which border is
        // crossed first. From (0, 0) to (3, 1) with unit cells, K is (1, 1) and cross is 3 - 1 =
        // 2, so the row steps. When dr and dc differ in sign the plane is mirrored, and the test
        // flips.
        const double cross = (t1 - trace1) * (k2 - trace2) - (t2 - trace2) * (k1 - trace1);
        row = (dr == dc) == (cross > 0);
      }
      if (row) {
        stepRow(item, dr);
        k1 += dr * rowStep;
      } else {
        stepCol(item, dc);
        k2 += dc * colStep;
      }
    }
  }
  // Leaves the trace standing at the end point, so that the next call carries on from there;
  // addChain relies on this for its polyline.
  trace1 = t1, trace2 = t2;
  cellCorner(traceRow, traceCol);
  return corner2;
}

namespace {

// Returns false and leaves out untouched when the slot is not valid, so callers must test the
// result before using the coordinates.
bool copy_position(const Stl_Point *p, double *out) {
  if (!cln_valid_slot(p)) return false;
  out[0] = p->x, out[1] = p->y, out[2] = p->z;
  return true;
}

}  // namespace

void Stl_PointGrid::addEdge(std::uintptr_t link) {
  const Stl_Triedge e = Stl_Triedge::fromLink(link);
  double start[3], end[3];
  if (rows == 0 || !e.triangle || !copy_position(e.origin(), start) || !copy_position(e.end(), end)) return;
  // The link value itself is stored as the item, including its tag. A reader of the cells must
  // turn it back into an integer link rather than follow it as a pointer.
  void *item = reinterpret_cast<void *>(link);
  beginTrace(item, start);
  traceSegment(item, end);
}

void Stl_PointGrid::addChain(Stl_SharpChain *chain) {
  if (rows == 0 || !chain) return;
  auto *r = cln_link_record(static_cast<std::uintptr_t>(chain->first));
  int side = static_cast<int>(chain->first & 1);
  if (!r) return;
  const Stl_Triedge first = cln_record_side(r, side);
  double start[3], end[3];
  if (!first.triangle || !copy_position(first.origin(), start)) return;
  // The chain pointer is the item for all its edges, so a cell tells which chain crosses it but
  // not which edge.
  beginTrace(chain, start);
  // Bounded: a damaged chain must not be followed for ever.
  for (int steps = 0; steps < 1000000; ++steps) {
    const Stl_Triedge e = cln_record_side(r, side);
    if (!e.triangle || !copy_position(e.end(), end)) break;
    traceSegment(chain, end);
    const std::uintptr_t link = r->chain[side];
    if (!link || cln_chain_end(link)) break;
    const int bit = static_cast<int>(link & 1);
    // The low bit of a link names the next side as seen from side 0, so it is inverted when
    // leaving side 1: tag 0 then leads to side 1 and tag 1 to side 0.
    side = side == 1 ? 1 - bit : bit;
    r = cln_link_record(link);
  }
}

// ---------------------------------------------------------------------------

void cln_box_merge(cln_box_count *box, const cln_box_count *other) {
  box->xmin = std::min(box->xmin, other->xmin), box->xmax = std::max(box->xmax, other->xmax);
  box->ymin = std::min(box->ymin, other->ymin), box->ymax = std::max(box->ymax, other->ymax);
  box->zmin = std::min(box->zmin, other->zmin), box->zmax = std::max(box->zmax, other->zmax);
  box->count += other->count;
}

// Boxes that only touch count as intersecting. The result is written even on false, then with a
// minimum above its maximum on some axis. Each bound reads only its own counterpart, so result may
// be a or b itself.
bool cln_box_intersect(cln_box *result, const cln_box *a, const cln_box *b) {
  result->xmin = std::max(a->xmin, b->xmin), result->xmax = std::min(a->xmax, b->xmax);
  result->ymin = std::max(a->ymin, b->ymin), result->ymax = std::min(a->ymax, b->ymax);
  result->zmin = std::max(a->zmin, b->zmin), result->zmax = std::min(a->zmax, b->zmax);
  return result->xmin <= result->xmax && result->ymin <= result->ymax && result->zmin <= result->zmax;
}

// ---------------------------------------------------------------------------
// Plane frame

void cln_plane_frame_init(cln_plane_frame *f) {
  std::memset(f, 0, sizeof *f);
  // Starts inverted, so the first point added sets both bounds on each axis.
  for (int k = 0; k < 3; ++k) f->box[2 * k] = 1e30, f->box[2 * k + 1] = -1e30;
  f->flag = 1;
}

// What a point contributes depends on the state, so the caller must feed the points again after
// each change of state.
void cln_plane_frame_add(cln_plane_frame *f, const float *point) {
  const qv::vec3 p(point[0], point[1], point[2]);
  const qv::vec3 c = qv::vec3::of(f->centre);
  switch (f->state) {
    case 0:
      for (int k = 0; k < 3; ++k) {
        f->box[2 * k] = std::min(f->box[2 * k], p[k]);
        f->box[2 * k + 1] = std::max(f->box[2 * k + 1], p[k]);
      }
      // During this state centre holds a running sum, not a centre; cln_plane_frame_centre divides
      // it by this count.
      ++f->count;
      (qv::vec3::of(f->centre) + p).store(f->centre);
      break;
    case 1:
      // The first point after the centre is known only primes the sums: there is no previous point
      // yet to form a cross product with.
      f->state = 2;
      p.store(f->previous);
      qv::vec3().store(f->w);
      (p - c).store(f->u);
      break;
    case 2: {
      (qv::vec3::of(f->w) + qv::cross(qv::vec3::of(f->previous) - c, p - c)).store(f->w);
      const qv::vec3 d = p - c;
      // u keeps the longest offset from the centre seen so far, which later gives the first axis
      // its direction.
      if (qv::norm2(d) > qv::norm2(qv::vec3::of(f->u))) d.store(f->u);
      p.store(f->previous);
      break;
    }
    case 3: {
      const qv::vec3 d = p - c;
      const double *axes[3] = {f->u, f->v, f->w};
      // Half-extents are the largest absolute projections, so the oriented box is symmetric about
      // the centre even where the points are not.
      for (int k = 0; k < 3; ++k) f->half[k] = std::max(f->half[k], std::fabs(qv::dot(d, qv::vec3::of(axes[k]))));
      break;
    }
    default: break;
  }
}

void cln_plane_frame_centre(cln_plane_frame *f) {
  // With no points the state stays 0, which also avoids the division by zero; the later steps then
  // do nothing and the frame never becomes ready.
  if (f->state != 0 || f->count == 0) return;
  (qv::vec3::of(f->centre) / f->count).store(f->centre);
  f->state = 1;
}

void cln_plane_frame_finish(cln_plane_frame *f) {
  if (f->state != 2) return;
  const qv::vec3 w = qv::normalized(qv::vec3::of(f->w));
  const qv::vec3 v = qv::normalized(qv::cross(w, qv::vec3::of(f->u)));
  w.store(f->w);
  v.store(f->v);
  // Recomputing u from v and w removes the part of it along the normal. With w (0, 0, 1) and u (2,
  // 0, 1), v becomes (0, 1, 0) and u becomes (1, 0, 0), a right-handed set of unit axes.
  qv::cross(v, w).store(f->u);
  f->state = 3;
}

void cln_plane_frame_build(cln_plane_frame *f, Stl_Triangle *chain) {
  cln_plane_frame_init(f);
  // The passes sum the centre, then the normal, then measure the extents. A point shared by
  // several triangles is added once for each, so it weighs more in the centre.
  for (int pass = 0; pass < 3; ++pass) {
    // A fresh guard for each pass, since every pass walks the same chain from its head and the
    // guard can stop the walk.
    Stl_LoopGuard guard(1000, 100);
    for (Stl_Triangle *t = chain; t && guard.step(t); t = static_cast<Stl_Triangle *>(t->workLink))
      for (int k : {1, 2, 0})
        if (cln_valid_slot(t->vertex[k])) cln_plane_frame_add(f, &t->vertex[k]->x);
    if (pass == 0) cln_plane_frame_centre(f);
    else if (pass == 1) cln_plane_frame_finish(f);
  }
}

int cln_plane_frame_to_local(const cln_plane_frame *f, const double *point, double *out) {
  if (f->state != 3) return 0;
  const qv::vec3 d = qv::vec3::of(point) - qv::vec3::of(f->centre);
  out[0] = qv::dot(d, qv::vec3::of(f->u));
  out[1] = qv::dot(d, qv::vec3::of(f->v));
  out[2] = qv::dot(d, qv::vec3::of(f->w));
  return -1;
}

// Gives the point at distances a along u and b along v, always in the plane through the centre.
// Returns -1 when written; on 0 out is untouched.
int cln_plane_frame_from_local(const cln_plane_frame *f, double *out, double a, double b) {
  if (f->state != 3) return 0;
  (qv::vec3::of(f->centre) + a * qv::vec3::of(f->u) + b * qv::vec3::of(f->v)).store(out);
  return -1;
}

// Rejects by the axis-aligned box first, then by the three projections, each widened by margin.
// The state is not tested here, so the frame must already have its axes and half-extents.
int cln_point_in_oriented_box(const cln_plane_frame *f, double x, double y, double z, double margin) {
  const double p[3] = {x, y, z};
  for (int k = 0; k < 3; ++k)
    if (p[k] < f->box[2 * k] - margin || p[k] > f->box[2 * k + 1] + margin) return 0;
  const qv::vec3 d = qv::vec3(x, y, z) - qv::vec3::of(f->centre);
  if (std::fabs(qv::dot(d, qv::vec3::of(f->u))) > f->half[0] + margin) return 0;
  if (std::fabs(qv::dot(d, qv::vec3::of(f->v))) > f->half[1] + margin) return 0;
  return std::fabs(qv::dot(d, qv::vec3::of(f->w))) <= f->half[2] + margin ? -1 : 0;
}

bool cln_orient2d(const double *a, const double *b, const double *c, double *det) {
  // Twice the signed area of a, b, c: (0, 0), (1, 0), (0, 1) gives 1, a counterclockwise turn.
  // Collinear points give 0 and return false.
  const double d = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  if (det) *det = d;
  return d > 0;
}

// ---------------------------------------------------------------------------
// Rigid transforms

void cln_rigid_identity(cln_rigid_transform *x) {
  std::memset(x, 0, sizeof *x);
  x->r[0] = x->r[4] = x->r[8] = 1;
}

void cln_rigid_from_angles(cln_rigid_transform *x, double a1, double a2, double a3, const double *translation) {
  // Rotations about x, then y, then z: R = Rz(a3) Ry(a2) Rx(a1).
  const double c1 = std::cos(a1), s1 = std::sin(a1), c2 = std::cos(a2), s2 = std::sin(a2);
  const double c3 = std::cos(a3), s3 = std::sin(a3);
  const double r[9] = {c3 * c2, c3 * s2 * s1 - s3 * c1, c3 * s2 * c1 + s3 * s1,
                       s3 * c2, s3 * s2 * s1 + c3 * c1, s3 * s2 * c1 - c3 * s1,
                       -s2,     c2 * s1,                c2 * c1};
  std::memcpy(x->r, r, sizeof r);
  // A null translation means none.
  for (int k = 0; k < 3; ++k) x->t[k] = translation ? translation[k] : 0;
}

void cln_rigid_rotate(const cln_rigid_transform *x, const double *p, double *out) {
  // The local buffer lets out be the same array as p; cln_rigid_apply inherits this.
  double o[3];
  for (int i = 0; i < 3; ++i) o[i] = x->r[3 * i] * p[0] + x->r[3 * i + 1] * p[1] + x->r[3 * i + 2] * p[2];
  std::memcpy(out, o, sizeof o);
}

void cln_rigid_apply(const cln_rigid_transform *x, const double *p, double *out) {
  cln_rigid_rotate(x, p, out);
  for (int k = 0; k < 3; ++k) out[k] += x->t[k];
}

void cln_rigid_apply_inverse(const cln_rigid_transform *x, const double *p, double *out) {
  const double d[3] = {p[0] - x->t[0], p[1] - x->t[1], p[2] - x->t[2]};
  double o[3];
  // Multiplies by the transpose, which is the inverse only while r is a pure rotation; a scaled
  // matrix would give wrong points. With a quarter turn about z and t (5, 0, 0), (1, 0, 0) maps to
  // (5, 1, 0), and this takes it back.
  for (int i = 0; i < 3; ++i) o[i] = x->r[i] * d[0] + x->r[3 + i] * d[1] + x->r[6 + i] * d[2];
  std::memcpy(out, o, sizeof o);
}

// Works in double throughout and rounds to float once, at the end.
void cln_rigid_apply_float(const cln_rigid_transform *x, const double *p, float *out) {
  double o[3];
  cln_rigid_apply(x, p, o);
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(o[k]);
}

void cln_rigid_apply_inverse_float(const cln_rigid_transform *x, const double *p, float *out) {
  double o[3];
  cln_rigid_apply_inverse(x, p, o);
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(o[k]);
}

void cln_rigid_invert(cln_rigid_transform *x) {
  cln_rigid_transform inv;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inv.r[3 * i + j] = x->r[3 * j + i];
  // From q = R p + t follows p = R^T q - R^T t, so the new translation is the old one turned by
  // the transpose and negated. inv.r must be filled before this call.
  cln_rigid_rotate(&inv, x->t, inv.t);
  for (double &v : inv.t) v = -v;
  *x = inv;
}

void cln_rigid_compose(cln_rigid_transform *x, const cln_rigid_transform *y) {
  cln_rigid_transform out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out.r[3 * i + j] = y->r[3 * i] * x->r[j] + y->r[3 * i + 1] * x->r[3 + j] + y->r[3 * i + 2] * x->r[6 + j];
  // The old translation passes through y as a point would, giving Ry tx + ty. Building in a local
  // copy keeps x readable until the end.
  cln_rigid_apply(y, x->t, out.t);
  *x = out;
}

void cln_rigid_between_frames(cln_rigid_transform *x, const double *originA, const double *axesA,
                              const double *originB, const double *axesB) {
  // p = oA + A^T a, q = oB + B^T a  =>  q = B^T A (p - oA) + oB.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      x->r[3 * i + j] = axesB[i] * axesA[j] + axesB[3 + i] * axesA[3 + j] + axesB[6 + i] * axesA[6 + j];
  double ro[3];
  cln_rigid_rotate(x, originA, ro);
  // Chosen so that originA lands exactly on originB; the rotation has to be complete first. Both
  // sets of axes must be orthonormal, since transposes stand in for inverses.
  for (int k = 0; k < 3; ++k) x->t[k] = originB[k] - ro[k];
}
