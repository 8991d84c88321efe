#ifndef LISSORA_KERNEL_FIELD_H
#define LISSORA_KERNEL_FIELD_H

// Sizes over a surface: the field at its vertices, read at any point of a
// triangle, and the metric operations the remesh and the measures share.

#include <vector>

#include "lissora/kernel/surface/lissora_surface.h"

namespace lsr {

// Sizes at the vertices of a surface: one size each (isotropic) or one
// metric of six values each (M11, M21, M22, M31, M32, M33).
struct size_field {
  bool anisotropic = false;
  std::vector<double> values;  // 1 or 6 per vertex
  int width() const { return anisotropic ? 6 : 1; }
};

// The field at a point of the located triangle: the weighted mean of its
// vertices' values (a mean of metrics stays a metric); one value out for
// an isotropic field, six for a metric one.
void interpolate(const surface &s, const size_field &f, int triangle, const double bary[3], double *out);

// The largest eigenvalue of a metric (six values).
double largest_eigenvalue(const double m[6]);
// Length of the segment a-b under a metric.
double metric_length(const double m[6], const double *a, const double *b);
// Area of triangle (a, b, c) under a metric.
double metric_area(const double m[6], const double *a, const double *b, const double *c);
// Each eigen size (1/sqrt(eigenvalue)) of a metric limited to [lo, hi];
// true when one was outside.
bool clamp_metric(double m6[6], double lo, double hi);
// The surface mesher reads a metric through its eigenvalues and loses the
// directions of one with a repeated eigenvalue (sizes then come out as if
// the metric were isotropic in places): eigenvalues are kept 2 % apart,
// which moves no size by more than 1 %.
void separate_eigenvalues(double m6[6]);

// Expected vertex count of a mesh whose edges have unit length under the
// field: its triangles are unit equilateral ones, about two per vertex.
double expected_vertices(const surface &s, const size_field &f);

}  // namespace lsr

#endif
