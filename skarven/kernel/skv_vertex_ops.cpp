// Vertex collapse, move and relocation over a vertex's ball. D below is 6 x
// the signed volume of a tetrahedron in its stored order.

#include "skarven/kernel/skv_vertex_ops.h"

#include <algorithm>
#include <cmath>

#include "skarven/kernel/skv_cavity.h"

namespace {

// Merges a vertex into one of its neighbours or moves it, working on the ball of tetrahedra around
// it. The public functions derive limits from the ball's present shape, test a candidate position
// against them, and only then write, through merge_into or accept_at. A refusal is not an error:
// it returns SKV_OK with *done at 0, and SKV_NOMEM is left for memory. A commit also resets or
// refreshes the cached values of the tetrahedra it touches. Stored vertex numbers may be negative,
// so comparisons go through skv_abs.
int position_in(const skv_kernel *kernel, int t, int v) {
  const int *tv = skv_tetra_of(kernel, t);
  for (int j = 0; j < 4; ++j)
    if (skv_abs(tv[j]) == v) return j;
  return -1;
}

double measure_of(const skv_kernel *kernel, int t) {
  const int *tv = skv_tetra_of(kernel, t);
  return skv_orientation(skv_coords_of(kernel, skv_abs(tv[0])), skv_coords_of(kernel, skv_abs(tv[1])),
                         skv_coords_of(kernel, skv_abs(tv[2])), skv_coords_of(kernel, skv_abs(tv[3])));
}

// Quality of t with its vertex at position j at p, d its D.
float quality_replaced(const skv_kernel *kernel, int t, int j, const double *p, double d) {
  const int *tv = skv_tetra_of(kernel, t);
  const double *q[4];
  for (int k = 0; k < 4; ++k) q[k] = k == j ? p : skv_coords_of(kernel, skv_abs(tv[k]));
  // The quality function is given the plain volume, hence the division of D by 6. The caller must
  // pass the D that belongs to the replaced position.
  return skv_tetra_quality(q[0], q[1], q[2], q[3], d / 6.0);
}

// Region 0 takes in every tetrahedron. Another region is compared by its low 16 bits, so 65537
// matches tag 1, and matches nothing when there are no tags.
bool in_region(const skv_kernel *kernel, int t, int region) {
  return region == 0 || (kernel->tetra_tags16a && kernel->tetra_tags16a[t] == (region & 0xffff));
}

// The quality limit of the ball (region-limited), -1 none; false when the
// ball is already as good as the ceiling asks.
bool quality_limit(skv_kernel *kernel, const skv_ball *ball, int region, const skv_vertex_op_params *params,
                   float *limit) {
  *limit = -1.0f;
  // With neither a factor nor a ceiling no quality is read at all, and the limit stays at -1,
  // which candidate_passes takes as no quality test.
  if (!(params->quality_factor > 0) && params->quality_ceiling == 0) return true;
  // The value remains 2 when no tetrahedron lies in the region; a ceiling up to 2 then counts as
  // met and the operation is declined.
  float worst = 2.0f;
  for (int i = 0; i < ball->tetrahedra->count; ++i) {
    const int t = ball->tetrahedra->items[i];
    if (in_region(kernel, t, region)) worst = std::min(worst, skv_cached_tetra_quality(kernel, t));
  }
  if (params->quality_ceiling > 0 && worst >= params->quality_ceiling) return false;
  // A factor of 1.2 on a worst quality of 0.3 asks for at least 0.36 afterwards.
  if (params->quality_factor > 0) *limit = params->quality_factor * worst;
  return true;
}

// The protected vertices are those numbered up to nv_fix, and only while the flag is set.
bool keeps_fixed(const skv_kernel *kernel, int v, const skv_vertex_op_params *params) {
  return (params->flags & SKV_KEEP_FIXED_VERTICES) && v <= kernel->nv_fix;
}

// The collapse's volume limit from the ball's smallest D.
double volume_limit(const skv_vertex_op_params *params, double smallest) {
  // Without a factor, a ball already below the minimum only has to get no worse: minimum 1 and
  // smallest 0.2 give 0.2, while smallest 5 gives 1.
  if (params->volume_factor == 0) return std::min(params->min_volume, smallest);
  // Minimum 1, smallest 4 and factor 0.5 give a limit of 2.
  if (params->min_volume <= smallest) return std::max(params->min_volume, params->volume_factor * smallest);
  // The ball is already below the minimum here, so the limit is its own smallest D, raised only by
  // a factor above 1: smallest 0.5 gives 0.5 for factor 0.5 and 0.75 for factor 1.5.
  return params->volume_factor > 1 ? params->volume_factor * smallest : smallest;
}

// Tests 7a and 7b of w for every tetrahedron of the ball; the smallest new
// D and worst new quality through the pointers. False at the first failure.
bool candidate_passes(const skv_kernel *kernel, const skv_ball *ball, int v, int w, double vlim, float qlim,
                      double *wv, float *wq) {
  *wv = 1e30;
  *wq = 2.0f;
  const double *pw = skv_coords_of(kernel, w);
  for (int i = 0; i < ball->tetrahedra->count; ++i) {
    const int s = ball->tetrahedra->items[i];
    const int jw = position_in(kernel, s, w), jv = position_in(kernel, s, v);
    const int *nb = skv_neighbours_of(kernel, s);
    // A tetrahedron holding both v and w vanishes in the collapse, so it needs no volume test. Its
    // neighbours across the faces opposite w and v become neighbours of each other instead.
    if (jw >= 0) {
      const int nw = nb[jw], nv = nb[jv];
      if (nw != 0) {
        // One tetrahedron on both sides would end up as its own neighbour, and two that already
        // touch would share two faces. Where either side is 0 there is no pair to join.
        if (nv == nw) return false;
        if (nv != 0) {
          const int *around = skv_neighbours_of(kernel, nw);
          if (around[0] == nv || around[1] == nv || around[2] == nv || around[3] == nv) return false;
        }
      }
      continue;
    }
    // This tetrahedron survives with w in the place of v, so its new D decides.
    const double d = skv_certain_orientation_replaced(kernel, s, jv, pw);
    if (d < vlim) return false;
    *wv = std::min(*wv, d);
    // With a limit of zero or less the quality is not computed, and *wq stays at 2.
    if (qlim > 0) {
      const float q = quality_replaced(kernel, s, jv, pw, d);
      if (q < qlim) return false;
      *wq = std::min(*wq, q);
    }
  }
  return true;
}

// Steps 9 and 10: refuses a duplicate, else merges v into best.
void merge_into(skv_kernel *kernel, skv_ball *ball, int v, int best, int *done) {
  // Looks across the face opposite v. If the neighbour there has best as its own fourth vertex,
  // putting best in the place of v would make a second tetrahedron on the same four vertices. This
  // pass runs before any write, so the return leaves the mesh as it was.
  for (int i = 0; i < ball->tetrahedra->count; ++i) {
    const int t = ball->tetrahedra->items[i];
    const int n = skv_neighbours_of(kernel, t)[position_in(kernel, t, v)];
    if (n == 0) continue;
    const int *nv = skv_tetra_of(kernel, n), *nbn = skv_neighbours_of(kernel, n);
    for (int j = 0; j < 4; ++j)
      if (nbn[j] == t && skv_abs(nv[j]) == best) return;
  }
  const int count = ball->tetrahedra->count;
  for (int i = 0; i < count; ++i) {
    const int t = ball->tetrahedra->items[i];
    int *tv = skv_tetra_of(kernel, t);
    const int jb = position_in(kernel, t, best), jv = position_in(kernel, t, v);
    if (jb >= 0) {
      // The two outer neighbours are linked to each other in place of t. When one of them is 0 the
      // other receives 0 and becomes a boundary there.
      const int nw = skv_neighbours_of(kernel, t)[jb], nv = skv_neighbours_of(kernel, t)[jv];
      if (nv != 0)
        for (int k = 0; k < 4; ++k)
          if (skv_neighbours_of(kernel, nv)[k] == t) skv_neighbours_of(kernel, nv)[k] = nw;
      if (nw != 0)
        for (int k = 0; k < 4; ++k)
          if (skv_neighbours_of(kernel, nw)[k] == t) skv_neighbours_of(kernel, nw)[k] = nv;
      // A zero first vertex marks the record as a hole. The other three numbers stay, and the
      // table pass below reads them.
      tv[0] = 0;
      ++kernel->nt_holes;
      continue;
    }
    // The sign of the stored number is carried over: with best 12, -7 becomes -12.
    tv[jv] = tv[jv] < 0 ? -best : best;
    skv_set_vertex_tetra_of(kernel, t);
    // Radii and qualities are indexed from t - 1, while the 16-bit tags are indexed from t. The
    // negative values written here replace results computed for the old shape.
    if (kernel->tetra_circumradii) kernel->tetra_circumradii[t - 1] = -1.0;
    if (kernel->tetra_qualities) kernel->tetra_qualities[t - 1] = -2.0f;
    // A stamp of 0 means that the caller wants no marking; otherwise the low 16 bits are written
    // to each survivor.
    if (ball->stamp != 0 && kernel->tetra_tags16b) kernel->tetra_tags16b[t] = static_cast<std::uint16_t>(ball->stamp);
  }
  if (kernel->vertex_tetra) {
    // A vertex whose table entry was one of the vanished tetrahedra takes a
    // live one of the ball.
    for (int i = 0; i < count; ++i) {
      const int t = ball->tetrahedra->items[i];
      if (skv_tetra_of(kernel, t)[0] != 0) continue;
      const int *tv = skv_tetra_of(kernel, t);
      for (int k = 1; k < 4; ++k) {
        const int u = skv_abs(tv[k]);
        if (u == v || kernel->vertex_tetra[u - 1] == 0) continue;
        // An entry that still points at a live tetrahedron is left alone, so the search through
        // the ball below runs only for stale ones.
        if (skv_tetra_of(kernel, kernel->vertex_tetra[u - 1])[0] != 0) continue;
        for (int m = 0; m < count; ++m) {
          const int s = ball->tetrahedra->items[m];
          if (skv_tetra_of(kernel, s)[0] != 0 && position_in(kernel, s, u) >= 0) {
            kernel->vertex_tetra[u - 1] = s;
            break;
          }
        }
      }
    }
    // The number and coordinates of v remain; the zero entry is what shows it has no tetrahedron.
    kernel->vertex_tetra[v - 1] = 0;
  }
  kernel->mesh_view_stale = 1;
  *done = 1;
}

struct collapse_limits {
  double vlim;
  // -1 when no quality is asked for.
  float qlim;
};

// Steps 1, 3 to 6: false when the collapse is refused before any candidate.
bool collapse_start(skv_kernel *kernel, const skv_ball *ball, const skv_vertex_op_params *params,
                    collapse_limits *limits) {
  const int v = ball->vertex;
  if (keeps_fixed(kernel, v, params)) return false;
  double smallest = 1e30;
  for (int i = 0; i < ball->tetrahedra->count; ++i)
    smallest = std::min(smallest, measure_of(kernel, ball->tetrahedra->items[i]));
  limits->vlim = volume_limit(params, smallest);
  if (!quality_limit(kernel, ball, 0, params, &limits->qlim)) return false;
  // An empty ball offers no vertex to merge into.
  return ball->tetrahedra->count > 0;
}

}  // namespace

// Tries each distinct vertex of the ball once and keeps the best: by the largest smallest D
// without a quality factor, otherwise by the largest worst quality. The merge comes after the
// search, and if merge_into refuses the winner as a duplicate the runner-up is not tried.
int skv_collapse_vertex(skv_kernel *kernel, skv_ball *ball, const skv_vertex_op_params *params, int *done) {
  *done = 0;
  const int v = ball->vertex;
  // Tested ahead of the marks so that a protected vertex costs nothing. collapse_start repeats the
  // test for skv_collapse_vertex_onto, which has no such line.
  if (keeps_fixed(kernel, v, params)) return SKV_OK;
  // A new mark value makes all older marks stale at once, so the array needs no clearing between
  // calls.
  if (skv_fresh_vertex_mark(kernel) != SKV_OK) return SKV_NOMEM;
  collapse_limits limits{};
  if (!collapse_start(kernel, ball, params, &limits)) return SKV_OK;
  const int mark = kernel->vertex_mark;
  int best = 0;
  float best_quality = -2.0f;
  double best_volume = -1e30;
  for (int i = 0; i < ball->tetrahedra->count; ++i) {
    const int *tv = skv_tetra_of(kernel, ball->tetrahedra->items[i]);
    for (int k = 0; k < 4; ++k) {
      const int w = skv_abs(tv[k]);
      if (w == v || kernel->vertex_marks[w] == mark) continue;
      // Marked before the test, so a refused vertex is not tested again from another tetrahedron
      // that shares it.
      kernel->vertex_marks[w] = mark;
      double wv;
      float wq;
      if (!candidate_passes(kernel, ball, v, w, limits.vlim, limits.qlim, &wv, &wq)) continue;
      if (params->quality_factor == 0) {
        // On a tie the vertex met first stays.
        if (wv > best_volume) {
          best = w;
          best_volume = wv;
        }
      } else if (wq > best_quality) {
        best = w;
        best_quality = wq;
      }
    }
  }
  if (best != 0) merge_into(kernel, ball, v, best, done);
  return SKV_OK;
}

// Applies the same limits and tests as the free choice, but to the one vertex given. A target
// outside the ball is refused quietly, with *done at 0.
int skv_collapse_vertex_onto(skv_kernel *kernel, skv_ball *ball, int target, const skv_vertex_op_params *params,
                             int *done) {
  *done = 0;
  const int v = ball->vertex;
  collapse_limits limits{};
  if (!collapse_start(kernel, ball, params, &limits)) return SKV_OK;
  bool held = false;
  for (int i = 0; i < ball->tetrahedra->count && !held; ++i)
    held = position_in(kernel, ball->tetrahedra->items[i], target) >= 0;
  // v is itself in every tetrahedron of its ball, so membership alone would let it through.
  if (!held || target == v) return SKV_OK;
  double wv;
  float wq;
  if (candidate_passes(kernel, ball, v, target, limits.vlim, limits.qlim, &wv, &wq))
    merge_into(kernel, ball, v, target, done);
  return SKV_OK;
}

namespace {

// Whether p keeps the ball valid (and good enough); reals hold the new D,
// or the new qualities when a quality test ran.
bool valid_at(skv_kernel *kernel, skv_ball *ball, const double p[3], int region, const skv_vertex_op_params *params,
              float qlim) {
  // Volumes are checked for the whole ball before any quality is computed. The floor is min_volume
  // alone; volume_factor plays no part in moves. The caller must have sized reals to the ball.
  const int v = ball->vertex, n = ball->tetrahedra->count;
  double *reals = ball->reals->items;
  for (int i = 0; i < n; ++i) {
    const int s = ball->tetrahedra->items[i];
    const double d = skv_certain_orientation_replaced(kernel, s, position_in(kernel, s, v), p);
    if (d < params->min_volume) return false;
    reals[i] = d;
  }
  if (params->quality_factor > 0) {
    for (int i = 0; i < n; ++i) {
      const int s = ball->tetrahedra->items[i];
      const float q = quality_replaced(kernel, s, position_in(kernel, s, v), p, reals[i]);
      // Outside the region a low quality does not refuse the move, but it is still stored below,
      // because accept_at writes the cache for the whole ball.
      if (q < qlim && in_region(kernel, s, region)) return false;
      // Overwrites the D that the line above has just used.
      reals[i] = q;
    }
  }
  return true;
}

void accept_at(skv_kernel *kernel, skv_ball *ball, const double p[3], const skv_vertex_op_params *params, int *done) {
  // Relies on the reals left by valid_at for this same position, so the two calls must stay
  // paired.
  std::copy(p, p + 3, skv_coords_of(kernel, ball->vertex));
  *done = 1;
  for (int i = 0; i < ball->tetrahedra->count; ++i) {
    const int t = ball->tetrahedra->items[i];
    if (kernel->tetra_circumradii) kernel->tetra_circumradii[t - 1] = -1.0;
    if (ball->stamp != 0 && kernel->tetra_tags16b) kernel->tetra_tags16b[t] = static_cast<std::uint16_t>(ball->stamp);
    // The reals are qualities only when a factor was set. Otherwise they hold D values, which must
    // not enter the cache, and -2 is written instead.
    if (kernel->tetra_qualities)
      kernel->tetra_qualities[t - 1] = params->quality_factor > 0 ? static_cast<float>(ball->reals->items[i]) : -2.0f;
  }
  kernel->mesh_view_stale = 1;
}

}  // namespace

// Tries the target first. With back_off each failure brings the trial point one hundredth nearer
// the start: from 0 toward 10, t = 0.3 stands for 7. The 101st and last trial is at the old
// position, give or take rounding. Without back_off there is a single trial.
int skv_move_vertex_toward(skv_kernel *kernel, skv_ball *ball, const double target[3],
                           const skv_vertex_op_params *params, int back_off, int *done) {
  *done = 0;
  const int v = ball->vertex;
  if (keeps_fixed(kernel, v, params)) return SKV_OK;
  float qlim;
  // A ball that already meets the quality ceiling is left where it is.
  if (!quality_limit(kernel, ball, 0, params, &qlim)) return SKV_OK;
  ball->reals->count = 0;
  if (skv_real_list_resize(ball->reals, ball->tetrahedra->count) != ball->tetrahedra->count) return SKV_NOMEM;
  const double *old = skv_coords_of(kernel, v);
  const double p0[3] = {old[0], old[1], old[2]};
  float t = 0.0f;
  for (int failures = 0;;) {
    double p[3];
    for (int k = 0; k < 3; ++k) p[k] = (1 - t) * target[k] + t * p0[k];
    if (valid_at(kernel, ball, p, 0, params, qlim)) {
      accept_at(kernel, ball, p, params, done);
      return SKV_OK;
    }
    if (!back_off || ++failures >= 101) return SKV_OK;
    t += 0.01f;
  }
}

int skv_move_vertex_to(skv_kernel *kernel, skv_ball *ball, const double target[3], const skv_vertex_op_params *params,
                       int *done) {
  return skv_move_vertex_toward(kernel, ball, target, params, 0, done);
}

int skv_move_vertex_backtracking(skv_kernel *kernel, skv_ball *ball, const double target[3],
                                 const skv_vertex_op_params *params, int *done) {
  return skv_move_vertex_toward(kernel, ball, target, params, 1, done);
}

// Averages the ideal apexes over the faces opposite v in the region, then tries two points on the
// way there. The region limits the averaging and the quality test, while the volume floor holds
// for the whole ball.
int skv_relocate_vertex_in_region(skv_kernel *kernel, skv_ball *ball, int region, const skv_vertex_op_params *params,
                                  int *done) {
  *done = 0;
  const int v = ball->vertex;
  if (keeps_fixed(kernel, v, params)) return SKV_OK;
  float qlim;
  if (!quality_limit(kernel, ball, region, params, &qlim)) return SKV_OK;
  const int n = ball->tetrahedra->count;
  if (n == 0) return SKV_OK;
  const double *p0 = skv_coords_of(kernel, v);
  // The ideal apex over a face: its incentre raised along the normal
  // toward v by the regular tetrahedron's height for that perimeter.
  constexpr double kHeight = 0.27216552697;
  float sum[3] = {0, 0, 0}, spread = 0;
  int faces = 0;
  for (int i = 0; i < n; ++i) {
    const int s = ball->tetrahedra->items[i];
    // Tetrahedra of other regions do not pull on the target, though valid_at still checks their
    // volumes.
    if (!in_region(kernel, s, region)) continue;
    const int j = position_in(kernel, s, v);
    const int *tv = skv_tetra_of(kernel, s);
    const double *f[3];
    for (int k = 0; k < 3; ++k) f[k] = skv_coords_of(kernel, skv_abs(tv[skv_opposite_face[j][k]]));
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 3; ++a) spread = std::max(spread, static_cast<float>(f[k][a] - p0[a]));
    ++faces;
    double u[3], w[3], normal[3];
    for (int a = 0; a < 3; ++a) {
      u[a] = f[1][a] - f[2][a];
      w[a] = f[0][a] - f[2][a];
    }
    // The direction of the normal follows from the vertex order in skv_opposite_face. Swapping two
    // of the face's vertices would raise the apex on the side away from v.
    normal[0] = u[1] * w[2] - u[2] * w[1];
    normal[1] = u[2] * w[0] - u[0] * w[2];
    normal[2] = u[0] * w[1] - u[1] * w[0];
    auto length = [](const double *x, const double *y) {
      return std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
    };
    const double la = length(f[1], f[2]), lb = length(f[0], f[2]), lc = length(f[0], f[1]);
    const double perimeter = la + lb + lc;
    const double nn = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(perimeter > 0) || !(nn > 0)) continue;
    for (int a = 0; a < 3; ++a) {
      // Each corner is weighted by the length of the side opposite it. For corners (0, 0), (3, 0)
      // and (0, 4) the weights are 5, 4 and 3, and the incentre is (1, 1).
      const double incentre = (la * f[0][a] + lb * f[1][a] + lc * f[2][a]) / perimeter;
      // For an equilateral face of side 1 the perimeter is 3 and the height 0.8165, that of the
      // regular tetrahedron. Dividing by nn makes the normal a unit vector.
      sum[a] += static_cast<float>(incentre + normal[a] * (kHeight * perimeter / nn));
    }
  }
  // No tetrahedron of the ball lies in the region, so there is no target.
  if (faces == 0) return SKV_OK;
  float target[3], gap = 0;
  for (int a = 0; a < 3; ++a) {
    target[a] = sum[a] / static_cast<float>(faces);
    const float d = target[a] - static_cast<float>(p0[a]);
    gap += d * d;
  }
  // Both sides are squared, so this skips moves shorter than a ten-thousandth of spread.
  if (gap < 1e-8f * spread * spread) return SKV_OK;
  ball->reals->count = 0;
  if (skv_real_list_resize(ball->reals, n) != n) return SKV_NOMEM;
  const double old[3] = {p0[0], p0[1], p0[2]};
  // w is the share of the old position, so the first trial goes about two thirds of the way and
  // the second one third: from 0 toward 3, that is 2.01 and then 0.99. The full step is not tried.
  for (float w : {0.33f, 0.67f}) {
    double p[3];
    for (int a = 0; a < 3; ++a) p[a] = (1 - w) * target[a] + w * old[a];
    if (valid_at(kernel, ball, p, region, params, qlim)) {
      accept_at(kernel, ball, p, params, done);
      return SKV_OK;
    }
  }
  return SKV_OK;
}

// Region 0 makes the whole ball count.
int skv_relocate_vertex(skv_kernel *kernel, skv_ball *ball, const skv_vertex_op_params *params, int *done) {
  return skv_relocate_vertex_in_region(kernel, ball, 0, params, done);
}
