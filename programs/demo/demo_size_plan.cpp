// Before meshing: the element sizes the options ask for, on this model, must
// make a mesh the program can hold, and the tiny-edge length must leave
// edges to mesh. The sizes resolve as the surface mesher resolves them
// (relative ones against the bounding box diagonal, the defaults of its
// help); the point count of a face is its area over the area an ideal
// triangle of that size covers, twice.

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "common/support/memory_ceiling.h"
#include "common/support/volume_input.h"
#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_options.h"
#include "programs/demo/demo_parameters.h"

namespace {


// Points a run may make on one face when the option does not say.
constexpr int kDefaultPointsPerFace = 100000;
// Memory a point of the finished mesh costs the mesher, with its elements
// and work structures (measured on the sample solids).
constexpr double kBytesPerPoint = 1024.0;

double resolve(const char *text, double fallback_relative, double diagonal) {
  return demo_resolve_size(text, fallback_relative, diagonal);
}

// A damaged file may hold a face whose surface is missing: Open CASCADE
// would read through the null surface.
bool has_surface(const TopoDS_Shape &face) {
  try {
    TopLoc_Location location;
    return !BRep_Tool::Surface(TopoDS::Face(face), location).IsNull();
  } catch (...) {
    return false;
  }
}

// The face's area, NaN when Open CASCADE cannot integrate it.
double area_of(const TopoDS_Shape &face) {
  if (!has_surface(face)) return std::nan("");
  try {
    GProp_GProps properties;
    BRepGProp::SurfaceProperties(face, properties, Standard_False, Standard_False);
    return std::fabs(properties.Mass());
  } catch (...) {
    return std::nan("");
  }
}

// Far from both limits a face's area needs no integration (Open CASCADE's
// rule on every edge and knot span took up to three quarters of a small
// file's run): an estimate over the face's (u,v) box, which holds the face,
// settles it when even this many times it stays below the limit.
constexpr double kEstimateMargin = 100.0;
// Cells of the estimate along a direction: at least one per knot span; a
// face with more spans is integrated.
constexpr int kFewestCells = 4, kMostCells = 16;

// The surface's area element over the face's (u,v) box by a two-point Gauss
// rule on each cell; NaN when the face is integrated instead.
double box_area_estimate(const TopoDS_Shape &shape) {
  if (!has_surface(shape)) return std::nan("");
  try {
    BRepAdaptor_Surface surface(TopoDS::Face(shape), Standard_True);
    const double u0 = surface.FirstUParameter(), u1 = surface.LastUParameter();
    const double v0 = surface.FirstVParameter(), v1 = surface.LastVParameter();
    if (!std::isfinite(u0) || !std::isfinite(u1) || !std::isfinite(v0) || !std::isfinite(v1) || !(u1 >= u0) ||
        !(v1 >= v0))
      return std::nan("");
    const int nu = std::max(kFewestCells, surface.NbUIntervals(GeomAbs_CN));
    const int nv = std::max(kFewestCells, surface.NbVIntervals(GeomAbs_CN));
    if (nu > kMostCells || nv > kMostCells) return std::nan("");
    const double du = (u1 - u0) / nu, dv = (v1 - v0) / nv, g = 0.5 / std::sqrt(3.0);
    double sum = 0.0;
    gp_Pnt p;
    gp_Vec su, sv;
    for (int i = 0; i < 2 * nu; ++i) {
      const double u = u0 + du * (i / 2 + 0.5 + (i % 2 ? g : -g));
      for (int j = 0; j < 2 * nv; ++j) {
        surface.D1(u, v0 + dv * (j / 2 + 0.5 + (j % 2 ? g : -g)), p, su, sv);
        sum += su.Crossed(sv).Magnitude();
      }
    }
    const double area = sum * du * dv / 4.0;
    return std::isfinite(area) ? area : std::nan("");
  } catch (...) {
    return std::nan("");
  }
}

}  // namespace

// 0 when the shape has no box (Open CASCADE raises on some broken ones).
double demo_shape_diagonal(const TopoDS_Shape &shape) noexcept {
  try {
    Bnd_Box box;
    BRepBndLib::Add(shape, box, Standard_False);
    if (box.IsVoid()) return 0.0;
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    return std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0) + (z1 - z0) * (z1 - z0));
  } catch (...) {
    return 0.0;
  }
}

double demo_planned_element_size(double diagonal) {
  const demo_options &o = g_demo_options;
  const bool anisotropic = o.metric && std::strcmp(o.metric, "anisotropic") == 0;
  const double smallest = resolve(o.min_size, anisotropic ? 1e-5 : 1e-3, diagonal);
  const double largest = resolve(o.max_size, 0.2, diagonal);
  double h = HUGE_VAL;
  if (o.global_physical_size) h = resolve(o.global_physical_size, 0.0, diagonal);
  // The chord of an arc whose sagitta is the chordal error, on a curvature
  // as gentle as the model allows.
  if (o.chordal_error) h = std::min(h, std::sqrt(8.0 * resolve(o.chordal_error, 0.0, diagonal) * diagonal));
  for (double angle : {o.geometric_approximation_angle, o.geometric_approximation})
    if (angle > 0.0) h = std::min(h, 2.0 * diagonal * std::sin(angle * std::numbers::pi / 360.0));
  if (h == HUGE_VAL) h = 0.01 * diagonal;
  return std::min(std::max(h, smallest), largest);
}

int demo_check_size_plan(const TopoDS_Shape &shape) noexcept {
  const demo_options &o = g_demo_options;
  const double diagonal = demo_shape_diagonal(shape);
  if (!(diagonal > 0.0) || !std::isfinite(diagonal)) return 0;
  if (demo_check_sizes(diagonal) != 0) return -1;
  const double h = demo_planned_element_size(diagonal);
  const double per_point = std::sqrt(3.0) / 2.0 * h * h;
  const int cap =
      o.max_number_of_points_per_patch < 0 ? kDefaultPointsPerFace : o.max_number_of_points_per_patch;
  TopTools_IndexedMapOfShape faces;
  try {
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
  } catch (...) {
    return 0;
  }
  // Each face's area, or its estimate while that settles the face's limit.
  const double face_limit = cap > 0 ? cap * per_point : HUGE_VAL;
  std::vector<double> area;
  std::vector<bool> estimated;
  try {
    area.assign(static_cast<std::size_t>(faces.Extent()) + 1, 0.0);
    estimated.assign(area.size(), false);
  } catch (...) {
    return 0;  // no memory for the plan: left to the mesher
  }
  for (int i = 1; i <= faces.Extent(); ++i) {
    const double estimate = box_area_estimate(faces(i));
    estimated[i] = estimate * kEstimateMargin < face_limit;
    area[i] = estimated[i] ? estimate : area_of(faces(i));
  }
  const double memory = qv::memory_available();
  auto total_points = [&](double margin) {
    double total = 0.0;
    // A face without an area is left to the mesher to judge.
    for (int i = 1; i <= faces.Extent(); ++i)
      if (std::isfinite(area[i])) total += (estimated[i] ? margin : 1.0) * area[i] / per_point;
    return total;
  };
  if (memory > 0.0 && total_points(kEstimateMargin) * kBytesPerPoint > memory)
    for (int i = 1; i <= faces.Extent(); ++i)
      if (estimated[i]) area[i] = area_of(faces(i)), estimated[i] = false;
  for (int i = 1; i <= faces.Extent(); ++i) {
    if (!std::isfinite(area[i])) continue;
    const double points = area[i] / per_point;
    if (cap > 0 && points > cap) {
      return demo_refuse_plan(
          "ERROR : the sizes asked for (elements of %g) make about %.3g points on face %d, more than the %d "
          "allowed on one face (max_number_of_points_per_patch)\n",
          h, points, i, cap);
    }
  }
  const double total = total_points(1.0);
  if (memory > 0.0 && total * kBytesPerPoint > memory) {
    return demo_refuse_plan(
        "ERROR : the sizes asked for (elements of %g) make about %.3g points, more than the memory holds\n", h,
        total);
  }
  return 0;
}
