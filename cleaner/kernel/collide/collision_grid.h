#ifndef QV_CLEANER_COLLIDE_COLLISION_GRID_H
#define QV_CLEANER_COLLIDE_COLLISION_GRID_H

// The collision search: the surface is cut by parallel planes x = constant;
// each plane's section is traced as polylines (one point per crossed
// triangle edge), split into pieces monotone in y, and a line swept toward
// increasing y keeps the pieces it crosses ordered in z. Triangles whose
// pieces meet at one sweep position or become neighbours in that order are
// handed to the pair test; segments and isolated points are tested against
// the pieces just below and above them. Classified pairs go to the mesh's
// candidate lists pPoolTriTest and pPoolSegPntTest.

#include <cstddef>
#include <cstdint>

#include "cleaner/kernel/base/pool.h"

struct Stl_Maillage;
struct Stl_Progress;
struct Stl_Segment;
struct Stl_Triangle;
struct Stl_Point;

// A section point, laid out like a mesh point (coordinates, then the ball
// slot holding the next point, the work slot holding where it lies).
struct Stl_SectionPoint {
  float x, y, z;
  std::uint32_t unused[3];
  void *next;               // the next point, or the chain record after the last
  std::uintptr_t where;     // tagged (triangle, edge), or the segment of a crossing point
  std::uint32_t numberWord;  // low 28 bits 7 (0 for a section's first point), bit 31 orientation
  std::int32_t tag;
  std::uint8_t flags;
};

// A section chain: a node of the node pool; `first` is the chain itself while empty.
struct Stl_SectionChain {
  Stl_SectionChain *next;
  void *first;
};

// A node of a per-plane list.
struct Stl_GridNode {
  Stl_GridNode *next;
  void *item;
};

// Where the sweep stands on one chain.
struct Stl_ChainCursor {
  Stl_SectionChain *chain;
  Stl_SectionPoint *current;  // next point ahead of the line; null at the end
  Stl_SectionPoint *passed;   // last point passed (the first until the cursor moves)
  Stl_Triangle *triangle;     // triangle of the piece ending at `current` (the last piece at the end)
};

// One (chain, z) entry of a z order.
struct Stl_ChainKey {
  std::int32_t chain;
  float z;
};

// Same-y group capacity: further chains at one y are still tested against the first ones.
inline constexpr int kSameYGroupSize = 1000;

struct Stl_CollisionGrid {
  std::int32_t linkMarking = 0;
  Stl_Maillage *mesh = nullptr;
  double cell = 0, tol = 0.1, cosMax = 0.9, origin = 0;
  std::int32_t nPlanes = 0;
  // Per plane: triangles cut (plane k's are planeTriangles[planeStart[k] ..
  // planeStart[k + 1]), read from the end: one array, so that a plane's walk
  // reads ahead of its cache misses), segments near, isolated points near,
  // section chains, segment crossing points.
  Stl_Triangle **planeTriangles = nullptr;
  std::size_t *planeStart = nullptr;
  Stl_GridNode **segmentLists = nullptr, **pointLists = nullptr;
  Stl_SectionChain **chainLists = nullptr;
  Stl_GridNode **crossingLists = nullptr;
  cln_pool nodePool{}, pointPool{};

  Stl_CollisionGrid() = default;
  Stl_CollisionGrid(const Stl_CollisionGrid &) = delete;
  Stl_CollisionGrid &operator=(const Stl_CollisionGrid &) = delete;
  ~Stl_CollisionGrid();

  int init(Stl_Maillage *mesh, int shiftIndex, double cell);
  void rebuild(int shiftIndex, double cell);
  int build(int shiftIndex);
  void cutPlane(int k);
  void traceSection(Stl_SectionChain **chainList, Stl_Triangle *t0, double x);
  void splitMonotone(int k, Stl_SectionPoint **&buffer, std::size_t &bufferSize);
  void pushNode(Stl_GridNode **listHead, void *item);

  void sweep(int sweepNumber, int linkSwitch, Stl_Progress *progress, double tol, double cosMax);
  void sweepPlane(int k);
  void testAdjacentChains();
  void testSegment(Stl_Segment *segment);
  void testPoint(Stl_Point *point);
  // The candidate pair handling of two triangles (the first the upper or later one).
  void testPair(Stl_Triangle *a, Stl_Triangle *b);

  // The plane shift of a collision iteration: a fraction of a cell (0 past the table).
  static double shiftFraction(int shiftIndex);

 private:
  void freePlaneArrays();
  Stl_SectionPoint *newPoint();
  // Per-plane sweep state, grown to the largest plane and kept until the grid goes.
  struct SweepState;
  SweepState *state = nullptr;
  Stl_ChainKey *previousOrder = nullptr, *currentOrder = nullptr;
  int previousCount = 0, currentCount = 0;
  Stl_ChainCursor *cursors = nullptr;
};

// The triangle of the section piece from a point on (t1, e1) to a point on
// (t2, e2), given as tagged links; null when it cannot be told.
Stl_Triangle *cln_section_piece_triangle(std::uintptr_t where1, std::uintptr_t where2);

#endif
