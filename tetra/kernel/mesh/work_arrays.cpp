/*
 * Manages named work arrays inside one caller-supplied array of 64-bit words. After a short header
 * the space is a chain of blocks, each opening with a link word: its absolute value is the index
 * of the next block, its sign tells occupied (positive) from free, and the chain must end exactly
 * at n + 1. praldy has to set this up before the other calls. zaldy1 looks a name up and keeps,
 * shrinks or replaces its block by way of zaldy4 and zaldy2; tuer releases by name. No call moves
 * another array's block, so addresses already handed out for other names stay valid.
 */
#include "tetra/kernel/mesh/work_arrays.h"

#include <algorithm>
#include <cstring>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/run_end.h"
#include "tetra/kernel/messages/units.h"

namespace {

// Word 1 holds the size n, word 2 the mark of the last word used, word 4 a four-character tag
// shown in messages.
constexpr std::int64_t kHeaderWords = 4;
constexpr std::int64_t kFirstBlock = kHeaderWords + 1;
constexpr std::int64_t kAllocationStop = 86;
// Free tails up to this many words stay with their block.
constexpr std::int64_t kKeptSlack = 14;
// Shrinks by up to this many words only change the length word.
constexpr std::int64_t kKeptShrink = 9;

// 1-based access to the super array.
struct Words {
  std::int64_t *base;
  std::int64_t &operator()(std::int64_t i) const { return base[i - 1]; }
  std::int64_t n() const { return base[0]; }
};
struct ConstWords {
  const std::int64_t *base;
  std::int64_t operator()(std::int64_t i) const { return base[i - 1]; }
  std::int64_t n() const { return base[0]; }
};

// Aw: the first w characters, or the text right-justified in w columns.
std::string field_a(std::string_view text, std::size_t w) {
  if (text.size() >= w) return std::string(text.substr(0, w));
  return std::string(w - text.size(), ' ') + std::string(text);
}

// Iw: right-justified, asterisks when too wide.
std::string field_i(std::int64_t value, int w) {
  char out[32];
  int n = format_integer_field(out, value, w);
  return std::string(out, static_cast<std::size_t>(n));
}

// The characters are the word's first four bytes in memory, where ichar4 puts them, so the round
// trip does not depend on byte order.
std::string word_text(std::int64_t word) {
  char chars[sizeof word];
  std::memcpy(chars, &word, sizeof word);
  return std::string(chars, 4);
}

void print(std::int64_t k, std::string_view line) { tet_unit_write(k, iinfo(k, "I"), line); }

std::int64_t trace_level(std::int64_t k) { return libinq(k, "A"); }

// Data follow the link, the name words, the type and the length. Types from 7 up start at an index
// that is 1 modulo 4, types 5 and 6 at an odd one: block 5 with 2 name words gives 10, raised to
// 13 or 11. The address is not stored in the block, so lookup and allocation must both get it from
// here.
std::int64_t aligned_address(std::int64_t block, std::int64_t words, std::int64_t type) {
  std::int64_t a = block + words + 3;
  // 1 - a is negative and % keeps that sign in C++, hence the added 4 and the second remainder.
  if (type >= 7) return a + ((1 - a) % 4 + 4) % 4;
  if (type >= 5) return a + ((1 - a) % 2 + 2) % 2;
  return a;
}

// caller, tag, name, type, length and address as every trace line ends.
std::string trace_tail(std::int64_t tag, std::string_view name, std::int64_t type, std::int64_t length,
                       std::int64_t address) {
  return word_text(tag) + "  " + field_a(name, 16) + " " + field_i(type, 1) + " " + field_i(length, 9) + " " +
         field_i(address, 9);
}

// A line appears when the trace level reaches LEVEL: 1 for a replaced array, 2 for a shrunk one, 3
// for a new or unchanged one.
void trace(std::int64_t k, std::int64_t level, std::string_view caller, std::string_view event,
           std::int64_t tag, std::string_view name, std::int64_t type, std::int64_t length, std::int64_t address) {
  if (trace_level(k) < level) return;
  std::string line(1, ' ');
  line += field_a(caller, 6);
  line += event;
  line += trace_tail(tag, name, type, length, address);
  print(k, line);
}

constexpr char kRule[] = " --------------------------------------------------------------------";
constexpr char kHeads[] = " | SPACE    | TYPE | LONGUEUR | ADRESSE  | IAMARQUE | NB  MOTS | NOM  ";

// The ZALDY4 stop banner and the line naming the array.
void zaldy4_banner(std::int64_t k, ConstWords sa, std::string_view name, std::int64_t type, std::int64_t length) {
  print(k, "");
  print(k, " %% STOP IN ZALDY4(NUM_THREAD,ALLOUE,ADRESS,READRE)");
  print(k, "");
  print(k, " ZALDY4  :             " + word_text(sa(4)) + "  " + field_a(name, 16) + " " + field_i(type, 1) + " " +
               field_i(length, 9));
}

// The first word carries the name's character count, so a name that merely begins another one does
// not match. The bound keeps the name, type and length words inside the array.
bool names_match(ConstWords sa, std::int64_t block, const std::int64_t *words, int count) {
  if (block + count + 2 > sa.n()) return false;
  for (int i = 0; i < count; ++i)
    if (sa(block + 1 + i) != words[i]) return false;
  return true;
}

}  // namespace

// One character is added for the count and the sum rounded up to whole words: 3 characters take 1
// word, 4 take 2.
std::int64_t tet_name_word_count(std::int64_t length) { return (length + 4) / 4; }

// Just four characters go into a word; blanks fill the other bytes, so equal texts give equal
// words and names can be compared word by word.
std::int64_t ichar4(std::string_view text) {
  char chars[8];
  std::memset(chars, ' ', sizeof chars);
  std::memcpy(chars, text.data(), std::min<std::size_t>(text.size(), 4));
  std::int64_t word;
  std::memcpy(&word, chars, sizeof word);
  return word;
}

// Puts a count character with code 32 + length before the name: COOR becomes $COOR, stored as $COO
// and R with three blanks. A longer name is cut, so two long names that agree in their first
// kWorkArrayNameChars characters denote the same array. Count and name together must fit in 4 *
// kWorkArrayNameWords characters.
int chaint(std::string_view name, std::array<std::int64_t, kWorkArrayNameWords> &words) {
  const std::size_t stored = std::min<std::size_t>(name.size(), kWorkArrayNameChars);
  char text[4 * kWorkArrayNameWords];
  std::memset(text, ' ', sizeof text);
  text[0] = static_cast<char>(stored + 32);
  std::memcpy(text + 1, name.data(), stored);
  for (int i = 0; i < kWorkArrayNameWords; ++i) words[i] = ichar4(std::string_view(text + 4 * i, 4));
  return static_cast<int>(tet_name_word_count(static_cast<std::int64_t>(stored)));
}

std::string intcha(const std::int64_t *words) {
  std::string text = word_text(words[0]);
  // The clamp keeps a damaged count character from sending the loop past the longest possible
  // name.
  const std::size_t stored = std::clamp<int>(static_cast<unsigned char>(text[0]) - 32, 0, kWorkArrayNameChars);
  for (std::size_t i = 1; 4 * i < stored + 1; ++i) text += word_text(words[i]);
  return text.substr(1, stored);
}

void praldy(std::int64_t k, std::int64_t *super_array, std::int64_t n) {
  if (n < 11) {
    print(k, " COULD YOU NOT DIMENSION THE ARRAY CORRECTLY");
    print(k, " THE LENGTH OF THE ARRAY IS : " + field_i(n, 12) + " STOP IN PRALDY");
    arret(k, kAllocationStop);
  }
  Words sa{super_array};
  sa(1) = n;
  sa(2) = kFirstBlock;
  sa(3) = 1;
  sa(4) = ichar4("");
  // The whole space starts as one free block: for n = 100, word 5 holds -101.
  sa(kFirstBlock) = -(n + 1);
}

// BLOCK must be occupied: in a free block the words after the link are leftovers or were never
// set.
void tet_describe_block(std::int64_t, const std::int64_t *super_array, std::int64_t block, std::string &name,
                        std::int64_t &type, std::int64_t &length, std::int64_t &address) {
  ConstWords sa{super_array};
  name = intcha(super_array + block);  // words block + 1 ...
  const std::int64_t w = tet_name_word_count(static_cast<std::int64_t>(name.size()));
  type = sa(block + w + 1);
  length = sa(block + w + 2);
  address = aligned_address(block, w, type);
}

// Lists the blocks by following the links, and checks the chain on the way: one that turns back or
// steps over n + 1 ends in the error text and arret.
void imaldy(std::int64_t k, const std::int64_t *super_array) {
  ConstWords sa{super_array};
  const std::int64_t n = sa.n();
  const std::string plus67(67, '+');
  print(k, "");
  print(k, " " + plus67);
  print(k, " ++++++++++           OUTPUT DYNAMIC ALLOCATION           ++++++++++");
  print(k, " " + plus67);
  print(k, " LONGUEUR IS THE NUMBER OF WORDS REQUESTED");
  print(k, " ADRESSE IS THE RETURN ADDRESS");
  print(k, " IAMARQUE IS THE ADDRESS OF THE ARRAY DESCRIBER" + word_text(sa(4)));
  print(k, " NB  MOTS IS THE NUMBER OF WORDS ACTUALLY USED");
  print(k, " THE LAST WORDS USED IN THE SUPER ARRAY IS :" + field_i(sa(2), 12));
  print(k, "");
  print(k, kRule);
  print(k, kHeads);
  print(k, kRule);
  std::int64_t b = kFirstBlock;
  bool broken = false;
  while (b <= n) {
    const std::int64_t link = sa(b);
    const std::int64_t next = link > 0 ? link : -link;
    // A link that does not lead forward would walk the chain for ever.
    if (next <= b) {
      broken = true;
      break;
    }
    if (link <= 0) {
      print(k, " | FREE     | .... | ........ | ........ | " + field_i(b, 8) + " | " + field_i(next - b - 1, 8) +
                   " |  ....");
    } else {
      std::string name;
      std::int64_t type, length, address;
      tet_describe_block(k, super_array, b, name, type, length, address);
      std::string line = " | OCCUPIED | " + field_i(type, 4) + " |";
      // The last figure counts every word after the link up to the next block, so it includes the
      // name, type and length words, the alignment gap and any kept tail.
      for (std::int64_t value : {length, address, b, next - b - 1}) {
        line += ' ';
        line += field_i(value, 8);
        line += " |";
      }
      line += ' ';
      line.append(name, 0, 32);
      print(k, line);
    }
    b = next;
  }
  print(k, kRule);
  if (!broken && b == n + 1) {
    print(k, kHeads);
    print(k, kRule);
    return;
  }
  print(k, "  ERROR IN THE POINTERS (THERE IS CERTAINLY AN OVERFLOW IN LENGTH OF AN ARRAY ");
  print(k, " STOP IN THE SUBROUTINE: IMALDY");
  arret(k, kAllocationStop);
}

// A walk that ends at n + 1 without a match leaves INFO at its defaults, and callers test its
// block for 0. A chain that ends anywhere else is listed and the run stopped.
void tet_find_work_array(std::int64_t k, const std::int64_t *super_array, std::string_view name,
                         WorkArrayInfo &info) {
  info = WorkArrayInfo{};
  ConstWords sa{super_array};
  const std::int64_t n = sa.n();
  std::array<std::int64_t, kWorkArrayNameWords> words;
  const int w = chaint(name, words);
  // Word 1 stands in as the block before the first one. It holds n, which is positive, so zaldy2
  // takes it for an occupied block and does not merge into the header.
  std::int64_t previous = 1;
  std::int64_t b = kFirstBlock;
  while (b <= n) {
    const std::int64_t link = sa(b);
    const std::int64_t next = link > 0 ? link : -link;
    if (next <= b) break;
    if (link > 0 && names_match(sa, b, words.data(), w)) {
      info.type = sa(b + w + 1);
      info.length = sa(b + w + 2);
      info.address = aligned_address(b, w, info.type);
      info.block = b;
      info.previous = previous;
      return;
    }
    previous = b;
    b = next;
  }
  if (b == n + 1) return;
  imaldy(k, super_array);
  arret(k, kAllocationStop);
}

// First fit: the first free block with room for the describing words, the alignment gap and the
// data is taken. The name is not checked for duplicates here; zaldy1 looks it up beforehand.
void zaldy4(std::int64_t k, std::int64_t *super_array, std::string_view name, std::int64_t length,
            std::int64_t type, std::int64_t &address) {
  Words sa{super_array};
  ConstWords view{super_array};
  if (name.size() > kWorkArrayNameLimit) {
    print(k, " %% ERROR ZALDY4 : THE NAME OF THE ARRAY " + std::string(name));
    print(k, " A " + field_i(static_cast<std::int64_t>(name.size()), 6) + " CHARACTERS ");
    arret(k, kAllocationStop);
  }
  if (length < 1) {
    zaldy4_banner(k, view, name, type, length);
    print(k, " **  THE NUMBER OF WORDS OF THE ARRAY TO BE ALLOCATED IS < 0 OR 0");
    arret(k, kAllocationStop);
  }
  std::array<std::int64_t, kWorkArrayNameWords> words;
  const int w = chaint(name, words);
  const std::int64_t n = sa.n();
  std::int64_t b = kFirstBlock;
  std::int64_t s = 0;
  std::int64_t a = 0;
  for (;;) {
    if (b > n) {
      zaldy4_banner(k, view, name, type, length);
      print(k, " **  THE SUPER ARRAY IS FULL ");
      print(k, "");
      imaldy(k, super_array);
      arret(k, kAllocationStop);
    }
    const std::int64_t link = sa(b);
    const std::int64_t next = link > 0 ? link : -link;
    if (next <= b) {
      zaldy4_banner(k, view, name, type, length);
      print(k, " **  PROBLEM IN THE POINTERS");
      imaldy(k, super_array);
      arret(k, kAllocationStop);
    }
    if (link <= 0) {
      a = aligned_address(b, w, type);
      // Comparing with the difference keeps a huge length from overflowing a + length.
      if (a <= next && length <= next - a) {
        s = next;
        break;
      }
    }
    b = next;
  }
  std::copy(words.begin(), words.begin() + w, &sa(b + 1));
  sa(b + w + 1) = type;
  sa(b + w + 2) = length;
  const std::int64_t e = a + length;
  std::int64_t end;
  // With n = 100 and an empty array, COOR of type 1 and length 20 gets block 5, address 10 and e =
  // 30; the rest of 71 words becomes a free block at 30 with link -101. With length 80 just 11
  // words would remain, so the block runs on to 101.
  if (s - e > kKeptSlack) {
    sa(b) = e;
    sa(e) = -s;
    end = e;
  } else {
    sa(b) = s;
    end = s - 1;
  }
  // After a split the mark counts the link word of the new free block as used.
  sa(2) = std::max(sa(2), end);
  address = a;
}

// PREVIOUS must be the block directly before BLOCK, or 1 for the first. Merging with free space on
// both sides keeps two free blocks from standing next to each other, so zaldy4 can judge each one
// alone. The data words are not cleared.
void zaldy2(std::int64_t k, std::int64_t *super_array, std::int64_t block, std::int64_t previous) {
  Words sa{super_array};
  if (sa(block) <= 0) {
    print(k, "");
    print(k, " ZALDY2 : SPACE ALREADY FREE :" + field_i(block, 12));
    return;
  }
  const std::int64_t n = sa.n();
  const std::int64_t s = sa(block);
  // Behind the last block there is no link to read; the positive n makes that side count as
  // occupied.
  const std::int64_t t = s > n ? n : sa(s);
  // A negative T means the next block is free, and its end is taken over. With 5 free up to 30, 30
  // occupied up to 60 and 60 free up to 101, releasing 30 writes -101 into word 5, and the links
  // at 30 and 60 drop out of the chain.
  if (sa(previous) <= 0)
    sa(previous) = t <= 0 ? t : -s;
  else
    sa(block) = t < 0 ? t : -s;
}

// STATUS 1 means the array already existed with this type and length; the other outcomes return 0.
// A shrink keeps the address and the remaining contents.
void zaldy1(std::int64_t k, std::string_view caller, std::int64_t type, std::string_view name,
            std::int64_t &address, std::int64_t length, std::int64_t *super_array, std::int64_t &status) {
  Words sa{super_array};
  status = 0;
  if (length < 1) {
    print(k, "");
    print(k, "  %% ERROR IN THE DYNAMIC ALLOCATION");
    print(k, "");
    print(k, "");
    print(k, " " + field_a(caller, 6) + ": THE LENGTH OF ARRAY IS NEGATIVE OR ZERO");
    print(k, " TYPE     : " + field_i(type, 6) + "  NAME : " + field_a(name, 20) + "  ADDRESS GIVEN : " +
                 field_i(address, 11));
    print(k, " LENGTH   : " + field_i(length, 11));
    print(k, " ===> STOP ");
    arret(k, kAllocationStop);
  }
  WorkArrayInfo found;
  tet_find_work_array(k, super_array, name, found);
  address = found.address;
  const std::int64_t tag = sa(4);
  if (found.block == 0) {
    zaldy4(k, super_array, name, length, type, address);
    trace(k, 3, caller, ": (ADDRESS ONLY )     ", tag, name, type, length, address);
    return;
  }
  if (found.type == type && length == found.length) {
    status = 1;
    trace(k, 3, caller, ": (DOING NOTHING     )     ", tag, name, type, length, address);
    return;
  }
  if (found.type == type && length < found.length) {
    const std::int64_t b = found.block;
    // The name word count must come out as chaint computed it, cut included, or this would
    // overwrite a different word of the block.
    sa(b + tet_name_word_count(std::min<std::int64_t>(static_cast<std::int64_t>(name.size()), kWorkArrayNameChars)) +
       2) = length;
    if (found.length - length > kKeptShrink) {
      const std::int64_t old_link = sa(b);
      const std::int64_t e = address + length;
      sa(b) = e;
      // The cut-off rest is first entered as an occupied block, because zaldy2 turns away one that
      // is already free; zaldy2 then joins it to free space behind it. Going from 50 to 30 words
      // at address 10 puts this link at word 40.
      sa(e) = old_link;
      zaldy2(k, super_array, e, b);
      if (std::min(sa.n(), old_link + 5) == sa(2)) sa(2) = e;
      trace(k, 2, caller, ": (ADJUST THE SIZE  )     ", tag, name, type, length, address);
    } else {
      trace(k, 2, caller, ": (NO ADJUSTMENT )     ", tag, name, type, length, address);
    }
    return;
  }
  // The type differs or the array must grow. Releasing first lets the new block reuse the old
  // space, but nothing is copied and the address may change, so the caller has to fill the array
  // again.
  zaldy2(k, super_array, found.block, found.previous);
  zaldy4(k, super_array, name, length, type, address);
  trace(k, 1, caller, ": (ERASE THEN ADDRESS  )     ", tag, name, type, length, address);
}

// Releasing an unknown name changes nothing and is not an error; it is reported only when the
// trace level is not 0.
void tuer(std::int64_t k, std::string_view name, std::int64_t *super_array) {
  WorkArrayInfo found;
  tet_find_work_array(k, super_array, name, found);
  const std::int64_t tag = super_array[3];
  if (found.block == 0) {
    if (trace_level(k) != 0)
      print(k, " LIBERE:                         " + word_text(tag) + "  ARRAY " + field_a(name, 16) +
                   " DOES NOT EXIST");
    return;
  }
  if (trace_level(k) >= 2)
    print(k, " LIBERE:                          " + trace_tail(tag, name, found.type, found.length, found.address));
  zaldy2(k, super_array, found.block, found.previous);
}
