// Files the quad patch mesher writes: the result mesh and its sizes, the
// orthogonality solution of the all-quadrilateral kind, and three debug
// views of the complix. A file that cannot be written in full is status 3
// and is removed.

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "common/numerics/number_io.h"
#include "plexura/kernel/xoqms_m/xoqms.h"
#include "common/support/side_file.h"

namespace {

// Writes the mesher's results from w->msh as text files, each through one OutFile that lives for a
// single function. The constructor names and opens the file, print adds to it, and finish must
// come last, since it alone turns a failure into a status. A writer checks opened() first and
// leaves through finish even then, so that a failed open is recorded too. The file name stays in
// w->file_name throughout and must not change before finish has used it. Vertex and complix arrays
// are read from index 1.
class OutFile {
 public:
  // Builds the name, announces it when verb > threshold and opens it.
  OutFile(xow *w, const char *extension, int threshold) : w_(w) {
    const bool fits = xoqms_file_name(w, extension);
    xoqms_say(w, threshold, "open %s (mode w)\n", w->file_name);
    file_ = fits ? qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole) : nullptr;
    ok_ = file_ != nullptr;
  }
  ~OutFile() {
    // Reached with an open file only if finish was not called; the file is then closed but neither
    // checked nor removed.
    if (file_) std::fclose(file_);
  }
  // A copy would close the same FILE twice.
  OutFile(const OutFile &) = delete;
  OutFile &operator=(const OutFile &) = delete;

  // The attribute counts the hidden this as argument 1, hence 2 for the format and 3 for its
  // values.
  void print(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    // After one failed write the rest is skipped; ok_ is never set back to true, so finish still
    // sees the failure.
    if (!ok_) return;
    va_list args;
    va_start(args, format);
    if (qv::vprint_c(file_, format, args) < 0) ok_ = false;  // '.' in every locale
    va_end(args);
  }
  // Closes the file; on any failure removes it and records the writer's message.
  int finish(const char *failure, int site) {
    if (file_) {
      // Buffered data may reach the disk only here, so a full disk can first show as a failed
      // close.
      if (std::fclose(file_) != 0) ok_ = false;
      file_ = nullptr;
      if (!ok_) std::remove(w_->file_name);
    }
    if (!ok_) return xoqms_fail(w_, site, 3, failure, w_->file_name);
    return 0;
  }
  bool opened() const { return file_ != nullptr; }

 private:
  xow *w_;
  std::FILE *file_ = nullptr;
  bool ok_ = false;
};

constexpr char kWriteFailed[] = "Q_WriteMesh: file %s error\n";

int write_mesh_file(xow *w) {
  xoqms_msh &m = w->msh;
  const bool q1 = xoqms_kind_is_q1(w);
  const xoqms_array<xoqms_complix> &c = q1 ? m.cx : m.cbx;
  const std::int32_t count = q1 ? m.ncx : m.ncbx;
  OutFile out(w, q1 ? "ms" : "ms-", 29);
  if (!out.opened()) return out.finish(kWriteFailed, 60);
  out.print("%s\n", w->xo2d.element);
  out.print("%d %d %d\n", m.nv, count, m.nsd);
  // 18 significant digits, enough for a double to be read back unchanged.
  for (std::int32_t v = 1; v <= m.nv; ++v) out.print("%1.17e  %1.17e\n", m.qvx[v].u, m.qvx[v].v);
  if (w->xo2d.element[1] == '2') {
    for (std::int32_t i = 1; i <= count; ++i) {
      const xoqms_complix &x = c[i];
      // A triangle repeats its third corner, so the third side slot is 0 and its third side moves
      // to the fourth. Vertices 5 6 7, sides 1 2 3 and reference 9 give 5 6 7 7 1 2 0 3 9.
      if (x.corner_count == 4)
        out.print("%8d %8d %8d %8d %8d %8d %8d %8d %8d\n", x.vertex[0], x.vertex[1], x.vertex[2], x.vertex[3],
                  x.side[0], x.side[1], x.side[2], x.side[3], x.reference);
      else
        out.print("%8d %8d %8d %8d %8d %8d %8d %8d %8d\n", x.vertex[0], x.vertex[1], x.vertex[2], x.vertex[2],
                  x.side[0], x.side[1], 0, x.side[2], x.reference);
    }
  } else {
    // A triangle is written as a quadrilateral whose third corner repeats.
    auto fourth = [](const xoqms_complix &x, const std::int32_t *a) { return x.corner_count == 4 ? a[3] : a[2]; };
    for (std::int32_t i = 1; i <= count; ++i) {
      const xoqms_complix &x = c[i];
      out.print("%8d %8d %8d %8d %8d\n", x.vertex[0], x.vertex[1], x.vertex[2], fourth(x, x.vertex), x.reference);
    }
    if (w->xo2d.adjacency != 0) {
      out.print("supplement\n");
      // Here a triangle repeats its third neighbour instead of writing a 0.
      for (std::int32_t i = 1; i <= count; ++i) {
        const xoqms_complix &x = c[i];
        out.print("%8d %8d %8d %8d\n", x.neighbour[0], x.neighbour[1], x.neighbour[2], fourth(x, x.neighbour));
      }
    }
    if (w->xo2d.metric_flag != 0 && w->xo2d.element[0] == 'q' && w->xo2d.element[3] == '1') {
      out.print("degelem\n");
      out.print("%d\n", m.ndegenerate);
      // Indices come out grouped by degenerate number, not in rising order: if complix 4 has
      // number 2 and complix 9 number 1, 9 is written before 4.
      for (std::int32_t d = 1; d <= m.ndegenerate; ++d)
        for (std::int32_t i = 1; i <= m.ncbx; ++i)
          if (m.cbx[i].degenerate == d) out.print("%8d\n", i);
    }
  }
  if (const int status = out.finish(kWriteFailed, 61)) return status;
  xoqms_say(w, 49, "%s --> disque\n", w->file_name);
  return 0;
}

int write_size_file(xow *w) {
  const xoqms_msh &m = w->msh;
  // For the q1 kind the last four vertices get no size: nv = 104 gives 100 lines, while the mesh
  // file still lists 104 vertices.
  const std::int32_t count = xoqms_kind_is_q1(w) ? m.nv - 4 : m.nv;
  OutFile out(w, "hs", 29);
  if (!out.opened()) return out.finish(kWriteFailed, 62);
  out.print("%d %d\n", count, m.anisotropic ? 3 : 1);
  for (std::int32_t v = 1; v <= count; ++v) {
    const xoqms_vertex &p = m.qvx[v];
    // The isotropic case writes a length, not the metric: m11 = 4 becomes 0.500000. m11 must be
    // above zero for a finite result.
    if (m.anisotropic)
      out.print("%lf %lf %lf\n", p.m11, p.m12, p.m22);
    else
      out.print("%lf\n", 1 / std::sqrt(p.m11));
  }
  if (const int status = out.finish(kWriteFailed, 63)) return status;
  xoqms_say(w, 49, "%s --> disque\n", w->file_name);
  return 0;
}

}  // namespace

int Q_WriteMesh(xow *w) {
  const double start = xoqms_clock(w);
  xoqms_say(w, 29, "<<<<<<<<<< WRITE DATA >>>>>>>>>>\n");
  if (const int status = write_mesh_file(w)) return status;
  // If this fails, the mesh file already written stays and the times are not updated.
  if (const int status = write_size_file(w)) return status;
  const double elapsed = xoqms_clock(w) - start;
  w->msh.time.write = elapsed;
  w->msh.time.total += elapsed;
  return 0;
}

int Q_WriteOrthogonality(xow *w) {
  const xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< WRITE DATA >>>>>>>>>>\n");
  OutFile out(w, "bb", 29);
  if (!out.opened()) return out.finish(kWriteFailed, 64);
  out.print("2 1 %d 1\n", m.ncbx);
  // One line per complix of cbx in index order, whatever the kind; quality must have been filled
  // before.
  for (std::int32_t i = 1; i <= m.ncbx; ++i) out.print("%g\n", m.cbx[i].quality);
  return out.finish(kWriteFailed, 65);
}

int Q_GnuPlot(xow *w) {
  const xoqms_msh &m = w->msh;
  OutFile out(w, "gnu", 29);
  if (!out.opened()) return out.finish("Q_GnuPlot: file %s error\n", 66);
  for (std::int32_t i = 1; i <= m.ncx; ++i) {
    const xoqms_complix &c = m.cx[i];
    const int n = c.corner_count == 4 ? 4 : 3;
    for (int k = 0; k < n; ++k) {
      // The modulo closes the outline: a triangle gives 0-1, 1-2, 2-0. The blank line after each
      // pair stops gnuplot from joining separate edges.
      const xoqms_vertex &a = m.qvx[c.vertex[k]], &b = m.qvx[c.vertex[(k + 1) % n]];
      out.print("%lf  %lf\n", a.u, a.v);
      out.print("%lf  %lf\n", b.u, b.v);
      out.print("\n");
    }
  }
  if (const int status = out.finish("Q_GnuPlot: file %s error\n", 67)) return status;
  // The lowest threshold makes this message independent of the usual verbosity levels.
  xoqms_say(w, INT32_MIN, "%s --> disque\n", w->file_name);
  return 0;
}

namespace {

int write_fmt(xow *w, const xoqms_array<xoqms_complix> &c, std::int32_t count, bool inside_only,
              const char *failure) {
  const xoqms_msh &m = w->msh;
  const double start = xoqms_clock(w);
  xoqms_say(w, 49, "*************** WRITE DATA ***************\n");
  OutFile out(w, "fmt", 29);
  if (!out.opened()) return out.finish(failure, 68);
  auto written = [&](std::int32_t i) { return !inside_only || xoqms_in_subdomain_complix(w, c[i].reference); };
  std::int32_t n = 0;
  // The header needs the count before the rows, so the same test runs in both passes and the two
  // always agree.
  for (std::int32_t i = 1; i <= count; ++i) n += written(i);
  out.print("%d %d\n", m.nv, n);
  for (std::int32_t i = 1; i <= count; ++i) {
    if (!written(i)) continue;
    const xoqms_complix &x = c[i];
    const int corners = x.corner_count == 4 ? 4 : 3;
    out.print("%d ", corners);
    // A triangle with vertices 5 8 9 gives the row 3 5 8 9 0.
    for (int k = 0; k < corners; ++k) out.print("%d ", x.vertex[k]);
    out.print("0\n");
  }
  // Vertices are written even when no kept complix uses them, so the indices in the rows above
  // stay valid.
  for (std::int32_t v = 1; v <= m.nv; ++v) out.print("%lf %lf 0\n", m.qvx[v].u, m.qvx[v].v);
  if (const int status = out.finish(failure, 69)) return status;
  xoqms_say(w, 49, "%s --> disque\n", w->file_name);
  xoqms_say(w, 49, "Write data --> %lf s\n", xoqms_clock(w) - start);
  return 0;
}

}  // namespace

int Q_FmtComplix(xow *w) { return write_fmt(w, w->msh.cx, w->msh.ncx, false, "Q_FmtComplix: file %s error\n"); }

// Unlike Q_FmtComplix, leaves out each complix whose reference xoqms_in_subdomain_complix rejects.
int Q_FmtComplixBis(xow *w) {
  return write_fmt(w, w->msh.cbx, w->msh.ncbx, true, "Q_FmtComplixBis: file %s error\n");
}
