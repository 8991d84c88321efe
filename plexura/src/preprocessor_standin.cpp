// Stand-ins for the parts of the library that the session layer calls but
// that are not built yet: the post-processing passes, periodic vertex ids,
// the older core's answers, the deprecated pipeline. Stand-ins with a status fail with -1; those without leave their
// outputs. The CAD pre-processor's session, the process set-up and the
// internal mesh's queries are the real ones.
//
// The default table of outside entries is built here, in one place.

#include "plexura/dravik/kernel/model/drv_session.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "plexura/kernel/deprecated/pxr_legacy_curves.h"
#include "plexura/kernel/deprecated/pxr_legacy_tables.h"
#include "plexura/kernel/deprecated/pxr_older_core_result.h"
#include "plexura/kernel/deprecated/pxr_periodicity.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/kernel/generation/pxr_generation.h"
#include "plexura/kernel/pipeline/outside_entries.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/kernel/mesh/pxr_mesh.h"
#include "plexura/kernel/mesh/pxr_mpp_run.h"
#include "plexura/kernel/mesh/pxr_original_geometry.h"
#include "plexura/kernel/pipeline/pxr_postprocess.h"
#include "plexura/kernel/mesh/pxr_prepare.h"
#include "plexura/kernel/sizing/pxr_sizing.h"
#include "plexura/kernel/sizing/pxr_sizing_entries.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "quorvane/cad_periodicity.h"
#include "common/support/qv_memory.h"


// The older core's later stages and the legacy edge mesher fail until
// they land.





const pxr_outside_entries *pxr_default_outside_entries() {
  static constexpr pxr_outside_entries kDefault = {
      drv_session_new,
      drv_session_delete,
      drv_session_set_param,
      drv_session_get_param,
      drv_session_set_message_callback,
      drv_session_set_interrupt_callback,
      drv_session_set_cad,
      drv_session_set_dcad,
      drv_session_set_mesh,
      drv_session_compute,
      drv_session_get_result_cad,
      drv_session_get_result_dcad,
      drv_session_transfer_sizemap,
      drv_session_transfer_element_generation_map,
      plexura_process_new,
      plexura_process_delete,
      plexura_process_set_cad,
      pxr_process_set_parameters,
      plexura_process_init,
      pxr_generation_loop,
      pxr_postprocess_and_output,
      pxr_build_legacy_cad_tables,
      pxr_build_periodicity_tables,
      pxr_run_deprecated_pipeline,
      pxr_dcm_legacy_create,
      pxr_dcm_legacy_configure,
      pxr_dcm_legacy_load,
      pxr_dcm_legacy_generate,
      pxr_share_periodic_edge_entries,
      pxr_setup_legacy_curves,
      xos_mesh,
      xos_export,
      pxr_decimated_result_mesh,
      assign_xos_mesh_num,
      pxr_older_core_result_mesh,
      pxr_mesh_delete,
      pxr_mesh_get_location_count_on_face,
      pxr_mesh_get_location_count_on_edge,
      pxr_mesh_get_location_count_on_wire,
      pxr_mesh_get_location_count_on_vertex,
      pxr_mesh_get_location_on_face,
      pxr_mesh_get_location_on_edge,
      pxr_mesh_get_location_on_wire,
      pxr_mesh_get_location_on_vertex,
      pxr_mesh_get_intersecting_face_count,
      pxr_mesh_get_intersecting_edge_count,
      pxr_mesh_get_intersecting_face,
      pxr_mesh_get_intersecting_edge,
      pxr_periodicity_build,
      dcm_delete,
      pxr_entry_face_metric,
      pxr_entry_metric_to_tensor,
      pxr_entry_face_iso_size,
      pxr_entry_face_physical_size,
      pxr_entry_uv_metric_from_3d_metric,
      pxr_uv_metric_from_iso_size,
      pxr_entry_log_mean_inverse_size,
      xotms_add_background_quadrangle,
      xotms_add_background_triangle,
      pxr_aniso_geometric_metric,
      set_hgeos_kappa,
      set_hphys,
      pxr_aniso_metric_in_uv,
      pxr_iso_metric_in_uv,
      set_length2,
      set_length2_xyz,
      pxr_triangle_shape,
      pxr_triangle_shape_xyz,
      pxr_set_patch_boundary_iglopc,
      pxr_patch_face_point,
      pxr_periodic_vertex_ids,
      pxr_dump_model_mesh,
      pxr_mesh_from_older_core,
      pxr_mpp_prepare_faces_and_vertices,
      pxr_mpp_project_original_geometry,
      pxr_mpp_run,
      nullptr,
  };
  return &kDefault;
}
