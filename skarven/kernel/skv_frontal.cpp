// Step 5, the regular frontal driver: sizes for the vertices without one,
// sizes smoothed within the gradation, the front of the required faces
// seen from inside, then rounds of candidates inserted by cavities
// confined to the open part until the front is empty.

#include <climits>
#include <chrono>
#include <cmath>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_ball.h"
#include "skarven/kernel/skv_cavity.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_frontal.h"
#include "skarven/kernel/skv_recovery.h"
#include "common/numerics/vec.h"

namespace {

// The cavity's parameter levels, from the widest tolerance to the finest.
skv_insertion_params cavity_level(int level) {
  static constexpr double kTolerance[4] = {1e-8, 1e-9, 1e-9, 1e-12};
  static constexpr double kRelative[4] = {0.001953125, 3.0517578125e-05, 3.0517578125e-05, 0};
  static constexpr int kLimit[4] = {INT_MAX, INT_MAX, 1111, INT_MAX};
  skv_insertion_params p{};
  p.tolerance = kTolerance[level];
  p.relative_tolerance = kRelative[level];
  p.max_negative_removals = p.max_flat_removals = p.max_absorbed = p.max_boundary_faces = kLimit[level];
  p.flags = SKV_PROTECT_ALL_VERTICES | SKV_PROTECT_FIXED_VERTICES | SKV_CHECK_EDGES | SKV_CHECK_FACES;
  return p;
}

// The longest edge from the apex allowed by a record's age before its
// open tetrahedron is taken as finished anyway.
// The least quality of a handed-over tetrahedron that counts as finished.
constexpr float kInheritedQualityFloor = 0.01f;
constexpr float kAgeThreshold[7] = {1.4142135f, 1.4283557f, 2.1213202f, 2.8284271f, 4.0f, 4.0f, 4.0f};

// Face k (0-based, opposite vertex k) in the front's turn: its normal
// points into the tetrahedron.
constexpr int kFrontFace[4][3] = {{1, 3, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 2}};

float *metric_of(skv_kernel *k, int v) {
  float *m = nullptr;
  skv_vertex_metric_ptr(k, v, &m);
  return m;
}

bool outside(const skv_kernel *k, int t) { return k->tetra_flags && k->tetra_flags[t - 1] != 0; }

bool in_domain_box(const skv_kernel *k, const double *p) {
  for (int a = 0; a < 3; ++a)
    if (p[a] < k->input_box_min[a] || p[a] > k->input_box_max[a]) return false;
  return true;
}

float clamp_size(const skv_kernel *k, float s) {
  if (k->min_size_scaled > 0 && s < k->min_size_scaled) s = k->min_size_scaled;
  else if (s < 0) s = 0;
  if (k->max_size_scaled > 0 && s > k->max_size_scaled) s = k->max_size_scaled;
  else if (s < 0) s = 0;
  return s;
}

// The end of an iteration of both drivers: records on the open faces of
// the tetrahedra finished in it, then the tetrahedra compacted, the
// records' element numbers following. FRONT and COUNT are the driver's
// own: adding a record may grow the front. *LAST tells the driver to stop
// (an empty front, or an iteration that inserted nothing); the kernel is
// then compacted and its missing required entities reported.
template <class Face, class IsDone, class AddRecord>
int close_iteration(skv_kernel *k, qv::int_array *done, Face *const &front, const int &count, long inserted_total,
                    bool *last, IsDone is_done, AddRecord add_record) {
  *last = false;
  int status = SKV_OK;
  while (done->count > 0 && status == SKV_OK) {
    const int d = done->items[--done->count];
    for (int j = 0; j < 4 && status == SKV_OK; ++j) {
      const int n = skv_neighbours_of(k, d)[j];
      if (n == 0 || is_done(n)) continue;
      int jn = 0;
      while (jn < 4 && skv_neighbours_of(k, n)[jn] != d) ++jn;
      if (jn < 4) status = add_record(n, jn, d, j);
    }
  }
  if (status != SKV_OK) return status;
  int *map = nullptr, old_count = 0;
  const int compacted = skv_compress_tetrahedra_if_worth(k, &old_count, &map);
  if (compacted < 0) return compacted;
  if (map) {
    for (int i = 0; i < count; ++i) {
      if (front[i].done_tetra != 0) front[i].done_tetra = map[front[i].done_tetra];
      if (front[i].open_tetra != 0) front[i].open_tetra = map[front[i].open_tetra];
    }
    quorvane_free(map);
  }
  skv_noop_hook_c();
  if (count == 0 || inserted_total == 0) {
    *last = true;
    skv_compress_tetrahedra_now(k);
    skv_report_missing_required_entities(k);
  }
  return SKV_OK;
}

struct regular_run {
  skv_kernel *k;
  skv_front_face *front = nullptr;
  int count = 0, capacity = 0;
  qv::int_array *done = nullptr;
  skv_cavity cavity{};
  bool cavity_ready = false;
  int open_tag = 0, done_tag = 0;

  explicit regular_run(skv_kernel *kernel) : k(kernel) {}
  regular_run(const regular_run &) = delete;  // owns its front and lists
  regular_run &operator=(const regular_run &) = delete;
  ~regular_run() {
    quorvane_free(front);
    if (done) qv::int_array_free(done);
    if (cavity_ready) skv_cavity_free(&cavity);
    skv_free_tetra_tag16a(k);
    skv_vertex_grid_delete(k);
  }

  bool room_for_one() {
    if (count < capacity) return true;
    const int next = static_cast<int>(capacity * 1.2 + 11);
    auto *grown = qv::realloc_array(front, next);
    if (!grown) return false;
    front = grown;
    capacity = next;
    return true;
  }

  // Appends the record of face j (0-based) of t, its done side d at slot
  // jd (0-based) or none; kept only when its candidate is placed and the
  // filter keeps it. 0 or -5.
  int add_record(int t, int j, int d, int jd, bool first = false) {
    if (!room_for_one()) return SKV_NOMEM;
    skv_front_face &r = front[count];
    const int *tv = skv_tetra_of(k, t);
    for (int s = 0; s < 3; ++s) r.vertex[s] = skv_abs(tv[kFrontFace[j][s]]);
    r.open_tetra = t;
    r.face_in_open = static_cast<unsigned char>(j + 1);
    r.done_tetra = d;
    r.face_in_done = static_cast<unsigned char>(d != 0 ? jd + 1 : 0);
    r.candidate_vertex = 0;
    r.age = 0;
    r.flags = 0;
    for (float &x : r.size) x = 0;
    if (skv_place_front_candidate(k, r.vertex[0], r.vertex[1], r.vertex[2], r.point, r.size) &&
        skv_call_candidate_callback(k, r.point, r.size) == 0)
      ++count;
    return SKV_OK;
  }

  bool is_done(int t) const { return k->tetra_tags16a[t] == done_tag; }

  int mark_done(int t, bool listed) {
    k->tetra_tags16a[t] = static_cast<std::uint16_t>(done_tag);
    if (listed && qv::int_array_push(done, t) == 0) return SKV_NOMEM;
    return SKV_OK;
  }

  // The longest edge from vertex position ja of t to the others, in size
  // units. 0 or the size function's status.
  int longest_from(int t, int ja, float *longest) {
    *longest = 0;
    const int *tv = skv_tetra_of(k, t);
    const int a = skv_abs(tv[ja]);
    for (int i = 0; i < 4; ++i) {
      if (i == ja) continue;
      const int b = skv_abs(tv[i]);
      float l = 0;
      const int status =
          skv_edge_length_in_size(k, skv_coords_of(k, a), metric_of(k, a), skv_coords_of(k, b), metric_of(k, b), &l);
      if (status != SKV_OK) return status;
      if (l > *longest) *longest = l;
    }
    return SKV_OK;
  }

  int position_of(int t, int v) const {
    const int *tv = skv_tetra_of(k, t);
    for (int i = 0; i < 4; ++i)
      if (skv_abs(tv[i]) == v) return i;
    return -1;
  }

  // Calls add(t, j, d, jd) for face j of t on each required face seen
  // from inside, d the outside tetrahedron across it (0 none) at slot jd.
  template <class Add>
  int for_each_initial_face(Add add) {
    int status = SKV_OK;
    for (int t = 1; t <= k->nt && status == SKV_OK; ++t) {
      const int *tv = skv_tetra_of(k, t);
      if (tv[0] == 0 || outside(k, t)) continue;
      for (int j = 0; j < 4 && status == SKV_OK; ++j) {
        const int *f = kFrontFace[j];
        const int a = skv_abs(tv[f[0]]), b = skv_abs(tv[f[1]]), c = skv_abs(tv[f[2]]);
        if (a > k->nv_fix || b > k->nv_fix || c > k->nv_fix || !skv_is_required_face(k, a, b, c)) continue;
        const int n = skv_neighbours_of(k, t)[j];
        int jd = 0;
        if (n != 0 && outside(k, n)) {
          const int *nb = skv_neighbours_of(k, n);
          while (jd < 4 && nb[jd] != t) ++jd;
        }
        status = add(t, j, n != 0 && outside(k, n) && jd < 4 ? n : 0, jd);
      }
    }
    return status;
  }
  // Inserts vertex v by a cavity confined to the open part, located from
  // `start` (0 or dead: anywhere); *in whether it went in, else
  // cavity.status says why. 0 or a failing status.
  int insert_candidate(int v, int start, const float *size, const skv_insertion_params &params, bool *in) {
    *in = false;
    skv_cavity_reset(&cavity);
    cavity.region = open_tag;
    cavity.vertex = v;
    cavity.start_tetra = start != 0 && skv_tetra_of(k, start)[0] != 0 ? start : 0;
    if (k->metric_size == 6) {
      const double sum = size[0] * size[0] + size[1] * size[1] + size[2] * size[2];
      cavity.tolerance_scale = sum > 0 ? static_cast<float>(3 / sum) : 0.0f;
    } else {
      cavity.tolerance_scale = size[0] * size[0];
    }
    int accepted = 0, filled = 0;
    int status = skv_build_cavity(k, &cavity, nullptr, &params, &accepted);
    if (status == SKV_OK && accepted) status = skv_fill_cavity(k, &cavity, &filled);
    *in = status == SKV_OK && accepted && filled;
    return status;
  }
  int sizes();
  int smooth();
  int prepare();
  int draw_tags();
  int keep_inherited();
  int close_pockets(long *pockets);
  int run();
};

// Stage B: a vertex without a size takes the smallest size its ball
// allows within the gradation.
int regular_run::sizes() {
  if (k->metric_size != 1) return SKV_OK;
  const auto g = static_cast<float>(k->log_gradation);
  qv::int_array *missing = qv::int_array_new(101);
  qv::int_array *ball = qv::int_array_new(171);
  if (!missing || !ball) {
    if (missing) qv::int_array_free(missing);
    if (ball) qv::int_array_free(ball);
    return SKV_NOMEM;
  }
  int status = SKV_OK;
  for (int v = 1; v <= k->nv && status == SKV_OK; ++v)
    if (k->vertex_tetra[v - 1] != 0 && metric_of(k, v)[0] <= 0 && qv::int_array_push(missing, v) == 0)
      status = SKV_NOMEM;
  if (k->verbose > 9) skv_kernel_infof(k, "  Vertices without size : %ld\n", long{missing->count});
  bool unresolved = true;
  for (int pass = 0; pass < 11 && unresolved && status == SKV_OK; ++pass) {
    unresolved = false;
    for (int i = 0; i < missing->count && status == SKV_OK; ++i) {
      const int v = missing->items[i];
      if (metric_of(k, v)[0] > 0) continue;
      ball->count = 0;
      status = skv_collect_vertex_tetrahedra(k, v, ball);
      if (status == SKV_ERROR) status = SKV_OK;
      if (status != SKV_OK || ball->count == 0) {
        unresolved = true;
        continue;
      }
      const double *p = skv_coords_of(k, v);
      float u = g, d = 1e30f;
      for (int tries = 0; tries < 111; ++tries) {
        d = 1e30f;
        int best = 0;
        for (int b = 0; b < ball->count; ++b)
          for (int s = 0; s < 4; ++s) {
            const int w = skv_abs(skv_tetra_of(k, ball->items[b])[s]);
            if (w == v) continue;
            const float hw = metric_of(k, w)[0];
            if (hw <= 0) continue;
            const float bound = clamp_size(k, static_cast<float>(hw + u * qv::dist3(p, skv_coords_of(k, w))));
            if (bound < d) {
              d = bound;
              best = w;
            }
          }
        if (best == 0) break;
        bool violated = false;
        for (int b = 0; b < ball->count && !violated; ++b)
          for (int s = 0; s < 4 && !violated; ++s) {
            const int w = skv_abs(skv_tetra_of(k, ball->items[b])[s]);
            const float hw = metric_of(k, w)[0];
            if (w == v || w == best || hw <= 0) continue;
            violated = clamp_size(k, static_cast<float>(hw - u * qv::dist3(p, skv_coords_of(k, w)))) > d;
          }
        if (!violated) break;
        u = u > 0 ? u * 1.1f : 0.0001f;
      }
      if (d < 1e30f)
        metric_of(k, v)[0] = d;
      else
        unresolved = true;
    }
  }
  qv::int_array_free(missing);
  qv::int_array_free(ball);
  return status;
}

// Stage D: free vertices inside the domain box move their size towards
// the neighbour with the steepest slope while it exceeds the gradation.
int regular_run::smooth() {
  if (k->metric_size != 1) return SKV_OK;
  const auto s = static_cast<float>(static_cast<float>(k->log_gradation) + 0.05f);
  const float q = s * s;
  if (k->verbose > 9) skv_kernel_infof(k, "  Smoothing sizes on %ld vertices\n", long{k->nv});
  qv::int_array *ball = qv::int_array_new(171);
  // A vertex is looked at again only when it or a vertex of its ball
  // changed since it last was: the passes give the same sizes as full
  // sweeps at the cost of the changes.
  unsigned char *dirty = qv::alloc_array<unsigned char>(k->nv + 1LL);
  // The ball's other vertices, each once in order of first use (seen[w]
  // holds the stamp of the visit that last listed w), and the distances
  // and sizes of those inside the domain box: the slope tries read these
  // few, not the ball's four corners per tetrahedron.
  int *seen = qv::alloc_array<int>(k->nv + 1LL);
  int neighbour_capacity = 64, neighbour_count = 0, in_box_count = 0;
  int *neighbours = qv::alloc_array<int>(neighbour_capacity);
  double *distances = qv::alloc_array<double>(neighbour_capacity);
  float *sizes_of = qv::alloc_array<float>(neighbour_capacity);
  auto release = [&] {
    if (ball) qv::int_array_free(ball);
    quorvane_free(dirty);
    quorvane_free(seen);
    quorvane_free(neighbours);
    quorvane_free(distances);
    quorvane_free(sizes_of);
  };
  if (!ball || !dirty || !seen || !neighbours || !distances || !sizes_of) {
    release();
    return SKV_NOMEM;
  }
  std::fill(dirty, dirty + k->nv + 1, static_cast<unsigned char>(1));
  std::fill(seen, seen + k->nv + 1, 0);
  int status = SKV_OK;
  long changes = 0, passes = 0;
  int stamp = 0;
  auto gather = [&](int v) {
    if (stamp == INT_MAX) {
      std::fill(seen, seen + k->nv + 1, 0);
      stamp = 0;
    }
    ++stamp;
    neighbour_count = in_box_count = 0;
    const double *p = skv_coords_of(k, v);
    for (int b = 0; b < ball->count; ++b)
      for (int i = 0; i < 4; ++i) {
        const int w = skv_abs(skv_tetra_of(k, ball->items[b])[i]);
        if (w == v || seen[w] == stamp) continue;
        seen[w] = stamp;
        if (neighbour_count == neighbour_capacity) {
          const int next = neighbour_capacity * 2;
          int *n = qv::realloc_array(neighbours, next);
          if (n) neighbours = n;
          double *d = n ? qv::realloc_array(distances, next) : nullptr;
          if (d) distances = d;
          float *h = d ? qv::realloc_array(sizes_of, next) : nullptr;
          if (!h) return false;
          sizes_of = h;
          neighbour_capacity = next;
        }
        neighbours[neighbour_count++] = w;
        if (!in_domain_box(k, skv_coords_of(k, w))) continue;
        distances[in_box_count] = qv::dist3(p, skv_coords_of(k, w));
        sizes_of[in_box_count++] = metric_of(k, w)[0];
      }
    return true;
  };
  auto steepest = [&](float hv, int *at) {
    double e = 0;
    *at = 0;
    for (int n = 0; n < in_box_count; ++n) {
      const double d = distances[n];
      const double dh = sizes_of[n] - hv;
      const double slope = d > 0 ? dh * dh / (d * d) : 0;
      if (slope > e) {
        e = slope;
        *at = n + 1;
      }
    }
    return e;
  };
  for (int pass = 0; pass < 21 && status == SKV_OK; ++pass) {
    ++passes;
    long changed = 0;
    for (int v = k->nv_fix + 1; v <= k->nv && status == SKV_OK; ++v) {
      if (!dirty[v]) continue;
      dirty[v] = 0;
      if (k->vertex_tetra[v - 1] == 0 || !in_domain_box(k, skv_coords_of(k, v))) continue;
      ball->count = 0;
      status = skv_collect_vertex_tetrahedra(k, v, ball);
      if (status == SKV_ERROR) status = SKV_OK;
      if (status != SKV_OK || ball->count == 0) continue;
      if (!gather(v)) {
        status = SKV_NOMEM;
        break;
      }
      float &hv = metric_of(k, v)[0];
      int w = 0;
      const double e = steepest(hv, &w);
      if (e == 0 || !(e > q) || w == 0) continue;
      const float hw = sizes_of[w - 1];
      float f = 1.0f;
      for (int tries = 0; tries < 10; ++tries, f -= 0.1f) {
        const float candidate = hv + f * (hw - hv);
        int unused = 0;
        if (steepest(candidate, &unused) < e) {
          hv = candidate;
          ++changed;
          dirty[v] = 1;
          for (int n = 0; n < neighbour_count; ++n) dirty[neighbours[n]] = 1;
          break;
        }
      }
    }
    changes += changed;
    if (changed == 0) break;
  }
  if (k->verbose > 9) skv_kernel_infof(k, "    Modified %ld sizes in %ld iterations\n", changes, passes);
  release();
  return status;
}

// Stages A to D, shared by both drivers: the tables, the search grid and
// the sizes of the vertices.
int regular_run::prepare() {
  if (k->verbose > 4) skv_kernel_info(k, "Inserting volume vertices\n");
  skv_free_tetra_qualities(k);
  skv_compress_tetrahedra_now(k);
  if (skv_ensure_neighbours(k) != SKV_OK || skv_ensure_vertex_tetra_table(k) != SKV_OK || skv_ensure_metric(k) != SKV_OK)
    return SKV_NOMEM;
  skv_rebuild_vertex_tetra_table(k);
  if (!k->required_faces_table && skv_build_required_tables(k) != SKV_OK) return SKV_NOMEM;
  if (skv_vertex_grid_create(k) != SKV_OK) return SKV_NOMEM;
  if (skv_next_vertex_mark(k) != SKV_OK) return SKV_NOMEM;

  int status = SKV_OK;
  if (k->sizing_mode == 2) {
    long evaluated = 0;
    for (int v = 1; v <= k->nv && status == SKV_OK; ++v) {
      float *m = metric_of(k, v);
      if (m[0] > 0) continue;
      int start = k->vertex_tetra[v - 1];
      float values[6] = {0, 0, 0, 0, 0, 0};
      status = skv_size_at_point(k, skv_coords_of(k, v), values, &start);
      if (status == SKV_OK) skv_set_vertex_metric(k, v, values);
      ++evaluated;
    }
    if (k->verbose > 9) skv_kernel_infof(k, "  Vertices without size : %ld\n", evaluated);
  } else {
    status = sizes();
  }
  if (status == SKV_OK) status = smooth();
  return status;
}

// The open and done tags, the outside counting as done.
int regular_run::draw_tags() {
  if (skv_fresh_tetra_tag16a(k) != SKV_OK || skv_next_tetra_tag16a(k) != SKV_OK) return SKV_NOMEM;
  if (k->tetra_tag16a > 65000 - 2 && skv_fresh_tetra_tag16a(k) != SKV_OK) return SKV_NOMEM;
  open_tag = k->tetra_tag16a + 1;
  done_tag = open_tag + 1;
  k->tetra_tag16a = done_tag;
  for (int t = 1; t <= k->nt; ++t) k->tetra_tags16a[t] = static_cast<std::uint16_t>(outside(k, t) ? done_tag : open_tag);
  cavity.region = open_tag;
  return SKV_OK;
}

// An open tetrahedron next to a finished one, enclosed by finished or
// outside ones and short enough from that side, is finished (unlisted).
int regular_run::close_pockets(long *pockets) {
  int status = SKV_OK;
  for (int i = 0; i < done->count && status == SKV_OK; ++i) {
    const int d = done->items[i];
    for (int j = 0; j < 4 && status == SKV_OK; ++j) {
      const int n = skv_neighbours_of(k, d)[j];
      if (n == 0 || is_done(n)) continue;
      const int *nn = skv_neighbours_of(k, n);
      bool enclosed = true;
      for (int s = 0; s < 4; ++s) enclosed = enclosed && nn[s] != 0 && k->tetra_tags16a[nn[s]] != open_tag;
      if (!enclosed) continue;
      int jd = 0;
      while (jd < 4 && nn[jd] != d) ++jd;
      float longest = 0;
      status = longest_from(n, jd, &longest);
      if (status == SKV_OK && longest <= 2.0f) {
        status = mark_done(n, false);
        ++*pockets;
      }
    }
  }
  return status;
}

// A mesh handed over by a split: its tetrahedra with every edge within the
// driver's finished length stay as they are. The front starts from the
// boundary only and passes them by, as the front of one subdomain would
// pass a region it has meshed; a front started from their faces too would
// meet the boundary's front at an angle and leave the region between them
// sparse. A nearly flat one is not finished: the split's restoring swaps
// may leave one between nearly coplanar surface vertices that no operator
// of the band mends, and only the cavities of the front rebuild it.
int regular_run::keep_inherited() {
  long kept = 0;
  for (int t = 1; t <= k->nt; ++t) {
    const int *tv = skv_tetra_of(k, t);
    if (tv[0] == 0 || is_done(t)) continue;
    if (skv_kernel_tetra_quality(k, t) < kInheritedQualityFloor) continue;
    float longest = 0;
    for (int ja = 0; ja < 3 && longest <= kAgeThreshold[0]; ++ja) {
      float l = 0;
      const int status = longest_from(t, ja, &l);
      if (status != SKV_OK) return status;
      longest = l > longest ? l : longest;
    }
    if (longest > kAgeThreshold[0]) continue;
    if (mark_done(t, false) != SKV_OK) return SKV_NOMEM;
    ++kept;
  }
  if (k->verbose > 9) skv_kernel_infof(k, "  Finished tetrahedra kept : %ld of %ld\n", kept, long{k->nt});
  return SKV_OK;
}

int regular_run::run() {
  // The stage timers of the volume step, reported at verbose above 4.
  double seconds[8] = {};
  auto clock = std::chrono::steady_clock::now();
  auto lap = [&](int stage) {
    const auto now = std::chrono::steady_clock::now();
    seconds[stage] += std::chrono::duration<double>(now - clock).count();
    clock = now;
  };
  long iterations = 0;
  struct report {
    skv_kernel *k;
    const double *seconds;
    const long *iterations;
    ~report() {
      if (k->verbose > 4)
        skv_kernel_infof(k,
                         "  volume step : prepare %.3f, filter %.3f, insertion %.3f, propagation %.3f, enforcement %.3f, "
                         "front optimisation %.3f, final propagation %.3f, new records %.3f s, %ld iterations\n",
                         seconds[0], seconds[1], seconds[2], seconds[3], seconds[4], seconds[5], seconds[6], seconds[7],
                         *iterations);
    }
  } reporter{k, seconds, &iterations};
  int status = prepare();
  if (status != SKV_OK) return status;

  capacity = k->nf + 11;
  front = qv::alloc_array<skv_front_face>(capacity);
  done = qv::int_array_new(k->nf + 11);
  if (!front || !done || skv_cavity_init(&cavity, 333) != SKV_OK) {
    if (!cavity_ready) skv_cavity_free(&cavity);
    return SKV_NOMEM;
  }
  cavity_ready = true;
  status = draw_tags();
  if (status == SKV_OK && k->inherited_mesh) status = keep_inherited();
  if (status != SKV_OK) return status;
  status = for_each_initial_face([this](int t, int j, int d, int jd) {
    return is_done(t) ? SKV_OK : add_record(t, j, d, jd);
  });
  if (status != SKV_OK || count == 0) return status;
  lap(0);

  long work = 0;  // candidates tried since the last interrupt poll
  for (long iteration = 1;; ++iteration) {
    iterations = iteration;
    if (skv_kernel_poll(k) != SKV_OK) return SKV_INTERRUPTED;
    status = skv_filter_front_candidates(k, front, count);
    if (status != SKV_OK) return status;
    lap(1);
    long inserted_total = 0, rejected = 0;
    for (int level = 0; level < 4; ++level) {
      const skv_insertion_params params = cavity_level(level);
      long inserted = 0, outside_rejected = 0;
      rejected = 0;
      for (int i = 0; i < count; ++i) {
        if (++work >= kSkvPollEvery) {
          work = 0;
          if (skv_kernel_poll(k) != SKV_OK) return SKV_INTERRUPTED;
        }
        skv_front_face &r = front[i];
        if (r.flags & (SKV_FRONT_EXISTING | SKV_FRONT_INSERTED)) continue;
        // A candidate some other record already put in is in.
        if (k->vertex_tetra[r.candidate_vertex - 1] != 0) {
          r.flags |= SKV_FRONT_INSERTED;
          continue;
        }
        const int start =
            r.done_tetra != 0 ? skv_neighbours_of(k, r.done_tetra)[r.face_in_done - 1] : k->vertex_tetra[r.vertex[0] - 1];
        bool in = false;
        status = insert_candidate(r.candidate_vertex, start, r.size, params, &in);
        if (status != SKV_OK) return status;
        if (in) {
          r.flags |= SKV_FRONT_INSERTED;
          ++inserted;
        } else {
          r.flags &= static_cast<unsigned char>(~SKV_FRONT_INSERTED);
          if (cavity.status >= 1 && cavity.status <= 4) {
            r.flags |= SKV_FRONT_REJECTED;
          } else {
            ++rejected;
            if (!in_domain_box(k, r.point)) ++outside_rejected;
          }
        }
      }
      if (k->verbose > 4)
        skv_kernel_infof(k, "   iteration %ld : %ld vertices inserted and %ld (%ld) rejected\n", iteration, inserted,
                         rejected, outside_rejected);
      inserted_total += inserted;
      if (rejected == 0) break;
    }
    lap(2);
    // A candidate left out of the mesh leaves the grid, so that no later
    // candidate snaps to a vertex the mesh does not have.
    auto *grid = static_cast<skv_vertex_grid *>(k->vertex_grid);
    for (int i = 0; i < count; ++i)
      if (!(front[i].flags & (SKV_FRONT_EXISTING | SKV_FRONT_INSERTED)))
        skv_vertex_grid_remove_vertex(grid, &front[i].candidate_vertex);

    // Propagation: a face whose open side is now the tetrahedron on its
    // candidate is finished.
    done->count = 0;
    long propagated = 0, stuck = 0, refused = 0;
    auto propagate = [&](skv_front_face &r, bool *moved) {
      *moved = false;
      if (r.flags & SKV_FRONT_EXISTING) {
        for (int v : r.vertex)
          if (v == r.candidate_vertex) {
            r.flags |= SKV_FRONT_PROPAGATED;
            *moved = true;
            return SKV_OK;
          }
      }
      int t = 0, apex = 0;
      const int s = skv_front_face_inner_tetra(k, &r, &t, &apex);
      if (s != SKV_OK || t == 0 || apex != r.candidate_vertex) return s;
      r.flags |= SKV_FRONT_PROPAGATED;
      *moved = true;
      return is_done(t) ? SKV_OK : mark_done(t, true);
    };
    for (int i = 0; i < count && status == SKV_OK; ++i) {
      skv_front_face &r = front[i];
      if (r.flags & SKV_FRONT_REJECTED) {
        ++refused;
        continue;
      }
      bool moved = false;
      status = propagate(r, &moved);
      (moved ? propagated : stuck) += 1;
    }
    if (status != SKV_OK) return status;
    if (k->verbose > 9)
      skv_kernel_infof(k, "   Front structure propagation : %ld vs %ld (%ld) \n", propagated, stuck, refused);

    lap(3);
    // Enforcement: the side faces of the tetrahedron the face should have
    // made with its candidate, restored by swaps in the open part.
    if (stuck > 0) {
      if (k->verbose > 9) skv_kernel_info(k, "   Front structure enforcement\n");
      status = skv_create_constraint_tables(k, 4);
      for (int i = 0; i < count && status == SKV_OK; ++i) {
        skv_front_face &r = front[i];
        if (r.flags & SKV_FRONT_PROPAGATED) continue;
        const bool in_mesh = (r.flags & SKV_FRONT_INSERTED) ||
                             ((r.flags & SKV_FRONT_EXISTING) && k->vertex_tetra[r.candidate_vertex - 1] != 0);
        if (!in_mesh || !(r.age < 3 || r.age % 5 == 0)) continue;
        skv_reset_constraint_tables(k);
        status = skv_constrain_apex_faces_edges(k, r.vertex[0], r.vertex[1], r.vertex[2], r.candidate_vertex);
        if (status != SKV_OK) break;
        int missing = 0;
        skv_restore_constrained_entities(k, open_tag, &missing);
        if (missing == 0) {
          bool moved = false;
          status = propagate(r, &moved);
        }
      }
      skv_free_constraint_tables(k);
      if (status != SKV_OK) return status;
    }

    lap(4);
    if (rejected > 0.01 * (rejected + inserted_total) || stuck > 0.5 * (stuck + propagated)) {
      if (k->verbose > 9) skv_kernel_info(k, "   Front optimization\n");
      status = skv_optimize_front_edges(k, front, count, open_tag);
      if (status != SKV_OK) return status;
    }
    lap(5);

    // Final propagation: records finished or refused go; an old record's
    // open tetrahedron counts as finished when its edges are short enough.
    long kept = 0, flooded = 0, pockets = 0;
    propagated = stuck = refused = 0;
    for (int i = 0; i < count && status == SKV_OK; ++i) {
      skv_front_face &r = front[i];
      bool keep = false;
      if (r.flags & SKV_FRONT_REJECTED) {
        ++refused;
      } else if (r.flags & SKV_FRONT_PROPAGATED) {
        ++propagated;
      } else {
        int t = 0, apex = 0;
        status = skv_front_face_inner_tetra(k, &r, &t, &apex);
        if (status != SKV_OK) break;
        if (t == 0) {
          keep = true;
        } else if (apex == r.candidate_vertex) {
          ++propagated;
          if (!is_done(t)) status = mark_done(t, true);
        } else {
          ++stuck;
          if (!is_done(t)) {
            float longest = 0;
            status = longest_from(t, position_of(t, apex), &longest);
            if (status == SKV_OK && longest <= kAgeThreshold[r.age < 6 ? r.age : 6])
              status = mark_done(t, true);
            else
              keep = true;
          }
        }
      }
      if (keep) {
        // A candidate in the mesh stays the record's; another gets a
        // fresh one next time.
        ++r.age;
        front[kept++] = r;
      }
    }
    if (status != SKV_OK) return status;
    count = static_cast<int>(kept);
    for (int i = 0; i < done->count && status == SKV_OK; ++i) {
      const int d = done->items[i];
      const int *nb = skv_neighbours_of(k, d);
      for (int j = 0; j < 4 && status == SKV_OK; ++j) {
        const int n = nb[j];
        if (n == 0 || is_done(n)) continue;
        int jd = 0;
        while (jd < 4 && skv_neighbours_of(k, n)[jd] != d) ++jd;
        float longest = 0;
        status = longest_from(n, jd, &longest);
        if (status == SKV_OK && longest <= 1.4142135623730951) {
          status = mark_done(n, true);
          ++flooded;
        }
      }
    }
    if (status == SKV_OK) status = close_pockets(&pockets);
    if (status != SKV_OK) return status;
    if (k->verbose > 9)
      skv_kernel_infof(k, "   Final front structure propagation : %ld | %ld | %ld vs %ld (%ld)\n", propagated, flooded,
                       pockets, stuck, refused);
    lap(6);
    // New records on the open faces of the finished tetrahedra.
    bool last = false;
    status = close_iteration(
        k, done, front, count, inserted_total, &last, [&](int t) { return is_done(t); },
        [&](int t, int j, int d, int jd) { return add_record(t, j, d, jd); });
    if (status != SKV_OK) return status;
    lap(7);
    if (last) break;
  }
  return SKV_OK;
}


// Block flag bits of a prism record.
constexpr unsigned char kBlockExisting = 1, kBlockInserted = 2, kBlockRejected = 4;

// Step 5, the orthogonal driver: the regular
// driver's stages with a prism record per front face, three candidates
// above its vertices, the face finished once its three tetrahedra stand.
struct orthogonal_run {
  regular_run base;  // sizes, tags, grid, cavity and the done list
  skv_kernel *k;
  skv_prism_face *front = nullptr;
  int count = 0, capacity = 0;
  int *weights = nullptr;  // the filter's per-vertex merge counts
  long weight_count = 0;

  explicit orthogonal_run(skv_kernel *kernel) : base(kernel), k(kernel) {}
  orthogonal_run(const orthogonal_run &) = delete;  // owns its front
  orthogonal_run &operator=(const orthogonal_run &) = delete;
  ~orthogonal_run() {
    quorvane_free(front);
    quorvane_free(weights);
    release_layers();
  }

  // --- Boundary layer: per vertex (entry 0 unused) a frame of three unit
  // rows, the normal first, the current layer height and the size the
  // vertex had before the layer.
  bool layered() const { return k->generate_boundary_layer != 0; }
  long layer_entries = 0;

  void release_layers() {
    quorvane_free(k->layer_frame);
    quorvane_free(k->layer_step);
    quorvane_free(k->layer_limit);
    k->layer_frame = nullptr;
    k->layer_step = k->layer_limit = nullptr;
    layer_entries = 0;
  }

  // Room for every vertex the filter can make from the current records.
  int grow_layers() {
    const long need = 3L * count + k->nv + 1;
    if (need <= layer_entries) return SKV_OK;
    auto *frame = qv::realloc_array(k->layer_frame, 9 * need);
    if (frame) k->layer_frame = frame;
    auto *step = frame ? qv::realloc_array(k->layer_step, need) : nullptr;
    if (step) k->layer_step = step;
    auto *limit = step ? qv::realloc_array(k->layer_limit, need) : nullptr;
    if (!limit) return SKV_NOMEM;
    k->layer_limit = limit;
    for (long i = layer_entries; i < need; ++i) {
      for (int a = 0; a < 9; ++a) frame[9 * i + a] = 0;
      step[i] = limit[i] = 0;
    }
    layer_entries = need;
    return SKV_OK;
  }

  // The kernel turns to six metric values per vertex, each vertex keeping
  // its size h as its layer limit and taking the isotropic metric of h
  // (1/h^2 on the diagonal, as every metric of the kernel). 0 or -5.
  int start_layers() {
    if (grow_layers() != SKV_OK) return SKV_NOMEM;
    if (k->metric_size == 6) {
      // An anisotropic kernel: the limit is the metric's mean size.
      for (int v = 1; v <= k->nv; ++v) {
        const float *m = metric_of(k, v);
        const double trace = m[0] + m[2] + m[5];
        k->layer_limit[v] = trace > 0 ? static_cast<float>(std::sqrt(3 / trace)) : 0.0f;
      }
      return SKV_OK;
    }
    const long slots = k->nv_max > 0 ? k->nv_max : 1;
    float *six = qv::alloc_array<float>(6 * slots);
    if (!six) return SKV_NOMEM;
    for (long i = 0; i < 6 * slots; ++i) six[i] = 0;
    for (int v = 1; v <= k->nv; ++v) {
      const float h = k->metric[v - 1];
      k->layer_limit[v] = h;
      const float q = h > 0 ? 1 / (h * h) : 0.0f;
      float *m = six + 6L * (v - 1);
      m[0] = m[2] = m[5] = q;
    }
    quorvane_free(k->metric);
    k->metric = six;
    k->metric_size = 6;
    return SKV_OK;
  }

  // The frame of vertex f, given from the unit normal n when it has none.
  double *frame_of(int f, const double n[3]) {
    double *row = k->layer_frame + 9L * f;
    if (row[0] == 0 && row[1] == 0 && row[2] == 0) skv_layer_frame(n, row);
    return row;
  }

  // Candidates of a record in the layer: above each face vertex F at its
  // height along the face's unit normal, with the metric of F's frame of
  // that height across and F's limit along. `first`: the front on the
  // input, at the layer's height. false for a flat face.
  bool place_layer(skv_prism_face &r, bool first) {
    double n[3];
    skv_face_unit_normal(k, r.vertex, n);
    if (n[0] == 0 && n[1] == 0 && n[2] == 0) return false;
    // The height is the user's length; the kernel works in its own frame.
    const auto height = static_cast<float>(k->boundary_layer_height * k->coef[0]);
    for (int b = 0; b < 3; ++b) {
      const int f = r.vertex[b];
      const float limit = k->layer_limit[f];
      double h;
      if (first) {
        h = height != 0 ? height : limit;
        if (k->layer_step[f] == 0) k->layer_step[f] = static_cast<float>(h);
      } else {
        h = k->layer_step[f];
        if (h == 0) {
          h = height > 0 && (limit <= 0 || height < limit) ? height : limit;
          k->layer_step[f] = static_cast<float>(h);
        }
        if (limit > h) h *= k->boundary_layer_progression;
      }
      if (!(h > 0)) return false;
      const double *frame = frame_of(f, n);
      const double *x = skv_coords_of(k, f);
      for (int a = 0; a < 3; ++a) r.candidate[b].point[a] = x[a] + h * n[a];
      skv_metric_from_axes(k, frame, frame + 3, frame + 6, h, limit > 0 ? limit : h, r.candidate[b].size);
      if (first) skv_set_vertex_metric(k, f, r.candidate[b].size);
    }
    return true;
  }

  bool room_for_one() {
    if (count < capacity) return true;
    const int next = static_cast<int>(capacity * 1.2 + 11);
    auto *grown = qv::realloc_array(front, next);
    if (!grown) return false;
    front = grown;
    capacity = next;
    return true;
  }

  int grow_weights() {
    const long need = 3L * count + k->nv;
    if (need <= weight_count) return SKV_OK;
    auto *grown = qv::realloc_array(weights, need);
    if (!grown) return SKV_NOMEM;
    for (long i = weight_count; i < need; ++i) grown[i] = 1;
    weights = grown;
    weight_count = need;
    return SKV_OK;
  }

  // The record of face j of t as in the regular driver, kept when its
  // three candidates can be placed. 0 or -5.
  int add_record(int t, int j, int d, int jd, bool first = false) {
    if (!room_for_one()) return SKV_NOMEM;
    skv_prism_face &r = front[count];
    r = skv_prism_face{};
    const int *tv = skv_tetra_of(k, t);
    for (int s = 0; s < 3; ++s) r.vertex[s] = skv_abs(tv[kFrontFace[j][s]]);
    r.open_tetra = t;
    r.face_in_open = static_cast<unsigned char>(j + 1);
    r.done_tetra = d;
    r.face_in_done = static_cast<unsigned char>(d != 0 ? jd + 1 : 0);
    r.kind = 1;
    if (layered()) {
      if (!place_layer(r, first)) return SKV_OK;
    } else {
      double points[3][3];
      float sizes[3][6];
      if (!skv_place_prism_candidates(k, r.vertex[0], r.vertex[1], r.vertex[2], points, sizes)) return SKV_OK;
      for (int b = 0; b < 3; ++b) {
        for (int a = 0; a < 3; ++a) r.candidate[b].point[a] = points[b][a];
        for (int a = 0; a < 6; ++a) r.candidate[b].size[a] = sizes[b][a];
      }
    }
    // As in the regular driver, a candidate the callback refuses is not
    // kept, and a prism needs all three: otherwise a bisection's filter
    // would keep nothing out and the parent would mesh its whole volume.
    if (all_accepted(r)) ++count;
    return SKV_OK;
  }

  bool all_accepted(skv_prism_face &r) {
    for (skv_prism_candidate &c : r.candidate)
      if (skv_call_candidate_callback(k, c.point, c.size) != 0) return false;
    return true;
  }

  int match(const skv_prism_face &r, int tets[3], int apexes[3], int *complete) {
    return skv_match_prism_tetrahedra(k, &r, tets, apexes, complete);
  }

  // A complete prism: finished, its tetrahedra done, listed unless done
  // before `was_done` says (null: as they are now).
  int finish(skv_prism_face &r, const int tets[3]) {
    r.state |= 1;
    for (int i = 0; i < 3; ++i) {
      if (tets[i] == 0 || base.is_done(tets[i])) continue;
      const int status = base.mark_done(tets[i], true);
      if (status != SKV_OK) return status;
    }
    return SKV_OK;
  }

  bool in_mesh(int v) const { return v != 0 && k->vertex_tetra[v - 1] != 0; }

  int insert_record(skv_prism_face &r, const skv_insertion_params &params, long *inserted, long *rejected,
                    long *outside_rejected);
  int retire_stuck();
  int enforce();
  int repair();
  int run();
};

// One record's candidates at one cavity level; the prism tetrahedra found
// so far carry the done tag meanwhile, so that no cavity of the record
// destroys them.
int orthogonal_run::insert_record(skv_prism_face &r, const skv_insertion_params &params, long *inserted,
                                  long *rejected, long *outside_rejected) {
  if (r.state & 1) return SKV_OK;
  skv_prism_candidate *c = r.candidate;
  if (in_mesh(c[0].vertex) && in_mesh(c[1].vertex) && in_mesh(c[2].vertex))
    for (int b = 0; b < 3; ++b)
      if (!(c[b].flags & (kBlockExisting | kBlockInserted))) c[b].flags |= kBlockExisting;
  int tets[3], apexes[3], complete = 0;
  int status = match(r, tets, apexes, &complete);
  if (status != SKV_OK) return status;
  if (complete) return finish(r, tets);
  int guarded[9], guarded_count = 0;  // tetrahedra done for this record only
  auto guard = [&] {
    for (int i = 0; i < 3; ++i)
      if (tets[i] != 0 && !base.is_done(tets[i]) && guarded_count < 9) {
        k->tetra_tags16a[tets[i]] = static_cast<std::uint16_t>(base.done_tag);
        guarded[guarded_count++] = tets[i];
      }
  };
  guard();
  for (int b = 0; b < 3 && status == SKV_OK; ++b) {
    if (c[b].flags & (kBlockExisting | kBlockInserted)) continue;
    if (in_mesh(c[b].vertex)) {
      c[b].flags |= kBlockExisting;
      continue;
    }
    // Locate from the open side of the face, or past the last prism
    // tetrahedron across its face opposite the base of its top vertex.
    int start = r.done_tetra != 0 ? skv_neighbours_of(k, r.done_tetra)[r.face_in_done - 1] : 0;
    for (int i = 2; i >= 0; --i) {
      if (tets[i] == 0) continue;
      for (int s = 0; s < 3; ++s)
        if (c[s].vertex == apexes[i]) {
          const int p = base.position_of(tets[i], r.vertex[s]);
          if (p >= 0) start = skv_neighbours_of(k, tets[i])[p];
          break;
        }
      break;
    }
    if (start == 0) start = k->vertex_tetra[r.vertex[0] - 1];
    bool in = false;
    status = base.insert_candidate(c[b].vertex, start, c[b].size, params, &in);
    if (status != SKV_OK) break;
    if (in) {
      c[b].flags |= kBlockInserted;
      ++*inserted;
      status = match(r, tets, apexes, &complete);
      if (status == SKV_OK) guard();
    } else {
      c[b].flags &= static_cast<unsigned char>(~kBlockInserted);
      if (base.cavity.status >= 1 && base.cavity.status <= 4) {
        c[b].flags |= kBlockRejected;
      } else {
        ++*rejected;
        if (!in_domain_box(k, c[b].point)) ++*outside_rejected;
      }
    }
  }
  if (status == SKV_OK) status = match(r, tets, apexes, &complete);
  // The guard ends: a complete prism keeps the done tag, the rest return
  // to the open part.
  for (int i = 0; i < guarded_count; ++i)
    k->tetra_tags16a[guarded[i]] = static_cast<std::uint16_t>(base.open_tag);
  if (status == SKV_OK && complete) status = finish(r, tets);
  return status;
}

// A stuck prism goes as a stuck record of the regular driver does: its open
// tetrahedron, when already finished or short enough from the face for the
// record's age, is finished and the record dropped. Kept, stuck records
// would pile up (a third of the front per iteration on a sphere) and each
// would be enforced again, nearly always in vain, every fifth iteration.
int orthogonal_run::retire_stuck() {
  int kept = 0, status = SKV_OK;
  for (int i = 0; i < count && status == SKV_OK; ++i) {
    skv_prism_face &r = front[i];
    int t = 0, apex = 0;
    status = skv_prism_face_inner_tetra(k, &r, &t, &apex);
    if (status != SKV_OK) break;
    bool keep = t == 0;
    if (t != 0 && !base.is_done(t)) {
      const int position = base.position_of(t, apex);
      float longest = 0;
      if (position >= 0) status = base.longest_from(t, position, &longest);
      const int age = r.age > 0 ? r.age - 1 : 0;  // aged once already
      if (status == SKV_OK && position >= 0 && longest <= kAgeThreshold[age < 6 ? age : 6])
        status = base.mark_done(t, true);
      else
        keep = true;
    }
    if (keep) front[kept++] = r;
  }
  if (status == SKV_OK) count = kept;
  return status;
}

// The prisms whose candidates are all in the mesh but whose tetrahedra are
// not all there are made to appear by swaps in the open part.
int orthogonal_run::enforce() {
  int status = skv_create_constraint_tables(k, 4);
  for (int i = 0; i < count && status == SKV_OK; ++i) {
    skv_prism_face &r = front[i];
    if (r.state & 1) continue;
    const skv_prism_candidate *c = r.candidate;
    bool usable = r.age < 3 || r.age % 5 == 0;
    for (int b = 0; b < 3 && usable; ++b)
      for (int v : r.vertex) usable = usable && c[b].vertex != v;
    const bool any_existing = (c[0].flags | c[1].flags | c[2].flags) & kBlockExisting;
    for (int b = 0; b < 3 && usable; ++b)
      usable = any_existing ? in_mesh(c[b].vertex)
                            : (c[b].flags & (kBlockExisting | kBlockInserted)) != 0 && in_mesh(c[b].vertex);
    if (!usable) continue;
    // Merged candidates leave a prism of one or two distinct top vertices.
    const int distinct = 1 + (c[1].vertex != c[0].vertex) + (c[2].vertex != c[0].vertex && c[2].vertex != c[1].vertex);
    int tets[3], apexes[3], complete = 0;
    status = match(r, tets, apexes, &complete);
    const int found = (tets[0] != 0) + (tets[1] != 0) + (tets[2] != 0);
    if (status == SKV_OK && found < distinct) {
      status = skv_enforce_prism_tetrahedra(k, &r, tets, apexes, base.open_tag, distinct);
      if (status == SKV_OK) status = match(r, tets, apexes, &complete);
    }
    if (status != SKV_OK) break;
    if (complete || (distinct == 2 && tets[0] != 0 && tets[1] != 0) || (distinct == 1 && tets[0] != 0))
      status = finish(r, tets);
  }
  skv_free_constraint_tables(k);
  return status;
}

// A prism whose three distinct top vertices are in the mesh but whose
// tetrahedra are not all there gets the next layer's candidates over its
// top face; their cavities reshape the tetrahedra around the top, and the
// prism is then enforced whole.
int orthogonal_run::repair() {
  int status = layered() ? grow_layers() : grow_weights();
  if (status == SKV_OK) status = skv_create_constraint_tables(k, 4);
  const skv_insertion_params params = cavity_level(0);
  auto *grid = static_cast<skv_vertex_grid *>(k->vertex_grid);
  for (int i = 0; i < count && status == SKV_OK; ++i) {
    skv_prism_face &r = front[i];
    if ((r.state & 1) || !(r.kind & 1)) continue;
    const int w[3] = {r.candidate[0].vertex, r.candidate[1].vertex, r.candidate[2].vertex};
    bool usable = w[0] != w[1] && w[1] != w[2] && w[0] != w[2];
    for (int b = 0; b < 3 && usable; ++b) {
      usable = in_mesh(w[b]);
      for (int v : r.vertex) usable = usable && w[b] != v;
    }
    if (!usable) continue;
    int tets[3], apexes[3], complete = 0;
    status = match(r, tets, apexes, &complete);
    if (status != SKV_OK || complete) continue;
    // The record standing on the top face, in the bottom face's turn.
    skv_prism_face top{};
    for (int b = 0; b < 3; ++b) top.vertex[b] = w[b];
    top.kind = 1;
    if (layered()) {
      if (!place_layer(top, false)) continue;
    } else {
      double points[3][3];
      float sizes[3][6];
      if (!skv_place_prism_candidates(k, w[0], w[1], w[2], points, sizes)) continue;
      for (int b = 0; b < 3; ++b) {
        for (int a = 0; a < 3; ++a) top.candidate[b].point[a] = points[b][a];
        for (int a = 0; a < 6; ++a) top.candidate[b].size[a] = sizes[b][a];
      }
    }
    if (!all_accepted(top)) continue;  // the callback refuses a candidate
    status = skv_filter_prism_candidates(k, &top, 1, layered() ? nullptr : weights, k->nv);
    for (int b = 0; b < 3 && status == SKV_OK; ++b) {
      skv_prism_candidate &c = top.candidate[b];
      if (in_mesh(c.vertex)) continue;
      bool in = false;
      status = base.insert_candidate(c.vertex, k->vertex_tetra[w[b] - 1], c.size, params, &in);
      if (status != SKV_OK) break;
      if (in) c.flags |= kBlockInserted;
      else if (base.cavity.status >= 1 && base.cavity.status <= 4) c.flags |= kBlockRejected;
    }
    if (status != SKV_OK) break;
    bool all_in = true;
    for (skv_prism_candidate &c : top.candidate)
      if (!(c.flags & (kBlockExisting | kBlockInserted))) {
        if (c.vertex != 0) skv_vertex_grid_remove_vertex(grid, &c.vertex);
        all_in = false;
      }
    if (!all_in) continue;
    status = match(r, tets, apexes, &complete);
    if (status == SKV_OK && !complete) {
      status = skv_enforce_prism_tetrahedra(k, &r, tets, apexes, base.open_tag, 3);
      if (status == SKV_OK) status = match(r, tets, apexes, &complete);
    }
    if (status == SKV_OK && complete) status = finish(r, tets);
  }
  skv_free_constraint_tables(k);
  return status;
}

int orthogonal_run::run() {
  int status = base.prepare();
  if (status != SKV_OK) return status;
  capacity = k->nf + 11;
  front = qv::alloc_array<skv_prism_face>(capacity);
  base.done = qv::int_array_new(k->nf + 11);
  if (!front || !base.done || skv_cavity_init(&base.cavity, 333) != SKV_OK) {
    skv_cavity_free(&base.cavity);
    return SKV_NOMEM;
  }
  base.cavity_ready = true;
  if (layered() && start_layers() != SKV_OK) return SKV_NOMEM;
  status = base.for_each_initial_face([this](int t, int j, int d, int jd) { return add_record(t, j, d, jd, true); });
  if (status != SKV_OK || count == 0) return status;
  status = base.draw_tags();
  if (status != SKV_OK) return status;
  qv::int_array *done = base.done;

  for (long iteration = 1;; ++iteration) {
    // Finished prisms are listed from the insertions on, so that the
    // propagation finds every tetrahedron finished in this iteration.
    done->count = 0;
    status = layered() ? grow_layers() : grow_weights();
    if (status == SKV_OK)
      status = skv_filter_prism_candidates(k, front, count, layered() ? nullptr : weights, k->nv);
    if (status != SKV_OK) return status;
    long inserted_total = 0, rejected = 0;
    for (int level = 0; level < 4; ++level) {
      const skv_insertion_params params = cavity_level(level);
      long inserted = 0, outside_rejected = 0;
      rejected = 0;
      for (int i = 0; i < count && status == SKV_OK; ++i)
        status = insert_record(front[i], params, &inserted, &rejected, &outside_rejected);
      if (status != SKV_OK) return status;
      if (k->verbose > 4)
        skv_kernel_infof(k, "   iteration %ld : %ld vertices inserted and %ld (%ld) rejected\n", iteration, inserted,
                         rejected, outside_rejected);
      inserted_total += inserted;
      if (rejected == 0) break;
    }
    auto *grid = static_cast<skv_vertex_grid *>(k->vertex_grid);
    for (int i = 0; i < count; ++i)
      for (skv_prism_candidate &c : front[i].candidate)
        if (!(c.flags & (kBlockExisting | kBlockInserted | kBlockRejected)) && c.vertex != 0)
          skv_vertex_grid_remove_vertex(grid, &c.vertex);

    long propagated = 0, stuck = 0, refused = 0;
    for (int i = 0; i < count && status == SKV_OK; ++i) {
      skv_prism_face &r = front[i];
      if ((r.candidate[0].flags | r.candidate[1].flags | r.candidate[2].flags) & kBlockRejected) {
        ++refused;
        continue;
      }
      int tets[3], apexes[3], complete = 0;
      status = match(r, tets, apexes, &complete);
      if (status != SKV_OK) break;
      if (complete || (r.state & 1)) {
        ++propagated;
        if (!(r.state & 1)) status = finish(r, tets);
      } else {
        ++stuck;
      }
    }
    if (status != SKV_OK) return status;
    if (k->verbose > 9)
      skv_kernel_infof(k, "   Front structure propagation : %ld vs %ld (%ld) \n", propagated, stuck, refused);
    if (stuck > 0) {
      status = enforce();
      if (status != SKV_OK) return status;
    }
    // The regular driver's trigger: many refusals or a stalling front. Not
    // in a layer, whose metric measures its edges across the layer.
    if (!layered() && count > 0 &&
        (rejected > 0.01 * (rejected + inserted_total) || stuck > 0.5 * (stuck + propagated))) {
      if (k->verbose > 9) skv_kernel_info(k, "   Front optimization\n");
      status = skv_optimize_prism_front_edges(k, front, count, base.open_tag);
      if (status != SKV_OK) return status;
    }
    status = repair();
    if (status != SKV_OK) return status;

    // Final propagation: finished or refused records go, an incomplete
    // prism keeps its record one iteration older.
    long pockets = 0;
    if (layered()) status = grow_layers();
    if (status == SKV_OK)
      status = skv_age_prism_front(
          k, front, &count, layered(),
          [](void *run, skv_prism_face *r, const int tets[3]) {
            return static_cast<orthogonal_run *>(run)->finish(*r, tets);
          },
          this, &propagated, &stuck, &refused);
    if (status == SKV_OK && !layered()) status = retire_stuck();
    if (status != SKV_OK) return status;
    // The pockets' edges are measured in a layer's metric: not with it.
    if (!layered()) status = base.close_pockets(&pockets);
    if (status != SKV_OK) return status;
    if (k->verbose > 9)
      skv_kernel_infof(k, "   Final front structure propagation : %ld | %ld | %ld vs %ld (%ld)\n", propagated, 0L,
                       pockets, stuck, refused);
    bool last = false;
    status = close_iteration(
        k, done, front, count, inserted_total, &last, [&](int t) { return base.is_done(t); },
        [&](int t, int j, int d, int jd) { return add_record(t, j, d, jd); });
    if (status != SKV_OK) return status;
    if (last) break;
  }
  return SKV_OK;
}
}  // namespace

void skv_layer_frame(const double n[3], double frame[9]) {
  double *u = frame, *v = frame + 3, *w = frame + 6;
  for (int a = 0; a < 3; ++a) u[a] = n[a];
  if (std::fabs(n[0]) < 1e-8 && std::fabs(n[1]) < 1e-8 && std::fabs(n[2]) > 1e-8) {
    v[0] = 0, v[1] = n[2], v[2] = 0;
    w[0] = n[2], w[1] = 0, w[2] = 0;
  } else {
    v[0] = -n[1], v[1] = n[0], v[2] = 0;
    w[0] = -n[2] * n[0], w[1] = -n[2] * n[1], w[2] = n[0] * n[0] + n[1] * n[1];
  }
  skv_normalize(v);
  skv_normalize(w);
}

int skv_insert_volume_vertices_regular(skv_kernel *kernel) {
  if (!kernel) return SKV_ERROR;
  regular_run run{kernel};
  return run.run();
}

int skv_insert_volume_vertices_orthogonal(skv_kernel *kernel) {
  if (!kernel) return SKV_ERROR;
  orthogonal_run run{kernel};
  return run.run();
}

int skv_insert_volume_vertices(skv_kernel *kernel) {
  return kernel->orthogonal_generation == 1 ? skv_insert_volume_vertices_orthogonal(kernel)
                                            : skv_insert_volume_vertices_regular(kernel);
}
