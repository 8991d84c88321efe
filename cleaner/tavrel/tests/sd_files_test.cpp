/*
 * Saves data structures held in the word memory to sequential and direct access files, reads them
 * back and damages the files to see that a reader refuses them without leaving anything reserved.
 * The fixture lays out a small structure of known words; a test saves it, deletes it from memory
 * and opens it again into a new table, so that what it then checks can only come from the file. A
 * positive unit number means sequential access and a negative one direct access, and the unit has
 * to be opened to match before either call. The rest covers the page writes underneath, the option
 * words of the open call, the command settings and a run of seeded mutations.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcModu/data_structures.h"
#include "cleaner/tavrel/srcModu/nopo.h"
#include "cleaner/tavrel/srcModu/sd_files.h"
#include "cleaner/tavrel/srcModu/utilities.h"
#include "cleaner/tavrel/tests/sd_reader_exercise.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class PatchSdFiles : public Tavrel {
 protected:
  // The view below is built from this buffer, so the buffer has to be declared first.
  memory m{8000};
  pm_memory M = m.view();
  void SetUp() override {
    Tavrel::SetUp();
    praldy(M, 8000);
  }
  // Looks a name up in the memory's directory; the address is 0 when no array has that name, which
  // is how the tests see that a structure is gone.
  word find(std::string_view name, word *length = nullptr) {
    word type = 0, address = 0, len = 0, flag = 0;
    trouve(type, name, address, len, flag, M);
    if (length) *length = len;
    return address;
  }
  word reserve(std::string_view name, word length) {
    word address = 0, unchanged = 0;
    readre(1, name, address, length, M, unchanged);
    return address;
  }
  // A structure of type B at level 4: arrays 0 (the header), 2 and 3.
  void build_b(word *table) {
    // The names come from the table, so inicsd has to fill it before anything is reserved.
    word pw = 0, pa = 0;
    inicsd(M, "B", 4, table, 13, pw, pa);
    word a0 = reserve(pm_name_text(sd_name(table, 0)).view(), 32);
    pm_sd_init_array0(M, a0, "B", 4, 0);
    word a2 = reserve(pm_name_text(sd_name(table, 2)).view(), 5);
    word a3 = reserve(pm_name_text(sd_name(table, 3)).view(), 11);
    // Every word has its own value, 100 to 104 and 0 down to -10, so a shifted or shortened read
    // shows.
    for (word i = 0; i < 5; ++i) M[a2 + i] = 100 + i;
    for (word i = 0; i < 11; ++i) M[a3 + i] = -i;
    const word addresses[3] = {a0, a2, a3};
    const word lengths[3] = {32, 5, 11};
    const word ks[3] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
      // The table must hold each address and length before a save.
      sd_address(table, ks[i]) = addresses[i];
      sd_length(table, ks[i]) = lengths[i];
    }
  }
  void check_b(const word *table) {
    // sd_address and sd_length return references that can be written through, hence the casts;
    // nothing is written here.
    word a2 = sd_address(const_cast<word *>(table), 2), a3 = sd_address(const_cast<word *>(table), 3);
    ASSERT_GT(a2, 0);
    ASSERT_GT(a3, 0);
    // The last word of each array is the one checked, since a read that stops early would miss it.
    EXPECT_EQ(M[a2 + 4], 104);
    EXPECT_EQ(M[a3 + 10], -10);
    EXPECT_EQ(sd_length(const_cast<word *>(table), 3), 11);
  }
};

TEST_F(PatchSdFiles, SequentialRoundTrip) {
  word status = -5;
  ouvrir(20, "b.sd", "UNKNOWN,SEQUENTIAL,UNFORMATTED", 0, status);
  ASSERT_EQ(status, 0);
  word table[13];
  build_b(table);
  word pw = 0, pa = 0, count = 0;
  // That is 10 + 33 + 6 + 12 = 61 words.
  pm_sd_save(M, "B", 20, 4, table, 13, pw, pa, count);
  // Header record 2n + 2, then each array record: its length word and words.
  EXPECT_EQ(count, (2 * 4 + 2) + (1 + 32) + (1 + 5) + (1 + 11));
  EXPECT_EQ(table[0], 2 + 0 + 2);
  // Without this the checks below could pass on the copy still in memory.
  tuersd(M, "B", 4, 1);
  EXPECT_EQ(find("B 40"), 0);
  word fresh[13];
  pm_sd_open_array(M, "B", 20, 4, fresh, 13, pw, pa);
  check_b(fresh);
  // A second array, named with a percent sign, is present once the structure is open; a refused
  // read must leave neither.
  EXPECT_GT(find("B 4%"), 0);
}

TEST_F(PatchSdFiles, DirectAccessRoundTrip) {
  word status = -5;
  ouvrir(21, "b.da", "UNKNOWN,DIRECT", 8, status);  // pages of 8 words
  ASSERT_EQ(status, 0);
  word table[13];
  build_b(table);
  word pw = 0, pa = 0, count = 0;
  pm_sd_save(M, "B", -21, 4, table, 13, pw, pa, count);
  // No length words here and a header one word shorter: 9 + 32 + 5 + 11 = 57 words.
  EXPECT_EQ(count, (2 * 4 + 1) + 32 + 5 + 11);
  // With pages of 8 words each part starts on a new record: 2 for the header, 4 for the 32 words,
  // 1 for the 5 and 2 for the 11.
  EXPECT_EQ(table[0], 2 + 4 + 1 + 2);  // header 9 words, 32, 5, 11: last record written
  tuersd(M, "B", 4, 1);
  word fresh[13];
  pm_sd_open_array(M, "B", -21, 4, fresh, 13, pw, pa);
  check_b(fresh);
}

TEST_F(PatchSdFiles, PartialPagesKeepWhatTheRecordHeld) {
  word status = 0;
  ouvrir(22, "pages.da", "UNKNOWN,DIRECT", 4, status);
  ASSERT_EQ(status, 0);
  word page = 0, highest = 0, at_open = 0;
  ASSERT_TRUE(ouvdir(22, at_open, page, highest, 0, M));
  EXPECT_EQ(page, 4);
  const word full[4] = {1, 2, 3, 4};
  ASSERT_TRUE(ecrdir(22, 1, full));
  // Nines, unlike the record's own 3 and 4, would show a tail taken from the buffer instead of the
  // file.
  word buffer[4] = {9, 9, 9, 9};
  const word two[2] = {7, 8};
  ASSERT_TRUE(ecpdir(22, 1, two, 2, 4, buffer));  // an existing record: its tail stays
  word back[4] = {};
  ASSERT_TRUE(lecdir(22, 1, back));
  // Record 1 now reads 7, 8, 3, 4.
  EXPECT_EQ(back[0], 7);
  EXPECT_EQ(back[3], 4);
  word fresh_buffer[4] = {5, 5, 5, 5};
  ASSERT_TRUE(ecpdir(22, 2, two, 2, 4, fresh_buffer));  // a new one: the buffer's words follow
  ASSERT_TRUE(lecdir(22, 2, back));
  // Record 2 reads 7, 8, 5, 5.
  EXPECT_EQ(back[1], 8);
  EXPECT_EQ(back[2], 5);
  word records = 0;
  retpag(22, 0, back, 1, records);
  EXPECT_EQ(records, 2);
  print_to_stdout();
  qv_test::StdoutCapture out;
  // A page has 4 words and the buffer is said to have 3, so the call leaves through exit instead
  // of returning.
  EXPECT_TRUE(left_through_exit([&] { ecpdir(22, 3, two, 2, 3, buffer); }));  // buffer shorter than a page
  std::string text = out.finish();
  EXPECT_TRUE(contains(text, "DANS LE S.P. ECPDIR, LONGUEUR DU BUFFER =           3")) << text;
}

TEST_F(PatchSdFiles, ShortOrLyingFilesReserveNothing) {
  word status = 0;
  ouvrir(20, "b.sd", "UNKNOWN,SEQUENTIAL,UNFORMATTED", 0, status);
  word table[13];
  build_b(table);
  word pw = 0, pa = 0, count = 0;
  pm_sd_save(M, "B", 20, 4, table, 13, pw, pa, count);
  tuersd(M, "B", 4, 1);
  // Closed before the file is read by other means, so that every word written has reached it.
  close_ffile(20);
  std::vector<word> words(static_cast<std::size_t>(count));
  {
    std::FILE *f = std::fopen("b.sd", "rb");
    ASSERT_EQ(std::fread(words.data(), sizeof(word), words.size(), f), words.size());
    std::fclose(f);
  }
  // Writes the words as a file, opens it and expects the refusal, then compares two words of the
  // memory's own bookkeeping with their values from before the read: whatever was reserved on the
  // way must have been given back.
  auto try_read = [&](const std::vector<word> &content) {
    std::FILE *f = std::fopen("bad.sd", "wb");
    std::fwrite(content.data(), sizeof(word), content.size(), f);
    std::fclose(f);
    word st = 0;
    ouvrir(23, "bad.sd", "OLD,SEQUENTIAL,UNFORMATTED", 0, st);
    EXPECT_EQ(st, 0);
    word before = M[2];
    word chain = M[5];
    word fresh[13], p1 = 0, p2 = 0;
    print_to_stdout();
    qv_test::StdoutCapture out;
    pm_sd_open_array(M, "B", 23, 4, fresh, 13, p1, p2);
    std::string text = out.finish();
    EXPECT_TRUE(contains(text, "NE CONTIENT PAS CE QU'IL ANNONCE")) << text;
    EXPECT_EQ(find("B 40"), 0);
    EXPECT_EQ(find("B 4%"), 0);
    EXPECT_EQ(M[5], chain);
    EXPECT_EQ(M[2], before);
    // The next call opens the same unit again.
    close_ffile(23);
  };
  // Array 3 announces 11 words and only 8 are left.
  std::vector<word> cut(words.begin(), words.end() - 3);
  try_read(cut);
  std::vector<word> huge = words;
  // The header takes words 0 to 9, so word 10 opens the first array's record. The 2^40 words it
  // now announces exceed both the file and the memory.
  huge[10] = word{1} << 40;  // the length field of array 0
  try_read(huge);
  std::vector<word> negative = words;
  negative[0] = -3;
  try_read(negative);
}

TEST_F(PatchSdFiles, TypeMismatchAndRefusedAccess) {
  print_to_stdout();
  word codes[24], arrays = 0, table[19] = {};
  qv_test::StdoutCapture out;
  // The sign of the unit chooses the access, and a type may be handled in one and not in the
  // other: NOPO is refused in direct access, HYMA in sequential. An unknown type and unit 0 are
  // refused too.
  EXPECT_FALSE(sddesc(M, codes, -5, "NOPO", table, 19, arrays, 0));
  EXPECT_FALSE(sddesc(M, codes, 5, "HYMA", table, 19, arrays, 0));
  EXPECT_FALSE(sddesc(M, codes, 5, "XXXX", table, 19, arrays, 0));
  EXPECT_FALSE(sddesc(M, codes, 0, "NOPO", table, 19, arrays, 0));
  std::string text = out.finish();
  EXPECT_TRUE(contains(text, "N'EST PAS TRAITEE EN ACCES DIRECT")) << text;
  EXPECT_TRUE(contains(text, "N'EST PAS TRAITEE EN ACCES SEQUENTIEL")) << text;
  EXPECT_TRUE(contains(text, "LE NOM ENTRE XXXX N'EST PAS CELUI D'UNE S.D")) << text;
  EXPECT_TRUE(contains(text, "A UN SUPPORT NFSD EGALE A   0")) << text;
  EXPECT_TRUE(sddesc(M, codes, 5, "GEOM", table, 19, arrays, 0));
  EXPECT_EQ(arrays, 8);
  EXPECT_EQ(codes[6], 2);
}

TEST_F(PatchSdFiles, OptionWords) {
  print_to_stdout();
  qv_test::StdoutCapture out;
  word status = 0;
  // Words that contradict each other and words that are not known both give -1; a failure to open
  // the file itself is only required to be nonzero.
  ouvrir(30, "x", "OLD,NEW", 0, status);
  EXPECT_EQ(status, -1);
  ouvrir(30, "x", "SEQUENTIAL,UNFORMATTEDXX", 0, status);
  EXPECT_EQ(status, -1);
  std::string text = out.finish();
  EXPECT_TRUE(contains(text, " OUVRIR : ERREUR DANS LA LISTE DE SPECIFIEURS : OLD,NEW")) << text;
  ouvrir(30, "missing", "OLD", 0, status);
  EXPECT_NE(status, 0);
  // Blanks round the option words do not matter.
  ouvrir(30, "made", " NEW , SEQUENTIAL ", 0, status);
  EXPECT_EQ(status, 0);
  ouvrir(31, "made", "NEW", 0, status);  // exists now
  EXPECT_NE(status, 0);
  ouvrir(32, "made", "OLD,SEQUENTIAL", 16, status);  // a record length forces direct access
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(pm_state().units[32].direct);
  struct stat st;
  ASSERT_EQ(::stat("made", &st), 0);
  // A file made here can be read and written by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PatchSdFiles, CommandLibrary) {
  print_to_stdout();
  bavard(3);
  EXPECT_EQ(libinq('B'), 3);
  qv_test::StdoutCapture out;
  // Five digits do not fit the four-character field, so the message shows asterisks and the
  // setting stays at 3.
  bavard(10000);
  std::string text = out.finish();
  EXPECT_EQ(libinq('B'), 3);
  EXPECT_TRUE(contains(text, "WARNING LIBCOM : ARGUMENT INCORRECT:'BAVARDAGE ****' , ON NE FAIT RIEN .\n" +
                                 std::string(78, '?') + "\n"))
      << text;
  libcom("A 2");
  EXPECT_EQ(libinq('A'), 2);
  libcom("E 1");
  EXPECT_EQ(pm_state().echo_flag, 1);
  libcom("MO 5");
  EXPECT_EQ(libinq('M'), 5);
  libcom("?");
  EXPECT_EQ(libinq('S'), 1);
  libcom("SO 0");
  EXPECT_EQ(libinq('S'), 0);
  // Each L stacks a level on the first one, so 19 of them reach the limit of 20. The next is
  // refused: its value 8 is not taken and the depth stays at 20, as the R that brings it to 19
  // confirms.
  for (int i = 0; i < 19; ++i) libcom("L 7");
  EXPECT_EQ(pm_state().reader_depth, 20);
  qv_test::StdoutCapture pushes;
  libcom("L 8");
  EXPECT_EQ(pushes.finish(), "READ COMMAND CALLED MORE THAN        20 TIMES\n");
  EXPECT_EQ(libinq('L'), 7);
  libcom("R");
  EXPECT_EQ(pm_state().reader_depth, 19);
  ::testing::internal::CaptureStderr();
  libcom("ZAP");
  EXPECT_TRUE(contains(::testing::internal::GetCapturedStderr(), "WARNING LIBCOM :COMMAND UNKNOWNZAP"));
}

}  // namespace
}  // namespace tavrel_test

namespace tavrel_test {
namespace {

// A short fuzzing run: a valid file of each type, then seeded mutations of
// its words and bytes and cuts of its length.
TEST(PatchSdReaderFuzz, MutatedFilesLeaveTheMemorySound) {
  using namespace tavrel;
  std::vector<std::vector<std::uint8_t>> seeds;
  for (int kind = 0; kind < 2; ++kind) {
    // No fixture resets the state here, so each seed starts by doing it.
    pm_reset_state_for_tests();
    std::vector<word> words(4000, 0);
    pm_memory M{words.data()};
    praldy(M, 4000);
    word status = 0;
    ouvrir(20, "seed.sd", "UNKNOWN,SEQUENTIAL,UNFORMATTED", 0, status);
    ASSERT_EQ(status, 0);
    word table[19] = {}, pw = 0, pa = 0, count = 0;
    std::string_view type = kind == 0 ? "B" : "NOPO";
    inicsd(M, type, 0, table, 19, pw, pa);
    for (word k : {0, 2, 3, 4}) {
      // Lengths 32, 5, 6 and 7 for arrays 0, 2, 3 and 4.
      word address = 0, unchanged = 0, length = k == 0 ? 32 : 3 + k;
      readre(1, pm_name_text(sd_name(table, k)).view(), address, length, M, unchanged);
      sd_address(table, k) = address;
      sd_length(table, k) = length;
    }
    pm_sd_init_array0(M, sd_address(table, 0), type, 0, 0);
    M[sd_address(table, 2) + 0] = 2;
    pm_sd_save(M, type, 20, 0, table, 19, pw, pa, count);
    close_ffile(20);
    std::string bytes = qv_test::read_file("seed.sd");
    ASSERT_FALSE(bytes.empty());
    std::vector<std::uint8_t> seed(bytes.begin(), bytes.end());
    seed[0] = static_cast<std::uint8_t>((seed[0] & ~1u) | static_cast<unsigned>(kind));  // the type selector
    // The unchanged seed has to pass first, or the mutations would start from a file that already
    // fails.
    ASSERT_TRUE(exercise_sd_reader("replay.sd", seed.data(), seed.size()));
    seeds.push_back(seed);
  }
  // A fixed nonzero start makes every run repeatable, so the run number printed on a failure is
  // enough to find it again; from zero the shifts would only ever give zero.
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int run = 0; run < 600; ++run) {
    std::vector<std::uint8_t> input = seeds[static_cast<std::size_t>(run) % seeds.size()];
    int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = static_cast<std::size_t>(next() % input.size());
      switch (next() % 4) {
        case 0: input[at] = static_cast<std::uint8_t>(next()); break;
        case 1: {  // a whole word
          // Rounded down to a word boundary, as 21 to 16, so that a whole field is replaced. Four
          // times in five the value is small, from -8 to 55, close to plausible counts and
          // lengths; otherwise it can be anything.
          std::size_t w = at / 8 * 8;
          word v = static_cast<word>(next() % 5 == 0 ? next() : next() % 64) - 8;
          // After a cut the last word may be incomplete, and it is then left alone.
          if (w + 8 <= input.size()) std::memcpy(&input[w], &v, 8);
          break;
        }
        // At least one byte stays, because the next edit takes a remainder by the size.
        case 2: input.resize(std::max<std::size_t>(at, 1)); break;
        // An inserted byte moves all that follow, so the later words are read out of step.
        default: input.insert(input.begin() + static_cast<long>(at), static_cast<std::uint8_t>(next())); break;
      }
    }
    ASSERT_TRUE(exercise_sd_reader("mutated.sd", input.data(), input.size())) << run;
  }
}

}  // namespace
}  // namespace tavrel_test
