#ifndef QV_HEX_SUBDOMAINS_H
#define QV_HEX_SUBDOMAINS_H

// Subdomains of the conformed hexahedra: layers flooded between wall faces
// (faces whose four vertices lie in octants the surface crosses), numbered
// by the subdomain mode and repaired by the hole, sharp-angle, thin and
// pinch filters; then the outside dropped, and the implicit boundary
// turned into quadrangles and ridge edges. Single-threaded.

#include <array>
#include <cstdint>
#include <vector>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

// Bits of a hexahedron's `flags`: the wall bit of face k (the layer-face
// bits outside the colouring), the ridge bit of edge e.
inline constexpr std::uint32_t hex_wall_bit(int face) { return 1u << (26 + face); }
inline constexpr std::uint32_t hex_ridge_bit(int edge) { return 1u << (14 + edge); }
constexpr std::uint32_t kHexWallBits = 0xfc000000u;
constexpr std::uint32_t kHexRidgeBits = 0x03ffc000u;

// A hexahedron queue of fixed room (the hexahedron count): no growth while
// a flood runs.
struct hex_queue {
  hex_hexahedron **items;
  std::int32_t count, read;
};

// Subdomain numbers of every hexahedron by the kernel's mode, the filters,
// the outside unlinked; stops with -4005390 when the result is empty.
void hex_colour_subdomains(hex_kernel *kernel, hex_mesh *mesh);

// The sides of the surface's triangles that face one space: round each
// edge the triangles in the order of their angle about it, the two sides
// facing each sector between neighbours joined (two triangles at a plain
// edge, more where solids meet). set[2 t] (the side against t's corner
// normal) and set[2 t + 1] (along it) receive their set's least side, for
// 2 (triangle_count + 1) entries.
void hex_surface_side_sets(hex_kernel *kernel, const hex_mesh *surface, std::int64_t *set);
// By side of every input triangle (2 t against its corner normal, 2 t + 1
// along it; 2 (triangle_count + 1) entries), the subdomain that lies there:
// the sides joined round each edge (hex_surface_side_sets), each set
// taking the subdomain of the boundary faces nearest to it, 0 where those
// are a stray few beside the sides behind them or none.
void hex_triangle_side_regions(hex_kernel *kernel, const hex_mesh *mesh, const hex_mesh *surface, std::int32_t *region);
// The spaces the surface cuts: by triangle side (as above) the space it
// faces, numbered by its set; by space, whether it is bounded (the volume
// its sides enclose, faced into it, is positive): the outside is not, and
// it is one space per solid where solids touch at a point only, as they
// share no edge. Two solids touching along an edge are two spaces.
struct hex_surface_spaces {
  std::vector<std::int64_t> side_set;
  std::vector<std::uint8_t> bounded;
  std::vector<std::array<std::int64_t, 2>> facing;  // the pairs of bounded spaces a triangle parts
  // Whether a triangle parts the bounded spaces a and b (solids sharing a
  // face).
  bool share_a_face(std::int64_t a, std::int64_t b) const;
  // The bounded space on side `side` of triangle t, or -1.
  std::int64_t solid(std::int32_t t, int side) const {
    const std::int64_t s = side_set[2 * static_cast<std::size_t>(t) + static_cast<std::size_t>(side)];
    return bounded[static_cast<std::size_t>(s)] ? s : -1;
  }
};
void hex_read_surface_spaces(hex_kernel *kernel, const hex_mesh *surface, hex_surface_spaces &spaces);

// (v1 - v0) x (v2 - v0): the corners' own normal (the kernel's `normal`
// runs the other way).
void hex_triangle_corner_normal(const hex_triangle &t, double *n);

// The surface's pieces: triangles joined through their corners (solids
// touching at an edge or a vertex are one piece). By triangle, 0-based
// piece numbers in `piece` (triangle_count + 1 entries); their count.
std::int32_t hex_surface_pieces(const hex_mesh *surface, std::vector<std::int32_t> &piece);

// Turns into walls the faces between the outside and the inside found by
// the best of eleven dilation radii.
void hex_plug_holes(hex_kernel *kernel, hex_mesh *mesh, hex_queue &queue);
// One trial: surface vertices left off the inside/outside interface, or
// vertex_count + 1 without an inside component. `sizes` holds
// hexahedron_count + 2 zeroed entries.
std::int64_t hex_plug_holes_trial(hex_mesh *mesh, hex_queue &queue, std::int32_t *sizes, int radius);

// The two most opposite normal clusters seen by the eight corners and the
// gap between them along the line through the centroid: 1 with the
// mid-point, unit axis (point_and_axis[0..2], [3..5]) and width. The
// clusters go to the caller's growable list.
int hex_thin_gap_axis(hex_hexahedron *hexahedron, double point_and_axis[6], double *width, double tolerance,
                      hex_scratch<double> &clusters);
void hex_recover_sharp_angles(hex_kernel *kernel, hex_mesh *mesh);
// Pass 1 max, 2 min; the number of changes.
std::int64_t hex_filter_thin_subdomains(hex_kernel *kernel, hex_mesh *mesh, hex_hexahedron **stack, int pass);
// Hexahedra of non-positive quality, with the balls of their vertices when
// a ball reaches the boundary, go to subdomain 1 (flags 0x40 left set);
// the number moved.
std::int64_t hex_release_invalid_hexahedra(hex_kernel *kernel, hex_mesh *mesh);

// Mode 4: the ball of a pinched vertex takes the smallest number around.
void hex_filter_pinched_edges_vertices(hex_kernel *kernel, hex_mesh *mesh, hex_hexahedron **stack);
// Modes 1 to 3: the smallest offending group of a ball takes the ball's
// largest other number.
void hex_filter_pinched_vertices(hex_kernel *kernel, hex_mesh *mesh, hex_vertex **stack);
// Mode 4 (numbers by component): a face-connected piece of a subdomain
// that is not its largest and lies wholly in the octants the surface
// crosses (every corner of it in one): what the thin and pinch filters
// leave of a solid's rim, cut off from the rest. Pillowed and projected
// onto the few triangles beside it, such a piece collapses into folded
// hexahedra. It takes the number most of its faces' neighbours hold (the
// lowest on a tie); `stack` has room for every hexahedron. The number of
// hexahedra changed.
std::int64_t hex_filter_stray_pieces(hex_kernel *kernel, hex_mesh *mesh, hex_hexahedron **stack);

// Drops subdomain 1 (and 0), numbers densely and keeps room for the later
// insertions.
void hex_reallocate_mesh(hex_kernel *kernel, hex_mesh *mesh);

// The boundary quadrangles (with the matched triangle's reference from
// `surface`), ridge edges and the corner count.
void hex_extract_surface_quads(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface);
// The same, an interface of subdomain 3 giving no quadrangle.
void hex_extract_surface_quads_cartesian(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface);
// Sets (value not 0) or clears the ridge bit of the edge on every
// hexahedron around it (walked in the caller's list).
void hex_set_edge_ridge_flag(hex_hexahedron *hexahedron, int edge, int value, hex_scratch<hex_hexahedron *> &shell);

#endif
