#ifndef LISSORA_KERNEL_SURFACE_H
#define LISSORA_KERNEL_SURFACE_H

// The surface the optimiser works on, its box, its closure and orientation,
// and the nearest-triangle search that carries sizes from the input onto
// new vertices.

#include <array>
#include <vector>

#include "common/numerics/bucket_grid.h"

namespace lsr {

// A triangulated surface, numbered from 0; quadrangles come in as two
// triangles.
struct surface {
  std::vector<double> xyz;  // 3 per vertex
  std::vector<std::array<int, 3>> triangles;
  std::vector<int> triangle_tags;
  // The input's edges between kept vertices (its ridges, when required or
  // tagged) and its required vertices: the surface mesher keeps them.
  std::vector<std::array<int, 2>> edges;
  std::vector<int> edge_tags, edge_required;
  std::vector<int> required_vertices;
  int vertex_count() const { return static_cast<int>(xyz.size() / 3); }
  const double *point(int v) const { return &xyz[3 * static_cast<std::size_t>(v)]; }
};

// The box of the vertices (inverted when there is none) and its diagonal.
void bounds(const surface &s, double lo[3], double hi[3]);
double diagonal(const surface &s);

// The triangle of a surface nearest to a point, through a grid of the
// triangles' boxes.
class locator {
 public:
  // False when memory runs out.
  bool build(const surface &s);
  // The nearest triangle (from 0) and the closest point's barycentric
  // weights; -1 for an empty surface.
  int nearest(const double p[3], double bary[3]) const;
  // The grid of the triangles' boxes, for searches of other kinds.
  const qv::bucket_grid<3, int> &grid() const { return grid_; }
  double span() const { return span_; }

 private:
  const surface *s_ = nullptr;
  qv::bucket_grid<3, int> grid_;
  double reach_ = 0;
  double span_ = 0;
};

// Whether every edge is in exactly two triangles running opposite ways.
bool closed_and_oriented(const surface &s);
double signed_volume(const surface &s);

}  // namespace lsr

#endif
