#ifndef DRV_CAD_H
#define DRV_CAD_H

// The working CAD: the pre-processor's own copy of the input model, changed
// in place by every pass. Only the fields the session, the driver, the edge
// listing and the dumps read are declared so far; the import and the passes
// add theirs.

#include <cstdint>

#include "drv_session.h"
#include "quorvane/cad.h"
#include "quorvane/context.h"
#include "quorvane/dcad.h"

// Pointer array indexed from 0: faces, edge uses, wires, classes.
struct drv_ptrarray {
  void **items;
  std::int32_t count;
};

struct drv_periodicity {
  // Periodic specifications that could not be respected; not 0 makes the
  // run's result a warning.
  std::int32_t failed_count;
};

struct drv_cad {
  quorvane_context_t *context;
  drv_session *session;
  quorvane_cad_t *input_cad;
  quorvane_dcad_t *input_dcad;
  std::int32_t face_count;
  drv_ptrarray faces;
  std::int32_t wire_count;
  drv_ptrarray wires;
  double diagonal;
  // Faces discarded because their definition cannot be repaired.
  std::int32_t removed_undefined_faces;
  std::int32_t required_vertex_count;
  std::int32_t required_vertex_kept;
  std::int32_t required_ghost_extremities;
  drv_periodicity *periodicity;
};

inline constexpr std::uint32_t DRV_FACE_REMOVED = 0x01;

struct drv_face {
  drv_cad *cad;
  quorvane_cad_face_t *cad_face;
  std::int32_t edge_use_count;
  drv_ptrarray edge_uses;
  std::int32_t id;
  std::uint32_t flags;
};

inline constexpr std::uint8_t DRV_EDGE_DEGENERATE = 0x02;
inline constexpr std::uint8_t DRV_EDGE_REMOVED = 0x10;

// An edge use: one oriented boundary curve of a face, or an isolated point
// (no CAD edge). Points are (t, u, v, x, y, z); first..last are valid.
struct drv_edge {
  drv_face *face;
  quorvane_cad_edge_t *cad_edge;
  quorvane_cad_point_t *cad_point;
  std::int32_t point_capacity;
  std::int32_t first;
  std::int32_t last;
  double *points;
  std::int32_t end_point_ids[2];
  std::int32_t end_uv_points[2];
  std::uint8_t flags1;
};

// A free wire; points are (t, x, y, z).
struct drv_wire {
  drv_cad *cad;
  quorvane_cad_wire_t *cad_wire;
  std::int32_t point_count;
  std::int32_t first;
  std::int32_t last;
  double *points;
  std::int32_t end_point_ids[2];
};

inline drv_face *drv_cad_face(const drv_cad *cad, int i) {
  return static_cast<drv_face *>(cad->faces.items[i]);
}
inline drv_wire *drv_cad_wire(const drv_cad *cad, int i) {
  return static_cast<drv_wire *>(cad->wires.items[i]);
}
inline drv_edge *drv_face_edge(const drv_face *face, int i) {
  return static_cast<drv_edge *>(face->edge_uses.items[i]);
}

// Debug output of the working CAD.
int drv_trace_cad_edges(drv_cad *cad);
int drv_cad_dump(drv_cad *cad, const char *prefix);

#endif
