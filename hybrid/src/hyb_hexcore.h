#ifndef QV_HYB_HEXCORE_H
#define QV_HYB_HEXCORE_H

// The hexahedral core of a hybrid mesh: the input surface, triangulated, to
// a hexa mesher session with a size map from its edge lengths (or one size
// for a cartesian core); the hexahedra near the layers or the surface
// peeled away layer by layer through a 99 x 99 x 99 nachos grid of the
// layer elements and input faces; the kept ones and the quadrangles that
// bound them appended to the working mesh, where pyramids then stand on
// those quadrangles.

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_session.h"
#include "quorvane/hexa.h"

struct hyb_hexcore_params {
  int threads;
  double min_size;  // 0: unset
  double max_size;  // 0: unset
  double global_physical_size;
  int cartesian;
  int verbose;
  int subdomains_captured;  // cleared by the relay on the hexa mesher's 8302 or 8301
  int geometry_captured;    // cleared on 8301
};

// The hexa library's entry points the stage calls, the real ones by
// default; tests put their own in to record the calls and force failures.
struct hyb_hexa_entries {
  quorvane_hexa_session_t *(*session_new)(quorvane_context_t *);
  quorvane_status_t (*session_set_banner)(quorvane_hexa_session_t *, int);
  quorvane_status_t (*set_message_callback)(quorvane_hexa_session_t *, quorvane_message_callback_t, void *);
  quorvane_status_t (*set_surface_mesh)(quorvane_hexa_session_t *, quorvane_mesh_t *);
  quorvane_status_t (*set_sizemap)(quorvane_hexa_session_t *, quorvane_sizemap_t *);
  quorvane_status_t (*set_param)(quorvane_hexa_session_t *, const char *, const char *);
  quorvane_status_t (*compute_volume_mesh)(quorvane_hexa_session_t *);
  quorvane_status_t (*get_mesh)(quorvane_hexa_session_t *, quorvane_mesh_t **);
  quorvane_status_t (*regain_mesh)(quorvane_hexa_session_t *, quorvane_mesh_t *);
  void (*session_delete)(quorvane_hexa_session_t *);
};
// The table in use; null puts the real one back. Tests only.
void hyb_hexa_entries_set(const hyb_hexa_entries *entries);

// The hexa session's message callback: prints at verbose above 10 only
// (fixed formats, the text an argument), clears the capture flags on the
// warnings 8302 and 8301; always 0.
quorvane_status_t hyb_hexa_message_relay(quorvane_message_t *message, void *params);

// The hexa run over the front (triangles): an in-memory copy of its result
// in the context (the caller deletes it), or null. Everything the call
// made (session, sizes, support and callback meshes, size map) is released
// on every path. The session gets banner level 0; the context's own level
// is left alone.
quorvane_mesh_t *hyb_hexa_mesher_run(quorvane_context_t *context, const hyb_front *front, hyb_hexcore_params *params);
// Vertices, edges, triangles, quadrangles and hexahedra with their tags
// into a new in-memory mesh of the context; null when memory runs out.
quorvane_mesh_t *hyb_mesh_copy_in_memory(quorvane_context_t *context, quorvane_mesh_t *mesh);

// The stage: 0 when hexahedra were kept and appended, -1 when the hexa run
// gave nothing usable, -5 when memory ran out. Sets the session's
// recover_principal_component. With the extra dumps asked, the core's mesh
// is written to "hexcore-test.mesh" in the debug directory.
int hyb_hexcore_fill(quorvane_hybrid_session_t *session, kmesh *k);

// A hexahedral result in working-mesh records and its rejection state.
struct hyb_hexcore_result;
struct nachos_source;

// The hexa run over the front and the rejection of the hexahedra near the
// source's items: 1 when some were kept and written into the empty
// in-memory mesh M, 0 when none (M stays empty), -5 when memory ran out.
// Sets the session's recover_principal_component.
int hyb_hexcore_compute(quorvane_hybrid_session_t *session, const hyb_front *front, quorvane_mesh_t *M,
                        const nachos_source *source, hyb_hexcore_params *params);
// The kept part of a result into the empty M: the front's vertices and
// triangles, then the result's vertices (tag: the rejected hexahedra
// around each), the kept hexahedra (tag 3) and the quadrangles bounding
// them, a face shared by two kept hexahedra cancelling out. 0, -5.
int hyb_hexcore_write_kept(const hyb_hexcore_result *result, const int *rejected, int rejected_count,
                           quorvane_mesh_t *M, const hyb_front *front);
// Layer peeling: the first layer (hexahedra touching a result quadrangle)
// always rejected though tested, layers 2 to 100 rejected by the test,
// deeper ones kept untested. The number rejected; -5 when memory runs out.
int hyb_hexa_peel(quorvane_hybrid_session_t *session, hyb_hexcore_result *result, int *rejected);

// Boxes (min x, y, z, max x, y, z) that share a point: touching at one
// coordinate counts, so a hexahedron flush against an item is rejected.
bool hyb_hexcore_boxes_overlap(const double a[6], const double b[6]);

// Cells of the core's grid: 1,000,000 (99 a side).
int hyb_hexcore_grid_cells(int items);

#endif
