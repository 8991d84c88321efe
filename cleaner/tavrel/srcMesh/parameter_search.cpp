/*
 * Finds a parameter's place in an increasing table, as an interval or as a coincidence with a
 * stored point, and separates the two sides of a contour in a triangle table. Numbers passed in
 * and out count from 1, the arrays are read from 0. The contour marking keeps its state in signs:
 * a negative neighbour entry is a contour edge, a negated first vertex a visited triangle, until a
 * last pass turns them into the result.
 */
#include "cleaner/tavrel/srcMesh/parameter_search.h"

#include <cmath>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcModu/arret.h"
#include "cleaner/tavrel/srcModu/utilities.h"

namespace tavrel {

void rcpara(double t, const double *table, word n, word &i) {
  if (n < 2 || t < table[0] || t > table[n - 1]) {
    pm_write_list(pm_system_value("IMPRIMANTE"), {"STOP ERREUR RCPARA"});
    pm_set_error_code(4);
    // A caller that carries on gets an interval of the table, never an
    // index past it.
    i = (n >= 2 && t > table[n - 1]) ? n - 1 : 1;
    pm_error_exit();
    return;
  }
  // Bisects for the first entry above t, or n when there is none: with {0, 1, 2, 3}, t = 1 ends at
  // hi = 3 and i = 2, t = 3 at hi = 4 and i = 3.
  word lo = 1, hi = n;
  while (lo != hi) {
    word mid = (lo + hi) / 2;
    if (t >= table[mid - 1]) lo = mid + 1;
    else hi = mid;
  }
  i = hi - 1 < 1 ? 1 : hi - 1;
}

void pm_nearest_parameter(double t, word n, const double *table, const double *points2d, const double *points3d,
                          double *out2d, double *out3d, word &i) {
  i = n + 1;
  double best = 10.0;
  word above = 0;
  if (n <= 0) return;
  for (word j = 1; j <= n; ++j) {
    double d = std::fabs(t - table[j - 1]);
    if (d < 2.0 && d < best) {
      i = j;
      best = d;
      if (table[j - 1] > t) above = 1;
    }
  }
  if (best > 0.01) {
    // The nearest entry may lie above t: {0, 1, 2} with t = 0.8 finds entry 2 and steps back to 1.
    if (above == 1 && i > 1 && i <= n) i = i - 1;
    return;
  }
  out2d[0] = points2d[2 * (i - 1)];
  out2d[1] = points2d[2 * (i - 1) + 1];
  for (int c = 0; c < 3; ++c) out3d[c] = points3d[3 * (i - 1) + c];
  i = 0;
}

void pm_triangle_edge_reversed(const word *vertices, word k, word q, word pair[2]) {
  const word *p = vertices + 3 * (k - 1);
  static constexpr int ends[3][2] = {{2, 1}, {0, 2}, {1, 0}};
  pair[0] = p[ends[q - 1][0]];
  pair[1] = p[ends[q - 1][1]];
}

void pm_mark_contour_domain(word *neighbours, word *vertices, const void *, const void *, word nt,
                            const word *contour_of, word *stack, const word *contour_edges, word &status) {
  status = 0;
  for (word k = 0; k < 2 * nt; ++k) stack[k] = 0;
  word start = 0;
  for (word k = 1; k <= nt && start == 0; ++k) {
    for (word q = 1; q <= 3; ++q) {
      word across = neighbours[3 * (k - 1) + q - 1];
      if (across >= 0) continue;
      // One contour edge is recorded per triangle, so another negative side of the same triangle
      // fails the comparison below and is passed over.
      word e = contour_of[k - 1];
      word edge[2], sorted_edge[2];
      pm_triangle_edge_reversed(vertices, k, q, edge);
      const word contour[2] = {contour_edges[2 * (e - 1)], contour_edges[2 * (e - 1) + 1]};
      word sorted_contour[2] = {contour[0], contour[1]};
      sorted_edge[0] = edge[0];
      sorted_edge[1] = edge[1];
      pm_heap_sort(sorted_edge, 2);
      pm_heap_sort(sorted_contour, 2);
      if (sorted_edge[0] != sorted_contour[0] || sorted_edge[1] != sorted_contour[1]) continue;
      // The neighbour sees the edge reversed: when that is the contour's
      // own orientation the domain lies across it.
      start = (edge[0] == contour[0] && edge[1] == contour[1]) ? -across : k;
      break;
    }
  }
  if (start == 0) {
    status = 1;
    pm_plain_stop();
    return;
  }
  word top = 1;
  vertices[3 * (start - 1)] = -vertices[3 * (start - 1)];
  stack[0] = start;
  stack[1] = 0;
  while (top > 0) {
    word *entry = stack + 2 * (top - 1);
    entry[1] += 1;
    if (entry[1] > 3) {
      --top;
      continue;
    }
    word next = neighbours[3 * (entry[0] - 1) + entry[1] - 1];
    // Contour entries are negative and a missing neighbour is 0, so the fill stops at both.
    if (next > 0 && vertices[3 * (next - 1)] > 0) {
      vertices[3 * (next - 1)] = -vertices[3 * (next - 1)];
      // Each triangle is pushed once, so nt pairs always hold the stack.
      stack[2 * top] = next;
      stack[2 * top + 1] = 0;
      ++top;
    }
  }
  // The flip makes visited triangles positive again and the others negative, provided each first
  // vertex came in positive.
  for (word k = 0; k < nt; ++k) {
    vertices[3 * k] = -vertices[3 * k];
    for (word q = 0; q < 3; ++q)
      if (neighbours[3 * k + q] < 0) neighbours[3 * k + q] = -neighbours[3 * k + q];
  }
}

}  // namespace tavrel
