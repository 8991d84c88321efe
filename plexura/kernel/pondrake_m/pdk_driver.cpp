// The decimation tool's driver: the stages in their order, with the status
// checks at the fixed points where a failure stops the run.

#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

// The stages after the topology's checks; false when a status stops the run.
bool ridges_and_normals(pondrake_mesh *m, pondrake_work *w) {
  // Normals that came with the input are used only when ondrel or interpol is set as well;
  // otherwise they are computed from the mesh.
  const bool tagged = (w->ondrel != 0 || w->interpol != 0) && w->normals_given != 0;
  if (tagged) {
    pdk_ridges_corners_tagged(m, w);
    if (w->status != 0) return false;
    pdk_fixed_entities(m, w);
    if (w->status != 0) return false;
    pdk_normal_gap(m, w);
  } else {
    pdk_ridges_corners(m, w);
    if (w->status != 0) return false;
    pdk_fixed_entities(m, w);
    if (w->status != 0) return false;
    pdk_compute_vertex_normals(m, w);
  }
  return w->status == 0;
}

// nullsurface wins over smooth, and either of them replaces gap optimisation and decimation,
// whatever gapopt says.
void main_work(pondrake_mesh *m, pondrake_work *w, xow *host) {
  if (w->nullsurface != 0 || w->smooth != 0) {
    if (w->nullsurface != 0)
      pdk_eliminate_null_surfaces(m, w);
    else
      pdk_smooth(m, w);
    pdk_surface_computation(m, w);
    pdk_compute_vertex_normals(m, w);
    pdk_quality_computation(m, w, 0);
    return;
  }
  if (w->gapopt != 0) {
    pdk_gap_optimization(m, w, host);
    pdk_quality_computation(m, w, 1);
  }
  pdk_decimation(m, w, host);
  pdk_merge_junction_normals(m, w);
  pdk_quality_computation(m, w, 1);
}

// Everything between the checks of the input and the end step; false when
// a status stopped the run.
bool run(pondrake_mesh *m, pondrake_work *w, xow *host, pdk_encoded_mesh *before, pdk_encoded_mesh *after) {
  // In file mode the run fills the mesh itself; otherwise the caller has filled it and keeps it.
  if (w->file_mode == 1) {
    pdk_prepare(m, w);
    if (w->status != 0) return false;
    pdk_read_mesh(m, w);
    if (w->status != 0) return false;
  }
  if (m->nv < 1 || m->ns < 1) {
    pdk_fail(w, 4, __LINE__, "pondrake_s: number of vertices (simplices) %d (%d)\n", m->nv, m->ns);
    return false;
  }
  pdk_init_mesh(m, w);
  pdk_set_adjacency(m, w);
  if (w->status != 0) return false;
  pdk_set_topology(m, w);
  if (w->status != 0) return false;
  pdk_angle_computation(m, w);
  if (w->ondrel >= 2) pdk_encode_edge_tags(m, w);
  pdk_surface_computation(m, w);
  pdk_quality_computation(m, w, 0);
  if (!ridges_and_normals(m, w)) return false;
  pdk_gap_histogram(m, w, 0);
  pdk_ridge_gap_histogram(m, w);
  // The first copy has to be taken before main_work changes the mesh. Mode 1 enters it in grid1,
  // the grid the comparison searches; the later copy goes to grid2 and so leaves those cell lists
  // intact.
  if (w->compare != 0) pdk_encode_mesh(m, w, before, 1);
  main_work(m, w, host);
  // The stages cap the stored gaps at the level's cosine, so they are measured afresh before
  // printing.
  pdk_gap_histogram(m, w, 1);
  if (w->compare != 0) {
    pdk_encode_mesh(m, w, after, 2);
    pdk_compare_meshes(m, w, before, after);
  }
  pdk_write_quality(m, w);
  // Only the value 1 subdivides here, but any nonzero value selects the P2 output below in place
  // of the other formats.
  if (w->subdivision == 1) {
    pdk_rectify_geometry(m, w);
    pdk_subdivide(m, w);
  }
  pdk_number_output(m, w);
  if (w->subdivision != 0) {
    if (w->file_mode == 1) pdk_write_mesh_p2(m, w);
  } else {
    if (w->pam != 0) pdk_write_pam(m, w);
    if (w->nastran != 0) pdk_write_nastran(m, w);
    if (w->vrml != 0) pdk_write_vrml(m, w);
    if (w->file_mode == 1) pdk_write_mesh(m, w);
  }
  pdk_history(m, w);
  return true;
}

}  // namespace

void pondrake_s(pondrake_mesh *m, pondrake_work *w, xow *host) {
  const bool banners = w->verb >= 0.1;
  if (banners) pdk_log(w, "########## PONDRAKE (begin) ##########\n");
  pdk_encoded_mesh before{}, after{};
  // The result is not needed: a stopped run and a finished one take the same clean-up, and the
  // caller reads the outcome from w->status.
  run(m, w, host, &before, &after);
  // Frees the mesh only where the run read it; a mesh handed in stays with its caller.
  if (w->file_mode == 1) pdk_free(m);
  pdk_free_encoding(&before);
  pdk_free_encoding(&after);
  if (banners) pdk_log(w, "########## PONDRAKE (end)   ##########\n");
}
