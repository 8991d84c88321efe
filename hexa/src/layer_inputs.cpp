// Boundary-layer groups, imprinted surfaces, anisotropic cut layers and
// subdomain seeds: written straight into the kernel record (seeds into the
// session), accumulated over calls and computes.

#include <cfloat>

#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/src/hexa_guard.h"
#include "hexa/src/hexa_session.h"
#include "quorvane/alloc.h"

namespace {

// The most layers a group may ask for: each one is a hexahedron more on
// every boundary hexahedron of the group.
constexpr int kHexMaxLayerCount = 100;
// The blending ratios are sought in [0, 10]: the layers grow no faster.
constexpr double kHexMaxLayerProgression = 10.0;

// Stores one axis's cut (0 for X, 1 for Y, 2 for Z) as given, in the order lower, upper, width,
// height. Unlike the layer groups, a second call on the same axis replaces the first.
int set_cut(quorvane_hexa_session_t *session, int axis, double lower, double upper, double width, double height) {
  if (!session) return -1;
  hex_kernel *k = session->kernel;
  k->anisotropic_cuts[axis][0] = lower;
  k->anisotropic_cuts[axis][1] = upper;
  k->anisotropic_cuts[axis][2] = width;
  k->anisotropic_cuts[axis][3] = height;
  // The factor goes back to 1 with each new cut, so a value left from an earlier one does not
  // apply to it.
  k->anisotropic_factor[axis] = 1.0;
  return 0;
}

}  // namespace

extern "C" {

quorvane_status_t quorvane_hexa_set_boundary_layers_parameters(quorvane_hexa_session_t *session,
                                                               const int *surface_ids, int n, int direction,
                                                               int layer_count, double first_height,
                                                               double progression) {
  (void)direction;  // not read
  // Tested before the guard, because the refusals inside it report through the session's sink.
  if (!session) return -1;
  return hex_guard_entry([&] {
    // An empty list has its own message; a negative count gets past this test and is refused
    // further down without one.
    if (n == 0) {
      hex_send_message(&session->sink, kHexMissingLayerRefs, "Missing boundary layers surface references \n");
      return -1;
    }
    // Each value is checked before the group is taken: a count or a height
    // no plan can build is named, not left to a run that never ends.
    if (layer_count < 0 || layer_count > kHexMaxLayerCount) {
      // Both ends are accepted: 0 and 100 pass, -1 and 101 are refused.
      hex_sendf(&session->sink, kHexInvalidValue,
                "Invalid value %d for the number of boundary layers: valid values are 0 to %d\n", layer_count,
                kHexMaxLayerCount);
      return -1;
    }
    // Written as a negated acceptance so that NaN, for which every comparison is false, is refused
    // too; the DBL_MAX bound stops infinity.
    if (!(first_height > 0 && first_height <= DBL_MAX)) {
      hex_sendf(&session->sink, kHexInvalidValue,
                "Invalid value %g for the height of the first boundary layer: valid values are above 0\n",
                first_height);
      return -1;
    }
    // The same negated form refuses NaN here. A ratio of 10 passes and 10.5 does not; a ratio
    // below 1 is accepted, down to but not including 0.
    if (!(progression > 0 && progression <= kHexMaxLayerProgression)) {
      hex_sendf(&session->sink, kHexInvalidValue,
                "Invalid value %g for the boundary layers geometric progression: valid values are above 0 and at "
                "most %g\n",
                progression, kHexMaxLayerProgression);
      return -1;
    }
    hex_kernel *k = session->kernel;
    // The last refusal comes before the group counter moves, so a refused call leaves the kernel's
    // groups and surfaces as they were.
    if (n < 0 || !surface_ids || k->layer_group_count >= kHexMaxLayerGroups) return -1;
    hex_layer_group &g = k->layer_groups[k->layer_group_count++];
    // Clears the whole slot first, so that fields not set below start from their defaults.
    g = hex_layer_group{};
    g.physical_count = layer_count;
    g.first_height = first_height;
    g.progression = progression;
    g.physical_total = 0;
    g.last_height = first_height;
    // The largest double is the neutral start for a minimum: any smaller size compared with it
    // takes its place.
    g.min_boundary_size = DBL_MAX;
    // Surfaces of all groups share one table, and each entry points back to its group, so the
    // group records must not move while entries refer to them. The loop stops when the table is
    // full; the call still returns 0.
    for (int j = 0; j < n && k->boundary_layer_surface_count < kHexMaxLayerSurfaces; ++j)
      k->boundary_layer_surfaces[k->boundary_layer_surface_count++] = {surface_ids[j], 1, &g};
    return 0;
  });
}

quorvane_status_t quorvane_hexa_set_boundary_layer_parameters_on_tag(quorvane_hexa_session_t *session,
                                                                     int surface_id, int direction,
                                                                     int layer_count, double first_height,
                                                                     double progression) {
  // Single-surface form, open only when the session's size mode is 2. Each accepted call takes a
  // group slot of its own, even when the parameters repeat.
  if (!session || session->params.boundary_layer_size_mode != 2) return -1;
  return quorvane_hexa_set_boundary_layers_parameters(session, &surface_id, 1, direction, layer_count,
                                                      first_height, progression);
}

quorvane_status_t quorvane_hexa_set_imprinted_surface_ids(quorvane_hexa_session_t *session, const int *ids,
                                                          int n) {
  if (!session) return -1;
  // A null list is refused only when ids are announced; with n at 0 or below the loop does not run
  // and the call succeeds.
  if (n > 0 && !ids) return -1;
  hex_kernel *k = session->kernel;
  // Ids are appended after those of earlier calls, duplicates included, until the table is full.
  for (int j = 0; j < n && k->imprinted_surface_count < kHexMaxImprintedSurfaces; ++j)
    k->imprinted_surfaces[k->imprinted_surface_count++] = ids[j];
  return 0;
}

quorvane_status_t quorvane_hexa_set_anisotropic_layer_sizes_alongX(quorvane_hexa_session_t *session, double lower,
                                                                  double upper, double width, double height) {
  return set_cut(session, 0, lower, upper, width, height);
}

quorvane_status_t quorvane_hexa_set_anisotropic_layer_sizes_alongY(quorvane_hexa_session_t *session, double lower,
                                                                  double upper, double width, double height) {
  return set_cut(session, 1, lower, upper, width, height);
}

quorvane_status_t quorvane_hexa_set_anisotropic_layer_sizes_alongZ(quorvane_hexa_session_t *session, double lower,
                                                                  double upper, double width, double height) {
  return set_cut(session, 2, lower, upper, width, height);
}

// Sizes the seed table and must come before the seeds are set. Each seed takes three integers, all
// zero until filled. A count of 0 drops the table.
quorvane_status_t quorvane_hexa_set_subdomain_from_triangle_count(quorvane_hexa_session_t *session, int n) {
  if (!session || n < 0) return -1;
  std::int32_t *table = nullptr;
  if (n > 0) {
    table = static_cast<std::int32_t *>(quorvane_calloc(static_cast<std::size_t>(n) * 3, sizeof(std::int32_t)));
    if (!table) return -1;
  }
  // The old table is freed only once the new one exists, so a failed allocation keeps the earlier
  // seeds and their count.
  quorvane_free(session->subdomain_seeds);
  session->subdomain_seeds = table;
  session->subdomain_seed_count = n;
  return 0;
}

quorvane_status_t quorvane_hexa_set_subdomain_from_triangle_seed(quorvane_hexa_session_t *session, int i,
                                                                 int triangle, int orientation, int tag) {
  // Seeds are numbered from 1 to the announced count; before a count above 0 is given there is no
  // table and the call fails.
  if (!session || !session->subdomain_seeds || i < 1 || i > session->subdomain_seed_count) return -1;
  // Seed 1 starts at integer 0 and seed 3 at integer 6, each holding triangle, orientation and tag
  // in that order.
  std::int32_t *seed = session->subdomain_seeds + 3 * static_cast<std::size_t>(i - 1);
  seed[0] = triangle;
  seed[1] = orientation;
  seed[2] = tag;
  return 0;
}

}  // extern "C"
