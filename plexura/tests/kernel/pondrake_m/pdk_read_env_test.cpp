// The settings file: values, cuts, the echo, diffusion coefficients, the
// smoothing entries' room and hostile files.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

// A settings record without a mesh, with a temporary file as its log. The reader takes the fixed
// name pondrake.env from the working directory, so tests that share a directory must not run at
// the same time.
struct Settings {
  pondrake_work work{};
  std::FILE *log = std::tmpfile();
  Settings() {
    pdk_set_defaults(&work);
    // Set after the defaults, which could otherwise replace them.
    work.verb = 1;
    work.log = log;
  }
  ~Settings() {
    pdk_free_settings(&work);
    pdk_free_settings(&work);  // a second release is harmless
    std::fclose(log);
  }
  // A copy would release the same settings and close the same log a second time.
  Settings(const Settings &) = delete;
  Settings &operator=(const Settings &) = delete;
  void read(const std::string &text) {
    // Binary mode passes the bytes on unchanged, so the case with "\r\n" reaches the reader as
    // written.
    std::FILE *f = std::fopen("pondrake.env", "wb");
    // A failure here leaves this method but not the calling test, which goes on to its own checks.
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    pdk_read_env(&work);
  }
  std::string text() {
    std::fflush(log);
    std::rewind(log);
    std::string s;
    // An int, not a char, so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(log)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
  }
};

TEST(PdkReadEnv, ValuesAsGiven) {
  // In the expected values -1 means that the default stays, and a null mesh means that the name is
  // not checked. The long number keeps its first 14 characters, point included: 1.234567890123.
  struct Case {
    const char *file;
    double hmax;
    int smooth;
    const char *mesh;
  } cases[] = {
      {"hmax 2.5 ! x\n", 2.5, -1, nullptr},
      {"hmax\t2.5\tsmooth 1\n", 2.5, 1, nullptr},
      // Cut at 14 characters before the conversion.
      {"hmax 1.234567890123456\n", 1.234567890123, -1, nullptr},
      {"hmax 2.5 EOF smooth 1\n", 2.5, -1, nullptr},
      // The end of the file after a key leaves its setting.
      {"smooth 1 mesh", -1, 1, "x"},
      {"mesh part\nhmax abc\n", -1, -1, "part"},
      {"! a remark\n\n  smooth 3\r\nmesh m\n", -1, 3, "m"},
      {"hmax nan\n", -1, -1, nullptr},
  };
  for (const Case &c : cases) {
    Settings s;
    // The defaults are noted before the read, for the cases where a key has no usable value.
    const double hmax = s.work.hmax;
    const int smooth = s.work.smooth;
    s.read(c.file);
    EXPECT_EQ(s.work.status, 0) << c.file;
    EXPECT_DOUBLE_EQ(s.work.hmax, c.hmax < 0 ? hmax : c.hmax) << c.file;
    EXPECT_EQ(s.work.smooth, c.smooth < 0 ? smooth : c.smooth) << c.file;
    if (c.mesh) {
      EXPECT_STREQ(s.work.mesh, c.mesh) << c.file;
    }
  }
}

TEST(PdkReadEnv, EchoFollowsTheCurrentVerbosity) {
  Settings quiet;
  // The verb line takes effect before its own echo: it silences itself here, and below it is
  // echoed although the record started at 0.
  quiet.read("verb 0\nhmax 2\nfoo 1\n");
  EXPECT_EQ(quiet.text(), "");
  Settings loud;
  loud.work.verb = 0;
  loud.read("verb 1\nhmax 2\nmesh part\nsmooth 1\nfoo 1\n");
  EXPECT_EQ(loud.text(),
            "verb         --> 1.000000\nhmax         --> 2.000000\nmesh         --> part\n"
            "smooth       --> 1\nwarning --> unknown keyword foo\n");
}

TEST(PdkReadEnv, DiffusionCoefficients) {
  Settings a;
  // With 22 the two coefficients follow the keyword's value directly; with 3, as below, their
  // count comes first.
  a.read("diffuse 22 0.5 0.25\n");
  ASSERT_EQ(a.work.status, 0);
  EXPECT_EQ(a.work.diffuse, 22);
  ASSERT_EQ(a.work.ndiffuse, 2);
  EXPECT_EQ(a.work.diffuse_coef[0], 0.5);
  EXPECT_EQ(a.work.diffuse_coef[1], 0.25);
  EXPECT_EQ(a.text(), "diffuse      --> 22 0.500000 0.250000 \n");
  Settings b;
  b.read("diffuse 3 2 1.0 2.0\n");
  ASSERT_EQ(b.work.status, 0);
  EXPECT_EQ(b.work.diffuse, 3);
  ASSERT_EQ(b.work.ndiffuse, 2);
  EXPECT_EQ(b.work.diffuse_coef[1], 2.0);
}

TEST(PdkReadEnv, SmoothingEntriesBeyondTheRoomAreIgnored) {
  Settings s;
  std::string file;
  // The first value of each entry is its number, which shows below that slot 19 holds the
  // nineteenth line.
  for (int i = 1; i <= 20; ++i) file += "ssmo " + std::to_string(i) + " 0 0 0\n";
  s.read(file);
  ASSERT_EQ(s.work.status, 0);
  // Entries are stored from index 1. The twentieth line gets a warning and is dropped, and the
  // status stays 0.
  EXPECT_EQ(s.work.nssmo, 19);
  EXPECT_EQ(s.work.ssmo[19].value[0], 19.0);
  const std::string log = s.text();
  EXPECT_NE(log.find("ssmo         --> 19.000000 0.000000 0.000000 0.000000 \n"), std::string::npos);
  EXPECT_NE(log.find("warning --> ssmo holds 19 entries, entry ignored\n"), std::string::npos);
}

TEST(PdkReadEnv, MissingFileKeepsTheDefaults) {
  Settings s;
  const double hmax = s.work.hmax;
  // An earlier test may have left its file behind.
  std::remove("pondrake.env");
  pdk_read_env(&s.work);
  EXPECT_EQ(s.work.status, 0);
  EXPECT_STREQ(s.work.msg, "File pondrake.env not found. Default values will be used.\n");
  EXPECT_EQ(s.work.hmax, hmax);
}

TEST(PdkReadEnv, HostileFilesAreStatus4) {
  const std::string cases[] = {
      "diffuse 2 -1\n",
      "diffuse 2 2147483648\n",
      "diffuse 2 1000000\n1\n",
      "hmax 1 ! " + std::string(300, 'x') + "\nsmooth 1\n",
  };
  // The counts are negative, one above the largest 32-bit int, or far more than the coefficients
  // that follow. The last case is a line of 309 characters.
  for (const std::string &c : cases) {
    Settings s;
    s.read(c);
    EXPECT_EQ(s.work.status, 4) << c;
    EXPECT_STREQ(s.work.source, "pondrake_m");
  }
  // A line of exactly 255 characters is whole.
  Settings s;
  // 8 + 247 = 255 characters. That smooth is read from the next line shows that the reader found
  // the line's true end.
  s.read("hmax 3 !" + std::string(247, 'x') + "\nsmooth 1\n");
  EXPECT_EQ(s.work.status, 0);
  EXPECT_EQ(s.work.smooth, 1);
}

}  // namespace
