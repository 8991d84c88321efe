// The mesh's tag system and the tag queries that work with or without one.

#include <algorithm>

#include "core/src/mesh/mesh_internal.h"
#include "common/support/qv_memory.h"

namespace {

constexpr int kGenericBufferBytes = 80;

// Takes ownership of ts; the tag system held before is deleted unless it is
// the same one.
void replace_tag_system(quorvane_mesh_t *mesh, quorvane_tag_system_t *ts) {
  if (mesh->tag_system != ts) quorvane_tag_system_delete(mesh->tag_system);
  mesh->tag_system = ts;
}

// Kinds whose items carry a tag, in the order they are registered.
struct TaggedKind {
  quorvane_status_t (*count)(quorvane_mesh_t *, int *);
  quorvane_status_t (*tag)(quorvane_mesh_t *, int, int *);
};
constexpr TaggedKind kTaggedKinds[] = {
    {quorvane_mesh_get_vertex_count, quorvane_mesh_get_vertex_tag},
    {quorvane_mesh_get_edge_count, quorvane_mesh_get_edge_tag},
    {quorvane_mesh_get_triangle_count, quorvane_mesh_get_triangle_tag},
    {quorvane_mesh_get_quadrangle_count, quorvane_mesh_get_quadrangle_tag},
    {quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_tag},
    {quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_tag},
    {quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_tag},
    {quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_tag},
};

quorvane_status_t subdomain_tag(quorvane_mesh_t *mesh, int i, int *tag) {
  return quorvane_mesh_get_subdomain_description(mesh, i, tag, nullptr, nullptr, nullptr);
}

// Registers the tags of items 1..count; the first failure ends the walk.
quorvane_status_t register_tags(quorvane_mesh_t *mesh, const TaggedKind &kind) {
  int count = 0;
  quorvane_status_t status = kind.count(mesh, &count);
  // Registering a tag again changes nothing: runs of one tag (a soup's
  // triangles all 0) cost one registration, not four map look-ups an item.
  bool registered = false;
  int last = 0;
  for (int i = 1; status == QUORVANE_STATUS_OK && i <= count; ++i) {
    int tag = 0;
    status = kind.tag(mesh, i, &tag);
    if (status != QUORVANE_STATUS_OK || (registered && tag == last)) continue;
    status = quorvane_tag_system_add_base_tag(mesh->tag_system, tag);
    registered = status == QUORVANE_STATUS_OK;
    last = tag;
  }
  return status;
}

}  // namespace

extern "C" {

quorvane_status_t quorvane_mesh_set_tag_system(quorvane_mesh_t *mesh, quorvane_tag_system_t *ts) {
  if (!mesh) return QUORVANE_STATUS_ERROR;
  replace_tag_system(mesh, ts);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_mesh_get_tag_system(quorvane_mesh_t *mesh, quorvane_tag_system_t **ts) {
  if (!mesh || !ts) return QUORVANE_STATUS_ERROR;
  *ts = mesh->tag_system;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_mesh_clear_tag_system(quorvane_mesh_t *mesh) {
  return quorvane_mesh_set_tag_system(mesh, nullptr);
}

quorvane_status_t quorvane_mesh_clone_tag_system(quorvane_mesh_t *src, quorvane_mesh_t *dst) {
  if (!src || !dst) return QUORVANE_STATUS_ERROR;
  replace_tag_system(dst, quorvane_tag_system_clone(src->tag_system));
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_mesh_create_tag_system_from_existing_tags(quorvane_mesh_t *mesh) {
  if (!mesh) return QUORVANE_STATUS_ERROR;
  if (!mesh->tag_system) {
    mesh->tag_system = quorvane_tag_system_new(1000);
    if (!mesh->tag_system) return QUORVANE_STATUS_NOMEM;
  }
  // A kind that cannot be read is left out; the subdomains' failure counts.
  for (const TaggedKind &kind : kTaggedKinds) register_tags(mesh, kind);
  return register_tags(mesh, {quorvane_mesh_get_subdomain_count, subdomain_tag});
}

quorvane_status_t quorvane_mesh_get_composite_tag_definition(quorvane_mesh_t *mesh, int tag, int *n,
                                                             int *base_tags) {
  if (!mesh || !n || !base_tags) return QUORVANE_STATUS_ERROR;
  if (mesh->tag_system) return quorvane_tag_system_get_composite_tag_definition(mesh->tag_system, tag, n, base_tags);
  *n = 1;
  base_tags[0] = tag;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_mesh_get_composite_tag_list(quorvane_mesh_t *mesh, int *n, int *tags) {
  if (!mesh || !n || !tags) return QUORVANE_STATUS_ERROR;
  if (mesh->tag_system) return quorvane_tag_system_get_composite_tag_list(mesh->tag_system, n, tags);
  *n = 0;
  tags[0] = 0;
  return QUORVANE_STATUS_OK;
}

void *quorvane_mesh_calloc_generic_buffer(quorvane_mesh_t *mesh) {
  if (!mesh) return nullptr;
  int bytes = kGenericBufferBytes;
  if (mesh->tag_system) bytes = std::max(bytes, quorvane_tag_system_get_buffer_size(mesh->tag_system));
  return quorvane_calloc(static_cast<std::size_t>(bytes), 1);
}

void quorvane_mesh_free_generic_buffer(void *buffer) { quorvane_free(buffer); }

}  // extern "C"
