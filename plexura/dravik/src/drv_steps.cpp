// The step table a new session starts with. Routines that are not built yet
// hold a stand-in that says so (code -1) and fails with -1; each is replaced
// here as its routine lands.

#include <cstdio>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/repair/drv_cleaning.h"
#include "plexura/dravik/kernel/uv/drv_close_edges.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_face_domain.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_transfer.h"
#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"
#include "plexura/dravik/src/drv_output.h"
#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"
#include "plexura/dravik/kernel/repair/drv_removal.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "plexura/dravik/kernel/uv/drv_smoothing.h"
#include "plexura/dravik/kernel/repair/drv_space.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "plexura/dravik/kernel/uv/drv_uv_process.h"
#include "plexura/dravik/kernel/uv/drv_uv_topology.h"

// Slots are filled by name, so neither the order of these lines nor the member order in drv_steps
// matters; when a step runs is decided by the code that calls its slot. The table is returned by
// value, so a caller can overwrite slots in its own copy, as the tests' install_fakes does,
// without touching another session.
drv_steps drv_steps_default() {
  // The empty braces value-initialise the table, so a member that gets no assignment below does
  // not hold an indeterminate pointer.
  drv_steps s{};
  s.m2c_build = drv_m2c_build;
  s.m2c_free = drv_m2c_free;
  s.m2c_transfer_sizemap = drv_m2c_transfer_sizemap;
  // Replace cad_new and cad_free as a pair: whatever frees a working CAD has to match how it was
  // allocated, and the tests' fakes, for example, use plain new and delete.
  s.cad_new = drv_cad_new;
  s.cad_free = drv_cad_free;
  s.initialise = drv_initialise;
  s.analyse_topology = drv_analyse_topology;
  s.periodicity_new = drv_periodicity_new;
  s.periodicity_read_input = drv_periodicity_read_input;
  s.per_process_input = drv_per_process_input;
  s.build_topological_proximity = drv_build_topological_proximity;
  s.process_uv_topology = drv_process_uv_topology;
  s.import_2d_topology = drv_import_2d_topology;
  s.remove_bad_internal_points = drv_remove_bad_internal_points;
  s.process_face_geometry = drv_process_face_geometry;
  s.report_uv_topology_to_xyz = drv_report_uv_topology_to_xyz;
  s.smooth_edge_supports = drv_smooth_edge_supports;
  s.analyse_surfaces = drv_analyse_surfaces;
  s.import_input_topology = drv_import_input_topology;
  s.adjust_import_topology = drv_adjust_import_topology;
  s.process_xyz_topology = drv_process_xyz_topology;
  s.process_topology = drv_process_topology;
  s.process_periodic_faces = drv_process_periodic_faces;
  s.process_wire_topology = drv_process_wire_topology;
  s.mark_degenerated_edges = drv_mark_degenerated_edges;
  s.remove_duplicate_faces = drv_remove_duplicate_faces;
  s.clean_faces_step1 = drv_clean_faces_step1;
  s.remove_null_faces = drv_remove_null_faces;
  s.filter_false_loops = drv_filter_false_loops;
  s.check_coherence = drv_check_coherence;
  s.optimize_cad_edges = drv_optimize_cad_edges;
  s.merge_degenerated_curves = drv_merge_degenerated_curves;
  s.collapse_nano_edges = drv_collapse_nano_edges;
  s.collapse_nano_faces = drv_collapse_nano_faces;
  s.print_validation_counters = drv_print_validation_counters;
  s.per_process_final = drv_per_process_final;
  // Both transfers below take the output CAD built through this slot, because the rebuilt maps
  // answer for its ids. A failed build leaves both outputs null, so there is then nothing to
  // transfer onto.
  s.cad_build_output = drv_cad_build_output;
  s.sizemap_transfer = drv_sizemap_transfer;
  s.element_generation_map_transfer = drv_element_generation_map_transfer;
  s.point_rep_of_input_point = drv_cad_point_rep_of_input_point;
  s.curve_rep_of_input_edge = drv_cad_curve_rep_of_input_edge;
  return s;
}

// Builds a fresh table for this session and hands back the result of drv_session_new_with_steps
// unchanged; a caller that needs other routines from the start can pass that function its own
// table.
drv_session *drv_session_new(quorvane_context_t *context) {
  return drv_session_new_with_steps(context, drv_steps_default());
}
