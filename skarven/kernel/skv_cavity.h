#ifndef SKV_CAVITY_H
#define SKV_CAVITY_H

// Delaunay insertion by the cavity method: the construction collects the
// tetrahedra a vertex sees (in-sphere), corrects the set until every
// boundary face makes a valid tetrahedron with it, and the fill replaces the
// set by the fan of the vertex over the boundary faces.

#include <cstdint>

#include "skarven/kernel/skv_kernel.h"

// One side through the inserted vertex of a new tetrahedron, keyed by the
// unordered pair (a, b) of its other two vertices.
struct skv_cavity_face {
  int a, b;
  std::uint8_t use_count;
  int first_tetra, second_tetra;
  int first_position, second_position;  // local faces 1..4
  int next;                             // next record of the bucket, 0 end
};

// Bucket heads are allocated on demand up to the modulus a fill uses, never
// above 3,000,000; records from 1.
struct skv_cavity_face_hash {
  int modulus;          // buckets in use
  int bucket_capacity;  // buckets allocated
  int count;
  int record_capacity;
  int *heads;
  skv_cavity_face *records;  // record_capacity + 1
};

constexpr unsigned char SKV_CAVITY_USE_METRIC = 1;

struct skv_cavity {
  qv::int_array *tetras;  // the cavity in order of addition; the work stack while built
  int mark;              // every member carries it once accepted
  int vertex;
  int seed_count;
  int tetra_count;
  int boundary_face_count;  // the new tetrahedra the fill reserves
  int start_tetra;          // point location start, 0 the highest live one
  float tolerance_scale;
  int region;  // low 16 bits: the filter and the new tetrahedra's region
  int stamp;   // low 16 bits: tetra_tags16b of the new tetrahedra
  skv_cavity_face_hash *face_hash;
  int status;  // reason of the last refusal, 0 none
  // The worst new quality over the least the quality test accepts, from the
  // last build that reached the test (>= 1 accepted); -1 when none did.
  float quality_margin;
  unsigned char flags;
};

// Bits of skv_insertion_params::flags.
constexpr unsigned char SKV_LOCATE_BEST = 1;
constexpr unsigned char SKV_ABSORB_FLAT = 4;
constexpr unsigned char SKV_PROTECT_ALL_VERTICES = 8;
constexpr unsigned char SKV_PROTECT_FIXED_VERTICES = 16;
constexpr unsigned char SKV_CHECK_EDGES = 32;
constexpr unsigned char SKV_CHECK_FACES = 64;

struct skv_insertion_params {
  double tolerance;           // least 6 x volume of a new tetrahedron
  double relative_tolerance;  // > 0: times tolerance_scale, when larger
  float quality_ratio;        // > 0: the worst new quality against the worst old
  int min_tetras;
  int max_tetras;
  int max_negative_removals;
  int max_flat_removals;
  int max_absorbed;
  int max_boundary_faces;
  unsigned char flags;
};

skv_cavity_face_hash *skv_cavity_face_hash_new(int buckets, int records);
void skv_cavity_face_hash_free(skv_cavity_face_hash *hash);
// 0, or -5 when the records cannot grow (*use_count 0).
int skv_cavity_face_insert(skv_cavity_face_hash *hash, int a, int b, int tetra, int position, int *use_count);

int skv_cavity_init(skv_cavity *cavity, int capacity);
void skv_cavity_free(skv_cavity *cavity);
skv_cavity *skv_cavity_reset(skv_cavity *cavity);

// 0 or a negative status; *accepted 1 when the cavity is ready for the fill.
int skv_build_cavity(skv_kernel *kernel, skv_cavity *cavity, const qv::int_array *seeds,
                     const skv_insertion_params *params, int *accepted);
int skv_build_cavity_with_seeds(skv_kernel *kernel, skv_cavity *cavity, const qv::int_array *seeds,
                                const skv_insertion_params *params, int *accepted);
int skv_build_cavity_from_vertex(skv_kernel *kernel, skv_cavity *cavity, const skv_insertion_params *params,
                                 int *accepted);
int skv_cavity_keeps_required_faces(skv_kernel *kernel, int t, int m);
int skv_cavity_keeps_constrained_edges(skv_kernel *kernel, int t, int m);
// The quality of t, from the cache when present and filled.
float skv_cached_tetra_quality(skv_kernel *kernel, int t);

// 0 or -5; *filled 1 when the mesh was rebuilt, 0 refused (unchanged).
int skv_fill_cavity(skv_kernel *kernel, skv_cavity *cavity, int *filled);
// Builds and fills the cavity of the record's vertex; *inserted 1 when both
// took it.
int skv_insert_vertex(skv_kernel *kernel, skv_cavity *cavity, const skv_insertion_params *params, int *inserted);
// Re-inserts an existing vertex through the kernel's scratch cavity.
int skv_reinsert_vertex(skv_kernel *kernel, int v, const skv_insertion_params *params, int *inserted);
void skv_noop_hook_a();
void skv_noop_hook_b();
void skv_noop_hook_c();
void skv_noop_hook_d();

#endif
