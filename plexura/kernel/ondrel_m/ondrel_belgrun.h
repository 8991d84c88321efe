#ifndef QV_PLEXURA_ONDREL_BELGRUN_H
#define QV_PLEXURA_ONDREL_BELGRUN_H

// belgrun: the older path's finished surface mesh as one flat, self-contained
// record of counts and packed arrays (every array owned, null when empty,
// packed from index 0; node numbers 1-based, the *_indices positions
// 0-based), and its conversions to and from the decimation tool's mesh.
// Failures go through the work structure's error record.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plexura/kernel/ondrel_m/ondrel.h"

struct belgrun {
  std::int32_t number_of_nodes;
  std::int32_t *node_references;
  std::int32_t *node_fx;  // from the decimation tool only: its fixed mark
  double *node_xyz;
  std::int32_t *node_id;  // from the decimation tool only: its vertex index
  std::int32_t number_of_edges, number_of_curves;
  std::int32_t *edge_references;
  std::int32_t *edge_indices;  // number_of_curves + 1 positions
  std::int32_t *edge_vertices;
  std::int32_t number_of_elements, number_of_patches, number_of_element_vertices;
  std::int32_t *element_references;
  std::int32_t *element_indices;       // number_of_elements + 1 positions
  std::int32_t *element_patchindices;  // number_of_patches + 1 positions in element_vertices
  std::int32_t *element_vertices;
  std::int32_t *element_normals;  // per entry of element_vertices, a 1-based normal; triangles only
  std::int32_t number_of_element_normals, number_of_normals;
  double *normal_xyz;
  std::int32_t number_of_unmeshed;
  std::int32_t *unmeshed;  // (patch input id, mesher status) pairs
  double bounding_box[6];  // xmin, xmax, ymin, ymax, zmin, zmax
  std::int32_t *VerticesTags;  // (kind, tag) per node: 1 CAD point, 2 curve, 3 patch, 0 none
  std::int32_t number_of_vertices_tags;
  std::int32_t *EdgesTags;  // (node, node, CAD edge) per required edge
  std::int32_t number_of_edges_tags;
  double *AverageNormals;
  std::int32_t number_of_average_normals;
  double *SizeMap;
  std::int32_t number_of_sizes;
};

// Whether element t of a patch mesh lies in one of its subdomains, and
// whether a patch has a mesh mapped onto the surface points.
inline bool pxr_kept_element(const xo_ms &ms, int t) {
  return ms.FRef && ms.FRef[t] >= 1 && ms.FRef[t] <= ms.nsubdomains;
}
inline bool pxr_patch_is_mapped(const xos_patch &r) { return r.status == 0 && r.iglops && r.ms2d.F; }

// Calls `emit(nodes, count, t)` for each kept element t of patch is as the
// record keeps it, on surface points: triangles with three distinct nodes
// ("p2": its corners), quadrilaterals whose repeated slot makes a triangle,
// in the patch's orientation. False on an element kind other than "p1",
// "p2", "q1.0" and "q1.1" (a patch without mesh has nothing to visit).
template <class Emit>
bool pxr_for_each_kept_element(xow *w, int is, const char *kind, Emit &&emit) {
  const xos_glo_block &g = w->xos_glo;
  const xos_patch &r = g.TC2D[is];
  const bool p1 = std::strcmp(kind, "p1") == 0, p2 = std::strcmp(kind, "p2") == 0;
  const bool quad = std::strcmp(kind, "q1.0") == 0 || std::strcmp(kind, "q1.1") == 0;
  if (!pxr_patch_is_mapped(r)) return true;
  if (!p1 && !p2 && !quad) return false;
  const xo_ms &ms = r.ms2d;
  const bool reversed = g.TSMO && g.TSMO[is].surforient < 0;
  const int nodes = p1 ? 3 : p2 ? 6 : 4;
  auto triangle = [&](int a, int b, int c, int t) {
    if (a == b || b == c || a == c) return;
    const int v[3] = {a, b, c}, back[3] = {c, b, a};
    emit(reversed ? back : v, 3, t);
  };
  for (int t = 1; t <= ms.jmax_F; ++t) {
    if (!pxr_kept_element(ms, t)) continue;
    const std::int32_t *f = ms.F + nodes * (t - 1);
    if (!quad) {
      triangle(r.iglops[f[0]], r.iglops[f[1]], r.iglops[f[2]], t);
      continue;
    }
    const int a = r.iglops[f[0]], b = r.iglops[f[1]], c = r.iglops[f[2]], d = r.iglops[f[3]];
    if (a == b) triangle(a, c, d, t);
    else if (b == c) triangle(b, d, a, t);
    else if (c == d) triangle(c, a, b, t);
    else if (a == d) triangle(a, b, c, t);
    else {
      const int v[4] = {a, b, c, d}, back[4] = {d, c, b, a};
      emit(reversed ? back : v, 4, t);
    }
  }
  return true;
}

// Builds the whole record from a finished run (patch meshes mapped, curves numbered).
void ondrel_to_belgrun(xow *w, belgrun *b);
// The element counts and arrays; then the normals (needs the elements).
void ondrel_to_belgrun_elements(xow *w, belgrun *b);
void ondrel_to_belgrun_normals(xow *w, belgrun *b);
// A new tag array and its count; null and 0 unless the element kind is "p1".
void pxr_belgrun_vertex_tags(xow *w, std::int32_t **tags, std::int32_t *count);
void pxr_belgrun_edge_tags(xow *w, std::int32_t **tags, std::int32_t *count);
// Writers to an open text file: the three normal sections built from the
// run (for the whole-mesh export), and a record as a keyword .mesh file.
void pxr_write_belgrun_normals(xow *w, std::FILE *file);
void write_belgrun(xow *w, std::FILE *file, const belgrun *b);
// Messages describing a record (each list up to its first 50 entries).
void pxr_describe_belgrun(xow *w, const belgrun *b);
// Frees the arrays and clears them, leaving the counts; a second call is harmless.
void pxr_belgrun_free_arrays(belgrun *b);

struct pondrake_mesh;
struct pondrake_work;
// A triangle record into the tool's (empty) mesh, and the tool's result
// into an empty record. The tool's records are the ones `w` points at.
void belgrun_to_pondrake(xow *w, const belgrun *b);
void pondrake_to_belgrun(xow *w, belgrun *b);

// Whether the triangle of nodes i, j, k faces the average normal of each
// of its nodes (true without average normals).
bool pxr_triangle_agrees_with_normals(const belgrun *b, int i, int j, int k);
// Shortens the triangle edges longer than edgesizemax: swaps that shorten
// them and keep both triangles facing their normals, then the end with the
// larger number moved along each edge still too long, to 0.999999 x
// edgesizemax. Status 2 "stack overflow %d\n" when the list reaches
// jmax_stack.
void restore_edgesizemax(xow *w, belgrun *b);
// The red points of TI taken out of the record: flips and collapses until
// every edge at one is a curve edge, then its merge into its neighbour G
// along the imported curve; deleted items squeezed out after each imported
// curve; restore_edgesizemax when edgesizemax is set; TI released. A red
// point that cannot go is reported and stays.
void remove_redpts(xow *w, belgrun *b);
// The free nodes (node_fx 0) of a record from the decimation tool moved
// onto the geometry through the supports and the descents: node_id 0 onto
// its nearest patch, 2 onto its nearest curve; others stay.
void set_exact_belgrun(xow *w, belgrun *b);
// Flip of edge pos of the triangle at list entry a (stack2_ijk, nstack2
// entries) with a later listed triangle: 1 when flipped. Collapse of that
// edge's end other than d into d: 1 when merged, the list then the
// triangles around d.
int pxr_redpt_swap_edge(xow *w, belgrun *b, int a, int pos);
int pxr_redpt_collapse_edge(xow *w, belgrun *b, int a, int pos, int d);

#endif
