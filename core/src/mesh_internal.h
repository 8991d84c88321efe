#ifndef QV_MESH_INTERNAL_H
#define QV_MESH_INTERNAL_H

// The mesh record, shared by the handle, the in-memory store and the copies.

#include "attached_list.h"
#include "quorvane/mesh.h"

// Argument names matching QUORVANE_MESH_{GET,SET}_PARAMS_<form>.
#define QV_MESH_GET_ARGS_count n
#define QV_MESH_SET_ARGS_count n
#define QV_MESH_GET_ARGS_coordinates i, xyz
#define QV_MESH_SET_ARGS_coordinates i, xyz
#define QV_MESH_GET_ARGS_int i, value
#define QV_MESH_SET_ARGS_int i, value
#define QV_MESH_GET_ARGS_vertices i, vertices
#define QV_MESH_SET_ARGS_vertices i, vertices
#define QV_MESH_GET_ARGS_local_coordinates i, local_vertex, xyz
#define QV_MESH_SET_ARGS_local_coordinates i, local_vertex, xyz
#define QV_MESH_GET_ARGS_extra_vertices i, code, vertices
#define QV_MESH_SET_ARGS_extra_vertices i, code, vertices
#define QV_MESH_GET_ARGS_subdomain i, tag, seed_type, seed_index, orientation
#define QV_MESH_SET_ARGS_subdomain i, tag, seed_type, seed_index, orientation

namespace qv {

template <class Getter, class Setter>
struct mesh_attribute_slot {
  Getter getter;
  Setter setter;
  void *getter_user_data;
  void *setter_user_data;
};

}  // namespace qv

#define QV_MESH_SLOT_(position, attr, form, kind, width) \
  qv::mesh_attribute_slot<quorvane_mesh_get_##form##_fn, quorvane_mesh_set_##form##_fn> attr;

struct quorvane_mesh_t_ {
  quorvane_context_t *context;
  QUORVANE_MESH_ELEMENT_ATTRIBUTES(QV_MESH_SLOT_)
  quorvane_tag_system_t *tag_system;  // owned
  QUORVANE_MESH_SUBDOMAIN_ATTRIBUTES(QV_MESH_SLOT_)
  qv::AttachedObjectList *attached;
  unsigned dimension : 2;
  bool destroying;  // refuses attachments while the attached objects run
};

#undef QV_MESH_SLOT_

namespace qv {

// The callbacks quorvane_mesh_new installs, slot by slot. A copy that finds
// one of these getters in a source mesh treats the attribute as absent.
const quorvane_mesh_t &mesh_default_callbacks();

// True when the attribute at `position` of the table is read by the
// in-memory store's own getter and that store holds no array for it.
bool mesh_in_memory_lacks(const quorvane_mesh_t &mesh, int position);

// The context's destructor of a mesh.
void mesh_destroy(void *mesh);

}  // namespace qv

#endif
