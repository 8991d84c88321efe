#ifndef QV_TETRA_THREADED_OPTIMISER_H
#define QV_TETRA_THREADED_OPTIMISER_H

// The threaded optimiser: a finished mesh is rebuilt as a linked working mesh
// in Hilbert order, poor interior edges are swapped away, interior vertices
// move towards ideal positions on the workers of a parallel-loop context
// (a dependency table keeps concurrent balls apart), and the result goes back
// into the caller's arrays. Vertex numbers never change; element numbers,
// neighbours and the vertex-to-element map do.

#include <cstdint>

#include "tetra/kernel/geometry/hilbert_sort.h"
#include "common/plp/plp.h"

// Improves the mesh; arrays are flat (vertex 1 first), 4 words per element,
// neighbours 0 on the boundary, a first vertex number of 0 or below marks a
// deleted element. Edge swaps run only when `swap` is 1. nv_max and ne_max
// bound the records: the element array must hold ne_max elements. When memory
// runs out, or an element names a vertex or a neighbour outside the mesh, the
// arrays are left as they were. Always returns 0. A pass limit above 0
// caps the swap passes and the vertex-move passes at that many each and
// leaves out the closing one-thread pass over the vertices still dirty.
int tet_parallel_optimise(const std::int64_t &verbose, const std::int64_t &workers, std::int64_t &nv,
                          const std::int64_t &nv_max, const std::int64_t &nfix, double *coords,
                          std::int64_t *vertex_tetra, std::int64_t &ne, const std::int64_t &ne_max,
                          std::int64_t *tetras, std::int64_t *neighbours, const std::int64_t &swap,
                          std::int64_t pass_limit = 0);

// The sizes from which work is shared among threads: above `vertices` the
// optimiser uses its workers and the optimisation stage (counting free
// vertices) takes its threaded passes; regions of `region_elements` each
// make the stage's pieces. Tests lower them to reach those roads on small
// meshes; zeros restore the defaults. Process-wide.
struct tet_thread_limits {
  std::int64_t vertices = 10000;
  std::int64_t region_elements = 20000;
  // From this many elements the passes run on a mesh renumbered along the
  // Hilbert curve (its arrays outgrow the caches), by pieces with several
  // threads, and the kernel's scans over the elements go to the threads.
  // Below, the threads' launches and the pieces' copies and sewing cost
  // more than they share out (a sphere of 50 k elements on four threads:
  // 3 % slower than one thread by pieces, 2 % with the scans).
  std::int64_t renumbered_elements = 100000;
};
tet_thread_limits tet_get_thread_limits();
void tet_set_thread_limits(const tet_thread_limits &limits);

// ---- The working mesh, shared with the edge swaps and the tests ----

// Q = sqrt(6) det(P1-P0, P2-P0, P3-P0) / (face area sum * longest edge):
// 1 for the regular element, 0 when flat, negative when inverted.
double tpo_tet_quality(const double *p0, const double *p1, const double *p2, const double *p3);

// Neighbour k lies across the face opposite vertex k.
inline constexpr int tpo_face[4][3] = {{1, 2, 3}, {2, 0, 3}, {3, 0, 1}, {0, 2, 1}};
inline constexpr int tpo_edge[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 1}, {3, 2}};
inline constexpr int tpo_opposite_edge[6] = {5, 3, 4, 1, 2, 0};

// References are record numbers, 0 for none.
struct tpo_vertex {
  double x[3];
  std::int32_t element;  // 0: pinned or unused, never moved nor written back
  std::uint8_t dirty;    // to be looked at again
  std::uint8_t queued;   // on the final pass's stack
  std::uint8_t near_new;  // on an element the last swap pass made
  std::uint8_t on_poor;   // on an element poor enough for the swap search
};

struct tpo_element {
  std::int32_t v[4];  // v[0] == 0: deleted record
  std::int32_t n[4];
  float quality;
  std::uint8_t visited;
  std::int32_t stamp;  // the swap pass that made it, 0 for the input
};

// Local position of a vertex in an element, or -1.
inline int tpo_position(const tpo_element &e, int vertex) {
  for (int i = 0; i < 4; ++i)
    if (e.v[i] == vertex) return i;
  return -1;
}

struct tpo_candidate {
  std::int32_t element;
  std::int16_t edge;
  std::int16_t triangulation;
};

struct tpo_ball_entry {
  std::int32_t element;
  std::int32_t position;  // of the vertex in it
};

inline constexpr int tpo_ball_limit = 1000;
inline constexpr int tpo_max_ring = 8;

// What each worker writes alone: its counters, its candidates and its ball.
// Padded to a cache line so that counters of two workers never share one
// (the records come from the allocation wrappers, which do not align to 64).
struct tpo_worker {
  long long moved = 0;
  int candidate_count = 0;
  tpo_candidate *candidates = nullptr;
  tpo_ball_entry *ball = nullptr;  // tpo_ball_limit entries
  double *trial = nullptr;         // tpo_ball_limit qualities
  char padding[128 - 5 * 8];
};

struct tpo_work {
  int nv = 0;
  int ne = 0;            // element records in use
  int ne_capacity = 0;   // records the caller's arrays can hold
  int candidate_capacity = 0;
  int threads = 1;
  int element_type = 0;  // 0: none (searches and moves then run on the calling thread)
  int vertex_type = 0;
  bool table = false;  // the block colouring stands: moves may run on the workers
  // Vertex moves run block by block (runs of block_size working vertices),
  // colour after colour: no element holds vertices of two blocks of one
  // colour, so the blocks of a colour neither read nor write what another
  // writes, and the result does not depend on which worker runs which.
  int block_size = 0;
  int colours = 0;
  int colour = 0;                   // the colour being moved
  int colour_type = 0;              // one item per worker
  int *colour_start = nullptr;      // colours + 1 offsets into colour_blocks
  int *colour_blocks = nullptr;     // block numbers (0-based), by colour
  int swap_pass = 0;
  plp_context *context = nullptr;
  tpo_worker *workers = nullptr;
  plp_key_record *vertex_keys = nullptr;  // rank <-> input vertex
  double box[6] = {};
  double acceptance = 1.01;
  double max_weight = 10.0;
  tpo_vertex *vertices = nullptr;  // nv + 1 records, 0 unused
  tpo_element *elements = nullptr;  // ne_capacity + 1 records, 0 unused
  int *stack = nullptr;            // nv entries, for the final pass
};

// q_new beats q_old by the acceptance margin (relative to |q_old|, so an
// inverted ball must get less inverted).
inline bool tpo_accepts(double q_new, double q_old, double acceptance) {
  return q_new > q_old + (acceptance - 1.0) * (q_old < 0 ? -q_old : q_old);
}

// The run's pieces, in the driver's order. The work record owns what it
// allocates; tpo_release frees all of it (the context included).
bool tpo_build(tpo_work &w, std::int64_t nv, std::int64_t nfix, const double *coords,
               const std::int64_t *vertex_tetra, std::int64_t ne, std::int64_t ne_capacity,
               const std::int64_t *tetras, const std::int64_t *neighbours);
void tpo_quality_pass(tpo_work &w);
int tpo_vertex_move_pass(tpo_work &w);
int tpo_final_vertex_pass(tpo_work &w);
void tpo_write_back(const tpo_work &w, double *coords, std::int64_t *vertex_tetra, std::int64_t &ne,
                    std::int64_t *tetras, std::int64_t *neighbours);
void tpo_release(tpo_work &w);
// Registers the element type anew over the current records; false when the
// context has no slot left (the type is then 0).
bool tpo_register_element_type(tpo_work &w);
// The colouring of the vertex blocks that keeps concurrent moves apart;
// false when it cannot be built (the moves then stay on the calling thread).
bool tpo_build_dependency_table(tpo_work &w);

// Moves vertex a (working position) when a better position is found; the
// worker's ball and trial scratch are used. Returns the ball size after a
// move (the ball stays in the scratch), 0 when the vertex stays.
int tpo_move_vertex(tpo_work &w, int a, tpo_worker &scratch);
// Ball of vertex a: elements around it, crossing only faces through a.
// Returns the entry count, 0 when a lies on the boundary, its element does
// not hold it, or the ball outgrows tpo_ball_limit - 1 elements.
int tpo_vertex_ball(tpo_work &w, int a, tpo_ball_entry *ball);

// ---- Edge swaps ----

// The triangulations of a convex ring of n = 3..8 vertices r1..rn.
struct tpo_triangulation {
  int ring;                  // n
  std::int8_t triangle[6][3];  // 1-based ring indices i < j < k, n - 2 triangles
  std::int8_t number[6];       // each triangle's number among the ring's triangles
  // Across the edge opposite the triangle's first, second, third vertex: the
  // index (0-based) of the other triangle, or -m for ring edge m (rm, rm+1).
  std::int8_t across[6][3];
};
struct tpo_ring_tables {
  int triangle_count[tpo_max_ring + 1];   // C(n, 3)
  std::int8_t triangles[tpo_max_ring + 1][56][3];
  int first[tpo_max_ring + 1];  // first triangulation of ring n
  int count[tpo_max_ring + 1];  // Catalan(n - 2)
  tpo_triangulation triangulations[196];
};
// Built once, on first use.
const tpo_ring_tables &tpo_tables();

// One entry of a shell, in walking order: element m holds rm and rm+1.
struct tpo_shell_entry {
  std::int32_t element;
  std::int32_t edge;  // local number of the shell's edge in it
  std::int32_t ring;  // its ring vertex rm
};

// Walks around local edge `edge` of element e. Returns the shell size, 0 for
// a boundary edge (or, with highest_only, when a later record holds it too),
// or `limit` once the shell reaches `limit` entries. `worst` gets the smallest
// stored quality.
int tpo_edge_shell(const tpo_work &w, int e, int edge, bool highest_only, int limit, double &worst,
                   tpo_shell_entry *shell);

int tpo_edge_swap_pass(tpo_work &w);
// Marks the vertices the search looks at: those of poor elements and, after
// the first pass, of the elements the last pass made. The chunks read the
// marks; the search of all elements sets them first.
void tpo_mark_search_vertices(tpo_work &w);
void tpo_find_swaps_chunk(int first, int last, int worker, void *user);
void tpo_find_swaps_all(tpo_work &w);
int tpo_apply_swaps(tpo_work &w);

#endif
