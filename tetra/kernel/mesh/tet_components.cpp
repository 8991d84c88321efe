/*
 * Splits a tetrahedral mesh into regions by walking from element to element until a boundary
 * triangle or a missing neighbour stops the walk. One stack-driven fill does the walking; it marks
 * what it reaches and hands back an element from behind a wall, from which the caller starts the
 * next region. Two drivers sit on top: rchfr3 tells outer, principal and inner components apart
 * and negates what is removed, while number_regions serves the routines that number or count
 * subdomains. Errors, verbosity and the triangle being looked up travel through the slot's
 * KernelRecord.
 */
#include "tetra/kernel/mesh/tet_components.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <mutex>
#include <utility>

#include "common/predicates/robust_predicates.h"

#include "tetra/kernel/state/kernel_views.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

// The named regions of each slot; sessions on several threads set theirs.
std::mutex g_named_mutex;
std::map<kint, std::vector<tet_named_region>> g_named;

// Whether the element of ROW has a named triangle for a face and lies on
// its named side.
bool on_named_side(const kint *row, const tet_kept_components &keep) {
  for (kint i = 0; i < keep.count; ++i) {
    const tet_named_region &n = keep.regions[i];
    kint d = 0, held = 0;
    for (int j = 0; j < 4; ++j) {
      const kint v = std::abs(row[j]);
      if (v == n.corners[0] || v == n.corners[1] || v == n.corners[2])
        ++held;
      else
        d = v;
    }
    // With three corners held, d is the one vertex off the triangle: row {7, -3, 5, 9} against
    // corners 3, 5, 9 gives held 3 and d 7. With fewer, the element does not have this face and d
    // means nothing.
    if (held != 3) continue;
    auto at = [&](kint v) { return keep.COOR + 3 * (v - 1); };
    if (orient3d_sign(at(n.corners[0]), at(n.corners[1]), at(n.corners[2]), at(d)) == n.side) return true;
  }
  return false;
}

// Local face j (opposite vertex j) of a row, in the order seed faces keep.
constexpr int kFace[4][3] = {{3, 1, 2}, {0, 3, 2}, {3, 0, 1}, {0, 2, 1}};

// The boundary hash, tested only where a triangle can be in it.
bool boundary_triangle(const kint &k, KernelRecord &r, const kint *FENT, const kint *FHEAD, const kint *row,
                       int j, const tet_wall_test &wall) {
  const kint a = row[kFace[j][0]], b = row[kFace[j][1]], c = row[kFace[j][2]];
  // The sum is the same for every vertex order, so an empty head rules the triangle out without a
  // lookup. With head_count 10, vertices 4, 9 and 12 give sum 25 and test head 5.
  const kint sum = a + b + c;
  if (wall.head_count > 0) {
    if (FHEAD[sum % wall.head_count] == 0) return false;
  } else if (sum < 1 || sum > r.m_farski.NNP3 || FHEAD[sum - 1] == 0) {
    return false;
  }
  // The lookup takes its triangle from these record fields, not from arguments, so they must be
  // set before the call.
  r.m_farski.IF1 = a;
  r.m_farski.IF2 = b;
  r.m_farski.IF3 = c;
  return wall.lookup(k, FENT, FHEAD) != 0;
}

// The fill shared by the three members. on_face(t, j, wall) sees every face
// examined, after its neighbour has been read.
template <class OnFace>
kint flood(const kint &k, kint *ELEM, kint *NEIG, kint *STACK, kint *MARK, const kint *FENT,
           const kint *FHEAD, kint start, kint m, OnFace on_face, const tet_wall_test &walls = {}) {
  KernelRecord &r = tet_sd_record(k);
  const const_elem_view elem(ELEM);
  const elem_view neig(NEIG);
  const mark_view mark(MARK);
  mark(start) = m;
  // Must be anything but -1: seed starts at 0, so mark(seed) != -1 reads as "no candidate yet",
  // and the final return then gives 0.
  mark(0) = m;
  kint top = 1, seed = 0;
  STACK[0] = start;
  STACK[1] = 0;
  while (top > 0) {
    const kint t = STACK[2 * top - 2];
    // The counter is advanced in place, so an element resumes at its next face when it is on top
    // again. It runs from 1 to 4; 5 means all its faces are done.
    const kint j = ++STACK[2 * top - 1];
    if (j > 4) {
      --top;
      continue;
    }
    const kint n = neig(j, t);
    if (n <= 0) {
      on_face(t, j, true);
      continue;
    }
    const bool wall = boundary_triangle(k, r, FENT, FHEAD, elem.row(t), static_cast<int>(j - 1), walls);
    // Called for walls and for neighbours already reached as well, hence four times for each
    // element filled. The counting callers rely on this: 20 faces make 5 elements.
    on_face(t, j, wall);
    if (mark(n) != -1) continue;
    if (wall) {
      // A candidate is replaced only once the fill has reached it by another way. Those passed
      // over meanwhile are not remembered, so a result of 0 does not prove that all elements are
      // reached; the drivers scan the marks for that.
      if (mark(seed) != -1) seed = n;
    } else {
      // Marked on push, not on pop, so an element enters the stack at most once and two words per
      // element are enough.
      mark(n) = m;
      ++top;
      STACK[2 * top - 2] = n;
      STACK[2 * top - 1] = 0;
    }
  }
  return mark(seed) == -1 ? seed : 0;
}

// A numbered information line with its integer data.
void report(const kint &k, KernelRecord &r, kint number, std::initializer_list<kint> data) {
  kint i = 1;
  for (kint v : data) r.m_utvor5.INDERR(i++) = v;
  prierr_number(k, 5, number);
}

void fail(KernelRecord &r, kint code) {
  r.m_utvor1.CODERR = code;
  r.m_utvor4.LERROR = true;
}

// The first element from `from` on still unreached, 0 when none is.
kint first_unreached(const mark_view &mark, kint from, kint ne) {
  for (kint e = from; e <= ne; ++e)
    if (mark(e) == -1) return e;
  return 0;
}

// The start of the subdomain numbering: an element of the first vertex
// above the offset that has one.
kint first_element(const kint *VELEM, kint offset, kint np) {
  for (kint v = offset + 1; v <= np; ++v)
    if (VELEM[v - 1] != 0) return VELEM[v - 1];
  return 0;
}

}  // namespace

kint tet_flood_component(const kint &k, kint *ELEM, kint *NEIG, kint *STACK, kint *MARK, const kint *,
                         const kint *FENT, const kint *FHEAD, const kint *, const kint *, kint &START,
                         const kint &M, const tet_wall_test &WALL) {
  return flood(k, ELEM, NEIG, STACK, MARK, FENT, FHEAD, START, M, [](kint, kint, bool) {}, WALL);
}

kint tet_flood_count_subdomain(const kint &k, kint *ELEM, kint *NEIG, kint *STACK, kint *MARK, const kint *,
                               const kint *, const kint *FENT, const kint *FHEAD, const kint *, const kint *,
                               kint &START, const kint &M, kint &COUNT) {
  kint faces = 0;
  const kint seed =
      flood(k, ELEM, NEIG, STACK, MARK, FENT, FHEAD, START, M, [&](kint, kint, bool) { ++faces; });
  COUNT = faces / 4;
  return seed;
}

// Overwrites the first neighbour of each element it reaches, so NEIG is no longer a full adjacency
// table afterwards.
kint tet_flood_subdomain(const kint &k, kint *ELEM, kint *NEIG, kint *STACK, kint *MARK, kint *SEEDS,
                         const kint &OFFSET, const kint *, const kint *FENT, const kint *FHEAD, const kint *,
                         const kint *, kint &START, const kint &M, kint &COUNT, const tet_wall_test &WALL) {
  const const_elem_view elem(ELEM);
  const elem_view neig(NEIG);
  const tria_view seeds(SEEDS);
  kint faces = 0;
  bool seeded = false;
  const kint m = M;
  const kint seed = flood(k, ELEM, NEIG, STACK, MARK, FENT, FHEAD, START, m, [&](kint t, kint j, bool wall) {
    ++faces;
    // This works only because flood has already read the entry: face 1 comes first, and faces 2 to
    // 4 read other entries.
    neig(1, t) = m;
    // The first wall or open face met becomes the region's seed face, and later ones do not
    // replace it. If none is met, column m of SEEDS is not written.
    if (!wall || seeded) return;
    seeded = true;
    const kint *row = elem.row(t);
    for (int i = 0; i < 3; ++i) seeds(i + 1, m) = row[kFace[j - 1][i]] - OFFSET;
  }, WALL);
  COUNT = faces / 4;
  return seed;
}

// Works in three steps: mark every component, set the marks of the removed ones to 0, then negate
// the first vertex of each element marked 0. MODE is both request and result, so it must be set
// again before another call.
void rchfr3(const kint &k, kint *STACK, kint *MARK, kint *ELEM, kint *NEIG, const kint *, const kint &NE,
            const kint &START, const kint *, const kint *FENT, const kint *FHEAD, const kint *, const kint *,
            kint &MODE, kint &FLAG, const tet_wall_test &WALL, const tet_kept_components &KEEP) {
  KernelRecord &r = tet_sd_record(k);
  if (MODE == 1) MODE = -1;
  FLAG = 0;
  if (START == 0) {
    fail(r, 3100);
    return;
  }
  const bool verbose = r.m_utvor1.IMPRE < 0;
  const kint unit = r.m_utvor1.IMPRIM, ne = NE, s0 = START;
  const mark_view mark(MARK, ne);
  for (kint e = 1; e <= ne; ++e) mark(e) = -1;
  kint m = 0, principal = 0, start = s0;
  mark(0) = 0;
  auto fill = [&](kint from, kint with) {
    return tet_flood_component(k, ELEM, NEIG, STACK, MARK, nullptr, FENT, FHEAD, nullptr, nullptr, from,
                               with, WALL);
  };
  for (;;) {
    if (verbose) report(k, r, m == 0 ? 5024 : 5025, {m});
    const kint seed = fill(start, m);
    start = seed;
    if (verbose)
      tet_unit_write(k, unit,
                     KernelLine().text("  t etat_courant apres ").text(WALL.trace).text(" ").integer(seed).integer(m).view());
    if (m == 0 && MODE != -1) {
      // Each region touching the outer one joins mark 1 in turn, and the
      // outer region is filled anew behind it.
      m = 1;
      if (seed != 0) {
        fill(seed, 1);
        ++principal;
        // Marks of 1 survive the reset, so the refilled outer region does not offer the same
        // neighbour again. These rounds end when the outer fill returns 0.
        for (kint e = 1; e <= ne; ++e)
          if (mark(e) != 1) mark(e) = -1;
        m = 0;
        mark(0) = 0;
        start = s0;
        continue;
      }
      mark(0) = 1;
      if (verbose)
        tet_unit_write(
            k, unit,
            KernelLine().text(" THERE ARE ").integer(principal).text(" PRINCIPAL COMPONENTS").view());
      if (principal == 0) m = 0;
      // What is left counts the regions beyond the first that share mark 1. Three regions touching
      // the outer one and two inner ones end with m = 3 and principal = 2, so MODE returns 5.
      --principal;
    }
    if (seed != 0) {
      ++m;
      continue;
    }
    if (verbose) report(k, r, 5026, {m + 1, m});
    const kint next = first_unreached(mark, 1, ne);
    if (next == 0) break;
    start = next;
    ++m;
    if (verbose) report(k, r, 5027, {m});
  }

  if (verbose) report(k, r, 5028, {});
  // Inner components a caller names are solids (a ball in a cavity), not
  // voids: the removal below passes over them.
  std::vector<char> named;
  // Indexed directly by mark, hence m + 1 entries. Marks 0 and 1 are left out because the removal
  // loop never clears them, and one qualifying element is enough to name its whole component.
  if (MODE == 0 && m >= 2 && KEEP.count > 0 && KEEP.COOR) {
    named.assign(static_cast<std::size_t>(m) + 1, 0);
    const const_elem_view elem(ELEM);
    for (kint e = 1; e <= ne; ++e) {
      const kint x = mark(e);
      if (x >= 2 && x <= m && !named[x] && on_named_side(&elem(1, e), KEEP)) named[x] = 1;
    }
  }
  // h serves the modes other than 0 and -1: it offers component 2 when m is 2, else 0, which ends
  // the loop.
  kint kept_marks = m, h = m == 2 ? 2 : 0;
  if (verbose) report(k, r, 5029, {m, kept_marks});
  while (kept_marks > 1) {
    // MODE 0 walks down from m to 2: with m = 4 it clears marks 4, 3 and 2 and leaves 1. MODE -1
    // gives 0 and removes nothing.
    kint x = MODE == 0 ? kept_marks : MODE == -1 ? 0 : -1;
    if (verbose) report(k, r, 5030, {x, kept_marks, MODE});
    if (x == -1) x = h;
    if (x != 0) --kept_marks;
    x = std::min(x, m);
    if (x == 0) break;
    if (!named.empty() && named[x]) continue;
    kint removed = 0;
    for (kint e = 1; e <= ne; ++e)
      if (mark(e) == x) mark(e) = 0, ++removed;
    if (verbose) report(k, r, 5031, {removed, x});
    h = 0;
    if (verbose) report(k, r, 5029, {m, kept_marks});
  }

  const elem_view elem(ELEM, ne);
  kint kept = 0, unreached = 0, flagged = 0;
  for (kint e = 1; e <= ne; ++e) {
    if (mark(e) == 0) {
      elem(1, e) = -std::abs(elem(1, e));
      ++flagged;
    } else if (mark(e) > 0) {
      ++kept;
    } else {
      ++unreached;
    }
  }
  MODE = m + principal;
  if (r.m_utvor1.IMPREA > 4 && MODE > 1) report(k, r, 5029, {MODE, kept_marks + principal});
  if (verbose)
    tet_unit_write(k, unit,
                   KernelLine()
                       .text(" NE, I,J, NBEXT")
                       .integer(ne)
                       .integer(kept)
                       .integer(unreached)
                       .integer(flagged)
                       .view());
  if (kept == 0) {
    fail(r, 3101);
    FLAG = 1;
    return;
  }
  if (verbose) report(k, r, 5032, {flagged, kept, MODE});
}

namespace {

// The numbering shared by the two subdomain routines; `fill(start, n,
// count)` fills one region and returns its seed, `full(n)` decides at each
// new region whether the numbering stops there (returning false).
template <class Fill, class Full>
kint number_regions(const kint &k, KernelRecord &r, kint *MARK, const kint *VELEM, kint ne, kint np,
                    kint offset, bool per_region, Fill fill, Full full, bool &stopped) {
  stopped = false;
  kint start = first_element(VELEM, offset, np);
  // Numbering begins at 1, so a return of 0 is peculiar to this case; tet_identify_subdomains uses
  // it to tell a missing start from a full SEEDS table.
  if (start == 0) {
    fail(r, 3109);
    stopped = true;
    return 0;
  }
  const bool verbose = r.m_utvor1.IMPRE < 0;
  const mark_view mark(MARK, ne);
  for (kint e = 1; e <= ne; ++e) mark(e) = -1;
  mark(0) = 1;
  kint n = 1, scan = 1;
  for (;;) {
    // Asked before region n is filled, so on a stop regions 1 to n - 1 are done and n is not: a
    // capacity of 3 returns 4.
    if (!full(n)) {
      stopped = true;
      return n;
    }
    if (verbose) report(k, r, 5025, {n});
    kint count = 0;
    const kint seed = fill(start, n, count);
    if (per_region) report(k, r, 5036, {count, n});
    if (seed != 0) {
      start = seed;
      ++n;
      continue;
    }
    if (verbose) report(k, r, 5026, {n + 1, n});
    const kint next = first_unreached(mark, scan, ne);
    if (next == 0) break;
    // Marks never go back to -1 in this loop, so everything before next stays reached and later
    // scans can begin there.
    start = scan = next;
    ++n;
    if (verbose) report(k, r, 5027, {n});
  }
  return n;
}

}  // namespace

void tet_identify_subdomains(const kint &k, kint *STACK, kint *MARK, kint *VELEM, kint *ELEM, kint *NEIG,
                             const kint *, kint &NE, const kint &NP, kint *SEEDS, const kint &CAPACITY,
                             const kint &OFFSET, const kint *FENT, const kint *FHEAD, const kint *,
                             const kint *, kint &NSD) {
  KernelRecord &r = tet_sd_record(k);
  const bool verbose = r.m_utvor1.IMPRE < 0;
  bool stopped = false;
  const kint ne = NE;
  auto fill = [&](kint start, kint n, kint &count) {
    return tet_flood_subdomain(k, ELEM, NEIG, STACK, MARK, SEEDS, OFFSET, nullptr, FENT, FHEAD, nullptr,
                               nullptr, start, n, count);
  };
  auto full = [&](kint n) { return n <= CAPACITY; };
  const kint n = number_regions(k, r, MARK, VELEM, ne, NP, OFFSET, verbose, fill, full, stopped);
  if (stopped) {
    if (n == 0) return;  // 3109
    // Here n is CAPACITY + 1, and NSD still holds the count passed in. With CAPACITY 3, an NSD of
    // 3 fails with 3123, while an NSD of 5 goes on to drop the elements still marked -1.
    if (n > NSD) {
      fail(r, 3123);
      r.m_utvor5.INDERR(1) = CAPACITY;
      prierr(k, 3, -1);
      return;
    }
    // More regions than slots, yet no more than the recovery counted: the
    // regions not reached are dropped.
    const mark_view mark(MARK, ne);
    const elem_view elem(ELEM, ne);
    // The order matters: first vertices are zeroed, then the tables are compacted, and only then
    // is VELEM rebuilt from what remains.
    for (kint e = 1; e <= ne; ++e)
      if (mark(e) == -1) elem(1, e) = 0;
    tet_compact_tetra_neighbours(k, ELEM, NEIG, NE);
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEM, NE, VELEM, unused);
    if (verbose) report(k, r, 5029, {NSD, n - 1});
    NSD = 1;
    return;
  }
  if (verbose) {
    report(k, r, 5028, {});
    report(k, r, 5029, {n, n});
  } else if (n > 1 && r.m_utvor1.IMPREA > 4) {
    report(k, r, 5029, {n, n});
  }
  NSD = n;
}

void tet_number_subdomains(const kint &k, kint *STACK, kint *MARK, const kint *VELEM, kint *ELEM, kint *NEIG,
                           const kint &NE, kint *SEEDS, const kint &CAPACITY, const kint &OFFSET, const kint *FENT,
                           const kint *FHEAD, const tet_wall_test &WALL, kint &NSD, kint &STOPPED) {
  KernelRecord &r = tet_sd_record(k);
  bool stopped = false;
  auto fill = [&](kint start, kint n, kint &count) {
    return tet_flood_subdomain(k, ELEM, NEIG, STACK, MARK, SEEDS, OFFSET, nullptr, FENT, FHEAD, nullptr, nullptr,
                               start, n, count, WALL);
  };
  auto full = [&](kint n) { return n <= CAPACITY; };
  // Passing OFFSET + 1 as the last vertex limits the start search to that one vertex. NSD takes
  // the returned number as it is: CAPACITY + 1 after a stop at the limit, 0 without a start
  // element.
  NSD = number_regions(k, r, MARK, VELEM, NE, OFFSET + 1, OFFSET, r.m_utvor1.IMPRE < 0, fill, full, stopped);
  STOPPED = stopped ? 1 : 0;
}

void tet_count_subdomains(const kint &k, kint *STACK, kint *MARK, kint *VELEM, kint *ELEM, kint *NEIG,
                          const kint *, const kint &NE, const kint &NP, const kint &OFFSET, const kint *FENT,
                          const kint *FHEAD, const kint *, const kint *, kint &COUNT) {
  KernelRecord &r = tet_sd_record(k);
  const bool verbose = r.m_utvor1.IMPRE < 0;
  bool stopped = false;
  auto fill = [&](kint start, kint n, kint &count) {
    return tet_flood_count_subdomain(k, ELEM, NEIG, STACK, MARK, nullptr, nullptr, FENT, FHEAD, nullptr,
                                     nullptr, start, n, count);
  };
  // There is no limit here, so stopped can only mean that no start element was found; COUNT then
  // keeps its old value.
  auto full = [](kint) { return true; };
  const kint n =
      number_regions(k, r, MARK, VELEM, NE, NP, OFFSET, r.m_utvor1.IMPREA < 0, fill, full, stopped);
  if (stopped) return;
  if (verbose) {
    report(k, r, 5028, {});
    report(k, r, 5029, {n, n});
    report(k, r, 5029, {n, n});
  } else if (n > 1 && r.m_utvor1.IMPREA > 4) {
    report(k, r, 5029, {n, n});
  }
  COUNT = n;
}

void tet_set_named_regions(const kint &k, std::vector<tet_named_region> regions) {
  std::lock_guard<std::mutex> lock(g_named_mutex);
  if (regions.empty())
    g_named.erase(k);
  else
    g_named[k] = std::move(regions);
}

// Returns a copy made under the lock, so another thread may change the slot's list while the
// caller uses its own. A tet_kept_components that points into the copy needs it kept alive.
std::vector<tet_named_region> tet_named_regions(const kint &k) {
  std::lock_guard<std::mutex> lock(g_named_mutex);
  const auto i = g_named.find(k);
  return i == g_named.end() ? std::vector<tet_named_region>{} : i->second;
}

}  // namespace qv::tetra
