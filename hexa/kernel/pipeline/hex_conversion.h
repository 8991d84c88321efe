#ifndef QV_HEX_CONVERSION_H
#define QV_HEX_CONVERSION_H

// Parallel-loop bodies converting a mesh's connectivity between vertex
// references and 32-bit vertex positions (the position of a vertex is its
// offset in the vertex array, equal to its index), written from the start
// of each record. Items first..last inclusive; no caller in the library.
// The bodies reading positions raise -4002212 and -4005221 from the worker,
// and the stop reaches the launching thread through plp_launch.

struct hex_kernel;
struct hex_mesh;

struct hex_conversion_job {
  hex_kernel *kernel;
  hex_mesh *mesh;
};

void hex_vertex_renumber_body(int first, int last, int worker, void *job);
void hex_edge_refs_to_indices_body(int first, int last, int worker, void *job);
void hex_triangle_refs_to_indices_body(int first, int last, int worker, void *job);
void hex_quadrangle_refs_to_indices_body(int first, int last, int worker, void *job);
void hex_pyramid_refs_to_indices_body(int first, int last, int worker, void *job);
void hex_hexahedron_refs_to_indices_body(int first, int last, int worker, void *job);
void hex_triangle_indices_to_refs_body(int first, int last, int worker, void *job);
void hex_edge_indices_to_refs_body(int first, int last, int worker, void *job);

#endif
