// The settings file "pondrake.env": key and value tokens, "!" starting a
// comment. Every token is bounded, a value that does not convert leaves its
// setting alone, and the counts that size an array are checked before the
// allocation: a hostile file is refused with status 4, never read past a
// buffer.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/numerics/number_io.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

constexpr int kLineRoom = 257;  // 1-based: characters 1..255, then the NUL
constexpr int kKeyRoom = 20;
constexpr int kNumberRoom = 15;
constexpr int kSsmoRoom = 19;  // entries 1..19 of ssmo

// The tokenizer's state: the line (used from index 1), the current token's
// first and last indices (inclusive), the file and where the reading ended.
struct Tokens {
  char line[kLineRoom + 1];
  int start = 256, end = 255;
  std::FILE *file = nullptr;
  long size = 0;       // bytes of the file, the bound of any count
  int line_number = 0;
  bool at_end = false;  // the end marker is planted
  bool too_long = false;
};

bool separator(char c) { return c == ' ' || c == '\t'; }
bool stop(char c) { return c == '\n' || c == '\r' || c == '!' || c == '\0'; }

// Moves to the next token, reading lines as needed; at the end of the file
// (or of a line longer than the buffer) it plants "EOF", which then stays.
void pdk_next_token(Tokens *t) {
  if (t->at_end) return;
  int s = t->end + 1;
  for (;;) {
    while (s <= 255 && separator(t->line[s])) ++s;
    if (s <= 255 && !stop(t->line[s])) break;
    // The line is used up.
    if (!std::fgets(t->line + 1, 256, t->file)) {
      std::snprintf(t->line + 1, 4, "EOF");
      t->start = 1, t->end = 3, t->at_end = true;
      return;
    }
    ++t->line_number;
    const std::size_t n = std::strlen(t->line + 1);
    // A full buffer without its newline: the line goes on unless the
    // newline or the end of the file comes next.
    int next = EOF;
    if (n == 255 && t->line[255] != '\n' && (next = std::getc(t->file)) != EOF && next != '\n' && next != '\r') {
      t->too_long = true;
      std::snprintf(t->line + 1, 4, "EOF");
      t->start = 1, t->end = 3, t->at_end = true;
      return;
    }
    s = 1;
  }
  int e = s;
  while (e < 255 && !separator(t->line[e + 1]) && !stop(t->line[e + 1])) ++e;
  t->start = s, t->end = e;
}

// The current token, at most n - 1 characters, NUL-ended.
void pdk_copy_token(char *to, int n, const Tokens &t) {
  int k = 0;
  for (int i = t.start; i <= t.end && k < n - 1; ++i) to[k++] = t.line[i];
  to[k] = '\0';
}

struct Reader {
  pondrake_work *w;
  Tokens t;
  bool echo() const { return w->verb > 0.5; }

  // The next value token into `to` (room n); false at the end of the file.
  bool value(char *to, int n) {
    pdk_next_token(&t);
    if (t.at_end) return false;
    pdk_copy_token(to, n, t);
    return true;
  }
  // Reals as "%lf" reads them from at most 14 characters; a value that does
  // not convert, or is not finite, leaves the field.
  bool real(double *field) {
    char text[kNumberRoom];
    if (!value(text, sizeof text)) return false;
    double v = 0;
    if (qv::parse_leading_real(text, v) && std::isfinite(v)) *field = v;
    return true;
  }
  bool integer(std::int32_t *field) {
    char text[kNumberRoom];
    if (!value(text, sizeof text)) return false;
    int v = 0;
    const char *end = nullptr;
    if (qv::parse_int(text, text + std::strlen(text), v, &end)) *field = v;
    return true;
  }
  void echo_key(const char *key) { pdk_log(w, "%-13s--> ", key); }

  // diffuse: the mode, then for modes 2, 3 and 4 the count, then the
  // coefficients. False when the reading stops.
  bool diffuse() {
    if (!integer(&w->diffuse)) return false;
    if (echo()) pdk_log(w, "%-13s--> %d ", "diffuse", w->diffuse);
    int count = w->ndiffuse;
    switch (w->diffuse) {
      case 2:
      case 3:
      case 4: {
        char text[kNumberRoom];
        if (!value(text, sizeof text)) return false;
        const char *end = nullptr;
        const char *last = text + std::strlen(text);
        // Each coefficient takes two bytes of the file at least.
        if (!qv::parse_int(text, last, count, &end) || end != last || count < 0 ||
            static_cast<long long>(count) * 2 > t.size) {
          pdk_fail(w, 4, __LINE__, "   error --> diffuse count %s is not valid\n", text);
          return false;
        }
        if (echo()) pdk_log(w, "%d ", count);
        break;
      }
      case 21:
      case 31: count = 1; break;
      case 22:
      case 32: count = 2; break;
      case 33: count = 3; break;
      default: break;
    }
    quorvane_free(w->diffuse_coef);
    w->diffuse_coef = nullptr;
    w->ndiffuse = count;
    if (count > 0) {
      w->diffuse_coef = qv::alloc_array<double>(count);
      if (!w->diffuse_coef) {
        w->ndiffuse = 0;
        pdk_fail(w, 2, __LINE__, "   error --> not enough memory for diffuse coefficients (%ld kbytes)\n",
                 static_cast<long>(8L * count / 1024));
        return false;
      }
    }
    for (int i = 0; i < count; ++i) {
      if (!real(&w->diffuse_coef[i])) return false;
      if (echo()) pdk_log(w, "%lf ", w->diffuse_coef[i]);
    }
    if (echo()) pdk_log(w, "\n");
    return true;
  }

  // ssmo: four reals into the next entry; beyond the room they are read
  // and dropped with a warning.
  bool ssmo() {
    pdk_smoothing_entry entry{};
    for (double &v : entry.value)
      if (!real(&v)) return false;
    if (w->nssmo >= kSsmoRoom) {
      if (echo()) pdk_log(w, "warning --> ssmo holds %d entries, entry ignored\n", kSsmoRoom);
      return true;
    }
    w->ssmo[++w->nssmo] = entry;
    if (echo()) {
      echo_key("ssmo");
      for (double v : entry.value) pdk_log(w, "%lf ", v);
      pdk_log(w, "\n");
    }
    return true;
  }

  // One pair: false when the reading stops.
  bool pair(const char *key) {
    struct Real {
      const char *key;
      double pondrake_work::*field;
    };
    static const Real reals[] = {
        {"angle_geom", &pondrake_work::angle_geom}, {"angle_ridge", &pondrake_work::angle_ridge},
        {"angle_corner", &pondrake_work::angle_corner}, {"hmin", &pondrake_work::hmin},
        {"hgmin", &pondrake_work::hgmin}, {"hmax", &pondrake_work::hmax}, {"hgmax", &pondrake_work::hgmax},
        {"verb", &pondrake_work::verb}, {"HDF", &pondrake_work::HDF}, {"HDFG", &pondrake_work::HDFG},
        {"QLC", &pondrake_work::QLC}, {"RDA", &pondrake_work::RDA}, {"RCA", &pondrake_work::RCA},
        {"CFM", &pondrake_work::CFM}, {"CFN", &pondrake_work::CFN}, {"angle_normal", &pondrake_work::angle_normal},
        {"edgesizemax", &pondrake_work::edgesizemax},
    };
    struct Int {
      const char *key;
      std::int32_t pondrake_work::*field;
    };
    static const Int ints[] = {
        {"smooth", &pondrake_work::smooth}, {"nullsurface", &pondrake_work::nullsurface},
        {"decim", &pondrake_work::decim}, {"optim", &pondrake_work::optim}, {"data_spec", &pondrake_work::data_spec},
        {"SMV", &pondrake_work::SMV}, {"NDEV", &pondrake_work::NDEV}, {"ridge_info", &pondrake_work::ridge_info},
        {"connect_comp", &pondrake_work::connect_comp}, {"gapopt", &pondrake_work::gapopt},
        {"ondrel", &pondrake_work::ondrel}, {"compare", &pondrake_work::compare}, {"vrml", &pondrake_work::vrml},
        {"pam", &pondrake_work::pam}, {"nastran", &pondrake_work::nastran}, {"interpol", &pondrake_work::interpol},
        {"cartesian", &pondrake_work::cartesian}, {"ferlan_p", &pondrake_work::ferlan_p},
        {"npmes", &pondrake_work::npmes}, {"npmesv", &pondrake_work::npmesv},
        {"subdivision", &pondrake_work::subdivision},
    };
    struct Text {
      const char *key;
      char (pondrake_work::*field)[kPdkName];
    };
    static const Text texts[] = {
        {"element", &pondrake_work::element}, {"mesh", &pondrake_work::mesh}, {"meshg", &pondrake_work::meshg}};
    for (const Real &r : reals)
      if (std::strcmp(key, r.key) == 0) {
        if (!real(&(w->*r.field))) return false;
        if (echo()) pdk_log(w, "%-13s--> %lf\n", key, w->*r.field);
        return true;
      }
    for (const Int &r : ints)
      if (std::strcmp(key, r.key) == 0) {
        if (!integer(&(w->*r.field))) return false;
        if (echo()) pdk_log(w, "%-13s--> %d\n", key, w->*r.field);
        return true;
      }
    for (const Text &r : texts)
      if (std::strcmp(key, r.key) == 0) {
        char text[kPdkName];
        if (!value(text, sizeof text)) return false;
        std::memcpy(w->*r.field, text, sizeof text);
        if (echo()) pdk_log(w, "%-13s--> %s\n", key, w->*r.field);
        return true;
      }
    if (std::strcmp(key, "diffuse") == 0) return diffuse();
    if (std::strcmp(key, "ssmo") == 0) return ssmo();
    char dropped[kNumberRoom];
    if (echo()) pdk_log(w, "warning --> unknown keyword %s\n", key);
    return value(dropped, sizeof dropped);
  }
};

}  // namespace

void pdk_read_env(pondrake_work *w) {
  const int length = std::snprintf(w->path, sizeof w->path, "%spondrake.env", w->prefix);
  if (length < 0 || length >= static_cast<int>(sizeof w->path)) {
    pdk_fail(w, 3, __LINE__, "   error --> file name too long\n");
    return;
  }
  Reader r{w, {}};
  r.t.file = std::fopen(w->path, "rb");
  if (!r.t.file) {
    std::snprintf(w->msg, sizeof w->msg, "File pondrake.env not found. Default values will be used.\n");
    return;
  }
  if (std::fseek(r.t.file, 0, SEEK_END) == 0) r.t.size = std::ftell(r.t.file);
  if (r.t.size < 0) r.t.size = 0;
  std::rewind(r.t.file);
  std::memset(r.t.line, 0, sizeof r.t.line);
  for (;;) {
    char key[kKeyRoom];
    pdk_next_token(&r.t);
    pdk_copy_token(key, sizeof key, r.t);
    if (r.t.at_end || std::strcmp(key, "EOF") == 0) break;
    if (!r.pair(key) || w->status != 0) break;
  }
  if (r.t.too_long && w->status == 0)
    pdk_fail(w, 4, __LINE__, "   error --> line %d of pondrake.env is longer than 255 characters\n", r.t.line_number);
  std::fclose(r.t.file);
}
