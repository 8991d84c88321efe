#ifndef DRV_CLEANING_H
#define DRV_CLEANING_H
// Cleaning passes of the driver over the working CAD's topology in space:
// seams of periodic faces.

#include "drv_cad.h"

// Joins the free ends of a face's seam that meet in space beside each
// other along the boundary, then sews the free uses joining the same two
// points that run together; always 0.
int drv_process_periodic_faces(drv_cad *cad);

#endif
