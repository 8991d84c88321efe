#ifndef QV_ADP_GDATA_H
#define QV_ADP_GDATA_H

// The working surface of an adaptation run: the adapted surface with the
// input's isolated required vertices appended, presented through view
// copies without copying any array. Isolated: on no edge, triangle or
// quadrangle (tetrahedra are not read).

#include "quorvane/mesh.h"

struct adp_gdata {
  int input_vertex_count = 0;
  quorvane_mesh_t *input_copy = nullptr;  // view of the input mesh
  int adapted_vertex_count = 0;
  int adapted_edge_count = 0;
  quorvane_mesh_t *adapted_copy = nullptr;  // view of the adapted surface
  int extra_count = 0;
  int *extra = nullptr;  // input vertex numbers, 1-based, ascending; null when empty
  quorvane_mesh_t *working = nullptr;  // the view handed to the volume step
};

// A zeroed record, null on exhausted memory; adp_gdata_free releases it
// with its list and copies (null is a no-op). The input copy lives in the
// input mesh's context: when that context is being deleted it has destroyed
// the copy already, and `with_input_copy` false leaves it alone.
adp_gdata *adp_gdata_new();
void adp_gdata_free(adp_gdata *gdata, bool with_input_copy = true);

// 0, -5 when the view cannot be made, or the failing count read's status.
int adp_gdata_init(adp_gdata *gdata, quorvane_mesh_t *input);
int adp_gdata_import_surface(adp_gdata *gdata, quorvane_mesh_t *adapted);
// 0; -1 when the input has no edge, triangle or quadrangle; -5 on
// exhausted memory; or a failing read's status.
int adp_gdata_collect_isolated_required(adp_gdata *gdata);
// The working-surface view (owned by the record), null when it cannot be
// made.
quorvane_mesh_t *adp_gdata_working_surface(adp_gdata *gdata);

// The box of the mesh's vertices (infinite when it has none) and its
// triangle + quadrangle count; 0 or a failing read's status.
int adp_bounding_box(quorvane_mesh_t *mesh, double minimum[3], double maximum[3], int *count);

#endif
