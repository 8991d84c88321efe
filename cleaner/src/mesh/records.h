#ifndef QV_CLEANER_RECORDS_H
#define QV_CLEANER_RECORDS_H

// Element records of the cleaner's triangle mesh and the conventions every
// walk shares: edge k of a triangle is opposite vertex k and runs from
// vertex next(k) to vertex previous(k); a tagged link is a triangle pointer
// with an edge index in its two low bits (elements are 8-byte aligned); the
// 22 highest pointer values are markers, never addresses.

#include <cstdint>

#include "base/pool.h"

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

  bool real() const { return cln_valid_slot(vertex[0]) && cln_valid_slot(vertex[1]) && cln_valid_slot(vertex[2]); }
  bool ghost() const { return vertex[0] == nullptr && vertex[1] != nullptr; }
  int domain() const { return flags >> 7; }
  // Released: vertex 1 null, vertex 2 all ones.
  void markReleased() {
    vertex[1] = nullptr;
    vertex[2] = reinterpret_cast<Stl_Point *>(kAllOnes);
  }
};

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

  // Turns the triangle over about its edge (marks.cpp).
  void flipOrientation(Stl_Maillage &mesh);
  // Turns around vertex next(edge) to a null link; the budget left (marks.cpp).
  int turnToNullLink();
  int choosePreservedEdge(Stl_Maillage &mesh) const;
  // Real triangles on the edge, this one included.
  int fanCount(int domain) const;
};

struct Stl_BallNode {
  Stl_BallNode *next;
  Stl_Triangle *triangle;
  std::int64_t index;  // position of the point among the triangle's vertices
};

struct Stl_EdgeRecord {
  std::uintptr_t chain[2];
  std::uintptr_t side[2];
  std::int32_t status;
};

struct Stl_Segment {
  Stl_Point *point[2];
  std::uint64_t work;
  std::int32_t tag;
  std::int32_t flags;
  std::int32_t number;
  std::uint64_t work2;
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

// A cursor turning around vertex next(edge) of its start triangle.
struct Stl_VertexFan {
  Stl_Triangle *current;
  std::int32_t edge;
  Stl_Triangle *start;
  std::int32_t startEdge;
  std::int32_t active;  // -1 active, 0 stopped
  std::int32_t budget;
  std::int32_t steps;

  void reset(std::uintptr_t link) {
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
};

struct Stl_BorderRecord;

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
};

#endif
