/*
 * Creates and frees the mesh and octree records and hands out new elements from a mesh's
 * preallocated arrays. Arrays are 1-based with one spare entry at index 0, and the add functions
 * stop the run at the capacity instead of growing an array. Mesh arrays sit on memory list 0 and
 * are freed one by one, while octants and octree vertices sit on lists 1 and 2 and go with their
 * whole list.
 */
#include "hexa/kernel/records/hex_mesh.h"

#include <cstring>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"

namespace {

template <class T>
T *array_of(hex_kernel *kernel, std::int32_t count) {
  // Null stands for an empty array. The count is widened before the 1 is added, so the largest
  // 32-bit count does not overflow.
  if (count <= 0) return nullptr;
  return static_cast<T *>(hex_alloc(kernel, sizeof(T) * (static_cast<std::uint64_t>(count) + 1), 0));
}

// hex_free stops the run on a null block, and a mesh may lack any of its arrays.
void free_if(hex_kernel *kernel, void *block) {
  if (block) hex_free(kernel, block);
}

}  // namespace

// Capacities start equal to the counts, so the add functions stop the run until a caller makes
// room. Arrays not set here, such as the pyramids, stay null because the record comes zeroed.
hex_mesh *hex_mesh_alloc(hex_kernel *kernel, std::int32_t nv, std::int32_t ne, std::int32_t nt, std::int32_t nq,
                         std::int32_t nh, std::int32_t ns) {
  auto *mesh = static_cast<hex_mesh *>(hex_alloc(kernel, sizeof(hex_mesh), 0));
  mesh->vertex_count = mesh->vertex_capacity = nv;
  mesh->edge_count = ne;
  mesh->triangle_count = nt;
  mesh->quadrangle_count = nq;
  mesh->hexahedron_count = mesh->hexahedron_capacity = nh;
  mesh->subdomain_count = ns;
  mesh->vertices = array_of<hex_vertex>(kernel, nv);
  mesh->edges = array_of<hex_edge>(kernel, ne);
  mesh->triangles = array_of<hex_triangle>(kernel, nt);
  mesh->quadrangles = array_of<hex_quadrangle>(kernel, nq);
  mesh->hexahedra = array_of<hex_hexahedron>(kernel, nh);
  if (ns > 0)
    mesh->subdomain_seeds =
        static_cast<std::int32_t *>(hex_alloc(kernel, 3 * sizeof(std::int32_t) * (static_cast<std::uint64_t>(ns) + 1), 0));
  return mesh;
}

void hex_mesh_free(hex_kernel *kernel, hex_mesh *mesh) {
  free_if(kernel, mesh->vertices);
  free_if(kernel, mesh->edges);
  free_if(kernel, mesh->triangles);
  free_if(kernel, mesh->quadrangles);
  free_if(kernel, mesh->pyramids);
  free_if(kernel, mesh->hexahedra);
  free_if(kernel, mesh->quad_mapping);
  free_if(kernel, mesh->triangle_mapping);
  free_if(kernel, mesh->subdomain_seeds);
  free_if(kernel, mesh->seed_turned);
  // Empties list 8 for the whole kernel, not just for this mesh.
  hex_free_list(kernel, 8);  // boundary-layer records
  hex_free(kernel, mesh);
}

hex_octree *hex_octree_new(hex_kernel *kernel) {
  auto *octree = static_cast<hex_octree *>(hex_alloc(kernel, sizeof(hex_octree), 0));
  octree->octant_count = 1;
  octree->vertex_count = 8;
  // Not from the octant pool, whose objects are broods of eight.
  octree->root = static_cast<hex_octant *>(hex_alloc(kernel, sizeof(hex_octant), 1));
  for (auto &corner : octree->root->corners)
    corner = static_cast<hex_octree_vertex *>(hex_pool_get(kernel, 2, sizeof(hex_octree_vertex)));
  return octree;
}

// Every octant and octree vertex pointer is invalid afterwards. The octree record lies on list 0
// and needs its own release.
void hex_octree_free(hex_kernel *kernel, hex_octree *octree) {
  hex_free_list(kernel, 1);
  hex_free_list(kernel, 2);
  hex_free(kernel, octree);
}

int hex_clamp_refs(hex_mesh *mesh) {
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = hex_at(mesh->hexahedra, i, mesh->hexahedron_capacity);
    // Not a cut to the nearest bound: 5 becomes 1, while 2 stays 2.
    if (h.subdomain > 2) h.subdomain = 1;
  }
  return 0;
}

// Ranges are closed and expected in ascending order, so touching ones overlap: [0,1] and [1,2]
// give 1. [0,3] and [1,2] fail the first test but pass the second, as a encloses b; [0,1] and
// [2,3] pass none.
int hex_ranges_overlap(double a0, double a1, double b0, double b1) {
  if ((b0 <= a0 && a0 <= b1) || (b0 <= a1 && a1 <= b1)) return 1;
  if (a0 <= b0 && (a1 >= b1 || a1 >= b0)) return 1;
  if (a0 <= b1 && a1 >= b1) return 1;
  if (a0 >= b0 && a1 <= b1) return 1;
  return 0;
}

hex_vertex *hex_mesh_add_vertex(hex_kernel *kernel, hex_mesh *mesh) {
  if (mesh->vertex_count >= mesh->vertex_capacity) hex_fatal_error(kernel, -4003010);
  // The count is raised first, so the first vertex gets index 1 and the last one equals the
  // capacity.
  hex_vertex &v = hex_at(mesh->vertices, ++mesh->vertex_count, mesh->vertex_capacity);
  v.index = mesh->vertex_count;
  return &v;
}

hex_hexahedron *hex_mesh_add_pyramid(hex_kernel *kernel, hex_mesh *mesh) {
  // Shares its status with the hexahedra, so a shortage of pyramids is also reported as one of
  // hexes.
  if (mesh->pyramid_count >= mesh->pyramid_capacity) hex_fatal_error(kernel, -4003090);
  return &hex_at(mesh->pyramids, ++mesh->pyramid_count, mesh->pyramid_capacity);
}

hex_hexahedron *hex_mesh_add_hexahedron(hex_kernel *kernel, hex_mesh *mesh) {
  if (mesh->hexahedron_count >= mesh->hexahedron_capacity) hex_fatal_error(kernel, -4003090);
  return &hex_at(mesh->hexahedra, ++mesh->hexahedron_count, mesh->hexahedron_capacity);
}
