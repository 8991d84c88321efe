/*
 * Holds the coordinate changes the meshing code works in: a stretch of u, a box scaling in the
 * plane and a scaling of 3D positions, with their factors kept in the global state. recoef is
 * meant to be called in pairs: the first call measures the surface through pm_eval_surface_points
 * and multiplies u by a factor, the second divides that factor out. pm_eval_surface_points undoes
 * the plane scaling and the stretch before it asks the surface callback, so callers pass working
 * parameters as they stand. echeli records the box and the coefficients that this inversion reads,
 * and pm_reset_scaling puts them back to identity.
 */
#include "cleaner/tavrel/srcMesh/transform.h"

#include <algorithm>
#include <cmath>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"

namespace tavrel {

// Slots 4 to 7 of the plane record are x scale, x offset, y scale and y offset; slots 6 to 11 of
// the 3D record are a scale and an offset per axis. The scales go to 1, not 0, because
// pm_eval_surface_points divides by the plane ones. The first six 3D slots are left as they are.
word pm_reset_scaling() {
  double *s2 = pm_state().scale_2d;
  double *s3 = pm_state().scale_3d;
  const double identity2[8] = {0, 0, 0, 0, 1, 0, 1, 0};
  for (int i = 0; i < 8; ++i) s2[i] = identity2[i];
  const double identity3[6] = {1, 0, 1, 0, 1, 0};
  for (int i = 0; i < 6; ++i) s3[6 + i] = identity3[i];
  return 0;
}

void pm_eval_surface_points(pm_memory M, word handle, word count, const double *uv, double *xyz, word &status) {
  (void)M;
  if (handle == -1) return;
  const pm_globals &s = pm_state();
  const double *s2 = s.scale_2d, *s3 = s.scale_3d;
  word one = 1;
  for (word i = 0; i < count; ++i) {
    // Inverts the working transform in reverse order: offset off, scale out, then for u the recoef
    // stretch. With scale 2, offset 1 and ruvxyz 4, a working u of 17 gives (17 - 1) / 2 / 4 = 2.
    double pair[2] = {(uv[2 * i] - s2[5]) / s2[4] / s.ruvxyz, (uv[2 * i + 1] - s2[7]) / s2[6]};
    word result = 0;
    pm_call_surface_callback(&handle, pair, xyz + 3 * i, &one, &result);
    if (result != 0) {
      status = result;
      return;
    }
  }
  // The 3D scaling waits until the whole batch has succeeded, so after a failing status the points
  // already written hold unscaled positions.
  for (word i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) xyz[3 * i + c] = xyz[3 * i + c] * s3[6 + 2 * c] + s3[7 + 2 * c];
  status = 0;
}

namespace {

// Length of a sweep of 50 steps from (u, v) along u (along_u) or v.
double sweep(pm_memory M, word handle, double u, double v, double delta, bool along_u) {
  double uv[2] = {u, v};
  // Zeroed because handle -1 writes nothing: both arrays then stay equal and the sweep returns 0.
  double previous[3] = {}, next[3] = {};
  word status = 0;
  pm_eval_surface_points(M, handle, 1, uv, previous, status);
  double length = 0.0;
  for (int step = 0; step < 50; ++step) {
    uv[along_u ? 0 : 1] += delta / 50;
    pm_eval_surface_points(M, handle, 1, uv, next, status);
    for (int c = 0; c < 3; ++c) {
      // The root of a single square is the absolute difference, so the length adds up the moves
      // along the three axes: a step of (3, 4, 0) adds 7.
      length += std::sqrt((next[c] - previous[c]) * (next[c] - previous[c]));
      previous[c] = next[c];
    }
  }
  return length;
}

void trace_points(word unit, const char *title, const double *values, int per_point, word from, word to) {
  pm_write_list(unit, {title});
  for (word i = from; i <= to; ++i) {
    const double *p = values + per_point * (i - 1);
    if (per_point == 2) pm_write_list(unit, {i, p[0], p[1]});
    else pm_write_list(unit, {i, p[0], p[1], p[2]});
  }
}

}  // namespace

// The state alone tells the two calls apart: iuvxyz is 0 before the entry call and 1 until the
// exit call has run. Calls must therefore alternate; a second entry call without an exit between
// would divide u instead of measuring the surface.
void recoef(pm_memory M, double *uv, double *xyz, word element_count, word nout_or_traced, word nc, word nf,
            word algorithm) {
  pm_globals &s = pm_state();
  word unit = pm_system_value("IMPRIMANTE");
  bool trace = pm_system_value("BAVARD") < 0;
  if (trace) pm_write_list(unit, {" Recoef entree IUVXYZ,RUVXYZ", s.iuvxyz, s.ruvxyz});
  word m = algorithm < 0 ? -algorithm : algorithm;
  auto finish = [&] {
    if (trace) pm_write_list(unit, {" Recoef sortie IUVXYZ,RUVXYZ", s.iuvxyz, s.ruvxyz});
  };
  if (m != 1 && m != 2 && m != 3 && m != 4 && m != 6) {
    s.iuvxyz = 0;
    s.ruvxyz = 1.0;
    finish();
    return;
  }
  if (s.iuvxyz == 1) {
    word nout = nout_or_traced;
    // On this path the count argument is nout, which also covers points the algorithm added in
    // stretched u after the entry call.
    for (word i = 0; i < nout; ++i) uv[2 * i] /= s.ruvxyz;
    if (trace) {
      pm_write_list(unit, {" Recoef sortie ", nc, nf, nout, element_count});
      trace_points(unit, " Recoef sortie coor", uv, 2, 1, nc + nf);
      trace_points(unit, " Recoef sortie cooxyz", xyz, 3, 1, nc + nf);
      trace_points(unit, " Recoef sortie toute coor", uv, 2, 1, nout);
      trace_points(unit, " Recoef sortie toute cooxyz", xyz, 3, 1, nout);
    }
    s.iuvxyz = 0;
    // Back to 1 so that the sweeps of the next entry call, which divide u by ruvxyz, measure
    // unstretched parameters.
    s.ruvxyz = 1.0;
    finish();
    return;
  }
  pm_reset_scaling();
  if (s.iuvxyz != 0) {
    finish();
    return;
  }
  word n = nc + nf;
  if (trace) {
    pm_write_list(unit, {" Recoef debut ", nc, nf, nout_or_traced, element_count});
    trace_points(unit, " Recoef debut coor", uv, 2, 1, n);
    trace_points(unit, " Recoef debut cooxyz", xyz, 3, 1, n);
  }
  double box[6] = {0, 0, 0, 0, 0, 0};
  double umin = 0, umax = 0, vmin = 0, vmax = 0;
  // The first point seeds the bounds; starting from the zeros above would pull the origin into a
  // box that may lie far from it.
  for (word i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      double x = xyz[3 * i + c];
      box[2 * c] = i == 0 ? x : std::min(box[2 * c], x);
      box[2 * c + 1] = i == 0 ? x : std::max(box[2 * c + 1], x);
    }
    double u = uv[2 * i], v = uv[2 * i + 1];
    umin = i == 0 ? u : std::min(umin, u);
    umax = i == 0 ? u : std::max(umax, u);
    vmin = i == 0 ? v : std::min(vmin, v);
    vmax = i == 0 ? v : std::max(vmax, v);
  }
  double delta_u = umax - umin, delta_v = vmax - vmin;
  double extent[3] = {box[1] - box[0], box[3] - box[2], box[5] - box[4]};
  word handle = pm_sticky_value(0);
  double dvx_min = sweep(M, handle, umin, vmin, delta_v, false);
  double dvx_max = sweep(M, handle, umax, vmin, delta_v, false);
  double duy_min = sweep(M, handle, umin, vmin, delta_u, true);
  double duy_max = sweep(M, handle, umin, vmax, delta_u, true);
  double delta_vx = std::max(dvx_min, dvx_max), delta_uy = std::max(duy_min, duy_max);
  s.iuvxyz = 1;
  // Makes a unit of u cover the same length as a unit of v. With both ranges 1, a u length of 4
  // and a v length of 2, k is 2: u then spans 2 units for a length of 4, which is 2 per unit, as
  // in v.
  double k = (delta_uy / delta_vx) * (delta_v / delta_u);
  double raw = k;
  k = k > 0.0001 ? std::min(k, 10000.0) : 0.0001;  // NaN lands here too
  // No surface attached: nothing was measured (0 / 0), so nothing to
  // stretch; the floor would squash every u onto one line.
  if (handle == -1) k = 1.0;
  // Set only after the four sweeps, which need the old value, and together with the change of u
  // below, since the evaluator divides by it.
  s.ruvxyz = k;
  for (word i = 0; i < n; ++i) uv[2 * i] *= k;
  if (trace) {
    pm_write_list(unit, {"xmin,xmax", box[0], box[1]});
    pm_write_list(unit, {"ymin,ymax", box[2], box[3]});
    pm_write_list(unit, {"zmin,zmax", box[4], box[5]});
    pm_write_list(unit, {"deltax,deltay,deltaz", extent[0], extent[1], extent[2]});
    pm_write_list(unit, {"umin,umax,vmin,vmax", umin, umax, vmin, vmax});
    pm_write_list(unit, {"DELTAU,DELTAV", delta_u, delta_v});
    pm_write_list(unit, {" DELVXMI, DELVXMA ", dvx_min, dvx_max});
    pm_write_list(unit, {" DELUYMI, DELUYMA ", duy_min, duy_max});
    pm_write_list(unit, {" DELTAUY, DELTAVX ", delta_uy, delta_vx});
    pm_write_list(unit, {" COEF UV XYZ", (delta_v / delta_u) / std::max({extent[0], extent[1], extent[2]})});
    pm_write_list(unit, {" Coef Longueur", raw});
    pm_write_list(unit, {"deltax,deltay,deltaz", extent[0], extent[1], extent[2]});
    pm_write_list(unit, {"umin,umax,vmin,vmax", umin * k, umax * k, vmin, vmax});
    pm_write_list(unit, {"Coordonnees uv2xyz"});
    for (word i = 0; i < n; ++i) {
      double scratch[3] = {};
      word status = 0;
      pm_eval_surface_points(M, handle, 1, uv + 2 * i, scratch, status);
      pm_write_list(unit, {i + 1, uv[2 * i], uv[2 * i + 1], scratch[0], scratch[1], scratch[2]});
    }
  }
  finish();
}

void echeli(double coefficients[4], double *points, word n, const double centre[2], double a, double b) {
  // h is the half-width of the square box. A NaN gets past the test against zero and is caught by
  // isfinite.
  double h = a * b;
  if (!(h != 0.0) || !std::isfinite(h)) {
    // Every point in one place: no box to scale into.
    pm_set_error_code(3);
    pm_error_exit();
    return;
  }
  double *record = pm_state().scale_2d;
  double xmin = centre[0] - h, xmax = centre[0] + h, ymin = centre[1] - h, ymax = centre[1] + h;
  record[0] = xmin;
  record[1] = xmax;
  record[2] = ymin;
  record[3] = ymax;
  const double corners[8] = {xmin, ymin, xmax, ymin, xmax, ymax, xmin, ymax};
  // The corners take the first four point slots, so the array needs room for four pairs even when
  // n is smaller. With n of 4 or more they are scaled below like the other points.
  for (int i = 0; i < 8; ++i) points[i] = corners[i];
  double d = std::max(xmax - xmin, ymax - ymin);
  double scale = kIntegerBox / d;
  coefficients[0] = scale;
  // The offset sends xmin to 0. With centre 0.5 and h 1 the box runs from -0.5 to 1.5 and d is 2:
  // the scale is 1048575.5 and the offset 524287.75, so -0.5 lands on 0 and 1.5 on 2097151.
  coefficients[1] = -xmin * kIntegerBox / d;
  coefficients[2] = scale;
  coefficients[3] = -ymin * kIntegerBox / d;
  // Kept beside the box so that pm_eval_surface_points can get back from box coordinates to
  // surface parameters.
  for (int i = 0; i < 4; ++i) record[4 + i] = coefficients[i];
  if (pm_system_value("BAVARD") > 3) {
    word unit = pm_system_value("IMPRIMANTE");
    word language = pm_system_value("LANGUE");
    if (language == 0 || language == 1) {
      bool en = language == 1;
      pm_write(unit, en ? "(' ** ECHELI : SCALING OF COORDINATES FROM 0 TO ',I12)"
                        : "(' ** ECHELI : NORMALISATION DES COORDONNES DE 0 A ',I12)",
               {word{2097151}});
      pm_write(unit, en ? "(' ** ECHELI : DX AND DY OF THE BOX ',2E15.7)" : "(' ** ECHELI : DX ET DY DE LA BOITE ',2E15.7)",
               {xmax - xmin, ymax - ymin});
      pm_write(unit, "(' ** ECHELI : COEFS ',4E15.7)",
               {coefficients[0], coefficients[1], coefficients[2], coefficients[3]});
      pm_write(unit, en ? "(' ** ECHELI : SCALING FACTORS ',4E15.7)" : "(' ** ECHELI : COEFFICIENTS DE NORMALISATION ',4E15.7)",
               {coefficients[0], coefficients[1], coefficients[2], coefficients[3]});
    }
  }
  for (word i = 0; i < n; ++i) {
    points[2 * i] = points[2 * i] * coefficients[0] + coefficients[1];
    points[2 * i + 1] = points[2 * i + 1] * coefficients[2] + coefficients[3];
  }
}

}  // namespace tavrel
