// Projection of a point in space on a CAD face: Newton steps in the least
// squares sense, the Jacobian updated by Broyden's rule from the steps
// taken instead of evaluated again.

#include "plexura/dravik/kernel/model/drv_surface_project.h"

#include "common/numerics/small_solve.h"
#include "common/numerics/vec.h"

namespace {

double squared(const double *r) { return qv::dot3(r, r); }

// The search shared by both entries; a step ends it once its squared
// distance is at most step_bound.
int search(double uv[2], quorvane_cad_face_t *face, const double target[3], double j[6], int *count, double tol,
           double step_bound) {
  if (!uv || !face || !target || !j || !count) return -1;
  *count = 0;
  double r[3];
  if (const int status = pxr_face_surface_residual(face, uv, target, r); status != 0) return status;
  *count = 1;
  const double tol2 = tol * tol;
  while (squared(r) > tol2 && *count <= 999) {
    const double minus_r[3] = {-r[0], -r[1], -r[2]};
    double delta[2];
    if (!qv::least_squares_3x2(j, delta, minus_r)) return -1;
    // A step lost in rounding would repeat forever.
    if (delta[0] > -1e-15 && delta[0] < 1e-15 && delta[1] > -1e-15 && delta[1] < 1e-15) {
      delta[0] += 0.01;
      delta[1] += 0.01;
    }
    uv[0] += delta[0];
    uv[1] += delta[1];
    double next[3];
    if (const int status = pxr_face_surface_residual(face, uv, target, next); status != 0) return status;
    if (step_bound >= squared(next)) return 0;
    ++*count;
    const double norm2 = delta[0] * delta[0] + delta[1] * delta[1];
    const double inverse = norm2 != 0.0 ? 1.0 / norm2 : 1.0;
    for (int row = 0; row < 3; ++row) {
      const double miss = (next[row] - r[row]) - (j[2 * row] * delta[0] + j[2 * row + 1] * delta[1]);
      j[2 * row] += miss * delta[0] * inverse;
      j[2 * row + 1] += miss * delta[1] * inverse;
    }
    for (int k = 0; k < 3; ++k) r[k] = next[k];
  }
  return 0;
}

}  // namespace

int pxr_face_surface_residual(quorvane_cad_face_t *face, double uv[2], const double target[3], double out[3]) {
  quorvane_cad_face_check_point_parametric_range(face, uv, nullptr);
  double s[3];
  if (const int status = quorvane_cad_face_surface(face, uv, s, nullptr, nullptr, nullptr, nullptr, nullptr);
      status != 0)
    return status;
  for (int k = 0; k < 3; ++k) out[k] = s[k] - target[k];
  return 0;
}

// The older callers compare a step's squared distance with tol itself.
int pxr_surface_project_point(double uv[2], quorvane_cad_face_t *face, const double target[3], double j[6],
                              int *count, double tol) {
  return search(uv, face, target, j, count, tol, tol);
}

int pxr_surface_inverse_broyden(double uv[2], quorvane_cad_face_t *face, const double target[3], double j[6],
                                int *count, double tol) {
  return search(uv, face, target, j, count, tol, tol * tol);
}
