#ifndef QV_TETRA_PROXIMITY_H
#define QV_TETRA_PROXIMITY_H

// Proximity sessions: per-vertex sizes from the distance between facing
// parts of a closed surface, measured on a tetrahedral mesh of its volume.

#include <cstdint>

#include "tetra/src/kernel_table.h"
#include "common/containers/qv_containers.h"
#include "common/session/session_base.h"
#include "quorvane/proximity.h"

constexpr int kProxTextSize = 4096;
constexpr int kProxDirectorySize = 1024;

struct prox_state {
  quorvane_mesh_t *surface_mesh;
  std::int32_t verbose;
  std::int32_t debug;
  std::int32_t warning;
  char accelerator;
  quorvane_tetra_session_t *tetra_session;
  quorvane_mesh_t *volume_mesh;
  double *vertex_size;
  std::int32_t nsurf;
  std::int32_t ntri;
  std::int32_t nsvol;
  double *normals;
  qv::triple_key_set *triangles;  // the surface triangles, in any vertex order
  double unset_size;
  double divisor;
  std::int32_t nb_layers;
  double gradation;
  std::int32_t holes;
  double cosangle;
  std::int32_t mark_intersections;
  // Each session formats its own texts, so sessions may run on several threads.
  char text[kProxTextSize];
  // 1: volume_mesh left its context for this session alone ('T').
  std::int32_t owns_volume_mesh;
  char debug_directory[kProxDirectorySize];
};

struct quorvane_proximity_session_t_ {
  quorvane_context_t *context;
  qv::session_base *base;  // callbacks and delivery; owned
  prox_state *state;
};

// n = (C - A) x (B - A), normalised unless it is zero.
void prox_triangle_normal(const double a[3], const double b[3], const double c[3], double n[3]);
// Distance from p to triangle abc; cls 0: p projects inside, 2, 3, 4: the
// nearest point is a, b or c (the distance is then to that vertex).
double prox_point_triangle_distance(const double p[3], const double a[3], const double b[3], const double c[3],
                                    int *cls);

// The internal tetra session's message callback (user data: the proximity
// session): relays to the session's callback and marks the vertices of
// intersecting input facets; 0.
int prox_tetra_message_relay(quorvane_message_t *message, void *user_data);

// Normals, triangle set and sizes from `volume` whose input vertices are
// shifted by `offset`; nsurf, ntri and vertex_size must be set. 0 or -1.
int prox_measure_volume(quorvane_proximity_session_t *session, quorvane_mesh_t *volume, int offset);

// Lowers the target sizes of a tetra run's surface vertices (stage driver).
int tet_apply_volume_proximity(quorvane_context_t *context, quorvane_tetra_session_t *session, tet_kint layers,
                               double gradation);

#endif
