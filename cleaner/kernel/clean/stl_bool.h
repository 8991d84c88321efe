#ifndef QV_CLEANER_STL_BOOL_H
#define QV_CLEANER_STL_BOOL_H

// The cleaning object of a session: it owns the mesh being cleaned, the
// thresholds of the run, the work structures of the collision and overlap
// steps, the driver's counters, the progress stages and a timer.

#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cleaner/kernel/base/pool.h"
#include "cleaner/kernel/base/run_params.h"
#include "cleaner/kernel/mesh/tables.h"
#include "cleaner/kernel/mesh/tools.h"
#include "cleaner/kernel/mesh/maillage.h"

class Stl_ListPlaces;

struct Stl_Bool;
struct Stl_CollisionGrid;

// The driver's stages turned into percentages for the report.
struct Stl_Progress {
  Stl_Bool *owner = nullptr;
  std::int32_t current = 0;
  float weights[100] = {};
  std::int32_t stageCount = 0;
  float total = 0;
  float done = 0;

  void attach(Stl_Bool *bool_);
  void init();
  void startStage(int k);
  void step();
  void finish();
  // The percentage last reported.
  int percent() const;

 private:
  void report();
};

inline constexpr std::int32_t kRunFixBit = 0x80000;

struct Stl_Bool {
  Stl_Maillage *mesh = nullptr;
  double ratio;
  double angleCos;
  double tolerance;  // also the reference size of the run
  double factor = 0.6;
  std::int32_t smallEdgeCount = 0, overlapCount = 0, badShapeCount = 0, freeContourCount = 0;
  std::int32_t driverFlag = 0;
  cln_pool workList{};
  Stl_CollisionGrid *grids[3] = {nullptr, nullptr, nullptr};
  std::int32_t ownsMesh = -1;
  cln_pool *poolList = nullptr;
  double smallestSize = 1e20;
  double worstQuality = 1e20;
  std::int32_t badTriangleCount = 0;
  std::int32_t counters[3] = {0, 0, 0};
  std::int32_t gridMode = 0;
  qv::pair_table *domainPairs = nullptr;  // domain pairs of overlapping sheets
  std::int32_t lastCounter = 0;
  std::int32_t runFlags = 0;
  cln_pool *extraPool = nullptr;
  // Planar regions (Stl_Plane, 100 a chunk) and their boundary loops
  // (tagged triedges, 1024 a chunk), made on first use (clean/planes.cpp).
  cln_pool planePool{}, boundaryPool{};
  Stl_Progress progress;
  Stl_Timer timer;
  // Driver state: duplicated domains found by the last check, the overlap
  // limits of the last detection, the triangle of the worst ratio.
  std::int32_t duplicatedDomainCount = 0;
  double overlapDistance = 0;
  double overlapCos = 1;
  // The intersection tracer: its tolerance (Bool_minSize), the lines of the
  // last computation, and a lower line limit for tests (0: the standard one).
  double boolMinSize = 0;
  std::int32_t nbIntersections = 0;
  std::int32_t lineLimitForTests = 0;
  // The collision step traces the intersection lines and remeshes the cut
  // triangles before the exact resolver takes what is left.
  bool traceIntersections = true;
  // Holes: the largest contour of each open sheet filled too (the caller asks
  // for closed pieces); else those rims of the pass that stay open.
  bool closeOpenSheets = false;
  std::unordered_set<const Stl_Triangle *> largestRims;
  // While the hole pass runs: where the triangles stand in their domains' lists.
  Stl_ListPlaces *holePlaces = nullptr;
  // The kept copies of faces written from both sides, whose other copy the
  // duplicate pass deleted.
  std::vector<Stl_FoldedHalf> foldedHalves;
  // While the size passes run: the points whose every triangle is sound
  // (edges of two, not degenerate); the fold repair starts on no triangle
  // made of them.
  const std::vector<const Stl_Point *> *soundPoints = nullptr;  // sorted by address
  // How far the fold repair has pushed each point so far: a fold met again
  // on every pass pushed the same apex again, and a thin wing's skin moved by
  // four times the cap of one push.
  std::unordered_map<const Stl_Point *, double> foldPushes;
  // Where each point stood before the first repair moved it (a point a
  // repair made: its reference on the surface). The fold push and the
  // collision pushes bound a point's whole displacement from there, so that
  // no chain of repairs, each within its own bound, carries it farther.
  std::unordered_map<const Stl_Point *, std::array<double, 3>> startAt;
  // Moves shortened or not made for that bound, and the farthest asked.
  int chainRefused = 0;
  double chainFarthest = 0;
  const std::array<double, 3> &startOf(Stl_Point *p);
  void setStart(Stl_Point *p, const double reference[3]);
  // The point's distance from its start were it moved to `to`.
  double displacementIf(Stl_Point *p, const double to[3]);
  // True, and counted for the report, when a move of `whole` from the
  // start goes past `limit`.
  bool refusedPast(double whole, double limit);
  // How far the repairs have moved the point from its start (0 for a point
  // none moved yet).
  double carried(const Stl_Point *p) const;
  // Says the moves refused since the last report at verbose 3, then clears.
  void reportChainRefusals(const char *step, double limit);
  // Set while a lock waits: its points are collected when a pass first has
  // listed defects, before anything changes the mesh (passes with an empty
  // list change nothing, and a clean surface lists none).
  std::vector<const Stl_Point *> *soundPending = nullptr;
  void settleSoundPoints();

  Stl_Bool(double ratio, double angleDegrees, double tolerance);
  Stl_Bool(Stl_Maillage *mesh, double ratio, double angleDegrees, double tolerance);
  Stl_Bool(const Stl_Bool &) = delete;
  Stl_Bool &operator=(const Stl_Bool &) = delete;
  ~Stl_Bool();

  int rebuildMesh(bool withSharp);
  // Overlap zones (collide/overlap_zones.cpp). Gives each vertex of the zone's
  // triangles its zone class: 0 inside the zone or nearer the other sheet
  // than 0.9 ratio, 1 nearer than 1.1 ratio, 3 farther over a triangle of
  // the other zone, 4 farther otherwise; a vertex on an open edge stops the
  // triangle's classification. flag is always 0.
  void classifyZoneVertices(Stl_OverlapZone &zone, int flag);
  // Clears the code-1 links of zoneX's triangles that the pair index says
  // overlap a triangle listed in zoneY (each node's value names one).
  void releaseZoneLinks(cln_index_lists &pairIndex, Stl_OverlapZone &zoneX, Stl_OverlapZone &zoneY);
  // Fills the overlap graph (each triangle's list names the triangles lying
  // on it) and domainPairs from the collision search's candidate pairs;
  // the last load, pairs x 1e-6 x domain pairs. Raises
  // "early ended process : too complex model OVLOAD_LOADMAX" past 20,000.
  int collectOverlapPairs(cln_index_lists &graph);
  // The domain cut from sourceDomain for zone zoneIndex (zone indices start
  // at 1: other domains carry 0), null when none. The List form hands its
  // triangles to cln_export_triangle_list, the Box form measures them with
  // cln_triangle_list_measure; 1 when the domain exists, 0 otherwise
  // (nothing is written then). No cleaning run uses them.
  Stl_Domain *findZoneDomain(int sourceDomain, int zoneIndex);
  int findZoneDomainList(int sourceDomain, int zoneIndex, cln_pool *out, int target, int *count);
  int findZoneDomainBox(int sourceDomain, int zoneIndex, cln_box_count *box, int *count, double *volume);
  // For every overlapping pair of the collision search not yet covered by a
  // zone: grows zone A and zone B over the two sheets, absorbs their
  // slivers and checks their marks; with extractBorders also measures them,
  // classifies their vertices and lists their boundary edges near the other
  // sheet. The number of zones made; may raise the OVLOAD_LOADMAX text.
  int extractOverlapZones(int extractBorders);
  // Walks the free boundaries of the pairs the collision search logged
  // (the mesh's defaultsFilter) over the other triangle's surface within
  // distProjBound, moving their vertices onto it and leaving the records of
  // the points on every triangle touched; counter carries the stamps and is
  // left at the last one used. 0 (clean/projection_domains.cpp).
  int projectFreeBoundsOnDomains(std::int64_t *counter, double distProjBound);
  // The collision search of one iteration (collide/collision_grid.cpp): three
  // sweeps of a collision grid, one per axis, filling pPoolTriTest and
  // pPoolSegPntTest with every candidate pair once; the coordinates end where
  // they were. The iteration chooses the plane shift.
  void buildCollisionGrids(int nbSteps, int iteration, int unused, int zone1, int zone2, int linkSwitch, int fixBit);
  void rebuildMeshLinked(bool renumber, bool looseFusion, bool compact);
  int rebuildTopology(bool tagBorders);
  int deleteThinVolumes();
  // The reference size (stored in tolerance) and 0.2 times it into *meshTolerance.
  double computeReferenceSize(double *meshTolerance = nullptr);
  int deleteIdenticalDomains();
  // Duplicate triangles (one vertex triple twice) at multiple edges: one of
  // each pair removed, chosen by the required marks; the count removed
  // (clean/duplicates.cpp). unlink clears the removed triangle's links.
  int fixMultipleEdges(int unlink);
  // Before the link build: copies of a triangle past its first two go (a pair
  // is a back-to-back sheet or a duplicated domain, which later passes judge).
  int thinRepeatedTriangles();
  // Code-4 pairs of the collision list where a vertex of one triangle lies
  // on an edge of the other: their count; with fix the vertex is also
  // inserted into the edge unless it is required (collide/point_collisions.cpp).
  int fixPointsOnEdges(int fix);
  // Vertices of the collision list's pairs lying on or just through the
  // other triangle: the pairs where one was accepted; with fix it is moved
  // 1.2 tolerances off to its neighbours' side unless fixed (0x04, reported)
  // or the move makes the overlap worse. Pairs of registered overlapping
  // domain pairs are left to the overlap zones.
  int fixBadPoints(int fix);
  int movePointOffTriangle(Stl_Triangle *a, int ea, Stl_Triangle *b, int eb, int fix, int clearMarks);
  // Folds of one domain from the collision list: pairs of its triangles
  // whose edges come within twice the tolerance on the wrong side of each
  // other, grouped by shared edge, each group written to the detection list
  // (code 11) and, with fix, repaired by moving or inserting a vertex; the
  // number of groups (collide/bad_edges.cpp).
  int fixBadEdges(int fix);
  // The three repairs above as their switches ask (points on edges 0x8,
  // bad points 0x200, bad edges 0x400), each counted and reported, then,
  // when one changed the mesh, the local collisions found again; the sum of
  // the counts (collide/pipeline.cpp).
  int PointOnEdge(int switches);
  // The steps of the collision pass after PointOnEdge (collide/collision_steps.cpp).
  // The overlapping sheets: zones extracted and cut along their borders,
  // the cut triangles remeshed, the candidate pairs moved to their new
  // triangles, the lower zone removed, the mesh rebuilt; the zones made.
  // Leaves the point-search tolerance at 0.7 Bool_minSize.
  int ovArea_detect(int switches, const Stl_BoolParams &params);
  // Candidate pairs of pPoolTriTest naming a triangle the remeshing replaced
  // take the first of its new triangles; the entries changed.
  int updatePoolTriTest();
  // Free boundaries projected onto the surface within distProjBound, the
  // touched triangles remeshed and re-assembled, local defects repaired;
  // the projection's result. pointId carries the running stamps.
  int projFreeBounds(int switches, const Stl_BoolParams &params, std::int64_t *pointId);
  // Intersection lines traced from pointId, cut points merged, the cut
  // triangles remeshed and re-assembled, the mesh rebuilt; nbIntersections.
  int intersCompute(int switches, const Stl_BoolParams &params, std::int64_t *pointId);
  // Folded neighbour pairs across edges (normals opposed beyond cosine)
  // found again and repaired; the repairs. The distance is not read.
  int fixOverlapOnEdge(double cosine, double distance);
  // Tangent contacts (collide/tangent.cpp): new triangles (the mesh's
  // remeshList) along an edge left open by a removed triangle, lying back
  // to back with a triangle of another domain of that edge's fan within
  // the overlap distance, are linked to it (code 1) and both added to the
  // mesh's first overlap zone; 0. The contour walk along marked edges from
  // e counts its steps and its code-1 triangles (mode 1 marks them
  // visited): -1 when it closes without turning back, else 0.
  int detectTriTangent();
  int walkMarkedContour(int mode, int *length, int *count, Stl_DirEdge e);
  // Planar regions (clean/planes.cpp): the regions kept; the boundary
  // edges split plus the points inserted; the regions remeshed.
  int detectPlanes(double dist, double angleDeg, double ratio);
  int growPlane(struct Stl_Plane &plane, double dist, double cosTol);
  int splitPlaneContours(double maxLen);
  int remeshPlanes(double size, double halfSize, double ratio);
  int remeshPlane(struct Stl_Plane &plane, double size, double ratio);
  // Orders the cut points of every segment along it and splits it there
  // (collide/segments.cpp).
  void splitSegmentsAtPoints();
  int fixMultipleEdgesUnlinked() { return fixMultipleEdges(1); }
  int removeDuplicatesAtEdge(Stl_Triangle *t, int unlink);
  int removeDuplicatesInList(cln_pool *list);
  // Links, with zone-link code 1, new triangles (the mesh's remeshList) left
  // beside dead ones to the triangles of the same edge they lie tangent to:
  // the pairs found (no caller).
  int linkTouchingOpenTriangles();
  // -1 when P and Q may start an intersection line, 0 when refused (collide/cut_points.cpp).
  int isValidStart1(Stl_Triangle *p, Stl_Triangle *q);
  // Imprints the segment/triangle and point/triangle pairs of pPoolSegPntTest
  // as cut points, continuing the tracer's numbers from lastNumber (collide/imprint.cpp).
  void imprintSegmentsAndPoints(struct Stl_Intersection &tracer, int lastNumber);
  // Traces every intersection line through the crossing pairs of
  // pPoolTriTest as cut points on the triangles, numbers from firstNumber
  // (reset empties every triangle's cut points first), then imprints the
  // segments and points; nbIntersections lines. Raises
  // "early ended process : too complex model OVLOAD_INTERMAX" past the
  // line limit (collide/tracer_driver.cpp).
  void Intersection(int reset, int firstNumber);
  // Replaces every triangle carrying cut points (only the one numbered
  // onlyNumber when not 0) by the patch mesher's triangulation of it with
  // its cut points and segments: the seeds go to workList, the new
  // triangles (and seeds reused whole) to the mesh's remeshList
  // (collide/remesh_patches.cpp).
  void remeshPatches(int onlyNumber);
  // Spreads zone code a from its triangles over the surface: across free
  // edge slots to code-0 neighbours and round the fans, stopping at codes b
  // and c and at edge slots marked 2. Without full one layer a call; with
  // full the whole connected zone, every triangle reached getting offset
  // added to its domain number. Returns 0 (collide/assemble.cpp).
  int propagateZoneCode(int a, int b, int c, int offset, int full);
  // Makes the surface whole after remeshPatches: the replaced triangles of
  // workList freed, free edges and edge checks rebuilt, zone codes cleared
  // round the new triangles' free edges, the codes 4, 3, 1 spread into their
  // own domain families, points fused, multiple edges fixed, free edges
  // collected again; the switch word is not read (collide/assemble.cpp).
  void assembleRemeshed(int switches);
  // Cut points on a triangle edge closer than `tolerance` to an end of the
  // edge become that vertex; the records changed (collide/cut_points.cpp).
  int snapIntersectionPoints();
  // Vertex-coded cut points re-pointed at their vertex; two consecutive
  // records on one edge closer than `tolerance` moved to their midpoint; the
  // records changed (collide/cut_points.cpp).
  int mergeIntersectionPoints();

  // The cleaning driver of one run (driver.cpp): 1 after a run, 0 without a usable mesh.
  int clean(int switchWord, const Stl_BoolParams &params, int debugSteps);
  int detectLocalDefaults(int switchWord, const Stl_BoolParams &params);
  int detectSmallEdges(double size);
  int detectBadShapes(double height, double ratioLimit);
  int detectOverlaps(double cosine);
  int detectEdgeBridges();
  int detectPointBridges();
  int fixLocalDefaults(int switchWord, const Stl_BoolParams &params, int mode);
  int deleteNegligibleVolumes(bool remove, double volumeLimit);

  // Local repair passes over the defect list (repairs.cpp); each answers the
  // number of items repaired.
  int smallSize(double size);
  int smallSizeDecide(std::uintptr_t item, double size, double tolerance);
  void smallSizeFix(Stl_Triangle *t, int e, int type);
  int badShape(double height, double ratioMin, double cosFold);
  int badShapeFix(std::uintptr_t item, double height, double ratioMin, double tolerance, double cosFold);
  int overlap(int mode, double cosA);
  int overlapFix(std::uintptr_t item, int mode, double cosA, double tolerance);
  // The folded edge next to a non-manifold edge (Ov: overlap); 0, nothing changed.
  int OvMultipleBound(std::uintptr_t item, double cosA);
  void pushFan(Stl_VertexFan &fan);
  // Local collisions (local_collisions.cpp).
  int detectLocalCollisions(int switchWord);
  int checkLocalCollisions(double cosine);
  // An edge swap that would move the surface farther than maxMove is not made.
  int fixLocalCollisions(double cosine, double maxMove);
  // The farthest a collision repair may move the surface: twelve tolerances
  // (a fold laid back onto its neighbours moves up to about ten; an edge
  // pushed out through a thick part, or a fold's diagonal standing across a
  // gap, moves far more).
  double moveLimit() const { return 12 * tolerance; }
  int markCollisionClusters();
  // Triangles folding onto a corner of two marked non-manifold edges:
  // deleted or flipped; the number of deletions and swaps.
  int removeFoldedCorners(double cosLimit, double sizeLimit);
  // Sews the slits of the free contours in the defect list (slits.cpp); the slits sewn.
  int coutureSimpleFente(double snapLength, double sewingSize);
  // Zips pairs of free contours running side by side (double_contours.cpp); the zips made.
  int coutureDoubleContour(double snapLength, double sewingSize, double angle);
  // The hole-filling pass (hole.cpp): the contours handled; one contour: 1
  // when a filling was run, 0 when it was rejected.
  int fillHoles(double maxSize);
  // Removes flat triangles (height below `height`) with a free edge that two
  // other triangles or more also hold: such a needle breaks the contour walk
  // there, so the hole it lies on is never filled. The triangles removed.
  int dropFlatContourFins(double height);
  // Removes the fans around triangles folded over a neighbour (an edge both
  // run the same way, normals within `cosine`): the ring left is a contour
  // for the hole pass. The triangles removed.
  int openFoldedFans(double cosine);
  bool inSoundRegion(const Stl_Triangle *t) const;
  int fillHole(std::uintptr_t start, int holeNumber, double maxSize);
  // Bridges (bridges.cpp).
  int fixEdgeBridges();
  int repairEdgeBridge(std::uintptr_t item);
  int fixPointBridges();
  int splitPointBridge(std::uintptr_t item);
  // The farthest a point-bridge split sets its copy off (0: no bound): a few
  // of the later fusion and collision tolerances keep the fans apart, and a
  // copy set farther moves the surface off the input.
  double bridgeOffsetLimit = 0;
  // The splits of the last fixPointBridges whose offset the limit shortened,
  // and the offset the rule asked for there.
  int bridgeOffsetsBounded = 0;
  double bridgeOffsetAsked = 0;
  // Two solids touching along edges of four triangles (each pair closing a
  // wedge of its own, the wedges apart): each solid but one takes copies of
  // the edges' points, set a little inside it. The points split.
  int splitEdgeContacts();
  // Loose pieces of a few triangles with free edges, beside a far larger
  // piece: nothing closes them but a flat double cover. The triangles removed.
  int dropLooseScraps();
  // A piece touching nothing, made of the kept copy of a face written from
  // both sides, open or closed by triangles over its points only (its rim
  // filled into a lens off the input). The triangles removed.
  int dropFoldedPlateLenses();

 private:
  void construct(Stl_Maillage *existing, double ratio, double angleDegrees, double tolerance);
  void release();
};

// -1 when triangles a and b are not yet joined through intersection
// records (a record of one naming the other, a shared point id, or the fan
// of a vertex a record names), 0 when they are (collide/overlap_zones.cpp).
int cln_is_new_couple(Stl_Triangle *a, Stl_Triangle *b, Stl_Maillage &mesh);
// The triangle two triedges of a table row have in common: the same
// triangle, the same neighbour across their edges, or one the other's
// neighbour; null when none.
Stl_Triangle *cln_common_triangle(const Stl_Triedge row[2]);
// Appends the live triangles of list to out (made when missing), moving
// them to domain target when it is above 0; the triangles appended.
int cln_export_triangle_list(cln_pool *list, cln_pool *out, int target);
// The bounding box (when box is given) and signed volume of the live
// triangles of list, their number in *count.
double cln_triangle_list_measure(Stl_Maillage *mesh, cln_pool *list, int *count, cln_box_count *box);

// Extremes of the edge lengths of the mesh, printed as one line.
struct Stl_SizeStats {
  Stl_Maillage *mesh;
  double largest = 0;
  Stl_Triedge largestAt;
  double smallest = 1e32;
  Stl_Triedge smallestAt;
  double ghostCount = 0;
  std::int32_t triangleCount = 0;

  explicit Stl_SizeStats(Stl_Maillage *m) : mesh(m) {}
  void compute();
};

#endif
