#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

#include "common/plp/plp.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/pipeline/hex_timer.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"

namespace {

// Corner k of the ideal box: its coefficients along the three axes.
constexpr double kIdealCorners[8][3] = {{-0.5, -0.5, 0.5},  {0.5, -0.5, 0.5},  {0.5, -0.5, -0.5}, {-0.5, -0.5, -0.5},
                                        {-0.5, 0.5, 0.5},   {0.5, 0.5, 0.5},   {0.5, 0.5, -0.5},  {-0.5, 0.5, -0.5}};

// One hexahedron's ideal corners, already weighted, and its weight. A
// vertex sums them over its incident hexahedra in increasing hexahedron
// order, so its sum does not depend on the worker count; the hexahedra go
// by blocks so that only one block's corners are held at a time.
struct weighted_corners {
  double corner[8][3];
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
  weighted_corners *corners;     // the block's hexahedra, from block_first
  std::int32_t block_first, block_last;
  const std::int32_t *first;     // by vertex number: its run in incident; first[vertex_count + 1] ends the last
  const std::int32_t *incident;  // hexahedron numbers, increasing within each vertex's run
  std::int32_t *cursor;          // by vertex number: its next entry in incident
  accumulator *sums;             // by vertex number
  double residual[kHexMaxThreads];
  std::deque<worker_lists> *lists;
};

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

// Item i of the block type is hexahedron block_first + i - 1.
void corners_body(int first, int last, int, void *user) {
  auto *s = static_cast<smoothing_run *>(user);
  for (int i = first; i <= last; ++i) {
    const std::int32_t e = s->block_first + i - 1;
    if (e > s->block_last) break;
    const hex_hexahedron &h = s->mesh->hexahedra[e];
    weighted_corners &out = s->corners[i - 1];
    hex_ideal_corners(&h, out.corner, s->mode);
    double w = 1;
    if (s->cap != 1) {
      const double q = hex_element_min_corner_measure(s->kernel, &h);
      w = q > 1 / s->cap ? 1 / q : s->cap;
    }
    out.weight = w;
    for (auto &corner : out.corner)
      for (double &c : corner) c *= w;
  }
}

// The same additions, in the same order, as a sweep of the hexahedra in
// increasing order would make; a corner repeated in a hexahedron counts
// each time, in corner order.
void gather_body(int first, int last, int, void *user) {
  auto *s = static_cast<smoothing_run *>(user);
  for (int i = first; i <= last; ++i) {
    const hex_vertex *v = &s->mesh->vertices[i];
    accumulator &a = s->sums[i];
    std::int32_t j = s->cursor[i];
    for (; j < s->first[i + 1] && s->incident[j] <= s->block_last; ++j) {
      const std::int32_t e = s->incident[j];
      const hex_hexahedron &h = s->mesh->hexahedra[e];
      const weighted_corners &c = s->corners[e - s->block_first];
      for (int k = 0; k < 8; ++k) {
        if (h.v[k] != v) continue;
        a.weight += c.weight;
        for (int x = 0; x < 3; ++x) a.sum[x] += c.corner[k][x];
      }
    }
    s->cursor[i] = j;
  }
}

void move_body(int first, int last, int worker, void *user) {
  auto *s = static_cast<smoothing_run *>(user);
  double moved = 0;
  for (int i = first; i <= last; ++i) {
    hex_vertex *v = &s->mesh->vertices[i];
    accumulator &a = s->sums[i];
    s->cursor[i] = s->first[i];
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
  smoothing_run s{kernel, mesh, mode == 3 ? 2 : mode, 1.0, 1.0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                  {}, &lists};
  const std::int32_t nv = mesh->vertex_count, nh = mesh->hexahedron_count;
  // An eighth of the hexahedra per block, but not blocks so small that the
  // sweeps over the vertices cost more than the corners.
  const std::int32_t block = std::max<std::int32_t>(1, std::min(nh, std::max<std::int32_t>(1 << 15, nh / 8 + 1)));
  s.corners = static_cast<weighted_corners *>(hex_alloc(kernel, sizeof(weighted_corners) * block, 0));
  const int block_type = kernel->worker_pool && nh > 0 ? plp_new_type(kernel->worker_pool, block) : 0;
  s.sums = static_cast<accumulator *>(
      hex_alloc(kernel, sizeof(accumulator) * (static_cast<std::uint64_t>(nv) + 1), 0));
  for (std::int32_t i = 0; i <= nv; ++i) s.sums[i] = accumulator{};
  // The vertex-to-hexahedron table: counted, then filled in increasing
  // hexahedron order, each hexahedron once per vertex.
  auto *first = static_cast<std::int32_t *>(
      hex_alloc(kernel, sizeof(std::int32_t) * (static_cast<std::uint64_t>(nv) + 2), 0));
  for (std::int32_t i = 0; i <= nv + 1; ++i) first[i] = 0;
  auto once = [](const hex_hexahedron &h, int k) {
    for (int j = 0; j < k; ++j)
      if (h.v[j] == h.v[k]) return false;
    return true;
  };
  std::int64_t entries = 0;
  for (std::int32_t e = 1; e <= nh; ++e)
    for (int k = 0; k < 8; ++k)
      if (once(mesh->hexahedra[e], k)) ++first[mesh->hexahedra[e].v[k]->index + 1], ++entries;
  for (std::int32_t i = 1; i <= nv + 1; ++i) first[i] += first[i - 1];
  auto *incident = static_cast<std::int32_t *>(
      hex_alloc(kernel, sizeof(std::int32_t) * static_cast<std::uint64_t>(entries > 0 ? entries : 1), 0));
  for (std::int32_t e = 1; e <= nh; ++e)
    for (int k = 0; k < 8; ++k)
      if (once(mesh->hexahedra[e], k)) incident[first[mesh->hexahedra[e].v[k]->index]++] = e;
  for (std::int32_t i = nv + 1; i > 0; --i) first[i] = first[i - 1];
  first[0] = 0;
  auto *cursor = static_cast<std::int32_t *>(
      hex_alloc(kernel, sizeof(std::int32_t) * (static_cast<std::uint64_t>(nv) + 1), 0));
  for (std::int32_t i = 0; i <= nv; ++i) cursor[i] = first[i];
  s.first = first;
  s.incident = incident;
  s.cursor = cursor;
  mesh->residual_reference = 0;
  hex_timer_toggle(&kernel->time_parallel);
  launch(kernel, mesh->vertex_type, 0, mesh->vertex_count, vertex_sizes_body, &s);
  launch(kernel, mesh->hexahedron_type, 0, mesh->hexahedron_count, hexa_sizes_body, &s);
  hex_timer_toggle(&kernel->time_parallel);
  const int passes = first_passes + more_passes;
  for (int i = 1; i <= passes; ++i) {
    if (kernel->progress_on) kernel->progress_step = i;
    hex_smoothing_schedule(i, first_passes, more_passes, mode, &s.relaxation, &s.cap);
    hex_timer_toggle(&kernel->time_parallel);
    for (s.block_first = 1; s.block_first <= nh; s.block_first += block) {
      s.block_last = std::min(nh, s.block_first + (block - 1));
      launch(kernel, block_type, 0, s.block_last - s.block_first + 1, corners_body, &s);
      launch(kernel, mesh->vertex_type, 0, nv, gather_body, &s);
    }
    for (double &r : s.residual) r = 0;
    launch(kernel, mesh->vertex_type, 0, mesh->vertex_count, move_body, &s);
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
  hex_free(kernel, cursor);
  hex_free(kernel, s.sums);
  hex_free(kernel, incident);
  hex_free(kernel, first);
  hex_free(kernel, s.corners);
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
