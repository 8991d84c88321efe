#ifndef QV_CLEANER_COLLIDE_PNT_INTERSECTION_H
#define QV_CLEANER_COLLIDE_PNT_INTERSECTION_H

// A cut point: one point of an intersection line (or of an imprinted
// segment) remembered on the triangle or segment it lies on, in the mesh's
// cut-point pool, chained newest first.

#include <cstdint>

struct Stl_Point;

struct Stl_PntIntersection {
  Stl_PntIntersection *next;  // older record of the same owner
  Stl_Point *point;
  std::uintptr_t where;  // the triangle with an edge index in the two low bits
  std::int64_t number;   // the tracer step that made it
  std::int16_t code;     // -1 inside, 0..2 on an edge, 3..5 at a vertex
};

#endif
