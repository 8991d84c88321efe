/*
 * Turns the command line of qv-demo into a demo_options record and ends the process when an
 * argument cannot be accepted. The caller fills the record with defaults through
 * demo_init_options, parses into it with demo_parse_options and gives it back to
 * demo_free_options. The parser takes one table row at a time from the shared scanner: rows listed
 * in text_fields are checked and copied to the heap, the others go through a switch that stores
 * numbers and flags. The bits of owned_texts tell heap copies from the literals set as defaults,
 * so only the copies are freed.
 */
#include "programs/demo/demo_options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <string>

#include "common/numerics/number_io.h"
#include "programs/common/cli_limits.h"
#include "programs/demo/demo_option_table.h"
#include "quorvane/alloc.h"

// The functions below work on the record passed to them and never touch this one by name, so
// another record can be filled the same way.
demo_options g_demo_options;

namespace {

static_assert(demo_option_table[demo_option_count].name == nullptr, "the table ends with a null row");

// Longest text the pass copies; argv strings are bounded by the system, but
// the record should not hold whatever arrives.
constexpr std::size_t max_text_length = 65536;

// Text fields the pass copies, with the words of their out-of-memory line.
struct text_field {
  // Index into demo_option_table, the same number the scanner hands back in demo_parse_options.
  int row;
  const char *demo_options::*member;
  const char *what;  // "Not enough memory to read the <what> (%i)"; null: "the <name> option"
};

// The position in this array is also the bit number in owned_texts: "in" is entry 0 and owns bit
// 1, "kernel" is entry 3 and owns bit 8. store_text and demo_free_options both derive the bit from
// it, so the order may change between builds but not while a record is alive.
constexpr text_field text_fields[] = {
    {demo_option_row("in"), &demo_options::input_name, "input name"},
    {demo_option_row("sizemap"), &demo_options::sizemap_name, "input sizemap"},
    {demo_option_row("out"), &demo_options::output_name, "output name"},
    {demo_option_row("kernel"), &demo_options::kernel, "kernel"},
    {demo_option_row("topology_processing"), &demo_options::topology_processing, "topology processing"},
    {demo_option_row("element_generation"), &demo_options::element_generation, nullptr},
    {demo_option_row("element_order"), &demo_options::element_order, nullptr},
    {demo_option_row("metric"), &demo_options::metric, nullptr},
    {demo_option_row("global_physical_size"), &demo_options::global_physical_size, nullptr},
    {demo_option_row("chordal_error"), &demo_options::chordal_error, nullptr},
    {demo_option_row("min_size"), &demo_options::min_size, nullptr},
    {demo_option_row("max_size"), &demo_options::max_size, nullptr},
    {demo_option_row("tags"), &demo_options::tags, nullptr},
    {demo_option_row("required_entities"), &demo_options::required_entities, nullptr},
    {demo_option_row("tiny_edge_length"), &demo_options::tiny_edge_length, nullptr},
    {demo_option_row("periodic_tolerance"), &demo_options::periodic_tolerance, nullptr},
    {demo_option_row("periodic_split_sensibility"), &demo_options::periodic_split_sensibility, nullptr},
    {demo_option_row("periodicity"), &demo_options::periodicity_name, "input name"},
};
// The masks are built by shifting a 32-bit one; a 33rd entry would shift it out of its width,
// which is undefined. There are 18 entries now.
static_assert(std::size(text_fields) <= 32, "one owned bit per text field");

// Text options that the surface mesher reads as sizes.
constexpr int size_rows[] = {demo_option_row("global_physical_size"),
                             demo_option_row("chordal_error"),
                             demo_option_row("min_size"),
                             demo_option_row("max_size"),
                             demo_option_row("tiny_edge_length"),
                             demo_option_row("periodic_tolerance")};

bool is_size_row(int row) {
  for (int size_row : size_rows)
    if (row == size_row) return true;
  return false;
}

// Null means the row is not a text option; demo_parse_options then hands it to its switch.
const text_field *text_field_of(int row) {
  for (const text_field &f : text_fields)
    if (f.row == row) return &f;
  return nullptr;
}

// A command line refused: status 2, as in every program of the suite.
[[noreturn]] void refuse() {
  // std::exit does not return, which is what lets required_value and read_yes_no end without a
  // return statement. Texts already copied into a record are not freed on this path; they go with
  // the process.
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(2);
}

// One line, the option as written.
[[noreturn]] void refuse_unknown(const char *text) {
  cli_print_unknown_option("qv-demo", text);
  refuse();
}

// A refusal is one line on standard error: the option, the value and
// what is wrong with it.
[[noreturn]] void refuse_with_reason(int row, const char *value, const char *why) {
  demo_say("qv-demo: the value \"%s\" of --%s %s\n", value, demo_option_table[row].name, why);
  refuse();
}

[[noreturn]] void refuse_too_long(int row) {
  demo_say("qv-demo: the value of --%s is longer than %zu characters\n", demo_option_table[row].name,
           max_text_length);
  refuse();
}

// The value of a row that needs one; the pass ends when it is missing or
// empty (no option takes an empty text).
const char *required_value(int row, const char *value) {
  // A null value means none was given, an empty one that it was given as nothing; each has its own
  // message. What comes back is never null nor empty, and the strcmp, strlen and strnlen calls on
  // it further down count on that.
  if (value && *value) return value;
  if (value) refuse_with_reason(row, value, "is empty");
  demo_say("qv-demo: option --%s needs a value (see -h)\n", demo_option_table[row].name);
  refuse();
}

// Copies a value into its field; on failure the field keeps what it held.
void store_text(demo_options *options, const text_field &field, const char *value) {
  // Looking one character past the limit is enough to tell too long from just fitting, without
  // walking the whole text: 65536 characters give 65536 and pass, while 65537 or a million both
  // give 65537 and are refused.
  const std::size_t length = strnlen(value, max_text_length + 1);
  if (length > max_text_length) refuse_too_long(field.row);
  // One byte more than the text, taken zeroed: the memcpy below copies only the characters, so the
  // terminator comes from here.
  auto *copy = static_cast<char *>(quorvane_calloc(length + 1, 1));
  if (!copy) {
    if (field.what)
      std::fprintf(stderr, "Not enough memory to read the %s (%i) \n", field.what, static_cast<int>(length));
    else
      std::fprintf(stderr, "Not enough memory to read the %s option (%i) \n",
                   demo_option_table[field.row].name, static_cast<int>(length));
    return;
  }
  std::memcpy(copy, value, length);
  // The subtraction gives the index in text_fields, so field must refer to an element of that
  // array and not to a copy of one. For "out", entry 2, the bit is 4.
  const auto bit = std::uint32_t{1} << (&field - text_fields);
  // A default such as "dravik" is a string literal and must not reach quorvane_free; the bit is
  // set only once a heap copy has been stored. The old copy goes after the new one is complete, so
  // the field never points at freed memory.
  if (options->owned_texts & bit) quorvane_free(const_cast<char *>(options->*field.member));
  options->*field.member = copy;
  options->owned_texts |= bit;
}

// The match is exact and case counts: "yes" gives 1 and "0" gives 0, but "Yes" or "on" is refused.
int read_yes_no(int row, const char *value) {
  for (const char *yes : {"yes", "1", "true"})
    if (std::strcmp(value, yes) == 0) return 1;
  for (const char *no : {"no", "0", "false"})
    if (std::strcmp(value, no) == 0) return 0;
  refuse_with_reason(row, value, "is not one of: yes, no, true, false, 1, 0");
}


// A number that does not read whole: the fault (letters, characters after
// the number, hexadecimal, a fraction for an integer, an empty text) named.
[[noreturn]] void refuse_number(int row, const char *value, qv::value_fault fault) {
  refuse_with_reason(row, value, qv::value_fault_text(fault));
}

// Numbers are read whole, in decimal (number_io.h), whatever the locale.
void read_int(int row, const char *value, int *field) {
  const qv::value_fault fault = qv::read_int_value(value, *field);
  if (fault != qv::value_fault::none) refuse_number(row, value, fault);
}

void read_real(int row, const char *value, double *field) {
  const qv::value_fault fault = qv::read_real_value(value, *field);
  if (fault != qv::value_fault::none) refuse_number(row, value, fault);
}

// A value that reads as a number outside the option's meaningful range.
[[noreturn]] void refuse_range(int row, const char *value, const char *range) {
  // The prefix takes 17 characters, which leaves 182 for the range text before snprintf cuts it; a
  // longer range needs a larger buffer.
  char why[200];
  std::snprintf(why, sizeof why, "is out of range: %s", range);
  refuse_with_reason(row, value, why);
}

// A real option whose value must satisfy accept.
template <class Accept>
void read_real_in(int row, const char *value, double *field, Accept accept, const char *range) {
  double x = 0.0;
  read_real(row, value, &x);
  if (!accept(x)) refuse_range(row, value, range);
  *field = x;
}

// Gradations between 0 and 1 mean nothing; the smallest accepted one
// stands for them. Zero and negative ones are refused.
void read_gradation(int row, const char *value, double *field) {
  read_real_in(
      row, value, field, [](double x) { return x > 0.0; }, "a gradation must be a finite number above 0");
  // Runs after the range check, so only values above 0 get here: 0.5 becomes 1.01 and 1.3 stays as
  // given, while 0 and -2 have already been refused.
  if (*field < 1.0) *field = 1.01;
}

template <class Accept>
void read_int_in(int row, const char *value, int *field, Accept accept, const char *range) {
  int n = 0;
  read_int(row, value, &n);
  if (!accept(n)) refuse_range(row, value, range);
  *field = n;
}

// A size text as the surface mesher reads it: a number, relative to the
// model's size when the text ends with 'r'. It must be positive and finite,
// and read whole.
void check_size(int row, const char *value) {
  constexpr const char *kSize = "a size must be a positive finite number, followed by r when relative";
  double x = 0.0;
  bool relative = false;
  const qv::value_fault fault = qv::read_size_value(value, x, relative);
  if (fault == qv::value_fault::not_a_number) refuse_with_reason(row, value, "is not a size");
  if (fault != qv::value_fault::none) refuse_with_reason(row, value, qv::value_fault_text(fault));
  if (x <= 0.0) refuse_range(row, value, kSize);
}

// The text options the surface mesher takes as one of a list of words: a
// word out of the list is refused here, the words named.
struct word_field {
  int row;
  const char *words;  // '|'-separated
};

// A text option without an entry here passes check_word whatever its text. The words double as the
// list shown in the refusal, so adding one here both accepts it and announces it.
constexpr word_field word_fields[] = {
    {demo_option_row("element_generation"), "triangle|quad_dominant|full_quad|local"},
    {demo_option_row("element_order"), "linear|quadratic"},
    {demo_option_row("metric"), "isotropic|anisotropic"},
    {demo_option_row("tags"), "respect|ignore|clear"},
    {demo_option_row("required_entities"), "respect|ignore|clear"},
    {demo_option_row("topology_processing"), "none|dravik|deprecated"},
    // The reader of mesh files is chosen by the extension, not offered.
    {demo_option_row("kernel"), "occ|acis|parasolid"},
};

// Returns when the word is in the row's list or when the row has no list; otherwise the process
// ends. The comparison is case-sensitive.
void check_word(int row, const char *value) {
  for (const word_field &f : word_fields) {
    if (f.row != row) continue;
    const std::size_t n = std::strlen(value);
    // Walks the list word by word. For "quad_dominant" the first word, "triangle", has length 8
    // against 13 and is skipped; the second matches. Comparing lengths first keeps "quad" from
    // passing as the start of "quad_dominant". After the last word, w lands on the terminator and
    // the loop ends.
    for (const char *w = f.words; *w;) {
      const char *bar = std::strchr(w, '|');
      const std::size_t length = bar ? static_cast<std::size_t>(bar - w) : std::strlen(w);
      if (length == n && std::strncmp(w, value, n) == 0) return;
      w = bar ? bar + 1 : w + length;
    }
    // Turns the bars into commas, so that "linear|quadratic" is shown as "is not one of: linear,
    // quadratic".
    std::string why = "is not one of: ";
    for (const char *c = f.words; *c; ++c) why += *c == '|' ? std::string(", ") : std::string(1, *c);
    refuse_with_reason(row, value, why.c_str());
  }
}

// The rows given as often as wanted: the generic lists add up.
bool repeatable_row(int row) {
  return row == demo_option_row("plexura_option") || row == demo_option_row("dravik_option");
}

}  // namespace

// Overwrites the whole record without freeing anything, so a record that already holds copied
// texts must go through demo_free_options first. argv is kept as a pointer, not copied, and has to
// outlive the record's use of it.
void demo_init_options(demo_options *options, int argc, char **argv) {
  *options = demo_options{};
  options->argc = argc;
  options->argv = argv;
  options->topology_processing = "dravik";
  options->metric = "isotropic";
  options->tags = "ignore";
  // The -1 defaults, here and below, cannot come from the command line: read_yes_no gives 0 or 1,
  // gradations and angles must be above 0, and the counts and levels cannot be negative. An option
  // left out thus stays distinct from one given as 0 or "no".
  options->optimisation = -1;
  options->remove_tiny_edges = 1;
  options->tiny_edge_length = "1e-8r";
  options->force_bad_surface_element_removal = 1;
  options->bad_surface_element_aspect_ratio = 1000.0;
  options->rectify_jacobian = -1;
  options->process_3d_topology = 1;
  options->use_volume_proximity = -1;
  options->volume_proximity_layers = -1;
  options->discard_input_topology = 1;
  options->verbose = 3;
  options->geometric_approximation = -1.0;
  options->geometric_approximation_angle = -1.0;
  options->gradation = -1.0;
  options->patch_independent = -1;
  options->volume_gradation = -1.0;
  options->max_number_of_points_per_patch = -1;
  options->anisotropic_ratio = 0.0;
  options->respect_geometry = 1;
  options->element_order = "linear";
  options->correct_surface_intersections = 1;
}

// Frees only the fields whose bit is set and nulls them; fields still on a default literal keep
// it. With the bits cleared at the end, a second call does nothing.
void demo_free_options(demo_options *options) {
  for (std::size_t i = 0; i < std::size(text_fields); ++i) {
    const auto bit = std::uint32_t{1} << i;
    if (!(options->owned_texts & bit)) continue;
    quorvane_free(const_cast<char *>(options->*text_fields[i].member));
    options->*text_fields[i].member = nullptr;
  }
  options->owned_texts = 0;
}

void demo_print_refusal_hint() {
  // The refusal (on either stream) comes before the hint.
  std::fflush(stdout);
  std::fputs("Run qv-demo --help for the options.\n", stderr);
}

namespace {

// The null row closes the list, since cli_print_exit_statuses is given no count. Status 2 here has
// to agree with refuse, and status 1 with a help text that could not be written.
const cli_exit_status kExitStatuses[] = {
    {"0", "the mesh written (or --help)"},
    {"1", "the run failed: an input that cannot be read or meshed, an output that cannot be written or that "
          "exists (-W replaces it)"},
    {"2", "a bad command line: an unknown option, a missing or refused value, no --in; or the mesh written "
          "with the mesher's warnings on standard error (solids that touch meshed apart, a surface a volume "
          "mesher cannot fill)"},
    kCliInterruptedStatuses,
    {nullptr, nullptr}};

}  // namespace

// All of it goes to standard output, because help was asked for; the short usage line for an empty
// command line goes to standard error instead. Nothing is checked here: the help case does that
// once the text is out.
void demo_print_usage() {
  std::fputs("\n\nUsage: qv-demo --in filein [options]\n\n", stdout);
  cli_print_paragraph(stdout, 0, 80,
                      "Meshes the surface of a STEP, IGES or BREP file (or of a .mesh or .meshb surface) and writes "
                      "it as .mesh, .meshb or NASTRAN .bdf, by the extension of --out.");
  std::fputs("\nOptions: \n\n", stdout);
  cli_print_help(demo_option_table, stdout, 80, 1);
  cli_print_exit_statuses(stdout, kExitStatuses, 80);
}

// Expects a record prepared by demo_init_options, whose defaults remain for the options not given
// and whose owned_texts must be valid before store_text reads it. It returns only when every
// argument was accepted; a refusal exits with 2 and --help exits on its own.
void demo_parse_options(demo_options *options, int argc, char **argv) {
  if (argc <= 1) {
    std::fputs("Usage: qv-demo --in filein [options]\n", stderr);
    demo_print_refusal_hint();
    refuse();
  }
  cli_repeat repeat;
  // Done over the whole line before the loop, so a repeated option is refused before any field has
  // changed.
  if (cli_find_repeated(argc, argv, demo_option_table, repeatable_row, repeat)) {
    std::fflush(stdout);
    cli_print_repeated(stderr, "qv-demo", demo_option_table, repeat);
    refuse();
  }
  // The scanner keeps its position in the shared cli_state, not in this function; without the
  // reset a second parse would go on from where the last one stopped.
  cli_reset_parser();
  int row = -1;
  for (;;) {
    // Both must be read before cli_next_option, which moves the state on. When the scanner is not
    // inside a cluster, argv[at] is the argument about to be read, and a refusal can quote it as
    // typed, such as "--foo"; inside a cluster the value text is quoted instead.
    const int at = cli_state.index;
    const bool fresh = cli_state.cluster == nullptr || cli_state.long_form;
    if (cli_next_option(argc, argv, demo_option_table, &row) == cli_end) break;
    const char *value = cli_value_text();
    const char *written = fresh && at < argc ? argv[at] : value;
    // written is null when there is neither a fresh argument nor a value text, hence the empty
    // string.
    if (row < 0) refuse_unknown(written ? written : "");

    if (const text_field *field = text_field_of(row)) {
      // Both checks come before the copy, so a refused value never replaces a default. No row is
      // both a size and a word, so at most one of them has something to test.
      if (is_size_row(row)) check_size(row, required_value(row, value));
      check_word(row, required_value(row, value));
      store_text(options, *field, required_value(row, value));
      // store_text returns without a copy when memory runs out, so the name is tested before the
      // flag that announces it is set.
      if (row == demo_option_row("periodicity") && options->periodicity_name) options->periodicity = 1;
      continue;
    }

    // The labels are rows looked up by name at compile time: reordering the table needs no change
    // here, and two labels landing on the same row would not compile.
    switch (row) {
      // Reached in command-line order: a bad value before --help is refused with 2 first, and what
      // follows it is not parsed by this loop. The status is 0 only if cli_help_written reports
      // success.
      case demo_option_row("help"):
        cli_hold_broken_pipe();
        demo_print_usage();
        std::exit(cli_help_written("qv-demo") ? 0 : 1);

      case demo_option_row("debug"):
        options->debug = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("closed_geometry"):
        options->closed_geometry = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("manifold_geometry"):
        options->manifold_geometry = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("discard_input_topology"):
        options->discard_input_topology = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("process_3d_topology"):
        options->process_3d_topology = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("respect_geometry"):
        options->respect_geometry = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("force_bad_surface_element_removal"):
        options->force_bad_surface_element_removal = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("remove_tiny_edges"):
        options->remove_tiny_edges = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("optimisation"):
        options->optimisation = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("rectify_jacobian"):
        options->rectify_jacobian = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("use_volume_proximity"):
        options->use_volume_proximity = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("import_wire"):
        options->import_wire = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("overwrite_existing_files"):
        options->overwrite_existing_files = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("import_3d_curve"):
        options->import_3d_curve = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("correct_surface_intersections"):
        options->correct_surface_intersections = read_yes_no(row, required_value(row, value));
        break;
      case demo_option_row("hide_banner"):
        options->hide_banner = read_yes_no(row, required_value(row, value));
        break;

      case demo_option_row("verbose"):
        read_int(row, required_value(row, value), &options->verbose);
        break;
      case demo_option_row("max_number_of_points_per_patch"):
        read_int_in(
            row, required_value(row, value), &options->max_number_of_points_per_patch,
            [](int n) { return n >= 0; }, "a number of points must be 0 (no limit) or positive");
        break;
      case demo_option_row("volume_proximity_layers"):
        read_int_in(
            row, required_value(row, value), &options->volume_proximity_layers, [](int n) { return n >= 0; },
            "a number of layers cannot be negative");
        break;
      // 0, 2 and 3 pass; 1 and 4 are refused.
      case demo_option_row("mesh_format_version"):
        read_int_in(
            row, required_value(row, value), &options->mesh_format_version,
            [](int n) { return n == 0 || n == 2 || n == 3; },
            "the mesh format version is 2 or 3 (0: default)");
        break;
      case demo_option_row("patch_independent"):
        read_int_in(
            row, required_value(row, value), &options->patch_independent, [](int n) { return n >= 0 && n <= 4; },
            "the patch independent level is 0 (off) to 4");
        break;
      // The flag is kept apart from the number, because any integer, 0 and negative ones included,
      // is a valid seed and none could stand for "not given".
      case demo_option_row("random_seed"):
        value = required_value(row, value);
        options->random_seed = 1;
        read_int(row, value, &options->seed_given);
        break;

      case demo_option_row("gradation"):
        read_gradation(row, required_value(row, value), &options->gradation);
        break;
      case demo_option_row("volume_gradation"):
        read_gradation(row, required_value(row, value), &options->volume_gradation);
        break;
      case demo_option_row("anisotropic_ratio"):
        read_real_in(
            row, required_value(row, value), &options->anisotropic_ratio, [](double x) { return x >= 0.0; },
            "a ratio cannot be negative");
        break;
      // Both ends are excluded, here and for geometric_approximation: 0 and 180 are refused, 0.5
      // and 179 pass.
      case demo_option_row("geometric_approximation_angle"):
        read_real_in(
            row, required_value(row, value), &options->geometric_approximation_angle,
            [](double x) { return x > 0.0 && x < 180.0; }, "an angle in degrees above 0 and below 180");
        break;
      case demo_option_row("geometric_approximation"):
        read_real_in(
            row, required_value(row, value), &options->geometric_approximation,
            [](double x) { return x > 0.0 && x < 180.0; }, "an angle in degrees above 0 and below 180");
        break;
      case demo_option_row("bad_surface_element_aspect_ratio"):
        read_real_in(
            row, required_value(row, value), &options->bad_surface_element_aspect_ratio,
            [](double x) { return x >= 1.0; }, "an aspect ratio is at least 1");
        break;

      case demo_option_row("valid"):
        options->valid = 1;
        break;
      case demo_option_row("use_ardeo_mesh_format"):
        options->use_ardeo_mesh_format = 1;
        break;
      // Writes the same field as the yes/no form above; if both reach this switch, the later one
      // decides.
      case demo_option_row("overwrite_existing_files_noarg"):
        options->overwrite_existing_files = 1;
        break;

      // Values read later, or not at all.
      case demo_option_row("use_dcad"):
        required_value(row, value);
        options->use_dcad = 1;
        break;
      // Here and in the two rows around it the value only has to be present and not empty. The
      // record keeps just the flag; the text itself remains in the argv that demo_init_options
      // stored.
      case demo_option_row("dravik_option"):
        required_value(row, value);
        options->dravik_option = 1;
        break;
      case demo_option_row("plexura_option"):
        required_value(row, value);
        options->plexura_option = 1;
        break;

      // A row of the table with neither a text_fields entry nor a case ends up here, so a new
      // option needs one of the two before it is accepted.
      default:
        // Known to the scanner, refused here as unknown.
        refuse_unknown(written ? written : demo_option_table[row].name);
    }
  }
}
