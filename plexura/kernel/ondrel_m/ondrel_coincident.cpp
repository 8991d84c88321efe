// Coincident edges of neighbouring patch meshes: two patches meshed apart
// can both hold an inner edge joining the same two boundary points, which
// folds the surface there. Such edges, with the edges around them, are
// split at their middles: the shared curves cut at the new points and the
// patch meshes re-triangulated.

#include <algorithm>
#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

namespace {

// Fills the coordinates of a rebuilt patch's vertices until they are set. pxr_new_midpoint
// compares against this exact value to tell whether a midpoint is still to be computed.
constexpr double kNotComputed = 1e38;

bool failed(const xow *w) { return w->error.status != 0; }

// Edges keyed by their smaller vertex: head[lo] starts a chain of entries
// (next, hi, value) from 1; new entries go to the head of their chain.
struct edge_table {
  std::int32_t *head = nullptr;
  std::int32_t *list = nullptr;
  // Keys run from 0 to nhead, hence nhead + 1 heads. Entry 0 ends a chain, so stored entries count
  // from 1 and `list` has room for capacity + 1 triples.
  int nhead = 0, capacity = 0, count = 0;

  bool alloc(xow *w, int heads, int entries, const char *head_name, const char *list_name) {
    nhead = heads;
    capacity = entries;
    head = ondrel_alloc<std::int32_t>(w, heads + 1LL, head_name);
    list = head ? ondrel_alloc<std::int32_t>(w, 3LL * entries + 3, list_name) : nullptr;
    return list != nullptr;
  }
  void release() {
    ondrel_release(head);
    ondrel_release(list);
  }
  void clear() {
    // Resetting the heads is enough: old entries become unreachable and their storage is
    // overwritten as `count` grows again.
    if (head) std::fill(head, head + nhead + 1, 0);
    count = 0;
  }
  // The entry of (a, b), 0 when absent.
  int find(int a, int b) const {
    const int lo = std::min(a, b), hi = std::max(a, b);
    // A key out of range counts as absent here, while insert raises an error for it.
    if (lo < 0 || lo > nhead) return 0;
    for (int e = head[lo]; e; e = list[3 * e])
      if (list[3 * e + 1] == hi) return e;
    return 0;
  }
  int value(int a, int b) const {
    const int e = find(a, b);
    return e ? list[3 * e + 2] : 0;
  }
  // Inserts (a, b) with `v`; 0 with status 2 when full or out of range.
  int insert(xow *w, int a, int b, int v) {
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (lo < 0 || lo > nhead || count >= capacity) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d\n", capacity);
      return 0;
    }
    // In an empty table, inserting (7, 3) with value 1 makes entry 1: list[3] = 0, list[4] = 7,
    // list[5] = 1 and head[3] = 1. Inserting (3, 9) next makes entry 2, whose next is 1, and
    // head[3] becomes 2. Duplicates are not looked for, so callers test with find first or know
    // their keys to be distinct.
    const int e = ++count;
    list[3 * e] = head[lo], list[3 * e + 1] = hi, list[3 * e + 2] = v;
    head[lo] = e;
    return e;
  }
  // Adds `v` to the value of (a, b), inserting it with `fresh` when absent.
  bool bump(xow *w, int a, int b, int fresh) {
    // An entry already there rises by one whatever `fresh` is; `fresh` is just the starting value.
    if (const int e = find(a, b)) {
      ++list[3 * e + 2];
      return true;
    }
    return insert(w, a, b, fresh) != 0;
  }
};

struct repair_tables {
  // Sized once per pass for the largest patch; f and l are cleared and refilled for one patch
  // after another, while g spans the patches.
  edge_table f, g, l;  // a patch's boundary-vertex edges, global edges, cut local edges
  std::int32_t *flag = nullptr;  // tflag1: patch to examine in the next pass
};

// The last four vertices of a patch mesh are box corners, so a mesh with no more than four holds
// no vertices of its own.
bool meshed(const xos_patch &r) { return r.status == 0 && r.ms2d.F && r.ms2d.FRef && r.iglops && r.ms2d.jmax_P > 4; }
// Triangles whose reference lies outside 1..nsubdomains stay in the arrays but take no part in the
// edge counts or cuts.
bool valid(const xo_ms &m, int t) { return m.FRef[t] >= 1 && m.FRef[t] <= m.nsubdomains; }
const std::int32_t *triangle(const xo_ms &m, int t) { return m.F + 3 * (t - 1); }
// Boundary vertices are numbered first in a patch, 1 to nbpoints, so a comparison is enough to
// recognise them.
bool any_boundary(const xos_patch &r, const std::int32_t *v) {
  return v[0] <= r.nbpoints || v[1] <= r.nbpoints || v[2] <= r.nbpoints;
}

// headf/listf of patch is: the edges joining two boundary vertices, valued
// with their number of valid triangles.
void pxr_patch_boundary_edge_table(xow *w, edge_table &f, int is) {
  const xos_patch &r = w->xos_glo.TC2D[is];
  f.clear();
  const xo_ms &m = r.ms2d;
  for (int t = 1; t <= m.jmax_F; ++t) {
    const std::int32_t *v = triangle(m, t);
    if (!valid(m, t) || !any_boundary(r, v)) continue;
    for (int k = 0; k < 3; ++k) {
      const int a = v[k], b = v[(k + 1) % 3];
      // Value 1 thus means a side of the patch and 2 an inner edge that happens to join two
      // boundary vertices. On overflow the function returns with the status set, which callers
      // must test before using the table.
      if (a <= r.nbpoints && b <= r.nbpoints && !f.bump(w, a, b, 1)) return;
    }
  }
}

// The global edges of the patches to examine with a boundary end, valued by
// their uses outside the patch boundaries (a collapsed edge 3 at once);
// the count of entries.
int pxr_coincident_edge_table(xow *w, repair_tables &T) {
  xos_glo_block &g = w->xos_glo;
  T.g.clear();
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &r = g.TC2D[is];
    if (!T.flag[is] || !meshed(r)) continue;
    pxr_patch_boundary_edge_table(w, T.f, is);
    if (failed(w)) return 0;
    const xo_ms &m = r.ms2d;
    for (int t = 1; t <= m.jmax_F; ++t) {
      const std::int32_t *v = triangle(m, t);
      if (!valid(m, t) || !any_boundary(r, v)) continue;
      int flag[3] = {};
      bool skip = false;
      for (int k = 0; k < 3; ++k) {
        const int a = v[k], b = v[(k + 1) % 3];
        // An edge with an inner end has no entry in f; its flag stays 0 and it is counted below as
        // an inner edge.
        if (a > r.nbpoints || b > r.nbpoints) continue;
        const int e = T.f.find(a, b);
        if (!e) {
          xo_raise_error(w, kOndrelUnit, __LINE__, 4, "edge not found\n");
          return 0;
        }
        flag[k] = T.f.list[3 * e + 2] == 1;
        // A patch side whose ends are one global point makes the triangle's other two sides the
        // same global edge. Counting them would add two uses from a single triangle, so the
        // triangle is passed over.
        if (flag[k] && r.iglops[a] == r.iglops[b]) skip = true;
      }
      if (skip) continue;
      for (int k = 0; k < 3; ++k) {
        const int a = v[k], b = v[(k + 1) % 3];
        if (flag[k] || (a > r.nbpoints && b > r.nbpoints)) continue;
        const int A = r.iglops[a], B = r.iglops[b];
        // An ordinary inner edge is met from its two triangles and ends at 2. If a second patch
        // holds an inner edge between the same global points, the count goes on to 4, so 3 or more
        // means coincident. A collapsed edge starts at 3 and qualifies at its first use.
        if (!T.g.bump(w, A, B, A == B ? 3 : 1)) return 0;
      }
    }
  }
  return T.g.count;
}

void global_edges(const xos_patch &r, const std::int32_t *v, int out[3][2]) {
  for (int k = 0; k < 3; ++k) out[k][0] = r.iglops[v[k]], out[k][1] = r.iglops[v[(k + 1) % 3]];
}

// The coincident edges valued 1 and the edges of every triangle around
// them valued 2, closed so that no triangle has exactly two marked edges.
void pxr_mark_coincident_region(xow *w, repair_tables &T) {
  xos_glo_block &g = w->xos_glo;
  g.nPilAretes = 0;
  for (int lo = 0; lo <= T.g.nhead; ++lo)
    for (int e = T.g.head[lo]; e; e = T.g.list[3 * e]) {
      // The edges are copied to PilAretes before the table is cleared and reused for the marks.
      // The curve slot is 0 since no curve is involved yet.
      if (T.g.list[3 * e + 2] < 3) continue;
      if (g.nPilAretes >= g.jmax_stack) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d\n", g.jmax_stack);
        return;
      }
      std::int32_t *p = g.PilAretes + 3 * g.nPilAretes++;
      p[0] = 0, p[1] = lo, p[2] = T.g.list[3 * e + 1];
    }
  T.g.clear();
  for (int k = 0; k < g.nPilAretes; ++k)
    if (!T.g.insert(w, g.PilAretes[3 * k + 1], g.PilAretes[3 * k + 2], 1)) return;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &r = g.TC2D[is];
    if (!T.flag[is]) continue;
    // The flag is raised again below if a triangle of this patch touches a coincident edge, which
    // limits the next pass's examination to those patches.
    T.flag[is] = 0;
    if (!meshed(r)) continue;
    const xo_ms &m = r.ms2d;
    for (int t = 1; t <= m.jmax_F; ++t) {
      const std::int32_t *v = triangle(m, t);
      if (!valid(m, t) || !any_boundary(r, v)) continue;
      int e[3][2];
      global_edges(r, v, e);
      bool touches = false;
      // Testing for 1 and not for any mark keeps this loop to one ring of triangles: edges just
      // added with 2 do not spread the region further.
      for (int k = 0; k < 3; ++k) touches = touches || T.g.value(e[k][0], e[k][1]) == 1;
      if (!touches) continue;
      T.flag[is] = 1;
      for (int k = 0; k < 3; ++k)
        if (!T.g.find(e[k][0], e[k][1]) && !T.g.insert(w, e[k][0], e[k][1], 2)) return;
    }
  }
  // A triangle is later split on one or three sides, never two, so a second marked side forces the
  // third. That mark can give a neighbour, in this patch or another, its own second marked side,
  // so all meshed patches are swept until one sweep adds nothing. Marks are never removed, so the
  // growth must end.
  for (bool grew = true; grew;) {
    grew = false;
    for (int is = 1; is <= g.ns; ++is) {
      const xos_patch &r = g.TC2D[is];
      if (!meshed(r)) continue;
      const xo_ms &m = r.ms2d;
      for (int t = 1; t <= m.jmax_F; ++t) {
        if (!valid(m, t)) continue;
        int e[3][2];
        global_edges(r, triangle(m, t), e);
        int in = 0, out = -1;
        for (int k = 0; k < 3; ++k)
          if (T.g.find(e[k][0], e[k][1]))
            ++in;
          else
            out = k;
        // With two sides found, `out` is the one left unmarked.
        if (in != 2) continue;
        if (!T.g.insert(w, e[out][0], e[out][1], 2)) return;
        grew = true;
      }
    }
  }
}

// Every marked segment of the 3D curves cut at its middle; the global edge
// keeps the new point's number.
void repair_coincid_cutcurv(xow *w, edge_table &G) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &C = *g.C3D;
  // The edge stack is reused as a queue of (curve, lower point, higher point). It is filled
  // completely before any cut, because inserting points changes the curves being walked.
  g.nPilAretes = 0;
  for (int i = 1; i <= C.nc; ++i) {
    const xos_curve &c = C.TC[i];
    if (c.n < 2 || !c.iglopc) continue;
    for (int k = 1; k < c.n; ++k)
      if (G.value(c.iglopc[k], c.iglopc[k + 1]) && !pxr_edge_key_find_or_add(w, i, c.iglopc[k], c.iglopc[k + 1]))
        return;
  }
  for (int q = 0; q < g.nPilAretes; ++q) {
    const std::int32_t *p = g.PilAretes + 3 * q;
    const int u = p[0], lo = p[1], hi = p[2];
    // The position is looked up again for each cut, as earlier cuts on the same curve may have
    // moved the segment.
    const int e = pxr_find_curve_segment(C.TC[u], lo, hi);
    if (!e) {
      xo_send(w, "repair_coincid_cutcurv: edge not found - curve %d - points %d %d\n", u, lo, hi);
      continue;
    }
    pxr_c3d_insert_points(w, u, e, 1, 1);
    if (failed(w)) return;
    int point = C.TC[u].iglopc[e + 1];
    if (lo == hi) {  // a collapsed edge stays one point
      // The number taken by the inserted point is given back and both halves keep the single
      // point's number.
      --C.npoints;
      point = C.TC[u].iglopc[e + 1] = lo;
    }
    const int entry = G.find(lo, hi);
    if (!entry) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "edge not found\n");
      return;
    }
    // The mark gives way to the new point's number, which pxr_new_midpoint reads for boundary
    // vertices. Marked edges on no curve keep 1 or 2.
    G.list[3 * entry + 2] = point;
  }
}

// The surface point of patch is at (u, v).
void surface_point(xow *w, int is, const double uv[2], double xyz[3]) {
  xyz[0] = xyz[1] = xyz[2] = 0;
  // Without an evaluator every point is the origin; the candidate splits then tie and
  // pxr_best_four_split returns 1.
  if (w->xos_glo.eval.face_point) w->xos_glo.eval.face_point(w, pxr_face_of_patch(w, is), uv, xyz);
}

// Largest squared distance of the surface between p and q from their chord.
double deviation(xow *w, int is, const double *p, const double *q) {
  double P[3], Q[3], d = 0;
  surface_point(w, is, p, P);
  surface_point(w, is, q, Q);
  for (int k = 1; k <= 7; ++k) {
    // Seven inner samples at eighths of the (u,v) segment: for k = 2 between (0, 0) and (4, 8) the
    // sample is (1, 2). The ends are left out, since they lie on the chord.
    const double f = k / 8.0, uv[2] = {p[0] + f * (q[0] - p[0]), p[1] + f * (q[1] - p[1])};
    double X[3], t = 0, d2 = 0;
    surface_point(w, is, uv, X);
    pxr_project_point_segment_3d(X, P, Q, &t, &d2);
    d = std::max(d, d2);
  }
  return d;
}

// The (u,v) of the new vertex m between x and y and its global number.
void pxr_new_midpoint(xow *w, int is, const edge_table &G, double *P, std::int32_t *iglops, int nb, int x, int y,
                      int m) {
  // An inner edge is reached from both its triangles; the second visit must not take another
  // global number.
  if (P[2 * (m - 1)] != kNotComputed) return;
  P[2 * (m - 1)] = (P[2 * (x - 1)] + P[2 * (y - 1)]) / 2;
  P[2 * (m - 1) + 1] = (P[2 * (x - 1) + 1] + P[2 * (y - 1) + 1]) / 2;
  xos_glo_block &g = w->xos_glo;
  // An inner midpoint belongs to this patch alone and gets a fresh number. A boundary one must
  // take the number given when the curve was cut, so that neighbouring patches still meet there.
  if (m > nb) {
    iglops[m] = ++g.npoints;
    return;
  }
  // The table's keys are the numbers from before the shift. Numbers up to h are not shifted, so
  // ends lying on the curves still match.
  const int e = G.find(iglops[x], iglops[y]);
  if (!e) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "edge not found\n");
    return;
  }
  iglops[m] = G.list[3 * e + 2];
}

}  // namespace

int pxr_best_four_split(xow *w, int is, const double *uv, const int corners[3], const int mids[3]) {
  auto at = [&](int v) { return uv + 2 * (v - 1); };
  auto D = [&](int p, int q) { return deviation(w, is, at(p), at(q)); };
  const int q0 = corners[0], q1 = corners[1], q2 = corners[2];
  const int m01 = mids[0], m12 = mids[1], m20 = mids[2];
  // Each candidate has three inner edges and is rated by the worst of them. Split 1 joins the
  // three middles; splits 2, 3 and 4 replace one of those edges by a line from a middle to the
  // opposite corner. The numbers must agree with the cases in pxr_retriangulate_patch.
  const double a = D(m01, m12), b = D(m12, m20), c = D(m20, m01);
  const double s1 = std::max({a, b, c}), s2 = std::max({a, c, D(m01, q2)}), s3 = std::max({a, b, D(m12, q0)}),
               s4 = std::max({b, c, D(m20, q1)});
  // Strict comparisons give ties to the lower number: with s1 = 4, s2 = 2, s3 = 2 and s4 = 3 the
  // result is 2.
  if (s4 < s1 && s4 < s2 && s4 < s3) return 4;
  if (s3 < s1 && s3 < s2) return 3;
  if (s1 > s2) return 2;
  return 1;
}

namespace {

// The patch's mesh rebuilt with nb2 boundary and nv2 vertices (box corners
// apart) and nt2 triangles, the cut edges' new vertices in headl.
void pxr_retriangulate_patch(xow *w, repair_tables &T, int is, int nb2, int nv2, int nt2, int h) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &r = g.TC2D[is];
  xo_ms &m = r.ms2d;
  const int nb = r.nbpoints, nv = m.jmax_P - 4, shift = g.C3D->npoints - h;
  const int newb = nb2 - nb;
  // Old vertex number to new: boundary vertices stay, inner ones make room for the new boundary
  // vertices, box corners go last. With nb = 10, nv = 30, nb2 = 12 and nv2 = 35, vertex 10 stays
  // 10, 11 becomes 13, 30 becomes 32 and corner 31 becomes 36; 11, 12 and 33 to 35 are left for
  // new vertices.
  auto moved = [&](int k) { return k <= nb ? k : k <= nv ? k + newb : nv2 + (k - nv); };
  double *P = ondrel_alloc<double>(w, 2LL * (nv2 + 4), "Pnew");
  std::int32_t *I = P ? ondrel_alloc<std::int32_t>(w, nv2 + 5LL, "iglopsnew") : nullptr;
  std::int32_t *F = I ? ondrel_alloc<std::int32_t>(w, 3LL * nt2, "Fnew") : nullptr;
  std::int32_t *R = F ? ondrel_alloc<std::int32_t>(w, nt2 + 1LL, "FRefnew") : nullptr;
  std::int32_t *PR = R && m.PRef ? ondrel_alloc<std::int32_t>(w, nv2 + 5LL, "PRefnew") : nullptr;
  if (!R || (m.PRef && !PR)) {
    quorvane_free(P), quorvane_free(I), quorvane_free(F), quorvane_free(R);
    return;
  }
  std::fill(P, P + 2 * (nv2 + 4), kNotComputed);
  for (int k = 1; k <= nv + 4; ++k) {
    const int n = moved(k);
    P[2 * (n - 1)] = m.P[2 * (k - 1)], P[2 * (n - 1) + 1] = m.P[2 * (k - 1) + 1];
    // Cutting the curves used the numbers just above h, so the patches' inner numbers move up by
    // as many.
    I[n] = r.iglops[k] > h ? r.iglops[k] + shift : r.iglops[k];
    if (PR) PR[n] = m.PRef[k];
  }
  int out = 0;
  auto emit = [&](int a, int b, int c, int ref) {
    std::int32_t *f = F + 3 * out;
    f[0] = a, f[1] = b, f[2] = c;
    R[++out] = ref;
  };
  for (int t = 1; t <= m.jmax_F && !failed(w); ++t) {
    const std::int32_t *v = triangle(m, t);
    const int ref = m.FRef[t];
    int cut[3] = {}, E = 0;
    if (valid(m, t))
      for (int k = 0; k < 3; ++k)
        if ((cut[k] = T.l.value(v[k], v[(k + 1) % 3]))) ++E;
    const int q[3] = {moved(v[0]), moved(v[1]), moved(v[2])};
    if (E == 0) {
      emit(q[0], q[1], q[2], ref);
      continue;
    }
    if (E == 2) {
      // The closure in pxr_mark_coincident_region excludes this case; the test guards that rule.
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "ncut = 2\n");
      break;
    }
    // The midpoints need their coordinates before the split is chosen, since pxr_best_four_split
    // reads them from P.
    for (int k = 0; k < 3 && !failed(w); ++k)
      if (cut[k]) pxr_new_midpoint(w, is, T.g, P, I, nb2, q[k], q[(k + 1) % 3], cut[k]);
    if (failed(w)) break;
    // One cut side gives two triangles meeting at the opposite vertex, in the original
    // orientation.
    if (E == 1) {
      const int k = cut[0] ? 0 : cut[1] ? 1 : 2;
      const int x = q[k], y = q[(k + 1) % 3], z = q[(k + 2) % 3], mid = cut[k];
      emit(x, mid, z, ref);
      emit(mid, y, z, ref);
      continue;
    }
    const int m01 = cut[0], m12 = cut[1], m20 = cut[2];
    switch (pxr_best_four_split(w, is, P, q, cut)) {
      case 1:
        emit(q[0], m01, m20, ref), emit(m01, q[1], m12, ref), emit(m20, m12, q[2], ref), emit(m01, m12, m20, ref);
        break;
      case 2:
        emit(q[0], m01, m20, ref), emit(m01, q[1], m12, ref), emit(m01, m12, q[2], ref), emit(m01, q[2], m20, ref);
        break;
      case 3:
        emit(m01, q[1], m12, ref), emit(m20, m12, q[2], ref), emit(q[0], m01, m12, ref), emit(q[0], m12, m20, ref);
        break;
      default:
        emit(q[0], m01, m20, ref), emit(m20, m12, q[2], ref), emit(m01, q[1], m20, ref), emit(q[1], m12, m20, ref);
    }
  }
  // The arrays were sized from the caller's count, so a mismatch means cuts and count disagree.
  // The old mesh is still in place here and stays the patch's mesh on failure.
  if (failed(w) || out != nt2) {
    if (!failed(w)) xo_raise_error(w, kOndrelUnit, __LINE__, 4, "pxr_retriangulate_patch: %d != %d\n", out, nt2);
    quorvane_free(P), quorvane_free(I), quorvane_free(F), quorvane_free(R), quorvane_free(PR);
    return;
  }
  quorvane_free(m.P), quorvane_free(r.iglops), quorvane_free(m.F), quorvane_free(m.FRef);
  m.P = P, r.iglops = I, m.F = F, m.FRef = R;
  if (PR) quorvane_free(m.PRef), m.PRef = PR;
  m.jmax_P = nv2 + 4;
  m.jmax_F = nt2;
  r.nbpoints = nb2;
}

void pxr_split_marked_edges(xow *w, repair_tables &T, int h) {
  xos_glo_block &g = w->xos_glo;
  const int shift = g.C3D->npoints - h;
  // Raised before any inner midpoint is numbered. With h = 100, 103 curve points now and 500
  // points in all, inner numbers 101 to 500 become 104 to 503 and the next midpoint gets 504.
  g.npoints += shift;
  for (int is = 1; is <= g.ns && !failed(w); ++is) {
    xos_patch &r = g.TC2D[is];
    if (!meshed(r)) continue;
    pxr_patch_boundary_edge_table(w, T.f, is);
    if (failed(w)) return;
    const xo_ms &m = r.ms2d;
    const int nb = r.nbpoints, nv = m.jmax_P - 4;
    int nt = m.jmax_F, newb = 0, newi = 0;
    T.l.clear();
    // Patch sides come first, because the numbers of new inner vertices start after all new
    // boundary ones and need the final newb.
    for (int pass = 0; pass < 2; ++pass)
      for (int t = 1; t <= m.jmax_F; ++t) {
        if (!valid(m, t)) continue;
        const std::int32_t *v = triangle(m, t);
        for (int k = 0; k < 3; ++k) {
          const int a = v[k], b = v[(k + 1) % 3];
          if (!T.g.value(r.iglops[a], r.iglops[b])) continue;
          bool patch_side = false;
          if (a <= nb && b <= nb) {
            const int e = T.f.find(a, b);
            if (!e) {
              xo_raise_error(w, kOndrelUnit, __LINE__, 4, "edge not found\n");
              return;
            }
            patch_side = T.f.list[3 * e + 2] == 1;
          }
          if (patch_side != (pass == 0)) continue;
          // Counted per triangle side, before the duplicate test: one cut side turns a triangle
          // into two and three turn it into four, so each adds one triangle. An inner edge shared
          // by two triangles adds two triangles but one vertex.
          ++nt;
          if (T.l.find(a, b)) continue;
          const int fresh = pass == 0 ? nb + ++newb : nv + newb + ++newi;
          if (!T.l.insert(w, a, b, fresh)) return;
        }
      }
    if (newb + newi > 0) {
      pxr_retriangulate_patch(w, T, is, nb + newb, nv + newb + newi, nt, h);
    } else {
      // A patch without cuts still has to follow the renumbering of the inner points.
      for (int k = 1; k <= m.jmax_P; ++k)
        if (r.iglops[k] > h) r.iglops[k] += shift;
    }
  }
}

}  // namespace

void repair_coincident(xow *w) {
  xos_glo_block &g = w->xos_glo;
  // A periodic model's patches are copies of one another: a cut on one
  // would leave its images unmatched.
  if (g.ns < 1 || !g.TC2D || !g.C3D || g.has_periodicity) return;
  const char *element = g.TC2D[1].ms2d.element;
  if (std::strcmp(element, "p1") != 0) {
    xo_send(w, "repair_coincident: element type %s (not p1) is ignored\n", element);
    return;
  }
  repair_tables T;
  if (!(T.flag = ondrel_alloc<std::int32_t>(w, g.ns + 1LL, "tflag1"))) return;
  std::fill(T.flag + 1, T.flag + g.ns + 1, 1);
  // Splitting can bring out new coincident edges, so a second pass looks at the patches flagged by
  // the first. The tables are sized anew, as the meshes have grown.
  for (int pass = 1; pass <= 2 && !failed(w); ++pass) {
    int nbmax = 0, f3max = 0, nvmax = 0, mmax = 0;
    long long msum = 0;
    for (int is = 1; is <= g.ns; ++is) {
      const xos_patch &r = g.TC2D[is];
      if (!meshed(r)) continue;
      const xo_ms &m = r.ms2d;
      int f3 = 0;
      // Three sides for each triangle that the boundary tables look at, which bounds the entries f
      // can receive.
      for (int t = 1; t <= m.jmax_F; ++t) f3 += valid(m, t) && any_boundary(r, triangle(m, t)) ? 3 : 0;
      const int M = f3 + 3 * m.jmax_F / 2;
      nbmax = std::max(nbmax, r.nbpoints), f3max = std::max(f3max, f3), nvmax = std::max(nvmax, m.jmax_P - 4);
      mmax = std::max(mmax, M), msum += M;
    }
    // The cap keeps the entry count, and three times it as used for indexing, within an int.
    if (msum > (1LL << 28)) msum = 1LL << 28;
    if (!T.f.alloc(w, nbmax + 1, f3max, "headf", "listf") || !T.l.alloc(w, nvmax + 1, mmax, "headl", "listl") ||
        !T.g.alloc(w, g.npoints + 1, static_cast<int>(msum), "headg", "listg")) {
      T.f.release(), T.l.release(), T.g.release();
      break;
    }
    const int entries = pxr_coincident_edge_table(w, T);
    int coincident = 0;
    // Counted now, because pxr_mark_coincident_region refills the table with marks.
    for (int e = 1; e <= entries && !failed(w); ++e) coincident += T.g.list[3 * e + 2] >= 3;
    if (!failed(w) && w->xo2d.verb > 9) xo_send(w, "-- iteration %d: %d coincident edges\n", pass, coincident);
    if (!failed(w) && coincident > 0) {
      // Taken before the curves are cut: the later steps tell old curve points from patch points
      // by comparing with h. The curves must be cut before the patches, which read the new points'
      // numbers from T.g.
      const int h = g.C3D->npoints;
      pxr_mark_coincident_region(w, T);
      if (!failed(w)) repair_coincid_cutcurv(w, T.g);
      if (!failed(w)) pxr_split_marked_edges(w, T, h);
    }
    T.f.release(), T.l.release(), T.g.release();
    if (coincident == 0) break;
  }
  ondrel_release(T.flag);
}
