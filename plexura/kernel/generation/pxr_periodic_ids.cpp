// One periodic id per global vertex: all images of a point share it, a
// vertex without an image keeps 0.

#include <algorithm>
#include <memory>

#include "plexura/kernel/generation/pxr_generation.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

struct MapFree {
  void operator()(qv::int_map *map) const { qv::int_map_free(map); }
};
using MapPtr = std::unique_ptr<qv::int_map, MapFree>;

void set_id(pxr_process_cad *cs, int vertex, int id) {
  if (vertex >= 0 && vertex < cs->vertex_used) cs->periodicity->vertex_periodic_ids[vertex] = id;
}

// Interior points of the faces of one class take the numbering of the first
// face of the class met, point by point.
int number_faces(pxr_process_cad *cs, int *counter) {
  const pxr_periodicity *pr = cs->periodicity;
  if (!pr->face_class || pr->face_class->count == 0) return 0;
  MapPtr first(qv::int_map_new(pr->face_class->count, pr->face_class->count));
  if (!first) return kNoMemory;
  for (int i = 0; i < cs->face_count; ++i) {
    const pxr_face &f = cs->faces[i];
    int k = 0;
    if (!qv::int_map_find(pr->face_class, f.id, &k) || !f.uvmesh || !f.local_map) continue;
    int base = 0;
    if (!qv::int_map_find(first.get(), k, &base)) {
      base = *counter;
      if (!qv::int_map_set(first.get(), k, base)) return kNoMemory;
      *counter += std::max(0, f.uvmesh->point_count - f.uvmesh->boundary_point_count);
    }
    const int end = std::min(f.uvmesh->point_count, f.local_map_used);
    for (int p = f.uvmesh->boundary_point_count; p < end; ++p)
      set_id(cs, f.local_map[p], base + p - f.uvmesh->boundary_point_count);
  }
  return 0;
}

// Interior positions of the lines of one edge class, matched against the
// first member's line (reversed when the lines run opposite ways).
int number_edges(pxr_process_cad *cs, int *counter) {
  const pxr_periodicity *pr = cs->periodicity;
  if (!pr->edge_members) return 0;
  int *ids = pr->vertex_periodic_ids;
  for (int k = 1; k <= pr->edge_classes; ++k) {
    const int members = qv::key_multimap_count(pr->edge_members, k);
    if (members == 0) continue;
    const pxr_face_edge *reference = pxr_edge_first_use(cs, qv::key_multimap_get(pr->edge_members, k, 1)[0]);
    if (!reference) return -1;
    const int n = reference->vertex_ids ? reference->line_vertex_count : 0;
    for (int l = 1; l < n - 1; ++l) {
      for (int m = 1; m <= members; ++m) {
        const pxr_face_edge *e = m == 1 ? reference : pxr_edge_first_use(cs, qv::key_multimap_get(pr->edge_members, k, m)[0]);
        if (!e) return -1;
        const int count = e->vertex_ids ? e->line_vertex_count : 0;
        const int at = e->dcm_link == reference->dcm_link ? l : count - 1 - l;
        if (at < 0 || at >= count) continue;  // a line of fewer points has no image here
        const int v = e->vertex_ids[at];
        if (v >= 0 && v < cs->vertex_used && ids[v] == 0) ids[v] = *counter;
      }
      ++*counter;
    }
  }
  return 0;
}

int number_points(pxr_process_cad *cs, int *counter) {
  const pxr_periodicity *pr = cs->periodicity;
  if (!pr->point_class || cs->vertex_count == 0) return 0;
  MapPtr ids(qv::int_map_new(cs->vertex_count, cs->vertex_count));
  if (!ids) return kNoMemory;
  for (int i = 0; i < cs->vertex_count; ++i) {
    int k = 0, id = 0;
    if (!qv::int_map_find(pr->point_class, cs->vertices[i].id, &k)) continue;
    if (!qv::int_map_find(ids.get(), k, &id)) {
      id = (*counter)++;
      if (!qv::int_map_set(ids.get(), k, id)) return kNoMemory;
    }
    set_id(cs, i, id);
  }
  return 0;
}

}  // namespace

int pxr_periodic_vertex_ids(pxr_process_cad *cs) {
  if (!cs || !cs->periodicity) return -1;
  pxr_periodicity *pr = cs->periodicity;
  quorvane_free(pr->vertex_periodic_ids);
  pr->vertex_periodic_ids = qv::alloc_array<int>(std::max(cs->vertex_used, 1));
  if (!pr->vertex_periodic_ids) return kNoMemory;
  int counter = 1;
  if (int s = number_faces(cs, &counter)) return s;
  if (int s = number_edges(cs, &counter)) return s;
  return number_points(cs, &counter);
}
