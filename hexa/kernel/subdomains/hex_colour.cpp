#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "common/containers/union_find.h"
#include "common/numerics/bucket_grid.h"
#include "common/numerics/vec.h"
#include "common/predicates/surface_shells.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/geometry/hex_ray_winding.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

bool wall(const hex_hexahedron *h, int k) { return (h->flags & hex_wall_bit(k)) != 0; }

void push(hex_queue &q, hex_hexahedron *h) { q.items[q.count++] = h; }

// Mode 3 cannot tell shells apart when one octant holds triangles of two
// components: the colouring then falls back to inside/out.
void check_fallback(hex_kernel *kernel, hex_mesh *mesh) {
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    const hex_triangle_node *first = mesh->vertices[i].octant_triangles;
    if (!first) continue;
    bool mixed = false;
    for (const hex_triangle_node *n = first->next; n && !mixed; n = n->next)
      mixed = n->triangle->component != first->triangle->component;
    if (!mixed) continue;
    kernel->subdomains_mode = 1;
    if (kernel->verbose != 0) {
      hex_send_message(kernel->sink, 0,
                       "\n Information: the volume mesh was not refined enough to capture every subdomains.");
      hex_send_message(kernel->sink, 0, "\n");
      hex_send_message(kernel->sink, 0, " Falling back to inside/out colouring (-sd 1) for the sake of robustness.\n");
      hex_send_message(kernel->sink, 0, "\n");
    }
    return;
  }
}

// A face is a wall when its four corners lie in octants the surface
// crosses. Each hexahedron writes its own flags: run on the workers.
void mark_walls_body(int first, int last, int, void *user) {
  auto *mesh = static_cast<hex_mesh *>(user);
  for (std::int32_t i = first; i <= last; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    h.flags &= ~kHexWallBits;
    for (int k = 0; k < 6; ++k) {
      bool crossed = true;
      for (int j = 0; j < 4 && crossed; ++j) crossed = h.v[kHexFaceCorners[k][j]]->octant_triangles != nullptr;
      if (crossed) h.flags |= hex_wall_bit(k);
    }
  }
}

// The flood's scratch words cleared, ridge bits kept.
void clear_flood_body(int first, int last, int, void *user) {
  auto *mesh = static_cast<hex_mesh *>(user);
  for (std::int32_t i = first; i <= last; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    h.flags &= kHexRidgeBits;
    h.layer_kind = 0;
  }
}

// Layer L (from 2) lies inside L - 1 of the surface's shells: a cavity
// when the volume meshers' rule says that region is not solid.
bool cavity_layer(const hex_kernel *kernel, int layer) {
  return kernel->void_cavities && layer >= 2 && !qv::region_is_solid(layer - 1);
}

struct numbering {
  hex_mesh *mesh;
  const hex_kernel *kernel;
  int mode;
};

void number_by_layer_body(int first, int last, int, void *user) {
  const auto *n = static_cast<const numbering *>(user);
  for (std::int32_t i = first; i <= last; ++i) {
    hex_hexahedron &h = n->mesh->hexahedra[i];
    if (n->mode == 1) h.subdomain = h.layer_kind == 1 ? 1 : 2;
    else if (n->mode == 2) h.subdomain = h.layer_kind == 2 ? 2 : 1;
    else if (n->mode == 3) h.subdomain = cavity_layer(n->kernel, h.layer_kind) ? 1 : h.layer_kind;
  }
}

void layer_message(hex_kernel *kernel, int layer, std::int64_t size) {
  if (kernel->verbose >= 1)
    hex_sendf(kernel->sink, 0, " Layer %d                           : %12lld hexes\n", layer, static_cast<long long>(size));
}

// Layers: 1 the outside reached without crossing a wall, then each layer
// the hexahedra across the walls of the previous one and what floods from
// them. `starts` (growable: any nesting depth) receives the queue position
// where each layer ends; the number of layers is returned.
int flood_layers(hex_kernel *kernel, hex_mesh *mesh, hex_queue &q, hex_scratch<std::int32_t> &starts) {
  starts.count = 0;
  starts.push(0);
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    for (int k = 0; k < 6; ++k)
      if (!wall(h, k) && !h->neighbour[k]) {
        h->layer_kind = 1;
        push(q, h);
        break;
      }
  }
  for (; q.read < q.count; ++q.read) {
    hex_hexahedron *h = q.items[q.read];
    for (int k = 0; k < 6; ++k) {
      hex_hexahedron *n = h->neighbour[k];
      if (!wall(h, k) && n && n->layer_kind == 0) n->layer_kind = 1, push(q, n);
    }
  }
  starts.push(q.count);
  layer_message(kernel, 1, q.count);
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    if (h->layer_kind != 0) continue;
    for (int k = 0; k < 6; ++k)
      if (!h->neighbour[k]) {
        h->layer_kind = 2;
        push(q, h);
        break;
      }
  }
  int layer = 1;
  for (;; ++layer) {
    const int next = layer + 1;
    for (std::int32_t p = starts[layer - 1]; p < starts[layer]; ++p) {
      hex_hexahedron *h = q.items[p];
      for (hex_hexahedron *n : h->neighbour)
        if (n && n->layer_kind == 0) n->layer_kind = next, push(q, n);
    }
    for (std::int32_t p = q.read; p < q.count; ++p) {
      hex_hexahedron *h = q.items[p];
      for (int k = 0; k < 6; ++k) {
        hex_hexahedron *n = h->neighbour[k];
        if (wall(h, k) && n && n->layer_kind == 0) n->layer_kind = next, push(q, n);
      }
    }
    for (q.read = starts[layer]; q.read < q.count; ++q.read) {
      hex_hexahedron *h = q.items[q.read];
      for (int k = 0; k < 6; ++k) {
        hex_hexahedron *n = h->neighbour[k];
        if (!wall(h, k) && n && n->layer_kind == 0) n->layer_kind = next, push(q, n);
      }
    }
    if (q.count <= starts[layer]) break;
    starts.push(q.count);
    layer_message(kernel, next, q.count - starts[layer]);
  }
  return layer;
}

// Mode 4: one number per face-connected piece of each layer; a hexahedron
// squeezed between two opposite walls starts no piece and takes a
// neighbour's number.
void number_components(hex_kernel *kernel, hex_mesh *mesh, hex_queue &q, hex_queue &pieces,
                       const hex_scratch<std::int32_t> &starts, int layers) {
  for (std::int32_t p = 0; p < starts.items[1]; ++p) q.items[p]->subdomain = 1;
  mesh->coloured_subdomain_count = 1;
  for (int layer = 2; layer <= layers && layer < starts.count; ++layer) {
    if (cavity_layer(kernel, layer)) {
      for (std::int32_t p = starts.items[layer - 1]; p < starts.items[layer]; ++p) q.items[p]->subdomain = 1;
      continue;
    }
    pieces.count = pieces.read = 0;
    for (std::int32_t p = starts.items[layer - 1]; p < starts.items[layer]; ++p) {
      hex_hexahedron *seed = q.items[p];
      if (seed->subdomain != 0) continue;
      if ((wall(seed, 0) && wall(seed, 1)) || (wall(seed, 2) && wall(seed, 3)) || (wall(seed, 4) && wall(seed, 5)))
        continue;
      const std::int32_t number = ++mesh->coloured_subdomain_count;
      const std::int32_t from = pieces.count;
      seed->subdomain = number;
      push(pieces, seed);
      for (std::int32_t r = from; r < pieces.count; ++r) {
        hex_hexahedron *h = pieces.items[r];
        for (int k = 0; k < 6; ++k) {
          hex_hexahedron *n = h->neighbour[k];
          if (!wall(h, k) && n && n->subdomain == 0) n->subdomain = number, push(pieces, n);
        }
      }
      if (kernel->verbose >= 1)
        hex_sendf(kernel->sink, 0, " Layer %d, ref %d                         : %12lld hexes\n", layer, number,
                  static_cast<long long>(pieces.count - from));
    }
    for (std::int32_t r = 0; r < pieces.count; ++r) {
      hex_hexahedron *h = pieces.items[r];
      for (hex_hexahedron *n : h->neighbour)
        if (n && n->layer_kind == h->layer_kind && n->subdomain == 0) n->subdomain = h->subdomain, push(pieces, n);
    }
  }
}

// A wedge of the outside thinner than the octants (between a lead lying
// on a body and the body's face) is walled in by the surface's octants
// and flooded by the region beside it: a hexahedron all of whose corners
// lie in octants the surface crosses, whose centre lies outside every
// shell, is the outside's. Each piece of the surface has its own winding
// number about the centre, so that a shell nested in another and oriented
// against it does not cancel it.
// The seeded surface's pieces and the two skew rays both passes below
// count along, built once.
struct surface_rays {
  hex_ray_winding along[2];
  std::vector<std::int32_t> piece;
  std::int32_t pieces = 0;
  // By colour: a cavity a record names, meshed as a region; its
  // hexahedra round the wall wind zero times and stay.
  std::vector<std::uint8_t> named_cavity;
  // The spaces the surface cuts (two solids touching along an edge are
  // two).
  hex_surface_spaces spaces;

  bool build(hex_kernel *kernel, const hex_mesh *surface) {
    if (!along[0].build(surface, kHexSkewRays[0]) || !along[1].build(surface, kHexSkewRays[1])) return false;
    pieces = hex_surface_pieces(surface, piece);
    hex_read_surface_spaces(kernel, surface, spaces);
    return true;
  }

  // 1 when every piece of the surface winds zero times round p, 0 when
  // some piece winds round it, along both rays and both ways along each;
  // -1 when they differ (a ray grazing an edge, or a face two solids
  // share, stored once, crossed one way only) or p lies on a triangle.
  int outside(const qv::vec3 &p, std::vector<int> &count) const {
    int found = -1;
    for (const hex_ray_winding &ray : along)
      for (const int sense : {1, -1}) {
        count.assign(static_cast<std::size_t>(pieces) + 1, 0);
        if (!ray.count(piece, p, count, sense)) return -1;
        const int k = std::all_of(count.begin(), count.end(), [](int c) { return c == 0; }) ? 1 : 0;
        if (found >= 0 && k != found) return -1;
        found = k;
      }
    return found;
  }

  // The space p lies in: the side set of the first triangle a ray from
  // it meets, kOutside for an unbounded one or where a ray meets none;
  // -1 where the rays differ or neither can tell (p on a triangle, an
  // edge on the ray).
  static constexpr std::int64_t kOutside = -2;
  std::int64_t space(const qv::vec3 &p) const {
    std::int64_t found = -1;
    for (const hex_ray_winding &ray : along) {
      std::int32_t t = 0;
      int side = 0;
      if (!ray.first_hit(p, t, side)) continue;
      std::int64_t s = t != 0 ? spaces.solid(t, side) : -1;
      if (s < 0) s = kOutside;
      if (found != -1 && s != found) return -1;
      found = s;
    }
    return found;
  }
};

// With records naming several tags, the records name the regions: a piece
// that no record's seed faces and that is a cavity joins the outside, as
// in the other volume meshers (a relay's cover held such a cavity, meshed
// as a region of its own). A record's piece is the one most of the
// hexahedra round its seed triangle, on the record's side of the
// triangle's plane, belong to.
// A cavity: a piece of a layer inside an even number of shells, or one
// that the surface winds zero times round, counted along rays from up to
// kSamples of its hexahedra away from the surface (the same test as the
// outside's wedges below). The depth alone missed a relay's cavity, open
// to the cover's and the base's layer where a gap thinner than the
// octants ran between the cover's inner wall and the base.
void drop_unnamed_cavities(hex_kernel *kernel, hex_mesh *mesh, surface_rays &rays) {
  constexpr std::int32_t kSamples = 32;
  const hex_mesh *surface = kernel->seeded_surface;
  const std::int32_t n = surface->subdomain_count, nt = surface->triangle_count, top = mesh->coloured_subdomain_count;
  const std::int32_t *seeds = surface->subdomain_seeds;
  if (!seeds || n <= 0 || top < 2) return;
  const auto words = [](std::int64_t count) { return sizeof(std::int32_t) * static_cast<std::uint64_t>(count); };
  // By piece: its layer, its hexahedra away from the surface, the samples
  // taken, the samples inside the surface and outside it, whether named.
  auto *layer_of = static_cast<std::int32_t *>(hex_alloc(kernel, words(6 * (static_cast<std::int64_t>(top) + 1)), 0));
  std::int32_t *inner = layer_of + (top + 1), *seen = inner + (top + 1), *solid = seen + (top + 1);
  std::int32_t *hollow = solid + (top + 1), *named = hollow + (top + 1);
  const auto away = [](const hex_hexahedron &h) {
    for (const hex_vertex *v : h.v)
      if (v->octant_triangles) return false;
    return true;
  };
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    const hex_hexahedron &h = mesh->hexahedra[i];
    if (h.subdomain <= 1 || h.subdomain > top) continue;
    layer_of[h.subdomain] = h.layer_kind;
    inner[h.subdomain] += away(h) ? 1 : 0;
  }
  // By triangle, the first record seeded on it (0: none); votes by record
  // and piece.
  auto *seeded = static_cast<std::int32_t *>(hex_alloc(kernel, words(nt + 1), 0));
  for (std::int32_t e = n; e >= 1; --e)
    if (seeds[3 * e] >= 1 && seeds[3 * e] <= nt) seeded[seeds[3 * e]] = e;
  const std::int64_t width = static_cast<std::int64_t>(top) + 1;
  auto *votes = static_cast<std::int32_t *>(hex_alloc(kernel, words((static_cast<std::int64_t>(n) + 1) * width), 0));
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    const hex_hexahedron &h = mesh->hexahedra[i];
    if (h.subdomain < 2 || h.subdomain > top) continue;
    double c[3] = {0, 0, 0};
    for (const hex_vertex *v : h.v) hex_vec_add(hex_xyz(v), c);
    hex_vec_scale(c, 1.0 / 8);
    for (const hex_vertex *v : h.v)
      for (const hex_triangle_node *node = v->octant_triangles; node; node = node->next) {
        const hex_triangle *t = node->triangle;
        const std::int32_t e = t->index >= 1 && t->index <= nt ? seeded[t->index] : 0;
        if (e == 0) continue;
        double g[3] = {0, 0, 0}, d[3];
        for (const hex_vertex *w : t->v) hex_vec_add(hex_xyz(w), g);
        hex_vec_scale(g, 1.0 / 3);
        hex_vec_sub_points(c, g, d);
        // The recovery's side: orientation 1 against the kernel's normal.
        const double along = hex_vec_dot(d, t->normal) * (seeds[3 * e + 1] == 1 ? -1 : 1);
        if (along > 0) votes[e * width + h.subdomain] += 1;
      }
  }
  // A record names the piece on its side of its seed triangle: the one
  // the boundary faces nearest the sides joined with that side belong to
  // (hex_triangle_side_regions), so that a seed at the rim of a solid
  // filling another's cavity exactly, where the outer solid's hexahedra
  // beside the wall's plane vote as often as the nested one's, names the
  // nested solid; else the piece with the most votes. Kept.
  auto *side = static_cast<std::int32_t *>(hex_alloc(kernel, words(2 * (static_cast<std::int64_t>(nt) + 1)), 0));
  hex_triangle_side_regions(kernel, mesh, surface, side);
  for (std::int32_t e = 1; e <= n; ++e) {
    const std::int32_t seed = seeds[3 * e];
    // Side 1 is against the kernel's normal: along the corners' own.
    const std::int32_t behind = seed >= 1 && seed <= nt ? side[2 * seed + (seeds[3 * e + 1] == 1 ? 1 : 0)] : 0;
    if (behind >= 2 && behind <= top) {
      named[behind] = 1;
      continue;
    }
    std::int32_t best = 0;
    for (std::int32_t p = 2; p <= top; ++p)
      if (votes[e * width + p] > (best ? votes[e * width + best] : 0)) best = p;
    if (best) named[best] = 1;
  }
  // The samples: every so many of each piece's hexahedra away from the
  // surface (all of them where none is).
  std::vector<int> count;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    const hex_hexahedron &h = mesh->hexahedra[i];
    const std::int32_t p = h.subdomain;
    if (p < 2 || p > top || (inner[p] > 0 && !away(h))) continue;
    const std::int32_t stride = inner[p] / kSamples + 1;
    if (seen[p]++ % stride != 0) continue;
    qv::vec3 c;
    for (const hex_vertex *v : h.v) c += qv::vec3::of(hex_xyz(v));
    const int k = rays.outside(c * (1.0 / 8), count);
    if (k >= 0) (k == 1 ? hollow : solid)[p] += 1;
  }
  const auto hollow_piece = [&](std::int32_t p) {
    return hollow[p] > solid[p] || (layer_of[p] >= 3 && !qv::region_is_solid(layer_of[p] - 1));
  };
  const auto cavity = [&](std::int32_t p) { return !named[p] && hollow_piece(p); };
  rays.named_cavity.assign(static_cast<std::size_t>(top) + 1, 0);
  // Its samples count only away from the wall: a thin solid's hexahedra
  // astride it wind zero times as often as not.
  for (std::int32_t p = 2; p <= top; ++p)
    rays.named_cavity[static_cast<std::size_t>(p)] =
        named[p] && (inner[p] > 0 ? hollow_piece(p) : layer_of[p] >= 3 && !qv::region_is_solid(layer_of[p] - 1));
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    if (h.subdomain >= 2 && h.subdomain <= top && cavity(h.subdomain)) h.subdomain = 1;
  }
  hex_free(kernel, side);
  hex_free(kernel, votes);
  hex_free(kernel, seeded);
  hex_free(kernel, layer_of);
}

struct outside_centres {
  hex_mesh *mesh;
  const surface_rays *rays;
  double touching;  // a distance at which a point lies on the surface
};

// Whether p lies on a triangle of the octants of h's corners, an edge or
// a vertex of it included (where a ray's count sees no crossing).
bool on_surface(const hex_hexahedron &h, const qv::vec3 &p, double touching) {
  const double at[3] = {p.x, p.y, p.z};
  for (const hex_vertex *v : h.v)
    for (const hex_triangle_node *n = v->octant_triangles; n; n = n->next)
      if (hex_point_triangle_distance(at, *n->triangle) <= touching) return true;
  return false;
}

// A hexahedron whose centre lies on the surface, with corners in two
// solids that share no face, is the outside's when more of its corners
// lie outside than in either: the octree's grid runs through an edge
// where two solids touch (the hexahedron round it has two corners in
// each solid and four outside) or a point (one, one and six). Given to a
// solid, it was fitted across the other solid and the outside's wedges
// (two unit cubes along an edge at 5:5: 81 hexahedra outside both, 16 of
// one cube in the other, exit 0). Across a face two solids share, or the
// face of one, it keeps its colour.
bool corners_mostly_outside(const hex_hexahedron &h, const surface_rays &rays) {
  std::int64_t space[8];
  int outside = 0;
  for (int c = 0; c < 8; ++c) {
    space[c] = rays.space(qv::vec3::of(hex_xyz(h.v[c])));
    outside += space[c] == surface_rays::kOutside;
  }
  std::int64_t one = -1;
  bool apart = false;
  for (int c = 0; c < 8; ++c) {
    if (space[c] < 0) continue;
    int same = 0;
    for (int d = 0; d < 8; ++d) same += space[d] == space[c];
    if (same >= outside) return false;
    if (one < 0) one = space[c];
    else if (space[c] != one && !rays.spaces.share_a_face(one, space[c])) apart = true;
  }
  return apart;
}

void drop_outside_centres_body(int first, int last, int, void *user) {
  const auto *o = static_cast<const outside_centres *>(user);
  const surface_rays &rays = *o->rays;
  std::vector<int> count(static_cast<std::size_t>(rays.pieces) + 1), again(count.size());
  for (std::int32_t i = first; i <= last; ++i) {
    hex_hexahedron &h = o->mesh->hexahedra[i];
    if (h.subdomain < 2) continue;
    const auto p = static_cast<std::size_t>(h.subdomain);
    if (p < rays.named_cavity.size() && rays.named_cavity[p]) continue;
    bool band = true;
    qv::vec3 c;
    for (const hex_vertex *v : h.v) {
      band = band && v->octant_triangles != nullptr;
      c += qv::vec3::of(hex_xyz(v));
    }
    if (!band) continue;
    c = c * (1.0 / 8);
    std::fill(count.begin(), count.end(), 0);
    if (on_surface(h, c, o->touching) && corners_mostly_outside(h, rays)) {
      h.subdomain = 1;
      continue;
    }
    if (!rays.along[0].count(rays.piece, c, count) ||
        std::any_of(count.begin(), count.end(), [](int k) { return k != 0; }))
      continue;
    // Outside by the first ray: the second must agree (a ray that grazes
    // an edge counts a crossing twice or not at all).
    std::fill(again.begin(), again.end(), 0);
    if (rays.along[1].count(rays.piece, c, again) &&
        std::all_of(again.begin(), again.end(), [](int k) { return k == 0; }))
      h.subdomain = 1;
  }
}

void number_by_mode(hex_kernel *kernel, hex_mesh *mesh, hex_queue &q, hex_queue &pieces,
                    const hex_scratch<std::int32_t> &starts, int layers, surface_rays *rays) {
  const int mode = kernel->subdomains_mode;
  if (mode == 4) {
    number_components(kernel, mesh, q, pieces, starts, layers);
    if (rays) drop_unnamed_cavities(kernel, mesh, *rays);
    return;
  }
  numbering n{mesh, kernel, mode};
  hex_parallel_items(kernel, mesh->hexahedron_count, number_by_layer_body, &n);
  // Mode 3 counts its layers, so that the later uses of the count (the
  // cartesian check, the triangle-only outside) see a number.
  if (mode == 1 || mode == 2) mesh->coloured_subdomain_count = 2;
  else if (mode == 3) mesh->coloured_subdomain_count = layers;
}

// Triangle-only output keeps the outside under a number of its own.
void renumber_outside(hex_mesh *mesh) {
  const std::int32_t number = ++mesh->coloured_subdomain_count;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    if (h.subdomain != 1) continue;
    h.subdomain = number;
    if (h.boundary_faces) h.boundary_faces->face = -1;
    for (int k = 0; k < 6; ++k)
      if (!h.neighbour[k])
        for (int j = 0; j < 4; ++j) h.v[kHexFaceCorners[k][j]]->kind = 0;
  }
}

// An empty result says why: triangle sides without a neighbour make the
// surface open (or not manifold); a closed surface left empty has parts
// thinner than the hexahedra, which only finer octree levels can catch:
// the level its thinnest part needs is said when it lies beyond max_level.
// The thin thing may be outside the part: a slot narrower than the
// hexahedra, which bridge it; or the hexahedra may be coarser than the
// whole part, when a size larger than it set the levels.
[[noreturn]] void refuse_empty(hex_kernel *kernel, hex_mesh *mesh) {
  std::int64_t free_sides = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (std::int32_t i = 1; i <= mesh->vertex_count; ++i)
      for (hex_triangle_node *n = mesh->vertices[i].octant_triangles; n; n = n->next) {
        hex_triangle *t = n->triangle;
        if (pass == 1) {
          t->visited = 0;
        } else if (!t->visited) {
          t->visited = 1;
          for (const hex_triangle *across : t->neighbour) free_sides += across == nullptr;
        }
      }
  for (std::int64_t &v : kernel->error_int) v = 0;
  for (double &v : kernel->error_real) v = 0;
  kernel->error_int[0] = free_sides;
  // The level reached, past max_level where thin parts were refined.
  const int reached = kernel->memory_stop_level > 0 ? kernel->memory_stop_level
                                                     : std::max(kernel->max_level, kernel->thin_refined_level);
  kernel->error_int[1] = reached;
  kernel->error_int[2] = kernel->thin_part_level;
  kernel->error_real[0] = kernel->thin_part_width;
  kernel->error_real[1] = kernel->cells_across_thickness;
  if (kernel->sized_by != 0 && kernel->max_size > kernel->part_diagonal) {
    kernel->error_int[5] = kernel->sized_by;
    kernel->error_int[6] = kernel->sized_relative;
    kernel->error_real[2] = kernel->sized_value;
    kernel->error_real[3] = kernel->part_diagonal;
    kernel->error_real[4] = kernel->max_size;
  } else if (kernel->memory_stop_level > 0 && kernel->thin_part_level > reached) {
    kernel->error_int[3] = static_cast<std::int64_t>(std::fmin(std::fmax(kernel->thin_level_bytes, 1.0), 9e18));
    kernel->error_int[4] = static_cast<std::int64_t>(std::fmin(kernel->octree_budget, 9e18));
    kernel->error_int[6] = 1;
  } else if (kernel->thin_gap_width > 0 && kernel->thin_gap_level > reached && kernel->thin_part_level <= reached) {
    kernel->error_int[7] = kernel->thin_gap_level;
    kernel->error_real[2] = kernel->thin_gap_width;
    // With the sizes setting the levels, the finest size is the parameter.
    if (kernel->sized_by != 0) kernel->error_real[5] = std::ldexp(kernel->octree_width, -kernel->thin_gap_level);
  }
  hex_fatal_error(kernel, -4005390);
  throw hex_stop{-4005390};  // not reached: the fatal exit never returns for this status
}

// Unlinks the outside, sets the balls and refuses a mesh that lost most
// of the surface's vertices.
void finish(hex_kernel *kernel, hex_mesh *mesh) {
  mesh->max_subdomain = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    if (h.subdomain == 1) {
      for (int k = 0; k < 6; ++k)
        if (hex_hexahedron *n = h.neighbour[k]) n->neighbour[h.neighbour_face[k]] = nullptr;
      continue;
    }
    if (h.subdomain > mesh->max_subdomain) mesh->max_subdomain = h.subdomain;
    for (hex_vertex *v : h.v) {
      v->ball = &h;
      if (v->octant_triangles && v->use_count == 0) v->use_count = 1;
    }
  }
  std::int64_t kept = 0, missed = 0;
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    hex_vertex &v = mesh->vertices[i];
    if (!v.octant_triangles) continue;
    if (v.use_count == 0) {
      ++missed;
    } else {
      ++kept;
      v.use_count = 0;
    }
  }
  if (kept < missed) refuse_empty(kernel, mesh);
}

}  // namespace

// The surface's pieces: triangles joined through their corners, so that
// solids meeting at an edge or a vertex make one closed piece (the
// neighbour links pair the triangles of such an edge arbitrarily, and a
// piece cut there is open: its crossings depend on the ray). By triangle,
// 0-based piece numbers; the count of pieces returned.
std::int32_t hex_surface_pieces(const hex_mesh *surface, std::vector<std::int32_t> &piece) {
  const std::int32_t n = surface->triangle_count;
  piece.resize(static_cast<std::size_t>(n) + 1);
  for (std::int32_t t = 0; t <= n; ++t) piece[static_cast<std::size_t>(t)] = t;
  std::vector<std::int32_t> first(static_cast<std::size_t>(surface->vertex_count) + 1, 0);
  for (std::int32_t t = 1; t <= n; ++t)
    for (const hex_vertex *v : surface->triangles[t].v) {
      const std::ptrdiff_t at = v - surface->vertices;
      if (at < 0 || at > surface->vertex_count) continue;
      std::int32_t &f = first[static_cast<std::size_t>(at)];
      if (f == 0) f = t;
      else qv::union_join(piece, f, t);
    }
  std::vector<std::int32_t> number(static_cast<std::size_t>(n) + 1, -1);
  std::int32_t pieces = 0;
  for (std::int32_t t = 1; t <= n; ++t) {
    std::int32_t &r = number[static_cast<std::size_t>(qv::union_root(piece, t))];
    if (r < 0) r = pieces++;
    piece[static_cast<std::size_t>(t)] = r;
  }
  piece[0] = 0;
  return pieces;
}

void hex_colour_subdomains(hex_kernel *kernel, hex_mesh *mesh) {
  hex_progress_set(kernel, 4, 1, 6);
  if (kernel->subdomains_mode == 3) check_fallback(kernel, mesh);
  hex_parallel_items(kernel, mesh->hexahedron_count, mark_walls_body, mesh);
  const std::uint64_t room = sizeof(hex_hexahedron *) * (static_cast<std::uint64_t>(mesh->hexahedron_count) + 1);
  hex_queue q{static_cast<hex_hexahedron **>(hex_alloc(kernel, room, 0)), 0, 0};
  hex_queue second{static_cast<hex_hexahedron **>(hex_alloc(kernel, room, 0)), 0, 0};
  if (kernel->fill_holes) hex_plug_holes(kernel, mesh, q);

  hex_scratch<std::int32_t> starts(kernel);
  const int layers = flood_layers(kernel, mesh, q, starts);
  hex_progress_set(kernel, 4, 2, 6);
  // With records naming several tags, rays across the surface judge the
  // unnamed pieces and the outside's wedges.
  surface_rays rays;
  bool seeded = kernel->subdomains_mode == 4 && kernel->seeded_surface;
  if (seeded && !rays.build(kernel, kernel->seeded_surface)) {
    seeded = false;
    hex_fatal_error(kernel, -4003000);
  }
  number_by_mode(kernel, mesh, q, second, starts, layers, seeded ? &rays : nullptr);
  hex_parallel_items(kernel, mesh->hexahedron_count, clear_flood_body, mesh);

  if (kernel->recover_sharp_angles) hex_recover_sharp_angles(kernel, mesh);
  hex_progress_set(kernel, 4, 3, 6);
  hex_filter_thin_subdomains(kernel, mesh, second.items, 1);
  hex_progress_set(kernel, 4, 4, 6);
  hex_filter_thin_subdomains(kernel, mesh, second.items, 2);
  hex_progress_set(kernel, 4, 5, 6);
  hex_filter_thin_subdomains(kernel, mesh, second.items, 1);
  if (seeded) {
    outside_centres o{mesh, &rays, 1e-9 * kernel->octree_width};
    hex_parallel_items(kernel, mesh->hexahedron_count, drop_outside_centres_body, &o);
  }
  if (kernel->subdomains_mode == 4) {
    hex_filter_pinched_edges_vertices(kernel, mesh, second.items);
  } else if (kernel->subdomains_mode >= 1 && kernel->subdomains_mode <= 3) {
    // The vertex stack needs room for every vertex.
    auto *vertices = static_cast<hex_vertex **>(
        hex_alloc(kernel, sizeof(hex_vertex *) * (static_cast<std::uint64_t>(mesh->vertex_count) + 1), 0));
    hex_filter_pinched_vertices(kernel, mesh, vertices);
    hex_free(kernel, vertices);
  }
  // Mode 4 numbers each component: a number's second piece is what the
  // filters cut off, not another solid of the same layer.
  if (kernel->subdomains_mode == 4) hex_filter_stray_pieces(kernel, mesh, second.items);
  hex_free(kernel, q.items);
  hex_free(kernel, second.items);
  hex_progress_set(kernel, 4, 6, 6);
  if (kernel->triangle_only) renumber_outside(mesh);
  finish(kernel, mesh);
}
