/*
 * Carries one layer of the working mesh from choosing the growing faces to moving the boundary
 * onto the new vertices. Marking runs first, because the vertex growth reads those marks from the
 * vertex records to choose between an open link (-1) and a link back to the source. Moving the
 * faces comes last: it shifts every corner by the layer's vertex base, so the grown vertices must
 * already stand there in the order of their sources. Lists have fixed capacities here, and -5
 * leaves what was already written in place.
 */
#include "hybrid/kernel/layers/hyb_layer_vertices.h"

#include "hybrid/kernel/records/hyb_records.h"

#include <cstdio>

void hyb_mark_growing_faces(kmesh *k, const hyb_front *, hyb_front *interface, int tag_count, const int *tags) {
  for (int v = 0; v < interface->nbvert; ++v) interface->verts[v].mark = 0;
  for (int f = 0; f < interface->nbface; ++f) {
    if (hyb_face_outside_tag_list(interface, f, tag_count, tags) != 0) continue;
    const int *c = interface->faces[f].v + kHybFaceVertex;
    for (int i = 0; i < 4; ++i)
      if (c[i] >= 0) interface->verts[c[i]].mark = 1;
  }
  // A second pass, since marks come from all selected faces: a face outside the tag list still
  // gets state 1 when its neighbours marked its first three corners.
  for (int f = 0; f < interface->nbface; ++f) {
    const int *c = interface->faces[f].v + kHybFaceVertex;
    int marked = 0;
    for (int i = 0; i < 3; ++i) marked += interface->verts[c[i]].mark == 1;
    interface->face_state[f] = marked == 3 ? 1 : marked == 0 ? 0 : 2;
  }
  (void)k;
}

int hyb_grow_layer_vertices(kmesh *k, const hyb_front *, const hyb_front *, int first, int end) {
  const int layer = k->current_layer;
  for (int v = first; v < end; ++v) {
    if (k->vertex_count >= k->vertex_capacity) return -5;
    const hyb_vertex_record src = k->vertices[v];
    const double *n = k->normals + 3 * v;
    const double h = k->heights[v];
    const int w = k->vertex_count;
    k->vertex_count = hyb_add_vertex_record(k->vertices, w, 0, src.x + h * n[0], src.y + h * n[1], src.z + h * n[2]);
    hyb_vertex_record &r = k->vertices[w];
    r.aux = src.aux;
    r.parent = v;
    r.kind = 1;
    // The new vertex was placed with h; this is the height for the following layer. The scale
    // applies in layer 1 only, as later layers start from the height already scaled.
    k->heights[w] = k->height_function ? k->height_function(layer, k->height_user_data, h) : h;
    if (layer == 1 && k->upper_scale) k->heights[w] *= k->upper_scale[v];
    for (int a = 0; a < 3; ++a) k->normals[3 * w + a] = n[a];
    // A vertex with no vector grows no column (a top at its own place
    // would be a second point there).
    r.link = src.mark == 1 && (n[0] != 0 || n[1] != 0 || n[2] != 0) ? -1 : v;
    // A partner overrides the link just chosen, even on a growing vertex. With partner[5] = 8 and
    // partner[8] = -1, the copy of 5 links to 8 and has partner -1.
    if (k->partner && k->partner[v] >= 0) {
      r.link = k->partner[v];
      k->partner[w] = k->partner[k->partner[v]];
    }
  }
  return 0;
}

namespace {

// A setting of 0 or more selects that reference alone, -1 selects no face, and any lower value
// selects all.
bool moved(const kmesh *k, int ref) {
  const int m = k->moved_face_ref;
  return m >= 0 ? ref == m : m != -1;
}

void move_face(kmesh *k, hyb_face_record &f, int slots, int base) {
  int *c = f.v + kHybFaceVertex;
  // A triangle's unused fourth id is shifted too, but `slots` keeps it from being used as an index
  // below.
  for (int i = 0; i < 4; ++i) c[i] += base;
  if (!moved(k, f.v[kHybFaceRef])) return;
  for (int i = 0; i < slots; ++i)
    if (const int r = k->vertices[c[i]].remap; r != 0) c[i] = r;
}

int append_triangle(kmesh *k, int a, int b, int c, int ref) {
  if (k->triangle_count >= k->triangle_capacity) return -5;
  const int n = k->triangle_count;
  k->triangle_count = hyb_set_face_record(k->triangles, n, a, b, c, -1, 3, ref);
  k->triangles[n].v[kHybFaceState] = 0;
  return 0;
}

}  // namespace

int hyb_layer_move_faces(kmesh *k, const hyb_front *front) {
  const int base = k->layer_vertex_base;
  for (int t = 0; t < k->triangle_count; ++t) move_face(k, k->triangles[t], 3, base);
  for (int q = 0; q < k->quadrangle_count; ++q) move_face(k, k->quadrangles[q], 4, base);
  const int triangles = k->triangle_count;
  // The list is rebuilt in place: the write position never passes the read position, and each
  // record is copied before being overwritten.
  k->triangle_count = 0;
  for (int t = 0; t < triangles; ++t) {
    const hyb_face_record f = k->triangles[t];
    const int *c = f.v + kHybFaceVertex;
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
    append_triangle(k, c[0], c[1], c[2], f.v[kHybFaceRef]);  // never more than were there
  }
  const int quads = k->quadrangle_count;
  k->quadrangle_count = 0;
  for (int q = 0; q < quads; ++q) {
    const hyb_face_record f = k->quadrangles[q];
    const int *c = f.v + kHybFaceVertex, ref = f.v[kHybFaceRef];
    int distinct = 4;
    // Each corner equal to a later one counts once: (5,5,8,9) gives 3, (5,5,8,8) gives 2 and is
    // dropped silently, (5,5,5,5) gives 1.
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (c[i] == c[j]) {
          --distinct;
          break;
        }
    if (distinct == 4) {
      const int n = k->quadrangle_count;
      k->quadrangle_count = hyb_set_face_record(k->quadrangles, n, c[0], c[1], c[2], c[3], 4, ref);
      k->quadrangles[n].v[kHybFaceState] = 0;
    } else if (distinct == 3) {
      // Keep the first of the two equal corners.
      int status;
      if (c[0] == c[1]) status = append_triangle(k, c[0], c[2], c[3], ref);
      else if (c[0] == c[2] || c[1] == c[2]) status = append_triangle(k, c[0], c[1], c[3], ref);
      else status = append_triangle(k, c[0], c[1], c[2], ref);
      if (status != 0) return status;
    } else if (c[0] == c[1] && c[1] == c[2] && c[2] == c[3]) {
      std::printf("reduction a un point ... \n");
    }
  }
  // States go by position in the list, and the bounds matter because dropped faces may have
  // shortened it.
  for (int f = 0; f < front->nbface; ++f) {
    if (f < front->nbtri) {
      if (f < k->triangle_count) k->triangles[f].v[kHybFaceState] = front->faces[f].v[kHybFaceState];
    } else if (f - front->nbtri < k->quadrangle_count) {
      k->quadrangles[f - front->nbtri].v[kHybFaceState] = 2;
    }
  }
  for (int e = 0; e < k->pyramid_count; ++e) {
    if (k->hexahedron_count >= k->hexahedron_capacity) return -5;
    const int *v = k->pyramids[e].v + kHybVolumeVertex;
    const int n = k->hexahedron_count;
    k->hexahedron_count = hyb_set_hexa_record(k->hexahedra, n, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                              k->current_layer);
    k->hexahedra[n].v[kHybVolumeFlag] = k->pyramids[e].v[kHybVolumeFlag];
  }
  // Emptied only once every element is filed, so the next layer starts with a clear list.
  k->pyramid_count = 0;
  return 0;
}

void hyb_layer_vertex_follow(kmesh *k, int v, int w) {
  // Follows one partner step only, not a chain.
  const int s = k->partner && k->partner[w] >= 0 ? k->partner[w] : w;
  hyb_vertex_record &r = k->vertices[v];
  const hyb_vertex_record &p = k->vertices[s];
  r.x = p.x, r.y = p.y, r.z = p.z;
  r.link = s;
}
