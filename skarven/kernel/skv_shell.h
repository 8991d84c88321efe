#ifndef SKV_SHELL_H
#define SKV_SHELL_H

// The shell of an edge (its tetrahedra and the ring of their other
// vertices), the parameters of the edge operators, the lookups in the
// kernel's protected and auxiliary tables, and the table of every
// triangulation of rings of 3 to 12 vertices.

#include <cstdint>

#include "skarven/kernel/skv_kernel.h"
#include "skarven/kernel/skv_tables.h"

// Parameters of edge removal and face flips. Volumes are 6 x volume.
struct skv_op_params {
  double min_volume;
  double volume_factor;  // > 0: floor = factor x smallest old volume
  float min_quality;
  float quality_factor;  // > 0: floor = factor x worst old quality
  float quality_limit;   // != 0: edge removal only on shells worse than it
  std::uint16_t min_ring;
  std::uint16_t max_ring;  // above 12 acts as 12
  std::uint8_t flags;
};

constexpr std::uint8_t SKV_OP_FIRST_FIT = 0x03;
constexpr std::uint8_t SKV_OP_KEEP_REQUIRED_EDGES = 0x04;
constexpr std::uint8_t SKV_OP_KEEP_REQUIRED_FACES = 0x08;
constexpr std::uint8_t SKV_OP_AVOID_AUX_EDGES = 0x10;
constexpr std::uint8_t SKV_OP_AVOID_AUX_FACES = 0x20;

// A record with both lists (as skv_edge_shell_init), nullptr when memory
// runs out; skv_edge_shell_free releases it.
skv_edge_shell *skv_edge_shell_new(int capacity);
// Empties both lists (capacity kept) and clears the fields.
void skv_edge_shell_reset(skv_edge_shell *shell);
// Both lists empty with room for `capacity`, the fields cleared. 0 or -5
// (the caller then releases the record).
int skv_edge_shell_init(skv_edge_shell *shell, int capacity);
// Frees the lists of a record embedded in the caller's; null accepted.
void skv_edge_shell_release(skv_edge_shell *shell);
// The shell of (edge_a, edge_b) from `seed` (0: searched); `params` is not
// read. 0, -5, or the edge search's status; *closed 1 when the ring closed.
int skv_collect_edge_shell(skv_kernel *kernel, skv_edge_shell *shell, const void *params, int *closed);
// 0 unless a, b, c are vertices of t; else +1 when (a, b, c, d) is an even
// permutation of t's stored order (d its fourth vertex), -1 when odd.
int skv_tetra_orientation_sign(const skv_kernel *kernel, int t, int a, int b, int c);
// Entry numbers (0 absent) in any vertex order; an absent table holds
// nothing.
int skv_find_face(const skv_constraint_table *table, int a, int b, int c);
int skv_find_edge(const skv_constraint_table *table, int a, int b);
int skv_find_aux_edge(const skv_kernel *kernel, int a, int b);
int skv_find_aux_face(const skv_kernel *kernel, int a, int b, int c);
// Debug only: the shell as a mesh file (edge ends 1 and 2, the ring from 3).
int skv_write_edge_shell_mesh(skv_kernel *kernel, const skv_edge_shell *shell, const char *file);

// Every triangulation of the convex ring 1..n, n = 3..12, in a fixed order.
// Triangle ids index ring_triangles (positions ascending); the first
// C(n, 3) ids are the triangles of positions <= n. Links per entry, for
// the edges (i, j), (j, k), (k, i): -m for ring edge m (positions m, m+1;
// edge n joins n and 1), else the 1-based index within the triangulation of
// the other triangle on that edge.
constexpr int SKV_RING_TRIANGLES = 220;
constexpr int SKV_RING_TRIANGULATIONS = 23713;
constexpr int SKV_RING_ENTRIES = 227239;

struct skv_ring_table {
  int ring_triangles[SKV_RING_TRIANGLES][3];
  int ring_triangle_count[13];
  int ring_size_range[13][2];  // [first, last) triangulations of a ring size
  int triangulation_range[SKV_RING_TRIANGULATIONS][2];  // inclusive entries
  int triangulation_triangles[SKV_RING_ENTRIES];
  int triangulation_links[SKV_RING_ENTRIES][3];
};

// Built once, on first use from any thread; immutable afterwards.
const skv_ring_table &skv_ring_triangulation_table();

#endif
