/*
 * Exercises a small allocator of named arrays that lives inside one block of words, with its
 * bookkeeping stored among the data. praldy must lay out the block before anything is reserved;
 * readre then hands out addresses, trouve looks names up and tuer frees them. The tests read the
 * link words directly: a positive link gives the start of the next block, and a negative one marks
 * a free block whose end is the absolute value. Error paths are run under left_through_exit, and
 * messages are checked by sending output to stdout before the capture starts.
 */
#include <string>

#include "cleaner/tavrel/srcModu/arret.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

// The fixture does not call praldy itself, so each test that uses M does so before its first
// reserve.
class PatchWorkMemory : public Tavrel {
 protected:
  memory m{200};
  // Declared after m because members are initialised in declaration order and the view is taken
  // from m.
  pm_memory M = m.view();
  word reserve(word type, std::string_view name, word length) {
    word address = 0, unchanged = 0;
    readre(type, name, address, length, M, unchanged);
    return address;
  }
  // The flag starts at -1, so the check also proves that trouve wrote it. A missing name is not an
  // error here: the flag is 0 and the address is 0.
  word find(std::string_view name) {
    word type = 0, address = 0, length = 0, flag = -1;
    trouve(type, name, address, length, flag, M);
    EXPECT_EQ(flag, 0);
    return address;
  }
};

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(PatchWorkMemory, Praldy) {
  print_to_stdout();
  qv_test::StdoutCapture out;
  memory small(10);
  EXPECT_TRUE(left_through_exit([&] { praldy(small.view(), 10); }));
  std::string text = out.finish();
  EXPECT_TRUE(contains(text, " COULD YOU NOT DIMENSION THE ARRAY CORRECTLY\n THE LENGTH OF THE ARRAY IS :           10 STOP IN PRALDY\n")) << text;
  EXPECT_TRUE(contains(text, "WRONG STOP, CODE ")) << text;
  // Eleven words is the smallest size accepted here, one more than the refused ten. The single
  // free block starts at word 5 and its link is -(11 + 1).
  memory eleven(11);
  praldy(eleven.view(), 11);
  EXPECT_EQ(eleven[1], 11);
  EXPECT_EQ(eleven[2], 5);
  EXPECT_EQ(eleven[3], 1);
  EXPECT_EQ(eleven[5], -12);
}

TEST_F(PatchWorkMemory, ZeroLengthGivesAddressOne) {
  praldy(M, 200);
  print_to_stdout();
  qv_test::StdoutCapture out;
  EXPECT_EQ(reserve(1, "ZERO", 0), 1);
  EXPECT_EQ(M[5], -201);  // nothing reserved
  std::string text = out.finish();
  EXPECT_TRUE(contains(text, " ** WARNING READRE : ARRAY ZERO HAS ZERO LENGTH WITH ADRES SET TO 1")) << text;
}

TEST_F(PatchWorkMemory, ShrinkingSplitsOnlyTailsAboveNine) {
  praldy(M, 200);
  EXPECT_EQ(reserve(1, "AB", 20), 9);  // link, one name word, type, length
  EXPECT_EQ(M[5], 29);
  EXPECT_EQ(M[29], -201);
  word unchanged = 0, address = 0;
  readre(1, "AB", address, 20, M, unchanged);
  EXPECT_EQ(unchanged, 1);
  // Only the length word M[8] changes; the link still says 29, so the spare words stay with the
  // block.
  EXPECT_EQ(reserve(1, "AB", 11), 9);  // 9 words shorter: the block stays whole
  EXPECT_EQ(M[5], 29);
  EXPECT_EQ(M[8], 11);
  // The freed block joins the free space behind it, so the new reservation lands on 9 again.
  EXPECT_EQ(reserve(1, "AB", 20), 9);   // longer again: freed and reserved anew
  EXPECT_EQ(reserve(1, "AB", 10), 9);   // 10 shorter: split, the tail merges
  EXPECT_EQ(M[5], 19);
  EXPECT_EQ(M[19], -201);
  word position = 0, size = 0;
  maxtam(M, position, size);
  // The position is the word after the free link at 19. The size is 201 - 19 = 182 words less 16
  // held back, giving 166.
  EXPECT_EQ(position, 20);
  EXPECT_EQ(size, 201 - 19 - 16);
}

TEST_F(PatchWorkMemory, AlignmentOfTwoAndFourWordTypes) {
  praldy(M, 200);
  word a5 = reserve(5, "ABCD", 4);  // two name words: unaligned it would start at 10
  EXPECT_EQ(a5, 11);
  EXPECT_EQ((a5 - 1) % 2, 0);
  // The previous data fills 11 .. 14, so this block starts at 15 and its five header words end at
  // 19. Data at 20 would be unaligned and moves to 21.
  word a7 = reserve(7, "WXYZ", 8);
  EXPECT_EQ((a7 - 1) % 4, 0);
}

TEST_F(PatchWorkMemory, BlockFittingOnlyUnalignedIsSkipped) {
  praldy(M, 200);
  EXPECT_EQ(reserve(1, "ABCD", 10), 10);  // block 5 .. 19
  EXPECT_EQ(reserve(1, "Q", 20), 24);     // block 20 .. 43
  tuer("ABCD", M);
  EXPECT_EQ(M[5], -20);
  // The next free block starts at 44; five header words put the data at 49, which is already
  // aligned.
  EXPECT_EQ(reserve(5, "ABCD", 10), 49);  // 10 .. 19 would fit, 11 .. 20 does not
  tuer("ABCD", M);
  // Type 1 needs no alignment, so the same name and length fit the hole at 5 exactly.
  EXPECT_EQ(reserve(1, "ABCD", 10), 10);
}

TEST_F(PatchWorkMemory, NamesAreLengthCoded) {
  praldy(M, 200);
  word ab = reserve(1, "AB", 5);
  word ab_blank = reserve(1, "AB ", 5);
  EXPECT_NE(ab, ab_blank);
  EXPECT_EQ(find("AB"), ab);
  EXPECT_EQ(find("AB "), ab_blank);
  tuer("AB", M);
  EXPECT_EQ(find("AB"), 0);
  EXPECT_EQ(find("AB "), ab_blank);
  // A name word may hold the byte 0.
  const char zero_name[3] = {'N', '\0', 'X'};
  word z = reserve(1, std::string_view(zero_name, 3), 4);
  EXPECT_EQ(find(std::string_view(zero_name, 3)), z);
  EXPECT_EQ(find("N"), 0);
}

TEST_F(PatchWorkMemory, Renaming) {
  praldy(M, 200);
  word a = reserve(1, "AB", 6);
  word address = 0, length = 0;
  renomm("AB", "ABCDEFG", address, length, M);  // one name word: "ABC" fits
  EXPECT_EQ(address, a);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(find("ABC"), a);
  EXPECT_EQ(find("ABCDEFG"), 0);
  EXPECT_EQ(find("AB"), 0);

  // A shorter name keeps the array where it is and the chain sound.
  word b = reserve(1, "LONGNAME", 5);
  // A marker in the data, read back after the renaming to show that the contents did not move.
  M[b] = 77;
  renomm("LONGNAME", "XY", address, length, M);
  EXPECT_EQ(address, b);
  word type = 0, found = 0, flag = 0;
  trouve(type, "XY", found, length, flag, M);
  EXPECT_EQ(found, b);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(M[found], 77);
  // An address beyond b shows that the links still lead past the renamed block.
  word c = reserve(1, "NEXT", 4);
  EXPECT_GT(c, b);
  tuer("XY", M);
  tuer("ABC", M);
  tuer("NEXT", M);
  EXPECT_EQ(M[5], -201);  // everything merged back into one free block

  // An existing array under the new name goes first.
  word p = reserve(1, "P", 4);
  reserve(1, "Q", 4);
  // The old P is freed and Q's block takes its name, so P is now found at another address.
  renomm("Q", "P", address, length, M);
  EXPECT_NE(find("P"), p);
  EXPECT_EQ(find("Q"), 0);
}

TEST_F(PatchWorkMemory, FreeingTwiceSaysTheArrayDoesNotExist) {
  praldy(M, 200);
  print_to_stdout();
  pm_state().alloc_verbosity = 1;
  reserve(1, "AB", 5);
  qv_test::StdoutCapture out;
  tuer("AB", M);
  tuer("AB", M);
  // The whole text is compared, which also shows that the first, successful tuer prints nothing at
  // verbosity 1.
  std::string text = out.finish();
  // A16 puts a shorter name behind leading blanks.
  EXPECT_EQ(text, " LIBERE:" + std::string(25 + 4, ' ') + "  ARRAY " + std::string(14, ' ') + "AB DOES NOT EXIST\n");
  EXPECT_FALSE(contains(text, "ZALDY2"));
}

TEST_F(PatchWorkMemory, AnOverwrittenLinkIsDumpedAndLeaves) {
  praldy(M, 200);
  print_to_stdout();
  reserve(1, "AB", 5);
  reserve(1, "CD", 5);
  // Links must increase along the chain. The lookup of CD has to pass AB's block at 5, so it meets
  // the bad link before reaching its target.
  M[5] = 3;  // backwards
  qv_test::StdoutCapture out;
  EXPECT_TRUE(left_through_exit([&] { find("CD"); }));
  std::string text = out.finish();
  EXPECT_TRUE(contains(text, "IMPRESSION ALLOCATION DYNAMIQUE")) << text;
  EXPECT_TRUE(contains(text, "| ECRASE |")) << text;
  EXPECT_TRUE(contains(text, "STOP DANS LE SOUS PROGRAMME: IMALDY")) << text;
  EXPECT_EQ(cln_pm_get_error_code(), 6);
  // Unarmed the lookup gives up and its caller goes on.
  EXPECT_EQ(find("CD"), 0);
}

TEST_F(PatchWorkMemory, FullMemoryStops) {
  praldy(M, 200);
  print_to_stdout();
  qv_test::StdoutCapture out;
  EXPECT_TRUE(left_through_exit([&] { reserve(1, "BIG", 500); }));
  std::string text = out.finish();
  EXPECT_TRUE(contains(text, " **  LE SUPER TABLEAU EST PLEIN ")) << text;
  EXPECT_EQ(cln_pm_get_error_code(), 6);
  EXPECT_EQ(reserve(1, "BIG", 500), 0);  // unarmed: no address
}

TEST_F(PatchWorkMemory, AllmaxTakesTheLargestBlockAndTheDumpShowsIt) {
  praldy(M, 200);
  word count = 0, address = 0;
  allmax(M, "BIG", count, 1, address);
  // The free block at 5 gives 201 - 5 - 16 = 180, and the count comes to 182.
  EXPECT_EQ(count, (201 - 5 - 16) - 1 + 3);
  EXPECT_EQ(address, 9);
  word position = 0, size = 0;
  maxtam(M, position, size);
  // The array fills 9 .. 190, leaving 10 words before 201. That is below the 16 that maxtam holds
  // back, so it reports 0.
  EXPECT_EQ(size, 0);
  print_to_stdout();
  qv_test::StdoutCapture out;
  imaldy(M);
  std::string text = out.finish();
  EXPECT_TRUE(contains(text, " | OCCUPE |    1 |      182 |        9 |        5 |")) << text;
  EXPECT_TRUE(contains(text, "BIG")) << text;
  EXPECT_EQ(cln_pm_get_error_code(), 0);
}

TEST_F(PatchWorkMemory, MessagesFollowTheVerbosity) {
  praldy(M, 200);
  print_to_stdout();
  pm_state().alloc_verbosity = 3;
  qv_test::StdoutCapture out;
  reserve(1, "AB", 20);
  // Five words shorter is too little to split off, hence the message about no adjustment.
  reserve(1, "AB", 15);
  word type = 0, address = 0, length = 0, flag = 0;
  trouve(type, "AB", address, length, flag, M);
  std::string text = out.finish();
  EXPECT_TRUE(contains(text, " READRE: (ADDRESS ONLY )     ")) << text;
  EXPECT_TRUE(contains(text, " READRE: (NO ADJUSTMENT )     ")) << text;
  EXPECT_TRUE(contains(text, " TROUVE:")) << text;
}

}  // namespace
}  // namespace tavrel_test
