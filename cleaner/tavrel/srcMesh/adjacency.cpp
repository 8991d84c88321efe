/*
 * Answers neighbour questions on meshes held in flat arrays numbered from 1: it floods regions,
 * finds the element across an edge, counts partner links and spreads a triangle's values to
 * per-point arrays. The two edge lookups share one search and differ in how they tell quadrangles
 * from triangles and in the check for a zero point. Results go to the caller's arrays and
 * reference arguments.
 */
#include "cleaner/tavrel/srcMesh/adjacency.h"

#include <algorithm>

#include "cleaner/tavrel/srcC/pm_glue.h"

namespace tavrel {

word pm_colour_region(const word *triangles, const word *neighbours, word *stack, word *colours,
                      const word *hash_entries, const word *hash_heads, word head_count, word &start, word colour) {
  word depth = 1;
  stack[0] = start;
  stack[1] = 0;
  colours[start] = colour;
  // Slot 0 is coloured so that colours[seed] reads as taken while seed is still 0, which lets the
  // first triangle met across a required edge become the seed.
  colours[0] = colour;
  word seed = 0;
  while (depth > 0) {
    word *top = stack + 2 * (depth - 1);
    word t = top[0];
    // The level's second word counts the sides already tried; the fourth step pops it. A triangle
    // is coloured before it is pushed, so it enters the stack once and the depth stays within the
    // triangle count.
    word k = ++top[1];
    if (k == 4) {
      --depth;
      continue;
    }
    const word *v = triangles + 3 * (t - 1);
    word a = k == 1 ? v[1] : v[0];
    word b = k == 3 ? v[1] : v[2];
    word f = neighbours[3 * (t - 1) + (k - 1)];
    bool required = pm_edge_hash_find_checked(hash_entries, nullptr, hash_heads, head_count, a, b) != 0;
    if (f < 1 || colours[f] != -1) continue;
    if (!required) {
      colours[f] = colour;
      stack[2 * depth] = f;
      stack[2 * depth + 1] = 0;
      // A seed is replaced once the flood has reached it by another way, so the one returned is
      // still uncoloured.
      ++depth;
    } else if (colours[seed] != -1) {
      seed = f;
    }
  }
  return colours[seed] == -1 ? seed : 0;
}

namespace {

word find_element(const word *elements, const word *balls, word excluded, word p, word q, word &out,
                  word quad_count, bool by_fourth) {
  out = 0;
  const word *ball = balls + 10 * (p - 1);
  word count = std::clamp<word>(ball[0], 0, 9);
  for (word i = 1; i <= count; ++i) {
    word f = ball[i];
    if (f == excluded || f < 1) continue;
    const word *e = elements + 4 * (f - 1);
    bool quad = by_fourth ? e[3] != 0 : f <= quad_count;
    word n = quad ? 4 : 3;
    word at = -1;
    // Vertex 2 first, then the others, the first last.
    for (word j = 1; j < n && at < 0; ++j)
      if (e[j] == p) at = j;
    if (at < 0 && e[0] == p) at = 0;
    if (at < 0) {
      pm_set_error_code(99);
      pm_error_exit();
      continue;
    }
    // q must come just before p, so the match runs the edge as q to p, against the orientation
    // asked for. In the quadrangle (5, 6, 7, 8), p = 6 matches q = 5 but not q = 7.
    if (e[(at + n - 1) % n] == q) {
      out = f;
      return f;
    }
  }
  return 0;
}

}  // namespace

word pm_find_neighbour_element(const word *elements, const word *balls, word excluded, word p, word q, word &out,
                               word quad_count) {
  return find_element(elements, balls, excluded, p, q, out, quad_count, false);
}

word pm_find_edge_element(const word *elements, const word *balls, word excluded, word p, word q, word &out) {
  if (p == 0 || q == 0) {
    out = 0;
    pm_set_error_code(98);
    pm_error_exit();
    return 0;
  }
  return find_element(elements, balls, excluded, p, q, out, 0, true);
}

void pm_count_free_partners(word i, const word *neighbours, const word *partner, const word *flag, word &side,
                            word &count) {
  count = 0;
  for (word k = 1; k <= 3; ++k) {
    word f = neighbours[3 * (i - 1) + (k - 1)];
    // The link must point back to i and both flags must be 0. With several matches side keeps the
    // last one, and with none it is left unchanged.
    if (f > 0 && partner[f - 1] == i && flag[f - 1] == 0 && flag[i - 1] == 0) {
      ++count;
      side = k;
    }
  }
}

void pm_scatter_triangle_values(const word points[3], const double values[6], word nv, word nm,
                                word triangle, const word *neighbours, double *corner_values, double *side_values,
                                double *middle_values) {
  const word *nb = neighbours + 3 * (triangle - 1);
  for (int c = 0; c < 3; ++c) {
    word p = points[c];
    if (p >= 1 && p <= nv) corner_values[p - 1] = values[c];
    else if (p > nv && p <= nv + nm) middle_values[p - nv - 1] = values[c];
    if (nb[c] == 0) {
      // Slot 1 empty: side value at p2 (value 5); slot 2: at p3 (6); slot 3: at p1 (4).
      word target = points[(c + 1) % 3];
      if (target >= 1) side_values[target - 1] = values[c == 2 ? 3 : 4 + c];
    }
  }
}

}  // namespace tavrel
