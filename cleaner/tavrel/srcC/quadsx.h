#ifndef QV_CLEANER_TAVREL_QUADSX_H
#define QV_CLEANER_TAVREL_QUADSX_H

// The quad post-processor: the contour triangles of a quad-dominant patch
// mesh turned into quadrangles where the measures allow, the obsolete
// elements dropped and the free vertices smoothed.

#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcC/quadsx_support.h"

namespace tavrel {

// Runs on `mesh`, whose arrays come from the allocation wrappers and may be
// reallocated (the caller takes the pointers back from the record). `patch`
// gives the contour vertex count (its vertex_count) and the components.
// 0, or -5 when memory ran out anywhere (a stage or the smoothing that went
// on without it included): the mesh's arrays are then still its own but
// its content is not to be used.
int quadsx(quadsx_mesh &mesh, const pm_patch &patch, double threshold, word quality_check);

// A working mesh copied from a patch mesh (nodes_per_element 3 or 4) with
// zeroed marks and contour counts; false with nothing held when memory
// runs out. The copy back fits the caller's capacities or is refused
// (false, the caller's mesh untouched).
bool quadsx_mesh_copy(quadsx_mesh &out, const pm_patch_mesh &in);
bool quadsx_mesh_write_back(const quadsx_mesh &in, pm_patch_mesh &out);
void quadsx_mesh_free(quadsx_mesh &mesh);
// The post-processor on a copy of `m`, written back only when the run
// completed with a sound mesh that fits m's capacities: true then; false
// with `m` as it was.
bool quadsx_post_process(pm_patch_mesh &m, const pm_patch &patch, double threshold, word quality_check,
                         surface_eval surface, word user_data, word algorithm);
// Every element turning counter-clockwise at each corner in (u, v) and no
// quadrangle folded in space. Some treatments keep a folded quadrangle when
// the quality check is off; the patch entry then keeps the algorithm's mesh.
bool quadsx_mesh_is_sound(const quadsx_mesh &mesh);

// The fan of contour triangles around one contour vertex (the pivot), as
// two walks through the neighbour slots count it.
struct quadsx_fan {
  word pivot = 0;
  word first_stop = 0;
  word before_first_stop = 0;
  word second_stop = 0;
  word before_second_stop = 0;
  word singles = 0;  // triangles with one contour vertex
  word multis = 0;   // triangles with more
  word quads = 0;
};

// Adds to the fan's counters; writes its elements only when a pivot is
// found. `excluded` is never entered (0: none).
void quadsx_classify_fan(const quadsx_processor &processor, quadsx_fan &fan, word excluded, word triangle,
                         const quadsx_mesh &mesh, word both_ways);
// The stage sequence on one contour triangle: classify its fan and hand it
// to the treatment that fits. `next_element` receives the first stop.
void quadsx_treat_contour_triangle(quadsx_processor &processor, quadsx_mesh &mesh, double threshold,
                                   word &remaining, word triangle, word &contour_count, word &vertex_count,
                                   word &next_element, word quality_check);

// The second phase over the contour-triangle list slots[1 .. length] (0:
// done), each live contour triangle handed to `treat`. Passes end when one
// leaves `remaining` unchanged; treatments that undo each other are stopped
// after length + 10 passes. The passes made past the first.
using quadsx_treatment = void (*)(quadsx_processor &, quadsx_mesh &, double, word &, word, word &, word &,
                                  word &, word);
word quadsx_second_phase(quadsx_processor &processor, quadsx_mesh &mesh, const pm_patch &patch, word *slots,
                         word length, double threshold, word quality_check, word &remaining, word &vertex_count,
                         word n0, quadsx_treatment treat);

// A fan of n single-contour triangles T1 .. Tn around P between the
// quadrangles F (beside T1) and E (beside Tn): rebuilt so that no fan
// triangle keeps P; `remaining` lowered by the contour triangles removed.
void quadsx_treat_quad_fan(quadsx_processor &processor, quadsx_mesh &mesh, word n, word q, word f, word t1,
                           double threshold, word e, word tn, word contour_count, word &vertex_count,
                           word &remaining, word p, word quality_check);
// The one-triangle rebuild at F: a new vertex V between P and R = F's
// other shared vertex, T a quadrangle holding V, F with V for R and a new
// triangle (R, S, V). 1 made, -1 not made (nothing changed).
word quadsx_split_end_quad(quadsx_processor &processor, quadsx_mesh &mesh, word f, word t, double threshold,
                           word contour_count, word &vertex_count, word p, word quality_check);

}  // namespace tavrel

#endif
