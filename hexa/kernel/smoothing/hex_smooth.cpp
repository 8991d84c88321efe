#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>

#include "common/plp/plp.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/pipeline/hex_timer.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"

namespace {

// Corner k of the ideal box: its coefficients along the three axes.
constexpr double kIdealCorners[8][3] = {{-0.5, -0.5, 0.5},  {0.5, -0.5, 0.5},  {0.5, -0.5, -0.5}, {-0.5, -0.5, -0.5},
                                        {-0.5, 0.5, 0.5},   {0.5, 0.5, 0.5},   {0.5, 0.5, -0.5},  {-0.5, 0.5, -0.5}};

// One use of a vertex by a hexahedron corner: the corner of the ideal box,
// already weighted, and the weight. A vertex sums its uses in increasing
// hexahedron (then corner) order, so its sum does not depend on the worker
// count. Several workers sweep runs of consecutive hexahedra (chunks) at
// once: a vertex whose uses all lie in one chunk is summed straight by that
// chunk's worker, in order; the uses of a vertex shared between chunks are
// set aside (spilled) and summed in order when the vertex moves.
struct weighted_use {
  double corner[3];
  double weight;
};

struct accumulator {
  double sum[3];
  double weight;
};

// The neighbour lists one worker walks with.
struct worker_lists {
  hex_scratch<hex_hexahedron *> walk;
  hex_scratch<hex_vertex *> around;
  hex_scratch<std::int32_t> counts;
  explicit worker_lists(hex_kernel *k) : walk(k), around(k), counts(k) {}
};

struct smoothing_run {
  hex_kernel *kernel;
  hex_mesh *mesh;
  int mode;
  double relaxation, cap;
  std::int32_t chunks;         // runs of consecutive hexahedra, one worker each
  const std::int32_t *owner;   // by vertex: chunk + 1 of all its uses, or -1 when shared
  const std::int32_t *spill_start;  // by chunk: its first spilled use
  const std::int32_t *spill_first;  // by vertex: where its spilled uses are listed
  const std::int32_t *spill_order;  // spilled uses, listed by vertex in sweep order
  weighted_use *spill;
  accumulator *sums;  // by vertex number
  double residual[kHexMaxThreads];
  std::deque<worker_lists> *lists;
};

// column_type 0: one chunk per worker. Otherwise a type with no table to
// type: its blocks are dealt out as workers come free, so a worker that the
// system holds back (a loaded machine) does not hold up the whole launch.
void launch(hex_kernel *kernel, int type, int column_type, std::int32_t n, plp_callback body, void *run) {
  if (n <= 0) return;
  if (kernel->worker_pool && type > 0 && plp_launch(kernel->worker_pool, type, column_type, body, run) >= 0) return;
  body(1, n, 0, run);
}

void vertex_sizes_body(int first, int last, int worker, void *user) {
  auto *s = static_cast<smoothing_run *>(user);
  worker_lists &w = (*s->lists)[static_cast<std::size_t>(worker)];
  for (int i = first; i <= last; ++i) {
    hex_vertex *v = &s->mesh->vertices[i];
    if (!v->ball) continue;
    const std::int32_t n = hex_vertex_neighbours(v, w.walk, w.around, w.counts);
    float length = 0, count = 0;
    for (std::int32_t k = 0; k < n; ++k) {
      length += static_cast<float>(hex_vec_distance(hex_xyz(v), hex_xyz(w.around[k])) * w.counts[k]);
      count += static_cast<float>(w.counts[k]);
    }
    if (count > 0) v->size = length / count;
  }
}

void hexa_sizes_body(int first, int last, int, void *user) {
  auto *s = static_cast<smoothing_run *>(user);
  for (int i = first; i <= last; ++i) {
    hex_hexahedron &h = s->mesh->hexahedra[i];
    float size = 0;
    for (const hex_vertex *v : h.v) size += 0.125f * v->size;
    h.size = size;
  }
}

// The ideal corners of h weighted for the pass, and the weight.
double weighted_corners(const smoothing_run *s, const hex_hexahedron &h, double corners[8][3]) {
  hex_ideal_corners(&h, corners, s->mode);
  double w = 1;
  if (s->cap != 1) {
    const double q = hex_element_tetra_measure(s->kernel, &h);
    w = q > 1 / s->cap ? 1 / q : s->cap;
  }
  for (int k = 0; k < 8; ++k)
    for (int x = 0; x < 3; ++x) corners[k][x] *= w;
  return w;
}

// The hexahedra of chunk c (0-based): nh c / chunks + 1 to nh (c + 1) / chunks.
std::int32_t chunk_first(std::int32_t c, std::int32_t chunks, std::int32_t nh) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(nh) * c / chunks) + 1;
}

// Item i of the chunk type is chunk i - 1.
void corners_body(int first, int last, int, void *user) {
  auto *s = static_cast<smoothing_run *>(user);
  const std::int32_t nh = s->mesh->hexahedron_count;
  for (int c = first - 1; c < last; ++c) {
    weighted_use *spilled = s->spill + s->spill_start[c];
    for (std::int32_t e = chunk_first(c, s->chunks, nh), end = chunk_first(c + 1, s->chunks, nh); e < end; ++e) {
      const hex_hexahedron &h = s->mesh->hexahedra[e];
      double corners[8][3];
      const double w = weighted_corners(s, h, corners);
      for (int k = 0; k < 8; ++k) {
        const std::int32_t v = h.v[k]->index;
        if (s->owner[v] < 0) {
          weighted_use &u = *spilled++;
          for (int x = 0; x < 3; ++x) u.corner[x] = corners[k][x];
          u.weight = w;
          continue;
        }
        accumulator &a = s->sums[v];
        a.weight += w;
        for (int x = 0; x < 3; ++x) a.sum[x] += corners[k][x];
      }
    }
  }
}

// One worker: the sweep itself, adding straight into the vertex sums.
void sweep_serially(smoothing_run *s) {
  for (std::int32_t e = 1; e <= s->mesh->hexahedron_count; ++e) {
    const hex_hexahedron &h = s->mesh->hexahedra[e];
    double corners[8][3];
    const double w = weighted_corners(s, h, corners);
    for (int k = 0; k < 8; ++k) {
      accumulator &a = s->sums[h.v[k]->index];
      a.weight += w;
      for (int x = 0; x < 3; ++x) a.sum[x] += corners[k][x];
    }
  }
}

void move_body(int first, int last, int worker, void *user) {
  auto *s = static_cast<smoothing_run *>(user);
  double moved = 0;
  for (int i = first; i <= last; ++i) {
    hex_vertex *v = &s->mesh->vertices[i];
    accumulator &a = s->sums[i];
    // A shared vertex's uses, in the order the one-worker sweep adds them.
    if (s->owner && s->owner[i] < 0)
      for (std::int32_t j = s->spill_first[i]; j < s->spill_first[i + 1]; ++j) {
        const weighted_use &u = s->spill[s->spill_order[j]];
        a.weight += u.weight;
        for (int x = 0; x < 3; ++x) a.sum[x] += u.corner[x];
      }
    if (a.weight <= 0) continue;  // in no hexahedron: stays put
    double target[3];
    hex_vec_scaled(a.sum, target, 1 / a.weight);
    a = accumulator{};
    if (s->mode == 4 && v->target && v->kind == 1) {
      const double mean[3] = {target[0], target[1], target[2]};
      hex_project_on_plane(v->target->point, mean, v->target->normal, target);
    } else if (s->mode >= 2 && v->target && v->kind == 2) {
      const double mean[3] = {target[0], target[1], target[2]};
      hex_project_on_line(v->target->point, mean, v->target->normal, target);
    } else if (s->mode >= 2 && v->target && v->kind == 4) {
      hex_vec_copy(v->target->point, target);
    }
    double next[3];
    hex_vec_lincomb(hex_xyz(v), target, next, 1 - s->relaxation, s->relaxation);
    moved += hex_vec_distance(next, hex_xyz(v));
    hex_vec_copy(next, hex_xyz(v));
  }
  s->residual[worker] += moved;
}

// The tables of the chunked sweep, made once per smoothing: which vertices
// are shared between chunks, and where each chunk spills their uses.
struct chunk_tables {
  hex_mesh *mesh;
  std::int32_t chunks;
  std::int32_t *owner, *spill_count, *spill_start, *spill_first, *spill_order;
};

void own_body(int first, int last, int, void *user) {
  auto *t = static_cast<chunk_tables *>(user);
  const std::int32_t nh = t->mesh->hexahedron_count;
  for (int c = first - 1; c < last; ++c)
    for (std::int32_t e = chunk_first(c, t->chunks, nh), end = chunk_first(c + 1, t->chunks, nh); e < end; ++e)
      for (const hex_vertex *v : t->mesh->hexahedra[e].v) {
        std::atomic_ref<std::int32_t> owner(t->owner[v->index]);
        std::int32_t seen = owner.load(std::memory_order_relaxed);
        if (seen == c + 1 || seen < 0) continue;
        if (seen == 0 && owner.compare_exchange_strong(seen, c + 1, std::memory_order_relaxed)) continue;
        if (seen != c + 1) owner.store(-1, std::memory_order_relaxed);
      }
}

void count_spills_body(int first, int last, int, void *user) {
  auto *t = static_cast<chunk_tables *>(user);
  const std::int32_t nh = t->mesh->hexahedron_count;
  for (int c = first - 1; c < last; ++c) {
    std::int32_t n = 0;
    for (std::int32_t e = chunk_first(c, t->chunks, nh), end = chunk_first(c + 1, t->chunks, nh); e < end; ++e)
      for (const hex_vertex *v : t->mesh->hexahedra[e].v)
        if (t->owner[v->index] < 0) {
          ++n;
          std::atomic_ref<std::int32_t>(t->spill_first[v->index + 1]).fetch_add(1, std::memory_order_relaxed);
        }
    t->spill_count[c] = n;
  }
}

// Listed in any order, then each vertex's run sorted: spill positions
// grow with the sweep.
void place_spills_body(int first, int last, int, void *user) {
  auto *t = static_cast<chunk_tables *>(user);
  const std::int32_t nh = t->mesh->hexahedron_count;
  for (int c = first - 1; c < last; ++c) {
    std::int32_t at = t->spill_start[c];
    for (std::int32_t e = chunk_first(c, t->chunks, nh), end = chunk_first(c + 1, t->chunks, nh); e < end; ++e)
      for (const hex_vertex *v : t->mesh->hexahedra[e].v)
        if (t->owner[v->index] < 0)
          t->spill_order[std::atomic_ref<std::int32_t>(t->spill_first[v->index]).fetch_add(1, std::memory_order_relaxed)] =
              at++;
  }
}

void sort_spills_body(int first, int last, int, void *user) {
  auto *t = static_cast<chunk_tables *>(user);
  for (int i = first; i <= last; ++i)
    if (t->owner[i] < 0) std::sort(t->spill_order + t->spill_first[i], t->spill_order + t->spill_first[i + 1]);
}

}  // namespace

void hex_ideal_corners(const hex_hexahedron *h, double out[8][3], int mode) {
  double sizes[3] = {h->size, h->size, h->size};
  bool locked[3] = {false, false, false};
  double centre[3] = {0, 0, 0}, axes[3][3] = {};
  for (const hex_vertex *v : h->v) hex_vec_add(hex_xyz(v), centre);
  hex_vec_scale(centre, 0.125);
  for (int e = 0; e < 12; ++e) {
    double d[3];
    hex_vec_sub_points(hex_xyz(h->v[kHexEdgeCorners[e][1]]), hex_xyz(h->v[kHexEdgeCorners[e][0]]), d);
    hex_vec_add(d, axes[e / 4]);
  }
  for (auto &a : axes) hex_vec_normalize(a);
  if (mode >= 1) {
    for (const hex_boundary_face *f = h->boundary_faces; f; f = f->next) {
      if (f->face < 0) continue;
      const int k = f->face / 2;
      hex_vec_copy(f->normal, axes[k]);
      if (f->face % 2) hex_vec_negate(axes[k]);
      if (h->state & 2) sizes[k] *= 1.4;
      locked[k] = true;
      double on_plane[3];
      hex_project_on_plane(f->point, centre, f->normal, on_plane);
      hex_vec_lincomb(on_plane, f->normal, centre, 1.0, sizes[k] * 0.5);
    }
  }
  for (int pass = 0; pass < 10; ++pass) {
    if (std::fabs(hex_vec_dot(axes[0], axes[1])) < 0.1 && std::fabs(hex_vec_dot(axes[1], axes[2])) < 0.1 &&
        std::fabs(hex_vec_dot(axes[2], axes[0])) < 0.1)
      break;
    double primed[3][3];
    for (int k = 0; k < 3; ++k) {
      double c[3];
      hex_vec_cross(axes[(k + 1) % 3], axes[(k + 2) % 3], c);
      hex_vec_normalize(c);
      hex_vec_sum(axes[k], c, primed[k]);
      hex_vec_normalize(primed[k]);
    }
    for (int k = 0; k < 3; ++k)
      if (!locked[k]) hex_vec_copy(primed[k], axes[k]);
  }
  for (int k = 0; k < 3; ++k) hex_vec_scale(axes[k], sizes[k]);
  for (int k = 0; k < 8; ++k)
    for (int c = 0; c < 3; ++c)
      out[k][c] = centre[c] + kIdealCorners[k][0] * axes[0][c] + kIdealCorners[k][1] * axes[1][c] +
                  kIdealCorners[k][2] * axes[2][c];
}

void hex_smoothing_schedule(int pass, int first_passes, int more_passes, int mode, double *relaxation,
                            double *cap) {
  if (mode == 3 || pass > first_passes + more_passes / 2) *relaxation = 0.1, *cap = 100.0;
  else if (pass <= first_passes) *relaxation = 1.0, *cap = 1.0;
  else *relaxation = 0.4, *cap = 30.0;
}

void hex_smooth_mesh(hex_kernel *kernel, hex_mesh *mesh, int first_passes, int more_passes, int mode) {
  std::deque<worker_lists> lists;
  int threads = 1;
  if (kernel->worker_pool) plp_get_info(kernel->worker_pool, &threads, nullptr);
  for (int t = 0; t <= threads; ++t) lists.emplace_back(kernel);
  smoothing_run s{kernel, mesh, mode == 3 ? 2 : mode, 1.0, 1.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, {}, &lists};
  const std::int32_t nv = mesh->vertex_count, nh = mesh->hexahedron_count;
  s.sums = static_cast<accumulator *>(
      hex_alloc(kernel, sizeof(accumulator) * (static_cast<std::uint64_t>(nv) + 1), 0));
  for (std::int32_t i = 0; i <= nv; ++i) s.sums[i] = accumulator{};
  // With one worker the hexahedra are swept in order; with more, by chunks.
  const bool serial = threads <= 1 || nh == 0 || !kernel->worker_pool;
  chunk_tables t{mesh, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
  int chunk_type = 0;
  if (!serial) {
    // Uses are numbered in 32 bits.
    if (8 * static_cast<std::uint64_t>(nh) > INT32_MAX) hex_fatal_error(kernel, -4003090);
    // One chunk per worker: the fewer the chunks, the fewer the shared
    // vertices (their borders), whose uses are stored and read back.
    t.chunks = s.chunks = std::min<std::int32_t>(threads, nh);
    chunk_type = plp_new_type(kernel->worker_pool, t.chunks);
    if (chunk_type == 0) hex_fatal_error(kernel, -4003000);
    auto table = [&](std::uint64_t n) {
      return static_cast<std::int32_t *>(hex_alloc(kernel, sizeof(std::int32_t) * std::max<std::uint64_t>(1, n), 0));
    };
    t.owner = table(static_cast<std::uint64_t>(nv) + 1);
    t.spill_count = table(static_cast<std::uint64_t>(t.chunks));
    t.spill_start = table(static_cast<std::uint64_t>(t.chunks) + 1);
    t.spill_first = table(static_cast<std::uint64_t>(nv) + 2);
    launch(kernel, chunk_type, 0, t.chunks, own_body, &t);
    launch(kernel, chunk_type, 0, t.chunks, count_spills_body, &t);
    for (std::int32_t c = 0; c < t.chunks; ++c) t.spill_start[c + 1] = t.spill_start[c] + t.spill_count[c];
    for (std::int32_t i = 1; i <= nv + 1; ++i) t.spill_first[i] += t.spill_first[i - 1];
    const std::int32_t spilled = t.spill_start[t.chunks];
    t.spill_order = table(static_cast<std::uint64_t>(spilled));
    launch(kernel, chunk_type, 0, t.chunks, place_spills_body, &t);
    for (std::int32_t i = nv + 1; i > 0; --i) t.spill_first[i] = t.spill_first[i - 1];
    t.spill_first[0] = 0;
    launch(kernel, mesh->vertex_type, mesh->hexahedron_type, nv, sort_spills_body, &t);
    s.spill = static_cast<weighted_use *>(
        hex_alloc(kernel, sizeof(weighted_use) * std::max<std::uint64_t>(1, static_cast<std::uint64_t>(spilled)), 0));
    s.owner = t.owner, s.spill_start = t.spill_start, s.spill_first = t.spill_first, s.spill_order = t.spill_order;
  }
  mesh->residual_reference = 0;
  hex_timer_toggle(&kernel->time_parallel);
  launch(kernel, mesh->vertex_type, mesh->hexahedron_type, mesh->vertex_count, vertex_sizes_body, &s);
  launch(kernel, mesh->hexahedron_type, mesh->vertex_type, mesh->hexahedron_count, hexa_sizes_body, &s);
  hex_timer_toggle(&kernel->time_parallel);
  const int passes = first_passes + more_passes;
  for (int i = 1; i <= passes; ++i) {
    if (kernel->progress_on) kernel->progress_step = i;
    hex_smoothing_schedule(i, first_passes, more_passes, mode, &s.relaxation, &s.cap);
    hex_timer_toggle(&kernel->time_parallel);
    if (serial) sweep_serially(&s);
    else launch(kernel, chunk_type, 0, s.chunks, corners_body, &s);
    for (double &r : s.residual) r = 0;
    launch(kernel, mesh->vertex_type, mesh->hexahedron_type, mesh->vertex_count, move_body, &s);
    hex_timer_toggle(&kernel->time_parallel);
    mesh->residual = 0;
    for (double r : s.residual) mesh->residual += r;
    if (mesh->residual_reference == 0) mesh->residual_reference = mesh->residual;
    if (kernel->verbose >= 1) {
      // A first pass that moves nothing leaves 0 / 0: shown as 0.
      const double ratio = mesh->residual_reference > 0 ? mesh->residual / mesh->residual_reference : 0.0;
      hex_sendf(kernel->sink, 0, "\r Mesh smoothing                     : res = %.6f", ratio);
      std::fflush(stdout);
    }
  }
  if (chunk_type > 0) plp_free_type(kernel->worker_pool, chunk_type);
  if (!serial) {
    hex_free(kernel, s.spill);
    for (std::int32_t *table : {t.spill_order, t.spill_first, t.spill_start, t.spill_count, t.owner})
      hex_free(kernel, table);
  }
  hex_free(kernel, s.sums);
  hex_quality_statistics(kernel, mesh);
  if (kernel->verbose >= 1)
    hex_sendf(kernel->sink, 0,
              "\r Mesh smoothing                     : min quality = % .3f, invalid hexes = %lld, acc = %f\n",
              mesh->min_quality, static_cast<long long>(mesh->invalid_hexahedron_count),
              0.0);  // no dependency-scheduled launch left to fill
}

void hex_project_surface_vertices(hex_kernel *kernel, hex_mesh *mesh, double threshold, std::int64_t *moved_out,
                                  std::int64_t *stuck_out) {
  if (kernel->progress_on) hex_progress_set(kernel, 14, 1, 1);
  hex_scratch<hex_hexahedron *> ball(kernel);
  std::int64_t moved = 0, stuck = 0;
  auto spoiled = [&] {
    for (std::int32_t b = 0; b < ball.count; ++b)
      if (hex_element_min_corner_measure(kernel, ball[b]) < threshold) return true;
    return false;
  };
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    hex_vertex *v = &mesh->vertices[i];
    if ((v->kind != 1 && v->kind != 2 && v->kind != 4) || !v->target) continue;
    double origin[3], projected[3];
    hex_vec_copy(hex_xyz(v), origin);
    if (v->kind == 1) hex_project_on_plane(v->target->point, origin, v->target->normal, projected);
    else if (v->kind == 2) hex_project_on_line(v->target->point, origin, v->target->normal, projected);
    else hex_vec_copy(v->target->point, projected);
    hex_vec_copy(projected, hex_xyz(v));
    if (threshold <= 0 || !v->ball) {
      ++moved;
      continue;
    }
    hex_vertex_ball(v, ball);
    if (!spoiled()) {
      ++moved;
      continue;
    }
    ++stuck;
    for (int step = 0; step < 10; ++step) {
      double trial[3];
      hex_vec_lincomb(origin, projected, trial, 0.9, 0.1);
      hex_vec_copy(trial, hex_xyz(v));
      if (spoiled()) break;
      hex_vec_copy(trial, origin);
    }
    hex_vec_copy(origin, hex_xyz(v));
  }
  if (kernel->verbose == 1) hex_send_message(kernel->sink, 0, ""), hex_send_message(kernel->sink, 0, "\n");
  if (kernel->verbose >= 1)
    hex_sendf(kernel->sink, 0, " Surf projection                    : moved = %lld, stuck = %lld\n",
              static_cast<long long>(moved), static_cast<long long>(stuck));
  if (moved_out) *moved_out = moved;
  if (stuck_out) *stuck_out = stuck;
}
