#ifndef SKV_FRONTAL_H
#define SKV_FRONTAL_H

// Frontal insertion of volume vertices (step 5): the front of faces
// between the finished and the open part of the mesh, one candidate above
// each front face at the local size, candidates merged with the vertices
// around them through a search grid, inserted by the Delaunay cavity
// confined to the open part, and the front moved past what they finished.

#include <cstdint>

#include "common/numerics/bucket_grid.h"
#include "skarven/kernel/skv_kernel.h"

// --- Front records ----------------------------------------------------------------------

// Flag bits of a front record.
constexpr unsigned char SKV_FRONT_EXISTING = 1;     // the candidate took an existing vertex
constexpr unsigned char SKV_FRONT_VISITED = 2;      // the filter's mark
constexpr unsigned char SKV_FRONT_INSERTED = 4;     // the candidate went in
constexpr unsigned char SKV_FRONT_REJECTED = 8;     // refused for good by the cavity
constexpr unsigned char SKV_FRONT_PROPAGATED = 16;  // its open-side tetrahedron is finished

struct skv_front_face {
  int vertex[3];     // the face, its normal (v1 - v0) x (v2 - v0) into the open part
  int open_tetra;    // the tetrahedron on the open side it was taken from
  double point[3];   // candidate point
  float size[6];     // candidate size (first value) or metric
  int done_tetra;    // the finished neighbour across the face, 0 none
  int candidate_vertex;
  std::uint16_t age;
  unsigned char face_in_open;  // 1..4
  unsigned char face_in_done;  // 1..4, 0 without done_tetra
  unsigned char flags;
};

// The orthogonal variant (boundary layers): one candidate above each
// vertex of a face, forming a prism.
struct skv_prism_candidate {
  double point[3];
  float size[6];
  int vertex;           // 0 none yet
  unsigned char flags;  // 1 took an existing vertex, 2 inserted, 4 rejected for good
};

struct skv_prism_face {
  int vertex[3];
  int open_tetra;
  int done_tetra;
  unsigned char face_in_open;
  unsigned char face_in_done;
  std::uint16_t age;
  unsigned char kind;  // 1: three candidates, else one in slot 0
  skv_prism_candidate candidate[3];
  unsigned char state;  // 1 once closed
  int visited;
};

// --- Vertex search grid ---------------------------------------------------------------

// A block's cells: the shared bucket grid in single precision, cells last
// axis fastest (the order a query meets them), chains latest first.
using skv_grid_cells = qv::bucket_grid<3, int, qv::grid_frame_single<3>>;
struct skv_grid_block {
  skv_grid_cells *cells;
  std::uint32_t *state;  // per cell: insertions received, or SKV_GRID_SUBGRID | block
  int split_pause;       // split attempts still skipped in this block
};
constexpr std::uint32_t SKV_GRID_SUBGRID = 0x80000000u;

// Cells that overflow become finer uniform grids down to max_depth; items
// are vertex numbers placed by their coordinates in single precision.
struct skv_vertex_grid {
  skv_grid_block *blocks;
  skv_kernel *kernel;
  std::uint32_t block_count, block_capacity;
  std::uint32_t root_cells;
  std::uint32_t subgrid_cells;
  std::uint32_t split_threshold;
  std::uint32_t max_depth;
  int spread_check;  // non-zero: a split is tested for usefulness first
};

// A grid over the kernel's domain box holding every vertex that has a
// tetrahedron, hung on the kernel (an earlier one freed first). 0 or -5.
int skv_vertex_grid_create(skv_kernel *kernel);
// The grid of the box [lo, lo + extent] (entries for about `vertices`
// items); nullptr when memory runs out.
skv_vertex_grid *skv_vertex_grid_new(skv_kernel *kernel, const float lo[3], const float extent[3], int vertices);
// Enters vertex v at its coordinates: 0, or -5 when memory runs out.
int skv_vertex_grid_insert(skv_vertex_grid *grid, int v);
int skv_vertex_grid_insert_vertex(skv_kernel *kernel, int v);
// Takes the vertex's latest entry out of the grid (none: nothing). 0.
int skv_vertex_grid_remove_vertex(skv_vertex_grid *grid, const int *vertex);
// The nearest vertex within the candidate's neighbourhood: |x - p|^2 <=
// h^2 / 2 (one size) or (x - p)' M (x - p) <= 1/2 (six metric values); the
// first visited wins a tie. *out 0 when none. 0.
int skv_vertex_grid_nearest(skv_kernel *kernel, const double point[3], const float *size, int *out);
void skv_vertex_grid_free(skv_vertex_grid *grid);
void skv_vertex_grid_delete(skv_kernel *kernel);

// --- Size field ------------------------------------------------------------------------

// The size or metric at p; *start the location's seed, then the
// tetrahedron found (0 none). 0 or a failing user function's status.
// Corners outside the input's box (the box and its armour) size p only when
// no other corner has a size: inside a closed surface they never hold a
// point, but a split's parent, which holds the surface near its cut only,
// has tetrahedra reaching from the band through the missing surface to
// them, and the armour's spacing would set the band's sizes.
int skv_size_at_point(skv_kernel *kernel, const double p[3], float *size, int *start);
// The length of AB in size units. 0 or a failing user function's status.
int skv_edge_length_in_size(skv_kernel *kernel, const double a[3], const float *size_a, const double b[3],
                            const float *size_b, float *length);
int skv_iso_length_by_halving(skv_kernel *kernel, const double a[3], const float *size_a, const double b[3],
                              const float *size_b, int depth, float *length);
int skv_aniso_length_by_halving(skv_kernel *kernel, const double a[3], const float *size_a, const double b[3],
                                const float *size_b, int depth, float *length);

// --- Candidates -------------------------------------------------------------------------

// The apex of a near-regular tetrahedron on face (a, b, c) at the local
// size: 1 with the point and its size, 0 when a size evaluation failed.
int skv_place_front_candidate(skv_kernel *kernel, int a, int b, int c, double point[3], float *size);
// Candidate k above face vertex k along the face's unit normal at the
// local size: 1, or 0 for a degenerate face or when every size evaluation
// of a round failed.
int skv_place_prism_candidates(skv_kernel *kernel, int a, int b, int c, double points[3][3], float sizes[3][6]);
// M = u u' / a^2 + (v v' + w w') / b^2 as xx, xy, yy, xz, yz, zz: height a
// across a layer of normal u, size b along it.
void skv_metric_from_axes(const skv_kernel *kernel, const double u[3], const double v[3], const double w[3], double a,
                          double b, float out[6]);
// (B - A) x (C - A) of the face, normalised when its length is positive. 0.
int skv_face_unit_normal(const skv_kernel *kernel, const int vertex[3], double n[3]);
// Divides a non-zero vector by its length.
void skv_normalize(double v[3]);
// A + t (B - A) with t = n.(Q - A) / n.(B - A); B when n.(B - A) is 0.
void skv_line_plane_intersection(const double a[3], const double b[3], const double n[3], const double q[3],
                                 double out[3]);
// 0 without an insertion filter, else the filter's answer (0 keeps).
int skv_call_candidate_callback(skv_kernel *kernel, const double point[3], const float *size);
// Every record without a vertex gets one: an existing vertex within its
// neighbourhood, or a new kernel vertex at its point. 0, -5 or the
// reservation's status.
int skv_filter_front_candidates(skv_kernel *kernel, skv_front_face *records, int count);
// The same for prism records: their three candidates (one for a record
// without kind bit 0) in slot order. `merges` (per vertex, nv + 3 x count
// entries at the call, or null) counts how often a vertex new in this pass (above `bound`) took a
// candidate; such a vertex is moved toward its candidates (at most 100
// times) when no boundary layer is made. A new vertex of a prism candidate
// inherits its base vertex's layer with the boundary layer on.
int skv_filter_prism_candidates(skv_kernel *kernel, skv_prism_face *records, int count, int *merges, int bound);
// Marks a, b, c (marks indexed from 1) and appends the record's face
// vertices and its candidates' vertices (six ints) at row *count of
// `prisms`, which grows by one. 0.
int skv_store_prism_face(int *count, int *vertex_marks, const skv_prism_face *record, int a, int b, int c,
                         int *prisms);

// --- Front checks -------------------------------------------------------------------------

// The tetrahedron now on the open side of the record's face and its apex;
// both 0 when no tetrahedron has the face. 0 or the lookup's status.
int skv_front_face_inner_tetra(skv_kernel *kernel, const skv_front_face *record, int *tetra, int *apex);
int skv_prism_face_inner_tetra(skv_kernel *kernel, const skv_prism_face *record, int *tetra, int *apex);

// --- Prisms of the orthogonal variant -------------------------------------------------

// The staircase of tetrahedra behind a prism record's face, in order of
// discovery: T1 on the face with a top vertex (a candidate's vertex) as
// apex, T2 across T1's face opposite the base vertex under that apex, T3
// across T2's likewise; `apexes` their top vertices, `complete` 1 when all
// three are there. All outputs 0 when no candidate has a vertex or the
// face's open-side tetrahedron has no top vertex as apex. 0 or the face
// lookup's status.
int skv_match_prism_tetrahedra(skv_kernel *kernel, const skv_prism_face *record, int tetrahedra[3], int apexes[3],
                               int *complete);
// Makes the first `depth` (0..3) tetrahedra of a staircase appear by
// constraining their apex faces and edges and restoring them by swaps in
// tetrahedra of `region`; the arrays hold the last match on entry and the
// final one on return. The constraint tables must exist. Depth 0 only
// derives the staircase. 0 or a constraint, restoration or match status.
int skv_enforce_prism_tetrahedra(skv_kernel *kernel, const skv_prism_face *record, int tetrahedra[3], int apexes[3],
                                 int region, int depth);
// With the boundary layer's work arrays: each candidate vertex W of slot k
// made by the meshing (above nv_fix) and not a face vertex of the record
// takes face vertex k's frame and
// limit, its candidate's six metric values, and the next layer's step
// (the step times the progression while the step is below the limit).
// Nothing without the arrays or a six-value metric.
void skv_inherit_prism_layer(skv_kernel *kernel, const skv_prism_face *record);
// The final propagation over prism records: one with a candidate rejected
// for good goes (refused), a finished one goes (propagated); another is
// matched, its layer handed on first when `layered`: complete, `finish`
// gets it with its tetrahedra and it goes (propagated); incomplete, it
// stays one iteration older (stuck). The kept records are packed in order
// and *count becomes their number. 0, a match or `finish` status.
int skv_age_prism_front(skv_kernel *kernel, skv_prism_face *records, int *count, int layered,
                        int (*finish)(void *user, skv_prism_face *record, const int tetrahedra[3]), void *user,
                        long *propagated, long *stuck, long *refused);
// Removes the edges longer than sqrt(2) size units around the front, in
// tetrahedra of the region tag. 0, -5 or an operator's status.
int skv_optimize_front_edges(skv_kernel *kernel, const skv_front_face *records, int count, int region);
// The same around a prism front: the face vertices and the candidates'
// vertices are the front's.
int skv_optimize_prism_front_edges(skv_kernel *kernel, const skv_prism_face *records, int count, int region);

// --- Drivers --------------------------------------------------------------------------------

int skv_insert_volume_vertices_regular(skv_kernel *kernel);
// Prisms over the front: three candidates above each front face, the face
// finished once its three tetrahedra stand. With the boundary layer the
// candidates stand at the layer's height and the kernel ends with six
// metric values per vertex.
int skv_insert_volume_vertices_orthogonal(skv_kernel *kernel);
// A vertex's layer frame from the unit normal n: n, then two unit rows
// across it ((0, nz, 0) and (nz, 0, 0) for a normal along z).
void skv_layer_frame(const double n[3], double frame[9]);
// Step 5: the orthogonal driver when the generation mode is 1, else the
// regular one.
int skv_insert_volume_vertices(skv_kernel *kernel);

#endif
