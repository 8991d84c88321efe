// Curvature of faces, of edges drawn on them and of free wires, from the
// CAD evaluations, with a search for usable derivatives near points where
// the parametrisation degenerates.

#include <algorithm>
#include <cmath>

#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/kernel/sizing/pxr_ring_search.h"
#include "plexura/kernel/sizing/pxr_sizing.h"
#include "common/numerics/vec.h"

namespace {

// Turns CAD derivatives into curvatures, and those into the radii that the sizing code works with.
// For a face, pxr_face_curvatures has pxr_face_derivatives_regular look for usable derivatives and
// then takes the two principal curvatures from them; at a mesher point the derivatives come from
// the point itself. An edge's radius combines the face derivatives at (u,v) with those of its
// curve in the parameter plane, while a wire's comes straight from its 3D curve. The settings'
// curvature_floor bounds the curvature from below, so a flat place gets the radius 1 / floor.
plexura_process *process_of(const pxr_face *face) { return face->cad_state->process; }

// Principal curvatures from the two fundamental forms (the older core's
// routine); the (u,v) direction of k1 and its orthogonal when `directions`.
void principal_curvatures(const double *su, const double *sv, const double *suu, const double *suv,
                          const double *svv, bool directions, double *b1, double *b2, double k[2]) {
  pxr_principal_curvatures(su, sv, suu, suv, svv, directions ? 1 : 0, b1, b2, k);
}

double radius_of(double kappa) { return kappa == 0 ? 0 : 1 / kappa; }

}  // namespace

// ru and rv are squared reference lengths, and 0 switches off the test for that direction. To
// pass, |su| must lie between 0.07 and 700 times the square root of ru. With ru = 4, a length of 2
// gives q = 1 and passes, while a length of 0.1 gives 0.0025 and is rejected.
int pxr_derivative_out_of_range(const double su[3], const double sv[3], double ru, double rv) {
  constexpr double kLow = 0.0049, kHigh = 490000;  // 0.07^2, 700^2
  if (ru != 0) {
    const double q = qv::dot3(su, su) / ru;
    if (q < kLow || q > kHigh) return 1;
  }
  if (rv != 0) {
    const double q = qv::dot3(sv, sv) / rv;
    if (q < kLow || q > kHigh) return 1;
  }
  return 0;
}

// Looks for a vanishing determinant in the matrix of dot products, scaled by its largest entry so
// that the common length of the vectors does not matter. For a = (1,0,0) and b = (2,0,0) the
// scaled values are ls = 0.25, gs = 1, hs = 0.5, and 0.5 - 0.25 * 1 / 0.5 = 0 reports them as
// parallel.
int pxr_vectors_degenerate(const double a[3], const double b[3]) {
  constexpr double kTiny = 1e-20;
  const double l = qv::dot3(a, a), g = qv::dot3(b, b), h = qv::dot3(a, b);
  const double m = std::max({std::fabs(h), std::fabs(l), std::fabs(g)});
  if (m == 0) return 1;
  const double ls = l / m, gs = g / m, hs = h / m;
  if (std::fabs(ls) < kTiny || std::fabs(gs) < kTiny) return 1;
  // The elimination divides by the larger of ls and hs. In the else branch |hs| is at least |ls|,
  // which has already passed the kTiny test, so the divisor is not zero.
  if (std::fabs(ls) > std::fabs(hs)) {
    if (std::fabs(gs - hs * hs / ls) < kTiny) return 1;
  } else if (std::fabs(hs - ls * gs / hs) < kTiny) {
    return 1;
  }
  double n[3];
  qv::cross3(a, b, n);
  return qv::norm3(n) == 0 ? 1 : 0;
}

int pxr_face_derivatives_regular(pxr_face *face, const double uv[2], double su[3], double sv[3], double *suu,
                                 double *suv, double *svv, int *regular) {
  plexura_process *process = process_of(face);
  auto evaluate = [&](const double *p) {
    const int s = pxr_cad_face_surface(face->cad_face, p, nullptr, su, sv, suu, suv, svv);
    // The status goes no further than this message; usable() then judges the vectors themselves.
    if (s) pxr_gen_message(process, 0, "Warning error in evaluation of the CAD\n");
  };
  auto usable = [&] {
    return !pxr_vectors_degenerate(su, sv) && !pxr_derivative_out_of_range(su, sv, face->du2, face->dv2);
  };
  *regular = 0;
  evaluate(uv);
  if (usable()) {
    *regular = 1;
    return 0;
  }
  bool found = false;
  double last[2];
  // Each try overwrites su, sv and the second derivatives, so after the search they belong to the
  // last point evaluated and no longer to uv.
  pxr_detail::ring_search(
      uv, face->uv_min, face->uv_max, 0.01 * face->u_extent, 0.01 * face->v_extent,
      [&](const double *p, bool *ok) {
        evaluate(p);
        *ok = usable();
        return 0;
      },
      &found, last);
  // Independent vectors whose lengths are out of range are still accepted once the search has
  // ended without a better place.
  if (found || !pxr_vectors_degenerate(su, sv)) {
    *regular = 1;
    return 0;
  }
  // Evaluates at uv again because the search has overwritten the outputs. *regular stays 0, and
  // the status decides whether pxr_face_curvatures returns an error or uses its fallback.
  return pxr_cad_face_surface(face->cad_face, uv, nullptr, su, sv, suu, suv, svv);
}

int pxr_face_curvatures(pxr_face *face, const double uv[2], double su[3], double sv[3], double suu[3],
                        double suv[3], double svv[3], double *b1, double *b2, double k[2]) {
  const pxr_settings &s = *process_of(face)->settings;
  const bool directions = s.anisotropic && b1 && b2;
  int regular = 0;
  if (int status = pxr_face_derivatives_regular(face, uv, su, sv, suu, suv, svv, &regular)) {
    pxr_gen_message(process_of(face), 0, "ZERO || Did not find to compute regular derivatives around the point\n");
    return status;
  }
  if (regular) {
    principal_curvatures(su, sv, suu, suv, svv, directions, b1, b2, k);
    return 0;
  }
  pxr_gen_message(process_of(face), 0, "Did not succeed in computing kappa and derivatives...\n");
  // The fallback treats the face as equally curved both ways at the floor value, with u and v as
  // directions, and reports success.
  k[0] = k[1] = s.curvature_floor;
  if (directions) {
    b1[0] = 1, b1[1] = 0;
    b2[0] = 0, b2[1] = 1;
  }
  return 0;
}

// Unlike pxr_face_curvatures there is no fallback curvature here: a failure of either request goes
// back to the caller and k is not set.
int pxr_point_curvatures(pxr_surface_point *point, pxr_face *face, double su[3], double sv[3], double suu[3],
                         double suv[3], double svv[3], double *b1, double *b2, double k[2]) {
  plexura_process *process = process_of(face);
  if (int s = pxr_surface_point_get_second_derivatives(point, suu, suv, svv)) {
    pxr_gen_message(process, 0, "SECOND || Did not find to compute regular derivatives around the point\n");
    return s;
  }
  if (int s = pxr_surface_point_get_first_derivatives(point, su, sv)) {
    pxr_gen_message(process, 0, "FIRST || Did not find to compute regular derivatives around the point\n");
    return s;
  }
  principal_curvatures(su, sv, suu, suv, svv, process->settings->anisotropic && b1 && b2, b1, b2, k);
  return 0;
}

int pxr_point_curvature_radius(pxr_surface_point *point, pxr_face *face, double *radius) {
  double su[3], sv[3], suu[3], suv[3], svv[3], k[2];
  if (int s = pxr_point_curvatures(point, face, su, sv, suu, suv, svv, nullptr, nullptr, k)) return s;
  // Signs are dropped and the stronger curvature wins: with a floor of 0.01, k = (-0.5, 0.2) gives
  // a radius of 2, and a flat point gives 100.
  const double floor = process_of(face)->settings->curvature_floor;
  *radius = radius_of(std::max({floor, std::fabs(k[0]), std::fabs(k[1])}));
  return 0;
}

int pxr_face_curvature_radius(pxr_face *face, const double uv[2], double *radius) {
  double su[3], sv[3], suu[3], suv[3], svv[3], k[2];
  if (int s = pxr_face_curvatures(face, uv, su, sv, suu, suv, svv, nullptr, nullptr, k)) return s;
  const double floor = process_of(face)->settings->curvature_floor;
  *radius = radius_of(std::max({floor, std::fabs(k[0]), std::fabs(k[1])}));
  return 0;
}

// uv must be the place of t on the edge, since face derivatives at uv are combined with curve
// derivatives at t. The radius is preset to 1 / floor, which stands for degenerate edges and for
// zero speed.
int pxr_face_edge_curvature_radius(pxr_face_edge *edge, const double uv[2], double *radius, double t) {
  const double floor = process_of(edge->face)->settings->curvature_floor;
  *radius = 1 / floor;
  if (edge->flags & kPxrEdgeDegenerate) return 0;
  double su[3], sv[3], suu[3], suv[3], svv[3], k[2];
  if (int s = pxr_face_curvatures(edge->face, uv, su, sv, suu, suv, svv, nullptr, nullptr, k)) return s;
  double c[2], c1[2], c2[2];
  if (int s = quorvane_cad_edge_curve(edge->cad_edge, t, c, c1, c2)) return s;
  double d1[3], d2[3];
  for (int i = 0; i < 3; ++i) {
    // Chain rule for the curve x(u(t), v(t)): the second derivative needs the face's second
    // derivatives and also the bending of the curve in the parameter plane, c2.
    d1[i] = c1[0] * su[i] + c1[1] * sv[i];
    d2[i] = c1[0] * c1[0] * suu[i] + 2 * c1[0] * c1[1] * suv[i] + c1[1] * c1[1] * svv[i] + c2[0] * su[i] +
            c2[1] * sv[i];
  }
  const double speed = qv::norm3(d1), cube = speed * speed * speed;
  if (cube == 0) return 0;
  double n[3];
  // Curvature is |d1 x d2| / |d1|^3, whatever the speed of the parametrisation. On a circle of
  // radius 2 run by angle this is 4 / 8 = 0.5, hence a radius of 2.
  qv::cross3(d1, d2, n);
  *radius = 1 / std::max(floor, qv::norm3(n) / cube);
  return 0;
}

int pxr_wire_curvature_radius(pxr_wire *wire, double *radius, double t) {
  const double floor = wire->cad_state->process->settings->curvature_floor;
  double x[3], d1[3], d2[3];
  if (int s = quorvane_cad_wire_curve(wire->cad_wire, t, x, d1, d2)) return s;
  const double speed = qv::norm3(d1), cube = speed * speed * speed;
  // Without a tangent there is no curvature: the call fails and leaves *radius unset, whereas the
  // edge function answers 1 / floor.
  if (cube == 0) return -1;
  double n[3];
  qv::cross3(d1, d2, n);
  *radius = 1 / std::max(floor, qv::norm3(n) / cube);
  return 0;
}
