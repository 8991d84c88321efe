/*
 * Keeps named arrays inside one stretch of words, linked as a chain of blocks that starts at word
 * 5 and ends at M[1] + 1. The first word of a block is its link: the position of the next block,
 * negative when the block is free. A used block goes on with its name words, type and length, then
 * the array. Reservations go through zaldy1, which looks the name up and then keeps, shrinks or
 * replaces the block; zaldy4 takes free space and zaldy2 gives it back. praldy must have laid out
 * the memory before the other calls.
 */
#include "cleaner/tavrel/srcModu/work_memory.h"

#include <algorithm>
#include <cstring>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcModu/arret.h"

namespace tavrel {

namespace {

// At four characters a word this makes 80: one for the length and up to 79 of the name.
constexpr word kMaxNameWords = 20;
constexpr word kSplitTail = 14;   // reservation: tails this short stay in the block
constexpr word kShrinkTail = 9;   // shrinking: the same for a freed tail

word printer() { return pm_system_value("IMPRIMANTE"); }
word verbosity() { return libinq('A'); }

// The first position not below `from` with (A - 1) a multiple of the type's step.
word aligned(word from, word type) {
  // Steps of 1, 2 or 4 words, the same as the element sizes of pm_type_words. From 10, type 5
  // moves on to 11, since 10 is a multiple of 2.
  word step = type <= 4 ? 1 : (type <= 6 ? 2 : 4);
  word a = from;
  while ((a - 1) % step != 0) ++a;
  return a;
}

// When the name is absent, position and address stay 0. A previous of 1 means that the block found
// is the first of the chain, so callers test it with > 1 before reading a link there.
struct lookup_result {
  bool found = false;
  bool broken = false;
  word position = 0, previous = 0, type = 0, length = 0, address = 0, name_words = 0;
};

// Walks the chain for `name`; a broken chain is dumped and stops (86).
lookup_result lookup(pm_memory M, std::string_view name) {
  lookup_result r;
  word key[kMaxNameWords];
  word k = chaint(name, kMaxNameWords, key);
  r.name_words = k;
  word n = M[1];
  word previous = 1;
  word pos = 5;
  while (pos != n + 1) {
    word link = M[pos];
    word next = link < 0 ? -link : link;
    // Each link must go forward and stay within the memory; otherwise the walk could loop for ever
    // or read outside it. An array written past its end usually shows up here, as it overwrites
    // the next link.
    if (next <= pos || next > n + 1) {
      imaldy(M);
      arret(86);
      r.broken = true;
      return r;
    }
    // The second test makes sure that the type and length words lie inside this block before they
    // are read.
    if (link > 0 && pos + k + 2 < next) {
      bool same = true;
      // The first character of the key is the name's length, so a name never matches a longer one
      // that begins with it.
      for (word i = 0; i < k && same; ++i) same = M[pos + 1 + i] == key[i];
      if (same) {
        r.found = true;
        r.position = pos;
        r.previous = previous;
        r.type = M[pos + k + 1];
        r.length = M[pos + k + 2];
        // The address is not stored but worked out again from the block, so it must follow the
        // same rule as in zaldy4.
        r.address = aligned(pos + k + 3, r.type);
        return r;
      }
    }
    previous = pos;
    pos = next;
  }
  return r;
}

// Frees the block at p whose previous block is q, merging free neighbours.
void zaldy2(pm_memory M, word p, word q) {
  // A negative link means already free; the block is left alone. Callers must pass the true
  // previous block, since the chain has no backward links.
  if (M[p] < 0) {
    pm_write(printer(), "(/' ZALDY2 : SPACE ALREADY FREE :',I12)", {p});
    return;
  }
  word n = M[p];
  // b is the next block's link, negative if that block is free. At the end of the chain the
  // positive M[1] stands in, so nothing is merged there.
  word b = n <= M[1] ? M[n] : M[1];
  if (q > 1 && M[q] < 0) {
    // The previous block swallows this one, and the next one too if it is free. With links M[5] =
    // -30, M[30] = 60 and M[60] = -101, freeing 30 leaves M[5] = -101.
    M[q] = b <= 0 ? b : -n;
  } else {
    M[p] = b < 0 ? b : -n;
  }
}

void block_line(pm_memory M, std::string_view name, word type, word length) {
  pm_write(printer(), "(' ZALDY4  :             ',A4,2X,A16,1X,I1,1X,I9)", {M[4], name, type, length});
}

// Reserves a new block, first fit; the array's address, 0 on failure.
word zaldy4(pm_memory M, word type, std::string_view name, word length) {
  if (name.empty() || name.size() > 256) {
    pm_write(printer(), "(' %% ERREUR ZALDY4 : LE NOM DU TABLEAU ',A/                       ' A ',I6,' CARACTERES ')",
             {name.substr(0, std::min<std::size_t>(name.size(), 256)), static_cast<word>(name.size())});
    arret(86);
    return 0;
  }
  if (length < 1) {
    pm_write(printer(), "(/' %% STOP DANS ZALDY4 (ALLOUE,ADRESS,READRE)'/)");
    block_line(M, name, type, length);
    pm_write(printer(), "(' **  LE NOMBRE DE MOT DU TABLEAU A ALLOUER EST < 0 OU 0')");
    pm_set_error_code(6);
    pm_error_exit();
    return 0;
  }
  word key[kMaxNameWords];
  word k = chaint(name, kMaxNameWords, key);
  word n = M[1];
  word m = 5;
  word address = 0, g = 0;
  // First fit: the walk stops at the first free block that holds the name words, type, length and
  // array.
  while (true) {
    if (m > n) {
      pm_write(printer(), "(/' %% STOP DANS ZALDY4 (ALLOUE,ADRESS,READRE)'/)");
      block_line(M, name, type, length);
      pm_write(printer(), "(' **  LE SUPER TABLEAU EST PLEIN '/)");
      imaldy(M);
      pm_set_error_code(6);
      arret(86);
      return 0;
    }
    word link = M[m];
    word next = link < 0 ? -link : link;
    if (next <= m || next > n + 1) {
      pm_write(printer(), "(/' %% STOP DANS ZALDY4 (ALLOUE,ADRESS,READRE)'/)");
      block_line(M, name, type, length);
      pm_write(printer(), "(' **  PROBLEME DANS LES POINTEURS ')");
      imaldy(M);
      pm_set_error_code(6);
      pm_error_exit();
      return 0;
    }
    if (link < 0) {
      g = next;
      // The link, k name words, type and length come before the array, so it starts at m + k + 3
      // at the earliest.
      word o = m + k + 3;
      if (o + length <= g) {
        // Moving up to an aligned start may use up the room just found, hence the second test.
        word a = type >= 5 ? aligned(o, type) : o;
        if (a + length <= g) {
          address = a;
          break;
        }
      }
    }
    m = next;
  }
  for (word i = 0; i < k; ++i) M[m + 1 + i] = key[i];
  M[m + k + 1] = type;
  M[m + k + 2] = length;
  word e = address + length;
  // In an empty memory of 100 words, "ABC" with 20 words gets address 9 and ends before 29; the 72
  // words left become a free block at 29. With 80 words only 12 would be left, so the block keeps
  // them and runs to 101. The stored length is the one asked for in both cases.
  if (g - e > kSplitTail) {
    M[m] = e;
    M[e] = -g;
    // M[2] only grows here: it records how far the memory has been used.
    M[2] = std::max(M[2], e);
  } else {
    M[m] = g;
    M[2] = std::max(M[2], g - 1);
  }
  return address;
}

// Has a closing parenthesis but no opening one: zaldy1_message writes the start of the format.
const char *const kRowFormat = "A4,2X,A16,1X,I1,1X,I9,1X,I9)";

void zaldy1_message(std::string_view head, std::string_view caller, pm_memory M, std::string_view name, word type,
                    word length, word address) {
  // Every message of zaldy1 ends with the same row.
  char format[160];
  // The head brings its own quotes, padding and final comma, so the three parts join into one
  // valid format.
  int n = std::snprintf(format, sizeof format, "(1X,A6,%.*s%s", static_cast<int>(head.size()), head.data(),
                        kRowFormat);
  pm_write(printer(), std::string_view(format, static_cast<std::size_t>(n)),
           {caller, M[4], name, type, length, address});
}

// Reserve or resize.
void zaldy1(std::string_view caller, word type, std::string_view name, word &address, word length, pm_memory M,
            word &unchanged) {
  unchanged = 0;
  if (length < 1) {
    pm_write(printer(), "(/1X,' %% ERROR IN THE DYNAMIC ALLOCATION'//)");
    pm_write(printer(),
             "(1X,A6,': THE LENGTH OF ARRAY IS NEGATIVE OR ZERO'/         ' TYPE     : ',I6,'  NAME : ',A20, "
             "'  ADDRESS GIVEN : ',I11/      ' LENGTH   : ',I11/' ===> STOP ')",
             {caller, type, name, address, length});
    arret(86);
    // Address 0 tells the caller that nothing was reserved, should arret come back.
    address = 0;
    return;
  }
  lookup_result r = lookup(M, name);
  if (r.broken) {
    address = 0;
    return;
  }
  word v = verbosity();
  if (!r.found) {
    address = zaldy4(M, type, name, length);
    if (v >= 3)
      zaldy1_message("': (ADDRESS ONLY )     '                                     ,", caller, M, name, type,
                     length, address);
    return;
  }
  // The array can stay where it is only with the same type and no more words than stored; its
  // contents and address are then kept.
  if (r.type == type && length <= r.length) {
    address = r.address;
    if (length == r.length) {
      unchanged = 1;
      if (v >= 3)
        zaldy1_message("': (DOING NOTHING     )     '                                ,", caller, M, name, type,
                       length, address);
      return;
    }
    // The length word follows the link, the name words and the type.
    word length_word = r.position + r.name_words + 2;
    M[length_word] = length;
    // Going from 100 words to 95 frees nothing, since 5 is not above 9; only the stored length
    // changes. The spare words are then forgotten, and asking for 100 again takes the path that
    // frees and reserves anew.
    if (r.length - length > kShrinkTail) {
      word old_link = M[r.position];
      word tail = address + length;
      // The tail first becomes a used block with a positive link, because zaldy2 refuses a block
      // that is already free. zaldy2 then frees it and joins it to a free block behind it.
      M[tail] = old_link;
      M[r.position] = tail;
      if (M[2] == std::min(M[1], old_link + 5)) M[2] = tail;
      zaldy2(M, tail, r.position);
      if (v >= 2)
        zaldy1_message("': (ADJUST THE SIZE  )     '                                 ,", caller, M, name, type,
                       length, address);
    } else if (v >= 2) {
      zaldy1_message("': (NO ADJUSTMENT )     '                                    ,", caller, M, name, type,
                     length, address);
    }
    return;
  }
  // Freeing first lets the new reservation use the old space and its free neighbours. The contents
  // are not copied, so the caller must fill the array again and use the new address.
  zaldy2(M, r.position, r.previous);
  address = zaldy4(M, type, name, length);
  if (v != 0)
    zaldy1_message("': (ERASE THEN ADDRESS  )     '                              ,", caller, M, name, type, length,
                   address);
}

void column_header(word unit) {
  pm_write(unit,
           "(1X,68(1H-)/1X,'| ESPACE | TYPE | LONGUEUR | ADRESSE  | IAMARQUE |',             ' NB  MOTS | NOM  '"
           "/1X,68(1H-))");
}

}  // namespace

// The element size must agree with the step in aligned, which places the array for its type.
word pm_type_words(word type) { return type <= 4 ? 1 : (type <= 6 ? 2 : 4); }

word chaint(std::string_view text, word limit, word *words) {
  // Callers give room for limit words; the clamp keeps the result between 1 and 20.
  limit = std::clamp<word>(limit, 1, kMaxNameWords);
  word length = std::min<word>(static_cast<word>(text.size()), 79);
  // A name too long for the limit is cut: with a limit of 1, three characters remain beside the
  // length.
  if ((length + 4) / 4 > limit) length = 4 * limit - 1;
  word k = (length + 4) / 4;
  char bytes[4 * kMaxNameWords];
  std::memset(bytes, ' ', sizeof bytes);
  // The length is stored as a character counted from the blank, after any cut. "ABC" becomes the
  // single word "#ABC", and "ABCD" becomes "$ABC" and "D".
  bytes[0] = static_cast<char>(32 + length);
  std::memcpy(bytes + 1, text.data(), static_cast<std::size_t>(length));
  for (word w = 0; w < k; ++w) {
    char packed[8];
    // Each word holds four characters and then four blanks. The filler must be the same
    // everywhere, because lookup compares whole words.
    std::memset(packed, ' ', sizeof packed);
    std::memcpy(packed, bytes + 4 * w, 4);
    std::memcpy(&words[w], packed, sizeof packed);
  }
  return k;
}

void intcha(const word *words, char *text, std::size_t length) {
  char first[8];
  std::memcpy(first, &words[0], sizeof first);
  // The length is clamped to 0 to 79, so a damaged first character cannot lead the loop past 20
  // words.
  std::size_t stored = static_cast<std::size_t>(std::clamp(static_cast<int>(static_cast<unsigned char>(first[0])) - 32, 0, 79));
  std::size_t n = std::min(stored, length);
  for (std::size_t i = 0; i < n; ++i) {
    // Character 0 is the length, so the text starts one further on.
    std::size_t c = i + 1;
    char packed[8];
    std::memcpy(packed, &words[c / 4], sizeof packed);
    text[i] = packed[c % 4];
  }
  std::memset(text + n, ' ', length - n);
}

word pm_name_word(std::string_view four) {
  char packed[8];
  // The blanks make "AB" and "AB  " the same word.
  std::memset(packed, ' ', sizeof packed);
  std::memcpy(packed, four.data(), std::min<std::size_t>(four.size(), 4));
  word w;
  std::memcpy(&w, packed, sizeof w);
  return w;
}

void praldy(pm_memory M, word size) {
  // The header and the first link take five words; sizes up to 10 are refused.
  if (size <= 10) {
    pm_write(printer(),
             "(' COULD YOU NOT DIMENSION THE ARRAY CORRECTLY'             /' THE LENGTH OF THE ARRAY IS : ' ,I12, ' "
             "STOP IN PRALDY')",
             {size});
    arret(86);
    return;
  }
  M.base[0] = size;
  M[2] = 5;
  M[3] = 1;
  M[4] = pm_name_word("    ");
  // One free block covers everything from word 5: for a size of 100 the link is -101, the end of
  // the chain.
  M[5] = -(size + 1);
}

void readre(word type, std::string_view name, word &address, word length, pm_memory M, word &unchanged) {
  // Nothing is reserved for zero words, and a block already bearing the name is left as it is.
  // Address 1 is no array: real ones start at 9 or later.
  if (length == 0) {
    address = 1;
    unchanged = 0;
    if (pm_system_value("BAVARD") != 0)
      pm_write(printer(),
               "(/' ** WARNING READRE : ARRAY ',A,' HAS ZERO LENGTH '          ,'WITH ADRES SET TO 1' /)", {name});
    return;
  }
  zaldy1("READRE", type, name, address, length, M, unchanged);
}

void alloue(pm_memory M, std::string_view name, word count, word type, word &address) {
  word unchanged = 0;
  // The count is in elements, while zaldy1 works in words: 10 elements of type 5 ask for 20 words.
  zaldy1("ALLOUE", type, name, address, count * pm_type_words(type), M, unchanged);
}

void adress(word type, std::string_view name, word &address, word length, pm_memory M) {
  word unchanged = 0;
  // Only the first four characters count here, so "ABCDE" and "ABCD" reach the same array.
  zaldy1("ADRESS", type, name.substr(0, std::min<std::size_t>(name.size(), 4)), address, length, M, unchanged);
}

void allmax(pm_memory M, std::string_view name, word &count, word type, word &address) {
  word position = 0, size = 0;
  maxtam(M, position, size);
  word key[kMaxNameWords];
  word b = size - chaint(name, kMaxNameWords, key);
  // maxtam holds back 16 words, and the count stays below the real room. In an empty memory of 100
  // words, "ABC" of type 1 has size 80 and b 79, so 82 words are asked for; they end before 91,
  // and the 10 words left stay in the block.
  count = type < 5 ? b + 3 : (type > 6 ? b / 4 : (b + 2) / 2);
  word unchanged = 0;
  zaldy1("ALLMAX", type, name, address, count * pm_type_words(type), M, unchanged);
}

void trouve(word &type, std::string_view name, word &address, word &length, word &flag, pm_memory M) {
  flag = 0;
  lookup_result r = lookup(M, name);
  type = r.type;
  // Address 0 is how a caller learns that the name is absent; type and length are then 0 as well.
  address = r.found ? r.address : 0;
  length = r.length;
  word v = verbosity();
  if (v == 0 || r.broken) return;
  if (r.found && v > 2)
    pm_write(printer(),
             "(' TROUVE:                          '                               ,A4,2X,A16,1X,I1,1X,I9,1X,I9)",
             {M[4], name, r.type, r.length, r.address});
  if (!r.found && v >= 2)
    pm_write(printer(),
             "(' TROUVE:                          ',A4                          ,'  LE TABLEAU ',A16,' N EXISTE PAS')",
             {M[4], name});
}

void tuer(std::string_view name, pm_memory M) {
  lookup_result r = lookup(M, name);
  if (r.broken) return;
  word v = verbosity();
  if (r.found) {
    if (v >= 2)
      pm_write(printer(),
               "(' LIBERE:                          '                              ,A4,2X,A16,1X,I1,1X,I9,1X,I9)",
               {M[4], name, r.type, r.length, r.address});
    // lookup supplies the previous block, without which zaldy2 could not merge backwards.
    zaldy2(M, r.position, r.previous);
  } else if (v != 0) {
    pm_write(printer(),
             "(' LIBERE:                         '                              ,A4,'  ARRAY ',A16,' DOES NOT EXIST')",
             {M[4], name});
  }
}

void renomm(std::string_view old_name, std::string_view new_name, word &address, word &length, pm_memory M) {
  address = 0;
  length = 0;
  lookup_result taken = lookup(M, new_name);
  if (taken.broken) return;
  // An array already bearing the new name is freed first, so that the name stays unique. The old
  // name must be looked up after this, because the merging can change which block comes before it.
  if (taken.found) zaldy2(M, taken.position, taken.previous);
  lookup_result r = lookup(M, old_name);
  if (r.broken) return;
  word v = verbosity();
  if (!r.found) {
    if (v >= 2)
      pm_write(printer(), "(A,A,A,A)", {" RENOMM:   LE TABLEAU ", old_name, " N'EXISTE PAS !", new_name});
    return;
  }
  word key[kMaxNameWords];
  // The new name gets no more words than the old one had, and is cut to fit, since the type,
  // length and array behind it do not move.
  word k = chaint(new_name, r.name_words, key);
  word start = r.position;
  if (k < r.name_words) {
    // A shorter name would leave the type and length where a lookup by the
    // new name does not read them: the block starts later instead, so they
    // and the array stay in place, and the words given up go to a free
    // block (or to the free block before it).
    start = r.position + (r.name_words - k);
    // The link is copied before the old position is overwritten. With position 5, two old name
    // words and one new, the block starts at 6 and its type is still at word 8.
    M[start] = M[r.position];
    if (r.previous > 1 && M[r.previous] < 0) M[r.previous] = -start;
    else M[r.position] = -start;
  }
  for (word i = 0; i < k; ++i) M[start + 1 + i] = key[i];
  address = r.address;
  length = r.length;
  if (v >= 3)
    pm_write(printer(),
             "(' RENOMM:   ',A4,' ===>  ',A4,                               '   LONGUEUR = ',I10,'   ADRESSE  = ',I10)",
             {old_name, new_name, length, address});
}

void maxtam(pm_memory M, word &position, word &size) {
  position = 0;
  size = 0;
  word n = M[1];
  word i = 5;
  while (i != n + 1) {
    word link = M[i];
    word next = link < 0 ? -link : link;
    if (next <= i || next > n + 1) {
      pm_write(printer(), "(1X,6('.ERREUR ALDY.')//' MAXTAM: PB DE POINTEUR')");
      imaldy(M);
      arret(86);
      return;
    }
    // Only free blocks of more than 16 words count, and the first of equal size wins. Both results
    // stay 0 when there is none.
    if (link < 0 && next - i - 16 > size) {
      size = next - i - 16;
      position = i + 1;
    }
    i = next;
  }
  if (verbosity() >= 2)
    pm_write(printer(), "(' MAXTAM:                          '                              ,A4,21X,I9,1X,I9)",
             {M[4], size, position});
}

void imaldy(pm_memory M) {
  word unit = printer();
  pm_write(unit,
           "(/1X,67(1H+),/1X,10(1H+),8X,                                    'IMPRESSION ALLOCATION DYNAMIQUE',8X,"
           "10(1H+)/1X,67(1H+))");
  pm_write(unit, "(' LONGUEUR EST LE NOMBRE DE MOTS DEMANDES')");
  pm_write(unit, "(' ADRESSE  EST L''ADRESSE RETOURNEE')");
  pm_write(unit, "(' IAMARQUE EST L''ADRESSE DU DESCRIPTEUR DE TABLEAU ',A4)", {M[4]});
  pm_write(unit, "(' NB  MOTS EST LE NOMBRE DE MOTS REELLEMENT UTILISES')");
  pm_write(unit, "(' LE DERNIER MOT UTILISE DANS LE SUPER-TABLEAU EST :'            ,I12)", {M[2]});
  column_header(unit);
  word n = M[1];
  word pos = 5;
  while (pos != n + 1) {
    word link = M[pos];
    word next = link < 0 ? -link : link;
    // A bad link ends the listing, since the blocks after it cannot be located; pos then differs
    // from n + 1, which leads to the error exit below.
    if (next <= pos || next > n + 1) {
      pm_write(unit, "(1X,'| ECRASE | .... | ........ | ........ |'                   ,1X,I8,' | ',I8,' |  ....')",
               {pos, link});
      break;
    }
    if (link < 0) {
      pm_write(unit, "(1X,'| LIBRE  | .... | ........ | ........ |'                   ,1X,I8,' | ',I8,' |  ....')",
               {pos, next - pos});
    } else {
      // The name words: the first character gives the length.
      char first[8];
      std::memcpy(first, &M[pos + 1], sizeof first);
      // Same count as in chaint: a first character '$' means 4 characters, hence 2 words.
      word k = (std::clamp(static_cast<word>(static_cast<unsigned char>(first[0])) - 32, word{0}, word{79}) + 4) / 4;
      // Type and length are shown as 0 when the block is too short to hold them.
      word type = pos + k + 2 < next ? M[pos + k + 1] : 0;
      word length = pos + k + 2 < next ? M[pos + k + 2] : 0;
      char name[32];
      intcha(M.at(pos + 1), name, sizeof name);
      // Five numbers, then 32 single characters to match 32A1; longer names are shown cut. The
      // last number leaves out the link word.
      pm_item items[5 + 32] = {type, length, aligned(pos + k + 3, type), pos, next - pos - 1};
      for (int c = 0; c < 32; ++c) items[5 + c] = pm_item(std::string_view(name + c, 1));
      pm_write_items(unit, "(1X,'| OCCUPE | ',I4,' |',4(1X,I8,' |'),' ',32A1)", items, 37);
    }
    pos = next;
  }
  pm_write(unit, "(1X,68(1H-))");
  if (pos == n + 1) {
    column_header(unit);
    return;
  }
  pm_write(unit,
           "(1X,' ERREUR DANS LES POINTEURS (IL Y A CERTAINEMENT',          ' UN DEPASSEMENT DE LONGUEUR D UN "
           "TABLEAU '/                      ' STOP DANS LE SOUS PROGRAMME: IMALDY')");
  pm_set_error_code(6);
  pm_error_exit();
}

word libinq(char letter) {
  pm_globals &s = pm_state();
  switch (letter) {
    case 'A': return s.alloc_verbosity;
    case 'I': return pm_system_value("IMPRIMANTE");
    case 'L': return s.reader_unit;
    case 'B': return s.talk_level;
    case 'E': return s.echo_value;
    case 'M': return s.further_switch;
    case 'S': return s.query_flag;
    case 'T': return s.unit_block_third;
    default: break;
  }
  // An unknown letter, lower case included, is reported and answers 0.
  pm_write(6, "(A,A)", {"ERREUR LIBINQ ACTION INCONNUE :", std::string_view(&letter, 1)});
  return 0;
}

void pm_release_named(pm_memory M, std::string_view name) {
  word type = 0, address = 0, length = 0, flag = 0;
  trouve(type, name, address, length, flag, M);
  // Asking first keeps tuer from reporting a missing array, so an absent name is no error here.
  if (address > 0) tuer(name, M);
}

word *pm_reserve_named(pm_memory M, std::string_view name, word length) {
  word address = 0, unchanged = 0;
  // A length below 1 becomes 1, so readre does not take its zero-length path. The words are not
  // cleared.
  readre(1, name, address, length > 0 ? length : 1, M, unchanged);
  // Address 0 after a failure gives a null pointer. The pointer holds only until the array is
  // freed or moved by a later reservation under its name.
  return address > 1 ? M.at(address) : nullptr;
}

}  // namespace tavrel
