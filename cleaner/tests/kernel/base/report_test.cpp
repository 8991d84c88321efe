/*
 * Checks how a mesh reports warnings, information lines, steps, progress and self-checks through
 * installed hooks. The hooks append what they receive to vectors shared by the tests, and the
 * fixture empties these and installs a report before each of its tests. The first level set on the
 * mesh governs warnings and the second is the verbose level; together with the leading character
 * of a key they decide what gets through. Failures meant to stop a run arrive as cln_error, whose
 * text the tests compare.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/base/run_params.h"
#include "cleaner/kernel/mesh/maillage.h"

namespace {

// The hooks are plain functions with no access to the fixture, so what they collect has to live at
// file level.
std::vector<std::string> g_lines;
std::vector<std::string> g_steps;
std::vector<int> g_passes;

void on_message(const char *text, Stl_Report *) { g_lines.emplace_back(text); }
// Step text arrives as 32-bit characters ended by zero. Narrowing each to char is enough for the
// ASCII texts used here.
void on_step(const std::int32_t *text, int, Stl_Report *) {
  std::string s;
  for (; *text; ++text) s += static_cast<char>(*text);
  g_steps.push_back(s);
}
void on_progress(int pass, double, int, Stl_Report *, double, double) { g_passes.push_back(pass); }

struct Reporting : ::testing::Test {
  Stl_Maillage mesh;
  Stl_BoolParams params{1.0};
  void SetUp() override {
    g_lines.clear(), g_steps.clear(), g_passes.clear();
    Stl_Report::install(&mesh, on_step, on_message, nullptr, nullptr, on_progress);
  }
  bool printed(const std::string &part) const {
    for (const std::string &l : g_lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // Runs the call and returns the text of the cln_error it raised, or an empty string if it raised
  // none. Other exceptions pass through.
  std::string raised(const std::function<void()> &f) {
    try {
      f();
    } catch (const cln_error &e) {
      return e.text;
    }
    return "";
  }
};

TEST_F(Reporting, WarningsGatedCountedAndSummarised) {
  mesh.setLevels(3, 3);
  // The key's leading digit is the level it needs and the rest is its type: "4x" is type x at
  // level 4. The call returns 1 only when the line is printed.
  EXPECT_EQ(mesh.warning("4x", "four"), 0);  // above the warning level: neither shown nor counted
  EXPECT_EQ(mesh.report->warningTypes, nullptr);
  mesh.setLevels(4, 3);
  int shown = 0;
  for (int i = 0; i < 5; ++i) shown += mesh.warning("4x", "four");
  // The first two warnings of a type are printed; the other three are only counted and show up in
  // the summary.
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0], "  Warning 4 four Modif:100 0");
  mesh.finishWarnings();
  EXPECT_EQ(g_lines.back(), " Type 'x': 5 warnings found (only 2 are printed)");
  // The summary also drops the counters, so the list of types is empty again, as it was before the
  // first counted warning.
  EXPECT_EQ(mesh.report->warningTypes, nullptr);

  // Vertical-bar keys follow the verbose level only.
  mesh.setLevels(0, 0);
  EXPECT_EQ(mesh.warning("|5310|required", "req"), 0);
  // The warning level is still 0, so it is the verbose level going from 0 to 1 that lets this key
  // through.
  mesh.setLevels(0, 1);
  EXPECT_EQ(mesh.warning("|5310|required", "req"), 1);
  // Bare keys need a warning level above 2.
  EXPECT_EQ(mesh.warning("bare", "b"), 0);
  mesh.setLevels(3, 1);
  EXPECT_EQ(mesh.warning("bare", "b"), 1);
}

TEST_F(Reporting, InformationLevelDigitAndFormatsStayFixed) {
  mesh.setLevels(0, 4);
  mesh.printInfo("5abc");
  EXPECT_TRUE(g_lines.empty());
  mesh.setLevels(0, 5);
  const int a = 7, b = 8;
  // The leading 5 is the verbose level needed and is not printed. The integers are passed by
  // address and their values are appended after the text.
  mesh.printInfo("5abc", &a, &b);
  mesh.printInfo("%s%n%x", &a);  // a caller's text is never a format
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0], " abc 7 8");
  EXPECT_EQ(g_lines[1], " %s%n%x 7");
}

TEST_F(Reporting, WarningAtNamesPoolPositions) {
  mesh.setLevels(3, 3);
  std::vector<void *> tris;
  for (int i = 0; i < 3; ++i) tris.push_back(cln_pool_alloc(&mesh.triangles));
  int outside = 0;
  // The third triangle prints as place 3, counted from 1; an address that is not in the pool
  // prints as -1.
  EXPECT_EQ(mesh.warningAt("2T", "tri", tris[2], &outside), 1);
  EXPECT_EQ(g_lines.back(), " WAR 0002, tri : 3, -1");
}

TEST_F(Reporting, StepsEarlyQuitAndBounds) {
  mesh.report->runParams = &params;
  params.setEarlyQuit("deleteOvni");
  mesh.setLevels(2, 2);
  mesh.setStep(4, "deleteOvni");  // level 2: stored, no hook, no early quit
  EXPECT_EQ(std::string(mesh.stepText() + 4), "deleteOvni");
  EXPECT_TRUE(g_steps.empty());

  mesh.setLevels(3, 2);
  mesh.setStep(0, "1.  ");
  ASSERT_EQ(g_steps.size(), 1u);
  EXPECT_EQ(g_steps[0], "1.  ");
  // The text is written from the given offset and what precedes it stays, so offset 4 yields "1.
  // deleteOvni". The early quit matches the part just set, but the error quotes the whole step
  // text.
  EXPECT_EQ(raised([&] { mesh.setStep(4, "deleteOvni"); }), "early terminate at step: 1.  deleteOvni");

  const std::string hundred(100, 'q');
  mesh.setStep(0, hundred.c_str());
  // The step text holds at most 79 characters; the rest is cut off.
  EXPECT_EQ(std::string(mesh.stepText()), hundred.substr(0, 79));
  mesh.setStep(200, "ignored");  // beyond the text: nothing is written
  EXPECT_EQ(std::string(mesh.stepText()), hundred.substr(0, 79));

  g_steps.clear();
  mesh.setStep(0, "Rb1.");
  // Replaces the text from offset 2, so "Rb1." becomes "Rb%n sub", with the percent sign kept as
  // an ordinary character.
  mesh.subStep(2, "%n sub");
  EXPECT_EQ(g_steps.back(), "Rb%n sub");
  mesh.report->progress(50, 0, 0);
  EXPECT_EQ(g_passes.back(), 2);
  mesh.report->progressDone();
  EXPECT_EQ(g_passes.back(), 4);
}

TEST_F(Reporting, DebugCheckpointStopsTheRun) {
  // A negative level names the checkpoint at which to stop: with -60 and the counter at 0, the
  // first 59 calls are silent and the 60th prints and raises.
  mesh.setLevels(-60, 3);
  mesh.checkpointCounter = 0;
  for (int i = 1; i < 60; ++i) mesh.debugCheckpoint();
  EXPECT_FALSE(printed("??? test"));
  EXPECT_EQ(raised([&] { mesh.debugCheckpoint(); }), "debug_return");
  EXPECT_TRUE(printed("??? test"));
  EXPECT_FALSE(printed("AutoCheck"));  // the counter is never within 5 of -60
}

TEST_F(Reporting, TraceTriangle) {
  mesh.setLevels(3, 3);
  const double at[3] = {0, 0, 0};
  // The numbers 11 to 13 differ from the points' places 1 to 3, so the output shows that numbers
  // are printed. The shared position does not matter here.
  for (int i = 1; i <= 3; ++i) mesh.addNumberedPoint(10 + i, at);
  const int tri[3] = {11, 12, 13};
  mesh.addNumberedTriangleInDomain(tri);
  mesh.traceTriangle(1);
  EXPECT_TRUE(printed(" numero 1  P11 P12 P13 "));
  EXPECT_EQ(mesh.report->traceFlag, 1);
  EXPECT_TRUE(printed("WAR 0002, traced triangle : 1"));
}

TEST_F(Reporting, AutoCheckGates) {
  mesh.setLevels(3, 3);
  mesh.checkpointCounter = 1;
  EXPECT_EQ(mesh.autoCheck(0, 0), 0);  // counter not beyond autoCheckCounter + 1
  // From here on the counter is high enough, so each early return below comes from its own
  // argument.
  mesh.checkpointCounter = 40;
  EXPECT_EQ(mesh.autoCheck(1, 0), 0);  // |3| / 10 is below 1
  EXPECT_EQ(mesh.autoCheck(0, 10), 0);  // step number far from the counter
  // A sound mesh passes; a triangle holding a marker as a vertex fails it.
  const double at[3] = {0, 0, 0};
  for (int i = 1; i <= 3; ++i) mesh.addNumberedPoint(i, at);
  const int tri[3] = {1, 2, 3};
  mesh.addNumberedTriangleInDomain(tri);
  EXPECT_EQ(mesh.autoCheck(0, 0), 0);
  EXPECT_FALSE(printed("----AutoCheck Err"));
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.triangles);
  auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it));
  ASSERT_NE(t, nullptr);
  Stl_Point *first = t->vertex[0];
  // The gates and a sound mesh all return 0, so only this damaged triangle proves that the check
  // really runs for these arguments.
  t->vertex[0] = reinterpret_cast<Stl_Point *>(kFirstMarker);
  EXPECT_NE(mesh.autoCheck(0, 0), 0);
  EXPECT_TRUE(printed("----AutoCheck Err"));
  // The real vertex is put back before the fixture destroys the mesh.
  t->vertex[0] = first;
}

TEST(ReportFree, NoReportMeansSilence) {
  // No report is installed, so each call has to cope with its absence, and the step text must be
  // an empty string and not null.
  Stl_Maillage mesh;
  EXPECT_EQ(mesh.warning("1x", "x"), 0);
  mesh.setStep(0, "step");
  mesh.debugCheckpoint();
  EXPECT_STREQ(mesh.stepText(), "");
}

TEST(ReportFree, AllocationFailuresRaiseWithoutLeak) {
  qv_test::for_each_allocation_failure(
      [] {
        try {
          Stl_Maillage mesh;
          Stl_Report::install(&mesh, nullptr, on_message, nullptr, nullptr, nullptr);
          mesh.setLevels(4, 3);
          // Three types are counted and the repeated "1a" must find its existing counter, so
          // failures can fall at different stages of building the list.
          for (const char *key : {"1a", "2b", "3c", "1a"}) mesh.warning(key, "w");
          cln_text_list *list = cln_text_list_push(nullptr, "one");
          try {
            list = cln_text_list_push(list, "two");
          } catch (...) {
            // A push that raises leaves the existing list with the caller, so it is freed here
            // before the error goes on to the outer handler.
            cln_text_list_free(list);
            throw;
          }
          cln_text_list_free(list);
        } catch (const cln_error &e) {
          EXPECT_STREQ(e.text, "not enough memory");
        }
      },
      [] {});
}

TEST(ReportFree, FormatSize) {
  char buffer[32];
  // The second argument selects the unit: 0 divides by 1024, so 4096 is 4 KiB, and 1 divides by
  // 1000, so 2e6 is 2 MB. 999 is below the first step and stays in bytes.
  EXPECT_STREQ(cln_format_size(4096, 0, 0, buffer, sizeof buffer), "4 KiB");
  EXPECT_STREQ(cln_format_size(2e6, 1, 0, buffer, sizeof buffer), "2 MB");
  EXPECT_STREQ(cln_format_size(999, 1, 0, buffer, sizeof buffer), "999 B");
}

}  // namespace
