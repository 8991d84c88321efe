/*
 * Explains in words why a file is not a keyword mesh file. It reads a sample from the start, rules
 * out empty and all-zero files, and then compares the bytes with the signatures of other formats,
 * the exact binary ones before the looser text ones. When the suite has a tool for the format
 * found, the text names it. A false result means there is nothing to add, for instance because the
 * file looks like a keyword mesh.
 */
#include "core/src/files/foreign_file.h"

#include "common/support/output_path.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace qv {
namespace {

// Bytes read from the start of the file; the text tests see no further than this.
constexpr std::size_t kSample = 4096;

constexpr const char *kSoupReader =
    "qv-clean reads STL, OFF and OBJ triangle soups and writes a surface mesh";
constexpr const char *kCadReader = "qv-demo meshes STEP, IGES and BREP models into a surface mesh";

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // tolower is undefined for most negative values, hence the casts to unsigned char.
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The lines of the sample, the last one dropped when the sample cuts it.
template <class Visit>
void for_each_line(std::string_view sample, bool whole_file, Visit visit) {
  while (!sample.empty()) {
    const std::size_t end = sample.find('\n');
    // A last line without a newline is complete only if the file ends there too.
    if (end == std::string_view::npos && !whole_file) return;
    std::string_view line = sample.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The visitor returns false to stop early, which lets callers look at the first line alone.
    if (!visit(line)) return;
    if (end == std::string_view::npos) return;
    sample.remove_prefix(end + 1);
  }
}

// Returns a view into line, empty for a blank line, which the line tests use to skip blank lines.
std::string_view first_word(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  std::size_t j = i;
  while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
  return line.substr(i, j - i);
}

// Column 73 of an IGES line names its section; columns 74 to 80 number it.
bool iges_line(std::string_view line) {
  // Column 73 is index 72; the length test comes first so that the indexes up to 79 exist.
  if (line.size() < 80 || std::strchr("SGDPT", line[72]) == nullptr) return false;
  // The number may be padded with blanks but must end in a digit: six blanks and a 1 pass, seven
  // blanks do not.
  return std::all_of(line.begin() + 73, line.begin() + 80,
                     [](char c) { return c == ' ' || std::isdigit(static_cast<unsigned char>(c)); }) &&
         std::isdigit(static_cast<unsigned char>(line[79]));
}

// The first card of a NASTRAN bulk-data or input file, after "$" comments.
bool nastran_start(std::string_view sample, bool whole_file) {
  static constexpr std::string_view kCards[] = {"BEGIN BULK", "GRID",        "CEND",    "SOL ",   "CTRIA3",
                                                "CQUAD4",     "CTETRA",      "CHEXA",   "CPENTA", "CPYRAM",
                                                "CBAR",       "INIT MASTER", "NASTRAN "};
  bool found = false;
  for_each_line(sample, whole_file, [&](std::string_view line) {
    if (first_word(line).empty() || line[0] == '$') return true;
    for (std::string_view card : kCards) found |= starts_with_nocase(line, card);
    // The first line that is neither blank nor a comment settles it.
    return false;
  });
  return found;
}

// Lines of vertices, faces and groups only, at least one vertex.
bool obj_lines(std::string_view sample, bool whole_file) {
  static constexpr std::string_view kWords[] = {"v", "vt", "vn", "vp", "f",      "l",
                                                "p", "o",  "g",  "s",  "mtllib", "usemtl"};
  bool vertex = false, other = false;
  for_each_line(sample, whole_file, [&](std::string_view line) {
    const std::string_view word = first_word(line);
    if (word.empty() || word[0] == '#') return true;
    if (std::find(std::begin(kWords), std::end(kWords), word) == std::end(kWords)) {
      other = true;
      return false;
    }
    // A vertex is required because short words such as g or s alone prove little.
    vertex |= word == "v";
    return true;
  });
  return vertex && !other;
}

// At most four prefix characters fit in the 7 allowed: STOFF and NOFF pass, XOFF does not.
bool off_word(std::string_view word) {
  // OFF with its optional prefixes: ST, C, N, 4, n.
  return ends_with(word, "OFF") && word.size() <= 7 && std::all_of(word.begin(), word.end() - 3, [](char c) {
           return std::strchr("STCN4n", c) != nullptr;
         });
}

// What the sample's bytes are, or null.
const char *identify(std::string_view sample, long long size, bool whole_file, const char *&reader) {
  // Stays null for formats without a tool here, and the caller then leaves the advice out.
  reader = nullptr;
  const auto *bytes = reinterpret_cast<const unsigned char *>(sample.data());
  if (sample.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b)
    return "a gzip-compressed file (uncompress it first)";
  if (sample.size() >= 3 && sample.substr(0, 3) == "BZh")
    return "a bzip2-compressed file (uncompress it first)";
  // The literal is split because the hex escape would otherwise take in the 7 that follows, and
  // memcmp is used as the signature contains a zero byte.
  if (sample.size() >= 6 && std::memcmp(bytes,
                                        "\xFD"
                                        "7zXZ\0",
                                        6) == 0)
    return "an xz-compressed file (uncompress it first)";
  if (sample.size() >= 4 && std::memcmp(bytes, "PK\3\4", 4) == 0)
    return "a ZIP archive (extract the mesh first)";
  // A binary STL has an 80-byte header, a 4-byte facet count and 50 bytes per facet, so 12 facets
  // make exactly 684 bytes. This comes before the text test because such a header may itself begin
  // with "solid".
  if (size >= 84 && sample.size() >= 84) {
    std::uint32_t facets = 0;
    std::memcpy(&facets, bytes + 80, 4);
    if (84 + 50 * static_cast<long long>(facets) == size) {
      reader = kSoupReader;
      return "an STL triangle soup (binary)";
    }
  }
  std::string_view text = sample;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 mark
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text[0]))) text.remove_prefix(1);
  const std::string_view word = first_word(text);
  if (starts_with_nocase(word, "solid") && word.size() == 5) {
    reader = kSoupReader;
    return "an STL triangle soup (text)";
  }
  if (off_word(word)) {
    reader = kSoupReader;
    return "an OFF surface";
  }
  if (text.substr(0, 12) == "ISO-10303-21") {
    reader = kCadReader;
    return "a STEP CAD model";
  }
  if (text.substr(0, 19) == "DBRep_DrawableShape" || text.substr(0, 16) == "CASCADE Topology") {
    reader = kCadReader;
    return "a BREP CAD model";
  }
  bool iges = false;
  // Uses sample, not the trimmed text, since IGES columns count from the true start of the line.
  // Only the first line is examined.
  for_each_line(sample, whole_file, [&](std::string_view line) {
    iges = iges_line(line);
    return false;
  });
  if (iges) {
    reader = kCadReader;
    return "an IGES CAD model";
  }
  if (text.substr(0, 11) == "$MeshFormat") return "a Gmsh mesh (.msh), which this suite does not read";
  if (starts_with_nocase(text, "# vtk DataFile")) return "a VTK file, which this suite does not read";
  if (word == "ply") return "a PLY surface, which this suite does not read";
  if (nastran_start(sample, whole_file))
    return "NASTRAN bulk data, which this suite writes but does not read";
  // Tested last, as its words are the least distinctive.
  if (obj_lines(sample, whole_file)) {
    reader = kSoupReader;
    return "an OBJ surface";
  }
  return nullptr;
}

// A keyword mesh file, sound or damaged: the reader's own messages say more.
bool keyword_file(std::string_view sample) {
  if (sample.size() >= 4) {
    std::int32_t order = 0;
    std::memcpy(&order, sample.data(), 4);
    // The integer 1 in either byte order: read with its bytes swapped it is 0x01000000.
    if (order == 1 || order == 0x01000000) return true;
  }
  const std::size_t at = sample.find("MeshVersionFormatted");
  return at != std::string_view::npos;
}

}  // namespace

bool describe_foreign_file(const char *path, char *text, std::size_t size) {
  // Not even a terminator fits in 0 bytes. Otherwise text is emptied first, so it is a valid
  // string whatever is returned.
  if (size == 0) return false;
  text[0] = '\0';
  if (!path) return false;
  // A folder opens and reads as nothing; a pipe or a device is not opened
  // at all (the open would wait for a writer, the reader needs to seek).
  if (const char *why = input_refusal(path)) {
    std::snprintf(text, size, "%s", why);
    return true;
  }
  std::FILE *file = std::fopen(path, "rb");
  if (!file) {
    std::snprintf(text, size, "cannot be opened (%s)", std::strerror(errno));
    return true;
  }
  note_run_input(fileno(file), path);
  char sample[kSample];
  const std::size_t got = std::fread(sample, 1, sizeof sample, file);
  long long length = static_cast<long long>(got);
  // Only a full sample can leave more to read; a shorter one already gives the length.
  if (got == sizeof sample && fseeko(file, 0, SEEK_END) == 0) length = static_cast<long long>(ftello(file));
  const bool whole_file = length == static_cast<long long>(got);
  bool zeros = std::all_of(sample, sample + got, [](char c) { return c == 0; });
  // All zeros so far, so the rest is read in blocks until a non-zero byte or the end.
  if (zeros && !whole_file && fseeko(file, static_cast<off_t>(got), SEEK_SET) == 0) {
    char block[kSample];
    for (std::size_t n; zeros && (n = std::fread(block, 1, sizeof block, file)) > 0;)
      zeros = std::all_of(block, block + n, [](char c) { return c == 0; });
  }
  std::fclose(file);
  // Comes before the zero test, because all_of is true for no bytes at all.
  if (got == 0) {
    std::snprintf(text, size, "the file is empty");
    return true;
  }
  if (zeros) {
    std::snprintf(text, size, "the file holds only zero bytes (%lld)", length);
    return true;
  }
  const std::string_view bytes(sample, got);
  const char *reader = nullptr;
  const char *kind = keyword_file(bytes) ? nullptr : identify(bytes, length, whole_file, reader);
  if (!kind) {
    const std::string_view name(path);
    if (ends_with(name, ".points") || ends_with(name, ".faces"))
      std::snprintf(text, size,
                    "one file of a .points/.faces pair, not a keyword mesh file (.mesh, .meshb): "
                    "quorvane_mesh_new_read_msh2 reads the pair");
    // True only if the pair message above was written.
    return text[0] != '\0';
  }
  if (reader)
    std::snprintf(text, size, "%s, not a keyword mesh file (.mesh, .meshb): %s", kind, reader);
  else
    std::snprintf(text, size, "%s, not a keyword mesh file (.mesh, .meshb)", kind);
  return true;
}

}  // namespace qv
