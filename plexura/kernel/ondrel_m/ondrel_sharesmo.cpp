// The fine polyline of a patch curve (unit "sharesmo"): points added where
// the curve leaves its chord in (u,v), then in space, then at every middle,
// and the two end segments refined. The point stack of xos_glo holds the
// result (t at stack_a[p + 1], (u,v) and xyz packed from 0); its second
// copy keeps the last finished pass.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"

namespace {

constexpr char kUnit[] = "sharesmo";
constexpr double kClose2 = 1e-12;       // 1e-6 in scaled (u,v), squared
constexpr double kRefineTau = 1.90386e-7;  // relative squared deviation of an end segment

struct Point {
  double t, uv[2], xyz[3];
};

struct Fine {
  xow *w;
  int is, ic, face;
  double su, sv;
  Point *pending;  // right ends still to reach, one subdivision
  int pending_capacity;

  xos_glo_block &g() const { return w->xos_glo; }

  void evaluate(Point &p, double t) const {
    p.t = t;
    smo_edge_uv(w, is, ic, p.uv, t);
    surface(p);
  }
  void surface(Point &p) const {
    if (g().eval.face_point) g().eval.face_point(w, face, p.uv, p.xyz);
  }
  double scaled2(const double a[2], const double b[2]) const {
    const double x = (a[0] - b[0]) * su, y = (a[1] - b[1]) * sv;
    return x * x + y * y;
  }
  bool close(const Point &a, const Point &b, const Point &c) const {
    return scaled2(a.uv, b.uv) <= kClose2 || scaled2(b.uv, c.uv) <= kClose2;
  }

  void push(const Point &p) {
    xos_glo_block &G = g();
    if (G.nstack + 1 > G.jmax_stack) {
      xo_raise_error(w, kUnit, 104, 2, "push123: stack overflow (too many points) %d\n", G.jmax_stack);
      return;
    }
    const int k = G.nstack++;
    G.stack_a[k + 1] = p.t;
    std::copy(p.uv, p.uv + 2, G.stack_uv + 2 * k);
    std::copy(p.xyz, p.xyz + 3, G.stack_xyz + 3 * k);
  }
  Point at(int k, bool list) const {
    const xos_glo_block &G = g();
    const double *t = list ? G.stack2_a : G.stack_a, *uv = list ? G.stack2_uv : G.stack_uv,
                 *xyz = list ? G.stack2_xyz : G.stack_xyz;
    Point p{t[k + 1], {uv[2 * k], uv[2 * k + 1]}, {xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]}};
    return p;
  }
  // The point list becomes the stack's copy; the stack is emptied.
  int to_list() {
    xos_glo_block &G = g();
    const int n = G.nstack;
    std::copy(G.stack_a + 1, G.stack_a + n + 1, G.stack2_a + 1);
    std::copy(G.stack_uv, G.stack_uv + 2 * n, G.stack2_uv);
    std::copy(G.stack_xyz, G.stack_xyz + 3 * n, G.stack2_xyz);
    G.nstack2 = n;
    G.nstack = 0;
    return n;
  }

  // The sample of A-B farthest from the chord, or false when A-B is close
  // enough (in (u,v) or in space).
  bool split(const Point &A, const Point &B, bool space, Point &M) const {
    const double *f = g().echantil;
    double worst = -1;
    for (int k = 1; k <= 19 && f; ++k) {
      const double s = f[k];
      Point p;
      p.t = A.t + s * (B.t - A.t);
      smo_edge_uv(w, is, ic, p.uv, p.t);
      double d = 0;
      if (space) {
        surface(p);
        for (int c = 0; c < 3; ++c) {
          const double e = A.xyz[c] + s * (B.xyz[c] - A.xyz[c]) - p.xyz[c];
          d += e * e;
        }
      } else {
        const double chord[2] = {A.uv[0] + s * (B.uv[0] - A.uv[0]), A.uv[1] + s * (B.uv[1] - A.uv[1])};
        d = scaled2(p.uv, chord);
      }
      if (d > worst) worst = d, M = p;
    }
    const double tol = space ? w->xos.eps_subdi_xyz * g().diagonal : w->xos.eps_subdi_uv;
    if (!(worst >= tol * tol)) return false;
    if (!space) surface(M);
    return !close(A, M, B);
  }

  // The interior points of A-B pushed in order; the depth-first splits run
  // on an explicit stack of right ends (the recursion's order).
  void subdivide(const Point &A, const Point &B, bool space) {
    int n = 0;
    pending[n++] = B;
    Point cur = A;
    while (n > 0 && w->error.status == 0) {
      Point M;
      if (split(cur, pending[n - 1], space, M)) {
        if (n == pending_capacity) {
          xo_raise_error(w, kUnit, 104, 2, "push123: stack overflow (too many points) %d\n", g().jmax_stack);
          return;
        }
        pending[n++] = M;
        continue;
      }
      cur = pending[--n];
      if (n > 0) push(cur);  // a split point, now that its left side is done
    }
  }

  // B moved towards A while the midpoint of the curve leaves the chord A-B.
  bool refine_end(const Point &A, Point &B) const {
    bool moved = false;
    auto phase = [&](bool space) {
      const int dim = space ? 3 : 2;
      auto pa = [&](const Point &p) { return space ? p.xyz : p.uv; };
      auto length2 = [&](const double *a, const double *b) {
        double s = 0;
        for (int c = 0; c < dim; ++c) s += (b[c] - a[c]) * (b[c] - a[c]);
        return s;
      };
      for (int step = 0; step < 5; ++step) {
        const double L2 = length2(pa(A), pa(B));
        if (L2 == 0) return;
        Point M;
        M.t = (A.t + B.t) / 2;
        smo_edge_uv(w, is, ic, M.uv, M.t);
        if (space) surface(M);
        const double *a = pa(A), *b = pa(B), *m = pa(M);
        double dot = 0;
        for (int c = 0; c < dim; ++c) dot += (m[c] - a[c]) * (b[c] - a[c]);
        const double s = std::clamp(dot / L2, 0.0, 1.0);
        double d2 = 0;
        for (int c = 0; c < dim; ++c) {
          const double e = m[c] - (a[c] + s * (b[c] - a[c]));
          d2 += e * e;
        }
        if (!(d2 / L2 > kRefineTau)) return;
        if (!space) surface(M);
        B = M;
        moved = true;
      }
    };
    phase(false);
    phase(true);
    return moved;
  }

  // Inserts p at position k of the stack (overflow: status 2 at `line`).
  void insert(int k, const Point &p, int line) {
    xos_glo_block &G = g();
    if (G.nstack + 1 > G.jmax_stack) {
      xo_raise_error(w, kUnit, line, 2, "stack overflow %d\n", G.jmax_stack);
      return;
    }
    for (int j = G.nstack; j > k; --j) {
      G.stack_a[j + 1] = G.stack_a[j];
      std::copy(G.stack_uv + 2 * (j - 1), G.stack_uv + 2 * j, G.stack_uv + 2 * j);
      std::copy(G.stack_xyz + 3 * (j - 1), G.stack_xyz + 3 * j, G.stack_xyz + 3 * j);
    }
    ++G.nstack;
    G.stack_a[k + 1] = p.t;
    std::copy(p.uv, p.uv + 2, G.stack_uv + 2 * k);
    std::copy(p.xyz, p.xyz + 3, G.stack_xyz + 3 * k);
  }

  void pass(bool space, bool middle, const char *report) {
    const int n = to_list();
    for (int k = 0; k + 1 < n && w->error.status == 0; ++k) {
      const Point a = at(k, true), b = at(k + 1, true);
      push(a);
      if (middle) {
        Point m;
        evaluate(m, (a.t + b.t) / 2);
        push(m);
      } else {
        subdivide(a, b, space);
      }
    }
    if (w->error.status == 0 && n > 0) push(at(n - 1, true));
    if (w->error.status == 0 && w->xo2d.verb > 99) xo_send(w, report, g().nstack);
  }

  void run(double t0, double t1) {
    xos_glo_block &G = g();
    G.nstack = 0;
    Point a, b;
    evaluate(a, t0);
    evaluate(b, t1);
    push(a);
    push(b);
    if (scaled2(a.uv, b.uv) <= kClose2) {
      if (w->xo2d.verb > 49) {
        xo_send(w, "xos_smo2d_fine: warning, close extremities %d %d\n", face, G.TSMO[is].TC[ic].iedge);
        xo_send(w, "a %g uvA %g %g xyzA %g %g %g\n", a.t, a.uv[0], a.uv[1], a.xyz[0], a.xyz[1], a.xyz[2]);
        xo_send(w, "b %g uvB %g %g xyzB %g %g %g\n", b.t, b.uv[0], b.uv[1], b.xyz[0], b.xyz[1], b.xyz[2]);
      }
      G.nstack = 0;
      Point m;
      evaluate(m, (t0 + t1) / 2);
      push(a);
      push(m);
      push(b);
    }
    if (w->error.status) return;
    pass(false, false, "subdi_uv %d\n");
    if (w->error.status) return;
    if (w->xos.eps_subdi_xyz != 1e38) {
      pass(true, false, "subdi_xyz %d\n");
      if (w->error.status) return;
    }
    pass(false, true, "subdi_middle %d\n");
    if (w->error.status || G.nstack < 2) return;
    Point A = at(0, false), B = at(1, false);
    const double tb = B.t;
    if (refine_end(A, B) && B.t != tb) insert(1, B, 583);
    if (w->error.status) return;
    const int n = G.nstack;
    A = at(n - 1, false), B = at(n - 2, false);
    const double tb2 = B.t;
    if (refine_end(A, B) && B.t != tb2) insert(n - 1, B, 616);
  }
};

}  // namespace

void xos_smo2d_fine(xow *w, int is, int ic) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TSMO || is < 1 || is > g.ns || ic < 1 || ic > g.TSMO[is].nc || !g.stack_a || !g.stack2_a) return;
  const xos_patch &p = g.TSMO[is];
  const int face = g.renums && is <= g.nrenums ? g.renums[is] : p.refs;
  Fine f{w, is, ic, face, p.du != 0 ? p.du : 1, p.dv != 0 ? p.dv : 1, nullptr, g.jmax_stack + 1};
  f.pending = static_cast<Point *>(quorvane_calloc(static_cast<std::size_t>(f.pending_capacity), sizeof(Point)));
  if (!f.pending) {
    xo_raise_error(w, kUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "pending", f.pending_capacity);
    return;
  }
  f.run(p.TC[ic].tend[0], p.TC[ic].tend[1]);
  quorvane_free(f.pending);
}
