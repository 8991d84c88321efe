/*
 * Measures points, segments, triangles and mesh elements, and compares elements by vertex numbers,
 * without changing the mesh. The routines are independent and keep no state between calls; those
 * given a mesh look up vertex coordinates by index and pass them to the plain arithmetic. Two
 * results are squared distances, the point-to-segment one and the chord deviation, so a caller
 * must square its limit before comparing.
 */
#include "plexura/kernel/mesh/pxr_geometry.h"

#include <cmath>
#include <limits>

double pxr_signed_area_2d(const double p[2], const double q[2], const double r[2]) {
  return 0.5 * ((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
}

int pxr_segments_intersect_2d(const double p1[2], const double p2[2], const double q1[2], const double q2[2],
                              double tol) {
  // Box test first: collinear segments have four zero areas and would pass the side tests below.
  // With [0,1] and [2,3] on one axis the gap 2 - 1 exceeds a small tol, so 0 is returned here.
  for (int a = 0; a < 2; ++a) {
    if (std::fmin(p1[a], p2[a]) - std::fmax(q1[a], q2[a]) > tol) return 0;
    if (std::fmin(q1[a], q2[a]) - std::fmax(p1[a], p2[a]) > tol) return 0;
  }
  // Neither segment may have both ends strictly on one side of the other.
  auto straddles = [tol](double l, double m) { return (l <= tol && m >= -tol) || (l >= -tol && m <= tol); };
  // Here tol is compared with signed areas, while in the box test it is compared with coordinate
  // gaps.
  if (!straddles(pxr_signed_area_2d(p1, p2, q1), pxr_signed_area_2d(p1, p2, q2))) return 0;
  return straddles(pxr_signed_area_2d(q1, q2, p1), pxr_signed_area_2d(q1, q2, p2)) ? 1 : 0;
}

double pxr_project_point_on_segment(const double p[3], const double a[3], const double b[3], double *out_t) {
  double t = 0.0, length = 0.0;
  for (int k = 0; k < 3; ++k) {
    t += (p[k] - a[k]) * (b[k] - a[k]);
    length += (b[k] - a[k]) * (b[k] - a[k]);
  }
  double d = 0.0;
  // Until the last branch t is the dot product (p - a).(b - a) and length is the squared length of
  // [a, b], so the end cases need no division. When a equals b both are 0 and this branch takes
  // it, giving the distance to a.
  if (t <= 0.0) {
    t = 0.0;
    for (int k = 0; k < 3; ++k) d += (p[k] - a[k]) * (p[k] - a[k]);
  } else if (t >= length || length <= 0.0) {
    t = 1.0;
    for (int k = 0; k < 3; ++k) d += (p[k] - b[k]) * (p[k] - b[k]);
  } else {
    // For a = (0,0,0), b = (2,0,0), p = (1,1,0): t = 2 and length = 4, so t becomes 0.5 and d is
    // 1.
    t /= length;
    for (int k = 0; k < 3; ++k) {
      const double c = p[k] - (a[k] + t * (b[k] - a[k]));
      d += c * c;
    }
  }
  if (out_t) *out_t = t;
  return d;
}

double pxr_distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}


double pxr_triangle_area(const double p[3], const double q[3], const double r[3]) {
  const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const double v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return 0.5 * qv::norm3(n);
}

namespace {

// An inverted box, so the first point widened in sets both bounds; with no points it stays
// inverted.
void start_box(double lo[3], double hi[3]) {
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::numeric_limits<double>::infinity();
    hi[k] = -std::numeric_limits<double>::infinity();
  }
}

void widen(const double p[3], double lo[3], double hi[3]) {
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::fmin(lo[k], p[k]);
    hi[k] = std::fmax(hi[k], p[k]);
  }
}

}  // namespace

void pxr_element_box(pxr_mesh *mesh, int element, double out_min[3], double out_max[3]) {
  start_box(out_min, out_max);
  const pxr_element &e = pxr_mesh_element(mesh, element);
  for (int c = 0; c < e.corner_count && c < 4; ++c)
    widen(pxr_mesh_vertex(mesh, e.nodes[c]).xyz, out_min, out_max);
}

void pxr_edge_box(pxr_mesh *mesh, int edge, double out_min[3], double out_max[3]) {
  start_box(out_min, out_max);
  const pxr_edge &e = pxr_mesh_edge(mesh, edge);
  for (int c = 0; c < 2; ++c) widen(pxr_mesh_vertex(mesh, e.vertices[c]).xyz, out_min, out_max);
}

// With a normal given, a and b are not read and may be null; the normal must already have unit
// length, as it is not rescaled.
double pxr_signed_plane_distance(const double p[3], const double a[3], const double b[3], const double *normal,
                                 const double x[3]) {
  double own[3];
  if (!normal) {
    const double u[3] = {a[0] - p[0], a[1] - p[1], a[2] - p[2]};
    const double v[3] = {b[0] - p[0], b[1] - p[1], b[2] - p[2]};
    own[0] = u[1] * v[2] - u[2] * v[1];
    own[1] = u[2] * v[0] - u[0] * v[2];
    own[2] = u[0] * v[1] - u[1] * v[0];
    const double length = qv::norm3(own);
    // When p, a and b are collinear the normal stays zero and the result is 0 for every x.
    if (length > 0.0)
      for (double &c : own) c /= length;
    normal = own;
  }
  return normal[0] * (x[0] - p[0]) + normal[1] * (x[1] - p[1]) + normal[2] * (x[2] - p[2]);
}

double pxr_distance_to_element_plane(pxr_mesh *mesh, const double point[3], int element) {
  const pxr_element &e = pxr_mesh_element(mesh, element);
  // A real distance is never negative here, so -1 can't be mistaken for one.
  if (!(e.flags & kPxrElementNormalValid)) return -1.0;
  return std::fabs(
      pxr_signed_plane_distance(pxr_mesh_vertex(mesh, e.nodes[0]).xyz, nullptr, nullptr, e.normal, point));
}

int pxr_face_chord_deviation(pxr_mesh *mesh, int first_vertex, int first_location, int second_vertex,
                             int second_location, double *out) {
  const pxr_vertex_location &a = mesh->vertex_locations[first_location];
  const pxr_vertex_location &b = mesh->vertex_locations[second_location];
  // The two (u,v) are averaged as stored, so both locations must be on the same face and, on a
  // periodic one, on the same side of the seam.
  const double uv[2] = {0.5 * (a.parameters[0] + b.parameters[0]), 0.5 * (a.parameters[1] + b.parameters[1])};
  double surface[3];
  const int status = quorvane_cad_face_surface(static_cast<quorvane_cad_face_t *>(a.cad_entity), uv, surface,
                                               nullptr, nullptr, nullptr, nullptr, nullptr);
  if (status != 0) {
    *out = 0.0;
    return status;
  }
  const double *p = pxr_mesh_vertex(mesh, first_vertex).xyz, *q = pxr_mesh_vertex(mesh, second_vertex).xyz;
  double d = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double c = 0.5 * (p[k] + q[k]) - surface[k];
    d += c * c;
  }
  *out = d;
  return 0;
}

int pxr_triangle_differs(const int triple[3], const pxr_element *element) {
  const int *c = element->nodes;
  for (int k = 0; k < 3; ++k)
    if (triple[k] != c[0] && triple[k] != c[1] && triple[k] != c[2]) return 1;
  // The second pass matters when the triple repeats a number: (1,1,2) passes the first against
  // corners (1,2,3), and only here is 3 found to be absent.
  for (int k = 0; k < 3; ++k)
    if (c[k] != triple[0] && c[k] != triple[1] && c[k] != triple[2]) return 1;
  return 0;
}

int pxr_quadrangle_differs(const int quad[4], const pxr_element *element) {
  const int *c = element->nodes;
  // Each corner equal to quad[0] is tried as the start, forwards and then backwards; (s + 3) & 3
  // is the corner before s. (1,2,3,4) matches corners (3,2,1,4) backwards from s = 2, but not
  // (1,3,2,4), whose diagonals differ.
  for (int s = 0; s < 4; ++s) {
    if (quad[0] != c[s]) continue;
    if (quad[1] == c[(s + 1) & 3] && quad[2] == c[(s + 2) & 3] && quad[3] == c[(s + 3) & 3]) return 0;
    if (quad[1] == c[(s + 3) & 3] && quad[2] == c[(s + 2) & 3] && quad[3] == c[(s + 1) & 3]) return 0;
  }
  return 1;
}

int pxr_smallest_flagged(const int *flags, const double *values, int count) {
  int best = 0;
  // j and best count from 1 so that 0 can mean none; the strict comparison keeps the earlier of
  // equal values.
  for (int j = 1; j <= count; ++j)
    if (flags[j - 1] && (best == 0 || values[j - 1] < values[best - 1])) best = j;
  return best;
}

// The cast drops the fraction towards zero, so halves go up for non-negative x (2.5 gives 3),
// while -1.4 gives 0. The sum must fit an int.
int pxr_round(double x) { return static_cast<int>(x + 0.5); }
