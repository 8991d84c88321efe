// The decimation tool's gap histograms: how far the facets round each
// vertex normal, and the ridge edges round each ridge line's tangent,
// stray from them, printed after the normal stage and at the end of a run.

#include <algorithm>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

// Measures how far facets turn from their vertex normals, and ridge edges from ridge tangents, as
// cosines: 1 is no turn, 0 a right angle. The two histogram functions collect these values in
// gap_classes and print them. The rest works on the gaps stored in m->gy: pdk_clamp_gaps caps
// them, and pdk_gap_swap_passes swaps smooth edges whose ends have gaps of 0 or less. For each
// such edge pdk_gap_swap_criterion works out the normals and gaps after the swap, using
// other_normals for the facets that stay, and the pass stores them if the swap is accepted.
constexpr double kUnreached = static_cast<double>(-1.1f);  // as stored in single precision

// Gap classes: the nearest tenth, 0 to 10; negative values in class 0.
int gap_class(double g) { return g >= 0 ? std::min(10, static_cast<int>(10 * g + 0.5)) : 0; }

// worst starts at 1 and gives way only to a smaller value, so when every value is 1 the index
// printed is 0; among equal minima the first is kept.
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
  // The gaps are measured again even when nothing is printed, so later readers find fresh values
  // in m->gy.
  if (recompute == 1 && m->gy) {
    for (int i = 1; i <= m->ngy; ++i) m->gy[i].gap = kUnreached;
    pdk_sector_gaps(m);
  }
  if (w->verb > 0.5 && m->gy) {
    pdk_log(w, "   ***** gap histogram *****\n");
    gap_classes classes;
    for (int i = 1; i <= m->ngy; ++i) {
      const double g = m->gy[i].gap;
      // No cosine lies below -1, so this is a record still holding the mark set above, and it is
      // left out of the counts.
      if (g < -1) continue;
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
  // Vertices count from 1, hence the extra slot: 999 vertices take 8000 bytes. Without memory the
  // histogram is skipped with a warning, and the run goes on.
  auto *value = qv::alloc_array<double>(m->nv + 1LL);
  if (!value) {
    pdk_log(w, "     warning --> not enough memory for RidgeGapHistogram (%ld bytes)\n", bytes);
    return;
  }
  pdk_log(w, "       %ld bytes allocated for RidgeGapHistogram \n", bytes);
  std::fill(value, value + m->nv + 1, 1.0);
  for (int s = 1; s <= m->ns; ++s) {
    const pdk_simplex &x = m->sx[s];
    if (x.state == 0) continue;
    for (int k = 0; k < 3; ++k) {
      if (x.etag[k] == 0) continue;
      // The cosines start at 1, so an end for which the call sets nothing does not lower its
      // vertex.
      double tp[3], tr[3], cp = 1, cr = 1;
      pdk_ridge_tangents(m, w, s, k, tp, tr, &cp, &cr);
      // Each vertex keeps the smallest cosine over its tagged edges. An edge met from both of its
      // simplices does no harm to a minimum.
      double &a = value[x.v[m->next3[k + 1]]], &b = value[x.v[m->next3[k + 2]]];
      a = std::min(a, cp);
      b = std::min(b, cr);
    }
  }
  gap_classes classes;
  for (int v = 1; v <= m->nv; ++v) {
    // Type 0 marks a smooth vertex. A vertex of another type that no tagged edge reaches still
    // counts, with the starting value 1.
    if (m->vx[v].type == 0) continue;
    const double g = value[v];
    if (g < 0 && w->verb > 1.2) pdk_log(w, "            warning --> ridge gap (%d) = %lf\n", v, g);
    classes.add(g, v);
  }
  classes.print(w, "ridge gap");
  quorvane_free(value);
  m->t_geometry += pdk_now(w) - start;
}

// Only lowers: with cos_geom 0.97 a gap of 0.99 becomes 0.97 and one of 0.5 stays.
void pdk_clamp_gaps(pondrake_mesh *m, pondrake_work *w) {
  const double start = pdk_now(w);
  for (int i = 1; i <= m->ngy; ++i) m->gy[i].gap = std::min(m->gy[i].gap, w->cos_geom);
  m->t_geometry += pdk_now(w) - start;
}

namespace {

// The sum of the unit normals of v's simplices other than `skip1` and
// `skip2`, and their number, turning from v's ball; false when the fan is
// open (a smooth vertex is expected to have a closed one).
bool other_normals(const pondrake_mesh *m, int v, int skip1, int skip2, qv::vec3 *sum, int *simplices,
                   int *others, int room) {
  *sum = qv::vec3{};
  int n = 0;
  pdk_turn t = pdk_turn_start(m, v, m->vx[v].ball);
  do {
    // In a do loop, continue goes to the condition, so the turn still advances past a skipped
    // simplex.
    if (t.simplex == skip1 || t.simplex == skip2) continue;
    *sum = *sum + qv::vec3::of(m->sx[t.simplex].n);
    // Facets beyond the room are counted but not stored; the last test then fails the call, so no
    // caller works with a cut list.
    if (n < room) others[n] = t.simplex;
    ++n;
  } while (pdk_turn_next(&t));
  *simplices = n;
  // The bound on steps rejects a turn that did not come back to its start.
  return !t.at_free_edge && t.steps <= m->ns && n <= room;
}

}  // namespace

// Judges turning edge E-A of s = (D, E, A) and t = (F, A, E) into D-F, which gives (D, E, F) and
// (D, F, A). The mesh is not changed. normals and gaps come in the order D, E, A, F, and the
// results are complete only when 1 is returned.
int pdk_gap_swap_criterion(pondrake_mesh *m, pondrake_work *w, int s, int k, double ns[3], double nt[3], double *qs,
                           double *qt, double normals[4][3], double gaps[4]) {
  const pdk_simplex &x = m->sx[s];
  const int t = x.adj[k];
  if (t == 0) return 0;
  const pdk_simplex &y = m->sx[t];
  const int kw = x.adjloc[k];
  const int D = x.v[k], E = x.v[m->next3[k + 1]], A = x.v[m->next3[k + 2]], F = y.v[kw];
  const double old_gap[4] = {m->gy[x.nrm[k]].gap, m->gy[x.nrm[m->next3[k + 1]]].gap,
                             m->gy[x.nrm[m->next3[k + 2]]].gap, m->gy[y.nrm[kw]].gap};
  double as = 0, at = 0;
  if (!pdk_triangle_normal(m, w, m->vx[D].c, m->vx[E].c, m->vx[F].c, ns, &as) ||
      !pdk_triangle_normal(m, w, m->vx[D].c, m->vx[F].c, m->vx[A].c, nt, &at))
    return 0;
  const qv::vec3 NS = qv::vec3::of(ns), NT = qv::vec3::of(nt);
  // Per vertex: which of the new simplices it lies in, and the old ones it
  // leaves out of its own.
  struct Vertex {
    int v;
    bool in_s, in_t;
    int skip1, skip2;
  } const verts[4] = {{D, true, true, s, s}, {E, true, false, s, t}, {A, false, true, s, t}, {F, true, true, t, t}};
  // D and F each lie in one old simplex, so that one is named twice; E and A leave both and enter
  // one new one.
  constexpr int kRoom = 64;
  int others[kRoom];
  for (int i = 0; i < 4; ++i) {
    const Vertex &q = verts[i];
    qv::vec3 sum;
    int n = 0;
    if (!other_normals(m, q.v, q.skip1, q.skip2, &sum, &n, others, kRoom)) return 0;
    if (q.in_s) sum = sum + NS;
    if (q.in_t) sum = sum + NT;
    const double l = qv::norm(sum);
    // Facet normals that cancel out give no direction for a vertex normal.
    if (l == 0) return 0;
    const qv::vec3 normal = sum / l;
    // The gap is the smallest cosine between the new vertex normal and the facets round it, the
    // new ones included.
    double g = 1;
    if (q.in_s) g = std::min(g, qv::dot(normal, NS));
    if (q.in_t) g = std::min(g, qv::dot(normal, NT));
    for (int j = 0; j < n; ++j) g = std::min(g, qv::dot(normal, qv::vec3::of(m->sx[others[j]].n)));
    normal.store(normals[i]);
    gaps[i] = g;
  }
  constexpr double kSlack = 0.025;
  // D and F gain a facet and are refused only if a positive gap drops to 0 or below. E and A may
  // lose at most 0.025: from -0.2, a new gap of -0.21 passes and -0.23 is refused.
  if ((old_gap[0] > 0 && gaps[0] <= 0) || old_gap[1] > gaps[1] + kSlack || old_gap[2] > gaps[2] + kSlack ||
      (old_gap[3] > 0 && gaps[3] <= 0))
    return 0;
  *qs = pdk_shape_quality(m, w, m->vx[D].c, m->vx[E].c, m->vx[F].c, as);
  *qt = pdk_shape_quality(m, w, m->vx[D].c, m->vx[F].c, m->vx[A].c, at);
  return 1;
}

void pdk_gap_swap_passes(pondrake_mesh *m, pondrake_work *w) {
  const std::int32_t *next3 = m->next3;
  // Each pass that swaps raises gaps; the bound only guards against a cycle.
  for (int pass = 0; pass <= m->ns; ++pass) {
    int candidates = 0, swaps = 0;
    for (int s = 1; s <= m->ns && w->status == 0; ++s) {
      for (int k = 0; k < 3; ++k) {
        pdk_simplex &x = m->sx[s];
        if (x.state == 0) break;
        const int t = x.adj[k];
        // Free sides and tagged edges stay as they are.
        if (t == 0 || x.etag[k] != 0) continue;
        const int D = x.v[k], E = x.v[next3[k + 1]], A = x.v[next3[k + 2]], F = m->sx[t].v[x.adjloc[k]];
        if (m->vx[D].type != 0 || m->vx[E].type != 0 || m->vx[A].type != 0 || m->vx[F].type != 0) continue;
        // Both ends must have a facet at a right angle or more to their normal; if one end is
        // better than that, the edge is left.
        if (m->gy[x.nrm[next3[k + 1]]].gap > 0 || m->gy[x.nrm[next3[k + 2]]].gap > 0) continue;
        ++candidates;
        double ns[3], nt[3], qs = 0, qt = 0, normals[4][3], gaps[4];
        if (!pdk_gap_swap_criterion(m, w, s, k, ns, nt, &qs, &qt, normals, gaps)) continue;
        // Inserting comes first: if D-F already exists, a swap would make it twice, and the
        // refusal leaves E-A still in the table.
        if (!pdk_edge_insert(m, w, D, F)) continue;
        pdk_edge_remove(m, E, A);
        // Taken before the swap, which rewrites the corners' references; the order matches that of
        // normals and gaps.
        const int records[4] = {x.nrm[k], x.nrm[next3[k + 1]], x.nrm[next3[k + 2]], m->sx[t].nrm[x.adjloc[k]]};
        for (int i = 0; i < 4; ++i) {
          pdk_normal &r = m->gy[records[i]];
          for (int d = 0; d < 3; ++d) r.n[d] = normals[i][d];
          r.gap = gaps[i];
        }
        // The deviations get nothing added and the states stay. x now shows the swapped simplex,
        // and the next k reads its corners again.
        pdk_swap_edge_keep_state(m, w, s, k, ns, nt, qs, qt, 0, 0);
        ++swaps;
      }
    }
    pdk_log(w, "gap   %d    %d\n", candidates, swaps);
    // A pass without swaps would find the same mesh again, so the work ends there.
    if (swaps == 0 || w->status != 0) break;
  }
}
