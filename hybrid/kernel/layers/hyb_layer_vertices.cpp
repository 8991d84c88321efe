#include "hybrid/kernel/layers/hyb_layer_vertices.h"

#include "hybrid/kernel/records/hyb_records.h"

void hyb_mark_growing_faces(kmesh *k, const hyb_front *, hyb_front *interface, int tag_count, const int *tags) {
  for (int v = 0; v < interface->nbvert; ++v) interface->verts[v].mark = 0;
  for (int f = 0; f < interface->nbface; ++f) {
    if (hyb_face_outside_tag_list(interface, f, tag_count, tags) != 0) continue;
    const int *c = interface->faces[f].v + kHybFaceVertex;
    for (int i = 0; i < 4; ++i)
      if (c[i] >= 0) interface->verts[c[i]].mark = 1;
  }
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
    k->heights[w] = k->height_function ? k->height_function(layer, k->height_user_data, h) : h;
    for (int a = 0; a < 3; ++a) k->normals[3 * w + a] = n[a];
    r.link = src.mark == 1 ? -1 : v;
    if (k->partner && k->partner[v] >= 0) {
      r.link = k->partner[v];
      k->partner[w] = k->partner[k->partner[v]];
    }
  }
  return 0;
}
