// Face mesher core: debug dumps of the triangulation as mesh files, in space
// (the face's triangles) and in the scaled (u,v) square (everything).

#include "plexura/kernel/fmc/pxr_fmc.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Numbers the kept vertices first, because the edges and triangles written later refer to those
// new numbers. The result is 0 or the first non-zero status met; in_uv selects the coordinates and
// also which vertices and triangles take part.
int dump(pxr_fmc *r, const char *file_name, bool in_uv) {
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return QUORVANE_STATUS_NOMEM;
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  int *number = qv::alloc_array<int>(r->vertex_count + 1LL);
  if (!mesh || !number) {
    quorvane_free(number);
    quorvane_context_delete(context);
    return QUORVANE_STATUS_NOMEM;
  }
  // Corner vertices are kept only in the (u,v) dump, which also keeps the triangles marked
  // outside.
  const unsigned char dropped = in_uv ? kFmcVertexRemoved : (kFmcVertexRemoved | kFmcVertexCorner);
  int vertices = 0;
  // Kept vertices are numbered from 1 without gaps: if vertex 2 of 4 is dropped, vertices 1, 3 and
  // 4 become 1, 2 and 3. The loops below read an entry of 0 as a dropped vertex.
  for (int v = 1; v <= r->vertex_count; ++v)
    if (!(r->vertices[v].flags & dropped)) number[v] = ++vertices;
  int triangles = 0;
  // The test here must select the same triangles as the writing loop below, since the count is
  // fixed before any triangle is written and k has to end exactly on it.
  for (int t = 1; t <= r->triangle_count; ++t) {
    const pxr_fmc_triangle &tri = r->triangles[t];
    triangles += tri.v[0] != 0 && (in_uv || !(tri.flags & kFmcTriangleOutside));
  }
  int status = quorvane_mesh_set_vertex_count(mesh, vertices);
  if (status == 0) status = quorvane_mesh_set_edge_count(mesh, r->edges->count);
  if (status == 0) status = quorvane_mesh_set_triangle_count(mesh, triangles);
  for (int v = 1; v <= r->vertex_count && status == 0; ++v) {
    if (number[v] == 0) continue;
    const pxr_fmc_vertex &x = r->vertices[v];
    double xyz[3] = {x.x, x.y, x.z};
    if (in_uv) xyz[0] = x.u, xyz[1] = x.v, xyz[2] = 0;
    int tag = (x.flags & kFmcVertexInserted) ? 1 : 0;
    status = quorvane_mesh_set_vertex_coordinates(mesh, number[v], xyz);
    if (status == 0) status = quorvane_mesh_set_vertex_tag(mesh, number[v], &tag);
  }
  for (int e = 1; e <= r->edges->count && status == 0; ++e) {
    const pxr_fmc_edge &edge = pxr_fmc_edge_at(r->edges, e);
    // Edges keep their own numbers, so an edge with a dropped or out-of-range end is still
    // written, with 0 for that end.
    auto renumbered = [&](int v) { return v >= 1 && v <= r->vertex_count ? number[v] : 0; };
    int ends[2] = {renumbered(edge.a), renumbered(edge.b)};
    status = quorvane_mesh_set_edge_vertices(mesh, e, ends);
  }
  int k = 0;
  for (int t = 1; t <= r->triangle_count && status == 0; ++t) {
    const pxr_fmc_triangle &tri = r->triangles[t];
    const bool outside = tri.flags & kFmcTriangleOutside;
    if (tri.v[0] == 0 || (!in_uv && outside)) continue;
    int corners[3] = {number[tri.v[0]], number[tri.v[1]], number[tri.v[2]]};
    int tag = r->triangle_marks ? r->triangle_marks[t] : 0;
    // Outside replaces the triangle's mark, so in the (u,v) dump tag 1 can mean either outside or
    // a mark of 1.
    if (in_uv && outside) tag = 1;
    status = quorvane_mesh_set_triangle_vertices(mesh, ++k, corners);
    if (status == 0) status = quorvane_mesh_set_triangle_tag(mesh, k, &tag);
  }
  if (status == 0) status = quorvane_mesh_write_mesh(mesh, file_name);
  // Failures in the loops above also arrive here, as they stop on a non-zero status instead of
  // returning.
  quorvane_free(number);
  quorvane_context_delete(context);
  return status;
}

}  // namespace

int pxr_fmc_dump_xyz(pxr_fmc *r, const char *file_name) { return dump(r, file_name, false); }
int pxr_fmc_dump_uv(pxr_fmc *r, const char *file_name) { return dump(r, file_name, true); }
