/*
 * Saves a data structure of the work memory to a file, reads it back, and runs the units, pages
 * and reader commands behind that. The sign of the file number picks the form: positive is a
 * stream of records, each a length word and its words; negative is direct access in fixed pages on
 * the unit of the opposite number. Both forms hold a header of array lengths, array 0, array 1
 * with its associated arrays, then the rest, an order writer and reader must share. Page transfers
 * need ouvdir first, as it sets the page size in the unit table.
 */
#include "cleaner/tavrel/srcModu/sd_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcModu/arret.h"
#include "cleaner/tavrel/srcModu/data_structures.h"
#include "cleaner/tavrel/srcModu/utilities.h"
#include "common/format/fortran_format.h"
#include "common/support/side_file.h"

namespace tavrel {

namespace {

// Size of the code array given to sddesc; sdecri stores 0 as the code of an array from the 25th
// on.
constexpr word kMaxCodes = 24;

word printer() { return pm_system_value("IMPRIMANTE"); }
bool english() { return pm_system_value("LANGUE") == 1; }

// A negative number means direct access on the same unit, so the sign is dropped. Null for a
// number past the unit table or a unit that is not open.
std::FILE *stream_of(word file) {
  word u = file < 0 ? -file : file;
  if (u >= kUnitCount) return nullptr;
  return pm_state().units[u].stream;
}

bool write_words(std::FILE *f, const word *words, word n) {
  return n <= 0 || std::fwrite(words, sizeof(word), static_cast<std::size_t>(n), f) == static_cast<std::size_t>(n);
}
bool read_words(std::FILE *f, word *words, word n) {
  return n <= 0 || std::fread(words, sizeof(word), static_cast<std::size_t>(n), f) == static_cast<std::size_t>(n);
}

// Words left between the stream's position and its end.
word words_left(std::FILE *f) {
  // The division drops a partial word at the end. A failure answers 0, which makes a positive
  // announced length look too long and so stops the read.
  struct stat st;
  long at = std::ftell(f);
  if (at < 0 || ::fstat(::fileno(f), &st) != 0) return 0;
  return (static_cast<word>(st.st_size) - at) / static_cast<word>(sizeof(word));
}

// For a length or count in the file that cannot be true. Callers return false after it, so nothing
// more is read should the stop come back.
void reading_error(word file) {
  if (english())
    pm_write(printer(), "(' %% ERROR SDLECT : FILE',I4,' DOES NOT HOLD WHAT IT ANNOUNCES')", {file});
  else
    pm_write(printer(), "(' %% ERREUR SDLECT : LE FICHIER',I4,' NE CONTIENT PAS CE QU''IL ANNONCE')", {file});
  pm_plain_stop();
}

// A name already in the table is kept; a zero one is built from the structure's name and the
// array's number, then stored.
word array_name_word(word *table, std::string_view name, word k) {
  if (sd_name(table, k) == 0) sd_name(table, k) = incapa(name, pm_level_char(k), 4);
  return sd_name(table, k);
}

// Reserves `length` words under `name` (value type `type`); 0 on failure.
word reserve(pm_memory M, word name, word type, word length) {
  word address = 0, unchanged = 0;
  readre(type, pm_name_text(name).view(), address, length, M, unchanged);
  return address > 1 ? address : 0;
}

// count takes in the length word: an array of 10 words adds 11. An empty array still gets its
// length word, which letasd reads back as 0.
bool write_record(std::FILE *f, pm_memory M, word address, word length, word &count) {
  count += 1 + length;
  return write_words(f, &length, 1) && (length <= 0 || write_words(f, M.at(address), length));
}

bool transfer(pm_memory M, word address, word length, word direction, word file, word page, word &record) {
  return length <= 0 || pm_da_transfer_pages(M, address, length, direction, file, page, record);
}

}  // namespace

// Describes the structure with sddesc, builds the header in the temporary array :XTB, then writes
// header and arrays. count comes back as the words written, with the length words for a stream and
// without page padding for direct access. Once writing has begun, the first word of table is
// replaced, so a caller that needs its old value must keep it.
bool sdecri(pm_memory M, word file, std::string_view name, word *table, word table_length, word &count) {
  count = 0;
  word codes[kMaxCodes] = {};
  word arrays = 0;
  if (!sddesc(M, codes, file, name, table, table_length, arrays, 0)) return false;
  word n = table_length / 3;
  arrays = std::min(arrays, n);
  // The header is the number of arrays, n lengths and n codes. A table of 30 words gives n = 10
  // and a header of 21 words, with the codes from word 11 on however few arrays are in use.
  word xtb = 0, unchanged = 0;
  readre(1, ":XTB", xtb, 2 * n + 1, M, unchanged);
  if (xtb <= 1) return false;
  M[xtb] = arrays;
  for (word k = 0; k < n; ++k) {
    M[xtb + 1 + k] = sd_length(table, k);
    M[xtb + 1 + n + k] = k < kMaxCodes ? codes[k] : 0;
  }
  // Word 31 of array 0 holds the number of associated arrays, so it is read only if array 0 has an
  // address and at least 32 words.
  word a0 = sd_address(table, 0), l0 = sd_length(table, 0);
  word assoc = l0 >= 32 && a0 > 0 ? M[a0 + 31] : 0;
  bool ok = true;
  if (file > 0) {
    std::FILE *f = stream_of(file);
    if (f == nullptr) {
      tuer(":XTB", M);
      return false;
    }
    std::rewind(f);
    word header = 2 * n + 1;
    ok = write_words(f, &header, 1) && write_words(f, M.at(xtb), header);
    count = header + 1;
    word written = 0;
    ok = ok && write_record(f, M, a0, l0, count);
    // Array 1 is written only when there are associated arrays for it to describe. They follow it
    // at once, because the reader needs the descriptions to place them.
    if (ok && assoc > 0 && n > 1) {
      ok = write_record(f, M, sd_address(table, 1), sd_length(table, 1), count);
      word ignored = 0;
      ok = ok && ectasd(M, file, 0, ignored, assoc, sd_address(table, 1), count);
    }
    // An empty array gets no record here; the reader learns that from its length in the header.
    for (word k = 2; ok && k < arrays; ++k)
      if (sd_length(table, k) > 0) {
        ok = write_record(f, M, sd_address(table, k), sd_length(table, k), count);
        ++written;
      }
    ok = ok && std::fflush(f) == 0;
    table[0] = 2 + assoc + written;
  } else {
    word page = 0, highest = 0, at_open = 0;
    ok = ouvdir(file, at_open, page, highest, 0, M);
    // Each transfer raises record before it writes a page, so starting from 0 puts the header on
    // page 1.
    word record = 0;
    ok = ok && transfer(M, xtb, 2 * n + 1, -1, file, page, record);
    count = 2 * n + 1;
    ok = ok && transfer(M, a0, l0, -1, file, page, record);
    count += l0;
    if (ok && assoc > 0 && n > 1) {
      ok = transfer(M, sd_address(table, 1), sd_length(table, 1), -1, file, page, record);
      count += sd_length(table, 1);
      ok = ok && ectasd(M, file, page, record, assoc, sd_address(table, 1), count);
    }
    for (word k = 2; ok && k < arrays; ++k) {
      ok = transfer(M, sd_address(table, k), sd_length(table, k), -1, file, page, record);
      count += std::max<word>(sd_length(table, k), 0);
    }
    table[0] = record;
  }
  tuer(":XTB", M);
  return ok;
}

// A description has 22 words, with the address in word 1 and the length in word 2; the third one
// starts at descriptions + 44. page and record serve direct access only.
bool ectasd(pm_memory M, word file, word page, word &record, word count, word descriptions, word &total) {
  for (word i = 0; i < count; ++i) {
    word d = descriptions + 22 * i;
    word address = M[d + 1], length = M[d + 2];
    if (file > 0) {
      std::FILE *f = stream_of(file);
      if (f == nullptr || !write_record(f, M, address, length, total)) return false;
    } else {
      if (!transfer(M, address, length, -1, file, page, record)) return false;
      total += length;
    }
  }
  return true;
}

// Reads the associated arrays whose descriptions are already in memory. The saved address belongs
// to the run that wrote it, so each array is reserved anew under the name in word 0, and words 1
// and 2 receive the new address and the length. An empty array gets address 0.
bool letasd(pm_memory M, word file, word page, word &record, word count, word descriptions) {
  for (word i = 0; i < count; ++i) {
    word d = descriptions + 22 * i;
    word length = M[d + 2];
    if (file > 0) {
      std::FILE *f = stream_of(file);
      // In a stream the record's own length word replaces the description's. It must fit what is
      // left of the file and the memory size in M[1] before anything is reserved.
      if (f == nullptr || !read_words(f, &length, 1) || length < 0 || length > words_left(f) || length > M[1]) {
        reading_error(file);
        return false;
      }
    } else if (length < 0 || length > M[1]) {
      // A direct file's description gives the length: bounded by the
      // memory before the reservation computes with it.
      reading_error(file);
      return false;
    }
    word address = length > 0 ? reserve(M, M[d], M[d + 3] > 0 ? M[d + 3] : 1, length) : 0;
    if (length > 0 && address == 0) return false;
    M[d + 1] = address;
    M[d + 2] = length;
    if (file > 0) {
      if (!read_words(stream_of(file), M.at(address), length)) return false;
    } else if (!transfer(M, address, length, 1, file, page, record)) {
      return false;
    }
  }
  return true;
}

// Reads a structure of type `name` and fills table with the address and length of its arrays. A
// stream is walked through once for checking before its arrays are reserved; a direct file is
// checked against its header, then read in one pass. A file of another type is reported and
// refused.
bool sdlect(pm_memory M, word file, std::string_view name, word *table, word table_length) {
  word codes[kMaxCodes] = {};
  word arrays = 0;
  if (!sddesc(M, codes, file, name, table, table_length, arrays, -1)) return false;
  word n = table_length / 3;
  // The table gives three words to an array, and arrays 0, 1 and 2 are the least a structure has,
  // so fewer than 9 words cannot describe one.
  if (n < 3) {
    reading_error(file);
    return false;
  }
  if (file < 0) {
    // Direct access: the header, then each array on its own pages.
    word page = 0, highest = 0, at_open = 0;
    if (!ouvdir(file, at_open, page, highest, 0, M)) return false;
    // A direct file does not store the header's length: it follows from the caller's table, which
    // should have the size used for writing. With 100-word pages, n = 49 gives 99 words on one
    // page, but n = 50 gives 101 words on two, and array 0 starts a page later.
    word header_words = 2 * n + 1;
    word xtb = 0, unchanged = 0, record = 0;
    readre(1, ":XTB", xtb, header_words, M, unchanged);
    if (xtb <= 1 || !transfer(M, xtb, header_words, 1, file, page, record)) return false;
    word stored = M[xtb];
    bool sane = stored >= 3 && stored <= n;
    word total = 0;
    for (word k = 0; sane && k < stored; ++k) {
      word length = M[xtb + 1 + k];
      // Each length is tested alone before it is added, so the sum cannot pass twice M[1] and does
      // not overflow.
      sane = length >= 0 && length <= M[1] && (total += length) <= M[1];
    }
    // Array 0 must reach word 31. The division rounds up: 250 words on 100-word pages need (250 +
    // 99) / 100 = 3 pages, and the file must have at least that many. This is a lower bound, since
    // each array starts on a page of its own.
    sane = sane && M[xtb + 1] >= 32 && (total + page - 1) / std::max<word>(page, 1) <= highest;
    if (!sane) {
      tuer(":XTB", M);
      reading_error(file);
      return false;
    }
    word lengths[64];
    word count = std::min<word>(stored, 64);
    // Copied because :XTB is released before the arrays are reserved.
    for (word k = 0; k < count; ++k) lengths[k] = M[xtb + 1 + k];
    tuer(":XTB", M);
    for (word k = 0; k < count; ++k) {
      // When array 0 counts no associated arrays, sdecri wrote no page for array 1 even if its
      // length is positive, and skipping it keeps record in step.
      if (k == 1 && lengths[k] > 0) continue;  // after array 0, with its associated arrays
      if (lengths[k] <= 0) continue;
      word address = reserve(M, array_name_word(table, name, k), 1, lengths[k]);
      if (address == 0 || !transfer(M, address, lengths[k], 1, file, page, record)) return false;
      sd_address(table, k) = address;
      sd_length(table, k) = lengths[k];
      if (k == 0) {
        // Word 28 of array 0 holds the structure's type, packed as ichar4 packs a name.
        if (M[address + 28] != ichar4(name)) {
          if (english())
            pm_write(printer(),
                     "(1X,' **ERROR SDLECT : YOU WANT TO READ THE D.S OF ',           A4/,' TYPE WHEREAS THE FILE "
                     "CONTAINTS THE D.S OF ',A4,' TYPE')",
                     {pm_name_text(ichar4(name)).view(), M[address + 28]});
          else
            pm_write(printer(),
                     "(1X,' **ERREUR SDLECT:VOUS VOULEZ LIRE UNE S.D DE TYPE ',          A4/,' ALORS QUE LE FICHIER "
                     "CONTIENT UNE S.D DE TYPE ',A4)",
                     {pm_name_text(ichar4(name)).view(), M[address + 28]});
          pm_plain_stop();
          return false;
        }
        word assoc = M[address + 31];
        if (assoc > 0 && lengths[1] > 0) {
          word a1 = reserve(M, array_name_word(table, name, 1), 1, lengths[1]);
          if (a1 == 0 || !transfer(M, a1, lengths[1], 1, file, page, record)) return false;
          sd_address(table, 1) = a1;
          sd_length(table, 1) = lengths[1];
          // At 22 words a description, an array 1 of 50 words holds 2; a greater count would send
          // letasd past its end.
          if (assoc > lengths[1] / 22) {
            reading_error(file);
            return false;
          }
          if (!letasd(M, file, page, record, assoc, a1)) return false;
        }
      }
    }
    return true;
  }

  std::FILE *f = stream_of(file);
  if (f == nullptr) {
    reading_error(file);
    return false;
  }
  // First pass: every record's length against the file, the memory and the
  // table, so that a short or lying file reserves nothing.
  std::rewind(f);
  word header_words = 0;
  word header[2 * 64 + 1];
  // The header has 2 * arrays + 1 words, so its length is odd and at least 7, for three arrays. It
  // may be shorter than the caller's table would give but not longer, and must fit the local array
  // of 129 words.
  bool sane = read_words(f, &header_words, 1) && header_words >= 7 && header_words % 2 == 1 &&
              header_words <= 2 * n + 1 && header_words <= 2 * 64 + 1 && header_words <= words_left(f) && read_words(f, header, header_words);
  word stored = sane ? header[0] : 0;
  // The number of arrays the header has room for, which bounds the number in use: 21 words give
  // 10.
  word file_arrays = (header_words - 1) / 2;
  sane = sane && stored >= 3 && stored <= file_arrays;
  word total = 0, assoc = 0;
  word type_word = 0;
  for (word k = 0; sane && k < stored; ++k) {
    // sdecri writes no record for an empty array from 2 on, so there is none to step over.
    if (k >= 2 && header[1 + k] <= 0) continue;
    word length = 0;
    sane = read_words(f, &length, 1) && length >= 0 && length <= words_left(f) && length <= M[1] &&
           (total += length) <= M[1];
    if (!sane) break;
    if (k == 0) {
      // Only the type in word 28 and the number of associated arrays in word 31 are needed; the
      // seek passes the other length - 32 words.
      word array0[32];
      sane = length >= 32 && read_words(f, array0, 32);
      if (!sane) break;
      type_word = array0[28];
      assoc = array0[31];
      std::fseek(f, static_cast<long>((length - 32) * static_cast<word>(sizeof(word))), SEEK_CUR);
      if (assoc > 0) {
        // Array 1 must hold 22 words for each associated array. The loop below then steps over one
        // record apiece, adding its length to the memory needed.
        sane = assoc <= 64 && read_words(f, &length, 1) && length >= 22 * assoc && length <= words_left(f) &&
               length <= M[1] && (total += length) <= M[1];
        if (!sane) break;
        std::fseek(f, static_cast<long>(length * static_cast<word>(sizeof(word))), SEEK_CUR);
        for (word i = 0; sane && i < assoc; ++i) {
          sane = read_words(f, &length, 1) && length >= 0 && length <= words_left(f) && (total += length) <= M[1];
          if (sane) std::fseek(f, static_cast<long>(length * static_cast<word>(sizeof(word))), SEEK_CUR);
        }
      }
      // With the loop's own increment this brings k from 0 to 2. Without associated arrays the
      // stream has no record of array 1 at all.
      if (k == 0) ++k;  // array 1 travels with array 0
      continue;
    }
    std::fseek(f, static_cast<long>(length * static_cast<word>(sizeof(word))), SEEK_CUR);
  }
  if (!sane) {
    reading_error(file);
    return false;
  }
  if (type_word != ichar4(name)) {
    if (english())
      pm_write(printer(),
               "(1X,' **ERROR SDLECT : YOU WANT TO READ THE D.S OF ',           A4/,' TYPE WHEREAS THE FILE "
               "CONTAINTS THE D.S OF ',A4,' TYPE')",
               {pm_name_text(ichar4(name)).view(), type_word});
    else
      pm_write(printer(),
               "(1X,' **ERREUR SDLECT:VOUS VOULEZ LIRE UNE S.D DE TYPE ',          A4/,' ALORS QUE LE FICHIER "
               "CONTIENT UNE S.D DE TYPE ',A4)",
               {pm_name_text(ichar4(name)).view(), type_word});
    pm_plain_stop();
    return false;
  }
  // Second pass: reserve and read.
  std::rewind(f);
  std::fseek(f, static_cast<long>((1 + header_words) * static_cast<word>(sizeof(word))), SEEK_SET);
  // Takes the next record, so calls must follow the order of the file. The table gets the address
  // and length only once the words have been read.
  auto read_array = [&](word k) {
    word length = 0;
    if (!read_words(f, &length, 1)) return false;
    word address = reserve(M, array_name_word(table, name, k), 1, length);
    if (address == 0 || !read_words(f, M.at(address), length)) return false;
    sd_address(table, k) = address;
    sd_length(table, k) = length;
    return true;
  };
  if (!read_array(0)) return false;
  if (assoc > 0) {
    if (!read_array(1)) return false;
    word ignored = 0;
    if (!letasd(M, file, 0, ignored, assoc, sd_address(table, 1))) return false;
  }
  for (word k = 2; k < stored; ++k)
    if (header[1 + k] > 0 && !read_array(k)) return false;
  return true;
}

// Moves an array to or from consecutive pages, writing when direction is negative and reading
// otherwise. record is the last page used, so the next array starts on a fresh one. With 100-word
// pages, 250 words after page 4 fill pages 5 and 6 and the first 50 words of page 7.
bool pm_da_transfer_pages(pm_memory M, word address, word length, word direction, word file, word page,
                          word &record) {
  if (page <= 0) return false;
  word lop = 0, unchanged = 0;
  // One page of scratch memory, used only by ecpdir when the last page written is partial.
  readre(1, ":LOP", lop, page, M, unchanged);
  if (lop <= 1) return false;
  bool ok = true;
  word full = length / page, rest = length % page;
  for (word p = 0; ok && p < full; ++p) {
    ++record;
    word *words = M.at(address + p * page);
    ok = direction < 0 ? ecrdir(file, record, words) : lecdir(file, record, words);
  }
  if (ok && rest > 0) {
    ++record;
    word *words = M.at(address + full * page);
    ok = direction < 0 ? ecpdir(file, record, words, rest, page, M.at(lop)) : lepdir(file, record, words, rest);
  }
  tuer(":LOP", M);
  return ok;
}

namespace {

// Gives the unit only if it is open and its page size is known; otherwise the page calls built on
// it fail. A number past the table is also reported through mesdir.
pm_unit *direct_unit(word file) {
  word u = file < 0 ? -file : file;
  if (u >= kUnitCount) {
    mesdir(u, 99, 0, 1);
    return nullptr;
  }
  pm_unit &unit = pm_state().units[u];
  return unit.stream != nullptr && unit.page_words > 0 ? &unit : nullptr;
}

// Pages count from 1: with 100-word pages, record 3 starts at word 200.
bool seek_record(pm_unit &unit, word record) {
  return record >= 1 &&
         std::fseek(unit.stream, static_cast<long>((record - 1) * unit.page_words * static_cast<word>(sizeof(word))),
                    SEEK_SET) == 0;
}

}  // namespace

bool ecrdir(word file, word record, const word *words) {
  pm_unit *unit = direct_unit(file);
  if (unit == nullptr || !seek_record(*unit, record) || !write_words(unit->stream, words, unit->page_words))
    return false;
  // Raised once the page is written, since ecpdir goes by it to tell an existing page from a new
  // one.
  unit->highest_record = std::max(unit->highest_record, record);
  return std::fflush(unit->stream) == 0;
}

bool lecdir(word file, word record, word *words) {
  pm_unit *unit = direct_unit(file);
  return unit != nullptr && seek_record(*unit, record) && read_words(unit->stream, words, unit->page_words);
}

// Reads only the first n words, so a last page cut short after them can still be read.
bool lepdir(word file, word record, word *words, word n) {
  pm_unit *unit = direct_unit(file);
  return unit != nullptr && n <= unit->page_words && seek_record(*unit, record) && read_words(unit->stream, words, n);
}

// Pages are written whole, so n words for the start of a page go through a buffer of at least one
// page.
bool ecpdir(word file, word record, const word *words, word n, word buffer_length, word *buffer) {
  pm_unit *unit = direct_unit(file);
  if (unit == nullptr) return false;
  if (buffer_length < unit->page_words) {
    mesdir(file < 0 ? -file : file, unit->page_words, buffer_length, 3);
    return false;
  }
  // An existing page is read first so that its words after the first n keep their values; past the
  // highest page there is nothing to read.
  if (record <= unit->highest_record && !lecdir(file, record, buffer)) return false;
  pm_copy_words(words, buffer, std::min(n, unit->page_words));
  return ecrdir(file, record, buffer);
}

// With first above 0 this tests that one page and records becomes 1 or 0; otherwise it counts
// pages from 1 until one cannot be read. n must be at least 1: an empty read succeeds on page
// after page, so the count would not end.
void retpag(word file, word first, word *buffer, word n, word &records) {
  records = 0;
  pm_unit *unit = direct_unit(file);
  if (unit == nullptr) return;
  if (first > 0) {
    if (lepdir(file, first, buffer, n)) records = 1;
    return;
  }
  while (lepdir(file, records + 1, buffer, n)) ++records;
}

// The first call opens the unit if needed and works out its page size and page count. Later calls
// give back what the unit holds, so highest takes in pages written since, while records_at_open
// stays as first counted.
bool ouvdir(word file, word &records_at_open, word &page, word &highest, word /*ignored*/, pm_memory /*M*/) {
  word u = file < 0 ? -file : file;
  if (u >= kUnitCount) {
    mesdir(u, 99, 0, 1);
    return false;
  }
  pm_unit &unit = pm_state().units[u];
  if (unit.page_words <= 0) {
    if (unit.stream == nullptr && !pm_open_or_stop(u, "", "OLD,DIRECT", 0)) return false;
    // Converts recl to words, with the system value RECL taken as at least 1: a recl of 4096 and a
    // RECL of 8 give 512-word pages.
    word recl_unit = std::max<word>(pm_system_value("RECL"), 1);
    unit.page_words = unit.recl / recl_unit;
    if (unit.page_words <= 0) return false;
    word probe = 0, counted = 0;
    // page_words must be set by now, as direct_unit refuses a unit without it. Reading one word is
    // enough to tell that a page is there.
    retpag(u, 0, &probe, 1, counted);
    unit.highest_record = counted;
    unit.records_at_open = counted;
  }
  page = unit.page_words;
  highest = unit.highest_record;
  records_at_open = unit.records_at_open;
  return true;
}

// The meaning of the values depends on code: for 1, value1 is the limit on unit numbers; for 3,
// value1 is the page length and value2 the buffer length. code is also handed to arret.
void mesdir(word unit, word value1, word value2, word code) {
  word out = printer();
  bool en = english();
  if (en)
    pm_write(out, "(/' ERROR DIRECT ACCESS NUMBER ',I3/                               4X,'FILE UNIT NUMBER ',I12)",
             {code, unit});
  else
    pm_write(out, "(/' ERREUR ACCES DIRECT NUMERO',I3/                                4X,'NUMERO D''UNITE DU FICHIER',I12)",
             {code, unit});
  if (code == 1) {
    if (en) pm_write(out, "(4X,'THIS NUMBER IS SUPERIOR THAN',I12)", {value1});
    else pm_write(out, "(4X,'CE NUMERO EST SUPERIEUR A',I12)", {value1});
  } else if (code == 2) {
    if (en) pm_write(out, "(4X,'THIS FILE IS ALREADY OPENED')");
    else pm_write(out, "(4X,'CE FICHIER EST DEJA OUVERT')");
  } else if (code == 3) {
    if (en)
      pm_write(out, "(4X,'IN THE SUB. ECPDIR, BUFFER LENGTH =',I12/                     4X,'< PAGE LENGTH =',I12)",
               {value2, value1});
    else
      pm_write(out, "(4X,'DANS LE S.P. ECPDIR, LONGUEUR DU BUFFER =',I12/               4X,'< LONGUEUR D''UNE PAGE =',I12)",
               {value2, value1});
  }
  pm_write(out, "(/)");
  arret(code);
}

// status is 0 when the file is open, -1 when the option list is refused, which leaves the unit as
// it was, and 2 when the unit number is out of range or the open fails. Options are separated by
// commas, in capitals, with blanks ignored.
void ouvrir(word unit, std::string_view name, std::string_view options, word recl, word &status) {
  static constexpr std::string_view kWords[10] = {"OLD",    "NEW",       "SCRATCH",     "UNKNOWN", "SEQUENTIAL",
                                                  "DIRECT", "FORMATTED", "UNFORMATTED", "NULL",    "ZERO"};
  // Words of one group exclude each other. "OLD, DIRECT" fills groups 0 and 1; "OLD,NEW" names
  // group 0 twice and is refused, as is a word given twice.
  static constexpr int kGroup[10] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3};
  std::string_view chosen[4] = {"", "", "", ""};
  status = 0;
  bool bad = false;
  std::size_t pos = 0;
  while (!bad && pos <= options.size()) {
    std::size_t comma = std::min(options.find(',', pos), options.size());
    char option[12];
    std::size_t n = 0;
    for (std::size_t i = pos; i < comma; ++i) {
      if (options[i] == ' ') continue;
      // The longest known word, UNFORMATTED, has 11 characters, so an item that overflows these 12
      // cannot match.
      if (n == sizeof option) {
        bad = true;
        break;
      }
      option[n++] = options[i];
    }
    pos = comma + 1;
    if (bad || n == 0) continue;
    std::string_view word_text(option, n);
    int found = -1;
    for (int i = 0; i < 10; ++i)
      if (kWords[i] == word_text) found = i;
    if (found < 0 || !chosen[kGroup[found]].empty()) {
      bad = true;
      break;
    }
    // The view must point to the constant table, as option lasts only for this pass of the loop.
    chosen[kGroup[found]] = kWords[found];
  }
  if (bad) {
    pm_write(printer(), "(/' OUVRIR : ERREUR DANS LA LISTE DE SPECIFIEURS : ',A/)", {options});
    status = -1;
    return;
  }
  if (chosen[0].empty()) chosen[0] = "UNKNOWN";
  if (chosen[1].empty()) chosen[1] = "SEQUENTIAL";
  // Decided after the access mode, on which it depends: FORMATTED is the default only for a
  // sequential file with recl 0.
  if (chosen[2].empty()) chosen[2] = chosen[1] == "SEQUENTIAL" && recl == 0 ? "FORMATTED" : "UNFORMATTED";
  if (chosen[3].empty()) chosen[3] = "NULL";
  std::string_view shown = name.substr(0, std::min<std::size_t>(name.size(), 80));
  if (pm_system_value("BAVARD") > 6)
    pm_write(printer(),
             "(/' OUVRIR : OUVERTURE DU FICHIER :'/1X,A/                    4(1X,A)/' UNIT =',I12,'   RECL =',I12/)",
             {shown, chosen[0], chosen[1], chosen[2], chosen[3], unit, recl});
  // A nonzero recl makes the unit direct even when SEQUENTIAL was chosen.
  bool direct = recl != 0 || chosen[1] == "DIRECT";
  status = 2;
  if (unit > 0 && unit < kUnitCount) {
    // What the unit held is closed before the new file is tried, so a failed open does not bring
    // it back.
    close_ffile(unit);
    pm_unit &slot = pm_state().units[unit];
    std::size_t length = shown.size();
    while (length > 0 && shown[length - 1] == ' ') --length;
    if (chosen[0] == "SCRATCH") {
      slot.stream = std::tmpfile();
    } else if (length > 0 && shown.substr(0, length).find('\0') == std::string_view::npos) {
      char path[81];
      std::memcpy(path, shown.data(), length);
      path[length] = '\0';
      // Read and written in place, so not through the side-file opener:
      // still never one of the run's inputs or outputs.
      char clash[512];
      // OLD adds no flag, so the file must exist; NEW demands that it does not; UNKNOWN creates it
      // if absent. Nothing truncates, so an existing file keeps its contents. O_NOFOLLOW refuses a
      // symbolic link as the last part of the path.
      int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
      if (chosen[0] == "NEW") flags |= O_CREAT | O_EXCL;
      if (chosen[0] == "UNKNOWN") flags |= O_CREAT;
      int fd = qv::run_file_reached(path, clash, sizeof clash) ? -1 : ::open(path, flags, 0600);
      if (fd >= 0) {
        slot.stream = ::fdopen(fd, "r+");
        // fdopen takes over the descriptor only when it succeeds.
        if (slot.stream == nullptr) ::close(fd);
      }
      std::memcpy(slot.name, path, length + 1);
    }
    if (slot.stream != nullptr) {
      slot.owned = true;
      slot.direct = direct;
      slot.formatted = chosen[2] == "FORMATTED";
      slot.recl = direct ? (recl != 0 ? recl : slot.recl) : 0;
      status = 0;
    } else {
      // Also drops the name, which was copied before the outcome was known.
      slot = pm_unit{};
    }
  }
  if (status != 0 && pm_system_value("BAVARD") != 0) {
    pm_write(printer(),
             "(/' OUVRIR : ERREUR A L''OUVERTURE DU FICHIER :'/1X,A/        4(1X,A)/' UNIT =',I12,'   RECL =',I12,'   "
             "IOSTAT =',I12/)",
             {shown, chosen[0], chosen[1], chosen[2], chosen[3], unit, recl, status});
    std::printf("OUVRIR: Erreur open\n");
  }
}

bool pm_open_or_stop(word unit, std::string_view name, std::string_view options, word recl) {
  word status = 0;
  ouvrir(unit, name, options, recl, status);
  if (status != 0) arret(status);
  return status == 0;
}

// Reads the integer after the first run of blanks, at most 8 characters with the sign, so v stays
// small: "L 123456789" gives 12345678. On a missing or malformed argument, a lone sign included,
// flag is 1 and value is untouched.
void libarg(std::string_view command, word &value, word &flag) {
  std::size_t blank = command.find(' ');
  std::size_t start = blank == std::string_view::npos ? command.size() : blank;
  while (start < command.size() && command[start] == ' ') ++start;
  std::size_t stop = start;
  while (stop < command.size() && command[stop] != ' ' && stop - start < 8) ++stop;
  std::string_view argument = command.substr(start, stop - start);
  bool ok = !argument.empty();
  word v = 0;
  bool negative = false;
  std::size_t i = 0;
  if (ok && (argument[0] == '-' || argument[0] == '+')) {
    negative = argument[0] == '-';
    ++i;
  }
  ok = ok && i < argument.size();
  for (; ok && i < argument.size(); ++i) {
    if (argument[i] < '0' || argument[i] > '9') ok = false;
    else v = v * 10 + (argument[i] - '0');
  }
  if (!ok) {
    pm_write(printer(), "(A,A,A)", {"WARNING LIBCOM : ARGUMENT INCORRECT:'", command, "' , ON NE FAIT RIEN ."});
    pm_write(printer(), "(78('?'))");
    flag = 1;
    return;
  }
  value = negative ? -v : v;
  flag = 0;
}

// Lists the stack of reader units from the bottom up, with their line numbers, then the open units
// that are not on it.
void libtbk(word unit) {
  pm_globals &s = pm_state();
  pm_write(unit, "(' TRACE BACK OF OPEN FILES IN FREE FORMAT')");
  pm_write(unit, "(' ---------------------------------------')");
  for (word level = 0; level < s.reader_depth; ++level) {
    word u = s.reader_stack[level];
    std::string_view name = u >= 0 && u < kUnitCount ? std::string_view(s.units[u].name) : std::string_view();
    pm_write(unit, "(I10,' LINE=',I10,' FILE NUMBER =',I10,' NAME =',A/)",
             {level + 1, s.reader_lines[level], u, name.substr(0, std::min<std::size_t>(name.size(), 50))});
  }
  pm_write(unit, "(' END OF TRACE BACK OF OPEN FILES' )");
  pm_write(unit, "(' -------------------------------')");
  pm_write(unit, "(' LIST OF OTHER OPEN FILES ' )");
  pm_write(unit, "(' ------------------------')");
  for (word u = 1; u < kUnitCount; ++u) {
    const pm_unit &slot = s.units[u];
    if (slot.stream == nullptr) continue;
    bool stacked = false;
    for (word level = 0; level < s.reader_depth; ++level) stacked = stacked || s.reader_stack[level] == u;
    if (stacked) continue;
    std::string_view name(slot.name);
    pm_write(unit, "(1X,I2,3(1X,A))",
             {u, name.substr(0, std::min<std::size_t>(name.size(), 50)), slot.formatted ? "FORMATTED" : "UNFORMATTED",
              slot.direct ? "DIRECT" : "SEQUENTIAL"});
  }
  pm_write(unit, "(' END OF LIST OF OTHER OPEN FILES ')");
  pm_write(unit, "(' -------------------------------' )");
}

// Chooses by the first letter, or the first two for MO, SA and SO, so "B 3" and "BAVARDAGE 3" do
// the same. A refused argument leaves the setting as it was.
void libcom(std::string_view command) {
  pm_globals &s = pm_state();
  if (command.empty()) return;
  char first = command[0];
  std::string_view two = command.substr(0, std::min<std::size_t>(command.size(), 2));
  word value = 0, flag = 0;
  auto argument = [&](word &target) {
    libarg(command, value, flag);
    if (flag == 0) target = value;
    return flag == 0;
  };
  // Makes a unit the current reader on top of the stack, with its line count at 0. When the stack
  // is full it only prints a message, and the current reader stays.
  auto push = [&](bool rewind) {
    word unit = 0;
    if (!argument(unit)) return;
    if (s.reader_depth >= kReaderStackSize) {
      pm_write(printer(), "('READ COMMAND CALLED MORE THAN',I10,' TIMES' )", {word{kReaderStackSize}});
      return;
    }
    if (rewind)
      if (std::FILE *f = unit > 0 && unit < kUnitCount ? s.units[unit].stream : nullptr) std::rewind(f);
    s.reader_unit = unit;
    s.reader_stack[s.reader_depth] = unit;
    s.reader_lines[s.reader_depth] = 0;
    ++s.reader_depth;
  };
  if (first == '?') {
    s.query_flag = 1;
  } else if (two == "MO") {
    argument(s.further_switch);
  } else if (two == "SA") {
    argument(s.stack_word);
  } else if (two == "SO") {
    word v = 0;
    if (argument(v)) s.query_flag = v == 1 ? 1 : 0;
  } else if (first == 'A') {
    argument(s.alloc_verbosity);
  } else if (first == 'B') {
    argument(s.talk_level);
  } else if (first == 'E') {
    if (argument(s.echo_value)) s.echo_flag = s.echo_value == 1 ? 1 : 0;
  } else if (first == 'I') {
    argument(s.message_unit);
  } else if (first == 'L') {
    push(false);
  } else if (first == 'O') {
    push(true);
  } else if (first == 'R') {
    // Goes back to the reader below. The bottom one cannot be removed: at depth 1 or less the open
    // files are listed and the run stops.
    if (s.reader_depth > 1) {
      --s.reader_depth;
      s.reader_unit = s.reader_stack[s.reader_depth - 1];
      s.reader_counter = 10000;
    } else {
      libtbk(s.message_unit);
      pm_write(s.message_unit, "(' FATAL ERROR LIBCOM CMD =', A)", {command});
      pm_write_list(s.message_unit, {"SUBROUTINE LIBCOM"});
      pm_plain_stop();
    }
  } else if (first == 'T') {
    argument(s.unit_block_third);
  } else {
    pm_write(s.message_unit, "('WARNING LIBCOM :COMMAND UNKNOWN', A)", {command});
  }
}

void bavard(word level) {
  // The level in four columns: asterisks when it does not fit, and the
  // command then refuses the argument.
  char text[10 + qv::edit::kMaxFieldChars] = "BAVARDAGE ";
  std::size_t n = qv::edit::format_integer(text + 10, level, 4, qv::edit::overflow::asterisks);
  // Level 3 gives "BAVARDAGE    3", which sets talk_level to 3; level 12345 gives "BAVARDAGE
  // ****", which libarg refuses, so talk_level keeps its value.
  libcom(std::string_view(text, 10 + n));
}

}  // namespace tavrel
