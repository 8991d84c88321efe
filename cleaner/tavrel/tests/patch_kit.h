/*
 * Builds the input and output records that tests hand to the mesher's entry, and small algorithm
 * routines that stand in for a real one. patch_data and mesh_data keep their arrays in vectors and
 * lend raw pointers to the record, so they must outlive the call that uses it. Each routine calls
 * note, which copies its arguments to the shared g_seen, and then fills the mesh record;
 * PatchEntry clears g_seen before a test. Point numbers in edges and elements start at 1, hence
 * the minus one where coordinates are indexed.
 */
#ifndef QV_TAVREL_PATCH_KIT_H
#define QV_TAVREL_PATCH_KIT_H

// Patches for the entry's tests: contours in the parameter plane with
// their arrays, a mesh record with its own arrays, and test doubles of the
// algorithm routine.

#include <cmath>
#include <vector>

#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcMesh/algorithms.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {

using tavrel::pm_patch;
using tavrel::pm_patch_mesh;

// A comb of `teeth` teeth 1 wide and 3 high on a base 1 high,
// counter-clockwise.
inline std::vector<double> comb(int teeth) {
  std::vector<double> c = {0, 0, 2.0 * teeth, 0, 2.0 * teeth, 1};
  // The teeth are added from right to left because the base has just run left to right; with
  // several teeth the other order would make the contour cross itself. One tooth gives 8 points,
  // and in general there are 4 * teeth + 4.
  for (int k = teeth - 1; k >= 0; --k) {
    double x = 2.0 * k;
    c.insert(c.end(), {x + 1.5, 1, x + 1.5, 4, x + 0.5, 4, x + 0.5, 1});
  }
  c.insert(c.end(), {0, 1});
  return c;
}

struct patch_data {
  std::vector<double> uv, xyz;
  std::vector<word> component_counts, edges, sides, line_counts, lines;
  word interior = 0;
  pm_patch patch;

  // Adds a closed component through the given points (one edge per point).
  void add_component(const std::vector<double> &points) {
    word n = static_cast<word>(points.size() / 2);
    // Taken before the points are pushed, so numbering continues after the earlier components. A
    // second square has base 4 and gets the edges 5-6, 6-7, 7-8 and, through the modulo, 8-5.
    word base = static_cast<word>(uv.size() / 2);
    for (word i = 0; i < n; ++i) {
      uv.push_back(points[2 * i]);
      uv.push_back(points[2 * i + 1]);
      xyz.push_back(points[2 * i]);
      xyz.push_back(points[2 * i + 1]);
      xyz.push_back(0.0);
      edges.push_back(base + i + 1);
      edges.push_back(base + (i + 1) % n + 1);
    }
    component_counts.push_back(n);
  }
  void add_interior(double u, double v) {
    uv.push_back(u);
    uv.push_back(v);
    xyz.insert(xyz.end(), {u, v, 0.0});
    ++interior;
  }
  // Rebuilds the record from the vectors on each call, because adding points can move their
  // storage and a copied patch_data still holds the source's pointers. Call it again after either.
  pm_patch *get() {
    patch = pm_patch{};
    patch.vertex_count = static_cast<word>(uv.size() / 2);
    patch.uv = uv.data();
    patch.xyz = xyz.data();
    patch.component_count = static_cast<word>(component_counts.size());
    patch.component_edge_counts = component_counts.data();
    patch.interior_vertex_count = interior;
    patch.edge_count = static_cast<word>(edges.size() / 2);
    patch.edges = edges.data();
    patch.side_count = static_cast<word>(sides.size());
    patch.side_vertex_counts = sides.empty() ? nullptr : sides.data();
    patch.line_count = static_cast<word>(line_counts.size());
    patch.line_edge_counts = line_counts.empty() ? nullptr : line_counts.data();
    patch.line_edges = lines.empty() ? nullptr : lines.data();
    return &patch;
  }
};

inline std::vector<double> square(double x0, double y0, double side, bool counter_clockwise) {
  if (counter_clockwise) return {x0, y0, x0 + side, y0, x0 + side, y0 + side, x0, y0 + side};
  return {x0, y0, x0, y0 + side, x0 + side, y0 + side, x0 + side, y0};
}

struct mesh_data {
  std::vector<double> uv, xyz;
  std::vector<word> elements, extra;
  pm_patch_mesh mesh;
  // Elements get four words each, enough for quadrangles as well as triangles. The pointers are
  // set once here, so the object is used in place: a copy's record would still point into the
  // source's vectors.
  explicit mesh_data(word vertices = 64, word elements_slots = 128)
      : uv(static_cast<std::size_t>(2 * vertices)), xyz(static_cast<std::size_t>(3 * vertices)),
        elements(static_cast<std::size_t>(4 * elements_slots)), extra(static_cast<std::size_t>(9 * elements_slots)) {
    mesh = pm_patch_mesh{};
    mesh.uv = uv.data();
    mesh.xyz = xyz.data();
    mesh.elements = elements.data();
    mesh.element_extra = extra.data();
    mesh.vertex_capacity = vertices;
    mesh.element_capacity = elements_slots;
  }
  pm_patch_mesh *get() { return &mesh; }
};

// What the last double saw.
struct double_record {
  int calls = 0;
  word algorithm = 0;
  double size_factor = 0.0;
  word triangle_mode = -1;
  word reduction = 0;
  // Stays at -1 unless a double evaluates the surface, so a test can tell a z of 0 from no
  // evaluation.
  double first_z = -1.0;
};
inline double_record g_seen;

inline void note(const tavrel::pm_algorithm_args &a) {
  ++g_seen.calls;
  g_seen.algorithm = a.algorithm;
  g_seen.size_factor = a.size_factor;
  g_seen.triangle_mode = a.triangle_mode;
  g_seen.reduction = a.reduction;
}

// A fan of triangles over the outer contour, following its edges, with one
// created vertex no element uses and one (the centre) every triangle uses.
inline void fan_double(const tavrel::pm_algorithm_args &a) {
  note(a);
  pm_patch &p = *a.patch;
  pm_patch_mesh &m = *a.mesh;
  word given = p.vertex_count + p.interior_vertex_count;
  word n = p.component_edge_counts[0];
  // Created vertices: an unused one, then the centre.
  double cu = 0, cv = 0;
  for (word k = 0; k < n; ++k) {
    // The coordinates below come from the mesh's uv and not the patch's, so the entry must have
    // put the contour points there before it calls the algorithm.
    word v = p.edges[2 * k];
    cu += m.uv[2 * (v - 1)] / static_cast<double>(n);
    cv += m.uv[2 * (v - 1) + 1] / static_cast<double>(n);
  }
  // The unused vertex gets the lower number, so dropping it means renumbering the centre in the
  // triangles.
  word unused = given + 1, centre = given + 2;
  m.uv[2 * (unused - 1)] = 99;
  m.uv[2 * (unused - 1) + 1] = 99;
  m.uv[2 * (centre - 1)] = cu;
  m.uv[2 * (centre - 1) + 1] = cv;
  word status = 0;
  tavrel::pm_eval_surface_points(tavrel::pm_memory{a.memory}, tavrel::pm_sticky_value(0), 2, m.uv + 2 * (unused - 1),
                                 m.xyz + 3 * (unused - 1), status);
  g_seen.first_z = m.xyz[3 * (centre - 1) + 2];
  for (word k = 0; k < n; ++k) {
    // Three words per triangle, packed. With the centre last, a counter-clockwise convex contour
    // gives triangles of positive area.
    m.elements[3 * k] = p.edges[2 * k];
    m.elements[3 * k + 1] = p.edges[2 * k + 1];
    m.elements[3 * k + 2] = centre;
  }
  m.element_count = n;
  m.vertex_count = centre;
}

// One quadrangle over a four-point outer contour.
inline void quad_double(const tavrel::pm_algorithm_args &a) {
  note(a);
  pm_patch_mesh &m = *a.mesh;
  // The start of each edge gives one corner, which needs the first four edges to follow the
  // contour in order.
  for (word k = 0; k < 4; ++k) m.elements[k] = a.patch->edges[2 * k];
  m.element_count = 1;
  m.vertex_count = a.patch->vertex_count + a.patch->interior_vertex_count;
  word status = 0;
  double xyz[3] = {-1, -1, -1};
  tavrel::pm_eval_surface_points(tavrel::pm_memory{a.memory}, tavrel::pm_sticky_value(0), 1, m.uv, xyz, status);
  g_seen.first_z = xyz[2];
}

inline void note_double(const tavrel::pm_algorithm_args &a) {
  note(a);
  a.mesh->element_count = 0;
  a.mesh->vertex_count = a.patch->vertex_count;
}

// Takes a 0-based element index, while the vertex numbers in it are 1-based. Corners (0,0), (1,0),
// (0,1) give 0.5; swapping two of them gives -0.5.
inline double signed_area(const pm_patch_mesh &m, word e) {
  const word *v = m.elements + 3 * e;
  const double *a = m.uv + 2 * (v[0] - 1), *b = m.uv + 2 * (v[1] - 1), *c = m.uv + 2 * (v[2] - 1);
  return ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
}

class PatchEntry : public Tavrel {
 protected:
  void SetUp() override {
    Tavrel::SetUp();
    g_seen = double_record{};
    tavrel::pm_set_work_words(20000);  // small and quick; one test checks the default
  }
};

}  // namespace tavrel_test

#endif
