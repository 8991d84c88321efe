// Step 3: the fixed vertices go into the Delaunay mesh of the box in up to
// seventeen rounds of shrinking tolerances; those that never go in are
// reported with the nearest vertex of the tetrahedron holding their place.

#include "skarven/kernel/skv_required.h"

#include "skarven/kernel/skv_optimise.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "quorvane/alloc.h"
#include "skarven/kernel/skv_cavity.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_locate.h"
#include "skarven/kernel/skv_optimise.h"
#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"

namespace {

skv_insertion_params round_params(int round) {
  static constexpr double kTolerance[17] = {1e-6, 1e-8, 1e-8, 1e-8, 1e-8,  1e-8,  1e-8,  1e-8, 1e-8,
                                            1e-9, 1e-9, 1e-10, 1e-11, 1e-12, 1e-12, 1e-12, 1e-12};
  static constexpr int kRelativeExponent[17] = {8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 0};
  skv_insertion_params params{};
  params.tolerance = kTolerance[round];
  params.relative_tolerance = kRelativeExponent[round] ? std::ldexp(1.0, -kRelativeExponent[round]) : 0;
  if (round > 0) params.max_negative_removals = params.max_flat_removals = params.max_absorbed = INT_MAX;
  params.flags = SKV_PROTECT_ALL_VERTICES | SKV_PROTECT_FIXED_VERTICES;
  if (round > 0) params.flags |= SKV_LOCATE_BEST;
  if (round < 8) params.flags |= SKV_CHECK_FACES;
  return params;
}

struct required_run {
  skv_kernel *kernel;
  skv_cavity cavity{};
  long missing = 0;
  // The gravity centres inserted, for the nearness of the next.
  static constexpr int kMaxCentres = 64;
  int centre_vertices[kMaxCentres] = {};
  int centres = 0;

  // Inserts v when missing: the status, *inserted 1 when it went in.
  int insert(int v, const skv_insertion_params &params, int *inserted) {
    *inserted = 0;
    if (kernel->vertex_tetra[v - 1] != 0) return SKV_OK;
    skv_cavity_reset(&cavity);
    cavity.vertex = v;
    const float size = kernel->vertex_sizes ? kernel->vertex_sizes[v - 1] : 0.0f;
    cavity.tolerance_scale = size > 1e-8f ? size * size : 0.0f;
    const int status = skv_insert_vertex(kernel, &cavity, &params, inserted);
    missing -= *inserted;
    return status;
  }

  // Inserts the gravity centre g as a new vertex unless a vertex lies
  // within sqrt(0.001) of it, or, with REACH > 0 (one of several shells'),
  // an earlier centre lies within an eighth of REACH: one near the middle
  // of a shell does its work. The status.
  int insert_gravity_centre(const double g[3], double reach) {
    double d2 = 0;
    bool near = false;
    for (int v = 1; v <= kernel->nv && !near; ++v) {
      d2 = qv::dist2_3(g, skv_coords_of(kernel, v));
      near = d2 < 0.001;
    }
    for (int i = 0; i < centres && !near; ++i)
      near = qv::dist2_3(g, skv_coords_of(kernel, centre_vertices[i])) < reach * reach / 64;
    if (near) return SKV_OK;
    if (skv_reserve_vertices(kernel, 1) != SKV_OK) return SKV_NOMEM;
    const int v = ++kernel->nv;
    std::copy(g, g + 3, skv_coords_of(kernel, v));
    kernel->vertex_tetra[v - 1] = 0;
    skv_cavity_reset(&cavity);
    cavity.vertex = v;
    cavity.tolerance_scale = 1e-6f;
    skv_insertion_params params = round_params(1);
    params.tolerance = 1e-8;
    params.relative_tolerance = 0;
    int inserted = 0;
    const int status = skv_insert_vertex(kernel, &cavity, &params, &inserted);
    if (status != SKV_OK) return status;
    if (inserted && centres < kMaxCentres) centre_vertices[centres++] = v;
    if (inserted && kernel->verbose > 9) skv_kernel_infof(kernel, "  Gravity center inserted (%e) \n", d2);
    return SKV_OK;
  }

  int sweep(const skv_insertion_params &params, long *done, long *failed) {
    for (int v = kernel->voffset + 1; v <= kernel->nv_fix; ++v) {
      if (kernel->vertex_tetra[v - 1] != 0) continue;
      int inserted = 0;
      const int status = insert(v, params, &inserted);
      if (status != SKV_OK) return status;
      (inserted ? *done : *failed) += 1;
    }
    return SKV_OK;
  }
};

// From this many missing vertices on, their gravity centre goes in first
// whatever their shape.
constexpr long kGravityCentreCount = 3334;
// Fewer vertices on one sphere than this cost little even so (a hundred
// milliseconds at most).
constexpr long kSphereCentreCount = 500;
// Vertices whose distances from their centre differ by at most this share
// lie on one sphere for the cavities.
constexpr double kSphereSpread = 1e-2;

// A set of missing vertices: its count, the running mean of its points in
// the order of their numbers, its box and the least and largest distance
// of its points from that mean.
struct vertex_set {
  long count = 0;
  double centre[3] = {0, 0, 0}, lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  double nearest = HUGE_VAL, farthest = 0;

  void add(const double *p) {
    ++count;
    for (int k = 0; k < 3; ++k) {
      centre[k] += (p[k] - centre[k]) / static_cast<double>(count);
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  void measure(const double *p) {
    const double d = std::sqrt(qv::dist2_3(centre, p));
    nearest = std::min(nearest, d);
    farthest = std::max(farthest, d);
  }
  // Enough vertices that a centre pays: many, or a sphere's worth.
  bool wants_centre() const {
    return count >= kGravityCentreCount ||
           (count >= kSphereCentreCount && farthest - nearest <= kSphereSpread * farthest);
  }
  double reach() const { return 0.5 * std::sqrt(qv::dist2_3(lo, hi)); }
};

// The gravity centres step 3 inserts before the missing fixed vertices:
// of all of them, or of each shell (joined through the kernel's faces and
// edges) that wants one, in the order of their first vertices.
struct shell_centres {
  skv_kernel *kernel;
  vertex_set all;
  int count = 0;           // shells that want a centre
  vertex_set *shells = nullptr;

  explicit shell_centres(skv_kernel *k) : kernel(k) {}
  ~shell_centres() { quorvane_free(shells); }
  shell_centres(const shell_centres &) = delete;
  shell_centres &operator=(const shell_centres &) = delete;

  // False when memory runs out.
  bool find() {
    const int first = kernel->voffset + 1, n = kernel->nv_fix - kernel->voffset;
    if (n <= 0) return true;
    int *parent = qv::alloc_array<int>(n);
    vertex_set *sets = qv::alloc_array<vertex_set>(n);
    bool ok = parent && sets;
    auto root = [&](int i) {
      while (parent[i] != i) i = parent[i] = parent[parent[i]];
      return i;
    };
    auto join = [&](int a, int b) {
      if (a < first || b < first || a > kernel->nv_fix || b > kernel->nv_fix) return;
      a = root(a - first);
      b = root(b - first);
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    };
    auto missing = [&](int i) { return kernel->vertex_tetra[first + i - 1] == 0; };
    if (ok) {
      for (int i = 0; i < n; ++i) parent[i] = i, sets[i] = vertex_set{};
      for (int f = 1; f <= kernel->nf; ++f) {
        const int *fv = skv_face_of(kernel, f);
        join(fv[0], fv[1]);
        join(fv[0], fv[2]);
      }
      for (int e = 1; e <= kernel->ne; ++e) join(skv_edge_of(kernel, e)[0], skv_edge_of(kernel, e)[1]);
      for (int i = 0; i < n; ++i)
        if (missing(i)) {
          all.add(skv_coords_of(kernel, first + i));
          sets[root(i)].add(skv_coords_of(kernel, first + i));
        }
      for (int i = 0; i < n; ++i)
        if (missing(i)) {
          all.measure(skv_coords_of(kernel, first + i));
          sets[root(i)].measure(skv_coords_of(kernel, first + i));
        }
      for (int i = 0; i < n; ++i) count += parent[i] == i && sets[i].count > 0 && sets[i].wants_centre();
      shells = count > 0 ? qv::alloc_array<vertex_set>(count) : nullptr;
      ok = count == 0 || shells;
      for (int i = 0, c = 0; ok && i < n; ++i)
        if (parent[i] == i && sets[i].count > 0 && sets[i].wants_centre()) shells[c++] = sets[i];
    }
    quorvane_free(parent);
    quorvane_free(sets);
    return ok;
  }
};

int run(required_run &r) {
  skv_kernel *kernel = r.kernel;
  if (skv_build_required_tables(kernel) != SKV_OK || skv_cavity_init(&r.cavity, 333) != SKV_OK) return SKV_NOMEM;
  skv_free_vertex_tetra_table(kernel);
  if (skv_ensure_vertex_tetra_table(kernel) != SKV_OK || skv_next_tetra_mark(kernel) != SKV_OK ||
      skv_next_vertex_mark(kernel) != SKV_OK)
    return SKV_NOMEM;

  for (int v = kernel->voffset + 1; v <= kernel->nv_fix; ++v) r.missing += kernel->vertex_tetra[v - 1] == 0;
  // Vertices on a sphere are cospherical: every tetrahedron inside it
  // shares the circumsphere each new vertex lies on, so each cavity takes
  // the whole ball. A vertex near the centre breaks that. The missing
  // vertices' gravity centre does it for one shell, when they are many or
  // on one sphere (a ball's transition vertices in a split: 2,630 of them
  // took 3 s); for several shells apart (two balls) it lies between them,
  // so each shell of the faces and edges that wants one gets its own.
  const long total = r.missing;
  {
    shell_centres centres(kernel);
    if (!centres.find()) return SKV_NOMEM;
    int status = SKV_OK;
    if (centres.count >= 2) {
      for (int i = 0; i < centres.count && status == SKV_OK; ++i)
        status = r.insert_gravity_centre(centres.shells[i].centre, centres.shells[i].reach());
    } else if (centres.all.count > 0 && centres.all.wants_centre()) {
      status = r.insert_gravity_centre(centres.all.centre, 0);
    } else if (centres.count == 1) {
      status = r.insert_gravity_centre(centres.shells[0].centre, 0);
    }
    if (status != SKV_OK) return status;
  }

  const skv_insertion_params first = round_params(0);
  const int stride = kernel->nv_fix / 100 + 1;
  for (int v = kernel->voffset + 1; v <= kernel->nv_fix; v += stride) {
    int inserted = 0;
    const int status = r.insert(v, first, &inserted);
    if (status != SKV_OK) return status;
  }
  for (int round = 0; round <= 16; ++round) {
    const skv_insertion_params params = round_params(round);
    long done = 0, failed = 0;
    int status = r.sweep(params, &done, &failed);
    if (status == SKV_OK && round > 4) {
      status = skv_compute_tetra_qualities(kernel);
      if (status == SKV_OK) status = skv_optimise_required(kernel);
    }
    if (status == SKV_OK && round >= 3) status = r.sweep(params, &done, &failed);
    if (status != SKV_OK) return status;
    if (kernel->verbose > 4)
      skv_kernel_infof(kernel, "Partial required vertices insertion %ld : %ld - %ld : %ld remaining (%ld) \n",
                       static_cast<long>(round), done, failed, r.missing, total);
    if (r.missing == 0) return SKV_OK;
  }
  skv_kernel_message(kernel, -8480, "");
  const int status = skv_report_missing_vertices(kernel);
  return status != SKV_OK ? status : SKV_ERROR;
}

}  // namespace

int skv_insert_required_vertices(skv_kernel *kernel) {
  required_run r{kernel};
  const int status = run(r);
  kernel->consolidated_total = kernel->nv_fix;
  skv_free_tetra_marks(kernel);
  skv_free_vertex_marks(kernel);
  skv_free_tetra_qualities(kernel);
  skv_compress_tetrahedra_now(kernel);
  skv_cavity_free(&r.cavity);
  return status;
}

int skv_report_missing_vertices(skv_kernel *kernel) {
  skv_missing_report &report = kernel->recovery_missing;
  report = skv_missing_report{};
  for (int k = 0; k < 3; ++k) report.box[2 * k] = 1e300, report.box[2 * k + 1] = -1e300;
  for (int v = kernel->voffset + 1; v <= kernel->nv_fix; ++v) {
    if (kernel->vertex_tetra[v - 1] != 0) continue;
    skv_kernel_message_with_data(kernel, -8411, &v, 1, nullptr, 0, "");
    ++report.vertices;
    const double *x = skv_coords_of(kernel, v);
    for (int k = 0; k < 3; ++k) {
      const double u = (x[k] - kernel->coef[2 * k + 1]) / kernel->coef[2 * k];
      report.box[2 * k] = std::min(report.box[2 * k], u);
      report.box[2 * k + 1] = std::max(report.box[2 * k + 1], u);
    }
  }
  qv::int_array *list = qv::int_array_new(11);
  if (!list) return SKV_NOMEM;
  int status = SKV_OK;
  const bool talk = kernel->verbose > 9;
  for (int v = kernel->voffset + 1; v <= kernel->nv_fix && status == SKV_OK; ++v) {
    if (kernel->vertex_tetra[v - 1] != 0) continue;
    const double *p = skv_coords_of(kernel, v);
    list->count = 0;
    status = skv_locate_point(kernel, p, 0, 0, list);
    if (status != SKV_OK) break;
    int t = list->count > 0 ? list->items[0] : 0;
    if (t == 0) {
      if (talk) skv_kernel_infof(kernel, "Cannot find tetra containing vertex %ld.\n", static_cast<long>(v));
      status = skv_walk_to_point(kernel, p, 0, &t);
      if (status != SKV_OK || t == 0) continue;
      if (talk) skv_kernel_info(kernel, "Found one after retry.\n");
    }
    if (talk)
      skv_kernel_infof(kernel, "Tetra residue : %e %e %e %e \n", skv_orientation_replaced(kernel, t, 0, p),
                       skv_orientation_replaced(kernel, t, 1, p), skv_orientation_replaced(kernel, t, 2, p),
                       skv_orientation_replaced(kernel, t, 3, p));
    int nearest = 0;
    double best = 0;
    for (int k = 0; k < 4; ++k) {
      const int x = skv_abs(skv_tetra_of(kernel, t)[k]);
      const double d2 = qv::dist2_3(p, skv_coords_of(kernel, x));
      if (nearest == 0 || d2 < best) {
        nearest = x;
        best = d2;
      }
    }
    if (talk)
      skv_kernel_infof(kernel, "Vertex distance %ld - %ld : %e\n", static_cast<long>(v), static_cast<long>(nearest), best);
    const int data[2] = {v, nearest};
    skv_kernel_message_with_data(kernel, 5105, data, 2, nullptr, 0, "");
  }
  qv::int_array_free(list);
  return status;
}

int skv_reinsert_vertices_around(skv_kernel *kernel, const qv::int_array *tetrahedra, int layers,
                                 const skv_insertion_params *params, int *count_out) {
  if (count_out) *count_out = 0;
  // Without a layer there is nothing to gather the vertices into.
  if (layers <= 0 || !tetrahedra || tetrahedra->count == 0) return SKV_OK;
  if (skv_fresh_vertex_mark(kernel) != SKV_OK || skv_fresh_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  const long long capacity = 111LL * tetrahedra->count * layers;
  qv::int_array *list = qv::int_array_new(static_cast<int>(std::min<long long>(capacity, 1 << 24)));
  if (!list) return SKV_NOMEM;
  const int mark = kernel->vertex_mark;
  int *marks = kernel->vertex_marks;
  int status = SKV_OK;
  // A vertex met in the current layer carries -mark until the layer ends,
  // so that one layer reaches one ring further only.
  auto take = [&](int t) {
    const int *tv = skv_tetra_of(kernel, t);
    for (int k = 0; k < 4 && status == SKV_OK; ++k) {
      const int x = skv_abs(tv[k]);
      if (marks[x] == mark || marks[x] == -mark) continue;
      marks[x] = -mark;
      if (qv::int_array_push(list, x) == 0) status = SKV_NOMEM;
    }
  };
  auto close_layer = [&](int from) {
    for (int i = from; i < list->count; ++i) marks[list->items[i]] = mark;
  };
  for (int i = 0; i < tetrahedra->count && status == SKV_OK; ++i) {
    const int t = tetrahedra->items[i];
    if (t >= 1 && t <= kernel->nt && skv_tetra_of(kernel, t)[0] != 0) take(t);
  }
  close_layer(0);
  for (int layer = 0; layer < layers && status == SKV_OK; ++layer) {
    const int from = list->count;
    for (int t = 1; t <= kernel->nt && status == SKV_OK; ++t) {
      const int *tv = skv_tetra_of(kernel, t);
      if (tv[0] == 0) continue;
      bool near = false;
      for (int k = 0; k < 4 && !near; ++k) near = marks[skv_abs(tv[k])] == mark;
      if (near) take(t);
    }
    close_layer(from);
  }
  skv_free_vertex_marks(kernel);
  skv_free_tetra_marks(kernel);
  for (int i = 0; i < list->count && status == SKV_OK; ++i) {
    int inserted = 0;
    status = skv_reinsert_vertex(kernel, list->items[i], params, &inserted);
    if (count_out) *count_out += inserted;
  }
  qv::int_array_free(list);
  return status;
}
