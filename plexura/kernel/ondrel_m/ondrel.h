#ifndef QV_PLEXURA_ONDREL_H
#define QV_PLEXURA_ONDREL_H

// The older surface path's core ("ondrel"): the patch, curve and
// imported-curve records that hang from the work structure, their
// lifecycle, the unit's small helpers, the size environment and the size
// kernels. Tables of records are 1-based (entry 0 allocated, unused);
// per-point scalars of a curve hold n + 1 entries used from 1; coordinate
// arrays are packed from 0.

#include <cstdint>
#include <cstdio>

#include "common/containers/qv_containers.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xoshare.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"
#include "plexura/kernel/xoqms_m/xow.h"

inline constexpr const char *kOndrelUnit = "ondrel_m";

// An array of n entries for the older core, its failure recorded under the
// unit's name; and its release, clearing the field.
template <class T>
T *ondrel_alloc(xow *w, long long n, const char *name) {
  return xo_alloc<T>(w, kOndrelUnit, n, name);
}
template <class T>
void ondrel_release(T *&p) {
  quorvane_free(p);
  p = nullptr;
}

struct xos_support {
  std::int32_t degree;  // 1: three nodes a triangle, else six
  double *uv;
  double *xyz;
  std::int32_t np, ne;
  std::int32_t *tt;
  std::int32_t nt;
};

// A patch (one CAD face) and the record shape of C3D and the TC2D tables.
struct xos_patch {
  std::int32_t nc;    // curves in TC
  std::int32_t refs;  // reference (in TC2D records the patch's index)
  std::int32_t npoints;
  std::int32_t nvertices;  // corners: ref2d runs 1..nvertices
  std::int32_t nbpoints;   // boundary points
  std::int32_t side;
  std::int32_t nc_expected;
  std::int32_t surforient;
  double umin, vmin, umax, vmax;
  double du, dv;  // inverse parametric extents
  double xyzmin[3], xyzmax[3];
  std::int32_t *iglops;
  xos_curve *TC;  // 1-based, nc + 1 records
  xo_ms ms2d;
  struct {
    double *carte;
    std::int32_t kind;
    std::int32_t count;
  } hsiso;
  std::int32_t np;  // interior points
  std::int32_t *internes_refp;
  double *internes_uv;
  xos_support support, support2;
  std::int32_t grid_nu, grid_nv;
  std::int32_t *grid_head, *grid_list;
  double grid_min[2], grid_max[2], grid_inverse_cell[2];
  double *backmap_aniso;
  double *backmap_extrem;
  // Boundary exchange: the curve at which the patch is pinched (0: none)
  // and the boundary vertex and edge counts saved before meshing.
  std::int32_t pinch_curve;
  std::int32_t saved_np, saved_ne;
  std::int32_t status;  // 0 meshed, else the status of its failure
};

// An imported curve: position codes, patches, curves, numbers and places.
struct xos_imported_curve {
  std::int32_t n;
  std::int32_t *pcs, *pcsori, *is, *ic, *iglopi;
  double *t, *uv, *xyz;
};

// ---- Debug views (keyword .mesh text; messages through the session) ----
// The 2D diagram of patch is's curves into file_name (each end drawn at a
// slot of its end number so that curves meeting there stay apart).
void diagram(xow *w, int is);
// The curves of patch is in its parameter plane (dim 2) or in space.
void pxr_write_smo_curves(xow *w, std::FILE *file, int is, int dim);
// The patch curves named by entries of five ints (class code, is, ic, ...)
// into file_name, in space.
void pxr_write_curve_table_mesh(xow *w, const int *items, int count);
void pxr_write_sizemap_section(xow *w, std::FILE *file);
// Background patch is's sizes: written with the file exchange, else copied
// from patch is2's vertices of the same numbers.
void pxr_write_patch_sizes(xow *w, std::FILE *file, int is, int is2);
// list[1..count], then the first n entries of stack_ijk with stack_a, stack_b.
void pxr_write_stack_list(xow *w, std::FILE *file, const int *list, int count, int n);
void pxr_describe_imported_curves(xow *w, const xos_imported_curve *TI);
// The older path's banner: 1 at its beginning, 2 at its end.
void xos_banner(xow *w, int kind);

// ---- Lifecycle (xow first; failures through the error record) ----
void xos_init(xow *w);
void xos_free(xow *w);
void pxr_alloc_curve_table(xow *w, xos_patch *record, int nc);
void pxr_free_patch_record(xow *w, xos_patch *record);
void pxr_curve_record_clear(xos_curve *curve);
void pxr_curve_record_free(xos_curve *curve);
// Releases the imported curves and their tables; nimp back to 0.
void pxr_free_imported_curves(xos_glo_block &g);
void pxr_curve_record_init(xos_curve *curve);
void pxr_imported_curve_clear(xos_imported_curve *record);
void pxr_set_max_vertices(xow *w, int n);
void pxr_number_curve_points(xow *w);
void pxr_build_c3d_xyz(xow *w);
void pxr_build_tc2d(xow *w);
void pxr_tc2d_copy_iglopc(xow *w, int is);
void pxr_tc2d_interpolate_uv(xow *w, int is);
void pxr_tc2d_copy_carte(xow *w, int is);
// Fills the caller's table TS (ns + 1 records) as a copy of TSMO.
void pxr_build_ts(xow *w, xos_patch *TS);
void pxr_c3d_reduce_s3d(xow *w, int is, int ic);
// Refines segment `position` of 3D curve g (counted from its end when
// direction is -1) with `count` points, numbered after the last curve point.
void pxr_c3d_insert_points(xow *w, int g, int position, int direction, int count);
// Coordinates of boundary point ip of patch is from the stored 3D curves; status 4 when not found.
void get_xyz_from_disc_curve(xow *w, int is, int ip, double xyz[3]);

// file_name opened in `mode` ("open %s (mode %s)" above verbosity 29);
// null with status 3 "fopen failed: ..." when it cannot be.
std::FILE *ondrel_open(xow *w, const char *mode);

// ---- Integer hash containers: the older kind of the shared containers
// (chains, bucket |key| mod the bucket count, growth by 21 up to a capacity
// of 65, then by a third). ----
using pxr_intmap = qv::int_map;
using pxr_intset = qv::int_set;
inline int pxr_intset_find(const pxr_intset *set, int key) { return qv::int_set_find(set, key); }
inline int pxr_intmap_find_v(const pxr_intmap *map, int key, int *value) { return qv::int_map_find(map, key, value); }
// The entry of key with its new value, 0 when the map could not grow.
inline int pxr_intmap_set(pxr_intmap *map, int key, int value) { return qv::int_map_set(map, key, value); }
inline void pxr_intmap_free(pxr_intmap *map) { qv::int_map_free(map); }
inline void pxr_intset_free(pxr_intset *set) { qv::int_set_free(set); }

// ---- Curve and patch topology preparation ----
// The (u,v) of curve ic of patch is at t and its two derivatives: a curve
// without CAD edge runs straight between its two stored end points.
void smo_edge_uv(xow *w, int is, int ic, double uv[2], double t);
void smo_edge_uv_d1(xow *w, int is, int ic, double d[2], double t);
void smo_edge_uv_d2(xow *w, int is, int ic, double d[2], double t);
// The parameter segments of the curve's CAD edge into the pair stack
// (stack_a, stack_b from 1), the first into range; the segment count, 0
// with status 4 for an empty or reversed range, 2 past the stack.
int gen_curvparam(xow *w, int is, int ic, double range[2]);
void pxr_set_curve_param_ranges(xow *w);
// Five points at tmin + k (tmax - tmin) / 4.
void pxr_coarse_curve_discretisation(xow *w, int is, int ic);
// Curve ends numbered patch by patch with one running number, each with
// its nearest free end, then ends closer than topo_eps1 merged.
void topo_points_5(xow *w);
// The local numbers ref2d of the ends of patch is; nvertices, nbpoints.
void set_ref2dpe(xow *w, int is);

// The fine polyline of curve ic of patch is on the point stack (nstack
// points from tend[0] to tend[1]); its previous pass in the second stack.
// Status 2 when the stack is full.
void xos_smo2d_fine(xow *w, int is, int ic);

// ---- Small helpers ----
// Pushes (a, b) on stack_a / stack_b; the new index, or 0 on overflow (status 2).
int pxr_push_ab(xow *w, double a, double b);
void pxr_number_curve_ends_apart(xow *w);
void pxr_number_curve_ends_loop(xow *w);
void pxr_number_curves_apart(xow *w);
// topo_iglocmax and topo_iglopemax; with a topology step asked for and
// `keep_cad` set, each curve's refc first copied into igloccad (after the
// steps renumbered the curves, the copy would lose their CAD edges).
void pxr_max_curve_refs(xow *w, bool keep_cad = true);
// Pushes on stack_ijk the signed curves of patch is chained from curve ic
// until a marked point or a dead end, then 0; the new stack counter.
int pxr_chain_curves(xow *w, int is, int ic, const std::int32_t *marks);
void pxr_curve_edge_bounds(xow *w, int is, int ic, int last, int *starts, int *ends);
void pxr_backmap_from_backc3d(xow *w);
// Renumbers the curve ends of later patches lying within topo_eps2 of an
// earlier patch's end to that end's number.
void pxr_merge_close_ends(xow *w);
void pxr_common_end(const xos_curve *curves, int i, int j, int *ei, int *ej);
void pxr_ldlt3(const double m[6], double out[9]);
void pxr_inverse_cholesky_factor(const double l[9], double out[6]);
void pxr_metric_from_upper_factor(const double u[6], double out[6]);
void pxr_affine_apply(const double m[9], const double p0[3], const double t[3], const double p[3], double out[3]);
void pxr_solve_quadratic(const double coef[3], double roots[2], int *code);
void pxr_mean_size_init(xow *w, double *acc, int *count);

// ---- Curve split ----
// Cuts 3D curve igloc at the point of its polyline nearest to X in every
// patch curve using it: the first piece stays in the occurrence's slot (its
// topo_mark the index of the second, appended to the patch's table), the
// cut point becomes global point topo_iglopemax + 1 and, in each patch, a
// new patch vertex; one piece takes reference topo_iglocmax + 1.
void insert_tsmo_point(xow *w, int igloc, const double X[3]);

// ---- Imported curves and edges ----
// import_TC and nimp read from "<file_dir><prefix>-<import_format>" by the
// reader of that format ("none" reads nothing); status 4 for an unknown
// format, 3 for a name that does not fit or a file that does not open.
void read_dc_import(xow *w);
// TI from import_TC: every point placed at a patch curve end, on a patch
// curve or inside a patch, red points where a polyline passes into another
// patch, the patch curves cut at the placed points. With import_format
// "is_ic_t" each record names its patch curve in ref2d (patch, curve) and
// its points by parameter (t, tend), and no support is built.
void insert_tsmo_curves(xow *w);
// Point ip (from 1) of imported curve icimp at X placed: code 2 on curve
// (is, ic) at t when within eps_importc of it, else code 3 inside patch is
// (ic and t 0); (u,v) and the point on the surface.
void pxr_place_imported_point(xow *w, int icimp, int ip, const double X[3], int *pcs, int *is, int *ic, double *t,
                              double uv[2], double xyz[3]);
void insert_tsmo_points(xow *w, xos_imported_curve *TI);
// The red points between consecutive points A and B of an imported curve
// whose last two working entries lie in different patches (count, capacity
// of the working record).
void pxr_import_patch_crossing(xow *w, const double A[3], const double B[3], xos_imported_curve *work, int *count,
                               int capacity);
void pxr_find_patch_crossing(xow *w, const double A[3], int pa, const double B[3], int pb, xos_imported_curve *work,
                             int *count, int capacity);
// Every imported segment made a two-point curve (iedge 0) of the patch
// holding it, replacing patch curves joining the same two points; then the
// replaced curves removed.
void insert_tsmo_edges(xow *w, xos_imported_curve *TI);
// The curves of patch P (not marked) joining global points a and b into
// stack3_ijk (1..nstack3), only the nearest to (A + B) / 2 kept of several.
void pxr_curves_joining_vertices(xow *w, int P, const double A[3], const double B[3], int a, int b);
void pxr_import_edge_into_patches(xow *w, xos_imported_curve *TI, int i, int j, int P, int a, int b, int ra, int rb);
// Segment j of imported curve i appended to patch P as curve nc + 1 (typc
// `mode`: 1 replacing, 2 new).
void pxr_add_edge_curve(xow *w, xos_imported_curve *TI, int i, int j, int P, int a, int b, int ra, int rb, int mode);
// Curves marked for removal (s2d[1] = -1) dropped, TI's curve indexes
// following, the patch vertex numbers ranked again.
void pxr_remove_marked_curves(xow *w, xos_imported_curve *TI);

// ---- Topology projection (labels of curve ends: the running end numbers) ----
// Curve ends within topo_eps1 in their patch, topo_eps2 across patches
// (topo_points 1) or only within each patch (2) take one label; tconf 1
// replays "<file_dir><prefix>-pnt1.tconf", 2 writes it.
void topo_points_1(xow *w);
// Each distinct end projected on every curve of the other patches: merged
// with a curve end or an earlier projection within topo_eps1 in arc
// length, else the curve is cut there; "-prj1.tconf" as above.
void topo_project_1(xow *w);
// Each end of the other patches projected on the nearest curve of every
// patch: merged into that curve's end or cut into it.
void topo_project_5(xow *w);
// A ".tconf" stream: N labels (each an end number) and at most jmax_stack
// projected points into stack_ijk / stack_a / stack_b; status 4 on any
// other content.
void read_tconf(xow *w, std::FILE *f, std::int32_t *labels, int N, int *M);
// The session's point number of every curve end by its end number (N of
// them), taken before the end-point merge; null with status 2.
std::int32_t *pxr_save_end_numbers(xow *w, int *N);
// After the topology steps, every end label back to the session's number of
// one of its ends (the ends of a label that number is taken by already, or
// that had none, get fresh numbers above them), so that sizes and tags
// asked of the session by point number name the right points.
void pxr_restore_end_numbers(xow *w, const std::int32_t *saved, int N);

// ---- Curve identification ----
// 1 when every interior point of polyline B (nb points) lies within
// sqrt(tol2) of polyline A, walking A's segments forward only.
int pxr_points_near_polyline(const double *A, int na, const double *B, int nb, double tol2);
// 1 when curve (is2, ic2) lies on curve (is1, ic1) within topo_eps2 and the
// reverse, once their directions are known.
int pxr_curves_coincide(xow *w, int is1, int ic1, int is2, int ic2);
// Curves numbered 1, 2, ... over the patches, boundary curves with the same
// ends that coincide given the smallest number of their class.
void topo_curves_1(xow *w);
// Every boundary curve paired with the curve nearest to its middle; mutual
// partners take the reference and the end numbers of the earlier one.
void topo_curves_3(xow *w);
// Twins paired along chains of the curves used once: list (1-based, count
// in/out, at most list_capacity) names records of table (flag, patch,
// curve, first end, last end); their ends projected on each other as by
// topo_project_5, the new pieces appended to both with references from refc.
void topo_project_dps(xow *w, std::int32_t *list, int list_capacity, int *list_count, std::int32_t *table,
                      int table_capacity, int *table_count, int *refc);
// Twins among the chain's records (same ends, lying on each other): the
// later takes the earlier's reference, both flagged -2.
void pxr_pair_twin_curves(xow *w, const std::int32_t *chain, int length, std::int32_t *tab);
// The census of the references, then chains of the single curves paired.
void topo_curves_4(xow *w);
// The pieces of a CAD curve split into parameter segments joined again
// where they meet at one parameter within Z_angle_compcurv in (u,v); then
// the ends merged and projected, the ends of every CAD curve given back
// their numbers (the other points numbered above topo_iglopemax) and the
// curves identified as by topo_curves_1.
void topo_compcurv(xow *w);

// ---- Boundary cleaning, curve merging, skeleton ----
// Boundary nodes of patch is brought to valency 2 by removing the shortest
// cycle of curves through each other node; ok 1 when all had valency 2.
void clean_boundary(xow *w, int is, int *ok);
// Pairs of dangling nodes of patch is at one global point joined by an
// extra two-point curve.
void clean_boundary_single(xow *w, int is);
// Chains of curves through points where exactly two curves continue each
// other (within angle_merge_curves) merged into composite curves.
void pxr_merge_curves(xow *w);
void pxr_merge_curve_chains(xow *w, int is, const std::int32_t *angular);
// The patches rebuilt from a skeleton record, released at the end of a
// successful run; status 4 naming the stage when it does not fit them.
void modify_tsmo_using_skeleton(xow *w, xo_skeleton *sk);

// ---- Saved state and pardom files ----
// "<file_dir><prefix>.xos" written (with save set) from the block, TSMO,
// C3D and TC2D; read back (with load set) into the block, the caller's
// TSMO (as many records as it holds at most), BACKC3D and BACKTC2D, then
// the size environment. The reading stops at the first failure (status 4
// for content the file cannot hold or that does not match).
void xos_save(xow *w);
void xos_load(xow *w);
// The input patches described in text; read from file_name into a new TSMO.
void pxr_write_pardom(xow *w, std::FILE *f);
void xos_read_pardom(xow *w);

// ---- Search grids over the supports and the curves ----
// Grids of at most 64 cells per axis (one on a flat axis, one in all over
// a set of no extent) over the P1 support triangles, the curves in space
// and each patch's curves in its parameter plane.
void build_support_grid(xow *w);
void build_smo3d_grid(xow *w);
void build_smo2d_grid(xow *w);
// The nearest support point of P: its patch, (u,v) and squared distance.
void find_nearest_surface(xow *w, const double P[3], int *is, double uv[2], double *d2);
// The nearest curve point of P: patch, curve, parameter, squared distance.
void find_nearest_curve(xow *w, const double P[3], int *is, int *ic, double *t, double *d2);
// Squared distance of P to triangle ABC and the barycentric weights of its nearest point.
void pxr_project_point_triangle_3d(const double P[3], const double A[3], const double B[3], const double C[3],
                                   double *d2, double w[3]);
// The patch curve from point P to point Q: the curve end nearest to P
// names a point, the curve ending there with the segment nearest to Q is
// (is, ic); side 1 when P lies in the curve's first half, else -1. is and
// ic stay 0 when no curve has points.
void pxr_oriented_curve_from_points(xow *w, const double P[3], const double Q[3], int *is, int *ic, int *side);

// ---- Steepest descents ----
// The parameter of curve ic of patch is nearest to P from t0 (within its
// tend), with the (u,v) and point there; the squared distance.
double steepest_dsc_curve(xow *w, const double P[3], int is, int ic, double *t, double uv[2], double t0,
                          double xyz[3]);
// The (u,v) of patch is nearest to P from uv0, never across the patch's
// boundary curves (its smo2d grid), with the point there.
void steepest_dsc_surface(xow *w, const double P[3], int is, const double uv0[2], double uv[2], double xyz[3]);

// ---- Null patches and renumbering ----
// Sorts the 1-based list ascending and drops repeats.
void pxr_sort_unique_ints(xow *w, std::int32_t *list, int *count);
void pxr_eliminate_null_patches(xow *w);
// Curves shorter in space than eps_collapse leave their patches: of each,
// the end where its neighbours meet most nearly in line is merged into the
// other, locally and globally.
void topo_collapse(xow *w);
// Compresses the references of patches, curves and ends to their ranks and
// sorts the patches; the patch table may be replaced (TSMO of xos_glo).
void RenumTV(xow *w);

// ---- Occurrences, travel directions, orientation ----
// curv_head / curv_list: occurrences with an imposed discretisation first.
void pxr_build_curve_occurrences(xow *w);
// cycle = 1 on distinct curves joining the same two ends.
void set_cycles(xow *w);
// Direction of curve (is2, ic2) against (is1, ic1): 1, -1, or 0 (collapsed); status 4 on other ends.
void set_sens_parcours(xow *w, int is1, int ic1, int is2, int ic2, int *sens);
void pxr_set_travel_directions(xow *w);
void set_surforient(xow *w, int is1, int is2, int g);
void xos_surforient(xow *w);
int pxr_segment_crosses_band(const double P[2], const double Q[2], const double R[2], const double S[2], double x);

// ---- Input check: every fatal finding is reported, then status 5 ----
void check_tsmo(xow *w);

// ---- Curvature ----
int pxr_first_form_is_singular(double E, double F, double G);
// Principal curvatures kappa[0] <= kappa[1] of a regular point from its
// derivatives and, when asked, their (u, v) directions (dir2 orthogonal to
// dir1 in the first fundamental form; neither normalised).
void pxr_principal_curvatures(const double Su[3], const double Sv[3], const double Suu[3], const double Suv[3],
                              const double Svv[3], int with_directions, double dir1[2], double dir2[2],
                              double kappa[2]);

// Derivatives of patch is near its boundary point ip: at uvinit when
// regular, else at the first regular point 1 % steps along the nearest
// curve (ic, t and uv say where). Suu, Suv, Svv may all be null.
void find_regular_surf1(xow *w, int is, int ip, const double uvinit[2], int *ic, double *t, double uv[2], double Su[3],
                        double Sv[3], double *Suu, double *Suv, double *Svv);
void find_regular_kappa(xow *w, int is, int ip, const double uvinit[2], int *ic, double *t, double uv[2],
                        double Su[3], double Sv[3], double Suu[3], double Suv[3], double Svv[3], double dir1[2],
                        double dir2[2], double kappa[2]);
void pxr_curvature_radius(xow *w, int is, int ip, const double uv[2], double *r);
// 1 / max(kappamin, curvature) of curve ic of patch is at t; 1 / kappamin
// for a collapsed curve.
void pxr_curve_curvature_radius(xow *w, int is, int ic, double *r, int ip, double t);
// The unit normal (su / |su|) x (sv / |sv|); null set, n zero and a message
// when a derivative is null.
void crosspro_deriv(xow *w, int is, const double su[3], const double sv[3], double n[3], int *null);
// Unit normals (3 per vertex) at the vertices of patch is's 2D mesh but
// its four box corners, turned by the patch's orientation.
void pxr_patch_mesh_normals(xow *w, int is, double *normals);
// Discrete normals (angle-weighted over the patch's own elements), combined
// normals (the continuous one where it agrees), and the choice by the
// `normals` setting (1 continuous, 2 discrete, 3 combined); same layout.
void set_normals_disc(xow *w, int is, double *normals);
void set_normals_comb(xow *w, int is, double *normals);
void pxr_set_normals(xow *w, int is, double *normals);
// The angle at global point q between the directions to p and r; 0 when
// one has no length.
double pxr_vertex_angle(xow *w, int p, int q, int r);
// (u, v) metrics of an isotropic size and of a 3D metric at a point of patch is.
void pxr_iso_metric_in_uv(xow *w, int is, int ip, const double uv[2], double h, double m[3]);
void pxr_aniso_metric_in_uv(xow *w, int is, int ip, const double uv[2], const double M[6], double m[3]);

// ---- Sizes from imported discretisations ----
// carte_extrem at the points of the imported curves TI: the mean of the
// segments around a point, a red point interpolated along the chord of its
// neighbours; a curve ending at a red point is left alone.
void set_hp_import(xow *w);
// carte of the 3D curves with an imposed discretisation: the larger of the
// segments around each point; an end vertex the largest end segment of the
// flagged curves meeting there.
void pxr_imported_curve_sizes(xow *w);

// ---- Box and size environment ----
void compute_bb(xow *w);
void compute_env(xow *w);
void fprintf_lengths(xow *w);

// ---- Size kernels ----
// Anisotropic size record: dir1[3], dir2[3], radius1, radius2, h1, h2.
struct pxr_aniso_size {
  double dir1[3];
  double dir2[3];
  double radius1, radius2;
  double h1, h2;
};
void pxr_aniso_metric_tensor(const pxr_aniso_size *rec, double M[6]);
double pxr_aniso_length2(const pxr_aniso_size *rec, const double v[3]);
double pxr_aniso_size_along(const pxr_aniso_size *rec, const double e[3]);
double pxr_chord_size(xow *w, double r, double d);
void pxr_accumulate_size(xow *w, double *acc, int *count, const double *h);
void pxr_mean_size(xow *w, double *acc, const int *count);
// Squared lengths in the size field of edge (ip1, ip2) of patch is: a
// boundary point from the stored curves, another from the surface at its
// (u,v) (or the given coordinates); the squared 3D length in len2.
double set_length2(xow *w, int is, int ip1, int ip2, const double uv1[2], const double uv2[2], double h1, double h2,
                   double *len2);
double set_length2_xyz(xow *w, int is, int ip1, int ip2, const double uv1[2], const double uv2[2], double h1,
                       double h2, const double xyz1[3], const double xyz2[3], double *len2);
// The signed shape (twice the area over the squared sides, negative when
// upside down on the surface) and unit normal of a patch triangle, from its
// surface points or the given ones (orientation tested when check is set).
double pxr_triangle_shape(xow *w, int is, const double *uv1, const double *uv2, const double *uv3, double normal[3]);
double pxr_triangle_shape_xyz(xow *w, int is, const double *uv1, const double *uv2, const double *uv3,
                              double normal[3], const double *x1, const double *x2, const double *x3, int check);
// map[k] = the global number of boundary point k of patch is, k up to the
// patch mesher's boundary count.
void pxr_set_patch_boundary_iglopc(xow *w, int is, int *map);
double pxr_sized_edge_length2(xow *w, const double xyz1[3], const double xyz2[3], const double *h1, const double *h2,
                              double *len2);
// The metric at fraction t between A and B, blending inverse Cholesky factors.
void pxr_interpolate_metric(xow *w, const double A[6], const double B[6], double out[6], double t);

// ---- Contour checks ----
// A boundary edge of a patch: its curve in TC2D, that curve's 3D curve, the
// global and local numbers and the (u,v) of its two ends.
struct pxr_boundary_edge {
  std::int32_t curve;
  std::int32_t refc;
  std::int32_t global[2];
  std::int32_t local[2];
  std::int32_t flag;
  double uv[4];
  double length2;     // squared (u,v) length
  double clearance2;  // squared room to the nearest neighbour's far end
  double tolerance;   // half-width of its rectangle over its length
};
// The largest boundary-edge count of a patch; 0 with status 4 when a
// curve's points do not make whole element edges.
int pxr_max_patch_edges(xow *w);
// Queues in PilAretes the boundary edges of patch is that cross another or
// leave a node along another; ta holds `capacity` records from 1.
void CheckWellDefined(xow *w, int is, pxr_boundary_edge *ta, int capacity);
// Queues the boundary edges of patch is that come near other edges not
// adjacent to them, pairs closing on themselves and the longest edge of a
// flat three-edge contour.
void CheckCloseEdges(xow *w, int is, pxr_boundary_edge *ta, int capacity);
// Queues the point-to-point steps of patch is's curves more than three
// times longer than a neighbouring step; tmin holds a real per curve end.
void CheckAdjacentEdges(xow *w, int is, double *tmin);
// 1 when edge e of ta (count records) splits at its curve middle without a new conflict.
int is_interesting_edge(xow *w, const pxr_boundary_edge *ta, int e, int is, int count);
// Queues edge (g0, g1) of 3D curve igloc, or its nsa point-to-point pieces on patch is.
void EmpilerAreteSpe(xow *w, int igloc, int g0, int g1, int is, int nsa);
// Segment k (points k, k + 1) of curve c joining points a and b either way,
// the likely places first; 0 when none.
int pxr_find_curve_segment(const xos_curve &c, int a, int b);
// The entry of key (igloc, min, max) in PilAretes, appended when new; 0 with status 2 when full.
int pxr_edge_key_find_or_add(xow *w, int igloc, int a, int b);
// Splits every queued edge in C3D: a point in the middle of each step of a
// whole element edge, or a step given alone split into an element edge's
// worth of steps.
void ModifMC3d(xow *w);

// Periodic models. The transformation x' = R (x - P0) + Q0 (R row by row)
// from patch src onto its periodic image, patch row, from their boundary
// curves; status 1 without a message when the data are missing or
// degenerate.
void pxr_periodic_patch_transform(xow *w, int row, int src, double R[9], double P0[3], double Q0[3]);
// The periodic class of every global point of the mesh into
// xos_glo.periodic_point_class (faces, then curves, then points): 0, -1 when
// the periodic data do not fit the mesh, -5 when memory runs out.
int pxr_periodic_vertex_classes(xow *w);
// Makes the background sizes of all copies of a periodic face, curve and
// point equal (the smallest; on the two anisotropic sizes and the curve
// sizes when hgeo_flag is anisotropic); the largest relative change. Status
// 1 for a class member not found, 2 for memory.
double pxr_periodic_equalise_sizes(xow *w);
// The copy of a periodic class's meshed master patch onto patch is: the
// master's elements with every boundary vertex replaced by the slave's
// vertex on its periodic twin point (found by pxr_periodic_vertex_map,
// master boundary vertex -> slave vertex, which also puts the slave's
// boundary (u, v) into stack_uv); the sizes when `decim` is set. The
// launch's create_ms2d_cont(w, is) is the other overload. Status in the
// error record: 1 a vertex or twin not found or a wrong element kind, 2
// memory, 3 an exchange file, 4 a failed background patch.
void create_ms2d_cont(xow *w, int is, int master, int background);
void pxr_periodic_vertex_map(xow *w, int is, int master, qv::int_map *map);
// The master patch of periodic image patch is (its class's lowest patch),
// 0 when is is none; the image's copy of it ("Periodic patch %d not
// meshed\n" and status 1 when the master has no mesh); and the image
// patches' interior vertices placed in space from their masters' by the
// periodic transformation (MapMeshes, once the masters are placed).
int pxr_periodic_master(xow *w, int is);
void pxr_periodic_copy_patch(xow *w, int is, int master);
void pxr_periodic_place_images(xow *w);

// ---- Gradation of the background's size map ----
// backmap graded along the edges of the background patch meshes, or of the
// tetrahedral box "<file_dir><prefix>.back.noboiteb.mesh"; no-ops with
// gradation_iterations 0.
void gradate_surf(xow *w);
void gradate_vol(xow *w);
// The gradation of a pass: the surface gradation, and with a volume
// gradation above 0 rounds of surface and volume gradation (along the
// edges of a tetrahedral mesh of the background points) until the volume
// step changes the sizes by at most 5 %, at most 10 rounds. 0; -1 after a
// status (1 when the failure left none), -5 memory (status 2).
int gradate_surf_vol(xow *w);
// One volume gradation call's edges: the background patch edges and the
// edges of the tetrahedral mesh that are none of them.
struct gradation_volume_record {
  std::int32_t *tetrahedra;  // 4 vertex numbers each
  int ntet;
  int nsurf;  // background points; the extra and the three closing vertices follow
  qv::pair_key_set *surface_edges;
  qv::pair_key_set *volume_edges;
  // The free wires' points off the surface, vertices nsurf + 1 to nsurf +
  // nextra: 3 reals each, and each one's wire and rank along it (the place
  // of its size); the wires' segments as vertex pairs.
  const xos_free_wire *wires;
  int nwires;
  double *extra_xyz;
  xo_extra_node *extra_nodes;
  int nextra;
  std::int32_t *extra_edges;
  int nextra_edges;
  // Anisotropic case: per surface vertex (2 ints from 0) the first
  // background patch and local point carrying it, (0, 0) for none.
  std::int32_t *vertex_origin;
};
void pxr_free_volume_gradation(gradation_volume_record *r);
// The free wires added to the volume gradation's input: a wire end on a
// surface vertex uses it (which must be a key of point_ref_vertex_map when
// that exists: -1 otherwise), another end is made once for its CAD vertex
// and shared by the wires meeting there; every inner point becomes an
// extra vertex and every segment an extra edge. 0, -1, -5 memory.
int gradate_vol_input_mesh(xow *w, gradation_volume_record *r);
// Both edge sets from the background patches and the tetrahedra: of each
// tetrahedron (a, b, c, d) the edges (a,b), (b,c), (c,d), (d,a) between
// background points that are not surface edges. 0 or -5; a patch of an
// unknown element kind leaves status 4 and the others are still read.
int gradate_vol_edges(xow *w, gradation_volume_record *r);
// backmap graded along the volume edges with the volume gradation; the
// largest relative change into *change. 0, -1 after a status, -5 memory.
int gradate_vol_ext(xow *w, const gradation_volume_record *r, double *change);
// The records graded along the volume edges between surface vertices (the
// records of vertex_origin) with the volume gradation, handed back to the
// curves; *change is always 0. 0, -1 after a status, -5 memory.
int gradate_vol_aniso(xow *w, const gradation_volume_record *r, double *change);
// out[2 (p - 1)], out[2 (p - 1) + 1]: the first background patch with more
// than 4 vertices and its vertex carrying global point p; 0.
int pxr_first_patch_vertex(xow *w, std::int32_t *out);
// backmap on the previous pass's points by hphy_flag, lowered to the
// geometric sizes, the short curves' lengths and the imported curves'
// sizes, then graded.
void init_mesh_disc(xow *w);
// Finishes a back map read per point from a size file (hphy_flag 5): a
// point without a positive size takes hphydef (none when unset); sizes are
// kept within hphymin and hphymax where those are set.
void pxr_sizemap_from_file_points(xow *w);
// The background sizes lowered to the session's volume proximity: on a
// pass before the last, a point without proximity halves its size (not
// below hgeomin); else a size above proximity x volume_proximity_ratio
// comes down to it (not below hgeomin). A failed computation only sends
// "fail in the proximity process, keep meshing\n".
void pxr_apply_volume_proximity(xow *w);
// Lowers record rec so that its size along unit u, s now, becomes t, never
// above the background size hb: both sizes scaled when hb allows, else h1
// set to hb and h2 chosen for t.
void pxr_aniso_limit_along(xow *w, pxr_aniso_size *rec, const double u[3], double s, double t, double hb);
// The size in [a, b] (nine halvings) whose shock towards hc over length L
// stays within goal.
double pxr_aniso_bisect_size(double a, double b, double hc, double L, double goal);
// One edge (G, H) of length J of the anisotropic surface gradation: the
// records of its ends with the unit direction each is measured along and
// each end's isotropic bound. The larger of the two sizes is lowered to
// the smaller x g^L (L the edge's length in the size field, g = exp(goal));
// when its bound keeps it, the smaller end comes down instead to a size
// from which the gradation reaches the bound. The edge's rate when it
// broke the gradation, else 0; *lowered (when given) 1 when a record's h2
// came down.
double pxr_aniso_grade_edge(xow *w, pxr_aniso_size *rg, const double ug[3], double bg, pxr_aniso_size *rh,
                            const double uh[3], double bh, double J, double goal, int *lowered = nullptr);

// ---- Anisotropic gradation of the background (records of ten reals per
// patch point in backmap_aniso, two per curve in backmap_extrem: a curve
// end's record as that curve sees it) ----
// The records of TSMO's curve ends from the geometry, BACKC3D's curves as
// two-point curves with the geometric sizes at their ends, and both graded
// along the curves' end tangents (carte_extrem bounding the records).
void init_backmap_aniso(xow *w);
// backmap_aniso computed again when recompute_backmap_aniso is set,
// backmap_extrem rebuilt, BACKC3D's sizes raised to the geometric size.
void set_aniso_backmaps(xow *w);
// The records graded patch by patch along the background patch edges, the
// curves' sizes lowered to the graded records; status in the error record.
void gradate_surf_aniso(xow *w);
// gradate_surf with hgeo_flag 1, then gradate_surf_aniso when hgeo_flag is
// anisotropic (given back in every case): 0, -1 after a status.
int gradate_surf_all(xow *w);
// The graph (in local vertex numbers) of background patch is of `table`:
// one edge per curve step between two different global points, each with
// its curve-edge record in tfro (curve, the 3D points of its smaller and
// larger vertex, the polyline segments there; *count of them), then the
// sides of its triangles. Status 4 "unknown element '%s'" for a mesh
// other than "p1"; the status.
int pxr_aniso_patch_edges(xow *w, int is, xos_patch *table, std::int32_t *tfro, int *count);
// At both ends of each curve-edge record: the record limited along the
// curve to its size in BACKC3D (backmap the bound); the curve's size
// lowered to the record's along the curve.
void pxr_aniso_patch_curves_to_records(xow *w, int is, xos_patch *table, const std::int32_t *tfro, int count);
void pxr_aniso_patch_records_to_curves(xow *w, int is, xos_patch *table, const std::int32_t *tfro, int count);
// The same two transfers at every curve point of background patches 1 to
// ns - 1.
void pxr_aniso_curves_to_records(xow *w);
void pxr_aniso_records_to_curves(xow *w);
// Each curve end's record of patch is limited along the curve's end
// tangent by the curve's end size in BACKC3D, then that size lowered to
// the record's along the tangent.
void pxr_aniso_gradate_edge(xow *w, int is, xos_patch *table);
// Background patch is's points with their records (16-gons) as a mesh file
// into file_name.
void pxr_write_aniso_sizes(xow *w, int is);

// ---- The pass (failures through the error record) ----
// The fine polyline of curve ic of patch is into its record, from the last
// complete pass when the subdivision fails.
void create_smo_fine(xow *w, int is, int ic);
// TSMO prepared from the CAD model: curves, topology, numbers, sizes at the ends.
void init_mesh_cont(xow *w);
// The integral of 1 / size from (t0, h0, s0) with I0 so far to (t1, h1, s1),
// pieces of at most LSS pushed as samples; status 4 for a size <= 0 or not finite.
double integrate_inverse_size(xow *w, int igloc, int ip, double t0, double h0, double s0, double I0, double t1,
                              double h1, double s1);
// The samples (abscissa stack_a, integral of 1 / size stack_b, 1..nstack)
// of patch curve ic of patch is.
void pxr_curve_samples(xow *w, int is, int ic);
// The abscissae of the 3D curve of patch curve (is, ic) from its samples.
void discretize1(xow *w, int is, int ic);
// Splits the edges of that 3D curve that are too long for its sizes.
void refine_mc3d_curve(xow *w, int is, int ic);
// The 3D curve of patch curve (is, ic) takes the points of 3D curve
// `reference` (of its periodic class), scaled to its own length and
// reversed for orientation -1; the warning "Warning : periodic edge sizes
// too different. Ratio : %lf\n" when the lengths differ beyond
// periodic_tolerance; status 1 for a reference of length 0.
void copy_periodic_discretization(xow *w, int is, int ic, int reference, int orientation);
// C3D: every 3D curve discretised, sized, placed and numbered; the curves
// of a periodic class copy its first one discretised.
void create_mc3d(xow *w);
// For degenerate quadrilaterals e1, e2, e3 of patch is: their shared vertex
// and its three other neighbours (out), each of kind 1 inside, 2 on the
// contour, 3 on a collapsed curve; status 4 when they do not share one.
void pxr_check_degenerate_element(xow *w, int is, int e1, int e2, int e3, int out[4], int kind[3]);
// Surface numbers of the vertices of patch is's 2D mesh (TC2D[is].iglops).
void SetIglops(xow *w, int is);
// vertices_xyz, vertices_refp (and sizemap with decim) of the surface mesh.
void MapMeshes(xow *w);
void generate_mesh(xow *w);
void xos_mesh(xow *w);
// Inner edges of two patch meshes joining the same two boundary points
// (and a patch's edge whose ends are one point) split with the edges
// around them, curves cut at the new points, in at most two passes; "p1"
// meshes only.
void repair_coincident(xow *w);
// Of the four splits of a triangle (corners, its sides' new vertices) the
// one whose inner edges stay closest to patch is's surface: 1 to 4.
int pxr_best_four_split(xow *w, int is, const double *uv, const int corners[3], const int mids[3]);
// Counts the final mesh into xos_glo.counts (statistics above verbosity
// 99); the number of patches left unmeshed.
int assign_xos_mesh_num(xow *w);
void pxr_surface_mesh_infos(xow *w);

// ---- Exports (files named file_dir + prefix + suffix; failures through
// the error record, a file that cannot be named or opened status 3) ----
// The file chosen by export_option and export_format.
void xos_export(xow *w);
// Writers into an open file: the whole surface mesh; patch is's 2D mesh in
// (u, v) (dim 2) or in space (dim 3); the curves of one patch record, in
// space on CAD face `face`; the parametric grids of patches first..last;
// the curves of every patch that has coordinates.
void export_mesh_all(xow *w, std::FILE *file);
void export_mesh_one(xow *w, std::FILE *file, int is, int dim);
void pxr_export_patch_curves(xow *w, std::FILE *file, const xos_patch *patch, int face, int dim);
void export_grid(xow *w, std::FILE *file, int first, int last, int dim);
void pxr_write_patch_curves(xow *w, std::FILE *file);
// Opens file_name and writes curves[1..count] (count < 1: no curve).
void pxr_write_curves_mesh(xow *w, const xos_curve *curves, int count);
// Writes "<file_dir>ms3d.mesh": the 3D curves' points and the strip
// patches' triangles.
void pxr_write_ms3d_strips(xow *w);
// The direct-curve mode: patch s = ns + 1 appended to TC2D, one row of
// triangles between 3D curves a and b (curve a's points 1..na, then b's);
// status 4 for a direct_curve rule other than 1, 2 and 3.
void pxr_mesh_strip_between_curves(xow *w, int a, int b);
// The mode's step of the pass: "mc3d.mesh", the strips between curves
// 1..5 in turn, "ms3d.mesh"; no patch is meshed. The strips live only for
// the dump: the patch table beside TC2D has no record for them.
void pxr_direct_curve_step(xow *w);
// Releases the strip patches after patch ns and brings the count back to ns.
void pxr_drop_strips(xow *w, int ns);
// The local and global numbers of every patch curve's ends.
void pxr_print_numbering_table(xow *w);
// The largest end-point reference of the patch curves: higher point
// references are points of the patch meshes, not CAD points.
int pxr_largest_curve_end(const xow *w);

#endif
