#ifndef DRV_PERIODICITY_H
#define DRV_PERIODICITY_H

// Periodicity of the working CAD: the record hung on it, the affine
// transformations the pre-processor samples from the model's callbacks,
// and the reading of the model's face-set and edge-set declarations into
// pairings.

#include <cstdint>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "common/numerics/small_solve.h"
#include "common/numerics/vec.h"
#include "quorvane/cad_periodicity.h"

inline constexpr std::uint8_t DRV_AFFINE_IDENTITY = 0x01;

// p -> matrix (p - center) + translation; matrix row by row.
struct drv_affine_transform {
  double matrix[9];
  double center[3];
  double translation[3];
  std::uint8_t flags;
};

// One declaration taken into account: side 1 maps onto side 2 by
// transform, back by inverse (always an owned affine record).
struct drv_periodic_pairing {
  std::int32_t accepted;
  std::int32_t node1, node2;  // 0 for a refused pairing
  drv_intset *side1, *side2;  // input face ids or edge ids
  std::int32_t count1, count2;
  drv_transform_fn transform;
  void *transform_data;  // the caller's, unless owns_transform_data
  drv_transform_fn inverse;
  drv_affine_transform *inverse_data;
  std::int32_t owns_transform_data;
  double bbox1_max[3], bbox2_max[3], bbox1_min[3], bbox2_min[3];
};
using drv_periodic_face_pairing = drv_periodic_pairing;
using drv_periodic_edge_pairing = drv_periodic_pairing;

// ---------------------------------------------------------------------------
// The record

// Attaches a record when the input declares periodicities (none otherwise):
// 0, -5, or the status of a failing count query.
int drv_periodicity_new(drv_cad *cad);
// Releases the group containers of a processing; harmless twice.
void drv_periodicity_clear_work(drv_cad *cad);
// n entries (new ones cleared); 0 releases every pairing and the
// array. 0 or -5 (the array as it was).
int drv_face_pairings_resize(drv_cad *cad, int n);
int drv_edge_pairings_resize(drv_cad *cad, int n);
// Releases the sets and owned transformation data, leaving them null.
void drv_face_pairing_free(drv_periodic_pairing *pairing);
void drv_edge_pairing_free(drv_periodic_pairing *pairing);

// ---------------------------------------------------------------------------
// Transformations, sampled at the origin and the three unit vectors

int drv_affine_transform_apply(const double *src, double *dst, void *data);
// The determinant of A (row by row); when it is not 0 and no pivot
// vanishes, x solves A x = b. 0 otherwise, x untouched.
double drv_solve3x3(const double *a, const double *b, double *x);
// The inverse of (fn, data) into out: 0, or -1 when the callback fails,
// is not close to an isometry, or is singular.
int drv_transform_inverse(drv_cad *cad, drv_transform_fn fn, void *data, drv_affine_transform *out);
// fn1 then fn2 into out: 0 or -1.
int drv_transform_compose(drv_transform_fn fn1, void *data1, drv_transform_fn fn2, void *data2,
                          drv_affine_transform *out);
// 0 when the linear parts agree (squared differences of the sampled
// directions within tolerance), 1 when not, -1 when a callback fails.
int drv_transform_same_linear_part(drv_transform_fn fn1, void *data1, drv_transform_fn fn2, void *data2,
                                   double tolerance);

// ---------------------------------------------------------------------------
// The working containers (the keyed maps are in drv_containers.h)

// Creates the group containers for the input (final 0) or the final
// processing: 0, or -5 with what was made left for drv_periodicity_clear_work.
int drv_per_containers_init(drv_cad *cad, int final);
// Room for one more transformation of faces (faces 1) or curves: 0 or -5.
int drv_transform_array_grow(drv_periodicity *p, int faces);
// The one face of set1 and the one of set2 not yet associated by
// map12/map21: 1 (written to face1, face2), 0 when not exactly one on each
// side, -1 when an association is inconsistent.
int drv_per_face_pair_remaining(const drv_intset *set1, const drv_intset *set2, const drv_intmap *map12,
                                const drv_intmap *map21, int *face1, int *face2);

// ---------------------------------------------------------------------------
// Relation graphs

// Relates faces a and b (face numbers) by fn carrying a onto b: 0, -1 on a
// cyclic face periodicity or a failing evaluation, -5.
int drv_per_link_faces(drv_cad *cad, int a, int b, drv_transform_fn fn, void *data);
// Relates curve entities (curve, face number) by fn carrying curve 1 onto
// curve 2 with the relative orientation o (+1 or -1): 0, -1, -5.
int drv_per_link_curves(drv_cad *cad, const int *entity1, const int *entity2, drv_transform_fn fn, void *data,
                        int o, int adjust);

// ---------------------------------------------------------------------------
// Input declarations

// "Getting input periodicity": 0, -5, or a failing CAD query's status (the
// pairings are then released).
int drv_periodicity_read_input(drv_cad *cad);
// Registers every accepted face pairing in the face graph: 0, -1 for
// an unknown face or contradicting declarations, -5 (the containers are
// then released).
int drv_per_process_input(drv_cad *cad);

// ---------------------------------------------------------------------------
// Output

// Declares the face groups and the curve groups (edges with their
// orientation, and their end points) on the output CAD: 0, or the first
// failing CAD call's status.
int drv_periodicity_declare_output(drv_cad *cad, quorvane_cad_t *out);
// The counters of the final processing as text (trace level above 9) and
// VALID lines (valid set).
void drv_periodicity_report(drv_cad *cad);

#endif
