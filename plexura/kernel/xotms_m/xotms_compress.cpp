// Compression: triangles 1..nt without the freed slots, vertices with the
// boundary first (unchanged), the kept field vertices next and the box
// corners last.

#include "plexura/kernel/xotms_m/xotms_kernel.h"

void xotms_compress_triangles(xow *w) {
  xoqms_msh &m = w->msh;
  xotms_say(w, 49, "      compression ...\n");
  int i = 0;
  for (int j = 1; j <= m.nt; ++j) {
    const xotms_simplex from = m.sx[j];
    if (from.ref == -1) continue;  // a freed slot
    xotms_simplex &to = m.sx[++i];
    to.ref = from.ref;
    to.state = from.state;
    for (int e = 0; e < 3; ++e) {
      to.vertices[e] = from.vertices[e];
      to.neighbours[e] = from.neighbours[e];
      to.neighbour_sides[e] = from.neighbour_sides[e];
      to.edge_flags[e] = from.edge_flags[e];
      to.p2_nodes[e] = from.p2_nodes[e];
      // A neighbour moved already wrote i here; one not reached still sits where it was.
      const int x = to.neighbours[e];
      if (x != 0 && m.sx.holds(x) && to.neighbour_sides[e] >= 0 && to.neighbour_sides[e] <= 2)
        m.sx[x].neighbours[to.neighbour_sides[e]] = i;
    }
  }
  m.nt = i;
}

void xotms_renumber_vertices(xow *w) {
  xoqms_msh &m = w->msh;
  xotms_say(w, 49, "      renumerotation ...\n");
  const int shift = m.nv - m.nbv;
  if (!m.vx.holds(m.nv + 4LL)) return;  // no room to save the corners: the numbering stays
  for (int i = 1; i <= m.nbv; ++i) m.vx[i].new_number = i;
  for (int q = m.nbv + 1; q <= m.nbv + 4; ++q) {
    const xotms_vertex &c = m.vx[q];
    xotms_vertex &saved = m.vx[q + shift];
    saved.u = c.u, saved.v = c.v, saved.h = c.h;
    saved.m11 = c.m11, saved.m12 = c.m12, saved.m22 = c.m22;
    saved.simplex = c.simplex;
  }
  int count = m.nbv;
  for (int j = m.nbv + 5; j <= m.nv + 4; ++j) {
    xotms_vertex &p = m.vx[j];
    if (p.simplex < 0) {
      p.new_number = -1;
      continue;
    }
    p.new_number = ++count;
    xotms_vertex &to = m.vx[count];
    to.u = p.u, to.v = p.v, to.h = p.h;
    to.m11 = p.m11, to.m12 = p.m12, to.m22 = p.m22;
  }
  const bool p2 = w->xo2d.element[1] == '2';
  auto renumber = [&](std::int32_t &x) {
    if (x > m.nbv && x <= m.nbv + 4) x += shift;
    if (m.vx.holds(x) && x > 0) x = m.vx[x].new_number;
  };
  for (int t = 1; t <= m.nt; ++t) {
    xotms_simplex &s = m.sx[t];
    for (std::int32_t &x : s.vertices) renumber(x);
    if (p2)
      for (std::int32_t &x : s.p2_nodes) renumber(x);
  }
  m.nv = count;
}

void xotms_compress(xow *w) {
  xotms_compress_triangles(w);
  xotms_renumber_vertices(w);
}
