// The input check of the patches and curves before meshing: shared curves
// with the same ends, evaluators that fill their outputs, end positions
// that agree, curve degrees and the manifold verdict. Every fatal finding
// is reported before the run stops.

#include <cmath>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

int verbosity(const xow *w) { return w->xo2d.verb; }

// Whether an evaluation into buffers pre-filled with 0 and with 1 left
// both untouched (the procedure does not set that output).
template <int N, class Call>
bool unset(Call call) {
  // Two fills are needed because a procedure may rightly return the fill value itself. An output
  // of (0, 0) leaves the first buffer looking untouched but turns the second from (1, 1) into (0,
  // 0), so the result is false. One changed component is enough to count as set.
  double zero[N], one[N];
  for (int k = 0; k < N; ++k) zero[k] = 0, one[k] = 1;
  call(zero, 0);
  call(one, 1);
  bool z = true, o = true;
  for (int k = 0; k < N; ++k) z = z && zero[k] == 0, o = o && one[k] == 1;
  return z && o;
}

// Reference of a compressed number, or the number itself past the table.
int ref(const std::int32_t *table, int count, int k) { return table && k >= 1 && k <= count ? table[k] : k; }

}  // namespace

// Walks the patches once, filling a record per curve and a position per point while probing the
// evaluators, then tallies the records by degree, and last chains the open boundary curves into
// components. Fatal findings only set a flag, so status 5 is raised after the whole report. An
// error raised by a curve evaluator ends the check at once.
void check_tsmo(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const auto &ev = g.eval;
  if (verbosity(w) > 9) xo_send(w, "\ncheck_tsmo (begin) - check input data\n");
  const int ncurves = g.nrenumc, npoints = g.nvertices;
  // Five ints a curve: first ends, first patch, degree, first typc.
  std::int32_t *curves = xo_alloc<std::int32_t>(w, kOndrelUnit, 5LL * (ncurves + 1), "curves");
  if (!curves) return;
  // One more than the points: coordinates are indexed by point number from 1.
  double *coor = xo_alloc<double>(w, kOndrelUnit, 3LL * (npoints + 1), "coor");
  // `done` is not defined yet, so the first table has to be released by hand here.
  if (!coor) {
    quorvane_free(curves);
    return;
  }
  // Only x carries the mark 1e38 for a point not met yet; y and z are not read before a first
  // position has been copied in.
  for (int p = 0; p <= npoints; ++p) coor[3 * p] = 1e38;
  // A negative eps_ends asks for the default topo_eps1, and the resolved value is written back
  // into the context. Distances are compared squared: an eps_ends of 0.01 becomes a limit of
  // 0.0001.
  if (w->xos.eps_ends < 0) w->xos.eps_ends = w->xos.topo_eps1;
  const double eps2 = w->xos.eps_ends * w->xos.eps_ends;
  const auto rc = [&](int l) { return ref(g.renumc, g.nrenumc, l); };
  const auto rp = [&](int p) { return ref(g.renump, g.nrenump, p); };
  bool fatal = false;
  auto done = [&] {
    quorvane_free(curves);
    quorvane_free(coor);
  };

  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &patch = g.TSMO[is];
    const int face = ref(g.renums, g.nrenums, is);
    for (int ic = 1; ic <= patch.nc; ++ic) {
      const xos_curve &c = patch.TC[ic];
      const int l = c.refc, A = c.iglope[0], B = c.iglope[1];
      if (l >= 1 && l <= ncurves) {
        std::int32_t *e = curves + 5 * l;
        // Counts the appearance and detects the first one in a single step, so slot 3 has to start
        // at 0. The first appearance becomes the reference for the later ones, and its patch, ends
        // and typc are those used in the tally below.
        if (e[3]++ == 0) {
          e[0] = A, e[1] = B, e[2] = is, e[4] = c.typc;
        } else {
          // Patches that share a curve may run along it in opposite directions, so ends 4 7 agree
          // with 7 4, while 4 8 does not and is fatal.
          if (!((A == e[0] && B == e[1]) || (A == e[1] && B == e[0]))) {
            xo_send(w, "Fatal: is %d ic %d refc %d: ends %d %d instead of %d %d\n", is, ic, rc(l), rp(A), rp(B),
                    rp(e[0]), rp(e[1]));
            fatal = true;
          }
          if (c.typc != e[4]) xo_send(w, "boundary/internal curve equality: is %d ic %d refc %d\n", is, ic, rc(l));
        }
      }
      // An imported edge has no CAD edge whose procedures could be probed.
      if (c.iedge == 0) continue;
      const double tmin = c.tend[0], tmax = c.tend[1];
      // A parameter strictly inside the range whenever tmin < tmax; from 0 to 10 it is about
      // 4.077.
      const double ts = tmin + 0.407744829218463 * (tmax - tmin);
      // Each call evaluates at the (u, v) of the matching curve call.
      double uvs[2][2] = {{0, 0}, {1, 1}};
      struct curve_probe {
        void (*f)(xow *, int, int, double, double *);
        const char *text;
      };
      const curve_probe probes[] = {
          {ev.edge_uv, "Fatal: procedure curv0 does not set output parameter C %d %d %g\n"},
          {ev.edge_uv_d1, "Fatal: procedure curv1 does not set output parameter Ct %d %d %g\n"},
          {ev.edge_uv_d2, "Fatal: procedure curv2 does not set output parameter Ctt %d %d %g\n"}};
      for (int k = 0; k < 3; ++k) {
        const curve_probe &p = probes[k];
        const bool missing = !p.f || unset<2>([&](double *out, int which) {
          p.f(w, is, ic, ts, out);
          // Only the position probe yields a (u, v); the two derivative probes must not overwrite
          // it. Without edge_uv the surface probes below run at (0, 0) and (1, 1).
          if (k == 0) std::memcpy(uvs[which], out, sizeof uvs[which]);
        });
        // Leaves before the buffers are judged: after a raised error, an untouched output says
        // nothing about whether the procedure sets it.
        if (w->error.status) return done();
        if (missing) {
          xo_send(w, p.text, face, c.iedge, ts);
          fatal = true;
        }
      }
      if (!ev.face_point || unset<3>([&](double *out, int which) { ev.face_point(w, face, uvs[which], out); })) {
        xo_send(w, "Fatal: procedure cad_surf0 does not set output parameter S %d %d %g\n", face, c.iedge, ts);
        fatal = true;
      }
      static const char *const first_names[] = {"Su", "Sv"};
      for (int k = 0; k < 2; ++k)
        if (!ev.face_first_derivatives || unset<3>([&](double *out, int which) {
              // One call yields both derivatives, but they are judged one at a time. The whole of
              // d carries the fill and only d[k] is handed back, so a procedure that sets Su alone
              // is reported for Sv only.
              double d[2][3];
              for (auto &v : d)
                for (double &x : v) x = which;
              ev.face_first_derivatives(w, face, uvs[which], d[0], d[1]);
              std::memcpy(out, d[k], sizeof d[k]);
            })) {
          xo_send(w, "Fatal: procedure cad_surf1 does not set output parameter %s %d %d %g\n", first_names[k], face,
                  c.iedge, ts);
          fatal = true;
        }
      static const char *const second_names[] = {"Suu", "Suv", "Svv"};
      for (int k = 0; k < 3; ++k)
        if (!ev.face_second_derivatives || unset<3>([&](double *out, int which) {
              // The same scheme with three outputs, so the procedure is called six times for a
              // curve, twice for each output.
              double d[3][3];
              for (auto &v : d)
                for (double &x : v) x = which;
              ev.face_second_derivatives(w, face, uvs[which], d[0], d[1], d[2]);
              std::memcpy(out, d[k], sizeof d[k]);
            })) {
          xo_send(w, "Fatal: procedure cad_surf2 does not set output parameter %s %d %d %g\n", second_names[k], face,
                  c.iedge, ts);
          fatal = true;
        }

      // End positions against the first seen for each point.
      if (!ev.edge_uv || !ev.face_point) continue;
      double P[2][3] = {};
      const double t[2] = {tmin, tmax};
      for (int k = 0; k < 2; ++k) {
        double uv[2] = {0, 0};
        ev.edge_uv(w, is, ic, t[k], uv);
        if (w->error.status) return done();
        ev.face_point(w, face, uv, P[k]);
      }
      const int ends[2] = {A, B};
      for (int k = 0; k < 2; ++k) {
        const int p = ends[k];
        // Ends outside 1..npoints have no slot in coor and are passed over without a message.
        if (p < 1 || p > npoints) continue;
        double *q = coor + 3 * p;
        // The first position seen for a point stays its reference, so deviations are measured from
        // one fixed place and do not add up from patch to patch. A deviation is only a warning.
        if (q[0] == 1e38) {
          std::memcpy(q, P[k], sizeof P[k]);
        } else if (qv::dist2_3(P[k], q) > eps2 && verbosity(w) > 49) {
          xo_send(w,
                  k == 0 ? "Warning: is %d ic %d: end A coor %g %g %g instead of %g %g %g\n"
                         : "Warning: is %d ic %d: end B coor %g %g %g instead of %g %g %g\n",
                  is, ic, P[k][0], P[k][1], P[k][2], q[0], q[1], q[2]);
        }
      }
      // Compares the curve's own two ends. With a tolerance of 0.01, ends 7 7 lying 0.5 apart and
      // ends 7 8 lying 0.001 apart both give a warning.
      const double d2 = qv::dist2_3(P[0], P[1]);
      if (verbosity(w) > 19) {
        if (A == B && d2 > eps2)
          xo_send(w, "Warning: is %d ic %d: extremities have same reference but large distance %g\n", is, ic,
                  std::sqrt(d2));
        else if (A != B && d2 < eps2)
          xo_send(w, "Warning: is %d ic %d: extremities have different references but small distance %g\n", is, ic,
                  std::sqrt(d2));
      }
    }
    // The lookup counts on renump being sorted.
    if (patch.internes_refp && verbosity(w) > 19)
      for (int k = 1; k <= patch.np; ++k)
        if (pxr_find_sorted_int(g.renump, g.nrenump, patch.internes_refp[k]))
          xo_send(w, "Warning: internal point with same reference as an endpoint: is %d refp %d\n", is,
                  patch.internes_refp[k]);
  }

  int low = 0, two = 0, high = 0;
  for (int j = 1; j <= ncurves; ++j) {
    const std::int32_t *e = curves + 5 * j;
    const int deg = e[3];
    const int face = ref(g.renums, g.nrenums, e[2]);
    // For typc 1 the regular count is 2, a boundary curve where two patches meet. For the other
    // types it is 1, a curve inside a single patch.
    if (e[4] == 1) {
      if (deg == 2) {
        ++two;
      } else if (deg < 2) {
        ++low;
        if (verbosity(w) > 49)
          xo_send(w,
                  "Warning: boundary curve with reference %d (patch ref. %d, extremity ref. %d %d) appears %d time\n",
                  rc(j), face, rp(e[0]), rp(e[1]), deg);
      } else {
        ++high;
        if (verbosity(w) > 19)
          xo_send(w,
                  "Warning: boundary curve with reference %d (patch ref. %d, extremity ref. %d %d) appears %d times\n",
                  rc(j), face, rp(e[0]), rp(e[1]), deg);
      }
    } else if (deg != 1) {
      xo_send(w,
              "Warning: non boundary curve with reference %d (patch ref. %d, extremity ref. %d %d) appears %d times\n",
              rc(j), face, rp(e[0]), rp(e[1]), deg);
    }
  }
  const int total = low + two + high;
  if (verbosity(w) > 9) {
    xo_send(w, "Info: number of boundary curves having degree <= 1: %d\n", low);
    xo_send(w, "      number of boundary curves having degree == 2: %d\n", two);
    xo_send(w, "      number of boundary curves having degree >= 3: %d\n", high);
    xo_send(w, "                                     total number: %d\n", total);
    // The order of the tests matters: counts 3 + 40 + 1 are non-manifold in spite of the open
    // curves, 0 + 12 + 0 is closed, and 3 + 12 + 0 has a boundary.
    if (high > 0) {
      xo_send(w, "      ==> it is a NON-manifold surface\n");
      xo_send(w, "- total: %d + %d + %d = %d\n", low, two, high, total);
    } else if (low == 0) {
      xo_send(w, "      ==> it is a manifold surface (without boundary)\n");
      xo_send(w, "- total: %d + %d + %d = %d\n", 0, two, 0, total);
    } else {
      xo_send(w,
              "      ==> it is a manifold surface with boundary (without boundary if all the curves having degree one "
              "are degenerate)\n");
      xo_send(w, "- total: %d + %d + %d = %d\n", low, two, high, total);
    }
  }

  if (low > 0 && verbosity(w) > 9) {
    // Open degree-one curves by their stored ends; the walks reuse the degree slot as the mark.
    int closed = 0, components = 0, open = 0;
    for (int j = 1; j <= ncurves; ++j) {
      std::int32_t *e = curves + 5 * j;
      // The tally and its warnings are done, so the degree slot can be overwritten: 1 is an open
      // curve still to walk, 0 one already walked, -1 one left out of the walks.
      if (e[4] != 1 || e[3] != 1) {
        e[3] = -1;  // not an open curve of degree one
        continue;
      }
      if (e[0] == e[1]) {
        ++closed;
        e[3] = -1;
        if (verbosity(w) > 19)
          xo_send(w, "Info: curve with reference %d (patch ref. %d, extremities ref. %d) is closed or degenerate\n",
                  rc(j), ref(g.renums, g.nrenums, e[2]), rp(e[0]));
      } else {
        ++open;
      }
    }
    for (int j = 1; j <= ncurves; ++j) {
      std::int32_t *e = curves + 5 * j;
      if (e[3] != 1) continue;
      const int S = e[0];
      int E = e[1], walked = 1;
      e[3] = 0;
      // Each step takes an unwalked open curve touching E and moves E to its other end. Curves
      // 1-2, 3-2 and 3-1 move E from 2 to 3 to 1, so walked is 3 and E equals S, a closed loop.
      // Clearing the slot keeps a curve from being taken twice and makes the walk end.
      for (bool found = true; found;) {
        found = false;
        for (int m = 1; m <= ncurves && !found; ++m) {
          std::int32_t *o = curves + 5 * m;
          if (o[3] != 1 || (o[0] != E && o[1] != E)) continue;
          E = o[0] == E ? o[1] : o[0];
          o[3] = 0;
          ++walked;
          found = true;
        }
      }
      ++components;
      // Details are printed for ten components; the eleventh prints dots, and the later ones are
      // only counted.
      if (verbosity(w) > 19) {
        if (components == 1) xo_send(w, "\n");
        if (components <= 10)
          xo_send(w,
                  "Analyzis of the boundary curves having degree one: connected component %d extremity ref. %d and %d "
                  "(number of curves %d)\n",
                  components, rp(S), rp(E), walked);
        else if (components == 11)
          xo_send(w, "Analyzis of the boundary curves having degree one: ...\n");
      }
    }
    xo_send(w, "\nAnalyzis of the boundary curves having degree one:\n");
    xo_send(w, "- %d curves are closed or degenerate (same reference at both extremities)\n", closed);
    xo_send(w, "- %d curves are open, making %d connected components\n", open, components);
  }

  // Both tables go before the flag is looked at, so the error exit and the normal end need no
  // release of their own.
  done();
  if (fatal) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 5, "check_tsmo (end) - terminating - fatal errors found\n");
    return;
  }
  if (verbosity(w) > 9) xo_send(w, "check_tsmo (end) - continuing\n");
}
