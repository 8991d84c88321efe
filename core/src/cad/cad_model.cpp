// The CAD model record: creation, reference counting, release, getters and
// flags.

#include <algorithm>

#include "core/src/cad/cad_internal.h"
#include "core/src/context/context_internal.h"

namespace qv::cad {
namespace {

constexpr int kInitialFaces = 128;
constexpr int kInitialPolygonalFaces = 11;
constexpr int kInitialWires = 11;
constexpr int kInitialVertices = 1024;
constexpr int kInitialMultiplePeriodicities = 10;
constexpr int kInitialGenericBufferSize = 35;

bool multiple_periodicities_init(MultiplePeriodicityList &list) {
  list.items = alloc_array<MultiplePeriodicity>(kInitialMultiplePeriodicities);
  list.capacity = list.items ? kInitialMultiplePeriodicities : 0;
  list.count = 0;
  return list.items != nullptr;
}

void multiple_periodicities_free(MultiplePeriodicityList &list) {
  for (int i = 0; i < list.count; ++i) {
    MultiplePeriodicity &p = list.items[i];
    quorvane_free(p.ids1);
    quorvane_free(p.ids2);
    if (p.owns_user_data) quorvane_free(p.user_data);
  }
  quorvane_free(list.items);
  list.items = nullptr;
  list.count = list.capacity = 0;
}

// Frees the containers and the record; entities must be gone already.
void model_free_storage(quorvane_cad_t *model) {
  ptr_list_free(model->faces);
  ptr_list_free(model->polygonal_faces);
  ptr_list_free(model->wires);
  ptr_list_free(model->vertices);
  int_map_free(model->vertex_ids);
  key_multimap_free(model->face_periodicity_table);
  key_multimap_free(model->edge_periodicity_table);
  key_multimap_free(model->point_periodicity_table);
  multiple_periodicities_free(model->face_multiple_periodicities);
  multiple_periodicities_free(model->edge_multiple_periodicities);
  quorvane_free(model);
}

// First step of the full release: every user delete function, while all
// records are still alive, since one may release a reference on an entity
// of this model or of another one (an affine image releasing its source, a
// polyline its original edges). From here on, releases reaching the model
// do nothing. The context runs this step for all its models before it runs
// the second step for any.
void model_run_delete_functions(void *object) {
  auto *model = static_cast<quorvane_cad_t *>(object);
  model->releasing = true;
  attached_list_destroy_all(model->attached);
  model->attached = nullptr;
  for (int i = 0; i < model->faces.count; ++i) face_run_delete_functions(model->faces.items[i]);
  for (int i = 0; i < model->wires.count; ++i) {
    quorvane_cad_wire_t *wire = model->wires.items[i];
    quorvane_cad_delete_fn del = wire->delete_function;
    wire->delete_function = nullptr;  // runs once
    if (del) del(wire->user_data);
  }
}

// Second step: frees every entity and the model.
void model_free(void *object) {
  auto *model = static_cast<quorvane_cad_t *>(object);
  for (int i = 0; i < model->faces.count; ++i) face_free_storage(model->faces.items[i]);
  for (int i = 0; i < model->polygonal_faces.count; ++i) polygonal_face_release(model->polygonal_faces.items[i]);
  for (int i = 0; i < model->wires.count; ++i) wire_release(model->wires.items[i]);
  for (int i = 0; i < model->vertices.count; ++i) quorvane_free(model->vertices.items[i]);
  quorvane_tag_system_delete(model->tag_system);
  model_free_storage(model);
}

// The full release, whatever the reference count.
void model_release(quorvane_cad_t *model) {
  model_run_delete_functions(model);
  model_free(model);
}

}  // namespace

}  // namespace qv::cad

using namespace qv::cad;

extern "C" {

quorvane_cad_t *quorvane_cad_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  auto *model = qv::alloc_array<quorvane_cad_t>(1);
  if (!model) return nullptr;
  model->context = context;
  model->attached = qv::attached_list_create();
  bool ok = model->attached != nullptr;
  ok = ok && ptr_list_init(model->faces, kInitialFaces);
  ok = ok && ptr_list_init(model->polygonal_faces, kInitialPolygonalFaces);
  ok = ok && ptr_list_init(model->wires, kInitialWires);
  ok = ok && ptr_list_init(model->vertices, kInitialVertices);
  ok = ok && (model->vertex_ids = qv::int_map_new(kInitialVertices, kInitialVertices)) != nullptr;
  // Periodicity tables: key = entity id; tuples {partner face}, {face, partner
  // face, partner edge, orientation}, {edge, partner edge, partner point}.
  ok = ok && (model->face_periodicity_table = qv::key_multimap_new(20, 20, 60, 1, 3)) != nullptr;
  ok = ok && (model->edge_periodicity_table = qv::key_multimap_new(100, 100, 300, 4, 3)) != nullptr;
  ok = ok && (model->point_periodicity_table = qv::key_multimap_new(100, 100, 300, 3, 3)) != nullptr;
  ok = ok && multiple_periodicities_init(model->face_multiple_periodicities);
  ok = ok && multiple_periodicities_init(model->edge_multiple_periodicities);
  if (!ok) {
    quorvane_free(model->attached);
    model_free_storage(model);
    return nullptr;
  }
  // A model the context does not know would outlive it unseen.
  if (qv::context_attach_object_in_two_steps(context, model, model_run_delete_functions, model_free) !=
      QUORVANE_STATUS_OK) {
    model_release(model);
    return nullptr;
  }
  model->generic_buffer_size = kInitialGenericBufferSize;
  model->references = 1;
  return model;
}

void quorvane_cad_delete(quorvane_cad_t *cad) {
  if (!cad || cad->releasing) return;
  if (--cad->references > 0) return;
  // The context, while being deleted, still lists the model and frees it in
  // turn; freeing it here as well would free it twice.
  if (qv::context_being_deleted(cad->context)) return;
  quorvane_context_delete_attached_object(cad->context, cad);
  model_release(cad);
}

quorvane_status_t quorvane_cad_get_context(quorvane_cad_t *cad, quorvane_context_t **context) {
  if (!context) return QUORVANE_STATUS_ERROR;
  *context = cad ? cad->context : nullptr;
  return cad ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR;
}

#define QV_CAD_MODEL_LISTS(X) \
  X(face, faces, quorvane_cad_face_t) \
  X(wire, wires, quorvane_cad_wire_t) \
  X(polygonal_face, polygonal_faces, quorvane_cad_polygonal_face_t)

#define QV_CAD_LIST_GETTERS(kind, list, type)                                                    \
  quorvane_status_t quorvane_cad_get_##kind##_count(quorvane_cad_t *cad, int *count) {           \
    if (!cad || !count) return QUORVANE_STATUS_ERROR;                                            \
    *count = cad->list.count;                                                                    \
    return QUORVANE_STATUS_OK;                                                                   \
  }                                                                                              \
  quorvane_status_t quorvane_cad_get_##kind(quorvane_cad_t *cad, int index, type **out) {        \
    return cad ? ptr_list_get(cad->list, index, out) : QUORVANE_STATUS_ERROR;                    \
  }
QV_CAD_MODEL_LISTS(QV_CAD_LIST_GETTERS)
#undef QV_CAD_LIST_GETTERS

quorvane_status_t quorvane_cad_set_thread_safety(quorvane_cad_t *cad, int thread_safe) {
  if (!cad) return QUORVANE_STATUS_ERROR;
  if (thread_safe)
    cad->flags |= kThreadSafe;
  else
    cad->flags &= static_cast<unsigned char>(~kThreadSafe);
  return QUORVANE_STATUS_OK;
}

#define QV_CAD_MODEL_FLAGS(X) \
  X(thread_safety, kThreadSafe) X(use_vtag, kUseVertexTag) X(use_etag, kUseEdgeTag) X(use_ftag, kUseFaceTag)

#define QV_CAD_FLAG_GETTER(name, bit)                                           \
  quorvane_status_t quorvane_cad_get_##name(quorvane_cad_t *cad, int *value) { \
    if (!cad || !value) return QUORVANE_STATUS_ERROR;                           \
    *value = (cad->flags & (bit)) ? 1 : 0;                                      \
    return QUORVANE_STATUS_OK;                                                  \
  }
QV_CAD_MODEL_FLAGS(QV_CAD_FLAG_GETTER)
#undef QV_CAD_FLAG_GETTER

void *quorvane_cad_calloc_generic_buffer(quorvane_cad_t *cad) {
  if (!cad || cad->generic_buffer_size <= 0) return nullptr;
  // Large enough for the composite tag lists too.
  const int size = std::max(cad->generic_buffer_size, quorvane_tag_system_get_buffer_size(cad->tag_system));
  return quorvane_calloc(static_cast<std::size_t>(size), 1);
}

quorvane_status_t quorvane_cad_set_tag_system(quorvane_cad_t *cad, quorvane_tag_system_t *tag_system) {
  if (!cad) return QUORVANE_STATUS_ERROR;
  // The model owns what it holds: a replaced tag system goes.
  if (cad->tag_system != tag_system) quorvane_tag_system_delete(cad->tag_system);
  cad->tag_system = tag_system;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_get_tag_system(quorvane_cad_t *cad, quorvane_tag_system_t **tag_system) {
  if (!cad || !tag_system) return QUORVANE_STATUS_ERROR;
  *tag_system = cad->tag_system;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_get_composite_tag_definition(quorvane_cad_t *cad, int tag, int *count,
                                                            int *base_tags) {
  if (!cad || !count || !base_tags) return QUORVANE_STATUS_ERROR;
  if (cad->tag_system) return quorvane_tag_system_get_composite_tag_definition(cad->tag_system, tag, count, base_tags);
  *count = 1;  // every tag is its own base tag
  base_tags[0] = tag;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_cad_get_composite_tag_list(quorvane_cad_t *cad, int *count, int *tags) {
  if (!cad || !count || !tags) return QUORVANE_STATUS_ERROR;
  if (cad->tag_system) return quorvane_tag_system_get_composite_tag_list(cad->tag_system, count, tags);
  *count = 0;
  tags[0] = 0;
  return QUORVANE_STATUS_OK;
}

void quorvane_cad_free_generic_buffer(void *buffer) { quorvane_free(buffer); }

quorvane_status_t quorvane_cad_attach_object(quorvane_cad_t *cad, void *object, quorvane_destructor_t destructor) {
  if (!cad || cad->releasing) return QUORVANE_STATUS_ERROR;
  return qv::attached_list_attach(cad->attached, object, destructor);
}

quorvane_status_t quorvane_cad_merge_edges(quorvane_cad_t *cad) {
  return cad ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR;
}

}  // extern "C"
