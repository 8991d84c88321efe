#ifndef DRV_UV_TOPOLOGY_H
#define DRV_UV_TOPOLOGY_H

// The input's own 2D topology (edge ends sharing a uv extremity id are one
// uv point of their face), the rule deciding whether two discretised edges
// may be sewn into one curve, and the look-ups from input ids to the
// representatives of the working CAD.

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_topology.h"

// Imports every live face's 2D topology, reporting a face that fails and
// going on: 0, or -5 when a face ran out of memory.
int drv_import_2d_topology(drv_cad *cad);
// Nothing when "discard_input_2d_topology" is on; otherwise the import,
// with its failure reported for the face: 0 or the import's status.
int drv_face_import_2d_topology_checked(drv_face *face);
// Merges the uv point classes of the ends the input declares one point,
// then the ends of property-16 edges and isolated points: 0, -1 without a
// face, or -5 (the merges done so far stay).
int drv_face_import_2d_topology(drv_face *face);

// Ends of edge uses meeting at one uv point of a face become one point of
// the working CAD: 0, -1 without a working CAD, or -5 when its scratch map
// cannot be had (nothing changed) or a merge runs out of memory.
int drv_report_uv_topology_to_xyz(drv_cad *cad);


// The representative of the input point or edge id (0 when it has none):
// 0, or -1 without a working CAD or its id map.
int drv_cad_point_rep_of_input_point(drv_cad *cad, int id, int *out);
int drv_cad_curve_rep_of_input_edge(drv_cad *cad, int id, int *out);

#endif
