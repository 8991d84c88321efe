// Short-side and bad-element removal.

#include "plexura/kernel/mesh/pxr_small_edges.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_collapse.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_original_geometry.h"
#include "plexura/kernel/mesh/pxr_triangle_tests.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"
#include "common/numerics/vec.h"

namespace {

// Picks sides to collapse and leaves the collapse itself, with its accept or refuse answer, to
// pxr_mpp_collapse_edge. The staged entry point carries one Pass through its sweeps: short sides
// until a sweep collapses nothing, then bad elements likewise, then a looser quality factor if
// refusals remain. The Pass keeps the candidate sides between the sweeps of a stage, so each sweep
// checks them again before use. The second entry point starts from element quality alone and
// numbers its attempts to skip elements whose surroundings have not changed. Both look sides up
// through the mesh's vertex-to-element map, which has to be current.
inline bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }
inline bool deleted(pxr_mesh *mesh, int v) { return pxr_mesh_vertex(mesh, v).flags & kPxrVertexDeleted; }

double length2(pxr_mesh *mesh, int a, int b) {
  return qv::dist2_3(pxr_mesh_vertex(mesh, a).xyz, pxr_mesh_vertex(mesh, b).xyz);
}

// A growable list through the allocation wrappers (doubles when full).
template <class T>
struct List {
  T *items = nullptr;
  int count = 0, capacity = 0;
  List() = default;
  List(const List &) = delete;
  List &operator=(const List &) = delete;
  ~List() { quorvane_free(items); }
  // Capacity goes 0, 3, 6, 12 and so on, or doubles from what reserve made. On failure it returns
  // false with items, count and capacity as they were, so the destructor still frees the right
  // block.
  bool push(const T &x) {
    if (count == capacity) {
      const int grown = std::max(3, 2 * capacity);
      T *bigger = qv::realloc_array(items, grown);
      if (!bigger) return false;
      items = bigger, capacity = grown;
    }
    items[count++] = x;
    return true;
  }
  bool reserve(int n) {
    if (n <= capacity) return true;
    T *bigger = qv::realloc_array(items, n);
    if (!bigger) return false;
    items = bigger, capacity = n;
    return true;
  }
};

struct Side {
  int a, b;
  // Squared, as measured when the list was built or last filtered. It serves as the sort key; the
  // sweep measures again before collapsing.
  double length2;
};
struct Bad {
  int element;
  double quality;
};

// The first shortest side of an element.
void shortest_side(pxr_mesh *mesh, const pxr_element &e, int &a, int &b) {
  // A negative best means no side seen yet. The strict comparison keeps the earliest of equal
  // sides, and squared lengths order the same way as lengths.
  double best = -1;
  for (int c = 0; c < e.corner_count; ++c) {
    const int x = e.nodes[c], y = e.nodes[(c + 1) % e.corner_count];
    const double l = length2(mesh, x, y);
    if (best < 0 || l < best) best = l, a = x, b = y;
  }
}

bool side_exists(pxr_mesh *mesh, int a, int b) {
  bool found = false;
  pxr_multimap_for_each(mesh->vertex_elements, a, [&](int i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    // found is overwritten for each element visited, so the walk has to end at the first hit; the
    // false returned below asks for that.
    found = live(e) && std::find(e.nodes, e.nodes + e.corner_count, b) != e.nodes + e.corner_count;
    return !found;
  });
  return found;
}

// A full quadrangle mesh needs an even count of sides on every line, which
// a collapse along a line would make odd: such sides stay.
bool keeps_line_parity(pxr_mesh *mesh, int a, int b) {
  const int pair[2] = {a, b};
  return pxr_mesh_setting(mesh, kPxrFullQuadrangles) && pxr_mesh_has_edge_at_level(mesh, pair, 0);
}

// State that outlives a sweep. factor and respect define the stage, first_stage opens the band
// above the tiny length, and listed says whether sides already holds this stage's candidates.
struct Pass {
  pxr_mesh *mesh;
  double factor = 1.0;
  int respect = 1;
  bool first_stage = true;
  List<Side> sides;
  bool listed = false;
};

// One sweep over the short sides; successes and failures counted.
int short_side_sweep(Pass &p, int &successes, int &failures) {
  pxr_mesh *mesh = p.mesh;
  successes = failures = 0;
  const double t2 = mesh->tiny_edge_length * mesh->tiny_edge_length;
  // The upper limit is never below the tiny length. With lengths 0.1 and 0.2, t2 is 0.01 and l2 is
  // 0.04; an optimisation length of 0 leaves no band above t2.
  const double l2 = std::max(t2, mesh->tiny_edge_optimisation_length * mesh->tiny_edge_optimisation_length);
  // The mesh is scanned once per stage; later sweeps only filter the list. Sides that this stage's
  // collapses bring about therefore wait for the next stage's scan.
  if (!p.listed) {
    p.sides.count = 0;
    if (!p.sides.reserve(std::max(3, mesh->element_count / 100))) return QUORVANE_STATUS_NOMEM;
    pxr_pair_hash *seen = qv::key_set_new<qv::pair_key>(std::max(11, mesh->element_count / 100), 11);
    if (!seen) return QUORVANE_STATUS_NOMEM;
    int status = 0;
    for (int i = 1; i <= mesh->element_count && status == 0; ++i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      if (!live(e)) continue;
      for (int c = 0; c < e.corner_count && status == 0; ++c) {
        const int a = e.nodes[c], b = e.nodes[(c + 1) % e.corner_count];
        const double l = length2(mesh, a, b);
        if (l > l2) continue;
        // Growth of the set's count is what tells a new pair from one already met through another
        // element.
        const int before = seen->count;
        if (pxr_pair_hash_insert(seen, qv::int_pair{a, b}) == 0 || (seen->count > before && !p.sides.push({a, b, l})))
          status = QUORVANE_STATUS_NOMEM;
      }
    }
    // Errors in the scan are held in status instead of returned at once, so the set is freed on
    // every way out.
    qv::key_set_free(seen);
    if (status != 0) return status;
    p.listed = true;
  } else {
    int kept = 0;
    for (int k = 0; k < p.sides.count; ++k) {
      Side s = p.sides.items[k];
      // Collapses of the previous sweep may have deleted an end or moved one, so lengths are taken
      // again before sorting. kept never passes k, which lets the list be packed in place.
      if (deleted(mesh, s.a) || deleted(mesh, s.b)) continue;
      s.length2 = length2(mesh, s.a, s.b);
      if (s.length2 <= l2) p.sides.items[kept++] = s;
    }
    p.sides.count = kept;
  }
  if (pxr_mesh_setting(mesh, kPxrDebugMessages)) {
    pxr_mpp_report_counter(mesh, "small_edges.candidat.count", p.sides.count);
    pxr_mpp_report_counter(mesh, "face.count", mesh->element_count);
  }
  std::sort(p.sides.items, p.sides.items + p.sides.count,
            [](const Side &x, const Side &y) { return x.length2 < y.length2; });
  for (int k = 0; k < p.sides.count; ++k) {
    const int a = p.sides.items[k].a, b = p.sides.items[k].b;
    if (deleted(mesh, a) || deleted(mesh, b)) continue;
    const double l = length2(mesh, a, b);
    // Both ends can survive an earlier collapse while no live element joins them any more. Sides
    // skipped here count neither as success nor as failure, so they do not call for another stage.
    if (l > l2 || !side_exists(mesh, a, b) || keeps_line_parity(mesh, a, b)) continue;
    if (pxr_mesh_setting(mesh, kPxrTinyEdgeRespectGeometry)) {
      int ok = 0;
      const int status = pxr_mpp_check_collapse_duplicates(mesh, a, b, &ok);
      if (status != 0) return status;
      if (!ok) {
        ++failures;
        continue;
      }
    }
    double factor = p.factor;
    // Between the two lengths a collapse must earn a 1% gain, and is tried only in the first stage
    // or once respect is 0. With t2 0.01, a side of squared length 0.02 is refused in the 0.7
    // stage, and that refusal counts as a failure.
    if (l >= t2) {
      if (!pxr_mesh_setting(mesh, kPxrOptimiseTinyEdges) || !(p.first_stage || p.respect == 0)) {
        ++failures;
        continue;
      }
      factor = 1.01;
    }
    int done = 0;
    const int status = pxr_mpp_collapse_edge(mesh, a, b, 1, p.respect, factor, nullptr, 1, 1, &done);
    if (status != 0) return status;
    ++(done ? successes : failures);
  }
  return 0;
}

// One sweep over the bad elements; stop is set when a link check refuses.
int bad_element_sweep(Pass &p, int &successes, int &failures, bool &stop) {
  pxr_mesh *mesh = p.mesh;
  successes = failures = 0;
  const double threshold = mesh->inverse_bad_aspect_ratio;
  List<Bad> bad;
  if (!bad.reserve(std::max(3, mesh->element_count / 100))) return QUORVANE_STATUS_NOMEM;
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (live(e) && e.quality <= threshold && !bad.push({i, e.quality})) return QUORVANE_STATUS_NOMEM;
  }
  // Worst elements first. The stored quality only orders the list; the loop reads the current one,
  // since an earlier collapse may have deleted or reshaped the element.
  std::sort(bad.items, bad.items + bad.count, [](const Bad &x, const Bad &y) { return x.quality < y.quality; });
  for (int k = 0; k < bad.count; ++k) {
    const pxr_element &e = pxr_mesh_element(mesh, bad.items[k].element);
    if (!live(e) || !(e.quality < threshold)) continue;
    int a = 0, b = 0;
    shortest_side(mesh, e, a, b);
    if (keeps_line_parity(mesh, a, b)) continue;
    if (pxr_mesh_setting(mesh, kPxrTinyEdgeRespectGeometry)) {
      int ok = 0;
      const int status = pxr_mpp_check_collapse_duplicates(mesh, a, b, &ok);
      if (status != 0) return status;
      // Unlike in the short-side sweep, a refusal here is not counted and passed over: it ends the
      // sweep at once.
      if (!ok) {
        stop = true;
        return 0;
      }
    }
    int done = 0;
    const int status = pxr_mpp_collapse_edge(mesh, a, b, 1, p.respect, p.factor, nullptr, 1, 1, &done);
    if (status != 0) return status;
    ++(done ? successes : failures);
  }
  return 0;
}

}  // namespace

int pxr_mpp_remove_small_edges(pxr_mesh *mesh) {
  int status = pxr_mpp_ensure_element_grid(mesh);
  if (status != 0) return status;
  Pass p{};
  p.mesh = mesh;
  for (;;) {
    int short_failures = 0, bad_failures = 0, successes = 0;
    // Stages that respect geometry run both kinds of sweep whatever the settings. The last stage
    // needs the matching setting; with none set, both failure counts stay 0 and the loop ends
    // below.
    if (p.respect == 1 || pxr_mesh_setting(mesh, kPxrRemoveTinyEdges) || pxr_mesh_setting(mesh, kPxrOptimiseTinyEdges))
      do {
        if ((status = short_side_sweep(p, successes, short_failures)) != 0) return status;
      } while (successes > 0);
    if (p.respect == 1 || pxr_mesh_setting(mesh, kPxrRemoveBadElements)) do {
        bool stop = false;
        if ((status = bad_element_sweep(p, successes, bad_failures, stop)) != 0) return status;
        // Ends the whole removal with status 0, dropping the later stages even if short sides were
        // refused.
        if (stop) return 0;
      } while (successes > 0);
    // Each sweep resets its count, so these are the refusals of the last sweep of each kind, the
    // one that collapsed nothing.
    if (short_failures == 0 && bad_failures == 0) return 0;
    // The factor runs 1.0, 0.7, 0.4, 0.1; the next step gives about -0.2, which switches to
    // respect 0 and factor 0. One more step is negative again with respect already 0, and the
    // function returns.
    p.factor -= 0.3;
    if (p.factor <= 0) {
      if (p.respect == 0) return 0;
      p.respect = 0;
      p.factor = 0;
    }
    p.first_stage = false;
    p.listed = false;
  }
}

int pxr_mpp_collapse_low_quality_elements(pxr_mesh *mesh, int check) {
  if (pxr_mesh_setting(mesh, kPxrFullQuadrangles)) return 0;
  double threshold = 0.3;
  // An inverse ratio of 0.01 gives 0.003. A ratio of 0 or less gives 1e-6, which is also the floor
  // for very small ratios.
  if (pxr_mesh_setting(mesh, kPxrAnisotropic))
    threshold = mesh->inverse_anisotropic_ratio > 0 ? std::max(0.3 * mesh->inverse_anisotropic_ratio, 1e-6) : 1e-6;
  // Passes repeat while one succeeds, and most elements fail every time (a
  // side on a curve, a collapse that would cross something): an element
  // that failed is tried again only once one of its corners has been in
  // the ball of a collapse since (a periodic collapse changes images
  // elsewhere: everything is tried again). Attempts are numbered; without
  // memory for the marks every element is tried each pass.
  const int vertices = mesh->vertex_count, elements = mesh->element_count;
  // Indexed by element and vertex number, which start at 1, hence the extra entry. An entry of 0
  // in tried means not attempted yet.
  qv::unique_block<std::uint32_t> tried(qv::alloc_array<std::uint32_t>(elements + 1LL));
  qv::unique_block<std::uint32_t> changed(qv::alloc_array<std::uint32_t>(vertices + 1LL));
  bool remember = tried && changed;
  std::uint32_t attempt = 0, everything_changed = 0;
  auto unchanged_since = [&](int i, const pxr_element &e) {
    // Elements and vertices numbered above the starting counts have no mark, so they count as
    // changed and are tried every time.
    if (!remember || i > elements || tried.get()[i] == 0 || tried.get()[i] <= everything_changed) return false;
    // An element that failed at attempt 12 is tried again if a corner was marked 15, and skipped
    // if its corners carry at most 9. An equal number counts as changed too, as the attempt itself
    // may have succeeded.
    for (int c = 0; c < e.corner_count; ++c)
      if (e.nodes[c] > vertices || changed.get()[e.nodes[c]] >= tried.get()[i]) return false;
    return true;
  };
  auto mark_ball = [&](int v) {
    if (v > vertices) return;
    changed.get()[v] = attempt;
    // The rim is marked as well as the centre, which reaches elements outside the ball that share
    // just one corner with it.
    pxr_multimap_for_each(mesh->vertex_elements, v, [&](int k) {
      const pxr_element &x = pxr_mesh_element(mesh, k);
      if (!live(x)) return true;
      for (int c = 0; c < x.corner_count; ++c)
        if (x.nodes[c] <= vertices) changed.get()[x.nodes[c]] = attempt;
      return true;
    });
  };
  // Entry count after the last clean-up. From 1000, the next one comes when a pass starts with
  // more than 2000.
  std::size_t compacted = mesh->uniform_grid ? mesh->uniform_grid->cells.entry_count() : 0;
  for (;;) {
    // Each collapse enters its new ball in the grid again: the entries of
    // deleted elements and repeats go before they double.
    if (mesh->uniform_grid && mesh->uniform_grid->cells.entry_count() > 2 * compacted) {
      if (const int status = pxr_xyz_grid_drop_dead_entries(mesh); status != 0) return status;
      compacted = mesh->uniform_grid->cells.entry_count();
    }
    int successes = 0, failures = 0;
    for (int i = 1; i <= mesh->element_count; ++i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      if (!live(e) || !(e.quality < threshold) || unchanged_since(i, e)) continue;
      int a = 0, b = 0, done = 0;
      shortest_side(mesh, e, a, b);
      // Read before the collapse, which may delete either end.
      const bool periodic = pxr_mesh_vertex(mesh, a).periodic_id != 0 || pxr_mesh_vertex(mesh, b).periodic_id != 0;
      // When the numbers run out, remembering stops for good, so old marks are never compared with
      // a restarted count.
      if (remember && ++attempt == UINT32_MAX) remember = false;
      if (remember && i <= elements) tried.get()[i] = attempt;
      const int status = pxr_mpp_collapse_edge(mesh, a, b, 1, 1, 1.01, nullptr, check, check, &done);
      if (status != 0) return status;
      ++(done ? successes : failures);
      if (done && remember) {
        if (periodic) everything_changed = attempt;
        // Only an end that survived still has a ball to mark.
        if (!deleted(mesh, a)) mark_ball(a);
        if (!deleted(mesh, b)) mark_ball(b);
      }
    }
    if (pxr_mesh_setting(mesh, kPxrSessionDebug)) std::printf("!!!ncsopt : %i | %i / %i   \n ", 0, successes, failures);
    // Failures do not prolong this loop, unlike the staged removal: the factor is fixed, so a pass
    // without success would only repeat itself.
    if (successes == 0) return 0;
  }
}
