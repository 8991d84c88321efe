// The largest edge size restored on the finished surface mesh: triangle
// edges longer than edgesizemax are swapped away where the swap shortens
// them and keeps both triangles facing their nodes' normals, and shortened
// by moving a node where it does not.

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel_belgrun.h"

namespace {

int verbosity(const xow *w) { return w->xo2d.verb; }

// A long edge: its element (1-based), position and squared length (0 once handled).
struct long_edge {
  int element, position;
  double value;
};

std::int32_t *corners(belgrun *b, int e) { return b->element_vertices + 3 * (e - 1); }
const double *at(const belgrun *b, int n) { return b->node_xyz + 3 * (n - 1); }
// The nodes of edge `position` of element e: 0 joins its first and second
// vertex, 1 the second and third, 2 the third and first.
void ends(belgrun *b, int e, int position, int *p, int *q) {
  const std::int32_t *v = corners(b, e);
  *p = v[position], *q = v[(position + 1) % 3];
}
double length2(const belgrun *b, int p, int q) { return qv::dist2_3(at(b, p), at(b, q)); }
// The position of edge {p, q} in element e either way, -1 when absent.
int position_of(belgrun *b, int e, int p, int q) {
  for (int k = 0; k < 3; ++k) {
    int x = 0, y = 0;
    ends(b, e, k, &x, &y);
    if ((x == p && y == q) || (x == q && y == p)) return k;
  }
  return -1;
}

}  // namespace

// Tests the normal of i, j, k, taken in that turning order, against the average normal of each of
// the three nodes. The dot product must be strictly positive, so a flat triangle with a zero
// normal is refused too. Without AverageNormals every triangle passes.
bool pxr_triangle_agrees_with_normals(const belgrun *b, int i, int j, int k) {
  if (!b->AverageNormals) return true;
  double u[3], v[3], n[3];
  qv::sub3(at(b, j), at(b, i), u);
  qv::sub3(at(b, k), at(b, i), v);
  qv::cross3(u, v, n);
  for (int node : {i, j, k})
    if (!(qv::dot3(n, b->AverageNormals + 3 * (node - 1)) > 0)) return false;
  return true;
}

// Works on squared lengths, longest edge first. An inner edge is listed once from each of its
// triangles, and that second entry is how the neighbour for a swap is found. Nodes move only in
// the closing loop.
void restore_edgesizemax(xow *w, belgrun *b) {
  const double H = w->xos.edgesizemax * w->xos.edgesizemax;
  const bool talk = verbosity(w) >= 20;
  std::vector<long_edge> list;
  for (int e = 1; e <= b->number_of_elements; ++e)
    for (int k = 0; k < 3; ++k) {
      int p = 0, q = 0;
      ends(b, e, k, &p, &q);
      if (p == 0) continue;
      const double l = length2(b, p, q);
      if (!(l > H)) continue;
      // The list is a vector but keeps the limit of the stacks: with jmax_stack at 1000 it takes
      // at most 999 edges.
      if (static_cast<int>(list.size()) + 1 >= w->xos_glo.jmax_stack) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d\n", static_cast<int>(list.size()) + 1);
        return;
      }
      list.push_back({e, k, l});
    }
  if (talk) {
    xo_send(w, "\n");
    for (std::size_t n = 0; n < list.size(); ++n) {
      int p = 0, q = 0;
      ends(b, list[n].element, list[n].position, &p, &q);
      xo_send(w, "restore_edgesizemax: %d %d %d edge %d-%d %g\n", static_cast<int>(n + 1), list[n].element,
              list[n].position, p, q, std::sqrt(list[n].value));
    }
    xo_send(w, "\n");
  }
  if (list.empty()) return;

  for (;;) {
    long_edge *best = nullptr;
    for (long_edge &x : list)
      if (!best || x.value > best->value) best = &x;
    // Zero marks an edge as handled. Each turn zeroes the entry it takes, and a swap puts back
    // only an edge strictly shorter than the one removed, so the loop comes to an end.
    if (!best || best->value == 0) break;
    const double v = best->value;
    best->value = 0;
    const int T = best->element;
    int o = 0, h = 0;
    ends(b, T, best->position, &o, &h);
    const int f = corners(b, T)[(best->position + 2) % 3];
    // The neighbour across (o, h) among the listed edges still to handle.
    long_edge *next = nullptr;
    for (long_edge &x : list)
      if (x.value != 0 && x.element != T && position_of(b, x.element, o, h) >= 0) {
        next = &x;
        break;
      }
    if (!next) {
      if (talk) xo_send(w, "restore_edgesizemax: edge %d-%d %g, no adjacent triangle\n", o, h, std::sqrt(v));
      continue;
    }
    const int N = next->element;
    std::int32_t *n = corners(b, N);
    const int k = position_of(b, N, o, h);
    if (n[k] == o && n[(k + 1) % 3] == h) {
      std::swap(n[k], n[(k + 1) % 3]);
      if (talk)
        xo_send(w, "restore_edgesizemax: edge %d-%d %g, inverted adjacent triangle\n", o, h, std::sqrt(v));
    }
    next->value = 0;
    const int e = n[(position_of(b, N, o, h) + 2) % 3];
    const double w2 = length2(b, e, f);
    // A swap must shorten: with squared lengths 9 for the old edge and 10 for the new one, the
    // edge stays and is left to the closing loop.
    if (w2 >= v) {
      if (talk)
        xo_send(w, "restore_edgesizemax: swap edges %d-%d %g and %d-%d %g rejected, size would increase\n", o,
                h, std::sqrt(v), f, e, std::sqrt(w2));
      continue;
    }
    if (!pxr_triangle_agrees_with_normals(b, o, e, f) || !pxr_triangle_agrees_with_normals(b, h, f, e)) {
      if (talk)
        xo_send(
            w,
            "restore_edgesizemax: swap edges %d-%d %g and %d-%d %g rejected, a triangle would be invalid\n",
            o, h, std::sqrt(v), f, e, std::sqrt(w2));
      continue;
    }
    // The other listed edges of the two triangles follow their nodes.
    struct moved {
      long_edge *edge;
      int p, q;
    };
    std::vector<moved> follow;
    // The node pairs are read before the corners change, because the same element and position
    // would name other edges afterwards.
    for (long_edge &x : list)
      if (&x != best && &x != next && (x.element == T || x.element == N)) {
        int p = 0, q = 0;
        ends(b, x.element, x.position, &p, &q);
        follow.push_back({&x, p, q});
      }
    std::int32_t *t = corners(b, T);
    t[0] = o, t[1] = e, t[2] = f;
    n[0] = h, n[1] = f, n[2] = e;
    for (const moved &m : follow) {
      // Each outer edge now lies in one of the two triangles. An edge h-f listed from T is not in
      // the new T (o, e, f), so it moves to position 0 of N (h, f, e).
      const int in_t = position_of(b, T, m.p, m.q);
      m.edge->element = in_t >= 0 ? T : N;
      m.edge->position = in_t >= 0 ? in_t : position_of(b, N, m.p, m.q);
    }
    if (w2 > H) {
      // The diagonal is still too long, so both entries are reused for it and the list does not
      // grow. Position 1 is e-f in T and f-e in N.
      best->value = next->value = w2;
      best->element = T, next->element = N;
      best->position = next->position = 1;
      if (talk)
        xo_send(w,
                "restore_edgesizemax: swap edges %d-%d %g and %d-%d %g accepted, size > edgesizemax %g => "
                "new edge "
                "added\n",
                o, h, std::sqrt(v), f, e, std::sqrt(w2), w->xos.edgesizemax);
    } else if (talk) {
      xo_send(w, "restore_edgesizemax: swap edges %d-%d %g and %d-%d %g accepted (size OK)\n", o, h,
              std::sqrt(v), f, e, std::sqrt(w2));
    }
  }

  // What no swap shortened: the higher-numbered end moves along the edge.
  for (const long_edge &x : list) {
    int L = 0, M = 0;
    ends(b, x.element, x.position, &L, &M);
    // Every entry is measured afresh, since swaps and earlier moves have changed lengths; the
    // second entry of an edge already shortened drops out here.
    const double l2 = length2(b, L, M);
    if (!(l2 > H)) continue;
    if (talk) xo_send(w, "restore_edgesizemax: edge %d-%d %g post-processed\n", L, M, std::sqrt(l2));
    const int keep = std::min(L, M), move = std::max(L, M);
    // The factor lands just under the limit, so that rounding does not leave the edge over it.
    // With H of 1 and l2 of 4, q is 0.4999995 and the new length 0.999999.
    const double q = 0.999999 * std::sqrt(H / l2);
    const double *K = at(b, keep);
    double *X = b->node_xyz + 3 * (move - 1);
    for (int d = 0; d < 3; ++d) X[d] = K[d] + q * (X[d] - K[d]);
  }
}

// ---- Red points ----

namespace {

// The red points' work: the incident list in stack2_ijk (entries 1..count,
// at most jmax_stack - 1), keep flags beside it from stack2_ijk[jmax_stack].
struct redpts {
  xow *w;
  belgrun *b;
  std::int32_t *list, *keep;
  int count = 0, capacity;

  redpts(xow *work, belgrun *record)
      : w(work), b(record), list(work->xos_glo.stack2_ijk), keep(work->xos_glo.stack2_ijk + work->xos_glo.jmax_stack),
        capacity(work->xos_glo.jmax_stack - 1) {}

  std::int32_t *tri(int e) const { return corners(b, e); }
  bool holds(int e, int x) const {
    const std::int32_t *v = tri(e);
    // A zero first corner marks a deleted element until compact squeezes it out, so such an
    // element holds no node.
    return v[0] != 0 && (v[0] == x || v[1] == x || v[2] == x);
  }
  int corner(int e, int x) const {
    const std::int32_t *v = tri(e);
    for (int k = 0; k < 3; ++k)
      if (v[k] == x) return k;
    return -1;
  }
  bool push(int e) {
    if (count >= capacity) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d\n", count + 1);
      return false;
    }
    list[++count] = e;
    return true;
  }
  // Every element holding x, in element order, after the current entries.
  bool append_holding(int x) {
    for (int e = 1; e <= b->number_of_elements; ++e)
      if (holds(e, x) && !push(e)) return false;
    return true;
  }
  // The belgrun curve (0-based) whose first edge runs from d to h or whose
  // last edge runs from h to d; -1 when none.
  int curve_edge(int d, int h) const {
    for (int c = 0; c < b->number_of_curves; ++c) {
      int first = -1, last = -1;
      // Deleted edges are passed over, so first and last are the ones still live after earlier
      // removals. For a curve 4-9, 9-2, the calls (4, 9) and (2, 9) find it, but (9, 4) does not;
      // callers therefore ask both ways round.
      for (int e = b->edge_indices[c]; e < b->edge_indices[c + 1]; ++e)
        if (b->edge_vertices[2 * e] != 0) {
          if (first < 0) first = e;
          last = e;
        }
      if (first < 0) continue;
      if (b->edge_vertices[2 * first] == d && b->edge_vertices[2 * first + 1] == h) return c;
      if (b->edge_vertices[2 * last] == h && b->edge_vertices[2 * last + 1] == d) return c;
    }
    return -1;
  }
};

void report_case(xow *w, int d, int which) {
  if (which >= 5)
    xo_send(w, "remove_redpts: warning, red point %d has NOT been removed - case %d\n", d, which);
  else
    xo_send(w, "remove_redpts: red point %d has NOT been removed - case %d\n", d, which);
}

// Flips edge pos of the triangle at entry a with a later listed triangle
// holding the edge the other way; the corners' normal numbers follow their nodes.
int swap_edge(redpts &r, int a, int pos) {
  // The argument a is a place in the list, not an element number. Only entries after a are
  // searched, so a pair is found from its earlier entry. The result is 0, with nothing changed,
  // when there is no partner or when a new triangle would face away from a normal.
  const int T = r.list[a];
  std::int32_t *t = r.tri(T);
  const int bb = t[pos], c = t[(pos + 1) % 3], m = t[(pos + 2) % 3];
  for (int q = a + 1; q <= r.count; ++q) {
    const int N = r.list[q];
    if (N == T) continue;
    std::int32_t *n = r.tri(N);
    for (int p = 0; p < 3; ++p) {
      if (n[p] != c || n[(p + 1) % 3] != bb) continue;
      const int o = n[(p + 2) % 3];
      if (!pxr_triangle_agrees_with_normals(r.b, bb, o, m) || !pxr_triangle_agrees_with_normals(r.b, c, m, o))
        return 0;
      if (std::int32_t *nn = r.b->element_normals) {
        // All four numbers are read before the writes. The two new triangles share o and m, so m's
        // number from T and o's from N go to both, while the other two corners keep their own.
        std::int32_t *nt = nn + 3 * (T - 1), *nq = nn + 3 * (N - 1);
        const int tb = nt[pos], tm = nt[(pos + 2) % 3], qc = nq[p], qo = nq[(p + 2) % 3];
        nt[0] = tb, nt[1] = qo, nt[2] = tm;
        nq[0] = qc, nq[1] = tm, nq[2] = qo;
      }
      t[0] = bb, t[1] = o, t[2] = m;
      n[0] = c, n[1] = m, n[2] = o;
      return 1;
    }
  }
  return 0;
}

// Merges x, the other end of the edge, into d. Entries above base are scratch: first the triangles
// of x are listed there, then those of d and x together. On success the list is rebuilt from place
// 1 with the live triangles at d; on refusal count returns to base.
int collapse_edge(redpts &r, int a, int pos, int d) {
  const std::int32_t *t = r.tri(r.list[a]);
  const int x = t[pos] == d ? t[(pos + 1) % 3] : t[pos];
  // A node of a curve stays: merged away it would leave its curve's edges dangling.
  for (int e = 0; e < 2 * r.b->number_of_edges; ++e)
    if (r.b->edge_vertices[e] == x) return 0;
  const int base = r.count;
  if (!r.append_holding(x)) {
    r.count = base;
    return 0;
  }
  for (int q = base + 1; q <= r.count; ++q)
    for (int p = 0; p < 3; ++p) {
      const std::int32_t *v = r.tri(r.list[q]);
      const int u = v[p], z = v[(p + 1) % 3];
      // Edges at x other than the one to d are flipped away where possible. A refused flip just
      // leaves its edge in place, so the result is not used.
      if ((u == x && z != d) || (z == x && u != d)) swap_edge(r, q, p);
    }
  r.count = base;
  for (int e = 1; e <= r.b->number_of_elements; ++e) {
    const bool hd = r.holds(e, d), hx = r.holds(e, x);
    if (!hd && !hx) continue;
    if (!r.push(e)) {
      r.count = base;
      return 0;
    }
    // A triangle holding both d and x would have two equal corners after the merge, so it is
    // marked for deletion.
    r.keep[r.count] = hd && hx ? 0 : 1;
    if (hx && !hd) {
      const std::int32_t *v = r.tri(e);
      int u[3] = {v[0], v[1], v[2]};
      u[r.corner(e, x)] = d;
      // The moved triangles are all tested before any corner is rewritten below, so a refusal
      // leaves no half-made merge.
      if (!pxr_triangle_agrees_with_normals(r.b, u[0], u[1], u[2])) {
        r.count = base;
        return 0;
      }
    }
  }
  int kept = 0;
  for (int q = base + 1; q <= r.count; ++q) {
    const int e = r.list[q];
    std::int32_t *v = r.tri(e);
    if (!r.keep[q]) {
      v[0] = v[1] = v[2] = 0;
      continue;
    }
    const int k = r.corner(e, x);
    if (k >= 0) v[k] = d;
    r.list[++kept] = e;
  }
  r.count = kept;
  return 1;
}

// Whether the 3D curve of belgrun curve c (0-based) comes from an imported edge.
bool imported_curve(const xow *w, int c) {
  const xos_glo_block &g = w->xos_glo;
  // curv_head counts curves from 1 and gives a place k in curv_list, whose entries are triples
  // starting at index 1: a k of 2 reads the patch at 4 and the curve at 5. Only this one
  // occurrence is looked at, and an iedge of 0 marks it as imported.
  const int igloc = c + 1;
  if (!g.curv_head || igloc > g.ncurv_head) return false;
  const int k = g.curv_head[igloc];
  if (k < 1 || k > g.ncurv_list) return false;
  const int is = g.curv_list[3 * k - 2], ic = g.curv_list[3 * k - 1];
  return is >= 1 && is <= g.ns && ic >= 1 && ic <= g.TSMO[is].nc && g.TSMO[is].TC[ic].iedge == 0;
}

// Takes d out by moving it onto G, its neighbour on the imported side. With d = 7, A = 3, G = 9
// and W = 5, triangle 3-7-5 becomes 3-9-5 and 7-9-5 is deleted; curve edge 3-7 becomes 3-9, while
// 7-9 and 7-5 go. Nothing is written until every check has passed, so a reported case changes
// nothing in this step.
void merge_red_point(redpts &r, int d) {
  xow *w = r.w;
  belgrun *b = r.b;
  int m = 0;
  int around[8];
  int no = 0;
  for (int q = 1; q <= r.count; ++q) {
    const int e = r.list[q];
    if (!r.holds(e, d)) continue;
    ++m;
    for (int k = 0; k < 3; ++k) {
      const int v = r.tri(e)[k];
      if (v == d) continue;
      bool seen = false;
      for (int j = 0; j < no; ++j) seen |= around[j] == v;
      if (!seen && no < 8) around[no++] = v;
    }
  }
  if (m != 2 && m != 4) return report_case(w, d, 2);
  for (int j = 1; j < no; ++j)  // at most eight: sorted in place
    for (int k = j; k > 0 && around[k - 1] > around[k]; --k) std::swap(around[k - 1], around[k]);
  if (no != (m == 2 ? 3 : 4)) return report_case(w, d, 3);
  int imported[4], boundary[4], ni = 0, nb = 0;
  for (int j = 0; j < no; ++j) {
    const int v = around[j];
    int c = r.curve_edge(d, v);
    if (c < 0) c = r.curve_edge(v, d);
    if (c < 0) {
      // A neighbour left out here makes the totals below too small, so case 5 follows and the
      // merge does not happen.
      xo_send(w, "remove_redpts: red point %d has NOT been removed - case 4\n", d);
      continue;
    }
    if (imported_curve(w, c))
      imported[ni++] = v;
    else
      boundary[nb++] = v;
  }
  if (ni != 2 || nb != (m == 2 ? 1 : 2)) return report_case(w, d, 5);
  // The sort above makes the choice independent of triangle order: G, which takes the place of d,
  // is the higher-numbered imported neighbour.
  const int A = imported[0], G = imported[1], W = boundary[0], F = m == 4 ? boundary[1] : 0;
  auto normal_at = [&](int other) {
    for (int q = 1; q <= r.count; ++q) {
      const int e = r.list[q];
      if (r.holds(e, d) && r.holds(e, other) && r.holds(e, G))
        return b->element_normals ? b->element_normals[3 * (e - 1) + r.corner(e, G)] : 0;
    }
    return -1;
  };
  // Read before the loop below, which deletes the triangles these numbers come from. 0 can stand
  // for absent element_normals, while -1 means that no such triangle exists.
  const int nw = normal_at(W), nF = F ? normal_at(F) : -1;
  if (nw < 0 || (m == 4 && nF < 0)) return report_case(w, d, 6);
  for (int q = 1; q <= r.count; ++q) {
    const int e = r.list[q];
    if (!r.holds(e, d)) continue;
    std::int32_t *v = r.tri(e);
    if (r.holds(e, A)) {
      const int k = r.corner(e, d);
      v[k] = G;
      if (b->element_normals) {
        if (r.holds(e, W)) b->element_normals[3 * (e - 1) + k] = nw;
        else if (F && r.holds(e, F)) b->element_normals[3 * (e - 1) + k] = nF;
      }
    } else if (r.holds(e, G) && (r.holds(e, W) || (F && r.holds(e, F)))) {
      v[0] = v[1] = v[2] = 0;
    }
  }
  auto rewrite = [&](std::int32_t *pair) {
    if (pair[0] != d && pair[1] != d) return;
    const int other = pair[0] == d ? pair[1] : pair[0];
    if (other == A) {
      (pair[0] == d ? pair[0] : pair[1]) = G;
    } else {
      pair[0] = pair[1] = 0;
    }
  };
  for (int e = 0; e < b->number_of_edges; ++e) rewrite(b->edge_vertices + 2 * e);
  for (int e = 0; e < b->number_of_edges_tags && b->EdgesTags; ++e) rewrite(b->EdgesTags + 3 * e);
  if (verbosity(w) >= 20) xo_send(w, "remove_redpts: red point %d has been successfully removed\n", d);
}

// Flips, then collapses, until every edge at d is a curve edge; then the merge.
void remove_red_point(redpts &r, int d) {
  xow *w = r.w;
  r.count = 0;
  if (!r.append_holding(d)) return;
  // Every collapse takes a node away: at most one per node.
  for (int collapses = 0;; ++collapses) {
    // The last pass (the one without a flip) decides what follows.
    bool tried = false;
    for (bool flipped = true; flipped;) {
      // A flip changes two triangles, so the scan starts over after each one. The flipped edge was
      // at d, and one of its two triangles no longer holds d; that entry stays in the list and is
      // passed over by the tests on d.
      flipped = tried = false;
      for (int a = 1; a <= r.count && !flipped; ++a)
        for (int pos = 0; pos < 3 && !flipped; ++pos) {
          const std::int32_t *v = r.tri(r.list[a]);
          const int p = v[pos], q = v[(pos + 1) % 3];
          if (p != d && q != d) continue;
          const int other = p == d ? q : p;
          // An edge that begins or ends a curve is neither flipped nor collapsed. Once only such
          // edges are left at d, tried stays false and the merge can run.
          if (r.curve_edge(d, other) >= 0 || r.curve_edge(other, d) >= 0) continue;
          tried = true;
          flipped = swap_edge(r, a, pos) == 1;
        }
    }
    if (!tried) return merge_red_point(r, d);
    bool collapsed = false;
    for (int a = 1; a <= r.count && !collapsed && collapses < r.b->number_of_nodes; ++a)
      for (int pos = 0; pos < 3 && !collapsed; ++pos) {
        const std::int32_t *v = r.tri(r.list[a]);
        const int p = v[pos], q = v[(pos + 1) % 3];
        if (p != d && q != d) continue;
        const int other = p == d ? q : p;
        if (r.curve_edge(d, other) >= 0 || r.curve_edge(other, d) >= 0) continue;
        collapsed = collapse_edge(r, a, pos, d) == 1;
      }
    if (!collapsed) return report_case(w, d, 1);
  }
}

// Deleted elements, edges and edge tags squeezed out, the counts and
// positions following.
void compact(xow *w, belgrun *b) {
  std::int32_t *v = b->element_vertices, *n = b->element_normals, *ref = b->element_references;
  int kept = 0;
  auto take = [&](int e) {
    if (v[3 * e] == 0) return;
    std::copy(v + 3 * e, v + 3 * e + 3, v + 3 * kept);
    if (n) std::copy(n + 3 * e, n + 3 * e + 3, n + 3 * kept);
    if (ref) ref[kept] = ref[e];
    ++kept;
  };
  int e = 0;
  std::int32_t *pi = b->element_patchindices;
  for (int p = 0; pi && p < b->number_of_patches; ++p) {
    // The offsets count vertices, three per triangle, and pi[p + 1] is read here before the next
    // turn rewrites it. With offsets 0, 12, 24 and one triangle deleted in the first patch, the
    // result is 0, 9, 21.
    const int end = pi[p + 1] / 3;
    pi[p] = 3 * kept;
    for (; e < end && e < b->number_of_elements; ++e) take(e);
  }
  for (; e < b->number_of_elements; ++e) take(e);
  if (pi) pi[b->number_of_patches] = 3 * kept;
  for (int k = 0; b->element_indices && k <= kept; ++k) b->element_indices[k] = 3 * k;
  b->number_of_elements = kept;
  b->number_of_element_vertices = 3 * kept;
  if (n) b->number_of_element_normals = 3 * kept;
  w->xos_glo.counts.elements = w->xos_glo.counts.triangles = kept;

  int m = 0;
  for (int c = 0; c < b->number_of_curves; ++c) {
    const int from = b->edge_indices[c], to = b->edge_indices[c + 1];
    b->edge_indices[c] = m;
    for (int k = from; k < to; ++k) {
      if (b->edge_vertices[2 * k] == 0) continue;
      b->edge_vertices[2 * m] = b->edge_vertices[2 * k], b->edge_vertices[2 * m + 1] = b->edge_vertices[2 * k + 1];
      if (b->edge_references) b->edge_references[m] = b->edge_references[k];
      ++m;
    }
  }
  if (b->edge_indices) b->edge_indices[b->number_of_curves] = m;
  b->number_of_edges = m;
  int t = 0;
  for (int k = 0; k < b->number_of_edges_tags && b->EdgesTags; ++k) {
    if (b->EdgesTags[3 * k] == 0) continue;
    std::copy(b->EdgesTags + 3 * k, b->EdgesTags + 3 * k + 3, b->EdgesTags + 3 * t);
    ++t;
  }
  b->number_of_edges_tags = t;
}

}  // namespace

int pxr_redpt_swap_edge(xow *w, belgrun *b, int a, int pos) {
  redpts r(w, b);
  // The constructor starts with a count of 0, so the number of triangles already listed in
  // stack2_ijk is taken from nstack2.
  r.count = w->xos_glo.nstack2;
  return swap_edge(r, a, pos);
}

int pxr_redpt_collapse_edge(xow *w, belgrun *b, int a, int pos, int d) {
  redpts r(w, b);
  r.count = w->xos_glo.nstack2;
  const int done = collapse_edge(r, a, pos, d);
  // The collapse rebuilds the list, so its new length goes back to nstack2.
  w->xos_glo.nstack2 = r.count;
  return done;
}

// Works from the imported curve records: points with pcsori 4 are removed, those with 5 are only
// counted. Without TI, or without a point to remove, it returns before the edge size is restored.
void remove_redpts(xow *w, belgrun *b) {
  xos_glo_block &g = w->xos_glo;
  const bool talk = verbosity(w) > 9;
  if (talk) xo_send(w, "\nremove_redpts\n");
  if (!g.TI) {
    if (talk) xo_send(w, "remove_redpts: TI = NULL (no action)\n");
    return;
  }
  if (talk) xo_send(w, "remove_redpts: %d imported curves\n", g.nimp);
  if (g.nimp == 0) return;
  int red = 0, done = 0;
  for (int i = 1; i <= g.nimp; ++i)
    for (int k = 1; k <= g.TI[i].n; ++k) red += g.TI[i].pcsori[k] == 4, done += g.TI[i].pcsori[k] == 5;
  if (talk) xo_send(w, "remove_redpts: %d red points will be removed (%d red points already done)\n", red, done);
  if (red == 0) return;
  // Without average normals every facing test would pass, so they are made before any swap, and
  // missing elements are made before them.
  if (!b->AverageNormals) {
    if (!b->element_vertices) {
      ondrel_to_belgrun_elements(w, b);
      if (w->error.status) return;
    }
    ondrel_release(b->normal_xyz), ondrel_release(b->element_normals);
    ondrel_to_belgrun_normals(w, b);
    if (w->error.status) return;
  }
  if (b->number_of_element_vertices != 3 * b->number_of_elements || !g.stack2_ijk || g.jmax_stack < 2) {
    xo_send(w, "remove_redpts: triangles only, %d red points left\n", red);
  } else {
    redpts r(w, b);
    for (int i = 1; i <= g.nimp && !w->error.status; ++i) {
      const xos_imported_curve &c = g.TI[i];
      for (int k = 1; k <= c.n && !w->error.status; ++k) {
        if (c.pcsori[k] != 4) continue;
        const int is = c.is[k], ic = c.ic[k];
        if (is < 1 || is > g.ns || ic < 1 || ic > g.TSMO[is].nc || c.pcs[k] < 0 || c.pcs[k] > 1) continue;
        // pcs is 0 or 1 and picks an end of the curve; the number stored there in iglope is the
        // node to remove.
        remove_red_point(r, g.TSMO[is].TC[ic].iglope[c.pcs[k]]);
      }
      // Deletions only zero their entries while a curve is being worked on, so element and edge
      // places stay fixed; they are squeezed out once per imported curve.
      compact(w, b);
    }
    if (w->error.status) return;
  }
  if (w->xos.edgesizemax != 1e38) {
    restore_edgesizemax(w, b);
    if (w->error.status) return;
  }
  // The records are not read again.
  for (int i = 1; i <= g.nimp; ++i) pxr_imported_curve_clear(&g.TI[i]);
  // g.nimp keeps its value, because pxr_free_imported_curves still walks import_TC by it.
  ondrel_release(g.TI);
}
