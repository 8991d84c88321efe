#ifndef QV_PLEXURA_FACE_MESHER_H
#define QV_PLEXURA_FACE_MESHER_H

// The face mesher object: one CAD face meshed in its parameter space. The
// caller gives callbacks, a (u,v) box, parameters by name and the face's
// boundary (vertices with sizes, edges); compute drives a face mesher core
// and keeps its result (vertices with (u,v), xyz and sizes, triangles with
// an outside mark) until the object is deleted.
//
// Input and result numbers are 1-based. Statuses: 0, -1 for a null object
// or an index out of range, -5 when memory runs out.

#include <cstdint>

#include "plexura/kernel/fmc/pxr_fmc.h"
#include "quorvane/context.h"

// The core a face mesher drives, reached through a table so that a process
// (and a test) can give its own.
struct pxr_fm_core_entries {
  pxr_fmc *(*create)(quorvane_context_t *context, int more_vertices, int edge_count, int more_triangles,
                     pxr_fmc_surface_fn surface, void *surface_data, double du2, double dv2,
                     const double box_min[2], const double box_max[2]);
  void (*destroy)(pxr_fmc *core);
  int (*set_vertex)(pxr_fmc *core, int i, const double uv[2], const double xyz[3], int required, int id);
  int (*set_uv_box)(pxr_fmc *core, const double min[2], const double max[2]);
  int (*add_edge)(pxr_fmc *core, const int pair[2], int internal, int tag);
  // The stages, in this order.
  int (*insert_boundary)(pxr_fmc *core);
  int (*enforce_edges)(pxr_fmc *core);
  int (*classify)(pxr_fmc *core, int delete_outside);
  int (*swap_prepass)(pxr_fmc *core);
  int (*generate)(pxr_fmc *core);
  int (*optimise)(pxr_fmc *core);
  int (*compact)(pxr_fmc *core);
};

const pxr_fm_core_entries *pxr_default_fm_core_entries();

struct pxr_fm_input_vertex {
  double uv[2];
  double xyz[3];
  std::int32_t id;  // the caller's global vertex number, whole
};

struct pxr_fm_input_edge {
  int v[2];
  std::int32_t id;  // CAD edge id, whole
  unsigned mark : 1;
};

struct pxr_fm_input {
  int vertex_count;
  pxr_fm_input_vertex *vertices;
  float *sizes;  // nine per vertex
  int edge_count;
  pxr_fm_input_edge *edges;
};

struct pxr_fm_element {
  int v[4];
  unsigned char kind;  // 3
  unsigned char flags;  // bit 0: outside
};

struct pxr_fm_result {
  int vertex_count;
  double *vertices;  // (u, v, x, y, z) per vertex
  float *sizes;      // nine per vertex, zero where the core gave none
  int element_count;
  pxr_fm_element *elements;
};

using pxr_fm_size_fn = pxr_fmc_size_fn;

struct pxr_face_mesher {
  quorvane_context_t *context;
  const pxr_fm_core_entries *core;
  pxr_fm_size_fn size_function;
  void *size_user_data;
  int discrete;
  pxr_fmc_surface_fn surface_function;
  void *surface_user_data;
  double uv_min[2], uv_max[2];
  double du2, dv2;
  double respect_chordal_error;
  double max_size;
  qv::session_base *base;  // callbacks and delivery; owned
  pxr_fm_input *input;
  pxr_fm_result *result;
  double anisotropic_ratio;
  unsigned anisotropic : 1;
  unsigned optimise : 1;
  unsigned tight_uv_mode : 1;
  unsigned has_periodicity : 1;
};

pxr_face_mesher *pxr_face_mesher_new(quorvane_context_t *context);
void pxr_face_mesher_delete(pxr_face_mesher *fm);
// A null table takes the library's core.
int pxr_face_mesher_set_core(pxr_face_mesher *fm, const pxr_fm_core_entries *core);
int pxr_face_mesher_set_message_callback(pxr_face_mesher *fm, quorvane_message_callback_t fn, void *user_data);
int pxr_face_mesher_set_interrupt_callback(pxr_face_mesher *fm, quorvane_interrupt_callback_t fn, void *user_data);
int pxr_face_mesher_set_surface(pxr_face_mesher *fm, pxr_fmc_surface_fn fn, void *user_data);
int pxr_face_mesher_set_size_function(pxr_face_mesher *fm, pxr_fm_size_fn fn, void *user_data);
int pxr_face_mesher_set_metric_function(pxr_face_mesher *fm, pxr_fm_size_fn fn, void *user_data);
int pxr_face_mesher_set_uv_box(pxr_face_mesher *fm, const double min[2], const double max[2]);
// Unknown names are accepted and ignored; a value that does not read -1.
int pxr_face_mesher_set_param(pxr_face_mesher *fm, const char *name, const char *value);
int pxr_face_mesher_reserve_vertices(pxr_face_mesher *fm, int n);
int pxr_face_mesher_set_vertex(pxr_face_mesher *fm, int i, const double uv[2], const double xyz[3], int id);
int pxr_face_mesher_set_vertex_size(pxr_face_mesher *fm, int i, double size);
int pxr_face_mesher_set_vertex_metric(pxr_face_mesher *fm, int i, const double metric[9]);
int pxr_face_mesher_reserve_edges(pxr_face_mesher *fm, int n);
int pxr_face_mesher_set_edge(pxr_face_mesher *fm, int k, int a, int b, int mark, int id);
int pxr_face_mesher_compute(pxr_face_mesher *fm);
int pxr_face_mesher_get_vertex_count(const pxr_face_mesher *fm, int *n);
int pxr_face_mesher_get_vertex_uv(const pxr_face_mesher *fm, int i, double uv[2]);
int pxr_face_mesher_get_vertex_xyz(const pxr_face_mesher *fm, int i, double xyz[3]);
int pxr_face_mesher_get_vertex_size(const pxr_face_mesher *fm, int i, double *size);
int pxr_face_mesher_get_vertex_metric(const pxr_face_mesher *fm, int i, double metric[9]);
int pxr_face_mesher_get_element_count(const pxr_face_mesher *fm, int *n);
int pxr_face_mesher_get_element(const pxr_face_mesher *fm, int k, int *kind, int v[4], int *outside);

#endif
