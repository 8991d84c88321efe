#ifndef QV_CLEANER_TAVREL_UTILITIES_H
#define QV_CLEANER_TAVREL_UTILITIES_H

// Leaf routines of the support library: name words of four characters, the
// characters of levels and array numbers, clearing of word blocks, the 2D
// quality and area of triangles and quadrangles, a heap sort of keyed rows.

#include <string_view>

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// char4: the four characters of a name word into text (at most `length`).
void char4(char *text, word length, word name);
// ichar4: the name word of the first four characters, blank-padded.
word ichar4(std::string_view text);
// incapa: the word of a four-character text with the character at
// position (1 to 4) replaced.
word incapa(std::string_view text, char character, word position);
word pm_sd_array_word(std::string_view text, word n, word position);
void pm_sd_default_name(word &name, std::string_view text);
// 0-9, A-Z, then blank ! " # $ & ' ( ) + , - . / : ; < = > ? @, then the
// byte n + 34 (so 222 is the byte 0); -1 is '%', anything else '*'.
char pm_level_char(word n);
// A name word back to its four characters.
struct pm_name4 {
  char c[4];
  std::string_view view() const { return {c, 4}; }
};
pm_name4 pm_name_text(word name);

void pm_clear_block(word n1, word n2, word n3, word *words);
void pm_clear_block2(word n1, word n2, word n3, double *words);

// Quality (1 for the equilateral triangle and the square) and area of
// record k (from 1); status 0 fine, 2 not positive, 4 empty record; a
// quadrangle adds 1 (one bad corner) and 3 (two).
void pm_triangle_quality_2d(const double *points, const word *triangles, word k, double &quality, double &area,
                            word &status);
void pm_quad_quality_2d(const double *points, const word *quadrangles, word k, double &quality, double &area,
                        word &status);
// Sorts n rows of two-word keys, moving one value per row with them.
void pm_heap_sort_rows(word *keys, word *values, word n);
// Heap sorts (not stable) of n words ascending, the second moving a
// companion word with each key; n = 1 returns at once.
void pm_heap_sort(word *list, word n);
void pm_heap_sort_pair(word *keys, word *companion, word n);

}  // namespace tavrel

#endif
