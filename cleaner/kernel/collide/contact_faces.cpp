// Closed parts touching face to face (assemblies written as one file: a
// shaft in its bore, a lid on its box) leave the touching face twice, once
// each way, on the same points but not always cut into the same triangles,
// bounded by the same sides, each of them in four triangles. The union of
// the parts has no such face: both copies go, and the sides become ordinary
// edges again.

#include <algorithm>
#include <cmath>
#include <vector>

#include "cleaner/kernel/collide/collide.h"
#include "cleaner/kernel/mesh/inner_sheets.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/tables.h"
#include "common/numerics/vec.h"

namespace {

struct side_key {
  const Stl_Point *a, *b;
  bool operator==(const side_key &o) const { return a == o.a && b == o.b; }
};

side_key key_of(const Stl_Point *p, const Stl_Point *q) { return p < q ? side_key{p, q} : side_key{q, p}; }

// Every side of every triangle, sorted by its points: one array in place of
// a map of lists (a heap block per side). The triangles of a side, in the
// order of their numbers, are a run of it.
class side_table {
 public:
  struct run {
    const std::int64_t *first, *last;
    std::size_t size() const { return static_cast<std::size_t>(last - first); }
  };
  // Triangle i's side s is entry 3 i + s.
  explicit side_table(const std::vector<Stl_Triangle *> &tris) : items(3 * tris.size()) {
    for (std::size_t i = 0; i < tris.size(); ++i)
      for (int s = 0; s < 3; ++s) {
        const side_key k = key_of(tris[i]->vertex[s], tris[i]->vertex[(s + 1) % 3]);
        items[3 * i + static_cast<std::size_t>(s)] = {address(k.a), address(k.b), static_cast<std::int64_t>(i)};
      }
    std::sort(items.data(), items.data() + items.size(), [](const item &x, const item &y) {
      return x.a != y.a ? x.a < y.a : x.b != y.b ? x.b < y.b : x.triangle < y.triangle;
    });
    triangles.resize(items.size());
    for (std::size_t j = 0; j < items.size(); ++j) triangles[j] = items[j].triangle;
  }
  run find(const side_key &k) const {
    const item key = {address(k.a), address(k.b), 0};
    const auto below = [](const item &x, const item &y) { return x.a != y.a ? x.a < y.a : x.b < y.b; };
    const item *lo = std::lower_bound(items.data(), items.data() + items.size(), key, below);
    const item *hi = std::upper_bound(lo, items.data() + items.size(), key, below);
    return {triangles.data() + (lo - items.data()), triangles.data() + (hi - items.data())};
  }

 private:
  struct item {
    std::uintptr_t a, b;
    std::int64_t triangle;
  };
  static std::uintptr_t address(const Stl_Point *p) { return reinterpret_cast<std::uintptr_t>(p); }
  std::vector<item> items;
  std::vector<std::int64_t> triangles;  // items' triangles, for the runs
};

qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// A region: triangles joined across sides of exactly two triangles.
struct face_region {
  std::vector<std::int32_t> members;
  std::vector<side_key> border;             // sorted
  std::vector<std::int8_t> forward;         // per border side: run from a to b
  std::vector<const Stl_Point *> points;    // sorted, once each
  double area = 0;
  bool closedByJunctions = true;
};

}  // namespace

std::int64_t cln_remove_contact_faces(Stl_Maillage &mesh) {
  std::vector<Stl_Triangle *> tris;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1] && t->real()) tris.push_back(t);
  const std::size_t n = tris.size();
  if (!cln_sides_of_three(mesh, tris)) return 0;
  const side_table bySide(tris);
  // Regions bounded by sides of four triangles; only flat ones bounded by
  // nothing else can be a contact face.
  std::vector<std::int32_t> region(n, -1), stack;
  std::vector<face_region> regions;
  std::vector<std::pair<side_key, std::int8_t>> border;
  const auto less = [](const side_key &x, const side_key &y) { return x.a < y.a || (x.a == y.a && x.b < y.b); };
  for (std::size_t seed = 0; seed < n; ++seed) {
    if (region[seed] >= 0) continue;
    face_region r;
    border.clear();
    const auto id = static_cast<std::int32_t>(regions.size());
    region[seed] = id;
    stack.assign(1, static_cast<std::int32_t>(seed));
    while (!stack.empty()) {
      const std::int32_t i = stack.back();
      stack.pop_back();
      r.members.push_back(i);
      const Stl_Triangle *t = tris[static_cast<std::size_t>(i)];
      r.area += 0.5 * qv::norm(qv::cross(at(t->vertex[1]) - at(t->vertex[0]), at(t->vertex[2]) - at(t->vertex[0])));
      for (const Stl_Point *p : t->vertex) r.points.push_back(p);
      for (int s = 0; s < 3; ++s) {
        const side_key key = key_of(t->vertex[s], t->vertex[(s + 1) % 3]);
        const side_table::run list = bySide.find(key);
        if (list.size() == 2) {
          for (const std::int64_t *j = list.first; j != list.last; ++j)
            if (region[static_cast<std::size_t>(*j)] < 0) {
              region[static_cast<std::size_t>(*j)] = id;
              stack.push_back(static_cast<std::int32_t>(*j));
            }
        } else {
          if (list.size() != 4) r.closedByJunctions = false;
          border.push_back({key, static_cast<std::int8_t>(key.a == t->vertex[s])});
        }
      }
    }
    // Sorted through pointers: the iterators' comparison would be exported.
    std::sort(border.data(), border.data() + border.size(),
              [&](const auto &x, const auto &y) { return less(x.first, y.first); });
    for (const auto &[key, forward] : border) r.border.push_back(key), r.forward.push_back(forward);
    std::sort(r.points.data(), r.points.data() + r.points.size());
    r.points.resize(static_cast<std::size_t>(std::unique(r.points.data(), r.points.data() + r.points.size()) -
                                             r.points.data()));
    if (r.border.empty()) r.closedByJunctions = false;
    regions.push_back(std::move(r));
  }
  // Candidates by their border: two regions on the same points with the same
  // border, each side run the other way, of one area are the two copies.
  // The groups in the order of their first region (regions are numbered in
  // pool order): which pairs go first decides which others still keep two
  // triangles. A group's slot is its first side's, taken in that order.
  cln_key_set<qv::pointer_pair_key> firstSides(static_cast<long>(regions.size()));
  std::vector<std::vector<std::int32_t>> groups;
  for (std::size_t k = 0; k < regions.size(); ++k)
    if (regions[k].closedByJunctions) {
      const side_key &side = regions[k].border.front();
      const auto g = static_cast<std::size_t>(firstSides.add({side.a, side.b}));
      if (g > groups.size()) groups.resize(g);
      groups[g - 1].push_back(static_cast<std::int32_t>(k));
    }
  std::vector<char> gone(regions.size(), 0);
  std::int64_t removed = 0;
  for (const std::vector<std::int32_t> &list : groups) {
    for (std::size_t x = 0; x < list.size(); ++x)
      for (std::size_t y = x + 1; y < list.size(); ++y) {
        face_region &r1 = regions[static_cast<std::size_t>(list[x])], &r2 = regions[static_cast<std::size_t>(list[y])];
        if (gone[static_cast<std::size_t>(list[x])] || gone[static_cast<std::size_t>(list[y])]) continue;
        if (!(r1.border == r2.border) || !(r1.points == r2.points)) continue;
        bool opposite = true;
        for (std::size_t k = 0; k < r1.forward.size(); ++k) opposite = opposite && r1.forward[k] != r2.forward[k];
        if (!opposite || !(std::fabs(r1.area - r2.area) <= 1e-3 * std::max(r1.area, r2.area))) continue;
        // Each border side keeps two triangles, neither of them removed here:
        // one of each copy and two others.
        bool keepsTwo = true;
        for (const side_key &b : r1.border) {
          int own = 0;
          const side_table::run list2 = bySide.find(b);
          for (const std::int64_t *j = list2.first; j != list2.last; ++j) {
            const std::int32_t rj = region[static_cast<std::size_t>(*j)];
            own += rj == list[x] || rj == list[y] || gone[static_cast<std::size_t>(rj)];
          }
          keepsTwo = keepsTwo && own == 2;
        }
        if (!keepsTwo) continue;
        gone[static_cast<std::size_t>(list[x])] = gone[static_cast<std::size_t>(list[y])] = 1;
        for (const face_region *r : {&r1, &r2})
          for (std::int32_t i : r->members) {
            mesh.deleteTriangle(tris[static_cast<std::size_t>(i)]);
            --mesh.triangleCount;
            ++removed;
          }
      }
  }
  return removed;
}
