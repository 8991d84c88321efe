#ifndef QV_CLEANER_TAVREL_ZONE_LAYERS_H
#define QV_CLEANER_TAVREL_ZONE_LAYERS_H

// The zone-layer mesher's rows: along one zone of the front (zone mode),
// each front edge p2 -> p3 gets a quadrangle (a, p2, p3, d) whose new
// corners lie at the wanted size on the bisector of a wide end angle or on
// the inward normal of a reversal; a corner end takes the front point
// beyond it. A step that cannot be made leaves the layer incomplete and
// the caller gives the zone up.

#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// What a zone-layer run works on: the front (zone mode), the plane point
// grid, the result's points and elements (4 words each) with their counts
// and capacities.
struct pm_layer_run {
  pm_memory M;
  word *front = nullptr;
  const pm_paving_grid *grid = nullptr;
  double *uv = nullptr;
  double *xyz = nullptr;
  word *elements = nullptr;
  word np = 0, ne = 0;
  word npmax = 0, nemax = 0;
};

// The edge at the cursor: points p1 (before) .. p4, the sizes at p2 and
// p3, the zone words of the four entries.
struct pm_stencil {
  word p[4] = {};
  double s2 = 0.0, s3 = 0.0;
  word zone[4] = {};
};
void pm_front_read_stencil(pm_memory M, const word front[10], pm_stencil &st);

// zpret2d (the new corners of an edge) answers: case 0 A and B, 1 only B, 2 only A, 3 none, 4 a
// degenerate edge (after code 16 and the error exit); the turns of the
// edge directions and the new points A (at p2) and B (at p3).
struct pm_layer_points {
  word kase = 3;
  double theta_a = 0.0, theta_b = 0.0;
  double a[2] = {}, b[2] = {};
};
void zpret2d(const double *uv, const pm_stencil &st, pm_layer_points &out);

// One new corner X of size s: created (accepted 1, a new point) or
// refused (accepted 0; merged 1 with the front point it fell on). A near
// point of another loop is refused too (other_loop, point N): taking it
// would join the loops through one point. entry: the front entry of the
// near point found, -1 when none. Out of point room: code 6 and the error
// exit.
struct pm_placed {
  word accepted = 0, point = 0, merged = 0, entry = -1;
  bool created = false, other_loop = false;
};
void pm_place_layer_point(pm_layer_run &run, const double x[2], double size, pm_placed &out);

// Whether the quadrangle (a, p2, p3, d) of front code `code` may be built:
// convex, crossing no front segment, no front point near the cursor in it.
// A refused element of codes 3, 5, 6 withdraws its new points (np).
void pm_check_new_quad(pm_layer_run &run, word code, word a, word p2, word p3, word d, word &accepted);

// crecou (create a layer, "couche"): one row on zone z. cause: 0, 1 the zone not found on the front (with
// incomplete 0: the layer loop ends) or a point outside the patch box, 2 a
// point refused, 3 a point that would make a triangle, 4 an element
// refused. Element room: code 6 and the error exit.
void crecou(pm_layer_run &run, word z, word &cause, word &incomplete);

// A point outside the patch box (pm_state().patch_box).
bool pm_outside_patch_box(const double x[2]);
// Builds (a, p2, p3, d) at the cursor: the grid follows, the element is
// appended and the front updated by `code`. false without element room
// (code 6 and the error exit).
bool pm_append_layer_quad(pm_layer_run &run, word code, word a, word p2, word p3, word d, word ea, word ed);

// zonemaj (zone update, "mise a jour"), between layers: zone z described
// again on the front (edge count, end
// angles, the sizes of its next layer, its weights running linearly by arc
// length from the left size to the right one). removed 1 when the zone is
// no longer on the front (it is taken out of the table).
void zonemaj(pm_memory M, const double *uv, word front[10], word z, word &removed);
// vercou (check a layer, "verification de couche"), after a row on zone
// z: a run of new points starting at a corner gets
// its closing quadrangle; a layer of another shape gives the zone up
// (removed 1: its marks leave the front, the zone leaves the table).
void vercou(pm_layer_run &run, word z, word &removed);

}  // namespace tavrel

#endif
