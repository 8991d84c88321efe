/*
 * Rebuilds the mesh's lists of surface quadrangles and ridges from the hexahedra's subdomain
 * numbers and ridge bits. Both public extractors run one routine, which counts, allocates and then
 * fills by the same tests; they differ only in how interfaces with subdomain 3 are treated.
 * Subdomain numbers, face links and ridge bits must therefore be settled before extraction. The
 * ridge setter writes its bit to a whole edge shell at once, because the extraction looks at a
 * single hexahedron of that shell.
 */
#include <cstdint>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

// An interface is written once, by the later hexahedron of the two.
bool boundary_face(const hex_hexahedron *h, int k, bool cartesian) {
  const hex_hexahedron *n = h->neighbour[k];
  if (!n) return true;
  // Comparing addresses picks the side: between hexahedra 5 and 9 of the array, 9 accepts the face
  // and 5 refuses it.
  if (n->subdomain == h->subdomain || n > h) return false;
  // The cartesian case drops interfaces with subdomain 3, but a face without a neighbour was
  // already accepted above, whatever its number.
  return !cartesian || (n->subdomain != 3 && h->subdomain != 3);
}

// The reference of the input face the boundary face lies on: its link's
// triangle, unless a triangle of its corners' octants is nearer its centre
// (faces along an edge where coplanar surfaces of two references meet can
// be linked across the edge).
std::int32_t reference(const hex_hexahedron *h, int k, const hex_mesh *surface) {
  const hex_boundary_face *link = h->boundary_faces;
  if (!link) return 0;
  // When face k has no link of its own, the hexahedron's first link stands in for it.
  for (const hex_boundary_face *l = link; l; l = l->next)
    if (l->face == k) {
      link = l;
      break;
    }
  if (link->triangle < 1 || link->triangle > surface->triangle_count) return 0;
  const hex_triangle *best = &surface->triangles[link->triangle];
  double centre[3] = {0, 0, 0};
  for (int c : kHexFaceCorners[k]) hex_vec_add(hex_xyz(h->v[c]), centre);
  hex_vec_scale(centre, 0.25);
  double low = hex_point_triangle_distance(centre, *best);
  for (int c : kHexFaceCorners[k])
    for (const hex_triangle_node *n = h->v[c]->octant_triangles; n; n = n->next) {
      // Only a change of reference matters, so triangles sharing the current one are passed over
      // and leave `low` as it is.
      if (n->triangle->ref == best->ref) continue;
      const double d = hex_point_triangle_distance(centre, *n->triangle);
      if (d < low) low = d, best = n->triangle;
    }
  return best->ref;
}

void extract(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface, bool cartesian) {
  mesh->corner_count = 0;
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) mesh->corner_count += mesh->vertices[i].kind == 4;
  hex_scratch<hex_hexahedron *> shell(kernel);
  // A ridge is written by the last hexahedron of its shell, when that one
  // carries the bit.
  auto last_of_shell = [&](hex_hexahedron *h, int e) { return hex_edge_shell(h, e, shell, nullptr, true) > 0; };
  // This pass only counts. The ridge bit is tested before the shell walk, so the walk runs for
  // flagged edges alone.
  std::int32_t quads = 0, ridges = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    for (int k = 0; k < 6; ++k) quads += boundary_face(h, k, cartesian);
    for (int e = 0; e < 12; ++e) ridges += (h->flags & hex_ridge_bit(e)) && last_of_shell(h, e);
  }
  if (mesh->quadrangles) hex_free(kernel, mesh->quadrangles);
  if (mesh->edges) hex_free(kernel, mesh->edges);
  // Entries are numbered from 1, hence the extra one: 100 quadrangles need 101 entries. The fill
  // below must accept exactly what was counted, so nothing the tests read may change in between.
  mesh->quadrangles = static_cast<hex_quadrangle *>(
      hex_alloc(kernel, sizeof(hex_quadrangle) * (static_cast<std::uint64_t>(quads) + 1), 0));
  mesh->edges = static_cast<hex_edge *>(hex_alloc(kernel, sizeof(hex_edge) * (static_cast<std::uint64_t>(ridges) + 1), 0));
  mesh->quadrangle_count = mesh->edge_count = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    for (int k = 0; k < 6; ++k) {
      if (!boundary_face(h, k, cartesian)) continue;
      hex_quadrangle &q = mesh->quadrangles[++mesh->quadrangle_count];
      for (int j = 0; j < 4; ++j) q.v[j] = h->v[kHexFaceCorners[k][j]];
      q.tag = reference(h, k, surface);
    }
    for (int e = 0; e < 12; ++e) {
      if (!(h->flags & hex_ridge_bit(e)) || !last_of_shell(h, e)) continue;
      hex_edge &r = mesh->edges[++mesh->edge_count];
      r.v[0] = h->v[kHexEdgeCorners[e][0]];
      r.v[1] = h->v[kHexEdgeCorners[e][1]];
    }
  }
  if (kernel->verbose >= 1)
    hex_sendf(kernel->sink, 0, " %lld Surface quadrangles and %lld ridges found.\n",
              static_cast<long long>(mesh->quadrangle_count), static_cast<long long>(mesh->edge_count));
}

}  // namespace

void hex_extract_surface_quads(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface) {
  extract(kernel, mesh, surface, false);
}

void hex_extract_surface_quads_cartesian(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface) {
  extract(kernel, mesh, surface, true);
}

// A nonzero value sets the bit and zero clears it, throughout the edge's shell. The caller's
// `shell` is only working space and is overwritten.
void hex_set_edge_ridge_flag(hex_hexahedron *hexahedron, int edge, int value, hex_scratch<hex_hexahedron *> &shell) {
  const hex_vertex *a = hexahedron->v[kHexEdgeCorners[edge][0]], *b = hexahedron->v[kHexEdgeCorners[edge][1]];
  hex_edge_shell(hexahedron, edge, shell, nullptr, false);
  for (std::int32_t s = 0; s < shell.count; ++s) {
    hex_hexahedron *h = shell[s];
    // The edge's local number can differ from one hexahedron to the next, so it is looked up by
    // the two end vertices.
    const int e = hex_local_edge(h, a, b);
    if (value) h->flags |= hex_ridge_bit(e);
    else h->flags &= ~hex_ridge_bit(e);
  }
}
