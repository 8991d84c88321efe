#ifndef QV_PLEXURA_XOQMS_DATA_H
#define QV_PLEXURA_XOQMS_DATA_H

// The data of the quad-dominant patch mesher: its records, the `msh` block
// of the work structure that holds them, and the part of that block the 2D
// triangle patch mesher fills before a run in memory. Every array is
// 1-based: entry 0 is never an object and number 0 means "none".

#include <cassert>
#include <cstdint>

// An array of the block with the number of entries it was allocated with.
// Whoever allocates sets the capacity; appends check it first.
template <class T>
struct xoqms_array {
  T *data;
  std::int32_t capacity;

  T &operator[](std::int64_t i) const {
    assert(data && i >= 0 && i < capacity);
    return data[i];
  }
  bool holds(std::int64_t n) const { return data && n >= 0 && n < capacity; }
};

// Vertex of the 2D triangle patch mesher (memory communication input).
struct xotms_vertex {
  double u, v, m11, m12, m22, spare, size;
  std::int32_t fields[4];  // not read here
};

// Simplex of the 2D triangle patch mesher: 28 integers.
struct xotms_simplex {
  std::int32_t fields[28];
  std::int32_t vertex(int k) const { return fields[8 + k]; }  // the 9th to 11th
  std::int32_t reference() const { return fields[26]; }       // the 27th
};

struct xoqms_vertex {
  double u, v;
  double m11, m12, m22;
  double h;
  std::int32_t simplex;
  std::int32_t complix;  // -1 none yet, 0 removed
  std::int32_t search_complix;
  std::int32_t degree;
  std::int32_t background_simplex;
};

// Simplex states.
enum : std::int32_t {
  kQsxOutside = 0,
  kQsxInside = 1,
  kQsxNumbered = 2,
  kQsxPaired = 3,
};

struct xoqms_simplex {
  std::int32_t vertex[3];
  std::int32_t neighbour[3];  // across the edge opposite corner k
  std::int32_t edge[3];
  std::int32_t constrained[3];
  std::int32_t mate;
  std::int32_t state;
  std::int32_t reference;
  std::int32_t degenerate;
  std::int32_t complix;
};

// An edge of the triangulation ("faces" in the reports).
struct xoqms_edge {
  std::int32_t simplex;
  std::int32_t neighbour;
  std::int32_t local;
  std::int32_t neighbour_local;
  double quality;
  double key;
  std::int32_t heap_position;
};

// Edge hash entry ("hcodes").
struct xoqms_hash {
  std::int32_t key;  // smaller vertex number, 0 = empty
  std::int32_t next;
  std::int32_t simplex;
  std::int32_t local;
};

struct xoqms_complix {
  std::int32_t vertex[4];
  std::int32_t neighbour[4];  // across the side from corner k to corner k + 1
  std::int32_t corner_count;
  std::int32_t reference;
  std::int32_t degenerate;
  std::int32_t mark;  // source simplex, then alive mark, then new number
  std::int32_t second_source;
  std::int32_t side[4];  // -1 on the patch boundary; stamps; order-2 nodes
  std::int32_t work[5];
  double quality;
};

struct xoqms_boundary_edge {
  std::int32_t first, last, middle, near_first, near_last, unused;
};

struct xoqms_timings {
  double total, read, edges, q1_generation, q1_optimisation, bis_generation, bis_optimisation, q2_generation,
      q2_bis_generation, write;
};

// The `msh` block.
struct xoqms_msh {
  // Filled by the 2D triangle mesher; the counts are shared with this mesher.
  std::int32_t nv;   // vertices, the four bounding-box corners last
  std::int32_t nt;   // simplices
  std::int32_t nsd;  // references 1..nsd are inside the patch
  std::int32_t nbv_2d, nbe_2d;
  double umin_2d, vmin_2d, umax_2d, vmax_2d;
  double metric_scale;
  std::int32_t metric_kind;  // 1 sizes, 3 anisotropic metrics
  xoqms_array<xotms_vertex> vx;
  xoqms_array<xotms_simplex> sx;

  // This mesher's counters.
  std::int32_t nbv;     // boundary vertices, first in qvx
  std::int32_t nv_read;
  std::int32_t nbe;     // entries of ee
  std::int32_t nfx;     // edges
  std::int32_t ncx;     // Q1 complix
  std::int32_t ncbx;    // bis complix
  std::int32_t nhp;     // heap size
  std::int32_t free_hash;
  std::int32_t ndegenerate;
  std::int32_t anisotropic;

  xoqms_timings time;
  double quality_min, quality_average;
  double umin, umax, vmin, vmax;

  // {0,1,2,0,1} then {0,1,2,3,0,1,2}: next corners of a triangle, of a quadrilateral.
  std::int32_t next[12];
  std::int32_t rotation[3][3];

  xoqms_array<xoqms_vertex> qvx;
  xoqms_array<xoqms_boundary_edge> ee;
  xoqms_array<xoqms_simplex> qsx;
  xoqms_array<xoqms_hash> qtabh;
  xoqms_array<xoqms_hash> bg_hash;
  xoqms_array<xoqms_vertex> bg_vertices;
  xoqms_array<xoqms_simplex> bg_simplices;
  xoqms_array<xoqms_edge> fx;
  xoqms_array<xoqms_complix> cx;
  xoqms_array<xoqms_complix> cbx;
  xoqms_array<std::int32_t> bg_grid;
  xoqms_array<std::int32_t> hp;
  xoqms_array<std::int32_t> tabv;
  xoqms_array<std::int32_t> tabq;
  // Capacities of the caller's allocator (vertices, simplices), spare included.
  std::int32_t vertex_capacity, element_capacity;

  // The previous iteration's mesh that the interpolation locates in: its
  // counts, the nodes of its elements, and the integer grid it is mapped
  // onto (scale, origin, cell sizes in grid units). A background simplex
  // keeps its old element's rank inside the subdomains in `complix`.
  std::int32_t bg_nv, bg_nt, bg_nsd, bg_nodes, bg_free_hash;
  double bg_scale, bg_umin, bg_vmin, bg_cell_u, bg_cell_v;
};

// Next corner of a triangle: kNext3[k + 1], kNext3[k + 2].
inline constexpr std::int32_t kNext3[5] = {0, 1, 2, 0, 1};
inline constexpr std::int32_t kNext4[7] = {0, 1, 2, 3, 0, 1, 2};

#endif
