// Face mesher core: the neighbour array rebuilt from the live triangles by
// hashing their sides, and a check of the constrained sides' colours.

#include "plexura/kernel/fmc/pxr_fmc.h"
#include "quorvane/status.h"

int pxr_fmc_build_neighbours(pxr_fmc *r) {
  if (r->flags & kFmcNeighboursValid) return 0;
  if (pxr_fmc_alloc_neighbours(r) != 0) return QUORVANE_STATUS_NOMEM;
  const int n = 2 * r->triangle_count;
  const int buckets = n <= 32 ? 11 : n / 3;
  const int entries = n <= 32 ? 16 : 3 * (n / 3) / 2;
  // Sides to (triangle, side from 1) values: two slots per side, by
  // |t + side| mod 2.
  pxr_fmc_pair_multimap *sides = pxr_fmc_pair_multimap_new(buckets, entries, 2 * entries, 2);
  if (!sides) return QUORVANE_STATUS_NOMEM;
  for (int t = 1; t <= r->triangle_count; ++t) {
    const int *v = r->triangles[t].v;
    if (v[0] <= 0) continue;
    for (int k = 0; k < 3; ++k)
      if (pxr_fmc_pair_multimap_add(sides, qv::int_pair{v[(k + 1) % 3], v[(k + 2) % 3]}, t, k + 1) == 0) {
        pxr_fmc_pair_multimap_free(sides);
        return QUORVANE_STATUS_NOMEM;
      }
  }
  // The values of one side, in order, each take the next one's triangle; the
  // last takes the first's (0 when alone): two triangles pair up, three or
  // more form a cycle.
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, sides->map);
  while (qv::key_multimap_next_key(&cursor)) {
    const int *first = qv::key_multimap_next_tuple(&cursor);
    const int *current = first;
    int values = 1;
    while (current) {
      const int *following = qv::key_multimap_next_tuple(&cursor);
      if (following) {
        ++values;
        pxr_fmc_neighbour(r, current[0], current[1] - 1) = following[0];
      } else {
        pxr_fmc_neighbour(r, current[0], current[1] - 1) = values >= 2 ? first[0] : 0;
      }
      current = following;
    }
  }
  pxr_fmc_pair_multimap_free(sides);
  r->flags |= kFmcNeighboursValid;
  return 0;
}

void pxr_fmc_check_sides(pxr_fmc *r) {
  for (int t = 1; t <= r->triangle_count; ++t) {
    const pxr_fmc_triangle &tri = r->triangles[t];
    if (tri.v[0] == 0) continue;
    for (int k = 0; k < 3; ++k) {
      const int n = pxr_fmc_neighbour(r, t, k);
      // Internal sides have the face on both sides: only boundary ones count.
      if (n == 0 || tri.side[k] != kFmcSideConstrained) continue;
      if ((tri.flags & kFmcTriangleOutside) == (r->triangles[n].flags & kFmcTriangleOutside))
        pxr_fmc_message(r, 0, "pppbbb");
    }
  }
}
