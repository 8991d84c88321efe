#ifndef QV_DRUX_SURFACE_H
#define QV_DRUX_SURFACE_H

// The surface the two surface tools work on (druxw: vertex normals, drux:
// smoothing): plain arrays read from and written to keyword mesh files
// through the core, with the edge structure both tools need.

#include <array>
#include <string>
#include <vector>

#include "common/numerics/vec.h"

namespace drux {

struct Face {
  int n = 3;                  // 3 or 4 corners
  std::array<int, 4> v{};     // 0-based vertex numbers
  int tag = 0;
};

struct Surface {
  std::vector<qv::vec3> xyz;
  std::vector<int> vertex_tags;
  std::vector<Face> faces;                   // triangles first, then quadrangles
  std::vector<qv::vec3> normals;             // given with the vertices; zero: none
  std::vector<std::array<int, 2>> ridges;    // edges marked as ridges in the file
  std::vector<int> corners;                  // vertices marked as corners in the file
};

// Reads a keyword mesh file; false with the reason in *error.
bool read_surface(const std::string &path, Surface &s, std::string *error);

// Writes the surface with, when not empty, its vertex normals, ridges and
// corners. The file is written whole or not at all; false with the reason.
bool write_surface(const std::string &path, const Surface &s, const std::vector<qv::vec3> *normals,
                   const std::vector<std::array<int, 2>> *ridges, const std::vector<int> *corners,
                   std::string *error);

// The edges of the faces, each with the faces on it.
struct Edge {
  int a = 0, b = 0;          // a < b
  std::vector<int> faces;    // faces using the edge
  std::vector<int> forward;  // 1 where that face runs a -> b
};

// Edges of the surface; false with the reason when an edge carries three
// faces or more, or two faces that run it the same way (the orientation
// flips across it).
bool build_edges(const Surface &s, std::vector<Edge> &edges, std::string *error);

// Unit normal of a face: over its diagonals for a quadrangle. Zero for a
// face with no area.
qv::vec3 face_normal(const Surface &s, const Face &f);

// Ridge edges: those whose two faces' normals are more than `angle`
// degrees apart, plus the ridges the file gave (`use_file`).
std::vector<std::array<int, 2>> find_ridges(const Surface &s, const std::vector<Edge> &edges, double angle,
                                            bool detect, bool use_file);
// Corners: the file's, and every vertex where other than two ridge edges meet.
std::vector<int> find_corners(const Surface &s, const std::vector<std::array<int, 2>> &ridges);

// Vertex neighbours through the edges.
std::vector<std::vector<int>> vertex_neighbours(const Surface &s, const std::vector<Edge> &edges);

}  // namespace drux

#endif
