/*
 * Tests the structure of a mesh without changing it and returns one line of text per problem, an
 * empty list when none is found. The pools are checked first, because the later steps find their
 * elements through the pools' chunks and free lists. Then each point's ball is compared with the
 * triangles that use the point, and last the links between triangles and the ring of ghosts are
 * checked.
 */
#include "cleaner/tests/kit/mesh_check.h"

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "cleaner/kernel/mesh/maillage.h"

namespace cln_test {
namespace {

using Chunk = std::pair<std::uintptr_t, std::uintptr_t>;  // element area [first, end)

// The set of chunks already seen ends the walk if the list loops.
std::vector<Chunk> chunks_of(const cln_pool &pool) {
  std::vector<Chunk> out;
  std::set<const void *> seen;
  for (const cln_pool_chunk *c = pool.firstChunk; c && seen.insert(c).second; c = c->next) {
    const auto first = reinterpret_cast<std::uintptr_t>(c->first);
    out.push_back({first, first + static_cast<std::uintptr_t>(pool.elementsPerChunk) * pool.elementBytes});
  }
  return out;
}

// Positions handed out since the last reset, in hand-out order.
std::vector<std::uintptr_t> positions(const cln_pool &pool) {
  std::vector<std::uintptr_t> out;
  const auto cursor = reinterpret_cast<std::uintptr_t>(pool.cursor);
  if (!pool.currentChunk) return out;
  for (const Chunk &c : chunks_of(pool)) {
    // Chunks before the current one count as full, the current one is used up to the cursor, and
    // those after it hold nothing handed out. With 48-byte elements, a current chunk at 1000 and
    // the cursor at 1096, the positions are 1000 and 1048.
    const bool current = c.first == reinterpret_cast<std::uintptr_t>(pool.currentChunk->first);
    const std::uintptr_t end = current ? cursor : c.second;
    for (std::uintptr_t a = c.first; a < end; a += pool.elementBytes) out.push_back(a);
    if (current) break;
  }
  return out;
}

// Live elements are those handed out less those on the free list, whose entries hold the address
// of the next one in their first word. Run check_pool first, as check_mesh does, because this walk
// takes those addresses as they are.
template <class T>
std::vector<T *> live_elements(const cln_pool &pool, std::vector<std::string> *problems = nullptr) {
  std::set<std::uintptr_t> free;
  for (auto *e = pool.freeList; e && free.size() <= pool.highWater + 1; e = reinterpret_cast<std::uint64_t *>(*e))
    free.insert(reinterpret_cast<std::uintptr_t>(e));
  std::vector<T *> out;
  for (std::uintptr_t a : positions(pool))
    if (!free.count(a)) out.push_back(reinterpret_cast<T *>(a));
  return out;
}

}  // namespace

std::vector<std::string> check_pool(const cln_pool &pool) {
  std::vector<std::string> problems;
  // A pool not yet initialised counts as having no problem.
  if (!pool.initialised()) return problems;
  const std::vector<Chunk> chunks = chunks_of(pool);
  const std::vector<std::uintptr_t> handed = positions(pool);
  const std::set<std::uintptr_t> handedSet(handed.begin(), handed.end());
  std::set<std::uintptr_t> free;
  for (auto *e = pool.freeList; e; e = reinterpret_cast<std::uint64_t *>(*e)) {
    const auto a = reinterpret_cast<std::uintptr_t>(e);
    if (!free.insert(a).second) {
      problems.push_back("free list cycles");
      break;
    }
    if (!handedSet.count(a)) problems.push_back("free entry outside the handed-out elements");
  }
  // Every element handed out is either live or free: with 10 handed out and 3 on the free list,
  // liveCount must be 7.
  if (pool.liveCount + free.size() != handed.size()) {
    std::ostringstream s;
    s << "live " << pool.liveCount << " + free " << free.size() << " != handed out " << handed.size();
    problems.push_back(s.str());
  }
  if (pool.highWater < pool.liveCount) problems.push_back("high water below the live count");
  return problems;
}

std::vector<std::string> check_mesh(const Stl_Maillage &mesh) {
  std::vector<std::string> problems;
  for (const cln_pool *pool : {&mesh.points, &mesh.triangles, &mesh.ballNodes})
    for (const std::string &p : check_pool(*pool)) problems.push_back("pool: " + p);
  // Stops here because the steps below would read elements through a pool already found broken.
  if (!problems.empty()) return problems;

  const std::vector<Stl_Point *> points = live_elements<Stl_Point>(mesh.points);
  const std::vector<Stl_Triangle *> tris = live_elements<Stl_Triangle>(mesh.triangles);
  const std::set<const Stl_Point *> pointSet(points.begin(), points.end());
  const std::set<const Stl_Triangle *> triSet(tris.begin(), tris.end());
  // A released triangle can still be among the pool's live elements, so the loops below skip it by
  // this mark. A ghost does not match, since its vertex 1 is set.
  const auto released = [](const Stl_Triangle *t) {
    return t->vertex[1] == nullptr && reinterpret_cast<std::uintptr_t>(t->vertex[2]) == kAllOnes;
  };

  // Expected ball of every point: the (triangle, index) pairs that use it.
  std::map<const Stl_Point *, std::multiset<std::pair<const Stl_Triangle *, int>>> expected;
  // A ghost's null vertex 0 is not in pointSet and adds nothing, but its other two vertices count,
  // so balls are expected to list ghosts as well.
  for (const Stl_Triangle *t : tris) {
    if (released(t)) continue;
    for (int k = 0; k < 3; ++k)
      if (pointSet.count(t->vertex[k])) expected[t->vertex[k]].insert({t, k});
  }
  for (const Stl_Point *p : points) {
    if (p->freed()) continue;
    // A multiset, so that a triangle listed twice in a ball shows up as a difference.
    std::multiset<std::pair<const Stl_Triangle *, int>> ball;
    std::set<const Stl_BallNode *> seen;
    for (const Stl_BallNode *n = p->ball; n; n = n->next) {
      if (!seen.insert(n).second) {
        problems.push_back("ball cycles");
        break;
      }
      ball.insert({n->triangle, static_cast<int>(n->index)});
    }
    // A point that no triangle uses gets an empty expected set here, so its ball must be empty
    // too.
    if (ball != expected[p]) {
      std::ostringstream s;
      s << "ball of point " << p->number() << " holds " << ball.size() << " entries, " << expected[p].size()
        << " triangles use it";
      problems.push_back(s.str());
    }
  }

  for (const Stl_Triangle *t : tris) {
    if (released(t)) continue;
    for (int k = 0; k < 3; ++k) {
      const std::uintptr_t link = t->neighbour[k];
      const Stl_Triangle *u = cln_link_triangle(link);
      // An open side is allowed; a mesh with unlinked sides can pass.
      if (!u) continue;
      const int j = cln_link_edge(link);
      // Membership is tested before u is read, and j before it is used as an index, so a bad link
      // is reported and not followed.
      if (!triSet.count(u) || released(u) || j > 2) {
        problems.push_back("link to a triangle not in use");
        continue;
      }
      // The slot at the far end must hold exactly this triangle and edge. A one-way link is
      // reported from the side that holds it.
      if (u->neighbour[j] != cln_make_link(t, k)) problems.push_back("link not mutual");
      // Neighbours with the same orientation run their common side in opposite directions, so the
      // start of one is the end of the other. Ghosts are left out because their vertex 0 is null.
      if (t->real() && u->real() &&
          (u->vertex[kNext[j]] != t->vertex[kPrev[k]] || u->vertex[kPrev[j]] != t->vertex[kNext[k]]))
        problems.push_back("linked edges do not run opposite ways");
    }
    // A ghost closes a free edge: it links to a real triangle across edge 0
    // and to ghosts across its other two edges.
    if (t->ghost()) {
      const Stl_Triangle *owner = cln_link_triangle(t->neighbour[0]);
      if (!owner || !owner->real()) problems.push_back("ghost without its real triangle");
      // Follows the border both ways: a null link or a real triangle on either side breaks the
      // ring.
      for (int k : {1, 2}) {
        const Stl_Triangle *g = cln_link_triangle(t->neighbour[k]);
        if (!g || !g->ghost()) problems.push_back("ghost ring broken");
      }
    }
  }
  return problems;
}

std::string describe(const std::vector<std::string> &problems) {
  std::string out;
  for (const std::string &p : problems) out += p + "\n";
  return out;
}

}  // namespace cln_test
