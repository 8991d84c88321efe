// Face mesher core: optimisation of the face mesh as it lies on the
// surface, by diagonal swaps under a 3D quality, a fold test and a chordal
// test, and by smoothing the vertices the core created.

#include <algorithm>
#include <cmath>
#include <limits>

#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/kernel/fmc/pxr_fmc_front.h"
#include "common/support/qv_memory.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

// Improves a finished face mesh in space: swap passes replace the common side of two triangles by
// the other diagonal, and smoothing moves inner vertices in (u,v). pxr_fmc_optimise runs one round
// of both and a second one if the first changed something. The passes share the vertex and
// triangle marks and a rising counter, which tell a sweep what changed lately, and a cache of
// qualities and normals per triangle. The cache must exist before a pass starts, and whatever
// changes a triangle must update or clear its entries.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

const double *xyz_of(const pxr_fmc *r, int v) { return &r->vertices[v].x; }

// Cached quality of a triangle of the pair, computed on first use.
double cached_quality(pxr_fmc *r, int t) {
  double &q = r->opt_cache->qualities[t];
  // Zero can stand for not computed, because the quality of a real triangle is above zero and a
  // flat one gives infinity.
  if (q == 0) {
    const int *v = r->triangles[t].v;
    const double *p[3] = {xyz_of(r, v[0]), xyz_of(r, v[1]), xyz_of(r, v[2])};
    q = pxr_fmc_quality_surface(p[0], p[1], p[2], nullptr, pxr_fmc_area3(p[0], p[1], p[2]));
  }
  return q;
}

// Cached normal; false when the triangle has none.
bool cached_normal(pxr_fmc *r, int t, double n[3]) {
  pxr_fmc_opt_cache *c = r->opt_cache;
  // Zero means either not computed or no normal, so a degenerate triangle is tried again at each
  // call.
  if (!c->normal_valid[t]) {
    const int *v = r->triangles[t].v;
    c->normal_valid[t] = pxr_fmc_normal3(xyz_of(r, v[0]), xyz_of(r, v[1]), xyz_of(r, v[2]), &c->normals[3 * t]);
  }
  if (!c->normal_valid[t]) return false;
  for (int k = 0; k < 3; ++k) n[k] = c->normals[3 * t + k];
  return true;
}

int surface_midpoint(pxr_fmc *r, int a, int b, double xyz[3]) {
  if (!r->surface) return -1;
  const double *p = pxr_fmc_uv(r, a), *q = pxr_fmc_uv(r, b);
  // The core works in shifted and scaled (u,v), while the surface wants its own parameters, so the
  // scaling is undone first.
  const double raw[2] = {(p[0] + q[0]) / 2 * r->inverse_scale_u + r->origin_u,
                         (p[1] + q[1]) / 2 * r->inverse_scale_v + r->origin_v};
  return r->surface(raw, xyz, nullptr, nullptr, nullptr, nullptr, nullptr, r->surface_data);
}

// Squared distance from the surface at the (u,v) middle of a-b to the
// middle of the chord.
int chordal_gap(pxr_fmc *r, int a, int b, double *gap) {
  double s[3];
  if (const int status = surface_midpoint(r, a, b, s); status != 0) return status;
  const double *p = xyz_of(r, a), *q = xyz_of(r, b);
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = s[k] - (p[k] + q[k]) / 2;
  *gap = qv::dot3(d, d);
  return 0;
}

}  // namespace

double pxr_fmc_area3(const double *p1, const double *p2, const double *p3) {
  double a[3], b[3], c[3];
  qv::sub3(p2, p1, a);
  qv::sub3(p3, p1, b);
  qv::cross3(a, b, c);
  return std::sqrt(qv::dot3(c, c)) / 2;
}

int pxr_fmc_normal3(const double *p1, const double *p2, const double *p3, double normal[3]) {
  double a[3], b[3];
  qv::sub3(p3, p1, a);
  qv::sub3(p2, p1, b);
  // The third point's edge comes first, so a triangle anticlockwise in the xy plane gets a normal
  // along -z. The sign does not matter to the callers here, which only compare normals made the
  // same way.
  qv::cross3(a, b, normal);
  const double length = std::sqrt(qv::dot3(normal, normal));
  // Written as a negation so that a NaN length is refused as well.
  if (!(length > 0)) return 0;
  for (int k = 0; k < 3; ++k) normal[k] /= length;
  return 1;
}

double pxr_fmc_quality_surface(const double *p1, const double *p2, const double *p3, void *, double area) {
  if (area == 0) return kInfinity;
  const double l1 = qv::dist3(p2, p3), l2 = qv::dist3(p3, p1), l3 = qv::dist3(p1, p2);
  // Longest side times perimeter over area, scaled so that an equilateral triangle gives 1; larger
  // is worse. Sides 3, 4, 5 with area 6 give about 1.44.
  return 0.14433756729740646 * std::max({l1, l2, l3}) * (l1 + l2 + l3) / area;
}

int pxr_fmc_opt_cache_new(pxr_fmc *r) {
  // Drops a cache left from before, so a new one is never laid over it.
  pxr_fmc_free_opt_cache(r);
  auto *c = qv::alloc_array<pxr_fmc_opt_cache>(1);
  if (!c) return QUORVANE_STATUS_NOMEM;
  r->opt_cache = c;
  const long long n = r->triangle_capacity + 1LL;
  // Readers take 0 as not computed and nothing is cleared here, so these arrays have to come
  // zeroed. They are indexed by triangle number, hence one element more than the capacity.
  c->qualities = qv::alloc_array<double>(n);
  c->normal_valid = qv::alloc_array<int>(n);
  c->normals = qv::alloc_array<double>(3 * n);
  if (!c->qualities || !c->normal_valid || !c->normals) {
    pxr_fmc_free_opt_cache(r);
    return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

void pxr_fmc_free_opt_cache(pxr_fmc *r) {
  pxr_fmc_opt_cache *c = r->opt_cache;
  if (!c) return;
  quorvane_free(c->qualities);
  quorvane_free(c->normal_valid);
  quorvane_free(c->normals);
  quorvane_free(c);
  r->opt_cache = nullptr;
}

// Collects the triangles around x by stepping from neighbour to neighbour. A vertex without a live
// triangle gives an empty stack and 0; links that do not fit together give -1.
int pxr_fmc_vertex_ball(pxr_fmc *r, int x, pxr_fmc_stack *stack) {
  stack->count = 0;
  const int first = r->vertices[x].triangle;
  if (!pxr_fmc_triangle_live(r, first)) return 0;
  // Round x one way; on the triangulation's border, the other way too.
  for (int turn = 0; turn < 2; ++turn) {
    int t = first;
    for (;;) {
      // The second turn starts from the same triangle, which is already on the stack.
      if (turn == 0 || t != first)
        if (!pxr_fmc_stack_push(stack, t)) return QUORVANE_STATUS_NOMEM;
      if (stack->count > r->triangle_count) return -1;  // not a fan: stale neighbours
      const int *v = r->triangles[t].v;
      int i = 0;
      while (i < 3 && v[i] != x) ++i;
      if (i == 3) return -1;
      const int n = pxr_fmc_neighbour(r, t, turn == 0 ? (i + 2) % 3 : (i + 1) % 3);
      // Back at the start: the ball is closed, and the second turn would only repeat it.
      if (n == first) return 0;
      if (n == 0) break;
      t = n;
    }
  }
  return 0;
}

// Tries to replace the side B-C of triangles t and w by the diagonal A-D. Cheap refusals come
// first, then shape and folding, then sizes, and the surface is evaluated last. A refusal returns
// 0 with swapped 0.
int pxr_fmc_swap_surface(pxr_fmc *r, int t, int k, const pxr_fmc_swap_params *params, int *swapped) {
  *swapped = 0;
  const pxr_fmc_triangle &T = r->triangles[t];
  if (T.side[k] != kFmcSideFree) return 0;
  const int w = pxr_fmc_neighbour(r, t, k);
  if (w == 0) return 0;
  int j = 0;
  while (j < 3 && pxr_fmc_neighbour(r, w, j) != t) ++j;
  if (j == 3) return 0;
  const int A = T.v[k], B = T.v[(k + 1) % 3], C = T.v[(k + 2) % 3], D = r->triangles[w].v[j];
  const double *xa = xyz_of(r, A), *xb = xyz_of(r, B), *xc = xyz_of(r, C), *xd = xyz_of(r, D);
  if (r->max_size != 0) {
    const double ad = qv::dist3(xa, xd), bc = qv::dist3(xb, xc);
    // A diagonal above the size limit is still accepted when it is no longer than the side it
    // replaces, since that does not make things worse.
    if (ad * ad > r->max_size2 && ad > bc) return 0;
  }
  const double *a = pxr_fmc_uv(r, A), *b = pxr_fmc_uv(r, B), *c = pxr_fmc_uv(r, C), *d = pxr_fmc_uv(r, D);
  const double O = pxr_fmc_half_area(a, b, c), Q = pxr_fmc_half_area(b, d, c);
  const double N = pxr_fmc_half_area(a, d, c), P = pxr_fmc_half_area(a, b, d);
  // The two old areas and the two new ones have the same sum in (u,v). Old areas 1 and 1 with new
  // ones 3 and -1 mean a quadrilateral that is not convex: -1 is below the minimum and below the
  // old smaller area, so the swap is refused.
  if ((params->minimum_area > N || params->minimum_area > P) && std::min(O, Q) > std::min(N, P)) return 0;

  const double q_t = cached_quality(r, t), q_w = cached_quality(r, w);
  const double new1 = pxr_fmc_quality_surface(xa, xd, xc, nullptr, pxr_fmc_area3(xa, xd, xc));
  const double new2 = pxr_fmc_quality_surface(xa, xb, xd, nullptr, pxr_fmc_area3(xa, xb, xd));
  // Each pair is judged by its worse triangle.
  const double cw = std::max(q_t, q_w), nw = std::max(new1, new2);

  double n_t[3], n_w[3], na[3], nb[3];
  const bool has_t = cached_normal(r, t, n_t), has_w = cached_normal(r, w, n_w);
  const bool has_a = pxr_fmc_normal3(xa, xb, xd, na) != 0, has_b = pxr_fmc_normal3(xa, xd, xc, nb) != 0;
  // The swap must not leave more triangles without a normal than there were.
  if (has_a + has_b < has_t + has_w) return 0;
  const double c_cur = has_t && has_w ? qv::dot3(n_t, n_w) : 1;
  const double c_new = has_a && has_b ? qv::dot3(na, nb) : 1;
  // The cosine between the normals falls below -0.3 when the pair folds by more than about 107
  // degrees. That is accepted only if the present pair folds at least as much.
  if (c_new < -0.3 && c_cur > c_new) return 0;

  pxr_fmc_size sa, sb, sc, sd;
  if (const int status = pxr_fmc_vertex_size(r, A, &sa); status != 0) return status;
  if (const int status = pxr_fmc_vertex_size(r, B, &sb); status != 0) return status;
  if (const int status = pxr_fmc_vertex_size(r, C, &sc); status != 0) return status;
  if (const int status = pxr_fmc_vertex_size(r, D, &sd); status != 0) return status;
  double l_bc = 0, l_ad = 0;
  pxr_fmc_edge_length(r, xb, &sb, xc, &sc, &l_bc);
  pxr_fmc_edge_length(r, xa, &sa, xd, &sd, &l_ad);
  // Edge lengths are measured relative to the wanted size, so 1 is ideal and the deviation from 1
  // is compared.
  const double dev_cur = std::fabs(l_bc - 1), dev_new = std::fabs(l_ad - 1);

  bool swap = false;
  // With a chordal tolerance in force, only pairs that are practically flat before and after the
  // swap may skip the chordal test.
  const double flat = r->chordal_tolerance != 0 ? 1e-9 : 0.05;
  if (std::fabs(c_cur - 1) < flat && std::fabs(c_new - 1) < flat) {
    if (!(cw > nw)) return 0;
    // With better quality given, the new length may be somewhat worse. A present length of 1.5
    // against a new 1.5 gives 0.5 > 0.4 and swaps; against a new 1.7 it gives 0.5 < 0.56, and only
    // a poor present quality still forces the swap.
    swap = dev_cur > 0.8 * dev_new || cw > params->quality_threshold;
  } else {
    double g_cur = 0, g_new = 0;
    if (const int status = chordal_gap(r, B, C, &g_cur); status != 0) return status;
    if (const int status = chordal_gap(r, A, D, &g_new); status != 0) return status;
    // The gaps are squared distances, so the factor is squared too.
    const double f = params->chordal_factor * params->chordal_factor;
    bool decided = false;
    if (cw > nw * params->quality_factor_surface) {
      if (g_cur > f * g_new) swap = decided = true;
    } else if (g_cur < f * g_new) {
      return 0;
    }
    // A much smaller gap may be bought with some loss of quality, as long as the new pair stays
    // within the threshold. The gaps being squares, 4, 16 and 100 stand for 2, 4 and 10 times the
    // distance.
    if (!decided && nw <= params->quality_threshold &&
        ((g_cur > 4 * g_new && cw > 0.6 * nw) || (g_cur > 16 * g_new && cw > 0.3 * nw) ||
         (g_cur > 100 * g_new && cw > 0.12 * nw)))
      swap = decided = true;
    if (!decided) {
      // No clear gain in gap: two acceptable triangles are left alone, and otherwise the quality
      // has to improve more than fivefold.
      if (q_t < params->quality_threshold && q_w < params->quality_threshold) return 0;
      swap = cw > 5 * nw;
    }
  }
  if (!swap || pxr_fmc_swap_apply(r, t, k) != 0) return 0;
  pxr_fmc_opt_cache *cache = r->opt_cache;
  // After the swap, t has to be the triangle A, D, C and w the triangle A, B, D; the values just
  // computed go into the cache in that order. If pxr_fmc_swap_apply placed them differently, later
  // tests would read the wrong triangle's data.
  cache->qualities[t] = new1;
  cache->qualities[w] = new2;
  cache->normal_valid[t] = has_b;
  cache->normal_valid[w] = has_a;
  for (int i = 0; i < 3; ++i) {
    cache->normals[3 * t + i] = nb[i];
    cache->normals[3 * w + i] = na[i];
  }
  *swapped = 1;
  return 0;
}

int pxr_fmc_swap_pass_surface(pxr_fmc *r, const pxr_fmc_swap_params *params, int *vertex_marks,
                              int *triangle_marks, int *counter, int first, int *swaps) {
  *swaps = 0;
  if (const int status = pxr_fmc_build_neighbours(r); status != 0) return status;
  int status = 0;
  for (int sweep = 1; sweep <= 300; ++sweep) {
    // Changes are marked counter + 1 and the counter rises after the sweep, so the next sweep
    // finds them. With counter 1 a swap writes 2, and sweep 2 then takes marks from 2 up.
    const int from = sweep == 1 ? first : *counter;
    for (int i = 1; i <= r->triangle_count; ++i) {
      const pxr_fmc_triangle &t = r->triangles[i];
      if (t.v[0] == 0 || (t.flags & kFmcTriangleOutside) || triangle_marks[i] < from) continue;
      for (int k = 0; k < 3; ++k) {
        const int j = pxr_fmc_neighbour(r, i, k);
        if (j == 0) continue;
        int swapped = 0;
        status = pxr_fmc_swap_surface(r, i, k, params, &swapped);
        if (!swapped) continue;
        ++*swaps;
        triangle_marks[i] = triangle_marks[j] = *counter + 1;
        // Both triangles together cover the four vertices of the pair, which the smoothing will
        // then look at again.
        for (int v : r->triangles[i].v) vertex_marks[v] = *counter + 1;
        for (int v : r->triangles[j].v) vertex_marks[v] = *counter + 1;
      }
    }
    ++*counter;
  }
  return status;
}

int pxr_fmc_smooth(pxr_fmc *r, int *vertex_marks, int *triangle_marks, int *counter, int first, int *moved) {
  *moved = 0;
  pxr_fmc_stack *ball = pxr_fmc_stack_new(11);
  if (!ball) return QUORVANE_STATUS_NOMEM;
  int status = pxr_fmc_next_vertex_stamp(r);
  const int passes = r->max_size != 0 || r->chordal_tolerance != 0 ? 100 : 3;
  for (int pass = 1; pass <= passes && status == 0; ++pass) {
    const int from = pass == 1 ? first : *counter;
    double dmin = kInfinity;
    // Numbering puts the boundary vertices first; starting after them keeps the face's outline
    // fixed.
    for (int x = r->boundary_vertex_count + 1; x <= r->vertex_count && status == 0; ++x) {
      const unsigned char f = r->vertices[x].flags;
      // Inserted but not given: given vertices must stay where they are.
      if ((f & (kFmcVertexInserted | kFmcVertexGiven)) != kFmcVertexInserted || vertex_marks[x] < from) continue;
      pxr_fmc_size sx;
      if ((status = pxr_fmc_vertex_ball(r, x, ball)) != 0 || (status = pxr_fmc_vertex_size(r, x, &sx)) != 0 ||
          (status = pxr_fmc_next_vertex_stamp(r)) != 0)
        break;
      const int stamp = r->vertex_stamp;
      const double *px = pxr_fmc_uv(r, x);
      double sum[2] = {0, 0};
      int count = 0;
      for (int i = 0; i < ball->count && status == 0; ++i)
        for (int y : r->triangles[ball->items[i]].v) {
          // An inner neighbour belongs to two triangles of the ball; the stamp makes it count
          // once.
          if (y == x || r->vertex_stamps[y] == stamp) continue;
          r->vertex_stamps[y] = stamp;
          pxr_fmc_size sy;
          if ((status = pxr_fmc_vertex_size(r, y, &sy)) != 0) break;
          double length = 0;
          pxr_fmc_edge_length(r, xyz_of(r, x), &sx, xyz_of(r, y), &sy, &length);
          const double g = length > 0 ? 1 / length : 1;
          const double *py = pxr_fmc_uv(r, y);
          // Each neighbour proposes the place on its line to x where the edge would have length 1.
          // At length 2, g is 0.5 and the proposal lies halfway; at length 0 it is the present
          // place.
          sum[0] += py[0] + g * (px[0] - py[0]);
          sum[1] += py[1] + g * (px[1] - py[1]);
          ++count;
          dmin = std::min(dmin, (px[0] - py[0]) * (px[0] - py[0]) + (px[1] - py[1]) * (px[1] - py[1]));
        }
      if (status != 0 || count == 0) continue;
      // Only 0.4 of the way to the mean of the proposals, which damps the movement when neighbours
      // move in turn.
      const double p[2] = {px[0] + 0.4 * (sum[0] / count - px[0]), px[1] + 0.4 * (sum[1] / count - px[1])};
      const double step2 = (p[0] - px[0]) * (p[0] - px[0]) + (p[1] - px[1]) * (p[1] - px[1]);
      // Both sides are squares, so 1e-4 means one hundredth of the distance: with dmin 1, a step
      // shorter than 0.01 is dropped.
      if (1e-4 * dmin > step2) continue;
      int ok = 0;
      // The ball is checked with x at its new place before anything is moved, so a refused step
      // leaves the vertex untouched.
      if ((status = pxr_fmc_ball_valid(r, x, p, ball, &ok)) != 0 || !ok) continue;
      if ((status = pxr_fmc_move_vertex(r, x, p)) != 0) break;
      ++*moved;
      for (int i = 0; i < ball->count; ++i) {
        const int t = ball->items[i];
        triangle_marks[t] = *counter + 1;
        // The triangles around x have changed shape, so their cached quality and normal are
        // cleared and computed again on next use.
        r->opt_cache->qualities[t] = 0;
        r->opt_cache->normal_valid[t] = 0;
        for (int y : r->triangles[t].v) vertex_marks[y] = *counter + 1;
      }
    }
    ++*counter;
  }
  pxr_fmc_stack_free(ball);
  return status;
}

int pxr_fmc_optimise(pxr_fmc *r) {
  if (!r || !r->surface || !r->size) return -1;
  if (r->flags & kFmcChains) return 0;
  if (pxr_fmc_ensure_surface_point(r) != 0) return QUORVANE_STATUS_NOMEM;
  // Clearing the flag forces a rebuild; with it set, pxr_fmc_build_neighbours would return at once
  // and keep the present links.
  r->flags &= static_cast<unsigned char>(~kFmcNeighboursValid);
  if (const int status = pxr_fmc_build_neighbours(r); status != 0) return status;
  pxr_fmc_swap_params params{};
  params.quality_threshold = 3 + r->anisotropic_ratio;
  params.quality_factor_surface = 1.001;
  params.chordal_factor = 1.001;
  params.minimum_area = 1e-8;
  params.quality = pxr_fmc_quality_surface;
  int *vertex_marks = qv::alloc_array<int>(r->vertex_capacity + 1LL);
  int *triangle_marks = qv::alloc_array<int>(r->triangle_capacity + 1LL);
  int status = vertex_marks && triangle_marks ? pxr_fmc_opt_cache_new(r) : QUORVANE_STATUS_NOMEM;
  if (status == 0) {
    // The marks equal the first threshold of 1, so the first sweep takes up everything.
    std::fill(vertex_marks, vertex_marks + r->vertex_count + 1, 1);
    std::fill(triangle_marks, triangle_marks + r->triangle_count + 1, 1);
    int counter = 1, swaps = 0, moved = 0;
    status = pxr_fmc_swap_pass_surface(r, &params, vertex_marks, triangle_marks, &counter, 1, &swaps);
    if (status == 0) status = pxr_fmc_smooth(r, vertex_marks, triangle_marks, &counter, 1, &moved);
    ++counter;
    if (status == 0 && (swaps != 0 || moved != 0)) {
      const int first = counter - 3;
      status = pxr_fmc_swap_pass_surface(r, &params, vertex_marks, triangle_marks, &counter, first, &swaps);
      if (status == 0) status = pxr_fmc_smooth(r, vertex_marks, triangle_marks, &counter, first, &moved);
    }
  }
  // Reached after success and failure alike, so the cache and the marks do not outlive the call.
  pxr_fmc_free_opt_cache(r);
  quorvane_free(vertex_marks);
  quorvane_free(triangle_marks);
  return status;
}
