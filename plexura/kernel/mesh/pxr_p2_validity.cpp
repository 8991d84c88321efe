// Bernstein test of second-order elements, face and band sampling, the
// candidate evaluations and the jacobian work record.

#include "plexura/kernel/mesh/pxr_p2_validity.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "quorvane/cad_face_check.h"
#include "common/support/qv_memory.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

// Judges second-order elements by rewriting the Jacobian determinant of a tetrahedron as 20
// Bernstein coefficients and comparing them with a threshold. Triangles become such a tetrahedron
// by adding a far apex, and quadrangles are split into four triangles, so every element test ends
// in the same coefficient loop. The samplers walk points of a CAD face and hand them to an
// evaluation callback, which retests the element with a node moved to the point and keeps the best
// one in its context struct. The mesh coordinates stay untouched meanwhile, because the trial
// position goes into a local copy. The work record at the end carries the queues, marks and
// sampling density between passes.
constexpr double kThird = 1.0 / 3.0, kTwoThirds = 2.0 / 3.0;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The 20 nodes of the cubic Lagrange tetrahedron in (u, v, w): vertices,
// two nodes per edge (a third, then two thirds away from the edge's first
// vertex), face centroids.
constexpr double kSamples[20][3] = {{0, 0, 0},
                                    {1, 0, 0},
                                    {0, 1, 0},
                                    {0, 0, 1},
                                    {kThird, 0, 0},
                                    {kTwoThirds, 0, 0},
                                    {kTwoThirds, kThird, 0},
                                    {kThird, kTwoThirds, 0},
                                    {0, kTwoThirds, 0},
                                    {0, kThird, 0},
                                    {0, 0, kThird},
                                    {0, 0, kTwoThirds},
                                    {kTwoThirds, 0, kThird},
                                    {kThird, 0, kTwoThirds},
                                    {0, kTwoThirds, kThird},
                                    {0, kThird, kTwoThirds},
                                    {kThird, kThird, 0},
                                    {kThird, 0, kThird},
                                    {0, kThird, kThird},
                                    {kThird, kThird, kThird}};

// Edges of the tetrahedron in node order (middle node 4 + e).
constexpr int kEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
// Faces with their vertices and edges.
constexpr int kFaces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
// Entry t must describe the same face as kFaces[t] and as sample 16 + t, since the face
// coefficients combine all three by index. The order of the edges inside a row is free, as their
// samples are summed.
constexpr int kFaceEdges[4][3] = {{0, 1, 2}, {0, 4, 3}, {2, 3, 5}, {1, 4, 5}};

// Jacobian determinant of the quadratic tetrahedron at (u, v, w).
double jacobian_at(const double (*x)[3], const double s[3], bool scaled) {
  // The four barycentric coordinates sum to 1, so lambda[0] is the dependent one, and its
  // derivative is subtracted from the others further down.
  const double lambda[4] = {1.0 - s[0] - s[1] - s[2], s[0], s[1], s[2]};
  // G[k]: derivative of the position along lambda_k, the lambdas taken free.
  double G[4][3];
  // A corner's shape function is lambda (2 lambda - 1), with derivative 4 lambda - 1. At the
  // corner itself this is 3, at the middle of an edge 1.
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 3; ++c) G[k][c] = (4.0 * lambda[k] - 1.0) * x[k][c];
  // A middle node's shape function is 4 lambda_i lambda_j, so it adds to the derivatives of both
  // its ends.
  for (int e = 0; e < 6; ++e) {
    const int i = kEdges[e][0], j = kEdges[e][1];
    for (int c = 0; c < 3; ++c) {
      G[i][c] += 4.0 * lambda[j] * x[4 + e][c];
      G[j][c] += 4.0 * lambda[i] * x[4 + e][c];
    }
  }
  double col[3][3];
  for (int d = 0; d < 3; ++d) {
    // Chain rule: moving along u raises lambda_1 and lowers lambda_0 by the same amount, hence the
    // difference of the two gradients.
    for (int c = 0; c < 3; ++c) col[d][c] = G[d + 1][c] - G[0][c];
    if (scaled) {
      const double l = std::sqrt(qv::dot3(col[d], col[d]));
      // A column of length zero stays zero instead of being divided, and the determinant then
      // comes out as 0.
      if (l != 0.0)
        for (double &v : col[d]) v /= l;
    }
  }
  return qv::det3(col[0], col[1], col[2]);
}

inline void midpoint(const double a[3], const double b[3], double out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = 0.5 * (a[c] + b[c]);
}

// det[c1 - p, c2 - p, c3 - p] / 6 over the control points of p's edges.
double corner_volume(const double p[3], const double c1[3], const double c2[3], const double c3[3]) {
  double a[3], b[3], c[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = c1[k] - p[k];
    b[k] = c2[k] - p[k];
    c[k] = c3[k] - p[k];
  }
  return qv::det3(a, b, c) / 6.0;
}

// Bezier control point of a quadratic edge: 2 node - (end + end) / 2.
inline void control_point(const double node[3], const double a[3], const double b[3], double out[3]) {
  // A node at the straight middle is its own control point, while an offset node gives double the
  // offset. With ends 0 and 2, node 1 gives 1 and node 1.5 gives 2.
  for (int k = 0; k < 3; ++k) out[k] = 2.0 * node[k] - 0.5 * (a[k] + b[k]);
}

}  // namespace

// Samples the determinant at the 20 cubic nodes, then solves for the Bernstein coefficients at the
// vertices, on the edges and on the faces. A straight-sided tetrahedron has a constant
// determinant, so all 20 coefficients agree up to rounding and the ratio is 1. *invalid is not
// reset here, so the caller must clear it first.
int pxr_p2_tetra_bezier_jacobian(const double (*nodes)[3], int *invalid, double *ratio, int absolute,
                                 double threshold) {
  double f[20];
  // The last argument is inverted: absolute equal to 0 asks for columns scaled to unit length.
  for (int s = 0; s < 20; ++s) f[s] = jacobian_at(nodes, kSamples[s], absolute == 0);
  double b[20];
  // A cubic equals its Bernstein coefficient at each vertex, so these four are copied.
  for (int v = 0; v < 4; ++v) b[v] = f[v];
  for (int e = 0; e < 6; ++e) {
    const double fi = f[kEdges[e][0]], fj = f[kEdges[e][1]], near_i = f[4 + 2 * e], near_j = f[5 + 2 * e];
    // Inverts the cubic along one edge from its four samples. The weights -5, 18, -9 and 2 sum to
    // 6, so a constant determinant is reproduced; samples 0, 1, 2, 3 give (18 - 18 + 6) / 6 = 1,
    // as a linear function must.
    b[4 + 2 * e] = (-5.0 * fi + 18.0 * near_i - 9.0 * near_j + 2.0 * fj) / 6.0;
    b[5 + 2 * e] = (-5.0 * fj + 18.0 * near_j - 9.0 * near_i + 2.0 * fi) / 6.0;
  }
  for (int t = 0; t < 4; ++t) {
    double edge_sum = 0.0;
    for (int e : kFaceEdges[t]) edge_sum += f[4 + 2 * e] + f[5 + 2 * e];
    const double corners = f[kFaces[t][0]] + f[kFaces[t][1]] + f[kFaces[t][2]];
    // Solves the face centroid value for the one interior coefficient, with the edge coefficients
    // already replaced by their samples. For a constant 1 the corners sum to 3 and the edge
    // samples to 6, which gives 4.5 * (1 + 2/9 - 1) = 1.
    b[16 + t] = 4.5 * (f[16 + t] + (2.0 / 27.0) * corners - edge_sum / 6.0);
  }
  double lo = kInf, hi = -kInf;
  for (double c : b) {
    // A coefficient equal to the threshold already fails, so with a threshold of 0 or more the
    // division by lo below has a positive divisor.
    if (c <= threshold) {
      *invalid = 1;
      if (ratio) *ratio = 0.0;
      return 0;
    }
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  if (ratio) *ratio = hi / lo;
  return 0;
}

// Builds the ten tetrahedron nodes from the triangle, runs the coefficient test, and works out the
// corner volumes just for a failing triangle. A valid one returns with failing and volume
// unwritten, so callers preset them if they read them.
int pxr_p2_triangle_validity(const pxr_mesh *mesh, const double p0[3], const double p1[3], const double p2[3],
                             const double m01[3], const double m12[3], const double m20[3], int *failing,
                             double *volume, double *ratio) {
  double e1[3], e2[3], n[3];
  for (int k = 0; k < 3; ++k) {
    e1[k] = p1[k] - p0[k];
    e2[k] = p2[k] - p0[k];
  }
  qv::cross3(e1, e2, n);
  const double nl = std::sqrt(qv::dot3(n, n));
  // Collinear or coincident corners have no normal to place the apex on. This exit also leaves
  // ratio as it was.
  if (nl == 0.0) {
    *failing = -1;
    *volume = 0.0;
    return 1;
  }
  const auto length = [](const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
  };
  // The mean side length makes the apex height follow the triangle's size, so the test behaves
  // alike for small and large elements.
  const double m = (length(p0, p1) + length(p1, p2) + length(p2, p0)) / 3.0;
  double x[10][3];
  for (int k = 0; k < 3; ++k) {
    x[0][k] = p0[k];
    x[1][k] = p1[k];
    x[2][k] = p2[k];
    // The apex stands above the centroid at 100 mean side lengths along the normal of p0, p1, p2.
    // For a right triangle with legs of 1 the mean is about 1.138 and the height about 113.8.
    // Being on the normal's side, it gives a straight triangle a positive determinant in any
    // position in space.
    x[3][k] = (p0[k] + p1[k] + p2[k]) / 3.0 + 100.0 * m * n[k] / nl;
    x[4][k] = m01[k];
    x[5][k] = m12[k];
    x[6][k] = m20[k];
  }
  // Straight edges to the apex leave the triangle's own side nodes as the one source of
  // distortion.
  midpoint(p0, x[3], x[7]);
  midpoint(p1, x[3], x[8]);
  midpoint(p2, x[3], x[9]);
  const bool scaled = pxr_mesh_setting(mesh, kPxrUseScaledJacobian);
  int invalid = 0;
  // The threshold has to be in the units of the chosen mode: scaled determinants are free of
  // length, absolute ones grow with the element.
  pxr_p2_tetra_bezier_jacobian(x, &invalid, ratio, scaled ? 0 : 1,
                               scaled ? mesh->scaled_jacobian_threshold : mesh->absolute_jacobian_threshold);
  if (!invalid) return 0;
  // Control points of the triangle's sides; those towards the apex are the
  // straight middles.
  double c01[3], c12[3], c20[3];
  control_point(m01, p0, p1, c01);
  control_point(m12, p1, p2, c12);
  control_point(m20, p2, p0, c20);
  // At each corner the control point towards the next corner comes first, then the one towards the
  // previous corner, then the apex middle. This keeps the sign the same for all three corners.
  const double volumes[3] = {corner_volume(p0, c01, c20, x[7]), corner_volume(p1, c12, c01, x[8]),
                             corner_volume(p2, c20, c12, x[9])};
  // The strict comparison leaves a tie with the lower corner number.
  int worst = 0;
  for (int c = 1; c < 3; ++c)
    if (volumes[c] < volumes[worst]) worst = c;
  *failing = worst + 1;
  *volume = volumes[worst];
  return 1;
}

int pxr_p2_quad_validity(const pxr_mesh *mesh, const double p0[3], const double p1[3], const double p2[3],
                         const double p3[3], const double m01[3], const double m12[3], const double m23[3],
                         const double m30[3], const double centre[3], int *failing, double *volume,
                         double *ratio) {
  struct sub_triangle {
    const double *p[3], *m[3];
    int corners[3];
  };
  // Each diagonal cuts the quadrangle in two, giving two triangles for 1-3 and two for 2-4, and
  // the centre serves as middle node of the diagonal. The corners column translates a triangle's
  // failing corner back: corner 2 of the last triangle is corner 4 of the quadrangle.
  const sub_triangle subs[4] = {{{p0, p1, p2}, {m01, m12, centre}, {1, 2, 3}},
                                {{p3, p0, p2}, {m30, centre, m23}, {4, 1, 3}},
                                {{p0, p1, p3}, {m01, centre, m30}, {1, 2, 4}},
                                {{p2, p3, p1}, {m23, centre, m12}, {3, 4, 2}}};
  int best_corner = 0;
  double best_volume = kInf;
  bool offered = false;
  for (const sub_triangle &t : subs) {
    int corner = 0;
    double v = 0.0;
    if (!pxr_p2_triangle_validity(mesh, t.p[0], t.p[1], t.p[2], t.m[0], t.m[1], t.m[2], &corner, &v, ratio))
      continue;
    if (!offered || v < best_volume) {
      // A degenerate sub-triangle reports -1, which must not be used as an index. Its volume of 0
      // still competes, so a corner with a negative volume wins over it.
      best_corner = corner < 0 ? -1 : t.corners[corner - 1];
      best_volume = v;
      offered = true;
    }
  }
  *failing = best_corner;
  *volume = best_volume;
  // Real corners are 1 to 4 and the degenerate case is -1, so 0 can stand for no failing
  // sub-triangle.
  return best_corner != 0 ? 1 : 0;
}

void pxr_mesh_element_points(const pxr_mesh *mesh, const pxr_element &e, double x[10][3]) {
  const int n = e.corner_count;
  for (int c = 0; c < n; ++c) std::copy_n(mesh->vertices[e.nodes[c] - 1].xyz, 3, x[c]);
  // Side node j lies between corners j and j + 1, wrapping at the last. For a triangle slots 4 to
  // 6 are filled, and x[3] and x[7] to x[9] stay unset.
  for (int j = 0; j < n; ++j) {
    if (e.nodes[4 + j] > 0)
      std::copy_n(mesh->vertices[e.nodes[4 + j] - 1].xyz, 3, x[4 + j]);
    else
      midpoint(x[j], x[(j + 1) % n], x[4 + j]);
  }
  if (n == 4) {
    if (e.nodes[8] > 0) {
      std::copy_n(mesh->vertices[e.nodes[8] - 1].xyz, 3, x[8]);
    } else {
      // The replacement centre is the mean of the four corners and ignores any curved side nodes.
      for (int k = 0; k < 3; ++k) x[8][k] = 0.25 * (x[0][k] + x[1][k] + x[2][k] + x[3][k]);
    }
  }
}

namespace {

int points_validity(const pxr_mesh *mesh, int corner_count, const double (*x)[3], int *failing,
                    double *volume, double *ratio) {
  // Triangles skip x[3], since their side nodes start at slot 4 just as those of quadrangles do.
  if (corner_count == 3)
    return pxr_p2_triangle_validity(mesh, x[0], x[1], x[2], x[4], x[5], x[6], failing, volume, ratio);
  return pxr_p2_quad_validity(mesh, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], failing, volume,
                              ratio);
}

// 1.0 when the element with the given slots moved to X is valid, else the
// failing corner's volume; `failing` the failing corner (0 when valid).
double validity_value_with(const pxr_mesh *mesh, int element, const int *slots, int slot_count,
                           const double X[3], int *failing) {
  const pxr_element &e = mesh->elements[element - 1];
  double x[10][3];
  pxr_mesh_element_points(mesh, e, x);
  // One node can fill several slots, and all of them have to move together to represent the same
  // trial position.
  for (int s = 0; s < slot_count; ++s) std::copy_n(X, 3, x[slots[s]]);
  double volume = 0.0, ratio = 0.0;
  *failing = 0;
  if (points_validity(mesh, e.corner_count, x, failing, &volume, &ratio) == 0) {
    *failing = 0;
    return 1.0;
  }
  return volume;
}

}  // namespace

double pxr_mesh_element_validity_with_node(const pxr_mesh *mesh, int element, int slot, const double X[3],
                                           int *failing) {
  return validity_value_with(mesh, element, &slot, 1, X, failing);
}

int pxr_mesh_element_validity(const pxr_mesh *mesh, int element, int *failing, double *volume,
                              double *ratio) {
  const pxr_element &e = mesh->elements[element - 1];
  // Any other corner count is reported as valid with the outputs untouched.
  if (e.corner_count != 3 && e.corner_count != 4) return 0;
  double x[10][3];
  pxr_mesh_element_points(mesh, e, x);
  return points_validity(mesh, e.corner_count, x, failing, volume, ratio);
}

// ---------------------------------------------------------------------------
// Sampling

int pxr_sample_element_patches(pxr_mesh *mesh, int with_curved_sides, const pxr_int_stack *locations,
                               int resolution_1, int resolution_2, pxr_candidate_fn evaluate, void *context) {
  // Both values are divisors below, so this test has to come before the loops.
  if (resolution_1 < 1 || resolution_2 < 1) return -1;
  for (int l = 0; l < locations->count; ++l) {
    // Locations are copied out: the evaluations may grow the pools.
    const pxr_element_location L = mesh->element_locations[locations->items[l]];
    if (!L.face_record) continue;
    quorvane_cad_face_t *face = L.face_record->face;
    double U[3][2];
    int vertices[3];
    for (int c = 0; c < 3; ++c) {
      const pxr_vertex_location &corner = mesh->vertex_locations[L.corner_locations[c]];
      U[c][0] = corner.parameters[0];
      U[c][1] = corner.parameters[1];
      vertices[c] = corner.vertex;
    }
    // Corner 0 has weight j / resolution_1 and corner 1 has i / resolution_2. With 2 by 2 the rows
    // hold 3, 2 and 1 points, six in all; with 1 by 1 the samples are the three corners.
    for (int j = 0; j <= resolution_1; ++j) {
      const double w0 = static_cast<double>(j) / resolution_1;
      for (int i = 0; i <= resolution_2; ++i) {
        // w0 + w1 > 1, in integers.
        if (static_cast<long long>(j) * resolution_2 + static_cast<long long>(i) * resolution_1 >
            static_cast<long long>(resolution_1) * resolution_2)
          break;
        const double w1 = static_cast<double>(i) / resolution_2;
        const double weights[3] = {w0, w1, 1.0 - w0 - w1};
        const double uv[2] = {w0 * U[0][0] + w1 * U[1][0] + weights[2] * U[2][0],
                              w0 * U[0][1] + w1 * U[1][1] + weights[2] * U[2][1]};
        double xyz[3];
        // A point the surface evaluation refuses is skipped, and the rest of the grid goes on.
        if (quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
          continue;
        const int status = evaluate(weights, face, uv, xyz, context);
        if (status != 0) return status;
      }
    }
    if (!with_curved_sides) continue;
    for (int s = 0; s < 3; ++s) {
      const int pair[2] = {vertices[s], vertices[(s + 1) % 3]};
      const double deviation = L.side_deviations[s];
      // A side that follows its CAD edge exactly, or that has no CAD edge, leaves no strip to
      // search between side and curve.
      if (deviation == 0.0 || pxr_mesh_find_cad_edge_edge(mesh, pair) == 0) continue;
      // The third corner tells the band which way is outside, and the finer of the two resolutions
      // is used in both directions.
      if (pxr_sample_side_band(mesh, face, U[s], U[(s + 1) % 3], U[(s + 2) % 3],
                               std::max(resolution_1, resolution_2), deviation, evaluate, context) != 0)
        return 0;
    }
  }
  return 0;
}

int pxr_sample_side_band(pxr_mesh *, quorvane_cad_face_t *face, const double a[2], const double b[2],
                         const double opposite[2], int resolution, double width, pxr_candidate_fn evaluate,
                         void *context) {
  const double d[2] = {b[0] - a[0], b[1] - a[1]};
  const double L = std::hypot(d[0], d[1]);
  if (L == 0.0) return -1;
  double nu[2] = {d[1] / L, -d[0] / L};
  // The band starts one width before a and ends one width after b, so it also covers the
  // surroundings of the end points.
  const double s0[2] = {a[0] - width / L * d[0], a[1] - width / L * d[1]};
  const auto far2 = [&](double sign) {
    const double x = s0[0] + sign * nu[0] - opposite[0], y = s0[1] + sign * nu[1] - opposite[1];
    return x * x + y * y;
  };
  // Of the two normals, the one leading farther from the opposite corner is outside. With a =
  // (0,0), b = (4,0), opposite = (2,3) and width 1 the squared distances are 25 and 13, so the
  // normal (0,-1) stays.
  if (far2(1.0) < far2(-1.0)) nu[0] = -nu[0], nu[1] = -nu[1];
  if (resolution < 0) return 0;
  // A resolution of 0 gives one sample at the start of the band, and the divisor 1 avoids dividing
  // by zero.
  const double n = resolution > 0 ? resolution : 1.0;
  for (int i = 0; i <= resolution; ++i) {
    const double offset = i * width / n;
    for (int j = 0; j <= resolution; ++j) {
      // Expressed as a multiple of d, hence the final division by L. With L = 4, width 1 and
      // resolution 3 the positions along the side are -1, 1, 3 and 5.
      const double along = j * (L + 2.0 * width) / n / L;
      const double uv[2] = {s0[0] + along * d[0] + offset * nu[0], s0[1] + along * d[1] + offset * nu[1]};
      int inside = 0;
      // A failing trim test ends the band, while a point outside the face or without a surface
      // point is merely passed over.
      int status = quorvane_cad_face_check_uv(face, uv, 0.0, &inside);
      if (status != 0) return status;
      double xyz[3];
      if (!inside ||
          quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
        continue;
      status = evaluate(nullptr, face, uv, xyz, context);
      if (status != 0) return status;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Candidate evaluations

int pxr_candidate_side_node(const double *weights, quorvane_cad_face_t *, const double uv[2],
                            const double xyz[3], void *context) {
  auto *c = static_cast<pxr_side_node_candidate *>(context);
  const double a = qv::dist2_3(c->end1, xyz), b = qv::dist2_3(c->end2, xyz);
  // Uses squared distances, so a point equally far from both ends gives 0.5. With ratio 0.5 and
  // tolerance 0.2 the band runs from 0.4 to 0.6.
  const double r = a + b > 0.0 ? a / (a + b) : 0.0;
  int in_band = 0;
  if ((1.0 - c->tolerance) * c->ratio <= r && r <= (1.0 + c->tolerance) * c->ratio) {
    in_band = 1;
    // The smallest weights are gathered over all in-band grid samples, including those rejected
    // later. Band samples carry no weights.
    if (weights)
      for (int k = 0; k < 3; ++k) c->min_weights[k] = std::min(c->min_weights[k], weights[k]);
  } else if (c->found) {
    return 0;
  }
  // Slots count from 1 here, so slot 1 is node slot 4.
  const int slot = 3 + c->slot;
  int failing = 0;
  double value = validity_value_with(c->mesh, c->element, &slot, 1, xyz, &failing);
  // The search aims at one failing corner; a failure that shows up at another corner is ranked
  // like a valid element.
  if (failing != c->expected_failing) value = 1.0;
  const double du = c->reference_uv[0] - uv[0], dv = c->reference_uv[1] - uv[1];
  const double dist = du * du + dv * dv;
  // An in-band sample replaces an out-of-band one even if its value is lower. Out-of-band samples
  // get here just while nothing has been found.
  const bool keep =
      !c->found || in_band > c->in_band ||
      (in_band == c->in_band && (value > c->value || (value == c->value && dist < c->distance)));
  if (!keep) return 0;
  c->found = 1;
  c->value = value;
  c->in_band = in_band;
  c->distance = dist;
  std::copy_n(uv, 2, c->uv);
  std::copy_n(xyz, 3, c->xyz);
  return 0;
}

namespace {

// 1.0 when the element with the node moved to X is valid, else the failing
// corner's volume.
double shared_node_value(const pxr_mesh *mesh, int element, int node, const double X[3]) {
  const pxr_element &e = mesh->elements[element - 1];
  int slots[5], n = 0;
  // Triangles have no centre, so their search stops at slot 6; quadrangles go on to slot 8.
  const int last = e.corner_count == 4 ? 8 : 6;
  for (int s = 4; s <= last; ++s)
    if (e.nodes[s] == node) slots[n++] = s;
  int failing = 0;
  return validity_value_with(mesh, element, slots, n, X, &failing);
}

}  // namespace

int pxr_candidate_shared_node(const double *, quorvane_cad_face_t *face, const double uv[2],
                              const double xyz[3], void *context) {
  auto *c = static_cast<pxr_shared_node_candidate *>(context);
  const double d0 = qv::dist2_3(pxr_mesh_vertex(c->mesh, c->node).xyz, xyz);
  if (d0 > c->radius_sq) return 0;
  // The placeholder -4.0 for an absent element is neither 1.0 nor above 0, so it cannot pass for a
  // valid result.
  const double v1 = c->first ? shared_node_value(c->mesh, c->first, c->node, xyz) : -4.0;
  const double v2 = c->second ? shared_node_value(c->mesh, c->second, c->node, xyz) : -4.0;
  const double s = qv::dist2_3(c->end1, xyz) + qv::dist2_3(c->end2, xyz);
  bool keep;
  // The order of these tests gives the first element priority over the second. With stored values
  // 1 and -0.2, a sample giving 1 and 1 wins through the third test even if its sum is larger.
  // When no test decides, the smaller sum of squared distances to the ends wins, which favours
  // points near the middle of the chord.
  if (c->values[0] != 1.0 && v1 == 1.0)
    keep = true;
  else if (c->values[0] == 1.0 && v1 <= 0.0)
    keep = false;
  else if (c->second && c->values[1] != 1.0 && v2 == 1.0)
    keep = true;
  else if (c->second && c->values[1] == 1.0 && v2 <= 0.0)
    keep = false;
  else
    keep = s < c->sum;
  if (!keep) return 0;
  c->values[0] = v1;
  c->values[1] = v2;
  c->sum = s;
  c->distance = d0;
  c->found = 1;
  c->face = face;
  std::copy_n(uv, 2, c->uv);
  std::copy_n(xyz, 3, c->xyz);
  return 0;
}

int pxr_candidate_quad_centre(const double *, quorvane_cad_face_t *, const double uv[2], const double xyz[3],
                              void *context) {
  auto *c = static_cast<pxr_quad_centre_candidate *>(context);
  const double d = qv::dist2_3(c->centre, xyz);
  // Once the stored value is 1.0, a farther point cannot win, so the costly element test is
  // skipped. This reads value and distance before found, so the caller has to set them.
  if (c->value == 1.0 && d > c->distance) return 0;
  constexpr int kCentre = 8;
  int failing = 0;
  const double value = validity_value_with(c->mesh, c->element, &kCentre, 1, xyz, &failing);
  if (c->found && !(value > c->value || (value == c->value && d < c->distance))) return 0;
  c->found = 1;
  c->value = value;
  c->distance = d;
  std::copy_n(uv, 2, c->uv);
  std::copy_n(xyz, 3, c->xyz);
  return 0;
}

int pxr_nearest_point_candidate(const double *, quorvane_cad_face_t *, const double uv[2],
                                const double xyz[3], void *context) {
  auto *c = static_cast<pxr_nearest_point *>(context);
  const double d = qv::dist2_3(c->target, xyz);
  // The first of several equally near samples stays. A caller may set found and distance
  // beforehand to accept nothing but closer points.
  if (c->found && !(d < c->distance)) return 0;
  c->distance = d;
  c->found = 1;
  // Each improvement resets mark, so a value stored there by the caller survives just as long as
  // no sample beats the starting distance.
  c->mark = -1;
  std::copy_n(uv, 2, c->uv);
  std::copy_n(xyz, 3, c->xyz);
  return 0;
}

// ---------------------------------------------------------------------------
// Jacobian work record

pxr_jacobian_work *pxr_jacobian_work_new(int vertex_count, int element_count) {
  if (vertex_count <= 0 || element_count <= 0) return nullptr;
  auto *work = qv::alloc_array<pxr_jacobian_work>(1);
  if (!work) return nullptr;
  work->vertex_count = vertex_count;
  work->element_count = element_count;
  // One extra slot lets vertex and element numbers, which start at 1, be used directly as indices.
  work->vertices = qv::alloc_array<pxr_jacobian_vertex>(vertex_count + 1LL);
  work->measures = qv::alloc_array<double>(element_count + 1LL);
  work->marks = qv::alloc_array<std::uint8_t>(element_count + 1LL);
  // The queues start at 2 percent of the elements but at least 11: 100 elements give 11 and 10000
  // give 200.
  const int list = std::max(11, static_cast<int>(element_count * 0.02));
  work->current = pxr_int_stack_new(list);
  work->next = pxr_int_stack_new(list);
  // A single test after all five requests means each pointer has been assigned by the time the
  // free function reads it.
  if (!work->vertices || !work->measures || !work->marks || !work->current || !work->next) {
    pxr_jacobian_work_free(work);
    return nullptr;
  }
  return work;
}

void pxr_jacobian_work_free(pxr_jacobian_work *work) {
  if (!work) return;
  quorvane_free(work->vertices);
  quorvane_free(work->measures);
  quorvane_free(work->marks);
  pxr_int_stack_free(work->current);
  pxr_int_stack_free(work->next);
  quorvane_free(work);
}

int pxr_jacobian_work_queue_side(pxr_mesh *mesh, pxr_jacobian_work *work, int element, int queue_element,
                                 const int *side) {
  if (queue_element && !work->marks[element]) {
    if (pxr_int_stack_push(work->next, element) == 0) return QUORVANE_STATUS_NOMEM;
    // Marked after the push has succeeded, so a failed push does not leave an element marked but
    // absent from the queue.
    work->marks[element] = 1;
  }
  if (!side || !mesh->vertex_elements) return 0;
  // Walks the elements around side[0] and keeps those that also have side[1] as a corner, so no
  // separate side table is needed.
  pxr_multimap_iterator it;
  qv::key_multimap_cursor_start(&it, mesh->vertex_elements);
  pxr_multimap_iterator_begin(&it, side[0]);
  for (int entry; (entry = pxr_multimap_iterator_next(&it)) != 0;) {
    const int other = pxr_multimap_value(mesh->vertex_elements, entry);
    if (other == element) continue;
    pxr_element &e = pxr_mesh_element(mesh, other);
    if (e.flags & kPxrElementDeleted) continue;
    for (int c = 0; c < e.corner_count; ++c) {
      if (e.nodes[c] != side[1] || work->marks[other]) continue;
      if (pxr_int_stack_push(work->next, other) == 0) return QUORVANE_STATUS_NOMEM;
      work->marks[other] = 1;
      // The neighbour's earlier verdict no longer counts once the shared side is to change. An
      // element that was already marked keeps its flag as it is.
      e.flags &= static_cast<std::uint8_t>(~kPxrElementJacobianValid);
    }
  }
  return 0;
}

// Passes 1 and 2 change nothing, 3 and 4 set the band ratio to 0.2, and 5 to 7 to 0.3. From pass 8
// the factor also grows with each call up to 10: starting at 1 it becomes 3, 5, 7, 9, 10.
void pxr_adjust_sampling(pxr_mesh *, pxr_jacobian_work *work, int pass) {
  if (pass > 7) {
    work->sampling_factor = std::min(10, work->sampling_factor + 2);
    work->band_ratio = 0.4;
  } else if (pass >= 5) {
    work->band_ratio = 0.3;
  } else if (pass >= 3) {
    work->band_ratio = 0.2;
  }
}

// The limits are squares of 0.8, 0.6 and 0.25, so no root is needed. A side half as long as the
// reference has a squared share of 0.25 and gets 6 samples, or 18 with a factor of 3.
int pxr_sample_count(const pxr_jacobian_work *work, double squared_length, double squared_reference) {
  int n = 4;
  if (squared_length > 0.64 * squared_reference)
    n = 14;
  else if (squared_length > 0.36 * squared_reference)
    n = 8;
  else if (squared_length > 0.0625 * squared_reference)
    n = 6;
  return n * work->sampling_factor;
}
