#include "cleaner/kernel/mesh/inner_sheets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <new>
#include <vector>

#include "cleaner/kernel/mesh/tools.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/ray_shadows.h"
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

std::uint64_t hash_of(const Stl_Point *a, const Stl_Point *b) {
  return cln_mix64(cln_mix64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(a))) ^
                   static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(b)));
}

// Items 0 .. n - 1 by the top 32 bits of a 64-bit hash of their keys,
// each over its number, radix-sorted: the items of one key come together,
// in ascending number.
template <class Hash>
void sort_by_hash(std::size_t n, Hash &&hash, std::vector<std::uint64_t> &packed) {
  std::vector<std::uint64_t> scratch;
  packed.resize(n);
  for (std::size_t i = 0; i < n; ++i) packed[i] = (hash(i) >> 32) << 32 | static_cast<std::uint64_t>(i);
  qv::radix_sort_u64(packed, scratch);
}

// The items of packed (as sort_by_hash leaves them; reordered where
// hashes collide) gathered by equal keys, without a comparison sort of them
// all: order[start[g] .. start[g + 1]) are group g's items, in ascending
// number, the groups in the order of their first items (so that a walk of
// the items reads their groups' entries nearby). same(i, j) says whether
// two keys are equal, before(i, j) orders keys where hashes collide;
// touch(i) is told of an item a few places ahead (to fetch its key early).
template <class Same, class Before, class Touch>
void group_sorted(std::vector<std::uint64_t> &packed, Same &&same, Before &&before, Touch &&touch,
                  std::vector<std::int32_t> &order, std::vector<std::uint32_t> &start) {
  const std::size_t n = packed.size();
  constexpr std::size_t kAhead = 16;
  const auto item = [&](std::size_t r) { return static_cast<std::int32_t>(packed[r] & 0xFFFFFFFFu); };
  // Groups found in hash order: from[g] is group g's first place in packed.
  std::vector<std::uint32_t> from;
  std::vector<std::int32_t> groupOf(n, -1);  // by first item
  for (std::size_t r = 0; r < n;) {
    std::size_t q = r + 1;
    while (q < n && packed[q] >> 32 == packed[r] >> 32) ++q;
    for (std::size_t x = r + kAhead; x < q + kAhead && x < n; ++x) touch(item(x));
    bool one = true;
    for (std::size_t x = r + 1; x < q && one; ++x) one = same(item(r), item(x));
    if (!one)  // two keys of one hash: by key, each key's items still by number
      std::stable_sort(packed.begin() + static_cast<std::ptrdiff_t>(r), packed.begin() + static_cast<std::ptrdiff_t>(q),
                       [&](std::uint64_t x, std::uint64_t y) {
                         return before(static_cast<std::int32_t>(x & 0xFFFFFFFFu),
                                       static_cast<std::int32_t>(y & 0xFFFFFFFFu));
                       });
    for (std::size_t x = r; x < q; ++x)
      if (x == r || !same(item(x - 1), item(x))) {
        groupOf[static_cast<std::size_t>(item(x))] = static_cast<std::int32_t>(from.size());
        from.push_back(static_cast<std::uint32_t>(x));
      }
    r = q;
  }
  from.push_back(static_cast<std::uint32_t>(n));
  order.resize(n);
  start.clear();
  start.reserve(from.size());
  std::size_t w = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (groupOf[i] < 0) continue;
    const auto g = static_cast<std::size_t>(groupOf[i]);
    start.push_back(static_cast<std::uint32_t>(w));
    for (std::uint32_t r = from[g]; r < from[g + 1]; ++r) order[w++] = item(r);
  }
  start.push_back(static_cast<std::uint32_t>(n));
}

bool before_key(const edge_key &x, const edge_key &y) {
  const auto xa = reinterpret_cast<std::uintptr_t>(x.a), ya = reinterpret_cast<std::uintptr_t>(y.a);
  return xa != ya ? xa < ya : reinterpret_cast<std::uintptr_t>(x.b) < reinterpret_cast<std::uintptr_t>(y.b);
}

// Side 3i + k of triangle i: its edge.
edge_key side_key(const std::vector<Stl_Triangle *> &tris, std::size_t side) {
  const Stl_Triangle *t = tris[side / 3];
  const int k = static_cast<int>(side % 3);
  return key_of(t->vertex[k], t->vertex[kNext[k]]);
}

// The work of cln_sides_of_three; the sides sorted by hash (sort_by_hash)
// are left in packed when it looked at them (not when the print answered).
bool sides_of_three(Stl_Maillage &mesh, const std::vector<Stl_Triangle *> &tris, std::vector<std::uint64_t> &packed) {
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
  // The sides by hash: an edge of three sides gives a run of three, and a
  // run (an edge of three, or hashes that collide) is settled by its own
  // sides' points.
  sort_by_hash(
      3 * tris.size(),
      [&](std::size_t i) {
        const edge_key e = side_key(tris, i);
        return hash_of(e.a, e.b);
      },
      packed);
  bool three = false;
  std::vector<edge_key> run;
  for (std::size_t r = 0; r < packed.size() && !three;) {
    std::size_t q = r + 1;
    while (q < packed.size() && packed[q] >> 32 == packed[r] >> 32) ++q;
    if (q - r >= 3) {
      run.clear();
      for (std::size_t x = r; x < q; ++x) run.push_back(side_key(tris, packed[x] & 0xFFFFFFFFu));
      std::sort(run.begin(), run.end(), before_key);
      for (std::size_t x = 2; x < run.size() && !three; ++x) three = run[x] == run[x - 2];
    }
    r = q;
  }
  mesh.twoSidedKnown = !three;
  if (!three) {
    mesh.twoSidedPrint[0] = print[0];
    mesh.twoSidedPrint[1] = print[1];
  }
  return three;
}

}  // namespace

bool cln_sides_of_three(Stl_Maillage &mesh, const std::vector<Stl_Triangle *> &tris) {
  std::vector<std::uint64_t> packed;
  return sides_of_three(mesh, tris, packed);
}

int cln_delete_inner_sheets(Stl_Maillage &mesh) {
  std::vector<Stl_Triangle *> tris;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1] && t->real()) tris.push_back(t);
  // Most surfaces have no edge of three triangles.
  std::vector<std::uint64_t> packed;
  if (!sides_of_three(mesh, tris, packed)) return 0;
  // Edges numbered by gathering the sides (a table of a vector a fan spent
  // most of the pass allocating): side 3i + k of triangle i lies on edge
  // edgeOf[3i + k], whose triangles are fan[fanStart[e] .. fanStart[e + 1]),
  // in the order of their sides.
  const std::size_t nSides = 3 * tris.size();
  std::vector<std::int32_t> order;
  std::vector<std::uint32_t> fanStart;
  group_sorted(
      packed,
      [&](std::int32_t x, std::int32_t y) {
        return side_key(tris, static_cast<std::size_t>(x)) == side_key(tris, static_cast<std::size_t>(y));
      },
      [&](std::int32_t x, std::int32_t y) {
        return before_key(side_key(tris, static_cast<std::size_t>(x)), side_key(tris, static_cast<std::size_t>(y)));
      },
      [&](std::int32_t x) { __builtin_prefetch(tris[static_cast<std::size_t>(x) / 3]); }, order, fanStart);
  packed = {};
  std::vector<std::int32_t> edgeOf(nSides), fan(nSides);
  bool multiple = false;
  for (std::size_t e = 0; e + 1 < fanStart.size(); ++e) {
    multiple = multiple || fanStart[e + 1] - fanStart[e] >= 3;
    for (std::uint32_t r = fanStart[e]; r < fanStart[e + 1]; ++r) {
      edgeOf[static_cast<std::size_t>(order[r])] = static_cast<std::int32_t>(e);
      fan[r] = order[r] / 3;
    }
  }
  const std::size_t nEdges = fanStart.size() - 1;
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
  // An edge's points, read from the first of its triangles.
  const auto key_of_edge = [&](std::int32_t e) {
    const std::int32_t i = fan_of_edge(e).b[0];
    int k = 0;
    while (k < 2 && edge_of(i, k) != e) ++k;
    return side_key(tris, 3 * static_cast<std::size_t>(i) + static_cast<std::size_t>(k));
  };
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
  // The triangles of sheet s in pool order: sheetTris[sheetStart[s] ..
  // sheetStart[s + 1]).
  std::vector<std::uint32_t> sheetStart(tris.size() + 1, 0);
  for (std::size_t i = 0; i < tris.size(); ++i) ++sheetStart[static_cast<std::size_t>(sheet[i]) + 1];
  for (std::size_t s = 0; s < tris.size(); ++s) sheetStart[s + 1] += sheetStart[s];
  std::vector<std::int32_t> sheetTris(tris.size());
  {
    std::vector<std::uint32_t> at(sheetStart.begin(), sheetStart.end() - 1);
    for (std::size_t i = 0; i < tris.size(); ++i)
      sheetTris[at[static_cast<std::size_t>(sheet[i])]++] = static_cast<std::int32_t>(i);
  }
  const auto members_of = [&](std::int32_t s) {
    const auto x = static_cast<std::size_t>(s);
    return fan_range{sheetTris.data() + sheetStart[x], sheetTris.data() + sheetStart[x + 1]};
  };
  int deleted = 0;
  std::vector<char> gone(tris.size(), 0);
  std::vector<char> sheetGone(tris.size(), 0);  // some triangle of the sheet deleted
  const auto drop = [&](std::int32_t i) {
    gone[static_cast<std::size_t>(i)] = 1;
    sheetGone[static_cast<std::size_t>(sheet[static_cast<std::size_t>(i)])] = 1;
    mesh.deleteTriangle(tris[static_cast<std::size_t>(i)]);
    --mesh.triangleCount;
  };
  // Triangles on the same three points: same[sameStart[g] .. sameStart[g + 1])
  // for group g = groupOf[i], in pool order.
  const auto sorted = [&](const Stl_Triangle *t) {
    std::array<const Stl_Point *, 3> k{t->vertex[0], t->vertex[1], t->vertex[2]};
    std::sort(k.begin(), k.end());
    return k;
  };
  std::vector<std::int32_t> same;
  std::vector<std::uint32_t> sameStart;
  std::vector<std::int32_t> groupOf(tris.size());
  bool twins = false;
  {
    std::vector<std::array<const Stl_Point *, 3>> triple(tris.size());
    for (std::size_t i = 0; i < tris.size(); ++i) triple[i] = sorted(tris[i]);
    sort_by_hash(
        tris.size(),
        [&](std::size_t i) {
          return cln_mix64(hash_of(triple[i][0], triple[i][1]) ^
                           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(triple[i][2])));
        },
        packed);
    group_sorted(
        packed,
        [&](std::int32_t x, std::int32_t y) { return triple[static_cast<std::size_t>(x)] == triple[static_cast<std::size_t>(y)]; },
        [&](std::int32_t x, std::int32_t y) {
          const auto &tx = triple[static_cast<std::size_t>(x)], &ty = triple[static_cast<std::size_t>(y)];
          for (std::size_t c = 0; c < 3; ++c)
            if (tx[c] != ty[c]) return reinterpret_cast<std::uintptr_t>(tx[c]) < reinterpret_cast<std::uintptr_t>(ty[c]);
          return false;
        },
        [](std::int32_t) {}, same, sameStart);
    packed = {};
    for (std::size_t g = 0; g + 1 < sameStart.size(); ++g) {
      twins = twins || sameStart[g + 1] - sameStart[g] >= 2;
      for (std::uint32_t r = sameStart[g]; r < sameStart[g + 1]; ++r)
        groupOf[static_cast<std::size_t>(same[r])] = static_cast<std::int32_t>(g);
    }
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
        const edge_key ok = key_of_edge(o.first);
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
      for (std::int32_t i : m.second) drop(i);
      ++deleted;
    }
  }
  // Inner walls: every edge of the sheet not inside it is an edge of three,
  // but for a few free ones (a cut through a wall leaves a slit in it).
  std::vector<std::int32_t> candidates;
  for (std::size_t r = 0; r < tris.size(); ++r) {
    const auto s = static_cast<std::int32_t>(r);
    if (sheet[r] != s || gone[r]) continue;
    bool ok = true, crossed = false;
    for (std::int32_t i : members_of(s))
      for (int k = 0; k < 3 && ok; ++k) {
        const std::size_t n = fan_of(i, k).size();
        crossed = crossed || n == 3 || n == 4;
        ok = n >= 1 && n <= 4;
      }
    // Walls, and flaps (sheets with free edges hanging on the surface,
    // inside or out, or crossing it along edges of four), taken below only
    // where small beside what they hang on.
    if (ok && crossed) candidates.push_back(s);
  }
  if (candidates.empty()) return deleted;
  std::sort(candidates.begin(), candidates.end(), [&](std::int32_t x, std::int32_t y) {
    const std::size_t nx = members_of(x).size(), ny = members_of(y).size();
    return nx != ny ? nx < ny : x < y;
  });
  // The edges on which a sheet has an odd count of its triangles, sheet by
  // sheet: oddEdges[oddStart[s] .. oddStart[s + 1]). Sheets close together
  // where these cancel in pairs; a sheet's inside edges hold two of its own.
  std::vector<std::uint32_t> oddStart(tris.size() + 1, 0);
  std::vector<std::int32_t> oddEdges;
  {
    std::vector<std::pair<std::int32_t, std::int32_t>> odd;  // sheet, edge
    std::vector<std::int32_t> sheets;
    for (std::size_t e = 0; e < nEdges; ++e) {
      const fan_range f = fan_of_edge(static_cast<std::int32_t>(e));
      if (f.size() == 2) continue;  // one sheet's two triangles
      sheets.clear();
      for (std::int32_t j : f) sheets.push_back(sheet[static_cast<std::size_t>(j)]);
      std::sort(sheets.begin(), sheets.end());
      for (std::size_t r = 0; r < sheets.size();) {
        std::size_t q = r;
        while (q < sheets.size() && sheets[q] == sheets[r]) ++q;
        if ((q - r) % 2 == 1) odd.emplace_back(sheets[r], static_cast<std::int32_t>(e));
        r = q;
      }
    }
    for (const auto &o : odd) ++oddStart[static_cast<std::size_t>(o.first) + 1];
    for (std::size_t x = 0; x < tris.size(); ++x) oddStart[x + 1] += oddStart[x];
    oddEdges.resize(odd.size());
    std::vector<std::uint32_t> at(oddStart.begin(), oddStart.end() - 1);
    for (const auto &o : odd) oddEdges[at[static_cast<std::size_t>(o.first)]++] = o.second;
  }
  // Whether sheets none of which lost a triangle close together, by the set
  // of them: flaps round one surface ask the same question many times.
  std::map<std::vector<std::int32_t>, bool> closedSets;
  const qv::vec3 rays[3] = {{0.5773, 0.6189, 0.5326}, {-0.7071, 0.3017, -0.6394}, {0.1289, -0.9351, 0.3301}};
  // Triangles by their shadows across each ray's direction, made at the
  // first sheet that needs them.
  cln_ray_shadow shade[3];
  bool shaded = false;
  std::size_t rayTests = 0;  // triangles the rays were tried on one by one
  std::vector<std::int32_t> aroundMark(tris.size(), -1);  // the candidate whose sheets round it these are
  std::vector<std::int32_t> around, count;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const std::int32_t s = candidates[c];
    const fan_range own = members_of(s);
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
    std::size_t size = 0;
    for (std::int32_t a : around) {
      touched = touched || sheetGone[static_cast<std::size_t>(a)];
      size += members_of(a).size();
    }
    bool closed = !touched && size >= 4;
    if (closed) {
      const auto known = closedSets.find(around);
      if (known != closedSets.end()) {
        closed = known->second;
      } else {
        count.clear();
        for (std::int32_t a : around)
          for (std::uint32_t r = oddStart[static_cast<std::size_t>(a)]; r < oddStart[static_cast<std::size_t>(a) + 1]; ++r)
            count.push_back(oddEdges[r]);
        std::sort(count.begin(), count.end());
        for (std::size_t r = 0; r < count.size() && closed;) {
          std::size_t e = r;
          while (e < count.size() && count[e] == count[r]) ++e;
          closed = (e - r) % 2 == 0;
          r = e;
        }
        closedSets.emplace(around, closed);
      }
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
        for (std::int32_t j : fan_of(i, k)) large += 50 * members_of(sheet[static_cast<std::size_t>(j)]).size() >= size;
        scrap = large == 2;
      }
    if (four > 0 ? !scrap : !closed) continue;
    const bool flap = free > 0 && 10 * own.size() <= size;
    if (!flap && free > three) continue;
    if (!flap) {
      // Inside them: an odd count of crossings along most of three rays
      // from the centre of the sheet's largest triangle.
      std::int32_t big = own.b[0];
      double area = -1;
      for (std::int32_t i : own) {
        const Stl_Triangle *t = tris[static_cast<std::size_t>(i)];
        const double a = qv::norm(qv::cross(at(t->vertex[1]) - at(t->vertex[0]), at(t->vertex[2]) - at(t->vertex[0])));
        if (a > area) area = a, big = i;
      }
      const Stl_Triangle *t = tris[static_cast<std::size_t>(big)];
      const qv::vec3 o = (at(t->vertex[0]) + at(t->vertex[1]) + at(t->vertex[2])) / 3;
      // Rays over every triangle round it while that costs less in all
      // than a few looks at the whole surface; then through the shadows.
      const bool direct = !shaded && rayTests + size <= 8 * tris.size();
      if (direct) {
        rayTests += size;
      } else if (!shaded) {
        for (int r = 0; r < 3; ++r)
          if (!shade[r].build(rays[r], tris, gone)) throw std::bad_alloc();
        shaded = true;
      }
      for (std::int32_t a : around) aroundMark[static_cast<std::size_t>(a)] = static_cast<std::int32_t>(c);
      int inside = 0;
      for (int r = 0; r < 3; ++r) {
        int crossings = 0;
        const auto cross = [&](std::size_t j) {
          const Stl_Triangle *u = tris[j];
          crossings += cln_ray_crosses(o, rays[r], at(u->vertex[0]), at(u->vertex[1]), at(u->vertex[2]));
        };
        if (direct) {
          for (std::int32_t a : around)
            for (std::int32_t j : members_of(a)) cross(static_cast<std::size_t>(j));
        } else {
          // Triangles deleted since the shadows were made lie in sheets no
          // ray is cast at: they are left before being read.
          shade[r].for_each_met(o, [&](std::size_t j) {
            if (aroundMark[static_cast<std::size_t>(sheet[j])] == static_cast<std::int32_t>(c)) cross(j);
          });
        }
        inside += crossings % 2;
      }
      if (inside < 2) continue;
    }
    for (std::int32_t i : own) drop(i);
    ++deleted;
  }
  return deleted;
}
