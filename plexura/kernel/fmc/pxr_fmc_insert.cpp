// Face mesher core: Delaunay insertion by cavities, and the insertion of a
// face's boundary vertices into the box triangulation.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "plexura/kernel/fmc/pxr_fmc.h"
#include "common/support/qv_memory.h"
#include "common/predicates/robust_predicates.h"
#include "quorvane/status.h"

namespace {

// Adds points to a triangulation one at a time: pxr_fmc_cavity collects the triangles the point
// must replace, pxr_fmc_fill_cavity puts a fan around the point in their place, and
// pxr_fmc_insert_point runs the two in that order. Both steps share the stack in the work record
// and the current triangle stamp. Triangles, vertices and pairing entries are numbered from 1, and
// 0 means none. pxr_fmc_insert_boundary drives this for the waiting vertices, in passes that first
// relax the tolerance and then swap diagonals, before it hands over to pxr_fmc_enforce_edges.
constexpr int kPairingBuckets = 10000;
constexpr int kPairingGrowth = 10000;

// Region mark 0 means no restriction, so the marks are then not looked at even when they exist.
bool has_marks(const pxr_fmc *r, int region_mark) { return region_mark != 0 && r->triangle_marks; }

// floor(x) within 0 .. m-1 (NaN gives 0).
int cell_index(double x, int m) { return x > 0 ? (x < m ? static_cast<int>(x) : m - 1) : 0; }

// Shuffles items (a fixed seed: runs repeat), then sorts each round of the
// doubling rounds along a snake over a grid of about four items a cell.
void biased_random_order(const pxr_fmc *r, int *items, int count, std::uint64_t *keys) {
  std::uint32_t state = 1;
  for (int i = count - 1; i > 0; --i) {
    state = state * 1103515245u + 12345u;
    // The shift drops the low bits of the state, which repeat with short periods in a generator
    // modulo 2^32. The index stays within 0 .. i, as a Fisher-Yates shuffle needs.
    std::swap(items[i], items[(state >> 8) % static_cast<std::uint32_t>(i + 1)]);
  }
  // The floor keeps the divisions below defined for a box without width or height.
  const double w = std::max(r->box_max[0] - r->box_min[0], 1e-300);
  const double h = std::max(r->box_max[1] - r->box_min[1], 1e-300);
  for (int end = count; end > 0;) {
    // Rounds are cut from the back, so the smallest comes first in the final order: 200 items give
    // 100-199, then 50-99, then 0-49.
    const int begin = end > 64 ? end / 2 : 0;
    const int n = end - begin;
    // A round of 100 items gives m = 5, that is 25 cells.
    const int m = std::max(1, static_cast<int>(std::sqrt(n / 4.0)));
    for (int i = begin; i < end; ++i) {
      const pxr_fmc_vertex &v = r->vertices[items[i]];
      const int c = cell_index((v.u - r->box_min[0]) / w * m, m);
      const int w_row = cell_index((v.v - r->box_min[1]) / h * m, m);
      // Odd columns run backwards so that consecutive cells touch. With m = 3, column 0 ends at
      // row 2 with cell 2, and column 1 starts at row 2 with cell 3.
      const long long cell = static_cast<long long>(c) * m + (c % 2 ? m - 1 - w_row : w_row);
      // The cell fills the high half and the vertex number the low half, so one integer sort
      // orders by cell, breaks ties by number and still lets the vertex be read back.
      keys[i] = static_cast<std::uint64_t>(cell) << 32 | static_cast<std::uint32_t>(items[i]);
    }
    std::sort(keys + begin, keys + end);
    for (int i = begin; i < end; ++i) items[i] = static_cast<int>(keys[i] & 0xffffffffu);
    end = begin;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Pairing of the inner edges of a ball by their far vertex.

int pxr_fmc_pairing_grow(pxr_fmc_pairing *pairing, int more) {
  // Added up in 64 bits, so that the limit test sees the true sum and not an overflowed int.
  const long long capacity = static_cast<long long>(pairing->entry_capacity) + more;
  if (capacity > 0x7ffffff0LL) return QUORVANE_STATUS_NOMEM;
  pxr_fmc_pair *grown = qv::realloc_array(pairing->entries, capacity + 1);
  if (!grown) return QUORVANE_STATUS_NOMEM;
  // Slot 0 is never an entry, hence the extra element. Only the new tail is cleared; the old
  // entries and their chains keep their numbers.
  std::memset(static_cast<void *>(grown + pairing->entry_capacity + 1), 0,
              sizeof(pxr_fmc_pair) * static_cast<size_t>(more));
  pairing->entries = grown;
  pairing->entry_capacity = static_cast<int>(capacity);
  return 0;
}

void pxr_fmc_pairing_free(pxr_fmc_pairing *pairing) {
  quorvane_free(pairing->buckets);
  quorvane_free(pairing->entries);
  *pairing = pxr_fmc_pairing{};
}

// Counts how often a key has been added and keeps the first two (triangle, side) values. From the
// third on only the count rises, and it stops at 255. The new count goes back through count.
int pxr_fmc_pairing_add(pxr_fmc_pairing *pairing, int key, int triangle, int side, int *count) {
  // This points into the bucket table, which growing does not move; only the entries are
  // reallocated, so head can still be written after a growth.
  int *head = &pairing->buckets[static_cast<unsigned>(key) % static_cast<unsigned>(pairing->buckets_in_use)];
  for (int e = *head; e != 0; e = pairing->entries[e].next) {
    pxr_fmc_pair &pair = pairing->entries[e];
    if (pair.key != key) continue;
    if (pair.count < 255) ++pair.count;
    *count = pair.count;
    if (pair.count <= 2) {
      pair.triangle[1] = triangle;
      pair.side[1] = side;
    }
    return 0;
  }
  if (pairing->entry_count == pairing->entry_capacity && pxr_fmc_pairing_grow(pairing, kPairingGrowth) != 0)
    return QUORVANE_STATUS_NOMEM;
  const int e = ++pairing->entry_count;
  pairing->entries[e] = pxr_fmc_pair{key, 1, {triangle, 0}, {side, 0}, *head};
  *head = e;
  *count = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Work record.

int pxr_fmc_insertion_init(pxr_fmc_insertion *work, int capacity) {
  work->point = 0;
  work->located = 0;
  if (!(work->cavity = pxr_fmc_stack_new(std::max(capacity, 1)))) return QUORVANE_STATUS_NOMEM;
  work->pairing = pxr_fmc_pairing{};
  work->pairing.bucket_capacity = kPairingBuckets;
  // One bucket, not zero: pxr_fmc_pairing_add takes the key modulo this number.
  work->pairing.buckets_in_use = 1;
  if (!(work->pairing.buckets = qv::alloc_array<int>(kPairingBuckets))) return QUORVANE_STATUS_NOMEM;
  if (!(work->pairing.entries = qv::alloc_array<pxr_fmc_pair>(std::max(capacity, 1) + 1LL))) return QUORVANE_STATUS_NOMEM;
  work->pairing.entry_capacity = std::max(capacity, 1);
  return 0;
}

// Frees what the record owns but not the record, which may live on the stack;
// pxr_fmc_insertion_free is for one on the heap.
void pxr_fmc_insertion_release(pxr_fmc_insertion *work) {
  if (!work) return;
  pxr_fmc_stack_free(work->cavity);
  work->cavity = nullptr;
  pxr_fmc_pairing_free(&work->pairing);
}

void pxr_fmc_insertion_free(pxr_fmc_insertion *work) {
  pxr_fmc_insertion_release(work);
  quorvane_free(work);
}

// ---------------------------------------------------------------------------
// Circumcircles.

void pxr_fmc_circle_get(pxr_fmc *r, int triangle, double centre[2], double *r2) {
  pxr_fmc_circle &c = r->circles[triangle];
  // A negative squared radius marks a circle not yet computed. Whoever changes a triangle's
  // vertices must reset its circle, as the filling does, or the old one would be returned here.
  if (c.r2 < 0) {
    const int *v = r->triangles[triangle].v;
    const double *p1 = pxr_fmc_uv(r, v[0]);
    const double *p2 = pxr_fmc_uv(r, v[1]);
    const double *p3 = pxr_fmc_uv(r, v[2]);
    const double e1[2] = {p2[0] - p1[0], p2[1] - p1[1]};
    const double e2[2] = {p3[0] - p1[0], p3[1] - p1[1]};
    // The centre is found relative to p1, and the orientation cancels out in the divisions. For
    // (0,0), (2,0), (0,2): d = 8, l1 = l2 = 4, so the offset is (1,1) and the squared radius 2.
    const double d = 2 * (e1[0] * e2[1] - e1[1] * e2[0]);
    if (d != 0) {
      const double l1 = e1[0] * e1[0] + e1[1] * e1[1];
      const double l2 = e2[0] * e2[0] + e2[1] * e2[1];
      const double ou = (e2[1] * l1 - e1[1] * l2) / d;
      const double ov = (e1[0] * l2 - e2[0] * l1) / d;
      c = pxr_fmc_circle{p1[0] + ou, p1[1] + ov, ou * ou + ov * ov};
    } else {
      c = pxr_fmc_circle{p1[0], p1[1], std::numeric_limits<double>::infinity()};
    }
  }
  centre[0] = c.cu;
  centre[1] = c.cv;
  *r2 = c.r2;
}

// Exact: a point on the circle is in, and so is any point for a flat
// triangle (its circle is infinite). The cached circle is kept for the
// passes that measure with it.
int pxr_fmc_in_circle(pxr_fmc_insertion *, const pxr_fmc_vertex *point, int triangle, void *record, int) {
  auto *r = static_cast<pxr_fmc *>(record);
  const int *v = r->triangles[triangle].v;
  const double *p1 = pxr_fmc_uv(r, v[0]);
  const double *p2 = pxr_fmc_uv(r, v[1]);
  const double *p3 = pxr_fmc_uv(r, v[2]);
  const int o = qv::orient2d_sign(p1, p2, p3);
  if (o == 0) return 1;
  // The address of u is passed as a point of two doubles, so v must directly follow u in the
  // vertex.
  const int s = qv::incircle_sign(p1, p2, p3, &point->u);
  // The incircle sign flips with the orientation of the triangle, so it is turned round for a
  // clockwise one.
  return (o > 0 ? s : -s) >= 0;
}

// ---------------------------------------------------------------------------
// Cavity.

int pxr_fmc_cavity(pxr_fmc *r, pxr_fmc_insertion *work, int robust, int *valid, float tolerance) {
  *valid = 0;
  work->status = kFmcInserted;
  work->located = 0;
  pxr_fmc_stack *cavity = work->cavity;
  const pxr_fmc_vertex &point = r->vertices[work->point];
  const double *p = &point.u;

  int start = work->start;
  if (r->vertex_grid) {
    start = 0;
    if (const int near = pxr_fm_core_grid_find(r, p); near != 0) {
      // The triangle of a nearby vertex makes the walk short. If that one is no longer live, the
      // live triangle with the highest number serves instead.
      start = r->vertices[near].triangle;
      if (!pxr_fmc_triangle_live(r, start)) {
        start = 0;
        for (int t = r->triangle_count; t >= 1 && start == 0; --t)
          if (r->triangles[t].v[0] != 0) start = t;
      }
    }
  }
  int stop = 0;
  if (pxr_fmc_locate(r, p, start, cavity, &stop) != 0) return QUORVANE_STATUS_NOMEM;
  if (cavity->count == 0) {
    if (!robust) {
      work->status = kFmcNotLocated;
      return 0;
    }
    if (pxr_fmc_locate_robust(r, p, stop, cavity) != 0) return QUORVANE_STATUS_NOMEM;
    if (cavity->count == 0) {
      work->status = kFmcNotLocated;
      return 0;
    }
  }
  // These first items contain the point itself, and the repair below must not drop them.
  work->located = cavity->count;
  // With two triangles the point lies on their common side. If that side is not free, the
  // insertion would split it, so the point is refused.
  if (cavity->count == 2) {
    const int t0 = cavity->items[0];
    for (int k = 0; k < 3; ++k)
      if (pxr_fmc_neighbour(r, t0, k) == cavity->items[1] && r->triangles[t0].side[k] != kFmcSideFree) {
        work->status = kFmcOnConstrainedEdge;
        return 0;
      }
  }

  if (pxr_fmc_next_triangle_stamp(r) != 0) return QUORVANE_STATUS_NOMEM;
  unsigned s = static_cast<unsigned>(r->triangle_stamp);
  const bool marks = has_marks(r, work->region_mark);
  for (int i = 0; i < cavity->count; ++i) {
    const int t = cavity->items[i];
    r->triangle_stamps[t] = s;
    if (marks && r->triangle_marks[t] != work->region_mark) {
      work->status = kFmcOtherRegion;
      return 0;
    }
  }
  // Slot 0 stands for a missing neighbour. Stamping it makes the growth skip the outer border
  // without a test of its own, and is why the count below has to exclude 0 explicitly.
  r->triangle_stamps[0] = s;

  // Growth, breadth first.
  for (int i = 0; i < cavity->count; ++i) {
    const int t = cavity->items[i];
    for (int k = 0; k < 3; ++k) {
      // The cavity does not grow across a side that is not free, so such sides survive the
      // insertion.
      if (r->triangles[t].side[k] != kFmcSideFree) continue;
      const int n = pxr_fmc_neighbour(r, t, k);
      if (r->triangle_stamps[n] == s) continue;
      if (marks && r->triangle_marks[n] != work->region_mark) continue;
      // Only real neighbours count: a triangle on the outer border may join.
      int stamped = 0;
      for (int j = 0; j < 3; ++j) {
        const int o = pxr_fmc_neighbour(r, n, j);
        stamped += o != 0 && r->triangle_stamps[o] == s;
      }
      // A triangle that touches the cavity on two sides could close it around a vertex, which the
      // fan would then lose. Joining by exactly one side prevents this.
      if (stamped != 1 || !work->predicate(work, &point, n, work->predicate_data, static_cast<int>(s))) continue;
      r->triangle_stamps[n] = s;
      if (!pxr_fmc_stack_push(cavity, n)) return QUORVANE_STATUS_NOMEM;
    }
  }

  // Repair: every side on the cavity's border must see the point on its
  // left by more than the tolerance.
  if (pxr_fmc_next_triangle_stamp(r) != 0) return QUORVANE_STATUS_NOMEM;
  s = static_cast<unsigned>(r->triangle_stamp);
  for (int i = 0; i < cavity->count; ++i) r->triangle_stamps[cavity->items[i]] = s;
  for (int i = 0; i < cavity->count;) {
    const int g = cavity->items[i];
    const int *v = r->triangles[g].v;
    bool bad = false;
    for (int k = 0; k < 3 && !bad; ++k) {
      const int n = pxr_fmc_neighbour(r, g, k);
      if (n != 0 && r->triangle_stamps[n] == s) continue;
      bad = pxr_fmc_half_area(pxr_fmc_uv(r, v[(k + 1) % 3]), pxr_fmc_uv(r, v[(k + 2) % 3]), p) < tolerance;
    }
    if (!bad) {
      ++i;
      continue;
    }
    // Without robust nothing is cut away, and a bad side on a triangle that holds the point cannot
    // be cured by cutting.
    if (!robust || i < work->located) return 0;
    r->triangle_stamps[g] = 0;
    // The last item fills the gap. Since i is at least located, the located triangles keep their
    // places at the front.
    cavity->items[i] = cavity->items[--cavity->count];
    // Removing a triangle turns sides of its neighbours into border sides, also of neighbours
    // already checked, so the scan starts again. It ends because each restart has one triangle
    // fewer.
    i = 0;
  }
  if (pxr_fmc_next_triangle_stamp(r) != 0) return QUORVANE_STATUS_NOMEM;
  s = static_cast<unsigned>(r->triangle_stamp);
  for (int i = 0; i < cavity->count; ++i) r->triangle_stamps[cavity->items[i]] = s;
  *valid = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Filling.

int pxr_fmc_fill_cavity(pxr_fmc *r, pxr_fmc_insertion *work) {
  const pxr_fmc_stack *cavity = work->cavity;
  const int n = cavity->count;
  if (n == 0) return -1;
  // The stamp left by pxr_fmc_cavity tells inner sides from border sides, so it must not advance
  // before this point.
  const unsigned s = static_cast<unsigned>(r->triangle_stamp);
  const int P = work->point;
  pxr_fmc_pairing &pairing = work->pairing;
  pairing.buckets_in_use = std::min(pairing.bucket_capacity, n + 1);
  std::fill(pairing.buckets, pairing.buckets + pairing.buckets_in_use, 0);
  pairing.entry_count = 0;
  // Triangles joined like a tree have 3n - 2(n - 1) = n + 2 border sides, each of which becomes
  // one triangle of the fan: n = 3 gives 5.
  if (pxr_fmc_reserve(r, 0, n + 2) != 0) return QUORVANE_STATUS_NOMEM;
  const bool marks = r->triangle_marks && work->region_mark != 0;
  int count = 0;

  for (int i = 0; i < n; ++i) {
    const int T = cavity->items[i];
    // A copy, because reusing T overwrites one of its vertices while its later sides still need
    // the old ones.
    const pxr_fmc_triangle old = r->triangles[T];
    bool reused = false;
    for (int k = 0; k < 3; ++k) {
      const int t = pxr_fmc_neighbour(r, T, k);
      // Links between cavity triangles are still the old ones here, also for triangles already
      // reused; they are rewritten only in the pairing loop at the end.
      if (t != 0 && r->triangle_stamps[t] == s) continue;
      const int a = old.v[(k + 1) % 3];
      const int b = old.v[(k + 2) % 3];
      if (!reused) {
        reused = true;
        // The first border side keeps T in place: its vertex opposite a-b becomes P, so the outer
        // neighbour and the flag of that side stay right. A cavity of one triangle thus reuses it
        // and adds two.
        r->triangles[T].v[k] = P;
        r->vertices[P].triangle = T;
        r->vertices[a].triangle = T;
        r->vertices[b].triangle = T;
        pxr_fmc_circle_reset(r, T);
        // Side P-a lies opposite b and side P-b opposite a, hence the crossed indices.
        if (pxr_fmc_pairing_add(&pairing, a, T, (k + 2) % 3, &count) != 0 ||
            pxr_fmc_pairing_add(&pairing, b, T, (k + 1) % 3, &count) != 0)
          return QUORVANE_STATUS_NOMEM;
        continue;
      }
      if (r->triangle_count >= r->triangle_capacity) return -1;  // not a star around P
      const int m = ++r->triangle_count;
      // The border side keeps its flag: the cavity's own copy is the one
      // that also holds on the triangulation's outer border.
      r->triangles[m] = pxr_fmc_triangle{{P, a, b}, {old.side[k], 0, 0}, 0};
      r->vertices[a].triangle = m;
      r->vertices[b].triangle = m;
      if (r->triangle_stamps) r->triangle_stamps[m] = 0;
      if (marks) r->triangle_marks[m] = static_cast<std::uint16_t>(work->region_mark);
      pxr_fmc_neighbour(r, m, 0) = t;
      pxr_fmc_neighbour(r, m, 1) = 0;
      pxr_fmc_neighbour(r, m, 2) = 0;
      // The outer neighbour still points at T and has to point at the new triangle.
      if (t != 0)
        for (int j = 0; j < 3; ++j)
          if (pxr_fmc_neighbour(r, t, j) == T) pxr_fmc_neighbour(r, t, j) = m;
      pxr_fmc_circle_reset(r, m);
      if (pxr_fmc_pairing_add(&pairing, a, m, 2, &count) != 0 || pxr_fmc_pairing_add(&pairing, b, m, 1, &count) != 0)
        return QUORVANE_STATUS_NOMEM;
    }
    // All three sides were inner, so nothing of T remains. Its slot dies by v[0] = 0, and vertices
    // that referred to it get 0, to be given a live triangle below.
    if (!reused) {
      for (int k = 0; k < 3; ++k)
        if (r->vertices[old.v[k]].triangle == T) r->vertices[old.v[k]].triangle = 0;
      r->triangles[T].v[0] = 0;
    }
  }

  for (int e = 1; e <= pairing.entry_count; ++e) {
    const pxr_fmc_pair &pair = pairing.entries[e];
    const int t1 = pair.triangle[0];
    const int t2 = pair.triangle[1];
    // The two fan triangles that share the side from P to the key vertex become neighbours. A key
    // seen once lies on the outer border, and its link becomes 0.
    pxr_fmc_neighbour(r, t1, pair.side[0]) = t2;
    // A reused triangle still has the flags of its old sides here; the sides that meet at P are
    // new and free.
    r->triangles[t1].side[pair.side[0]] = kFmcSideFree;
    int &f1 = r->vertices[r->triangles[t1].v[pair.side[0]]].triangle;
    if (f1 == 0) f1 = t1;
    if (t2 != 0) {
      pxr_fmc_neighbour(r, t2, pair.side[1]) = t1;
      r->triangles[t2].side[pair.side[1]] = kFmcSideFree;
      int &f2 = r->vertices[r->triangles[t2].v[pair.side[1]]].triangle;
      if (f2 == 0) f2 = t2;
    }
  }
  return 0;
}

// A return of 0 with inserted 0 means the point was refused, and work->status may tell why.
// Triangles are rewritten only once the cavity is valid.
int pxr_fmc_insert_point(pxr_fmc *r, pxr_fmc_insertion *work, int robust, int *inserted, float tolerance) {
  *inserted = 0;
  pxr_fmc_insertion_clear(work);
  if (pxr_fmc_next_triangle_stamp(r) != 0) return QUORVANE_STATUS_NOMEM;
  int valid = 0;
  if (const int status = pxr_fmc_cavity(r, work, robust, &valid, tolerance); status != 0) return status;
  if (!valid) return 0;
  if (const int status = pxr_fmc_fill_cavity(r, work); status != 0) return status;
  *inserted = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Boundary.

int pxr_fmc_insert_boundary(pxr_fmc *r) {
  pxr_fmc_insertion work{};
  int status = pxr_fmc_insertion_init(&work, 71);
  work.predicate = pxr_fmc_in_circle;
  work.predicate_data = r;
  work.region_mark = 0;
  if (status == 0) status = pxr_fmc_build_neighbours(r);
  float tolerance = 1e-4f;
  // Each pass takes the waiting vertices in a biased randomised order: in
  // boundary order, points along a smooth curve fall in the circles of most
  // triangles along it and every cavity grows with the curve; in a plain
  // shuffle every step misses the caches. So: shuffled, then cut into
  // rounds that double in size, each round swept along a snake over cells.
  pxr_fmc_stack *order = status == 0 ? pxr_fmc_stack_new(std::max(r->vertex_count, 1)) : nullptr;
  auto *keys = status == 0 ? qv::alloc_array<std::uint64_t>(r->vertex_count + 1LL) : nullptr;
  if (status == 0 && (!order || !keys)) status = QUORVANE_STATUS_NOMEM;
  for (int failed_passes = 0; status == 0;) {
    order->count = 0;
    // Vertices already in are skipped, so a later pass retries only those refused before, now
    // among more points.
    for (int v = 1; v <= r->vertex_count; ++v)
      if (!(r->vertices[v].flags & kFmcVertexInserted)) order->items[order->count++] = v;
    biased_random_order(r, order->items, order->count, keys);
    int failures = 0;
    for (int i = 0; i < order->count && status == 0; ++i) {
      const int v = order->items[i];
      work.point = v;
      int inserted = 0;
      status = pxr_fmc_insert_point(r, &work, 1, &inserted, tolerance);
      if (status != 0) break;
      if (inserted) {
        r->vertices[v].flags |= kFmcVertexInserted;
        // From now on this vertex can serve as a starting place for locating later ones.
        pxr_fm_core_grid_insert(r, v);
      } else {
        ++failures;
      }
    }
    if (status != 0 || failures == 0) break;
    ++failed_passes;
    if (failed_passes <= 5) {
      // The first two failed passes take the tolerance from 1e-4 to 1e-6 and then 1e-8, where it
      // stays. Passes 6 to 9 change the triangulation by swaps instead, and the tenth failure
      // gives up.
      tolerance = std::max(tolerance * 0.01f, 1e-8f);
    } else if (failed_passes <= 9) {
      status = pxr_fmc_swap_prepass(r);
    } else {
      status = -1;
    }
  }
  pxr_fmc_stack_free(order);
  quorvane_free(keys);
  pxr_fm_core_grid_free(r);
  pxr_fmc_insertion_release(&work);
  if (status != 0) return status;
  // The edges can be enforced only now that their end vertices are all in the triangulation.
  return pxr_fmc_enforce_edges(r);
}
