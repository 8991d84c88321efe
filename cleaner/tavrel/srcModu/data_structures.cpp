/*
 * Creates, finds, copies, describes and frees sets of arrays in the work memory through a
 * descriptor table. inicsd comes first: it gives the caller's table its saved contents or fresh
 * names, then sdlect or sdrech completes addresses and lengths, and pm_sd_save_table stores the
 * result under the '%' name. copisd and tuersd start from that saved table, not from the caller's,
 * so a table never saved is unknown to them. Array 0 holds the number of associated arrays, array
 * 1 their 22-word records, and array 2 the values that decide which further arrays exist.
 */
#include "cleaner/tavrel/srcModu/data_structures.h"

#include <algorithm>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcModu/arret.h"
#include "cleaner/tavrel/srcModu/sd_files.h"

namespace tavrel {

namespace {

// The position in this list is the type's number, so the names and the enumerators below must stay
// in the same order. Names are padded to four characters because the comparison covers all four.
constexpr std::string_view kTypes[18] = {"ATRI", "B   ", "HYMA", "MUA ", "VVPR", "AMAT", "BDCL", "COOR", "FORC",
                                         "MAIL", "MILI", "MPLR", "NOPO", "TAE ", "TYNO", "GEOM", "TABM", "CTFR"};
enum type_index : word {
  ATRI, B, HYMA, MUA, VVPR, AMAT, BDCL, COOR, FORC, MAIL, MILI, MPLR, NOPO, TAE, TYNO, GEOM, TABM, CTFR
};

bool english() { return pm_system_value("LANGUE") == 1; }
word message_unit() { return pm_state().message_unit; }
word printer() { return pm_system_value("IMPRIMANTE"); }

pm_name4 padded(std::string_view name) { return pm_name_text(ichar4(name)); }

// The level and '%' overwrite the third and fourth characters, so just the first two characters of
// the type tell the structures of one level apart.
pm_name4 pct_name(std::string_view name, word level) {
  pm_name4 t = padded(name);
  t.c[2] = pm_level_char(level);
  t.c[3] = '%';
  return t;
}

// The address and length of an array by its name word; address 0 when absent.
word find_word(pm_memory M, word name, word &length) {
  word type = 0, address = 0, flag = 0;
  length = 0;
  trouve(type, pm_name_text(name).view(), address, length, flag, M);
  return address;
}

// Word w (from 1) of the array at `address` of `length` words, 0 beyond it.
word array_word(pm_memory M, word address, word length, word w) {
  // An array that was not found (address 0) also reads as 0, which the callers take as "no
  // associated arrays" or "optional array not present".
  return address > 0 && w >= 1 && w <= length ? M[address + w - 1] : 0;
}

}  // namespace

word pm_sd_type_index(std::string_view name) {
  pm_name4 t = padded(name);
  for (word i = 0; i < 18; ++i)
    if (t.view() == kTypes[i]) return i;
  return -1;
}

pm_name4 pm_sd_array_name(std::string_view name, word level, word k) {
  pm_name4 t = padded(name);
  t.c[2] = pm_level_char(level);
  t.c[3] = pm_level_char(k);
  return t;
}

void inicsd(pm_memory M, std::string_view name, word level, word *table, word table_length, word &pct_word,
            word &pct_address) {
  // Set before the level check, so that a refused level hands back 0 and not the address left by
  // an earlier call.
  pct_address = 0;
  if (level < 0 || level > 222) {
    // The bound is 222; the message has always said 35.
    pm_write(message_unit(), "(' %% ERREUR INICSD : LE NIVEAU DE LA S.D.',A4,                    ' DEPASSE 35 ')",
             {padded(name).view()});
    pm_plain_stop();
    return;
  }
  pm_name4 pct = pct_name(name, level);
  pct_word = ichar4(pct.view());
  word length = 0;
  pct_address = find_word(M, pct_word, length);
  if (pct_address > 0) {
    // Cleared first because the saved table may be shorter than the caller's; the entries beyond
    // it then have name, address and length 0.
    pm_clear_block(table_length, 1, 1, table);
    pm_copy_words(M.at(pct_address), table, std::min(length, table_length));
    return;
  }
  pm_clear_block(table_length, 1, 1, table);
  // A table of 1 + 3n words gives n by integer division: 19 words give 19 / 3 = 6 arrays.
  // Addresses and lengths stay 0, which marks the arrays as not yet located.
  for (word k = 0; k < table_length / 3; ++k) sd_name(table, k) = ichar4(pm_sd_array_name(name, level, k).view());
}

void pm_sd_save_table(pm_memory M, std::string_view name, word level, const word *table, word table_length,
                      word &pct_word, word &pct_address) {
  pm_name4 pct = pct_name(name, level);
  pct_word = ichar4(pct.view());
  word unchanged = 0;
  readre(1, pct.view(), pct_address, table_length, M, unchanged);
  // Address 0 or 1 means that no array was obtained; the table is then not saved, and the caller
  // can tell from pct_address.
  if (pct_address > 1) pm_copy_words(table, M.at(pct_address), table_length);
}

void pm_sd_open_array(pm_memory M, std::string_view name, word file, word level, word *table, word table_length,
                      word &pct_word, word &pct_address) {
  inicsd(M, name, level, table, table_length, pct_word, pct_address);
  // inicsd returns no status, so its range check is repeated here to stop after a refused level.
  if (level < 0 || level > 222) return;
  // A nonzero file number reads the structure from the file, 0 looks for its arrays in memory. The
  // table is saved after success alone, so a failure leaves the saved copy as it was.
  bool ok = file != 0 ? sdlect(M, file, name, table, table_length) : sdrech(M, name, file, table, table_length);
  if (!ok) return;
  pm_sd_save_table(M, name, level, table, table_length, pct_word, pct_address);
}

void pm_sd_save(pm_memory M, std::string_view name, word file, word level, word *table, word table_length,
                word &pct_word, word &pct_address, word &count) {
  count = 0;
  // The file comes first: if writing fails, the table in memory is not saved either. With file 0
  // nothing is written and count stays 0.
  if (file != 0 && !sdecri(M, file, name, table, table_length, count)) return;
  pm_sd_save_table(M, name, level, table, table_length, pct_word, pct_address);
}

// Completes the records of the associated arrays, 22 words each: name, address, length, then words
// not used here. Record i starts at array1 + 22 * i, so the third one is at array1 + 44. Records
// that already have an address are passed over, and those completed before a failure keep their
// values.
bool retasd(pm_memory M, word /*file*/, word array1, word count) {
  for (word i = 0; i < count; ++i) {
    word d = array1 + 22 * i;
    if (M[d + 1] != 0) continue;
    word length = 0;
    word address = find_word(M, M[d], length);
    if (address == 0) {
      if (english())
        pm_write(message_unit(), "(' %% ERROR RETASD : ONE ASSOCIATE TABLE IS NOT IN MEMORY')");
      else
        pm_write(message_unit(), "(' %% ERREUR RETASD : UN TABLEAU ASSOCIE N''EST PAS EN M.C')");
      imaldy(M);
      pm_plain_stop();
      return false;
    }
    M[d + 1] = address;
    M[d + 2] = length;
  }
  return true;
}

// Arrays 0 and 2 are located before the others because they say what else to look for: word 32 of
// array 0 counts the associated arrays, and words of array 2 switch the optional ones on. For TABM
// and CTFR the search is refused outright.
bool sdrech(pm_memory M, std::string_view name, word file, word *table, word table_length) {
  if (file != 0) {
    pm_write(printer(),
             "('  %% ERREUR SDRECH: LE SP EST ACTIVE AVEC UN NUMERO',        ' DE FICHIER NON NUL POUR LA S.D  ',A4)",
             {padded(name).view()});
    arret(88);
    return false;
  }
  auto fail = [&] {
    pm_write(printer(),
             "('  %% ERREUR SDRECH: UN DES TABLEAUX DE LA SD ',A4,           ' N''EST PAS EN MEMOIRE CENTRALE')",
             {padded(name).view()});
    imaldy(M);
    arret(88);
    return false;
  };
  word n = table_length / 3;
  auto locate = [&](word k) {
    if (k >= n) return false;
    if (sd_name(table, k) == 0) sd_name(table, k) = incapa(name, pm_level_char(k), 4);
    // An entry with a nonzero address is kept without a new lookup, so a table must not carry the
    // address of an array that has been freed.
    if (sd_address(table, k) == 0) {
      word length = 0;
      word address = find_word(M, sd_name(table, k), length);
      if (address == 0) return false;
      sd_address(table, k) = address;
      sd_length(table, k) = length;
    }
    return true;
  };
  word type = pm_sd_type_index(name);
  if (type == TABM || type == CTFR || !locate(0) || !locate(2)) return fail();
  // Word 32 is the count that pm_sd_init_array0 stores at address + 31. Array 1 is required just
  // when this count is positive.
  word assoc = array_word(M, sd_address(table, 0), sd_length(table, 0), 32);
  if (assoc > 0) {
    if (!locate(1)) return fail();
    if (!retasd(M, file, sd_address(table, 1), assoc)) return false;
  }
  auto w = [&](word i) { return array_word(M, sd_address(table, 2), sd_length(table, 2), i); };
  // Arrays 3 and up are required unless a case below makes them depend on array 2; an array that
  // is not wanted keeps address 0 and is no error.
  for (word k = 3; k < n; ++k) {
    bool wanted = true;
    switch (type) {
      case BDCL: wanted = ((k == 3 || k == 4) && w(2) > 0) || ((k == 5 || k == 6) && w(3) > 0); break;
      case FORC:
      // Array k depends on word k - 2: array 3 on word 1, array 10 on word 8. Arrays after 10 are
      // not looked for.
      case MILI: wanted = k <= 10 && w(k - 2) > 0; break;
      case MAIL: wanted = (k != 9 && k != 10) || w(7) > 0; break;
      case MPLR: wanted = k != 5 || w(7) > 0; break;
      case VVPR: wanted = k != 4 || w(7) > 0; break;
      case MUA: wanted = k != 5 || w(12) > 0; break;
      // conopo leaves word 25 at 0, so array 3 is not expected for the meshes it builds.
      case NOPO: wanted = k != 3 || w(25) > 0; break;
      case AMAT: wanted = (k != 5 || w(6) != 0) && (k != 6 || w(9) != 0); break;
      default: break;
    }
    if (wanted && !locate(k)) return fail();
  }
  return true;
}

// Frees the arrays named in the records but keeps the names. The zeroed address makes a later
// retasd look the array up again instead of using the old place.
void pm_sd_kill_assoc(pm_memory M, word array1, word count) {
  for (word i = 0; i < count; ++i) {
    word d = array1 + 22 * i;
    if (M[d] != 0) tuer(pm_name_text(M[d]).view(), M);
    M[d + 1] = 0;
  }
}

// Frees from the inside out: the associated arrays while array 1 can still be read for their
// names, then the arrays of the table, and the '%' array last. Option 0 leaves the associated
// arrays in memory. If no table is saved for the level nothing is freed, so the call is also valid
// before a first creation.
void tuersd(pm_memory M, std::string_view name, word level, word option) {
  bool trace = libinq('A') != 0;
  if (trace) {
    if (english())
      pm_write(message_unit(),
               "(/,1X,78('*'),/,'  DESTRUCTION IN MEMORY OF THE ',                A4,' D.S ( LEVEL',I3,' OPTION',I3,"
               "' )',/,1X,78('*'))",
               {padded(name).view(), level, option});
    else
      pm_write(message_unit(),
               "(/,1X,78('*'),/,'  DESTRUCTION EN MEMOIRE CENTRALE DE LA ',        'S.D. ',A4,' ( NIVEAU',I3,"
               "' OPTION',I3,' )',/,1X,78('*'))",
               {padded(name).view(), level, option});
  }
  pm_name4 pct = pct_name(name, level);
  word pct_length = 0;
  word pct_address = find_word(M, ichar4(pct.view()), pct_length);
  if (pct_address == 0) return;
  // The saved table, copied first: freeing merges blocks around it.
  word saved[3 * 64 + 1] = {};
  // The local copy holds 193 words, that is 64 arrays; entries past that are not treated.
  word n = std::min<word>(pct_length, static_cast<word>(sizeof saved / sizeof saved[0]));
  pm_copy_words(M.at(pct_address), saved, n);
  // Five words are needed because saved[1] is the name of array 0 and saved[4] that of array 1.
  if (option != 0 && n >= 5) {
    word length0 = 0, length1 = 0;
    word a0 = find_word(M, saved[1], length0);
    word count = array_word(M, a0, length0, 32);
    word a1 = count > 0 && saved[4] != 0 ? find_word(M, saved[4], length1) : 0;
    // Array 1 may be shorter than the count claims, so the count is cut to the whole 22-word
    // records that it holds.
    if (a1 > 0) pm_sd_kill_assoc(M, a1, std::min(count, length1 / 22));
  }
  // w counts from 1 and runs over 2, 5, 8, ..., so saved[w - 1] is the name word of each entry.
  for (word w = 2; w <= n; w += 3)
    if (saved[w - 1] != 0) {
      word length = 0;
      // A named array may never have been created, so it is looked up before it is freed.
      if (find_word(M, saved[w - 1], length) != 0) tuer(pm_name_text(saved[w - 1]).view(), M);
    }
  tuer(pct.view(), M);
  if (trace) pm_write(message_unit(), "(1X,78('*'),/)");
}

// Copies the first arrays of a structure from level1 to level2, creating the table of level2 if
// there is none. It works on the two saved tables directly, where entry k starts at pct_address +
// 3 * k + 1. Associated arrays are not duplicated: the copied array 1 still holds the names from
// the source level.
void copisd(pm_memory M, std::string_view name, word count, word level1, word &pct_word1, word &pct_address1,
            word level2, word &pct_word2, word &pct_address2) {
  pm_name4 pct1 = pct_name(name, level1);
  pct_word1 = ichar4(pct1.view());
  word length1 = 0;
  pct_address1 = find_word(M, pct_word1, length1);
  if (pct_address1 == 0) {
    if (english())
      pm_write(message_unit(),
               "(131('%')/' ERROR : THE TABLE ',A4,' OF D.S \"COMMON\" ',     'SAVING (',A4,') LEVEL ',I5,' IS NOT IN "
               "TABLES '/                 131('%'))",
               {pct1.view(), padded(name).view(), level1});
    else
      pm_write(message_unit(),
               "(131('%')/' ERREUR:LE TABLEAU ',A4,' DE SAUVEGARDE DU COMMONDE LA S.D ',A4,' DE NIVEAU ',I5,' N EST "
               "PAS DANS LES TABLES'/     131('%'))",
               {pct1.view(), padded(name).view(), level1});
    imaldy(M);
    return;
  }
  word arrays = length1 / 3;
  if (arrays <= 0) {
    if (english())
      pm_write(message_unit(),
               "(131('%')/' ERROR COPISD: THE TABLE ',A4,' TYPE',I3,/,      ' NUMBER OF WORDS ',I10,' => NUMBER OF "
               "TABLES TO COPY =',I5/      131('%')//)",
               {pct1.view(), word{1}, length1, arrays});
    else
      pm_write(message_unit(),
               "(131('%')/' ERREUR COPISD: LE TABLEAU ',A4,' TYPE',I3,      ' NBRE MOTS',I10,' => NBRE DE TABLEAUX A "
               "COPIER=',I5/             131('%')//)",
               {pct1.view(), word{1}, length1, arrays});
    imaldy(M);
    pm_plain_stop();
    return;
  }
  pm_name4 pct2 = pct_name(name, level2);
  pct_word2 = ichar4(pct2.view());
  word length2 = 0;
  pct_address2 = find_word(M, pct_word2, length2);
  if (pct_address2 == 0) {
    word unchanged = 0;
    readre(1, pct2.view(), pct_address2, length1, M, unchanged);
    if (pct_address2 <= 1) return;
    length2 = length1;
    pm_clear_block(length2, 1, 1, M.at(pct_address2));
    // The new table must not repeat the names of level1, or the copies would be made onto the
    // source arrays.
    for (word k = 0; k < arrays; ++k)
      M[pct_address2 + 3 * k + 1] = ichar4(pm_sd_array_name(name, level2, k).view());
  } else if (length2 != length1) {
    if (english())
      pm_write(message_unit(),
               "(' NOTIFICATION : THE TABLE ',A4,' HAS NOT THE SAME NUMBER', ' OF WORDS (',I12,') THAN THE TABLE ',A4,"
               "' (',I12,')'//)",
               {pct2.view(), length2, pct1.view(), length1});
    else
      pm_write(message_unit(),
               "(' AVERTISSEMENT: LE TABLEAU ',A4,' N A PAS LE MEME NOMBRE   DE MOTS(',I12,')QUE LE TABLEAU ',A4,"
               "' (',I12,')'//)",
               {pct2.view(), length2, pct1.view(), length1});
  }
  M[pct_address2] = 0;
  // Tables of different length are reported but accepted, so the loop is held to both: with count
  // 6, 6 source arrays and a target table of 13 words, 13 / 3 = 4 arrays are copied.
  word copies = std::min({count, arrays, length2 / 3});
  for (word k = 0; k < copies; ++k) {
    word source_length = 0;
    word source = find_word(M, M[pct_address1 + 3 * k + 1], source_length);
    // An array missing from the source is skipped, and its entry in the target table stays as it
    // was.
    if (source == 0 || source_length <= 0) continue;
    word &target_length = M[pct_address2 + 3 * k + 3];
    // The target never shrinks: a recorded length of 100 and a source of 80 words keep 100, and
    // the first 80 are overwritten.
    target_length = std::max(target_length, source_length);
    word target = 0, unchanged = 0;
    readre(1, pm_name_text(M[pct_address2 + 3 * k + 1]).view(), target, target_length, M, unchanged);
    if (target <= 1) return;
    // The source may have been looked up before a reservation that moved
    // nothing: addresses stay valid until their array is freed.
    pm_copy_words(M.at(source), M.at(target), source_length);
    M[pct_address2 + 3 * k + 2] = target;
  }
  word length0 = 0;
  word a0 = find_word(M, M[pct_address2 + 1], length0);
  // Array 0 came over with the level of the source, so its word 30 is corrected and word 31 reset.
  // The test on 31 keeps both writes inside the array.
  if (length0 >= 31) {
    M[a0 + 29] = level2;
    M[a0 + 30] = 0;
  }
}

// The sign of the file number selects the access: negative is direct access, which the first five
// types accept, and positive is sequential, which HYMA refuses. File 0 is refused for every type.
bool sddesc(pm_memory M, word *codes, word file, std::string_view name, const word *table, word table_length,
            word &arrays, word mode) {
  word type = pm_sd_type_index(name);
  arrays = 0;
  if (file == 0) {
    pm_write(printer(), "(' %% ERREUR SDDESC : LA S.D. ',A,' A UN SUPPORT NFSD ',             'EGALE A ',I3)",
             {padded(name).view(), file});
    pm_plain_stop();
    return false;
  }
  if (type < 0) {
    pm_write(printer(), "(' %% ERREUR SDDESC : LE NOM ENTRE ',A,' N''EST PAS CELUI',          ' D''UNE S.D')",
             {name});
    pm_plain_stop();
    return false;
  }
  if (file < 0 && type != ATRI && type != B && type != HYMA && type != MUA && type != VVPR) {
    pm_write(printer(), "(' %% ERREUR SDDESC : LA S.D ',A,' N''EST PAS TRAITEE EN',           ' ACCES DIRECT')",
             {padded(name).view()});
    pm_plain_stop();
    return false;
  }
  if (file > 0 && type == HYMA) {
    pm_write(printer(), "(' %% ERREUR SDDESC : LA S.D ',A,' N''EST PAS TRAITEE EN',           ' ACCES SEQUENTIEL')",
             {padded(name).view()});
    pm_plain_stop();
    return false;
  }
  // A negative mode asks for the checks alone: codes is not touched and arrays stays 0.
  if (mode < 0) return true;
  word n = table_length / 3;
  auto w2 = [&](word i) {
    return n > 2 ? array_word(M, table[3 * 2 + 2], table[3 * 2 + 3], i) : word{0};
  };
  auto fill = [&](word from, word to, word code) {
    // from and to count from 1, while codes[j] belongs to array j of the table; fill(1, 6, 1)
    // therefore covers arrays 0 to 5.
    for (word j = from; j <= to; ++j) codes[j - 1] = code;
  };
  switch (type) {
    case AMAT: arrays = 6; fill(1, 6, 1); codes[6] = w2(2); break;
    case ATRI: case B: case COOR: arrays = 4; fill(1, 4, 1); codes[4] = w2(1); break;
    case HYMA: arrays = 4; fill(1, 4, 1); break;
    case MPLR: case MUA: arrays = 5; fill(1, 5, 1); codes[5] = w2(1); break;
    case TAE: {
      arrays = 5;
      fill(1, 6, 1);
      word largest = 0;
      word a4 = n > 4 ? table[3 * 4 + 2] : 0, l4 = n > 4 ? table[3 * 4 + 3] : 0;
      // Takes the largest of words 2, 6, 10, ... of array 4, one for each of the w2(3) groups of
      // four words.
      for (word i = 0; i < w2(3); ++i) largest = std::max(largest, array_word(M, a4, l4, 2 + 4 * i));
      codes[6] = largest;
      break;
    }
    // Array 4 holds the coordinates, and their type code is word 23 of array 2, where conopo
    // stores 2. Other codes taken from w2 are likewise read from the structure itself, so array 2
    // must be located before this call.
    case NOPO: arrays = 6; fill(1, 6, 1); codes[4] = w2(23); break;
    case TYNO: arrays = 7; fill(1, 8, 1); break;
    case VVPR: arrays = 3; fill(1, 3, 1); codes[3] = w2(1); codes[4] = w2(3); break;
    case BDCL: arrays = w2(4) == 1 ? 3 : 7; fill(1, 7, 1); codes[4] = w2(1); codes[6] = w2(1); break;
    case FORC: case MILI: arrays = 11; fill(1, 11, 1); break;
    case MAIL:
      arrays = w2(12) == 0 ? 22 : 21;
      fill(1, 20, 1);
      codes[4] = 4;
      // The code of array 20 follows the real size of the run: 5 when reals take two words,
      // otherwise 2.
      codes[20] = pm_state().real_size_word == 2 ? 5 : 2;
      codes[21] = 7;
      break;
    case GEOM: arrays = 8; fill(1, 8, 1); codes[6] = 2; break;
    case TABM: arrays = 8; fill(1, 6, 1); codes[6] = 2; codes[7] = 2; break;
    case CTFR:
      arrays = 14;
      fill(1, 14, 1);
      // These numbers count from 1, so the arrays concerned are 4, 7, 11 and 12.
      for (word j : {5, 8, 12, 13}) codes[j - 1] = 5;
      codes[9] = 2;
      break;
    default: break;
  }
  return true;
}

// The array must have at least 32 words, as nothing is checked here. copisd rewrites the level
// word for a copy, and sdrech and tuersd read the count.
void pm_sd_init_array0(pm_memory M, word address, std::string_view name, word level, word count) {
  for (word i = 0; i < 28; ++i) M[address + i] = pm_state().title_block[i];
  M[address + 28] = ichar4(name);
  M[address + 29] = level;
  M[address + 30] = 0;
  M[address + 31] = count;
}

}  // namespace tavrel
