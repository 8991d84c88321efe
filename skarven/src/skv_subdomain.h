#ifndef SKV_SUBDOMAIN_H
#define SKV_SUBDOMAIN_H

// One subdomain on its way from the input surface to its tetrahedra: the
// input it still has to insert, its kernel, the global numbers and tags of
// its entities, the range of subdomain numbers it stands for and its
// interface data.

#include "skarven/kernel/skv_kernel.h"
#include "skarven/src/skv_session.h"

struct skv_input_vertex {
  double x, y, z;
  float weight;  // local size estimate from the edges around the vertex
  int global;    // 1-based index in the whole input
};

// Vertex numbers v > the kernel's count at phase 1 stand for input vertex
// v - that count.
struct skv_input_edge {
  int v[2];
  int global;
};

struct skv_input_triangle {
  int v[3];
  int global;
};

// A face of a tetrahedron of a region of positive class.
struct skv_interface_face {
  int a, b, c;      // the tetrahedron's face order
  int region_class;  // > 0
  int triangle;      // matching required triangle, 0 none
  int orientation;   // 1 same cyclic order, -1 reversed, 0 none
};

struct skv_split_grid;

// A table of global numbers or tags: item i - 1 belongs to entity i.
struct skv_number_table {
  int count;
  int *items;
};

struct skv_subdomain {
  skv_session *session;  // borrowed
  skv_kernel *kernel;    // owned
  quorvane_mesh_t *view;  // owned, null until made
  int nv_in, ne_in, nf_in;
  skv_input_vertex *vertices_in;
  skv_input_edge *edges_in;
  skv_input_triangle *faces_in;
  int input_offset;
  int nv_total, ne_total, nf_total;
  skv_number_table vertex_global, edge_global, face_global, tetra_global;
  int next_vertex_number, last_vertex_number;
  skv_number_table vertex_tags, edge_tags, face_tags, tetra_tags;
  int first, mid, last;
  int interface_count;
  skv_interface_face *interfaces;
  qv::key_map<qv::triple_key> *face_map;  // global vertex triple -> tetrahedron
  skv_split_grid *grid;
  int sequential_road;  // meshed whole by the sequential road: phase 2 has nothing left to do
  int quiet_missing_reports;  // the kernel's lists of missing entities held back (a try to be taken again)
};

// A record with its kernel, the kernel's messages translated, the
// session's parameters in the kernel; null when memory runs out.
skv_subdomain *skv_subdomain_new(skv_session *session);
void skv_subdomain_delete(skv_subdomain *record);
// `record` takes what `from` holds and `from` what `record` held (so that
// deleting `from` frees the old contents); the kernels' callbacks follow
// their records.
void skv_subdomain_swap(skv_subdomain *record, skv_subdomain *from);
void skv_subdomain_free(void *record);  // the same, as a callback
// Counts: 0 frees, > 0 resizes, < 0 leaves alone. 0 or -5.
int skv_resize_input_records(skv_subdomain *record, int nv, int ne, int nf);
int skv_trim_input_records(skv_subdomain *record);
// The kernel's message callback: kernel numbers become global numbers.
int skv_translate_kernel_message(quorvane_message_t *message, void *record);
// Both halves of a split share one frame.
void skv_copy_kernel_frame(const skv_subdomain *from, skv_subdomain *to);

// The first subdomain, numbers 1..n, from the session's input mesh.
int skv_subdomain_from_input(skv_session *session, skv_subdomain **out);
int skv_load_input_mesh(skv_subdomain *record, quorvane_mesh_t *mesh);
int skv_compute_vertex_weights(skv_subdomain *record, double *smallest_edge);
// The kernel's box, armour and occupancy grid around the input records'
// vertices (bounds lo..hi, smallest edge length), and the records' vertex
// numbers moved past the armour. 0 or -1.
int skv_prepare_subdomain_kernel(skv_subdomain *record, const double lo[3], const double hi[3], double smallest);

#endif
