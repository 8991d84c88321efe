// Iterators over the triangles or tetrahedra touching the entities of a
// tag: built once from the whole mesh into a map tag -> element numbers,
// then walked tag by tag.

#include <algorithm>
#include <climits>
#include <memory>

#include "common/containers/qv_containers.h"
#include "common/support/qv_memory.h"
#include "quorvane/mesh_iterator.h"

// Finds the triangles or tetrahedra that have a tagged edge or triangle among their sides.
// Construction reads the mesh once: it maps the vertex tuple of each entity to its tags, then
// looks up the sides of each element there and files the element under the tags found. Only the
// resulting tag map is kept, so later changes to the mesh are not seen. Initialize selects a tag
// and rewinds, next moves the shared cursor, and get reads the element under it. Until initialize
// is called no tag is selected and next returns 0.
struct quorvane_mesh_iterator_t_ {
  quorvane_mesh_t *mesh;          // not owned; not read after construction
  qv::int_array *selected;        // the tag being iterated
  int position;                   // selected tags already opened
  qv::key_multimap *tag_map;      // tag -> element numbers
  qv::key_multimap_cursor cursor;
};

namespace qv {

namespace {

using count_reader = quorvane_status_t (*)(quorvane_mesh_t *, int *);
using item_reader = quorvane_status_t (*)(quorvane_mesh_t *, int, int *);

// Which entities carry the tags, which elements are visited, and the sides
// of an element (local vertex numbers from 0) that are compared with the
// entities.
struct IteratorKind {
  count_reader entity_count;
  item_reader entity_vertices;
  item_reader entity_tag;
  int entity_width;  // 2 (edges) or 3 (triangles)
  count_reader element_count;
  item_reader element_vertices;
  int side_count;
  // Only the first side_count rows are used; for edges the third number of a row is ignored.
  int sides[6][3];
};

constexpr IteratorKind kTriangleUsingEdge = {
    quorvane_mesh_get_edge_count, quorvane_mesh_get_edge_vertices,   quorvane_mesh_get_edge_tag, 2,
    quorvane_mesh_get_triangle_count, quorvane_mesh_get_triangle_vertices, 3, {{0, 1}, {1, 2}, {2, 0}}};
constexpr IteratorKind kTetraUsingEdge = {
    quorvane_mesh_get_edge_count, quorvane_mesh_get_edge_vertices, quorvane_mesh_get_edge_tag, 2,
    quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices, 6,
    {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}};
// Side s leaves out local vertex s, so side 0 is the face opposite vertex 0.
constexpr IteratorKind kTetraUsingTriangle = {
    quorvane_mesh_get_triangle_count, quorvane_mesh_get_triangle_vertices, quorvane_mesh_get_triangle_tag, 3,
    quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices, 4,
    {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}}};

// A vertex pair is keyed as a triple whose third vertex is 0.
int_triple side_of(const int *vertices, const int (&side)[3], int width) {
  // Entities and element sides must both be keyed here with the same width, or the lookups in
  // fill_tag_map would not match.
  return {vertices[side[0]], vertices[side[1]], width == 3 ? vertices[side[2]] : 0};
}

// These deleters hand each container to its own free function, so the early returns during
// construction release whatever was already built.
struct KeySetDeleter {
  void operator()(triple_key_set *set) const { key_set_free(set); }
};
struct MultimapDeleter {
  void operator()(key_multimap *map) const { key_multimap_free(map); }
};
struct IntSetDeleter {
  void operator()(int_set *set) const { int_set_free(set); }
};
struct GenericBufferDeleter {
  void operator()(int *buffer) const { quorvane_mesh_free_generic_buffer(buffer); }
};

// Distinct tags of the entities plus one, a guess when they cannot be
// counted.
int tag_count_estimate(quorvane_mesh_t *mesh, const IteratorKind &kind, int n_key) {
  // Affects only the sizes requested for the tag map, so a failed count does not by itself fail
  // the construction.
  constexpr int kUnknown = 200000;
  const int size = std::max(n_key, 0) / 10 + 1;
  std::unique_ptr<int_set, IntSetDeleter> tags(int_set_new(size, size));
  if (!tags) return kUnknown;
  for (int k = 1; k <= n_key; ++k) {
    int tag = 0;
    if (kind.entity_tag(mesh, k, &tag) != QUORVANE_STATUS_OK || int_set_insert(tags.get(), tag) == 0)
      return kUnknown;
  }
  // The extra one keeps the result positive even without entities; new_tag_map divides by it.
  return tags->count + 1;
}

// The tag map sized for d tags spread over n_key entities.
key_multimap *new_tag_map(int d, int n_key) {
  // r is the average number of entities per tag. With d = 4 and n_key = 300, r is 75, row_width is
  // 27 and entries is 300. With the fallback d = 200000 and n_key = 1000, r is 0, so the minimum
  // of 2 per tag gives 400000 entries.
  const long long r = std::max(n_key, 0) / d;
  const long long row_width = r < 2 ? 2 : r / 3 + 2;
  const long long entries = static_cast<long long>(d) * (r < 2 ? 2 : r);
  if (entries > INT_MAX || row_width > INT_MAX) return nullptr;
  return key_multimap_new(d / 3 + 2, d, static_cast<int>(entries), 1, static_cast<int>(row_width));
}

// The tags each tagged entity contributes, keyed by its vertex tuple: the
// entity set numbers the tuples, the multimap lists each one's tags.
struct EntityMap {
  std::unique_ptr<triple_key_set, KeySetDeleter> entities;
  std::unique_ptr<key_multimap, MultimapDeleter> tags;
};

// definition is scratch space owned by the caller and overwritten for each entity. Any non-zero
// status abandons the build, leaving map partly filled for its owner to release.
int fill_entity_map(quorvane_mesh_t *mesh, const IteratorKind &kind, int n_key, int *definition, EntityMap &map) {
  const int m = std::max(n_key, 2);
  // Keeps 2 * m below within int.
  if (m > INT_MAX / 2) return QUORVANE_STATUS_NOMEM;
  map.entities.reset(key_set_new<triple_key>(m, m));
  map.tags.reset(key_multimap_new(m, m, 2 * m, 1, 2));
  if (!map.entities || !map.tags) return QUORVANE_STATUS_NOMEM;
  const int all[1][3] = {{0, 1, 2}};
  for (int k = 1; k <= n_key; ++k) {
    int vertices[3] = {}, tag = 0, n = 0;
    if (int status = kind.entity_vertices(mesh, k, vertices)) return status;
    if (int status = kind.entity_tag(mesh, k, &tag)) return status;
    if (int status = quorvane_mesh_get_composite_tag_definition(mesh, tag, &n, definition)) return status;
    const int slot = key_set_insert(map.entities.get(), side_of(vertices, all[0], kind.entity_width));
    if (slot == 0) return QUORVANE_STATUS_NOMEM;
    for (int b = 0; b < n; ++b)
      if (key_multimap_insert(map.tags.get(), &slot, &definition[b]) == 0) return QUORVANE_STATUS_NOMEM;
    // A composite tag is also recorded under its own number: if tag 10 is defined as {1, 2}, the
    // entity is found under 1, 2 and 10. With a single-item definition, that item alone is
    // recorded.
    if (n > 1 && key_multimap_insert(map.tags.get(), &slot, &tag) == 0) return QUORVANE_STATUS_NOMEM;
  }
  return QUORVANE_STATUS_OK;
}

// Records every element under every tag found on its sides.
int fill_tag_map(quorvane_mesh_t *mesh, const IteratorKind &kind, int n_elem, const EntityMap &map,
                 key_multimap *tag_map) {
  // Elements are visited in increasing number. A triangle with two edges tagged 7 passes the pair
  // (7, e) to the insert twice, once per side.
  for (int e = 1; e <= n_elem; ++e) {
    // Room for a tetrahedron; a triangle fills only the first three, and its sides refer to no
    // others.
    int vertices[4] = {};
    if (int status = kind.element_vertices(mesh, e, vertices)) return status;
    for (int s = 0; s < kind.side_count; ++s) {
      const int slot = key_set_find(map.entities.get(), side_of(vertices, kind.sides[s], kind.entity_width));
      // Slot 0 means no entity has these vertices, which is normal for interior sides.
      if (slot == 0) continue;
      key_multimap_cursor cursor;
      key_multimap_cursor_seek(&cursor, map.tags.get(), slot);
      while (const int *tag = key_multimap_next_tuple(&cursor))
        if (key_multimap_insert(tag_map, tag, &e) == 0) return QUORVANE_STATUS_NOMEM;
    }
  }
  return QUORVANE_STATUS_OK;
}

// Also used on a half-built iterator, whose members not yet set are still null from the zeroed
// allocation. The mesh is left alone, as it is not owned.
void iterator_delete(quorvane_mesh_iterator_t *it) {
  if (!it) return;
  int_array_free(it->selected);
  key_multimap_free(it->tag_map);
  quorvane_free(it);
}

quorvane_mesh_iterator_t *iterator_new(quorvane_mesh_t *mesh, const IteratorKind &kind) {
  if (!mesh) return nullptr;
  auto *it = alloc_array<quorvane_mesh_iterator_t>(1);
  if (!it) return nullptr;
  it->mesh = mesh;
  // Initialize keeps a single tag in this array, so its push stays within the capacity.
  it->selected = int_array_new(11);
  int n_key = 0, n_elem = 0;
  if (!it->selected || kind.entity_count(mesh, &n_key) != QUORVANE_STATUS_OK ||
      kind.element_count(mesh, &n_elem) != QUORVANE_STATUS_OK) {
    iterator_delete(it);
    return nullptr;
  }
  it->tag_map = new_tag_map(tag_count_estimate(mesh, kind, n_key), n_key);
  key_multimap_cursor_start(&it->cursor, it->tag_map);
  // Released on every return path, like the entity map below; neither is needed once the tag map
  // is filled.
  std::unique_ptr<int, GenericBufferDeleter> definition(static_cast<int *>(quorvane_mesh_calloc_generic_buffer(mesh)));
  EntityMap entities;
  // The order matters: the pointers are tested before use, and the entity map must be complete
  // before element sides are looked up in it.
  if (!it->tag_map || !definition || fill_entity_map(mesh, kind, n_key, definition.get(), entities) != 0 ||
      fill_tag_map(mesh, kind, n_elem, entities, it->tag_map) != 0) {
    iterator_delete(it);
    return nullptr;
  }
  return it;
}

// Replaces any earlier selection, so one iterator can serve many tags, or the same tag again,
// without rebuilding the map. An unknown tag is not reported here; next then simply returns 0.
int iterator_initialize(quorvane_mesh_iterator_t *it, int tag) {
  if (!it) return QUORVANE_STATUS_ERROR;
  it->selected->count = 0;
  int_array_push(it->selected, tag);  // capacity 11: never grows
  it->position = 0;
  key_multimap_cursor_start(&it->cursor, it->tag_map);
  return QUORVANE_STATUS_OK;
}

// The non-zero result is an entry number in the tag map, not an element number; iterator_get gives
// the element.
int iterator_next(quorvane_mesh_iterator_t *it) {
  if (!it) return 0;
  // Position 0 means that no tag has been opened since initialize, so there is no row to continue.
  if (it->position > 0)
    if (const int entry = key_multimap_next_entry(&it->cursor)) return entry;
  while (it->position < it->selected->count) {
    const int tag = it->selected->items[it->position++];
    // A tag without elements is passed over instead of ending the walk.
    if (!key_multimap_cursor_seek(&it->cursor, it->tag_map, tag)) continue;
    if (const int entry = key_multimap_next_entry(&it->cursor)) return entry;
  }
  // Leaves the last entry behind, so the cursor does not stay on an element after the walk has
  // ended.
  key_multimap_cursor_start(&it->cursor, it->tag_map);
  return 0;
}

// Does not move the cursor, so repeated calls give the same element. Tuples in the tag map are one
// int wide, hence index 0.
int iterator_get(const quorvane_mesh_iterator_t *it) {
  if (!it || it->cursor.key_slot == 0 || it->cursor.entry == 0) return 0;
  return key_multimap_tuple_at(it->tag_map, it->cursor.entry)[0];
}

}  // namespace

}  // namespace qv

extern "C" {

// The element and entity kinds matter only to the new function; the other four work on the built
// map and are the same for all prefixes.
#define QV_ITERATOR_FUNCTIONS_(prefix, kind)                                                        \
  quorvane_mesh_iterator_t *quorvane_mesh_iterator_##prefix##_new(quorvane_mesh_t *mesh) {          \
    return qv::iterator_new(mesh, kind);                                                            \
  }                                                                                                 \
  quorvane_status_t quorvane_mesh_iterator_##prefix##_initialize(quorvane_mesh_iterator_t *it, int tag) { \
    return qv::iterator_initialize(it, tag);                                                        \
  }                                                                                                 \
  int quorvane_mesh_iterator_##prefix##_next(quorvane_mesh_iterator_t *it) { return qv::iterator_next(it); } \
  int quorvane_mesh_iterator_##prefix##_get(quorvane_mesh_iterator_t *it) { return qv::iterator_get(it); } \
  void quorvane_mesh_iterator_##prefix##_delete(quorvane_mesh_iterator_t *it) { qv::iterator_delete(it); }

QV_ITERATOR_FUNCTIONS_(triangle_using_edge_with_tag, qv::kTriangleUsingEdge)
QV_ITERATOR_FUNCTIONS_(tetra_using_edge_with_tag, qv::kTetraUsingEdge)
QV_ITERATOR_FUNCTIONS_(tetra_using_triangle_with_tag, qv::kTetraUsingTriangle)
#undef QV_ITERATOR_FUNCTIONS_

}  // extern "C"
