#ifndef QV_CLEANER_TAVREL_SD_FILES_H
#define QV_CLEANER_TAVREL_SD_FILES_H

// Data structures on files: sequential records (a length word, then the
// words) on unit `file` > 0, or fixed-length pages of a direct-access file
// on unit -file; the page layer; the opening of a unit from option words;
// and the command library that sets the support library's switches.

#include <string_view>

#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// Writes a structure; `count` receives the words written. False after a
// failure (already reported).
bool sdecri(pm_memory M, word file, std::string_view name, word *table, word table_length, word &count);
// Reads a structure written by sdecri. Every length is checked against the
// file, the work memory and the table before anything is reserved; a file
// that does not hold what it announces is refused with the reading error.
bool sdlect(pm_memory M, word file, std::string_view name, word *table, word table_length);

bool ectasd(pm_memory M, word file, word page, word &record, word count, word descriptions, word &total);
bool letasd(pm_memory M, word file, word page, word &record, word count, word descriptions);
bool pm_da_transfer_pages(pm_memory M, word address, word length, word direction, word file, word page,
                          word &record);

bool ecrdir(word file, word record, const word *words);
bool lecdir(word file, word record, word *words);
bool lepdir(word file, word record, word *words, word n);
bool ecpdir(word file, word record, const word *words, word n, word buffer_length, word *buffer);
void retpag(word file, word first, word *buffer, word n, word &records);
bool ouvdir(word file, word &records_at_open, word &page, word &highest, word ignored, pm_memory M);
void mesdir(word unit, word value1, word value2, word code);

// Opens a unit from option words ("OLD,DIRECT", ...); status 0 on success,
// -1 for a bad option list, another non-zero value when the open failed.
void ouvrir(word unit, std::string_view name, std::string_view options, word recl, word &status);
bool pm_open_or_stop(word unit, std::string_view name, std::string_view options, word recl);

void libcom(std::string_view command);
void libarg(std::string_view command, word &value, word &flag);
void libtbk(word unit);
void bavard(word level);

}  // namespace tavrel

#endif
