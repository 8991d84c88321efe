// The decimation tool's gap histograms: how far the facets round each
// vertex normal, and the ridge edges round each ridge line's tangent,
// stray from them, printed after the normal stage and at the end of a run.

#include <algorithm>

#include "common/support/qv_memory.h"
#include "plexura/pondrake_m/pdk_internal.h"
#include "plexura/pondrake_m/pondrake.h"

namespace {

// Sorts gaps into eleven classes by nearest tenth and logs their minimum, average and share per
// class. The vertex histogram reads the gaps stored in m->gy, which it can first have recomputed,
// while the ridge histogram gathers the worst gap per vertex in a temporary array. Both feed a
// gap_classes and then print it. pdk_clamp_gaps changes the stored gaps, so a later vertex
// histogram shows the clamped values unless it recomputes. The mark below lies under -1, so
// entries the recomputation does not reach stay out of the count.
constexpr double kUnreached = static_cast<double>(-1.1f);  // as stored in single precision

// Gap classes: the nearest tenth, 0 to 10; negative values in class 0.
int gap_class(double g) { return g >= 0 ? std::min(10, static_cast<int>(10 * g + 0.5)) : 0; }

// Tallies one histogram. The worst value starts at 1 and only a smaller one replaces it, so when
// every gap is 1 the index stays 0, and among equal minima the first index is kept.
struct gap_classes {
  int counts[11] = {};
  int counted = 0, worst_index = 0;
  double sum = 0, worst = 1;

  void add(double g, int index) {
    ++counts[gap_class(g)];
    ++counted;
    sum += g;
    if (g < worst) {
      worst = g;
      worst_index = index;
    }
  }

  void print(const pondrake_work *w, const char *name) const {
    pdk_log(w, "     %s min     --> %lf  %d\n", name, worst, worst_index);
    pdk_log(w, "     %s average --> %lf\n", name, counted > 0 ? sum / counted : 0.0);
    for (int i = 1; i <= 10; ++i) {
      pdk_log(w, "    %4.1f <= G < %4.1f --> %10d    %6.3f   ", (i - 1) / 10.0, i / 10.0, counts[i - 1],
              pdk_percent(counts[i - 1], counted));
      pdk_log_bar(w, counts[i - 1], counted);
    }
    pdk_log(w, "    %4.1f <= G        --> %10d    %6.3f   ", 1.0, counts[10], pdk_percent(counts[10], counted));
    pdk_log_bar(w, counts[10], counted);
  }
};

}  // namespace

void pdk_gap_histogram(pondrake_mesh *m, pondrake_work *w, int recompute) {
  const double start = pdk_now(w);
  // The recomputation does not depend on the verbosity: a silent run still refreshes the stored
  // gaps.
  if (recompute == 1 && m->gy) {
    for (int i = 1; i <= m->ngy; ++i) m->gy[i].gap = kUnreached;
    pdk_sector_gaps(m);
  }
  if (w->verb > 0.5 && m->gy) {
    pdk_log(w, "   ***** gap histogram *****\n");
    gap_classes classes;
    for (int i = 1; i <= m->ngy; ++i) {
      const double g = m->gy[i].gap;
      if (g < -1) continue;
      // Gaps from -1 up to 0 are warned about at higher verbosity but still counted, in class 0.
      if (g < 0 && w->verb > 1.2) pdk_log(w, "            warning --> gap (%d) = %lf\n", i, g);
      classes.add(g, i);
    }
    classes.print(w, "gap");
  }
  m->t_geometry += pdk_now(w) - start;
}

void pdk_ridge_gap_histogram(pondrake_mesh *m, pondrake_work *w) {
  if (m->nridge == 0 || !(w->verb > 0.5)) return;
  const double start = pdk_now(w);
  pdk_log(w, "   ***** ridge gap histogram *****\n");
  const long bytes = static_cast<long>((m->nv + 1LL) * static_cast<long long>(sizeof(double)));
  auto *value = qv::alloc_array<double>(m->nv + 1LL);
  if (!value) {
    pdk_log(w, "     warning --> not enough memory for RidgeGapHistogram (%ld bytes)\n", bytes);
    return;
  }
  pdk_log(w, "       %ld bytes allocated for RidgeGapHistogram \n", bytes);
  // Vertices are indexed from 1, hence the extra entry. Starting at 1 lets the minima below only
  // lower a value, and a vertex that no ridge edge touches keeps 1.
  std::fill(value, value + m->nv + 1, 1.0);
  for (int s = 1; s <= m->ns; ++s) {
    const pdk_simplex &x = m->sx[s];
    if (x.state == 0) continue;
    for (int k = 0; k < 3; ++k) {
      if (x.etag[k] == 0) continue;
      double tp[3], tr[3], cp = 1, cr = 1;
      pdk_ridge_tangents(m, w, s, k, tp, tr, &cp, &cr);
      double &a = value[x.v[m->next3[k + 1]]], &b = value[x.v[m->next3[k + 2]]];
      // Where several ridge edges meet at a vertex the smallest gap wins, so meeting the same edge
      // twice changes nothing.
      a = std::min(a, cp);
      b = std::min(b, cr);
    }
  }
  gap_classes classes;
  for (int v = 1; v <= m->nv; ++v) {
    if (m->vx[v].type == 0) continue;
    const double g = value[v];
    if (g < 0 && w->verb > 1.2) pdk_log(w, "            warning --> ridge gap (%d) = %lf\n", v, g);
    classes.add(g, v);
  }
  classes.print(w, "ridge gap");
  quorvane_free(value);
  m->t_geometry += pdk_now(w) - start;
}

void pdk_clamp_gaps(pondrake_mesh *m, pondrake_work *w) {
  const double start = pdk_now(w);
  // With cos_geom at 0.9, a gap of 1 becomes 0.9 and one of 0.5 stays; negative marks are kept
  // too.
  for (int i = 1; i <= m->ngy; ++i) m->gy[i].gap = std::min(m->gy[i].gap, w->cos_geom);
  m->t_geometry += pdk_now(w) - start;
}
