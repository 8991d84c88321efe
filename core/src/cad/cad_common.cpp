// Helpers shared by the CAD entities: original-id lists, user data of
// copies, and polyline evaluation.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/src/cad/cad_internal.h"

namespace qv::cad {

bool clone_user_data(quorvane_cad_clone_fn clone, void *user_data, void **copy) {
  if (!clone) {
    *copy = user_data;
    return true;
  }
  *copy = clone(user_data);
  // A clone that gives nothing for data it was handed could not copy it
  // (memory, mostly): the copy fails rather than carry on without its data.
  return !(user_data && !*copy);
}

int original_id_add(int_array **list, int id) {
  if (!*list && !(*list = int_array_new(1))) return QUORVANE_STATUS_NOMEM;
  return int_array_push(*list, id) ? QUORVANE_STATUS_OK : QUORVANE_STATUS_NOMEM;
}

int original_id_count(const int_array *list, int *count) {
  *count = list ? list->count : 1;
  return QUORVANE_STATUS_OK;
}

int original_id_get(const int_array *list, int own_id, int index, int *id) {
  const int count = list ? list->count : 1;
  if (index < 1 || index > count) return QUORVANE_STATUS_ERROR;
  *id = list ? list->items[index - 1] : own_id;
  return QUORVANE_STATUS_OK;
}

void original_id_reset(int_array *list) {
  if (list) list->count = 0;
}

bool original_id_copy(const int_array *list, int_array **copy) {
  *copy = nullptr;
  if (!list) return true;
  *copy = int_array_new(list->capacity);
  if (!*copy) return false;
  std::memcpy((*copy)->items, list->items, sizeof(int) * static_cast<std::size_t>(list->count));
  (*copy)->count = list->count;
  return true;
}

namespace {

// 1/L for a segment of parameter length L, and a large stand-in for a
// segment of zero length.
double inverse_length(double length) { return length > 0 ? 1.0 / length : 10000.0; }

}  // namespace

int polyline_segment(const PolylineView &line, double t) {
  int lo = 0;
  int hi = line.n - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (t < line.t[mid])
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

void polyline_evaluate(const PolylineView &line, double t, double *position, double *first, double *second) {
  const int d = line.dim;
  const int lo = polyline_segment(line, t);
  const int hi = std::min(lo + 1, line.n - 1);
  const double *p_lo = line.points + static_cast<std::ptrdiff_t>(lo) * d;
  const double *p_hi = line.points + static_cast<std::ptrdiff_t>(hi) * d;
  const double length = line.t[hi] - line.t[lo];
  if (position) {
    const double w = length > 0 ? (t - line.t[lo]) / length : 0.0;
    for (int k = 0; k < d; ++k) position[k] = (1 - w) * p_lo[k] + w * p_hi[k];
  }
  if (first) {
    const double r = inverse_length(length);
    for (int k = 0; k < d; ++k) first[k] = (p_hi[k] - p_lo[k]) * r;
  }
  if (!second) return;
  if (line.n <= 2) {
    for (int k = 0; k < d; ++k) second[k] = 0.0;
    return;
  }
  // Slopes of the segments before and after, over the widest of the
  // neighbouring spans.
  const int a0 = lo > 0 ? lo - 1 : lo, a1 = lo > 0 ? lo : hi;
  const int b0 = hi < line.n - 1 ? hi : lo, b1 = hi < line.n - 1 ? hi + 1 : hi;
  const double len_a = line.t[a1] - line.t[a0];
  const double len_b = line.t[b1] - line.t[b0];
  const double mid_span = (line.t[b0] + line.t[b1] - line.t[a0] - line.t[a1]) / 2;
  const double m = std::max({len_a, length, len_b, mid_span});
  const double ra = inverse_length(len_a), rb = inverse_length(len_b);
  for (int k = 0; k < d; ++k) {
    const double slope_a = (line.points[a1 * d + k] - line.points[a0 * d + k]) * ra;
    const double slope_b = (line.points[b1 * d + k] - line.points[b0 * d + k]) * rb;
    const double diff = slope_b - slope_a;
    second[k] = m > 0 ? diff / m : diff * 10000.0;
  }
}

void polyline_chord_parameters(int n, int dim, const double *points, quorvane_cad_edge_t *const *keys, double *t) {
  t[0] = 0.0;
  for (int i = 1; i < n; ++i) {
    if (keys && keys[i] != keys[i - 1]) {
      t[i] = t[i - 1];
      continue;
    }
    double sum = 0.0;
    for (int k = 0; k < dim; ++k) {
      const double delta = points[i * dim + k] - points[(i - 1) * dim + k];
      sum += delta * delta;
    }
    t[i] = t[i - 1] + std::sqrt(sum);
  }
}

}  // namespace qv::cad
