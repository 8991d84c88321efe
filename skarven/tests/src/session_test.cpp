// The parallel mesher's session through its C API: parameters, emitters,
// the debug file, progress, result getters and the session's lifetime.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "skarven/src/skv_session.h"
#include "testing/alloc_hook.h"
#include "testing/message_recorder.h"

namespace {

// Gives each test a fresh context and session, and a recorder that keeps the messages sent through
// the context. The tests set parameters by name or write the session's fields directly, then check
// the status, the fields and the recorded messages. The session is deleted before its context.
struct SessionTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  skv_session *session = nullptr;
  qv_test::MessageRecorder recorder;

  void SetUp() override {
    context = quorvane_context_new();
    ASSERT_NE(context, nullptr);
    recorder.install(context);
    session = quorvane_skarven_session_new(context);
    ASSERT_NE(session, nullptr);
    // Drops whatever creating the session has sent, so a test counts only its own messages.
    recorder.messages.clear();
  }
  void TearDown() override {
    quorvane_skarven_session_delete(session);
    quorvane_context_delete(context);
  }
  int set(const char *name, const char *value) { return quorvane_skarven_set_param(session, name, value); }
};

// Gives an empty string when the file does not exist, so a comparison with expected text fails and
// nothing crashes.
std::string file_text(const char *path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(SessionTest, ParametersByName) {
  // A size has an absolute and a relative field, and the suffix r selects the relative one.
  // Setting either puts the other back to -1, so the two spellings never hold together: 0.2r gives
  // -1 and 0.2, then 12 gives 12 and -1.
  EXPECT_EQ(set("max_size", "0.2r"), 0);
  EXPECT_EQ(session->max_size_relative, 0.2);
  EXPECT_EQ(session->max_size, -1.0);
  EXPECT_EQ(set("max_size", "12"), 0);
  EXPECT_EQ(session->max_size, 12.0);
  EXPECT_EQ(session->max_size_relative, -1.0);
  // Values are read whole, in decimal.
  EXPECT_EQ(set("min_size", "1.5x"), -1);
  // strtod alone would read this as 16, and would read 1.5 from the value above and stop at the x.
  // Both have to be refused.
  EXPECT_EQ(set("min_size", "0x10"), -1);
  EXPECT_EQ(set("min_size", "1.5"), 0);
  EXPECT_EQ(session->min_size, 1.5);
  EXPECT_EQ(session->min_size_relative, -1.0);
  EXPECT_EQ(set("gradation", "1.5"), 0);
  EXPECT_EQ(session->gradation, 1.5);
  // A whole-number parameter is not rounded or cut: 2.7 does not become 2, and 1e300, which no int
  // can hold, is refused too.
  EXPECT_EQ(set("verbose", "2.7"), -1);
  EXPECT_EQ(set("verbose", "1e300"), -1);
  EXPECT_EQ(set("verbose", "2"), 0);
  EXPECT_EQ(session->verbose, 2);
  EXPECT_EQ(set("metric", "aniso"), 0);
  EXPECT_EQ(session->metric, 1);
  EXPECT_EQ(set("metric", "iso"), 0);
  EXPECT_EQ(session->metric, 0);
  // Words are stored as numbers, and their case counts: Strong is among the refused values below.
  EXPECT_EQ(set("optimisation_level", "strong"), 0);
  EXPECT_EQ(session->optimisation_level, 30);
  EXPECT_EQ(set("boundary_layer_size_mode", "local"), 0);
  EXPECT_EQ(session->boundary_layer_size_mode, 2);
  EXPECT_EQ(set("debug", "1"), 0);
  EXPECT_EQ(session->debug, 1);
  EXPECT_EQ(set("debug", "false"), 0);
  EXPECT_EQ(set("debug", "true"), 0);
  EXPECT_EQ(session->debug, 1);
  EXPECT_EQ(set("debug", "no"), 0);
  EXPECT_EQ(session->debug, 0);

  // Refused values leave the session as it was.
  const char *refused[][2] = {
      {"max_size", "r"},      {"max_size", ""},         {"debug", "Yes"},         {"debug", "TRUE"},
      {"debug", " 1"},        {"metric", "isotrop"},    {"optimisation_level", "Strong"},
      {"verbose", "x"},       {"gradation", "fast"},    {"maxsize", "1"},         {"max_sizes", "1"},
      {"verbos", "1"},        {"", "1"},
  };
  // Each refusal says so, naming the parameter (or the unknown name).
  for (const auto &r : refused) {
    // Cleared for each row so that the size of 1 below means exactly one message for this refusal.
    recorder.messages.clear();
    EXPECT_EQ(set(r[0], r[1]), -1) << r[0] << " = '" << r[1] << "'";
    ASSERT_EQ(recorder.messages.size(), 1u) << r[0];
    EXPECT_LT(recorder.messages[0].code, 0);
    EXPECT_NE(recorder.messages[0].description.find(r[0]), std::string::npos)
        << recorder.messages[0].description;
  }
  EXPECT_EQ(session->optimisation_level, 30);
  EXPECT_EQ(session->max_size, 12.0);
  EXPECT_EQ(session->debug, 0);
  recorder.messages.clear();
  // A null name, value or session is refused without a message, unlike the wrong values above.
  EXPECT_EQ(set(nullptr, "1"), -1);
  EXPECT_EQ(set("verbose", nullptr), -1);
  EXPECT_EQ(quorvane_skarven_set_param(nullptr, "verbose", "1"), -1);
  EXPECT_TRUE(recorder.messages.empty());
}

// Values that read but that no run can use: refused where they are set,
// with the parameter, the value and what is valid; the session unchanged.
TEST_F(SessionTest, ValuesOutOfRangeAreRefused) {
  // valid is a piece of the text the refusal has to contain, not a value to set.
  struct Row {
    const char *name, *value, *valid;
  };
  const Row rows[] = {
      {"max_number_of_threads", "0", "1 to 1024"},       {"max_number_of_threads", "-1", "1 to 1024"},
      {"max_number_of_threads", "100000", "1 to 1024"},  {"number_of_subdomains", "-1", "0 (chosen"},
      {"gradation", "-1", "1 or more"},                  {"gradation", "0.5", "1 or more"},
      {"max_size", "-1", "0 (unset) or more"},           {"min_size", "-0.5r", "0 (unset) or more"},
      {"boundary_layer_height", "-1", "0 or more"},      {"boundary_layer_progression", "-2", "0 or more"},
      {"metric_subsegment_length", "0", "above 0"},      {"metric_subsegment_level", "-1", "0 or more"},
  };
  // A plain copy of the struct, used only to compare numbers afterwards. Its pointers are shared
  // with the session, so nothing may be freed through it.
  const skv_session before = *session;
  for (const Row &r : rows) {
    recorder.messages.clear();
    EXPECT_EQ(set(r.name, r.value), -1) << r.name << " = " << r.value;
    ASSERT_EQ(recorder.messages.size(), 1u) << r.name;
    const std::string &said = recorder.messages[0].description;
    EXPECT_NE(said.find(r.name), std::string::npos) << said;
    // The value is quoted as it was typed, so -0.5r appears with its sign and suffix.
    EXPECT_NE(said.find(std::string("\"") + r.value + "\""), std::string::npos) << said;
    EXPECT_NE(said.find(r.valid), std::string::npos) << said;
  }
  EXPECT_EQ(session->max_number_of_threads, before.max_number_of_threads);
  EXPECT_EQ(session->number_of_subdomains, before.number_of_subdomains);
  EXPECT_EQ(session->gradation, before.gradation);
  EXPECT_EQ(session->max_size, before.max_size);
  EXPECT_EQ(session->min_size_relative, before.min_size_relative);
  // The ends of the ranges are valid: 1024 threads and a gradation of exactly 1 are accepted.
  EXPECT_EQ(set("max_number_of_threads", "1024"), 0);
  EXPECT_EQ(set("gradation", "1"), 0);
}

// The default worker count follows the cores the calling thread may run on
// (its affinity mask), never above four; an asked count still acts. Each
// mask is set on a thread of its own so the test's thread keeps its cores.
TEST_F(SessionTest, DefaultThreadsFollowTheUsableCores) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cores;
  // The allowed cores need not start at 0 or be consecutive. With 2, 3, 6 and 7 allowed, keeping
  // two has to give a mask of 2 and 3, so their numbers are collected first.
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) cores.push_back(c);
  const int usable = static_cast<int>(cores.size());
  // Counts the machine cannot offer are skipped, so on a machine with two usable cores only 1 and
  // 2 are tried.
  for (int keep : {1, 2, 3, usable}) {
    if (keep > usable) continue;
    int defaults = -1, asked = -1;
    // With a pid of 0 the mask applies to the calling thread alone and goes away with it. The join
    // comes before defaults and asked are read, so the two threads never use them at the same
    // time.
    std::thread([&] {
      cpu_set_t mask;
      CPU_ZERO(&mask);
      for (int i = 0; i < keep; ++i) CPU_SET(cores[i], &mask);
      // Leaving early keeps both results at -1, so the checks below fail and no count taken under
      // the wrong mask is compared.
      if (sched_setaffinity(0, sizeof mask, &mask) != 0) return;
      skv_session *s = quorvane_skarven_session_new(context);
      if (!s) return;
      defaults = s->max_number_of_threads;
      if (quorvane_skarven_set_param(s, "max_number_of_threads", "8") == 0) asked = s->max_number_of_threads;
      quorvane_skarven_session_delete(s);
    }).join();
    // Two cores give 2 and eight give 4. The cap is for the default only, as the asked 8 is kept
    // in full.
    EXPECT_EQ(defaults, std::min(keep, 4)) << keep << " cores";
    EXPECT_EQ(asked, 8) << keep << " cores";
  }
}

// Answers a mesh's count request from an int owned by the test, so changing that int changes what
// the mesh reports next. A negative value stands for a failing callback, and n is then not
// written. The int has to live as long as the mesh is asked.
quorvane_status_t count_of(int *n, void *user_data) {
  const int value = *static_cast<const int *>(user_data);
  if (value < 0) return -1;
  *n = value;
  return 0;
}

TEST_F(SessionTest, NormalisedForARunWithTheAutomaticCount) {
  struct Row {
    double gradation, progression, min_size, min_relative;
    double want_gradation, want_progression, want_min, want_relative;
  };
  // In the first row a gradation of 0 becomes 1.05, a progression of -0.5 becomes 1 and a min_size
  // of -1 becomes 0, while the relative size keeps its -1. In the second, a progression of exactly
  // 0 stays. The third is already usable and comes back unchanged.
  const Row rows[] = {
      {0, -0.5, -1, -1, 1.05, 1.0, 0.0, -1.0},
      {-2, 0.0, 2, 0.3, 1.05, 0.0, 2.0, 0.3},
      {1.2, 3, 0, 0, 1.2, 3, 0, 0},
  };
  for (const Row &r : rows) {
    // Written to the fields directly, because the setter refuses values such as a gradation of -2.
    session->gradation = r.gradation;
    session->boundary_layer_progression = r.progression;
    session->min_size = r.min_size;
    session->min_size_relative = r.min_relative;
    session->number_of_subdomains = 0;
    ASSERT_EQ(skv_normalise_parameters(session), 0);
    EXPECT_EQ(session->gradation, r.want_gradation);
    EXPECT_EQ(session->boundary_layer_progression, r.want_progression);
    EXPECT_EQ(session->min_size, r.want_min);
    EXPECT_EQ(session->min_size_relative, r.want_relative);
    EXPECT_EQ(session->number_of_subdomains, 0);  // no input
  }
  // A NaN is left alone by the ordered comparisons.
  session->gradation = std::nan("");
  skv_normalise_parameters(session);
  EXPECT_TRUE(std::isnan(session->gradation));

  quorvane_mesh_t *mesh = quorvane_mesh_new(context);
  ASSERT_NE(mesh, nullptr);
  int vertices = 0, triangles = 10;
  ASSERT_EQ(quorvane_mesh_set_get_vertex_count(mesh, count_of, &vertices), 0);
  ASSERT_EQ(quorvane_mesh_set_get_triangle_count(mesh, count_of, &triangles), 0);
  // Counts without faces to read: one subdomain whatever the counts.
  for (const int n : {49999, 100000, 1650000, -1, 0}) {
    vertices = n;
    EXPECT_EQ(skv_automatic_subdomain_count(mesh, 4), 1) << n;
  }
  vertices = 100000;
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, mesh), 0);
  // A negative count is treated like 0 and chosen automatically. Now that an input is set the
  // result is 1, where without an input it stayed 0.
  session->number_of_subdomains = -4;
  skv_normalise_parameters(session);
  EXPECT_EQ(session->number_of_subdomains, 1);
  quorvane_mesh_delete(mesh);
}

// Relations between parameters and against the input, checked before a
// run: the sizes' order, and no more subdomains than the input can feed.
TEST_F(SessionTest, RelationsCheckedBeforeARun) {
  quorvane_mesh_t *mesh = quorvane_mesh_new(context);
  ASSERT_NE(mesh, nullptr);
  int vertices = 800, triangles = 1596;
  ASSERT_EQ(quorvane_mesh_set_get_vertex_count(mesh, count_of, &vertices), 0);
  ASSERT_EQ(quorvane_mesh_set_get_triangle_count(mesh, count_of, &triangles), 0);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, mesh), 0);
  // The division rounds down, so most is the largest count accepted and most + 1 the first one
  // refused, whatever the constant is. Both are used in the rows below.
  const int most = 800 / kSkvVerticesPerSubdomain;
  struct Row {
    const char *min_size, *max_size;
    int subdomains;
    int status;
    const char *said;
  };
  // Absolute sizes are compared with each other, and relative ones likewise. A 0 means unset, so a
  // min_size of 0 beside a max_size of 0.1 passes, and two zeros leave only the subdomain count to
  // be judged.
  const Row rows[] = {
      {"1", "0.1", 0, -1, "min_size 1 is larger than max_size 0.1"},
      {"0.2r", "0.1r", 0, -1, "min_size 0.2r is larger than max_size 0.1r"},
      {"0.1", "1", 0, 0, ""},
      {"0", "0.1", 0, 0, ""},
      {"0", "0", most + 1, -1, "number_of_subdomains"},
      {"0", "0", most, 0, ""},
  };
  for (const Row &r : rows) {
    // Both sizes are set again for every row. An absolute value also resets the relative field, so
    // the 0.2r and 0.1r of one row do not reach the next.
    ASSERT_EQ(set("min_size", r.min_size), 0);
    ASSERT_EQ(set("max_size", r.max_size), 0);
    session->number_of_subdomains = r.subdomains;
    recorder.messages.clear();
    EXPECT_EQ(skv_check_parameters(session), r.status) << r.min_size << " " << r.max_size << " " << r.subdomains;
    if (r.status != 0) {
      ASSERT_EQ(recorder.messages.size(), 1u);
      EXPECT_NE(recorder.messages[0].description.find(r.said), std::string::npos) << recorder.messages[0].description;
    } else {
      // Parameters that pass are passed in silence.
      EXPECT_TRUE(recorder.messages.empty());
    }
  }
  // A layer asked for without what grows it.
  struct Layer {
    const char *generation, *mode, *height;
    int status;
    const char *said;
  };
  // The first three rows each lack one condition and meet the other two, so the message has to
  // name the one that is missing. The last row meets all three.
  const Layer layers[] = {
      {"regular", "global", "0.01", -1, "a layer needs element_generation orthogonal"},
      {"orthogonal", nullptr, "0.01", -1, "a layer needs boundary_layer_size_mode global or local"},
      {"orthogonal", "global", "0", -1, "a layer needs a boundary_layer_height above 0"},
      {"orthogonal", "global", "0.01", 0, ""},
  };
  // Back to the automatic count, so that only the layer's own conditions can be refused.
  session->number_of_subdomains = 0;
  ASSERT_EQ(set("generate_boundary_layer", "yes"), 0);
  for (const Layer &l : layers) {
    // Clears the mode left by the row before; the row with a null mode depends on this.
    session->boundary_layer_size_mode = 0;
    ASSERT_EQ(set("element_generation", l.generation), 0);
    if (l.mode) {
      ASSERT_EQ(set("boundary_layer_size_mode", l.mode), 0);
    }
    ASSERT_EQ(set("boundary_layer_height", l.height), 0);
    recorder.messages.clear();
    EXPECT_EQ(skv_check_parameters(session), l.status) << l.said;
    if (l.status != 0) {
      ASSERT_EQ(recorder.messages.size(), 1u);
      EXPECT_NE(recorder.messages[0].description.find(l.said), std::string::npos) << recorder.messages[0].description;
    }
  }
  quorvane_mesh_delete(mesh);
}

// Runs the test body in a fresh directory of its own.
struct InDirectory {
  char saved[4096];
  std::string dir;
  InDirectory() {
    EXPECT_NE(getcwd(saved, sizeof saved), nullptr);
    char pattern[] = "/tmp/skv-session-XXXXXX";
    dir = mkdtemp(pattern);
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDirectory() {
    // unlink removes a link itself and not its target, and its failure is ignored, since a test
    // may have created neither file.
    unlink((dir + "/" + kSkvDebugFileName).c_str());
    unlink((dir + "/planted").c_str());
    // Goes back before the directory is removed, so the process is not left standing in one that
    // is gone.
    EXPECT_EQ(chdir(saved), 0);
    rmdir(dir.c_str());
  }
};

TEST_F(SessionTest, EmittersShiftCodesAndKeepADebugCopy) {
  // The last six digits are kept, 9000000 is added to them and the sign is put back: -3000 gives
  // -9003000, and 1999999 keeps 999999 and gives 9999999. When those digits are all zero, as in
  // 1000000 or -2000000, the result is 0.
  const int codes[][2] = {{0, 0},           {5, 9000005},   {-3000, -9003000}, {9001, 9009001},
                          {1000000, 0},     {-1, -9000001}, {-2000000, 0},     {1999999, 9999999}};
  for (const auto &c : codes) EXPECT_EQ(skv_shift_code(c[0]), c[1]) << c[0];

  InDirectory here;
  ASSERT_EQ(skv_message(session, 5, "five\n"), 0);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].code, 9000005);
  EXPECT_EQ(recorder.messages[0].sender, "skarven");
  struct stat st;
  EXPECT_NE(stat(kSkvDebugFileName, &st), 0);  // no debug file while debug is off

  // A text that looks like a format arrives as it stands.
  skv_message(session, 0, "%s%n");
  // The text is data and never a format: %s or %n used as one would read or write through
  // arguments that do not exist.
  EXPECT_EQ(recorder.messages.back().description, "%s%n");

  ASSERT_EQ(quorvane_skarven_set_param(session, "debug", "1"), 0);
  skv_message(session, -3000, "Not enough Memory\n");
  // The callback gets the shifted code, while the debug file checked below keeps the -3000 as it
  // was given.
  EXPECT_EQ(recorder.messages.back().code, -9003000);
  const int ints[2] = {4, 7};
  const double reals[1] = {2.5};
  skv_message_with_data(session, 12, ints, 2, reals, 1, "data\n");
  EXPECT_EQ(recorder.messages.back().reals, std::vector<double>({2.5}));
  // Only the two messages sent since debug was switched on are in the file; the earlier ones are
  // not added later.
  EXPECT_EQ(file_text(kSkvDebugFileName), "skarvendbg : -3000 - Not enough Memory\nskarvendbg : 12 - data\n");
}

TEST_F(SessionTest, DebugFileNeverFollowsAPlantedLink) {
  InDirectory here;
  { std::ofstream("planted") << "keep\n"; }
  // The link takes the very name the debug file would use, so opening it in the ordinary way would
  // write into planted.
  ASSERT_EQ(symlink("planted", kSkvDebugFileName), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "debug", "yes"), 0);
  EXPECT_EQ(skv_message(session, 1, "one\n"), 0);  // delivered all the same
  EXPECT_EQ(recorder.messages.size(), 1u);
  // Still just the first line: the message was delivered without its debug copy reaching the
  // link's target.
  EXPECT_EQ(file_text("planted"), "keep\n");
}

TEST_F(SessionTest, ProgressAtWholePercentages) {
  session->verbose = 3;
  // Progress is rounded down, so 19.99 is reported as 19. Then 19.5 also gives 19, which has been
  // reported, and sends nothing; 20.0 is the next whole step and sends a second message.
  ASSERT_EQ(skv_report_progress(session, 19.99), 0);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].description, "Progress : 19.00%\n");
  EXPECT_EQ(recorder.messages[0].code, 9009001);
  EXPECT_EQ(recorder.messages[0].reals, std::vector<double>({19.0}));
  skv_report_progress(session, 19.5);
  EXPECT_EQ(recorder.messages.size(), 1u);
  skv_report_progress(session, 20.0);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[1].description, "Progress : 20.00%\n");

  session->verbose = 2;
  // Put back to 0 so that 50 counts as new progress. The silence then comes from the verbosity of
  // 2 alone, and last_progress must not move either.
  session->last_progress = 0;
  skv_report_progress(session, 50);
  EXPECT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(session->last_progress, 0.0f);
}

// Serves only as a recognisable function pointer; the test looks at what the session stores and
// does not run it.
quorvane_status_t size_function(const double *, double *values, void *) {
  values[0] = 1;
  return 0;
}

TEST_F(SessionTest, GettersBeforeAndAfterResults) {
  int n = -7;
  // A non-null placeholder that is never dereferenced. Like the -7 in n, it shows that the getter
  // really wrote its null or 0.
  quorvane_mesh_t *mesh = reinterpret_cast<quorvane_mesh_t *>(&n);
  EXPECT_EQ(quorvane_skarven_get_subdomain_count(session, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(quorvane_skarven_get_mesh(session, &mesh), 0);
  EXPECT_EQ(mesh, nullptr);
  EXPECT_EQ(quorvane_skarven_get_mesh(session, nullptr), -1);

  ASSERT_EQ(skv_session_alloc_results(session, 2), 0);
  // A second call is allowed and replaces the arrays of the first, so the results stored below
  // must come after it.
  ASSERT_EQ(skv_session_alloc_results(session, 2), 0);  // the first arrays are freed
  // Getters count slots from 1 and the arrays from 0, so index 1 here is slot 2 in the calls
  // below.
  session->result_subdomain_numbers[1] = 5;
  session->result_vertex_numbers[1] = qv::int_array_new(4);
  // Three numbers go into room for four, so the getter has to give the count of 3 and not the
  // capacity.
  for (int g : {40, 41, 42}) qv::int_array_push(session->result_vertex_numbers[1], g);
  session->result_meshes[0] = quorvane_mesh_new_in_memory(context);
  // Taken off the context's list because the session now holds the mesh; otherwise both would free
  // it.
  quorvane_context_detach_object(context, session->result_meshes[0]);

  // The two slots just outside 1 to 2. n is set to 9 before each call to show that a failed call
  // writes 0 to it, unlike the getter of a single number further down, which leaves it alone.
  for (int slot : {0, 3}) {
    n = 9;
    EXPECT_EQ(quorvane_skarven_get_subdomain_index(session, slot, &n), -1);
    EXPECT_EQ(n, 0);
    n = 9;
    EXPECT_EQ(quorvane_skarven_get_subdomain_vertices_global_index_count(session, slot, &n), -1);
    EXPECT_EQ(n, 0);
  }
  EXPECT_EQ(quorvane_skarven_get_subdomain_index(session, 1, nullptr), -1);
  EXPECT_EQ(quorvane_skarven_get_subdomain_index(session, 2, &n), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(quorvane_skarven_get_subdomain_vertices_global_index_count(session, 2, &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(quorvane_skarven_get_subdomain_vertices_global_index(session, 2, 3, &n), 0);
  EXPECT_EQ(n, 42);
  for (int j : {0, 4}) {
    n = 9;
    EXPECT_EQ(quorvane_skarven_get_subdomain_vertices_global_index(session, 2, j, &n), -1);
    EXPECT_EQ(n, 9);  // nothing written
  }
  // Slot 1 has no edge list at all: that is a count of 0 with success, not an error.
  EXPECT_EQ(quorvane_skarven_get_subdomain_edges_global_index_count(session, 1, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(quorvane_skarven_get_subdomain_mesh(session, 1, &mesh), 0);
  EXPECT_EQ(mesh, session->result_meshes[0]);
  // A mesh can be given back for a slot that exists; slot 3 is beyond the two allocated and is
  // refused.
  EXPECT_EQ(quorvane_skarven_regain_subdomain_mesh(session, 1, mesh), 0);
  EXPECT_EQ(quorvane_skarven_regain_subdomain_mesh(session, 3, mesh), -1);

  // Size maps: NULL clears both pairs; one type never clears the other.
  quorvane_sizemap_t *iso = quorvane_sizemap_new(context, QUORVANE_SIZEMAP_TYPE_ISO_3D,
                                                 reinterpret_cast<quorvane_sizemap_fn>(size_function), &n);
  quorvane_sizemap_t *aniso = quorvane_sizemap_new(context, QUORVANE_SIZEMAP_TYPE_ANISO_3D,
                                                   reinterpret_cast<quorvane_sizemap_fn>(size_function), nullptr);
  ASSERT_NE(iso, nullptr);
  ASSERT_NE(aniso, nullptr);
  // The order matters: setting iso after aniso shows that the first function is still there.
  EXPECT_EQ(quorvane_skarven_set_sizemap(session, aniso), 0);
  EXPECT_EQ(quorvane_skarven_set_sizemap(session, iso), 0);
  EXPECT_NE(session->aniso_size_function, nullptr);
  EXPECT_EQ(session->iso_size_user_data, &n);
  EXPECT_EQ(quorvane_skarven_set_sizemap(session, nullptr), 0);
  EXPECT_EQ(session->aniso_size_function, nullptr);
  EXPECT_EQ(session->iso_size_function, nullptr);
  quorvane_sizemap_delete(iso);
  quorvane_sizemap_delete(aniso);

  EXPECT_EQ(quorvane_skarven_get_version_major(), 1);
  EXPECT_EQ(quorvane_skarven_get_version_minor(), 0);
  EXPECT_EQ(quorvane_skarven_get_version_patch(), 0);
  EXPECT_STREQ(quorvane_skarven_get_version_string(), "Skarven 1.0-0");
  EXPECT_EQ(quorvane_skarven_mesh(session), -1);  // no driver yet
  EXPECT_EQ(quorvane_skarven_mesh(nullptr), -1);
}

// Points and no face: refused with the message every volume mesher gives.
TEST_F(SessionTest, ASurfaceWithoutTrianglesIsRefused) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, 3), 0);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, mesh), 0);
  EXPECT_EQ(quorvane_skarven_mesh(session), -1);
  bool named = false;
  // All messages are searched, since others may come before this one. It has to be an error, with
  // a negative code, and match the text exactly.
  for (const auto &m : recorder.messages)
    named |= m.code < 0 && m.description == "The input surface has no triangles: it encloses no volume\n";
  EXPECT_TRUE(named) << recorder.text();
  quorvane_mesh_t *result = nullptr;
  quorvane_skarven_get_mesh(session, &result);
  EXPECT_EQ(result, nullptr);
  quorvane_mesh_delete(mesh);
}

TEST(SkarvenSession, BannersAndTheContextDeletedFirst) {
  qv_test::MessageRecorder recorder;
  quorvane_context_t *context = quorvane_context_new();
  recorder.install(context);
  quorvane_context_set_banner(context, 1);
  skv_session *session = quorvane_skarven_session_new(context);
  ASSERT_NE(session, nullptr);
  // With the banner on, creating a session sends one message and deleting it sends another, hence
  // the 2 below.
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_NE(recorder.messages[0].description.find("QV-Skarven"), std::string::npos);
  ASSERT_EQ(quorvane_skarven_session_delete(session), 0);
  EXPECT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(quorvane_skarven_session_delete(nullptr), 0);

  // Results stored, then the context goes first: each mesh freed once.
  quorvane_context_set_banner(context, 0);
  session = quorvane_skarven_session_new(context);
  ASSERT_EQ(skv_session_alloc_results(session, 1), 0);
  session->result_meshes[0] = quorvane_mesh_new_in_memory(context);
  quorvane_context_detach_object(context, session->result_meshes[0]);
  session->merged_mesh = quorvane_mesh_new_in_memory(context);
  quorvane_context_detach_object(context, session->merged_mesh);
  session->result_tetrahedron_numbers[0] = qv::int_array_new(1);
  // The session is not deleted by the test: the context does that, together with the results the
  // session holds. The meshes were detached above so that the context does not free them a second
  // time.
  quorvane_context_delete(context);
}

TEST(SkarvenSession, CreationAndSettersUnderAllocationFailures) {
  qv_test::MessageRecorder recorder;
  quorvane_context_t *context = quorvane_context_new();
  recorder.install(context);
  quorvane_context_set_banner(context, 1);
  skv_session *session = nullptr;
  // The first function is the work tried under failing allocations, the second cleans up after it.
  // Statuses are not checked, because any of the calls may be the one that fails.
  qv_test::for_each_allocation_failure(
      [&] {
        session = quorvane_skarven_session_new(context);
        if (!session) return;
        quorvane_skarven_set_param(session, "max_size", "2r");
        quorvane_skarven_set_param(session, "debug", "0");
        skv_session_alloc_results(session, 3);
        skv_report_progress(session, 40);
      },
      [&] {
        // session is null here when its creation failed, which the delete function accepts. It is
        // set to null afterwards so that the next pass never sees a freed session.
        quorvane_skarven_session_delete(session);
        session = nullptr;
        recorder.messages.clear();
      });
  quorvane_context_delete(context);
}

TEST(SkarvenSession, TwoSessionsOnTwoThreads) {
  // Each thread has its own context and sessions, so the only thing the two can share is state
  // inside the library. There are no checks on values: the test is that 50 overlapping rounds of
  // creating, setting, reporting and deleting end without a crash or a report from a thread
  // checker.
  auto run = [] {
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    for (int i = 0; i < 50; ++i) {
      skv_session *session = quorvane_skarven_session_new(context);
      quorvane_skarven_set_param(session, "verbose", "5");
      quorvane_skarven_set_param(session, "max_size", "0.5r");
      skv_report_progress(session, i);
      skv_session_alloc_results(session, 2);
      quorvane_skarven_session_delete(session);
    }
    quorvane_context_delete(context);
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
}

}  // namespace
