/*
 * Checks a patch's contours and turns the components that run the wrong way round. The chain check
 * compares vertex numbers only, the orientation takes the sign of a polygon's area, and the inner
 * contour check sums the angles under which a hole's point sees the outer contour's edges.
 * Reversing points changes which point a vertex number names, so a turned component is followed by
 * pm_reverse_forced_lines. Coordinates are indexed from 0, vertex numbers from 1.
 */
#include "cleaner/tavrel/srcC/pm_contour.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

#include "cleaner/tavrel/srcC/pm_glue.h"

namespace tavrel {

word pm_check_component_chains(const word *edges, word component_count, const word *component_edge_counts) {
  word first = 0;
  for (word c = 0; c < component_count; ++c) {
    word m = component_edge_counts[c];
    // The last edge is not compared with the first, so an open chain passes: 1-2, 2-3 gives 1,
    // while 1-2, 3-1 gives 0.
    for (word k = first; k + 1 < first + m; ++k)
      if (edges[2 * k + 1] != edges[2 * (k + 1)]) return 0;
    first += m;
  }
  return 1;
}

namespace {

void reverse_points(double *points, double *xyz, word from, word to) {  // [from, to)
  for (word i = from, j = to - 1; i < j; ++i, --j) {
    std::swap(points[2 * i], points[2 * j]);
    std::swap(points[2 * i + 1], points[2 * j + 1]);
    if (xyz != nullptr)
      for (int c = 0; c < 3; ++c) std::swap(xyz[3 * i + c], xyz[3 * j + c]);
  }
}

}  // namespace

word pm_orient_component(double *points, double *points_xyz, word n, word p, word hole) {
  if (n <= 2) return 0;
  double sum = 0.0;
  // A fan of triangles from point 0, each adding twice its signed area: the square (0,0), (1,0),
  // (1,1), (0,1) gives 1 + 1 = 2, positive for counter-clockwise.
  for (word i = 2; i < n; ++i) {
    double ax = points[2 * (i - 1)] - points[0], ay = points[2 * (i - 1) + 1] - points[1];
    double bx = points[2 * i] - points[0], by = points[2 * i + 1] - points[1];
    sum += ax * by - ay * bx;
  }
  if (hole != 0) sum = -sum;
  if (sum >= 0) return 1;
  pm_globals &s = pm_state();
  if (s.entry_trace != nullptr) std::fprintf(s.entry_trace, " On False Algorithm %lld \n", static_cast<long long>(s.run_algorithm));
  word m = s.run_algorithm < 0 ? -s.run_algorithm : s.run_algorithm;
  // Algorithm 1 hands in a scratch polygon; its caller turns the edge list instead.
  if (m == 1) return 0;
  if (s.run_algorithm == 7) {
    word split = p < 0 ? 0 : (p > n ? n : p);
    reverse_points(points, points_xyz, 0, split);
    reverse_points(points, points_xyz, split, n);
  } else {
    // Point 0 keeps its place, so the contour still starts at the same vertex: 0 1 2 3 becomes 0 3
    // 2 1.
    reverse_points(points, points_xyz, 1, n);
  }
  return 0;
}

void pm_reverse_forced_lines(word *line_edges, word line_count, const word *line_edge_counts, word a, word b) {
  word *line = line_edges;
  for (word l = 0; l < line_count; ++l) {
    word m = line_edge_counts[l];
    bool touched = false;
    for (word i = 0; i < 2 * m; ++i)
      if (line[i] > a && line[i] <= b) {
        line[i] = a + b + 1 - line[i];
        touched = true;
      }
    if (touched) {
      // Read the pairs backwards with each pair's numbers exchanged: the
      // whole run of 2m numbers reversed.
      for (word i = 0, j = 2 * m - 1; i < j; ++i, --j) std::swap(line[i], line[j]);
    }
    line += 2 * m;
  }
}

double pm_relative_segment_distance(const double p[2], const double a[2], const double b[2]) {
  double dx = b[0] - a[0], dy = b[1] - a[1];
  double d2 = dx * dx + dy * dy;
  if (d2 <= 1e-9) return 0.0;
  double px = p[0] - a[0], py = p[1] - a[1];
  // The projection of p scaled by d2, so values from 0 to d2 put its foot on the segment.
  double t = px * dx + py * dy;
  double d = std::sqrt(d2);
  if (t < 0) return std::hypot(px, py) / d;
  if (t > d2) return std::hypot(p[0] - b[0], p[1] - b[1]) / d;
  // The cross product over d is the distance; the second d makes it relative. A point 1 above the
  // middle of a segment of length 2 gives 2 / 4 = 0.5.
  return std::fabs(dx * py - dy * px) / d2;
}

word pm_check_inner_contours(const pm_patch &patch, word flag) {
  const double *uv = patch.uv;
  word outer = patch.component_edge_counts[0];
  auto outer_point = [&](word i) { return uv + 2 * (i % outer); };
  word first = outer;
  word skip = 0;
  pm_get_skip_turn_check(&skip);
  for (word c = 1; c < patch.component_count; ++c) {
    word m = patch.component_edge_counts[c];
    bool decided = false;
    // A component of edges between given points (an inner edge of a
    // remeshed triangle) has no points of its own past the vertex count.
    for (word k = 0; k < m && !decided && first + k < patch.vertex_count; ++k) {
      const double *p = uv + 2 * (first + k);
      double least = 10.0;
      for (word i = 0; i < outer; ++i)
        least = std::fmin(least, pm_relative_segment_distance(p, outer_point(i), outer_point(i + 1)));
      // Too near an edge for its own length to judge by; the next point is tried. The centre of a
      // square lies at exactly 0.5 and is passed over.
      if (least <= 0.5) continue;
      decided = true;
      double sum = 0.0;
      for (word i = 0; i < outer; ++i) {
        const double *a = outer_point(i), *b = outer_point(i + 1);
        double ax = a[0] - p[0], ay = a[1] - p[1], bx = b[0] - p[0], by = b[1] - p[1];
        double na2 = ax * ax + ay * ay, nb2 = bx * bx + by * by;
        if (na2 * nb2 <= 1e-9) continue;
        double s = (ax * by - ay * bx) / (std::sqrt(na2) * std::sqrt(nb2));
        double angle;
        if (s < -1) {
          std::printf("sinus = %10.3g, angle = -PI/2\n", s);
          angle = -std::numbers::pi / 2;
        } else if (s > 1) {
          std::printf("sinus = %10.3g, angle = PI/2\n", s);
          angle = std::numbers::pi / 2;
        } else {
          angle = ax * bx + ay * by >= 0 ? std::asin(s) : std::numbers::pi - std::asin(s);
        }
        sum += angle;
      }
      // A regular hexagon seen from its centre gives six angles of pi/3, a full turn of about
      // 6.28. The negated test also refuses a sum that is not a number.
      if (!(std::fabs(sum) > 0.2617993877991494) && skip == 0) return 0;
    }
    if (!decided && flag == 1) return 0;
    first += m;
  }
  return 1;
}

}  // namespace tavrel
