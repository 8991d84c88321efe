#ifndef SKV_KERNEL_H
#define SKV_KERNEL_H

// The subdomain kernel: one sequential Delaunay tetrahedral mesher per
// subdomain, with all its state in one record so that kernels of several
// subdomains run on several threads at once.
//
// Numbering: vertices, faces, edges and tetrahedra from 1. Vertex v is slot
// v-1 of the per-vertex arrays and tetrahedron t slot t-1 of the
// per-tetrahedron ones, except marks and tags, indexed by the number itself
// (slot 0 stands for "no tetrahedron"). A tetrahedron whose first vertex is 0
// is a hole until the compaction; a negative vertex entry is a mark whose
// sign every renumbering keeps.
//
// Vertex ranges: 1..voffset box corners, ..nv_bli armour, ..nv_fix fixed
// (box, input, required), above nv_fix free vertices made by the meshing.
//
// Statuses: 0 success, -1 failure or bad argument, -5 no memory,
// -200 interrupted.

#include <cassert>
#include <cstdint>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "common/containers/qv_containers.h"
#include "skarven/kernel/skv_status.h"

// 1 when u is a cyclic rotation of the triangle t, -1 when it is a rotation
// of t reversed, else 0.
inline int skv_compare_triangles(const int t[3], const int u[3]) {
  for (int s = 0; s < 3; ++s) {
    if (u[s] != t[0]) continue;
    if (u[(s + 1) % 3] == t[1] && u[(s + 2) % 3] == t[2]) return 1;
    if (u[(s + 2) % 3] == t[1] && u[(s + 1) % 3] == t[2]) return -1;
  }
  return 0;
}

struct skv_cavity;
struct skv_constraint_table;
struct skv_edge_shell;
struct skv_kernel;

// Isotropic and anisotropic size functions of the session, and the one-run
// size function (point in user units, its size or metric, metric size).
typedef int (*skv_iso_size_fn)(const double *point, float *size, void *user_data);
typedef int (*skv_aniso_size_fn)(const double *point, float *metric, void *user_data);
typedef int (*skv_size_fn)(const double *point, float *values, int metric_size, void *user_data);
// Frees what later stages hang on the kernel (front records, grids).
typedef void (*skv_release_fn)(skv_kernel *kernel);

constexpr int SKV_TEXT_SIZE = 512;
// The fewest tetrahedra the bad-element driver of a whole mesh may take.
constexpr int SKV_BAD_ELEMENT_BUDGET_FLOOR = 7111;

// What a failed boundary recovery left missing, and where (user units:
// xmin, xmax, ymin, ymax, zmin, zmax).
// What a failed phase 1 left out of the mesh: required edges and faces
// the recovery did not restore, fixed vertices step 3 could not insert,
// and the box they lie in (user units).
struct skv_missing_report {
  long edges, faces;
  double box[6];
  long vertices;
};

struct skv_kernel {
  quorvane_context_t *context;
  quorvane_mesh_t *input_mesh;  // surface imported by step 1; null when the arrays were filled
  unsigned int step;            // next step of the step machine
  quorvane_interrupt_callback_t interrupt_callback;
  void *interrupt_user_data;
  quorvane_message_callback_t message_callback;
  void *message_user_data;
  int interrupted;
  char message_buffer[SKV_TEXT_SIZE];
  int phase_one_flag;
  int verbose;
  int debug;
  double gradation;
  float min_size, max_size;                // user units, 0 unset
  float min_size_scaled, max_size_scaled;  // internal frame
  double log_gradation;
  int optimisation_level;  // 0 none, 1-2 light, 3 standard, 4 strong
  int bad_element_budget_floor;  // this kernel's share of the whole mesh's floor
  int random_state;
  double *coords;      // 3 per vertex, internal frame
  float *vertex_sizes;  // per vertex, 0 none
  int voffset;
  int nv, nv_max;
  int nv_bli;  // box corners and armour
  int nv_fix;  // fixed vertices
  int nv_recovered;
  int *faces;  // 3 per face
  int nf, nf_max;
  int *edges;  // 2 per edge
  int ne, ne_max;
  int intersection_count;
  // Another mesher takes the surface when the recovery fails (skarven's
  // sequential road): two passes in a row that restore nothing end it.
  int road_behind;
  skv_missing_report recovery_missing;  // set when the boundary recovery fails
  double coef[6];    // (scale, offset) per axis: internal = scale * user + offset
  double extrem[6];  // user box: xmin, xmax, ymin, ymax, zmin, zmax
  float box_origin[3];
  float box_size[3];
  float input_box_min[3], input_box_max[3];
  float armor_step;
  void *front, *front_work;
  skv_constraint_table *required_faces_table;
  skv_constraint_table *required_edges_table;
  skv_constraint_table *added_faces_table;
  skv_constraint_table *face_edges_table;
  skv_constraint_table *intersecting_edges_table;
  skv_constraint_table *edge_face_intersections_table;
  int *tetra_vertices;    // 4 per tetrahedron
  int *tetra_neighbours;  // 4 per tetrahedron, across the face opposite vertex j; 0 none
  int *vertex_tetra;      // a tetrahedron holding each vertex, 0 none
  unsigned char *tetra_flags;
  int nt, nt_max, nt_holes;
  int inherited_mesh;  // tetrahedra handed over by a split: the finished ones stay
  double *tetra_circumcentres;  // 3 per tetrahedron
  double *tetra_circumradii;    // squared, -1 not computed
  int empty;
  int signal;
  double ratio;
  int transfer_word;
  int grid;
  int tetra_mark;
  int *tetra_marks;  // nt_max + 1
  std::uint16_t tetra_tag16a;
  std::uint16_t *tetra_tags16a;  // nt_max + 1; region labels
  int vertex_mark;
  int *vertex_marks;  // nv_max + 1
  std::uint16_t tetra_tag16b;
  std::uint16_t *tetra_tags16b;  // nt_max + 1; stamps of the local operators
  float *tetra_qualities;        // -2 not computed
  float *metric;                 // metric_size per vertex
  int metric_size;               // 1 or 6
  int sizing_mode;               // 1 no user size function, 2 the user's
  int orthogonal_generation;     // element generation mode: 1 orthogonal, 0 regular
  skv_iso_size_fn iso_size_callback;
  void *iso_size_user_data;
  skv_aniso_size_fn aniso_size_callback;
  void *aniso_size_user_data;
  int generate_boundary_layer;
  float boundary_layer_height, boundary_layer_progression;
  qv::int_array *work_list;
  int pending_vertices, pending_edges, pending_faces;
  int next_required_slot;
  int prepared;
  int consolidate_pending;
  int consolidated_total;
  int nesting_depth;
  skv_size_fn size_callback;  // also the insertion filter of a bisection run
  void *size_user_data;
  float metric_subsegment_length;
  int metric_subsegment_level;
  skv_constraint_table *constrained_faces, *constrained_edges;
  skv_edge_shell *edge_shells[3];
  int face_flips_tried, face_flips_done;
  int edge_removals_tried, edge_removals_done;
  int cavities_tried, cavities_done;
  void *occupancy_grid;
  // Owned by the frontal insertion and the session layer.
  void *vertex_grid, *vertex_grid_query;
  double *layer_frame;  // 9 per entry: three unit axes, the normal first
  float *layer_step;    // per entry
  float *layer_limit;   // per vertex
  quorvane_mesh_t *mesh_view;  // core mesh reading the kernel; an object of the context
  int mesh_view_stale;
  skv_cavity *reinsertion_cavity;  // scratch of the vertex re-insertion
  // Set by whoever hangs front records or grids on the kernel.
  skv_release_fn release_attachments;
};

// --- Record, callbacks and messages -----------------------------------------

skv_kernel *skv_kernel_new(quorvane_context_t *context);
void skv_kernel_delete(skv_kernel *kernel);
void skv_kernel_free(skv_kernel *kernel);  // the context's destructor
void skv_kernel_release_work_arrays(skv_kernel *kernel);
int skv_kernel_set_interrupt_callback(skv_kernel *kernel, quorvane_interrupt_callback_t fn, void *user_data);
int skv_kernel_set_message_callback(skv_kernel *kernel, quorvane_message_callback_t fn, void *user_data);
// Sender "Quarnex"; `text` is sent as it stands.
int skv_kernel_message(skv_kernel *kernel, int code, const char *text);
int skv_kernel_info(skv_kernel *kernel, const char *text);
// Sender "qn": the data are entity numbers the subdomain renumbers.
int skv_kernel_message_with_data(skv_kernel *kernel, int code, const int *ints, int int_count, const double *reals,
                                 int real_count, const char *text);
// Formats a fixed format of the kernel's own into message_buffer (cut at
// 511 characters) and sends it with code 0.
int skv_kernel_infof(skv_kernel *kernel, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The next draw of the kernel's generator, 0..2^31-1.
int skv_random_next(skv_kernel *kernel);

// --- Geometry (internal frame) ----------------------------------------------

// Positions (0-based) of the face opposite position j, in the order that
// keeps the orientation when a point replaces vertex j.
extern const int skv_opposite_face[4][3];
// Six times the signed volume: (b - a) . ((c - a) x (d - a)).
double skv_orientation(const double *a, const double *b, const double *c, const double *d);
// The orientation of tetrahedron t with its vertex at position j (0..3)
// replaced by p.
double skv_orientation_replaced(const skv_kernel *kernel, int t, int j, const double *p);
// A point of the internal frame in user units (a zero scale counts as 1).
void skv_to_user(const skv_kernel *kernel, const double *p, double user[3]);
// A bound on the rounding of skv_orientation(a, b, c, d), with a margin wide
// enough that no other order of evaluation of the same determinant can give
// the opposite sign once the value exceeds it.
double skv_orientation_bound(const double *a, const double *b, const double *c, const double *d);
// skv_orientation where its sign is beyond doubt, else a negative value: a
// tetrahedron that rounding could turn over counts as inverted, so no
// operator builds one.
double skv_certain_orientation(const double *a, const double *b, const double *c, const double *d);
// skv_certain_orientation of tetrahedron t with its vertex at j replaced by p.
double skv_certain_orientation_replaced(const skv_kernel *kernel, int t, int j, const double *p);
// 6 sqrt(6) V / (Lmax S'), V the signed volume, clamped to [-1, 1].
float skv_tetra_quality(const double *p0, const double *p1, const double *p2, const double *p3, double volume);
float skv_kernel_tetra_quality(const skv_kernel *kernel, int t);
void skv_circumsphere(const skv_kernel *kernel, const int vertices[4], double centre[3], double *radius2);

// --- Work arrays --------------------------------------------------------------

int skv_ensure_vertex_tetra_table(skv_kernel *kernel);
void skv_rebuild_vertex_tetra_table(skv_kernel *kernel);
void skv_set_vertex_tetra_of(skv_kernel *kernel, int t);
void skv_free_vertex_tetra_table(skv_kernel *kernel);
int skv_ensure_neighbours(skv_kernel *kernel);
int skv_build_neighbours(skv_kernel *kernel);
void skv_free_neighbours(skv_kernel *kernel);
int skv_compute_circumspheres(skv_kernel *kernel);
int skv_refresh_circumspheres(skv_kernel *kernel);
void skv_free_circumspheres(skv_kernel *kernel);
int skv_ensure_tetra_flags(skv_kernel *kernel);
int skv_free_tetra_flags(skv_kernel *kernel);
int skv_next_tetra_mark(skv_kernel *kernel);
int skv_next_vertex_mark(skv_kernel *kernel);
int skv_next_tetra_tag16a(skv_kernel *kernel);
int skv_next_tetra_tag16b(skv_kernel *kernel);
// The walkers' restarts: clear the array and start again from 1 when the
// counter passes its bound (2,000,000,000 marks, 65,000 tags).
int skv_fresh_tetra_mark(skv_kernel *kernel);
int skv_fresh_vertex_mark(skv_kernel *kernel);
int skv_fresh_tetra_tag16a(skv_kernel *kernel);
int skv_fresh_tetra_tag16b(skv_kernel *kernel);
void skv_free_tetra_marks(skv_kernel *kernel);
void skv_free_vertex_marks(skv_kernel *kernel);
void skv_free_tetra_tag16a(skv_kernel *kernel);
void skv_free_tetra_tag16b(skv_kernel *kernel);
void skv_free_tetra_qualities(skv_kernel *kernel);
int skv_set_vertex_metric(skv_kernel *kernel, int v, const float *values);
int skv_set_vertex_metric_scaled(skv_kernel *kernel, int v, const float *values);
int skv_vertex_metric_ptr(skv_kernel *kernel, int v, float **out);
int skv_ensure_metric(skv_kernel *kernel);
int skv_free_metric(skv_kernel *kernel);
int skv_drop_flagged_tetrahedra(skv_kernel *kernel);
int skv_write_tetrahedra_mesh(skv_kernel *kernel, int region, const char *file);
int skv_write_kernel_mesh(skv_kernel *kernel, const char *file);

// --- Qualities and compaction --------------------------------------------------

int skv_compute_tetra_qualities(skv_kernel *kernel);
// The new nt, or -5 when the map was asked for and could not be had (the
// kernel untouched). The map (old number -> new, 0 removed) is the caller's.
int skv_compress_tetrahedra(skv_kernel *kernel, int force, int *old_count_out, int **map_out);
int skv_compress_tetrahedra_if_worth(skv_kernel *kernel, int *old_count_out, int **map_out);
int skv_compress_tetrahedra_forced(skv_kernel *kernel, int *old_count_out, int **map_out);
int skv_compress_tetrahedra_if_worth_plain(skv_kernel *kernel);
int skv_compress_tetrahedra_now(skv_kernel *kernel);

// --- Capacities, preparation, consolidation, final renumbering -----------------

int skv_reallocate(skv_kernel *kernel, int vertices, int fixed, int edges, int faces, int tetrahedra);
int skv_fit_capacities(skv_kernel *kernel);
int skv_reallocate_checked(skv_kernel *kernel, int vertices, int fixed, int edges, int faces, int tetrahedra);
int skv_reserve_vertices(skv_kernel *kernel, int n);
int skv_reserve_tetrahedra(skv_kernel *kernel, int n);
int skv_grow_capacities(skv_kernel *kernel);
int skv_reserve_for_input(skv_kernel *kernel, int n, int m);
// The import's rule for n vertices and m faces, retried down to `bound`.
int skv_reserve_input(skv_kernel *kernel, long long n, long long m, long long bound);
int skv_prepare_required_insertion(skv_kernel *kernel, int a, int b, int c);
int skv_consolidate_face_vertices(skv_kernel *kernel);
int skv_finalize_vertices(skv_kernel *kernel, int **map_out, int *old_count_out);

// --- Step machine ----------------------------------------------------------------

int skv_kernel_run_step(skv_kernel *kernel, unsigned int target);
// Asks the interrupt callback: SKV_INTERRUPTED (and `interrupted` set) when
// it says stop, else SKV_OK. The long loops of a step call it every
// kSkvPollEvery items of work.
int skv_kernel_poll(skv_kernel *kernel);
constexpr long kSkvPollEvery = 4096;
int skv_kernel_run_with_size_function(skv_kernel *kernel, skv_size_fn size_fn, void *user_data);
int skv_kernel_start_required_phase(skv_kernel *kernel);
int skv_kernel_run_to_recovery(skv_kernel *kernel);
int skv_kernel_mesh_all(skv_kernel *kernel, int level);
int skv_kernel_run_before_recovery(skv_kernel *kernel);
void skv_kernel_dump_state(skv_kernel *kernel);
// The grid resolution chosen from a vertex capacity.
int skv_size_class(long long count);

// --- Consistency checks ------------------------------------------------------------

void skv_check_free_faces(skv_kernel *kernel);
int skv_check_tetra_volumes(skv_kernel *kernel);
int skv_check_tetra_qualities(skv_kernel *kernel);
int skv_check_capacities(skv_kernel *kernel);
int skv_check_capacities_and_volumes(skv_kernel *kernel);
int skv_count_free_vertices(skv_kernel *kernel);
int skv_check_vertex_tetra_table(skv_kernel *kernel);

// --- Views (flat storage, 1-based) ---------------------------------------------------

// Checked in debug builds only.
inline double *skv_coords_of(const skv_kernel *kernel, int v) {
  assert(v >= 1 && v <= kernel->nv_max);
  return kernel->coords + 3 * static_cast<long>(v - 1);
}
inline int *skv_tetra_of(const skv_kernel *kernel, int t) {
  assert(t >= 1 && t <= kernel->nt_max);
  return kernel->tetra_vertices + 4 * static_cast<long>(t - 1);
}
inline int *skv_neighbours_of(const skv_kernel *kernel, int t) {
  assert(t >= 1 && t <= kernel->nt_max && kernel->tetra_neighbours);
  return kernel->tetra_neighbours + 4 * static_cast<long>(t - 1);
}
inline int *skv_face_of(const skv_kernel *kernel, int f) {
  assert(f >= 1 && f <= kernel->nf_max);
  return kernel->faces + 3 * static_cast<long>(f - 1);
}
inline int *skv_edge_of(const skv_kernel *kernel, int e) {
  assert(e >= 1 && e <= kernel->ne_max);
  return kernel->edges + 2 * static_cast<long>(e - 1);
}
inline int skv_abs(int v) { return v < 0 ? -v : v; }

#endif
