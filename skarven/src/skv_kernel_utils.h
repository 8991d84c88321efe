#ifndef SKV_KERNEL_UTILS_H
#define SKV_KERNEL_UTILS_H

// Small operations on a subdomain's kernel beside the session: freeing its
// per-element work tables, resetting its parameters, a view of it as a
// core mesh, a constrained-triangle lookup and a vertex relaxation.

#include "skarven/kernel/skv_kernel.h"

// Tag, mark and vertex tables; the next use allocates them again.
void skv_free_kernel_work_tables(skv_kernel *kernel);
int skv_kernel_reset_parameters(skv_kernel *kernel);
// The kernel's own core-mesh view, made on first use; its stale mark cleared.
int skv_kernel_mesh_view(skv_kernel *kernel, quorvane_mesh_t **out);
int skv_clear_negative_tetra_marks(skv_kernel *kernel);
// The entry of constrained triangle (u, v, w) in any order, 0 none.
int skv_find_constrained_triangle(const skv_kernel *kernel, int u, int v, int w);
// Accepts a move of vertex a toward the regular apexes over its ball's
// faces: non-zero keeps it.
typedef int (*skv_accept_fn)(const double *point, void *user_data);
int skv_relax_vertex(skv_kernel *kernel, int a, const qv::int_array *ball, double factor, int *accepted,
                     skv_accept_fn accept, void *user_data);
// Stores value in the record's second word once: -1 for a null record, a
// zero value or a word already set.
int skv_set_once(int *record, int value);

#endif
