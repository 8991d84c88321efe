/*
 * Builds a hexahedral mesh as the dual of an octree: a leaf octant gives a vertex at its centre,
 * and eight octants meeting at a corner give a hexahedron joining their vertices. Where refinement
 * changes, some of these hexahedra are stretched and are cut into smaller ones by one of four
 * templates. The cut points sit in a hash table of transition records, so hexahedra sharing an
 * edge or face get the same vertices. The order is fixed: count for the capacities, make centres,
 * dual hexahedra and records, apply templates, free the octree, and only then take the full
 * hexahedron records.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/pipeline/hex_timer.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "common/plp/plp.h"

namespace {

// Allocation list shared by the staged hexahedra, the buckets and the overflow chunks, so that one
// hex_free_list call releases them all.
constexpr int kTransitionList = 6;

// ---- Transition records: the points where a stretched dual hexahedron
// is cut, shared by the hexahedra around an octree edge or face. ----

enum record_kind { kEmpty = 0, kEdge = 1, kFace = 2, kSplitPair = 3 };

// One record holds two or four key vertices, the corners of a stretched edge or face, and the cut
// vertex that belongs to each. partner[i] goes with key[i], and key[0] has the smallest index.
// Two-key records leave the last two places of both arrays unused.
struct transition_record {
  std::int32_t kind;
  hex_vertex *key[4];
  hex_vertex *partner[4];
  transition_record *next;
};

// Hash table whose buckets hold their first record in place; further records of a bucket come from
// the current chunk and are linked by next. A bucket counts as free while its kind is kEmpty, so
// the table relies on hex_alloc returning zeroed memory.
struct transition_table {
  std::uint64_t buckets;
  std::uint64_t chunk_capacity;
  // Records used in the current chunk. Full chunks are no longer pointed to from here, but their
  // records stay reachable through the next links.
  std::uint64_t fill;
  transition_record *bucket;
  transition_record *chunk;
};

// The stored order starts at the key of smallest index; the hash pairs it
// with the key two places further (the other key of a two-pair record).
int smallest_key(hex_vertex *const *keys, int n) {
  int s = 0;
  for (int i = 1; i < n; ++i)
    if (keys[i]->index < keys[s]->index) s = i;
  return s;
}

// Not symmetric in its two keys, hence the fixed stored order. Indices 7 and 12 with 10 buckets
// give (21 + 60) % 10 = 1, while 12 and 7 give (36 + 35) % 10 = 1 only by chance; with 11 buckets
// they give 4 and 5.
std::uint64_t bucket_of(const transition_table &t, const hex_vertex *first, const hex_vertex *other) {
  return (3 * static_cast<std::uint64_t>(first->index) + 5 * static_cast<std::uint64_t>(other->index)) % t.buckets;
}

// Callers pass as first the key of smallest index and as other the one that follows it, or the one
// diagonally opposite when n is 4. In another order an existing record is missed. The two middle
// keys of a face are not compared.
transition_record *find_record(transition_table &t, int kind, const hex_vertex *first, const hex_vertex *other, int n) {
  for (transition_record *r = &t.bucket[bucket_of(t, first, other)]; r && r->kind != kEmpty; r = r->next)
    if (r->kind == kind && r->key[0] == first && r->key[n == 4 ? 2 : 1] == other) return r;
  return nullptr;
}

// Adds a record unless one of the same kind and key pair exists; in that case the first record
// stays and the new partners are dropped.
void insert_record(hex_kernel *kernel, transition_table &t, int kind, hex_vertex *const *keys,
                   hex_vertex *const *partners, int n) {
  const int s = smallest_key(keys, n);
  hex_vertex *first = keys[s], *other = keys[(s + (n == 4 ? 2 : 1)) % n];
  transition_record *r = &t.bucket[bucket_of(t, first, other)];
  if (r->kind != kEmpty) {
    transition_record *last = nullptr;
    for (; r; last = r, r = r->next)
      if (r->kind == kind && r->key[0] == first && r->key[n == 4 ? 2 : 1] == other) return;
    // The old chunk must not be moved or released here, because bucket chains point into it; a new
    // one of the same size is started.
    if (t.fill == t.chunk_capacity) {
      t.chunk = static_cast<transition_record *>(hex_alloc(kernel, sizeof(transition_record) * t.chunk_capacity, kTransitionList));
      t.fill = 0;
    }
    r = &t.chunk[t.fill++];
    last->next = r;
  }
  r->kind = kind;
  // Rotating keys and partners by the same amount keeps the cyclic order round a face and the
  // pairing. Key indices 9, 4, 8, 6 are stored as 4, 8, 6, 9.
  for (int i = 0; i < n; ++i) {
    r->key[i] = keys[(s + i) % n];
    r->partner[i] = partners[(s + i) % n];
  }
}

// Compares vertex addresses, so the caller may ask in its own corner order; null when the vertex
// is not a key of the record.
hex_vertex *partner_of(const transition_record *r, const hex_vertex *key, int n) {
  for (int i = 0; i < n; ++i)
    if (r->key[i] == key) return r->partner[i];
  return nullptr;
}

// ---- Staged hexahedra ----

// While the octree is alive the hexahedra keep only what the conforming
// writes (corners, the coarse mark, the template flag): the full records
// are taken after the octree is freed, which is the run's memory peak.
struct staged_hexahedron {
  hex_vertex *v[8];
  std::uint16_t state;
  bool templated;  // two or more refined octants round it: goes through the templates
};

struct staged_hexahedra {
  staged_hexahedron *at;  // 1-based
  std::int32_t count, capacity;
};

// The array never grows or moves, so pointers to staged hexahedra stay valid while others are
// appended. Going past the counted capacity is a fatal error.
staged_hexahedron *add_staged(hex_kernel *kernel, staged_hexahedra &s) {
  if (s.count >= s.capacity) hex_fatal_error(kernel, -4003090);
  return &hex_at(s.at, ++s.count, s.capacity);
}

// ---- Counting ----

struct level_count {
  hex_octree *octree;
  int level;
  std::int64_t vertices, hexahedra;
};

// Counts one level without building anything, as a task that writes only to its own level_count.
// The cases mirror the templates: 2 refined octants stand for one split edge, 4 with 4 parents for
// two, 6 for three, and the other cases of 4 for a split face. The vertex total can exceed what is
// made, since a split pair shared by two hexahedra is counted for both.
void count_level(void *argument) {
  auto *c = static_cast<level_count *>(argument);
  c->vertices = c->hexahedra = 0;
  for (hex_octant *o = c->octree->levels[c->level]; o; o = o->next) {
    if (!o->children[0]) ++c->vertices;
    hex_octant *block[8];
    if (!octree_corner_octants(o, 0, block)) continue;
    int refined = 0, parents = 0;
    for (int i = 0; i < 8; ++i) {
      refined += block[i]->children[0] != nullptr;
      bool seen = false;
      // Counts distinct parents: a block member adds one only if no earlier member has the same
      // parent.
      for (int j = 0; j < i && !seen; ++j) seen = block[j]->parent == block[i]->parent;
      parents += !seen;
    }
    // Eight refined octants give no hexahedron at this level; the corner is handled by their
    // children one level down.
    if (refined == 8) continue;
    if (parents == 8 || (refined & 1)) {
      c->hexahedra += 1;
    } else if (refined == 6) {
      c->vertices += 2, c->hexahedra += 3;
    } else if (refined == 4) {
      if (parents == 4) c->vertices += 4, c->hexahedra += 4;
      else c->vertices += 12, c->hexahedra += 13;
    } else if (refined == 2) {
      // Template 1 makes two split pairs and two interior points, so 2 * 2 + 2 = 6 vertices, and 5
      // hexahedra. The split face above has four pairs and four interior points, so 12 vertices,
      // and 13 hexahedra.
      c->vertices += 6, c->hexahedra += 5;
    } else {
      c->hexahedra += 1;
    }
  }
}

// ---- Centres and dual hexahedra ----

// Block position (x, y, z sides of the corner) of the octants returned by
// the corner walk round corner 0.
constexpr int kBlockOfCorner[8] = {5, 4, 3, 2, 6, 7, 0, 1};

// Gives each leaf below o a vertex, unless it already has one. Must run before the dual hexahedra
// and the records, which both read the representatives.
void make_centres(hex_kernel *kernel, hex_mesh *mesh, hex_octant *o) {
  for (hex_octant *u : o->children) {
    if (u->children[0]) {
      make_centres(kernel, mesh, u);
      continue;
    }
    if (u->representative) continue;
    hex_vertex *v = hex_mesh_add_vertex(kernel, mesh);
    // The midpoint of corners 3 and 5 is taken as the centre of the octant.
    hex_vec_lincomb(u->corners[3]->position, u->corners[5]->position, hex_xyz(v), 0.5, 0.5);
    v->level = u->level;
    u->representative = v;
    // A leaf touching a corner from a level coarser than its parent's also stands for that refined
    // parent. This is how a block mixing leaves and refined octants still finds eight vertices;
    // when several children qualify, the last one visited stays.
    for (const hex_octree_vertex *c : u->corners)
      if (c->level < u->level - 1) {
        u->parent->representative = v;
        break;
      }
    v->octant_triangles = u->triangles;
    if (u->level == kernel->max_level) v->mark |= 1;
  }
}

// Each octant handles only the block round its own corner 0, so a corner is not built again from
// the other octants that meet there. Blocks lacking a representative are skipped.
void make_dual_hexahedra(hex_kernel *kernel, staged_hexahedra &staged, hex_octant *o) {
  hex_octant *block[8];
  if (octree_corner_octants(o, 0, block)) {
    int refined = 0, coarse = 0;
    bool complete = true;
    for (hex_octant *b : block) {
      refined += b->children[0] != nullptr;
      coarse += b->marked != 0;
      complete = complete && b->representative;
    }
    if (refined < 8 && complete) {
      staged_hexahedron *h = add_staged(kernel, staged);
      for (int i = 0; i < 8; ++i) h->v[i] = block[kBlockOfCorner[i]]->representative;
      if (kernel->check_coarse_hexahedra && coarse > 0) h->state |= 0x200;
      // With a single refined octant no edge joins two refined ones, so there is nothing to split
      // and the hexahedron stays whole.
      h->templated = refined > 1;
    }
  }
  if (o->children[0])
    for (hex_octant *c : o->children) make_dual_hexahedra(kernel, staged, c);
}

// Children on each face in cyclic order, and the face's in-plane mask.
constexpr int kFaceChildren[6][4] = {{6, 2, 0, 4}, {3, 7, 5, 1}, {0, 1, 5, 4}, {6, 7, 3, 2}, {0, 2, 3, 1}, {5, 7, 6, 4}};
// XOR with the mask leads to the diagonally opposite child on the face: on face 0, child 6 becomes
// 6 ^ 6 = 0 and child 2 becomes 4.
constexpr int kFaceMask[6] = {6, 6, 5, 5, 3, 3};
// Per octree edge: the two children along it and the two faces at it.
constexpr int kEdgeChildren[12][2] = {{0, 1}, {4, 5}, {6, 7}, {2, 3}, {0, 2}, {1, 3}, {5, 7}, {4, 6}, {0, 4}, {2, 6}, {3, 7}, {1, 5}};
constexpr int kEdgeFaces[12][2] = {{2, 4}, {2, 5}, {3, 5}, {3, 4}, {4, 0}, {4, 1}, {5, 1}, {5, 0}, {0, 2}, {0, 3}, {1, 3}, {1, 2}};

// Judges by the first child alone whether the children are refined in turn.
bool refined_once(const hex_octant *o) { return o && o->children[0] && !o->children[0]->children[0]; }

// Vertex of child j of child k, or null when child k is a leaf; callers then leave the record out.
hex_vertex *grandchild(const hex_octant *o, int k, int j) {
  const hex_octant *c = o->children[k];
  return c && c->children[0] ? c->children[j]->representative : nullptr;
}

// Looks for octants refined at least twice beside a neighbour refined exactly once, where dual
// edges stretch across the whole octant. Keys are the grandchildren at its outer corners, partners
// the grandchildren next to them further in.
void make_transition_records(hex_kernel *kernel, transition_table &table, hex_octant *o) {
  if (!o->children[0]) return;
  if (o->children[0]->children[0]) {
    for (int f = 0; f < 6; ++f) {
      if (!refined_once(o->neighbours[f])) continue;
      hex_vertex *keys[4], *partners[4];
      bool complete = true;
      for (int i = 0; i < 4; ++i) {
        const int k = kFaceChildren[f][i];
        keys[i] = grandchild(o, k, k);
        partners[i] = grandchild(o, k, k ^ kFaceMask[f]);
        complete = complete && keys[i] && partners[i];
      }
      if (complete) insert_record(kernel, table, kFace, keys, partners, 4);
    }
    for (int e = 0; e < 12; ++e) {
      const int fa = kEdgeFaces[e][0], fb = kEdgeFaces[e][1];
      hex_octant *a = o->neighbours[fa];
      // The three other octants round the edge: across the first face, diagonally across, and
      // across the second face. One of them refined once is enough for a record.
      hex_octant *ring[3] = {a, a ? a->neighbours[fb] : nullptr, o->neighbours[fb]};
      bool found = false;
      for (hex_octant *r : ring) found = found || refined_once(r);
      if (!found) continue;
      const int ca = kEdgeChildren[e][0], cb = kEdgeChildren[e][1];
      // Along edge 0, with children 0 and 1, the centres follow each other as key (0, 0), partner
      // (0, 1), partner (1, 0), key (1, 1), written as child and grandchild. The partners thus cut
      // the stretched edge into three parts.
      hex_vertex *keys[2] = {grandchild(o, ca, ca), grandchild(o, cb, cb)};
      hex_vertex *partners[2] = {grandchild(o, ca, cb), grandchild(o, cb, ca)};
      if (keys[0] && keys[1] && partners[0] && partners[1]) insert_record(kernel, table, kEdge, keys, partners, 2);
    }
  }
  for (hex_octant *c : o->children) make_transition_records(kernel, table, c);
}

// ---- Templates ----

// Canonical corner of each lattice corner (i, j, k) / 3 in {0, 1}^3,
// indexed i + 2j + 4k.
constexpr int kLatticeCorner[8] = {3, 2, 7, 6, 0, 1, 4, 5};

// Packs the three digits of a lattice code, each 0 to 3 and counting thirds along i, j and k, into
// an index 0 to 63. Code 221 gives 2 + 4 * 2 + 16 * 1 = 26.
int slot(int code) { return (code / 100) + 4 * ((code / 10) % 10) + 16 * (code % 10); }

struct split_pair {
  // An unsplit edge a-b of a face whose opposite edge a2-b2 is split. The two new points lie
  // inside that face, slot_a nearer to a and slot_b nearer to b.
  int a, b, a2, b2, slot_a, slot_b;
};
// All positions are lattice codes read as decimal digits ijk, so 30 means i = 0, j = 3, k = 0. The
// pieces may only use codes that are corners or are filled by the edges, pairs, interior points
// or, for the fourth template, the face record.
struct template_shape {
  int edges[4][4];  // P, Q, slot from P, slot from Q
  int edge_count;
  split_pair pairs[4];
  int pair_count;
  int interior[4];
  int interior_count;
  int hexahedra[13][8];
  int hexahedron_count;
};

// Indexed by the number of split edges less one. The vertices and pieces made here must agree with
// the numbers in count_level, which size the arrays.
constexpr template_shape kTemplates[4] = {
    {{{0, 3, 1, 2}}, 1, {{30, 33, 0, 3, 21, 22}, {300, 303, 0, 3, 201, 202}}, 2, {221, 222}, 2,
     {{1, 201, 300, 0, 21, 221, 330, 30}, {2, 202, 201, 1, 22, 222, 221, 21}, {202, 303, 300, 201, 222, 333, 330, 221},
      {3, 303, 202, 2, 33, 333, 222, 22}, {22, 222, 221, 21, 33, 333, 330, 30}},
     5},
    {{{0, 3, 1, 2}, {300, 303, 301, 302}}, 2, {{30, 33, 0, 3, 21, 22}, {330, 333, 300, 303, 321, 322}}, 2, {}, 0,
     {{1, 301, 300, 0, 21, 321, 330, 30}, {2, 302, 301, 1, 22, 322, 321, 21}, {3, 303, 302, 2, 33, 333, 322, 22},
      {22, 322, 321, 21, 33, 333, 330, 30}},
     4},
    {{{0, 3, 1, 2}, {300, 303, 301, 302}, {30, 33, 31, 32}}, 3, {{330, 333, 0, 3, 221, 222}}, 1, {}, 0,
     {{1, 301, 300, 0, 31, 221, 330, 30}, {2, 302, 301, 1, 32, 222, 221, 31}, {3, 303, 302, 2, 33, 333, 222, 32}},
     3},
    {{{0, 3, 1, 2}, {300, 303, 301, 302}, {3, 303, 103, 203}, {0, 300, 100, 200}},
     4,
     {{33, 333, 3, 303, 123, 223}, {30, 330, 0, 300, 120, 220}, {30, 33, 0, 3, 21, 22}, {330, 333, 300, 303, 321, 322}},
     4,
     {111, 211, 212, 112},
     4,
     {{1, 101, 100, 0, 21, 111, 120, 30},       {101, 201, 200, 100, 111, 211, 220, 120},
      {201, 301, 300, 200, 211, 321, 330, 220}, {2, 102, 101, 1, 22, 112, 111, 21},
      {102, 202, 201, 101, 112, 212, 211, 111}, {202, 302, 301, 201, 212, 322, 321, 211},
      {3, 103, 102, 2, 33, 123, 112, 22},       {103, 203, 202, 102, 123, 223, 212, 112},
      {203, 303, 302, 202, 223, 333, 322, 212}, {22, 112, 111, 21, 33, 123, 120, 30},
      {112, 212, 211, 111, 123, 223, 220, 120}, {212, 322, 321, 211, 223, 333, 330, 220},
      {123, 223, 220, 120, 33, 333, 330, 30}},
     13}};

// Trilinear point of the canonical hexahedron at lattice slot (i, j, k).
void lattice_point(hex_vertex *const canonical[8], int i, int j, int k, double *out) {
  hex_vec_zero(out);
  for (int c = 0; c < 8; ++c) {
    const double wi = (c & 1) ? i / 3.0 : 1 - i / 3.0;
    const double wj = (c & 2) ? j / 3.0 : 1 - j / 3.0;
    const double wk = (c & 4) ? k / 3.0 : 1 - k / 3.0;
    const double *p = hex_xyz(canonical[kLatticeCorner[c]]);
    for (int a = 0; a < 3; ++a) out[a] += wi * wj * wk * p[a];
  }
}

// Needs the octree alive. A leaf without triangles leaves the vertex's current list as it is.
void take_octant_triangles(hex_octree *octree, hex_vertex *v) {
  const hex_octant *leaf = octree_find_leaf(octree->root, hex_xyz(v));
  if (leaf->triangles) v->octant_triangles = leaf->triangles;
}

// Relabels h as the canonical hexahedron of its template; false for a
// configuration without template.
bool orient(transition_table &table, const staged_hexahedron &h, const bool split[12], int t, int group,
            hex_vertex *canonical[8]) {
  // Four split edges have a template only when they bound one face. That face becomes canonical
  // corners 0 to 3 and the opposite one, f ^ 1, corners 4 to 7.
  if (t == 4) {
    for (int f = 0; f < 6; ++f) {
      const int *q = kHexFaceCorners[f];
      bool all = true;
      for (int j = 0; j < 4 && all; ++j) {
        bool edge_split = false;
        for (int e = 0; e < 12; ++e) {
          const int a = kHexEdgeCorners[e][0], b = kHexEdgeCorners[e][1];
          if ((a == q[j] && b == q[(j + 1) % 4]) || (b == q[j] && a == q[(j + 1) % 4])) edge_split = split[e];
        }
        all = edge_split;
      }
      if (!all) continue;
      const int *r = kHexFaceCorners[f ^ 1];
      const int order[4] = {3, 2, 1, 0};
      for (int j = 0; j < 4; ++j) canonical[order[j]] = h.v[q[j]];
      for (int j = 0; j < 4; ++j) canonical[4 + j] = h.v[r[j]];
      hex_vertex *keys[4] = {canonical[3], canonical[2], canonical[1], canonical[0]};
      const int s = smallest_key(keys, 4);
      // The cut points inside the face come from its record, so without one there is no template.
      // apply_template relies on this check and uses the record without testing it.
      return find_record(table, kFace, keys[s], keys[(s + 2) % 4], 4) != nullptr;
    }
    return false;
  }
  // Up to three split edges must all lie in one group of four parallel edges, and group is that of
  // the last split edge found. The edge table has to list each group in cyclic order for the
  // rotation below.
  int in_group = 0;
  for (int e = 0; e < 12; ++e)
    if (split[e] && e / 4 == group) ++in_group;
  if (in_group != t) return false;  // not all parallel
  int q1 = -1;
  // Finds the rotation that brings the split edges to the places the template expects. With edges
  // 1 and 2 of a group split, r = 2 fits, as s3 is then edge (2 + 3) % 4 = 1. Two split edges
  // facing each other fit no rotation and are refused.
  for (int r = 0; r < 4 && q1 < 0; ++r) {
    const bool s0 = split[4 * group + r], s1 = split[4 * group + (r + 1) % 4], s2 = split[4 * group + (r + 2) % 4],
               s3 = split[4 * group + (r + 3) % 4];
    if (t == 1 && s0) q1 = r;
    if (t == 2 && s0 && s3) q1 = r;
    if (t == 3 && !s2 && s0 && s1 && s3) q1 = r;
  }
  if (q1 < 0) return false;
  // Canonical corners at the two ends of each parallel edge, at k = 0 and k = 1. The first row is
  // lattice edge 0-3, which every template splits.
  const int slots[4][2] = {{3, 0}, {7, 4}, {6, 5}, {2, 1}};
  for (int i = 0; i < 4; ++i) {
    const int e = 4 * group + (q1 + i) % 4;
    canonical[slots[i][0]] = h.v[kHexEdgeCorners[e][0]];
    canonical[slots[i][1]] = h.v[kHexEdgeCorners[e][1]];
  }
  return true;
}

hex_vertex *at_corner_slot(hex_vertex *const canonical[8], int code) {
  const int i = code / 100, j = (code / 10) % 10, k = code % 10;
  return canonical[kLatticeCorner[(i / 3) + 2 * (j / 3) + 4 * (k / 3)]];
}

// Fills the lattice with corners, edge cuts, split pairs, face cuts and interior points, then
// writes the pieces from it. h must already be matched to the canonical corners by orient.
void apply_template(hex_kernel *kernel, hex_mesh *mesh, staged_hexahedra &staged, hex_octree *octree,
                    transition_table &table, staged_hexahedron *h, int t, hex_vertex *canonical[8]) {
  const template_shape &shape = kTemplates[t - 1];
  hex_vertex *lattice[64] = {};
  for (int c = 0; c < 8; ++c) {
    const int code = 300 * (c & 1) + 30 * ((c >> 1) & 1) + 3 * ((c >> 2) & 1);
    lattice[slot(code)] = canonical[kLatticeCorner[c]];
  }
  for (int i = 0; i < shape.edge_count; ++i) {
    hex_vertex *p = at_corner_slot(canonical, shape.edges[i][0]), *q = at_corner_slot(canonical, shape.edges[i][1]);
    hex_vertex *keys[2] = {p, q};
    const int s = smallest_key(keys, 2);
    const transition_record *r = find_record(table, kEdge, keys[s], keys[1 - s], 2);
    // A split edge without its record cannot be cut the same way by its neighbours, so the run
    // ends with both vertex indices in the message data. The lines below count on hex_fatal_error
    // not returning.
    if (!r) {
      kernel->error_int[0] = p->index;
      kernel->error_int[1] = q->index;
      hex_fatal_error(kernel, -4007490);
    }
    lattice[slot(shape.edges[i][2])] = partner_of(r, p, 2);
    lattice[slot(shape.edges[i][3])] = partner_of(r, q, 2);
  }
  for (int i = 0; i < shape.pair_count; ++i) {
    const split_pair &sp = shape.pairs[i];
    hex_vertex *a = at_corner_slot(canonical, sp.a), *b = at_corner_slot(canonical, sp.b);
    hex_vertex *a2 = at_corner_slot(canonical, sp.a2), *b2 = at_corner_slot(canonical, sp.b2);
    hex_vertex *keys[2] = {a, b};
    const int s = smallest_key(keys, 2);
    // The first hexahedron to need the pair makes it and the next one finds it here. Two separate
    // copies would leave the shared face unconnected.
    const transition_record *r = find_record(table, kSplitPair, keys[s], keys[1 - s], 2);
    hex_vertex *pa, *pb;
    if (r) {
      pa = partner_of(r, a, 2), pb = partner_of(r, b, 2);
    } else {
      pa = hex_mesh_add_vertex(kernel, mesh);
      pb = hex_mesh_add_vertex(kernel, mesh);
      // Bilinear point one third of the way from a towards both b and a2, with weights 4/9, 2/9,
      // 2/9 and 1/9; pb is the same seen from b.
      for (int x = 0; x < 3; ++x) {
        hex_xyz(pa)[x] = (4 * hex_xyz(a)[x] + 2 * hex_xyz(b)[x] + 2 * hex_xyz(a2)[x] + hex_xyz(b2)[x]) / 9;
        hex_xyz(pb)[x] = (4 * hex_xyz(b)[x] + 2 * hex_xyz(a)[x] + 2 * hex_xyz(b2)[x] + hex_xyz(a2)[x]) / 9;
      }
      hex_vertex *partners[2] = {pa, pb};
      insert_record(kernel, table, kSplitPair, keys, partners, 2);
    }
    take_octant_triangles(octree, pa);
    take_octant_triangles(octree, pb);
    lattice[slot(sp.slot_a)] = pa;
    lattice[slot(sp.slot_b)] = pb;
  }
  if (t == 4) {
    hex_vertex *keys[4] = {canonical[3], canonical[2], canonical[1], canonical[0]};
    const int s = smallest_key(keys, 4);
    const transition_record *r = find_record(table, kFace, keys[s], keys[(s + 2) % 4], 4);
    // Slots in the order of keys: canonical corner 3 is at code 0, so its partner goes to 101, and
    // corner 2, at 300, gets 201.
    const int slots[4] = {101, 201, 202, 102};
    for (int i = 0; i < 4; ++i) lattice[slot(slots[i])] = partner_of(r, keys[i], 4);
  }
  for (int i = 0; i < shape.interior_count; ++i) {
    const int code = shape.interior[i];
    hex_vertex *v = hex_mesh_add_vertex(kernel, mesh);
    lattice_point(canonical, code / 100, (code / 10) % 10, code % 10, hex_xyz(v));
    take_octant_triangles(octree, v);
    lattice[slot(code)] = v;
  }
  for (int n = 0; n < shape.hexahedron_count; ++n) {
    // The first piece takes the place of h, so five pieces add four entries. Overwriting h is
    // harmless here because the lattice already holds its corners.
    staged_hexahedron *target = n == 0 ? h : add_staged(kernel, staged);
    for (int c = 0; c < 8; ++c) target->v[c] = lattice[slot(shape.hexahedra[n][c])];
  }
}

void apply_templates(hex_kernel *kernel, hex_mesh *mesh, staged_hexahedra &staged, hex_octree *octree,
                     transition_table &table) {
  // Fixed before the loop, so the pieces appended by the templates are not visited themselves.
  const std::int32_t existing = staged.count;
  for (std::int32_t i = 1; i <= existing; ++i) {
    staged_hexahedron *h = &staged.at[i];
    if (!h->templated) continue;
    h->templated = false;
    bool split[12];
    int t = 0, group = 0;
    for (int e = 0; e < 12; ++e) {
      hex_vertex *keys[2] = {h->v[kHexEdgeCorners[e][0]], h->v[kHexEdgeCorners[e][1]]};
      const int s = smallest_key(keys, 2);
      split[e] = find_record(table, kEdge, keys[s], keys[1 - s], 2) != nullptr;
      if (split[e]) ++t, group = e / 4;
    }
    // Refined octants round it but no recorded edge: the hexahedron stays whole and is not counted
    // as lacking a template.
    if (t == 0) continue;
    hex_vertex *canonical[8];
    if (t > 4 || !orient(table, *h, split, t, group, canonical)) {
      ++mesh->untemplated_count;  // no template: left as it is
      continue;
    }
    ++mesh->template_uses[t - 1];
    apply_template(kernel, mesh, staged, octree, table, h, t, canonical);
  }
}

}  // namespace

// Runs one task per level from 4 up to the depth. Each task writes its own element of counts, so
// no lock is needed, but the array is on this stack and the tasks must be waited for before it is
// read or left.
void hex_conform_count(hex_kernel *kernel, hex_octree *octree, std::int64_t *vertices, std::int64_t *hexahedra) {
  level_count counts[kHexOctreeLevels] = {};
  hex_timer_toggle(&kernel->time_parallel);
  for (int level = octree->depth; level >= 4; --level) {
    counts[level] = {octree, level, 0, 0};
    // A level no task can take is counted here.
    if (!kernel->worker_pool || plp_spawn_task(kernel->worker_pool, count_level, &counts[level], 0, nullptr) == 0)
      count_level(&counts[level]);
  }
  if (kernel->worker_pool) plp_wait_tasks(kernel->worker_pool);
  hex_timer_toggle(&kernel->time_parallel);
  *vertices = *hexahedra = 0;
  for (int level = 4; level <= octree->depth; ++level) *vertices += counts[level].vertices, *hexahedra += counts[level].hexahedra;
}

// Takes over the octree and frees it on the way, so the caller must not use it afterwards. The
// depth, width and tolerance the mesh needs are copied first.
hex_mesh *hex_conform_octree(hex_kernel *kernel, hex_octree *octree, const hex_mesh *surface) {
  hex_progress_set(kernel, 3, 1, 7);
  std::snprintf(kernel->error_file, sizeof kernel->error_file, "%s", surface->name);
  std::snprintf(kernel->error_step, sizeof kernel->error_step, "%s", "MESH_CONFORMING");
  std::int64_t v = 0, h = 0;
  hex_conform_count(kernel, octree, &v, &h);
  // Indices are 32-bit and the arrays have one extra element in front, so the largest 32-bit value
  // itself is not allowed.
  if (v > INT32_MAX - 1 || h > INT32_MAX - 1) {
    kernel->error_int[0] = v;
    hex_fatal_error(kernel, -4003010);
  }
  hex_mesh *mesh = hex_mesh_alloc(kernel, static_cast<std::int32_t>(v), 0, 0, 0, 0, 0);
  // The allocation only reserves room for the counted vertices; the count restarts at 0 because
  // they are added one by one.
  mesh->vertex_count = 0;
  staged_hexahedra staged{nullptr, 0, static_cast<std::int32_t>(h)};
  staged.at = static_cast<staged_hexahedron *>(
      hex_alloc(kernel, sizeof(staged_hexahedron) * (static_cast<std::uint64_t>(h) + 1), kTransitionList));
  mesh->octree_depth = octree->depth;
  mesh->box_width = octree->width;
  mesh->tolerance = octree->tolerance;
  mesh->component_count = surface->component_count;

  hex_progress_set(kernel, 3, 2, 7);
  make_centres(kernel, mesh, octree->root);
  hex_progress_set(kernel, 3, 3, 7);
  make_dual_hexahedra(kernel, staged, octree->root);

  transition_table table{};
  // One bucket for 20 counted vertices, and at least one, since bucket_of divides by the number:
  // 100000 vertices give 5000 buckets, 15 give 1.
  table.buckets = table.chunk_capacity = v / 20 > 0 ? static_cast<std::uint64_t>(v / 20) : 1;
  table.bucket = static_cast<transition_record *>(hex_alloc(kernel, sizeof(transition_record) * table.buckets, kTransitionList));
  table.chunk = static_cast<transition_record *>(hex_alloc(kernel, sizeof(transition_record) * table.chunk_capacity, kTransitionList));
  hex_progress_set(kernel, 3, 4, 7);
  make_transition_records(kernel, table, octree->root);
  hex_progress_set(kernel, 3, 5, 7);
  apply_templates(kernel, mesh, staged, octree, table);

  // Not earlier: the templates still look up leaves in the octree. Not later: the full hexahedron
  // records taken next would add to its memory.
  hex_octree_free(kernel, octree);
  mesh->hexahedron_capacity = staged.capacity;
  mesh->hexahedron_count = staged.count;
  mesh->hexahedra = static_cast<hex_hexahedron *>(
      hex_alloc(kernel, sizeof(hex_hexahedron) * (static_cast<std::uint64_t>(staged.capacity) + 1), 0));
  for (std::int32_t i = 1; i <= staged.count; ++i) {
    hex_hexahedron &to = mesh->hexahedra[i];
    const staged_hexahedron &from = staged.at[i];
    for (int c = 0; c < 8; ++c) to.v[c] = from.v[c];
    to.state = from.state;
  }
  // Releases the staged hexahedra and the transition table together, so it has to follow the copy
  // above. The mesh's own records were taken from list 0.
  hex_free_list(kernel, kTransitionList);
  hex_progress_set(kernel, 3, 6, 7);
  hex_build_face_neighbours(kernel, mesh, nullptr, mesh->hexahedron_count);
  hex_progress_set(kernel, 3, 7, 7);
  hex_set_vertex_balls(mesh);
  if (kernel->verbose >= 1)
    hex_sendf(kernel->sink, 0, " Conforming                  : %12lld hexahedra\n",
              static_cast<long long>(mesh->hexahedron_count));
  return mesh;
}
