// The periodicity record of the working CAD and the affine transformations
// sampled from the model's periodicity callbacks.

#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"

#include <cmath>
#include <cstring>

#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Manages the periodicity record hung on a working CAD and turns transformation callbacks into
// affine records. The record is attached only when the input reports periodic faces or edges, so
// the other functions that take a CAD first test for it. Its pairing arrays are sized by one
// shared helper, and the final free runs the working cleanup before dropping pairings, maps and
// the record itself. Inversion, composition and comparison of transformations see a callback only
// through its images of four sample points.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

// Walks capacity rather than count, since slots past count may still own sets or transformation
// data. This relies on resize_pairings zeroing each slot it adds.
void release_pairings(drv_periodic_pairing *&pairings, std::int32_t &count, std::int32_t &capacity) {
  for (int i = 0; pairings && i < capacity; ++i) drv_face_pairing_free(&pairings[i]);
  quorvane_free(pairings);
  pairings = nullptr;
  count = capacity = 0;
}

// Here n is the new capacity. The count is cut when it no longer fits but is never raised, so the
// caller sets it after filling entries. With capacity 4 and count 3, n = 2 releases slots 2 and 3
// and leaves count at 2.
int resize_pairings(drv_periodic_pairing *&pairings, std::int32_t &count, std::int32_t &capacity, int n) {
  if (n < 0) return -1;
  if (n == capacity) return 0;
  if (n == 0) {
    release_pairings(pairings, count, capacity);
    return 0;
  }
  if (n < capacity) {
    // Pairings dropped off the end are released first (left empty
    // should the array fail to shrink).
    for (int i = n; i < capacity; ++i) drv_face_pairing_free(&pairings[i]);
    auto *smaller = qv::realloc_array(pairings, n);
    if (!smaller) return kNoMemory;
    pairings = smaller;
  } else {
    // The result goes to a separate pointer, so a failed growth leaves pairings and capacity
    // describing the old array.
    auto *grown = qv::realloc_array(pairings, n);
    if (!grown) return kNoMemory;
    // Growing from 2 to 5 clears slots 2, 3 and 4. Without this, a later release over the full
    // capacity would free garbage pointers.
    std::memset(static_cast<void *>(grown + capacity), 0,
                sizeof(drv_periodic_pairing) * static_cast<std::size_t>(n - capacity));
    pairings = grown;
  }
  capacity = n;
  if (count > n) count = n;
  return 0;
}

// Row 0 must stay the origin and rows 1 to 3 the unit vectors: the callers subtract image 0 from
// image i to get column i of the linear part.
const double kSamples[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Images of the origin and the three unit vectors: false when the callback
// fails.
bool sample(drv_transform_fn fn, void *data, const double (*at)[3], double (*images)[3]) {
  for (int k = 0; k < 4; ++k)
    if (fn(at[k], images[k], data) != 0) return false;
  return true;
}

// The callback is compared first because data can be read as an affine record only when it belongs
// to drv_affine_transform_apply. The flag alone decides; the matrix is not examined.
bool identity_record(drv_transform_fn fn, const void *data) {
  return fn == drv_affine_transform_apply && data &&
         (static_cast<const drv_affine_transform *>(data)->flags & DRV_AFFINE_IDENTITY);
}

void set_identity(drv_affine_transform *out) {
  *out = {};
  out->matrix[0] = out->matrix[4] = out->matrix[8] = 1.0;
  out->flags = DRV_AFFINE_IDENTITY;
}

// The inverse of the matrix whose columns are c[0..2], row by row: false
// when it is singular.
bool invert_columns(const double (*c)[3], double *inverse) {
  // The input holds one column per row of c, while drv_solve3x3 wants the matrix row by row, hence
  // the transposed order: a[1] is c[1][0], the first component of the second column.
  const double a[9] = {c[0][0], c[1][0], c[2][0], c[0][1], c[1][1], c[2][1], c[0][2], c[1][2], c[2][2]};
  for (int k = 0; k < 3; ++k) {
    double e[3] = {0, 0, 0}, x[3];
    e[k] = 1.0;
    // Solving against unit vector k gives column k of the inverse, which is why x[i] lands at 3 *
    // i + k. A failure can leave earlier columns already written.
    if (drv_solve3x3(a, e, x) == 0.0) return false;
    for (int i = 0; i < 3; ++i) inverse[3 * i + k] = x[i];
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The record

int drv_periodicity_new(drv_cad *cad) {
  if (!cad) return -1;
  // An existing pointer is overwritten, not released, so a CAD that already has a record must go
  // through drv_periodicity_free first.
  cad->periodicity = nullptr;
  int faces = 0, edges = 0;
  if (!cad->input_cad || quorvane_cad_get_face_multiple_periodicity_count(cad->input_cad, &faces) != 0)
    faces = 0;
  // The edge status is kept and returned even when a record is attached for the faces, whereas a
  // failing face count simply reads as zero faces.
  const int edge_status =
      cad->input_cad ? quorvane_cad_get_edge_multiple_periodicity_count(cad->input_cad, &edges) : 0;
  if (edge_status != 0) edges = 0;
  if (faces <= 0 && edges <= 0) return edge_status;
  auto *p = qv::alloc_array<drv_periodicity>(1);
  if (!p) return kNoMemory;
  p->face_decl_count = faces > 0 ? faces : 0;
  p->edge_decl_count = edges > 0 ? edges : 0;
  // Two face declarations and three edge declarations give 5 * 2 + 3 = 13. It uses the stored
  // counts, which are already clamped at zero.
  p->curve_work_size = 5 * p->face_decl_count + p->edge_decl_count;
  cad->periodicity = p;
  return edge_status;
}

void drv_periodicity_clear_work(drv_cad *cad) {
  if (!cad || !cad->periodicity) return;
  drv_periodicity *p = cad->periodicity;
  // The data of an entry is freed only when its callback is drv_affine_transform_apply; data
  // behind another callback is left alone.
  const auto release_transforms = [](drv_transform_pair *&array, std::int32_t &count,
                                     std::int32_t &capacity) {
    for (int i = 0; array && i < capacity; ++i)
      if (array[i].fn == drv_affine_transform_apply) quorvane_free(array[i].data);
    quorvane_free(array);
    array = nullptr;
    count = capacity = 0;
  };
  drv_pairmap_free(p->curve_face_group);
  drv_intmultimap_free(p->curve_groups_of);
  drv_intmultimap_free(p->group_curves);
  drv_intmultimap_free(p->curve_groups);
  drv_intmap_free(p->curve_group_of);
  drv_pairmap_free(p->curve_transform_index);
  drv_pairmap_free(p->face_transform_index);
  // The pointers are reset because the record outlives this call and may be cleared again.
  // Pairings and the final maps stay until drv_periodicity_free.
  p->curve_face_group = p->curve_transform_index = p->face_transform_index = nullptr;
  p->curve_groups_of = p->group_curves = p->curve_groups = nullptr;
  p->curve_group_of = nullptr;
  release_transforms(p->curve_transforms, p->curve_transform_count, p->curve_transform_capacity);
  release_transforms(p->face_transforms, p->face_transform_count, p->face_transform_capacity);
  drv_intmap_free(p->face_group_of);
  drv_intmultimap_free(p->face_groups);
  p->face_group_of = nullptr;
  p->face_groups = nullptr;
  p->curve_group_count = 0;
  p->face_group_count = 0;
}

void drv_periodicity_free(drv_cad *cad) {
  if (!cad || !cad->periodicity) return;
  // Must run while cad->periodicity is still set, since it finds the record through the CAD.
  drv_periodicity_clear_work(cad);
  drv_periodicity *p = cad->periodicity;
  drv_intmap_free(p->face_index_of_id);
  drv_intset_free(p->periodic_face_ids);
  drv_intmap_free(p->edge_curve_of);
  drv_intset_free(p->periodic_edge_ids);
  drv_intmultimap_free(p->curve_links_final);
  drv_intmap_free(p->curve_map_final);
  drv_intmultimap_free(p->face_links_final);
  release_pairings(p->edge_pairings, p->edge_pairing_count, p->edge_pairing_capacity);
  release_pairings(p->face_pairings, p->face_pairing_count, p->face_pairing_capacity);
  quorvane_free(p->association_distances);
  drv_per_work_release(p);
  quorvane_free(p);
  cad->periodicity = nullptr;
}

int drv_face_pairings_resize(drv_cad *cad, int n) {
  if (!cad || !cad->periodicity) return -1;
  drv_periodicity *p = cad->periodicity;
  return resize_pairings(p->face_pairings, p->face_pairing_count, p->face_pairing_capacity, n);
}

int drv_edge_pairings_resize(drv_cad *cad, int n) {
  if (!cad || !cad->periodicity) return -1;
  drv_periodicity *p = cad->periodicity;
  return resize_pairings(p->edge_pairings, p->edge_pairing_count, p->edge_pairing_capacity, n);
}

// Releases what the entry owns, not the entry itself. A borrowed transform_data is only forgotten,
// and the ownership flag is reset so that a second call cannot free it again. Counts, callbacks
// and boxes keep their old values.
void drv_face_pairing_free(drv_periodic_pairing *pairing) {
  if (!pairing) return;
  drv_intset_free(pairing->side1);
  drv_intset_free(pairing->side2);
  quorvane_free(pairing->inverse_data);
  if (pairing->owns_transform_data) quorvane_free(pairing->transform_data);
  pairing->side1 = pairing->side2 = nullptr;
  pairing->inverse_data = nullptr;
  pairing->transform_data = nullptr;
  pairing->owns_transform_data = 0;
}

void drv_edge_pairing_free(drv_periodic_pairing *pairing) { drv_face_pairing_free(pairing); }

// ---------------------------------------------------------------------------
// Transformations

int drv_affine_transform_apply(const double *src, double *dst, void *data) {
  const auto *t = static_cast<const drv_affine_transform *>(data);
  // The difference is taken into a local before dst is written, so src and dst may be the same
  // array. With center (1,0,0), an identity matrix and translation (5,0,0), the point (3,0,0) goes
  // to (7,0,0).
  const double d[3] = {src[0] - t->center[0], src[1] - t->center[1], src[2] - t->center[2]};
  for (int i = 0; i < 3; ++i)
    dst[i] = t->matrix[3 * i] * d[0] + t->matrix[3 * i + 1] * d[1] + t->matrix[3 * i + 2] * d[2] +
             t->translation[i];
  return 0;
}


// The determinant comes from the original matrix, so row swaps do not change its sign. x is
// written only after the last pivot test, which keeps it untouched on failure.
double drv_solve3x3(const double *a, const double *b, double *x) {
  const double det = a[0] * a[4] * a[8] + a[1] * a[5] * a[6] + a[2] * a[3] * a[7] - a[2] * a[4] * a[6] -
                     a[0] * a[5] * a[7] - a[1] * a[3] * a[8];
  if (det == 0.0 || !std::isfinite(det)) return 0.0;
  double m[3][4];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = a[3 * i + j];
    m[i][3] = b[i];
  }
  // Partial pivoting; on equal magnitudes the later row, except between the
  // first two rows of the second column.
  const auto swap_rows = [&](int r, int s) {
    for (int j = 0; j < 4; ++j) std::swap(m[r][j], m[s][j]);
  };
  int p = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(m[i][0]) >= std::fabs(m[p][0])) p = i;
  swap_rows(0, p);
  // A nonzero determinant does not rule out a pivot lost to rounding, so each pivot is tested
  // before it divides.
  if (m[0][0] == 0.0) return 0.0;
  for (int i = 1; i < 3; ++i) {
    if (m[i][0] == 0.0) continue;
    const double f = m[i][0] / m[0][0];
    for (int j = 0; j < 4; ++j) m[i][j] -= f * m[0][j];
  }
  if (std::fabs(m[2][1]) > std::fabs(m[1][1])) swap_rows(1, 2);
  if (m[1][1] == 0.0) return 0.0;
  if (m[2][1] != 0.0) {
    const double f = m[2][1] / m[1][1];
    for (int j = 1; j < 4; ++j) m[2][j] -= f * m[1][j];
  }
  if (m[2][2] == 0.0) return 0.0;
  const double z = m[2][3] / m[2][2];
  const double y = (m[1][3] - m[1][2] * z) / m[1][1];
  x[0] = (m[0][3] - m[0][1] * y - m[0][2] * z) / m[0][0];
  x[1] = y;
  x[2] = z;
  return det;
}

int drv_transform_inverse(drv_cad *cad, drv_transform_fn fn, void *data, drv_affine_transform *out) {
  if (!fn || !out) return -1;
  if (identity_record(fn, data)) {
    set_identity(out);
    return 0;
  }
  double p[4][3];
  if (!sample(fn, data, kSamples, p)) return -1;
  *out = {};
  // For f(p) = R p + t the inverse is R^-1 (p - t), so t, the image of the origin, becomes the
  // center and the translation stays zero. A shift by (2,0,0) yields center (2,0,0), and (5,0,0)
  // goes back to (3,0,0).
  std::memcpy(out->center, p[0], sizeof out->center);
  double u[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) u[i][k] = p[i + 1][k] - p[0][k];
    const double length = qv::norm3(u[i]);
    // Accepts lengths from about 0.85 to 1.15; the negated form also refuses NaN.
    if (!(std::fabs(length - 1.0) <= 0.15)) {
      if (cad && cad->session && cad->session->tolerances.trace_level > 19)
        drv_send_message(cad->session, 0, "Non enought isometric transformation\n");
      return -1;
    }
    // Scaling inside that band is dropped here. The directions are not made orthogonal, so a real
    // inverse is solved for instead of a transpose.
    for (double &c : u[i]) c /= length;
  }
  return invert_columns(u, out->matrix) ? 0 : -1;
}

int drv_transform_compose(drv_transform_fn fn1, void *data1, drv_transform_fn fn2, void *data2,
                          drv_affine_transform *out) {
  if (!fn1 || !fn2 || !out) return -1;
  if (identity_record(fn1, data1) && identity_record(fn2, data2)) {
    set_identity(out);
    return 0;
  }
  double q[4][3], r[4][3];
  // The second callback is evaluated on the images given by the first, so r holds the composed
  // images of the four samples.
  if (!sample(fn1, data1, kSamples, q) || !sample(fn2, data2, q, r)) return -1;
  *out = {};
  std::memcpy(out->translation, r[0], sizeof out->translation);
  double c[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) c[i][k] = r[i + 1][k] - r[0][k];
    const double length = qv::norm3(c[i]);
    // Unlike the inverse, there is no band around 1: a uniform scaling by 3 is accepted and
    // normalized away.
    if (length == 0.0 || !std::isfinite(length)) return -1;
    for (double &x : c[i]) x /= length;
  }
  // R (E1 E2 E3)^-1 is R itself: its columns row by row.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) out->matrix[3 * i + k] = c[k][i];
  return 0;
}

int drv_transform_same_linear_part(drv_transform_fn fn1, void *data1, drv_transform_fn fn2, void *data2,
                                   double tolerance) {
  if (!fn1 || !fn2) return -1;
  double a[4][3], b[4][3];
  if (!sample(fn1, data1, kSamples, a) || !sample(fn2, data2, kSamples, b)) return -1;
  for (int i = 1; i <= 3; ++i) {
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      // Subtracting each origin image cancels the translations, so two pure shifts compare as
      // equal. A tolerance of 0.01 allows a difference of length 0.1.
      const double d = (a[i][k] - a[0][k]) - (b[i][k] - b[0][k]);
      d2 += d * d;
    }
    // The tolerance as given, against the squared length.
    if (d2 > tolerance) return 1;
  }
  return 0;
}
