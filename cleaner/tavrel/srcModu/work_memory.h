#ifndef QV_CLEANER_TAVREL_WORK_MEMORY_H
#define QV_CLEANER_TAVREL_WORK_MEMORY_H

// The named-array work memory: one block of N 64-bit words, numbered from
// 1, holding a header (N, the high-water mark, 1, the memory's name) and
// from word 5 a chain of blocks. Each block starts with its link (the next
// block's position, negated while the block is free); a reserved block
// carries its array's name words, type code and length, then the array.
// Arrays are found again by name; nothing ever moves.

#include <bit>
#include <cassert>
#include <cstddef>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// A view of a work memory: word i is base[i - 1]. Word 1 holds N once
// praldy has run; debug builds check every index against it.
struct pm_memory {
  word *base = nullptr;

  word &operator[](word i) const {
    assert(i >= 1 && (i <= 4 || i <= base[0]));
    return base[i - 1];
  }
  word *at(word i) const { return base + (i - 1); }
  // Reals live in words bit for bit.
  double real(word i) const { return std::bit_cast<double>((*this)[i]); }
  void set_real(word i, double v) const { (*this)[i] = std::bit_cast<word>(v); }
};

// Name words: a name of L characters (only the first 79 kept) takes
// (L + 4) / 4 words: the character 32 + L, the name, blanks; four
// characters in the first four bytes of a word, blanks in the other four.
// chaint writes at most `limit` words (at most 20; a name is cut to fit)
// and returns the count; intcha writes the text, blank-padded or cut to
// `length`.
word chaint(std::string_view text, word limit, word *words);
void intcha(const word *words, char *text, std::size_t length);
// The word of four characters (the first four bytes of a name word).
word pm_name_word(std::string_view four);

void praldy(pm_memory M, word size);
void readre(word type, std::string_view name, word &address, word length, pm_memory M, word &unchanged);
void alloue(pm_memory M, std::string_view name, word count, word type, word &address);
void adress(word type, std::string_view name, word &address, word length, pm_memory M);
void allmax(pm_memory M, std::string_view name, word &count, word type, word &address);
void trouve(word &type, std::string_view name, word &address, word &length, word &flag, pm_memory M);
void tuer(std::string_view name, pm_memory M);
// Frees the named array when the memory holds one.
void pm_release_named(pm_memory M, std::string_view name);
// A word array of `length` words (at least 1) by name (readre), or null
// when the memory refuses it.
word *pm_reserve_named(pm_memory M, std::string_view name, word length);
void renomm(std::string_view old_name, std::string_view new_name, word &address, word &length, pm_memory M);
void maxtam(pm_memory M, word &position, word &size);
void imaldy(pm_memory M);
// A library setting by its first letter: 'A' allocation verbosity, 'I'
// print unit, 'L' reader unit, 'B', 'E', 'M', 'S', 'T' command switches.
word libinq(char letter);

// Words an element of a type code takes: 1 (codes up to 4), 2 (5, 6), 4.
word pm_type_words(word type);

}  // namespace tavrel

#endif
