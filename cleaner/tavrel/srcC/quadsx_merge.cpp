/*
 * Turns one contour triangle T into a quadrangle and supplies the record edits that this takes.
 * The entry at the end walks T's neighbour slots in three sweeps and hands each fitting candidate
 * N to the moves of merge_run. A move builds its new elements in local arrays and measures them,
 * and writes to the records only after its tests have passed, so a refused move leaves them ready
 * for the next candidate. A move that is made rewrites vertices first, then neighbour links, then
 * the contour-vertex counts. An element merged away keeps its record, with number -2, and is
 * skipped from then on.
 */
#include "cleaner/tavrel/srcC/quadsx_merge.h"

#include <utility>

namespace tavrel {

namespace {

// `n` must be a real element number: 0 would match any empty slot.
bool is_neighbour(const quadsx_element &e, word n) {
  for (word s : e.neighbours)
    if (s == n) return true;
  return false;
}

// Marks are indexed by the vertex number itself, whereas uv and xyz hold vertex v at v - 1.
bool marked(const quadsx_mesh &mesh, word v) { return mesh.vertex_mark[v] != 0; }

// N's vertex next to the pair's first one, away from its second.
word inserted_vertex(const quadsx_element &n, const int pair[2]) {
  // In a quadrangle (1, 2, 3, 4) the pair (0, 1) steps onto the pair's second vertex, so the other
  // side is taken and the result is 4; the pair (1, 0) gives 3. In a triangle either order gives
  // the third vertex.
  const int count = static_cast<int>(n.nb_vertices);
  int s = (pair[0] + 1) % count;
  if (n.vertices[s] == n.vertices[pair[1]]) s = (pair[0] + count - 1) % count;
  return n.vertices[s];
}

// T's vertices with `inserted` in the gap of the pair; false when there is
// no gap or the vertex is already T's.
bool fill_gap(word q[4], const int pair[2], const quadsx_element &t, const quadsx_element &n, word inserted) {
  // A vertex T already holds would stand twice in the quadrangle, hence the refusal.
  int gap = 0;
  quadsx_quad_with_gap(q, pair, t, n, gap);
  if (gap == 0 || inserted <= 0 || quadsx_holds(t, inserted)) return false;
  q[gap] = inserted;
  return true;
}

// Writes `value` into the first slot holding `old`, else the first free
// slot; dropped when neither exists.
void put_neighbour(quadsx_element &e, word old, word value) {
  // Two passes, so that a slot naming `old` wins over a free slot lying before it; with a single
  // pass the stale number could stay behind in the record.
  word *slot = nullptr;
  for (word &s : e.neighbours)
    if (slot == nullptr && s == old) slot = &s;
  for (word &s : e.neighbours)
    if (slot == nullptr && s == 0) slot = &s;
  if (slot != nullptr) *slot = value;
}

// One call's shared state.
struct merge_run {
  double threshold;
  quadsx_processor &processor;
  quadsx_mesh &mesh;
  word contour_vertices;
  word &remaining;
  word t;
  word &done;

  quadsx_element &at(word e) const { return processor.elements[e]; }
  // The range is tested before the record is read, which keeps the empty slot 0 from being used as
  // an index.
  bool live(word e) const { return e > 0 && e <= processor.element_count && at(e).number != -2; }
  // Needed after any change to an element's vertices, because the choice of candidates and of
  // moves reads this table and not the vertices.
  void recount(word e) const { mesh.contour_vertex_count[e] = quadsx_count_contour_vertices(at(e), contour_vertices); }
  // A folded (non-convex) quadrangle is never acceptable: the measure
  // alone lets some through below the threshold.
  double unfolded(double measure, word fold) const { return fold != 0 ? threshold + 1.0 : measure; }
  // A folded quadrangle comes back as threshold + 1, which fails the callers' strict comparison.
  double quad_measure(const word q[4]) const {
    word fold = 0;
    const double measure = quadsx_quad_quality(mesh.xyz, q, fold);
    return unfolded(measure, fold);
  }
  double moved_measure(int slot, const word q[4], const double xyz[3]) const {
    word fold = 0;
    const double measure = quadsx_quad_quality_with_point(slot, q, xyz, mesh, fold);
    return unfolded(measure, fold);
  }

  // T takes over quadrangle Q and N's neighbours; N is deleted.
  void finish_merge(word n, const word q[4]) {
    // T stops being a contour triangle, and so does N if it was one: `remaining` 7 becomes 5 when
    // N has a contour vertex, else 6. N's neighbours stay readable in its record for the two link
    // updates.
    remaining -= mesh.contour_vertex_count[n] > 0 ? 2 : 1;
    quadsx_set_quad(at(t), q);
    quadsx_absorb_neighbours(processor, t, n);
    quadsx_redirect_neighbours(processor, t, n);
    at(n).number = -2;
    recount(t);
    done = 1;
  }

  // The edge shared with N disappears in the merge, so a line edge must refuse it. The negated
  // comparison also refuses a measure that is not a number.
  bool plain_merge(word n) {
    word q[4];
    int pair[2];
    if (!quadsx_candidate_quad(q, pair, at(t), at(n), mesh)) return false;
    const quadsx_element &ne = at(n);
    if (quadsx_line_edge(mesh, ne.vertices[pair[0]], ne.vertices[pair[1]])) return false;
    if (!(quad_measure(q) < threshold)) return false;
    finish_merge(n, q);
    return true;
  }

  // The plain merge again after moving a shared vertex P a third of the
  // way towards a vertex X of the quadrangles A and B around it.
  bool moved_merge(word n) {
    word q[4];
    int pair[2];
    if (!quadsx_candidate_quad(q, pair, at(t), at(n), mesh)) return false;
    const quadsx_element &ne = at(n);
    const word a = ne.vertices[pair[0]], b = ne.vertices[pair[1]];
    // At most two quadrangles beside T are looked at, including those rejected below.
    int quadrangles = 0;
    for (word slot = 0; slot < 4 && quadrangles < 2; ++slot) {
      const word ai = at(t).neighbours[slot];
      if (!live(ai) || at(ai).nb_vertices != 4) continue;
      ++quadrangles;
      const quadsx_element &ae = at(ai);
      const word p = quadsx_holds(ae, a) ? a : b;
      // A contour or line vertex stays where it is: moving it would change
      // the patch's boundary.
      if (!quadsx_holds(ae, p) || marked(mesh, p)) continue;
      // B lies beside N, holds P and touches A, so that T, N, B and A follow each other around P.
      // Moving P then alters A, B and the merged quadrangle, the three that are measured below.
      word bi = 0;
      for (int s = 0; s < 3 && bi == 0; ++s) {
        const word c = ne.neighbours[s];
        if (live(c) && at(c).nb_vertices == 4 && quadsx_holds(at(c), p)) bi = c;
      }
      if (bi == 0 || !is_neighbour(ae, bi)) continue;
      const quadsx_element &be = at(bi);
      word x = 0;
      for (int s = 0; s < 4 && x == 0; ++s)
        if (be.vertices[s] != p && quadsx_holds(ae, be.vertices[s])) x = be.vertices[s];
      if (x == 0) continue;
      double uv[2], xyz[3];
      // The weights 1 for X and 2 for P give (uv(X) + 2 uv(P)) / 3: with u = 0 at P and u = 3 at
      // X, P goes to u = 1.
      if (!quadsx_weighted_point(mesh.uv + 2 * (x - 1), mesh.uv + 2 * (p - 1), uv, xyz, mesh, 1.0, 2.0)) continue;
      if (!(moved_measure(quadsx_slot_of(ae, p), ae.vertices, xyz) < threshold)) continue;
      if (!(moved_measure(quadsx_slot_of(be, p), be.vertices, xyz) < threshold)) continue;
      if (quadsx_line_edge(mesh, a, b)) continue;
      int k = 0;
      while (k < 4 && q[k] != p) ++k;
      if (k == 4 || !(moved_measure(k, q, xyz) < threshold)) continue;
      // P is moved only now, after A, B and Q have each passed with it at the new place.
      quadsx_set_vertex(p, uv, xyz, mesh);
      finish_merge(n, q);
      return true;
    }
    return false;
  }

  // Q, then N without the pair's first vertex; above the threshold on a
  // line edge.
  double transfer_measure(word n, const word q[4], const int pair[2]) const {
    // The transfer puts a new edge in place of the shared one, so a line edge rules it out.
    // Whichever element fails decides the value returned; a value below the threshold means both
    // passed.
    const quadsx_element &ne = at(n);
    if (quadsx_line_edge(mesh, ne.vertices[pair[0]], ne.vertices[pair[1]])) return threshold + 1.0;
    const double measure = quad_measure(q);
    if (!(measure < threshold)) return measure;
    word triangle[4];
    quadsx_quad_without_vertex(ne, triangle, pair);
    return quadsx_tri_quality(mesh.xyz, triangle);
  }

  // T takes N's corner at the pair's first vertex.
  void transfer(word n, const word q[4], const int pair[2]) {
    // Read before N is rewritten, since N loses this vertex. With N = (1, 2, 3, 4), T = (2, 1, 5)
    // and pair (0, 1), T becomes (2, 4, 1, 5) and N becomes (2, 3, 4); they now share the edge
    // 2-4.
    const word given = at(n).vertices[pair[0]];
    word triangle[4];
    quadsx_quad_without_vertex(at(n), triangle, pair);
    quadsx_set_quad(at(t), q);
    quadsx_set_triangle(at(n), triangle);
    quadsx_transfer_neighbour(processor, t, n, given);
    recount(t);
    recount(n);
    remaining -= 1;
    done = 1;
  }

  bool corner_transfer(word n, bool both_orientations) {
    word q[4];
    int pair[2];
    if (!quadsx_candidate_quad(q, pair, at(t), at(n), mesh)) return false;
    double measure = transfer_measure(n, q, pair);
    // Turning the pair makes N give up its other shared vertex: in the example at transfer, T
    // would become (2, 3, 1, 5) and N (1, 3, 4).
    if (both_orientations && measure > threshold) {
      std::swap(pair[0], pair[1]);
      if (!fill_gap(q, pair, at(t), at(n), inserted_vertex(at(n), pair))) return false;
      measure = transfer_measure(n, q, pair);
    }
    if (!(measure < threshold)) return false;
    transfer(n, q, pair);
    return true;
  }

  // N shared out between T and the contour triangle M beyond it.
  bool three_element_merge(word n, word m) {
    // N is cut along the diagonal from the corner common to T and M to its free corner. With N =
    // (1, 2, 3, 4), T on 1-2 and M on 2-3, vertex 4 goes into both triangles and the cut is 2-4.
    word q1[4], q2[4];
    int pair_t[2], pair_m[2];
    if (!quadsx_candidate_quad_pair(q1, q2, pair_t, pair_m, at(t), at(n), at(m), mesh)) return false;
    const word *nv = at(n).vertices;
    if (quadsx_line_edge(mesh, nv[pair_t[0]], nv[pair_t[1]]) || quadsx_line_edge(mesh, nv[pair_m[0]], nv[pair_m[1]]))
      return false;
    if (!(quad_measure(q1) < threshold) || !(quad_measure(q2) < threshold)) return false;
    quadsx_set_quad(at(t), q1);
    quadsx_set_quad(at(m), q2);
    quadsx_split_neighbours(processor, t, n, m, pair_t);
    at(n).number = -2;
    recount(t);
    recount(m);
    remaining -= 2;
    done = 1;
    return true;
  }

  bool quadrangle_moves(word n) {
    // The first neighbour other than T is the only one considered for M. Once it qualifies, the
    // corner transfer is not tried, even if the three-element merge refuses.
    word m = 0;
    for (word s : at(n).neighbours)
      if (s > 0 && s != t) {
        m = s;
        break;
      }
    if (live(m) && at(m).nb_vertices == 3 && mesh.contour_vertex_count[m] >= 2) return three_element_merge(n, m);
    return corner_transfer(n, false);
  }
};

}  // namespace

bool quadsx_line_edge(const quadsx_mesh &mesh, word a, word b) {
  // Both marks must agree: for vertices 7 and 12, mark[7] is -12 and mark[12] is -7.
  return a > 0 && b > 0 && mesh.vertex_mark[a] == -b && mesh.vertex_mark[b] == -a;
}

word quadsx_count_contour_vertices(const quadsx_element &element, word contour_vertices) {
  word count = 0;
  for (word v : element.vertices)
    if (v > 0 && v <= contour_vertices) ++count;
  return count;
}

void quadsx_next_merge_candidate(int &edge, int &position, word t, const quadsx_processor &processor,
                                 const word *counts) {
  edge = -1;
  const quadsx_element &te = processor.elements[t];
  while (position < 12) {
    // The sweep is i / 4 and the slot i % 4: position 6 looks at slot 2 for a triangle without
    // contour vertices. The position moves on before any test, so a refused candidate is not
    // offered again.
    const int i = position++;
    const word n = te.neighbours[i % 4];
    if (n <= 0 || n > processor.element_count) continue;
    const quadsx_element &ne = processor.elements[n];
    if (ne.number == -2) continue;
    const bool fits = i < 4   ? ne.nb_vertices == 3 && counts[n] > 0
                      : i < 8 ? ne.nb_vertices == 3 && counts[n] == 0
                              : ne.nb_vertices == 4;
    if (fits) {
      edge = i % 4;
      return;
    }
  }
}

void quadsx_quad_with_gap(word q[4], const int pair[2], const quadsx_element &t, const quadsx_element &n, int &gap) {
  const word a = n.vertices[pair[0]], b = n.vertices[pair[1]];
  const word *v = t.vertices;
  auto joins = [&](word x, word y) { return (x == a && y == b) || (x == b && y == a); };
  // The gap falls inside the shared edge and keeps T's turning sense: T = (5, 6, 7) sharing 6-7
  // gives gap 2 and Q = (5, 6, 0, 7).
  gap = joins(v[0], v[1]) ? 1 : joins(v[2], v[0]) ? 3 : joins(v[1], v[2]) ? 2 : 0;
  int k = 0;
  for (int s = 0; s < 4; ++s) q[s] = s == gap ? 0 : v[k++];
  if (gap == 0) q[3] = 0;
}

bool quadsx_candidate_quad(word q[4], int pair[2], const quadsx_element &t, const quadsx_element &n,
                           const quadsx_mesh &mesh) {
  int found = 0;
  for (word s = 0; s < n.nb_vertices && s < 4 && found < 2; ++s)
    if (quadsx_holds(t, n.vertices[s])) pair[found++] = static_cast<int>(s);
  if (found < 2) return false;
  // The first vertex of the pair is the one a quadrangle N gives up in a corner transfer, so a
  // marked vertex is put there.
  if (marked(mesh, n.vertices[pair[1]])) std::swap(pair[0], pair[1]);
  return fill_gap(q, pair, t, n, inserted_vertex(n, pair));
}

bool quadsx_candidate_quad_pair(word q1[4], word q2[4], int pair_t[2], int pair_m[2], const quadsx_element &t,
                                const quadsx_element &n, const quadsx_element &m, const quadsx_mesh &mesh) {
  if (n.nb_vertices != 4) return false;
  int corner = -1, of_t = -1, of_m = -1, free_slot = -1;
  for (int s = 0; s < 4; ++s) {
    const bool in_t = quadsx_holds(t, n.vertices[s]), in_m = quadsx_holds(m, n.vertices[s]);
    // Each vertex of N falls into one of four classes, by whether T and M hold it, and each class
    // may be filled once.
    int &slot = in_t && in_m ? corner : in_t ? of_t : in_m ? of_m : free_slot;
    if (slot >= 0) return false;  // two of a kind: not a quadrangle between T and M
    slot = s;
  }
  if (corner < 0 || of_t < 0 || of_m < 0 || free_slot < 0) return false;
  pair_t[0] = corner, pair_t[1] = of_t, pair_m[0] = corner, pair_m[1] = of_m;
  if (marked(mesh, n.vertices[of_t])) std::swap(pair_t[0], pair_t[1]);
  if (marked(mesh, n.vertices[of_m])) std::swap(pair_m[0], pair_m[1]);
  const word z = n.vertices[free_slot];
  return fill_gap(q1, pair_t, t, n, z) && fill_gap(q2, pair_m, m, n, z);
}

// The three vertices left keep N's cyclic order: (1, 2, 3, 4) with pair[0] = 1 gives (1, 3, 4).
void quadsx_quad_without_vertex(const quadsx_element &n, word triangle[4], const int pair[2]) {
  int k = 0;
  for (int s = 0; s < 4; ++s)
    if (s != pair[0] && k < 3) triangle[k++] = n.vertices[s];
  triangle[3] = 0;
}

// Vertices only: the neighbour links and the contour count are left to the caller.
void quadsx_set_quad(quadsx_element &element, const word q[4]) {
  element.nb_vertices = 4;
  for (int s = 0; s < 4; ++s) element.vertices[s] = q[s];
}

void quadsx_set_triangle(quadsx_element &element, const word *vertices) {
  element.nb_vertices = 3;
  for (int s = 0; s < 3; ++s) element.vertices[s] = vertices[s];
  // The contour-vertex count reads all four slots, so a vertex left here would still be counted.
  element.vertices[3] = 0;
}

void quadsx_absorb_neighbours(quadsx_processor &processor, word t, word n) {
  quadsx_element &te = processor.elements[t];
  // With T's slots (N, x, y, 0) and N's other neighbours u and v, T ends with (u, x, y, v). A
  // neighbour that finds no slot is dropped.
  for (word s : processor.elements[n].neighbours) {
    if (s == 0 || s == t) continue;
    for (word &slot : te.neighbours)
      if (slot == n || slot == 0) {
        slot = s;
        break;
      }
  }
  // Still needed when N had no other neighbour to overwrite T's link to it.
  quadsx_replace_neighbour(te, n, 0);
}

void quadsx_redirect_neighbours(quadsx_processor &processor, word t, word n) {
  // The back links: elements beside N must name T, or they would go on pointing at a deleted
  // record.
  for (word s : processor.elements[n].neighbours)
    if (s > 0 && s != t) quadsx_replace_neighbour(processor.elements[s], n, t);
}

void quadsx_transfer_neighbour(quadsx_processor &processor, word t, word n, word a) {
  quadsx_element &te = processor.elements[t], &ne = processor.elements[n];
  for (int s = 0; s < 4; ++s) {
    const word c = ne.neighbours[s];
    // The element sought lies across the edge of N that passes to T, and `a` is the end of that
    // edge N has lost. T and N stay linked, as they still share an edge. If nothing lies there, no
    // link changes.
    if (c <= 0 || c == t || !quadsx_holds(processor.elements[c], a)) continue;
    for (int k = 0; k < 4; ++k)
      if (te.neighbours[k] == 0) {
        te.neighbours[k] = c;
        te.neighbour_edges[k] = ne.neighbour_edges[s];
        break;
      }
    ne.neighbours[s] = 0;
    ne.neighbour_edges[s] = 0;
    quadsx_replace_neighbour(processor.elements[c], n, t);
    return;
  }
}

void quadsx_split_neighbours(quadsx_processor &processor, word t, word n, word m, const int pair_t[2]) {
  const quadsx_element &ne = processor.elements[n];
  // The vertex T alone shares with N, whichever way the pair was turned.
  word own = ne.vertices[pair_t[1]];
  if (quadsx_holds(processor.elements[m], own)) own = ne.vertices[pair_t[0]];
  for (word c : ne.neighbours) {
    if (c <= 0) continue;
    // M goes to T and T goes to M, which links the two across the cut. Of the others, those
    // holding T's own vertex follow T and the rest follow M: for N = (1, 2, 3, 4) cut along 2-4,
    // the neighbour on 4-1 goes to T and the one on 3-4 to M.
    const word receiver = c == m || (c != t && quadsx_holds(processor.elements[c], own)) ? t : m;
    put_neighbour(processor.elements[receiver], n, c);
    if (c != t && c != m) quadsx_replace_neighbour(processor.elements[c], n, receiver);
  }
}

void quadsx_merge_contour_triangle(double threshold, quadsx_processor &processor, quadsx_mesh &mesh,
                                   const pm_patch &patch, word &remaining, word t, word &done) {
  if (t <= 0 || t > processor.element_count) return;
  const quadsx_element &te = processor.elements[t];
  if (te.number == -2 || te.nb_vertices != 3) return;
  merge_run run{threshold, processor, mesh, patch.vertex_count, remaining, t, done};
  int position = 0, edge = -1;
  // Ends after twelve positions at the latest, when the search returns edge -1; `done` then keeps
  // the caller's value.
  for (;;) {
    quadsx_next_merge_candidate(edge, position, t, processor, mesh.contour_vertex_count);
    if (edge < 0) return;
    const word n = te.neighbours[edge];
    if (processor.elements[n].nb_vertices == 3) {
      // The plain merge comes first, so a vertex is moved only when merging without that has been
      // refused.
      if (run.plain_merge(n) || run.moved_merge(n)) return;
      continue;
    }
    const word t_count = mesh.contour_vertex_count[t], n_count = mesh.contour_vertex_count[n];
    // Other combinations are passed over, such as a quadrangle with two contour vertices, or one
    // with none beside a T that has two.
    if (t_count == 1 && n_count == 0 && run.corner_transfer(n, true)) return;
    if ((t_count == 1 || t_count == 2) && n_count == 1 && run.quadrangle_moves(n)) return;
  }
}

}  // namespace tavrel
