#ifndef QV_PLEXURA_TEST_PROCESS_MODELS_H
#define QV_PLEXURA_TEST_PROCESS_MODELS_H

// Small CAD models for the current pipeline's import: planar faces whose
// edges carry explicit support vertices, a box, a cylinder with a seam, two
// periodic cylinder halves, and a grid of faces.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "testing/cad_shapes.h"
#include "quorvane.h"
#include "quorvane/cad_periodicity.h"

namespace process_test {

// The plane z = 0 with (u,v) = (x,y).
inline cad_test::Plane *ground_plane() {
  static cad_test::Plane plane = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  return &plane;
}

// An edge of `face` with ids (first, last) at its ends and support vertices
// at the given (u,v), their points on the face's surface.
inline quorvane_cad_edge_t *add_edge(quorvane_cad_face_t *face, int id, int first, int last,
                                     const std::vector<std::array<double, 2>> &uv, int coorientation) {
  quorvane_cad_edge_t *e = quorvane_cad_edge_new_segment(face, id, uv.front().data(), uv.back().data());
  const int n = static_cast<int>(uv.size());
  quorvane_cad_edge_set_support_vertex_count(e, n);
  for (int j = 0; j < n; ++j) {
    double xyz[3];
    quorvane_cad_face_surface(face, uv[j].data(), xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
    quorvane_cad_edge_set_support_vertex(e, j + 1, n > 1 ? static_cast<double>(j) / (n - 1) : 0, uv[j].data(),
                                         xyz);
  }
  quorvane_cad_edge_set_extremities(e, first, last);
  quorvane_cad_edge_set_coorientation(e, coorientation);
  return e;
}

// The box [0,2] x [0,3] x [0,6] (diagonal 7): six planar faces over the
// unit square, 8 corners with ids 1..8, 12 edges numbered as first met.
struct Box {
  std::array<cad_test::Plane, 6> planes;
  std::vector<int> corner_order;  // corner ids in the order the faces' edges visit them
  std::array<double, 3> side = {2, 3, 6};

  void build(quorvane_cad_t *cad) {
    auto corner = [this](int c, int k) { return ((c >> k) & 1) * side[k]; };
    // Corners of each face in the order (0,0), (1,0), (1,1), (0,1).
    static constexpr int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    static constexpr double kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::map<std::pair<int, int>, int> edge_ids;
    for (int f = 0; f < 6; ++f) {
      const int *c = kFaces[f];
      cad_test::Plane &p = planes[f];
      for (int k = 0; k < 3; ++k) {
        p.o[k] = corner(c[0], k);
        p.a[k] = corner(c[1], k) - p.o[k];
        p.b[k] = corner(c[3], k) - p.o[k];
      }
      quorvane_cad_face_t *face = quorvane_cad_face_new(cad, f + 1, cad_test::plane_surface, &p);
      for (int s = 0; s < 4; ++s) {
        const int a = c[s], b = c[(s + 1) % 4];
        int coorientation = 1;
        auto found = edge_ids.find({b, a});
        int id = 0;
        if (found != edge_ids.end()) {
          id = found->second;
          coorientation = -1;
        } else {
          id = static_cast<int>(edge_ids.size()) + 1;
          edge_ids[{a, b}] = id;
        }
        add_edge(face, id, a + 1, b + 1, {{kUv[s][0], kUv[s][1]}, {kUv[(s + 1) % 4][0], kUv[(s + 1) % 4][1]}},
                 coorientation);
        for (int v : {a + 1, b + 1})
          if (std::find(corner_order.begin(), corner_order.end(), v) == corner_order.end())
            corner_order.push_back(v);
      }
    }
  }
};

// The uv ends of the planar faces' edges are their vertex ends.
inline void set_uv_ends(quorvane_cad_t *cad) {
  int faces = 0;
  quorvane_cad_get_face_count(cad, &faces);
  for (int i = 1; i <= faces; ++i) {
    quorvane_cad_face_t *face = nullptr;
    quorvane_cad_get_face(cad, i, &face);
    int edges = 0;
    quorvane_cad_face_get_edge_count(face, &edges);
    for (int j = 1; j <= edges; ++j) {
      quorvane_cad_edge_t *edge = nullptr;
      quorvane_cad_face_get_edge(face, j, &edge);
      int a = 0, b = 0;
      quorvane_cad_edge_get_extremities(edge, &a, &b);
      quorvane_cad_edge_set_uv_extremities(edge, a, b);
    }
  }
}

// A grid of n x n unit squares in the plane z = 0, each its own face,
// neighbours sharing their edges.
inline void build_grid(quorvane_cad_t *cad, int n) {
  cad_test::Plane *plane = ground_plane();
  auto point = [n](int i, int j) { return j * (n + 1) + i + 1; };
  auto horizontal = [n](int i, int j) { return j * n + i + 1; };              // (i,j) to (i+1,j)
  auto vertical = [n](int i, int j) { return n * (n + 1) + i * n + j + 1; };  // (i,j) to (i,j+1)
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      quorvane_cad_face_t *face = quorvane_cad_face_new(cad, j * n + i + 1, cad_test::plane_surface, plane);
      const double x0 = i, y0 = j, x1 = i + 1, y1 = j + 1;
      add_edge(face, horizontal(i, j), point(i, j), point(i + 1, j), {{x0, y0}, {x1, y0}}, 1);
      add_edge(face, vertical(i + 1, j), point(i + 1, j), point(i + 1, j + 1), {{x1, y0}, {x1, y1}}, 1);
      add_edge(face, horizontal(i, j + 1), point(i + 1, j + 1), point(i, j + 1), {{x1, y1}, {x0, y1}}, -1);
      add_edge(face, vertical(i, j), point(i, j + 1), point(i, j), {{x0, y1}, {x0, y0}}, -1);
    }
}

// A unit cylinder of height 1 as one face with a seam: the bottom circle
// (edge 1, both ends at vertex 1), the seam up at u = 2 pi (edge 2), the top
// circle (edge 3, at vertex 2) and the seam down at u = 0 (edge 2 again),
// circles with 8 segments. The seam's two uses, up then down.
inline std::array<quorvane_cad_edge_t *, 2> build_seamed_cylinder(quorvane_cad_t *cad) {
  static cad_test::Cylinder cylinder = {1};
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::cylinder_surface, &cylinder);
  const double tau = 2 * M_PI;
  std::vector<std::array<double, 2>> bottom, top;
  for (int k = 0; k <= 8; ++k) {
    bottom.push_back({tau * k / 8, 0});
    top.push_back({tau * (8 - k) / 8, 1});
  }
  add_edge(face, 1, 1, 1, bottom, 1);
  quorvane_cad_edge_t *up = add_edge(face, 2, 1, 2, {{tau, 0}, {tau, 1}}, 1);
  add_edge(face, 3, 2, 2, top, 1);
  quorvane_cad_edge_t *down = add_edge(face, 2, 2, 1, {{0, 1}, {0, 0}}, -1);
  return {up, down};
}

// The unit cylinder of height 1 cut in two halves, u in [0, pi] (face 1)
// and [pi, 2 pi] (face 2), declared images by the rotation of pi about z.
// Points 1..4 at (u,v) = (0,0), (pi,0), (pi,1), (0,1); the sides 2 (u = pi)
// and 4 (u = 0) are shared by both halves.
inline void build_cylinder_halves(quorvane_cad_t *cad) {
  static cad_test::Cylinder cylinder = {1};
  const double pi = M_PI, tau = 2 * M_PI;
  auto arc = [](double u0, double u1, double v) {
    std::vector<std::array<double, 2>> uv;
    for (int k = 0; k <= 8; ++k) uv.push_back({u0 + (u1 - u0) * k / 8, v});
    return uv;
  };
  quorvane_cad_face_t *a = quorvane_cad_face_new(cad, 1, cad_test::cylinder_surface, &cylinder);
  add_edge(a, 1, 1, 2, arc(0, pi, 0), 1);
  add_edge(a, 2, 2, 3, {{pi, 0}, {pi, 1}}, 1);
  add_edge(a, 3, 3, 4, arc(pi, 0, 1), 1);
  add_edge(a, 4, 4, 1, {{0, 1}, {0, 0}}, 1);
  quorvane_cad_face_t *b = quorvane_cad_face_new(cad, 2, cad_test::cylinder_surface, &cylinder);
  add_edge(b, 5, 2, 1, arc(pi, tau, 0), 1);
  add_edge(b, 4, 1, 4, {{tau, 0}, {tau, 1}}, -1);
  add_edge(b, 7, 4, 3, arc(tau, pi, 1), 1);
  add_edge(b, 2, 3, 2, {{pi, 1}, {pi, 0}}, -1);
  quorvane_cad_add_face_periodicity(cad, 1, 2);
  quorvane_cad_add_edge_periodicity(cad, 1, 1, 2, 5, 1);
  quorvane_cad_add_edge_periodicity(cad, 1, 3, 2, 7, 1);
  quorvane_cad_add_edge_periodicity(cad, 1, 2, 2, 4, -1);
  quorvane_cad_add_edge_periodicity(cad, 1, 4, 2, 2, -1);
}

// The box [-1,1] x [-1,1] x [0,1] with a round hole of radius 0.5 about z
// (volume 4 - pi / 4): four sides, the bottom and the top with the hole's
// circles as inner loops (vertices 9 at z = 0 and 10 at z = 1, on x = 0.5),
// and the hole's wall, one face closed on itself by a seam at x = 0.5. Every
// face's (u,v) normal points out of the solid; circles of 32 segments.
struct HoledBox {
  static constexpr double kRadius = 0.5;
  static constexpr int kSegments = 32;
  std::array<cad_test::Plane, 6> planes;
  std::map<std::pair<int, int>, int> edge_ids;

  // The wall: (u, v) = (z, angle), (r cos v, r sin v, u), normal toward the axis.
  static int wall(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3], double duv[3],
                  double dvv[3], void *) {
    const double r = kRadius, c = std::cos(uv[1]), s = std::sin(uv[1]);
    cad_test::put3(xyz, r * c, r * s, uv[0]);
    cad_test::put3(du, 0, 0, 1);
    cad_test::put3(dv, -r * s, r * c, 0);
    cad_test::put3(duu, 0, 0, 0);
    cad_test::put3(duv, 0, 0, 0);
    cad_test::put3(dvv, -r * c, -r * s, 0);
    return 0;
  }

  // An edge from vertex a to b along the (u,v) polyline; the second use of
  // a vertex pair, run the other way, shares the first's id.
  void edge(quorvane_cad_face_t *face, int a, int b, const std::vector<std::array<double, 2>> &uv) {
    const auto found = edge_ids.find({b, a});
    const bool second = found != edge_ids.end();
    const int id = second ? found->second : static_cast<int>(edge_ids.size()) + 1;
    if (!second) edge_ids[{a, b}] = id;
    add_edge(face, id, a, b, uv, second ? -1 : 1);
  }

  static std::vector<std::array<double, 2>> circle(double from, double to,
                                                   std::array<double, 2> (*at)(double)) {
    std::vector<std::array<double, 2>> uv;
    for (int k = 0; k <= kSegments; ++k) uv.push_back(at(from + (to - from) * k / kSegments));
    return uv;
  }

  void build(quorvane_cad_t *cad) {
    const double tau = 2 * M_PI;
    // Corner ids from the signs of x, y and z.
    auto corner = [](int x, int y, int z) { return 1 + x + 2 * y + 4 * z; };
    // Bottom, z = 0, (u,v) = (y, x): the square, then the circle clockwise.
    planes[0] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    quorvane_cad_face_t *bottom = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, &planes[0]);
    edge(bottom, corner(0, 0, 0), corner(0, 1, 0), {{-1, -1}, {1, -1}});
    edge(bottom, corner(0, 1, 0), corner(1, 1, 0), {{1, -1}, {1, 1}});
    edge(bottom, corner(1, 1, 0), corner(1, 0, 0), {{1, 1}, {-1, 1}});
    edge(bottom, corner(1, 0, 0), corner(0, 0, 0), {{-1, 1}, {-1, -1}});
    edge(bottom, 9, 9, circle(0, tau, [](double a) {
           return std::array<double, 2>{kRadius * std::sin(a), kRadius * std::cos(a)};
         }));
    // Top, z = 1, (u,v) = (x, y).
    planes[1] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    quorvane_cad_face_t *top = quorvane_cad_face_new(cad, 2, cad_test::plane_surface, &planes[1]);
    edge(top, corner(0, 0, 1), corner(1, 0, 1), {{-1, -1}, {1, -1}});
    edge(top, corner(1, 0, 1), corner(1, 1, 1), {{1, -1}, {1, 1}});
    edge(top, corner(1, 1, 1), corner(0, 1, 1), {{1, 1}, {-1, 1}});
    edge(top, corner(0, 1, 1), corner(0, 0, 1), {{-1, 1}, {-1, -1}});
    edge(top, 10, 10, circle(tau, 0, [](double a) {
           return std::array<double, 2>{kRadius * std::cos(a), kRadius * std::sin(a)};
         }));
    // Sides over the unit square: origin, u and v directions, the four corners in (u,v) order.
    struct Side {
      cad_test::Plane plane;
      int corners[4];
    };
    const Side sides[4] = {
        {{{-1, -1, 0}, {0, 0, 1}, {0, 2, 0}},
         {corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(0, 1, 0)}},
        {{{1, -1, 0}, {0, 2, 0}, {0, 0, 1}},
         {corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1)}},
        {{{-1, -1, 0}, {2, 0, 0}, {0, 0, 1}},
         {corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1)}},
        {{{-1, 1, 0}, {0, 0, 1}, {2, 0, 0}},
         {corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1), corner(1, 1, 0)}},
    };
    static constexpr double kUv[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (int f = 0; f < 4; ++f) {
      planes[2 + f] = sides[f].plane;
      quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 3 + f, cad_test::plane_surface, &planes[2 + f]);
      for (int k = 0; k < 4; ++k)
        edge(face, sides[f].corners[k], sides[f].corners[(k + 1) % 4],
             {{kUv[k][0], kUv[k][1]}, {kUv[k + 1][0], kUv[k + 1][1]}});
    }
    // The wall: seam up at angle 0, the top circle, seam down at 2 pi, the bottom circle back.
    quorvane_cad_face_t *hole = quorvane_cad_face_new(cad, 7, wall, nullptr);
    edge(hole, 9, 10, {{0, 0}, {1, 0}});
    edge(hole, 10, 10, circle(0, tau, [](double a) { return std::array<double, 2>{1, a}; }));
    edge(hole, 10, 9, {{1, tau}, {0, tau}});
    edge(hole, 9, 9, circle(tau, 0, [](double a) { return std::array<double, 2>{0, a}; }));
  }
};

}  // namespace process_test

#endif
