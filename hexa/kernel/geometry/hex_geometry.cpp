/*
 * Computes projections, intersections, distances, normals and areas on plain coordinate triples,
 * and decides whether a hexahedron's trilinear map folds. The small functions build on one
 * another: distances to triangles and segments go through the projections, and these expect unit
 * directions and normals prepared beforehand by the unit-vector functions. The fold test turns the
 * eight corners into a net of 27 coefficients, takes their range as a bound, and halves the net
 * recursively while the bound cannot decide. Mesh tables are read from entry 1.
 */
#include "hexa/kernel/geometry/hex_geometry.h"

#include <cassert>
#include <cfloat>
#include <cmath>

#include "hexa/kernel/records/hex_kernel.h"
#include "common/numerics/vec.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

const double *xyz(const hex_vertex *v) { return hex_xyz(v); }

// Half the length of (b - a) x (c - a).
double half_cross_length(const double *a, const double *b, const double *c) {
  return 0.5 * qv::triangle_cross_norm(a, b, c);
}

// (c - a) x (b - a), the kernel's corner-triangle normal, normalised.
void corner_unit_normal(const double *a, const double *b, const double *c, double *out) {
  // The factors run c before b, giving the same orientation as hex_triangle_normal. A triangle
  // without area yields the zero vector, which hex_vec_normalize leaves alone.
  double u[3], w[3];
  qv::sub3(c, a, u);
  qv::sub3(b, a, w);
  qv::cross3(u, w, out);
  hex_vec_normalize(out);
}

}  // namespace

void hex_points_centroid(int n, const double *const *points, double *out) {
  // With n = 0 the scale 1.0 / n would be infinite and the zero sum would turn into NaN.
  assert(n >= 1);
  double sum[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i) hex_vec_add(points[i], sum);
  hex_vec_scaled(sum, out, 1.0 / n);
}

void hex_project_on_line(const double *a, const double *b, const double *u, double *out) {
  double ab[3];
  qv::sub3(b, a, ab);
  // The dot product is a length along the line only if u is a unit vector. From a = (0, 0, 0) with
  // u = (1, 0, 0), the point b = (3, 4, 0) gives t = 3 and the foot (3, 0, 0).
  const double t = qv::dot3(ab, u);
  for (int i = 0; i < 3; ++i) out[i] = a[i] + t * u[i];
}

void hex_project_on_plane(const double *a, const double *b, const double *u, double *out) {
  double ba[3];
  qv::sub3(a, b, ba);
  // t is the signed way from b back to the plane. With a = (0, 0, 1), u = (0, 0, 1) and b = (5, 5,
  // 4), t = -3 and the foot is (5, 5, 1).
  const double t = qv::dot3(ba, u);
  for (int i = 0; i < 3; ++i) out[i] = b[i] + t * u[i];
}

double hex_signed_plane_distance(const double *a, const double *b, const double *n) {
  double d[3];
  qv::sub3(a, b, d);
  return qv::dot3(d, n);
}

double hex_point_line_distance(const double *a, const double *q, const double *u) {
  double foot[3];
  // The arguments change places: q is the point on the line, and a is the point being projected.
  hex_project_on_line(q, a, u, foot);
  return hex_vec_distance(foot, a);
}

void hex_line_plane_intersection(const hex_line &line, const hex_line &plane, double *out) {
  // Height above the plane divided by the rate at which the line approaches it. From z = 5 heading
  // (0, 0, -1) to the plane z = 2 the height is 3 and the rate -1, so t = 3. A line parallel to
  // the plane divides by zero, so callers must exclude it.
  const double t = -hex_signed_plane_distance(line.point, plane.point, plane.direction) /
                   qv::dot3(line.direction, plane.direction);
  for (int i = 0; i < 3; ++i) out[i] = line.point[i] + t * line.direction[i];
}

void hex_plane_plane_intersection(const hex_line &a, const hex_line &b, hex_line &out) {
  double d[3], w[3];
  qv::cross3(a.direction, b.direction, d);
  hex_vec_normalize(d);
  // w lies in plane b at right angles to the common line, so walking from b's point along w
  // reaches plane a by the shortest way within b. For the planes x = 2 and y = 3, starting at (0,
  // 3, 0), w = (-1, 0, 0) and t = -2 give the point (2, 3, 0). Parallel planes leave d at zero and
  // have no usable result.
  qv::cross3(d, b.direction, w);
  hex_vec_normalize(w);
  const double t = -hex_signed_plane_distance(b.point, a.point, a.direction) / qv::dot3(a.direction, w);
  for (int i = 0; i < 3; ++i) out.point[i] = b.point[i] + t * w[i];
  hex_vec_copy(d, out.direction);
}

void hex_line_line_intersection(const hex_line &l1, const hex_line &l2, double *out) {
  double foot[3];
  hex_project_on_line(l1.point, l2.point, l1.direction, foot);
  const double s = -hex_vec_distance(l2.point, foot) / qv::dot3(l2.direction, l1.direction);
  for (int i = 0; i < 3; ++i) out[i] = foot[i] + s * l1.direction[i];
}

double hex_point_segment_distance(const double *p, const hex_segment &s) {
  const double *a = xyz(s.a), *b = xyz(s.b);
  double foot[3];
  hex_project_on_line(a, p, s.direction, foot);
  // The foot lies between the ends exactly when its two distances add up to the segment's length.
  // On a segment of length 1, a foot 0.5 past the end gives sum = 0.5 + 1.5 = 2 and excess 0.5, so
  // the nearer end decides.
  const double sum = hex_vec_distance(foot, a) + hex_vec_distance(foot, b);
  const double excess = (sum - hex_vec_distance(a, b)) / sum;
  // On the segment up to a relative excess of 1e-3 (NaN for a point segment).
  if (excess < 0.001) return hex_vec_distance(foot, p);
  return std::fmin(hex_vec_distance(a, p), hex_vec_distance(b, p));
}

double hex_point_triangle_distance(const double *p, const hex_triangle &t) {
  const double *p0 = xyz(t.v[0]), *p1 = xyz(t.v[1]), *p2 = xyz(t.v[2]);
  double foot[3];
  hex_project_on_plane(p0, p, t.normal, foot);
  // The three triangles from the foot to the sides cover exactly the triangle's area when the foot
  // is inside, and more when it is outside. This needs t.normal to be up to date and of unit
  // length.
  const double parts = half_cross_length(foot, p0, p2) + half_cross_length(foot, p0, p1) +
                       half_cross_length(foot, p1, p2);
  const double area = half_cross_length(p0, p1, p2);
  if ((parts - area) / parts < 0.001) return hex_vec_distance(foot, p);
  double best = DBL_MAX;
  for (int k = 0; k < 3; ++k) {
    // The foot is outside, so the nearest point is on the boundary. Each edge gets a unit
    // direction because hex_point_segment_distance projects with it.
    hex_segment edge{t.v[k], t.v[(k + 1) % 3], {}};
    hex_vec_sub_points(xyz(edge.b), xyz(edge.a), edge.direction);
    hex_vec_normalize(edge.direction);
    best = std::fmin(best, hex_point_segment_distance(p, edge));
  }
  return best;
}

void hex_triangle_normal(const hex_triangle &t, double *out) {
  double u[3], w[3];
  // The length of the result is twice the triangle's area. For corners (0, 0, 0), (1, 0, 0), (0,
  // 1, 0) it is (0, 0, -1): counterclockwise corners give a normal pointing away from the viewer.
  qv::sub3(xyz(t.v[2]), xyz(t.v[0]), u);
  qv::sub3(xyz(t.v[1]), xyz(t.v[0]), w);
  qv::cross3(u, w, out);
}

void hex_triangle_unit_normal(hex_triangle &t) {
  hex_triangle_normal(t, t.area_vector);
  // area_vector keeps the full length, twice the area, while normal is scaled to 1; for a triangle
  // without area both stay zero.
  hex_vec_copy(t.area_vector, t.normal);
  hex_vec_normalize(t.normal);
}

void hex_quad_normal(const hex_quadrangle &q, double *out) {
  double u[3], w[3];
  // The cross product of the diagonals uses all four corners, so it also serves a quadrangle that
  // is not planar. The unit square gives (0, 0, -2), oriented like hex_triangle_normal and twice
  // the area long.
  qv::sub3(xyz(q.v[0]), xyz(q.v[2]), u);
  qv::sub3(xyz(q.v[3]), xyz(q.v[1]), w);
  qv::cross3(u, w, out);
}

void hex_quad_unit_normal(hex_quadrangle &q) {
  hex_quad_normal(q, q.normal);
  hex_vec_normalize(q.normal);
}

void hex_edge_unit_vector(hex_edge &e) {
  qv::sub3(xyz(e.v[1]), xyz(e.v[0]), e.direction);
  hex_vec_normalize(e.direction);
}

void hex_triangle_edge_frames(hex_triangle &t) {
  for (int k = 0; k < 3; ++k) {
    hex_side &s = t.side[k];
    // Side k is the one opposite corner k. Its direction points from b to a, so code using the
    // sign must not assume a to b; projections on the line come out the same either way.
    s.a = t.v[(k + 1) % 3];
    s.b = t.v[(k + 2) % 3];
    qv::sub3(xyz(s.a), xyz(s.b), s.direction);
    hex_vec_normalize(s.direction);
  }
}

double hex_triangle_area(const hex_triangle &t) { return half_cross_length(xyz(t.v[0]), xyz(t.v[1]), xyz(t.v[2])); }

double hex_quad_area(const hex_quadrangle &q) {
  double n[3];
  hex_quad_normal(q, n);
  return 0.5 * qv::norm3(n);
}

double hex_surface_area(const hex_mesh *mesh) {
  double area = 0.0;
  for (std::int32_t i = 1; i <= mesh->triangle_count; ++i)
    area += hex_triangle_area(hex_at(mesh->triangles, i, mesh->triangle_count));
  for (std::int32_t i = 1; i <= mesh->quadrangle_count; ++i)
    area += hex_quad_area(hex_at(mesh->quadrangles, i, mesh->quadrangle_count));
  return area;
}

void hex_vertex_box(const hex_mesh *mesh, double low[3], double high[3]) {
  // The box starts from vertex 1 rather than from extreme values, so an empty mesh must not get
  // here.
  hex_vec_copy(hex_xyz(&mesh->vertices[1]), low);
  hex_vec_copy(low, high);
  for (std::int32_t i = 2; i <= mesh->vertex_count; ++i) {
    const double *p = hex_xyz(&mesh->vertices[i]);
    for (int a = 0; a < 3; ++a) low[a] = std::fmin(low[a], p[a]), high[a] = std::fmax(high[a], p[a]);
  }
}

double hex_triangle_shape(const hex_triangle &t) {
  const double *p0 = xyz(t.v[0]), *p1 = xyz(t.v[1]), *p2 = xyz(t.v[2]);
  const double perimeter = hex_vec_distance(p0, p1) + hex_vec_distance(p1, p2) + hex_vec_distance(p2, p0);
  // The ratio does not depend on size. A 3-4-5 triangle has area 6 and perimeter 12, so its shape
  // is 18 * 6 / 144 = 0.75.
  return 18.0 * half_cross_length(p0, p1, p2) / (perimeter * perimeter);
}

double hex_quad_warp_angle(const double *q0, const double *q1, const double *q2, const double *q3) {
  double u012[3], u023[3], u013[3], u123[3];
  // The quadrangle is split along one diagonal, then along the other, and the angle between the
  // two halves is taken each time. The smaller cosine is the sharper fold.
  corner_unit_normal(q0, q1, q2, u012);
  corner_unit_normal(q0, q2, q3, u023);
  corner_unit_normal(q0, q1, q3, u013);
  corner_unit_normal(q1, q2, q3, u123);
  double w = std::fmin(qv::dot3(u012, u023), qv::dot3(u013, u123));
  // Rounding can push the dot product of two unit vectors just past 1, where acos would return
  // NaN.
  w = std::fmax(-1.0, std::fmin(1.0, w));
  return std::acos(w) * kDegreesPerRadian;
}

int hex_classify_triangle_pair(const hex_kernel *kernel, const hex_triangle &t1, const hex_triangle &t2) {
  // Components are compared first, so triangles of different components give 3 whatever their
  // angle. Both normals must already be of unit length, as their dot product is read as a cosine.
  if (t1.component != t2.component) return 3;
  const double d = qv::dot3(t1.normal, t2.normal);
  // A larger cosine is a flatter pair, so ridge_cosine is expected to be the larger threshold.
  // Values equal to either threshold fall into the middle case, where compute_ridges picks between
  // 1 and 4.
  if (d > kernel->ridge_cosine) return 0;
  if (d < kernel->sharp_cosine) return 2;
  return kernel->compute_ridges ? 1 : 4;
}

int hex_triangles_mergeable(const hex_kernel *kernel, const hex_triangle &t1, const hex_triangle &t2) {
  // Only a change of reference inside one component qualifies, and not across an angle at or
  // beyond the sharp limit.
  return kernel->reference_ridges && t1.ref != t2.ref && t1.component == t2.component &&
         qv::dot3(t1.normal, t2.normal) > kernel->sharp_cosine;
}

double hex_ray_triangle_hit(const double *o, const double *d, const hex_triangle &t) {
  const double *p0 = hex_xyz(t.v[0]), *p1 = hex_xyz(t.v[1]), *p2 = hex_xyz(t.v[2]);
  double e1[3], e2[3], p[3], s[3], q[3];
  hex_vec_sub_points(p1, p0, e1);
  hex_vec_sub_points(p2, p0, e2);
  hex_vec_cross(d, e2, p);
  const double det = hex_vec_dot(e1, p);
  // The determinant is compared with the edge lengths, so the test does not depend on the
  // triangle's size. Written as a negated comparison, it also rejects NaN and edges of zero
  // length.
  if (!(std::fabs(det) > 1e-14 * hex_vec_norm(e1) * hex_vec_norm(e2))) return -1;  // along the plane
  constexpr double kSlack = 1e-9;
  hex_vec_sub_points(o, p0, s);
  // u and v are the weights of p1 and p2 at the hit, and p0 has 1 - u - v. The slack lets a ray
  // through a shared side hit rather than slip between two triangles.
  const double u = hex_vec_dot(s, p) / det;
  if (u < -kSlack || u > 1 + kSlack) return -1;
  hex_vec_cross(s, e1, q);
  const double v = hex_vec_dot(d, q) / det;
  if (v < -kSlack || u + v > 1 + kSlack) return -1;
  // A triangle behind o gives a negative value here too, so a caller has to test the sign and not
  // compare with -1.
  return hex_vec_dot(e2, q) / det;
}

namespace {

// The local corner at reference point (u, v, w) in {0, 1}^3
// (kHexReferenceSides read backwards).
constexpr int kCornerAt[2][2][2] = {{{3, 0}, {7, 4}}, {{2, 1}, {6, 5}}};

// The net's smallest and largest coefficients.
void net_range(const double net[27], double *low, double *high) {
  double l = net[0], h = net[0];
  for (int n = 1; n < 27; ++n) {
    if (net[n] < l) l = net[n];
    if (net[n] > h) h = net[n];
  }
  *low = l, *high = h;
}

// The net of one half along axis `axis` (0 u, 1 v, 2 w), the lower half
// when `upper` is false: de Casteljau at 1/2 on each row of three.
void half_net(const double in[27], int axis, bool upper, double out[27]) {
  // Coefficients are stored at 9 a + 3 b + c, so neighbours along u, v and w are 9, 3 and 1
  // entries apart.
  const int stride = axis == 0 ? 9 : axis == 1 ? 3 : 1;
  for (int n = 0; n < 27; ++n) {
    // Only the first entry of each row of three passes, and the row is then handled whole.
    if ((n / stride) % 3 != 0) continue;
    const double b0 = in[n], b1 = in[n + stride], b2 = in[n + 2 * stride];
    // For the row 1, -1, 3 the midpoints are 0 and 1 and the middle value 0.5: the lower half
    // becomes 1, 0, 0.5 and the upper half 0.5, 1, 3. Both halves share the value at the cut.
    const double m01 = 0.5 * (b0 + b1), m12 = 0.5 * (b1 + b2), mid = 0.5 * (m01 + m12);
    out[n] = upper ? mid : b0;
    out[n + stride] = upper ? m12 : m01;
    out[n + 2 * stride] = upper ? b2 : mid;
  }
}

// Whether the net's polynomial reaches 0 or below; `depth` halvings left,
// `budget` pieces still to look at.
bool net_folds(const double net[27], double scale, int depth, int *budget) {
  double low, high;
  net_range(net, &low, &high);
  // The polynomial is a weighted mean of its coefficients inside the piece, so if all are positive
  // it cannot reach 0.
  if (low > 0) return false;
  // Unlike the other coefficients, the eight at the piece's corners are actual values of the
  // polynomial, so one at or below 0 settles the matter.
  for (int a : {0, 2})
    for (int b : {0, 2})
      for (int c : {0, 2})
        if (net[9 * a + 3 * b + c] <= 0) return true;
  // Undecided this deep, or this close to 0: folded for the check's purpose.
  if (depth == 0 || --*budget < 0 || low > -1e-12 * scale) return true;
  // Halve along the axis whose coefficients vary most.
  int axis = 0;
  double spread[3] = {0, 0, 0};
  for (int n = 0; n < 27; ++n) {
    const int a = n / 9, b = (n / 3) % 3, c = n % 3;
    if (a < 2) spread[0] = std::fmax(spread[0], std::fabs(net[n + 9] - net[n]));
    if (b < 2) spread[1] = std::fmax(spread[1], std::fabs(net[n + 3] - net[n]));
    if (c < 2) spread[2] = std::fmax(spread[2], std::fabs(net[n + 1] - net[n]));
  }
  if (spread[1] > spread[axis]) axis = 1;
  if (spread[2] > spread[axis]) axis = 2;
  double half[27];
  // The budget is shared through the pointer by both halves and everything below them, so it caps
  // the whole search, whereas depth limits a single branch. The first folded half ends the search.
  for (bool upper : {false, true}) {
    half_net(net, axis, upper, half);
    if (net_folds(half, scale, depth - 1, budget)) return true;
  }
  return false;
}

}  // namespace

void hex_jacobian_net(const hex_vertex *const v[8], double net[27]) {
  // The edges along u at (v, w) = (j, k), along v at (u, w) = (i, k), along
  // w at (u, v) = (i, j): the derivatives are bilinear in the other two.
  double eu[2][2][3], ev[2][2][3], ew[2][2][3];
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      qv::sub3(xyz(v[kCornerAt[1][a][b]]), xyz(v[kCornerAt[0][a][b]]), eu[a][b]);
      qv::sub3(xyz(v[kCornerAt[a][1][b]]), xyz(v[kCornerAt[a][0][b]]), ev[a][b]);
      qv::sub3(xyz(v[kCornerAt[a][b][1]]), xyz(v[kCornerAt[a][b][0]]), ew[a][b]);
    }
  for (int n = 0; n < 27; ++n) net[n] = 0;
  // det(Xu, Xv, Xw) as the product of three degree-1 Bernstein forms per
  // variable: the u power is i1 + i2 (of Xv and Xw), the v power j1 + j2
  // (of Xu and Xw), the w power k1 + k2 (of Xu and Xv); a middle power
  // takes its two terms at half weight.
  constexpr double kHalf[3] = {1.0, 0.5, 1.0};
  // Sixty-four products are gathered into 27 coefficients. net[0] receives one product at full
  // weight, while the middle net[13] receives eight at 1/8 each; a unit cube therefore gives 1
  // throughout.
  for (int i1 = 0; i1 < 2; ++i1)
    for (int k2 = 0; k2 < 2; ++k2)
      for (int i2 = 0; i2 < 2; ++i2)
        for (int j2 = 0; j2 < 2; ++j2) {
          double c[3];
          // This cross product does not depend on j1 and k1, so it is computed once for four edges
          // along u.
          qv::cross3(ev[i1][k2], ew[i2][j2], c);
          const int a = i1 + i2;
          for (int j1 = 0; j1 < 2; ++j1)
            for (int k1 = 0; k1 < 2; ++k1) {
              const int b = j1 + j2, w = k1 + k2;
              net[9 * a + 3 * b + w] += kHalf[a] * kHalf[b] * kHalf[w] * qv::dot3(eu[j1][k1], c);
            }
        }
}

double hex_jacobian_net_minimum(const hex_vertex *const v[8]) {
  double net[27], low, high;
  hex_jacobian_net(v, net);
  net_range(net, &low, &high);
  double lengths = 0;
  for (const auto &e : kHexEdgeCorners) lengths += hex_vec_distance2(xyz(v[e[0]]), xyz(v[e[1]]));
  // All corners coincide, and the division below would be 0 / 0.
  if (lengths == 0) return 0;
  // The mean is taken over the squared lengths of the twelve edges, and its power 3/2 is a volume.
  // A cube of side 2 has net 8 and mean2 = 4, so the result is 8 / (4 * 2) = 1, whatever the size.
  const double mean2 = lengths / 12;
  return low / (mean2 * std::sqrt(mean2));
}

bool hex_trilinear_folds(const hex_vertex *const v[8]) {
  double net[27], low, high;
  hex_jacobian_net(v, net);
  net_range(net, &low, &high);
  // Most of the cost is in the halving, which an element with a positive net skips.
  if (low > 0) return false;
  // Fifteen halvings deep (about five along each axis, where a piece's net
  // lies within about 1e-3 of its map's second differences), 4096 pieces
  // at the most.
  int budget = 4096;
  return net_folds(net, std::fmax(std::fabs(high), std::fabs(low)), 15, &budget);
}
