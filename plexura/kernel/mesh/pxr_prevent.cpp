// The intersection prevention loop and its two contact corrections.

#include "plexura/kernel/mesh/pxr_prevent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "plexura/kernel/mesh/pxr_box_tree.h"
#include "plexura/kernel/mesh/pxr_crossing_corrections.h"
#include "plexura/kernel/mesh/pxr_free_ends.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "plexura/kernel/mesh/pxr_intersect.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_original_geometry.h"
#include "plexura/kernel/mesh/pxr_refine.h"
#include "plexura/kernel/mesh/pxr_split.h"
#include "plexura/kernel/mesh/pxr_swap.h"
#include "plexura/kernel/mesh/pxr_triangle_tests.h"
#include "plexura/kernel/mesh/pxr_wire_corrections.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"
#include "plexura/kernel/mesh/pxr_result_check.h"

namespace {

constexpr int kIterations = 25;
constexpr int kTextSize = 257;
constexpr int kProgressCode = 9001;
constexpr int kSweepCheck = 2000;
constexpr int kTestCheck = 500;
// The corrections make things worse when a sweep finds twice the crossings
// the first one found (and at least this many): crossings they cannot
// remove (overlapping sheets, coincident faces) only multiply, until the
// budget runs out. The loop stops there; what is left is counted exactly
// on the finished surface.
constexpr int kDivergenceFloor = 50;

// Why the loop stops early.
enum Stop { kGoOn = 0, kTimeUp = 1, kInterrupted = 2 };

double processor_seconds(const pxr_mesh *mesh) {
  return static_cast<double>(mesh->clock ? mesh->clock() : std::clock()) / CLOCKS_PER_SEC;
}

// Sends a formatted data message from a buffer of its own.
template <class... Args>
void send_data_message(pxr_mesh *mesh, int code, const int *ints, int n_ints, const double *reals, int n_reals,
                       const char *format, Args... args) {
  auto *text = static_cast<char *>(quorvane_calloc(kTextSize, 1));
  if (!text) {
    pxr_mesh_message(mesh, -1, "Unable to allocate memmory for message output !\n");
    return;
  }
  std::snprintf(text, kTextSize - 1, format, args...);
  pxr_mesh_message_data(mesh, code, ints, n_ints, reals, n_reals, text);
  quorvane_free(text);
}

bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }

struct Loop {
  pxr_mesh *mesh;
  pxr_mpp_params params;
  double start_time = 0;
  int last_progress = 0;
  int visit = 0;
  int stamp_before = 0;  // X: entities stamped at least this changed lately
  int initial_count = 0;
  int first_count = 0;
  bool crossed = false;  // a crossing found: the next iteration has work
  int found = 0;         // crossings found in this iteration
  int first_found = 0;   // and in the first, a sweep of everything
  // The first sweep's screen (see screen_first_sweep): by element and by
  // edge, whether one of its tests may come out positive; the sweep skips
  // the walks of the others until its first crossing changes the mesh.
  qv::unique_block<std::uint8_t> may_cross_element{}, may_cross_edge{};
  bool screening = false;

  Stop interrupted() const {
    int flag = 0;
    if (mesh->base->poll(&flag) == 0 && flag) return kInterrupted;
    return kGoOn;
  }
  Stop time_up() const {
    return processor_seconds(mesh) - start_time > mesh->intersection_cost_budget ? kTimeUp : kGoOn;
  }

  void progress(int i, double step) {
    const int start = static_cast<int>(mesh->progress_start);
    const int overall = static_cast<int>(start + i * step);
    if (overall == last_progress) return;
    last_progress = overall;
    const double value = overall;
    const int done = i > kIterations ? 100 : (i - 1) * 100 / kIterations;
    send_data_message(mesh, kProgressCode, nullptr, 0, &value, 1,
                      "Progress : %.2lf%%  (post processing progress : %.2lf%%)\n", value,
                      static_cast<double>(done));
  }

  void schedule(int i) {
    params.iteration = i;
    params.every_third = i % 3 == 0;
    params.late = i >= 10;
    params.final = i == 20;
    params.sixth_iteration = i == 6;
    params.quality_ratio = i >= 15 ? 0.001 : i >= 10 ? 0.05 : i >= 8 ? 0.1 : i >= 6 ? 0.2 : i >= 4 ? 0.3 : 0.9;
    if (i > 1) params.weight = std::max(1e-11, params.weight - 0.2);
    params.relative_tolerance = i >= 20 ? 1e-9 : i >= 15 ? 1e-6 : 0.00015;
    if (params.every_third)
      third_step = params.step = (third_step == 0 ? 1.0 : third_step) * 0.1;
    else
      params.step = 0.05;
  }
  double third_step = 0;

  // Marks of a crossing found in iteration i; true when nothing more is done
  // with it this iteration.
  bool mark_crossing(int i, pxr_element &e, int index, std::uint8_t *other_flags, std::uint8_t other_bit,
                     bool other_initial) {
    screening = false;  // corrections follow: the screen no longer holds
    e.stamp = mesh->pass_stamp;
    e.flags |= kPxrElementInGrids;
    crossed = true;
    ++found;
    if (i == kIterations) {
      e.marks |= kPxrElementStillIntersecting;
      *other_flags |= other_bit;
      return true;
    }
    if (i == 1) {
      if (index <= initial_count) e.marks |= kPxrElementStillIntersecting;
      if (other_initial) *other_flags |= other_bit;
    }
    return false;
  }

  // The correction of element t crossed by wire edge l.
  int correct_wire_crossing(int t, int l) {
    pxr_element &T = pxr_mesh_element(mesh, t);
    const pxr_edge &w = pxr_mesh_edge(mesh, l);
    double d1 = 0;
    if (T.location_count > 0) {
      const pxr_element_location &L = mesh->element_locations[T.locations[0]];
      if (L.face_record && L.kind == kPxrElementOnFace) {
        double uv[2] = {0, 0}, xyz[3];
        for (int c = 0; c < 3; ++c)
          for (int k = 0; k < 2; ++k) uv[k] += mesh->vertex_locations[L.corner_locations[c]].parameters[k] / 3;
        const int status =
            quorvane_cad_face_surface(L.face_record->face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (status != 0) return status;
        d1 = pxr_distance_to_element_plane(mesh, xyz, t);
      }
    }
    const double d2 = pxr_mpp_wire_edge_deviation(mesh, l);
    const double *a = pxr_mesh_vertex(mesh, w.vertices[0]).xyz, *b = pxr_mesh_vertex(mesh, w.vertices[1]).xyz;
    double length2 = 0;
    for (int k = 0; k < 3; ++k) length2 += (b[k] - a[k]) * (b[k] - a[k]);
    int status = 0;
    bool split = true;
    if ((w.flags & kPxrEdgeLevel) >= 2 || d2 < d1 * d1 || d2 <= 1e-10 * length2) {
      int done = 0;
      if ((status = pxr_mpp_imprint_wire_ends(mesh, t, -l, &params, &done)) != 0) return status;
      split = !done && d2 > 1e-10 * length2;
    }
    if (split) {
      if ((status = pxr_mesh_reserve(mesh, 0, 1, 0)) != 0) return status;
      int done = 0;
      if ((status = pxr_mpp_split_wire_edge_in_grid(mesh, l, &done)) != 0) return status;
    }
    if (live(pxr_mesh_element(mesh, t))) return pxr_mpp_swap_deviating_side(mesh, t, -l, &params);
    return 0;
  }

  // One element/wire-edge test in iteration i; touching: what r = 3 does.
  int test_wire(int i, int t, int l, bool touching_corrects) {
    ++mesh->intersection_tested_count;
    const int r = pxr_mpp_element_edge_intersect(mesh, t, l, 1, params.test_tolerance);
    if (r < 0) return r;
    pxr_element &T = pxr_mesh_element(mesh, t);
    T.reserved = visit;
    if (r == 0) {
      T.flags &= static_cast<std::uint8_t>(~kPxrElementInGrids);
      return 0;
    }
    pxr_edge &w = pxr_mesh_edge(mesh, l);
    w.stamp = mesh->pass_stamp;
    if (mark_crossing(i, T, t, &w.flags, kPxrEdgeStillIntersecting, false)) return 0;
    if (r == 3) {
      if (!touching_corrects) return 0;
      int done = 0;
      return pxr_mpp_correct_touching_edge(mesh, t, l, &done);
    }
    return correct_wire_crossing(t, l);
  }

  int test_elements(int i, int l, int g) {
    ++mesh->intersection_tested_count;
    const int r = pxr_mesh_elements_intersect(mesh, l, g, params.test_tolerance);
    if (r < 0) return r;
    pxr_element &G = pxr_mesh_element(mesh, g);
    G.reserved = visit;
    pxr_element &L = pxr_mesh_element(mesh, l);
    if (r == 0) {
      L.flags &= static_cast<std::uint8_t>(~kPxrElementInGrids);
      return 0;
    }
    G.stamp = mesh->pass_stamp;
    if (mark_crossing(i, L, l, &G.marks, kPxrElementStillIntersecting, g <= initial_count)) return 0;
    const bool folded_mark = (L.flags | G.flags) & kPxrElementGridMark;
    if (r == 3 && !folded_mark) return pxr_mpp_correct_folded_pair(mesh, l, g, &params);
    int status = pxr_mpp_correct_by_vertex_move(mesh, l, g, &params);
    if (status == 0 && i >= 10 && live(pxr_mesh_element(mesh, l)) && live(pxr_mesh_element(mesh, g)))
      status = pxr_mpp_split_crossing_curve_side(mesh, l, g, &params);
    if (status == 0 && live(pxr_mesh_element(mesh, l)) && live(pxr_mesh_element(mesh, g)))
      status = pxr_mpp_swap_crossing_sides(mesh, l, g, &params);
    return status;
  }

  // The wire-edge sweep; stop receives why it ended early.
  int sweep_wires(int i, Stop *stop) {
    int tests = 0;
    for (int l = 1; l <= mesh->edge_count; ++l) {
      if ((*stop = interrupted()) != kGoOn) return 0;
      if (l % kSweepCheck == 0 && (*stop = time_up()) != kGoOn) return 0;
      const pxr_edge &w = pxr_mesh_edge(mesh, l);
      if ((w.flags & kPxrEdgeDeleted) || w.location_count == 0 ||
          mesh->edge_locations[w.locations[0]].kind != kPxrEdgeOnWire)
        continue;
      ++visit;
      if (w.stamp < stamp_before) continue;
      if (screening && !may_cross_edge.get()[l]) continue;
      double lo[3], hi[3];
      pxr_edge_box(mesh, l, lo, hi);
      pxr_xyz_grid_iterator it;
      pxr_xyz_grid_iterator_start(&it, mesh->uniform_grid, lo, hi);
      for (int entry; (entry = pxr_xyz_grid_iterator_next(&it)) != 0;) {
        const int g = mesh->uniform_grid->cells.item(entry);
        if (g <= 0) continue;
        const pxr_element &G = pxr_mesh_element(mesh, g);
        if (!live(G) || G.reserved == visit) continue;
        if (++tests % kTestCheck == 0 && (*stop = time_up()) != kGoOn) return 0;
        const int status = test_wire(i, g, l, false);
        if (status != 0) return status;
      }
    }
    return 0;
  }

  // Whether two elements lie on different pieces of the input sewn shut:
  // solids that overlap, or touch along faces meshed apart, whose crossings
  // the corrections do not remove (they ran out the budget adding more);
  // they are reported at the end and left alone here.
  bool other_pieces(const pxr_element &a, const pxr_element &b) const {
    const qv::int_map *pieces = mesh->closed_pieces;
    if (!pieces || pieces->count == 0 || a.tag == b.tag) return false;
    int pa = 0, pb = 0;
    return qv::int_map_find(pieces, a.tag, &pa) && qv::int_map_find(pieces, b.tag, &pb) && pa != pb;
  }

  int sweep_elements(int i, Stop *stop) {
    int tests = 0;
    for (int l = 1; l <= mesh->element_count; ++l) {
      if ((*stop = interrupted()) != kGoOn) return 0;
      if (l % kSweepCheck == 0 && (*stop = time_up()) != kGoOn) return 0;
      pxr_element &L = pxr_mesh_element(mesh, l);
      if (!live(L)) continue;
      L.reserved = ++visit;
      if (L.stamp < stamp_before) continue;
      if (screening && !may_cross_element.get()[l]) continue;
      double lo[3], hi[3];
      pxr_element_box(mesh, l, lo, hi);
      pxr_xyz_grid_iterator it;
      pxr_xyz_grid_iterator_start(&it, mesh->uniform_grid, lo, hi);
      for (int entry; (entry = pxr_xyz_grid_iterator_next(&it)) != 0;) {
        const int g = mesh->uniform_grid->cells.item(entry);
        int status;
        if (g < 0) {
          if (pxr_mesh_edge(mesh, -g).flags & kPxrEdgeDeleted) continue;
          if (++tests % kTestCheck == 0 && (*stop = time_up()) != kGoOn) return 0;
          status = test_wire(i, l, -g, true);
        } else {
          // The first sweep tests each pair once: the lower number's turn
          // is told before the element is read.
          if (i == 1 && g <= l) continue;
          // A correction may have grown the element table: L is read afresh.
          const pxr_element &G = pxr_mesh_element(mesh, g);
          if (!live(G) || G.reserved == visit || other_pieces(pxr_mesh_element(mesh, l), G)) continue;
          if (++tests % kTestCheck == 0 && (*stop = time_up()) != kGoOn) return 0;
          status = test_elements(i, l, g);
        }
        if (status != 0) return status;
        if (!live(pxr_mesh_element(mesh, l))) break;
      }
    }
    return 0;
  }

  // Before the first sweep, on the mesh as it stands: which elements and
  // edges have a test that may come out positive. The sweep tests each pair
  // its grid walks meet, and a positive test needs the two boxes to meet
  // within the test tolerance, so the same tests on the pairs of boxes
  // (grown by that tolerance) that meet, found by a box tree, flag every
  // element and edge whose walk can find something. The walks of the others
  // test nothing positive and are skipped: with few or no crossings most of
  // the sweep's cost. Returns 0 or -5; without a screen the sweep runs whole.
  int screen_first_sweep() {
    screening = false;
    const int n = mesh->element_count, m = mesh->edge_count;
    for (int e = 1; e <= n; ++e) {
      const pxr_element &E = pxr_mesh_element(mesh, e);
      if (live(E) && E.corner_count != 3) return 0;
    }
    may_cross_element.reset(qv::alloc_array<std::uint8_t>(n + 1LL));
    may_cross_edge.reset(qv::alloc_array<std::uint8_t>(m + 1LL));
    // The edges tested: those the grid holds (met by the elements' walks)
    // and the wire edges (walking on their own).
    qv::unique_block<std::uint8_t> tested(qv::alloc_array<std::uint8_t>(m + 1LL));
    if (!may_cross_element || !may_cross_edge || !tested) return QUORVANE_STATUS_NOMEM;
    const qv::bucket_grid<3> &cells = mesh->uniform_grid->cells;
    const std::size_t cell_count = cells.frame().cell_count();
    for (std::size_t c = 0; c < cell_count; ++c)
      for (std::int32_t k = cells.first(c); k != 0; k = cells.next(k))
        if (const int g = cells.item(k); g < 0 && -g <= m) tested.get()[-g] = 1;
    int edges = 0;
    for (int l = 1; l <= m; ++l) {
      const pxr_edge &w = pxr_mesh_edge(mesh, l);
      if (w.flags & kPxrEdgeDeleted)
        tested.get()[l] = 0;
      else if (w.location_count > 0 && mesh->edge_locations[w.locations[0]].kind == kPxrEdgeOnWire)
        tested.get()[l] = 1;
      edges += tested.get()[l];
    }
    int elements = 0;
    for (int e = 1; e <= n; ++e) elements += live(pxr_mesh_element(mesh, e));
    // Box b < elements is an element's, the rest edges'.
    const long long boxes = static_cast<long long>(elements) + edges;
    qv::unique_block<double> lo(qv::alloc_array<double>(3 * boxes + 3)), hi(qv::alloc_array<double>(3 * boxes + 3));
    qv::unique_block<std::int32_t> id(qv::alloc_array<std::int32_t>(boxes + 1));
    if (!lo || !hi || !id) return QUORVANE_STATUS_NOMEM;
    const double grow = std::max(params.test_tolerance, 0.0) * 1.01 + 1e-12 * mesh->bbox_diagonal;
    int b = 0;
    auto add = [&](int which, const double *blo, const double *bhi) {
      for (int a = 0; a < 3; ++a) lo.get()[3 * b + a] = blo[a] - grow, hi.get()[3 * b + a] = bhi[a] + grow;
      id.get()[b++] = which;
    };
    for (int e = 1; e <= n; ++e)
      if (live(pxr_mesh_element(mesh, e))) {
        double blo[3], bhi[3];
        pxr_element_box(mesh, e, blo, bhi);
        add(e, blo, bhi);
      }
    for (int l = 1; l <= m; ++l)
      if (tested.get()[l]) {
        double blo[3], bhi[3];
        pxr_edge_box(mesh, l, blo, bhi);
        add(-l, blo, bhi);
      }
    pxr_box_tree tree;
    if (!pxr_box_tree_build(&tree, lo.get(), hi.get(), b)) return QUORVANE_STATUS_NOMEM;
    const double tol = params.test_tolerance;
    pxr_box_tree_pairs(tree, [&](int p, int q) {
      int x = id.get()[p], y = id.get()[q];
      if (x < 0 && y < 0) return true;  // two edges: never tested
      if (x < 0) std::swap(x, y);
      ++mesh->intersection_tested_count;
      int r;
      if (y < 0) {
        r = pxr_mpp_element_edge_intersect(mesh, x, -y, 1, tol);
        if (r != 0) may_cross_edge.get()[-y] = 1;
      } else {
        if (other_pieces(pxr_mesh_element(mesh, x), pxr_mesh_element(mesh, y))) return true;
        // The sweep tests a pair from the walk of its lower number.
        r = pxr_mesh_elements_intersect(mesh, std::min(x, y), std::max(x, y), tol);
        if (r != 0) may_cross_element.get()[y] = 1;
      }
      if (r != 0) may_cross_element.get()[x] = 1;
      return true;
    });
    screening = true;
    return 0;
  }

  int closing(double step) {
    int remaining = 0;
    for (int e = 1; e <= mesh->element_count; ++e)
      if (pxr_mesh_element(mesh, e).marks & kPxrElementStillIntersecting) ++remaining;
    mesh->intersection_count += remaining;
    progress(kIterations + 1, step);
    return 0;
  }
};

// Rebuilds the two lists of what still crosses something.
int list_remaining(pxr_mesh *mesh) {
  return pxr_mpp_relist_intersecting(
      mesh,
      [&](int e) {
        const pxr_element &E = pxr_mesh_element(mesh, e);
        return live(E) && (E.marks & kPxrElementStillIntersecting);
      },
      [&](int l) {
        const pxr_edge &w = pxr_mesh_edge(mesh, l);
        return !(w.flags & kPxrEdgeDeleted) && (w.flags & kPxrEdgeStillIntersecting);
      });
}

int run_loop(pxr_mesh *mesh) {
  if (!mesh->uniform_grid) return -1;
  Loop loop{mesh, pxr_mpp_params_initial(mesh)};
  mesh->intersection_count = 0;
  // Visit marks and the still-crossing flags of an earlier run start clear.
  for (int e = 1; e <= mesh->element_count; ++e) {
    pxr_mesh_element(mesh, e).reserved = 0;
    pxr_mesh_element(mesh, e).marks &= static_cast<std::uint8_t>(~kPxrElementStillIntersecting);
  }
  for (int l = 1; l <= mesh->edge_count; ++l)
    pxr_mesh_edge(mesh, l).flags &= static_cast<std::uint8_t>(~kPxrEdgeStillIntersecting);
  if (!mesh->element_classes && !(mesh->element_classes = pxr_multimap_new(10, 11, 2, 2))) return QUORVANE_STATUS_NOMEM;
  for (int v = 1; v <= mesh->vertex_count; ++v) {
    pxr_vertex &V = pxr_mesh_vertex(mesh, v);
    if (!(V.flags & kPxrVertexDeleted)) V.min_quality = static_cast<float>(pxr_mpp_min_ball_quality(mesh, v));
  }
  loop.start_time = processor_seconds(mesh);
  mesh->pass_stamp = 1;
  for (int e = 1; e <= mesh->element_count; ++e) pxr_mesh_element(mesh, e).stamp = 1;
  for (int l = 1; l <= mesh->edge_count; ++l) pxr_mesh_edge(mesh, l).stamp = 1;
  const double step = (mesh->progress_end - mesh->progress_start) / 27;
  loop.last_progress = static_cast<int>(mesh->progress_start);
  loop.initial_count = mesh->element_count;

  // The earlier passes leave entries of deleted elements and repeats
  // behind, scattered: compacted, each cell's chain lies in one run.
  if (int status = pxr_xyz_grid_drop_dead_entries(mesh); status != 0) return status;
  int compacted = static_cast<int>(mesh->uniform_grid->cells.entry_count());
  for (int i = 1; i <= kIterations;) {
    loop.progress(i, step);
    if (static_cast<int>(mesh->uniform_grid->cells.entry_count()) > 2 * compacted) {
      if (int status = pxr_xyz_grid_drop_dead_entries(mesh); status != 0) return status;
      compacted = static_cast<int>(mesh->uniform_grid->cells.entry_count());
    }
    loop.params.iteration = i;
    Stop stop = loop.interrupted();
    if (stop == kGoOn) stop = loop.time_up();
    int status = 0;
    if (stop == kGoOn) {
      loop.stamp_before = mesh->pass_stamp++;
      loop.schedule(i);
      if (i == 6 || i == 9 || i == 12)
        for (int e = 1; e <= mesh->element_count && status == 0; ++e) {
          const pxr_element &E = pxr_mesh_element(mesh, e);
          if (live(E) && E.stamp >= loop.stamp_before - 3) status = pxr_mpp_swap_element_sides(mesh, e);
        }
      if (status != 0) return status;
      if (i == kIterations) {
        for (int e = 1; e <= mesh->element_count; ++e)
          pxr_mesh_element(mesh, e).marks &= static_cast<std::uint8_t>(~kPxrElementStillIntersecting);
        for (int l = 1; l <= mesh->edge_count; ++l)
          pxr_mesh_edge(mesh, l).flags &= static_cast<std::uint8_t>(~kPxrEdgeStillIntersecting);
      }
      if (i == 21) {
        pxr_multimap_free(mesh->element_classes);
        if (!(mesh->element_classes = pxr_multimap_new(10, 11, 2, 2))) return QUORVANE_STATUS_NOMEM;
      }
      loop.crossed = false;
      loop.found = 0;
      if (i == 1 && (status = loop.screen_first_sweep()) != 0) return status;
      if ((status = loop.sweep_wires(i, &stop)) != 0) return status;
      if (stop == kGoOn && (status = loop.sweep_elements(i, &stop)) != 0) return status;
      loop.screening = false;
    }
    if (stop == kInterrupted) return -1;
    // Out of time: what still crosses is listed below and counted exactly
    // on the finished surface.
    if (stop == kTimeUp) break;
    if (i == 1) loop.first_found = loop.found;
    if (i > 1 && i < kIterations && loop.found >= 2 * std::max(loop.first_found, kDivergenceFloor)) break;
    if (i == 1) {
      int first = 0;
      for (int e = 1; e <= mesh->element_count; ++e)
        first += (pxr_mesh_element(mesh, e).marks & kPxrElementStillIntersecting) != 0;
      loop.first_count = first;
    }
    i = i == kIterations ? kIterations + 1 : loop.crossed ? i + 1 : kIterations;
  }
  loop.closing(step);
  if (pxr_mesh_setting(mesh, kPxrDebugMessages)) {
    pxr_mpp_report_counter(mesh, "intersection_tested.count", mesh->intersection_tested_count);
    pxr_mpp_report_counter(mesh, "intersection_first.count", loop.first_count);
    pxr_mpp_report_counter(mesh, "intersection.count", mesh->intersection_count);
  }
  // The warning waits for the exact count on the finished surface: later
  // passes still move vertices.
  return list_remaining(mesh);
}

}  // namespace

int pxr_mpp_prevent_intersections(pxr_mesh *mesh) {
  if (!mesh) return -1;
  const int status = run_loop(mesh);
  pxr_xyz_grid_free(mesh->uniform_grid);
  mesh->uniform_grid = nullptr;
  return status;
}

int pxr_mpp_correct_folded_pair(pxr_mesh *mesh, int t1, int t2, const pxr_mpp_params *) {
  const pxr_element &A = pxr_mesh_element(mesh, t1);
  const pxr_element &B = pxr_mesh_element(mesh, t2);
  for (int c = 0; c < 3; ++c) {
    const int a = A.nodes[c], b = A.nodes[(c + 1) % 3];
    bool shared_a = false, shared_b = false;
    for (int k = 0; k < 3; ++k) shared_a |= B.nodes[k] == a, shared_b |= B.nodes[k] == b;
    if (!shared_a || !shared_b) continue;
    const int before = mesh->vertex_count;
    int split = 0, rejected = 0;
    int status = pxr_mpp_split_element_edge(mesh, t1, a, b, 0.5, 0.1, &split, &rejected, 0);
    if (status != 0 || !split || mesh->vertex_count == before) return status;
    ++mesh->folding_correction_count;
    return mesh->uniform_grid ? pxr_mpp_register_ball_in_grids(mesh, mesh->vertex_count, 1) : 0;
  }
  return 0;
}

int pxr_mpp_correct_touching_edge(pxr_mesh *mesh, int element, int edge, int *done) {
  *done = 0;
  const pxr_element &T = pxr_mesh_element(mesh, element);
  const pxr_edge &w = pxr_mesh_edge(mesh, edge);
  for (int k = 1; k <= 3; ++k) {
    const int a = T.nodes[k - 1], b = T.nodes[k % 3];
    if (!((a == w.vertices[0] && b == w.vertices[1]) || (a == w.vertices[1] && b == w.vertices[0]))) continue;
    const int u = pxr_mpp_find_triangle_across_side(mesh, element, k);
    if (u == 0) return 0;
    int swapped = 0;
    const int status = pxr_mpp_swap_diagonal(mesh, element, k, u, 0.0, 0.0, 0.0, 1, 0, &swapped);
    if (status != 0) return status;
    if (swapped && mesh->uniform_grid) {
      const pxr_element &S = pxr_mesh_element(mesh, element);
      for (int c = 0; c < 3; ++c)
        if (int s = pxr_mpp_register_ball_in_grids(mesh, S.nodes[c], 0); s != 0) return s;
    }
    *done = swapped;
    return 0;
  }
  return 0;
}
