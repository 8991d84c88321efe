#ifndef QV_PLEXURA_DCM_H
#define QV_PLEXURA_DCM_H

// The edge mesher of the current pipeline: the discretisation of every CAD
// edge as each face uses it, and of every free wire. The uses of one piece
// of edge share one twin array and one segment number, so that a point
// inserted or removed on one of them is inserted or removed on all, at one
// 3D position with one global vertex number.
//
// Records are zero-filled when made; indices into the point table are
// 0-based, vertex, segment and local numbers 1-based.

#include <cstdint>

#include "quorvane/cad.h"
#include "quorvane/context.h"
#include "quorvane/dcad.h"
#include "quorvane/message.h"
#include "common/containers/qv_containers.h"
#include "common/numerics/bucket_grid.h"
#include "common/session/session_base.h"

struct dcm;
struct dcm_face;
struct dcm_edge_use;
struct dcm_wire;
struct dcm_segment;
struct dcm_uv_grid;

constexpr int kDcmDirectorySize = 256;  // 255 characters and the terminator

// dcm::flags
constexpr std::uint8_t kDcmConfigured = 1u << 0;
constexpr std::uint8_t kDcmCorrectIntersections = 1u << 1;
constexpr std::uint8_t kDcmGenerated = 1u << 2;
constexpr std::uint8_t kDcmCadLoaded = 1u << 3;
// dcm_face::flags
constexpr std::uint8_t kDcmFaceBoxesValid = 1u << 0;
constexpr std::uint8_t kDcmFaceRemainingIntersection = 1u << 1;
constexpr std::uint8_t kDcmFaceToProcess = 1u << 2;
constexpr std::uint8_t kDcmFaceRebuilt = 1u << 3;
// dcm_edge_use::flags
constexpr std::uint8_t kDcmUseEqualised = 1u << 0;
constexpr std::uint8_t kDcmUseDegenerated = 1u << 1;
constexpr std::uint8_t kDcmUsePaired = 1u << 3;
constexpr std::uint8_t kDcmUsePrescribed = 1u << 4;
constexpr std::uint8_t kDcmUsePassMark = 1u << 5;  // cleared by a new pass
constexpr std::uint8_t kDcmUseModified = 1u << 6;
// dcm_wire::flags
constexpr std::uint8_t kDcmWirePrescribed = 1u << 0;
constexpr std::uint8_t kDcmWirePassMark = 1u << 1;
constexpr std::uint8_t kDcmWireDegenerated = 1u << 2;
constexpr std::uint8_t kDcmWireModified = 1u << 3;
// dcm_segment::flags
constexpr std::uint8_t kDcmSegmentZeroLength = 1u << 0;
constexpr std::uint8_t kDcmSegmentUnsplittable = 1u << 1;
constexpr std::uint8_t kDcmSegmentRemoved = 1u << 2;
// dcm_point::flags
constexpr std::uint8_t kDcmPointSeamCopy = 1u << 0;  // (u,v) computations use seam_u, seam_v
constexpr std::uint8_t kDcmPointRemoved = 1u << 1;

struct dcm_point {
  double t, u, v, x, y, z;
  double uv_abscissa;  // (u,v) arc length from the start of its use
  double abscissa;     // 3D arc length from the start of its use or wire
  double seam_u, seam_v;
  double seam_gap;
  int local_number;
  int vertex_number;
  std::uint8_t flags;
};

struct dcm_segment {
  dcm_edge_use *use;  // owner on a face, or none
  dcm_wire *wire;     // owner on a wire, or none
  int index;          // position in the owner's segment array
  int start, end;     // point-table indices, in support order
  double length;
  int orientation;  // +1 or -1 against the common direction of its twins, 0 until known
  int direction_class;
  int first_support, last_support;
  dcm_segment *next, *prev;
  int twin_count;
  dcm_segment **twins;  // shared by all members, the segment among them
  int twin_count_copy;
  double reference_uv_chord2, reference_chord2;
  int segment_number;
  int visit;
  int stamp;
  std::uint8_t flags;
};

struct dcm_edge_use {
  quorvane_cad_edge_t *cad_edge;
  dcm_face *face;
  int edge_id;
  int uv_extremities[2];
  int vertex_ids[2];
  int coorientation;  // 1, -1, or 0 when unknown
  int support_count;
  double *cumulative_length;     // owned
  double *cumulative_uv_length;  // owned
  double *support_t, *support_uv, *support_xyz;  // held by the CAD model
  double length_scale;
  dcm_segment *first_segment;
  int point_count;
  int backmap_count;
  double *backmap_abscissa, *backmap_length;  // owned
  int computed_segment_count;
  int harmonised_segment_count;
  int required_point_number;
  std::uint8_t flags;
};

struct dcm_face {
  quorvane_cad_face_t *cad_face;
  dcm *owner;
  int use_count;
  dcm_edge_use *uses;
  int local_point_count;
  int bc_point_count;
  int loaded_point_count;
  double uv_min[2], uv_max[2];
  double uv_diagonal;
  double xyz_min[3], xyz_max[3];
  double xyz_diagonal;
  int segment_count, segment_capacity;
  dcm_segment **segments;  // every slot up to the capacity holds a segment
  dcm_uv_grid *uv_grid;
  int decim_point_count, split_point_count, thin_strip_split_point_count;
  double max_ratio, min_ratio;
  std::uint8_t flags;
};

struct dcm_wire {
  quorvane_cad_wire_t *cad_wire;
  dcm *owner;
  int wire_id;
  int vertex_ids[2];
  int orientation;  // always 1
  int support_count;
  double *cumulative_length;     // owned
  double *support_t, *support_xyz;  // held by the CAD model
  int point_count;
  int backmap_count;
  double *backmap_abscissa, *backmap_length;  // owned
  int segment_count, segment_capacity;
  dcm_segment **segments;
  dcm_segment *first_segment;
  int unused;
  int harmonised_segment_count;
  int required_point_number;
  std::uint8_t flags;
  // Legacy edge mesher only: size samples along the wire (target size,
  // parameter, 3D abscissa, straight distance from the previous sample);
  // owned, none on the current pipeline.
  int size_sample_count;
  double *size_samples, *size_sample_t, *size_sample_abscissa, *size_sample_chord;
};

// Uniform 3D bucket grid of items, cell (i, j, k) at (i*ny + j)*nz + k;
// entries are 1-based, 0 ends a chain.
struct dcm_grid {
  qv::bucket_grid<3> cells;
};

// A face's (u,v) bucket grid of segment indices: a 3D grid one cell deep,
// its x and y standing for u and v. Entries are never removed: a cell may
// hold stale or repeated ones.
struct dcm_uv_grid : dcm_grid {};

// An ordered pair of edge ids to an orientation (+1 or -1): (a, b) and
// (b, a) are two entries. The edge-pair table of the periodic classes.
struct dcm_pair_map {
  qv::ordered_pair_key_set *pairs;
  int *orientations;  // per pair slot, capacity + 1 entries
};

struct dcm {
  quorvane_cad_t *cad;
  quorvane_dcad_t *dcad;
  quorvane_context_t *context;
  qv::session_base *base;  // the process's: messages go out through it (none: silent)
  int point_count, point_capacity;
  dcm_point *points;
  double bbox_min[3], bbox_max[3];
  double diagonal;
  double forced_max_size;
  int vertex_count;  // last global vertex number given
  int face_count;
  dcm_face *faces;
  int wire_count;
  dcm_wire *wires;
  qv::key_multimap *edge_uses_by_id;  // edge id -> (face index, use index), 2 slots
  qv::key_multimap *periodic_uses;
  dcm_pair_map *periodic_groups;
  qv::int_map *vertex_numbers;  // CAD vertex id -> global vertex number
  // Legacy object only: the ids of the faces' CAD points (kept over reloads)
  // and the wire ends that are none of them.
  qv::int_set *cad_point_ids;
  int free_wire_end_count;
  int shift_count, thin_count;
  int remove_tiny_edges;
  double tiny_edge_length;
  double tiny_edge_relative_length;
  double force_chordal_error;
  const char *element_type;  // the process's element name
  int verbose;
  int valid;
  int pass;
  int optimize_thin_strips, increase_thin_strips_optimization;
  int debug;
  // The legacy edge mesher's rules: zero length tested on the first support
  // step, thin-strip factors 0.01 and 10 and only the default treatment,
  // every face treated on every pass.
  int legacy;
  char debug_directory[kDcmDirectorySize];
  dcm_grid *grid;
  int segment_number_count;
  int segment_table_count, segment_table_capacity;
  dcm_segment **segment_table;  // segment number - 1 -> one segment of the group
  int stamp;
  std::uint8_t flags;
  int max_repair_cycles;     // repairing cycles of the conflict resolution
  int max_detection_sweeps;  // sweeps of one face's detection
  // Vertex count at which repairs stop, even inside a sweep whose splits
  // keep meeting new conflicts (0: none).
  int vertex_budget;
};

// Whether the conflicts of crossing chords in space are repaired: the
// session's switch, on the legacy module from its final pass only (the
// lowest flag bit, set by the deprecated path before that pass).
inline bool dcm_corrects_intersections(const dcm *d) {
  return (d->flags & kDcmCorrectIntersections) && (!d->legacy || (d->flags & kDcmConfigured));
}

// ---- Object and records ----
// A zeroed object on the given CAD and discrete CAD (either may be none);
// none when memory is short.
dcm *dcm_create(quorvane_cad_t *cad, quorvane_dcad_t *dcad);
void dcm_delete(dcm *d);
void dcm_clear(dcm *d);
void dcm_face_clear(dcm_face *face);
void dcm_wire_clear(dcm_wire *wire);
// Leaves the segment's twin array, freeing the array when it was the last
// holder, and frees the segment.
void dcm_segment_free(dcm_segment *segment);
// Capacity of the segment array to exactly n, spares made zero-filled; 0 or -5.
int dcm_face_resize_segments(dcm_face *face, int n);
int dcm_wire_resize_segments(dcm_wire *wire, int n);
// Room for one more segment-table entry, growing by the larger of step
// and a fifth when full; 0 or -5.
int dcm_segment_table_reserve(dcm *d, int step);
// Room for n more points; 0 or -5.
int dcm_points_reserve(dcm *d, int n);
// An empty map of the given bucket count and capacity; none when memory is short.
dcm_pair_map *dcm_pair_map_new(int buckets, int capacity);
void dcm_pair_map_free(dcm_pair_map *map);
// Stores (a, b) -> value, overwriting; its slot, 0 when memory is short.
int dcm_pair_map_set(dcm_pair_map *map, int a, int b, int value);
// The slot of (a, b) in that order, 0 when absent; its value into *value.
int dcm_pair_map_find(const dcm_pair_map *map, int a, int b, int *value);
// The object a segment belongs to, through its owner.
dcm *dcm_segment_owner(const dcm_segment *segment);

// ---- Geometry ----
double dcm_triangle_area_2d(const double p[2], const double q[2], const double r[2]);
bool dcm_segments_intersect_2d(double tol, const double p[2], const double q[2], const double r[2],
                               const double w[2]);
// Squared distance from x to the segment pq, and the parameter of the
// closest point in s.
double dcm_point_segment_distance2_3d(const double x[3], const double p[3], const double q[3], double *s);
double dcm_point_segment_distance2_2d(const double x[2], const double p[2], const double q[2], double *s);
double dcm_distance_2d(const double p[2], const double q[2]);
double dcm_distance_3d(const double p[3], const double q[3]);
void dcm_segment_bbox(const dcm_segment *segment, double min[3], double max[3]);
// The (u,v) of a point as its face sees it: the seam copy's when it repeats
// an earlier local number.
void dcm_point_uv(const dcm_point &p, double uv[2]);
// The (u,v) chord ends of a face segment.
void dcm_segment_uv_ends(const dcm_segment *segment, double a[2], double b[2]);
// Squared 3D chord length.
double dcm_segment_chord2(const dcm_segment *segment);
// The unit left normal of the (u,v) chord; -1 (and the unnormalised vector)
// for a zero chord.
int dcm_segment_uv_normal(const dcm_segment *segment, double n[2]);
double dcm_segments_uv_cosine(const dcm_segment *s1, const dcm_segment *s2);
double dcm_segment_max_chord_deviation2(const dcm_segment *segment);
bool dcm_segments_intersect_3d(const dcm *d, const dcm_segment *s1, const dcm_segment *s2);

// ---- Bucket grid ----
// A grid over the box for about n items, or none (n < 1 or no memory).
dcm_grid *dcm_grid_create(const double min[3], const double max[3], int n, int capacity);
// Stores item in every cell the box overlaps; 0 or -5.
int dcm_grid_insert_box(dcm_grid *grid, const double min[3], const double max[3], int item);
// Lays the grid's cells out (origin, cell sides, counts) with room for
// `capacity` entries; 0 or -5.
int dcm_grid_lay(dcm_grid *grid, const double origin[3], const double side[3], const int counts[3], int capacity);
void dcm_grid_free(dcm_grid *grid);

// ---- Boundary conflicts in (u,v) ----
// Builds the face's (u,v) grid of its segments that are not removed; 0, or
// -5 when the face has no segment or memory is short (no grid then).
int dcm_build_face_uv_grid(dcm_face *face);
void dcm_uv_grid_free(dcm_uv_grid *grid);
// Enters every twin of the segment into the grid of its face (faces
// without a grid skipped); 0 or -5.
int dcm_uv_grid_reinsert_segment(const dcm_segment *segment);
// The (u,v) box of a segment as the grid sees it: seam copies only at the
// ends of its use. z is 0.
void dcm_segment_uv_box(const dcm_segment *segment, double min[3], double max[3]);
// After a segment changed: its twins into the (u,v) grids and, when the
// object has one, the segment into the 3D grid; 0 or -5.
int dcm_segment_reinsert(const dcm_segment *segment);
// Largest squared (u,v) distance from the inner support points to the chord.
double dcm_segment_uv_deviation(const dcm_segment *segment);
// Length of the segment's (u,v) support polyline.
double dcm_segment_uv_polyline_length(const dcm_segment *segment);
enum dcm_check_mode { kDcmCommonEnd = 1, kDcmConsecutive = 2 };
// Whether two segments meeting at the given ends (0 start, 1 end) conflict;
// designated (or -1) names the segment to split, as a face index.
bool dcm_check_segment_pair(dcm_face *face, const dcm_segment *a, int a_end, const dcm_segment *b, int b_end,
                            int mode, double e, int *designated);
// The kind (1 to 5) of the conflict between two segments of the face, 0
// for none; designated as above for kind 2.
int dcm_conflict_kind(dcm_face *face, const dcm_segment *a, const dcm_segment *b, int *designated);
// One face's detection, repairing when asked: 0, -1 (no grid), -5, or the
// repair's status. found tells whether a conflict was met. Repairs end once
// the dcm's vertex count reaches its `vertex_budget`.
int dcm_find_face_intersections(dcm_face *face, int repair, int *found);
// A segment is locked when the use of its first twin has a required
// number of points or a prescribed discretisation.
bool dcm_segment_locked(const dcm_segment *segment);
// Marks `to_process` on the face of every twin of the segment.
void dcm_mark_twin_faces(const dcm_segment *segment);
// The repairs; each adds its changes to the counter. 0 or the first failure.
int dcm_repair_intersection(dcm_face *face, int a, int b, int kind, int designated, double d, int *counter);
int dcm_split_segment_in_half(dcm_face *face, int segment, int *counter);
int dcm_merge_segment(dcm_face *face, int segment, int *counter);
// The faces a generation pass works on: all of them in the first pass,
// then those whose segments were rebuilt (the legacy module: all of them).
void dcm_mark_faces_to_process(dcm *d);
// Repair cycles over the faces, with the 3D refinement first when asked.
int dcm_resolve_intersections(dcm *d);
int dcm_refine_surface_crossings(dcm *d);
int dcm_grid_insert_all(dcm *d);

// ---- Loading the CAD ----
int dcm_load_cad(dcm *d);
// Class `klass` of `classes` (class -> CAD edge ids): the first segments of
// its member edges' uses made one twin group, each directed by the member's
// orientation against the first member in `pairs`; 0, -1 (a member without
// a use or an orientation) or -5.
int dcm_join_periodic_class(dcm *d, const qv::key_multimap *classes, const dcm_pair_map *pairs, int klass);
// The use named by a (face index, use index) pair of the edge map, none
// when the pair names none (or there is no edge mesher).
dcm_edge_use *dcm_use_of(dcm *d, const int *pair);
int dcm_face_load(dcm_face *face, int face_index, quorvane_cad_face_t *cad_face);
int dcm_wire_load(dcm_wire *wire, int wire_index, quorvane_cad_wire_t *cad_wire);
int dcm_orient_twins(dcm *d);  // 0 or -5
int dcm_number_segments(dcm *d);
bool dcm_edge_is_constrained(const dcm_edge_use *use);

// ---- Splitting and merging ----
// Inserts one point into the segment at the 3D distance from its start when
// its direction class is reference_class, from its end otherwise; the
// segment keeps the first part, new_segment the second. new_vertex 1 gives
// the point a new global vertex number, 0 the number given last. 0 or -5.
int dcm_segment_split_one(dcm_segment *segment, int reference_class, double distance, int new_vertex,
                          dcm_segment **new_segment);
// The same on the segment and every twin, at one 3D position and one vertex
// number; new_segment follows the segment (none for a zero-length one).
int dcm_segment_split(dcm_segment *segment, double distance, dcm_segment **new_segment);
// Removes the point (a point-table index) from the use and its twins,
// counting the twins merged; nothing at the use's ends. 0.
int dcm_use_remove_point(dcm_edge_use *use, int point, int *counter);

// ---- Placing points ----
// Points of a use or wire at equal steps of the normalised length of its
// back-map, splitting from `segment` on; status of the last split, or 0.
int dcm_line_distribute_points(dcm_edge_use *use, dcm_wire *wire, dcm_segment *segment);
int dcm_edge_use_distribute_points(dcm_edge_use *use, dcm_segment *segment);
// The discrete CAD's points of the segment's edge or wire, from the segment
// on; -1 without a discrete CAD, its status otherwise, or 0.
int dcm_edge_use_import_discretization(dcm_segment *segment);
int dcm_wire_import_discretization(dcm_segment *segment);
// An odd number of points on every use that is not degenerated.
int dcm_make_segment_counts_even(dcm *d);
// Splits the boundary segments whose chord cuts the (u,v) point off the face.
int dcm_face_protect_point(dcm_face *face, const double uv[2]);

// ---- Segment counts ----
// A message from the sender "ondrel": the callback's status, -5 when memory
// for the message runs out.
int dcm_message(dcm *d, int code, const char *text);
// First pass: the uses of one CAD edge are stretched to the longest one.
void dcm_equalise_twin_lengths(dcm *d);
// First pass: uses joining the same two ends of their face ask for at
// least two segments; 0 or -5.
int dcm_mark_paired_curves(dcm *d);
// Counts and places the points of every modified use and wire; 0 or the
// first failure.
int dcm_count_segments(dcm *d);

// ---- Statistics and debug meshes ----
// One "VALID.Ondrel.dcm.<pass>.<key> = <value>" information line.
void dcm_info_int(dcm *d, const char *key, int value);
void dcm_info_real(dcm *d, const char *key, double value);
int dcm_face_statistics(dcm_face *face);
int dcm_statistics(dcm *d);
// The discretisation of every face (xyz and (u,v)) and wire as .mesh files
// named from prefix; 0 or -5.
int dcm_dump_line_meshes(dcm *d, const char *prefix);

// ---- Generation ----
int dcm_generate(dcm *d);
int dcm_split_thin_strips(dcm *d);
int dcm_split_thin_strips_in_face(dcm_face *face);
int dcm_split_thin_strips_in_face_increased(dcm_face *face);
// Casts across the face from one end (0 start, 1 end) of the segment;
// 0, -1 without a grid (or a facing segment of zero length), -5.
int dcm_split_thin_strip_at_vertex(dcm_face *face, dcm_segment *segment, int end, double r2, double t);
int dcm_split_thin_strip_at_vertex_increased(dcm_face *face, dcm_segment *segment, int end,
                                             qv::ordered_pair_key_set *pairs, double t);
// Where the line a-b first meets the segment's (u,v) support polyline.
struct dcm_line_hit {
  double uv[2];
  double uv_abscissa, abscissa;
  double xyz[3];
};
bool dcm_intersect_line_with_segment(const dcm_segment *segment, const double a[2], const double b[2], double tol,
                                     dcm_line_hit *hit);

// ---- Next pass ----
// Keeps the unchanged lines, resets the modified ones to their two ends,
// compacts the point table and numbers the twin groups again; 0, -1 or -5.
int dcm_prepare_next_pass(dcm *d);

// ---- Legacy edge mesher: wire size samples ----
// Grades the samples of one wire in place by `gradation` (sizes never
// grow; a size <= 0 is left and blocks the limit); needs the chords. 0.
int dcm_gradate_curve_sizes(dcm *d, dcm_wire *wire, double gradation);
// The back-map of every wire from its samples (trapezoidal rule on 1 / h;
// abscissae the support lengths on pass 1, the samples' own later); 0 or -5.
int dcm_legacy_build_wire_backmaps(dcm *d);
// The wires' discretisation points as the next pass's samples, their sizes
// dropped for the session to give again (a reload keeps the samples); 0 or -5.
int dcm_legacy_sample_wire_points(dcm *d);
// The smallest end sample at each CAD vertex given to every wire end
// there; -5 without wires or when memory is short.
int dcm_legacy_unify_vertex_sizes(dcm *d);

#endif
