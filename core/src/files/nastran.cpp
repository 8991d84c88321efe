// NASTRAN bulk-data writer: GRID* cards for the vertices, one fixed-format
// card per element (80 columns at most, hexahedra and ten-node tetrahedra
// continued on a second line). Quadratic edges, triangles and tetrahedra
// are written as their three-, six- and ten-node cards (CBEAM3, CTRIA6,
// CTETRA); quadratic quadrangles, which have no card here, are refused.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/src/files/mesh_file_kinds.h"
#include "core/src/mesh/element_kinds.h"
#include "common/numerics/number_io.h"
#include "quorvane/bdf.h"
#include "core/src/files/output_file.h"
#include "core/src/files/unwritten_file.h"

namespace {

using qv::element_kind;

struct card {
  element_kind kind;
  const char *name;
  int code;           // message code of the kind
  const char *items;  // word of the messages
  // The kind's quadratic form: its place in mesh_file_kinds (-1: none),
  // its card (null: none here) and the extra vertices that card takes.
  int quadratic_kind;
  const char *quadratic_name;
  int extra;
  const char *one;  // one element, for the refusal of a quadratic form
};

constexpr card kCards[] = {
    {element_kind::edge, "CBAR", -2041, "edges", qv::kEdgeKind, "CBEAM3", 1, "edge"},
    {element_kind::triangle, "CTRIA3", -2021, "triangles", qv::kTriangleKind, "CTRIA6", 3, "triangle"},
    {element_kind::quadrangle, "CQUAD4", -2021, "quadrilaterals", qv::kQuadrangleKind, nullptr, 5, "quadrangle"},
    {element_kind::tetrahedron, "CTETRA", -2091, "tetrahedra", qv::kTetrahedronKind, "CTETRA", 6, "tetrahedron"},
    {element_kind::hexahedron, "CHEXA", -2091, "hexaedra", -1, nullptr, 0, "hexahedron"},
    {element_kind::pyramid, "CPYRAM", -2091, "pyramids", -1, nullptr, 0, "pyramid"},
    {element_kind::prism, "CPENTA", -2091, "prisms", -1, nullptr, 0, "prism"},
};

// A coordinate in a large field of 16 characters: "%.8E" at least, with
// more digits while they fit, stopping at the first that reads back to the
// same bits. 16 characters hold 9 or 10 significant digits where a double
// may need 17, so such values are rounded to what fits.
constexpr int kField = 16;

void large_field_real(char (&text)[kField + 1], double v) {
  char trial[qv::kRealTextSize];
  qv::format_real_scientific(text, sizeof text, v, 8);
  for (int digits = 9; digits <= 16; ++digits) {
    double back = 0;
    if (qv::parse_real(text, text + std::strlen(text), back) && back == v) return;
    const int n = qv::format_real_scientific(trial, sizeof trial, v, digits);
    if (n < 0 || n > kField) return;
    std::memcpy(text, trial, static_cast<std::size_t>(n) + 1);
  }
}

void report(quorvane_context_t *context, int code, const char *what, const char *items) {
  char text[160];
  std::snprintf(text, sizeof text, "quorvane_mesh_write_mesh : Error %s given mesh %s vertices.\n", what,
                items);
  quorvane_context_send_message(context, code, text);
}

// An element the NASTRAN file cannot hold, in words: the file and WHY
// (the element and what of it does not fit a card).
void refuse_card(quorvane_context_t *context, int code, const char *file_name, const char *why) {
  char text[4400];
  std::snprintf(text, sizeof text, "the NASTRAN file %s is not written: %s.\n", file_name, why);
  quorvane_context_send_message(context, code, text);
}

int count_or_zero(int (*count)(quorvane_mesh_t *, int *), quorvane_mesh_t *mesh) {
  int n = 0;
  return count(mesh, &n) == 0 && n > 0 ? n : 0;
}

// Appends one small field of 8 columns, the number right-aligned; false
// when it is wider.
bool small_field(std::string &line, long long value) {
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%8lld", value);
  if (n != 8) return false;
  line.append(text, 8);
  return true;
}

// Fixed format: the name in columns 1-8, then 8-column fields, at most 8
// of them after the name on a line (80 columns); an element with more than
// six vertices goes on with a continuation card, marked "+" in the last
// field of the first line and the first field of the next.
constexpr int kVerticesOnFirstLine = 6;

// The extra vertices of a quadratic element follow its corners in the
// cards' own order (an edge's in its middle; a triangle's on its sides 1-2,
// 2-3, 3-1; a tetrahedron's on 1-2, 2-3, 3-1, 1-4, 2-4, 3-4), as the mesh
// keeps them.
// `*count` gets how many (0 for a linear element); 0, the getter's status,
// or -1 for a quadratic form that has no card here.
int extra_vertices(quorvane_mesh_t *mesh, const card &c, int element, std::array<int, qv::kMaxExtraVertices> &list,
                   int *count, int vertices, quorvane_context_t *context, const char *file_name) {
  *count = 0;
  if (c.quadratic_kind < 0) return QUORVANE_STATUS_OK;
  const qv::MeshFileKind &kind = qv::mesh_file_kinds[c.quadratic_kind];
  int code = 0;
  if (int status = kind.get_extra(mesh, element, &code, list.data()); status != 0) {
    report(context, c.code, "accessing", (std::string(c.items) + " extra").c_str());
    return status;
  }
  if (code == 0 || code == 1000 * kind.family) return QUORVANE_STATUS_OK;
  char text[200];
  const int given = code % 1000;
  if (!c.quadratic_name || given < c.extra) {
    if (!c.quadratic_name)
      std::snprintf(text, sizeof text, "%s %d is quadratic, and a quadratic %s has no NASTRAN card here", c.one,
                    element, c.one);
    else
      std::snprintf(text, sizeof text, "%s %d has %d extra vertices, its NASTRAN card takes %d", c.one, element,
                    given, c.extra);
    refuse_card(context, c.code, file_name, text);
    return QUORVANE_STATUS_ERROR;
  }
  for (int j = 0; j < c.extra; ++j)
    if (list[static_cast<std::size_t>(j)] < 1 || list[static_cast<std::size_t>(j)] > vertices) {
      std::snprintf(text, sizeof text, "extra vertex %d of %s %d is no vertex of the mesh",
                    list[static_cast<std::size_t>(j)], c.one, element);
      refuse_card(context, c.code, file_name, text);
      return QUORVANE_STATUS_ERROR;
    }
  *count = c.extra;
  return QUORVANE_STATUS_OK;
}

// One element card; 0, the vertices getter's status, or -1 when the card
// cannot be written (an id, a tag or a vertex number wider than its 8
// columns included).
int write_card(std::FILE *f, quorvane_mesh_t *mesh, const card &c, int element, long long id, int vertices,
               quorvane_context_t *context, const char *file_name) {
  const qv::element_kind_info &kind = qv::kind_info(c.kind);
  int v[16] = {};
  if (int status = kind.vertices(mesh, element, v); status != 0) {
    report(context, c.code, "accessing", c.items);
    return status;
  }
  std::array<int, qv::kMaxExtraVertices> list{};
  int extra = 0;
  if (int status = extra_vertices(mesh, c, element, list, &extra, vertices, context, file_name); status != 0) return status;
  std::copy_n(list.data(), extra, v + kind.vertex_count);
  int tag = 0;
  if (kind.tag(mesh, element, &tag) != 0) tag = 0;
  char name[16];
  std::snprintf(name, sizeof name, "%-8s", extra > 0 ? c.quadratic_name : c.name);
  std::string line = name;
  // The field that does not fit, for the message.
  const char *wide = nullptr;
  long long wide_value = 0;
  if (!small_field(line, id))
    wide = "element id", wide_value = id;
  else if (!small_field(line, tag))
    wide = "tag", wide_value = tag;
  for (int j = 0; !wide && j < kind.vertex_count + extra; ++j) {
    if (j == kVerticesOnFirstLine) line += "+\n+       ";
    if (!small_field(line, v[j])) wide = "vertex number", wide_value = v[j];
  }
  line += '\n';
  if (!wide && std::fputs(line.c_str(), f) >= 0) return QUORVANE_STATUS_OK;
  // A file that takes nothing more is reported by the caller, as every
  // writer reports it; a card that does not fit its columns is the kind's,
  // naming the field.
  if (wide) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "the %s %lld of %s %d does not fit the 8 columns of a NASTRAN field (-9999999 to 99999999)", wide,
                  wide_value, c.one, element);
    refuse_card(context, c.code, file_name, text);
  } else if (!std::ferror(f)) {
    report(context, c.code, "writing", c.items);
  }
  return QUORVANE_STATUS_ERROR;
}

}  // namespace

extern "C" int quorvane_mesh_write_bdf(quorvane_mesh_t *mesh, const char *file_name) {
  if (!mesh) return QUORVANE_STATUS_ERROR;
  quorvane_context_t *context = qv::mesh_context(mesh);
  qv::OutputFileGuard file;
  if (!file_name || !file.file.open(file_name)) {
    qv::send_file_message(context, -1000, "quorvane_mesh_write_mesh : Error opening bdf file for writing.\n",
                          file.file.failure());
    return QUORVANE_STATUS_ERROR;
  }
  std::FILE *f = file.file.get();
  std::fputs("BEGIN BULK\n", f);

  const int vertices = count_or_zero(quorvane_mesh_get_vertex_count, mesh);
  for (int i = 1; i <= vertices; ++i) {
    double xyz[3] = {0, 0, 0};
    if (quorvane_mesh_get_vertex_coordinates(mesh, i, xyz) != 0) {
      quorvane_context_send_message(
          context, -2011, "quorvane_mesh_write_mesh : Error accessing given mesh vertices coordinates.\n");
      return QUORVANE_STATUS_ERROR;
    }
    char x[3][kField + 1];
    for (int j = 0; j < 3; ++j) large_field_real(x[j], xyz[j]);
    std::fprintf(f, "GRID*   %16d               0%16s%16s*\n*       %16s\n", i, x[0], x[1], x[2]);
  }

  long long id = 0;
  int status = QUORVANE_STATUS_OK;
  for (const card &c : kCards) {
    const int n = count_or_zero(qv::kind_info(c.kind).count, mesh);
    for (int e = 1; status == 0 && e <= n; ++e) status = write_card(f, mesh, c, e, ++id, vertices, context, file_name);
  }
  if (status == 0) std::fputs("$\nENDDATA\n", f);
  // A full disk shows when the buffer goes out, at the latest when closing:
  // the file is not whole, so it is no success and does not stay.
  // Only a whole file replaces what the name held.
  const bool unwritten = std::ferror(f) != 0;
  if (!file.file.commit(status == 0 && !unwritten) && (status == 0 || unwritten)) {
    qv::report_unwritten_file(context, file.file.failure());
    return QUORVANE_STATUS_ERROR;
  }
  return status;
}
