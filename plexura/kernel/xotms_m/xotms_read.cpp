// DATA READING: a patch boundary from the exchange files (".mc", ".hc") or
// from the block in memory, checked against the element and the vertex
// capacity, mapped onto the internal integer grid, with a metric at every
// boundary vertex. Exchange files are outside input: every count, vertex
// number and real is checked.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"
#include "plexura/kernel/xotms_m/xotms.h"

namespace {

// Loads one patch boundary into w->msh, either from two text files or from arrays the caller has
// filled, and leaves it ready for meshing on an integer grid. Both routes run through the same
// sequence: element check, counts, array room, vertices, grid scale, edges, first metrics,
// sub-domains, prescribed metrics and finally the background mesh. The order matters, since edges
// are checked against nv, lengths are taken in grid units, and the prescribed metrics need the
// scale. A failed check reports through xotms_fail and returns at once, leaving w->msh partly
// filled.
constexpr double kGridUnits = 33534430.0;
// With counts held to 268435455, doubled vertex and edge counts such as the index 2 * i still fit
// in an int.
constexpr long long kMostItems = INT_MAX / 8;

// Nodes per boundary edge of an element name.
int edge_nodes(const char *e) {
  if (!std::strncmp(e, "p2", 2)) return 3;
  // e[2] is tested before e[3] is read, so a two-letter name does not run past its terminator. The
  // third character itself may be anything.
  if (e[0] == 'q' && e[1] == '1' && e[2] && e[3] == '1') return 3;
  if (e[0] == 'q' && e[1] == '2' && e[2] && e[3] == '0') return 3;
  if (e[0] == 'q' && e[1] == '2' && e[2] && e[3] == '1') return 5;
  return 2;
}

bool named(const char *e, const char *kind) {
  // Kinds starting with p compare two characters; the q kinds ignore the separator, so only
  // positions 0, 1 and 3 decide.
  if (kind[0] == 'p') return !std::strncmp(e, kind, 2);
  return e[0] == kind[0] && e[1] == kind[1] && e[2] && e[3] == kind[3];
}

// The element check of the run's element E against the boundary's M.
int check_elements(xow *w) {
  // The messages quote w->file_name, so the name has to be built before this is called.
  const char *E = w->xo2d.element, *M = w->xo2d.element_mc, *file = w->file_name;
  const int nm = edge_nodes(M);
  const bool p2 = named(M, "p2"), q11 = named(M, "q1.1"), q20 = named(M, "q2.0"), q21 = named(M, "q2.1");
  const bool heavy = p2 || q11 || (M[0] == 'q' && M[1] == '2');
  auto fail = [&](int line, const char *text) { return xotms_fail(w, line, 4, text, file); };
  // A run element with mid nodes cannot be served by a boundary that has only edge ends.
  if ((named(E, "p2") || named(E, "q1.1") || named(E, "q2.0")) && nm == 2)
    return fail(__LINE__, "      file %s incompatible\n");
  // A five-node run needs a five-node boundary: one of type p2 has three nodes per edge and is
  // refused here.
  if (named(E, "q2.1") && nm != 5) return fail(__LINE__, "      file %s incompatible\n");
  // Surplus nodes are only worth a warning, because the run can do without them.
  if (named(E, "p1") && heavy) xotms_say(w, 29, "      warning file %s overload\n", file);
  // The node count alone does not settle it: q1.1 also has three nodes per edge, yet it is refused
  // for a p2 run, while q2.0 passes.
  if (named(E, "p2") && q11) return fail(__LINE__, "      file %s incoherent\n");
  if (named(E, "p2") && q21) return fail(__LINE__, "      file %s incoherent and overload\n");
  if (named(E, "q1.0") && heavy) xo_send(w, "      warning file %s overload\n", file);
  if (named(E, "q1.1") && (p2 || q20)) return fail(__LINE__, "      file %s incoherent\n");
  if (named(E, "q1.1") && q21) xo_send(w, "      warning file %s overload\n", file);
  if (named(E, "q2.0") && q11) return fail(__LINE__, "      file %s incoherent\n");
  if (named(E, "q2.0") && q21) return fail(__LINE__, "      file %s incoherent and overload\n");
  return 0;
}

void isotropic(xotms_vertex &p, double N, double h) {
  // N * h is the size in grid units, and a metric is the inverse square of a size: N = 1000 and h
  // = 0.5 give 1 / 500^2 = 4e-6. h must be greater than 0.
  p.m11 = p.m22 = 1 / ((N * h) * (N * h));
  p.m12 = 0;
  // For equal diagonal terms and m12 = 0 the square root of the determinant is m11 itself.
  p.mdet = p.m11;
}

void set_mdet(xotms_vertex &p) {
  const double d = p.m11 * p.m22 - p.m12 * p.m12;
  // mdet is the area factor of the shape measure; a determinant that is not positive yields 0
  // instead of the square root of a negative number.
  p.mdet = d > 0 ? std::sqrt(d) : 0;
}

// Bundles the context with the token source for the file route. Because in is null in memory
// exchange, nodes may be called only when reading files.
struct Reader {
  xow *w;
  xoqms_msh &m;
  xo_tokens *in;  // null in memory exchange

  int data_error(int line) { return xotms_fail(w, line, 4, "      error in file %s\n", w->file_name); }

  // Vertex numbers of one edge (2, 3 or 5 nodes) into a, m2, m1, m3, b;
  // each in 1..nv and all distinct.
  int nodes(xotms_edge &e, int count, int line) {
    std::int32_t v[5] = {};
    for (int k = 0; k < count; ++k)
      if (!in->integer(1, m.nv, v[k])) return data_error(line);
    for (int a = 0; a < count; ++a)
      for (int b = a + 1; b < count; ++b)
        if (v[a] == v[b]) return data_error(line);
    // The ends come first and last in the file, so the five numbers 4 9 5 10 6 give a = 4, m2 = 9,
    // m1 = 5, m3 = 10, b = 6. m1 is the middle node for three and five nodes alike; fields without
    // a number are left alone, so callers clear the edge first.
    e.a = v[0], e.b = v[count - 1];
    if (count == 3) e.m1 = v[1];
    if (count == 5) e.m2 = v[1], e.m1 = v[2], e.m3 = v[3];
    return 0;
  }
};

}  // namespace

void xotms_read_data(xow *w) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  const bool files = s.communication == 1;
  xotms_say(w, 29, "<<<<<<<<<< DATA READING >>>>>>>>>>\n");
  // The name is built in both exchanges: later messages quote it.
  const bool fits = xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, "mc");
  if (files && !fits) return void(xotms_fail(w, __LINE__, 3, "      file %s%s not found\n", w->file_dir, s.prefix));
  std::FILE *file = nullptr;
  if (files) {
    xotms_say(w, 49, "   ********** read boundary mesh -- %s **********\n", w->file_name);
    file = std::fopen(w->file_name, "r");
    if (!file) return void(xotms_fail(w, __LINE__, 3, "      file %s not found\n", w->file_name));
  }
  xo_tokens tokens(file, true);
  Reader r{w, m, files ? &tokens : nullptr};
  if (files) {
    char word[8];
    bool too_long = false;
    if (!tokens.word(word, sizeof word, &too_long)) return void(r.data_error(__LINE__));
    // s refers to the same settings, so the check and the node count below already see the name
    // read from the file. In memory exchange the caller must have set it.
    std::memcpy(w->xo2d.element_mc, word, sizeof word);
  }
  if (check_elements(w)) return;
  // Holds nodes per edge only until the summary is printed; further down it becomes segments per
  // edge, one less.
  m.order = edge_nodes(s.element_mc);
  const int nodes = m.order;

  if (files) {
    // The sub-domain count may be negative, and the loops and allocations then treat it as none.
    if (!tokens.integer(0, kMostItems, m.nv) || !tokens.integer(0, kMostItems, m.ne) ||
        !tokens.integer(INT_MIN, kMostItems, m.nsd))
      return void(r.data_error(__LINE__));
    // Counts that the rest of the file cannot hold size no array.
    if (!tokens.plausible(2LL * m.nv + 3LL * m.ne + 2LL * std::max(m.nsd, 0), 2)) return void(r.data_error(__LINE__));
  } else if (m.nv < 0 || m.ne < 0) {
    return void(xotms_fail(w, __LINE__, 4, "      error: %d vertices, %d edges\n", m.nv, m.ne));
  }
  xotms_say(w, 49, "      number of vertices        --> %8d\n", m.nv);
  xotms_say(w, 49, "      number of edges           --> %8d\n", m.ne);
  xotms_say(w, 49, "      number of subdomains      --> %8d\n", m.nsd);
  xotms_say(w, 49, "      number of vertices / edge --> %8d\n", m.order);
  if (m.nv > s.memory)
    return void(xotms_fail(w, __LINE__, 2, "     error insufficient memory (%d required instead of %d)!\n", m.nv,
                           s.memory));
  // Room for every vertex, its bounds and its edges: counted, not trusted.
  if (!m.vx.holds(m.nv + 4LL))
    return void(xotms_fail(w, __LINE__, 2, "     error insufficient memory (%d required instead of %d)!\n", m.nv + 4,
                           m.vx.capacity - 1));
  // With box set, an edge with a middle node can be split in two below, so room for twice the
  // edges is secured before any is stored.
  const long long edges = s.box != 0 ? 2LL * m.ne : m.ne;
  if (files) {
    // Entries are numbered from 1, so the pair of vertex i sits at 2 i - 1 and 2 i, and slot 0
    // makes the extra element.
    if (xotms_allocate(w, m.bound, 2LL * m.nv + 1,
                       "     error --> not enough memory for bounds (bound) (%ld bytes)\n", __LINE__))
      return;
    xotms_say(w, 49, "      %ld bytes allocated for %d bounds (bound)\n",
              static_cast<long>((2LL * m.nv + 1) * sizeof(double)), m.nv);
    if (xotms_allocate(w, m.ee, edges + 1, "     error --> not enough memory for edges (%ld bytes)\n",
                       __LINE__))
      return;
    xotms_say(w, 49,
              s.box != 0 ? "      %ld bytes allocated for %d edges (B)\n"
                         : "      %ld bytes allocated for %d edges (A)\n",
              static_cast<long>((edges + 1) * sizeof(xotms_edge)), static_cast<int>(edges));
    if (m.nsd > 0) {
      if (xotms_allocate(w, m.sd, m.nsd + 1LL,
                         "     error --> not enough memory for sub-domains (%ld bytes)\n", __LINE__))
        return;
      xotms_say(w, 49, "      %ld bytes allocated for %d sub-domains\n",
                static_cast<long>((m.nsd + 1LL) * sizeof(xotms_edge)), m.nsd);
    }
  } else {
    // The caller's arrays must hold what it announced.
    if (!m.bound.holds(2LL * m.nv))
      return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for bounds (bound) (%ld bytes)\n",
                             static_cast<long>((2LL * m.nv + 1) * sizeof(double))));
    if (!m.ee.holds(edges))
      return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for edges (%ld bytes)\n",
                             static_cast<long>((edges + 1) * sizeof(xotms_edge))));
    if (m.nsd > 0 && !m.sd.holds(m.nsd))
      return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for sub-domains (%ld bytes)\n",
                             static_cast<long>((m.nsd + 1LL) * sizeof(xotms_edge))));
  }
  // From here on order is 1, 2 or 4 segments per edge, while the local nodes keeps 2, 3 or 5 for
  // reading.
  m.order = nodes - 1;
  m.nbv = m.nv;
  m.nv_read = m.nv;
  if (files && (!tokens.real(m.umin) || !tokens.real(m.vmin) || !tokens.real(m.umax) || !tokens.real(m.vmax)))
    return void(r.data_error(__LINE__));
  if (!std::isfinite(m.umin) || !std::isfinite(m.vmin) || !std::isfinite(m.umax) || !std::isfinite(m.vmax))
    return void(xotms_fail(w, __LINE__, 4, "      error bounding box: %g %g %g %g\n", m.umin, m.vmin, m.umax, m.vmax));

  double lo_u = 1e300, hi_u = -1e300, lo_v = 1e300, hi_v = -1e300;
  for (int i = 1; i <= m.nv; ++i) {
    xotms_vertex &p = m.vx[i];
    // Starting value of the worst length ratio, which the length report can only lower.
    p.coef = 1.0;
    p.bg_simplex = p.cell_next = p.reader_word = p.new_number = p.edge_next = p.p2_node = 0;
    p.pass = 1;
    if (files) {
      // A default until the metrics file supplies a size; in memory exchange the caller's h is
      // left untouched.
      p.h = 1.0;
      if (!tokens.real(p.u) || !tokens.real(p.v)) return void(r.data_error(__LINE__));
    }
    if (!std::isfinite(p.u) || !std::isfinite(p.v))
      return void(xotms_fail(w, __LINE__, 4, "      error: vertex %d is not a number\n", i));
    // Keeps the coordinates as given, because u and v are about to be replaced by grid values and
    // the metric callbacks further down need the originals.
    m.bound[2 * i - 1] = p.u;
    m.bound[2 * i] = p.v;
    lo_u = std::fmin(lo_u, p.u), hi_u = std::fmax(hi_u, p.u);
    lo_v = std::fmin(lo_v, p.v), hi_v = std::fmax(hi_v, p.v);
  }
  // A vertex outside the stated box would be mapped beyond the range that the grid dimensions are
  // computed for.
  if (m.nv > 0 && (lo_u < m.umin || hi_u > m.umax || lo_v < m.vmin || hi_v > m.vmax))
    return void(xotms_fail(w, __LINE__, 4,
                           "      error bounding box: xmin %g < %g   or   xmax %g > %g   or   ymin %g < %g   or   ymax "
                           "%g > %g\n",
                           lo_u, m.umin, hi_u, m.umax, lo_v, m.vmin, hi_v, m.vmax));
  // One scale for both directions, taken from the longer side, so that the mapping preserves
  // angles and shapes.
  const double range = std::fmax(m.umax - m.umin, m.vmax - m.vmin);
  // A box of no extent, inverted or not a number has no grid.
  if (!(range > 0) || !std::isfinite(range) || m.umax < m.umin || m.vmax < m.vmin)
    return void(xotms_fail(w, __LINE__, 4, "      error bounding box: %g %g %g %g\n", m.umin, m.vmin, m.umax, m.vmax));
  const double N = kGridUnits / range;
  m.scale = N;
  m.scale2 = N * N;
  // The margins are 10000 units on each side: the longer side always gets 33534430 + 20000 =
  // 33554430, whatever its real extent, and the shorter one proportionally less.
  m.box_width = static_cast<std::int32_t>(std::trunc((m.umax - m.umin) * N + 20000.5));
  m.box_height = static_cast<std::int32_t>(std::trunc((m.vmax - m.vmin) * N + 20000.5));
  // The added 1 keeps the far end inside the last cell: box_width divided by cell_du stays below
  // Ng.
  m.cell_du = (m.box_width + 1.0) / s.Ng;
  m.cell_dv = (m.box_height + 1.0) / s.Ng;
  for (int i = 1; i <= m.nv; ++i) {
    xotms_vertex &p = m.vx[i];
    // The half makes the truncation round to nearest: umin lands on 10000, and an offset of 2.7
    // units on trunc(10003.2) = 10003.
    p.u = std::trunc((p.u - m.umin) * N + 10000.5);
    p.v = std::trunc((p.v - m.vmin) * N + 10000.5);
    // Until the metrics are formed, m11 collects the lengths of the edges at a vertex and m12
    // their number. In memory exchange both may hold the caller's metric, so they are not cleared.
    if (files) p.m11 = p.m12 = 0;
  }

  // Boundary edges.
  const int segments = m.order;
  double total = 0;
  auto accumulate = [&](int a, int b) {
    // Taken after the mapping, so the lengths are in grid units; the messages divide by N to get
    // back.
    const double l = std::hypot(m.vx[a].u - m.vx[b].u, m.vx[a].v - m.vx[b].v);
    m.vx[a].m11 += l, m.vx[b].m11 += l;
    m.vx[a].m12 += 1, m.vx[b].m12 += 1;
    total += l;
  };
  // Applies to caller-supplied edges the rules that Reader::nodes applies to file edges: numbers
  // in 1..nv and no vertex twice. Only the nodes that the element type uses are looked at.
  auto check_in_memory = [&](const xotms_edge &e) {
    std::int32_t v[5] = {e.a, e.b, 0, 0, 0};
    int n = 2;
    if (segments >= 2) v[n++] = e.m1;
    if (segments == 4) v[n++] = e.m2, v[n++] = e.m3;
    for (int a = 0; a < n; ++a) {
      if (v[a] < 1 || v[a] > m.nv) return false;
      for (int b = a + 1; b < n; ++b)
        if (v[a] == v[b]) return false;
    }
    return true;
  };
  if (s.box != 1) {
    for (int e = 1; e <= m.ne; ++e) {
      xotms_edge &x = m.ee[e];
      if (files) {
        x = {};
        if (!tokens.integer(INT_MIN, INT_MAX, x.ref) || r.nodes(x, nodes, __LINE__)) return;
      } else if (!check_in_memory(x)) {
        return void(xotms_fail(w, __LINE__, 4, "      error: boundary edge %d names vertex %d %d\n", e, x.a, x.b));
      }
      // -1 marks a vertex as a node inside an edge. It must follow the range check, since the node
      // number is used as an index.
      if (segments >= 2) m.vx[x.m1].p2_node = -1;
      if (segments == 4) m.vx[x.m2].p2_node = m.vx[x.m3].p2_node = -1;
      if (files) accumulate(x.a, x.b);
    }
  } else if (files) {
    int count = 0;
    for (int e = 1; e <= m.ne; ++e) {
      xotms_edge x{};
      if (!tokens.integer(INT_MIN, INT_MAX, x.ref) || r.nodes(x, nodes, __LINE__)) return;
      if (segments == 1) {
        m.ee[++count] = {x.a, x.b, 0, 0, 0, x.ref};
        accumulate(x.a, x.b);
      } else {
        // The middle node becomes a true vertex and the quarter nodes serve the halves: 4 9 5 10 6
        // turns into 4-5 with node 9 and 5-6 with node 10, both with the old reference. Only the
        // quarter nodes are then marked -1.
        m.ee[++count] = {x.a, x.m1, segments == 4 ? x.m2 : 0, 0, 0, x.ref};
        m.ee[++count] = {x.m1, x.b, segments == 4 ? x.m3 : 0, 0, 0, x.ref};
        if (segments == 4) m.vx[x.m2].p2_node = m.vx[x.m3].p2_node = -1;
        accumulate(x.a, x.m1);
        accumulate(x.m1, x.b);
      }
    }
    // Updated after the loop, whose bound is still the number of edges in the file.
    m.ne = count;
  } else {
    // In place from the last edge; the room for the doubled list was checked.
    for (int e = m.ne; e >= 1; --e) {
      const xotms_edge x = m.ee[e];
      if (!check_in_memory(x))
        return void(xotms_fail(w, __LINE__, 4, "      error: boundary edge %d names vertex %d %d\n", e, x.a, x.b));
      if (segments == 1) {
        m.ee[e] = x;
        continue;
      }
      m.ee[2 * e - 1] = {x.a, x.m1, segments == 4 ? x.m2 : 0, 0, 0, x.ref};
      m.ee[2 * e] = {x.m1, x.b, segments == 4 ? x.m3 : 0, 0, 0, x.ref};
      if (segments == 4) m.vx[x.m2].p2_node = m.vx[x.m3].p2_node = -1;
    }
    // With a single segment nothing was split, so the count stays.
    if (segments > 1) m.ne *= 2;
  }

  // Metrics from the data at hand.
  if (files) {
    xotms_say(w, 49, "      L --> %f\n", total / N);
    double rmin = 1e30, rmax = 0;
    for (int i = 1; i <= m.nv; ++i) {
      xotms_vertex &p = m.vx[i];
      if (p.m12 > 0.5) {
        // The mean length of the edges meeting at the vertex becomes its size: lengths 100 and 300
        // give 200, hence a metric of 1 / 40000 = 2.5e-5.
        const double rr = p.m11 / p.m12;
        p.m11 = p.m22 = p.mdet = 1 / (rr * rr);
        rmin = std::fmin(rmin, rr), rmax = std::fmax(rmax, rr);
      }
    }
    xotms_say(w, 49, "      rmin --> %f\n", rmin / N);
    xotms_say(w, 49, "      rmax --> %f\n", rmax / N);
    for (int i = 1; i <= m.nv; ++i) {
      xotms_vertex &p = m.vx[i];
      // Vertices on no counted edge, such as mid nodes, take the smallest size found, which is
      // known only after the first pass. m12 still holds the edge count here and is cleared to a
      // real metric term afterwards.
      if (p.m12 < 0.5) p.m11 = p.m22 = p.mdet = 1 / (rmin * rmin);
      p.m12 = 0;
    }
  } else if (s.metric_flag == 0) {
    for (int i = 1; i <= m.nv; ++i) {
      if (!(m.vx[i].h > 0) || !std::isfinite(m.vx[i].h))
        return void(xotms_fail(w, __LINE__, 4, "      error: size %g at vertex %d\n", m.vx[i].h, i));
      isotropic(m.vx[i], N, m.vx[i].h);
    }
  }
  // Nodes inside an edge get a metric interpolated halfway between its ends, replacing the value
  // set above.
  if (s.box == 0 && m.order >= 2) {
    for (int e = 1; e <= m.ne; ++e) {
      xotms_edge &x = m.ee[e];
      xotms_edge_point mid{0, m.vx[x.m1].m11, m.vx[x.m1].m12, m.vx[x.m1].m22, 0};
      xotms_interpolate_edge_metric(w, &m.vx[x.a], &m.vx[x.b], &mid, 0.5);
      m.vx[x.m1].m11 = mid.m11, m.vx[x.m1].m12 = mid.m12, m.vx[x.m1].m22 = mid.m22;
    }
    // A second loop, because the quarter nodes lie between an end and the middle node and so need
    // the middle metric to be final.
    if (m.order == 4)
      for (int e = 1; e <= m.ne; ++e) {
        xotms_edge &x = m.ee[e];
        for (auto [q, from, to] : {std::tuple{x.m2, x.a, x.m1}, std::tuple{x.m3, x.m1, x.b}}) {
          xotms_edge_point quarter{0, m.vx[q].m11, m.vx[q].m12, m.vx[q].m22, 0};
          xotms_interpolate_edge_metric(w, &m.vx[from], &m.vx[to], &quarter, 0.5);
          m.vx[q].m11 = quarter.m11, m.vx[q].m12 = quarter.m12, m.vx[q].m22 = quarter.m22;
        }
      }
  }
  if (files) {
    for (int k = 1; k <= m.nsd; ++k) {
      xotms_edge &x = m.sd[k];
      x = {};
      if (r.nodes(x, nodes, __LINE__)) return;
      // Once edges are split, a and b no longer bound one edge, so the sub-domain is tied to the
      // first half, a to m1.
      if (s.box != 0 && nodes > 2) x.b = x.m1;
    }
    tokens.close();
  } else if (m.nsd > 0) {
    for (int k = 1; k <= m.nsd; ++k)
      if (m.sd[k].a < 1 || m.sd[k].a > m.nv || m.sd[k].b < 1 || m.sd[k].b > m.nv)
        return void(xotms_fail(w, __LINE__, 4, "      error: sub-domain %d names vertex %d %d\n", k, m.sd[k].a,
                               m.sd[k].b));
  }

  // Boundary metric data.
  std::int32_t count = 0, kind = 0;
  std::FILE *hf = nullptr;
  if (files) {
    if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, "hc"))
      return void(xotms_fail(w, __LINE__, 3, "      file %s%s not found\n", w->file_dir, s.prefix));
    xotms_say(w, 49, "   ********** read boundary metrics -- %s **********\n", w->file_name);
    hf = std::fopen(w->file_name, "r");
    // A missing metrics file is not a failure. The run goes on isotropically, and this return also
    // bypasses the background reading at the end.
    if (!hf) {
      xo_send(w, "      file %s not found\n", w->file_name);
      m.aniso = 0;
      return;  // the metrics from the edge lengths stay
    }
  }
  xo_tokens hc(hf, true);
  if (files) {
    if (!hc.integer(INT_MIN, INT_MAX, count)) return void(r.data_error(__LINE__));
  } else {
    count = m.mem_nsizes;
  }
  // Too few sizes would leave vertices without one, so that fails; surplus entries are never read
  // and only bring a warning.
  if (count < m.nv) return void(xotms_fail(w, __LINE__, 4, "      file %s --> %d < %d !!\n", w->file_name, count, m.nv));
  if (count > m.nv) xo_send(w, "      warning file %s --> %d > %d !\n", w->file_name, count, m.nv);
  if (files) {
    if (!hc.integer(INT_MIN, INT_MAX, kind)) return void(r.data_error(__LINE__));
  } else {
    kind = m.mem_sizekind;
  }
  // Plain sizes count as anisotropic when metric_flag is 1, because the conversion to the
  // parameter plane can turn a single size into a full metric.
  m.aniso = kind >= 2 || (kind == 1 && s.metric_flag == 1) ? 1 : 0;
  xotms_say(w, 49, m.aniso ? "      anisotropic specifications\n" : "      isotropic specifications\n");
  for (int i = 1; i <= m.nv; ++i) {
    xotms_vertex &p = m.vx[i];
    const double uv[2] = {m.bound[2 * i - 1], m.bound[2 * i]};
    double value[6] = {};
    if (m.aniso) {
      if (files) {
        // Six values per vertex for metric_flag 2, one for 1 and otherwise the three metric terms,
        // which never exceeds the array above.
        const int n = s.metric_flag == 2 ? 6 : s.metric_flag == 1 ? 1 : 3;
        for (int k = 0; k < n; ++k)
          if (!hc.real(value[k])) return void(r.data_error(__LINE__));
        double out[3] = {value[0], value[1], value[2]};
        if (s.metric_flag == 1) {
          if (!(value[0] > 0)) return void(r.data_error(__LINE__));
          p.h = value[0];
          if (w->up.iso_metric_in_uv) w->up.iso_metric_in_uv(w, s.is, i, uv, p.h, out);
        } else if (s.metric_flag == 2) {
          // The six values cannot be used without this conversion, so a missing callback is an
          // error.
          if (!w->up.aniso_metric_in_uv) return void(r.data_error(__LINE__));
          w->up.aniso_metric_in_uv(w, s.is, i, uv, value, out);
        }
        p.m11 = out[0], p.m12 = out[1], p.m22 = out[2];
      }
      // Lengths grow by N on the grid, so metric terms shrink by its square: with N = 1000 a term
      // of 4, size 0.5, becomes 4e-6, size 500. This applies to the caller's metrics in memory
      // exchange too.
      p.m11 /= m.scale2, p.m12 /= m.scale2, p.m22 /= m.scale2;
      // One test covers all three terms, since an infinite or NaN term makes the sum non-finite as
      // well.
      if (!std::isfinite(p.m11 + p.m12 + p.m22)) return void(r.data_error(__LINE__));
      // Must come after the scaling, because mdet has to match the terms in grid units.
      set_mdet(p);
    } else if (files) {
      // The negated comparison refuses zero and negative sizes and also NaN, before the size is
      // used as a divisor.
      if (!hc.real(value[0]) || !(value[0] > 0)) return void(r.data_error(__LINE__));
      p.h = value[0];
      isotropic(p, N, p.h);
    }
  }
  hc.close();
  // Comes last, when the boundary, the grid scale and the metrics are all in place.
  xotms_read_background(w);
}
