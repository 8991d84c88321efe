/*
 * Builds structured meshes: graded points along a side, triangular zones filled with the crossings
 * of lines between their sides, a patch blended from four sides, and a quadrangle grid whose
 * columns shrink from n1 to n2 nodes. In that grid, pm_mapping_index and pm_mapping_row_start fix
 * the numbering, and the node and element builders both take it from there, so a change to it must
 * reach them all. The zone fillers append at `next` and advance it. Point, node and element
 * numbers count from 1.
 */
#include "cleaner/tavrel/srcMesh/structured.h"

#include <algorithm>
#include <cmath>

#include "cleaner/tavrel/srcMesh/mesh_utilities.h"

namespace tavrel {

namespace {

// The growth stops at the tenth layer: ratio 1.2 gives 1.728 for e = 3, and e = 12 counts as 10.
double graded(word grading, double ratio, word e) {
  if (grading == 0) return 1.0;
  return std::pow(ratio, static_cast<double>(std::min(e, word{10})));
}

// Twice the signed area of abc, positive when counter-clockwise: (0,0), (1,0), (0,1) gives 1.
double orient(const double *a, const double *b, const double *c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// The crossing of the line p0 + s·d0 with the line p1 + t·d1.
void crossing(const double *p0, const double d0[2], const double *p1, const double d1[2], double *out) {
  // Taking the cross product with d1 removes t and leaves s. The directions must not be parallel,
  // as det would then be 0.
  double det = d0[0] * d1[1] - d0[1] * d1[0];
  double s = ((p1[0] - p0[0]) * d1[1] - (p1[1] - p0[1]) * d1[0]) / det;
  out[0] = p0[0] + s * d0[0];
  out[1] = p0[1] + s * d0[1];
}

// Size at p barycentric over the corners c1, c2, c3.
double corner_size(const double *table, const double *sizes, word c1, word c2, word c3, const double *p) {
  const double *a = table + 2 * (c1 - 1), *b = table + 2 * (c2 - 1), *c = table + 2 * (c3 - 1);
  // a2 is the share of corner c2 and a3 that of c3; c1 gets the rest. At the centroid, sizes 1, 2
  // and 3 give 2. The corners must not lie on one line, since whole divides.
  double whole = orient(a, b, c), a2 = orient(a, p, c), a3 = orient(a, b, p);
  return ((whole - a2 - a3) * sizes[c1 - 1] + a2 * sizes[c2 - 1] + a3 * sizes[c3 - 1]) / whole;
}

// S(m') of the row starts: m' terms n + 1, n - 1, ... (n odd) or n, n - 2, ...
word row_sum(word terms, word n) {
  // For n = 7 the terms are 8, 6, 4; for n = 6 they are 6, 4, 2. Each is the number of quadrangles
  // in one reduction row.
  word sum = 0, first = n % 2 == 1 ? n + 1 : n;
  for (word t = 0; t < terms; ++t) sum += first - 2 * t;
  return sum;
}

}  // namespace

// Number of the first node of column i. The first k columns have n nodes, each later one has two
// fewer until m remain, and each shrinking column is preceded by its transition nodes, 2 for even
// n and 3 for odd n. With n = 6, m = 4, k = 2 the columns start at 1, 7, 15 and 19; nodes 13 and
// 14 are transition nodes.
void pm_mapping_index(word &index, word i, word n, word m, word k) {
  word i1 = (n - m) / 2 + k;
  word odd = n % 2 == 1 ? 1 : 0;
  if (i <= k) {
    index = (i - 1) * n + 1;
  } else if (i <= i1) {
    word d = i - k;
    index = (i - 1) * n + 1 + (3 - d) * d + odd * d;
  } else {
    word d1 = i1 - k;
    index = (i1 - 1) * n + 1 + (3 - d1) * d1 + odd * d1 + (i - i1) * m;
  }
}

// Number of the first element between columns i and i + 1. A plain row has one element fewer than
// its column has nodes; row_sum counts the reduction rows. With n = 6, m = 4, k = 2 the rows start
// at 1, 6, 12 and 15.
void pm_mapping_row_start(word &index, word i, word n, word m, word k) {
  word i1 = (n - m) / 2 + k;
  word base = (k - 1) * (n - 1);
  if (i <= k) index = (n - 1) * (i - 1) + 1;
  else if (i <= i1) index = base + row_sum(i - k, n) + 1;
  else index = base + 1 + (i - i1) * (m - 1) + row_sum(i1 - k, n);
}

// Walks the grid's outline, with `list` holding the first node of each column: first nodes of the
// columns, then the last column, then last nodes of the columns on the way back. With n = 6, m =
// 4, k = 2, l = 4, big_n = 14 and starts 1, 7, 15, 19, position 7 gives node 7, 12 gives 22 and 14
// gives 12. Positions up to n match no case and leave index as it was.
void pm_mapping_boundary_index(const word *list, word n, word m, word k, word l, word big_n, word j, word &index) {
  auto L = [&](word i) { return list[i - 1]; };
  if (n < j && j < l + n - 1) {
    index = L(j - n + 1);
  } else if (l + n - 1 <= j && j < l + n + m - 1) {
    index = j - n + 1 - l + L(l);
  } else if (big_n + 2 - l < j && j <= big_n) {
    word r = big_n + 2 - j;
    if (r <= k) index = n - 1 + L(r);
    else if (r >= (n - m) / 2 + k) index = m - 1 + L(r);
    else index = L(r + 1) - (n % 2 == 1 ? 4 : 3);
  }
}

void pm_uniform_parameters(word q, double *t) {
  if (q <= 0) return;
  t[0] = 0.0;
  // With q = 1 the loop does not run, so q - 1 never divides as 0. With q = 3 the values are 0,
  // 0.5 and 1.
  for (word i = 2; i <= q; ++i) t[i - 1] = static_cast<double>(i - 1) / static_cast<double>(q - 1);
}

// Running length divided by the total: pieces of 3 and 1 give 0, 0.75 and 1.
void pm_chord_parameters(const double *x, const double *y, const double *z, word q, double *t) {
  if (q <= 0) return;
  t[0] = 0.0;
  for (word i = 2; i <= q; ++i) {
    double dx = x[i - 1] - x[i - 2], dy = y[i - 1] - y[i - 2], dz = z[i - 1] - z[i - 2];
    t[i - 1] = t[i - 2] + std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  double total = t[q - 1];
  // Coincident points, or coordinates that are not finite, give no usable length; even spacing
  // keeps the parameters running from 0 to 1.
  if (!(total > 0.0) || !std::isfinite(total)) {
    pm_uniform_parameters(q, t);
    return;
  }
  for (word i = 2; i <= q; ++i) t[i - 1] /= total;
}

// Chooses existing vertices of the polyline and does not interpolate, so the points stay on given
// vertices and two of them may share one when the polyline is coarse.
void pm_layer_points_polyline(double *out_uv, double *out_xyz, const double *uv, const double *xyz, word r, double f,
                              double g, word n, word direction, double length, word grading, double ratio,
                              double *sizes) {
  if (n <= 0 || r <= 0) return;
  // The n + 1 intervals grow evenly from first and add up to length. With f = 1, g = 2, n = 3 and
  // length 12, first is 2 and step 2/3: intervals 2, 2.67, 3.33 and 4, whose ends have the ratio g
  // / f.
  double first = 2.0 * f * length / ((f + g) * static_cast<double>(n + 1));
  double step = 2.0 * (length - static_cast<double>(n + 1) * first) / static_cast<double>(n * (n + 1));
  // Vertex v (from 1) in walking order, and its arc length from the start.
  auto vertex = [&](word v) { return direction == -1 ? r + 1 - v : v; };
  word current = 1;
  double here = 0.0;
  for (word j = 1; j <= n; ++j) {
    double jd = static_cast<double>(j);
    double target = jd * first + step * jd * (jd - 1.0) / 2.0;
    // The walk resumes where the previous point stopped, which works because the targets increase;
    // it ends when the next vertex is no nearer.
    while (current < r) {
      const double *a = xyz + 3 * (vertex(current) - 1), *b = xyz + 3 * (vertex(current + 1) - 1);
      double next = here + std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                     (b[2] - a[2]) * (b[2] - a[2]));
      if (!(std::abs(target - next) < std::abs(target - here))) break;
      here = next;
      ++current;
    }
    word v = vertex(current);
    for (int c = 0; c < 2; ++c) out_uv[2 * (j - 1) + c] = uv[2 * (v - 1) + c];
    for (int c = 0; c < 3; ++c) out_xyz[3 * (j - 1) + c] = xyz[3 * (v - 1) + c];
    double w = length > 0.0 ? here / length : 0.0;
    // The exponent counts layers from the nearer end: for n = 5 it is 0, 1, 2, 1, 0.
    sizes[j - 1] = ((1.0 - w) * f + w * g) * graded(grading, ratio, std::min(n + 1 - j, j) - 1);
  }
}

void pm_layer_points_segment(double *out, const double *table, word start, double b, double c, word n, word k,
                             const double direction[2], double d, word grading, double ratio, double *sizes) {
  if (n <= 0) return;
  double m1 = static_cast<double>(n + 1);
  // h and e are chosen so that f reaches d at j = n + 1. With b = 1, c = 2, n = 3 and d = 12, h is
  // 2 and e is 0.4, so f is 2.4, 5.2 and 8.4, and would be 12 at j = 4.
  double h = 2.0 * b * d / ((b + c) * m1);
  double e = 2.0 * (d - m1 * h) / (m1 * (m1 + 1.0));
  const double *s = table + 2 * (start - 1);
  for (word j = 1; j <= n; ++j) {
    double jd = static_cast<double>(j);
    double f = jd * h + e * jd * (jd + 1.0) / 2.0;
    // f / d is the fraction of direction covered, scaled by k; a negative k walks the other way.
    out[2 * (j - 1)] = s[0] + static_cast<double>(k) / d * f * direction[0];
    out[2 * (j - 1) + 1] = s[1] + static_cast<double>(k) / d * f * direction[1];
    sizes[j - 1] = ((1.0 - f / d) * b + f / d * c) * graded(grading, ratio, std::min(n + 1 - j, j) - 1);
  }
}

// Row i takes n - i points, so n = 4 appends 3 + 2 + 1 = 6 points and leaves next at the first
// unused number. Each is where the line joining s1 and s2 at i meets the one from s3 at j to s1 at
// n + 1 - j.
void pm_fill_zone_two_sides(word n, const word *s1, const word *s2, const word *s3, double *table, word &next,
                            word c1, word c2, word c3, word grading, double ratio, double *sizes) {
  auto at = [&](word p) { return table + 2 * (p - 1); };
  for (word i = 1; i <= n; ++i)
    for (word j = 1; j <= n - i; ++j) {
      const double *p0 = at(s1[i - 1]), *q0 = at(s2[i - 1]), *p1 = at(s3[j - 1]), *q1 = at(s1[n - j]);
      double d0[2] = {q0[0] - p0[0], q0[1] - p0[1]}, d1[2] = {q1[0] - p1[0], q1[1] - p1[1]};
      double *out = at(next);
      crossing(p0, d0, p1, d1, out);
      word e = std::max(std::min(j - 1, n - j), std::min(i - 1, n - i));
      sizes[next - 1] = corner_size(table, sizes, c1, c2, c3, out) * graded(grading, ratio, e);
      ++next;
    }
}

// The mode says which corner the lines fan out from: pa in mode 1, pb in mode 2, pc otherwise. It
// also sets the lengths read: mode 1 takes nb points of a and na of b and c, mode 2 na of a and c
// and nb of b, the others na of a and b and nb of c.
void pm_fill_zone_three_sides(word na, word nb, const word *a, const word *b, const word *c, word mode, word pa,
                              word pb, word pc, double *table, word &next, word c1, word c2, word c3, word grading,
                              double ratio, double *sizes) {
  if (nb <= 0) return;
  auto at = [&](word p) { return table + 2 * (p - 1); };
  word rows = mode == 1 || mode == 2 ? nb : na;
  word positions = mode == 1 || mode == 2 ? na : nb;
  for (word i = 1; i <= rows; ++i)
    for (word j = 1; j <= positions; ++j) {
      const double *p0, *q0, *p1, *q1;
      if (mode == 1) {
        p0 = at(pa), q0 = at(a[i - 1]), p1 = at(c[j - 1]), q1 = at(b[j - 1]);
      } else if (mode == 2) {
        p0 = at(pb), q0 = at(b[i - 1]), p1 = at(c[j - 1]), q1 = at(a[na - j]);
      } else {
        p0 = at(b[i - 1]), q0 = at(a[i - 1]), p1 = at(c[j - 1]), q1 = at(pc);
      }
      double d0[2] = {q0[0] - p0[0], q0[1] - p0[1]}, d1[2] = {q1[0] - p1[0], q1[1] - p1[1]};
      double *out = at(next);
      crossing(p0, d0, p1, d1, out);
      word e = std::max(std::min(j - 1, positions - j), std::min(i - 1, rows - i));
      sizes[next - 1] = corner_size(table, sizes, c1, c2, c3, out) * graded(grading, ratio, e);
      ++next;
    }
}

// The grid's four corners must be filled beforehand, since the blend reads them. All three
// boundary lists are read even when d is 2; sides needs 3 * total values and params 2 * (na + nb).
void pm_coons_patch(word na, word nb, double *grid, const double *bx, const double *by, const double *bz,
                    double *params, double *sides, word d) {
  // The closed boundary: sides of na, nb, na, nb points, corners shared.
  word total = 2 * (na + nb) - 3;
  const double *lists[3] = {bx, by, bz};
  for (word c = 0; c < 3; ++c)
    for (word i = 0; i < total; ++i) sides[c * total + i] = lists[c][i % (total - 1)];
  const word start[4] = {0, na - 1, na + nb - 2, 2 * na + nb - 3};
  const word count[4] = {na, nb, na, nb};
  double *t[4];
  word offset = 0;
  for (int s = 0; s < 4; ++s) {
    t[s] = params + offset;
    offset += count[s];
    pm_chord_parameters(sides + start[s], sides + total + start[s], sides + 2 * total + start[s], count[s], t[s]);
    // The last two sides run backwards round the outline; reversing their parameters makes
    // opposite sides comparable.
    if (s >= 2)
      for (word i = 0; i < count[s]; ++i) t[s][i] = 1.0 - t[s][i];
  }
  if (na == 2 && nb == 2) return;
  auto G = [&](word l, word m) { return grid + d * ((l - 1) + (m - 1) * nb); };
  // Side s's coordinates at parameter x, linear within its bracket.
  auto along = [&](int s, double x, double *out) {
    word lo = 1, hi = 2;
    pm_bisect_interval(t[s], count[s], x, lo, hi);
    double a = t[s][lo - 1], b = t[s][hi - 1];
    double w = b != a ? (x - a) / (b - a) : 0.0;
    for (word c = 0; c < d; ++c) {
      const double *col = sides + c * total + start[s];
      out[c] = (1.0 - w) * col[lo - 1] + w * col[hi - 1];
    }
  };
  for (word l = 2; l <= std::max<word>(2, nb - 1); ++l)
    for (word m = 2; m <= std::max<word>(2, na - 1); ++m) {
      double s1 = t[0][m - 1], s3 = t[2][na - m], s2 = t[1][l - 1], s4 = t[3][nb - l];
      // The lines joining matching points of opposite sides meet where xi = s1 + a * eta and eta =
      // s4 + b * xi; the next line solves both. With s1 = 0.4, s3 = 0.6 and s2 = s4 = 0.5, both
      // come to 0.5.
      double a = s3 - s1, b = s2 - s4;
      double xi = (s1 + a * s4) / (1.0 - a * b), eta = (s4 + b * s1) / (1.0 - a * b);
      double p1[3], p2[3], p3[3], p4[3];
      along(0, xi, p1);
      along(2, xi, p3);
      along(1, eta, p2);
      along(3, eta, p4);
      double *out = G(l, m);
      // Adds the two blends between opposite sides, then takes away the bilinear blend of the
      // corners, which was counted twice.
      for (word c = 0; c < d; ++c)
        out[c] = (1 - eta) * p1[c] + eta * p3[c] + (1 - xi) * p4[c] + xi * p2[c] - (1 - xi) * (1 - eta) * G(1, 1)[c] -
                 xi * (1 - eta) * G(1, na)[c] - (1 - xi) * eta * G(nb, 1)[c] - xi * eta * G(nb, na)[c];
    }
}

void pm_regular_column_nodes(word d, double *nodes, word j, word count, word n1, word n2, word nt, word nr) {
  word first = 0;
  pm_mapping_index(first, j + 1, n1, n2, nr);
  // Columns lie in the square from -1 to 1, with j counted from 0; nt must exceed 1. With nt = 5,
  // column 1 is at -0.5. Within a column y falls from 1 to -1, and a single node sits at 0.
  double x = 2.0 * static_cast<double>(j) / static_cast<double>(nt - 1) - 1.0;
  for (word i = 0; i < count; ++i) {
    double *p = nodes + d * (first + i - 1);
    p[0] = x;
    p[1] = count > 1 ? 1.0 - 2.0 * static_cast<double>(i) / static_cast<double>(count - 1) : 0.0;
  }
}

void pm_reduction_column_nodes(word d, double *nodes, word j, word count, word n1, word n2, word nt, word nr) {
  word f = 0;
  pm_mapping_index(f, j + 1, n1, n2, nr);
  // Transition nodes stand halfway between this column and the previous one: with nt = 5 and j =
  // 1, at -0.75.
  double xm = (2.0 * static_cast<double>(j) - 1.0) / static_cast<double>(nt - 1) - 1.0;
  // Half the node spacing of the previous column, which has `count` nodes; this column keeps count
  // - 2 of them, placed after the transition nodes.
  double step = 1.0 / static_cast<double>(count - 1);
  auto place = [&](word node, double y) {
    double *p = nodes + d * (node - 1);
    p[0] = xm;
    p[1] = y;
  };
  if (n1 % 2 == 1) {
    place(f - 3, step);
    place(f - 2, 0.0);
    place(f - 1, -step);
  } else {
    place(f - 2, 0.5 * step);
    place(f - 1, -0.5 * step);
  }
  if (count < 3) return;
  double x = 2.0 * static_cast<double>(j) / static_cast<double>(nt - 1) - 1.0;
  for (word i = 0; i <= count - 3; ++i) {
    double *p = nodes + d * (f + i - 1);
    p[0] = x;
    p[1] = count > 3 ? 1.0 - 2.0 * static_cast<double>(i) / static_cast<double>(count - 3) : 0.0;
  }
}

void pm_reduction_grid_params(word d, double *nodes, word n1, word n2, word nt, word nr) {
  // The number of shrinking columns, so n1 - n2 must be even. With n1 = 8, n2 = 4 and nr = 2,
  // columns 2 and 3 shrink to 6 and 4 nodes, and the plain columns resume at 4.
  const word f = (n1 - n2) / 2;
  pm_regular_column_nodes(d, nodes, 0, n1, n1, n2, nt, nr);
  for (word j = 1; j < nt; ++j) {
    if (j < nr) pm_regular_column_nodes(d, nodes, j, n1, n1, n2, nt, nr);
    else if (j < nr + f) pm_reduction_column_nodes(d, nodes, j, n1 - 2 * (j - nr), n1, n2, nt, nr);
    else pm_regular_column_nodes(d, nodes, j, n2, n1, n2, nt, nr);
  }
}

// Fills four node numbers per element, in one turning sense throughout. In a reduction row the
// outer quadrangles join the columns directly, while the middle ones go through the transition
// nodes.
void pm_reduction_grid_elements(word *elements, word n1, word n2, word nt, word nr) {
  const word f = (n1 - n2) / 2;
  auto put = [&](word e, word a, word b, word c, word g) {
    word *row = elements + 4 * (e - 1);
    row[0] = a, row[1] = b, row[2] = c, row[3] = g;
  };
  for (word b = 1; b < nt; ++b) {
    word e = 0, p = 0, q = 0;
    pm_mapping_row_start(e, b, n1, n2, nr);
    pm_mapping_index(p, b, n1, n2, nr);
    pm_mapping_index(q, b + 1, n1, n2, nr);
    if (b < nr || b >= nr + f) {
      word n = b < nr ? n1 : n2;
      for (word c = 0; c <= n - 2; ++c) put(e + c, p + c, p + n + c, p + n + c + 1, p + c + 1);
      continue;
    }
    // Reduction row: L nodes on it, its transition nodes just before q.
    word l = n1 - 2 * (b - nr);
    if (n1 % 2 == 0) {
      // For l = 6, p = 7 and q = 15, a is 1 and t1, t2 are 13 and 14. One plain quadrangle comes
      // first, three touch the transition nodes, one plain one follows, and the last, (13, 16, 17,
      // 14), closes the gap to the next column: 6 in all. l must be at least 4.
      word a = (l - 4) / 2, t1 = q - 2, t2 = q - 1;
      for (word c = 0; c < a; ++c) put(e + c, p + c, q + c, q + c + 1, p + c + 1);
      put(e + a, p + a, q + a, t1, p + a + 1);
      put(e + a + 1, p + a + 1, t1, t2, p + a + 2);
      put(e + a + 2, p + a + 2, t2, q + a + 1, p + a + 3);
      for (word c = a + 4; c <= l - 1; ++c) put(e + c - 1, p + c - 1, q + c - 3, q + c - 2, p + c);
      put(e + l - 1, t1, q + a, q + a + 1, t2);
    } else {
      // Three transition nodes leave two closing quadrangles, so the row holds l + 1 elements, as
      // row_sum expects; l must be at least 5.
      word a = (l - 5) / 2, t1 = q - 3, t2 = q - 2, t3 = q - 1;
      for (word c = 0; c < a; ++c) put(e + c, p + c, q + c, q + c + 1, p + c + 1);
      put(e + a, p + a, q + a, t1, p + a + 1);
      put(e + a + 1, p + a + 1, t1, t2, p + a + 2);
      put(e + a + 2, p + a + 2, t2, t3, p + a + 3);
      put(e + a + 3, p + a + 3, t3, q + a + 2, p + a + 4);
      for (word c = a + 5; c <= l - 1; ++c) put(e + c - 1, p + c - 1, q + c - 3, q + c - 2, p + c);
      put(e + l - 1, t1, q + a, q + a + 1, t2);
      put(e + l, t2, q + a + 1, q + a + 2, t3);
    }
  }
}

}  // namespace tavrel
