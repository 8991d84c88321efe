// qv-lissora's option table and the action of each row: most rows are
// parameters of the optimiser passed unchanged; some are the program's own
// settings; the rest are aliases and the old command line's letter options.

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/numerics/number_io.h"
#include "programs/common/cli_options.h"
#include "programs/lissora/lsr_program.h"

namespace {

// Turns one option, given by its row name and value, into a parameter handed to the optimiser or a
// change in lsr_settings, and holds the table that the scanner and the help work from.
// lsr_apply_option looks first among the pass-through names and hands those over without checking
// the value; other names go to apply_own, which sets fields itself or expands aliases and old
// letter options into parameters through pass_all. A refusal travels back as false once it has
// been reported, whereas a printed help ends the process from inside. Settings change as options
// are applied, so a later option can override an earlier one and the traces depend on what was set
// before.
constexpr int R = cli_required_argument;
constexpr int N = cli_no_argument;

// Rows whose description starts with '[' are accepted by the scanner but
// not shown: the optimiser refuses every value of theirs. The help offers
// only the values the optimiser takes.
const cli_option kTable[] = {
    {"data_parameters", R, nullptr, 'D', "params", "the optimiser's test settings, as name=value;...",
     nullptr, "exe=N: the run fails with the status N; delay=S: the run waits S seconds before it computes."},
    {"help", N, nullptr, 'h', nullptr, "gives this help.", nullptr, nullptr},
    {"version", N, nullptr, 0, nullptr, "prints the version and stops.", nullptr, nullptr},
    {"debug", R, nullptr, 0, "yes|no", "prints the program's debug traces.", "Default is no", nullptr},
    {"dump", R, nullptr, 0, "yes|no",
     "writes the input and the result as lissora-dump-input.mesh and lissora-dump-result.mesh.",
     "Default is no", nullptr},
    {"verbose", R, nullptr, 'v', "verb", "sets the verbosity level.", "Default is 3",
     "  0 :\terrors and the final line only\n 10 :\tvery detailed"},
    {"in", R, nullptr, 'i', "filein", "sets the input file.", "(MANDATORY OPTION)", nullptr},
    {"out", R, nullptr, 'o', "fileout", "sets the output file.", "Default is derived from input filename", nullptr},
    {"overwrite_existing_files", R, nullptr, 0, "yes|no", "existing output files may be replaced.",
     "Default is no: an existing output stops the run", nullptr},
    {"read_sizemap", R, nullptr, 0, "sizefile", "sets the sizemap input file.", "Default is not to read a sizemap",
     nullptr},
    {"write_sizemap", R, nullptr, 0, "sizefile", "sets the sizemap output file.", "Default is not to write a sizemap",
     nullptr},
    {"overwrite_existing_files_no_arg", N, nullptr, 'W', nullptr, "the same as overwrite_existing_files yes.",
     nullptr, nullptr},
    {"use_deprecated_errors", R, nullptr, 0, "yes|no", "sets error codes for messages:", "Default is no",
     "   no :\tuse the current error codes\n  yes :\tuse the deprecated error codes used prior to 1.1 release"},
    {"backward_compatibility", R, nullptr, 0, "yes|no", "switch back to the old parsing mechanism.",
     "Default is new style", nullptr},
    {"max_memory", R, nullptr, 0, "maxmem", "sets the maximum memory usage allowed in megabytes.",
     "Default is for 50000 vertices", nullptr},
    {"min_size", R, nullptr, 0, "hmin", "sets the minimal size allowed in the size map.", "Default is 0.005r",
     "Actual sizes may be smaller if input sizes were smaller and some constraint, usually geometrical, prevented "
     "coarsening."},
    {"max_size", R, nullptr, 0, "hmax", "sets the maximal size allowed in the size map.", "Default is unset",
     "Actual sizes may be bigger if input sizes were bigger and some constraint, usually required edges, prevented "
     "refinement."},
    {"gradation", R, nullptr, 0, "grad", "sets the surface gradation.", "Default is 1.3", nullptr},
    {"metric", R, nullptr, 0, "isomode", "sets the metric type.", "Default is isotropic",
     "Values may be:\tiso, isotropic, aniso or anisotropic."},
    {"metric_iso", N, nullptr, 'I', nullptr, "the same as --metric iso.", nullptr, nullptr},
    {"metric_aniso", N, nullptr, 'A', nullptr, "the same as --metric aniso.", nullptr, nullptr},
    {"use_surface_proximity", R, nullptr, 0, "no", "the proximity between surface structures.",
     "Only no: surface proximity is not available", nullptr},
    // Refused whatever the value: accepted by the scanner, never offered.
    {"surface_proximity_layers", R, nullptr, 0, "prox2Dlayers",
     "[refused] surface proximity is not available", nullptr, nullptr},
    {"surface_proximity_gradation", R, nullptr, 0, "prox2Dgradation",
     "[refused] surface proximity is not available", nullptr, nullptr},
    {"use_volume_proximity", R, nullptr, 0, "yes|no", "activates the proximity between volume borders.",
     "Default is not active", nullptr},
    {"volume_proximity_layers", R, nullptr, 0, "prox3Dlayers",
     "sets the desired number of mesh layers between volume borders.", "Default is not active", nullptr},
    {"volume_proximity_gradation", R, nullptr, 0, "prox3Dgradation",
     "[refused] the proximity layers grow with the surface gradation only", nullptr, nullptr},
    {"geometric_size_mode", R, nullptr, 0, "none|global|local",
     "how the geometry's sizes (angle and chordal error) refine the map: none, one size, or each vertex's "
     "own.",
     "Default is global", nullptr},
    {"chordal_error", R, nullptr, 0, "tol", "sets the admissible chordal error.", "Default is 0.001r", nullptr},
    {"geometric_approximation_angle", R, nullptr, 0, "geomapp", "sets the admissible angular error in degrees.",
     "Default is 15", nullptr},
    {"physical_size_mode", R, nullptr, 0, "none|global|local",
     "how the size map is followed: not at all, its mean size everywhere, or at each vertex.",
     "Default is local", nullptr},
    {"ridge_on_reference_lines", R, nullptr, 0, "no", "geometry ridges are only a subset of reference edges.",
     "Only no: ridges come from the angles between faces only", nullptr},
    {"size_wo_geom", R, nullptr, 0, "yes|no", "yes: the size map alone decides, the geometry adds no sizes.",
     "Default is no", nullptr},
    {"uniform_flat_subdivision", R, nullptr, 'U', "no", "the uniform subdivision algorithm.",
     "Only no: uniform subdivision is not available", nullptr},
    {"uniform_subdivide_level", R, nullptr, 0, "div", "[refused] uniform subdivision is not available",
     nullptr, nullptr},
    {"save_connex_component", R, nullptr, 'c', "no", "keeps one connected component.",
     "Only no: the surface is kept whole", nullptr},
    {"ridge_angle", R, nullptr, 0, "ridge",
     "defines a ridge edge when facets sharing edge form an angle above this value in degrees.", "Default is 45",
     nullptr},
    {"tags", R, nullptr, 0, "respect|clear|ignore", "sets the tag processing.", "Default is respect",
     "  respect :\tfollow tags;\n    clear :\tremove all tags\n   ignore :\tleaves them as they are but "
     "ignores them (NOT IMPLEMENTED)."},
    {"remove_bad_input_surface_elements", R, nullptr, 0, "yes|no",
     "activates the very poor quality elements cleaning procedure.", "Default is no", nullptr},
    {"bad_input_surface_element_aspect_ratio", R, nullptr, 0, "Qlevel",
     "sets the aspect ratio level above which elements go through the cleaning procedure.", "Default is 200",
     "Aspect ratio values are from 1 (best) to infinity (worse)."},
    {"sizemap_is_nodal", R, nullptr, 0, "no",
     "the size map is purely nodal (gradation along existing edges).",
     "Only no: sizes are interpolated over the faces", nullptr},
    {"optimisation", R, nullptr, 0, "yes|no", "sets the optimisation processing.", "Default is yes",
     "   yes :\tperforms edge flipping and node displacement after coarsening and refining mesh.\n"
     "    no :\tdisables edge flipping and node displacement."},
    {"split_overconstrained_elements", R, nullptr, 0, "yes|no",
     "splits elements having all their vertices on the surface boundaries.", "Default is no", nullptr},
    {"split_overconstrained_elements_no_arg", R, nullptr, 'F', "EM",
     "-FEM: over-constrained elements split (split_overconstrained_elements yes).", nullptr, nullptr},
    {"optimisation_hidden", N, nullptr, 0, nullptr, "no effect: kept for older command lines.", nullptr,
     nullptr},
    {"swap_surface_edges", R, nullptr, 0, "yes", "edge swaps.",
     "Only yes: edge swaps are part of every remesh", nullptr},
    {"element_order", R, nullptr, 0, "linear", "the output element order.",
     "Only linear: the result is linear", nullptr},
    {"element_generation", R, nullptr, 0, "triangle", "the kind of the output elements.",
     "Only triangle: the result is made of triangles", nullptr},
    {"full_quad", N, nullptr, 'q', nullptr, "[refused] the result is made of triangles", nullptr, nullptr},
    {"operation", R, nullptr, 'O', "1", "-O 1, the old operation code: enrichment, no Hausdorff-like map.",
     "Only 1: the other codes ask for what is not available", nullptr},
    {"enrich", R, nullptr, 0, "yes", "enrichment.", "Only yes: every remesh enriches", nullptr},
    {"Hausdorff_like", R, nullptr, 0, "no", "a Hausdorff-like size map.",
     "Only no: sizes come from the size map and the geometry only", nullptr},
    {"sand_paper", R, nullptr, 0, "no", "sand papering (no-shrinkage vertex smoothing).",
     "Only no: sand papering is not available", nullptr},
    {"create_nodes_on_flat_edge", R, nullptr, 0, "no", "new nodes on straight edges.",
     "Only no: new vertices lie on the rebuilt surface", nullptr},
    {"compute_ridges", R, nullptr, 0, "yes|no", "enables/disables ridge detection.", "Default is yes", nullptr},
    {"target_vertex_count", R, nullptr, 'p', "nbv", "specifies a number of desired vertices.",
     "Default is no target", nullptr},
    {"write_eigen_metric", R, nullptr, 0, "file.bb",
     "writes to the .bb file, for each result vertex, the result map as metrics.", nullptr, nullptr},
    {"write_proximity", R, nullptr, 0, "file.bb",
     "writes to the .bb file, for each result vertex, the gap along its normal to the first triangle off its "
     "ring.",
     nullptr, nullptr},
    {"write_Gaussian_curvatures", R, nullptr, 0, "file.bb",
     "writes to the .bb file, for each result vertex, the angle defect over a third of its ring's area.",
     nullptr, nullptr},
    {"write_face_coplanarity", R, nullptr, 0, "file.bb",
     "writes to the .bb file, for each result vertex, the largest angle in degrees between two triangles "
     "sharing an edge there.",
     nullptr, nullptr},
    {"write_vertex_degree", R, nullptr, 0, "file.bb",
     "writes to the .bb file, for each result vertex, its number of edges.", nullptr, nullptr},
    {"write_average_edge_length", R, nullptr, 0, "file.bb",
     "writes to the .bb file, for each result vertex, the mean length of its edges.", nullptr, nullptr},
    {"write_quality", R, nullptr, 0, "file.bb",
     "writes to the .bb file, for each result vertex, the worst aspect ratio of its triangles.", nullptr,
     nullptr},
    {"write_average_radius", R, nullptr, 0, "file.bb",
     "writes to the .bb file, for each result vertex, the mean radius of the circles through its edges "
     "tangent to the surface.",
     nullptr, nullptr},
    {"write_gradation_check", R, nullptr, 0, "file.bb",
     "writes to the .bb file, for each result vertex, the largest size ratio along its edges.", nullptr,
     nullptr},
    {"write_map_check", R, nullptr, 0, "file.bb",
     "writes to the .bb file, for each result vertex, the mean length of its edges in the map.", nullptr,
     nullptr},
    {"print_skewness", R, nullptr, 0, "yes|no", "reports the result triangles' skewness.", "Default is no",
     nullptr},
    {"m_prefix", R, nullptr, 'm', "maxmem",
     "-m N: a memory limit of N megabytes (max_memory); -msh2: the result as two files.", nullptr, nullptr},
    {"n_prefix", R, nullptr, 'n', "r|s|oREF|oFEM|o", "the old -n options.", nullptr,
     "-nr no ridges, -ns no optimisation, -noREF tags cleared, -noFEM no split, -no nothing written."},
    {"B_prefix", R, nullptr, 'B', "W|m|q|M|P|gc|fc|vd|el|r|tg|tm", "the old -B options: one saved output.",
     nullptr,
     "-BW legacy mode with overwriting; -Bm sizemap, -Bq quality, -BM eigen_metric, -BP proximity, -Bgc "
     "Gaussian_curvatures, -Bfc face_coplanarity, -Bvd vertex_degree, -Bel average_edge_length, -Br "
     "average_radius, "
     "-Btg gradation_check, -Btm map_check."},
    {"extended_mesh", R, nullptr, 0, "no", "the extended mesh output.",
     "Only no: the extended mesh is not available", nullptr},
    {"write_extended_mesh_no_arg", N, nullptr, 'e', nullptr, "[refused] the extended mesh is not available",
     nullptr, nullptr},
    {"formatted_output", N, nullptr, 'f', nullptr, "legacy text output (.mesh).", nullptr, nullptr},
    {"save_sizemap", N, nullptr, 'b', nullptr,
     "the sizemap output, to the input's name ending in _lissora.sol.", nullptr, nullptr},
    {"save_eigen_metric", N, nullptr, 0, nullptr,
     "the eigen_metric output, to the input's name ending in _lissora_eigen_metric.bb.", nullptr, nullptr},
    {"save_proximity", N, nullptr, 0, nullptr,
     "the proximity output, to the input's name ending in _lissora_proximity.bb.", nullptr, nullptr},
    {"save_Gaussian_curvatures", N, nullptr, 0, nullptr,
     "the Gaussian_curvatures output, to the input's name ending in _lissora_Gaussian_curvatures.bb.",
     nullptr, nullptr},
    {"save_face_coplanarity", N, nullptr, 0, nullptr,
     "the face_coplanarity output, to the input's name ending in _lissora_face_coplanarity.bb.", nullptr,
     nullptr},
    {"save_vertex_degree", N, nullptr, 0, nullptr,
     "the vertex_degree output, to the input's name ending in _lissora_vertex_degree.bb.", nullptr, nullptr},
    {"save_average_edge_length", N, nullptr, 0, nullptr,
     "the average_edge_length output, to the input's name ending in _lissora_average_edge_length.bb.",
     nullptr, nullptr},
    {"save_quality", N, nullptr, 0, nullptr,
     "the quality output, to the input's name ending in _lissora_quality.bb.", nullptr, nullptr},
    {"save_average_radius", N, nullptr, 0, nullptr,
     "the average_radius output, to the input's name ending in _lissora_average_radius.bb.", nullptr,
     nullptr},
    {"save_gradation_check", N, nullptr, 0, nullptr,
     "the gradation_check output, to the input's name ending in _lissora_gradation_check.bb.", nullptr,
     nullptr},
    {"save_map_check", N, nullptr, 0, nullptr,
     "the map_check output, to the input's name ending in _lissora_map_check.bb.", nullptr, nullptr},
    {"file_io_time", R, nullptr, 0, "seconds",
     "seconds of file input and output reported to the optimiser; the program adds its own.", nullptr,
     nullptr},
    {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr}};

// Rows passed to the optimiser unchanged; it judges their values.
const char *const kPassThrough[] = {
    "data_parameters", "dump", "use_deprecated_errors", "max_memory", "min_size", "max_size", "gradation", "metric",
    "use_surface_proximity", "surface_proximity_layers", "surface_proximity_gradation", "use_volume_proximity",
    "volume_proximity_layers", "volume_proximity_gradation", "geometric_size_mode", "chordal_error",
    "geometric_approximation_angle", "physical_size_mode", "ridge_on_reference_lines", "size_wo_geom",
    "uniform_flat_subdivision", "uniform_subdivide_level", "save_connex_component", "ridge_angle", "tags",
    "remove_bad_input_surface_elements", "bad_input_surface_element_aspect_ratio", "sizemap_is_nodal",
    "optimisation", "split_overconstrained_elements", "swap_surface_edges", "element_order", "element_generation",
    "enrich", "Hausdorff_like", "sand_paper", "create_nodes_on_flat_edge", "compute_ridges", "target_vertex_count",
    "print_skewness", "extended_mesh", "file_io_time"};

// A null pointer equals nothing, not even another null, so a missing value fails every comparison
// below and ends in the caller's refusal instead of reaching strcmp.
bool is(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

// The output index of a kind name, -1 for none.
int kind_index(const char *kind) {
  // The search starts at 1 because index 0 is the --out result, which has no write_ or save_ row.
  // Callers that use the result as an array index have to rule out -1 or pass a name known to be
  // in lsr_output_kinds.
  for (int k = 1; k < lsr_output_count; ++k)
    if (is(lsr_output_kinds[k].name, kind)) return k;
  return -1;
}

// ERROR is an errno value used for the wording only; the code is 4000 whatever it is. The result
// is that of lsr_report_error, false, so a caller can return it directly as its own status.
bool invalid_value(const char *name, const char *value, int error) {
  return lsr_report_error(4000, "%s invalid value '%s' (errno=%d: %s)\n", name, value ? value : "(empty)", error,
                          std::strerror(error));
}

// "yes", "1", "true" / "no", "0", "false".
bool read_boolean(const char *name, const char *value, bool &out) {
  // The spellings are matched exactly and in lower case: "YES" or "on" is refused, and so is a
  // null value. OUT is written only on success, so a refused value leaves the earlier setting as
  // it was.
  if (is(value, "yes") || is(value, "1") || is(value, "true")) {
    out = true;
    return true;
  }
  if (is(value, "no") || is(value, "0") || is(value, "false")) {
    out = false;
    return true;
  }
  return invalid_value(name, value, EINVAL);
}

// Joins the letter and its value again, so that the message shows the option as it was typed:
// letter "n" with value "x" is reported as 'nx'.
bool unknown_letter(const char *letter, const char *value) {
  return lsr_report_error(4000, "unknown option '%s%s'\n", letter, value ? value : "");
}

// Two borrowed strings, nothing owned. Parameter lists use it as parameter and value; kSaves in
// apply_b_prefix uses it as option letters and output kind.
struct Pair {
  const char *name, *value;
};

// Passes a list of parameters; the last status decides.
bool pass_all(const char *row, const char *given, std::initializer_list<Pair> list) {
  // An empty list counts as success. Every entry is passed, in list order, even after one was
  // refused. ROW and GIVEN stay those of the option the user typed, so a refusal names that option
  // and not the parameter it was expanded into.
  bool ok = true;
  for (const Pair &p : list) ok = lsr_pass_param(row, p.name, p.value, given);
  return ok;
}

// Translates an old operation code into one or two parameters. The codes that the help does not
// offer are still translated, so that the optimiser is the one to judge them; only a code absent
// from the table is refused here.
bool apply_operation(const char *value) {
  // Some operations have two codes, a letter and a digit, with the same parameters: U and 4, S and
  // 9, G and 3. A change to one row of such a pair belongs in the other too. Codes are compared as
  // text, so "01" does not match "1".
  static const struct {
    const char *value;
    Pair first, second;
  } kOperations[] = {
      {"-2", {"enrich", "no"}, {"Hausdorff_like", "yes"}},
      {"-1", {"enrich", "no"}, {"Hausdorff_like", "no"}},
      {"0", {"optimisation", "only"}, {nullptr, nullptr}},
      {"1", {"enrich", "yes"}, {"Hausdorff_like", "no"}},
      {"2", {"enrich", "yes"}, {"Hausdorff_like", "yes"}},
      {"U", {"uniform_flat_subdivision", "yes"}, {"uniform_subdivide_level", "2"}},
      {"4", {"uniform_flat_subdivision", "yes"}, {"uniform_subdivide_level", "2"}},
      {"S", {"sand_paper", "yes"}, {nullptr, nullptr}},
      {"9", {"sand_paper", "yes"}, {nullptr, nullptr}},
      {"G", {"enrich", "yes"}, {"optimisation", "geometry"}},
      {"3", {"enrich", "yes"}, {"optimisation", "geometry"}},
      {"5", {"enrich", "no"}, {"optimisation", "check_only"}},
  };
  for (const auto &op : kOperations) {
    if (!is(op.value, value)) continue;
    // A null name in the second pair marks a code with a single parameter. Code "0" passes
    // optimisation=only and stops there; without this test a null name would go to lsr_pass_param.
    if (!op.second.name) return pass_all("operation", value, {op.first});
    return pass_all("operation", value, {op.first, op.second});
  }
  return lsr_report_error(4000, "unknown option value '%s %s'\n", "operation", value ? value : "");
}

// The value is what follows the letter: -noREF arrives as "oREF" and becomes tags=clear. Values
// are compared whole, so the order of the tests does not matter and "o" does not catch "oREF" or
// "oFEM".
bool apply_n_prefix(const char *value) {
  if (is(value, "r")) return pass_all("n_prefix", value, {{"compute_ridges", "no"}});
  if (is(value, "m")) return pass_all("n_prefix", value, {{"create_nodes_on_flat_edge", "yes"}});
  if (is(value, "s")) return pass_all("n_prefix", value, {{"optimisation", "no"}});
  if (is(value, "oREF")) return pass_all("n_prefix", value, {{"tags", "clear"}});
  if (is(value, "oFEM")) return pass_all("n_prefix", value, {{"split_overconstrained_elements", "no"}});
  if (is(value, "o")) {
    // Concerns the program's own writing only: no parameter is passed, so the optimiser is not
    // told that the result will not be written.
    lsr_settings.write_output = false;
    return true;
  }
  return unknown_letter("n", value);
}

// Handles two sorts of value: W switches the conventions of the whole run, the others choose one
// output whose name is to be derived. Case matters: "m" is the sizemap and "M" is eigen_metric.
bool apply_b_prefix(const char *value) {
  lsr_run_settings &s = lsr_settings;
  if (is(value, "W")) {
    // Both flags are set before the parameter is passed, so they hold even if the optimiser
    // refuses it. The save flags are left alone: -Bq followed by -BW still saves the quality.
    s.overwrite = true;
    s.legacy = true;
    return pass_all("B_prefix", value, {{"remove_bad_input_surface_elements", "yes"}});
  }
  static const Pair kSaves[] = {{"m", "sizemap"},
                                {"q", "quality"},
                                {"M", "eigen_metric"},
                                {"P", "proximity"},
                                {"gc", "Gaussian_curvatures"},
                                {"fc", "face_coplanarity"},
                                {"vd", "vertex_degree"},
                                {"el", "average_edge_length"},
                                {"r", "average_radius"},
                                {"tg", "gradation_check"},
                                {"tm", "map_check"}};
  for (const Pair &p : kSaves) {
    if (!is(p.name, value)) continue;
    // One -B output replaces the others: -Bq then -BM leaves only eigen_metric selected. This also
    // drops flags set by earlier save_ rows, while a save_ row applied afterwards adds to the
    // choice. Names given through write_ rows are in s.output and are not touched.
    for (bool &flag : s.save) flag = false;
    // The index is used unchecked, so every kind in kSaves must be spelled exactly as in
    // lsr_output_kinds, at index 1 or above. An unmatched name would give -1 and write in front of
    // the array.
    s.save[kind_index(p.value)] = true;
    return true;
  }
  return unknown_letter("B", value);
}

// Read whole in decimal (number_io.h); a level beyond an int says ERANGE,
// any other fault EINVAL.
bool apply_verbose(const char *value) {
  lsr_run_settings &s = lsr_settings;
  std::int64_t level = 0;
  // The lower bound is INT_MIN + 1 because the sign is removed below: the opposite of INT_MIN does
  // not fit in an int. The value is read into 64 bits, so the range is tested before anything is
  // narrowed.
  const qv::value_fault fault = qv::read_integer_value(value, INT_MIN + 1, INT_MAX, level);
  if (fault != qv::value_fault::none)
    return invalid_value("verbose", value, fault == qv::value_fault::out_of_range ? ERANGE : EINVAL);
  // A negative level asks for debugging as well: -10 gives debug on and verbosity 10. A level of
  // zero or more leaves debug as it was, so "--debug yes" followed by "--verbose 5" keeps the
  // traces.
  if (level < 0) s.debug = true;
  s.verbosity = static_cast<int>(level < 0 ? -level : level);
  // The optimiser receives the text as typed, sign included, not the verbosity kept here.
  return lsr_pass_param("verbose", "verbose", value, value);
}

// The rows the program acts on itself.
bool apply_own(const char *name, const char *value) {
  // Names are compared whole, so the order of the branches matters only around the write_ and
  // save_ prefix tests. False tells the caller to go to the end of the run, which after version is
  // a normal end and not a fault.
  lsr_run_settings &s = lsr_settings;
  if (is(name, "debug")) {
    bool on = false;
    // The value is read into a local first, so a refused one changes neither the program's debug
    // flag nor the optimiser's.
    if (!read_boolean(name, value, on)) return false;
    s.debug = on;
    return lsr_pass_param(name, name, value, value);
  }
  if (is(name, "verbose")) return apply_verbose(value);
  if (is(name, "in")) {
    // The input name is needed on both sides: the program keeps its own copy and the optimiser
    // gets it as a parameter. The output name below is kept by the program alone. Giving a name
    // again replaces and frees the former copy.
    lsr_set_name(s.input, value);
    return lsr_pass_param(name, "in", value, value);
  }
  if (is(name, "out")) {
    lsr_set_name(s.output[0], value);
    return true;
  }
  // The flag itself is the target of read_boolean, so an explicit "no" withdraws an overwrite
  // granted by an earlier option such as -W or -BW.
  if (is(name, "overwrite_existing_files")) return read_boolean(name, value, s.overwrite);
  if (is(name, "overwrite_existing_files_no_arg")) {
    s.overwrite = true;
    return true;
  }
  if (is(name, "read_sizemap")) {
    lsr_set_name(s.sizemap_input, value);
    return true;
  }
  if (is(name, "write_sizemap")) {
    // Index 1 is the size map's fixed place among the outputs, and index 0 that of the result.
    lsr_set_name(s.output[1], value);
    return true;
  }
  if (is(name, "backward_compatibility")) {
    if (!lsr_pass_param(name, "remove_bad_input_surface_elements", "yes", value)) return false;
    s.overwrite = true;
    return read_boolean(name, value, s.legacy);
  }
  // The text after the six characters of "write_" is looked up as an output kind, so a new kind
  // with its table row needs no branch here. The bound is 2 because write_sizemap, index 1, was
  // dealt with above. A remainder that is no kind gives -1 and goes on to the later tests, as
  // write_extended_mesh_no_arg requires.
  if (std::strncmp(name, "write_", 6) == 0 && kind_index(name + 6) >= 2) {
    lsr_set_name(s.output[kind_index(name + 6)], value);
    return true;
  }
  // The bound is 1 here, since save_sizemap has no branch of its own. Only a flag is set: the name
  // comes from the input's name, which may not have been given yet when this option is applied.
  // save_connex_component shares the prefix but is a pass-through row and does not arrive here.
  if (std::strncmp(name, "save_", 5) == 0 && kind_index(name + 5) >= 1) {
    s.save[kind_index(name + 5)] = true;
    return true;
  }
  if (is(name, "formatted_output")) {
    // Only a wish at this point: it selects ".mesh" rather than ".meshb" under the legacy
    // conventions, which another option may switch on later.
    s.formatted = true;
    return true;
  }
  if (is(name, "optimisation_hidden")) return true;
  // The aliases from here on pass a fixed value under the target's name, including values the
  // optimiser refuses, so that the refusal comes from it and names the alias that was typed.
  if (is(name, "metric_iso")) return pass_all(name, value, {{"metric", "iso"}});
  if (is(name, "metric_aniso")) return pass_all(name, value, {{"metric", "aniso"}});
  if (is(name, "full_quad")) return pass_all(name, value, {{"element_generation", "full_quad"}});
  if (is(name, "write_extended_mesh_no_arg")) return pass_all(name, value, {{"extended_mesh", "yes"}});
  if (is(name, "split_overconstrained_elements_no_arg")) {
    // -FEM is read as the letter F with the value "EM". Any other ending is reported as an unknown
    // option, for example 'FX', and not as a bad value.
    if (!is(value, "EM")) return unknown_letter("F", value);
    return pass_all(name, value, {{"split_overconstrained_elements", "yes"}});
  }
  if (is(name, "m_prefix")) {
    // -msh2 is scanned as the letter m with the value "sh2", so it has to be recognised before the
    // value is taken as a memory limit. Anything else, such as "512", goes on as max_memory and is
    // judged by the optimiser.
    if (is(value, "sh2")) {
      s.two_files = true;
      return true;
    }
    return pass_all(name, value, {{"max_memory", value}});
  }
  if (is(name, "operation")) return apply_operation(value);
  if (is(name, "n_prefix")) return apply_n_prefix(value);
  if (is(name, "B_prefix")) return apply_b_prefix(value);
  if (is(name, "version")) {
    std::printf("QV-Lissora 1.0-0\n");
    return false;  // the end of the run, no exit code recorded
  }
  if (is(name, "help")) {
    // Without a session the help is not printed at all: the failure has been reported and the run
    // ends as for any refused option.
    if (!lsr_ensure_session()) return false;
    // A closed pipe fails the write, said as a writing fault, rather than
    // ending the run by its signal.
    ::signal(SIGPIPE, SIG_IGN);
    lsr_print_help(lsr_settings.program);
    // A help that did not reach standard output is a writing fault.
    if (!cli_help_written("qv-lissora")) {
      // The code is recorded before the handler is called, because the handler does not return. 10
      // is the code that the help itself lists for an output that cannot be written.
      lsr_state.exit_code = 10;
      lsr_exit_handler(-1);
    }
    std::exit(0);  // the exit handler releases the objects
  }
  // Reached by a table row that has neither an entry in kPassThrough nor a branch above. Adding a
  // row to kTable therefore takes one of the two, or the scanner accepts the option and it is
  // refused here.
  return lsr_report_error(4000, "unknown option '%s'\n", name);
}

}  // namespace

// The rows end with one whose name is null; code that walks the table can stop there or use
// lsr_option_count.
const cli_option *lsr_option_table() { return kTable; }

// The old letter options each take several values (-nr -nm, -Bq -BM) and
// -D a list: they may be given as often as wanted.
bool lsr_option_repeatable(int row) {
  // ROW is an index into kTable and is not checked: it must lie between 0 and lsr_option_count().
  // The closing row has a null name and so answers false.
  const char *name = kTable[row].name;
  return is(name, "n_prefix") || is(name, "B_prefix") || is(name, "m_prefix") || is(name, "data_parameters");
}

// The closing null row is not counted, so valid rows run from 0 to the result minus one.
int lsr_option_count() { return static_cast<int>(sizeof kTable / sizeof kTable[0]) - 1; }

// Applies one option by its long row name, which must not be null. Pass-through rows return
// straight away and produce none of the traces below; a name listed in kPassThrough would hide a
// branch of the same name in apply_own.
bool lsr_apply_option(const char *name, const char *value) {
  for (const char *row : kPassThrough)
    if (is(row, name)) return lsr_pass_param(name, name, value, value);
  lsr_run_settings &s = lsr_settings;
  // This trace needs debug and a verbosity above 5 from options applied earlier: the default of 3
  // keeps it silent. With "--verbose -10" first, the options after it are announced, but not that
  // one itself.
  if (s.debug && s.verbosity > 5) {
    std::printf("[debug exe] asking for parameter '%s' to be set", name);
    if (value)
      std::printf(" to '%s'\n", value);
    else
      std::printf("\n");
  }
  if (!apply_own(name, value)) return false;
  // S refers to the live settings, so debug is tested as the option has just left it: "--debug
  // yes" already traces itself, and "--debug no" does not.
  if (s.debug) std::printf("[debug exe] %s := %s\n", name, value ? value : "(set)");
  return true;
}

void lsr_print_help(const char *program) {
  // PROGRAM may be null. Otherwise it is the path as invoked, and only its last part appears in
  // the usage.
  if (!program) program = "qv-lissora";
  // COLUMNS as a decimal, clamped to [80, 1000]; the text stops one short.
  int width = 79;
  // COLUMNS=120 gives a width of 119 and COLUMNS=5000 gives 999. An unset or empty variable, a
  // number of 79 or less, or text after the digits as in "120x" leaves 79.
  if (const char *columns = std::getenv("COLUMNS")) {
    char *end = nullptr;
    // strtol signals an overflow through errno only and does not clear it on success. Without this
    // reset an old error would discard a good COLUMNS; with it, a number too large for a long is
    // ignored and not clamped to 1000.
    errno = 0;
    const long value = std::strtol(columns, &end, 10);
    if (end != columns && *end == '\0' && errno == 0 && value > 79)
      width = static_cast<int>(value > 1000 ? 1000 : value) - 1;
  }
  std::printf("\n\n%s USAGE\n", "QV-Lissora");
  // The name without its folders: the usage fits whatever the path.
  cli_print_usage(kTable, stdout, width, 0, cli_program_name(program, "qv-lissora"));
  std::printf("\n\n");
  cli_print_help(kTable, stdout, width, 1);
  // These texts have to follow the codes recorded elsewhere: an error code divided by 100 gives
  // the exit code, so 4000 ends as 40 and 2370 as 23, while error 1 ends as 10. The row of nulls
  // closes the list for cli_print_exit_statuses, which is given no count.
  static const cli_exit_status statuses[] = {
      {"0", "written (or --help)"},
      {"2", "a bad command line: an unknown option, a missing value, no --in"},
      {"10", "an output that exists (-W replaces it), repeats another name or has a wrong suffix, an output "
             "that cannot be written; in legacy mode an input not found"},
      {"23", "an unusable size map"},
      {"40", "an option's value refused"},
      {"70", "an input mesh that cannot be read, an object not created"},
      {"other", "a failed run: the optimiser's status divided by 100"},
      {"90", "interrupted by SIGHUP, SIGINT or SIGTERM"},
      {"74", "ended by another signal"},
      {nullptr, nullptr}};
  cli_print_exit_statuses(stdout, statuses, width);
}
