// The two settings blocks of the older path: defaults, the "ondrel.env" and
// "xo2d.env" parsers with their line and word readers, the printers and the
// derivation of the 2D block. Settings files are read, never executed: a
// value that does not fit its field leaves the field as it was.

#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/numerics/number_io.h"
#include "plexura/kernel/xoqms_m/xow.h"

namespace {

constexpr char kUnit[] = "xoshare";

// A text into its field, cut to the field and always terminated.
template <std::size_t N>
void set_text(char (&field)[N], const char *text) {
  const std::size_t n = strnlen(text, N - 1);
  std::memmove(field, text, n);
  field[n] = '\0';
}

// ---- Line rules ----

bool blank(char c) { return c == ' '; }

// Applies the comment and separator rules to a read line in place; the
// index of its first non-blank character, -1 when nothing is left.
// *ended tells whether a line end or a comment closed it.
int scan_line(char *line, bool *ended = nullptr) {
  if (ended) *ended = false;
  for (char *c = line; *c; ++c) {
    if (*c == '\t' || *c == '=') *c = ' ';
    const bool ends = *c == '\n' || *c == '\r' || *c == '!' || *c == '#' ||
                      ((*c == '/' || *c == '-') && c[1] == *c);
    if (ends) {
      *c = '\0';
      if (ended) *ended = true;
      break;
    }
  }
  int i = 0;
  while (blank(line[i])) ++i;
  return line[i] ? i : -1;
}

// Reads lines (at most size - 1 characters each) until one has content.
// *cut tells that the piece read is the head of a longer line whose last
// word may go on in the next piece.
char *next_content_line(std::FILE *stream, char *line, int size, int *first, bool *cut = nullptr) {
  if (!stream || !line || size < 2) return nullptr;
  while (std::fgets(line, size, stream)) {
    bool ended = false;
    const bool full = std::strlen(line) == static_cast<std::size_t>(size - 1);
    const int i = scan_line(line, &ended);
    if (i >= 0) {
      *first = i;
      if (cut) *cut = full && !ended;
      return line;
    }
  }
  return nullptr;
}

// ---- The key tables ----

enum class Kind { integer, real, text, periodic, ignored };

struct Key {
  const char *name;
  Kind kind;
  std::size_t offset;
  std::size_t capacity;       // texts: with the terminator
  std::ptrdiff_t copy_to;     // a real copied to this field after the line, -1 none
  bool path;                  // a text naming files
};

#define XO_INT_KEY(block, field, d) {#field, Kind::integer, offsetof(block, field), 0, -1, false},
#define XO_REAL_KEY(block, field, d) {#field, Kind::real, offsetof(block, field), 0, -1, false},
#define XO_TEXT_KEY(block, field, cap, d) {#field, Kind::text, offsetof(block, field), cap, -1, false},

#define XOS_INT(field, d) XO_INT_KEY(xos_settings, field, d)
#define XOS_REAL(field, d) XO_REAL_KEY(xos_settings, field, d)
#define XOS_TEXT(field, cap, d) XO_TEXT_KEY(xos_settings, field, cap, d)
#define XO2D_INT(field, d) XO_INT_KEY(xo2d_settings, field, d)
#define XO2D_REAL(field, d) XO_REAL_KEY(xo2d_settings, field, d)
#define XO2D_TEXT(field, cap, d) XO_TEXT_KEY(xo2d_settings, field, cap, d)

const Key kXosKeys[] = {
    XOS_INTEGER_SETTINGS(XOS_INT) XOS_REAL_SETTINGS(XOS_REAL) XOS_TEXT_SETTINGS(XOS_TEXT)
    {"flag", Kind::integer, offsetof(xos_settings, export_flag), 0, -1, false},
    {"angle_mesh", Kind::real, offsetof(xos_settings, angle_meshc), 0, offsetof(xos_settings, angle_meshs), false},
    {"shockmax", Kind::real, offsetof(xos_settings, gradation), 0, -1, false},
    {"eps_glue", Kind::real, offsetof(xos_settings, topo_eps1), 0, -1, false},
    {"topo_eps", Kind::real, offsetof(xos_settings, topo_eps1), 0, offsetof(xos_settings, topo_eps2), false},
    {"eps_hdf", Kind::real, offsetof(xos_settings, topo_eps2), 0, -1, false},
    {"option", Kind::text, offsetof(xos_settings, export_option), 16, -1, false},
    {"pref", Kind::text, offsetof(xos_settings, prefix), 256, -1, true},
    {"base", Kind::text, offsetof(xos_settings, prefix), 256, -1, true},
};

const Key kXo2dKeys[] = {
    XO2D_INTEGER_SETTINGS_HEAD(XO2D_INT)
    {"periodic", Kind::periodic, offsetof(xo2d_settings, periodic), 0, -1, false},
    XO2D_INTEGER_SETTINGS_TAIL(XO2D_INT) XO2D_REAL_SETTINGS(XO2D_REAL) XO2D_TEXT_SETTINGS(XO2D_TEXT)
    {"refs", Kind::integer, offsetof(xo2d_settings, is), 0, -1, false},
    {"shockmax", Kind::real, offsetof(xo2d_settings, gradation), 0, -1, false},
    {"pref", Kind::text, offsetof(xo2d_settings, prefix), 256, -1, true},
    {"base", Kind::text, offsetof(xo2d_settings, prefix), 256, -1, true},
    {"diffuse", Kind::ignored, 0, 0, -1, false},
    {"estim", Kind::ignored, 0, 0, -1, false},
    {"hessmo", Kind::ignored, 0, 0, -1, false},
    {"write", Kind::ignored, 0, 0, -1, false},
    {"eps", Kind::ignored, 0, 0, -1, false},
};

#undef XOS_INT
#undef XOS_REAL
#undef XOS_TEXT
#undef XO2D_INT
#undef XO2D_REAL
#undef XO2D_TEXT

bool names_files(const char *name) {
  static const char *const kPaths[] = {"prefix", "skeleton", "partbase", "tool", "toolbase"};
  for (const char *p : kPaths)
    if (!std::strcmp(p, name)) return true;
  return false;
}

const Key *find_key(const Key *table, std::size_t n, const char *name) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::strcmp(table[i].name, name)) return &table[i];
  return nullptr;
}

const char *skip_blanks(const char *text) {
  while (blank(*text)) ++text;
  return text;
}

bool convert_int(const char *value, std::int32_t &out) {
  const char *begin = skip_blanks(value);
  const char *end = begin;
  while (*end && !blank(*end)) ++end;
  int v = 0;
  const char *used = nullptr;
  // The leading integer counts; what follows it is ignored.
  if (!qv::parse_int(begin, end, v, &used) || used == begin) return false;
  out = v;
  return true;
}

bool convert_real(const char *value, double &out) {
  const char *begin = skip_blanks(value);
  const char *end = begin;
  while (*end && !blank(*end)) ++end;
  double v = 0;
  const char *used = nullptr;
  if (!qv::parse_real(begin, end, v, &used, false) || used == begin || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// A file name taken from a settings file stays below the working directory:
// neither absolute nor climbing with "..".
bool safe_relative_path(const char *text) {
  if (text[0] == '/' || text[0] == '\\') return false;
  const char *c = text;
  while (*c) {
    const char *end = c;
    while (*end && *end != '/' && *end != '\\') ++end;
    if (end - c == 2 && c[0] == '.' && c[1] == '.') return false;
    c = *end ? end + 1 : end;
  }
  return true;
}

// Converts the value of `key` into the block; false when it does not fit.
bool convert(xow *w, const char *reader, unsigned char *block, const Key &key, const char *value) {
  switch (key.kind) {
    case Kind::ignored: return true;
    case Kind::integer: {
      std::int32_t v = 0;
      if (!convert_int(value, v)) return false;
      std::memcpy(block + key.offset, &v, sizeof v);
      return true;
    }
    case Kind::real: {
      double v = 0;
      const bool ok = convert_real(value, v);
      if (ok) std::memcpy(block + key.offset, &v, sizeof v);
      // "angle_mesh" and "topo_eps" copy whatever the first field holds.
      if (key.copy_to >= 0) std::memcpy(block + key.copy_to, block + key.offset, sizeof v);
      return ok;
    }
    case Kind::periodic: {
      std::int32_t v[3] = {};
      const char *c = skip_blanks(value);
      for (std::int32_t &x : v) {
        if (!convert_int(c, x)) return false;
        while (*c && !blank(*c)) ++c;
        c = skip_blanks(c);
      }
      std::memcpy(block + key.offset, v, sizeof v);
      return true;
    }
    case Kind::text: {
      const char *begin = skip_blanks(value);
      std::size_t n = 0;
      while (begin[n] && !blank(begin[n])) ++n;
      // An empty or overlong word leaves the field, never its neighbours.
      if (n == 0 || n >= key.capacity) return false;
      char word[256] = {};
      std::memcpy(word, begin, n);
      if ((key.path || names_files(key.name)) && !safe_relative_path(word)) {
        xo_send(w, "%s: warning, unsafe path '%s' ignored\n", reader, word);
        return false;
      }
      std::memcpy(block + key.offset, word, n + 1);
      return true;
    }
  }
  return false;
}

struct Parser {
  const char *reader;   // "read_xosenv" or "read_env"
  const Key *keys;
  std::size_t nkeys;
  unsigned char *block;
  std::int32_t *verb;
  bool always_warn;  // unknown keys warned whatever the verbosity
};

// Splits a content line into its terminated key and its value.
void split_key(char *line, int first, int *key_position, int *value_position) {
  int end = first;
  while (line[end] && !blank(line[end])) ++end;
  int value = end;
  if (line[end]) {
    line[end] = '\0';
    value = end + 1;
  }
  if (key_position) *key_position = first;
  if (value_position) *value_position = value;
}

void parse(xow *w, std::FILE *stream, const Parser &p) {
  char line[256];
  int first = 0, key = 0, value = 0;
  bool cut = false;
  while (next_content_line(stream, line, sizeof line, &first, &cut)) {
    split_key(line, first, &key, &value);
    const char *name = line + key, *text = skip_blanks(line + value);
    // A value running into the cut of an overlong line is not whole.
    const char *word_end = text;
    while (*word_end && !blank(*word_end)) ++word_end;
    const bool whole = !(cut && *word_end == '\0');
    if (!std::strcmp(name, "verb")) {
      if (whole) convert_int(text, *p.verb);
      if (*p.verb >= 30) xo_send(w, "%s %s\n", name, text);
      continue;
    }
    if (*p.verb >= 30) xo_send(w, "%s %s\n", name, text);
    const Key *k = find_key(p.keys, p.nkeys, name);
    if (!k) {
      if (p.always_warn || *p.verb >= 30) xo_send(w, "%s: warning, unknown keyword '%s'\n", p.reader, name);
      continue;
    }
    if (whole || k->kind == Kind::periodic) convert(w, p.reader, p.block, *k, text);
  }
}

// Opens "<file_dir><name>" for reading, announcing it; a missing file is
// recorded and cleared again, with its message.
std::FILE *open_settings(xow *w, const char *name, int verb) {
  const bool fits = xo_dir_file_name(w, name);
  if (!fits) {
    // A path that does not fit is refused, never cut.
    xo_raise_error(w, kUnit, __LINE__, 3, "fopen failed: filename %s%s (mode %s)\n", w->file_dir, name, "r");
    xo_send(w, "File %s not found. Default values will be used.\n", name);
    w->error.status = 0;
    return nullptr;
  }
  if (verb >= 30) xo_send(w, "open %s (mode %s)\n", w->file_name, "r");
  std::FILE *f = std::fopen(w->file_name, "r");
  if (!f) {
    xo_raise_error(w, kUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "r");
    xo_send(w, "File %s not found. Default values will be used.\n", name);
    w->error.status = 0;
  }
  return f;
}

}  // namespace

void init_xow_settings(xow *w) {
  xos_settings &s = w->xos;
#define XO_SET_NUMBER(field, default_value) s.field = default_value;
#define XO_SET_TEXT(field, capacity, default_value) set_text(s.field, default_value);
  XOS_INTEGER_SETTINGS(XO_SET_NUMBER)
  XOS_REAL_SETTINGS(XO_SET_NUMBER)
  XOS_TEXT_SETTINGS(XO_SET_TEXT)
  w->hphydef_r = w->hphymin_r = w->hphymax_r = w->hgeomin_r = w->hgeomax_r = w->eps_mesh_r = -1.0;
  w->eps_mesh = -1.0;
}

void init_xo2d_settings(xow *w) {
  xo2d_settings &s = w->xo2d;
  XO2D_INTEGER_SETTINGS_HEAD(XO_SET_NUMBER)
  s.periodic[0] = s.periodic[1] = s.periodic[2] = 0;
  XO2D_INTEGER_SETTINGS_TAIL(XO_SET_NUMBER)
  XO2D_REAL_SETTINGS(XO_SET_NUMBER)
  XO2D_TEXT_SETTINGS(XO_SET_TEXT)
#undef XO_SET_NUMBER
#undef XO_SET_TEXT
}

char *read_content_line(std::FILE *stream, char *buffer, int size, int *position) {
  int first = 0;
  char *line = next_content_line(stream, buffer, size, &first);
  if (line && position) *position = first;
  return line;
}

char *read_env_line(std::FILE *stream, char *line, int line_size, int *key_position, int *value_position) {
  int first = 0;
  if (!next_content_line(stream, line, line_size, &first)) return nullptr;
  split_key(line, first, key_position, value_position);
  return line;
}

void read_env_word(std::FILE *stream, char *line, int line_size, char *word, int word_capacity, int *position) {
  if (!line || !word || word_capacity < 1 || line_size < 2 || !position) return;
  int i = *position + 1;
  if (i < 0 || i >= line_size) i = line_size - 1;
  // The scan never leaves the line's buffer, terminated or not.
  while (i < line_size - 1 && blank(line[i])) ++i;
  if (i >= line_size - 1 || line[i] == '\0') {
    int first = 0;
    if (!next_content_line(stream, line, line_size, &first)) {
      std::snprintf(word, static_cast<std::size_t>(word_capacity), "%s", "<EOF>");
      return;
    }
    i = first;
  }
  int n = 0, j = i;
  while (j < line_size - 1 && line[j] && !blank(line[j]) && line[j] != ';') {
    if (n < word_capacity - 1) word[n++] = line[j];
    ++j;
  }
  word[n] = '\0';
  *position = j > i ? j - 1 : i;
}

void read_xosenv(xow *w, std::FILE *stream) {
  parse(w, stream,
        {"read_xosenv", kXosKeys, std::size(kXosKeys), reinterpret_cast<unsigned char *>(&w->xos), &w->xos.verb,
         true});
  if (w->xos.verb >= 30) xo_send(w, "\n");
}

void read_env(xow *w, std::FILE *stream) {
  parse(w, stream,
        {"read_env", kXo2dKeys, std::size(kXo2dKeys), reinterpret_cast<unsigned char *>(&w->xo2d), &w->xo2d.verb,
         false});
  if (w->xo2d.element[0] == 'q') w->xo2d.rigid = 0;
  if (w->xo2d.verb >= 30) xo_send(w, "\n");
}

void read_xosenv_file(xow *w) {
  w->xo2d.verb = w->xos.verb;
  const int verb = w->xo2d.verb;
  if (std::FILE *f = open_settings(w, "ondrel.env", verb)) {
    read_xosenv(w, f);
    std::fclose(f);
  }
  if (verb >= 70) print_xosenv(w);
  init_xo2d_settings(w);
  copy_xos_settings_to_xo2d(w);
}

void read_xo2d_env_file(xow *w) {
  if (std::FILE *f = open_settings(w, "xo2d.env", w->xo2d.verb)) {
    read_env(w, f);
    std::fclose(f);
  }
  if (w->xo2d.verb >= 70) print_xo2d_env(w);
}

void copy_xos_settings_to_xo2d(xow *w) {
  const xos_settings &s = w->xos;
  xo2d_settings &d = w->xo2d;
  d.coiter = s.coiter;
  d.communication = s.communication;
  d.edgelengthmax = s.edgelengthmax;
  d.edgelengthmin = s.edgelengthmin;
  d.edgesizemax = s.edgesizemax;
  d.frontal = s.frontal;
  d.gradation = s.gradation;
  d.LSS = s.LSS;
  d.optim = s.optim;
  d.rigid = s.rigid;
  d.verb = s.verb;
  set_text(d.element, s.element);
  set_text(d.prefix, s.prefix);
  d.memory = d.maxc = d.maxs = s.memory;
  d.metric_interpol = s.hinterpol_flag;
}

void print_xosenv(xow *w) {
  const xos_settings &s = w->xos;
  xo_send(w, "\nONDREL: environment variables\n");
  xo_send(w, "\n# int\n");
#define XO_PRINT_INT(field, d) xo_send(w, "%-18s %d\n", #field, s.field);
  XOS_INTEGER_SETTINGS(XO_PRINT_INT)
  xo_send(w, "\n# double\n");
  // The seven Z_ keys are set in 17 columns, the others in 15.
#define XO_PRINT_REAL(field, d) xo_send(w, #field[0] == 'Z' ? "%-16s %g\n" : "%-14s %g\n", #field, s.field);
  XOS_REAL_SETTINGS(XO_PRINT_REAL)
  xo_send(w, "\n# char\n");
#define XO_PRINT_TEXT(field, cap, d) xo_send(w, "%-14s %s\n", #field, s.field);
  XOS_TEXT_SETTINGS(XO_PRINT_TEXT)
  xo_send(w, "\n");
#undef XO_PRINT_INT
#undef XO_PRINT_REAL
#undef XO_PRINT_TEXT
}

void print_xo2d_env(xow *w) {
  const xo2d_settings &s = w->xo2d;
  xo_send(w, "\nXO2D: environment variables\n");
  xo_send(w, "\n-- int\n");
#define XO_PRINT_INT(field, d) xo_send(w, "%-15s %d\n", #field, s.field);
  XO2D_INTEGER_SETTINGS_HEAD(XO_PRINT_INT)
  xo_send(w, "%-15s %d %d %d\n", "periodic", s.periodic[0], s.periodic[1], s.periodic[2]);
  XO2D_INTEGER_SETTINGS_TAIL(XO_PRINT_INT)
  xo_send(w, "\n-- double\n");
#define XO_PRINT_REAL(field, d) xo_send(w, "%-15s %g\n", #field, s.field);
  XO2D_REAL_SETTINGS(XO_PRINT_REAL)
  xo_send(w, "\n-- char\n");
#define XO_PRINT_TEXT(field, cap, d) xo_send(w, "%-15s %s\n", #field, s.field);
  XO2D_TEXT_SETTINGS(XO_PRINT_TEXT)
  xo_send(w, "\n");
#undef XO_PRINT_INT
#undef XO_PRINT_REAL
#undef XO_PRINT_TEXT
}
