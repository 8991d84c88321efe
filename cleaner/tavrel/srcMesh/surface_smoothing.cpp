/*
 * Smooths a surface mesh by moving its free points in the parameter plane and re-evaluating them
 * on the surface. regv25 drives it: an area-weighted barycentric step proposes a trial, midpoints
 * between the current and trial positions refine it, and the worst 3D element quality mainly
 * decides what is kept. A negative quality in the plane rejects a configuration before the surface
 * is evaluated. Points 1 to nfix never move, and work arrays come from the shared work memory
 * under fixed names, released on each way out after allocation starts.
 */
#include "cleaner/tavrel/srcMesh/surface_smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/tables.h"
#include "cleaner/tavrel/srcMesh/transform.h"

namespace tavrel {

namespace {

// Divisor for quadrangle scores: a worst corner triangle of this quality gives the quadrangle 1,
// half of it gives 0.5.
constexpr double kRightIsosceles = 0.7174389352143009;

// A table four wide may also hold triangles, whose fourth entry is below 1.
bool is_quad(const word *row, word nw) { return nw == 4 && row[3] >= 1; }

double tri(const double *x, word a, word b, word c, word dimension) {
  double q = 0.0;
  pm_tri_quality(dimension, x + dimension * (a - 1), x + dimension * (b - 1), x + dimension * (c - 1), 2, q);
  return q;
}

// Half the length of the cross product of two edges, so it is never negative and says nothing
// about orientation.
double area(const double *x3, word a, word b, word c) {
  const double *p = x3 + 3 * (a - 1), *q = x3 + 3 * (b - 1), *r = x3 + 3 * (c - 1);
  double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
  double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return 0.5 * std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
}

// The surface points of the free points' parameters; false when it failed.
bool evaluate(pm_memory M, word handle, const double *x2, double *x3, word np, word nfix) {
  // No free points counts as success, without a call to the surface.
  if (np <= nfix) return true;
  word status = 0;
  pm_eval_surface_points(M, handle, np - nfix, x2 + 2 * nfix, x3 + 3 * nfix, status);
  return status == 0;
}

// Midpoint of configurations a and b into target; its worst 3D quality or -1.
double midpoint(pm_memory M, word handle, const double *a2, const double *b2, double *t2, double *t3,
                const word *elements, word nw, word ne, word np, word nfix) {
  if (nfix >= np) return 0.0;
  // Works entry by entry, so the target may be a2 or b2 itself, as regv25 uses it. Fixed points
  // are not written: the target must already hold them.
  for (word i = 2 * nfix; i < 2 * np; ++i) t2[i] = (a2[i] + b2[i]) * 0.5;
  double worst, best, mean;
  pm_mesh_quality_stats(t2, elements, nw, ne, nfix, 2, worst, best, mean);
  // On this exit t2 has already moved while t3 still holds the former surface points.
  if (worst < 0.0) return -1.0;
  if (!evaluate(M, handle, t2, t3, np, nfix)) return -1.0;
  pm_mesh_quality_stats(t3, elements, nw, ne, nfix, 3, worst, best, mean);
  return worst;
}

}  // namespace

double pm_element_quality(const double *x, const word *row, word nw, word dimension) {
  if (!is_quad(row, nw)) return tri(x, row[0], row[1], row[2], dimension);
  // The four triangles cut by both diagonals. One diagonal alone could miss a reflex corner; with
  // both, a non-convex quadrangle has a triangle turned against the others.
  double q = std::min({tri(x, row[0], row[1], row[2], dimension), tri(x, row[0], row[2], row[3], dimension),
                       tri(x, row[0], row[1], row[3], dimension), tri(x, row[1], row[2], row[3], dimension)});
  return q / kRightIsosceles;
}

void pm_mesh_quality_stats(const double *x, const word *elements, word nw, word ne, word nfix, word dimension,
                           double &worst, double &best, double &mean) {
  // These values stand when no element is counted: worst 1, best 0, mean 0.
  worst = 1.0;
  best = 0.0;
  mean = 0.0;
  if (ne < 1) return;
  double sum = 0.0;
  word count = 0;
  for (word e = 0; e < ne; ++e) {
    const word *row = elements + nw * e;
    if (row[0] <= 0 || pm_list_within_bound(row, nw, nfix) == 1) continue;
    double q = pm_element_quality(x, row, nw, dimension);
    // One negative element settles the result, so the scan stops; best and mean then cover only
    // the elements before it. Qualities 0.8, 0.5, -0.1, 0.9 give worst -0.1, best 0.8 and mean
    // 0.65.
    if (q < 0.0) {
      worst = q;
      break;
    }
    sum += q;
    ++count;
    best = std::max(best, q);
    worst = std::min(worst, q);
  }
  mean = count != 0 ? sum / static_cast<double>(count) : 0.0;
}

void pm_element_areas(const double *x3, const word *elements, word nw, word ne, double *weights) {
  for (word e = 0; e < ne; ++e) {
    const word *row = elements + nw * e;
    if (row[0] <= 0) weights[e] = 0.0;
    else if (is_quad(row, nw)) weights[e] = area(x3, row[0], row[1], row[2]) + area(x3, row[0], row[2], row[3]);
    else weights[e] = area(x3, row[0], row[1], row[2]);
  }
}

// Puts each free point at the weighted mean of the nodes of its elements, itself included. With
// equal weights, a point at 0 in triangles whose other nodes are at 1, 2 and at 2, 3 goes to (3 +
// 5) / 6 = 1.33. It reads only `in`, so element order has no bearing on the scheme, but `out` must
// be a separate array because it is cleared first.
void pm_barycentric_step(const double *in, double *out, const double *weights, bool weighted, const word *elements,
                         word nw, word ne, word dimension, word np, word nfix, double *sums) {
  // The bound is the size of s below; outside it `out` is left untouched.
  if (dimension < 1 || dimension > 10) return;
  std::fill(sums, sums + np, 0.0);
  std::fill(out, out + dimension * np, 0.0);
  for (word e = 0; e < ne; ++e) {
    const word *row = elements + nw * e;
    word n = 0;
    while (n < nw && row[n] > 0) ++n;
    if (n == 0) continue;
    double s[10] = {};
    for (word k = 0; k < n; ++k)
      for (word c = 0; c < dimension; ++c) s[c] += in[dimension * (row[k] - 1) + c];
    double w = weighted ? weights[e] : 1.0;
    for (word k = 0; k < n; ++k) {
      word p = row[k];
      if (p <= nfix) continue;
      for (word c = 0; c < dimension; ++c) out[dimension * (p - 1) + c] += w * s[c];
      // Each element contributed n nodes times w, so this is the total weight to divide by.
      sums[p - 1] += static_cast<double>(n) * w;
    }
  }
  for (word p = 1; p <= np; ++p) {
    double *o = out + dimension * (p - 1);
    const double *i = in + dimension * (p - 1);
    // Fixed points, and points with no weight, keep their position; the test also avoids a
    // division by zero.
    if (p <= nfix || sums[p - 1] == 0.0) std::copy(i, i + dimension, o);
    else
      for (word c = 0; c < dimension; ++c) o[c] /= sums[p - 1];
  }
}

void regv25(pm_memory M, double *x2, double *x3, const word *elements, word nw, word ne, word np, word nfix,
            word ninner, word nouter, double &qout) {
  double worst, best_seen, mean;
  if (nfix >= np) {
    pm_mesh_quality_stats(x3, elements, nw, ne, nfix, 3, qout, best_seen, mean);
    return;
  }
  constexpr std::string_view kNames[] = {":ZXV", ":ZXP", ":ZX2", ":ZX3", ":ZXS"};
  // Looks each name up before freeing it, so it also serves when only some of the arrays were
  // obtained.
  auto release = [&] {
    for (std::string_view name : kNames) {
      word type = 0, address = 0, length = 0, flag = 0;
      trouve(type, name, address, length, flag, M);
      if (address > 0) tuer(name, M);
    }
  };
  word addresses[5] = {};
  const word lengths[5] = {std::max<word>(1, ne), np, 2 * np, 3 * np, 5 * np};
  for (int k = 0; k < 5; ++k) {
    word unchanged = 0;
    readre(2, kNames[k], addresses[k], lengths[k], M, unchanged);
    if (addresses[k] <= 1) {
      release();
      pm_set_error_code(6);
      pm_error_exit();
      qout = -1.0;
      return;
    }
  }
  double *weights = reinterpret_cast<double *>(M.at(addresses[0]));
  double *sums = reinterpret_cast<double *>(M.at(addresses[1]));
  double *z2 = reinterpret_cast<double *>(M.at(addresses[2]));
  double *z3 = reinterpret_cast<double *>(M.at(addresses[3]));
  std::memcpy(z2, x2, static_cast<std::size_t>(2 * np) * sizeof(double));
  // The surface evaluation fills only the free points, so the fixed ones must be in z3 beforehand
  // for the quality measure.
  std::memcpy(z3, x3, static_cast<std::size_t>(3 * np) * sizeof(double));
  // The input kept: a midpoint refused in the plane leaves the current
  // parameters moved without their surface points.
  double *saved = reinterpret_cast<double *>(M.at(addresses[4]));
  std::memcpy(saved, x2, static_cast<std::size_t>(2 * np) * sizeof(double));
  std::memcpy(saved + 2 * np, x3, static_cast<std::size_t>(3 * np) * sizeof(double));
  word handle = pm_sticky_value(0);
  pm_mesh_quality_stats(x2, elements, nw, ne, nfix, 2, worst, best_seen, mean);
  // An input already folded in the plane is refused unchanged, with qout = -1.
  if (worst < 0.0) {
    pm_write_list(pm_system_value("IMPRIMANTE"), {"Probleme dans REGV25 : Q2D = ", worst});
    release();
    qout = -1.0;
    return;
  }
  double best = 0.0, mean0 = 0.0;
  pm_mesh_quality_stats(x3, elements, nw, ne, nfix, 3, best, best_seen, mean0);
  auto take_trial = [&] {
    std::memcpy(x2 + 2 * nfix, z2 + 2 * nfix, static_cast<std::size_t>(2 * (np - nfix)) * sizeof(double));
    std::memcpy(x3 + 3 * nfix, z3 + 3 * nfix, static_cast<std::size_t>(3 * (np - nfix)) * sizeof(double));
  };
  for (word outer = 0; outer < nouter; ++outer) {
    // Weights follow the current surface positions, so they are recomputed at each pass.
    pm_element_areas(x3, elements, nw, ne, weights);
    pm_barycentric_step(x2, z2, weights, true, elements, nw, ne, 2, np, nfix, sums);
    // The trial stays at -1, worse than any valid mesh, if it folds in the plane or the surface
    // evaluation fails.
    double trial = -1.0, tmean = 0.0;
    pm_mesh_quality_stats(z2, elements, nw, ne, nfix, 2, worst, best_seen, tmean);
    if (worst >= 0.0) {
      if (evaluate(M, handle, z2, z3, np, nfix)) pm_mesh_quality_stats(z3, elements, nw, ne, nfix, 3, trial, best_seen, tmean);
    }
    for (word inner = 0; inner < ninner; ++inner) {
      // Halves the gap between current and trial by replacing the worse of the two with the
      // midpoint; a tie replaces the trial. With best 0.4 and trial 0.2 the trial moves; if it
      // then scores 0.5, the current one moves next.
      if (trial > best) best = midpoint(M, handle, x2, z2, x2, x3, elements, nw, ne, np, nfix);
      else trial = midpoint(M, handle, x2, z2, z2, z3, elements, nw, ne, np, nfix);
    }
    if (trial > best) {
      best = trial;
      take_trial();
    } else if (best < 0.01 || trial == best) {
      if (tmean > mean0) take_trial();
    } else {
      // No gain over a usable mesh: further passes are skipped.
      break;
    }
  }
  // Last check in the plane: a folded result is dropped and the input restored, 2D and 3D together
  // so that they still match.
  pm_mesh_quality_stats(x2, elements, nw, ne, nfix, 2, worst, best_seen, mean);
  if (worst < 0.0) {
    std::memcpy(x2, saved, static_cast<std::size_t>(2 * np) * sizeof(double));
    std::memcpy(x3, saved + 2 * np, static_cast<std::size_t>(3 * np) * sizeof(double));
  }
  // qout is measured on the positions actually returned, restored or smoothed.
  pm_mesh_quality_stats(x3, elements, nw, ne, nfix, 3, qout, best_seen, mean);
  release();
}

}  // namespace tavrel
