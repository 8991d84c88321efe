#ifndef QV_MESH_INTERNAL_H
#define QV_MESH_INTERNAL_H

// The mesh record, shared by the handle, the in-memory store and the copies.

#include "core/src/context/attached_list.h"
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

// Positions of the attributes in the attribute table, by name.
enum mesh_attribute_position : int {
#define QV_MESH_POSITION_(position, attr, form, kind, width) mesh_position_##attr = position,
  QUORVANE_MESH_ATTRIBUTES(QV_MESH_POSITION_)
#undef QV_MESH_POSITION_
};

// For readers that fill a whole attribute at once (`position` in the
// attribute table; ints for the int, vertices and subdomain forms, doubles
// for the coordinate forms). When the mesh's setter of the attribute is the
// in-memory store's own, sizes the attribute's array to the store's count of
// the kind and returns its first item: the caller then writes every item,
// as many setter calls would (a new array is not zeroed). nullptr with
// *status 0 when the setter is another one (the caller uses the setter),
// when the count is 0 or the form holds other values; nullptr with *status
// -5 when memory runs out.
int *mesh_in_memory_ints_to_fill(quorvane_mesh_t *mesh, int position, int *status);
double *mesh_in_memory_reals_to_fill(quorvane_mesh_t *mesh, int position, int *status);

// The in-memory store's vertex coordinates (three doubles per vertex, from
// vertex 1) and the number of vertices they hold, when the mesh's getter of
// them is the store's own; nullptr otherwise. Only to prefetch ahead of the
// getters, which stay the way values are read.
const double *mesh_in_memory_vertex_coordinates(const quorvane_mesh_t *mesh, int *held);

// The context's destructor of a mesh.
void mesh_destroy(void *mesh);

}  // namespace qv

#endif
