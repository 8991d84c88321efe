#ifndef QV_CLEANER_TEST_FIXTURES_H
#define QV_CLEANER_TEST_FIXTURES_H

// Small meshes for the topology tests, built through the mesh's own
// numbered-point road, linked by a test-side edge map (not the cleaner's
// linking), and a recorder of the warnings and messages a mesh sends.

#include <array>
#include <string>
#include <vector>

#include "cleaner/kernel/mesh/maillage.h"
#include "testing/surface_io.h"

namespace cln_test {

using point3 = std::array<double, 3>;
using tri3 = std::array<int, 3>;  // 1-based point numbers

// Points numbered from 1, triangles in the current domain.
void build(Stl_Maillage &mesh, const std::vector<point3> &points, const std::vector<tri3> &triangles);
// Real triangles in pool order.
std::vector<Stl_Triangle *> real_triangles(Stl_Maillage &mesh);
// Triangles in use whose vertex 0 is null.
std::vector<Stl_Triangle *> ghosts(Stl_Maillage &mesh);
// Links each real edge to the real edge running the other way, when there is one.
void link_opposite(Stl_Maillage &mesh);
Stl_Point *point(Stl_Maillage &mesh, int number);
int ball_size(const Stl_Point *p);
// Real triangles in the point's ball.
int real_in_ball(const Stl_Point *p);
// The edge index of t running from a to b, -1 when none.
int edge_from(const Stl_Triangle *t, const Stl_Point *a, const Stl_Point *b);
// Appends n x n squares of side step from origin, each cut in two,
// counter-clockwise seen from +z, rising by tilt along x; numbers go on from
// the points already there.
void append_sheet(std::vector<point3> &points, std::vector<tri3> &tris, int n, point3 origin, double step,
                  double tilt = 0);
// A flat grid of n x n squares, each cut in two, counter-clockwise seen from +z.
void grid(Stl_Maillage &mesh, int n, double size = 1.0);
// A unit cube, turned off the axes, through a square of two triangles
// 0.013 below its centre: one closed loop of cut points.
qv_surfaces::Surface cube_through_square();

// A unit icosphere: the icosahedron with each triangle cut in four `levels`
// times, outward oriented; with `soup` every triangle gets its own points.
void icosphere(Stl_Maillage &mesh, int levels, bool soup = false, point3 centre = {0, 0, 0});

// Installs a report at warning level 9 and verbose level 3 and records every line.
struct recorder {
  explicit recorder(Stl_Maillage &mesh);
  ~recorder();
  bool said(const std::string &part) const;
  int count(const std::string &warningName) const;
  Stl_Maillage &mesh;
};

}  // namespace cln_test

#define EXPECT_SOUND(mesh)                                                   \
  do {                                                                       \
    const auto problems_ = cln_test::check_mesh(mesh);                       \
    EXPECT_TRUE(problems_.empty()) << cln_test::describe(problems_);         \
  } while (0)

#endif
