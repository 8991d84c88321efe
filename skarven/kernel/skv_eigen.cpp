// Closed-form eigenvalues of a symmetric 3x3 matrix from its characteristic
// cubic: a double or triple root found directly, otherwise one root by
// Newton's method from the inflection point and the other two by deflation.

#include "skarven/kernel/skv_eigen.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr double kRootTolerance = 1e-10;
constexpr double kZero = 1e-15;

struct cubic {
  double j, l, n;  // lambda^3 + j lambda^2 + l lambda + n
  double at(double x) const { return n + x * (l + x * (j + x)); }
};

// The three roots, or false when they cannot be had within tolerance.
bool solve(const cubic &p, double r[3]) {
  const double two_j = 2 * p.j;
  const double delta = two_j * two_j - 12 * p.l;  // discriminant of p'
  const double tau = 1e-10 * two_j * two_j;
  if (delta > tau) {
    const double root = std::sqrt(delta);
    for (const double q : {(root - two_j) / 6, (-two_j - root) / 6}) {
      if (std::abs(p.at(q)) < kZero) {
        r[0] = r[1] = q;
        r[2] = -2 * q - p.j;
        return std::abs(p.at(r[2])) <= kRootTolerance;
      }
    }
    double v = -p.j / 3, slope = p.l + p.j * (-p.j / 3), w = v;
    bool done = false;
    for (int i = 0; i < 50 && !done; ++i) {
      w = v - p.at(v) / slope;
      if (std::abs(p.at(w)) < kZero) {
        done = true;
      } else if (std::abs((w - v) / w) < kRootTolerance) {
        if (std::abs(p.at(w)) > kRootTolerance) return false;
        done = true;
      } else {
        slope = p.l + w * (3 * w + two_j);
        v = w;
      }
    }
    if (!done && std::abs(p.at(w)) > kRootTolerance) return false;
    // The quadratic left after dividing out (lambda - w).
    const double beta = p.j + w, gamma = p.l + beta * w;
    const double d = beta * beta - 4 * gamma;
    if (d <= 0) return false;
    r[0] = w;
    r[1] = (std::sqrt(d) - beta) / 2;
    r[2] = (-beta - std::sqrt(d)) / 2;
    return std::abs(p.at(r[1])) <= kRootTolerance && std::abs(p.at(r[2])) <= kRootTolerance;
  }
  if (std::abs(delta) < tau) {
    const double t = two_j / -6;
    r[0] = r[1] = r[2] = t;
    return std::abs(p.at(t)) <= kRootTolerance;
  }
  return false;
}

}  // namespace

void skv_sym3_eigenvalues(const float matrix[6], double values[3]) {
  const double m11 = matrix[0], m21 = matrix[1], m22 = matrix[2], m31 = matrix[3], m32 = matrix[4], m33 = matrix[5];
  double s = 0;
  for (int k = 0; k < 6; ++k) s = std::max(s, std::abs(static_cast<double>(matrix[k])));
  double r[3] = {m11, m22, m33};
  if (s >= 5e-6) {
    const double b12 = m21 / s, b13 = m31 / s, b23 = m32 / s;
    if (std::max({std::abs(b12), std::abs(b13), std::abs(b23)}) >= kZero) {
      const double d1 = m11 / s, d2 = m22 / s, d3 = m33 / s;
      const cubic p{-(d1 + d2 + d3), d1 * d2 + d1 * d3 + d2 * d3 - b12 * b12 - b13 * b13 - b23 * b23,
                    d1 * b23 * b23 + d2 * b13 * b13 + d3 * b12 * b12 - d1 * d2 * d3 - 2 * b12 * b13 * b23};
      if (!solve(p, r)) {
        values[0] = values[1] = values[2] = 1;
        return;
      }
      for (double &x : r) x *= s;
    }
  }
  std::sort(r, r + 3, std::greater<double>());
  std::copy(r, r + 3, values);
}
