/*
 * Builds small hexahedral meshes and octrees for tests and checks the rules a finished mesh must
 * keep. The mesh builders number vertices from 1 by formula, write positions and corner pointers,
 * and only then have the kernel derive face links and vertex balls from those corners. The
 * jittered and two-subdomain meshes start from the plain grid and lean on its numbering, in which
 * x runs fastest. The octree helpers split octants evenly or towards one point and bring the depth
 * up to date themselves. The checker works out shared faces and boundary edges again from vertex
 * indices and compares them with the stored links.
 */
#include "hexa/tests/kit/hex_test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <utility>

#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/octree/hex_octree_ops.h"

namespace hex_kit {

const double kFoldedDart[8][3] = {{-0.1298379636831784, -8.36363513488226, 1.9679603509137098},
                                  {-0.10274575286688384, -8.384076088122821, 2.022278216807052},
                                  {-0.100821532848163, -8.356770076615447, 1.994556899613304},
                                  {-0.12342318267198832, -8.328896889094937, 1.9452587656741476},
                                  {-0.15443549779377755, -8.362155786392412, 2.0},
                                  {-0.15, -8.35, 2.0},
                                  {-0.10172428866074719, -8.35, 2.0},
                                  {-0.15851928552892539, -8.297345850730943, 2.0}};

hex_mesh *grid(hex_kernel *kernel, int nx, int ny, int nz) {
  const int nv = (nx + 1) * (ny + 1) * (nz + 1), nh = nx * ny * nz;
  hex_mesh *mesh = hex_mesh_alloc(kernel, nv, 0, 0, 0, nh, 0);
  // For a 2 x 1 x 1 grid nv is 3 * 2 * 2 = 12, and the far corner (2, 1, 1) gets 1 + 2 + 3 * (1 +
  // 2 * 1) = 12, the last slot.
  auto number = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
  for (int k = 0; k <= nz; ++k)
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) {
        hex_vertex &v = mesh->vertices[number(i, j, k)];
        v.x = i, v.y = j, v.z = k;
        v.index = number(i, j, k);
      }
  int h = 0;
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        // The increment comes first, so slot 0 stays unused and cell h sits at x = (h - 1) % nx.
        // Callers that assign subdomains by position depend on this order.
        hex_hexahedron &e = mesh->hexahedra[++h];
        for (int c = 0; c < 8; ++c)
          e.v[c] = &mesh->vertices[number(i + kHexReferenceSides[c][0], j + kHexReferenceSides[c][1],
                                          k + kHexReferenceSides[c][2])];
      }
  hex_build_face_neighbours(kernel, mesh, nullptr, mesh->hexahedron_count);
  hex_set_vertex_balls(mesh);
  return mesh;
}

// Copies g into a mesh with spare capacity, for operations that add records. The factor must be at
// least 1, or the copied vertices would not fit. Corners are found again through their index, so
// each vertex of g must carry its own slot number.
hex_mesh *with_room(hex_kernel *k, const hex_mesh *g, int factor) {
  hex_mesh *out = hex_mesh_alloc(k, factor * g->vertex_count, 0, 0, 0, factor * g->hexahedron_count + 8, 0);
  for (int i = 1; i <= g->vertex_count; ++i) out->vertices[i] = g->vertices[i];
  // The allocation counted every slot as used; lowering the count leaves the rest as room to grow.
  out->vertex_count = g->vertex_count;
  for (int i = 1; i <= g->hexahedron_count; ++i) {
    // Only the corners are carried over: subdomain, flags and state start again from zero.
    out->hexahedra[i] = hex_hexahedron{};
    for (int c = 0; c < 8; ++c) out->hexahedra[i].v[c] = &out->vertices[g->hexahedra[i].v[c]->index];
  }
  out->hexahedron_count = g->hexahedron_count;
  hex_build_face_neighbours(k, out, nullptr, out->hexahedron_count);
  // The vertex records were copied whole, with ball pointers into g, so the balls have to be set
  // anew for this mesh.
  hex_set_vertex_balls(out);
  return out;
}

hex_mesh *jittered_grid(hex_kernel *kernel, int nx, int ny, int nz, double amount, unsigned seed) {
  hex_mesh *mesh = grid(kernel, nx, ny, nz);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> shift(-amount, amount);
  // Only interior vertices move, so the box keeps its flat sides; a grid one cell thick in some
  // direction is not changed at all. Links and balls stay valid because they depend on the corners
  // and not on positions. With an amount of 0.2, an edge of length 1 still spans at least 0.6
  // along its axis.
  for (int k = 1; k < nz; ++k)
    for (int j = 1; j < ny; ++j)
      for (int i = 1; i < nx; ++i) {
        hex_vertex &v = mesh->vertices[1 + i + (nx + 1) * (j + (ny + 1) * k)];
        v.x += shift(random), v.y += shift(random), v.z += shift(random);
      }
  return mesh;
}

hex_mesh *two_blocks_on_edge(hex_kernel *kernel, int n, int first, int second) {
  const int per_block = (n + 1) * (n + 1) * (n + 1);
  // The n + 1 vertices of the common column are counted once: for n = 2 that makes 2 * 27 - 3 =
  // 51.
  hex_mesh *mesh = hex_mesh_alloc(kernel, 2 * per_block - (n + 1), 0, 0, 0, 2 * n * n * n, 0);
  // Vertex numbers of the two blocks; the second block's x = y = n line
  // (its local i = j = 0) is the first block's.
  auto number = [&](int block, int i, int j, int k) {
    if (block == 0) return 1 + i + (n + 1) * (j + (n + 1) * k);
    if (i == 0 && j == 0) return 1 + n + (n + 1) * (n + (n + 1) * k);
    // Each layer up to k starts with its shared vertex, which has no number in this block. For n =
    // 2, (1, 0, 0) gives 1 + 27 + 1 - 1 = 28, just after the first block, and (2, 2, 2) gives 1 +
    // 27 + 26 - 3 = 51, the last vertex.
    const int local = i + (n + 1) * (j + (n + 1) * k);  // skips the shared column's k + 1 earlier entries
    return 1 + per_block + local - (k + 1);
  };
  for (int block = 0; block < 2; ++block)
    for (int k = 0; k <= n; ++k)
      for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
          // The shared column is written by both blocks, with the same position and index each
          // time.
          hex_vertex &v = mesh->vertices[number(block, i, j, k)];
          v.x = i + block * n, v.y = j + block * n, v.z = k;
          v.index = number(block, i, j, k);
        }
  int h = 0;
  for (int block = 0; block < 2; ++block)
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          hex_hexahedron &e = mesh->hexahedra[++h];
          e.subdomain = block == 0 ? first : second;
          for (int c = 0; c < 8; ++c)
            e.v[c] = &mesh->vertices[number(block, i + kHexReferenceSides[c][0], j + kHexReferenceSides[c][1],
                                            k + kHexReferenceSides[c][2])];
        }
  // The blocks have an edge line in common but no face, so no link joins them.
  hex_build_face_neighbours(kernel, mesh, nullptr, mesh->hexahedron_count);
  hex_set_vertex_balls(mesh);
  return mesh;
}

hex_mesh *two_subdomains(hex_kernel *kernel, int nx, int ny, int nz, int cut, int left, int right) {
  hex_mesh *mesh = grid(kernel, nx, ny, nz);
  // With nx = 5 and cut = 2, cell 7 has x = 6 % 5 = 1 and goes left. A cut of 0 makes every cell
  // right, a cut of nx every cell left.
  for (int i = 1; i <= mesh->hexahedron_count; ++i)
    mesh->hexahedra[i].subdomain = (i - 1) % nx < cut ? left : right;
  return mesh;
}

// Each cell is a kite-shaped prism, and all wedges of a layer meet at the axis. At least 3 wedges
// are needed: with 2, neighbouring rays lie 180 degrees apart and the corners at the axis are
// flat.
hex_mesh *fan(hex_kernel *kernel, int wedges, int layers) {
  const int per_level = 1 + 2 * wedges;
  hex_mesh *mesh = hex_mesh_alloc(kernel, (layers + 1) * per_level, 0, 0, 0, wedges * layers, 0);
  const double pi = std::acos(-1.0);
  // Level l: the axis, then the rays' points at radius 1, then the kites'
  // far corners at radius 1.5 between rays.
  auto axis = [&](int l) { return 1 + l; };
  // The modulo closes the ring, so the last wedge ends on ray 0. With 4 wedges and 1 layer the
  // axis takes 1 and 2, level 0 has rays 3 to 6 and far corners 7 to 10, and level 1 starts at 11.
  auto ray = [&](int l, int i) { return 1 + (layers + 1) + l * 2 * wedges + (i % wedges); };
  auto far = [&](int l, int i) { return 1 + (layers + 1) + l * 2 * wedges + wedges + i; };
  for (int l = 0; l <= layers; ++l) {
    auto place = [&](int number, double r, double a) {
      hex_vertex &v = mesh->vertices[number];
      v.x = r * std::cos(a), v.y = r * std::sin(a), v.z = l;
      v.index = number;
    };
    place(axis(l), 0, 0);
    for (int i = 0; i < wedges; ++i) {
      place(ray(l, i), 1, 2 * pi * i / wedges);
      place(far(l, i), 1.5, 2 * pi * (i + 0.5) / wedges);
    }
  }
  int h = 0;
  for (int l = 0; l < layers; ++l)
    for (int i = 0; i < wedges; ++i) {
      hex_hexahedron &e = mesh->hexahedra[++h];
      // Reference x runs axis -> ray i, reference y ray i+1 side, z up.
      const int bottom[4] = {axis(l), ray(l, i), far(l, i), ray(l, i + 1)};
      const int top[4] = {axis(l + 1), ray(l + 1, i), far(l + 1, i), ray(l + 1, i + 1)};
      for (int c = 0; c < 8; ++c) {
        const int x = kHexReferenceSides[c][0], y = kHexReferenceSides[c][1], z = kHexReferenceSides[c][2];
        // Turns the reference corner's x and y into a position in the ring axis, ray i, far
        // corner, ray i + 1.
        const int at = x == 0 ? (y == 0 ? 0 : 3) : (y == 0 ? 1 : 2);
        e.v[c] = &mesh->vertices[(z ? top : bottom)[at]];
      }
    }
  hex_build_face_neighbours(kernel, mesh, nullptr, mesh->hexahedron_count);
  hex_set_vertex_balls(mesh);
  return mesh;
}

hex_octree *uniform_octree(hex_kernel *kernel, int level) {
  // This two-vertex mesh serves only to hand the box to the octree and is freed straight after.
  hex_mesh *corners = hex_mesh_alloc(kernel, 2, 0, 0, 0, 0, 0);
  corners->vertices[2].x = corners->vertices[2].y = corners->vertices[2].z = 1;
  hex_octree *octree = octree_init_box(kernel, corners);
  hex_mesh_free(kernel, corners);
  // The octants split in one pass supply the next level's list, so level 2 ends with 64 leaves and
  // level 0 keeps the root alone. Octants that already have children are passed over.
  for (int l = 0; l < level; ++l)
    for (hex_octant *o = octree->levels[l]; o; o = o->next)
      if (!o->children[0]) octree_split_octant(kernel, octree, o);
  octree->depth = level;
  return octree;
}

void refine_at(hex_kernel *kernel, hex_octree *octree, const double point[3], int level) {
  // A split leaf is no longer a leaf, so the search starts again from the root each time. If the
  // leaf at the point is already deep enough, nothing is split.
  for (hex_octant *leaf = octree_find_leaf(octree->root, point); leaf->level < level;
       leaf = octree_find_leaf(octree->root, point))
    octree_split_octant(kernel, octree, leaf);
  // Raises the depth while the next level holds octants and never lowers it: from depth 2, a
  // refinement to level 4 finds levels 3 and 4 filled and ends at 4.
  for (int l = octree->depth + 1; l < kHexOctreeLevels && octree->levels[l]; ++l) octree->depth = l;
}

// Independent checks: every face is used by one or two hexahedra, the
// links are mutual with matching faces, every corner's three edges make a
// positive volume as in the reference cube, every vertex's ball holds it.
void check_mesh(const hex_mesh *m, bool kept_only) {
  // With kept_only, cells of subdomain 1 count for nothing, so a face shared with one is boundary
  // and must carry no link. The assertions leave only this function at the first failure; the
  // caller goes on.
  auto skipped = [kept_only](const hex_hexahedron &h) { return kept_only && h.subdomain == 1; };
  static const int kAdjacent[8][3] = {{1, 3, 4}, {0, 2, 5}, {1, 3, 6}, {0, 2, 7}, {0, 5, 7}, {1, 4, 6}, {2, 5, 7}, {3, 4, 6}};
  std::map<std::array<int, 4>, int> faces;
  for (int i = 1; i <= m->hexahedron_count; ++i) {
    const hex_hexahedron &h = m->hexahedra[i];
    if (skipped(h)) continue;
    ASSERT_EQ(h.state & 0x29, 0) << "hexahedron " << i;   // filters' gap, queued and visited bits
    ASSERT_EQ(h.flags & 0x60u, 0u) << "hexahedron " << i;  // walk marks
    ASSERT_EQ(h.layer_kind, 0) << "hexahedron " << i;
    for (int c = 0; c < 8; ++c) {
      ASSERT_NE(h.v[c], nullptr);
      double ref[3][3], real[3][3];
      for (int j = 0; j < 3; ++j)
        for (int a = 0; a < 3; ++a) {
          const int n = kAdjacent[c][j];
          ref[j][a] = kHexReferenceSides[n][a] - kHexReferenceSides[c][a];
          real[j][a] = hex_xyz(h.v[n])[a] - hex_xyz(h.v[c])[a];
        }
      double rc[3], xc[3];
      hex_vec_cross(ref[1], ref[2], rc);
      hex_vec_cross(real[1], real[2], xc);
      // Both triple products take the adjacent corners in the same order, so the order of a row in
      // the table cancels out. A flat corner gives 0 and fails as an inverted one does.
      ASSERT_GT(hex_vec_dot(real[0], xc) * hex_vec_dot(ref[0], rc), 0) << "hexahedron " << i << " corner " << c;
    }
    for (int f = 0; f < 6; ++f) {
      std::array<int, 4> key;
      for (int j = 0; j < 4; ++j) key[j] = h.v[kHexFaceCorners[f][j]]->index;
      // Sorting gives both cells of a face the same key, whichever corner each one starts from.
      std::sort(key.begin(), key.end());
      ASSERT_LE(++faces[key], 2);
      if (const hex_hexahedron *n = h.neighbour[f]) {
        ASSERT_FALSE(skipped(*n)) << "hexahedron " << i << " still linked to the outside";
        ASSERT_EQ(n->neighbour[h.neighbour_face[f]], &h);
        std::array<int, 4> other;
        for (int j = 0; j < 4; ++j) other[j] = n->v[kHexFaceCorners[h.neighbour_face[f]][j]]->index;
        std::sort(other.begin(), other.end());
        ASSERT_EQ(key, other);
      }
    }
  }
  // A face used twice is linked.
  for (int i = 1; i <= m->hexahedron_count; ++i)
    for (int f = 0; f < 6; ++f) {
      // This needs a second pass, since a face's count is final only once all cells have been
      // seen. It works both ways: a face used once must have no link.
      const hex_hexahedron &h = m->hexahedra[i];
      if (skipped(h)) continue;
      std::array<int, 4> key;
      for (int j = 0; j < 4; ++j) key[j] = h.v[kHexFaceCorners[f][j]]->index;
      std::sort(key.begin(), key.end());
      ASSERT_EQ(faces[key] == 2, h.neighbour[f] != nullptr);
      ASSERT_EQ(h.flags & 0x20u, 0u);
    }
  // No hanging vertex: the boundary faces close up, every edge of them in
  // two of them
  std::map<std::pair<int, int>, int> edges;
  for (int i = 1; i <= m->hexahedron_count; ++i)
    for (int f = 0; f < 6; ++f) {
      const hex_hexahedron &h = m->hexahedra[i];
      if (skipped(h) || h.neighbour[f]) continue;
      for (int j = 0; j < 4; ++j) {
        const int a = h.v[kHexFaceCorners[f][j]]->index, b = h.v[kHexFaceCorners[f][(j + 1) % 4]]->index;
        // If one face has the edge 5-9 where its neighbours have 5-12 and 12-9, each of the three
        // pairs is counted once, and the odd count gives the hanging vertex away.
        ++edges[{std::min(a, b), std::max(a, b)}];
      }
    }
  // (4 where two blocks touch along an edge only).
  for (const auto &e : edges) ASSERT_EQ(e.second % 2, 0) << e.first.first << "-" << e.first.second;
  for (int i = 1; i <= m->vertex_count; ++i) {
    const hex_vertex &v = m->vertices[i];
    ASSERT_EQ(v.index, i);
    ASSERT_EQ(v.mark & 0x0a, 0) << "vertex " << i;  // interface and queued bits
    ASSERT_EQ(v.use_count, 0) << "vertex " << i;
    // A vertex without a ball is accepted, as one that no cell uses may have none.
    if (!v.ball) continue;
    bool holds = false;
    for (const hex_vertex *c : v.ball->v) holds = holds || c == &v;
    ASSERT_TRUE(holds);
  }
}

}  // namespace hex_kit
