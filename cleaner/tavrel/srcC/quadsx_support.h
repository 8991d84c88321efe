#ifndef QV_CLEANER_TAVREL_QUADSX_SUPPORT_H
#define QV_CLEANER_TAVREL_QUADSX_SUPPORT_H

// The quad post-processor's working mesh and its small shared operations:
// element measures with some vertices at trial positions, new points in
// the patch's plane with their space position from the patch surface.

#include <cstdint>

#include "cleaner/tavrel/srcC/pm_patch.h"

namespace tavrel {

// The mesh the patch entry hands to the post-processor. Vertices and
// elements from 1; 4 vertex numbers an element (a fourth 0: a triangle).
struct quadsx_mesh {
  word vertex_count = 0;
  double *xyz = nullptr;  // 3 per vertex
  double *uv = nullptr;   // 2 per vertex
  word element_count = 0;
  word *element_vertices = nullptr;
  word *contour_vertex_count = nullptr;  // per element, slot 0 unused
  word *vertex_mark = nullptr;           // per vertex, slot 0 unused
  word new_contour_triangle = 0;
  surface_eval surface = nullptr;
  word surface_user_data = 0;
  word algorithm = 0;  // negative: no surface, points at (u, v, 0)
  // Set by any step that ran out of memory and went on without it: the
  // run's result is then not the post-processor's own.
  word short_of_memory = 0;
};

// Measures (1 or more, larger worse) in 3-D; fold 0 for a valid
// quadrangle. `slots` lists the vertex slots (0-based) that take the given
// xyz points, in order.
double quadsx_quad_quality(const double *xyz, const word vertices[4], word &fold);
double quadsx_tri_quality(const double *xyz, const word vertices[3]);
double quadsx_quad_quality_with_point(int k, const word vertices[4], const double point[3], const quadsx_mesh &mesh,
                                      word &fold);
double quadsx_quad_quality_with_points(const int *slots, int n, const word vertices[4], const double *points,
                                       const quadsx_mesh &mesh, word &fold);
double quadsx_tri_quality_with_points(const int *slots, int n, const word vertices[3], const double *points,
                                      const quadsx_mesh &mesh);

// New points in (u, v), their (x, y, z) by the mesh's surface (or the
// plane when the algorithm is negative); false when the surface
// evaluation fails (the caller then refuses that point).
bool quadsx_midpoint_of_vertices(word a, word b, double uv_out[2], double xyz_out[3], const quadsx_mesh &mesh);
bool quadsx_midpoint_of_points(const double p[2], const double q[2], double uv_out[2], double xyz_out[3],
                               const quadsx_mesh &mesh);
// (a p + b q) / (a + b).
bool quadsx_weighted_point(const double p[2], const double q[2], double uv_out[2], double xyz_out[3],
                           const quadsx_mesh &mesh, double a, double b);
bool quadsx_centroid_point(const double *points, int n, double uv_out[2], double xyz_out[3], const quadsx_mesh &mesh);
void quadsx_set_vertex(word k, const double uv[2], const double xyz[3], quadsx_mesh &mesh);

// The driver's marks: each element's count of contour vertices (numbers 1
// .. contour_vertices), vertex marks 1 on the contour and, along each open
// inner line (a component after the first whose last edge does not end
// where its first begins), the negated number of its line neighbour (a
// later edge overwriting an earlier one). Returns the contour triangles.
word quadsx_mark_vertices(quadsx_mesh &mesh, word contour_vertices, word component_count,
                          const word *component_edge_counts, const word *edges);

// The post-processor's element record (14 words) and its object: records
// 0 .. element_count, record 0 all zero. Local edge i (1-based) joins the
// vertex slots i mod n and (i + 1) mod n.
struct quadsx_element {
  word nb_vertices = 0;
  word number = 0;  // -2 once merged into another element
  word vertices[4] = {};
  word neighbours[4] = {};
  word neighbour_edges[4] = {};  // the same edge's local number in the neighbour
};
struct quadsx_processor {
  word element_count = 0;
  quadsx_element *elements = nullptr;
};

// Grows the three vertex arrays (from the allocation wrappers) to `slots`
// vertex slots, the new ones zeroed; false when memory runs out (the
// arrays that grew keep their new size, the count is unchanged).
bool quadsx_reserve_vertices(quadsx_mesh &mesh, word slots);
// Resizes a word array from the allocation wrappers; false when memory runs
// out (the array unchanged).
bool quadsx_grow_table(word *&table, word words);

// Small record queries and neighbour-slot edits shared by the stages.
int quadsx_slot_of(const quadsx_element &e, word v);  // 0-based, -1 when absent
inline bool quadsx_holds(const quadsx_element &e, word v) { return quadsx_slot_of(e, v) >= 0; }
inline bool quadsx_live(const quadsx_processor &p, word e) {
  return e > 0 && e <= p.element_count && p.elements[e].number != -2;
}
void quadsx_replace_neighbour(quadsx_element &e, word old, word value);
// Into the first free slot; dropped when all four are taken.
void quadsx_add_neighbour(quadsx_element &e, word value);

// Records 1 .. the mesh's element count from its table, neighbours 0;
// false when memory runs out (nothing held).
bool quadsx_processor_init(quadsx_processor &processor, const quadsx_mesh &mesh);
void quadsx_processor_release(quadsx_processor &processor);
// Appends one zeroed record numbered element_count + 1 and its contour
// count slot (the mesh's count array must come from the allocation
// wrappers); both element counts become the new number. 0 with nothing
// changed when memory runs out.
word quadsx_append_element(quadsx_processor &processor, quadsx_mesh &mesh);
// The neighbours across every local edge: two elements on an edge link to
// each other, three or more in a cycle in element order, a border edge
// keeps 0. 0, or -5 with no element or when memory runs out (no link
// written then, nothing left allocated).
int quadsx_build_adjacency(quadsx_processor &processor);

}  // namespace tavrel

#endif
