#include "cleaner/kernel/mesh/inner_sheets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "cleaner/kernel/mesh/tools.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/containers/radix_sort.h"
#include "common/numerics/vec.h"

namespace {

qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

struct edge_key {
  const Stl_Point *a, *b;
  bool operator==(const edge_key &o) const { return a == o.a && b == o.b; }
};
edge_key key_of(const Stl_Point *a, const Stl_Point *b) { return a < b ? edge_key{a, b} : edge_key{b, a}; }

int find(std::vector<std::int32_t> &up, std::int32_t x) {
  while (up[static_cast<std::size_t>(x)] != x) {
    up[static_cast<std::size_t>(x)] = up[static_cast<std::size_t>(up[static_cast<std::size_t>(x)])];
    x = up[static_cast<std::size_t>(x)];
  }
  return x;
}

// Whether the ray from o along d crosses the triangle (a, b, c), strictly
// inside it and ahead of o.
bool ray_crosses(qv::vec3 o, qv::vec3 d, qv::vec3 a, qv::vec3 b, qv::vec3 c) {
  const qv::vec3 e1 = b - a, e2 = c - a, p = qv::cross(d, e2);
  const double det = qv::dot(e1, p);
  if (std::fabs(det) < 1e-300) return false;
  const double inv = 1 / det;
  const qv::vec3 s = o - a;
  const double u = qv::dot(s, p) * inv;
  if (u <= 0 || u >= 1) return false;
  const qv::vec3 q = qv::cross(s, e1);
  const double v = qv::dot(d, q) * inv;
  if (v <= 0 || u + v >= 1) return false;
  return qv::dot(e2, q) * inv > 0;
}

}  // namespace

bool cln_sides_of_three(Stl_Maillage &mesh, const std::vector<Stl_Triangle *> &tris) {
  // The points of each triangle in its own order, summed over the
  // triangles in two independent hashes: any order of the triangles gives
  // the same print. Several stages ask on a surface no step changed.
  std::uint64_t print[2] = {0, 0};
  for (const Stl_Triangle *t : tris) {
    std::uint64_t h[2] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull};
    for (const Stl_Point *p : t->vertex) {
      const auto w = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
      h[0] = cln_mix64(h[0] ^ w);
      h[1] = cln_mix64(h[1] + w * 0x9E3779B97F4A7C15ull);
    }
    print[0] += h[0];
    print[1] += h[1];
  }
  if (mesh.twoSidedKnown && mesh.twoSidedPrint[0] == print[0] && mesh.twoSidedPrint[1] == print[1]) return false;
  // First the sides' hashes by radix sort: an edge of three sides gives a
  // hash three times, so no hash run of three answers no. A run (an edge of
  // three, or hashes that collide) is settled by the exact sort below.
  {
    std::vector<std::uint64_t> hashes, scratch;
    hashes.reserve(3 * tris.size());
    for (const Stl_Triangle *t : tris)
      for (int k = 0; k < 3; ++k) {
        const edge_key e = key_of(t->vertex[k], t->vertex[kNext[k]]);
        const auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(e.a));
        const auto b = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(e.b));
        hashes.push_back(cln_mix64(cln_mix64(a) ^ b));
      }
    qv::radix_sort_u64(hashes, scratch);
    bool run = false;
    for (std::size_t i = 2; i < hashes.size() && !run; ++i) run = hashes[i] == hashes[i - 2];
    if (!run) {
      mesh.twoSidedKnown = true;
      mesh.twoSidedPrint[0] = print[0];
      mesh.twoSidedPrint[1] = print[1];
      return false;
    }
  }
  // A sorted list of the sides: a third of the room of a table of fans.
  std::vector<edge_key> edges;
  edges.reserve(3 * tris.size());
  for (const Stl_Triangle *t : tris)
    for (int k = 0; k < 3; ++k) edges.push_back(key_of(t->vertex[k], t->vertex[kNext[k]]));
  const auto before = [](const edge_key &x, const edge_key &y) {
    const auto xa = reinterpret_cast<std::uintptr_t>(x.a), ya = reinterpret_cast<std::uintptr_t>(y.a);
    return xa != ya ? xa < ya : reinterpret_cast<std::uintptr_t>(x.b) < reinterpret_cast<std::uintptr_t>(y.b);
  };
  std::sort(edges.begin(), edges.end(), before);
  for (std::size_t i = 2; i < edges.size(); ++i)
    if (edges[i] == edges[i - 2]) {
      mesh.twoSidedKnown = false;
      return true;
    }
  mesh.twoSidedKnown = true;
  mesh.twoSidedPrint[0] = print[0];
  mesh.twoSidedPrint[1] = print[1];
  return false;
}

int cln_delete_inner_sheets(Stl_Maillage &mesh) {
  std::vector<Stl_Triangle *> tris;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1] && t->real()) tris.push_back(t);
  // Most surfaces have no edge of three triangles.
  if (!cln_sides_of_three(mesh, tris)) return 0;
  // Edges numbered by sorting the sides (a table of a vector a fan spent
  // most of the pass allocating): side 3i + k of triangle i lies on edge
  // edgeOf[3i + k], whose triangles are fan[fanStart[e] .. fanStart[e + 1]),
  // in the order of their sides.
  const std::size_t nSides = 3 * tris.size();
  std::vector<std::uint32_t> order(nSides);
  for (std::size_t i = 0; i < nSides; ++i) order[i] = static_cast<std::uint32_t>(i);
  const auto side_key = [&](std::uint32_t side) {
    const Stl_Triangle *t = tris[side / 3];
    const int k = static_cast<int>(side % 3);
    return key_of(t->vertex[k], t->vertex[kNext[k]]);
  };
  std::vector<edge_key> keys(nSides);
  for (std::size_t i = 0; i < nSides; ++i) keys[i] = side_key(static_cast<std::uint32_t>(i));
  std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    const edge_key &kx = keys[x], &ky = keys[y];
    const auto xa = reinterpret_cast<std::uintptr_t>(kx.a), ya = reinterpret_cast<std::uintptr_t>(ky.a);
    if (xa != ya) return xa < ya;
    const auto xb = reinterpret_cast<std::uintptr_t>(kx.b), yb = reinterpret_cast<std::uintptr_t>(ky.b);
    return xb != yb ? xb < yb : x < y;
  });
  std::vector<std::int32_t> edgeOf(nSides), fan(nSides);
  std::vector<std::uint32_t> fanStart;
  fanStart.reserve(nSides / 2 + 2);
  std::vector<edge_key> edgeKey;
  bool multiple = false;
  for (std::size_t r = 0; r < nSides; ++r) {
    if (r == 0 || !(keys[order[r]] == keys[order[r - 1]])) {
      fanStart.push_back(static_cast<std::uint32_t>(r));
      edgeKey.push_back(keys[order[r]]);
    } else if (r - fanStart.back() >= 2) {
      multiple = true;
    }
    edgeOf[order[r]] = static_cast<std::int32_t>(fanStart.size() - 1);
    fan[r] = static_cast<std::int32_t>(order[r] / 3);
  }
  const std::size_t nEdges = fanStart.size();
  fanStart.push_back(static_cast<std::uint32_t>(nSides));
  keys = {};
  order = {};
  if (!multiple) return 0;
  struct fan_range {
    const std::int32_t *b, *e;
    const std::int32_t *begin() const { return b; }
    const std::int32_t *end() const { return e; }
    std::size_t size() const { return static_cast<std::size_t>(e - b); }
  };
  const auto fan_of_edge = [&](std::int32_t e) {
    const auto x = static_cast<std::size_t>(e);
    return fan_range{fan.data() + fanStart[x], fan.data() + fanStart[x + 1]};
  };
  const auto edge_of = [&](std::int32_t i, int k) { return edgeOf[3 * static_cast<std::size_t>(i) + static_cast<std::size_t>(k)]; };
  const auto fan_of = [&](std::int32_t i, int k) { return fan_of_edge(edge_of(i, k)); };
  // Sheets: triangles joined across edges of two.
  std::vector<std::int32_t> up(tris.size());
  for (std::size_t i = 0; i < tris.size(); ++i) up[i] = static_cast<std::int32_t>(i);
  // Each sheet named by its first triangle in pool order, whatever order
  // the edges are walked in.
  for (std::size_t e = 0; e < nEdges; ++e) {
    const fan_range f = fan_of_edge(static_cast<std::int32_t>(e));
    if (f.size() == 2) {
      const std::int32_t x = find(up, f.b[0]), y = find(up, f.b[1]);
      up[static_cast<std::size_t>(std::max(x, y))] = std::min(x, y);
    }
  }
  std::vector<std::int32_t> sheet(tris.size());
  for (std::size_t i = 0; i < tris.size(); ++i) sheet[i] = find(up, static_cast<std::int32_t>(i));
  std::map<std::int32_t, std::vector<std::int32_t>> members;  // walked in pool order
  for (std::size_t i = 0; i < tris.size(); ++i) members[sheet[i]].push_back(static_cast<std::int32_t>(i));
  int deleted = 0;
  std::vector<char> gone(tris.size(), 0);
  // Triangles on the same three points: same[sameStart[g] .. sameStart[g + 1])
  // for group g = groupOf[i], in pool order.
  const auto sorted = [&](const Stl_Triangle *t) {
    std::array<const Stl_Point *, 3> k{t->vertex[0], t->vertex[1], t->vertex[2]};
    std::sort(k.begin(), k.end());
    return k;
  };
  std::vector<std::int32_t> same(tris.size()), groupOf(tris.size());
  std::vector<std::uint32_t> sameStart;
  bool twins = false;
  {
    std::vector<std::array<const Stl_Point *, 3>> triple(tris.size());
    for (std::size_t i = 0; i < tris.size(); ++i) triple[i] = sorted(tris[i]), same[i] = static_cast<std::int32_t>(i);
    std::sort(same.begin(), same.end(), [&](std::int32_t x, std::int32_t y) {
      const auto &tx = triple[static_cast<std::size_t>(x)], &ty = triple[static_cast<std::size_t>(y)];
      for (int c = 0; c < 3; ++c)
        if (tx[static_cast<std::size_t>(c)] != ty[static_cast<std::size_t>(c)])
          return reinterpret_cast<std::uintptr_t>(tx[static_cast<std::size_t>(c)]) <
                 reinterpret_cast<std::uintptr_t>(ty[static_cast<std::size_t>(c)]);
      return x < y;
    });
    for (std::size_t r = 0; r < same.size(); ++r) {
      if (r == 0 || triple[static_cast<std::size_t>(same[r])] != triple[static_cast<std::size_t>(same[r - 1])])
        sameStart.push_back(static_cast<std::uint32_t>(r));
      else
        twins = true;
      groupOf[static_cast<std::size_t>(same[r])] = static_cast<std::int32_t>(sameStart.size() - 1);
    }
    sameStart.push_back(static_cast<std::uint32_t>(same.size()));
  }
  const auto same_as = [&](std::size_t i) {
    const auto g = static_cast<std::size_t>(groupOf[i]);
    return fan_range{same.data() + sameStart[g], same.data() + sameStart[g + 1]};
  };
  // Flat folds first: triangles written twice on the same three points,
  // turned opposite ways (a face written once from each side), joined into
  // pieces across their edges where every triangle is such a pair, bound no
  // volume. A piece goes whole when it hangs on other sheets (a fin between
  // the two sides of a hull along its stem) and every edge it leaves keeps
  // two triangles or none, those two single ones running the edge opposite
  // ways. A piece lying alone is left to the passes for small and
  // duplicated pieces.
  {
    std::vector<char> paired(tris.size(), 0);
    for (std::size_t i = 0; i < tris.size() && twins; ++i) {
      const Stl_Triangle *t = tris[i];
      for (std::int32_t j : same_as(i)) {
        const Stl_Triangle *u = tris[static_cast<std::size_t>(j)];
        if (static_cast<std::size_t>(j) == i) continue;
        // Opposite: u runs from t's second vertex to its first.
        for (int k = 0; k < 3; ++k)
          if (u->vertex[k] == t->vertex[1] && u->vertex[kNext[k]] == t->vertex[0]) {
            paired[i] = 1;
          }
      }
    }
    std::vector<std::int32_t> join(tris.size());
    for (std::size_t i = 0; i < tris.size(); ++i) join[i] = static_cast<std::int32_t>(i);
    const auto unite = [&](std::int32_t x, std::int32_t y) {
      const std::int32_t a = find(join, x), b = find(join, y);
      join[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    };
    for (std::size_t i = 0; i < tris.size() && twins; ++i)
      if (paired[i])
        for (std::int32_t j : same_as(i))
          if (paired[static_cast<std::size_t>(j)]) unite(static_cast<std::int32_t>(i), j);
    for (std::size_t e = 0; e < nEdges; ++e) {
      const fan_range f = fan_of_edge(static_cast<std::int32_t>(e));
      bool all = f.size() >= 2;
      for (std::int32_t j : f) all = all && paired[static_cast<std::size_t>(j)];
      if (all)
        for (std::int32_t j : f) unite(f.b[0], j);
    }
    std::map<std::int32_t, std::vector<std::int32_t>> pieces;
    for (std::size_t i = 0; i < tris.size(); ++i)
      if (paired[i]) pieces[find(join, static_cast<std::int32_t>(i))].push_back(static_cast<std::int32_t>(i));
    std::vector<int> alive;
    if (!pieces.empty()) {
      alive.resize(nEdges);
      for (std::size_t e = 0; e < nEdges; ++e) alive[e] = static_cast<int>(fan_of_edge(static_cast<std::int32_t>(e)).size());
    }
    std::vector<std::int32_t> ownEdges;
    std::vector<std::pair<std::int32_t, int>> own;  // edge, the piece's triangles on it
    for (const auto &m : pieces) {
      ownEdges.clear();
      for (std::int32_t i : m.second)
        for (int k = 0; k < 3; ++k) ownEdges.push_back(edge_of(i, k));
      std::sort(ownEdges.begin(), ownEdges.end());
      own.clear();
      for (std::int32_t e : ownEdges)
        if (!own.empty() && own.back().first == e) ++own.back().second;
        else own.emplace_back(e, 1);
      bool keepsTwo = true, attached = false;
      for (const auto &o : own) {
        const int left = alive[static_cast<std::size_t>(o.first)] - o.second;
        keepsTwo = keepsTwo && (left == 0 || left == 2);
        if (!keepsTwo || left != 2) continue;
        attached = true;
        int forward = 0, backward = 0;
        const edge_key &ok = edgeKey[static_cast<std::size_t>(o.first)];
        for (std::int32_t j : fan_of_edge(o.first)) {
          if (gone[static_cast<std::size_t>(j)] || find(join, j) == m.first) continue;
          if (paired[static_cast<std::size_t>(j)]) keepsTwo = false;
          const Stl_Triangle *u = tris[static_cast<std::size_t>(j)];
          for (int k = 0; k < 3; ++k)
            if (u->vertex[k] == ok.a && u->vertex[kNext[k]] == ok.b) ++forward;
            else if (u->vertex[k] == ok.b && u->vertex[kNext[k]] == ok.a) ++backward;
        }
        keepsTwo = keepsTwo && forward == 1 && backward == 1;
      }
      if (!keepsTwo || !attached) continue;
      for (const auto &o : own) alive[static_cast<std::size_t>(o.first)] -= o.second;
      for (std::int32_t i : m.second) {
        gone[static_cast<std::size_t>(i)] = 1;
        mesh.deleteTriangle(tris[static_cast<std::size_t>(i)]);
        --mesh.triangleCount;
      }
      ++deleted;
    }
  }
  // Inner walls: every edge of the sheet not inside it is an edge of three,
  // but for a few free ones (a cut through a wall leaves a slit in it).
  std::vector<std::int32_t> candidates;
  for (const auto &m : members) {
    if (gone[static_cast<std::size_t>(m.second[0])]) continue;
    bool ok = true, crossed = false;
    for (std::int32_t i : m.second)
      for (int k = 0; k < 3 && ok; ++k) {
        const std::size_t n = fan_of(i, k).size();
        crossed = crossed || n == 3 || n == 4;
        ok = n >= 1 && n <= 4;
      }
    // Walls, and flaps (sheets with free edges hanging on the surface,
    // inside or out, or crossing it along edges of four), taken below only
    // where small beside what they hang on.
    if (ok && crossed) candidates.push_back(m.first);
  }
  if (candidates.empty()) return deleted;
  std::sort(candidates.begin(), candidates.end(), [&](std::int32_t x, std::int32_t y) {
    const std::size_t nx = members[x].size(), ny = members[y].size();
    return nx != ny ? nx < ny : x < y;
  });
  std::vector<std::int32_t> around, count;
  for (std::int32_t s : candidates) {
    const std::vector<std::int32_t> &own = members[s];
    // The sheets met along its boundary, none of them changed yet.
    around.clear();
    bool touched = false;
    for (std::int32_t i : own)
      for (int k = 0; k < 3; ++k)
        for (std::int32_t j : fan_of(i, k)) {
          touched = touched || gone[static_cast<std::size_t>(j)];
          if (sheet[static_cast<std::size_t>(j)] != s) around.push_back(sheet[static_cast<std::size_t>(j)]);
        }
    if (touched) continue;
    // A copy of triangles lying on others is the duplicate passes' matter:
    // which copy a ray calls inside is chance.
    bool copy = false;
    for (std::int32_t i : own) copy = copy || same_as(static_cast<std::size_t>(i)).size() > 1;
    if (copy) continue;
    std::sort(around.begin(), around.end());
    around.erase(std::unique(around.begin(), around.end()), around.end());
    // Those sheets must close on their own: every edge of an even count of
    // their triangles. A solid touching itself along a line (edges of four)
    // still tells inside from outside by ray parity.
    count.clear();
    std::size_t size = 0;
    for (std::int32_t a : around) {
      for (std::int32_t j : members[a]) {
        if (gone[static_cast<std::size_t>(j)]) touched = true;
        for (int k = 0; k < 3; ++k) count.push_back(edge_of(j, k));
      }
      size += members[a].size();
    }
    bool closed = !touched && size >= 4;
    std::sort(count.begin(), count.end());
    for (std::size_t r = 0; r < count.size() && closed;) {
      std::size_t e = r;
      while (e < count.size() && count[e] == count[r]) ++e;
      closed = (e - r) % 2 == 0;
      r = e;
    }
    int free = 0, three = 0, four = 0;
    for (std::int32_t i : own)
      for (int k = 0; k < 3; ++k) {
        const std::size_t n = fan_of(i, k).size();
        free += n == 1;
        three += n == 3;
        four += n == 4;
      }
    // A scrap of a few triangles with free edges crossing a far larger
    // surface along edges of four goes whether that surface closes there or
    // not (the hole pass closes it); a flap hanging on a closed surface only
    // along edges of three goes leaving that surface, inside or out.
    bool scrap = free > 0 && four > 0 && three == 0 && own.size() <= 20 && 50 * own.size() <= size;
    // The surface it crosses runs on through each such edge: two of the
    // four triangles there belong to sheets far larger than the scrap.
    for (std::int32_t i : own)
      for (int k = 0; k < 3 && scrap; ++k) {
        if (fan_of(i, k).size() != 4) continue;
        std::size_t large = 0;
        for (std::int32_t j : fan_of(i, k)) large += 50 * members[sheet[static_cast<std::size_t>(j)]].size() >= size;
        scrap = large == 2;
      }
    if (four > 0 ? !scrap : !closed) continue;
    const bool flap = free > 0 && 10 * own.size() <= size;
    if (!flap && free > three) continue;
    // Inside them: an odd count of crossings along most of three rays from
    // the centre of the sheet's largest triangle.
    std::int32_t big = own[0];
    double area = -1;
    for (std::int32_t i : own) {
      const Stl_Triangle *t = tris[static_cast<std::size_t>(i)];
      const double a = qv::norm(qv::cross(at(t->vertex[1]) - at(t->vertex[0]), at(t->vertex[2]) - at(t->vertex[0])));
      if (a > area) area = a, big = i;
    }
    const Stl_Triangle *t = tris[static_cast<std::size_t>(big)];
    const qv::vec3 o = (at(t->vertex[0]) + at(t->vertex[1]) + at(t->vertex[2])) / 3;
    const qv::vec3 rays[3] = {{0.5773, 0.6189, 0.5326}, {-0.7071, 0.3017, -0.6394}, {0.1289, -0.9351, 0.3301}};
    int inside = 0;
    for (const qv::vec3 &d : rays) {
      int crossings = 0;
      for (std::int32_t a : around)
        for (std::int32_t j : members[a]) {
          const Stl_Triangle *u = tris[static_cast<std::size_t>(j)];
          crossings += ray_crosses(o, d, at(u->vertex[0]), at(u->vertex[1]), at(u->vertex[2]));
        }
      inside += crossings % 2;
    }
    if (!flap && inside < 2) continue;
    for (std::int32_t i : own) {
      gone[static_cast<std::size_t>(i)] = 1;
      mesh.deleteTriangle(tris[static_cast<std::size_t>(i)]);
      --mesh.triangleCount;
    }
    ++deleted;
  }
  return deleted;
}
