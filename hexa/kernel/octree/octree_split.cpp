/*
 * Refines an octree one octant at a time and files surface triangles in its leaves. A split first
 * splits coarser leaves found across the octant's corners, which may recurse, then gathers 27
 * lattice vertices, builds eight children in one block, links them to same-size octants and hands
 * the triangles down. Vertices are shared by pointer: one that a linked, already split neighbour
 * holds is reused, not created again. Insertion and handing down rely on the same
 * triangle-against-box test, which writes to scratch storage in the octree, so calls on one octree
 * must not overlap.
 */
#include <cmath>

#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/geometry/hex_proximity.h"

namespace {

constexpr int kOctantPool = 1;
constexpr int kVertexPool = 2;
constexpr int kNodePool = 3;

// Where an existing edge midpoint sits in an already split octant sharing
// the edge: (neighbour slot or -1 for the diagonal octant, child, corner)
// for the d1 neighbour, the d2 neighbour and the diagonal octant.
struct midpoint_source {
  int child, corner;
};
// Rows follow the edge numbering of kHexEdgeCorners and kHexEdgeDirections, and the entries of a
// row follow the candidates array in gather_vertices, so these orders have to change together.
constexpr midpoint_source kEdgeMidpoints[12][3] = {
    {{2, 6}, {4, 1}, {6, 5}}, {{6, 5}, {0, 2}, {2, 6}}, {{4, 1}, {2, 6}, {0, 2}}, {{0, 2}, {6, 5}, {4, 1}},
    {{4, 4}, {1, 6}, {5, 5}}, {{5, 5}, {0, 7}, {4, 4}}, {{1, 6}, {4, 4}, {0, 7}}, {{0, 7}, {5, 5}, {1, 6}},
    {{1, 1}, {2, 4}, {3, 5}}, {{3, 5}, {0, 0}, {1, 1}}, {{2, 4}, {1, 1}, {0, 0}}, {{0, 0}, {3, 5}, {2, 4}}};
// The centre of face f in the split neighbour across it: (child, corner).
constexpr midpoint_source kFaceCentres[6] = {{1, 5}, {4, 7}, {2, 5}, {4, 2}, {4, 5}, {0, 6}};
// The diagonal of face f whose midpoint is a new face centre.
constexpr int kFaceDiagonals[6][2] = {{3, 4}, {6, 1}, {3, 1}, {4, 6}, {3, 6}, {1, 4}};

bool split(const hex_octant *o) { return o && o->children[0]; }

// Does not look for an existing vertex at the same place; gather_vertices has to search the
// neighbours first.
hex_octree_vertex *new_vertex(hex_kernel *kernel, hex_octree *octree, const double *a, const double *b, int level) {
  auto *v = static_cast<hex_octree_vertex *>(hex_pool_get(kernel, kVertexPool, sizeof(hex_octree_vertex)));
  ++octree->vertex_count;
  hex_vec_lincomb(a, b, v->position, 0.5, 0.5);
  v->level = static_cast<std::int8_t>(level);
  return v;
}

// Lattice index (0..2 per axis) of a corner of child k.
int lattice(int child, int corner) {
  // Bits 0, 1 and 2 of child give its x, y and z half. Child 5 (x and z upper) with corner sides
  // (1, 1, 1) gives x = 2, y = 1, z = 2, hence 2 + 3 + 18 = 23.
  const int x = (child & 1) + kHexReferenceSides[corner][0];
  const int y = ((child >> 1) & 1) + kHexReferenceSides[corner][1];
  const int z = ((child >> 2) & 1) + kHexReferenceSides[corner][2];
  return x + 3 * y + 9 * z;
}

// The 27 corner vertices of the children of o, indexed x + 3y + 9z.
void gather_vertices(hex_kernel *kernel, hex_octree *octree, hex_octant *o, hex_octree_vertex *grid[27]) {
  const int child_level = o->level + 1;
  for (int i = 0; i < 27; ++i) grid[i] = nullptr;
  for (int c = 0; c < 8; ++c) {
    const int *s = kHexReferenceSides[c];
    grid[2 * s[0] + 6 * s[1] + 18 * s[2]] = o->corners[c];
  }
  for (int e = 0; e < 12; ++e) {
    const int c0 = kHexEdgeCorners[e][0], c1 = kHexEdgeCorners[e][1];
    const int *s0 = kHexReferenceSides[c0], *s1 = kHexReferenceSides[c1];
    // The two corner sides add up to 1 along the edge and to 0 or 2 across it: (0, 1, 0) and (1,
    // 1, 0) give 1 + 3 * 2 = 7.
    const int at = (s0[0] + s1[0]) + 3 * (s0[1] + s1[1]) + 9 * (s0[2] + s1[2]);
    const int d1 = kHexEdgeDirections[e][0], d2 = kHexEdgeDirections[e][1];
    hex_octant *n1 = o->neighbours[d1], *n2 = o->neighbours[d2];
    // The diagonal octant can be reached through either face neighbour, and one of them may be
    // missing, so both ways are tried.
    hex_octant *diagonal = n1 ? n1->neighbours[d2] : nullptr;
    if (!diagonal && n2) diagonal = n2->neighbours[d1];
    hex_octant *const candidates[3] = {n1, n2, diagonal};
    for (int k = 0; k < 3 && !grid[at]; ++k)
      if (split(candidates[k]))
        grid[at] = candidates[k]->children[kEdgeMidpoints[e][k].child]->corners[kEdgeMidpoints[e][k].corner];
    if (!grid[at])
      grid[at] = new_vertex(kernel, octree, o->corners[c0]->position, o->corners[c1]->position, child_level);
  }
  for (int f = 0; f < 6; ++f) {
    const int axis = f / 2, side = f % 2;
    int at = 1 + 3 + 9;
    // Steps from the centre index 13 along the face's axis: face 3 (y, upper side) gives 13 + 3 =
    // 16.
    at += (side ? 1 : -1) * (axis == 0 ? 1 : axis == 1 ? 3 : 9);
    hex_octant *n = o->neighbours[f];
    if (split(n)) grid[at] = n->children[kFaceCentres[f].child]->corners[kFaceCentres[f].corner];
    else
      grid[at] = new_vertex(kernel, octree, o->corners[kFaceDiagonals[f][0]]->position,
                            o->corners[kFaceDiagonals[f][1]]->position, child_level);
  }
  grid[13] = new_vertex(kernel, octree, o->corners[0]->position, o->corners[6]->position, child_level);
}

// Links the children of o with each other and with the touching children
// of o's split neighbours.
void link_children(hex_octant *o) {
  for (int k = 0; k < 8; ++k) {
    hex_octant *child = o->children[k];
    for (int axis = 0; axis < 3; ++axis) {
      const int bit = 1 << axis;
      const bool upper = (k & bit) != 0;
      // Inside o: the sibling across the mid-plane.
      child->neighbours[2 * axis + (upper ? 0 : 1)] = o->children[k ^ bit];
      // On o's face: the touching child of the neighbour across it.
      const int slot = 2 * axis + (upper ? 1 : 0);
      hex_octant *n = o->neighbours[slot];
      if (!split(n)) continue;
      // Only this axis's bit flips across the face. For child 5 and the y axis, the sibling is
      // child 7 in slot 3, and the neighbour in slot 2 offers its own child 7.
      hex_octant *touching = n->children[k ^ bit];
      child->neighbours[slot] = touching;
      // The neighbour was split while o had no children to link to, so its side of the link is
      // filled in now; slot ^ 1 is the opposite face.
      touching->neighbours[slot ^ 1] = child;
    }
  }
}

// A triangle may go to several children, each with a list node of its own. The list of o ends up
// empty, but its has_triangles flag is left as it was.
void hand_down_triangles(hex_kernel *kernel, hex_octree *octree, hex_octant *o) {
  hex_triangle_node *node = o->triangles;
  while (node) {
    hex_triangle_node *following = node->next;
    for (hex_octant *child : o->children)
      if (octree_triangle_cuts_octant(octree, child, node->triangle, octree->tolerance)) {
        auto *copy = static_cast<hex_triangle_node *>(hex_pool_get(kernel, kNodePool, sizeof(hex_triangle_node)));
        copy->triangle = node->triangle;
        copy->next = child->triangles;
        child->triangles = copy;
        child->has_triangles = 1;
      }
    hex_pool_put(kernel, node, kNodePool, sizeof(hex_triangle_node));
    node = following;
  }
  o->triangles = nullptr;
}

}  // namespace

// level + 1 must be a valid index of octree->levels. The octant stays in its own level list after
// the split, so these lists hold split octants as well as leaves.
void octree_split_octant(hex_kernel *kernel, hex_octree *octree, hex_octant *o) {
  const int level = o->level;
  // Corner balance: the same-size octants across o's corners must not be
  // held by coarser leaves.
  const double w = o->corners[1]->position[0] - o->corners[0]->position[0];
  double centre[3];
  hex_vec_lincomb(o->corners[0]->position, o->corners[6]->position, centre, 0.5, 0.5);
  for (int i = -1; i <= 1; i += 2)
    for (int j = -1; j <= 1; j += 2)
      for (int k = -1; k <= 1; k += 2) {
        const double probe[3] = {centre[0] + i * w, centre[1] + j * w, centre[2] + k * w};
        hex_octant *leaf = octree_find_leaf(octree->root, probe);
        if (leaf->level >= level || !leaf->parent) continue;
        hex_octant *parent = leaf->parent;
        // The whole sibling group of the coarse leaf is split, not just the leaf: at level 5, a
        // probe landing in a level 4 leaf splits its unsplit siblings too. Each is tested in turn
        // because an earlier recursive call may have split it.
        for (hex_octant *sibling : parent->children)
          if (!sibling->children[0]) octree_split_octant(kernel, octree, sibling);
      }
  if (o->children[0]) return;  // split meanwhile by the balance of a neighbour

  hex_octree_vertex *grid[27];
  gather_vertices(kernel, octree, o, grid);
  auto *brood = static_cast<hex_octant *>(hex_pool_get(kernel, kOctantPool, 8 * sizeof(hex_octant), kHexPoolObjects / 8));
  for (int k = 0; k < 8; ++k) {
    hex_octant *child = brood + k;
    ++octree->octant_count;
    for (int c = 0; c < 8; ++c) child->corners[c] = grid[lattice(k, c)];
    child->parent = o;
    child->level = static_cast<std::int8_t>(level + 1);
    child->outside = o->outside;
    child->next = octree->levels[level + 1];
    octree->levels[level + 1] = child;
  }
  // From here on o counts as split; the two calls below reach the children through this pointer,
  // so it must be set first.
  o->children.first = brood;
  o->marked = 0;
  link_children(o);
  hand_down_triangles(kernel, octree, o);
}

// Tests t against the children on the way down but not against o itself, and does not look for
// duplicates. One triangle can end up in several leaves.
void octree_insert_triangle(hex_kernel *kernel, hex_octree *octree, hex_octant *o, hex_triangle *t) {
  if (!o->children[0]) {
    auto *node = static_cast<hex_triangle_node *>(hex_pool_get(kernel, kNodePool, sizeof(hex_triangle_node)));
    node->triangle = t;
    node->next = o->triangles;
    o->triangles = node;
    o->has_triangles = 1;
    return;
  }
  for (hex_octant *child : o->children)
    if (octree_triangle_cuts_octant(octree, child, t, octree->tolerance)) octree_insert_triangle(kernel, octree, child, t);
}

int octree_triangle_cuts_octant(hex_octree *octree, const hex_octant *o, const hex_triangle *t, double tol) {
  const double *lo = o->corners[3]->position, *hi = o->corners[5]->position;
  const double *p[3] = {hex_xyz(t->v[0]), hex_xyz(t->v[1]), hex_xyz(t->v[2])};
  for (int a = 0; a < 3; ++a) {
    // The comparisons are strict, so a triangle lying in the plane of a face is kept for the
    // octants on both sides. tol plays no part here.
    if (p[0][a] < lo[a] && p[1][a] < lo[a] && p[2][a] < lo[a]) return 0;
    if (p[0][a] > hi[a] && p[1][a] > hi[a] && p[2][a] > hi[a]) return 0;
  }
  for (const double *q : p)
    if (q[0] >= lo[0] && q[0] <= hi[0] && q[1] >= lo[1] && q[1] <= hi[1] && q[2] >= lo[2] && q[2] <= hi[2]) return 1;
  int above = 0, below = 0;
  for (const hex_octree_vertex *c : o->corners) {
    const double d = hex_signed_plane_distance(c->position, p[0], t->normal);
    // A corner within tol of the plane counts on neither side and so prevents the rejection below.
    above += d > tol;
    below += d < -tol;
  }
  if (above == 8 || below == 8) return 0;
  // These corners are scratch in the octree, overwritten by each call that gets this far.
  for (int c = 0; c < 8; ++c) hex_vec_copy(o->corners[c]->position, hex_xyz(&octree->cube_corners[c]));
  double witness[3];
  // The plane may cross the box where the triangle does not reach. Box edges against the triangle
  // find an edge piercing its interior; triangle sides against box faces find a side passing
  // through with both ends outside.
  for (const hex_segment &edge : octree->cube_edges)
    if (hex_triangle_segment_near(*t, edge, witness, tol)) return 1;
  for (const hex_triangle &face : octree->cube_faces)
    for (const hex_side &side : t->side)
      if (hex_triangle_segment_near(face, side, witness, tol)) return 1;
  return 0;
}
