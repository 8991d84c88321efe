#ifndef QV_CLEANER_MAILLAGE_H
#define QV_CLEANER_MAILLAGE_H

// The cleaner's own triangle mesh: one chunked pool per kind of element,
// the point grid, the tag hooks, the tolerance, the report and the members
// of particular steps.

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cleaner/kernel/mesh/grid.h"
#include "cleaner/kernel/base/pool.h"
#include "cleaner/kernel/mesh/report.h"
#include "cleaner/kernel/mesh/tables.h"
#include "cleaner/kernel/mesh/tools.h"
#include "cleaner/kernel/mesh/records.h"

struct Stl_OverlapZone;
struct Stl_Projection;
struct Stl_Volume;

// One tag group: the domains whose seed triangle carries the tag, chained
// through their groupLink.
struct Stl_TagGroup {
  std::int32_t tag;
  Stl_Domain *first;
};

// The partition table: entries, a flag and a value per entry, two further arrays.
struct cln_partition_table {
  std::int32_t count;
  std::int32_t *flags;
  double *values;
  void *extra[2];
};

// The triangles of a kept copy, their points in threes: by address (the
// points may move later) and by coordinates (they may be renewed).
struct Stl_FoldedHalf {
  std::vector<const Stl_Point *> points;
  std::vector<std::array<float, 3>> corners;
};

struct Stl_Maillage {
  Stl_PointGrid grid;
  cln_pool triangles{};
  cln_pool ballNodes{};
  cln_pool oldDefects{};
  cln_pool points{};
  cln_pool pointIntersections{};
  cln_pool remeshList{};
  cln_pool domains{};
  cln_pool selection{};
  cln_pool sharpChains{};
  cln_pool sharpNodes{};
  cln_pool edgeRecords{};
  cln_pool borderRecords{};
  cln_pool volumes{};
  cln_pool inputEdges{};
  cln_pool segments{};
  cln_pool keptPoints{};
  cln_hook *compositeTagHook = nullptr;
  cln_hook *newTagHook = nullptr;
  std::int32_t triangleCount = 0;
  std::int32_t quadCount = 0;
  std::int32_t pointCount = 0;
  // Input vertices the load made one with an earlier vertex, for the first run's report.
  std::int64_t pointsFusedAtLoad = 0;
  double meanEdge = 0, meanLongestEdge = 0, meanShortestEdge = 0;
  void *partChains = nullptr;
  std::int32_t partCount = 0;
  std::int32_t partCapacity = 0;
  std::uint32_t partKey = 0;
  cln_partition_table *partArrays = nullptr;
  std::int32_t *domainMap = nullptr;
  std::int32_t domainMapSize = 0;
  std::int32_t stlParamsFlag = 0;
  double tolerance = 0.1;
  double foldCos = 0.99;
  std::int32_t inputFlag = 0;
  Stl_OverlapZone *overlapZones[2] = {nullptr, nullptr};
  cln_pool alignedSearchVisits{};  // scratch of findNearestAlignedTriangle, reused
  Stl_Timer timer;
  std::FILE *debugFile = nullptr;
  cln_pool intersectionWork{};
  std::int32_t currentDomain = 1;
  cln_box_count *usedPointsBox = nullptr;
  std::int32_t checkpointCounter = 100;
  cln_id_pair_set *testedPairs[3] = {nullptr, nullptr, nullptr};
  // The exact crossing search's last answer of no pair meeting, with the
  // print of the triangles it searched (collide/resolve.cpp): the same
  // triangles are not searched again.
  std::uint64_t apartPrint[2] = {0, 0};
  std::int64_t apartCandidates = -1;
  // The print of the real triangles' corner points when no side was found
  // in three triangles or more (mesh/inner_sheets.cpp): the answer holds
  // while the same triangles stand on the same points.
  std::uint64_t twoSidedPrint[2] = {0, 0};
  bool twoSidedKnown = false;
  // Each triangle's print by pool position as the last collision search
  // read it, which triangles changed since the search before, and whether
  // that search found a pair: a repeated search after one that found none
  // tests only pairs holding a changed triangle (collide/collision_grid.cpp).
  std::vector<std::uint64_t> searchPrints;
  std::vector<std::uint8_t> searchChanged;
  bool searchFoundPairs = false;
  bool searchRestricted = false;
  cln_pool *defectLists[4] = {nullptr, nullptr, nullptr, nullptr};
  // The triangles of the collisions a check counted, each once: the
  // check's log and its list of intersecting triangles come from this one
  // count.
  std::vector<Stl_Triangle *> checkCrossing;
  Stl_Projection *projection = nullptr;
  std::int32_t domainCount = -1;
  // Free contours with an edge of one real triangle, and with an edge of more.
  std::int32_t freeContourCount = 0, sharedContourCount = 0;
  void *blockList = nullptr;  // blocks chained through their first word
  double coordOffset[3] = {0, 0, 0};
  std::int32_t autoCheckCounter = 0;
  std::int32_t swapBytes = 0;
  Stl_Report *report = nullptr;
  qv::value_table *pointsByNumber = nullptr;
  // Scratch of particular steps.
  void *pointIntersectionArrays[2] = {nullptr, nullptr};
  cln_pool *domainGroups = nullptr;
  std::int32_t debugCounters[2] = {0, 0};
  // Directory of debug files; null outside debug mode.
  const char *debugDirectory = nullptr;
  // The leak verdict: 0 when a closed significant volume exists, else 1.
  std::int32_t m_ErrVol = 1;
  double largestVolume = 0;
  double totalDomainArea = 0;
  // -1 while the repairs may append apex records to the defect list, 0 once
  // the current pass has seen the list grow by more than 3,999 words.
  std::int32_t defectListOpen = -1;
  // Set by a check: the collision tests then change no coordinate.
  bool noCoordinateWrites = false;
  // Candidate lists of the collision search, records of four words: (code,
  // triangle A, triangle B, 0) and (code, segment or point, triangle, 0);
  // the pairs the last re-check found defective, in the first format.
  cln_pool *pPoolTriTest = nullptr;
  cln_pool *pPoolSegPntTest = nullptr;
  cln_pool *defaultsFilter = nullptr;
  // Pairs of domains found in contact, one list per lower domain
  // (mesh/domain_pairs.cpp).
  cln_pool domainPairs{};
  struct Stl_DomainPair **domainPairHeads = nullptr;
  std::int32_t domainPairHeadCount = 0;

  Stl_Maillage();
  Stl_Maillage(const Stl_Maillage &) = delete;
  Stl_Maillage &operator=(const Stl_Maillage &) = delete;
  ~Stl_Maillage();

  void clear();
  void releaseAll();
  // The collision searches' sets of tested pairs, made again by the next search.
  void releaseTestedPairs();
  void clearDomains();
  void freeDomainTables();
  void freePartArrays();
  void freeBlockList();
  int compositeTag(int kind, int count1, int tag1, int count2, int tag2);
  int newTag(int tag);
  void rebuildPointGrid(double tol);
  // File readers (readers.cpp): triangles made; the deck answers the
  // result of closing its file, -1 when it cannot be opened.
  int readStl(const char *path, double tolerance);
  int readStlAscii(const char *path, double tolerance);
  int readNodeShellDeck(const char *path);
  void setSwapBytes(int flag);
  void swap4(unsigned char *bytes) const;
  void swap8(unsigned char *bytes) const;
  void swapDoubles(double *values, int n) const;
  Stl_Point *readerPoint(const float *v, std::uint32_t numberWord, std::int32_t tag);
  bool readerTriangle(Stl_Point *a, Stl_Point *b, Stl_Point *c, std::int32_t flags);
  void readerProgress(long index, long total, long every);
  void beginNumberedDomain(int domain);
  int addNumberedPoint(int number, const double *position);
  int addNumberedTriangle(int domain, const int *vertexNumbers, int numberOffset, int triangleNumber);
  int addNumberedTriangleInDomain(const int *vertexNumbers);
  // Points in use whose distance from the origin is not below 1e20 (or not
  // a number), each warned "2coord" with its pool index (mesh/checks.cpp).
  int checkPointCoordinates();
  bool triangleVerticesInPool(const Stl_Triangle *triangle);

  // Reporting (report.cpp); each is silent and returns 0 without a report.
  void setLevels(int warningLevel, int verboseLevel);
  int warningLevel() const;
  int verboseLevel() const;
  const char *stepText() const;
  void printInfo(const char *text, const int *a = nullptr, const int *b = nullptr);
  int warning(const char *key, const char *text, const int *value = nullptr);
  int warningAt(const char *key, const char *text, const void *element1, const void *element2 = nullptr);
  void finishWarnings();
  void setStep(int start, const char *name);
  void subStep(int length, const char *name);
  void sendStatus(const char *text);
  void sendWideStatus(const std::int32_t *text);
  void announceRange(int first, int last);
  void tick();
  void debugCheckpoint();
  int autoCheck(int limit, int stepNumber);
  int autoCheckAt(int limit);  // the checkpoint form
  void resetDebugCounters(int first, int second);
  // Debugging: prints the triangle at a pool position and warns on it.
  void traceTriangle(long position);

  // Vertex balls (balls.cpp).
  void linkTriangleVertices(Stl_Triangle *t);
  void linkVertexTriangle(Stl_Point *p, Stl_Triangle *t, int e);
  void linkVertexItem(Stl_Point *p, Stl_Triangle *t, int i);
  void linkEdgeStartVertex(Stl_Triangle *t, int e);
  void linkEdgeEndVertex(Stl_Triangle *t, int e);
  void linkVertexUmbrella(Stl_VertexFan &fan);
  void detachTriangleFromVertices(Stl_Triangle *t);
  int unlinkTriangleFromPoint(Stl_Triangle *t, Stl_Point *p);
  int unlinkVertexTriangle(Stl_Triangle *t, int e);
  void unlinkVertexUmbrella(Stl_VertexFan &fan);

  // Walks the triangle pool in pool order; every slot in use (vertex 1 set)
  // gets its 1-based position as its number and is handed to f.
  template <class F>
  void forEachNumberedTriangle(F f) {
    long position = 0;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      ++position;
      if (!t->vertex[1]) continue;
      t->number = static_cast<std::int32_t>(position);
      f(t);
    }
  }

  // The shared table of edge fan counts (links.cpp): a pass that counts
  // every edge calls shareFanCounts first, which empties the table when a
  // corner or a ball changed since it was filled; edgeFanCount is
  // fanCount(0) of a triangle of this mesh, read from the table while
  // nothing changed and counted from the ball otherwise.
  void shareFanCounts();
  int edgeFanCount(Stl_Triangle *t, int e);
  std::uint64_t fanStamp = ~std::uint64_t(0);

  // Links, fans and normals (links.cpp).
  void unlinkNonManifoldEdges();
  int domainOf(const Stl_Triangle *t) const;
  bool isSharpBorderTurn(const Stl_Triangle *t, int k, Stl_Triangle *u, int j, double value) const;
  void refreshAllNormals();

  // Vertex fans (vertex_fan.cpp).
  // Appends the fan's triangles not yet marked as defects to the defect list.
  void pushFan(Stl_VertexFan &fan);
  double collapseDeviation(Stl_Triangle *t, int e);
  double distanceToVertexFans(Stl_Point *p, const double *y);
  int cleanPoint(Stl_Triangle *t, int a);

  // Point insertion (insert.cpp).
  int addPointOnTriedge(Stl_Triangle *t, int k, Stl_Point *p);
  void splitEdgeAt(Stl_Triangle *t, int k, Stl_Point *p);

  // Edge records and free contours (edge_records.cpp).
  Stl_EdgeRecord *createEdgeRecord(Stl_Triangle *t, int e);
  void clearEdgeCodes();
  void markTagBorders();
  void collectFreeEdges(double length);
  void chainFreeEdgeRecords();
  void rebuildEdgeRecords();
  void rebuildEdgeRecordsByAngle(int enabled, double value, double cosSharp, double cosSharpLarge);
  void fillContourCorner(Stl_Triangle *t, int e);
  void freeBord(const Stl_DirEdge &cursor);

  // Whole-mesh marking passes (marking.cpp).
  void propagateAllEdgeProperties();
  void markFixedPoints();
  void relinkRequiredPoints();
  void tagDomainBorderEdges();
  void tagPartChains();

  // Point fusion (fusion.cpp).
  int ressoudePoints(bool compact, double tolerance);
  int rebuildVertexBalls(bool compact);
  int fusionPoint(Stl_Triangle *t, int i, Stl_Triangle *s, int j);
  void buildUsedPointsGrid(double tolerance);
  Stl_Point *fusionChainEnd(Stl_Point *p);
  Stl_Point *nearestGridPoint(const Stl_Point *p) const;
  // The pair tests of the collision machinery (mesh/pair_tests.cpp):
  // classes 0 none, 1 tangent, 2 secant, 4 point on an edge, -1 (local pair
  // test) sharing vertices without colliding. localPairTest may copy a
  // vertex of a onto its match in b, never while noCoordinateWrites is set.
  int localPairTest(Stl_Triangle *a, Stl_Triangle *b, double tol, double cosMax);
  int triangleTriangleTest(Stl_Triangle *a, Stl_Triangle *b, double *depth, double tol, double cosMax, double factor);
  // 3 when a vertex of a lies inside an edge of b (the triedges then name
  // them), else 0; fanSwitch also refuses a vertex whose fan overlaps b.
  int confirmPointOnEdge(Stl_Triedge &a, Stl_Triedge &b, int fanSwitch);
  // 3 when vertex next(a's edge) of a lies inside b's edge, else 0; the last
  // argument is part of the calling convention (collide/point_collisions.cpp).
  int pointOnEdgeTest(const Stl_Triedge &a, const Stl_Triedge &b, int unused);
  // The distance from p to the nearest triangle found from start, negative
  // when p lies behind it (by its normal times sign); with markBall p's own
  // triangles are left out of the search; 0 for a point not of the pool.
  double signedSurfaceDistance(Stl_Point *p, Stl_Triangle *start, double sign, Stl_Triangle **outNearest,
                               bool markBall);
  // Both ends of edge e of a at most -0.1 tol from the surface found from b
  // (collide/bad_edges.cpp).
  bool edgeBelowSurface(Stl_Triangle *a, int e, Stl_Triangle *b, double sign, double tol);
  // Where p lies on the segment p1p2 within tolGeom / 5 (cln_point_near_segment's answers).
  int pointNearSegment(const Stl_Point *p1, const Stl_Point *p2, const Stl_Point *p) const;
  // Collisions among the triangles around one point, into the collision list (clean/local_collisions.cpp).
  int pointLocalCollisions(Stl_Point *p, cln_id_pair_set *tested, double cosine, double distance);
  // Validates every segment (collide/segments.cpp): the number still valid.
  int countValidSegments();
  // Re-checks the candidate pairs of pPoolTriTest (and pPoolSegPntTest) with
  // localPairTest, keeps the defective ones in defaultsFilter and prints the
  // statistics line under the level digit; the number of defective pairs,
  // -1 without pPoolTriTest (collide/local_check.cpp).
  int detectLocalColision(int level, double tol, double cosMax);
  // 10 when p lies within tol of t, 0 when not, -1 when the pair was met
  // already in the point/triangle set.
  int classifyPointTriangle(Stl_Point *p, Stl_Triangle *t, double tol);
  int classifySegmentTriangle(Stl_Segment *s, Stl_Triangle *t, double tol);
  // The near-collision repair over defaultsFilter (collide/fusion_repair.cpp):
  // the number of modifications. A vertex of one triangle within fusionTol
  // of the other is fused (the other's vertex takes its coordinates, or it is
  // inserted into the other's edge); failing that, two edges that close are
  // both split at their closest points. Required vertices and edges never
  // move nor split. The points touched are re-tested into a scratch list.
  // Records that the domains of a and b touch, once per pair of domains.
  void addDomainPair(Stl_Triangle *a, Stl_Triangle *b);
  void clearDomainPairs();
  int fixCollisionsByFusion(int level, double fusionTol, double distance, double cosine);
  int fusePointOnTriangle(Stl_Triangle *t, Stl_Point *p, cln_pool *moved, double tol);
  int splitCollidingEdges(Stl_Triangle *a, int ea, Stl_Triangle *b, int eb, cln_pool *moved, double tol);
  // Points no triangle uses: freed when fused into a twin, lying on a used
  // or marked point, or with switch bit 0x20000; else kept as isolated
  // points (mark 0x08, the keptPoints list). The number kept.
  int collectUnusedPoints(int switches);
  // Cut-point queries (collide/cut_points.cpp): how far P and Q were traced
  // against each other: -1 a triangle dead, 0 no common step, 1 a common
  // step, 2 two consecutive ones.
  int countSharedSteps(Stl_Triangle *p, Stl_Triangle *q);
  // Merges two points closer than 2 tol (the unrequired one moves): 1, else 0 (no caller).
  int fusePoints(Stl_Point *p, Stl_Point *q, double tol);
  // Overlap zones (overlap_zone.cpp). The domain number of a triangle.
  static int triangleDomain(const Stl_Triangle &t);
  // The triangle nearest to point within distance (in: the bound, out: the
  // answer's distance) whose normal agrees with the reference's beyond
  // cosine in absolute value, walking fan by fan from start; with a side
  // filter only triangles of that zone. Never the reference; no visit mark left.
  Stl_Triangle *findNearestAlignedTriangle(Stl_Triangle *start, const double *point, double &distance,
                                           const Stl_Triedge &reference, const int *sideFilter, double cosine);
  // The triangle nearest to point within distance, by a descent over the
  // vertex fans from start; null when none comes within it (overlap_zone.cpp).
  Stl_Triangle *findNearestTriangle(Stl_Triangle *start, const double *point, double distance);
  // -1 when the ten points marching from the middle of t's edge i to its
  // opposite vertex each find a triangle of the other surface within 2 d
  // (normals agreeing beyond c), searched from u and then from the last
  // found; a miss is retried in fifths of a step (mesh/tangent_cover.cpp).
  int isCoveredAlongHeight(Stl_Triangle *t, int i, Stl_Triangle *u, int j, double d, double c);
  // Moves p to the projected position (move 1) or keeps it at its own
  // (move 0, the projected position snapping to it), entering it again in
  // the point grid; a fixed point (0x04) stays, both positions becoming its
  // own (mesh/projection.cpp).
  void movePoint(Stl_Point *p, double *projected, double *own, int move);
  // Empties the record list of every valid triangle.
  void clearIntersections();
  // Walks every boundary pair of the list (a leading word, then pairs: a
  // zone's boundary triedge and the other zone's triangle near it) and
  // projects the boundary onto the other zone, twice, the second walk the
  // other way; counter carries the stamps from walk to walk. The records
  // this call added (mesh/projection_boundaries.cpp).
  int projectFreeBoundaries(cln_pool &pairs, int initialDirection, int reset, std::int64_t *counter);
  // Links each free edge of the remeshing's new triangles (remeshList) to
  // the one free edge of the same domain running the other way around it;
  // with two or more such edges it stays free (overlap_zone.cpp).
  void linkNewTriangles();
  // Rebuilds the point grid from the triangles before a remeshing: emptied
  // with the tolerance, every triangle slot numbered by its position, the
  // distinct vertices entered once (overlap_zone.cpp).
  void upDatePartition(double tolerance);
  // Clears the zone links and the marks 0x20 and 0x40 around the first vertex of (t, i) (no caller).
  void clearMarksAroundVertex(Stl_Triangle *t, int i);

  // Domains (domains.cpp).
  Stl_Domain *newDomain(int number, int passFlag);
  unsigned buildDomains(int crossNonManifold);
  int refloodDomains(int crossNonManifold);
  int buildDomainsByLinks();

  // The link build (linking.cpp).
  int linkDomains(int allowFlip, int sameDomainOnly, int manifoldOnly);
  int linkDomainsManifold(int allowFlip, int sameDomainOnly);
  int linkDomainsAll(int allowFlip, int sameDomainOnly);
  int relinkBorderEdges(double minCos);
  int pairFourSheetEdges();
  // The real triangles with a null link, into the selection pool.
  void collectBorderTriangles();

  // Free contours (contours.cpp).
  cln_pool *detectionList(bool reset);
  int find_AllFreeClosedContour(bool reset);

  // Topology checks and the neighbour dump (checks.cpp).
  int queueVVerifTriangle(Stl_Triangle *t);
  int queueVVerifPoints();
  int numberTriangles();
  void dumpNeighbours(long n, const char *label);

  // Sewing seams and fusing domains (sewing.cpp).
  int couture1Domaines();
  int sewManifoldFreeEdges();
  int coutureSameVoisin(Stl_Triangle *t, int k, int mode);
  int fuseDomainsAlongContours();
  void releaseGhostOf(const Stl_Triedge &edge);

  // Sharp topology (sharp_topo.cpp).
  void createSharpTopo();
  Stl_SharpChain *startSharpChain(Stl_EdgeRecord *record, int state);
  Stl_SharpNode *findVertex(const Stl_Triedge &edge);
  int splitSharpChain(Stl_EdgeRecord *record, int side, Stl_SharpNode *node);
  int splitChainsAtNodes();

  // Removal of triangles and domains, quads, degenerate triangles (removal.cpp).
  void deleteTriangle(Stl_Triangle *t);
  // With halves, a pair of copies that runs its rim opposite ways (a plate
  // written from both sides) leaves there the kept copy's triangles.
  int deleteDuplicatedDomains(bool fix, std::vector<Stl_FoldedHalf> *halves = nullptr);
  int deleteOvniDomaines(bool fix, double cosLimit);
  int checkQuads(bool fix);
  int removeDegenerateTriangles();
  int removeFlatTriangles(double height);
  Stl_Triangle *newTriangle(Stl_Point *const *points);
  void markDomainsAroundEdge(Stl_Triangle *t, int k);
  int removeDegenerateEdge(const Stl_Triedge &edge);
  void computeEdgeLengthStats();
  // Mesh-level scans into the old defect list; fixed when asked (removal.cpp).
  int scanSmallTriangles(bool fix, double minEdge, double cosLimit);
  int scanBadShapes(bool fix, double ratio, double minHeight);
  int scanFoldedPairs(bool fix, double cosLimit);

  // Edge collapse and flaps (collapse.cpp).
  Stl_Triangle *supressT(Stl_Triangle *t, int e);
  int supressEcaille(Stl_Triangle *t, int e, bool apply);
  int collapseEdge(Stl_Triangle *t, int e, int apply, int force, double cosLimit);
  // The typed collapse of the local repairs (apex.cpp): 1 midpoint, 2 the
  // origin merged into the end, 3 the end merged into the origin. Never
  // merges or moves a fixed point nor collapses a required or input edge.
  void collapseEdge(Stl_Triangle *t, int e, int type);
  // Removes a flat triangle by merging its apex onto its longest edge e.
  void flattenApex(Stl_Triangle *t, int e);
  // Splits the neighbour across e at its obtuse corner's foot, then flips e: 1 flipped.
  int splitAndSwap(Stl_Triangle *t, int e, int flag, double x);
  // A fresh point (number word 7) at the position, single precision.
  Stl_Point *newPointAt(const double *position);
  void joinOuterNeighbours(Stl_Triangle *t, int e);
  int CheckFix_fusionPoints();
  void recordCollapsed(Stl_Triangle *t);
  void mergeBalls(Stl_Point *from, Stl_Point *to, Stl_Triangle *skip1, Stl_Triangle *skip2);

  // Per-domain lists, renumbering and tag groups (domain_lists.cpp).
  int buildDomainLists(unsigned key);
  void fillDomainLists();
  void buildPartition(int mode);
  void renumberDomainTriangles();
  // Keeps domains 100 to 199 only (no caller in a run); a value per partition entry.
  int keepDomainRange();
  void setPartitionValue(int value, int index);
  int groupDomainsByTag();
  // The per-domain tag pass of a topology rebuild without border tags.
  void unifyStaleTags();

  // Consolidation of the sharp topology (sharp_consolidate.cpp).
  int mergeSharpNode(Stl_SharpNode *keep, Stl_SharpNode *other);
  int fuseSharpNodes(double tolerance);
  int linkDuplicateChains();
  int linkDuplicateChainsFromEnds(double tolerance);
  void checkSharpTopology();
  // Chain cuts (sharp_cuts.cpp): the part after the cut, or null.
  Stl_SharpChain *cutChainAtPoint(Stl_SharpChain *chain, Stl_Point *point, double tolerance);
  int cutChainsAtNodes(double tolerance);
  int cutChainsAtSeparations(double tolerance);
  int gridSharpChains(double tolerance);
  // Splits the chain edge at the cursor at p, keeping the records, the
  // chain, the outer edges' attributes and the vertex balls in step.
  Stl_EdgeRecord *splitChainEdge(const Stl_TopoCursor &at, Stl_Point *p);

  // Enclosed volumes and the leak report (volumes.cpp).
  int propagateVolume(Stl_Volume *volume, int side, int pass, double lengthLimit, double angleLimit);
  int assembleVolumes();
  int analyseVolumes();
  void classifyVolumeGroups();
  // Closed groups inside no other closed group (no caller in a run).
  int countOuterGroups();
  void writeVolumeReport(int minReference);

  // The input mesh: its edges applied to the triangles (src/load.cpp); output
  // vertex numbering and defect lists gathered (src/output.cpp).
  int loadInputEdges(bool keepWires);
  int numberOutputPoints(std::int32_t **numbers);
  int collectDefectTriangles(int code);

  // Clears the required and corner marks the input gave (a later step's service).
  void clearInputProperties(bool clearPointTags, bool clearEdgeTags);
  void pairQuadHalves();
  // Folded triangles sharing a start point: their other vertices snapped, or
  // inserted on the other's far edge; 1 when something was inserted.
  int splitFoldedPair(Stl_Triangle *t, int a, Stl_Triangle *u, int b);
  int splitFoldedPairsAt(Stl_Point *p);
  // Snaps or inserts the vertices around the cursor's origin onto the edges there; repairs made.
  int snapAroundOrigin(const Stl_DirEdge &cursor);

  // Small services (services.cpp).
  void clearVisitMarks();
  void rotateAxes();
  void normalizeDomainNumbers();

  // Ghost triangles (ghosts.cpp).
  void createFreeEdge(double value);
  void createFreeEdge1(cln_pool *list);
  int relinkTriangles(int releaseGhosts);

 private:
  int autoCheckRun(int stepNumber, bool checkpointForm);
  void pushBall(Stl_Point *p, Stl_Triangle *t, int index);
  void freeOwned();
};

// Opens a debug file in the given directory; null outside debug mode (no
// directory), for a name that would leave it, a name that does not fit, a
// symbolic link or a failure.
std::FILE *cln_debug_file_open(const char *directory, const char *name, const char *mode);

// Whether u is met turning round vertex next(e) of t (t included), across
// edge prev of each entered edge, 4000 steps at most (services.cpp).
bool cln_fan_meets(Stl_Triangle *t, int e, const Stl_Triangle *u);

// One of the mesh's lists (0 collisions, 1 points, 2 detections, 3 work
// triangles), made and initialised on first use (services.cpp).
cln_pool *cln_mesh_list(Stl_Maillage &mesh, int k);

// Distances of the bad-edge finder (collide/bad_edges.cpp): point to
// segment with the clamped parameter into t; the sampled closest approach of
// two segments with their parameters; whether edge ea of a crosses b.
double cln_point_segment_param_distance(double *t, const double *p, const double *a, const double *b);
double cln_segment_segment_distance(double *s, double *t, const double *p0, const double *p1, const double *q0,
                                    const double *q1);
bool cln_edge_pierces_triangle(Stl_Triangle *a, int ea, Stl_Triangle *b, int eb);

// Open ends of cut lines (mesh/cut_lines.cpp). The domain chain runs from
// head through the triangles' chain links (the freeLink word of a live
// triangle); the ends found are joined, where close, by closing edges
// (slot 2). The number of open ends.
int closeEdgeBoundaries(Stl_Maillage &mesh, Stl_Triangle *head);
int closeCas1(Stl_Maillage &mesh, Stl_DirEdge *ends, int count, int n, double tol);
int closeCas2(Stl_Maillage &mesh, Stl_DirEdge *ends, int count, int n, double tol);

// The signed volume of the listed triangles (each entry a triangle
// reference) against the plane z = 0, the enclosed volume over a closed
// outward surface; box gets their corners (removal.cpp).
double cln_triangles_volume(Stl_Maillage *mesh, cln_pool *list, cln_box_count *box);
// Counts the triangles holding an invalid vertex reference beside set
// second and third ones, each warned "1Tinv"; with release their second
// vertex is cleared (mesh/checks.cpp).
long checDeallocInvalidTri(Stl_Maillage *mesh, int release);
// Services of the checks and the zone records (mesh/checks.cpp, marking.cpp, projection.cpp).
long cln_queue_verify_points(Stl_Maillage *mesh);
void cln_overlap_zone_delete(Stl_OverlapZone *zone);
void cln_projection_delete(Stl_Projection *projection);

// Releases a triangle slot: vertex 1 null, vertex 2 all ones, back to the pool (collapse.cpp).
void cln_tri_release(Stl_Maillage &mesh, Stl_Triangle *t);

// Triangle marks, link words and normals (marks.cpp).
void cln_tri_get_normal(const Stl_Triangle *t, double *out);
void cln_tri_set_normal(Stl_Triangle *t, const double *normal);
double cln_tri_normal_dot(const Stl_Triangle *a, const Stl_Triangle *b);
void cln_vec_divide(double *v, double x);
double cln_vec_norm(const double *v);
void cln_tri_set_link_code(Stl_Triangle *t, const void *pointer, int code);
int cln_tri_link_code(const Stl_Triangle *t);
void cln_tri_mark_required(Stl_Triangle *t);
int cln_tri_required_score(const Stl_Triangle *t, int edge);
void cln_tri_clear_edge_marks(Stl_Triangle *t);
Stl_Triangle *cln_tri_find_duplicate(const Stl_Triangle *t);
int cln_tri_first_outside_neighbour(const Stl_Triangle *t);
double cln_circle_measure(const double *u, const double *v, const double *p0, const double *p1,
                          const double *p2);

// Geometric kernel (predicates.cpp). Location codes: -1 inside, 0..2 on
// edge k, 3..5 at vertex next(code - 3), -12 (tolerance variant) near an edge
// end with no closer vertex. Distances are in/out bounds.
int cln_project_point_on_triangle(const Stl_Triangle *t, const double *p, double *distance, double *closest,
                                  double *normal, int *code);
int cln_project_point_on_triangle_near(const Stl_Triangle *t, const double *p, double *distance,
                                       double *closest, int *code);
int cln_project_point_on_triangle_tol(const Stl_Triangle *t, const double *p, double *distance,
                                      double *closest, int *code, double tolerance);
double cln_walk_to_nearest_triangle(Stl_Triedge &triedge, const double *p, const double *direction,
                                    double *closest, int *code, double cosMin);
int cln_segment_crosses_triangle(const Stl_Triedge &triedge, const double *a, const double *b);
bool cln_point_in_triangle_by_normal(const Stl_Triangle *t, const double *p);
double cln_segment_triangle_max_height(const Stl_Triedge &triedge, const double *a, const double *b);
double cln_tri_double_area(const Stl_Triangle *t);
bool cln_triangle_pierced(const Stl_Triangle *t, const Stl_Triangle *u);
double cln_point_edge_distance(const Stl_Triedge &triedge, const Stl_Point &p);
double cln_point_segment_distance(const Stl_Triedge &triedge, const double *p, Stl_Point *foot,
                                  double *parameter);
double cln_edge_line_distance(const Stl_Triedge &triedge, Stl_Point *const *otherVertices, int otherEdge);
double cln_vec_normalize(double *v);
void cln_vertex_normal(const Stl_Triedge &triedge);

// Links and edge operations (links.cpp, edge_ops.cpp).
int cln_tri_unlink_neighbours(const Stl_Triedge &triedge);
Stl_Triangle *cln_tri_update_normal(const Stl_Triedge &triedge);
double cln_edge_direction_cos(const Stl_Triedge &a, const Stl_Triedge &b);
void cln_tri_clear_fan_marks(Stl_Triangle *t);

// Position of a point in doubles.
inline void cln_point_position(const Stl_Point *p, double *out) {
  out[0] = p->x, out[1] = p->y, out[2] = p->z;
}

// The domain number of a flag word, sign kept; a hook for debugging points (services.cpp).
int cln_tri_domain(const Stl_Triangle *t);
void cln_debug_hook();

// Fan walks of the bridge and hole repairs (clean/bridges.cpp): the visit
// mark cleared or set on every triangle of the fan; the mean of the fan's
// stored normals (unit, into normal) with the smallest dot product of the
// first normal with the others (agreement), answering the length of the sum;
// the sum of the angles of the fan's triangles at its centre.
void cln_fan_clear_marks(Stl_VertexFan &fan);
void cln_fan_set_marks(Stl_VertexFan &fan);
double cln_fan_mean_normal(Stl_VertexFan &fan, double *normal, double *agreement);
double cln_fan_angle_sum(Stl_VertexFan &fan);

// While set, every read of a shared fan table is checked against a count
// from the balls (the ball's count is returned); the reads that differed,
// and the reads the tables served.
extern std::atomic<bool> cln_fan_table_checked;
extern std::atomic<std::uint64_t> cln_fan_table_misses, cln_fan_table_reads;

// True when inserting p into edge e of t would fold it (zip.cpp).
bool cln_split_folds(const Stl_Triangle *t, int e, const Stl_Point *p);

// Triangle frames (frames.cpp).
struct cln_frame {
  double P0[3], P1[3], P2[3], P3[3];
  double U[3], W[3], N[3];
  std::int32_t degenerate;
};
int cln_load_triangle_frame(cln_frame *frame, const Stl_Triedge &triedge);
// The frame cleared, then loaded: an invalid triangle leaves it all zero.
int cln_triangle_frame_init(cln_frame *frame, const Stl_Triedge &triedge);
int cln_frame_from_two_edges(cln_frame *frame, const Stl_Triedge &first, const Stl_Triedge &second);

#endif
