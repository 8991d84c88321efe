// Boundary topology made consistent before meshing: curve ends that
// coincide in space take one label, ends lying on another patch's curve
// split it, and the labels can be saved to and replayed from ".tconf"
// files. Curve ends are numbered over all patches: the k-th curve of the
// running count has end 2k - 1 at its first point and 2k at its last.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

namespace {

bool failed(const xow *w) { return w->error.status != 0; }
int verbosity(const xow *w) { return w->xo2d.verb; }

// End number of end e (0 first, 1 last) of curve ic of patch is.
struct end_numbering {
  std::int32_t *first = nullptr;  // running index of each patch's curve 0
  int count = 0;
  int end(int is, int ic, int e) const { return 2 * (first[is] + ic) - 1 + e; }
};

bool number_ends(xow *w, end_numbering &n) {
  const xos_glo_block &g = w->xos_glo;
  if (!(n.first = ondrel_alloc<std::int32_t>(w, g.ns + 1LL, "first"))) return false;
  int k = 0;
  for (int is = 1; is <= g.ns; ++is) n.first[is] = k, k += g.TSMO[is].nc;
  n.count = 2 * k;
  return true;
}

const double *end_xyz(const xos_curve &c, int e) { return c.xyz + (e == 0 ? 0 : 3 * (c.n - 1)); }

// Squared distance of a and b at most tol2, summed one axis at a time.
bool within(const double *a, const double *b, double tol2) {
  double d = 0;
  for (int k = 0; k < 3; ++k) {
    d += (a[k] - b[k]) * (a[k] - b[k]);
    if (d > tol2) return false;
  }
  return true;
}

// "<file_dir><prefix><suffix>" into file_name; status 3 when it does not fit.
bool tconf_name(xow *w, const char *suffix) {
  char name[sizeof w->file_name];
  const int n = std::snprintf(name, sizeof name, "%s%s", w->xos.prefix, suffix);
  if (n < 0 || n >= static_cast<int>(sizeof name) || !xo_dir_file_name(w, name)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "file name too long: %s%s%s\n", w->file_dir, w->xos.prefix, suffix);
    return false;
  }
  return true;
}

void write_tconf(xow *w, const char *step, const char *suffix, const std::int32_t *labels, int N) {
  if (!tconf_name(w, suffix)) return;
  if (verbosity(w) > 9) xo_send(w, "%s: write %s\n", step, w->file_name);
  std::FILE *f = ondrel_open(w, "w");
  if (!f) return;
  std::fprintf(f, "%d\n", N);
  for (int e = 1; e <= N; ++e) std::fprintf(f, "%d\n", labels[e]);
  std::fprintf(f, "\n%d\n", 0);
  if (std::fclose(f) != 0) xo_raise_error(w, kOndrelUnit, __LINE__, 3, "write failed: %s\n", w->file_name);
}

bool read_tconf_file(xow *w, const char *step, const char *suffix, std::int32_t *labels, int N, int *M) {
  if (!tconf_name(w, suffix)) return false;
  if (verbosity(w) > 9) xo_send(w, "%s: read %s\n", step, w->file_name);
  std::FILE *f = ondrel_open(w, "r");
  if (!f) return false;
  read_tconf(w, f, labels, N, M);
  std::fclose(f);
  return !failed(w);
}

// Parameter and arc length at fraction f of segment k of curve c.
void along(const xos_curve &c, int k, double f, double *t, double *s) {
  *t = c.t ? c.t[k] + f * (c.t[k + 1] - c.t[k]) : 0;
  *s = c.s3d ? c.s3d[k] + f * (c.s3d[k + 1] - c.s3d[k]) : 0;
}

// The nearest segment of curve c to P: squared distance, parameter, arc length.
double project_on_curve(const xos_curve &c, const double P[3], double *t, double *s) {
  double best = 0, bt = 0;
  int bk = 0;
  for (int k = 1; k <= c.n - 1; ++k) {
    double f = 0, d2 = 0;
    pxr_project_point_segment_3d(P, c.xyz + 3 * (k - 1), c.xyz + 3 * k, &f, &d2);
    if (bk == 0 || d2 < best) best = d2, bk = k, bt = f;
  }
  along(c, bk, bt, t, s);
  return best;
}

bool projectable(const xos_curve &c) { return c.n >= 2 && c.xyz && c.s3d; }

// A copy of the composite curve list of c for a new piece.
bool copy_subcurves(xow *w, const xos_curve &c, xos_curve &piece, const char *name) {
  piece.subcurves = nullptr;
  piece.nsubcurves = 0;
  if (c.iedge != -1 || c.nsubcurves <= 0 || !c.subcurves) return true;
  if (!(piece.subcurves = ondrel_alloc<xos_curve::piece>(w, c.nsubcurves + 1LL, name))) return false;
  std::copy(c.subcurves + 1, c.subcurves + c.nsubcurves + 1, piece.subcurves + 1);
  piece.nsubcurves = c.nsubcurves;
  return true;
}

// The record of a piece whose points are made afresh.
xos_curve bare_copy(const xos_curve &c) {
  xos_curve p = c;
  p.n = 0;
  p.iglopc = nullptr;
  p.t = p.carte = p.s2d = p.s3d = p.uv = p.xyz = nullptr;
  p.subcurves = nullptr;
  p.nsubcurves = 0;
  return p;
}

void fine_for_empty_curves(xow *w) {
  xos_glo_block &g = w->xos_glo;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
      if (!g.TSMO[is].TC[ic].t) {
        create_smo_fine(w, is, ic);
        if (failed(w)) return;
      }
}

// A projected point: curve (is, ic), its end or point number, parameter, arc length.
struct cut_entry {
  int is, ic, point;
  double t, s;
};

int &entry_count(xos_glo_block &g, bool second) { return second ? g.nstack2 : g.nstack; }
cut_entry entry(const xos_glo_block &g, bool second, int k) {
  const std::int32_t *ijk = (second ? g.stack2_ijk : g.stack_ijk) + 3 * (k - 1);
  const double *a = second ? g.stack2_a : g.stack_a, *b = second ? g.stack2_b : g.stack_b;
  return {ijk[0], ijk[1], ijk[2], a[k], b[k]};
}
void put_entry(xos_glo_block &g, bool second, int k, const cut_entry &e) {
  std::int32_t *ijk = (second ? g.stack2_ijk : g.stack_ijk) + 3 * (k - 1);
  ijk[0] = e.is, ijk[1] = e.ic, ijk[2] = e.point;
  (second ? g.stack2_a : g.stack_a)[k] = e.t;
  (second ? g.stack2_b : g.stack_b)[k] = e.s;
}
bool push_entry(xow *w, bool second, const cut_entry &e, bool points_message) {
  xos_glo_block &g = w->xos_glo;
  int &n = entry_count(g, second);
  if (n >= g.jmax_stack || !(second ? g.stack2_ijk : g.stack_ijk)) {
    if (points_message)
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow (too many points) %d\n", g.jmax_stack);
    else
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d\n", g.jmax_stack);
    return false;
  }
  put_entry(g, second, ++n, e);
  return true;
}

// Mode 1's split: every curve cut at its entries in order along it, each new
// piece right after the piece it was cut from; both pieces lose their
// reference. Entries name ends, whose labels become the cut points.
void split_in_order(xow *w, const std::int32_t *labels) {
  xos_glo_block &g = w->xos_glo;
  const int m = g.nstack;
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    int cuts = 0;
    for (int k = 1; k <= m; ++k) cuts += entry(g, false, k).is == is;
    if (cuts == 0) continue;
    xos_curve *fresh = ondrel_alloc<xos_curve>(w, p.nc + cuts + 1LL, "TCnew");
    if (!fresh) return;
    int at = 0;
    for (int ic = 1; ic <= p.nc; ++ic) {
      xos_curve c = p.TC[ic];
      const bool rising = c.tend[0] <= c.tend[1];
      int mine = 0;
      for (int k = 1; k <= m; ++k) mine += entry(g, false, k).is == is && entry(g, false, k).ic == ic;
      fresh[++at] = c;
      if (mine == 0) continue;
      pxr_curve_record_clear(&fresh[at]);  // re-discretised below
      // Entries are sorted by parameter: walk them along the curve.
      for (int q = 0; q < m; ++q) {
        const int k = rising ? q + 1 : m - q;
        const cut_entry e = entry(g, false, k);
        if (e.is != is || e.ic != ic) continue;
        xos_curve &cur = fresh[at];
        xos_curve next = bare_copy(cur);
        if (!copy_subcurves(w, cur, next, "TCnew[icnew+1].subcurves")) {
          // The table stays whole (the run stops): the later curves follow uncut.
          for (int r = ic + 1; r <= p.nc; ++r) fresh[++at] = p.TC[r];
          quorvane_free(p.TC);
          p.TC = fresh;
          p.nc = at;
          return;
        }
        const int label = labels[e.point];
        cur.tend[1] = e.t, cur.iglope[1] = label, cur.refc = 0;
        next.tend[0] = e.t, next.iglope[0] = label, next.refc = 0;
        fresh[++at] = next;
      }
    }
    quorvane_free(p.TC);
    p.TC = fresh;
    p.nc = at;
  }
}

// A cut of the grouped split: patch, the curve cut, the piece appended.
struct cut_made {
  int is, cut, piece;
};

// Mode 5's split, one patch's entries at a time (they follow each other in
// the list): the cut curve keeps its start and the pieces go to the end of
// the table, so that the cuts run from the largest parameter down. Both
// pieces lose their reference, unless `refc` counts the pieces' new ones
// (the cut curve then keeps its own); `made` gets every cut.
void split_by_groups(xow *w, int *refc = nullptr, std::vector<cut_made> *made = nullptr) {
  xos_glo_block &g = w->xos_glo;
  int k = 1;
  const int m = g.nstack2;
  while (k <= m) {
    const int is = entry(g, true, k).is;
    int end = k;
    while (end + 1 <= m && entry(g, true, end + 1).is == is) ++end;
    // Repeated points go, then the rest is sorted by parameter, descending.
    int n = k - 1;
    for (int q = k; q <= end; ++q) {
      const cut_entry e = entry(g, true, q);
      bool seen = false;
      for (int r = k; r <= n && !seen; ++r) seen = entry(g, true, r).point == e.point;
      if (!seen) put_entry(g, true, ++n, e);
    }
    for (int a = k; a <= n; ++a)
      for (int b = a + 1; b <= n; ++b)
        if (entry(g, true, b).t > entry(g, true, a).t) {
          const cut_entry x = entry(g, true, a);
          put_entry(g, true, a, entry(g, true, b));
          put_entry(g, true, b, x);
        }
    xos_patch &p = g.TSMO[is];
    const int cuts = n - k + 1;
    xos_curve *fresh = ondrel_alloc<xos_curve>(w, p.nc + cuts + 1LL, "TCnew");
    if (!fresh) return;
    std::copy(p.TC + 1, p.TC + p.nc + 1, fresh + 1);
    int at = p.nc;
    for (int q = k; q <= n; ++q) {
      const cut_entry e = entry(g, true, q);
      xos_curve &cut = fresh[e.ic];
      pxr_curve_record_clear(&cut);
      xos_curve piece = bare_copy(cut);
      if (!copy_subcurves(w, cut, piece, "TCnew[ncnew].subcurves")) {
        quorvane_free(p.TC);  // the pieces made so far stay; the run stops
        p.TC = fresh;
        p.nc = at;
        return;
      }
      piece.tend[0] = e.t, piece.iglope[0] = e.point;
      cut.tend[1] = e.t, cut.iglope[1] = e.point;
      if (refc)
        piece.refc = ++*refc;
      else
        cut.refc = piece.refc = 0;
      fresh[++at] = piece;
      if (made) made->push_back({is, e.ic, at});
    }
    quorvane_free(p.TC);
    p.TC = fresh;
    p.nc = at;
    k = end + 1;
  }
}

// Mode 5's rule for an end u whose point lies at arc length s on curve d:
// the end of d on the nearer half is the candidate; within topo_eps1 of it
// the two points are one (the larger number replaced by the smaller at
// every curve end and list entry; both into `from` and `to`). False when u
// is to cut d instead.
bool merged_with_end(xow *w, const xos_curve &d, int u, double s, int *from = nullptr, int *to = nullptr) {
  xos_glo_block &g = w->xos_glo;
  const double eps1 = w->xos.topo_eps1, L = d.s3d[d.n];
  const int candidate = s < L / 2 ? d.iglope[0] : d.iglope[1];
  if (candidate == -1 || !(s < L / 2 ? s <= eps1 : s >= L - eps1)) return false;
  const int a = std::min(u, candidate), b = std::max(u, candidate);
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
      for (int x = 0; x < 2; ++x)
        if (g.TSMO[is].TC[ic].iglope[x] == b) g.TSMO[is].TC[ic].iglope[x] = a;
  for (int k = 1; k <= g.nstack2; ++k)
    if (g.stack2_ijk[3 * (k - 1) + 2] == b) g.stack2_ijk[3 * (k - 1) + 2] = a;
  if (from) *from = b, *to = a;
  return true;
}

}  // namespace

void read_tconf(xow *w, std::FILE *f, std::int32_t *labels, int N, int *M) {
  xos_glo_block &g = w->xos_glo;
  *M = 0;
  int n = 0;
  if (std::fscanf(f, "%d", &n) != 1) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "read_tconf: no count of curve ends in %s\n", w->file_name);
    return;
  }
  if (n != N) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "read_tconf: imax_tconf %d != %d\n", n, N);
    return;
  }
  for (int e = 1; e <= N; ++e)
    if (std::fscanf(f, "%d", &labels[e]) != 1 || labels[e] < 1 || labels[e] > N) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "read_tconf: label %d of %s is not an end number\n", e,
                     w->file_name);
      return;
    }
  int m = 0;
  if (std::fscanf(f, "%d", &m) != 1 || m < 0 || m > g.jmax_stack) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "read_tconf: %d projected points (at most %d)\n", m, g.jmax_stack);
    return;
  }
  for (int k = 1; k <= m; ++k) {
    cut_entry e{};
    if (std::fscanf(f, "%d %d %d %lf %lf", &e.is, &e.ic, &e.point, &e.t, &e.s) != 5 || e.is < 1 || e.is > g.ns ||
        e.ic < 1 || e.ic > g.TSMO[e.is].nc || e.point < 1 || e.point > N || !std::isfinite(e.t) ||
        !std::isfinite(e.s)) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "read_tconf: projected point %d of %s\n", k, w->file_name);
      return;
    }
    put_entry(g, false, k, e);
  }
  g.nstack = m;
  *M = m;
}

void topo_points_1(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const xos_settings &s = w->xos;
  end_numbering ends;
  if (!number_ends(w, ends)) return;
  const int N = ends.count;
  std::int32_t *tconf = ondrel_alloc<std::int32_t>(w, N + 1LL, "tconf");
  if (!tconf) return ondrel_release(ends.first);
  for (int e = 1; e <= N; ++e) tconf[e] = e;
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
      for (int e = 0; e < 2; ++e) g.TSMO[is].TC[ic].iglope[e] = ends.end(is, ic, e);
  if (s.tconf == 1) {
    int M = 0;
    read_tconf_file(w, "topo_points_1", "-pnt1.tconf", tconf, N, &M);
    g.nstack = 0;  // the projected points belong to the projection step
  } else {
    const double tol1 = s.topo_eps1 * s.topo_eps1, tol2 = s.topo_eps2 * s.topo_eps2;
    for (int i = 1; i <= g.ns; ++i)
      for (int j = 1; j <= g.TSMO[i].nc; ++j) {
        const xos_curve &c = g.TSMO[i].TC[j];
        if (c.n < 1 || !c.xyz) continue;
        for (int h = 0; h < 2; ++h) {
          const int a = ends.end(i, j, h);
          const double *P = end_xyz(c, h);
          const int last = s.topo_points == 2 ? i : g.ns;
          for (int l = i; l <= last; ++l) {
            const double tol = l == i ? tol1 : tol2;
            for (int o = l == i ? j : 1; o <= g.TSMO[l].nc; ++o) {
              const xos_curve &d = g.TSMO[l].TC[o];
              if (d.n < 1 || !d.xyz) continue;
              for (int x = 0; x < 2; ++x) {
                // On its own curve the first end meets the last one only.
                if (l == i && o == j && (h == 1 || x == 0)) continue;
                const int b = ends.end(l, o, x);
                if (tconf[a] != tconf[b] && within(P, end_xyz(d, x), tol)) merge_labels(tconf, N, a, b);
              }
            }
          }
        }
      }
    if (s.tconf == 2) write_tconf(w, "topo_points_1", "-pnt1.tconf", tconf, N);
  }
  if (!failed(w))
    for (int is = 1; is <= g.ns; ++is)
      for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
        for (int e = 0; e < 2; ++e) g.TSMO[is].TC[ic].iglope[e] = tconf[ends.end(is, ic, e)];
  ondrel_release(tconf);
  ondrel_release(ends.first);
}

void topo_project_1(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const xos_settings &s = w->xos;
  if (s.topo_points == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "topo_project = 1 => topo_points should be different from 0\n");
    return;
  }
  end_numbering ends;
  if (!number_ends(w, ends)) return;
  const int N = ends.count;
  std::int32_t *tconf = ondrel_alloc<std::int32_t>(w, N + 1LL, "tconf");
  std::int32_t *tmarq = tconf ? ondrel_alloc<std::int32_t>(w, N + 1LL, "tmarq") : nullptr;
  auto finish = [&] {
    ondrel_release(tconf);
    ondrel_release(tmarq);
    ondrel_release(ends.first);
  };
  if (!tmarq) return finish();
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
      for (int e = 0; e < 2; ++e) {
        xos_curve &c = g.TSMO[is].TC[ic];
        const int k = ends.end(is, ic, e);
        // Labels are end numbers once the end-point merge ran; others are
        // taken as they are and merged like any label.
        tconf[k] = c.iglope[e];
        c.iglope[e] = k;
      }
  g.nstack = 0;
  if (s.tconf == 1) {
    int M = 0;
    if (verbosity(w) > 9) xo_send(w, "topo_project_1: loop for %d patches\n", 0);
    if (!read_tconf_file(w, "topo_project_1", "-prj1.tconf", tconf, N, &M)) return finish();
  } else {
    if (verbosity(w) > 9) xo_send(w, "topo_project_1: loop for %d patches\n", g.ns);
    const double eps1 = s.topo_eps1, tol2 = s.topo_eps2 * s.topo_eps2;
    for (int j = 1; j <= g.ns && !failed(w); ++j)
      for (int k = 1; k <= g.TSMO[j].nc && !failed(w); ++k)
        for (int e = 0; e < 2 && !failed(w); ++e) {
          const xos_curve &c = g.TSMO[j].TC[k];
          const int a = ends.end(j, k, e), label = tconf[a];
          if (label >= 1 && label <= N) {
            if (tmarq[label]) continue;
            tmarq[label] = 1;
          }
          if (c.n < 1 || !c.xyz) continue;
          const double *P = end_xyz(c, e);
          for (int p = 1; p <= g.ns && !failed(w); ++p) {
            if (p == j) continue;
            for (int q = 1; q <= g.TSMO[p].nc; ++q) {
              const xos_curve &d = g.TSMO[p].TC[q];
              if (!projectable(d) || !d.t) continue;
              double t = 0, sa = 0;
              if (project_on_curve(d, P, &t, &sa) > tol2) continue;
              if (sa <= eps1) {
                merge_labels(tconf, N, a, ends.end(p, q, 0));
              } else if (d.s3d[d.n] - sa <= eps1) {
                merge_labels(tconf, N, a, ends.end(p, q, 1));
              } else {
                int match = 0;
                for (int r = g.nstack; r >= 1 && !match; --r) {
                  const cut_entry x = entry(g, false, r);
                  if (x.is != p || x.ic != q) break;
                  if (std::fabs(x.s - sa) <= eps1) match = r;
                }
                if (match)
                  merge_labels(tconf, N, a, entry(g, false, match).point);
                else if (!push_entry(w, false, {p, q, a, t, sa}, true))
                  break;
              }
            }
          }
        }
    if (!failed(w) && s.tconf == 2) write_tconf(w, "topo_project_1", "-prj1.tconf", tconf, N);
  }
  if (failed(w)) return finish();
  ondrel_release(tmarq);
  for (int is = 1; is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
      for (int e = 0; e < 2; ++e) g.TSMO[is].TC[ic].iglope[e] = tconf[ends.end(is, ic, e)];
  // Entries by parameter, ascending.
  for (int a = 1; a <= g.nstack; ++a)
    for (int b = a + 1; b <= g.nstack; ++b)
      if (entry(g, false, b).t < entry(g, false, a).t) {
        const cut_entry x = entry(g, false, a);
        put_entry(g, false, a, entry(g, false, b));
        put_entry(g, false, b, x);
      }
  split_in_order(w, tconf);
  finish();
  if (!failed(w)) fine_for_empty_curves(w);
}

void topo_project_5(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const xos_settings &s = w->xos;
  if (verbosity(w) > 9) {
    fprintf_lengths(w);
    xo_send(w, "topo_project_5: loop for %d patches\n", g.ns);
  }
  g.nstack2 = 0;
  const double tol2 = s.topo_eps2 * s.topo_eps2;
  auto ends_of = [&](int is, int upto, int u) {
    for (int ic = 1; ic <= upto; ++ic)
      if (g.TSMO[is].TC[ic].iglope[0] == u || g.TSMO[is].TC[ic].iglope[1] == u) return true;
    return false;
  };
  for (int j = 1; j <= g.ns; ++j) {
    if (verbosity(w) > 9 && j % 100 == 0) xo_send(w, "topo_project_5: patch %d/%d\n", j, g.ns);
    for (int l = 1; l <= g.ns; ++l) {
      if (l == j) continue;
      for (int o = 1; o <= g.TSMO[l].nc; ++o)
        for (int e = 0; e < 2; ++e) {
          const xos_curve &c = g.TSMO[l].TC[o];
          const int u = c.iglope[e];
          if (ends_of(l, o - 1, u) || (e == 1 && u == c.iglope[0]) || ends_of(j, g.TSMO[j].nc, u)) continue;
          if (c.n < 1 || !c.xyz) continue;
          const double *P = end_xyz(c, e);
          double best = 0, bt = 0, bs = 0;
          int bg = 0;
          for (int q = 1; q <= g.TSMO[j].nc; ++q) {
            const xos_curve &d = g.TSMO[j].TC[q];
            if (!projectable(d)) continue;
            double t = 0, sa = 0;
            const double d2 = project_on_curve(d, P, &t, &sa);
            if (bg == 0 || d2 < best) best = d2, bg = q, bt = t, bs = sa;
          }
          if (bg == 0 || !(best < tol2)) continue;
          if (!merged_with_end(w, g.TSMO[j].TC[bg], u, bs) && !push_entry(w, true, {j, bg, u, bt, bs}, false)) {
            return;
          }
        }
    }
  }
  if (g.nstack2 == 0) return;
  split_by_groups(w);
  if (!failed(w)) fine_for_empty_curves(w);
}

std::int32_t *pxr_save_end_numbers(xow *w, int *N) {
  const xos_glo_block &g = w->xos_glo;
  end_numbering ends;
  if (!number_ends(w, ends)) return nullptr;
  *N = ends.count;
  std::int32_t *saved = ondrel_alloc<std::int32_t>(w, ends.count + 1LL, "saved");
  for (int is = 1; saved && is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
      for (int e = 0; e < 2; ++e) saved[ends.end(is, ic, e)] = g.TSMO[is].TC[ic].iglope[e];
  ondrel_release(ends.first);
  return saved;
}

void pxr_restore_end_numbers(xow *w, const std::int32_t *saved, int N) {
  xos_glo_block &g = w->xos_glo;
  int most = 0;
  for (int e = 1; e <= N; ++e) most = std::max(most, saved[e]);
  std::int32_t *number = ondrel_alloc<std::int32_t>(w, N + 1LL, "number");
  std::int32_t *taken = number ? ondrel_alloc<std::int32_t>(w, most + 1LL, "taken") : nullptr;
  if (taken) {
    int fresh = most;
    for (int is = 1; is <= g.ns; ++is)
      for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
        for (int e = 0; e < 2; ++e) {
          std::int32_t &p = g.TSMO[is].TC[ic].iglope[e];
          if (p < 1 || p > N) continue;  // not a label of the merge
          if (!number[p]) {
            const int s = saved[p];
            if (s >= 1 && !taken[s])
              taken[s] = 1, number[p] = s;
            else
              number[p] = ++fresh;
          }
          p = number[p];
        }
  }
  ondrel_release(number);
  ondrel_release(taken);
}

void topo_project_dps(xow *w, std::int32_t *list, int list_capacity, int *list_count, std::int32_t *table,
                      int table_capacity, int *table_count, int *refc) {
  xos_glo_block &g = w->xos_glo;
  const xos_settings &s = w->xos;
  if (verbosity(w) > 9) xo_send(w, "topo_project_dps %d\n", *list_count);
  g.nstack2 = 0;
  const double tol2 = s.topo_eps2 * s.topo_eps2;
  auto rec = [&](int k) { return table + 5 * (list[k] - 1); };  // flag, patch, curve, first end, last end
  const int n = *list_count;
  for (int j = 1; j <= n; ++j)
    for (int k = 1; k <= n; ++k) {
      if (rec(j)[1] == rec(k)[1]) continue;
      const int js = rec(j)[1], jc = rec(j)[2];
      const xos_curve &C = g.TSMO[rec(k)[1]].TC[rec(k)[2]];
      for (int e = 0; e < 2; ++e) {
        const xos_curve &J = g.TSMO[js].TC[jc];
        const int u = C.iglope[e];
        if ((e == 1 && u == C.iglope[0]) || u == J.iglope[0] || u == J.iglope[1]) continue;
        if (C.n < 1 || !C.xyz || !projectable(J)) continue;
        double t = 0, sa = 0;
        if (!(project_on_curve(J, end_xyz(C, e), &t, &sa) < tol2)) continue;
        int b = 0, a = 0;
        if (merged_with_end(w, J, u, sa, &b, &a)) {
          // The chain's records name the ends as well: they follow the merge.
          for (int q = 1; q <= n; ++q)
            for (int x = 3; x <= 4; ++x)
              if (rec(q)[x] == b) rec(q)[x] = a;
          continue;
        }
        bool known = false;
        for (int q = 1; q <= g.nstack2 && !known; ++q) {
          const cut_entry x = entry(g, true, q);
          known = x.is == js && x.ic == jc && x.point == u;
        }
        if (!known && !push_entry(w, true, {js, jc, u, t, sa}, false)) return;
      }
    }
  if (g.nstack2 == 0) return;
  std::vector<cut_made> made;
  split_by_groups(w, refc, &made);
  if (failed(w)) return;
  for (const cut_made &m : made) {
    int slot = 0;
    for (int q = 1; q <= *list_count && !slot; ++q)
      if (rec(q)[1] == m.is && rec(q)[2] == m.cut) slot = q;
    if (!slot) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "*ncompo %d\n", *list_count);
      return;
    }
    const xos_curve &cut = g.TSMO[m.is].TC[m.cut], &piece = g.TSMO[m.is].TC[m.piece];
    rec(slot)[3] = cut.iglope[0], rec(slot)[4] = cut.iglope[1];
    if (*table_count + 1 > table_capacity || *list_count + 1 > list_capacity) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "overflow %d > %d\n",
                     *table_count + 1 > table_capacity ? *table_count + 1 : *list_count + 1,
                     *table_count + 1 > table_capacity ? table_capacity : list_capacity);
      return;
    }
    std::int32_t *r = table + 5 * (*table_count)++;
    r[0] = -1, r[1] = m.is, r[2] = m.piece, r[3] = piece.iglope[0], r[4] = piece.iglope[1];
    list[++*list_count] = *table_count;
  }
  fine_for_empty_curves(w);
}
