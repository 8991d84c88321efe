// The output of a session: the cleaner's mesh written into a new core mesh
// (every point and triangle pairs after a check; the points in use, merged,
// and quadrangles after a fix) with the defect lists of the last check.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cleaner/src/guard.h"
#include "cleaner/src/session.h"
#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "common/containers/union_find.h"
#include "common/numerics/vec.h"
#include "common/support/page_release.h"
#include "quorvane/alloc.h"

namespace {

// Thrown by check when a call on the output mesh returns a nonzero status. It is caught inside
// quorvane_cleaner_get_mesh, which turns it into a return of -1.
struct set_failure {};

void check(int status) {
  if (status != 0) throw set_failure{};
}

// A zeroed block of at least one entry, owned by the caller and given back with quorvane_free.
// Callers rely on the zeros: a slot they do not fill reads as "no number".
std::int32_t *new_ints(long count) {
  auto *p = static_cast<std::int32_t *>(quorvane_calloc(static_cast<std::size_t>(count > 0 ? count : 1), sizeof(std::int32_t)));
  if (!p) cln_raise(kClnNoMemory);
  return p;
}

cln_pool *mesh_list(Stl_Maillage &m, int k) {
  cln_pool *list = m.defectLists[k];
  return list && list->initialised() ? list : nullptr;
}

// A point's number in the output under `numbers` (numberOutputPoints:
// the highest position first, fused points negative), 0 for none.
int output_number(const cln_pool_positions &positions, const std::int32_t *numbers, const Stl_Point *p) {
  // Positions count from 1 and entry 0 holds the highest one. With numbers {4, 1, 2, -1, 3}, the
  // point at position 3 gives 1, the number of the point it fused with, and one at position 5
  // gives 0.
  const long at = p ? positions.of(p) : -1;
  if (at < 1 || at > numbers[0]) return 0;
  return std::abs(numbers[at]);
}

// A triangle the output writes: three corners of three numbers.
bool plain_triangle(const cln_pool_positions &positions, const std::int32_t *numbers, const Stl_Triangle *t) {
  // Shared pointers are ruled out first, which spares three lookups. The numbers must be compared
  // as well, since two different points may have been fused into one number.
  if (t->vertex[0] == t->vertex[1] || t->vertex[1] == t->vertex[2] || t->vertex[2] == t->vertex[0]) return false;
  const int a = output_number(positions, numbers, t->vertex[0]), b = output_number(positions, numbers, t->vertex[1]),
            c = output_number(positions, numbers, t->vertex[2]);
  return a != b && b != c && c != a;
}

// The place in the point pool, counted from 1, and not an output number: fusing does not change
// it. The defect records use it for the points they name, with -1 for none.
long point_position(Stl_Maillage &m, const void *p) {
  const long position = p ? cln_pool_index_of(&m.points, p) : -1;
  return position > 0 ? position : -1;
}

}  // namespace

void cln_defect_report_clear(cln_defect_report *r) {
  for (std::int32_t **array : {&r->vertexNumbers, &r->smallTri, &r->badShape, &r->overlap, &r->freeEdge, &r->inter,
                               &r->nearTri, &r->pointFixable, &r->inter1d}) {
    quorvane_free(*array);
    *array = nullptr;
  }
  // The counts must go back to zero too: cln_build_output_mesh fills pointFixable and inter1d by
  // incrementing their counts from here. The report struct itself stays with its owner.
  std::memset(r, 0, sizeof *r);
}

// Answers from the triangles alone when one of them settles it, and falls back on the full
// numbering when every real triangle has corners close enough to fuse. The fallback rebuilds the
// points' ball lists, so the mesh's work data changes.
bool cln_output_has_triangle(Stl_Maillage *mesh) {
  Stl_Maillage &m = *mesh;
  // A fused point lies within tol of the point whose number it takes, so
  // corners farther apart than twice that keep three numbers.
  const double tol = 0.01 * m.tolerance;
  // Distances here are sums of absolute differences, the measure the fusing uses. With a tolerance
  // of 1, tol is 0.01 and corners more than 0.02 apart are certain to stay distinct.
  const auto apart = [tol](const Stl_Point *p, const Stl_Point *q) {
    return std::fabs(double(p->x) - q->x) + std::fabs(double(p->y) - q->y) + std::fabs(double(p->z) - q->z) > 2 * tol;
  };
  bool any = false;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!t->vertex[1] || !t->real()) continue;
    // Half of a quadrangle is enough with no look at its corners, as the census in
    // cln_build_output_mesh also counts quadrangles by their code alone.
    if (t->flags & kTriQuadMask) return true;
    any = true;
    if (t->vertex[0] != t->vertex[1] && t->vertex[1] != t->vertex[2] && t->vertex[2] != t->vertex[0] &&
        apart(t->vertex[0], t->vertex[1]) && apart(t->vertex[1], t->vertex[2]) && apart(t->vertex[2], t->vertex[0]))
      return true;
  }
  if (!any) return false;
  // Every triangle has corners that may fuse: numbered as the output does.
  std::int32_t *numbers = nullptr;
  m.numberOutputPoints(&numbers);
  const cln_pool_positions positions(m.points);
  bool found = false;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1] && t->real() && plain_triangle(positions, numbers, t)) {
      found = true;
      break;
    }
  quorvane_free(numbers);
  return found;
}

// Finds the points in use, fuses the coincident ones and returns how many numbers were given. For
// four kept points of which the third coincides with the first, the array is {4, 1, 2, -1, 3} and
// the result 3. A null `numbers` asks for the count alone; otherwise the caller frees the array.
int Stl_Maillage::numberOutputPoints(std::int32_t **numbers) {
  const double tol = 0.01 * tolerance;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &points);
  cln_note_topology_edit();
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (p->freed()) continue;
    // Old ball lists and kept marks would make a point look used after its last triangle went, so
    // both are wiped before the usage is gathered again.
    p->ball = nullptr;
    p->flags &= ~kPointKept;
  }
  // The nodes may be dropped now because no point that is still alive has a list head leading to
  // them.
  cln_pool_reset(&ballNodes);
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    // A ghost triangle has a null vertex 0. It is not linked, so it does not keep its points in
    // the output.
    if (t->vertex[0]) linkTriangleVertices(t);
  });
  countValidSegments();
  relinkRequiredPoints();
  // The kept mark was cleared above, so here it can come only from the steps since then. A
  // required point stays even when no triangle uses it.
  const auto kept = [](const Stl_Point *p) { return !p->freed() && (p->ball || (p->flags & (kPointRequired | kPointKept))); };
  long highest = 0, position = 0;
  cln_pool_iter_init(&it, &points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    // Counted for points that are not kept as well, so that a position matches the one
    // cln_pool_positions gives in output_number.
    ++position;
    if (kept(p)) highest = position;
  }
  std::int32_t *array = nullptr;
  if (numbers) {
    // Slots of points that are not kept stay 0. Points after the last kept one have no slot at
    // all, which is why output_number checks the position against entry 0.
    array = new_ints(highest + 1);
    array[0] = static_cast<std::int32_t>(highest);
  }
  // Coincidence: the same cell of side tol, within tol in the sum of
  // differences, against points earlier in the pool only.
  struct entry {
    long long key[3];
    long position;
    Stl_Point *point;
  };
  std::vector<entry> entries;
  std::vector<long> match;
  int count = 0;
  // The vectors below can throw while `array` is plain allocated memory that nothing else owns
  // yet; the handler frees it before passing the exception on.
  try {
    position = 0;
    cln_pool_iter_init(&it, &points);
    while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
      ++position;
      if (!kept(p)) continue;
      const double c[3] = {p->x, p->y, p->z};
      entry e{{0, 0, 0}, position, p};
      // With tol 0.01, 0.237 falls in cell 23. The limit of 9.0e18 lies just under the range of a
      // 64-bit integer, so the cast stays defined; a NaN fails the comparison and takes the bits.
      for (int k = 0; k < 3; ++k) {
        // A cell number out of range (a coordinate not finite, or far beyond
        // tol) falls back to the bits; the distance test below decides.
        const double cell = tol > 0 ? std::floor(c[k] / tol) : 0.0;
        if (tol > 0 && std::fabs(cell) < 9.0e18) e.key[k] = static_cast<long long>(cell);
        else std::memcpy(&e.key[k], &c[k], sizeof(double));
      }
      entries.push_back(e);
    }
    // Equal cells become neighbours, and within a cell the points keep pool order. The loop below
    // needs that order to compare a point with earlier ones only.
    std::sort(entries.data(), entries.data() + entries.size(), [](const entry &a, const entry &b) {
      for (int k = 0; k < 3; ++k)
        if (a.key[k] != b.key[k]) return a.key[k] < b.key[k];
      return a.position < b.position;
    });
    // Indexed by position; 0 means that the point keeps a number of its own, which is free to use
    // since positions start at 1.
    match.assign(static_cast<std::size_t>(highest) + 1, 0);
    for (std::size_t g = 0; g < entries.size();) {
      std::size_t h = g;
      while (h < entries.size() && entries[h].key[0] == entries[g].key[0] && entries[h].key[1] == entries[g].key[1] &&
             entries[h].key[2] == entries[g].key[2])
        ++h;
      // Fusing does not chain. With tol 0.01 and points A (0, 0, 0), B (0.006, 0, 0) and C (0.009,
      // 0.006, 0) in pool order, B fuses with A. C is 0.015 from A, and B is passed over although
      // it is only 0.009 away, so C gets its own number.
      for (std::size_t a = g; a < h; ++a)
        for (std::size_t b = g; b < a; ++b) {
          if (match[static_cast<std::size_t>(entries[b].position)]) continue;  // only numbered points
          const Stl_Point *p = entries[a].point, *q = entries[b].point;
          const double d = std::fabs(double(p->x) - q->x) + std::fabs(double(p->y) - q->y) + std::fabs(double(p->z) - q->z);
          // A distance that is not a number fails this test, so a point with a NaN coordinate is
          // not fused, even with one of the same bits.
          if (d <= tol) {
            match[static_cast<std::size_t>(entries[a].position)] = entries[b].position;
            break;
          }
        }
      g = h;
    }
    position = 0;
    cln_pool_iter_init(&it, &points);
    while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
      ++position;
      if (!kept(p)) continue;
      const long m = match[static_cast<std::size_t>(position)];
      if (m) {
        // The partner stands earlier in the pool and is not fused itself, so its number is already
        // in the array. The minus sign tells the writer to skip this point while triangles still
        // find the shared number.
        if (array) array[position] = -std::abs(array[m]);
      } else {
        ++count;
        if (array) array[position] = count;
      }
    }
  } catch (...) {
    quorvane_free(array);
    throw;
  }
  if (numbers) *numbers = array;
  return count;
}

// Fills `selection` with the listed triangles of one defect code and returns their count. The
// lists are flat runs of words: a word below 20 opens a section for that code, and the others are
// triangle links. On an early 0 the selection keeps its former content, so callers must look at
// the count first.
int Stl_Maillage::collectDefectTriangles(int code) {
  cln_pool *list = (code == 7 || code == 8) ? mesh_list(*this, 0) : (defectLists[2] && defectLists[2]->initialised() ? defectLists[2] : nullptr);
  if (!list) return 0;
  cln_pool_reset(&selection);
  int count = 0;
  bool inside = false;
  cln_pool_iter it;
  // Visit marks left by earlier fills must not hide a listed triangle.
  cln_pool_iter_init(&it, list);
  while (auto *word = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *word >= 20 ? cln_link_triangle(static_cast<std::uintptr_t>(*word)) : nullptr;
    if (t && triangles.inRange(t)) t->flags &= ~kTriVisited;
  }
  cln_pool_iter_init(&it, list);
  while (auto *word = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    if (*word < 20) {
      // A heading switches the copying on or off until the next one. In the words 3, T1, T2, 1,
      // T3, a request for code 3 takes T1 and T2.
      inside = *word == static_cast<std::uint64_t>(code);
      continue;
    }
    if (!inside) continue;
    Stl_Triangle *t = cln_link_triangle(static_cast<std::uintptr_t>(*word));
    // A listed triangle may have been released since the list was made; its vertex slots then no
    // longer name points and it is passed over.
    if (!triangles.inRange(t) || !t->real()) continue;
    // For most codes the visit mark keeps a triangle listed several times to one entry. Codes 7
    // and 8 keep their repeats.
    if ((t->flags & kTriVisited) && code != 7 && code != 8) continue;
    t->flags |= kTriVisited;
    *static_cast<Stl_Triangle **>(cln_pool_alloc(&selection)) = t;
    ++count;
  }
  cln_pool_iter_init(&it, &selection);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) (*entry)->flags &= ~kTriVisited;
  return count;
}

namespace {

// Closed pieces of the repaired surface face outward: a piece inside an even
// number of other closed pieces encloses volume (positive signed volume), one
// inside an odd number bounds a cavity. The orientation pass of the repairs
// follows each piece's first triangle, which can leave a whole piece turned
// inward; it is turned here, on the output's triangles.
void orient_closed_pieces(quorvane_mesh_t *out, int nv, int nt) {
  // Works in stages: sides are matched to join triangles into pieces, each piece gets a volume and
  // a box, its nesting depth is found, and a piece whose volume has the wrong sign for that depth
  // is turned. A piece with an unmatched side is left as it is.
  if (nt <= 0) return;
  // The output mesh is read in place, a triangle or a point at a time: a
  // copy of its coordinates and triangles beside the cleaner's own mesh
  // made this the run's peak of memory.
  using tri3 = std::array<int, 3>;
  const auto tri_at = [&](int j) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(out, j + 1, v);
    return tri3{v[0] - 1, v[1] - 1, v[2] - 1};
  };
  const auto point_at = [&](int v) {
    std::array<double, 3> c;
    quorvane_mesh_get_vertex_coordinates(out, v + 1, c.data());
    return c;
  };
  // The corners index the tables below, so one corner out of range leaves the whole mesh as it is.
  for (int j = 0; j < nt; ++j)
    for (const int v : tri_at(j))
      if (v < 0 || v >= nv) return;
  // Each triangle listed under every point that is the lower end of one of
  // its sides (two points a triangle), so each side is met once, under its
  // lower end: pieces and closedness.
  const auto lows = [](const tri3 &t, int(&at)[3]) {
    // For the triangle (5, 2, 9) the sides have lower ends 2, 2 and 5, so `at` becomes {2, 5} and
    // the result is 2. Listing 2 twice would later bring the same sides in twice.
    int n = 0;
    for (int k = 0; k < 3; ++k) {
      const int v = std::min(t[static_cast<std::size_t>(k)], t[static_cast<std::size_t>((k + 1) % 3)]);
      if (std::find(at, at + n, v) == at + n) at[n++] = v;
    }
    return n;
  };
  // Offsets for a counting sort, shifted by two. After the sums, start[v + 1] is the first slot of
  // v; filling moves it to the end of v, so afterwards v owns start[v] up to start[v + 1]. With
  // two entries for vertex 0 and three for vertex 1, {0, 0, 2, 5} becomes {0, 2, 5, 5}.
  std::vector<std::uint32_t> start(static_cast<std::size_t>(nv) + 2, 0);
  for (int j = 0; j < nt; ++j) {
    int at[3];
    const int n = lows(tri_at(j), at);
    for (int i = 0; i < n; ++i) ++start[static_cast<std::size_t>(at[i]) + 2];
  }
  for (std::size_t v = 2; v < start.size(); ++v) start[v] += start[v - 1];
  std::vector<std::int32_t> under(start.back());
  for (int j = 0; j < nt; ++j) {
    int at[3];
    const int n = lows(tri_at(j), at);
    for (int i = 0; i < n; ++i) under[start[static_cast<std::size_t>(at[i]) + 1]++] = j;
  }
  struct side {
    std::int32_t other;  // the higher vertex
    // A triangle index is a non-negative int, so bit 31 is free to tell which way the triangle
    // runs along the side.
    std::uint32_t word;  // triangle, bit 31 forward
  };
  std::vector<std::int32_t> parent(static_cast<std::size_t>(nt));
  for (int j = 0; j < nt; ++j) parent[static_cast<std::size_t>(j)] = j;
  const auto root = [&](std::int32_t i) { return qv::union_root(parent, i); };
  const auto tri_of = [](const side &x) { return static_cast<std::int32_t>(x.word & 0x7FFFFFFFu); };
  std::vector<char> open(static_cast<std::size_t>(nt), 0);
  std::vector<side> sides;
  for (int v = 0; v < nv; ++v) {
    sides.clear();
    for (std::uint32_t i = start[static_cast<std::size_t>(v)]; i < start[static_cast<std::size_t>(v) + 1];
         ++i) {
      const std::int32_t j = under[i];
      const tri3 t = tri_at(j);
      for (int k = 0; k < 3; ++k) {
        const int a = t[static_cast<std::size_t>(k)], b = t[static_cast<std::size_t>((k + 1) % 3)];
        // A triangle listed under v can also have a side whose lower end is another vertex; that
        // side is taken when its own lower end comes up.
        if (std::min(a, b) != v) continue;
        const std::uint32_t forward = a < b ? 0x80000000u : 0u;
        sides.push_back({std::max(a, b), static_cast<std::uint32_t>(j) | forward});
      }
    }
    side *first = sides.data(), *last = sides.data() + sides.size();
    std::sort(first, last, [](const side &x, const side &y) { return x.other < y.other; });
    for (side *i = first; i < last;) {
      side *e = i;
      while (e < last && e->other == i->other) ++e;
      // Two triangles are joined when they are alone on the side and run it in opposite
      // directions, as (0, 1, 2) and (1, 0, 3) do on side 0-1. Any other case marks its triangles
      // open. So a piece has one consistent orientation, and turning it whole makes sense.
      const bool paired = e - i == 2 && (i[0].word >> 31) != (i[1].word >> 31);
      if (paired) parent[static_cast<std::size_t>(root(tri_of(i[0])))] = root(tri_of(i[1]));
      else
        for (side *k = i; k < e; ++k) open[static_cast<std::size_t>(tri_of(*k))] = 1;
      i = e;
    }
  }
  // Given back, not only emptied (an assignment of {} keeps the capacity).
  std::vector<side>().swap(sides);
  std::vector<std::int32_t>().swap(under);
  std::vector<std::uint32_t>().swap(start);
  struct piece {
    // The sum of the corner determinants, which for a closed piece is six times its signed volume.
    // The factor is left in because only the sign and zero are tested.
    double volume = 0, lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    std::int32_t first = -1, count = 0;
    bool closed = true;
  };
  std::vector<std::int32_t> pieceOf(static_cast<std::size_t>(nt));
  std::vector<piece> pieces;
  {
    std::vector<std::int32_t> indexOfRoot(static_cast<std::size_t>(nt), -1);
    for (int j = 0; j < nt; ++j) {
      const std::int32_t r = root(j);
      std::int32_t &k = indexOfRoot[static_cast<std::size_t>(r)];
      // Pieces are numbered in the order their first triangle appears, which turns scattered roots
      // into a dense index.
      if (k < 0) k = static_cast<std::int32_t>(pieces.size()), pieces.emplace_back();
      piece &p = pieces[static_cast<std::size_t>(k)];
      pieceOf[static_cast<std::size_t>(j)] = k;
      if (p.first < 0) p.first = j;
      ++p.count;
      if (open[static_cast<std::size_t>(j)]) p.closed = false;
      const tri3 t = tri_at(j);
      const auto pa = point_at(t[0]), pb = point_at(t[1]), pc = point_at(t[2]);
      const double *a = pa.data(), *b = pb.data(), *c = pc.data();
      p.volume += qv::det3(a, b, c);
      for (const double *q : {a, b, c})
        for (int d = 0; d < 3; ++d) p.lo[d] = std::min(p.lo[d], q[d]), p.hi[d] = std::max(p.hi[d], q[d]);
    }
  }
  std::vector<std::int32_t>().swap(parent);
  std::vector<char>().swap(open);
  // The nesting depth of each closed piece: winding numbers of a point of it
  // about the closed pieces whose box holds its box, within a work budget.
  std::vector<std::vector<std::int32_t>> members(pieces.size());
  // Touching counts as inside, and two equal boxes hold each other. This is a cheap filter; the
  // winding number decides.
  const auto inside_box = [](const piece &in, const piece &outer) {
    for (int d = 0; d < 3; ++d)
      if (in.lo[d] < outer.lo[d] || in.hi[d] > outer.hi[d]) return false;
    return true;
  };
  // The triangles the depth search would visit, summed over all nested pairs of boxes. A double
  // holds the sum without integer overflow. Above the budget the function returns with no piece
  // turned.
  double work = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    for (std::size_t k = 0; k < pieces.size(); ++k)
      if (i != k && pieces[i].closed && pieces[k].closed && inside_box(pieces[i], pieces[k])) work += pieces[k].count;
  if (work > 5e7) return;
  // With no nested boxes the lists stay empty and are not read, since the same box test skips
  // every pair below; each closed piece then has depth 0.
  if (work > 0)
    for (int j = 0; j < nt; ++j) members[static_cast<std::size_t>(pieceOf[static_cast<std::size_t>(j)])].push_back(j);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    piece &p = pieces[i];
    if (!p.closed || p.volume == 0) continue;
    // The test point is the centre of the piece's first triangle. It lies on the piece's own
    // surface, so the piece itself is left out of the search.
    const tri3 t0 = tri_at(p.first);
    const auto c0 = point_at(t0[0]), c1 = point_at(t0[1]), c2 = point_at(t0[2]);
    double q[3];
    for (int d = 0; d < 3; ++d)
      q[d] = (c0[static_cast<std::size_t>(d)] + c1[static_cast<std::size_t>(d)] +
              c2[static_cast<std::size_t>(d)]) /
             3;
    int depth = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (k == i || !pieces[k].closed || !inside_box(p, pieces[k])) continue;
      double angle = 0;
      for (std::int32_t j : members[k]) {
        const tri3 t = tri_at(j);
        double u[3][3];
        double l[3];
        for (int c = 0; c < 3; ++c) {
          const auto corner = point_at(t[static_cast<std::size_t>(c)]);
          for (int d = 0; d < 3; ++d) u[c][d] = corner[static_cast<std::size_t>(d)] - q[d];
          l[c] = std::sqrt(u[c][0] * u[c][0] + u[c][1] * u[c][1] + u[c][2] * u[c][2]);
        }
        const double det = u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) -
                           u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0]) +
                           u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0]);
        const auto dot = [&](int a, int b) { return u[a][0] * u[b][0] + u[a][1] * u[b][1] + u[a][2] * u[b][2]; };
        // Adds twice the arctangent that gives the signed solid angle of one triangle seen from q.
        // Over a closed surface the angles sum to 4 pi times the winding number.
        angle += 2 * std::atan2(det, l[0] * l[1] * l[2] + dot(0, 1) * l[2] + dot(0, 2) * l[1] + dot(1, 2) * l[0]);
      }
      // Seen from inside a simple closed piece the total is about 4 pi, which rounds to 1 and adds
      // a level; from outside it is near 0. The absolute value makes the result independent of
      // which way the outer piece faces, so turning one piece does not disturb the next.
      if (std::lround(std::fabs(angle) / (4 * 3.141592653589793)) % 2 == 1) ++depth;
    }
    // At depth 0 a negative volume is turned, and at depth 1 a positive one is, because there the
    // piece bounds a cavity.
    const bool turn = (depth % 2 == 0) != (p.volume > 0);
    if (!turn) continue;
    for (int j = 0; j < nt; ++j) {
      if (pieceOf[static_cast<std::size_t>(j)] != static_cast<std::int32_t>(i)) continue;
      const tri3 t = tri_at(j);
      // Swapping the last two corners reverses the triangle. The output mesh counts vertices from
      // 1, hence the added ones.
      const int v[3] = {t[0] + 1, t[2] + 1, t[1] + 1};
      quorvane_mesh_set_triangle_vertices(out, j + 1, v);
    }
  }
}

}  // namespace

// The stages depend on each other: the vertex numbers serve all later ones, and the triangles'
// `number` fields must hold output numbers before the defect lists are translated. After a check
// the vertices keep their pool positions; after a fix they are merged and renumbered.
int cln_build_output_mesh(Stl_Maillage *mesh, cln_defect_report *r, bool afterCheck, quorvane_mesh_t *out) {
  Stl_Maillage &m = *mesh;
  cln_defect_report_clear(r);  // Freed blocks of the cleaning go back before the output mesh is made.
  qv::release_freed_pages();
  // Vertex numbering.
  if (afterCheck) {
    r->vertexCount = static_cast<std::int32_t>(m.points.highWater);
    r->vertexNumbers = new_ints(r->vertexCount + 1);
    r->vertexNumbers[0] = r->vertexCount;
    // Each point's number is its pool position, so the positions that the defect records store
    // name vertices of this mesh directly.
    for (int i = 1; i <= r->vertexCount; ++i) r->vertexNumbers[i] = i;
  } else {
    r->vertexCount = m.numberOutputPoints(&r->vertexNumbers);
  }
  const long highest = r->vertexNumbers[0];
  const cln_pool_positions positions(m.points);
  const auto number_of = [&](const Stl_Point *p) { return output_number(positions, r->vertexNumbers, p); };
  check(quorvane_mesh_set_vertex_count(out, r->vertexCount));
  int written = 0;
  long position = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    ++position;
    const int n = position <= highest ? r->vertexNumbers[position] : 0;
    // After a check freed points are written as well, since leaving one out would shift the
    // numbers behind it.
    if (!afterCheck && p->freed()) continue;
    if (n <= 0) continue;
    // Vertices are expected in the order 1, 2, 3 and so on; a gap or repeat brings a warning and
    // the writing goes on.
    if (n != ++written) m.warning("2w.mesh", "bad number points w.mesh");
    const int corner = (p->flags & kPointCorner) ? 1 : 0, required = (p->flags & kPointRequired) ? 1 : 0;
    // The stored floats are relative to the mesh's offset. Widening to double before adding it
    // keeps their small differences.
    const double c[3] = {double(p->x) + m.coordOffset[0], double(p->y) + m.coordOffset[1], double(p->z) + m.coordOffset[2]};
    const int tag = p->tag;
    check(quorvane_mesh_set_vertex_coordinates(out, n, c));
    check(quorvane_mesh_set_vertex_tag(out, n, &tag));
    check(quorvane_mesh_set_vertex_corner_property(out, n, &corner));
    check(quorvane_mesh_set_vertex_required_property(out, n, &required));
  }
  if (written != r->vertexCount) m.warning("2w.mesh", "bad number points w.mesh");
  // Edges: tagged, ridge or required edges, each once (from the fan member
  // first in the pool), then the valid segments.
  int edges = 0;
  const cln_pool_positions triangleAt(m.triangles);
  // The first pass counts and sets the size of the edge table, the second makes the same walk and
  // writes. Both must choose the same edges, so a change to one of the tests has to hold for both
  // passes.
  for (int pass = 0; pass < 2; ++pass) {
    int e = 0;
    m.forEachNumberedTriangle([&](Stl_Triangle *t) {
      if (!t->real()) return;
      for (int k = 0; k < 3; ++k) {
        if (t->edgeTag[k] == 0 && !(t->edgeFlags[k] & (kEdgeRidge | kEdgeInputRequired))) continue;
        Stl_Triedge fan[100];
        const int n = Stl_Triedge(t, k).collectFanAll(fan, 100);
        // A fan that fills the buffer may have more members than were returned, so the first one
        // in the pool cannot be told and the edge is not written.
        if (n >= 100) continue;
        bool lowest = true;
        for (int i = 1; i < n; ++i)
          if (fan[i].triangle && triangleAt.before(fan[i].triangle, t)) lowest = false;
        if (!lowest) continue;
        ++e;
        if (pass == 1) {
          const int v[2] = {number_of(t->vertex[kNext[k]]), number_of(t->vertex[kPrev[k]])};
          const int tag = t->edgeTag[k], ridge = t->edgeFlags[k] & kEdgeRidge ? 1 : 0;
          const int required = t->edgeFlags[k] & kEdgeInputRequired ? 1 : 0;
          check(quorvane_mesh_set_edge_vertices(out, e, v));
          check(quorvane_mesh_set_edge_tag(out, e, &tag));
          check(quorvane_mesh_set_edge_ridge_property(out, e, &ridge));
          check(quorvane_mesh_set_edge_required_property(out, e, &required));
        }
      }
    });
    if (m.segments.initialised()) {
      cln_pool_iter s;
      cln_pool_iter_init(&s, &m.segments);
      while (auto *seg = static_cast<Stl_Segment *>(cln_pool_iter_next(&s))) {
        if (!seg->number || !seg->point[0] || !seg->point[1] || seg->point[0] == seg->point[1]) continue;
        const int a = number_of(seg->point[0]), b = number_of(seg->point[1]);
        if (a == b) {
          // Fusing has drawn both ends into one number. Clearing the segment's own number makes
          // the second pass skip it at the first test.
          seg->number = 0;
          continue;
        }
        ++e;
        if (pass == 1) {
          const int v[2] = {a, b};
          const int tag = seg->tag, ridge = seg->flags & 1 ? 1 : 0, required = seg->flags & 2 ? 1 : 0;
          check(quorvane_mesh_set_edge_vertices(out, e, v));
          check(quorvane_mesh_set_edge_tag(out, e, &tag));
          check(quorvane_mesh_set_edge_ridge_property(out, e, &ridge));
          check(quorvane_mesh_set_edge_required_property(out, e, &required));
        }
      }
    }
    if (pass == 0) {
      edges = e;
      r->edgeCount = e;
      if (e) check(quorvane_mesh_set_edge_count(out, e));
      else break;
    }
  }
  (void)edges;
  // Triangle census.
  int plain = 0, quads = 0, seconds = 0;
  const auto is_plain = [&](const Stl_Triangle *t) { return plain_triangle(positions, r->vertexNumbers, t); };
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real()) return;
    const int code = t->flags & kTriQuadMask;
    if (code == 4) ++seconds;
    else if (code >= 1 && code <= 3) ++quads;
    else if (is_plain(t)) ++plain;
  });
  r->triangleCount = plain;
  r->quadCount = quads;
  // Ten plain triangles and three quadrangles give 16 triangles after a check, where each
  // quadrangle is cut in two. After a fix they give 10 triangles and a separate table of 3
  // quadrangles.
  check(quorvane_mesh_set_triangle_count(out, afterCheck ? plain + 2 * quads : plain));
  if (!afterCheck && quads) check(quorvane_mesh_set_quadrangle_count(out, quads));
  // Plain triangles first; each listed triangle keeps its output number in `number`.
  int n = 0;
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real() || (t->flags & kTriQuadMask) || !is_plain(t)) return;
    const int v[3] = {number_of(t->vertex[0]), number_of(t->vertex[1]), number_of(t->vertex[2])};
    const int tag = t->tag, required = t->edgeFlags[0] & kEdgeWholeRequired ? 1 : 0;
    ++n;
    check(quorvane_mesh_set_triangle_vertices(out, n, v));
    check(quorvane_mesh_set_triangle_tag(out, n, &tag));
    check(quorvane_mesh_set_triangle_required_property(out, n, &required));
  });
  // From here on a triangle's number is its output number (0 when not written).
  {
    int k = 0;
    m.forEachNumberedTriangle([&](Stl_Triangle *t) {
      // The walk and the test are those of the writing loop above, so k repeats the numbers given
      // there. Setting 0 elsewhere clears old numbers that would otherwise reach the defect lists.
      t->number = t->real() && !(t->flags & kTriQuadMask) && is_plain(t) ? ++k : 0;
    });
  }
  if (quads != seconds) m.warning("3Wquad", "Quad count ");
  int q = 0;
  cln_pool_iter all;
  cln_pool_iter_init(&all, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&all))) {
    const int code = t->real() ? t->flags & kTriQuadMask : 0;
    if (code < 1 || code > 3) continue;
    // Codes 1 to 3 name the edge that serves as diagonal. For code 1 it is edge 0: p, qq and rr
    // are vertices 2, 0 and 1, which keeps the triangle's own turning sense, and d is the
    // partner's vertex facing that edge.
    const int e = code - 1;
    const Stl_Triedge partner = Stl_Triedge::fromLink(t->neighbour[e]);
    const int p = number_of(t->vertex[kPrev[e]]), qq = number_of(t->vertex[e]), rr = number_of(t->vertex[kNext[e]]);
    const int d = partner.triangle && partner.triangle->real() ? number_of(partner.triangle->vertex[partner.edge]) : 0;
    const int tag = t->tag;
    if (afterCheck) {
      // The halves share the diagonal and run it in opposite directions, rr to p in the first and
      // p to rr in the second, so both face the same way.
      const int first[3] = {p, qq, rr}, second[3] = {rr, d, p};
      check(quorvane_mesh_set_triangle_vertices(out, ++n, first));
      check(quorvane_mesh_set_triangle_tag(out, n, &tag));
      t->number = n;
      check(quorvane_mesh_set_triangle_vertices(out, ++n, second));
      check(quorvane_mesh_set_triangle_tag(out, n, &tag));
      if (partner.triangle) partner.triangle->number = n;
    } else {
      const int v[4] = {p, qq, rr, d};
      check(quorvane_mesh_set_quadrangle_vertices(out, ++q, v));
      check(quorvane_mesh_set_quadrangle_tag(out, q, &tag));
      // After a fix both halves hold the number of their quadrangle, counted apart from the
      // triangles' numbers.
      t->number = q;
      if (partner.triangle) partner.triangle->number = q;
    }
  }
  if (afterCheck) {
    r->triangleCount = n;
    r->quadCount = 0;
  }
  if (!afterCheck) {
    // Skipped when quadrangles exist: the orientation step sees triangles only, and a side shared
    // with a quadrangle would look open.
    if (quads == 0) orient_closed_pieces(out, r->vertexCount, plain);
    return 0;
  }
  // Defect lists of the check: output triangle numbers, whatever precedes a
  // listed triangle in the pool.
  struct list_ref {
    int code;
    // Pointers to members let one loop serve six pairs of array and count in the report.
    std::int32_t *cln_defect_report::*array;
    std::int32_t cln_defect_report::*count;
  };
  const list_ref lists[6] = {{3, &cln_defect_report::smallTri, &cln_defect_report::smallTriCount},
                             {2, &cln_defect_report::badShape, &cln_defect_report::badShapeCount},
                             {1, &cln_defect_report::overlap, &cln_defect_report::overlapCount},
                             {5, &cln_defect_report::freeEdge, &cln_defect_report::freeEdgeCount},
                             {7, &cln_defect_report::inter, &cln_defect_report::interCount},
                             {8, &cln_defect_report::nearTri, &cln_defect_report::nearTriCount}};
  for (const list_ref &l : lists) {
    const int count = m.collectDefectTriangles(l.code);
    // The intersecting triangles are those of the crossing pairs the check
    // counted and logged.
    if (l.code == 7 && !count && !m.checkCrossing.empty()) {
      const int crossing = static_cast<int>(m.checkCrossing.size());
      // The extra entry is slot 0, which stays 0: these arrays are read with indices from 1.
      std::int32_t *array = new_ints(crossing + 1);
      r->inter = array;
      r->interCount = crossing;
      for (int i = 0; i < crossing; ++i) {
        const Stl_Triangle *t = m.checkCrossing[static_cast<std::size_t>(i)];
        array[i + 1] = t->number > 0 ? t->number : -1;
      }
      continue;
    }
    if (!count) continue;
    std::int32_t *array = new_ints(count + 1);
    r->*(l.array) = array;
    r->*(l.count) = count;
    int i = 0;
    cln_pool_iter s;
    cln_pool_iter_init(&s, &m.selection);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&s))) {
      // A triangle that was not written has no number to give, so -1 holds its place. The copy
      // must be made now because the next round refills the selection.
      array[++i] = (*entry)->number > 0 ? (*entry)->number : -1;
    }
  }
  if (cln_pool *list = mesh_list(m, 1)) {
    int inter = 0, fixable = 0;
    cln_pool_iter s;
    cln_pool_iter_init(&s, list);
    std::vector<std::uint64_t> words;
    while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&s))) words.push_back(*w);
    // The list holds groups of three words: a kind, a pointer whose meaning depends on the kind,
    // and a tagged link to a triangle's edge. The bound leaves out an incomplete group at the end.
    for (std::size_t i = 0; i + 2 < words.size(); i += 3) {
      if (words[i] >= 1 && words[i] <= 9) ++inter;
      else if (words[i] == 10) ++fixable;
    }
    // These tables start their first record at index 0, unlike the triangle arrays. The one spare
    // record means that an empty table still has an address.
    r->inter1d = new_ints(5L * (inter + 1));
    r->pointFixable = new_ints(4L * (fixable + 1));
    for (std::size_t i = 0; i + 2 < words.size(); i += 3) {
      const Stl_Triedge te = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(words[i + 2]));
      const int a = te.triangle ? number_of(te.origin()) : -1, b = te.triangle ? number_of(te.end()) : -1;
      const int c = te.triangle ? number_of(te.triangle->vertex[te.edge]) : -1;
      if (words[i] == 10) {
        std::int32_t *rec = r->pointFixable + 4 * r->pointFixableCount++;
        // For kind 10 the second word is the point itself. The rest of the record gives the two
        // ends of the edge and the corner facing it.
        rec[0] = static_cast<std::int32_t>(point_position(m, reinterpret_cast<void *>(words[i + 1])));
        rec[1] = a, rec[2] = b, rec[3] = c;
      } else if (words[i] >= 1 && words[i] <= 9) {
        // For kinds 1 to 9 the second word leads to two point pointers. The first is stored as an
        // output number, the second as a pool position.
        auto *const *pair = reinterpret_cast<Stl_Point *const *>(words[i + 1]);
        std::int32_t *rec = r->inter1d + 5 * r->inter1dCount++;
        rec[0] = pair ? number_of(pair[0]) : -1;
        rec[1] = pair ? static_cast<std::int32_t>(point_position(m, pair[1])) : -1;
        rec[2] = a, rec[3] = b, rec[4] = c;
      }
    }
  }
  return 0;
}

namespace {

int reader_count(cln_session *s, int *n, std::int32_t cln_defect_report::*count) {
  // A missing session or report reads as a count of 0 and is no error; only a null result pointer
  // is refused.
  if (!n) return -1;
  *n = s && s->defectReport ? s->defectReport->*count : 0;
  return 0;
}

int reader(cln_session *s, int i, int *t, std::int32_t *cln_defect_report::*array,
           std::int32_t cln_defect_report::*count, const char *message) {
  const cln_defect_report *r = s ? s->defectReport : nullptr;
  // Valid indices run from 1 to the count, so slot 0 cannot be read from outside. The failure
  // message goes to the session, or to standard output when there is none.
  if (!r || i < 1 || i > r->*count || !(r->*array) || !t) {
    if (s) cln_session_message(s, -1, message);
    else std::printf("%s\n", message);
    return -1;
  }
  *t = (r->*array)[i];
  return 0;
}

int record(cln_session *s, int i, int *values, int width, std::int32_t *cln_defect_report::*array,
           std::int32_t cln_defect_report::*count, const char *message) {
  const cln_defect_report *r = s ? s->defectReport : nullptr;
  if (!r || i < 1 || i > r->*count || !(r->*array) || !values) {
    if (s) cln_session_message(s, -1, message);
    else std::printf("%s\n", message);
    return -1;
  }
  // Records are numbered from 1 but stored from 0: with a width of 5, record 3 is read from
  // entries 10 to 14.
  for (int k = 0; k < width; ++k) values[k] = (r->*array)[width * (i - 1) + k];
  return 0;
}

}  // namespace

extern "C" {

quorvane_status_t quorvane_cleaner_get_mesh(quorvane_cleaner_session_t *s, quorvane_mesh_t **mesh) {
  if (!s || !mesh) return -1;
  // A session has one output mesh at a time; another is refused until quorvane_cleaner_regain_mesh
  // has taken this one back.
  if (s->outputMesh) return -1;
  if (s->runInterrupted) {
    cln_session_message(s, -1, "get_mesh: the last run was interrupted, it has no mesh to give");
    return -1;
  }
  quorvane_mesh_t *out = quorvane_mesh_new_in_memory(s->context);
  if (!out) return -5;
  // Everything that can fail with an exception runs inside the guard, while `out` is created
  // outside it so that the failure branch below can still delete it.
  const int status = cln_guard([&] {
    if (!s->defectReport) {
      s->defectReport = static_cast<cln_defect_report *>(quorvane_calloc(1, sizeof(cln_defect_report)));
      if (!s->defectReport) cln_raise(kClnNoMemory);
    }
    try {
      cln_build_output_mesh(s->mesh, s->defectReport, s->mode == 0, out);
    } catch (const set_failure &) {
      return -1;
    }
    if (s->tagSystem) {
      quorvane_tag_system_t *copy = quorvane_tag_system_clone(s->tagSystem);
      if (!copy) return -5;
      if (quorvane_mesh_set_tag_system(out, copy) != 0) {
        // The clone is deleted here only when the mesh does not accept it. The session's own tag
        // system is left alone in either case.
        quorvane_tag_system_delete(copy);
        return -1;
      }
    }
    return 0;
  });
  // Undoes the whole attempt. With mesh and report both gone the count readers give 0, and as
  // outputMesh was not set the call can be made again.
  if (status != 0) {
    quorvane_mesh_delete(out);
    if (s->defectReport) {
      cln_defect_report_clear(s->defectReport);
      quorvane_free(s->defectReport);
      s->defectReport = nullptr;
    }
    return status;
  }
  s->outputMesh = out;
  *mesh = out;
  return 0;
}

// Deletes the mesh that was handed out, so the caller's pointer to it must not be used afterwards.
// The defect report goes with it, so lists must be read before. Calling it with nothing handed out
// also returns 0.
quorvane_status_t quorvane_cleaner_regain_mesh(quorvane_cleaner_session_t *s) {
  if (!s) return -1;
  if (s->defectReport) {
    cln_defect_report_clear(s->defectReport);
    quorvane_free(s->defectReport);
    s->defectReport = nullptr;
  }
  if (s->outputMesh) quorvane_mesh_delete(s->outputMesh);
  s->outputMesh = nullptr;
  return 0;
}

// Name is pasted into the public function name and `field` picks the count in the report, so a new
// defect list needs one line here and one below.
#define CLN_COUNT_READER(Name, field)                                                           \
  quorvane_status_t quorvane_cleaner_mesh_get_##Name##_count(quorvane_cleaner_session_t *s, int *n) { \
    return reader_count(s, n, &cln_defect_report::field);                                       \
  }
CLN_COUNT_READER(SmallTri, smallTriCount)
CLN_COUNT_READER(BadShape, badShapeCount)
CLN_COUNT_READER(Overlap, overlapCount)
CLN_COUNT_READER(FreeEdge, freeEdgeCount)
CLN_COUNT_READER(Inter, interCount)
CLN_COUNT_READER(NearTri, nearTriCount)
CLN_COUNT_READER(PointFixable, pointFixableCount)
CLN_COUNT_READER(Inter_1d, inter1dCount)

#define CLN_READER(Name, array, count, message)                                                       \
  quorvane_status_t quorvane_cleaner_mesh_get_##Name(quorvane_cleaner_session_t *s, int i, int *t) { \
    return reader(s, i, t, &cln_defect_report::array, &cln_defect_report::count, message);           \
  }
CLN_READER(SmallTri, smallTri, smallTriCount, "get_SmallTri: unable to find smallTri index")
CLN_READER(BadShape, badShape, badShapeCount, "get_BadShape: unable to find BadShape index")
CLN_READER(Overlap, overlap, overlapCount, "get_Overlap: unable to find Overlap index")
CLN_READER(FreeEdge, freeEdge, freeEdgeCount, "get_FreeEdge: unable to find FreeEdge index")
CLN_READER(Inter, inter, interCount, "get_Inter: unable to find Inter index")
CLN_READER(NearTri, nearTri, nearTriCount, "get_NearTri: unable to find NearTri index")

quorvane_status_t quorvane_cleaner_mesh_get_PointFixable_array(quorvane_cleaner_session_t *s, int i, int values[4]) {
  // The four values are the point's pool position, the two ends of the edge and the corner facing
  // it.
  return record(s, i, values, 4, &cln_defect_report::pointFixable, &cln_defect_report::pointFixableCount,
                "get_PointFixable: unable to find PointFixable index");
}

quorvane_status_t quorvane_cleaner_mesh_get_Inter_1d_array(quorvane_cleaner_session_t *s, int i, int values[5]) {
  // The five values are the first point's output number, the second point's pool position, the two
  // ends of the edge and the corner facing it.
  return record(s, i, values, 5, &cln_defect_report::inter1d, &cln_defect_report::inter1dCount,
                "get_Inter_1d: unable to find Inter_1d index");
}

}  // extern "C"
