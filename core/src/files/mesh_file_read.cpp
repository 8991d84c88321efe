// Reads a .mesh/.meshb file into a new in-memory mesh.

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <span>

#include "common/support/qv_memory.h"
#include "core/src/files/foreign_file.h"
#include "core/src/files/kwfile.h"
#include "core/src/files/mesh_file_kinds.h"
#include "quorvane/mesh_file.h"
#include "quorvane/message.h"

namespace qv {
namespace {

#define QV_READ_TEXT(text) "quorvane_mesh_new_read_mesh : " text
#define QV_READ_TEXT2(text) QV_MESH_READ_PREFIX text

// Lines of `corners` vertex numbers and a reference into the vertex and tag
// arrays of the mesh, with copies of a size known here.
template <int Corners>
void split_lines(const int *lines, int n, int *vertices, int *tags) {
  for (int k = 0; k < n; ++k, lines += Corners + 1, vertices += Corners) {
    std::copy_n(lines, Corners, vertices);
    tags[k] = lines[Corners];
  }
}

void split_lines(int corners, const int *lines, int n, int *vertices, int *tags) {
  switch (corners) {
    case 2:
      return split_lines<2>(lines, n, vertices, tags);
    case 3:
      return split_lines<3>(lines, n, vertices, tags);
    case 4:
      return split_lines<4>(lines, n, vertices, tags);
    case 5:
      return split_lines<5>(lines, n, vertices, tags);
    case 6:
      return split_lines<6>(lines, n, vertices, tags);
    default:
      return split_lines<8>(lines, n, vertices, tags);
  }
}

// What the items of an element keyword are called in a message.
const char *element_word(int keyword) {
  switch (keyword) {
    case KwEdges:
      return "edge";
    case KwTriangles:
      return "triangle";
    case KwTetrahedra:
      return "tetrahedron";
    default:
      return "quadrangle";
  }
}

// The first failure ends the read: it sends its message and keeps the status
// for the clean-up.
struct Reader {
  quorvane_context_t *context;
  int file;
  quorvane_mesh_t *mesh;
  const char *name = "";
  int status = QUORVANE_STATUS_OK;
  int dimension = 3;
  int vertices = 0;

  bool fail(int code, const char *text, int with_status) {
    quorvane_context_send_message(context, code, text);
    status = with_status;
    return false;
  }
  // A setter's or getter's result: true when it succeeded.
  bool check(int result, int code, const char *text) {
    return result == QUORVANE_STATUS_OK || fail(code, text, result);
  }
  // A number of the file that names no item it may name: the message says
  // which keyword, which of its lines, what the number names and the range,
  // or, when there is nothing to name, the keyword `target` the file lacks.
  bool fail_index(int keyword, long long item, const char *what, long long value, long long high,
                  const char *target) {
    const long long line = kwfile_line_of_item(file, keyword, item);
    char where[128];
    std::snprintf(where, sizeof where, line > 0 ? "\"%s\" line %lld" : "\"%s\" item %lld",
                  kwfile_keyword_table[keyword].name, line > 0 ? line : item);
    char text[512];
    if (high > 0)
      std::snprintf(text, sizeof text, QV_READ_TEXT("%s: %s: %s %lld is outside 1 to %lld.\n"), name, where,
                    what, value, high);
    else
      std::snprintf(text, sizeof text,
                    QV_READ_TEXT("%s: %s: %s %lld names nothing: the file has no \"%s\".\n"), name, where,
                    what, value, target);
    return fail(-2003, text, QUORVANE_STATUS_ERROR);
  }
  // A number of the file outside the few values its keyword defines: the
  // same message shape, with the values it may take.
  bool fail_value(int keyword, long long item, const char *what, long long value, const char *allowed) {
    const long long line = kwfile_line_of_item(file, keyword, item);
    char where[128];
    std::snprintf(where, sizeof where, line > 0 ? "\"%s\" line %lld" : "\"%s\" item %lld",
                  kwfile_keyword_table[keyword].name, line > 0 ? line : item);
    char text[512];
    std::snprintf(text, sizeof text, QV_READ_TEXT("%s: %s: %s %lld is not %s.\n"), name, where, what, value,
                  allowed);
    return fail(-2003, text, QUORVANE_STATUS_ERROR);
  }
  bool go_to(int keyword, int code, const char *text) {
    return kwfile_goto_keyword(file, keyword) == 0 || fail(code, text, QUORVANE_STATUS_ERROR);
  }
  int lines(int keyword) { return kwfile_stat_keyword(file, keyword, nullptr, nullptr); }
  void line(int keyword, std::span<int> ints, std::span<double> reals = {}) {
    std::fill(ints.begin(), ints.end(), 0);
    kwfile_get_line(file, keyword, ints, reals);
  }

  // Clears a property of items 1..n (`what`, of the keyword `target`), then
  // sets it on each listed item; an index outside 1..n is a fault of the
  // file, also when there is no item at all.
  bool read_flag_list(int keyword, int n, const char *what, const char *target,
                      quorvane_status_t (*set)(quorvane_mesh_t *, int, const int *), int goto_code,
                      const char *goto_text, int clear_code, const char *clear_text, int set_code,
                      const char *set_text) {
    if (lines(keyword) <= 0) return true;
    if (!go_to(keyword, goto_code, goto_text)) return false;
    const int zero = 0, one = 1;
    for (int i = 1; i <= n; ++i)
      if (!check(set(mesh, i, &zero), clear_code, clear_text)) return false;
    const int total = lines(keyword);
    for (int k = 1; k <= total; ++k) {
      int index = 0;
      line(keyword, std::span(&index, 1));
      if (!readable()) return fail_short_read();
      if (index < 1 || index > n) return fail_index(keyword, k, what, index, n, target);
      if (!check(set(mesh, index, &one), set_code, set_text)) return false;
    }
    return true;
  }

  bool read_vertices() {
    vertices = lines(KwVertices);
    if (vertices <= 0) return read_required_vertices();  // any entry names nothing
    if (!check(quorvane_mesh_set_vertex_count(mesh, vertices), -3010,
               QV_READ_TEXT("Unable to allocate memory for vertices storage.\n")))
      return false;
    if (!go_to(KwVertices, -2011, QV_READ_TEXT("Unknown error0 while trying to read vertices.\n")))
      return false;
    const char *store = QV_READ_TEXT2("Unable to store vertices.\n");
    int coordinates_status = 0, tags_status = 0;
    double *coordinates =
        mesh_in_memory_reals_to_fill(mesh, mesh_position_vertex_coordinates, &coordinates_status);
    int *tags =
        coordinates ? mesh_in_memory_ints_to_fill(mesh, mesh_position_vertex_tag, &tags_status) : nullptr;
    if (coordinates_status != 0 || tags_status != 0) return fail(-2012, store, QUORVANE_STATUS_NOMEM);
    if (tags) {
      // Straight into the mesh's arrays: a 3-D line is the three
      // coordinates of a vertex and its tag.
      const auto n = static_cast<std::size_t>(vertices);
      if (dimension == 3 && kwfile_get_lines(file, KwVertices, vertices, std::span(tags, n),
                                             std::span(coordinates, 3 * n)) != vertices)
        return fail_short_read();
      constexpr int kBlock = 1024;
      std::array<double, 2 * kBlock> xy;
      for (int done = 0; dimension == 2 && done < vertices;) {
        const int m = std::min(kBlock, vertices - done);
        if (kwfile_get_lines(file, KwVertices, m, std::span(tags + done, static_cast<std::size_t>(m)),
                             std::span(xy.data(), 2 * static_cast<std::size_t>(m))) != m)
          return fail_short_read();
        for (int k = 0; k < m; ++k, ++done) {
          double *xyz = coordinates + 3 * static_cast<std::size_t>(done);
          xyz[0] = xy[2 * k];
          xyz[1] = xy[2 * k + 1];
          xyz[2] = 0;
        }
      }
    } else {
      for (int i = 1; i <= vertices; ++i) {
        int tag = 0;
        double xyz[3] = {0, 0, 0};
        kwfile_get_line(file, KwVertices, std::span(&tag, 1),
                        std::span(xyz, static_cast<std::size_t>(dimension)));
        if (!check(quorvane_mesh_set_vertex_coordinates(mesh, i, xyz), -2012, store) ||
            !check(quorvane_mesh_set_vertex_tag(mesh, i, &tag), -2012, store))
          return false;
      }
    }
    return read_required_vertices();
  }

  bool read_required_vertices() {
    const char *required = QV_READ_TEXT2("Unable to set vertex required property.\n");
    return read_flag_list(KwRequiredVertices, vertices, "vertex", "Vertices",
                          quorvane_mesh_set_vertex_required_property, -2011,
                          QV_READ_TEXT2("Unknown error1 while trying to read RequiredVertices.\n"), -2012,
                          required, -2012, required);
  }

  // False once the file has a fault: the line just read is not whole.
  bool readable() { return kwfile_error_text(file)[0] == '\0'; }

  // Vertex numbers of the lines of a block: each in 1..vertices.
  bool check_vertices(int keyword, int first_item, const int *block, int n, int width, int count) {
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < count; ++j) {
        const int v = block[k * width + j];
        if (v < 1 || v > vertices)
          return fail_index(keyword, first_item + k, "vertex", v, vertices, "Vertices");
      }
    return true;
  }

  // A file that ends early or holds a word where a number belongs: closing
  // the file reports it.
  bool fail_short_read() {
    status = QUORVANE_STATUS_ERROR;
    return false;
  }

  // Lines of a base or P2/Q2 keyword as elements first, first + 1, ...: the
  // corner vertices, then `extra` extra vertices, then the reference. Read
  // in blocks: element keywords are most of a large file.
  bool read_elements(const MeshFileKind &kind, int keyword, int first, int extra) {
    if (!go_to(keyword, kind.read_goto_code, kind.read_goto_text)) return false;
    const int total = lines(keyword);
    if (total == 0) return true;
    // Linear elements of the mesh's own store go straight into its arrays.
    int status_vertices = 0, status_tags = 0;
    int *vertex_array =
        extra == 0 ? mesh_in_memory_ints_to_fill(mesh, kind.vertices_position, &status_vertices) : nullptr;
    int *tag_array =
        vertex_array ? mesh_in_memory_ints_to_fill(mesh, kind.tag_position, &status_tags) : nullptr;
    if (status_vertices != 0 || status_tags != 0)
      return fail(kind.read_store_code, kind.read_store_text, QUORVANE_STATUS_NOMEM);
    int element_count = 0;
    kind.get_count(mesh, &element_count);
    if (tag_array && first - 1 + total > element_count)
      return fail(kind.read_store_code, kind.read_store_text, QUORVANE_STATUS_ERROR);
    // Large blocks come straight from the file; a small one on the stack
    // does when memory is short.
    const int width = kind.corners + extra + 1;
    const int code = 1000 * kind.family + extra;
    constexpr int kSmallBlock = 1024, kLargeBlock = 16384;
    std::array<int, kSmallBlock * 11> small;  // 11: the longest line, a quadratic tetrahedron
    unique_block<int> large(
        total > kSmallBlock ? alloc_array<int>(static_cast<long long>(kLargeBlock) * width) : nullptr);
    const int block_lines = large ? kLargeBlock : kSmallBlock;
    int *block = large ? large.get() : small.data();
    for (int done = 0; done < total;) {
      const int n = std::min(block_lines, total - done);
      if (kwfile_get_int_lines(file, keyword, n, std::span(block, static_cast<std::size_t>(n * width))) != n)
        return fail_short_read();
      if (!check_vertices(keyword, done + 1, block, n, width, kind.corners + extra)) return false;
      if (tag_array) {
        const auto at = static_cast<std::size_t>(first - 1 + done);
        split_lines(kind.corners, block, n, vertex_array + at * static_cast<std::size_t>(kind.corners),
                    tag_array + at);
        done += n;
        continue;
      }
      for (int k = 0; k < n; ++k, ++done) {
        const int *values = block + k * width;
        const int element = first + done;
        if (!check(kind.set_vertices(mesh, element, values), kind.read_store_code, kind.read_store_text) ||
            !check(kind.set_tag(mesh, element, values + kind.corners + extra), kind.read_store_code,
                   kind.read_store_text))
          return false;
        if (extra > 0 && !check(kind.set_extra(mesh, element, code, values + kind.corners),
                                kind.read_store_code, kind.read_store_text))
          return false;
      }
    }
    return true;
  }

  // Lines of an extra-vertex keyword: element, count, values. The element
  // gets the values up to the first zero, at most 10, followed by zeros.
  bool read_extra_vertices(const MeshFileKind &kind) {
    if (!go_to(kind.extra_keyword, kind.read_goto_code, kind.read_goto_text)) return false;
    const int code = 1000 * kind.family + kind.extra_written;
    const int total = lines(kind.extra_keyword);
    int elements = 0;
    kind.get_count(mesh, &elements);
    for (int k = 1; k <= total; ++k) {
      std::array<int, 12> values{};  // element, count, 10 values
      line(kind.extra_keyword, values);
      if (!readable()) return fail_short_read();
      // Any other count would hand a part of the line on as the element's
      // nodes (a six-node triangle from the first three of seven). A line
      // on no element fails where it is stored.
      const bool placed = values[0] >= 1 && values[0] <= elements;
      if (placed && values[1] != kind.extra_written) {
        char allowed[64];
        std::snprintf(allowed, sizeof allowed, "%d, the extra vertices of a quadratic %s", kind.extra_written,
                      element_word(kind.base_keyword));
        return fail_value(kind.extra_keyword, k, "count", values[1], allowed);
      }
      std::array<int, 10> list{};
      const int count = std::clamp(values[1], 0, 10);
      for (int j = 0; j < count && values[2 + j] != 0; ++j) {
        if (values[2 + j] < 0 || values[2 + j] > vertices)
          return fail_index(kind.extra_keyword, k, "vertex", values[2 + j], vertices, "Vertices");
        list[j] = values[2 + j];
      }
      if (!check(kind.set_extra(mesh, values[0], code, list.data()), kind.read_store_code,
                 kind.read_store_text))
        return false;
    }
    return true;
  }

  // One family in the layout chosen by the mode; true in *ardeo when it was
  // read from its P2/Q2 keyword.
  bool read_family(const MeshFileKind &kind, int mode, bool *ardeo) {
    const int base = lines(kind.base_keyword);
    const int p2 = kind.p2_keyword ? lines(kind.p2_keyword) : 0;
    const int extra = kind.extra_keyword ? lines(kind.extra_keyword) : 0;
    *ardeo = kind.family != 0 && (mode == 2 || (mode == 4 && p2 > 0) || (mode == 3 && p2 > 0 && extra == 0));
    if (*ardeo) {
      const long long total = static_cast<long long>(base) + p2;
      if (total > INT_MAX) return fail(kind.read_store_code, kind.read_store_text, QUORVANE_STATUS_ERROR);
      return check(kind.set_count(mesh, static_cast<int>(total)), kind.read_store_code,
                   kind.read_store_text) &&
             read_elements(kind, kind.base_keyword, 1, 0) &&
             read_elements(kind, kind.p2_keyword, base + 1, kind.extra_written);
    }
    if (!check(kind.set_count(mesh, base), kind.read_store_code, kind.read_store_text) ||
        !read_elements(kind, kind.base_keyword, 1, 0))
      return false;
    return kind.family == 0 || read_extra_vertices(kind);
  }

  bool read_elements_and_lists(int mode, int *layout) {
    bool any_ardeo = false;
    for (const MeshFileKind &kind : mesh_file_kinds) {
      bool ardeo = false;
      if (!read_family(kind, mode, &ardeo)) return false;
      any_ardeo |= ardeo;
      if (kind.required_keyword &&
          !read_flag_list(kind.required_keyword, lines(kind.base_keyword), element_word(kind.base_keyword),
                          kwfile_keyword_table[kind.base_keyword].name, kind.set_required,
                          kind.read_goto_code, kind.read_goto_text, kind.read_store_code,
                          kind.read_store_text, kind.read_store_code, kind.read_store_text))
        return false;
    }
    if (layout)
      *layout = mode == 2   ? QUORVANE_MESH_LAYOUT_ARDEO
                : any_ardeo ? QUORVANE_MESH_LAYOUT_MIXED
                            : QUORVANE_MESH_LAYOUT_EXTRA_VERTICES;
    const char *corner_text = QV_READ_TEXT2("Unable to set vertex corner property.\n");
    if (!read_flag_list(KwCorners, vertices, "vertex", "Vertices", quorvane_mesh_set_vertex_corner_property,
                        -2031, QV_READ_TEXT2("Unknown error1 while trying to read Corners.\n"), -2030,
                        QV_READ_TEXT2("Unable to unset vertex corner property.\n"), -2030, corner_text))
      return false;
    int edges = 0;
    const char *ridge_text = QV_READ_TEXT2("Unable to set edge ridge property.\n");
    return check(quorvane_mesh_get_edge_count(mesh, &edges), -2040,
                 QV_READ_TEXT2("Unable to get number of edges.\n")) &&
           read_flag_list(KwRidges, edges, "edge", "Edges", quorvane_mesh_set_edge_ridge_property, -2040,
                          QV_READ_TEXT2("Unknown error1 while trying to read Ridges.\n"), -2041, ridge_text,
                          -2041, ridge_text);
  }

  // All vectors of "Normals" or "Tangents" (third component 0 in 2D), or
  // null after a failure.
  unique_block<double> read_vectors(int keyword, const char *memory_text, const char *goto_text, int *count) {
    *count = lines(keyword);
    unique_block<double> table(alloc_array<double>(3LL * *count));
    if (!table) {
      fail(-3060, memory_text, QUORVANE_STATUS_NOMEM);
      return nullptr;
    }
    if (!go_to(keyword, -2061, goto_text)) return nullptr;
    for (int i = 0; i < *count; ++i)
      kwfile_get_line(file, keyword, {}, std::span(table.get() + 3 * i, static_cast<std::size_t>(dimension)));
    return table;
  }

  // What a line of a link keyword names: items 1..n (`item`, of the keyword
  // `items`) and vectors 1..nvectors (`vector`, of the keyword `vectors`).
  struct LinkTargets {
    const char *item, *items, *vector, *vectors;
  };

  // Zeroes the vectors at the `corners` local vertices of items 1..n, then
  // applies the lines (item, corner, vector index[, unused]); a number out
  // of range, or naming something the file does not have, is a fault of the
  // file.
  template <class Set>
  bool read_vector_links(int keyword, int n, int corners, const LinkTargets &names, const double *vectors,
                         int nvectors, Set set, int store_code, const char *store_text) {
    const double zero[3] = {0, 0, 0};
    for (int i = 1; i <= n; ++i)
      for (int c = 1; c <= corners; ++c)
        if (!check(set(i, c, zero), store_code, store_text)) return false;
    const int total = lines(keyword);
    for (int k = 1; k <= total; ++k) {
      int values[4] = {};
      line(keyword, values);
      if (!readable()) return fail_short_read();
      const int item = values[0], corner = corners > 1 ? values[1] : 1, vector = values[corners > 1 ? 2 : 1];
      if (item < 1 || item > n) return fail_index(keyword, k, names.item, item, n, names.items);
      if (corner < 1 || corner > corners) return fail_index(keyword, k, "corner", corner, corners, "");
      if (vector < 1 || vector > nvectors)
        return fail_index(keyword, k, names.vector, vector, nvectors, names.vectors);
      if (!check(set(item, corner, vectors + 3 * (vector - 1)), store_code, store_text)) return false;
    }
    return true;
  }

  // The normal links name vectors of "Normals": without it, a link names
  // nothing.
  bool read_normals() {
    int count = 0;
    unique_block<double> normals;
    if (lines(KwNormals) > 0) {
      normals = read_vectors(KwNormals, QV_READ_TEXT2("Not enough memory while trying to read Normals.\n"),
                             QV_READ_TEXT2("Unknown error1 while trying to read Normals.\n"), &count);
      if (!normals) return false;
    }
    const double *table = normals.get();
    if (lines(KwNormalAtVertices) > 0) {
      if (!go_to(KwNormalAtVertices, -2061,
                 QV_READ_TEXT2("Unknown error1 while trying to read NormalAtVertices.\n")) ||
          !read_vector_links(
              KwNormalAtVertices, vertices, 1, {"vertex", "Vertices", "normal", "Normals"}, table, count,
              [&](int i, int, const double *xyz) {
                return quorvane_mesh_set_vertex_normal_coordinates(mesh, i, xyz);
              },
              -2060, QV_READ_TEXT2("Unable to store NormalAtVertices.\n")))
        return false;
    }
    struct CornerNormals {
      int keyword;
      int corners;
      LinkTargets names;
      const char *goto_text;
      quorvane_status_t (*get_count)(quorvane_mesh_t *, int *);
      const char *count_text;
      quorvane_status_t (*set)(quorvane_mesh_t *, int, int, const double *);
      int store_code;
      const char *store_text;
    };
    static constexpr CornerNormals kCornerNormals[] = {
        {KwNormalAtTriangleVertices,
         3,
         {"triangle", "Triangles", "normal", "Normals"},
         QV_READ_TEXT2("Unknown error1 while trying to read NormalAtTriangleVertices.\n"),
         quorvane_mesh_get_triangle_count,
         QV_READ_TEXT2("Unable to get number of triangles.\n"),
         quorvane_mesh_set_triangle_vertex_normal_coordinates,
         -2062,
         QV_READ_TEXT2("Unable to store NormalAtTriangleVertices.\n")},
        {KwNormalAtQuadrilateralVertices,
         4,
         {"quadrangle", "Quadrilaterals", "normal", "Normals"},
         QV_READ_TEXT2("Unknown error1 while trying to read NormalAtQuadrilateralVertices.\n"),
         quorvane_mesh_get_quadrangle_count,
         QV_READ_TEXT2("Unable to get number of quadrangles.\n"),
         quorvane_mesh_set_quadrangle_vertex_normal_coordinates,
         -2063,
         QV_READ_TEXT2("Unable to store NormalAtQuadrilateralVertices.\n")},
    };
    for (const CornerNormals &c : kCornerNormals) {
      if (lines(c.keyword) <= 0) continue;
      int n = 0;
      if (!go_to(c.keyword, -2061, c.goto_text) || !check(c.get_count(mesh, &n), -2020, c.count_text))
        return false;
      if (!read_vector_links(
              c.keyword, n, c.corners, c.names, table, count,
              [&](int i, int corner, const double *xyz) { return c.set(mesh, i, corner, xyz); }, c.store_code,
              c.store_text))
        return false;
    }
    return true;
  }

  // As the normals: tangent links without "Tangents" name nothing.
  bool read_tangents() {
    int count = 0;
    unique_block<double> tangents;
    if (lines(KwTangents) > 0) {
      tangents = read_vectors(KwTangents, QV_READ_TEXT2("Not enough memory while trying to read Tangents.\n"),
                              QV_READ_TEXT2("Unknown error1 while trying to read Tangents.\n"), &count);
      if (!tangents) return false;
    }
    if (lines(KwTangentAtEdgeVertices) <= 0) return true;
    int edges = 0;
    if (!go_to(KwTangentAtEdgeVertices, -2064,
               QV_READ_TEXT2("Unknown error1 while trying to read TangentAtEdgeVertices.\n")) ||
        !check(quorvane_mesh_get_edge_count(mesh, &edges), -2040,
               QV_READ_TEXT2("Unable to get number of edges.\n")))
      return false;
    return read_vector_links(
        KwTangentAtEdgeVertices, edges, 2, {"edge", "Edges", "tangent", "Tangents"}, tangents.get(), count,
        [&](int i, int end, const double *xyz) {
          return quorvane_mesh_set_edge_vertex_tangent_coordinates(mesh, i, end, xyz);
        },
        -2064, QV_READ_TEXT2("Unable to store TangentAtEdgeVertices.\n"));
  }

  bool read_subdomains() {
    const int count = lines(KwSubDomainFromGeom);
    if (count <= 0) return true;
    const char *store = QV_READ_TEXT2("Unable to store subdomains.\n");
    if (!check(quorvane_mesh_set_subdomain_count(mesh, count), -2050, store) ||
        !go_to(KwSubDomainFromGeom, -2051, QV_READ_TEXT2("Unknown error1 while trying to read subomains.\n")))
      return false;
    // Seeds of kinds 2, 3 and 4 name an edge, a triangle or a quadrangle of
    // the mesh, or none by 0; other kinds name none.
    struct Seed {
      const char *word, *keyword;
      quorvane_status_t (*get_count)(quorvane_mesh_t *, int *);
    };
    static constexpr Seed kSeeds[] = {
        {"seed edge", "Edges", quorvane_mesh_get_edge_count},
        {"seed triangle", "Triangles", quorvane_mesh_get_triangle_count},
        {"seed quadrangle", "Quadrilaterals", quorvane_mesh_get_quadrangle_count}};
    int seeds[3] = {};
    for (int k = 0; k < 3; ++k) kSeeds[k].get_count(mesh, &seeds[k]);
    for (int i = 1; i <= count; ++i) {
      int v[4] = {};  // seed kind, seed index, orientation, tag
      line(KwSubDomainFromGeom, v);
      if (!readable()) return fail_short_read();
      // Kinds 2 to 4 name a seed, 0 none; the side is a sign. Any other
      // number is no subdomain the file can mean.
      if (v[0] < 0 || v[0] == 1 || v[0] > 4)
        return fail_value(KwSubDomainFromGeom, i, "seed kind", v[0],
                          "0 (none), 2 (an edge), 3 (a triangle) or 4 (a quadrangle)");
      if (v[2] < -1 || v[2] > 1) return fail_value(KwSubDomainFromGeom, i, "side", v[2], "-1, 0 or 1");
      const bool seeded = v[0] >= 2 && v[0] <= 4;
      if (seeded && (v[1] < 0 || v[1] > seeds[v[0] - 2]))
        return fail_index(KwSubDomainFromGeom, i, kSeeds[v[0] - 2].word, v[1], seeds[v[0] - 2],
                          kSeeds[v[0] - 2].keyword);
      const int seed_type = seeded ? 1000 * (v[0] - 1) : 0;
      const int orientation = (v[2] > 0) - (v[2] < 0);
      if (!check(quorvane_mesh_set_subdomain_description(mesh, i, v[3], seed_type, v[1], orientation), -2050,
                 store))
        return false;
    }
    return true;
  }
};

// One message for a failure: its fixed text when the cause is unknown, else
// the text's start, the file and the cause.
void send_cause(quorvane_context_t *context, int code, const char *fixed, const char *start, const char *name,
                const char *cause) {
  if (!cause || !cause[0]) {
    quorvane_context_send_message(context, code, fixed);
    return;
  }
  char text[768];
  std::snprintf(text, sizeof text, "%s%s: %s.\n", start, name ? name : "", cause);
  quorvane_context_send_message(context, code, text);
}

// Why the file did not open: what it holds when that is no keyword mesh
// file (another format, nothing, zero bytes), else what the keyword
// library found.
void send_open_failure(quorvane_context_t *context, const char *name) {
  char cause[400];
  if (!describe_foreign_file(name, cause, sizeof cause))
    std::snprintf(cause, sizeof cause, "%s", kwfile_error_text(0));
  send_cause(context, -1000, QV_READ_TEXT("Error opening mesh file for reading.\n"),
             QV_READ_TEXT("Error opening mesh file for reading: "), name, cause);
}

quorvane_mesh_t *read_mesh(quorvane_context_t *context, const char *name, int mode, int *layout) {
  if (!context) return nullptr;
  Reader r{context, 0, nullptr};
  r.name = name ? name : "";
  int version = 0;
  r.file = kwfile_open(name, kwfile_mode_read, &version, &r.dimension);
  if (r.file == 0) {
    send_open_failure(context, name);
    return nullptr;
  }
  if (r.file < 0) {  // a version the library writes but does not read
    send_cause(context, -1002,
               QV_READ_TEXT("Error opening mesh file for reading : format version 3 is not read.\n"),
               QV_READ_TEXT("Error opening mesh file for reading : "), name, kwfile_error_text(0));
    return nullptr;
  }
  const char *first_unknown = nullptr;
  long long unknown_line = 0;
  if (const int unknown = kwfile_unknown_keywords(r.file, &first_unknown, &unknown_line)) {
    char text[512];
    std::snprintf(text, sizeof text,
                  QV_READ_TEXT("%s: %d unknown keyword%s skipped with the numbers after %s, the first \"%s\" "
                               "on line %lld.\n"),
                  r.name, unknown, unknown > 1 ? "s" : "", unknown > 1 ? "them" : "it", first_unknown,
                  unknown_line);
    quorvane_context_send_message(context, 1001, text);
  }
  if (!(r.mesh = quorvane_mesh_new_in_memory(context))) {
    r.fail(-3000, QV_READ_TEXT("Unable to allocate memory to create mesh.\n"), QUORVANE_STATUS_NOMEM);
  } else if (r.check(quorvane_mesh_set_dimension(r.mesh, r.dimension), -2002,
                     QV_READ_TEXT("Error setting mesh dimension.\n"))) {
    // Each step runs only when all before it succeeded.
    (void)(r.read_vertices() && r.read_elements_and_lists(mode, layout) && r.read_normals() &&
           r.read_tangents() && r.read_subdomains());
  }
  // A file that could not be read in full is not handed out as a mesh; the
  // message says what was found where, when the keyword library knows.
  char fault[400];
  std::snprintf(fault, sizeof fault, "%s", kwfile_error_text(r.file));
  if (kwfile_close(r.file) != 1) {
    send_cause(context, -2001, QV_READ_TEXT("Unknown error while reading the mesh.\n"),
               QV_READ_TEXT("Error while reading the mesh: "), name, fault);
    if (r.status == QUORVANE_STATUS_OK) r.status = QUORVANE_STATUS_ERROR;
  }
  if (r.status == QUORVANE_STATUS_OK) return r.mesh;
  if (r.status == QUORVANE_STATUS_NOMEM)
    quorvane_context_send_message(context, -3000, QV_READ_TEXT("Not enough memory.\n"));
  quorvane_mesh_delete(r.mesh);
  return nullptr;
}

}  // namespace
}  // namespace qv

extern "C" {

quorvane_mesh_t *quorvane_mesh_new_read_mesh_extended(quorvane_context_t *ctx, const char *name, int n, ...) {
  int mode = 3;
  int *layout = nullptr;
  std::va_list args;
  va_start(args, n);
  for (int i = 0; i < n; ++i) {
    const int key = va_arg(args, int);
    if (key == QUORVANE_MESH_READ_QUADRATIC_MODE) {
      mode = va_arg(args, int);
      if (mode < 1 || mode > 4) mode = 3;
    } else if (key == QUORVANE_MESH_READ_LAYOUT_OUT) {
      layout = va_arg(args, int *);
    } else {
      break;  // its value's type is unknown: nothing after it can be read
    }
  }
  va_end(args);
  return qv::read_mesh(ctx, name, mode, layout);
}

quorvane_mesh_t *quorvane_mesh_new_read_mesh(quorvane_context_t *ctx, const char *name) {
  return qv::read_mesh(ctx, name, 3, nullptr);
}

}  // extern "C"
