#ifndef QV_HEX_SURFACE_H
#define QV_HEX_SURFACE_H

// Analysis of the imported input surface, the first stage of both
// pipelines: triangle adjacency and non-manifold edges, consistent
// orientation and components, areas, normals and side frames, normal
// smoothing, near-planar patches with their adjacency, input ridge sides
// and the subdomain scheme; and the optional mapping into the unit box.
// Work storage is tracked; scratch fields are clear on return.

#include <cstdint>

#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

// Links triangles across edges shared by exactly two of them; sets
// is_manifold and, in the non-manifold scheme (mode 4), side_multiplicity.
void hex_surface_link_neighbours(hex_kernel *kernel, hex_mesh *mesh);
// Orients each connected component like its lowest-numbered triangle and
// numbers the components from 1.
void hex_surface_orient_components(hex_kernel *kernel, hex_mesh *mesh);
// Grows, cleans and merges the near-planar patches, builds their records
// and adjacency (pools 4 and 3) and marks the sides on input edges.
void hex_surface_patches(hex_kernel *kernel, hex_mesh *mesh);

// Entry of the patch table: triangles, first triangle (the list runs
// through the triangles' `index`), patch number, position after the sort.
struct hex_patch_entry {
  std::int32_t count;
  std::int32_t first;
  std::int32_t number;
  std::int32_t rank;
};
// 1 when a holds more triangles than b, -1 otherwise.
int hex_patch_compare(const hex_patch_entry &a, const hex_patch_entry &b);

// Normals, area vectors and side frames of every triangle; bit k of
// smooth_sides when the neighbour across side k is within the ridge angle.
void hex_surface_frames(hex_kernel *kernel, hex_mesh *mesh);
// Normal smoothing across the smooth sides; returns the number of passes.
int hex_smooth_normals(hex_kernel *kernel, hex_mesh *mesh);
void hex_analyze_surface(hex_kernel *kernel, hex_mesh *mesh);

// Maps the vertices into [-0.5, 0.5]^3, axis by axis; an axis of zero
// extent is only centred (its stored extent is 1).
void hex_cube_map_forward(hex_mesh *mesh);
// Maps the vertices of `mesh` back with the box stored in `reference`.
void hex_cube_map_back(hex_mesh *mesh, const hex_mesh *reference);

// The triangle-only output. Every boundary and interface face (an
// interface from the smaller subdomain's side) becomes two triangles in
// the mesh's triangle array, cut along a ridge pair or the less used
// diagonal, with the face's input reference and ridge sides.
void hex_split_boundary_quads(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface);
// Ten relaxed sweeps moving each triangle vertex towards the apexes its
// fan's sides propose (corners fixed, ridge vertices along their ridge).
void hex_optimise_triangles(hex_kernel *kernel, hex_mesh *mesh);
// Triangle-only mode, before the sweeps: corner vertices move to their
// targets where no triangle round them turns over and the move is no
// longer than their longest edge.
void hex_place_triangle_corners(hex_kernel *kernel, hex_mesh *mesh);
// The worker body of a sweep over vertices first..last.
void hex_smooth_triangle_vertices(int first, int last, int worker, void *sweep);
// A new mesh of the triangles whose ref is not -1, their vertices and the
// edges between kept vertices, numbered from 1.
hex_mesh *hex_compact_triangle_mesh(hex_kernel *kernel, hex_mesh *mesh);

#endif
