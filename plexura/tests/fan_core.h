#ifndef QV_PLEXURA_TEST_FAN_CORE_H
#define QV_PLEXURA_TEST_FAN_CORE_H

// A face mesher core for tests: it fans each convex boundary around a new
// centre point and adds one outside triangle on two box corners.

#include <vector>

#include "plexura/kernel/generation/pxr_face_mesher.h"

namespace fan_core {

inline int no_stage(pxr_fmc *) { return 0; }
inline int no_classify(pxr_fmc *, int) { return 0; }

// The ids the fake core saw, in its last run.
inline std::vector<int> seen_ids;
// The sizes of the given vertices in its last run.
inline std::vector<float> seen_sizes;

// Fan of triangles (centre, i, i + 1) over the given vertices 5..n, the
// centre a new vertex, and one outside triangle on two box corners.
inline int fan(pxr_fmc *r) {
  const int n = r->vertex_count;
  if (n < 7) return -1;
  seen_ids.clear();
  seen_sizes.clear();
  double uv[2] = {}, xyz[3] = {};
  for (int i = 5; i <= n; ++i) {
    seen_ids.push_back(r->vertices[i].id);
    seen_sizes.push_back(r->sizes[i].s[0]);
    double p[2];
    pxr_fmc_raw_uv(r, i, p);
    uv[0] += p[0] / (n - 4), uv[1] += p[1] / (n - 4);
    xyz[0] += r->vertices[i].x / (n - 4), xyz[1] += r->vertices[i].y / (n - 4), xyz[2] += r->vertices[i].z / (n - 4);
  }
  const int c = n + 1;
  if (int s = pxr_fm_core_set_vertex(r, c, uv, xyz, 0, 0)) return s;
  r->sizes[c].s[0] = 1;
  r->sizes[c].flags = 1;
  if (int s = pxr_fmc_reserve(r, 0, n)) return s;
  r->triangle_count = 0;
  for (int i = 5; i <= n; ++i)
    r->triangles[++r->triangle_count] = pxr_fmc_triangle{{c, i, i == n ? 5 : i + 1}, {0, 0, 0}, 0};
  r->triangles[++r->triangle_count] = pxr_fmc_triangle{{1, 2, 5}, {0, 0, 0}, kFmcTriangleOutside};
  return 0;
}

constexpr pxr_fm_core_entries kFanCore = {
    pxr_fmc_new, pxr_fmc_delete, pxr_fm_core_set_vertex, pxr_fm_core_set_uv_box, pxr_fmc_add_edge, no_stage,
    no_stage,    no_classify,    no_stage,               fan,                    no_stage,         no_stage,
};

inline int fail(pxr_fmc *) { return -1; }

// A core whose generation always fails.
constexpr pxr_fm_core_entries kFailingCore = {
    pxr_fmc_new, pxr_fmc_delete, pxr_fm_core_set_vertex, pxr_fm_core_set_uv_box, pxr_fmc_add_edge, no_stage,
    no_stage,    no_classify,    no_stage,               fail,                   no_stage,         no_stage,
};

}  // namespace fan_core

#endif
