#ifndef QV_PLEXURA_ONDREL_SUPPORT_MEM_H
#define QV_PLEXURA_ONDREL_SUPPORT_MEM_H

// The support points' working array and the copy of a patch's finished
// support triangulation into its record.

#include "plexura/kernel/ondrel_m/ondrel.h"

// support_mem.xyz with 3 * memory doubles (null when memory < 1; status 2
// on a failed allocation) / its release.
void pxr_alloc_support_xyz(xow *w);
void pxr_free_support_xyz(xow *w);
// The support just built in the msh arrays (np vertices, nt triangles as
// counted in TSMO[is].support) into the record's own arrays: the (u, v) of
// msh.vx[1..np], the np points of the packed xyz, and three vertex numbers
// a triangle (degree 1) or three vertices then three mid-edge nodes.
// Status 2 naming the array on a failed allocation.
void pxr_alloc_tsmo_support(xow *w, int is, const double *xyz);

#endif
