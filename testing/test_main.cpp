// Runs every test in a fresh temporary directory, removed afterwards, so
// files written by one test never meet another; the files a test's run
// noted as its inputs and outputs are forgotten with it (a suite runs in
// one process, and a removed file's inode goes to a new one).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "quorvane/run_files.h"

namespace {

class TempDirectoryPerTest : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo &) override {
    origin_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot create a temporary directory";
      return;
    }
    directory_ = pattern;
    std::filesystem::current_path(directory_);
  }
  void OnTestEnd(const testing::TestInfo &) override {
    quorvane_run_files_clear();
    if (directory_.empty()) return;
    std::filesystem::current_path(origin_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    directory_.clear();
  }

 private:
  std::filesystem::path origin_;
  std::filesystem::path directory_;
};

}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new TempDirectoryPerTest);
  return RUN_ALL_TESTS();
}
