#ifndef QV_DEMO_OPTIONS_H
#define QV_DEMO_OPTIONS_H

// qv-demo's command line and the record it fills.
//
// Texts are owned by the record once the option pass has copied them; the
// defaults are static texts. -1 in an integer field, -1.0 in a real field and
// a null text mean that the option was not given.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>

struct demo_options {
  int argc;
  char **argv;

  const char *input_name;
  const char *sizemap_name;
  const char *output_name;
  const char *periodicity_name;
  const char *kernel;
  const char *element_generation;
  int manifold_geometry;
  int closed_geometry;
  const char *topology_processing;
  const char *metric;
  const char *tags;
  const char *min_size;
  const char *max_size;
  const char *periodic_tolerance;
  const char *periodic_split_sensibility;
  int optimisation;
  const char *required_entities;
  int remove_tiny_edges;
  const char *tiny_edge_length;
  int force_bad_surface_element_removal;
  double bad_surface_element_aspect_ratio;
  int rectify_jacobian;
  int process_3d_topology;
  int use_volume_proximity;
  int volume_proximity_layers;
  int discard_input_topology;
  int verbose;
  int debug;
  double geometric_approximation;
  double geometric_approximation_angle;
  const char *chordal_error;
  const char *global_physical_size;
  int use_ardeo_mesh_format;
  int use_dcad;
  double gradation;
  double volume_gradation;
  int max_number_of_points_per_patch;
  int valid;
  int periodicity;
  double anisotropic_ratio;
  int respect_geometry;
  int dravik_option;
  int plexura_option;
  const char *element_order;
  int seed_used;
  int seed_given;
  int random_seed;
  int patch_independent;  // -1: not given
  std::clock_t clock_mark;
  double cad_import_time;
  double meshing_time;
  int import_wire;
  int import_3d_curve;
  int overwrite_existing_files;
  int correct_surface_intersections;
  int hide_banner;
  int mesh_format_version;

  // One bit per text field copied by the option pass (see demo_options.cpp).
  std::uint32_t owned_texts;
};

// The process-wide record: main fills it, the CAD road reads its import flags.
extern demo_options g_demo_options;

// Zero-fills the record and writes the defaults.
void demo_init_options(demo_options *options, int argc, char **argv);
// Releases the texts the option pass copied; the fields return to null.
void demo_free_options(demo_options *options);

// The full option pass: returns only when every argument was accepted.
// "--help" ends the process with status 0 after the help on standard
// output, every refusal with status 2 after its message on standard error.
void demo_parse_options(demo_options *options, int argc, char **argv);

// The usage text, the help of the option table and the exit statuses, on
// standard output.
void demo_print_usage();
// After a refusal, printed first: the one line that leads to the help.
void demo_print_refusal_hint();

// An error or a warning: on standard error, after what standard output
// holds so far, so that a log of both streams keeps their order.
__attribute__((format(printf, 1, 2))) inline void demo_say(const char *format, ...) {
  std::fflush(stdout);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

#endif
