#ifndef LISSORA_KERNEL_MEASURES_H
#define LISSORA_KERNEL_MEASURES_H

// Measurements of a surface under its size field, one value (or one metric)
// a vertex, and the skewness of its triangles.

#include <vector>

#include "lissora/kernel/field/lissora_field.h"

namespace lsr {

// Whether `kind` names one of the measurements.
bool is_measure(const char *kind);
// The values of measurement `kind` at the vertices of `s`: six a vertex
// for "eigen_metric", one for the others. False when memory runs out.
bool measure(const char *kind, const surface &s, const size_field &f, std::vector<double> &value);

// Equiangle skewness of the triangles: 0 for an equilateral triangle, 1 for
// a flat one.
void skewness(const surface &s, double &mean, double &worst);

}  // namespace lsr

#endif
