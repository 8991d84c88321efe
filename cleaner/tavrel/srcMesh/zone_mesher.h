#ifndef QV_CLEANER_TAVREL_ZONE_MESHER_H
#define QV_CLEANER_TAVREL_ZONE_MESHER_H

// The zone-layer quadrangle mesher (algorithm -6): rows of quadrangles
// grown inward from chosen stretches of the contour (zones), pass after
// pass, each zone with its own size, growth and number of layers; the
// rest of the patch is then paved and merged in.
//
// Through the patch entry the zones are the patch's forced lines: line k
// is zone k (its edges in line order must chain along the contour), and
// the four zone words are the addresses of four arrays of one value per
// line: CONTRA (words), NBCOMX (words, the most layers), TAILLE (doubles,
// the first layer's size) and PROPAZ (doubles, the growth per layer). A
// zero word takes the default for every zone: CONTRA 0, NBCOMX 1, TAILLE
// the mean length of the zone's edges, PROPAZ 1. The patch's interior
// points are interior points to this mesher (code 8, as for the paving);
// it has no forced points of its own.

#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// The zone description of a patch; arrays of nz values (zone_edges: the
// pairs of every zone, zone after zone).
struct pm_zone_set {
  word nz = 0;
  const word *nbarez = nullptr;
  const word *zone_edges = nullptr;
  const word *contra = nullptr;
  const word *nbcomx = nullptr;
  const double *taille = nullptr;
  const double *propaz = nullptr;
};

// Fills patch.zone_words with the four arrays' addresses (null: 0).
void pm_set_zone_words(pm_patch &patch, const word *contra, const word *nbcomx, const double *taille,
                       const double *propaz);

// qzpr2d (quadrangles by zones of priority, 2D): the mesher on np points
// (the contour ones first: contour edge k starts
// at point k), nc components with their edge counts, ne edges (the
// contour's, then further ones), `forced` forced points. The mesh's uv and
// xyz hold the points; its vertex and element counts come in as
// capacities and go out as counts (0 and 0 after a failure). Errors of the
// zones (codes 14, 15, 11, 13, 21) take the error exit; interior points
// give code 8 and no element.
void qzpr2d(pm_memory M, pm_patch_mesh &mesh, word np, word nc, const word *component_edges, word forced,
            const word *edges, word ne, const pm_zone_set &zones, double size_factor, word triangle_mode);

// pzpr2d (its working part): the layer loop and the closing by paving
// over the np contour points.
void pzpr2d(pm_memory M, pm_patch_mesh &mesh, word nc, const word *component_edges, const word *points, word np,
            word npmax, word nemax, const word *zone_edges, double size_factor, word triangle_mode);

// The live loops of the front as the contours of a new patch: points
// (uv, xyz) and their old numbers (table) in loop order, the points per
// loop (counts), edges (m, m + 1) closing on each loop's first point; the
// loop of largest area first. Loops of fewer than three points are left
// out. m: the point (and edge) count; loops: their number.
void pm_front_to_contour(pm_memory M, word front[10], double *new_uv, const double *uv, double *new_xyz,
                         const double *xyz, word &m, word *counts, word &loops, word *edges, word *table);

// Appends the paved mesh (its first m points are the old points table[])
// to the result: points above m after the result's, vertices renumbered,
// the extra words copied. A result without room: code 6 and the error exit
// before anything is written (false).
bool pm_merge_paved_mesh(pm_patch_mesh &mesh, word npmax, word nemax, word paved_ne, word paved_np,
                         const word *paved_elements, const word *paved_extra, const double *paved_uv,
                         const double *paved_xyz, word m, const word *table);

// After zone z left the table, the n slots of a layer pass follow: later
// zones move down by one, z's own slot is gone (-1); trace: one line a slot.
void pm_follow_zone_removal(word *indir, word n, word z, bool trace);

// The glue's generation-error indicator (read by nobody).
void pm_flag_generation_error(word value);

}  // namespace tavrel

#endif
