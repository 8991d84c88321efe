#ifndef QV_CLEANER_OVERLAP_ZONE_H
#define QV_CLEANER_OVERLAP_ZONE_H

// A zone of overlapping triangles: where two sheets of the surface lie on
// top of each other, each sheet's part of the overlap is gathered into one
// zone. The mesh owns two, zone A (side 0) and zone B (side 1), reused for
// every overlapping pair. Membership is the triangle's zone mark, not the
// list: the list only says which triangles to visit.

#include <cstdint>

#include "cleaner/kernel/base/pool.h"
#include "cleaner/kernel/mesh/tables.h"
#include "cleaner/kernel/mesh/records.h"

struct cln_frame;

// Zone marks in the triangle flag word (shared with the repair and defect
// bits of other passes, which never run during the zone work).
inline constexpr int kTriZoneA = 0x20;
inline constexpr int kTriZoneB = 0x40;

struct Stl_OverlapZone {
  cln_pool triangles{};               // triangle pointers in joining order, 1024 a chunk
  Stl_Triedge scan{nullptr, -1};      // the growth's cursor
  Stl_Maillage *mesh = nullptr;
  Stl_Triangle *lastPartner = nullptr;  // the overlap partner the growth used last
  cln_pool second{};                  // scratch list of the tangent detection
  std::int32_t side = -1;             // 0 zone A, 1 zone B, -1 never started
  std::int32_t domain = -1;           // the start triangle's domain
  double sign = 0;                    // +1 when the two sheets face the same way, else -1
  double area = 0;                    // twice the live triangles' area (computeArea)

  int mark() const { return side == 0 ? kTriZoneA : kTriZoneB; }
  // Empties both lists (keeping their chunks) and starts the zone on tri,
  // which the caller adds itself; a null tri keeps the previous domain.
  void start(Stl_Triangle *tri, Stl_Maillage *owner, int zoneSide, double orientation);
  // Marks and lists tri, once between two starts.
  void addTriangle(Stl_Triangle *tri);
  // Clears the visited mark of the listed live triangles.
  void clearVisited();
  // Clears the visited and both zone marks of every listed triangle.
  void clearMarks();

  // Grows this zone against the other one over its boundary edges: a
  // neighbour joins when a sample strip along the shared edge overlaps a
  // triangle of the other sheet, which joins the other zone as its partner.
  // With acceptUnmarked 0 the partner must already be in the other zone.
  // tolerance is part of the calling convention and unused.
  void grow(Stl_OverlapZone &other, int acceptUnmarked, double tolerance, double distance, double cosine);
  // Fills the thin notches the growth leaves: a neighbour whose two zone
  // neighbours meet at a corner sharper than cosine 0.9 joins. 0; the
  // arguments are part of the calling convention and unused.
  int absorbSlivers(double distance, double cosine);

  // Twice the area of the zone's valid triangles into area, walking each
  // boundary loop once; the arguments are part of the calling convention.
  void computeArea(double distance, double cosine);

  // Checks the zone marks of the listed triangles (warning "3flag" above
  // warning level 2) and marks the graph entries joining the two zones.
  void testFlagZone(cln_index_lists &graph);

  // Gives every real triangle of the list the composite tag of its own tag
  // and its partner's (marking.cpp).
  void retagTriangles();
};

// An empty zone of the mesh; raises "not enough memory".
Stl_OverlapZone *cln_overlap_zone_new(Stl_Maillage *mesh);

// The zone side of a triangle: 1 with the zone B mark (read first), 0 with
// the zone A mark, -1 otherwise.
// The overlap partner of a zone triangle: its own code-1 link, else that of
// the neighbour whose normal agrees best with its own (a later one winning
// ties); null when none.
Stl_Triangle *cln_zone_partner(const Stl_Triangle *t);
int cln_tri_zone_side(const Stl_Triangle &t);
// Where edge e of t meets the plane through the frame's origin P0 with
// normal N, clamped to the edge; the edge's middle when it is parallel.
void cln_edge_plane_intersection(const cln_frame &plane, const Stl_Triangle &t, int e, double point[3]);
// Appends to the projection list, for every boundary edge of the zone that
// lies within distance of the other sheet at 3 or more of 21 samples, the
// edge as a tagged triedge and then the other sheet's triangle near it.
void testFrontieres(Stl_OverlapZone &zone, cln_pool &list, double distance, double cosine);
// Sets a point's zone class (bits 28-30 of its number word), its number kept.
void cln_point_set_zone_class(Stl_Point *p, int zoneClass);
inline int cln_point_zone_class(const Stl_Point *p) { return static_cast<int>((p->numberWord >> 28) & 7u); }

#endif
