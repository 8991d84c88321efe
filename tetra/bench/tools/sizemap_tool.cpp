// The size-map and quadratic commands of qv_surface_tool
// (tetra/bench/compare-sizemap.sh):
//   field SURFACE FIELD            the field's parameters on the surface and
//                                  its Gmsh MathEval expression
//   background SURFACE FIELD BASE  the surface as TetGen's BASE.smesh, the
//                                  background grid and its sizes as
//                                  BASE.b.node, .b.ele, .b.mtr
//   mesh-sizemap SURFACE FIELD OUT [--verbose N]
//       the vortel session under the field given on the background grid;
//       OUT and OUT.seeds; --verbose the session's verbosity N (0 unless
//       given) with every message of the run on standard error
//   check-sizemap SURFACE FIELD VOLUME [SEEDS]
//       the check of `check`, then every interior edge's length in the
//       analytic field, the elements' quality in it and the seeds
//   generate-p2 NAME OUT           sphere-L, torus-UxV, nested-L, cylinder-N
//                                  as six-node triangles on the exact surface
//   mesh-quadratic SURFACE OUT [--linear] [--no-rectify] [--stages] [--trace]
//       element_order "quadratic" (or "linear") on one thread; --stages the
//       stage times on standard error, --trace the kernel's trace at level 5
//       on standard output
//   check-quadratic SHAPE SURFACE VOLUME.mesh|.msh
//       each ten-node element's Jacobian in Bernstein form, the distortion
//       and the distance of every boundary edge node to the exact surface
//       and to the input's node
// FIELD: "point" (h = h0 + g |x - x0|, x0 inside), "plane" (h = min(hmax,
// h0 + g |z - d|), d the middle of the box) or "layer" (that size across
// the plane, hmax along it), each optionally "@S" to scale every size by S.
// The field is fixed from the surface alone: h0 and hmax from its mean edge
// length, so that every command derives the same numbers. Nothing here
// calls the meshers' code but through the C API.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quorvane.h"
#include "quorvane/grid.h"
#include "quorvane/sizemap.h"
#include "quorvane/tetra.h"
#include "quorvane/vortel.h"
#include "testing/surface_io.h"
#include "tetra/bench/tools/surface_tool.h"
#include "tetra/tests/kit/p2_check.h"
#include "tetra/tests/kit/six_node_surface.h"

namespace {

using qv_surfaces::Surface;
using Vec = std::array<double, 3>;

double dot(const Vec &a, const Vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec sub(const Vec &a, const Vec &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double norm(const Vec &a) { return std::sqrt(dot(a, a)); }

// The surface of a mesh file (vertices and triangles, numbered from 0), or
// false.
bool read_skin(quorvane_context_t *context, const std::string &path, Surface &s) {
  // Uses the caller's context, so the reader's messages go to whatever callback the caller has
  // registered.
  quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(context, path.c_str());
  if (!m) return false;
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(m, &nv);
  quorvane_mesh_get_triangle_count(m, &nt);
  s.xyz.assign(static_cast<std::size_t>(std::max(nv, 0)), {});
  s.triangles.assign(static_cast<std::size_t>(std::max(nt, 0)), {});
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(m, i, s.xyz[i - 1].data());
  for (int i = 1; i <= nt; ++i) {
    quorvane_mesh_get_triangle_vertices(m, i, s.triangles[i - 1].data());
    for (int &v : s.triangles[i - 1]) --v;
  }
  quorvane_mesh_delete(m);
  // A file without triangles counts as a failure, which lets make_field divide by the number of
  // triangles.
  return nt > 0;
}

// ---------------------------------------------------------------- the fields

enum class Kind { point, plane, layer };

// A size field derived from a surface by make_field. The commands do not pass it on through a
// file: each one rebuilds it from the surface and the field's text, so any change in how it is
// derived must hold for meshing and checking alike.
struct Field {
  Kind kind = Kind::point;
  // The size at the point or plane, its growth per unit of distance, and the upper bound that
  // across() applies.
  double h0 = 0, g = 0, hmax = 0;
  // The point field reads x0, the other two n and d. The vector n has to keep length 1, because
  // across() takes dot(n, x) - d as a distance and metric() builds on it.
  Vec x0{}, n{0, 0, 1};
  double d = 0;
  double edge = 0;  // the surface's mean edge length
  // The background grid: its corners and vertex counts.
  Vec lo{}, hi{};
  // Cells along each axis, not vertices: background_grid adds one to each.
  int cells[3] = {2, 2, 2};

  // With h0 = 0.1, g = 0.3 and hmax = 0.3 the size is 0.25 at distance 0.5 from the plane and
  // stays at 0.3 from a distance of 2/3 on.
  double across(const Vec &x) const { return std::min(hmax, h0 + g * std::fabs(dot(n, x) - d)); }
  // For the layer field this is only the small size across the plane; the larger one along it
  // appears in metric() alone.
  double size(const Vec &x) const { return kind == Kind::point ? h0 + g * norm(sub(x, x0)) : across(x); }
  // The metric, xx xy yy xz yz zz.
  std::array<double, 6> metric(const Vec &x) const {
    // The tensor is a times the identity plus b times n n^T, which gives 1/hn^2 along n and 1/ht^2
    // across it. With hn = 0.1 and ht = 0.3 the zz entry is 100 and xx is about 11.1. For the
    // isotropic fields b is 0.
    const double hn = kind == Kind::point ? size(x) : across(x), ht = kind == Kind::layer ? hmax : hn;
    const double a = 1 / (ht * ht), b = 1 / (hn * hn) - a;
    return {a + b * n[0] * n[0], b * n[0] * n[1], a + b * n[1] * n[1], b * n[0] * n[2], b * n[1] * n[2],
            a + b * n[2] * n[2]};
  }
  // Length of the segment p-q in the field: Simpson's rule on 16 intervals.
  double length(const Vec &p, const Vec &q) const {
    const Vec e = sub(q, p);
    // The number of intervals must be even for Simpson's weights 1 4 2 ... 4 1. With 16 they add
    // up to 48, the divisor at the end, so a constant integrand comes back unchanged.
    constexpr int kIntervals = 16;
    double sum = 0;
    for (int i = 0; i <= kIntervals; ++i) {
      const double t = static_cast<double>(i) / kIntervals;
      const Vec x{p[0] + t * e[0], p[1] + t * e[1], p[2] + t * e[2]};
      double f;
      if (kind == Kind::layer) {
        // The length of e under the tensor, its off-diagonal entries counted twice because only
        // one half is stored. The bound at 0 keeps a rounding error from reaching the square root
        // as a negative number.
        const auto m = metric(x);
        f = std::sqrt(std::max(0.0, m[0] * e[0] * e[0] + m[2] * e[1] * e[1] + m[5] * e[2] * e[2] +
                                        2 * (m[1] * e[0] * e[1] + m[3] * e[0] * e[2] + m[4] * e[1] * e[2])));
      } else {
        // With one size in all directions the tensor is not needed: an edge of 0.2 where the size
        // is 0.1 has length 2.
        f = norm(e) / size(x);
      }
      sum += f * (i == 0 || i == kIntervals ? 1 : (i % 2 ? 4 : 2));
    }
    return sum / (3.0 * kIntervals);
  }
  std::string describe() const {
    char text[512];
    std::snprintf(text, sizeof text, "field=%s h0=%.6g g=%.6g hmax=%.6g x0=%.6g,%.6g,%.6g d=%.6g grid=%dx%dx%d edge=%.6g",
                  kind == Kind::point ? "point" : kind == Kind::plane ? "plane" : "layer", h0, g, hmax, x0[0], x0[1],
                  x0[2], d, cells[0], cells[1], cells[2], edge);
    return text;
  }
  // Gmsh's MathEval text of the isotropic size.
  std::string expression() const {
    // Seventeen significant digits carry a double through text unchanged, so Gmsh evaluates the
    // same coefficients. For the layer field the text describes the size across the plane.
    char text[512];
    if (kind == Kind::point)
      std::snprintf(text, sizeof text, "%.17g + %.17g * Sqrt((x - %.17g)^2 + (y - %.17g)^2 + (z - %.17g)^2)", h0, g,
                    x0[0], x0[1], x0[2]);
    else
      std::snprintf(text, sizeof text, "Min(%.17g, %.17g + %.17g * Fabs(z - %.17g))", hmax, h0, g, d);
    return text;
  }
};

// A point inside the closed surface: the middle of the longest inside
// stretch of a line along x through the middle of the box (slightly off
// it, so as to miss edges).
Vec inside_point(const Surface &s, const Vec &lo, const Vec &hi) {
  const double y = 0.5 * (lo[1] + hi[1]) + 1.234567e-4 * (hi[1] - lo[1]);
  const double z = 0.5 * (lo[2] + hi[2]) + 2.345678e-4 * (hi[2] - lo[2]);
  std::vector<double> xs;
  for (const auto &t : s.triangles) {
    const Vec &a = s.xyz[t[0]], &b = s.xyz[t[1]], &c = s.xyz[t[2]];
    // Barycentric coordinates of (y, z) in the triangle's projection.
    const double det = (b[1] - a[1]) * (c[2] - a[2]) - (c[1] - a[1]) * (b[2] - a[2]);
    if (det == 0) continue;
    const double u = ((y - a[1]) * (c[2] - a[2]) - (c[1] - a[1]) * (z - a[2])) / det;
    const double v = ((b[1] - a[1]) * (z - a[2]) - (y - a[1]) * (b[2] - a[2])) / det;
    // Outside the triangle when a barycentric coordinate is negative, the third one being 1 - u -
    // v.
    if (u < 0 || v < 0 || u + v > 1) continue;
    xs.push_back(a[0] + u * (b[0] - a[0]) + v * (c[0] - a[0]));
  }
  std::sort(xs.begin(), xs.end());
  // The middle of the line through the box is the answer when fewer than two crossings are found.
  Vec best{0.5 * (lo[0] + hi[0]), y, z};
  double longest = -1;
  // Sorted crossings pair up as entry and exit, hence the step of two. Crossings at -1, -0.5, 0.5
  // and 1 give two inside stretches of 0.5, and the first is kept with its middle at -0.75; the
  // gap between -0.5 and 0.5 is not considered.
  for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
    if (xs[i + 1] - xs[i] > longest) longest = xs[i + 1] - xs[i], best[0] = 0.5 * (xs[i] + xs[i + 1]);
  return best;
}

bool make_field(const Surface &s, const std::string &field_text, Field &f, std::string &error) {
  std::string name = field_text;
  double scale = 1;
  if (const std::size_t at = field_text.find('@'); at != std::string::npos) {
    name = field_text.substr(0, at);
    char *end = nullptr;
    scale = std::strtod(field_text.c_str() + at + 1, &end);
    // Rejects trailing text, zero, negative and infinite scales. Writing !(scale > 0) also catches
    // a NaN, and "plane@" with nothing behind it parses as 0 and fails here.
    if (*end != '\0' || !(scale > 0) || !std::isfinite(scale)) {
      error = "bad scale in " + field_text;
      return false;
    }
  }
  if (name == "point")
    f.kind = Kind::point;
  else if (name == "plane")
    f.kind = Kind::plane;
  else if (name == "layer")
    f.kind = Kind::layer;
  else {
    error = "unknown field " + field_text + " (point, plane or layer)";
    return false;
  }
  Vec lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const auto &p : s.xyz)
    for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
  double edge = 0;
  // Sums over the triangles' sides, so an edge shared by two triangles counts twice in the sum and
  // twice in the divisor below.
  for (const auto &t : s.triangles)
    for (int i = 0; i < 3; ++i) edge += norm(sub(s.xyz[t[i]], s.xyz[t[(i + 1) % 3]]));
  edge /= 3.0 * static_cast<double>(s.triangles.size());
  f.edge = edge;
  const double diagonal = norm(sub(hi, lo));
  // Negated comparisons, so that a NaN from bad coordinates is refused as well as a zero.
  if (!(edge > 0) || !(diagonal > 0)) {
    error = "the surface is flat";
    return false;
  }
  // The grid: the box grown by 5 % of its diagonal, 24 cells along its
  // longest side.
  double longest = 0;
  for (int c = 0; c < 3; ++c) {
    // The margin puts the surface strictly inside the background grid, so its vertices lie within
    // some background element.
    f.lo[c] = lo[c] - 0.05 * diagonal, f.hi[c] = hi[c] + 0.05 * diagonal;
    longest = std::max(longest, f.hi[c] - f.lo[c]);
  }
  // Keeps the cells close to cubes, with at least two per axis. A 2 x 1 x 1 box has a diagonal of
  // 2.449 and grows to about 2.245 x 1.245 x 1.245, which gives 24 x 13 x 13 cells.
  for (int c = 0; c < 3; ++c) f.cells[c] = std::max(2, static_cast<int>(std::lround(24 * (f.hi[c] - f.lo[c]) / longest)));
  f.d = 0.5 * (lo[2] + hi[2]);
  if (f.kind == Kind::point) {
    f.x0 = inside_point(s, lo, hi);
    double mean = 0;
    for (const auto &p : s.xyz) mean += norm(sub(p, f.x0));
    mean /= static_cast<double>(s.xyz.size());
    // The slope 0.3 unless the shape is so large against its edges that the
    // size on the surface would exceed twice the edge length.
    f.g = std::min(0.3, 0.5 * edge / std::max(mean, 1e-300));
    // Without a scale the size averages to the edge length over the surface's vertices, since it
    // is linear in the distance. An edge of 0.1 and a mean distance of 1 give g = 0.05 and h0 =
    // 0.05. The limit on g keeps h0 at half the edge length or more, hence positive.
    f.h0 = scale * (edge - f.g * mean);
    // The point field has no upper bound: size() does not read hmax for it, and describe() prints
    // it as infinite.
    f.hmax = HUGE_VAL;
  } else {
    f.g = 0.3;
    // Without a scale the size runs from half the mean edge at the plane to one and a half times
    // it, reached at about 3.3 edge lengths from the plane.
    f.h0 = scale * 0.5 * edge;
    f.hmax = scale * 1.5 * edge;
  }
  return true;
}

// Surface and field of a command's first two arguments.
bool surface_and_field(quorvane_context_t *context, const std::string &path, const std::string &field_text, Surface &s,
                       Field &f) {
  // Both failures are printed here, so a caller only has to release its context and return 1.
  if (!read_skin(context, path, s)) {
    std::fprintf(stderr, "qv_surface_tool: cannot read the triangles of %s\n", path.c_str());
    return false;
  }
  std::string error;
  if (!make_field(s, field_text, f, error)) {
    std::fprintf(stderr, "qv_surface_tool: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The same field gives the same request, which check_sizemap relies on: it builds the grid again
// and looks up the element numbers that mesh_sizemap wrote. The caller deletes the mesh.
quorvane_mesh_t *background_grid(quorvane_context_t *context, const Field &f) {
  return quorvane_mesh_new_tetra_grid(context, f.lo.data(), f.hi.data(), f.cells[0] + 1, f.cells[1] + 1,
                                      f.cells[2] + 1);
}

// User data for grid_size. Both pointers are borrowed, so the grid and the field have to outlive
// the size map that is created with them.
struct OnGrid {
  quorvane_mesh_t *grid = nullptr;
  const Field *field = nullptr;
};

// Gives the size at one background vertex: six tensor entries for the layer field, a single size
// for the others. This choice has to agree with the kind passed to quorvane_sizemap_new. A vertex
// that cannot be read yields -1 and leaves values unset.
quorvane_status_t grid_size(int vertex, double *values, void *user) {
  const auto *o = static_cast<const OnGrid *>(user);
  Vec x;
  if (quorvane_mesh_get_vertex_coordinates(o->grid, vertex, x.data()) != 0) return -1;
  if (o->field->kind == Kind::layer) {
    const auto m = o->field->metric(x);
    std::copy(m.begin(), m.end(), values);
  } else {
    values[0] = o->field->size(x);
  }
  return 0;
}

int field_command(const std::string &path, const std::string &field_text) {
  quorvane_context_t *context = quorvane_context_new();
  Surface s;
  Field f;
  const bool ok = surface_and_field(context, path, field_text, s, f);
  // The context can go before the results are printed, because the surface and the field hold
  // their own copies of the numbers.
  quorvane_context_delete(context);
  if (!ok) return 1;
  std::printf("%s\n%s\n", f.describe().c_str(), f.expression().c_str());
  return 0;
}

int background_command(const std::string &path, const std::string &field_text, const std::string &base) {
  quorvane_context_t *context = quorvane_context_new();
  Surface s;
  Field f;
  int result = 1;
  quorvane_mesh_t *grid = nullptr;
  // The grid is assigned inside the condition, so it is built only after the field is known, and
  // the block that deletes it is entered only when it exists.
  if (surface_and_field(context, path, field_text, s, f) && (grid = background_grid(context, f))) {
    int nv = 0, ne = 0;
    quorvane_mesh_get_vertex_count(grid, &nv);
    quorvane_mesh_get_tetrahedron_count(grid, &ne);
    std::ofstream node(base + ".b.node"), ele(base + ".b.ele"), mtr(base + ".b.mtr");
    node.precision(17);
    mtr.precision(17);
    // TetGen's header: the number of points, dimension 3, no attributes and no boundary markers.
    node << nv << " 3 0 0\n";
    mtr << nv << " 1\n";
    for (int i = 1; i <= nv; ++i) {
      Vec x;
      quorvane_mesh_get_vertex_coordinates(grid, i, x.data());
      node << i << ' ' << x[0] << ' ' << x[1] << ' ' << x[2] << '\n';
      // One size per line in the order of the .b.node vertices, as the file has no numbers of its
      // own to match them by. A single value cannot hold the layer field's tensor, so that field
      // is written as its size across the plane.
      mtr << f.size(x) << '\n';
    }
    ele << ne << " 4 0\n";
    for (int t = 1; t <= ne; ++t) {
      int v[4];
      quorvane_mesh_get_tetrahedron_vertices(grid, t, v);
      ele << t << ' ' << v[0] << ' ' << v[1] << ' ' << v[2] << ' ' << v[3] << '\n';
    }
    // The surface as TetGen's .smesh, whose background it reads from .b.node.
    std::ofstream smesh(base + ".smesh");
    smesh.precision(17);
    smesh << s.xyz.size() << " 3 0 0\n";
    for (std::size_t i = 0; i < s.xyz.size(); ++i)
      smesh << i + 1 << ' ' << s.xyz[i][0] << ' ' << s.xyz[i][1] << ' ' << s.xyz[i][2] << '\n';
    smesh << s.triangles.size() << " 0\n";
    // Each facet is a triangle given by its corner count and corners, moved back to numbering from
    // 1 as in the vertex lines above.
    for (const auto &t : s.triangles) smesh << "3 " << t[0] + 1 << ' ' << t[1] + 1 << ' ' << t[2] + 1 << '\n';
    // Empty lists of holes and regions, which end the .smesh file.
    smesh << "0\n0\n";
    // A stream that could not be opened or written tests false, and the exit status then stays 1.
    if (node && ele && mtr && smesh) result = 0;
    quorvane_mesh_delete(grid);
  }
  quorvane_context_delete(context);
  return result;
}

int mesh_sizemap(const std::string &path, const std::string &field_text, const std::string &out,
                 const std::string &verbose) {
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;
  qv_tool::Messages messages;
  // Any level other than the text "0" makes keep_error print each message, negative levels
  // included.
  messages.verbose = verbose != "0";
  quorvane_context_set_message_callback(context, qv_tool::keep_error, &messages);
  Surface s;
  Field f;
  if (!surface_and_field(context, path, field_text, s, f)) {
    quorvane_context_delete(context);
    return 1;
  }
  int status = -1, tetrahedra = 0, result = 1;
  double seconds = 0;
  OnGrid on;
  // Both members are filled in before the address of on goes to quorvane_sizemap_new, since
  // grid_size reads them both.
  on.field = &f;
  on.grid = background_grid(context, f);
  quorvane_sizemap_t *map =
      on.grid ? quorvane_sizemap_new(on.grid, f.kind == Kind::layer ? 8 : 4,
                                     reinterpret_cast<quorvane_sizemap_fn>(grid_size), &on)
              : nullptr;
  // The file is read a second time because the session needs a library mesh, while
  // surface_and_field kept only copied coordinates and triangles.
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, path.c_str());
  // Each session is created only if what it needs exists, so a single test of v below covers the
  // surface, the grid, the size map and both sessions.
  quorvane_tetra_session_t *t = surface && map ? quorvane_tetra_session_new(context) : nullptr;
  quorvane_vortel_session_t *v = t ? quorvane_vortel_session_new(context) : nullptr;
  // The order counts: the tetra session first takes the surface and the verbosity, then it is
  // itself given to the vortel session as its surface.
  if (v && quorvane_tetra_set_surface_mesh(t, surface) == 0 && quorvane_tetra_set_param(t, "verbose", verbose.c_str()) == 0 &&
      quorvane_vortel_set_surface_mesh(v, t) == 0 && quorvane_vortel_set_backgrd_sizemap(v, map) == 0) {
    const auto start = std::chrono::steady_clock::now();
    status = quorvane_tetra_mesh_vortel3d(v);
    quorvane_mesh_t *volume = nullptr;
    // Only status 0 is taken as success here, unlike the tetra commands, which accept 1 as well.
    if (status == 0 && quorvane_vortel_get_mesh(v, &volume) == 0 && volume) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      quorvane_mesh_get_tetrahedron_count(volume, &tetrahedra);
      int nv = 0;
      quorvane_mesh_get_vertex_count(volume, &nv);
      // One line per volume vertex in ascending order, with no number beside it; check_sizemap
      // reads them back in that order. A 0 marks a vertex for which no seed could be had.
      std::ofstream seeds(out + ".seeds");
      for (int i = 1; i <= nv; ++i) {
        int seed = 0;
        if (quorvane_vortel_get_vertex_seed(v, i, &seed) != 0) seed = 0;
        seeds << seed << '\n';
      }
      // Success needs both files: the mesh written and the seeds stream still good.
      if (quorvane_mesh_write_mesh(volume, out.c_str()) == 0 && seeds) result = 0;
      quorvane_vortel_regain_mesh(v, volume);
    } else if (status == 0) {
      status = -1;  // success without a mesh is a failure to report
      if (messages.text.empty()) messages.text = "success reported but no mesh returned";
    }
  } else if (messages.text.empty()) {
    messages.text = surface ? "the session refused the surface or the size map" : "the surface cannot be read";
  }
  std::printf("status=%d tetrahedra=%d seconds=%.4f code=%d %s message=%s\n", status, tetrahedra, seconds,
              messages.code, f.describe().c_str(), messages.text.empty() ? "-" : messages.text.c_str());
  // The vortel session goes before the tetra session it was given, and the size map before the
  // grid that its callback data points to. The context they came from goes last.
  if (v) quorvane_vortel_session_delete(v);
  if (t) quorvane_tetra_session_delete(t);
  if (map) quorvane_sizemap_delete(map);
  if (on.grid) quorvane_mesh_delete(on.grid);
  if (surface) quorvane_mesh_delete(surface);
  quorvane_context_delete(context);
  return result;
}

// Positive when d lies on the side that the cross product of b - a and c - a points to. The corner
// with unit edges along x, y and z gives 1/6.
double signed_volume(const Vec &a, const Vec &b, const Vec &c, const Vec &d) {
  const Vec u = sub(b, a), w = sub(c, a), z = sub(d, a);
  return ((u[1] * w[2] - u[2] * w[1]) * z[0] + (u[2] * w[0] - u[0] * w[2]) * z[1] + (u[0] * w[1] - u[1] * w[0]) * z[2]) /
         6;
}

// Value at the given share of the sorted list (0 when empty).
double percentile(std::vector<double> &v, double share) {
  if (v.empty()) return 0;
  // Five values and a share of 0.5 give k = 2, the middle one. The cap at the last entry covers a
  // share of 1. The list need not be sorted beforehand, but nth_element reorders the caller's
  // vector.
  const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(share * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// The edges of the volume, each once, and those on its boundary (the edges
// of faces in one element only).
void volume_edges(const tetra_kit::VolumeMesh &m, std::vector<std::array<int, 2>> &edges, std::vector<char> &boundary) {
  std::vector<std::array<int, 3>> faces;
  faces.reserve(4 * m.tets.size());
  edges.clear();
  edges.reserve(6 * m.tets.size());
  // Row i holds the face opposite corner i.
  static constexpr int kFaces[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
  for (const auto &t : m.tets) {
    for (const auto &f : kFaces) {
      std::array<int, 3> k{t[f[0]], t[f[1]], t[f[2]]};
      // Two elements list their common face in different orders; with sorted corners both copies
      // compare equal and end up next to each other after the sort below.
      std::sort(k.begin(), k.end());
      faces.push_back(k);
    }
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) edges.push_back({std::min(t[i], t[j]), std::max(t[i], t[j])});
  }
  std::sort(faces.begin(), faces.end());
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  boundary.assign(edges.size(), 0);
  // The binary search depends on edges being sorted and free of duplicates by now, with the
  // smaller vertex first in each.
  auto mark = [&](int a, int b) {
    const std::array<int, 2> k{std::min(a, b), std::max(a, b)};
    const auto it = std::lower_bound(edges.begin(), edges.end(), k);
    if (it != edges.end() && *it == k) boundary[static_cast<std::size_t>(it - edges.begin())] = 1;
  };
  // Walks over runs of equal faces. A run of one is a boundary face and marks its three edges; an
  // inner face forms a run of two. For a single tetrahedron all four faces are runs of one and all
  // six edges get marked.
  for (std::size_t i = 0; i < faces.size();) {
    std::size_t j = i + 1;
    while (j < faces.size() && faces[j] == faces[i]) ++j;
    if (j - i == 1) mark(faces[i][0], faces[i][1]), mark(faces[i][1], faces[i][2]), mark(faces[i][0], faces[i][2]);
    i = j;
  }
}

int check_sizemap(const std::string &path, const std::string &field_text, const std::string &volume_path,
                  const std::string &seeds_path) {
  tetra_kit::VolumeMesh m;
  std::string line;
  // An unsound volume does not stop the command: m and line are filled in and the figures below
  // are computed as far as they can be.
  if (qv_tool::check_volume(path, volume_path, m, line) != 0) return 1;
  quorvane_context_t *context = quorvane_context_new();
  Surface s;
  Field f;
  if (!surface_and_field(context, path, field_text, s, f)) {
    quorvane_context_delete(context);
    return 1;
  }
  auto point = [&](int v) { return Vec{m.xyz[3 * (v - 1)], m.xyz[3 * (v - 1) + 1], m.xyz[3 * (v - 1) + 2]}; };
  const int nv = static_cast<int>(m.xyz.size() / 3);
  // An element that names a vertex outside 1 to nv would make point() read beyond the array. In
  // that case the measuring is left out and the counts stay at 0.
  bool numbered = true;
  for (const auto &t : m.tets)
    for (int v : t) numbered = numbered && v >= 1 && v <= nv;
  long long interior = 0, within = 0, above = 0, inner = 0, inner_above = 0;  // inner: neither end on the boundary
  double sum = 0, longest = 0, shortest = HUGE_VAL;
  std::vector<double> quality;
  double asked = 0;  // the elements the map asks: its volume over the unit regular element's
  if (numbered) {
    std::vector<std::array<int, 2>> edges;
    std::vector<char> boundary;
    volume_edges(m, edges, boundary);
    // One entry more than there are vertices, so that it can be indexed by numbers that start at
    // 1.
    std::vector<char> on_boundary(static_cast<std::size_t>(nv) + 1, 0);
    for (std::size_t e = 0; e < edges.size(); ++e)
      if (boundary[e]) on_boundary[static_cast<std::size_t>(edges[e][0])] = on_boundary[static_cast<std::size_t>(edges[e][1])] = 1;
    for (std::size_t e = 0; e < edges.size(); ++e) {
      // Edges on the boundary are left out of all these figures. An interior edge may still join
      // two boundary vertices, which is why edges with both ends inside are counted a second time
      // in inner.
      if (boundary[e]) continue;
      const double l = f.length(point(edges[e][0]), point(edges[e][1]));
      if (!on_boundary[static_cast<std::size_t>(edges[e][0])] && !on_boundary[static_cast<std::size_t>(edges[e][1])]) {
        ++inner;
        inner_above += l > std::sqrt(2.0);
      }
      ++interior;
      sum += l;
      longest = std::max(longest, l);
      shortest = std::min(shortest, l);
      // Length 1 is what the field asks for, and 0.707 to 1.414 counts as met. An edge of 1.5 adds
      // to above, and one of 0.6 adds to neither count.
      within += l >= std::sqrt(0.5) && l <= std::sqrt(2.0);
      above += l > std::sqrt(2.0);
    }
    // Quality in the metric at the centroid: (sum of squared edge lengths)^(3/2)
    // over 72 sqrt(3) times the metric volume, 1 for the regular element.
    quality.reserve(m.tets.size());
    for (const auto &t : m.tets) {
      const Vec p[4] = {point(t[0]), point(t[1]), point(t[2]), point(t[3])};
      const Vec c{(p[0][0] + p[1][0] + p[2][0] + p[3][0]) / 4, (p[0][1] + p[1][1] + p[2][1] + p[3][1]) / 4,
                  (p[0][2] + p[1][2] + p[2][2] + p[3][2]) / 4};
      // One sample of the field stands for the whole element, so both figures below are
      // approximations where the size changes quickly inside it.
      const auto q = f.metric(c);
      double squares = 0;
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
          const Vec e = sub(p[j], p[i]);
          squares += q[0] * e[0] * e[0] + q[2] * e[1] * e[1] + q[5] * e[2] * e[2] +
                     2 * (q[1] * e[0] * e[1] + q[3] * e[0] * e[2] + q[4] * e[1] * e[2]);
        }
      // The determinant of the symmetric tensor, expanded along its first row xx, xy, xz, which
      // are entries 0, 1 and 3.
      const double det = q[0] * (q[2] * q[5] - q[4] * q[4]) - q[1] * (q[1] * q[5] - q[4] * q[3]) +
                         q[3] * (q[1] * q[4] - q[2] * q[3]);
      // The square root of the determinant turns a volume into a volume in the field: a size of
      // 0.1 in all directions gives a factor of 1000. The sign remains that of the element.
      const double volume = std::sqrt(std::max(det, 0.0)) * signed_volume(p[0], p[1], p[2], p[3]);
      // A regular element of edge 1 has volume 1/(6 sqrt 2), about 0.118, so a unit cube at size
      // 0.1 asks for some 8485 elements.
      asked += volume / (1 / (6 * std::sqrt(2.0)));
      // For the regular unit element the squares add up to 6, and 6^1.5 = 14.70 equals 72 sqrt(3)
      // times 0.118, hence 1. Flat and inverted elements count as infinitely bad.
      quality.push_back(volume > 0 ? std::pow(squares, 1.5) / (72 * std::sqrt(3.0) * volume) : HUGE_VAL);
    }
  }
  const long long good = std::count_if(quality.begin(), quality.end(), [](double q) { return q <= 2; });
  double qmean = 0;
  // The cap keeps one inverted element from making the mean infinite; the worst value below is not
  // capped and still shows it.
  for (double q : quality) qmean += std::min(q, 1e6);
  qmean /= std::max<std::size_t>(quality.size(), 1);
  const double qworst = quality.empty() ? 0 : *std::max_element(quality.begin(), quality.end());
  // The divisions are guarded, so a mesh without interior edges or elements prints zeros rather
  // than NaN.
  std::printf("%s interior_edges=%lld unit_share=%.2f length_mean=%.4f length_max=%.4f length_min=%.4f "
              "metric_q2_share=%.2f metric_q_mean=%.4f metric_q_worst=%.4g asked_ratio=%.3f long_share=%.2f inner_edges=%lld inner_long_share=%.2f",
              line.c_str(), interior, interior ? 100.0 * static_cast<double>(within) / static_cast<double>(interior) : 0,
              interior ? sum / static_cast<double>(interior) : 0, longest, interior ? shortest : 0,
              quality.empty() ? 0 : 100.0 * static_cast<double>(good) / static_cast<double>(quality.size()), qmean,
              qworst, asked > 0 ? static_cast<double>(m.tets.size()) / asked : 0,
              interior ? 100.0 * static_cast<double>(above) / static_cast<double>(interior) : 0, inner,
              inner ? 100.0 * static_cast<double>(inner_above) / static_cast<double>(inner) : 0);
  if (!seeds_path.empty()) {
    // Each vertex's seed a background element holding it within 1e-9, or
    // none only outside the background box.
    quorvane_mesh_t *grid = background_grid(context, f);
    std::ifstream in(seeds_path);
    long long checked = 0, wrong = 0, missing = 0;
    double worst = 0;  // the lowest barycentric coordinate of a vertex in its seed
    int nb = 0;
    if (grid) quorvane_mesh_get_tetrahedron_count(grid, &nb);
    for (int v = 1; v <= nv && grid; ++v) {
      long long seed = 0;
      // Once a read fails the stream stays failed, so when the file is too short each remaining
      // vertex counts as missing. Missing seeds are added to seeds_wrong at the end.
      if (!(in >> seed)) {
        ++missing;
        continue;
      }
      ++checked;
      const Vec x = point(v);
      // A number outside the grid's elements, such as the 0 written for no seed, is accepted only
      // if the vertex lies outside the background box. For a vertex inside it, the worst value
      // becomes minus infinity.
      if (seed < 1 || seed > nb) {
        bool outside = false;
        for (int c = 0; c < 3; ++c) outside = outside || x[c] < f.lo[c] || x[c] > f.hi[c];
        wrong += !outside;
        if (!outside) worst = -HUGE_VAL;
        continue;
      }
      int b[4];
      quorvane_mesh_get_tetrahedron_vertices(grid, static_cast<int>(seed), b);
      Vec q[4];
      for (int c = 0; c < 4; ++c) quorvane_mesh_get_vertex_coordinates(grid, b[c], q[c].data());
      const double whole = signed_volume(q[0], q[1], q[2], q[3]);
      // A background element without volume has no barycentric coordinates; starting from minus
      // infinity makes its vertex count as wrong.
      double lowest = whole != 0 ? HUGE_VAL : -HUGE_VAL;
      for (int c = 0; c < 4 && whole != 0; ++c) {
        Vec r[4] = {q[0], q[1], q[2], q[3]};
        r[c] = x;
        // Putting x in place of one corner and dividing by the whole volume gives the barycentric
        // coordinate of that corner, and the element's orientation cancels out. The centroid gives
        // 0.25 four times; a point outside has at least one negative value.
        lowest = std::min(lowest, signed_volume(r[0], r[1], r[2], r[3]) / whole);
      }
      // The small allowance accepts a vertex that lies on a face and comes out slightly negative
      // through rounding.
      wrong += !(lowest >= -1e-9);
      worst = std::min(worst, lowest);
    }
    if (grid) quorvane_mesh_delete(grid);
    std::printf(" seeds_checked=%lld seeds_wrong=%lld seeds_worst=%.3g", checked, wrong + missing, worst);
  }
  std::printf("\n");
  quorvane_context_delete(context);
  return 0;
}

// ------------------------------------------------------------ quadratic side

// The exact surfaces of the generated shapes: the projection of a point
// onto each and its distance from it.
struct Shape {
  std::string kind;
  Vec project(const Vec &p) const {
    if (kind == "sphere" || kind == "nested") {
      // The nested shape has spheres of radius 1 and 0.5, and 0.75 is halfway between: a point at
      // 0.52 goes to the inner one.
      const double n = norm(p), r = kind == "sphere" || n > 0.75 ? 1.0 : 0.5;
      return {r * p[0] / n, r * p[1] / n, r * p[2] / n};
    }
    if (kind == "torus") {  // radii 1 and 0.35 round z
      const double rho = std::hypot(p[0], p[1]);
      // The nearest point of the centre circle; the result lies 0.35 from it towards p. For p =
      // (1.4, 0, 0) the centre is (1, 0, 0), k is 0.875 and the point lands at (1.35, 0, 0).
      const Vec c{p[0] / rho, p[1] / rho, 0};
      const Vec d = sub(p, c);
      const double k = 0.35 / norm(d);
      return {c[0] + k * d[0], c[1] + k * d[1], k * d[2]};
    }
    // The cylinder of radius 0.5 from z = 0 to 2: side and rim nodes go
    // onto the side, a cap's fan nodes stay in its plane.
    const double rho = std::hypot(p[0], p[1]);
    // Rim nodes lie in a cap's plane too, so the distance from the axis decides. The middle of a
    // rim chord spanning 30 degrees is at 0.483, above 0.4, and is moved out to the side.
    const bool on_cap = std::fabs(p[2]) < 1e-12 || std::fabs(p[2] - 2) < 1e-12;
    if (on_cap && rho < 0.4) return p;
    return {0.5 * p[0] / rho, 0.5 * p[1] / rho, p[2]};
  }
  double distance(const Vec &p) const {
    if (kind == "sphere") return std::fabs(norm(p) - 1);
    if (kind == "nested") return std::min(std::fabs(norm(p) - 1), std::fabs(norm(p) - 0.5));
    if (kind == "torus") return std::fabs(std::hypot(std::hypot(p[0], p[1]) - 1, p[2]) - 0.35);
    const double rho = std::hypot(p[0], p[1]);
    // Inside the cylinder the nearest of the side and the two caps counts. Outside, the radial and
    // axial excesses combine: (0.8, 0, 2.4) is 0.3 and 0.4 away, together 0.5.
    if (rho <= 0.5 && p[2] >= 0 && p[2] <= 2) return std::min({0.5 - rho, p[2], 2 - p[2]});
    return std::hypot(std::max(rho - 0.5, 0.0), std::max({-p[2], p[2] - 2, 0.0}));
  }
};

bool shape_of(const std::string &name, Shape &shape) {
  // Only the part before the dash matters here, so "torus-32x16" gives "torus". Without a dash the
  // whole name is taken, which allows a bare "sphere".
  const std::size_t dash = name.find('-');
  shape.kind = name.substr(0, dash);
  return shape.kind == "sphere" || shape.kind == "torus" || shape.kind == "nested" || shape.kind == "cylinder";
}

int generate_p2(const std::string &name, const std::string &out) {
  Surface s;
  Shape shape;
  // Both tests are needed: generate_surface may know shapes for which project() has no exact
  // surface.
  if (!shape_of(name, shape) || !qv_surfaces::generate_surface(name, s)) {
    std::fprintf(stderr, "qv_surface_tool: no six-node form of %s (sphere-L, torus-UxV, nested-L, cylinder-N)\n",
                 name.c_str());
    return 1;
  }
  quorvane_context_t *context = quorvane_context_new();
  std::vector<tetra_kit::Point> points;
  quorvane_mesh_t *m = tetra_kit::six_node_surface(context, s, [&](tetra_kit::Point p) { return shape.project(p); },
                                                   points);
  // A null mesh is caught before the write is tried and gives status 1. The node count printed
  // below is what points holds beyond the corner vertices.
  const int result = m && quorvane_mesh_write_mesh(m, out.c_str()) == 0 ? 0 : 1;
  if (m) quorvane_mesh_delete(m);
  quorvane_context_delete(context);
  if (result == 0)
    std::printf("vertices=%zu nodes=%zu triangles=%zu\n", s.xyz.size(), points.size() - s.xyz.size(),
                s.triangles.size());
  return result;
}

int mesh_quadratic(const std::string &path, const std::string &out, bool linear, bool rectify, bool stages,
                   bool trace) {
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;
  qv_tool::Messages messages;
  messages.stages = stages;
  quorvane_context_set_message_callback(context, qv_tool::keep_error, &messages);
  int status = -1, tetrahedra = 0, result = 1;
  double seconds = 0;
  quorvane_mesh_t *surface = quorvane_mesh_new_read_mesh(context, path.c_str());
  quorvane_tetra_session_t *session = surface ? quorvane_tetra_session_new(context) : nullptr;
  // All parameters have to be accepted before anything is computed; one refusal leads to the last
  // branch and its message. With --trace and --stages together, the trace level is the one sent.
  if (session && quorvane_tetra_set_surface_mesh(session, surface) == 0 &&
      quorvane_tetra_set_param(session, "verbose", trace ? "-5" : stages ? "20" : "0") == 0 &&
      quorvane_tetra_set_param(session, "max_number_of_threads", "1") == 0 &&
      quorvane_tetra_set_param(session, "element_order", linear ? "linear" : "quadratic") == 0 &&
      quorvane_tetra_set_param(session, "rectify_jacobian", rectify ? "yes" : "no") == 0) {
    const auto start = std::chrono::steady_clock::now();
    status = quorvane_tetra_compute_mesh(session);
    quorvane_mesh_t *volume = nullptr;
    // 1: a mesh handed out with warnings, which the check judges.
    if ((status == 0 || status == 1) && quorvane_tetra_get_mesh(session, &volume) == 0 && volume) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      quorvane_mesh_get_tetrahedron_count(volume, &tetrahedra);
      if (quorvane_mesh_write_mesh(volume, out.c_str()) == 0) result = 0;
      // Handed back before the session is deleted below, after the tetrahedra were counted and the
      // mesh was written.
      quorvane_tetra_regain_mesh(session, volume);
    } else if (status == 0 || status == 1) {
      status = -1;
      if (messages.text.empty()) messages.text = "success reported but no mesh returned";
    }
  } else if (messages.text.empty()) {
    messages.text = surface ? "the session refused the surface or a parameter" : "the surface cannot be read";
  }
  // Unlike the other commands this one reports the first warning as well. Its text stands at the
  // end, behind the message, and either may contain blanks.
  std::printf("status=%d tetrahedra=%d seconds=%.4f code=%d warning=%d message=%s warning_text=%s\n", status,
              tetrahedra, seconds, messages.code, messages.warning, messages.text.empty() ? "-" : messages.text.c_str(),
              messages.warning_text.empty() ? "-" : messages.warning_text.c_str());
  if (session) quorvane_tetra_session_delete(session);
  if (surface) quorvane_mesh_delete(surface);
  quorvane_context_delete(context);
  return result;
}

// Ten-node elements: V1..V4 then the nodes of (V1,V2), (V2,V3), (V1,V3),
// (V1,V4), (V2,V4), (V3,V4), as in the kit's check.
struct TenNodeMesh {
  std::vector<Vec> xyz;  // from index 1
  std::vector<std::array<int, 10>> elements;
};

// Row j is the edge whose node sits at place 4 + j of an element: the node between V2 and V4 is
// row 4, so place 8. The readers, the swap of a reversed element and node_of all depend on this
// order.
constexpr int kEdges[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};

bool read_ten_node_mesh(quorvane_context_t *context, const std::string &path, TenNodeMesh &m, std::string &error) {
  quorvane_mesh_t *q = quorvane_mesh_new_read_mesh(context, path.c_str());
  if (!q) {
    error = "cannot read " + path;
    return false;
  }
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(q, &nv);
  quorvane_mesh_get_tetrahedron_count(q, &nt);
  m.xyz.assign(static_cast<std::size_t>(nv) + 1, {});
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(q, i, m.xyz[i].data());
  m.elements.assign(static_cast<std::size_t>(std::max(nt, 0)), {});
  bool ok = nt > 0;
  for (int t = 1; t <= nt && ok; ++t) {
    // The six extra vertices go straight into places 4 to 9, so this path relies on the library's
    // order being that of kEdges. The first element without them ends the loop and the file is
    // refused.
    int c[4], e[6], code = 0;
    ok = quorvane_mesh_get_tetrahedron_vertices(q, t, c) == 0 &&
         quorvane_mesh_get_tetrahedron_extra_vertices(q, t, &code, e) == 0;
    for (int i = 0; i < 4; ++i) m.elements[t - 1][i] = c[i];
    for (int i = 0; i < 6; ++i) m.elements[t - 1][4 + i] = e[i];
  }
  quorvane_mesh_delete(q);
  if (!ok) error = "no ten-node tetrahedra in " + path;
  return ok;
}

// Gmsh's ASCII format 2.2, its ten-node tetrahedra (type 11); each edge
// node given to the edge whose midpoint is nearest, whatever the writer's
// order.
bool read_msh2(const std::string &path, TenNodeMesh &m, std::string &error) {
  std::ifstream in(path);
  std::string word;
  // Node numbers in the file may have gaps, so they are mapped to consecutive positions in xyz.
  std::map<long long, int> index;
  std::vector<std::array<long long, 10>> raw;
  while (in >> word) {
    if (word == "$Nodes") {
      long long n = 0;
      in >> n;
      // An unused entry at 0 makes the first node number 1, as in the other reader.
      m.xyz.assign(1, {});
      for (long long i = 0; i < n && in; ++i) {
        long long id = 0;
        Vec x;
        in >> id >> x[0] >> x[1] >> x[2];
        index[id] = static_cast<int>(m.xyz.size());
        m.xyz.push_back(x);
      }
    } else if (word == "$Elements") {
      long long n = 0;
      in >> n;
      std::string rest;
      // Takes the rest of the count's own line, which the loop would otherwise read as the first
      // element.
      std::getline(in, rest);
      for (long long i = 0; i < n && std::getline(in, rest); ++i) {
        std::istringstream l(rest);
        long long id = 0, type = 0, tags = 0;
        l >> id >> type >> tags;
        // The tags are read only to get past them, and id serves as the place to drop them, its
        // value no longer being needed.
        for (long long k = 0; k < tags; ++k) l >> id;
        if (type != 11) continue;
        std::array<long long, 10> v{};
        for (auto &x : v) l >> x;
        if (l) raw.push_back(v);
      }
    }
  }
  if (raw.empty()) {
    error = "no ten-node tetrahedron in " + path;
    return false;
  }
  // The elements are resolved after the whole file has been read, so the order of the two sections
  // does not matter.
  for (const auto &r : raw) {
    std::array<int, 10> e{};
    for (int i = 0; i < 10; ++i) {
      const auto it = index.find(r[i]);
      if (it == index.end()) {
        error = "an element names a missing node";
        return false;
      }
      e[i] = it->second;
    }
    std::array<int, 10> sorted = e;
    bool used[6] = {};
    // Each edge node takes the nearest edge not yet taken. With six nodes for six edges and finite
    // coordinates, every row of kEdges ends up with exactly one node. This relies on nodes staying
    // closer to their own edge's middle than to another's.
    for (int k = 4; k < 10; ++k) {
      int best = -1;
      double near = HUGE_VAL;
      for (int j = 0; j < 6; ++j) {
        const Vec &a = m.xyz[e[kEdges[j][0]]], &b = m.xyz[e[kEdges[j][1]]];
        const Vec mid{0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
        const double dist = norm(sub(m.xyz[e[k]], mid));
        if (!used[j] && dist < near) near = dist, best = j;
      }
      used[best] = true;
      sorted[4 + best] = e[k];
    }
    m.elements.push_back(sorted);
  }
  return true;
}

int check_quadratic(const std::string &shape_name, const std::string &surface_path, const std::string &volume_path) {
  Shape shape;
  if (!shape_of(shape_name, shape)) {
    std::fprintf(stderr, "qv_surface_tool: unknown shape %s\n", shape_name.c_str());
    return 1;
  }
  quorvane_context_t *context = quorvane_context_new();
  TenNodeMesh m;
  std::string error;
  const bool msh = volume_path.size() > 4 && volume_path.compare(volume_path.size() - 4, 4, ".msh") == 0;
  const bool read = msh ? read_msh2(volume_path, m, error) : read_ten_node_mesh(context, volume_path, m, error);
  // The input's edge nodes by their edge's two vertices, matched by
  // coordinates (the volume keeps the input's vertices bit for bit).
  std::map<std::pair<Vec, Vec>, Vec> input_node;
  // A surface that cannot be read leaves the map empty; the check still runs, and node_input_max
  // is then printed as n/a.
  if (quorvane_mesh_t *s = quorvane_mesh_new_read_mesh(context, surface_path.c_str())) {
    int nv = 0, nt = 0;
    quorvane_mesh_get_vertex_count(s, &nv);
    quorvane_mesh_get_triangle_count(s, &nt);
    std::vector<Vec> x(static_cast<std::size_t>(nv) + 1);
    for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(s, i, x[i].data());
    for (int t = 1; t <= nt; ++t) {
      int v[3], e[3], code = 0;
      if (quorvane_mesh_get_triangle_vertices(s, t, v) != 0 ||
          quorvane_mesh_get_triangle_extra_vertices(s, t, &code, e) != 0)
        continue;
      for (int i = 0; i < 3; ++i) {
        const Vec &a = x[v[i]], &b = x[v[(i + 1) % 3]];
        // Node i of a triangle belongs to the side from corner i to the next. Ordering the two end
        // points makes the key the same from both neighbouring triangles.
        input_node[std::minmax(a, b)] = x[e[i]];
      }
    }
    quorvane_mesh_delete(s);
  }
  quorvane_context_delete(context);
  if (!read) {
    for (char &c : error)
      if (c == ' ') c = '_';
    std::printf("valid=no fault=%s\n", error.c_str());
    return 0;
  }
  long long invalid = 0;
  std::vector<double> ratios;
  ratios.reserve(m.elements.size());
  double total = 0;
  for (const auto &e : m.elements) {
    const Vec u = sub(m.xyz[e[1]], m.xyz[e[0]]), w = sub(m.xyz[e[2]], m.xyz[e[0]]), z = sub(m.xyz[e[3]], m.xyz[e[0]]);
    // Uses the four corners only, which is enough to find the orientation of the whole mesh.
    total += (u[1] * w[2] - u[2] * w[1]) * z[0] + (u[2] * w[0] - u[0] * w[2]) * z[1] + (u[0] * w[1] - u[1] * w[0]) * z[2];
  }
  const bool flip = total < 0;  // the writer's orientation, taken from the whole
  for (auto e : m.elements) {
    // Exchanging V3 and V4 also exchanges the nodes of (V2,V3) with (V2,V4), places 5 and 8, and
    // of (V1,V3) with (V1,V4), places 6 and 7. The nodes of (V1,V2) and (V3,V4) stay. The loop
    // works on a copy, so m.elements keeps the file's order.
    if (flip) std::swap(e[2], e[3]), std::swap(e[5], e[8]), std::swap(e[6], e[7]);
    tetra_kit::TenNodes ten;
    for (int i = 0; i < 10; ++i) ten[i] = m.xyz[e[i]];
    const tetra_kit::P2Verdict v = tetra_kit::p2_check_element(ten);
    if (!v.valid) {
      ++invalid;
      continue;
    }
    // The ratio is 1 when all coefficients are equal, as for straight edges with nodes at their
    // middles, and grows with distortion. Invalid elements are only counted and do not enter the
    // ratios.
    ratios.push_back(v.smallest_coefficient > 0 ? v.largest_coefficient / v.smallest_coefficient : HUGE_VAL);
  }
  // Boundary faces: in one element only; their edge nodes.
  std::map<std::array<int, 3>, int> faces;
  static constexpr int kFaces[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
  for (const auto &e : m.elements)
    for (const auto &f : kFaces) {
      std::array<int, 3> k{e[f[0]], e[f[1]], e[f[2]]};
      std::sort(k.begin(), k.end());
      ++faces[k];
    }
  std::map<std::pair<int, int>, int> node_of;
  // Elements around a common edge write the same key again, so the last one read decides which
  // node stands for it.
  for (const auto &e : m.elements)
    for (int j = 0; j < 6; ++j)
      node_of[std::minmax(e[kEdges[j][0]], e[kEdges[j][1]])] = e[4 + j];
  double surface_max = 0, surface_sum = 0, input_max = 0;
  long long nodes = 0, unmatched = 0;
  std::map<std::pair<int, int>, bool> seen;
  for (const auto &[k, count] : faces) {
    if (count != 1) continue;
    for (int i = 0; i < 3; ++i) {
      // The pair refers to the numbers inside the map's key k, so faces must not be changed within
      // this loop.
      const auto edge = std::minmax(k[i], k[(i + 1) % 3]);
      // Each boundary edge lies on more than one boundary face; only the first visit counts, so
      // the mean is taken over nodes and not over face sides.
      if (!seen.emplace(edge, true).second) continue;
      const Vec &n = m.xyz[node_of[edge]];
      const double d = shape.distance(n);
      surface_max = std::max(surface_max, d), surface_sum += d, ++nodes;
      const auto it = input_node.find(std::minmax(m.xyz[edge.first], m.xyz[edge.second]));
      if (it == input_node.end())
        ++unmatched;
      else
        input_max = std::max(input_max, norm(sub(n, it->second)));
    }
  }
  std::vector<double> r = ratios;
  const double worst = r.empty() ? 0 : *std::max_element(r.begin(), r.end());
  char input_text[64];
  // The distance to the input's nodes is given only if every boundary edge was found in the input.
  // One unmatched edge, for instance after the surface was changed, makes it n/a instead of a
  // partial maximum.
  if (unmatched == 0 && nodes > 0)
    std::snprintf(input_text, sizeof input_text, "%.3g", input_max);
  else
    std::snprintf(input_text, sizeof input_text, "n/a");
  // The division by the number of elements holds because both readers fail on a mesh without
  // ten-node elements, and that case returned above.
  std::printf("valid=%s tetrahedra=%zu invalid=%lld valid_share=%.3f ratio_p99=%.3g ratio_worst=%.3g "
              "boundary_nodes=%lld node_surface_max=%.3g node_surface_mean=%.3g node_input_max=%s\n",
              invalid == 0 ? "yes" : "no", m.elements.size(), invalid,
              100.0 * static_cast<double>(m.elements.size() - static_cast<std::size_t>(invalid)) /
                  static_cast<double>(m.elements.size()),
              percentile(r, 0.99), worst, nodes, surface_max, nodes ? surface_sum / static_cast<double>(nodes) : 0,
              input_text);
  return 0;
}

}  // namespace

// Continues the list that usage() has begun on the same stream, which is why these lines are
// indented to match and carry no heading.
void qv_tool::sizemap_usage() {
  std::fprintf(stderr,
               "       qv_surface_tool field SURFACE.mesh point|plane|layer[@S]\n"
               "       qv_surface_tool background SURFACE.mesh FIELD BASE\n"
               "       qv_surface_tool mesh-sizemap SURFACE.mesh FIELD OUT.mesh [--verbose N]\n"
               "       qv_surface_tool check-sizemap SURFACE.mesh FIELD VOLUME [SEEDS]\n"
               "       qv_surface_tool generate-p2 sphere-L|torus-UxV|nested-L|cylinder-N OUT.mesh\n"
               "       qv_surface_tool mesh-quadratic SURFACE.mesh OUT.mesh [--linear] [--no-rectify] [--stages] [--trace]\n"
               "       qv_surface_tool check-quadratic SHAPE SURFACE.mesh VOLUME.mesh|.msh\n");
}

// Returns the command's exit status, or -1 when the name, the number of arguments or an option
// does not fit, upon which main prints the usage. It reads argv[1] unchecked and relies on main
// having tested argc.
int qv_tool::sizemap_command(int argc, char **argv) {
  const std::string c = argv[1];
  if (c == "field" && argc == 4) return field_command(argv[2], argv[3]);
  if (c == "background" && argc == 5) return background_command(argv[2], argv[3], argv[4]);
  if (c == "mesh-sizemap" && (argc == 5 || (argc == 7 && std::strcmp(argv[5], "--verbose") == 0)))
    return mesh_sizemap(argv[2], argv[3], argv[4], argc == 7 ? argv[6] : "0");
  if (c == "check-sizemap" && (argc == 5 || argc == 6)) return check_sizemap(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "");
  if (c == "generate-p2" && argc == 4) return generate_p2(argv[2], argv[3]);
  if (c == "mesh-quadratic" && argc >= 4 && argc <= 8) {
    bool linear = false, rectify = true, stages = false, trace = false;
    // An unknown option ends here with -1, before any file is read or written.
    for (int i = 4; i < argc; ++i) {
      if (std::strcmp(argv[i], "--linear") == 0)
        linear = true;
      else if (std::strcmp(argv[i], "--stages") == 0)
        stages = true;
      else if (std::strcmp(argv[i], "--trace") == 0)
        trace = true;
      else if (std::strcmp(argv[i], "--no-rectify") == 0)
        rectify = false;
      else
        return -1;
    }
    return mesh_quadratic(argv[2], argv[3], linear, rectify, stages, trace);
  }
  if (c == "check-quadratic" && argc == 5) return check_quadratic(argv[2], argv[3], argv[4]);
  return -1;
}
