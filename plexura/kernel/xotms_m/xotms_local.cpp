// Local operators of FIELD POINTS INSERTION (OPTIMIZATION): walks around a
// vertex (on an explicit stack, never recursion), the surface shape of a
// triangle, edge collapse, edge split and the placement of a new vertex,
// and the stage that drives them towards edges of unit length.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plexura/kernel/xotms_m/xotms_field.h"
#include "plexura/kernel/xotms_m/xotms_length.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"

namespace {

// Edits the triangulation in place, driving inner edges towards the wanted length. The stage at
// the end repeats a cycle: collapse short edges, place points on long ones, split those edges,
// then run the swap levels. The operators find their triangles with one stamped walk that starts
// from a vertex's `simplex`, so this anchor must name a live triangle after each edit. Collected
// triangles travel through the shared 1-based list `cl` with its count `ncl`, and both collapse
// and split refresh the `quality` of the triangles they reshape.
constexpr int kMostIterations = 20;

// kWithout keeps the triangles around a that lack b, kEdge those that hold both, and kFind stops
// at the first that holds both.
enum class Walk { kWithout, kEdge, kFind };

int position(const xotms_simplex &T, int a) {
  for (int f = 0; f < 3; ++f)
    if (T.vertices[f] == a) return f;
  return -1;
}

// The shape is kept bytewise in the entry from word 4 on, so a collapse can test all its shapes
// first and write them to the triangles afterwards.
void set_measure(xotms_ball_entry &e, double q) { std::memcpy(&e.words[4], &q, sizeof q); }
double measure(const xotms_ball_entry &e) {
  double q = 0;
  std::memcpy(&q, &e.words[4], sizeof q);
  return q;
}

// Depth-first around a from t: each triangle's neighbour across the edge
// opposite (f + 1) mod 3 completely before the one opposite (f + 2) mod 3.
// False when the stack or the list ran out of room (the walk is incomplete).
bool walk(xow *w, Walk rule, int a, int b, int t, int *found, int *edge) {
  xoqms_msh &m = w->msh;
  // A fresh stamp makes all triangles unvisited without clearing them, provided no `ball_index`
  // already holds a value ahead of the counter.
  const int stamp = ++m.visit_stamp;
  long long top = 0;
  auto push = [&](int s) {
    // A missing neighbour or a visited triangle is no failure; only a full stack returns false.
    if (s <= 0 || !m.sx.holds(s) || m.sx[s].ball_index == stamp) return true;
    if (!m.ball_stack.holds(top)) return false;
    m.ball_stack[top++] = s;
    return true;
  };
  if (!push(t)) return false;
  while (top > 0) {
    const int s = m.ball_stack[--top];
    xotms_simplex &T = m.sx[s];
    const int f = position(T, a);
    // A triangle can be pushed from two sides before it is popped, so the stamp is tested again
    // here.
    if (T.ball_index == stamp || f < 0) continue;
    T.ball_index = stamp;
    const int fb = position(T, b);
    // The three slots add up to 3, so the remaining one is opposite edge a-b: f = 0 and fb = 2
    // give edge 1.
    if (rule == Walk::kFind && fb >= 0) {
      *found = s;
      *edge = 3 - f - fb;
      return true;
    }
    if ((rule == Walk::kWithout && fb < 0) || (rule == Walk::kEdge && fb >= 0)) {
      // Entries go after the current `ncl`, which the walk does not reset. Several walks can thus
      // build one list, and a caller that wants a new list clears the count first.
      if (!m.cl.holds(m.ncl + 1LL)) return false;
      xotms_ball_entry &e = m.cl[++m.ncl];
      e = {};
      e.words[0] = s, e.words[1] = f, e.words[2] = fb;
    }
    if (!push(T.neighbours[(f + 2) % 3]) || !push(T.neighbours[(f + 1) % 3])) return false;
  }
  return true;
}

// Inverse of the scaling to internal coordinates: with scale 2 and umin 1, an internal u of
// 10010.5 gives 10 / 2 + 1 = 6.
void parameter_of_point(const xoqms_msh &m, const double point[2], double uv[2]) {
  uv[0] = (point[0] - 10000.5) / m.scale + m.umin, uv[1] = (point[1] - 10000.5) / m.scale + m.vmin;
}

double shape_of(xow *w, const double a[2], const double b[2], const double c[2]) {
  if (!w->up.triangle_shape) return 0;
  double normal[3] = {};
  return w->up.triangle_shape(w, w->xo2d.is, a, b, c, normal);
}

// Indices up to nbv + 4 do not count: with nbv = 10 the first field vertex is 15.
bool field_vertex(const xoqms_msh &m, int v) { return v > m.nbv + 4; }

bool inside(const xoqms_msh &m, int t) { return t > 0 && m.sx[t].ref >= 1 && m.sx[t].ref <= m.nsd; }

// Squared length in the size field of p-q; d2 the squared 3D distance.
double length2(xow *w, int p, int q, double *d2) {
  xoqms_msh &m = w->msh;
  double P[2], Q[2];
  xotms_parameter_point(m, p, P), xotms_parameter_point(m, q, Q);
  *d2 = 0;
  return w->up.length2(w, w->xo2d.is, p, q, P, Q, m.vx[p].h, m.vx[q].h, d2);
}

}  // namespace

void xotms_collect_ball_without(xow *w, int a, int b, int t) { walk(w, Walk::kWithout, a, b, t, nullptr, nullptr); }

void xotms_collect_edge_triangles(xow *w, int a, int b, int t) { walk(w, Walk::kEdge, a, b, t, nullptr, nullptr); }

// Leaves triangle 0 and edge -1 when the walk meets no triangle holding both a and b; callers test
// for this before using the result.
void xotms_find_edge_around_vertex(xow *w, int t, int a, int b, int *triangle, int *edge) {
  *triangle = 0, *edge = -1;
  walk(w, Walk::kFind, a, b, t, triangle, edge);
}

// An i up to nbv uses that vertex's own parameters and ignores `point`. A larger i takes its
// position from `point`, so the vertex need not exist yet.
double xotms_shape_with_point(xow *w, int i, int j, int k, const double point[2], const xotms_vertex *,
                              const xotms_vertex *) {
  const xoqms_msh &m = w->msh;
  double I[2], J[2], K[2];
  if (i <= m.nbv) {
    xotms_parameter_point(m, i, I);
  } else {
    parameter_of_point(m, point, I);
  }
  xotms_parameter_point(m, j, J), xotms_parameter_point(m, k, K);
  return shape_of(w, I, J, K);
}

void xotms_update_triangle_shape(xow *w, int t) {
  xoqms_msh &m = w->msh;
  xotms_simplex &T = m.sx[t];
  double P[3][2];
  for (int k = 0; k < 3; ++k) xotms_parameter_point(m, T.vertices[k], P[k]);
  T.quality = shape_of(w, P[0], P[1], P[2]);
}

// Fills slot `nv`, so the caller raises `nv` and clears the record first. Repeated calls overwrite
// the same slot, which lets a caller try several positions.
void xotms_place_new_vertex(xow *w, const double point[2]) {
  xoqms_msh &m = w->msh;
  const int n = m.nv;
  xotms_vertex &X = m.vx[n];
  m.cur_index = n;
  m.cur_vertex = &X;
  // Adding 0.5 and truncating rounds a non-negative coordinate to the nearest integer: 12.7
  // becomes 13 and 12.2 becomes 12.
  m.cur_u = static_cast<int>(point[0] + 0.5);
  m.cur_v = static_cast<int>(point[1] + 0.5);
  X.u = m.cur_u, X.v = m.cur_v;
  X.coef = 1.0;
  xotms_size_at_candidate(w, &X);
  const double d = X.m11 * X.m22 - X.m12 * X.m12;
  X.mdet = d > 0 ? std::sqrt(d) : 0;
}

// Merges a and b and returns the surviving vertex, or 0 when refused. Two field vertices merge
// into a new vertex at their midpoint; otherwise one end stays in place. Shape and memory tests
// all come before the first triangle is altered, so a refusal leaves the triangles as they were.
int xotms_collapse_edge(xow *w, int a, int b) {
  xoqms_msh &m = w->msh;
  if (!m.vx.holds(a) || !m.vx.holds(b)) return 0;
  m.ncl = 0;
  if (!walk(w, Walk::kWithout, a, b, m.vx[a].simplex, nullptr, nullptr) ||
      !walk(w, Walk::kWithout, b, a, m.vx[b].simplex, nullptr, nullptr))
    return 0;
  // Entries 1 to `outer` survive with one corner moved; those appended after them hold both ends
  // and vanish.
  const int outer = m.ncl;
  if (!walk(w, Walk::kEdge, a, b, m.vx[a].simplex, nullptr, nullptr)) return 0;
  double smallest = 1e300;
  for (int k = 1; k <= m.ncl; ++k) smallest = std::min(smallest, m.sx[m.cl[k].words[0]].quality);
  // No new shape may fall below 95% of the worst present one: a smallest value of 0.40 sets the
  // floor at 0.38.
  const double floor = 0.95 * smallest;
  const bool both = field_vertex(m, a) && field_vertex(m, b);
  const int kept = a <= m.nbv ? a : b;
  double P[2];
  int i = 0;
  if (both) {
    P[0] = (m.vx[a].u + m.vx[b].u) / 2, P[1] = (m.vx[a].v + m.vx[b].v) / 2;
    // Serves only as an index above nbv, which makes xotms_shape_with_point read P.
    i = m.nbv + 1;
  } else {
    P[0] = m.vx[kept].u, P[1] = m.vx[kept].v;
    i = kept;
  }
  for (int k = 1; k <= outer; ++k) {
    xotms_ball_entry &e = m.cl[k];
    const xotms_simplex &T = m.sx[e.words[0]];
    const int f = e.words[1];
    const int v1 = T.vertices[(f + 1) % 3], v2 = T.vertices[(f + 2) % 3];
    const xotms_vertex &V1 = m.vx[v1], &V2 = m.vx[v2];
    const double cross = (V1.u - P[0]) * (V2.v - P[1]) - (V1.v - P[1]) * (V2.u - P[0]);
    // The corner at P must keep a positive signed area with the opposite edge; a flat or inverted
    // triangle refuses the collapse.
    if (!(cross > 0)) return 0;
    const double q = xotms_shape_with_point(w, i, v1, v2, P, &V1, &V2);
    set_measure(e, q);
    // Written as a negated comparison so that a NaN shape is refused too.
    if (!(floor <= q)) return 0;
  }
  // With `rigid_copy` set and one end staying, a surviving triangle with another corner numbered
  // nbv or lower blocks the collapse.
  if (!both && m.rigid_copy)
    for (int k = 1; k <= outer; ++k) {
      const xotms_simplex &T = m.sx[m.cl[k].words[0]];
      const int f = m.cl[k].words[1];
      if (T.vertices[(f + 1) % 3] <= m.nbv || T.vertices[(f + 2) % 3] <= m.nbv) return 0;
    }
  int r = kept;
  if (both) {
    const int n = m.nv + 1;
    if (n > m.vertex_capacity || !m.vx.holds(n)) {
      xotms_fail(w, __LINE__, 2, "      error insufficient memory!\n");
      return 0;
    }
    m.nv = n;
    m.last_index = a;
    m.vx[n] = {};
    xotms_place_new_vertex(w, P);
    r = n;
  }
  for (int k = 1; k <= outer; ++k) {
    const xotms_ball_entry &e = m.cl[k];
    xotms_simplex &T = m.sx[e.words[0]];
    T.vertices[e.words[1]] = r;
    T.quality = measure(e);
    // Anchors move to a surviving triangle because they may have named one that is released below.
    for (int v : T.vertices) m.vx[v].simplex = e.words[0];
  }
  auto hard = [](int flag) { return flag == 1 || flag == 2 || flag == -1; };
  // A vanishing triangle folds flat: its sides opposite a and b become one edge, so its two outer
  // neighbours are linked directly to each other.
  for (int k = outer + 1; k <= m.ncl; ++k) {
    const int t = m.cl[k].words[0], fa = m.cl[k].words[1], fb = m.cl[k].words[2];
    xotms_simplex &T = m.sx[t];
    const int Na = T.neighbours[fa], ea = T.neighbour_sides[fa];
    const int Nb = T.neighbours[fb], eb = T.neighbour_sides[fb];
    if (Na > 0) {
      m.sx[Na].neighbours[ea] = Nb, m.sx[Na].neighbour_sides[ea] = eb;
      // The merged edge takes over a flag of 1, 2 or -1 from the other side; any other value
      // leaves the neighbour's own flag.
      if (hard(T.edge_flags[fb])) m.sx[Na].edge_flags[ea] = T.edge_flags[fb];
    }
    if (Nb > 0) {
      m.sx[Nb].neighbours[eb] = Na, m.sx[Nb].neighbour_sides[eb] = ea;
      if (hard(T.edge_flags[fa])) m.sx[Nb].edge_flags[eb] = T.edge_flags[fa];
    }
    xotms_release_simplex(w, t);
  }
  if (both) {
    m.vx[a].simplex = m.vx[b].simplex = -1;
  } else {
    m.vx[kept == a ? b : a].simplex = -1;
  }
  return r;
}

// Splits the edge whose ends were recorded in vertex k, turning its two triangles into four. The
// edge is searched for afresh because earlier splits may have rewritten the triangles around it.
// If it is not found, or has a triangle on one side only, the mesh stays unchanged.
void xotms_split_edge(xow *w, int k) {
  xoqms_msh &m = w->msh;
  const int p = m.vx[k].new_number, s = m.vx[k].edge_next;
  int c = 0, d = -1;
  if (!m.vx.holds(p) || !m.vx.holds(s)) return;
  xotms_find_edge_around_vertex(w, m.vx[p].simplex, p, s, &c, &d);
  if (c <= 0 || d < 0) return;
  const int e = m.sx[c].neighbours[d], g = m.sx[c].neighbour_sides[d];
  if (e <= 0 || g < 0 || g > 2) return;
  const int h = xotms_take_simplex(w);
  if (!h) return;
  const int l = xotms_take_simplex(w);
  // Both records must be in hand before any link changes, so the first goes back when the second
  // cannot be had.
  if (!l) return xotms_release_simplex(w, h);
  xotms_simplex &C = m.sx[c], &E = m.sx[e], &H = m.sx[h], &L = m.sx[l];
  const int o1 = C.vertices[(d + 1) % 3], o2 = C.vertices[(d + 2) % 3], x = C.vertices[d], y = E.vertices[g];
  // Links and flags of the old records before they are rewritten.
  const int cx = C.neighbours[(d + 1) % 3], cxs = C.neighbour_sides[(d + 1) % 3], cxf = C.edge_flags[(d + 1) % 3];
  const int ey = E.neighbours[(g + 2) % 3], eys = E.neighbour_sides[(g + 2) % 3], eyf = E.edge_flags[(g + 2) % 3];
  const int split_c = C.edge_flags[d], split_e = E.edge_flags[g];
  H = {}, L = {};
  for (double &len : H.edge_len) len = -1.0;
  for (double &len : L.edge_len) len = -1.0;
  // Fills the slots cyclically from `at` (at = 2 writes 2, 0, 1), so x stays in slot d, y in slot
  // g, and the split edge stays opposite them.
  auto put = [](xotms_simplex &T, int at, int v0, int v1, int v2) {
    T.vertices[at] = v0, T.vertices[(at + 1) % 3] = v1, T.vertices[(at + 2) % 3] = v2;
  };
  put(C, d, x, o1, k), put(H, d, x, k, o2);
  put(E, g, y, k, o1), put(L, g, y, o2, k);
  auto link = [&](int t1, int i1, int t2, int i2) {
    if (t1 > 0) m.sx[t1].neighbours[i1] = t2, m.sx[t1].neighbour_sides[i1] = i2;
    if (t2 > 0) m.sx[t2].neighbours[i2] = t1, m.sx[t2].neighbour_sides[i2] = i1;
  };
  // Edge indices: the edge opposite a slot. In C (x, o1, k): o1-k at d, x-k at d + 1.
  // In H (x, k, o2): k-o2 at d, x-o2 at d + 1, x-k at d + 2.
  // In E (y, k, o1): k-o1 at g, y-o1 at g + 1, y-k at g + 2. In L (y, o2, k): o2-k at g, y-k at g + 1, y-o2 at g + 2.
  link(c, d, e, g);
  link(h, d, l, g);
  link(c, (d + 1) % 3, h, (d + 2) % 3);
  link(e, (g + 2) % 3, l, (g + 1) % 3);
  // The sides x-o2 and y-o2 pass to the new triangles; the sides ending at o1 keep their slots in
  // C and E and need no relinking.
  link(h, (d + 1) % 3, cx, cxs);
  link(l, (g + 2) % 3, ey, eys);
  if (cx <= 0) H.neighbours[(d + 1) % 3] = 0;
  if (ey <= 0) L.neighbours[(g + 2) % 3] = 0;
  // Both halves of the split edge carry its old flag; C and E still hold theirs in slots d and g.
  H.edge_flags[d] = split_c, L.edge_flags[g] = split_e;
  H.edge_flags[(d + 1) % 3] = cxf, L.edge_flags[(g + 2) % 3] = eyf;
  C.edge_flags[(d + 1) % 3] = H.edge_flags[(d + 2) % 3] = 0;
  E.edge_flags[(g + 2) % 3] = L.edge_flags[(g + 1) % 3] = 0;
  H.ref = C.ref, L.ref = E.ref;
  H.ball_mark = L.ball_mark = 1;
  H.state = L.state = 0;
  // Walks raise the stamp before using it, so after the stage's reset to 0 no walk mistakes these
  // four for visited.
  H.ball_index = L.ball_index = C.ball_index = E.ball_index = 0;
  // o2 is no longer a corner of C or E, so its old anchor could be wrong; x, y and o1 still are.
  m.vx[o2].simplex = m.vx[k].simplex = h;
  for (int t : {c, e, h, l}) xotms_update_triangle_shape(w, t);
}

void xotms_field_points_optimization(xow *w) {
  xoqms_msh &m = w->msh;
  xo2d_settings &s = w->xo2d;
  if (s.metric_flag == 0 || !w->up.length2 || !w->up.triangle_shape) return;
  if (s.verb > 29) xo_send(w, "<<<<<<<<<< FIELD POINTS INSERTION (OPTIMIZATION) >>>>>>>>>>\n");
  const double started = xotms_clock(w);
  const double min2 = s.edgelengthmin * s.edgelengthmin;
  // The counter and the marks are reset together, otherwise an old mark could equal a new stamp
  // and hide a triangle from a walk.
  m.visit_stamp = 0;
  for (int t = 1; t <= m.nt; ++t) {
    m.sx[t].ball_index = 0;
    if (inside(m, t)) xotms_update_triangle_shape(w, t);
  }
  // Held at 1 for the whole stage; the loop's exits all lead to the line that restores it.
  const int interpol = s.interpol_flag;
  s.interpol_flag = 1;
  for (int iteration = 1; iteration <= kMostIterations; ++iteration) {
    int tried = 0, done = 0;
    for (int t = 1; t <= m.nt; ++t) {
      if (!inside(m, t)) continue;
      const int V[3] = {m.sx[t].vertices[0], m.sx[t].vertices[1], m.sx[t].vertices[2]};
      for (int k = 0; k < 3; ++k) {
        const int p = V[k], q = V[(k + 1) % 3];
        // Neighbours list a shared edge in opposite directions, so p < q takes it once: edge 7-12
        // is handled where it reads 7, 12 and skipped where it reads 12, 7.
        if (!(field_vertex(m, p) || field_vertex(m, q)) || !(p < q)) continue;
        double d2 = 0;
        if (!(min2 > length2(w, p, q, &d2))) continue;
        ++tried;
        const int r = xotms_collapse_edge(w, p, q);
        if (w->error.status) break;
        // A successful collapse may have released or reshaped t, so its copied corners are stale
        // and its other edges are left.
        if (r) {
          ++done;
          break;
        }
      }
      if (w->error.status) break;
    }
    if (w->error.status) break;
    const int first = m.nv;
    int inserted = 0;
    bool full = false;
    // This pass only places points and leaves the triangles alone, so all edges are judged on the
    // same mesh before any is split.
    for (int t = 1; t <= m.nt && !full; ++t) {
      if (!inside(m, t) || !(m.sx[t].quality > 0)) continue;
      for (int k = 0; k < 3 && !full; ++k) {
        const int V[3] = {m.sx[t].vertices[0], m.sx[t].vertices[1], m.sx[t].vertices[2]};
        const int p = V[k], q = V[(k + 1) % 3];
        // The edge (p, q) is the one opposite the third vertex.
        const int across = m.sx[t].neighbours[(k + 2) % 3];
        if (!(p < q) || !inside(m, across)) continue;
        double d2 = 0;
        const double l2 = length2(w, p, q, &d2);
        const double hp = m.vx[p].h, hq = m.vx[q].h, hm = std::max(hp, hq);
        // Either the spatial length alone exceeds the limit, or both lengths are too large and
        // neither end is numbered nbv or lower. With sizes 1 and 2, hm is 2 and d2 must exceed 4.
        const bool wanted = (d2 > hm * hm && l2 > m.lmax2 && p > m.nbv && q > m.nbv) || d2 > m.smax2;
        if (!wanted) continue;
        const int n = m.nv + 1;
        if (n > m.vertex_capacity || !m.vx.holds(n)) {
          xotms_fail(w, __LINE__, 2, "      error insufficient memory!\n");
          full = true;
          break;
        }
        m.nv = n;
        m.vx[n] = {};
        m.vx[n].new_number = p, m.vx[n].edge_next = q;
        m.last_index = p;
        const xotms_vertex &P = m.vx[p], &Q = m.vx[q];
        double best = 0, at = 0.5;
        // Tries 1/16 to 15/16 of the edge and keeps the position whose two parts are most equal;
        // squared lengths 1 and 4 score 0.25, equal ones 1.
        for (int step = 1; step <= 15; ++step) {
          const double tau = step / 16.0;
          const double x[2] = {(1 - tau) * P.u + tau * Q.u, (1 - tau) * P.v + tau * Q.v};
          xotms_place_new_vertex(w, x);
          double e1 = 0, e2 = 0;
          const double l1 = length2(w, p, n, &e1), l2n = length2(w, q, n, &e2);
          const double ratio = std::min(l1, l2n) / std::max(l1, l2n);
          if (ratio > best) best = ratio, at = tau;
        }
        const double x[2] = {(1 - at) * P.u + at * Q.u, (1 - at) * P.v + at * Q.v};
        // The slot still holds the last trial at 15/16, so the best position is placed again.
        xotms_place_new_vertex(w, x);
        double dp = 0, dq = 0;
        length2(w, p, n, &dp), length2(w, q, n, &dq);
        // A point farther from either end in space than the ends are from each other would
        // lengthen the edge.
        if (dp > d2 || dq > d2) {
          --m.nv;  // dropped: the slot serves the next point
        } else {
          ++inserted;
        }
      }
    }
    if (full) {
      // Points placed before the stop are in no triangle: retired, never output.
      for (int k = first + 1; k <= m.nv; ++k) m.vx[k].simplex = -1;
      break;
    }
    if (s.verb > 49) xo_send(w, "      %d --> %d(%d) << 1 -- %d >> 1\n", iteration, tried, done, inserted);
    for (int k = first + 1; k <= m.nv; ++k) xotms_split_edge(w, k);
    xotms_optimize_swap_schedule(w, 1);
    // Ends once a round removes at least as many edges as it adds points, for instance 3 and 3, or
    // none at all.
    if (done >= inserted) break;
  }
  s.interpol_flag = interpol;
  m.time_field = xotms_clock(w) - started;
  m.time_total += m.time_field;
}
