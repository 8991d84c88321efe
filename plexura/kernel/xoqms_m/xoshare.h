#ifndef QV_PLEXURA_XOSHARE_H
#define QV_PLEXURA_XOSHARE_H

// The two settings blocks of the older surface path (the surface block of
// "ondrel.env" and the 2D block of "xo2d.env") and its error record. Fields
// keep their keys' names and the files' order: integers, reals, texts.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// clang-format off
// X(field, default)
#define XOS_INTEGER_SETTINGS(X)                                                                             \
  X(background, 0) X(cad_topo, 0) X(CheckAdjacentEdges, 0) X(CheckCloseEdges, 0) X(CheckWellDefined, 0)    \
  X(clean_boundary, 0) X(coincident, 0) X(coiter, 1500) X(communication, 2) X(decim, 0) X(direct_curve, 0) \
  X(export_belgrun, 0) X(export_flag, 0) X(file_h, 0) X(frontal, 1) X(gradation_iterations, 2)             \
  X(gridnu, 10) X(gridnv, 10) X(hgeo_flag, 0) X(hinterpol_flag, 0) X(hmean_flag, 0) X(hphy_flag, 1)        \
  X(intermedfile, 0) X(load, 0) X(memory, 100000) X(merge_curves, 0) X(normals, 3)                         \
  X(number_of_threads, 0) X(optim, 1) X(pinch, 0) X(projection, 0) X(refs, 0) X(rigid, 0) X(save, 0)        \
  X(size_computation, 0) X(support_conforming, 0) X(support_degree, 0) X(surforient, 0) X(tconf, 0)         \
  X(topo_collapse, 0) X(topo_curves, 0) X(topo_points, 0) X(topo_project, 0) X(verb, 0)                     \
  X(Z_addsurf_ivertex, 0)

#define XOS_REAL_SETTINGS(X)                                                                                \
  X(angle_corner, 135) X(angle_merge_curves, 2) X(angle_meshc, 8) X(angle_meshs, 8) X(angle_normal, 1)     \
  X(aspect_ratio, 0) X(centering, 0) X(CoefRectangle, 0.25) X(edgelengthmax, 2.05) X(edgelengthmin, 0.45)  \
  X(edgesizemax, 1e38) X(eps_collapse, -1) X(eps_ends, -1) X(eps_importc, -1) X(eps_imports, -1)           \
  X(eps_kappa, 0.001) X(eps_pardom, 0.1) X(eps_subdi_uv, 1e-5) X(eps_subdi_xyz, 5e-5)                      \
  X(eps_support_g, -1) X(eps_support_o, 0.001) X(eps_support_s, -1) X(eps_sup3d_d, -1)                     \
  X(eps_sup3d_l, -1) X(eps_sup3d_r, 0.01) X(gradation, 1e30) X(hgeomax, -1) X(hgeomin, -1) X(hphydef, -1) \
  X(hphymax, -1) X(hphymin, -1) X(LSS, 0.5) X(topo_eps1, -1) X(topo_eps2, -1) X(Z_addsurf_angle, 0)        \
  X(Z_addsurf_R, 0) X(Z_addsurf_H, 0) X(Z_addsurf_FG, 0) X(Z_addsurf_r, 0) X(Z_addsurf_PA, 0)              \
  X(Z_angle_compcurv, 8)

// X(field, capacity with the terminator, default)
#define XOS_TEXT_SETTINGS(X)                                                                             \
  X(cad_format, 16, "igs") X(element, 8, "p1") X(export_format, 16, "mesh") X(export_option, 16, "surf3d") \
  X(import_format, 16, "none") X(prefix, 256, "x") X(skeleton, 256, "")

// The 2D integers before and after the three-integer `periodic`.
#define XO2D_INTEGER_SETTINGS_HEAD(X)                                                                    \
  X(adapt, 0) X(adjacency, 0) X(bg, 1) X(box, 0) X(cartesian, 0) X(coiter, 5000) X(communication, 1)    \
  X(file_h, 0) X(file_interpol, 0) X(formatted, 1) X(front_file, 0) X(frontal, 1) X(geom, 0)           \
  X(geom_flag, 0) X(imposed_flag, 1) X(insert, 1) X(interpol_flag, 0) X(is, 0) X(length_file, 0)        \
  X(maxc, 5000) X(maxs, 50000) X(medial_axis, 0) X(memory, 100000) X(metric_flag, 0)                    \
  X(metric_interpol, 0) X(Ng, 128) X(ngp, 1) X(nparts, 0) X(ntools, 0) X(optim, 1)
#define XO2D_INTEGER_SETTINGS_TAIL(X) \
  X(rigid, 0) X(smooth, 8) X(ferlan_p, 0) X(subdomains, -1) X(verb, 0) X(welldef, 0)

#define XO2D_REAL_SETTINGS(X)                                                                             \
  X(angle_corner, 30) X(angle_geom, 8) X(delta, 0) X(edgelengthmax, 2.05) X(edgelengthmin, 0.45)         \
  X(edgesizemax, 1e38) X(gradation, 1e30) X(hmax, 0) X(hmin, 0) X(hphydef, 0) X(LSS, 0.5)

#define XO2D_TEXT_SETTINGS(X)                                                                    \
  X(element, 8, "p1") X(element_bms, 8, "p1") X(element_mc, 8, "p1") X(partbase, 256, "part") \
  X(prefix, 256, "x") X(tool, 256, "tool.1") X(toolbase, 256, "tool")
// clang-format on

#define XO_INTEGER_FIELD(field, default_value) std::int32_t field;
#define XO_REAL_FIELD(field, default_value) double field;
#define XO_TEXT_FIELD(field, capacity, default_value) char field[capacity];

// Surface settings ("ondrel.env").
struct xos_settings {
  XOS_INTEGER_SETTINGS(XO_INTEGER_FIELD)
  XOS_REAL_SETTINGS(XO_REAL_FIELD)
  XOS_TEXT_SETTINGS(XO_TEXT_FIELD)
};

// 2D settings of the patch meshers ("xo2d.env").
struct xo2d_settings {
  XO2D_INTEGER_SETTINGS_HEAD(XO_INTEGER_FIELD)
  std::int32_t periodic[3];
  XO2D_INTEGER_SETTINGS_TAIL(XO_INTEGER_FIELD)
  XO2D_REAL_SETTINGS(XO_REAL_FIELD)
  XO2D_TEXT_SETTINGS(XO_TEXT_FIELD)
};

#undef XO_INTEGER_FIELD
#undef XO_REAL_FIELD
#undef XO_TEXT_FIELD

// The pending failure of the older path: status 0 while none. The first
// failure stays until a caller clears the status.
struct xo_error_record {
  char unit[256];
  std::int32_t line;
  std::int32_t status;
  char text[256];
};

namespace qv {
struct int_map;
struct key_multimap;
}

struct xow;
struct xos_patch;
struct xos_curve;
struct xos_imported_curve;

// A local geometric size record of a CAD face or edge: chordal error d,
// angle factor lambda = 2 sin(angle), normal deviation s = 1 - cos(angle),
// bounds hmin and hmax (0 when not given).
struct xos_local_size {
  double d, lambda, s, hmin, hmax;
};

// The counts of the older core's final mesh.
struct xos_mesh_counts {
  std::int32_t nodes, edges, elements, element_vertices, triangles, quadrilaterals, unmeshed;
};

struct xos_free_wire;

// Shared state of the older path that this unit reads and writes (the
// older core allocates its stacks): the cube-layer list, the hashed edge
// stack and the sampling table.
struct xos_glo_block {
  std::int32_t ns;           // patches of the run
  std::int32_t jmax_stack;   // capacity of every stack of the block
  std::int32_t *stack3_ijk;  // cube-layer cells, 3 * jmax_stack ints
  std::int32_t nstack3;
  // Edge stack: entry e (from 1) at 3e: next entry of the chain, smaller
  // end, larger end; chain heads indexed by the smaller end (0: empty).
  std::int32_t *edge_stack;
  std::int32_t nedge, edge_capacity;
  std::int32_t *edge_head;
  std::int32_t edge_head_capacity;  // heads 0..edge_head_capacity - 1
  double *echantil;                 // 21 sampling fractions
  std::int32_t nechantil;

  // ---- Owned by the older core (plexura/kernel/ondrel_m) ----
  std::int32_t nvertices;  // global points that are curve ends
  std::int32_t npoints;    // global points
  // Input references of patches, 3D curves and CAD vertices by compressed number.
  std::int32_t *renums, *renumc, *renump;
  std::int32_t nrenums, nrenumc, nrenump;
  std::int32_t *PilAretes;  // 3 * jmax_stack edge keys to subdivide
  std::int32_t nPilAretes;
  std::int32_t *vertices_refp;
  // Patch curves using each 3D curve: head k, entry (next, is, ic) at 3k - 3.
  std::int32_t *curv_head, *curv_list;
  std::int32_t ncurv_head, ncurv_list;
  double bbmin[3], bbmax[3], diagonal;
  double *carte_extrem, *vertices_xyz, *sizemap;
  // Scratch stacks of the kernels, allocated once a run.
  std::int32_t *stack_ijk, *stack2_ijk;
  double *stack_a, *stack_b, *stack2_a, *stack2_b;
  double *stack_uv, *stack2_uv, *stack_xyz, *stack2_xyz;
  std::int32_t nstack, nstack2;
  std::int32_t topo_iglocmax, topo_iglopemax;
  std::int32_t first_split_patch;
  xos_curve *import_TC;
  xos_imported_curve *TI;
  std::int32_t nimp;
  // Patch tables; TSMO belongs to the session layer, C3D and BACKC3D are one
  // record each.
  xos_patch *TSMO, *C3D, *BACKC3D, *TC2D, *BACKTC2D;
  double *backmap;
  std::int32_t *backflags;
  std::int32_t nbackmap;  // sizes in backmap (1-based)
  std::int32_t *support_grid_head, *support_grid_list, *smo3d_grid_head, *smo3d_grid_list;
  // The two search grids' boxes: cells per axis, corners and 1 / cell side.
  struct search_grid {
    std::int32_t cells[3];
    double min[3], max[3];
    double inverse_side;
  } support_grid, smo3d_grid;
  std::int32_t nsubdivision_failures, nnull_patches;
  // Derived by the size environment: 2 sin of the curve and surface angles,
  // the smallest curvature considered, the forced approximation's chord
  // ratio and the normal deviations (1 - cos).
  double lambdac, lambdas, kappamin, lambdam, normal_dev_s, normal_dev_max;
  // Set by the session layer before a run: the forced geometric
  // approximation (degrees) and the clamp of its local geometric records.
  std::int32_t force_max_geometric_approximation;
  double max_geometric_approximation;
  void (*clamp_local_geometric_sizes)(xow *w, double hmin, double hmax);
  // Whether edge `iedge` of CAD face `face` has a discretisation imposed
  // from outside (null: none has).
  int (*edge_has_required_discretisation)(xow *w, int face, int iedge);
  std::int32_t use_deprecated_lineic_mesher;
  // The session's edge mesher road to C3D, taken when the older core does
  // not discretise its curves itself: 0, -5 for memory or another failure
  // (null: the road is not there).
  int (*legacy_curves)(xow *w);
  // The abscissae (s3d, n) of 3D curve `curve` from that road's points on
  // patch curve ic of patch is: 1 done, 0 not on the road (the older core
  // discretises the curve itself).
  int (*legacy_curve_points)(xow *w, int is, int ic, xos_curve *curve);
  std::int32_t patch_independent;  // the session meshes every face on its own
  // The session's curve and surface evaluators: (u, v) of curve ic of patch
  // is at t with its two derivatives, and the point and derivatives of CAD
  // face `face` at (u, v). A curve evaluator reports failure in the error record.
  struct evaluators {
    void (*edge_uv)(xow *w, int is, int ic, double t, double uv[2]);
    void (*edge_uv_d1)(xow *w, int is, int ic, double t, double d[2]);
    void (*edge_uv_d2)(xow *w, int is, int ic, double t, double d[2]);
    void (*face_point)(xow *w, int face, const double uv[2], double xyz[3]);
    void (*face_first_derivatives)(xow *w, int face, const double uv[2], double Su[3], double Sv[3]);
    void (*face_second_derivatives)(xow *w, int face, const double uv[2], double Suu[3], double Suv[3],
                                    double Svv[3]);
    // The parameter range of edge iedge of CAD face `face`: 0 or the
    // evaluation's status.
    int (*edge_range)(xow *w, int face, int iedge, double *tmin, double *tmax);
    // The support vertices of the CAD edge of curve ic of patch is into the
    // curve's record, and back onto the edge: 1 done, 0 not (no support,
    // no edge, or a failed read or allocation).
    int (*read_support)(xow *w, int is, int ic);
    int (*write_support)(xow *w, int is, int ic);
    // The lengths along the support polyline of edge iedge of CAD face
    // `face` at the vertices of its discrete CAD discretisation, as the
    // parameter list (s3d, n) of the 3D curve `curve`: 1 done or the curve
    // already imported, 0 not (no discretisation, or a failed read).
    int (*edge_params_from_dcad)(xow *w, int face, int iedge, xos_curve *curve);
    // The parameter segments of edge iedge of CAD face `face`: their count,
    // the first `capacity` into tmin[k], tmax[k] (k from 0); 0 when it
    // reports none (the edge's range is its one segment). Null: none.
    int (*edge_param_segments)(xow *w, int face, int iedge, double *tmin, double *tmax, int capacity);
  } eval;
  // The user's sizes and local geometric records, asked through the
  // session: a size entry leaves *size alone unless a positive answer
  // comes; a record entry answers 1 with the record filled, 0 for none;
  // `periodic_reference` the patch whose image patch `is` is (0: none).
  // Null entries: nothing to ask.
  struct user_sizes {
    void (*at_point)(xow *w, int point, double *size);
    void (*on_face_edge)(xow *w, int face, int iedge, double t, double *size);
    void (*on_face)(xow *w, int face, const double uv[2], double *size);
    int (*face_record)(xow *w, int face, xos_local_size *record);
    int (*edge_record)(xow *w, int edge, xos_local_size *record);
    int (*periodic_reference)(xow *w, int is);
    // Reports every original id of CAD face `face` as not meshed.
    void (*face_not_meshed)(xow *w, int face);
    // Sends a progress line (the percentage as its one value).
    void (*progress)(xow *w, double percent, const char *text);
  } user;
  // The pass's progress: patches meshed and the total the percentage is of.
  // progress_factor (set by the session) is the pass's share, 1.1 or 1.25.
  double progress, progress_total, progress_factor;
  // Point reference -> surface vertex number, owned by the older core.
  qv::int_map *point_ref_vertex_map;
  xos_mesh_counts counts;
  // The session's tags for the exchange record: the CAD tag of point slot
  // i, of CAD face i and of CAD edge i (0 when untagged or out of range),
  // and whether CAD edge i is required (property bit 2). Null entries: no tags.
  struct tag_lookups {
    int (*point)(xow *w, int point);
    int (*face)(xow *w, int face);
    int (*edge_required)(xow *w, int edge);
    int (*edge)(xow *w, int edge);
  } tags;
  // The session's memory may grow per patch (points per patch given as 0).
  std::int32_t automatic_memory;
  // The session's periodicity tables, read through the session (the older
  // core keeps no copy). Curves are CAD edge numbers (a 3D curve's
  // igloccad), faces CAD face numbers (a patch's renums), points CAD point
  // numbers (renump). A class lookup answers 0 for none; a member list
  // writes up to `capacity` distinct members in the tables' order and
  // answers their count; an orientation answers +1 or -1, 0 when unknown.
  // `curve_on_face` writes the sense of `curve` on `face` (0, or non-zero
  // with status 98 when the sense is not stored). `twin` finds the curve
  // paired with `curve` by a periodic relation between faces `face` and
  // `image`: 1 found, 0 none, -1 a face unknown. Null entries, or
  // has_periodicity 0: a model without periodicity.
  struct periodic_lookups {
    int (*curve_class)(xow *w, int curve);
    int (*class_curves)(xow *w, int cls, int *members, int capacity);
    int (*curve_pair_orientation)(xow *w, int a, int b);
    int (*curve_on_face)(xow *w, int face, int curve, int *sense);
    int (*face_class)(xow *w, int face);
    int (*class_faces)(xow *w, int cls, int *members, int capacity);
    int (*point_class)(xow *w, int point);
    int (*class_points)(xow *w, int cls, int *members, int capacity);
    int (*twin)(xow *w, int curve, int face, int image, int *twin_curve);
    int face_classes, curve_classes, point_classes;  // class numbers run 1..count
    // The (u, v) of image patch is's interior vertices from their places
    // in space, its boundary (u, v) given by `boundary` (boundary vertex
    // -> (curve, point)): 0, -5 memory, another failure; `failed` set when
    // a vertex could not be projected.
    int (*recover_image_uv)(xow *w, int is, const qv::key_multimap *boundary, int *failed);
  } periodic;
  std::int32_t has_periodicity;
  // The periodic class of every global point of the final mesh (1-based,
  // 0: no image) and the class count; built by the older core's last step.
  std::int32_t *periodic_point_class;
  std::int32_t nperiodic_point_class, periodic_class_count;
  // The session's volume proximity over the background of a pass: the
  // proximity size of background point i into sizes[i] (1..npoints; NaN
  // where none is available). 0 computed, 1 the computation failed (not an
  // error), -5 memory, another negative value a failed set-up. Null: none.
  int (*volume_proximity)(xow *w, double *sizes);
  // The session's tetrahedral mesh of the background points 1..npoints and
  // three closing vertices npoints+1..+3 (the volume gradation's edges):
  // *tetrahedra gets 4 vertex numbers per tetrahedron (quorvane memory, the
  // caller frees it), *count their number. 0 done, 1 the tetra mesher
  // failed (not an error), -5 memory, another value a failed call's status.
  // Null: none. The free wires' points off the surface (extra_xyz, 3
  // reals each) follow the background points as vertices npoints+1 to
  // npoints+nextra, before the closing ones.
  int (*volume_tetrahedra)(xow *w, const double *extra_xyz, int nextra, std::int32_t **tetrahedra, int *count);
  // The model's free wires for the volume gradation (*count of them, owned
  // by the session) and the surface vertex of a CAD vertex id (0: none).
  // Null: no free wires.
  int (*volume_free_wires)(xow *w, const xos_free_wire **wires, int *count);
  int (*cad_vertex_point)(xow *w, int id);
  // Whether the anisotropic gradation computes the background patches'
  // point records again (1, set by each volume gradation call) or grades
  // the ones it has (0, from its second round on).
  std::int32_t recompute_backmap_aniso;
  // The session's free wires' end sizes lowering the anisotropic records
  // of the background patch vertices at their ends: 0, -5 memory, another
  // value stops the gradation without a status. Null: no free wires.
  int (*wire_end_sizes)(xow *w);
};

// 2D patch mesh of the patch files and keyword meshes; arrays 1-based where
// said, through the allocation wrappers.
struct xo_ms {
  char element[8];
  std::int32_t dimension;
  std::int32_t nsubdomains;
  double *P;  // dimension values per vertex, vertex i from dimension * (i - 1)
  std::int32_t jmax_P;
  std::int32_t *PRef;  // 1-based
  std::int32_t *E;     // two vertices per edge
  std::int32_t jmax_E;
  std::int32_t *ERef;  // 1-based
  std::int32_t *F;     // nodes-per-element vertices per face
  std::int32_t jmax_F;
  std::int32_t *FRef;  // 1-based
  double *normals_xyz;
  std::int32_t jmax_normals_xyz;
  std::int32_t *normals_tri;
  std::int32_t jmax_normals_tri;
  std::int32_t *normals_ver;
  std::int32_t jmax_normals_ver;
  double *BP;
  std::int32_t jmax_BP;
  double *AN;
  std::int32_t jmax_AN;
  std::int32_t *BF;
  std::int32_t jmax_BF;
  std::int32_t *adjacency;
  std::int32_t *degelem;
  std::int32_t ndegelem;
};

// Contour of a patch (".mc"): vertices, boundary elements, curves.
struct xo_mc_spline {
  std::int32_t *points;  // 1-based vertex numbers
  std::int32_t m;
  double *abscisses;  // 1-based curve parameters
};
struct xo_mc {
  char element[8];
  std::int32_t nv, c1, c2, c3, ns;
  double umin, vmin, umax, vmax;
  double *coor;          // (u, v) per vertex
  std::int32_t *edges;   // boundary elements as read, k + 1 vertices each
  std::int32_t nedges;
  xo_mc_spline *splines;  // 1-based
  double *tgvectors;      // four reals each
  std::int32_t ntgvectors;
};

// The curve record of the older path: a discretised curve of a patch, a 3D
// curve of C3D or an imported curve as the legacy readers give it. Per-point
// scalars hold n + 1 entries used from 1; uv and xyz are packed from 0.
struct xos_curve {
  std::int32_t n;           // points (0: empty)
  std::int32_t nsubcurves;  // entries of subcurves
  std::int32_t refc;        // reference; in patch curves the index of its 3D curve
  std::int32_t typc;
  std::int32_t iglope[2];  // global numbers of the two ends
  std::int32_t igloccad;
  std::int32_t degenerated;  // 1: its CAD edge collapses to a point
  std::int32_t iedge;  // edge within its CAD face; -1 composite, 0 imported
  std::int32_t cycle;
  std::int32_t ref2d[2];  // 2D numbers of the ends within the patch
  std::int32_t sens;      // 1 same as its 3D curve, -1 opposite, 0 collapsed
  std::int32_t topo_mark;
  std::int32_t imposed;  // discretisation given from outside: never subdivided
  std::int32_t reserved2;
  std::int32_t *iglopc;  // n + 1
  double tend[2];
  double *t;      // n + 1
  double *carte;  // n + 1 sizes
  double *s2d;    // n + 1 arc lengths in (u, v), s2d[1] = 0
  double *s3d;    // n + 1 arc lengths in space
  double *uv;     // 2 n
  double *xyz;    // 3 n
  // Pieces of a composite curve: signed iedge and its two end parameters.
  struct piece {
    std::int32_t iedge;
    double t[2];
  } *subcurves;  // 1-based
  // Global numbers of the two (u,v)-extremity points of its CAD edge; 0 none.
  std::int32_t uv_ends[2];
  // 1: a non-null curve gets at least two edges (copied into C3D).
  std::int32_t degree;
};

// Size file record: kind 1 holds carte[1..n], kind 3 three terms per point from 0.
struct xo_size_record {
  double *carte;
  std::int32_t imax_carte;
  std::int32_t n;
};

struct xow;

// ---- Error record, texts, clock, generator ----
// Records a failure of `unit` at `line`: "error %d\n", replaced by the text
// when `format` is given. Returns the status.
int xo_raise_error(xow *w, const char *unit, int line, int status, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
int xo_raise_errorv(xow *w, const char *unit, int line, int status, const char *format, std::va_list args);
void status_text_english(int status, char *buffer, std::size_t size);
void status_text_french(int status, char *buffer, std::size_t size);
void print_error_report(xow *w);
void print_time_stamp(xow *w);
// Processor time of the process in seconds (clock ticks / 1e6), also stored.
double cpu_seconds(double *seconds);
// Sends a formatted information message (code 0) whatever the verbosity.
void xo_send(xow *w, const char *format, ...) __attribute__((format(printf, 2, 3)));
void xo_sendv(xow *w, const char *format, std::va_list args);
// The work structure's own pseudo-random generator (Park and Miller's
// minimal standard): the next value in [1, 2^31 - 2]; seeded with 1 when unset.
std::int32_t xo_random(xow *w);
void xo_seed_random(xow *w, std::uint32_t seed);
// "<file_dir><prefix>.<geom>.<adapt>.<extension>" into file_name; false
// when it does not fit (the name is then empty).
bool xo_patch_file_name(xow *w, const char *prefix, int geom, int adapt, const char *extension);
// "<file_dir><name>" into file_name; false when it does not fit.
bool xo_dir_file_name(xow *w, const char *name);

// ---- Settings files ----
char *read_env_line(std::FILE *stream, char *line, int line_size, int *key_position, int *value_position);
void read_env_word(std::FILE *stream, char *line, int line_size, char *word, int word_capacity, int *position);
char *read_content_line(std::FILE *stream, char *buffer, int size, int *position);
void read_xosenv(xow *w, std::FILE *stream);
void read_xosenv_file(xow *w);
void read_env(xow *w, std::FILE *stream);
void read_xo2d_env_file(xow *w);
void print_xosenv(xow *w);
void print_xo2d_env(xow *w);
void copy_xos_settings_to_xo2d(xow *w);

// ---- Geometry, search and sorting (1-based arrays) ----
int pxr_find_sorted_int(const std::int32_t *values, int n, std::int32_t x);
int pxr_find_interval(const double *values, int n, double x);
void merge_labels(std::int32_t *labels, int n, int i, int j);
void pxr_heapsort_ints(std::int32_t *values, int n);
void pxr_rotate_quarter_2d(double v[2]);
void pxr_project_point_segment_2d(const double P[2], const double A[2], const double B[2], double *t, double *d2);
void pxr_project_point_segment_3d(const double P[3], const double A[3], const double B[3], double *t, double *d2);
double pxr_triangle_area_2d(const double A[2], const double B[2], const double C[2]);
double pxr_triangle_area_3d(const double A[3], const double B[3], const double C[3]);
// Whether plane segments PQ and RS intersect; shared ends do not count.
bool AreteCoupe(xow *w, const double P[2], const double Q[2], const double R[2], const double S[2]);
// Two unit vectors diagonalising the metrics A and B at once; status 7 leaves them.
void reduc_simu(xow *w, const double A[3], const double B[3], double e1[2], double e2[2]);

// ---- Grid layer, edge stack, size laws, kinds, records ----
void set_cube_layer(xow *w, int i0, int j0, int k0, int level, int ni, int nj, int nk);
int stock_a(xow *w, int a, int b);
// Nearest-integer rule for a number of segments ("entier proche").
int EntierProche(xow *w, double x);
double mean_inverse_size(xow *w, double a, double b);
double interpolate_size(xow *w, double a, double b, double t);
void set_element_numbers(xow *w, const char *kind, int *edge_nodes, int *element_nodes, int *sub_triangles);
int element_node_count(xow *w, const char *kind);
int edge_node_count(xow *w, const char *kind);
void init_ms(xo_ms *ms);
void free_ms(xo_ms *ms);
void write_size_bb(xow *w, const double *sizes, int n);
// Releases the sampling table and the stacks of the shared block.
void xos_glo_release_shared(xow *w);

// ---- Gradation over the edge graph ----
// A free wire as the volume gradation sees it: the CAD vertex ids of its
// first and last points, its points and the sizes at them.
struct xos_free_wire {
  std::int32_t ends[2];
  std::int32_t npoints;  // 2 or more
  const double *xyz;     // 3 x npoints
  double *sizes;         // npoints, graded in place
};
// Extra nodes of the extended gradation: node n + k is position `position`
// (from 0) of the size array of curve `curve` (from 0).
struct xo_extra_node {
  std::int32_t curve;
  std::int32_t position;
};
struct xo_extra_nodes {
  std::int32_t count;
  const xo_extra_node *nodes;  // count records
  std::int32_t ncurves;
  double *const *curve_sizes;   // ncurves arrays
  const std::int32_t *curve_npoints;  // their lengths
};
void gradate_generic(xow *w, double *h, std::int32_t *F, int n, const double *L);
void gradate_generic_ext(xow *w, double *h, const xo_extra_nodes *extra, std::int32_t *F, int n, const double *L,
                         double *largest_change);
void gradate_print(xow *w, const double *L, int n);

// ---- Legacy readers and writers ----
void read_dis_ons(xow *w, std::FILE *stream, xos_curve **table, int *count);
void read_dc_dcurves(xow *w, std::FILE *stream, xos_curve **table, int *count);
void read_dv3(xow *w, std::FILE *stream, xos_curve **table, int *count);
void read_dis_mesh(xow *w, std::FILE *stream, xos_curve **table, int *count);
void free_curve_table(xos_curve *table, int count);
struct xo_grid {
  std::int32_t nu, nv;
  std::int32_t unused[2];
  double *tab;  // (nu + 4) (nv + 4) points of three coordinates
};
void read_dgrids(xow *w, std::FILE *stream, xo_grid **grids, int *count);
void free_grids(xo_grid *grids, int count);
void read_h(xow *w, std::FILE *stream, xo_size_record *record);
void write_h(xow *w, std::FILE *stream, const xo_size_record *record);
void read_metricmap(xow *w, double **values, int *count, int *kind);
void read_tbb(xow *w, std::FILE *stream, double **values, int *count);
void read_tbb4(xow *w, std::FILE *stream, double **values, int *count);
void init_echantil(xow *w);
void interpolate_polyline(const double *abscissae, int last, const double *points, double point[3], double t);

void write_ms(xow *w, const xo_ms *ms);
void read_ms(xow *w, xo_ms *ms);
void read_mesh(xow *w, std::FILE *stream, xo_ms *ms);
// A patch's loops for the contour writers: curve numbers and orientations (1 forward).
struct xo_patch_loops {
  std::int32_t nloops;
  const std::int32_t *curve;        // 1-based
  const std::int32_t *orientation;  // 1-based
};
void write_mc(xow *w, std::FILE *stream, const xo_patch_loops *patch, const xo_mc *mc);
void write_mc_from(xow *w, std::FILE *stream, const xo_patch_loops *patch, const xo_mc *mc, int shift);
void read_mc(xow *w, std::FILE *stream, xo_mc *mc);
void free_mc(xo_mc *mc);
void read_mc_mesh(xow *w);
void write_ms_mesh(xow *w);

// ---- 2D metrics ----
void metric_from_angle_sizes(double angle, double h1, double h2, double metric[3]);
void intersect_metrics_2d(xow *w, const double M1[3], const double M2[3], double metric[3]);
void interpolate_metric_sizes(xow *w, double t, const double lambda1[2], const double lambda2[2], double lambda[2]);
void interpolate_metrics_2d(xow *w, double t, const double M1[3], const double M2[3], double metric[3]);

// ---- Box, skeleton and 2D readers ----
struct xo_boite {
  float *coor;
  std::int32_t np;
  std::int32_t *simp;
  std::int32_t *ref_simp;  // 1-based
  std::int32_t nt;
};
struct xo_skeleton {
  double *P;
  std::int32_t *PRef;
  std::int32_t nP;
  std::int32_t *E;
  std::int32_t *ERef;
  std::int32_t nE;
  std::int32_t *BE;
  std::int32_t *BERef;
  std::int32_t nBE;
  std::int32_t *AV;
  std::int32_t nAV;
  std::int32_t *AC;
  std::int32_t nAC;
  std::int32_t *NC;
  std::int32_t nNC;
  std::int32_t *LV;
  std::int32_t nLV;
  std::int32_t *LC;
  std::int32_t nLC;
  std::int32_t ncurves;
};
struct xo_amdba_point {
  float x, y;
  std::int32_t ref;
};
struct xo_amdba_triangle {
  std::int32_t v[3];
  std::int32_t ref;
};
struct xo_amdba {
  std::int32_t np, nt;
  xo_amdba_point *points;        // 1-based
  xo_amdba_triangle *triangles;  // 1-based
};
struct xo_quads {
  std::int32_t np, nq;
  double *coor;
  std::int32_t *quads;
  std::int32_t *domaines;  // 1-based
};
struct xo_spline {
  std::int32_t *points;  // 1-based
  std::int32_t m;
  std::int32_t extra;
};
struct xo_geometry {
  std::int32_t np, ni, nx, nt, ns, nd;
  double *coor;
  std::int32_t *imposes;     // 1-based pairs
  std::int32_t *extremites;  // 1-based pairs
  xo_spline *splines;        // 1-based
  std::int32_t *domaines;    // 1-based triples
};
void read_boite_mesh(xow *w, std::FILE *stream, xo_boite *boite);
void read_boite(xow *w, std::FILE *stream, xo_boite *boite);
void free_boite(xo_boite *boite);
void read_skeleton(xow *w, std::FILE *stream, xo_skeleton *sk);
void free_skeleton(xo_skeleton *sk);
void read_mesh2d(xow *w, xo_ms *mesh);
void write_mesh2d(xow *w, xo_ms *mesh);
void read_amdba(xow *w, std::FILE *stream, xo_amdba *amdba);
void free_amdba(xo_amdba *amdba);
void read_quads(xow *w, std::FILE *stream, xo_quads *q);
void free_quads(xo_quads *q);
void read_spline_geometry(xow *w, std::FILE *stream, xo_geometry *g);
void free_spline_geometry(xo_geometry *g);

#endif
