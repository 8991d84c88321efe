// The layer meshing stage.

#include "hybrid/src/hyb_layer_meshing.h"

#include <cstdio>
#include <new>
#include <vector>

#include "common/plp/plp.h"
#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/layers/hyb_layer_build.h"
#include "hybrid/src/hyb_messages.h"

namespace {

void message(void *user, int code, const char *text) {
  hyb_send_message(static_cast<quorvane_hybrid_session_t *>(user), code, text);
}

void progress(void *user, double percent) {
  hyb_send_progress(static_cast<quorvane_hybrid_session_t *>(user), percent);
}

// The application's height callback behind the working mesh's height
// function; a callback that fails keeps the height.
double session_height(int layer, void *user, double current) {
  auto *s = static_cast<quorvane_hybrid_session_t *>(user);
  double next = current;
  if (s->layer_height_callback(layer, &next, s->layer_height_user_data, current) != 0) return current;
  return next;
}

double progression_height(int, void *user, double current) {
  return current * *static_cast<const double *>(user);
}

struct pool_guard {
  quorvane_hybrid_session_t *session;
  plp_context *pool;
  ~pool_guard() {
    plp_stop(pool);
    session->layer_thread_pool = nullptr;
  }
};

}  // namespace

int hyb_layer_meshing(quorvane_hybrid_session_t *s, kmesh *k, int n, double *face_heights, double first_height,
                      double progression) {
  // No workers: memory (or the threads a process may have) ran short.
  plp_context *pool = plp_init(s->max_number_of_threads);
  if (pool == nullptr) return -5;
  s->layer_thread_pool = pool;
  pool_guard guard{s, pool};
  const int layers = s->number_of_layers;
  k->layer_count = k->total_layers = layers;
  k->current_layer = 0;
  k->skip_intersection_check = s->skip_intersection_checks;
  k->moved_face_ref = -2;
  k->layer_vertex_base = n;
  k->current_height = first_height;
  k->max_element_angle = s->max_element_angle;
  k->min_planarity = s->min_planarity;
  hyb_session_debug_to_kmesh(s, k);
  if (s->layer_height_callback)
    kmesh_set_height_function(k, session_height, s);
  else
    kmesh_set_height_function(k, progression_height, &s->geometric_progression);
  // The per-tag heights select the growing faces; one global height grows
  // every face (-2).
  std::vector<int> tags;
  try {
    if (s->tag_heights_given && s->tag_heights)
      for (int i = 0; i < s->tag_heights->count; ++i) tags.push_back(s->tag_heights->items[i].tag);
    if (tags.empty()) tags.push_back(-2);
  } catch (const std::bad_alloc &) {
    return -5;
  }
  // With shrinking, walls thinner than two columns get thinner layers from
  // the start, rather than columns that shrink layer after layer. The
  // multinormal fans' quadrangles are not shrunk: their tops came out
  // warped and their pyramids flat (nozzle: 71, -8007000), so with
  // add_multinormals failing elements are held at once.
  const int shrink = s->collision_shrink && !s->add_multinormals;
  if (shrink && !s->skip_intersection_checks && layers > 0 &&
      hyb_fit_layers_to_thickness(k, layers, s->gradation) != 0)
    return -5;
  k->accept_thin_twisted_sides = shrink;
  const hyb_layer_settings settings{s->verbose, s->collision_decrease, s->gradation, pool, message, progress, s, shrink};
  double h = first_height;
  for (int layer = 0; layer < layers; ++layer) {
    // A layer is a bounded amount of work: the interrupt is asked before each.
    if (hyb_interrupted(s)) return -1;
    ++k->current_layer;
    hyb_front *front = hyb_front_new(k->triangle_count, k->quadrangle_count, k->triangles, k->quadrangles,
                                     k->vertex_count, k->vertices);
    if (front == nullptr) return -5;
    char path[4096], name[64];
    std::snprintf(name, sizeof name, "interface-layer%d_hybridbg.mesh", layer);
    if (kmesh_debug_path(k, name, path, sizeof path)) hyb_front_write_layers(front, path);
    if (face_heights)
      for (int f = 0; f < front->nbface; ++f) face_heights[f] = h;
    if (s->debug) {
      std::printf(" nbv_init %i \n", n);
      std::printf(" minind %i \n", layer * n);
      std::printf(" nbvl %i \n", (layer + 1) * n);
    }
    k->orientation = 0;
    const int status = hyb_layer_step(&settings, k, front, static_cast<int>(tags.size()), tags.data());
    hyb_front_free(front);
    // A layer fails only for want of memory or room (-1, -5).
    if (status != 0) return -5;
    h *= progression;
    k->current_height = h;
  }
  return 0;
}
