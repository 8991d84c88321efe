#ifndef QV_PLEXURA_ONDREL_PATCH_MESH_H
#define QV_PLEXURA_ONDREL_PATCH_MESH_H

// One patch meshed in its parameter plane by the 2D patch meshers.

#include "plexura/kernel/ondrel_m/ondrel.h"

// Meshes patch is; a failure is reported, left in TC2D[is].status and the
// patch reset, except an interruption without worker threads, which stays
// in the error record for the driver.
void generate_mesh_patch(xow *w, int is);
void create_ms2d_cont(xow *w, int is);
void get_ms2d_cont(xow *w, int is);
// The launch of a later pass, adapted to the patch's background mesh
// (BACKTC2D) and its sizes; its read-back (exchange files x.0.1).
void create_ms2d_disc(xow *w, int is);
void get_ms2d_disc(xow *w, int is);
void get_ms2d_from_xotms(xow *w, int is);
void get_ms2d_from_file(xow *w, int is);
// Patch is's 2D mesh into file_name as a mesh file: in (u, v) (dimension 2,
// every vertex and element) or in space (3: the box corners and the
// elements outside the patch left out); status 3 when it cannot be opened.
void pxr_write_ms2d_mesh(xow *w, int is, int dimension);
// What was handed to the patch mesher in memory, as mesh files into
// file_name: the boundary vertices (dimension 2 in (u, v), 3 on the face)
// with every handed-over edge in its straight pieces, referenced by curve;
// the background vertices with their metric circles and its inner
// triangles. Status 3 when the file cannot be opened.
void write_intermed_dc(xow *w, int is, int dimension);
void write_intermed_hs(xow *w, int is);
// The traced patch's dump "<debug directory>/intermed-<refs>-<what>" by
// write(w, is, dimension): only in debug runs with intermedfile 1 and refs
// naming patch is's face; a dump that fails leaves the run as it was.
void traced_dump(xow *w, int is, const char *what, int dimension, void (*write)(xow *, int, int));

#endif
