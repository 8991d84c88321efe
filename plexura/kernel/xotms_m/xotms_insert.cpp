// BOUNDARY POINTS INSERTION: the box corners, the two box triangles and the
// boundary vertices inserted one by one with the Delaunay ball kernel.

#include "plexura/kernel/xotms_m/xotms_kernel.h"

namespace {

// The unit mdet matters because later stages divide metric terms by it.
void corner(xoqms_msh &m, int v, double u, double vv) {
  xotms_vertex &p = m.vx[v];
  p = {};
  p.u = u, p.v = vv;
  p.mdet = p.h = p.coef = 1.0;
  p.pass = 1;
}

// Side i lies opposite vertex i, so `other` is the neighbour across b-c. Both box triangles list
// their shared diagonal as side 0.
void box_triangle(xoqms_msh &m, int t, int a, int b, int c, int other) {
  xotms_simplex &s = m.sx[t];
  s = {};
  // Negative means not computed yet; a zero would be taken for a cached length.
  for (double &l : s.edge_len) l = -1.0;
  s.vertices[0] = a, s.vertices[1] = b, s.vertices[2] = c;
  s.neighbours[0] = other;
  s.ball_mark = 1;
  s.state = 0;
  s.ref = -1;
}

}  // namespace

void xotms_insert_boundary_vertex(xow *w) {
  xoqms_msh &m = w->msh;
  int s = 0, count = 0, edges[3] = {};
  xotms_locate_for_insertion(w, &s, &count, edges);
  if (w->error.status) return;
  m.ncl = 0;
  if (count >= 2) {
    // Two edges hit at once means the point sits on their common vertex, whose index is the
    // remaining one: edges 0 and 1 meet at vertex 2.
    const int twin = m.sx[s].vertices[m.third3[edges[0] + edges[1]]];
    ++m.n_multiple;
    const int cell = xotms_cell_of(w, m.cur_u, m.cur_v);
    if (m.gl.holds(cell)) m.gl[cell] = 0;
    m.vx[m.cur_index].simplex = 0;
    m.vx[m.cur_index].cell_next = twin;
    return void(xotms_fail(w, __LINE__, 166, "      multiple point %d --> %d\n", m.cur_index, twin));
  }
  xotms_insert_in_ball(w, s, count, edges, xotms_correct_ball);
}

void xotms_insert_boundary_vertices(xow *w) {
  xoqms_msh &m = w->msh;
  xotms_say(w, 29, "<<<<<<<<<< BOUNDARY POINTS INSERTION >>>>>>>>>>\n");
  const double start = xotms_clock(w);
  const int c1 = m.nbv + 1, c2 = m.nbv + 2, c3 = m.nbv + 3, c4 = m.nbv + 4;
  if (!m.vx.holds(c4) || !m.alea.holds(m.nbv))
    return void(xotms_fail(w, __LINE__, 2, "     error insufficient memory (%d required instead of %d)!\n", c4,
                           m.vx.capacity - 1));
  // Indices 1 to nbv belong to the boundary vertices, so nv already counts them and the corners
  // before any insertion, and the loop below leaves it alone.
  m.nv = c4;
  corner(m, c1, m.box_width, m.box_height);
  corner(m, c2, m.box_width, 0);
  corner(m, c3, 0, m.box_height);
  corner(m, c4, 0, 0);
  const int T = xotms_take_simplex(w), U = T ? xotms_take_simplex(w) : 0;
  if (!U) return;
  // Both triangles run counterclockwise and share the diagonal c2-c3, opposite their first vertex.
  box_triangle(m, T, c4, c2, c3, U);
  box_triangle(m, U, c1, c3, c2, T);
  // Each corner must point to a triangle that contains it; c1 belongs to U alone.
  m.vx[c4].simplex = m.vx[c3].simplex = m.vx[c2].simplex = T;
  m.vx[c1].simplex = U;
  for (int c : {c4, c3, c2, c1}) {
    const int cell = xotms_cell_of(w, m.vx[c].u, m.vx[c].v);
    if (m.gl.holds(cell)) m.gl[cell] = c;
  }
  m.last_index = c4;
  for (int i = 1; i <= m.nbv; ++i) m.alea[i] = i;
  for (int i = 1; i <= m.nbv; ++i) {
    const int k = m.alea[i];
    xotms_vertex &p = m.vx[k];
    m.cur_index = k;
    m.cur_vertex = &p;
    m.cur_u = p.u, m.cur_v = p.v;
    // Skipped vertices are neither located nor chained into gln.
    if (p.p2_node == -1) continue;
    xotms_insert_boundary_vertex(w);
    // A failure, a multiple point included, ends the insertions, but the timings and counts below
    // are still recorded.
    if (w->error.status) break;
    if (p.simplex != 0) {
      m.last_index = k;
      const int cell = xotms_cell_of(w, p.u, p.v);
      if (m.gln.holds(cell)) {
        // Pushes k at the head of its cell's list: after 5 and then 9 in one cell, gln holds 9 and
        // the cell_next of 9 is 5.
        p.cell_next = m.gln[cell];
        m.gln[cell] = k;
      }
    }
  }
  m.time_vertices = xotms_clock(w) - start;
  m.time_total += m.time_vertices;
  xotms_say(w, 49, "      number of points    --> %8d\n", m.nv);
  xotms_say(w, 49, "      number of triangles --> %8d\n", m.nt);
  xotms_say(w, 49, "      VerticesInsertion --> %f s\n", m.time_vertices);
  if (m.time_vertices != 0)
    xotms_say(w, 49, "      triangles / second --> %8d\n", static_cast<int>(m.nt / m.time_vertices));
}
