/*
 * Drives a session through its life: creation from a context, parameters, messages, tolerances, a
 * run, the fetching of results, and deletion. Messages end up in the context's recorder unless a
 * callback of the session's own replaces it, so the tests read outcomes from that recorder as well
 * as from return values and session fields. Runs use either the session's own steps or fakes
 * placed in its step table, which show what was called and with which output CAD. A working CAD
 * that lives on a test's stack has to be detached before the session is deleted.
 */
#include "plexura/dravik/kernel/model/drv_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "plexura/dravik/tests/dravik_fixture.h"
#include "plexura/dravik/kernel/model/drv_cad.h"
#include "quorvane/cad.h"
#include "quorvane/dcad.h"
#include "quorvane/element_generation_map.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"

namespace {

using dravik_test::Context;

// The unusual result 42 shows up as the return value of drv_send_message, which proves that the
// callback's own status is passed back to the sender.
int other_callback(quorvane_message_t *, void *) { return 42; }

TEST(DrvSession, NewTakesDefaultsAndTheContextsCallbacks) {
  Context c;
  // Set before the session exists: the session picks the banner up at creation, where 2 is
  // expected below.
  quorvane_context_set_banner(c.context, 2);
  EXPECT_EQ(drv_session_new(nullptr), nullptr);
  drv_session *s = drv_session_new(c.context);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->context, c.context);
  EXPECT_EQ(s->base->message_callback(), reinterpret_cast<qv::generic_callback>(&qv_test::MessageRecorder::callback));
  EXPECT_EQ(s->base->message_user_data(), &c.recorder);
  EXPECT_EQ(s->banner, 2);
  EXPECT_EQ(s->verbosity, 3);
  EXPECT_EQ(s->tolerances.trace_level, 1);
  EXPECT_EQ(s->progress_max, 100);
  EXPECT_EQ(s->flags_a, 0xDC);
  EXPECT_EQ(s->flags_b, 0x0A);
  EXPECT_EQ(s->tolerances.tag_flags, 0xD5);
  EXPECT_STREQ(s->debug_directory, ".");

  EXPECT_EQ(drv_session_set_message_callback(s, other_callback, nullptr), 0);
  EXPECT_EQ(drv_send_message(s, 0, "x"), 42);
  // A null callback does not silence the session but puts the context's callback back. The
  // recorder therefore holds "y\n" alone, "x" having gone to other_callback.
  EXPECT_EQ(drv_session_set_message_callback(s, nullptr, nullptr), 0);
  EXPECT_EQ(drv_send_message(s, 0, "y\n"), 0);
  EXPECT_EQ(dravik_test::texts(c.recorder), std::vector<std::string>{"y\n"});
  EXPECT_EQ(drv_session_set_message_callback(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(drv_session_set_banner(s, 0), 0);
  drv_session_delete(s);
  drv_session_delete(nullptr);
}

TEST(DrvSession, ContextDeletionFreesALiveSession) {
  // Counted before the context is made, so that the context's own blocks must be gone as well when
  // the inner scope ends. The session is deliberately not deleted there; its memory has to go with
  // the context.
  const long before = qv_test::live_blocks();
  {
    Context c;
    drv_session *s = drv_session_new(c.context);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(drv_session_set_param(s, "debug", "yes"), 0);
  }
  EXPECT_EQ(qv_test::live_blocks(), before);
}

TEST(DrvSession, AllocationFailuresGiveNullOrTheAllocationMessage) {
  Context c;
  // Creation is repeated with its allocations failing. The result goes straight into the delete
  // call, which accepts the null that a failed creation returns.
  qv_test::for_each_allocation_failure([&] { drv_session_delete(drv_session_new(c.context)); }, [] {});

  drv_session *s = drv_session_new(c.context);
  // Zero makes the very next allocation fail, here the one for the formatted text. The call still
  // returns 0, because a fixed text goes out in place of the message and the recorder accepts it.
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(drv_send_format(s, 0, "face %d\n", 3), 0);
  qv_test::fail_allocation_after(0);
  const double v = 1.0;
  EXPECT_EQ(drv_send_format_data(s, 9001, nullptr, 0, &v, 1, "progress %d\n", 3), 0);
  ASSERT_EQ(c.recorder.messages.size(), 2u);
  EXPECT_EQ(c.recorder.messages[0].code, -1);
  EXPECT_EQ(c.recorder.messages[0].description, "Unable to allocate memmory for info message output !\n ");
  // The replacement text carries code -1 in both cases. The second call's 9001 and its real value
  // are dropped, and the -1 is not folded into the range used for messages with data.
  EXPECT_EQ(c.recorder.messages[1].code, -1);
  EXPECT_EQ(c.recorder.messages[1].description,
            "Unable to allocate memmory for message (with data) output !\n ");
  drv_session_delete(s);
}

TEST(DrvSession, VerbosityMapRefusesOutsideZeroToTen) {
  Context c;
  drv_session *s = drv_session_new(c.context);
  // Indexed by level. Levels 1 and 2 share the value 5, and a new session's defaults (verbosity 3,
  // trace level 1) do not occur in the table, so setting any level changes both fields.
  const int expected[] = {0, 5, 5, 10, 20, 30, 40, 50, 70, 90, 100};
  for (int level = 0; level <= 10; ++level) {
    EXPECT_EQ(drv_session_set_verbosity(s, level), 0);
    EXPECT_EQ(s->verbosity, expected[level]);
    EXPECT_EQ(s->tolerances.trace_level, expected[level]);
  }
  // The loop above ended at level 10, so 100 in both fields means that a refused level changed
  // nothing.
  for (int level : {11, -1, INT_MIN}) {
    EXPECT_EQ(drv_session_set_verbosity(s, level), -1);
    EXPECT_EQ(s->verbosity, 100);
    EXPECT_EQ(s->tolerances.trace_level, 100);
  }
  drv_session_delete(s);
}

TEST(DrvSession, TolerancesFromTheDiagonal) {
  Context c;
  drv_session *s = drv_session_new(c.context);
  // Zeroed apart from the diagonal set below, so the tolerances computed here can come from that
  // one length only.
  drv_cad cad{};
  s->working_cad = &cad;
  cad.diagonal = 100.0;
  ASSERT_EQ(drv_session_set_tolerances(s), 0);
  // Each default is a fixed fraction of the diagonal of 100: 1e-5 gives 0.001 for the nano and
  // periodic tolerances, 5e-4 gives 0.05 for sewing and 1e-4 gives 0.01 for periodic splitting.
  EXPECT_DOUBLE_EQ(s->tolerances.nano_tolerance, 0.001);
  EXPECT_DOUBLE_EQ(s->tolerances.sewing_tolerance, 0.05);
  EXPECT_DOUBLE_EQ(s->tolerances.periodic_tolerance, 0.001);
  EXPECT_DOUBLE_EQ(s->tolerances.periodic_split_tolerance, 0.01);

  // Absolute values given are kept; relative ones set by name are used.
  s->working_cad = nullptr;  // not the session's to free
  drv_session_delete(s);
  s = drv_session_new(c.context);
  s->working_cad = &cad;
  ASSERT_EQ(drv_session_set_param(s, "sewing_tolerance", "0.3"), 0);
  // The trailing "r" marks a value relative to the diagonal: 0.002 * 100 = 0.2. The sewing
  // tolerance above has no suffix and stays 0.3 whatever the diagonal.
  ASSERT_EQ(drv_session_set_param(s, "periodic_split_tolerance", "0.002r"), 0);
  ASSERT_EQ(drv_session_set_tolerances(s), 0);
  EXPECT_EQ(s->tolerances.sewing_tolerance, 0.3);
  EXPECT_DOUBLE_EQ(s->tolerances.periodic_split_tolerance, 0.2);
  char value[256];
  ASSERT_EQ(drv_session_get_param(s, "sewing_tolerance", value), 0);
  // A parameter reads back as text with six decimals, not as the string it was set from.
  EXPECT_STREQ(value, "0.300000");

  // Each refusal says why (no face here to blame).
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    cad.diagonal = bad;
    // The successful call above left a value here. Resetting it to 0 shows that a refused diagonal
    // is noticed before this tolerance is written.
    s->tolerances.nano_tolerance = 0.0;
    c.recorder.messages.clear();
    EXPECT_EQ(drv_session_set_tolerances(s), -1) << bad;
    EXPECT_EQ(s->tolerances.nano_tolerance, 0.0) << bad;
    ASSERT_EQ(c.recorder.messages.size(), 1u) << bad;
    EXPECT_EQ(c.recorder.messages[0].code, -1);
    EXPECT_EQ(c.recorder.messages[0].description,
              "The CAD cannot be preprocessed: its points all coincide or none evaluates\n");
  }
  s->working_cad = nullptr;
  EXPECT_EQ(drv_session_set_tolerances(s), -1);
  drv_session_delete(s);
}

TEST(DrvSession, MessagesWithDataFoldTheirCode) {
  struct Case {
    int code, sent;
  };
  // The last six digits are kept and 3000000 is added away from zero: 2009001 leaves 9001 and
  // gives 3009001, INT_MIN leaves -483648 and gives -3483648. The sign is that of the remainder,
  // not of the code, so -1000000 leaves 0 and gives plus 3000000.
  const Case cases[] = {{9001, 3009001},   {-1, -3000001},      {-1000000, 3000000},
                        {0, 3000000},      {8003, 3008003},     {2009001, 3009001},
                        {-5341, -3005341}, {INT_MIN, -3483648}, {INT_MAX, 3483647}};
  for (const Case &k : cases) EXPECT_EQ(drv_fold_code(k.code), k.sent) << k.code;

  Context c;
  drv_session *s = drv_session_new(c.context);
  const int ints[2] = {4, 5};
  const double reals[1] = {0.5};
  EXPECT_EQ(drv_send_message_data(s, 9001, ints, 2, reals, 1, "p\n"), 0);
  // Without data the code goes out as given: -1 stays -1, where the data variant would send
  // -3000001.
  EXPECT_EQ(drv_send_message(s, -1, "plain\n"), 0);
  ASSERT_EQ(c.recorder.messages.size(), 2u);
  const auto &m = c.recorder.messages[0];
  EXPECT_EQ(m.code, 3009001);
  EXPECT_EQ(m.sender, "Plexura");
  EXPECT_EQ(m.integers, (std::vector<int>{4, 5}));
  EXPECT_EQ(m.reals, (std::vector<double>{0.5}));
  EXPECT_EQ(c.recorder.messages[1].code, -1);
  EXPECT_EQ(c.recorder.messages[1].sender, "Plexura");
  EXPECT_EQ(drv_send_message_data(s, 1, nullptr, -1, nullptr, 0, "bad count\n"), -1);
  EXPECT_EQ(drv_send_message(nullptr, 0, "x"), -1);
  drv_session_delete(s);
}

// Counts this process's open descriptors through Linux's /proc. The descriptor that the iteration
// itself holds is part of the count, so a result is meaningful only when compared with another
// call's.
int open_descriptors() {
  int n = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1 : 0;
  return n;
}

TEST(DrvSession, DebugFileOnlyUnderADirectoryTheCallerNamed) {
  Context c;
  const int descriptors = open_descriptors();
  drv_session *s = drv_session_new(c.context);
  ASSERT_EQ(drv_session_set_param(s, "debug", "1"), 0);
  // Debug is on, yet the default directory "." does not count as named by the caller, so no file
  // may appear. The check needs a working directory without an earlier dravikdbg.txt.
  drv_send_message(s, 0, "first\n");
  EXPECT_FALSE(std::filesystem::exists("dravikdbg.txt"));

  // The same "." as the default, but now set explicitly, and that is what allows the file.
  ASSERT_EQ(drv_session_set_param(s, "debug_directory", "."), 0);
  drv_send_message(s, 0, "second\n");
  drv_send_message_data(s, 9001, nullptr, 0, nullptr, 0, "third\n");
  // The file starts with the first message after the directory was named; "first" is not added
  // later. It shows the caller's code 9001, whereas the callback receives the folded 3009001.
  EXPECT_EQ(qv_test::read_file("dravikdbg.txt"), "dravikdbg : 0 - second\ndravikdbg : 9001 - third\n");

  // Switching debug off stops the lines; the file is still closed at the end.
  ASSERT_EQ(drv_session_set_param(s, "debug", "0"), 0);
  drv_send_message(s, 0, "fourth\n");
  EXPECT_EQ(c.recorder.messages.size(), 4u);
  drv_session_delete(s);
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(qv_test::read_file("dravikdbg.txt"), "dravikdbg : 0 - second\ndravikdbg : 9001 - third\n");

  // A directory that does not exist: messages still go out.
  Context d;
  s = drv_session_new(d.context);
  drv_session_set_param(s, "debug", "1");
  drv_session_set_param(s, "debug_directory", "missing/dir");
  EXPECT_EQ(drv_send_message(s, 0, "kept\n"), 0);
  EXPECT_EQ(d.recorder.messages.size(), 1u);
  drv_session_delete(s);
}

// The debug copy under the output rule: a pipe of that name is refused at
// once (the messages go out, nothing waits for a reader); a name that is
// another name of a file leaves that file as it was.
TEST(DrvSession, DebugFileNeitherWaitsOnAPipeNorWritesThroughAHardLink) {
  // Leftovers of an earlier run have to go first, since mkfifo fails when the name already exists.
  std::filesystem::remove_all("drv-side");
  std::filesystem::create_directory("drv-side");
  ASSERT_EQ(::mkfifo("drv-side/dravikdbg.txt", 0600), 0);
  // The order matters: the first pass meets the pipe, then at its end removes it and prepares the
  // hard link that the second pass meets.
  for (const bool pipe : {true, false}) {
    Context c;
    drv_session *s = drv_session_new(c.context);
    drv_session_set_param(s, "debug", "1");
    drv_session_set_param(s, "debug_directory", "drv-side");
    EXPECT_EQ(drv_send_message(s, 0, "kept\n"), 0);
    EXPECT_EQ(c.recorder.messages.size(), 1u);
    drv_session_delete(s);
    if (pipe) {
      EXPECT_TRUE(std::filesystem::is_fifo("drv-side/dravikdbg.txt"));
      std::filesystem::remove("drv-side/dravikdbg.txt");
      { std::FILE *f = std::fopen("drv-side/input.mesh", "w"); std::fputs("input\n", f); std::fclose(f); }
      // From here on both names denote one file, so a write through dravikdbg.txt, or truncating
      // it, would also change input.mesh.
      std::filesystem::create_hard_link("drv-side/input.mesh", "drv-side/dravikdbg.txt");
    }
  }
  EXPECT_EQ(qv_test::read_file("drv-side/input.mesh"), "input\n");
  // The two names now have different contents, so the debug name was given a file of its own
  // instead of being written through the link.
  EXPECT_EQ(qv_test::read_file("drv-side/dravikdbg.txt"), "dravikdbg : 0 - kept\n");
}

TEST(DrvSession, InputsAndRunSwitchOff) {
  Context c;
  drv_session *s = drv_session_new(c.context);
  quorvane_cad_t *cad = quorvane_cad_new(c.context);
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
  EXPECT_EQ(drv_session_set_dcad(nullptr, dcad), -1);
  EXPECT_EQ(drv_session_set_dcad(s, nullptr), -1);
  // Handing over a discrete CAD also sets the session's CAD to the one it was made from, with no
  // separate drv_session_set_cad call.
  EXPECT_EQ(drv_session_set_dcad_copy(s, dcad), 0);
  EXPECT_EQ(s->cad, cad);
  EXPECT_EQ(drv_session_set_cad(nullptr, cad), -1);
  EXPECT_EQ(drv_session_set_mesh(nullptr, nullptr), -1);

  // With topology processing off, compute succeeds without making a working CAD, and the result
  // getters return the caller's own input objects.
  ASSERT_EQ(drv_session_set_param(s, "process_topology", "0"), 0);
  EXPECT_EQ(drv_session_compute(s), 0);
  EXPECT_EQ(s->run_state, 0);
  EXPECT_EQ(s->working_cad, nullptr);
  EXPECT_EQ(drv_session_get_result_cad(s), cad);
  EXPECT_EQ(drv_session_get_result_dcad(s), dcad);
  drv_session_delete(s);
  // The caller's objects are left alone.
  int faces = -1;
  EXPECT_EQ(quorvane_cad_get_face_count(cad, &faces), 0);
  quorvane_dcad_delete(dcad);
  quorvane_cad_delete(cad);
}

// A fake output builder making an empty CAD model (and discrete CAD).
quorvane_cad_t *built_cad = nullptr;
// Either output pointer may be null. The CAD is also kept in built_cad, so a test can compare it
// with the session's output_cad even when the getter it called returned only the discrete CAD.
int build_output(drv_cad *cad, quorvane_cad_t **out_cad, quorvane_dcad_t **out_dcad) {
  built_cad = quorvane_cad_new(cad->context);
  if (out_cad) *out_cad = built_cad;
  if (out_dcad) *out_dcad = quorvane_dcad_new(built_cad);
  return 0;
}

std::vector<std::string> transfers;
// Returns the output CAD's address dressed up as a size map, which shows the test which CAD the
// session passed. The result may only be compared, never used or deleted as a size map.
int fake_sizemap_transfer(drv_cad *, quorvane_sizemap_t *, quorvane_cad_t *out, quorvane_sizemap_t **result) {
  transfers.push_back("cad");
  *result = reinterpret_cast<quorvane_sizemap_t *>(out);
  return 0;
}
// Same trick as above, but logs "mesh", so the log tells which of the two transfer routes was
// taken.
int fake_m2c_transfer(drv_mesh2cad *, quorvane_sizemap_t *, quorvane_cad_t *out,
                      quorvane_sizemap_t **result) {
  transfers.push_back("mesh");
  *result = reinterpret_cast<quorvane_sizemap_t *>(out);
  return 0;
}
// Hands the input map back, so a null from the session means that it refused the map before
// reaching this step.
int fake_egm_transfer(drv_cad *, quorvane_element_generation_map_t *map, quorvane_cad_t *,
                      quorvane_element_generation_map_t **result) {
  *result = map;
  return 0;
}

// Only its address is needed, as a non-null size map function. It must not be called through the
// cast type, whose signature differs.
void unused_size() {}
int egm_function(int, int *, void *) { return 0; }

TEST(DrvSession, ResultsAndTransfersFollowTheRun) {
  Context c;
  drv_session *s = drv_session_new(c.context);
  dravik_test::install_fakes(s);
  // Replaced after install_fakes, so that these versions are the ones in force during the test.
  s->steps.cad_build_output = build_output;
  s->steps.sizemap_transfer = fake_sizemap_transfer;
  s->steps.m2c_transfer_sizemap = fake_m2c_transfer;
  s->steps.element_generation_map_transfer = fake_egm_transfer;
  quorvane_cad_t *input = quorvane_cad_new(c.context);
  drv_session_set_cad(s, input);

  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(c.context);
  auto fn = reinterpret_cast<quorvane_sizemap_fn>(unused_size);
  quorvane_sizemap_t *on_cad = quorvane_sizemap_new(input, 2, fn, nullptr);
  quorvane_sizemap_t *on_vertices = quorvane_sizemap_new(mesh, 4, fn, nullptr);
  quorvane_sizemap_t *type13 = quorvane_sizemap_new(mesh, 13, fn, nullptr);
  quorvane_sizemap_t *type7 = quorvane_sizemap_new(c.context, 7, fn, nullptr);
  quorvane_sizemap_t *type9 = quorvane_sizemap_new(c.context, 9, fn, nullptr);
  ASSERT_TRUE(on_cad && on_vertices && type13 && type7 && type9);
  EXPECT_EQ(drv_session_transfer_sizemap(s, on_cad), nullptr);  // no output yet

  // A failed run: no CAD, but the discrete CAD is still built.
  dravik_test::fakes().status["drv_merge_degenerated_curves"] = -5;
  EXPECT_EQ(drv_session_compute(s), -5);
  EXPECT_EQ(drv_session_get_result_cad(s), nullptr);
  quorvane_dcad_t *dcad = drv_session_get_result_dcad(s);
  ASSERT_NE(dcad, nullptr);
  EXPECT_EQ(s->output_cad, built_cad);
  quorvane_dcad_delete(dcad);

  dravik_test::fakes().status.clear();
  EXPECT_EQ(drv_session_compute(s), 0);
  quorvane_cad_t *first = drv_session_get_result_cad(s);
  quorvane_cad_t *second = drv_session_get_result_cad(s);
  ASSERT_NE(first, nullptr);
  // Each request builds a new CAD, and output_cad follows the latest one. The transfers below
  // therefore have to target the second, not the first.
  EXPECT_NE(first, second);
  EXPECT_EQ(s->output_cad, second);

  auto out = reinterpret_cast<quorvane_sizemap_t *>(second);
  EXPECT_EQ(drv_session_transfer_sizemap(s, on_cad), out);
  EXPECT_EQ(drv_session_transfer_sizemap(s, on_vertices), out);
  EXPECT_EQ(drv_session_transfer_sizemap(s, type13), out);
  EXPECT_EQ(drv_session_transfer_sizemap(s, type7), nullptr);
  EXPECT_EQ(drv_session_transfer_sizemap(s, type9), nullptr);
  EXPECT_EQ(drv_session_transfer_sizemap(s, nullptr), nullptr);
  ASSERT_EQ(drv_session_set_param(s, "tags", "clear"), 0);
  EXPECT_EQ(drv_session_transfer_sizemap(s, type13), nullptr);
  // Three entries for all the calls: the one before any output, types 7 and 9, the null map, and
  // type 13 once tags are cleared were turned away without reaching a transfer step.
  EXPECT_EQ(transfers, (std::vector<std::string>{"cad", "mesh", "mesh"}));

  quorvane_element_generation_map_t *egm1 =
      quorvane_element_generation_map_new(input, 1, egm_function, nullptr);
  quorvane_element_generation_map_t *egm2 =
      quorvane_element_generation_map_new(input, 2, egm_function, nullptr);
  ASSERT_TRUE(egm1 && egm2);
  // The fake would have returned egm1 itself, so this null is the session's own refusal of type 1.
  EXPECT_EQ(drv_session_transfer_element_generation_map(s, egm1), nullptr);
  EXPECT_EQ(drv_session_transfer_element_generation_map(s, egm2), egm2);
  EXPECT_EQ(drv_session_transfer_element_generation_map(s, nullptr), nullptr);

  int no_ghost = -1, all_kept = -1;
  // Three vertices required but only two kept: the all-kept answer becomes 0, while the other
  // answer is still 1. Both start at -1 to show that they are written.
  s->working_cad->required_vertex_count = 3;
  s->working_cad->required_vertex_kept = 2;
  EXPECT_EQ(drv_session_required_discretization_report(s, &no_ghost, &all_kept), 0);
  EXPECT_EQ(no_ghost, 1);
  EXPECT_EQ(all_kept, 0);
  EXPECT_EQ(drv_session_required_discretization_report(s, nullptr, &all_kept), -1);
  drv_session_delete(s);
  EXPECT_EQ(dravik_test::fakes().made, nullptr);  // the working CAD went with the session
}

TEST(DrvSession, StandInsSayTheyAreMissing) {
  Context c;
  drv_session *s = drv_session_new(c.context);
  quorvane_cad_t *cad = quorvane_cad_new(c.context);
  drv_session_set_cad(s, cad);
  int id = 0;
  EXPECT_EQ(drv_session_point_representative(s, 1, &id), -1);  // before the working CAD
  // A model without faces gives no working CAD.
  EXPECT_EQ(drv_session_compute(s), -1);

  drv_cad working{};
  working.session = s;
  s->working_cad = &working;
  // Drops what the failed compute reported, so the check for an empty recorder further down covers
  // only the calls in between.
  c.recorder.messages.clear();
  EXPECT_EQ(drv_session_point_representative(s, 1, &id), -1);
  EXPECT_EQ(drv_session_curve_representative(s, 1, &id), -1);
  quorvane_cad_t *built = nullptr;
  quorvane_dcad_t *built_dcad = nullptr;
  EXPECT_EQ(s->steps.m2c_build(nullptr, s, &built, &built_dcad), -1);
  EXPECT_EQ(built, nullptr);
  // Succeeds without creating a record, so code that runs after this step has to cope with a null
  // periodicity.
  EXPECT_EQ(s->steps.periodicity_new(&working), 0);
  EXPECT_EQ(working.periodicity, nullptr);
  EXPECT_TRUE(dravik_test::texts(c.recorder).empty());
  // The working CAD is on this test's stack; left attached, it would be freed by the session's
  // deletion.
  s->working_cad = nullptr;
  drv_session_delete(s);
}

}  // namespace
