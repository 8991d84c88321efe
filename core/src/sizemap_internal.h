#ifndef QV_SIZEMAP_INTERNAL_H
#define QV_SIZEMAP_INTERNAL_H

// The size-map record and the per-vertex store in memory, shared by the
// objects, the files and the creator.

#include "attached_list.h"
#include "quorvane/sizemap.h"

namespace qv {

// Writes one vertex's value(s); the form of the mesh-vertex function with
// the values read instead of written.
using sizemap_set_fn = int (*)(int vertex, const double *values, void *user_data);

// A function of any form as the stored generic function.
template <class Fn>
quorvane_sizemap_fn as_sizemap_fn(Fn fn) {
  return reinterpret_cast<quorvane_sizemap_fn>(fn);
}

// Values per vertex of a type (1 for 4, 6 for 8), 0 for any other type.
int sizemap_values_per_vertex(int type);

// The store behind a map kept in memory: vertex v's values at
// (v - 1) * values_per_vertex.
struct sizemap_in_memory_store {
  int vertex_count;  // refuses vertices above it, even if the mesh grows
  int values_per_vertex;
  double *values;
  int stamp;  // kStoreLive while usable
};

// A zeroed store, or nullptr when memory runs out.
sizemap_in_memory_store *sizemap_store_new(int vertex_count, int values_per_vertex);
void sizemap_store_release(void *store);
// The store's reader for a map of `type` (4 or 8), cast to the map function.
quorvane_sizemap_fn sizemap_store_getter(int type);
sizemap_set_fn sizemap_store_setter(int type);

// Calls the map's own function on a vertex of its parent mesh (types 4, 8)
// or a point of space (types 7, 9).
int sizemap_eval_vertex(quorvane_sizemap_t *map, int vertex, double *values);
int sizemap_eval_point(quorvane_sizemap_t *map, const double xyz[3], double *values);

// A map of type 4 or 8 on the mesh backed by the store, which it releases
// with itself; with the store's setter when `writable`. Releases the store
// and gives nullptr on failure.
quorvane_sizemap_t *sizemap_new_on_store(quorvane_mesh_t *mesh, int type, sizemap_in_memory_store *store,
                                         bool writable);

}  // namespace qv

struct quorvane_sizemap_t_ {
  quorvane_context_t *context;
  quorvane_mesh_t *parent_mesh;
  quorvane_cad_t *parent_cad;
  int type;
  quorvane_sizemap_fn function;
  void *user_data;
  quorvane_cad_delete_fn delete_function;
  qv::sizemap_set_fn set_function;
  qv::AttachedObjectList *attached;
};

#endif
