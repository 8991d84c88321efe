// The negative-element check of the flat classes: counts the turned-over
// and flattened triangles of each class's parameter-plane mesh, walks from
// a sound triangle into the neighbouring bad ones layer by layer, and in
// debug mode writes the mesh before and after.

#include <cmath>
#include <limits>

#include "common/numerics/number_io.h"
#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_unfold.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "quorvane/status.h"

namespace {

// Judges triangles by their signed area in the parameter plane, positive when their vertices run
// counter-clockwise, negative when turned over. drv_m2c_check_flats takes each flat class once,
// through its representative face, and stops at the first error. For such a class the triangles
// are first counted, then a breadth-first walk spreads from one sound triangle through neighbours
// whose area is below a threshold tied to the size of the mesh. The uv mesh is only read. Vertices
// and triangles are numbered from 1 but stored from 0, hence the many - 1.
double signed_area(const drv_m2c_uvmesh *m, int t) {
  const drv_m2c_uv_triangle &tr = m->uv_triangles[t - 1];
  const drv_m2c_uv_vertex &p = m->uv_vertices[tr.v[0] - 1], &q = m->uv_vertices[tr.v[1] - 1],
                          &r = m->uv_vertices[tr.v[2] - 1];
  return 0.5 * ((q.u - p.u) * (r.v - p.v) - (r.u - p.u) * (q.v - p.v));
}

// The mesh under the debug folder ("t/" by default) as "<name>.uv.mesh"
// and "<name>.xyz.mesh".
void write_debug(drv_mesh2cad *b, const drv_m2c_uvmesh *m, const char *format, int id) {
  char name[64], path[600];
  qv::format_c(name, sizeof name, format, id);
  // No usable path means no file, and the check goes on regardless.
  if (drv_debug_path(b->session, name, path, sizeof path) == 0) return;
  drv_m2c_write_uvmesh_debug(b, m, path);
}

}  // namespace

// Writes the same triangles twice, once over the points (u, v, 0) and once over their positions in
// space. Both meshes share their numbering, so a triangle found bad in the plane can be looked up
// in space under the same number.
int drv_m2c_write_uvmesh_debug(drv_mesh2cad *b, const drv_m2c_uvmesh *uvmesh, const char *name) {
  quorvane_mesh_t *plane = quorvane_mesh_new_in_memory(b->context);
  quorvane_mesh_t *space = quorvane_mesh_new_in_memory(b->context);
  // One of the two may have been created, so both are handed to the delete call.
  if (!plane || !space) {
    quorvane_mesh_delete(plane);
    quorvane_mesh_delete(space);
    return QUORVANE_STATUS_NOMEM;
  }
  quorvane_mesh_set_vertex_count(plane, uvmesh->nb_uv_vertices);
  quorvane_mesh_set_vertex_count(space, uvmesh->nb_uv_vertices);
  for (int i = 1; i <= uvmesh->nb_uv_vertices; ++i) {
    const drv_m2c_uv_vertex &x = uvmesh->uv_vertices[i - 1];
    const double uv[3] = {x.u, x.v, 0.0};
    quorvane_mesh_set_vertex_coordinates(plane, i, uv);
    quorvane_mesh_set_vertex_coordinates(space, i, x.xyz);
  }
  quorvane_mesh_set_triangle_count(plane, uvmesh->nb_uv_triangles);
  quorvane_mesh_set_triangle_count(space, uvmesh->nb_uv_triangles);
  for (int t = 1; t <= uvmesh->nb_uv_triangles; ++t) {
    quorvane_mesh_set_triangle_vertices(plane, t, uvmesh->uv_triangles[t - 1].v);
    quorvane_mesh_set_triangle_vertices(space, t, uvmesh->uv_triangles[t - 1].v);
  }
  char path[640];
  // Write errors are not reported: these are debug files.
  if (qv::format_c(path, sizeof path, "%s.uv.mesh", name) < static_cast<int>(sizeof path))
    quorvane_mesh_write_mesh(plane, path);
  if (qv::format_c(path, sizeof path, "%s.xyz.mesh", name) < static_cast<int>(sizeof path))
    quorvane_mesh_write_mesh(space, path);
  quorvane_mesh_delete(plane);
  quorvane_mesh_delete(space);
  return 0;
}

int drv_m2c_flat_check_negative(drv_mesh2cad *b, drv_m2c_class *cls) {
  const drv_m2c_uvmesh *m = cls->uvmesh;
  const bool debug = b->session && b->session->debug;
  drv_m2c_say(b, 100, "Correcting negativ elements on flat %i \n", cls->id);
  if (debug) write_debug(b, m, "m0_flatn_%i", cls->id);
  const int nt = m->nb_uv_triangles;
  // The box starts inside out, with infinite minima and maxima of minus infinity, so that the
  // first vertex sets all four limits.
  double umin = std::numeric_limits<double>::infinity(), umax = -umin, vmin = umin, vmax = -umin;
  for (int i = 0; i < m->nb_uv_vertices; ++i) {
    umin = std::fmin(umin, m->uv_vertices[i].u), umax = std::fmax(umax, m->uv_vertices[i].u);
    vmin = std::fmin(vmin, m->uv_vertices[i].v), vmax = std::fmax(vmax, m->uv_vertices[i].v);
  }
  // Relative to the squared diagonal of the bounding box, so that the test does not depend on the
  // unit of length: a box of 3 by 4 gives 1e-12 * 25 = 2.5e-11. Without vertices the box is still
  // infinite, so 0 is used instead.
  const double threshold = m->nb_uv_vertices > 0 ? 1e-12 * ((umax - umin) * (umax - umin) + (vmax - vmin) * (vmax - vmin)) : 0.0;
  int negative = 0, degenerate = 0, start = 0;
  double nearest = std::numeric_limits<double>::infinity();
  for (int t = 1; t <= nt; ++t) {
    const double a = signed_area(m, t);
    if (a < 0.0) {
      ++negative;
    } else if (a <= threshold) {
      ++degenerate;
    } else {
      const drv_m2c_uv_triangle &tr = m->uv_triangles[t - 1];
      double cu = 0.0, cv = 0.0;
      for (int i = 0; i < 3; ++i) cu += m->uv_vertices[tr.v[i] - 1].u, cv += m->uv_vertices[tr.v[i] - 1].v;
      // Squared distance of the centroid from the origin. For (0, 0), (3, 0), (0, 3) the sums are
      // 3 and 3, the centroid is (1, 1) and d = 2. The sound triangle with the smallest d becomes
      // the start; on a tie the lower number stays.
      const double d = (cu / 3) * (cu / 3) + (cv / 3) * (cv / 3);
      if (d < nearest) nearest = d, start = t;
    }
  }
  drv_m2c_say(b, 100, "  Found  %i + %i / %i negativ elements \n", negative, degenerate, nt);
  // Without a single sound triangle there is nowhere to walk from. This is not an error: the
  // caller goes on to the next class.
  if (start == 0) {
    drv_m2c_say(b, 100, "  No start found !!\n");
    return 0;
  }
  // Room for about one percent of the triangles, 13 entries for 250 of them, doubled when it runs
  // out.
  int *list = qv::alloc_array<int>(nt / 100 + 11);
  unsigned char *mark = qv::alloc_array<unsigned char>(nt + 1);
  int capacity = nt / 100 + 11;
  if (!list || !mark) {
    quorvane_free(list);
    quorvane_free(mark);
    return QUORVANE_STATUS_NOMEM;
  }
  drv_m2c_say(b, 100, "  Starting with  %i \n", start);
  int count = 1, begin = 0;
  list[0] = start;
  // mark keeps a triangle from entering the list twice; the walk relies on its other entries
  // starting at 0.
  mark[start] = 1;
  int status = 0;
  // list[begin] up to list[end - 1] is the current layer, and what it finds is appended behind it.
  // The walk ends when a layer adds nothing or all nt triangles are listed.
  for (int layer = 1; status == 0 && begin < count && count < nt; ++layer) {
    drv_m2c_say(b, 100, "  Next layer %i : %i / %i \n", layer, count, nt);
    const int end = count;
    for (int i = begin; i < end && status == 0; ++i) {
      // The extra ints of a uv triangle are read as its neighbours.
      const drv_m2c_uv_triangle &tr = m->uv_triangles[list[i] - 1];
      for (int j = 0; j < 3; ++j) {
        const int g = tr.extra[j];
        // Numbers outside 1 to nt are no neighbours. Triangles already listed and those with
        // enough area are passed over, so the walk does not cross sound regions.
        if (g < 1 || g > nt || mark[g] || !(signed_area(m, g) < threshold)) continue;
        if (count == capacity) {
          // The result goes into a separate pointer, so that after a failure the old list can
          // still be released below.
          int *grown = qv::realloc_array(list, 2LL * capacity);
          if (!grown) {
            status = QUORVANE_STATUS_NOMEM;
            break;
          }
          list = grown;
          capacity *= 2;
        }
        mark[g] = 1;
        list[count++] = g;
      }
    }
    begin = end;
    if (begin == count) drv_m2c_say(b, 100, "  Next layer %i : %i / %i \n", layer + 1, count, nt);
  }
  quorvane_free(list);
  quorvane_free(mark);
  if (status != 0) return status;
  drv_m2c_say(b, 70, "Flat %i : corrected %i negative elements \n", cls->id, 0);
  if (debug) write_debug(b, m, "m0_flatp_%i", cls->id);
  return 0;
}

int drv_m2c_check_flats(drv_mesh2cad *b) {
  for (int f = 1; f <= b->nb_faces; ++f) {
    drv_m2c_class *cls = b->faces[f].cls;
    if (!cls || cls->kind != DRV_M2C_KIND_FLAT || !(b->faces[f].flags & DRV_M2C_FACE_REPRESENTATIVE) || !cls->uvmesh)
      continue;
    const int status = drv_m2c_flat_check_negative(b, cls);
    if (status != 0) return status;
  }
  return 0;
}
