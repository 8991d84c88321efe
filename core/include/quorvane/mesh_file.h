#ifndef QUORVANE_MESH_FILE_H
#define QUORVANE_MESH_FILE_H

/* Keyword mesh files: ".mesh" (text) and ".meshb" (binary), the form chosen
 * by the file name. Failures are reported as numbered messages through the
 * context (the mesh's context when writing).
 *
 * Quadratic elements (edges, triangles, quadrangles, tetrahedra) stand in a
 * file in one of two layouts: the extra-vertex layout (the element in its
 * base keyword, its extra vertices in "ExtraVerticesAt..."), or the Ardeo
 * layout (linear elements in the base keyword, quadratic ones with their
 * extra vertices in "EdgesP2", "TrianglesP2", "QuadrilateralsQ2",
 * "TetrahedraP2"). */

/* Threads: the table of open files is process-wide and locked: meshes may be
 * read and written on several threads at once, as long as no two calls at
 * once name the same file or use the same mesh. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/status.h"

/* Option keys: each pair is an int key followed by its value. */
/* Reading, int: how quadratic elements are read, for each family:
 * 1 extra-vertex keywords only, 2 P2/Q2 keywords only, 3 (default) P2/Q2
 * when it has lines and the extra-vertex keyword has none, 4 P2/Q2 whenever
 * it has lines. */
#define QUORVANE_MESH_READ_QUADRATIC_MODE 10
/* Reading, int *: receives the layout read (QUORVANE_MESH_LAYOUT_...). */
#define QUORVANE_MESH_READ_LAYOUT_OUT 11
/* Writing, int: the layout written, 5 (default) or 6. */
#define QUORVANE_MESH_WRITE_LAYOUT 11
/* Writing, int: the file version, 1 (single precision), 2 (default) or 3
 * (8-byte file positions; not read back by this library). */
#define QUORVANE_MESH_WRITE_VERSION 12

#define QUORVANE_MESH_LAYOUT_EXTRA_VERTICES 5
#define QUORVANE_MESH_LAYOUT_ARDEO 6
/* Read with the default modes, at least one family from its P2/Q2 keyword. */
#define QUORVANE_MESH_LAYOUT_MIXED 7

QUORVANE_BEGIN_DECLS

/* A new in-memory mesh of ctx read from the file, or NULL after reporting
 * what failed. The caller owns the mesh. */
QUORVANE_API quorvane_mesh_t *quorvane_mesh_new_read_mesh(quorvane_context_t *ctx, const char *name);
/* The same with n option pairs (READ keys); the first unknown key ends the
 * options. */
QUORVANE_API quorvane_mesh_t *quorvane_mesh_new_read_mesh_extended(quorvane_context_t *ctx, const char *name,
                                                                   int n, ...);

/* Writes any mesh through its accessors: 0 when the file has been written
 * completely, -1 after a failure, which leaves the name with what it held
 * (see quorvane/unfinished_files.h). */
QUORVANE_API quorvane_status_t quorvane_mesh_write_mesh(quorvane_mesh_t *mesh, const char *name);
/* The same with n option pairs (WRITE keys); the first unknown key ends the
 * options. */
QUORVANE_API quorvane_status_t quorvane_mesh_write_mesh_extended(quorvane_mesh_t *mesh, const char *name,
                                                                 int n, ...);

QUORVANE_END_DECLS

#endif
