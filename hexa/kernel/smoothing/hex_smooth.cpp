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
// count. The hexahedra go by blocks so that only one block's uses are held
// at a time; a block stores its uses grouped by vertex, so that each vertex
// reads its own in one run.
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

// The vertices with a use in one block: where their uses start in the
// block's array and how many.
struct block_visit {
  std::int32_t vertex;
  std::int32_t start, count;
};

struct smoothing_run {
  hex_kernel *kernel;
  hex_mesh *mesh;
  int mode;
  double relaxation, cap;
  weighted_use *uses;        // the current block's, grouped by vertex
  const std::int32_t *slot;  // per corner of each hexahedron ((h - 1) * 8 + k): its use in its block
  std::int32_t block_first, block_last;
  const block_visit *visits;  // the current block's vertices, in increasing order
  std::int32_t visit_count;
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
    const double q = hex_element_min_corner_measure(s->kernel, &h);
    w = q > 1 / s->cap ? 1 / q : s->cap;
  }
  for (int k = 0; k < 8; ++k)
    for (int x = 0; x < 3; ++x) corners[k][x] *= w;
  return w;
}

// Item i of the block type is hexahedron block_first + i - 1.
void corners_body(int first, int last, int, void *user) {
  auto *s = static_cast<smoothing_run *>(user);
  for (int i = first; i <= last; ++i) {
    const std::int32_t e = s->block_first + i - 1;
    if (e > s->block_last) break;
    double corners[8][3];
    const double w = weighted_corners(s, s->mesh->hexahedra[e], corners);
    const std::int32_t *slot = s->slot + 8 * static_cast<std::int64_t>(e - 1);
    for (int k = 0; k < 8; ++k) {
      weighted_use &u = s->uses[slot[k]];
      for (int x = 0; x < 3; ++x) u.corner[x] = corners[k][x];
      u.weight = w;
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

// The same additions, in the same order, as a sweep of the hexahedra in
// increasing order would make; a corner repeated in a hexahedron counts
// each time, in corner order. Item i is the block's i-th visit.
void gather_body(int first, int last, int, void *user) {
  auto *s = static_cast<smoothing_run *>(user);
  for (int i = first; i <= last && i <= s->visit_count; ++i) {
    const block_visit &visit = s->visits[i - 1];
    accumulator &a = s->sums[visit.vertex];
    for (const weighted_use *u = s->uses + visit.start, *end = u + visit.count; u < end; ++u) {
      a.weight += u->weight;
      for (int x = 0; x < 3; ++x) a.sum[x] += u->corner[x];
    }
  }
}

void move_body(int first, int last, int worker, void *user) {
  auto *s = static_cast<smoothing_run *>(user);
  double moved = 0;
  for (int i = first; i <= last; ++i) {
    hex_vertex *v = &s->mesh->vertices[i];
    accumulator &a = s->sums[i];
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

// The tables of a gathered pass. first and incident: every vertex's uses
// (8 (h - 1) + k); counts: per worker and block, its chunk's visits and
// uses, then where they start.
struct table_run {
  hex_mesh *mesh;
  std::int32_t block, blocks;
  int threads;
  std::int32_t *first, *incident, *counts;
  block_visit *visits;
  std::int32_t *slot;
};

void count_uses_body(int first, int last, int, void *user) {
  auto *t = static_cast<table_run *>(user);
  for (int e = first; e <= last; ++e)
    for (const hex_vertex *v : t->mesh->hexahedra[e].v)
      std::atomic_ref<std::int32_t>(t->first[v->index + 1]).fetch_add(1, std::memory_order_relaxed);
}

// Placed in any order, then each vertex's run sorted.
void place_uses_body(int first, int last, int, void *user) {
  auto *t = static_cast<table_run *>(user);
  for (int e = first; e <= last; ++e)
    for (int k = 0; k < 8; ++k) {
      const std::int32_t at = std::atomic_ref<std::int32_t>(t->first[t->mesh->hexahedra[e].v[k]->index])
                                  .fetch_add(1, std::memory_order_relaxed);
      t->incident[at] = 8 * (e - 1) + k;
    }
}

void sort_run(std::int32_t *begin, std::int32_t *end) {
  for (std::int32_t *i = begin + 1; i < end; ++i)
    for (std::int32_t *j = i; j > begin && j[-1] > j[0]; --j) std::swap(j[-1], j[0]);
}

void count_visits_body(int first, int last, int worker, void *user) {
  auto *t = static_cast<table_run *>(user);
  std::int32_t *row = t->counts + 2 * static_cast<std::int64_t>(worker) * t->blocks;
  for (std::int32_t b = 0; b < 2 * t->blocks; ++b) row[b] = 0;
  for (int i = first; i <= last; ++i) {
    sort_run(t->incident + t->first[i], t->incident + t->first[i + 1]);
    for (std::int32_t j = t->first[i], previous = -1; j < t->first[i + 1]; ++j) {
      const std::int32_t b = t->incident[j] / 8 / t->block;
      if (b != previous) previous = b, ++row[2 * b];
      ++row[2 * b + 1];
    }
  }
}

// A block's uses are numbered in the order its visits take them.
void list_visits_body(int first, int last, int worker, void *user) {
  auto *t = static_cast<table_run *>(user);
  std::int32_t *row = t->counts + 2 * static_cast<std::int64_t>(worker) * t->blocks;
  for (int i = first; i <= last; ++i)
    for (std::int32_t j = t->first[i], previous = -1; j < t->first[i + 1]; ++j) {
      const std::int32_t use = t->incident[j], b = use / 8 / t->block;
      block_visit *visit = t->visits + row[2 * b] - 1;
      if (b != previous) {
        visit = t->visits + row[2 * b]++;
        *visit = block_visit{i, row[2 * b + 1], 0};
        previous = b;
      }
      t->slot[use] = visit->start + visit->count++;
      ++row[2 * b + 1];
    }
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
  smoothing_run s{kernel, mesh, mode == 3 ? 2 : mode, 1.0, 1.0, nullptr, nullptr, 0, 0, nullptr, 0, nullptr,
                  {}, &lists};
  const std::int32_t nv = mesh->vertex_count, nh = mesh->hexahedron_count;
  // A quarter of the hexahedra per block (a block's uses, 256 bytes a
  // hexahedron, are held at a time; every launch waits for its slowest
  // worker, so fewer blocks lose less on a loaded machine), but not blocks
  // so small that the launches and the vertices shared between blocks cost
  // more than the corners.
  const std::int32_t block = std::max<std::int32_t>(1, std::min(nh, std::max<std::int32_t>(1 << 15, nh / 4 + 1)));
  const std::int32_t blocks = nh > 0 ? (nh - 1) / block + 1 : 0;
  s.sums = static_cast<accumulator *>(
      hex_alloc(kernel, sizeof(accumulator) * (static_cast<std::uint64_t>(nv) + 1), 0));
  for (std::int32_t i = 0; i <= nv; ++i) s.sums[i] = accumulator{};
  // With one worker the hexahedra are swept in order; with more, the
  // blocks' tables give each vertex the same additions in the same order.
  const bool serial = threads <= 1 || nh == 0;
  weighted_use *uses = nullptr;
  std::int32_t *visit_first = nullptr, *slot = nullptr;
  block_visit *visits = nullptr;
  int block_type = 0, visit_type = 0;
  if (!serial) {
    // Uses are numbered in 32 bits.
    const std::uint64_t corners = 8 * static_cast<std::uint64_t>(nh);
    if (corners > INT32_MAX) hex_fatal_error(kernel, -4003090);
    uses = static_cast<weighted_use *>(
        hex_alloc(kernel, sizeof(weighted_use) * 8 * static_cast<std::uint64_t>(block), 0));
    // Every vertex's uses in increasing hexahedron and corner order (counted,
    // placed, then sorted per vertex); walking them by vertex numbers each
    // block's uses, grouped by vertex, and lists each block's vertices.
    // Placing and listing go on the workers: the lists are made per chunk of
    // vertices from the counts of the chunks before, as one walk would.
    table_run t{mesh, block, blocks, threads, nullptr, nullptr, nullptr, nullptr, nullptr};
    t.first = static_cast<std::int32_t *>(
        hex_alloc(kernel, sizeof(std::int32_t) * (static_cast<std::uint64_t>(nv) + 2), 0));
    t.incident = static_cast<std::int32_t *>(
        hex_alloc(kernel, sizeof(std::int32_t) * std::max<std::uint64_t>(1, corners), 0));
    const std::uint64_t cells = 2 * static_cast<std::uint64_t>(threads) * static_cast<std::uint64_t>(blocks);
    t.counts = static_cast<std::int32_t *>(hex_alloc(kernel, sizeof(std::int32_t) * cells, 0));
    launch(kernel, mesh->hexahedron_type, mesh->vertex_type, nh, count_uses_body, &t);
    for (std::int32_t i = 1; i <= nv + 1; ++i) t.first[i] += t.first[i - 1];
    launch(kernel, mesh->hexahedron_type, mesh->vertex_type, nh, place_uses_body, &t);
    for (std::int32_t i = nv + 1; i > 0; --i) t.first[i] = t.first[i - 1];
    t.first[0] = 0;
    // One chunk per worker, the same chunks both times.
    launch(kernel, mesh->vertex_type, 0, nv, count_visits_body, &t);
    visit_first = static_cast<std::int32_t *>(
        hex_alloc(kernel, sizeof(std::int32_t) * (static_cast<std::uint64_t>(blocks) + 1), 0));
    std::int32_t widest = 0, listed = 0;
    for (std::int32_t b = 0; b < blocks; ++b) {
      visit_first[b] = listed;
      std::int32_t in_block = 0, used = 0;
      for (int w = 0; w < threads; ++w) {
        std::int32_t *cell = t.counts + 2 * (static_cast<std::int64_t>(w) * blocks + b);
        const std::int32_t n = cell[0], u = cell[1];
        cell[0] = listed + in_block, cell[1] = used;
        in_block += n, used += u;
      }
      listed += in_block;
      widest = std::max(widest, in_block);
    }
    visit_first[blocks] = listed;
    t.visits = visits = static_cast<block_visit *>(
        hex_alloc(kernel, sizeof(block_visit) * static_cast<std::uint64_t>(std::max(1, listed)), 0));
    t.slot = slot = static_cast<std::int32_t *>(
        hex_alloc(kernel, sizeof(std::int32_t) * std::max<std::uint64_t>(1, corners), 0));
    launch(kernel, mesh->vertex_type, 0, nv, list_visits_body, &t);
    hex_free(kernel, t.counts);
    hex_free(kernel, t.incident);
    hex_free(kernel, t.first);
    s.slot = slot;
    s.uses = uses;
    block_type = plp_new_type(kernel->worker_pool, block);
    visit_type = widest > 0 ? plp_new_type(kernel->worker_pool, widest) : 0;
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
    for (s.block_first = 1; !serial && s.block_first <= nh; s.block_first += block) {
      s.block_last = std::min(nh, s.block_first + (block - 1));
      launch(kernel, block_type, visit_type, s.block_last - s.block_first + 1, corners_body, &s);
      const std::int32_t b = (s.block_first - 1) / block;
      s.visits = visits + visit_first[b];
      s.visit_count = visit_first[b + 1] - visit_first[b];
      launch(kernel, visit_type, block_type, s.visit_count, gather_body, &s);
    }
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
  if (block_type > 0) plp_free_type(kernel->worker_pool, block_type);
  if (visit_type > 0) plp_free_type(kernel->worker_pool, visit_type);
  if (!serial) {
    hex_free(kernel, slot);
    hex_free(kernel, visits);
    hex_free(kernel, visit_first);
    hex_free(kernel, uses);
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
