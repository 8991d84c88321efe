#ifndef DRV_MODELS_H
#define DRV_MODELS_H

// Input models whose edges carry no support vertices, so that building the
// working CAD discretises every edge curve: grids of planar faces and a
// torus cut into patches along its iso-curves.

#include <cmath>
#include <numbers>

#include "testing/cad_shapes.h"
#include "quorvane.h"

namespace dravik_test {

// The four sides of the uv rectangle [u0, u1] x [v0, v1] as segment edges
// of the face, counter-clockwise; ids from first_id.
inline void add_rectangle_edges(quorvane_cad_face_t *face, int first_id, double u0, double v0, double u1,
                                double v1) {
  const double corners[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
  for (int s = 0; s < 4; ++s) {
    quorvane_cad_edge_t *e = quorvane_cad_edge_new_segment(face, first_id + s, corners[s], corners[s + 1]);
    quorvane_cad_edge_set_extremities(e, first_id + s, first_id + (s + 1) % 4);
  }
}

// n x n unit squares of the plane z = 0, each its own face.
inline void build_planar_grid(quorvane_cad_t *cad, cad_test::Plane *plane, int n) {
  *plane = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int id = j * n + i + 1;
      quorvane_cad_face_t *face = quorvane_cad_face_new(cad, id, cad_test::plane_surface, plane);
      add_rectangle_edges(face, 4 * id, i, j, i + 1, j + 1);
    }
}

// The torus cut into nu x nv patches along its u and v iso-curves.
inline void build_torus_patches(quorvane_cad_t *cad, cad_test::Torus *torus, int nu, int nv) {
  constexpr double two_pi = 2 * std::numbers::pi;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const int id = j * nu + i + 1;
      quorvane_cad_face_t *face = quorvane_cad_face_new(cad, id, cad_test::torus_surface, torus);
      add_rectangle_edges(face, 4 * id, two_pi * i / nu, two_pi * j / nv, two_pi * (i + 1) / nu,
                          two_pi * (j + 1) / nv);
    }
}

}  // namespace dravik_test

#endif
