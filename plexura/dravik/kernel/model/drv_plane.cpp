// Plane deviation of the faces: the mean plane of a face's boundary points
// and how far the boundary and the surface's mid-parameter point stray from
// it. The duplicate-face comparison accepts two faces at once when both are
// planar enough.

#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/model/drv_face_domain.h"
#include "common/support/qv_memory.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool usable(const drv_edge *e) { return !(e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE)) && e->points; }

// Calls f(point) for every point of the face's set S.
template <class F>
void for_each_point(const drv_face *face, F &&f) {
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    if (!usable(e)) continue;
    for (int k = e->first; k <= e->last; ++k) f(drv_edge_point(e, k));
  }
}

// The offset from centre of the point of S with the largest value; strictly
// greater values win (the first of equal ones stays, NaN never wins).
// False when no value was ordered.
template <class F>
bool best_offset(const drv_face *face, const double *centre, F value, double *out) {
  double best = -kInfinity;
  bool found = false;
  for_each_point(face, [&](const double *p) {
    const double d[3] = {p[3] - centre[0], p[4] - centre[1], p[5] - centre[2]};
    const double v = value(d);
    if (v > best) {
      best = v;
      for (int k = 0; k < 3; ++k) out[k] = d[k];
      found = true;
    }
  });
  return found;
}

int abandon(drv_face *face, const char *format) {
  face->plane->deviation = 0.0;
  drv_session *s = face->cad ? face->cad->session : nullptr;
  if (s && s->tolerances.trace_level >= 100) drv_send_format(s, 0, format, face->id);
  return 0;
}

}  // namespace

drv_face_plane *drv_face_plane_new(drv_face *face) {
  auto *plane = qv::alloc_array<drv_face_plane>(1);
  if (plane) plane->face = face;
  return plane;
}

void drv_face_plane_free(drv_face_plane *plane) {
  if (!plane) return;
  drv_d2d_free(plane->d2d);
  quorvane_free(plane);
}

int drv_face_analyse_plane(drv_face *face) {
  if (!face || !face->plane) return -1;
  long count = 0;
  double mean[5] = {0, 0, 0, 0, 0};  // u, v, x, y, z
  for_each_point(face, [&](const double *p) {
    ++count;
    for (int k = 0; k < 5; ++k) mean[k] += p[1 + k];
  });
  if (face->edge_use_count == 0 || count == 0) return abandon(face, "Plane analysis aborted1 @ %i\n");
  const double inverse = 1.0 / static_cast<double>(count);
  for (double &m : mean) m *= inverse;
  const double *centre = mean + 2;

  // The farthest point from the mean, then the one spanning the largest
  // triangle with it.
  double d1[3], d2[3];
  if (!best_offset(face, centre, [](const double *d) { return qv::dot3(d, d); }, d1))
    return abandon(face, "Plane analysis aborted2 @ %i\n");
  const auto spanned = [&d1](const double *d) {
    double c[3];
    qv::cross3(d, d1, c);
    return 0.5 * std::sqrt(qv::dot3(c, c));
  };
  if (!best_offset(face, centre, spanned, d2)) return abandon(face, "Plane analysis aborted2 @ %i\n");

  double normal[3];
  qv::cross3(d2, d1, normal);
  const double length = std::sqrt(qv::dot3(normal, normal));
  if (length > 0)
    for (double &n : normal) n /= length;

  double w = -kInfinity;
  for_each_point(face, [&](const double *p) {
    const double d[3] = {p[3] - centre[0], p[4] - centre[1], p[5] - centre[2]};
    const double value = qv::dot3(d, normal);
    if (value > w) w = value;
  });
  if (w == -kInfinity) return abandon(face, "Plane analysis aborted3 @ %i\n");

  double x[3];
  const int status = quorvane_cad_face_surface(face->cad_face, mean, x, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (status != 0) {
    face->plane->deviation = kInfinity;
    return status;
  }
  const double d[3] = {x[0] - centre[0], x[1] - centre[1], x[2] - centre[2]};
  const double mid = std::fabs(qv::dot3(d, normal));
  face->plane->deviation = std::fabs(w) >= mid ? w : mid;
  return 0;
}

int drv_analyse_surfaces(drv_cad *cad) {
  if (!cad) return -1;
  int thread_safe = 0;
  const bool one_pass = quorvane_cad_get_thread_safety(cad->input_cad, &thread_safe) == 0 && thread_safe &&
                        cad->face_count > 2;
  auto live = [&](int f) {
    drv_face *face = drv_cad_face(cad, f);
    return (face->flags & DRV_FACE_REMOVED) ? nullptr : face;
  };
  if (one_pass) {
    for (int f = 0; f < cad->face_count; ++f) {
      drv_face *face = live(f);
      if (!face) continue;
      if (!face->plane && !(face->plane = drv_face_plane_new(face))) return QUORVANE_STATUS_NOMEM;
      if (const int status = drv_face_analyse_plane(face); status != 0) return status;
    }
    return 0;
  }
  // Every record first, so that a failed allocation analyses nothing.
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = live(f);
    if (face && !face->plane && !(face->plane = drv_face_plane_new(face))) return QUORVANE_STATUS_NOMEM;
  }
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = live(f);
    if (!face) continue;
    if (const int status = drv_face_analyse_plane(face); status != 0) return status;
  }
  return 0;
}
