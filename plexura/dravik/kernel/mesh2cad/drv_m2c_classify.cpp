// The face classification driver: the class record's release, the
// acceptance test of class candidates, the passes in their order, the
// summary and the debug meshes.

#include <cmath>

#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_unfold.h"
#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "quorvane/status.h"

// Drives the classification from required faces to numbered boundary lines. drv_m2c_classify calls
// the passes in a fixed order and returns at the first nonzero status, so the summary and the
// debug meshes come only after a full success. Candidates are judged by drv_m2c_class_accept,
// which keeps the running totals on the builder. A class record is shared by all its faces and
// marked on one representative, through which entities are counted. Freeing a record leaves those
// face pointers dangling, so the caller must not use them afterwards.
void drv_m2c_class_free(drv_m2c_class *cls) {
  if (!cls) return;
  if (cls->kind == DRV_M2C_KIND_FLAT) {
    // These members are released for flat classes only, so kind must not change once they are
    // filled.
    drv_intmultimap_free(cls->uv_vertex_map);
    drv_pairkey_multimap_free(cls->uv_edge_map);
    // With this flag set, the uv mesh is not released together with the class.
    if (!(cls->flags & DRV_M2C_CLASS_UVMESH_HANDED)) drv_m2c_uvmesh_free(cls->uvmesh);
    quorvane_free(cls->candidates);
    drv_m2c_dt2d_free(cls->plane);
    quorvane_free(cls->plane_vertex);
    if (cls->face_uv_triangle) drv_intkeymap_free(cls->face_uv_triangle);
    drv_m2c_flat_snapshot_free(cls->snapshot);
  }
  if (cls->face_set) drv_intset_free(cls->face_set);
  drv_pairset_free(cls->boundary_edges);
  drv_pairset_free(cls->inner_ridges);
  drv_pairset_free(cls->corner_test_edges);
  drv_pairset_free(cls->local_edges);
  drv_intarray *lines[] = {cls->line_vertices, cls->line_sizes, cls->line_ids, cls->line_reserved,
                           cls->line_inner_ridge};
  for (drv_intarray *a : lines)
    if (a) drv_intarray_free(a);
  if (cls->ridge_line_ids) drv_intset_free(cls->ridge_line_ids);
  quorvane_free(cls);
}

// Returns 1 for accepted and 0 for rejected, not a status. A class needs at least two faces, even
// when the area test is skipped, and otherwise an area that is not tiny against the whole mesh.
int drv_m2c_class_accept(drv_mesh2cad *b, drv_m2c_class *cls, int skip_area_test) {
  const int n = cls->face_set ? cls->face_set->count : 0;
  // The value -1 shows up in the message when no area was computed.
  double area = -1.0, threshold = -1.0;
  bool accepted = false;
  if (n >= 2) {
    if (skip_area_test) {
      accepted = true;
    } else {
      area = 0.0;
      for (int slot = 1; slot <= n; ++slot) {
        const drv_m2c_face &face = b->faces[cls->face_set->keys[slot]];
        const double *p0 = b->vertices[face.v[0]].xyz;
        area += drv_m2c_triangle_area(p0, b->vertices[face.v[1]].xyz, b->vertices[face.v[2]].xyz);
        // The vertex count sits in four bits of the flags. A face with more than three vertices
        // adds a second triangle 0, 2, 3 to the first one 0, 1, 2.
        if ((face.flags >> DRV_M2C_FACE_NV_SHIFT & 0xF) > 3)
          area += drv_m2c_triangle_area(p0, b->vertices[face.v[2]].xyz, b->vertices[face.v[3]].xyz);
      }
      // The square of one percent of the diagonal: a diagonal of 10 gives 0.1 * 0.1 = 0.01 as the
      // least area.
      threshold = 0.01 * b->diagonal * 0.01 * b->diagonal;
      accepted = area >= threshold;
    }
  }
  drv_m2c_say(b, 70, " Class : face count = %i area = %e (/%e)\n", n, area, threshold);
  if (!accepted) {
    ++b->nb_rejected_classes;
    return 0;
  }
  // Both totals run on over all candidates, so the percentage grows as classes are accepted: 30 of
  // 120 faces print as 25.
  b->nb_classified_faces += n;
  if (b->nb_faces > 0)
    drv_m2c_say(b, 30, " apc : %i / %i =  %lf %% || (%i) \n", b->nb_classified_faces, b->nb_faces,
                100.0 * b->nb_classified_faces / b->nb_faces, b->nb_rejected_classes);
  return 1;
}

// Writes all vertices of the input under their own numbers, the special edges, and the triangles
// of the classes of one kind.
int drv_m2c_write_classes_debug(drv_mesh2cad *b, int kind, const char *file_name) {
  drv_m2c_say(b, 100, " Writing class %i to %s \n", kind, file_name);
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(b->context);
  if (!m) return QUORVANE_STATUS_NOMEM;
  quorvane_mesh_set_vertex_count(m, b->nb_vertices);
  for (int i = 1; i <= b->nb_vertices; ++i) quorvane_mesh_set_vertex_coordinates(m, i, b->vertices[i].xyz);
  const drv_pairset *sets[4] = {b->ridges, b->soft_ridges, b->aniso_ridges, b->cut_edges};
  // The tag of an edge tells which of the four sets it came from, in the same order as sets.
  const int tags[4] = {1, 10, 8, 4};
  int ne = 0;
  for (const drv_pairset *set : sets) ne += set ? set->count : 0;
  if (ne > 0) {
    quorvane_mesh_set_edge_count(m, ne);
    int e = 0;
    for (int s = 0; s < 4; ++s) {
      for (int slot = 1; sets[s] && slot <= sets[s]->count; ++slot) {
        const int v[2] = {sets[s]->keys[slot].a, sets[s]->keys[slot].b};
        ++e;
        quorvane_mesh_set_edge_vertices(m, e, v);
        quorvane_mesh_set_edge_tag(m, e, &tags[s]);
      }
    }
  }
  // The number of triangles has to be declared before they are filled in, so the faces of this
  // kind are counted first. The second loop goes through the classes instead, and its test t < nt
  // keeps it within that number.
  int nt = 0;
  for (int f = 1; f <= b->nb_faces; ++f)
    if (b->faces[f].cls && b->faces[f].cls->kind == kind) ++nt;
  quorvane_mesh_set_triangle_count(m, nt);
  int t = 0, number = 0;
  for (int f = 1; f <= b->nb_faces; ++f) {
    const drv_m2c_class *cls = b->faces[f].cls;
    if (!cls || cls->kind != kind || !(b->faces[f].flags & DRV_M2C_FACE_REPRESENTATIVE)) continue;
    // Numbers the classes from 1 and becomes the tag of their triangles, so that each class can be
    // told apart in a viewer.
    ++number;
    for (int slot = 1; slot <= cls->face_set->count && t < nt; ++slot) {
      ++t;
      quorvane_mesh_set_triangle_vertices(m, t, b->faces[cls->face_set->keys[slot]].v);
      quorvane_mesh_set_triangle_tag(m, t, &number);
    }
  }
  quorvane_mesh_write_mesh(m, file_name);
  quorvane_mesh_delete(m);
  return 0;
}

namespace {

void summary(drv_mesh2cad *b) {
  int plane[2] = {0, 0}, flat[2] = {0, 0}, single[2] = {0, 0}, unclassified = 0;
  for (int f = 1; f <= b->nb_faces; ++f) {
    const drv_m2c_face &face = b->faces[f];
    // The first counter of a pair takes entities, the second faces. A plane class of five faces
    // adds 1 for its representative and 5 in all.
    const int rep = face.flags & DRV_M2C_FACE_REPRESENTATIVE ? 1 : 0;
    if (!face.cls) {
      ++unclassified;
    } else if (face.cls->kind == DRV_M2C_KIND_PLANE) {
      // A plane class with a single face is reported on its own line.
      int *count = face.cls->face_set->count >= 2 ? plane : single;
      count[0] += rep;
      count[1] += 1;
    } else if (face.cls->kind == DRV_M2C_KIND_FLAT) {
      flat[0] += rep;
      flat[1] += 1;
    }
  }
  drv_m2c_say(b, 10, " Mesh2CAD summary : \n");
  drv_m2c_say(b, 10, "   plane        : %i entities made of %i faces \n", plane[0], plane[1]);
  drv_m2c_say(b, 10, "   flat         : %i entities made of %i faces \n", flat[0], flat[1]);
  drv_m2c_say(b, 10, "   single plane : %i entities made of %i faces \n", single[0], single[1]);
  drv_m2c_say(b, 10, "   unclassified : %i faces \n", unclassified);
}

// drv_debug_path puts the names in the debug folder ("t/" under ".").
void debug_meshes(drv_mesh2cad *b) {
  drv_session *s = b->session;
  if (!s->debug) return;
  char path[512];
  // The mesh is written only if a path could be made, and a failed write does not affect the
  // classification.
  if (drv_debug_path(s, "m0_plane.mesh", path, sizeof path))
    drv_m2c_write_classes_debug(b, DRV_M2C_KIND_PLANE, path);
  if (drv_debug_path(s, "m0_flat.mesh", path, sizeof path))
    drv_m2c_write_classes_debug(b, DRV_M2C_KIND_FLAT, path);
}

}  // namespace

int drv_m2c_classify(drv_mesh2cad *b) {
  drv_m2c_say(b, 20, "Creating classes\n");
  int status = 0;
  // Optional passes are entered only if the mesh has something for them: required faces here,
  // vertices on free edges for the wires further down.
  if (b->nb_required_faces > 0 && (status = drv_m2c_classify_required_faces(b)) != 0) return status;
  // This pass returns no status, so nothing is tested after it.
  drv_m2c_grow_planes(b);
  if ((status = drv_m2c_face_components(b)) != 0) return status;
  if ((status = drv_m2c_grow_flat_classes(b)) != 0) return status;
  if ((status = drv_m2c_classify_remaining_faces(b)) != 0) return status;
  if (b->nb_free_edge_vertices > 0 && (status = drv_m2c_build_wires(b)) != 0) return status;
  drv_m2c_say(b, 20, "finalizing classification\n");
  if ((status = drv_m2c_check_flats(b)) != 0) return status;
  drv_m2c_say(b, 20, "Analysing patches boundaries\n");
  // Comes last because it needs the final face sets: a face changing its class afterwards would
  // make the stored lines wrong.
  status = drv_m2c_analyse_boundaries(b);
  if (status != 0) return status;
  summary(b);
  debug_meshes(b);
  return status;
}
