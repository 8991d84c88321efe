/*
 * Divides the surface into patches of one reference and similar direction, and records which
 * patches touch. Working numbers in each triangle's `patch` are grown by flooding, corrected by
 * two clean-ups and merged from small to large. Connected regions of equal number and reference
 * then become the lasting patch records, and the working numbers are reset to 0. Vertex balls
 * built afterwards serve to link the records and to mark the sides on input edges. On the way a
 * triangle's `index` serves as a list link and a vertex's `mark` as a visited flag; both are
 * restored at the end.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "common/numerics/vec.h"

namespace {

constexpr int kPatchPool = 4;
constexpr int kCellPool = 3;

// Room for n elements, not bytes. Callers count and sum into these arrays without clearing them,
// so they depend on zeroed memory.
template <class T>
T *work_array(hex_kernel *kernel, std::uint64_t n) {
  return static_cast<T *>(hex_alloc(kernel, sizeof(T) * n, 0));
}

// Pairs of neighbours looked at around a triangle in the clean-ups.
constexpr int kSidePairs[3][2] = {{1, 2}, {2, 0}, {0, 1}};

// Breadth-first growth of patches of one reference whose normals stay
// within about 45.6 degrees of the growing mean normal and of the
// triangle they are reached from; seeds are taken next to placed triangles.
std::int32_t grow(hex_mesh *mesh, hex_triangle **queue) {
  const std::int32_t nt = mesh->triangle_count;
  // Three cursors share one queue: tail appends, done is the next triangle to grow from, and head
  // the next one whose neighbours may give a seed. A triangle enters once, when it gets its
  // number, so triangle_count entries are enough.
  std::int64_t head = 0, done = 0, tail = 0;
  std::int32_t scan = 1, count = 0;
  for (;;) {
    hex_triangle *seed = nullptr;
    while (!seed && head < tail) {
      const hex_triangle *t = queue[head++];
      for (hex_triangle *n : t->neighbour)
        if (n && n->patch == 0) {
          seed = n;
          break;
        }
    }
    // Placed triangles are looked at once for a seed and give at most one; whatever that leaves,
    // such as another component, is found by the scan. Numbers do not return to 0 during growth,
    // so the scan need not go back.
    if (!seed) {
      while (scan <= nt && mesh->triangles[scan].patch != 0) ++scan;
      if (scan > nt) break;
      seed = &mesh->triangles[scan];
    }
    seed->patch = ++count;
    double mean[3], area[3];
    // The seed's own normal serves as the mean until a second triangle joins; from then on the
    // mean is the normalized sum of the area vectors.
    hex_vec_copy(seed->normal, mean);
    hex_vec_copy(seed->area_vector, area);
    queue[tail++] = seed;
    while (done < tail) {
      const hex_triangle *t = queue[done++];
      for (hex_triangle *n : t->neighbour) {
        if (!n || n->patch != 0 || n->ref != t->ref) continue;
        // The test against the mean limits the drift of the whole patch, the one against t a sharp
        // local turn. A refused triangle stays at 0 and may still be reached from another side or
        // become a seed.
        if (!(qv::dot3(n->normal, mean) > 0.7 && qv::dot3(n->normal, t->normal) > 0.7)) continue;
        queue[tail++] = n;
        n->patch = t->patch;
        hex_vec_add(n->area_vector, area);
        hex_vec_copy(area, mean);
        hex_vec_normalize(mean);
      }
    }
  }
  return count;
}

bool same_refs(const hex_triangle &t, const hex_triangle &a, const hex_triangle &b) {
  return a.ref == t.ref && b.ref == t.ref;
}

// A triangle between two triangles of another patch and close to both in
// direction joins it.
void first_clean_up(hex_mesh *mesh) {
  for (std::int32_t i = 1; i <= mesh->triangle_count; ++i) {
    hex_triangle &t = mesh->triangles[i];
    for (const auto &pair : kSidePairs) {
      const hex_triangle *a = t.neighbour[pair[0]], *b = t.neighbour[pair[1]];
      if (!a || !b) continue;
      // No break is needed: two pairs share a neighbour, so once t has taken that neighbour's
      // patch, no other pair can lie wholly in a different one. Changes are made in place and seen
      // by the triangles after it.
      if (a->patch == b->patch && a->patch != t.patch && same_refs(t, *a, *b) &&
          qv::dot3(t.normal, a->normal) > 0.9 && qv::dot3(t.normal, b->normal) > 0.9)
        t.patch = a->patch;
    }
  }
}

// A triangle with two neighbours outside its patch, both very close in
// direction, joins the closer one's patch.
void second_clean_up(hex_mesh *mesh) {
  for (std::int32_t i = 1; i <= mesh->triangle_count; ++i) {
    hex_triangle &t = mesh->triangles[i];
    for (const auto &pair : kSidePairs) {
      const hex_triangle *a = t.neighbour[pair[0]], *b = t.neighbour[pair[1]];
      if (!a || !b || a->patch == t.patch || b->patch == t.patch || !same_refs(t, *a, *b)) continue;
      const double da = qv::dot3(t.normal, a->normal), db = qv::dot3(t.normal, b->normal);
      // A cosine of 0.95 is about 18 degrees. The two neighbours may belong to different patches
      // here, unlike in the first clean-up.
      if (!(da > 0.95 && db > 0.95)) continue;
      t.patch = da > db ? a->patch : b->patch;
      // Without the break a later pair could move the triangle again, away from the closer
      // neighbour just chosen.
      break;
    }
  }
}

// Patch table sorted by size, smallest first; mean normals by patch number.
void build_table(hex_mesh *mesh, std::int32_t patches, hex_patch_entry *table, double *mean) {
  for (std::int32_t i = 1; i <= mesh->triangle_count; ++i) {
    hex_triangle &t = mesh->triangles[i];
    hex_patch_entry &e = table[t.patch];
    ++e.count;
    // Threads the triangles of a patch into a list through `index`, the newest in front and 0 at
    // the end. Until the list has served merge_small, `index` is not the triangle's own number.
    t.index = e.first;
    e.first = i;
    e.number = t.patch;
    hex_vec_add(t.area_vector, mean + 3 * t.patch);
  }
  // The clean-ups can empty a patch; its sum is zero and has no direction to normalize.
  for (std::int32_t p = 1; p <= patches; ++p)
    if (table[p].count > 0) hex_vec_normalize(mean + 3 * p);
  // Equal sizes keep the order of their numbers (empty entries first).
  std::sort(table + 1, table + patches + 1, [](const hex_patch_entry &a, const hex_patch_entry &b) {
    return a.count != b.count ? a.count < b.count : a.number < b.number;
  });
  // After the sort a slot holds the entry of that size rank, while its `rank` field belongs to the
  // patch numbered like the slot. Sizes 5, 0 and 2 for patches 1 to 3 sort as empty, patch 3,
  // patch 1, so table[3].rank is 2 and table[1].rank is 3. Empty entries have number 0 and write
  // to the unused slot 0.
  for (std::int32_t m = 1; m <= patches; ++m) table[table[m].number].rank = m;
}

// Each patch, smallest first, joins its most similar larger neighbour of
// the same reference (mean normals within 60 degrees), if any.
void merge_small(hex_kernel *kernel, hex_mesh *mesh, std::int32_t patches, const hex_patch_entry *table,
                 const double *mean) {
  // Candidates are distinct patch numbers: at most `patches` of them.
  auto *candidates = work_array<std::int32_t>(kernel, static_cast<std::uint64_t>(patches) + 1);
  auto *seen = work_array<std::int32_t>(kernel, static_cast<std::uint64_t>(patches) + 1);
  for (std::int32_t m = 1; m <= patches; ++m) {
    const hex_patch_entry &e = table[m];
    if (e.count == 0) continue;
    const double *own = mean + 3 * e.number;
    std::int32_t found = 0;
    for (std::int32_t i = e.first; i != 0; i = mesh->triangles[i].index) {
      const hex_triangle &t = mesh->triangles[i];
      for (const hex_triangle *n : t.neighbour) {
        if (!n || n->patch == e.number || n->ref != t.ref) continue;
        const std::int32_t q = n->patch;
        // Stamping with m spares clearing the array for each patch, and keeps a number from
        // entering the candidates twice, which bounds them by `patches`.
        if (seen[q] == m) continue;
        // The size must be strictly larger, so two patches of equal size cannot swap numbers.
        // Sizes and mean normals are those taken by build_table.
        if (e.count < table[table[q].rank].count && qv::dot3(own, mean + 3 * q) > 0.5) {
          seen[q] = m;
          candidates[found++] = q;
        }
      }
    }
    if (found == 0) continue;
    // Lies below any cosine, so the first candidate is taken; on a tie the one found first stays.
    double best = -2.0;
    std::int32_t chosen = 0;
    for (std::int32_t c = 0; c < found; ++c) {
      const double d = qv::dot3(own, mean + 3 * candidates[c]);
      if (d > best) best = d, chosen = candidates[c];
    }
    for (std::int32_t i = e.first; i != 0; i = mesh->triangles[i].index) mesh->triangles[i].patch = chosen;
  }
  hex_free(kernel, seen);
  hex_free(kernel, candidates);
}

hex_patch *new_patch(hex_kernel *kernel, std::int32_t number) {
  auto *patch = static_cast<hex_patch *>(hex_pool_get(kernel, kPatchPool, sizeof(hex_patch)));
  std::memset(patch, 0, sizeof *patch);
  patch->number = number;
  // The count starts at one with an empty list, so it stays one above the number of cells.
  patch->adjacency_count = 1;
  return patch;
}

// One record per connected region of equal reference and working patch.
void make_records(hex_kernel *kernel, hex_mesh *mesh, hex_triangle **stack) {
  for (std::int32_t i = 1; i <= mesh->triangle_count; ++i) {
    hex_triangle &start = mesh->triangles[i];
    if (start.patch_record) continue;
    hex_patch *record = new_patch(kernel, ++mesh->surface_patch_count);
    start.patch_record = record;
    std::int64_t depth = 0;
    stack[depth++] = &start;
    while (depth > 0) {
      const hex_triangle *t = stack[--depth];
      for (hex_triangle *n : t->neighbour) {
        // A working patch can be in several pieces after the clean-ups and merges, and each piece
        // gets its own record. Setting the record before pushing keeps a triangle from being
        // stacked twice.
        if (!n || n->patch_record || n->ref != t->ref || n->patch != t->patch) continue;
        n->patch_record = record;
        stack[depth++] = n;
      }
    }
  }
}

bool lists(const hex_patch *owner, const hex_patch *other) {
  for (const hex_patch_cell *c = owner->adjacency; c; c = c->next)
    if (c->patch == other) return true;
  return false;
}

// Patches sharing a vertex list each other (and themselves). `distinct`
// holds the records of one ball in order of first appearance.
void link_patches(hex_kernel *kernel, hex_mesh *mesh, const std::int32_t *offsets, hex_triangle *const *incidence,
                  hex_patch **distinct) {
  for (std::int32_t i = 1; i <= mesh->triangle_count; ++i) {
    hex_triangle &t = mesh->triangles[i];
    // The working number has done its part once the records exist; the ball below is compared by
    // record.
    t.patch = 0;
    for (hex_vertex *v : t.v) {
      if (v->mark) continue;
      v->mark = 1;
      const std::int64_t at = v - mesh->vertices;
      std::int32_t n = 0;
      for (std::int32_t j = offsets[at]; j < offsets[at + 1]; ++j) {
        hex_patch *record = incidence[j]->patch_record;
        if (std::find(distinct, distinct + n, record) == distinct + n) distinct[n++] = record;
      }
      for (std::int32_t a = 0; a < n; ++a)
        for (std::int32_t b = 0; b < n; ++b) {
          // Two patches usually meet at many vertices, so the list is searched before a cell is
          // added. A ball with records A and B gives each of them two cells, itself and the other.
          if (lists(distinct[b], distinct[a])) continue;
          auto *cell = static_cast<hex_patch_cell *>(hex_pool_get(kernel, kCellPool, sizeof(hex_patch_cell)));
          cell->patch = distinct[a];
          cell->next = distinct[b]->adjacency;
          distinct[b]->adjacency = cell;
          ++distinct[b]->adjacency_count;
        }
    }
  }
}

// Sides lying on input edge e get ridge -e and the edge's tag.
void mark_input_edges(hex_mesh *mesh, const std::int32_t *offsets, hex_triangle *const *incidence) {
  for (std::int32_t e = 1; e <= mesh->edge_count; ++e) {
    const hex_edge &edge = hex_at(mesh->edges, e, mesh->edge_count);
    for (const hex_vertex *end : edge.v) {
      const std::int64_t at = end - mesh->vertices;
      for (std::int32_t j = offsets[at]; j < offsets[at + 1]; ++j) {
        hex_triangle *t = incidence[j];
        for (int k = 0; k < 3; ++k) {
          const hex_vertex *p = t->v[(k + 1) % 3], *q = t->v[(k + 2) % 3];
          // The edge may run either way along the side. A triangle on it is met from both ends and
          // gets the same values twice; as e starts at 1, the stored ridge is negative, and of two
          // equal input edges the later one stays.
          if ((p == edge.v[0] && q == edge.v[1]) || (p == edge.v[1] && q == edge.v[0])) {
            t->side[k].ridge = -e;
            t->side[k].tag = edge.tag;
          }
        }
      }
    }
  }
}

}  // namespace

int hex_patch_compare(const hex_patch_entry &a, const hex_patch_entry &b) { return a.count > b.count ? 1 : -1; }

void hex_surface_patches(hex_kernel *kernel, hex_mesh *mesh) {
  const std::int32_t nt = mesh->triangle_count;
  const std::int32_t nv = mesh->vertex_count;
  for (std::int32_t i = 1; i <= nt; ++i) {
    hex_triangle &t = hex_at(mesh->triangles, i, nt);
    t.patch = 0;
    t.index = 0;
    t.patch_record = nullptr;
  }
  // Used first as the queue of the growth, then as the stack of make_records; both hold a triangle
  // at most once.
  auto **queue = work_array<hex_triangle *>(kernel, static_cast<std::uint64_t>(nt) + 1);
  const std::int32_t patches = grow(mesh, queue);
  first_clean_up(mesh);
  second_clean_up(mesh);

  auto *table = work_array<hex_patch_entry>(kernel, static_cast<std::uint64_t>(nt) + 1);
  auto *mean = work_array<double>(kernel, 3 * (static_cast<std::uint64_t>(patches) + 1));
  build_table(mesh, patches, table, mean);
  merge_small(kernel, mesh, patches, table, mean);
  hex_free(kernel, mean);
  hex_free(kernel, table);

  mesh->surface_patch_count = 0;
  make_records(kernel, mesh, queue);
  hex_free(kernel, queue);

  // Triangles of each vertex: slice [offsets[v], offsets[v + 1]).
  auto *offsets = work_array<std::int32_t>(kernel, static_cast<std::uint64_t>(nv) + 2);
  auto **incidence = work_array<hex_triangle *>(kernel, 3 * static_cast<std::uint64_t>(nt) + 1);
  // Counts go one slot too far, at v + 1, so that the running sum below turns them into starts.
  for (std::int32_t i = 1; i <= nt; ++i)
    for (const hex_vertex *v : mesh->triangles[i].v) ++offsets[v - mesh->vertices + 1];
  std::int32_t widest = 0;
  for (std::int32_t v = 1; v <= nv; ++v) {
    // Read before the sum overwrites the count: the largest ball bounds the distinct records
    // around a vertex.
    widest = std::max(widest, offsets[v + 1]);
    offsets[v + 1] += offsets[v];
  }
  for (std::int32_t i = 1; i <= nt; ++i)
    for (const hex_vertex *v : mesh->triangles[i].v) incidence[offsets[v - mesh->vertices]++] = &mesh->triangles[i];
  // Filling moved every start to the start of the next vertex, so they are shifted back, from the
  // top to avoid overwriting. Balls of 2, 1 and 3 triangles give 0, 2, 3, 6 in slots 1 to 4, then
  // 2, 3, 6, 6 after filling, and 0, 2, 3, 6 again.
  for (std::int32_t v = nv; v >= 1; --v) offsets[v] = offsets[v - 1];
  offsets[0] = offsets[1] = 0;

  auto **distinct = work_array<hex_patch *>(kernel, static_cast<std::uint64_t>(widest) + 1);
  link_patches(kernel, mesh, offsets, incidence, distinct);
  hex_free(kernel, distinct);
  mark_input_edges(mesh, offsets, incidence);

  hex_free(kernel, incidence);
  hex_free(kernel, offsets);
  for (std::int32_t v = 1; v <= nv; ++v) mesh->vertices[v].mark = 0;
  // Gives `index` back its meaning of the triangle's own number, which the patch lists had
  // replaced.
  for (std::int32_t i = 1; i <= nt; ++i) mesh->triangles[i].index = i;
}
