// Imported curves: polylines read from a file, every point placed on the
// patches (at a curve end, on a curve or inside a patch), a red point added
// where a polyline passes from one patch into another, the patch curves cut
// at the placed points; then each segment made a two-point curve of its
// patch so that the patch meshers keep it as an edge.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_belgrun.h"
#include "plexura/kernel/ondrel_m/ondrel_support.h"

namespace {

int verbosity(const xow *w) { return w->xo2d.verb; }
// Called methods report failure through the error record, so this test follows them before their
// results are used.
bool failed(const xow *w) { return w->error.status != 0; }

// Position codes of an imported point.
enum : std::int32_t { kFirstEnd = 0, kSecondEnd = 1, kOnCurve = 2, kInside = 3, kRedPoint = 4 };


// The working record of the curve being placed: entries 1..count of
// pcs/is/ic/t, packed uv and xyz; freed on every exit.
struct work_record {
  xos_imported_curve r{};
  int capacity = 0;
  ~work_record() { pxr_imported_curve_clear(&r); }
  // The integer arrays and t are counted from 1 and need cap + 1 entries, while uv and xyz are
  // packed from 0. If one allocation fails, the destructor frees the earlier ones.
  bool allocate(xow *w, int cap) {
    capacity = cap;
    return (r.pcs = ondrel_alloc<std::int32_t>(w, cap + 1LL, "import.pcs")) &&
           (r.is = ondrel_alloc<std::int32_t>(w, cap + 1LL, "import.is")) &&
           (r.ic = ondrel_alloc<std::int32_t>(w, cap + 1LL, "import.ic")) &&
           (r.t = ondrel_alloc<double>(w, cap + 1LL, "import.t")) &&
           (r.uv = ondrel_alloc<double>(w, 2LL * cap, "import.uv")) &&
           (r.xyz = ondrel_alloc<double>(w, 3LL * cap, "import.xyz"));
  }
};

// One placed point.
struct placed {
  // ic and t are 0 for a point inside a patch, so pcs has to be checked before ic is used as a
  // curve index.
  std::int32_t pcs, is, ic;
  double t, uv[2], xyz[3];
};

// When the record is full it raises the error and returns false, leaving the count and the entries
// as they were.
bool append(xow *w, xos_imported_curve *work, int *count, int capacity, const placed &p) {
  if (*count >= capacity) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d\n", capacity);
    return false;
  }
  const int k = ++*count;
  work->pcs[k] = p.pcs, work->is[k] = p.is, work->ic[k] = p.ic, work->t[k] = p.t;
  std::copy(p.uv, p.uv + 2, work->uv + 2 * (k - 1));
  std::copy(p.xyz, p.xyz + 3, work->xyz + 3 * (k - 1));
  return true;
}

// Hands back a copy, so the point survives when its slot is overwritten; pxr_import_patch_crossing
// relies on this.
placed entry(const xos_imported_curve *work, int k) {
  placed p{work->pcs[k], work->is[k], work->ic[k], work->t[k], {}, {}};
  std::copy(work->uv + 2 * (k - 1), work->uv + 2 * k, p.uv);
  std::copy(work->xyz + 3 * (k - 1), work->xyz + 3 * k, p.xyz);
  return p;
}

bool patch_has_refc(const xos_patch &p, int refc) {
  for (int ic = 1; ic <= p.nc; ++ic)
    if (p.TC[ic].refc == refc) return true;
  return false;
}

// The uv and xyz of every point of the imported curves given on patch
// curves (patch ref2d[0], curve ref2d[1], parameters t).
bool prepare_given_curves(xow *w) {
  xos_glo_block &g = w->xos_glo;
  for (int i = 1; i <= g.nimp; ++i) {
    xos_curve &c = g.import_TC[i];
    const int is = c.ref2d[0], ic = c.ref2d[1];
    // Empty curves pass before the check of ref2d, so an empty curve without a valid patch is no
    // error.
    if (c.n < 1) continue;
    if (is < 1 || is > g.ns || ic < 1 || ic > g.TSMO[is].nc || !c.t) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "insert_tsmo_curves: curve %d is on no patch curve (is %d ic %d)\n",
                     i, is, ic);
      return false;
    }
    // Old coordinates are dropped because both arrays are worked out again from t. t counts from 1
    // and the packed arrays from 0, hence t[k + 1] beside 2 * k and 3 * k.
    ondrel_release(c.uv);
    ondrel_release(c.xyz);
    if (!(c.uv = ondrel_alloc<double>(w, 2LL * c.n, "curve->uv"))) return false;
    if (!(c.xyz = ondrel_alloc<double>(w, 3LL * c.n, "curve->xyz"))) return false;
    for (int k = 0; k < c.n; ++k) {
      smo_edge_uv(w, is, ic, c.uv + 2 * k, c.t[k + 1]);
      if (failed(w)) return false;
      g.eval.face_point(w, g.TSMO[is].refs, c.uv + 2 * k, c.xyz + 3 * k);
      if (failed(w)) return false;
    }
  }
  return true;
}

}  // namespace

// Works in two stages: the point is first brought onto its nearest patch, giving Y, and then Y is
// compared with the nearest curve. The point ends up either on that curve or inside the patch. If
// one of the searches or the surface descent fails, the outputs are not written.
void pxr_place_imported_point(xow *w, int icimp, int ip, const double X[3], int *pcs, int *is_out, int *ic_out,
                              double *t_out, double uv_out[2], double xyz_out[3]) {
  xos_glo_block &g = w->xos_glo;
  const xos_settings &s = w->xos;
  int is = 0;
  double uv0[2] = {0, 0}, d2 = 0;
  find_nearest_surface(w, X, &is, uv0, &d2);
  if (failed(w)) return;
  // Distances are squared here, so the tolerance is squared too. A point beyond it is reported and
  // still placed.
  if (d2 > s.eps_imports * s.eps_imports)
    xo_send(w, "warning, imported point ic %d ip %d is far from patch %d (%g >= %g)\n", icimp, ip, is, std::sqrt(d2),
            s.eps_imports);
  double uv1[2], Y[3];
  steepest_dsc_surface(w, X, is, uv0, uv1, Y);
  if (failed(w)) return;
  int is2 = 0, ic = 0;
  double t = 0, d2c = 0;
  // The search starts from Y, not X, so eps_importc measures the gap between the point on the
  // patch and the curve. How far the imported point lay off the surface does not count.
  find_nearest_curve(w, Y, &is2, &ic, &t, &d2c);
  if (failed(w)) return;
  const int n = g.import_TC && icimp >= 1 && icimp <= g.nimp ? g.import_TC[icimp].n : 0;
  if (d2c < s.eps_importc * s.eps_importc) {
    if (verbosity(w) > 99)
      xo_send(w, "insert_tsmo_curves: curve %d/%d point %d/%d inside a curve of patch %d (d %g <  eps_importc %g)\n",
              icimp, g.nimp, ip, n, is2, std::sqrt(d2c), s.eps_importc);
    *pcs = kOnCurve, *is_out = is2, *ic_out = ic;
    steepest_dsc_curve(w, Y, is2, ic, t_out, uv_out, t, xyz_out);
    return;
  }
  if (verbosity(w) > 99)
    xo_send(w, "insert_tsmo_curves: curve %d/%d point %d/%d inside patch %d .......... (d %g >= eps_importc %g)\n",
            icimp, g.nimp, ip, n, is, std::sqrt(d2c), s.eps_importc);
  *pcs = kInside, *is_out = is, *ic_out = 0, *t_out = 0;
  std::copy(uv1, uv1 + 2, uv_out);
  std::copy(Y, Y + 3, xyz_out);
}

void read_dc_import(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const xos_settings &s = w->xos;
  const int v = verbosity(w);
  if (v > 9) {
    xo_send(w, "\n-------- read_dc_import - ");
    print_time_stamp(w);
  }
  if (std::strcmp(s.import_format, "none") == 0) {
    if (v > 9) xo_send(w, "read_dc_import: import_format none (read no file)\n");
    return;
  }
  using reader = void (*)(xow *, std::FILE *, xos_curve **, int *);
  const struct {
    const char *format;
    reader read;
  } readers[] = {{"dc.dcurves", read_dc_dcurves}, {"dc.dv3", read_dv3}, {"dc.mesh", read_dis_mesh}, {"dc.ons", read_dis_ons}};
  reader read = nullptr;
  for (const auto &r : readers)
    if (std::strcmp(s.import_format, r.format) == 0) read = r.read;
  if (!read) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "read_dc_import: unknown import format: %s\n", s.import_format);
    return;
  }
  char name[sizeof s.prefix + sizeof s.import_format + 1];
  const int length = std::snprintf(name, sizeof name, "%s-%s", s.prefix, s.import_format);
  if (length < 0 || length >= static_cast<int>(sizeof name) || !xo_dir_file_name(w, name)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "file name too long: %s%s\n", w->file_dir, name);
    return;
  }
  if (v > 9) xo_send(w, "read_dc_import: read file %s\n", w->file_name);
  std::FILE *f = ondrel_open(w, "r");
  if (!f) return;
  pxr_free_imported_curves(g);
  xos_curve *table = nullptr;
  int count = 0;
  read(w, f, &table, &count);
  std::fclose(f);
  // The session does not hold the table yet, so a failed read has to free both the curve records
  // and the table here.
  if (failed(w)) {
    // The readers hand back what they filled before the fault.
    for (int k = 1; table && k <= count; ++k) pxr_curve_record_free(&table[k]);
    quorvane_free(table);
    return;
  }
  g.import_TC = table;
  g.nimp = count;
  if (s.intermedfile == 1) {
    if (!xo_dir_file_name(w, "intermed-import.mesh")) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 3, "file name too long: %sintermed-import.mesh\n", w->file_dir);
      return;
    }
    pxr_write_curves_mesh(w, table, count);
  }
}

// Halves the segment from A in patch pa to B in patch pb, keeping one end on each side, until it
// is short. It then adds a red point on the curve shared by both patches that lies nearest to the
// last midpoint. If a third patch turns up, each half is searched on its own.
void pxr_find_patch_crossing(xow *w, const double A0[3], int pa, const double B0[3], int pb,
                             xos_imported_curve *work, int *count, int capacity) {
  xos_glo_block &g = w->xos_glo;
  double A[3], B[3], M[3];
  std::copy(A0, A0 + 3, A), std::copy(B0, B0 + 3, B);
  // A segment as long as the diagonal takes 14 halvings: 2^-13 is about 0.000122, still above
  // 0.0001, and 2^-14 about 0.000061.
  const double stop = 1e-4 * g.diagonal;
  for (;;) {
    // The midpoint is taken before the length test, so M is set for the curve search below even
    // when the two points start out closer than the stop length.
    for (int d = 0; d < 3; ++d) M[d] = (A[d] + B[d]) / 2;
    if (qv::dist2_3(A, B) <= stop * stop) break;
    int pm = 0;
    double uv[2], d2 = 0;
    find_nearest_surface(w, M, &pm, uv, &d2);
    if (failed(w)) return;
    if (pm == pa) {
      std::copy(M, M + 3, A);
    } else if (pm == pb) {
      std::copy(M, M + 3, B);
    } else {
      // A patch in between: a crossing on each side of it.
      pxr_find_patch_crossing(w, A, pa, M, pm, work, count, capacity);
      if (!failed(w)) pxr_find_patch_crossing(w, M, pm, B, pb, work, count, capacity);
      return;
    }
  }
  const xos_patch &P = g.TSMO[pa], &Q = g.TSMO[pb];
  int best_curve = 0, best_segment = 0;
  double best = 0, best_s = 0;
  for (int i = 1; i <= P.nc; ++i) {
    const xos_curve &c = P.TC[i];
    // Patches count as neighbours along a curve when both hold its refc, so the boundary curves
    // must have been identified before this runs.
    if (!patch_has_refc(Q, c.refc) || !c.xyz) continue;
    for (int k = 1; k < c.n; ++k) {
      double s = 0, d2 = 0;
      pxr_project_point_segment_3d(M, c.xyz + 3 * (k - 1), c.xyz + 3 * k, &s, &d2);
      if (!best_curve || d2 < best) best = d2, best_s = s, best_curve = i, best_segment = k;
    }
  }
  // This is not an error: nothing is appended, and the two placed points stay next to each other
  // in the record.
  if (!best_curve) {
    if (verbosity(w) > 9)
      xo_send(w, "Warning: edge from patch %d to patch %d cannot be imported (no common boundary curve)\n", pa, pb);
    return;
  }
  const xos_curve &c = P.TC[best_curve];
  const int k = best_segment;
  const double s = best_s;
  // Segment k joins points k and k + 1. With t of 0.2 and 0.6 and s = 0.25 the red point gets 0.3;
  // a curve without t gets s itself.
  placed red{kRedPoint, pa, best_curve, c.t ? c.t[k] + s * (c.t[k + 1] - c.t[k]) : s, {}, {}};
  for (int d = 0; d < 2; ++d) red.uv[d] = c.uv ? c.uv[2 * (k - 1) + d] + s * (c.uv[2 * k + d] - c.uv[2 * (k - 1) + d]) : 0;
  for (int d = 0; d < 3; ++d) red.xyz[d] = c.xyz[3 * (k - 1) + d] + s * (c.xyz[3 * k + d] - c.xyz[3 * (k - 1) + d]);
  append(w, work, count, capacity, red);
}

// Expects the last two entries of work to lie in different patches, with A and B as their imported
// positions. If one patch can hold the whole segment, the record stays as it is.
void pxr_import_patch_crossing(xow *w, const double A[3], const double B[3], xos_imported_curve *work, int *count,
                               int capacity) {
  const xos_glo_block &g = w->xos_glo;
  const int last = *count;
  const int a = work->pcs[last - 1], b = work->pcs[last];
  const int pa = work->is[last - 1], pb = work->is[last];
  auto refc = [&](int p, int c) { return g.TSMO[p].TC[c].refc; };
  bool shared = false;
  if (a == kOnCurve && b == kOnCurve) {
    // Two points on curves need no crossing when some patch, not necessarily pa or pb, carries
    // both curves. The references can be looked up here because both entries have a curve index.
    for (int p = 1; p <= g.ns && !shared; ++p)
      shared = patch_has_refc(g.TSMO[p], refc(pa, work->ic[last - 1])) && patch_has_refc(g.TSMO[p], refc(pb, work->ic[last]));
  } else if (a == kOnCurve && b == kInside) {
    shared = patch_has_refc(g.TSMO[pb], refc(pa, work->ic[last - 1]));
  } else if (a == kInside && b == kOnCurve) {
    shared = patch_has_refc(g.TSMO[pa], refc(pb, work->ic[last]));
  }
  if (shared) return;
  // The crossing points go between the two entries.
  const placed current = entry(work, last);
  // Lowering the count frees the last slot for the crossing points. With two of them found and the
  // entry at 7, they take 7 and 8 and the saved entry returns at 9.
  --*count;
  pxr_find_patch_crossing(w, A, pa, B, pb, work, count, capacity);
  if (failed(w)) return;
  append(w, work, count, capacity, current);
}

// Turns each point that lies on a curve into a curve end, first by matching it with an existing
// end and otherwise by cutting the curve there. Points are handled in order, so those before the
// current one already carry an end code or lie inside a patch; the update after a cut depends on
// that.
void insert_tsmo_points(xow *w, xos_imported_curve *TI) {
  xos_glo_block &g = w->xos_glo;
  const xos_settings &s = w->xos;
  if (verbosity(w) > 9) xo_send(w, "insert_tsmo_points\n");
  const bool given = std::strcmp(s.import_format, "is_ic_t") == 0;
  const double eps2 = s.topo_eps1 * s.topo_eps1;
  for (int i = 1; i <= g.nimp; ++i) {
    xos_imported_curve &c = TI[i];
    for (int k = 1; k <= c.n; ++k) {
      if (c.pcs[k] == kInside) continue;
      const xos_curve &C = g.TSMO[c.is[k]].TC[c.ic[k]];
      const double *X = c.xyz + 3 * (k - 1);
      if (!C.xyz || C.n < 1) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 4, "insert_tsmo_points: curve %d of patch %d has no points\n", c.ic[k],
                       c.is[k]);
        return;
      }
      if (!given) {
        const double d0 = qv::dist2_3(X, C.xyz), d1 = qv::dist2_3(X, C.xyz + 3 * (C.n - 1));
        if (d0 < eps2 || d1 < eps2) {
          // When both ends are within the tolerance the nearer one wins, and a tie goes to the
          // first.
          c.pcs[k] = d1 < d0 ? kSecondEnd : kFirstEnd;
          continue;
        }
      } else {
        const xos_curve &T = g.import_TC[i];
        // Given points are matched by exact parameter, without a tolerance.
        if (T.t[k] == T.tend[0]) {
          c.pcs[k] = kFirstEnd;
          continue;
        }
        if (T.t[k] == T.tend[1]) {
          c.pcs[k] = kSecondEnd;
          continue;
        }
      }
      // The reference is kept in a local because C is not read again once the curve has been cut.
      const int igloc = C.refc;
      insert_tsmo_point(w, igloc, X);
      if (failed(w)) return;
      const int K = g.topo_iglocmax;
      // The placed points on the cut curve follow their piece.
      for (int m = 1; m <= g.nimp; ++m) {
        xos_imported_curve &o = TI[m];
        for (int f = 1; f <= o.n; ++f) {
          if (o.pcs[f] == kInside) continue;
          const xos_curve &piece = g.TSMO[o.is[f]].TC[o.ic[f]];
          if (piece.refc != igloc && piece.refc != K) continue;
          // topo_mark is used as the index, in the same patch, of the piece that follows this one,
          // with 0 for none.
          const int next = piece.topo_mark;
          if (m == i && f == k) {
            o.pcs[f] = kSecondEnd;
          } else if (m < i || (m == i && f < k)) {
            // An earlier point at the old second end belongs to the following piece now; one at
            // the first end stays where it is.
            if (o.pcs[f] == kSecondEnd && next) o.ic[f] = next;
          } else if (next) {
            // A later point has no end code yet, so its parameter decides: if the piece now spans
            // 0 to 0.4, a point at 0.7 moves to the next one. The ends are ordered first because
            // tend may run downward.
            const double lo = std::min(piece.tend[0], piece.tend[1]), hi = std::max(piece.tend[0], piece.tend[1]);
            if (o.t[f] < lo || o.t[f] > hi) o.ic[f] = next;
          }
        }
      }
    }
  }
}

namespace {

// The patches' supports and the search grids over supports and curves;
// false once the error record is set.
bool build_supports_and_grids(xow *w) {
  build_support(w);
  if (failed(w)) return false;
  build_support_grid(w);
  if (failed(w)) return false;
  build_smo2d_grid(w);
  if (failed(w)) return false;
  build_smo3d_grid(w);
  return !failed(w);
}

}  // namespace

// Places every point of every imported curve, adds red points where consecutive points change
// patch, stores the result in g.TI and then cuts the patch curves. Curves given by patch, curve
// and parameter skip the searches, so the supports and grids are not built for them.
void insert_tsmo_curves(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const xos_settings &s = w->xos;
  const int v = verbosity(w);
  if (!g.import_TC) {
    if (v > 9) xo_send(w, "insert_tsmo_curves: TC = NULL (no action)\n");
    return;
  }
  if (v > 9) xo_send(w, "insert_tsmo_curves: %d imported curves\n", g.nimp);
  if (g.nimp == 0) return;
  const bool given = std::strcmp(s.import_format, "is_ic_t") == 0;
  if (given) {
    if (!prepare_given_curves(w)) return;
  } else {
    if (!build_supports_and_grids(w)) return;
  }

  int largest = 0;
  for (int i = 1; i <= g.nimp; ++i) {
    const xos_curve &c = g.import_TC[i];
    largest = std::max(largest, c.n);
    for (int e = 1; e < c.n && c.xyz; ++e) {
      const double d = qv::dist3(c.xyz + 3 * (e - 1), c.xyz + 3 * e);
      if (d < s.topo_eps1) {
        xo_send(w, "insert_tsmo_curves: warning, imported curve %d short edge %d d %g topo_eps1 %g\n", i, e, d,
                s.topo_eps1);
        break;
      }
      if (d > s.edgesizemax) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 4, "curve %d edge %d has length %g > edgesizemax %g\n", i, e, d,
                       s.edgesizemax);
        return;
      }
    }
  }

  work_record work;
  // The extra room is for red points: with 30 points in the longest curve there are 160 entries.
  // One record serves all the curves in turn, and append raises an error if it fills up.
  if (!work.allocate(w, 2 * largest + 100)) return;
  if (g.TI) {
    for (int k = 1; k <= g.nimp; ++k) pxr_imported_curve_clear(&g.TI[k]);
    ondrel_release(g.TI);
  }
  if (!(g.TI = ondrel_alloc<xos_imported_curve>(w, g.nimp + 1LL, "TI"))) return;
  for (int icimp = 1; icimp <= g.nimp; ++icimp) {
    const xos_curve &c = g.import_TC[icimp];
    int count = 0;
    for (int ip = 0; ip < c.n; ++ip) {
      placed p{};
      if (given) {
        p = {kOnCurve, c.ref2d[0], c.ref2d[1], c.t[ip + 1], {}, {}};
        std::copy(c.uv + 2 * ip, c.uv + 2 * ip + 2, p.uv);
        std::copy(c.xyz + 3 * ip, c.xyz + 3 * ip + 3, p.xyz);
      } else {
        pxr_place_imported_point(w, icimp, ip + 1, c.xyz + 3 * ip, &p.pcs, &p.is, &p.ic, &p.t, p.uv, p.xyz);
        if (failed(w)) return;
      }
      if (!append(w, &work.r, &count, work.capacity, p)) return;
      // A count above 1 means ip is at least 1, so the previous imported point read below exists.
      if (count > 1 && work.r.is[count] != work.r.is[count - 1]) {
        pxr_import_patch_crossing(w, c.xyz + 3 * (ip - 1), c.xyz + 3 * ip, &work.r, &count, work.capacity);
        if (failed(w)) return;
      }
    }
    xos_imported_curve &T = g.TI[icimp];
    T.n = count;
    const long long n1 = count + 1LL;
    if (!(T.pcs = ondrel_alloc<std::int32_t>(w, n1, "TI[icimp].pcs")) ||
        !(T.pcsori = ondrel_alloc<std::int32_t>(w, n1, "TI[icimp].pcsori")) ||
        !(T.is = ondrel_alloc<std::int32_t>(w, n1, "TI[icimp].is")) ||
        !(T.ic = ondrel_alloc<std::int32_t>(w, n1, "TI[icimp].ic")) ||
        !(T.iglopi = ondrel_alloc<std::int32_t>(w, n1, "TI[icimp].iglopi")) ||
        !(T.t = ondrel_alloc<double>(w, n1, "TI[icimp].t")))
      return;
    if (count > 0 && (!(T.uv = ondrel_alloc<double>(w, 2LL * count, "TI[icimp].uv")) ||
                      !(T.xyz = ondrel_alloc<double>(w, 3LL * count, "TI[icimp].xyz"))))
      return;
    for (int k = 1; k <= count; ++k) {
      // insert_tsmo_points replaces pcs by end codes, while pcsori keeps how the point was first
      // placed; the later test for red points reads pcsori.
      T.pcs[k] = T.pcsori[k] = work.r.pcs[k];
      T.is[k] = work.r.is[k], T.ic[k] = work.r.ic[k], T.t[k] = work.r.t[k];
    }
    std::copy(work.r.uv, work.r.uv + 2 * count, T.uv);
    std::copy(work.r.xyz, work.r.xyz + 3 * count, T.xyz);
  }
  // The working arrays go before the cutting starts. The destructor clears the record once more on
  // return, so clearing has to leave it fit for a second clear.
  pxr_imported_curve_clear(&work.r);
  insert_tsmo_points(w, g.TI);
}

// ---- Imported edges ----

namespace {

// The vertex number within patch P of global point a: the ref2d of the
// first curve end of P numbered a (0 when none).
int vertex_of(const xos_patch &P, int a) {
  for (int ic = 1; ic <= P.nc; ++ic)
    for (int e = 0; e < 2; ++e)
      if (P.TC[ic].iglope[e] == a) return P.TC[ic].ref2d[e];
  return 0;
}

// The -1 stands in the slot of the first arc length, so a curve without s2d cannot carry the mark.
bool marked(const xos_curve &c) { return c.s2d && c.s2d[1] == -1; }

// The numbers a point carries along an imported curve.
struct numbers {
  // The global number identifies the point in all patches, the vertex number within one patch.
  int global = 0, vertex = 0;
};

// Each call uses up numbers and raises the patch's counts, so it must run once per new point. With
// topo_iglopemax at 57 and nvertices at 12 the result is 58 and 13.
numbers fresh_numbers(xos_glo_block &g, int P) {
  xos_patch &p = g.TSMO[P];
  ++p.nbpoints;
  return {++g.topo_iglopemax, ++p.nvertices};
}

}  // namespace

// Leaves in stack3_ijk the curve of P that the new edge replaces, counted by nstack3. Curves
// already marked for removal are passed over. When several join a and b, as two arcs between the
// same points do, the one nearest to the middle of AB is kept.
void pxr_curves_joining_vertices(xow *w, int P, const double A[3], const double B[3], int a, int b) {
  xos_glo_block &g = w->xos_glo;
  const xos_patch &p = g.TSMO[P];
  g.nstack3 = 0;
  for (int ic = 1; ic <= p.nc; ++ic) {
    const xos_curve &c = p.TC[ic];
    if (marked(c)) continue;
    if (!((c.iglope[0] == a && c.iglope[1] == b) || (c.iglope[0] == b && c.iglope[1] == a))) continue;
    if (g.nstack3 + 1 >= g.jmax_stack) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d\n", g.jmax_stack);
      return;
    }
    g.stack3_ijk[++g.nstack3] = ic;
  }
  if (g.nstack3 < 2) return;
  double mid[3];
  for (int d = 0; d < 3; ++d) mid[d] = (A[d] + B[d]) / 2;
  int best = 0;
  double nearest = 0;
  for (int k = 1; k <= g.nstack3; ++k) {
    const xos_curve &c = p.TC[g.stack3_ijk[k]];
    for (int j = 1; j < c.n && c.xyz; ++j) {
      double s = 0, d2 = 0;
      pxr_project_point_segment_3d(mid, c.xyz + 3 * (j - 1), c.xyz + 3 * j, &s, &d2);
      if (!best || d2 < nearest) best = g.stack3_ijk[k], nearest = d2;
    }
  }
  // If none of the candidates has a segment to measure, the first one listed is taken.
  if (!best) best = g.stack3_ijk[1];
  g.stack3_ijk[1] = best;
  g.nstack3 = 1;
}

// Appends a two-point curve to patch P and makes points j and j + 1 its ends. The caller must have
// raised topo_iglocmax first, since its current value becomes the reference; calls for several
// patches without raising it again give all these curves one shared reference. mode goes into
// typc.
void pxr_add_edge_curve(xow *w, xos_imported_curve *TI, int i, int j, int P, int a, int b, int ra, int rb,
                        int mode) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &p = g.TSMO[P];
  xos_imported_curve &c = TI[i];
  double uv[4], xyz[6];
  // A point inside its patch is where it was placed; another is the end of
  // a curve of P with that vertex number.
  auto point = [&](int k, int r, const char *which) {
    if (c.pcs[k] == kInside) {
      std::copy(c.uv + 2 * (k - 1), c.uv + 2 * k, uv + 2 * (k - j));
      std::copy(c.xyz + 3 * (k - 1), c.xyz + 3 * k, xyz + 3 * (k - j));
      return true;
    }
    for (int ic = 1; ic <= p.nc; ++ic) {
      const xos_curve &e = p.TC[ic];
      const int end = e.ref2d[0] == r ? 0 : e.ref2d[1] == r ? 1 : -1;
      if (end < 0 || e.n < 1 || !e.uv || !e.xyz) continue;
      // The end's ref2d gives the vertex, and its uv is taken from a curve of P itself, because
      // the same point has other uv values in another patch.
      const int q = end == 0 ? 0 : e.n - 1;
      std::copy(e.uv + 2 * q, e.uv + 2 * q + 2, uv + 2 * (k - j));
      std::copy(e.xyz + 3 * q, e.xyz + 3 * q + 3, xyz + 3 * (k - j));
      return true;
    }
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "point %s not found is %d ref2d %d\n", which, P, r);
    return false;
  };
  if (!point(j, ra, "P") || !point(j + 1, rb, "Q")) return;
  const int nc = p.nc, fresh = nc + 1;
  xos_curve *table = ondrel_alloc<xos_curve>(w, nc + 2LL, "TCnew");
  if (!table) return;
  xos_curve &e = table[fresh];
  if (!(e.t = ondrel_alloc<double>(w, 3, "TCnew[ncnew].t")) || !(e.s2d = ondrel_alloc<double>(w, 3, "TCnew[ncnew].s2d")) ||
      !(e.s3d = ondrel_alloc<double>(w, 3, "TCnew[ncnew].s3d")) || !(e.uv = ondrel_alloc<double>(w, 4, "TCnew[ncnew].uv")) ||
      !(e.xyz = ondrel_alloc<double>(w, 6, "TCnew[ncnew].xyz"))) {
    pxr_curve_record_free(&e);
    quorvane_free(table);
    return;
  }
  // The records move by value and keep their arrays, so just the old table is freed below.
  // Existing curves keep their indices, which the imported points and stack3_ijk refer to.
  std::copy(p.TC + 1, p.TC + nc + 1, table + 1);
  e.n = 2;
  e.typc = mode;
  e.refc = e.igloccad = g.topo_iglocmax;
  e.iglope[0] = a, e.iglope[1] = b;
  e.ref2d[0] = ra, e.ref2d[1] = rb;
  e.iedge = 0;
  e.tend[0] = 0, e.tend[1] = 1;
  e.t[1] = 0, e.t[2] = 1;
  e.s2d[1] = e.s3d[1] = 0;
  e.s2d[2] = std::hypot(uv[2] - uv[0], uv[3] - uv[1]);
  e.s3d[2] = qv::dist3(xyz, xyz + 3);
  std::copy(uv, uv + 4, e.uv);
  std::copy(xyz, xyz + 6, e.xyz);
  quorvane_free(p.TC);
  p.TC = table;
  p.nc = fresh;
  // The points now count as ends, so the next segment finds its start through the new curve, and a
  // further call for another patch looks them up by vertex number.
  for (int k : {j, j + 1}) {
    c.pcs[k] = k == j ? kFirstEnd : kSecondEnd;
    c.is[k] = P, c.ic[k] = fresh, c.t[k] = k == j ? 0 : 1;
    std::copy(uv + 2 * (k - j), uv + 2 * (k - j) + 2, c.uv + 2 * (k - 1));
    std::copy(xyz + 3 * (k - j), xyz + 3 * (k - j) + 3, c.xyz + 3 * (k - 1));
  }
}

// Adds segment j to patch P and, if it replaces a boundary curve, to the later patches that share
// that curve. It reads the choice left in stack3_ijk, so nstack3 must hold the state for this
// segment.
void pxr_import_edge_into_patches(xow *w, xos_imported_curve *TI, int i, int j, int P, int a, int b, int ra,
                                  int rb) {
  xos_glo_block &g = w->xos_glo;
  xos_imported_curve &c = TI[i];
  if (a == b) {
    // Both ends are one point, so no curve is made; a red point has its code raised from 4 to 5.
    for (int k : {j, j + 1})
      if (c.pcsori[k] == kRedPoint) c.pcsori[k] = kRedPoint + 1;
    return;
  }
  ++g.topo_iglocmax;
  const int listed = g.nstack3;
  // With no curve to replace, the edge runs within P alone and gets typc 2; a replacement gets
  // typc 1.
  if (listed == 0) return pxr_add_edge_curve(w, TI, i, j, P, a, b, ra, rb, 2);
  // The replaced curves' references, before the tables change.
  std::int32_t *refs = ondrel_alloc<std::int32_t>(w, listed + 1LL, "refs");
  if (!refs) return;
  for (int k = 1; k <= listed; ++k) {
    xos_curve &r = g.TSMO[P].TC[g.stack3_ijk[k]];
    refs[k] = r.refc;
    if (r.s2d) r.s2d[1] = -1;
  }
  pxr_add_edge_curve(w, TI, i, j, P, a, b, ra, rb, 1);
  // The search that chose P starts at patch 1, so when a curve is replaced no patch below P has
  // one joining these two points.
  for (int Q = P + 1; Q <= g.ns && !failed(w); ++Q) {
    xos_patch &q = g.TSMO[Q];
    bool any = false;
    for (int ic = 1; ic <= q.nc; ++ic)
      for (int k = 1; k <= listed; ++k)
        if (q.TC[ic].refc == refs[k] && q.TC[ic].s2d) q.TC[ic].s2d[1] = -1, any = true;
    if (!any) continue;
    int qa = 0, qb = 0;
    // Marked curves are still in the table and count here; the replaced curve itself normally
    // supplies both vertex numbers.
    for (int ic = 1; ic <= q.nc && !qa; ++ic) {
      const xos_curve &e = q.TC[ic];
      if (e.iglope[0] == a && e.iglope[1] == b) qa = e.ref2d[0], qb = e.ref2d[1];
      else if (e.iglope[0] == b && e.iglope[1] == a) qa = e.ref2d[1], qb = e.ref2d[0];
    }
    if (!qa || !qb) {
      // The last curve in order with each as an end.
      for (int ic = 1; ic <= q.nc; ++ic)
        for (int e = 0; e < 2; ++e) {
          if (q.TC[ic].iglope[e] == a) qa = q.TC[ic].ref2d[e];
          if (q.TC[ic].iglope[e] == b) qb = q.TC[ic].ref2d[e];
        }
    }
    if (!qa || !qb) {
      xo_send(w, "Warning: edge %d %d cannot be imported in patch %d (Z %d %d)\n", i, j, Q, a, b);
      break;
    }
    pxr_add_edge_curve(w, TI, i, j, Q, a, b, qa, qb, 1);
  }
  quorvane_free(refs);
}

// Drops the marked curves, then closes the gaps in curve indices and vertex numbers that this
// leaves. It runs after the last edge, because until then the indices held by the imported points
// and the stack must stay valid.
void pxr_remove_marked_curves(xow *w, xos_imported_curve *TI) {
  xos_glo_block &g = w->xos_glo;
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    int kept = 0;
    for (int ic = 1; ic <= p.nc; ++ic) kept += !marked(p.TC[ic]);
    if (kept == p.nc) continue;
    xos_curve *table = ondrel_alloc<xos_curve>(w, kept + 1LL, "TCnew");
    if (!table) return;
    auto remap = [&](int from, int to) {
      for (int i = 1; TI && i <= g.nimp; ++i)
        for (int k = 1; k <= TI[i].n; ++k)
          if (TI[i].is[k] == is && TI[i].ic[k] == from) TI[i].ic[k] = to;
    };
    int l = 0;
    for (int m = 1; m <= p.nc; ++m) {
      if (marked(p.TC[m])) {
        pxr_curve_record_free(&p.TC[m]);
      } else {
        table[++l] = p.TC[m];
      }
      // The index l is below m and m only rises, so a point once moved is not moved again. With
      // curve 2 of four removed, 3 becomes 2 and then 4 becomes 3.
      if (m != l) remap(m, l);
    }
    quorvane_free(p.TC);
    p.TC = table;
    p.nc = kept;
    // The vertex numbers ranked again over what is left.
    const int count = 2 * kept;
    // stack3_ijk serves as scratch space here, so whatever list it held is lost, and two vertex
    // numbers per curve have to fit.
    if (g.jmax_stack < 2 || count >= g.jmax_stack - 1) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d\n", g.jmax_stack);
      return;
    }
    std::int32_t *values = g.stack3_ijk;
    for (int ic = 1; ic <= kept; ++ic) values[2 * ic - 1] = p.TC[ic].ref2d[0], values[2 * ic] = p.TC[ic].ref2d[1];
    pxr_heapsort_ints(values, count);
    int e = 0;
    // Sorted values 2 5 5 9 shrink to 2 5 9, and each ref2d becomes its rank, so 9 turns into 3.
    // Testing e first avoids reading values[0], which is not filled.
    for (int k = 1; k <= count; ++k)
      if (e == 0 || values[k] != values[e]) values[++e] = values[k];
    for (int ic = 1; ic <= kept; ++ic)
      for (int end = 0; end < 2; ++end) p.TC[ic].ref2d[end] = pxr_find_sorted_int(values, e, p.TC[ic].ref2d[end]);
    // nbpoints changes by the same amount as the vertex count, so this must come before nvertices
    // is overwritten: going from 9 vertices to 3 takes 6 off.
    p.nbpoints += e - p.nvertices;
    p.nvertices = e;
  }
}

// Walks each imported curve segment by segment, finds the patch that holds both ends and their
// numbers there, and adds the segment as a curve. The points on curves must already carry end
// codes from insert_tsmo_points. A segment that fits no patch is reported and skipped, and the
// walk goes on.
void insert_tsmo_edges(xow *w, xos_imported_curve *TI) {
  xos_glo_block &g = w->xos_glo;
  const double eps2 = w->xos.topo_eps1 * w->xos.topo_eps1;
  if (verbosity(w) > 9) xo_send(w, "insert_tsmo_edges\n");
  for (int i = 1; i <= g.nimp; ++i) {
    xos_imported_curve &c = TI[i];
    const int n = c.n;
    if (n < 2) continue;
    const double *X = c.xyz;
    // Decided before the loop, as adding edges writes new positions into the same xyz array.
    const bool closed = qv::dist2_3(X + 3 * (n - 1), X) < eps2;
    numbers start, first;
    bool have_first = false, fresh_start = true;
    auto at_end = [&](int k) {
      const xos_curve &e = g.TSMO[c.is[k]].TC[c.ic[k]];
      return e.iglope[c.pcs[k] == kSecondEnd ? 1 : 0];
    };
    for (int j = 1; j < n; ++j) {
      const int k = j + 1;
      const bool in_j = c.pcs[j] == kInside, in_k = c.pcs[k] == kInside;
      // The last point of a closed curve takes the numbers of the first, so the loop joins up.
      // This needs the first segment to have been inserted.
      const bool last_closing = closed && j == n - 1 && have_first;
      int P = 0;
      numbers A, B;
      bool skip = false;
      // Cleared for each segment, or an edge with an end inside a patch would replace the curve
      // listed for an earlier one.
      g.nstack3 = 0;
      // A start inside a patch takes new numbers at the first segment and
      // after a skipped one (the carried numbers would be stale there).
      auto start_inside = [&](int patch) { return fresh_start ? fresh_numbers(g, patch) : start; };
      auto end_inside = [&](int patch) { return last_closing ? first : fresh_numbers(g, patch); };
      if (in_j && in_k) {
        if (c.is[j] != c.is[k]) {
          xo_send(w, "Warning: edge %d %d cannot be imported (A %d %d)\n", i, j, c.is[j], c.is[k]);
          skip = true;
        } else {
          P = c.is[j];
          A = start_inside(P);
          B = end_inside(P);
        }
      } else if (in_j) {
        P = c.is[j];
        const int b = at_end(k), rb = vertex_of(g.TSMO[P], b);
        if (!rb) {
          xo_send(w, "Warning: edge %d %d cannot be imported (B %d)\n", i, j, b);
          skip = true;
        } else {
          A = start_inside(P);
          B = {b, rb};
        }
      } else if (in_k) {
        P = c.is[k];
        const int a = at_end(j), ra = vertex_of(g.TSMO[P], a);
        if (!ra) {
          xo_send(w, "Warning: edge %d %d cannot be imported (C %d)\n", i, j, a);
          skip = true;
        } else {
          A = {a, ra};
          B = end_inside(P);
        }
      } else {
        const int a = at_end(j), b = at_end(k);
        // A patch with a curve between the two points is preferred, since the edge then replaces
        // that curve. Failing that, the next loop takes the first patch that has both points as
        // vertices.
        for (int q = 1; q <= g.ns && !P; ++q)
          for (int ic = 1; ic <= g.TSMO[q].nc && !P; ++ic) {
            const xos_curve &e = g.TSMO[q].TC[ic];
            if (e.iglope[0] == a && e.iglope[1] == b) P = q, A = {a, e.ref2d[0]}, B = {b, e.ref2d[1]};
            else if (e.iglope[0] == b && e.iglope[1] == a) P = q, A = {a, e.ref2d[1]}, B = {b, e.ref2d[0]};
          }
        for (int q = 1; q <= g.ns && !P; ++q) {
          const int ra = vertex_of(g.TSMO[q], a), rb = vertex_of(g.TSMO[q], b);
          if (ra && rb) P = q, A = {a, ra}, B = {b, rb};
        }
        if (!P) {
          xo_send(w, "Warning: edge %d %d cannot be imported (D %d %d)\n", i, j, a, b);
          skip = true;
        } else if (a != b) {
          pxr_curves_joining_vertices(w, P, X + 3 * (j - 1), X + 3 * j, a, b);
          if (failed(w)) {
            // A full stack at this point costs one edge, not the whole run: the error is wiped and
            // a warning sent instead.
            w->error = {};
            g.nstack3 = 0;
            xo_send(w, "Warning: edge %d %d cannot be imported (E %d %d)\n", i, j, a, b);
            skip = true;
          }
        }
      }
      if (skip) {
        fresh_start = true;
        continue;
      }
      pxr_import_edge_into_patches(w, TI, i, j, P, A.global, B.global, A.vertex, B.vertex);
      if (failed(w)) return;
      c.iglopi[j] = A.global, c.iglopi[k] = B.global;
      if (j == 1) first = A, have_first = true;
      start = B;
      fresh_start = false;
    }
  }
  pxr_remove_marked_curves(w, TI);
}

// Moves the nodes onto the exact patches and curves in place. Nodes with another node_id keep
// their position, and after a failure those already moved stay moved.
void set_exact_belgrun(xow *w, belgrun *b) {
  if (verbosity(w) > 9) xo_send(w, "\nset_exact_belgrun\n");
  if (!build_supports_and_grids(w)) return;
  // Only the decimation tool's nodes say where they lie (0 on a patch, 2 on a curve).
  if (!b->node_id || !b->node_xyz) return;
  for (int i = 0; i < b->number_of_nodes; ++i) {
    // A nonzero node_fx leaves the node where it is; without that array no node is held back.
    if (b->node_fx && b->node_fx[i] != 0) continue;
    double *X = b->node_xyz + 3 * i;
    // The target is copied because the descent writes its result into X.
    const double P[3] = {X[0], X[1], X[2]};
    if (b->node_id[i] == 0) {
      int is = 0;
      double uv0[2], uv[2], d2 = 0;
      find_nearest_surface(w, P, &is, uv0, &d2);
      if (failed(w)) return;
      steepest_dsc_surface(w, P, is, uv0, uv, X);
    } else if (b->node_id[i] == 2) {
      int is = 0, ic = 0;
      double t0 = 0, t = 0, uv[2], d2 = 0;
      find_nearest_curve(w, P, &is, &ic, &t0, &d2);
      if (failed(w)) return;
      steepest_dsc_curve(w, P, is, ic, &t, uv, t0, X);
    }
    if (failed(w)) return;
  }
}
