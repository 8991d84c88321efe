/*
 * Turns a triangle mesh into one made mostly of quadrangles by walking the triangles depth first
 * and deciding for each one when the walk leaves it, after its children. A triangle is joined with
 * a free child, or it is split with its three neighbours into three quadrangles around a new
 * point. pair_sides marks used triangles, marks holds each one's parent in the walk, and lists
 * collects the elements at each point; prepare must reset them before a walk. Triangles left over
 * are appended after the quadrangles. The 2D entry then runs clean-up passes, while recombine
 * wraps the 3D walks with memory, neighbour tables and constrained edges.
 */
#include "cleaner/tavrel/srcMesh/pairing.h"

#include <algorithm>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/quad_cleanup.h"
#include "cleaner/tavrel/srcMesh/tables.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "cleaner/tavrel/srcModu/utilities.h"

namespace tavrel {

namespace {

// The first word of a point's list is its count, which leaves one word fewer for elements.
constexpr word kListRoom = kPointListWords - 1;  // elements a point can list

// Triangles, corners and sides count from 1. The corner number wraps, so k + 1 and k + 2 may be
// passed directly; neighbour does not wrap its side number.
word corner(const word *triangles, word t, word k) { return triangles[3 * (t - 1) + (k - 1) % 3]; }
word neighbour(const word *neighbours, word t, word k) { return neighbours[3 * (t - 1) + k - 1]; }
word count_at(const word *lists, word p) { return lists[kPointListWords * (p - 1)]; }

void append(word *lists, word p, word e) {
  word *list = lists + kPointListWords * (p - 1);
  // An element that finds the list full is dropped without notice, so callers test the room first.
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
  // Side e lies opposite corner e, so the shared side becomes the diagonal of q. For t = (1,2,3),
  // e = 1 and a neighbour (4,3,2) with f = 1, q is (1,2,4,3).
  q[0] = corner(triangles, t, e);
  q[1] = corner(triangles, t, e + 1);
  q[2] = corner(triangles, o, f);
  q[3] = corner(triangles, t, e + 2);
  return true;
}

// Tested before anything is written, so a refused pair leaves the lists and counts unchanged.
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
  // A nonzero entry marks both triangles as used, and append_free_triangles will skip them.
  pair_sides[t - 1] = e;
  pair_sides[o - 1] = f;
}

// The depth-first walk from start, deciding for each triangle as it leaves.
template <typename Join, typename Split>
void traverse(word start, const word *neighbours, const pm_pairing_work &w, bool route, Join join, Split split) {
  // Each stack level holds three words: the side last tried, the triangle, and how many sides were
  // tried. In marks, 0 means not visited, -1 the start, and a positive value the parent.
  word *marks = w.marks, *stack = w.stack, *pair_sides = w.pair_sides;
  word depth = 1;
  marks[start - 1] = -1;
  stack[0] = 3, stack[1] = start, stack[2] = 0;
  while (depth > 0) {
    word *level = stack + 3 * (depth - 1);
    word t = level[1];
    if (++level[2] <= 3) {
      // The side moves on before use, so a start value of 3 gives the order 1, 2, 3. A triangle
      // entered by side 2 tries 3, 1 and then 2, which leaves the way back to its parent for last.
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
    // All descendants have been decided by now, so the count covers just the children that found
    // no partner.
    pm_count_free_children(0, t, neighbours, marks, pair_sides, side, free_children);
    word parent = marks[t - 1];
    bool parent_free = parent > 0 && pair_sides[parent - 1] == 0;
    if (free_children == 1) {
      // A refused join leaves t and its child free; t can still be paired by its own parent.
      join(t, side);
    } else if (free_children == 2) {
      if (route) {
        // A split uses up the parent and both children, so all three must be free. In this mode a
        // triangle with two free children is otherwise left as it is.
        if (depth > 3 && parent_free) split(t);
      } else if (depth >= 2 && parent_free) {
        // Here a failed split falls back to joining one child, which leaves the other as a
        // triangle.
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
  // One row of four words per triangle is enough: a join makes one element from two triangles and
  // a split three from four.
  std::fill(elements, elements + 4 * ne, 0);
  std::fill(w.pair_sides, w.pair_sides + ne, 0);
  std::fill(w.marks, w.marks + ne, 0);
  // For each side of each triangle, back holds the number that side has in the neighbour; the
  // pairing functions rely on it.
  pm_neighbour_back_slots(ne, triangles, neighbours, w.back);
  std::fill(lists, lists + kPointListWords * npmax, 0);
  nq = 0;
}

// The free triangles after the quadrangles; false when a point had no
// room left in its list.
bool append_free_triangles(word &ne, const word *triangles, word nq, word *elements, word *lists,
                           const word *pair_sides) {
  // Numbering goes on after the nq quadrangles, so the element numbers in the lists stay
  // consistent.
  word nel = nq;
  bool complete = true;
  for (word t = 1; t <= ne; ++t) {
    if (pair_sides[t - 1] != 0) continue;
    ++nel;
    word *row = elements + 4 * (nel - 1);
    for (word k = 1; k <= 3; ++k) {
      word p = corner(triangles, t, k);
      row[k - 1] = p;
      // The triangle is kept even when a point's list is full; the result just reports that the
      // lists are incomplete.
      if (count_at(lists, p) >= kListRoom) complete = false;
      append(lists, p, nel);
    }
    // A fourth corner of 0 is what tells a triangle from a quadrangle.
    row[3] = 0;
  }
  // ne changes meaning here, from the number of triangles to the number of all elements.
  ne = nel;
  return complete;
}

}  // namespace

void pm_pick_start_element(word ne, const word *marks, const word *neighbours, word &start) {
  start = 0;
  // Prefers an unvisited triangle with two boundary sides, then one with a single boundary side,
  // then any. start stays 0 once every triangle has been visited.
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
  // A triangle that is itself already used reports no children. With several free children, side
  // is the one with the highest number.
  for (word k = 1; k <= 3 && pair_sides[t - 1] == 0; ++k) {
    word n = neighbour(neighbours, t, k);
    // The mark has to name t as parent; a free neighbour reached from elsewhere in the walk does
    // not count.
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
  // The count covers the four outer sides of the quadrangle. Its 2D shape is checked only when at
  // least two of them lie on the boundary.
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
  // Smaller quality values are better here, and the negated comparison also refuses a NaN.
  if (!(quality <= limit)) return false;
  if (!corners_have_room(lists, q)) return false;
  record_pair(t, e, o, f, q, nq, quads, pair_sides, lists);
  return true;
}

bool pm_split_into_three_quads(word t, word npmax, word &np, double *uv, const word *triangles, word &nq,
                               word *quads, const word *neighbours, const word *back, word *pair_sides, word *lists) {
  // Every refusal comes before the first write, so a false result leaves the mesh, the lists and
  // np as they were. The caller must make sure that t and its three neighbours are free.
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
  // The new point's list is cleared before the three quadrangles are entered in it.
  std::fill(lists + kPointListWords * (centre - 1), lists + kPointListWords * centre, 0);
  for (int k = 0; k < 3; ++k) {
    // The quadrangle across side k runs from the centre to one end of that side, the neighbour's
    // apex and the other end. Each side of t becomes a diagonal and disappears.
    const word q[4] = {centre, p[(k + 1) % 3], apex[k], p[(k + 2) % 3]};
    ++nq;
    std::copy(q, q + 4, quads + 4 * (nq - 1));
    for (word v : q) append(lists, v, nq);
    pair_sides[across[k] - 1] = slot[k];
  }
  // 4 is no side number; it marks t as used by a split rather than by a join.
  pair_sides[t - 1] = 4;
  return true;
}

void pm_store_triangle(word k, word a, word b, word c, const double xy[6], word *triangles, double *uv) {
  const word v[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    // Coordinates go in by point number, so a point shared with an earlier triangle is written
    // again.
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
  // One start means one connected part is walked; triangles that cannot be reached from it stay
  // triangles.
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
  // capacity was taken from ne just above because this call overwrites ne with the element count.
  bool complete = append_free_triangles(ne, triangles, nq, elements, lists, w.pair_sides);
  // The clean-up passes work from the point lists, so with incomplete lists the mesh is returned
  // as paired.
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
  // Each walk marks at least its start, so the loop ends when no unvisited triangle is left.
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
          // The split has just raised np, so np is the number of the new point.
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
    // The split gives the centre in parameter space only; evaluating the surface there supplies
    // its 3D position.
    word status = 0;
    pm_eval_surface_points(M, handle, 1, uv + 2 * (p - 1), xyz + 3 * (p - 1), status);
  });
}

void pm_pair_triangles_planar(word &np, word npmax, double *uv, double *xyz, double limit, word &ne,
                              const word *triangles, const word *neighbours, word &nq, word *elements, word *lists,
                              const pm_pairing_work &w) {
  pair_all_parts(np, npmax, uv, xyz, limit, ne, triangles, neighbours, nq, elements, lists, w, [&](word p) {
    // In the plane the parameters are the coordinates, with z = 0.
    xyz[3 * (p - 1)] = uv[2 * (p - 1)];
    xyz[3 * (p - 1) + 1] = uv[2 * (p - 1) + 1];
    xyz[3 * (p - 1) + 2] = 0.0;
  });
}

namespace {

bool recombine(pm_memory M, bool surface, double *uv, double *xyz, word &np, word npmax, word &ne, word *elements,
               word ncons, const word *constrained, double limit) {
  constexpr std::string_view kNames[] = {"ELEM", "GEOM", "VOIS", "HCOD", "ARET", "AVOI", "VSBA",
                                         "NOEL", "MARQ", "PILE", "MQPT", "ELUP", "MQEL", "NNVP"};
  // Each name is looked up and freed only if it is found, so this works at every exit, whichever
  // arrays have been reserved by then.
  auto release = [&] {
    for (std::string_view name : kNames) {
      word type = 0, a = 0, length = 0, flag = 0;
      trouve(type, name, a, length, flag, M);
      if (a > 0) tuer(name, M);
    }
  };
  auto reserve = [&](std::string_view name, word length) {
    word address = 0, unchanged = 0;
    readre(1, name, address, std::max<word>(1, length), M, unchanged);
    // Addresses up to 1 count as failure and come back as 0, the value tested by the callers.
    return address > 1 ? address : word{0};
  };
  if (ne <= 0) return true;
  word a_elem = reserve("ELEM", 3 * ne), a_geom = reserve("GEOM", 4 * (ne + 1));
  if (a_elem == 0 || a_geom == 0) {
    release();
    pm_set_error_code(6);
    pm_error_exit();
    return false;
  }
  word *tri = M.at(a_elem), *geom = M.at(a_geom);
  word q = 0, t = 0;
  for (word e = 0; e < ne; ++e) {
    const word *v = elements + 4 * e;
    // Existing quadrangles are packed at the front of geom and triangles go to their own table;
    // the old element order is not kept.
    if (v[3] != 0) std::copy(v, v + 4, geom + 4 * q++);
    else std::copy(v, v + 3, tri + 3 * t++);
  }
  // Without triangles there is nothing to pair, and elements has not been touched.
  if (t == 0) {
    release();
    return true;
  }
  // NOEL is sized by npmax and not np because splits add points. PILE has three words per level
  // for a walk that can go as deep as t triangles.
  word a_vois = reserve("VOIS", 3 * t), a_hcod = reserve("HCOD", 3 * std::max<word>(np, 1)),
       a_aret = reserve("ARET", 3 * t), a_avoi = reserve("AVOI", 3 * t), a_vsba = reserve("VSBA", t),
       a_noel = reserve("NOEL", kPointListWords * npmax), a_marq = reserve("MARQ", t), a_pile = reserve("PILE", 3 * t);
  if (a_vois == 0 || a_hcod == 0 || a_aret == 0 || a_avoi == 0 || a_vsba == 0 || a_noel == 0 || a_marq == 0 ||
      a_pile == 0) {
    release();
    pm_set_error_code(6);
    pm_error_exit();
    return false;
  }
  word *voi = M.at(a_vois);
  tabvoi(t, tri, 3 * std::max<word>(np, 1), M.at(a_hcod), M.at(a_aret), voi);
  // No pairing across a constrained edge: the links both ways cut.
  for (word k = 1; k <= t; ++k)
    for (word c = 0; c < ncons; ++c) {
      word a = constrained[2 * c], b = constrained[2 * c + 1];
      for (word s = 1; s <= 3; ++s) {
        // Side s runs between corners s + 1 and s + 2, and the constrained edge may be given in
        // either direction.
        word u = corner(tri, k, s + 1), w = corner(tri, k, s + 2);
        if (!((u == a && w == b) || (u == b && w == a))) continue;
        // The neighbour is read before the link is cleared, since it is needed to cut the link
        // from its side too.
        word m = voi[3 * (k - 1) + s - 1];
        if (m <= 0) continue;
        voi[3 * (k - 1) + s - 1] = 0;
        for (word r = 0; r < 3; ++r)
          if (voi[3 * (m - 1) + r] == k) voi[3 * (m - 1) + r] = 0;
      }
    }
  pm_pairing_work w{M.at(a_vsba), M.at(a_marq), M.at(a_pile), M.at(a_avoi)};
  word nq = 0, count = t;
  // New elements go straight after the q quadrangles already there. The pairing numbers its
  // elements from 1 at this address, so its point lists do not cover the earlier quadrangles.
  word *out = geom + 4 * q;
  if (surface)
    pm_pair_triangles_surface(M, np, npmax, uv, xyz, limit, count, tri, voi, nq, out, M.at(a_noel), w);
  else pm_pair_triangles_planar(np, npmax, uv, xyz, limit, count, tri, voi, nq, out, M.at(a_noel), w);
  // count went in as the number of triangles and comes back as the number of elements made. With 4
  // quadrangles and 6 triangles that pair completely by joins, count is 3 and ne drops from 10 to
  // 7.
  ne = q + count;
  std::copy(geom, geom + 4 * ne, elements);
  release();
  return true;
}

}  // namespace

// Split points are placed at z = 0. False means that work memory ran out, with elements left
// unchanged.
bool pm_recombine_setup_2d(pm_memory M, double *uv, double *xyz, word &np, word npmax, word &ne, word *elements,
                           word ncons, const word *constrained, double limit) {
  return recombine(M, false, uv, xyz, np, npmax, ne, elements, ncons, constrained, limit);
}

// Differs from the planar entry in that split points are placed by evaluating the surface at their
// parameters.
bool pm_recombine_setup_surface(pm_memory M, double *uv, double *xyz, word &np, word npmax, word &ne, word *elements,
                                word ncons, const word *constrained, double limit) {
  return recombine(M, true, uv, xyz, np, npmax, ne, elements, ncons, constrained, limit);
}

}  // namespace tavrel
