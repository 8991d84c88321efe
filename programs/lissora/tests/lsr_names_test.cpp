// qv-lissora's name rules called directly.

#include <gtest/gtest.h>

#include "programs/lissora/lsr_program.h"
#include "quorvane/alloc.h"

namespace {

// The caller owns the name lsr_replace_suffix returns and gives it back with quorvane_free. A null
// result becomes "(null)", as a std::string cannot be made from a null pointer.
std::string replaced(const char *name, char ch, const char *suffix) {
  char *r = lsr_replace_suffix(name, ch, suffix);
  std::string s = r ? r : "(null)";
  quorvane_free(r);
  return s;
}

TEST(LissoraNames, SuffixReplacementCutsOnlyAfterTheLastSlash) {
  EXPECT_EQ(replaced("dir/part.meshb", '.', "_lissora.mesh"), "dir/part_lissora.mesh");
  EXPECT_EQ(replaced("part", '.', "_lissora.mesh"), "part_lissora.mesh");
  // The only dot is in the folder's name, so nothing is cut and the suffix is appended.
  EXPECT_EQ(replaced("rev.2/part", '.', "_lissora.mesh"), "rev.2/part_lissora.mesh");
  EXPECT_EQ(replaced("a.b.c", '.', nullptr), "a.b");
  EXPECT_EQ(replaced("", '.', ".bb"), ".bb");
  // '\1' does not occur in the name, so this asks for a plain append: the ".d" stays.
  EXPECT_EQ(replaced("case.d", '\1', ".meshb"), "case.d.meshb");
  EXPECT_EQ(replaced(nullptr, '.', ".bb"), "(null)");
  EXPECT_TRUE(lsr_has_suffix("a.meshb", ".meshb"));
  EXPECT_FALSE(lsr_has_suffix("sh", ".mesh"));
  EXPECT_FALSE(lsr_has_suffix(nullptr, ".mesh"));
}

TEST(LissoraNames, ByteSizes) {
  char buffer[64];
  EXPECT_STREQ(lsr_format_byte_size(1536, false, 0, buffer, sizeof buffer), "1536 B");
  EXPECT_STREQ(lsr_format_byte_size(4096, false, 0, buffer, sizeof buffer), "4 KiB");
  // 1000^2.1 is about 1995262: 1500000 is below it and stays in kB, 3000000 is above it and
  // becomes MB. The 8 in the next check is the width the whole text is padded to.
  EXPECT_STREQ(lsr_format_byte_size(1500000, true, 0, buffer, sizeof buffer), "1500 kB");  // below 1000^2.1
  EXPECT_STREQ(lsr_format_byte_size(3000000, true, 8, buffer, sizeof buffer), "    3 MB");
  EXPECT_STREQ(lsr_format_byte_size(0, true, 0, buffer, sizeof buffer), "0 B");
}

}  // namespace
