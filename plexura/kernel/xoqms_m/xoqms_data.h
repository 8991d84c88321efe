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

// Records of the 2D triangle patch mesher (the `xotms_*` arrays of the
// block). Their layouts are fixed: the quad mesher reads them after a run
// in memory.

// Vertex, 120 bytes. (u, v) internal during meshing, parameter units after.
struct xotms_vertex {
  double u, v;
  double m11, m12, m22;  // metric; m11, m12 hold a boundary file's length sums while it is read
  double mdet;           // sqrt(m11 m22 - m12^2), 0 when not positive
  double h;              // size
  double coef;
  std::int32_t simplex;     // one triangle holding the vertex; 0 none, < 0 removed
  std::int32_t bg_simplex;  // last background triangle found to hold it
  std::int32_t cell_next;   // next vertex of the same `gln` cell
  std::int32_t reader_word;
  std::int32_t new_number;  // predecessor along an edge while meshing; new number after compression
  std::int32_t edge_next;   // successor along an edge
  std::int32_t p2_node;     // -1 for an inner node of a higher-order boundary edge
  std::int32_t pass;        // field pass that created the vertex
  double xyz[3];            // its point on the surface
};

// Triangle, 112 bytes. Local edge i is opposite vertex i.
struct xotms_simplex {
  double quality;
  double edge_len[3];  // length of edge i in the size field, -1 unmeasured
  std::int32_t vertices[3];  // counter-clockwise
  std::int32_t neighbours[3];
  std::int32_t edge_flags[3];  // 1, 2, -1 boundary; 3, 4 report stamps; 100..140 swap levels
  std::int32_t neighbour_sides[3];
  std::int32_t p2_nodes[3];
  std::int32_t ball_index;  // position in `cl`
  std::int32_t ball_mark;   // 0 while in the ball being built (and the sentinel 0)
  std::int32_t state;       // 0 in the mesh, -1 free, outside or sentinel
  std::int32_t ref;         // sub-domain, 0 exterior, -1 uncoloured or free
  std::int32_t recovery;
  std::int32_t vertex(int k) const { return vertices[k]; }
  std::int32_t reference() const { return ref; }
};

// Boundary edge or sub-domain seed, 24 bytes: ends, inner nodes of a
// higher-order edge (m1 the middle, m2 next to a, m3 next to b), reference.
struct xotms_edge {
  std::int32_t a, b, m1, m2, m3, ref;
};
using xoqms_boundary_edge = xotms_edge;

// Background vertex, 72 bytes.
struct xotms_bg_vertex {
  double u, v, m11, m12, m22;
  double extra[3];
  std::int32_t word;
};

// Background element, 56 bytes.
struct xotms_bg_simplex {
  double quality;
  std::int32_t vertices[3];
  std::int32_t neighbours[3];
  std::int32_t neighbour_sides[3];
  std::int32_t ref;
  std::int32_t visited;
  std::int32_t bg_number;
};

// Background edge table entry, 16 bytes.
struct xotms_edge_entry {
  std::int32_t key;  // smaller vertex number; 0 empty
  std::int32_t next;
  std::int32_t simplex;
  std::int32_t side;
};

// Working records whose fields belong to the stages that fill them.
struct xotms_ball_entry {  // 32 bytes: a triangle of the cavity, then pipe data
  std::int32_t words[8];
};
// A metric sample along the edge being measured, 160 bytes: t, the metric,
// the size, then the coefficients of the interval that ends here (sizes
// slope * t + icpt, or exp of it when geo; metric wp / hp^2 + wq / hq^2).
struct xotms_metric_sample {
  double t, m11, m12, m22, h;
  std::int32_t coef_ready, geo_p, geo_q;
  double slope_p, slope_q, icpt_p, icpt_q;
  double wp11, wq11, wp12, wq12, wp22, wq22;
  double iso_icpt, iso_slope;
  std::int32_t iso_geo;
};
static_assert(sizeof(xotms_metric_sample) == 160);
struct xotms_edge_point {  // 40 bytes: t, the metric, the size
  double t, m11, m12, m22, h;
};
struct xotms_graduation {  // 16 bytes
  double values[2];
};
struct xotms_bq_vertex {  // 24 bytes
  double values[3];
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

// Edge hash entry ("hcodes"), laid out as a slotted_table entry: key, payload, link.
struct xoqms_hash {
  std::int32_t key;  // smaller vertex number, 0 = empty
  std::int32_t simplex;
  std::int32_t local;
  std::int32_t next;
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

struct xoqms_timings {
  double total, read, edges, q1_generation, q1_optimisation, bis_generation, bis_optimisation, q2_generation,
      q2_bis_generation, write;
};

// The `msh` block: the 2D triangle patch mesher's arrays, counters and
// tables, then the quad mesher's, which reads the triangle mesher's result
// (nv, nt, nsd, vx, sx, ee, the box) after a run in memory.
struct xoqms_msh {
  // ---- 2D triangle patch mesher ----
  xoqms_array<xotms_vertex> vx;
  xoqms_array<std::int32_t> alea;  // vertex insertion order
  xoqms_array<xotms_simplex> sx;
  xoqms_array<std::int32_t> sxr;  // free triangle numbers over a 0 at entry 0
  xoqms_array<std::int32_t> gsx;
  xoqms_array<std::int32_t> gl;   // one vertex per cell of the Ng x Ng grid
  xoqms_array<std::int32_t> gln;  // first vertex of each cell's list
  xoqms_array<xotms_ball_entry> cl;
  xoqms_array<std::int32_t> ball_stack;  // frames of the ball growth and the fan rebuild
  xoqms_array<xotms_metric_sample> tabm;
  xoqms_array<xotms_edge_point> tabm1;
  xoqms_array<xotms_graduation> tabg;
  xoqms_array<xotms_edge> ee;
  xoqms_array<xotms_edge> sd;
  xoqms_array<double> bound;  // boundary (u, v) in parameter units, pair i at 2i - 1, 2i
  xoqms_array<xotms_bg_vertex> bvx;
  xoqms_array<xotms_bg_simplex> bsx;
  xoqms_array<xotms_edge_entry> tabh;
  xoqms_array<std::int32_t> bgl;
  xoqms_array<xotms_bq_vertex> bqvx;
  xoqms_array<xotms_edge_entry> tabhb;
  xoqms_array<double> bbounds;
  std::int32_t *sxr_top;     // top entry of sxr
  xotms_vertex *cur_vertex;  // the vertex being inserted
  double cell_du, cell_dv;
  double cur_u, cur_v;
  double time_total, time_vertices, time_edges, time_domains, time_field, time_smoothing, time_optimization,
      time_p2, time_box;
  double shape_qmin, shape_qavg, length_qmin, length_qavg;
  double scale, scale2;  // internal units per parameter unit, and its square
  double umin, vmin, umax, vmax;  // the patch box in parameter units
  double lmax2, smax2;
  std::int32_t bnt, bnv, bnsd, ntabh;
  std::int32_t aniso;
  std::int32_t adapt_index, rigid_copy, insert_copy;
  std::int32_t nv;   // vertices, the four box corners included while meshing
  std::int32_t nt;   // triangles handed out
  std::int32_t nsd;  // references 1..nsd are inside the patch
  std::int32_t nbv;  // boundary vertices, first
  std::int32_t ne;   // boundary edges
  std::int32_t nv_read;
  std::int32_t ncl, ncl_seed;
  std::int32_t nv_p1;        // vertices before the P2 nodes of interior edges
  std::int32_t visit_stamp;  // stamp of the walks around a vertex (in ball_index)
  std::int32_t cur_index, last_index;
  std::int32_t ncells;
  std::int32_t field_pass;
  std::int32_t order;  // segments per boundary edge
  std::int32_t bnpe;
  std::int32_t tabh_free;
  std::int32_t box_width, box_height;
  std::int32_t vertex_capacity;  // memory + 4
  std::int32_t mod3_table[3][3];
  std::int32_t third3[4];
  std::int32_t next3[5];
  std::int32_t surface_point_flag;
  std::int32_t filter_stamp, max_edge_pieces;
  std::int32_t tabm_last, tabg_count, edge_segments;  // last sample, graduation entries, pieces
  std::int32_t gsx_count;                             // open triangles listed in gsx by a front pass
  std::int32_t cross_sum, cross_max, cross_edges, points_sum, points_max, points_edges, subdiv_sum, subdiv_max,
      subdiv_edges, locate_sum, locate_max, locate_count;
  std::int32_t mem_nsizes, mem_sizekind;
  std::int32_t mem_bg_nsizes, mem_bg_sizekind;  // the background's sizes in memory exchange
  std::int32_t n_multiple;  // duplicate boundary points
  std::int32_t hs_kind;     // size file written: 1 one size per vertex, 3 metrics
  // Entries allocated for the arrays the resize keeps, as first allocated.
  std::int32_t cl_allocated, tabm_allocated, tabg_allocated;

  // ---- Quad patch mesher ----
  double metric_scale;       // factor from vx metrics to this mesher's
  std::int32_t metric_kind;  // 1 sizes, 3 anisotropic metrics

  // This mesher's counters (nbv, nv_read shared).
  std::int32_t nbe;     // entries of ee
  std::int32_t nfx;     // edges
  std::int32_t ncx;     // Q1 complix
  std::int32_t ncbx;    // bis complix
  std::int32_t nhp;     // heap size
  std::int32_t ndegenerate;
  std::int32_t anisotropic;

  xoqms_timings time;
  double quality_min, quality_average;

  // {0,1,2,0,1} then {0,1,2,3,0,1,2}: next corners of a triangle, of a quadrilateral.
  std::int32_t next[12];
  std::int32_t rotation[3][3];

  xoqms_array<xoqms_vertex> qvx;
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
  std::int32_t q_vertex_capacity, q_element_capacity;

  // The previous iteration's mesh that the interpolation locates in: its
  // counts, the nodes of its elements, and the integer grid it is mapped
  // onto (scale, origin, cell sizes in grid units). A background simplex
  // keeps its old element's rank inside the subdomains in `complix`.
  std::int32_t bg_nv, bg_nt, bg_nsd, bg_nodes;
  double bg_scale, bg_umin, bg_vmin, bg_cell_u, bg_cell_v;
};

// Next corner of a triangle: kNext3[k + 1], kNext3[k + 2].
inline constexpr std::int32_t kNext3[5] = {0, 1, 2, 0, 1};
inline constexpr std::int32_t kNext4[7] = {0, 1, 2, 3, 0, 1, 2};

#endif
