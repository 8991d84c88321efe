/*
 * Builds closed outlines as flat x, y lists, the last point joined to the first without being
 * repeated, and judges a mesh against the domain they bound. The case gives the expected directed
 * sides, vertex angles and signed area; one pass over the elements gathers the actual ones, and
 * the two are then compared. Both sides number points from 1, component after component and then
 * the imposed points, so the order in the case must match the order handed to the mesher. The
 * first mismatch ends the check and becomes the returned text.
 */
#ifndef QV_TAVREL_QUAD_MESH_CHECK_H
#define QV_TAVREL_QUAD_MESH_CHECK_H

// Contours and a checker of quadrangle-route and paving results that
// shares no code with the meshers: four words per element, quadrangles
// first (when asked), every element counter-clockwise, the directed sides
// pairing up inside and giving exactly the contour on the border, the
// angles closing round every vertex, the area of the domain, the given
// points first and unmoved.

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcC/pm_patch.h"

namespace tavrel_test {

using tavrel::pm_patch_mesh;
using tavrel::word;

// Starts at angle 0; with ccw false the angles run negative, which gives the clockwise order a
// hole needs.
inline std::vector<double> polygon(double cx, double cy, double r, int n, bool ccw) {
  std::vector<double> p;
  for (int i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * (ccw ? i : -i) / n;
    p.insert(p.end(), {cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

// Each side stops short of its end, which the next side adds as its own start, so no point is
// doubled. A side of length 1 with step 0.1 gives 10 pieces, hence 40 points for the unit square;
// a side shorter than the step stays whole.
inline std::vector<double> refined(const std::vector<double> &corners, double step) {
  std::vector<double> p;
  std::size_t n = corners.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    double x0 = corners[2 * i], y0 = corners[2 * i + 1];
    double x1 = corners[2 * ((i + 1) % n)], y1 = corners[2 * ((i + 1) % n) + 1];
    int pieces = std::max(1, static_cast<int>(std::lround(std::hypot(x1 - x0, y1 - y0) / step)));
    for (int k = 0; k < pieces; ++k) {
      double s = static_cast<double>(k) / pieces;
      p.insert(p.end(), {x0 + s * (x1 - x0), y0 + s * (y1 - y0)});
    }
  }
  return p;
}

// Signed: a clockwise outline gives a negative area, so summing the components subtracts the
// holes.
inline double polygon_area(const std::vector<double> &p) {
  double a = 0;
  std::size_t n = p.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = (i + 1) % n;
    a += p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
  }
  return a / 2;
}

struct quad_case {
  std::string name;
  std::vector<std::vector<double>> components;  // outer counter-clockwise, holes clockwise
  std::vector<double> interior;                 // imposed points
};

// Empty when m is a valid mesh of the case's domain, else what is wrong.
inline std::string check(const quad_case &c, const pm_patch_mesh &m, bool quadrangles_first = true) {
  if (m.nodes_per_element != 4) return "not four words per element";
  std::vector<double> given;
  std::map<std::pair<word, word>, int> contour;
  std::vector<double> wanted;
  word base = 0;
  double domain = 0;
  for (const auto &q : c.components) {
    word n = static_cast<word>(q.size() / 2);
    for (word i = 0; i < n; ++i) {
      // Only the keys matter. After a component of 4 points, one of 3 has base 4 and closes with
      // side 7-5.
      contour[{base + i + 1, base + (i + 1) % n + 1}] = 0;
      const double *v = q.data() + 2 * i, *next = q.data() + 2 * ((i + 1) % n), *prev = q.data() + 2 * ((i + n - 1) % n);
      double ax = next[0] - v[0], ay = next[1] - v[1], bx = prev[0] - v[0], by = prev[1] - v[1];
      double turn = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
      // atan2 gives a reflex corner as a negative angle: the inner corner of an L comes out as
      // -pi/2 and becomes 3 pi/2. A point on a straight side ends at pi whichever sign its zero
      // has.
      wanted.push_back(turn > 0 ? turn : turn + 2 * std::numbers::pi);
    }
    given.insert(given.end(), q.begin(), q.end());
    domain += polygon_area(q);
    base += n;
  }
  given.insert(given.end(), c.interior.begin(), c.interior.end());
  word ng = static_cast<word>(given.size() / 2);
  if (m.vertex_count < ng) return "fewer vertices than given";
  for (word i = 0; i < 2 * ng; ++i)
    if (m.uv[i] != given[static_cast<std::size_t>(i)]) return "given point moved: " + std::to_string(i / 2 + 1);
  // Imposed and added vertices lie inside the domain, so elements must fill a full turn round
  // them.
  wanted.resize(static_cast<std::size_t>(m.vertex_count), 2 * std::numbers::pi);
  std::vector<double> got(wanted.size(), 0.0);
  std::map<std::pair<word, word>, int> sides;
  double area = 0;
  bool triangles_started = false;
  for (word e = 0; e < m.element_count; ++e) {
    const word *v = m.elements + 4 * e;
    // A zero fourth word marks a triangle, whose third side then returns to the first vertex.
    word n = v[3] == 0 ? 3 : 4;
    if (n == 3) triangles_started = true;
    else if (triangles_started && quadrangles_first) return "a quadrangle after a triangle";
    double a = 0;
    for (word k = 0; k < n; ++k) {
      if (v[k] < 1 || v[k] > m.vertex_count) return "vertex out of range";
      ++sides[{v[k], v[(k + 1) % n]}];
      const double *p = m.uv + 2 * (v[k] - 1), *next = m.uv + 2 * (v[(k + 1) % n] - 1),
                   *prev = m.uv + 2 * (v[(k + n - 1) % n] - 1);
      a += p[0] * next[1] - next[0] * p[1];
      double ax = next[0] - p[0], ay = next[1] - p[1], bx = prev[0] - p[0], by = prev[1] - p[1];
      double turn = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
      // Written as a negation so that a NaN angle fails too.
      if (!(turn > 0)) return "element " + std::to_string(e + 1) + " reflex or flat at a corner";
      got[static_cast<std::size_t>(v[k] - 1)] += turn;
    }
    if (!(a > 0)) return "element " + std::to_string(e + 1) + " not counter-clockwise";
    area += a / 2;
  }
  for (const auto &[key, count] : sides) {
    if (count != 1) return "directed side used twice";
    std::pair<word, word> back{key.second, key.first};
    // A side shared by two elements is walked once each way; one without its reverse is on the
    // border and must run in the contour's own direction.
    bool twin = sides.count(back) > 0;
    if (!twin && !contour.count(key)) return "border side " + std::to_string(key.first) + "-" + std::to_string(key.second) + " not on the contour";
    if (twin && (contour.count(key) || contour.count(back))) return "contour side inside";
  }
  for (const auto &[key, unused] : contour)
    if (!sides.count(key)) return "contour side missing";
  if (std::abs(area - domain) > 1e-12 * std::abs(domain)) return "area " + std::to_string(area) + " vs " + std::to_string(domain);
  // A vertex no element uses has sum 0 and fails here, as does one covered twice by folded
  // elements.
  for (word v = 0; v < m.vertex_count; ++v)
    if (std::abs(got[static_cast<std::size_t>(v)] - wanted[static_cast<std::size_t>(v)]) > 1e-9)
      return "angles at vertex " + std::to_string(v + 1);
  return "";
}

}  // namespace tavrel_test

#endif
