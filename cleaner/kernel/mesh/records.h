#ifndef QV_CLEANER_RECORDS_H
#define QV_CLEANER_RECORDS_H

// Element records of the cleaner's triangle mesh and the conventions every
// walk shares: edge k of a triangle is opposite vertex k and runs from
// vertex next(k) to vertex previous(k); a tagged link is a triangle pointer
// with an edge index in its two low bits (elements are 8-byte aligned); the
// 22 highest pointer values are markers, never addresses.

#include <atomic>
#include <cstdint>
#include <vector>

#include "cleaner/kernel/base/pool.h"

struct Stl_Point;
struct Stl_Triangle;
struct Stl_BallNode;
struct Stl_Maillage;

inline constexpr int kNext[3] = {1, 2, 0};
inline constexpr int kPrev[3] = {2, 0, 1};

// Number word of a freed point, status of a freed edge record.
inline constexpr std::uint32_t kFreedMark = 4872179;
inline constexpr std::uint32_t kNumberMask = 0x0FFFFFFFu;  // 28-bit point numbers

// Marker values: the 22 top pointer values, written so a 32-bit build works.
inline constexpr std::uintptr_t kFirstMarker = std::uintptr_t(-22);
inline constexpr std::uintptr_t kAllOnes = std::uintptr_t(-1);

// A vertex slot names a point when it is neither null nor a marker.
inline bool cln_valid_slot(const void *p) {
  const auto v = reinterpret_cast<std::uintptr_t>(p);
  return v != 0 && v < kFirstMarker;
}

// Edits of triangle corners and vertex balls, every mesh's together: a
// table of edge fan counts stands while the count is unchanged (links.cpp).
// An edit of another mesh only costs that table a refill.
extern std::atomic<std::uint64_t> cln_topology_edits;
inline void cln_note_topology_edit() { cln_topology_edits.fetch_add(1, std::memory_order_relaxed); }

// Triangle flag word bits.
inline constexpr int kTriQuadMask = 0x7;
inline constexpr int kTriInput = 0x8;
inline constexpr int kTriVisited = 0x10;
inline constexpr int kTriRepaired = 0x20;
inline constexpr int kTriDefect = 0x40;

// Edge flag bits.
inline constexpr std::uint8_t kEdgeRidge = 0x01;
inline constexpr std::uint8_t kEdgeInputRequired = 0x02;
inline constexpr std::uint8_t kEdgeWholeRequired = 0x04;  // edge 0 only
inline constexpr std::uint8_t kEdgeRequired = 0x10;

// Point flag bits.
inline constexpr std::uint8_t kPointCorner = 0x1;
inline constexpr std::uint8_t kPointRequired = 0x2;
inline constexpr std::uint8_t kPointFixed = 0x4;
inline constexpr std::uint8_t kPointKept = 0x8;
// The repairs hold where the point stood before they first moved it.
inline constexpr std::uint8_t kPointMoved = 0x10;

struct Stl_Point {
  float x, y, z;  // relative to the mesh's coordinate offset
  std::uint32_t work[3];
  Stl_BallNode *ball;  // triangles using the point
  void *workPtr;
  std::uint32_t numberWord;  // bits 0-27 number, 28-30 class, 31 work mark
  std::int32_t tag;
  std::uint8_t flags;

  std::uint32_t number() const { return numberWord & kNumberMask; }
  bool freed() const { return number() == kFreedMark; }
  // Distance to a position, the float coordinates widened to double (fusion.cpp).
  double distanceTo(double px, double py, double pz) const;
  // Edge-check operations (edge_checks.cpp).
  int substituteBy(Stl_Point *other);
  int snapTo(Stl_Point *other, double distance);
};

struct Stl_Triangle {
  std::uint64_t freeLink;  // the pool's free-list word while released
  Stl_Point *vertex[3];
  std::uintptr_t neighbour[3];  // tagged links
  std::uintptr_t edgeWord[3];   // 0, a code 1..19, or an edge record with its side in bit 0
  void *workLink;
  std::int32_t flags;  // bits 0-2 quad code, 3 input, 4 visited, 5 repaired, 6 defect, 7+ domain
  std::int32_t number;
  std::int32_t tag;
  std::int32_t edgeTag[3];
  std::uintptr_t zoneWord;
  float normal[3];
  std::uint8_t edgeFlags[3];
  std::uint8_t fanKnown;  // the mesh's table of edge fan counts: two bits an edge

  bool real() const { return cln_valid_slot(vertex[0]) && cln_valid_slot(vertex[1]) && cln_valid_slot(vertex[2]); }
  bool ghost() const { return vertex[0] == nullptr && vertex[1] != nullptr; }
  int domain() const { return flags >> 7; }
  // Released: vertex 1 null, vertex 2 all ones.
  void markReleased() {
    cln_note_topology_edit();
    vertex[1] = nullptr;
    vertex[2] = reinterpret_cast<Stl_Point *>(kAllOnes);
  }
};
static_assert(sizeof(void *) != 8 || sizeof(Stl_Triangle) == 136, "the fan table byte sits in the padding");

inline Stl_Triangle *cln_link_triangle(std::uintptr_t link) {
  return reinterpret_cast<Stl_Triangle *>(link & ~std::uintptr_t(3));
}
inline int cln_link_edge(std::uintptr_t link) { return static_cast<int>(link & 3); }
inline std::uintptr_t cln_make_link(const Stl_Triangle *t, int e) {
  return reinterpret_cast<std::uintptr_t>(t) | static_cast<std::uintptr_t>(e);
}

// A triangle and one of its edges.
struct Stl_Triedge {
  Stl_Triangle *triangle = nullptr;
  std::int32_t edge = 0;

  Stl_Triedge() = default;
  Stl_Triedge(Stl_Triangle *t, int e) : triangle(t), edge(e) {}
  static Stl_Triedge fromLink(std::uintptr_t link) { return {cln_link_triangle(link), cln_link_edge(link)}; }
  std::uintptr_t tagged() const { return cln_make_link(triangle, edge); }
  Stl_Point *origin() const;  // vertex next(edge)
  Stl_Point *end() const;     // vertex previous(edge)

  // Turns the triangle over about its edge (marks.cpp).
  void flipOrientation(Stl_Maillage &mesh);
  // Turns around vertex next(edge) to a null link; the budget left (marks.cpp).
  int turnToNullLink();
  // Which end survives a collapse of the edge: 3 origin, 2 end, -1 undecided, -2 impossible.
  int choosePreservedEdge(Stl_Maillage &mesh) const;

  // Neighbour links and fans (links.cpp).
  void linkWith(const Stl_Triedge &other) const;
  int fanCount(int domain) const;  // real triangles on the edge, this one included
  int fanCountAll() const { return fanCount(0); }
  int collectFan(Stl_Triedge *out, int capacity, int domain) const;
  int collectFanAll(Stl_Triedge *out, int capacity) const { return collectFan(out, capacity, 0); }
  // fanCountAll with the first other triangle collectFanAll gives (null when none), in one walk.
  int fanCountWithFirst(Stl_Triedge &first) const;
  double dihedralCos(const Stl_Triedge &other) const;
  double normalCos(const Stl_Triedge &other) const;
  Stl_Triangle *findDuplicateTriangle(int &domain, Stl_BallNode **node = nullptr) const;
  int matchNeighbour(Stl_Triedge &out, int anyDomain, int allowFlip, Stl_Maillage *mesh) const;
  // Steps along the border of the region carrying the visited mark (sharp_topo.cpp).
  int nextFlagBorder();
  int prevFlagBorder();
  // Sewing partners (sewing.cpp).
  int findSewingPartner(Stl_Triedge &out) const;
  int findOpenEdgePartner(Stl_Triedge &out, int allowFlip, Stl_Maillage *mesh) const;
  // Zero when the triangle holds a projection record on this edge or at its
  // origin (mesh/projection_boundaries.cpp).
  int notYetProjected() const;
  // Among this triangle's edges crossing other's triangle, the one whose
  // closest approach to other's edge is largest and above value: the edge
  // moves to it; the largest value (collide/bad_edges.cpp).
  double farthestPiercingEdge(const Stl_Triedge &other, double *s, double *t, double value);

  // Geometry (predicates.cpp).
  double circleFit(Stl_Point *const *otherVertices, int otherEdge) const;
  double circleFitAcross(double *cosine, double threshold) const;

  // Edge operations (edge_ops.cpp).
  double distanceToPoint(const Stl_Point &p) const;
  // Length of the straight path from the apex across the edge to the far
  // apex plus that apex's recorded path length; 1e20 when not applicable (edge_checks.cpp).
  double crossingEstimate(double *out) const;
  // Cosine of the two triangles' normals from their edge vectors; 1 when not measurable (collapse.cpp).
  double geometricNormalCos(const Stl_Triedge &other) const;
  double projectPoint(const double *p, double *foot, double *t) const;
  double projectOnPlane(double *dir, const double *p, double *out) const;
  double cornerCos() const;
  double shapeQuality();
  bool isBadShape(double *height, double *ratio, double *minEdge, double ratioMin, double heightMin);
  void propagateEdgeProperties() const;
  int isSwapUseful() const;
  // How far the pair would lie from the surface round its corners once the
  // edge is swapped.
  double swapDeviation() const;
  void swapEdge(Stl_Maillage *mesh);
};

// A ball node's triangle and the point's place among its vertices share one
// word (triangles are 8-byte aligned, the place takes the low two bits): 16
// bytes a node, not 24. Each view keeps the other's bits when written.
struct cln_ball_triangle {
  std::uintptr_t word;
  operator Stl_Triangle *() const { return reinterpret_cast<Stl_Triangle *>(word & ~std::uintptr_t(3)); }
  Stl_Triangle *operator->() const { return *this; }
  cln_ball_triangle &operator=(Stl_Triangle *t) {
    word = reinterpret_cast<std::uintptr_t>(t) | (word & 3);
    return *this;
  }
};
struct cln_ball_index {
  std::uintptr_t word;
  operator std::int64_t() const { return static_cast<std::int64_t>(word & 3); }
  cln_ball_index &operator=(std::int64_t k) {
    word = (word & ~std::uintptr_t(3)) | (static_cast<std::uintptr_t>(k) & 3);
    return *this;
  }
};

struct Stl_BallNode {
  Stl_BallNode *next;
  union {
    cln_ball_triangle triangle;
    cln_ball_index index;  // position of the point among the triangle's vertices
  };
};
static_assert(sizeof(Stl_BallNode) == 2 * sizeof(void *), "a ball node is two words");

struct Stl_EdgeRecord {
  std::uintptr_t chain[2];
  std::uintptr_t side[2];
  std::int32_t status;
};

// A required input segment off the mesh's edges; number is its 1-based
// pool position, 0 once it is no longer a segment.
struct Stl_Segment {
  Stl_Point *point[2];
  std::uint64_t work;
  std::int32_t tag;
  std::int32_t flags;
  std::int32_t number;
  std::uint64_t work2;

  // Absorbed into a mesh edge joining its ends, when there is one (collide/segments.cpp).
  int validate(Stl_Maillage &mesh);
};

// A working copy of a point: double coordinates, then the point itself.
struct cln_point_copy {
  double x, y, z;
  Stl_Point point;
  std::uint64_t word;
};
void cln_point_copy_empty(cln_point_copy *copy, std::uint64_t word = 0);
void cln_point_copy_init(cln_point_copy *copy, const Stl_Point *point);

struct cln_tag_request {
  std::int32_t kind, count1, tag1, count2, tag2;
};
using cln_composite_tag_fn = int (*)(const cln_tag_request *, void *);
using cln_new_tag_fn = int (*)(const int *, void *);
struct cln_hook {
  void *userData;
  void *function;
};

// A cursor turning around vertex next(startEdge) of its start triangle, its
// centre: one step crosses edge previous(edge) of the current triangle, so in
// every triangle reached `edge` is the edge it was entered by.
struct Stl_VertexFan {
  Stl_Triangle *current;
  std::int32_t edge;
  Stl_Triangle *start;
  std::int32_t startEdge;
  std::int32_t active;  // -1 active, 0 stopped
  std::int32_t budget;
  std::int32_t steps;
  // Results of the measures.
  double longestEdge;
  void *featureLink;
  Stl_Triangle *foldTriangle;
  std::int32_t foldEdge;
  std::int32_t triangleCount;

  // Places the cursor on a tagged link, budget 4000 (vertex_fan.cpp for the rest).
  void startAt(std::uintptr_t link) {
    current = start = cln_link_triangle(link);
    edge = startEdge = cln_link_edge(link);
    budget = 4000;
    active = current ? -1 : 0;
  }
  void init(Stl_Triangle *cur, Stl_Triangle *first) {
    current = cur, start = first;
    edge = startEdge = 0;
    active = 0;
  }
  void restart(int stepBudget);
  // One turn step; false once the cursor has stopped.
  bool step();
  int countSteps();
  void scanEdges();
  int refreshNormals(double x);
  double angleSum();
  bool ringCentroid(double *out);
  double maxNormalDeviation(const double *d);
};

// A triangle edge with a direction of travel and the budget of the walk in
// progress (dir_edge.cpp). Walks answer -1 on their target, 0 when the budget ran out.
struct Stl_DirEdge {
  Stl_Triangle *triangle = nullptr;
  std::int32_t edge = 0;
  std::int32_t dir = 1;
  std::int32_t steps = 0;

  void set(std::uintptr_t link) {
    triangle = cln_link_triangle(link);
    edge = cln_link_edge(link);
    dir = 1;
  }
  void setFromTriangle(Stl_Triangle *t) {
    triangle = t;
    edge = 0;
    dir = 1;
  }
  Stl_Point *origin() const;
  Stl_Point *extremity() const;
  int nextBoundEdge();
  int prevBoundEdge();
  int nextMarkedEdge();
  int prevMarkedEdge();
  int nextMarkedEdgeManifold();
  int nextCodedEdge();
  int nextZoneBoundEdge();
  int prevNullLinkEdge();
  int nextNullLinkEdge();
  double openingAngle(const Stl_Triedge &other) const;
  static double directionCos(const Stl_DirEdge &a, const Stl_DirEdge &b);
  static int contourEdgeCount(Stl_DirEdge &d);
  static double vertexDeviation(Stl_DirEdge &d);
  // 1 when the zip triangle of this front against the other is acceptable (clean/hole.cpp).
  int acceptZipTriangle(const Stl_DirEdge &other, const double *n, Stl_Maillage &mesh, double threshold) const;
};

// A zip over a gap: one current free edge on each side, both leaving the
// same point (the hinge), closed outward one point pair at a time (zip.cpp).
struct Stl_ZipCouture {
  Stl_Maillage *mesh = nullptr;
  double snapLength = 0;  // points nearer than this are one point
  double maxGap = 0;      // the widest gap sewn
  std::int32_t active = 0;     // non-zero while the zip may go on
  std::int32_t keepSideA = 0;  // non-zero: side A's points stay, side B's move
  Stl_DirEdge sideA, sideB;
  Stl_Triangle *stopTriangle = nullptr;
  Stl_Point *stopPoint = nullptr;

  Stl_ZipCouture() = default;
  // The slit zip on the free contour of the item (tagged triedge).
  Stl_ZipCouture(Stl_Maillage &m, std::uintptr_t item, double snap, double gap);
  // The zip of the free edges a (side A) and b (side B) of two contours.
  Stl_ZipCouture(Stl_Maillage &m, std::uintptr_t a, std::uintptr_t b, double snap, double gap);
  // Zips outward: -1 inactive, back at the start or out of steps; 0 stopped on a condition.
  int Assemble();
  // The width of the gap between the current edges; 1e20 when they overlap by x or less.
  double gapWidth(double x) const;
  void chooseFixedSide();
  int initSlit(std::uintptr_t item);
  // Sews the slit from its apex outward: 0 stopped on a geometric condition, -1 ended.
  int coudreLaFente();
  // Sews the current edge pair once both its ends coincide, and moves on.
  void coudreUnPoint();
  // Merges the two current origins (the extremities with reverse set).
  void sewStep(int reverse);
  double linkDeviation();
  bool isBackAtStart() const;
};

// One side of an edge record, as a triangle's edge word names it (edge_records.cpp).
struct Stl_EdgeRef {
  Stl_EdgeRecord *record = nullptr;
  std::int32_t side = 0;

  static Stl_EdgeRef fromWord(std::uintptr_t word) {
    return {reinterpret_cast<Stl_EdgeRecord *>(word & ~std::uintptr_t(1)), static_cast<std::int32_t>(word & 1)};
  }
  Stl_EdgeRecord *attach(Stl_Triangle *t, int e) const;
  void detach() const;
  void setSide(Stl_Triangle *t, int e) const;
  Stl_EdgeRecord *findNextAround() const;
  Stl_EdgeRecord *followChain();
};

// Sharp topology: chains of edge records between vertex nodes (sharp_topo.cpp).
struct Stl_SharpNode {
  Stl_Triangle *triangle;  // a triangle at the vertex
  std::int32_t edge;       // whose origin, vertex next(edge), is the vertex
  Stl_SharpNode *merged;
  std::uint64_t spare[2];

  Stl_Point *point() const { return triangle ? triangle->vertex[kNext[edge]] : nullptr; }
};

struct Stl_SharpChain {
  std::uint64_t first, last;  // edge records, bit 0 the state they are walked in
  std::uint64_t master, nextDuplicate;
  Stl_SharpNode *startNode, *endNode;
  std::uint64_t volumeSide[2];

  int checkEnds() const;
};

// A record and the side walked; the forward walks leave through link 1 - side.
struct Stl_TopoCursor {
  Stl_EdgeRecord *record = nullptr;
  std::int32_t side = 0;
  std::int32_t steps = 0;

  void *peekNextFeature() const;  // the chain reached, or the value 1
  Stl_SharpNode *peekNextStartNode() const;
  Stl_SharpChain *peekPrevFeature();
  Stl_SharpNode *peekPrevEndNode();
  // Walks two chains side by side (sharp_consolidate.cpp): 0 one ended while
  // together, 1 or 2 they parted after this (the other) cursor stepped, with
  // `last` the position before that step; 3 parted at once or opposite.
  int followTogether(Stl_TopoCursor &other, Stl_TopoCursor &last, double tolerance, double *edgeLength);
  // 1 when the two chains match point for point within tolerance and end together.
  int sameChainAs(Stl_TopoCursor other, double tolerance) const;
  // The master of the node at the far end of the cursor's chain.
  Stl_SharpNode *otherEndNode() const;
};

// One boundary contour of a domain.
struct Stl_BorderRecord {
  struct Stl_Domain *domain;
  Stl_BorderRecord *next;
  std::uintptr_t start;  // the edge record where it starts, side in bit 0
  // Volume assembly: bit s when a whole walk for side s met only chains
  // holding that side (walks again change nothing), bit 2 + s when it met one.
  std::int32_t settledSides;
  std::int32_t recordCount;

  // Sums the chain lengths along the contour (domain_contours.cpp).
  double contourLength();
};

// One connected domain; its triangle list is a pool of its own.
struct Stl_Domain {
  Stl_Maillage *owner;
  void *spare;
  Stl_BorderRecord *contourHead;
  std::int32_t number;
  cln_pool triangles;  // triangle pointers, 128 per chunk
  std::int32_t flippedCount;
  std::int32_t passFlag;
  std::int32_t spareCount;
  std::int32_t conflictCount;
  Stl_Triangle *seed;
  std::uint32_t triangleCount;
  std::int32_t sideVolume[2];
  std::uint64_t sideChain[2];
  std::uint32_t flags;
  double volume;
  double box[6];
  std::int32_t boxPointCount;
  std::int32_t boxSet;
  std::int32_t contourCount;
  std::int32_t zoneIndex, sourceDomain;
  double area;
  double areaVector[3];
  Stl_Domain *groupLink;

  // Grows the domain from an unvisited real triangle (domains.cpp); its triangle count.
  std::uint32_t flood(Stl_Triangle *seed, int crossNonManifold);
  std::uint32_t flood(Stl_Triangle *seed, int writeNumbers, int crossNonManifold);
  // Fills through links, measures and tests of the list (domain_fills.cpp).
  void init(Stl_Maillage *mesh, int passValue);
  std::uint32_t floodByLinks(Stl_Triangle *seed, int fillNumber);
  int floodLinking(Stl_Triangle *seed);
  int computeBox();
  double computeVolume();
  double computeArea();
  int countRealTriangles();
  int purgeInvalidTriangles();
  int hasFreeEdge();
  std::uintptr_t firstFreeEdge();
  int classifyBorder();
  // Rebuilds the boundary contours (domain_contours.cpp); contourCount, 0 when a turn fails.
  int buildContours();
  int duplicateDomain();
  void clearMarks();
  void dissolve();
  // Deletes every listed triangle and empties the list (removal.cpp).
  void deleteTriangles();
  // The fill that links and orients as it grows (linking.cpp); its triangle
  // count. With leftOpen, the edges of listed triangles it met unlinked and
  // left so: none means a later fill of the same list finds nothing to do.
  std::uint32_t linkFlood(Stl_Triangle *seed, int number, int allowFlip, int sameDomainOnly, int manifoldOnly,
                          std::uint32_t *leftOpen = nullptr);
  // Links the open edges of the listed triangles (sewing.cpp): 0 all, 1 or 2 some left.
  int linkOpenEdges();
  // The same from the triangles given, not the whole list: those a filling
  // borders and the partners that join them (appended to `from` as to the list).
  int linkOpenEdgesFrom(std::vector<Stl_Triangle *> &from);
  // Checks the links of the listed triangles (checks.cpp); entries examined.
  int verifVoisins(int &freeEdges, int &badLinks);
};

#endif
