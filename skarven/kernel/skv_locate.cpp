// Walks of point location and lookups. Every walk marks what it enters with
// a fresh tetrahedron mark, so it visits a tetrahedron once; entry 0 of the
// marks carries the mark too, so a missing neighbour counts as visited.

#include "skarven/kernel/skv_locate.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

constexpr double kBeyond = 1e-14;  // relative to the tetrahedron's own orientation value
constexpr double kNear = 1e-5;     // absolute: the point is well inside past it
constexpr double kCoordinateRounding = 1e-14;  // relative to a coordinate: 64 units of its last place

int highest_live(const skv_kernel *kernel) {
  int t = kernel->nt;
  while (t > 1 && skv_tetra_of(kernel, t)[0] <= 0) --t;
  return t;
}

int start_walk(skv_kernel *kernel) {
  if (skv_fresh_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  kernel->tetra_marks[0] = kernel->tetra_mark;
  return SKV_OK;
}

// The four values of t with P replacing each vertex, and t's own.
double values_of(const skv_kernel *kernel, int t, const double *p, double d[4]) {
  const int *tv = skv_tetra_of(kernel, t);
  const double own = skv_orientation(skv_coords_of(kernel, skv_abs(tv[0])), skv_coords_of(kernel, skv_abs(tv[1])),
                                     skv_coords_of(kernel, skv_abs(tv[2])), skv_coords_of(kernel, skv_abs(tv[3])));
  for (int j = 0; j < 4; ++j) d[j] = skv_orientation_replaced(kernel, t, j, p);
  return own;
}

// The visibility step: the next tetrahedron, or 0 when the walk stops at t.
int visibility_step(const skv_kernel *kernel, int t, const double d[4], double own) {
  const int *nb = skv_neighbours_of(kernel, t);
  const int mark = kernel->tetra_mark;
  for (int j = 0; j < 4; ++j) {
    if (!(d[j] < -kBeyond * own)) continue;
    for (int k = j; k < 4; ++k)
      if (kernel->tetra_marks[nb[k]] != mark) return nb[k];
  }
  return 0;
}

// How far P is from being well inside t: the largest shortfall of a value
// below the near bound, 0 when all pass it.
double deficiency_of(const double d[4]) {
  double deficiency = 0.0;
  for (int j = 0; j < 4; ++j)
    if (d[j] <= kNear && kNear - d[j] > deficiency) deficiency = kNear - d[j];
  return deficiency;
}

// The tetrahedron nearest to holding the point, and the nearest among those
// that hold it on their closure (beyond none of their faces).
struct best_candidate {
  int tetra = 0;
  double deficiency = std::numeric_limits<double>::infinity();
  int holding = 0;
  double holding_deficiency = std::numeric_limits<double>::infinity();
};

// Beyond none of t's faces but by the rounding of the coordinates: a point
// beyond a face's plane by less than the last bits of its coordinates (an
// input's midpoint on an edge of the mesh, rounded into the frame) lies on
// the face.
bool beyond_none(const skv_kernel *kernel, int t, const double *p, const double d[4], double own) {
  for (int j = 0; j < 4; ++j) {
    if (!(d[j] < -kBeyond * own)) continue;
    const int *tv = skv_tetra_of(kernel, t);
    const int *face = skv_opposite_face[j];
    const double *a = skv_coords_of(kernel, skv_abs(tv[face[0]])), *b = skv_coords_of(kernel, skv_abs(tv[face[1]])),
                 *c = skv_coords_of(kernel, skv_abs(tv[face[2]]));
    const double u[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]}, v[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double magnitude = 0;
    for (int k = 0; k < 3; ++k)
      magnitude = std::max({magnitude, std::fabs(p[k]), std::fabs(a[k]), std::fabs(b[k]), std::fabs(c[k])});
    // -d / |n| is the distance beyond the plane.
    if (!(-d[j] <= kCoordinateRounding * magnitude * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]))) return false;
  }
  return true;
}

// Walks from t until it stops; the stopping tetrahedron, its values in d.
// With `best`, every tetrahedron entered competes, not only where the walk
// stops, so that a walk passing by the nearest one still finds it.
int walk(skv_kernel *kernel, const double *p, int t, double d[4], double *own, best_candidate *best = nullptr) {
  for (;;) {
    kernel->tetra_marks[t] = kernel->tetra_mark;
    *own = values_of(kernel, t, p, d);
    if (best) {
      const double deficiency = deficiency_of(d);
      if (deficiency < best->deficiency) {
        best->tetra = t;
        best->deficiency = deficiency;
      }
      if (deficiency < best->holding_deficiency && beyond_none(kernel, t, p, d, *own)) {
        best->holding = t;
        best->holding_deficiency = deficiency;
      }
    }
    const int next = visibility_step(kernel, t, d, *own);
    if (next == 0) return t;
    t = next;
  }
}

}  // namespace

int skv_walk_to_point(skv_kernel *kernel, const double *point, int start, int *out) {
  *out = 0;
  if (kernel->nt < 1) return SKV_OK;
  if (start_walk(kernel) != SKV_OK) return SKV_NOMEM;
  double d[4], own;
  *out = walk(kernel, point, start != 0 ? start : highest_live(kernel), d, &own);
  return SKV_OK;
}

int skv_locate_point(skv_kernel *kernel, const double *point, int start, int locate_best, qv::int_array *list) {
  if (kernel->nt < 1) return SKV_OK;
  if (start_walk(kernel) != SKV_OK) return SKV_NOMEM;
  const int mark = kernel->tetra_mark;
  int *marks = kernel->tetra_marks;
  int scan = start != 0 ? kernel->nt : highest_live(kernel);
  int t = start != 0 ? start : scan;
  best_candidate best;
  const int base = list->count;  // the stack of candidates lies above it
  for (;;) {
    double d[4], own;
    t = walk(kernel, point, t, d, &own, locate_best ? &best : nullptr);
    if (d[0] >= kNear && d[1] >= kNear && d[2] >= kNear && d[3] >= kNear) {
      list->count = 0;
      return qv::int_array_push(list, t) != 0 ? SKV_OK : SKV_NOMEM;
    }
    if (!locate_best) {
      for (int j = 0; j < 4; ++j)
        if (d[j] < -kBeyond * own) return SKV_OK;
      return qv::int_array_push(list, t) != 0 ? SKV_OK : SKV_NOMEM;
    }
    const int *nb = skv_neighbours_of(kernel, t);
    bool beyond = false;
    for (int j = 0; j < 4; ++j) beyond = beyond || d[j] < -kBeyond * own;
    int next = 0;
    for (int j = 0; j < 4 && beyond && next == 0; ++j)
      if (marks[nb[j]] != mark) next = nb[j];
    if (next != 0) {
      t = next;
      continue;
    }
    for (int j = 0; j < 4; ++j)
      if (d[j] <= kNear && marks[nb[j]] != mark && qv::int_array_push(list, nb[j]) == 0) return SKV_NOMEM;
    next = 0;
    while (next == 0 && list->count > base) {
      const int c = list->items[--list->count];
      if (marks[c] != mark) next = c;
    }
    // A point on a face or an edge (an input's midpoint on an edge of the
    // mesh) can lie a rounding beyond every tetrahedron around it: one that
    // holds it within the walk's tolerance locates it, where a scan of the
    // whole mesh for each such point made the insertion quadratic.
    if (next == 0 && best.holding != 0 && best.deficiency > 1.000001e-5)
      return qv::int_array_push(list, best.holding) != 0 ? SKV_OK : SKV_NOMEM;
    if (next == 0 && best.deficiency > 1.000001e-5) {
      for (; scan >= 1 && next == 0; --scan)
        if (skv_tetra_of(kernel, scan)[0] > 0 && marks[scan] != mark) next = scan;
    }
    if (next == 0) return qv::int_array_push(list, best.tetra) != 0 ? SKV_OK : SKV_NOMEM;
    t = next;
  }
}

namespace {

// Walks a's ball until `holds` accepts a tetrahedron, breadth first from
// the vertex's tetrahedron. A ball fits a small stack array: the walk runs
// there and only an unusually large ball goes through the kernel's list,
// the same walk again (these lookups are the hot path of the constraint
// restoration).
template <class Holds, class Visit>
int find_in_ball(skv_kernel *kernel, int a, int *t, Holds holds, Visit visit) {
  *t = 0;
  const int t0 = kernel->vertex_tetra ? kernel->vertex_tetra[a - 1] : 0;
  if (t0 <= 0) return SKV_OK;
  int *marks = kernel->tetra_marks;
  {
    constexpr int kLocal = 512;
    int items[kLocal];
    if (skv_fresh_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
    const int mark = kernel->tetra_mark;
    marks = kernel->tetra_marks;
    int count = 1;
    items[0] = t0;
    marks[t0] = mark;
    bool overflow = false;
    for (int i = 0; i < count && !overflow; ++i) {
      const int u = items[i];
      const int *tv = skv_tetra_of(kernel, u);
      visit(tv, u);
      if (holds(tv)) {
        *t = u;
        return SKV_OK;
      }
      const int *nb = skv_neighbours_of(kernel, u);
      for (int j = 0; j < 4; ++j) {
        const int n = nb[j];
        if (n == 0 || marks[n] == mark || skv_abs(tv[j]) == a) continue;
        if (count == kLocal) {
          overflow = true;
          break;
        }
        marks[n] = mark;
        items[count++] = n;
      }
    }
    if (!overflow) return SKV_OK;
  }
  if (skv_fresh_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  const int mark = kernel->tetra_mark;
  marks = kernel->tetra_marks;
  // The record's list may have been refused at creation: ask again here.
  if (!kernel->work_list) kernel->work_list = qv::int_array_new(111);
  qv::int_array *list = kernel->work_list;
  if (!list) return SKV_NOMEM;
  int status = SKV_OK;
  marks[t0] = mark;
  if (qv::int_array_push(list, t0) == 0) status = SKV_NOMEM;
  for (int i = 0; i < list->count && status == SKV_OK; ++i) {
    const int u = list->items[i];
    const int *tv = skv_tetra_of(kernel, u);
    visit(tv, u);
    if (holds(tv)) {
      *t = u;
      break;
    }
    const int *nb = skv_neighbours_of(kernel, u);
    for (int j = 0; j < 4; ++j) {
      if (skv_abs(tv[j]) == a || nb[j] == 0 || marks[nb[j]] == mark) continue;
      marks[nb[j]] = mark;
      if (qv::int_array_push(list, nb[j]) == 0) {
        status = SKV_NOMEM;
        break;
      }
    }
  }
  list->count = 0;
  if (status != SKV_OK) *t = 0;
  return status;
}

bool has(const int *tv, int v) {
  return skv_abs(tv[0]) == v || skv_abs(tv[1]) == v || skv_abs(tv[2]) == v || skv_abs(tv[3]) == v;
}

constexpr auto kNoVisit = [](const int *, int) {};

}  // namespace

int skv_find_edge_tetra(skv_kernel *kernel, int a, int b, int *t) {
  return find_in_ball(kernel, a, t, [b](const int *tv) { return has(tv, b); }, kNoVisit);
}

int skv_find_face_tetra(skv_kernel *kernel, int a, int b, int c, int *t) {
  return find_in_ball(kernel, a, t, [b, c](const int *tv) { return has(tv, b) && has(tv, c); }, kNoVisit);
}

int skv_find_face_and_edge_tetra(skv_kernel *kernel, int a, int b, int c, int *face_tetra, int *edge_tetra) {
  // The walk stops at the face; until then the first tetrahedron on ab is
  // the one the edge's own walk, the same walk stopped earlier, would find.
  *edge_tetra = 0;
  const int status = find_in_ball(
      kernel, a, face_tetra, [b, c](const int *tv) { return has(tv, b) && has(tv, c); },
      [b, edge_tetra](const int *tv, int u) {
        if (*edge_tetra == 0 && has(tv, b)) *edge_tetra = u;
      });
  if (status != SKV_OK) *edge_tetra = 0;
  return status;
}

int skv_find_oriented_face_tetra(skv_kernel *kernel, int a, int b, int c, int *t) {
  const int status = skv_find_face_tetra(kernel, a, b, c, t);
  if (status != SKV_OK || *t == 0) return status;
  const int *tv = skv_tetra_of(kernel, *t);
  int position[4];  // positions of a, b, c, d in t
  int k = 0;
  for (int v : {a, b, c}) {
    int j = 0;
    while (skv_abs(tv[j]) != v) ++j;
    position[k++] = j;
  }
  position[3] = 6 - position[0] - position[1] - position[2];
  int inversions = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) inversions += position[i] > position[j];
  if (inversions % 2 == 1) *t = skv_neighbours_of(kernel, *t)[position[3]];
  return SKV_OK;
}
