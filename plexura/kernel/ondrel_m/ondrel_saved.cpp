// The older path's state in text files: the saved state "<file_dir><prefix>.xos"
// (the block's scalars and lists, the patches, the 3D curves and the patch
// meshes, reals in full precision) and the pardom description of the input
// patches. The readers take files from outside: every count is checked
// against what the file can hold and the first failure ends the reading.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

namespace {

// The run's error status is shared by the calls below; nonzero means that an error has been raised
// already.
bool failed(const xow *w) { return w->error.status != 0; }
int verbosity(const xow *w) { return w->xo2d.verb; }

// ---- Writing ----

void put_count(std::FILE *f, const void *array, int n) { std::fprintf(f, "%d\n", array ? n : -1); }

// Entries are counted from 1, so a[0] is not written. A null array becomes the single line -1,
// which differs from the 0 of an array without entries; reader::ints takes both forms.
void put_ints(std::FILE *f, const std::int32_t *a, int n) {
  put_count(f, a, n);
  for (int k = 1; a && k <= n; ++k) std::fprintf(f, "%d\n", a[k]);
}
// Laid out like put_ints. Eighteen significant digits are more than a double needs to come back
// unchanged.
void put_reals(std::FILE *f, const double *a, int n) {
  put_count(f, a, n);
  for (int k = 1; a && k <= n; ++k) std::fprintf(f, "%1.17e\n", a[k]);
}
// Points packed from 0, `d` reals each, under a dimension line.
void put_points(std::FILE *f, const double *a, int d, int n) {
  if (!a) {
    std::fprintf(f, "-1 -1\n");
    return;
  }
  std::fprintf(f, "%d %d\n", d, n);
  for (int k = 0; k < n; ++k) {
    // Point k starts at a[d * k]: with d = 3, point 2 is a[6], a[7], a[8].
    for (int j = 0; j < d; ++j) std::fprintf(f, j ? " %1.17e" : "%1.17e", a[d * k + j]);
    std::fprintf(f, "\n");
  }
}

// The order of the numbers is the format: xos_load_curve reads the same eight, then five, then
// two, then the arrays, so a field added here has to be added there at the same place.
void xos_save_curve(std::FILE *f, const xos_curve &c) {
  std::fprintf(f, "xos_save_curve\n");
  std::fprintf(f, "%d %d %d %d %d %d %d %d\n", c.n, c.refc, c.typc, c.iglope[0], c.iglope[1], c.igloccad, c.iedge,
               c.cycle);
  std::fprintf(f, "%d %d %d %d %d\n", c.ref2d[0], c.ref2d[1], c.sens, c.topo_mark, c.imposed);
  std::fprintf(f, "%1.17e %1.17e\n", c.tend[0], c.tend[1]);
  put_ints(f, c.iglopc, c.n);
  put_reals(f, c.t, c.n);
  put_reals(f, c.carte, c.n);
  put_reals(f, c.s2d, c.n);
  put_reals(f, c.s3d, c.n);
  put_points(f, c.uv, 2, c.n);
  put_points(f, c.xyz, 3, c.n);
}

// Read back by xos_load_surface in the same order. The number of curves is written twice, in the
// first line of numbers and again just before the curves, and the reader compares the two.
void xos_save_surface(xow *w, std::FILE *f, const xos_patch &p) {
  std::fprintf(f, "xos_save_surface\n");
  std::fprintf(f, "%d %d %d %d %d %d %d %d\n", p.nc, p.refs, p.npoints, p.nvertices, p.nbpoints, p.side,
               p.nc_expected, p.surforient);
  std::fprintf(f, "%1.17e %1.17e %1.17e %1.17e %1.17e %1.17e\n", p.umin, p.vmin, p.umax, p.vmax, p.du, p.dv);
  const xo_ms &m = p.ms2d;
  if (!p.iglops) {
    std::fprintf(f, "-1\n");
  } else {
    // The length of iglops is not kept in the patch but derived from the mesh: jmax_P = 10 writes
    // 6 entries, and 4 or less writes 0.
    const int k = m.jmax_P > 3 ? m.jmax_P - 4 : 0;
    std::fprintf(f, "%d\n", k);
    for (int i = 1; i <= k; ++i) std::fprintf(f, "%d\n", p.iglops[i]);
  }
  std::fprintf(f, "%8s\n", m.element);
  std::fprintf(f, "%d %d\n", m.dimension, m.nsubdomains);
  put_points(f, m.P, 2, m.jmax_P);
  // Triangles go out as three vertex numbers each, which suits only "p1". Another element raises
  // an error and the rest of this patch is not written. Without an F the name is not tested.
  if (m.F && std::strcmp(m.element, "p1") != 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "xos_save_surface: element != p1\n");
    return;
  }
  if (!m.F) {
    std::fprintf(f, "-1 -1\n");
  } else {
    std::fprintf(f, "3 %d\n", m.jmax_F);
    // F is packed from 0, but the vertex numbers in it count from 1, as the check in
    // xos_load_surface shows.
    for (int t = 0; t < m.jmax_F; ++t) std::fprintf(f, "%d %d %d\n", m.F[3 * t], m.F[3 * t + 1], m.F[3 * t + 2]);
  }
  put_ints(f, m.FRef, m.jmax_F);
  put_points(f, p.internes_uv, 2, p.np);
  put_ints(f, p.internes_refp, p.np);
  std::fprintf(f, "%d\n", p.nc);
  for (int ic = 1; ic <= p.nc; ++ic) xos_save_curve(f, p.TC[ic]);
}

void xos_save_glo(std::FILE *f, const xos_glo_block &g) {
  std::fprintf(f, "xos_save_glo\n");
  std::fprintf(f, "%d %d %d\n", g.ns, g.nvertices, g.npoints);
  std::fprintf(f, "%1.17e %1.17e %1.17e\n", g.bbmin[0], g.bbmin[1], g.bbmin[2]);
  std::fprintf(f, "%1.17e %1.17e %1.17e\n", g.bbmax[0], g.bbmax[1], g.bbmax[2]);
  std::fprintf(f, "%1.17e\n", g.diagonal);
  const std::pair<const std::int32_t *, int> lists[] = {
      {g.renums, g.nrenums}, {g.renumc, g.nrenumc}, {g.renump, g.nrenump}, {g.curv_head, g.ncurv_head}};
  // These lists stand on one line each, unlike those from put_ints. That makes no difference to
  // the reader, whose %d skips blanks and line ends alike.
  for (const auto &[a, n] : lists) {
    put_count(f, a, n);
    for (int k = 1; a && k <= n; ++k) std::fprintf(f, "%d ", a[k]);
    std::fprintf(f, "\n");
  }
  if (!g.curv_list) {
    std::fprintf(f, "-1 -1\n");
  } else {
    std::fprintf(f, "3 %d\n", g.ncurv_list);
    for (int k = 0; k < g.ncurv_list; ++k)
      std::fprintf(f, "%d %d %d\n", g.curv_list[3 * k], g.curv_list[3 * k + 1], g.curv_list[3 * k + 2]);
  }
  put_points(f, g.vertices_xyz, 3, g.npoints);
}

bool xos_file(xow *w) {
  char name[sizeof w->file_name];
  const int n = std::snprintf(name, sizeof name, "%s.xos", w->xos.prefix);
  // snprintf returns the length the full name would have had, so a result of at least the buffer
  // size means that the name was cut. A cut name is refused rather than used, since it could name
  // another file.
  if (n < 0 || n >= static_cast<int>(sizeof name) || !xo_dir_file_name(w, name)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "file name too long: %s%s.xos\n", w->file_dir, w->xos.prefix);
    return false;
  }
  return true;
}

// file_name opened for reading, with its size in bytes.
std::FILE *open_to_read(xow *w, long *size) {
  std::FILE *f = ondrel_open(w, "r");
  *size = 0;
  // If the size cannot be found it stays 0, and then reader::count and reader::dimension refuse
  // any count above 0.
  if (f && std::fseek(f, 0, SEEK_END) == 0) *size = std::max(0L, std::ftell(f));
  if (f) std::rewind(f);
  return f;
}

// ---- Reading ----

// A stream of the saved state and the room left in it: no count may ask
// for more entries than the rest of the file could write.
struct reader {
  // w receives the errors, f is the open stream, which the caller closes, and size is that of the
  // whole file. The methods return false on failure so that calls can be chained with && and ||.
  xow *w;
  std::FILE *f;
  long size;

  // Returns false so that a caller can fail and return in one expression. An error raised earlier
  // is kept, for instance one from an allocation.
  bool fail(const char *what) {
    if (!failed(w)) xo_raise_error(w, kOndrelUnit, __LINE__, 4, "xos_load: %s\n", what);
    return false;
  }
  long left() const {
    const long at = std::ftell(f);
    // An unknown position leaves no room, so the counts that follow are refused instead of
    // believed.
    return at < 0 ? 0 : size - at;
  }
  // Checks the section name written by the matching save function, which shows at once when reader
  // and file are out of step. The message is a format with one %s for the word found.
  bool word(const char *expected, const char *message) {
    char got[65] = {};
    // At the end of the file nothing is stored, and the empty word then fails the comparison
    // below. The width 64 leaves one place in got for the terminator.
    if (std::fscanf(f, "%64s", got) != 1) got[0] = '\0';
    if (std::strcmp(got, expected) == 0) return true;
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, message, got);
    return false;
  }
  bool integer(int *v) { return std::fscanf(f, "%d", v) == 1 || fail("integer expected"); }
  bool real(double *v) { return std::fscanf(f, "%lf", v) == 1 || fail("real expected"); }
  // A count line: -1 for none, else a count of entries `per` numbers each.
  bool count(int *n, int per) {
    if (!integer(n)) return false;
    // Each number takes at least two bytes, a separator and a digit. With 100 bytes left and per =
    // 1, a count of 50 passes and 51 is refused. This is tested before anything is allocated, so a
    // damaged count cannot ask for a huge array. The product is formed in long long so that it
    // does not overflow an int.
    if (*n < -1 || (*n > 0 && static_cast<long long>(*n) * per * 2 > left())) return fail("count out of range");
    return true;
  }
  // A dimension line: `d` and a count, or "-1 -1".
  bool dimension(int d, int *n) {
    int got = 0;
    if (!integer(&got) || !integer(n)) return false;
    if (got == -1 && *n == -1) return true;
    // The dimension has to be the one the caller will index with. Ten points of dimension 3 need
    // at least 60 bytes of what is left.
    if (got != d || *n < 0 || static_cast<long long>(*n) * d * 2 > left()) return fail("dimension out of range");
    return true;
  }
  // Entries 1..n of a counted int array (none for -1).
  bool ints(std::int32_t *&a, int *n, const char *name) {
    // The old array goes first, so after -1 there is none, and callers test the pointer to learn
    // whether the file held one.
    ondrel_release(a);
    if (!count(n, 1)) return false;
    if (*n < 0) return true;
    // One entry more than the count, because the values go to 1..n. A count of 0 still gives an
    // array, so "empty" and "none" stay apart.
    if (!(a = ondrel_alloc<std::int32_t>(w, *n + 1LL, name))) return false;
    for (int k = 1; k <= *n; ++k)
      if (!integer(&a[k])) return false;
    return true;
  }
  bool reals(double *&a, int *n, const char *name) {
    ondrel_release(a);
    if (!count(n, 1)) return false;
    if (*n < 0) return true;
    if (!(a = ondrel_alloc<double>(w, *n + 1LL, name))) return false;
    for (int k = 1; k <= *n; ++k)
      if (!real(&a[k])) return false;
    return true;
  }
  bool points(double *&a, int d, int *n, const char *name) {
    ondrel_release(a);
    // The count is read into a local so that "-1 -1" leaves the caller's *n untouched. A count of
    // 0 does set *n to 0, but gives no array.
    int m = 0;
    if (!dimension(d, &m)) return false;
    if (m < 0) return true;
    *n = m;
    if (m == 0) return true;
    // No extra entry here: points are packed from 0, unlike the arrays of ints and reals.
    if (!(a = ondrel_alloc<double>(w, static_cast<long long>(d) * m, name))) return false;
    for (long long k = 0; k < static_cast<long long>(d) * m; ++k)
      if (!real(&a[k])) return false;
    return true;
  }
};

bool xos_load_curve(reader &in, xos_curve &c) {
  // What the record owned is released before it is filled, so loading over an existing curve does
  // not lose its arrays. The record must therefore be initialised before the call.
  pxr_curve_record_free(&c);
  if (!in.word("xos_save_curve", "xos_load_curve: procname <%s>\n")) return false;
  int *v8[8] = {&c.n, &c.refc, &c.typc, &c.iglope[0], &c.iglope[1], &c.igloccad, &c.iedge, &c.cycle};
  for (int *v : v8)
    if (!in.integer(v)) return false;
  int *v5[5] = {&c.ref2d[0], &c.ref2d[1], &c.sens, &c.topo_mark, &c.imposed};
  for (int *v : v5)
    if (!in.integer(v)) return false;
  if (!in.real(&c.tend[0]) || !in.real(&c.tend[1])) return false;
  // An absent array sets n to -1. The local, together with the pointer tests below, keeps that
  // value out of c.n.
  int n = c.n;
  if (!in.ints(c.iglopc, &n, "C->iglopc")) return false;
  if (c.iglopc) c.n = n;
  double **arrays[4] = {&c.t, &c.carte, &c.s2d, &c.s3d};
  const char *names[4] = {"C->t", "C->carte", "C->s2d", "C->s3d"};
  for (int k = 0; k < 4; ++k) {
    if (!in.reals(*arrays[k], &n, names[k])) return false;
    if (*arrays[k]) c.n = n;
  }
  if (!in.points(c.uv, 2, &c.n, "C->uv") || !in.points(c.xyz, 3, &c.n, "C->xyz")) return false;
  return true;
}

bool xos_load_surface(reader &in, xos_patch &p) {
  xow *w = in.w;
  pxr_free_patch_record(w, &p);
  if (!in.word("xos_save_surface", "xos_load_surface: procname <%s>\n")) return false;
  // Read into a local: p.nc is set only once TC has been allocated, so an early failure cannot
  // leave a count that promises curves which are not there.
  int nc = 0;
  int *v8[8] = {&nc, &p.refs, &p.npoints, &p.nvertices, &p.nbpoints, &p.side, &p.nc_expected, &p.surforient};
  for (int *v : v8)
    if (!in.integer(v)) return false;
  double *r6[6] = {&p.umin, &p.vmin, &p.umax, &p.vmax, &p.du, &p.dv};
  for (double *r : r6)
    if (!in.real(r)) return false;
  int k = 0;
  if (!in.ints(p.iglops, &k, "S->iglops")) return false;
  xo_ms &m = p.ms2d;
  char element[65] = {};
  // The name must fit m.element together with its terminator, which the copy below includes in its
  // length. The %64s also skips the blanks with which the writer pads short names.
  if (std::fscanf(in.f, "%64s", element) != 1 || std::strlen(element) >= sizeof m.element)
    return in.fail("element name");
  std::memcpy(m.element, element, std::strlen(element) + 1);
  if (!in.integer(&m.dimension) || !in.integer(&m.nsubdomains)) return false;
  if (!in.points(m.P, 2, &m.jmax_P, "S->ms2d.P")) return false;
  int nf = 0;
  ondrel_release(m.F);
  if (!in.dimension(3, &nf)) return false;
  if (nf >= 0) {
    m.jmax_F = nf;
    if (nf > 0 && !(m.F = ondrel_alloc<std::int32_t>(w, 3LL * nf, "S->ms2d.F"))) return false;
    for (int t = 0; t < 3 * nf; ++t)
      if (!in.integer(&m.F[t])) return false;
    // The vertex numbers index the points of this mesh from 1, so 0 and anything above jmax_P is
    // refused here, before other code can use them as indices.
    for (int t = 0; t < 3 * nf; ++t)
      if (m.F[t] < 1 || m.F[t] > m.jmax_P) return in.fail("triangle vertex out of range");
  }
  int nr = 0;
  if (!in.ints(m.FRef, &nr, "S->ms2d.FRef")) return false;
  // References are optional, but when present there must be one for each triangle.
  if (m.FRef && nr != m.jmax_F) return in.fail("triangle references");
  if (!in.points(p.internes_uv, 2, &p.np, "S->internes_uv")) return false;
  int np = 0;
  if (!in.ints(p.internes_refp, &np, "S->internes_refp")) return false;
  if (p.internes_refp) p.np = np;
  int count = 0;
  // Both copies of the curve count have to agree. A difference means that the reading has lost its
  // place, or that the file was changed by hand in one spot only.
  if (!in.count(&count, 1) || count != nc) return in.fail("curve count");
  if (verbosity(w) > 99) xo_send(w, "xos_load_surface:  number of curves %d\n", nc);
  if (nc > 0 && !(p.TC = ondrel_alloc<xos_curve>(w, nc + 1LL, "S->TC"))) return false;
  p.nc = nc;
  // All records are initialised before the first is read: xos_load_curve begins by freeing its
  // record, and after a failure halfway the remaining ones must still be in a state that can be
  // freed.
  for (int ic = 1; ic <= nc; ++ic) pxr_curve_record_init(&p.TC[ic]);
  for (int ic = 1; ic <= nc; ++ic)
    if (!xos_load_curve(in, p.TC[ic])) return false;
  return true;
}

bool xos_load_surfaces(reader &in, xos_patch *table, int ns) {
  xow *w = in.w;
  if (!in.word("xos_save_surfaces", "xos_load_surfaces: procname <%s>\n")) return false;
  int n = 0;
  if (!in.integer(&n)) return false;
  // The patch count stands in the block's section and again before each table. The loop below
  // fills table[1..ns], so the two have to be equal.
  if (n != ns) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "xos_load_surfaces: number of patches %d != %d\n", n, ns);
    return false;
  }
  if (verbosity(w) > 99) xo_send(w, "xos_load_surfaces: number of patches %d\n", n);
  for (int is = 1; is <= ns; ++is)
    if (!xos_load_surface(in, table[is])) return false;
  return true;
}

bool xos_load_glo(reader &in, int capacity) {
  xos_glo_block &g = in.w->xos_glo;
  if (!in.word("xos_save_glo", "xos_load_glo: procname <%s>\n")) return false;
  // Kept in a local until it has been checked against the capacity, so that a refused file does
  // not change g.ns.
  int ns = 0;
  if (!in.integer(&ns) || !in.integer(&g.nvertices) || !in.integer(&g.npoints)) return false;
  // The patches go into the caller's table: no more than it holds.
  if (ns < 0 || ns > capacity) return in.fail("more patches than the table holds");
  g.ns = ns;
  for (double *r : {&g.bbmin[0], &g.bbmin[1], &g.bbmin[2], &g.bbmax[0], &g.bbmax[1], &g.bbmax[2], &g.diagonal})
    if (!in.real(r)) return false;
  // The members are references, so reading into l.a and setting l.n changes the block itself.
  struct list {
    std::int32_t *&a;
    std::int32_t &n;
    const char *name;
  } lists[] = {{g.renums, g.nrenums, "xow->xos_glo.renums"},
               {g.renumc, g.nrenumc, "xow->xos_glo.renumc"},
               {g.renump, g.nrenump, "xow->xos_glo.renump"},
               {g.curv_head, g.ncurv_head, "xow->xos_glo.curv_head"}};
  for (list &l : lists) {
    int n = 0;
    if (!in.ints(l.a, &n, l.name)) return false;
    // The file's -1 for an absent list becomes length 0, so loops over the list simply do not run.
    l.n = std::max(n, 0);
  }
  int n = 0;
  ondrel_release(g.curv_list);
  // The length stays 0 until every triple has been read; a failure on the way leaves no count for
  // a partly filled list.
  g.ncurv_list = 0;
  if (!in.dimension(3, &n)) return false;
  if (n > 0) {
    if (!(g.curv_list = ondrel_alloc<std::int32_t>(in.w, 3LL * n + 3, "xow->xos_glo.curv_list"))) return false;
    for (int k = 0; k < 3 * n; ++k)
      if (!in.integer(&g.curv_list[k])) return false;
    g.ncurv_list = n;
  }
  int points = 0;
  if (!in.points(g.vertices_xyz, 3, &points, "xow->xos_glo.vertices_xyz")) return false;
  // The vertex array is optional, but when present it must hold npoints points, the count read at
  // the head of this section.
  if (g.vertices_xyz && points != g.npoints) return in.fail("vertex count");
  return true;
}

}  // namespace

// Writes four parts in a fixed order: the block, the patches, the 3D curves and the patch meshes.
// xos_load reads them in that same order. Nothing is opened unless w->xos.save is set.
void xos_save(xow *w) {
  const xos_glo_block &g = w->xos_glo;
  if (verbosity(w) > 9) {
    xo_send(w, "\n-------- xos_save - ");
    print_time_stamp(w);
  }
  if (!w->xos.save) {
    if (verbosity(w) > 9) xo_send(w, "xos_save: save = 0 (no action)\n");
    return;
  }
  if (!xos_file(w)) return;
  std::FILE *f = ondrel_open(w, "w");
  if (!f) return;
  std::fprintf(f, "xos_save\n1\n");
  auto step = [&](int k) {
    if (verbosity(w) > 9) xo_send(w, "xos_save: step %d/4\n", k);
  };
  auto surfaces = [&](const xos_patch *table) {
    std::fprintf(f, "xos_save_surfaces\n%d\n", g.ns);
    for (int is = 1; is <= g.ns; ++is) xos_save_surface(w, f, table[is]);
  };
  step(1);
  xos_save_glo(f, g);
  step(2);
  surfaces(g.TSMO);
  step(3);
  if (g.C3D) xos_save_surface(w, f, *g.C3D);
  step(4);
  if (g.TC2D) surfaces(g.TC2D);
  // Output is buffered, so a full disk may show only when the file is closed. The test on failed
  // keeps an error raised earlier, such as the one for an element other than p1.
  if (std::fclose(f) != 0 && !failed(w))
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "write failed: %s\n", w->file_name);
}

void xos_load(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (verbosity(w) > 9) {
    xo_send(w, "\n-------- xos_load - ");
    print_time_stamp(w);
  }
  if (!w->xos.load) {
    if (verbosity(w) > 9) xo_send(w, "xos_load: load = 0 (no action)\n");
    return;
  }
  // The loader fills patch tables that the run already has and does not create TSMO itself, so
  // this has to be settled before the file is opened.
  if (!g.TSMO || !g.C3D) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "xos_load: no patch table to load into\n");
    return;
  }
  if (!xos_file(w)) return;
  long size = 0;
  std::FILE *f = open_to_read(w, &size);
  if (!f) return;
  reader in{w, f, size};
  // Taken before xos_load_glo replaces g.ns. It is needed twice: as the limit for the patches in
  // the file, and further down as the number of records to free in the old BACKTC2D.
  const int capacity = g.ns;
  auto step = [&](int k) {
    if (verbosity(w) > 9) xo_send(w, "xos_load: step %d/4\n", k);
  };
  int format = 0;
  // From here ok carries the result. Each step is joined with &&, so after the first failure no
  // later part is read, yet control still reaches the fclose.
  bool ok = in.word("xos_save", "xos_load: procname <%s>\n") && in.integer(&format);
  if (ok) step(1);
  ok = ok && xos_load_glo(in, capacity);
  if (ok) step(2);
  ok = ok && xos_load_surfaces(in, g.TSMO, g.ns);
  if (ok) step(3);
  ok = ok && xos_load_surface(in, *g.BACKC3D);
  if (ok) {
    // Both 2D tables are counted by the patch count; the old one goes first.
    if (g.BACKTC2D) {
      for (int is = 1; is <= capacity; ++is) pxr_free_patch_record(w, &g.BACKTC2D[is]);
      ondrel_release(g.BACKTC2D);
    }
    // Allocated with the new patch count, one more for numbering from 1. The records then get an
    // empty curve table, since xos_load_surface starts by freeing the record it is given.
    ok = (g.BACKTC2D = ondrel_alloc<xos_patch>(w, g.ns + 1LL, "BACKTC2D")) != nullptr;
    if (ok)
      for (int is = 1; is <= g.ns; ++is) pxr_alloc_curve_table(w, &g.BACKTC2D[is], 0);
  }
  if (ok) step(4);
  ok = ok && xos_load_surfaces(in, g.BACKTC2D, g.ns);
  std::fclose(f);
  // failed is asked as well because pxr_alloc_curve_table hands back no result here. compute_env
  // runs only after a complete load.
  if (!ok || failed(w)) return;
  if (verbosity(w) > 9) xo_send(w, "\nFine bounding box 3D:\n");
  compute_env(w);
}

// Writes the layout that xos_read_pardom reads, one item a line. The text after # is for people:
// the reader's sscanf stops after the numbers it asked for.
void pxr_write_pardom(xow *w, std::FILE *f) {
  const xos_glo_block &g = w->xos_glo;
  std::fprintf(f, "%d   # ns (number of surfaces)\n", g.ns);
  for (int is = 1; is <= g.ns && g.TSMO; ++is) {
    const xos_patch &p = g.TSMO[is];
    std::fprintf(f, "\n%d   # refs (reference of the surface)\n", p.refs);
    std::fprintf(f, "%d   # parametric domain side\n", p.side);
    std::fprintf(f, "%d   # nc (number of curves)\n", p.nc);
    for (int ic = 1; ic <= p.nc; ++ic) {
      const xos_curve &c = p.TC[ic];
      std::fprintf(f, "%d %d %d %d%s\n", c.typc, c.refc, c.iglope[0], c.iglope[1],
                   ic == 1 ? "   # typc refc refp1 refp2" : "");
    }
    // Interior points are written only when both arrays exist; otherwise the count is 0 and the
    // loop below does not run.
    const int np = p.internes_refp && p.internes_uv ? p.np : 0;
    std::fprintf(f, "%d   # np (number of interior points)\n", np);
    // References count from 1 while the coordinates are packed from 0: point 3 has its reference
    // in [3] and its u and v in [4] and [5]. %lf writes six decimals, so 0.123456789 goes out as
    // 0.123457.
    for (int j = 1; j <= np; ++j)
      std::fprintf(f, "%d %lf %lf   # refp u v\n", p.internes_refp[j], p.internes_uv[2 * (j - 1)],
                   p.internes_uv[2 * (j - 1) + 1]);
  }
}

// Builds the patch table from the description in w->file_name. It returns nothing, so a caller
// learns of a failure from the run's error status.
void xos_read_pardom(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (g.TSMO) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "xos_read_pardom: the run has a patch table already\n");
    return;
  }
  long size = 0;
  std::FILE *f = open_to_read(w, &size);
  if (!f) return;
  char line[512];
  int at = 0;
  // The numbers of the next content line; false with status 3 when none is
  // left, status 4 when it does not hold them.
  auto next = [&](const char *format, auto... out) {
    if (!read_content_line(f, line, sizeof line, &at)) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 3, "xos_read_pardom: read error\n");
      return false;
    }
    // sscanf returns how many numbers it converted, and this must equal the number of pointers
    // passed. A line "3 7" read with four conversions gives 2 and is refused.
    if (std::sscanf(line + at, format, out...) != static_cast<int>(sizeof...(out))) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "xos_read_pardom: bad line <%s>\n", line + at);
      return false;
    }
    return true;
  };
  // A count no larger than the lines the file could still hold.
  auto fits = [&](int n) {
    const long here = std::ftell(f);
    // Each entry needs a line of at least one character and its line end, so 40 bytes left allow
    // 20 entries but not 21. Negative counts are refused as well.
    if (n >= 0 && static_cast<long long>(n) * 2 <= size - (here < 0 ? 0 : here)) return true;
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "xos_read_pardom: count %d out of range\n", n);
    return false;
  };
  int ns = 0;
  if (!next("%d", &ns)) return void(std::fclose(f));
  if (verbosity(w) > 9) xo_send(w, "\nxos_read_pardom: %d surfaces\n", ns);
  // A description without patches is not an error; the run is left with no table.
  if (ns < 1) {
    g.TSMO = nullptr;
    g.ns = 0;
    return void(std::fclose(f));
  }
  if (!fits(ns)) return void(std::fclose(f));
  xos_patch *table = ondrel_alloc<xos_patch>(w, ns + 1LL, "TSMO");
  if (!table) return void(std::fclose(f));
  // Every patch gets an empty curve table before the run takes over the array, so a break below
  // leaves the patches not yet read empty but usable.
  for (int is = 1; is <= ns; ++is) pxr_alloc_curve_table(w, &table[is], 0);
  // The table is the run's from here: what is read before a failure stays in it.
  g.TSMO = table;
  g.ns = ns;
  for (int is = 1; is <= ns; ++is) {
    xos_patch &p = table[is];
    int refs = 0, side = 0, nc = 0;
    // The three numbers stand on separate lines and are read in order; || stops at the first
    // failure, so fits sees nc only when it has been read. Each break leads to the fclose at the
    // end.
    if (!next("%d", &refs) || !next("%d", &side) || !next("%d", &nc) || !fits(nc)) break;
    if (verbosity(w) > 69) xo_send(w, "xos_read_pardom: surface is=%d iglos=%d: %d curves\n", is, refs, nc);
    pxr_alloc_curve_table(w, &p, nc);
    // The allocation reports through the error status, which has to be tested before p.TC is
    // written to.
    if (failed(w)) break;
    p.refs = refs, p.side = side, p.surforient = 0;
    bool ok = true;
    for (int ic = 1; ic <= nc && ok; ++ic) {
      xos_curve &c = p.TC[ic];
      ok = next("%d %d %d %d", &c.typc, &c.refc, &c.iglope[0], &c.iglope[1]);
    }
    int np = 0;
    if (!ok || !next("%d", &np) || !fits(np)) break;
    if (np > 0) {
      if (!(p.internes_refp = ondrel_alloc<std::int32_t>(w, np + 1LL, "TSMO[is].internes_refp"))) break;
      if (!(p.internes_uv = ondrel_alloc<double>(w, 2LL * np, "TSMO[is].internes_uv"))) break;
      // Set only after both arrays exist, so a failed allocation does not leave a count for
      // missing points.
      p.np = np;
      for (int j = 1; j <= np && ok; ++j)
        ok = next("%d %lf %lf", &p.internes_refp[j], &p.internes_uv[2 * (j - 1)], &p.internes_uv[2 * (j - 1) + 1]);
      if (!ok) break;
    }
  }
  std::fclose(f);
}
