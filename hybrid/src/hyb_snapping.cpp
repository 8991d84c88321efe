// Snapping preparation.

#include "hybrid/src/hyb_snapping.h"

namespace {

int face_size(const hyb_front *front, int f) { return hyb_face_is_triangle(front, f) ? 3 : 4; }

bool tagged(const hyb_front *front, int f, const hyb_tag_list *list) {
  return hyb_tag_list_contains(front->faces[f].v[kHybFaceRef], list) != 0;
}

// Edge numbers are the front's slots: slot j of a quadrangle runs from
// c[j + 1] to c[j + 2], so that its two ends follow the vertices c[j] and
// c[j + 3] across the quadrangle, away from the border, and the strip goes
// on across slot j + 2. The walk from face f's slot j0: its quadrangles
// (up to number_of_layers), each writing its partners when k is given.
int walk_strip(const quorvane_hybrid_session_t *s, kmesh *k, const hyb_front *front, int f, int j0) {
  int h = f, j = j0, steps = 0;
  while (steps < s->number_of_layers) {
    // Only a quadrangle has the opposite edge the strip goes on through
    // (a triangle would index its missing fourth vertex).
    if (hyb_face_is_triangle(front, h)) break;
    ++steps;
    if (k) {
      const int *c = front->faces[h].v + kHybFaceVertex;
      k->partner[c[(j + 1) % 4]] = c[j];
      k->partner[c[(j + 2) % 4]] = c[(j + 3) % 4];
    }
    const int slot = (j + 2) % 4;
    const int next = hyb_front_face_neighbour(front, h, slot);
    const int entry = hyb_front_face_adjacency2(front, h, slot);
    if (next < 0 || entry < 0 || entry >= face_size(front, next)) break;
    j = entry;
    h = next;
  }
  return steps;
}

}  // namespace

int hyb_snapping_edge_test(quorvane_hybrid_session_t *s, kmesh *k, const hyb_front *front, int f, int e) {
  const hyb_tag_list *list = s->imprint_tags;
  if (list == nullptr || list->count == 0) return 0;
  const int j0 = e - 1;
  const int g = hyb_front_face_neighbour(front, f, j0);
  // An open edge borders no other surface.
  if (g < 0) return 0;
  const bool f_in = tagged(front, f, list), g_in = tagged(front, g, list);
  if (f_in && !g_in) {
    walk_strip(s, k, front, f, j0);
    return 1;
  }
  return !f_in && g_in ? 1 : 0;
}

int hyb_snapping_prepare(quorvane_hybrid_session_t *s, kmesh *k, const hyb_front *front) {
  for (int v = 0; v < k->vertex_capacity; ++v) k->partner[v] = -1;
  if (s->imprinting_mode != 2) return 0;
  for (int f = 0; f < front->nbface; ++f)
    for (int e = 1; e <= face_size(front, f); ++e) hyb_snapping_edge_test(s, k, front, f, e);
  return 0;
}

int hyb_snapping_short_strips(const quorvane_hybrid_session_t *s, const hyb_front *front) {
  const hyb_tag_list *list = s->imprint_tags;
  if (s->imprinting_mode != 2 || list == nullptr || list->count == 0) return 0;
  int short_strips = 0;
  for (int f = 0; f < front->nbface; ++f) {
    if (!tagged(front, f, list)) continue;
    for (int j0 = 0; j0 < face_size(front, f); ++j0) {
      const int g = hyb_front_face_neighbour(front, f, j0);
      if (g < 0 || tagged(front, g, list)) continue;
      short_strips += walk_strip(s, nullptr, front, f, j0) < s->number_of_layers;
    }
  }
  return short_strips;
}
