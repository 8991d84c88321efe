// docs/cleaner.md lists every parameter the cleaner's setter takes, in its
// order, with the words of each keyword.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/param_page.h"

namespace {

// A file that cannot be opened comes back as an empty string, which the ASSERT on the first find
// in that text then reports.
std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CleanerParameterPage, ListsEveryParameterOfTheSetter) {
  // The setter tries the names in turn: is("name"), then for a keyword
  // keyword(value, "a|b").
  const std::string code = file_text(QV_SOURCE_DIR "/cleaner/src/params.cpp");
  const std::size_t from = code.find("int set_param(");
  ASSERT_NE(from, std::string::npos);
  struct Named {
    std::string name, words;
  };
  std::vector<Named> setter;
  const std::regex token(R"re(is\("([A-Za-z_]+)"\)|keyword\(value, "([a-z_|]+)"\))re");
  // The scan starts at set_param, so matches earlier in the file are ignored. Group 1 holds a
  // parameter name, group 2 the words of a keyword.
  for (std::sregex_iterator it(code.begin() + static_cast<long>(from), code.end(), token), end; it != end; ++it) {
    // A keyword call belongs to the latest name found before it, and only the first one after a
    // name is kept.
    if ((*it)[1].matched) setter.push_back({(*it)[1].str(), ""});
    else if (!setter.empty() && setter.back().words.empty()) setter.back().words = (*it)[2].str();
  }
  ASSERT_GT(setter.size(), 10u);

  const std::string page = file_text(QV_SOURCE_DIR "/docs/cleaner.md");
  const std::size_t begin = page.find("<!-- parameters of cleaner -->"), stop = page.find("<!-- end of parameters -->");
  ASSERT_NE(begin, std::string::npos);
  std::istringstream table(page.substr(begin, stop - begin));
  std::size_t at = 0;
  for (std::string row; std::getline(table, row);) {
    if (row.rfind("| `", 0) != 0) continue;
    const std::vector<std::string> cells = qv_test::split_cells(row);
    ASSERT_EQ(cells.size(), 5u) << row;
    const std::string name = cells[0].substr(1, cells[0].find('`', 1) - 1);
    // Table and setter are compared position by position, so one missing row shifts all the rows
    // after it. The ASSERT stops the test before setter is read past its end.
    ASSERT_LT(at, setter.size()) << "the page names " << name << ", which the setter does not take";
    EXPECT_EQ(name, setter[at].name) << "row " << at + 1;
    if (!setter[at].words.empty()) {
      std::string words = setter[at].words;
      // Turns the setter's "a|b" into the page's "a, b". The loop ends because the replacement
      // contains no bar.
      for (std::size_t bar; (bar = words.find('|')) != std::string::npos;) words.replace(bar, 1, ", ");
      EXPECT_EQ(cells[1], "word") << name;
      EXPECT_EQ(cells[2], words) << name;
    }
    EXPECT_FALSE(cells[3].empty()) << name;
    EXPECT_FALSE(cells[4].empty()) << name;
    ++at;
  }
  EXPECT_EQ(at, setter.size()) << "the page lacks " << (at < setter.size() ? setter[at].name : "");
}

}  // namespace
