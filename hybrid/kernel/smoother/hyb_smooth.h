#ifndef QV_HYB_SMOOTH_H
#define QV_HYB_SMOOTH_H

// The mixed-element smoother: a parallel Jacobi smoother of volume meshes
// of tetrahedra, pyramids, prisms and hexahedra read from a core mesh. Free
// vertices move towards ideal-element targets weighted by badness; moves
// that leave an element worse than the mesh's worst are undone; the
// coordinates go back to the core mesh only when the run added no inverted
// element. It works on its own copy (mesh_t, 1-based arrays) whose blocks
// are tracked chunks, released before the entry returns.

#include <cstdint>

#include "quorvane/mesh.h"

struct plp_context;

struct hyb_smooth_vertex {
  double x, y, z;
  float size;       // mean length of the element edges at the vertex
  int number;       // 1-based number in the core mesh (= index here)
  int ball_count;
  int *ball;        // ball_count (kind, element) pairs
  unsigned char fixed;
  int size_count;   // work field of the size computation
};

// N vertex references, then quality, size, tag and marks (2: queued).
template <int N>
struct hyb_smooth_element {
  hyb_smooth_vertex *v[N];
  float quality;
  float size;
  int tag;
  int marks;
};
using hyb_smooth_tetra = hyb_smooth_element<4>;
using hyb_smooth_pyramid = hyb_smooth_element<5>;
using hyb_smooth_prism = hyb_smooth_element<6>;
using hyb_smooth_hexa = hyb_smooth_element<8>;

struct hyb_smooth_edge {
  hyb_smooth_vertex *v[2];
  int tag;
};
struct hyb_smooth_triangle {
  hyb_smooth_vertex *v[3];
  int tag;
};
struct hyb_smooth_quad {
  hyb_smooth_vertex *v[4];
  int tag;
};

// Element kinds, visited in this order everywhere.
enum : int { kHybSmoothTetra = 0, kHybSmoothPyramid = 1, kHybSmoothPrism = 2, kHybSmoothHexa = 3 };

// Columns: tetrahedra, pyramids, prisms, hexahedra, all. Classes: q <= 0,
// 0 < q < 0.05, 0.05 <= q < 0.5.
struct mesh_t {
  int element_count;
  int classes[3][5];
  int *balls;
  int inverted_at_start;
  double min_quality[5];
  double mean_quality[5];
  double first_residual, residual;
  const char *name;
  int vertex_count, vertex_capacity, vertex_type;
  hyb_smooth_vertex *vertices;
  int edge_count, edge_capacity;
  hyb_smooth_edge *edges;
  int triangle_count, triangle_capacity;
  hyb_smooth_triangle *triangles;
  int quad_count, quad_capacity;
  hyb_smooth_quad *quads;
  int hexa_count, hexa_capacity, hexa_type;
  int pyramid_count, pyramid_capacity, pyramid_type;
  int tetra_count, tetra_capacity, tetra_type;
  int prism_count, prism_capacity, prism_type;
  hyb_smooth_tetra *tetras;
  hyb_smooth_prism *prisms;
  hyb_smooth_pyramid *pyramids;
  hyb_smooth_hexa *hexas;
  int inverted() const { return classes[0][4]; }
};

struct hyb_smooth_chunk {
  void *data;
  std::uint64_t size;
  hyb_smooth_chunk *next;
};

constexpr int kHybSmoothChunkLists = 11;

struct hyb_smooth_context {
  int verbosity;  // 2 at the caller's 11 or more, else 0
  int threads;    // 1 .. 128
  plp_context *pool;
  int live_chunks, allocated_chunks, released_chunks;
  double live_bytes, allocated_bytes, released_bytes, peak_bytes;
  hyb_smooth_chunk *chunks[kHybSmoothChunkLists];
};

// The error exit of the smoother: thrown where a tracked allocation fails
// or the import meets an element naming no vertex, caught by the entry.
struct hyb_smooth_stop {};

// Smooths the volume mesh in place (see the top of this header): 0 after a
// run (also when nothing could be smoothed), -1 when the import failed or
// the run stopped; the mesh is then untouched. Threads are clamped to
// 1 .. 128; prints only at verbose 11 or more.
int hyb_smooth_run(quorvane_mesh_t *mesh, int threads, int verbose);

// Tracked memory (throws hyb_smooth_stop when a block cannot be had).
void *hyb_smooth_alloc(hyb_smooth_context *context, std::uint64_t size, int id);
void hyb_smooth_free(hyb_smooth_context *context, void *block);
void hyb_smooth_release_all(hyb_smooth_context *context);

mesh_t *hyb_smooth_mesh_new(hyb_smooth_context *context, int vertices, int edges, int triangles, int quads,
                            int tetras, int pyramids, int prisms, int hexas);
// 0, or -1 when a count cannot be read (nothing allocated); throws
// hyb_smooth_stop for a face or element naming a vertex outside the mesh.
int hyb_smooth_import(hyb_smooth_context *context, quorvane_mesh_t *mesh, mesh_t **out);
void hyb_smooth_build_balls(hyb_smooth_context *context, mesh_t *mesh);
void hyb_smooth_build_dependencies(hyb_smooth_context *context, mesh_t *mesh);
void hyb_smooth_statistics(mesh_t *mesh);
void hyb_smooth_print_statistics(const mesh_t *mesh);
void hyb_smooth_print_memory(const hyb_smooth_context *context, int elements);
void hyb_smooth_mesh_free(hyb_smooth_context *context, mesh_t *mesh);

// Quality measures: the smallest sub-tetrahedron determinant over the cube
// of the root of the summed squared edge lengths, times the kind's
// constant (1 regular tetrahedron and cube, 0 flat or collapsed, negative
// inverted).
double hyb_smooth_tetra_quality(const hyb_smooth_tetra &e);
double hyb_smooth_pyramid_quality(const hyb_smooth_pyramid &e);
double hyb_smooth_prism_quality(const hyb_smooth_prism &e);
double hyb_smooth_hexa_quality(const hyb_smooth_hexa &e);

// Weight of an element of that quality under the cap: the cap at 1/cap or
// below (inverted elements too, and a quality that is not a number), else
// 1/quality.
double hyb_smooth_weight(float quality, double cap);

// The loop (10 smoothing iterations, or 100 untangling ones when some
// element is at quality 0 or below), on a mesh with balls, item types
// and a pool.
void hyb_smooth_passes(hyb_smooth_context *context, mesh_t *mesh);
void hyb_smooth_sizes(mesh_t *mesh);

#endif
