// CAD faces: records, references, evaluation, parameter box, periodicity,
// affine images in the parameter plane, and the points of a face.

#include <algorithm>
#include <cmath>

#include "core/src/cad/cad_internal.h"

namespace qv::cad {
namespace {

constexpr int kInitialFaceEdges = 5;
constexpr int kInitialFacePoints = 1;

// A face of no model with one reference, its lists empty.
quorvane_cad_face_t *face_create(int id, quorvane_cad_surf_fn surface, void *user_data) {
  auto *face = alloc_array<quorvane_cad_face_t>(1);
  if (!face) return nullptr;
  if (!ptr_list_init(face->edges, kInitialFaceEdges) || !ptr_list_init(face->points, kInitialFacePoints)) {
    ptr_list_free(face->edges);
    quorvane_free(face);
    return nullptr;
  }
  face->id = id;
  face->surface = surface;
  face->user_data = user_data;
  face->references = 1;
  return face;
}

// Hands a face of no model to a model: its references become the model's.
bool face_adopt(quorvane_cad_face_t *face, quorvane_cad_t *model) {
  if (model->releasing || !ptr_list_append(model->faces, face)) return false;
  face->model = model;
  face->flags |= kFaceOwned;
  model_retain(model, face->references > 0 ? face->references : 1);
  face->references = 0;
  return true;
}

// Parameter-plane affine image: the face's (u, v) is (su s + tu, sv t + tv)
// for the source's (s, t).
struct FaceAffine {
  double inverse_su;
  double inverse_sv;
  double tu;
  double tv;
  quorvane_cad_face_t *source;
};

void to_source(const FaceAffine &a, const double uv[2], double source_uv[2]) {
  source_uv[0] = (uv[0] - a.tu) * a.inverse_su;
  source_uv[1] = (uv[1] - a.tv) * a.inverse_sv;
}

void scale3(double *v, double factor) {
  if (!v) return;
  for (int k = 0; k < 3; ++k) v[k] *= factor;
}

int face_affine_surface(const double uv[2], double xyz[3], double xyz_u[3], double xyz_v[3], double xyz_uu[3],
                        double xyz_uv[3], double xyz_vv[3], void *user_data) {
  if (!uv) return QUORVANE_STATUS_OK;
  const auto *a = static_cast<const FaceAffine *>(user_data);
  if (!a || !a->source->surface) return QUORVANE_STATUS_ERROR;
  double source_uv[2];
  to_source(*a, uv, source_uv);
  const int status =
      a->source->surface(source_uv, xyz, xyz_u, xyz_v, xyz_uu, xyz_uv, xyz_vv, a->source->user_data);
  if (status != QUORVANE_STATUS_OK) return status;
  scale3(xyz_u, a->inverse_su);
  scale3(xyz_v, a->inverse_sv);
  scale3(xyz_uu, a->inverse_su * a->inverse_su);
  scale3(xyz_uv, a->inverse_su * a->inverse_sv);
  scale3(xyz_vv, a->inverse_sv * a->inverse_sv);
  return QUORVANE_STATUS_OK;
}

int face_affine_geometry(quorvane_cad_face_t *face, const double uv[2], quorvane_cad_face_t **original,
                         double original_uv[2], double *real) {
  const auto *a = static_cast<const FaceAffine *>(face->user_data);
  if (!a) return QUORVANE_STATUS_ERROR;
  double source_uv[2];
  to_source(*a, uv, source_uv);
  return quorvane_cad_face_get_original_geometry(a->source, source_uv, original, original_uv, real);
}

void face_affine_release(void *record) {
  if (!record) return;
  quorvane_cad_face_delete(static_cast<FaceAffine *>(record)->source);
  quorvane_free(record);
}

// Appends a point to a face.
quorvane_cad_point_t *point_add(quorvane_cad_face_t *face, int id, double u, double v, int tag) {
  auto *point = alloc_array<quorvane_cad_point_t>(1);
  if (!point) return nullptr;
  *point = {face, u, v, id, tag};
  if (!ptr_list_append(face->points, point)) {
    quorvane_free(point);
    return nullptr;
  }
  return point;
}

// Computes the box from the edges' support vertices; stores nothing unless
// every edge has some.
void face_compute_box(quorvane_cad_face_t *face) {
  if (face->edges.count == 0) return;
  double lo[2] = {kInfinity, kInfinity}, hi[2] = {-kInfinity, -kInfinity};
  for (int i = 0; i < face->edges.count; ++i) {
    int count = 0;
    double *uv = nullptr;
    if (quorvane_cad_edge_get_support_vertices(face->edges.items[i], &count, nullptr, &uv, nullptr) !=
            QUORVANE_STATUS_OK ||
        count <= 0 || !uv)
      return;
    for (int j = 0; j < count; ++j)
      for (int k = 0; k < 2; ++k) {
        lo[k] = std::fmin(lo[k], uv[2 * j + k]);
        hi[k] = std::fmax(hi[k], uv[2 * j + k]);
      }
  }
  face->umin = lo[0];
  face->umax = hi[0];
  face->vmin = lo[1];
  face->vmax = hi[1];
  face->flags |= kFaceBoxSet;
}

// Clamps x into [lo, hi], counting each bound applied.
void clamp_counted(double &x, double lo, double hi, int &moves) {
  if (x < lo) {
    x = lo;
    ++moves;
  }
  if (x > hi) {
    x = hi;
    ++moves;
  }
}

}  // namespace

void *face_affine_clone(void *record) {
  if (!record) return nullptr;
  auto *copy = alloc_array<FaceAffine>(1);
  if (!copy) return nullptr;
  *copy = *static_cast<FaceAffine *>(record);
  quorvane_cad_face_clone(copy->source);
  return copy;
}

void face_retain(quorvane_cad_face_t *face, int n) {
  if (face->model)
    model_retain(face->model, n);
  else
    face->references += n;
}

void face_run_delete_functions(quorvane_cad_face_t *face) {
  face->flags |= kFaceReleasing;
  for (int i = 0; i < face->edges.count; ++i) edge_run_delete_function(face->edges.items[i]);
  quorvane_cad_delete_fn del = face->delete_function;
  face->delete_function = nullptr;  // runs once
  if (del) del(face->user_data);
}

void face_free_storage(quorvane_cad_face_t *face) {
  for (int i = 0; i < face->edges.count; ++i) edge_free_storage(face->edges.items[i]);
  ptr_list_free(face->edges);
  for (int i = 0; i < face->points.count; ++i) quorvane_free(face->points.items[i]);
  ptr_list_free(face->points);
  int_array_free(face->original_ids);
  if (face->domain_check && face->domain_check_free) face->domain_check_free(face->domain_check);
  quorvane_free(face);
}

void face_release(quorvane_cad_face_t *face) {
  face_run_delete_functions(face);
  face_free_storage(face);
}

}  // namespace qv::cad

using namespace qv::cad;

extern "C" {

quorvane_cad_face_t *quorvane_cad_face_new(quorvane_cad_t *cad, int id, quorvane_cad_surf_fn surf,
                                           void *user_data) {
  if (!cad) return nullptr;
  quorvane_cad_face_t *face = face_create(id, surf, user_data);
  if (!face) return nullptr;
  if (!face_adopt(face, cad)) {
    face_free_storage(face);
    return nullptr;
  }
  return face;
}

quorvane_cad_face_t *quorvane_cad_face_new_pafftrans(quorvane_cad_t *cad, quorvane_cad_face_t *source, int id,
                                                     const double scale[2], const double shift[2], int reserved,
                                                     int clone_points) {
  // A zero scale has no inverse.
  if (!source || !scale || !shift || scale[0] == 0.0 || scale[1] == 0.0) return nullptr;
  const double su = scale[0], sv = scale[1];
  auto *record = qv::alloc_array<FaceAffine>(1);
  if (!record) return nullptr;
  *record = {1.0 / su, 1.0 / sv, shift[0], shift[1], source};
  quorvane_cad_face_t *face = face_create(id, face_affine_surface, record);
  if (!face) {
    quorvane_free(record);
    return nullptr;
  }
  face->orientation = source->orientation;
  face->tag = source->tag;
  constexpr unsigned char copied = kFacePeriodicitySet | kFaceUPeriodic | kFaceVPeriodic | kFaceBoxSet;
  face->flags |= source->flags & copied;
  // Periods and box follow the forward map of points, so the image's box
  // holds the image's points (a negative scale swaps the bounds).
  face->u_period = std::fabs(source->u_period * su);
  face->v_period = std::fabs(source->v_period * sv);
  const double u0 = su * source->umin + shift[0], u1 = su * source->umax + shift[0];
  const double v0 = sv * source->vmin + shift[1], v1 = sv * source->vmax + shift[1];
  face->umin = std::min(u0, u1);
  face->umax = std::max(u0, u1);
  face->vmin = std::min(v0, v1);
  face->vmax = std::max(v0, v1);
  face->delete_function = face_affine_release;
  face->clone_function = face_affine_clone;
  face->original_geometry = face_affine_geometry;

  bool ok = true;
  if (clone_points) {
    ok = quorvane_cad_face_clone_points(source, face) == QUORVANE_STATUS_OK;
    for (int i = 0; i < face->points.count; ++i) {
      quorvane_cad_point_t *p = face->points.items[i];
      p->u = su * p->u + shift[0];
      p->v = sv * p->v + shift[1];
    }
  }
  int original_count = 0;
  quorvane_cad_face_get_original_id_count(source, &original_count);
  for (int i = 1; ok && i <= original_count; ++i) {
    int original = 0;
    quorvane_cad_face_get_original_id(source, i, &original);
    ok = quorvane_cad_face_add_original_id(face, original) == QUORVANE_STATUS_OK;
  }
  if (ok && cad) ok = face_adopt(face, cad);
  if (!ok) {
    // The caller keeps its reference on the source.
    face->delete_function = nullptr;
    face_free_storage(face);
    quorvane_free(record);
    return nullptr;
  }
  return face;
}

quorvane_cad_face_t *quorvane_cad_face_new_copy(quorvane_cad_face_t *face) {
  if (!face) return nullptr;
  auto *copy = qv::alloc_array<quorvane_cad_face_t>(1);
  if (!copy) return nullptr;
  *copy = *face;
  copy->model = nullptr;
  copy->flags &= static_cast<unsigned char>(~(kFaceOwned | kFaceReleasing));
  copy->references = 1;
  copy->domain_check = nullptr;
  copy->domain_check_free = nullptr;
  copy->original_ids = nullptr;
  copy->edges = {};
  copy->points = {};
  void *user_data = nullptr;
  if (!ptr_list_init(copy->edges, kInitialFaceEdges) || !ptr_list_init(copy->points, kInitialFacePoints) ||
      !original_id_copy(face->original_ids, &copy->original_ids) ||
      !clone_user_data(face->clone_function, face->user_data, &user_data)) {
    copy->delete_function = nullptr;
    face_free_storage(copy);
    return nullptr;
  }
  copy->user_data = user_data;
  return copy;
}

quorvane_status_t quorvane_cad_face_attach(quorvane_cad_face_t *face, quorvane_cad_t *cad) {
  if (!face || !cad || face->model) return QUORVANE_STATUS_ERROR;
  return face_adopt(face, cad) ? QUORVANE_STATUS_OK : QUORVANE_STATUS_NOMEM;
}

quorvane_cad_face_t *quorvane_cad_face_clone(quorvane_cad_face_t *face) {
  if (!face) return nullptr;
  face_retain(face);
  return face;
}

void quorvane_cad_face_delete(quorvane_cad_face_t *face) {
  if (!face) return;
  if (face->model) {
    quorvane_cad_delete(face->model);
    return;
  }
  if (face->flags & kFaceReleasing) return;
  if (--face->references == 0) face_release(face);
}

QV_CAD_INT_ACCESSORS(face, id, id, (void)0)
QV_CAD_INT_ACCESSORS(face, tag, tag, mark_tag_use(e->model, kUseFaceTag))
QV_CAD_INT_ACCESSORS(face, uid, uid, (void)0)
QV_CAD_INT_ACCESSORS(face, orientation, orientation, (void)0)
QV_CAD_ORIGINAL_ID_FUNCTIONS(face)

quorvane_status_t quorvane_cad_face_get_cad(quorvane_cad_face_t *face, quorvane_cad_t **cad) {
  if (!face || !cad) return QUORVANE_STATUS_ERROR;
  *cad = face->model;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_get_surf(quorvane_cad_face_t *face, quorvane_cad_surf_fn *surf,
                                             void **user_data) {
  if (!face || !surf || !user_data) return QUORVANE_STATUS_ERROR;
  *surf = face->surface;
  *user_data = face->user_data;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_set_clone_function(quorvane_cad_face_t *face, quorvane_cad_clone_fn clone) {
  if (!face) return QUORVANE_STATUS_ERROR;
  face->clone_function = clone;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_set_delete_function(quorvane_cad_face_t *face, quorvane_cad_delete_fn del) {
  if (!face) return QUORVANE_STATUS_ERROR;
  face->delete_function = del;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_get_edge_count(quorvane_cad_face_t *face, int *count) {
  if (!face || !count) return QUORVANE_STATUS_ERROR;
  *count = face->edges.count;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_get_edge(quorvane_cad_face_t *face, int index, quorvane_cad_edge_t **edge) {
  return face ? ptr_list_get(face->edges, index, edge) : QUORVANE_STATUS_ERROR;
}

quorvane_status_t quorvane_cad_face_get_point_count(quorvane_cad_face_t *face, int *count) {
  if (!face || !count) return QUORVANE_STATUS_ERROR;
  *count = face->points.count;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_get_point(quorvane_cad_face_t *face, int index, quorvane_cad_point_t **point) {
  return face ? ptr_list_get(face->points, index, point) : QUORVANE_STATUS_ERROR;
}

quorvane_status_t quorvane_cad_face_surface(quorvane_cad_face_t *face, const double uv[2], double xyz[3],
                                            double xyz_u[3], double xyz_v[3], double xyz_uu[3], double xyz_uv[3],
                                            double xyz_vv[3]) {
  if (!face || !face->surface) return QUORVANE_STATUS_ERROR;
  for (double *out : {xyz, xyz_u, xyz_v, xyz_uu, xyz_uv, xyz_vv})
    if (out) out[0] = out[1] = out[2] = 0.0;
  return face->surface(uv, xyz, xyz_u, xyz_v, xyz_uu, xyz_uv, xyz_vv, face->user_data);
}

quorvane_status_t quorvane_cad_face_set_surface_parametric_range(quorvane_cad_face_t *face, const double urange[2],
                                                                 const double vrange[2]) {
  if (!face) return QUORVANE_STATUS_ERROR;
  if (urange && vrange) {
    face->umin = urange[0];
    face->umax = urange[1];
    face->vmin = vrange[0];
    face->vmax = vrange[1];
    face->flags |= kFaceBoxSet;
  } else {
    face->umin = face->vmin = -kInfinity;
    face->umax = face->vmax = kInfinity;
    face->flags &= static_cast<unsigned char>(~kFaceBoxSet);
  }
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_get_surface_parametric_range(quorvane_cad_face_t *face, double urange[2],
                                                                 double vrange[2]) {
  if (!face || !urange || !vrange) return QUORVANE_STATUS_ERROR;
  const bool set = face->flags & kFaceBoxSet;
  urange[0] = set ? face->umin : -kInfinity;
  urange[1] = set ? face->umax : kInfinity;
  vrange[0] = set ? face->vmin : -kInfinity;
  vrange[1] = set ? face->vmax : kInfinity;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_has_surface_parametric_range(quorvane_cad_face_t *face, int *has_range) {
  if (!face || !has_range) return QUORVANE_STATUS_ERROR;
  if (!(face->flags & kFaceBoxSet)) face_compute_box(face);
  *has_range = (face->flags & kFaceBoxSet) ? 1 : 0;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_check_point_parametric_range(quorvane_cad_face_t *face, double uv[2],
                                                                 int *moves) {
  if (!face || !uv) return QUORVANE_STATUS_ERROR;
  if (!(face->flags & kFaceBoxSet)) return QUORVANE_STATUS_OK;
  int count = 0;
  if (!(face->flags & kFaceUPeriodic)) clamp_counted(uv[0], face->umin, face->umax, count);
  if (!(face->flags & kFaceVPeriodic)) clamp_counted(uv[1], face->vmin, face->vmax, count);
  if (moves) *moves = count;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_set_surface_periodicity(quorvane_cad_face_t *face, int u_periodic,
                                                            int v_periodic, double u_period, double v_period) {
  if (!face) return QUORVANE_STATUS_ERROR;
  face->flags &= static_cast<unsigned char>(~(kFaceUPeriodic | kFaceVPeriodic));
  if (u_periodic) {
    face->flags |= kFaceUPeriodic;
    face->u_period = u_period;
  }
  if (v_periodic) {
    face->flags |= kFaceVPeriodic;
    face->v_period = v_period;
  }
  face->flags |= kFacePeriodicitySet;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_get_surface_periodicity(quorvane_cad_face_t *face, int *u_periodic,
                                                            int *v_periodic, double *u_period, double *v_period) {
  if (!face) return QUORVANE_STATUS_ERROR;
  const bool set = face->flags & kFacePeriodicitySet;
  const bool up = set && (face->flags & kFaceUPeriodic), vp = set && (face->flags & kFaceVPeriodic);
  if (u_periodic) *u_periodic = up ? 1 : 0;
  if (v_periodic) *v_periodic = vp ? 1 : 0;
  if (u_period) *u_period = up ? face->u_period : 0.0;
  if (v_period) *v_period = vp ? face->v_period : 0.0;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_has_surface_periodicity(quorvane_cad_face_t *face, int *has_periodicity) {
  if (!face || !has_periodicity) return QUORVANE_STATUS_ERROR;
  *has_periodicity = (face->flags & kFacePeriodicitySet) ? 1 : 0;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_get_original_geometry(quorvane_cad_face_t *face, const double uv[2],
                                                          quorvane_cad_face_t **original, double original_uv[2],
                                                          double *real) {
  if (!face || !uv) return QUORVANE_STATUS_ERROR;
  if (face->original_geometry) return face->original_geometry(face, uv, original, original_uv, real);
  if (original) *original = face;
  if (original_uv) {
    original_uv[0] = uv[0];
    original_uv[1] = uv[1];
  }
  if (real) *real = 0.0;
  return QUORVANE_STATUS_OK;
}

quorvane_cad_point_t *quorvane_cad_point_new(quorvane_cad_face_t *face, int id, const double uv[2]) {
  if (!face || !uv) return nullptr;
  return point_add(face, id, uv[0], uv[1], 0);
}

void quorvane_cad_point_delete(quorvane_cad_point_t *point) {
  if (!point) return;
  auto &points = point->face->points;
  for (int i = 0; i < points.count; ++i) {
    if (points.items[i] != point) continue;
    points.items[i] = points.items[--points.count];
    break;
  }
  quorvane_free(point);
}

quorvane_status_t quorvane_cad_point_get_id(quorvane_cad_point_t *point, int *id) {
  if (!point || !id) return QUORVANE_STATUS_ERROR;
  *id = point->id;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_point_get_tag(quorvane_cad_point_t *point, int *tag) {
  if (!point || !tag) return QUORVANE_STATUS_ERROR;
  *tag = point->tag;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_point_set_tag(quorvane_cad_point_t *point, int tag) {
  if (!point) return QUORVANE_STATUS_ERROR;
  point->tag = tag;
  mark_tag_use(point->face->model, kUseVertexTag);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_point_get_uv(quorvane_cad_point_t *point, double uv[2]) {
  if (!point || !uv) return QUORVANE_STATUS_ERROR;
  uv[0] = point->u;
  uv[1] = point->v;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_face_clone_points(quorvane_cad_face_t *face, quorvane_cad_face_t *target) {
  if (!face || !target) return QUORVANE_STATUS_ERROR;
  const int count = face->points.count;  // the target may be the face itself
  for (int i = 0; i < count; ++i) {
    const quorvane_cad_point_t *p = face->points.items[i];
    if (!point_add(target, p->id, p->u, p->v, p->tag)) return QUORVANE_STATUS_NOMEM;
  }
  return QUORVANE_STATUS_OK;
}

}  // extern "C"
