#ifndef DRV_UV_PROCESS_H
#define DRV_UV_PROCESS_H

// Repair of each face's topology in its parameter plane: sides of the
// domain that are single points in space, the period window, the closing
// of domains left open along seams and poles, doubled boundary curves and
// the last attempt at joining dangling ends. A face whose boundary stays
// open is removed.

#include <cstdint>

#include "plexura/dravik/kernel/model/drv_cad.h"

// Degenerate-side codes of face flags: 2 bits per side of the face's uv
// box (bits 6-13) and of the surface's range (bits 14-21), sides in the
// order umin, vmin, umax, vmax.
inline constexpr std::uint32_t DRV_FACE_DEGENERATE_BOX_SIDES = 0xffu << 6;
inline int drv_face_box_side_code(const drv_face *face, int k) { return (face->flags >> (6 + 2 * k)) & 3; }
inline int drv_face_range_side_code(const drv_face *face, int k) { return (face->flags >> (14 + 2 * k)) & 3; }

// Finds the sides of the face's domain that are one point in space, codes
// them in its flags, pulls the surface range back to them and trims the
// edge uses running along them: 0; -1 when the uv diagonal is not
// positive (nothing done); -5 when a cut, the array's growth or a point
// removal fails (the work done stays).
int drv_face_trim_degenerate_curves(drv_face *face);

// Live bounding uses (not isolated points) of the face among the curves of
// uv point index's class: an odd count leaves the boundary open there.
int drv_uv_class_boundary_count(const drv_face *face, int uv_index);

// Closes the face's domain across u = umin/umax (close_u) and v =
// vmin/vmax (close_v) with straight uv segments, identifying the images of
// a point across a period, then recomputes the face's boxes: 0, or -5 when
// the work tables cannot be had (what was changed stays).
int drv_face_close_domain(drv_face *face, int close_u, int close_v);

// Joins each dangling end of the face's boundary to the nearest end of
// another curve, by identification or by a cut of that curve, removing the
// worst rejected curve after each pass that joins nothing: 0, or -5 when
// the face's edge-use array cannot grow (the joins made stay).
int drv_face_identify_dangling_ends(drv_face *face);

// Of two coincident boundary curves one stays, as an internal curve (the
// one with a required discretisation, else a required edge, else the older
// curve), unless fewer than three live uses are left, when both go. The
// number of live uses left; -1 without a face.
int drv_face_remove_duplicate_curves(drv_face *face);

// "Processing UV domain topology...": every face that is not removed goes
// through drv_face_process_uv_topology. 0, or -5 when a face ran out of
// memory (the step then ends); a face failing otherwise is reported and
// the next one taken.
int drv_process_uv_topology(drv_cad *cad);
// The road of one face: 0 after a complete run (the face possibly
// removed), the failing status of the 2D import, the period origin or the
// move into the period window (after an error message), or -5.
int drv_face_process_uv_topology(drv_face *face);

// The periodic faces' window, which the parameter-plane processing asks
// for; the work is the periodicity's.
// The origin (u, v): from the image of a paired face's seam vertex when the
// face is declared periodic, else the least loaded place of a cost
// histogram over one period. 0; -1 when the face is not periodic or a
// period is 0; -5 memory; or the status of the image search.
int drv_face_best_period_origin(drv_face *face, double *origin);
// Moves the live edge uses into the window starting at origin and splits
// every uv point the move separates. 0 or -5.
int drv_face_dissociate(drv_face *face, const double *origin);

#endif
