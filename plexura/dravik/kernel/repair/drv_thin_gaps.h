#ifndef DRV_THIN_GAPS_H
#define DRV_THIN_GAPS_H

// Short free edges closing thin gaps between other free edges, stolg
// artefacts (two free edges leaving one point side by side), thin strips
// and edge uses tiny in a face's parameter plane.

#include "plexura/dravik/kernel/model/drv_cad.h"

// Collapses the free edges shorter than the sewing tolerance that close a
// gap between two close free edges (every short edge of a class used three
// times or more with force_shared), shortest first, then merges the far
// ends of stolg artefacts. *collapsed gets the count. 0 or -5.
int drv_close_thin_gaps(drv_cad *cad, int *collapsed, int force_shared);
// Collapses the short free edges and identifies the free edges the
// collapse brings together. 0 or -5.
int drv_close_thin_strips(drv_cad *cad);
// Removes the edge uses tiny in the face's parameter plane (8041), or
// reports them kept (8042) when they are input edges and tiny uv edges are
// not to be removed. 0.
int drv_face_remove_tiny_edges(drv_face *face);

#endif
