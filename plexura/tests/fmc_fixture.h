/*
 * Walks a face mesher record and reports the first broken rule of its triangulation as a gtest
 * failure with the numbers involved. Vertices are checked first, then each live triangle with its
 * three sides, and last the triangle total against the inserted vertices. The neighbour links must
 * be built beforehand, since they are compared and not repaired here.
 */
#ifndef QV_PLEXURA_TEST_FMC_FIXTURE_H
#define QV_PLEXURA_TEST_FMC_FIXTURE_H

// The face mesher core's mesh checker.

#include <gtest/gtest.h>

#include "plexura/tests/fmc_domains.h"
#include "common/predicates/robust_predicates.h"

namespace fmc_test {

// Slots count from 1, and a zero first vertex marks a dead one, so triangle_count can exceed the
// result.
inline int live_triangles(const pxr_fmc *r) {
  int n = 0;
  for (int t = 1; t <= r->triangle_count; ++t) n += r->triangles[t].v[0] != 0;
  return n;
}

// Validity after any change: counter-clockwise triangles, mutual
// neighbours across the same side, live vertex links, matching side flags;
// with delaunay, no free side whose far vertex lies strictly inside.
inline ::testing::AssertionResult valid(pxr_fmc *r, bool delaunay = false) {
  // Feeds the closing count: the four corners alone give 2 * 4 - 6 = 2 triangles, and a fifth
  // vertex inside gives 4.
  int inserted = 0;
  for (int v = 1; v <= r->vertex_count; ++v) {
    const pxr_fmc_vertex &x = r->vertices[v];
    if (!(x.flags & kFmcVertexInserted)) continue;
    ++inserted;
    const int t = x.triangle;
    if (!pxr_fmc_triangle_live(r, t)) return ::testing::AssertionFailure() << "vertex " << v << " links to " << t;
    const int *tv = r->triangles[t].v;
    if (tv[0] != v && tv[1] != v && tv[2] != v)
      return ::testing::AssertionFailure() << "vertex " << v << " not in its triangle " << t;
  }
  for (int t = 1; t <= r->triangle_count; ++t) {
    const pxr_fmc_triangle &tri = r->triangles[t];
    if (tri.v[0] == 0) continue;
    // A zero sign fails too, so flat triangles are rejected.
    if (qv::orient2d_sign(pxr_fmc_uv(r, tri.v[0]), pxr_fmc_uv(r, tri.v[1]), pxr_fmc_uv(r, tri.v[2])) <= 0)
      return ::testing::AssertionFailure() << "triangle " << t << " is not counter-clockwise";
    for (int k = 0; k < 3; ++k) {
      const int n = pxr_fmc_neighbour(r, t, k);
      // Side k lies opposite vertex k; a neighbour of 0 means nothing lies beyond it.
      const int a = tri.v[(k + 1) % 3], b = tri.v[(k + 2) % 3];
      if (n == 0) continue;
      if (!pxr_fmc_triangle_live(r, n)) return ::testing::AssertionFailure() << t << " has dead neighbour " << n;
      const pxr_fmc_triangle &o = r->triangles[n];
      // Finds the side of n that looks back at t; reaching 3 means the link runs one way only.
      int j = 0;
      while (j < 3 && pxr_fmc_neighbour(r, n, j) != t) ++j;
      if (j == 3) return ::testing::AssertionFailure() << "neighbours " << t << ", " << n << " not mutual";
      // Both triangles turn counter-clockwise, so the shared side runs 6 to 7 in one and 7 to 6 in
      // the other.
      if (o.v[(j + 1) % 3] != b || o.v[(j + 2) % 3] != a)
        return ::testing::AssertionFailure() << "neighbours " << t << ", " << n << " do not share side " << k;
      if (o.side[j] != tri.side[k])
        return ::testing::AssertionFailure() << "side flags differ between " << t << " and " << n;
      // Only a strictly positive sign fails, so four vertices on one circle pass.
      if (delaunay && tri.side[k] == kFmcSideFree &&
          qv::incircle_sign(pxr_fmc_uv(r, tri.v[0]), pxr_fmc_uv(r, tri.v[1]), pxr_fmc_uv(r, tri.v[2]),
                            pxr_fmc_uv(r, o.v[j])) > 0)
        return ::testing::AssertionFailure() << "side " << k << " of " << t << " is not Delaunay";
    }
  }
  // A triangulated square with every vertex inside or on it: 2V - 2 - 4 corners.
  if (live_triangles(r) != 2 * inserted - 6)
    return ::testing::AssertionFailure() << live_triangles(r) << " triangles for " << inserted << " vertices";
  return ::testing::AssertionSuccess();
}

}  // namespace fmc_test

#endif
