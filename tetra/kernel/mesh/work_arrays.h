#ifndef QV_TETRA_WORK_ARRAYS_H
#define QV_TETRA_WORK_ARRAYS_H

// The kernel's named work arrays inside one super array of 64-bit words.
//
// Words are 1-based: sa(i) is super_array[i - 1]. Words 1 to 4 hold the
// length n, the high-water mark, 1 and a four-character tag; from word 5 on
// runs a chain of blocks. Block b: link (> 0 occupied, the next block; <= 0
// free, minus the next block), the encoded name in w words, the type, the
// length, then the data at the block's address (aligned on 2 words for types
// 5 and 6, on 4 from type 7). The chain ends with a link past n.
//
// Every failure prints its report on the printer unit and stops the run of
// session k through arret (code 86): the caller runs the kernel through
// tet_run_kernel.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Names longer than this many characters are stored as their first 79.
constexpr int kWorkArrayNameChars = 79;
constexpr int kWorkArrayNameWords = 20;
// Longest name a placement accepts.
constexpr int kWorkArrayNameLimit = 256;

// Number of words that hold a name of `length` characters.
std::int64_t tet_name_word_count(std::int64_t length);
// The first 4 characters of `text`, blank-padded, as one word.
std::int64_t ichar4(std::string_view text);
// Encodes `name` into words (returns how many: tet_name_word_count of the
// stored length); `intcha` decodes words back into the name.
int chaint(std::string_view name, std::array<std::int64_t, kWorkArrayNameWords> &words);
std::string intcha(const std::int64_t *words);

void praldy(std::int64_t k, std::int64_t *super_array, std::int64_t n);
// Reserves or resizes `name`; `status` is 1 when nothing had to be done.
// A resize that moves the array does not keep its contents.
void zaldy1(std::int64_t k, std::string_view caller, std::int64_t type, std::string_view name,
            std::int64_t &address, std::int64_t length, std::int64_t *super_array, std::int64_t &status);
// Places a new block for `name` (first fit) and returns its address.
void zaldy4(std::int64_t k, std::int64_t *super_array, std::string_view name, std::int64_t length,
            std::int64_t type, std::int64_t &address);
// Releases `block`, merging it with a free neighbour; `previous` is the
// block before it in the chain (1 for block 5).
void zaldy2(std::int64_t k, std::int64_t *super_array, std::int64_t block, std::int64_t previous);
// Releases the array `name`.
void tuer(std::int64_t k, std::string_view name, std::int64_t *super_array);

// The array `name`: all zero when there is none.
struct WorkArrayInfo {
  std::int64_t length = 0;
  std::int64_t type = 0;
  std::int64_t address = 0;
  std::int64_t block = 0;
  std::int64_t previous = 0;
};
void tet_find_work_array(std::int64_t k, const std::int64_t *super_array, std::string_view name,
                         WorkArrayInfo &info);
// Name, type, length and address of the occupied block at `block`.
void tet_describe_block(std::int64_t k, const std::int64_t *super_array, std::int64_t block, std::string &name,
                        std::int64_t &type, std::int64_t &length, std::int64_t &address);
// Prints the table of all blocks.
void imaldy(std::int64_t k, const std::int64_t *super_array);

#endif
