// Buffer layers by pillowing: every vertex of the flagged layer faces is
// split into one copy per sector of hexahedra the layer faces separate
// round it, each copy moved a little off the layer; the hexahedra of the
// sector take the copy, and a new hexahedron fills each layer face's gap.
// The ridge layers run it between ridge sub-domains.

#include <cmath>
#include <cstdio>
#include <cstdint>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

constexpr std::uint16_t kLayerRegion = 4, kReached = 8;
constexpr std::uint8_t kLayerCorner = 4;  // vertex mark: corner of a layer face
constexpr int kLinkPool = 10;       // boundary-face records
constexpr int kProjectionPool = 8;  // vertex targets
// The six bits 26 to 31 of a hexahedron's flags, one per face; a flagged face is one where a new
// hexahedron will be inserted on that hexahedron's side.
constexpr std::uint32_t layer_bit(int f) { return 1u << (26 + f); }

// Fills in the corners only; the normal has to be computed afterwards.
void face_quadrangle(const hex_hexahedron *h, int f, hex_quadrangle &q) {
  for (int j = 0; j < 4; ++j) q.v[j] = h->v[kHexFaceCorners[f][j]];
}

}  // namespace

// The caller prepares three things: kLayerRegion in the state of the hexahedra concerned, layer
// bits on their faces, and kLayerCorner on every corner of those faces. A flagged face whose
// corner received no copy ends in a fatal error. The marks are consumed here, and the return value
// is the number of hexahedra inserted.
std::int64_t hex_insert_buffer_layers(hex_kernel *kernel, hex_mesh *mesh, int mode) {
  std::snprintf(kernel->error_step, sizeof kernel->error_step, "%s", "BUFFER_LAYERS");
  const std::int32_t vertices = mesh->vertex_count, hexahedra = mesh->hexahedron_count;
  // Per hexahedron at entry, the copy replacing each corner (or none).
  auto **corner = static_cast<hex_vertex **>(
      hex_alloc(kernel, sizeof(hex_vertex *) * 8 * (static_cast<std::uint64_t>(hexahedra) + 1), 0));
  for (std::uint64_t i = 0; i < 8 * (static_cast<std::uint64_t>(hexahedra) + 1); ++i) corner[i] = nullptr;
  hex_scratch<hex_hexahedron *> ball(kernel), walk(kernel);
  // Per sector round the vertex being split: its copy, and the sum of the
  // unit normals of the layer faces met, of the square roots of their
  // areas and their number (five reals).
  hex_scratch<hex_vertex *> copies(kernel);
  hex_scratch<double> sums(kernel);

  hex_progress_set(kernel, kernel->progress_stage, 1, 5);
  for (std::int32_t i = 1; i <= vertices; ++i) {
    hex_vertex *v = &mesh->vertices[i];
    if (!(v->mark & kLayerCorner)) continue;
    v->mark &= static_cast<std::uint8_t>(~kLayerCorner);
    hex_vertex_ball(v, ball);
    copies.count = 0, sums.count = 0;
    // One pass per sector: it starts at a region hexahedron of the ball not yet reached and ends
    // when none is left. A vertex whose region hexahedra are split into two groups by layer faces
    // gets two copies.
    for (;;) {
      hex_hexahedron *start = nullptr;
      for (std::int32_t b = 0; b < ball.count && !start; ++b)
        if ((ball[b]->state & kLayerRegion) && !(ball[b]->state & kReached)) start = ball[b];
      if (!start) break;
      hex_vertex *copy = hex_mesh_add_vertex(kernel, mesh);
      // The reset below wipes the index given to the new vertex, so it is saved first and put
      // back.
      const std::int32_t index = copy->index;
      *copy = hex_vertex{};
      copy->index = index, copy->x = v->x, copy->y = v->y, copy->z = v->z;
      copies.push(copy);
      const std::int32_t at = sums.count;
      for (int j = 0; j < 5; ++j) sums.push(0.0);
      walk.count = 0;
      start->state |= kReached;
      walk.push(start);
      for (std::int32_t w = 0; w < walk.count; ++w) {
        hex_hexahedron *p = walk[w];
        if (p > &mesh->hexahedra[hexahedra]) continue;  // only hexahedra at entry
        int k = 0;
        while (k < 8 && p->v[k] != v) ++k;
        if (k == 8) continue;
        corner[8 * (p - mesh->hexahedra) + k] = copy;
        // Only the faces meeting at this corner matter. A layer face stops the walk and adds to
        // the sums; any other face is crossed, and the neighbour behind it also contains the
        // vertex.
        for (int f : kHexCornerFaces[k]) {
          if (p->flags & layer_bit(f)) {
            hex_quadrangle q{};
            face_quadrangle(p, f, q);
            hex_quad_unit_normal(q);
            double *sum = &sums[at];
            hex_vec_add(q.normal, sum);
            sum[3] += std::sqrt(hex_quad_area(q));
            sum[4] += 1;
          } else if (hex_hexahedron *n = p->neighbour[f]; n && !(n->state & kReached)) {
            n->state |= kReached;
            walk.push(n);
          }
        }
      }
    }
    // Adjacent vertices share hexahedra, so a kReached bit left behind would hide a sector from a
    // later vertex.
    for (std::int32_t b = 0; b < ball.count; ++b) ball[b]->state &= static_cast<std::uint16_t>(~kReached);
    for (std::int32_t j = 0; j < copies.count; ++j) {
      double *sum = &sums[5 * j];
      // A sector that met no layer face has no direction to move in, and its mean below would
      // divide by zero.
      if (sum[4] == 0) {
        kernel->error_int[0] = v->index;
        hex_fatal_error(kernel, -4007210);
      }
      hex_vec_normalize(sum);
      // The step is about 0.283 times the mean square root of the face areas. Three faces of area
      // 4 give sum[3] = 6 and sum[4] = 3, so d = 2.828 * 6 / 30, about 0.57.
      const double d = 2.8284271247461903 * sum[3] / (sum[4] * 10.0);
      hex_vec_lincomb(hex_xyz(copies[j]), sum, hex_xyz(copies[j]), 1.0, d);
    }
  }

  hex_progress_set(kernel, kernel->progress_stage, 2, 5);
  std::int64_t inserted = 0;
  // The hexahedra at entry must still hold their original corners during this loop, since the new
  // ones take both the copies and the originals. The replacement therefore waits for the next
  // loop.
  for (std::int32_t i = 1; i <= hexahedra; ++i) {
    hex_hexahedron *p = &mesh->hexahedra[i];
    for (int l = 0; l < 6; ++l) {
      if (!(p->flags & layer_bit(l))) continue;
      hex_hexahedron *u = hex_mesh_add_hexahedron(kernel, mesh);
      *u = hex_hexahedron{};
      ++inserted;
      u->subdomain = p->subdomain;
      u->state = p->state & 0x200;
      for (int j = 0; j < 4; ++j) {
        const int c = kHexFaceCorners[l][j];
        hex_vertex *copy = corner[8 * i + c];
        if (!copy) {
          // The negative value is a hexahedron index, unlike the positive vertex index reported
          // with the same code above.
          kernel->error_int[0] = -static_cast<std::int64_t>(i);
          hex_fatal_error(kernel, -4007210);
        }
        // Corners 0 to 3 are the copies, towards p; corners 4 to 7 are the originals, on the far
        // side.
        u->v[j] = copy;
        u->v[4 + j] = p->v[c];
      }
      // Ridge edges lying on the layer face pass to the edge of the new hexahedron with the same
      // two original vertices, in either direction. This comes before the region's flags are
      // cleared.
      for (int e = 0; e < 12; ++e) {
        if (!(p->flags & hex_ridge_bit(e))) continue;
        const hex_vertex *a = p->v[kHexEdgeCorners[e][0]], *b = p->v[kHexEdgeCorners[e][1]];
        for (int g = 0; g < 12; ++g) {
          const hex_vertex *x = u->v[kHexEdgeCorners[g][0]], *y = u->v[kHexEdgeCorners[g][1]];
          if ((x == a && y == b) || (x == b && y == a)) {
            u->flags |= hex_ridge_bit(g);
            break;
          }
        }
      }
      // The boundary record of this face is unlinked from p and moved to the outer face of the new
      // hexahedron, where the original vertices are.
      for (hex_boundary_face **link = &p->boundary_faces; *link; link = &(*link)->next) {
        if ((*link)->face != l) continue;
        hex_boundary_face *record = *link;
        *link = record->next;
        record->next = nullptr;
        record->face = 3;
        u->boundary_faces = record;
        break;
      }
      // The new hexahedron is spliced between p and q. If q flags the same face, its own turn
      // finds this one as neighbour through face 3, so the two inserted hexahedra end up back to
      // back: p, u, second u, q.
      hex_hexahedron *q = p->neighbour[l];
      const int k = p->neighbour_face[l];
      if (q) q->neighbour[k] = u, q->neighbour_face[k] = 3;
      u->neighbour[2] = p, u->neighbour_face[2] = static_cast<std::uint8_t>(l);
      u->neighbour[3] = q, u->neighbour_face[3] = static_cast<std::uint8_t>(q ? k : 0);
      p->neighbour[l] = u, p->neighbour_face[l] = 2;
    }
  }

  hex_progress_set(kernel, kernel->progress_stage, 3, 5);
  for (std::int32_t i = 1; i <= hexahedra; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    if (h.state & kLayerRegion) {
      // Clears the ridge bits together with the layer bits; ridges on layer faces were handed to
      // the inserted hexahedra above.
      h.flags = 0;
      h.state &= static_cast<std::uint16_t>(~kLayerRegion);
    }
    for (int c = 0; c < 8; ++c)
      if (corner[8 * i + c]) h.v[c] = corner[8 * i + c];
  }
  hex_free(kernel, corner);

  hex_progress_set(kernel, kernel->progress_stage, 4, 5);
  // Corners have changed owner, so the vertex-to-hexahedron links are renewed once the replacement
  // is complete.
  hex_set_vertex_balls(mesh);
  if (inserted > 0) {
    auto **added = static_cast<hex_hexahedron **>(
        hex_alloc(kernel, sizeof(hex_hexahedron *) * static_cast<std::uint64_t>(inserted), 0));
    // The insertion loop linked only faces 2 and 3, so the added hexahedra, stored right after
    // those at entry, are passed on for their side faces.
    for (std::int64_t j = 0; j < inserted; ++j) added[j] = &mesh->hexahedra[hexahedra + 1 + j];
    hex_build_face_neighbours(kernel, mesh, added, static_cast<std::int32_t>(inserted));
    hex_free(kernel, added);
  }

  if (mode != 0) {
    hex_progress_set(kernel, kernel->progress_stage, 5, 5);
    std::int64_t free_vertices = 0;
    for (std::int64_t j = 1; j <= inserted; ++j) {
      hex_hexahedron *u = &mesh->hexahedra[hexahedra + j];
      if (u->boundary_faces) continue;
      int a = -1;
      // Takes the first face with no neighbour or with one of another subdomain; a hexahedron
      // without such a face is left alone.
      for (int f = 0; f < 6 && a < 0; ++f)
        if (!u->neighbour[f] || u->neighbour[f]->subdomain != u->subdomain) a = f;
      if (a < 0) continue;
      const hex_hexahedron *from = u->neighbour[2];
      if (from && from->boundary_faces) {
        // A separate record is taken from the pool because p keeps its own in its list.
        auto *record = static_cast<hex_boundary_face *>(hex_pool_get(kernel, kLinkPool, sizeof(hex_boundary_face)));
        *record = *from->boundary_faces;
        record->next = nullptr;
        record->face = static_cast<std::int8_t>(a);
        u->boundary_faces = record;
      }
      for (int c : kHexFaceCorners[a]) {
        hex_vertex *v = u->v[c];
        // The first hexahedron to reach a vertex decides its kind; later ones leave it, so a free
        // vertex is counted once.
        if (v->kind != 0) continue;
        if (u->boundary_faces && u->boundary_faces->face == a) {
          v->kind = 1;
          auto *target = static_cast<hex_projection *>(hex_pool_get(kernel, kProjectionPool, sizeof(hex_projection)));
          hex_vec_copy(u->boundary_faces->point, target->point);
          hex_vec_copy(u->boundary_faces->normal, target->normal);
          v->target = target;
        } else {
          v->kind = 5;
          ++free_vertices;
        }
      }
    }
    if (free_vertices > 0 && kernel->verbose >= 2)
      hex_sendf(kernel->sink, 0, " Volume layers                      : %12lld free vertices after insertion\n",
                static_cast<long long>(free_vertices));
  }
  return inserted;
}

// Flags the faces between different ridge sub-domains, then runs the insertion with its vertex
// pass on. Sub-domain 0 never flags its own side: a face between 1 and 2 gets two hexahedra, one
// between 1 and 0 gets one. Faces without a neighbour get none.
std::int64_t hex_insert_ridge_layers(hex_kernel *kernel, hex_mesh *mesh) {
  hex_progress_set(kernel, 11, 1, 5);
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    if (h.ridge_subdomain == 0) continue;
    h.state |= kLayerRegion;
    for (int f = 0; f < 6; ++f) {
      const hex_hexahedron *n = h.neighbour[f];
      if (!n || n->ridge_subdomain == h.ridge_subdomain) continue;
      h.flags |= layer_bit(f);
      for (int c : kHexFaceCorners[f]) h.v[c]->mark |= kLayerCorner;
    }
  }
  const std::int64_t inserted = hex_insert_buffer_layers(kernel, mesh, 2);
  if (kernel->verbose >= 1)
    hex_sendf(kernel->sink, 0, " Ridge layers                       : %12lld hexes inserted\n",
              static_cast<long long>(inserted));
  return inserted;
}
