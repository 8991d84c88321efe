#include <cmath>
#include <limits>

#include "common/plp/plp.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/pipeline/hex_timer.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"

namespace {

// The two five-tetrahedra splits of a hexahedron; the first four of each
// sit at corners, the fifth is the central one.
constexpr int kSplitA[5][4] = {{0, 1, 3, 4}, {1, 2, 3, 6}, {4, 3, 7, 6}, {4, 5, 1, 6}, {4, 1, 3, 6}};
constexpr int kSplitB[5][4] = {{4, 5, 0, 7}, {7, 5, 2, 6}, {0, 2, 3, 7}, {0, 1, 2, 5}, {0, 5, 2, 7}};
// Corner c and the far ends of its three edges, in right-handed order.
constexpr int kJacobianCorners[8][4] = {{0, 1, 3, 4}, {2, 3, 1, 6}, {7, 6, 4, 3}, {5, 1, 4, 6},
                                        {4, 5, 0, 7}, {6, 7, 2, 5}, {3, 7, 0, 2}, {1, 2, 0, 5}};
constexpr double kLargest = std::numeric_limits<double>::max();

double tet_volume(const hex_vertex *const v[8], const int t[4]) {
  const double *p[4] = {hex_xyz(v[t[0]]), hex_xyz(v[t[1]]), hex_xyz(v[t[2]]), hex_xyz(v[t[3]])};
  return hex_tet_det(p);
}

// Unit normal of the triangle (a, b, c) as the geometry kernel makes it.
void unit_normal(const hex_vertex *a, const hex_vertex *b, const hex_vertex *c, double *n) {
  hex_triangle t{};
  t.v[0] = const_cast<hex_vertex *>(a), t.v[1] = const_cast<hex_vertex *>(b), t.v[2] = const_cast<hex_vertex *>(c);
  hex_triangle_unit_normal(t);
  hex_vec_copy(t.normal, n);
}

// Per-worker sums of the statistics: invalid, poor, medium, good counts,
// minimum; slot 5 is unused (the sum of the valid qualities is taken after,
// in hexahedron order, so that it does not depend on the worker count).
struct statistics_run {
  hex_kernel *kernel;
  hex_mesh *mesh;
  double slots[kHexMaxThreads][6];
};

void statistics_body(int first, int last, int worker, void *user) {
  auto *s = static_cast<statistics_run *>(user);
  double invalid = 0, poor = 0, medium = 0, good = 0, low = 1.0;
  for (int i = first; i <= last; ++i) {
    hex_hexahedron &h = s->mesh->hexahedra[i];
    double q;
    if (h.state & 4) q = hex_corner_volume_ratio(h.v);
    else if (s->kernel->display_scaled_jacobian_statistics) q = hex_scaled_jacobian(h.v);
    else q = hex_element_min_corner_measure(s->kernel, &h);
    h.quality = static_cast<float>(q);
    const float stored = h.quality;
    if (stored <= 0) {
      ++invalid;
      continue;
    }
    low = std::fmin(low, stored);
    if (stored < 0.05f) ++poor;
    else if (stored < 0.5f) ++medium;
    else ++good;
  }
  double *slot = s->slots[worker];
  slot[0] += invalid, slot[1] += poor, slot[2] += medium, slot[3] += good;
  slot[4] = std::fmin(slot[4], low);
}

}  // namespace

double hex_corner_volume_ratio(const hex_vertex *const v[8]) {
  double low = kLargest, high = std::numeric_limits<double>::min();
  for (int t = 0; t < 4; ++t)
    for (const double vol : {tet_volume(v, kSplitA[t]), tet_volume(v, kSplitB[t])}) {
      low = std::fmin(low, vol);
      high = std::fmax(high, vol);
    }
  return low / high;
}

namespace {

double corner_jacobian(const hex_vertex *const v[8], const int c[4]) {
  double e[3][3];
  for (int k = 0; k < 3; ++k) hex_vec_sub_points(hex_xyz(v[c[k + 1]]), hex_xyz(v[c[0]]), e[k]);
  double cross[3];
  hex_vec_cross(e[1], e[2], cross);
  const double lengths = hex_vec_dot(e[0], e[0]) * hex_vec_dot(e[1], e[1]) * hex_vec_dot(e[2], e[2]);
  const double det = hex_vec_dot(e[0], cross);
  return lengths > 0 ? det / std::sqrt(lengths) : 0.0;
}

}  // namespace

double hex_scaled_jacobian(const hex_vertex *const v[8]) {
  double low = kLargest;
  for (const auto &c : kJacobianCorners) low = std::fmin(low, corner_jacobian(v, c));
  return low;
}

double hex_scaled_jacobian_near(const hex_vertex *const v[8], int corner) {
  double low = kLargest;
  for (const auto &c : kJacobianCorners)
    if (c[0] == corner || c[1] == corner || c[2] == corner || c[3] == corner) low = std::fmin(low, corner_jacobian(v, c));
  return low;
}

double hex_element_tetra_measure(const hex_kernel *kernel, const hex_hexahedron *h) {
  // The smaller kept as fmin keeps it (a NaN volume passed over, the later
  // of two equal ones taken), without its library call in the hot loop.
  double volume = kLargest;
  auto keep_smaller = [&volume](double v) {
    if (v <= volume) volume = v;
  };
  if (!(h->flags & 4096u))
    for (const auto &t : kSplitA) keep_smaller(tet_volume(h->v, t));
  if (!(h->flags & 8192u))
    for (const auto &t : kSplitB) keep_smaller(tet_volume(h->v, t));
  if (volume == kLargest) return kLargest;
  double lengths = 0;
  for (const auto &e : kHexEdgeCorners) lengths += hex_vec_distance2(hex_xyz(h->v[e[0]]), hex_xyz(h->v[e[1]]));
  if (lengths == 0) return 0;
  const double scale = lengths * std::sqrt(lengths);
  if (!kernel->flatten_hexa_sides) return volume * 41.569219381653056 / scale;
  double w = 1.0;
  for (const auto &f : kHexFaceCorners) {
    const hex_vertex *a = h->v[f[0]], *b = h->v[f[1]], *c = h->v[f[2]], *d = h->v[f[3]];
    double abc[3], cda[3], abd[3], bcd[3];
    unit_normal(a, b, c, abc), unit_normal(c, d, a, cda), unit_normal(a, b, d, abd), unit_normal(b, c, d, bcd);
    w = std::fmin(w, std::fmin(hex_vec_dot(abc, cda), hex_vec_dot(abd, bcd)));
  }
  w = std::fmax(0.0, w);
  return w * w * w * 12 * 3.4641016151377544 * volume / scale;
}

double hex_element_min_corner_measure(const hex_kernel *kernel, const hex_hexahedron *h) {
  const double q = hex_element_tetra_measure(kernel, h);
  // Positive corners do not make the element valid: its trilinear map may
  // still fold inside (a side pinned on a plane turned into a dart). Such
  // an element measures its Jacobian net's smallest coefficient, at most
  // 0, so that the guards refuse the moves making it and the emergency
  // pass takes it. The triangle-only road's hexahedra (a split left out)
  // are dropped and keep their tetrahedra.
  if (q > 0 && q < kLargest && !(h->flags & (4096u | 8192u)) && hex_trilinear_folds(h->v))
    return std::fmin(0.0, hex_jacobian_net_minimum(h->v));
  return q;
}

void hex_quality_statistics(hex_kernel *kernel, hex_mesh *mesh) {
  statistics_run s{kernel, mesh, {}};
  for (auto &slot : s.slots) slot[4] = 1.0;
  const std::int32_t n = mesh->hexahedron_count;
  if (n > 0) {
    hex_timer_toggle(&kernel->time_parallel);
    if (!(kernel->worker_pool && mesh->hexahedron_type > 0 &&
          plp_launch(kernel->worker_pool, mesh->hexahedron_type, mesh->vertex_type, statistics_body, &s) >= 0))
      statistics_body(1, n, 0, &s);
    hex_timer_toggle(&kernel->time_parallel);
  }
  double total[6] = {0, 0, 0, 0, 1.0, 0};
  for (const auto &slot : s.slots) {
    for (int k : {0, 1, 2, 3}) total[k] += slot[k];
    total[4] = std::fmin(total[4], slot[4]);
  }
  for (std::int32_t i = 1; i <= n; ++i)
    if (const float q = mesh->hexahedra[i].quality; q > 0) total[5] += q;
  mesh->invalid_hexahedron_count = static_cast<std::int32_t>(total[0]);
  mesh->min_quality = total[4];
  const double count = n > 0 ? n : 1;
  mesh->invalid_fraction = total[0] / count;
  mesh->poor_fraction = total[1] / count;
  mesh->medium_fraction = total[2] / count;
  mesh->good_fraction = total[3] / count;
  const double valid = n - total[0];
  mesh->mean_valid_quality = valid > 0 ? total[5] / valid : 0.0;
}
