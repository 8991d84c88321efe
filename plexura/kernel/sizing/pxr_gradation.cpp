// The gradation of the size field between passes: along every mesh edge
// the larger end size is lowered until the two differ by at most ln g
// times the edge's length; sizes that changed send their faces, edges and
// wires through the next pass.

#include "plexura/kernel/sizing/pxr_gradation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plexura/kernel/pipeline/pxr_process.h"
#include "quorvane/mesh_file.h"
#include "quorvane/sizemap.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"
#include "common/numerics/vec.h"

namespace {

constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
// Upper bound on sweeps for both the isotropic and the anisotropic loop. Reaching it is not an
// error: the loops simply end and return 0 with the sizes reached so far.
constexpr int kMaxIterations = 500;
constexpr int kMaxCycles = 3;
// The three stops compare relative changes, not lengths: 1e-4 means a sweep in which no size moved
// by more than 0.01 percent, 0.01 is the coarser limit for metrics, and 0.05 decides whether
// another surface and volume cycle is worth running.
constexpr double kIsoStop = 1e-4;
constexpr double kAnisoStop = 0.01;
constexpr double kCycleStop = 0.05;

// The overloads differ in the value's type so that the conversion in the format matches the
// argument: "%e" here, "%d" in the int one. Both format into the process's own message buffer,
// overwriting the previous text.
void say(plexura_process *process, const char *format, double value) {
  std::snprintf(process->message, sizeof process->message, format, value);
  pxr_gen_message(process, 0, process->message);
}
void say(plexura_process *process, const char *format, int value) {
  std::snprintf(process->message, sizeof process->message, format, value);
  pxr_gen_message(process, 0, process->message);
}

// Straight-line length between two vertices numbered from 0. The 3LL makes the offset 64-bit, so
// large vertex numbers do not overflow int.
double distance(const pxr_process_cad *model, int a, int b) {
  return qv::dist3(model->vertex_xyz + 3LL * a, model->vertex_xyz + 3LL * b);
}

// The edge list, freed with its fixed marks on every path.
struct EdgeList {
  // Value-initialised, so count and capacity start at 0 and both pointers at null; reserve can
  // then grow from nothing, and a null fixed array means that no size is prescribed.
  pxr_gradation_edges list{};
  EdgeList() = default;
  // Copying is deleted because two owners would free the same arrays.
  EdgeList(const EdgeList &) = delete;
  EdgeList &operator=(const EdgeList &) = delete;
  ~EdgeList() {
    quorvane_free(list.edges);
    quorvane_free(list.fixed);
  }
};

// Room for n more edges; entries past the count are never read.
int reserve(pxr_gradation_edges *list, int n) {
  // A negative capacity is reported as lack of memory; an unchanged one means the n entries
  // already fit. On failure the list keeps its old pointer and capacity, so its owner can still
  // free it.
  const long long capacity = pxr_grown_capacity(list->capacity, list->count, n);
  if (capacity < 0) return kNoMemory;
  if (capacity == list->capacity) return 0;
  auto *grown = qv::realloc_array(list->edges, capacity);
  if (!grown) return kNoMemory;
  list->edges = grown;
  list->capacity = static_cast<int>(capacity);
  return 0;
}

// Does no bounds check: the caller must have reserved room first. The length is taken from the
// coordinates at this moment and stays fixed through the sweeps that follow.
void append(pxr_gradation_edges *list, const pxr_process_cad *model, int a, int b, int flags) {
  list->edges[list->count++] = {a, b, distance(model, a, b), flags};
}

bool graded_face(const pxr_face &f) { return f.uvmesh && f.local_map && !(f.flags & kPxrFaceFailed); }

// The distinct edges of the own elements of every face that did not fail,
// each at its first appearance, then the segments of the wires.
int fill_surface_edges(pxr_process_cad *model, pxr_gradation_edges *list) {
  // The first loop finds the largest face so that one set of scratch arrays serves them all.
  // Starting at 1 avoids empty allocations, and the two extra points cover the indices 0 to
  // point_count + 1 used in start.
  long long most_points = 1, most_sides = 1;
  for (int i = 0; i < model->face_count; ++i) {
    const pxr_face &f = model->faces[i];
    if (!graded_face(f)) continue;
    long long sides = 0;
    pxr_for_each_element_side(f, [&](int, int) { ++sides; });
    most_sides = std::max(most_sides, sides);
    most_points = std::max<long long>(most_points, f.uvmesh->point_count + 2LL);
  }
  // The sides met so far, bucketed by their lower local point.
  qv::unique_block<int> start(qv::alloc_array<int>(most_points));
  qv::unique_block<int> filled(qv::alloc_array<int>(most_points));
  qv::unique_block<int> seen(qv::alloc_array<int>(most_sides));
  if (!start || !filled || !seen) return kNoMemory;
  for (int i = 0; i < model->face_count; ++i) {
    const pxr_face &f = model->faces[i];
    if (!graded_face(f)) continue;
    const int points = f.uvmesh->point_count;
    int *first = start.get(), *used = filled.get(), *other = seen.get();
    // The scratch arrays are shared between faces, so the part this face uses must be cleared of
    // the previous face's counts.
    std::fill(first, first + points + 2, 0);
    std::fill(used, used + points + 1, 0);
    int sides = 0;
    pxr_for_each_element_side(f, [&](int p, int q) {
      // Counts go one slot up so that the running sum turns them into bucket starts. For a single
      // triangle 1, 2, 3 the lower points are 1, 2, 1; the sums give first[1] = 0, first[2] = 2,
      // first[3] = 3, so bucket 1 owns slots 0 and 1, and bucket 2 owns slot 2.
      ++first[std::min(p, q) + 1];
      ++sides;
    });
    for (int k = 1; k <= points + 1; ++k) first[k] += first[k - 1];
    // The side count includes repeats, such as an inner side seen from both its elements, so it is
    // an upper bound and the appends below cannot run past the array.
    if (int status = reserve(list, sides)) return status;
    pxr_for_each_element_side(f, [&](int p, int q) {
      const int lo = std::min(p, q), hi = std::max(p, q);
      int *bucket = other + first[lo];
      // Repeats are filtered by local point numbers within one face. An edge shared by two faces
      // therefore enters the list once from each, and a wire segment may repeat a face edge as
      // well.
      for (int k = 0; k < used[lo]; ++k)
        if (bucket[k] == hi) return;
      bucket[used[lo]++] = hi;
      const int a = f.local_map[p - 1], b = f.local_map[q - 1];
      // Two local points can stand for one global vertex, which would give an edge without length,
      // and a negative entry names no vertex; both kinds are dropped.
      if (a != b && a >= 0 && b >= 0) append(list, model, a, b, 0);
    });
  }
  for (int w = 0; w < model->wire_count; ++w) {
    const pxr_wire &wire = model->wires[w];
    if (!wire.vertex_ids || wire.line_vertex_count < 2) continue;
    if (int status = reserve(list, wire.line_vertex_count - 1)) return status;
    for (int k = 0; k + 1 < wire.line_vertex_count; ++k)
      append(list, model, wire.vertex_ids[k], wire.vertex_ids[k + 1], kPxrGradationWireEdge);
  }
  return 0;
}

int fill_volume_edges(pxr_process_cad *model, const pxr_pair_set *volume, pxr_gradation_edges *list) {
  if (int status = reserve(list, volume->count)) return status;
  // The set's entries start at 1 and its vertex numbers are also counted from 1, while the edge
  // list counts vertices from 0.
  for (int k = 1; k <= volume->count; ++k)
    append(list, model, volume->keys[k].a - 1, volume->keys[k].b - 1, kPxrGradationVolumeEdge);
  return 0;
}

// Wire edges carry no volume flag and so take the surface rate.
double rate_of(const pxr_settings &s, const pxr_gradation_edge &e) {
  return (e.flags & kPxrGradationVolumeEdge) ? s.log_volume_gradation : s.log_gradation;
}

// Grades the sizes s (one every `stride` floats) over the edge list.
int iso_iteration(pxr_process_cad *model, const pxr_gradation_edges &list, float *sizes, int stride,
                  double *move) {
  plexura_process *process = model->process;
  const pxr_settings &settings = *process->settings;
  // These marks belong to the edge list, not to the pass: a vertex marked below stays fixed for
  // later sweeps, for the anisotropic pass and for later cycles.
  int *fixed = list.fixed;
  for (int i = 1; i <= kMaxIterations; ++i) {
    if (process->verbose > 3) say(process, "\nGradate iso : iter %d\n", i);
    double move_max = 0;
    // Sizes are updated in place, so an edge later in the list already sees what earlier ones
    // lowered. A small size can thus travel across many edges in one sweep, depending on their
    // order.
    for (int k = 0; k < list.count; ++k) {
      const pxr_gradation_edge &e = list.edges[k];
      float &sa = sizes[static_cast<long long>(stride) * e.vertex_a];
      float &sb = sizes[static_cast<long long>(stride) * e.vertex_b];
      // A size of 0 is left alone and does not pull its neighbours down. The test also keeps the
      // ratios below from dividing by zero.
      if (sa == 0 || sb == 0 || e.length == 0) continue;
      // S the smaller end, B the other (b on a tie).
      const bool a_small = sa <= sb;
      float &small = a_small ? sa : sb;
      float &big = a_small ? sb : sa;
      const int s_vertex = a_small ? e.vertex_a : e.vertex_b, b_vertex = a_small ? e.vertex_b : e.vertex_a;
      const double step = e.length * rate_of(settings, e);
      double change = 0;
      // The usual direction, lowering the bigger end, is reversed when that end is fixed. With
      // both ends fixed the edge is skipped, even if the two sizes differ by more than the step.
      if (fixed && fixed[b_vertex]) {
        if (fixed[s_vertex]) continue;
        // A prescribed size raises its free neighbour towards itself.
        const float w = static_cast<float>(std::max<double>(small, big - step));
        const double ratio = (static_cast<double>(w) - small) / small;
        if (ratio != 0) {
          small = w;
          fixed[s_vertex] = 1;
          change = ratio;
        }
      } else {
        // With sizes 1 and 3, length 2 and rate 0.5, the step is 1 and w is min(3, 1 + 1) = 2; the
        // bigger end drops to 2 and the change is (3 - 2) / 3, about 0.33. If the sizes are
        // already close enough, w equals big and nothing is written.
        const float w = static_cast<float>(std::min<double>(big, small + step));
        const double ratio = (static_cast<double>(big) - w) / big;
        if (ratio != 0) {
          big = w;
          change = ratio;
        }
      }
      move_max = std::max(move_max, change);
    }
    // The periodic images share the sizes of the vertex table (the floor
    // of the anisotropic pass follows them through its metrics).
    if (model->periodic && stride == 9) {
      double periodic_change = 0;
      if (int status = pxr_periodic_equalise_iso_sizes(model, sizes, &periodic_change)) return status;
      move_max = std::max(move_max, periodic_change);
    }
    if (process->verbose > 3) say(process, "move_max : %e\n", move_max);
    *move = std::max(*move, move_max);
    if (move_max <= kIsoStop) break;
  }
  return 0;
}

// The relative change of a metric's three sizes.
double size_change(const pxr_metric &old, const pxr_metric &now) {
  double change = 0;
  const float before[3] = {old.h1, old.h2, old.h3}, after[3] = {now.h1, now.h2, now.h3};
  for (int k = 0; k < 3; ++k)
    if (before[k] != 0) change = std::max(change, std::fabs(static_cast<double>(before[k]) - after[k]) / before[k]);
  return change;
}

void raise_to(pxr_metric *m, float floor) {
  m->h1 = std::max(m->h1, floor);
  m->h2 = std::max(m->h2, floor);
  m->h3 = std::max(m->h3, floor);
}

// Grades the metrics with `floor` (the isotropic-graded size) as their
// lower bound, visiting only edges near a vertex changed lately.
int aniso_iteration(pxr_process_cad *model, const pxr_gradation_edges &list, const float *floor, double *move) {
  plexura_process *process = model->process;
  const pxr_settings &settings = *process->settings;
  const int n = model->vertex_used;
  float *metrics = model->vertex_metrics;
  qv::unique_block<float> previous(qv::alloc_array<float>(9LL * std::max(n, 1)));
  qv::unique_block<unsigned char> stamps(qv::alloc_array<unsigned char>(std::max(n, 1)));
  if (!previous || !stamps) return kNoMemory;
  unsigned char *stamp = stamps.get();
  const int *fixed = list.fixed;
  for (int i = 1; i <= kMaxIterations; ++i) {
    if (process->verbose > 3) say(process, "\nGradate aniso : iter %d\n", i);
    // The sizes that spread along the edges come from this copy, taken at the start of the
    // iteration, while results accumulate in the live table. A change therefore crosses one edge
    // per iteration, unlike in the isotropic sweep.
    if (n > 0) std::memcpy(previous.get(), metrics, sizeof(float) * 9 * n);
    double move_max = 0;
    for (int k = 0; k < list.count; ++k) {
      const pxr_gradation_edge &e = list.edges[k];
      const int a = e.vertex_a, b = e.vertex_b;
      // Stamps hold the iteration modulo 256: past 256 nothing is visited.
      if (stamp[a] < i - 1 && stamp[b] < i - 1) continue;
      if (fixed && fixed[a] && fixed[b]) continue;
      // The same amount is added to all three sizes: with length 2 and rate 0.5, sizes 1, 2, 4
      // become 2, 3, 5 before they limit the other end.
      const float c = static_cast<float>(e.length * rate_of(settings, e));
      pxr_metric ga = pxr_metric_load(previous.get() + 9LL * a), gb = pxr_metric_load(previous.get() + 9LL * b);
      ga.h1 += c, ga.h2 += c, ga.h3 += c;
      gb.h1 += c, gb.h2 += c, gb.h3 += c;
      // Both live metrics are loaded before either is stored, so the result for one end does not
      // depend on the other end being handled first.
      const pxr_metric old_a = pxr_metric_load(metrics + 9LL * a), old_b = pxr_metric_load(metrics + 9LL * b);
      pxr_metric new_a{}, new_b{};
      if (int status = pxr_metric_intersect(settings, old_b, ga, &new_b)) return status;
      // Must follow the intersection, which may give sizes smaller than the isotropic grading asks
      // for. The floor brings them back up before the metric is stored and its change measured.
      raise_to(&new_b, floor[b]);
      pxr_metric_store(metrics + 9LL * b, new_b);
      if (int status = pxr_metric_intersect(settings, old_a, gb, &new_a)) return status;
      raise_to(&new_a, floor[a]);
      pxr_metric_store(metrics + 9LL * a, new_a);
      const double change_a = size_change(old_a, new_a), change_b = size_change(old_b, new_b);
      // Stamps react to the slightest change, even one below the stopping limit, so the neighbours
      // are looked at again if another iteration runs.
      if (change_a != 0) stamp[a] = static_cast<unsigned char>(i);
      if (change_b != 0) stamp[b] = static_cast<unsigned char>(i);
      move_max = std::max({move_max, change_a, change_b});
    }
    if (model->periodic) {
      double periodic_change = 0;
      if (int status = pxr_periodic_equalise_metric_sizes(model, metrics, stamp, i, &periodic_change))
        return status;
      move_max = std::max(move_max, periodic_change);
    }
    if (process->verbose > 3) say(process, "move_max : %e\n", move_max);
    *move = std::max(*move, move_max);
    if (move_max <= kAnisoStop) break;
  }
  return 0;
}

// 1 for each vertex of a prescribed line or polygonal face.
int mark_fixed(pxr_process_cad *model, pxr_gradation_edges *list) {
  const int n = model->vertex_used;
  // Owned by the list and freed with it. It is sized by the vertices in use now, so the vertex
  // count must not grow before the passes that index it.
  list->fixed = qv::alloc_array<int>(std::max(n, 1));
  if (!list->fixed) return kNoMemory;
  // Tolerates a null list and skips numbers outside the vertex table.
  auto fix = [&](const int *ids, int count) {
    for (int k = 0; ids && k < count; ++k)
      if (ids[k] >= 0 && ids[k] < n) list->fixed[ids[k]] = 1;
  };
  if (model->face_count > 0)
    for (int r = 0; r < model->curve_count; ++r) {
      // Lines are reached through the reference edge of their curve, not through the edges of the
      // faces.
      const pxr_face_edge *master = model->curves[r].reference;
      if (master && (master->flags & (kPxrEdgeDcad | kPxrEdgeImposed)))
        fix(master->vertex_ids, master->line_vertex_count);
    }
  for (int i = 0; i < model->polygonal_face_count; ++i) {
    const pxr_polygonal_face &pf = model->polygonal_faces[i];
    // At most four vertices are read, whatever side_count says. Polygonal faces are fixed without
    // looking at any flag.
    fix(pf.vertices, std::min(pf.side_count, 4));
  }
  for (int w = 0; w < model->wire_count; ++w) {
    const pxr_wire &wire = model->wires[w];
    if (wire.flags & (kPxrWireDcad | kPxrWireImposed)) fix(wire.vertex_ids, wire.line_vertex_count);
  }
  return 0;
}

// Surface passes, and volume passes when a volume gradation is set.
int surface_and_volume(pxr_process_cad *model, pxr_gradation_edges *list) {
  const pxr_settings &s = *model->process->settings;
  // Frees the volume pairs on whichever return is taken, including the early ones inside the loop.
  struct Release {
    pxr_pair_set *set = nullptr;
    Release() = default;
    Release(const Release &) = delete;
    Release &operator=(const Release &) = delete;
    ~Release() { pxr_pair_set_free(set); }
  } release;
  // The pairs are computed once, from the mesh as it stands, and reused by all cycles; the sizes
  // alone change in between.
  if (s.volume_gradation != 0)
    if (int status = pxr_volume_gradation(model, &release.set)) return status;
  const pxr_pair_set *volume = release.set;
  for (int cycle = 0; cycle < kMaxCycles; ++cycle) {
    // Restarts at 0 in each cycle and gathers the largest change of both passes. Lowering sizes
    // through the volume can break the bound along the surface, and the reverse, so the two passes
    // alternate until neither moves a size by more than 5 percent.
    double move = 0;
    if (s.gradation != 0) {
      if (int status = fill_surface_edges(model, list)) return status;
      const int status = pxr_gradate_pass(model, list, &move);
      // Resets the count but keeps the allocated room and the fixed marks, so surface and volume
      // edges take turns in one array. Without the reset the next fill would add to the old edges.
      list->count = 0;
      if (status) return status;
    }
    if (s.volume_gradation == 0) return 0;
    if (!volume || volume->count == 0) return 0;
    if (int status = fill_volume_edges(model, volume, list)) return status;
    const int status = pxr_gradate_pass(model, list, &move);
    list->count = 0;
    if (status) return status;
    if (!(move > kCycleStop)) break;
  }
  return 0;
}

bool changed(const pxr_process_cad *model, const float *snapshot, int v) {
  const float *now = model->vertex_metrics + 9LL * v, *before = snapshot + 9LL * v;
  // Isotropic grading writes just the first float of a slot, so the other eight are ignored there.
  // The comparison is exact: the smallest difference counts as a change.
  const int floats = model->process->settings->anisotropic ? 9 : 1;
  for (int k = 0; k < floats; ++k)
    if (now[k] != before[k]) return true;
  return false;
}

// "<debug directory>/<stem>" when debugging; 0 or -5.
int debug_dump(pxr_process_cad *model, const char *stem) {
  plexura_process *process = model->process;
  if (!process->debug) return 0;
  // The 2 stands for the slash and the terminating zero: "tmp" and "prox" need 3 + 4 + 2 = 9
  // characters.
  const std::size_t n = std::strlen(process->debug_directory) + std::strlen(stem) + 2;
  qv::unique_block<char> name(qv::alloc_array<char>(static_cast<long long>(n)));
  if (!name) return kNoMemory;
  std::snprintf(name.get(), n, "%s/%s", process->debug_directory, stem);
  return pxr_gradation_debug_dump(model, name.get());
}

}  // namespace

pxr_pair_set *pxr_pair_set_new(int keys, int capacity) {
  return qv::key_set_new<qv::pair_key>(std::max(keys, 1), std::max(capacity, 1));
}

void pxr_pair_set_free(pxr_pair_set *set) { qv::key_set_free(set); }

int pxr_gradate_pass(pxr_process_cad *model, pxr_gradation_edges *list, double *move) {
  // An empty list leaves move as it was.
  if (list->count == 0) return 0;
  const pxr_settings &s = *model->process->settings;
  if (!s.anisotropic) return iso_iteration(model, *list, model->vertex_metrics, 9, move);
  const int n = model->vertex_used;
  qv::unique_block<float> floor(qv::alloc_array<float>(std::max(n, 1)));
  if (!floor) return kNoMemory;
  for (int v = 0; v < n; ++v) {
    const pxr_metric m = pxr_metric_load(model->vertex_metrics + 9LL * v);
    // The scalar graded first is the smaller of h1 and h2; h3 takes no part, although the floor is
    // later applied to it too. The isotropic pass must finish before the metrics are graded, since
    // its result bounds them from below.
    floor.get()[v] = std::min(m.h1, m.h2);
  }
  if (int status = iso_iteration(model, *list, floor.get(), 1, move)) return status;
  return aniso_iteration(model, *list, floor.get(), move);
}

// Compares the metrics with the snapshot and flags what has to be meshed again. The snapshot must
// hold nine floats for each vertex in use, in the same numbering. Vertices with a prescribed size
// count as moved even if nothing changed.
int pxr_gradation_mark_changes(pxr_process_cad *model, const float *snapshot) {
  const pxr_settings &s = *model->process->settings;
  const int n = model->vertex_used;
  auto moved = [&](int v) {
    return v >= 0 && v < n && (changed(model, snapshot, v) || pxr_vertex_prescribed(model, v) != 0);
  };
  auto below_max = [&](int v) {
    if (v < 0 || v >= n) return false;
    const pxr_metric m = pxr_metric_load(model->vertex_metrics + 9LL * v);
    if (!s.anisotropic) return m.d1[0] < s.max_size;
    return m.h1 < s.max_size || m.h2 < s.max_size;
  };
  for (int i = 0; i < model->face_count; ++i) {
    pxr_face &f = model->faces[i];
    if (!f.uvmesh || !f.local_map) continue;
    const pxr_uvmesh &m = *f.uvmesh;
    // Limited by the capacity of the local map so that the loops below do not read past it.
    const int points = std::min(m.point_count, f.local_map_capacity);
    // Boundary points come first in the local numbering, so this loop sees inner points alone.
    // Changes on the boundary are caught below through the face's edges.
    for (int k = m.boundary_point_count; k < points; ++k)
      if (moved(f.local_map[k])) {
        f.flags |= kPxrFaceToMesh;
        break;
      }
    // A face of boundary points only is meshed again while any of them
    // is below the largest size.
    if (points <= m.boundary_point_count && points > 0)
      for (int k = 0; k < points; ++k) {
        const int v = f.local_map[k];
        if (below_max(v) || (v >= 0 && v < n && pxr_vertex_prescribed(model, v))) {
          f.flags |= kPxrFaceToMesh;
          break;
        }
      }
  }
  // A null list counts as unmoved, and one moved vertex is enough to flag the whole line.
  auto line_moved = [&](const int *ids, int count) {
    for (int k = 0; ids && k < count; ++k)
      if (moved(ids[k])) return true;
    return false;
  };
  for (int i = 0; i < model->face_count; ++i) {
    pxr_face &f = model->faces[i];
    for (int p = 0; p < f.edge_count; ++p) {
      pxr_face_edge &e = f.edges[p];
      if (e.line_vertex_count > 0 && line_moved(e.vertex_ids, e.line_vertex_count)) e.flags |= kPxrEdgeRediscretised;
    }
  }
  for (int w = 0; w < model->wire_count; ++w) {
    pxr_wire &wire = model->wires[w];
    if (wire.line_vertex_count > 0 && line_moved(wire.vertex_ids, wire.line_vertex_count))
      wire.flags |= kPxrWireRediscretised;
  }
  // Comes last, when the marks on faces, edges and wires are all set.
  return pxr_mark_faces_to_remesh(model);
}

int pxr_gradation_debug_dump(pxr_process_cad *model, const char *name) {
  // sizeof counts the terminating zero, and ".sol" is shorter than ".mesh", so one buffer serves
  // both names.
  const std::size_t n = std::strlen(name) + sizeof ".mesh";
  qv::unique_block<char> file(qv::alloc_array<char>(static_cast<long long>(n)));
  if (!file) return kNoMemory;
  quorvane_mesh_t *mesh = pxr_model_debug_mesh(model);
  if (!mesh) return kNoMemory;
  std::snprintf(file.get(), n, "%s.mesh", name);
  quorvane_mesh_write_mesh(mesh, file.get());
  // The size of each vertex, the first float of its slot.
  if (quorvane_sizemap_t *sizes = quorvane_sizemap_new_in_memory(mesh, 4)) {
    for (int v = 0; v < model->vertex_used; ++v) {
      // Widened to a local double because the setter takes the address of one. Sizemap vertices
      // count from 1, hence v + 1.
      const double h = model->vertex_metrics[9LL * v];
      quorvane_sizemap_iso_mesh_vertex_set_size(sizes, v + 1, &h);
    }
    std::snprintf(file.get(), n, "%s.sol", name);
    quorvane_sizemap_write_sol(sizes, file.get());
    // The size map was created on the mesh, so it is deleted before it. If it could not be
    // created, the mesh file is still written and the result is still 0.
    quorvane_sizemap_delete(sizes);
  }
  quorvane_mesh_delete(mesh);
  return 0;
}

// Runs the steps in a fixed order: prescribed marks, snapshot, narrow gaps, grading, change marks,
// periodic images. The first failing step ends the run with its status, and sizes already lowered
// stay lowered. Returns -1 without a model, process or settings.
int pxr_gradation(pxr_process_cad *model) {
  if (!model || !model->process || !model->process->settings) return -1;
  plexura_process *process = model->process;
  EdgeList edges;
  if ((model->flags & kPxrCadPrescribed) != 0)
    if (int status = mark_fixed(model, &edges.list)) return status;
  const int n = model->vertex_used;
  // Taken before the proximity step, so sizes lowered across narrow gaps also count as changes
  // when faces are marked. The steps in between must not add vertices, since the marking reads the
  // snapshot up to the current vertex count.
  qv::unique_block<float> snapshot(qv::alloc_array<float>(9LL * std::max(n, 1)));
  if (!snapshot) return kNoMemory;
  if (n > 0) std::memcpy(snapshot.get(), model->vertex_metrics, sizeof(float) * 9 * n);
  if (int status = debug_dump(model, "gradation0")) return status;
  if (process->settings->use_volume_proximity)
    if (int status = pxr_proximity_sizes(model)) return status;
  if (int status = debug_dump(model, "prox")) return status;
  if (int status = surface_and_volume(model, &edges.list)) return status;
  if (int status = pxr_gradation_mark_changes(model, snapshot.get())) return status;
  // Needs the marks of the step before, which it carries over to the periodic images.
  if (model->periodic)
    if (int status = pxr_periodic_spread_marks(model)) return status;
  return debug_dump(model, "gradation");
}
