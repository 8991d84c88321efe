#ifndef QV_CLEANER_PROJECTION_H
#define QV_CLEANER_PROJECTION_H

// The projection walker: it follows a chain of boundary edges of one zone
// (boundaryEdge) and carries the projected point over the triangles of the
// other zone lying close to it (surfaceEdge), leaving on every triangle it
// touches a record of where a mesh point lies on it (inside, on an edge, at
// a vertex). Later stages cut and rejoin the triangles along these records.
//
// Location codes of a point in a triangle: -1 strictly inside; 0..2 on edge
// k; 3..5 at the origin of edge k - 3, vertex next(k - 3); 10..12 outside,
// beyond edge k - 10 (10 also when the triangle's frame cannot be built).

#include <cstdint>

#include "cleaner/kernel/base/pool.h"
#include "cleaner/kernel/mesh/tables.h"
#include "cleaner/kernel/mesh/records.h"
#include "common/numerics/vec.h"

struct Stl_Maillage;
struct Stl_PntIntersection;

inline constexpr int kLocInside = -1;
inline constexpr int kLocVertex = 3;   // + edge: at that edge's origin
inline constexpr int kLocOutside = 10;  // + edge: beyond that edge

struct Stl_Projection {
  std::int32_t mode = 0;  // 2: points projected along the surface normal
  Stl_Triedge surfaceEdge, boundaryEdge;
  Stl_Triedge savedBoundaryEdge, savedSurfaceEdge;  // taken at the start of every step
  double normal[3] = {};                          // of the surface triangle, from its stored normal
  double edgeOrigin[3] = {}, edgeEnd[3] = {};     // ends of the last framed edge
  double binormal[3] = {};                        // normal x edge, into the triangle
  double point[3] = {};                           // the current projected point
  Stl_Point *lastPoint = nullptr;                 // point of the last record written
  double previousPoint[3] = {};                   // the projected point at the start of the step
  double edgeVector[3] = {}, edgeDirection[3] = {};
  std::int32_t location = -1, previousLocation = -1;
  std::int32_t closingCount = 0, repeatCount = 0, status = 0;
  std::int32_t side = 0, firstOtherSide = 0;
  std::int32_t moveBoundaryPoints = 0;  // 1: boundary points move onto the other surface
  double distanceBound = 0;             // the other-domain walk's distance bound
  double edgeLength = 0;
  std::int32_t direction = 1, directionSideA = 1, directionSideB = 1;
  Stl_Point *startPoint = nullptr, *currentPoint = nullptr;
  Stl_Triedge startBoundaryEdge, startSurfaceEdge;
  std::int32_t startDirection = 1;
  std::int32_t walkState = 0;  // 0 new, 1 started, 2 running, 3 closed
  std::int32_t segmentsPerSide[2] = {0, 0};
  std::int32_t closedFlag = 0;
  cln_pool ownPool{};
  double nearestEdgeDistance = 0;
  std::int32_t nearestEdge = -1;
  // The walk's point counter, written into every record; it carries over
  // from walk to walk and grows over a whole run, hence 64 bits.
  std::int64_t stamp = 0;
  std::int64_t walkStartStamp = 0;  // the stamp the current walk started from
  double tolerance = 0, vertexRadius = 0, searchDistance = 0, cosTolerance = 1;
  Stl_Maillage *mesh = nullptr;
  cln_index_lists *candidates = nullptr;    // the other-domain walk's candidate lists
  Stl_Point scratchPoint{};                 // a probe only, never entered in the mesh

  Stl_Projection() = default;
  Stl_Projection(const Stl_Projection &) = delete;
  Stl_Projection &operator=(const Stl_Projection &) = delete;
  ~Stl_Projection();

  // The frame of surfaceEdge from the surface triangle's stored normal: 1,
  // or 0 with "3Invalid" / "updateTriedre" for a missing, invalid or
  // degenerate triangle.
  int updateTriedre();
  // The same with the normal already held, without the edge length and
  // direction; 0 silently.
  int updateTriedreKeepNormal();
  // The location code of p in the surface triangle, also into location.
  int locate(const double *p);
  // Records q on holder's triangle with its code and the other triedge, at
  // the current stamp; a point of zone class 2 or more becomes class 2.
  void addIntersection(const Stl_Triedge &holder, Stl_Point *q, int code, const Stl_Triedge &other);
  // A record of q at the current stamp pushed at the head of t's list.
  void pushRecord(Stl_Triangle *t, Stl_Point *q, int code, std::uintptr_t where);
  // Records the front vertex of the boundary edge (the rear one with flip 1)
  // on the boundary triangle and on its neighbour across the edge.
  void recordBoundaryVertex(int flip);
  // Gives the new point every triangle of the old one. A fixed point (0x04)
  // is never merged away: with the old point fixed the new one goes into
  // it instead, with both fixed nothing happens. The point that remains.
  Stl_Point *replaceVertex(Stl_Point *oldPoint, Stl_Point *newPoint);

  // The front vertex of the boundary edge (its end for a positive direction).
  Stl_Point *frontVertex() const;
  // Stamps placed by the current walk; a walk places at most 200,000.
  std::int64_t walkStamps() const;

  // The walk's moves (projection_walk.cpp). beginSegment: loop guards, the
  // closing test, the walk state and the frame of the boundary edge in
  // walking order; 1 to go on, 0 to stop.
  int beginSegment();
  // The next edge of the zone boundary around the front vertex: the result
  // of beginSegment, -1 when there is none.
  int nextSegment();
  // Turns the boundary around the front vertex to the last triangle nearly
  // parallel to the surface triangle; 0 when it cannot turn.
  int rotateBoundaryAtFold();
  // The triangle of the other zone round the surface edge's origin whose
  // corner best holds t's front vertex becomes the surface edge: 1, or 0
  // with the surface edge unchanged.
  int chooseTriangleAtVertex(const Stl_Triedge &t);
  // 1 when the direction to q lies closer to the plane of the neighbour
  // across the surface edge, 0 to stay, -1 beyond a free edge.
  int preferNeighbour(const double *q);
  int neighbourOnSameSide() const;
  // The direction of the current side.
  void directionBySide();
  // Exchanges of the two triedges at the other zone's boundary.
  int swapTriedges();
  int switchSides();
  int crossToOtherZone();
  int swap_tedAtedB_case4();

  // One step of the walk (projection_boundaries.cpp): 1 to go on, 0 to end.
  int nextPoint();
  // The mesh point at position: one the point grid finds near it (moved
  // there unless fixed) or a new one, entered in the grid.
  Stl_Point *pointAt(const double *position);

  // The walk of a free boundary over another domain (projection_domains.cpp);
  // every point is projected along the surface normal (mode 2).
  // A point for the grid search only: the embedded probe while the walk is
  // new, a fresh point of the mesh's pool otherwise (never entered).
  Stl_Point *newPoint();
  // One record of m on h's triangle with the code, at most one per stamp,
  // none while the walk is new.
  void recordIntersection(const Stl_Triedge &h, Stl_Point *m, int code);
  // The mesh point at point (found in the grid, kept where it is, or made
  // and entered), recorded on edge k of t and across it; into currentPoint.
  void createBoundaryPoint(Stl_Triangle *t, int k);
  // The triangle round the surface edge's origin whose corner best holds q:
  // 1, 2 for the nearest without a good corner, 0 when none could be scored.
  int chooseTriangleAtVertexOnDomain(const double *q);
  // Across the surface edge, or back, to the side where q lies further
  // inside: 0 beyond a free edge, 2 when q is outside both, else 1.
  int crossEdgeOnDomain(const double *q);
  int startOnDomain(struct Stl_Bool &owner, const Stl_Triedge &boundary, Stl_Triedge &surface, int walkDirection,
                    double bound);
  int stepOnDomain();
  int advanceBoundary(Stl_DirEdge &d);
  // locate, then, just outside near the nearest edge, again in the triangle
  // across it: a code of that triangle up to 5 means on the shared edge.
  int locateWithRetry(const double *p);
};

// The walker's edge bit of a free edge walked in this pass.
inline constexpr std::uint8_t kEdgeWalked = 0x08;

// Relation of two edge lines: the first (the boundary edge) P0 -> P1, the
// second Q0 -> Q1.
struct cln_segment_rel {
  int parallel = 1;
  double a = 0, b = 0;      // parameters along the first and the second edge
  double distance = 0;      // between the two lines
  double t = 0, s = 0;      // offsets of Q0 and Q1 from the first line
  double overshoot = 0;     // how far the parameters leave [0, 1]
  double X[3] = {}, Y[3] = {};  // crossing on the second edge, the point on the first
};
cln_segment_rel cln_segment_relation(const Stl_Triedge &boundary, const Stl_Triedge &surface);
double cln_distance_to_segment(const double *a, const double *b, const double *p);

// Starts a walk along edge ea of ta over tb (edge eb): 1 when a start was
// found, else 0 (also in status); "3init_proj" when the two are not nearly
// parallel.
int init_Projection1(Stl_Projection &walk, Stl_Triangle *ta, int ea, Stl_Triangle *tb, int eb, std::int64_t stamp,
                     int direction);

// A point's coordinates as a vector.
inline qv::vec3 cln_point_vec(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// The record list of a triangle, newest first.
inline Stl_PntIntersection *cln_tri_records(const Stl_Triangle *t) {
  return static_cast<Stl_PntIntersection *>(t->workLink);
}

#endif
