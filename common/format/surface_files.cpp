/*
 * Reads triangle surfaces from STL, OFF and OBJ bytes, merges coincident vertices and measures how
 * well the triangles join up. A file name's extension picks the parser; the text parsers draw
 * words from one shared tokenizer, cut polygons into triangle fans and report the first problem
 * through an error string. Parsing leaves repeated vertices as the file gives them, and in STL
 * each facet has its own. Welding therefore has to come before the topology check, which compares
 * vertices by index and would otherwise see neighbouring STL facets as unconnected.
 */
#include "common/format/surface_files.h"

#include "common/containers/radix_sort.h"
#include "common/support/output_path.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace qv_surfaces {
namespace {

// Whitespace-separated tokens; `lines` makes '\n' a token of its own.
// Only blanks separate tokens: a NUL or another control byte stays in its
// token, which then reads as no number.
struct Tokens {
  // The range is borrowed: the tokens handed out are views into it, so the bytes must outlive
  // them.
  const char *p, *end;
  bool lines = false;
  // Zero means the format has no comments. The character counts only where a token would start;
  // inside a word it is an ordinary byte.
  char comment = 0;
  long long line = 1;       // of the last token given
  long long next_line = 1;  // of the next byte

  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

  bool next(std::string_view &token) {
    // Goes round again after a comment, since more blanks, line ends or comments may follow it
    // before the next token.
    for (;;) {
      while (p < end && blank(*p) && (*p != '\n' || !lines)) next_line += *p++ == '\n';
      if (p < end && comment && *p == comment) {
        while (p < end && *p != '\n') ++p;
        // The newline is left in place, so it is still counted and, with lines set, still given as
        // a token.
        continue;
      }
      break;
    }
    if (p >= end) return false;
    const char *start = p;
    // Set before a newline token advances next_line, so a message about a line that ends too soon
    // names that line and not the following one.
    line = next_line;
    if (*p == '\n') {
      ++p;
      ++next_line;
      token = std::string_view(start, 1);
      return true;
    }
    while (p < end && !blank(*p)) ++p;
    token = std::string_view(start, static_cast<std::size_t>(p - start));
    return true;
  }
  // Stops at the newline without taking it: next() must still count it, and a line-based parser
  // still has to see it.
  void skip_line() {
    while (p < end && *p != '\n') ++p;
  }
};

// A word as a message quotes it: cut at 40 bytes, a control byte written
// as \xNN.
std::string quoted(std::string_view word) {
  std::string text;
  for (char c : word.substr(0, 40)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

// What a refused number adds when a control byte is inside it.
std::string control_note(std::string_view word) {
  for (char c : word) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      char note[48];
      std::snprintf(note, sizeof note, " (a control byte, 0x%02x, inside the word)", u);
      return note;
    }
  }
  return "";
}

// The refusal of a word where a number belongs, naming the line, the
// keyword the number follows and the word.
std::string not_a_number(const char *format, const Tokens &in, const char *keyword, std::string_view word,
                         const char *what) {
  // The line is that of the last token given, so this must be called before another token is read.
  return std::string(format) + " line " + std::to_string(in.line) + ": \"" + keyword + "\": found \"" + quoted(word) +
         "\" where " + what + " belongs" + control_note(word);
}

// Takes the whole token or refuses it: "1.5x" fails because strtod stops early, and 1e999 fails
// because it overflows to infinity. The value may be written even when the result is false, which
// the STL normal check relies on.
bool to_real(std::string_view token, double &value) {
  char buffer[64];
  if (token.empty() || token.size() >= sizeof buffer) return false;
  // A token is a view with no terminator, and strtod needs one, hence the copy. Words of 64 bytes
  // or more are refused, not cut.
  std::memcpy(buffer, token.data(), token.size());
  buffer[token.size()] = '\0';
  char *stop = nullptr;
  errno = 0;
  value = std::strtod(buffer, &stop);
  return stop == buffer + token.size() && std::isfinite(value);
}

bool to_integer(std::string_view token, long long &value) {
  char buffer[32];
  if (token.empty() || token.size() >= sizeof buffer) return false;
  std::memcpy(buffer, token.data(), token.size());
  buffer[token.size()] = '\0';
  char *stop = nullptr;
  errno = 0;
  value = std::strtoll(buffer, &stop, 10);
  // strtoll clamps a number out of range and still consumes all of it; only errno shows the
  // overflow.
  return stop == buffer + token.size() && errno == 0;
}

// Compares without regard to case, over the full length, so "solids" does not match "solid".
bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Always returns false, so a parser can set its message and give up in one return statement. The
// text arrives by value, so it may be built from the old error.
bool fail(std::string &error, std::string text) {
  error = std::move(text);
  return false;
}

// Polygon v[0..n) as a fan of triangles.
void add_fan(Surface &out, const std::vector<int> &v) {
  // The quad 0 1 2 3 gives 0 1 2 and 0 2 3. Each triangle keeps the polygon's direction, which the
  // orientation count and the signed volume depend on.
  for (std::size_t i = 2; i < v.size(); ++i) out.triangles.push_back({v[0], v[i - 1], v[i]});
}

// Has no length checks of its own: the caller must have matched the byte count to the facet count
// first.
bool parse_binary_stl(std::string_view bytes, Surface &out, std::string &error) {
  std::uint32_t n = 0;
  std::memcpy(&n, bytes.data() + 80, 4);
  out.xyz.reserve(3 * static_cast<std::size_t>(n));
  out.triangles.reserve(n);
  for (std::uint32_t f = 0; f < n; ++f) {
    // A record is 50 bytes: a normal of 12, three vertices of 12 each and 2 trailing bytes. Facet
    // 1 starts at byte 134.
    const char *record = bytes.data() + 84 + 50 * static_cast<std::size_t>(f);
    std::array<int, 3> t{};
    for (int c = 0; c < 3; ++c) {
      float v[3];
      // memcpy is used because records of 50 bytes leave the floats unaligned. The first 12 bytes,
      // the normal, are passed over.
      std::memcpy(v, record + 12 + 12 * c, 12);
      for (float x : v)
        if (!std::isfinite(x)) return fail(error, "binary STL: facet " + std::to_string(f + 1) + " has a non-finite coordinate");
      // Every corner becomes a new vertex, so n facets give 3n vertices until they are welded.
      t[c] = static_cast<int>(out.xyz.size());
      out.xyz.push_back({v[0], v[1], v[2]});
    }
    out.triangles.push_back(t);
  }
  return true;
}

// Walks the nested keywords by hand and gathers the facets of all solids in the file into one
// surface.
bool parse_text_stl(std::string_view bytes, Surface &out, std::string &error) {
  Tokens in{bytes.data(), bytes.data() + bytes.size()};
  std::string_view w;
  std::vector<int> loop;
  bool any_solid = false;
  while (in.next(w)) {
    if (!same_word(w, "solid")) return fail(error, "text STL: expected 'solid', found '" + quoted(w) + "'");
    any_solid = true;
    // A name may hold any words, even "facet", so it must not reach the keyword tests.
    in.skip_line();  // the solid's name
    for (;;) {
      if (!in.next(w)) return fail(error, "text STL: the file ends inside a solid");
      if (same_word(w, "endsolid")) {
        in.skip_line();
        break;
      }
      if (!same_word(w, "facet")) return fail(error, "text STL: expected 'facet', found '" + quoted(w) + "'");
      double normal[3] = {0, 0, 0};
      if (!in.next(w) || !same_word(w, "normal")) return fail(error, "text STL: 'facet' without 'normal'");
      // The normal is not used: writers that print nan for a flat facet
      // still give a readable file.
      for (double &x : normal)
        if (!in.next(w) || (!to_real(w, x) && !std::isnan(x) && !std::isinf(x)))
          return fail(error, "text STL: a facet normal does not parse");
      std::string_view a, b;
      if (!in.next(a) || !in.next(b) || !same_word(a, "outer") || !same_word(b, "loop"))
        return fail(error, "text STL: a facet without 'outer loop'");
      loop.clear();
      for (;;) {
        if (!in.next(w)) return fail(error, "text STL: the file ends inside a loop");
        if (same_word(w, "endloop")) break;
        if (!same_word(w, "vertex")) return fail(error, "text STL: expected 'vertex', found '" + quoted(w) + "'");
        std::array<double, 3> p{};
        for (double &x : p) {
          if (!in.next(w)) return fail(error, "text STL: the file ends inside a vertex");
          if (!to_real(w, x)) return fail(error, not_a_number("text STL", in, "vertex", w, "a coordinate"));
        }
        loop.push_back(static_cast<int>(out.xyz.size()));
        out.xyz.push_back(p);
      }
      // Loops of more than three vertices are accepted and split into a fan.
      if (loop.size() < 3) return fail(error, "text STL: a facet of fewer than three vertices");
      add_fan(out, loop);
      if (!in.next(w) || !same_word(w, "endfacet")) return fail(error, "text STL: a facet without 'endfacet'");
    }
  }
  if (!any_solid) return fail(error, "text STL: no solid");
  return true;
}

// Tells the binary form from the text form by size first, then by the leading word.
bool parse_stl(std::string_view bytes, Surface &out, std::string &error) {
  if (bytes.size() >= 84) {
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data() + 80, 4);
    // The exact size is tested before the word because a binary header may itself begin with
    // "solid". Two facets need 184 bytes. The 64-bit product keeps a huge count from wrapping
    // round to a matching size.
    if (84 + 50 * static_cast<std::uint64_t>(n) == bytes.size()) return parse_binary_stl(bytes, out, error);
  }
  std::size_t i = 0;
  while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
  if (bytes.size() - i >= 5 && same_word(bytes.substr(i, 5), "solid")) return parse_text_stl(bytes, out, error);
  // From here on the file is neither form; the remaining code only chooses the message.
  if (bytes.size() < 84) return fail(error, "STL: too short for a binary file and not a text one");
  std::uint32_t n = 0;
  std::memcpy(&n, bytes.data() + 80, 4);
  return fail(error, "binary STL: " + std::to_string(n) + " facets need " + std::to_string(84 + 50 * std::uint64_t{n}) +
                         " bytes, the file has " + std::to_string(bytes.size()));
}

bool parse_off(std::string_view bytes, Surface &out, std::string &error) {
  Tokens in{bytes.data(), bytes.data() + bytes.size()};
  in.comment = '#';
  std::string_view w;
  if (!in.next(w) || w != "OFF") return fail(error, "OFF: the file does not start with 'OFF'");
  long long counts[3];
  for (long long &c : counts)
    if (!in.next(w) || !to_integer(w, c) || c < 0) return fail(error, "OFF: bad vertex, face or edge count");
  // Each vertex needs three numbers, each face four: a count the file
  // cannot hold is refused before any allocation.
  const long long room = static_cast<long long>(bytes.size());
  // The shortest vertex line, "0 0 0" with its newline, takes 6 bytes and the shortest face line,
  // "3 0 1 2", takes 8, which gives the two divisors.
  if (counts[0] > room / 6 || counts[1] > room / 8) return fail(error, "OFF: counts larger than the file can hold");
  out.xyz.resize(static_cast<std::size_t>(counts[0]));
  for (auto &p : out.xyz)
    for (double &x : p) {
      if (!in.next(w)) return fail(error, "OFF: the file ends inside the vertices");
      if (!to_real(w, x)) return fail(error, not_a_number("OFF", in, "OFF", w, "a vertex coordinate"));
    }
  // Drops what follows the last coordinate on its line, so the first face has to begin on a new
  // line.
  in.skip_line();
  std::vector<int> polygon;
  for (long long f = 0; f < counts[1]; ++f) {
    long long k = 0;
    if (!in.next(w) || !to_integer(w, k)) return fail(error, "OFF: face " + std::to_string(f + 1) + " has no vertex count");
    // No face can list more vertices than the file has bytes, so a larger count is refused before
    // the loop starts.
    if (k < 3 || k > room) return fail(error, "OFF: face " + std::to_string(f + 1) + " has " + std::to_string(k) + " vertices");
    polygon.clear();
    for (long long i = 0; i < k; ++i) {
      long long v = 0;
      if (!in.next(w)) return fail(error, "OFF: face " + std::to_string(f + 1) + " is truncated");
      if (!to_integer(w, v)) return fail(error, not_a_number("OFF", in, "OFF", w, "a vertex index"));
      // Indices start at 0 here, unlike OBJ, so the vertex count itself is already out of range.
      if (v < 0 || v >= counts[0]) return fail(error, "OFF: face " + std::to_string(f + 1) + " names vertex " + std::to_string(v) + " out of range");
      polygon.push_back(static_cast<int>(v));
    }
    in.skip_line();  // colours
    add_fan(out, polygon);
  }
  return true;
}

bool parse_obj(std::string_view bytes, Surface &out, std::string &error) {
  Tokens in{bytes.data(), bytes.data() + bytes.size()};
  // Faces have no vertex count in this format; only the end of the line closes them, so newlines
  // must arrive as tokens.
  in.lines = true;
  in.comment = '#';
  std::string_view w;
  // The face indices of the whole file in one flat list, counted from 0. They are held back until
  // every vertex has been read, because a face may name a vertex defined further down.
  std::vector<long long> raw;
  std::vector<std::pair<std::size_t, std::size_t>> faces;  // ranges of raw
  while (in.next(w)) {
    if (w == "\n") continue;
    if (w == "v") {
      std::array<double, 3> p{};
      for (double &x : p) {
        if (!in.next(w) || w == "\n") return fail(error, "OBJ line " + std::to_string(in.line) + ": \"v\": a coordinate is missing");
        if (!to_real(w, x)) return fail(error, not_a_number("OBJ", in, "v", w, "a coordinate"));
      }
      out.xyz.push_back(p);
      // Ignores extra values after the three coordinates.
      in.skip_line();
    } else if (w == "f") {
      const std::size_t first = raw.size();
      // The loop also ends at the end of the file, so a last line without a newline still makes a
      // face.
      while (in.next(w) && w != "\n") {
        long long v = 0;
        // Only the part before the first slash is the vertex: "3/1/2" gives 3. Zero is refused
        // because indices count from 1.
        if (!to_integer(w.substr(0, w.find('/')), v) || v == 0) return fail(error, not_a_number("OBJ", in, "f", w, "a vertex index"));
        // Negative indices count back from the latest vertex, so they must be resolved now, before
        // more vertices arrive. With four vertices read, -1 becomes 4 and is stored as 3.
        if (v < 0) v += static_cast<long long>(out.xyz.size()) + 1;
        if (v < 1) return fail(error, "OBJ: a relative face index before the first vertex");
        raw.push_back(v - 1);
      }
      if (raw.size() - first < 3) return fail(error, "OBJ: a face of fewer than three vertices");
      faces.emplace_back(first, raw.size());
    } else {
      // Other records are skipped. The whole word was compared, so "vn" and "vt" are not taken for
      // "v".
      in.skip_line();
    }
  }
  std::vector<int> polygon;
  for (const auto &[first, last] : faces) {
    polygon.clear();
    for (std::size_t i = first; i < last; ++i) {
      // Only the upper bound is left to test; the first pass already refused anything below the
      // first vertex.
      if (raw[i] >= static_cast<long long>(out.xyz.size())) return fail(error, "OBJ: a face names a vertex out of range");
      polygon.push_back(static_cast<int>(raw[i]));
    }
    add_fan(out, polygon);
  }
  return true;
}

}  // namespace

bool surface_format_of(std::string_view path, SurfaceFormat &format) {
  // Takes what follows the last dot, in either case. Without a match the result is false and
  // format is left as it was.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = path.substr(dot + 1);
  if (same_word(ext, "stl")) format = SurfaceFormat::stl;
  else if (same_word(ext, "off")) format = SurfaceFormat::off;
  else if (same_word(ext, "obj")) format = SurfaceFormat::obj;
  else return false;
  return true;
}

bool parse_surface(std::string_view bytes, SurfaceFormat format, Surface &out, std::string &error) {
  out = Surface{};
  bool ok = false;
  switch (format) {
    case SurfaceFormat::stl: ok = parse_stl(bytes, out, error); break;
    case SurfaceFormat::off: ok = parse_off(bytes, out, error); break;
    case SurfaceFormat::obj: ok = parse_obj(bytes, out, error); break;
  }
  // A file can parse and still hold nothing, such as an OFF with no faces; that counts as a
  // failure too.
  if (ok && out.triangles.empty()) ok = fail(error, "no triangle in the file");
  if (ok && out.xyz.size() > 0x7fffffffu) ok = fail(error, "too many vertices");
  // A parser may stop halfway with vertices already stored, so the result is emptied and callers
  // don't receive a partial surface.
  if (!ok) out = Surface{};
  return ok;
}

bool read_surface_file(const std::string &path, Surface &out, std::string &error) {
  SurfaceFormat format;
  if (!surface_format_of(path, format)) return fail(error, path + ": not a .stl, .off or .obj file");
  // Before the open: a pipe would hold it until a writer came.
  char refusal[qv::kOutputTextSize];
  if (!qv::input_accepted(path.c_str(), refusal, sizeof refusal)) return fail(error, refusal);
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(error, path + ": cannot be opened");
  // Reads the whole file into memory, since the parsers work on one contiguous range and the
  // binary test needs the total size.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!parse_surface(bytes, format, out, error)) return fail(error, path + ": " + error);
  return true;
}

// Merges vertices with identical coordinates, drops triangles that lose a corner by it, and
// returns how many were dropped. There is no tolerance: points that differ in the last bit stay
// apart. Triangle indices must already be in range. Two STL facets that share a side go from six
// vertices to four.
std::int64_t weld(Surface &s) {
  struct Key {
    std::uint64_t b[3];
    bool operator==(const Key &o) const { return b[0] == o.b[0] && b[1] == o.b[1] && b[2] == o.b[2]; }
  };
  struct Hash {
    // The hash affects speed only; operator== decides whether two vertices are the same.
    std::size_t operator()(const Key &k) const {
      std::uint64_t h = 1469598103934665603ull;
      for (std::uint64_t x : k.b) h = (h ^ x) * 1099511628211ull ^ (x >> 29);
      return static_cast<std::size_t>(h);
    }
  };
  std::unordered_map<Key, int, Hash> first;
  first.reserve(s.xyz.size());
  std::vector<int> id(s.xyz.size(), -1), used(s.xyz.size(), 0);
  // Vertices that no triangle names are marked here so that they are left out of the merge.
  for (const auto &t : s.triangles)
    for (int v : t) used[static_cast<std::size_t>(v)] = 1;
  std::vector<std::array<double, 3>> kept;
  for (std::size_t v = 0; v < s.xyz.size(); ++v) {
    if (!used[v]) continue;
    Key key{};
    for (int c = 0; c < 3; ++c) {
      // Keys compare bits, and the two zeros have different bits, so without this step equal
      // points could stay apart.
      const double x = s.xyz[v][c] == 0 ? 0.0 : s.xyz[v][c];  // -0 is 0
      std::memcpy(&key.b[c], &x, 8);
    }
    // The id offered is the position the vertex would take in kept. For a repeat, emplace keeps
    // the earlier entry, and its id is used instead.
    const auto [it, fresh] = first.emplace(key, static_cast<int>(kept.size()));
    if (fresh) kept.push_back(s.xyz[v]);
    id[v] = it->second;
  }
  std::int64_t dropped = 0;
  std::vector<std::array<int, 3>> triangles;
  triangles.reserve(s.triangles.size());
  for (const auto &t : s.triangles) {
    const std::array<int, 3> u{id[t[0]], id[t[1]], id[t[2]]};
    // Merging can give two corners the same id; such a triangle has no area and would add a side
    // from a vertex to itself.
    if (u[0] == u[1] || u[1] == u[2] || u[2] == u[0]) {
      ++dropped;
      continue;
    }
    triangles.push_back(u);
  }
  // Vertices of dropped triangles only are left unused: number again.
  std::vector<int> renumber(kept.size(), -1);
  s.xyz.clear();
  for (auto &t : triangles)
    for (int &v : t) {
      // Numbers are given in the order the triangles first use the vertices, so the vertex order
      // may differ from the input.
      if (renumber[v] < 0) {
        renumber[v] = static_cast<int>(s.xyz.size());
        s.xyz.push_back(kept[v]);
      }
      v = renumber[v];
    }
  s.triangles = std::move(triangles);
  return dropped;
}

// Counts the sides and vertices where the surface is not a clean join, and also gathers the
// smallest angle and the signed volume. It compares indices, not coordinates, and expects every
// index to be in range.
SurfaceTopology surface_topology(const Surface &s) {
  SurfaceTopology topo;
  // Each side's vertex pair, low first, packed into one word with what the
  // pass needs (its direction, or its corner of the low vertex) and sorted
  // by radix: a comparison sort of the triples took most of the check.
  const auto bits = [](std::size_t n) {
    // Finds the smallest width, at least 1, that can number n values: 9 needs 4 bits.
    int b = 1;
    while (b < 63 && (std::size_t{1} << b) < n) ++b;
    return b;
  };
  const int bV = bits(s.xyz.size() + 1);
  const std::size_t corners = 3 * s.triangles.size();
  std::vector<std::uint64_t> keys, scratch;
  keys.reserve(corners);
  for (const auto &t : s.triangles) {
    for (int i = 0; i < 3; ++i) {
      const int a = t[i], b = t[(i + 1) % 3];
      // The lowest bit holds the direction, so both uses of a side differ only there and sort next
      // to each other. At the largest vertex count parse_surface lets through, the index takes 31
      // bits and the key 63.
      keys.push_back(static_cast<std::uint64_t>(std::min(a, b)) << (bV + 1) |
                     static_cast<std::uint64_t>(std::max(a, b)) << 1 | (a < b ? 1u : 0u));
    }
    const auto &p = s.xyz[t[0]], &q = s.xyz[t[1]], &r = s.xyz[t[2]];
    const std::array<double, 3> *corner[3] = {&p, &q, &r};
    for (int i = 0; i < 3; ++i) {
      const auto &o = *corner[i], &a = *corner[(i + 1) % 3], &b = *corner[(i + 2) % 3];
      const double u[3] = {a[0] - o[0], a[1] - o[1], a[2] - o[2]}, w[3] = {b[0] - o[0], b[1] - o[1], b[2] - o[2]};
      const double dot = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
      const double cross = std::hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]);
      // atan2 needs no normalised sides and stays accurate near 0 and 180 degrees, where an arc
      // cosine loses digits. A side of zero length gives 0. The factor turns radians into degrees.
      topo.min_angle = std::min(topo.min_angle, std::atan2(cross, dot) * 57.29577951308232);
    }
    // Adds the signed volume of the tetrahedron between the triangle and the origin. Over a closed
    // surface the parts outside cancel, and the sum is positive when the triangles run
    // counterclockwise seen from outside. For the corners (1,0,0), (0,1,0), (0,0,1) the term is
    // 1/6.
    topo.volume += (p[0] * (q[1] * r[2] - q[2] * r[1]) + p[1] * (q[2] * r[0] - q[0] * r[2]) +
                    p[2] * (q[0] * r[1] - q[1] * r[0])) / 6;
  }
  qv::radix_sort_u64(keys, scratch);
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i;
    // Adds 1 for each use from low to high and subtracts 1 for the reverse. Two well-oriented
    // neighbours run along their side in opposite directions and give 0; 2 or -2 means that one of
    // them is flipped.
    int sum = 0;
    while (j < keys.size() && keys[j] >> 1 == keys[i] >> 1) sum += (keys[j++] & 1) ? 1 : -1;
    const std::size_t n = j - i;
    if (n == 1) ++topo.boundary_edges;
    else if (n > 2) ++topo.nonmanifold_edges;
    else if (sum != 0) ++topo.misoriented_edges;
    i = j;
  }
  // Fans: the corners of the triangles (3 per triangle) joined across every
  // side of exactly two triangles; a vertex with corners in two or more
  // groups is a bow tie.
  std::vector<std::size_t> parent(corners);
  // Corner c belongs to triangle c / 3 at position c % 3, and starts as a group of its own.
  for (std::size_t c = 0; c < corners; ++c) parent[c] = c;
  const auto root = [&](std::size_t c) {
    while (parent[c] != c) c = parent[c] = parent[parent[c]];
    return c;
  };
  // Finds the corner at the side's other end within the same triangle, so a key has to carry only
  // one of its two corners.
  const auto high_corner = [&](std::size_t lowCorner, std::size_t high) {
    const std::size_t t = lowCorner / 3;
    for (std::size_t k = 0; k < 3; ++k)
      if (static_cast<std::size_t>(s.triangles[t][k]) == high) return 3 * t + k;
    return lowCorner;
  };
  // (low, high, corner of low), in that order; two sides of one edge join.
  const auto join = [&](std::size_t high, std::size_t c0, std::size_t c1) {
    // Two triangles across a side meet at both its ends, so the corners at the low vertex are
    // joined, and those at the high vertex separately. A group therefore never mixes corners of
    // different vertices.
    parent[root(c0)] = root(c1);
    parent[root(high_corner(c0, high))] = root(high_corner(c1, high));
  };
  const int bC = bits(corners + 1);
  // The packed key holds two vertices and a corner. With 500,000 vertices and 1,000,000 triangles
  // that is 19 + 19 + 22 = 60 bits and fits; 4,000,000 and 8,000,000 need 69 and take the slower
  // branch.
  if (2 * bV + bC <= 64) {
    keys.clear();
    for (std::size_t t = 0; t < s.triangles.size(); ++t)
      for (std::size_t i = 0; i < 3; ++i) {
        const auto a = static_cast<std::uint64_t>(s.triangles[t][i]),
                   b = static_cast<std::uint64_t>(s.triangles[t][(i + 1) % 3]);
        // The corner stored is that of the lower vertex: position i if the side runs from low to
        // high, otherwise the next position.
        keys.push_back(std::min(a, b) << (bV + bC) | std::max(a, b) << bC | (3 * t + (a < b ? i : (i + 1) % 3)));
      }
    qv::radix_sort_u64(keys, scratch);
    const std::uint64_t cornerMask = (std::uint64_t{1} << bC) - 1, highMask = (std::uint64_t{1} << bV) - 1;
    for (std::size_t i = 0; i + 1 < keys.size();) {
      std::size_t j = i;
      while (j < keys.size() && keys[j] >> bC == keys[i] >> bC) ++j;
      // A boundary side has no partner, and with three or more triangles no pairing is defined, so
      // neither joins anything.
      if (j - i == 2)
        join(static_cast<std::size_t>(keys[i] >> bC & highMask), static_cast<std::size_t>(keys[i] & cornerMask),
             static_cast<std::size_t>(keys[i + 1] & cornerMask));
      i = j;
    }
  } else {
    // The same grouping with unpacked triples, whose element order gives the same sort order as
    // the packed key.
    std::vector<std::array<std::size_t, 3>> uses;
    uses.reserve(corners);
    for (std::size_t t = 0; t < s.triangles.size(); ++t)
      for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t a = static_cast<std::size_t>(s.triangles[t][i]),
                          b = static_cast<std::size_t>(s.triangles[t][(i + 1) % 3]);
        uses.push_back({std::min(a, b), std::max(a, b), 3 * t + (a < b ? i : (i + 1) % 3)});
      }
    std::sort(uses.begin(), uses.end());
    for (std::size_t i = 0; i + 1 < uses.size();) {
      std::size_t j = i;
      while (j < uses.size() && uses[j][0] == uses[i][0] && uses[j][1] == uses[i][1]) ++j;
      if (j - i == 2) join(uses[i][1], uses[i][2], uses[i + 1][2]);
      i = j;
    }
  }
  // The value corners is one past the last corner, so it can stand for a vertex not met yet.
  std::vector<std::size_t> firstRoot(s.xyz.size(), corners);
  std::vector<char> counted(s.xyz.size(), 0);
  for (std::size_t c = 0; c < corners; ++c) {
    const auto v = static_cast<std::size_t>(s.triangles[c / 3][c % 3]);
    const std::size_t r = root(c);
    // Runs after all joins, when the roots are final. A vertex whose corners have different roots
    // is counted once, however many groups meet there; an open fan at a boundary is still one
    // group and is not counted.
    if (firstRoot[v] == corners) firstRoot[v] = r;
    else if (firstRoot[v] != r && !counted[v]) counted[v] = 1, ++topo.nonmanifold_vertices;
  }
  return topo;
}

}  // namespace qv_surfaces
