// Outputs of one run put in place together.

#include "programs/common/output_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "programs/common/cli_options.h"

namespace fs = std::filesystem;

namespace {

// Checks that the outputs of one run replace the old files together or not at all, in a folder
// made afresh for each test. A test adds a target to the set, writes to the temporary path it gets
// back, and then places the set, discards it or dies by a signal. It then compares the texts and
// the folder's listing, where a forgotten temporary would show.
class OutputSet : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs running at the same time out of each other's folder;
    // the removal below clears what a killed run with the same number may have left.
    folder = fs::temp_directory_path() / ("qv-output-set-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string path(const std::string &name) const { return (folder / name).string(); }
  // The stream is a temporary object, closed at the end of the statement, so the text is in the
  // file before the next step. The child that leaves by _exit relies on this.
  static void put(const std::string &file, const std::string &text) { std::ofstream(file) << text; }
  static std::string text_of(const std::string &file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Directory iteration also gives names that start with a dot, so hidden temporaries are counted.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path folder;
};

TEST_F(OutputSet, EveryMemberReplacesItsFileTogetherThroughLinksKeepingModes) {
  put(path("a.mesh"), "old a");
  ::chmod(path("a.mesh").c_str(), 0600);
  put(path("real.bb"), "old b");
  // The link's target is relative and is resolved from the link's own folder.
  fs::create_symlink("real.bb", folder / "b.bb");
  {
    cli_output_set set("test");
    // More members than the handler's fixed slots.
    std::vector<std::string> names = {path("a.mesh"), path("b.bb")};
    for (int k = 0; k < 10; ++k) names.push_back(path("n" + std::to_string(k) + ".sol"));
    for (const std::string &name : names) {
      const char *temporary = set.add(name);
      ASSERT_NE(temporary, nullptr);
      // Beside its target, hidden, with the name's ending for the writers.
      const std::string t = temporary;
      EXPECT_EQ(t.substr(t.rfind('.')), name.substr(name.rfind('.')));
      EXPECT_EQ(t.substr(0, folder.string().size() + 2), folder.string() + "/.");
      put(t, "new " + name);
    }
    // Member 1 is b.bb, the second one added. A message that speaks of its temporary is turned to
    // the name the caller gave, the link and not real.bb.
    EXPECT_EQ(set.named("cannot write " + std::string(set.temporary(1)) + ": full"),
              "cannot write " + path("b.bb") + ": full");
    ASSERT_TRUE(set.put_in_place());
  }
  EXPECT_EQ(text_of(path("a.mesh")), "new " + path("a.mesh"));
  EXPECT_EQ(fs::status(path("a.mesh")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_symlink(folder / "b.bb"));
  EXPECT_EQ(text_of(path("real.bb")), "new " + path("b.bb"));
  EXPECT_EQ(listing().size(), 13u);  // the twelve outputs and the link's target: no temporary
}

TEST_F(OutputSet, AMemberNotWrittenOrADiscardedSetLeavesEveryOldFile) {
  put(path("a.mesh"), "old a");
  put(path("b.bb"), "old b");
  const std::set<std::string> before = listing();
  // The first pass writes only one of the two temporaries, so placing must fail and leave a.mesh
  // old although its new text was ready. The second writes both and discards the set, which says
  // nothing.
  for (const bool discard : {false, true}) {
    testing::internal::CaptureStderr();
    {
      // The inner block destroys the set before the listing is compared, so its clean-up is part
      // of what is checked.
      cli_output_set set("test");
      put(set.add(path("a.mesh")), "new a");
      const char *second = set.add(path("b.bb"));
      ASSERT_NE(second, nullptr);
      if (discard) {
        put(second, "new b");
        set.discard();
      } else {
        EXPECT_FALSE(set.put_in_place());
      }
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, discard ? "" : "test: cannot put " + path("b.bb") + " in place: No such file or directory\n");
    EXPECT_EQ(text_of(path("a.mesh")), "old a");
    EXPECT_EQ(text_of(path("b.bb")), "old b");
    EXPECT_EQ(listing(), before);
  }
}

// The refusal comes from add itself, before any output is written, and the null pointer tells the
// caller to stop.
TEST_F(OutputSet, ANameThatCannotBeWrittenIsRefusedInTheProgramsName) {
  testing::internal::CaptureStderr();
  cli_output_set set("test");
  EXPECT_EQ(set.add(path("missing/a.mesh")), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "test: cannot write " + path("missing/a.mesh") + ": the folder " + path("missing") + " does not exist\n");
}

// An end signal before the set is put in place: the handler's removal
// reaches every member's temporary, however many, and the old files stay.
TEST_F(OutputSet, AnEndSignalBeforeThePlacingRemovesEveryTemporary) {
  put(path("a.mesh"), "old a");
  const std::set<std::string> before = listing();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The handler leaves by _exit, so neither the set's destructor nor the test program's exit
    // code runs in the child: the temporaries can only have gone through cli_remove_pending_files.
    std::signal(SIGTERM, [](int) {
      cli_remove_pending_files();
      ::_exit(3);
    });
    cli_output_set set("test");
    for (int k = 0; k < 12; ++k) {
      const char *temporary = set.add(path(k == 0 ? "a.mesh" : "n" + std::to_string(k) + ".mesh"));
      if (!temporary) ::_exit(1);
      put(temporary, "new");
    }
    // The exit code tells the parent what happened: 1 if a member was refused, 2 if the signal did
    // not end the child, 3 if the handler ran to its end.
    std::raise(SIGTERM);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by the signal itself has no exit code, so this must hold before the code is
  // read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(text_of(path("a.mesh")), "old a");
}

}  // namespace
