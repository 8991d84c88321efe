#ifndef DRV_FACE_DOMAIN_H
#define DRV_FACE_DOMAIN_H

// What the duplicate-face and periodic-face comparisons ask of one face:
// how far it lies from a plane, a triangulation of its parameter domain
// telling inside from outside, and the uv of its point nearest to a point
// in space.

#include <cstdint>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "common/predicates/uv_domain_engine.h"

struct drv_d2d;

// The face's plane record, created on first need and freed with the face.
struct drv_face_plane {
  drv_face *face;
  drv_d2d *d2d;  // null until built
  // 0 when the analysis was abandoned, +infinity when the surface failed.
  double deviation;
};

drv_face_plane *drv_face_plane_new(drv_face *face);
void drv_face_plane_free(drv_face_plane *plane);

// Plane deviation of every face that is not removed: 0, -5, or the status
// of a failing surface evaluation (which ends the step).
int drv_analyse_surfaces(drv_cad *cad);
// The deviation of one face whose plane record exists: 0 or the surface's
// status.
int drv_face_analyse_plane(drv_face *face);

// ---------------------------------------------------------------------------
// Face domain triangulation: the shared uv-domain engine fed with the
// face's edge-use polylines, one vertex per uv point class, every
// discretisation point kept. Vertices and edges the engine cannot take are
// listed, never fatal.

struct drv_d2d_rejected_vertex {
  std::int32_t vertex;
  std::int32_t nearest;  // nearest inserted vertex
};

// (a, b) with its obstacle: (c, 0) a vertex on the segment, (c, d) a
// constrained edge crossing it, (0, 0) none found.
struct drv_d2d_rejected_edge {
  std::int32_t a, b, c, d;
};

struct drv_d2d {
  qv::uv_domain *domain;
  double *xyz;  // 3 per vertex, vertex k at 3 k
  std::int32_t xyz_capacity;
  quorvane_cad_surf_fn surface;
  void *surface_data;
  std::int32_t rejected_vertex_count;
  drv_d2d_rejected_vertex *rejected_vertices;
  std::int32_t rejected_edge_count;
  drv_d2d_rejected_edge *rejected_edges;
};

// Builds the face's triangulation onto its plane record (made when
// missing): 0, -5, or the status of a failing surface query or evaluation.
// A triangulation already there is freed first.
int drv_d2d_build(drv_face *face);
void drv_d2d_free(drv_d2d *d2d);
// Adds the next vertex, numbered *k, at uv; xyz null evaluates the surface.
// 0, -5 or the surface's status.
int drv_d2d_add_vertex(drv_d2d *d2d, const double *uv, const double *xyz, int *k);
// *inside = 1 when uv lies in a triangle not marked outside (slivers the
// gate counts as flat decide as sides); 0, -1 without a triangulation, or
// -5. The bound has no effect.
int drv_face_locate_uv(drv_d2d *d2d, const double *uv, int *inside, double bound);

// ---------------------------------------------------------------------------
// Closest point of a face

// uv of the face point nearest to point: over the boundary polylines for a
// face not periodic in both directions (*distance the squared distance,
// +infinity and -1 when the face has no usable edge use), else from the
// nearest of 100 surface samples refined by a projection (*distance the
// squared distance of the refined point; the projection's status).
int drv_face_closest_uv(const double *point, drv_face *face, double *distance, double *uv);

#endif
