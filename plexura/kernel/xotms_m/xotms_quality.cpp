// The patch mesher's reports: edge lengths in the size field (histograms
// around 1, each vertex's worst ratio, ".bb" solution files) and the P1
// shape quality with its histogram.

#include <algorithm>
#include <cmath>

#include "common/numerics/number_io.h"
#include "plexura/kernel/xotms_m/xotms_length.h"
#include "common/support/side_file.h"

namespace {

// Measures how well the current and background patch meshes fit their size fields, and prints the
// results. The length reports walk the triangles, pass each measured edge through account into a
// LengthTally, then print a histogram and, on request, write the vertex ratios to a file. The
// quality reports reduce a triangle to a raw shape value, scale it by kShapeNorm and bin it. These
// quality reports share shape_qmin and shape_qavg in w->msh, so the last one that counted a
// triangle leaves its values there. Edge flags, visited marks and vertex ratios outlive a call, so
// their state on entry matters.
constexpr double kShapeNorm = 3.464102;  // 2 sqrt(3) to six decimals: equilateral scores 1

struct LengthTally {
  // Bins 0 to 10 hold lengths up to about 1 and bins 10 to 20 their mirror images above it, so L
  // and 1 / L sit equally far from bin 10.
  int bins[21] = {};
  int nl = 0, count05 = 0, count2 = 0;
  // min has no initialiser: a caller must set it to a large number before the first account call.
  double min, max = 0, ratio_sum = 0;
};

// Bin of a length: trunc(10 L + 0.5) up to 1, 20 - trunc(10 / L + 0.5) above;
// lengths that are not numbers are counted in no bin.
void account(LengthTally &t, double L, double *coef_a, double *coef_b) {
  // Folds a length onto (0, 1], so that too long and too short count alike: 2.5 and 0.4 both give
  // 0.4.
  const double ratio = L > 1 ? 1 / L : L;
  // The vertex ratios are only ever lowered here. They have to start at 1 or more, as the reader
  // does with coef = 1.0, and a second report adds to the first unless they are reset.
  if (ratio < *coef_a) *coef_a = ratio;
  if (ratio < *coef_b) *coef_b = ratio;
  t.nl += 1;
  t.max = std::max(t.max, L);
  t.min = std::min(t.min, L);
  t.ratio_sum += ratio;
  // Returns after nl was raised, so such a length still weighs in the percentages although no bin
  // shows it. Converting it to an int index would be undefined.
  if (!std::isfinite(L) || L < 0) return;
  if (L <= 1) {
    if (L <= 0.5) t.count05 += 1;
    // For example 0.33 gives trunc(3.8) = bin 3, and exactly 1 gives bin 10.
    t.bins[static_cast<int>(10 * L + 0.5)] += 1;
  } else {
    if (L >= 2) t.count2 += 1;
    // For example 1.1 gives 20 - trunc(9.59) = bin 11. Beyond 20 the quotient drops under 0.5, so
    // all longer edges share bin 20.
    t.bins[20 - static_cast<int>(10 / L + 0.5)] += 1;
  }
}

void stars(xow *w, int count, int total) {
  // A full bin draws 50 stars, and the half rounds to nearest: 1 of 4 gives trunc(13.0) = 13
  // stars. total must not be 0, which callers ensure by returning before the histogram when
  // nothing was counted.
  const int n = static_cast<int>(50.0 * count / total + 0.5);
  for (int i = 0; i < n; ++i) xo_send(w, "*");
  xo_send(w, "\n");
}

void length_histogram(xow *w, const LengthTally &t) {
  xo_send(w, "      Length histogram ...\n");
  for (int i = 0; i <= 20; ++i) {
    const float percent = static_cast<float>(t.bins[i]) * 100.0f / static_cast<float>(t.nl);
    if (i == 20) {
      xo_send(w, "       %5.2f <= L         --> %10d    %6.3f   ", 20.0, t.bins[i], percent);
    } else {
      double lo = 0, hi = 0.05;
      // Inverts the rounding in account: bin 3 covers 0.25 to 0.35. Bin 0 keeps the half-width
      // range 0 to 0.05.
      if (i >= 1 && i <= 10) lo = (i - 0.5) / 10, hi = (i + 0.5) / 10;
      if (i >= 11) {
        const int k = 20 - i;
        // The reciprocal bins widen with length: bin 11 has k = 9 and runs from 10 / 9.5 = 1.05 to
        // 10 / 8.5 = 1.18, while bin 19 ends at 20. Bin 20 would divide by a negative number here,
        // hence its own branch above.
        lo = 10 / (k + 0.5), hi = 10 / (k - 0.5);
      }
      xo_send(w, "       %5.2f <= L < %5.2f --> %10d    %6.3f   ", lo, hi, t.bins[i], percent);
    }
    stars(w, t.bins[i], t.nl);
  }
}

// The ".bb" file of vertex ratios; a file that cannot be opened is only reported.
template <class Coef>
void write_solution(xow *w, const char *extension, int adapt, int first, int last, int skip_from, int skip_to,
                    Coef coef) {
  const xo2d_settings &s = w->xo2d;
  if (!xo_patch_file_name(w, s.prefix, s.geom, adapt, extension)) {
    xo_send(w, "      file %s%s error\n", w->file_dir, s.prefix);
    return;
  }
  xo_send(w, "      write file %s ...\n", w->file_name);
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) return void(xo_send(w, "      file %s error\n", w->file_name));
  int n = 0;
  // The header states how many values follow, so they are counted first with the same skip test as
  // the writing loop. A range with skip_from above skip_to, such as 1 to 0, skips nothing.
  for (int i = first; i <= last; ++i) n += i < skip_from || i > skip_to;
  qv::print_c(f, "%d %d %d %d\n", 3, 1, n, 2);
  for (int i = first; i <= last; ++i)
    if (i < skip_from || i > skip_to) qv::print_c(f, "%f\n", coef(i));
  std::fclose(f);
  xo_send(w, "      ok\n");
  xo_send(w, "      %s --> disque\n", w->file_name);
}

// Edges flagged 1, 2 or -1 keep their flag, because overwriting it with a stamp would lose what it
// records.
bool free_flag(int flag) { return flag != 1 && flag != 2 && flag != -1; }

// The ten printed bins (bin 10 is counted only); the P2 reports add their
// negative elements after the title.
void quality_histogram(xow *w, const int bins[11], int total, const int *negative = nullptr) {
  xo_send(w, "      Quality histogram ...\n");
  if (negative) xo_send(w, "      %d negative elements\n", *negative);
  for (int k = 0; k < 10; ++k) {
    // total is the number of triangles counted, including those in no printed bin, so the printed
    // percentages can add up to less than 100.
    const float percent = static_cast<float>(bins[k]) * 100.0f / static_cast<float>(total);
    xo_send(w, "       %3.1f < Q < %3.1f --> %10d    %6.3f   ", k / 10.0, (k + 1) / 10.0, bins[k], percent);
    stars(w, bins[k], total);
  }
}

// Bin of a normalised value; values that are not numbers or lie beyond
// [0, 1.1) index none.
int quality_bin(double Q) {
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // as well.
  if (!(Q >= 0 && Q < 1.1)) return -1;
  // 0.57 goes to bin 5. Values from 1 up to 1.1, such as rounding just above a perfect score, go
  // to bin 10, and the cap keeps the index inside the 11-element arrays.
  return std::min(10, static_cast<int>(10 * Q));
}

}  // namespace

// Raw shape in the metric of one vertex: mdet * 2 area / the metric sum of squared edges.
double xotms_metric_shape(const double *const P[3], const double metric[3], double mdet) {
  // metric is read as m11, m12, m22 and mdet is the square root of its determinant. Callers pass
  // &v.m11, so those three members must stay adjacent and in this order in the vertex types.
  double su = 0, sv = 0, suv = 0;
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto &e : pairs) {
    const double du = P[e[1]][0] - P[e[0]][0], dv = P[e[1]][1] - P[e[0]][1];
    su += du * du, sv += dv * dv, suv += du * dv;
  }
  // Twice the signed area: positive for counter-clockwise corners, negative for an inverted
  // triangle, and the result takes that sign when the metric is positive definite.
  const double D = (P[1][0] - P[0][0]) * (P[2][1] - P[0][1]) - (P[2][0] - P[0][0]) * (P[1][1] - P[0][1]);
  // With the unit metric and an equilateral triangle of side 1 this is 0.866025 / 3 = 0.288675,
  // which kShapeNorm brings to 1. Scaling the triangle leaves the value unchanged.
  return mdet * D / (metric[0] * su + metric[1] * 2 * suv + metric[2] * sv);
}

void xotms_report_background_edges_length(xow *w, int write) {
  xoqms_msh &m = w->msh;
  if (m.adapt_index == 0 || w->xo2d.bg == 0) return;
  xo_send(w, "      ---------- BACKGROUND EDGES LENGTH ----------\n");
  LengthTally t;
  t.min = 1000000;
  for (int b = 1; b <= m.bnt && m.bsx.holds(b); ++b) {
    xotms_bg_simplex &s = m.bsx[b];
    if (s.ref < 1 || s.ref > m.bnsd) continue;
    // Marking the triangle before its edges are looked at lets a later neighbour skip the shared
    // edge, so it is measured once. Nothing here clears the marks, so they must be 0 on entry.
    s.visited = 1;
    for (int e = 0; e < 3; ++e) {
      const int n = s.neighbours[e];
      // Neighbour 0 means there is none. A neighbour outside the sub-domains is not marked by this
      // loop, so the edge it shares is measured from this side.
      if (m.bsx.holds(n) && n != 0 && m.bsx[n].visited != 0) continue;
      const int a = s.vertices[(e + 1) % 3], c = s.vertices[(e + 2) % 3];
      if (!m.bvx.holds(a) || !m.bvx.holds(c)) continue;
      const double L = xotms_background_edge_length(w, a, c);
      account(t, L, &m.bvx[a].extra[2], &m.bvx[c].extra[2]);
    }
  }
  xo_send(w, "      Length bedge    nl = %d    min = %f    max = %f\n", t.nl, t.min, t.max);
  xo_send(w, "      Length bedge <= 0.5 --> %d\n", t.count05);
  xo_send(w, "      Length bedge >= 2.0 --> %d\n", t.count2);
  if (t.nl == 0) return;
  length_histogram(w, t);
  // The ratios belong to the previous adaptation step, hence adapt_index - 1. The last four
  // background vertices are left out of the file.
  if (write == 1)
    write_solution(w, "e.bb", m.adapt_index - 1, 1, m.bnv - 4, 1, 0, [&](int i) { return m.bvx[i].extra[2]; });
}

void xotms_report_edges_length(xow *w, int stamp, int write) {
  xoqms_msh &m = w->msh;
  xo_send(w, "      ---------- EDGES LENGTH ----------\n");
  LengthTally t;
  t.min = 1e30;
  // Cleared before the early return below, so a mesh without measured edges reports 0 and not the
  // average of an earlier run.
  m.length_qavg = 0;
  for (int i = 1; i <= m.nt && m.sx.holds(i); ++i) {
    xotms_simplex &s = m.sx[i];
    if (s.ref < 1 || s.ref > m.nsd) continue;
    for (int e = 0; e < 3; ++e) {
      const int flag = s.edge_flags[e];
      // stamp must differ from the stamps of earlier calls and from 1, 2 and -1, otherwise edges
      // that were not measured in this run are skipped.
      if (flag == stamp) continue;
      if (free_flag(flag)) {
        s.edge_flags[e] = stamp;
        const int n = s.neighbours[e];
        // Stamps the neighbour's copy of the same edge, so it is not measured again from the other
        // side. Edges flagged 1, 2 or -1 are not stamped and count once for each accepted triangle
        // carrying them.
        if (n > 0 && m.sx.holds(n) && s.neighbour_sides[e] >= 0 && s.neighbour_sides[e] < 3)
          m.sx[n].edge_flags[s.neighbour_sides[e]] = stamp;
      }
      // Edge e lies opposite vertex e, so its ends are the other two vertices.
      const int a = s.vertices[(e + 1) % 3], b = s.vertices[(e + 2) % 3];
      if (!m.vx.holds(a) || !m.vx.holds(b)) continue;
      const double L = xotms_edge_length(w, a, b);
      account(t, L, &m.vx[a].coef, &m.vx[b].coef);
    }
  }
  // The worst ratio of the run, from either extreme: lengths between 0.6 and 2.5 give min(0.6, 1 /
  // 2.5) = 0.4.
  m.length_qmin = t.nl ? std::min(t.min, t.max <= 1 ? t.max : 1 / t.max) : 0;
  if (t.nl == 0) return;
  m.length_qavg = t.ratio_sum / t.nl;
  xo_send(w, "      Length edge    nl = %d    min = %f    max = %f    avr = %f\n", t.nl, t.min, t.max, m.length_qavg);
  xo_send(w, "      Length edge <= 0.5 --> %d\n", t.count05);
  xo_send(w, "      Length edge >= 2.0 --> %d\n", t.count2);
  length_histogram(w, t);
  // The four slots after the nbv boundary vertices are skipped, so vertex numbers in the file
  // shift down by four beyond them.
  if (write == 1)
    write_solution(w, "a.bb", m.adapt_index, 1, m.nv, m.nbv + 1, m.nbv + 4, [&](int i) { return m.vx[i].coef; });
}

double xotms_p1_mesh_quality(xow *w, int reuse) {
  xoqms_msh &m = w->msh;
  // An empty mesh returns 0. One whose triangles are all in state -1 returns the starting 1.0 and
  // leaves the summary fields as they were.
  if (m.nt <= 0) return 0;
  int bins[11] = {}, count = 0, worst = 0;
  double sum = 0, qmin = 1.0;
  const bool surface = xotms_surface_mode(w);
  for (int t = 1; t <= m.nt && m.sx.holds(t); ++t) {
    xotms_simplex &s = m.sx[t];
    if (s.state == -1) continue;
    double Q;
    if (reuse) {
      // Relies on the raw values that an earlier call without reuse, or another writer of
      // s.quality, left in the triangles.
      Q = kShapeNorm * s.quality;
    } else {
      const double *P[3];
      bool ok = true;
      for (int k = 0; k < 3; ++k) {
        ok = ok && m.vx.holds(s.vertices[k]);
        // P is filled only while every vertex so far is valid, and it is read only when ok is
        // still true. u and v must be adjacent in the vertex, since P[k][1] is read as v.
        if (ok) P[k] = &m.vx[s.vertices[k]].u;
      }
      // Stays 0 when a vertex number is out of range, so such a triangle is still counted, as the
      // worst possible shape.
      double q = 0;
      if (ok && surface) {
        double normal[3];
        q = xotms_surface_shape(w, s.vertices[0], s.vertices[1], s.vertices[2], normal, 1);
      } else if (ok) {
        q = 1e300;
        for (int k = 0; k < 3; ++k) {
          const xotms_vertex &v = m.vx[s.vertices[k]];
          // The metric varies over the triangle, so the least favourable of its three vertex
          // metrics decides.
          q = std::min(q, xotms_metric_shape(P, &v.m11, v.mdet));
        }
      }
      // Degenerate or inverted: 0; a value that is not a number likewise.
      if (!(q > 0)) q = 0;
      if (q >= 1) q = 1;
      // Stored without kShapeNorm: readers of s.quality, such as the reuse branch, have to apply
      // the factor themselves.
      s.quality = q;
      Q = kShapeNorm * q;
    }
    const int bin = quality_bin(Q);
    if (bin >= 0) bins[bin] += 1;
    count += 1;
    sum += Q;
    if (Q < qmin) qmin = Q, worst = t;
  }
  if (count) {
    m.shape_qmin = qmin;
    m.shape_qavg = sum / count;
  }
  if (w->xo2d.verb > 49 && count) {
    xo_send(w, "      ---------- P1 MESH QUALITY ----------\n");
    const std::int32_t *v = m.sx[worst].vertices;
    xo_send(w, "      quality min --> %f  %d (%d %d %d)\n", qmin, worst, v[0], v[1], v[2]);
    quality_histogram(w, bins, count);
  }
  return qmin;
}

void xotms_background_mesh_quality(xow *w) {
  xoqms_msh &m = w->msh;
  int bins[11] = {}, count = 0, inverted = 0;
  double sum = 0, qmin = 1.0;
  for (int b = 1; b <= m.bnt && m.bsx.holds(b); ++b) {
    xotms_bg_simplex &s = m.bsx[b];
    const double *P[3];
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
      ok = ok && m.bvx.holds(s.vertices[k]);
      if (ok) P[k] = &m.bvx[s.vertices[k]].u;
    }
    // Unlike in the P1 report, a triangle with an invalid vertex is dropped here and lowers
    // neither the average nor the minimum.
    if (!ok) continue;
    const double D = (P[1][0] - P[0][0]) * (P[2][1] - P[0][1]) - (P[2][0] - P[0][0]) * (P[1][1] - P[0][1]);
    double q;
    if (s.ref < 1 || s.ref > m.bnsd) {
      // Triangles outside the sub-domains are scored by their plain Euclidean shape instead of the
      // vertex metrics.
      const double euclid[3] = {1, 0, 1};
      q = xotms_metric_shape(P, euclid, 1);
    } else {
      q = 1e300;
      for (int k = 0; k < 3; ++k) {
        const xotms_bg_vertex &v = m.bvx[s.vertices[k]];
        const double det = v.m11 * v.m22 - v.m12 * v.m12;
        // A metric whose determinant is not positive has no usable area factor, and the 0 gives
        // the triangle a zero shape there.
        q = std::min(q, xotms_metric_shape(P, &v.m11, det > 0 ? std::sqrt(det) : 0));
      }
    }
    // Not clipped to [0, 1] as in the P1 report, so an inverted triangle keeps a negative value
    // and pulls the average down.
    s.quality = q;
    if (D < 0) inverted += 1;
    const double Q = kShapeNorm * q;
    count += 1;
    sum += Q;
    qmin = std::min(qmin, Q);
    const int bin = quality_bin(Q);
    if (bin >= 0) bins[bin] += 1;
  }
  if (count) {
    m.shape_qmin = qmin;
    m.shape_qavg = sum / count;
  }
  if (w->xo2d.verb > 49 && count) {
    xo_send(w, "      ---------- BACKGROUND P1 MESH QUALITY ----------\n");
    xo_send(w, "      quality min --> %f (%d)\n", qmin, inverted);
    quality_histogram(w, bins, count);
  }
}

// The value of the straight sub-triangle P (internal coordinates), its
// metrics those of the nodes named in `metric_nodes`: the surface shape in
// parameter units when the surface measures apply, else the smallest raw
// value in the three metrics.
double xotms_p2_sub_value(xow *w, const double P[3][2], const int metric_nodes[3]) {
  const xoqms_msh &m = w->msh;
  if (xotms_surface_mode(w)) {
    double uv[3][2], normal[3];
    // Undoes the offset and scale of the reader's mapping, to within one grid unit, because
    // triangle_shape works in parameter units. metric_nodes plays no part in this branch.
    for (int k = 0; k < 3; ++k)
      uv[k][0] = (P[k][0] - 10000.5) / m.scale + m.umin, uv[k][1] = (P[k][1] - 10000.5) / m.scale + m.vmin;
    return w->up.triangle_shape(w, w->xo2d.is, uv[0], uv[1], uv[2], normal);
  }
  const double *Q[3] = {P[0], P[1], P[2]};
  double q = 1e300;
  for (int k = 0; k < 3; ++k) {
    // The node numbers are used unchecked, so the caller has to validate them, as p2_element_value
    // does.
    const xotms_vertex &v = m.vx[metric_nodes[k]];
    q = std::min(q, xotms_metric_shape(Q, &v.m11, v.mdet));
  }
  return q;
}

namespace {

double cross_at(const double o[2], const double a[2], const double b[2]) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// W of one six-node triangle: the node net (corner sub-triangles made
// negative where the curved element folds, when `fold_test`) or the
// control net (`control`). False when a node is out of the arrays.
bool p2_element_value(xow *w, const xotms_simplex &s, bool control, bool fold_test, double *W) {
  const xoqms_msh &m = w->msh;
  int V[3], M[3];
  double v[3][2], mid[3][2], c[3][2];
  for (int i = 0; i < 3; ++i) {
    V[i] = s.vertices[i], M[i] = s.p2_nodes[i];
    // Slot 0 is refused even if the array holds it, so an element whose mid nodes are not set
    // yields false and not a value.
    if (!m.vx.holds(V[i]) || !m.vx.holds(M[i]) || V[i] < 1 || M[i] < 1) return false;
    v[i][0] = m.vx[V[i]].u, v[i][1] = m.vx[V[i]].v;
    mid[i][0] = m.vx[M[i]].u, mid[i][1] = m.vx[M[i]].v;
  }
  // Ci: the middle control point of edge i's quadratic form.
  for (int i = 0; i < 3; ++i)
    for (int d = 0; d < 2; ++d) c[i][d] = 2 * mid[i][d] - (v[(i + 1) % 3][d] + v[(i + 2) % 3][d]) / 2;
  const double(*n)[2] = control ? c : mid;
  double q = 1e300;
  for (int i = 0; i < 4; ++i) {
    // Corner i: (Vi, N(i+2), N(i+1)); the central one (N0, N1, N2).
    const int a = (i + 2) % 3, b = (i + 1) % 3;
    const double P[3][2] = {{i < 3 ? v[i][0] : n[0][0], i < 3 ? v[i][1] : n[0][1]},
                            {i < 3 ? n[a][0] : n[1][0], i < 3 ? n[a][1] : n[1][1]},
                            {i < 3 ? n[b][0] : n[2][0], i < 3 ? n[b][1] : n[2][1]}};
    // Control points have no metric of their own, so the control net also uses the metrics of the
    // mid nodes.
    const int metric_nodes[3] = {i < 3 ? V[i] : M[0], i < 3 ? M[a] : M[1], i < 3 ? M[b] : M[2]};
    double value = xotms_p2_sub_value(w, P, metric_nodes);
    // The edges leave corner i towards their control points, so a negative cross product means the
    // element is folded there even if the node net looks sound. The absolute value keeps an
    // already negative value from turning positive.
    if (fold_test && i < 3 && cross_at(v[i], c[a], c[b]) < 0) value = -std::fabs(value);
    q = std::min(q, value);
  }
  *W = kShapeNorm * q;
  return true;
}

void p2_quality_report(xow *w, bool control, bool fold_test, const char *header) {
  xoqms_msh &m = w->msh;
  if (m.nt < 1) return;
  int bins[11] = {}, count = 0, negative = 0;
  double sum = 0, qmin = 1.0;
  for (int t = 1; t <= m.nt && m.sx.holds(t); ++t) {
    const xotms_simplex &s = m.sx[t];
    double W = 0;
    // Elements without valid nodes are left out of count, average and minimum.
    if (s.state == -1 || !p2_element_value(w, s, control, fold_test, &W)) continue;
    if (std::isnan(W)) W = 0;  // coincident nodes: degenerate, never a bin index
    count += 1;
    sum += W;
    qmin = std::min(qmin, W);
    // Negative elements have no bin; they are passed to the histogram as a separate count but
    // remain part of the total.
    if (W < 0) {
      negative += 1;
    } else if (const int bin = quality_bin(W); bin >= 0) {
      bins[bin] += 1;
    }
  }
  if (!count) return;
  m.shape_qmin = qmin;
  m.shape_qavg = sum / count;
  // The summary fields are set before this test, so they do not depend on how much is printed.
  if (w->xo2d.verb <= 49) return;
  xo_send(w, "%s", header);
  xo_send(w, "      quality min --> %f\n", qmin);
  quality_histogram(w, bins, count, &negative);
}

}  // namespace

void xotms_p2_mesh_quality(xow *w, int flag) {
  // A nonzero flag adds the corner fold test to the node net, and the header tells the two reports
  // apart.
  p2_quality_report(w, false, flag != 0,
                    flag ? "      ---------- P2 (TRUE) MESH QUALITY ----------\n"
                         : "      ---------- P2 MESH QUALITY ----------\n");
}

void xotms_p2_extended_mesh_quality(xow *w) {
  // No fold test is needed: the corner triangles of the control net are the ones whose sign that
  // test examines.
  p2_quality_report(w, true, false, "      ---------- P2 EXTENDED MESH QUALITY ----------\n");
}
