#ifndef QV_HEX_RECOVERY_H
#define QV_HEX_RECOVERY_H

// Boundary recovery: every boundary face of the coloured hexahedra (outer
// boundary and interfaces between kept subdomains) is matched to one input
// triangle; boundary vertices get projection targets (a plane, a ridge
// line or a corner point) and the boundary is smoothed onto them, leaving
// each boundary hexahedron its list of surface links.

#include <cstdint>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

// The input triangle matched to each face of a boundary hexahedron.
struct hex_face_triangles {
  hex_triangle *face[6];
};

// What the recovery passes share: the face tables, by hexahedron number
// (null for hexahedra that are not on the boundary), and growable work
// lists.
struct hex_recovery {
  hex_kernel *kernel;
  hex_mesh *mesh;
  hex_face_triangles **table_of;  // [hexahedron_count + 1]
  hex_face_triangles *tables;
  hex_scratch<hex_hexahedron *> walk;
  hex_scratch<hex_triangle *> triangles;
  explicit hex_recovery(hex_kernel *k, hex_mesh *m)
      : kernel(k), mesh(m), table_of(nullptr), tables(nullptr), walk(k), triangles(k) {}
  hex_face_triangles *table(const hex_hexahedron *h) const { return table_of[h - mesh->hexahedra]; }
};

// Face bit of face k: matched.
inline constexpr std::uint32_t hex_face_bit(int face) { return 1u << (26 + face); }
// Face k of h lies on the boundary of h's subdomain.
bool hex_is_boundary_face(const hex_hexahedron *h, int face);

// A contribution to v's target: the first is copied, later ones summed
// (the vector added when its dot with the sum exceeds `same_way`, else
// subtracted), counted in use_count. Then the mean point and unit vector.
void hex_vertex_accumulate(hex_vertex *v, const double *point, const double *vector, double same_way);
void hex_vertex_average(hex_vertex *v, bool reset);

// The whole recovery, run after the colouring.
void hex_recover_boundary(hex_kernel *kernel, hex_mesh *mesh);

// Projection records for the boundary vertices and the face tables.
void hex_recovery_begin(hex_recovery &r);
void hex_recovery_end(hex_recovery &r);
// The passes; each returns the boundary faces left unmatched.
std::int64_t hex_associate_triangles_to_quads(hex_recovery &r);
std::int64_t hex_propagate_triangles_to_free_quads(hex_recovery &r);
std::int64_t hex_vote_triangles_for_free_quads(hex_recovery &r);
// Plane targets from the matched faces; the number of free vertices.
std::int64_t hex_recovery_targets(hex_recovery &r);
// The distinct triangles of the boundary faces round edge `edge` of h
// (h's own first), in r.triangles.
std::int32_t hex_triangles_around_edge(hex_recovery &r, hex_hexahedron *h, int edge);

// The input triangle reached by walking from `start` towards `point` over
// flat neighbours of one reference.
hex_triangle *hex_walk_to_point(hex_kernel *kernel, hex_mesh *mesh, const double *point, hex_triangle *start);
// Ridge edges and ridge vertices; corner vertices.
void hex_set_ridges(hex_recovery &r);
void hex_set_corners(hex_recovery &r);

// Faces whose triangle disagrees with two opposite edges take theirs; the
// number changed.
std::int64_t hex_filter_ambiguous_quads(hex_recovery &r);
// Smooths the boundary onto the targets, limits the moves, and rebuilds the
// surface links and targets from the smoothed boundary.
void hex_smooth_boundary_projections(hex_recovery &r);

// The surface mapping tables of the result: every boundary vertex on its
// input triangle (area coordinates), every input vertex on its boundary
// quadrangle (bilinear u, v).
void hex_compute_mapping_info(hex_kernel *kernel, hex_mesh *mesh, hex_mesh *surface);
// Subdomain numbers replaced by the tags of the surface's seed triangles,
// each claiming the subdomain on its oriented side; two tags on one
// subdomain are reported (-4002361) and the first claim kept. A piece no
// record claims keeps its number unless a record's tag is that number; a
// record whose tag ends on no hexahedron is reported (-4002362). Either
// report fails the run.
void hex_number_subdomains_from_seeds(hex_kernel *kernel, hex_mesh *mesh, hex_mesh *surface);


// Each region's volume against its shell's (the input triangles whose
// nearest boundary faces, or their neighbours', have the region on one
// side): a region off by more than kHexRegionVolumeBound is warned of
// (4008304), naming its number.
constexpr double kHexRegionVolumeBound = 0.02;
void hex_check_region_volumes(hex_kernel *kernel, const hex_mesh *mesh, const hex_mesh *surface);

// The hexahedra of the boundary (a face on the outside or on another
// region) between two solids that share no face (touching along an edge
// or at a point: the triangles of its corners' octants bound both) whose
// centre lies outside every solid the surface bounds: every piece of it
// winds zero times round the centre, along two skew rays both ways. Their
// count, the first one's centre in `at`. Elsewhere a hexahedron bridging
// a notch narrower than the octants is the octree's approximation.
std::int64_t hex_count_outside_hexahedra(hex_kernel *kernel, const hex_mesh *mesh, const hex_mesh *surface,
                                         double at[3]);

// What the last check finds wrong in a mesh whose corner Jacobians may all
// be positive: pairs of boundary quadrangles sharing no corner that cross
// (under both splits into triangles), boundary vertices strictly inside a
// hexahedron they are no corner of, faces between two regions that bridge
// a gap between two pieces of the input sharing no vertex (solids apart
// joined; the first pair of regions kept), where the first lies, and the
// width between the input's walls facing each other at that place (0: none
// found; the input's triangles within four of the finest octants looked at
// where the octants there hold no facing wall) with the angle between the
// two walls' planes (degrees; walls closing in on each other, a wedge).
// Both searches go through grids over the mesh's box, in time that follows
// the mesh.
struct hex_overlap_count {
  std::int64_t crossing_pairs = 0;
  std::int64_t inner_vertices = 0;
  std::int64_t bridged_faces = 0;
  std::int32_t regions[2] = {0, 0};
  double at[3] = {0, 0, 0};
  double gap = 0, gap_angle = 0;
};
hex_overlap_count hex_find_overlaps(hex_kernel *kernel, const hex_mesh *mesh, const hex_mesh *surface);

// What the last check finds folded inside the elements, corners positive
// or not: hexahedra whose trilinear map has a Jacobian of 0 or below
// somewhere (hex_trilinear_folds; records with two corners at one vertex
// left to their own checks), boundary quadrangles folded on themselves
// (hex_quadrangle_folded), and the centre of the first of either kind.
struct hex_fold_count {
  std::int64_t folded_hexahedra = 0;
  std::int64_t folded_quadrangles = 0;
  double at[3] = {0, 0, 0};
};
hex_fold_count hex_find_folds(hex_kernel *kernel, const hex_mesh *mesh);
// Whether the quadrangle's two triangles under one of its splits overlap:
// its four corners in one plane (to rounding) and the two off a diagonal
// on the same side of it (a planar quadrangle with a reflex corner, or
// crossing sides).
bool hex_quadrangle_folded(const hex_quadrangle &q);

#endif
