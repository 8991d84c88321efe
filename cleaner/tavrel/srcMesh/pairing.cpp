#include "cleaner/tavrel/srcMesh/pairing.h"

#include <algorithm>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/quad_cleanup.h"
#include "cleaner/tavrel/srcMesh/tables.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "cleaner/tavrel/srcModu/utilities.h"

namespace tavrel {

namespace {

constexpr word kListRoom = kPointListWords - 1;  // elements a point can list

word corner(const word *triangles, word t, word k) { return triangles[3 * (t - 1) + (k - 1) % 3]; }
word neighbour(const word *neighbours, word t, word k) { return neighbours[3 * (t - 1) + k - 1]; }
word count_at(const word *lists, word p) { return lists[kPointListWords * (p - 1)]; }

void append(word *lists, word p, word e) {
  word *list = lists + kPointListWords * (p - 1);
  if (list[0] < kListRoom) list[++list[0]] = e;
}

// The quadrangle of t and its neighbour across side e, and that side's
// number f in the neighbour; false without a neighbour.
bool pair_corners(word t, word e, const word *triangles, const word *neighbours, const word *back, word q[4],
                  word &o, word &f) {
  o = neighbour(neighbours, t, e);
  if (o <= 0) return false;
  f = back[3 * (t - 1) + e - 1];
  if (f < 1 || f > 3) return false;
  q[0] = corner(triangles, t, e);
  q[1] = corner(triangles, t, e + 1);
  q[2] = corner(triangles, o, f);
  q[3] = corner(triangles, t, e + 2);
  return true;
}

bool corners_have_room(const word *lists, const word q[4]) {
  for (int k = 0; k < 4; ++k)
    if (count_at(lists, q[k]) >= kListRoom) return false;
  return true;
}

void record_pair(word t, word e, word o, word f, const word q[4], word &nq, word *quads, word *pair_sides,
                 word *lists) {
  ++nq;
  std::copy(q, q + 4, quads + 4 * (nq - 1));
  for (int k = 0; k < 4; ++k) append(lists, q[k], nq);
  pair_sides[t - 1] = e;
  pair_sides[o - 1] = f;
}

// The depth-first walk from start, deciding for each triangle as it leaves.
template <typename Join, typename Split>
void traverse(word start, const word *neighbours, const pm_pairing_work &w, bool route, Join join, Split split) {
  word *marks = w.marks, *stack = w.stack, *pair_sides = w.pair_sides;
  word depth = 1;
  marks[start - 1] = -1;
  stack[0] = 3, stack[1] = start, stack[2] = 0;
  while (depth > 0) {
    word *level = stack + 3 * (depth - 1);
    word t = level[1];
    if (++level[2] <= 3) {
      level[0] = level[0] % 3 + 1;
      word s = level[0];
      word n = neighbour(neighbours, t, s);
      if (n > 0 && marks[n - 1] == 0) {
        marks[n - 1] = t;
        word *next = stack + 3 * depth;
        next[0] = w.back[3 * (t - 1) + s - 1];
        next[1] = n;
        next[2] = 0;
        ++depth;
      }
      continue;
    }
    word side = 0, free_children = 0;
    pm_count_free_children(0, t, neighbours, marks, pair_sides, side, free_children);
    word parent = marks[t - 1];
    bool parent_free = parent > 0 && pair_sides[parent - 1] == 0;
    if (free_children == 1) {
      join(t, side);
    } else if (free_children == 2) {
      if (route) {
        if (depth > 3 && parent_free) split(t);
      } else if (depth >= 2 && parent_free) {
        if (!split(t)) join(t, side);
      } else {
        join(t, side);
      }
    }
    --depth;
  }
}

void prepare(word ne, const word *triangles, const word *neighbours, word npmax, word *elements, word *lists,
             const pm_pairing_work &w, word &nq) {
  std::fill(elements, elements + 4 * ne, 0);
  std::fill(w.pair_sides, w.pair_sides + ne, 0);
  std::fill(w.marks, w.marks + ne, 0);
  pm_neighbour_back_slots(ne, triangles, neighbours, w.back);
  std::fill(lists, lists + kPointListWords * npmax, 0);
  nq = 0;
}

// The free triangles after the quadrangles; false when a point had no
// room left in its list.
bool append_free_triangles(word &ne, const word *triangles, word nq, word *elements, word *lists,
                           const word *pair_sides) {
  word nel = nq;
  bool complete = true;
  for (word t = 1; t <= ne; ++t) {
    if (pair_sides[t - 1] != 0) continue;
    ++nel;
    word *row = elements + 4 * (nel - 1);
    for (word k = 1; k <= 3; ++k) {
      word p = corner(triangles, t, k);
      row[k - 1] = p;
      if (count_at(lists, p) >= kListRoom) complete = false;
      append(lists, p, nel);
    }
    row[3] = 0;
  }
  ne = nel;
  return complete;
}

}  // namespace

void pm_pick_start_element(word ne, const word *marks, const word *neighbours, word &start) {
  start = 0;
  for (word wanted : {word{2}, word{1}, word{-1}}) {
    for (word t = 1; t <= ne; ++t) {
      if (marks[t - 1] != 0) continue;
      word boundary = 0;
      for (word k = 0; k < 3; ++k) boundary += neighbours[3 * (t - 1) + k] <= 0;
      if (wanted < 0 || boundary == wanted) {
        start = t;
        return;
      }
    }
  }
}

void pm_count_free_children(word, word t, const word *neighbours, const word *marks, const word *pair_sides,
                            word &side, word &count) {
  side = 0;
  count = 0;
  for (word k = 1; k <= 3 && pair_sides[t - 1] == 0; ++k) {
    word n = neighbour(neighbours, t, k);
    if (n > 0 && marks[n - 1] == t && pair_sides[n - 1] == 0) {
      ++count;
      side = k;
    }
  }
}

bool pm_pair_across_side_checked(word t, word e, word &nq, const word *triangles, word *quads,
                                 const word *neighbours, const word *back, word *pair_sides, const double *uv,
                                 word *lists) {
  word q[4], o = 0, f = 0;
  if (!pair_corners(t, e, triangles, neighbours, back, q, o, f)) return false;
  word outer_boundary = (neighbour(neighbours, t, e % 3 + 1) <= 0) + (neighbour(neighbours, t, (e + 1) % 3 + 1) <= 0) +
                        (neighbour(neighbours, o, f % 3 + 1) <= 0) + (neighbour(neighbours, o, (f + 1) % 3 + 1) <= 0);
  if (outer_boundary >= 2) {
    double quality = 0.0, area = 0.0;
    word code = 0;
    pm_quad_quality_2d(uv, q, 1, quality, area, code);
    if (code != 0) return false;
  }
  if (!corners_have_room(lists, q)) return false;
  record_pair(t, e, o, f, q, nq, quads, pair_sides, lists);
  return true;
}

bool pm_pair_across_side(word t, word e, word &nq, const word *triangles, word *quads, const word *neighbours,
                         const word *back, word *pair_sides, const double *xyz, word *lists, double limit) {
  word q[4], o = 0, f = 0;
  if (!pair_corners(t, e, triangles, neighbours, back, q, o, f)) return false;
  double quality = pm_quad_quality_strict(xyz + 3 * (q[0] - 1), xyz + 3 * (q[1] - 1), xyz + 3 * (q[2] - 1),
                                          xyz + 3 * (q[3] - 1));
  if (!(quality <= limit)) return false;
  if (!corners_have_room(lists, q)) return false;
  record_pair(t, e, o, f, q, nq, quads, pair_sides, lists);
  return true;
}

bool pm_split_into_three_quads(word t, word npmax, word &np, double *uv, const word *triangles, word &nq,
                               word *quads, const word *neighbours, const word *back, word *pair_sides, word *lists) {
  if (np >= npmax) return false;
  word p[3], apex[3], across[3], slot[3];
  for (word k = 1; k <= 3; ++k) {
    p[k - 1] = corner(triangles, t, k);
    across[k - 1] = neighbour(neighbours, t, k);
    slot[k - 1] = back[3 * (t - 1) + k - 1];
    // A boundary side has no neighbour to make its quadrangle with.
    if (across[k - 1] <= 0 || slot[k - 1] < 1 || slot[k - 1] > 3) return false;
    apex[k - 1] = corner(triangles, across[k - 1], slot[k - 1]);
  }
  // Each corner of t enters two of the quadrangles, each apex one.
  for (int k = 0; k < 3; ++k)
    if (count_at(lists, p[k]) > kListRoom - 2 || count_at(lists, apex[k]) > kListRoom - 1) return false;
  ++np;
  word centre = np;
  double *c = uv + 2 * (centre - 1);
  for (int d = 0; d < 2; ++d)
    c[d] = (uv[2 * (p[0] - 1) + d] + uv[2 * (p[1] - 1) + d] + uv[2 * (p[2] - 1) + d]) / 3;
  std::fill(lists + kPointListWords * (centre - 1), lists + kPointListWords * centre, 0);
  for (int k = 0; k < 3; ++k) {
    const word q[4] = {centre, p[(k + 1) % 3], apex[k], p[(k + 2) % 3]};
    ++nq;
    std::copy(q, q + 4, quads + 4 * (nq - 1));
    for (word v : q) append(lists, v, nq);
    pair_sides[across[k] - 1] = slot[k];
  }
  pair_sides[t - 1] = 4;
  return true;
}

void pm_store_triangle(word k, word a, word b, word c, const double xy[6], word *triangles, double *uv) {
  const word v[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    triangles[3 * (k - 1) + i] = v[i];
    uv[2 * (v[i] - 1)] = xy[2 * i];
    uv[2 * (v[i] - 1) + 1] = xy[2 * i + 1];
  }
}

void pm_pair_triangles_to_quads(word nb, word nint, word &np, word npmax, double *uv, word &ne,
                                const word *triangles, const word *neighbours, word &nq, word *elements, word *lists,
                                const pm_pairing_work &w, word *point_marks, word *element_list, word *element_marks,
                                word *renumber) {
  prepare(ne, triangles, neighbours, npmax, elements, lists, w, nq);
  word start = 0;
  pm_pick_start_element(ne, w.marks, neighbours, start);
  if (start > 0)
    traverse(
        start, neighbours, w, true,
        [&](word t, word s) {
          return pm_pair_across_side_checked(t, s, nq, triangles, elements, neighbours, w.back, w.pair_sides, uv,
                                             lists);
        },
        [&](word t) {
          return pm_split_into_three_quads(t, npmax, np, uv, triangles, nq, elements, neighbours, w.back,
                                           w.pair_sides, lists);
        });
  const word capacity = ne + 1;  // the ear merge may hold one element more until it compacts
  bool complete = append_free_triangles(ne, triangles, nq, elements, lists, w.pair_sides);
  if (!complete) return;
  word nel = ne;
  std::fill(point_marks, point_marks + npmax, 0);
  pm_remove_doublets(nb, nint, np, npmax, uv, capacity, nel, elements, nq, lists, point_marks, element_list, renumber);
  for (int round = 0; round < 3; ++round) {
    pm_collapse_diamonds(nb, nint, np, npmax, uv, capacity, nel, elements, nq, lists, point_marks, element_list,
                         renumber);
    pm_collapse_edge_pairs(nb, nint, np, npmax, uv, capacity, nel, elements, nq, lists, point_marks, element_list,
                           element_marks, renumber);
    pm_rotate_edges(nb, nint, np, npmax, uv, capacity, nel, elements, nq, lists, point_marks, element_list, renumber);
    pm_collapse_bad_quads(nb, nint, np, npmax, uv, capacity, nel, elements, nq, lists, point_marks, element_list,
                          renumber);
  }
  pm_merge_boundary_ears(nb, nint, np, npmax, uv, capacity, nel, elements, nq, lists, point_marks, element_list,
                         element_marks, renumber);
  pm_remove_doublets(nb, nint, np, npmax, uv, capacity, nel, elements, nq, lists, point_marks, element_list, renumber);
  ne = nel;
}

namespace {

// Every connected part walked with 3D joins; `place` gives a split's new
// point its 3D position.
template <typename Place>
void pair_all_parts(word &np, word npmax, double *uv, const double *xyz, double limit, word &ne,
                    const word *triangles, const word *neighbours, word &nq, word *elements, word *lists,
                    const pm_pairing_work &w, Place place) {
  prepare(ne, triangles, neighbours, npmax, elements, lists, w, nq);
  for (;;) {
    word start = 0;
    pm_pick_start_element(ne, w.marks, neighbours, start);
    if (start == 0) break;
    traverse(
        start, neighbours, w, false,
        [&](word t, word s) {
          return pm_pair_across_side(t, s, nq, triangles, elements, neighbours, w.back, w.pair_sides, xyz, lists,
                                     limit);
        },
        [&](word t) {
          if (!pm_split_into_three_quads(t, npmax, np, uv, triangles, nq, elements, neighbours, w.back,
                                         w.pair_sides, lists))
            return false;
          place(np);
          return true;
        });
  }
  append_free_triangles(ne, triangles, nq, elements, lists, w.pair_sides);
}

}  // namespace

void pm_pair_triangles_surface(pm_memory M, word &np, word npmax, double *uv, double *xyz, double limit, word &ne,
                               const word *triangles, const word *neighbours, word &nq, word *elements, word *lists,
                               const pm_pairing_work &w) {
  word handle = pm_sticky_value(0);
  pair_all_parts(np, npmax, uv, xyz, limit, ne, triangles, neighbours, nq, elements, lists, w, [&](word p) {
    word status = 0;
    pm_eval_surface_points(M, handle, 1, uv + 2 * (p - 1), xyz + 3 * (p - 1), status);
  });
}

void pm_pair_triangles_planar(word &np, word npmax, double *uv, double *xyz, double limit, word &ne,
                              const word *triangles, const word *neighbours, word &nq, word *elements, word *lists,
                              const pm_pairing_work &w) {
  pair_all_parts(np, npmax, uv, xyz, limit, ne, triangles, neighbours, nq, elements, lists, w, [&](word p) {
    xyz[3 * (p - 1)] = uv[2 * (p - 1)];
    xyz[3 * (p - 1) + 1] = uv[2 * (p - 1) + 1];
    xyz[3 * (p - 1) + 2] = 0.0;
  });
}

}  // namespace tavrel
