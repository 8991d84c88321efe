#ifndef QV_CLEANER_COLLIDE_BOUNDS_H
#define QV_CLEANER_COLLIDE_BOUNDS_H

// Classification along the partition boundaries left by the remeshing: for
// the triangles along each contour of marked edges, whether they lie on top
// of a triangle of another sheet (tangent, link code 1 with that partner) or
// on the volume side (internal, link code 4).

struct Stl_Bool;
struct Stl_Triangle;

// The vote of one contour from its counts: 1 tangent, 4 internal, 0 undecided.
int cln_bound_vote(int tangent, int internal, int ends);

// Walks the contour starting on edge `edge` of `t`: mode 0 classifies the
// triangles at non-manifold edges, 7 counts (positions, tangent, internal,
// ends into the counters when given), 2 and 4 paint tangent and internal.
// With markGhosts every ghost across the contour gets number -1. True when
// the step budget ran out.
bool processBound(Stl_Bool &cleaner, Stl_Triangle *t, int edge, int mode, bool markGhosts,
                  int *positions = nullptr, int *tangent = nullptr, int *internal = nullptr, int *ends = nullptr);

// Every contour of the domain chains (chains[1..D], linked through the
// triangles' chain links) once: type 0 classifies, type 1 votes and paints.
// The contours started.
int traverseAllBounds(Stl_Bool &cleaner, Stl_Triangle *const *chains, int D, int typeProcess);

// After the remeshing of overlapping sheets (collide/overlap_update.cpp):
// the replaced triangles of workList freed, the boundaries of the new
// triangles (the mesh's remeshList) closed and classified, the region codes
// spread, the tangent triangles gathered into the mesh's zones A and B and
// trimmed; with switch bit 0x800000 the zone with fewer required marks is
// deleted. The integer is part of the calling convention and unused.
void updateOverlapZone(Stl_Bool &cleaner, int unused, unsigned switches);

#endif
