#ifndef DRV_UV_DOMAIN_H
#define DRV_UV_DOMAIN_H

// Per-face services of the uv-domain processing: seams a surface hides
// without declaring a period, period jumps along an edge use, the surface
// range a face really uses, and the size of a face without boundary.

#include <cstdint>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_classes.h"

// Sides of a face's parameter domain, in the order of side_states.
inline constexpr int DRV_SIDE_UMIN = 0;
inline constexpr int DRV_SIDE_UMAX = 1;
inline constexpr int DRV_SIDE_VMIN = 2;
inline constexpr int DRV_SIDE_VMAX = 3;

// The 2-bit state of one side (after the no-dissociation bit).
inline int drv_uv_class_side_state(const drv_uv_point_class *c, int side) {
  return (c->side_states >> (1 + 2 * side)) & 3;
}
inline void drv_uv_class_set_side_state(drv_uv_point_class *c, int side, int state) {
  const unsigned shift = 1u + 2u * static_cast<unsigned>(side);
  c->side_states = static_cast<std::uint16_t>((c->side_states & ~(3u << shift)) | ((state & 3u) << shift));
}

// Drops the first or last point of a discretisation when it jumps across
// almost the whole uv box over a tiny distance in space. Always 0.
int drv_face_remove_hidden_periodicity_artifacts(drv_face *face);
// Marks hidden periodicity where an edge use starts or ends with such a
// jump, fixes the end's uv point on the side it jumps to, and drops the
// point. 0, or the status of a failing periodicity query.
int drv_face_mark_hidden_periodicity_on_extremities(drv_face *face);
// 1 when a segment of the edge use crosses a period of its face's surface:
// index is the segment's first point, the shifts are +1 or -1 per
// direction. 0 otherwise (outputs 0).
int drv_edge_find_period_jump(drv_edge *edge, int *index, int *u_shift, int *v_shift);
// Sizes (uv and xyz diagonals) a face whose only uses are isolated points
// from its surface's range. 0 when nothing was measured or a sample
// succeeded, else the status of the failing evaluations; -1 on null.
int drv_face_size_from_surface(drv_face *face);
// surface_range := the surface's range widened to the face's uv box.
int drv_face_correct_surface_range(drv_face *face);
int drv_face_uv_centre(drv_face *face, double *uv);


// Sets all_edges_oriented unless a live use's CAD edge has orientation 0.
int drv_face_check_edge_orientations(drv_face *face);
// 1 when the boundary runs counterclockwise in uv (or the orientations are
// unknown), 0 when clockwise or the face has no bounding use; writes the
// reversed flag in the first two cases. A zero area falls back on the
// direction of the boundary at its lowest u.
int drv_face_orientation(drv_face *face);
int drv_face_orientation_lowest_u(drv_face *face);

// Among the bounding uses ending at uv point p, the one whose chord leaves
// p most against direction d: 1 when the boundary arrives at p along it,
// -1 when it leaves, 0 when none (curve_id 0).
int drv_face_iemax(drv_face *face, int p, const double *d, int *curve_id);
// The same with a tie band of 0.001 on the cosine, where a later candidate
// with the preferred sense wins: 2 when the sense agrees with preferred (or
// it is 0), 0 when it does not, 1 when none was chosen.
int drv_face_iemaxo(drv_face *face, int p, const double *d, int *curve_id, double preferred);
// On a face periodic in exactly one direction, cuts the surface range in
// the other back to the uv box at an end where the boundary wraps around.
int drv_face_trim_surface_range(drv_face *face);
// The same trim decided from the sense in which the boundary passes the
// extreme ends along each seam side (no caller in the driver); traces at
// level 100, always 0.
int drv_face_trim_surface_range_hits(drv_face *face);

// Brings every point of the edge use into the period window starting at
// reference (u, v); shifts get the periods added to its first and last
// point. Directions with a period <= 0 are reported and left alone. 0.
int drv_edge_rewindow(drv_edge *edge, const double *reference, int *u_shifts, int *v_shifts);
// Cuts the discretisation at fraction x of segment index: which 0 moves the
// first point there, which 1 the last. 0, or -1 for a bad argument.
int drv_edge_cut_at(drv_edge *edge, int which, int index, double x);
// Moves the first (which 0) or last (which 1) point onto the window's
// boundary where the use crosses it, and records the side on the end's uv
// point class and on partner_class (the opposite side). Null for a use of
// a single point.
drv_edge *drv_trim_discretized_edge(drv_edge *edge, int which, int u_direction, int v_direction, int partner_class,
                                    int force);
// One class per edge use, with the seam codes of the use and its ends.
int drv_face_build_contour_classes(drv_face *face);

// Marks of the surface-range sides found degenerate (2 bits per side, in
// the order umin, vmin, umax, vmax).
inline constexpr std::uint32_t DRV_FACE_DEGENERATE_U_SIDES = (3u << 14) | (3u << 18);
inline constexpr std::uint32_t DRV_FACE_DEGENERATE_V_SIDES = (3u << 16) | (3u << 20);

// Groups the face's edge uses into contours joined at their uv points.
// 0 or -5.
int drv_face_build_contours(drv_face *face);
// Records which uv points and edge uses lie on the sides of the surface
// range and decides whether the uv domain must be closed along u, v or
// both (2 in both outputs). 0, or -5 when the contours cannot be built.
int drv_face_closing_analysis(drv_face *face, int filter, int *close_u, int *close_v);

#endif
