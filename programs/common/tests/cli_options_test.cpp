// Option scanner, help printer and usage synopsis.

#include "programs/common/cli_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Runs the option scanner, the help and usage printers, the repeated-option finder and the refusal
// line against small fixed tables, and compares steps or whole texts. The scanner keeps its
// position and value text in process-wide state, so a scan here starts with cli_reset_parser and
// reads the value text right after each cli_next_option. A caller may also change that text
// between two calls, which decides whether an optional value is stepped over. The printers write
// to a FILE, which the helpers turn into a string through a memory stream.
int g_quiet = 0;

// rows: 0 in, 1 all (-a), 2 out (-o), 3 quiet (flag), 4 level (-l, optional value), 5 ident
cli_option g_rows[] = {
    {"in", cli_required_argument, nullptr, 0, "file", "input", nullptr, nullptr},
    {"all", cli_no_argument, nullptr, 'a', nullptr, "all", nullptr, nullptr},
    {"out", cli_required_argument, nullptr, 'o', "file", "output", nullptr, nullptr},
    {"quiet", cli_no_argument, &g_quiet, 7, nullptr, "quiet", nullptr, nullptr},
    {"level", cli_optional_argument, nullptr, 'l', "n", "level", nullptr, nullptr},
    {"ident", cli_required_argument, nullptr, 0, "id", "ident", nullptr, nullptr},
    {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

// What one call of the scanner gave: its result, the table row and the value text. The value is
// optional so that no value (null) and an empty one ("") compare as different; the missing-value
// cases rest on that. Row is -1 where no table row applies, as for a plain argument or an unknown
// option.
struct Step {
  int result;
  int row;
  std::optional<std::string> value;
  bool operator==(const Step &) const = default;
};

// GoogleTest uses this operator in failure messages; quotes round the value keep an empty text
// apart from none.
std::ostream &operator<<(std::ostream &os, const Step &s) {
  return os << "{" << s.result << ", " << s.row << ", " << (s.value ? "\"" + *s.value + "\"" : "none") << "}";
}

// The pointers lead into the strings of args, so args must outlive the result and must not grow or
// be reassigned meanwhile. The closing null mirrors main's argv and is not an argument, which is
// why callers pass size() - 1 as the count.
std::vector<char *> make_argv(std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

Step next_step(std::vector<char *> &argv, const cli_option *table) {
  // No expected step has row -5, so a call that leaves the row unset fails the comparison.
  int row = -5;
  const int result = cli_next_option(static_cast<int>(argv.size()) - 1, argv.data(), table, &row);
  // The text is copied into the step at once, because the next call or cli_set_value_text may
  // change it.
  const char *v = cli_value_text();
  return {result, row, v ? std::optional<std::string>(v) : std::nullopt};
}

// Every step of one scan, until the end.
std::vector<Step> scan(std::vector<std::string> args) {
  // The program name goes in before the pointers are taken: inserting at the front moves the
  // strings and would leave earlier pointers stale. The scanner starts at index 1, so this entry
  // is not read as an option.
  args.insert(args.begin(), "prog");
  auto argv = make_argv(args);
  cli_reset_parser();
  std::vector<Step> steps;
  // Twenty calls are more than the listed cases need; a scanner that stops advancing then fails
  // the test instead of hanging it.
  for (int guard = 0; guard < 20; ++guard) {
    Step s = next_step(argv, g_rows);
    // The end is not recorded, so expected lists leave it out. A missing value (-2) is an ordinary
    // step, and the loop goes on after it.
    if (s.result == cli_end) return steps;
    steps.push_back(s);
  }
  ADD_FAILURE() << "scan does not end";
  return steps;
}

std::string help_of(const cli_option *table, int width, int mode) {
  char *buffer = nullptr;
  size_t size = 0;
  std::FILE *f = open_memstream(&buffer, &size);
  cli_print_help(table, f, width, mode);
  // The stream sets buffer and size when it is flushed or closed, so both may be read only after
  // fclose. The buffer is then the caller's to free, and the string is copied out first.
  std::fclose(f);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// Captures the synopsis in the same way as help_of. A null prefix is allowed and leaves blanks in
// the place of the program name.
std::string usage_of(const cli_option *table, int width, int mode, const char *prefix) {
  char *buffer = nullptr;
  size_t size = 0;
  std::FILE *f = open_memstream(&buffer, &size);
  cli_print_usage(table, f, width, mode, prefix);
  std::fclose(f);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

const std::nullopt_t none = std::nullopt;

struct ScanCase {
  const char *label;
  std::vector<std::string> args;
  std::vector<Step> steps;
};

void PrintTo(const ScanCase &c, std::ostream *os) { *os << c.label; }

class Scanner : public testing::TestWithParam<ScanCase> {};

// One scan per case, compared as a whole list, so an extra or lost step fails as well as a wrong
// one.
TEST_P(Scanner, GivesRowsAndValues) {
  g_quiet = 0;
  EXPECT_EQ(scan(GetParam().args), GetParam().steps);
}

// The results read as follows: a letter for a row that has one, even when given by its long name;
// '+' for a long option without a letter; 0 for a flag row; '-' for a plain argument; '?' for an
// unknown option; -2 for a missing value. For example "-aofile" gives 'a', then 'o', whose value
// is the rest of the cluster, "file". In "-xa" the unknown x is reported with the rest, "xa", yet
// only x is used up and 'a' follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scanner,
    testing::Values(
        ScanCase{"LongWithEquals", {"--in=a.step"}, {{'+', 0, "a.step"}}},
        ScanCase{"AbbreviationTakesFirstRow", {"--i=a.step"}, {{'+', 0, "a.step"}}},
        ScanCase{"AbbreviationOfLaterRow", {"--id=7"}, {{'+', 5, "7"}}},
        ScanCase{"EmptyNameTakesFirstRow", {"--=x"}, {{'+', 0, "x"}}},
        ScanCase{"AbbreviationNeedsEquals", {"--i", "x"}, {{'?', -1, "i"}, {'-', -1, "x"}}},
        ScanCase{"PlusIsLongForm", {"+in", "a.step"}, {{'+', 0, "a.step"}}},
        ScanCase{"LongWithNextArgument", {"--in", "a.step", "b"}, {{'+', 0, "a.step"}, {'-', -1, "b"}}},
        ScanCase{"LongOfLetterRowGivesLetter", {"--out", "f"}, {{'o', 2, "f"}}},
        ScanCase{"ClusterThenValueArgument", {"-ao", "file"}, {{'a', 1, none}, {'o', 2, "file"}}},
        ScanCase{"ClusterWithGluedValue", {"-aofile"}, {{'a', 1, none}, {'o', 2, "file"}}},
        ScanCase{"UnknownLetterInCluster", {"-ax"}, {{'a', 1, none}, {'?', -1, "x"}}},
        ScanCase{"UnknownLetterFirstKeepsCluster", {"-xa"}, {{'?', -1, "xa"}, {'a', 1, none}}},
        // A missing value is reported once: the scan then ends.
        ScanCase{"RequiredValueMissingLong", {"--out"}, {{-2, 2, none}}},
        ScanCase{"RequiredValueMissingShort", {"-ao"}, {{'a', 1, none}, {-2, 2, none}}},
        // An empty value is a missing one, said as empty; "--in=" never takes the next argument.
        ScanCase{"EmptyValueAfterEquals", {"--in="}, {{-2, 0, ""}}},
        ScanCase{"EmptyValueAfterEqualsKeepsNext", {"--in=", "x"}, {{-2, 0, ""}, {'-', -1, "x"}}},
        ScanCase{"EmptyValueArgument", {"--out", "", "x"}, {{-2, 2, ""}, {'-', -1, "x"}}},
        ScanCase{"EmptyValueArgumentShort", {"-ao", ""}, {{'a', 1, none}, {-2, 2, ""}}},
        ScanCase{"EmptyOptionalValueAfterEquals", {"--level="}, {{-2, 4, ""}}},
        ScanCase{"RequiredValueTakesDashes", {"--out", "--in", "x"}, {{'o', 2, "--in"}, {'-', -1, "x"}}},
        ScanCase{"TwoDashesAlone", {"--", "x"}, {{'?', -1, ""}, {'-', -1, "x"}}},
        ScanCase{"OneDashAlone", {"-", "x"}, {{'?', -1, ""}, {'-', -1, "x"}}},
        ScanCase{"UnknownLongKeepsEquals", {"--nope=3"}, {{'?', -1, "nope=3"}}},
        ScanCase{"FlagRow", {"--quiet"}, {{0, 3, none}}},
        ScanCase{"FlagRowDropsValue", {"--quiet=zz", "x"}, {{0, 3, none}, {'-', -1, "x"}}},
        ScanCase{"FlagRowHasNoShortForm", {"-\a"}, {{'?', -1, "\a"}}}),
    [](const auto &case_info) { return std::string(case_info.param.label); });

// The row holds a pointer to g_quiet and the number 7; the scan writes 7 through the pointer and
// returns 0, so the variable is the only place where the number shows.
TEST(Scanner, FlagRowStoresItsValue) {
  g_quiet = 0;
  scan({"--quiet"});
  EXPECT_EQ(g_quiet, 7);
}

// An optional value offered as the next argument, or as the rest of a
// cluster, is stepped over only when the caller changed the value text.
TEST(Scanner, OptionalValueSkippedOnlyWhenTaken) {
  for (bool take : {false, true}) {
    SCOPED_TRACE(take ? "taken" : "left");
    std::vector<std::string> args = {"prog", "--level", "3", "-la", "--in", "x"};
    auto argv = make_argv(args);
    cli_reset_parser();
    std::vector<Step> steps;
    for (int guard = 0; guard < 20; ++guard) {
      Step s = next_step(argv, g_rows);
      if (s.result == cli_end) break;
      steps.push_back(s);
      // Setting the text to null after 'l' is how the caller says it took the value. Left as it
      // is, the same text is read again as whatever it would be on its own.
      if (take && s.result == 'l') cli_set_value_text(nullptr);
    }
    std::vector<Step> expected;
    // Taken, "3" and the "a" of "-la" are used up. Left, "3" comes back as a plain argument and
    // "a" as option -a, which gives five steps in place of three.
    if (take)
      expected = {{'l', 4, "3"}, {'l', 4, "a"}, {'+', 0, "x"}};
    else
      expected = {{'l', 4, "3"}, {'-', -1, "3"}, {'l', 4, "a"}, {'a', 1, none}, {'+', 0, "x"}};
    EXPECT_EQ(steps, expected);
  }
}

// With nothing after it, the option has no value and this is no error, unlike a required one. A
// value joined by "=" belongs to its option: "2" is not offered again though the caller did not
// take it, and "5" is a plain argument.
TEST(Scanner, OptionalValueAtTheEndIsNone) {
  EXPECT_EQ(scan({"--level"}), (std::vector<Step>{{'l', 4, none}}));
  EXPECT_EQ(scan({"--level=2", "5"}), (std::vector<Step>{{'l', 4, "2"}, {'-', -1, "5"}}));
}

// Whatever the arguments and whatever the caller does with optional values,
// every call uses up an argument or a letter of a cluster, and rows are in
// range.
TEST(Scanner, EveryScanEnds) {
  const std::vector<std::string> tokens = {"--in",      "--in=", "-ao",     "-a",   "-",   "--",
                                           "+out",      "x",     "--level", "-l",   "-lx", "-la",
                                           "--quiet=1", "--=",   "-o",      "-xyz", "+",   "--ident"};
  // A fixed seed repeats the same trials on a given C library, so the trial number in a failure
  // can be found again.
  std::srand(12345);
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<std::string> args = {"prog"};
    // An upper bound on the calls: one, plus the length and one more for each argument. With "-ao"
    // alone it is 1 + 3 + 1 = 5, enough for a step per character and the end.
    std::size_t budget = 1;
    // Zero to six tokens, so an empty command line is tried too.
    for (int n = std::rand() % 7; n > 0; --n) {
      args.push_back(tokens[static_cast<std::size_t>(std::rand()) % tokens.size()]);
      budget += args.back().size() + 1;
    }
    auto argv = make_argv(args);
    cli_reset_parser();
    std::size_t calls = 0;
    for (;; ++calls) {
      ASSERT_LE(calls, budget) << "scan does not end, trial " << trial;
      Step step = next_step(argv, g_rows);
      if (step.result == cli_end) break;
      // Rows run from 0 to 5, with -1 for none; the closing null row, 6, must not be given out.
      // The -5 set by next_step fails here as well.
      ASSERT_GE(step.row, -1);
      ASSERT_LT(step.row, 6);
      // About half of the optional values are taken, so one scan can mix both ways of going on.
      if (step.result == 'l' && std::rand() % 2) cli_set_value_text(nullptr);
    }
  }
}

// After the end the value text is null, so the last option's value does not linger. The reset then
// lets the same argv be scanned again from its first argument.
TEST(Scanner, ResetStartsOver) {
  std::vector<std::string> args = {"prog", "--in", "a"};
  auto argv = make_argv(args);
  cli_reset_parser();
  EXPECT_EQ(next_step(argv, g_rows), (Step{'+', 0, "a"}));
  EXPECT_EQ(next_step(argv, g_rows).result, cli_end);
  EXPECT_EQ(cli_value_text(), nullptr);
  cli_reset_parser();
  EXPECT_EQ(next_step(argv, g_rows), (Step{'+', 0, "a"}));
}

// An option given twice: the same value passes, another is found with both
// values, whatever the forms (long, short, "="); rows the caller calls
// repeatable are skipped; the scan is left at its start.
TEST(Repeated, FindsTheFirstOptionGivenTwiceWithTwoValues) {
  // The row is -1 where nothing should be found. With several repeats the one completed first
  // wins, not the option seen first: in "--ident 1 --out x --out y --ident 2" the second --out
  // comes before the second --ident, so row 2 is expected.
  struct Case {
    std::vector<std::string> args;
    bool repeatable_out;
    int row;
    const char *first, *second;
  } cases[] = {
      {{"--in", "a", "--in", "a", "-a", "-a", "--quiet", "--quiet"}, false, -1, nullptr, nullptr},
      {{"--in", "a", "--out", "x", "--in=b"}, false, 0, "a", "b"},
      {{"-o", "x", "--all", "-ox2"}, false, 2, "x", "x2"},
      {{"--ident", "1", "--out", "x", "--out", "y", "--ident", "2"}, false, 2, "x", "y"},
      {{"--out", "x", "--out", "y", "--ident", "1", "--ident", "2"}, true, 5, "1", "2"},
      {{"--in", "a", "--bogus", "--in", "a"}, false, -1, nullptr, nullptr},
  };
  for (auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "prog");
    auto argv = make_argv(args);
    cli_repeat repeat;
    // A lambda without captures converts to the plain function pointer the finder takes. Row 2 is
    // --out; a null pointer means that no row may repeat.
    bool (*out_repeats)(int) = [](int row) { return row == 2; };
    const bool found = cli_find_repeated(static_cast<int>(argv.size()) - 1, argv.data(), g_rows,
                                         c.repeatable_out ? out_repeats : nullptr, repeat);
    SCOPED_TRACE(args[1] + " ...");
    EXPECT_EQ(found, c.row >= 0);
    EXPECT_EQ(repeat.row, c.row);
    if (c.row >= 0) {
      EXPECT_EQ(repeat.first, c.first);
      EXPECT_EQ(repeat.second, c.second);
    }
    // The finder runs over the scanner's shared state, so it must put the index back to 1, just
    // after the program name, for the real scan to follow.
    EXPECT_EQ(cli_state.index, 1);
  }
  char *text = nullptr;
  size_t size = 0;
  std::FILE *f = open_memstream(&text, &size);
  cli_print_repeated(f, "prog", g_rows, cli_repeat{0, "a", "b"});
  std::fclose(f);
  EXPECT_STREQ(text, "prog: option --in is given twice, as \"a\" and as \"b\": give it once\n");
  std::free(text);
}

// ---------------------------------------------------------------------------
// Help

const std::string k100(100, 'x');
// Fifteen words, "w10x" to "w24x", all different so that a wrapped line shows which word moved.
// Fourteen of them take 14 * 4 + 13 = 69 characters: from column 10 they end at 79 and fit in 80,
// while all fifteen would end at 84.
const std::string kWords15 = [] {
  std::string s;
  for (int i = 0; i < 15; ++i) s += (i ? " w" : "w") + std::to_string(i + 10) + "x";
  return s;
}();

// The table keeps c_str() pointers into k100 and kWords15, so it must stay below them: objects of
// one source file are initialised in the order of their definitions. The rows cover a hidden one
// (its description starts with '['), a word longer than the line, null and empty texts, and a row
// without a description.
cli_option g_help_rows[] = {
    {"name", cli_required_argument, nullptr, 'n', "text", "Set the name.", "default : none", ""},
    {"secret", cli_no_argument, nullptr, 0, nullptr, "[hidden]not shown", "", ""},
    {"long", cli_no_argument, nullptr, 0, nullptr, k100.c_str(), nullptr, nullptr},
    {"words", cli_optional_argument, nullptr, 0, nullptr, kWords15.c_str(), nullptr, "one\ntwo"},
    {"tab", cli_no_argument, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

// A null text prints nothing, while the empty details of --name still print their indentation,
// without a line end. The hundred x's hold no space and stay on one line past the width. An option
// without an argument name shows xxx, and each line of "one\ntwo" is indented. Row --tab, without
// a description, is left out in this mode.
TEST(Help, HeaderRowsAndWrapping) {
  cli_reset_parser();
  const std::string ind(10, ' ');
  // Fifteen 4-letter words need 74 characters: the 15th goes to a line of its own.
  std::string first14 = kWords15.substr(0, 69);
  const std::string expected =
      "     Short option (if it exists)\n"
      "    /    Long option\n"
      "   |    /   Description\n"
      "   |   |   /\n"
      "   v   v  v\n\n"
      "  -n --name <text>\n" +
      ind + "Set the name.\n" + ind /* empty details: indentation only */ + ind + "default : none\n\n" +
      "     --long\n" + ind + k100 + "\n\n" + "     --words ?xxx?\n" + ind + first14 + "\n" + ind + "w24x\n" +
      ind + "one\n" + ind + "two\n\n";
  EXPECT_EQ(help_of(g_help_rows, 80, 1), expected);
  EXPECT_EQ(cli_state.help_column, 10);
}

// Mode 0 prints the visible rows alone and mode 1, tested above, puts the header before them. Mode
// -1 has the header too and adds the hidden row and the one without a description.
TEST(Help, ModesChooseHeaderAndRows) {
  cli_reset_parser();
  const std::string plain = help_of(g_help_rows, 80, 0);
  EXPECT_EQ(plain.rfind("  -n --name <text>\n", 0), 0u);
  EXPECT_EQ(plain.find("secret"), std::string::npos);
  const std::string all = help_of(g_help_rows, 80, -1);
  EXPECT_EQ(all.rfind("     Short option", 0), 0u);
  EXPECT_NE(all.find("     --secret\n          [hidden]not shown\n"), std::string::npos);
  // A row without description, details or default text is its name line alone.
  EXPECT_NE(all.find("     --tab\n\n"), std::string::npos);
}

// The tab prints as one space and sets the indentation of the lines that follow: column 10 plus
// the three characters of "ab " gives 13. Thirteen words make the first line end at 10 + 3 + 64 =
// 77; a fourteenth would reach 82, so two words wrap.
TEST(Help, TabAlignsContinuationLines) {
  cli_reset_parser();
  std::string text = "ab\t";
  for (int i = 0; i < 15; ++i) text += i ? " cccc" : "cccc";
  cli_option rows[] = {
      {"t", cli_no_argument, nullptr, 0, nullptr, "visible", nullptr, nullptr},
      {"long_enough_name", cli_no_argument, nullptr, 0, nullptr, text.c_str(), nullptr, nullptr},
      {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
  };
  std::string line1 = "ab ";
  for (int i = 0; i < 13; ++i) line1 += i ? " cccc" : "cccc";
  const std::string out = help_of(rows, 80, 0);
  EXPECT_NE(out.find("\n          " + line1 + "\n             cccc cccc\n"), std::string::npos) << out;
}

TEST(Help, ColumnFollowsUserWidth) {
  cli_option rows[] = {
      {"x", cli_no_argument, nullptr, 0, nullptr, "short", nullptr, nullptr},
      {"hidden_and_very_long_name", cli_no_argument, nullptr, 0, nullptr, "[h]", nullptr, nullptr},
      {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
  };
  // The column is worked out while the help is printed, so the help must run before the state is
  // read. The lambda refers to rows and sees the changes made to them below.
  auto column = [&] {
    help_of(rows, 80, 0);
    return cli_state.help_column;
  };
  cli_reset_parser();
  EXPECT_EQ(column(), 9);  // every visible row is shorter than the user width; hidden rows do not count
  rows[0].name = "delta_long_name";
  rows[0].kind = cli_required_argument;
  rows[0].arg_name = "value";
  cli_reset_parser();
  EXPECT_EQ(column(), 10);
  cli_set_help_width(0);
  // Width 0 lifts the limit, and the column follows the longest visible name: 5 for the margin, 17
  // for --delta_long_name, 8 for " <value>" and 1 more make 31. By the same count --x gave 5 + 3 +
  // 1 = 9 above.
  EXPECT_EQ(column(), 31);
  cli_set_help_width(20);
  EXPECT_EQ(column(), 20);
  cli_set_help_width(5);  // ignored
  cli_set_help_width(-3);
  EXPECT_EQ(column(), 20);
  // The width is shared by the whole process; 10 is what the other help tests are laid out for.
  cli_set_help_width(10);
}

// ---------------------------------------------------------------------------
// Usage synopsis

cli_option g_usage_rows[] = {
    {"alpha", cli_required_argument, nullptr, 'a', "file", "a", nullptr, nullptr},
    {"beta", cli_no_argument, nullptr, 0, nullptr, "b", nullptr, nullptr},
    {"hidden", cli_no_argument, nullptr, 'h', nullptr, "[x]", nullptr, nullptr},
    {"gamma", cli_optional_argument, nullptr, 0, "n", "g", nullptr, nullptr},
    {"delta_long_name", cli_required_argument, nullptr, 0, "value", "d", nullptr, nullptr},
    {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

// With long names the first line reaches 48 characters after --gamma, and the next item with its
// space takes 28: 76 is over 72, so the line ends in a backslash and goes on at column 8. In mode
// 0 "-a" saves five characters and the whole line takes 70. Row hidden shows only in the mode
// below 0.
TEST(Usage, BreaksLongLinesAndChoosesForms) {
  cli_reset_parser();
  EXPECT_EQ(usage_of(g_usage_rows, 72, 1, "prog"),
            "    prog [--alpha <file>] [--beta] [--gamma ?n?] \\\n"
            "        [--delta_long_name <value>]\n");
  // Mode 0 writes letters and measures them short: everything fits.
  EXPECT_EQ(usage_of(g_usage_rows, 72, 0, nullptr),
            "        [-a <file>] [--beta] [--gamma ?n?] [--delta_long_name <value>]\n");
  // Every row below 0, long names for odd modes.
  EXPECT_EQ(usage_of(g_usage_rows, 200, -1, nullptr),
            "        [--alpha <file>] [--beta] [--hidden] [--gamma ?n?] [--delta_long_name <value>]\n");
  // Mode 2 measures long names but writes letters.
  EXPECT_EQ(usage_of(g_usage_rows, 10, 2, "p"),
            "    p   [-a <file>] [--beta] [--gamma ?n?] [--delta_long_name <value>]\n");
}

// ---------------------------------------------------------------------------
// A refused parameter said once

// The library's error, held while the parameter is set, becomes the reason
// of the program's one line; outside a scope nothing is held.
TEST(Refusal, TheLibrarysReasonJoinsTheProgramsLine) {
  // False tells the caller that no scope is open and the message was not kept, so it still has to
  // be shown in some other way.
  EXPECT_FALSE(
      cli_hold_refusal("Invalid value \"-1\" for parameter gradation: valid values are 1 or more\n"));
  {
    // The scope holds messages for as long as this object lives; the block ends it before the next
    // check.
    const cli_refusal_scope scope;
    EXPECT_TRUE(
        cli_hold_refusal("Invalid value \"-1\" for parameter gradation: valid values are 1 or more\n"));
    EXPECT_EQ(cli_refusal_line("prog", "gradation", "-1", scope.reason()),
              "prog: the parameter gradation=-1 is refused: valid values are 1 or more");
  }
  EXPECT_FALSE(cli_hold_refusal("later"));
  {
    const cli_refusal_scope scope;
    EXPECT_EQ(scope.reason(), "");  // the earlier scope's text is gone
  }
  struct Case {
    const char *name, *value, *library, *line;
  };
  // The reason is what follows the parameter's name, without the quoted value, the punctuation
  // before it and blanks at the end. In the last case three messages give two reasons: the
  // repeated one counts once, and "Unknown unit", which lacks the name, is kept whole and joined
  // with "; ".
  const Case cases[] = {
      {"gradation", "1.5abc",
       "Invalid value: \"1.5abc\" is not accepted by parameter \"gradation\": it has characters after the "
       "number",
       "p: the parameter gradation=1.5abc is refused: it has characters after the number"},
      {"number_of_boundary_layers", "",
       "Invalid value \"\" for number_of_boundary_layers parameter: it is empty ",
       "p: the parameter number_of_boundary_layers= is refused: it is empty"},
      {"max_level", "7.5", "Invalid value \"7.5\" for parameter max_level: not an integer",
       "p: the parameter max_level=7.5 is refused: not an integer"},
      // Nothing said after the name but the value: no reason.
      {"factor", "1e-400", "Cleaner: parameter 'factor': bad value '1e-400'",
       "p: the parameter factor=1e-400 is refused"},
      {"max_memory", "1e300", "Optimiser: parameter 'max_memory': bad value '1e300': valid values are from 0",
       "p: the parameter max_memory=1e300 is refused: valid values are from 0"},
      // A line that does not go on after the name stands whole.
      {"gradation", "-1", "Unknown parameter: \"gradation\" does not exist",
       "p: the parameter gradation=-1 is refused: Unknown parameter: \"gradation\" does not exist"},
      {"x", "1", "", "p: the parameter x=1 is refused"},
      // The name is found as a word.
      {"in", "1.5", "Invalid value \"1.5\" for parameter in: it is not an integer",
       "p: the parameter in=1.5 is refused: it is not an integer"},
      // Several messages, one a line: each read apart, the "bad value" one
      // and a repeat adding nothing.
      {"mode", "foo",
       "Invalid value for \"mode\" parameter: valid values are \"fix\" or \"check\" \n"
       "Cleaner: parameter 'mode': bad value 'foo'",
       "p: the parameter mode=foo is refused: valid values are \"fix\" or \"check\""},
      {"factor", "0", "factor: it is not above 0\nUnknown unit\nfactor: it is not above 0",
       "p: the parameter factor=0 is refused: it is not above 0; Unknown unit"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cli_refusal_line("p", c.name, c.value, c.library), c.line) << c.library;
}

}  // namespace
