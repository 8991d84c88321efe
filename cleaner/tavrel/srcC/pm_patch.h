#ifndef QV_CLEANER_TAVREL_PM_PATCH_H
#define QV_CLEANER_TAVREL_PM_PATCH_H

// The patch entry: the cleaner's hole filling, patch remeshing and planar
// remeshing hand one patch (contours on a parametric surface) to the patch
// mesher and read back its mesh. Callers hold pm_patch_mesher_lock() around
// the parameter settings, the call and the reading of the code.

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// The patch, filled by the caller; the entry rewrites contour data (point
// order, reversed components' edges, forced lines, side order).
struct pm_patch {
  word vertex_count = 0;            // contour vertices, then the interior ones
  double *uv = nullptr;             // 2 per vertex
  double *xyz = nullptr;            // 3 per vertex
  word component_count = 0;         // the outer contour first, then the holes
  word *component_edge_counts = nullptr;
  word interior_vertex_count = 0;   // the last vertices of the list
  word *vertex_data = nullptr;      // handed to the algorithm unchanged
  word edge_count = 0;
  word *edges = nullptr;            // 2 vertex numbers (from 1) per edge, component after component
  word side_count = 0;
  word *side_vertex_counts = nullptr;
  word line_count = 0;              // forced lines
  word *line_edge_counts = nullptr;
  word *line_edges = nullptr;       // 2 vertex numbers per edge, line after line
  word unread = 0;
  word zone_words[4] = {};          // for the zone-priority mesher only
};

// The mesh, in arrays the caller provides with their capacities.
struct pm_patch_mesh {
  word vertex_count = 0;
  double *xyz = nullptr;       // 3 per vertex slot
  double *uv = nullptr;        // 2 per vertex slot
  word element_count = 0;
  word nodes_per_element = 0;  // 3, or 4 (a 0 fourth marks a triangle)
  word *elements = nullptr;    // nodes_per_element per element slot (room for 4)
  word *element_extra = nullptr;
  word vertex_capacity = 0;
  word element_capacity = 0;
};

// Codes of the entry beyond its documented ones: the mesh arrays cannot hold
// the patch, or the algorithm handed back an invalid mesh.
inline constexpr word kCodeCapacity = 1020;
inline constexpr word kCodeInvalidMesh = 1021;

// The arguments every algorithm routine of the dispatch receives.
struct pm_algorithm_args {
  word *memory;       // the work memory (word 1 at memory[0])
  word algorithm;
  pm_patch *patch;
  pm_patch_mesh *mesh;
  word *option;       // algorithms 0 and 7
  double mapping_value;
  double size_factor;
  word triangle_mode;
  word reduction;     // algorithm 7
};

// Allocates zeroed arrays for the given slots (4 words per element slot in
// both element arrays); false, with nothing allocated, on failure.
bool pm_patch_mesh_init(pm_patch_mesh &mesh, word vertex_slots, word element_slots);
void pm_patch_mesh_free(pm_patch_mesh &mesh);
// Counts and coordinates on standard output (a debugging aid).
void pm_patch_mesh_print(const pm_patch_mesh &mesh);
// Replace each of 2n vertex numbers v by map[v] (map from 1), or through
// 2n + 1 addresses with a map from 0.
void pm_renumber_pairs(word *numbers, word n, const word *map);
void pm_renumber_pairs_indirect(word *const *addresses, word n, const word *map);

}  // namespace tavrel

// Meshes one patch: 1 when a mesh with at least one element was made, else
// 0; the code is read afterwards with cln_pm_get_error_code().
tavrel::word DozaDidud_OnePatch(tavrel::pm_patch *patch, tavrel::word algorithm, tavrel::word option,
                                tavrel::surface_eval surface, tavrel::word user_data, tavrel::pm_patch_mesh *mesh);

#endif
