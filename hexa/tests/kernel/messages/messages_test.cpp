// The kernel's message catalogue and its stop on a session's kernel record:
// texts, file names as data, the silent mode, byte sizes.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/tests/hexa_test_support.h"

using hexa_test::Fixture;

namespace {

// Raises `status` inside a run; returns what the run ended with.
int raise_in_run(hex_kernel *k, int status) {
  // hex_fatal_error ends the run from inside, and the guard hands its status back as the result.
  return hex_guard_run(k, [&] { hex_fatal_error(k, status); });
}

// The integers are copied in order into error_int before the error is raised; the text is the
// whole message expected, not a part of it.
struct CatalogueCase {
  int status;
  std::vector<std::int64_t> ints;
  std::string text;
};

TEST(HexaErrors, CatalogueTexts) {
  // The rows also pin the formatting: 10485760 bytes read 10.000 MB, 1023 stay in bytes, and a
  // 64-bit address is cut to its low 32 bits. Of the signals tried, 11 adds a line naming it,
  // while 5 and 9 do not.
  const CatalogueCase cases[] = {
      {-4005221, {1, 1, 2},
       "Wrong or corrupted mesh-file.\nIn mesh file \"mesh_t\",\nVertex 1 and 2 of the triangle number 1 are the "
       "same.\n"},
      {-4003200, {10485760, 4096, 10485760},
       "Memory management error.\nProcessing mesh file \"mesh_t\",\nMaximal amount of user-defined allocatable "
       "memory reached !\nMaximal memory usage for OXTALIN's data = 10.000 MB.\nTotal allocated memory by "
       "OXTALIN's data = 10.000 MB.\nFailed to allocate = 4.000 KB of memory.\n"},
      {-4003100, {0x123456789abcdef0},
       "Memory management error.\nProcessing mesh file \"mesh_t\",\nCan't free memory at adress 9abcdef0\n"},
      {-4000401, {5},
       "External signal caught.\nProcessing mesh file \"mesh_t\",\nA major failure occured ! It may be a bug in "
       "OXTALIN,\n"},
      {-4000401, {9},
       "External signal caught.\nProcessing mesh file \"mesh_t\",\nA major failure occured ! It may be a bug in "
       "OXTALIN,\n"},
      {-4000401, {11},
       "External signal caught.\nProcessing mesh file \"mesh_t\",\nA major failure occured ! It may be a bug in "
       "OXTALIN,\nThe signal caught is : Segmentation violation.\n"},
      {-4002210, {0}, "Wrong or corrupted mesh-file.\nIn mesh file \"mesh_t\",\nInvalid number of vertices : 0.\n"},
      {-4003010, {}, "No more free vertices available.\nIn mesh file \"mesh_t\",\n"},
      {-4000600, {}, "Arguments parsing error.\nYou did not provide a surface mesh.\n"},
      {-4003000, {1023, 24},
       "Memory management error.\nProcessing mesh file \"mesh_t\",\nNot enough memory !\nTotal allocated memory by "
       "OXTALIN's data = 1023 bytes.\nFailed to allocate = 24 bytes of memory.\n"},
      {-4099999, {}, ""},  // no row: an empty text
  };
  for (const CatalogueCase &c : cases) {
    // A new session for each row keeps messages and error integers of earlier rows out of the
    // counts.
    Fixture f;
    hex_kernel *k = f.kernel();
    std::snprintf(k->error_file, sizeof k->error_file, "mesh_t");
    for (size_t i = 0; i < c.ints.size(); ++i) k->error_int[i] = c.ints[i];
    EXPECT_EQ(raise_in_run(k, c.status), c.status);
    // Must stop the test on failure, because the next checks index the first message with this
    // code.
    ASSERT_EQ(f.count(c.status), 1) << c.status;
    EXPECT_EQ(f.with_code(c.status)[0].description, c.text) << c.status;
    EXPECT_EQ(f.with_code(c.status)[0].sender, "HEXA");
  }
}

TEST(HexaErrors, FileNamesAreDataAndTextsAreCut) {
  Fixture f;
  hex_kernel *k = f.kernel();
  std::memset(k->error_file, 'x', 900);
  // Four bytes are copied without a terminator, so the name runs on to 900 characters. Used as a
  // format, %s and %n would be interpreted; as data they appear unchanged in the text.
  std::memcpy(k->error_file, "%s%n", 4);
  k->error_file[900] = '\0';
  EXPECT_EQ(raise_in_run(k, -4000100), -4000100);
  const std::string text = f.with_code(-4000100)[0].description;
  // The 900-character name does not fit, so the message is cut at 511 characters; its start must
  // survive.
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(text.substr(0, 37), "File handling error.\nCannot open file");
  EXPECT_NE(text.find("%s%n"), std::string::npos);
}

TEST(HexaErrors, IncoherentSeedsReturnAndSilentModeStopsAll) {
  {
    Fixture f;
    hex_kernel *k = f.kernel();
    bool went_on = false;
    const int status = hex_guard_run(k, [&] {
      // This status is reported but returns to its caller, so the run goes on and ends with the
      // second error's status.
      hex_fatal_error(k, kHexIncoherentSeeds);
      went_on = true;
      hex_fatal_error(k, -4003090);
    });
    EXPECT_TRUE(went_on);
    EXPECT_EQ(status, -4003090);
    EXPECT_EQ(f.count(kHexIncoherentSeeds), 1);
    EXPECT_EQ(f.count(-4003090), 1);
  }
  {
    Fixture f;
    hex_kernel *k = f.kernel();
    // In this mode even the incoherent-seeds status ends the run, and statuses with or without a
    // catalogue text send no message.
    k->error_mode = 2;
    const size_t sent = f.recorder.messages.size();
    for (int status : {kHexIncoherentSeeds, -4003090, -4099999, -4005221})
      EXPECT_EQ(raise_in_run(k, status), status);
    EXPECT_EQ(f.recorder.messages.size(), sent);
  }
}

TEST(HexaErrors, ByteSizes) {
  char text[64];
  EXPECT_STREQ(hex_format_bytes(text, sizeof text, 1536), "1.500 KB");
  EXPECT_STREQ(hex_format_bytes(text, sizeof text, 3.0 * 1073741824), "3.000 GB");
  // The unit changes at 1024, and below it the fraction is dropped, not rounded: 1023.9 gives
  // 1023.
  EXPECT_STREQ(hex_format_bytes(text, sizeof text, 1023.9), "1023 bytes");
  // Comparisons with NaN are false, so no smaller unit is chosen and the value ends up in the
  // largest.
  EXPECT_STREQ(hex_format_bytes(text, sizeof text, std::numeric_limits<double>::quiet_NaN()), "nan GB");
}

}  // namespace
