// The mixed-element checker of the test kit, on hand-made elements and on
// layers grown inside an icosphere and a torus.

#include <gtest/gtest.h>

#include <cmath>

#include "hybrid/tests/kit/mixed_mesh_check.h"
#include "testing/surface_io.h"

namespace {

hyb_kit::Mesh unit_cube() {
  hyb_kit::Mesh m;
  m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  return m;
}

TEST(MixedKit, HandMadeElements) {
  {  // one hexahedron
    hyb_kit::Mesh m = unit_cube();
    m.hexahedra = {{0, 1, 2, 3, 4, 5, 6, 7}};
    const hyb_kit::Report r = hyb_kit::check(m);
    EXPECT_TRUE(r.valid());
    EXPECT_EQ(r.boundary.size(), 6u);
    EXPECT_NEAR(r.volume, 1, 1e-12);
    EXPECT_NEAR(r.boundary_volume, 1, 1e-12);
  }
  {  // turned upside down
    hyb_kit::Mesh m = unit_cube();
    m.hexahedra = {{4, 5, 6, 7, 0, 1, 2, 3}};
    EXPECT_EQ(hyb_kit::check(m).inverted, 1);
  }
  {  // two prisms sharing the diagonal quadrangle; the same as hexahedron records
    hyb_kit::Mesh m = unit_cube();
    m.prisms = {{0, 1, 2, 4, 5, 6}, {0, 2, 3, 4, 6, 7}};
    hyb_kit::Report r = hyb_kit::check(m);
    EXPECT_TRUE(r.valid());
    EXPECT_EQ(r.boundary.size(), 8u);
    EXPECT_NEAR(r.boundary_volume, 1, 1e-12);
    m.prisms.clear();
    m.hexahedra = {{0, 1, 2, 2, 4, 5, 6, 6}, {0, 2, 3, 3, 4, 6, 7, 7}};
    r = hyb_kit::check(m);
    EXPECT_TRUE(r.valid());
    EXPECT_EQ(r.boundary.size(), 8u);
    EXPECT_NEAR(r.volume, 1, 1e-12);
  }
  {  // a quadrangle is never matched against two triangles
    hyb_kit::Mesh m = unit_cube();
    m.points.push_back({2, 0.5, 0.5});
    m.hexahedra = {{0, 1, 2, 3, 4, 5, 6, 7}};
    m.tetrahedra = {{1, 2, 6, 8}, {1, 6, 5, 8}};
    const hyb_kit::Report r = hyb_kit::check(m);
    EXPECT_TRUE(r.valid());
    EXPECT_EQ(r.boundary.size(), 6u + 2u + 4u);
  }
  {  // a held column: flat until its top follows `link` onto its bottom
    hyb_kit::Mesh m = unit_cube();
    for (auto &p : m.points) p[2] = 0;
    m.link = {-1, -1, -1, -1, 0, 1, 2, 3};
    m.hexahedra = {{0, 1, 2, 3, 4, 5, 6, 7}};
    EXPECT_EQ(hyb_kit::check(m).inverted, 1);
    const hyb_kit::Report r = hyb_kit::check(m, true);
    EXPECT_EQ(r.inverted, 0);
    EXPECT_EQ(r.collapsed, 1);
  }
  {  // a tetrahedron on a prism's bottom: below it, or folded over into the prism
    hyb_kit::Mesh m = unit_cube();
    m.points.push_back({0.5, 0.5, -1});
    m.prisms = {{0, 1, 2, 4, 5, 6}};
    m.tetrahedra = {{0, 2, 1, 8}};
    EXPECT_TRUE(hyb_kit::check(m).valid());
    m.tetrahedra = {{0, 1, 2, 6}};
    const hyb_kit::Report r = hyb_kit::check(m);
    EXPECT_EQ(r.inverted, 0);
    EXPECT_EQ(r.folded_faces, 1);
    EXPECT_FALSE(r.valid());
  }
  {  // a point out of range, a face on three elements
    hyb_kit::Mesh m = unit_cube();
    m.tetrahedra = {{0, 1, 2, 9}};
    EXPECT_EQ(hyb_kit::check(m).bad_index, 1);
    m.tetrahedra = {{0, 1, 3, 4}, {0, 3, 1, 2}, {0, 1, 3, 7}};
    EXPECT_EQ(hyb_kit::check(m).overshared_faces, 1);
  }
}

// Prism layers grown inwards, radially on the sphere and towards the tube's
// centre line on the torus: valid, closed, and of the volume between the
// outer and inner polyhedra.
TEST(MixedKit, LayersInsideRealSurfaces) {
  struct Shape {
    const char *name;
    qv_surfaces::Surface s;
    bool torus;
  } shapes[] = {{"icosphere", qv_surfaces::icosphere(2), false}, {"torus", qv_surfaces::torus(24, 12), true}};
  for (Shape &shape : shapes) {
    const int n = static_cast<int>(shape.s.xyz.size());
    hyb_kit::Mesh m;
    for (const auto &p : shape.s.xyz) m.points.push_back({p[0], p[1], p[2]});
    const int layers = 3;
    for (int l = 1; l <= layers; ++l)
      for (int v = 0; v < n; ++v) {
        const auto &p = shape.s.xyz[v];
        double c[3] = {0, 0, 0};
        if (shape.torus) {
          const double r = std::hypot(p[0], p[1]);
          c[0] = p[0] / r, c[1] = p[1] / r;
        }
        const double t = 1 - 0.05 * l;
        m.points.push_back({c[0] + t * (p[0] - c[0]), c[1] + t * (p[1] - c[1]), c[2] + t * (p[2] - c[2])});
      }
    // The surface faces outwards: its reversed triangle faces the inside.
    for (int l = 0; l < layers; ++l)
      for (const auto &t : shape.s.triangles)
        m.prisms.push_back({t[0] + l * n, t[2] + l * n, t[1] + l * n, t[0] + (l + 1) * n, t[2] + (l + 1) * n,
                            t[1] + (l + 1) * n});
    const hyb_kit::Report r = hyb_kit::check(m);
    EXPECT_TRUE(r.valid()) << shape.name << ": " << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_EQ(r.elements, layers * static_cast<int>(shape.s.triangles.size()));
    EXPECT_EQ(r.boundary.size(), 2 * shape.s.triangles.size()) << shape.name;
    EXPECT_GT(r.volume, 0);
    EXPECT_NEAR(r.boundary_volume, r.volume, 1e-12) << shape.name;
  }
}

}  // namespace
