#ifndef SKV_RESULTS_H
#define SKV_RESULTS_H

// A finished subdomain handed to the session: its mesh as a core mesh and
// its global numbers as lists; the live view of a subdomain's kernel and
// its numbering files.

#include "skarven/src/skv_subdomain.h"

// A new in-memory mesh, detached from the context (the caller owns it):
// coordinates in user units, tags 0 beyond the tag tables. 0, -5 or the
// first setter's error; *out null on failure.
int skv_export_subdomain_mesh(skv_subdomain *record, quorvane_mesh_t **out);
// Item j - 1 of the list is the global number of mesh entity j. 0 or -5.
int skv_copy_vertex_global(const skv_subdomain *record, qv::int_array **out);
int skv_copy_edge_global(const skv_subdomain *record, qv::int_array **out);
int skv_copy_face_global(const skv_subdomain *record, qv::int_array **out);
int skv_copy_tetra_global(const skv_subdomain *record, qv::int_array **out);

// A callback mesh reading the kernel; one per record, owned by it.
int skv_make_mesh_view(skv_subdomain *record, quorvane_mesh_t **out);
int skv_delete_mesh_view(skv_subdomain *record, quorvane_mesh_t *mesh);
// "<base>.glo" (the global numbering) and "<base>.msg" (the neighbours).
int skv_write_numbering_files(skv_subdomain *record, const char *base);

#endif
