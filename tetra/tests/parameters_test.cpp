/*
 * Drives the tetra session's parameter setter with texts and checks the status it returns, the
 * value it stores and the messages it sends. A table covers the single values: a row may first set
 * an earlier value, then sets the one under test and reads one field back as a double, so integer
 * and real settings share one comparison. The separate tests cover what one field can't show: a
 * refusal leaves the whole parameter block alone, null arguments are silent, and some names act at
 * once on the kernel's error file, error code and timers. Order matters within a test, because
 * settings stay in the session and messages pile up in the recorder until it is cleared.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include "testing/capture.h"
#include "testing/case_name.h"
#include "quorvane/tetra.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using tetra_test::SessionTest;
using Reader = double (*)(const quorvane_tetra_session_t *);

// The lambda captures nothing, so it converts to the plain function pointer Reader and can sit in
// a constant table. The cast lets 32-bit integer fields and real fields share one type; a double
// holds such integers exactly.
#define FIELD(f) [](const quorvane_tetra_session_t *s) { return static_cast<double>(s->parameters->f); }
// Reads a word of the session itself, not of its parameter block. Comparisons of the block further
// down therefore don't cover these words; the rows that use this macro do.
#define WORD(f) [](const quorvane_tetra_session_t *s) { return static_cast<double>(s->f); }

// Setting `name` to `value`, after `before` was set to `before_value` when
// given, returns `status` and leaves `read` at `expected`.
struct Case {
  // Null when the row starts from the defaults. Only `before` is tested for null, so a row that
  // gives it must give `before_value` too.
  const char *before, *before_value;
  const char *name, *value;
  // 0 when the value is accepted, -1 when it is refused.
  int status;
  // Need not read the field that carries the parameter's own name: "component" is read through
  // components, "min_size" through hmin and "init_memory" through initnpmax.
  Reader read;
  // For a refused row this is the value from before the call: the one set by `before`, or else the
  // default, such as 100000 for initnpmax.
  double expected;
};

// GoogleTest finds this by argument-dependent lookup when it describes a failing row, so it must
// stay in the namespace of Case. Without it the row would be shown as raw bytes.
void PrintTo(const Case &c, std::ostream *out) {
  if (c.before) *out << c.before << " = \"" << c.before_value << "\", then ";
  *out << c.name << " = \"" << c.value << '"';
}

// The memory rows take a megabyte as 1048576 bytes and drop the fraction: 110 * 1048576 / 880 is
// exactly 131072, and 1000 megabytes give 1191563.6, stored as 1191563. 2000000 megabytes would
// give about 2.38e9 vertices, more than a 32-bit integer holds, so that row is refused.
// forcegradation reads a real but stores an integer cut towards zero: 2.9 gives 2 and -2.9 gives
// -2. A parameter that writes several fields needs a row for each one, as pthreads_mode does;
// gradation also reaches maxpropa, where an earlier 2 survives a gradation of 1.3.
const Case kCases[] = {
    // Integers: the whole text in decimal; anything after the number, a
    // hexadecimal or a fraction refused.
    {nullptr, nullptr, "verbose", "5", 0, FIELD(verbose), 10},
    {nullptr, nullptr, "verbose", "2", 0, FIELD(verbose), 2},
    {nullptr, nullptr, "verbose", "50", 0, FIELD(verbose), 50},
    {nullptr, nullptr, "verbose", "-3", 0, FIELD(verbose), -3},
    {"verbose", "20", "verbose", "loud", -1, FIELD(verbose), 20},
    {nullptr, nullptr, "max_error_count", " 12 ", 0, FIELD(max_error_count), 12},
    {nullptr, nullptr, "max_error_count", " 12abc", -1, FIELD(max_error_count), -1},
    {nullptr, nullptr, "max_error_count", "0x12", -1, FIELD(max_error_count), -1},
    {nullptr, nullptr, "max_error_count", "12.5", -1, FIELD(max_error_count), -1},
    {nullptr, nullptr, "max_error_count", "", -1, FIELD(max_error_count), -1},
    {nullptr, nullptr, "max_error_count", "99999999999", -1, FIELD(max_error_count), -1},
    {nullptr, nullptr, "debug", "3", 0, WORD(debug), 3},
    {nullptr, nullptr, "meshp2", "1", 0, WORD(meshp2), 1},
    {nullptr, nullptr, "max_number_of_threads", "6", 0, FIELD(max_number_of_threads), 6},
    {nullptr, nullptr, "renum_hilbert", "1", 0, FIELD(renum_hilbert), 1},
    {nullptr, nullptr, "component", "7", 0, FIELD(components), 1},
    {nullptr, nullptr, "component", "-3", 0, FIELD(components), 0},
    {nullptr, nullptr, "volume_proximity_layers", "3", 0, FIELD(volume_proximity_layers), 3},
    {nullptr, nullptr, "sort_facets", "2", 0, FIELD(sort_facets), 2},
    {nullptr, nullptr, "optimisation_loop", "4", 0, FIELD(optimisation_loop), 4},
    {nullptr, nullptr, "Noblind", "0", 0, FIELD(Noblind), 0},
    {nullptr, nullptr, "minspeed", "15", 0, FIELD(minspeed), 15},
    {nullptr, nullptr, "maxnpmax", "5000", 0, FIELD(maxnpmax), 5000},
    {nullptr, nullptr, "initnpmax", "700", 0, FIELD(initnpmax), 700},
    // Capacities are never negative.
    {"maxnpmax", "5000", "maxnpmax", "-5", -1, FIELD(maxnpmax), 5000},
    {nullptr, nullptr, "initnpmax", "-1", -1, FIELD(initnpmax), 100000},
    {nullptr, nullptr, "maxnpmax", "0", 0, FIELD(maxnpmax), 0},
    {nullptr, nullptr, "qualfa", "2", 0, FIELD(qualfa), 2},
    {nullptr, nullptr, "nimbus", "1", 0, FIELD(nimbus), 1},
    // Memory in megabytes, at 880 bytes a vertex.
    {nullptr, nullptr, "init_memory", "110", 0, FIELD(initnpmax), 131072},
    {nullptr, nullptr, "max_memory", "1000", 0, FIELD(maxnpmax), 1191563},
    {nullptr, nullptr, "max_memory", "2000000", -1, FIELD(maxnpmax), 0},
    {"max_memory", "10", "max_memory", "-10", -1, FIELD(maxnpmax), 11915},
    {nullptr, nullptr, "init_memory", "-1", -1, FIELD(initnpmax), 100000},
    // Reals.
    {nullptr, nullptr, "gradation", "1.3", 0, FIELD(maxpropa), 1.3},
    {"maxpropa", "2", "gradation", "1.3", 0, FIELD(maxpropa), 2},
    {"gradation", "1.4", "gradation", "steep", -1, FIELD(gradation), 1.4},
    {nullptr, nullptr, "volume_proximity_gradation", "1.2", 0, FIELD(volume_proximity_gradation), 1.2},
    {nullptr, nullptr, "scale", "2e0", 0, FIELD(scale), 2},
    {nullptr, nullptr, "scale", "2e0x", -1, FIELD(scale), 1},
    {nullptr, nullptr, "scale", "1e999", -1, FIELD(scale), 1},
    // Values that are not finite never reach the kernel.
    {nullptr, nullptr, "scale", "nan", -1, FIELD(scale), 1},
    {"hmin", "0.25", "hmin", "nan", -1, FIELD(hmin), 0.25},
    {"hmax", "4", "hmax", "inf", -1, FIELD(hmax), 4},
    {"gradation", "1.4", "gradation", "-inf", -1, FIELD(gradation), 1.4},
    {"gradation", "1.4", "gradation", "-inf", -1, FIELD(maxpropa), 1.4},
    {nullptr, nullptr, "forcegradation", "nan", -1, FIELD(forcegradation), 0},
    {nullptr, nullptr, "progress_heartbeat", "0.5", 0, FIELD(progress_heartbeat), 0.5},
    {nullptr, nullptr, "hmin", "0.25", 0, FIELD(hmin), 0.25},
    {nullptr, nullptr, "min_size", "0.5", 0, FIELD(hmin), 0.5},
    {nullptr, nullptr, "hmax", "4", 0, FIELD(hmax), 4},
    {nullptr, nullptr, "max_size", "8", 0, FIELD(hmax), 8},
    {nullptr, nullptr, "QualTarget", "0.3", 0, FIELD(QualTarget), 0.3},
    {nullptr, nullptr, "forcegradation", "2.9", 0, FIELD(forcegradation), 2},
    {nullptr, nullptr, "forcegradation", "-2.9", 0, FIELD(forcegradation), -2},
    {nullptr, nullptr, "forcegradation", "1e20", -1, FIELD(forcegradation), 0},
    // Booleans: exactly the six words, blanks around them allowed.
    {nullptr, nullptr, "centralpoint", "yes", 0, FIELD(centralpoint), 7500},
    {nullptr, nullptr, "centralpoint", "0", 0, FIELD(centralpoint), 0},
    {"centralpoint", "false", "centralpoint", "Yes", -1, FIELD(centralpoint), 0},
    {"centralpoint", "0", "centralpoint", " 1 ", 0, FIELD(centralpoint), 7500},
    {nullptr, nullptr, "centralpoint", "1x", -1, FIELD(centralpoint), 7500},
    {nullptr, nullptr, "internal_points", "true", 0, FIELD(internal_points), 1},
    {nullptr, nullptr, "internal_points", "no", 0, FIELD(internal_points), 0},
    {nullptr, nullptr, "internal_points", "maybe", -1, FIELD(internal_points), 0},
    {nullptr, nullptr, "use_volume_proximity", "1", 0, FIELD(use_volume_proximity), 1},
    {nullptr, nullptr, "optimise_worst_elements", "yes", 0, FIELD(optimise_worst_elements), 1},
    {nullptr, nullptr, "report_progress", "no", 0, FIELD(report_progress), 0},
    {nullptr, nullptr, "automatic_memory", "yes", 0, FIELD(automatic_memory), 1},
    {nullptr, nullptr, "memory_stop", "true", 0, FIELD(memory_stop), 1},
    {nullptr, nullptr, "force_output_mesh", "1", 0, FIELD(force_output_mesh), 1},
    {nullptr, nullptr, "force_output_quadratic_mesh", "yes", 0, FIELD(force_output_quadratic_mesh), 1},
    {nullptr, nullptr, "rectify_jacobian", "no", 0, FIELD(rectify_jacobian), 0},
    {nullptr, nullptr, "jacobian_rectification_respect_input_surface_mesh", "false", 0,
     FIELD(jacobian_rectification_respect_input_surface_mesh), 0},
    {nullptr, nullptr, "rectify_surface_jacobian", "yes", 0, FIELD(rectify_surface_jacobian), 1},
    {nullptr, nullptr, "use_deprecated_errors", "maybe", -1, FIELD(use_deprecated_errors), 0},
    // Keywords: one of the list, anything else refused and the field kept.
    {nullptr, nullptr, "components", "all", 0, FIELD(components), 0},
    {"components", "all", "components", "outside_components", 0, FIELD(components), 1},
    {"components", "all", "components", "most", -1, FIELD(components), 0},
    {nullptr, nullptr, "boundary_regeneration", "recovery", 0, FIELD(boundary_regeneration), 2},
    {"boundary_regeneration", "safe", "boundary_regeneration", "quick", -1, FIELD(boundary_regeneration), 1},
    {nullptr, nullptr, "rectify_surface_jacobian_type", "both", 0, FIELD(rectify_surface_jacobian_type), 3},
    {"rectify_surface_jacobian_type", "surface", "rectify_surface_jacobian_type", "x", -1,
     FIELD(rectify_surface_jacobian_type), 2},
    {nullptr, nullptr, "element_order", "quadratic", 0, WORD(meshp2), 1},
    {"element_order", "quadratic", "element_order", "cubic", -1, WORD(meshp2), 1},
    {"element_order", "quadratic", "element_order", "linear", 0, WORD(meshp2), 0},
    {nullptr, nullptr, "optimisation_level", "standard++", 0, FIELD(optimisation_level), 8},
    {nullptr, nullptr, "optimisation_level", "strong", 0, FIELD(optimisation_level), 4},
    {nullptr, nullptr, "optimisation_level", "3", 0, FIELD(optimisation_level), 3},
    {nullptr, nullptr, "optimisation_level", "12", 0, FIELD(optimisation_level), 12},
    {"optimisation_level", "heavy", "optimisation_level", "04", -1, FIELD(optimisation_level), 5},
    {"optimisation_level", "heavy", "optimisation_level", "Strong", -1, FIELD(optimisation_level), 5},
    {"optimisation_level", "heavy", "optimisation_level", "bogus", -1, FIELD(optimisation_level), 5},
    {nullptr, nullptr, "pthreads_mode", "aggressive", 0, FIELD(max_number_of_threads), 4},
    {nullptr, nullptr, "pthreads_mode", "aggressive", 0, FIELD(renum_hilbert), 1},
    {nullptr, nullptr, "pthreads_mode", "aggressive", 0, FIELD(pthreads_mode), 1},
    {"max_number_of_threads", "2", "pthreads_mode", "safe", 0, FIELD(max_number_of_threads), 2},
    {"pthreads_mode", "aggressive", "pthreads_mode", "safe", 0, FIELD(pthreads_mode), 0},
    {"pthreads_mode", "aggressive", "pthreads_mode", "wild", -1, FIELD(pthreads_mode), 1},
    {nullptr, nullptr, "pthreads_mode", "wild", -1, FIELD(max_number_of_threads), 0},
    // Values that read but that no run can use.
    {"gradation", "1.4", "gradation", "-2", -1, FIELD(gradation), 1.4},
    {"gradation", "1.4", "gradation", "0", -1, FIELD(gradation), 1.4},
    {"max_size", "8", "max_size", "-1", -1, FIELD(hmax), 8},
    {"hmax", "8", "hmax", "-0.5", -1, FIELD(hmax), 8},
    {"min_size", "0.5", "min_size", "-1", -1, FIELD(hmin), 0.5},
    {nullptr, nullptr, "max_size", "0", 0, FIELD(hmax), 0},
    {"max_number_of_threads", "2", "max_number_of_threads", "-1", -1, FIELD(max_number_of_threads), 2},
    {"max_number_of_threads", "2", "max_number_of_threads", "5000", -1, FIELD(max_number_of_threads), 2},
};

// Adds the table's parameter to the ordinary session fixture. Rows without an earlier value expect
// defaults, so a row must not see what another row has set.
struct TetraParameterTable : SessionTest, ::testing::WithParamInterface<Case> {};

// One row gives one test. The value is checked whatever the status was, so a refusal that still
// wrote the field fails here, as does an acceptance that wrote nothing.
TEST_P(TetraParameterTable, SetsTheFieldOrRefusesAndLeavesIt) {
  const Case &c = GetParam();
  // This must succeed, or the expected value below would mean nothing. The recorder is not cleared
  // afterwards, so the message counts further down also require this first call to have been
  // silent.
  if (c.before) {
    ASSERT_EQ(quorvane_tetra_set_param(session, c.before, c.before_value), 0);
  }
  EXPECT_EQ(quorvane_tetra_set_param(session, c.name, c.value), c.status) << c.name << " = \"" << c.value << "\"";
  EXPECT_DOUBLE_EQ(c.read(session), c.expected) << c.name << " = \"" << c.value << "\"";
  // An accepted value says nothing (but for the parameters no stage reads,
  // which say so); every refused one is named once, whether it did not
  // read or read out of the range or list.
  if (c.status == 0) {
    // These two parameters are accepted and stored, yet send one message with a positive code,
    // which sets it apart from the -1 of a refusal. Refused values of the same names, such as
    // "maybe" for internal_points, take the other path below.
    const bool stored_only = std::strcmp(c.name, "internal_points") == 0 || std::strcmp(c.name, "automatic_memory") == 0;
    // Stops the test on a wrong count, because the checks below index the first message.
    ASSERT_EQ(recorder.messages.size(), stored_only ? 1u : 0u);
    if (stored_only) {
      EXPECT_GT(recorder.messages[0].code, 0);
      EXPECT_NE(recorder.messages[0].description.find(std::string("\"") + c.name + "\""), std::string::npos);
      EXPECT_NE(recorder.messages[0].description.find("changes nothing"), std::string::npos);
    }
    return;
  }
  EXPECT_EQ(recorder.messages.size(), 1u);
  for (const auto &m : recorder.messages) {
    EXPECT_EQ(m.code, -1);
    // The parameter's range may follow the name.
    const std::string said = std::string("Invalid value: \"") + c.value + "\" is not accepted by parameter \"" + c.name + "\"";
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves room for the text that follows. The value "quick" must give a message that starts:
    // Invalid value: "quick" is not accepted by parameter "boundary_regeneration".
    EXPECT_EQ(m.description.rfind(said, 0), 0u) << m.description;
    EXPECT_EQ(m.description.back(), '\n');
  }
}

// The values of the report: each refused with its message, the setting
// before kept.
TEST_F(SessionTest, UnknownKeywordsAndNegativeCapacitiesAreRefusedAndNamed) {
  struct Refusal {
    const char *name, *value, *accepted;  // what the message says is accepted
  };
  for (const Refusal &r : {Refusal{"optimisation_level", "bogus", "none, light, medium"},
                           Refusal{"maxnpmax", "-1", ""}, Refusal{"initnpmax", "-100", ""},
                           Refusal{"max_memory", "-10", "0 or more megabytes"},
                           Refusal{"components", "bogus", "outside_components, all"},
                           Refusal{"element_order", "bogus", "linear, quadratic"},
                           Refusal{"centralpoint", "maybe", "yes, no, true, false, 1 or 0"},
                           Refusal{"sort_facets", "many", "a 32-bit integer"},
                           Refusal{"sort_facets", "2.5", "is not an integer"},
                           Refusal{"gradation", "1.5abc", "has characters after the number"}, Refusal{"scale", "big", "a number"}}) {
    // All the refusals share one session and one recorder, so the messages are dropped here to
    // make the count below belong to this call alone.
    recorder.messages.clear();
    // A copy of the whole block, not of one field: a refused value must not leave a trace in a
    // related field either, such as maxpropa for gradation.
    const tet_param_block before = *session->parameters;
    EXPECT_EQ(quorvane_tetra_set_param(session, r.name, r.value), -1) << r.name;
    EXPECT_EQ(std::memcmp(&before, session->parameters, sizeof before), 0) << r.name;
    ASSERT_EQ(recorder.messages.size(), 1u) << r.name;
    EXPECT_EQ(recorder.messages[0].code, -1);
    const std::string said = std::string("Invalid value: \"") + r.value + "\" is not accepted by parameter \"" + r.name + "\"";
    EXPECT_EQ(recorder.messages[0].description.rfind(said, 0), 0u) << recorder.messages[0].description;
    // The message must also tell the user what would have been accepted, or what was wrong with
    // the text: "2.5" for sort_facets has to be answered with "is not an integer".
    EXPECT_NE(recorder.messages[0].description.find(r.accepted), std::string::npos) << recorder.messages[0].description;
  }
}

// Makes one named test of each row, so a failure points at a single setting.
INSTANTIATE_TEST_SUITE_P(Table, TetraParameterTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &param) {
                           const Case &c = param.param;
                           std::string text =
                               c.before ? std::string(c.before) + " " + c.before_value + " then " : "";
                           // GoogleTest needs distinct names, and the text alone can't give them:
                           // three rows set pthreads_mode to "aggressive" and differ only in the
                           // field they read. The row's index is handed over for that reason.
                           return qv_test::case_name(text + c.name + " " + c.value, param.index);
                         });

// Names match exactly: another case, a shortened name, a trailing blank or a longer name is
// unknown. Unlike a value, a name is not trimmed.
TEST_F(SessionTest, UnknownParameterIsReportedAndChangesNothing) {
  // Taken once before the loop and compared after it, so a change made by any of the names would
  // show.
  tet_param_block before = *session->parameters;
  for (const char *name : {"Verbose", "verb", "verbose ", "hmin_size", ""}) {
    recorder.messages.clear();
    recorder.status = 0;
    EXPECT_EQ(quorvane_tetra_set_param(session, name, "5"), -1) << name;
    ASSERT_EQ(recorder.messages.size(), 1u) << name;
    EXPECT_EQ(recorder.messages[0].code, -1);
    EXPECT_EQ(recorder.messages[0].sender, "QV-Tetra");
    EXPECT_EQ(recorder.messages[0].description, std::string("Unknown parameter: \"") + name + "\" does not exist\n");
  }
  EXPECT_EQ(std::memcmp(&before, session->parameters, sizeof before), 0);

  // A long name is cut to the message buffer.
  recorder.messages.clear();
  // The full message would take 20 characters before the name, 1000 for the name and 17 after it,
  // 1037 in all. 511 characters are kept, which with a terminator fill 512 bytes.
  EXPECT_EQ(quorvane_tetra_set_param(session, std::string(1000, 'q').c_str(), "1"), -1);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].description.size(), 511u);
}

// A null session, name or value returns -1 like other refusals, but sends no message.
TEST_F(SessionTest, NullArgumentsAreRefusedQuietly) {
  EXPECT_EQ(quorvane_tetra_set_param(nullptr, "verbose", "1"), -1);
  EXPECT_EQ(quorvane_tetra_set_param(session, nullptr, "1"), -1);
  EXPECT_EQ(quorvane_tetra_set_param(session, "verbose", nullptr), -1);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(SessionTest, ErrorFileParametersOpenAndCloseTheKernelFile) {
  EXPECT_EQ(quorvane_tetra_set_param(session, "output_errors_in_file", "errors.txt"), 0);
  EXPECT_STREQ(session->parameters->errors_file_name, "errors.txt");
  // Three things have to agree while the file is open: the kernel's trace flag, the open unit, and
  // the unit number the kernel writes its trace to.
  EXPECT_TRUE(kw::LTRACE(k));
  EXPECT_TRUE(session->units->is_open(KernelUnits::kErrorFile));
  EXPECT_EQ(kw::IMTRAC(k), KernelUnits::kErrorFile);

  // Closing goes by the file's name and also empties the stored name, which leaves the session
  // ready to open another file.
  EXPECT_EQ(quorvane_tetra_set_param(session, "output_tetra_files_close", "errors.txt"), 0);
  EXPECT_FALSE(session->units->is_open(KernelUnits::kErrorFile));
  EXPECT_STREQ(session->parameters->errors_file_name, "");

  // A file that cannot be opened is refused with its reason, the field
  // cleared; a name too long for the field is refused and the field kept.
  EXPECT_EQ(quorvane_tetra_set_param(session, "output_errors_in_file", "no/such/dir/errors.txt"), -1);
  EXPECT_FALSE(kw::LTRACE(k));
  EXPECT_STREQ(session->parameters->errors_file_name, "");
  // Opened again so that the next refusal has a stored name to preserve. The overlong name is
  // turned down without touching it, unlike the failed open above, which leaves the field empty.
  EXPECT_EQ(quorvane_tetra_set_param(session, "output_errors_in_file", "errors.txt"), 0);
  EXPECT_EQ(quorvane_tetra_set_param(session, "output_errors_in_file", std::string(4096, 'f').c_str()), -1);
  EXPECT_STREQ(session->parameters->errors_file_name, "errors.txt");
}

// The error file under the output rule: a pipe is no error file (and is
// never waited on); a name that is another name of an input keeps the
// lines it held, and the input stays as it was.
TEST_F(SessionTest, ErrorFileNeverWritesThroughAnotherName) {
  // A pipe left by an earlier run would make mkfifo fail, so it is removed first.
  std::remove("pipe.txt");
  ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
  // Opening a pipe for writing normally blocks until a reader arrives, and there is none here. A
  // setter that simply opened it would hang the test instead of failing it.
  EXPECT_EQ(quorvane_tetra_set_param(session, "output_errors_in_file", "pipe.txt"), -1);
  EXPECT_FALSE(kw::LTRACE(k));
  std::remove("pipe.txt");
  std::remove("shared.txt");
  std::remove("input.txt");
  { std::ofstream("input.txt") << "input line\n"; }
  // A hard link gives one file two names, so a line written in place through shared.txt would also
  // appear in input.txt. link fails if the new name exists, hence the removals above.
  ASSERT_EQ(::link("input.txt", "shared.txt"), 0);
  EXPECT_EQ(quorvane_tetra_set_param(session, "output_errors_in_file", "shared.txt"), 0);
  EXPECT_TRUE(kw::LTRACE(k));
  session->units->write(KernelUnits::kErrorFile, "new line");
  // Closed before the files are read back, so that the written line has reached the disk file and
  // is not still in a buffer.
  EXPECT_EQ(quorvane_tetra_set_param(session, "output_tetra_files_close", "shared.txt"), 0);
  std::ifstream input("input.txt"), shared("shared.txt");
  // The extra parentheses around the first iterator keep each of these from being parsed as a
  // function declaration.
  const std::string in((std::istreambuf_iterator<char>(input)), {}), kept((std::istreambuf_iterator<char>(shared)), {});
  // Together the two checks show that the names no longer share a file: the input holds its one
  // line, while shared.txt starts with that line followed by the new one.
  EXPECT_EQ(in, "input line\n");
  EXPECT_EQ(kept.rfind("input line\nnew line", 0), 0u) << kept;
}

// These names store nothing that is checked in the parameter block; their effect is read from the
// kernel's own words straight after the call.
TEST_F(SessionTest, KernelParametersActAtOnce) {
  EXPECT_EQ(quorvane_tetra_set_param(session, "set_tetra_code_error", "160"), 0);
  EXPECT_EQ(kw::CODERR(k), 160);
  // The accepted code is also counted, once. The refused "none" below must leave that count at 1.
  EXPECT_EQ(kw::NBWAR(k), 1);
  EXPECT_EQ(quorvane_tetra_set_param(session, "set_tetra_code_error", "none"), -1);
  EXPECT_EQ(kw::NBWAR(k), 1);

  // A reference, so the checks below read the live timers after each call and not a copy taken
  // here.
  auto &total = qv::tetra::tet_sd_record(k).m_chrono1.CPU_TETRAG;
  EXPECT_EQ(quorvane_tetra_set_param(session, "chrono_tetra", "1"), 0);
  // "1" sets the third entry to 1 and "0" brings it back to 0. The call with "2" is checked
  // through the first entry, and only for not being negative.
  EXPECT_EQ(total(3), 1.0);
  EXPECT_EQ(quorvane_tetra_set_param(session, "chrono_tetra", "2"), 0);
  EXPECT_GE(total(1), 0.0);
  EXPECT_EQ(quorvane_tetra_set_param(session, "chrono_tetra", "0"), 0);
  EXPECT_EQ(total(3), 0.0);
  EXPECT_EQ(quorvane_tetra_set_param(session, "chrono_tetra", "x"), -1);
}

}  // namespace
