// The older path's error record: raising, the status texts, the report and
// the time stamp; the quad mesher fills the same record.

#include <regex>

#include "plexura/tests/kernel/xoqms_m/xoshare_fixture.h"
#include "plexura/kernel/xoqms_m/xoqms.h"

namespace xoshare_test {
namespace {

using ErrorReport = Shared;

std::vector<std::string> lines(const qv_test::MessageRecorder &r) {
  std::vector<std::string> out;
  for (const auto &m : r.messages) out.push_back(m.description);
  return out;
}

TEST_F(ErrorReport, FileErrorPrintsItsTextOnce) {
  xo_raise_error(w, "xoshare", 12, 3, "fopen failed: filename %s (mode %s)\n", "a.ms", "r");
  print_error_report(w);
  // The report is seven messages. Index 5 is the record's own text, which the tests below pick out
  // by that position.
  const std::vector<std::string> expected = {"\n!!!!!!!! ERROR !!!!!!!! (begin)\n",
                                             "Error detected by program file xoshare, line 12, status 3\n",
                                             "- message in English: file error\n",
                                             "- message in French:  erreur de fichier\n",
                                             "- more detailed text:\n",
                                             "fopen failed: filename a.ms (mode r)\n",
                                             "!!!!!!!! ERROR !!!!!!!! (end)\n\n"};
  EXPECT_EQ(lines(recorder), expected);
  EXPECT_EQ(status(), 3);  // the report changes nothing
}

TEST_F(ErrorReport, UnknownStatusesAndEmptyText) {
  for (int s : {9, 0, -2}) {
    clear();
    // The status is set by hand because xo_raise_error would fill in a text, and this case needs
    // an empty one. The report then still prints a line end in the text's place.
    w->error.status = s;
    w->error.text[0] = '\0';
    print_error_report(w);
    EXPECT_TRUE(said("- message in English: unknown status number\n"));
    EXPECT_TRUE(said("- message in French:  numero de statut inconnu\n"));
    EXPECT_EQ(recorder.messages[5].description, "\n");
  }
  // Without a text of its own the record says "error N".
  xo_raise_error(w, "u", 1, 5, nullptr);
  EXPECT_STREQ(w->error.text, "error 5\n");
}

TEST_F(ErrorReport, StatusTextsAreAlwaysTerminated) {
  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  // The size includes the terminator: 4 leaves room for three letters of "file error", and 8 below
  // leaves seven of the French text.
  status_text_english(3, buffer, 4);
  EXPECT_STREQ(buffer, "fil");
  status_text_french(4, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "erreur ");
  char big[32];
  status_text_french(8, big, sizeof big);
  EXPECT_STREQ(big, "interruption");
  // The buffer was not initialized and the text has 12 letters, so the zero in the last byte has
  // to be written by the function itself.
  EXPECT_EQ(big[31], '\0');
}

TEST_F(ErrorReport, OverlongTextStaysInsideTheRecord) {
  // Both strings exceed their fields, which keep 255 characters and a terminator. The cut text has
  // no line end, so the report adds one; a text that has its own, as in the first test, does not
  // get a second.
  const std::string word(600, 'w');
  xo_raise_error(w, std::string(400, 'u').c_str(), 1, 4, "%s", word.c_str());
  EXPECT_EQ(std::strlen(w->error.unit), 255u);
  EXPECT_EQ(std::strlen(w->error.text), 255u);
  print_error_report(w);
  EXPECT_EQ(recorder.messages[5].description, std::string(255, 'w') + "\n");
}

TEST_F(ErrorReport, QuadMesherFillsTheSameRecord) {
  xoqms_fail(w, 42, 2, "malloc failed: %s[%d]\n", "qvx", 9);
  EXPECT_STREQ(w->error.unit, "plexura/kernel/xoqms_m");
  EXPECT_EQ(w->error.line, 42);
  EXPECT_STREQ(w->error.text, "malloc failed: qvx[9]\n");
}

TEST_F(ErrorReport, TimeStamp) {
  // A fixed clock makes the printed seconds predictable, while the local time can only be matched
  // by its pattern.
  w->cpu_clock = [] { return 1.5; };
  print_time_stamp(w);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_TRUE(std::regex_match(recorder.messages[0].description,
                               std::regex("local time \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d - cpu clock 1.5 seconds\n")));
}

TEST_F(ErrorReport, GeneratorIsPerWorkStructure) {
  xo_seed_random(w, 1);
  const std::int32_t first = xo_random(w);
  EXPECT_EQ(first, 48271);
  // Seeding again rewinds the generator. If the quad mesher kept a state of its own, this seed
  // would not reach it and the draws could differ.
  xo_seed_random(w, 1);
  EXPECT_EQ(xoqms_random(w), first);  // the quad mesher draws from the same one
}

}  // namespace
}  // namespace xoshare_test
