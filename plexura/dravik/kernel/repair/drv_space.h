#ifndef DRV_SPACE_H
#define DRV_SPACE_H

// Repair of the working CAD's topology in space: curve and wire ends merged
// with the ends of nearby curves or imprinted on them, the schedule of
// those runs under a rising sewing tolerance, and the import of the input
// model's vertex and edge ids once the earlier steps have cut curves.

#include "plexura/dravik/kernel/model/drv_cad.h"

// The operations the space schedules call, so that a test can watch them
// (the working CAD's space_steps; null means drv_space_steps_default).
struct drv_space_steps {
  int (*project_curve_ends)(drv_cad *cad, int mode);
  int (*merge_wire_ends)(drv_cad *cad);
  int (*project_wire_ends)(drv_cad *cad, int mode);
  int (*analyse_topology)(drv_cad *cad);
  int (*face_mark_degenerate_edges)(drv_face *face);
  int (*correct_face_overlaps)(drv_cad *cad, int mode);
  int (*collapse_short_curves)(drv_cad *cad, int *count, int manifold);
  int (*process_periodic_faces)(drv_cad *cad);
  int (*remove_duplicate_faces)(drv_cad *cad);
  int (*remove_nonmanifold_faces)(drv_cad *cad);
};
const drv_space_steps *drv_space_steps_default();

// Merges every end of a face edge use with the end of a face curve passing
// within the sewing tolerance, or imprints it on the curve's interior by
// splitting each use of the curve there. mode (1 or 3) selects the point
// classes visited by their marks. 0, or -5 when a work record or a face's
// array cannot grow (the changes made so far stay). A tolerance that is not
// positive and finite does nothing.
int drv_project_curve_ends(drv_cad *cad, int mode);
// The same for the ends of free wires against other wires: merges with
// wire ends only, never cuts. 0 or -5.
int drv_merge_wire_ends(drv_cad *cad);
// The same for the ends of free wires against face curves; a wire end
// joined to a face curve is flagged and not projected again. 0 or -5.
int drv_project_wire_ends(drv_cad *cad, int mode);

// The schedules. Each gives the session back the sewing tolerance it found,
// whatever the outcome, except drv_process_topology, which leaves the
// tolerance its passes reached.
int drv_process_xyz_topology(drv_cad *cad);
int drv_process_topology(drv_cad *cad, int manifold, int closed);
int drv_process_wire_topology(drv_cad *cad);
int drv_process_wire_ends_on_wires(drv_cad *cad);
int drv_process_wire_ends_on_curves(drv_cad *cad);

// Makes the point and curve classes follow the input model again: points
// created on one use of a shared input edge are mirrored on its other uses,
// ends of one input vertex become one point, then the pieces of one input
// edge are identified. 0, -1 (a created point cannot be mirrored), -5, or
// the status of the identification passes.
int drv_import_input_topology(drv_cad *cad);
// Mirrors created point p; *found is 1 when done (or nothing to do), 0 when
// the point was left alone. by_input_edge: input edge id -> original curve
// ids; by_original: original curve id -> current pieces (grown by the cuts
// made here). 0, -1 or -5.
int drv_import_place_point(drv_cad *cad, int p, const drv_intmultimap *by_input_edge,
                           drv_intmultimap *by_original, int *found);

#endif
