// The normals stage.

#include "hybrid/session/hyb_normals_stage.h"

#include <memory>
#include <string>

#include "hybrid/kernel/normals/hyb_normal_smoothing.h"
#include "hybrid/kernel/normals/hyb_normals.h"
#include "hybrid/session/hyb_messages.h"
#include "quorvane/alloc.h"

namespace {

// Lets unique_ptr release a front on every early return; only a successful callback hands it out
// through release().
struct front_deleter {
  void operator()(hyb_front *f) const { hyb_front_free(f); }
};
using front_ptr = std::unique_ptr<hyb_front, front_deleter>;

front_ptr front_of(const kmesh *k) {
  return front_ptr(hyb_front_new(k->triangle_count, k->quadrangle_count, k->triangles, k->quadrangles,
                                 k->vertex_count, k->vertices));
}

hyb_normal_settings normal_settings(const quorvane_hybrid_session_t *s) {
  const hyb_tag_list *tags = s->imprint_tags;
  // The tag items are borrowed from the session, not copied, so the settings must not outlive its
  // list. Without a list the count is 0 and the pointer null.
  return hyb_normal_settings{s->normals_offset_mode, s->imprinting_mode, tags ? tags->count : 0,
                             tags ? tags->items : nullptr, nullptr};
}

// A debug dump of the front, when the working mesh's debug mode and
// directory allow it.
void dump(const kmesh *k, const hyb_front *front, const char *name, bool offset) {
  char path[4096];
  // No path means no dump, and the stage goes on without an error.
  if (!kmesh_debug_path(k, name, path, sizeof path)) return;
  if (offset)
    hyb_front_write_offset_mesh(front, path, k->normals);
  else
    hyb_front_write_mesh(front, path, k->normals, front->nbvert);
}

// The vectors from the outside tool or computed here; -1 (with its
// message) when neither gives them: layers never grow along zeroed vectors.
int compute_normals(quorvane_hybrid_session_t *s, kmesh *k, hyb_front *front) {
  // k->normals must already be allocated, as both callers do: each branch fills it in place.
  int status;
  if (s->external_normals) {
    status = hyb_normals_from_outside_tool(front, k->normals, front->nbvert, s->debug);
  } else {
    const hyb_normal_settings settings = normal_settings(s);
    status = hyb_compute_vertex_normals(k, &settings);
    // Only vectors computed here are dumped, not those from the outside tool.
    if (status >= 0) dump(k, front, "input-bl.mesh", false);
  }
  if (status < 0) {
    hyb_send_message(s, -8007000, "internal error (compute normals) \n");
    return -1;
  }
  // A positive status from either source is turned into 0, because the callers treat anything but
  // 0 as failure.
  return 0;
}

}  // namespace

int hyb_update_microtopology(kmesh *, hyb_front *, double *, double *, int, double) { return -1; }

int hyb_normals_callback_single(quorvane_hybrid_session_t *s, kmesh *k, hyb_front **out) {
  *out = nullptr;
  // Comes first because dump asks the working mesh, not the session, whether to write.
  hyb_session_debug_to_kmesh(s, k);
  front_ptr front = front_of(k);
  if (!front) return -5;
  if (s->verbose > 4) hyb_send_message(s, 0, "      ** update microtopology \n");
  // Done before the normals are computed or smoothed, both of which receive this front.
  int status = hyb_front_build_adjacency(front.get());
  if (status != 0) return status;
  if (k->normals == nullptr) {
    if (s->verbose > 4) hyb_send_message(s, 0, "      ** compute normals \n");
    // Sized by capacity, not by the present vertex count: a capacity of 100 gives 300 doubles even
    // if fewer vertices are in use. The block belongs to the working mesh from here on.
    k->normals = static_cast<double *>(quorvane_calloc(3 * static_cast<std::size_t>(k->vertex_capacity),
                                                       sizeof(double)));
    if (k->normals == nullptr) return -5;
    status = compute_normals(s, k, front.get());
    if (status != 0) {
      // Vectors that were never filled are not handed on.
      quorvane_free(k->normals);
      k->normals = nullptr;
      return status;
    }
  } else if (s->verbose > 2) {
    hyb_send_message(s, 0, "      ** use given normals \n");
  }
  // Given normals are smoothed too, in place, so the caller's values are overwritten. If smoothing
  // fails, the array stays with the working mesh.
  if (s->smooth_normals) {
    status = hyb_smooth_normals(front.get(), k->normals);
    if (status != 0) return status;
    dump(k, front.get(), "input-bl-smooth.mesh", false);
  }
  *out = front.release();
  return 0;
}

int hyb_normals_callback_multi(quorvane_hybrid_session_t *s, kmesh *k, hyb_front **out) {
  *out = nullptr;
  hyb_session_debug_to_kmesh(s, k);
  // Given normals are not an error here: after the message, control skips the whole branch and
  // continues with the plain front below. They are not smoothed in this mode.
  if (k->normals != nullptr) {
    hyb_send_message(s, 8004300,
                     " multinormal processing do not work with given input normals; switching to single normal "
                     "mode.\n");
  } else {
    front_ptr front = front_of(k);
    if (!front) return -5;
    int status = hyb_front_build_adjacency(front.get());
    if (status != 0) {
      hyb_send_message(s, -8007000, "internal error (multinormal processing) \n");
      return status;
    }
    // Both checks need the adjacency built just above and run before normals are allocated, so
    // their early returns leave nothing to undo in the working mesh.
    if (front->nonmanifold) {
      hyb_send_message(s, -8005301, "incompatible data (non-manifold)) \n");
      return -1;
    }
    const int conflict = hyb_front_orientation_conflict(front.get());
    // A negative result is a failure of the check itself and is passed on without a message; a
    // positive one means a conflict was found and becomes -1.
    if (conflict < 0) return conflict;
    if (conflict != 0) {
      hyb_send_message(s, -8005350, "orientation problems detected \n ");
      return -1;
    }
    k->normals = static_cast<double *>(quorvane_calloc(3 * static_cast<std::size_t>(k->vertex_capacity),
                                                       sizeof(double)));
    if (k->normals == nullptr) return -5;
    status = compute_normals(s, k, front.get());
    // Each step runs only while the status is 0, so a failure at any point falls through to the
    // one cleanup below, which frees the normals and clears the pointer.
    if (status == 0 && s->smooth_normals) status = hyb_smooth_normals(front.get(), k->normals);
    if (status == 0) {
      status = hyb_update_microtopology(k, front.get(), k->normals, k->heights, s->number_of_layers,
                                        s->multinormals_angle_threshold);
      if (status != 0) hyb_send_message(s, -8007000, "internal error (multinormals processing) \n");
    }
    if (status != 0) {
      quorvane_free(k->normals);
      k->normals = nullptr;
      return status;
    }
  }
  // The front of the branch above ended with its scope, so a new one is built from the working
  // mesh as it now stands, with its own adjacency.
  front_ptr front = front_of(k);
  if (!front) return -5;
  if (s->verbose > 4) hyb_send_message(s, 0, "      ** update microtopology \n");
  const int status = hyb_front_build_adjacency(front.get());
  if (status != 0) return status;
  dump(k, front.get(), "multinorm2_hybridbg.mesh", true);
  *out = front.release();
  return 0;
}
