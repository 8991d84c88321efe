#ifndef QV_PLEXURA_PXR_FMC_FRONT_H
#define QV_PLEXURA_PXR_FMC_FRONT_H

// Face mesher core, generation: sizes and lengths in the size field, the
// proximity grid, the frontal generation of a face's interior, the seam
// chains of periodic faces and the surface optimisation.
//
// Lengths are metric: a segment of length 1 has the target size. Front
// edges name their local edges 1..3 (edge k opposite local vertex k), with
// 0 meaning none.

#include "plexura/kernel/fmc/pxr_fmc.h"
#include "common/numerics/bucket_grid.h"

// ---------------------------------------------------------------------------
// Sizes, (u,v) metrics and segment lengths.

enum : unsigned char { kFmcSamplerSplit = 0x01, kFmcSamplerUv = 0x02 };

struct pxr_fmc_sampler {
  int count;  // sample 0 is the start of the segment
  int capacity;
  float *uv_lengths;  // cumulative (u,v)-metric lengths (with kFmcSamplerUv)
  float *lengths;     // cumulative metric lengths in space
  double *points;     // scaled (u,v), two per sample
  pxr_surface_point *point;  // evaluates the midpoints
  unsigned char flags;
};

pxr_fmc_sampler *pxr_fmc_sampler_new(pxr_surface_point *point);
void pxr_fmc_sampler_free(pxr_fmc_sampler *sampler);
int pxr_fmc_sampler_reserve(pxr_fmc_sampler *sampler, int more);
int pxr_fmc_sampler_resize(pxr_fmc_sampler *sampler, int capacity);
inline float pxr_fmc_sampler_total(const pxr_fmc_sampler *s) { return s->lengths[s->count - 1]; }
inline float pxr_fmc_sampler_uv_total(const pxr_fmc_sampler *s) { return s->uv_lengths[s->count - 1]; }

int pxr_fmc_vertex_size(pxr_fmc *r, int vertex, pxr_fmc_size *size);
int pxr_fmc_vertex_uv_metric(pxr_fmc *r, int vertex, pxr_fmc_uv_metric *metric);
// Places point at the scaled (u,v); the size there and, when metric is
// given, the (u,v) metric in scaled coordinates.
int pxr_fmc_size_at(pxr_fmc *r, pxr_surface_point *point, const double uv[2], pxr_fmc_uv_metric *metric,
                    pxr_fmc_size *size);
// The metric of the raw (u,v) plane at the placed point.
int pxr_fmc_uv_metric_from_size(pxr_fmc *r, pxr_surface_point *point, const pxr_fmc_size *size,
                                pxr_fmc_uv_metric *metric);
int pxr_fmc_edge_length(const pxr_fmc *r, const double xyz1[3], const pxr_fmc_size *size1, const double xyz2[3],
                        const pxr_fmc_size *size2, double *length);
// Length of a (u,v) step under two (u,v) metrics.
double pxr_fmc_uv_length(const pxr_fmc_uv_metric &m1, const pxr_fmc_uv_metric &m2, double du, double dv);
// A new vertex out of the triangulation with its records (metric may be
// null): its index, or -5.
int pxr_fmc_append_vertex(pxr_fmc *r, const double uv[2], const double xyz[3], const pxr_fmc_uv_metric *metric,
                          const pxr_fmc_size *size);
// Moves the vertex to the scaled (u,v) with its point, size and metric there.
int pxr_fmc_move_vertex(pxr_fmc *r, int vertex, const double uv[2]);
// Samples the straight (u,v) segment in the size field; metrics may be null.
int pxr_fmc_segment_length(pxr_fmc *r, const double uv1[2], const double xyz1[3], const pxr_fmc_uv_metric *metric1,
                           const pxr_fmc_size *size1, const double uv2[2], const double xyz2[3],
                           const pxr_fmc_uv_metric *metric2, const pxr_fmc_size *size2, pxr_fmc_sampler *sampler);
// The same between two vertices, the sizes and metrics brought up to date.
int pxr_fmc_vertex_segment_length(pxr_fmc *r, int a, int b, pxr_fmc_sampler *sampler);

// ---------------------------------------------------------------------------
// Proximity grid.

// Vertices by (u,v) cell; cell (column, row) at column * rows + row.
struct pxr_fmc_bucket_grid {
  pxr_fmc *core;
  qv::bucket_grid<2> cells;
};

struct pxr_fmc_bucket_cursor {
  pxr_fmc_bucket_grid *grid;
  int min_column, min_row, max_column, max_row;
  int seed_column, seed_row;
  int column, row;  // position along the current side
  int entry;
  int side;  // 1..4
  int active[4];
  int radius;
  int first;
};

struct pxr_fmc_search_cell {
  double u, v;
  double xyz[3];
  pxr_fmc_size size;
  int mark;
  unsigned char flags;  // 0x01 centre evaluated, 0x02 evaluation failed
};

struct pxr_fmc_cell_search {
  pxr_fmc_bucket_grid *grid;
  int query_column, query_row;
  int column, row;
  pxr_fmc_search_cell *cells;
  int active[4];
  int radius;
  double xyz[3];
  double limit;
  const pxr_fmc_size *size;
  int mark;
};

// Cell (column, row) of a scaled point, clamped to the grid.
void pxr_fmc_bucket_grid_cell(const pxr_fmc_bucket_grid *grid, const double uv[2], int *column, int *row);
pxr_fmc_bucket_grid *pxr_fmc_bucket_grid_new(const double box_min[2], const double box_max[2], int capacity,
                                             pxr_fmc *core, double cell_size);
void pxr_fmc_bucket_grid_delete(pxr_fmc_bucket_grid *grid);
int pxr_fmc_bucket_grid_add(pxr_fmc_bucket_grid *grid, const double uv[2], int vertex);
int pxr_fmc_bucket_grid_add_checked(pxr_fmc_bucket_grid *grid, const double uv[2], int vertex);
void pxr_fmc_bucket_grid_remove(pxr_fmc_bucket_grid *grid, int vertex);

pxr_fmc_bucket_cursor *pxr_fmc_bucket_cursor_new(pxr_fmc_bucket_grid *grid);
void pxr_fmc_bucket_cursor_delete(pxr_fmc_bucket_cursor *cursor);
void pxr_fmc_bucket_cursor_start(pxr_fmc_bucket_cursor *cursor, const double seed[2], const double box_min[2],
                                 const double box_max[2]);
int pxr_fmc_bucket_cursor_next(pxr_fmc_bucket_cursor *cursor);
inline int pxr_fmc_bucket_cursor_vertex(const pxr_fmc_bucket_cursor *cursor) {
  return cursor->grid->cells.item(cursor->entry);
}

pxr_fmc_cell_search *pxr_fmc_cell_search_new(pxr_fmc_bucket_grid *grid);
void pxr_fmc_cell_search_delete(pxr_fmc_cell_search *search);
void pxr_fmc_cell_search_start(pxr_fmc_cell_search *search, const double uv[2], const double xyz[3],
                               const pxr_fmc_size *size, double limit);
int pxr_fmc_cell_search_run(pxr_fmc_cell_search *search);

// ---------------------------------------------------------------------------
// Front.

enum : unsigned char {
  kFmcFrontMerged = 0x01,
  kFmcFrontInserted = 0x04,
  kFmcFrontSurfaceTried = 0x08,
  kFmcFrontAbandoned = 0x10,
  kFmcFrontClosed = 0x20,
  kFmcFrontOnApex = 0x40,
};

struct pxr_fmc_front_edge {
  int start, end;  // the candidate lies left of start -> end
  int ahead;
  int behind;
  double candidate_uv[2];
  double candidate_xyz[3];
  pxr_fmc_uv_metric candidate_uv_metric;
  pxr_fmc_size candidate_size;
  int vertex;
  unsigned short retries;
  unsigned char local_edge;  // 1..3 within behind, 0 when behind is 0
  unsigned char flags;       // kFmcFront*
};

struct pxr_fmc_front {
  int initial_vertex_count;
  int count;
  int capacity;
  int kept;
  pxr_fmc_front_edge *edges;
  pxr_fmc_stack *final_stack;
  pxr_fmc_insertion insertion;
  pxr_fmc_bucket_grid *grid;
  pxr_fmc_bucket_cursor *cursor;
  pxr_fmc_cell_search *search;
  pxr_fmc *core;
  int open_mark;
  int final_mark;
  unsigned char flags;  // 0x01 front changed
  pxr_surface_point *surface_point;  // the samplers' point for this run
};

enum : unsigned char { kFmcFrontChanged = 0x01 };

int pxr_fmc_generate(pxr_fmc *r);
// The run up to its first front: settings, points and samplers, the front
// with its grid, the region marks and, on periodic faces, the seam chains.
// The front comes back even on failure, for pxr_fmc_generation_end.
int pxr_fmc_generation_start(pxr_fmc *r, pxr_fmc_front **front);
void pxr_fmc_generation_end(pxr_fmc *r, pxr_fmc_front *front);
pxr_fmc_front *pxr_fmc_front_new(pxr_fmc *r);
void pxr_fmc_front_delete(pxr_fmc_front *front);
int pxr_fmc_front_setup_grid(pxr_fmc_front *front);
// Draws a fresh 16-bit triangle mark (clearing all past 65000).
int pxr_fmc_draw_mark(pxr_fmc *r);
// Scratch surface point over the raw box; 0 or -5.
int pxr_fmc_ensure_surface_point(pxr_fmc *r);
pxr_surface_point *pxr_fmc_surface_point_new(const pxr_fmc *r);

// A vertex within metric length 0.6 of the point, or 0.
int pxr_fmc_find_vertex_near(pxr_fmc_front *front, const double uv[2], const double xyz[3],
                             const pxr_fmc_uv_metric *metric, const pxr_fmc_size *size, int *found);

int pxr_fmc_front_from_boundary(pxr_fmc_front *front);
int pxr_fmc_front_advance(pxr_fmc_front *front);
int pxr_fmc_place_candidate(pxr_fmc *r, pxr_fmc_front_edge *edge, int *placed);
int pxr_fmc_place_candidate_surface(pxr_fmc *r, pxr_fmc_front_edge *edge, int *placed);
bool pxr_fmc_close_on_apex(pxr_fmc *r, const pxr_fmc_front_edge *edge, const pxr_fmc_size *start_size,
                           const pxr_fmc_size *end_size, int *apex);
void pxr_fmc_metric_apex(const double start[2], const pxr_fmc_uv_metric &m1, const double end[2],
                         const pxr_fmc_uv_metric &m2, double out[2]);
void pxr_fmc_metric_apex_normal(const double start[2], const pxr_fmc_uv_metric &m1, const double end[2],
                                const pxr_fmc_uv_metric &m2, double out[2]);
void pxr_fmc_unit_point_uv(const pxr_fmc_sampler *sampler, const double start[2], const double current[2],
                           double out[2]);
void pxr_fmc_unit_point_surface(const pxr_fmc_sampler *sampler, const double start[2], const double current[2],
                                double out[2]);
bool pxr_fmc_in_domain(const pxr_fmc *r, const double uv[2]);

// Delaunay insertion of the vertex in the open region, robust, at the
// tolerance; the work record's status tells why it did not go in.
int pxr_fmc_front_insert(pxr_fmc_front *front, int vertex, int start, double tolerance, int *inserted);
int pxr_fmc_resolve_candidates(pxr_fmc_front *front);
int pxr_fmc_insert_candidates(pxr_fmc_front *front, int *inserted, int *failed);
int pxr_fmc_close_front_edges(pxr_fmc_front *front, int *open);
int pxr_fmc_force_front_triangles(pxr_fmc_front *front);
int pxr_fmc_accept_front(pxr_fmc_front *front);
int pxr_fmc_flood_accept(pxr_fmc_front *front);
// Triangle ahead of the edge and its apex (0, 0 when there is none).
int pxr_fmc_front_ahead(pxr_fmc_front *front, const pxr_fmc_front_edge *edge, int *triangle, int *apex);

int pxr_fmc_periodic_chains(pxr_fmc_front *front);

// ---------------------------------------------------------------------------
// Surface optimisation.

struct pxr_fmc_opt_cache {
  double *qualities;  // 0: not computed
  int *normal_valid;
  double *normals;  // 3 per triangle slot
};

int pxr_fmc_optimise(pxr_fmc *r);
int pxr_fmc_opt_cache_new(pxr_fmc *r);
void pxr_fmc_free_opt_cache(pxr_fmc *r);
int pxr_fmc_vertex_ball(pxr_fmc *r, int vertex, pxr_fmc_stack *stack);
int pxr_fmc_swap_surface(pxr_fmc *r, int t, int k, const pxr_fmc_swap_params *params, int *swapped);
int pxr_fmc_swap_pass_surface(pxr_fmc *r, const pxr_fmc_swap_params *params, int *vertex_marks,
                              int *triangle_marks, int *counter, int first, int *swaps);
int pxr_fmc_smooth(pxr_fmc *r, int *vertex_marks, int *triangle_marks, int *counter, int first, int *moved);
double pxr_fmc_quality_surface(const double *p1, const double *p2, const double *p3, void *data, double area);
double pxr_fmc_area3(const double *p1, const double *p2, const double *p3);
int pxr_fmc_normal3(const double *p1, const double *p2, const double *p3, double normal[3]);

#endif
