#include "cleaner/src/mesh/inner_sheets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include "cleaner/src/base/tools.h"
#include "cleaner/src/mesh/maillage.h"
#include "common/numerics/vec.h"

namespace {

qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

struct edge_key {
  const Stl_Point *a, *b;
  bool operator==(const edge_key &o) const { return a == o.a && b == o.b; }
};
struct edge_hash {
  std::size_t operator()(const edge_key &k) const {
    const auto x = reinterpret_cast<std::uintptr_t>(k.a), y = reinterpret_cast<std::uintptr_t>(k.b);
    return std::hash<std::uintptr_t>()(x * 0x9E3779B97F4A7C15ull ^ (y + (x << 6) + (x >> 2)));
  }
};
edge_key key_of(const Stl_Point *a, const Stl_Point *b) { return a < b ? edge_key{a, b} : edge_key{b, a}; }

struct triple_hash {
  std::size_t operator()(const std::array<const Stl_Point *, 3> &k) const {
    std::size_t h = 0;
    for (const Stl_Point *p : k) h = h * 0x100000001B3ull ^ std::hash<const void *>()(p);
    return h;
  }
};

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
  std::unordered_map<edge_key, std::vector<std::int32_t>, edge_hash> fans;
  fans.reserve(tris.size() * 2);
  bool multiple = false;
  for (std::size_t i = 0; i < tris.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      auto &fan = fans[key_of(tris[i]->vertex[k], tris[i]->vertex[kNext[k]])];
      fan.push_back(static_cast<std::int32_t>(i));
      multiple = multiple || fan.size() > 2;
    }
  if (!multiple) return 0;
  const auto fan_of = [&](const Stl_Triangle *t, int k) -> const std::vector<std::int32_t> & {
    return fans.find(key_of(t->vertex[k], t->vertex[kNext[k]]))->second;
  };
  // Sheets: triangles joined across edges of two.
  std::vector<std::int32_t> up(tris.size());
  for (std::size_t i = 0; i < tris.size(); ++i) up[i] = static_cast<std::int32_t>(i);
  // Each sheet named by its first triangle in pool order, whatever order
  // the edge table (keyed by addresses) is walked in.
  for (const auto &f : fans)
    if (f.second.size() == 2) {
      const std::int32_t a = find(up, f.second[0]), b = find(up, f.second[1]);
      up[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
  std::vector<std::int32_t> sheet(tris.size());
  for (std::size_t i = 0; i < tris.size(); ++i) sheet[i] = find(up, static_cast<std::int32_t>(i));
  std::map<std::int32_t, std::vector<std::int32_t>> members;  // walked in pool order
  for (std::size_t i = 0; i < tris.size(); ++i) members[sheet[i]].push_back(static_cast<std::int32_t>(i));
  int deleted = 0;
  std::vector<char> gone(tris.size(), 0);
  // Triangles on the same three points.
  std::unordered_map<std::array<const Stl_Point *, 3>, std::vector<std::int32_t>, triple_hash> same;
  const auto sorted = [&](const Stl_Triangle *t) {
    std::array<const Stl_Point *, 3> k{t->vertex[0], t->vertex[1], t->vertex[2]};
    std::sort(k.begin(), k.end());
    return k;
  };
  bool twins = false;
  for (std::size_t i = 0; i < tris.size(); ++i) {
    auto &list = same[sorted(tris[i])];
    list.push_back(static_cast<std::int32_t>(i));
    twins = twins || list.size() > 1;
  }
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
      for (std::int32_t j : same[sorted(t)]) {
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
        for (std::int32_t j : same[sorted(tris[i])])
          if (paired[static_cast<std::size_t>(j)]) unite(static_cast<std::int32_t>(i), j);
    for (const auto &f : fans) {
      bool all = f.second.size() >= 2;
      for (std::int32_t j : f.second) all = all && paired[static_cast<std::size_t>(j)];
      if (all)
        for (std::int32_t j : f.second) unite(f.second[0], j);
    }
    std::map<std::int32_t, std::vector<std::int32_t>> pieces;
    for (std::size_t i = 0; i < tris.size(); ++i)
      if (paired[i]) pieces[find(join, static_cast<std::int32_t>(i))].push_back(static_cast<std::int32_t>(i));
    std::unordered_map<edge_key, int, edge_hash> alive;
    if (!pieces.empty())
      for (const auto &f : fans) alive[f.first] = static_cast<int>(f.second.size());
    for (const auto &m : pieces) {
      std::unordered_map<edge_key, int, edge_hash> own;
      for (std::int32_t i : m.second)
        for (int k = 0; k < 3; ++k) {
          const Stl_Triangle *t = tris[static_cast<std::size_t>(i)];
          ++own[key_of(t->vertex[k], t->vertex[kNext[k]])];
        }
      bool keepsTwo = true, attached = false;
      for (const auto &o : own) {
        const int left = alive[o.first] - o.second;
        keepsTwo = keepsTwo && (left == 0 || left == 2);
        if (!keepsTwo || left != 2) continue;
        attached = true;
        int forward = 0, backward = 0;
        for (std::int32_t j : fans.find(o.first)->second) {
          if (gone[static_cast<std::size_t>(j)] || find(join, j) == m.first) continue;
          if (paired[static_cast<std::size_t>(j)]) keepsTwo = false;
          const Stl_Triangle *u = tris[static_cast<std::size_t>(j)];
          for (int k = 0; k < 3; ++k)
            if (u->vertex[k] == o.first.a && u->vertex[kNext[k]] == o.first.b) ++forward;
            else if (u->vertex[k] == o.first.b && u->vertex[kNext[k]] == o.first.a) ++backward;
        }
        keepsTwo = keepsTwo && forward == 1 && backward == 1;
      }
      if (!keepsTwo || !attached) continue;
      for (const auto &o : own) alive[o.first] -= o.second;
      for (std::int32_t i : m.second) {
        gone[static_cast<std::size_t>(i)] = 1;
        mesh.deleteTriangle(tris[static_cast<std::size_t>(i)]);
        --mesh.triangleCount;
      }
      ++deleted;
    }
  }
  // Inner walls: every edge of the sheet not inside it is an edge of three.
  std::vector<std::int32_t> candidates;
  for (const auto &m : members) {
    if (gone[static_cast<std::size_t>(m.second[0])]) continue;
    bool ok = true, bounded = false;
    for (std::int32_t i : m.second)
      for (int k = 0; k < 3 && ok; ++k) {
        const std::size_t n = fan_of(tris[static_cast<std::size_t>(i)], k).size();
        if (n == 2) continue;
        ok = n == 3;
        bounded = true;
      }
    if (ok && bounded) candidates.push_back(m.first);
  }
  if (candidates.empty()) return deleted;
  std::sort(candidates.begin(), candidates.end(), [&](std::int32_t x, std::int32_t y) {
    const std::size_t nx = members[x].size(), ny = members[y].size();
    return nx != ny ? nx < ny : x < y;
  });
  std::vector<std::int32_t> around;
  std::unordered_map<edge_key, int, edge_hash> count;
  for (std::int32_t s : candidates) {
    const std::vector<std::int32_t> &own = members[s];
    // The sheets met along its boundary, none of them changed yet.
    around.clear();
    bool touched = false;
    for (std::int32_t i : own)
      for (int k = 0; k < 3; ++k)
        for (std::int32_t j : fan_of(tris[static_cast<std::size_t>(i)], k)) {
          touched = touched || gone[static_cast<std::size_t>(j)];
          if (sheet[static_cast<std::size_t>(j)] != s) around.push_back(sheet[static_cast<std::size_t>(j)]);
        }
    if (touched) continue;
    // A copy of triangles lying on others is the duplicate passes' matter:
    // which copy a ray calls inside is chance.
    bool copy = false;
    for (std::int32_t i : own) copy = copy || same[sorted(tris[static_cast<std::size_t>(i)])].size() > 1;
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
        const Stl_Triangle *u = tris[static_cast<std::size_t>(j)];
        for (int k = 0; k < 3; ++k) ++count[key_of(u->vertex[k], u->vertex[kNext[k]])];
      }
      size += members[a].size();
    }
    bool closed = !touched && size >= 4;
    for (const auto &c : count) closed = closed && c.second % 2 == 0;
    if (!closed) continue;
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
    if (inside < 2) continue;
    for (std::int32_t i : own) {
      gone[static_cast<std::size_t>(i)] = 1;
      mesh.deleteTriangle(tris[static_cast<std::size_t>(i)]);
      --mesh.triangleCount;
    }
    ++deleted;
  }
  return deleted;
}
