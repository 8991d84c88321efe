#ifndef QV_HYB_LAYER_BUILD_H
#define QV_HYB_LAYER_BUILD_H

// One boundary layer grown on the working mesh: the layer's vertices, the
// element faces added to the interface front and its conflict grid, the
// parallel conflict pass (one hold per front face), the element build that
// collapses held elements, the front update and the move of the boundary
// faces onto the new layer.
//
// The kernel does not see the session: what the layer needs of it comes in
// a settings record.

#include "common/plp/plp.h"
#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/grid/hyb_conflict_grid.h"
#include "hybrid/kernel/kmesh/kmesh.h"

struct hyb_layer_settings {
  int verbose;
  int decrease;      // collision mode decrease: conflicting columns shortened
  double gradation;  // for the decrease mode
  plp_context *pool; // the layer stage's workers
  // Messages (code 0) and progress in percent; either may be null. They
  // are called from worker 0 of the pool as well as the calling thread.
  void (*message)(void *user, int code, const char *text);
  void (*progress)(void *user, double percent);
  void *user;
  // A failing element first lowers its corners (down to a tenth of their
  // height, the neighbours' heights evened out) and is held only where
  // that does not make it pass. Off: held at once.
  int shrink;
};

// Holds, one per front face (non-zero: the face's element is held), or
// null when memory runs out or the pool cannot take the work. With
// `retest`, a face whose entry is 0 is not tested again and passes.
int *hyb_layer_detect_conflicts(const hyb_layer_settings *settings, const hyb_front *front,
                                const hyb_front *interface, const int *order, const kmesh *k, const int *vertexmap,
                                int count, int stride, int shift, const char *retest = nullptr);

// Spreads holds to quadrangles whose linked corners meet a held element,
// then writes one element per growing face into the pyramid list, a held
// one collapsed onto its bottom and its face stopped for later layers.
// 0, or -5 when the pyramid list is full.
int hyb_layer_build_elements(const hyb_layer_settings *settings, kmesh *k, hyb_front *front,
                             const hyb_front *interface, int *hold, const int *order, int count, int stride,
                             int shift);

// The layer core over the layer front (built from the working mesh's
// faces). 0; -1 when a work array, the interface or the verdicts cannot be
// made; -5 when a list or table is full.
int hyb_build_layer(const hyb_layer_settings *settings, kmesh *k, hyb_front *front, int tag_count,
                    const int *tags);

// Thin walls: where the line along a vertex's vector meets another face of
// the working mesh closer than 2.5 times the column's total height (`layers`
// layers from `heights` through the height function), the vertex's
// column is made to fill 0.4 of that distance (opposite columns stop
// short of each other), the scales blended along the
// faces' edges as the shrink does: its layers above the first are
// shortened first (down to a tenth, through `upper_scale`), the first
// only where that is not enough. Run before the first layer. 0, or -1
// when memory runs out.
int hyb_fit_layers_to_thickness(kmesh *k, int layers, double gradation);

// One layer: the core, then the boundary faces moved onto the new layer and
// the elements filed as hexahedra. 0, or the core's failure (the faces are
// then left where they were, and the caller stops the layer stage).
int hyb_layer_step(const hyb_layer_settings *settings, kmesh *k, hyb_front *front, int tag_count,
                   const int *tags);

#endif
