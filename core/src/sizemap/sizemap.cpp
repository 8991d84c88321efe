// Size-map objects: creation by parent kind, evaluation at mesh vertices,
// the per-vertex store in memory, copies and sampling of a field of space.

#include <climits>
#include <cmath>

#include "core/src/mesh/mesh_internal.h"
#include "quorvane/grid.h"
#include "common/support/qv_memory.h"
#include "common/support/qv_metric.h"
#include "core/src/sizemap/sizemap_internal.h"

namespace qv {

namespace {

// Stamps of a store's state. live_store accepts a store only while its stamp equals kStoreLive,
// and sizemap_store_release overwrites the stamp before freeing the record.
constexpr int kStoreLive = 123567;
constexpr int kStoreReleased = -123566;

enum class ParentKind { none, mesh, cad, context };

// The parent a type takes; types outside 1..14 take none.
ParentKind parent_kind(int type) {
  // The range test must precede the shift, since shifting by a negative or too large amount is
  // undefined.
  if (type < 1 || type > 14) return ParentKind::none;
  // Each type owns one bit, and the three masks are disjoint and together cover 1..14. Type 4
  // gives 0x10, which is in 0x6110, so its parent is a mesh; type 7 gives 0x80, which is in 0x280,
  // so its parent is a context. A new type needs its bit in exactly one mask and a wider range
  // test.
  const unsigned mask = 1u << type;
  if (mask & 0x6110u) return ParentKind::mesh;
  if (mask & 0x1c6eu) return ParentKind::cad;
  if (mask & 0x280u) return ParentKind::context;
  return ParentKind::none;
}

// Order matters: attached objects go first, while the map and its user data still exist, then the
// user data, then the record. It also cleans up after a failed quorvane_sizemap_new, where
// delete_function is not yet set, so the caller's user data is left alone.
void sizemap_destroy(void *object) {
  auto *map = static_cast<quorvane_sizemap_t *>(object);
  if (map->attached) attached_list_destroy_all(map->attached);
  if (map->delete_function && map->user_data) map->delete_function(map->user_data);
  quorvane_free(map);
}

// Turns the untyped user data into a store, or null when the store, its width or the vertex does
// not fit. Vertices count from 1, so 0 and vertex_count + 1 are both refused.
auto *live_store(void *user_data, int vertex, int values_per_vertex) {
  auto *store = static_cast<sizemap_in_memory_store *>(user_data);
  const bool usable = store && store->stamp == kStoreLive && store->values_per_vertex == values_per_vertex &&
                      vertex >= 1 && vertex <= store->vertex_count;
  return usable ? store : nullptr;
}

// Reads K values; a refused vertex reads as zeros.
template <int K>
int store_get(int vertex, double *values, void *user_data) {
  if (!values) return QUORVANE_STATUS_ERROR;
  auto *store = live_store(user_data, vertex, K);
  // Vertex v starts at (v - 1) * K: with K = 6, vertex 3 reads entries 12 to 17. The product is
  // formed in long long because it can exceed an int on a large mesh.
  for (int c = 0; c < K; ++c)
    values[c] = store ? store->values[static_cast<long long>(vertex - 1) * K + c] : 0.0;
  return store ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR;
}

// Writes K values at the place store_get reads them from. A refused vertex or null values changes
// nothing in the store.
template <int K>
int store_set(int vertex, const double *values, void *user_data) {
  auto *store = live_store(user_data, vertex, K);
  if (!store || !values) return QUORVANE_STATUS_ERROR;
  for (int c = 0; c < K; ++c) store->values[static_cast<long long>(vertex - 1) * K + c] = values[c];
  return QUORVANE_STATUS_OK;
}

void message(quorvane_context_t *context, int code, const char *text) {
  quorvane_context_send_message(context, code, text);
}

// What a sampled map evaluates: the source map of space at the vertices of
// the mesh.
struct sizemap_mesh_sampler {
  // The record owns neither the mesh nor the source; freeing it leaves both alone, so both must
  // stay alive as long as the sampled map is evaluated.
  quorvane_mesh_t *mesh;
  // Taken once when the map is made; vertices the mesh gains later are refused by sampler_get.
  int vertex_count;
  quorvane_sizemap_t *source;
};

// Evaluates on demand: looks up the vertex's coordinates, then asks the source map at that point,
// so nothing is cached and changes in the source or the coordinates show up at the next call. On
// an error callers must go by the status, since values may be partly or wholly unwritten.
int sampler_get(int vertex, double *values, void *user_data) {
  if (!values) return QUORVANE_STATUS_ERROR;
  auto *sampler = static_cast<sizemap_mesh_sampler *>(user_data);
  double xyz[3];
  if (vertex < 1 || vertex > sampler->vertex_count) {
    values[0] = 0.0;
    return QUORVANE_STATUS_ERROR;
  }
  if (quorvane_mesh_get_vertex_coordinates(sampler->mesh, vertex, xyz) != QUORVANE_STATUS_OK)
    return QUORVANE_STATUS_ERROR;
  return sizemap_eval_point(sampler->source, xyz, values);
}

void plain_free(void *block) { quorvane_free(block); }

// Vertices along an axis of extent `extent` with step h; 0 when the count
// does not fit an int.
int grid_count(double extent, double h) {
  const double q = extent / h;
  // Written as a negated comparison so that a NaN quotient is caught along with one that is too
  // large; converting either to int would be undefined.
  if (!(q < static_cast<double>(INT_MAX))) return 0;
  // The quotient is truncated, and anything below 1, including a zero or negative extent, still
  // gives 1: extent 5 with h = 2 gives 2, extent 0 gives 1.
  return q >= 1.0 ? static_cast<int>(q) : 1;
}

}  // namespace

// Doubles as the test for types that can be stored per vertex: 0 means the type has no such store,
// and the in-memory constructors refuse it.
int sizemap_values_per_vertex(int type) {
  return type == QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX     ? 1
         : type == QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX ? metric::kValues
                                                           : 0;
}

sizemap_in_memory_store *sizemap_store_new(int vertex_count, int values_per_vertex) {
  auto *store = alloc_array<sizemap_in_memory_store>(1);
  if (!store) return nullptr;
  store->values = alloc_array<double>(static_cast<long long>(vertex_count) * values_per_vertex);
  // A negative count and a failed allocation share one way out, which frees whatever was obtained.
  // The caller gets a complete store or null.
  if (vertex_count < 0 || !store->values) {
    quorvane_free(store->values);
    quorvane_free(store);
    return nullptr;
  }
  store->vertex_count = vertex_count;
  store->values_per_vertex = values_per_vertex;
  store->stamp = kStoreLive;
  return store;
}

// Has the signature of a delete function, so the map can run it on its user data. It does not test
// for null; sizemap_destroy skips the call when user data is null.
void sizemap_store_release(void *user_data) {
  auto *store = static_cast<sizemap_in_memory_store *>(user_data);
  quorvane_free(store->values);
  store->stamp = kStoreReleased;
  quorvane_free(store);
}

// Any type other than the iso one gets the wide getter, so callers screen the type with
// sizemap_values_per_vertex first.
quorvane_sizemap_fn sizemap_store_getter(int type) {
  return type == QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX
             ? as_sizemap_fn(&store_get<1>)
             : as_sizemap_fn(&store_get<metric::kValues>);
}

sizemap_set_fn sizemap_store_setter(int type) {
  return type == QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX ? &store_set<1> : &store_set<metric::kValues>;
}

// The map keeps its callback under one general function type, and it must be called through the
// type it was defined with. Callers therefore check that the map is of a mesh-vertex type before
// coming here; sizemap_eval_point likewise needs a map of space.
int sizemap_eval_vertex(quorvane_sizemap_t *map, int vertex, double *values) {
  return reinterpret_cast<quorvane_sizemap_mesh_vertex_fn>(map->function)(vertex, values, map->user_data);
}

int sizemap_eval_point(quorvane_sizemap_t *map, const double xyz[3], double *values) {
  return reinterpret_cast<quorvane_sizemap_3d_fn>(map->function)(xyz, values, map->user_data);
}

// Takes over the store in every case: on success the map releases it when destroyed, on failure it
// is released here, so callers must not touch it after a null result.
quorvane_sizemap_t *sizemap_new_on_store(quorvane_mesh_t *mesh, int type, sizemap_in_memory_store *store,
                                         bool writable) {
  quorvane_sizemap_t *map = quorvane_sizemap_new(mesh, type, sizemap_store_getter(type), store);
  if (!map) {
    sizemap_store_release(store);
    return nullptr;
  }
  // Set only after creation succeeded. Until then the map has no delete function, which is why the
  // failure branch above can release the store without it being freed twice.
  quorvane_sizemap_set_delete_function(map, sizemap_store_release);
  if (writable) map->set_function = sizemap_store_setter(type);
  return map;
}

}  // namespace qv

extern "C" {

quorvane_sizemap_t *quorvane_sizemap_new(void *parent, int type, quorvane_sizemap_fn function, void *user_data) {
  if (!parent || !function) return nullptr;
  auto *map = qv::alloc_array<quorvane_sizemap_t>(1);
  if (!map) return nullptr;
  quorvane_context_t *context = nullptr;
  int status = QUORVANE_STATUS_ERROR;
  // The type alone decides how the untyped parent pointer is cast, so a parent that does not match
  // the type is not detected. A type without a parent kind leaves status at error and creation
  // fails.
  switch (qv::parent_kind(type)) {
    case qv::ParentKind::mesh:
      map->parent_mesh = static_cast<quorvane_mesh_t *>(parent);
      status = quorvane_mesh_get_context(map->parent_mesh, &context);
      break;
    case qv::ParentKind::cad:
      map->parent_cad = static_cast<quorvane_cad_t *>(parent);
      status = quorvane_cad_get_context(map->parent_cad, &context);
      break;
    case qv::ParentKind::context:
      context = static_cast<quorvane_context_t *>(parent);
      status = QUORVANE_STATUS_OK;
      break;
    case qv::ParentKind::none:
      break;
  }
  if (status == QUORVANE_STATUS_OK && context) map->attached = qv::attached_list_create();
  // One test covers an unknown type, a parent without a context and a failed list creation. It
  // reads attached even when nothing was assigned, so it relies on the new record starting out
  // zeroed.
  if (!map->attached) {
    qv::sizemap_destroy(map);
    return nullptr;
  }
  map->context = context;
  map->type = type;
  map->function = function;
  map->user_data = user_data;
  // A map the context cannot hold still works; its owner deletes it.
  quorvane_context_attach_object(context, map, qv::sizemap_destroy);
  return map;
}

// Null is accepted, which lets failure paths pass on a map that was never made.
void quorvane_sizemap_delete(quorvane_sizemap_t *map) {
  if (!map) return;
  quorvane_context_delete_attached_object(map->context, map);
  qv::sizemap_destroy(map);
}

// The function runs on the user data when the map is destroyed, provided the user data is not
// null. Setting it hands the user data over to the map.
quorvane_status_t quorvane_sizemap_set_delete_function(quorvane_sizemap_t *map, quorvane_cad_delete_fn fn) {
  if (!map) return QUORVANE_STATUS_ERROR;
  map->delete_function = fn;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_sizemap_attach_object(quorvane_sizemap_t *map, void *object,
                                                 quorvane_destructor_t destructor) {
  if (!map) return QUORVANE_STATUS_ERROR;
  return qv::attached_list_attach(map->attached, object, destructor);
}

quorvane_status_t quorvane_sizemap_get_type(quorvane_sizemap_t *map, int *type) {
  if (!map || !type) return QUORVANE_STATUS_ERROR;
  *type = map->type;
  return QUORVANE_STATUS_OK;
}

// Succeeds with a null mesh when the map's parent is of another kind, so callers must test the
// pointer as well as the status.
quorvane_status_t quorvane_sizemap_get_parent_mesh(quorvane_sizemap_t *map, quorvane_mesh_t **mesh) {
  if (!map || !mesh) return QUORVANE_STATUS_ERROR;
  *mesh = map->parent_mesh;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_sizemap_get_parent_cad(quorvane_sizemap_t *map, quorvane_cad_t **cad) {
  if (!map || !cad) return QUORVANE_STATUS_ERROR;
  *cad = map->parent_cad;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_sizemap_get_function(quorvane_sizemap_t *map, quorvane_sizemap_fn *fn) {
  if (!map || !fn) return QUORVANE_STATUS_ERROR;
  *fn = map->function;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_sizemap_get_user_data(quorvane_sizemap_t *map, void **user_data) {
  if (!map || !user_data) return QUORVANE_STATUS_ERROR;
  *user_data = map->user_data;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_sizemap_iso_mesh_vertex_get_size(quorvane_sizemap_t *map, int vertex, double *size) {
  // The type test guards the callback cast in sizemap_eval_vertex and ensures that one double is
  // enough room for the result.
  if (!map || !size || map->type != QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX) return QUORVANE_STATUS_ERROR;
  return qv::sizemap_eval_vertex(map, vertex, size);
}

quorvane_status_t quorvane_sizemap_aniso_mesh_vertex_get_metric(quorvane_sizemap_t *map, int vertex,
                                                                double metric[6]) {
  if (!map || !metric || map->type != QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX) return QUORVANE_STATUS_ERROR;
  return qv::sizemap_eval_vertex(map, vertex, metric);
}

quorvane_status_t quorvane_sizemap_iso_mesh_vertex_set_size(quorvane_sizemap_t *map, int vertex,
                                                            const double *size) {
  if (!map || !size || map->type != QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX) return QUORVANE_STATUS_ERROR;
  // A setter exists only on maps built as writable over a store; a map made from a caller's
  // function or by sampling has none and is refused with a message.
  if (!map->set_function) {
    qv::message(map->context, QUORVANE_STATUS_ERROR, "sizemap:iso_mesh_vertex_set_size : Error setting size.\n");
    return QUORVANE_STATUS_ERROR;
  }
  return map->set_function(vertex, size, map->user_data);
}

quorvane_status_t quorvane_sizemap_aniso_mesh_vertex_set_metric(quorvane_sizemap_t *map, int vertex,
                                                                const double metric[6]) {
  if (!map || !metric || map->type != QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX) return QUORVANE_STATUS_ERROR;
  if (!map->set_function) {
    qv::message(map->context, QUORVANE_STATUS_ERROR,
                "sizemap:aniso_mesh_vertex_set_metric : Error setting metric.\n");
    return QUORVANE_STATUS_ERROR;
  }
  return map->set_function(vertex, metric, map->user_data);
}

quorvane_sizemap_t *quorvane_sizemap_new_in_memory(quorvane_mesh_t *mesh, int type) {
  quorvane_context_t *context = nullptr;
  if (!mesh || quorvane_mesh_get_context(mesh, &context) != QUORVANE_STATUS_OK) return nullptr;
  int count = 0;
  const int status = quorvane_mesh_get_vertex_count(mesh, &count);
  if (status != QUORVANE_STATUS_OK) {
    qv::message(context, status, "sizemap:new_in_memory : Error accessing associated mesh.\n");
    return nullptr;
  }
  const int values_per_vertex = qv::sizemap_values_per_vertex(type);
  if (values_per_vertex == 0) {
    qv::message(context, QUORVANE_STATUS_ERROR, "sizemap:new_in_memory : Unsupported sizemap type.\n");
    return nullptr;
  }
  // The store is sized for the vertices the mesh has now. If the mesh grows later, the new
  // vertices are refused on reading and writing.
  auto *store = qv::sizemap_store_new(count, values_per_vertex);
  if (!store) return nullptr;
  // No cleanup is needed on failure, because sizemap_new_on_store has already released the store.
  return qv::sizemap_new_on_store(mesh, type, store, true);
}

// Takes a snapshot: the source is evaluated once at each vertex and the results are stored, so the
// copy is independent of the source's callback and user data. It still shares the parent mesh.
quorvane_sizemap_t *quorvane_sizemap_new_in_memory_copy(quorvane_sizemap_t *map) {
  if (!map) return nullptr;
  quorvane_context_t *context = map->context;
  int type = 0;
  int status = quorvane_sizemap_get_type(map, &type);
  if (status != QUORVANE_STATUS_OK) {
    qv::message(context, status, "sizemap:new_in_memory_copy : Error accessing sizemap type.\n");
    return nullptr;
  }
  const int values_per_vertex = qv::sizemap_values_per_vertex(type);
  if (values_per_vertex == 0) {
    qv::message(context, QUORVANE_STATUS_ERROR, "sizemap:new_in_memory_copy : Unsupported sizemap type.\n");
    return nullptr;
  }
  int count = 0;
  status = quorvane_mesh_get_vertex_count(map->parent_mesh, &count);
  if (status != QUORVANE_STATUS_OK) {
    qv::message(context, status, "sizemap:new_in_memory_copy : Error accessing vertex count.\n");
    return nullptr;
  }
  quorvane_sizemap_t *copy = quorvane_sizemap_new_in_memory(map->parent_mesh, type);
  if (!copy) {
    qv::message(context, 0, "sizemap:new_in_memory_copy : Unable to allocate new sizemap copy.\n");
    return nullptr;
  }
  const bool iso = values_per_vertex == 1;
  for (int v = 1; v <= count; ++v) {
    // Wide enough for both forms; an iso map uses just the first entry.
    double values[qv::metric::kValues];
    status = iso ? quorvane_sizemap_iso_mesh_vertex_get_size(map, v, values)
                 : quorvane_sizemap_aniso_mesh_vertex_get_metric(map, v, values);
    // Chosen before the status is tested and replaced once reading succeeds, so the message sent
    // below names the step that failed.
    const char *failure = iso ? "sizemap:new_in_memory_copy : Unable to get size.\n"
                              : "sizemap:new_in_memory_copy : Unable to get metric.\n";
    if (status == QUORVANE_STATUS_OK) {
      status = iso ? quorvane_sizemap_iso_mesh_vertex_set_size(copy, v, values)
                   : quorvane_sizemap_aniso_mesh_vertex_set_metric(copy, v, values);
      failure = iso ? "sizemap:new_in_memory_copy : Unable to set size.\n"
                    : "sizemap:new_in_memory_copy : Unable to set metric.\n";
    }
    if (status != QUORVANE_STATUS_OK) {
      qv::message(context, status, failure);
      // One bad vertex discards the whole copy; callers never see a partly filled map.
      quorvane_sizemap_delete(copy);
      return nullptr;
    }
  }
  return copy;
}

quorvane_sizemap_t *quorvane_sizemap_new_mesh_vertex_from_sizemap_and_mesh(quorvane_sizemap_t *map,
                                                                           quorvane_mesh_t *mesh) {
  int type = 0;
  // Also covers a null map, which quorvane_sizemap_get_type refuses.
  if (quorvane_sizemap_get_type(map, &type) != QUORVANE_STATUS_OK) return nullptr;
  if (type != QUORVANE_SIZEMAP_TYPE_ISO_3D && type != QUORVANE_SIZEMAP_TYPE_ANISO_3D) return nullptr;
  int count = 0;
  if (quorvane_mesh_get_vertex_count(mesh, &count) != QUORVANE_STATUS_OK) return nullptr;
  auto *sampler = qv::alloc_array<qv::sizemap_mesh_sampler>(1);
  if (!sampler) return nullptr;
  *sampler = {mesh, count, map};
  // Iso stays iso and aniso stays aniso, so the width the source writes matches what readers of
  // the sampled map provide.
  const int sampled_type = type == QUORVANE_SIZEMAP_TYPE_ISO_3D ? QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX
                                                                : QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX;
  quorvane_sizemap_t *sampled =
      quorvane_sizemap_new(mesh, sampled_type, qv::as_sizemap_fn(&qv::sampler_get), sampler);
  // The sampler is freed through the attached list and not through a delete function. If attaching
  // fails, the map does not own it, so it is freed here by hand after the map is gone.
  if (!sampled || quorvane_sizemap_attach_object(sampled, sampler, qv::plain_free) != QUORVANE_STATUS_OK) {
    quorvane_sizemap_delete(sampled);
    quorvane_free(sampler);
    return nullptr;
  }
  return sampled;
}

// Lays a tetrahedral grid of about n vertices over the box and samples the map on it. The result
// evaluates the source map at each query, so the source must outlive it.
quorvane_sizemap_t *quorvane_sizemap_new_mesh_vertex_from_sizemap(quorvane_sizemap_t *map, const double min[3],
                                                                  const double max[3], int n) {
  if (!map || !min || !max || n <= 7) return nullptr;
  const double dx = max[0] - min[0], dy = max[1] - min[1], dz = max[2] - min[2];
  // The edge of a cube holding 1/n of the box's volume. The absolute value keeps the root real
  // when min and max are swapped on an axis. A 4 x 2 x 1 box with n = 8 gives h = 1 and counts 4,
  // 2 and 1.
  double h = std::pow(std::fabs(dx * dy * dz / n), 1.0 / 3.0);
  // Without this a zero volume would make grid_count divide by zero; a 5 x 3 x 0 box gets counts
  // 5, 3 and 1 whatever n is. The negated test catches NaN too.
  if (!(h > 0)) h = 1.0;  // a flat box
  const int nx = qv::grid_count(dx, h), ny = qv::grid_count(dy, h), nz = qv::grid_count(dz, h);
  quorvane_mesh_t *grid = quorvane_mesh_new_tetra_grid(map->context, min, max, nx, ny, nz);
  if (!grid) return nullptr;
  quorvane_sizemap_t *sampled = quorvane_sizemap_new_mesh_vertex_from_sizemap_and_mesh(map, grid);
  if (!sampled) {
    // The sampled map does not exist, so nothing else has taken over the grid and it is deleted
    // here.
    quorvane_mesh_delete(grid);
    return nullptr;
  }
  // The grid lives exactly as long as the map once the map holds it.
  if (quorvane_sizemap_attach_object(sampled, grid, qv::mesh_destroy) == QUORVANE_STATUS_OK)
    quorvane_context_detach_object(map->context, grid);
  return sampled;
}

}  // extern "C"
