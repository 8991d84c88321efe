// Periodicity of the CAD model: pair relations by id, multiple
// periodicities with a transformation callback, and the rigid motion
// fitted from matching points.

#include "core/src/cad/cad_periodicity.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/containers/qv_containers.h"
#include "quorvane/cad_periodicity.h"
#include "quorvane/context.h"
#include "common/predicates/scaled_norm.h"
#include "common/numerics/jacobi.h"
#include "common/numerics/vec.h"

namespace qv::cad {

namespace {

// The list grows by a fixed step and does not double: from the ten slots a new model gives it, it
// goes to 17, then 24.
constexpr int kMultipleGrowth = 7;

int status_of(bool ok) { return ok ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR; }

// Both directions; the first stays when the second cannot be stored.
int store_pair(key_multimap *table, int key1, const int *tuple1, int key2, const int *tuple2) {
  // An insert that returns 0 counts as a failure. Each id gets its own entry, so a lookup from
  // either side of the pair finds the other without a search.
  if (key_multimap_insert(table, &key1, tuple1) == 0) return QUORVANE_STATUS_ERROR;
  return status_of(key_multimap_insert(table, &key2, tuple2) != 0);
}

// The tuple of partner i of id, or nullptr.
const int *partner(const key_multimap *table, int id, int i) { return key_multimap_get(table, id, i); }

// The pointer to member picks the table, so the face, edge and point counts share this body. The
// null test has to come before cad->*table is read.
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
  // Both id pointers must be set even when their count is 0; an empty list is otherwise accepted.
  if (!cad || !ids1 || !ids2 || count1 < 0 || count2 < 0) return nullptr;
  *status = QUORVANE_STATUS_NOMEM;
  const int longest = std::max(count1, count2);
  // The length in bytes is kept as an int in generic_buffer_size below, so a list whose byte size
  // would not fit in an int is turned away here.
  if (longest > INT_MAX / static_cast<int>(sizeof(int))) return nullptr;
  // Growth comes before the copies and before the count changes. If a later allocation fails, the
  // list merely has spare slots and its earlier records are intact.
  if (list.count == list.capacity) {
    if (list.capacity > INT_MAX - kMultipleGrowth) return nullptr;
    auto *items = realloc_array(list.items, list.capacity + kMultipleGrowth);
    if (!items) return nullptr;
    list.items = items;
    list.capacity += kMultipleGrowth;
  }
  int *copy1 = alloc_array<int>(count1);
  int *copy2 = alloc_array<int>(count2);
  // One copy may have succeeded while the other failed, so both are released before giving up.
  if (!copy1 || !copy2) {
    quorvane_free(copy1);
    quorvane_free(copy2);
    return nullptr;
  }
  if (count1 > 0) std::memcpy(copy1, ids1, sizeof(int) * static_cast<std::size_t>(count1));
  if (count2 > 0) std::memcpy(copy2, ids2, sizeof(int) * static_cast<std::size_t>(count2));
  // The count rises only once both copies exist, so the release of the list never meets a
  // half-built record.
  MultiplePeriodicity &record = list.items[list.count++];
  // The record starts without a callback and without owning its user data. Only the fit from
  // points sets owns_user_data later, which makes the model free that data.
  record = MultiplePeriodicity{copy1, count1, copy2, count2, nullptr, nullptr, 0};
  // get_multiple copies ids into arrays the caller provides, and a generic buffer of the model
  // must be able to hold the longest list. With 4-byte ints, 12 ids need 48 bytes, which raises
  // the initial 35 to 48.
  cad->generic_buffer_size = std::max(cad->generic_buffer_size, static_cast<int>(sizeof(int)) * longest);
  *status = QUORVANE_STATUS_OK;
  // This points into the list's own array, which a later growth may move. Callers must fill the
  // record at once and not keep the pointer.
  return &record;
}

// Stores the caller's callback and user data as given. The record does not own this user data, so
// the caller keeps it alive as long as the callback may run.
int add_multiple(quorvane_cad_t *cad, MultiplePeriodicityList quorvane_cad_t::*list, const int *ids1, int count1,
                 const int *ids2, int count2, quorvane_cad_periodicity_transformation_fn transformation,
                 void *user_data) {
  int status = QUORVANE_STATUS_ERROR;
  // With a null model nothing is appended and status keeps its initial error.
  MultiplePeriodicity *record = cad ? append_multiple(cad, cad->*list, ids1, count1, ids2, count2, &status) : nullptr;
  if (record) {
    record->transformation = transformation;
    record->user_data = user_data;
  }
  return status;
}

// The record is appended first and fitted afterwards, in place. A refused fit therefore returns an
// error but leaves the record in the list, with its ids and no callback, and the count includes
// it.
int add_multiple_by_points(quorvane_cad_t *cad, MultiplePeriodicityList quorvane_cad_t::*list, const int *ids1,
                           int count1, const int *ids2, int count2, const double *points1, int point_count1,
                           const double *points2, int point_count2) {
  if (!cad || !points1 || !points2) return QUORVANE_STATUS_ERROR;
  int status = QUORVANE_STATUS_ERROR;
  MultiplePeriodicity *record = append_multiple(cad, cad->*list, ids1, count1, ids2, count2, &status);
  if (!record) return status;
  char why[240];
  status = periodicity_fit_from_points(record, points1, point_count1, points2, point_count2, why, sizeof why);
  // The fit empties why before anything else, so this test is valid on each path. Running out of
  // memory leaves it empty and sends no message.
  if (status == QUORVANE_STATUS_ERROR && why[0]) {
    // The fixed words and the newline take 29 characters and why at most 239, so 269 bytes with
    // the terminator fit.
    char text[280];
    std::snprintf(text, sizeof text, "The periodicity is refused: %s\n", why);
    quorvane_context_send_message(cad->context, QUORVANE_STATUS_ERROR, text);
  }
  return status;
}

int multiple_count(quorvane_cad_t *cad, MultiplePeriodicityList quorvane_cad_t::*list, int *n) {
  if (!cad || !n) return QUORVANE_STATUS_ERROR;
  *n = (cad->*list).count;
  return QUORVANE_STATUS_OK;
}

// Copies record i, counted from 1, into arrays the caller has already allocated; nothing is
// allocated here despite the int ** parameters. The user data comes back as the stored pointer,
// still owned as before.
int get_multiple(quorvane_cad_t *cad, MultiplePeriodicityList quorvane_cad_t::*list, int i, int **ids1, int *count1,
                 int **ids2, int *count2, quorvane_cad_periodicity_transformation_fn *transformation,
                 void **user_data) {
  if (!cad || !ids1 || !count1 || !ids2 || !count2 || !transformation || !user_data) return QUORVANE_STATUS_ERROR;
  const MultiplePeriodicityList &l = cad->*list;
  if (i < 1 || i > l.count) return QUORVANE_STATUS_ERROR;
  const MultiplePeriodicity &record = l.items[i - 1];
  // Checked before the first copy, so a failed call writes no output. A null array is accepted for
  // a list that is empty.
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

// Point k counts from 0 in a flat x, y, z array: k = 2 reads entries 6, 7 and 8.
Vec point(const double *points, int k) { return {points[3 * k], points[3 * k + 1], points[3 * k + 2]}; }
// Scaled against overflow, unlike qv::norm.
double scaled_length(const Vec &a) { return scaled_norm(a[0], a[1], a[2]); }
// Divides without a zero test, so the vector must not be null; fit_rigid calls it only when extent
// is positive.
Vec unit(const Vec &a) {
  const double n = scaled_length(a);
  return {a[0] / n, a[1] / n, a[2] / n};
}

// Rotation of the unit quaternion (w, x, y, z), row-major.
void quaternion_matrix(const double q[4], double m[9]) {
  // The formulas hold only for length 1; any other length would scale the matrix by its square.
  // For w = z = sqrt(1/2) and x = y = 0, m[0] = 0, m[1] = -1, m[3] = 1 and m[8] = 1: a quarter
  // turn about z that sends (1, 0, 0) to (0, 1, 0).
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  m[0] = w * w + x * x - y * y - z * z, m[1] = 2 * (x * y - w * z), m[2] = 2 * (x * z + w * y);
  m[3] = 2 * (x * y + w * z), m[4] = w * w - x * x + y * y - z * z, m[5] = 2 * (y * z - w * x);
  m[6] = 2 * (x * z - w * y), m[7] = 2 * (y * z + w * x), m[8] = w * w - x * x - y * y + z * z;
}

// The eigenvector of the largest eigenvalue of a symmetric 4x4 matrix.
void largest_eigenvector(double (&a)[4][4], double out[4]) {
  double v[4][4];
  // The solver works in place: afterwards the eigenvalues are read from the diagonal of a and the
  // matching eigenvectors from the columns of v. The caller's matrix is lost.
  qv::symmetric_jacobi(a, v);
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (a[i][i] > a[best][best]) best = i;
  for (int k = 0; k < 4; ++k) out[k] = v[k][best];
}

// The rotation r that sends the centred points x onto y best in least
// squares (the quaternion of the largest eigenvalue of the points' cross
// covariance form), and the largest distance left between r x and y.
double best_rotation(const Vec *x, const Vec *y, int n, double r[9]) {
  // S[a][b] sums coordinate a of each point times coordinate b of its image.
  double S[3][3] = {};
  for (int k = 0; k < n; ++k)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) S[a][b] += x[k][a] * y[k][b];
  // For a unit quaternion q, the product q N q equals the sum of y · (r x). Rotation keeps
  // lengths, so making that sum largest makes the squared distances smallest, and the top
  // eigenvector does it. If (±1, 0, 0) and (0, ±1, 0) map to themselves, S is diag(2, 2, 0) and N
  // is diag(4, 0, 0, -4), which gives q = (1, 0, 0, 0), no rotation.
  double N[4][4] = {
      {S[0][0] + S[1][1] + S[2][2], S[1][2] - S[2][1], S[2][0] - S[0][2], S[0][1] - S[1][0]},
      {S[1][2] - S[2][1], S[0][0] - S[1][1] - S[2][2], S[0][1] + S[1][0], S[2][0] + S[0][2]},
      {S[2][0] - S[0][2], S[0][1] + S[1][0], -S[0][0] + S[1][1] - S[2][2], S[1][2] + S[2][1]},
      {S[0][1] - S[1][0], S[2][0] + S[0][2], S[1][2] + S[2][1], -S[0][0] - S[1][1] + S[2][2]}};
  double q[4];
  largest_eigenvector(N, q);
  // quaternion_matrix needs unit length, so rounding left by the solver is removed first.
  const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double &c : q) c /= length;
  quaternion_matrix(q, r);
  // The largest single distance is kept, not a mean, so one misplaced point among many cannot
  // hide. It is in the units of x and y, which fit_rigid has scaled.
  double worst = 0;
  for (int k = 0; k < n; ++k) {
    const Vec image{r[0] * x[k][0] + r[1] * x[k][1] + r[2] * x[k][2], r[3] * x[k][0] + r[4] * x[k][1] + r[5] * x[k][2],
                    r[6] * x[k][0] + r[7] * x[k][1] + r[8] * x[k][2]};
    worst = std::max(worst, scaled_length(image - y[k]));
  }
  return worst;
}

// Centroid by a running mean: no sum of large coordinates overflows.
Vec centroid(const double *points, int n) {
  // Each point moves the mean by its share of the difference. For the values 2, 4, 9 the mean runs
  // 2, then 3, then 3 + 6/3 = 5.
  Vec c{0, 0, 0};
  for (int k = 0; k < n; ++k) c = c + (point(points, k) - c) * (1.0 / (k + 1));
  return c;
}

// Three or more points: the rigid motion (rotation and translation) that
// fits them best in least squares, a mirror image only when no rotation
// fits. Refused, with the reason in why, when the first points lie on one
// line or when the best motion leaves a point farther from its image than
// kRigidTolerance of the points' extent.
constexpr double kRigidTolerance = 1e-3;
// A fraction of the extent: if the farthest point is 50 from the centroid, some point must lie
// more than 0.05 off the line through both.
constexpr double kLineTolerance = 1e-3;

// 0 with the motion in t, -1 refused (the reason in why), -5 without memory.
int fit_rigid(const double *p, const double *q, int n, periodicity_transform *t, char *why, std::size_t size) {
  // The best least-squares motion sends one centroid to the other, so centring both sets removes
  // the translation and leaves only a rotation to find.
  const Vec cp = centroid(p, n), cq = centroid(q, n);
  // Centred and scaled by the largest coordinate, so that products neither
  // overflow nor underflow.
  double scale = 0;
  // Both sets share one scale. Separate scales would hide a difference in size, which no rigid
  // motion can bridge.
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < 3; ++i)
      scale = std::max({scale, std::fabs(point(p, k)[i] - cp[i]), std::fabs(point(q, k)[i] - cq[i])});
  // One block holds both arrays, so freeing x frees y as well. The 2LL keeps the doubled count
  // from overflowing an int.
  Vec *x = alloc_array<Vec>(2LL * n);
  if (!x) return QUORVANE_STATUS_NOMEM;
  Vec *y = x + n;
  double extent = 0;
  int far = 0;
  // If all points of both sets coincide with their centroids, scale is 0 and the division must not
  // run; extent then stays 0 and the line test below refuses the points.
  for (int k = 0; k < n && scale > 0; ++k) {
    x[k] = (point(p, k) - cp) * (1 / scale);
    y[k] = (point(q, k) - cq) * (1 / scale);
    if (qv::norm(x[k]) > extent) extent = qv::norm(x[k]), far = k;
  }
  double off_line = 0;
  if (extent > 0) {
    const Vec axis = unit(x[far]);
    // The cross product with a unit axis has the length of the point's distance from the line
    // through the centroid and the farthest point.
    for (int k = 0; k < n; ++k) off_line = std::max(off_line, qv::norm(qv::cross(x[k], axis)));
  }
  // The negated form also refuses a NaN and the case where extent is 0. Points on one line leave
  // the turn about that line open, so no single rotation would follow from them.
  if (!(off_line > kLineTolerance * extent)) {
    quorvane_free(x);
    std::snprintf(why, size, "the %d periodicity points lie on one line: they fix no rotation", n);
    return QUORVANE_STATUS_ERROR;
  }
  double r[9];
  double worst = best_rotation(x, y, n, r);
  const double allowed = kRigidTolerance * extent;
  // The mirror is a fallback only. Points that lie in one plane reach their mirror image by a
  // rotation too, so for them the first fit already succeeds and the result is a rotation.
  if (!(worst <= allowed)) {
    // The mirror image through the plane z = 0, then the best rotation.
    for (int k = 0; k < n; ++k) x[k].z = -x[k].z;
    double rm[9];
    const double mirrored = best_rotation(x, y, n, rm);
    if (mirrored <= allowed) {
      // rm was fitted to points whose z was negated. Negating its third column, entries 2, 5 and
      // 8, moves that flip into the matrix, so that r applies to the unflipped points.
      for (int i = 0; i < 9; ++i) r[i] = i % 3 == 2 ? -rm[i] : rm[i];
      worst = mirrored;
    }
  }
  quorvane_free(x);
  if (!(worst <= allowed)) {
    // worst and allowed are in scaled units; multiplying by scale gives the message distances in
    // the caller's units.
    std::snprintf(why, size,
                  "the %d periodicity points fit no rigid motion: the best rotation and translation leave a point "
                  "%g from its image, more than the %g allowed",
                  n, worst * scale, allowed * scale);
    return QUORVANE_STATUS_ERROR;
  }
  // The transform is written only after a fit is accepted, so a refusal leaves the identity set by
  // the caller.
  std::copy(r, r + 9, t->m);
  for (int i = 0; i < 3; ++i) t->origin1[i] = cp[i], t->origin2[i] = cq[i];
  return QUORVANE_STATUS_OK;
}

}  // namespace

// Computes m (xyz - origin1) + origin2. With the identity, origin1 = (0, 0, 0) and origin2 = (10,
// 0, 0), the point (1, 2, 3) goes to (11, 2, 3).
int periodicity_transform_apply(const double xyz[3], double image[3], void *transform) {
  const auto *t = static_cast<const periodicity_transform *>(transform);
  // All three differences are taken before image is written, so image may be the same array as
  // xyz.
  const double d[3] = {xyz[0] - t->origin1[0], xyz[1] - t->origin1[1], xyz[2] - t->origin1[2]};
  for (int i = 0; i < 3; ++i)
    image[i] = t->m[3 * i] * d[0] + t->m[3 * i + 1] * d[1] + t->m[3 * i + 2] * d[2] + t->origin2[i];
  return QUORVANE_STATUS_OK;
}

// Chooses the motion by the number of point pairs: one gives a translation, two must agree on a
// translation, three or more go to fit_rigid. The record must be fresh, since its user data is
// overwritten without being freed.
int periodicity_fit_from_points(MultiplePeriodicity *record, const double *points1, int n1, const double *points2,
                                int n2, char *why, std::size_t size) {
  if (size > 0) why[0] = '\0';
  if (n1 != n2 || n1 < 1) {
    std::snprintf(why, size, "the periodicity declares %d points and %d images", n1, n2);
    return QUORVANE_STATUS_ERROR;
  }
  auto *t = alloc_array<periodicity_transform>(1);
  if (!t) return QUORVANE_STATUS_NOMEM;
  // Only entries 0, 4 and 8 are written, so the identity relies on alloc_array returning zeroed
  // memory.
  for (int i = 0; i < 3; ++i) t->m[4 * i] = 1.0;
  // The record takes ownership before the points are checked, so the returns below need not free
  // t; it goes with the model's list.
  record->user_data = t;
  record->owns_user_data = 1;
  const int n = n1;
  // Points that are not finite define no transformation.
  bool ok = true;
  // A NaN or an infinity would spread through the centroids into the whole fit. The index is a
  // long long because 3 * n may exceed an int.
  for (long long i = 0; i < 3LL * n && ok; ++i) ok = std::isfinite(points1[i]) && std::isfinite(points2[i]);
  if (!ok) {
    std::snprintf(why, size, "a periodicity point is not a finite number");
    return QUORVANE_STATUS_ERROR;
  }
  if (n == 2) {
    const Vec t0 = point(points2, 0) - point(points1, 0);
    const Vec t1 = point(points2, 1) - point(points1, 1);
    // The two translations may differ by 0.1 percent of the second one's length. Lengths 10 and
    // 10.005 along one axis pass, as 0.005 <= 0.010005; 10 and 10.02 do not. If the second is
    // zero, the first must be exactly zero.
    ok = scaled_length(t0 - t1) <= 0.001 * scaled_length(t1);
    if (!ok) std::snprintf(why, size, "two periodicity points fix a translation only, and these do not agree on one");
  } else if (n >= 3) {
    if (const int status = fit_rigid(points1, points2, n, t, why, size); status != QUORVANE_STATUS_OK) return status;
  }
  if (!ok) return QUORVANE_STATUS_ERROR;  // the record keeps the identity and no callback
  if (n <= 2)
    for (int i = 0; i < 3; ++i) {
      // With the identity matrix, taking the first point and its image as origins makes the
      // callback add their difference. For three or more points, fit_rigid has already stored the
      // centroids here.
      t->origin1[i] = points1[i];
      t->origin2[i] = points2[i];
    }
  // Set last, so a record carries this callback only when its fit was accepted.
  record->transformation = periodicity_transform_apply;
  return QUORVANE_STATUS_OK;
}

}  // namespace qv::cad

using namespace qv::cad;

extern "C" {

quorvane_status_t quorvane_cad_add_face_periodicity(quorvane_cad_t *cad, int face_id1, int face_id2) {
  if (!cad) return QUORVANE_STATUS_ERROR;
  // An id of 0 or a face paired with itself is skipped and still reported as success.
  if (face_id1 == 0 || face_id2 == 0 || face_id1 == face_id2) return QUORVANE_STATUS_OK;
  return store_pair(cad->face_periodicity_table, face_id1, &face_id2, face_id2, &face_id1);
}

quorvane_status_t quorvane_cad_add_edge_periodicity(quorvane_cad_t *cad, int face_id1, int edge_id1, int face_id2,
                                                    int edge_id2, int orientation) {
  if (!cad) return QUORVANE_STATUS_ERROR;
  // The same edge id on two different faces is a valid pair; both tuples then go under the same
  // key.
  if (edge_id1 == 0 || edge_id2 == 0 || (face_id1 == face_id2 && edge_id1 == edge_id2)) return QUORVANE_STATUS_OK;
  // The faces are known as a pair or not at all: one missing face clears the other.
  if (face_id1 == 0 || face_id2 == 0) face_id1 = face_id2 = 0;
  // Each tuple starts with the key edge's own face. Faces 1 and 2 with edges 5 and 8 and
  // orientation -1 store {1, 2, 8, -1} under 5 and {2, 1, 5, -1} under 8; the orientation is the
  // same both ways.
  const int forward[4] = {face_id1, face_id2, edge_id2, orientation};
  const int backward[4] = {face_id2, face_id1, edge_id1, orientation};
  return store_pair(cad->edge_periodicity_table, edge_id1, forward, edge_id2, backward);
}

quorvane_status_t quorvane_cad_add_point_periodicity(quorvane_cad_t *cad, int edge_id1, int point_id1, int edge_id2,
                                                     int point_id2) {
  if (!cad) return QUORVANE_STATUS_ERROR;
  // As for edges, one point id on two different edges is accepted, while the same point on the
  // same edge is skipped with success.
  if (point_id1 == 0 || point_id2 == 0 || (edge_id1 == edge_id2 && point_id1 == point_id2)) return QUORVANE_STATUS_OK;
  if (edge_id1 == 0 || edge_id2 == 0) edge_id1 = edge_id2 = 0;
  // For edges 5 and 8 with points 3 and 4, this stores {5, 8, 4} under point 3 and {8, 5, 3} under
  // point 4.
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
  // A missing partner gives 0 and an error; since 0 is refused as a face id on insertion, it
  // cannot be mistaken for a stored partner.
  const int *tuple = partner(cad->face_periodicity_table, face_id, i);
  *partner_face_id = tuple ? tuple[0] : 0;
  return status_of(tuple != nullptr);
}

quorvane_status_t quorvane_cad_get_edge_id_periodicity(quorvane_cad_t *cad, int edge_id, int i, int *face_id,
                                                       int *partner_face_id, int *partner_edge_id, int *orientation) {
  if (!cad || !face_id || !partner_face_id || !partner_edge_id || !orientation) return QUORVANE_STATUS_ERROR;
  const int *tuple = partner(cad->edge_periodicity_table, edge_id, i);
  // Without a partner only the partner edge and the orientation are cleared; both face outputs
  // keep what the caller had in them.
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
  // Here only the partner point is cleared, so callers must look at the status before they read
  // either edge id.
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

// The kind is pasted into both the function names and the member name, so it must match a
// <kind>_multiple_periodicities field of the model.
QV_MULTIPLE_PERIODICITY_FUNCTIONS(face)
QV_MULTIPLE_PERIODICITY_FUNCTIONS(edge)
#undef QV_MULTIPLE_PERIODICITY_FUNCTIONS

}  // extern "C"
