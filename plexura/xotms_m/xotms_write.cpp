// The result mesh of file exchange (".ms", or ".ems" without field points)
// and the vertex pass file. Names are built bounded: one that does not fit
// is status 3 and nothing is opened.

#include <cstring>

#include "common/numerics/number_io.h"
#include "plexura/xotms_m/xotms_kernel.h"

namespace {

// Takes a grid coordinate back to the patch's own: 10000.5 gives umin, and with a scale of 100 the
// value 10100.5 gives umin + 1.
double to_u(const xoqms_msh &m, double u) { return (u - 10000.5) / m.scale + m.umin; }
double to_v(const xoqms_msh &m, double v) { return (v - 10000.5) / m.scale + m.vmin; }

}  // namespace

// The triangle lines name vertices by their rank in the file, so the two vertex loops together
// must write 1 to nv in order, with none left out.
void xotms_write_mesh_data(xow *w) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  xotms_say(w, 29, "<<<<<<<<<< DATA WRITING >>>>>>>>>>\n");
  if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, m.insert_copy ? "ms" : "ems"))
    return void(xotms_fail(w, __LINE__, 3, "      file %s%s error\n", w->file_dir, s.prefix));
  xotms_say(w, 49, "   ********** write mesh -- %s **********\n", w->file_name);
  std::FILE *f = std::fopen(w->file_name, "w");
  if (!f) return void(xotms_fail(w, __LINE__, 3, "      file %s error\n", w->file_name));
  // Only the first two characters count for p1 and p2; an element starting with q is written as
  // three-node triangles under the p1 heading.
  const bool p2 = !std::strncmp(s.element, "p2", 2), p1 = !std::strncmp(s.element, "p1", 2) || s.element[0] == 'q';
  qv::print_c(f, p2 ? "p2\n" : "p1\n");
  qv::print_c(f, "%d %d %d\n", m.nv, m.nt, m.nsd);
  // Boundary vertices come from the bound array, u at 2i - 1 and v at 2i, so they skip the grid
  // conversion and its rounding.
  for (int i = 1; i <= m.nbv; ++i) qv::print_c(f, "%1.17e  %1.17e\n", m.bound[2 * i - 1], m.bound[2 * i]);
  for (int i = m.nbv + 1; i <= m.nv; ++i) qv::print_c(f, "%1.17e  %1.17e\n", to_u(m, m.vx[i].u), to_v(m, m.vx[i].v));
  // No triangle is filtered by its reference: the number of lines must match the nt of the
  // heading, and neighbour numbers are ranks in this list.
  for (int t = 1; t <= m.nt; ++t) {
    const xotms_simplex &x = m.sx[t];
    // The node in place i lies on the edge opposite vertex i, not after it.
    if (p2)
      qv::print_c(f, "%7d %7d %7d %7d %7d %7d %3d\n", x.vertices[0], x.vertices[1], x.vertices[2], x.p2_nodes[0],
                  x.p2_nodes[1], x.p2_nodes[2], x.ref);
    else if (p1)
      qv::print_c(f, "%7d %7d %7d %3d\n", x.vertices[0], x.vertices[1], x.vertices[2], x.ref);
  }
  // Line t gives the neighbours of triangle t, each across the edge opposite the same corner.
  if ((s.element[0] == 'p' || s.element[0] == 'q') && s.element[1] == '1' && s.adjacency) {
    qv::print_c(f, "supplement\n");
    for (int t = 1; t <= m.nt; ++t)
      qv::print_c(f, "%d %d %d\n", m.sx[t].neighbours[0], m.sx[t].neighbours[1], m.sx[t].neighbours[2]);
  }
  // Buffered output may reach the disk only here, so a full disk can show up first as a failed
  // close.
  if (std::fclose(f) != 0) return void(xotms_fail(w, __LINE__, 3, "      file %s error\n", w->file_name));
  xotms_say(w, 49, "      %s --> disque\n", w->file_name);
}

// Failures here are only reported as messages; no error status is set, unlike in the mesh writer.
void xotms_write_pass_file(xow *w) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, "f.bb")) {
    xo_send(w, "      file %s%s error\n", w->file_dir, s.prefix);
    return;
  }
  xo_send(w, "      write file %s ...\n", w->file_name);
  std::FILE *f = std::fopen(w->file_name, "w");
  if (!f) return void(xo_send(w, "      file %s error\n", w->file_name));
  // The four box corners, last after compression, are left out.
  qv::print_c(f, "%d %d %d %d\n", 3, 1, m.nv - 4, 2);
  for (int i = 1; i <= m.nv - 4; ++i) qv::print_c(f, "%d\n", m.vx[i].pass);
  std::fclose(f);
  xo_send(w, "      ok\n");
  xo_send(w, "      %s --> disque\n", w->file_name);
}
