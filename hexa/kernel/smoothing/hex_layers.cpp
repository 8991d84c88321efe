#include <cstdint>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

// The corner of the same hexahedron across axis `axis` from corner c.
int across(int c, int axis) {
  int side[3] = {kHexReferenceSides[c][0], kHexReferenceSides[c][1], kHexReferenceSides[c][2]};
  side[axis] = 1 - side[axis];
  for (int k = 0; k < 8; ++k)
    if (kHexReferenceSides[k][0] == side[0] && kHexReferenceSides[k][1] == side[1] &&
        kHexReferenceSides[k][2] == side[2])
      return k;
  return -1;
}

bool on_boundary(const hex_hexahedron &h, int k) {
  return !h.neighbour[k] || h.neighbour[k]->subdomain != h.subdomain;
}

std::uint32_t face_ridge_bits(int k) {
  std::uint32_t bits = 0;
  for (int e : kHexFaceEdges[k]) bits |= hex_ridge_bit(e);
  return bits;
}

}  // namespace

std::int64_t hex_insert_surface_layers(hex_kernel *kernel, hex_mesh *mesh) {
  const std::int32_t old_vertices = mesh->vertex_count, old_hexahedra = mesh->hexahedron_count;
  auto *copy = static_cast<std::int32_t *>(
      hex_alloc(kernel, sizeof(std::int32_t) * (static_cast<std::uint64_t>(old_vertices) + 1), 0));
  auto *centres = static_cast<double *>(
      hex_alloc(kernel, sizeof(double) * 4 * (static_cast<std::uint64_t>(old_vertices) + 1), 0));
  std::int64_t inserted = 0;
  std::int32_t done_below = 0;  // subdomains below this one are layered
  hex_progress_set(kernel, 7, 1, 5);
  for (;;) {
    // The next subdomain number to layer: the smallest above the last.
    std::int32_t s = 0;
    for (std::int32_t i = 1; i <= old_hexahedra; ++i) {
      const std::int32_t d = mesh->hexahedra[i].subdomain;
      if (d > done_below && (s == 0 || d < s)) s = d;
    }
    if (s == 0) break;
    done_below = s;
    for (std::int32_t i = 0; i <= old_vertices; ++i) copy[i] = 0, centres[4 * i] = centres[4 * i + 1] = 0,
                                                     centres[4 * i + 2] = centres[4 * i + 3] = 0;
    // One copy of every vertex on this subdomain's boundary.
    for (std::int32_t i = 1; i <= old_hexahedra; ++i) {
      hex_hexahedron &h = mesh->hexahedra[i];
      if (h.subdomain != s) continue;
      for (int k = 0; k < 6; ++k) {
        if (!on_boundary(h, k)) continue;
        for (int c : kHexFaceCorners[k]) {
          hex_vertex *v = h.v[c];
          if (copy[v->index]) continue;
          hex_vertex *w = hex_mesh_add_vertex(kernel, mesh);
          const std::int32_t index = w->index;
          *w = hex_vertex{};
          w->x = v->x, w->y = v->y, w->z = v->z, w->index = index, w->level = v->level, w->size = v->size;
          copy[v->index] = index;
        }
      }
    }
    // Copies step a little way towards the centres of the subdomain's
    // hexahedra around them, so the new layer starts valid.
    for (std::int32_t i = 1; i <= old_hexahedra; ++i) {
      const hex_hexahedron &h = mesh->hexahedra[i];
      if (h.subdomain != s) continue;
      double centre[3] = {0, 0, 0};
      for (const hex_vertex *v : h.v) hex_vec_add(hex_xyz(v), centre);
      hex_vec_scale(centre, 0.125);
      for (const hex_vertex *v : h.v) {
        if (!copy[v->index]) continue;
        double *sum = &centres[4 * v->index];
        hex_vec_add(centre, sum);
        sum[3] += 1;
      }
    }
    for (std::int32_t i = 1; i <= old_vertices; ++i) {
      if (!copy[i] || centres[4 * i + 3] == 0) continue;
      hex_vertex *w = &mesh->vertices[copy[i]];
      double *sum = &centres[4 * i];
      hex_vec_scale(sum, 1 / sum[3]);
      hex_vec_lincomb(hex_xyz(w), sum, hex_xyz(w), 0.7, 0.3);
    }
    hex_progress_set(kernel, 7, 2, 5);
    // A new hexahedron on every boundary face, turned like its old one:
    // the face keeps the old corners, the opposite face takes the copies.
    for (std::int32_t i = 1; i <= old_hexahedra; ++i) {
      hex_hexahedron *h = &mesh->hexahedra[i];
      if (h->subdomain != s) continue;
      std::uint32_t moved_bits = 0;
      for (int k = 0; k < 6; ++k) {
        if (!on_boundary(*h, k)) continue;
        hex_hexahedron *layer = hex_mesh_add_hexahedron(kernel, mesh);
        *layer = hex_hexahedron{};
        layer->subdomain = s;
        for (int c : kHexFaceCorners[k]) {
          layer->v[c] = h->v[c];
          layer->v[across(c, k / 2)] = &mesh->vertices[copy[h->v[c]->index]];
        }
        layer->flags = h->flags & face_ridge_bits(k);
        moved_bits |= face_ridge_bits(k);
        hex_boundary_face **link = &h->boundary_faces;
        while (*link) {
          hex_boundary_face *l = *link;
          if (l->face == k) {
            *link = l->next;
            l->next = layer->boundary_faces;
            layer->boundary_faces = l;
          } else {
            link = &l->next;
          }
        }
        ++inserted;
      }
      h->flags &= ~moved_bits;
    }
    // Every old hexahedron of the subdomain moves onto the copies.
    for (std::int32_t i = 1; i <= old_hexahedra; ++i) {
      hex_hexahedron &h = mesh->hexahedra[i];
      if (h.subdomain != s) continue;
      for (hex_vertex *&v : h.v)
        if (v->index <= old_vertices && copy[v->index]) v = &mesh->vertices[copy[v->index]];
    }
  }
  hex_free(kernel, centres);
  hex_free(kernel, copy);
  hex_progress_set(kernel, 7, 3, 5);
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i)
    for (auto &n : mesh->hexahedra[i].neighbour) n = nullptr;
  hex_progress_set(kernel, 7, 4, 5);
  hex_build_face_neighbours(kernel, mesh, nullptr, mesh->hexahedron_count);
  hex_set_vertex_balls(mesh);
  hex_progress_set(kernel, 7, 5, 5);
  if (kernel->verbose >= 2)
    hex_sendf(kernel->sink, 0, " Surface buffer-layer hexahedra    : %12lld\n", static_cast<long long>(inserted));
  return inserted;
}
