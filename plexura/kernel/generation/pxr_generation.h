#ifndef QV_PLEXURA_GENERATION_H
#define QV_PLEXURA_GENERATION_H

// The generation loop of the current pipeline: the passes over a prepared
// process (edges, faces, line maps, vertex compaction, gradation), their
// progress and failure reports, and the whole-model debug dump.

#include "plexura/kernel/pipeline/pxr_process.h"

// The stages a pass runs, reached through the process so that tests can
// give fakes; a process without a table uses the library's own.
struct pxr_generation_stages {
  int (*lineic_step)(pxr_process_cad *model);
  int (*mesh_faces)(pxr_process_cad *model);             // with the face mesher
  int (*mesh_faces_deprecated)(pxr_process_cad *model);  // with the older patch meshers
  int (*compute_line_maps)(pxr_process_cad *model);
  int (*gradation)(pxr_process_cad *model);
  void (*free_boundary_arrays)(xow *work);  // the 2D patch mesher's boundary arrays
};

const pxr_generation_stages *pxr_default_generation_stages();
const pxr_generation_stages *pxr_generation_stages_of(const plexura_process *process);

// 0 every face meshed, 1 some face could not be, or the status of the first
// failing stage.
int pxr_generation_loop(plexura_process *process);
// 1 when the interrupt callback asks the run to stop.
int pxr_gen_interrupted(plexura_process *process);
// Sends "Progress : <value>%" with the value as its one real.
int pxr_gen_progress(plexura_process *process, double value);
// One face done: a progress message when the whole percentage changes.
int pxr_gen_progress_step(plexura_process *process);
// Keeps the referenced vertices of the global table, in order, and renumbers
// every reference; 0 or -5.
int pxr_compact_vertices(pxr_process_cad *model);
int pxr_release_patch_boundary_arrays(plexura_process *process);
// Writes the current surface mesh as "<prefix>.mesh"; 0 or -5.
int pxr_dump_model_mesh(pxr_process_cad *model, const char *prefix);

// What a stage that is not part of the library yet does: sends
// "<name> is not available\n" (code -1) and returns -1.
int pxr_stage_unavailable(pxr_process_cad *model, const char *name);

// The lineic step's parts: the edge mesher's back-maps (0, -1 without an
// edge mesher, -5, or a tangent's status), the import of its lines (0, -1
// or -5), the user's numbers of points, the two-point edges of polygonal
// faces, the periodic classes (the faces bounded by redone lines are marked
// by pxr_mark_faces_to_remesh, beside the records).
int pxr_set_dcm_backmaps(plexura_process *process);
int pxr_import_line_meshes(plexura_process *process);
int pxr_set_required_point_numbers(pxr_process_cad *model);
int pxr_imply_polygonal_faces(pxr_process_cad *model);
int pxr_set_dcm_periodicities(pxr_process_cad *model);
// Copies the periodic edge classes and edge-pair orientations into the edge
// mesher and makes the segments of each class twins; 0, -1 or -5.
int pxr_build_dcm_periodic_classes(pxr_process_cad *model);

// The periodic classes of faces, edges and points of the imported CAD and
// the orientations of periodic edge pairs, into the model's periodicity
// record; 0 also when nothing is periodic, -5 when memory is short, -1 when
// an occurrence is missing or an orientation cannot be found.
int pxr_periodicity_build(pxr_process_cad *model);
// The face edge of a CAD edge's first use in the model's edge map, none when
// the edge has no use.
const pxr_face_edge *pxr_edge_first_use(const pxr_process_cad *model, int edge_id);
int pxr_periodicity_orient_edges(pxr_process_cad *model);
// Completes the orientations transitively, until a pass adds nothing.
int pxr_periodicity_close_orientations(pxr_process_cad *model);
// One periodic id per global vertex into the periodicity record: images of
// one point share an id from 1, others keep 0. 0, -5, or -1 when an edge
// class member has no use.
int pxr_periodic_vertex_ids(pxr_process_cad *model);

// One face through a face mesher: its boundary gathered from its face
// edges' lines into its (u,v) mesh (0 or -5), handed over with sizes and
// numbered segments, meshed, and the result read back.
struct pxr_face_mesher;
int pxr_mesh_face(pxr_face *face);
int pxr_face_gather_boundary(pxr_face *face);
int pxr_face_add_edge_points(pxr_face *face, pxr_face_edge *edge);
int pxr_face_mesher_set_boundary(pxr_face *face, pxr_face_mesher *face_mesher);
int pxr_face_mesher_read_result(pxr_face *face, pxr_face_mesher *face_mesher);
// Debug meshes "<prefix>.uv.<id>.mesh" (and ".xyz." for the face's mesh);
// 0 or -5.
int pxr_dump_face_boundary(pxr_face *face, const char *prefix);
int pxr_dump_face_mesh(pxr_face *face, const char *prefix);

// Builds a face of a periodic class (the slave) as the image of its class's
// master, meshed earlier in the pass: the master's elements copied through
// the link of their boundary points, its other points carried by the fitted
// map T(x) = R (x - P0) + Q0 and projected on the slave. 0, -1, -5, or a
// failing surface's status; the slave is left as it was when it fails.
int pxr_periodic_face_mesh(pxr_face *slave, pxr_face *master);
// link[m] = the slave's local point of the master's boundary point m, for
// every boundary point of the master (the end maps of both faces rebuilt).
// 0, -1 when an edge or a point has no partner, -5.
int pxr_periodic_face_link(pxr_face *slave, pxr_face *master, int *link);
// R (row by row), P0 and Q0 fitted on linked points; 0 or -1.
int pxr_periodic_face_transformation(const pxr_face *slave, const pxr_face *master, const int *link, double R[9],
                                     double P0[3], double Q0[3]);
// Places every slave point after its boundary points, layer by layer from
// the boundary inwards, as the master's point of the same number carried
// by the map and projected on the slave. Room is the caller's. 0, -1, -5,
// or a surface's status.
int pxr_periodic_face_place_interior(pxr_face *slave, const pxr_face *master, const double R[9], const double P0[3],
                                     const double Q0[3]);
int pxr_periodic_apply_transformation(const double R[9], const double P0[3], const double Q0[3], const double x[3],
                                      double out[3]);

// What the per-face loop meshes a face with: the mesher (0 or a status),
// the number its failure is reported with (null: the status), the report's
// format (original id, number), and whether the pass took every face's
// background before the loop.
struct pxr_face_loop_road {
  int (*mesh)(pxr_face *face);
  int (*reported)(pxr_face *face, int status);
  const char *failure_format;
  bool backgrounds_taken;
};
int pxr_mesh_faces_on(pxr_process_cad *model, const pxr_face_loop_road &road);

// The older patch meshers on the current pipeline's faces: their work
// structure set up for the pass (0, -1, -5), one face loaded, meshed with
// capacity growth and read back (0, -1, -5 or an evaluation's status).
int pxr_prepare_patch_meshers(plexura_process *process);
int pxr_mesh_patch_deprecated(pxr_face *face);
int pxr_load_patch(pxr_face *face);
// A later pass's background: the face's previous (u,v) mesh (box corners
// last) with the (u,v) metrics of its points' sizes; 0, -1 without one, -5
// or a metric evaluation's status.
int pxr_load_patch_background(pxr_face *face);
int pxr_read_patch_triangles(pxr_face *face);
int pxr_read_patch_quads(pxr_face *face);

// The stages of a pass.
int pxr_lineic_step(pxr_process_cad *model);
int pxr_mesh_faces(pxr_process_cad *model);
int pxr_mesh_faces_deprecated(pxr_process_cad *model);
int pxr_compute_line_maps(pxr_process_cad *model);
int pxr_gradation(pxr_process_cad *model);

#endif
