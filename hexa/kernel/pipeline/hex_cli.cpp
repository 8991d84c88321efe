/*
 * Turns command-line arguments into the settings of a kernel. The arguments are walked twice: a
 * dry pass only checks that the values read, then defaults are stored and a second pass applies
 * the options over them, so a bad value leaves the settings as they were. A last step corrects
 * ranges and derives what depends on several options, such as file names and cosines. A table
 * tells the walk how many values belong to an option, while a separate chain of name comparisons
 * interprets them, so the two must agree.
 */
#include "hexa/kernel/pipeline/hex_cli.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "common/session/param_table.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double cosine_of(double degrees) { return std::cos(kPi * degrees / 180.0); }

// Cuts longer text to kHexNameSize - 1 characters and ends it with a null; slot must have room for
// kHexNameSize. The "%s" keeps percent signs in a name from being read as formats.
void set_name(char *slot, const char *text) { std::snprintf(slot, kHexNameSize, "%s", text); }

// Leaves out untouched on failure. The value is parsed as a long long and then held to the 32-bit
// range: 2147483647 is accepted, 2147483648 is refused rather than wrapped.
bool read_int(const char *text, int &out) {
  long long v = 0;
  if (!qv::parse_param_integer(text, v) || v < -2147483647LL - 1 || v > 2147483647LL) return false;
  out = static_cast<int>(v);
  return true;
}

bool read_real(const char *text, double &out) { return qv::parse_param_real(text, out); }

// Comma-separated integers (a leading 'i' allowed where `imprint` is given).
bool read_list(const char *text, int *out, bool *imprint, int room, int &n) {
  // With imprint given, "i12,7" yields 12 and 7 with the marks true and false. Empty text is a
  // valid list of no items and a trailing comma is accepted, but an empty item as in "1,,2" fails.
  n = 0;
  const char *p = text;
  while (*p) {
    const char *end = std::strchr(p, ',');
    const std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    char item[32];
    if (length == 0 || length >= sizeof item) return false;
    std::memcpy(item, p, length);
    item[length] = '\0';
    const bool marked = imprint && item[0] == 'i';
    int value = 0;
    if (!read_int(marked ? item + 1 : item, value)) return false;
    // Items past room are dropped without an error, though they still have to read as integers.
    if (n < room) {
      out[n] = value;
      if (imprint) imprint[n] = marked;
      ++n;
    }
    if (!end) break;
    p = end + 1;
  }
  return true;
}

struct option_row {
  const char *name;
  int values;
};

constexpr option_row kOptions[] = {
    {"-in", 1},     {"-out", 1},     {"-sol", 1},       {"-f64", 0},       {"-v", 1},        {"-progress", 0},
    {"-e", 0},      {"-minl", 1},    {"-maxl", 1},      {"-sizemapl", 1},  {"-sharpl", 1},   {"-irl", 1},
    {"-refl", 2},   {"-mins", 1},    {"-maxs", 1},      {"-scale", 1},     {"-m", 1},        {"-ra", 1},
    {"-nr", 0},     {"-sd", 1},      {"-nproc", 1},     {"-curve", 1},     {"-xcut", 4},     {"-ycut", 4},
    {"-zcut", 4},   {"-layers", 5},  {"-inprint", 1},   {"-variation", 1}, {"-cube", 0},     {"-inv", 0},
    {"-unwarp", 0}, {"-jacobian", 0}, {"-nosharp", 0},  {"-norefs", 0},    {"-norefridges", 0}, {"-patches", 0},
    {"-lost", 0},   {"-mapping", 0}, {"-hole", 0},      {"-tri", 0},       {"-gpu", 1},
};

const option_row *find_option(const char *argument) {
  for (const option_row &row : kOptions)
    if (std::strcmp(row.name, argument) == 0) return &row;
  return nullptr;
}

int clamp_int(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// Applies one option with its values; false when a value does not read.
// With `apply` false only reads.
bool take(hex_kernel *k, const char *name, const char *const *values, bool apply) {
  int n = 0;
  double x = 0;
  const auto is = [name](const char *option) { return std::strcmp(name, option) == 0; };
  if (is("-in") || is("-out") || is("-sol")) {
    if (apply) set_name(k->names[is("-in") ? kHexInputName : is("-out") ? kHexOutputName : kHexSizemapName], values[0]);
    return true;
  }
  if (is("-v") || is("-minl") || is("-maxl") || is("-sizemapl") || is("-sharpl") || is("-irl") || is("-sd") ||
      is("-nproc") || is("-gpu")) {
    // Values are read before apply is tested, here and in the branches below, so the dry pass
    // meets the same failures as the real one.
    if (!read_int(values[0], n)) return false;
    if (!apply) return true;
    // -v and -sd are stored as given and corrected later in hex_cli_finish; -nproc is clamped at
    // once, so 0 gives 1 thread.
    if (is("-v")) k->verbose = n;
    else if (is("-minl")) k->min_level = n;
    else if (is("-maxl")) k->max_level = n;
    else if (is("-sizemapl")) k->sizemap_level = n;
    else if (is("-sharpl")) k->sharp_level = n;
    else if (is("-irl")) k->imprint_ridge_level = n;
    else if (is("-sd")) k->subdomains_mode = n;
    else if (is("-nproc")) k->thread_count = clamp_int(n, 1, kHexMaxThreads);
    else k->gpu = n;
    return true;
  }
  if (is("-mins") || is("-maxs") || is("-scale") || is("-ra") || is("-curve") || is("-variation")) {
    if (!read_real(values[0], x)) return false;
    if (!apply) return true;
    if (is("-mins")) k->min_size = x;
    else if (is("-maxs")) k->max_size = x;
    else if (is("-scale")) k->scale_factor = x;
    else if (is("-ra")) k->ridge_angle = x;
    else if (is("-curve")) k->geometric_size_mode = 1, k->geometric_approximation_angle = x;
    else k->size_variation = x < 0.1 ? 0.1 : x > 10 ? 10 : x;
    return true;
  }
  if (is("-m")) {
    if (!read_int(values[0], n) || n < 0) return false;
    // Megabytes to bytes: 512 gives 536870912. Widening before the shift keeps 2048 and above from
    // overflowing an int.
    if (apply) k->max_memory = static_cast<std::uint64_t>(n) << 20;
    return true;
  }
  if (is("-xcut") || is("-ycut") || is("-zcut")) {
    double cut[4];
    for (int j = 0; j < 4; ++j)
      if (!read_real(values[j], cut[j])) return false;
    if (!apply) return true;
    // The second letter gives the axis: 'x' is 0, 'y' is 1, 'z' is 2.
    const int axis = name[1] - 'x';
    for (int j = 0; j < 4; ++j) k->anisotropic_cuts[axis][j] = cut[j];
    k->anisotropic_factor[axis] = 1.0;
    k->anisotropic_layers = 1;
    return true;
  }
  if (is("-refl")) {
    static thread_local int refs[kHexMaxLocalRefinements];
    int level = 0;
    if (!read_list(values[0], refs, nullptr, kHexMaxLocalRefinements, n) || !read_int(values[1], level)) return false;
    if (!apply) return true;
    // Each reference gets its own row with the shared level: "3,7" with level 6 adds (3, 6) and
    // (7, 6). Rows that do not fit in the table are dropped.
    for (int j = 0; j < n && k->local_refinement_count < kHexMaxLocalRefinements; ++j) {
      k->local_refinements[k->local_refinement_count][0] = refs[j];
      k->local_refinements[k->local_refinement_count][1] = level;
      ++k->local_refinement_count;
    }
    // The range is widened even when no row was added. With the default minimum of 4, level 6
    // leaves it at 4 and level 2 lowers it to 2.
    if (level < k->local_refinement_min_level) k->local_refinement_min_level = level;
    if (level > k->local_refinement_max_level) k->local_refinement_max_level = level;
    return true;
  }
  if (is("-inprint")) {
    static thread_local int refs[kHexMaxImprintedSurfaces];
    if (!read_list(values[0], refs, nullptr, kHexMaxImprintedSurfaces, n)) return false;
    if (!apply) return true;
    for (int j = 0; j < n && k->imprinted_surface_count < kHexMaxImprintedSurfaces; ++j)
      k->imprinted_surfaces[k->imprinted_surface_count++] = refs[j];
    return true;
  }
  if (is("-layers")) {
    static thread_local int refs[kHexMaxLayerSurfaces];
    static thread_local bool imprint[kHexMaxLayerSurfaces];
    int layers = 0;
    double height = 0, progression = 0;
    if (!read_list(values[0], refs, imprint, kHexMaxLayerSurfaces, n) || !read_int(values[2], layers) ||
        !read_real(values[3], height) || !read_real(values[4], progression))
      return false;
    // A group that does not fit in the table is skipped together with its surfaces, and still
    // counts as success.
    if (!apply || k->layer_group_count >= kHexMaxLayerGroups) return true;
    hex_layer_group &g = k->layer_groups[k->layer_group_count++];
    g = hex_layer_group{};
    g.direction = std::strcmp(values[1], "out") == 0 ? 1 : std::strcmp(values[1], "in") == 0 ? -1 : 0;
    g.physical_count = layers;
    g.first_height = height;
    g.progression = progression;
    g.last_height = height;
    g.min_boundary_size = 1.7976931348623157e308;
    for (int j = 0; j < n && k->boundary_layer_surface_count < kHexMaxLayerSurfaces; ++j) {
      // Each surface entry keeps a pointer to its group, so the entries of layer_groups must stay
      // where they are from now on.
      k->boundary_layer_surfaces[k->boundary_layer_surface_count++] = {refs[j], 1, &g};
      // An item marked with i, as in "i12", also joins the list that -inprint fills, under that
      // list's own limit.
      if (imprint[j] && k->imprinted_surface_count < kHexMaxImprintedSurfaces)
        k->imprinted_surfaces[k->imprinted_surface_count++] = refs[j];
    }
    return true;
  }
  if (!apply) return true;
  if (is("-f64")) k->write_64bit_reals = 1;
  else if (is("-progress")) k->progress_display = 1;
  else if (is("-e")) k->error_mode = 2;
  else if (is("-nr")) k->compute_ridges = 0, k->ridge_angle = 180.0;
  else if (is("-cube")) k->cube_mapping = 1;
  else if (is("-inv")) k->allow_invalid_elements = 1;
  else if (is("-unwarp")) k->flatten_hexa_sides = 1;
  else if (is("-jacobian")) k->display_scaled_jacobian_statistics = 1;
  else if (is("-nosharp")) k->recover_sharp_angles = 0;
  else if (is("-norefs")) k->tags = 0;
  else if (is("-norefridges")) k->reference_ridges = 0;
  else if (is("-patches")) k->patch_output = 1;
  else if (is("-lost")) k->check_coarse_hexahedra = 1;
  else if (is("-mapping")) k->mapping = 1;
  else if (is("-hole")) k->fill_holes = 1;
  else if (is("-tri")) k->triangle_only = 1;
  return true;
}

// Walks the arguments; false at the first option that lacks a value or
// whose value does not read.
bool walk(hex_kernel *k, int count, const char *const *arguments, bool apply) {
  // Starts at 1 because entry 0 is the program name by convention. Unknown arguments, null ones
  // included, are passed over.
  for (int i = 1; i < count; ++i) {
    const char *argument = arguments[i] ? arguments[i] : "";
    const option_row *row = find_option(argument);
    if (!row) continue;
    // The last value must lie inside the array: with count 3, -in at index 2 would need index 3,
    // so the walk fails.
    if (i + row->values >= count) return false;
    for (int j = 1; j <= row->values; ++j)
      if (!arguments[i + j]) return false;
    if (!take(k, row->name, arguments + i + 1, apply)) return false;
    // Values are jumped over, so "-in -v" takes -v as the file name and not as an option.
    i += row->values;
  }
  return true;
}

const char *const kHelp[] = {
    " Usage       : oxtalin -in surfname",
    "",
    " I/O options :",
    "   -in surfname      : input surface mesh",
    "   -out volname      : output volume mesh",
    "   -sol solname      : size map",
    "   -f64              : write 64-bit reals",
    "   -v level          : verbosity (0, 1 or 2)",
    "   -progress         : progress display (verbosity 0)",
    "",
    " Elements sizes options :",
    "   -minl level       : minimum octree level",
    "   -maxl level       : maximum octree level",
    "   -sizemapl level   : level of the octants holding size-map vertices",
    "   -sharpl level     : level of the octants met by sharp angles",
    "   -irl level        : level of the octants met by imprinted ridges",
    "   -refl r1,...,rk l : level of the octants met by the references",
    "   -mins size        : minimum element size",
    "   -maxs size        : maximum element size",
    "   -scale factor     : factor applied to the size map",
    "   -curve angle      : curvature-based refinement with this angle",
    "   -xcut min max w h : anisotropic inner layers along x",
    "   -ycut min max w h : anisotropic inner layers along y",
    "   -zcut min max w h : anisotropic inner layers along z",
    "   -layers r1,...,rb d n h g : boundary layers on the references",
    "   -inprint r1,...,rn : references the boundary layers may imprint",
    "",
    " Surface remeshing options :",
    "   -ra angle         : ridge angle in degrees",
    "   -nr               : no ridges",
    "   -nosharp          : no subdivision around sharp angles",
    "   -norefs           : do not keep surface references",
    "   -norefridges      : no reference ridges",
    "   -tri              : keep the surface only, as triangles",
    "",
    " Miscellaneous options :",
    "   -m size           : memory limit in megabytes",
    "   -sd mode          : subdomains (1 inside/out, 2 first, 3 all, 4 non-manifold)",
    "   -nproc n          : number of threads",
    "   -cube             : map the geometry on a cube and back",
    "   -inv              : allow invalid elements",
    "   -unwarp           : try to make boundary quadrangles planar",
    "   -jacobian         : final statistics by scaled Jacobian",
    "   -lost             : count the coarse hexahedra",
    "   -mapping          : keep the input/output surface mapping",
    "   -hole             : try to make the geometry watertight",
};

}  // namespace

// Prints nothing without a sink. The sink's level must reach the kernel's verbose, which still has
// the caller's value when hex_cli_parse shows the help, since the defaults are not stored by then.
void hex_cli_help(hex_kernel *kernel) {
  if (!kernel->sink) return;
  for (const char *line : kHelp)
    if (hex_sink_verbose(kernel->sink) >= kernel->verbose) hex_sendf(kernel->sink, 0, "%s\n", line);
}

// Has to run before the options are applied, or it would overwrite them. Fields not set here keep
// their contents, file names and table counts among them, so a second parse on the same kernel
// adds to the tables.
void hex_cli_defaults(hex_kernel *k) {
  k->recover_sharp_angles = 1;
  k->compute_ridges = 1;
  k->tags = 1;
  k->reference_ridges = 1;
  k->verbose = 1;
  k->ridge_angle = 60.0;
  k->min_level = 4;
  k->sizemap_level = 10;
  k->max_level = 10;
  k->subdomains_mode = 3;
  k->local_refinement_min_level = 4;
  k->scale_factor = 1.0;
  k->cells_across_thickness = 3.0;
  k->size_variation = 1.0;
  k->min_ridge_angle = 10.0;
  k->max_ridge_angle = 120.0;
  // Repeats the 10 degrees of min_ridge_angle as a literal, so both must change together.
  k->min_ridge_cosine = cosine_of(10.0);
  k->sharp_cosine = cosine_of(120.0);
  k->cos30 = cosine_of(30.0);
}

void hex_cli_finish(hex_kernel *k) {
  char *input = k->names[kHexInputName];
  // The suffix is added only if ".mesh" occurs nowhere in the name: "part" becomes "part.meshb".
  // The limit of strncat does not count the terminator, hence the - 1.
  if (!std::strstr(input, ".mesh")) std::strncat(input, ".meshb", kHexNameSize - std::strlen(input) - 1);
  // The size map name loses everything from its first ".mesh" on: "h.meshb" becomes "h".
  if (char *cut = std::strstr(k->names[kHexSizemapName], ".mesh")) *cut = '\0';
  char *output = k->names[kHexOutputName];
  if (!output[0]) {
    // Relies on the suffix added above. "part.meshb" has a stem of 4 characters, giving
    // "part_hex.meshb", or "part_clean.meshb" with -tri.
    const char *dot = std::strstr(input, ".mesh");
    const int stem = static_cast<int>(dot - input);
    std::snprintf(output, kHexNameSize, "%.*s%s", stem, input, k->triangle_only ? "_clean.meshb" : "_hex.meshb");
  } else if (!std::strstr(output, ".mesh")) {
    std::strncat(output, ".meshb", kHexNameSize - std::strlen(output) - 1);
  }
  if (k->verbose < 0 || k->verbose > 2) k->verbose = 1;
  // Comes after the range check, so -progress wins over -v.
  if (k->progress_display) k->verbose = 0;
  if (k->subdomains_mode < 0 || k->subdomains_mode > 4) k->subdomains_mode = 3;
  if (k->subdomains_mode == 4) k->recover_sharp_angles = 0;
  // Set again here because an -ra given after -nr replaces the 180.
  if (!k->compute_ridges) k->ridge_angle = 180.0;
  // With the default limits, 5 becomes 10 and 150 becomes 120. The cosine and the cap on the
  // approximation angle below use the clamped value, so the clamp must come first.
  k->ridge_angle = std::fmin(std::fmax(k->ridge_angle, k->min_ridge_angle), k->max_ridge_angle);
  k->ridge_cosine = cosine_of(k->ridge_angle);
  if (k->geometric_size_mode) {
    k->geometric_approximation_angle = std::fmin(k->geometric_approximation_angle, k->ridge_angle);
    if (k->geometric_approximation_angle <= 0) {
      k->geometric_approximation_angle = 0;
      k->approximation_cosine = 1.0;
    } else {
      k->approximation_cosine = cosine_of(k->geometric_approximation_angle);
    }
  }
}

// Returns kHexCliHelpShown when there are no arguments to read, -1 when an option lacks a value or
// its value does not read, and 0 at the end of a full parse.
int hex_cli_parse(hex_kernel *kernel, int count, const char *const *arguments) {
  std::snprintf(kernel->error_step, sizeof kernel->error_step, "%s", "PARSE_ARGUMENTS");
  if (count <= 1 || !arguments) {
    hex_cli_help(kernel);
    return kHexCliHelpShown;
  }
  if (!walk(kernel, count, arguments, false)) return -1;
  hex_cli_defaults(kernel);
  // The result can be ignored: the dry pass has already accepted the same arguments.
  walk(kernel, count, arguments, true);
  if (!kernel->names[kHexInputName][0]) hex_fatal_error(kernel, -4000600);
  hex_cli_finish(kernel);
  // Copied after hex_cli_finish, so that it holds the input name with its suffix.
  set_name(kernel->error_file, kernel->names[kHexInputName]);
  return 0;
}
