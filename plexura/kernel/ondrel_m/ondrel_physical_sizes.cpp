// Physical sizes: the element size the user asks for, whatever the
// geometry, at a point of a patch, along a 3D curve, at the CAD vertices
// and at the points of the background meshes. With hphy_flag 2 the user's
// callbacks answer, merged by hmean_flag where several CAD entities meet.

#include <algorithm>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

// It is negative so that answered() rejects it: a callback that leaves the value untouched counts
// as silent, and so does one that writes 0 or less.
constexpr double kNoAnswer = -1e38;  // handed to the callbacks: no answer yet
// Large enough to lose every std::min against a geometric size, so without a user size the
// geometry alone decides.
constexpr double kNoSize = 1e38;

// With bounds 0.1 and 5, an answer of 0.02 becomes 0.1 and 8 becomes 5. Unanswered values must be
// filtered out first, since kNoAnswer would come back as hphymin.
double clamp_answer(const xow *w, double h) {
  if (h < w->xos.hphymin) return w->xos.hphymin;
  if (h > w->xos.hphymax) return w->xos.hphymax;
  return h;
}

// The user's answer or kNoAnswer.
double face_answer(xow *w, int is, const double uv[2]) {
  double h = kNoAnswer;
  // The callback is given the user's face number, not the patch index, so the patch has to go
  // through pxr_face_of_patch first.
  if (w->xos_glo.user.on_face) w->xos_glo.user.on_face(w, pxr_face_of_patch(w, is), uv, &h);
  return h;
}
double edge_answer(xow *w, int is, int iedge, double t) {
  double h = kNoAnswer;
  if (w->xos_glo.user.on_face_edge) w->xos_glo.user.on_face_edge(w, pxr_face_of_patch(w, is), iedge, t, &h);
  return h;
}
double point_answer(xow *w, int i) {
  const xos_glo_block &g = w->xos_glo;
  double h = kNoAnswer;
  // Points up to nrenump are translated to the user's numbers; those beyond it, or all of them
  // without a table, are passed under their own number.
  if (g.user.at_point) g.user.at_point(w, g.renump && i <= g.nrenump ? g.renump[i] : i, &h);
  return h;
}
bool answered(double h) { return h > 0; }

// The located fraction of x in the 1-based values[1..n]; 0 over an interval of zero length.
struct located {
  // Index of the interval's left end, so the value lies between entries k and k + 1.
  int k;
  double f;
};
// For values 0, 2, 6 and x = 3 in interval 2, f is (3 - 2) / 4 = 0.25. The result can then be
// applied to another array of the same curve.
located locate(const double *values, int n, double x) {
  if (n < 2) return {1, 0};
  const int k = pxr_find_interval(values, n, x);
  const double span = values[k + 1] - values[k];
  return {k, span != 0 ? (x - values[k]) / span : 0};
}
// Linear interpolation at a located place. Locating in t and reading s3d turns a parameter into an
// arc length; locating in s3d and reading t does the reverse.
double at(const double *values, located l) { return values[l.k] + l.f * (values[l.k + 1] - values[l.k]); }

// Forward scan of e along the 1-based abscissae s[1..n] from interval *j.
located scan_forward(const double *s, int n, double e, int *j) {
  while (*j < n - 1 && s[*j + 1] < e) ++*j;
  // The scan stops at interval n - 1 at the latest, so entry *j + 1 exists provided n is at least
  // 2, which the caller checks.
  const double span = s[*j + 1] - s[*j];
  return {*j, span != 0 ? (e - s[*j]) / span : 0};
}

// Needed before any read of t or s3d, because a curve may come without its arrays.
bool usable(const xos_curve &c) { return c.n >= 1 && c.t && c.s3d; }

}  // namespace

int pxr_face_of_patch(const xow *w, int is) {
  const xos_glo_block &g = w->xos_glo;
  return g.renums && is >= 1 && is <= g.nrenums ? g.renums[is] : is;
}

// Each cell k of curv_list takes three integers: next cell at 3k - 3, patch at 3k - 2, curve in
// that patch at 3k - 1. For k = 4 these are entries 9, 10 and 11. The pointer returned belongs to
// TSMO and must not be freed.
xos_curve *pxr_first_user(xow *w, int igloc, int *is, int *ic) {
  const xos_glo_block &g = w->xos_glo;
  if (!g.curv_head || !g.curv_list || igloc < 1 || igloc > g.ncurv_head) return nullptr;
  const int k = g.curv_head[igloc];
  if (k < 1 || k > g.ncurv_list) return nullptr;
  *is = g.curv_list[3 * k - 2];
  *ic = g.curv_list[3 * k - 1];
  // The outputs are already written here, so they mean something only when the result is not null.
  if (*is < 1 || *is > g.ns || *ic < 1 || *ic > g.TSMO[*is].nc) return nullptr;
  return &g.TSMO[*is].TC[*ic];
}

// Only the face callback is asked here, and its silence gives hphymax. Neither point answers nor
// the geometric size play a part, unlike in pxr_surface_point_size.
void set_hphys(xow *w, int is, const double uv[2], double *h) {
  switch (w->xos.hphy_flag) {
    case 0: *h = kNoSize; return;
    case 1: *h = w->xos.hphydef; return;
    case 2: {
      const double a = face_answer(w, is, uv);
      *h = answered(a) ? clamp_answer(w, a) : w->xos.hphymax;
      return;
    }
    default:
      xo_send(w, "set_hphys %d\n", w->xos.hphy_flag);
      *h = -1;
  }
}

// The answer for the point wins over the one for the face, and the geometric size caps both. With
// a user size of 5, a geometric size of 2 and bounds 0.5 and 4, the result is 2.
void pxr_surface_point_size(xow *w, int is, int ipt, const double uv[2], double *h) {
  double p = kNoSize;
  switch (w->xos.hphy_flag) {
    case 0: break;
    case 1: p = w->xos.hphydef; break;
    case 2: {
      double a = point_answer(w, ipt);
      if (!answered(a)) a = face_answer(w, is, uv);
      if (answered(a)) p = a;
      break;
    }
    default: xo_raise_error(w, kOndrelUnit, __LINE__, 4, "hphy_flag %d\n", w->xos.hphy_flag); return;
  }
  double g = 0;
  set_hgeos(w, is, uv, &g);
  // On an error *h is left as it was, so callers must test the status before using it.
  if (w->error.status) return;
  *h = clamp_answer(w, std::min(p, g));
}

// Points correspond by their share of the arc length, since the two parametrisations need not
// agree. With lengths 10 and 20, a point at length 3 maps to length 6, or to (10 - 3) * 2 = 14
// when the twin runs backwards.
void pxr_map_param_to_twin_curve(xow *w, int is1, int ic1, const double *t1, int is2, int ic2, double *t2) {
  const xos_curve &c1 = w->xos_glo.TSMO[is1].TC[ic1];
  const xos_curve &c2 = w->xos_glo.TSMO[is2].TC[ic2];
  const int a = c1.n, b = c2.n;
  const bool same = c2.sens != -1;
  // The ends are matched directly, without interpolation, so a vertex maps exactly onto a vertex;
  // parameters outside the range are held at the ends too.
  if (*t1 <= c1.t[1]) {
    *t2 = same ? c2.t[1] : c2.t[b];
  } else if (*t1 >= c1.t[a]) {
    *t2 = same ? c2.t[b] : c2.t[1];
  } else {
    const double s = at(c1.s3d, locate(c1.t, a, *t1));
    const double ratio = c1.s3d[a] != 0 ? c2.s3d[b] / c1.s3d[a] : 0;
    const double twin = ratio * (same ? s : c1.s3d[a] - s);
    *t2 = at(c2.t, locate(c2.s3d, b, twin));
  }
}

// Answers are sought in order of precedence: the edge callback, then the faces around the curve,
// then the sizes at its two vertices. The parameter t is that of the curve's first user.
void set_hphyc(xow *w, int igloc, double *h, double t) {
  const int flag = w->xos.hphy_flag;
  if (flag == 0 || flag == 1) {
    *h = flag == 1 ? w->xos.hphydef : kNoSize;
    return;
  }
  if (flag != 2) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "set_hphyc: hphy_flag %d\n", flag);
    return;
  }
  int is0 = 0, ic0 = 0;
  const xos_curve *c = pxr_first_user(w, igloc, &is0, &ic0);
  if (!c || !usable(*c)) {
    *h = w->xos.hphymax;  // a curve no patch uses: nothing to ask
    return;
  }
  const double e = edge_answer(w, is0, c->iedge, t);
  if (answered(e)) {
    *h = clamp_answer(w, e);
    return;
  }
  // The faces along the curve, merged.
  const xos_glo_block &g = w->xos_glo;
  double acc = 0;
  int count = 0;
  pxr_mean_size_init(w, &acc, &count);
  if (w->xos.hmean_flag < -1 || w->xos.hmean_flag > 2) acc = w->xos.hphymax;
  bool any = false;
  // Follows the next links until one falls outside the list, such as 0. An entry that fails the
  // checks is skipped without ending the walk.
  for (int k = g.curv_head[igloc]; k >= 1 && k <= g.ncurv_list; k = g.curv_list[3 * k - 3]) {
    const int is = g.curv_list[3 * k - 2], ic = g.curv_list[3 * k - 1];
    if (is < 1 || is > g.ns || ic < 1 || ic > g.TSMO[is].nc || !usable(g.TSMO[is].TC[ic])) continue;
    // t belongs to the first user's parametrisation, so every other use of the curve needs it
    // converted before its patch is evaluated.
    double tk = t;
    if (is != is0 || ic != ic0) pxr_map_param_to_twin_curve(w, is0, ic0, &t, is, ic, &tk);
    double uv[2];
    smo_edge_uv(w, is, ic, uv, tk);
    if (w->error.status) return;
    double a = face_answer(w, is, uv);
    if (answered(a)) {
      a = clamp_answer(w, a);
      any = true;
    } else {
      // A silent face still takes part in the mean, at the largest size, once some other face has
      // answered.
      a = w->xos.hphymax;
    }
    pxr_accumulate_size(w, &acc, &count, &a);
  }
  if (any) {
    pxr_mean_size(w, &acc, &count);
    *h = acc;
    return;
  }
  // Nobody answered: between the sizes of the curve's vertices by arc length.
  const int n = c->n;
  const double s = at(c->s3d, locate(c->t, n, t));
  // Vertex sizes are looked up by the curve's global end numbers; without the table both ends
  // count as hphymax.
  const double *ends = g.carte_extrem;
  const double h0 = ends ? ends[c->iglope[0]] : w->xos.hphymax, h1 = ends ? ends[c->iglope[1]] : w->xos.hphymax;
  *h = interpolate_size(w, h0, h1, c->s3d[n] != 0 ? s / c->s3d[n] : 0);
}

// The passes go from point to edge to face, and a vertex answered by one is closed to the next.
// hphyp is 1-based and, with flag 2, also serves as the accumulator for the means.
void set_hphyp(xow *w, double *hphyp) {
  xos_glo_block &g = w->xos_glo;
  const int nv = g.nvertices, flag = w->xos.hphy_flag;
  if (flag == 0 || flag == 1) {
    for (int i = 1; i <= nv; ++i) hphyp[i] = flag == 1 ? w->xos.hphydef : kNoSize;
    return;
  }
  if (flag != 2) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "set_hphyp: hphy_flag %d\n", flag);
    return;
  }
  std::int32_t *compteurs = xo_alloc<std::int32_t>(w, kOndrelUnit, nv + 1LL, "compteurs");  // answers per vertex
  // Each allocation is tried only if the previous one succeeded, so testing valid2 alone covers
  // all three.
  std::int32_t *valid1 = compteurs ? xo_alloc<std::int32_t>(w, kOndrelUnit, nv + 1LL, "valid1") : nullptr;
  std::int32_t *valid2 = valid1 ? xo_alloc<std::int32_t>(w, kOndrelUnit, nv + 1LL, "valid2") : nullptr;
  auto release = [&] {
    quorvane_free(compteurs);
    quorvane_free(valid1);
    quorvane_free(valid2);
  };
  if (!valid2) return release();

  // Point pass.
  bool all = true;
  for (int i = 1; i <= nv; ++i) {
    const double a = point_answer(w, i);
    valid1[i] = answered(a);
    if (valid1[i]) hphyp[i] = clamp_answer(w, a);
    all = all && valid1[i];
  }
  if (all) return release();

  auto restart = [&](int i) {
    compteurs[i] = 0;
    int unused = 0;
    if (w->xos.hmean_flag >= -1 && w->xos.hmean_flag <= 2) pxr_mean_size_init(w, &hphyp[i], &unused);
  };
  auto contribute = [&](int i, double a) {
    const double h = answered(a) ? clamp_answer(w, a) : w->xos.hphymax;
    // The counters are stored as 32-bit integers while the merging routines take an int pointer,
    // hence the local copy in and out.
    int count = compteurs[i];
    pxr_accumulate_size(w, &hphyp[i], &count, &h);
    compteurs[i] = count;
  };
  auto finish = [&](int i) {
    int count = compteurs[i];
    pxr_mean_size(w, &hphyp[i], &count);
  };
  auto valid = [&](int i) { return i >= 1 && i <= nv; };
  for (int i = 1; i <= nv; ++i)
    if (!valid1[i]) valid2[i] = 0, restart(i);

  // Edge pass: the first user of each 3D curve at its two ends.
  for (int igloc = 1; igloc <= g.ncurv_head; ++igloc) {
    int is0 = 0, ic0 = 0;
    const xos_curve *c = pxr_first_user(w, igloc, &is0, &ic0);
    if (!c || !usable(*c)) continue;
    for (int end = 0; end < 2; ++end) {
      const int v = c->iglope[end];
      if (!valid(v) || valid1[v]) continue;
      const double a = edge_answer(w, is0, c->iedge, end == 0 ? c->t[1] : c->t[c->n]);
      // One answering edge is enough to settle the vertex, although silent edges meeting there
      // also enter its mean as hphymax.
      if (answered(a)) valid2[v] = 1;
      contribute(v, a);
    }
  }
  bool left = false;
  for (int i = 1; i <= nv; ++i) {
    if (valid1[i]) continue;
    if (valid2[i])
      finish(i);
    else
      left = true;
  }
  if (!left) return release();

  // Face pass for the vertices that neither a point nor an edge answered.
  auto bare = [&](int v) { return valid(v) && !valid1[v] && !valid2[v]; };
  // The edge pass has already added hphymax for silent edges at these vertices; starting again
  // keeps that out of the mean of the faces.
  for (int i = 1; i <= nv; ++i)
    if (bare(i)) restart(i);
  for (int is = 1; is <= g.ns; ++is)
    for (int j = 1; j <= g.TSMO[is].nc; ++j) {
      const xos_curve &c = g.TSMO[is].TC[j];
      if (!usable(c)) continue;
      // A face contributes once per curve end at the vertex, so a patch with two of its curves
      // meeting there is counted twice.
      for (int end = 0; end < 2; ++end) {
        const int v = c.iglope[end];
        if (!bare(v)) continue;
        double uv[2];
        smo_edge_uv(w, is, j, uv, end == 0 ? c.t[1] : c.t[c.n]);
        if (w->error.status) return release();
        contribute(v, face_answer(w, is, uv));
      }
    }
  for (int i = 1; i <= nv; ++i)
    if (bare(i)) finish(i);
  release();
}

// Vertices come first, then the inner points of the background curves, then those of the
// background patches. The array is 1-based by global point number. An error ends the work with the
// sizes written so far left in place.
void creer_cartephy(xow *w, double *cartephy) {
  xos_glo_block &g = w->xos_glo;
  set_hphyp(w, cartephy);
  if (w->error.status) return;
  if (g.BACKC3D)
    for (int i = 1; i <= g.BACKC3D->nc; ++i) {
      const xos_curve &b = g.BACKC3D->TC[i];
      int is0 = 0, ic0 = 0;
      const xos_curve *c = b.n > 2 && b.s3d && b.iglopc ? pxr_first_user(w, i, &is0, &ic0) : nullptr;
      if (!c || !usable(*c) || c->n < 2) continue;
      // The scan position carries over from one point to the next, so the abscissae in b.s3d must
      // not decrease along the curve.
      int j = 1;
      // The two end points are vertices, already sized by set_hphyp: with b.n = 5 only points 2, 3
      // and 4 are treated.
      for (int k = 2; k < b.n; ++k) {
        const double t = at(c->t, scan_forward(c->s3d, c->n, b.s3d[k], &j));
        double h = 0;
        set_hphyc(w, i, &h, t);
        if (w->error.status) return;
        if (b.iglopc[k] >= 1 && b.iglopc[k] <= g.npoints) cartephy[b.iglopc[k]] = h;
      }
    }
  if (!g.BACKTC2D) return;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &r = g.BACKTC2D[is];
    const xo_ms &m = r.ms2d;
    const int count = m.jmax_P;  // points of the background mesh, the box's four corners last
    if (count < 5 || !r.iglops || !m.P) continue;
    const xos_patch &p = g.TSMO[is];
    // Skips the boundary points in front and the four corners behind. With nbpoints = 10 and count
    // = 17, k runs from 11 to 13 and j from 1 to 3.
    for (int k = r.nbpoints + 1; k <= count - 4; ++k) {
      const int target = r.iglops[k];
      if (target < 1 || target > g.npoints) continue;
      const int j = k - r.nbpoints;
      double h = 0;
      // The first np inner points are the patch's own and have a point number to ask about; later
      // ones have only their position in the background mesh, so just the face is asked.
      if (j <= p.np && p.internes_refp && p.internes_uv) {
        pxr_surface_point_size(w, is, p.internes_refp[j], p.internes_uv + 2 * (j - 1), &h);
        if (w->error.status) return;
      } else {
        set_hphys(w, is, m.P + m.dimension * (k - 1), &h);
      }
      cartephy[target] = h;
    }
  }
}
