// Point location and the metric Delaunay ball kernel: a grid of cells gives
// a start, a randomised walk finds the triangle holding the query point,
// the ball of triangles whose metric circumcircle holds the point is grown
// and trimmed until star-shaped, then replaced by the fan around the point.
// Coordinates are integers below 2^25, so every orientation is exact.
// Growth and rebuild run on explicit stacks in the order a recursion
// would visit; every simplex taken or ball entry added is checked against
// what the arrays hold (status 2, which callers retry with larger arrays).

#include <cmath>

#include "plexura/kernel/xotms_m/xotms_kernel.h"

namespace {

// Positive when (pu, pv) lies left of A -> B. For integer coordinates from 0 up to 2^25 the
// products stay below 2^50 and their difference below 2^51, within the 53 bits of a double.
double orient(const xotms_vertex &A, const xotms_vertex &B, double pu, double pv) {
  return (pu - A.u) * (pv - B.v) - (pv - A.v) * (pu - B.u);
}

// Rows count from 0 and columns from 1, so the result runs from 1 to ng * ng, and a point off the
// grid falls into a border cell. With ng = 10 and cells of 100 by 100, (250, 130) gives row 1,
// column 3, cell 13.
int cell_index(const xow *w, double u, double v) {
  const xoqms_msh &m = w->msh;
  const int ng = w->xo2d.Ng;
  auto clamp = [](double x, int lo, int hi) {
    return !(x >= lo) ? lo : x > hi ? hi : static_cast<int>(x);  // NaN to the low side
  };
  const int r = clamp(std::trunc(v / m.cell_dv), 0, ng - 1);
  const int c = clamp(std::trunc(u / m.cell_du) + 1, 1, ng);
  return r * ng + c;
}

// The first vertex met in rings 1 to 5 around the cell of (u, v); with
// `first_only`, a ring whose first vertex has no simplex is passed over.
int ring_scan(const xow *w, double u, double v, bool require_simplex) {
  const xoqms_msh &m = w->msh;
  const int ng = w->xo2d.Ng;
  const int cell = cell_index(w, u, v);
  // Undoes the numbering of cell_index: cell 13 with ng = 10 gives row 12 / 10 = 1 and column 13 -
  // 10 = 3.
  const int r0 = (cell - 1) / ng, c0 = cell - r0 * ng;
  for (int k = 1; k <= 5; ++k) {
    const int lo_c = std::max(c0 - k, 1), hi_c = std::min(c0 + k, ng);
    const int lo_r = std::max(r0 - k, 0), hi_r = std::min(r0 + k, ng - 1);
    int found = 0;
    auto look = [&](int r, int c) {
      if (found) return;
      const long long idx = static_cast<long long>(r) * ng + c;
      if (m.gl.holds(idx) && m.gl[idx] != 0) found = m.gl[idx];
    };
    // Each side of the ring is walked only if it lies on the grid; the clamped bounds alone would
    // not keep out a row or column beyond the border.
    if (r0 - k >= 0)
      for (int c = lo_c; c <= hi_c; ++c) look(r0 - k, c);
    if (c0 + k <= ng)
      for (int r = lo_r; r <= hi_r; ++r) look(r, c0 + k);
    if (r0 + k <= ng - 1)
      for (int c = hi_c; c >= lo_c; --c) look(r0 + k, c);
    if (c0 - k >= 1)
      for (int r = hi_r; r >= lo_r; --r) look(r, c0 - k);
    if (!found) continue;
    if (!require_simplex) return found;
    if (m.vx.holds(found) && m.vx[found].simplex != 0) return found;
  }
  return 0;
}

int simplex_of(const xoqms_msh &m, int v) { return m.vx.holds(v) ? m.vx[v].simplex : 0; }

}  // namespace

int xotms_cell_of(const xow *w, double u, double v) { return cell_index(w, u, v); }

// Only reads the grid, unlike the registering variant. It tries the point's own cell, then the
// rings, then vertex nbv + 1; a start close to the point merely shortens the walk.
int xotms_grid_start(xow *w) {
  const xoqms_msh &m = w->msh;
  const int cell = cell_index(w, m.cur_u, m.cur_v);
  const int own = m.gl.holds(cell) ? m.gl[cell] : 0;
  if (own && simplex_of(m, own) != 0) return simplex_of(m, own);
  if (const int v = ring_scan(w, m.cur_u, m.cur_v, true)) return simplex_of(m, v);
  return simplex_of(m, m.nbv + 1);
}

int xotms_grid_start_register(xow *w) {
  xoqms_msh &m = w->msh;
  const int cell = cell_index(w, m.cur_u, m.cur_v);
  if (!m.gl.holds(cell)) return 0;
  // The old occupant is read before the current vertex takes its place, since that vertex is not
  // yet in the triangulation and offers no start. The rings begin one cell away, so the scan below
  // does not meet the new entry.
  const int previous = m.gl[cell];
  m.gl[cell] = m.cur_index;
  if (previous != 0) return simplex_of(m, previous);
  if (const int v = ring_scan(w, m.cur_u, m.cur_v, false)) return simplex_of(m, v);
  return simplex_of(m, m.last_index);
}

void xotms_walk_locate(xow *w, int *simplex, int *count, int edges[3]) {
  xoqms_msh &m = w->msh;
  const long long larger = std::max(m.nv, m.nt);
  // Bounds a walk that would otherwise circle: 20000 triangles and fewer vertices allow 40000,
  // while a small mesh still gets 11111.
  const long long limit = std::max(2 * larger, 11111LL);
  int s = *simplex;
  *count = 0;
  for (long long step = 0; step <= limit; ++step) {
    if (!m.sx.holds(s) || s == 0) break;  // off the triangulation: no neighbour to step to
    // A random row of the table sets the order in which the edges are tested, so a walk that comes
    // back to a triangle can leave it by another edge.
    const std::int32_t *e = m.mod3_table[xo_random(w) % 3];
    const xotms_simplex &t = m.sx[s];
    // next is -1 while nothing is decided, -2 when no orientation is negative and the point is
    // held, otherwise the neighbour to enter. Neighbour 0 passes the test below and is stopped at
    // the top of the next step.
    int next = -1;
    double d[3];
    for (int k = 0; k < 3; ++k) {
      const int i = e[k];
      const int a = t.vertices[m.next3[i + 1]], b = t.vertices[m.next3[i + 2]];
      if (!m.vx.holds(a) || !m.vx.holds(b)) break;
      d[k] = orient(m.vx[a], m.vx[b], m.cur_u, m.cur_v);
      if (d[k] < 0) {
        next = t.neighbours[i];
        break;
      }
      if (k == 2) next = -2;
    }
    if (next == -2) {
      *simplex = s;
      // d is in testing order, not in edge order, so the local edge must be read back through e.
      for (int k = 0; k < 3; ++k)
        if (d[k] == 0) edges[(*count)++] = e[k];
      return;
    }
    if (next < 0) break;
    s = next;
  }
  *simplex = s;
  xotms_fail(w, __LINE__, 4, "      Internal error : unable to localize vertex!\n");
}

void xotms_locate_for_insertion(xow *w, int *simplex, int *count, int edges[3]) {
  xoqms_msh &m = w->msh;
  int s = xotms_grid_start_register(w);
  if (s <= 0) s = simplex_of(m, m.nbv + 1);
  xotms_walk_locate(w, &s, count, edges);
  *simplex = s;
  if (w->error.status) return;
  if (m.sx[s].state == -1 && w->xo2d.verb >= 50) {
    xo_send(w, "      Le point %d tombe en dehors du domaine.\n", m.cur_index);
    xo_send(w, "      coordonnees internes : %f  %f\n", m.cur_u, m.cur_v);
    // Turns internal coordinates back into those of the input: with scale 100 and umin 2, an
    // internal 10500.5 gives 500 / 100 + 2 = 7.
    double u = (m.cur_u - 10000.5) / m.scale + m.umin, v = (m.cur_v - 10000.5) / m.scale + m.vmin;
    // A boundary vertex has its input coordinates stored in pairs, vertex 3 at entries 5 and 6, so
    // these replace the computed ones.
    if (m.cur_index >= 1 && m.cur_index <= m.nbv && m.bound.holds(2LL * m.cur_index))
      u = m.bound[2 * m.cur_index - 1], v = m.bound[2 * m.cur_index];
    xotms_fail(w, __LINE__, 6, "      coordonnees externes : %f  %f\n", u, v);
  }
}

int xotms_in_metric_circle(xow *w, const xotms_simplex *s) {
  const xoqms_msh &m = w->msh;
  if (!m.cur_vertex) return 0;
  const xotms_vertex *A[3];
  for (int k = 0; k < 3; ++k) {
    // Ghosts carry vertex number 0, so this test also keeps them out of the ball.
    if (!m.vx.holds(s->vertices[k]) || s->vertices[k] == 0) return 0;
    A[k] = &m.vx[s->vertices[k]];
  }
  const xotms_vertex &p = *m.cur_vertex;
  // The mean metric of the three vertices plus that of the point is twice their average; the
  // factor cancels in the final comparison of two lengths.
  const double t11 = (A[0]->m11 + A[1]->m11 + A[2]->m11) / 3 + p.m11;
  const double t12 = (A[0]->m12 + A[1]->m12 + A[2]->m12) / 3 + p.m12;
  const double t22 = (A[0]->m22 + A[1]->m22 + A[2]->m22) / 3 + p.m22;
  auto Q = [&](double x, double y) { return t11 * x * x + 2 * t12 * x * y + t22 * y * y; };
  double row[2][2], rhs[2];
  // Equal metric distance from the centre to A[0] and A[k] is linear in the centre, which gives
  // two equations. With identity metrics and vertices (0, 0), (4, 0), (0, 4), the rows are (8, 0)
  // and (0, 8), both right sides 16, and the centre (2, 2).
  for (int k = 1; k <= 2; ++k) {
    const double dx = A[k]->u - A[0]->u, dy = A[k]->v - A[0]->v;
    row[k - 1][0] = t11 * dx + t12 * dy;
    row[k - 1][1] = t12 * dx + t22 * dy;
    rhs[k - 1] = 0.5 * (t11 * (A[k]->u * A[k]->u - A[0]->u * A[0]->u) +
                        2 * t12 * (A[k]->u * A[k]->v - A[0]->u * A[0]->v) + t22 * (A[k]->v * A[k]->v - A[0]->v * A[0]->v));
  }
  const double det = row[0][0] * row[1][1] - row[0][1] * row[1][0];
  if (det == 0) return 0;
  const double kx = (rhs[0] * row[1][1] - rhs[1] * row[0][1]) / det;
  const double ky = (row[0][0] * rhs[1] - row[1][0] * rhs[0]) / det;
  const double r2 = Q(A[0]->u - kx, A[0]->v - ky), d2 = Q(m.cur_u - kx, m.cur_v - ky);
  if (!(r2 > 0) || !(d2 > 0)) return 0;
  // Strict, so a point exactly on the circle does not bring the triangle into the ball. Metric
  // distance 4 against radius 5 gives -0.2 and answers 1.
  return (std::sqrt(d2) - std::sqrt(r2)) / std::sqrt(r2) < 0 ? 1 : 0;
}

int xotms_ball_add(xow *w, int s) {
  xoqms_msh &m = w->msh;
  if (!m.cl.holds(m.ncl + 1LL))
    return xotms_fail(w, __LINE__, 2, "     error --> not enough memory for Delaunay balls (cl) (%ld bytes)\n",
                      static_cast<long>((m.ncl + 2LL) * static_cast<long long>(sizeof(xotms_ball_entry))));
  // Mark 0 means "in the ball" throughout this unit, and other triangles carry a nonzero mark. The
  // capacity test comes first, so a refused simplex stays unmarked.
  m.sx[s].ball_mark = 0;
  m.cl[++m.ncl].words[0] = s;
  m.sx[s].ball_index = m.ncl;
  return 0;
}

void xotms_grow_ball(xow *w, int start) {
  xoqms_msh &m = w->msh;
  std::int32_t *frames = m.ball_stack.data;
  const long long room = m.ball_stack.capacity / 2;
  long long depth = 0;
  if (room < 1) return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for Delaunay balls (cl) (%ld bytes)\n", 0L));
  // A frame is two numbers, the simplex and the next edge to try, hence a depth of half the
  // stack's capacity.
  frames[0] = start, frames[1] = 0;
  depth = 1;
  while (depth > 0) {
    std::int32_t &s = frames[2 * (depth - 1)], &i = frames[2 * (depth - 1) + 1];
    if (i == 3) {
      --depth;
      continue;
    }
    // The edge is advanced before any push, so the frame resumes with the next one when the search
    // comes back to it.
    const int edge = i++;
    const xotms_simplex &t = m.sx[s];
    const int n = t.neighbours[edge], f = t.edge_flags[edge];
    if (f == 1 || f == 2 || f == -1 || n == 0 || !m.sx.holds(n)) continue;
    xotms_simplex &u = m.sx[n];
    if (u.ball_mark == 0 || !xotms_in_metric_circle(w, &u)) continue;
    const int j = t.neighbour_sides[edge];
    if (j < 0 || j > 2) continue;
    const int o1 = u.neighbours[m.next3[j + 1]], o2 = u.neighbours[m.next3[j + 2]];
    // A candidate must touch the ball only across the edge it was reached by. Touching it across a
    // second edge could close the ball around their common vertex, which the fan would then lose.
    if (!m.sx.holds(o1) || !m.sx.holds(o2) || m.sx[o1].ball_mark == 0 || m.sx[o2].ball_mark == 0) continue;
    if (xotms_ball_add(w, n)) return;
    if (depth >= room) return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for Delaunay balls (cl) (%ld bytes)\n",
                                               static_cast<long>(depth * 8)));
    frames[2 * depth] = n, frames[2 * depth + 1] = 0;
    ++depth;
  }
}

void xotms_correct_ball(xow *w, int *simplex, int *edge) {
  xoqms_msh &m = w->msh;
  auto boundary = [&](const xotms_simplex &t, int i) {
    const int n = t.neighbours[i];
    return n == 0 || m.sx[n].ball_mark != 0;
  };
  // Taking a triangle out turns its shared edges into boundary edges of its neighbours, so the
  // passes repeat until one removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    // The seeds are not examined here, so they stay in the ball whatever is trimmed around them.
    for (int k = m.ncl_seed + 1; k <= m.ncl; ++k) {
      xotms_simplex &t = m.sx[m.cl[k].words[0]];
      if (t.ball_mark != 0) continue;
      for (int i = 0; i < 3; ++i) {
        if (!boundary(t, i)) continue;
        const xotms_vertex &a = m.vx[t.vertices[m.next3[i + 1]]], &b = m.vx[t.vertices[m.next3[i + 2]]];
        // The fan triangle on this edge would be flat at zero and inverted below it. Removal only
        // changes the mark; the entry stays in cl and later loops skip it.
        if (orient(a, b, m.cur_u, m.cur_v) <= 0) {
          t.ball_mark = 1;
          removed = true;
        }
      }
    }
  }
  *simplex = 0;
  *edge = -1;
  for (int k = 1; k <= m.ncl; ++k) {
    const int s = m.cl[k].words[0];
    const xotms_simplex &t = m.sx[s];
    if (t.ball_mark != 0) continue;
    for (int i = 0; i < 3; ++i)
      if (boundary(t, i)) {
        *simplex = s;
        *edge = i;
        return;
      }
  }
  xotms_fail(w, __LINE__, 4, "      Internal error : empty Delaunay ball!\n");
}

int xotms_take_simplex(xow *w) {
  xoqms_msh &m = w->msh;
  std::int32_t *top = m.sxr_top;
  // The slot at sxr.data is the bottom of the stack and holds no number, so a top resting there
  // means empty. A reused entry keeps its old contents, which the taker must overwrite.
  if (top && top != m.sxr.data && *top != 0) {
    const int s = *top;
    m.sxr_top = top - 1;
    return s;
  }
  if (!m.sx.holds(m.nt + 1LL)) {
    xotms_fail(w, __LINE__, 2, "     error --> not enough memory for simplices (sx) (%ld bytes)\n",
               static_cast<long>((m.nt + 2LL) * static_cast<long long>(sizeof(xotms_simplex))));
    return 0;
  }
  return ++m.nt;
}

void xotms_release_simplex(xow *w, int s) {
  xoqms_msh &m = w->msh;
  const long long at = m.sxr_top - m.sxr.data + 1;
  // Every freed number was handed out below nt < the stack's capacity.
  if (!m.sxr.holds(at)) return;
  m.sxr_top = m.sxr.data + at;
  *m.sxr_top = s;
  // Only the marks change. Vertices and neighbours stay readable, and the freeing of the ball
  // relies on that right after this call.
  m.sx[s].ball_mark = 1;
  m.sx[s].state = -1;
  m.sx[s].ref = -1;
}

int xotms_new_simplex(xow *w, int p, int k) {
  xoqms_msh &m = w->msh;
  const int t = xotms_take_simplex(w);
  if (!t) return 0;
  xotms_simplex &n = m.sx[t];
  const xotms_simplex &old = m.sx[p];
  n = {};
  for (double &l : n.edge_len) l = -1.0;
  n.ball_mark = 1;
  n.state = 0;
  n.ref = old.ref;
  for (int i = 0; i < 3; ++i) n.vertices[i] = old.vertices[i];
  n.vertices[k] = m.cur_index;
  // The links must move to the new triangle, because the old ones may name a ball triangle about
  // to be freed. This also gives the inserted vertex its first link.
  for (int i = 0; i < 3; ++i) m.vx[n.vertices[i]].simplex = t;
  const int u = old.neighbours[k], side = old.neighbour_sides[k];
  n.neighbours[k] = u;
  n.neighbour_sides[k] = side;
  // The outer edge itself is unchanged, so its flag is carried over from the old triangle.
  n.edge_flags[k] = old.edge_flags[k];
  if (u != 0) {
    // The outer neighbour now names the new triangle while the old one still names that neighbour.
    // This mismatch is how the filling step recognises an edge already rebuilt.
    m.sx[u].neighbours[side] = t;
    return t;
  }
  // A box edge: a ghost on its far side lets later turns reach the new simplex.
  const int g = xotms_take_simplex(w);
  if (!g) return 0;
  xotms_simplex &ghost = m.sx[g];
  ghost = {};
  ghost.ball_mark = 1;
  ghost.state = -1;
  ghost.ref = -1;
  ghost.neighbours[side] = t;
  // The ghost is entered in the old triangle, not in the new one, whose neighbour there stays 0.
  // It serves the rebuild only and is released with the ball.
  m.sx[p].neighbours[k] = g;
  return t;
}

void xotms_fill_ball(xow *w, int first, int first_edge, int first_old) {
  xoqms_msh &m = w->msh;
  std::int32_t *frames = m.ball_stack.data;
  const long long room = m.ball_stack.capacity / 4;
  if (room < 1) return;
  long long depth = 1;
  // A frame is four numbers: new simplex, its outer edge, the old simplex it replaces, and the
  // next edge to try.
  frames[0] = first, frames[1] = first_edge, frames[2] = first_old, frames[3] = 0;
  while (depth > 0) {
    std::int32_t *f = frames + 4 * (depth - 1);
    const int a = f[0], ea = f[1], b = f[2];
    const int i = f[3]++;
    if (i == 3) {
      --depth;
      continue;
    }
    // A new triangle starts with its two inner neighbours at 0, so a nonzero one has been linked
    // already from the other side.
    if (i == ea || m.sx[a].neighbours[i] != 0) continue;
    m.sx[a].edge_flags[i] = 0;
    int q = b, k = i, g = ea;
    // The turn through the ball around the new vertex: at most every ball entry once.
    int far = m.sx[q].neighbours[k];
    for (int steps = 0; far != 0 && m.sx[far].ball_mark == 0; ++steps) {
      if (steps > m.ncl + 2) return void(xotms_fail(w, __LINE__, 4, "      Internal error : unable to rebuild the Delaunay ball!\n"));
      g = m.sx[q].neighbour_sides[k];
      k = m.next3[g + 2];
      q = far;
      far = m.sx[q].neighbours[k];
    }
    if (far != 0) {
      // Looks back from outside the ball: if the link no longer names q, the triangle found there
      // is the one built on this edge, and it is joined instead of making a second.
      const int e = m.sx[far].neighbours[m.sx[q].neighbour_sides[k]];
      if (e != q && m.sx.holds(e) && e != 0 && m.sx[e].ball_mark == 1) {
        xotms_simplex &sa = m.sx[a], &se = m.sx[e];
        sa.neighbours[i] = e, sa.neighbour_sides[i] = g;
        se.neighbours[g] = a, se.neighbour_sides[g] = i, se.edge_flags[g] = 0;
        continue;
      }
    }
    const int n = xotms_new_simplex(w, q, k);
    if (!n) return;
    xotms_simplex &sa = m.sx[a], &sn = m.sx[n];
    sa.neighbours[i] = n, sa.neighbour_sides[i] = g;
    sn.neighbours[g] = a, sn.neighbour_sides[g] = i, sn.edge_flags[g] = sa.edge_flags[i];
    if (depth >= room) return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for Delaunay balls (cl) (%ld bytes)\n",
                                               static_cast<long>(depth * 16)));
    std::int32_t *next = frames + 4 * depth;
    next[0] = n, next[1] = k, next[2] = q, next[3] = 0;
    ++depth;
  }
}

void xotms_free_ball(xow *w) {
  xoqms_msh &m = w->msh;
  for (int k = 1; k <= m.ncl; ++k) {
    const int s = m.cl[k].words[0];
    if (m.sx[s].ball_mark != 0) continue;
    xotms_release_simplex(w, s);
    for (int i = 0; i < 3; ++i) {
      const int n = m.sx[s].neighbours[i];
      // Recognises a ghost by its zero vertex together with its state and mark. A freed ordinary
      // triangle has the same state and mark but keeps its vertices, so it is not pushed twice.
      if (n != 0 && m.sx[n].vertices[0] == 0 && m.sx[n].state == -1 && m.sx[n].ball_mark == 1) xotms_release_simplex(w, n);
    }
  }
}

// Entries already in cl would count as seeds, since ncl is not reset here. An error at any stage
// returns at once, without freeing the old ball.
void xotms_insert_in_ball(xow *w, int s, int count, const int edges[3], void (*correct)(xow *, int *, int *)) {
  xoqms_msh &m = w->msh;
  if (xotms_ball_add(w, s)) return;
  if (count == 1 && xotms_ball_add(w, m.sx[s].neighbours[edges[0]])) return;
  // Fixed before growth, which raises ncl: the loop below then starts from the seeds alone, and
  // the correction knows which entries to leave in place.
  m.ncl_seed = m.ncl;
  for (int k = 1; k <= m.ncl_seed; ++k) {
    xotms_grow_ball(w, m.cl[k].words[0]);
    if (w->error.status) return;
  }
  int d = 0, e = 0;
  correct(w, &d, &e);
  if (w->error.status) return;
  // One triangle on a boundary edge of the corrected ball is enough to start; the filling reaches
  // the others from it.
  const int first = xotms_new_simplex(w, d, e);
  if (!first) return;
  xotms_fill_ball(w, first, e, d);
  if (w->error.status) return;
  // Comes last because the filling still reads the old triangles, and a number released earlier
  // could be handed out again and overwritten.
  xotms_free_ball(w);
}
