// The patch mesher's files: the result mesh of file exchange (".ms", or
// ".ems" without field points), the medial-axis file, the vertex pass file,
// and the dumps kept for debugging. Names are built bounded: one that does
// not fit is status 3 (or a log line where the file has no status) and
// nothing is opened.

#include <cmath>
#include <cstring>

#include "common/numerics/number_io.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "common/support/side_file.h"

namespace {

// Maps a grid coordinate back to the patch's parameter range: 10000.5 gives umin, and with scale 2
// the value 10010.5 gives umin + 5.
double to_u(const xoqms_msh &m, double u) { return (u - 10000.5) / m.scale + m.umin; }
double to_v(const xoqms_msh &m, double v) { return (v - 10000.5) / m.scale + m.vmin; }

// The range test comes first, so a neighbour index of 0 can be passed straight in and counts as
// not interior.
bool interior(const xoqms_msh &m, int t) { return t >= 1 && t <= m.nt && m.sx[t].ref >= 1 && m.sx[t].ref <= m.nsd; }
// There is no range test here: t must be a valid triangle, which active_interior ensures by asking
// interior first.
bool active(const xoqms_msh &m, int t) { return m.sx[t].state == 1 || m.sx[t].state == 2; }
bool active_interior(const xoqms_msh &m, int t) { return interior(m, t) && active(m, t); }

// The result runs from 0 to 3; a missing or pruned neighbour adds nothing.
int active_interior_neighbours(const xoqms_msh &m, int t) {
  int n = 0;
  for (int e = 0; e < 3; ++e) n += active_interior(m, m.sx[t].neighbours[e]);
  return n;
}

// The debug directory of the owner, or null outside debug mode.
const char *debug_directory(const xow *w) { return w->up.debug_directory ? w->up.debug_directory(w) : nullptr; }

}  // namespace

// Vertices are numbered by their position in the file, so boundary and other points must be
// written in index order for the triangle rows to refer to them correctly. A bad name, a failed
// open and a failed close are all status 3.
void xotms_write_mesh_data(xow *w) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  xotms_say(w, 29, "<<<<<<<<<< DATA WRITING >>>>>>>>>>\n");
  if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, m.insert_copy ? "ms" : "ems"))
    return void(xotms_fail(w, __LINE__, 3, "      file %s%s error\n", w->file_dir, s.prefix));
  xotms_say(w, 49, "   ********** write mesh -- %s **********\n", w->file_name);
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) return void(xotms_fail(w, __LINE__, 3, "      file %s error\n", w->file_name));
  // Elements starting with q are written as p1 triangles; a p2 row carries the three edge nodes
  // between the corners and the ref.
  const bool p2 = !std::strncmp(s.element, "p2", 2), p1 = !std::strncmp(s.element, "p1", 2) || s.element[0] == 'q';
  qv::print_c(f, p2 ? "p2\n" : "p1\n");
  qv::print_c(f, "%d %d %d\n", m.nv, m.nt, m.nsd);
  // Boundary points come from bound, two values per vertex from index 1 on (vertex 3 uses 5 and
  // 6), so they skip the grid conversion the other points go through. Seventeen decimals are
  // enough to read the same double back.
  for (int i = 1; i <= m.nbv; ++i) qv::print_c(f, "%1.17e  %1.17e\n", m.bound[2 * i - 1], m.bound[2 * i]);
  for (int i = m.nbv + 1; i <= m.nv; ++i) qv::print_c(f, "%1.17e  %1.17e\n", to_u(m, m.vx[i].u), to_v(m, m.vx[i].v));
  for (int t = 1; t <= m.nt; ++t) {
    const xotms_simplex &x = m.sx[t];
    if (p2)
      qv::print_c(f, "%7d %7d %7d %7d %7d %7d %3d\n", x.vertices[0], x.vertices[1], x.vertices[2], x.p2_nodes[0],
                  x.p2_nodes[1], x.p2_nodes[2], x.ref);
    else if (p1)
      qv::print_c(f, "%7d %7d %7d %3d\n", x.vertices[0], x.vertices[1], x.vertices[2], x.ref);
  }
  // The adjacency block needs 1 as the second character, so it follows for p1 and q1 only. Row t
  // lists the neighbour opposite each corner, 0 where there is none.
  if ((s.element[0] == 'p' || s.element[0] == 'q') && s.element[1] == '1' && s.adjacency) {
    qv::print_c(f, "supplement\n");
    for (int t = 1; t <= m.nt; ++t)
      qv::print_c(f, "%d %d %d\n", m.sx[t].neighbours[0], m.sx[t].neighbours[1], m.sx[t].neighbours[2]);
  }
  // Buffered output may reach the disk only at the close, so a full disk can first show up here.
  if (std::fclose(f) != 0) return void(xotms_fail(w, __LINE__, 3, "      file %s error\n", w->file_name));
  xotms_say(w, 49, "      %s --> disque\n", w->file_name);
}

// Name and open failures go to the log through xo_send and are not handed to xotms_fail.
void xotms_write_pass_file(xow *w) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, "f.bb")) {
    xo_send(w, "      file %s%s error\n", w->file_dir, s.prefix);
    return;
  }
  xo_send(w, "      write file %s ...\n", w->file_name);
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) return void(xo_send(w, "      file %s error\n", w->file_name));
  // The four box corners, last after compression, are left out.
  qv::print_c(f, "%d %d %d %d\n", 3, 1, m.nv - 4, 2);
  // The row count must match the header: with nv = 104 both are 100, and vertices 101 to 104 are
  // skipped.
  for (int i = 1; i <= m.nv - 4; ++i) qv::print_c(f, "%d\n", m.vx[i].pass);
  std::fclose(f);
  xo_send(w, "      ok\n");
  xo_send(w, "      %s --> disque\n", w->file_name);
}

// The axis joins the circumcentres of neighbouring interior triangles. Loose branches are pruned,
// the edges are counted for the section header, and the same conditions then select the edges
// written. The triangles' state, edge_flags and interior ball_mark are overwritten on the way, so
// nothing run afterwards can rely on their earlier values.
void xotms_write_medial_axis(xow *w) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  xo_send(w, "<<<<<<<<<< WRITE DATA >>>>>>>>>>\n");
  if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, "mesh"))
    return void(xotms_fail(w, __LINE__, 3, "      file %s%s error\n", w->file_dir, s.prefix));
  xotms_say(w, 49, "   ********** write medial axis -- %s **********\n", w->file_name);
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) return void(xotms_fail(w, __LINE__, 3, "      file %s error\n", w->file_name));
  qv::print_c(f, "MeshVersion 0\nDimension\n2\n");
  int K = 0;
  // Counted ahead because the vertex header comes before the circumcentres.
  for (int t = 1; t <= m.nt; ++t) K += interior(m, t);
  qv::print_c(f, "Vertices\n%d\n", m.nv + K);
  for (int i = 1; i <= m.nv; ++i) qv::print_c(f, "%1.17e  %1.17e 0\n", to_u(m, m.vx[i].u), to_v(m, m.vx[i].v));
  // The circumcentres follow the vertices, numbered nv + k in ball_mark.
  int k = 0;
  for (int t = 1; t <= m.nt; ++t) {
    if (!interior(m, t)) continue;
    // With nv = 10 the first interior triangle gets 11, the number its circumcentre has in the
    // file.
    m.sx[t].ball_mark = m.nv + ++k;
    double x, y;
    xotms_circumcentre(m, m.sx[t], &x, &y);
    qv::print_c(f, "%1.17e  %1.17e 1\n", to_u(m, x), to_v(m, y));
  }
  qv::print_c(f, "Triangles\n%d\n", K);
  for (int t = 1; t <= m.nt; ++t)
    if (interior(m, t))
      qv::print_c(f, "%d %d %d 1\n", m.sx[t].vertices[0], m.sx[t].vertices[1], m.sx[t].vertices[2]);

  // state: 0 pruned, 1 on the axis, 2 branching (three interior neighbours).
  auto all_interior = [&](int t, bool need_active) {
    // An interior triangle passing this has a neighbour on all three sides, so three axis branches
    // meet in it; need_active also demands that none of them was pruned.
    for (int e = 0; e < 3; ++e) {
      const int n = m.sx[t].neighbours[e];
      if (!interior(m, n) || (need_active && !active(m, n))) return false;
    }
    return true;
  };
  // The flags must start at 0, as they are used below to take each axis edge once for the count
  // and once for the output.
  for (int t = 1; t <= m.nt; ++t) {
    xotms_simplex &x = m.sx[t];
    x.state = 1;
    x.edge_flags[0] = x.edge_flags[1] = x.edge_flags[2] = 0;
  }
  for (int t = 1; t <= m.nt; ++t)
    if (interior(m, t) && all_interior(t, false)) m.sx[t].state = 2;
  // Pruning: the axis loses its loose ends, pass after pass.
  for (bool changed = true; changed;) {
    changed = false;
    // A triangle with one active neighbour left is a loose end. State 2 is exempt, so pruning
    // stops at a branching. Changes take effect at once: a chain 5, 6, 7 hanging on branching
    // triangle 8 by 7 vanishes in one pass, while one hanging by 5 needs three. States go from 1
    // to 0 and not back, so the loop ends.
    for (int t = 1; t <= m.nt; ++t)
      if (interior(m, t) && m.sx[t].state == 1 && active_interior_neighbours(m, t) == 1) {
        m.sx[t].state = 0;
        changed = true;
      }
  }
  long long E = 0;
  // Pruning may have removed a branch, so branchings are determined again. Only 1 or 2 is written,
  // both active, so the order of the triangles does not affect the result.
  for (int t = 1; t <= m.nt; ++t) {
    if (!interior(m, t) || m.sx[t].state == 0) continue;
    m.sx[t].state = all_interior(t, true) ? 2 : 1;
    // Three edges from the circumcentre to the corners are written for each branching.
    if (m.sx[t].state == 2) E += 3;
  }
  for (int t = 1; t <= m.nt; ++t) {
    if (!active_interior(m, t)) continue;
    for (int e = 0; e < 3; ++e) {
      const int n = m.sx[t].neighbours[e];
      if (!active_interior(m, n) || m.sx[t].edge_flags[e] != 0) continue;
      // Both sides are flagged so that the neighbour, when its turn comes, does not count the same
      // edge again.
      m.sx[t].edge_flags[e] = 1;
      m.sx[n].edge_flags[m.sx[t].neighbour_sides[e]] = 1;
      ++E;
    }
  }
  // Domain borders are counted from the outer triangle, which takes each such edge once.
  for (int t = 1; t <= m.nt; ++t)
    if (!interior(m, t))
      for (int e = 0; e < 3; ++e) E += interior(m, m.sx[t].neighbours[e]);
  qv::print_c(f, "Edges\n%lld\n", E);
  for (int t = 1; t <= m.nt; ++t) {
    if (!active_interior(m, t)) continue;
    for (int e = 0; e < 3; ++e) {
      const int n = m.sx[t].neighbours[e];
      // Flag 1 selects the edges counted above; raising both sides to 2 keeps the neighbour from
      // writing the edge a second time.
      if (!active_interior(m, n) || m.sx[t].edge_flags[e] != 1) continue;
      m.sx[t].edge_flags[e] = 2;
      m.sx[n].edge_flags[m.sx[t].neighbour_sides[e]] = 2;
      const int a = m.sx[t].ball_mark, b = m.sx[n].ball_mark;
      // A number up to nv would name a mesh vertex instead of a circumcentre. The file has to be
      // closed before this early return.
      if (a <= m.nv || b <= m.nv) {
        std::fclose(f);
        return void(xotms_fail(w, __LINE__, 6, "      erreur triangles %d -- %d (%d -- %d)\n", t, n, a, b));
      }
      qv::print_c(f, "%d %d 2\n", a, b);
    }
  }
  for (int t = 1; t <= m.nt; ++t) {
    const xotms_simplex &x = m.sx[t];
    // The ref test is needed as well as the state, since triangles outside the domain also had
    // their state set. These three rows match the 3 added to E.
    if (x.state == 2 && interior(m, t))
      for (int i = 0; i < 3; ++i) qv::print_c(f, "%d %d 4\n", x.vertices[i], x.ball_mark);
    // Edge e lies opposite corner e, so its ends are the other two corners.
    if (!interior(m, t))
      for (int e = 0; e < 3; ++e)
        if (interior(m, x.neighbours[e]))
          qv::print_c(f, "%d %d 3\n", x.vertices[m.next3[e + 1]], x.vertices[m.next3[e + 2]]);
  }
  if (std::fclose(f) != 0) return void(xotms_fail(w, __LINE__, 3, "      file %s error\n", w->file_name));
  xotms_say(w, 49, "      %s --> disque\n", w->file_name);
}

// Unlike the other mesh writers, this one puts out raw grid coordinates, with no conversion by
// to_u and to_v.
void xotms_write_boundary_dump(xow *w) {
  const xoqms_msh &m = w->msh;
  // A debug file: only when asked for and in debug mode, under the debug directory.
  const char *directory = debug_directory(w);
  if (w->xos.intermedfile != 1 || !directory) return;
  char name[sizeof w->file_name];
  const int n = std::snprintf(name, sizeof name, "%s/uvc_%06d.mesh", directory, w->xo2d.is);
  // snprintf returns the length the full name needs, so a result equal to the buffer size already
  // means it was cut.
  if (n < 0 || n >= static_cast<int>(sizeof name)) return;
  std::FILE *f = qv::open_side_file(name, "w", qv::side_file_kind::whole);
  if (!f) return;
  if (!std::strncmp(w->xo2d.element, "p1", 2) && m.vx.data && m.ee.data) {
    qv::print_c(f, "MeshVersionFormatted 1\nDimension\n2\nVertices\n%i\n", m.nv);
    for (int i = 1; i <= m.nv && m.vx.holds(i); ++i) qv::print_c(f, "%1.17e  %1.17e 21\n", m.vx[i].u, m.vx[i].v);
    qv::print_c(f, "Edges \n%i\n", m.ne);
    for (int k = 1; k <= m.ne && m.ee.holds(k); ++k) qv::print_c(f, "%7d %7d %3d\n", m.ee[k].a, m.ee[k].b, m.ee[k].ref);
    qv::print_c(f, "End\n");
  }
  std::fclose(f);
}

// The last column of a triangle row is its state, not its ref.
void xotms_write_debug_mesh(xow *w) {
  const xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  xotms_say(w, 29, "<<<<<<<<<< DATA WRITING (.mesh) >>>>>>>>>>\n");
  if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, "mesh"))
    return void(xotms_fail(w, __LINE__, 3, "      file %s%s error\n", w->file_dir, s.prefix));
  xotms_say(w, 49, "   ********** write mesh -- %s **********\n", w->file_name);
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) return void(xotms_fail(w, __LINE__, 3, "      file %s error\n", w->file_name));
  qv::print_c(f, "MeshVersionFormatted 2\nDimension\n2\nVertices\n%d\n", m.nv);
  for (int i = 1; i <= m.nv; ++i) qv::print_c(f, "%1.17e  %1.17e 0\n", to_u(m, m.vx[i].u), to_v(m, m.vx[i].v));
  qv::print_c(f, "Triangles\n%d\n", m.nt);
  for (int t = 1; t <= m.nt; ++t) {
    const xotms_simplex &x = m.sx[t];
    qv::print_c(f, "%7d %7d %7d %3d\n", x.vertices[0], x.vertices[1], x.vertices[2], x.state);
  }
  qv::print_c(f, "End\n");
  std::fclose(f);
  xotms_say(w, 49, "      %s --> disque\n", w->file_name);
}

// Cuts a triangle into one piece more than it has edge nodes and returns that number, 1 to 4; out
// must have room for four. A node of 0 means the edge has none. The pieces keep the turning
// direction of the input.
int xotms_split_p2_triangle(const std::int32_t vertices[3], const std::int32_t nodes[3], std::int32_t out[4][3]) {
  const int a0 = vertices[0], a1 = vertices[1], a2 = vertices[2];
  const int m0 = nodes[0], m1 = nodes[1], m2 = nodes[2];  // on a1-a2, a2-a0, a0-a1
  int n = 0;
  auto add = [&](int p, int q, int r) { out[n][0] = p, out[n][1] = q, out[n][2] = r, ++n; };
  // One bit per node: 4 for m0, 2 for m1, 1 for m2. Corners 1, 2, 3 with nodes 8, 9, 0 give case 6
  // and the pieces (1, 2, 8), (1, 8, 9) and (9, 8, 3).
  switch ((m0 ? 4 : 0) | (m1 ? 2 : 0) | (m2 ? 1 : 0)) {
    case 0: add(a0, a1, a2); break;
    case 1: add(a0, m2, a2), add(m2, a1, a2); break;
    case 2: add(a0, a1, m1), add(m1, a1, a2); break;
    case 3: add(a0, m2, m1), add(m2, a1, m1), add(m1, a1, a2); break;
    case 4: add(a0, a1, m0), add(a0, m0, a2); break;
    case 5: add(a0, m2, a2), add(m2, a1, m0), add(m2, m0, a2); break;
    case 6: add(a0, a1, m0), add(a0, m0, m1), add(m1, m0, a2); break;
    default: add(a0, m2, m1), add(m2, a1, m0), add(m1, m0, a2), add(m0, m1, m2); break;
  }
  return n;
}

void xotms_write_amdba(xow *w) {
  const xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, "amdba"))
    return void(xo_send(w, "      file %s%s error\n", w->file_dir, s.prefix));
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) return void(xo_send(w, "      file %s error\n", w->file_name));
  std::int32_t sub[4][3];
  int count = 0;
  // A first run of the split just for the total, since the header comes before the rows; the
  // pieces in sub are overwritten each time.
  for (int t = 1; t <= m.nt; ++t) count += xotms_split_p2_triangle(m.sx[t].vertices, m.sx[t].p2_nodes, sub);
  qv::print_c(f, "%7d%7d\n", m.nv, count);
  for (int i = 1; i <= m.nv; ++i) qv::print_c(f, "%7d %f  %f  0\n", i, to_u(m, m.vx[i].u), to_v(m, m.vx[i].v));
  int number = 0;
  for (int t = 1; t <= m.nt; ++t) {
    // The same split again, so the rows agree with the count. Pieces are numbered on across
    // triangles and take the ref of the triangle they came from.
    const int n = xotms_split_p2_triangle(m.sx[t].vertices, m.sx[t].p2_nodes, sub);
    for (int k = 0; k < n; ++k)
      qv::print_c(f, "%7d %7d %7d %7d %3d\n", ++number, sub[k][0], sub[k][1], sub[k][2], m.sx[t].ref);
  }
  std::fclose(f);
  xotms_say(w, 49, "      %s --> disque\n", w->file_name);
}

// Writes the straight interior triangles without edge nodes, with state in the last column, and
// leaves out the last four vertices.
void xotms_write_domain_amdba(xow *w) {
  const xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, "f.amdba"))
    return void(xo_send(w, "      file %s%s error\n", w->file_dir, s.prefix));
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) return void(xo_send(w, "      file %s error\n", w->file_name));
  int count = 0;
  for (int t = 1; t <= m.nt; ++t) count += interior(m, t);
  qv::print_c(f, "%10d%10d\n", m.nv - 4, count);
  for (int i = 1; i <= m.nv - 4; ++i) qv::print_c(f, "%10d %f  %f  0\n", i, to_u(m, m.vx[i].u), to_v(m, m.vx[i].v));
  int number = 0;
  // Rows get a running number, which differs from t as soon as a triangle outside the domain has
  // been skipped.
  for (int t = 1; t <= m.nt; ++t) {
    const xotms_simplex &x = m.sx[t];
    if (interior(m, t))
      qv::print_c(f, "%10d %10d %10d %10d %4d\n", ++number, x.vertices[0], x.vertices[1], x.vertices[2], x.state);
  }
  std::fclose(f);
  xo_send(w, "      number of simplices --> %10d\n", count);
  xo_send(w, "      %s --> disque\n", w->file_name);
}

// Writes the background mesh plus the current point, which is tied in by one extra triangle so
// that it shows up in the file. With bnv = 50 and bnt = 80 the file gets 51 vertices and 81
// triangles.
void xotms_write_background_debug_mesh(xow *w) {
  const xoqms_msh &m = w->msh;
  // A debug file: only in debug mode, under the debug directory.
  const char *directory = debug_directory(w);
  // The extra triangle uses vertices 1 and 2, hence the minimum of two; the holds tests cover the
  // highest index each loop reads.
  if (!directory || !w->base || m.bnv < 2 || !m.bvx.holds(m.bnv) || !m.bsx.holds(m.bnt)) return;
  char name[sizeof w->file_name];
  const int n = std::snprintf(name, sizeof name, "%s/ggg.mesh", directory);
  if (n < 0 || n >= static_cast<int>(sizeof name)) return;
  // The mesh belongs to this function and is released at the end, whether or not the write
  // succeeded.
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(static_cast<quorvane_context_t *>(w->base->context()));
  if (!mesh) return;
  // A debug mesh: the setters' statuses are not checked.
  quorvane_mesh_set_vertex_count(mesh, m.bnv + 1);
  quorvane_mesh_set_triangle_count(mesh, m.bnt + 1);
  for (int i = 1; i <= m.bnv; ++i) {
    const double xyz[3] = {m.bvx[i].u, m.bvx[i].v, 0};
    quorvane_mesh_set_vertex_coordinates(mesh, i, xyz);
  }
  const double current[3] = {m.cur_u, m.cur_v, 0};
  quorvane_mesh_set_vertex_coordinates(mesh, m.bnv + 1, current);
  for (int t = 1; t <= m.bnt; ++t) quorvane_mesh_set_triangle_vertices(mesh, t, m.bsx[t].vertices);
  // Joins the current point, number bnv + 1, to vertices 1 and 2.
  const std::int32_t last[3] = {m.bnv + 1, 1, 2};
  quorvane_mesh_set_triangle_vertices(mesh, m.bnt + 1, last);
  quorvane_mesh_write_mesh(mesh, name);
  quorvane_mesh_delete(mesh);
}
