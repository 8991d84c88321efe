/*
 * Expands one list of seven element kinds into a constant table, so that the same code can handle
 * edges through prisms without a branch per kind. The mesh reader walks the table in order. For
 * each row it sets the element count, goes to the row's keywords, and stores the lines through the
 * row's array positions or setters. Zeros in a row switch off the steps that kind lacks. A failing
 * step sends the code and text held in the same row.
 */
#ifndef QV_MESH_FILE_KINDS_H
#define QV_MESH_FILE_KINDS_H

// The element kinds as the mesh file reader and writer see them: keywords,
// accessors and message texts, one row per kind.

#include "core/src/files/kwfile.h"
#include "core/src/mesh/mesh_internal.h"
#include "quorvane/mesh.h"

namespace qv {

// Filled by position from the row macro, so the field order here and there must agree. Many
// neighbours share a type, and swapping two of those would still compile.
struct MeshFileKind {
  // The reader's line splitting has cases for 2 to 6 and takes any other number as 8, so a new
  // corner count needs its own case there.
  int corners;        // vertices of an element
  // Times 1000 plus the extra-vertex count, this forms the code passed to set_extra: a quadratic
  // tetrahedron gives 1000 * 4 + 6 = 4006.
  int family;         // 1..4 for kinds with quadratic forms, 0 otherwise
  // A quadratic line holds corners + extra_written + 1 numbers, 4 + 6 + 1 = 11 for a tetrahedron.
  // The reader's stack block is sized for 11, and its extra-vertex list for 10.
  int extra_written;  // extra vertices of a quadratic element in a file
  // A nonzero family needs both p2_keyword and extra_keyword, because the reader goes to them
  // without testing for 0.
  int base_keyword, p2_keyword, extra_keyword, required_keyword;  // 0: none
  quorvane_status_t (*get_count)(quorvane_mesh_t *, int *);
  // Called before any element is stored, with the final total: 10 base and 5 quadratic lines give
  // 15, the quadratic ones starting at element 11.
  quorvane_status_t (*set_count)(quorvane_mesh_t *, int);
  quorvane_status_t (*get_vertices)(quorvane_mesh_t *, int, int *);
  quorvane_status_t (*set_vertices)(quorvane_mesh_t *, int, const int *);
  quorvane_status_t (*get_tag)(quorvane_mesh_t *, int, int *);
  quorvane_status_t (*set_tag)(quorvane_mesh_t *, int, const int *);
  quorvane_status_t (*get_extra)(quorvane_mesh_t *, int, int *, int *);
  quorvane_status_t (*set_extra)(quorvane_mesh_t *, int, int, const int *);
  quorvane_status_t (*get_required)(quorvane_mesh_t *, int, int *);
  // The reader first passes 0 for every element of the base keyword, then 1 for each listed one.
  quorvane_status_t (*set_required)(quorvane_mesh_t *, int, const int *);
  // Linear elements are copied straight into these arrays when the mesh offers them, otherwise
  // they go through the setters.
  int vertices_position, tag_position;  // in the mesh attribute table
  // Also sent when the base and quadratic counts together exceed INT_MAX.
  int read_store_code;
  const char *read_store_text;
  int read_goto_code;
  const char *read_goto_text;
  // In each row, the read store code with its sign dropped.
  int write_code;
  const char *write_extra_text;
  const char *write_vertices_text;
};

// A macro, since the texts are joined as adjacent string literals.
#define QV_MESH_READ_PREFIX "quorvane_mesh_new_read_mesh :  "
#define QV_MESH_WRITE_PREFIX "quorvane_mesh_write_mesh :  "

// X(kind, corners, family, extra, base, p2, extra keyword, required keyword,
//   reader store code, reader goto code, writer code, word in the texts)
#define QV_MESH_FILE_KINDS(X)                                                                             \
  X(edge, 2, 1, 1, KwEdges, KwEdgesP2, KwExtraVerticesAtEdges, KwRequiredEdges, -2040, -2042, 2040, "edges") \
  X(triangle, 3, 2, 3, KwTriangles, KwTrianglesP2, KwExtraVerticesAtTriangles, KwRequiredTriangles, -2020,  \
    -2021, 2020, "triangles")                                                                               \
  X(quadrangle, 4, 3, 5, KwQuadrilaterals, KwQuadrilateralsQ2, KwExtraVerticesAtQuadrilaterals,             \
    KwRequiredQuadrilaterals, -2020, -2021, 2020, "quadrilaterals")                                         \
  X(tetrahedron, 4, 4, 6, KwTetrahedra, KwTetrahedraP2, KwExtraVerticesAtTetrahedra, 0, -2090, -2091, 2090, \
    "tetrahedra")                                                                                           \
  X(hexahedron, 8, 0, 0, KwHexahedra, 0, 0, 0, -2090, -2091, 2090, "hexaedra")                              \
  X(pyramid, 5, 0, 0, KwPyramids, 0, 0, 0, -2090, -2091, 2090, "pyramid")                                   \
  X(prism, 6, 0, 0, KwPrisms, 0, 0, 0, -2090, -2091, 2090, "prism")

// Pastes the kind into accessor names, so even kinds without quadratic forms need extra-vertex and
// required functions declared. The closing comma separates the rows.
#define QV_MESH_FILE_KIND_ROW(kind, corners, family, extra, base, p2, extra_kw, required, store, go, write, \
                              word)                                                                         \
  {corners,                                                                                                 \
   family,                                                                                                  \
   extra,                                                                                                   \
   base,                                                                                                    \
   p2,                                                                                                      \
   extra_kw,                                                                                                \
   required,                                                                                                \
   quorvane_mesh_get_##kind##_count,                                                                        \
   quorvane_mesh_set_##kind##_count,                                                                        \
   quorvane_mesh_get_##kind##_vertices,                                                                     \
   quorvane_mesh_set_##kind##_vertices,                                                                     \
   quorvane_mesh_get_##kind##_tag,                                                                          \
   quorvane_mesh_set_##kind##_tag,                                                                          \
   quorvane_mesh_get_##kind##_extra_vertices,                                                               \
   quorvane_mesh_set_##kind##_extra_vertices,                                                               \
   quorvane_mesh_get_##kind##_required_property,                                                            \
   quorvane_mesh_set_##kind##_required_property,                                                            \
   mesh_position_##kind##_vertices,                                                                         \
   mesh_position_##kind##_tag,                                                                              \
   store,                                                                                                   \
   QV_MESH_READ_PREFIX "Unable to store " word ".\n",                                                       \
   go,                                                                                                      \
   QV_MESH_READ_PREFIX "Unknown error0 while trying to read " word ".\n",                                   \
   write,                                                                                                   \
   QV_MESH_WRITE_PREFIX "Error accessing given mesh " word " extra vertices.\n",                            \
   QV_MESH_WRITE_PREFIX "Error accessing given mesh " word " vertices.\n"},

// Row order must match the enumerators below: a row inserted before the hexahedron would shift
// them.
inline constexpr MeshFileKind mesh_file_kinds[] = {QV_MESH_FILE_KINDS(QV_MESH_FILE_KIND_ROW)};
#undef QV_MESH_FILE_KIND_ROW

// Positions in mesh_file_kinds.
enum MeshFileKindIndex { kEdgeKind, kTriangleKind, kQuadrangleKind, kTetrahedronKind, kHexahedronKind };

// Largest extra-vertex list a getter may hand back (the code's remainder
// modulo 1000).
inline constexpr int kMaxExtraVertices = 999;

}  // namespace qv

#endif
