/*
 * Cuts hexahedra of the octree mesh into thin layers, one axis at a time and, within it, one
 * octree level per pass. A pass chooses the hexahedra of its level with four parallel edges along
 * the axis, spreads the choice to those sharing the edges to be cut, makes room, splits, and
 * rebuilds the face links. The choice travels in the records: `ridge_subdomain` holds the group to
 * cut and a state bit marks the chosen. During a split, `ball` chains the new vertices of an edge
 * instead of pointing to a hexahedron, so the balls are rebuilt at the end.
 */
#include "hexa/kernel/layers/hex_anisotropic_layers.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

// State bits: kLayer stays on what a cut leaves behind, the cut hexahedron included, while the
// split takes kChosen off again.
constexpr std::uint16_t kLayer = 4, kChosen = 8;

// Per split group, the (bottom, top) corners of its four parallel edges in
// the order the layers take them as corners 0-3 and 4-7.
constexpr int kGroupPairs[3][4][2] = {{{3, 2}, {7, 6}, {4, 5}, {0, 1}},
                                      {{3, 7}, {0, 4}, {1, 5}, {2, 6}},
                                      {{3, 0}, {2, 1}, {6, 5}, {7, 4}}};

bool is_ridge_or_corner(const hex_vertex *v) { return v->kind == 2 || v->kind == 4; }

// Edge `e` of h counts for axis `axis` when it is not wholly on one side of
// the slab and runs within about 25 degrees of the axis.
bool edge_fits(const hex_hexahedron &h, int e, int axis, const double *slab) {
  // An edge that touches or spans the slab passes: with a slab from 2 to 5, an edge from 1 to 2
  // counts and one from 0 to 1 does not.
  const hex_vertex *a = h.v[kHexEdgeCorners[e][0]], *b = h.v[kHexEdgeCorners[e][1]];
  const double pa = hex_xyz(a)[axis], pb = hex_xyz(b)[axis];
  if ((pa < slab[0] && pb < slab[0]) || (pa > slab[1] && pb > slab[1])) return false;
  double u[3];
  hex_vec_sub_points(hex_xyz(b), hex_xyz(a), u);
  hex_vec_normalize(u);
  return std::fabs(u[axis]) >= 0.9;
}

// Room for `hexahedra` more hexahedra and `vertices` more vertices: both
// arrays moved to new zeroed blocks, every pointer into them moved along.
void grow_mesh(hex_kernel *kernel, hex_mesh *m, std::int64_t hexahedra, std::int64_t vertices) {
  const std::int64_t hex_room = m->hexahedron_count + hexahedra, vertex_room = m->vertex_count + vertices;
  if (hex_room > INT32_MAX - 1 || vertex_room > INT32_MAX - 1) {
    kernel->error_int[0] = hex_room > vertex_room ? hex_room : vertex_room;
    hex_fatal_error(kernel, -4003000);
  }
  auto *hexes = static_cast<hex_hexahedron *>(
      hex_alloc(kernel, sizeof(hex_hexahedron) * static_cast<std::uint64_t>(hex_room + 1), 0));
  auto *verts = static_cast<hex_vertex *>(hex_alloc(kernel, sizeof(hex_vertex) * static_cast<std::uint64_t>(vertex_room + 1), 0));
  std::memset(static_cast<void *>(hexes), 0, sizeof(hex_hexahedron) * static_cast<std::uint64_t>(hex_room + 1));
  std::memset(static_cast<void *>(verts), 0, sizeof(hex_vertex) * static_cast<std::uint64_t>(vertex_room + 1));
  std::memcpy(static_cast<void *>(hexes), m->hexahedra, sizeof(hex_hexahedron) * (static_cast<std::uint64_t>(m->hexahedron_count) + 1));
  std::memcpy(static_cast<void *>(verts), m->vertices, sizeof(hex_vertex) * (static_cast<std::uint64_t>(m->vertex_count) + 1));
  // A pointer moves by its offset from the start of the old block, so the old blocks may be freed
  // after the last of these calls and no sooner.
  auto vertex = [&](hex_vertex *v) { return v ? &verts[v - m->vertices] : nullptr; };
  auto hexahedron = [&](hex_hexahedron *h) { return h ? &hexes[h - m->hexahedra] : nullptr; };
  // A ball outside the array (a vertex no hexahedron holds any more) is
  // stale: it is dropped, not moved by a meaningless offset.
  auto in_array = [&](const hex_hexahedron *h) {
    // std::less_equal orders pointers into different blocks, where a plain comparison is
    // unspecified. A link to a vertex left by hex_split_edge fails the test too.
    return std::less_equal<>()(m->hexahedra, h) && std::less_equal<>()(h, m->hexahedra + m->hexahedron_count);
  };
  for (std::int32_t i = 1; i <= m->vertex_count; ++i)
    verts[i].ball = in_array(verts[i].ball) ? hexahedron(verts[i].ball) : nullptr;
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = hexes[i];
    // A corner must not be null. A vertex shared by several hexahedra ends with the last of them
    // as its ball.
    for (hex_vertex *&v : h.v) v = vertex(v), v->ball = &h;
    for (hex_hexahedron *&n : h.neighbour) n = hexahedron(n);
  }
  // What else holds vertices: the edges, the pyramids' corners.
  for (std::int32_t e = 1; e <= m->edge_count; ++e)
    for (hex_vertex *&v : m->edges[e].v) v = vertex(v);
  for (std::int32_t p = 1; p <= m->pyramid_count; ++p)
    for (hex_vertex *&v : m->pyramids[p].v) v = vertex(v);
  hex_free(kernel, m->hexahedra);
  hex_free(kernel, m->vertices);
  m->hexahedra = hexes;
  m->vertices = verts;
  m->hexahedron_capacity = static_cast<std::int32_t>(hex_room);
  m->vertex_capacity = static_cast<std::int32_t>(vertex_room);
}

// Buckets by the sum of the edge's numbers, as many as the pass's
// hexahedra; four cut edges a hexahedron at most, so a chunk holds about
// as many records as the pass can make.
void open_cache(hex_kernel *kernel, hex_split_cache &cache, std::int32_t hexahedra) {
  const std::uint64_t buckets = hexahedra > 0 ? static_cast<std::uint64_t>(hexahedra) : 1;
  cache.tracked = hex_tracked_blocks{kernel, 0, false, 0};
  if (qv::chain_table_init(&cache.table, buckets, qv::chain_table_shift_within(4 * buckets),
                           hex_block_allocator(&cache.tracked)) != 0)
    hex_stop_on_block_failure(&cache.tracked, -4003000);
}

void close_cache(hex_split_cache &cache) { qv::chain_table_release(&cache.table); }

// Step 5 of a pass: the hexahedra round the chosen edges join with the
// group of their own edge on the same two vertices.
void spread(hex_scratch<hex_hexahedron *> &list, hex_scratch<hex_hexahedron *> &shell) {
  // The list is its own work queue: what is pushed inside the loop is visited later in it. kChosen
  // goes on with the push, so no hexahedron enters twice and the loop ends.
  for (std::int32_t i = 0; i < list.count; ++i) {
    hex_hexahedron *h = list[i];
    const int g = h->ridge_subdomain;
    for (int e = 4 * g; e < 4 * g + 4; ++e) {
      hex_edge_shell(h, e, shell, nullptr, false);
      const hex_vertex *a = h->v[kHexEdgeCorners[e][0]], *b = h->v[kHexEdgeCorners[e][1]];
      for (std::int32_t j = 0; j < shell.count; ++j) {
        hex_hexahedron *n = shell[j];
        if (n->state & kChosen) continue;
        const int own = hex_local_edge(n, a, b);
        if (own < 0) continue;
        // Edges are numbered by group, so own edge 6 gives group 1. It may differ from h's group,
        // as the neighbour's corners can be numbered another way.
        n->ridge_subdomain = own / 4;
        n->state |= kChosen;
        list.push(n);
      }
    }
  }
}

// Adds bits and takes none off: a record whose corners changed needs its flags zeroed first.
void mark_ridges(hex_hexahedron &h) {
  for (int e = 0; e < 12; ++e)
    if (is_ridge_or_corner(h.v[kHexEdgeCorners[e][0]]) && is_ridge_or_corner(h.v[kHexEdgeCorners[e][1]]))
      h.flags |= hex_ridge_bit(e);
}

// The layer's number of cuts from the slab's thickness: none for a
// thickness that is not a positive finite number, at most 256.
int layer_count(double h, double t) {
  const double n = h / t;
  // Written so that a NaN fails the first test; a thickness of 0 gives infinity or NaN and yields
  // no layers. A ratio of 2.5 is cut down to 2.
  if (!(n >= 0) || !(n < 2147483648.0)) return 0;
  return n > 256 ? 256 : static_cast<int>(n);
}

}  // namespace

// The key is the array places of the two ends in the order given: hexahedra sharing an edge must
// pass the same end first, or it would be cut twice. n is not in the key, so one cache serves one
// n.
hex_vertex *hex_split_edge(hex_kernel *kernel, hex_split_cache &cache, hex_mesh *m, hex_vertex *a, hex_vertex *b,
                           int n) {
  if (n < 2) return nullptr;
  const std::int64_t sum = static_cast<std::int64_t>(a->index) + b->index;
  const auto low = static_cast<std::int32_t>(a - m->vertices), high = static_cast<std::int32_t>(b - m->vertices);
  std::uint32_t *link = qv::chain_table_seek(&cache.table, static_cast<std::uint64_t>(sum) % cache.table.bucket_count,
                                             [&](const hex_split_cache::record &r) { return r.low == low && r.high == high; });
  if (*link) return &m->vertices[qv::chain_table_at(&cache.table, *link).first];
  const std::uint32_t added = qv::chain_table_add(&cache.table, link);
  if (!added) hex_stop_on_block_failure(&cache.tracked, -4003090);
  hex_split_cache::record *r = &qv::chain_table_at(&cache.table, added);
  r->low = low, r->high = high;
  if (static_cast<std::int64_t>(m->vertex_count) + n - 1 > m->vertex_capacity) hex_fatal_error(kernel, -4003010);
  hex_vertex *previous = nullptr;
  for (int i = 1; i < n; ++i) {
    hex_vertex *v = &m->vertices[++m->vertex_count];
    *v = hex_vertex{};  // a record a released vertex may have left behind
    v->index = m->vertex_count;
    const double s = static_cast<double>(i) / n;
    hex_vec_lincomb(hex_xyz(a), hex_xyz(b), hex_xyz(v), 1 - s, s);
    v->level = a->level;
    // Between two ridge or corner ends, one of kind 2 passes on its kind and target, a before b,
    // and two of kind 4 give kind 5. Otherwise an end of kind 1 decides, whatever the other is.
    if (is_ridge_or_corner(a) && is_ridge_or_corner(b)) {
      if (a->kind == 2) v->kind = 2, v->target = a->target;
      else if (b->kind == 2) v->kind = 2, v->target = b->target;
      else v->kind = 5;
    } else if (a->kind == 1) {
      v->kind = 1, v->target = a->target;
    } else if (b->kind == 1) {
      v->kind = 1, v->target = b->target;
    } else {
      v->kind = 5;
    }
    // `ball` is borrowed as the link to the next new vertex, hence the casts here and in
    // hex_split_layers; null ends the chain.
    if (previous) previous->ball = reinterpret_cast<hex_hexahedron *>(v);
    else r->first = static_cast<std::int32_t>(v - m->vertices);
    previous = v;
  }
  if (previous) previous->ball = nullptr;
  return &m->vertices[r->first];
}

void hex_split_layers(hex_kernel *kernel, hex_split_cache &cache, hex_mesh *m, int n) {
  const std::int32_t count = m->hexahedron_count;
  hex_vertex *chain[4][257];  // c_i[1..n-1], from A_i to B_i
  for (std::int32_t p = 1; p <= count; ++p) {
    hex_hexahedron *h = &m->hexahedra[p];
    for (hex_hexahedron *&link : h->neighbour) link = nullptr;
    const int g = h->ridge_subdomain;
    if (g < 0 || g > 2) continue;
    hex_vertex *bottom[4], *top[4];
    for (int i = 0; i < 4; ++i) {
      hex_vertex *a = h->v[kGroupPairs[g][i][0]], *b = h->v[kGroupPairs[g][i][1]];
      // Saved first, since h's corners are rewritten in place below and a top corner may sit in a
      // slot already overwritten.
      bottom[i] = a, top[i] = b;
      // The cache wants the lower index first, so a chain may run from top to bottom. Storing at n
      // - j turns it round: with n = 4 its first vertex lands in slot 3.
      const bool forward = a->index < b->index;
      hex_vertex *v = forward ? hex_split_edge(kernel, cache, m, a, b, n) : hex_split_edge(kernel, cache, m, b, a, n);
      for (int j = 1; j < n; ++j) {
        chain[i][forward ? j : n - j] = v;
        v = reinterpret_cast<hex_vertex *>(v->ball);
      }
    }
    if (static_cast<std::int64_t>(m->hexahedron_count) + n - 1 > m->hexahedron_capacity) hex_fatal_error(kernel, -4003090);
    auto append = [&](hex_vertex *const *low, hex_vertex *const *high) {
      hex_hexahedron *layer = hex_mesh_add_hexahedron(kernel, m);
      h = &m->hexahedra[p];
      *layer = hex_hexahedron{};
      layer->subdomain = h->subdomain;
      layer->state = kLayer;
      // The layers share h's list of boundary links, not a copy. The face numbers rewritten below
      // suit them too, as their corners follow the same order.
      layer->boundary_faces = h->boundary_faces;
      layer->ridge_subdomain = -1;
      for (int i = 0; i < 4; ++i) layer->v[i] = low[i], layer->v[4 + i] = high[i];
      mark_ridges(*layer);
    };
    hex_vertex *lows[4], *highs[4];
    for (int i = 0; i < 4; ++i) highs[i] = chain[i][1];
    append(bottom, highs);
    h->flags = 0;
    h->size = 0;
    h->state = static_cast<std::uint16_t>((h->state & ~kChosen) | kLayer);
    // h itself becomes the layer next to the top. For n = 4 the new hexahedra cover steps 0-1, 1-2
    // and 2-3, and h keeps 3-4.
    for (int i = 0; i < 4; ++i) h->v[i] = chain[i][n - 1], h->v[4 + i] = top[i];
    if (h->boundary_faces) {
      // h's corners now follow the layers' order, so an old face number may name another face. The
      // face whose unit normal agrees best with the link's normal takes its place; on a tie the
      // lowest number stays.
      double normals[6][3];
      for (int f = 0; f < 6; ++f) {
        hex_quadrangle q{};
        for (int j = 0; j < 4; ++j) q.v[j] = h->v[kHexFaceCorners[f][j]];
        hex_quad_unit_normal(q);
        hex_vec_copy(q.normal, normals[f]);
      }
      for (hex_boundary_face *r = h->boundary_faces; r; r = r->next) {
        int best = 0;
        for (int f = 1; f < 6; ++f)
          if (hex_vec_dot(normals[f], r->normal) > hex_vec_dot(normals[best], r->normal)) best = f;
        r->face = static_cast<std::int8_t>(best);
      }
    }
    for (int j = 1; j + 1 < n; ++j) {
      for (int i = 0; i < 4; ++i) lows[i] = chain[i][j], highs[i] = chain[i][j + 1];
      append(lows, highs);
    }
    mark_ridges(*h);
  }
}

void hex_insert_anisotropic_layers(hex_kernel *kernel, hex_mesh *m) {
  const double h = m->box_width / std::pow(2.0, kernel->anisotropic_level);
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &e = m->hexahedra[i];
    bool common = true;
    for (const hex_vertex *v : e.v) common = common && v->level == e.v[0]->level;
    // `size` serves as a level tag, 0 for corners of mixed levels. The split zeroes it on h, so a
    // later pass above level 0 takes that piece only through spread.
    e.size = common ? static_cast<float>(e.v[0]->level) : 0.0f;
  }
  static const char kAxis[3] = {'X', 'Y', 'Z'};
  hex_scratch<hex_hexahedron *> list(kernel), shell(kernel);
  for (int axis = 0; axis < 3; ++axis) {
    if (kernel->anisotropic_factor[axis] == 0) continue;
    for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].state &= static_cast<std::uint16_t>(~kChosen);
    const double *slab = kernel->anisotropic_cuts[axis];
    int level = kernel->anisotropic_level;
    // One level finer halves both the edge and n, which keeps the layers about as thick: an edge
    // of 8 cut by 8 and one of 4 cut by 4 both give 1. Starting at n = 8, the passes cut by 8, 4
    // and 2.
    for (int n = layer_count(h, slab[3]); n >= 2; n /= 2, ++level) {
      if (kernel->verbose >= 1)
        hex_sendf(kernel->sink, 0, " Anisotropic inner layers           : %c axis, level %d, %d layers, ", kAxis[axis], level, n);
      list.count = 0;
      for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
        hex_hexahedron &e = m->hexahedra[i];
        // Reset on the whole mesh, because hex_split_layers cuts whatever has a group and leaves
        // the group on the hexahedra it cut.
        e.ridge_subdomain = -1;
        if (e.size != static_cast<float>(level)) continue;
        for (int g = 0; g < 3; ++g) {
          bool fits = true;
          for (int k = 4 * g; k < 4 * g + 4 && fits; ++k) fits = edge_fits(e, k, axis, slab);
          if (!fits) continue;
          e.ridge_subdomain = g;
          e.state |= kChosen;
          list.push(&e);
          break;
        }
      }
      if (list.count == 0) {
        if (kernel->verbose >= 1) hex_send_message(kernel->sink, 0, ""), hex_send_message(kernel->sink, 0, "\n");
        continue;
      }
      spread(list, shell);
      // From here the groups in the records matter, not the list: its pointers are dead once
      // grow_mesh has moved the table. 64 bits keep the products below from overflowing.
      const std::int64_t k = list.count;
      // Every cut edge gives n - 1 vertices and a hexahedron cuts four:
      // room for the worst case, so that the vertex table never runs out
      // while the hexahedron table has room.
      if (m->hexahedron_capacity < m->hexahedron_count + k * n ||
          m->vertex_capacity < m->vertex_count + 4 * k * (n - 1))
        grow_mesh(kernel, m, k * n, 4 * k * n);
      hex_split_cache cache;
      open_cache(kernel, cache, static_cast<std::int32_t>(k));
      const std::int32_t before = m->hexahedron_count;
      hex_split_layers(kernel, cache, m, n);
      close_cache(cache);
      // The split cleared the face links; they are remade before the next pass gathers edge
      // shells.
      hex_build_face_neighbours(kernel, m, nullptr, m->hexahedron_count);
      if (kernel->verbose >= 1)
        hex_sendf(kernel->sink, 0, "%lld hexes added\n", static_cast<long long>(m->hexahedron_count - before));
    }
  }
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].state &= static_cast<std::uint16_t>(~kChosen);
  // Cut vertices may still hold chain links in `ball`, so the field is emptied before real balls
  // are set.
  for (std::int32_t i = 1; i <= m->vertex_count; ++i) m->vertices[i].ball = nullptr;
  hex_set_vertex_balls(m);
  hex_register_parallel_types(kernel, m);
}
