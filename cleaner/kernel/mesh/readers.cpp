// File readers into a cleaner mesh: binary and ASCII STL, and decks of
// fixed-width node and shell cards. Files are untrusted: no count read from
// a file sizes an allocation, lines of any length are read whole, and a
// facet or shell that cannot be made sound is dropped.

#include <cmath>
#include <utility>
#include <cstdio>
#include <cstring>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/number_io.h"
#include "common/support/output_path.h"
#include "quorvane/alloc.h"

namespace {

constexpr double kCoordLimit = 1e12;

// Closes a file on every way out, exceptions included.
struct file_handle {
  std::FILE *f = nullptr;
  explicit file_handle(const char *path) : f(path ? std::fopen(path, "rb") : nullptr) {
    if (f) qv::note_run_input(fileno(f), path);
  }
  ~file_handle() {
    if (f) std::fclose(f);
  }
  int close() {
    const int r = f ? std::fclose(f) : 0;
    f = nullptr;
    return r;
  }
  file_handle(const file_handle &) = delete;
  file_handle &operator=(const file_handle &) = delete;
};

// A growable array of plain values, raising on exhausted memory.
template <class T>
struct grow_array {
  T *data = nullptr;
  long size = 0, capacity = 0;
  grow_array() = default;
  grow_array(const grow_array &) = delete;
  grow_array &operator=(const grow_array &) = delete;
  ~grow_array() { quorvane_free(data); }
  void push(T v) {
    if (size == capacity) {
      // Grows 256, 512, 1024 and so on. data is replaced after the check, so on failure the old
      // block still belongs to the array and its destructor.
      const long wanted = capacity ? 2 * capacity : 256;
      auto *bigger = static_cast<T *>(quorvane_realloc(data, sizeof(T) * static_cast<std::size_t>(wanted)));
      if (!bigger) cln_raise(kClnNoMemory);
      data = bigger, capacity = wanted;
    }
    data[size++] = v;
  }
};

// Written as a negated range so that a NaN, which fails both comparisons, is refused too.
bool in_range(const float *v) {
  for (int k = 0; k < 3; ++k)
    if (!(v[k] >= -kCoordLimit && v[k] <= kCoordLimit)) return false;
  return true;
}

void extend(cln_box_count &box, const float *v) {
  box.xmin = std::fmin(box.xmin, v[0]), box.xmax = std::fmax(box.xmax, v[0]);
  box.ymin = std::fmin(box.ymin, v[1]), box.ymax = std::fmax(box.ymax, v[1]);
  box.zmin = std::fmin(box.zmin, v[2]), box.zmax = std::fmax(box.zmax, v[2]);
  ++box.count;
}

// Inside out and beyond kCoordLimit, so the first accepted point sets both ends of each axis; a
// count of 0 marks a box without points.
cln_box_count empty_box() { return {1e30, -1e30, 1e30, -1e30, 1e30, -1e30, 0}; }

// Built byte by byte, so the result does not depend on the machine's own order: 12 0 0 0 is 12
// here and 201326592 in be32.
std::uint32_t le32(const unsigned char *b) {
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}
std::uint32_t be32(const unsigned char *b) {
  return std::uint32_t(b[3]) | std::uint32_t(b[2]) << 8 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[0]) << 24;
}

float float_at(const unsigned char *b, bool swapped) {
  const std::uint32_t bits = swapped ? be32(b) : le32(b);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The token after `key` in the header (blanks skipped), as [first, last).
bool token_after(const char *header, const char *key, const char *&first, const char *&last) {
  const char *at = std::strstr(header, key);
  if (!at) return false;
  first = at + std::strlen(key);
  while (*first == ' ' || *first == '\t') ++first;
  last = first;
  while (*last && *last != ' ' && *last != '\t' && *last != '\n' && *last != '\r') ++last;
  return true;
}

long file_size(std::FILE *f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  return std::fseek(f, 0, SEEK_SET) == 0 ? size : -1;
}

// Reads one whitespace-separated token of at most `cap` - 1 characters
// (longer ones are read whole and come back truncated and flagged); false at
// the end of the file. `newline` tells whether a line end was crossed first.
bool next_token(std::FILE *f, char *out, int cap, bool &tooLong, bool *newline = nullptr) {
  int c = std::fgetc(f);
  if (newline) *newline = false;
  while (c != EOF && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) {
    if (c == '\n' && newline) *newline = true;
    c = std::fgetc(f);
  }
  if (c == EOF) return false;
  int n = 0;
  tooLong = false;
  while (c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) {
    if (n < cap - 1) out[n++] = static_cast<char>(c);
    else tooLong = true;
    c = std::fgetc(f);
  }
  // The delimiter goes back so that a line end right after this token is seen by the next call and
  // reported through newline.
  if (c != EOF) std::ungetc(c, f);
  out[n] = 0;
  return true;
}

// Setting bit 0x20 folds the case of letters, so VERTEX matches vertex; both words must also end
// together, so vert does not.
bool same_word(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if ((*a | 0x20) != (*b | 0x20)) return false;
  return *a == *b;
}

// The next "vertex" keyword and its three coordinates; `valid` is false when
// a coordinate is not a number or lies outside the accepted range.
bool next_vertex(std::FILE *f, float *v, bool &valid) {
  char word[64];
  bool tooLong = false;
  for (;;) {
    if (!next_token(f, word, sizeof word, tooLong)) return false;
    if (!tooLong && same_word(word, "vertex")) break;
  }
  valid = true;
  for (int k = 0; k < 3; ++k) {
    double x = 0;
    if (!next_token(f, word, sizeof word, tooLong)) return false;
    // A bad coordinate still uses up its token, so the caller can skip the facet and stay in step
    // with the file.
    if (tooLong || !qv::parse_real(word, word + std::strlen(word), x, nullptr, false)) valid = false;
    v[k] = static_cast<float>(x);
  }
  valid = valid && in_range(v);
  return true;
}

}  // namespace

void Stl_Maillage::setSwapBytes(int flag) { swapBytes = flag; }

void Stl_Maillage::swap4(unsigned char *b) const {
  if (!swapBytes) return;
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
}

void Stl_Maillage::swap8(unsigned char *b) const {
  if (!swapBytes) return;
  for (int i = 0; i < 4; ++i) std::swap(b[i], b[7 - i]);
}

void Stl_Maillage::swapDoubles(double *values, int n) const {
  if (!swapBytes) return;
  for (int i = 0; i < 3 * n; ++i) swap8(reinterpret_cast<unsigned char *>(values + i));
}

// Returns the point the grid already has near v, leaving its numberWord and tag as they were, or
// makes a new one. The grid must have been built, and the new point goes into it so that later
// corners at this place share it.
Stl_Point *Stl_Maillage::readerPoint(const float *v, std::uint32_t numberWord, std::int32_t tag) {
  cln_point_copy query;
  cln_point_copy_empty(&query);
  query.x = v[0], query.y = v[1], query.z = v[2];
  query.point.x = v[0], query.point.y = v[1], query.point.z = v[2];
  if (Stl_Point *p = grid.findNearest(query, 3)) return p;
  auto *p = cln_pool_new<Stl_Point>(&points);
  std::memset(p, 0, sizeof *p);
  p->x = v[0], p->y = v[1], p->z = v[2];
  p->numberWord = numberWord;
  p->tag = tag;
  const double at[3] = {v[0], v[1], v[2]};
  grid.insertPoint(p, at);
  ++pointCount;
  return p;
}

// Corners merged into one point leave no area, so nothing is made and false comes back; counting
// is left to the caller. The normal is worked out from the corners, as the STL readers do not use
// the one in the file.
bool Stl_Maillage::readerTriangle(Stl_Point *a, Stl_Point *b, Stl_Point *c, std::int32_t flags) {
  if (a == b || b == c || a == c) return false;
  auto *t = cln_pool_new<Stl_Triangle>(&triangles);
  std::memset(t, 0, sizeof *t);
  cln_note_topology_edit();
  t->vertex[0] = a, t->vertex[1] = b, t->vertex[2] = c;
  t->flags = flags;
  linkTriangleVertices(t);
  cln_tri_update_normal(Stl_Triedge(t, 0));
  return true;
}

void Stl_Maillage::readerProgress(long index, long total, long every) {
  // Reports each multiple of every and the last four: with 1203 triangles and every 500 that is 0,
  // 500, 1000 and 1199 to 1202.
  if (index % every != 0 && index < total - 4) return;
  char text[64];
  std::snprintf(text, sizeof text, "Reading triangles  %ld/%ld", index, total);
  tick();
  sendStatus(text);
}

// Reads a binary file, but first hands one without the STL_FILE key whose header mentions solid to
// readStlAscii, coming back to binary when that makes no triangle. Returns the number of triangles
// made, 0 when the file cannot be read.
int Stl_Maillage::readStl(const char *path, double tol) {
  clear();
  swapBytes = 0;
  stlParamsFlag = 0;
  file_handle file(path);
  if (!file.f) return 0;
  char header[81] = {};
  const std::size_t got = std::fread(header, 1, 80, file.f);
  // Texts stop at the first zero byte, as the header is read as text.
  header[got] = 0;
  const char *first = nullptr, *last = nullptr;
  if (token_after(header, "STL_FILE erCorde ", first, last)) {
    double chord = 0;
    if (qv::parse_real(first, last, chord, nullptr, false)) tolerance = chord;
    stlParamsFlag = 1;
    int algo = 0;
    if (token_after(header, "k_algo", first, last) && qv::parse_int(first, last, algo))
      inputFlag = algo == 8 || algo == 9 || (algo >= 11 && algo <= 16) || algo == 20;
  } else {
    inputFlag = 1;
    tolerance = 0.5;
    char lower[81];
    for (int i = 0; i <= 80; ++i) lower[i] = static_cast<char>(header[i] >= 'A' && header[i] <= 'Z' ? header[i] | 0x20 : header[i]);
    // The word alone proves nothing, as a binary header may hold it too, hence the second try
    // below.
    if (std::strstr(lower, "solid")) {
      file.close();
      const int ascii = readStlAscii(path, tol);
      if (ascii != 0) return ascii;
      // The text attempt may have left points behind, so the mesh is emptied before the binary
      // passes.
      clear();
      inputFlag = 1;
      tolerance = 0.5;
      file.f = std::fopen(path, "rb");
      if (!file.f) return 0;
    }
  }
  const long size = file_size(file.f);
  if (size < 84) return 0;
  unsigned char word[4];
  if (std::fseek(file.f, 80, SEEK_SET) != 0 || std::fread(word, 1, 4, file.f) != 4) return 0;
  // The four count bytes disappear in the division: 12 triangles make 684 bytes, and 604 / 50 is
  // 12.
  const long estimate = (size - 80) / 50;
  const long native = static_cast<long>(le32(word)), reversed = static_cast<long>(be32(word));
  const auto gap = [estimate](long n) { return n > estimate ? n - estimate : estimate - n; };
  // The stored count serves to tell the byte order. With an estimate of 12, bytes 0 0 0 12 read
  // 201326592 one way and 12 the other, so the file is swapped. The loops go by the estimate,
  // whatever the count says.
  if (gap(native) > 1 && gap(reversed) < gap(native)) swapBytes = 1;
  const bool swapped = swapBytes != 0;
  // Bounding pass; a short file ends at its last complete triangle.
  cln_box_count box = empty_box();
  unsigned char record[50];
  long count = 0;
  for (; count < estimate; ++count) {
    if (std::fread(record, 1, 50, file.f) != 50) break;
    for (int k = 0; k < 3; ++k) {
      const float v[3] = {float_at(record + 12 + 12 * k, swapped), float_at(record + 16 + 12 * k, swapped),
                          float_at(record + 20 + 12 * k, swapped)};
      if (in_range(v)) extend(box, v);
    }
  }
  if (tolerance >= 1000) {
    const double extent = std::fmax(box.xmax - box.xmin, std::fmax(box.ymax - box.ymin, box.zmax - box.zmin));
    tolerance = box.count > 0 ? extent / 100 : 0.5;
  }
  grid.build(box, tol);
  int made = 0;
  // The first pass makes the points and the second the triangles, so a triangle's corners are
  // looked up among all points of the file and not just those before it.
  for (int pass = 0; pass < 2; ++pass) {
    if (std::fseek(file.f, 84, SEEK_SET) != 0) break;
    for (long i = 0; i < count; ++i) {
      readerProgress(i, count, 500);
      if (std::fread(record, 1, 50, file.f) != 50) break;
      float v[3][3];
      bool sound = true;
      for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) v[k][j] = float_at(record + 12 + 12 * k + 4 * j, swapped);
        sound = sound && in_range(v[k]);
      }
      // A facet with a coordinate out of range or not a number makes nothing.
      if (!sound) continue;
      Stl_Point *p[3];
      for (int k = 0; k < 3; ++k) p[k] = readerPoint(v[k], ~std::uint32_t(0), 0);
      if (pass == 0) continue;
      const auto attribute = static_cast<std::int16_t>(swapped ? (record[48] << 8 | record[49]) : (record[48] | record[49] << 8));
      const int domain = stlParamsFlag == 0 ? 1 : attribute;
      // The domain sits above the low seven bits of flags, which leaves those for marks: domain 3
      // gives 384.
      if (readerTriangle(p[0], p[1], p[2], domain * 128 + (inputFlag ? kTriInput : 0))) ++made;
    }
  }
  swapBytes = 0;
  triangleCount = made;
  return made;
}

// Goes through the file four times: for the domains, a check for facet, the bounding box and the
// build. Returns 0 when the file does not open or fails the check, else the number of triangles
// made.
int Stl_Maillage::readStlAscii(const char *path, double tol) {
  for (cln_pool *p : {&points, &triangles, &ballNodes, &oldDefects})
    if (p->initialised()) cln_pool_reset(p);
  pointCount = 0;
  file_handle file(path);
  if (!file.f) return 0;
  // Pre-scan: the solid number of every facet, counted at its "endfacet".
  grow_array<std::int32_t> facetDomain;
  {
    char word[64];
    bool tooLong = false;
    // Domains count from 1 and go up at each endsolid, so facets of the second solid get 2.
    int solid = 1;
    while (next_token(file.f, word, sizeof word, tooLong)) {
      if (tooLong) continue;
      if (same_word(word, "endsolid")) ++solid;
      else if (same_word(word, "endfacet")) facetDomain.push(solid);
    }
  }
  // One of the first ten lines must hold "facet".
  std::rewind(file.f);
  {
    static const char key[] = "facet";
    int lines = 0, matched = 0;
    bool found = false;
    for (int c = std::fgetc(file.f); c != EOF && lines < 10 && !found; c = std::fgetc(file.f)) {
      if (c == '\n') {
        ++lines, matched = 0;
        continue;
      }
      const char lc = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
      // After a mismatch the match restarts at 1 if this character is an f, so ffacet is still
      // found. That is enough because f occurs once in the key.
      matched = lc == key[matched] ? matched + 1 : (lc == key[0] ? 1 : 0);
      if (matched == 5) found = true;
    }
    if (!found) return 0;
  }
  // Bounding pass.
  std::rewind(file.f);
  cln_box_count box = empty_box();
  long vertices = 0;
  float v[3];
  bool valid = false;
  while (next_vertex(file.f, v, valid)) {
    ++vertices;
    if (valid) extend(box, v);
  }
  // Invalid vertices are counted too, so three per facet still holds; a leftover one or two at the
  // end are dropped.
  const long facets = vertices / 3;
  grid.build(box, tol);
  std::rewind(file.f);
  int made = 0;
  for (long k = 0; k < facets; ++k) {
    readerProgress(k, facets, 50);
    float f[3][3];
    bool sound = true;
    for (int i = 0; i < 3; ++i) {
      if (!next_vertex(file.f, f[i], valid)) return triangleCount = made;
      // All three vertices are read even after a bad one, and k moves on for a dropped facet, so
      // both the file position and the domain list stay aligned.
      sound = sound && valid;
    }
    if (!sound) continue;
    Stl_Point *p[3];
    for (int i = 0; i < 3; ++i) p[i] = readerPoint(f[i], ~std::uint32_t(0), -1);
    // A facet beyond the pre-scanned list (no "endfacet" of its own) takes domain 1.
    int domain = k < facetDomain.size ? facetDomain.data[k] : 1;
    if (domain == 0) domain = 1;
    if (readerTriangle(p[0], p[1], p[2], domain * 128 + kTriInput)) ++made;
  }
  triangleCount = made;
  return made;
}

namespace {

// One fixed-width field of a card: blanks skipped, then at most `width`
// characters up to the next blank.
bool card_field(const char *&at, const char *end, int width, const char *&first, const char *&last) {
  while (at < end && (*at == ' ' || *at == '\t')) ++at;
  // Blanks before the field do not count towards width, and a full field needs none after it:
  // 1234567812345678 at width 8 gives 12345678 twice.
  first = at;
  while (at < end && at - first < width && *at != ' ' && *at != '\t') ++at;
  last = at;
  return last > first;
}

bool card_int(const char *&at, const char *end, int width, int &out) {
  const char *first, *last;
  return card_field(at, end, width, first, last) && qv::parse_int(first, last, out);
}

bool card_real(const char *&at, const char *end, int width, double &out) {
  const char *first, *last;
  return card_field(at, end, width, first, last) && qv::parse_real(first, last, out, nullptr, false);
}

// Reads a whole line of any length into `line` (without its line end); false at the end of the file.
bool read_line(std::FILE *f, grow_array<char> &line) {
  line.size = 0;
  int c = std::fgetc(f);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::fgetc(f))
    if (c != '\r') line.push(static_cast<char>(c));
  // The zero ends the text for strncmp and then drops out of size, so an empty line still has data
  // to point at.
  line.push(0);
  --line.size;
  return true;
}

}  // namespace

// Reads cards until a line is short, of another kind or has a field that does not parse; what was
// read before stays. Returns -1 when the file does not open, else the result of closing it, 0 on
// success. Nodes at the same place are not merged.
int Stl_Maillage::readNodeShellDeck(const char *path) {
  clear();
  file_handle file(path);
  if (!file.f) return -1;
  grow_array<char> line;
  grow_array<Stl_Point *> nodes;
  cln_box_count box = empty_box();
  while (read_line(file.f, line)) {
    if (line.size < 8) break;
    const char *at = line.data + 8, *end = line.data + line.size;
    if (std::strncmp(line.data, "NODE  /", 7) == 0) {
      int number = 0;
      double x[3];
      if (!card_int(at, end, 8, number) || !card_real(at, end, 16, x[0]) || !card_real(at, end, 16, x[1]) ||
          !card_real(at, end, 16, x[2]))
        break;
      const float v[3] = {static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2])};
      // A node out of range is no point: the shells naming it are dropped.
      if (!in_range(v)) {
        // The empty entry holds the node's place: shells name nodes by their order in the deck, so
        // without it later ones would shift by one.
        nodes.push(nullptr);
        continue;
      }
      auto *p = cln_pool_new<Stl_Point>(&points);
      std::memset(p, 0, sizeof *p);
      p->x = v[0], p->y = v[1], p->z = v[2];
      p->numberWord = 7;
      ++pointCount;
      nodes.push(p);
      extend(box, v);
    } else if (std::strncmp(line.data, "SHELL /", 7) == 0) {
      int element = 0, part = 0, n[3] = {};
      if (!card_int(at, end, 8, element) || !card_int(at, end, 8, part) || !card_int(at, end, 8, n[0]) ||
          !card_int(at, end, 8, n[1]) || !card_int(at, end, 8, n[2]))
        break;
      // A shell naming a node not read (yet), or a part the flag word cannot hold, is dropped.
      bool known = part >= 0 && part < (1 << 24);
      // Node references count from 1, so 0 is refused and the last node read is nodes.size.
      for (int k : n) known = known && k > 0 && k <= nodes.size;
      if (!known) continue;
      Stl_Point *p[3] = {nodes.data[n[0] - 1], nodes.data[n[1] - 1], nodes.data[n[2] - 1]};
      if (!p[0] || !p[1] || !p[2] || p[0] == p[1] || p[1] == p[2] || p[0] == p[2]) continue;
      auto *t = cln_pool_new<Stl_Triangle>(&triangles);
      std::memset(t, 0, sizeof *t);
      cln_note_topology_edit();
      t->vertex[0] = p[0], t->vertex[1] = p[1], t->vertex[2] = p[2];
      // The limit on part keeps this within 31 bits: 16777215 * 128 is 2147483520.
      t->flags = part * 128;
      linkTriangleVertices(t);
      ++triangleCount;
    } else {
      break;
    }
  }
  // The grid is built from the full box, known after the last node, so the points go in
  // afterwards.
  grid.build(box, 0.001);
  cln_pool_iter it;
  cln_pool_iter_init(&it, &points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    const double position[3] = {p->x, p->y, p->z};
    grid.insertPoint(p, position);
  }
  return file.close();
}
