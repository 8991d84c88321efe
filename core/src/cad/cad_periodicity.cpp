// Periodicity of the CAD model: pair relations by id, multiple
// periodicities with a transformation callback, and the transformation
// fitted from matching points.

#include "core/src/cad/cad_periodicity.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/containers/qv_containers.h"
#include "quorvane/cad_periodicity.h"
#include "common/predicates/scaled_norm.h"
#include "common/numerics/vec.h"

namespace qv::cad {

namespace {

constexpr int kMultipleGrowth = 7;

int status_of(bool ok) { return ok ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR; }

// Both directions; the first stays when the second cannot be stored.
int store_pair(key_multimap *table, int key1, const int *tuple1, int key2, const int *tuple2) {
  if (key_multimap_insert(table, &key1, tuple1) == 0) return QUORVANE_STATUS_ERROR;
  return status_of(key_multimap_insert(table, &key2, tuple2) != 0);
}

// The tuple of partner i of id, or nullptr.
const int *partner(const key_multimap *table, int id, int i) { return key_multimap_get(table, id, i); }

int partner_count(quorvane_cad_t *cad, key_multimap *quorvane_cad_t::*table, int id, int *n) {
  if (!cad || !n) return QUORVANE_STATUS_ERROR;
  *n = key_multimap_count(cad->*table, id);
  return QUORVANE_STATUS_OK;
}

// Appends a record with copies of the lists; nullptr with the status when
// that fails (the list keeps its earlier records).
MultiplePeriodicity *append_multiple(quorvane_cad_t *cad, MultiplePeriodicityList &list, const int *ids1, int count1,
                                     const int *ids2, int count2, int *status) {
  *status = QUORVANE_STATUS_ERROR;
  if (!cad || !ids1 || !ids2 || count1 < 0 || count2 < 0) return nullptr;
  *status = QUORVANE_STATUS_NOMEM;
  const int longest = std::max(count1, count2);
  if (longest > INT_MAX / static_cast<int>(sizeof(int))) return nullptr;
  if (list.count == list.capacity) {
    if (list.capacity > INT_MAX - kMultipleGrowth) return nullptr;
    auto *items = realloc_array(list.items, list.capacity + kMultipleGrowth);
    if (!items) return nullptr;
    list.items = items;
    list.capacity += kMultipleGrowth;
  }
  int *copy1 = alloc_array<int>(count1);
  int *copy2 = alloc_array<int>(count2);
  if (!copy1 || !copy2) {
    quorvane_free(copy1);
    quorvane_free(copy2);
    return nullptr;
  }
  if (count1 > 0) std::memcpy(copy1, ids1, sizeof(int) * static_cast<std::size_t>(count1));
  if (count2 > 0) std::memcpy(copy2, ids2, sizeof(int) * static_cast<std::size_t>(count2));
  MultiplePeriodicity &record = list.items[list.count++];
  record = MultiplePeriodicity{copy1, count1, copy2, count2, nullptr, nullptr, 0};
  cad->generic_buffer_size = std::max(cad->generic_buffer_size, static_cast<int>(sizeof(int)) * longest);
  *status = QUORVANE_STATUS_OK;
  return &record;
}

int add_multiple(quorvane_cad_t *cad, MultiplePeriodicityList quorvane_cad_t::*list, const int *ids1, int count1,
                 const int *ids2, int count2, quorvane_cad_periodicity_transformation_fn transformation,
                 void *user_data) {
  int status = QUORVANE_STATUS_ERROR;
  MultiplePeriodicity *record = cad ? append_multiple(cad, cad->*list, ids1, count1, ids2, count2, &status) : nullptr;
  if (record) {
    record->transformation = transformation;
    record->user_data = user_data;
  }
  return status;
}

int add_multiple_by_points(quorvane_cad_t *cad, MultiplePeriodicityList quorvane_cad_t::*list, const int *ids1,
                           int count1, const int *ids2, int count2, const double *points1, int point_count1,
                           const double *points2, int point_count2) {
  if (!cad || !points1 || !points2) return QUORVANE_STATUS_ERROR;
  int status = QUORVANE_STATUS_ERROR;
  MultiplePeriodicity *record = append_multiple(cad, cad->*list, ids1, count1, ids2, count2, &status);
  if (!record) return status;
  return periodicity_fit_from_points(record, points1, point_count1, points2, point_count2);
}

int multiple_count(quorvane_cad_t *cad, MultiplePeriodicityList quorvane_cad_t::*list, int *n) {
  if (!cad || !n) return QUORVANE_STATUS_ERROR;
  *n = (cad->*list).count;
  return QUORVANE_STATUS_OK;
}

int get_multiple(quorvane_cad_t *cad, MultiplePeriodicityList quorvane_cad_t::*list, int i, int **ids1, int *count1,
                 int **ids2, int *count2, quorvane_cad_periodicity_transformation_fn *transformation,
                 void **user_data) {
  if (!cad || !ids1 || !count1 || !ids2 || !count2 || !transformation || !user_data) return QUORVANE_STATUS_ERROR;
  const MultiplePeriodicityList &l = cad->*list;
  if (i < 1 || i > l.count) return QUORVANE_STATUS_ERROR;
  const MultiplePeriodicity &record = l.items[i - 1];
  if ((record.count1 > 0 && !*ids1) || (record.count2 > 0 && !*ids2)) return QUORVANE_STATUS_ERROR;
  if (record.count1 > 0) std::memcpy(*ids1, record.ids1, sizeof(int) * static_cast<std::size_t>(record.count1));
  if (record.count2 > 0) std::memcpy(*ids2, record.ids2, sizeof(int) * static_cast<std::size_t>(record.count2));
  *count1 = record.count1;
  *count2 = record.count2;
  *transformation = record.transformation;
  *user_data = record.user_data;
  return QUORVANE_STATUS_OK;
}

// ---------------------------------------------------------------------------
// The fit.

using Vec = qv::vec3;

Vec point(const double *points, int k) { return {points[3 * k], points[3 * k + 1], points[3 * k + 2]}; }
// Scaled against overflow, unlike qv::norm.
double scaled_length(const Vec &a) { return scaled_norm(a[0], a[1], a[2]); }
Vec unit(const Vec &a) {
  const double n = scaled_length(a);
  return {a[0] / n, a[1] / n, a[2] / n};
}
double det(const Vec &c1, const Vec &c2, const Vec &c3) { return qv::dot(c1, qv::cross(c2, c3)); }

// Unit edge directions from point 0 to points 1..k of each side, after the
// length checks: the corresponding lengths agree within 8% of the longer.
bool edge_directions(const double *p, const double *q, int k, Vec a[3], Vec b[3]) {
  for (int e = 0; e < k; ++e) {
    a[e] = point(p, e + 1) - point(p, 0);
    b[e] = point(q, e + 1) - point(q, 0);
    const double la = scaled_length(a[e]), lb = scaled_length(b[e]);
    if (la == 0 || lb == 0 || !std::isfinite(la) || !std::isfinite(lb)) return false;
    if (std::fabs(la - lb) > 0.08 * std::max(la, lb)) return false;
  }
  for (int e = 0; e < k; ++e) {
    a[e] = unit(a[e]);
    b[e] = unit(b[e]);
  }
  return true;
}

// Inverse of the matrix with columns a by Gaussian elimination with partial
// pivoting (the later row wins a tie); false on a zero pivot.
bool invert(const Vec a[3], double inverse[9]) {
  double w[3][6];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 6; ++c) w[r][c] = c < 3 ? a[c][r] : (c - 3 == r ? 1.0 : 0.0);
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col; r < 3; ++r)
      if (std::fabs(w[r][col]) >= std::fabs(w[pivot][col])) pivot = r;
    if (w[pivot][col] == 0) return false;
    std::swap(w[pivot], w[col]);
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const double f = w[r][col] / w[col][col];
      for (int c = col; c < 6; ++c) w[r][c] -= f * w[col][c];
    }
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inverse[3 * r + c] = w[r][c + 3] / w[r][r];
  return true;
}

// The map of the unit edge directions; false when the shapes do not match.
bool fit_frame(const double *p, const double *q, int n, double m[9]) {
  Vec a[3];
  Vec b[3];
  if (n == 3) {
    if (!edge_directions(p, q, 2, a, b)) return false;
    const double da = std::fabs(qv::dot(a[0], a[1])), db = std::fabs(qv::dot(b[0], b[1]));
    if (da > 0.99 || db > 0.99 || std::fabs(da - db) > 0.2) return false;
    a[2] = unit(qv::cross(a[0], a[1]));
    b[2] = unit(qv::cross(b[0], b[1]));
  } else {
    if (!edge_directions(p, q, 3, a, b)) return false;
    const double da = std::fabs(det(a[0], a[1], a[2])), db = std::fabs(det(b[0], b[1], b[2]));
    if (da < 0.02 || db < 0.02 || std::fabs(da - db) > 0.2) return false;
  }
  if (det(a[0], a[1], a[2]) == 0) return false;
  double inverse[9];
  if (!invert(a, inverse)) return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[3 * r + c] = b[0][r] * inverse[c] + b[1][r] * inverse[3 + c] + b[2][r] * inverse[6 + c];
  return true;
}

}  // namespace

int periodicity_transform_apply(const double xyz[3], double image[3], void *transform) {
  const auto *t = static_cast<const periodicity_transform *>(transform);
  const double d[3] = {xyz[0] - t->origin1[0], xyz[1] - t->origin1[1], xyz[2] - t->origin1[2]};
  for (int i = 0; i < 3; ++i)
    image[i] = t->m[3 * i] * d[0] + t->m[3 * i + 1] * d[1] + t->m[3 * i + 2] * d[2] + t->origin2[i];
  return QUORVANE_STATUS_OK;
}

int periodicity_fit_from_points(MultiplePeriodicity *record, const double *points1, int n1, const double *points2,
                                int n2) {
  if (n1 != n2 || n1 < 1) return QUORVANE_STATUS_ERROR;
  auto *t = alloc_array<periodicity_transform>(1);
  if (!t) return QUORVANE_STATUS_NOMEM;
  for (int i = 0; i < 3; ++i) t->m[4 * i] = 1.0;
  record->user_data = t;
  record->owns_user_data = 1;
  const int n = n1;
  // Points that are not finite define no transformation.
  bool ok = true;
  for (long long i = 0; i < 3LL * n && ok; ++i) ok = std::isfinite(points1[i]) && std::isfinite(points2[i]);
  if (!ok) return QUORVANE_STATUS_ERROR;
  if (n == 2) {
    const Vec t0 = point(points2, 0) - point(points1, 0);
    const Vec t1 = point(points2, 1) - point(points1, 1);
    ok = scaled_length(t0 - t1) <= 0.001 * scaled_length(t1);
  } else if (n >= 3) {
    ok = fit_frame(points1, points2, std::min(n, 4), t->m);
  }
  if (!ok) return QUORVANE_STATUS_ERROR;  // the record keeps the identity and no callback
  for (int i = 0; i < 3; ++i) {
    t->origin1[i] = points1[i];
    t->origin2[i] = points2[i];
  }
  record->transformation = periodicity_transform_apply;
  return QUORVANE_STATUS_OK;
}

}  // namespace qv::cad

using namespace qv::cad;

extern "C" {

quorvane_status_t quorvane_cad_add_face_periodicity(quorvane_cad_t *cad, int face_id1, int face_id2) {
  if (!cad) return QUORVANE_STATUS_ERROR;
  if (face_id1 == 0 || face_id2 == 0 || face_id1 == face_id2) return QUORVANE_STATUS_OK;
  return store_pair(cad->face_periodicity_table, face_id1, &face_id2, face_id2, &face_id1);
}

quorvane_status_t quorvane_cad_add_edge_periodicity(quorvane_cad_t *cad, int face_id1, int edge_id1, int face_id2,
                                                    int edge_id2, int orientation) {
  if (!cad) return QUORVANE_STATUS_ERROR;
  if (edge_id1 == 0 || edge_id2 == 0 || (face_id1 == face_id2 && edge_id1 == edge_id2)) return QUORVANE_STATUS_OK;
  if (face_id1 == 0 || face_id2 == 0) face_id1 = face_id2 = 0;
  const int forward[4] = {face_id1, face_id2, edge_id2, orientation};
  const int backward[4] = {face_id2, face_id1, edge_id1, orientation};
  return store_pair(cad->edge_periodicity_table, edge_id1, forward, edge_id2, backward);
}

quorvane_status_t quorvane_cad_add_point_periodicity(quorvane_cad_t *cad, int edge_id1, int point_id1, int edge_id2,
                                                     int point_id2) {
  if (!cad) return QUORVANE_STATUS_ERROR;
  if (point_id1 == 0 || point_id2 == 0 || (edge_id1 == edge_id2 && point_id1 == point_id2)) return QUORVANE_STATUS_OK;
  if (edge_id1 == 0 || edge_id2 == 0) edge_id1 = edge_id2 = 0;
  const int forward[3] = {edge_id1, edge_id2, point_id2};
  const int backward[3] = {edge_id2, edge_id1, point_id1};
  return store_pair(cad->point_periodicity_table, point_id1, forward, point_id2, backward);
}

quorvane_status_t quorvane_cad_get_face_id_periodicity_count(quorvane_cad_t *cad, int face_id, int *n) {
  return partner_count(cad, &quorvane_cad_t::face_periodicity_table, face_id, n);
}

quorvane_status_t quorvane_cad_get_edge_id_periodicity_count(quorvane_cad_t *cad, int edge_id, int *n) {
  return partner_count(cad, &quorvane_cad_t::edge_periodicity_table, edge_id, n);
}

quorvane_status_t quorvane_cad_get_point_id_periodicity_count(quorvane_cad_t *cad, int point_id, int *n) {
  return partner_count(cad, &quorvane_cad_t::point_periodicity_table, point_id, n);
}

quorvane_status_t quorvane_cad_get_face_id_periodicity(quorvane_cad_t *cad, int face_id, int i, int *partner_face_id) {
  if (!cad || !partner_face_id) return QUORVANE_STATUS_ERROR;
  const int *tuple = partner(cad->face_periodicity_table, face_id, i);
  *partner_face_id = tuple ? tuple[0] : 0;
  return status_of(tuple != nullptr);
}

quorvane_status_t quorvane_cad_get_edge_id_periodicity(quorvane_cad_t *cad, int edge_id, int i, int *face_id,
                                                       int *partner_face_id, int *partner_edge_id, int *orientation) {
  if (!cad || !face_id || !partner_face_id || !partner_edge_id || !orientation) return QUORVANE_STATUS_ERROR;
  const int *tuple = partner(cad->edge_periodicity_table, edge_id, i);
  if (!tuple) {
    *partner_edge_id = 0;
    *orientation = 0;
    return QUORVANE_STATUS_ERROR;
  }
  *face_id = tuple[0];
  *partner_face_id = tuple[1];
  *partner_edge_id = tuple[2];
  *orientation = tuple[3];
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_get_point_id_periodicity(quorvane_cad_t *cad, int point_id, int i, int *edge_id,
                                                        int *partner_edge_id, int *partner_point_id) {
  if (!cad || !edge_id || !partner_edge_id || !partner_point_id) return QUORVANE_STATUS_ERROR;
  const int *tuple = partner(cad->point_periodicity_table, point_id, i);
  if (!tuple) {
    *partner_point_id = 0;
    return QUORVANE_STATUS_ERROR;
  }
  *edge_id = tuple[0];
  *partner_edge_id = tuple[1];
  *partner_point_id = tuple[2];
  return QUORVANE_STATUS_OK;
}

// The face and edge families of the multiple periodicities differ only in
// the list they use.
#define QV_MULTIPLE_PERIODICITY_FUNCTIONS(kind)                                                                     \
  quorvane_status_t quorvane_cad_add_##kind##_multiple_periodicity_with_transformation_function(                    \
      quorvane_cad_t *cad, const int *ids1, int count1, const int *ids2, int count2,                                \
      quorvane_cad_periodicity_transformation_fn transformation, void *user_data) {                                 \
    return add_multiple(cad, &quorvane_cad_t::kind##_multiple_periodicities, ids1, count1, ids2, count2,            \
                        transformation, user_data);                                                                 \
  }                                                                                                                 \
  quorvane_status_t quorvane_cad_add_##kind##_multiple_periodicity_with_transformation_function_by_points(          \
      quorvane_cad_t *cad, const int *ids1, int count1, const int *ids2, int count2, const double *points1,         \
      int point_count1, const double *points2, int point_count2) {                                                  \
    return add_multiple_by_points(cad, &quorvane_cad_t::kind##_multiple_periodicities, ids1, count1, ids2, count2, \
                                  points1, point_count1, points2, point_count2);                                    \
  }                                                                                                                 \
  quorvane_status_t quorvane_cad_get_##kind##_multiple_periodicity_count(quorvane_cad_t *cad, int *n) {             \
    return multiple_count(cad, &quorvane_cad_t::kind##_multiple_periodicities, n);                                  \
  }                                                                                                                 \
  quorvane_status_t quorvane_cad_get_##kind##_multiple_periodicity(                                                 \
      quorvane_cad_t *cad, int i, int **ids1, int *count1, int **ids2, int *count2,                                 \
      quorvane_cad_periodicity_transformation_fn *transformation, void **user_data) {                               \
    return get_multiple(cad, &quorvane_cad_t::kind##_multiple_periodicities, i, ids1, count1, ids2, count2,         \
                        transformation, user_data);                                                                 \
  }

QV_MULTIPLE_PERIODICITY_FUNCTIONS(face)
QV_MULTIPLE_PERIODICITY_FUNCTIONS(edge)
#undef QV_MULTIPLE_PERIODICITY_FUNCTIONS

}  // extern "C"
