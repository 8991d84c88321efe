#ifndef QV_CAD_INTERNAL_H
#define QV_CAD_INTERNAL_H

// Records of the CAD model and the helpers its source files share.

#include <limits>

#include "core/src/context/attached_list.h"
#include "common/containers/qv_containers.h"
#include "common/support/qv_memory.h"
#include "quorvane/cad.h"
#include "quorvane/tag_system.h"

namespace qv::cad {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A growable array of entity pointers that doubles when full.
template <class T>
struct PtrList {
  int capacity;
  int count;
  T **items;
};

template <class T>
bool ptr_list_init(PtrList<T> &list, int capacity) {
  list.items = alloc_array<T *>(capacity);
  list.capacity = list.items ? capacity : 0;
  list.count = 0;
  return list.items != nullptr;
}

// Room for one more item, doubling the capacity when full.
template <class T>
bool ptr_list_make_room(PtrList<T> &list) {
  if (list.count < list.capacity) return true;
  if (list.capacity > (1 << 29)) return false;
  const int capacity = list.capacity > 0 ? 2 * list.capacity : 1;
  T **items = realloc_array(list.items, capacity);
  if (!items) return false;
  list.items = items;
  list.capacity = capacity;
  return true;
}

template <class T>
bool ptr_list_append(PtrList<T> &list, T *item) {
  if (!ptr_list_make_room(list)) return false;
  list.items[list.count++] = item;
  return true;
}

template <class T>
void ptr_list_free(PtrList<T> &list) {
  quorvane_free(list.items);
  list.items = nullptr;
  list.capacity = list.count = 0;
}

// 1-based lookup; the output is untouched when the index is out of range.
template <class T>
int ptr_list_get(const PtrList<T> &list, int index, T **out) {
  if (index < 1 || index > list.count || !out) return QUORVANE_STATUS_ERROR;
  *out = list.items[index - 1];
  return QUORVANE_STATUS_OK;
}

// One face-set or edge-set periodicity.
struct MultiplePeriodicity {
  int *ids1;
  int count1;
  int *ids2;
  int count2;
  void *user_data;
  quorvane_cad_periodicity_transformation_fn transformation;
  int owns_user_data;
};

struct MultiplePeriodicityList {
  int count;
  int capacity;
  MultiplePeriodicity *items;
};

// Parameter-domain check data of a face; its builder stores its destructor.
struct FaceDomainCheck;
using FaceDomainCheckFree = void (*)(FaceDomainCheck *);

// Answers the original-geometry query of a face derived from another.
using FaceGeometryHook = int (*)(quorvane_cad_face_t *face, const double uv[2], quorvane_cad_face_t **original,
                                 double original_uv[2], double *real);
using EdgeGeometryHook = int (*)(quorvane_cad_edge_t *edge, double t, quorvane_cad_edge_t **original,
                                 double *original_t, double *lower_t, double *upper_t);
using EdgeSupportProvider = int (*)(quorvane_cad_edge_t *edge, int *count, double **t, double **uv, double **xyz);

struct EdgeSupportSet {
  int count;
  double *t;
  double *uv;
  double *xyz;
  int shares;
};

struct WireSupportSet {
  int count;
  double *t;
  double *xyz;
  int shares;
};

// Model flags.
constexpr unsigned char kUseVertexTag = 1u << 0;
constexpr unsigned char kUseEdgeTag = 1u << 1;
constexpr unsigned char kUseFaceTag = 1u << 2;
constexpr unsigned char kThreadSafe = 1u << 3;

// Face flags.
constexpr unsigned char kFaceDomainFailed = 1u << 0;
constexpr unsigned char kFaceOwned = 1u << 1;
constexpr unsigned char kFaceUPeriodic = 1u << 2;
constexpr unsigned char kFaceVPeriodic = 1u << 3;
constexpr unsigned char kFaceBoxSet = 1u << 4;
constexpr unsigned char kFacePeriodicitySet = 1u << 5;
constexpr unsigned char kFaceReleasing = 1u << 6;

// Edge flags.
constexpr unsigned char kEdgeOwned = 1u << 0;
constexpr unsigned char kEdgeFiniteDifferences = 1u << 1;
constexpr unsigned char kEdgeDegenerated = 1u << 2;
constexpr unsigned char kEdgeReleasing = 1u << 3;

// Wire and polygonal face flags.
constexpr unsigned char kOwned = 1u << 0;

}  // namespace qv::cad

struct quorvane_cad_t_ {
  quorvane_context_t *context;
  qv::cad::PtrList<quorvane_cad_face_t> faces;
  qv::cad::PtrList<quorvane_cad_polygonal_face_t> polygonal_faces;
  qv::cad::PtrList<quorvane_cad_wire_t> wires;
  qv::cad::PtrList<quorvane_cad_vertex_t> vertices;
  qv::int_map *vertex_ids;  // vertex id -> position in the vertex array
  qv::key_multimap *face_periodicity_table;
  qv::key_multimap *edge_periodicity_table;
  qv::key_multimap *point_periodicity_table;
  int generic_buffer_size;
  qv::cad::MultiplePeriodicityList face_multiple_periodicities;
  qv::cad::MultiplePeriodicityList edge_multiple_periodicities;
  quorvane_tag_system_t *tag_system;
  int references;
  qv::AttachedObjectList *attached;
  unsigned char flags;
  bool releasing;  // entity deletes reaching the model do nothing meanwhile
};

struct quorvane_cad_face_t_ {
  quorvane_cad_t *model;
  int id;
  int tag;
  int uid;
  int orientation;
  qv::cad::PtrList<quorvane_cad_edge_t> edges;
  qv::cad::PtrList<quorvane_cad_point_t> points;
  double u_period;
  double v_period;
  double umin;
  double umax;
  double vmin;
  double vmax;
  quorvane_cad_surf_fn surface;
  void *user_data;
  quorvane_cad_delete_fn delete_function;
  quorvane_cad_clone_fn clone_function;
  qv::cad::FaceGeometryHook original_geometry;
  qv::int_array *original_ids;
  int references;
  qv::cad::FaceDomainCheck *domain_check;
  qv::cad::FaceDomainCheckFree domain_check_free;
  unsigned char flags;
};

struct quorvane_cad_point_t_ {
  quorvane_cad_face_t *face;
  double u;
  double v;
  int id;
  int tag;
};

struct quorvane_cad_edge_t_ {
  quorvane_cad_face_t *face;
  int id;
  int tag;
  int uid;
  int orientation;
  int coorientation;
  double tmin;
  double tmax;
  int properties;
  int extremities[2];
  int extremities_tag[2];
  int extremities_required_property[2];
  int uv_extremities[2];
  quorvane_cad_curv_fn curve;
  void *user_data;
  quorvane_cad_delete_fn delete_function;
  quorvane_cad_clone_fn clone_function;
  quorvane_cad_curve3d_fn curve3d;
  void *curve3d_user_data;
  qv::cad::EdgeGeometryHook original_geometry;
  qv::int_array *original_ids;
  qv::cad::EdgeSupportSet *support;
  qv::cad::EdgeSupportProvider support_provider;
  int references;
  unsigned char flags;
};

struct quorvane_cad_wire_t_ {
  quorvane_cad_t *model;
  int id;
  int tag;
  int uid;
  double tmin;
  double tmax;
  int extremities[2];
  int extremities_tag[2];
  int extremities_required_property[2];
  quorvane_cad_wire_curv_fn curve;
  void *user_data;
  quorvane_cad_delete_fn delete_function;
  quorvane_cad_clone_fn clone_function;
  qv::int_array *original_ids;
  qv::cad::WireSupportSet *support;
  int references;
  unsigned char flags;
};

struct quorvane_cad_vertex_t_ {
  quorvane_cad_t *model;
  int id;
  int uid;
  double xyz[3];
};

struct quorvane_cad_polygonal_face_t_ {
  quorvane_cad_t *model;
  int id;
  int tag;
  int n;
  int *edge_ids;
  int *edge_tags;
  int *edge_required;
  int *point_ids;
  int *point_tags;
  int *point_required;
  double *xyz;
  int references;
  unsigned char flags;
};

namespace qv::cad {

// Sets a tag-use flag of the model, when there is one.
inline void mark_tag_use(quorvane_cad_t *model, unsigned char bit) {
  if (model) model->flags |= bit;
}

// Adds n references on a live model.
inline void model_retain(quorvane_cad_t *model, int n = 1) { model->references += n; }

// Internal clone functions, which return NULL only for lack of memory.
void *face_affine_clone(void *record);
void *edge_affine_clone(void *record);
void *edge_record_clone(void *record);

// User data of a copy: the clone function's result, or the same pointer.
// False when an internal clone function ran out of memory.
bool clone_user_data(quorvane_cad_clone_fn clone, void *user_data, void **copy);

// Full release of an entity whatever its reference count. A face or edge
// release runs in two steps, so that a model can call every user delete
// function while all its records are still alive.
void face_run_delete_functions(quorvane_cad_face_t *face);
void face_free_storage(quorvane_cad_face_t *face);
void face_release(quorvane_cad_face_t *face);
void edge_run_delete_function(quorvane_cad_edge_t *edge);
void edge_free_storage(quorvane_cad_edge_t *edge);
void edge_release(quorvane_cad_edge_t *edge);
void wire_release(quorvane_cad_wire_t *wire);
void polygonal_face_release(quorvane_cad_polygonal_face_t *face);

// One more reference (n more) through a face: on its model, else on itself.
void face_retain(quorvane_cad_face_t *face, int n = 1);
// The model of an edge's face, or NULL.
inline quorvane_cad_t *edge_model(const quorvane_cad_edge_t *edge) {
  return edge->face ? edge->face->model : nullptr;
}

// Original-id lists, shared by faces, edges and wires.
int original_id_add(int_array **list, int id);
int original_id_count(const int_array *list, int *count);
int original_id_get(const int_array *list, int own_id, int index, int *id);
void original_id_reset(int_array *list);
// A new list with the same capacity, count and ids; true with *copy NULL
// when there is no list.
bool original_id_copy(const int_array *list, int_array **copy);

// Evaluation of a polyline at t (positions dim-dimensional, parameters t[]).
struct PolylineView {
  int n;
  int dim;
  const double *t;
  const double *points;
};
// The segment [lo, lo + 1] holding t (first or last outside the range).
int polyline_segment(const PolylineView &line, double t);
void polyline_evaluate(const PolylineView &line, double t, double *position, double *first, double *second);
// Cumulative chord lengths of n points of dimension dim; with keys, the
// parameter does not advance where the key changes.
void polyline_chord_parameters(int n, int dim, const double *points, quorvane_cad_edge_t *const *keys, double *t);

}  // namespace qv::cad

// Setter and getter of an int field; on_set runs after a successful set.
#define QV_CAD_INT_ACCESSORS(entity, name, field, on_set)                                           \
  quorvane_status_t quorvane_cad_##entity##_set_##name(quorvane_cad_##entity##_t *e, int value) {  \
    if (!e) return QUORVANE_STATUS_ERROR;                                                          \
    e->field = value;                                                                              \
    on_set;                                                                                        \
    return QUORVANE_STATUS_OK;                                                                     \
  }                                                                                                \
  quorvane_status_t quorvane_cad_##entity##_get_##name(quorvane_cad_##entity##_t *e, int *value) { \
    if (!e || !value) return QUORVANE_STATUS_ERROR;                                                \
    *value = e->field;                                                                             \
    return QUORVANE_STATUS_OK;                                                                     \
  }

// Setter and getter of a pair of ints.
#define QV_CAD_PAIR_ACCESSORS(entity, name, field, on_set)                                                \
  quorvane_status_t quorvane_cad_##entity##_set_##name(quorvane_cad_##entity##_t *e, int a, int b) {     \
    if (!e) return QUORVANE_STATUS_ERROR;                                                                \
    e->field[0] = a;                                                                                     \
    e->field[1] = b;                                                                                     \
    on_set;                                                                                              \
    return QUORVANE_STATUS_OK;                                                                           \
  }                                                                                                      \
  quorvane_status_t quorvane_cad_##entity##_get_##name(quorvane_cad_##entity##_t *e, int *a, int *b) {   \
    if (!e || !a || !b) return QUORVANE_STATUS_ERROR;                                                    \
    *a = e->field[0];                                                                                    \
    *b = e->field[1];                                                                                    \
    return QUORVANE_STATUS_OK;                                                                           \
  }

// The original-id functions of faces, edges and wires.
#define QV_CAD_ORIGINAL_ID_FUNCTIONS(entity)                                                                \
  quorvane_status_t quorvane_cad_##entity##_add_original_id(quorvane_cad_##entity##_t *e, int id) {         \
    return e ? qv::cad::original_id_add(&e->original_ids, id) : QUORVANE_STATUS_ERROR;                     \
  }                                                                                                         \
  quorvane_status_t quorvane_cad_##entity##_get_original_id_count(quorvane_cad_##entity##_t *e, int *n) {   \
    return e && n ? qv::cad::original_id_count(e->original_ids, n) : QUORVANE_STATUS_ERROR;                \
  }                                                                                                         \
  quorvane_status_t quorvane_cad_##entity##_get_original_id(quorvane_cad_##entity##_t *e, int i, int *id) { \
    return e && id ? qv::cad::original_id_get(e->original_ids, e->id, i, id) : QUORVANE_STATUS_ERROR;      \
  }                                                                                                         \
  quorvane_status_t quorvane_cad_##entity##_reset_original_id(quorvane_cad_##entity##_t *e) {               \
    if (!e) return QUORVANE_STATUS_ERROR;                                                                   \
    qv::cad::original_id_reset(e->original_ids);                                                           \
    return QUORVANE_STATUS_OK;                                                                              \
  }

#endif
