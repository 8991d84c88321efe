#ifndef QV_PLEXURA_PONDRAKE_H
#define QV_PLEXURA_PONDRAKE_H

// The decimation tool: it rebuilds the adjacency and orientation of a
// triangulated surface, finds its ridges and corners, then removes,
// swaps and moves under angle, size and deviation limits. Every stage
// takes the mesh record first and the settings record second. Arrays are
// 1-based; simplex 0 is the outside sentinel. Nothing is compacted during a
// run: deleting clears a vertex's `ball` or a simplex's `state`, and the
// final numbering gives the output numbers.

#include <cstdint>
#include <cstdio>

// The older path's work structure, handed on to the stages that measure
// edges in the surface mesher's size field; opaque here.
struct xow;

constexpr int kPdkGridCells = 64 * 64 * 64 + 1;
constexpr int kPdkText = 256;
constexpr int kPdkName = 81;
constexpr double kPdkUnset = 1e38;

struct pdk_vertex {
  double c[3];
  double h;            // size at the vertex, from the caller's size map
  std::int32_t ball;   // one live simplex using it; 0: none
  std::int32_t num;    // output number; before the numbering, the index of its given normal
  std::int32_t ref;    // tag
  std::int32_t fix;    // non-zero forbids its removal
  std::uint8_t type;   // 253: end of a non-manifold edge; later the ridge class
  std::uint8_t mod;    // 1 when it or a simplex around it changed since the last pass
  std::int32_t aux[2]; // cleared by the initialisation, free to later stages
};

struct pdk_simplex {
  std::int32_t v[3];
  std::int32_t adj[3];       // simplex across local edge k (opposite corner k); 0 none
  std::uint8_t adjloc[3];    // the shared edge's local index in adj[k]
  std::uint8_t etag[3];      // 0 free to change; 255 free or non-manifold (or not yet classified)
  std::int32_t mid[3];       // mid-side vertices of the global subdivision
  std::int32_t nrm[3];       // index into `gy` of the normal at corner k; 0 none
  double n[3];               // unit normal
  double dev;                // accumulated deviation
  double area;               // surface measure, later the quality; 0 marks a degenerate simplex
  std::int32_t comp;         // connected component
  std::int32_t ref;          // tag
  std::int32_t state;        // 0 deleted, 1 alive, more: marks of the stages
  std::int32_t num;          // output number; 0 not output
  std::int32_t aux;          // cleared by the initialisation
};

struct pdk_normal {
  double n[3];
  double gap;              // lowest cosine allowed with a simplex using it
  std::int32_t unflipped;  // -1, 0 once reversed for a simplex of negative tag
};

// One entry of the edge hash table: buckets 1..nv by the smaller vertex,
// overflow entries after them; laid out as a slotted_table entry (key,
// payload, link).
struct pdk_hash_entry {
  std::int32_t key;      // smaller vertex of the edge; 0: an empty bucket head
  std::int32_t simplex;  // first simplex inserted on the edge
  std::int32_t edge;     // its local index there; also a slot of the simplex work stack
  std::int32_t tge;      // index of the edge's tag record; 0 none
  std::int32_t count;    // simplices inserted on the edge, at most 255
  std::int32_t next;     // next entry of the chain; 0 the end
};

struct pdk_vertex_tag {
  std::int32_t vertex, tag, spare;
};

struct pdk_edge_tag {
  std::int32_t v1, v2, tag;
  std::int32_t keep;  // handed back to the caller when not 0
  std::int32_t spare;
};

struct pdk_tags {
  std::int32_t nv, ne;
  pdk_vertex_tag *v;  // 1..nv
  pdk_edge_tag *e;    // 1..ne
};

// Fixed entities read with the input, 1-based: vertices and simplices use
// the first word, edges both. The stage that consumes them frees them.
struct pdk_fixed_entry {
  std::int32_t a, b;
};
struct pdk_fixed {
  pdk_fixed_entry *v, *e, *t;
  std::int32_t nv, ne, nt;
};

struct pondrake_mesh {
  pdk_vertex *vx;
  pdk_simplex *sx;
  pdk_hash_entry *hcode;  // 4 nv + 1 entries, more when an input has more edges
  pdk_normal *gy;
  void **coef;  // per output triangle, for the planar writer; no stage fills it
  pdk_tags tg;
  pdk_fixed fx;
  std::int32_t nv, ns;
  std::int32_t hfree;       // first free overflow entry of hcode; 0 none left
  std::int32_t hcode_size;  // entries of hcode
  std::int32_t ngy;
  std::int32_t nridge, ncorner;
  std::int32_t nunused, first_unused;
  std::int32_t top;  // top of the simplex work stack; -1 empty
  // The work stack of the operators (simplices an edit created); its own
  // array, so its depth is not bounded by the edge table's size.
  std::int32_t *stack;
  std::int32_t stack_capacity;
  std::int32_t nv_out, ns_out;
  double bbox[6];  // xmin, ymin, zmin, xmax, ymax, zmax of the used vertices
  std::int32_t *grid1, *grid2;
  double cell;  // 1.002 x the largest extent / 64
  double eps;   // 0.001 x the largest extent
  double bb_in[6];  // given with the input: xmin, xmax, ymin, ymax, zmin, zmax
  double dbx;       // bounding-box diagonal
  double lmax2;     // edgesizemax squared, 0 unset
  double q_shape_min, q_shape_avg;
  double q_hd_max, q_hd_avg;
  double q_gap_min, q_gap_avg;
  double cos_flat;  // fold threshold of the point moves
  std::int32_t next3[5];
  std::int64_t memory;
  double t_reading, t_topology, t_geometry, t_optimization, t_removal, t_comparison, t_writing;
};

// A clock in seconds; the stages measure their wall time with it.
using pdk_clock_fn = double (*)();

// Squared length of the edge from xyz1 to xyz2 in the host's size field, the
// given sizes at its ends; the squared distance goes into `len2`.
using pdk_sized_length2_fn = double (*)(xow *host, const double xyz1[3], const double xyz2[3], const double *h1,
                                        const double *h2, double *len2);

struct pdk_smoothing_entry {
  double value[4];
};

struct pondrake_work {
  double angle_geom, angle_ridge;
  double hmin, hgmin, hmax, hgmax;
  char element[kPdkName];
  char mesh[kPdkName];
  char meshg[kPdkName];
  std::int32_t smooth, nullsurface, decim, optim;
  double verb;
  std::int32_t data_spec;  // 1 topology mode, 0 angle mode
  double HDF, HDFG;        // allowed deviation, relative then absolute
  double QLC;              // quality limit of the collapse operator
  double RDA, RCA;         // angle limits of the ridge analysis
  double CFM, CFN;         // smoothing coefficients
  double cos_geom, cos_ridge, cos_corner;
  std::int32_t SMV;   // smoothing iterations
  std::int32_t NDEV;  // tolerance steps of the decimation
  std::int32_t ridge_info, connect_comp, gapopt;
  std::int32_t ondrel;  // level from the surface mesher's patch_independent
  std::int32_t normals_given;
  double angle_normal, angle_corner;
  char msg[kPdkText];
  std::int32_t status;  // 0, 2 memory, 3 file, 4 invalid data, 5 adjacency or topology
  char source[kPdkText];
  std::int32_t line;
  std::int32_t compare, vrml, pam, nastran;
  std::int32_t interpol;  // planar mode: z left out
  std::int32_t diffuse;
  double *diffuse_coef;
  std::int32_t ndiffuse;
  std::int32_t cartesian, ferlan_p;
  pdk_smoothing_entry ssmo[20];
  std::int32_t nssmo;
  std::int32_t npmes, npmesv;
  std::FILE *log;
  char prefix[kPdkText];
  char path[kPdkText];
  std::int32_t file_mode;  // 1 standalone, 0 run by the surface mesher
  double edgesizemax;
  std::int32_t subdivision;
  // Set by the caller (not settings of the file): the host's size field and
  // the clock the stage times are taken with (a steady clock by default).
  pdk_sized_length2_fn sized_length2;
  pdk_clock_fn clock;
};

void pdk_set_defaults(pondrake_work *w);
// Reads "<prefix>pondrake.env" over the defaults, echoing each value; a
// missing file leaves a notice in `msg` and status 0. Run before pdk_prepare.
void pdk_read_env(pondrake_work *w);
void pdk_prepare(pondrake_mesh *m, pondrake_work *w);
void pondrake_s(pondrake_mesh *m, pondrake_work *w, xow *host);
void pdk_number_output(pondrake_mesh *m, pondrake_work *w);
void pdk_history(pondrake_mesh *m, pondrake_work *w);
// Frees the arrays of the record and clears their fields, so a second
// release does nothing.
void pdk_free(pondrake_mesh *m);
// Releases what the settings file gave the settings record (the diffusion
// coefficients); a second call is harmless.
void pdk_free_settings(pondrake_work *w);

// Records a failure: the text, the status, "pondrake_m" and the line.
void pdk_fail(pondrake_work *w, int status, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// Writes to the log when it is set.
void pdk_log(const pondrake_work *w, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Seconds of the work record's clock.
double pdk_now(const pondrake_work *w);

// Shared geometry. The normal of (P1, P2, P3) and its area measure (twice
// the area; in the planar mode the signed z component): 1 when valid.
int pdk_triangle_normal(const pondrake_mesh *m, const pondrake_work *w, const double *p1, const double *p2,
                        const double *p3, double n[3], double *s);
// s over the sum of the squared sides (z left out in the planar mode); 0 when s is.
double pdk_shape_quality(const pondrake_mesh *m, const pondrake_work *w, const double *p1, const double *p2,
                         const double *p3, double s);
// block: a11 a12 a13 a22 a23 a33, b1 b2 b3, then the solution x1 x2 x3
// (written when solved). 1 solved, 0 singular.
int pdk_solve_sym3(double block[12]);
// The middle of edge k of simplex q on the cubic its end normals define,
// with its normal when asked: 1, or 0 when the curve would fold.
int pdk_curved_midpoint(const pondrake_mesh *m, int q, int k, int want_normal, double out[3], double normal[3]);

// Local edits, for operators that checked their preconditions.
void pdk_edge_remove(pondrake_mesh *m, int a, int b);
void pdk_edge_lookup(const pondrake_mesh *m, int a, int b, int *simplex, int *edge, int *tge);
// The edge's record index now held: r when it held none.
int pdk_edge_set_tge(pondrake_mesh *m, int a, int b, int r);
// 1 when edge (a, b) is in the table; else inserts it and answers 0; -1
// when the table could not grow (status set).
int pdk_edge_claim(pondrake_mesh *m, pondrake_work *w, int a, int b);
// The simplex's unit normal into `n` and its area measure into `area`: 1 valid.
int pdk_simplex_normal(pondrake_mesh *m, const pondrake_work *w, int s);
// Swaps the diagonal of s and its neighbour across local edge k; the new
// normals, qualities, deviation increments and mark are given. The caller
// claims the new diagonal and removes the old edge from the table.
void pdk_swap_edge(pondrake_mesh *m, pondrake_work *w, int s, int k, const double ns[3], const double nt[3],
                   double qs, double qt, double ds, double dt, int mark);
// The same swap's topology alone (no normals, qualities, deviations,
// marks); the table's simplex fields of the six edges are refreshed.
void pdk_swap_edge_topology(pondrake_mesh *m, pondrake_work *w, int s, int k);
// Merges the three simplices around v into one.
void pdk_remove_3_vertex(pondrake_mesh *m, pondrake_work *w, int v);

// The angle at corner k of simplex s, in radians (0 with a zero-length side).
double pdk_corner_angle(const pondrake_mesh *m, const pondrake_work *w, int s, int k);
// The normals with the gaps recomputed per sector; no stage runs it.
void pdk_normal_gap_sector(pondrake_mesh *m, pondrake_work *w);
// A compact copy of the normals, one per vertex and smooth sector in vertex
// and turning order, for the caller to release; the corners' `nrm` index it
// afterwards. Null with status 2 when it cannot be had.
pdk_normal *pdk_compact_normals(pondrake_mesh *m, pondrake_work *w, int *count);

// Curves over simplex edges: end tangents A at P = v[next3[k+1]] and B at
// Q = v[next3[k+2]], both pointing into edge k; control points P + A, Q + B.
// A ridge edge follows the ridge line through ends on it (always 1).
int pdk_ridge_end_tangents(const pondrake_mesh *m, int s, int k, double a[3], double b[3]);
// A smooth edge follows the end normals: 1 when the curve is acceptable.
int pdk_smooth_end_tangents(const pondrake_mesh *m, int s, int k, double a[3], double b[3]);
// The middle of the curve over ridge edge k, and when asked the normals on
// the side of s and of its neighbour: 1, or 0 when a normal vanishes.
int pdk_ridge_midpoint(const pondrake_mesh *m, int s, int k, int want_normals, double point[3], double normal1[3],
                       double normal2[3]);

// Edge swaps. The criterion for swapping edge k of s with its neighbour
// into (P0, P1, Q) and (P0, Q, P2): 1 when accepted; the new normals,
// qualities and deviation increments are written as far as the checks got.
int pdk_swap_criterion(pondrake_mesh *m, pondrake_work *w, int s, int k, double ns[3], double nt[3], double tol,
                       double *qs, double *qt, double *ds, double *dt, xow *host);
// Passes of swaps over the whole mesh: the number of swaps.
int pdk_swap_pass(pondrake_mesh *m, pondrake_work *w, xow *host, double tol);
// Swaps around the simplices on the work stack (marked `mark`).
int pdk_swap_around(pondrake_mesh *m, pondrake_work *w, int mark, xow *host, double tol);
// Pushes s on the work stack; false when it cannot grow (status 2).
bool pdk_stack_push(pondrake_mesh *m, pondrake_work *w, int s);

// Vertex removal by edge collapse: V of simplex t goes onto A, the vertex
// after it in t, when the new simplices keep to the surface, its ridges and
// normals (mode 1: every check; 2: no fold tests and no early gap test;
// 0: forced, only the structural refusals). b is the deviation tolerance
// (relative to the diagonal), hmax2 the squared length limit. 1 removed.
int pdk_collapse_vertex(pondrake_mesh *m, pondrake_work *w, int t, int v, int mode, xow *host, double b,
                        double hmax2);
// Directions of the ridge through the ends P = v[next3[k+1]] and R =
// v[next3[k+2]] of edge k of s (both along P -> R), and their cosines with
// the edge itself.
void pdk_ridge_tangents(const pondrake_mesh *m, const pondrake_work *w, int s, int k, double tp[3], double tr[3],
                        double *cp, double *cr);

// Removal passes: one pass over the touched vertices (pass number i),
// passes until one removes nothing, the valence 3 and 4 sweep after the
// decimation levels and the closing valence-3 sweep. Each returns the
// number of vertices removed.
int pdk_removal_pass(pondrake_mesh *m, pondrake_work *w, int i, xow *host, double b);
int pdk_removal_passes(pondrake_mesh *m, pondrake_work *w, xow *host, double b);
int pdk_remove_low_valence_vertices(pondrake_mesh *m, pondrake_work *w, xow *host);
int pdk_remove_3_vertices(pondrake_mesh *m, pondrake_work *w);

// Point moves on a fitted local surface: each free or ridge vertex moves
// once towards the mean apex of its link edges, on a quadric (a parabola
// along a ridge) fitted to its neighbourhood, when every simplex around it
// stays valid, shaped, within `budget` of deviation and within the vertex
// normals' cones. The mean displacement in percent of the diagonal; the
// count into `moved`.
double pdk_move_points(pondrake_mesh *m, pondrake_work *w, int *moved, xow *host, double budget);
// The same moves towards the link vertices whose normals turn away by more
// than twice the level angle: 100 x the displacements over the examined
// vertices and the diagonal.
double pdk_relocate_points(pondrake_mesh *m, pondrake_work *w, xow *host, double budget);
// Three swap passes each followed by a relocation, logged.
void pdk_quality_optimization_1(pondrake_mesh *m, pondrake_work *w, xow *host, double swap_tol, double move_tol);
// A swap pass, then with `optim` three point moves (the first two followed
// by a swap pass): the summed counts; the summed means into `moved_sum`.
int pdk_swap_relocate_cycles(pondrake_mesh *m, pondrake_work *w, double *moved_sum, xow *host, double swap_tol,
                             double move_tol);

// Null-surface elimination: the swap criterion of a null simplex (both new
// simplices valid, an obtuse angle at P0, both qualities above 1.01 x the
// old smaller one), its swap passes, the valence-3 removals beside a
// zero-length edge and the collapses of zero-length edges.
int pdk_null_swap_criterion(pondrake_mesh *m, pondrake_work *w, int s, int k, double ns[3], double nt[3], double *qs,
                            double *qt);
int pdk_swap_null_simplices(pondrake_mesh *m, pondrake_work *w);
void pdk_remove_null_3_vertices(pondrake_mesh *m, pondrake_work *w);
int pdk_collapse_null_edges(pondrake_mesh *m, pondrake_work *w);

// The largest interior angle of simplex s, in radians.
double pdk_max_angle(const pondrake_mesh *m, const pondrake_work *w, int s);
// The local edge whose flip would unfold a flat simplex s (0..2); -1 flat
// but not now, -2 not flat or nothing across.
int pdk_flat_flip_test(const pondrake_mesh *m, const pondrake_work *w, int s);

// The stages, in the driver's order. Stages this build does not hold yet
// only mark their bit in `not_run`.
void pdk_read_mesh(pondrake_mesh *m, pondrake_work *w);
void pdk_init_mesh(pondrake_mesh *m, pondrake_work *w);
void pdk_set_adjacency(pondrake_mesh *m, pondrake_work *w);
// Inserts local edge k (a, b) of simplex s into the edge table, linking or
// cutting: the number of simplices now on the edge (0 when the table could
// not grow, with the status set). Inline so that the adjacency's loop takes
// it in (defined and called in pdk_topology.cpp only).
inline int pdk_hash_edge(pondrake_mesh *m, pondrake_work *w, int s, int a, int b, int k);
void pdk_set_topology(pondrake_mesh *m, pondrake_work *w);
void pdk_angle_computation(pondrake_mesh *m, pondrake_work *w);
void pdk_encode_edge_tags(pondrake_mesh *m, pondrake_work *w);
void pdk_surface_computation(pondrake_mesh *m, pondrake_work *w);
void pdk_quality_computation(pondrake_mesh *m, pondrake_work *w, int final_pass);
void pdk_ridges_corners_tagged(pondrake_mesh *m, pondrake_work *w);
void pdk_ridges_corners(pondrake_mesh *m, pondrake_work *w);
void pdk_fixed_entities(pondrake_mesh *m, pondrake_work *w);
void pdk_normal_gap(pondrake_mesh *m, pondrake_work *w);
void pdk_compute_vertex_normals(pondrake_mesh *m, pondrake_work *w);
// The gap histogram (recompute 1: every gap recomputed first; a normal no
// corner reaches keeps -1.1 and is left out) and the ridge gap histogram.
void pdk_gap_histogram(pondrake_mesh *m, pondrake_work *w, int recompute);
void pdk_ridge_gap_histogram(pondrake_mesh *m, pondrake_work *w);
// Every gap lowered to cos_geom; no stage calls it.
void pdk_clamp_gaps(pondrake_mesh *m, pondrake_work *w);
// Gap-driven swaps (no stage runs them): passes over the smooth edges whose
// ends' gaps are at most 0, swapping where the criterion accepts, until a
// pass swaps nothing; "gap   <candidates>    <swaps>" per pass.
void pdk_gap_swap_passes(pondrake_mesh *m, pondrake_work *w);
// 1 when swapping edge k of s raises the gaps: the new simplex normals,
// qualities, the new normals of D = v[k], E = v[k+1], A = v[k+2] and F
// (across) and their gaps out.
int pdk_gap_swap_criterion(pondrake_mesh *m, pondrake_work *w, int s, int k, double ns[3], double nt[3], double *qs,
                           double *qt, double normals[4][3], double gaps[4]);
// The edge claim as an operation: 1 when (a, b) was entered, 0 when it was
// there already (or could not be entered: status set).
int pdk_edge_insert(pondrake_mesh *m, pondrake_work *w, int a, int b);
// pdk_swap_edge leaving both simplices' state as they were.
void pdk_swap_edge_keep_state(pondrake_mesh *m, pondrake_work *w, int s, int k, const double ns[3], const double nt[3],
                              double qs, double qt, double ds, double dt);
void pdk_eliminate_null_surfaces(pondrake_mesh *m, pondrake_work *w);
void pdk_smooth(pondrake_mesh *m, pondrake_work *w);
// One smoothing step with the factor: every used vertex moves by factor x
// (its target - itself), all from the positions before the step; the mean
// move in percent of the diagonal. svertices holds 3 (nv + 1) doubles.
double pdk_smooth_step(pondrake_mesh *m, pondrake_work *w, double *svertices, double factor);
void pdk_gap_optimization(pondrake_mesh *m, pondrake_work *w, xow *host);
void pdk_decimation(pondrake_mesh *m, pondrake_work *w, xow *host);
void pdk_merge_junction_normals(pondrake_mesh *m, pondrake_work *w);
void pdk_write_quality(pondrake_mesh *m, pondrake_work *w);
void pdk_rectify_geometry(pondrake_mesh *m, pondrake_work *w);
void pdk_subdivide(pondrake_mesh *m, pondrake_work *w);
void pdk_write_mesh_p2(pondrake_mesh *m, pondrake_work *w);
void pdk_write_pam(pondrake_mesh *m, pondrake_work *w);
void pdk_write_nastran(pondrake_mesh *m, pondrake_work *w);
void pdk_write_vrml(pondrake_mesh *m, pondrake_work *w);
void pdk_write_mesh(pondrake_mesh *m, pondrake_work *w);

// The compact copy of the mesh the comparison measures: used vertices and
// the live simplices over them, renumbered from 1 (entry 0 empty).
struct pdk_cvertex {
  double c[3];
  std::int32_t ball;   // encoded number of its ball simplex
  std::int32_t cnext;  // next cvertex in the same grid cell; 0 at the end
  double dist;         // the comparison's result
};
struct pdk_csimplex {
  std::int32_t v[3], adj[3];
  std::uint8_t adjloc[3];
};
struct pdk_encoded_mesh {
  pdk_cvertex *cvertices;
  pdk_csimplex *csimplices;
  std::int32_t ncv, ncs;
  std::int32_t complete;  // 1 once both arrays are filled
};
// Mode 1 (before the main stages, its vertices into grid1) or 2 (after).
void pdk_encode_mesh(pondrake_mesh *m, pondrake_work *w, pdk_encoded_mesh *e, int mode);
// Every vertex of `after` (and its triangles' centroids) measured against
// the triangles of `before`, in percent of the diagonal; the histogram and,
// in the standalone mode, the ".BB" file. Nothing when an encoding failed.
void pdk_compare_meshes(pondrake_mesh *m, pondrake_work *w, pdk_encoded_mesh *before, pdk_encoded_mesh *after);
// The cvertex of `before` (in grid1) nearest to P, Q being P in the grid's
// frame; 0 when none lies within the diagonal. The squared distance in d2.
int pdk_nearest_vertex(const pondrake_mesh *m, const pdk_encoded_mesh *before, const double P[3], const double Q[3],
                       double *d2);
void pdk_free_encoding(pdk_encoded_mesh *e);

#endif
