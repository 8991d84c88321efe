// The background mesh of DATA READING: vertices, elements split into
// straight triangles, the cell grid, the neighbour relation and the metric,
// from the previous adaptation's ".ms"/".h" files or from memory. Files are
// outside input: counts, node numbers and reals are checked (status 4), and
// every array is written only within its room (status 2).

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "plexura/kernel/xotms_m/xotms_length.h"

namespace {

// Ceiling for the counts read from a file. At 134217727 items the largest products formed below, 8
// triangles per element and 5 edge entries per vertex, still fit a 32-bit integer.
constexpr long long kMostItems = INT_MAX / 16;

// The size, root of the metric's determinant and length ratio of a
// background vertex live in its extra words; `word` is one triangle using it.
double &size_of(xotms_bg_vertex &v) { return v.extra[0]; }
double &mdet_of(xotms_bg_vertex &v) { return v.extra[1]; }
double &coef_of(xotms_bg_vertex &v) { return v.extra[2]; }

// Twice the signed area of triangle p q r: positive when the three run counterclockwise in (u, v),
// zero when they lie on one line. The numbers must have been checked by the caller.
double orient(const xoqms_msh &m, int p, int q, int r) {
  const xotms_bg_vertex &P = m.bvx[p], &Q = m.bvx[q], &R = m.bvx[r];
  return (Q.u - P.u) * (R.v - P.v) - (Q.v - P.v) * (R.u - P.u);
}

// Vertex numbers start at 1, so a 0 (an absent middle node) is refused here, as is a number within
// bnv for which the array has no room.
bool vertices_held(const xoqms_msh &m, std::initializer_list<int> v) {
  for (int k : v)
    if (k < 1 || k > m.bnv || !m.bvx.holds(k)) return false;
  return true;
}

// Nodes per element and triangles per element of an element name.
int nodes_of(const char *e) {
  if (!std::strncmp(e, "q1", 2)) return 4;
  if (!std::strncmp(e, "p2", 2)) return 6;
  if (!std::strncmp(e, "q2", 2)) return 8;
  return 3;
}
// Room to reserve per element, not an exact count: a q2 quadrangle yields at most 6 triangles. An
// unknown name gives 0 here although nodes_of gives 3, so the reader then allocates no triangle
// array for it.
int pieces_of(const char *e) {
  if (!std::strncmp(e, "p1", 2)) return 1;
  if (!std::strncmp(e, "q1", 2)) return 2;
  if (!std::strncmp(e, "p2", 2)) return 4;
  if (!std::strncmp(e, "q2", 2)) return 8;
  return 0;
}

// One element of bnpe nodes (node numbers already checked).
void add_element(xow *w, int *count, const std::int32_t *n, int reference) {
  switch (w->msh.bnpe) {
    case 4: return xotms_add_background_quadrangle(w, count, n[0], n[1], n[2], n[3], reference);
    case 6: return xotms_add_background_p2_triangle(w, count, n[0], n[1], n[2], n[3], n[4], n[5], reference);
    case 8:
      return xotms_add_background_q2_quadrangle(w, count, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7],
                                                reference);
    default: return xotms_add_background_triangle(w, count, n[0], n[1], n[2], reference);
  }
}

// The message names whatever is in w->file_name, so this fits only while that file is the one
// being read.
int data_error(xow *w, int line) { return xotms_fail(w, line, 4, "      error in file %s\n", w->file_name); }

}  // namespace

// Appends one triangle at the next number; numbering starts at 1 because bsx[0] is set apart for
// the outside. Once an error is recorded further calls do nothing, so a caller may add several
// pieces in a row and test the status once. The count grows only after both checks pass.
void xotms_add_background_triangle(xow *w, int *count, int a, int b, int c, int reference) {
  xoqms_msh &m = w->msh;
  if (w->error.status) return;
  if (!vertices_held(m, {a, b, c}))
    return void(xotms_fail(w, __LINE__, 4, "      error: background triangle names vertex %d %d %d\n", a, b, c));
  // Checked room: an element list larger than announced never writes past bsx.
  if (!m.bsx.holds(*count + 1LL))
    return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for background simplices (%ld bytes)\n",
                           static_cast<long>((*count + 2LL) * static_cast<long long>(sizeof(xotms_bg_simplex)))));
  const int t = ++*count;
  xotms_bg_simplex &s = m.bsx[t];
  s.vertices[0] = a, s.vertices[1] = b, s.vertices[2] = c;
  s.ref = reference;
  s.visited = 0;
  s.bg_number = 0;
  const bool outside = reference < 1 || reference > m.bnsd;
  // A vertex keeps the first triangle that uses it, until one outside the subdomains takes over.
  // With bnsd 1 and references 1, 0, 1 on triangles 1, 2, 3 around a vertex, word becomes 1, then
  // 2, and stays 2.
  for (int v : {a, b, c})
    if (m.bvx[v].word == 0 || outside) m.bvx[v].word = t;
}

void xotms_add_background_quadrangle(xow *w, int *count, int a, int b, int c, int d, int reference) {
  xoqms_msh &m = w->msh;
  // A repeated last node is how a triangle is stored in the four slots of a quadrangle; splitting
  // it would add a piece without area.
  if (c == d) return xotms_add_background_triangle(w, count, a, b, c, reference);
  if (!vertices_held(m, {a, b, c, d}))
    return void(
        xotms_fail(w, __LINE__, 4, "      error: background quadrangle names vertex %d %d %d %d\n", a, b, c, d));
  // Diagonal a-c is taken only if both halves turn counterclockwise, so the coordinates must be
  // loaded before any element. For a (0,0), b (1,1), c (4,0), d (0,4) the first value is -4, and
  // the cut goes along b-d, whose halves give 8 and 4.
  if (orient(m, a, b, c) > 0 && orient(m, a, c, d) > 0) {
    xotms_add_background_triangle(w, count, a, b, c, reference);
    return xotms_add_background_triangle(w, count, a, c, d, reference);
  }
  xotms_add_background_triangle(w, count, b, c, d, reference);
  xotms_add_background_triangle(w, count, b, d, a, reference);
}

// A middle node of 0 means the edge has none. Each middle present becomes a corner of the pieces,
// so a neighbour split at the same node shares the same half edges. All pieces keep the turning
// direction of a, b, c.
void xotms_add_background_p2_triangle(xow *w, int *count, int a, int b, int c, int mab, int mbc, int mca,
                                      int reference) {
  auto add = [&](int p, int q, int r) { xotms_add_background_triangle(w, count, p, q, r, reference); };
  // Bit 1 stands for edge a-b, 2 for b-c, 4 for c-a, and the split gives one triangle more than
  // there are bits set. Middles on a-b and b-c make 3, hence three triangles.
  const int present = (mab ? 1 : 0) | (mbc ? 2 : 0) | (mca ? 4 : 0);
  switch (present) {
    case 7: add(a, mab, mca), add(mab, b, mbc), add(mca, mbc, c), add(mab, mbc, mca); break;
    case 3: add(a, mab, c), add(mab, b, mbc), add(mab, mbc, c); break;
    case 5: add(a, mab, mca), add(mab, b, mca), add(mca, b, c); break;
    case 6: add(a, b, mbc), add(a, mbc, mca), add(mca, mbc, c); break;
    case 1: add(a, mab, c), add(mab, b, c); break;
    case 2: add(a, b, mbc), add(a, mbc, c); break;
    case 4: add(a, b, mca), add(mca, b, c); break;
    default: add(a, b, c); break;
  }
}

void xotms_add_background_q2_quadrangle(xow *w, int *count, int a, int b, int c, int d, int mab, int mbc, int mcd,
                                        int mda, int reference) {
  // When c equals d the edge between them has no length: mcd is dropped and mda becomes the middle
  // of the third edge.
  if (c == d) return xotms_add_background_p2_triangle(w, count, a, b, d, mab, mbc, mda, reference);
  // The diagonal a-c carries no middle node, so 0 is passed for it in both halves: as the third
  // edge of the first and the first edge of the second. The halves then meet along one whole edge.
  xotms_add_background_p2_triangle(w, count, a, b, c, mab, mbc, 0, reference);
  xotms_add_background_p2_triangle(w, count, a, c, d, 0, mcd, mda, reference);
}

// Pairs triangles over shared edges with a hash table. Slots below 2 * bnv are addressed by the
// sum of an edge's two vertex numbers; the entries from there on form a free list for collisions.
// Side i of a triangle is the edge opposite its vertex i. Every link is then checked from both
// ends.
void xotms_set_background_adjacency(xow *w) {
  xoqms_msh &m = w->msh;
  xotms_say(w, 49, "   ********** background mesh adjacency setting **********\n");
  const long long buckets = 2LL * m.bnv;
  if (!m.tabh.holds(m.ntabh - 1LL) || !m.bsx.holds(m.bnt) || buckets > m.ntabh)
    return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for background edges (%ld bytes)\n",
                           static_cast<long>((m.ntabh + 1LL) * static_cast<long long>(sizeof(xotms_edge_entry)))));
  m.tabh_free = static_cast<std::int32_t>(buckets);
  for (long long k = 1; k < buckets; ++k) m.tabh[k].key = m.tabh[k].next = 0;
  for (long long k = buckets; k < m.ntabh; ++k) m.tabh[k].next = static_cast<std::int32_t>(k + 1);
  if (m.ntabh > buckets) m.tabh[m.ntabh - 1].next = 0;  // the free list's end
  for (int t = 1; t <= m.bnt; ++t) {
    xotms_bg_simplex &s = m.bsx[t];
    for (int i = 0; i < 3; ++i) {
      const int p = s.vertices[(i + 1) % 3], q = s.vertices[(i + 2) % 3];
      // The slot fixes the sum, so the smaller number alone identifies the edge: 2-7 and 4-5 both
      // land in slot 9, with keys 2 and 4. Key 0 can mark an empty slot because vertex numbers
      // start at 1.
      const int key = p < q ? p : q;
      // This reset cannot erase a link made earlier, because triangles are taken in rising order
      // and links back are written to triangles already reached.
      s.neighbours[i] = 0;
      xotms_edge_entry *e = &m.tabh[static_cast<long long>(p) + q];
      if (e->key == 0) {
        *e = {key, 0, t, i};
        continue;
      }
      bool found = false;
      // Bounded by the table's size, whatever its links say.
      for (long long steps = 0; steps <= m.ntabh; ++steps) {
        if (e->key == key) {
          found = true;
          break;
        }
        if (e->next == 0 || !m.tabh.holds(e->next)) break;
        e = &m.tabh[e->next];
      }
      if (found) {
        const int u = e->simplex, j = e->side;
        s.neighbours[i] = u, s.neighbour_sides[i] = j;
        // The entry goes on naming the first triangle of the edge. If triangles 1, 2 and 3 share
        // one edge, 1 ends up linked to 3 while 2 still points at 1, and the verification below
        // reports it.
        m.bsx[u].neighbours[j] = t, m.bsx[u].neighbour_sides[j] = i;
        continue;
      }
      // The overflow entries are counted, not assumed.
      const int fresh = m.tabh_free;
      // The free list ends in 0, which is below buckets, so an exhausted list stops here. So does
      // a table without overflow entries, where fresh equals ntabh.
      if (fresh < buckets || fresh >= m.ntabh)
        return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for background edges (%ld bytes)\n",
                               static_cast<long>((m.ntabh + 1LL) * static_cast<long long>(sizeof(xotms_edge_entry)))));
      xotms_edge_entry &n = m.tabh[fresh];
      // The link must be taken before the entry is filled, since its next field still belongs to
      // the free list. The new entry then goes behind e, where the search ended.
      m.tabh_free = n.next;
      n = {key, 0, t, i};
      e->next = fresh;
    }
  }
  xotms_say(w, 49, "   ********** background mesh adjacency verification **********\n");
  int failures = 0, null_sides = 0;
  for (int t = 1; t <= m.bnt; ++t) {
    xotms_bg_simplex &s = m.bsx[t];
    for (int i = 0; i < 3; ++i) {
      const int u = s.neighbours[i];
      if (u == 0) {
        // Sides are written above only where a link is made, so without this a border side would
        // keep a leftover value.
        s.neighbour_sides[i] = 0;
        ++null_sides;
      } else if (m.bsx[u].neighbours[s.neighbour_sides[i]] != t) {
        xo_send(w, "      error adjacency faces %d (%d %d %d) index %d\n", t, s.vertices[0], s.vertices[1],
                s.vertices[2], i);
        ++failures;
      }
    }
  }
  if (failures) return void(xotms_fail(w, __LINE__, 5, "      adjacency failed --> %d faces\n", failures));
  if (null_sides) xotms_say(w, 49, "      %d null adjacency\n", null_sides);
  xotms_say(w, 49, "      adjacency relationship succesfull\n");
}

// Loads in a fixed order: counts, arrays, vertices, elements, adjacency, metric. Splitting
// quadrangles needs the coordinates, and adjacency needs the final triangle count. With
// communication 1 the arrays are allocated here; otherwise they must already be in w->msh with
// enough room, and bbounds is the one array made here.
void xotms_read_background(xow *w) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  const bool files = s.communication == 1;
  if (s.box == 1 || m.adapt_index == 0 || (s.file_interpol == 0 && s.bg == 0) || m.insert_copy == 0) return;
  std::FILE *file = nullptr;
  if (files) {
    // The files of the step before are read: at adapt_index 3, those numbered 2. Index 0 has no
    // predecessor and has returned above.
    if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index - 1, "ms"))
      return void(xotms_fail(w, __LINE__, 3, "      file %s%s error\n", w->file_dir, s.prefix));
    xotms_say(w, 49, "   ********** read background mesh -- %s **********\n", w->file_name);
    file = std::fopen(w->file_name, "r");
    if (!file) return void(xotms_fail(w, __LINE__, 3, "      file %s error\n", w->file_name));
  }
  xo_tokens in(file, true);
  if (files) {
    bool too_long = false;
    char word[8];
    // At most 7 characters: a longer token is refused, never cut silently.
    if (!in.word(word, sizeof word, &too_long)) return void(data_error(w, __LINE__));
    std::memcpy(w->xo2d.element_bms, word, sizeof word);
    // The last four vertices get a fixed metric at the end and have no entry in the ".h" file, so
    // a file must hold at least one more. Memory mode accepts exactly four.
    if (!in.integer(5, kMostItems, m.bnv) || !in.integer(0, kMostItems, m.bnt) ||
        !in.integer(INT_MIN, INT_MAX, m.bnsd))
      return void(data_error(w, __LINE__));
  } else if (m.bnv < 4 || m.bnt < 0) {
    return void(xotms_fail(w, __LINE__, 4, "      error: %d background vertices, %d elements\n", m.bnv, m.bnt));
  }
  m.bnpe = nodes_of(s.element_bms);
  xotms_say(w, 49, "      number of bg vertices               --> %8d\n", m.bnv);
  xotms_say(w, 49, "      number of bg elements               --> %8d\n", m.bnt);
  xotms_say(w, 49, "      number of bg vertices / bg element  --> %8d\n", m.bnpe);
  const int pieces = pieces_of(s.element_bms);
  // The estimate counts two reals per vertex, and the nodes plus a reference per element: 100
  // vertices and 150 three-node elements need 800 tokens.
  if (files) {
    // Counts the rest of the file cannot hold size no array.
    if (!in.plausible(2LL * m.bnv + (m.bnpe + 1LL) * m.bnt, 2)) return void(data_error(w, __LINE__));
    if (xotms_allocate(w, m.bvx, m.bnv + 1LL,
                       "     error --> not enough memory for background vertices (%ld bytes)\n", __LINE__))
      return;
    xotms_say(w, 49, "      %ld bytes allocated for %d background vertices\n",
              static_cast<long>((m.bnv + 1LL) * sizeof(xotms_bg_vertex)), m.bnv);
    if (pieces > 0) {
      if (xotms_allocate(w, m.bsx, static_cast<long long>(pieces) * m.bnt + 1,
                         "     error --> not enough memory for background simplices (%ld bytes)\n", __LINE__))
        return;
      xotms_say(w, 49, "      %ld bytes allocated for %d background simplices\n",
                static_cast<long>((static_cast<long long>(pieces) * m.bnt + 1) * sizeof(xotms_bg_simplex)), m.bnt);
    }
  }
  if (!m.bvx.holds(m.bnv))
    return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for background vertices (%ld bytes)\n",
                           static_cast<long>((m.bnv + 1LL) * sizeof(xotms_bg_vertex))));
  // Slot 0 is enough at this point: it is written below even for a mesh without elements, and each
  // added triangle checks its own room.
  if (!m.bsx.holds(0))
    return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for background simplices (%ld bytes)\n",
                           0L));
  // Two slots per vertex and three overflow entries. A planar triangulation has fewer than 3 * bnv
  // edges, so collisions cannot use up the overflow part. In memory mode bnv has not been held to
  // kMostItems, hence the test against INT_MAX.
  const long long ntabh = 5LL * m.bnv;
  if (ntabh > INT_MAX) return void(data_error(w, __LINE__));
  m.ntabh = static_cast<std::int32_t>(ntabh);
  if (files) {
    if (xotms_allocate(w, m.tabh, ntabh + 1,
                       "     error --> not enough memory for background edges (%ld bytes)\n", __LINE__))
      return;
    xotms_say(w, 49, "      %ld bytes allocated for %d background edges\n",
              static_cast<long>((ntabh + 1) * sizeof(xotms_edge_entry)), m.ntabh);
    if (xotms_allocate(w, m.bgl, m.ncells + 2LL,
                       "     error --> not enough memory for background cells (%ld bytes)\n", __LINE__))
      return;
    xotms_say(w, 49, "      %ld bytes allocated for %d background cells\n", static_cast<long>((m.ncells + 2LL) * 4),
              m.ncells + 1);
  }
  if (!m.tabh.holds(ntabh - 1))
    return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for background edges (%ld bytes)\n",
                           static_cast<long>((ntabh + 1) * sizeof(xotms_edge_entry))));
  if (!m.bgl.holds(m.ncells))
    return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for background cells (%ld bytes)\n",
                           static_cast<long>((m.ncells + 2LL) * 4)));
  // A 0 marks a cell without a vertex.
  for (int k = 0; k <= m.ncells; ++k) m.bgl[k] = 0;
  // Keeps the patch coordinates, because u and v in bvx are overwritten with internal units while
  // the metric callbacks need the former. Vertex i is at 2i-1 and 2i; slot 0 is unused.
  if (xotms_allocate(w, m.bbounds, 2LL * m.bnv + 1,
                     "     error --> not enough memory for bbounds (bbounds) (%ld bytes)\n", __LINE__))
    return;
  xotms_say(w, 49, "      %ld bytes allocated for %d bbounds (bbounds)\n",
            static_cast<long>((2LL * m.bnv + 1) * sizeof(double)), m.bnv);

  // Vertices, in the boundary's internal units, and the cell grid.
  const double N = m.scale;
  const int Ng = s.Ng;
  for (int i = 1; i <= m.bnv; ++i) {
    xotms_bg_vertex &p = m.bvx[i];
    double u = p.u, v = p.v;
    if (files && (!in.real(u) || !in.real(v))) return void(data_error(w, __LINE__));
    if (!std::isfinite(u) || !std::isfinite(v))
      return void(xotms_fail(w, __LINE__, 4, "      error: background vertex %d is not a number\n", i));
    // Cleared for file input only: in memory mode the vertex already carries the metric that the
    // last part of this function reads.
    if (files) p = {}, size_of(p) = 1.0;
    m.bbounds[2 * i - 1] = u, m.bbounds[2 * i] = v;
    // The half in the offset makes truncation round to the nearest unit. With scale 1000 and umin
    // 0, u = 0.1234 gives 10123.9 and is stored as 10123.
    p.u = std::trunc((u - m.umin) * N + 10000.5);
    p.v = std::trunc((v - m.vmin) * N + 10000.5);
    coef_of(p) = 1.0;
    p.word = 0;
    const double fu = p.u / m.cell_du, fv = p.v / m.cell_dv;
    // A vertex far outside the patch has no cell (and no overflowing cast).
    if (fu >= 0 && fu < Ng && fv >= 0 && fv < Ng) {
      const long long ci = static_cast<long long>(fu) + 1, cj = static_cast<long long>(fv) + 1;
      // Cells are numbered from 1, row by row. With Ng 10, fu 2.5 and fv 1.2 the vertex is in
      // column 3 of row 2, cell 13. Of several vertices in a cell the last one stays.
      const long long cell = (cj - 1) * Ng + ci;
      if (m.bgl.holds(cell) && cell <= m.ncells) m.bgl[cell] = i;
    }
  }

  // Elements, split into straight triangles.
  const int announced = m.bnt;
  int count = 0;
  if (w->current_pipeline || !files) {
    if (!w->up.background_elements) return void(xotms_fail(w, __LINE__, 4, "      error: no background elements\n"));
    // Cleared before the call and read back as the triangle count afterwards, so the callback must
    // leave its total here. An error it has recorded itself is kept; a bare nonzero return is
    // recorded below.
    m.bnt = 0;
    const int status = w->up.background_elements(w, s.is);
    if (w->error.status) return;
    if (status) return void(xotms_fail(w, __LINE__, status, "      error: background elements (%d)\n", status));
    count = m.bnt;
  } else {
    for (int k = 1; k <= announced; ++k) {
      std::int32_t n[8] = {}, reference = 0;
      // Corners must be at least 1. Only the middle nodes, from index 3 in six-node and index 4 in
      // eight-node elements, may be 0.
      for (int j = 0; j < m.bnpe; ++j)
        if (!in.integer(m.bnpe == 6 || m.bnpe == 8 ? (j < (m.bnpe == 6 ? 3 : 4) ? 1 : 0) : 1, m.bnv, n[j]))
          return void(data_error(w, __LINE__));
      if (!in.integer(INT_MIN, INT_MAX, reference)) return void(data_error(w, __LINE__));
      add_element(w, &count, n, reference);
      if (w->error.status) return;
    }
  }
  // From here bnt counts triangles, not elements: 10 proper quadrangles make 20. In the loop below
  // references 1, 0, 2 with bnsd 2 get the numbers 1, 0, 2, the middle one just keeping its 0.
  m.bnt = count;
  // Triangles read one per element are numbered within the domain.
  if (m.bnpe == 3)
    for (int t = 1, numbered = 0; t <= count; ++t)
      if (m.bsx[t].ref >= 1 && m.bsx[t].ref <= m.bnsd) m.bsx[t].bg_number = ++numbered;
  // Neighbour 0 means no neighbour, so a reference looked up through it is -1 and not leftover
  // memory.
  m.bsx[0].ref = -1;
  xotms_set_background_adjacency(w);
  if (w->error.status) return;
  for (int t = 1; t <= m.bnt; ++t) {
    xotms_bg_simplex &x = m.bsx[t];
    for (int i = 0; i < 3; ++i) {
      const int u = x.neighbours[i];
      if (!u) continue;
      const int p = x.vertices[(i + 1) % 3], q = x.vertices[(i + 2) % 3];
      const std::int32_t *uv = m.bsx[u].vertices;
      auto on = [&](int v) { return v == p || v == q; };
      // The side number in the neighbour is the index of its vertex off the shared edge. For edge
      // 7-9 and neighbour (9, 7, 2) the first two are on the edge, which leaves 2.
      x.neighbour_sides[i] = !on(uv[0]) ? 0 : on(uv[1]) ? 2 : 1;
    }
  }
  in.close();

  // The background metric.
  if (!(m.adapt_index && s.bg && m.insert_copy)) return;
  std::FILE *hf = nullptr;
  if (files) {
    if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index - 1, "h"))
      return void(xotms_fail(w, __LINE__, 3, "      file %s%s not found\n", w->file_dir, s.prefix));
    xotms_say(w, 49, "   ********** read background metrics -- %s **********\n", w->file_name);
    hf = std::fopen(w->file_name, "r");
    if (!hf) return void(xotms_fail(w, __LINE__, 3, "      file %s not found\n", w->file_name));
  }
  xo_tokens h(hf, true);
  std::int32_t entries = 0, kind = 0;
  if (files) {
    if (!h.integer(INT_MIN, INT_MAX, entries)) return void(data_error(w, __LINE__));
  } else {
    entries = m.mem_bg_nsizes;
  }
  // The entries must match the vertices without the last four: 104 vertices need exactly 100.
  if (entries != m.bnv - 4) return void(xotms_fail(w, __LINE__, 4, "      error file .h --> %d != %d\n", entries, m.bnv - 4));
  if (files) {
    if (!h.integer(INT_MIN, INT_MAX, kind)) return void(data_error(w, __LINE__));
  } else {
    kind = m.mem_bg_sizekind;
  }
  // Kind 1 joins the anisotropic branch under metric_flag 1, because the single size per vertex is
  // then turned into three metric terms by a callback.
  const bool aniso = kind >= 2 || (kind == 1 && s.metric_flag == 1);
  xotms_say(w, 49, aniso ? "      anisotropic specifications\n" : "      isotropic specifications\n");
  // Testing characters 1 and 2 first keeps the read of character 3 within a shorter name.
  const bool doubled = s.metric_flag == 0 && s.element[0] == 'q' && s.element[1] && s.element[2] && s.element[3] == '1';
  // f1 applies to lengths and f2 to squared lengths, so doubling the size puts 2 in one and 4 in
  // the other.
  const double f1 = doubled ? 2 * N : N, f2 = doubled ? 4 * m.scale2 : m.scale2;
  for (int i = 1; i <= m.bnv - 4; ++i) {
    xotms_bg_vertex &p = m.bvx[i];
    const double uv[2] = {m.bbounds[2 * i - 1], m.bbounds[2 * i]};
    if (aniso) {
      // Starting from the vertex's own terms lets memory mode pass them straight on to the
      // rescaling below.
      double value[6] = {}, out[3] = {p.m11, p.m12, p.m22};
      if (files) {
        // Metric flag 2 has six reals per vertex for a callback to convert, flag 1 a single size,
        // and otherwise the three terms m11, m12, m22 are taken as they are.
        const int n = s.metric_flag == 2 ? 6 : s.metric_flag == 1 ? 1 : 3;
        for (int k = 0; k < n; ++k)
          if (!h.real(value[k]) || !std::isfinite(value[k])) return void(data_error(w, __LINE__));
        if (s.metric_flag == 2) {
          if (!w->up.aniso_metric_in_uv) return void(data_error(w, __LINE__));
          w->up.aniso_metric_in_uv(w, s.is, i, uv, value, out);
        } else if (s.metric_flag == 1) {
          if (!(value[0] > 0) || !w->up.iso_metric_in_uv) return void(data_error(w, __LINE__));
          size_of(p) = value[0];
          w->up.iso_metric_in_uv(w, s.is, i, uv, value[0], out);
        } else {
          out[0] = value[0], out[1] = value[1], out[2] = value[2];
        }
      }
      p.m11 = out[0] / f2, p.m12 = out[1] / f2, p.m22 = out[2] / f2;
      // One test covers the three terms, since a NaN or an infinity in any of them leaves the sum
      // not finite.
      if (!std::isfinite(p.m11 + p.m12 + p.m22))
        return void(xotms_fail(w, __LINE__, 4, "      error: background metric %d is not a number\n", i));
      const double d = p.m11 * p.m22 - p.m12 * p.m12;
      // A determinant that is not positive is stored as 0, so no NaN comes from the root. Terms 4,
      // 0, 9 give 6.
      mdet_of(p) = d > 0 ? std::sqrt(d) : 0;
    } else {
      double hv = 0;
      if (files) {
        if (!h.real(hv) || !(hv > 0) || !std::isfinite(hv)) return void(data_error(w, __LINE__));
      } else {
        // Inverts m11 = 1 / h^2, so 100 gives 0.1. A zero, negative or NaN term falls back to
        // 1e-5, which avoids dividing by zero.
        hv = p.m11 > 0 ? std::sqrt(1 / p.m11) : 1e-5;
        if (!std::isfinite(hv)) return void(xotms_fail(w, __LINE__, 4, "      error: background size %d\n", i));
      }
      size_of(p) = hv;
      // Size 0.1 at scale 1000 is 100 internal units, a metric of 0.0001; when doubled it is 200
      // units and 0.000025.
      const double mm = 1 / ((f1 * hv) * (f1 * hv));
      // With equal terms and m12 zero the determinant is mm * mm, so its root is mm itself.
      p.m11 = p.m22 = mdet_of(p) = mm;
      p.m12 = 0;
    }
  }
  // These four have no entry to read and get the identity. The first index is at least 1 because
  // bnv is at least 4.
  for (int i = m.bnv - 3; i <= m.bnv; ++i) {
    xotms_bg_vertex &p = m.bvx[i];
    p.m11 = p.m22 = mdet_of(p) = 1, p.m12 = 0;
  }
  h.close();
  if (s.length_file != 0) {
    xotms_report_background_edges_length(w, 1);
  } else if (s.verb > 49) {
    xotms_report_background_edges_length(w, 0);
  }
}
