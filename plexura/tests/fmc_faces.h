#ifndef QV_PLEXURA_TEST_FMC_FACES_H
#define QV_PLEXURA_TEST_FMC_FACES_H

// CAD faces for the face mesher core's generation: a rectangle of (u,v) on
// an analytic surface, its boundary sampled at a size in space, and a core
// record driven through the stages that precede the generation.

#include <algorithm>
#include <cmath>
#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/tests/fmc_domains.h"
#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/kernel/fmc/pxr_fmc_front.h"

namespace fmc_test {

// A constant isotropic size.
struct Size {
  double h = 0.1;
  int calls = 0;
};

inline int constant_size(void *, double *out, void *data) {
  auto *s = static_cast<Size *>(data);
  ++s->calls;
  out[0] = s->h;
  return 0;
}

struct Face {
  quorvane_cad_surf_fn surface;
  void *surface_data;
  double lo[2], hi[2];  // the (u,v) rectangle
  Size size;
  bool periodic_u = false;  // the sides u = lo and u = hi are one seam
};

// Arc length of the surface along the (u,v) segment, by chords.
inline double arc_length(const Face &f, const Point &a, const Point &b) {
  double length = 0, prev[3];
  for (int i = 0; i <= 64; ++i) {
    const double t = i / 64.0, uv[2] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
    double x[3];
    f.surface(uv, x, nullptr, nullptr, nullptr, nullptr, nullptr, f.surface_data);
    if (i > 0) length += std::sqrt((x[0] - prev[0]) * (x[0] - prev[0]) + (x[1] - prev[1]) * (x[1] - prev[1]) +
                                   (x[2] - prev[2]) * (x[2] - prev[2]));
    std::copy(x, x + 3, prev);
  }
  return length;
}

// The rectangle's border, each side cut into pieces of about the size in
// space, counter-clockwise; on a periodic face the images of the seam's
// points share their ids.
inline Domain boundary(const Face &f, std::vector<int> *ids) {
  const Point c[4] = {{f.lo[0], f.lo[1]}, {f.hi[0], f.lo[1]}, {f.hi[0], f.hi[1]}, {f.lo[0], f.hi[1]}};
  std::vector<Point> pts;
  std::vector<int> side_count(4);
  for (int s = 0; s < 4; ++s) {
    const int n = std::max(1, static_cast<int>(std::lround(arc_length(f, c[s], c[(s + 1) % 4]) / f.size.h)));
    side_count[s] = n;
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / n;
      pts.push_back({c[s][0] + t * (c[(s + 1) % 4][0] - c[s][0]), c[s][1] + t * (c[(s + 1) % 4][1] - c[s][1])});
    }
  }
  Domain d;
  d.loop(pts);
  ids->assign(pts.size(), 0);
  for (size_t i = 0; i < pts.size(); ++i) (*ids)[i] = static_cast<int>(i) + 1;
  if (f.periodic_u && side_count[1] == side_count[3]) {
    // Side 1 (u = hi, upwards) and side 3 (u = lo, downwards) are one seam:
    // the point at height i of the one is the image of the other's.
    const int s1 = side_count[0], n = side_count[1], s3 = s1 + n + side_count[2];
    for (int i = 0; i <= n; ++i) (*ids)[s1 + i] = (*ids)[i == 0 ? 0 : s3 + n - i];
  }
  return d;
}

// A record for the boundary d on the face's surface, through boundary
// insertion, classification and the swap pre-pass: what the face mesher
// object does before the generation.
inline pxr_fmc *prepare_domain(quorvane_context_t *context, Face &f, const Domain &d, const std::vector<int> &ids,
                               int *status) {
  const int n = static_cast<int>(d.points.size());
  pxr_fmc *r = pxr_fmc_new(context, 3 * n, static_cast<int>(d.edges.size()), 3 * n, f.surface, f.surface_data, 0,
                           0, f.lo, f.hi);
  *status = r ? 0 : -5;
  if (!r) return nullptr;
  pxr_fm_core_set_uv_box(r, f.lo, f.hi);
  r->size = constant_size;
  r->size_data = &f.size;
  if (f.periodic_u) r->flags |= kFmcPeriodic;
  for (int i = 0; i < n && *status == 0; ++i) {
    // Images of one model point share its point in space.
    int image = i;
    for (int j = 0; j < i; ++j)
      if (ids[j] == ids[i]) image = j;
    double xyz[3];
    f.surface(d.points[image].data(), xyz, nullptr, nullptr, nullptr, nullptr, nullptr, f.surface_data);
    *status = pxr_fm_core_set_vertex(r, i + 5, d.points[i].data(), xyz, 1, ids[i]);
  }
  for (size_t e = 0; e < d.edges.size() && *status == 0; ++e) {
    const int pair[2] = {d.edges[e][0] + 5, d.edges[e][1] + 5};
    *status = pxr_fmc_add_edge(r, pair, 0, 1);
  }
  if (*status == 0) *status = pxr_fmc_insert_boundary(r);
  if (*status == 0) *status = pxr_fmc_classify(r, 0);
  if (*status == 0) *status = pxr_fmc_swap_prepass(r);
  if (*status != 0) {
    pxr_fmc_delete(r);
    return nullptr;
  }
  return r;
}

inline pxr_fmc *prepare(quorvane_context_t *context, Face &f, int *status) {
  std::vector<int> ids;
  const Domain d = boundary(f, &ids);
  return prepare_domain(context, f, d, ids, status);
}

inline cad_test::Plane unit_plane() { return cad_test::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }

}  // namespace fmc_test

#endif
