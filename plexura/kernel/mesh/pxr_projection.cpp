// Quasi-Newton projections of points onto CAD faces.

#include "plexura/kernel/mesh/pxr_projection.h"

#include <algorithm>
#include <cmath>

#include "plexura/kernel/mesh/pxr_geometry.h"

namespace {

// Surface point, optionally with the first derivatives as the columns of J.
inline int evaluate(quorvane_cad_face_t *face, const double uv[2], double xyz[3], double J[3][2]) {
  if (!J) return quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
  double su[3], sv[3];
  const int status = quorvane_cad_face_surface(face, uv, xyz, su, sv, nullptr, nullptr, nullptr);
  if (status != 0) return status;
  for (int k = 0; k < 3; ++k) {
    J[k][0] = su[k];
    J[k][1] = sv[k];
  }
  return 0;
}

// r = S - P and its squared length.
inline double residual(const double S[3], const double P[3], double r[3]) {
  for (int k = 0; k < 3; ++k) r[k] = S[k] - P[k];
  return r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
}

// J delta = -r in the least-squares sense; false when singular.
inline bool newton_step(const double J[3][2], const double r[3], double delta[2]) {
  // Negating the residual makes delta point towards P on the linearised surface. J is passed as
  // one row-major 3 by 2 block.
  const double rhs[3] = {-r[0], -r[1], -r[2]};
  return qv::least_squares_3x2(&J[0][0], delta, rhs) != 0;
}

// J <- J + (y - J s) s^T / (s^T s), the weight 1 for a zero step.
inline void broyden(double J[3][2], const double s[2], const double r_new[3], const double r_old[3]) {
  // After the update J maps s exactly onto the residual change y, while directions at right angles
  // to s keep their derivative. With s = (0.5, 0), a row (2, 0) and y = 1.5 in that row, w = 4, c
  // = (1.5 - 1) * 4 = 2 and the row becomes (3, 0), so J s gives 1.5. A zero s adds nothing, so
  // the weight 1 only avoids the division by zero.
  const double ss = s[0] * s[0] + s[1] * s[1];
  const double w = ss > 0.0 ? 1.0 / ss : 1.0;
  for (int k = 0; k < 3; ++k) {
    const double c = (r_new[k] - r_old[k] - (J[k][0] * s[0] + J[k][1] * s[1])) * w;
    J[k][0] += c * s[0];
    J[k][1] += c * s[1];
  }
}

// The (u,v) box of a face. Until present is set, clamp leaves its argument alone, so u and v may
// stay uninitialised for a surface without a range.
struct uv_range {
  bool present = false;
  double u[2], v[2];
  void clamp(double uv[2]) const {
    if (!present) return;
    if (uv[0] < u[0]) uv[0] = u[0];
    if (uv[0] > u[1]) uv[0] = u[1];
    if (uv[1] < v[0]) uv[1] = v[0];
    if (uv[1] > v[1]) uv[1] = v[1];
  }
};

}  // namespace

int pxr_mpp_project_point_on_face(double uv[2], quorvane_cad_face_t *face, const double P[3], int *evaluations) {
  *evaluations = 0;
  double best[2] = {uv[0], uv[1]};
  // Ways out from the first evaluation on go through here, since uv is the moving iterate and may
  // end on a worse point than best.
  const auto give_best = [&](int status) {
    uv[0] = best[0];
    uv[1] = best[1];
    return status;
  };
  int has = 0;
  int status = quorvane_cad_face_has_surface_parametric_range(face, &has);
  if (status != 0) return status;
  uv_range range;
  if (has) {
    status = quorvane_cad_face_get_surface_parametric_range(face, range.u, range.v);
    if (status != 0) return status;
    range.present = true;
    range.clamp(uv);
  }
  double S[3], J[3][2], r[3];
  status = evaluate(face, uv, S, J);
  if (status != 0) return give_best(status);
  // Enlarging J twenty times makes the least-squares step twenty times shorter: a full step of 0.4
  // in u becomes 0.02. The Broyden updates then correct J along the steps taken.
  for (auto &row : J) row[0] *= 20.0, row[1] *= 20.0;
  double d2 = residual(S, P, r);
  double best_d2 = d2, previous_d2 = d2;
  *evaluations = 1;
  // The first pass is unconditional because d2 and previous_d2 start equal. Later passes need the
  // last step to have lowered the distance; a pass entered with evaluations at 9 makes the tenth
  // and last one.
  while (*evaluations == 1 || (d2 < previous_d2 && *evaluations <= 9)) {
    double delta[2];
    if (!newton_step(J, r, delta)) return give_best(-1);
    // A step lost to rounding would evaluate the same point again and end the loop, so a small
    // fixed nudge replaces it.
    if (uv[0] + delta[0] == uv[0] && uv[1] + delta[1] == uv[1]) delta[0] = 0.001, delta[1] = -0.001;
    uv[0] += delta[0];
    uv[1] += delta[1];
    range.clamp(uv);
    double r_new[3];
    status = evaluate(face, uv, S, nullptr);
    if (status != 0) return give_best(status);
    previous_d2 = d2;
    d2 = residual(S, P, r_new);
    if (d2 < best_d2) {
      best_d2 = d2;
      best[0] = uv[0];
      best[1] = uv[1];
    }
    ++*evaluations;
    broyden(J, delta, r_new, r);
    std::copy(r_new, r_new + 3, r);
  }
  return give_best(0);
}

// Starts at the nearest corner's parameters on the face of the element's first location, then
// compares the outcome with that start. The vertex itself is not moved; applying uv and xyz is
// left to the caller.
int pxr_mpp_project_vertex_on_element_face(pxr_mesh *mesh, int vertex, const pxr_element *element, double uv[2],
                                           double xyz[3], int *improved) {
  *improved = 0;
  // uv and xyz are not written on this way out, so a caller has to look at improved before using
  // them.
  if ((element->flags & kPxrElementLevel) == 3) return 0;
  if (element->location_count < 1) return -1;
  const pxr_element_location &location = mesh->element_locations[element->locations[0]];
  if (!location.face_record) return -1;
  quorvane_cad_face_t *face = location.face_record->face;
  const double *target = pxr_mesh_vertex(mesh, vertex).xyz;
  int nearest = 0;
  double nearest_d2 = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double d2 = pxr_distance(pxr_mesh_vertex(mesh, element->nodes[c]).xyz, target);
    if (c == 0 || d2 < nearest_d2) nearest = c, nearest_d2 = d2;
  }
  const double *start = mesh->vertex_locations[location.corner_locations[nearest]].parameters;
  uv[0] = start[0];
  uv[1] = start[1];
  int status = evaluate(face, uv, xyz, nullptr);
  if (status != 0) return status;
  const double q0[3] = {xyz[0], xyz[1], xyz[2]};
  int evaluations = 0;
  if (pxr_mpp_project_point_on_face(uv, face, target, &evaluations) != 0) return 0;
  status = evaluate(face, uv, xyz, nullptr);
  if (status != 0) return status;
  *improved = pxr_distance(xyz, target) < pxr_distance(q0, target) ? 1 : 0;
  return 0;
}

// The first evaluation asks for no derivatives, so J must already hold usable ones for this start.
// A start within tolerance leaves J untouched.
int pxr_mpp_project_point_with_jacobian(double uv[2], quorvane_cad_face_t *face, const double P[3], double J[3][2],
                                        int *evaluations, double tolerance) {
  *evaluations = 0;
  quorvane_cad_face_check_point_parametric_range(face, uv, nullptr);
  double S[3], r[3];
  int status = evaluate(face, uv, S, nullptr);
  if (status != 0) return status;
  const double tolerance2 = tolerance * tolerance;
  double d2 = residual(S, P, r);
  *evaluations = 1;
  if (d2 <= tolerance2) return 0;
  for (;;) {
    double delta[2];
    if (!newton_step(J, r, delta)) return -1;
    // A vanishing step would stall the search on one point, so both parameters are pushed by 0.01,
    // and the Broyden update sees that shifted step.
    if (std::fabs(delta[0]) < 1e-15 && std::fabs(delta[1]) < 1e-15) delta[0] += 0.01, delta[1] += 0.01;
    uv[0] += delta[0];
    uv[1] += delta[1];
    quorvane_cad_face_check_point_parametric_range(face, uv, nullptr);
    status = evaluate(face, uv, S, nullptr);
    if (status != 0) return status;
    double r_new[3];
    d2 = residual(S, P, r_new);
    if (d2 <= tolerance2) return 0;
    ++*evaluations;
    broyden(J, delta, r_new, r);
    std::copy(r_new, r_new + 3, r);
    // This way out also gives 0, but only here does evaluations reach 20: a step that meets the
    // tolerance returns before it is counted.
    if (*evaluations > 19) return 0;
  }
}

namespace {

// Beyond this many surface evaluations the robust search gives its best
// point: each accepted step lowers the distance, but by as little as a
// rounding error on a pathological surface.
constexpr int kRobustEvaluationCap = 100000;

}  // namespace

// Descends from the best point with nine possible opening steps: trial[0] is the Newton step at
// the start, trial[1] to trial[8] are fixed moves of size h. Once an opening goes downhill, n
// counts the steps that follow, each solved with the updated J.
int pxr_mpp_project_point_robust(const double a[2], const double b[2], const double c[2], double uv[2],
                                 quorvane_cad_face_t *face, double tolerance_sq, const double P[3], double xyz[3],
                                 double *distance_sq) {
  double J[3][2], S[3], r[3];
  int status = evaluate(face, uv, S, J);
  if (status != 0) return status;
  double best_uv[2] = {uv[0], uv[1]}, best_xyz[3] = {S[0], S[1], S[2]};
  double best_d2 = residual(S, P, r);
  *distance_sq = best_d2;
  const auto give_best = [&](int result) {
    uv[0] = best_uv[0];
    uv[1] = best_uv[1];
    std::copy(best_xyz, best_xyz + 3, xyz);
    *distance_sq = best_d2;
    return result;
  };
  double trial[9][2];
  if (!newton_step(J, r, trial[0])) return give_best(-1);
  const double h = std::min({std::hypot(b[0] - a[0], b[1] - a[1]), std::hypot(c[0] - a[0], c[1] - a[1]),
                             std::hypot(c[0] - b[0], c[1] - b[1])});
  const double steps[8][2] = {{h, h}, {h, -h}, {-h, h}, {-h, -h}, {0, h}, {0, -h}, {h, 0}, {-h, 0}};
  for (int k = 0; k < 8; ++k) trial[k + 1][0] = steps[k][0], trial[k + 1][1] = steps[k][1];

  // The best point is also the current one: steps are taken only downhill.
  double best_r[3] = {r[0], r[1], r[2]};
  double last_r[3] = {r[0], r[1], r[2]};  // residual of the last point evaluated
  int evaluations = 1;
  int k = 0;
  for (;;) {
    if (best_d2 <= tolerance_sq) return give_best(0);
    int n = 0;
    for (;;) {
      double delta[2];
      if (n == 0) {
        delta[0] = trial[k][0];
        delta[1] = trial[k][1];
      } else if (!newton_step(J, best_r, delta)) {
        return give_best(-1);
      }
      const double r_prev[3] = {last_r[0], last_r[1], last_r[2]};
      bool accepted = false;
      double try_uv[2], try_xyz[3], try_r[3], try_d2 = 0.0;
      // The full step and then 15 halvings give at most 16 points, the last at the step divided by
      // 32768. A strict decrease of whatever size is taken.
      for (int halving = 0; halving <= 15; ++halving) {
        if (halving > 0) delta[0] *= 0.5, delta[1] *= 0.5;
        try_uv[0] = best_uv[0] + delta[0];
        try_uv[1] = best_uv[1] + delta[1];
        status = evaluate(face, try_uv, try_xyz, nullptr);
        if (status != 0) return give_best(status);
        ++evaluations;
        try_d2 = residual(try_xyz, P, try_r);
        std::copy(try_r, try_r + 3, last_r);
        if (try_d2 < best_d2) {
          accepted = true;
          break;
        }
      }
      if (!accepted) {
        // An accepted step resets k to 0, so after a failed Newton line search the fixed moves are
        // tried from trial[1] on; a failure at trial[8] makes k 9 and ends the search.
        if (++k > 8) return give_best(0);
        break;
      }
      best_uv[0] = try_uv[0];
      best_uv[1] = try_uv[1];
      std::copy(try_xyz, try_xyz + 3, best_xyz);
      std::copy(try_r, try_r + 3, best_r);
      best_d2 = try_d2;
      broyden(J, delta, try_r, r_prev);
      ++n;
      k = 0;
      if (evaluations > kRobustEvaluationCap) return give_best(0);
      // After 150 steps k = 1 restarts with a fixed move, since trial[0] belongs to the start
      // only. When the tolerance is reached, the same break leads to the check at the head of the
      // outer loop.
      if (best_d2 <= tolerance_sq || n >= 150) {
        k = 1;
        break;
      }
    }
  }
}
