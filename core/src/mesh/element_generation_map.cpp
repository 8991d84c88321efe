// The element generation map: the application's function over the entities
// of a CAD model, kept for the meshers.

#include "core/src/context/attached_list.h"
#include "quorvane/element_generation_map.h"
#include "common/support/qv_memory.h"

// One block per map, registered with the CAD model's context, which destroys it if
// quorvane_element_generation_map_delete has not done so first.
struct quorvane_element_generation_map_t_ {
  quorvane_context_t *context;
  quorvane_mesh_t *parent_mesh;  // always NULL: maps are made on a CAD model
  quorvane_cad_t *parent_cad;    // not owned
  int type;
  quorvane_element_generation_fn generate;
  void *user_data;
  // Null until quorvane_element_generation_map_set_delete_function sets it; while null, destroying
  // the map leaves user_data alone.
  quorvane_cad_delete_fn delete_user_data;
  qv::AttachedObjectList *attached;
  bool destroying;  // refuses attachments while the attached objects run
};

namespace qv {

namespace {

// Also the context's destructor of a map, which then is not detached.
void element_generation_map_destroy(void *object) {
  auto *map = static_cast<quorvane_element_generation_map_t *>(object);
  // Set before the list is run, so that a destructor calling
  // quorvane_element_generation_map_attach_object on this map is refused instead of adding to a
  // list being taken down.
  map->destroying = true;
  // Attached objects go first, while the map and its user data still exist for their destructors.
  attached_list_destroy_all(map->attached);
  if (map->delete_user_data && map->user_data) map->delete_user_data(map->user_data);
  quorvane_free(map);
}

// Writes value through out: 0, or -1 for a NULL map or output.
template <class T>
int get(const quorvane_element_generation_map_t *map, T quorvane_element_generation_map_t_::*field, T *out) {
  // On this path the output keeps whatever the caller had in it.
  if (!map || !out) return QUORVANE_STATUS_ERROR;
  *out = map->*field;
  return QUORVANE_STATUS_OK;
}

}  // namespace

}  // namespace qv

extern "C" {

// Returns null for a missing model or function, a type other than 1 or 2, a model without a
// context, or a failed allocation or attachment. No deleter is set yet at that point, so user_data
// stays with the caller after a failure.
quorvane_element_generation_map_t *quorvane_element_generation_map_new(quorvane_cad_t *cad, int type,
                                                                       quorvane_element_generation_fn generate,
                                                                       void *user_data) {
  quorvane_context_t *context = nullptr;
  if (!cad || !generate || (type != 1 && type != 2) || quorvane_cad_get_context(cad, &context) != 0 || !context)
    return nullptr;
  auto *map = qv::alloc_array<quorvane_element_generation_map_t>(1);
  if (!map) return nullptr;
  *map = {context, nullptr, cad, type, generate, user_data, nullptr, qv::attached_list_create(), false};
  // A context being deleted refuses the map too: nothing would destroy it.
  if (!map->attached || quorvane_context_attach_object(context, map, qv::element_generation_map_destroy) != 0) {
    // The context did not take the map, so it is taken apart here without being detached, and
    // user_data is not touched.
    qv::attached_list_destroy_all(map->attached);
    quorvane_free(map);
    return nullptr;
  }
  return map;
}

void quorvane_element_generation_map_delete(quorvane_element_generation_map_t *map) {
  if (!map) return;
  // The context has to forget the map before the block is freed; otherwise it would later run the
  // destructor on freed memory.
  quorvane_context_delete_attached_object(map->context, map);
  qv::element_generation_map_destroy(map);
}

quorvane_status_t quorvane_element_generation_map_set_delete_function(quorvane_element_generation_map_t *map,
                                                                      quorvane_cad_delete_fn del) {
  if (!map) return QUORVANE_STATUS_ERROR;
  // Replaces any earlier deleter; null turns the deletion of user_data off. Nothing is called
  // until the map is destroyed.
  map->delete_user_data = del;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_element_generation_map_get_type(quorvane_element_generation_map_t *map, int *type) {
  return qv::get(map, &quorvane_element_generation_map_t_::type, type);
}

quorvane_status_t quorvane_element_generation_map_get_parent_cad(quorvane_element_generation_map_t *map,
                                                                 quorvane_cad_t **cad) {
  return qv::get(map, &quorvane_element_generation_map_t_::parent_cad, cad);
}

quorvane_status_t quorvane_element_generation_map_get_parent_mesh(quorvane_element_generation_map_t *map,
                                                                  quorvane_mesh_t **mesh) {
  // Succeeds with a null mesh for every valid map, so callers must test the pointer as well as the
  // status.
  return qv::get(map, &quorvane_element_generation_map_t_::parent_mesh, mesh);
}

quorvane_status_t quorvane_element_generation_map_get_function(quorvane_element_generation_map_t *map,
                                                               quorvane_element_generation_fn *generate) {
  return qv::get(map, &quorvane_element_generation_map_t_::generate, generate);
}

quorvane_status_t quorvane_element_generation_map_get_user_data(quorvane_element_generation_map_t *map,
                                                                void **user_data) {
  return qv::get(map, &quorvane_element_generation_map_t_::user_data, user_data);
}

quorvane_status_t quorvane_element_generation_map_attach_object(quorvane_element_generation_map_t *map,
                                                                void *object, quorvane_destructor_t destructor) {
  // A refused object is not recorded and its destructor is not called here, so the caller still
  // has to release it.
  if (!map || map->destroying) return QUORVANE_STATUS_ERROR;
  return qv::attached_list_attach(map->attached, object, destructor);
}

}  // extern "C"
