#ifndef QV_UV_DOMAIN_ENGINE_H
#define QV_UV_DOMAIN_ENGINE_H

// The triangulation engine of a face's parameter domain, shared by the
// core's face check and the CAD pre-processor: a square around the domain
// split in two, incremental Delaunay insertion of vertices, recovery of
// constrained segments by edge flips, flood-fill classification and point
// location from a grid. Each front end feeds it vertices and segments and
// reads the record; nothing here is exported.

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/containers/qv_containers.h"
#include "common/support/qv_memory.h"

namespace qv {

inline constexpr double kUvSquareSide = 10000.0;

enum uv_vertex_flags : int { kUvCreated = 1, kUvCorner = 2, kUvInserted = 4, kUvPending = 8 };
enum uv_triangle_flags : int { kUvOutside = 2 };
enum uv_segment_flags : int { kUvEnforced = 1, kUvInternal = 2 };
// Marks of triangle sides.
enum uv_side_mark : int { kUvFree = 0, kUvBoundary = 1, kUvInternalSide = 2 };

// Growable plain array through the allocation wrappers; added items zeroed.
template <class T>
struct uv_buffer {
  T *items = nullptr;
  int capacity = 0;

  uv_buffer() = default;
  uv_buffer(const uv_buffer &) = delete;
  uv_buffer &operator=(const uv_buffer &) = delete;
  ~uv_buffer() { quorvane_free(items); }

  bool reserve(long long n) {
    if (n <= capacity) return true;
    if (n > std::numeric_limits<int>::max()) return false;
    T *grown = realloc_array(items, n);
    if (!grown) return false;
    std::memset(static_cast<void *>(grown + capacity), 0, sizeof(T) * static_cast<std::size_t>(n - capacity));
    items = grown;
    capacity = static_cast<int>(n);
    return true;
  }
  T &operator[](int i) { return items[i]; }
  const T &operator[](int i) const { return items[i]; }
};

// A stack or list of ints with a count.
struct uv_int_list {
  uv_buffer<int> data;
  int count = 0;

  bool push(int value) {
    if (count == data.capacity && !data.reserve(std::max(16, 2 * data.capacity))) return false;
    data[count++] = value;
    return true;
  }
  int pop() { return data[--count]; }
};

struct uv_vertex {
  double uv[2];  // normalised
  int triangle;  // a live triangle using the vertex, 0 when none
  int flags;
};

struct uv_triangle {
  int v[3];     // counter-clockwise; v[0] == 0 marks a deleted triangle
  int n[3];     // n[k] across the side opposite v[k]; 0 is the outside
  int mark[3];  // uv_side_mark of the side opposite v[k]
  int stamp;
  int flags;
};

// Segments: (a, b, uv_segment_flags, 0, 0, 0), unordered pairs numbered
// from 1 in the order added.
using uv_segment_set = key_set<record_key<6>>;

struct uv_domain {
  uv_buffer<uv_vertex> vertices;  // 1..vertex_count
  int vertex_count = 0;
  int vertex_capacity = 0;
  int inserted_count = 0;
  uv_buffer<uv_triangle> triangles;  // 1..triangle_count; record 0 is the outside
  int triangle_count = 0;
  int triangle_capacity = 0;
  uv_segment_set *segments = nullptr;
  double offset[2] = {0, 0};
  double scale = 1;
  double box_min[2] = {0, 0};
  double box_max[2] = {0, 0};
  uv_buffer<int> cells;  // k * k vertex numbers
  // Once built: per cell, the triangle holding its centre, where queries
  // start (the boundary's vertices are far from most of the face).
  uv_buffer<int> cell_triangles;
  int k = 0;
  double cell_size[2] = {1, 1};
  int failed_vertices = 0;
  int missing_segments = 0;
  int stamp = 0;
  int last_inserted = 0;  // where a location starts when the grid has nothing near
  // Orientation tests count a tiny sliver (doubled area below 1 in the
  // square, shape measure above 1e6) as flat, so that points nearly on a
  // side of one are taken as on it.
  bool gated = false;
  // Work lists, kept between calls so queries do not allocate.
  uv_int_list stack;
  uv_int_list cavity;
  uv_int_list fresh;
  uv_buffer<int> fan;  // per vertex: the new triangle whose first boundary vertex it is

  uv_domain() = default;
  uv_domain(const uv_domain &) = delete;
  uv_domain &operator=(const uv_domain &) = delete;
  ~uv_domain() {
    if (segments) key_set_free(segments);
  }
};

namespace uvd {

inline const double *position(const uv_domain *d, int v) { return d->vertices[v].uv; }

// Sign (+1, 0, -1) of the orientation of (a, b, c): exact, with the gate
// of a gated domain.
int orient(const uv_domain *d, const double *a, const double *b, const double *c);
// Half the signed doubled area, 0 for a sliver the gate counts as flat.
double gated_area(const double *a, const double *b, const double *c);

int next_stamp(uv_domain *d);
// Signs of the areas p makes with the sides of t, side k opposite v[k].
void side_signs(const uv_domain *d, const uv_triangle &t, const double *p, int s[3]);
// Index of the side of t whose vertices are (a, b) in t's order, or -1.
int side_index(const uv_triangle &t, int a, int b);
// The triangle holding the side u-w (w counter-clockwise after u) found by
// turning around u, with the index of the vertex opposite; 0 when absent.
int triangle_with_side(const uv_domain *d, int u, int w, int *opposite);

int reserve_vertices(uv_domain *d, int capacity);
int reserve_triangles(uv_domain *d, int capacity);
// Normalisation of the box (u min, v min, u max, v max) into the square and
// the square's two triangles; room for 4 vertices and 2 triangles must be
// reserved.
void set_frame(uv_domain *d, const double box[4]);
// The next vertex at uv (not normalised), pending insertion; 0 when the
// array cannot grow.
int add_vertex(uv_domain *d, const double *uv);
// A constrained segment; nothing for a == b or a pair already there. 0 or -5.
int add_segment(uv_domain *d, int a, int b, bool internal);

// Sizes the vertex grid from the vertex capacity and refills it; 0 or -5.
int build_grid(uv_domain *d);

struct location {
  int triangles[2];
  int count;
};
// The triangle holding p (normalised), or the two sharing the side p lies
// on; the least violated triangle when none holds it. 0 or -5.
int locate(uv_domain *d, const double *p, location *out, int start = 0);

// Inserts the pending vertices after inserted_count in sweeps; those still
// out after the last sweep are counted in failed_vertices (pending, not
// inserted). 0 or -5.
int insert_vertices(uv_domain *d);
// Makes every segment a side of the triangulation where flips allow it;
// missing_segments counts the others. 0 or -5.
int enforce_segments(uv_domain *d);
// Outside from the square's corner (0, 0), flipping at each boundary
// segment. 0 or -5.
int classify(uv_domain *d);
// Removes deleted triangles and relinks the vertices to theirs.
void compact(uv_domain *d);
// Start triangles of the grid cells for the queries of a finished domain.
int locate_cell_centres(uv_domain *d);

}  // namespace uvd
}  // namespace qv

#endif
