#ifndef QV_SURFACE_SHELLS_H
#define QV_SURFACE_SHELLS_H

// How every volume mesher reads the closed shells of a surface that names
// no regions: a region of space is solid when an odd number of shells
// enclose it. So a shell that an even number of other shells enclose
// (none: an outermost one) is the outer skin of a solid, and one inside an
// odd number is the wall of a cavity of the solid around it; a shell in
// that cavity is a solid's skin again. The faces' orientation plays no
// part: a shell turned inward bounds the same solid, and two nested shells
// facing the same way are a solid and its cavity. Numbers are 1-based, as
// the mesh's.

#include <vector>

namespace qv {

// The rule itself, for a mesher that counts the shells around a region
// its own way (the hexahedral mesher's layers).
constexpr bool region_is_solid(int enclosing_shells) { return enclosing_shells % 2 == 1; }

struct solid_shell {
  int seed = 0;         // the shell's first triangle in the surface's order
  int orientation = 0;  // +1: the solid lies on the side the seed's normal points to; -1 the other
};

struct surface_shell {
  int seed = 0;        // its first triangle
  int depth = 0;       // the other shells that enclose it
  int solid_side = 0;  // +1: the solid it bounds lies on the side its faces look to; -1 the other
};

struct surface_shells {
  std::vector<surface_shell> shells;  // in the order of their seeds
  std::vector<int> shell_of;          // per triangle (0-based), its shell's index in `shells`
  std::vector<solid_shell> solids;    // one per solid's skin (an even depth), in the order of their seeds
};

// xyz: 3 nv coordinates (vertex i at 3 (i - 1)); corners: 3 nt 1-based
// vertex numbers. 1 with FOUND filled; 0 when a shell is open,
// non-manifold or turned against itself, or a corner is out of range (the
// meshers' own checks name those faults); -5 when memory runs out.
int read_surface_shells(const double *xyz, int nv, const int *corners, int nt, surface_shells &found);

// The triangles of the closed shells that face into the solid they bound,
// by the rule above (a shell written inside out, which a repair turns):
// only the pieces of the surface that are closed count, one with an open
// side, a side of three or more triangles, a side both of its triangles run
// the same way or a repeated corner being left out. 0 or more; -5 when
// memory runs out.
long long count_inward_triangles(const double *xyz, int nv, const int *corners, int nt);

// The solids of a surface whose solids share faces or edges (edges of
// three or more triangles: blocks side by side, an assembly written without
// records), read by the same rule: the surface parts space into regions
// (around each edge the triangles in their order by angle, a region between
// each two neighbours), the region around everything is outside, and a
// region is solid when the fewest triangles crossed on the way from the
// outside is odd, so that a shared face parts two solids and a shell inside
// a solid walls a cavity. One solid_shell per solid, in the order of their
// first triangles (on a triangle between two solids, the solid its normal
// points to first): the seed, and the side of it the solid lies on. 1 with
// SOLIDS filled; 0 when the surface is not read so (an edge of one
// triangle, two triangles along one half-plane of an edge, a degenerate
// triangle, or no edge of three triangles: read_surface_shells reads the
// others); -5 when memory runs out.
int read_surface_solids(const double *xyz, int nv, const int *corners, int nt, std::vector<solid_shell> &solids);

// The solids a volume mesher makes regions of when the surface names none,
// when there are at least two (each then a region of its own): the skins
// of read_surface_shells, or on a surface whose solids share faces those
// of read_surface_solids; else empty, as on a faulty shell or out of
// memory.
std::vector<solid_shell> find_solid_shells(const double *xyz, int nv, const int *corners, int nt);

}  // namespace qv

#endif
