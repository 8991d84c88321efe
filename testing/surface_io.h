#ifndef QV_TESTING_SURFACE_IO_H
#define QV_TESTING_SURFACE_IO_H

// Triangulated surfaces for the benchmarks and tests: the file readers of
// common/format/surface_files.h, a writer of .mesh files, the surface as an
// in-memory mesh, and generated shapes whose answers are known.

#include <array>
#include <string>
#include <vector>

#include "common/format/surface_files.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"

namespace qv_surfaces {

// MeshVersionFormatted 2 text file of vertices and triangles; false when
// the file cannot be written.
bool write_surface_mesh(const Surface &surface, const std::string &path);
// The surface as an in-memory mesh of the context (numbered from 1).
quorvane_mesh_t *surface_in_memory(quorvane_context_t *context, const Surface &surface);

// Generated shapes. The unit sphere as an icosahedron refined `levels`
// times (20 x 4^levels triangles).
Surface icosphere(int levels);
// A torus of radii 1 and 0.35, its tube cut into nu x nv quadrangles split
// in two triangles each.
Surface torus(int nu, int nv);
// The unit sphere by latitude and longitude: m points on each of k - 1
// rings and the two poles (m (k - 1) + 2 points, 2 m (k - 1) triangles).
Surface globe(int m, int k);
// The unit cube [0, 1]^3 in 12 triangles, outward, two per face in the
// face order -z, +z, -y, +x, +y, -x.
Surface cube();
// The unit square in z = 0, n x n quadrangles cut in two triangles; `refs`
// gets 1 for the triangles of x < 0.5 and 2 for the others.
Surface two_reference_plane(int n, std::vector<int> &refs);
// The unit cube in n x n squares a face, each face its own reference in
// `refs` (one per triangle: 1 -x, 2 +x, 3 -y, 4 +y, 5 -z, 6 +z), outward.
Surface six_reference_box(int n, std::vector<int> &refs);
// The unit cube pierced along z by a hole of radius 0.25 round the axis
// x = y = 0.5, a polygon of m sides (m a multiple of 8, the square's
// corners among the rays), the top and bottom cut into max(1, m / 8) rings
// between the hole and the border; refs: 1 top, 2 bottom, 3 outer walls,
// 4 hole.
Surface box_with_hole(int m, std::vector<int> &refs);
// The unit cubes [0, 1]^3 (ref 1) and [1, 2] x [0, 1]^2 (ref 2), n squares
// an edge, sharing the face x = 1 once (ref 1): its border edges are in
// three triangles.
Surface two_boxes(int n, std::vector<int> &refs);
// A Moebius strip of n quadrangles (2n triangles) round a circle of
// radius 1: one-sided, it cannot be oriented.
Surface mobius(int n);
// The icosphere of `levels` with about half its triangles reversed, chosen
// by a fixed sequence from `seed`.
Surface shuffled_sphere(int levels, unsigned seed);
// Builds a shape by name: "sphere-L", "torus-UxV", "globe-MxK" (globe), "nested-L" (the unit
// sphere holding a reversed sphere of radius 0.5: a hollow ball), "plate-N"
// (a 1 x 1 x 0.02 box, N edges a side), "cone-N" (height 1, base radius
// 0.05, N edges round the base), "cylinder-N" (radius 0.5, height 2 along
// z, N edges round), "needles-L" (a sphere whose every triangle
// is cut at a point close to one edge into needles), "open-L" (a sphere
// missing one triangle), "crossing-L" (two overlapping spheres in one
// surface); the hard class of boundary recovery: "schonhardt-D" (a
// triangular prism whose top is turned by D degrees, 10 to 60, its sides cut
// along their reflex diagonals), "ring-N" (N such prisms glued end to end
// round a ring), "chazelle-N" (the unit cube with N wedge notches in its top
// crossing N in its bottom, 0.02 apart), "slab-N" (a unit square 1e-4
// thick in N x N cells, top and bottom cut along opposite diagonals);
// volumes for boundary layers, faces looking out of them: "box-N" (the unit
// cube, N squares an edge), "holebox-M" (box_with_hole), "gapspheres-L"
// (the box [-2.5, 2.5] x [-1.5, 1.5]^2 around two spheres of radius 0.5
// 0.12 apart), "obstacle-N" (the unit cube inside [-1, 2]^3); "bracket-N" (a
// 3 x 1 x 0.35 plate, every edge rounded, pierced by three round holes, N
// rays round each hole: flat faces and cylinder walls of coplanar
// quadrangles, as a CAD part's).
// False for an unknown name.
bool generate_surface(const std::string &name, Surface &out);

// Closed shells of one shape, nested or apart, for the volume meshers'
// reading of a surface that names no regions: a region inside an odd
// number of shells is solid, whichever way the faces look. Each case lists
// its shells (the shape scaled about the origin, moved along x, turned to
// look in or not) and the regions a mesher must make of them, each by the
// shells bounding it, its outer shell first.
struct ShellCase {
  struct Shell {
    double scale, x;
    bool inward;
  };
  const char *name;
  std::vector<Shell> shells;
  std::vector<std::vector<int>> regions;
};
// Nested both looking out and both looking in, a hollow ball, two balls
// apart (one looking in), a ball in a hollow ball's cavity, one ball
// looking in.
const std::vector<ShellCase> &shell_cases();
// The case's shells in its order, each the shape as the case gives it;
// with `as_solids` each turned to look out of the solid it bounds instead
// (a wall into its cavity), for a checker that reads the side from it.
Surface shell_surface(const ShellCase &c, const Surface &shape, bool as_solids = false);
// The volume each region of the case encloses.
std::vector<double> shell_region_volumes(const ShellCase &c, const Surface &shape);

}  // namespace qv_surfaces

#endif
