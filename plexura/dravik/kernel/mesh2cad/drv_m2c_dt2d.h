#ifndef DRV_M2C_DT2D_H
#define DRV_M2C_DT2D_H

// The plane triangulation a flat class is unfolded into: a constrained 2D
// Delaunay triangulation ("dt2d") of a square working box whose corners are
// vertices 1-4. Coordinates are kept in plane units, the uv box mapped onto
// [0, 10000]^2, so that the absolute tolerances of insertion and enforcement
// act at one scale whatever the model size. Numbering is 1-based; entry 0 of
// every array is never a real vertex or triangle (triangle 0 means "no
// neighbour" and only its stamp changes).

#include <cstdint>

#include "common/containers/qv_containers.h"
#include "common/numerics/bucket_grid.h"

// Vertex state bits.
inline constexpr std::uint8_t drv_m2c_dt2d_stored = 1;    // coordinates stored
inline constexpr std::uint8_t drv_m2c_dt2d_corner = 2;    // box corner
inline constexpr std::uint8_t drv_m2c_dt2d_inserted = 4;  // in the triangulation
inline constexpr std::uint8_t drv_m2c_dt2d_pending = 8;   // waiting for insertion
inline constexpr std::uint8_t drv_m2c_dt2d_removed = 0x10;

// Required-edge state bits.
inline constexpr int drv_m2c_dt2d_enforced = 1;
inline constexpr int drv_m2c_dt2d_by_unfolder = 2;

struct drv_m2c_dt2d_vertex {
  double u, v;  // plane units
  double xyz[3];
  int triangle;  // one triangle holding the vertex, 0 when none is known
  std::uint8_t state;
};

// Edge i is opposite vertex i: it joins v[(i+1)%3] and v[(i+2)%3].
struct drv_m2c_dt2d_triangle {
  int v[3];    // v[0] == 0 marks a deleted triangle
  int adj[3];  // triangle across edge i, 0 for none
  int req[3];  // enforced required edge: 2 when laid by the unfolder, else 1
  double cx, cy, r2;  // circumcircle in plane units
  int stamp;
  std::uint8_t cc_valid;  // bit 0: cx, cy, r2 are up to date
};

// A required edge: v[0], v[1] the unordered pair, v[2] its state bits (the
// rest unused). The set keeps entries 1..count, chained by |a + b| modulo its
// bucket count.
using drv_m2c_dt2d_edge = qv::int_record<6>;
using drv_m2c_dt2d_edge_set = qv::key_set<qv::record_key<6>>;

// Source of a vertex's 3D position when none is given: 0 or a status.
using drv_m2c_dt2d_xyz_fn = int (*)(void *user_data, int vertex, const double uv[2], double xyz[3]);

struct drv_m2c_dt2d {
  drv_m2c_dt2d_vertex *vertices;  // vertex_capacity + 1
  int nb_done;                    // vertices through a completed insertion pass
  drv_m2c_dt2d_triangle *triangles;  // triangle_capacity + 1
  drv_m2c_dt2d_edge_set *edges;
  int nb_edges_done;  // required edges handled by a completed enforcement
  double ou, ov;      // plane = uv * scale + offset
  double su, sv;
  double iou, iov;  // uv = plane * inverse scale + inverse offset
  double isu, isv;
  double box_min_u, box_min_v, box_max_u, box_max_v;  // plane units
  drv_m2c_dt2d_xyz_fn xyz_callback;
  void *xyz_user_data;
  int *grid;  // one vertex number a cell of `cells`, or 0
  qv::grid_frame<2> cells;  // from the plane's origin, w x w, v fastest
  int nb_vertices, vertex_capacity;
  int nb_triangles, triangle_capacity;  // deleted triangles keep their number
  int nb_left_out, left_out_capacity;
  int (*left_out)[2];  // vertices left out by the last insertion (first int)
  int nb_unenforced, unenforced_capacity;
  int (*unenforced)[4];  // required edges left by the last enforcement
  int stamp;
  drv_m2c_dt2d *copy;  // chained copy, released with this one
  int adjacency_valid;
  std::uint8_t flags;  // bit 0: coarse tolerances
};

// nv vertices besides the four corners, nb required edges, nt triangles;
// null when memory runs out (nothing left allocated).
drv_m2c_dt2d *drv_m2c_dt2d_new(int nv, int nb, int nt);
void drv_m2c_dt2d_free(drv_m2c_dt2d *t);
// The backup chained as `copy`: replaced by a deep copy of the current
// state (0 or -5, no backup left on failure), or taken back as the state
// (-1 when there is none).
int drv_m2c_dt2d_save_backup(drv_m2c_dt2d *t);
int drv_m2c_dt2d_restore_backup(drv_m2c_dt2d *t);
// Normalisation of the uv box, the corners, the first two triangles and the
// grid. 0 or -5.
int drv_m2c_dt2d_set_box(drv_m2c_dt2d *t, const double min[2], const double max[2]);
// Makes k vertex numbers available from *first on. 0 or -5.
int drv_m2c_dt2d_reserve_vertices(drv_m2c_dt2d *t, int k, int *first);
// Stores uv vertex i (pending insertion); xyz may be null. 0, -5 or the
// callback's status.
int drv_m2c_dt2d_set_vertex(drv_m2c_dt2d *t, int i, const double uv[2], const double *xyz);
int drv_m2c_dt2d_require_edge(drv_m2c_dt2d *t, const int pair[2]);
int drv_m2c_dt2d_release_edge(drv_m2c_dt2d *t, const int pair[2]);
// Entry of the unordered pair in the required-edge set, 0 when absent.
int drv_m2c_dt2d_find_edge(const drv_m2c_dt2d *t, int a, int b);
int drv_m2c_dt2d_build_adjacency(drv_m2c_dt2d *t);
// Half the 2D cross product; 0 for needles (quality beyond 1e6) among the
// nearly flat or clockwise triples.
double drv_m2c_dt2d_area(const double p0[2], const double p1[2], const double p2[2]);
void drv_m2c_dt2d_circumcircle(drv_m2c_dt2d *t, int triangle);
// A new visit stamp (every stamp reset when the counter runs past 10,000,001).
int drv_m2c_dt2d_new_stamp(drv_m2c_dt2d *t);
// The triangles around vertex i in turning order, written to ball (room for
// max entries); their count, or -1 when the walk does not close within max.
int drv_m2c_dt2d_vertex_ball(const drv_m2c_dt2d *t, int i, int *ball, int max);

// Inserts every pending vertex after nb_done (Bowyer-Watson with a star
// check); vertices that fail six passes of shrinking tolerance are listed in
// left_out instead. 0, or -5 when memory runs out (the vertex being inserted
// stays pending, the triangulation consistent).
int drv_m2c_dt2d_insert_vertices(drv_m2c_dt2d *t);

// Flips the edge opposite slot i (1..3) of triangle k unless it is required,
// unshared, or the flip would make a triangle smaller than theta and worsen
// the smaller of the two areas. *done = 1 when flipped.
void drv_m2c_dt2d_flip(drv_m2c_dt2d *t, int k, int i, double theta, int *done);
// Makes the required edges after nb_edges_done triangle edges by flips and
// marks them; those that cannot be are listed in unenforced. 0 or -5.
int drv_m2c_dt2d_enforce_edges(drv_m2c_dt2d *t);
// Takes vertex v back out by collapsing it onto a neighbour (flipping around
// it first when every collapse would fold). *ok = 1 when v is out; 0 or -5.
int drv_m2c_dt2d_remove_vertex(drv_m2c_dt2d *t, int v, int *ok);

#endif
