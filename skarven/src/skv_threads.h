#ifndef SKV_THREADS_H
#define SKV_THREADS_H

// The threads build's run: subdomain tasks on a worker pool, then on the
// calling thread the region classes between the phases, the global
// numbering, the input tags, the per-subdomain results and the merged mesh.

#include "skarven/src/skv_pool.h"
#include "skarven/src/skv_subdomain.h"

// The three task bodies: the operation's status in task->result; 0.
int skv_task_run_split(void *task);
int skv_task_run_required(void *task);
int skv_task_run_final(void *task);

// The task bodies a run pushes; the tests put their own in.
struct skv_task_bodies {
  skv_task_callback split, required, final;
};
extern const skv_task_bodies skv_default_task_bodies;

// 0 or the first failure met.
int skv_threads_mesh_driver(skv_session *session);
int skv_threads_mesh_driver_with(skv_session *session, const skv_task_bodies *bodies);

// Each over the driver's list of subdomains in phase-1 order; 0, -5 or the
// failing call's status.
int skv_threads_merge_interfaces(skv_session *session, skv_subdomain **list, int count);
int skv_threads_global_numbering(skv_session *session, skv_subdomain **list, int count);
int skv_threads_fill_tags(skv_session *session, skv_subdomain **list, int count);
int skv_threads_restore_coordinates(skv_session *session, skv_subdomain **list, int count);
int skv_threads_merge_mesh(skv_session *session, skv_subdomain **list, int count);

// The steps both builds share. A number table of exactly n entries, the
// new ones 0; n = 0 frees it. 0 or -5.
int skv_resize_number_table(skv_number_table &table, int n);
// The vertex table sized to the kernel's vertices (box vertices too when
// it was empty), unused edge and triangle tables freed, the tetrahedron
// table sized to the kernel's tetrahedra. 0 or -5.
int skv_size_number_tables(skv_subdomain *record);
// Global numbering, in both builds over the parts (subdomains or ranks)
// in one order. Provisional vertex numbers are those above `inputs`: each
// distinct one in `order` (every part's, concatenated), by first
// appearance, gets the next number after *last, which ends as the last
// given; the tables' provisional entries are rewritten to them. 0, -1 when
// an entry is not in `order`, -5.
int skv_number_provisional(const int *order, int n, int inputs, skv_number_table *const *tables, int count,
                           int *last);
// A part's new vertices (entries 0) and its tetrahedra, numbered after the
// parts before it: counts holds per part its new vertices and tetrahedra
// (skv_count_new_entities), vertices start after `vertex_start`. 0, or -5
// past INT_MAX.
int skv_number_new_entities(skv_number_table &vertices, skv_number_table &tetrahedra, const int *counts, int index,
                            int vertex_start);
void skv_count_new_entities(const skv_subdomain *record, int counts[2]);
// The result slots, one per subdomain of the list. 0, -5 or a copy's status.
int skv_export_results(skv_session *session, skv_subdomain **list, int count);

// The input's vertex, edge and triangle tags by global number (quadrangles
// as their two triangles); nonzero[k] says whether any tag of kind k is.
struct skv_input_tags {
  int counts[3];
  int nonzero[3];
  int *items[3];
};
int skv_read_input_tags(quorvane_mesh_t *input, int nv, int ne, int nf, skv_input_tags *tags);
void skv_free_input_tags(skv_input_tags *tags);
// The record's tag tables from its global numbers. 0 or -5.
int skv_fill_tags(skv_subdomain *record, const skv_input_tags &tags);

// The input's vertex coordinates as read, three per global number (*xyz
// null when nv is 0). 0, -5 or the getter's status.
int skv_read_input_coordinates(quorvane_mesh_t *input, int nv, double **xyz);
// A finished subdomain's input vertices take the coordinates they were read
// with: the kernel's frame and its way back round them. 0, or -1 (said)
// when the kernel is not finished or a tetrahedron turns flat or inverted.
int skv_restore_input_coordinates(skv_subdomain *record, const double *xyz, int nv);

inline constexpr char kSkvNoClosedVolume[] =
    "No closed volume to mesh: every region of the input touches the outside\n";

#endif
