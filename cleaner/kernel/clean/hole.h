#ifndef QV_CLEANER_HOLE_H
#define QV_CLEANER_HOLE_H

// A hole: one closed contour of free edges, measured in a plane frame fitted
// to it, and the fillings that put triangles into it (hole.cpp): through the
// patch mesher for flat holes, by closing sharp corners, and level by level
// with zips. One object per contour, local to the hole-filling pass.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cleaner/kernel/mesh/grid.h"
#include "cleaner/kernel/base/pool.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/containers/qv_containers.h"
#include "cleaner/tavrel/srcC/pm_patch.h"

// The patch mesher entry flat holes are filled and cut triangles remeshed
// through; a hook so that a test may stand in for the mesher (called under
// the hole-filling lock only).
using cln_patch_mesher_fn = tavrel::word (*)(tavrel::pm_patch *, tavrel::word, tavrel::word, tavrel::surface_eval,
                                             tavrel::word, tavrel::pm_patch_mesh *);
extern cln_patch_mesher_fn cln_patch_mesher;

// A vertex through which a contour passes twice: the contour edge leaving it
// and another free edge leaving it outside the first edge's fan.
struct Stl_HolePinch {
  Stl_DirEdge first, second;
  Stl_HolePinch *next;
};

// Where each triangle first stands in its domain's list, kept from one hole
// to the next by reading only the entries added since: a filling links from
// its contour in the order a walk over the whole list would.
class Stl_ListPlaces {
 public:
  // The place of t in d's list and its entry; -1 when it is not listed.
  long of(Stl_Domain *d, const Stl_Triangle *t);

 private:
  struct table_free {
    void operator()(qv::value_table *t) const { qv::value_table_free(t); }
  };
  struct list {
    // Triangle to 1 + its index in places: one flat table, where a node a
    // triangle scattered the surface domain's quarter million over the heap.
    std::unique_ptr<qv::value_table, table_free> first;
    std::vector<std::pair<long, Stl_Triangle *const *>> places;
    const cln_pool_chunk *firstChunk = nullptr, *chunk = nullptr;
    long read = 0, chunkBase = 0;
  };
  void readOn(Stl_Domain *d, list &l);
  std::unordered_map<const Stl_Domain *, list> lists_;
};

struct Stl_Hole {
  cln_plane_frame frame;  // first: the box with its count, then the axes
  Stl_Maillage *mesh = nullptr;
  Stl_Domain *domain = nullptr;
  Stl_DirEdge start;  // no start while its triangle is null
  double area = 0, perimeter = 0, planePerimeter = 0;
  double size = 0;      // square root of the plane area; 1e20 when unmeasurable
  double maxSlope = 0;  // largest |W . d| of a contour edge's direction; 2.0 marks a flat sheet's rim
  double meanEdgeLength = 0;
  // Spread of the contour across its plane and widest extent within it.
  double thickness = 0, span = 0;
  std::int32_t edgeCount = 0;
  std::int32_t valid = 0;
  cln_pool *createdTriangles = nullptr;  // pointers to the triangles made
  std::int32_t total = 0, previousTotal = 0;
  std::int32_t number = 0;     // the tag of every triangle made
  std::int32_t subNumber = 0;  // the domain number of a sub-hole's triangles
  // Set by the hole pass: the filling links from its contour, not by a walk
  // over its domain's whole list.
  Stl_ListPlaces *places = nullptr;

  Stl_Hole(Stl_Maillage &mesh, Stl_Triangle *t, int e);
  Stl_Hole(const Stl_Hole &) = delete;
  Stl_Hole &operator=(const Stl_Hole &) = delete;
  ~Stl_Hole();

  // Walks the contour from (t, e) and measures it: the number of contour
  // edges, 0 when it has no measure.
  int init(Stl_Triangle *t, int e);
  // Local coordinates along U, V, W about the centre, resp. the point of
  // plane coordinates (a, b); -1 once the frame is built, else 0.
  int toLocalFrame(const double *point, double *out) const;
  int fromLocalFrame(double a, double b, double *out) const;

  // The whole hole through the patch mesher; the triangles made.
  int fill(int domainNumber);
  // Level by level; the hole's total.
  int fill_S(int number, int level, double planarLimit);
  // Sharp corners closed one triangle each: the triangles made when the
  // hole closed, else minus them.
  int fill_R1(int domainNumber);
  // Pinch vertices, each closed by one triangle; the records made.
  int splitPinches(Stl_HolePinch *&pinches, int domainNumber);
  void freePinches(Stl_HolePinch *&pinches);
  // Zips from the start by two fronts; steps made (see hole.cpp).
  int zipContour(int domainNumber, int count, double threshold);
  // The triangle closing the corner between the fronts a and b; a moves onto it.
  void addFrontTriangle(Stl_DirEdge &a, Stl_DirEdge &b, int domainNumber);
  // Cuts of a hole in two by a band of triangles: the pair of facing edges
  // (2 found, 0 none), the bridge test, the longest edge and the edge half
  // the contour further (1, or 0 when the start is not free), the band (its rows).
  int findCut(Stl_DirEdge &e1, Stl_DirEdge &e2, int subNumber);
  int canBridge(const Stl_DirEdge &x, const Stl_DirEdge &y) const;
  int longestEdgeCut(Stl_DirEdge &e1, Stl_DirEdge &e2, int subNumber);
  int buildStrip(Stl_DirEdge &x, Stl_DirEdge &y, int domainNumber);
  // Contour preparation: short edges collapsed, long ones split.
  int removeShortEdges(Stl_DirEdge &from);
  int spliBigSegments(Stl_DirEdge &from);
  // The triangles made since the first `since` of createdTriangles cut the
  // surface about them or each other: 1, else 0.
  int createdCross(std::size_t since) const;
  // The contour from `start`, refilled by ears each checked against the
  // surface about it, in place of the triangles made since `since`; 1 when
  // it was refilled, 0 when the filling made is kept.
  int refillByEars(const std::vector<Stl_DirEdge> &contour, std::size_t since, int domainNumber);
  // The contour edges from `start`, empty past `limit` edges or on a broken walk.
  std::vector<Stl_DirEdge> contourEdges(std::size_t limit) const;
  std::size_t createdCount() const;

 private:
  void listCreated(Stl_Triangle *t);
  // Makes the triangles given by their corners in the hole and links them
  // to the contour through the bordering triangles; the number made.
  int placeTriangles(const std::vector<std::array<Stl_Point *, 3>> &corners,
                     const std::vector<Stl_Triangle *> &bordering, int domainNumber);
};

// The cosine between the directions p0 to p1 and p1 to p2; 0 when either is shorter than 1e-20.
double cln_turn_cosine(const double *p0, const double *p1, const double *p2);

// 0 when the extremity of a lies along the contour edge that ends at e's origin, else 1.
int cln_direction_aligned(const Stl_DirEdge &e, const Stl_DirEdge &a);

// The patch mesher's surface callback: plane coordinates of the current hole to space.
int cln_hole_plane_callback(std::int64_t user, const double *planeCoordinates, double *spaceCoordinates,
                            std::int64_t count);

#endif
