/*
 * Renumbers hexahedra until the pinches found round interface edges and vertices are gone or can
 * no longer be changed; no vertex moves and no connectivity is altered. Two filters do this, each
 * driven by a caller's stack that is filled from the interfaces and refilled round each change.
 * The first pops hexahedra, tests their edges and corners, and gives the whole ball of one corner
 * the smallest number nearby. The second pops vertices, splits the ball into face-connected groups
 * and gives one small group the largest other number there. Both rely on mark bits that must be
 * clear on entry and are cleared again before returning.
 */
#include <cstdint>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

// A subdomain touching itself along an edge or at a vertex only (a pinch)
// cannot be meshed with valid hexahedra there: the ball round the pinch
// changes number.

namespace {

// Queue and walk use separate bits because a walk may meet hexahedra still waiting on the stack.
constexpr std::uint16_t kQueued = 0x08;     // hexahedron state: on the stack
constexpr std::uint16_t kVisited = 0x20;    // hexahedron state: met by a group walk
constexpr std::uint32_t kWalkMark = 0x20;   // hexahedron flags: met by a group walk
constexpr std::uint32_t kChanged = 0x40;    // hexahedron flags: changed once by the vertex filter
constexpr std::uint8_t kInterface = 0x02;   // vertex mark: on a subdomain interface
constexpr std::uint8_t kVertexQueued = 0x08;  // vertex mark: on the stack

// A missing neighbour counts as an interface too, so faces on the octree boundary are included.
bool on_interface(const hex_hexahedron *h, int k) {
  const hex_hexahedron *n = h->neighbour[k];
  return !n || n->subdomain != h->subdomain;
}

void mark_interface_faces(hex_hexahedron *h) {
  for (int k = 0; k < 6; ++k)
    if (on_interface(h, k))
      for (int j = 0; j < 4; ++j) h->v[kHexFaceCorners[k][j]]->mark |= kInterface;
}

// Groups of the edge shell (same number, joined through the edge's faces):
// true when two groups of one number exist, one of them not an outside
// group reaching the octree boundary.
bool edge_pinched(hex_hexahedron *h, int edge, hex_scratch<hex_hexahedron *> &shell,
                  hex_scratch<hex_hexahedron *> &walk, hex_scratch<std::int32_t> &groups) {
  const hex_vertex *a = h->v[kHexEdgeCorners[edge][0]], *b = h->v[kHexEdgeCorners[edge][1]];
  hex_edge_shell(h, edge, shell, nullptr, false);
  // The second value of a pair is set only for groups numbered 1, so groups of other numbers count
  // as not touching.
  groups.count = 0;  // (number, touches) pairs
  walk.count = 0;
  for (std::int32_t s = 0; s < shell.count; ++s) {
    hex_hexahedron *seed = shell[s];
    if (seed->state & kVisited) continue;
    seed->state |= kVisited;
    // The groups follow one another in the same list; this one starts here, and the loop runs on
    // while the list grows.
    const std::int32_t from = walk.count;
    walk.push(seed);
    bool touches = false;
    for (std::int32_t r = from; r < walk.count; ++r) {
      hex_hexahedron *m = walk[r];
      const int e = hex_local_edge(m, a, b);
      for (int f : kHexEdgeFaces[e]) {
        hex_hexahedron *n = m->neighbour[f];
        if (!n) {
          touches = touches || seed->subdomain == 1;
          continue;
        }
        if (n->subdomain == seed->subdomain && !(n->state & kVisited)) n->state |= kVisited, walk.push(n);
      }
    }
    groups.push(seed->subdomain);
    groups.push(touches);
  }
  // Unmarking waits until every group is done: the marks are what stops a later shell member from
  // starting a group already walked.
  for (std::int32_t r = 0; r < walk.count; ++r) walk[r]->state &= static_cast<std::uint16_t>(~kVisited);
  const std::int32_t n = groups.count / 2;
  // Round a closed edge a repeated number needs at least four groups, as in 2 3 2 3; in a shell
  // cut by the octree boundary three will do. There 2 3 2 is pinched, while 1 3 1 is not, since
  // both outside groups reach the boundary.
  if (n <= 2) return false;
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = i + 1; j < n; ++j)
      if (groups[2 * i] == groups[2 * j] && (!groups[2 * i + 1] || !groups[2 * j + 1])) return true;
  return false;
}

// Walks from `start` through the faces at v over hexahedra accepted by
// `in_walk`; returns how many it reached; `other` gets the last unvisited
// neighbour met that the walk refused.
template <class Accept>
std::int32_t walk_at_vertex(hex_vertex *v, hex_hexahedron *start, Accept in_walk, hex_scratch<hex_hexahedron *> &walk,
                            hex_hexahedron **other) {
  walk.count = 0;
  start->state |= kVisited;
  walk.push(start);
  for (std::int32_t r = 0; r < walk.count; ++r) {
    hex_hexahedron *m = walk[r];
    for (int f : kHexCornerFaces[hex_local_corner(m, v)]) {
      hex_hexahedron *n = m->neighbour[f];
      if (!n || (n->state & kVisited)) continue;
      if (in_walk(n)) {
        n->state |= kVisited;
        walk.push(n);
      } else if (other) {
        *other = n;
      }
    }
  }
  // The next walk at this vertex needs clean marks, so they are removed before the count is
  // returned.
  for (std::int32_t r = 0; r < walk.count; ++r) walk[r]->state &= static_cast<std::uint16_t>(~kVisited);
  return walk.count;
}

bool vertex_pinched(hex_vertex *v, hex_scratch<hex_hexahedron *> &ball, hex_scratch<hex_hexahedron *> &walk) {
  hex_vertex_ball(v, ball);
  bool several = false;
  // A ball of a single number has no interface to pinch, which spares the walks below.
  for (std::int32_t b = 1; b < ball.count && !several; ++b) several = ball[b]->subdomain != ball[0]->subdomain;
  if (!several) return false;
  for (std::int32_t b = 0; b < ball.count; ++b) {
    const std::int32_t number = ball[b]->subdomain;
    bool first = true;
    // Each number is tested once, at its first place in the ball.
    for (std::int32_t c = 0; c < b && first; ++c) first = ball[c]->subdomain != number;
    if (!first) continue;
    std::int32_t members = 0;
    for (std::int32_t c = 0; c < ball.count; ++c) members += ball[c]->subdomain == number;
    hex_hexahedron *other = nullptr;
    // Fewer reached than counted means the number falls into parts not joined by faces at v. With
    // two hexahedra of number 5 at opposite corners of a ball of eight, the walk reaches 1 of 2.
    // This call also sets the start of the next walk, so it must run first.
    if (walk_at_vertex(v, ball[b], [number](const hex_hexahedron *n) { return n->subdomain == number; }, walk, &other) <
        members)
      return true;
    // The rest of the ball, whatever its numbers, must hang together as well. This finds a number
    // that is itself connected but separates the others.
    if (other && walk_at_vertex(v, other, [number](const hex_hexahedron *n) { return n->subdomain != number; }, walk,
                                nullptr) < ball.count - members)
      return true;
  }
  return false;
}

void pinch_message(hex_kernel *kernel, std::int64_t changes) {
  if (kernel->verbose >= 2)
    hex_sendf(kernel->sink, 0, " Filter pinched edges and vertices : %12lld refs changed\n",
              static_cast<long long>(changes));
}

}  // namespace

void hex_filter_pinched_edges_vertices(hex_kernel *kernel, hex_mesh *mesh, hex_hexahedron **stack) {
  // The queued bit keeps a hexahedron from being on the stack twice, so one slot per hexahedron is
  // enough.
  std::int64_t top = 0, changes = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    if (h->subdomain == 1) continue;
    h->state |= kQueued;
    stack[top++] = h;
    mark_interface_faces(h);
  }
  hex_scratch<hex_hexahedron *> shell(kernel), walk(kernel), ball(kernel), around(kernel);
  hex_scratch<std::int32_t> groups(kernel);
  while (top > 0) {
    hex_hexahedron *h = stack[--top];
    // Cleared on popping, so that a later change nearby can queue the hexahedron again.
    h->state &= static_cast<std::uint16_t>(~kQueued);
    bool conflict[8] = {};
    bool any = false;
    for (int e = 0; e < 12; ++e) {
      const int c0 = kHexEdgeCorners[e][0], c1 = kHexEdgeCorners[e][1];
      // The marks only narrow the search: they are not removed while the loop runs, so a marked
      // vertex may have left the interface, and the full tests decide.
      if (!(h->v[c0]->mark & kInterface) || !(h->v[c1]->mark & kInterface)) continue;
      if (edge_pinched(h, e, shell, walk, groups)) conflict[c0] = conflict[c1] = any = true;
    }
    for (int c = 0; c < 8; ++c)
      if ((h->v[c]->mark & kInterface) && vertex_pinched(h->v[c], ball, walk)) conflict[c] = any = true;
    if (!any) continue;

    // The minimum covers the balls of all eight corners, so it may come from a hexahedron that
    // does not touch the chosen corner. No number in the chosen ball is below it, hence every
    // change lowers a number and the loop must end.
    std::int32_t smallest = h->subdomain;
    for (hex_vertex *v : h->v) {
      hex_vertex_ball(v, ball);
      for (std::int32_t b = 0; b < ball.count; ++b)
        if (ball[b]->subdomain < smallest) smallest = ball[b]->subdomain;
    }
    int chosen = -1;
    std::int32_t fewest = 0;
    for (int c = 0; c < 8; ++c) {
      if (!conflict[c]) continue;
      hex_vertex_ball(h->v[c], ball);
      std::int32_t others = 0;
      for (std::int32_t b = 0; b < ball.count; ++b) others += ball[b]->subdomain != smallest;
      // The conflicting corner needing the fewest changes wins, the first one on a tie: with 5 and
      // 3 hexahedra to renumber, the second is taken.
      if (others >= 1 && (chosen < 0 || others < fewest)) chosen = c, fewest = others;
    }
    if (chosen < 0) continue;
    hex_vertex_ball(h->v[chosen], ball);
    for (std::int32_t b = 0; b < ball.count; ++b) {
      hex_hexahedron *g = ball[b];
      if (g->subdomain == smallest) continue;
      g->subdomain = smallest;
      ++changes;
      for (hex_vertex *v : g->v) {
        // A second list is needed here, as the chosen ball is still being run through.
        hex_vertex_ball(v, around);
        for (std::int32_t a = 0; a < around.count; ++a) {
          hex_hexahedron *n = around[a];
          // The popped hexahedron can come back this way too, so its remaining conflicts are
          // tested again. Outside hexahedra are not queued; the vertex test run from a neighbour
          // covers their number as well.
          if (n->subdomain != 1 && !(n->state & kQueued)) n->state |= kQueued, stack[top++] = n;
        }
      }
    }
    // Done once the whole ball has its final number, since marking during the renumbering would
    // see interfaces about to vanish.
    for (std::int32_t b = 0; b < ball.count; ++b) mark_interface_faces(ball[b]);
  }
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) mesh->vertices[i].mark &= static_cast<std::uint8_t>(~kInterface);
  pinch_message(kernel, changes);
}

void hex_filter_pinched_vertices(hex_kernel *kernel, hex_mesh *mesh, hex_vertex **stack) {
  std::int64_t top = 0, changes = 0;
  // The mark keeps each vertex on the stack at most once, so one slot per vertex is enough.
  auto push = [&](hex_vertex *v) {
    if (v->mark & kVertexQueued) return;
    v->mark |= kVertexQueued;
    stack[top++] = v;
  };
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    if (h->subdomain == 1) continue;
    for (int k = 0; k < 6; ++k)
      if (on_interface(h, k))
        for (int j = 0; j < 4; ++j) push(h->v[kHexFaceCorners[k][j]]);
  }
  hex_scratch<hex_hexahedron *> members(kernel);
  hex_scratch<std::int32_t> groups(kernel);  // (number, touches, start, end) per group
  while (top > 0) {
    hex_vertex *v = stack[--top];
    v->mark &= static_cast<std::uint8_t>(~kVertexQueued);
    if (!v->ball) continue;
    members.count = groups.count = 0;
    hex_hexahedron *seed = v->ball;
    while (seed) {
      const std::int32_t start = members.count;
      bool touches = false;
      seed->flags |= kWalkMark;
      members.push(seed);
      for (std::int32_t r = start; r < members.count; ++r) {
        hex_hexahedron *m = members[r];
        for (int f : kHexCornerFaces[hex_local_corner(m, v)]) {
          hex_hexahedron *n = m->neighbour[f];
          // Recorded for any number here, but consulted below only for groups numbered 1.
          if (!n) touches = true;
          else if (n->subdomain == seed->subdomain && !(n->flags & kWalkMark)) n->flags |= kWalkMark, members.push(n);
        }
      }
      groups.push(seed->subdomain), groups.push(touches), groups.push(start), groups.push(members.count);
      // The next group starts from any unmarked neighbour of the members so far, until none is
      // left.
      seed = nullptr;
      for (std::int32_t r = 0; r < members.count && !seed; ++r) {
        hex_hexahedron *m = members[r];
        for (int f : kHexCornerFaces[hex_local_corner(m, v)]) {
          hex_hexahedron *n = m->neighbour[f];
          if (n && !(n->flags & kWalkMark)) {
            seed = n;
            break;
          }
        }
      }
    }
    for (std::int32_t r = 0; r < members.count; ++r) members[r]->flags &= ~kWalkMark;
    const std::int32_t n = groups.count / 4;
    // The second group starts at a neighbour the first one refused, so two groups have different
    // numbers; a repeat takes three.
    if (n < 3) continue;
    bool conflict = false;
    for (std::int32_t i = 0; i < n && !conflict; ++i)
      for (std::int32_t j = i + 1; j < n && !conflict; ++j) {
        const std::int32_t a = groups[4 * i], b = groups[4 * j];
        if (a != b) continue;
        // Two groups of a number other than 1 conflict at once; two outside groups do so unless
        // both reach the octree boundary.
        conflict = a != 1 || !groups[4 * i + 1] || !groups[4 * j + 1];
      }
    if (!conflict) continue;
    std::int32_t pick = -1;
    for (std::int32_t g = 0; g < n; ++g) {
      bool fresh = true;
      // A group with a member already changed is passed over. Each hexahedron is thus renumbered
      // at most once per call, which bounds the loop; if no group qualifies, the vertex is left as
      // it is.
      for (std::int32_t r = groups[4 * g + 2]; r < groups[4 * g + 3] && fresh; ++r) fresh = !(members[r]->flags & kChanged);
      const std::int32_t size = groups[4 * g + 3] - groups[4 * g + 2];
      // Any group at the vertex may be picked, not just one of the conflicting pair: sizes 4, 1
      // and 3 give the second, whose renumbering can join the other two.
      if (fresh && (pick < 0 || size < groups[4 * pick + 3] - groups[4 * pick + 2])) pick = g;
    }
    if (pick < 0) continue;
    const std::int32_t own = groups[4 * pick];
    std::int32_t largest = 0;
    bool found = false;
    for (std::int32_t r = 0; r < members.count; ++r)
      if (members[r]->subdomain != own && (!found || members[r]->subdomain > largest))
        largest = members[r]->subdomain, found = true;
    if (!found) continue;
    for (std::int32_t r = groups[4 * pick + 2]; r < groups[4 * pick + 3]; ++r) {
      hex_hexahedron *m = members[r];
      m->subdomain = largest;
      m->flags |= kChanged;
      // This queues v again as well, its mark having been cleared when it was popped.
      for (hex_vertex *w : m->v) push(w);
    }
    // Counts renumbered groups, whereas the other filter counts single hexahedra.
    ++changes;
  }
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) mesh->hexahedra[i].flags &= ~kChanged;
  pinch_message(kernel, changes);
}
