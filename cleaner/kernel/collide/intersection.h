#ifndef QV_CLEANER_COLLIDE_INTERSECTION_H
#define QV_CLEANER_COLLIDE_INTERSECTION_H

// The working record of the intersection tracer: the current pair of
// crossing triangles (one per side), their frames, the line of their
// planes, the points found so far with their position codes, the
// tolerances and what keeps the walk from going back.
//
// Position code of a point on a triangle: -1 inside, 0..2 on edge i, 3..5
// at vertex next(code - 3) (the first end of edge code - 3), 10..12 beyond
// edge code - 10.

#include <cstdint>

#include "cleaner/kernel/mesh/maillage.h"

struct Stl_PntIntersection;

struct Stl_Intersection {
  Stl_Maillage *mesh = nullptr;
  Stl_Triedge sideA, sideB;
  cln_frame frameA{};
  double lineDir[3] = {0, 0, 0};
  double lastDir[3] = {0, 0, 0};
  double *lastDirRef = nullptr;  // null until a step has given a direction
  double linePoint[3] = {0, 0, 0};
  cln_frame frameB{};
  double curPos[3] = {0, 0, 0};
  Stl_Point *curPoint = nullptr, *lastPoint = nullptr, *secondLastPoint = nullptr;
  std::int32_t codeA = -1, prevCodeA = -1, codeB = -1, prevCodeB = -1;
  std::int32_t lineNumber = 0;  // +1 per step, +2 per start; stamped on the cut points
  std::int32_t snapped = 0;
  std::uint32_t tracingState = 0;  // 0 before the first line, 1 tracing, 2 stop wanted
  std::uint32_t eventType = 0;
  double edgeTol = 0, edgeTolBase = 0, vertexTol = 0, vertexTolBase = 0;
  double bestScore = 1e20;
  Stl_Triedge stepStartA, stepStartB, prevStepStartA, prevStepStartB, bestFirst, bestSecond;
  // Pairs the fan searches may not return to, two slots a pair.
  static constexpr int kExcludedPairs = 8;
  Stl_Triangle *excluded[2 * kExcludedPairs] = {};
  std::int32_t excludedCount = 0;  // pairs listed
  std::int32_t numberBase = 0;
  std::int32_t attempt = 1;

  // The record of a computation with the intersection tolerance t.
  void init(Stl_Maillage *m, double t, int base);
  std::uint32_t setPair(Stl_Triangle *a, Stl_Triangle *b);
  // -1 with lineDir and linePoint set; 0 for a dead or degenerate B or planes within about 5.7 degrees.
  int computeLine();
  int classifyPoint(const double *p);
  int classifyPointOn(const Stl_Triedge &t, const double *p) const;
  void findOrCreatePoint(Stl_Triangle *p, int codeP, Stl_Triangle *q, int codeQ, const double *x);
  void edgeEdgePoint(const Stl_Triedge &a, const Stl_Triedge &b, double *out) const;
  double trackDirection(const double *x);
  void swapSides();
  void nextEdgeA();
  int snapToLine(Stl_Point *p);
  int snapToLineLoose(double *p);
  int snapToEdgePlaneB(const Stl_Triedge &t, Stl_Point *p);
  int snapEdgeEndsToLine();

  // Cut-point records (collide/cut_points.cpp). curPoint on t at (t, i) with
  // code c; one record per triangle and step (t's newest is returned when it
  // has the step already); null for a null triangle.
  Stl_PntIntersection *decoupe_Tri(Stl_Triangle *t, int i, int c);
  // The same on the neighbour across edge i of t, the code seen from it.
  Stl_PntIntersection *decoupe_TriSym(Stl_Triangle *t, int i, int c);
  // 0 when P and Q share a step of the current computation, else -1.
  int isUntracedPair(Stl_Triangle *p, Stl_Triangle *q) const;

  // Next-pair handlers at a vertex (collide/next_pair.cpp). The pivot
  // triedge's first end (vertex next(edge)) carries the point; the other
  // triedge holds it at its first end (SS), on its edge (SB) or inside (SF).
  // Both are overwritten with the next pair on success (-1); 0 on failure,
  // the triedges unchanged. SF always succeeds.
  int next_Pair_SS(Stl_Triedge &pivot, Stl_Triedge &other);
  int next_Pair_SB_New(Stl_Triedge &pivot, Stl_Triedge &edgeSide);
  int next_Pair_SF(Stl_Triedge &pivot, Stl_Triedge &face);
  // Fan searches around the pivot: the best pair so far in bestFirst and
  // bestSecond, bestScore returned (SF moves the triedges itself).
  double next_fanPairSB(const Stl_Triedge &pivot, const Stl_Triedge &edgeSide);
  double next_fanPairSF(Stl_Triedge &pivot, Stl_Triedge &face);
  // Exclusion list: false when full (the pair is not added).
  void clearExcluded() { excludedCount = 0; }
  bool excludePair(Stl_Triangle *p, Stl_Triangle *q);
  // -1 listed in either order, 0 not; listed pairs count only while tracing.
  int isExcludedPair(const Stl_Triangle *p, const Stl_Triangle *q) const;
  // The pairs through the edges that held the previous point (events 5 and 7).
  void excludeFromPrevious(const Stl_Triedge &pivot, const Stl_Triedge &edgeSide);
  // -1 when (P, Q) may be the next pair of an edge/edge step, 0 refused.
  int isValidNextPair(Stl_Triangle *p, int i, Stl_Triangle *q, int j) const;
  // The handler of eventType on the current pair, codes set as after the
  // events (nothing calls it: the events call their handlers themselves).
  // Types 1 and 4 only step across the current edges and give 0; the type
  // on success, else 0.
  int dispatchEvent();

  // Events (collide/events.cpp). Where the line leaves the current pair
  // through sideB's current edge: the event type when the step succeeded,
  // else 0 (eventType may tell which edge to try next).
  int bool_intersection();
  // The first point of a line on (A, B): its event type, 12 when a line has
  // already passed through the pair, 0 when none was found.
  int start_IntersectionPoint(Stl_Triangle *a, Stl_Triangle *b);
  // Edge a of A crosses edge b of B near x: -1 the line went on, 0 refused.
  int next_Pair_BB(Stl_Triedge &a, Stl_Triedge &b, double *x);

  // One step of a line (collide/tracer_driver.cpp): up to six attempts,
  // the sides exchanged after each, tolerances halved for the third and
  // fourth, base again with attempt 2 for the fifth and sixth; the event
  // type of the step, 0 when no next point was found.
  int nextIntersectionPoint();

  // Imprinting of segments and isolated points (collide/imprint.cpp).
  // -1 a freed point or a pair treated already, 0 not on the triangle, 1 recorded.
  int imprintPoint(Stl_Point *p, Stl_Triangle *t, double tol);
  // -1 an invalid segment or a pair treated already, 2 when two points were recorded, else 0.
  int imprintSegment(Stl_Segment *s, Stl_Triangle *t, double tol);
  // Records p on t at code c (and on the neighbour across an edge): 0 for c above 5, else 1.
  int recordPointOnTriangle(Stl_Triangle *t, Stl_Point *p, int c, double tol);
  // -1 for an invalid segment, else p pushed on the segment's point list.
  int addPointToSegment(Stl_Segment *s, Stl_Point *p);

 private:
  void loadFrameA() { cln_load_triangle_frame(&frameA, sideA); }
  // The pivot on the line within 2 edgeTol, else on the other triangle's plane.
  void placePivot(const Stl_Triedge &pivot, const Stl_Triedge &other);
  // The event at the first end of sideB's edge (a vertex of B on A's plane).
  int vertexEvent();
  // bool_intersection's case of sideB's edge lying in A's plane.
  int edgeInPlaneEvent(double w);
  // The bool_intersection calls of one attempt, chosen by codeB.
  int stepAttempt();
};

// The SS fan search for one triangle F of the other fan (collide/next_pair.cpp).
double next_fanPairSS(Stl_Intersection &r, const Stl_Triedge &pivot, const Stl_Triedge &f);

// The head of a triangle's cut-point list (its work field), newest first.
inline Stl_PntIntersection *cln_cut_points(const Stl_Triangle *t) {
  return static_cast<Stl_PntIntersection *>(t->workLink);
}

// Cut-point tables (collide/cut_points.cpp, no caller): the pairs of records
// of P and Q with equal steps into table (slots of two), the number of pairs;
// the slot of table holding a record on (t, i), -1 when none.
int makeTable_prevIntersection(Stl_Maillage &mesh, Stl_Triangle *p, Stl_Triangle *q, Stl_PntIntersection **table,
                               int capacity);
int findRecordInTable(const Stl_Triangle *t, int i, Stl_PntIntersection *const *table, int n);

#endif
