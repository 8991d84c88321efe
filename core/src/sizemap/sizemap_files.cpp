// Files of mesh-vertex size maps: the plain-text .bb format, and keyword
// solution files (.sol text, .solb binary) through the keyword file library.
// A file holds one value or one metric per vertex and is matched to the
// mesh it is read onto by its vertex count only.

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/support/output_path.h"
#include "core/src/files/kwfile.h"
#include "core/src/files/output_file.h"
#include "core/src/files/unwritten_file.h"
#include "common/support/qv_metric.h"
#include "core/src/sizemap/sizemap_internal.h"
#include "common/numerics/number_io.h"

namespace qv {

namespace {

constexpr int kCannotOpen = -1070;
constexpr int kCannotClose = -1071;
constexpr int kCannotAccess = -2070;
constexpr int kNullName = -2071;
constexpr int kUnsupportedType = -2271;
constexpr int kWrongFieldCount = -2272;
constexpr int kMismatch = -2371;

constexpr int kDimension = 3;
constexpr int kBbPerVertexKind = 2;
constexpr int kSolScalar = 1;
constexpr int kSolSymmetricTensor = 3;

void message(quorvane_context_t *context, int code, const char *text) {
  quorvane_context_send_message(context, code, text);
}

// The messages of one operation, all beginning "sizemap:<operation> : ".
#define QV_SIZEMAP_FILE_TEXTS(op)                                                    \
  struct op##_texts {                                                                \
    [[maybe_unused]] static constexpr const char *null_name = "sizemap:" #op " : Error using provided NULL name.\n"; \
    [[maybe_unused]] static constexpr const char *open = "sizemap:" #op " : Error opening solution file.\n";        \
    [[maybe_unused]] static constexpr const char *close = "sizemap:" #op " : Error closing solution file.\n";       \
    [[maybe_unused]] static constexpr const char *mesh = "sizemap:" #op " : Error accessing associated mesh.\n";    \
    [[maybe_unused]] static constexpr const char *type = "sizemap:" #op " : Unsupported sizemap type.\n";           \
    [[maybe_unused]] static constexpr const char *unknown_type = "sizemap:" #op " : Unsupported unknown sizemap type.\n"; \
    [[maybe_unused]] static constexpr const char *mismatch = "sizemap:" #op " : Error matching mesh and sizemap.\n"; \
    [[maybe_unused]] static constexpr const char *data = "sizemap:" #op " : Error accessing sizemap data.\n";        \
    [[maybe_unused]] static constexpr const char *aniso_data = "sizemap:" #op " : Error accessing aniso sizemap data.\n"; \
  };
QV_SIZEMAP_FILE_TEXTS(write_bb)
QV_SIZEMAP_FILE_TEXTS(read_bb)
QV_SIZEMAP_FILE_TEXTS(write_sol)
QV_SIZEMAP_FILE_TEXTS(read_sol)
#undef QV_SIZEMAP_FILE_TEXTS

struct FileCloser {
  std::FILE *file;
  explicit FileCloser(std::FILE *f) : file(f) {}
  FileCloser(const FileCloser &) = delete;
  FileCloser &operator=(const FileCloser &) = delete;
  ~FileCloser() {
    if (file) std::fclose(file);
  }
  // 0 when everything written reached the file.
  int close() {
    const bool failed = std::ferror(file) != 0;
    const int status = std::fclose(file);
    file = nullptr;
    return failed || status != 0 ? -1 : 0;
  }
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A whitespace-separated word of a text file, kept only when short enough
// to be a number.
struct Token {
  char text[64];
  std::size_t length;  // 0 for a word too long for any number
  // Whether the whole word is one number ("C" form, whatever the locale).
  bool parse(int *value) const { return whole(parse_int(text, text + length, *value, &end)); }
  bool parse(double *value) const { return whole(parse_real(text, text + length, *value, &end)); }

 private:
  mutable const char *end = nullptr;
  bool whole(bool ok) const { return ok && length > 0 && end == text + length; }
};

// False at the end of the file.
bool next_token(std::FILE *file, Token *token) {
  int c;
  do c = std::fgetc(file);
  while (c != EOF && is_space(c));
  if (c == EOF) return false;
  std::size_t n = 0;
  for (; c != EOF && !is_space(c); c = std::fgetc(file))
    if (n < sizeof token->text) token->text[n++] = static_cast<char>(c);
  token->length = n < sizeof token->text ? n : 0;
  token->text[token->length] = '\0';
  return true;
}

// The next word as an int; false at the end of the file or for anything but
// a whole int.
bool next_int(std::FILE *file, int *value) {
  Token token;
  return next_token(file, &token) && token.parse(value);
}

// Whether the values of one vertex are a size: a finite size above zero,
// or a metric whose leading minors are all above zero (positive definite);
// `components` 3 for the plane part of a 2-D metric.
bool is_size(const double *v, int components) {
  for (int c = 0; c < components; ++c)
    if (!std::isfinite(v[c])) return false;
  if (components == 1) return v[0] > 0;
  // M11, M21, M22, M31, M32, M33.
  const double minor2 = v[0] * v[2] - v[1] * v[1];
  if (!(v[0] > 0 && minor2 > 0)) return false;
  if (components == 3) return true;
  const double det = v[0] * (v[2] * v[5] - v[4] * v[4]) - v[1] * (v[1] * v[5] - v[4] * v[3]) +
                     v[3] * (v[1] * v[4] - v[2] * v[3]);
  return det > 0;
}

// Every vertex of a store read from a file holds a size.
bool store_holds_sizes(const sizemap_in_memory_store *store, int n, int k, int components) {
  for (long long v = 0; v < n; ++v)
    if (!is_size(store->values + v * k, components)) return false;
  return true;
}

// The values of one vertex as text, each read back to the same bits.
void write_values(std::FILE *file, const double *values, int k, const char *after) {
  for (int c = 0; c < k; ++c) {
    char text[kRealTextSize];
    format_real(text, sizeof text, values[c]);
    std::fputs(text, file);
    std::fputs(c + 1 < k ? " " : after, file);
  }
}

// Values per vertex of a writable map type, or 0 after the operation's
// message for any other type.
template <class Texts>
int values_to_write(quorvane_sizemap_t *map) {
  const int k = sizemap_values_per_vertex(map->type);
  if (k == 0) message(map->context, kUnsupportedType, Texts::type);
  return k;
}

}  // namespace

}  // namespace qv

extern "C" {

quorvane_status_t quorvane_sizemap_write_bb(quorvane_sizemap_t *map, const char *path) {
  using T = qv::write_bb_texts;
  if (!map) return QUORVANE_STATUS_ERROR;
  quorvane_context_t *context = map->context;
  if (!path) {
    qv::message(context, qv::kNullName, T::null_name);
    return QUORVANE_STATUS_ERROR;
  }
  // Written under a temporary name: a failure keeps what the path held.
  qv::OutputFileGuard output;
  const struct {
    std::FILE *file;
  } file{output.file.open(path)};
  if (!file.file) {
    qv::send_file_message(context, qv::kCannotOpen, T::open, output.file.failure());
    return QUORVANE_STATUS_ERROR;
  }
  const int k = qv::values_to_write<T>(map);
  if (k == 0) return QUORVANE_STATUS_ERROR;
  int n = 0;
  int status = quorvane_mesh_get_vertex_count(map->parent_mesh, &n);
  if (status != QUORVANE_STATUS_OK) {
    qv::message(context, qv::kCannotAccess, T::mesh);
    return status;
  }
  std::fprintf(file.file, "%d ", qv::kDimension);
  std::fprintf(file.file, "%d %d %d\n", k, n, qv::kBbPerVertexKind);
  for (int v = 1; v <= n; ++v) {
    double values[qv::metric::kValues];
    status = qv::sizemap_eval_vertex(map, v, values);
    if (status != QUORVANE_STATUS_OK) {
      qv::message(context, qv::kCannotAccess, k == 1 ? T::data : T::aniso_data);
      return status;
    }
    if (k == 1) {
      qv::write_values(file.file, values, 1, " ");
      if (v % 8 == 0) std::fputc('\n', file.file);
    } else {
      qv::write_values(file.file, values, k, "\n");
    }
  }
  std::fputc('\n', file.file);
  // A full disk must not pass for a written file.
  if (!output.file.commit()) {
    qv::send_file_message(context, qv::kCannotClose, T::close, output.file.failure());
    return QUORVANE_STATUS_ERROR;
  }
  return QUORVANE_STATUS_OK;
}

quorvane_sizemap_t *quorvane_sizemap_new_read_bb(quorvane_mesh_t *mesh, const char *path) {
  using T = qv::read_bb_texts;
  quorvane_context_t *context = nullptr;
  if (!mesh || quorvane_mesh_get_context(mesh, &context) != QUORVANE_STATUS_OK) return nullptr;
  if (!path) {
    qv::message(context, qv::kNullName, T::null_name);
    return nullptr;
  }
  // Before the open: a pipe would hold it until a writer came.
  if (const char *why = qv::input_refusal(path)) {
    char text[512];
    std::snprintf(text, sizeof text, "sizemap:read_bb : %s: %s.\n", path, why);
    qv::message(context, qv::kCannotOpen, text);
    qv::message(context, qv::kCannotOpen, T::open);
    return nullptr;
  }
  qv::FileCloser file{std::fopen(path, "r")};
  if (!file.file) {
    qv::message(context, qv::kCannotOpen, T::open);
    return nullptr;
  }
  qv::note_run_input(fileno(file.file), path);
  int dimension = 0, count = 0, k = 0, n = 0, kind = 0;
  if (!qv::next_int(file.file, &dimension) || dimension != qv::kDimension) {
    qv::message(context, qv::kMismatch, T::mismatch);
    return nullptr;
  }
  if (quorvane_mesh_get_vertex_count(mesh, &count) != QUORVANE_STATUS_OK) {
    qv::message(context, qv::kCannotAccess, T::mesh);
    return nullptr;
  }
  if (!qv::next_int(file.file, &k) || !qv::next_int(file.file, &n) || n != count) {
    qv::message(context, qv::kMismatch, T::mismatch);
    return nullptr;
  }
  if (!qv::next_int(file.file, &kind) || kind != qv::kBbPerVertexKind) {
    qv::message(context, qv::kUnsupportedType, T::unknown_type);
    return nullptr;
  }
  if (k != 1 && k != qv::kDimension * (qv::kDimension + 1) / 2) {
    qv::message(context, qv::kWrongFieldCount, "sizemap:read_bb : Error : wrong number of fields in bb file.\n");
    return nullptr;
  }
  auto *store = qv::sizemap_store_new(n, k);
  if (!store) return nullptr;
  const long long total = static_cast<long long>(n) * k;
  // A file holding fewer values than announced, or one that is no size,
  // is refused: a missing or unreadable value must not become a size of 0.
  qv::Token token;
  long long i = 0;
  for (; i < total && qv::next_token(file.file, &token) && token.parse(&store->values[i]); ++i) {
  }
  if (i < total || !qv::store_holds_sizes(store, n, k, k)) {
    qv::sizemap_store_release(store);
    qv::message(context, qv::kCannotAccess, k == 1 ? T::data : T::aniso_data);
    return nullptr;
  }
  return qv::sizemap_new_on_store(mesh, k == 1 ? QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX
                                               : QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX,
                                  store, false);
}

quorvane_status_t quorvane_sizemap_write_sol(quorvane_sizemap_t *map, const char *path) {
  using T = qv::write_sol_texts;
  if (!map) return QUORVANE_STATUS_ERROR;
  quorvane_context_t *context = map->context;
  if (!path) {
    qv::message(context, qv::kNullName, T::null_name);
    return QUORVANE_STATUS_ERROR;
  }
  const int index = qv::kwfile_open(path, qv::kwfile_mode_write, 2, qv::kDimension);
  if (index <= 0) {
    qv::send_file_message(context, qv::kCannotOpen, T::open, qv::kwfile_write_failure());
    return QUORVANE_STATUS_ERROR;
  }
  int status = QUORVANE_STATUS_OK;
  int n = 0;
  const int k = qv::values_to_write<T>(map);
  if (k == 0) {
    status = QUORVANE_STATUS_ERROR;
  } else if ((status = quorvane_mesh_get_vertex_count(map->parent_mesh, &n)) != QUORVANE_STATUS_OK) {
    qv::message(context, qv::kCannotAccess, T::mesh);
  } else {
    const int type = k == 1 ? qv::kSolScalar : qv::kSolSymmetricTensor;
    qv::kwfile_set_keyword(index, qv::KwSolAtVertices, n, std::span<const int>(&type, 1));
    for (int v = 1; v <= n; ++v) {
      double values[qv::metric::kValues];
      if ((status = qv::sizemap_eval_vertex(map, v, values)) != QUORVANE_STATUS_OK) {
        qv::message(context, qv::kCannotAccess, k == 1 ? T::data : T::aniso_data);
        break;
      }
      qv::kwfile_set_line(index, qv::KwSolAtVertices, {}, std::span<const double>(values, static_cast<size_t>(k)));
    }
  }
  // A failure above leaves no file: the path keeps what it held.
  if (status != QUORVANE_STATUS_OK) qv::kwfile_abandon(index);
  if (qv::kwfile_close(index) == 0 && status == QUORVANE_STATUS_OK) {
    qv::send_file_message(context, qv::kCannotClose, T::close, qv::kwfile_write_failure());
    return QUORVANE_STATUS_ERROR;
  }
  return status;
}

quorvane_sizemap_t *quorvane_sizemap_new_read_sol(quorvane_mesh_t *mesh, const char *path) {
  using T = qv::read_sol_texts;
  quorvane_context_t *context = nullptr;
  if (!mesh || quorvane_mesh_get_context(mesh, &context) != QUORVANE_STATUS_OK) return nullptr;
  if (!path) {
    qv::message(context, qv::kNullName, T::null_name);
    return nullptr;
  }
  int version = 0, dimension = 0;
  const int index = qv::kwfile_open(path, qv::kwfile_mode_read, &version, &dimension);
  if (index <= 0) {
    // What the file holds that no solution file may, when that is why.
    if (const char *fault = qv::kwfile_error_text(0); index == 0 && fault[0]) {
      char text[512];
      std::snprintf(text, sizeof text, "sizemap:read_sol : %s: %s.\n", path, fault);
      qv::message(context, qv::kCannotOpen, text);
    }
    qv::message(context, qv::kCannotOpen, T::open);
    return nullptr;
  }
  // Everything below ends by closing the file, with a message should that fail.
  auto close = [&](quorvane_sizemap_t *map) {
    if (qv::kwfile_close(index) == 0) qv::message(context, qv::kCannotClose, T::close);
    return map;
  };
  int ntypes = 0, solution_size = 0, type = 0;
  const int n = qv::kwfile_stat_keyword(index, qv::KwSolAtVertices, &ntypes, &solution_size, std::span<int>(&type, 1));
  if (n <= 0) {
    qv::message(context, qv::kUnsupportedType, T::unknown_type);
    return close(nullptr);
  }
  int count = 0;
  if (quorvane_mesh_get_vertex_count(mesh, &count) != QUORVANE_STATUS_OK) {
    qv::message(context, qv::kCannotAccess, T::mesh);
    return close(nullptr);
  }
  if (n != count) {
    qv::message(context, qv::kMismatch, T::mismatch);
    return close(nullptr);
  }
  if (ntypes != 1 || (type != qv::kSolScalar && type != qv::kSolSymmetricTensor)) {
    qv::message(context, qv::kUnsupportedType, T::type);
    return close(nullptr);
  }
  // A metric of the plane onto a mesh of space would leave its third axis at
  // 0 (no size across the plane), and the other way round: refused. A size
  // is a size in any dimension.
  int mesh_dimension = 3;
  if (type == qv::kSolSymmetricTensor && quorvane_mesh_get_dimension(mesh, &mesh_dimension) == QUORVANE_STATUS_OK &&
      dimension != mesh_dimension) {
    char text[512];
    std::snprintf(text, sizeof text, "sizemap:read_sol : %s: the metrics are of dimension %d, the mesh of dimension %d.\n",
                  path, dimension, mesh_dimension);
    qv::message(context, qv::kMismatch, text);
    qv::message(context, qv::kMismatch, T::mismatch);
    return close(nullptr);
  }
  const int k = type == qv::kSolScalar ? 1 : qv::metric::kValues;
  auto *store = qv::sizemap_store_new(n, k);
  if (!store) return close(nullptr);
  // A scalar, or the dimension's tensor components first (a 2-D file fills
  // M11, M21, M22).
  const int components = type == qv::kSolScalar ? 1 : dimension * (dimension + 1) / 2;
  if ((version == 1 || version == 2) && qv::kwfile_goto_keyword(index, qv::KwSolAtVertices) == 0) {
    for (int v = 0; v < n; ++v) {
      double *values = store->values + static_cast<long long>(v) * k;
      if (version == 1) {
        float single[qv::metric::kValues] = {};
        qv::kwfile_get_line(index, qv::KwSolAtVertices, {}, std::span<float>(single, static_cast<size_t>(components)));
        for (int c = 0; c < components; ++c) values[c] = single[c];
      } else {
        qv::kwfile_get_line(index, qv::KwSolAtVertices, {}, std::span<double>(values, static_cast<size_t>(components)));
      }
    }
  }
  // The file counts every value it could not read: a short file or a word
  // that is no number. Missing values must not become sizes of 0.
  char fault[512] = "";
  if (const char *what = qv::kwfile_error_text(index); what[0])
    std::snprintf(fault, sizeof fault, "sizemap:read_sol : %s: %s.\n", path, what);
  const bool whole = qv::kwfile_close(index) != 0;
  if (!whole || !qv::store_holds_sizes(store, n, k, components)) {
    qv::sizemap_store_release(store);
    if (fault[0]) qv::message(context, qv::kCannotAccess, fault);
    qv::message(context, qv::kCannotAccess, k == 1 ? T::data : T::aniso_data);
    return nullptr;
  }
  return qv::sizemap_new_on_store(mesh, k == 1 ? QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX
                                               : QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX,
                                  store, false);
}

}  // extern "C"
