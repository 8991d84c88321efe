#ifndef QV_PLEXURA_XOQMS_H
#define QV_PLEXURA_XOQMS_H

// The quad-dominant patch mesher: stages and kernels on the work
// structure's `msh` block. Failures go to the work structure's error record
// (statuses 2 memory, 3 file, 4 data, 5 topology, 6 geometry); each stage
// returns that status.

#include <algorithm>
#include <cstdint>

#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xow.h"

// One run on the patch in the work structure (or its files); the outcome is
// the error record's status and, in memory, the result arrays of the block.
void xoqms_mesh(xow *w);

// ---- Arrays of the block ----
// Releases an array (null is fine) and clears its capacity.
template <class T>
void xoqms_release(xoqms_array<T> &a) {
  quorvane_free(a.data);
  a.data = nullptr;
  a.capacity = 0;
}
// Allocates a zeroed array of n entries, the count taken in 64 bits; false
// (and no array) when n is negative, beyond an int or memory is short.
template <class T>
bool xoqms_allocate(xoqms_array<T> &a, long long n) {
  a.data = nullptr;
  a.capacity = 0;
  if (n < 0 || n > INT32_MAX) return false;
  a.data = qv::alloc_array<T>(n);
  if (!a.data) return false;
  a.capacity = static_cast<std::int32_t>(n);
  return true;
}

// ---- Work structure services ----
// The clock the stages read: the work structure's own when set (tests).
double xoqms_clock(const xow *w);
// Formats into the 512-byte line and sends it with code 0 when verb > threshold.
void xoqms_say(xow *w, int threshold, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Records a failure: unit, site, status, "error %d\n" then the message.
int xoqms_fail(xow *w, int site, int status, const char *format, ...) __attribute__((format(printf, 4, 5)));
// The processor's next pseudo-random number in [0, 2^31 - 1).
std::int32_t xoqms_random(xow *w);
// Builds "<file_dir><prefix>.<geom>.<adapt>.<extension>" into file_name;
// false when it does not fit (the name is then cut; the caller fails).
bool xoqms_file_name(xow *w, const char *extension);

// (Re)allocates the caller's arrays for nv vertices and nt simplices: kept
// while large enough, else freed and reallocated zeroed. Status 2 on failure.
int pxr_alloc_msh_arrays(xow *w, int nv, int nt);
// Frees every array of the block (the session's end).
void xoqms_release_arrays(xow *w);
// Makes room for entry `need` of an array of the block, growing it (new
// entries zeroed) and recording the new capacity; status 2 naming `what`
// when memory is short. References into the array do not survive a growth.
template <class T>
int xoqms_reserve(xow *w, xoqms_array<T> &a, long long need, const char *what) {
  if (a.holds(need)) return 0;
  // By half again: the bis and order-2 stages append vertex after vertex.
  const long long grown = a.capacity + a.capacity / 2 + 11LL;
  const long long capacity = std::max(need + 1, grown);
  T *data = capacity <= INT32_MAX ? qv::realloc_array<T>(a.data, capacity) : nullptr;
  if (!data)
    return xoqms_fail(w, 2, 2, "     error --> not enough memory for %s (%ld bytes)\n", what,
                      static_cast<long>(capacity * static_cast<long long>(sizeof(T))));
  std::fill(data + std::max(a.capacity, 0), data + capacity, T{});
  a.data = data;
  a.capacity = static_cast<std::int32_t>(capacity);
  return 0;
}

// ---- Life cycle ----
void Q_Initialization(xow *w);
void Q_RestoreMetric(xow *w);
void Q_Finalization(xow *w);

// ---- Input ----
int Q_ReadData(xow *w);

// ---- Topology ----
int Q_SetSimplexAdjacency(xow *w);
// A triangulation with its edge hash (5 nv entries).
struct xoqms_simplex_table {
  xoqms_array<xoqms_simplex> &simplices;
  xoqms_array<xoqms_hash> &hash;
  std::int32_t nv, nt;
};
// The messages of one adjacency run; `site` and the two after it are its failure lines.
struct xoqms_adjacency_texts {
  const char *setting, *verification, *pair_failed, *failed, *null_adjacency, *success;
  int site;
};
// Neighbours through the edge hash, verified; status 5 on failure.
int xoqms_simplex_adjacency(xow *w, const xoqms_simplex_table &table, const xoqms_adjacency_texts &texts);
void Q_SetDegeneratedSimplices(xow *w);
int Q_IdentifyConstrainedEdges(xow *w);
int Q_SearchConstrainedVertex(xow *w, const std::int32_t corners[3], std::int32_t vertex);
int Q_SearchVertex(xow *w, const xoqms_complix &complix, std::int32_t vertex);
// Numbers the edges into fx; status 2 when fx is full.
int Q_SetEdges(xow *w);
int Q_SetSimplexDegree(xow *w);
int Q_SetComplixDegree(xow *w, int recompute);
int Q_SetComplixBisDegree(xow *w);
// Quadrilaterals and triangles in a subdomain around the vertex; status 5
// when the walk meets no neighbour or does not come back.
int xoqms_ball_count(xow *w, std::int32_t vertex, int &quadrilaterals, int &triangles);
int xoqms_ball_count_bis(xow *w, std::int32_t vertex, int &quadrilaterals, int &triangles);
int Q_ComplixValidity(xow *w);
int Q_MeshValidation(xow *w);
// Status 2 when the renumbering tables are too small.
int Q_Compact(xow *w);
int Q_Renumerotation(xow *w);
// Position of simplex s among the neighbours of simplex t (0, 1, else 2).
int xoqms_neighbour_position(const xow *w, std::int32_t t, std::int32_t s);
// Position of a vertex among the first three corners of a Q1 complix (0, 1, 2, else 3).
int xoqms_corner_position(const xoqms_complix &c, std::int32_t vertex);
bool xoqms_in_subdomain_complix(const xow *w, std::int32_t reference);
bool xoqms_in_subdomain_simplex(const xow *w, std::int32_t reference);

// ---- Metric kernels and edge heap ----
void Q_InterpolateMetric(const xow *w, double t, const double m1[3], const double m2[3], double out[3]);
double Q_EdgeLength(xow *w, const xoqms_vertex &p, const xoqms_vertex &q);
void Q_EdgePoint(xow *w, const xoqms_vertex &p, const xoqms_vertex &q, double x, double out[2]);
double Q_TriangleQualityMetric(const xow *w, std::int32_t i, std::int32_t j, std::int32_t k);
double Q_TriangleQualityPoint(const xow *w, const double point[2], const xoqms_vertex &r,
                              const xoqms_vertex &s, const xoqms_vertex &t);
double xoqms_angle_flagged(const double o[2], const double p[2], const double r[2], const double m[3],
                           int &flag);
double xoqms_angle_tested(const double o[2], const double p[2], const double r[2], const double m[3]);
double xoqms_angle(const double o[2], const double p[2], const double r[2], const double m[3]);
int xoqms_quadrilateral_orientation(const double x[2], const xoqms_vertex &r, const xoqms_vertex &s,
                                    const xoqms_vertex &t);
double xoqms_triangle_orientation(const double o[2], const double p[2], const double r[2], int &flag);
double xoqms_right_angle_score(double x);
double xoqms_edge_key(xow *w, std::int32_t e);
void Q_ComplixOrthogonality(xow *w);
// Heap of fx edges on hp; false when hp is full (insert only).
bool Q_HeapInsert(xow *w, std::int32_t e);
void Q_HeapUp(xow *w, std::int32_t i);
void Q_HeapDown(xow *w, std::int32_t i);
void Q_HeapUpdate(xow *w, std::int32_t i);
std::int32_t Q_HeapPop(xow *w);
void Q_HeapRemove(xow *w, std::int32_t i);

// ---- Q1 mesh ----
// Rates, pairs and builds the first quad-dominant complixes; each returns the status.
int Q_EdgeDefinition(xow *w);
void Q_SetEdgesQuality(xow *w);
int Q_Q1MeshGeneration(xow *w);
int Q_PairSimplices(xow *w);
int Q_SetComplix(xow *w);
// Turns around a from complix `start`, one way and then, past a gap, the
// other, until the complix whose side `side` runs from a to b (complix 0
// when there is none); status 6 when a complix on the way lacks a.
int xoqms_find_side(xow *w, const xoqms_array<xoqms_complix> &cx, std::int32_t start, std::int32_t a,
                    std::int32_t b, std::int32_t &complix, int &side);
// Corner-angle quality of a quadrilateral, shape quality of a triangle, in the vertex metrics.
void Q_EvalComplixQuality(xow *w, std::int32_t complix);
void Q_SetComplixQuality(xow *w);
// Evaluates every complix of cx[1..count] in the subdomains and keeps their
// minimum and mean quality in the mesh.
void xoqms_rate_complixes(xow *w, xoqms_array<xoqms_complix> &cx, std::int32_t count,
                          void (*evaluate)(xow *, std::int32_t));
// Smallest mapped corner angle, 0 at a corner that is not convex; counts those corners.
double xoqms_quad_quality(const double corners[4][2], const double metrics[4][3], int &nonconvex);
// The quadrilateral (point, b, c, d), the point carrying the metric of `vertex`.
double Q_MovedQuadQuality(xow *w, const double point[2], std::int32_t vertex, std::int32_t b, std::int32_t c,
                          std::int32_t d, int &nonconvex);
// Ten sweeps pulling the interior vertices of the Q1 mesh towards their
// neighbours' metric targets, as far as the qualities around them allow.
void Q_GeometryOptimization(xow *w);
// The counts of quadrilaterals and triangles with their percentages.
void xoqms_say_population(xow *w, int quadrilaterals, int triangles);

// ---- Q1 optimisation ----
// Local rewrites of the Q1 complixes until none applies, compaction,
// smoothing and the splitting of bad quadrilaterals; returns the status.
int Q_Q1MeshOptimization(xow *w);
// The passes until an iteration does nothing (at most 1000 iterations).
void Q_TopologyOptimization(xow *w);
// Quality of the quadrilateral a, b, c, d and its count of corners that are not convex.
double Q_QuadQuality(xow *w, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, int &nonconvex);
// Each pass returns the number of rewrites it made; each rewrite whether it was made.
int Q_CollapseQuadPass(xow *w);
bool Q_CollapseQuad(xow *w, std::int32_t complix, int corner);
int Q_SwapAdjacentPass(xow *w);
bool Q_SwapAdjacent(xow *w, std::int32_t complix, int side);
int Q_SwapOppositePass(xow *w);
bool Q_SwapOpposite(xow *w, std::int32_t complix, int side);
int Q_MoveTrianglePass(xow *w);
bool Q_MoveTriangle(xow *w, std::int32_t complix, int corner);
int Q_RemoveValence3Pass(xow *w);
bool Q_RemoveValence3(xow *w, std::int32_t complix, int corner);
int Q_RemoveDoubletPass(xow *w);
bool Q_RemoveDoublet(xow *w, std::int32_t complix, int corner);
int Q_MergePass(xow *w);
bool Q_MergeTriangles(xow *w, std::int32_t complix, int side);
// Splits; the count, with a memory failure left in the error record.
int Q_SplitComplix(xow *w);
int Q_SplitQuad(xow *w, std::int32_t complix);

// ---- All-quadrilateral mesh and middle nodes ----
// Each returns the status (2 memory, 6 a vertex missing from a complix).
int Q_Q1MeshBisGeneration(xow *w);
int Q_SetComplixBis(xow *w);
void Q_EvalComplixBisQuality(xow *w, std::int32_t complix);
void Q_SetComplixBisQuality(xow *w);
int Q_Q1MeshBisOptimization(xow *w);
// Ten sweeps of metric smoothing over the bis mesh's inside vertices.
void Q_ComplixBisOptimization(xow *w);
int Q_Q2MeshGeneration(xow *w);
int Q_Q2MeshBisGeneration(xow *w);

// ---- Interpolation onto the previous iteration's mesh ----
// Reads the previous iteration's ".mc" box and ".ms" mesh into the
// background arrays (file communication); returns the status.
int xoqms_read_background(xow *w);
// The point (u, v) on the background's integer grid, and its grid cell (1-based).
void xoqms_grid_point(const xow *w, double u, double v, double out[2]);
std::int32_t xoqms_grid_cell(const xow *w, const double point[2]);
// The stage: ".iv" and ".ie" files relating the new mesh to the old one.
int Q_Interpolation(xow *w);

// ---- Reports ----
void Q_ComplixQuality(xow *w);
void Q_ComplixBisQuality(xow *w);
void Q_EdgeQuality(xow *w);
void Q_EdgeLengthReport(xow *w, int pass);
void Q_ComplixOrthogonalityReport(xow *w);
void Q_MeshHistory(xow *w);
// The degree table after a degree operation: population and per-vertex degrees.
void xoqms_degree_report(xow *w, const char *title, int first, int last, bool (*counted)(const xow *, int));

// ---- Files ----
int Q_WriteMesh(xow *w);
int Q_WriteOrthogonality(xow *w);
int Q_GnuPlot(xow *w);
int Q_FmtComplix(xow *w);
int Q_FmtComplixBis(xow *w);

// Element-name helpers: the result array is cx when `element` is "q?.0".
bool xoqms_kind_is_q1(const xow *w);
inline xoqms_array<xoqms_complix> &xoqms_result_array(xow *w) {
  return xoqms_kind_is_q1(w) ? w->msh.cx : w->msh.cbx;
}
inline std::int32_t &xoqms_result_count(xow *w) { return xoqms_kind_is_q1(w) ? w->msh.ncx : w->msh.ncbx; }

#endif
