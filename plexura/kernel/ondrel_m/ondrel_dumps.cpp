// Debug views of the older path's intermediate state: patch diagrams and
// curve meshes in the keyword .mesh text layout, size and stack dumps,
// descriptions of the imported curves, and the older path's banner.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/numerics/number_io.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "common/support/side_file.h"

namespace {

// Writes text views of the curve data to mesh files, to streams the caller has opened, and to the
// message channel. Data mostly flows one way, out of the shared block; the exceptions are the file
// name and handles, and one branch of pxr_write_patch_sizes that changes backmap. The two
// functions that open their own file close it themselves, while those given a FILE leave it open
// for the caller. Most tables here are read from index 1, but packed coordinates start at 0, so
// point k has its uv at 2 * (k - 1) and its xyz at 3 * (k - 1).
constexpr int kSlots = 10;  // drawn occurrences of one end number

// An empty file name takes the same path as a failed open: the error is raised and null comes
// back, so callers must test the result before they write or close.
std::FILE *open_for_writing(xow *w) {
  if (w->xo2d.verb > 29) xo_send(w, "open %s (mode %s)\n", w->file_name, "w");
  std::FILE *f = w->file_name[0] ? qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole) : nullptr;
  if (!f)
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "w");
  return f;
}

void header(std::FILE *f, int dim) { qv::print_c(f, "MeshVersionFormatted 2\nDimension\n%d\n", dim); }

const double *first_uv(const xos_curve &c) { return c.uv; }
// Needs n of at least 1, since n = 0 would point before the array; usable() in diagram checks this
// first.
const double *last_uv(const xos_curve &c) { return c.uv + 2 * (c.n - 1); }

}  // namespace

// Draws each curve of patch `is` as one straight edge between its two ends. End number g owns
// vertices 10g to 10g + 9, so ends that share a number but differ in uv stay visible as separate
// vertices.
void diagram(xow *w, int is) {
  const xos_patch &r = w->xos_glo.TSMO[is];
  int m = 0;
  for (int j = 1; j <= r.nc; ++j) m = std::max({m, r.TC[j].iglope[0], r.TC[j].iglope[1]});
  std::int32_t *tab = ondrel_alloc<std::int32_t>(w, m + 1LL, "tab");
  if (!tab) return;
  // Two doubles for each of the 10m + 9 vertices. With m = 3 the last slot is 39, stored at
  // indices 76 and 77 of 78.
  double *tuv = ondrel_alloc<double>(w, 20LL * m + 18, "tuv");
  if (!tuv) return quorvane_free(tab);
  const double zero[2] = {0, 0};
  auto usable = [](const xos_curve &c) { return c.uv && c.n >= 1; };
  // Each end takes the next free slot of its end number.
  auto record = [&](int g, const double *uv) {
    // The eleventh and later occurrences of an end number are dropped, which keeps a slot from
    // running into the block of g + 1.
    if (g < 1 || g > m || tab[g] > kSlots - 1) return;
    const int slot = kSlots * g + tab[g]++;
    tuv[2 * (slot - 1)] = uv[0], tuv[2 * (slot - 1) + 1] = uv[1];
  };
  for (int j = 1; j <= r.nc; ++j) {
    const xos_curve &c = r.TC[j];
    const double *a = usable(c) ? first_uv(c) : zero, *b = usable(c) ? last_uv(c) : zero;
    record(c.iglope[0], a);
    record(c.iglope[1], b);
    xo_send(w, "diagram: ic %d ref2d %d %d iglop %d %d t %g %g uv %g %g uv %g %g\n", j, c.ref2d[0],
            c.ref2d[1], c.iglope[0], c.iglope[1], c.tend[0], c.tend[1], a[0], a[1], b[0], b[1]);
  }
  std::FILE *f = open_for_writing(w);
  if (f) {
    const double *origin = r.nc >= 1 && usable(r.TC[1]) ? first_uv(r.TC[1]) : zero;
    header(f, 2);
    qv::print_c(f, "Vertices\n%d\n", kSlots * m + kSlots - 1);
    // Vertices 1 to 9 belong to no end number and are filled with the origin, so that vertex 10 is
    // the first slot of end 1. In dimension 2 the trailing 0 is the reference.
    for (int k = 1; k < kSlots; ++k) qv::print_c(f, "%g %g 0\n", origin[0], origin[1]);
    for (int g = 1; g <= m; ++g)
      for (int s = 0; s < kSlots; ++s) {
        // Unused slots repeat the origin, which keeps the vertex count fixed and the numbering
        // computable from g and s alone.
        const double *uv = s < tab[g] ? tuv + 2 * (kSlots * g + s - 1) : origin;
        qv::print_c(f, "%g %g 0\n", uv[0], uv[1]);
      }
    // The counters restart so that the edge loop hands out slots again in the order the recording
    // loop used. Both must visit curves by rising index, first end before last, or edges would
    // join the wrong vertices.
    std::fill(tab, tab + m + 1, 0);
    // An end with no slot, by range or overflow, is drawn to vertex 1, which lies at the origin.
    auto next_slot = [&](int g) { return g >= 1 && g <= m && tab[g] < kSlots ? kSlots * g + tab[g]++ : 1; };
    qv::print_c(f, "Edges\n%d\n", r.nc);
    for (int k = 1; k <= r.nc; ++k) {
      const int a = next_slot(r.TC[k].iglope[0]);
      const int b = next_slot(r.TC[k].iglope[1]);
      qv::print_c(f, "%d %d %d\n", a, b, k);
    }
    qv::print_c(f, "End\n");
    std::fclose(f);
  }
  quorvane_free(tab);
  quorvane_free(tuv);
}

void pxr_write_smo_curves(xow *w, std::FILE *file, int is, int dim) {
  const xos_patch &r = w->xos_glo.TSMO[is];
  header(file, dim);
  if (r.nc == 0) {
    qv::print_c(file, "Vertices\n%d\nEdges\n%d\nEnd\n", 0, -r.nc);
    return;
  }
  long long points = 0;
  for (int j = 1; j <= r.nc; ++j) points += std::max(r.TC[j].n, 0);
  qv::print_c(file, "Vertices\n%lld\n", points);
  for (int j = 1; j <= r.nc; ++j) {
    const xos_curve &c = r.TC[j];
    for (int k = 1; k <= c.n; ++k) {
      // Only curve ends carry their end number as reference; interior points get 0. A curve of one
      // point takes its first end's number.
      const int ref = k == 1 ? c.iglope[0] : k == c.n ? c.iglope[1] : 0;
      // Missing coordinates are written as zeros, so the number of vertex lines still matches the
      // count above.
      if (dim == 2)
        qv::print_c(file, "%g %g %d\n", c.uv ? c.uv[2 * (k - 1)] : 0, c.uv ? c.uv[2 * (k - 1) + 1] : 0, ref);
      else
        qv::print_c(file, "%g %g %g %d\n", c.xyz ? c.xyz[3 * (k - 1)] : 0, c.xyz ? c.xyz[3 * (k - 1) + 1] : 0,
                    c.xyz ? c.xyz[3 * (k - 1) + 2] : 0, ref);
    }
  }
  qv::print_c(file, "Edges\n%lld\n", points - r.nc);
  // Vertices are not shared between curves. With curves of 4 and 3 points, the second starts at
  // vertex 5 and gives edges 5-6 and 6-7.
  long long first = 1;
  for (int j = 1; j <= r.nc; ++j) {
    for (int k = 1; k < r.TC[j].n; ++k) qv::print_c(file, "%lld %lld %d\n", first + k - 1, first + k, j);
    first += std::max(r.TC[j].n, 0);
  }
  qv::print_c(file, "End\n");
}

// Each item is a record of five ints, of which the first gives the edge reference, the second the
// patch and the third the curve. A curve listed twice is written twice, with separate vertices.
void pxr_write_curve_table_mesh(xow *w, const int *items, int count) {
  const xos_glo_block &g = w->xos_glo;
  auto curve = [&](int e) -> const xos_curve * {
    const int is = items[5 * e + 1], ic = items[5 * e + 2];
    if (!g.TSMO || is < 1 || is > g.ns || ic < 1 || ic > g.TSMO[is].nc) return nullptr;
    return &g.TSMO[is].TC[ic];
  };
  std::FILE *f = open_for_writing(w);
  if (!f) return;
  long long points = 0, segments = 0;
  // The same filter, a valid entry with xyz present, must stand in all three loops; otherwise the
  // counts and vertex numbers drift from the lines written.
  for (int e = 0; e < count; ++e)
    if (const xos_curve *c = curve(e); c && c->xyz) points += c->n, segments += std::max(c->n - 1, 0);
  header(f, 3);
  qv::print_c(f, "Vertices\n%lld\n", points);
  for (int e = 0; e < count; ++e)
    if (const xos_curve *c = curve(e); c && c->xyz)
      for (int k = 0; k < c->n; ++k)
        qv::print_c(f, "%g %g %g %d\n", c->xyz[3 * k], c->xyz[3 * k + 1], c->xyz[3 * k + 2], e + 1);
  qv::print_c(f, "Edges\n%lld\n", segments);
  long long first = 1;
  for (int e = 0; e < count; ++e)
    if (const xos_curve *c = curve(e); c && c->xyz) {
      for (int k = 1; k < c->n; ++k)
        qv::print_c(f, "%lld %lld %d\n", first + k - 1, first + k, items[5 * e] + 3);
      first += c->n;
    }
  qv::print_c(f, "End\n");
  std::fclose(f);
}

void pxr_write_sizemap_section(xow *w, std::FILE *file) {
  const xos_glo_block &g = w->xos_glo;
  qv::print_c(file, "SizeMap\n%d\n", g.npoints);
  for (int p = 1; p <= g.npoints; ++p) qv::print_c(file, "%g\n", g.sizemap ? g.sizemap[p] : 0.0);
}

// With communication equal to 1 the sizes of patch `is` go to the file and is2 is not used.
// Otherwise nothing is written, and backmap entries of `is` are overwritten by those at the same
// positions of is2.
void pxr_write_patch_sizes(xow *w, std::FILE *file, int is, int is2) {
  xos_glo_block &g = w->xos_glo;
  if (!g.BACKTC2D || !g.backmap) return;
  const xos_patch &B = g.BACKTC2D[is];
  const int k = std::max(B.ms2d.jmax_P - 4, 0);
  auto point_ok = [&](int p) { return p >= 1 && p <= g.nbackmap; };
  if (w->xo2d.communication == 1) {
    qv::print_c(file, "%d %d\n", k, 1);
    for (int i = 1; i <= k && B.iglops; ++i)
      qv::print_c(file, "%1.17e\n", point_ok(B.iglops[i]) ? g.backmap[B.iglops[i]] : 0.0);
    return;
  }
  const xos_patch &C = g.BACKTC2D[is2];
  // The copy runs by rising i and in place, so a point number that occurs again later is read with
  // its updated value.
  for (int i = std::max(B.nbpoints, 1); i <= k && B.iglops && C.iglops; ++i)
    if (point_ok(B.iglops[i]) && point_ok(C.iglops[i])) g.backmap[B.iglops[i]] = g.backmap[C.iglops[i]];
}

void pxr_write_stack_list(xow *w, std::FILE *file, const int *list, int count, int n) {
  const xos_glo_block &g = w->xos_glo;
  qv::print_c(file, "%d\n", count);
  for (int k = 1; k <= count; ++k) qv::print_c(file, "%d\n", list[k]);
  qv::print_c(file, "\n%d\n", n);
  // The integer triples are packed from 0 while stack_a and stack_b are read from 1: row 2 takes
  // stack_ijk[3] to [5] with stack_a[2].
  for (int k = 1; k <= n && k <= g.jmax_stack && g.stack_ijk && g.stack_a && g.stack_b; ++k)
    qv::print_c(file, "%d %d %d %1.17e %1.17e\n", g.stack_ijk[3 * (k - 1)], g.stack_ijk[3 * (k - 1) + 1],
                g.stack_ijk[3 * (k - 1) + 2], g.stack_a[k], g.stack_b[k]);
}

void pxr_describe_imported_curves(xow *w, const xos_imported_curve *TI) {
  const xos_glo_block &g = w->xos_glo;
  for (int i = 1; TI && i <= g.nimp; ++i) {
    const xos_imported_curve &c = TI[i];
    for (int j = 1; j <= c.n; ++j) {
      const int pcs = c.pcs[j], is = c.is[j], ic = c.ic[j];
      const double t = c.t[j], *uv = c.uv + 2 * (j - 1), *x = c.xyz + 3 * (j - 1);
      // A patch or curve number out of range gives null, and the line is still sent with 0 for the
      // values taken from the curve.
      const xos_curve *k =
          g.TSMO && is >= 1 && is <= g.ns && ic >= 1 && ic <= g.TSMO[is].nc ? &g.TSMO[is].TC[ic] : nullptr;
      const int igloc = k ? k->refc : 0;
      // Here pcs doubles as the index of the curve end, so only 0 and 1 may reach iglope[pcs].
      if (pcs == 0 || pcs == 1)
        xo_send(w, "TI %d %d pcs %d is %d ic %d igloc %d iglop %d t %g uv %g %g xyz %g %g %g\n", i, j, pcs,
                is, ic, igloc, k ? k->iglope[pcs] : 0, t, uv[0], uv[1], x[0], x[1], x[2]);
      else if (pcs == 3)
        xo_send(w, "TI %d %d pcs %d is %d ic %d t %g uv %g %g xyz %g %g %g\n", i, j, pcs, is, ic, t, uv[0],
                uv[1], x[0], x[1], x[2]);
      else
        xo_send(w, "TI %d %d pcs %d is %d ic %d igloc %d t %g uv %g %g xyz %g %g %g\n", i, j, pcs, is, ic,
                igloc, t, uv[0], uv[1], x[0], x[1], x[2]);
    }
  }
}

// Kind 1 opens the run and kind 2 closes it; other kinds send just the time stamp.
void xos_banner(xow *w, int kind) {
  if (kind == 1) {
    xo_send(w, "\n######## ONDREL - SURFACE MESH GENERATION ######## (begin)\n");
    xo_send(w, "\n-------- xos_banner - ");
    print_time_stamp(w);
    return;
  }
  xo_send(w, "\n-------- xos_banner - ");
  print_time_stamp(w);
  xo_send(w, "\n");
  if (kind == 2) xo_send(w, "######## ONDREL - SURFACE MESH GENERATION ######## (end)\n");
}
