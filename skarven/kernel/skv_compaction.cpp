// Tetrahedron qualities and the compaction that closes the holes the local
// operators leave in the tetrahedron array.

#include <cstring>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_kernel.h"

int skv_compute_tetra_qualities(skv_kernel *kernel) {
  if (!kernel->tetra_qualities) {
    kernel->tetra_qualities = qv::alloc_array<float>(kernel->nt_max + 1LL);
    if (!kernel->tetra_qualities) return SKV_NOMEM;
    // Each slot starts at -2, so entries not yet computed differ from those the loop below writes.
    // Later calls keep the array and refresh only live tetrahedra.
    for (int t = 0; t <= kernel->nt_max; ++t) kernel->tetra_qualities[t] = -2.0f;
  }
  for (int t = 1; t <= kernel->nt; ++t)
    if (skv_tetra_of(kernel, t)[0] != 0) kernel->tetra_qualities[t - 1] = skv_kernel_tetra_quality(kernel, t);
  return SKV_OK;
}

// Moves every per-tetrahedron value of `from` into slot `to`.
static void move_tetrahedron(skv_kernel *kernel, int from, int to) {
  std::memcpy(skv_tetra_of(kernel, to), skv_tetra_of(kernel, from), 4 * sizeof(int));
  if (kernel->tetra_neighbours) {
    int *nb = skv_neighbours_of(kernel, to);
    std::memcpy(nb, skv_neighbours_of(kernel, from), 4 * sizeof(int));
    // The neighbours still name the old slot, so their links must follow the move. Moving 9 to 3
    // turns a neighbour's links 9, 0, 2, 7 into 3, 0, 2, 7. A 0 means there is no tetrahedron
    // across that face.
    for (int j = 0; j < 4; ++j) {
      if (nb[j] == 0) continue;
      int *back = skv_neighbours_of(kernel, nb[j]);
      for (int i = 0; i < 4; ++i)
        if (back[i] == from) back[i] = to;
    }
  }
  // Two indexings coexist: qualities, circumradii, circumcentres and flags store tetrahedron t at
  // t - 1, while marks and tags store it at t. A new per-tetrahedron array must be moved here too,
  // or its values stay with the old number.
  if (kernel->tetra_qualities) kernel->tetra_qualities[to - 1] = kernel->tetra_qualities[from - 1];
  if (kernel->tetra_circumradii) kernel->tetra_circumradii[to - 1] = kernel->tetra_circumradii[from - 1];
  if (kernel->tetra_circumcentres)
    std::memcpy(kernel->tetra_circumcentres + 3 * static_cast<long>(to - 1),
                kernel->tetra_circumcentres + 3 * static_cast<long>(from - 1), 3 * sizeof(double));
  if (kernel->tetra_marks) kernel->tetra_marks[to] = kernel->tetra_marks[from];
  if (kernel->tetra_tags16a) kernel->tetra_tags16a[to] = kernel->tetra_tags16a[from];
  if (kernel->tetra_tags16b) kernel->tetra_tags16b[to] = kernel->tetra_tags16b[from];
  if (kernel->tetra_flags) kernel->tetra_flags[to - 1] = kernel->tetra_flags[from - 1];
}

int skv_compress_tetrahedra(skv_kernel *kernel, int force, int *old_count_out, int **map_out) {
  const int holes = kernel->nt_holes;
  const int nt = kernel->nt;
  // Both outputs are set before any early return, so a skipped or failed call leaves the caller a
  // null map.
  if (old_count_out) *old_count_out = nt;
  if (map_out) *map_out = nullptr;
  // Unforced, there must be more than 10000 holes and more than a fiftieth of nt. With nt =
  // 1000000, 20000 holes are skipped and 20001 compressed; with nt = 400000 the limit of 10000
  // decides.
  if (!force && (holes <= 10000 || nt / 50 >= holes)) {
    if (kernel->verbose > 9) skv_kernel_infof(kernel, "  skipping compression of %ld tetra over %ld\n", long{holes}, long{nt});
    return 0;
  }
  int *map = nullptr;
  if (map_out) {
    // Without its map the caller could not follow the renumbering: refuse
    // with the allocation status, never with a count.
    map = qv::alloc_array<int>(nt + 1LL);
    if (!map) return SKV_NOMEM;
  }
  // Holes are filled from the end; a hole met at the end is dropped and
  // maps to 0 like every other removed number.
  int last = nt;
  // With slots 1 to 5 where 2 and 5 are holes: 1 stays, 5 is dropped, 4 moves into 2, 3 stays, and
  // nt becomes 3. The map, indexed by old number, reads 1, 0, 3, 2, 0.
  int i = 1;
  while (i <= last) {
    if (skv_tetra_of(kernel, i)[0] != 0) {
      if (map) map[i] = i;
      ++i;
    } else if (skv_tetra_of(kernel, last)[0] == 0) {
      if (map) map[last] = 0;
      --last;
    } else {
      move_tetrahedron(kernel, last, i);
      if (map) {
        // Slot i is live again, but the old number i belonged to a hole, so it maps to 0.
        map[i] = 0;
        map[last] = i;
      }
      --last;
      ++i;
    }
  }
  kernel->nt_holes = 0;
  kernel->nt = last;
  const int removed = nt - last;
  if (removed > 0) {
    // The vertex table stores tetrahedron numbers, which the moves have changed. A move always
    // lowers last, so when nothing was removed no number changed either.
    skv_rebuild_vertex_tetra_table(kernel);
    if (kernel->verbose > 9) skv_kernel_infof(kernel, "  compressed %ld tetra\n", long{removed});
  }
  // The caller receives the map and must release it. When no hole was found it is the identity
  // over 1..nt.
  if (map_out) *map_out = map;
  return last;
}

int skv_compress_tetrahedra_if_worth(skv_kernel *kernel, int *old_count_out, int **map_out) {
  return skv_compress_tetrahedra(kernel, 0, old_count_out, map_out);
}
int skv_compress_tetrahedra_forced(skv_kernel *kernel, int *old_count_out, int **map_out) {
  return skv_compress_tetrahedra(kernel, 1, old_count_out, map_out);
}
int skv_compress_tetrahedra_if_worth_plain(skv_kernel *kernel) {
  return skv_compress_tetrahedra(kernel, 0, nullptr, nullptr);
}
int skv_compress_tetrahedra_now(skv_kernel *kernel) { return skv_compress_tetrahedra(kernel, 1, nullptr, nullptr); }
