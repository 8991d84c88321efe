/*
 * Improves a mixed mesh of quadrangles and triangles by local edits driven by point valence and
 * element quality: quadrangles are collapsed, shared edges swung, triangles fused. Quadrangles
 * hold numbers 1..nq and triangles nq + 1..nel, and an edit must leave the element table and the
 * points' element lists (the balls) in agreement, since neighbours and valences are read from
 * those lists. A deleting pass rewires the mesh as it visits, marks dead points and lists dead
 * elements; compaction at its end closes the gaps and renumbers. Edge rotation deletes nothing and
 * so skips compaction. Points numbered up to nb + nint are neither removed nor moved.
 */
#include "cleaner/tavrel/srcMesh/quad_cleanup.h"

#include <algorithm>
#include <vector>

#include "cleaner/tavrel/srcMesh/adjacency.h"
#include "cleaner/tavrel/srcMesh/mesh_utilities.h"
#include "cleaner/tavrel/srcModu/utilities.h"

namespace tavrel {
namespace {

// Row of point p (1-based): word 0 is the number of elements at p, its valence, and the element
// numbers follow from word 1.
word *ball(word *balls, word p) { return balls + kBallWords * (p - 1); }
// Row of element e (1-based), four corner words; a triangle has 0 in the fourth.
word *corners(word *elements, word e) { return elements + 4 * (e - 1); }

// Appends e to p's list; refused (false) when the list is full.
bool append(word *balls, word p, word e) {
  word *b = ball(balls, p);
  // Word 0 is the count, so a row has room for kBallWords - 1 elements.
  if (b[0] >= kBallWords - 1) return false;
  b[++b[0]] = e;
  return true;
}

// Renames an entry in place: the valence and the order stay, and nothing happens when `from` is
// not listed.
void replace_in_ball(word *balls, word p, word from, word to) {
  word *b = ball(balls, p);
  for (word i = 1; i <= b[0]; ++i)
    if (b[i] == from) b[i] = to;
}

// Clears the pass's lists; the element list's count starts at 0.
void start_pass(word npmax, word ne, word *point_marks, word *element_list) {
  for (word i = 0; i < npmax; ++i) point_marks[i] = 0;
  for (word i = 0; i < ne; ++i) element_list[i] = 0;
}

// Quality of element e, with corner `from` read as `to`; a triangle by the
// triangle rating (a flagged one counts as -1: never better).
double quality_with(const double *xy, const word *elements, word e, word nq, word from, word to) {
  // The corners are copied so that a collapse can be rated before the mesh is touched; from = to =
  // 0 rates the element as it stands. The copy is a table of one element, hence element number 1
  // in the rating calls.
  word c[4];
  for (int k = 0; k < 4; ++k) {
    c[k] = elements[4 * (e - 1) + k];
    if (c[k] == from) c[k] = to;
  }
  double quality = 0.0, area = 0.0;
  word status = 0;
  if (e <= nq) {
    pm_quad_quality_2d(xy, c, 1, quality, area, status);
    return quality;
  }
  pm_triangle_quality_2d(xy, c, 1, quality, area, status);
  return status == 0 ? quality : -1.0;
}

}  // namespace

// Removes the first entry equal to e by sliding the later ones down, so the order is kept and the
// freed slot becomes 0. An e that is not listed changes nothing, which lets callers remove the
// same pair twice.
void pm_remove_point_element(const void *, word *balls, word p, word e) {
  word *b = ball(balls, p);
  for (word i = 1; i <= b[0]; ++i) {
    if (b[i] != e) continue;
    for (word j = i; j < b[0]; ++j) b[j] = b[j + 1];
    b[b[0]] = 0;
    --b[0];
    return;
  }
}

// Takes the first element in p's list that is neither a nor b; with valence 3 and both a and b
// listed it is the only one. When that element is a triangle, third is set but opposite stays 0,
// so a caller testing opposite refuses triangles and missing elements alike.
void pm_third_element_at_point(word, const word *elements, word, const word *balls, word p, word a, word b,
                               word &opposite, word &third, word nq) {
  third = 0;
  opposite = 0;
  const word *list = balls + kBallWords * (p - 1);
  for (word i = 1; i <= list[0]; ++i)
    if (list[i] != a && list[i] != b) {
      third = list[i];
      break;
    }
  if (third == 0 || third > nq) return;
  const word *c = elements + 4 * (third - 1);
  for (int k = 0; k < 4; ++k)
    if (c[k] == p) opposite = c[(k + 2) % 4];
}

// Drops the listed elements and the points marked 1, then slides the rest down in order.
// element_list must be ascending, as one cursor walks it beside the elements. With a count of 0 it
// returns at once and renumber is not written. Example: nel = 6, nq = 4, list {2, 5}: elements 3,
// 4, 6 become 2, 3, 4, nq becomes 3 and nel 4.
void pm_compact_quad_mesh(word, word &np, word npmax, word &nq, word *elements, word &nel, double *xy, word *balls,
                          const word *element_list, word count, word, const word *point_marks, word *renumber) {
  if (count <= 0) return;
  word removed = 0, removed_quads = 0;
  for (word e = 1; e <= nel; ++e) {
    if (removed < count && element_list[removed] == e) {
      ++removed;
      if (e <= nq) ++removed_quads;
      continue;
    }
    if (removed == 0) continue;
    word to = e - removed;
    word *from = corners(elements, e), *into = corners(elements, to);
    for (int k = 0; k < 4; ++k) {
      into[k] = from[k];
      // The number `to` is free in this list by now: its element was either deleted, and taken out
      // of the lists by the pass, or already renamed to a lower number.
      if (from[k] != 0) replace_in_ball(balls, from[k], e, to);
    }
  }
  nel -= removed;
  nq -= removed_quads;
  for (word i = 0; i < npmax; ++i) renumber[i] = 0;
  word marked = 0;
  for (word p = 1; p <= np; ++p) {
    // A kept point moves down by the marked points before it; a dropped one keeps 0. With point 5
    // of 7 marked, 6 becomes 5 and 7 becomes 6.
    if (point_marks[p - 1] == 1) ++marked;
    else renumber[p - 1] = p - marked;
  }
  // With no point dropped the numbering is the identity, so corners, coordinates and lists are
  // already right.
  if (marked == 0) return;
  for (word e = 1; e <= nel; ++e)
    for (int k = 0; k < 4; ++k) {
      word &c = corners(elements, e)[k];
      if (c != 0) c = renumber[c - 1];
    }
  for (word p = 1; p <= np; ++p) {
    word q = renumber[p - 1];
    if (q == 0 || q == p) continue;
    // q is below p and the points go in ascending order, so this row has already been moved or
    // belonged to a dropped point.
    xy[2 * (q - 1)] = xy[2 * (p - 1)];
    xy[2 * (q - 1) + 1] = xy[2 * (p - 1) + 1];
    for (word i = 0; i < kBallWords; ++i) ball(balls, q)[i] = ball(balls, p)[i];
  }
  np -= marked;
}

// Collapses a quadrangle whose two opposite corners are both created points of valence 3: one
// corner merges into the other, which moves to their midpoint. The mesh loses one quadrangle and
// one point.
void pm_collapse_diamonds(word nb, word nint, word &np, word npmax, double *xy, word ne, word &nel, word *elements,
                          word &nq, word *balls, word *point_marks, word *element_list, word *renumber) {
  start_pass(npmax, ne, point_marks, element_list);
  const word k_created = nb + nint;
  word count = 0;
  for (word h = 1; h <= nq; ++h) {
    word *c = corners(elements, h);
    // Valences are read live, so an earlier collapse in the same pass can make a corner qualify or
    // stop it from doing so.
    auto qualifies = [&](word p) { return p > k_created && ball(balls, p)[0] == 3 && point_marks[p - 1] == 0; };
    int from = -1;
    if (qualifies(c[0]) && qualifies(c[2])) from = 0;
    else if (qualifies(c[1]) && qualifies(c[3])) from = 1;
    if (from < 0) continue;
    word gone = c[from], kept = c[from + 2];
    word side1 = c[(from + 1) % 4], side2 = c[(from + 3) % 4];
    // The two other elements at the point going (its list holds three).
    word others[2] = {0, 0}, n = 0;
    const word *b = ball(balls, gone);
    for (word i = 1; i <= b[0]; ++i)
      if (b[i] != h && n < 2) others[n++] = b[i];
    // The kept point goes from 3 elements to 2 here and to 4 once it takes over the other two of
    // the point going; each side corner loses one.
    pm_remove_point_element(nullptr, balls, kept, h);
    pm_remove_point_element(nullptr, balls, side1, h);
    pm_remove_point_element(nullptr, balls, side2, h);
    for (word i = 0; i < n; ++i) {
      word *o = corners(elements, others[i]);
      for (int k = 0; k < 4; ++k)
        if (o[k] == gone) o[k] = kept;
      append(balls, kept, others[i]);   // kept had valence 3: room for both
    }
    xy[2 * (kept - 1)] = 0.5 * (xy[2 * (kept - 1)] + xy[2 * (gone - 1)]);
    xy[2 * (kept - 1) + 1] = 0.5 * (xy[2 * (kept - 1) + 1] + xy[2 * (gone - 1) + 1]);
    ball(balls, gone)[0] = 0;
    point_marks[gone - 1] = 1;
    // h only grows, so the list is ascending as compaction needs.
    element_list[count++] = h;
  }
  pm_compact_quad_mesh(ne, np, npmax, nq, elements, nel, xy, balls, element_list, count, nb, point_marks, renumber);
}

// Removes a created point held by just two elements. They share both edges at that point, so the
// quadrangle h is absorbed by the other element j, which keeps its kind: a quadrangle stays a
// quadrangle, a triangle a triangle.
void pm_remove_doublets(word nb, word nint, word &np, word npmax, double *xy, word ne, word &nel, word *elements,
                        word &nq, word *balls, word *point_marks, word *element_list, word *renumber) {
  start_pass(npmax, ne, point_marks, element_list);
  const word k_created = nb + nint;
  word count = 0;
  for (word h = 1; h <= nq; ++h) {
    word *c = corners(elements, h);
    int at = -1;
    for (int k = 0; k < 4 && at < 0; ++k) {
      word p = c[k];
      if (p > k_created && ball(balls, p)[0] == 2 && point_marks[p - 1] == 0) at = k;
    }
    if (at < 0) continue;
    word e = c[at], a1 = c[(at + 1) % 4], a2 = c[(at + 2) % 4], a3 = c[(at + 3) % 4];
    const word *b = ball(balls, e);
    word j = b[1] == h ? b[2] : b[1];
    if (j == h || j == 0) continue;
    word *cj = corners(elements, j);
    word o = 0;
    // Corner of j facing the shared point; a triangle has none, and its fourth word is then
    // written as 0.
    if (j <= nq)
      for (int k = 0; k < 4; ++k)
        if (cj[k] == e) o = cj[(k + 2) % 4];
    pm_remove_point_element(nullptr, balls, a1, h);
    pm_remove_point_element(nullptr, balls, a3, h);
    // a2 belonged to h alone of the two, so j takes h's place there. a1 and a3 already list j and
    // just lose h, while o needs no change.
    replace_in_ball(balls, a2, h, j);
    cj[0] = a1;
    cj[1] = a2;
    cj[2] = a3;
    cj[3] = j <= nq ? o : 0;
    ball(balls, e)[0] = 0;
    point_marks[e - 1] = 1;
    element_list[count++] = h;
  }
  pm_compact_quad_mesh(ne, np, npmax, nq, elements, nel, xy, balls, element_list, count, nb, point_marks, renumber);
}

// Removes a quadrangle rated below 0.1 by pulling a created corner v of valence 3 onto the
// opposite corner w. w does not move, so it may be any point, a boundary one included.
void pm_collapse_bad_quads(word nb, word nint, word &np, word npmax, double *xy, word ne, word &nel, word *elements,
                           word &nq, word *balls, word *point_marks, word *element_list, word *renumber) {
  start_pass(npmax, ne, point_marks, element_list);
  const word k_created = nb + nint;
  word count = 0;
  for (word h = 1; h <= nq; ++h) {
    word *c = corners(elements, h);
    for (int at = 0; at < 4; ++at) {
      word v = c[at], w = c[(at + 2) % 4];
      if (v <= k_created || ball(balls, v)[0] != 3 || point_marks[v - 1] != 0) continue;
      double own = quality_with(xy, elements, h, nq, 0, 0);
      // The rating belongs to the whole quadrangle, so no other corner could change the answer.
      if (own >= 0.1) break;
      const word *b = ball(balls, v);
      word others[2], n = 0;
      for (word i = 1; i <= b[0]; ++i)
        if (b[i] != h && n < 2) others[n++] = b[i];
      if (n < 2) continue;
      // The two neighbours must end above the worst of the three present ratings, not above their
      // own. With h at 0.05 and neighbours at 0.4 and 0.3, new ratings of 0.2 and 0.06 are
      // accepted.
      double worst = std::min({own, quality_with(xy, elements, others[0], nq, 0, 0),
                               quality_with(xy, elements, others[1], nq, 0, 0)});
      double q0 = quality_with(xy, elements, others[0], nq, v, w), q1 = quality_with(xy, elements, others[1], nq, v, w);
      // w loses h and gains two elements, so a valence of 8 grows to 9; larger ones are refused to
      // keep room in its list.
      if (!(q0 > worst && q1 > worst) || ball(balls, w)[0] > 8) continue;
      for (word o : others) {
        word *oc = corners(elements, o);
        for (int k = 0; k < 4; ++k)
          if (oc[k] == v) oc[k] = w;
      }
      pm_remove_point_element(nullptr, balls, w, h);
      pm_remove_point_element(nullptr, balls, c[(at + 1) % 4], h);
      pm_remove_point_element(nullptr, balls, c[(at + 3) % 4], h);
      append(balls, w, others[0]);
      append(balls, w, others[1]);
      ball(balls, v)[0] = 0;
      point_marks[v - 1] = 1;
      element_list[count++] = h;
      break;
    }
  }
  pm_compact_quad_mesh(ne, np, npmax, nq, elements, nel, xy, balls, element_list, count, nb, point_marks, renumber);
}

namespace {

// Status the quadrangle rating gives to corners c not yet in the mesh. Callers accept 0; edge
// rotation accepts 1 as well.
word rating_code(const double *xy, const word c[4]) {
  double quality = 0.0, area = 0.0;
  word code = 0;
  pm_quad_quality_2d(xy, c, 1, quality, area, code);
  return code;
}

// Rewrites R and Y and makes every corner's list name exactly the
// elements that hold it (the gainers were checked for room).
void rewrite_pair(word *elements, word *balls, word r, const word nr[4], word y, const word ny[4]) {
  // The old corners must be gathered before the rows are overwritten. The two corners shared by r
  // and y appear twice, and their second removal finds nothing.
  word old[8], n = 0;
  for (word e : {r, y})
    for (int k = 0; k < 4; ++k)
      if (word p = corners(elements, e)[k]; p != 0) old[n++] = p;
  for (word i = 0; i < n; ++i) {
    pm_remove_point_element(nullptr, balls, old[i], r);
    pm_remove_point_element(nullptr, balls, old[i], y);
  }
  for (int k = 0; k < 4; ++k) {
    corners(elements, r)[k] = nr[k];
    corners(elements, y)[k] = ny[k];
  }
  for (word e : {r, y})
    for (int k = 0; k < 4; ++k)
      if (word p = corners(elements, e)[k]; p != 0) append(balls, p, e);
}

}  // namespace

// Swings the edge a-b between quadrangle r and its neighbour y to another diagonal of their union,
// moving valence from crowded points to sparse ones. r stays a quadrangle and y keeps its kind, so
// the number ranges hold. No point moves, and r is turned at most once per call.
void pm_rotate_edges(word nb, word, word &, word, double *xy, word, word &, word *elements, word &nq, word *balls,
                     word *, word *, word *) {
  auto val = [&](word p) { return ball(balls, p)[0]; };
  for (word r = 1; r <= nq; ++r) {
    for (int k = 0; k < 4; ++k) {
      const word *c = corners(elements, r);
      word a = c[k], b = c[(k + 1) % 4], h = c[(k + 2) % 4], d = c[(k + 3) % 4];
      if (a <= nb || b <= nb || h <= nb || d <= nb || val(a) + val(b) <= 8) continue;
      word y = 0;
      pm_find_neighbour_element(elements, balls, r, a, b, y, nq);
      if (y == 0) continue;
      const word *cy = corners(elements, y);
      // y runs against r along the shared edge: (a, e, b) for a triangle, (a, f, g, b) for a
      // quadrangle.
      int n = y <= nq ? 4 : 3, at = 0;
      for (int i = 0; i < n; ++i)
        if (cy[i] == a) at = i;
      bool done = false;
      if (n == 3) {
        word e = cy[(at + 1) % 3];
        auto way = [&](int which) {
          word nr[4], ny[4];
          word gainer = which == 1 ? d : h;
          if (which == 1) {
            // a loses one element and d gains one, so a gap of at least 2 lowers the sum of
            // squared valences: 5 and 3 become 4 and 4, 34 falling to 32. The other way does the
            // same with b and h.
            if (val(a) - val(d) < 2) return false;
            const word rr[4] = {b, d, a, e}, yy[4] = {d, b, h, 0};
            std::copy(rr, rr + 4, nr);
            std::copy(yy, yy + 4, ny);
          } else {
            if (val(b) - val(h) < 2) return false;
            const word rr[4] = {h, a, e, b}, yy[4] = {a, h, d, 0};
            std::copy(rr, rr + 4, nr);
            std::copy(yy, yy + 4, ny);
          }
          word code = rating_code(xy, nr);
          if ((code != 0 && code != 1) || val(gainer) > 8) return false;
          rewrite_pair(elements, balls, r, nr, y, ny);
          return true;
        };
        // Tries first the new diagonal whose end points have the smaller valence sum, b-d or a-h,
        // then the other.
        int first = val(b) + val(d) < val(a) + val(h) ? 1 : 2;
        done = way(first) || way(3 - first);
      } else {
        word f = cy[(at + 1) % 4], g = cy[(at + 2) % 4];
        // f and g can become ends of the new edge, so they are held to the same limit as r's
        // corners. The triangle's e above is not, as it swaps y for r and keeps its valence.
        if (f <= nb || g <= nb) continue;
        auto way = [&](int which) {
          word p1 = which == 1 ? h : d, p2 = which == 1 ? f : g;
          // a and b lose one element each, p1 and p2 gain one each. The sum of squares changes by
          // 4 - 2 x difference, so 3 is the least difference that lowers it: 5, 5, 3, 4 (75)
          // become 4, 4, 4, 5 (73).
          if (val(a) + val(b) - (val(p1) + val(p2)) < 3 || val(p1) > 8 || val(p2) > 8) return false;
          const word r1[4] = {f, h, d, a}, y1[4] = {h, f, g, b};
          const word r2[4] = {d, g, b, h}, y2[4] = {g, d, a, f};
          const word *nr = which == 1 ? r1 : r2, *ny = which == 1 ? y1 : y2;
          word cr = rating_code(xy, nr), cq = rating_code(xy, ny);
          if ((cr != 0 && cr != 1) || (cq != 0 && cq != 1)) return false;
          rewrite_pair(elements, balls, r, nr, y, ny);
          return true;
        };
        int first = val(g) + val(d) < val(h) + val(f) ? 2 : 1;
        done = way(first) || way(3 - first);
      }
      if (done) break;
    }
  }
}

// Treats triangles having a neighbour across just one side. With a triangle behind that side the
// two fuse into a quadrangle; with a quadrangle behind it the shared edge is swung, so that the
// tip t ends in the quadrangle and the triangle moves inward.
void pm_merge_boundary_ears(word nb, word nint, word &np, word npmax, double *xy, word ne, word &nel, word *elements,
                            word &nq, word *balls, word *point_marks, word *element_list, word *element_marks,
                            word *renumber) {
  start_pass(npmax, ne, point_marks, element_list);
  for (word i = 0; i < ne; ++i) element_marks[i] = 0;
  (void)nint;
  word count = 0;
  // Merged pairs give new quadrangles, kept aside until the visit ends.
  struct merge {
    word corners[4];
  };
  std::vector<merge> merges;
  const word last = nel;
  for (word g = nq + 1; g <= last; ++g) {
    if (element_marks[g - 1] != 0) continue;
    const word *c = corners(elements, g);
    word found = 0, side = 0, n = 0;
    for (int k = 0; k < 3; ++k) {
      word out = 0;
      pm_find_neighbour_element(elements, balls, g, c[k], c[(k + 1) % 3], out, nq);
      if (out != 0) {
        ++found;
        side = k;
        n = out;
      }
    }
    // With found equal to 1, n is a real element and side its edge. A neighbour already used in
    // this pass is left alone, since its rows may be waiting for deletion.
    if (found != 1 || element_marks[n - 1] != 0) continue;
    word u = c[side], w = c[(side + 1) % 3], t = c[(side + 2) % 3];
    word *cn = corners(elements, n);
    int nn = n <= nq ? 4 : 3, at = 0;
    for (int k = 0; k < nn; ++k)
      if (cn[k] == u) at = k;
    if (nn == 3) {
      // n runs (w, u, x).
      const word q[4] = {u, cn[(at + 1) % 3], w, t};
      // New quadrangles are inserted before the old triangles are compacted away, so the table
      // must hold nel plus all merges at once, within ne.
      if (rating_code(xy, q) != 0 || nel + static_cast<word>(merges.size()) >= ne) continue;
      merges.push_back({{q[0], q[1], q[2], q[3]}});
      element_marks[g - 1] = element_marks[n - 1] = 1;
      pm_sorted_insert(element_list, count, g);
      pm_sorted_insert(element_list, count, n);
      continue;
    }
    // n runs (w, u, y1, y2).
    word y1 = cn[(at + 1) % 4], y2 = cn[(at + 2) % 4];
    // The pair covers the pentagon u, y1, y2, w, t. The edge u-w gives way to u-y2, leaving
    // quadrangle (u, y2, w, t) and triangle (y2, u, y1).
    const word q[4] = {u, y2, w, t};
    if (rating_code(xy, q) != 0 || ball(balls, y2)[0] > 8) continue;
    for (int k = 0; k < 4; ++k) cn[k] = q[k];
    word *cg = corners(elements, g);
    cg[0] = y2;
    cg[1] = u;
    cg[2] = y1;
    // u keeps both elements, w keeps only n, t and y1 swap one for the other, and y2 is the one
    // gainer, whose room was checked above.
    pm_remove_point_element(nullptr, balls, w, g);
    replace_in_ball(balls, t, g, n);
    replace_in_ball(balls, y1, n, g);
    append(balls, y2, g);
    element_marks[g - 1] = element_marks[n - 1] = 1;
  }
  // count rises only along with merges, so it is 0 here and the compaction returns at once.
  if (merges.empty()) {
    pm_compact_quad_mesh(ne, np, npmax, nq, elements, nel, xy, balls, element_list, count, nb, point_marks, renumber);
    return;
  }
  // The merged triangles leave their corners' lists; the new quadrangles
  // go in right after the old ones, the triangles moving up behind them.
  for (word i = 0; i < count; ++i) {
    word e = element_list[i];
    for (int k = 0; k < 3; ++k) pm_remove_point_element(nullptr, balls, corners(elements, e)[k], e);
  }
  const word m = static_cast<word>(merges.size());
  // Goes from the top down so that no unread row is overwritten. The moved numbers are stored
  // negative, so a new number cannot be taken for an old one, and the next loop restores the sign.
  // With nq = 10, nel = 14, m = 2, triangles 11..14 become 13..16 and slots 11 and 12 are free.
  for (word e = nel; e > nq; --e) {
    word *from = corners(elements, e), *into = corners(elements, e + m);
    for (int k = 0; k < 4; ++k) {
      into[k] = from[k];
      if (from[k] != 0) replace_in_ball(balls, from[k], e, -(e + m));
    }
  }
  for (word e = nq + m + 1; e <= nel + m; ++e)
    for (int k = 0; k < 4; ++k)
      if (word p = corners(elements, e)[k]; p != 0) replace_in_ball(balls, p, -e, e);
  for (word i = 0; i < m; ++i) {
    word e = nq + 1 + i;
    for (int k = 0; k < 4; ++k) {
      corners(elements, e)[k] = merges[static_cast<std::size_t>(i)].corners[k];
      // There is room: each corner gave up at least one merged triangle for the quadrangle it now
      // gains.
      append(balls, corners(elements, e)[k], e);
    }
  }
  // The listed triangles moved up by m with the rest. They all lie above the new nq, so compaction
  // lowers nel only.
  for (word i = 0; i < count; ++i) element_list[i] += m;
  nq += m;
  nel += m;
  // The triangles' lists are already clean: compaction only renumbers.
  pm_compact_quad_mesh(ne, np, npmax, nq, elements, nel, xy, balls, element_list, count, nb, point_marks, renumber);
}

// Removes an edge p0-p1 whose ends are both created points of valence 3. The quadrangles j and g
// along it and e0 and e1 at its ends fill the hexagon p2, p3, x0, q1, q2, x1, which is redrawn as
// two quadrangles. Two points and two elements go.
void pm_collapse_edge_pairs(word nb, word nint, word &np, word npmax, double *xy, word ne, word &nel, word *elements,
                            word &nq, word *balls, word *point_marks, word *element_list, word *element_marks,
                            word *renumber) {
  start_pass(npmax, ne, point_marks, element_list);
  for (word i = 0; i < ne; ++i) element_marks[i] = 0;
  const word k_created = nb + nint;
  auto val = [&](word p) { return ball(balls, p)[0]; };
  word count = 0;
  for (word j = 1; j <= nq; ++j) {
    if (element_marks[j - 1] != 0) continue;
    for (int at = 0; at < 4; ++at) {
      const word *c = corners(elements, j);
      word p0 = c[at], p1 = c[(at + 1) % 4], p2 = c[(at + 2) % 4], p3 = c[(at + 3) % 4];
      if (p0 <= k_created || p1 <= k_created || (p3 <= k_created && p2 <= k_created)) continue;
      if (val(p0) != 3 || val(p1) != 3 || point_marks[p0 - 1] != 0 || point_marks[p1 - 1] != 0) continue;
      word g = 0;
      pm_find_neighbour_element(elements, balls, j, p0, p1, g, nq);
      if (g == 0 || g > nq || element_marks[g - 1] != 0) continue;
      const word *cg = corners(elements, g);
      int g0 = 0;
      for (int k = 0; k < 4; ++k)
        if (cg[k] == p0) g0 = k;
      // g runs (p0, q1, q2, p1), against j along the shared edge.
      word q1 = cg[(g0 + 1) % 4], q2 = cg[(g0 + 2) % 4];
      if (q1 <= nb && q2 <= nb) continue;
      word x0 = 0, x1 = 0, e0 = 0, e1 = 0;
      pm_third_element_at_point(ne, elements, npmax, balls, p0, j, g, x0, e0, nq);
      pm_third_element_at_point(ne, elements, npmax, balls, p1, j, g, x1, e1, nq);
      // A triangle there would leave J or g with three corners among the
      // quadrangles: refused.
      if (x0 == 0 || x1 == 0 || e0 == e1 || element_marks[e0 - 1] != 0 || element_marks[e1 - 1] != 0) continue;
      const word ja[4] = {q1, p2, p3, x0}, ga[4] = {p2, q1, q2, x1};
      const word jb[4] = {p2, p3, q2, x1}, gb[4] = {q1, q2, p3, x0};
      auto fits = [&](const word *a, const word *b) { return rating_code(xy, a) == 0 && rating_code(xy, b) == 0; };
      // Choice a cuts the hexagon along q1-p2, choice b along q2-p3. The ends of the cut keep
      // their valence while the other pair lose one each, so the cut with the lighter ends is
      // tried first and the heavier pair is relieved.
      bool b_first = val(q2) + val(p3) < val(q1) + val(p2);
      const word *nj = nullptr, *ng = nullptr;
      if (b_first ? fits(jb, gb) : fits(ja, ga)) {
        nj = b_first ? jb : ja;
        ng = b_first ? gb : ga;
      } else if (b_first ? fits(ja, ga) : fits(jb, gb)) {
        nj = b_first ? ja : jb;
        ng = b_first ? ga : gb;
      } else {
        continue;
      }
      // Every corner of the four elements lists exactly the new J and g.
      word around[16], n = 0;
      for (word e : {j, g, e0, e1})
        for (int k = 0; k < 4; ++k) around[n++] = corners(elements, e)[k];
      // All three elements of p0, and of p1, are among these four, so both points end with empty
      // lists and can be dropped. Repeated corners do no harm, since a second removal finds
      // nothing.
      for (word i = 0; i < n; ++i)
        for (word e : {j, g, e0, e1}) pm_remove_point_element(nullptr, balls, around[i], e);
      for (int k = 0; k < 4; ++k) {
        corners(elements, j)[k] = nj[k];
        corners(elements, g)[k] = ng[k];
      }
      for (word e : {j, g})
        for (int k = 0; k < 4; ++k) append(balls, corners(elements, e)[k], e);
      // e0 and e1 may be numbered below elements listed earlier, so they are inserted in order
      // rather than appended.
      pm_sorted_insert(element_list, count, e0);
      pm_sorted_insert(element_list, count, e1);
      // The marks keep the dead elements from being visited as j or picked again as a neighbour
      // before compaction.
      element_marks[e0 - 1] = element_marks[e1 - 1] = 1;
      point_marks[p0 - 1] = point_marks[p1 - 1] = 1;
      break;
    }
  }
  pm_compact_quad_mesh(ne, np, npmax, nq, elements, nel, xy, balls, element_list, count, nb, point_marks, renumber);
}

}  // namespace tavrel
