// Face mesher core: diagonal swaps of two neighbouring triangles in the
// parameter plane, the quality pre-pass and the perturbation pass.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "plexura/kernel/fmc/pxr_fmc.h"
#include "quorvane/status.h"

int pxr_fmc_swap_uv(pxr_fmc *r, int t, int k, const pxr_fmc_swap_params *params, int *swapped) {
  *swapped = 0;
  pxr_fmc_triangle &T = r->triangles[t];
  // Only a free side may be swapped away; with any other code the edge stays.
  if (T.side[k] != kFmcSideFree) return 0;
  const int w = pxr_fmc_neighbour(r, t, k);
  pxr_fmc_triangle &V = r->triangles[w];
  int j = 0;
  while (j < 3 && pxr_fmc_neighbour(r, w, j) != t) ++j;
  if (j == 3) return 0;  // stale neighbours: leave it
  const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
  const int A = T.v[k], B = T.v[k1], C = T.v[k2], D = V.v[j];
  const double *a = pxr_fmc_uv(r, A), *b = pxr_fmc_uv(r, B), *c = pxr_fmc_uv(r, C), *d = pxr_fmc_uv(r, D);
  // O and Q are the present triangles on either side of B-C, N and P the two that diagonal A-D
  // would give.
  const double O = pxr_fmc_half_area(a, b, c);
  const double Q = pxr_fmc_half_area(b, d, c);
  const double N = pxr_fmc_half_area(a, d, c);
  const double P = pxr_fmc_half_area(a, b, d);
  // A new area under the minimum is refused only if it makes the smallest area worse. Present
  // areas 0.5 and 0.5 against -0.1 and 1.1 are refused, which keeps a non-convex pair from folding
  // over; a present area of 0 may still give way to a tiny positive one.
  if ((params->minimum_area > N || params->minimum_area > P) && std::min(O, Q) > std::min(N, P)) return 0;
  if (params->quality_factor_plane != 0) {
    void *data = params->quality_data;
    const double worse_new = std::max(params->quality(a, d, c, data, N), params->quality(a, b, d, data, P));
    const double worse_now = std::max(params->quality(a, b, c, data, O), params->quality(b, d, c, data, Q));
    // Larger means worse, and the factor demands a real gain: with 1.001 and a present value of
    // 10, 9.995 is refused (10.005) and 9.98 accepted (9.99). Without that margin, rounding could
    // swap a pair back and forth.
    if (worse_new * params->quality_factor_plane > worse_now) return 0;
  }
  if (pxr_fmc_swap_apply(r, t, k) != 0) return 0;
  *swapped = 1;
  return 0;
}

// Purely topological: areas and side codes are not tested, so the caller must have done that.
// Returns -1 with nothing changed if there is no neighbour or it does not point back to t.
int pxr_fmc_swap_apply(pxr_fmc *r, int t, int k) {
  pxr_fmc_triangle &T = r->triangles[t];
  const int w = pxr_fmc_neighbour(r, t, k);
  if (w == 0) return -1;
  pxr_fmc_triangle &V = r->triangles[w];
  int j = 0;
  while (j < 3 && pxr_fmc_neighbour(r, w, j) != t) ++j;
  if (j == 3) return -1;
  const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
  const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
  const int A = T.v[k], B = T.v[k1], C = T.v[k2], D = V.v[j];
  // In v = (D, C, B) from j: side j1 is B-D, side j2 is D-C.
  const int out_dc = pxr_fmc_neighbour(r, w, j2), out_bd = pxr_fmc_neighbour(r, w, j1);
  // The outer neighbours and side codes are all read before T and V are overwritten.
  const int out_ca = pxr_fmc_neighbour(r, t, k1), out_ab = pxr_fmc_neighbour(r, t, k2);
  const unsigned char f_dc = V.side[j2], f_bd = V.side[j1], f_ca = T.side[k1], f_ab = T.side[k2];
  // Side i lies opposite corner i. In (A, D, C) the sides are D-C, C-A and the new A-D; in (A, B,
  // D) they are B-D, D-A and A-B.
  T = pxr_fmc_triangle{{A, D, C}, {f_dc, f_ca, kFmcSideFree}, T.flags};
  V = pxr_fmc_triangle{{A, B, D}, {f_bd, kFmcSideFree, f_ab}, V.flags};
  int *nt = &pxr_fmc_neighbour(r, t, 0);
  int *nv = &pxr_fmc_neighbour(r, w, 0);
  nt[0] = out_dc, nt[1] = out_ca, nt[2] = w;
  nv[0] = out_bd, nv[1] = t, nv[2] = out_ab;
  // Only D-C and A-B change owner, so only the triangles beyond these two need their back
  // reference corrected.
  if (out_dc != 0)
    for (int i = 0; i < 3; ++i)
      if (pxr_fmc_neighbour(r, out_dc, i) == w) pxr_fmc_neighbour(r, out_dc, i) = t;
  if (out_ab != 0)
    for (int i = 0; i < 3; ++i)
      if (pxr_fmc_neighbour(r, out_ab, i) == t) pxr_fmc_neighbour(r, out_ab, i) = w;
  // B is no longer a corner of t, nor C of w. pxr_fmc_edge_triangle starts from this field, so it
  // must name a triangle that holds the vertex.
  r->vertices[A].triangle = t;
  r->vertices[C].triangle = t;
  r->vertices[D].triangle = t;
  r->vertices[B].triangle = w;
  pxr_fmc_circle_reset(r, t);
  pxr_fmc_circle_reset(r, w);
  return 0;
}

// Perimeter times longest side over area, so it does not depend on scale and grows as the triangle
// gets flatter. Legs of 1 with an area of 0.5 give 3.414 * 1.414 / 0.5, about 9.66.
double pxr_fmc_quality_uv(const double *p1, const double *p2, const double *p3, void *, double area) {
  if (area == 0) return std::numeric_limits<double>::infinity();
  const double l1 = std::hypot(p2[0] - p3[0], p2[1] - p3[1]);
  const double l2 = std::hypot(p3[0] - p1[0], p3[1] - p1[1]);
  const double l3 = std::hypot(p1[0] - p2[0], p1[1] - p2[1]);
  return (l1 + l2 + l3) * std::max({l1, l2, l3}) / area;
}

namespace {

// Sweeps of the kernel over the stamped triangles until one sweep swaps
// nothing or max_sweeps have run; a triangle none of whose sides swapped
// drops out. report: the last sweeps' counts go to the message callback.
int swap_sweeps(pxr_fmc *r, const pxr_fmc_swap_params &params, bool outside_too, int max_sweeps, bool report,
                int *sweeps) {
  *sweeps = 0;
  if (pxr_fmc_next_triangle_stamp(r) != 0) return QUORVANE_STATUS_NOMEM;
  if (const int status = pxr_fmc_build_neighbours(r); status != 0) return status;
  if (pxr_fmc_next_triangle_stamp(r) != 0) return QUORVANE_STATUS_NOMEM;
  const unsigned s = static_cast<unsigned>(r->triangle_stamp);
  // A stamp equal to s means still to be examined.
  for (int t = 1; t <= r->triangle_count; ++t) r->triangle_stamps[t] = s;
  for (int n = 1;; ++n) {
    int swaps = 0;
    for (int i = 1; i <= r->triangle_count; ++i) {
      const pxr_fmc_triangle &tri = r->triangles[i];
      if (tri.v[0] == 0 || r->triangle_stamps[i] != s) continue;
      if (!outside_too && (tri.flags & kFmcTriangleOutside)) continue;
      bool any = false;
      for (int k = 0; k < 3; ++k) {
        // Read afresh for each side, because a swap at an earlier k has changed the corners and
        // neighbours of i.
        const int n_k = pxr_fmc_neighbour(r, i, k);
        if (n_k == 0) continue;
        int swapped = 0;
        pxr_fmc_swap_uv(r, i, k, &params, &swapped);
        if (swapped) {
          // The neighbour may have dropped out earlier; its shape is new, so it is examined again,
          // in this sweep if its number is higher than i.
          r->triangle_stamps[i] = r->triangle_stamps[n_k] = s;
          ++swaps;
          any = true;
        }
      }
      if (!any) r->triangle_stamps[i] = 0;
    }
    *sweeps = n;
    // With 500 sweeps allowed, these are sweeps 496 to 500.
    if (report && n > max_sweeps - 5) {
      char line[64];
      std::snprintf(line, sizeof line, "opt %i : %i \n", n, swaps);
      pxr_fmc_message(r, 0, line);
    }
    // Reaching the limit is not an error; the caller sees only the number of sweeps.
    if (swaps == 0 || n >= max_sweeps) return 0;
  }
}

}  // namespace

int pxr_fmc_swap_prepass_counted(pxr_fmc *r, int *sweeps) {
  pxr_fmc_swap_params params{};
  params.minimum_area = 1e-8;
  params.quality = pxr_fmc_quality_uv;
  params.quality_factor_plane = 1.001;
  return swap_sweeps(r, params, false, 500, true, sweeps);
}

int pxr_fmc_swap_pass_uv_counted(pxr_fmc *r, int *sweeps) {
  pxr_fmc_swap_params params{};
  // The quality factor stays 0, so the area test alone decides. A convex pair can then swap back
  // again, and the limit of 71 sweeps is what ensures an end.
  params.minimum_area = 1e-12;
  params.quality = pxr_fmc_quality_uv;
  return swap_sweeps(r, params, true, 71, false, sweeps);
}

int pxr_fmc_swap_prepass(pxr_fmc *r) {
  int sweeps = 0;
  return pxr_fmc_swap_prepass_counted(r, &sweeps);
}

int pxr_fmc_swap_pass_uv(pxr_fmc *r) {
  int sweeps = 0;
  return pxr_fmc_swap_pass_uv_counted(r, &sweeps);
}
