#ifndef QV_PLEXURA_ONDREL_BELGRUN_H
#define QV_PLEXURA_ONDREL_BELGRUN_H

// belgrun: the older path's finished surface mesh as one flat, self-contained
// record of counts and packed arrays (every array owned, null when empty,
// packed from index 0; node numbers 1-based, the *_indices positions
// 0-based), and its conversions to and from the decimation tool's mesh.
// Failures go through the work structure's error record.

#include <cstdint>

#include "plexura/ondrel_m/ondrel.h"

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

// Builds the whole record from a finished run (patch meshes mapped, curves numbered).
void ondrel_to_belgrun(xow *w, belgrun *b);
// The element counts and arrays; then the normals (needs the elements).
void ondrel_to_belgrun_elements(xow *w, belgrun *b);
void ondrel_to_belgrun_normals(xow *w, belgrun *b);
// A new tag array and its count; null and 0 unless the element kind is "p1".
void pxr_belgrun_vertex_tags(xow *w, std::int32_t **tags, std::int32_t *count);
void pxr_belgrun_edge_tags(xow *w, std::int32_t **tags, std::int32_t *count);
// Frees the arrays and clears them, leaving the counts; a second call is harmless.
void pxr_belgrun_free_arrays(belgrun *b);

struct pondrake_mesh;
struct pondrake_work;
// A triangle record into the tool's (empty) mesh, and the tool's result
// into an empty record. The tool's records are the ones `w` points at.
void belgrun_to_pondrake(xow *w, const belgrun *b);
void pondrake_to_belgrun(xow *w, belgrun *b);

#endif
