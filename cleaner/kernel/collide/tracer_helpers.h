#ifndef QV_CLEANER_COLLIDE_TRACER_HELPERS_H
#define QV_CLEANER_COLLIDE_TRACER_HELPERS_H

// Small readings shared by the tracer's handlers and events.

#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "common/numerics/vec.h"

namespace cln_tracer {

inline qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }
inline qv::vec3 of(const double *p) { return qv::vec3::of(p); }
inline void put(Stl_Point *p, qv::vec3 x) {
  p->x = static_cast<float>(x.x), p->y = static_cast<float>(x.y), p->z = static_cast<float>(x.z);
}
// A real triangle (not null, not a marker, not released or ghost).
inline bool live(const Stl_Triangle *t) {
  return t && reinterpret_cast<std::uintptr_t>(t) < kFirstMarker && t->real();
}
inline Stl_Triangle *across(const Stl_Triangle *t, int e) {
  return t ? cln_link_triangle(t->neighbour[e & 3]) : nullptr;
}
inline const Stl_PntIntersection *newest(const Stl_Triangle *t) { return t ? cln_cut_points(t) : nullptr; }
inline bool is_edge_code(int c) { return c >= 0 && c <= 2; }
inline bool is_vertex_code(int c) { return c >= 3 && c <= 5; }
inline double plane_distance(const cln_frame &f, qv::vec3 x) { return qv::dot(of(f.N), x - of(f.P0)); }

}  // namespace cln_tracer

#endif
