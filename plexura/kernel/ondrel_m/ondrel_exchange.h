#ifndef QV_PLEXURA_ONDREL_EXCHANGE_H
#define QV_PLEXURA_ONDREL_EXCHANGE_H

// A patch's boundary handed to the 2D patch meshers (communication 1: the
// caller's file; 2: the msh arrays) and what comes back.

#include <cstdio>

#include "plexura/kernel/ondrel_m/ondrel.h"

// Sets pinch_curve of TC2D[is] to a degenerate pole curve whose neighbours
// meet it closer than three element sizes ("p1" only), or 0.
void pxr_find_pinched_curve(xow *w, int is, int *ic);
// The boundary vertex and edge counts of patch is into its ms2d; the
// number of edges, the point intervals left over in remainder.
int count_dc(xow *w, int is, int *remainder);
// The most boundary edges of a patch; 0 with status 4 when a curve's
// points do not make whole edges.
int max_dc_edges(xow *w);
void put_dc(xow *w, std::FILE *file, int is);
// The straight pieces of each handed-over edge: 1, 2 or 4.
int put_dc_subedges(xow *w);
// The isotropic sizes at the patch mesh's vertices into the patch's hsiso.
void get_hsiso(xow *w, int is);

// The ms2d of patch is emptied for a result of `element` read from memory;
// null when the file channel has read it from file_name.
xo_ms *pxr_patch_mesh_result(xow *w, int is, const char *element);
// Its vertex, element and reference arrays (status 2 when one fails).
bool pxr_patch_mesh_arrays(xow *w, xo_ms &ms, int nodes, int np, int ne);
// The quad mesher's result into the patch's ms2d.
void get_ms2d_from_xoqms(xow *w, int is);

// ---- Size field of a patch (sizes, or 3D metrics when hgeo_flag > 9) ----
// One tensor (6 doubles from index 0) per field point of patch is.
void pxr_patch_aniso_tensors(xow *w, int is, double *tensors);
void pxr_aniso_size_field(xow *w, std::FILE *file, int is);
// Into the mesher's vertices, or to the file with communication 1.
void pxr_size_field(xow *w, std::FILE *file, int is);

// ---- Background of a later pass (the patch's BACKTC2D record) ----
// Its 2D mesh handed to the mesher: counts, vertices and element name in
// memory, or written to file_name with communication 1.
void put_background_ms(xow *w, int is);
// The sizes at its vertices (the four box corners left out) as (u,v)
// metrics into the mesher's background vertices, or as text on the file;
// the 6-value field of the 3D metrics when hgeo_flag > 9.
void pxr_background_size_field(xow *w, std::FILE *file, int is);
void pxr_aniso_background_field(xow *w, std::FILE *file, int is);

#endif
