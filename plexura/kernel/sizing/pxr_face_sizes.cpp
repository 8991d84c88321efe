// Sizes and metrics wanted on a face: a geometric part from the curvature
// (approximation angle and chordal error), a physical part from the user,
// the two combined and bounded. One family answers at (u,v) of a process
// face, the other at a face mesher point, which caches its evaluations.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/kernel/sizing/pxr_sizing.h"

namespace {

// Computes the wanted size or metric at a place on a face, whether that place is a (u,v) pair or a
// mesher point. The shared templates reach curvature, coordinates and parameters through overloads
// on FaceSite and PointSite, and the public functions merely wrap their arguments in one of them.
// A geometric part from curvature and a physical part from settings or callbacks are computed
// apart and then combined. The two callbacks at the end are entry points that receive the face as
// user data; from the second pass on they use the face's background mesh when it has one.
const pxr_settings &settings_of(const pxr_face *face) { return *face->cad_state->process->settings; }

using pxr_detail::clamp_size;
using pxr_detail::global_physical_size;

// Where one face kernel differs between process faces and face mesher
// points: how curvature, coordinates and (u,v) are obtained.
struct FaceSite {
  // The site borrows its pointers for the length of one call and owns nothing, so uv and xyz must
  // outlive it.
  pxr_face *face;
  const double *uv;
  const double *xyz;  // process face: given or null
};

struct PointSite {
  pxr_face *face;
  pxr_surface_point *point;
};

// The second derivatives are needed just to obtain k and are dropped here; callers keep su and sv
// to turn parameter directions into 3D ones.
int curvatures(const FaceSite &site, double su[3], double sv[3], double *b1, double *b2, double k[2]) {
  double suu[3], suv[3], svv[3];
  return pxr_face_curvatures(site.face, site.uv, su, sv, suu, suv, svv, b1, b2, k);
}

int curvatures(const PointSite &site, double su[3], double sv[3], double *b1, double *b2, double k[2]) {
  double suu[3], suv[3], svv[3];
  return pxr_point_curvatures(site.point, site.face, su, sv, suu, suv, svv, b1, b2, k);
}

int coordinates(const FaceSite &site, double xyz[3]) {
  // Coordinates the caller already has spare a CAD evaluation; they must be those of uv.
  if (site.xyz) {
    std::copy(site.xyz, site.xyz + 3, xyz);
    return 0;
  }
  return pxr_cad_face_point(site.face->cad_face, site.uv, xyz);
}

int coordinates(const PointSite &site, double xyz[3]) { return pxr_surface_point_get_xyz(site.point, xyz); }

void parameters(const FaceSite &site, double uv[2]) { std::copy(site.uv, site.uv + 2, uv); }

void parameters(const PointSite &site, double uv[2]) { pxr_surface_point_get_uv(site.point, uv); }

template <class Site>
int geometric_size(const Site &site, float *size) {
  const pxr_settings &s = settings_of(site.face);
  const pxr_local_geometric_size *local_size = pxr_face_local_geometric_size(site.face);
  if (s.geometric_mode == kPxrModeLocal && !local_size) {
    *size = static_cast<float>(s.max_size);
    return 0;
  }
  // In any other mode *size is left as it was, so the caller has to give it a value beforehand.
  if (s.geometric_mode != kPxrModeGlobal && s.geometric_mode != kPxrModeLocal) return 0;
  double su[3], sv[3], k[2];
  if (int status = curvatures(site, su, sv, nullptr, nullptr, k)) return status;
  // The strongest curvature in either direction decides, because one size has to serve both.
  const double kappa = std::max({s.curvature_floor, std::fabs(k[0]), std::fabs(k[1])});
  const double r = kappa == 0 ? 0 : 1 / kappa;
  float h = 0;
  if (s.geometric_mode == kPxrModeGlobal) {
    // With a factor of 0.5 and r = 10 the angle rule gives 5; a chordal error of 0.1 allows about
    // 2.82 when not forced, so that smaller value is taken.
    h = static_cast<float>(s.surface_chord_factor * r);
    if (s.chordal_error != 0) h = std::min(h, static_cast<float>(pxr_chordal_size(s, r, s.chordal_error)));
  } else {
    h = static_cast<float>(local_size->two_sin * r);
    if (local_size->chordal_error != 0)
      h = std::min(h, static_cast<float>(pxr_chordal_size(s, r, local_size->chordal_error)));
    // The face's own bounds come first and the settings' bounds last, so the latter hold even
    // where the two ranges conflict.
    h = clamp_size(h, local_size->minimum, local_size->maximum);
  }
  *size = clamp_size(h, s.min_size, s.max_size);
  return 0;
}

template <class Site>
int curvature_metric(const Site &site, pxr_metric *m) {
  const pxr_settings &s = settings_of(site.face);
  // The directions are coordinates in the (u,v) plane, preset to the u and v axes.
  double su[3], sv[3], k[2], bmax[2] = {1, 0}, bmin[2] = {0, 1};
  if (int status = curvatures(site, su, sv, bmax, bmin, k)) return status;
  double kmax = k[0], kmin = k[1];
  // Orders the pair by magnitude so that d1 and h1 belong to the most curved direction; k = (0.1,
  // -0.5) is swapped. The directions must be swapped along with the values.
  if (std::fabs(kmin) > std::fabs(kmax)) {
    std::swap(kmax, kmin);
    std::swap(bmax, bmin);
  }
  kmax = std::fabs(kmax);
  kmin = std::fabs(kmin);
  const pxr_local_geometric_size *local_size = pxr_face_local_geometric_size(site.face);
  // The face's own values are chosen by their presence; geometric_mode is not consulted here.
  const double chord = local_size ? local_size->two_sin : s.surface_chord_factor;
  const double deflection = local_size ? local_size->one_minus_cos : s.one_minus_cos_surface_angle;
  const double delta = local_size ? local_size->chordal_error : s.chordal_error;
  const double f = std::max(s.curvature_floor, kmax);
  double h1 = 0, h2 = 0;
  if (f != 0) {
    // The weak direction has a floor a hundred times lower than the strong one, so elements can
    // stretch along nearly straight directions without h2 becoming unbounded.
    const double l = std::max(0.01 * s.curvature_floor, kmin);
    h1 = chord / f;
    // Gives the weak direction the same absolute deviation from the surface as the strong one.
    // That deviation is deflection / f, which on radius 1 / l is the fraction q, and the matching
    // chord is 2 * sqrt(q * (2 - q)) / l. With f = 1, l = 0.25 and deflection 0.2, q is 0.05 and
    // h2 is about 2.5; where l equals f, q is the deflection itself.
    const double q = l / f * deflection;
    h2 = l == 0 || q * (2 - q) <= 0 ? 0 : 2 * std::sqrt(q * (2 - q)) / l;
    // The chordal error is an absolute limit applied to each direction with its own radius, so it
    // shortens a direction only where the angle rule allows more.
    if (delta != 0) {
      h1 = std::min(h1, pxr_chordal_size(s, 1 / f, delta));
      if (l != 0) h2 = std::min(h2, pxr_chordal_size(s, 1 / l, delta));
    }
  }
  double d1[3], d2[3];
  for (int i = 0; i < 3; ++i) {
    // Carries the parameter directions onto the surface through su and sv; their lengths then
    // depend on the parametrisation, which is why they are normalised below.
    d1[i] = bmax[0] * su[i] + bmax[1] * sv[i];
    d2[i] = bmin[0] * su[i] + bmin[1] * sv[i];
  }
  for (double *d : {d1, d2}) {
    const double n = qv::norm3(d);
    // A vector of length 0 stays zero instead of being divided by 0.
    for (int i = 0; i < 3; ++i) d[i] = n > 0 ? d[i] / n : 0;
  }
  for (int i = 0; i < 3; ++i) {
    m->d1[i] = static_cast<float>(d1[i]);
    m->d2[i] = static_cast<float>(d2[i]);
  }
  m->h1 = static_cast<float>(h1);
  m->h2 = static_cast<float>(h2);
  // Curvature says nothing about the size off the surface, so the third size is the loosest one
  // allowed.
  m->h3 = static_cast<float>(s.max_size);
  return 0;
}

template <class Site>
int geometric_metric(const Site &site, pxr_metric *m) {
  const pxr_settings &s = settings_of(site.face);
  // Both modes end with the settings' bounds. When geometric sizing is off, *m is not written.
  if (s.geometric_mode == kPxrModeGlobal) {
    if (int status = curvature_metric(site, m)) return status;
    pxr_metric_bound(s, m);
  } else if (s.geometric_mode == kPxrModeLocal) {
    const pxr_local_geometric_size *local_size = pxr_face_local_geometric_size(site.face);
    if (!local_size) {
      pxr_metric_set_iso(m, static_cast<float>(s.max_size));
      return 0;
    }
    if (int status = curvature_metric(site, m)) return status;
    // The face's limits apply to all three sizes, including h3, before the settings' bounds.
    for (float *h : {&m->h1, &m->h2, &m->h3}) *h = clamp_size(*h, local_size->minimum, local_size->maximum);
    pxr_metric_bound(s, m);
  }
  return 0;
}

template <class Site>
int physical_metric(const Site &site, pxr_metric *m) {
  const pxr_settings &s = settings_of(site.face);
  if (s.physical_mode == kPxrModeGlobal) {
    pxr_metric_set_iso(m, global_physical_size(s));
  } else if (s.physical_mode == kPxrModeLocal) {
    // Tested here, although pxr_space_metric makes the same test, so that no coordinates are
    // computed when there is no map.
    if (!s.size_callbacks[kPxrCallbackType9].function) {
      pxr_metric_set_iso(m, static_cast<float>(s.max_size));
      return 0;
    }
    double xyz[3];
    if (int status = coordinates(site, xyz)) return status;
    return pxr_space_metric(s, xyz, m);
  }
  return 0;
}

// The local physical size: a face callback, then a space callback. At a
// face mesher point a face size stands unclamped when alone, and a space
// size is not clamped again.
template <class Site>
int local_physical_size(const Site &site, bool at_point, float *size) {
  const pxr_settings &s = settings_of(site.face);
  const pxr_size_callback &face_cb = s.size_callbacks[kPxrCallbackFace];
  const pxr_size_callback &space_cb = s.size_callbacks[kPxrCallbackType7];
  double h = s.max_size;
  int status = 0;
  if (face_cb.function) {
    // Answers start at -1, so a callback that succeeds without writing one leaves h at max_size.
    double uv[2], answer = -1;
    parameters(site, uv);
    status = reinterpret_cast<quorvane_plexura_iso_cad_face_fn>(face_cb.function)(site.face->id, uv, &answer,
                                                                                  face_cb.user_data);
    if (status == 0 && answer > 0) h = answer;
  }
  if (space_cb.function) {
    double xyz[3], answer = -1;
    if (int e = coordinates(site, xyz)) return e;
    // From here on the space map's status replaces that of the face callback, whose failure has
    // already left h at max_size.
    status = reinterpret_cast<quorvane_sizemap_3d_fn>(space_cb.function)(xyz, &answer, space_cb.user_data);
    if (status != 0) return status;
    // The face size is bounded before the comparison. With min_size = 1, a face size of 4 and a
    // space size of 0.5, h becomes 0.5: a mesher point gets 0.5, a process face gets 1 after the
    // last clamp.
    h = clamp_size(h, s.min_size, s.max_size);
    // A space size of 0 or less is no answer: only a positive one lowers h.
    if (answer > 0) h = std::min(h, answer);
    *size = at_point ? static_cast<float>(h) : clamp_size(h, s.min_size, s.max_size);
    return status;
  }
  if (!face_cb.function) h = s.max_size;
  *size = at_point && face_cb.function ? static_cast<float>(h) : clamp_size(h, s.min_size, s.max_size);
  // *size has been written even if the face callback failed, so the status has to be checked
  // separately.
  return status;
}

}  // namespace

// An index outside the table, such as a negative one, means that the face has no local sizes, and
// null is returned; callers test for it.
const pxr_local_geometric_size *pxr_face_local_geometric_size(const pxr_face *face) {
  const pxr_process_cad *cs = face->cad_state;
  if (face->local_size < 0 || face->local_size >= cs->local_size_count) return nullptr;
  return cs->local_sizes[face->local_size].size;
}

// Longest chord that stays within `deviation` of a circle: 2 * sqrt(d * (2r - d)), so r = 10 and d
// = 0.1 give about 2.82. Once d exceeds r the formula is replaced by 2d, which agrees with it at d
// = r. A deviation of 0 or less sets no limit and starts from max_size. The forced mode shortens
// the result by a quarter.
double pxr_chordal_size(const pxr_settings &s, double radius, double deviation) {
  double h = s.max_size;
  if (deviation > 0) h = deviation > radius ? 2 * deviation : 2 * std::sqrt(deviation * (2 * radius - deviation));
  return s.chordal_error_forced ? 0.75 * h : h;
}

int pxr_space_metric(const pxr_settings &s, const double xyz[3], pxr_metric *m) {
  const pxr_size_callback &cb = s.size_callbacks[kPxrCallbackType9];
  if (!cb.function) {
    pxr_metric_set_iso(m, static_cast<float>(s.max_size));
    return 0;
  }
  // The map fills six tensor values, zeroed beforehand so that none is undefined if the callback
  // skips some.
  double values[6] = {};
  if (int status = reinterpret_cast<quorvane_sizemap_3d_fn>(cb.function)(xyz, values, cb.user_data))
    return status;
  float user[6];
  for (int k = 0; k < 6; ++k) user[k] = static_cast<float>(values[k]);
  // A tensor that cannot be turned into directions and sizes is reported as -1, distinct from the
  // callback's own status, which is passed on unchanged.
  if (pxr_metric_from_tensor(user, m) != 0) return -1;
  pxr_metric_bound(s, m);
  return 0;
}

// ---- Process faces ----

int pxr_face_geometric_size(pxr_face *face, const double uv[2], const double *xyz, float *size) {
  return geometric_size(FaceSite{face, uv, xyz}, size);
}

int pxr_face_physical_size(pxr_face *face, const double uv[2], const double *xyz, float *size) {
  const pxr_settings &s = settings_of(face);
  // The global size is used without clamping, and a negative one means that none was given. If
  // physical sizing is off, *size keeps the caller's value.
  if (s.physical_mode == kPxrModeGlobal) {
    *size = static_cast<float>(s.physical_size >= 0 ? s.physical_size : s.max_size);
    return 0;
  }
  if (s.physical_mode != kPxrModeLocal) return 0;
  return local_physical_size(FaceSite{face, uv, xyz}, false, size);
}

int pxr_face_iso_size(pxr_face *face, const double uv[2], const double *xyz, float *size) {
  const pxr_settings &s = settings_of(face);
  float h = static_cast<float>(s.max_size);
  if (s.geometric_mode != kPxrModeNone)
    if (int status = pxr_face_geometric_size(face, uv, xyz, &h)) return status;
  int status = 0;
  if (s.physical_mode != kPxrModeNone) {
    // Starts from h so that a physical part which writes nothing leaves the minimum unchanged. If
    // that part fails, *size still receives the geometric size along with the error; a geometric
    // failure returns before *size is written.
    float p = h;
    status = pxr_face_physical_size(face, uv, xyz, &p);
    if (status == 0) h = std::min(h, p);
  }
  *size = h;
  return status;
}

int pxr_face_curvature_metric(pxr_face *face, const double uv[2], pxr_metric *m) {
  // xyz can be null because the curvature metric never asks the site for coordinates.
  return curvature_metric(FaceSite{face, uv, nullptr}, m);
}

int pxr_face_geometric_metric(pxr_face *face, const double uv[2], const double *xyz, pxr_metric *m) {
  return geometric_metric(FaceSite{face, uv, xyz}, m);
}

int pxr_face_physical_metric(pxr_face *face, const double uv[2], const double *xyz, pxr_metric *m) {
  return physical_metric(FaceSite{face, uv, xyz}, m);
}

namespace {

// G and P combined: `physical_first` keeps P's directions.
template <class Site>
int combined_metric(const Site &site, bool physical_first, pxr_metric *m) {
  return pxr_detail::combine_metrics(
      settings_of(site.face), [&](pxr_metric *g) { return geometric_metric(site, g); },
      [&](pxr_metric *p) { return physical_metric(site, p); }, physical_first, m);
}

// The triangle of the face's background mesh holding the point, remembered
// in its mark; 0 when none does.
int background_triangle(pxr_surface_point *point, pxr_face *face) {
  double uv[2];
  int hint = 0, triangle = 0, steps = 0;
  pxr_surface_point_get_uv(point, uv);
  // The mark left by an earlier lookup is the starting point of the search, and 0 stands for no
  // hint.
  pxr_surface_point_get_mark(point, &hint);
  pxr_background_locate(face->background, uv, hint, &triangle, &steps);
  // A miss does not overwrite the mark, so the last triangle found remains available as a hint.
  if (triangle) pxr_surface_point_set_mark(point, triangle);
  return triangle;
}

// Sizes come from the background from the second pass on; a face meshed
// again without one (its previous mesh had no triangle) is sized afresh.
bool sized_from_background(const pxr_face *face) { return face->cad_state->process->pass > 1 && face->background; }

}  // namespace

int pxr_face_metric(pxr_face *face, const double uv[2], const double *xyz, pxr_metric *m) {
  const pxr_settings &s = settings_of(face);
  // With a space metric map set, the combination keeps the map's directions; pxr_point_metric
  // always puts the geometric part first instead.
  const bool physical_first =
      s.physical_mode == kPxrModeLocal && s.size_callbacks[kPxrCallbackType9].function != nullptr;
  return combined_metric(FaceSite{face, uv, xyz}, physical_first, m);
}

// ---- Face mesher points ----

int pxr_point_geometric_size(pxr_surface_point *point, pxr_face *face, float *size) {
  return geometric_size(PointSite{face, point}, size);
}

int pxr_point_physical_size(pxr_surface_point *point, pxr_face *face, float *size) {
  const pxr_settings &s = settings_of(face);
  if (s.physical_mode == kPxrModeGlobal) {
    *size = static_cast<float>(s.physical_size >= 0 ? s.physical_size : s.max_size);
    return 0;
  }
  if (s.physical_mode != kPxrModeLocal) return 0;
  // Passing true leaves the result with the looser clamping of mesher points, so it may lie
  // outside the settings' bounds.
  return local_physical_size(PointSite{face, point}, true, size);
}

int pxr_point_curvature_metric(pxr_surface_point *point, pxr_face *face, pxr_metric *m) {
  return curvature_metric(PointSite{face, point}, m);
}

int pxr_point_geometric_metric(pxr_surface_point *point, pxr_face *face, pxr_metric *m) {
  return geometric_metric(PointSite{face, point}, m);
}

int pxr_point_physical_metric(pxr_surface_point *point, pxr_face *face, pxr_metric *m) {
  return physical_metric(PointSite{face, point}, m);
}

int pxr_point_metric(pxr_surface_point *point, pxr_face *face, pxr_metric *m) {
  return combined_metric(PointSite{face, point}, false, m);
}

// user_data must be the pxr_face being meshed; it is cast without a check.
int pxr_point_size_callback(pxr_surface_point *point, double *size, void *user_data) {
  auto *face = static_cast<pxr_face *>(user_data);
  const pxr_settings &s = settings_of(face);
  float h = static_cast<float>(s.max_size);
  int status = 0;
  if (!sized_from_background(face)) {
    if (s.geometric_mode != kPxrModeNone) status = pxr_point_geometric_size(point, face, &h);
    // The physical part is skipped after a geometric failure, so the first error is the one
    // returned.
    if (status == 0 && s.physical_mode != kPxrModeNone) {
      float p = h;
      status = pxr_point_physical_size(point, face, &p);
      if (status == 0) h = std::min(p, h);
    }
  } else if (const int triangle = background_triangle(point, face)) {
    // Runs only if a background triangle holds the point; otherwise h keeps max_size and the
    // status is 0.
    double xyz[3];
    status = pxr_surface_point_get_xyz(point, xyz);
    if (status == 0) pxr_background_size(face->background, s, xyz, triangle, &h);
  }
  *size = h;
  return status;
}

int pxr_point_metric_callback(pxr_surface_point *point, double metric[9], void *user_data) {
  auto *face = static_cast<pxr_face *>(user_data);
  const pxr_settings &s = settings_of(face);
  pxr_metric m{};
  int status = 0;
  if (!sized_from_background(face)) {
    status = pxr_point_metric(point, face, &m);
  } else if (const int triangle = background_triangle(point, face)) {
    double xyz[3];
    pxr_metric own{};
    // The point's own metric is computed even with a background, because pxr_background_metric
    // takes it as an input; each step runs only if the one before succeeded.
    status = pxr_point_metric(point, face, &own);
    if (status == 0) status = pxr_surface_point_get_xyz(point, xyz);
    if (status == 0) status = pxr_background_metric(face->background, s, xyz, triangle, own, &m);
  } else {
    // No triangle of the background holds the point, so it places no demand beyond max_size.
    pxr_metric_set_iso(&m, static_cast<float>(s.max_size));
  }
  float f[9];
  // Relies on pxr_metric beginning with nine contiguous floats; a change to its layout changes
  // what the mesher receives. The copy is made on failure too, and m was zeroed at the start, so
  // the values are defined.
  std::memcpy(f, &m, sizeof f);
  for (int k = 0; k < 9; ++k) metric[k] = f[k];
  return status;
}
