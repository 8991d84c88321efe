// quorvane_hybrid_set_param: names compared whole and case-sensitive, in a
// fixed order; numbers read as their leading part, the rest ignored.

#include <cmath>
#include <cstring>

#include "common/numerics/number_io.h"
#include "common/session/param_table.h"
#include "hybrid/src/hyb_messages.h"
#include "hybrid/src/hyb_session.h"

namespace {

bool is(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// "yes"/"true"/"1" -> 1, "no"/"false"/"0" -> 0, else -1.
int parse_boolean(const char *value) {
  if (is(value, "yes") || is(value, "true") || is(value, "1")) return 1;
  if (is(value, "no") || is(value, "false") || is(value, "0")) return 0;
  return -1;
}

int set_boolean(int *field, const char *value) {
  const int b = parse_boolean(value);
  if (b < 0) return -1;
  *field = b;
  return 0;
}

bool leading_int(const char *value, int *out) {
  return qv::parse_int(value, value + std::strlen(value), *out);
}

int set_int(int *field, const char *value) {
  int v = 0;
  if (!leading_int(value, &v)) return -1;
  *field = v;
  return 0;
}

// The leading real; its end in *end. Non-finite values are refused unless
// allowed, as a text that does not convert is.
bool leading_real(const char *value, double *out, const char **end = nullptr, bool allow_infinite = false) {
  double v = 0;
  const char *stop = qv::parse_leading_real(value, v);
  if (!stop) return false;
  if (end) *end = stop;
  if (std::isnan(v) || (std::isinf(v) && !allow_infinite)) return false;
  *out = v;
  return true;
}

int set_real(double *field, const char *value, bool allow_infinite = false) {
  double v = 0;
  if (!leading_real(value, &v, nullptr, allow_infinite)) return -1;
  *field = v;
  return 0;
}

int refuse(quorvane_hybrid_session_t *s, const char *text) {
  hyb_send_message(s, kHybParameterError, text);
  return -1;
}

// A word the parameter accepts without acting on it: kept for the callers
// that send it, said so that a setting never seems to have been taken.
int accept_unused(quorvane_hybrid_session_t *s, const char *name, const char *value, const char *valid) {
  hyb_send_messagef(s, kHybParameterWarning,
                    "value \"%s\" of parameter %s is accepted but changes nothing (it acts for %s) \n", value, name,
                    valid);
  return 0;
}

int set_first_layer_height(quorvane_hybrid_session_t *s, const char *value) {
  s->first_layer_height_local = 0;
  double height = 0;
  const char *end = nullptr;
  const char *stop = qv::parse_leading_real(value, height);
  if (stop) {
    if (is(stop, "r")) s->first_layer_height_relative = 1;
    if (is(stop, "l")) s->first_layer_height_local = 1;
  }
  if (!leading_real(value, &height, &end)) {
    // A NaN is as wrong as a negative height; other texts say nothing.
    if (stop && std::isnan(height))
      return refuse(s, "Invalid value for height_of_the_first_layer parameter: valid values are positive \n");
    return -1;
  }
  if (height < 0)
    return refuse(s, "Invalid value for height_of_the_first_layer parameter: valid values are positive \n");
  // A zero height grows flat prisms: every one of them has no volume.
  if (height == 0)
    return refuse(s, "Invalid value 0 for height_of_the_first_layer parameter: valid values are above 0 \n");
  s->first_layer_height = height;
  return 0;
}

// A real that must be 0 or more (above 0 when `open`).
int set_bounded(quorvane_hybrid_session_t *s, const char *name, double *field, const char *value, bool open,
                const char *range) {
  double v = 0;
  if (!leading_real(value, &v)) return -1;
  if (open ? !(v > 0) : !(v >= 0)) {
    hyb_send_messagef(s, kHybParameterError, "Invalid value %g for %s parameter: valid values are %s \n", v, name,
                      range);
    return -1;
  }
  *field = v;
  return 0;
}

int set_thread_count(quorvane_hybrid_session_t *s, const char *value) {
  int v = 0;
  if (!leading_int(value, &v)) return -1;
  if (v < 1 || v > qv::kMaxThreadCount) {
    hyb_send_messagef(s, kHybParameterError,
                      "Invalid value %d for max_number_of_threads parameter: valid values are 1 to %d \n", v,
                      qv::kMaxThreadCount);
    return -1;
  }
  s->max_number_of_threads = v;
  return 0;
}

// Each layer is the one below times the progression: it must grow or
// shrink, never turn over or vanish.
int set_progression(quorvane_hybrid_session_t *s, const char *value) {
  double v = 0;
  if (!leading_real(value, &v)) return -1;
  if (!(v > 0)) {
    hyb_send_messagef(s, kHybParameterError,
                      "Invalid value %g for boundary_layer_geometric_progression parameter: valid values are above 0 "
                      "\n",
                      v);
    return -1;
  }
  s->geometric_progression = v;
  return 0;
}

int set_imprinting(quorvane_hybrid_session_t *s, const char *name, const char *value, int mode) {
  if (!is(value, "yes")) return accept_unused(s, name, value, "\"yes\"");
  if (s->imprinting_mode != 0 && s->imprinting_mode != mode)
    return refuse(s, "snapping and imprinting are incompatible \n");
  s->imprinting_mode = mode;
  return 0;
}

int set_element_generation(quorvane_hybrid_session_t *s, const char *name, const char *value) {
  if (is(value, "tetra")) {
    s->prismcutting = 1;
  } else if (is(value, "hexa-dominant")) {
    s->hexa_core = 1;
    s->tetra_dominant = s->extrusion_only = 0;
  } else if (is(value, "hexa_dominant")) {
    s->hexa_core = 1;
    s->cartesian_core = s->tetra_dominant = s->extrusion_only = 0;
  } else if (is(value, "cartesian_core")) {
    s->hexa_core = s->cartesian_core = 1;
    s->tetra_dominant = s->extrusion_only = 0;
  } else if (is(value, "tetra-dominant") || is(value, "tetra_dominant")) {
    s->hexa_core = s->extrusion_only = 0;
    s->tetra_dominant = 1;
  } else if (is(value, "extrusion_only")) {
    s->extrusion_only = 1;
    s->tetra_dominant = s->hexa_core = s->fill_inner_volume = 0;
  } else {
    hyb_send_messagef(s, kHybParameterError,
                      "Invalid value for \"%s\" parameter: valid values are \"hexa_dominant\", \"tetra_dominant\" or "
                      "\"extrusion_only\" \n",
                      name);
    return -1;
  }
  return 0;
}

int set_direction(quorvane_hybrid_session_t *s, const char *name, const char *value) {
  int v = 0;
  if (!leading_int(value, &v)) return -1;
  if (v == 1) s->layer_direction = "same";
  if (v == -1) s->layer_direction = "inv";
  if (v != 1 && v != -1) return accept_unused(s, name, value, "1 and -1");
  return 0;
}

int set_param(quorvane_hybrid_session_t *s, const char *name, const char *value) {
  if (is(name, "h")) return 0;
  if (is(name, "debug")) return set_boolean(&s->debug, value);
  if (is(name, "verbose")) return set_int(&s->verbose, value);
  if (is(name, "pyra_size")) return set_real(&s->pyra_size, value, true);
  if (is(name, "pyra_stretch")) return set_real(&s->pyra_stretch, value);
  if (is(name, "min_size")) return set_bounded(s, name, &s->min_size, value, false, "0 or more");
  if (is(name, "max_size")) return set_bounded(s, name, &s->max_size, value, false, "0 or more");
  if (is(name, "global_physical_size")) return set_real(&s->global_physical_size, value);
  if (is(name, "max_number_of_threads")) return set_thread_count(s, value);
  if (is(name, "hybrid_elements_type")) {
    if (!is(value, "hexa")) return accept_unused(s, name, value, "\"hexa\"");
    s->output_pyramids_prisms = 0;
    return 0;
  }
  if (is(name, "boundary_layer_size_mode")) {
    if (is(value, "local")) {
      s->layer_size_mode = 0;
      s->layer_size_local = 1;
    } else if (is(value, "global")) {
      s->layer_size_mode = 1;
      s->layer_size_local = 0;
    } else if (is(value, "partial")) {
      s->layer_size_mode = 2;
      s->layer_size_local = 0;
    } else {
      return refuse(s, "Invalid value for boundary_layers_size_mode parameter: valid values are global or local \n");
    }
    return 0;
  }
  if (is(name, "number_of_boundary_layers")) {
    int v = 0;
    if (!leading_int(value, &v)) return -1;
    if (v < 0)
      return refuse(s, "Invalid value for number_of_boundary_layers parameter: valid values are positive \n");
    s->number_of_layers = v;
    return 0;
  }
  if (is(name, "height_of_the_first_layer") || is(name, "boundary_layer_global_initial_height"))
    return set_first_layer_height(s, value);
  if (is(name, "boundary_layer_geometric_progression")) return set_progression(s, value);
  if (is(name, "gradation")) return set_bounded(s, name, &s->gradation, value, true, "above 0");
  if (is(name, "max_element_angle") || is(name, "boundary_layer_max_element_angle"))
    return set_real(&s->max_element_angle, value);
  if (is(name, "min_planarity")) return set_real(&s->min_planarity, value);
  if (is(name, "boundary_layers_subdomain_direction") || is(name, "normal_direction"))
    return set_direction(s, name, value);
  if (is(name, "prismcutting")) return set_boolean(&s->prismcutting, value);
  if (is(name, "add_multinormals")) return set_boolean(&s->add_multinormals, value);
  if (is(name, "multinormals_angle_threshold") || is(name, "multinormal_angle_threshold"))
    return set_real(&s->multinormals_angle_threshold, value);
  if (is(name, "smooth_normals")) return set_boolean(&s->smooth_normals, value);
  if (is(name, "fill_inner_volume")) return set_boolean(&s->fill_inner_volume, value);
  if (is(name, "activate_conformal_transition")) return set_boolean(&s->conformal_transition, value);
  if (is(name, "check_intersections")) {
    const int b = parse_boolean(value);
    s->skip_intersection_checks = b == 0 ? 1 : 0;
    return b < 0 ? -1 : 0;
  }
  if (is(name, "force_subdomain_recovery")) return set_boolean(&s->force_subdomain_recovery, value);
  if (is(name, "use_subdomain_recovery")) return set_boolean(&s->use_subdomain_recovery, value);
  if (is(name, "normal_computation_mode")) {
    if (is(value, "drux")) {
      s->external_normals = 1;
      return 0;
    }
    s->external_normals = 0;
    if (is(value, "average")) s->normals_offset_mode = 0;
    if (is(value, "offset")) s->normals_offset_mode = 1;
    if (!is(value, "average") && !is(value, "offset"))
      return accept_unused(s, name, value, "\"drux\", \"average\" and \"offset\"");
    return 0;
  }
  if (is(name, "collision_mode")) {
    // "shrink" lowers a failing column before it stops, "decrease" shortens
    // colliding columns, "stop" (and any other word) holds at once.
    s->collision_decrease = is(value, "decrease") ? 1 : 0;
    s->collision_shrink = is(value, "shrink") ? 1 : 0;
    return 0;
  }
  if (is(name, "optimisation")) {
    if (is(value, "yes")) s->optimisation = 1;
    if (is(value, "no")) s->optimisation = 0;
    if (!is(value, "yes") && !is(value, "no")) return accept_unused(s, name, value, "\"yes\" and \"no\"");
    return 0;
  }
  if (is(name, "boundary_layer_imprint_mode")) {
    if (is(value, "none")) s->imprinting_mode = 0;
    if (is(value, "imprinting")) s->imprinting_mode = 1;
    if (is(value, "snapping")) s->imprinting_mode = 2;
    if (!is(value, "none") && !is(value, "imprinting") && !is(value, "snapping"))
      return accept_unused(s, name, value, "\"none\", \"imprinting\" and \"snapping\"");
    return 0;
  }
  if (is(name, "boundary_layer_imprinting")) return set_imprinting(s, name, value, 1);
  if (is(name, "boundary_layer_snapping")) return set_imprinting(s, name, value, 2);
  if (is(name, "element_generation")) return set_element_generation(s, name, value);
  if (is(name, "filling")) {
    if (is(value, "none")) s->fill_inner_volume = 0;
    if (is(value, "hexa")) s->hexa_core = 1;
    if (is(value, "tetra")) s->fill_inner_volume = 1;
    if (!is(value, "none") && !is(value, "hexa") && !is(value, "tetra"))
      return accept_unused(s, name, value, "\"none\", \"hexa\" and \"tetra\"");
    return 0;
  }
  hyb_send_messagef(s, -1, "Unknown parameter: \"%s\" does not exist\n", name);
  return -1;
}

}  // namespace

extern "C" quorvane_status_t quorvane_hybrid_set_param(quorvane_hybrid_session_t *session, const char *name,
                                                       const char *value) {
  if (!session || !name || !value) return -1;
  try {
    return set_param(session, name, value);
  } catch (...) {
    return -1;
  }
}
