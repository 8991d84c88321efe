#ifndef SKV_CONSTRAINTS_H
#define SKV_CONSTRAINTS_H

// Tables of edges and faces by vertex numbers (required, constrained), and
// the floods that find the faces on the boundary of a subdomain piece.

#include "skarven/kernel/skv_kernel.h"
#include "skarven/kernel/skv_shell.h"
#include "skarven/kernel/skv_tables.h"

// A table of `width`-int tuples with the given buckets and capacity (at
// least 1 each); nullptr when memory runs out.
skv_constraint_table *skv_constraint_table_new(int width, int buckets, int capacity);
// The entry holding the tuple as a set of vertices, or 0.
int skv_constraint_table_find(const skv_constraint_table *table, int width, const int *tuple);
// Appends the tuple unless present (tail of its chain): 0, or -5 without
// buckets or memory (the table as it was).
int skv_constraint_table_add(skv_constraint_table *table, int width, const int *tuple);
// Appends the tuple at the head of its bucket without a duplicate test: 0,
// or -5 (the table as it was).
int skv_constraint_table_push_front(skv_constraint_table *table, int width, const int *tuple);
// The first entry of the tuple's bucket, 0 none.
int skv_constraint_table_bucket_head(const skv_constraint_table *table, int width, const int *tuple);
// Unlinks the entry holding the tuple (any order) from its bucket; its
// number is not reused. 1 when one was found.
int skv_constraint_table_unlink(skv_constraint_table *table, int width, const int *tuple);
// Entries and links for `capacity` tuples (the count is cut to it): 0, or
// -5 with the table's storage as it was, its capacity unchanged.
int skv_constraint_table_set_capacity(skv_constraint_table *table, int width, int capacity);
// Empties the table: count 0, buckets cleared.
void skv_constraint_table_clear(skv_constraint_table *table);
// 1 when (a, b, c) is a required face; only fixed vertices can be.
int skv_is_required_face(const skv_kernel *kernel, int a, int b, int c);


int skv_constrain_edge(skv_kernel *kernel, int a, int b);
int skv_constrain_face(skv_kernel *kernel, int a, int b, int c);
// The apex faces (a,c,d), (b,d,c), (a,d,b) and edges (a,d), (b,d), (c,d)
// of a tetrahedron built on (a, b, c) with apex d.
int skv_constrain_apex_faces_edges(skv_kernel *kernel, int a, int b, int c, int d);
int skv_create_constraint_tables(skv_kernel *kernel, int n);
void skv_reset_constraint_tables(skv_kernel *kernel);
void skv_free_constraint_tables(skv_kernel *kernel);
// The required-edge and required-face tables from the kernel's edges and
// faces, without duplicates. 0 or -5.
int skv_build_required_tables(skv_kernel *kernel);
// The same with the three edges of every required face among the edges:
// the tables of the boundary recovery. 0 or -5.
int skv_build_recovery_tables(skv_kernel *kernel);
void skv_free_required_tables(skv_kernel *kernel);
int skv_clear_tetra_flags(skv_kernel *kernel);
// Grows the list to every tetrahedron reachable without crossing a required
// face. 0 or -5.
int skv_flood_within_required_faces(skv_kernel *kernel, qv::int_array *list);
// Adds to `table` the boundary faces of t's component that are not required
// (once per component while tetra_flags stay set). 0 or -5.
int skv_collect_interface_faces(skv_kernel *kernel, int t, skv_constraint_table *table);

#endif
