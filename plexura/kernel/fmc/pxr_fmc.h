#ifndef QV_PLEXURA_PXR_FMC_H
#define QV_PLEXURA_PXR_FMC_H

// Face mesher core: the working record that triangulates one CAD face in
// its (u,v) domain, scaled onto [0, 10000]^2, and the kernels on it: walks
// and edge searches, Delaunay insertion, edge swaps, edge enforcement,
// outside/inside colouring and the neighbour rebuild.
//
// Vertex and triangle arrays are 1-based (slot 0 exists and holds nothing).
// Local indices inside a triangle are 0..2: side k is the edge opposite
// local vertex k, joining local vertices k+1 and k+2 (cyclically).
// Statuses: 0 success, -1 gave up / bad input, -5 allocation failure.

#include <cassert>
#include <cstdint>

#include "common/containers/qv_containers.h"
#include "common/numerics/bucket_grid.h"
#include "common/session/session_base.h"
#include "quorvane/cad.h"
#include "quorvane/context.h"

// ---------------------------------------------------------------------------
// Containers: names over the shared integer containers, whose growth rules
// are the core's (keys +21 up to 373 then +count/17; values max(+11, x1.2)).

using pxr_fmc_intset = qv::key_set<qv::int_key>;
using pxr_fmc_pairset = qv::key_set<qv::pair_key>;
// Int keys to chains of int values (tuple width 1).
using pxr_fmc_multimap = qv::key_multimap;
// Unordered pairs to chains of int pairs: the pair set's slots key the map.
struct pxr_fmc_pair_multimap {
  pxr_fmc_pairset *keys;
  qv::key_multimap *map;  // tuple width 2
};
// A stack of ints that doubles when full (new part zeroed).
using pxr_fmc_stack = qv::int_array;

int pxr_fmc_intset_reserve(pxr_fmc_intset *set, int buckets, int capacity);
void pxr_fmc_intset_free(pxr_fmc_intset *set);
int pxr_fmc_pairset_reserve(pxr_fmc_pairset *set, int buckets, int capacity);
void pxr_fmc_pairset_free(pxr_fmc_pairset *set);
// width slots per key; null on failure.
pxr_fmc_multimap *pxr_fmc_multimap_new(int buckets, int rows, int values, int width);
int pxr_fmc_multimap_reserve(pxr_fmc_multimap *map, int rows, int values);
// The node holding value under key (an existing one when repeated); 0 on failure.
int pxr_fmc_multimap_add(pxr_fmc_multimap *map, int key, int value);
void pxr_fmc_multimap_free(pxr_fmc_multimap *map);
pxr_fmc_pair_multimap *pxr_fmc_pair_multimap_new(int buckets, int rows, int values, int width);
int pxr_fmc_pair_multimap_reserve(pxr_fmc_pair_multimap *map, int rows, int values);
// The node holding (x, y) under the unordered pair key; 0 on failure.
int pxr_fmc_pair_multimap_add(pxr_fmc_pair_multimap *map, qv::int_pair key, int x, int y);
void pxr_fmc_pair_multimap_free(pxr_fmc_pair_multimap *map);

inline pxr_fmc_stack *pxr_fmc_stack_new(int capacity) { return qv::int_array_new(capacity); }
// The new count, 0 when the stack cannot grow.
inline int pxr_fmc_stack_push(pxr_fmc_stack *stack, int value) { return qv::int_array_push(stack, value); }
inline void pxr_fmc_stack_free(pxr_fmc_stack *stack) { qv::int_array_free(stack); }

// Constrained edges: unordered pairs with a tag and flags, both orientations
// on one entry, the first addition's order, tag and flags kept.
enum : int { kFmcEdgeEnforced = 0x01, kFmcEdgeInternal = 0x02 };
struct pxr_fmc_edge {
  int a, b;  // as first added
  int tag;
  int flags;  // kFmcEdge*
};
using pxr_fmc_edge_key = qv::record_key<4>;
using pxr_fmc_edge_table = qv::key_set<pxr_fmc_edge_key>;
static_assert(sizeof(pxr_fmc_edge) == sizeof(qv::int_record<4>));

inline pxr_fmc_edge &pxr_fmc_edge_at(pxr_fmc_edge_table *table, int i) {
  assert(i >= 1 && i <= table->count);
  return *reinterpret_cast<pxr_fmc_edge *>(&table->keys[i]);
}
// Entries and next links to capacity + 1; the bucket count stays. 0 or -5.
int pxr_fmc_edge_table_grow(pxr_fmc_edge_table *table, int capacity);

// ---------------------------------------------------------------------------
// Record.

enum : unsigned char {
  kFmcVertexGiven = 0x01,
  kFmcVertexCorner = 0x02,
  kFmcVertexInserted = 0x04,
  kFmcVertexBoxCorner = 0x08,
  kFmcVertexRemoved = 0x10,
};

enum : unsigned char {
  kFmcNeighboursValid = 0x01,
  kFmcAnisotropic = 0x02,
  kFmcDiscrete = 0x04,
  kFmcTightUv = 0x10,
  kFmcPeriodic = 0x20,
  kFmcChains = 0x40,
};

// Edge flag values in a triangle.
enum : unsigned char { kFmcSideFree = 0, kFmcSideConstrained = 1, kFmcSideInternal = 2 };
enum : unsigned char { kFmcTriangleOutside = 0x01 };

struct pxr_fmc_vertex {
  double u, v;     // scaled
  double x, y, z;  // the point in space
  int triangle;    // a live triangle holding the vertex, 0 when none
  int id;          // caller's number, 0 for corners and created vertices
  unsigned char flags;
};

struct pxr_fmc_triangle {
  int v[3];                   // counter-clockwise; v[0] == 0: deleted
  unsigned char side[3];      // kFmcSide* of side k
  unsigned char flags;        // kFmcTriangleOutside
};

struct pxr_fmc_circle {
  double cu, cv;
  double r2;  // -1: not computed; +inf: flat triangle
};

struct pxr_fmc_size {
  float s[9];  // isotropic: s[0]; anisotropic: a pxr_metric
  unsigned char flags;  // bit 0 valid
};

struct pxr_fmc_uv_metric {
  float m11, m12, m22;
  unsigned char flags;  // bit 0 valid
};

struct pxr_surface_point;
struct pxr_fmc_sampler;
struct pxr_fmc_opt_cache;

// Size callback: a surface point record at a raw (u,v), the output, user data.
using pxr_fmc_size_fn = int (*)(void *point, double *out, void *user_data);
// The CAD face's surface callback, handed on to the surface point records.
using pxr_fmc_surface_fn = quorvane_cad_surf_fn;

struct pxr_fmc {
  quorvane_context_t *context;
  pxr_fmc_surface_fn surface;
  void *surface_data;
  double du2, dv2;
  qv::session_base *base;  // the face mesher's: messages go out through it (none: silent)

  int vertex_count;
  int boundary_vertex_count;
  int vertex_capacity;  // per-vertex arrays hold capacity + 1 entries
  pxr_fmc_vertex *vertices;
  pxr_fmc_uv_metric *uv_metrics;
  pxr_fmc_size *sizes;
  int vertex_stamp;
  int *vertex_stamps;

  int triangle_count;  // deleted triangles included
  int triangle_capacity;
  pxr_fmc_triangle *triangles;
  pxr_fmc_circle *circles;
  int *neighbours;  // 3 per triangle slot: neighbours[3 t + k] across side k
  int triangle_stamp;
  unsigned *triangle_stamps;
  pxr_fmc_stack *work;  // edge searches; empty between calls
  pxr_fmc_stack *walk_stack;  // the robust walk's backtracking, kept between calls
  std::uint16_t triangle_mark;
  std::uint16_t *triangle_marks;

  pxr_fmc_edge_table *edges;

  double offset_u, offset_v, scale_u, scale_v;
  double uv_metric_factor;
  double origin_u, origin_v, inverse_scale_u, inverse_scale_v;
  double box_min[2], box_max[2];
  double range_min[2], range_max[2];

  pxr_fmc_size_fn size;
  void *size_data;
  double max_size, max_size2;
  double chordal_tolerance;

  qv::bucket_grid<2> *vertex_grid;  // by (u,v) cell, the latest vertex entered first

  double sampling_threshold;
  double min_sampling_step;
  pxr_surface_point *surface_point;  // scratch point of the size evaluations
  pxr_fmc_sampler *samplers[2];
  pxr_fmc_opt_cache *opt_cache;
  std::uint32_t random_state;
  double anisotropic_ratio;
  unsigned char flags;
};

pxr_fmc *pxr_fmc_new(quorvane_context_t *context, int more_vertices, int edge_count, int more_triangles,
                     pxr_fmc_surface_fn surface, void *surface_data, double du2, double dv2, const double box_min[2],
                     const double box_max[2]);
void pxr_fmc_delete(pxr_fmc *r);
int pxr_fmc_reserve(pxr_fmc *r, int more_vertices, int more_triangles);
int pxr_fmc_resize(pxr_fmc *r, int vertex_capacity, int triangle_capacity);
int pxr_fmc_init_box(pxr_fmc *r);
int pxr_fmc_add_edge(pxr_fmc *r, const int pair[2], int internal, int tag);
int pxr_fmc_compact(pxr_fmc *r);
void pxr_fmc_link_vertices(pxr_fmc *r);
void pxr_fmc_set_size(pxr_fmc *r, int vertex, const pxr_fmc_size *size);
void pxr_fmc_set_uv_metric(pxr_fmc *r, int vertex, const pxr_fmc_uv_metric *metric);

// Vertex i (1-based) from the caller's raw (u,v): grows the arrays when i is
// beyond the capacity. 0, -1 (bad index) or -5. The id is kept whole.
int pxr_fm_core_set_vertex(pxr_fmc *r, int i, const double uv[2], const double xyz[3], int flag, int id);
// The scaled parametric range from a raw box. 0, -1 for a null record.
int pxr_fm_core_set_uv_box(pxr_fmc *r, const double min[2], const double max[2]);
void pxr_fmc_raw_uv(const pxr_fmc *r, int vertex, double uv[2]);

// On-demand arrays (0 or -5) and their releases.
int pxr_fmc_alloc_sizes(pxr_fmc *r);
int pxr_fmc_alloc_uv_metrics(pxr_fmc *r);
int pxr_fmc_alloc_circles(pxr_fmc *r);
int pxr_fmc_alloc_neighbours(pxr_fmc *r);
// Fresh stamps and marks, with the wrap-around clears. 0 or -5.
int pxr_fmc_next_vertex_stamp(pxr_fmc *r);
int pxr_fmc_next_triangle_stamp(pxr_fmc *r);
int pxr_fmc_next_triangle_mark(pxr_fmc *r);
void pxr_fmc_free_sizes(pxr_fmc *r);
void pxr_fmc_free_uv_metrics(pxr_fmc *r);
void pxr_fmc_free_circles(pxr_fmc *r);
void pxr_fmc_free_neighbours(pxr_fmc *r);
void pxr_fmc_free_vertex_stamps(pxr_fmc *r);
void pxr_fmc_free_triangle_stamps(pxr_fmc *r);
void pxr_fmc_free_triangle_marks(pxr_fmc *r);

// A code-0 message through the record's message callback; its status.
int pxr_fmc_message(pxr_fmc *r, int code, const char *text);

// Debug dumps of the triangulation as mesh files, in space and in (u,v).
int pxr_fmc_dump_xyz(pxr_fmc *r, const char *file_name);
int pxr_fmc_dump_uv(pxr_fmc *r, const char *file_name);

// Uniform vertex grid over the scaled box (one vertex per cell).
int pxr_fm_core_grid_rebuild(pxr_fmc *r);
void pxr_fm_core_grid_insert(pxr_fmc *r, int vertex);
int pxr_fm_core_grid_find(const pxr_fmc *r, const double uv[2]);
void pxr_fm_core_grid_free(pxr_fmc *r);

// Thin views over the flat arrays, range-checked in debug builds.
inline int &pxr_fmc_neighbour(pxr_fmc *r, int t, int k) {
  assert(t >= 0 && t <= r->triangle_capacity && k >= 0 && k < 3);
  return r->neighbours[3 * t + k];
}
inline bool pxr_fmc_triangle_live(const pxr_fmc *r, int t) {
  return t > 0 && t <= r->triangle_count && r->triangles[t].v[0] != 0;
}

// ---------------------------------------------------------------------------
// Triangulation queries.

// Half area of (a, b, p): positive when p lies left of a->b.
inline double pxr_fmc_half_area(const double a[2], const double b[2], const double p[2]) {
  return ((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])) * 0.5;
}
inline const double *pxr_fmc_uv(const pxr_fmc *r, int vertex) {
  assert(vertex >= 0 && vertex <= r->vertex_capacity);
  return &r->vertices[vertex].u;
}

int pxr_fmc_edge_triangle(pxr_fmc *r, int a, int b, int *triangle);
int pxr_fmc_edge_side_triangle(pxr_fmc *r, int a, int b, int *triangle);
int pxr_fmc_locate(pxr_fmc *r, const double point[2], int start, pxr_fmc_stack *stack, int *triangle);
int pxr_fmc_locate_robust(pxr_fmc *r, const double point[2], int start, pxr_fmc_stack *stack);
int pxr_fmc_ball_valid(pxr_fmc *r, int vertex, const double position[2], const pxr_fmc_stack *triangles, int *ok);

// ---------------------------------------------------------------------------
// Delaunay insertion.

struct pxr_fmc_pair {
  int key;  // far end of an inner edge of the ball
  unsigned char count;
  int triangle[2];
  int side[2];
  int next;
};

struct pxr_fmc_pairing {
  int buckets_in_use;
  int bucket_capacity;
  int entry_count;
  int entry_capacity;
  int *buckets;
  pxr_fmc_pair *entries;  // entry_capacity + 1
};

struct pxr_fmc_insertion;
using pxr_fmc_cavity_predicate = int (*)(pxr_fmc_insertion *work, const pxr_fmc_vertex *point, int triangle,
                                         void *data, int stamp);

enum : int { kFmcInserted = 0, kFmcNotLocated = 1, kFmcOtherRegion = 2, kFmcOnConstrainedEdge = 3 };

struct pxr_fmc_insertion {
  pxr_fmc_stack *cavity;  // the first `located` entries contain the point
  pxr_fmc_pairing pairing;
  int point;
  int start;
  int status;       // kFmc*: why the point did not go in
  int region_mark;  // 0: no region restriction
  pxr_fmc_cavity_predicate predicate;
  void *predicate_data;
  int located;
};

int pxr_fmc_insertion_init(pxr_fmc_insertion *work, int capacity);
void pxr_fmc_insertion_release(pxr_fmc_insertion *work);
void pxr_fmc_insertion_free(pxr_fmc_insertion *work);
inline void pxr_fmc_insertion_clear(pxr_fmc_insertion *work) { work->cavity->count = 0; }

void pxr_fmc_circle_get(pxr_fmc *r, int triangle, double centre[2], double *r2);
inline void pxr_fmc_circle_reset(pxr_fmc *r, int triangle) { r->circles[triangle].r2 = -1.0; }
int pxr_fmc_in_circle(pxr_fmc_insertion *work, const pxr_fmc_vertex *point, int triangle, void *record, int stamp);

int pxr_fmc_cavity(pxr_fmc *r, pxr_fmc_insertion *work, int robust, int *valid, float tolerance);
int pxr_fmc_fill_cavity(pxr_fmc *r, pxr_fmc_insertion *work);
int pxr_fmc_insert_point(pxr_fmc *r, pxr_fmc_insertion *work, int robust, int *inserted, float tolerance);
int pxr_fmc_insert_boundary(pxr_fmc *r);

int pxr_fmc_pairing_add(pxr_fmc_pairing *pairing, int key, int triangle, int side, int *count);
int pxr_fmc_pairing_grow(pxr_fmc_pairing *pairing, int more);
void pxr_fmc_pairing_free(pxr_fmc_pairing *pairing);

// ---------------------------------------------------------------------------
// Swaps in the parameter plane.

using pxr_fmc_quality_fn = double (*)(const double *p1, const double *p2, const double *p3, void *data, double area);

struct pxr_fmc_swap_params {
  double quality_threshold;
  double quality_factor_surface;
  double quality_factor_plane;  // 0: no plane quality test
  double chordal_factor;
  double minimum_area;
  pxr_fmc_quality_fn quality;
  void *quality_data;
};

int pxr_fmc_swap_uv(pxr_fmc *r, int t, int k, const pxr_fmc_swap_params *params, int *swapped);
// Swaps the diagonal of side k of t with no test: t becomes (A, D, C) and
// its neighbour (A, B, D), both in their slots. 0, or -1 for stale neighbours.
int pxr_fmc_swap_apply(pxr_fmc *r, int t, int k);
double pxr_fmc_quality_uv(const double *p1, const double *p2, const double *p3, void *data, double area);
int pxr_fmc_swap_prepass(pxr_fmc *r);
int pxr_fmc_swap_pass_uv(pxr_fmc *r);
// The same, telling how many sweeps ran.
int pxr_fmc_swap_prepass_counted(pxr_fmc *r, int *sweeps);
int pxr_fmc_swap_pass_uv_counted(pxr_fmc *r, int *sweeps);

// ---------------------------------------------------------------------------
// Edge enforcement and classification.

enum : unsigned char {
  kFmcEnforceInternal = 0x01,
  kFmcEnforceWalk = 0x02,
  kFmcEnforceProtectPartner = 0x04,
  kFmcEnforceMark = 0x08,
};

struct pxr_fmc_enforce_request {
  const int *edge;     // (a, b), walked from a
  const int *partner;  // kept when kFmcEnforceProtectPartner
  int region_mark;
  float probability;  // of the swaps along the edge; 0: always
  unsigned char flags;
};

int pxr_fmc_enforce_edge(pxr_fmc *r, const pxr_fmc_enforce_request *request, const pxr_fmc_swap_params *params,
                         int *present);
int pxr_fmc_enforce_edge_pair(pxr_fmc *r, const int first[2], const int second[2], int region_mark, int *missing);
int pxr_fmc_enforce_edges(pxr_fmc *r);
int pxr_fmc_random_accept(pxr_fmc *r, float probability);
// Segment (a, b) crosses or touches segment (p, q).
bool pxr_fmc_segments_cross(const double a[2], const double b[2], const double p[2], const double q[2]);
int pxr_fmc_classify(pxr_fmc *r, int delete_outside);

// ---------------------------------------------------------------------------
// Neighbours.

int pxr_fmc_build_neighbours(pxr_fmc *r);
void pxr_fmc_check_sides(pxr_fmc *r);

#endif
