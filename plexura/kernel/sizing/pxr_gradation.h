#ifndef QV_PLEXURA_GRADATION_H
#define QV_PLEXURA_GRADATION_H

// Gradation of the vertex sizes between two passes: along the surface mesh
// edges, through the volume between facing surfaces, after lowering the
// sizes across narrow gaps; the faces, edges and wires whose sizes changed
// are marked to be meshed again.

#include "plexura/kernel/sizing/pxr_sizing.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"

constexpr int kPxrGradationVolumeEdge = 1 << 0;
constexpr int kPxrGradationWireEdge = 1 << 2;

struct pxr_gradation_edge {
  int vertex_a, vertex_b;  // global vertices
  double length;
  int flags;
};

struct pxr_gradation_edges {
  int count, capacity;
  pxr_gradation_edge *edges;
  int *fixed;  // none, or 1 per global vertex for a size that must not drop
};

// Unordered pairs of vertex numbers: a key table fixed at creation and
// entries from 1.
using pxr_pair_set = qv::pair_key_set;
// A set of `keys` chains and room for `capacity` pairs, both at least 1;
// none when memory runs out.
pxr_pair_set *pxr_pair_set_new(int keys, int capacity);
void pxr_pair_set_free(pxr_pair_set *set);

// The tetra and proximity calls the gradation makes, as the tetra library
// exports them.
struct pxr_proximity_session;
struct pxr_tetra_entries {
  quorvane_tetra_session_t *(*tetra_session_new)(quorvane_context_t *context);
  int (*tetra_set_param)(quorvane_tetra_session_t *session, const char *name, const char *value);
  int (*tetra_set_surface_mesh)(quorvane_tetra_session_t *session, quorvane_mesh_t *mesh);
  int (*tetra_mesh_before_boundary_integrity)(quorvane_tetra_session_t *session);
  // The view it hands out is released with quorvane_mesh_delete.
  int (*tetra_get_mesh)(quorvane_tetra_session_t *session, quorvane_mesh_t **mesh);
  int (*tetra_session_delete)(quorvane_tetra_session_t *session);
  pxr_proximity_session *(*proximity_session_new)(quorvane_context_t *context);
  int (*proximity_set_param)(pxr_proximity_session *session, const char *name, const char *value);
  int (*proximity_set_surface_mesh)(pxr_proximity_session *session, quorvane_mesh_t *mesh);
  int (*proximity_compute)(pxr_proximity_session *session);
  int (*proximity_write_vertex_sizes)(pxr_proximity_session *session, const char *file);
  int (*proximity_get_vertex_size)(pxr_proximity_session *session, int i, double *size);
  int (*proximity_session_delete)(pxr_proximity_session *session);
};

const pxr_tetra_entries *pxr_default_tetra_entries();
// The process's own table, else its session's, else the library's.
const pxr_tetra_entries *pxr_tetra_entries_of(const plexura_process *process);

// Calls fn(points, corners) on each own element of the face (points local,
// from 1), skipping an element that names a point outside the (u,v) mesh.
template <class Fn>
void pxr_for_each_own_element(const pxr_face &f, Fn &&fn) {
  if (!f.uvmesh || !f.local_map || !f.uvmesh->elements) return;
  const pxr_uvmesh &m = *f.uvmesh;
  const int points = m.point_count < f.local_map_capacity ? m.point_count : f.local_map_capacity;
  const int elements = m.inside_count < m.element_count ? m.inside_count : m.element_count;
  for (int k = 0; k < elements; ++k) {
    const int *e = m.elements + 6LL * k;
    const int corners = e[0] == 4 ? 4 : 3;
    bool inside = true;
    for (int c = 0; c < corners; ++c) inside = inside && e[1 + c] >= 1 && e[1 + c] <= points;
    if (inside) fn(e + 1, corners);
  }
}

// Calls fn(p, q) on the sides of the face's own elements, each element
// closing on its first point.
template <class Fn>
void pxr_for_each_element_side(const pxr_face &f, Fn &&fn) {
  pxr_for_each_own_element(f, [&](const int *p, int corners) {
    for (int c = 0; c < corners; ++c) fn(p[c], p[(c + 1) % corners]);
  });
}

// 0, -5, or the status of the failing step.
int pxr_gradation(pxr_process_cad *model);
// One gradation of the edge list; `move` takes the largest relative change.
int pxr_gradate_pass(pxr_process_cad *model, pxr_gradation_edges *list, double *move);
int pxr_gradation_mark_changes(pxr_process_cad *model, const float *snapshot);
// "<name>.mesh" and "<name>.sol"; 0 or -5.
int pxr_gradation_debug_dump(pxr_process_cad *model, const char *name);

// Volume edges: pairs of surface vertices joined through a tetrahedral mesh
// of the surface vertices that are no surface mesh edges.
int pxr_volume_gradation(pxr_process_cad *model, pxr_pair_set **volume_edges);
int pxr_volume_gradation_point_mesh(pxr_process_cad *model, quorvane_mesh_t *mesh);
int pxr_volume_gradation_edges(pxr_process_cad *model, quorvane_mesh_t *volume_mesh, pxr_pair_set **volume_edges);

// Sizes lowered across narrow gaps; a failed computation is only a warning.
int pxr_proximity_sizes(pxr_process_cad *model);
int pxr_proximity_surface_mesh(pxr_process_cad *model, quorvane_mesh_t *mesh);

// Keeps the periodic images of a vertex at one size and re-meshes periodic
// images together; `max_change` the largest relative decrease.
int pxr_periodic_equalise_iso_sizes(pxr_process_cad *model, float *metrics, double *max_change);
int pxr_periodic_equalise_metric_sizes(pxr_process_cad *model, float *metrics, unsigned char *stamps, int iteration,
                                       double *max_change);
int pxr_periodic_spread_marks(pxr_process_cad *model);

#endif
