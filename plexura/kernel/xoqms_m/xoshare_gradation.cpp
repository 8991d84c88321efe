// Size gradation over the edge graph of the work structure's edge stack:
// sizes are lowered (or, beside a locked point, raised) until the size
// ratio along every edge grows no faster than the gradation per unit of
// length measured in the size field.

#include <algorithm>
#include <cmath>

#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xow.h"

namespace {

constexpr char kUnit[] = "xoshare";
constexpr int kPasses = 500;

// Owns two work arrays and frees them on every way out of a function. Copying is deleted because
// two owners would free the same blocks twice. The quoted names are the ones reported when an
// allocation fails.
struct Scratch {
  double *excess = nullptr;  // "tlogshock"
  double *factor = nullptr;  // "teta"
  Scratch() = default;
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  ~Scratch() {
    quorvane_free(excess);
    quorvane_free(factor);
  }
};

// Stores the array through the reference, so the owning Scratch has it at once. A failure is
// recorded as status 2 and returned as false; callers only need to leave.
bool allocate(xow *w, double *&a, long long n, const char *name) {
  a = qv::alloc_array<double>(n);
  if (!a) xo_raise_error(w, kUnit, __LINE__, 2, "malloc failed: %s[%lld]\n", name, n);
  return a != nullptr;
}

void gradation_parameters(const xow *w, double *volume, int *prioritize) {
  *volume = w->xo2d.gradation;
  *prioritize = 0;
  // The hook may replace both defaults. gradate uses the volume value only with extra nodes and
  // the priority only in the surface form.
  if (w->up.gradation_parameters) w->up.gradation_parameters(w, volume, prioritize);
}

// The common body; `extra` null is the surface form.
void gradate(xow *w, double *h, const xo_extra_nodes *extra, std::int32_t *F, int n, const double *L,
             double *largest) {
  // The raised value is written back to w, so it outlasts this call and is also what gradate_print
  // shows.
  if (w->xo2d.gradation < 1.01) w->xo2d.gradation = 1.01;
  const double working = w->xo2d.gradation;
  const int verb = w->xo2d.verb;
  if (verb >= 20) xo_send(w, "gradate_generic: gradation %g\n", working);
  // Here gradation_iterations is only an on/off switch; the number of sweeps is bounded by
  // kPasses.
  if (w->xos.gradation_iterations == 0 || n < 0) return;
  double volume = 0;
  int prioritize = 0;
  gradation_parameters(w, &volume, &prioritize);
  const double g = extra ? volume : working;
  // Written as a negated test so that a NaN is caught too. Past this point the logarithm of g is
  // positive and finite.
  if (!(g > 1) || !std::isfinite(g)) return;  // no gradation to reach
  // goal is the allowed growth of log size per unit of length. smallest limits one sweep: no size
  // is divided by more than g at a time.
  const double goal = std::log(g), smallest = 1 / g;
  if (!extra && verb >= 30) {
    gradate_print(w, L, n);
    // Tests the shared record, so an error already standing in w before the print also ends the
    // work here.
    if (w->error.status) return;
    xo_send(w, "\n##### gradate_generic: modify the size map to improve the gradation\n\n");
  }
  const int m = extra ? extra->count : 0;
  // Nodes share one numbering: 1..n are mesh points and n + 1..n + m the extra nodes. With n =
  // 100, node 101 is nodes[0]. Slot 0 of the work arrays stays unused.
  const long long points = static_cast<long long>(n) + m;
  Scratch s;
  if (!allocate(w, s.excess, points + 1, "tlogshock") || !allocate(w, s.factor, points + 1, "teta")) return;

  // The size of node i: a point of the mesh or an extra node's curve size,
  // null when the extra node names no size.
  auto size_of = [&](long long i) -> double * {
    if (i <= n) return &h[i];
    const xo_extra_node &x = extra->nodes[i - n - 1];
    if (x.curve < 0 || x.curve >= extra->ncurves || x.position < 0 || x.position >= extra->curve_npoints[x.curve])
      return nullptr;
    return &extra->curve_sizes[x.curve][x.position];
  };
  // Extra nodes, and all nodes when F is null, count as unlocked.
  auto flag_of = [&](long long i) { return F && i <= n ? F[i] : 0; };
  const xos_glo_block &stack = w->xos_glo;
  double change = 0;
  int pass = 1;
  bool early = false;
  for (; pass <= kPasses; ++pass) {
    // factor is not cleared along with excess; a stale factor goes unused because the update below
    // first asks for an excess above the goal.
    std::fill(s.excess, s.excess + points + 1, 0.0);
    double cur = 0;
    for (int e = 1; e <= stack.nedge; ++e) {
      // Edges count from 1, and the two ends of edge e sit at 3e + 1 and 3e + 2.
      const long long a = stack.edge_stack[3 * e + 1], b = stack.edge_stack[3 * e + 2];
      if (a < 1 || b < 1 || a > points || b > points) continue;
      double *ha = size_of(a), *hb = size_of(b);
      if (!ha || !hb || !(*ha > 0) || !(*hb > 0)) continue;
      const bool a_small = *ha <= *hb;
      const long long sn = a_small ? a : b, ln = a_small ? b : a;
      const double hs = a_small ? *ha : *hb, hl = a_small ? *hb : *ha;
      const double r = hl / hs;
      // For nearly equal sizes the length formula below tends to 0 / 0, and such an edge needs no
      // change anyway.
      if (r < 1.000001) continue;
      const double lr = std::log(r);
      if (!(lr > 0) || !(L[e] > 0)) continue;
      // Length of the edge measured in a size field that varies geometrically between its ends.
      // Sizes 1 and 2 with L = 2 give 2 * 1 / (2 * 0.693) = 1.443, hence wx = 0.693 / 1.443 =
      // 0.480.
      const double mlen = L[e] * (r - 1) / (hl * lr);
      if (!(mlen > 0)) continue;
      const double wx = lr / mlen;
      if (!(wx > goal)) continue;
      const double q = hs / hl;
      // Both forms equal q * g^mlen, the factor that brings the larger size down to hs * g^mlen.
      // In the second the base is below 1, so a long edge cannot overflow. With g = 1.5 the
      // example gives 0.897 and size 2 becomes 1.795.
      const double t = mlen <= 1 ? q * std::pow(g, mlen) : std::pow(g / std::exp(wx), mlen);
      if (flag_of(ln) == 0) {
        // A node on several edges takes its factor from the steepest one alone.
        if (wx > s.excess[ln]) {
          s.excess[ln] = wx;
          // The q bound keeps the larger size from dropping below the smaller one.
          s.factor[ln] = std::max({smallest, q, t});
          cur = std::max(cur, wx);
        }
      } else if ((extra || !prioritize) && flag_of(sn) != 1 && wx > s.excess[sn]) {
        // The larger end is flagged, so the smaller one is raised instead, unless its own flag is
        // 1. Flag 2 then stops later edges from lowering it again but still lets it be raised; the
        // caller sees these marks in F.
        s.excess[sn] = wx;
        if (F && sn <= n) F[sn] = 2;
        s.factor[sn] = 1 / std::max({smallest, q, t});
        cur = std::max(cur, wx);
      }
    }
    if (verb >= 20 && cur != 0) xo_send(w, "%d | goal %g = exp(%g) | current = exp(%g)\n", pass, g, goal, cur);
    // cur counts only edges that some end could correct, so an edge locked at both ends does not
    // keep the loop running. With nothing to correct cur is 0 and the loop ends.
    if (cur - goal < 0.001) {
      early = true;
      break;
    }
    // Sizes change only after the whole sweep, so every edge of a pass is measured against the
    // same sizes.
    for (long long i = 1; i <= points; ++i) {
      if (!(s.excess[i] > goal)) continue;
      double *x = size_of(i);
      if (!x) continue;
      *x *= s.factor[i];
      // Records the largest relative change made in a single pass, not the total over all passes.
      if (extra) change = std::max(change, std::fabs(s.factor[i] - 1));
    }
  }
  if (verb >= 20)
    xo_send(w, "Goal %g = exp(%g) | End of loop after %d iterations\n", g, goal, early ? pass - 1 : kPasses);
  if (largest) *largest = change;
}

}  // namespace

void gradate_generic(xow *w, double *h, std::int32_t *F, int n, const double *L) {
  gradate(w, h, nullptr, F, n, L, nullptr);
}

void gradate_generic_ext(xow *w, double *h, const xo_extra_nodes *extra, std::int32_t *F, int n, const double *L,
                         double *largest_change) {
  static const xo_extra_nodes kNone{};
  // Set before the work starts, because gradate can return early without touching it.
  if (largest_change) *largest_change = 0;
  // A null extra would select the surface form, so an empty set stands in and keeps the volume
  // gradation.
  gradate(w, h, extra ? extra : &kNone, F, n, L, largest_change);
}

// Takes the ratio of the longest to the shortest edge at each point as its gradation and prints a
// histogram of it. No size is changed. L is indexed by edge from 1, like the edge stack.
void gradate_print(xow *w, const double *L, int n) {
  const xos_glo_block &stack = w->xos_glo;
  const double g = w->xo2d.gradation;
  xo_send(w, "\n##### gradate_print: print the intrinsic gradation of the input mesh\n");
  xo_send(w, "number of points   %d\n", n);
  xo_send(w, "number of edges    %d\n", stack.nedge);
  xo_send(w, "required gradation %g\n", g);
  if (n <= 0 || w->xos.gradation_iterations == 0) return;
  Scratch s;
  // The two arrays of Scratch are reused under other names, so they are still freed on return.
  double *&tmin = s.excess, *&tmax = s.factor;
  if (!allocate(w, tmin, n + 1LL, "tmin") || !allocate(w, tmax, n + 1LL, "tmax")) return;
  std::fill(tmin, tmin + n + 1, 1e38);
  std::fill(tmax, tmax + n + 1, -1e38);
  for (int e = 1; e <= stack.nedge; ++e) {
    for (int k = 1; k <= 2; ++k) {
      const int v = stack.edge_stack[3 * e + k];
      if (v < 1 || v > n) continue;
      tmin[v] = std::min(tmin[v], L[e]);
      tmax[v] = std::max(tmax[v], L[e]);
    }
  }
  int classes[11] = {}, above = 0, worst_point = 0;
  double worst = 1e38;
  for (int i = 1; i <= n; ++i) {
    // The starting value is still there, so no edge touched this point.
    if (tmin[i] == 1e38) {
      xo_send(w, "warning: unused point %d\n", i);
      continue;
    }
    if (tmin[i] <= 0) {
      xo_send(w, "warning: wrong size %d %g\n", i, tmin[i]);
      continue;
    }
    const double ratio = tmin[i] / tmax[i];
    // Classes are tenths of the inverse gradation, and the last takes whatever is left. Edges of 2
    // and 8 give ratio 0.25, gradation 4 and class 3.
    int j = 1;
    while (j < 10 && !(ratio <= j * 0.1)) ++j;
    ++classes[j];
    if (ratio < 1 / g) ++above;
    if (ratio < worst) worst = ratio, worst_point = i;
  }
  xo_send(w, "number of points where gradation > required gradation: %d\n", above);
  xo_send(w, "maximum gradation %g at point %d\n", worst > 0 ? 1 / worst : 0.0, worst_point);
  for (int j = 1; j <= 10; ++j) {
    xo_send(w, "\n");
    // Divided by all n points, so the shares add up to less than 1 when points were skipped above.
    const double share = static_cast<double>(classes[j]) / n;
    xo_send(w, "%3.1f < 1/grad <= %3.1f | grad >= %6.3f | %8d %5.3f ", (j - 1) * 0.1, j * 0.1, 1 / (j * 0.1),
            classes[j], share);
    // One star for each two percent, rounded: 13 of 100 points give 7 stars.
    const int stars = static_cast<int>(50.0 * classes[j] / n + 0.5);
    for (int k = 0; k < stars; ++k) xo_send(w, "*");
  }
  xo_send(w, "\n");
}
