/*
 * Turns the option record into an ordered series of name and value texts for one setter, and
 * compares the sizes asked for with a model's diagonal. A local sender class holds the setter and
 * its target; its checked sends end the process on a refusal, so the long sending function reads
 * as a plain list. Generic lists are taken again from the argument vector partway through, which
 * lets some parameters yield to them and others override them. The size checks read the
 * process-wide record and only return a status.
 */
#include "programs/demo/demo_parameters.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/support/volume_input.h"
#include "programs/common/cli_options.h"
#include "programs/demo/demo_option_table.h"
#include "quorvane/alloc.h"

namespace {

// std::exit does not unwind the stack, so name and value buffers still held by a caller are left
// to the system.
[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

// A null text equals nothing, so callers that look for a non-default value test for null first.
bool same(const char *text, const char *expected) { return text && std::strcmp(text, expected) == 0; }

// Any non-zero flag gives "1", -1 included.
const char *yes_no(int flag) { return flag ? "1" : "0"; }

// Borrows the target and hands it back untouched to the setter with each call; it must outlive the
// sender.
class parameter_sender {
 public:
  parameter_sender(demo_param_setter set, void *target) : set_(set), target_(target) {}

  // Every refusal here ends the process.
  // One line, with the mesher's reason when it gives one.
  void send(const char *name, const char *value) {
    // Opened before the setter runs, so that the reason can be read from it after a non-zero
    // answer.
    const cli_refusal_scope refusal;
    if (set_(target_, name, value) == 0) return;
    const std::string why = cli_refusal_reason(name, refusal.reason());
    demo_say("qv-demo: the %s refuses %s=\"%s\"%s%s\n", who_, name, value, why.empty() ? "" : ": ", why.c_str());
    end_process(2);
  }
  void send(const char *name, const std::string &value) { send(name, value.c_str()); }
  // Sent without looking at the answer.
  void send_unchecked(const char *name, const char *value) { set_(target_, name, value); }
  // For parameters whose refusal the caller reports upwards instead of ending the process.
  int send_status(const char *name, const char *value) { return set_(target_, name, value); }

  // Every occurrence of one generic-list row, in argument order.
  void send_generic_lists(const demo_options &options, int row, const char *who) {
    // The record keeps only an integer for a generic list, so the texts are found by walking the
    // arguments again. Both members set here serve the refusal messages.
    option_ = demo_option_table[row].name;
    who_ = who;
    cli_reset_parser();
    int found = -1;
    while (cli_next_option(options.argc, options.argv, demo_option_table, &found) != cli_end) {
      const char *value = cli_value_text();
      if (found == row && value) send_generic_list(value);
    }
    // Later sends through the same object are again reported under the default name.
    option_ = nullptr;
    who_ = "surface mesher";
  }

 private:
  // "name=value,name=value": blanks belong to names and values; a ',' that
  // ends the text belongs to the last value; a later '=' starts a new name.
  void send_generic_list(const char *text) {
    // For "a=1,b=2" the first '=' stores the name "a", the ',' sends it with "1", the second '='
    // stores "b", and the last character sends it with "2". An empty text sends nothing.
    const std::size_t length = std::strlen(text);
    char *name = nullptr;
    std::size_t start = 0;
    item_ = 0;
    for (std::size_t i = 0; i < length; ++i) {
      const bool last = i + 1 == length;
      const char c = text[i];
      // Tested before the ',' case, so the value runs to the end of the text: "a=1," sends "1,".
      if (last && c != '=') {
        send_pair(name, text, start, length, i);
      } else if (c == '=') {
        // In "a=b=c" the second '=' drops "a" unsent; "b" is then sent with "c".
        quorvane_free(name);
        name = copy(text, start, i, i);
        start = i + 1;
        // A text ending in '=' has no later character to trigger the send, so the empty value goes
        // out here.
        if (last) send_pair(name, text, start, start, i);
      } else if (c == ',') {
        send_pair(name, text, start, i, i);
        quorvane_free(name);
        name = nullptr;
        start = i + 1;
        // Unlike start, this stays at the head of the item when a '=' is met, so a refusal can
        // quote the whole item.
        item_ = start;
      }
    }
    quorvane_free(name);
  }

  // An item without a name is a bad command line, refused as any value is.
  void send_pair(const char *name, const char *text, std::size_t from, std::size_t to, std::size_t position) {
    // A null name means that no '=' was met, as in "x,b=2"; an empty one means that the item began
    // with it, as in "=3".
    if (!name || !*name) {
      const std::string item(text + item_, to - item_);
      demo_say("qv-demo: the item \"%s\" of --%s %s: write name=value\n", item.c_str(), option_ ? option_ : "",
               name ? "has no name before its '='" : "has no '='");
      end_process(2);
    }
    // The buffer lives only for the one call; a setter that needs the value later must take its
    // own copy.
    char *value = copy(text, from, to, position);
    send(name, value);
    quorvane_free(value);
  }

  // A sending that cannot be made would leave the session set otherwise
  // than the command line asks, so the program stops.
  static char *copy(const char *text, std::size_t from, std::size_t to, std::size_t position) {
    // One byte more for the terminator, so an empty range still gives a valid empty text. The
    // caller frees the result.
    auto *out = static_cast<char *>(quorvane_malloc(to - from + 1));
    if (!out) {
      std::fprintf(stderr, "Not enough memory to read generic option (%i) \n", static_cast<int>(position));
      // Status 1 keeps a lack of memory apart from a refused command line, which ends with 2.
      end_process(1);
    }
    std::memcpy(out, text + from, to - from);
    out[to - from] = '\0';
    return out;
  }

  demo_param_setter set_;
  void *target_;
  // The generic-list option being sent, the library that takes its items,
  // and where its current item begins.
  const char *option_ = nullptr;
  const char *who_ = "surface mesher";
  std::size_t item_ = 0;
};

// The cast holds only when the target is the session itself, as demo_set_plexura_parameters passes
// it.
int session_setter(void *session, const char *name, const char *value) {
  return quorvane_plexura_set_param(static_cast<quorvane_plexura_session_t *>(session), name, value);
}

}  // namespace

std::string demo_int_to_string(int value) { return std::to_string(value); }

// The text is rounded: 1234567.0 is sent as "1.23457e+06". The buffer is ample for any double in
// this format.
std::string demo_double_to_string(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// strtod stops at the 'r', so the suffix need not be cut off: with a diagonal of 50, "0.2r" gives
// 10 and "0.2" stays 0.2.
double demo_resolve_size(const char *text, double fallback_relative, double diagonal) {
  if (!text) return fallback_relative * diagonal;
  const double value = std::strtod(text, nullptr);
  const std::size_t n = std::strlen(text);
  return n > 0 && text[n - 1] == 'r' ? value * diagonal : value;
}

// A message over 511 characters is cut, its line break included. The constant result lets a check
// return this call directly.
int demo_refuse_plan(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  demo_say("qv-demo: %s", text);
  return -1;
}

int demo_check_sizes(double diagonal) {
  const demo_options &o = g_demo_options;
  // The negated comparison also catches NaN, which would pass a plain "<= 0" test.
  if (!(diagonal > 0.0) || !std::isfinite(diagonal)) return 0;
  const double largest = demo_resolve_size(o.max_size, 0.2, diagonal);
  // No element of the model can be larger than the model.
  if (o.min_size && demo_resolve_size(o.min_size, 0.0, diagonal) > diagonal)
    return demo_refuse_plan(
        "ERROR : min_size %s (%g) is above the model's bounding-box diagonal %g: no element can be "
        "that large\n",
        o.min_size, demo_resolve_size(o.min_size, 0.0, diagonal), diagonal);
  // Only a given max_size is tested; the default share of 0.2 is used just for the tiny-edge
  // comparison.
  if (o.max_size && largest < qv::kSmallestMaxSizeShare * diagonal)
    return demo_refuse_plan(
        "ERROR : max_size %s (%g) is below %g of the model's bounding-box diagonal %g: it asks for "
        "more elements than any mesh holds\n",
        o.max_size, largest, qv::kSmallestMaxSizeShare, diagonal);
  // -1 passes too, so a length given without the switch is still checked. With a diagonal of 100
  // and no max_size the largest size is 20, and a length of "0.2r" is refused because equality
  // counts.
  if (o.remove_tiny_edges != 0 && o.tiny_edge_length) {
    const double tiny = demo_resolve_size(o.tiny_edge_length, 1e-8, diagonal);
    if (tiny >= largest)
      return demo_refuse_plan(
          "ERROR : tiny_edge_length %s (%g) is not below the largest element size %g: every edge would be "
          "removed\n",
          o.tiny_edge_length, tiny, largest);
  }
  return 0;
}

// An explicit "isotropic" counts as no metric. An angle of 0 counts as given, so it turns the
// defaults off although demo_send_parameters sends only positive angles.
bool demo_default_curvature(const demo_options &o, int mesh_input) {
  return !mesh_input && !o.sizemap_name && !o.global_physical_size && o.geometric_approximation_angle == -1.0 &&
         o.geometric_approximation == -1.0 && !o.chordal_error && (!o.metric || same(o.metric, "isotropic"));
}

int demo_send_parameters(const demo_options &o, demo_param_setter set, void *target, int mesh_input) {
  parameter_sender p(set, target);
  const char *topology = same(o.topology_processing, "deprecated") ? "1" : "0";
  p.send("topo_curves", topology);
  p.send("topo_points", topology);
  p.send("topo_project", "0");
  if (same(o.topology_processing, "dravik")) {
    p.send("use_dravik", "1");
  } else {
    // A refusal of this "0" is ignored, while a refusal of "1" in the other branch ends the run.
    p.send_unchecked("use_dravik", "0");
    p.send("use_deprecated_size_management", "1");
  }
  if (o.respect_geometry == 0) p.send("respect_geometry", "0");
  p.send("debug", yes_no(o.debug));
  if (o.gradation != -1.0) p.send("gradation", demo_double_to_string(o.gradation));
  if (o.volume_gradation != -1.0) p.send("volume_gradation", demo_double_to_string(o.volume_gradation));
  p.send("verbose", demo_int_to_string(o.verbose));
  if (o.element_generation) p.send("element_generation", o.element_generation);
  // 0 is a value of its own and is sent; only a negative number leaves the receiver's default.
  if (o.max_number_of_points_per_patch >= 0)
    p.send("max_number_of_points_per_patch", demo_int_to_string(o.max_number_of_points_per_patch));
  if (o.valid) p.send("valid", "1");
  if (o.correct_surface_intersections == 0) p.send("correct_surface_intersections", "no");
  // Each criterion sends the mode along with its own value, so several may be given together and
  // the mode is merely repeated.
  if (o.geometric_approximation_angle > 0.0) {
    p.send("geometric_size_mode", "global");
    p.send("geometric_approximation_angle", demo_double_to_string(o.geometric_approximation_angle));
  }
  if (o.geometric_approximation > 0.0) {
    p.send("geometric_size_mode", "global");
    p.send("geometric_approximation", demo_double_to_string(o.geometric_approximation));
  }
  if (o.chordal_error) {
    p.send("geometric_size_mode", "global");
    p.send("chordal_error", o.chordal_error);
  }
  if (o.metric && !same(o.metric, "isotropic")) {
    p.send("geometric_size_mode", "global");
    p.send("metric", o.metric);
    p.send("anisotropic_ratio", demo_double_to_string(o.anisotropic_ratio));
  }
  // A CAD run given no size follows its curvature at the mesher's default
  // angle (8 degrees) beside the default 1 % physical size, as the help
  // says: the constant size alone lost two thirds of a small sphere. A
  // size the user gives keeps its own meaning.
  const bool default_sizes = demo_default_curvature(o, mesh_input);
  if (default_sizes) p.send("geometric_size_mode", "global");
  // A size map on an input mesh is the user's physical size, which one
  // global size would replace: the two together are refused.
  const bool mesh_map = mesh_input && o.sizemap_name;
  // Earlier parameters have already reached the target here, so a return of -1 leaves it partly
  // set.
  if (mesh_map && o.global_physical_size) {
    demo_say("ERROR : --sizemap and --global_physical_size both give the physical size: give one\n");
    return -1;
  }
  if (mesh_map) p.send("physical_size_mode", "local");
  if (o.global_physical_size) {
    p.send("physical_size_mode", "global");
    p.send("global_physical_size", o.global_physical_size);
  } else if (default_sizes) {
    p.send("physical_size_mode", "global");
  }
  // Size texts go out as typed, with any 'r' suffix, and are not resolved against a diagonal here.
  if (o.max_size) p.send("max_size", o.max_size);
  if (o.min_size) p.send("min_size", o.min_size);
  if (o.optimisation != -1) p.send("optimisation", demo_int_to_string(o.optimisation));
  if (o.tags) p.send("tags", o.tags);
  if (o.required_entities) p.send("required_entities", o.required_entities);
  if (o.remove_tiny_edges != -1) p.send("remove_tiny_edges", demo_int_to_string(o.remove_tiny_edges));
  if (o.tiny_edge_length) p.send("tiny_edge_length", o.tiny_edge_length);
  if (o.force_bad_surface_element_removal != -1)
    p.send("force_bad_surface_element_removal", demo_int_to_string(o.force_bad_surface_element_removal));
  if (o.bad_surface_element_aspect_ratio != -1.0)
    p.send("bad_surface_element_aspect_ratio", demo_double_to_string(o.bad_surface_element_aspect_ratio));
  if (o.element_order && !same(o.element_order, "linear")) p.send("element_order", o.element_order);
  if (o.rectify_jacobian != -1) p.send("rectify_jacobian", demo_int_to_string(o.rectify_jacobian));
  if (o.use_volume_proximity != -1)
    p.send("use_volume_proximity", demo_int_to_string(o.use_volume_proximity));
  if (o.volume_proximity_layers != -1)
    p.send("volume_proximity_layers", demo_int_to_string(o.volume_proximity_layers));
  if (o.periodic_tolerance) p.send("periodic_tolerance", o.periodic_tolerance);
  // Both -1 and 0 send nothing and skip the element checks.
  if (o.patch_independent > 0) {
    // Only linear triangles go through the decimation tool.
    if ((o.element_order && !same(o.element_order, "linear")) ||
        (o.element_generation && !same(o.element_generation, "triangle"))) {
      demo_say("ERROR : --patch_independent is for linear triangle meshes only\n");
      return -1;
    }
    p.send("patch_independent", demo_int_to_string(o.patch_independent));
  }
  // Placed after the named options, so an item here overrides them, and before the topology flags
  // below, which override it in turn.
  if (o.plexura_option) p.send_generic_lists(o, demo_option_row("plexura_option"), "surface mesher");
  p.send("manifold_geometry", yes_no(o.manifold_geometry));
  p.send("closed_geometry", yes_no(o.closed_geometry));
  p.send("discard_input_topology", yes_no(o.discard_input_topology));
  p.send("process_3d_topology", demo_int_to_string(o.process_3d_topology));
  // Sent again so that a generic list cannot override it.
  if (o.periodic_tolerance) p.send("periodic_tolerance", o.periodic_tolerance);
  if (o.periodic_split_sensibility) p.send("periodic_split_sensibility", o.periodic_split_sensibility);
  // These items follow the topology flags and can override them; for a mesh input only the two
  // closing calls come later.
  if (o.dravik_option) p.send_generic_lists(o, demo_option_row("dravik_option"), "CAD pre-processor");
  if (!mesh_input) return 0;
  // A mesh brings its own topology.
  if (int status = p.send_status("discard_input_topology", "no")) return status;
  // Reached only when the first call was accepted. Both calls replace the values sent above from
  // the options.
  return p.send_status("process_3d_topology", "no");
}

int demo_set_plexura_parameters(quorvane_plexura_session_t *session, int mesh_input) {
  return demo_send_parameters(g_demo_options, session_setter, session, mesh_input);
}
