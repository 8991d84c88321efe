#ifndef QV_TETRA_TEST_MESHES_H
#define QV_TETRA_TEST_MESHES_H

// Small kernel meshes for tests and benchmarks, in the kernel's arrays:
// COOR (3 reals per vertex), ELEM and NEIG (4 words per element), VELEM
// (one element per vertex), all numbered from 1 through the views.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_views.h"

namespace tetra_kit {

using qv::tetra::kint;

struct TestMesh {
  std::vector<double> coor;
  std::vector<kint> elem;
  std::vector<kint> neig;
  std::vector<kint> velem;

  kint np() const { return static_cast<kint>(coor.size() / 3); }
  kint ne() const { return static_cast<kint>(elem.size() / 4); }

  qv::tetra::coor_view COOR() { return {coor.data(), np()}; }
  qv::tetra::elem_view ELEM() { return {elem.data(), ne()}; }
  qv::tetra::elem_view NEIG() { return {neig.data(), ne()}; }
  qv::tetra::list_view VELEM() { return {velem.data(), np()}; }
  // The row of element e, as the kernel routines take it.
  kint *row(kint e) { return elem.data() + 4 * (e - 1); }

  kint add_vertex(double x, double y, double z);
  // Appends the element as given; add_positive swaps slots 3 and 4 when the
  // order given is negative.
  kint add_element(kint a, kint b, kint c, kint d);
  kint add_positive(kint a, kint b, kint c, kint d);
};

// Triangles of a surface: 3 vertex numbers each, outward normals.
struct TestSurface {
  std::vector<double> coor;
  std::vector<kint> tria;
  kint np() const { return static_cast<kint>(coor.size() / 3); }
  kint nt() const { return static_cast<kint>(tria.size() / 3); }
};

// Rebuilds NEIG from the faces the elements share and VELEM from the
// elements (the last live element holding a vertex).
void link_mesh(TestMesh &mesh);

// (0,0,0), (1,0,0), (0,1,0), (0,0,1): orientation value 1.
TestMesh unit_right_tetrahedron();
// Unit edges, orientation value 1/sqrt(2).
TestMesh regular_tetrahedron();
// The unit right tetrahedron and its mirror through the face x + y + z = 1.
TestMesh two_tetrahedra();
// two_tetrahedra with their shared face (2, 3, 4) split at its centroid,
// vertex 6: each element cut into three around it, six elements.
TestMesh two_tetrahedra_split_face();
// The shell of the edge A = 1 = (0,0,-h), B = 2 = (0,0,h): ring vertices
// 3..n+2 on the unit circle counter-clockwise, elements (R_i, A, B, R_i+1).
TestMesh bipyramid(int n, double h);
// The unit cube cut into five elements (corner elements 1, 2, 4, 5 around
// the central element 3), corners numbered 1 = (0,0,0), 2 = (1,0,0),
// 3 = (1,1,0), 4 = (0,1,0), then 5..8 the same at z = 1.
TestMesh box_five();
// A triangular prism whose top is turned by `degrees`, cut into three
// elements (valid for turns up to about 20 degrees).
TestMesh twisted_prism(double degrees);
// The core's structured grid of [a, b] with n vertices per side, every
// element turned positive, linked.
TestMesh box_grid(const double a[3], const double b[3], int nx, int ny, int nz);
// The grid of [0, side]^3 with n vertices a side whose inner vertices are
// moved at random (seeded) by up to `amount` of the spacing per axis.
TestMesh jittered_grid(int n, double side, double amount, unsigned seed);
// The grid of the working box [0, 65535]^3 with 56 vertices a side,
// 6 x 55^3 = 998,250 elements, built once (benchmarks).
const TestMesh &million_element_grid();
// Deletes element e as a kernel routine leaves it: first vertex 0, the
// links of its neighbours to it cleared.
void delete_element(TestMesh &mesh, kint e);
// The surface of the unit cube: 8 vertices, 12 triangles.
TestSurface cube_surface();

// The shell of A = 1 = (0,0,-h), B = 2 = (0,0,h) over the ring 3..n+2
// given in the plane z = 0 (counter-clockwise, the axis in its kernel), with
// an outer element on each of its 2n boundary faces.
TestMesh wrapped_shell(const std::vector<std::array<double, 2>> &ring, double h);
// The same over the unit circle.
TestMesh wrapped_bipyramid(int n, double h);

// New numbers (id[v], 1-based) putting the vertices of boundary faces first,
// as the optimisers expect fixed vertices; returns how many those are.
kint boundary_first_numbering(const TestMesh &mesh, std::vector<kint> &id);

}  // namespace tetra_kit

#endif
