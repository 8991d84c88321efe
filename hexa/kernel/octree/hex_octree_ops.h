#ifndef QV_HEX_OCTREE_OPS_H
#define QV_HEX_OCTREE_OPS_H

// The octree over the input surface: its box and levels, navigation, the
// split of a leaf with its corner balance, the listing of surface
// triangles in the leaves they cut and the exact triangle-octant test.
// Octants, octree vertices and list nodes come from pools 1, 2 and 3.
// Single-threaded: the test uses the octree's scratch cube.

#include <cstdint>
#include <vector>

#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;
struct hex_layer_surface;

// The two neighbour directions of each edge (the faces at the edge, seen
// from the octant).
inline constexpr int kHexEdgeDirections[12][2] = {{2, 4}, {2, 5}, {3, 5}, {3, 4}, {4, 0}, {4, 1},
                                                  {5, 1}, {5, 0}, {0, 2}, {0, 3}, {1, 3}, {1, 2}};

// Sizes and levels from the settings, the octree with its root cube and
// scratch cube; stops with -4003200 when the minimum level cannot fit in
// the memory limit.
hex_octree *octree_init_box(hex_kernel *kernel, const hex_mesh *surface);
// The leaf below `octant` holding `point` (a mid-plane point goes to the
// lower child).
hex_octant *octree_find_leaf(hex_octant *octant, const double *point);
// The 8 same-level octants round a corner, `octant` first; 0 at the first
// missing one.
int octree_corner_octants(hex_octant *octant, int corner, hex_octant *out[8]);
// The same-level octants round an edge, `octant` first; their number.
int octree_edge_octants(hex_octant *octant, int edge, hex_octant *out[4]);

// Splits a leaf into 8 children after restoring the corner balance around
// it, sharing the vertices of split neighbours and handing the triangles
// down.
void octree_split_octant(hex_kernel *kernel, hex_octree *octree, hex_octant *octant);
// Lists `triangle` in every leaf below `octant` that it cuts.
void octree_insert_triangle(hex_kernel *kernel, hex_octree *octree, hex_octant *octant, hex_triangle *triangle);
// Whether the triangle meets the closed box of the octant, within tol in
// the plane and segment tests (needs the triangle's normal and sides).
int octree_triangle_cuts_octant(hex_octree *octree, const hex_octant *octant, const hex_triangle *triangle, double tol);

// The distance across the part from each triangle's centroid along its
// inward normal to the nearest other triangle, into thickness[index]
// (nt + 1 entries); infinity beyond `reach`, for triangles without area
// and on a surface of one triangle.
// With `facing`, the cosine between the triangle's normal and that of the
// wall the ray meets (-1 across a wall of even thickness; 1 where none).
// With `outward`, the ray leaves along the outward normal: the width of
// the gap outside the part (a groove or slot) instead of its thickness.
// With `hits`, the index of the triangle each ray met (0 where none).
// `material`: octree_material_sides of the surface, when the caller has it.
void octree_measure_thickness(hex_kernel *kernel, const hex_mesh *surface, double reach, float *thickness,
                              float *facing = nullptr, bool outward = false, std::int32_t *hits = nullptr,
                              const std::vector<std::int8_t> *material = nullptr);

// By triangle (nt + 1 entries), the side of its plane the material lies
// on: 1 along its normal, -1 against it, 0 where the rays cannot tell (an
// open surface, solids overlapping or sharing the face). The surface winds
// round points of the material and zero times round those just across the
// triangle: the sign of a piece's enclosed volume took the inner skin of a
// cover, cut from its rim at an edge of four triangles, for a shell of its
// own, its inside the cavity, and a gap between two solids for material.
std::vector<std::int8_t> octree_material_sides(const hex_mesh *surface);

// Uniform to level 4, triangles listed, then refined level by level by
// proximity of unrelated patches, the minimum level, the size mesh
// (optional), local refinement and imprint ridges, sharp angles,
// curvature, thickness (parts thinner than cells_across_thickness
// octants of the level) and anisotropic cuts within the memory forecast;
// plates and fins thinner than two octants up to two levels past
// max_level; then the
// inside filled to the minimum level, the refinement smoothed across faces
// and edges and the coarse octants marked. Releases the surface patches.
void octree_build(hex_kernel *kernel, hex_octree *octree, hex_mesh *surface, const hex_mesh *size_mesh);
// The two smoothing passes of the build: octants caught between more
// refined neighbours across faces, then across edges, are refined.
void octree_smooth_faces(hex_kernel *kernel, hex_octree *octree);
void octree_smooth_edges(hex_kernel *kernel, hex_octree *octree);
void octree_mark_sharp_angles(hex_kernel *kernel, hex_octant *first);
int octree_mark_curvature(hex_kernel *kernel, hex_octant *first);
// The first boundary-layer surface entry of this id, or null.
hex_layer_surface *hex_find_boundary_layer_surface(hex_kernel *kernel, int surface_id);
int hex_is_imprinted_surface(const hex_kernel *kernel, int surface_id);

#endif
