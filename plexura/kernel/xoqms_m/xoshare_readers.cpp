// Legacy readers of discretised curves, point grids and size files, the
// sampling table and the point on a polyline. Every count and value read is
// checked before it sizes an array or lands in one.

#include <climits>
#include <cmath>
#include <cstring>

#include "common/numerics/number_io.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

constexpr char kUnit[] = "xoshare";
constexpr int kLine = 256;  // lines of at most 255 characters

// The caller passes its own __LINE__, so the report points at the check that failed and not at
// this helper. The status is 4 in each case.
int data_error(xow *w, int line, const char *text) { return xo_raise_error(w, kUnit, line, 4, "%s", text); }

bool begins(const char *line, const char *head) { return std::strncmp(line, head, std::strlen(head)) == 0; }

// The integer that starts at `from` of a line (blanks skipped, the rest ignored).
bool int_at(const char *line, std::size_t from, std::int32_t &out) {
  // Keeps the pointer inside the string. When from equals the length, the token is empty and the
  // used == c test below refuses it.
  if (std::strlen(line) < from) return false;
  const char *c = line + from;
  while (*c == ' ' || *c == '\t') ++c;
  const char *end = c;
  while (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') ++end;
  int v = 0;
  const char *used = nullptr;
  // The real readers below compare used with the token's end. Here only a token whose first
  // character does not convert is refused by the pointer test.
  if (!qv::parse_int(c, end, v, &used) || used == c) return false;
  out = v;
  return true;
}

// The integer in columns [first, last] (1-based) of a card.
bool int_in_columns(const char *line, int first, int last, std::int32_t &out) {
  const std::size_t n = strnlen(line, kLine);
  // A card that ends before the first column has no such field. For columns 17 to 24, a line of 10
  // characters fails here, so n - (first - 1) below cannot wrap around.
  if (n < static_cast<std::size_t>(first)) return false;
  char field[32] = {};
  // A card may end inside the field: with columns 17 to 24 and a line of 20 characters, min(8, 20
  // - 16) = 4 characters are taken. The zeroed buffer and the cap of 31 keep the copy terminated.
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(last - first + 1), n - (first - 1));
  std::memcpy(field, line + first - 1, std::min(take, sizeof field - 1));
  return int_at(field, 0, out);
}

// The first token of the field must convert to its last character and be finite. A blank or empty
// field fails because nothing is consumed, so a missing value never becomes 0.
bool real_in_field(const char *field, double &out) {
  const char *c = field;
  while (*c == ' ') ++c;
  const char *end = c;
  while (*end && *end != ' ' && *end != '\n' && *end != '\r') ++end;
  const char *used = nullptr;
  return qv::parse_real(c, end, out, &used, false) && used == end && used != c && std::isfinite(out);
}

// Curve table of nc + 1 records (index 0 unused).
xos_curve *curve_table(xow *w, long long nc) { return xo_alloc<xos_curve>(w, kUnit, nc + 1, "import_TC"); }

// A curve without points is a success with no array, so xyz stays null from the zeroed table.
// False means that the allocation failed and its error is already raised; n is set by then
// although xyz is null, so the caller has to stop.
bool curve_points(xow *w, xos_curve &c, int i, long long np) {
  c.n = static_cast<std::int32_t>(np);
  c.refc = i;
  c.iglope[0] = c.iglope[1] = 0;
  if (np < 1) return true;
  c.xyz = xo_alloc<double>(w, kUnit, 3 * np, "curve->xyz");
  return c.xyz != nullptr;
}

// Largest count a reader accepts: its arrays of three reals stay well
// inside 64-bit sizes.
constexpr long long kMostItems = INT_MAX / 4;

// Reads a header of four integers and then the values, stored from index 1. The outputs stay null
// and 0 until the last value has been read. Bad content raises no error here, so callers recognise
// it by the null array; only a failed allocation is reported.
void read_tbb_common(xow *w, std::FILE *stream, double **values, int *count, int which) {
  *values = nullptr;
  *count = 0;
  xo_tokens in(stream);
  std::int32_t head[4] = {};
  for (std::int32_t &h : head)
    if (!in.integer(INT_MIN, INT_MAX, h)) return;
  // For a header of 3 1 50 2, which = 2 picks 50 values and which = 3 picks 2.
  const long long n = head[which];
  // A value takes at least one digit and one separator, hence 2 characters each. This refuses an
  // absurd count before memory is asked for.
  if (n < 0 || n > kMostItems || !in.plausible(n, 2)) return;
  double *v = xo_alloc<double>(w, kUnit, n + 1, "tbb");
  if (!v) return;
  for (long long i = 1; i <= n; ++i)
    if (!in.real(v[i])) {
      // The array has not been handed out yet, so it must be released here.
      quorvane_free(v);
      return;
    }
  *values = v;
  *count = static_cast<int>(n);
}

}  // namespace

// Pass the count that came with the table, also after a failed read, because the readers hand out
// a partly filled table. The points go first, since their pointers live in the table itself.
void free_curve_table(xos_curve *table, int count) {
  if (!table) return;
  for (int i = 1; i <= count; ++i) quorvane_free(table[i].xyz);
  quorvane_free(table);
}

// The curve count line is optional; without it the file holds one curve and its first line is
// already that curve's point count. The table is handed out before the points are read, so after
// an error the caller still owns it and releases it with free_curve_table.
void read_dis_ons(xow *w, std::FILE *stream, xos_curve **table, int *count) {
  *table = nullptr;
  *count = 0;
  char line[kLine];
  if (!stream || !std::fgets(line, kLine, stream)) return void(data_error(w, __LINE__, "data error"));
  std::int32_t nc = 1;
  if (begins(line, "Nombre de courbes :")) {
    if (!int_at(line, 19, nc) || nc < 1) return void(data_error(w, __LINE__, "data error"));
    if (!std::fgets(line, kLine, stream)) return void(data_error(w, __LINE__, "data error"));
  }
  // The probe takes no tokens. It shares the stream only to compare counts with the characters
  // left, while the lines themselves come from fgets.
  xo_tokens probe(stream);
  // The first curve's count line is already in the buffer, so its characters no longer count as
  // left. The one extra item that plausible grants covers it, and a single curve passes even at
  // the end of the file.
  if (!probe.plausible(nc, 20)) return void(data_error(w, __LINE__, "data error"));
  xo_send(w, "read_dis_ons: nc %d\n", nc);
  xos_curve *t = curve_table(w, nc);
  if (!t) return;
  *table = t;
  *count = nc;
  for (int i = 1; i <= nc; ++i) {
    std::int32_t np = 0;
    // On entry to each turn the buffer already holds this curve's count line, read before the loop
    // or at the end of the previous turn. Six characters per point stand for three one-digit
    // values with their separators.
    if (!begins(line, "Nombre de noeuds  :") || !int_at(line, 19, np) || np < 1 || np > kMostItems ||
        !probe.plausible(np, 6))
      return void(data_error(w, __LINE__, "data error"));
    xo_send(w, "read_dis_ons: ic %d np %d\n", i, np);
    if (!curve_points(w, t[i], i, np)) return;
    for (int p = 0; p < np; ++p) {
      if (!std::fgets(line, kLine, stream)) return void(data_error(w, __LINE__, "data error"));
      // This must precede the splitting into tokens: "1,5 2,0 3,25" becomes 1.5, 2.0 and 3.25. A
      // comma therefore does not separate values.
      for (char *c = line; *c; ++c)
        if (*c == ',') *c = '.';  // decimal commas
      const char *c = line;
      for (int k = 0; k < 3; ++k) {
        double v = 0;
        const char *end = nullptr;
        while (*c == ' ' || *c == '\t') ++c;
        const char *stop = c;
        while (*stop && *stop != ' ' && *stop != '\t' && *stop != '\n' && *stop != '\r') ++stop;
        if (!qv::parse_real(c, stop, v, &end, false) || end != stop || !std::isfinite(v))
          return void(data_error(w, __LINE__, "data error"));
        // Points count from 0 within a curve although curves count from 1. The y of the second
        // point (p = 1, k = 1) lands in xyz[4].
        t[i].xyz[3 * p + k] = v;
        c = stop;
      }
    }
    // The next count line is read ahead only when another curve follows, so the file may end right
    // after the last point.
    if (i < nc && !std::fgets(line, kLine, stream)) return void(data_error(w, __LINE__, "data error"));
  }
}

// Works on fixed columns: the curve count stands on the eighth line, and each curve has a few card
// lines followed by values in fields of 16 characters. As in read_dis_ons, the table is handed out
// before it is filled, and the caller releases it after an error too.
void read_dc_dcurves(xow *w, std::FILE *stream, xos_curve **table, int *count) {
  *table = nullptr;
  *count = 0;
  char line[kLine];
  auto next = [&]() { return stream && std::fgets(line, kLine, stream) != nullptr; };
  auto not_starting = [&](const char *head) {
    xo_raise_error(w, kUnit, __LINE__, 4, "read_dc_dcurves: the line:\n%.200sdoes not start with \"%s\".\n", line,
                   head);
  };
  // Status 3 is kept for a stream that gives no line at all; a file that ends later gets status 4.
  if (!next()) return void(xo_raise_error(w, kUnit, __LINE__, 3, "read_dc_dcurves: read error\n"));
  if (!begins(line, "*CBS    ")) return not_starting("*CBS    ");
  for (int k = 2; k <= 8; ++k)
    if (!next()) return void(data_error(w, __LINE__, "read_dc_dcurves: read error\n"));
  std::int32_t nc = 0;
  xo_tokens probe(stream);
  if (!int_in_columns(line, 1, 8, nc) || nc < 0 || !probe.plausible(nc, 80))
    return void(data_error(w, __LINE__, "read_dc_dcurves: wrong number of curves\n"));
  xo_send(w, "read_dc_dcurves: %d curves\n", nc);
  xos_curve *t = curve_table(w, nc);
  if (!t) return;
  *table = t;
  *count = nc;
  if (!next()) return void(data_error(w, __LINE__, "read_dc_dcurves: read error\n"));
  for (int i = 1; i <= nc; ++i) {
    // Only the third of these lines is used: its columns 17 to 24 hold the number of points.
    for (int k = 0; k < 3; ++k)
      if (!next()) return void(data_error(w, __LINE__, "read_dc_dcurves: read error\n"));
    std::int32_t np = 0;
    // A point is three fields of 16 characters, hence 48. Zero points are accepted, but the NREP
    // line and the line after it must still be there.
    if (!int_in_columns(line, 17, 24, np) || np < 0 || np > kMostItems || !probe.plausible(np, 48))
      return void(data_error(w, __LINE__, "read_dc_dcurves: wrong number of points\n"));
    xo_send(w, "read_dc_dcurves: ic %d np %d\n", i, np);
    if (!curve_points(w, t[i], i, np)) return;
    if (!next()) return void(data_error(w, __LINE__, "read_dc_dcurves: read error\n"));
    if (!begins(line, "    NREP")) return not_starting("    NREP");
    if (!next()) return void(data_error(w, __LINE__, "read_dc_dcurves: read error\n"));
    const long long values = 3LL * np;
    // v runs over all coordinates of the curve, so a point may straddle two lines. With two points
    // there are 6 values: five on the first line, and the z of the second point (v = 5) opens the
    // next one.
    for (long long v = 0; v < values; ++v) {
      const int field = static_cast<int>(v % 5);
      if (field == 0 && !next()) return void(data_error(w, __LINE__, "read_dc_dcurves: read error\n"));
      char text[17] = {};
      const std::size_t n = strnlen(line, kLine);
      // A line too short for the field leaves text empty, which real_in_field refuses. Field 4
      // starts at offset 64, so a line of 64 characters or fewer has no fifth value.
      if (n > static_cast<std::size_t>(16 * field)) std::memcpy(text, line + 16 * field, std::min<std::size_t>(16, n - 16 * field));
      if (!real_in_field(text, t[i].xyz[v])) return void(data_error(w, __LINE__, "read_dc_dcurves: wrong value\n"));
    }
  }
}

// Labelled lines give the counts, while the coordinates are free tokens. Both ways of reading
// advance the same stream, so their order must follow the file. The partly filled table is the
// caller's to release after an error.
void read_dv3(xow *w, std::FILE *stream, xos_curve **table, int *count) {
  *table = nullptr;
  *count = 0;
  char line[kLine];
  auto next = [&]() { return stream && std::fgets(line, kLine, stream) != nullptr; };
  // Raises the error itself, so callers just return. On success the checked line stays in the
  // buffer, from which the counts are then taken.
  auto expect = [&](const char *head) {
    if (!next()) {
      xo_raise_error(w, kUnit, __LINE__, 3, "read_dv3: read error\n");
      return false;
    }
    if (begins(line, head)) return true;
    xo_raise_error(w, kUnit, __LINE__, 4, "read_dv3: the line:\n%.200sdoes not start with \"%s\".\n", line, head);
    return false;
  };
  if (!expect("*CBS    ") || !expect(" NCRB =")) return;
  std::int32_t nc = 0;
  xo_tokens in(stream);
  if (!int_at(line, 7, nc) || nc < 0 || !in.plausible(nc, 40))
    return void(data_error(w, __LINE__, "read_dv3: wrong number of curves\n"));
  xo_send(w, "read_dv3: nc %d\n", nc);
  xos_curve *t = curve_table(w, nc);
  if (!t) return;
  *table = t;
  *count = nc;
  for (int i = 1; i <= nc; ++i) {
    if (!expect("               NBP    =")) return;
    std::int32_t np = 0;
    if (!int_at(line, 23, np) || np < 0 || np > kMostItems || !in.plausible(np, 6))
      return void(data_error(w, __LINE__, "read_dv3: wrong number of points\n"));
    xo_send(w, "read_dv3: ic %d np %d\n", i, np);
    if (!curve_points(w, t[i], i, np)) return;
    if (!expect("*CRB") || !expect("   X")) return;
    // Coordinates come in x, y, z order and may break across lines anywhere, since tokens ignore
    // line ends.
    for (long long v = 0; v < 3LL * np; ++v)
      if (!in.real(t[i].xyz[v])) return void(data_error(w, __LINE__, "read_dv3: wrong value\n"));
    if (np > 0) in.skip_line();
  }
}

// Turns the vertices of a mesh file into a single curve, in file order. Failures of read_mesh show
// in the error status of w, not in a return value.
void read_dis_mesh(xow *w, std::FILE *stream, xos_curve **table, int *count) {
  *table = nullptr;
  *count = 0;
  xo_ms ms;
  // Has to come before read_mesh: free_ms runs on the failure path too and releases whatever
  // pointers the record holds.
  init_ms(&ms);
  read_mesh(w, stream, &ms);
  // Only three-dimensional files carry curve points.
  if (!w->error.status && ms.dimension != 3)
    xo_raise_error(w, kUnit, __LINE__, 4, "read_dis_mesh: Dimension %d != 3\n", ms.dimension);
  // Also catches the dimension error raised just above.
  if (w->error.status) return free_ms(&ms);
  xo_send(w, "read_dis_mesh: nc %d\n", 1);
  xos_curve *t = curve_table(w, 1);
  if (t) {
    *table = t;
    *count = 1;
    xo_send(w, "read_dis_mesh: ic %d np %d\n", 1, ms.jmax_P);
    // The vertices are copied because the mesh record is released as a whole below. An empty mesh
    // still gives one curve, with no points.
    if (curve_points(w, t[1], 1, ms.jmax_P) && ms.jmax_P > 0)
      std::memcpy(t[1].xyz, ms.P, sizeof(double) * 3 * static_cast<std::size_t>(ms.jmax_P));
  }
  free_ms(&ms);
}

void free_grids(xo_grid *grids, int count) {
  if (!grids) return;
  for (int i = 1; i <= count; ++i) quorvane_free(grids[i].tab);
  quorvane_free(grids);
}

// Reads grids of points, each point line followed by five labelled lines. The table and its count
// are handed out before the grids are read, so after an error the caller releases them with
// free_grids.
void read_dgrids(xow *w, std::FILE *stream, xo_grid **grids, int *count) {
  *grids = nullptr;
  *count = 0;
  char line[kLine];
  // Separates a stream that gives nothing (status 3) from one that ends too early (status 4,
  // reported with an empty line text).
  bool empty = true;
  auto expect = [&](const char *head) {
    if (!stream || !std::fgets(line, kLine, stream)) {
      if (empty)
        xo_raise_error(w, kUnit, __LINE__, 3, "read_dgrids: read error\n");
      else
        xo_raise_error(w, kUnit, __LINE__, 4, "read_dgrids: the line:\n%sdoes not start with \"%s\".\n", "", head);
      return false;
    }
    empty = false;
    if (begins(line, head)) return true;
    xo_raise_error(w, kUnit, __LINE__, 4, "read_dgrids: the line:\n%.200sdoes not start with \"%s\".\n", line, head);
    return false;
  };
  if (!expect("*ENS") || !expect("NBELE =")) return;
  std::int32_t ns = 0;
  xo_tokens probe(stream);
  if (!int_at(line, 7, ns) || ns < 0 || !probe.plausible(ns, 50))
    return void(data_error(w, __LINE__, "read_dgrids: wrong number of grids\n"));
  xo_send(w, "read_dgrids: ns=%d\n", ns);
  xo_grid *g = xo_alloc<xo_grid>(w, kUnit, ns + 1LL, "grids");
  if (!g) return;
  *grids = g;
  *count = ns;
  for (int is = 1; is <= ns; ++is) {
    for (const char *head : {"*GRI", "ILEXT =", "I6EPT =", "INDARC=", "INDCAR="})
      if (!expect(head)) return;
    std::int32_t nu = 0, nv = 0;
    if (!expect("NBLD1 =")) return;
    // The first size in the file is nv and the second is nu, whereas the points then run fastest
    // over nu.
    if (!int_at(line, 7, nv) || nv < 0) return void(data_error(w, __LINE__, "read_dgrids: wrong grid size\n"));
    if (!expect("NBLD2 =")) return;
    if (!int_at(line, 7, nu) || nu < 0) return void(data_error(w, __LINE__, "read_dgrids: wrong grid size\n"));
    // Six lines per point must still follow.
    if (static_cast<long long>(nu) * nv > kMostItems || !probe.plausible(static_cast<long long>(nu) * nv, 40))
      return void(data_error(w, __LINE__, "read_dgrids: wrong grid size\n"));
    g[is].nu = nu;
    g[is].nv = nv;
    xo_send(w, "read_dgrids: is=%d nu=%d nv=%d\n", is, nu, nv);
    // Room for (nu + 4) * (nv + 4) triples, more than the points fill. For nu = nv = 2 that is 18
    // * 6 = 108 values.
    const long long n = (3LL * nu + 12) * (nv + 4LL);
    double *tab = xo_alloc<double>(w, kUnit, n, "grids[is].tab");
    if (!tab) return;
    g[is].tab = tab;
    // Entries that no point line fills keep 2e30, so they differ from a real coordinate of 0.
    for (long long k = 0; k < n; ++k) tab[k] = 2e30;
    for (int j = 1; j <= nv; ++j)
      for (int i = 1; i <= nu; ++i) {
        if (!expect("PT    =")) return;
        // Rows are nu + 2 triples apart and the points are shifted inwards. For nu = nv = 2 the
        // first point starts at 3 * (4 * 2 + 2) = 30 and the last at 3 * (4 * 3 + 3) = 45, inside
        // the 108 values. Code that reads tab must use the same stride.
        double *p = tab + 3 * ((static_cast<long long>(nu) + 2) * (j + 1) + (i + 1));
        const char *c = line + 7;
        for (int k = 0; k < 3; ++k) {
          while (*c == ' ' || *c == '\t') ++c;
          const char *end = c;
          while (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') ++end;
          const char *used = nullptr;
          if (!qv::parse_real(c, end, p[k], &used, false) || used != end || !std::isfinite(p[k]))
            return void(data_error(w, __LINE__, "read_dgrids: wrong point\n"));
          c = end;
        }
        // These lines are checked for their labels and order only; their values are not kept.
        for (const char *head : {"T1    =", "C1    =", "T2    =", "C2    =", "P6    ="})
          if (!expect(head)) return;
      }
  }
}

// The storage depends on the kind: single values start at index 1, triples at index 0. An earlier
// carte is overwritten and not released, so the caller does that first. After a wrong value the
// record keeps its array, which the caller has to free.
void read_h(xow *w, std::FILE *stream, xo_size_record *record) {
  xo_tokens in(stream);
  record->carte = nullptr;
  record->n = 0;
  std::int32_t n = 0, kind = 0;
  if (!in.integer(0, kMostItems, n) || !in.integer(INT_MIN, INT_MAX, kind))
    return void(data_error(w, __LINE__, "read_h: wrong header\n"));
  record->imax_carte = kind;
  if (kind != 1 && kind != 3) return void(xo_raise_error(w, kUnit, __LINE__, 4, "read_h: wrong imax_carte %d\n", kind));
  // For n = 4, kind 1 reads 4 values into c[1] to c[4], and kind 3 reads 12 into c[0] to c[11].
  const long long values = kind == 1 ? n : 3LL * n;
  if (!in.plausible(values, 2)) return void(data_error(w, __LINE__, "read_h: truncated file\n"));
  double *c = xo_alloc<double>(w, kUnit, kind == 1 ? n + 1LL : 3LL * n, "x_h->carte");
  if (!c) return;
  record->carte = c;
  record->n = n;
  double *first = kind == 1 ? c + 1 : c;
  for (long long i = 0; i < values; ++i)
    if (!in.real(first[i])) return void(data_error(w, __LINE__, "read_h: wrong value\n"));
}

// Writes the layout that read_h reads, with the same index bases, so the two must change together.
// Seventeen digits after the point are enough to get the same double back.
void write_h(xow *w, std::FILE *stream, const xo_size_record *record) {
  const int kind = record->imax_carte, n = record->n;
  if (kind != 1 && kind != 3) return void(xo_raise_error(w, kUnit, __LINE__, 4, "write_h: wrong imax_carte %d\n", kind));
  qv::print_c(stream, "%d %d\n", n, kind);
  for (int i = 0; i < n; ++i) {
    if (kind == 1) {
      const double v = record->carte[i + 1];
      // Negative zero compares equal to 0 as well and loses its sign here.
      if (v == 0)
        qv::print_c(stream, "0.\n");
      else
        qv::print_c(stream, "%1.17e\n", v);
    } else {
      const double *v = record->carte + 3 * i;
      qv::print_c(stream, "%1.17e %1.17e %1.17e\n", v[0], v[1], v[2]);
    }
  }
}

// Takes the file name from w, and an empty name counts as a failed open. On failure the array and
// count are null and 0, but kind is left untouched.
void read_metricmap(xow *w, double **values, int *count, int *kind) {
  *values = nullptr;
  *count = 0;
  if (w->xo2d.verb >= 30) xo_send(w, "open %s (mode %s)\n", w->file_name, "r");
  std::FILE *f = w->file_name[0] ? std::fopen(w->file_name, "r") : nullptr;
  if (!f) return void(xo_raise_error(w, kUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "r"));
  // The reader owns the file, so each return below closes it.
  xo_tokens in(f, true);
  std::int32_t ndim = 0, nbmet = 0, np = 0, typec = 0;
  // Reading stops at the first bad integer. The ones after it keep their 0 and appear so in the
  // error message.
  const bool read = in.integer(INT_MIN, INT_MAX, ndim) && in.integer(INT_MIN, INT_MAX, nbmet) &&
                    in.integer(INT_MIN, INT_MAX, np) && in.integer(INT_MIN, INT_MAX, typec);
  if (!read || ndim != 3 || nbmet != 1 || np < 0 || np > kMostItems || !in.plausible(np, 2))
    return void(xo_raise_error(w, kUnit, __LINE__, 4, "read_metricmap: ndim=%d nbmet=%d np=%d typec=%d\n", ndim,
                               nbmet, np, typec));
  double *c = xo_alloc<double>(w, kUnit, np + 1LL, "carte");
  if (!c) return;
  for (int i = 1; i <= np; ++i)
    if (!in.real(c[i])) {
      quorvane_free(c);
      return void(xo_raise_error(w, kUnit, __LINE__, 4, "read_metricmap: ndim=%d nbmet=%d np=%d typec=%d\n", ndim,
                                 nbmet, np, typec));
    }
  *values = c;
  *count = np;
  *kind = typec;
}

void read_tbb(xow *w, std::FILE *stream, double **values, int *count) { read_tbb_common(w, stream, values, count, 2); }

void read_tbb4(xow *w, std::FILE *stream, double **values, int *count) {
  read_tbb_common(w, stream, values, count, 3);
}

// Fills a rising table over [0, 1]: even entries are the tenths, odd entries a random place
// between two of them. It takes ten numbers from xo_random, so the table depends on where that
// generator stands.
void init_echantil(xow *w) {
  xos_glo_block &g = w->xos_glo;
  quorvane_free(g.echantil);  // a second run replaces the first table
  g.echantil = xo_alloc<double>(w, kUnit, 21, "xow->xos_glo.echantil");
  g.nechantil = 0;
  if (!g.echantil) return;
  // This is the last index, not the number of entries, which is 21. It stays 0 when the allocation
  // fails.
  g.nechantil = 20;
  for (int k = 0; k <= 10; ++k) g.echantil[2 * k] = k / 10.0;
  for (int k = 0; k <= 9; ++k) {
    double u = xo_random(w) / 2147483647.0;
    // Dividing by 2^31 - 1 gives exactly 1 for the largest 31-bit number, hence the cut.
    if (u >= 1) u = 0.99999;
    // The margins keep the sample strictly between its neighbours: for k = 3 it lies from 0.3001
    // to just under 0.3999.
    g.echantil[2 * k + 1] = k / 10.0 + 0.1 * (0.001 + 0.998 * u);
  }
}

// Needs last >= 1 and abscissae that do not decrease. A t outside their range is not clamped but
// extended along the first or last segment.
void interpolate_polyline(const double *abscissae, int last, const double *points, double point[3], double t) {
  int a = 1, upper = last;
  // Halves the range until a and upper are neighbours. With abscissae 0, 1, 3 and t = 2, m = 2
  // moves a to 2; then b = 3 and f = (2 - 1) / 2 = 0.5.
  while (upper - a > 1) {
    const int m = (a + upper) / 2;
    if (t >= abscissae[m])
      a = m;
    else
      upper = m;
  }
  // A single point is its own neighbour, so the span is 0 and that point is returned. Coinciding
  // abscissae likewise give the segment's first point, without a division by zero.
  const int b = last > 1 ? a + 1 : a;
  const double span = abscissae[b] - abscissae[a];
  const double f = span != 0 ? (t - abscissae[a]) / span : 0;
  // Points are 1-based triples like the abscissae.
  for (int k = 0; k < 3; ++k) {
    const double xa = points[3 * a + k], xb = points[3 * b + k];
    point[k] = xa + f * (xb - xa);
  }
}
