#ifndef QV_HEX_SMOOTHING_H
#define QV_HEX_SMOOTHING_H

// Hexahedron measures, the mesh's quality statistics, the smoothing that
// pulls every element towards an ideal rectangular box, and the final
// projection of the boundary vertices onto their targets.

#include <cstdint>

#include "hexa/kernel/records/hex_mesh.h"

struct hex_kernel;

// Smallest over largest of the eight corner-tetrahedron volumes.
double hex_corner_volume_ratio(const hex_vertex *const v[8]);
// The smallest scaled Jacobian of the eight corners (1 for a cube).
double hex_scaled_jacobian(const hex_vertex *const v[8]);
// The smallest scaled Jacobian of the four corners that corner `corner`
// (0 to 7) moves: its own and its three neighbours'.
double hex_scaled_jacobian_near(const hex_vertex *const v[8], int corner);
// The mesher's quality: the smallest tetrahedron of the two five-tetrahedra
// splits, normalised by the edge lengths (1 for a cube), times the cube of
// the worst face warp with flatten_hexa_sides; the largest double when both
// splits are excluded (flags bits 12 and 13). An element whose trilinear
// map folds inside (hex_trilinear_folds) measures 0 or less.
double hex_element_min_corner_measure(const hex_kernel *kernel, const hex_hexahedron *h);
// The same without the look inside: the smoothing's weights, where a fold
// between positive corners changes nothing.
double hex_element_tetra_measure(const hex_kernel *kernel, const hex_hexahedron *h);
// Measures every hexahedron into `quality` and writes the mesh's summary
// (invalid count, minimum, fractions, mean of the valid ones; 0 without
// a valid one).
void hex_quality_statistics(hex_kernel *kernel, hex_mesh *mesh);

// The ideal box of h: centred on its corners, axes from its edge sums made
// orthogonal, sides h->size; with mode 1 or 2 its boundary faces fix the
// axes they lie across (mode 0 ignores them).
void hex_ideal_corners(const hex_hexahedron *h, double out[8][3], int mode);
// first_passes full steps with equal weights, then more_passes damped ones
// weighted towards the worst elements. Mode 2 keeps ridge and corner
// vertices on their targets; mode 3 is mode 2 damped throughout.
// Relaxation r and weight cap p of pass `pass` (from 1): r = 1, p = 1 for
// the first passes, then r = 0.4, p = 30 for the first half of the others
// and r = 0.1, p = 100 for the rest (throughout in mode 3).
void hex_smoothing_schedule(int pass, int first_passes, int more_passes, int mode, double *relaxation,
                            double *cap);
void hex_smooth_mesh(hex_kernel *kernel, hex_mesh *mesh, int first_passes, int more_passes, int mode);
// Puts surface, ridge and corner vertices on their targets; with a
// positive threshold a move that would leave a hexahedron around the vertex
// below it backs off by tenths. Returns moved and stuck counts.
void hex_project_surface_vertices(hex_kernel *kernel, hex_mesh *mesh, double threshold, std::int64_t *moved = nullptr,
                                  std::int64_t *stuck = nullptr);
// After the projection, fits the boundary to the input: boundary vertices
// onto their closest input point, and (with `corners_and_edges`) the
// nearest boundary vertex of each input corner and of points along the
// input's sharp edges onto that point; every move guarded by `threshold`
// and a scaled-Jacobian floor. Then the free vertices of hexahedra below a
// scaled Jacobian of 0.3 move to raise the worst one round them.
void hex_fit_boundary_to_input(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface, double threshold,
                               bool corners_and_edges);

// The emergency pass: hexahedra whose quality (the minimum corner
// measure) is below `threshold` are regularised, untangled and their
// vertices relocated, the threshold falling by a tenth whenever a round
// gains nothing; then the invalid count and the minimum quality (at most 1)
// go into the mesh and " Emergency results" is sent at verbose 1.
void hex_emergency_results(hex_kernel *kernel, hex_mesh *mesh, double threshold);
// One round of repairs on the list under threshold t (the driver's own:
// the three below in order).
using hex_emergency_round = void (*)(hex_kernel *kernel, hex_hexahedron **list, std::int32_t *count, double t,
                                     void *user);
// The driver's loop over a built list whose members carry state bit 0x08
// (`kept`: room for the filtered list): rounds of repairs (`round_fn`, the
// three repairs when null), the threshold falling by a tenth after each
// round that gains nothing on the deficit, until the deficit is 0 or it
// stops gaining with the threshold at 0.0001 or below. Returns the rounds.
int hex_emergency_loop(hex_kernel *kernel, hex_hexahedron **list, hex_hexahedron **kept, std::int32_t *count,
                       double threshold, hex_emergency_round round_fn, void *user);
// The three repairs on the listed hexahedra below the threshold; each may
// append hexahedra to the list (room for every hexahedron, each once).
void hex_emergency_regularise(hex_kernel *kernel, hex_hexahedron **list, std::int32_t *count, double threshold);
void hex_emergency_untangle(hex_kernel *kernel, hex_hexahedron **list, std::int32_t *count, double threshold);
void hex_emergency_relocate_vertices(hex_kernel *kernel, hex_hexahedron **list, std::int32_t *count,
                                     double threshold);

// One layer of new hexahedra on the boundary of every subdomain (outer
// boundary and interfaces): each boundary vertex gets one copy per
// subdomain it bounds, the old hexahedra move onto the copies and the new
// ones take the boundary faces with their surface links. Within the room
// the reallocation left (-4003010, -4003090 when short). Returns the count.
std::int64_t hex_insert_surface_layers(hex_kernel *kernel, hex_mesh *mesh);

// Buffer layers along the faces flagged by layer bits 26-31 of `flags`
// (hexahedra of the region carry state bit 4, the faces' corners vertex
// mark 4): one copy of a vertex per sector the layer faces leave round it,
// moved off the layer, and one new hexahedron behind each flagged face.
// Mode 0 for the surface layers, 2 for the ridge layers (which also gives
// the new hexahedra boundary faces and their corners kinds). Within the
// room the reallocation left. Returns the count.
std::int64_t hex_insert_buffer_layers(hex_kernel *kernel, hex_mesh *mesh, int mode);
// The layers between different ridge sub-domains.
std::int64_t hex_insert_ridge_layers(hex_kernel *kernel, hex_mesh *mesh);
// Seeds the ridge domains at ridge corners, thickens and unpinches them,
// numbers them as ridge sub-domains and releases the ridge edges inside
// one (`surface`: the input, for the boundary faces' references).
void hex_filter_ridge_domains(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface);

#endif
