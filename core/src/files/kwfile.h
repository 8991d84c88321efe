#ifndef QV_KWFILE_H
#define QV_KWFILE_H

// Keyword mesh and solution files: ".mesh"/".sol" (text) and ".meshb"/".solb"
// (binary, either byte order). A process-wide table of at most 100 open
// files, each named by its index 1..100, read or written one keyword line at
// a time. Internal to the core library.
//
// Line fields travel as two typed lists instead of a variable argument list:
// the integer fields of a line (an "n" field as its count followed by its
// values) in order in `ints`, its real fields in order in `reals`. A
// solution line is its reals only.

#include <span>

namespace qv {

// X(code, identifier, name, counted, format): the keyword table. "d"+letter
// repeats the letter once per dimension, "s"+letter once per solution value,
// "n" is a count followed by that many integers.
#define QV_KWFILE_KEYWORDS(X)                                                \
  X(0, Reserved0, "Reserved", false, "")                                     \
  X(1, MeshVersionFormatted, "MeshVersionFormatted", false, "i")             \
  X(2, Reserved2, "Reserved", false, "")                                     \
  X(3, Dimension, "Dimension", false, "i")                                   \
  X(4, Vertices, "Vertices", true, "dri")                                    \
  X(5, Edges, "Edges", true, "iii")                                          \
  X(6, Triangles, "Triangles", true, "iiii")                                 \
  X(7, Quadrilaterals, "Quadrilaterals", true, "iiiii")                      \
  X(8, Tetrahedra, "Tetrahedra", true, "iiiii")                              \
  X(9, Prisms, "Prisms", true, "iiiiiii")                                    \
  X(10, Hexahedra, "Hexahedra", true, "iiiiiiiii")                           \
  X(11, IterationsAll, "IterationsAll", false, "i")                          \
  X(12, TimesAll, "TimesAll", false, "r")                                    \
  X(13, Corners, "Corners", true, "i")                                       \
  X(14, Ridges, "Ridges", true, "i")                                         \
  X(15, RequiredVertices, "RequiredVertices", true, "i")                     \
  X(16, RequiredEdges, "RequiredEdges", true, "i")                           \
  X(17, RequiredTriangles, "RequiredTriangles", true, "i")                   \
  X(18, RequiredQuadrilaterals, "RequiredQuadrilaterals", true, "i")         \
  X(19, TangentAtEdgeVertices, "TangentAtEdgeVertices", true, "iii")         \
  X(20, NormalAtVertices, "NormalAtVertices", true, "ii")                    \
  X(21, NormalAtTriangleVertices, "NormalAtTriangleVertices", true, "iii")   \
  X(22, NormalAtQuadrilateralVertices, "NormalAtQuadrilateralVertices", true, "iiii") \
  X(23, AngleOfCornerBound, "AngleOfCornerBound", false, "r")                \
  X(24, TrianglesP2, "TrianglesP2", true, "iiiiiii")                         \
  X(25, EdgesP2, "EdgesP2", true, "iiii")                                    \
  X(26, SolAtPyramids, "SolAtPyramids", true, "sr")                          \
  X(27, QuadrilateralsQ2, "QuadrilateralsQ2", true, "iiiiiiiiii")            \
  X(28, ISolAtPyramids, "ISolAtPyramids", true, "iiiii")                     \
  X(29, SubDomainFromGeom, "SubDomainFromGeom", true, "iiii")                \
  X(30, TetrahedraP2, "TetrahedraP2", true, "iiiiiiiiiii")                   \
  X(31, Fault_NearTri, "Fault_NearTri", true, "i")                           \
  X(32, Fault_Inter, "Fault_Inter", true, "i")                               \
  X(33, HexahedraQ2, "HexahedraQ2", true, "iiiiiiiiiiiiiiiiiiiiiiiiiiii")    \
  X(34, ExtraVerticesAtEdges, "ExtraVerticesAtEdges", true, "in")            \
  X(35, ExtraVerticesAtTriangles, "ExtraVerticesAtTriangles", true, "in")    \
  X(36, ExtraVerticesAtQuadrilaterals, "ExtraVerticesAtQuadrilaterals", true, "in") \
  X(37, ExtraVerticesAtTetrahedra, "ExtraVerticesAtTetrahedra", true, "in")  \
  X(38, ExtraVerticesAtPrisms, "ExtraVerticesAtPrisms", true, "in")          \
  X(39, ExtraVerticesAtHexahedra, "ExtraVerticesAtHexahedra", true, "in")    \
  X(40, VerticesOnGeometricVertices, "VerticesOnGeometricVertices", true, "iir") \
  X(41, VerticesOnGeometricEdges, "VerticesOnGeometricEdges", true, "iirr")  \
  X(42, VerticesOnGeometricTriangles, "VerticesOnGeometricTriangles", true, "iirrr") \
  X(43, VerticesOnGeometricQuadrilaterals, "VerticesOnGeometricQuadrilaterals", true, "iirrr") \
  X(44, EdgesOnGeometricEdges, "EdgesOnGeometricEdges", true, "iir")         \
  X(45, Fault_FreeEdge, "Fault_FreeEdge", true, "i")                         \
  X(46, Polyhedra, "Polyhedra", true, "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii")   \
  X(47, Polygons, "Polygons", false, "iiiiiiiii")                            \
  X(48, Fault_Overlap, "Fault_Overlap", true, "i")                           \
  X(49, Pyramids, "Pyramids", true, "iiiiii")                                \
  X(50, BoundingBox, "BoundingBox", false, "drdr")                           \
  X(51, Body, "Body", false, "")                                             \
  X(52, PrivateTable, "PrivateTable", true, "i")                             \
  X(53, Fault_BadShape, "Fault_BadShape", true, "i")                         \
  X(54, End, "End", false, "")                                               \
  X(55, TrianglesOnGeometricTriangles, "TrianglesOnGeometricTriangles", true, "iir") \
  X(56, TrianglesOnGeometricQuadrilaterals, "TrianglesOnGeometricQuadrilaterals", true, "iir") \
  X(57, QuadrilateralsOnGeometricTriangles, "QuadrilateralsOnGeometricTriangles", true, "iir") \
  X(58, QuadrilateralsOnGeometricQuadrilaterals, "QuadrilateralsOnGeometricQuadrilaterals", true, "iir") \
  X(59, Tangents, "Tangents", true, "dr")                                    \
  X(60, Normals, "Normals", true, "dr")                                      \
  X(61, TangentAtVertices, "TangentAtVertices", true, "ii")                  \
  X(62, SolAtVertices, "SolAtVertices", true, "sr")                          \
  X(63, SolAtEdges, "SolAtEdges", true, "sr")                                \
  X(64, SolAtTriangles, "SolAtTriangles", true, "sr")                        \
  X(65, SolAtQuadrilaterals, "SolAtQuadrilaterals", true, "sr")              \
  X(66, SolAtTetrahedra, "SolAtTetrahedra", true, "sr")                      \
  X(67, SolAtPrisms, "SolAtPrisms", true, "sr")                              \
  X(68, SolAtHexahedra, "SolAtHexahedra", true, "sr")                        \
  X(69, DSolAtVertices, "DSolAtVertices", true, "sr")                        \
  X(70, ISolAtVertices, "ISolAtVertices", true, "i")                         \
  X(71, ISolAtEdges, "ISolAtEdges", true, "ii")                              \
  X(72, ISolAtTriangles, "ISolAtTriangles", true, "iii")                     \
  X(73, ISolAtQuadrilaterals, "ISolAtQuadrilaterals", true, "iiii")          \
  X(74, ISolAtTetrahedra, "ISolAtTetrahedra", true, "iiii")                  \
  X(75, ISolAtPrisms, "ISolAtPrisms", true, "iiiiii")                        \
  X(76, ISolAtHexahedra, "ISolAtHexahedra", true, "iiiiiiii")                \
  X(77, Iterations, "Iterations", false, "i")                                \
  X(78, Time, "Time", false, "r")                                            \
  X(79, Fault_SmallTri, "Fault_SmallTri", true, "i")                         \
  X(80, CoarseHexahedra, "CoarseHexahedra", true, "i")

#define QV_KWFILE_ENUM(code, id, name, counted, format) Kw##id = code,
enum KwCode : int { QV_KWFILE_KEYWORDS(QV_KWFILE_ENUM) };
#undef QV_KWFILE_ENUM

struct KwKeywordRow {
  const char *name;
  bool counted;        // a line count follows the keyword
  const char *format;  // field letters before expansion
};

inline constexpr int kwfile_max_files = 100;
inline constexpr int kwfile_keyword_count = 81;  // codes 0..80; 1..80 usable
inline constexpr int kwfile_max_types = 1000;
inline constexpr int kwfile_mode_read = 1;
inline constexpr int kwfile_mode_write = 2;

extern const KwKeywordRow kwfile_keyword_table[kwfile_keyword_count];

// Mode 1 (read): receives the file's version and dimension. Returns the
// index 1..100, 0 on failure (nothing stays open) and -1 for a version-3 file.
int kwfile_open(const char *name, int mode, int *version, int *dimension);
// Mode 2 (write): version 1, 2 or 3 and dimension 2 or 3. Index or 0.
int kwfile_open(const char *name, int mode, int version, int dimension);

// Ends the file ("End"), closes it and frees its slot in every case. 1 when
// everything written or read transferred in full and the file closed
// cleanly, else 0. A file being written goes to a temporary name next to
// the final one and replaces it only then: after a failure the final name
// keeps what it held.
int kwfile_close(int index);
// Marks a file being written as unfinished: closing it then discards it.
void kwfile_abandon(int index);

// Lines of a keyword of a file being read, 0 when absent. For a solution
// keyword with lines also the number of types, the reals per line and the
// type codes (as many as `types` holds). Any output may be null or empty.
int kwfile_stat_keyword(int index, int keyword, int *ntypes, int *solution_size, std::span<int> types = {});

// Positions a file being read on the keyword's first line: 0 when done or
// when the keyword has no lines (nothing moves), -1 when it cannot be done.
int kwfile_goto_keyword(int index, int keyword);

// Reads the next line of the positioned keyword. Values beyond the spans are
// read and dropped. A field that cannot be read ends the line: it and the
// fields after it leave their destinations as they were, and it counts as a
// fault of the file (a short binary read; a text word that is not wholly an
// integer, or a real, where one belongs; a non-finite real; a negative count
// of an "n" field; the end of the file).
void kwfile_get_line(int index, int keyword, std::span<int> ints, std::span<double> reals = {});
void kwfile_get_line(int index, int keyword, std::span<int> ints, std::span<float> reals);

// Reads up to `lines` lines of a keyword without "n" field, as many as the
// destinations hold: the integer fields of each line in order into `ints`
// and its real fields into `reals`, line after line. Returns the lines read
// in full; fewer when the file ends or a text value is missing (an error of
// the file, as for kwfile_get_line); 0 for a solution keyword or one with an
// "n" field. The fast path of large keywords.
int kwfile_get_lines(int index, int keyword, int lines, std::span<int> ints, std::span<double> reals);
// The same for a keyword whose fields are all plain integers.
int kwfile_get_int_lines(int index, int keyword, int lines, std::span<int> ints);

// Starts a keyword of a file being written: the line count of a counted or
// solution keyword (a single-line keyword gets 1 line) and, for a solution
// keyword, its types (at most 1000). Returns the lines announced, 0 when an
// argument is out of range or the file already has an error.
int kwfile_set_keyword(int index, int keyword, int count, std::span<const int> types = {});

// Writes the next line of the current keyword. Too few values, or more lines
// than announced, count as an error of the file.
void kwfile_set_line(int index, int keyword, std::span<const int> ints, std::span<const double> reals = {});
void kwfile_set_line(int index, int keyword, std::span<const int> ints, std::span<const float> reals);

int kwfile_default_version();

// The first fault found in a file being read or written, as a sentence that
// names the keyword, the line (of the text, or of the keyword in a binary
// file) and what was found there; "" while there is none. Index 0: the
// fault that made this thread's last kwfile_open fail (also a name of none
// of the four extensions; "" when it failed on another argument).
const char *kwfile_error_text(int index);

// Words skipped as unknown keywords of a text file being read: their number,
// the first of them and its line.
int kwfile_unknown_keywords(int index, const char **first, long long *line);

// The text line on which line `item` (from 1) of a keyword starts, for a
// message; 0 for a binary file or an item it does not hold. Moves the
// reading position: the keyword must be positioned again to read on.
long long kwfile_line_of_item(int index, int keyword, long long item);

}  // namespace qv

#endif
