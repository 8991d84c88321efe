#ifndef QV_PLEXURA_PDK_WORDS_H
#define QV_PLEXURA_PDK_WORDS_H

// The words of the tool's free-format input files (".mesh", ".g"), one at
// a time and bounded, with strict numbers and counts no larger than the
// file could hold.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/numerics/number_io.h"

// Longer words are no keyword and no number of this format.
constexpr int kPdkWordRoom = 64;

// Words of the file, one at a time, bounded.
struct pdk_words {
  std::FILE *file = nullptr;
  long size = 0;  // bytes of the file: no count may announce more entries than it could hold
  char word[kPdkWordRoom];
  bool overlong = false;

  bool open(const char *name) {
    file = std::fopen(name, "rb");
    if (!file) return false;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0) size = 0;
    std::rewind(file);
    return true;
  }
  ~pdk_words() {
    if (file) std::fclose(file);
  }
  // False at the end of the file.
  bool next() {
    int c;
    do c = std::getc(file);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v');
    if (c == EOF) return false;
    int n = 0;
    overlong = false;
    for (; c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v'; c = std::getc(file)) {
      // A NUL byte would cut the word short: such a word is no word of the format.
      if (n < kPdkWordRoom - 1 && c != '\0')
        word[n++] = static_cast<char>(c);
      else
        overlong = true;
    }
    word[n] = '\0';
    return true;
  }
  bool is(const char *keyword) const { return !overlong && std::strcmp(word, keyword) == 0; }
  bool integer(int *out) {
    if (!next() || overlong) return false;
    const char *end = nullptr;
    const char *last = word + std::strlen(word);
    return qv::parse_int(word, last, *out, &end) && end == last;
  }
  bool real(double *out) {
    if (!next() || overlong) return false;
    const char *end = nullptr;
    const char *last = word + std::strlen(word);
    return qv::parse_real(word, last, *out, &end, false) && end == last && std::isfinite(*out);
  }
  // A count of entries of `words` numbers each: at least 0 and no more than
  // the file could hold (two bytes a number).
  bool count(int *out, int words) {
    return integer(out) && *out >= 0 && static_cast<long long>(*out) * words * 2 <= static_cast<long long>(size);
  }
  // Skipped entries must still be numbers, so that a skipped section cannot
  // swallow the keywords after it.
  bool skip(long long numbers) {
    double v = 0;
    for (long long i = 0; i < numbers; ++i) {
      if (!next() || overlong) return false;
      const char *end = nullptr;
      const char *last = word + std::strlen(word);
      if (!qv::parse_real(word, last, v, &end, false) || end != last) return false;
    }
    return true;
  }
};


#endif
