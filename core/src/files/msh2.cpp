// The .points/.faces pair: writer over the mesh accessors, and a reader
// that counts in a first pass over each file and stores in a second, so
// that every count is set once before its items.

#include "quorvane/msh2.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/containers/qv_containers.h"
#include "common/support/output_path.h"
#include "common/support/qv_memory.h"
#include "core/src/files/output_file.h"
#include "core/src/files/unwritten_file.h"
#include "common/numerics/number_io.h"

namespace qv {

namespace {

constexpr int kLineBuffer = 1024;

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// "<name>.points" and "<name>.faces"; empty when memory runs out.
struct PairNames {
  unique_block<char> points, faces;
  explicit PairNames(const char *name) {
    const std::size_t n = std::strlen(name);
    points.reset(static_cast<char *>(quorvane_malloc(n + sizeof ".points")));
    faces.reset(static_cast<char *>(quorvane_malloc(n + sizeof ".faces")));
    if (!points || !faces) return;
    std::memcpy(points.get(), name, n);
    std::memcpy(points.get() + n, ".points", sizeof ".points");
    std::memcpy(faces.get(), name, n);
    std::memcpy(faces.get() + n, ".faces", sizeof ".faces");
  }
  bool ok() const { return points && faces; }
};

// ---------------------------------------------------------------------------
// Writing

struct FaceKind {
  quorvane_status_t (*count)(quorvane_mesh_t *, int *);
  quorvane_status_t (*vertices)(quorvane_mesh_t *, int, int *);
  quorvane_status_t (*tag)(quorvane_mesh_t *, int, int *);
  int width;
  int code;
  const char *error;
};

constexpr FaceKind kFaceKinds[] = {
    {quorvane_mesh_get_edge_count, quorvane_mesh_get_edge_vertices, quorvane_mesh_get_edge_tag, 2, -2040,
     "quorvane_mesh_write_mesh : Error accessing given mesh edge vertices.\n"},
    {quorvane_mesh_get_triangle_count, quorvane_mesh_get_triangle_vertices, quorvane_mesh_get_triangle_tag, 3, -2020,
     "quorvane_mesh_write_mesh : Error accessing given mesh triangle vertices.\n"},
    {quorvane_mesh_get_quadrangle_count, quorvane_mesh_get_quadrangle_vertices, quorvane_mesh_get_quadrangle_tag, 4,
     -2020, "quorvane_mesh_write_mesh : Error accessing given mesh quadrangle vertices.\n"},
};

// A count that cannot be read counts as none.
int count_or_zero(quorvane_status_t (*count)(quorvane_mesh_t *, int *), quorvane_mesh_t *mesh) {
  int n = 0;
  return count(mesh, &n) == QUORVANE_STATUS_OK && n > 0 ? n : 0;
}

int tag_or_zero(quorvane_status_t (*tag)(quorvane_mesh_t *, int, int *), quorvane_mesh_t *mesh, int i) {
  int value = 0;
  return tag(mesh, i, &value) == QUORVANE_STATUS_OK ? value : 0;
}

// Closes a file the writer filled; false when anything written was lost.
int write_points(quorvane_context_t *ctx, quorvane_mesh_t *mesh, std::FILE *points) {
  const int n = count_or_zero(quorvane_mesh_get_vertex_count, mesh);
  std::fprintf(points, "%i\n", n);
  for (int i = 1; i <= n; ++i) {
    double xyz[3] = {};
    if (int status = quorvane_mesh_get_vertex_coordinates(mesh, i, xyz)) {
      quorvane_context_send_message(
          ctx, -2011, "quorvane_mesh_write_mesh : Error accessing given mesh vertices coordinates.\n");
      return status;
    }
    // Each coordinate reads back to the same bits, whatever the locale.
    char text[3][qv::kRealTextSize];
    for (int j = 0; j < 3; ++j) qv::format_real(text[j], sizeof text[j], xyz[j]);
    std::fprintf(points, "%s %s %s %i \n", text[0], text[1], text[2], tag_or_zero(quorvane_mesh_get_vertex_tag, mesh, i));
  }
  return QUORVANE_STATUS_OK;
}

// An element whose vertices cannot be read is reported and written with
// vertex numbers 0, so that the file keeps the count at its head.
int write_faces(quorvane_context_t *ctx, quorvane_mesh_t *mesh, std::FILE *faces) {
  long long total = 0;
  int counts[3];
  for (int k = 0; k < 3; ++k) total += counts[k] = count_or_zero(kFaceKinds[k].count, mesh);
  std::fprintf(faces, "%lld\n", total);
  int result = QUORVANE_STATUS_OK;
  for (int k = 0; k < 3; ++k) {
    const FaceKind &kind = kFaceKinds[k];
    for (int i = 1; i <= counts[k]; ++i) {
      int v[4] = {};
      if (kind.vertices(mesh, i, v) != QUORVANE_STATUS_OK) {
        quorvane_context_send_message(ctx, kind.code, kind.error);
        result = QUORVANE_STATUS_ERROR;
        std::fill_n(v, 4, 0);
      }
      std::fprintf(faces, "%i", kind.width);
      for (int j = 0; j < kind.width; ++j) std::fprintf(faces, " %i", v[j]);
      std::fprintf(faces, " %i", tag_or_zero(kind.tag, mesh, i));
      std::fputs(kind.width == 2 ? " 0 0\n" : kind.width == 3 ? " 0 0 0\n" : " 0 0 0 0\n", faces);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Reading

// The lines of one file of the pair, counted. A line holding a control
// byte (a NUL would cut the number it stands in) is no line numbers are
// read from: the first one is noted with its number.
struct Lines {
  std::FILE *file;
  const char *kind;       // ".points" or ".faces"
  long long number = 0;   // of the last line read
  int control = -1;       // the first control byte met, -1 for none
  long long control_line = 0;

  void restart() {
    std::rewind(file);
    number = 0;
  }
};

// The next line, cut to the buffer; the rest of a longer line is dropped.
// false at the end of the file, and for a line with a control byte.
bool read_line(Lines &in, char (&line)[kLineBuffer]) {
  std::size_t n = 0;
  bool any = false, control = false;
  for (int c; (c = std::fgetc(in.file)) != EOF;) {
    any = true;
    if (c == '\n') break;
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t' && u != '\r' && u != '\v' && u != '\f') || u == 0x7f) {
      if (!control && in.control < 0) in.control = u, in.control_line = in.number + 1;
      control = true;
    }
    if (n + 1 < kLineBuffer) line[n++] = static_cast<char>(c);
  }
  line[n] = '\0';
  if (!any) return false;
  ++in.number;
  return !control;
}

// Numbers as scanf's "%i" and "%lf" read them (reals in the "C" form,
// whatever the locale), refusing integers out of range.
bool next_int(const char *&p, int *value) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(p, &end, 0);
  if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  p = end;
  return true;
}

bool next_real(const char *&p, double *value) {
  return qv::parse_real(p, p + std::strlen(p), *value, &p);
}

// n ints from the start of a line.
bool read_ints(const char *line, int *values, int n) {
  for (int k = 0; k < n; ++k)
    if (!next_int(line, &values[k])) return false;
  return true;
}

struct Vertex {
  double xyz[3];
  int tag;
};

bool read_vertex(const char *line, Vertex *vertex) {
  return next_real(line, &vertex->xyz[0]) && next_real(line, &vertex->xyz[1]) && next_real(line, &vertex->xyz[2]) &&
         next_int(line, &vertex->tag);
}

#define QV_READER "quorvane_mesh_new_read_msh2 : "

// Every distinct vertex pair met, numbered in the order first met and kept
// in that first order, with the distinct tags met for it in order.
struct EdgeSet {
  struct PairsDeleter {
    void operator()(pair_key_set *set) const { key_set_free(set); }
  };
  struct TagsDeleter {
    void operator()(key_multimap *map) const { key_multimap_free(map); }
  };
  std::unique_ptr<pair_key_set, PairsDeleter> pairs;
  std::unique_ptr<key_multimap, TagsDeleter> tags;  // pair number -> tags, one bucket

  explicit EdgeSet(int m) {
    if (m >= INT_MAX) return;
    pairs.reset(key_set_new<pair_key>(m + 1, m + 1));
    tags.reset(key_multimap_new(m + 1, m + 1, m + 1, 1, 1));
  }
  bool ok() const { return pairs && tags; }
  bool insert(int a, int b, int tag) {
    const int slot = key_set_insert(pairs.get(), int_pair{a, b});
    return slot != 0 && key_multimap_insert(tags.get(), &slot, &tag) != 0;
  }
};

class Reader {
 public:
  Reader(quorvane_context_t *ctx, quorvane_mesh_t *mesh) : ctx_(ctx), mesh_(mesh) {}

  bool read_points(std::FILE *file);
  bool read_faces(std::FILE *file);

 private:
  // Sends the message, followed by the lack-of-memory message when the
  // failing call answered -5; false for the caller to return. A control
  // byte met in the file is the reason said, whatever the line read next.
  bool fail(int code, const char *text, int status = QUORVANE_STATUS_ERROR) {
    if (lines_ && lines_->control >= 0) {
      char why[160];
      std::snprintf(why, sizeof why,
                    QV_READER " %s file line %lld: a control byte (0x%02x) inside a word, where numbers belong.\n",
                    lines_->kind, lines_->control_line, lines_->control);
      quorvane_context_send_message(ctx_, code, why);
      return false;
    }
    quorvane_context_send_message(ctx_, code, text);
    if (status == QUORVANE_STATUS_NOMEM) quorvane_context_send_message(ctx_, -3000, QV_READER " Not enough memory.\n");
    return false;
  }
  bool store(int status, int code, const char *text) { return status == QUORVANE_STATUS_OK || fail(code, text, status); }
  bool store_element(const int *values, int width);
  bool store_edges(EdgeSet &edges);

  quorvane_context_t *ctx_;
  quorvane_mesh_t *mesh_;
  const Lines *lines_ = nullptr;  // of the file being read
  int triangles_ = 0, quadrangles_ = 0;  // stored so far
};

// The count on the first line; false when there is none (or it is negative).
bool read_count(Lines &file, int *count) {
  char line[kLineBuffer];
  return read_line(file, line) && read_ints(line, count, 1) && *count >= 0;
}

bool Reader::read_points(std::FILE *stream) {
  Lines file{stream, ".points"};
  lines_ = &file;
  char line[kLineBuffer];
  int n = 0;
  if (!read_count(file, &n)) return fail(-2011, QV_READER " Unable to read .points file.\n");
  long long count = 0;
  Vertex vertex;
  while (read_line(file, line) && read_vertex(line, &vertex)) ++count;
  if (file.control >= 0) return fail(-2011, "");
  if (count < n) return fail(-2210, QV_READER " Wrong vertex count in .points file.\n");
  const int status = count > INT_MAX ? QUORVANE_STATUS_NOMEM : quorvane_mesh_set_vertex_count(mesh_, int(count));
  if (!store(status, -2012, QV_READER " Unable to allocate memory for vertices storage.\n")) return false;

  file.restart();
  read_line(file, line);
  for (int i = 1; i <= count; ++i) {
    if (!read_line(file, line) || !read_vertex(line, &vertex))
      return fail(-2011, QV_READER " Unable to read .points file.\n");
    const int required = i > n ? 1 : 0;
    if (!store(quorvane_mesh_set_vertex_coordinates(mesh_, i, vertex.xyz), -2012,
               QV_READER " Unable to store vertices coordinates.\n") ||
        !store(quorvane_mesh_set_vertex_tag(mesh_, i, &vertex.tag), -2012, QV_READER " Unable to store vertex tags.\n") ||
        !store(quorvane_mesh_set_vertex_required_property(mesh_, i, &required), -2012,
               QV_READER " Unable to store vertex required status.\n"))
      return false;
  }
  return true;
}

// A triangle (width 3) or quadrangle (width 4) line: the leading width, the
// vertices, the tag, then the side tags.
bool Reader::store_element(const int *values, int width) {
  const bool triangle = width == 3;
  const int i = triangle ? ++triangles_ : ++quadrangles_;
  const auto set_vertices = triangle ? quorvane_mesh_set_triangle_vertices : quorvane_mesh_set_quadrangle_vertices;
  const auto set_tag = triangle ? quorvane_mesh_set_triangle_tag : quorvane_mesh_set_quadrangle_tag;
  return store(set_vertices(mesh_, i, values + 1), -2020,
               triangle ? QV_READER " Unable to store triangle vertices.\n"
                        : QV_READER " Unable to store quadrangle vertices.\n") &&
         store(set_tag(mesh_, i, values + 1 + width), -2020,
               triangle ? QV_READER " Unable to store triangle tags.\n" : QV_READER " Unable to store quadrangle tags.\n");
}

bool Reader::read_faces(std::FILE *stream) {
  Lines file{stream, ".faces"};
  lines_ = &file;
  char line[kLineBuffer];
  int m = 0;
  if (!read_count(file, &m)) return fail(-2021, QV_READER " Unable to read .faces file.\n");
  long long lines = 0;
  int counts[5] = {};  // element lines by their number of vertices
  int width = 0;
  while (read_line(file, line) && read_ints(line, &width, 1)) {
    if (width < 2 || width > 4) return fail(-2021, QV_READER " Unknown face type in .faces file.\n");
    ++counts[width];
    ++lines;
  }
  if (file.control >= 0) return fail(-2021, "");
  if (lines != m) return fail(-2022, QV_READER " Wrong face count in .faces file.\n");

  EdgeSet edges(m);
  if (!edges.ok())
    return fail(-3040, QV_READER " Unable to allocate memory for edge storage.\n", QUORVANE_STATUS_NOMEM);
  if ((counts[3] != 0 && !store(quorvane_mesh_set_triangle_count(mesh_, counts[3]), -2020,
                                QV_READER " Unable to allocate memory for triangle storage.\n")) ||
      (counts[4] != 0 && !store(quorvane_mesh_set_quadrangle_count(mesh_, counts[4]), -2020,
                                QV_READER " Unable to allocate memory for quadrangle storage.\n")))
    return false;

  file.restart();
  read_line(file, line);
  for (int k = 0; k < m; ++k) {
    if (!read_line(file, line) || !read_ints(line, &width, 1) || width < 2 || width > 4)
      return fail(-2021, QV_READER " Unable to read .faces file.\n");
    int values[1 + 4 + 1 + 4];
    bool stored = true;
    if (width == 2) {
      if (!read_ints(line, values, 4)) return fail(-2041, QV_READER " Unable to read an edge line in .faces file.\n");
      stored = edges.insert(values[1], values[2], values[3]);
    } else {
      if (!read_ints(line, values, 2 + 2 * width))
        return fail(-2021, width == 3 ? QV_READER " Unable to read a triangle line in .faces file.\n"
                                      : QV_READER " Unable to read a quadrangle line in .faces file.\n");
      if (!store_element(values, width)) return false;
      for (int s = 0; s < width && stored; ++s) {
        const int side_tag = values[2 + width + s];
        if (side_tag != 0) stored = edges.insert(values[1 + s], values[1 + (s + 1) % width], side_tag);
      }
    }
    if (!stored)
      return fail(-3040, QV_READER " Unable to store an edge line from .faces file.\n", QUORVANE_STATUS_NOMEM);
  }
  return store_edges(edges);
}

// Each pair becomes the edge of its number. Its tag is chosen in the order
// met: a tag whose absolute value exceeds the choice so far replaces it.
bool Reader::store_edges(EdgeSet &edges) {
  const int count = edges.pairs->count;
  if (count == 0) return true;
  if (!store(quorvane_mesh_set_edge_count(mesh_, count), -2040,
             QV_READER " Unable to allocate memory for edge storage.\n"))
    return false;
  for (int e = 1; e <= count; ++e) {
    const int_pair pair = edges.pairs->keys[e];
    key_multimap_cursor cursor;
    if (!key_multimap_cursor_seek(&cursor, edges.tags.get(), e))
      return fail(-7040, QV_READER " Unknown error in edge processing.\n");
    int tag = 0, distinct = 0;
    while (const int *t = key_multimap_next_tuple(&cursor)) {
      ++distinct;
      if (std::llabs(static_cast<long long>(*t)) > tag) tag = *t;
    }
    if (distinct > 1) {
      const int ends[2] = {pair.a, pair.b};
      quorvane_context_send_message_with_data(ctx_, 2341, ends, 2, nullptr, 0, " Edge with multiple tags.\n");
    }
    const int vertices[2] = {pair.a, pair.b};
    if (!store(quorvane_mesh_set_edge_vertices(mesh_, e, vertices), -2040, QV_READER " Unable to store edge vertices.\n") ||
        !store(quorvane_mesh_set_edge_tag(mesh_, e, &tag), -2040, QV_READER " Unable to store edge tags.\n"))
      return false;
  }
  return true;
}

}  // namespace

}  // namespace qv

extern "C" {

quorvane_status_t quorvane_mesh_write_msh2(quorvane_mesh_t *mesh, const char *name) {
  quorvane_context_t *ctx = nullptr;
  if (quorvane_mesh_get_context(mesh, &ctx) != QUORVANE_STATUS_OK) return QUORVANE_STATUS_ERROR;
  const qv::PairNames names(name ? name : "");
  if (!names.ok()) {
    quorvane_context_send_message(ctx, -3000, "quorvane_mesh_write_mesh :  Not enough memory.\n");
    return QUORVANE_STATUS_NOMEM;
  }
  qv::OutputFileGuard points, faces;
  if (!name || !points.file.open(names.points.get())) {
    qv::send_file_message(ctx, -1010, "quorvane_mesh_write_mesh : Error opening .points file for writing.\n",
                          points.file.failure());
    return QUORVANE_STATUS_ERROR;
  }
  if (!faces.file.open(names.faces.get())) {
    qv::send_file_message(ctx, -1020, "quorvane_mesh_write_mesh : Error opening .faces file for writing.\n",
                          faces.file.failure());
    return QUORVANE_STATUS_ERROR;
  }
  if (int status = qv::write_points(ctx, mesh, points.file.get())) return status;
  const int result = qv::write_faces(ctx, mesh, faces.file.get());
  // Half a pair is no mesh: both are complete before either replaces its
  // old file, or neither does.
  const bool points_whole = points.file.complete();
  const bool whole = faces.file.complete() && points_whole;
  if (whole && result != 0) return result;
  if (!whole || !points.file.commit() || !faces.file.commit()) {
    const char *failure = points.file.failure() ? points.file.failure() : faces.file.failure();
    qv::report_unwritten_file(ctx, failure);
    return QUORVANE_STATUS_ERROR;
  }
  return result;
}

quorvane_mesh_t *quorvane_mesh_new_read_msh2(quorvane_context_t *ctx, const char *name) {
  if (!ctx) return nullptr;
  const qv::PairNames names(name ? name : "");
  if (!names.ok()) {
    quorvane_context_send_message(ctx, -3000, QV_READER " Not enough memory.\n");
    return nullptr;
  }
  // Both kinds checked before either is opened: a pipe would hold the open.
  const char *const pair[2] = {names.points.get(), names.faces.get()};
  for (int k = 0; name && k < 2; ++k)
    if (const char *why = qv::input_refusal(pair[k])) {
      char failure[qv::kOutputPathSize + 80];
      std::snprintf(failure, sizeof failure, "%s: %s", pair[k], why);
      qv::send_file_message(ctx, k == 0 ? -1010 : -1020,
                            k == 0 ? QV_READER "Error opening .points file for reading.\n"
                                   : QV_READER "Error opening .faces file for reading.\n",
                            failure);
      return nullptr;
    }
  qv::File points(name ? std::fopen(names.points.get(), "r") : nullptr);
  if (!points) {
    quorvane_context_send_message(ctx, -1010, QV_READER "Error opening .points file for reading.\n");
    return nullptr;
  }
  qv::note_run_input(fileno(points.get()), names.points.get());
  qv::File faces(std::fopen(names.faces.get(), "r"));
  if (!faces) {
    quorvane_context_send_message(ctx, -1020, QV_READER "Error opening .faces file for reading.\n");
    return nullptr;
  }
  qv::note_run_input(fileno(faces.get()), names.faces.get());
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(ctx);
  if (!mesh) {
    quorvane_context_send_message(ctx, -3000, QV_READER " Unable to allocate memory to create mesh.\n");
    quorvane_context_send_message(ctx, -3000, QV_READER " Not enough memory.\n");
    return nullptr;
  }
  qv::Reader reader(ctx, mesh);
  if (!reader.read_points(points.get()) || !reader.read_faces(faces.get())) {
    quorvane_mesh_delete(mesh);
    return nullptr;
  }
  return mesh;
}

}  // extern "C"
