#ifndef QV_COMMON_FORMAT_SURFACE_FILES_H
#define QV_COMMON_FORMAT_SURFACE_FILES_H

// Triangulated surfaces written by other programs: readers of STL (text or
// binary), OFF and OBJ files, the welding of repeated vertices and a
// topology summary. For the programs that take such files and for the
// tests; the meshers read their inputs through the core.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv_surfaces {

// Vertices and triangles numbered from 0.
struct Surface {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 3>> triangles;
};

enum class SurfaceFormat { stl, off, obj };

// The format named by the file's extension (any case); false for another.
bool surface_format_of(std::string_view path, SurfaceFormat &format);

// Parses a whole file held in memory. Polygons are cut into fans. False with
// the reason in `error` for malformed input: truncated data, a number that
// does not parse or is not finite, an index out of range, a face of fewer
// than three vertices, counts the data cannot hold.
bool parse_surface(std::string_view bytes, SurfaceFormat format, Surface &out, std::string &error);
bool read_surface_file(const std::string &path, Surface &out, std::string &error);

// Merges vertices of equal coordinates (STL repeats them per facet), drops
// the vertices no triangle uses and the triangles left with a repeated
// vertex. Returns the number of triangles dropped.
std::int64_t weld(Surface &surface);

struct SurfaceTopology {
  std::int64_t boundary_edges = 0;     // in one triangle
  std::int64_t nonmanifold_edges = 0;  // in three or more
  std::int64_t misoriented_edges = 0;  // in two triangles running the same way
  // Vertices whose triangles fall into two or more fans joined only there
  // (a bow tie); counted apart from closed(), which looks at edges only.
  std::int64_t nonmanifold_vertices = 0;
  double volume = 0;                   // signed, by the divergence theorem
  double min_angle = 180;              // smallest angle of a triangle, degrees
  bool closed() const { return boundary_edges == 0 && nonmanifold_edges == 0 && misoriented_edges == 0; }
};
SurfaceTopology surface_topology(const Surface &surface);

}  // namespace qv_surfaces

#endif
