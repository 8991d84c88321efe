// BOUNDARY EDGES INSERTION: every boundary edge made an edge of the
// triangulation by random swaps among the triangles its segment crosses
// (the pipe, kept in `cl`), then marked on both sides. No point is added.
// Turns and the pipe are bounded by the arrays; the budget is 64-bit.

#include <climits>

#include "plexura/kernel/xotms_m/xotms_kernel.h"

namespace {

// Pipe entry words in `cl`.
enum { kSimplex = 0, kFlag0 = 1, kNext = 4, kPrevious = 5 };

// Twice the signed area of A, B, P: positive when P lies left of the direction A to B, zero when
// the three are in line. A (0,0), B (1,0), P (0,1) gives 1.
double orient(const xotms_vertex &A, const xotms_vertex &B, const xotms_vertex &P) {
  return (P.u - A.u) * (P.v - B.v) - (P.v - A.v) * (P.u - B.u);
}

// The mark is nonzero whatever the ref, so a marked edge counts as constrained in xotms_swap_edge.
int mark_of(int ref) { return ref == 1 ? 1 : ref == 2 ? 2 : -1; }

// Both triangles of an edge must carry the same flag, since later tests may come from either side;
// neighbour 0 means there is no other side.
void mark_edge(xoqms_msh &m, int s, int i, int t) {
  m.sx[s].edge_flags[i] = t;
  const int n = m.sx[s].neighbours[i];
  if (n != 0) m.sx[n].edge_flags[m.sx[s].neighbour_sides[i]] = t;
}

int position(const xotms_simplex &s, int v) {
  for (int k = 0; k < 3; ++k)
    if (s.vertices[k] == v) return k;
  return -1;
}

}  // namespace

// Returns 1 when the segments meet, with cross_flag 0 when they touch without crossing. Segments
// not in line that share an end return 0, so a diagonal starting at a is not taken for a crossing
// of a-b. same_flag reports identical segments, in either direction.
int xotms_segments_intersect(const xotms_vertex &A, const xotms_vertex &B, const xotms_vertex &E,
                             const xotms_vertex &F, int *cross_flag, int *same_flag) {
  const double d1 = orient(A, B, E), d2 = orient(A, B, F), d3 = orient(E, F, A), d4 = orient(E, F, B);
  const double p12 = d1 * d2, p34 = d3 * d4;
  *cross_flag = 1;
  *same_flag = 0;
  if (p12 > 0 || p34 > 0) return 0;
  if (p12 < 0 && p34 < 0) return 1;
  // An end of one segment lies inside the other: A (0,0), B (2,0), E (1,-1), F (1,0) give p12 = 0
  // and p34 = -1.
  if ((p12 < 0 && p34 == 0) || (p12 == 0 && p34 < 0)) {
    *cross_flag = 0;
    return 1;
  }
  if (d1 != 0 || d2 != 0 || d3 != 0 || d4 != 0) return 0;
  // All four points are in line here. ea is negative when A lies strictly between E and F and zero
  // when A equals one of them; eb says the same of B.
  const double ea = (E.u - A.u) * (F.u - A.u) + (E.v - A.v) * (F.v - A.v);
  const double eb = (E.u - B.u) * (F.u - B.u) + (E.v - B.v) * (F.v - B.v);
  if (ea < 0 || eb < 0) {
    *cross_flag = 0;
    return 1;
  }
  *same_flag = ea == 0 && eb == 0 ? 1 : 0;
  return 0;
}

// Turns the diagonal V1-V2 of the quadrilateral A, V1, B, V2 into A-B. S goes from (A, V1, V2) to
// (A, V1, B) and N from (B, V2, V1) to (B, V2, A), the other corners keeping their slots. Returns
// the new diagonal's index in S, or 100 with the triangulation unchanged.
int xotms_swap_edge(xow *w, int s, int e) {
  xoqms_msh &m = w->msh;
  xotms_simplex &S = m.sx[s];
  const int n = S.neighbours[e], j = S.neighbour_sides[e];
  if (n == 0 || !m.sx.holds(n) || j < 0 || j > 2) return 100;
  xotms_simplex &N = m.sx[n];
  const int e1 = m.next3[e + 1], e2 = m.next3[e + 2], j1 = m.next3[j + 1], j2 = m.next3[j + 2];
  const int A = S.vertices[e], V1 = S.vertices[e1], V2 = S.vertices[e2], B = N.vertices[j];
  if (S.edge_flags[e] != 0) xotms_fail(w, __LINE__, 6, "      error auto-intersection edge %d %d\n", V1, V2);
  // Both new triangles need positive area. The strict tests refuse a quadrilateral that is not
  // convex or has three corners in line, which would give an inverted or flat triangle.
  if (!(orient(m.vx[A], m.vx[V1], m.vx[B]) > 0) || !(orient(m.vx[B], m.vx[V2], m.vx[A]) > 0)) return 100;
  const int diagonal = S.edge_flags[e];
  // Saved before the links are overwritten: these two outer edges change triangle, (V2, A) going
  // to N and (V1, B) to S.
  const int sn = S.neighbours[e1], ss = S.neighbour_sides[e1], sf = S.edge_flags[e1];  // (V2, A)
  const int nn = N.neighbours[j1], ns = N.neighbour_sides[j1], nf = N.edge_flags[j1];  // (V1, B)
  S.vertices[e2] = B;
  N.vertices[j2] = A;
  S.neighbours[e] = nn, S.neighbour_sides[e] = ns, S.edge_flags[e] = nf;
  if (nn != 0) m.sx[nn].neighbours[ns] = s, m.sx[nn].neighbour_sides[ns] = e;
  N.neighbours[j] = sn, N.neighbour_sides[j] = ss, N.edge_flags[j] = sf;
  if (sn != 0) m.sx[sn].neighbours[ss] = n, m.sx[sn].neighbour_sides[ss] = j;
  S.neighbours[e1] = n, S.neighbour_sides[e1] = j1, S.edge_flags[e1] = diagonal;
  N.neighbours[j1] = s, N.neighbour_sides[j1] = e1, N.edge_flags[j1] = diagonal;
  // Two edges of each triangle are now other segments, so their edge_len is reset; e2 and j2 keep
  // their ends and their value.
  for (int k : {e, e1}) S.edge_len[k] = -1.0;
  for (int k : {j, j1}) N.edge_len[k] = -1.0;
  // V1 has left N and V2 has left S, so a stored triangle could be the wrong one. A and B are now
  // corners of both and need no update.
  m.vx[V1].simplex = s;
  m.vx[V2].simplex = n;
  return e1;
}

namespace {

// Handles one edge at a time: build_pipe fills the list, then force works it off. Entry 0 is the
// list head, which leaves index 0 free to mean end of list or a failed append. Flag 0 marks a side
// crossed by a-b.
struct Recovery {
  xow *w;
  xoqms_msh &m;

  int &word(int entry, int k) { return m.cl[entry].words[k]; }

  // Appends a pipe entry for simplex s, crossing flags 1 except `entered`.
  int append(int s, int entered, int previous) {
    const int idx = m.ncl + 1;
    if (!m.cl.holds(idx)) {
      xotms_fail(w, __LINE__, 2, "     error --> not enough memory for Delaunay balls (cl) (%ld bytes)\n",
                 static_cast<long>((idx + 1LL) * static_cast<long long>(sizeof(xotms_ball_entry))));
      return 0;
    }
    m.ncl = idx;
    xotms_ball_entry &x = m.cl[idx];
    x = {};
    x.words[kSimplex] = s;
    for (int k = 0; k < 3; ++k) x.words[kFlag0 + k] = k == entered ? 0 : 1;
    x.words[kNext] = idx + 1;
    x.words[kPrevious] = previous;
    // Back link from triangle to entry, by which force finds a neighbour's flags.
    m.sx[s].ball_index = idx;
    return idx;
  }

  // 1 done (marked or left alone), 0 the pipe is built, -1 failed.
  int build_pipe(int a, int b, int t) {
    // The first simplex around a whose opposite edge the segment meets.
    int s = m.vx[a].simplex;
    int p = position(m.sx[s], a);
    if (p < 0) return xotms_fail(w, __LINE__, 4, "      Internal error : vertex %d lost its triangle\n", a), -1;
    const int start = s;
    int found = 0, crossing = 0;
    // The first sweep leaves each triangle by edge (a, pv), the second by (a, nx), so a fan open
    // at one side is still covered from start.
    for (int direction = 0; direction < 2 && !found; ++direction) {
      s = start;
      for (long long steps = 0; steps <= m.nt + 1LL; ++steps) {
        const xotms_simplex &T = m.sx[s];
        const int pa = position(T, a);
        if (pa < 0) break;
        const int nx = T.vertices[m.next3[pa + 1]], pv = T.vertices[m.next3[pa + 2]];
        // The edge a-b exists already; (a, nx) lies opposite pv, hence index next3[pa + 2].
        if (nx == b) return mark_edge(m, s, m.next3[pa + 2], t), 1;
        if (pv == b) return mark_edge(m, s, m.next3[pa + 1], t), 1;
        int same = 0;
        if (xotms_segments_intersect(m.vx[nx], m.vx[pv], m.vx[a], m.vx[b], &crossing, &same)) {
          found = s;
          break;
        }
        const int next = T.neighbours[direction == 0 ? m.next3[pa + 1] : m.next3[pa + 2]];
        if (next == 0 || next == start) break;  // the box side: turn the other way
        s = next;
      }
    }
    if (!found || crossing == 0) return 1;  // through a vertex or along an edge: left unmarked
    m.ncl = 0;
    xotms_ball_entry &head = m.cl[0];
    head = {};
    head.words[kNext] = 1;
    const int pa = position(m.sx[found], a);
    int last = append(found, pa, 0);
    if (!last) return -1;
    // R is an end of the crossed edge, shared with the next triangle. Testing R-W is enough to
    // choose the exit: if a-b crosses it, R stays; otherwise a-b leaves by the other edge at W,
    // and W replaces R.
    int R = m.sx[found].vertices[m.next3[pa + 1]];
    int exit_edge = pa;
    for (;;) {
      const int q = word(last, kSimplex);
      const int T = m.sx[q].neighbours[exit_edge], h = m.sx[q].neighbour_sides[exit_edge];
      if (T == 0 || !m.sx.holds(T) || h < 0 || h > 2)
        return xotms_fail(w, __LINE__, 4, "      error unable to recover edge %d %d\n", a, b), -1;
      const int W = m.sx[T].vertices[h];
      const int idx = append(T, h, last);
      if (!idx) return -1;
      if (W == b) {
        word(idx, kNext) = 0;
        return 0;
      }
      int cross = 0, same = 0;
      if (xotms_segments_intersect(m.vx[R], m.vx[W], m.vx[a], m.vx[b], &cross, &same)) {
        if (cross == 0) return 1;
        exit_edge = m.next3[h + 1];
      } else {
        exit_edge = m.next3[h + 2];
        R = W;
      }
      word(idx, kFlag0 + exit_edge) = 0;
      last = idx;
    }
  }

  // The head gives every listed entry a valid previous one, so the first needs no special case.
  void unlink(int entry) {
    const int p = word(entry, kPrevious), n = word(entry, kNext);
    word(p, kNext) = n;
    if (n != 0) word(n, kPrevious) = p;
  }

  // The swap passes; true when the edge was made.
  bool force(int a, int b, int t) {
    // In 32 bits this would overflow for large meshes: nt = 3000000 gives 2331000011.
    long long budget = static_cast<long long>(m.nt) * 777 + 11;
    for (;;) {
      for (int entry = word(0, kNext); entry != 0;) {
        const int next = word(entry, kNext);
        if (xo_random(w) % 2 == 0) {
          entry = next;
          continue;
        }
        const int s = word(entry, kSimplex);
        // No side is crossed any more, so the triangle leaves the pipe.
        if (word(entry, kFlag0) == 1 && word(entry, kFlag0 + 1) == 1 && word(entry, kFlag0 + 2) == 1) {
          unlink(entry);
          entry = next;
          continue;
        }
        const std::int32_t *row = m.mod3_table[xo_random(w) % 3];
        for (int r = 0; r < 3; ++r) {
          const int e = row[r];
          if (word(entry, kFlag0 + e) != 0) continue;
          const int n = m.sx[s].neighbours[e], j = m.sx[s].neighbour_sides[e];
          if (n == 0) continue;
          const int N = m.sx[n].ball_index;
          // ball_index may date from an earlier pipe, so it counts only if the entry it names
          // points back at n.
          if (!m.cl.holds(N) || word(N, kSimplex) != n) continue;
          // Read before the swap, because these two outer edges trade triangles in it and their
          // flags must follow.
          const int n_flag = word(N, kFlag0 + m.next3[j + 1]), s_flag = word(entry, kFlag0 + m.next3[e + 1]);
          if (xotms_swap_edge(w, s, e) == 100) continue;
          word(entry, kFlag0 + e) = n_flag;
          word(N, kFlag0 + j) = s_flag;
          const xotms_simplex &S = m.sx[s];
          int cross = 0, same = 0;
          // After the swap, corners e and next3[e + 2] of S are the ends of the new diagonal.
          const int hit = xotms_segments_intersect(m.vx[S.vertices[e]], m.vx[S.vertices[m.next3[e + 2]]], m.vx[a],
                                                   m.vx[b], &cross, &same);
          const int de = m.next3[e + 1], dj = m.next3[j + 1];
          if (hit) {
            word(entry, kFlag0 + de) = 0, word(N, kFlag0 + dj) = 0;
          } else if (same) {
            mark_edge(m, s, de, t);
            return true;
          } else {
            word(entry, kFlag0 + de) = 1, word(N, kFlag0 + dj) = 1;
          }
          break;
        }
        entry = next;
      }
      if (word(0, kNext) == 0) return true;
      if (--budget <= 0) return false;
    }
  }
};

}  // namespace

void xotms_recover_boundary_edges(xow *w) {
  xoqms_msh &m = w->msh;
  xotms_say(w, 29, "<<<<<<<<<< BOUNDARY EDGES INSERTION >>>>>>>>>>\n");
  const double start = xotms_clock(w);
  Recovery r{w, m};
  for (int k = 1; k <= m.ne; ++k) {
    xotms_edge &x = m.ee[k];
    m.ncl = 0;
    // The replacement is written into the edge record itself; an edge whose ends become equal is
    // skipped below.
    for (std::int32_t *end : {&x.a, &x.b})
      if (m.vx.holds(*end) && m.vx[*end].simplex == 0) *end = m.vx[*end].cell_next;
    if (x.a == x.b || !m.vx.holds(x.a) || !m.vx.holds(x.b) || m.vx[x.a].simplex == 0 || m.vx[x.b].simplex == 0)
      continue;
    const int t = mark_of(x.ref);
    const int built = r.build_pipe(x.a, x.b, t);
    if (built < 0 && w->error.status != 6) break;  // memory or a broken triangulation
    if (built != 0) continue;
    // A failure here is recorded as status 6 and the loop goes on with the next edge.
    if (!r.force(x.a, x.b, t)) {
      xo_send(w, "impossible HB2 (%i %i) \n", m.ne, m.nt);
      xotms_fail(w, __LINE__, 6, "      error unable to recover edge %d %d\n", x.a, x.b);
    }
  }
  m.time_edges = xotms_clock(w) - start;
  m.time_total += m.time_edges;
  xotms_say(w, 49, "      EdgesInsertion --> %f s\n", m.time_edges);
  if (m.time_edges != 0) xotms_say(w, 49, "      edges / second --> %8d\n", static_cast<int>(m.ne / m.time_edges));
}
