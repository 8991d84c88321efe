// qv-demo's option table, help text and option pass.

#include "programs/demo/demo_options.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "programs/demo/demo_option_table.h"

namespace {

const std::string kUsageHead = "\n\nUsage: qv-demo --in filein [options]\n\nOptions: \n\n";

// Builds the argc and argv that main() would receive, as writable character arrays. The pointers
// aim into the strings of args_, and demo_init_options keeps the argv pointer it is given, so an
// Argv has to outlive the options record filled from it and must not be copied or moved.
class Argv {
 public:
  explicit Argv(std::vector<std::string> args) : args_(std::move(args)) {
    // The program name goes in before any address is taken: the insertion shifts the strings and
    // may reallocate the vector, which would leave earlier pointers dangling. {"--in", "x"}
    // becomes {"qv-demo", "--in", "x"}.
    args_.insert(args_.begin(), "qv-demo");
    for (auto &a : args_) pointers_.push_back(a.data());
    // argv ends with a null pointer as the language promises for main(). It lives in pointers_
    // alone, so argc(), which counts args_, does not include it.
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(args_.size()); }
  char **argv() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char *> pointers_;
};

// What a child process wrote and how it ended; 99 when the pass returned.
struct Outcome {
  // Stays -1 when the child could not be started or waited for. Neither an exit status nor 128
  // plus a signal number is negative, so no expected status can match it by accident.
  int status = -1;
  std::string out, err;
};

// The options record of the child lives in static storage, where the leak
// checker of the exiting child still sees the texts it holds.
demo_options g_child_options;

// Runs the option pass in a forked process, because a refused argument or --help ends the process
// and would take the test program with it. The child sends its two standard streams to files in
// the current directory, which are truncated on each run; the parent waits, then reads them back.
Outcome run_pass_in_child(std::vector<std::string> args) {
  Argv a(std::move(args));
  // Text still buffered here would be copied into the child by fork() and written out a second
  // time from there.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("out.txt", "w", stdout);
    std::freopen("err.txt", "w", stderr);
    demo_init_options(&g_child_options, a.argc(), a.argv());
    demo_parse_options(&g_child_options, a.argc(), a.argv());
    // _exit() does not flush stdio, so what the pass printed has to be pushed to the files first.
    // _exit() is used because exit() would run the exit handlers and static destructors that the
    // child inherited from the test program.
    std::fflush(nullptr);
    // Reached when the pass returns instead of ending the process. 99 differs from the 0 and 2
    // that the cases expect, so arguments that are wrongly accepted show up as a status mismatch.
    _exit(99);
  }
  Outcome o;
  int wstatus = 0;
  // The test for a failed fork comes first: waitpid() with -1 would wait for any child at all.
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) {
    ADD_FAILURE() << "cannot run the child";
    return o;
  }
  // A child killed by a signal reports 128 plus the signal number, the convention of shells: an
  // abort, signal 6, gives 134 and cannot be taken for a refusal with status 2.
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  // The files are complete at this point, since waitpid() has already seen the child end.
  o.out = qv_test::read_file("out.txt");
  o.err = qv_test::read_file("err.txt");
  return o;
}

// Captures file descriptor 2 between construction and finish().
class StderrCapture {
 public:
  // Swaps the descriptor, not the stderr stream, so that whatever the code under test writes to
  // descriptor 2 lands in the temporary file. Text already pending in stderr is flushed first and
  // still goes to the real destination.
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    // This duplicate is the way back to the original standard error; finish() restores it from
    // here. A value of 0 or more also means that the capture is still active.
    saved_ = dup(STDERR_FILENO);
    dup2(fileno(file_), STDERR_FILENO);
  }
  // Restores standard error even when a test leaves early or never asks for the text.
  ~StderrCapture() { finish(); }
  // Ends the capture and returns the text. It may be called again: the first call sets saved_ to
  // -1, so later calls, including the one from the destructor, return the same text without
  // touching any descriptor.
  std::string finish() {
    if (saved_ < 0) return text_;
    // Flushed while descriptor 2 still leads to the file; done after the dup2() below, buffered
    // text would go to the real standard error and be missing from the result.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    // Descriptor 2 was a duplicate of this file's descriptor and shared its offset, so the
    // position is now at the end of what was written. Reading has to start from the beginning.
    std::rewind(file_);
    // c is an int because EOF must stay distinct from all byte values; a char could confuse the
    // byte 255 with it.
    for (int c; (c = std::fgetc(file_)) != EOF;) text_ += static_cast<char>(c);
    std::fclose(file_);
    return text_;
  }

 private:
  std::FILE *file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

// Returns the help of the option table alone, without the usage head and the closing text that
// full_help() also collects. A memory stream takes the place of a file.
std::string table_help() {
  char *buffer = nullptr;
  size_t size = 0;
  std::FILE *f = open_memstream(&buffer, &size);
  cli_reset_parser();
  cli_print_help(demo_option_table, f, 80, 1);
  // The stream has to be closed before the text is read: open_memstream() brings buffer and size
  // up to date on a flush or a close, not on each write.
  std::fclose(f);
  std::string text(buffer, size);
  // The buffer of a memory stream belongs to the caller once the stream is closed, and the text
  // has been copied by now.
  std::free(buffer);
  return text;
}

// The whole of --help: the usage, the paragraph, the table and the exit
// statuses.
std::string full_help() {
  char *buffer = nullptr;
  size_t size = 0;
  std::FILE *f = open_memstream(&buffer, &size);
  std::FILE *saved = stdout;
  // demo_print_usage() takes no stream, so the stdout pointer itself is replaced for the length of
  // the call. glibc allows this assignment. It redirects what is printed through stdout, not what
  // is written straight to descriptor 1.
  stdout = f;
  cli_reset_parser();
  demo_print_usage();
  // Put back before the memory stream is closed, so that stdout never refers to a closed stream.
  stdout = saved;
  std::fclose(f);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// ---------------------------------------------------------------------------
// Help of the table

TEST(DemoHelp, ShowsTheVisibleRowsInOrder) {
  // Checks the heading, then walks the rest line by line, sorting lines into option rows and
  // description text. The names found must equal the list below in both content and order.
  const std::string help = table_help();
  // rfind() with position 0 can match at the start alone, so a result of 0 means that the help
  // begins with this heading.
  EXPECT_EQ(help.rfind("     Short option (if it exists)\n"
                       "    /    Long option\n"
                       "   |    /   Description\n"
                       "   |   |   /\n"
                       "   v   v  v\n\n",
                       0),
            0u);
  // The order is that of the printed table. A visible row that is added, moved, renamed or hidden
  // needs the same change here.
  const std::vector<std::string> visible = {"help",
                                            "in",
                                            "sizemap",
                                            "out",
                                            "verbose",
                                            "debug",
                                            "closed_geometry",
                                            "manifold_geometry",
                                            "discard_input_topology",
                                            "process_3d_topology",
                                            "max_number_of_points_per_patch",
                                            "element_generation",
                                            "element_order",
                                            "gradation",
                                            "volume_gradation",
                                            "metric",
                                            "anisotropic_ratio",
                                            "global_physical_size",
                                            "geometric_approximation_angle",
                                            "chordal_error",
                                            "min_size",
                                            "max_size",
                                            "tags",
                                            "required_entities",
                                            "respect_geometry",
                                            "force_bad_surface_element_removal",
                                            "bad_surface_element_aspect_ratio",
                                            "remove_tiny_edges",
                                            "tiny_edge_length",
                                            "optimisation",
                                            "rectify_jacobian",
                                            "periodic_tolerance",
                                            "correct_surface_intersections",
                                            "import_wire",
                                            "plexura_option",
                                            "periodicity",
                                            "use_ardeo_mesh_format",
                                            "overwrite_existing_files",
                                            "overwrite_existing_files_noarg"};
  std::vector<std::string> shown;
  // The heading ends with the first blank line; the two added characters are its line breaks, so
  // start lands on the first row.
  std::size_t start = help.find("\n\n") + 2;
  while (start < help.size()) {
    std::size_t end = help.find('\n', start);
    const std::string line = help.substr(start, end - start);
    start = end + 1;
    // A row begins in one of two ways: five blanks and the long name, or two blanks, a dash, a
    // letter and then the long name, as in "  -h --help". In both the dashes of the long name
    // stand in columns 5 and 6, so the name starts at column 7.
    if (line.rfind("     --", 0) == 0 || (line.rfind("  -", 0) == 0 && line.compare(4, 3, " --") == 0)) {
      // "     --verbose <verbose>" gives "verbose". In "  -h --help" no blank follows the name, so
      // find() returns npos; the count is then still huge and substr() stops at the end of the
      // line, giving "help".
      shown.push_back(line.substr(7, line.find(' ', 7) - 7));
    } else if (!line.empty()) {
      // Whatever is neither a row nor blank is description text, which must start with at least
      // ten blanks and fit in 80 columns. The rows themselves are not held to that width.
      EXPECT_EQ(line.rfind("          ", 0), 0u) << "text outside column 10: " << line;
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
  EXPECT_EQ(shown, visible);
  EXPECT_EQ(help.find("[hidden]"), std::string::npos);
}

TEST(DemoHelp, RowsWithLineBreaksAndEmptyTexts) {
  // Pins the exact layout of three rows. A line break inside a text starts a new line at column
  // 10, and blanks that follow the break are kept on top of that indentation, which is how the
  // lists of values get their deeper margin.
  const std::string help = table_help();
  const std::string ind(10, ' ');
  EXPECT_NE(
      help.find("     --verbose <verbose>\n" + ind + "Set the verbosity level, increasing from 0 to 10.\n" +
                ind + " <verbose> values are increasing from 0 to 10 :\n" + ind + "   0 : errors and the final line only\n" +
                ind + "  10 : very detailed\n" + ind + "default : 3\n\n"),
      std::string::npos);
  // Empty default text: its indentation, then the row's end.
  EXPECT_NE(help.find("     --in <filein>\n" + ind + "set the input CAD file.\n" + ind +
                      "This option is mandatory. <filein> can be :\n" + ind + "   an IGES file (.igs)\n" +
                      ind + "   a STEP file (.stp)\n" + ind + "   a BREP file (.brep)\n" + ind +
                      "   a mesh file (in case of meshing on discrete CAD)\n" + ind +
                      "   a meshb file (in case of meshing on discrete CAD)\n" + ind + "\n"),
            std::string::npos);
  // Absent details: nothing between the description and the default text.
  EXPECT_NE(help.find("  -h --help\n" + ind + "print this help\n" + ind + "\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Accepted arguments

struct AcceptCase {
  // Becomes the last part of the test's name, so it has to be unique within the suite and made of
  // letters, digits and underscores.
  const char *label;
  std::vector<std::string> args;
  // Looks at the record after the pass and before it is freed, while the texts it points to still
  // exist.
  std::function<void(const demo_options &)> check;
};

// GoogleTest finds this overload through the type's namespace and prints the label when a case
// fails, in place of the raw bytes of the structure.
void PrintTo(const AcceptCase &c, std::ostream *os) { *os << c.label; }

class DemoPass : public testing::TestWithParam<AcceptCase> {};

TEST_P(DemoPass, StoresTheValue) {
  // Runs the pass in this process, since accepted arguments let it return. The order matters:
  // check() reads texts owned by the record, so it comes before demo_free_options().
  Argv a(GetParam().args);
  demo_options o;
  demo_init_options(&o, a.argc(), a.argv());
  // Counted after the initialisation, so the comparison at the end covers what the pass allocated:
  // demo_free_options() has to give back all of it, including texts replaced when an option is
  // repeated.
  const long before = qv_test::live_blocks();
  demo_parse_options(&o, a.argc(), a.argv());
  GetParam().check(o);
  demo_free_options(&o);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

// A gradation above 0 but below 1 is raised to 1.01, while exactly 1 is kept, so 0.5 and 1e-308
// both give 1.01 and "--gradation=1" gives 1.0. Blanks around a number are ignored. A value may
// follow its option as the next argument or after an equals sign. Each check takes its record by
// auto &, which becomes a reference to const here.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemoPass,
    testing::Values(
        AcceptCase{
            "GradationBelowOne", {"--gradation", "0.5"}, [](auto &o) { EXPECT_EQ(o.gradation, 1.01); }},
        AcceptCase{"GradationOne", {"--gradation=1"}, [](auto &o) { EXPECT_EQ(o.gradation, 1.0); }},
        // A number too small for a double is still a number: the range
        // decides (here below 1, so the smallest gradation).
        AcceptCase{
            "GradationUnderflow", {"--gradation", "1e-308"}, [](auto &o) { EXPECT_EQ(o.gradation, 1.01); }},
        AcceptCase{"AngleSubnormal",
                   {"--geometric_approximation_angle", "1e-308"},
                   [](auto &o) { EXPECT_EQ(o.geometric_approximation_angle, 1e-308); }},
        AcceptCase{"SizesAsTyped",
                   {"--max_size", "1e-308", "--tiny_edge_length", "0.5r", "--mesh_format_version", "3"},
                   [](auto &o) {
                     // Sizes stay text, exactly as typed, because the trailing r that marks a
                     // relative size would be lost in a double. The mesh format version in the
                     // same case is stored as an integer.
                     EXPECT_STREQ(o.max_size, "1e-308");
                     EXPECT_STREQ(o.tiny_edge_length, "0.5r");
                     EXPECT_EQ(o.mesh_format_version, 3);
                   }},
        AcceptCase{"VolumeGradation",
                   {"--volume_gradation", " 2.5 "},
                   [](auto &o) { EXPECT_EQ(o.volume_gradation, 2.5); }},
        // Decimal only: a leading 0 is no octal mark.
        AcceptCase{"VerboseLeadingZero", {"--verbose", "010"}, [](auto &o) { EXPECT_EQ(o.verbose, 10); }},
        AcceptCase{"VerboseNegative", {"--verbose", "-7"}, [](auto &o) { EXPECT_EQ(o.verbose, -7); }},
        AcceptCase{"AspectRatioReal",
                   {"--bad_surface_element_aspect_ratio", "1e2"},
                   [](auto &o) { EXPECT_EQ(o.bad_surface_element_aspect_ratio, 100.0); }},
        AcceptCase{"DebugTrue", {"--debug", "true"}, [](auto &o) { EXPECT_EQ(o.debug, 1); }},
        AcceptCase{"YesNoWords",
                   {"--optimisation", "no", "--import_wire", "1", "--hide_banner", "yes"},
                   [](auto &o) {
                     // The word no stores 0, which differs from the -1 that optimisation holds
                     // before the pass, so a refusal by the user can be told from an option not
                     // given.
                     EXPECT_EQ(o.optimisation, 0);
                     EXPECT_EQ(o.import_wire, 1);
                     EXPECT_EQ(o.hide_banner, 1);
                   }},
        AcceptCase{"ShortW", {"-W"}, [](auto &o) { EXPECT_EQ(o.overwrite_existing_files, 1); }},
        AcceptCase{"Flags",
                   {"--valid", "--use_ardeo_mesh_format"},
                   [](auto &o) {
                     // These two take no value: the second option is recognised right after the
                     // first and is not read as its argument.
                     EXPECT_EQ(o.valid, 1);
                     EXPECT_EQ(o.use_ardeo_mesh_format, 1);
                   }},
        AcceptCase{"InputBothForms",
                   {"--in", "a.step", "--out=b.mesh", "+sizemap", "c.sol"},
                   [](auto &o) {
                     // Shows three spellings together: value as the next argument, value after an
                     // equals sign, and a long name introduced by a plus sign.
                     EXPECT_STREQ(o.input_name, "a.step");
                     EXPECT_STREQ(o.output_name, "b.mesh");
                     EXPECT_STREQ(o.sizemap_name, "c.sol");
                   }},
        // The same value twice is one value.
        AcceptCase{"SameValueTwice",
                   {"--in", "a.step", "--in", "a.step", "--metric", "anisotropic", "--metric=anisotropic"},
                   [](auto &o) {
                     // Repetition is accepted when the texts are equal, even if the two spellings
                     // of an option are mixed. With different texts the pass ends instead, as the
                     // OptionTwice case below shows.
                     EXPECT_STREQ(o.input_name, "a.step");
                     EXPECT_STREQ(o.metric, "anisotropic");
                   }},
        AcceptCase{"Words",
                   {"--element_generation", "quad_dominant", "--tags", "clear", "--topology_processing", "none"},
                   [](auto &o) {
                     // Each of these options accepts words from a fixed list and keeps the chosen
                     // one as text.
                     EXPECT_STREQ(o.element_generation, "quad_dominant");
                     EXPECT_STREQ(o.tags, "clear");
                     EXPECT_STREQ(o.topology_processing, "none");
                   }},
        AcceptCase{"DcadSwallowsNextArgument",
                   {"--use_dcad", "--in"},
                   [](auto &o) {
                     // --use_dcad takes the next argument whatever it looks like, so "--in" is
                     // used up as its value and no input name is set. DcadSwallowsOption below
                     // follows the same rule one argument further, where the file name is left
                     // standing alone.
                     EXPECT_EQ(o.use_dcad, 1);
                     EXPECT_EQ(o.input_name, nullptr);
                   }},
        AcceptCase{"GenericOptionLists",
                   {"--plexura_option", "a=1,b=2", "--dravik_option", "c=3", "--plexura_option", "d=4"},
                   [](auto &o) {
                     // The generic lists may be given several times with different contents,
                     // unlike options that hold a single value. The record is checked here for the
                     // two flags; how the pairs are sent is tested with the parameter transfer.
                     EXPECT_EQ(o.plexura_option, 1);
                     EXPECT_EQ(o.dravik_option, 1);
                   }},
        AcceptCase{"Periodicity",
                   {"--periodicity", "p.txt"},
                   [](auto &o) {
                     // One option fills two fields, the file name and the flag. When the name
                     // cannot be copied the flag stays 0, as MessagesNameTheField checks.
                     EXPECT_STREQ(o.periodicity_name, "p.txt");
                     EXPECT_EQ(o.periodicity, 1);
                   }},
        AcceptCase{"RandomSeed",
                   {"--random_seed", "17"},
                   [](auto &o) {
                     // random_seed says that a seed was given and seed_given holds the number, so
                     // the number itself needs no value reserved for absence.
                     EXPECT_EQ(o.random_seed, 1);
                     EXPECT_EQ(o.seed_given, 17);
                   }}),
    [](const auto &case_info) { return std::string(case_info.param.label); });

TEST(DemoPass, DefaultsBeforeAnyOption) {
  // The record is initialised but not parsed, so "--in x" must leave no trace besides argc and
  // argv. argc is 3 because Argv adds the program name.
  Argv a({"--in", "x"});
  demo_options o;
  demo_init_options(&o, a.argc(), a.argv());
  EXPECT_EQ(o.argc, 3);
  // The record keeps the caller's array itself, not a copy of it, which is why the Argv has to
  // stay alive.
  EXPECT_EQ(o.argv, a.argv());
  EXPECT_EQ(o.input_name, nullptr);
  EXPECT_STREQ(o.topology_processing, "dravik");
  EXPECT_STREQ(o.metric, "isotropic");
  EXPECT_STREQ(o.tags, "ignore");
  EXPECT_STREQ(o.tiny_edge_length, "1e-8r");
  EXPECT_STREQ(o.element_order, "linear");
  EXPECT_EQ(o.optimisation, -1);
  EXPECT_EQ(o.rectify_jacobian, -1);
  EXPECT_EQ(o.use_volume_proximity, -1);
  // A negative number of layers is refused on the command line, and so is a negative number of
  // points, so -1 in this field and the next cannot come from the user.
  EXPECT_EQ(o.volume_proximity_layers, -1);
  EXPECT_EQ(o.max_number_of_points_per_patch, -1);
  EXPECT_EQ(o.remove_tiny_edges, 1);
  EXPECT_EQ(o.force_bad_surface_element_removal, 1);
  EXPECT_EQ(o.process_3d_topology, 1);
  EXPECT_EQ(o.discard_input_topology, 1);
  EXPECT_EQ(o.respect_geometry, 1);
  EXPECT_EQ(o.correct_surface_intersections, 1);
  EXPECT_EQ(o.verbose, 3);
  EXPECT_EQ(o.bad_surface_element_aspect_ratio, 1000.0);
  // Gradations and angles of 0 or less are refused by the pass, so -1 in these four fields marks a
  // value that was not given.
  EXPECT_EQ(o.gradation, -1.0);
  EXPECT_EQ(o.volume_gradation, -1.0);
  EXPECT_EQ(o.geometric_approximation, -1.0);
  EXPECT_EQ(o.geometric_approximation_angle, -1.0);
  EXPECT_EQ(o.anisotropic_ratio, 0.0);
  // Adds up the six flags that start at 0, so that one comparison covers them.
  EXPECT_EQ(o.debug + o.valid + o.use_dcad + o.hide_banner + o.periodicity + o.random_seed, 0);
  // Static defaults are not the pass's to free.
  demo_free_options(&o);
  EXPECT_STREQ(o.metric, "isotropic");
}

// ---------------------------------------------------------------------------
// Refused arguments: the process ends

struct RefuseCase {
  // Names the test as in AcceptCase, with the same limits on its characters.
  const char *label;
  std::vector<std::string> args;
  // 2 for arguments that are refused or absent, 0 for --help.
  int status;
  std::string err;  // all of standard error
};

void PrintTo(const RefuseCase &c, std::ostream *os) { *os << c.label; }

class DemoRefusal : public testing::TestWithParam<RefuseCase> {};

TEST_P(DemoRefusal, EndsWithMessage) {
  // Tells three endings apart: the help, a call without arguments, and a refusal. The err text of
  // a case is compared for refusals alone, so NoArgument and Help leave it empty.
  const RefuseCase &c = GetParam();
  const Outcome o = run_pass_in_child(c.args);
  EXPECT_EQ(o.status, c.status);
  // The help, whole, on standard output; a refusal on standard error: what
  // is wrong first, then only where the help is.
  const bool help = c.status == 0 && std::find(c.args.begin(), c.args.end(), "--help") != c.args.end();
  if (help) {
    // The expected text comes from the same printing function, run in this process. The comparison
    // therefore shows that --help prints that text and nothing else; the wording of the table is
    // pinned by the DemoHelp tests.
    EXPECT_EQ(o.out, full_help());
    EXPECT_EQ(o.err, "");
  } else {
    // A refusal leaves standard output empty, so a script that reads the program's output never
    // receives an error message there.
    EXPECT_EQ(o.out, "");
    // A refusal is one line; the usage alone leads to the help.
    if (c.args.empty())
      EXPECT_EQ(o.err, "Usage: qv-demo --in filein [options]\nRun qv-demo --help for the options.\n");
    else
      EXPECT_EQ(o.err, c.err);
  }
}

// Longer than the 65536 characters that the message of TextTooLong names. The child is forked and
// not started through exec, so the system's limit on argument length plays no part.
const std::string kLongName(70000, 'n');

// The refusal of a value: what is wrong with it.
std::string why(const std::string &option, const std::string &value, const std::string &what) {
  // why("verbose", "x1", "is not a number") gives the line: qv-demo: the value "x1" of --verbose
  // is not a number. The value is quoted as typed, which keeps an empty one visible as two
  // quotation marks.
  return "qv-demo: the value \"" + value + "\" of --" + option + " " + what + "\n";
}
// For values that read well as numbers but lie outside what the option allows; the reason follows
// the colon. Values too large for the type, such as 1e999, get the plain "is out of range" through
// why() instead.
std::string out_of(const std::string &option, const std::string &value, const std::string &what) {
  return why(option, value, "is out of range: " + what);
}
// These three texts are each shared by several options, so a change of wording in the pass shows
// up in all the cases that use them.
const char *const kSize = "a size must be a positive finite number, followed by r when relative";
const char *const kGradation = "a gradation must be a finite number above 0";
const char *const kAngle = "an angle in degrees above 0 and below 180";

// The form of a value is judged before its range. "0x10" is reported as not decimal, not as a 0
// with text after it, and "1.5" as not an integer, while "1e300" passes as a form and fails on
// size. In "0r" the suffix is set aside first, so 0 is what falls out of range. The words of
// --debug are matched with their case, so "Yes" fails. Arguments are handled from left to right:
// --help ends the program with status 0 before "--bogus" is looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemoRefusal,
    testing::Values(
        RefuseCase{"NoArgument", {}, 2, ""}, RefuseCase{"Help", {"--help"}, 0, ""},
        RefuseCase{"HelpAfterOptions", {"--in", "a.step", "--help", "--bogus"}, 0, ""},
        RefuseCase{"VerboseOverflow",
                   {"--verbose", "99999999999"},
                   2,
                   why("verbose", "99999999999", "is out of range")},
        RefuseCase{"VerboseLetters", {"--verbose", "x1"}, 2, why("verbose", "x1", "is not a number")},
        RefuseCase{"GradationLetters", {"--gradation", "abc"}, 2, why("gradation", "abc", "is not a number")},
        // Every value is read whole, in decimal: the faults that used to
        // read as the number in front, as 16, or as nothing.
        RefuseCase{"GradationTrailingText",
                   {"--gradation", "1.5abc"},
                   2,
                   why("gradation", "1.5abc", "has characters after the number")},
        RefuseCase{"GradationEmpty", {"--gradation", ""}, 2, why("gradation", "", "is empty")},
        RefuseCase{"VerboseHex", {"--verbose", "0x10"}, 2, why("verbose", "0x10", "is not a decimal number")},
        RefuseCase{"PointsFraction",
                   {"--max_number_of_points_per_patch", "1.5"},
                   2,
                   why("max_number_of_points_per_patch", "1.5", "is not an integer")},
        RefuseCase{"PointsBeyondAnInteger",
                   {"--max_number_of_points_per_patch", "1e300"},
                   2,
                   why("max_number_of_points_per_patch", "1e300", "is out of range")},
        RefuseCase{
            "MaxSizeHex", {"--max_size", "0x10"}, 2, why("max_size", "0x10", "is not a decimal number")},
        RefuseCase{
            "ElementGenerationTypo",
            {"--element_generation", "quadd"},
            2,
            why("element_generation", "quadd", "is not one of: triangle, quad_dominant, full_quad, local")},
        RefuseCase{"OptionTwice",
                   {"--gradation", "1.2", "--in", "a.step", "--gradation=1.3"},
                   2,
                   "qv-demo: option --gradation is given twice, as \"1.2\" and as \"1.3\": give it once\n"},
        // Values that read as numbers outside the option's meaningful range.
        RefuseCase{
            "GradationOverflow", {"--gradation", "1e999"}, 2, why("gradation", "1e999", "is out of range")},
        RefuseCase{"GradationZero", {"--gradation", "0"}, 2, out_of("gradation", "0", kGradation)},
        RefuseCase{"VolumeGradationNegative",
                   {"--volume_gradation", "-2"},
                   2,
                   out_of("volume_gradation", "-2", kGradation)},
        RefuseCase{"TinyEdgeZero", {"--tiny_edge_length", "0"}, 2, out_of("tiny_edge_length", "0", kSize)},
        RefuseCase{
            "TinyEdgeNegative", {"--tiny_edge_length", "-5"}, 2, out_of("tiny_edge_length", "-5", kSize)},
        RefuseCase{"MaxSizeZeroRelative", {"--max_size", "0r"}, 2, out_of("max_size", "0r", kSize)},
        // The mesher reads the leading number only: text after it (or
        // after the r) would be dropped in silence.
        RefuseCase{"MaxSizeTrailingText",
                   {"--max_size", "0.3x"},
                   2,
                   why("max_size", "0.3x", "has characters after the number")},
        RefuseCase{"MinSizeTwoSuffixes",
                   {"--min_size", "0.1rr"},
                   2,
                   why("min_size", "0.1rr", "has characters after the number")},
        RefuseCase{"PhysicalSizeUnit",
                   {"--global_physical_size", "2mm"},
                   2,
                   why("global_physical_size", "2mm", "has characters after the number")},
        RefuseCase{
            "MinSizeInfinite", {"--min_size", "inf"}, 2, why("min_size", "inf", "is not a finite number")},
        RefuseCase{"ChordalNotANumber",
                   {"--chordal_error", "nan"},
                   2,
                   why("chordal_error", "nan", "is not a finite number")},
        RefuseCase{"PhysicalSizeLetters",
                   {"--global_physical_size", "fine"},
                   2,
                   why("global_physical_size", "fine", "is not a size")},
        RefuseCase{"PeriodicToleranceNegative",
                   {"--periodic_tolerance", "-1e-5"},
                   2,
                   out_of("periodic_tolerance", "-1e-5", kSize)},
        RefuseCase{"AnisotropicRatioNegative",
                   {"--anisotropic_ratio", "-1e-308"},
                   2,
                   out_of("anisotropic_ratio", "-1e-308", "a ratio cannot be negative")},
        RefuseCase{"AngleZero",
                   {"--geometric_approximation_angle", "0"},
                   2,
                   out_of("geometric_approximation_angle", "0", kAngle)},
        RefuseCase{"AngleTooWide",
                   {"--geometric_approximation", "180"},
                   2,
                   out_of("geometric_approximation", "180", kAngle)},
        RefuseCase{"AspectRatioBelowOne",
                   {"--bad_surface_element_aspect_ratio", "0.5"},
                   2,
                   out_of("bad_surface_element_aspect_ratio", "0.5", "an aspect ratio is at least 1")},
        RefuseCase{"PointsNegative",
                   {"--max_number_of_points_per_patch", "-5"},
                   2,
                   out_of("max_number_of_points_per_patch", "-5",
                          "a number of points must be 0 (no limit) or positive")},
        RefuseCase{"LayersNegative",
                   {"--volume_proximity_layers", "-1"},
                   2,
                   out_of("volume_proximity_layers", "-1", "a number of layers cannot be negative")},
        RefuseCase{"MeshFormatVersion99",
                   {"--mesh_format_version", "99"},
                   2,
                   out_of("mesh_format_version", "99", "the mesh format version is 2 or 3 (0: default)")},
        RefuseCase{"DebugCapital",
                   {"--debug", "Yes"},
                   2,
                   why("debug", "Yes", "is not one of: yes, no, true, false, 1, 0")},
        RefuseCase{"InLast", {"--verbose", "2", "--in"}, 2, "qv-demo: option --in needs a value (see -h)\n"},
        // No option takes an empty text: lists and file names neither.
        RefuseCase{"GenericListEmpty",
                   {"--in", "a.step", "--plexura_option", ""},
                   2,
                   why("plexura_option", "", "is empty")},
        RefuseCase{"SizemapEmpty", {"--in", "a.mesh", "--sizemap", ""}, 2, why("sizemap", "", "is empty")},
        RefuseCase{"PeriodicityEmpty",
                   {"--in", "a.step", "--periodicity", ""},
                   2,
                   why("periodicity", "", "is empty")},
        RefuseCase{"InEmpty", {"--in", ""}, 2, why("in", "", "is empty")},
        RefuseCase{
            "ThinPatches", {"--thin_patches", "1"}, 2, "qv-demo: unknown option --thin_patches (see -h)\n"},
        RefuseCase{
            "RefusedRowWithoutValue", {"--help_old"}, 2, "qv-demo: unknown option --help_old (see -h)\n"},
        RefuseCase{"RefusedRowLast", {"--size_max"}, 2, "qv-demo: unknown option --size_max (see -h)\n"},
        RefuseCase{"UnknownLong", {"--bogus=2"}, 2, "qv-demo: unknown option --bogus=2 (see -h)\n"},
        RefuseCase{"UnknownShort", {"-x"}, 2, "qv-demo: unknown option -x (see -h)\n"},
        RefuseCase{"PlainArgument", {"a.step"}, 2, "qv-demo: unknown option a.step (see -h)\n"},
        RefuseCase{"DcadSwallowsOption",
                   {"--use_dcad", "--in", "a.step"},
                   2,
                   "qv-demo: unknown option a.step (see -h)\n"},
        RefuseCase{"TextTooLong",
                   {"--out", "a.mesh", "--in", kLongName},
                   2,
                   "qv-demo: the value of --in is longer than 65536 characters\n"}),
    [](const auto &case_info) { return std::string(case_info.param.label); });

// ---------------------------------------------------------------------------
// Out of memory while copying a value

TEST(DemoPassMemory, FailedCopyKeepsThePreviousValue) {
  // The output name is given twice with the same text, since two different texts would be refused
  // before any copy. Three copies are made in order: the name, the name again, and the size.
  Argv a({"--out", "a.mesh", "--out", "a.mesh", "--min_size", "0.1r"});
  demo_options o;
  demo_init_options(&o, a.argc(), a.argv());
  const long before = qv_test::live_blocks();
  // Set up before the failure is armed, so that nothing the capture allocates can use it up.
  StderrCapture capture;
  // One allocation succeeds and the next one fails. That is the second copy of the output name;
  // the copy of the size after it works again.
  qv_test::fail_allocation_after(1);
  demo_parse_options(&o, a.argc(), a.argv());
  // Switched off before finish(), which allocates while it builds its string.
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(capture.finish(), "Not enough memory to read the output name (6) \n");
  // The first copy must survive, so the old text may not be released before the new one exists.
  // The pass also goes on after the message, which the size below shows.
  EXPECT_STREQ(o.output_name, "a.mesh");
  EXPECT_STREQ(o.min_size, "0.1r");
  demo_free_options(&o);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

TEST(DemoPassMemory, MessagesNameTheField) {
  // Pairs an option with the exact line printed when its text cannot be copied. The input name and
  // the periodicity file share one message.
  struct Case {
    const char *option;
    const char *line;
  };
  for (const Case &c :
       {Case{"in", "Not enough memory to read the input name (3) \n"},
        Case{"periodicity", "Not enough memory to read the input name (3) \n"},
        Case{"sizemap", "Not enough memory to read the input sizemap (3) \n"},
        Case{"kernel", "Not enough memory to read the kernel (3) \n"},
        Case{"topology_processing", "Not enough memory to read the topology processing (6) \n"},
        Case{"tiny_edge_length", "Not enough memory to read the tiny_edge_length option (3) \n"}}) {
    SCOPED_TRACE(c.option);
    // A size or a word is checked before it is copied: "abc" would be
    // refused.
    const std::string value = std::string(c.option) == "tiny_edge_length"      ? "0.1"
                              : std::string(c.option) == "topology_processing" ? "dravik"
                              : std::string(c.option) == "kernel"              ? "occ"
                                                                               : "abc";
    // A single option is given, so the first allocation of the pass is the copy of its value.
    Argv a({std::string("--") + c.option, value});
    demo_options o;
    demo_init_options(&o, a.argc(), a.argv());
    StderrCapture capture;
    // With 0 the very first allocation fails.
    qv_test::fail_allocation_after(0);
    demo_parse_options(&o, a.argc(), a.argv());
    qv_test::fail_allocation_after(-1);
    EXPECT_EQ(capture.finish(), c.line);
    // Nothing was stored as owned, so there is nothing to release and the loop does not call
    // demo_free_options().
    EXPECT_EQ(o.owned_texts, 0u);
    // The flag must not be set without a file name behind it. This matters for the periodicity
    // case; in the others the option is absent and the flag is 0 anyway.
    EXPECT_EQ(o.periodicity, 0);
  }
}

TEST(DemoPassMemory, NoLeakWhateverCopyFails) {
  // Mixes the situations in which a copy can go wrong: a first text, a repeated text that replaces
  // an owned one, a text that replaces a static default, and a name that also sets a flag.
  Argv a({"--in", "a", "--in", "a", "--metric", "anisotropic", "--kernel", "occ", "--periodicity", "p"});
  demo_options o;
  demo_init_options(&o, a.argc(), a.argv());
  // Keeps the messages of the failed copies out of the test output. finish() is not called, so the
  // destructor puts standard error back.
  StderrCapture capture;
  qv_test::for_each_allocation_failure([&] { demo_parse_options(&o, a.argc(), a.argv()); },
                                       [&] {
                                         // Freed before the record is initialised again: the new
                                         // defaults would overwrite the pointers to texts still
                                         // owned, and those would leak in the test itself.
                                         demo_free_options(&o);
                                         demo_init_options(&o, a.argc(), a.argv());
                                       });
}

}  // namespace
