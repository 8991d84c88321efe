// The mesh handle: lifecycle, default callbacks, and the accessors and
// installers generated from the attribute table.

#include "core/src/mesh/mesh_internal.h"
#include "common/support/qv_memory.h"

namespace qv {

namespace {

// Shared body of the defaults that clear all three components.
int zero_vector(double *xyz) {
  if (!xyz) return QUORVANE_STATUS_ERROR;
  xyz[0] = xyz[1] = xyz[2] = 0.0;
  return QUORVANE_STATUS_OK;
}

}  // namespace

// The defaults ignore the item number: a new mesh reads as empty.
int mesh_default_get_count(int *n, void *) {
  if (!n) return QUORVANE_STATUS_ERROR;
  *n = 0;
  return QUORVANE_STATUS_OK;
}

// Serves element vertices too: only the first value is written.
int mesh_default_get_int(int, int *value, void *) {
  if (!value) return QUORVANE_STATUS_ERROR;
  *value = 0;
  return QUORVANE_STATUS_OK;
}

// Writes xyz[0] only. A caller that reads three components has to clear the others itself, as
// read_element does before each vertex.
int mesh_default_get_real(int, double *xyz, void *) {
  if (!xyz) return QUORVANE_STATUS_ERROR;
  xyz[0] = 0.0;
  return QUORVANE_STATUS_OK;
}

// Default of the vertex normals, set by name in make_default_callbacks because the choice by
// callback type would give them mesh_default_get_real.
int mesh_default_get_normal(int, double *xyz, void *) { return zero_vector(xyz); }

// One function per position, so each slot's default has its own identity.
template <int Position>
int mesh_default_get_vector_at(int, int, double *xyz, void *) {
  return zero_vector(xyz);
}
// The three instantiations have the same body; the number only tells them apart.
constexpr quorvane_mesh_get_local_coordinates_fn mesh_default_get_edge_tangent = mesh_default_get_vector_at<11>;
constexpr quorvane_mesh_get_local_coordinates_fn mesh_default_get_triangle_normal = mesh_default_get_vector_at<19>;
constexpr quorvane_mesh_get_local_coordinates_fn mesh_default_get_quadrangle_normal = mesh_default_get_vector_at<26>;

// Each output given is cleared even when the other is null and the call fails. The vertex buffer
// needs room for at least one int, although code 0 comes with no list.
int mesh_default_get_extra_vertices(int, int *code, int *vertices, void *) {
  if (code) *code = 0;
  if (vertices) vertices[0] = 0;
  return code && vertices ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR;
}

// Instantiated once per setter form.
template <class... Args>
int mesh_default_set(Args...) {
  // A new mesh refuses every write made through this default until a setter is installed.
  return QUORVANE_STATUS_ERROR;
}

namespace {

// Default getter of a slot by its callback type; forms without a common
// default get none here and are set by position below.
void default_getter(quorvane_mesh_get_count_fn &getter) { getter = mesh_default_get_count; }
void default_getter(quorvane_mesh_get_int_fn &getter) { getter = mesh_default_get_int; }
void default_getter(quorvane_mesh_get_coordinates_fn &getter) { getter = mesh_default_get_real; }
void default_getter(quorvane_mesh_get_extra_vertices_fn &getter) { getter = mesh_default_get_extra_vertices; }
// Takes the callback types that have no overload above, since a plain function is preferred to a
// template on an equal match. The local-coordinate getters land here and are null until
// make_default_callbacks fills them.
template <class Getter>
void default_getter(Getter &getter) {
  getter = nullptr;
}

quorvane_mesh_t make_default_callbacks() {
  // The empty braces leave the context, the attached list, the tag system and all callback user
  // data null.
  quorvane_mesh_t mesh{};
#define QV_DEFAULT_SLOT_(position, attr, form, kind, width) \
  default_getter(mesh.attr.getter);                        \
  mesh.attr.setter = mesh_default_set;
  // Expands once per row of the attribute table, so a new attribute gets its defaults without a
  // change here. It has to precede the assignments by name below, which it would otherwise
  // overwrite.
  QUORVANE_MESH_ATTRIBUTES(QV_DEFAULT_SLOT_)
#undef QV_DEFAULT_SLOT_
  mesh.vertex_normal_coordinates.getter = mesh_default_get_normal;
  mesh.edge_vertex_tangent_coordinates.getter = mesh_default_get_edge_tangent;
  mesh.triangle_vertex_normal_coordinates.getter = mesh_default_get_triangle_normal;
  mesh.quadrangle_vertex_normal_coordinates.getter = mesh_default_get_quadrangle_normal;
  // The generated accessors refuse a null callback with the same status mesh_default_set returns.
  mesh.subdomain_description.setter = nullptr;
  mesh.dimension = 3;
  return mesh;
}

}  // namespace

const quorvane_mesh_t &mesh_default_callbacks() {
  // Built on the first call and shared from then on. quorvane_mesh_new copies it into each mesh,
  // and the deep copy compares getters with it to find attributes the source does not offer.
  static const quorvane_mesh_t defaults = make_default_callbacks();
  return defaults;
}

// Runs as the context's destructor, from quorvane_mesh_delete and after a failed construction. It
// does not detach the mesh from the context.
void mesh_destroy(void *object) {
  auto *mesh = static_cast<quorvane_mesh_t *>(object);
  if (!mesh) return;
  // Makes quorvane_mesh_attach_object refuse additions while the list is being destroyed.
  mesh->destroying = true;
  // For a view copy this also frees the records its bounded getters read, so those getters must
  // not be called afterwards.
  attached_list_destroy_all(mesh->attached);
  // The mesh owns its tag system; copies hold a clone, so deleting one mesh leaves the other's in
  // place.
  quorvane_tag_system_delete(mesh->tag_system);
  quorvane_free(mesh);
}

}  // namespace qv

extern "C" {

quorvane_mesh_t *quorvane_mesh_new(quorvane_context_t *ctx) {
  if (!ctx) return nullptr;
  auto *mesh = qv::alloc_array<quorvane_mesh_t>(1);
  if (!mesh) return nullptr;
  *mesh = qv::mesh_default_callbacks();
  // Set after the defaults are copied in, since that assignment overwrites the whole record with
  // null here.
  mesh->context = ctx;
  mesh->attached = qv::attached_list_create();
  // A context being deleted refuses new objects; only exhausted memory
  // makes the construction fail.
  if (!mesh->attached || quorvane_context_attach_object(ctx, mesh, qv::mesh_destroy) == QUORVANE_STATUS_NOMEM) {
    // Calls mesh_destroy directly because the context holds no entry to detach.
    qv::mesh_destroy(mesh);
    return nullptr;
  }
  return mesh;
}

void quorvane_mesh_delete(quorvane_mesh_t *mesh) {
  if (!mesh) return;
  // Comes before the destruction, so that the context cannot destroy the same mesh again later.
  quorvane_context_delete_attached_object(mesh->context, mesh);
  qv::mesh_destroy(mesh);
}

// The output is cleared before the mesh is checked, so a null mesh yields a null context and not a
// stale pointer.
quorvane_status_t quorvane_mesh_get_context(quorvane_mesh_t *mesh, quorvane_context_t **ctx) {
  if (!ctx) return QUORVANE_STATUS_ERROR;
  *ctx = nullptr;
  if (!mesh) return QUORVANE_STATUS_ERROR;
  *ctx = mesh->context;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_mesh_get_dimension(quorvane_mesh_t *mesh, int *dim) {
  if (!mesh || !dim) return QUORVANE_STATUS_ERROR;
  *dim = static_cast<int>(mesh->dimension);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_mesh_set_dimension(quorvane_mesh_t *mesh, int dim) {
  // A refused value leaves the dimension as it was; a new mesh starts at 3.
  if (!mesh || (dim != 2 && dim != 3)) return QUORVANE_STATUS_ERROR;
  mesh->dimension = static_cast<unsigned>(dim);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_mesh_attach_object(quorvane_mesh_t *mesh, void *object,
                                              quorvane_destructor_t destructor) {
  // On failure the object stays with the caller, which is why wrap() in mesh_copy.cpp frees its
  // record itself.
  if (!mesh || mesh->destroying) return QUORVANE_STATUS_ERROR;
  return qv::attached_list_attach(mesh->attached, object, destructor);
}

// Examines nothing and succeeds even for a null mesh.
quorvane_status_t quorvane_mesh_check_consistency(quorvane_mesh_t *) { return QUORVANE_STATUS_OK; }

// A getter or setter calls the slot's callback with its user data; an
// installer replaces one direction of the slot.
#define QV_MESH_DIRECTION_(dir, DIR, callback, attr, form)                                                     \
  quorvane_status_t quorvane_mesh_##dir##_##attr(quorvane_mesh_t *mesh, QUORVANE_MESH_##DIR##_PARAMS_##form) { \
    if (!mesh || !mesh->attr.callback) return QUORVANE_STATUS_ERROR;                                           \
    return mesh->attr.callback(QV_MESH_##DIR##_ARGS_##form, mesh->attr.callback##_user_data);                  \
  }                                                                                                            \
  quorvane_status_t quorvane_mesh_set_##dir##_##attr(quorvane_mesh_t *mesh, quorvane_mesh_##dir##_##form##_fn fn, \
                                                     void *user_data) {                                          \
    if (!mesh) return QUORVANE_STATUS_ERROR;                                                                   \
    mesh->attr.callback = fn;                                                                                  \
    mesh->attr.callback##_user_data = user_data;                                                               \
    return QUORVANE_STATUS_OK;                                                                                 \
  }
// Each row gives four functions. For triangle_count they are quorvane_mesh_get_triangle_count and
// quorvane_mesh_set_triangle_count, which call the slot, and quorvane_mesh_set_get_triangle_count
// and quorvane_mesh_set_set_triangle_count, which install its callbacks.
#define QV_MESH_ACCESSORS_(position, attr, form, kind, width) \
  QV_MESH_DIRECTION_(get, GET, getter, attr, form)            \
  QV_MESH_DIRECTION_(set, SET, setter, attr, form)
// Installing a null function is accepted and makes later calls through that slot fail. The user
// data is replaced along with the function, and the previous pointer is dropped without being
// freed.
QUORVANE_MESH_ATTRIBUTES(QV_MESH_ACCESSORS_)

// required_status is a second name of required_property.
#define QV_MESH_ALIAS_(dir, DIR, kind)                                                                     \
  quorvane_status_t quorvane_mesh_##dir##_##kind##_required_status(quorvane_mesh_t *mesh,                   \
                                                                   QUORVANE_MESH_##DIR##_PARAMS_int) {      \
    return quorvane_mesh_##dir##_##kind##_required_property(mesh, QV_MESH_##DIR##_ARGS_int);               \
  }                                                                                                        \
  quorvane_status_t quorvane_mesh_set_##dir##_##kind##_required_status(                                    \
      quorvane_mesh_t *mesh, quorvane_mesh_##dir##_int_fn fn, void *user_data) {                           \
    return quorvane_mesh_set_##dir##_##kind##_required_property(mesh, fn, user_data);                      \
  }
#define QV_MESH_REQUIRED_STATUS_(kind) \
  QV_MESH_ALIAS_(get, GET, kind)       \
  QV_MESH_ALIAS_(set, SET, kind)
QUORVANE_MESH_REQUIRED_STATUS_KINDS(QV_MESH_REQUIRED_STATUS_)

}  // extern "C"
