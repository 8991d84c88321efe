// The boundary of a patch handed to the 2D patch meshers, through text
// files (communication 1) or the msh arrays (2), and the sizes read back.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel_exchange.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

// Turns a patch's curves, inner points and element type into numbered vertices and edges for a 2D
// mesher, and copies sizes and quads back into the patch. count_dc must run before put_dc: it
// leaves the totals in ms2d and the pinched curve in pinch_curve, and put_dc announces those
// totals before it writes the data. Vertex numbers follow one fixed order: curve ends by ref2d,
// inner curve points after nvertices, inner patch points after nbpoints, then two pinch points.
// put_dc and get_hsiso return nothing, so their failures show only in the error record.
const double *curve_uv(const xos_curve &c, int k) { return c.uv + 2 * (k - 1); }

}  // namespace

// Point intervals of a curve spanned by one exchanged edge: the mixed
// elements carry an extra node in the middle of every edge.
int put_dc_subedges(xow *w) {
  const char *element = w->xo2d.element;
  // Three nodes per edge make 2 intervals, doubled to 4 for q2.1; two nodes make 1, doubled to 2
  // for q1.1.
  const int nsa = edge_node_count(w, element) - 1;
  return std::strcmp(element, "q1.1") == 0 || std::strcmp(element, "q2.1") == 0 ? 2 * nsa : nsa;
}

void pxr_find_pinched_curve(xow *w, int is, int *ic) {
  *ic = 0;
  const xos_glo_block &g = w->xos_glo;
  if (std::strcmp(w->xos.element, "p1") != 0 || !g.TC2D || g.TC2D[is].nc < 3) return;
  const xos_patch &r = g.TC2D[is];
  // Starting at 2 and stopping before nc guarantees that the curve has neighbours i - 1 and i + 1.
  // Only the first such curve with sens 0 is examined; if it fails a later test, ic stays 0.
  int i = 2;
  while (i < r.nc && r.TC[i].sens != 0) ++i;
  if (i >= r.nc) return;
  const xos_curve &A = r.TC[i - 1], &C = r.TC[i], &B = r.TC[i + 1];
  // A must run from p to c, the candidate from c to c, and B from c back to p, so both neighbours
  // touch the pole c and meet again at p.
  const int p = A.iglope[0], c = A.iglope[1];
  if (B.iglope[1] != p || C.iglope[0] != c || C.iglope[1] != c || B.iglope[0] != c || p == c) return;
  // carte is indexed from 1, so these are the sizes at the points next to the pole on either side.
  // They must be equal, which lets the final test use A's size alone.
  if (!A.carte || !B.carte || !A.uv || !B.uv || A.n < 2 || B.n < 2 || A.carte[A.n - 1] != B.carte[2]) return;
  if (!g.eval.face_point) return;
  const double *a = curve_uv(A, A.n - 1), *b = curve_uv(B, 2);
  const int face = g.renums && is <= g.nrenums ? g.renums[is] : is;
  double previous[3], length = 0;
  // The gap is measured in 3D along the straight (u, v) segment, as the sum of 12 chords; k = 0
  // only sets the starting point. A size of 1 over a gap of 2.4 counts as pinched, since 1 > 0.8,
  // but over a gap of 3 it does not.
  for (int k = 0; k <= 12; ++k) {
    const double uv[2] = {a[0] + k * (b[0] - a[0]) / 12, a[1] + k * (b[1] - a[1]) / 12};
    double xyz[3];
    g.eval.face_point(w, face, uv, xyz);
    if (k > 0) length += qv::dist3(previous, xyz);
    for (int d = 0; d < 3; ++d) previous[d] = xyz[d];
  }
  if (A.carte[A.n - 1] > length / 3) *ic = i;
}

int count_dc(xow *w, int is, int *remainder) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &r = g.TC2D[is];
  const int nb = r.nbpoints, nk = r.nvertices, ni = g.TSMO[is].np;
  int nc = r.nc;
  const int nsa = put_dc_subedges(w);
  r.pinch_curve = 0;
  if (w->xos.pinch) pxr_find_pinched_curve(w, is, &r.pinch_curve);
  const int pinch = r.pinch_curve != 0;
  // A curve of n points has n - 1 intervals and n - 2 inner points, so the intervals add up to nb
  // - nk + nc. Four curves of 5 points in a closed loop give nk = 4, nb = 16 and 16 intervals, or
  // 8 edges when nsa is 2.
  const int intervals = nb + nc - nk;
  r.ms2d.jmax_P = nb + ni + 2 * pinch;
  // The three edges that close a pinch are in this total but not in the returned count.
  r.ms2d.jmax_E = intervals / nsa + 3 * pinch;
  if (remainder) *remainder = intervals % nsa;
  return intervals / nsa;
}

int max_dc_edges(xow *w) {
  const xos_glo_block &g = w->xos_glo;
  const int step = edge_node_count(w, w->xo2d.element) - 1;
  int largest = 0;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &r = g.TC2D[is];
    int edges = 0;
    for (int ic = 1; ic <= r.nc; ++ic) {
      const int n = r.TC[ic].n;
      // The step < 1 test comes first so that the remainder never divides by zero. With step 2, a
      // curve of 9 points gives 4 edges, while one of 8 points leaves an interval over and ends
      // the whole count.
      if (step < 1 || (n - 1) % step != 0) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 4, "wrong number of points is %d ic %d np %d nsa %d\n", is, ic, n,
                       step);
        return 0;
      }
      edges += (n - 1) / step;
    }
    if (edges > largest) largest = edges;
  }
  return largest;
}

void put_dc(xow *w, std::FILE *file, int is) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &r = g.TC2D[is];
  const xos_patch &in = g.TSMO[is];
  const bool to_file = w->xo2d.communication == 1;
  xoqms_msh &m = w->msh;
  const int nsa = put_dc_subedges(w);
  const int nb = r.nbpoints, nk = r.nvertices, ni = in.np, pinch = r.pinch_curve;
  // pxr_patch_mesh_result later empties ms2d to receive the mesh, so the boundary totals are
  // copied out of it here.
  r.saved_np = r.ms2d.jmax_P;
  r.saved_ne = r.ms2d.jmax_E;
  const int sign = r.side != 0 ? 1 : -1;
  const int n = nb + ni + (pinch ? 2 : 0);

  if (to_file) {
    std::fprintf(file, "%s\n%d %d %d\n", w->xo2d.element, r.ms2d.jmax_P, r.ms2d.jmax_E, sign);
    std::fprintf(file, "%1.17e %1.17e\n%1.17e %1.17e\n", in.umin, in.vmin, in.umax, in.vmax);
  } else {
    m.nv = r.ms2d.jmax_P;
    m.ne = r.ms2d.jmax_E;
    m.nsd = sign;
    m.umin = in.umin, m.vmin = in.vmin, m.umax = in.umax, m.vmax = in.vmax;
    std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "%s", w->xo2d.element);
  }
  // The file channel gathers the vertices in the (u, v) stack, the memory channel in vx.
  double *gathered = to_file ? g.stack_uv : nullptr;
  const bool room = to_file ? gathered && n <= g.jmax_stack : m.vx.holds(n);
  if (n > w->xos.memory || !room) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow (too many points) %d\n", w->xos.memory);
    return;
  }
  auto vertex = [&](int k, const double *uv) {
    if (k < 1 || k > n) return;
    if (to_file) {
      gathered[2 * k - 2] = uv[0];
      gathered[2 * k - 1] = uv[1];
    } else {
      m.vx[k].u = uv[0];
      m.vx[k].v = uv[1];
    }
  };
  // Vertices: the ends under their 2D numbers, the inner points in curve order.
  int counter = nk;
  // The edge loop restarts its counter at nk and relies on the numbers given here, so both must
  // walk the curves and their inner points in the same order. An end shared by two curves is
  // simply written again to the same slot.
  for (int ic = 1; ic <= r.nc; ++ic) {
    const xos_curve &c = r.TC[ic];
    if (c.n < 1 || !c.uv) continue;
    vertex(c.ref2d[0], curve_uv(c, 1));
    vertex(c.ref2d[1], curve_uv(c, c.n));
    for (int k = 2; k < c.n; ++k) vertex(++counter, curve_uv(c, k));
  }
  for (int j = 1; j <= ni && in.internes_uv; ++j) vertex(nb + j, in.internes_uv + 2 * (j - 1));
  if (pinch) {
    const xos_curve &A = r.TC[pinch - 1], &B = r.TC[pinch + 1];
    const double *a = curve_uv(A, A.n - 1), *b = curve_uv(B, 2);
    for (int s = 1; s <= 2; ++s) {
      // The two extra points divide the gap into thirds in (u, v) and are numbered after the last
      // inner point of the patch.
      const double uv[2] = {a[0] + s * (b[0] - a[0]) / 3, a[1] + s * (b[1] - a[1]) / 3};
      vertex(nb + ni + s, uv);
    }
  }
  if (to_file) {
    std::fprintf(file, "\n");
    for (int k = 1; k <= n; ++k) std::fprintf(file, "%1.17e %1.17e\n", gathered[2 * k - 2], gathered[2 * k - 1]);
    std::fprintf(file, "\n");
  }

  // Edges: nsa intervals each, reversed for a negative side.
  int nodes[5];
  auto edge_nodes = [&](const xos_curve &c, int e, int count, int *next) {
    // next holds the last number given, which is also the end node of the preceding edge. With 5
    // points, ref2d {1, 2}, nsa = 2 and next = 4, the edges are 1 5 6 and 6 7 2, and next ends at
    // 7. On a negative side they become 6 5 1 and 2 7 6.
    nodes[0] = e == 0 ? c.ref2d[0] : *next;
    for (int k = 1; k < nsa; ++k) nodes[k] = ++*next;
    nodes[nsa] = e == count - 1 ? c.ref2d[1] : ++*next;
    if (r.side < 0)
      for (int a = 0, b = nsa; a < b; ++a, --b) std::swap(nodes[a], nodes[b]);
  };
  auto store = [&](xotms_edge &rec, int ref) -> bool {
    rec = xotms_edge{};
    rec.ref = ref;
    rec.a = nodes[0];
    rec.b = nodes[nsa];
    if (nsa == 2) rec.m1 = nodes[1];
    // m1 is the middle node, m2 and m3 the ones next to a and b: nodes 1 5 6 7 2 give m1 = 6, m2 =
    // 5 and m3 = 7.
    if (nsa == 4) rec.m1 = nodes[2], rec.m2 = nodes[1], rec.m3 = nodes[3];
    return nsa == 1 || nsa == 2 || nsa == 4;
  };
  counter = nk;
  int stored = 0, last_of_previous = 0;
  for (int ic = 1; ic <= r.nc; ++ic) {
    const xos_curve &c = r.TC[ic];
    if ((c.n - 1) % nsa != 0) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "put_dc: wrong number of points ic %d n %d nsa %d\n", ic, c.n, nsa);
      return;
    }
    const int count = (c.n - 1) / nsa;
    for (int e = 0; e < count; ++e) {
      edge_nodes(c, e, count, &counter);
      if (to_file) {
        std::fprintf(file, "%d", c.typc);
        for (int k = 0; k <= nsa; ++k) std::fprintf(file, " %d", nodes[k]);
        std::fprintf(file, "\n");
      } else {
        if (!m.ee.holds(stored + 1)) {
          xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow (too many points) %d\n", w->xos.memory);
          return;
        }
        if (!store(m.ee[++stored], c.typc)) {
          xo_raise_error(w, kOndrelUnit, __LINE__, 4, "put_dc: wrong number of subedges %d %d %d\n", ic, c.n, nsa);
          return;
        }
      }
    }
    // For a curve with inner points, the counter is now the number of the last of them, the point
    // next to the pole, where the closing edges begin.
    if (pinch && ic == pinch - 1) last_of_previous = counter;
  }
  if (pinch) {
    const int p1 = nb + ni + 1, p2 = nb + ni + 2;
    const int closure[3][2] = {{last_of_previous, p1}, {p1, p2}, {p2, last_of_previous + 1}};
    for (const auto &e : closure) {
      if (to_file) {
        std::fprintf(file, "%d %d %d\n", 2, e[0], e[1]);
      } else if (m.ee.holds(stored + 1)) {
        xotms_edge &rec = m.ee[++stored];
        rec = xotms_edge{};
        rec.a = e[0], rec.b = e[1], rec.ref = 2;
      }
    }
  }
  if (to_file) std::fprintf(file, "\n");

  // The domain side: the first edge of curve |side|.
  if (r.side == 0) return;
  const int s = std::abs(r.side);
  if (s > r.nc) return;
  const xos_curve &c = r.TC[s];
  int next = nk;
  // The counter is rebuilt by skipping the inner points of the earlier curves, so the edge gets
  // the same nodes as in the list above. With nk = 4 and curves of 5 points, side 3 starts from 4
  // + 3 + 3 = 10.
  for (int ic = 1; ic < s; ++ic) next += std::max(r.TC[ic].n - 2, 0);
  edge_nodes(c, 0, (c.n - 1) / nsa, &next);
  if (to_file) {
    for (int k = 0; k <= nsa; ++k) std::fprintf(file, " %d", nodes[k]);
    std::fprintf(file, "\n");
  } else if (m.sd.holds(1)) {
    store(m.sd[1], c.typc);
  }
}

void get_hsiso(xow *w, int is) {
  xos_patch &p = w->xos_glo.TC2D[is];
  // The old sizes are released and the record is reset before anything can fail, so an early
  // return leaves an empty field and no stale pointer.
  quorvane_free(p.hsiso.carte);
  p.hsiso.carte = nullptr;
  p.hsiso.count = 0;
  p.hsiso.kind = 1;
  if (w->xo2d.communication == 1) {
    if (w->xo2d.verb > 29) xo_send(w, "open %s (mode %s)\n", w->file_name, "r");
    std::FILE *f = std::fopen(w->file_name, "r");
    if (!f) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "r");
      return;
    }
    xo_size_record record{};
    read_h(w, f, &record);
    std::fclose(f);
    // The patch now owns this array; the next call for the same patch frees it.
    p.hsiso.carte = record.carte;
    p.hsiso.count = record.n;
    return;
  }
  const int a = w->msh.nv > 3 ? w->msh.nv - 4 : 0;  // the last four vertices are the box corners
  // Sizes are indexed from 1, hence the extra slot. A mesh of 20 vertices keeps 16 sizes, one of
  // four or fewer keeps none.
  p.hsiso.carte = xo_alloc<double>(w, kOndrelUnit, a + 1LL, "hsiso->carte");
  if (!p.hsiso.carte) return;
  for (int i = 1; i <= a && w->msh.vx.holds(i); ++i) p.hsiso.carte[i] = w->msh.vx[i].h;
  p.hsiso.count = a;
}

xo_ms *pxr_patch_mesh_result(xow *w, int is, const char *element) {
  xo_ms &ms = w->xos_glo.TC2D[is].ms2d;
  if (w->xo2d.communication == 1) {
    read_ms(w, &ms);
    // Null is not a failure here: ms2d is already filled, and the caller has nothing left to copy.
    return nullptr;
  }
  free_ms(&ms);
  init_ms(&ms);
  ms.dimension = 2;
  std::snprintf(ms.element, sizeof ms.element, "%s", element);
  return &ms;
}

bool pxr_patch_mesh_arrays(xow *w, xo_ms &ms, int nodes, int np, int ne) {
  // P and F are filled from index 0 and FRef from 1, which explains its extra slot. The products
  // are formed in long long so that large counts do not overflow int.
  if (!(ms.P = xo_alloc<double>(w, kOndrelUnit, 2LL * np, "ms2d->P"))) return false;
  if (!(ms.F = xo_alloc<std::int32_t>(w, kOndrelUnit, static_cast<long long>(nodes) * ne, "ms2d->F"))) return false;
  if (!(ms.FRef = xo_alloc<std::int32_t>(w, kOndrelUnit, ne + 1LL, "ms2d->FRef"))) return false;
  // The counts are set last, so they never announce arrays that could not be allocated.
  ms.jmax_P = np;
  ms.jmax_F = ne;
  return true;
}

void get_ms2d_from_xoqms(xow *w, int is) {
  const char *element = w->xo2d.element;
  xo_ms *result = pxr_patch_mesh_result(w, is, element);
  if (!result) return;
  xo_ms &ms = *result;
  const xoqms_msh &m = w->msh;
  const int e = element_node_count(w, element);
  const bool linear = std::strcmp(element, "q1.0") == 0 || std::strcmp(element, "q1.1") == 0;
  if (element[0] != 'q' || e != (linear ? 4 : 8)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "get_ms2d_from_xoqms: element %s nodes_per_element %d\n", element, e);
    return;
  }
  // The fourth character selects both the list and its count: '0', as in q1.0, takes cx and ncx,
  // anything else cbx and ncbx.
  const bool pure = element[3] == '0';
  const xoqms_array<xoqms_complix> &list = pure ? m.cx : m.cbx;
  const int ne = pure ? m.ncx : m.ncbx, np = m.nv;
  ms.nsubdomains = m.nsd;
  if (!pxr_patch_mesh_arrays(w, ms, e, np, ne)) return;
  for (int i = 1; i <= np && m.qvx.holds(i); ++i) ms.P[2 * i - 2] = m.qvx[i].u, ms.P[2 * i - 1] = m.qvx[i].v;
  for (int k = 1; k <= ne && list.holds(k); ++k) {
    const xoqms_complix &c = list[k];
    std::int32_t *f = ms.F + e * (k - 1);
    const bool triangle = c.corner_count == 3;
    for (int j = 0; j < 3; ++j) f[j] = c.vertex[j];
    // A triangle is stored as a quad whose third corner is repeated. With corners 7 8 9 and sides
    // 20 21 22, an eight-node element becomes 7 8 9 9 20 21 0 22.
    f[3] = triangle ? c.vertex[2] : c.vertex[3];
    if (e == 8) {
      // Mid-edge nodes; a triangle's collapsed edge (the third) has none.
      const std::int32_t tri[4] = {c.side[0], c.side[1], 0, c.side[2]};
      for (int j = 0; j < 4; ++j) f[4 + j] = triangle ? tri[j] : c.side[j];
    }
    ms.FRef[k] = c.reference;
  }
}
