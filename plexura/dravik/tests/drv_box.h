#ifndef DRV_BOX_H
#define DRV_BOX_H

// The unit cube as a working CAD after its topology is known: six planar
// faces of four edges each, the two uses of every cube edge in one curve
// class and the ends at every corner in one point class. Corner c (1..8,
// 1 + x + 2 y + 4 z) is input vertex c, a vertex of the input model.

#include <array>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"

namespace dravik_test {

struct Box {
  static constexpr int kFaces[6][4] = {{1, 2, 4, 3}, {5, 6, 8, 7}, {1, 2, 6, 5},
                                       {3, 4, 8, 7}, {1, 3, 7, 5}, {2, 4, 8, 6}};
  Kit kit;
  std::array<cad_test::Plane, 6> planes;
  drv_cad *cad = nullptr;

  static std::array<double, 3> corner(int c) {
    return {static_cast<double>((c - 1) & 1), static_cast<double>(((c - 1) >> 1) & 1),
            static_cast<double>(((c - 1) >> 2) & 1)};
  }

  // before_build runs on the kit's input model before the working CAD is made.
  template <class F>
  explicit Box(F &&before_build) {
    for (int f = 0; f < 6; ++f) {
      const auto o = corner(kFaces[f][0]), a = corner(kFaces[f][1]), b = corner(kFaces[f][3]);
      for (int k = 0; k < 3; ++k) {
        planes[f].o[k] = o[k];
        planes[f].a[k] = a[k] - o[k];
        planes[f].b[k] = b[k] - o[k];
      }
      kit.face(cad_test::plane_surface, &planes[f]);
      const Uv uv[5] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
      for (int s = 0; s < 4; ++s)
        kit.edge(f, {uv[s], uv[s + 1]}, {}, {kFaces[f][s], kFaces[f][(s + 1) % 4]});
    }
    for (int c = 1; c <= 8; ++c) quorvane_cad_vertex_new(kit.model, c, corner(c).data());
    before_build(kit);
    cad = kit.working();
    for (int f = 0; f < 6; ++f) {
      drv_face *face = drv_cad_face(cad, f);
      face->flags |= DRV_FACE_UV_VALID;
      for (int i = 0; i < 4; ++i) drv_face_edge(face, i)->flags2 |= DRV_EDGE_BOUNDING;
    }
    // Uses sharing their two corners are one curve; ends at a corner one point.
    for (int c1 = 0; c1 < 24; ++c1)
      for (int c2 = c1 + 1; c2 < 24; ++c2) {
        const int *x = kFaces[c1 / 4], *y = kFaces[c2 / 4];
        const int x0 = x[c1 % 4], x1 = x[(c1 + 1) % 4], y0 = y[c2 % 4], y1 = y[(c2 + 1) % 4];
        if ((x0 == y0 && x1 == y1) || (x0 == y1 && x1 == y0)) drv_curve_classes_merge(cad, c1 + 1, c2 + 1);
      }
    int first_point_of[9] = {};
    for (int p = 1; p <= cad->point_count; ++p) {
      int vertex = 0;
      drv_intmap_find(cad->input_vertex_of_point, p, &vertex);
      if (vertex < 1 || vertex > 8) continue;
      if (first_point_of[vertex] == 0)
        first_point_of[vertex] = p;
      else
        drv_point_classes_merge(cad, first_point_of[vertex], p);
    }
  }
  Box() : Box([](Kit &) {}) {}

  drv_face *face(int f) const { return drv_cad_face(cad, f); }
  drv_edge *use(int f, int i) const { return drv_face_edge(face(f), i); }
};

}  // namespace dravik_test

#endif
