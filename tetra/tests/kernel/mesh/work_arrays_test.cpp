/*
 * Tests an allocator that places named arrays inside one vector of 64-bit words, the super array,
 * and keeps its bookkeeping in those same words. The fixture creates the vector, reserves and
 * finds arrays in it, and reads raw words by their 1-based index, so the tests can check returned
 * addresses and the block chain side by side. Words 1 to 4 form a header and the blocks start at
 * word 5. A test calls create first, since the allocator works on words that praldy has set up.
 * Refused requests end in a kernel stop, which the tests catch and compare with the printed text.
 */
#include "tetra/kernel/mesh/work_arrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using tetra_test::SessionTest;

// The allocator works directly on words.data(), so a pointer from create is good until the next
// create reassigns the vector.
struct WorkArrays : SessionTest {
  std::vector<std::int64_t> words;

  void SetUp() override {
    SessionTest::SetUp();
    // Trace and stop lines go to the standard output unit, whose text the tests read in out. Level
    // 0 in NNN keeps ordinary calls silent; the trace test raises it to 3.
    kw::IMTRAC(k) = KernelUnits::kStandardOutput;
    kw::NNN(k) = 0;
  }
  std::int64_t *create(std::int64_t n) {
    // Zeroes all words, so a test may call create again and start from an empty super array, as
    // the alignment loop does.
    words.assign(static_cast<std::size_t>(n), 0);
    praldy(k, words.data(), n);
    return words.data();
  }
  // Maps the 1-based indexes used inside the super array to the vector: sa(5) is words[4].
  std::int64_t &sa(std::int64_t i) { return words[static_cast<std::size_t>(i - 1)]; }
  std::int64_t reserve(std::string_view name, std::int64_t type, std::int64_t length, std::int64_t *status = nullptr) {
    // done starts at -1, which is neither 0 (placed or resized) nor 1 (left as it was), so a
    // status that the call does not set shows up. The address starts at 0, the value a refused
    // request prints as ADDRESS GIVEN.
    std::int64_t address = 0, done = -1;
    zaldy1(k, "TESTER", type, name, address, length, words.data(), done);
    if (status) *status = done;
    return address;
  }
  WorkArrayInfo find(std::string_view name) {
    WorkArrayInfo info;
    tet_find_work_array(k, words.data(), name, info);
    return info;
  }
  // Runs an allocator call that must stop the run.
  template <class Body>
  void expect_stop(Body &&body) {
    // A kernel stop makes tet_run_kernel return false instead of ending the test program. out
    // keeps the text of earlier calls, so a test with several stops clears it in between, or old
    // text could satisfy the search below.
    EXPECT_FALSE(tet_run_kernel(body));
    EXPECT_TRUE(kw::LERROR(k));
    EXPECT_NE(out.find("WRONG STOP, CODE 86"), std::string::npos) << out;
  }
  // Walks the chain: it must reach n + 1 going forward, and no two free
  // blocks may follow each other.
  void expect_sound_chain() {
    const std::int64_t n = sa(1);
    std::int64_t b = 5;
    bool previous_free = false;
    while (b <= n) {
      // A link holds the index of the next block, negated when its own block is free: -101 means
      // free up to word 100.
      std::int64_t link = sa(b), next = link > 0 ? link : -link;
      // Links must grow, which also ends the walk on a chain that loops. The ASSERT leaves this
      // helper only; the calling test goes on.
      ASSERT_GT(next, b);
      EXPECT_FALSE(previous_free && link <= 0) << "two free blocks in a row at " << b;
      previous_free = link <= 0;
      b = next;
    }
    EXPECT_EQ(b, n + 1);
  }
};

TEST_F(WorkArrays, NewSuperArrayIsOneFreeBlock) {
  create(100);
  EXPECT_EQ(sa(1), 100);
  EXPECT_EQ(sa(2), 5);
  EXPECT_EQ(sa(3), 1);
  EXPECT_EQ(sa(4), ichar4("    "));
  // The link is minus n + 1, the index just past the last word, so the end of the chain needs no
  // block of its own.
  EXPECT_EQ(sa(5), -101);
}

TEST_F(WorkArrays, NamesEncodeTheirLengthFirst) {
  std::array<std::int64_t, kWorkArrayNameWords> encoded;
  // The length character and four letters make five characters, hence two words of four. TET with
  // its length fills one word exactly.
  EXPECT_EQ(chaint("TETE", encoded), 2);
  EXPECT_EQ(encoded[0], ichar4("$TET"));  // '$' is 4 + 32
  EXPECT_EQ(encoded[1], ichar4("E"));
  EXPECT_EQ(intcha(encoded.data()), "TETE");
  EXPECT_EQ(chaint("TET", encoded), 1);
  // The name is cut to 79 characters; with the length character that makes 80, or 20 words.
  EXPECT_EQ(chaint(std::string(200, 'x'), encoded), 20);
  EXPECT_EQ(intcha(encoded.data()), std::string(79, 'x'));
  // An empty name still needs one word for its length character.
  EXPECT_EQ(tet_name_word_count(0), 1);
}

TEST_F(WorkArrays, FirstArrayTakesBlockFiveAndSplitsTheRest) {
  create(100);
  std::int64_t status = -1;
  // Block 5 has its link in word 5, two name words in 6 and 7, the type in 8 and the length in 9.
  // The data therefore run from 10 to 19, and the rest becomes a free block at 20.
  EXPECT_EQ(reserve("TETE", 1, 10, &status), 10);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(sa(5), 20);
  EXPECT_EQ(sa(8), 1);   // type
  EXPECT_EQ(sa(9), 10);  // length
  EXPECT_EQ(sa(20), -101);
  // Word 2 has moved from 5 to the start of the free rest.
  EXPECT_EQ(sa(2), 20);
  WorkArrayInfo info = find("TETE");
  EXPECT_EQ(info.address, 10);
  EXPECT_EQ(info.block, 5);
  // No block comes before the first one, which is reported as 1.
  EXPECT_EQ(info.previous, 1);
  EXPECT_EQ(info.length, 10);
  EXPECT_EQ(find("TET").block, 0) << "a shorter name is another array";
}

TEST_F(WorkArrays, DataIsAlignedForWideTypes) {
  struct Case {
    const char *name;
    std::int64_t type, address;
  } cases[] = {
      {"TWELVE_CHARS", 5, 13},  // first data index 12
      {"TWELVE_CHARS", 1, 12}, {"TETE", 5, 11}, {"TETE", 6, 11}, {"TETE", 7, 13}, {"TWELVE_CHARS", 8, 13},
  };
  // Type 1 takes the first data index as it is. Types 5 and 6 move TETE from 10 to 11, an odd
  // index, and type 7 moves it to 13, the next index that is one more than a multiple of 4. So an
  // address does not follow from block and name alone.
  for (const Case &c : cases) {
    create(200);
    EXPECT_EQ(reserve(c.name, c.type, 8), c.address) << c.name << " type " << c.type;
    // The search must arrive at the same shifted address as the reservation did.
    EXPECT_EQ(find(c.name).address, c.address);
  }
}

TEST_F(WorkArrays, SmallSlackStaysWithItsBlock) {
  create(30);
  // Block 5, data 10..23: 7 words left, kept.
  EXPECT_EQ(reserve("TETE", 1, 14), 10);
  // The link jumps to 31, past the spare words 24 to 30, so no free block is left; word 2 then
  // holds 30, the last word.
  EXPECT_EQ(sa(5), 31);
  EXPECT_EQ(sa(2), 30);
  expect_sound_chain();
}

TEST_F(WorkArrays, ResizeKeepsShrinksOrReplaces) {
  create(100);
  reserve("TETE", 1, 10);
  std::int64_t status = -1;
  EXPECT_EQ(reserve("TETE", 1, 10, &status), 10);
  // Same name, type and length: status 1 tells the caller that the array was left as it was.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(sa(5), 20);

  EXPECT_EQ(reserve("TETE", 1, 4, &status), 10);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(sa(9), 4) << "the length word follows";
  EXPECT_EQ(sa(5), 20) << "a shrink by 6 words keeps the block whole";

  // A neighbour, then growth: the array moves past it.
  EXPECT_EQ(reserve("TCEN", 1, 5), 25);
  // Marks the old data; the mark would turn up at 35 if growth copied the contents.
  sa(10) = 77;
  EXPECT_EQ(reserve("TETE", 1, 30), 35);
  // Block 20 is occupied, so 30 words cannot grow in place. The array moves to block 30 with data
  // from 35, and block 5 becomes free up to 20.
  EXPECT_EQ(sa(5), -20) << "the old block is free again";
  EXPECT_EQ(sa(35), 0) << "contents are not carried over";
  EXPECT_EQ(find("TETE").previous, 20);
  expect_sound_chain();

  // Another type replaces the array even at the same length.
  std::int64_t moved = reserve("TCEN", 2, 5, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(find("TCEN").type, 2);
  // Checks that search and reservation agree, without fixing which place is chosen.
  EXPECT_EQ(find("TCEN").address, moved);
  expect_sound_chain();
}

TEST_F(WorkArrays, ShrinkByMoreThanNineReleasesTheTail) {
  create(100);
  reserve("TETE", 1, 40);  // data 10..49, free block at 50
  EXPECT_EQ(sa(2), 50);
  // Going from 40 to 10 words gives up words 20 to 49, enough for a free block of their own.
  EXPECT_EQ(reserve("TETE", 1, 10), 10);
  EXPECT_EQ(sa(5), 20);
  EXPECT_EQ(sa(20), -101) << "the tail merged with the free block after it";
  expect_sound_chain();
  // Data 25 to 84 need the released tail: starting at block 50, only the 46 words from 55 to 100
  // would be left.
  EXPECT_EQ(reserve("TCEN", 1, 60), 25) << "the freed tail is usable";
}

TEST_F(WorkArrays, ReleaseMergesWithFreeNeighbours) {
  create(200);
  reserve("AAAA", 1, 20);  // block 5, next 30
  reserve("BBBB", 1, 20);  // block 30, next 55
  reserve("CCCC", 1, 20);  // block 55, next 80
  ASSERT_EQ(find("BBBB").block, 30);
  tuer(k, "AAAA", words.data());
  // BBBB is still occupied and no block lies before this one, so nothing merges yet.
  EXPECT_EQ(sa(5), -30);
  tuer(k, "CCCC", words.data());
  EXPECT_EQ(sa(55), -201) << "merged with the free tail";
  tuer(k, "BBBB", words.data());
  // Both neighbours are free now, so all three join under the link of the first.
  EXPECT_EQ(sa(5), -201) << "one free block again";
  expect_sound_chain();
  EXPECT_TRUE(out.empty()) << out;
}

TEST_F(WorkArrays, SecondReleaseOfABlockOnlyReports) {
  create(100);
  reserve("TETE", 1, 10);
  // TCEN separates block 5 from the free tail, so the released block stays a block of its own.
  reserve("TCEN", 1, 10);
  // zaldy2 takes a block and the one before it instead of a name; 1 is the value for the first
  // block.
  zaldy2(k, words.data(), 5, 1);
  std::vector<std::int64_t> before = words;
  zaldy2(k, words.data(), 5, 1);
  // The second call must leave the words alone; negating the link again would mark the block as
  // occupied.
  EXPECT_EQ(words, before);
  EXPECT_EQ(out, "\n ZALDY2 : SPACE ALREADY FREE :           5\n");
}

TEST_F(WorkArrays, LongNamesAreCutAt79Characters) {
  create(400);
  std::string a = std::string(79, 'n') + "A", b = std::string(79, 'n') + "B";
  std::int64_t address = reserve(a, 1, 10);
  EXPECT_EQ(find(b).address, address) << "names sharing 79 characters name one array";
  EXPECT_EQ(find(b).block, 5);
  EXPECT_EQ(address, 5 + 20 + 3);
  // A name of 80 characters is cut silently, but one of 257 stops the run.
  expect_stop([&] { reserve(std::string(257, 'x'), 1, 10); });
  EXPECT_NE(out.find(" %% ERROR ZALDY4 : THE NAME OF THE ARRAY xxx"), std::string::npos);
  EXPECT_NE(out.find("\n A    257 CHARACTERS \n"), std::string::npos);
}

TEST_F(WorkArrays, FullSuperArrayStopsTheRunWithTheTable) {
  create(60);
  sa(4) = ichar4("TAG1");
  reserve("TETE", 1, 10);
  // The free block at 20 has 40 words after its link, fewer than the 50 asked for.
  expect_stop([&] { reserve("TCEN", 2, 50); });
  EXPECT_NE(out.find("\n %% STOP IN ZALDY4(NUM_THREAD,ALLOUE,ADRESS,READRE)\n\n"
                     " ZALDY4  :             TAG1              TCEN 2        50\n"
                     " **  THE SUPER ARRAY IS FULL \n\n"),
            std::string::npos)
      << out;
  const std::string rule = " " + std::string(68, '-');
  const std::string heads = " | SPACE    | TYPE | LONGUEUR | ADRESSE  | IAMARQUE | NB  MOTS | NOM  ";
  EXPECT_NE(out.find(" ++++++++++           OUTPUT DYNAMIC ALLOCATION           ++++++++++\n"),
            std::string::npos);
  EXPECT_NE(out.find(" IAMARQUE IS THE ADDRESS OF THE ARRAY DESCRIBERTAG1\n"), std::string::npos);
  EXPECT_NE(out.find(" THE LAST WORDS USED IN THE SUPER ARRAY IS :          20\n"), std::string::npos);
  // NB MOTS counts the words of a block after its link: 20 - 5 - 1 = 14 for TETE and 61 - 20 - 1 =
  // 40 for the free block.
  EXPECT_NE(out.find(rule + "\n" + heads + "\n" + rule + "\n"
                     " | OCCUPIED |    1 |       10 |       10 |        5 |       14 | TETE\n"
                     " | FREE     | .... | ........ | ........ |       20 |       40 |  ....\n" +
                     rule + "\n" + heads + "\n" + rule + "\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(find("TCEN").block, 0) << "nothing was placed";
}

TEST_F(WorkArrays, BadLengthsAndShortArraysStop) {
  create(100);
  expect_stop([&] { reserve("TETE", 1, 0); });
  EXPECT_NE(out.find("\n  %% ERROR IN THE DYNAMIC ALLOCATION\n\n\n"
                     " TESTER: THE LENGTH OF ARRAY IS NEGATIVE OR ZERO\n"
                     " TYPE     :      1  NAME :                 TETE  ADDRESS GIVEN :           0\n"
                     " LENGTH   :           0\n ===> STOP \n"),
            std::string::npos)
      << out;

  out.clear();
  expect_stop([&] {
    std::int64_t address;
    // Called directly to reach zaldy4's own check of the length, here -3; through zaldy1 a bad
    // length gives the text above, with the caller's name.
    zaldy4(k, words.data(), "TETE", -3, 1, address);
  });
  EXPECT_NE(out.find(" **  THE NUMBER OF WORDS OF THE ARRAY TO BE ALLOCATED IS < 0 OR 0\n"), std::string::npos);

  out.clear();
  std::vector<std::int64_t> tiny(10, 0);
  expect_stop([&] { praldy(k, tiny.data(), 10); });
  EXPECT_NE(out.find(" COULD YOU NOT DIMENSION THE ARRAY CORRECTLY\n"
                     " THE LENGTH OF THE ARRAY IS :           10 STOP IN PRALDY\n"),
            std::string::npos)
      << out;
}

TEST_F(WorkArrays, BrokenChainStopsInsteadOfLooping) {
  create(100);
  reserve("TETE", 1, 10);
  sa(20) = -5;  // the free block leads back to the first one
  // NONE does not exist, so the search has to follow the chain, where 5 leads to 20 and 20 back to
  // 5. A link that does not grow must end in a stop.
  expect_stop([&] { find("NONE"); });
  EXPECT_NE(out.find(" ERROR IN THE POINTERS"), std::string::npos) << out;

  out.clear();
  // A reservation meets the same broken link and must stop as well.
  expect_stop([&] { reserve("NONE", 1, 5); });
  EXPECT_NE(out.find(" STOP IN THE SUBROUTINE: IMALDY"), std::string::npos) << out;
}

TEST_F(WorkArrays, TraceLinesFollowTheLevel) {
  create(100);
  sa(4) = ichar4("TAG1");
  kw::NNN(k) = 3;
  reserve("TETE", 1, 10);
  reserve("TETE", 1, 10);
  reserve("TETE", 1, 5);
  // The four calls take four ways through a reservation: new, unchanged, shrunk by 5 with the
  // block kept, and grown. The grown array lands on 10 again because it has no neighbour, so its
  // freed block merges with the free rest.
  reserve("TETE", 1, 40);
  tuer(k, "TETE", words.data());
  tuer(k, "GONE", words.data());
  EXPECT_EQ(out,
            " TESTER: (ADDRESS ONLY )     TAG1              TETE 1        10        10\n"
            " TESTER: (DOING NOTHING     )     TAG1              TETE 1        10        10\n"
            " TESTER: (NO ADJUSTMENT )     TAG1              TETE 1         5        10\n"
            " TESTER: (ERASE THEN ADDRESS  )     TAG1              TETE 1        40        10\n"
            " LIBERE:                          TAG1              TETE 1        40        10\n"
            " LIBERE:                         TAG1  ARRAY             GONE DOES NOT EXIST\n");
  out.clear();
  kw::NNN(k) = 0;
  reserve("TETE", 1, 10);
  // Releasing an unknown name is not an error, and at level 0 it leaves no text.
  tuer(k, "GONE", words.data());
  EXPECT_TRUE(out.empty()) << out;
}

// Random reserves, resizes and releases keep the chain sound and the arrays
// apart, and every live array is found where it was placed.
TEST_F(WorkArrays, RandomTrafficKeepsTheChainSound) {
  create(20000);
  // The fixed seed repeats the same traffic on each run.
  std::mt19937 random(12345);
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> live;  // name -> address, length
  for (int step = 0; step < 3000; ++step) {
    std::string name = "A" + std::to_string(random() % 24);
    if (random() % 4 == 0) {
      // The name may not be live; the release then changes nothing, just as erase does on the map.
      tuer(k, name, words.data());
      live.erase(name);
    } else {
      std::int64_t length = 1 + random() % 120;
      // At most 24 arrays of up to 120 are live, 2880 in all, so 20000 words leave room even when
      // the free space is split up. Types 1 to 8 bring in the shifts of aligned data.
      ASSERT_TRUE(tet_run_kernel([&] { live[name] = {reserve(name, 1 + random() % 8, length), length}; }))
          << "the array cannot fill up: " << out;
    }
    expect_sound_chain();
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (auto &[name, span] : live) {
    EXPECT_EQ(find(name).address, span.first);
    EXPECT_EQ(find(name).length, span.second);
    spans.push_back(span);
  }
  // Sorted by address, each array must end before the next one begins. Address plus length is the
  // first index after the data, so 10 + 10 = 20 may equal the next start.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i)
    EXPECT_LE(spans[i - 1].first + spans[i - 1].second, spans[i].first);
}

}  // namespace
