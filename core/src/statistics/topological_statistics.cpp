// Topological statistics of a mesh's surface: free and non-manifold sides
// with their connected chains, connected pieces of the surface, and edge
// entities that lie on no surface element or on no tetrahedron.

#include <algorithm>
#include <memory>
#include <utility>

#include "common/containers/qv_containers.h"
#include "common/support/qv_memory.h"
#include "core/src/statistics/statistics_internal.h"

namespace qv {

namespace {

// A growable array of ints through the wrappers.
class int_buffer {
 public:
  int_buffer() = default;
  int_buffer(const int_buffer &) = delete;
  int_buffer &operator=(const int_buffer &) = delete;
  ~int_buffer() { quorvane_free(items_); }
  // Grows (zero-filling) to hold at least n items; false when out of memory.
  bool fit(long long n) {
    if (n <= size_) return true;
    long long want = size_ < 16 ? 16 : size_;
    while (want < n) want *= 2;
    int *items = realloc_array(items_, want);
    if (!items) return false;
    std::fill(items + size_, items + want, 0);
    items_ = items;
    size_ = want;
    return true;
  }
  int &operator[](long long i) { return items_[i]; }

 private:
  int *items_ = nullptr;
  long long size_ = 0;
};

// Disjoint sets of items 0 .. n-1 with path halving.
class union_find {
 public:
  union_find() = default;
  union_find(const union_find &) = delete;
  union_find &operator=(const union_find &) = delete;
  ~union_find() { quorvane_free(parent_); }

  // Items size_ .. n-1 join as singletons; room grows geometrically.
  bool resize(int n) {
    if (n > capacity_) {
      const long long room = std::max<long long>(n, 2LL * capacity_);
      int *parent = realloc_array(parent_, room);
      if (!parent) return false;
      parent_ = parent;
      capacity_ = static_cast<int>(std::min<long long>(room, 1LL << 30));
    }
    for (int i = size_; i < n; ++i) parent_[i] = i;
    size_ = std::max(size_, n);
    return true;
  }
  int find(int i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void unite(int a, int b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[b] = a;
  }
  int components() {
    int n = 0;
    for (int i = 0; i < size_; ++i) n += find(i) == i;
    return n;
  }

 private:
  int *parent_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
};

template <class Kind>
struct key_set_free_fn {
  void operator()(key_set<Kind> *set) const { key_set_free(set); }
};
template <class Kind>
using key_set_ptr = std::unique_ptr<key_set<Kind>, key_set_free_fn<Kind>>;

// A set sized for about n keys, or null when out of memory.
template <class Kind>
key_set_ptr<Kind> make_key_set(long long n) {
  const int capacity = static_cast<int>(std::clamp(n, 11LL, 1LL << 30));
  return key_set_ptr<Kind>(key_set_new<Kind>(capacity, capacity));
}

struct topology {
  int free_edges = 0;
  int free_components = 0;
  int non_manifold_edges = 0;
  int non_manifold_components = 0;
  int surface_components = 0;
  int outside_surface = 0;
  int outside_volume = 0;
};

// Components of the graph of the sides used once (free) or three times
// and more (non-manifold).
bool side_graph_components(const key_set<edge_pair_key> *sides, int_buffer &uses, bool free_sides,
                           int *edge_count, int *components) {
  *edge_count = 0;
  for (int s = 1; s <= sides->count; ++s) *edge_count += free_sides ? uses[s] == 1 : uses[s] >= 3;
  *components = 0;
  if (*edge_count == 0) return true;
  auto vertices = make_key_set<int_key>(*edge_count);
  union_find sets;
  if (!vertices) return false;
  for (int s = 1; s <= sides->count; ++s) {
    if (free_sides ? uses[s] != 1 : uses[s] < 3) continue;
    const int a = key_set_insert(vertices.get(), sides->keys[s].a);
    const int b = key_set_insert(vertices.get(), sides->keys[s].b);
    if (a == 0 || b == 0 || !sets.resize(vertices->count)) return false;
    sets.unite(a - 1, b - 1);
  }
  *components = sets.components();
  return true;
}

constexpr std::array<int, 2> kTriangleSides[] = {{1, 2}, {2, 0}, {0, 1}};
constexpr std::array<int, 2> kQuadrangleSides[] = {{1, 2}, {2, 3}, {3, 0}, {0, 1}};
constexpr std::array<int, 2> kTetrahedronEdges[] = {{0, 2}, {2, 1}, {1, 0}, {0, 3}, {3, 2}, {1, 3}};

// Distinct sides of the surface elements with their uses and first-met
// ends; the elements around each side are joined into one component.
struct surface_sides {
  key_set_ptr<edge_pair_key> sides;
  int_buffer uses, first;
  union_find elements;
  int next_element = 0;  // 0-based over triangles then quadrangles

  bool add_element(const int *v, std::span<const std::array<int, 2>> element_sides) {
    const int element = next_element++;
    for (const auto &side : element_sides) {
      const int before = sides->count;
      const int s = key_set_insert(sides.get(), int_pair{v[side[0]], v[side[1]]});
      if (s == 0 || !uses.fit(s + 1LL) || !first.fit(s + 1LL)) return false;
      if (s > before) {
        first[s] = element;
      } else {
        elements.unite(first[s], element);
      }
      ++uses[s];
    }
    return true;
  }
};

// Reads every element of a kind and hands its vertices to visit; false
// when an accessor fails or visit does.
template <class Visit>
bool for_each_element(quorvane_mesh_t *mesh, element_kind kind, int count, Visit visit) {
  int v[8] = {};
  for (int e = 1; e <= count; ++e)
    if (kind_info(kind).vertices(mesh, e, v) != 0 || !visit(v)) return false;
  return true;
}

// Edge entities whose pair is not among the sides that mark_sides visits.
template <class MarkSides>
bool count_unused_edges(quorvane_mesh_t *mesh, int ne, MarkSides mark_sides, int *unused) {
  auto edges = make_key_set<edge_pair_key>(ne);
  int_buffer entity_slot, used;
  if (!edges || !entity_slot.fit(ne + 1LL)) return false;
  if (!for_each_element(mesh, element_kind::edge, ne, [&, i = 0](const int *v) mutable {
        return (entity_slot[++i] = key_set_insert(edges.get(), int_pair{v[0], v[1]})) != 0;
      }))
    return false;
  if (!used.fit(edges->count + 1LL)) return false;
  if (!mark_sides([&](int a, int b) {
        if (const int slot = key_set_find(edges.get(), int_pair{a, b}); slot != 0) used[slot] = 1;
      }))
    return false;
  *unused = 0;
  for (int i = 1; i <= ne; ++i) *unused += used[entity_slot[i]] == 0;
  return true;
}

// False when an accessor failed or memory ran out.
bool compute(quorvane_mesh_t *mesh, topology &t) {
  int ne = 0, nt = 0, nq = 0, nk = 0;
  if (quorvane_mesh_get_edge_count(mesh, &ne) != 0 || quorvane_mesh_get_triangle_count(mesh, &nt) != 0 ||
      quorvane_mesh_get_quadrangle_count(mesh, &nq) != 0 ||
      quorvane_mesh_get_tetrahedron_count(mesh, &nk) != 0)
    return false;
  ne = std::max(ne, 0);
  nt = std::max(nt, 0);
  nq = std::max(nq, 0);
  nk = std::max(nk, 0);

  surface_sides surface;
  const long long elements = static_cast<long long>(nt) + nq;
  if (elements > (1LL << 29)) return false;
  surface.sides = make_key_set<edge_pair_key>(2 * elements);
  if (!surface.sides || !surface.elements.resize(static_cast<int>(elements))) return false;
  if (!for_each_element(mesh, element_kind::triangle, nt,
                        [&](const int *v) { return surface.add_element(v, kTriangleSides); }) ||
      !for_each_element(mesh, element_kind::quadrangle, nq,
                        [&](const int *v) { return surface.add_element(v, kQuadrangleSides); }))
    return false;
  if (!side_graph_components(surface.sides.get(), surface.uses, true, &t.free_edges, &t.free_components) ||
      !side_graph_components(surface.sides.get(), surface.uses, false, &t.non_manifold_edges,
                             &t.non_manifold_components))
    return false;
  t.surface_components = elements ? surface.elements.components() : 0;
  if (ne == 0) return true;

  auto surface_sides_of = [&](auto mark) {
    return for_each_element(mesh, element_kind::triangle, nt,
                            [&](const int *v) {
                              for (const auto &s : kTriangleSides) mark(v[s[0]], v[s[1]]);
                              return true;
                            }) &&
           for_each_element(mesh, element_kind::quadrangle, nq, [&](const int *v) {
             for (const auto &s : kQuadrangleSides) mark(v[s[0]], v[s[1]]);
             return true;
           });
  };
  auto tetrahedron_edges_of = [&](auto mark) {
    return for_each_element(mesh, element_kind::tetrahedron, nk, [&](const int *v) {
      for (const auto &s : kTetrahedronEdges) mark(v[s[0]], v[s[1]]);
      return true;
    });
  };
  return count_unused_edges(mesh, ne, surface_sides_of, &t.outside_surface) &&
         count_unused_edges(mesh, ne, tetrahedron_edges_of, &t.outside_volume);
}

void write(quorvane_context_t *context, const char *prefix, const topology &t) {
  if (prefix) {
    const std::pair<const char *, int> rows[] = {
        {"free_edge", t.free_edges},
        {"free_edge_component", t.free_components},
        {"non_manifold_edge", t.non_manifold_edges},
        {"non_manifold_edge_component", t.non_manifold_components},
        {"surface_component_by_edge", t.surface_components},
        {"edge_outside_surface_elements", t.outside_surface},
        {"edge_outside_volume_elements", t.outside_volume},
    };
    for (const auto &[key, value] : rows) send_line(context, "VALID.%s.%s.count = %i\n", prefix, key, value);
    return;
  }
  send_line(context, "    Number of free edges :          %i (%i components) \n", t.free_edges,
            t.free_components);
  send_line(context, "    Number of non-manifold edges :  %i (%i components) \n", t.non_manifold_edges,
            t.non_manifold_components);
  send_line(context, "    Number of surface components (edge neighbourings) : %i \n", t.surface_components);
  send_line(context, "    Number of edges outside surface elements: %i \n", t.outside_surface);
  send_line(context, "    Number of edges outside volume elements : %i \n", t.outside_volume);
}

}  // namespace

// A failing accessor or exhausted memory ends the report with -1 and
// nothing more written (the human header stays written).
int run_topological_report(quorvane_mesh_t *mesh, const char *prefix) {
  quorvane_context_t *context = mesh_context(mesh);
  if (!context) return QUORVANE_STATUS_ERROR;
  if (!prefix) quorvane_context_send_message(context, 0, "Mesh topological statistics : \n");
  topology t;
  if (!compute(mesh, t)) return QUORVANE_STATUS_ERROR;
  write(context, prefix, t);
  return QUORVANE_STATUS_OK;
}

}  // namespace qv

extern "C" {

int quorvane_mesh_compute_topological_statistics(quorvane_mesh_t *mesh) {
  return qv::run_topological_report(mesh, nullptr);
}

int quorvane_mesh_compute_topological_statistics_valid(quorvane_mesh_t *mesh, const char *prefix) {
  if (!prefix) return QUORVANE_STATUS_ERROR;
  return qv::run_topological_report(mesh, prefix);
}

}  // extern "C"
