/*
 * Checks how named system values follow from the environment and where trace output goes as a
 * result. The debug level decides whether the trace is discarded (unit 99) or written, and the
 * print variables can move it from standard output (unit 6) to a file (unit 80). Tests set the
 * variables before the first query, and reset the state before trying a second environment. The
 * later tests write through the chosen unit and read back what arrived.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class PatchSystemValues : public Tavrel {};

TEST_F(PatchSystemValues, NothingSetDiscardsTheTrace) {
  qv_test::StdoutCapture out;
  EXPECT_EQ(pm_system_value("IMPRIMANTE"), 99);
  // Unit 99 swallows the text: the capture is still empty at the end of the test.
  pm_write(99, "(' DISCARDED')");
  EXPECT_EQ(pm_system_value("BAVARD"), 0);
  EXPECT_EQ(pm_system_value("LANGUE"), 0);
  EXPECT_EQ(pm_system_value("GRAND"), 2147483647);
  EXPECT_EQ(pm_system_value("LECTEUR"), 5);
  EXPECT_EQ(pm_system_value("RECL"), 1);
  EXPECT_EQ(pm_system_value("UNITE RECL"), 1);
  EXPECT_EQ(pm_system_value("SAUVEGARDE"), 0);
  EXPECT_EQ(out.finish(), "");
}

TEST_F(PatchSystemValues, NamesAreCutAndMatchedByTheirStart) {
  ::setenv("KOLMAR_DEBUG", "3", 1);
  ::setenv("KOLMAR_LANG", "1", 1);
  // Matched by its start as IMPRIMANTE: 6 is the trace unit at level 3, whereas LANGUE would give
  // 1.
  EXPECT_EQ(pm_system_value("IMPRIMANTELANGUE"), 6);
  EXPECT_EQ(pm_system_value("BAVARD,"), 3);
  EXPECT_EQ(pm_system_value("BAVARD7"), 3);
  EXPECT_EQ(pm_system_value("LANGUE"), 1);
  EXPECT_EQ(pm_system_value("LECTEUR"), 5);
  // An L name that is not LANGUE gets the value of LECTEUR, 5.
  EXPECT_EQ(pm_system_value("LX"), 5);
  word unchanged = 1234;
  pm_env_variable("ZZZ", unchanged);
  // An unknown name leaves the caller's variable as it was, so callers must initialise it.
  EXPECT_EQ(unchanged, 1234);
}

TEST_F(PatchSystemValues, DebugLevels) {
  ::setenv("KOLMAR_DEBUG", "2", 1);
  EXPECT_EQ(pm_system_value("IMPRIMANTE"), 6);
  pm_reset_state_for_tests();
  ::unsetenv("KOLMAR_DEBUG");
  ::setenv("TAVREL_DEBUG", "-10", 1);
  // Queried before the level has been read, libinq gives 0; after BAVARD has returned -10 it gives
  // 10. The order of these three calls matters.
  EXPECT_EQ(libinq('A'), 0);
  EXPECT_EQ(pm_system_value("BAVARD"), -10);
  EXPECT_EQ(libinq('A'), 10);
  pm_reset_state_for_tests();
  ::setenv("KOLMAR_DEBUG", "0", 1);  // KOLMAR_DEBUG wins over TAVREL_DEBUG
  ::setenv("KOLMAR_PRINT", "ignored.txt", 1);
  // Level 0 discards the trace even with a print name set, and the named file is not created.
  EXPECT_EQ(pm_system_value("IMPRIMANTE"), 99);
  EXPECT_NE(::access("ignored.txt", F_OK), 0);
}

TEST_F(PatchSystemValues, EnvironmentIntegersAreClamped) {
  struct Case {
    const char *text;
    word value;
  };
  // Leading blanks and a sign are accepted and reading stops at the first non-digit, so "12abc" is
  // 12 and "abc" is 0. Values too large are clamped to the 32-bit limits.
  const Case cases[] = {{"12abc", 12},        {"abc", 0},   {" -10", -10}, {"+7", 7},
                        {"99999999999999999999", 2147483647}, {"-99999999999999999999", -2147483648LL}};
  for (const Case &c : cases) EXPECT_EQ(pm_parse_env_integer(c.text), c.value) << c.text;
}

TEST_F(PatchSystemValues, TraceFileIsAppendedAcrossRuns) {
  ::setenv("KOLMAR_DEBUG", "1", 1);
  ::setenv("TAVREL_PRINT", "f", 1);
  for (int run = 0; run < 2; ++run) {
    qv_test::StdoutCapture out;
    word unit = pm_system_value("IMPRIMANTE");
    EXPECT_EQ(unit, 80);
    pm_write(unit, "(' RUN',I2)", {run});
    // Closing the unit makes the next pass open the file again, which is what proves that it
    // appends.
    pm_close_trace_unit();
    EXPECT_EQ(out.finish(), " Fichier trace  f \n");
  }
  EXPECT_EQ(qv_test::read_file("f"), " RUN 0\n RUN 1\n");
  struct stat st;
  ASSERT_EQ(::stat("f", &st), 0);
  // Owner read and write only, whatever else the trace may hold.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PatchSystemValues, TraceFileThroughASymbolicLinkIsRefused) {
  { std::FILE *f = std::fopen("target", "w"); std::fclose(f); }
  ASSERT_EQ(::symlink("target", "link"), 0);
  ::setenv("KOLMAR_DEBUG", "1", 1);
  ::setenv("KOLMAR_PRINT", "link", 1);
  qv_test::StdoutCapture out;
  word unit = pm_system_value("IMPRIMANTE");
  pm_write(unit, "(' ON STDOUT')");
  // The link is not followed: the trace falls back to standard output and the target stays empty,
  // though the file notice is still printed.
  EXPECT_EQ(unit, 6);
  EXPECT_EQ(out.finish(), " Fichier trace  link \n ON STDOUT\n");
  EXPECT_EQ(qv_test::read_file("target"), "");
}

TEST_F(PatchSystemValues, EmptyPrintNameKeepsStandardOutput) {
  ::setenv("KOLMAR_DEBUG", "1", 1);
  ::setenv("KOLMAR_PRINT", "", 1);
  ::setenv("TAVREL_PRINT", "other", 1);
  // An empty KOLMAR_PRINT still counts as set, so TAVREL_PRINT is not used in its place.
  EXPECT_EQ(pm_system_value("IMPRIMANTE"), 6);
}

TEST_F(PatchSystemValues, ScratchUnitsAndLibinq) {
  // The negative number opens a scratch file that is then addressed as unit 12.
  ASSERT_EQ(open_ffile(-12, "", 0), 0);
  std::FILE *scratch = pm_unit_stream(12);
  ASSERT_NE(scratch, nullptr);
  pm_write(12, "(I3)", {42});
  // The same stream is written and then read, so it has to be repositioned in between.
  std::rewind(scratch);
  char line[8] = {};
  ASSERT_NE(std::fgets(line, sizeof line, scratch), nullptr);
  EXPECT_STREQ(line, " 42\n");
  close_ffile(12);
  EXPECT_EQ(pm_unit_stream(12), nullptr);
  qv_test::StdoutCapture out;
  EXPECT_EQ(libinq('Q'), 0);
  EXPECT_EQ(out.finish(), "ERREUR LIBINQ ACTION INCONNUE :Q\n");
}

}  // namespace
}  // namespace tavrel_test
