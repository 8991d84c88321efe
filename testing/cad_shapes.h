#ifndef QV_TEST_CAD_SHAPES_H
#define QV_TEST_CAD_SHAPES_H

// Analytic surfaces and curves for the CAD model tests, and a record of
// the user delete functions called.

#include <cmath>
#include <map>
#include <vector>

#include "quorvane.h"

namespace cad_test {

inline void put3(double *out, double x, double y, double z) {
  if (!out) return;
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// Cylinder of radius r about z: (r cos u, r sin u, v), u periodic of 2 pi.
struct Cylinder {
  double r;
};

inline int cylinder_surface(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3],
                            double duv[3], double dvv[3], void *data) {
  const double r = static_cast<Cylinder *>(data)->r, c = std::cos(uv[0]), s = std::sin(uv[0]);
  put3(xyz, r * c, r * s, uv[1]);
  put3(du, -r * s, r * c, 0);
  put3(dv, 0, 0, 1);
  put3(duu, -r * c, -r * s, 0);
  put3(duv, 0, 0, 0);
  put3(dvv, 0, 0, 0);
  return 0;
}

// Sphere of radius r: longitude u, latitude v.
struct Sphere {
  double r;
};

inline int sphere_surface(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3],
                          double duv[3], double dvv[3], void *data) {
  const double r = static_cast<Sphere *>(data)->r;
  const double cu = std::cos(uv[0]), su = std::sin(uv[0]), cv = std::cos(uv[1]), sv = std::sin(uv[1]);
  put3(xyz, r * cv * cu, r * cv * su, r * sv);
  put3(du, -r * cv * su, r * cv * cu, 0);
  put3(dv, -r * sv * cu, -r * sv * su, r * cv);
  put3(duu, -r * cv * cu, -r * cv * su, 0);
  put3(duv, r * sv * su, -r * sv * cu, 0);
  put3(dvv, -r * cv * cu, -r * cv * su, -r * sv);
  return 0;
}

// Torus about z, major radius R, minor radius r: ((R + r cos v) cos u,
// (R + r cos v) sin u, r sin v); principal curvatures 1/r across the tube
// and cos v / (R + r cos v) around the axis.
struct Torus {
  double major, minor;
};

inline int torus_surface(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3],
                         double duv[3], double dvv[3], void *data) {
  const auto *t = static_cast<Torus *>(data);
  const double cu = std::cos(uv[0]), su = std::sin(uv[0]), cv = std::cos(uv[1]), sv = std::sin(uv[1]);
  const double w = t->major + t->minor * cv, r = t->minor;
  put3(xyz, w * cu, w * su, r * sv);
  put3(du, -w * su, w * cu, 0);
  put3(dv, -r * sv * cu, -r * sv * su, r * cv);
  put3(duu, -w * cu, -w * su, 0);
  put3(duv, r * sv * su, -r * sv * cu, 0);
  put3(dvv, -r * cv * cu, -r * cv * su, -r * sv);
  return 0;
}

// Plane through o spanned by a (along u) and b (along v).
struct Plane {
  double o[3], a[3], b[3];
};

inline int plane_surface(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3],
                         double duv[3], double dvv[3], void *data) {
  const auto *p = static_cast<Plane *>(data);
  for (int k = 0; k < 3; ++k) {
    if (xyz) xyz[k] = p->o[k] + uv[0] * p->a[k] + uv[1] * p->b[k];
    if (du) du[k] = p->a[k];
    if (dv) dv[k] = p->b[k];
    if (duu) duu[k] = 0;
    if (duv) duv[k] = 0;
    if (dvv) dvv[k] = 0;
  }
  return 0;
}

// Records every call of the delete function, in order.
struct DeleteLog {
  static std::vector<void *> &calls() {
    static std::vector<void *> log;
    return log;
  }
  static void record(void *data) { calls().push_back(data); }
  static int count(void *data) {
    int n = 0;
    for (void *p : calls()) n += p == data;
    return n;
  }
};

}  // namespace cad_test

#endif
