/*
 * Corrects subdomain numbers already given to the hexahedra: narrow gaps, layers one hexahedron
 * thick, elements without positive quality and small detached pieces receive another number. The
 * passes leave the connectivity alone and pass their results on through `subdomain`, so each sees
 * what earlier ones wrote. The thin and stray filters read a missing neighbour as subdomain 1. The
 * queue bit in `state` serves two different walks, and both leave it clear when they end. Two
 * filters borrow a stack from the caller, which needs room for one pointer per hexahedron.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/geometry/hex_proximity.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

constexpr std::uint16_t kThinGap = 0x01;   // state: crossed by a gap's segment
constexpr std::uint16_t kQueued = 0x08;    // state: on the stack, or met by a group walk
constexpr std::uint8_t kFinestCentre = 0x01;  // vertex mark: centre of a maximum-level octant
constexpr std::uint32_t kReleased = 0x40;  // flags: moved out by the invalid-element release

// A normal cluster: its representative and sum (6 doubles of a list).
constexpr int kClusterSize = 6;

// The subdomain a thin hexahedron takes in the given pass (its own when it
// is not thin): one whose two neighbours across some pair of opposite faces
// both lie in other subdomains.
std::int32_t thin_target(const hex_hexahedron *h, int pass) {
  // The first pair that changes the number decides. With 2 between 3 and 1, pass 1 gives 3 and the
  // other pass gives 1. With 2 between 1 and 1, pass 1 finds nothing larger and tries the next
  // pair.
  for (int pair = 0; pair < 3; ++pair) {
    const hex_hexahedron *n1 = h->neighbour[2 * pair], *n2 = h->neighbour[2 * pair + 1];
    const std::int32_t a = n1 ? n1->subdomain : 1, b = n2 ? n2->subdomain : 1, s = h->subdomain;
    if (s == a || s == b) continue;
    std::int32_t t = s;
    if (pass == 1) t = a > t ? a : t, t = b > t ? b : t;
    else t = a < t ? a : t, t = b < t ? b : t;
    if (t != s) return t;
  }
  return h->subdomain;
}

// Whether any hexahedron would change, found on the workers: when none
// would, the filter's walk changes nothing either.
struct thin_scan {
  hex_mesh *mesh;
  int pass;
  // One slot per worker, so no two workers write the same entry. Once its slot is set, a worker
  // skips the rest of its range.
  std::uint8_t found[kHexMaxThreads];
};

void thin_scan_body(int first, int last, int worker, void *user) {
  auto *s = static_cast<thin_scan *>(user);
  for (int i = first; i <= last && !s->found[worker]; ++i) {
    const hex_hexahedron *h = &s->mesh->hexahedra[i];
    s->found[worker] = thin_target(h, s->pass) != h->subdomain;
  }
}

}  // namespace

// Looks for two facing walls among the triangles listed at the hexahedron's corners. It clusters
// their normals, takes the two most opposed clusters and intersects both with a line through the
// hexahedron's centre. Returns 1 with the midpoint between the hits, the unit axis and the gap's
// width; on 0 the outputs are untouched.
int hex_thin_gap_axis(hex_hexahedron *h, double point_and_axis[6], double *width, double tolerance,
                      hex_scratch<double> &clusters) {
  // The triangles' working `patch` holds 1 + the cluster of their last
  // visit, cleared on return.
  clusters.count = 0;
  auto representative = [&](std::int32_t c) { return &clusters.items[kClusterSize * c]; };
  for (hex_vertex *v : h->v)
    for (hex_triangle_node *n = v->octant_triangles; n; n = n->next) {
      const double *normal = n->triangle->normal;
      // A normal joins the first cluster within about 31 degrees (cosine above 0.86). A triangle
      // listed at several corners is added at each of them and so weighs more.
      const std::int32_t count = clusters.count / kClusterSize;
      std::int32_t c = 0;
      while (c < count && hex_vec_dot(representative(c), normal) <= 0.86) ++c;
      if (c == count) {
        // A new cluster starts with the normal as both its representative and its sum.
        for (int twice = 0; twice < 2; ++twice)
          for (int a = 0; a < 3; ++a) clusters.push(normal[a]);
      } else {
        double *rep = representative(c), *sum = rep + 3;
        // The sum stays unnormalized so that every added normal counts alike; the representative
        // is its unit vector and shifts as normals join.
        hex_vec_add(normal, sum);
        hex_vec_copy(sum, rep);
        hex_vec_normalize(rep);
      }
      n->triangle->patch = c + 1;
    }
  auto clear = [&] {
    for (hex_vertex *v : h->v)
      for (hex_triangle_node *n = v->octant_triangles; n; n = n->next) n->triangle->patch = 0;
  };
  const std::int32_t count = clusters.count / kClusterSize;
  // Above any dot product of unit vectors, so the first pair is taken whatever its angle.
  double lowest = 2.0;
  std::int32_t ci = -1, cj = -1;
  for (std::int32_t i = 0; i < count; ++i)
    for (std::int32_t j = i + 1; j < count; ++j) {
      const double d = hex_vec_dot(representative(i), representative(j));
      if (d < lowest) lowest = d, ci = i, cj = j;
    }
  // The two normals must open by at least 120 degrees. Their difference then has a length of at
  // least the square root of 3, so normalizing it below cannot meet a zero vector.
  if (count < 2 || lowest > -0.5) {
    clear();
    return 0;
  }
  hex_line line;
  hex_vec_sub_points(representative(ci), representative(cj), line.direction);
  hex_vec_normalize(line.direction);
  const double *corners[8];
  for (int c = 0; c < 8; ++c) corners[c] = hex_xyz(h->v[c]);
  hex_points_centroid(8, corners, line.point);
  double hits[2][3];
  bool hit[2] = {false, false};
  for (hex_vertex *v : h->v)
    for (hex_triangle_node *n = v->octant_triangles; n; n = n->next) {
      const hex_triangle &t = *n->triangle;
      // Triangles outside the two chosen clusters are ignored. When several of one cluster are
      // hit, the last hit is the one kept.
      const int group = t.patch == ci + 1 ? 0 : t.patch == cj + 1 ? 1 : -1;
      if (group < 0) continue;
      hex_line plane;
      hex_vec_copy(hex_xyz(t.v[0]), plane.point);
      hex_vec_copy(t.normal, plane.direction);
      double p[3];
      hex_line_plane_intersection(line, plane, p);
      if (!hex_point_near_triangle(t, p, tolerance)) continue;
      hex_vec_copy(p, hits[group]);
      hit[group] = true;
    }
  // The loop above was the last reader of `patch`, and both returns below need it cleared.
  clear();
  if (!hit[0] || !hit[1]) return 0;
  // Hits at heights 1 and 3 on a vertical axis give a midpoint at height 2 and a width of 2.
  hex_vec_lincomb(hits[0], hits[1], point_and_axis, 0.5, 0.5);
  hex_vec_copy(line.direction, point_and_axis + 3);
  *width = hex_vec_distance(hits[0], hits[1]);
  return 1;
}

// Works in two stages: it flags the hexahedra near a short segment laid across each gap, then
// renumbers each connected group of flagged ones from its surroundings.
void hex_recover_sharp_angles(hex_kernel *kernel, hex_mesh *mesh) {
  // Half the segment's length: with `min_size` 1 it reaches 0.6 to either side of the gap's
  // midpoint, 1.2 in all.
  const double d = 0.6 * kernel->min_size;
  hex_scratch<hex_hexahedron *> ball(kernel);
  hex_scratch<double> clusters(kernel);
  hex_vertex ends[2] = {};
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    bool finest = false;
    for (const hex_vertex *v : h->v) finest = finest || (v->mark & kFinestCentre);
    if (!finest) continue;
    double gap[6], width = 0;
    // Gaps narrower than `min_size` are passed over; one of exactly that width is handled.
    if (!hex_thin_gap_axis(h, gap, &width, mesh->tolerance, clusters) || kernel->min_size > width) continue;
    hex_vec_lincomb(gap, gap + 3, hex_xyz(&ends[0]), 1.0, d);
    hex_vec_lincomb(gap, gap + 3, hex_xyz(&ends[1]), 1.0, -d);
    hex_segment segment{&ends[0], &ends[1], {gap[3], gap[4], gap[5]}};
    // The segment can reach beyond this hexahedron, so everything around its eight corners is
    // tested. Meeting a hexahedron twice only sets the same bit again.
    for (hex_vertex *v : h->v) {
      hex_vertex_ball(v, ball);
      for (std::int32_t b = 0; b < ball.count; ++b)
        if (hex_hexahedron_segment_near(segment, ball[b]->v, mesh->tolerance)) ball[b]->state |= kThinGap;
    }
  }

  // Each face-connected group of flagged hexahedra takes the number its
  // unflagged neighbours touch least often.
  auto *list = static_cast<hex_hexahedron **>(
      hex_alloc(kernel, sizeof(hex_hexahedron *) * (static_cast<std::uint64_t>(mesh->hexahedron_count) + 1), 0));
  hex_scratch<std::int32_t> votes(kernel);  // (number, votes) pairs, in the order first seen
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    if (!(h->state & kThinGap) || (h->state & kQueued)) continue;
    h->state |= kQueued;
    // `list` is refilled from 0 for each group and serves as its queue. The queue bit admits a
    // hexahedron once, so the list cannot outgrow the mesh.
    std::int32_t n = 0;
    list[n++] = h;
    votes.count = 0;
    for (std::int32_t r = 0; r < n; ++r)
      for (hex_hexahedron *g : list[r]->neighbour) {
        if (!g) continue;
        // Flagged neighbours join the group instead of voting. Voters are therefore never
        // renumbered in this loop, and the order of the groups does not affect the result.
        if (g->state & kThinGap) {
          if (!(g->state & kQueued)) g->state |= kQueued, list[n++] = g;
          continue;
        }
        std::int32_t at = 0;
        while (at < votes.count && votes[at] != g->subdomain) at += 2;
        if (at == votes.count) votes.push(g->subdomain), votes.push(0);
        // Votes count shared faces, so a neighbour touching two hexahedra of the group votes
        // twice.
        ++votes[at + 1];
      }
    // A group with no unflagged neighbour keeps its numbers.
    if (votes.count == 0) continue;
    std::int32_t chosen = 0;
    // The fewest votes win and the first seen keeps a tie: 5 votes for 1 and 2 votes for 3 choose
    // 3.
    for (std::int32_t at = 2; at < votes.count; at += 2)
      if (votes[at + 1] < votes[chosen + 1]) chosen = at;
    for (std::int32_t r = 0; r < n; ++r) list[r]->subdomain = votes[chosen];
  }
  // The bits had to stay until all groups were done, or a group would be started again from its
  // next member. The thin filter relies on finding the queue bit clear.
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i)
    mesh->hexahedra[i].state &= static_cast<std::uint16_t>(~(kThinGap | kQueued));
  hex_free(kernel, list);
}

// Pass 1 only raises numbers and any other pass only lowers them, each time to a number already in
// use or to 1, so the walk must end. The result counts changes, so a hexahedron changed twice
// counts twice.
std::int64_t hex_filter_thin_subdomains(hex_kernel *kernel, hex_mesh *mesh, hex_hexahedron **stack, int pass) {
  std::int64_t top = 0, changes = 0;
  thin_scan scan{mesh, pass, {}};
  hex_parallel_items(kernel, mesh->hexahedron_count, thin_scan_body, &scan);
  bool any = false;
  for (std::uint8_t f : scan.found) any = any || f;
  for (std::int32_t i = 1; any && i <= mesh->hexahedron_count; ++i) {
    // All hexahedra start on the stack. The bit keeps each on it at most once, which bounds `top`
    // by the hexahedron count.
    hex_hexahedron *h = &mesh->hexahedra[i];
    h->state |= kQueued;
    stack[top++] = h;
  }
  while (top > 0) {
    hex_hexahedron *h = stack[--top];
    // Cleared on leaving the stack, so that a later change next door can queue the hexahedron
    // again.
    h->state &= static_cast<std::uint16_t>(~kQueued);
    const std::int32_t t = thin_target(h, pass);
    if (t == h->subdomain) continue;
    h->subdomain = t;
    ++changes;
    // Whether a neighbour is thin depends on the number just changed, so it has to be judged
    // again.
    for (hex_hexahedron *n : h->neighbour)
      if (n && !(n->state & kQueued)) n->state |= kQueued, stack[top++] = n;
  }
  if (kernel->verbose >= 2)
    hex_sendf(kernel->sink, 0,
              pass == 1 ? " Filter thin sub-domains pass max  : %12lld refs changed\n"
                        : " Filter thin sub-domains pass min  : %12lld refs changed\n",
              static_cast<long long>(changes));
  return changes;
}

// Moves hexahedra of zero or negative quality to subdomain 1. A corner is open when some
// hexahedron around it has a face with no neighbour or with one of another subdomain; the whole
// ball of an open corner moves too. With no open corner, only the hexahedron itself moves.
std::int64_t hex_release_invalid_hexahedra(hex_kernel *kernel, hex_mesh *mesh) {
  hex_scratch<hex_hexahedron *> ball(kernel);
  std::int64_t moved = 0;
  auto release = [&](hex_hexahedron *h) {
    // A hexahedron already in 1 still gets the flag but is not counted.
    if (h->subdomain != 1) ++moved;
    h->flags |= kReleased;
    h->subdomain = 1;
  };
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    // Moves made earlier in this loop are visible here: a bad hexahedron that went with another's
    // ball is skipped.
    if (h->quality > 0 || h->subdomain == 1) continue;
    // The balls are judged with the numbers before any move.
    bool open[8] = {};
    for (int c = 0; c < 8; ++c) {
      hex_vertex_ball(h->v[c], ball);
      for (std::int32_t b = 0; b < ball.count && !open[c]; ++b)
        for (const hex_hexahedron *n : ball[b]->neighbour)
          if (!n || n->subdomain != ball[b]->subdomain) {
            open[c] = true;
            break;
          }
    }
    // This has to follow the tests above: once the hexahedron is in 1, its neighbours of the old
    // number would make its corners look open.
    release(h);
    for (int c = 0; c < 8; ++c) {
      if (!open[c]) continue;
      hex_vertex_ball(h->v[c], ball);
      for (std::int32_t b = 0; b < ball.count; ++b) release(ball[b]);
    }
  }
  return moved;
}

// Splits the subdomains from 2 up into face-connected pieces, finds the largest size for each
// number, then renumbers the strays. A piece moves only if all its corners lie in crossed octants
// and it is smaller than the largest of its number; pieces that tie for largest all stay.
std::int64_t hex_filter_stray_pieces(hex_kernel *kernel, hex_mesh *mesh, hex_hexahedron **stack) {
  const std::int32_t nh = mesh->hexahedron_count;
  // By hexahedron its piece (from 1; 0 none); by piece its number, its
  // first hexahedron in `order` (the pieces' hexahedra one after another),
  // and whether every corner of it lies in an octant the surface crosses.
  std::vector<std::int32_t> piece(static_cast<std::size_t>(nh) + 1, 0), number(1, 0), first(1, 0), order;
  std::vector<std::uint8_t> band(1, 0);
  order.reserve(static_cast<std::size_t>(nh));
  const auto index = [&](const hex_hexahedron *h) { return static_cast<std::size_t>(h - mesh->hexahedra); };
  for (std::int32_t i = 1; i <= nh; ++i) {
    hex_hexahedron *seed = &mesh->hexahedra[i];
    if (seed->subdomain < 2 || piece[static_cast<std::size_t>(i)] != 0) continue;
    const auto p = static_cast<std::int32_t>(number.size());
    number.push_back(seed->subdomain);
    first.push_back(static_cast<std::int32_t>(order.size()));
    bool within = true;
    std::int32_t count = 0;
    piece[static_cast<std::size_t>(i)] = p;
    stack[count++] = seed;
    // The caller's stack is read from the front as a queue, and `piece` is set on entry so that no
    // hexahedron enters twice.
    for (std::int32_t r = 0; r < count; ++r) {
      const hex_hexahedron *h = stack[r];
      order.push_back(static_cast<std::int32_t>(index(h)));
      for (const hex_vertex *v : h->v) within = within && v->octant_triangles != nullptr;
      for (hex_hexahedron *n : h->neighbour)
        if (n && n->subdomain == seed->subdomain && piece[index(n)] == 0) piece[index(n)] = p, stack[count++] = n;
    }
    band.push_back(within ? 1 : 0);
  }
  // A closing offset lets the last piece be measured like the others: starts 0 and 50 closed by 53
  // give sizes 50 and 3.
  first.push_back(static_cast<std::int32_t>(order.size()));
  const auto size = [&](std::size_t p) { return first[p + 1] - first[p]; };
  // By number, its largest piece's size.
  std::int32_t top = 0;
  for (const std::int32_t s : number) top = std::max(top, s);
  std::vector<std::int32_t> largest(static_cast<std::size_t>(top) + 1, 0);
  for (std::size_t p = 1; p < number.size(); ++p)
    largest[static_cast<std::size_t>(number[p])] = std::max(largest[static_cast<std::size_t>(number[p])], size(p));
  // Each stray piece takes the number most of its faces' neighbours hold
  // (the outside across a face without one), the lowest on a tie.
  std::vector<std::int32_t> votes(static_cast<std::size_t>(top) + 1, 0);
  // Pieces are treated in turn on current numbers, so one moved earlier votes with its new number,
  // while the sizes remain those found before any move.
  std::int64_t changes = 0;
  for (std::size_t p = 1; p < number.size(); ++p) {
    if (!band[p] || size(p) >= largest[static_cast<std::size_t>(number[p])]) continue;
    for (std::int32_t k = first[p]; k < first[p + 1]; ++k)
      for (const hex_hexahedron *n : mesh->hexahedra[order[static_cast<std::size_t>(k)]].neighbour) {
        const std::int32_t s = n ? n->subdomain : 1;
        if (s != number[p] && s >= 1) ++votes[static_cast<std::size_t>(s)];
      }
    // The choice and the clearing walk the same neighbours, not every number.
    std::int32_t chosen = 1;
    const auto pick = [&](std::int32_t s) {
      const auto v = votes[static_cast<std::size_t>(s)], c = votes[static_cast<std::size_t>(chosen)];
      // With 4 votes each for 1 and 3, 1 is chosen. It is also the result when nobody voted.
      if (v > c || (v == c && s < chosen)) chosen = s;
    };
    for (std::int32_t k = first[p]; k < first[p + 1]; ++k)
      for (const hex_hexahedron *n : mesh->hexahedra[order[static_cast<std::size_t>(k)]].neighbour)
        if (const std::int32_t s = n ? n->subdomain : 1; s != number[p] && s >= 1) pick(s);
    // Zeroes the entries this piece used, since the next piece counts in the same table.
    for (std::int32_t k = first[p]; k < first[p + 1]; ++k)
      for (const hex_hexahedron *n : mesh->hexahedra[order[static_cast<std::size_t>(k)]].neighbour)
        votes[static_cast<std::size_t>(n && n->subdomain >= 1 ? n->subdomain : 1)] = 0;
    for (std::int32_t k = first[p]; k < first[p + 1]; ++k)
      mesh->hexahedra[order[static_cast<std::size_t>(k)]].subdomain = chosen, ++changes;
  }
  if (kernel->verbose >= 2)
    hex_sendf(kernel->sink, 0, " Filter stray pieces               : %12lld refs changed\n",
              static_cast<long long>(changes));
  return changes;
}
