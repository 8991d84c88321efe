// The uv of the face point nearest to a point in space: along the face's
// boundary polylines for an ordinary face; for a face periodic in both
// directions, which may have no boundary, from the nearest of a grid of
// surface samples refined by a projection.

#include <algorithm>
#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/model/drv_face_domain.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_surface_project.h"

namespace {

// Stands for "nothing found yet": a finite distance is less than it, so the first usable candidate
// wins.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Keeps the nearest polyline segment over the face's edge uses, then blends uv along it. Returns
// -1 when no use qualifies; distance is then infinite and uv is untouched.
int boundary_search(const double *point, const drv_face *face, double *distance, double *uv) {
  *distance = kInfinity;
  const drv_edge *best = nullptr;
  int best_k = 0;
  double best_s = 0.0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    // A use takes part only with a nonzero original curve id and at least one stored point.
    if (e->original_curve_id == 0 || !e->points || e->last < e->first) continue;
    double s = 0.0;
    int k = 0;
    const double d = drv_edge_closest_point(point, e, &s, &k, kInfinity);
    // The strict comparison keeps the earlier use on a tie.
    if (d < *distance) {
      *distance = d;
      best = e;
      // A one-point polyline has no segment to index, so its only point is taken instead of k.
      best_k = e->first == e->last ? e->first : k;
      best_s = s;
    }
  }
  if (!best) return -1;
  const double *a = drv_edge_point(best, best_k);
  // A point takes six doubles, with uv at 1 and 2. At the last point b falls back to a, so nothing
  // past the polyline is read and the blend returns a itself.
  const double *b = best_k < best->last ? a + 6 : a;
  // With best_s 0.25 and u running from 2 to 6, this gives 0.75 * 2 + 0.25 * 6 = 3.
  uv[0] = (1 - best_s) * a[1] + best_s * b[1];
  uv[1] = (1 - best_s) * a[2] + best_s * b[2];
  return 0;
}

// First derivatives at uv as the projection's starting Jacobian; central
// differences of steps h when the surface gives none.
int start_jacobian(quorvane_cad_face_t *face, const double *uv, const double *h, double *j) {
  double s[3], su[3], sv[3];
  if (const int status = quorvane_cad_face_surface(face, uv, s, su, sv, nullptr, nullptr, nullptr); status != 0)
    return status;
  // Only six exact zeros count as no derivatives; one nonzero component keeps them all.
  bool given = false;
  for (int k = 0; k < 3; ++k) given = given || su[k] != 0.0 || sv[k] != 0.0;
  if (!given) {
    for (int axis = 0; axis < 2; ++axis) {
      double lo[2] = {uv[0], uv[1]}, hi[2] = {uv[0], uv[1]}, a[3], b[3];
      // Only one coordinate moves per pass, so lo and hi lie 2 * h[axis] apart, the divisor used
      // below.
      lo[axis] -= h[axis];
      hi[axis] += h[axis];
      if (const int status = quorvane_cad_face_surface(face, lo, a, nullptr, nullptr, nullptr, nullptr, nullptr);
          status != 0)
        return status;
      if (const int status = quorvane_cad_face_surface(face, hi, b, nullptr, nullptr, nullptr, nullptr, nullptr);
          status != 0)
        return status;
      double *column = axis == 0 ? su : sv;
      for (int k = 0; k < 3; ++k) column[k] = (b[k] - a[k]) / (2 * h[axis]);
    }
  }
  for (int k = 0; k < 3; ++k) {
    // The layout is row by row: x by u, x by v, then the same for y and z.
    j[2 * k] = su[k];
    j[2 * k + 1] = sv[k];
  }
  return 0;
}

// The grid supplies a start near the right part of the surface and the projection refines it. Both
// periods must be positive and finite, which the caller checks. The distance returned is squared.
int periodic_search(const double *point, drv_face *face, double period_u, double period_v, double *distance,
                    double *uv) {
  // Periods 10 and 4 give min(1e-3, 4e-4) = 4e-4; periods below 1 are held at 1e-4. The projection
  // receives the square.
  const double tol = std::max(1e-4, std::min(1e-4 * period_u, 1e-4 * period_v));
  double best = kInfinity;
  for (int i = 0; i <= 9; ++i)
    for (int k = 0; k <= 9; ++k) {
      // Ten samples per direction, both ends of the period included: a period of 9 is sampled at
      // 0, 1, up to 9.
      const double sample[2] = {i * period_u / 9, k * period_v / 9};
      double s[3];
      // A sample that cannot be evaluated is passed over. If none can, uv keeps the caller's value
      // and the projection starts there.
      if (quorvane_cad_face_surface(face->cad_face, sample, s, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
        continue;
      const double d = (s[0] - point[0]) * (s[0] - point[0]) + (s[1] - point[1]) * (s[1] - point[1]) +
                       (s[2] - point[2]) * (s[2] - point[2]);
      if (d < best) {
        best = d;
        uv[0] = sample[0];
        uv[1] = sample[1];
      }
    }
  double j[6];
  const double h[2] = {1e-6 * period_u, 1e-6 * period_v};
  if (const int status = start_jacobian(face->cad_face, uv, h, j); status != 0) return status;
  int count = 0;
  if (const int status = pxr_surface_project_point(uv, face->cad_face, point, j, &count, tol * tol); status != 0)
    return status;
  // The surface is evaluated again because best belongs to the grid sample, not to the refined uv.
  double s[3];
  if (const int status = quorvane_cad_face_surface(face->cad_face, uv, s, nullptr, nullptr, nullptr, nullptr, nullptr);
      status != 0)
    return status;
  *distance = (s[0] - point[0]) * (s[0] - point[0]) + (s[1] - point[1]) * (s[1] - point[1]) +
              (s[2] - point[2]) * (s[2] - point[2]);
  return 0;
}

}  // namespace

int drv_face_closest_uv(const double *point, drv_face *face, double *distance, double *uv) {
  if (!point || !face || !distance || !uv) return -1;
  int periodic_u = 0, periodic_v = 0;
  double period_u = 0.0, period_v = 0.0;
  // The test short-circuits, so the periods are looked at only after a successful query. A face
  // periodic in one direction only, such as a cylinder, goes to the boundary search.
  const bool both = face->cad_face &&
                    quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic_u, &periodic_v, &period_u,
                                                              &period_v) == 0 &&
                    periodic_u && periodic_v && period_u > 0 && period_v > 0 && std::isfinite(period_u) &&
                    std::isfinite(period_v);
  if (!both) return boundary_search(point, face, distance, uv);
  return periodic_search(point, face, period_u, period_v, distance, uv);
}
