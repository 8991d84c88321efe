#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/support/output_path.h"

namespace {

namespace fs = std::filesystem;

void touch(const std::string &path) { std::ofstream(path) << "kept\n"; }

// Two names of one run's outputs: one file when they reach it by links
// (a link that dangles to a file still to come included), by a hard link
// or by another spelling; two files otherwise, however alike the names.
TEST(OutputPath, SameOutputFollowsLinksToFilesThatExistOrAreToCome) {
  fs::create_directory("d");
  fs::create_directory("e");
  fs::create_directory_symlink("d", "dl");
  touch("here.mesh");
  fs::create_hard_link("here.mesh", "hard.mesh");
  fs::create_symlink("here.mesh", "to_here.sol");
  fs::create_symlink("o.mesh", "dangling.sol");           // o.mesh is still to come
  fs::create_symlink("dangling.sol", "chain.sol");        // through two links
  fs::create_symlink("../o.mesh", "d/up.sol");            // relative to the link's own folder
  fs::create_symlink("other.mesh", "elsewhere.sol");      // dangles to another name
  fs::create_symlink("loop.sol", "loop.sol");
  struct Case {
    const char *a, *b;
    bool same;
  };
  const Case cases[] = {
      {"o.mesh", "o.sol", false},
      {"o.mesh", "./o.mesh", true},
      {"o.mesh", "d/../o.mesh", true},
      {"dl/x.mesh", "d/x.mesh", true},
      {"d/o.mesh", "e/o.mesh", false},
      {"d/o.mesh", "o.mesh", false},
      {"here.mesh", "hard.mesh", true},
      {"to_here.sol", "here.mesh", true},
      {"to_here.sol", "hard.mesh", true},
      {"dangling.sol", "o.mesh", true},
      {"chain.sol", "o.mesh", true},
      {"chain.sol", "dangling.sol", true},
      {"d/up.sol", "o.mesh", true},
      {"elsewhere.sol", "o.mesh", false},
      {"loop.sol", "o.mesh", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " and " + c.b);
    EXPECT_EQ(qv::same_output(c.a, c.b), c.same);
    EXPECT_EQ(qv::same_output(c.b, c.a), c.same);
  }
  EXPECT_FALSE(qv::same_output("o.mesh", nullptr));
  // Nothing was created or followed into being.
  EXPECT_FALSE(fs::exists("o.mesh"));
  EXPECT_FALSE(fs::exists("d/x.mesh"));
}

TEST(OutputPath, OutputsDistinctNamesTheTwoThatMeet) {
  fs::create_symlink("r.meshb", "r.bdf");
  char text[qv::kOutputTextSize] = "";
  EXPECT_TRUE(qv::outputs_distinct({"a.mesh", nullptr, "b.sol", "c.bb"}, text, sizeof text));
  EXPECT_FALSE(qv::outputs_distinct({"x.mesh", "r.meshb", nullptr, "r.bdf"}, text, sizeof text));
  EXPECT_STREQ(text, "the outputs r.meshb and r.bdf are one file: give them other names");
  const char *const names[] = {"r.bdf", "s.mesh", "./s.mesh"};
  EXPECT_FALSE(qv::outputs_distinct(names, 3, text, sizeof text));
  EXPECT_STREQ(text, "the outputs s.mesh and ./s.mesh are one file: give them other names");
}

// A pipe, a device or a folder, directly or through a link, is refused
// without being opened (a pipe with no writer would hold the open for
// ever); a regular file, and a name that does not stat, pass on to the
// reader.
TEST(OutputPath, InputAcceptedRefusesPipesDevicesAndFoldersWithoutOpening) {
  ASSERT_EQ(::mkfifo("pipe.mesh", 0600), 0);
  fs::create_symlink("pipe.mesh", "to_pipe.mesh");
  fs::create_directory("folder.mesh");
  touch("file.mesh");
  fs::create_symlink("file.mesh", "to_file.mesh");
  fs::create_symlink("none.mesh", "dangling.mesh");
  const std::string pipe = "it is not a regular file (a device, a pipe or a socket)";
  struct Case {
    const char *name;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"pipe.mesh", pipe},         {"to_pipe.mesh", pipe}, {"/dev/null", pipe},
      {"folder.mesh", "it is a folder"}, {"file.mesh", ""},   {"to_file.mesh", ""},
      {"dangling.mesh", ""},       {"none.mesh", ""},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char text[qv::kOutputTextSize] = "";
    EXPECT_EQ(qv::input_accepted(c.name, text, sizeof text), c.refusal.empty());
    if (!c.refusal.empty()) {
      EXPECT_EQ(text, "cannot read " + std::string(c.name) + ": " + c.refusal);
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
