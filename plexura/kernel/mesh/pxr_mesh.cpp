// The internal surface mesh: lifecycle, table growth, entity accessors,
// callbacks and the two message emitters.

#include "plexura/kernel/mesh/pxr_mesh.h"

#include <algorithm>
#include <cstring>

#include "common/support/qv_memory.h"
#include "core/port/core_session_port.h"
#include "quorvane/status.h"

namespace {

// Owns the memory of the mesh tables and writes the fields of single entities. Vertex, edge,
// element and location tables change capacity through resize_table; the reserve functions first
// work out a target with grown_or_zero, where 0 means the table already fits. Vertices, edges and
// elements own small heap lists, so a slot must release them before it is cut off or its table is
// freed. Growth may move a table, so a reference to an entity must be fetched again after a resize
// or reserve. Messages and callbacks pass through the session base that pxr_mesh_new creates and
// pxr_mesh_delete destroys.
constexpr char kPlainSender[] = "PLEXura";
constexpr char kDataSender[] = "Plexura";
constexpr int kPlexuraBand = 3000000;

// These adapters give resize_table and pxr_mesh_delete one call shape for the entity kinds that
// own lists.
void release_vertex(pxr_vertex &v) { pxr_mesh_free_vertex_locations(&v); }
void release_edge(pxr_edge &e) { pxr_mesh_free_edge_locations(&e); }
void release_element(pxr_element &e) { pxr_mesh_free_element_locations(&e); }
// Location entries have no list of their own to release, so their tables shrink with this empty
// step.
template <class T>
void release_nothing(T &) {}

// Resizes a table to exactly n slots (0 or the current capacity: nothing).
// New slots are zeroed; slots cut off release their lists first and the
// count follows the capacity down.
template <class T, class Release>
int resize_table(T **table, int *count, int *capacity, int n, Release release) {
  // Zero means "leave alone", so a table cannot be emptied by asking for 0 slots; its block stays
  // until the mesh is deleted.
  if (n == 0 || n == *capacity) return 0;
  if (n < 0) return -1;
  // Must run before the reallocation, which discards the tail and with it the last pointers to
  // those lists. Release also nulls the pointers, so a slot that stays after a failed reallocation
  // is not freed twice.
  for (int i = n; i < *capacity; ++i) release((*table)[i]);
  T *block = qv::realloc_array(*table, n);
  // Table and capacity are stored after this test, so on failure they still describe the old
  // block.
  if (!block) return QUORVANE_STATUS_NOMEM;
  // pxr_mesh_delete walks the full capacity, not the count, so unused slots need null list
  // pointers rather than leftover bytes.
  if (n > *capacity)
    std::memset(static_cast<void *>(block + *capacity), 0,
                sizeof(T) * static_cast<std::size_t>(n - *capacity));
  *table = block;
  *capacity = n;
  // Shrinking 20 slots holding 15 items to 10 leaves a count of 10; growing never raises the
  // count.
  if (*count > n) *count = n;
  return 0;
}

// Turns "room for more" into a capacity for resize_table: 0 when nothing need change, -1 when the
// need is beyond the limit. With count 118, capacity 120 and more 5, the need is 123 and the
// result 132.
int grown_or_zero(int count, int capacity, int more) {
  // Summed in 64 bits, since two large ints could overflow before the limit is tested.
  const long long needed = static_cast<long long>(count) + more;
  if (more <= 0 || needed <= capacity) return 0;
  if (needed > 0x7ffffff0) return -1;
  return pxr_mesh_grown_capacity(capacity, static_cast<int>(needed));
}

// The map's values are owned records, and each record owns its grid, so the grid goes first, then
// the record, then the map.
void release_face_records(pxr_face_map *map) {
  if (!map) return;
  // Keys and values run in parallel from position 1, so the last entry sits at count itself.
  for (int k = 1; k <= map->keys->count; ++k) {
    pxr_face_record *record = map->values[k];
    // A key may be present with no record behind it.
    if (!record) continue;
    pxr_uv_grid_free(record->uv_grid);
    quorvane_free(record);
  }
  pxr_map_free(map);
}

}  // namespace

// Growing by a margin keeps repeated single additions from reallocating each time. From 0 slots a
// need of 1 gives 11, from 50 a need of 100 gives 100, and from 200 a need of 201 gives 220.
int pxr_mesh_grown_capacity(int capacity, int needed) {
  if (capacity >= needed) return capacity;
  // Ten per cent of 120 is 12, so the step does not drop where the fixed 11 ends.
  const long long step = capacity < 120 ? 11 : capacity / 10;
  const long long grown = std::max<long long>(needed, capacity + step);
  // The clamp can return less than needed if the need itself is above the limit; grown_or_zero
  // refuses such requests beforehand.
  return grown > 0x7ffffff0 ? 0x7ffffff0 : static_cast<int>(grown);
}

// Returns null if the context is null or any part cannot be made. Fields not set here must start
// as zero, because the table functions read counts, capacities and pointers straight away. The
// context is borrowed and must outlive the mesh.
pxr_mesh *pxr_mesh_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  auto *mesh = qv::alloc_array<pxr_mesh>(1);
  if (!mesh) return nullptr;
  mesh->context = context;
  mesh->face_records = pxr_map_new<qv::pointer_key, pxr_face_record *>(20, 20);
  mesh->base = qv::create<qv::session_base>(qv::kCoreSessionPort, context, kDataSender);
  // Either one may have failed, so the cleanup hands over both and then frees the mesh itself.
  if (!mesh->face_records || !mesh->base) {
    qv::destroy(mesh->base);
    pxr_map_free(mesh->face_records);
    quorvane_free(mesh);
    return nullptr;
  }
  // pxr_mesh_message_data adds these offsets to its codes; pxr_mesh_message does not use them.
  mesh->message_band_positive = kPlexuraBand;
  mesh->message_band_negative = kPlexuraBand;
  mesh->quality_factor = 0.6;
  mesh->element_order = 1;
  return mesh;
}

// Frees what the mesh owns; the context, tag system and closed_pieces are borrowed and stay
// untouched.
void pxr_mesh_delete(pxr_mesh *mesh) {
  if (!mesh) return;
  // Loops to the capacity because slots past the count can still own lists, for instance after
  // pxr_mesh_set_vertex_count with 0.
  for (int i = 0; i < mesh->vertex_capacity; ++i) release_vertex(mesh->vertices[i]);
  for (int i = 0; i < mesh->edge_capacity; ++i) release_edge(mesh->edges[i]);
  for (int i = 0; i < mesh->element_capacity; ++i) release_element(mesh->elements[i]);
  quorvane_free(mesh->vertices);
  quorvane_free(mesh->edges);
  quorvane_free(mesh->elements);
  quorvane_free(mesh->output_vertex_ids);
  quorvane_free(mesh->output_triangle_numbers);
  quorvane_free(mesh->output_quadrangle_numbers);
  quorvane_free(mesh->output_edge_numbers);
  quorvane_free(mesh->vertex_locations);
  quorvane_free(mesh->edge_locations);
  quorvane_free(mesh->element_locations);
  for (pxr_multimap *map :
       {mesh->vertex_edges, mesh->vertex_elements, mesh->node_elements, mesh->periodic_vertices,
        mesh->periodic_edges, mesh->periodic_elements, mesh->element_classes})
    pxr_multimap_free(map);
  pxr_key_hash_free(mesh->off_geometry_vertices);
  pxr_int_stack_free(mesh->invalid_jacobian_elements);
  pxr_key_hash_free(mesh->pair_hash);
  pxr_key_hash_free(mesh->int_set);
  pxr_xyz_grid_free(mesh->uniform_grid);
  // Face records need their own routine, as freeing just the map would lose the records and their
  // grids.
  pxr_mesh_free_face_records(mesh);
  quorvane_free(mesh->intersecting_faces);
  quorvane_free(mesh->intersecting_edges);
  qv::destroy(mesh->base);
  quorvane_free(mesh);
}

void pxr_mesh_free_face_records(pxr_mesh *mesh) {
  if (!mesh || !mesh->face_records) return;
  release_face_records(mesh->face_records);
  // Cleared so that a pass may free the records early and pxr_mesh_delete can still call this
  // again.
  mesh->face_records = nullptr;
}

// ---------------------------------------------------------------------------
// Sizes and growth

int pxr_mesh_resize(pxr_mesh *mesh, int vertex_capacity, int edge_capacity, int element_capacity) {
  // The tables are resized in turn and the first failure stops the rest; tables already resized
  // keep their new capacity.
  int status = resize_table(&mesh->vertices, &mesh->vertex_count, &mesh->vertex_capacity, vertex_capacity,
                            release_vertex);
  if (status == 0)
    status = resize_table(&mesh->edges, &mesh->edge_count, &mesh->edge_capacity, edge_capacity, release_edge);
  if (status == 0)
    status = resize_table(&mesh->elements, &mesh->element_count, &mesh->element_capacity, element_capacity,
                          release_element);
  return status;
}

int pxr_mesh_reserve(pxr_mesh *mesh, int more_vertices, int more_edges, int more_elements) {
  const int v = grown_or_zero(mesh->vertex_count, mesh->vertex_capacity, more_vertices);
  const int e = grown_or_zero(mesh->edge_count, mesh->edge_capacity, more_edges);
  const int t = grown_or_zero(mesh->element_count, mesh->element_capacity, more_elements);
  // All three targets are known before any table is touched, so an oversized request changes
  // nothing.
  if (v < 0 || e < 0 || t < 0) return QUORVANE_STATUS_NOMEM;
  return pxr_mesh_resize(mesh, v, e, t);
}

// Sets capacity as well as count to exactly n, except that 0 keeps the block and lowers the count
// alone. Slots kept that way still hold their old contents, which reappear if the count is raised
// again.
int pxr_mesh_set_vertex_count(pxr_mesh *mesh, int n) {
  if (n < 0) return -1;
  const int status =
      resize_table(&mesh->vertices, &mesh->vertex_count, &mesh->vertex_capacity, n, release_vertex);
  // resize_table can lower the count but not raise it, so growth needs this assignment.
  if (status == 0) mesh->vertex_count = n;
  return status;
}

int pxr_mesh_set_edge_count(pxr_mesh *mesh, int n) {
  if (n < 0) return -1;
  const int status = resize_table(&mesh->edges, &mesh->edge_count, &mesh->edge_capacity, n, release_edge);
  if (status == 0) mesh->edge_count = n;
  return status;
}

int pxr_mesh_set_element_count(pxr_mesh *mesh, int n) {
  if (n < 0) return -1;
  const int status =
      resize_table(&mesh->elements, &mesh->element_count, &mesh->element_capacity, n, release_element);
  if (status == 0) mesh->element_count = n;
  return status;
}

// Entities refer to locations by index, so their lists stay valid when a pool moves. Before a pool
// is shrunk, indices beyond the new end must be out of use.
int pxr_mesh_resize_locations(pxr_mesh *mesh, int vertex_capacity, int edge_capacity, int element_capacity) {
  int status =
      resize_table(&mesh->vertex_locations, &mesh->vertex_location_count, &mesh->vertex_location_capacity,
                   vertex_capacity, release_nothing<pxr_vertex_location>);
  if (status == 0)
    status = resize_table(&mesh->edge_locations, &mesh->edge_location_count, &mesh->edge_location_capacity,
                          edge_capacity, release_nothing<pxr_edge_location>);
  if (status == 0)
    status = resize_table(&mesh->element_locations, &mesh->element_location_count,
                          &mesh->element_location_capacity, element_capacity,
                          release_nothing<pxr_element_location>);
  return status;
}

int pxr_mesh_reserve_locations(pxr_mesh *mesh, int more_vertex_locations, int more_edge_locations,
                               int more_element_locations) {
  const int v =
      grown_or_zero(mesh->vertex_location_count, mesh->vertex_location_capacity, more_vertex_locations);
  const int e = grown_or_zero(mesh->edge_location_count, mesh->edge_location_capacity, more_edge_locations);
  const int t =
      grown_or_zero(mesh->element_location_count, mesh->element_location_capacity, more_element_locations);
  if (v < 0 || e < 0 || t < 0) return QUORVANE_STATUS_NOMEM;
  return pxr_mesh_resize_locations(mesh, v, e, t);
}

// Makes room for one vertex and, unless vertex_only is set, four elements. No count moves and no
// slot is handed out: out_index receives 0, which is not a valid 1-based index.
int pxr_mesh_reserve_vertex(pxr_mesh *mesh, int, int *out_index, int vertex_only) {
  if (out_index) *out_index = 0;
  return pxr_mesh_reserve(mesh, 1, 0, vertex_only ? 0 : 4);
}

// ---------------------------------------------------------------------------
// Entity accessors

namespace {

// The level fills the two lowest bits for vertices, edges and elements alike, so one helper serves
// them all. Flags 0x0A with level 3 become 0x0B; a level above 3 is cut to its two low bits, so 4
// stores 0.
std::uint8_t with_level(std::uint8_t flags, int level) {
  return static_cast<std::uint8_t>((flags & ~3u) | (static_cast<unsigned>(level) & 3u));
}
// Keeps the higher level: flags 0x0A hold level 2, so level 1 leaves them alone and level 3 gives
// 0x0B.
std::uint8_t raised_level(std::uint8_t flags, int level) {
  return (flags & 3u) < (static_cast<unsigned>(level) & 3u) ? with_level(flags, level) : flags;
}

}  // namespace

int pxr_mesh_set_tag_system(pxr_mesh *mesh, quorvane_tag_system_t *tag_system) {
  mesh->tag_system = tag_system;
  return 0;
}

int pxr_mesh_get_tag_system(pxr_mesh *mesh, quorvane_tag_system_t **out) {
  if (!mesh || !out) return -1;
  *out = mesh->tag_system;
  return 0;
}

// Moves the point alone; the vertex's locations keep their parameters and the mesh's bounding box
// is not recomputed.
int pxr_mesh_vertex_set_xyz(pxr_mesh *mesh, int i, const double xyz[3]) {
  std::memcpy(pxr_mesh_vertex(mesh, i).xyz, xyz, sizeof(double) * 3);
  return 0;
}

int pxr_mesh_vertex_set_tag(pxr_mesh *mesh, int i, int tag) {
  pxr_mesh_vertex(mesh, i).tag = tag;
  return 0;
}

int pxr_mesh_vertex_set_required_level(pxr_mesh *mesh, int i, int level) {
  pxr_vertex &v = pxr_mesh_vertex(mesh, i);
  v.flags = with_level(v.flags, level);
  return 0;
}

int pxr_mesh_vertex_raise_required_level(pxr_mesh *mesh, int i, int level) {
  pxr_vertex &v = pxr_mesh_vertex(mesh, i);
  v.flags = raised_level(v.flags, level);
  return 0;
}

int pxr_mesh_vertex_set_free_end(pxr_mesh *mesh, int i, int flag) {
  pxr_vertex &v = pxr_mesh_vertex(mesh, i);
  v.flags = static_cast<std::uint8_t>(flag ? v.flags | kPxrVertexFreeEnd : v.flags & ~kPxrVertexFreeEnd);
  return 0;
}

int pxr_mesh_vertex_set_periodic_id(pxr_mesh *mesh, int i, int id) {
  pxr_mesh_vertex(mesh, i).periodic_id = id;
  // The maximum only rises. If the vertex holding id 9 is given id 2, it stays 9, so treat it as
  // an upper bound; max + 1 is still unused.
  mesh->max_vertex_periodic_id = std::max(mesh->max_vertex_periodic_id, id);
  return 0;
}

// The vertex_edges map is not updated here, so a map built earlier still reflects the old ends.
int pxr_mesh_edge_set_vertices(pxr_mesh *mesh, int i, const int two_ids[2]) {
  pxr_edge &e = pxr_mesh_edge(mesh, i);
  e.vertices[0] = two_ids[0];
  e.vertices[1] = two_ids[1];
  return 0;
}

int pxr_mesh_edge_set_tag(pxr_mesh *mesh, int i, int tag) {
  pxr_mesh_edge(mesh, i).tag = tag;
  return 0;
}

int pxr_mesh_edge_set_required_level(pxr_mesh *mesh, int i, int level) {
  pxr_edge &e = pxr_mesh_edge(mesh, i);
  e.flags = with_level(e.flags, level);
  return 0;
}

int pxr_mesh_edge_raise_required_level(pxr_mesh *mesh, int i, int level) {
  pxr_edge &e = pxr_mesh_edge(mesh, i);
  e.flags = raised_level(e.flags, level);
  return 0;
}

int pxr_mesh_edge_set_periodic_id(pxr_mesh *mesh, int i, int id) {
  pxr_mesh_edge(mesh, i).periodic_id = id;
  mesh->max_edge_periodic_id = std::max(mesh->max_edge_periodic_id, id);
  return 0;
}

int pxr_mesh_element_set_tag(pxr_mesh *mesh, int i, int tag) {
  pxr_mesh_element(mesh, i).tag = tag;
  return 0;
}

int pxr_mesh_element_set_vertices(pxr_mesh *mesh, int i, int count, const int *ids) {
  pxr_element &e = pxr_mesh_element(mesh, i);
  e.corner_count = static_cast<std::uint8_t>(count);
  // Corners fill slots 0 to 3, leaving the second-order nodes from slot 4 on untouched. With three
  // corners, slot 3 keeps its former value, so readers must go by corner_count.
  for (int k = 0; k < count && k < 4; ++k) e.nodes[k] = ids[k];
  return 0;
}

int pxr_mesh_element_set_required_level(pxr_mesh *mesh, int i, int level) {
  pxr_element &e = pxr_mesh_element(mesh, i);
  e.flags = with_level(e.flags, level);
  return 0;
}

int pxr_mesh_element_raise_required_level(pxr_mesh *mesh, int i, int level) {
  pxr_element &e = pxr_mesh_element(mesh, i);
  e.flags = raised_level(e.flags, level);
  return 0;
}

int pxr_mesh_element_set_periodic_id(pxr_mesh *mesh, int i, int id) {
  pxr_mesh_element(mesh, i).periodic_id = id;
  mesh->max_element_periodic_id = std::max(mesh->max_element_periodic_id, id);
  return 0;
}

// ---------------------------------------------------------------------------
// Entity housekeeping

int pxr_mesh_copy_vertex(pxr_mesh *mesh, int from, int to) {
  if (from == to) return 0;
  pxr_vertex &source = pxr_mesh_vertex(mesh, from);
  pxr_vertex &target = pxr_mesh_vertex(mesh, to);
  std::int32_t *list = nullptr;
  if (source.location_capacity > 0) {
    list = qv::alloc_array<std::int32_t>(source.location_capacity);
    // The new list is allocated before the target's old one is freed, so running out of memory
    // leaves the target intact.
    if (!list) return QUORVANE_STATUS_NOMEM;
    std::memcpy(list, source.locations,
                sizeof(std::int32_t) * static_cast<std::size_t>(source.location_count));
  }
  quorvane_free(target.locations);
  std::memcpy(target.xyz, source.xyz, sizeof target.xyz);
  target.locations = list;
  target.location_capacity = source.location_capacity;
  target.location_count = source.location_count;
  return 0;
}

// These three overwrite the slot without freeing its lists, so the lists must first be freed or
// handed to another slot.
void pxr_mesh_clear_vertex(pxr_mesh *mesh, int i) { pxr_mesh_vertex(mesh, i) = pxr_vertex{}; }
void pxr_mesh_clear_edge(pxr_mesh *mesh, int i) { pxr_mesh_edge(mesh, i) = pxr_edge{}; }
void pxr_mesh_clear_element(pxr_mesh *mesh, int i) { pxr_mesh_element(mesh, i) = pxr_element{}; }

// Resetting pointer and counts together leaves an empty list that can be grown again.
void pxr_mesh_free_vertex_locations(pxr_vertex *vertex) {
  if (!vertex) return;
  quorvane_free(vertex->locations);
  vertex->locations = nullptr;
  vertex->location_count = vertex->location_capacity = 0;
}

void pxr_mesh_free_edge_locations(pxr_edge *edge) {
  if (!edge) return;
  quorvane_free(edge->locations);
  quorvane_free(edge->group_sizes);
  edge->locations = nullptr;
  edge->group_sizes = nullptr;
  edge->location_count = edge->location_capacity = 0;
  edge->own_location_count = 0;
  edge->group_count = edge->group_capacity = 0;
}

void pxr_mesh_free_element_locations(pxr_element *element) {
  if (!element) return;
  quorvane_free(element->locations);
  element->locations = nullptr;
  element->location_count = element->location_capacity = 0;
  element->own_location_count = 0;
}

namespace {

// Sets a list's capacity exactly (0 or the current one: nothing); the count
// follows a shorter capacity down.
int resize_list(std::int32_t **list, std::int32_t *count, std::int32_t *capacity, int n) {
  // As with tables, 0 does not free the list; the free functions above do that.
  if (n == 0 || n == *capacity) return 0;
  if (n < 0) return -1;
  std::int32_t *block = qv::realloc_array(*list, n);
  if (!block) return QUORVANE_STATUS_NOMEM;
  if (n > *capacity) std::fill(block + *capacity, block + n, 0);
  *list = block;
  *capacity = n;
  if (count && *count > n) *count = n;
  return 0;
}

}  // namespace

int pxr_mesh_resize_vertex_locations(pxr_vertex *vertex, int capacity) {
  return resize_list(&vertex->locations, &vertex->location_count, &vertex->location_capacity, capacity);
}

int pxr_mesh_resize_element_locations(pxr_element *element, int capacity) {
  const int status =
      resize_list(&element->locations, &element->location_count, &element->location_capacity, capacity);
  // Own entries come first in the list, so after a cut their number may not exceed what is left.
  // When the resize fails the count is unchanged and this has no effect.
  element->own_location_count = std::min(element->own_location_count, element->location_count);
  return status;
}

int pxr_mesh_resize_edge_lists(pxr_edge *edge, int location_capacity, int group_capacity) {
  int status =
      resize_list(&edge->locations, &edge->location_count, &edge->location_capacity, location_capacity);
  edge->own_location_count = std::min(edge->own_location_count, edge->location_count);
  // The group list is tried second; if it fails, the location list keeps its new capacity.
  if (status == 0)
    status = resize_list(&edge->group_sizes, &edge->group_count, &edge->group_capacity, group_capacity);
  return status;
}

// Marks where each list ends now, so that later additions can be told apart. An element with 2
// locations here and 1 added afterwards has own count 2 and total 3.
void pxr_mesh_snapshot_own_locations(pxr_mesh *mesh) {
  for (int i = 0; i < mesh->element_count; ++i)
    mesh->elements[i].own_location_count = mesh->elements[i].location_count;
  for (int i = 0; i < mesh->edge_count; ++i)
    mesh->edges[i].own_location_count = mesh->edges[i].location_count;
}

int pxr_mesh_element_reserve_locations(pxr_element *element, int n) {
  if (n == 0 || element->location_capacity >= element->location_count + n) return 0;
  // With capacity 4, count 3 and n 2, five slots are needed and the list grows to 6, one to spare.
  return pxr_mesh_resize_element_locations(element, element->location_count + n + 1);
}

int pxr_mesh_vertex_reserve_location(pxr_vertex *vertex) {
  if (vertex->location_count < vertex->location_capacity) return 0;
  // An empty list gets 2 slots; the result is never 0, which resize_list would take as "leave
  // alone".
  return pxr_mesh_resize_vertex_locations(vertex, vertex->location_count + 2);
}

// ---------------------------------------------------------------------------
// Callbacks and messages

int pxr_mesh_set_interrupt_callback(pxr_mesh *mesh, quorvane_interrupt_callback_t fn, void *user_data) {
  if (!mesh) return -1;
  // The cast is for storage; the function must be cast back to its real type before it is called.
  mesh->base->set_interrupt_callback(reinterpret_cast<qv::generic_callback>(fn), user_data);
  return 0;
}

int pxr_mesh_set_message_callback(pxr_mesh *mesh, quorvane_message_callback_t fn, void *user_data) {
  if (!mesh) return -1;
  mesh->base->set_message_callback(reinterpret_cast<qv::generic_callback>(fn), user_data);
  return 0;
}

int pxr_mesh_message(pxr_mesh *mesh, int code, const char *text) {
  if (!mesh || !text) return -1;
  return mesh->base->send_uncut(kPlainSender, code, text);
}

int pxr_mesh_message_data(pxr_mesh *mesh, int code, const int *ints, int int_count, const double *reals,
                          int real_count, const char *text) {
  if (!mesh || !text) return -1;
  // Added in 64 bits so a code near the int limit is caught by the range test below instead of
  // overflowing. Code 12 with the default band is sent as 3000012.
  const long long shifted =
      static_cast<long long>(code) + (code >= 0 ? mesh->message_band_positive : mesh->message_band_negative);
  // A code that does not fit is refused before anything is sent.
  if (shifted > 0x7fffffff || shifted < -0x7fffffff) return -1;
  return mesh->base->send_uncut(kDataSender, static_cast<int>(shifted), text, ints, int_count, reals, real_count);
}
