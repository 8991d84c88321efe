#ifndef QV_CLEANER_TAVREL_DATA_STRUCTURES_H
#define QV_CLEANER_TAVREL_DATA_STRUCTURES_H

// Named data structures ("S.D."): sets of word arrays in the work memory,
// named from the structure's type (four characters), its level (0 .. 222)
// and the array's number, described to their users by a descriptor table
// of 1 + 3n words (per array: name word, address, length). The table is
// saved in the array whose fourth character is '%'.

#include <string_view>

#include "cleaner/tavrel/srcModu/utilities.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// The 18 types, in their order; -1 for an unknown name.
word pm_sd_type_index(std::string_view name);

// Word w (from 1) of array k of a table: name, address, length.
inline word &sd_name(word *table, word k) { return table[3 * k + 1]; }
inline word &sd_address(word *table, word k) { return table[3 * k + 2]; }
inline word &sd_length(word *table, word k) { return table[3 * k + 3]; }

void inicsd(pm_memory M, std::string_view name, word level, word *table, word table_length, word &pct_word,
            word &pct_address);
void pm_sd_save_table(pm_memory M, std::string_view name, word level, const word *table, word table_length,
                      word &pct_word, word &pct_address);
void pm_sd_open_array(pm_memory M, std::string_view name, word file, word level, word *table, word table_length,
                      word &pct_word, word &pct_address);
void pm_sd_save(pm_memory M, std::string_view name, word file, word level, word *table, word table_length,
                word &pct_word, word &pct_address, word &count);
// Locates the arrays in memory; false after a failure (already reported).
bool sdrech(pm_memory M, std::string_view name, word file, word *table, word table_length);
bool retasd(pm_memory M, word file, word array1, word count);
void tuersd(pm_memory M, std::string_view name, word level, word option);
void copisd(pm_memory M, std::string_view name, word count, word level1, word &pct_word1, word &pct_address1,
            word level2, word &pct_word2, word &pct_address2);
void pm_sd_kill_assoc(pm_memory M, word array1, word count);
// The number of arrays that go to a file and their value-type codes
// (codes[j - 1] for array j - 1; room for 23); false after a refusal.
bool sddesc(pm_memory M, word *codes, word file, std::string_view name, const word *table, word table_length,
            word &arrays, word mode);
// Fills a new array 0 at `address`: title block, type, level, 0, count.
void pm_sd_init_array0(pm_memory M, word address, std::string_view name, word level, word count);
// The four-character work-memory name of array k of a structure at a level.
pm_name4 pm_sd_array_name(std::string_view name, word level, word k);

}  // namespace tavrel

#endif
