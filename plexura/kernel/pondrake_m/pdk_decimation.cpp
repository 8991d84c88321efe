// The decimation tool's decimation and gap optimisation stages: levels of
// growing tolerance and widening normal cones, each swapping, removing and
// moving vertices through the operators.

#include <cmath>

#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

// Works through NDEV levels in which the swap tolerance grows by HDF and the cosine that caps the
// normal gaps falls by a fixed step. Each level first lowers the stored gaps to w->cos_geom, then
// calls the operators, which share the mesh and w->status. pdk_decimation also removes vertices,
// while pdk_gap_optimization swaps edges and relocates points through pdk_quality_optimization_1.
// Both leave the last level's cosine in w->cos_geom, so a stage that runs next starts from that
// value.
constexpr double kPi = 3.1415926536;

// The level angle in whole degrees, as logged.
int level_degrees(double cosine) { return static_cast<int>(std::acos(cosine) * 180 / kPi + 0.5); }

// Every normal cone widened to the level's cosine.
void clamp_gaps(pondrake_mesh *m, const pondrake_work *w) {
  const double start = pdk_now(w);
  for (int j = 1; j <= m->ngy && m->gy; ++j)
    if (m->gy[j].gap > w->cos_geom) m->gy[j].gap = w->cos_geom;
  m->t_geometry += pdk_now(w) - start;
}

}  // namespace

void pdk_decimation(pondrake_mesh *m, pondrake_work *w, xow *host) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< DECIMATION >>>>>>>>>>\n");
  // delta is the first level's distance from 1, taken off again at each level. From 0.985 with
  // NDEV 3 the cosines are 0.985, 0.970 and 0.955 and t is 0.5, 1.5 and 2.5 times HDF, while
  // budget stays at 3 times HDF.
  const double delta = 1 - w->cos_geom, budget = w->NDEV * w->HDF;
  double t = 0.5 * w->HDF;
  for (int k = 1; k <= w->NDEV && w->status == 0; ++k) {
    clamp_gaps(m, w);
    const int flips = pdk_swap_pass(m, w, host, t);
    int removed = 0;
    if (w->decim != 0)
      for (int i = 1; w->status == 0; ++i) {
        const int r = pdk_removal_pass(m, w, i, host, t);
        // Passes repeat, numbered from 1, until one removes nothing or sets a status.
        if (r == 0) break;
        removed += r;
      }
    const double start = pdk_now(w);
    int moved = 0;
    double mean = 0;
    if (w->optim != 0) {
      for (int c = 0; c < 3; ++c) {
        pdk_swap_pass(m, w, host, t);
        int n = 0;
        mean += pdk_move_points(m, w, &n, host, budget);
        moved += n;
      }
    } else {
      pdk_swap_pass(m, w, host, t);
    }
    m->t_optimization += pdk_now(w) - start;
    if (w->verb > 0.5)
      pdk_log(w, "     %2d -->   %8d flips   %8d removed   %8d moved (%lf)\n", level_degrees(w->cos_geom), flips,
              removed, moved / 3, mean / 3.0);
    w->cos_geom -= delta;
    t += w->HDF;
  }
  // The loop lowers the cosine once more after its last level; this restores the one that level
  // used, also when a status ended the loop early.
  w->cos_geom += delta;
  if (w->decim == 0 || w->status != 0) return;
  const int r0 = pdk_remove_low_valence_vertices(m, w, host);
  const int r3 = pdk_remove_3_vertices(m, w);
  if (w->verb > 0.5) pdk_log(w, "                               %8d removed\n", r3 + r0);
}

void pdk_quality_optimization_1(pondrake_mesh *m, pondrake_work *w, xow *host, double swap_tol, double move_tol) {
  const double start = pdk_now(w);
  if (w->verb > 0.3) pdk_log(w, "   ***** quality optimization 1 *****\n");
  for (int c = 0; c < 3; ++c) {
    const int n = pdk_swap_pass(m, w, host, swap_tol);
    const double r = pdk_relocate_points(m, w, host, move_tol);
    if (w->verb > 0.5) pdk_log(w, "     %7d edge swap -- %lf point relocation\n", n, r);
  }
  m->t_optimization += pdk_now(w) - start;
}

// A swap pass precedes each of the three moves and none follows the last. With optim 0 a single
// swap pass runs and the result is 0. The count returned and *moved_sum are sums over the rounds,
// not means.
int pdk_swap_relocate_cycles(pondrake_mesh *m, pondrake_work *w, double *moved_sum, xow *host, double swap_tol,
                             double move_tol) {
  const double start = pdk_now(w);
  pdk_swap_pass(m, w, host, swap_tol);
  int moved = 0;
  *moved_sum = 0;
  if (w->optim != 0)
    for (int c = 0; c < 3; ++c) {
      int n = 0;
      *moved_sum += pdk_move_points(m, w, &n, host, move_tol);
      moved += n;
      if (c < 2) pdk_swap_pass(m, w, host, swap_tol);
    }
  m->t_optimization += pdk_now(w) - start;
  return moved;
}

void pdk_gap_optimization(pondrake_mesh *m, pondrake_work *w, xow *host) {
  const double delta = 1 - w->cos_geom, budget = w->NDEV * w->HDF;
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< GAP OPTIMIZATION >>>>>>>>>>\n");
  double tol = 0.5 * w->HDF;
  for (int r = 1; r <= w->NDEV; ++r) {
    clamp_gaps(m, w);
    if (w->verb > 0.5) pdk_log(w, "     deviation --> %d\n", level_degrees(w->cos_geom));
    // The count logged here is of this pass alone; the call below swaps again before each of its
    // three relocations.
    const int n = pdk_swap_pass(m, w, host, tol);
    if (w->verb > 0.5) pdk_log(w, "     %7d edge swap\n", n);
    pdk_quality_optimization_1(m, w, host, tol, budget);
    w->cos_geom -= delta;
    tol += w->HDF;
  }
  w->cos_geom += delta;
}
