/*
 * Builds, empties and tears down the storage of the mesh, and takes in points and triangles that
 * are identified by number. The constructor sets up most pools and installs two default tag hooks,
 * which compositeTag and newTag call through untyped pointers. A numbered load starts a domain,
 * adds its points, then adds triangles that look those points up, each triangle joining the balls
 * of its corners. clear empties the mesh for another load but keeps the hooks, the report and the
 * domain tables. releaseAll gives up the report and the tables too, and the destructor finishes
 * with the hooks, the grid and the remaining pools.
 */
#include "cleaner/kernel/mesh/maillage.h"

#include <cmath>
#include <cstring>

#include "cleaner/kernel/base/cln_error.h"
#include "common/session/debug_file.h"
#include "quorvane/alloc.h"

namespace {

// Equal count and tag on both sides keep the tag; otherwise a zero tag yields to the other one.
// Tags 0 and 7 give 7, while 5 and 7 give 123, and so does tag 5 on both sides with counts 1 and
// 2.
int default_composite_tag(const cln_tag_request *r, void *) {
  if (r->count1 == r->count2 && r->tag1 == r->tag2) return r->tag1;
  if (r->tag1 == 0) return r->tag2;
  if (r->tag2 == 0) return r->tag1;
  return 123;
}

// A null pointer counts as tag 0, so it gives 10000; tag 5 gives 10005.
int default_new_tag(const int *tag, void *) { return (tag ? *tag : 0) + 10000; }

// The caller owns the block and returns it with quorvane_free. The function's real type is lost
// here, so whoever calls the hook must cast back to exactly the signature that was stored.
cln_hook *new_hook(void *function) {
  auto *hook = static_cast<cln_hook *>(quorvane_malloc(sizeof(cln_hook)));
  if (!hook) cln_raise(kClnNoMemory);
  hook->userData = nullptr;
  hook->function = function;
  return hook;
}

// Frees the pool's contents before the heap block holding the pool itself. The pointer comes by
// reference so that the owner's member is nulled and a second call does nothing.
void free_pool_object(cln_pool *&pool) {
  if (!pool) return;
  cln_pool_free(pool);
  quorvane_free(pool);
  pool = nullptr;
}

}  // namespace

// The pools volumes, inputEdges, segments, keptPoints, intersectionWork and domainPairs are not
// set up here, which is why clear asks initialised() before resetting a pool.
Stl_Maillage::Stl_Maillage() {
  timer.restart();
  cln_pool_init(&points, sizeof(Stl_Point), 40000);
  cln_pool_init(&triangles, sizeof(Stl_Triangle), 50000);
  cln_pool_init(&ballNodes, sizeof(Stl_BallNode), 40000);
  cln_pool_init(&oldDefects, 8, 1000);
  cln_pool_init(&selection, 8, 1000);
  cln_pool_init(&edgeRecords, sizeof(Stl_EdgeRecord), 10240);
  // Records of later steps: sizes of their first words until their owners define them.
  cln_pool_init(&sharpChains, sizeof(Stl_SharpChain), 1024);
  cln_pool_init(&sharpNodes, sizeof(Stl_SharpNode), 1024);
  cln_pool_init(&domains, sizeof(Stl_Domain), 100);
  cln_pool_init(&borderRecords, 64, 600);
  cln_pool_init(&pointIntersections, 48, 1024);
  cln_pool_init(&remeshList, 8, 1024);
  try {
    compositeTagHook = new_hook(reinterpret_cast<void *>(&default_composite_tag));
    newTagHook = new_hook(reinterpret_cast<void *>(&default_new_tag));
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the release happens
    // here. newTagHook is made last and is still null on this path.
    quorvane_free(compositeTagHook);
    compositeTagHook = nullptr;
    freeOwned();
    throw;
  }
}

// Several pools, points and triangles among them, pass through cln_pool_free in both calls, so
// that function has to accept a pool already freed.
Stl_Maillage::~Stl_Maillage() {
  quorvane_free(compositeTagHook);
  quorvane_free(newTagHook);
  compositeTagHook = newTagHook = nullptr;
  releaseAll();
  freeOwned();
}

// Every pool of the mesh and the point grid.
void Stl_Maillage::freeOwned() {
  for (cln_pool *p : {&triangles, &ballNodes, &oldDefects, &points, &pointIntersections, &remeshList, &domains,
                      &selection, &sharpChains, &sharpNodes, &edgeRecords, &borderRecords, &volumes, &inputEdges,
                      &segments, &keptPoints, &intersectionWork})
    cln_pool_free(p);
  grid.release();
}

// Each domain record owns a pool of its own. Those go first, because resetting the outer pool
// would lose the only way to reach them.
void Stl_Maillage::clearDomains() {
  if (!domains.initialised()) return;
  cln_pool_first(&domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_next(&domains)))
    if (d->triangles.initialised()) cln_pool_free(&d->triangles);
  cln_pool_reset(&domains);
}

void Stl_Maillage::freePartArrays() {
  quorvane_free(partChains);
  partChains = nullptr;
  if (partArrays) {
    quorvane_free(partArrays->flags);
    quorvane_free(partArrays->values);
    quorvane_free(partArrays->extra[0]);
    quorvane_free(partArrays->extra[1]);
    quorvane_free(partArrays);
    partArrays = nullptr;
  }
  partCapacity = 0;
}

// Without the map, domainOf falls back to the number stored in the triangle, so the pointer and
// its size are cleared together.
void Stl_Maillage::freeDomainTables() {
  freePartArrays();
  quorvane_free(domainMap);
  domainMap = nullptr;
  domainMapSize = 0;
  partCount = 0;
}

void Stl_Maillage::freeBlockList() {
  Stl_LoopGuard guard(1 << 30, 0);
  while (blockList && guard.step(blockList)) {
    // The link lives in the block's own first word and must be read before the block is freed.
    void *next = *static_cast<void **>(blockList);
    quorvane_free(blockList);
    blockList = next;
  }
  blockList = nullptr;
}

void Stl_Maillage::clear() {
  triangleCount = quadCount = pointCount = 0;
  pointsFusedAtLoad = 0;
  currentDomain = 1;
  domainCount = -1;
  for (cln_pool *p : {&points, &triangles, &ballNodes, &oldDefects, &edgeRecords, &sharpChains, &sharpNodes})
    if (p->initialised()) cln_pool_reset(p);
  clearDomains();
  for (cln_pool *p : {&pointIntersections, &remeshList, &borderRecords, &intersectionWork})
    if (p->initialised()) cln_pool_reset(p);
  grid.emptyCells();
  quorvane_free(usedPointsBox);
  usedPointsBox = nullptr;
  checkpointCounter = 100;
  for (int k : {1, 0}) {
    if (testedPairs[k]) {
      cln_id_pair_set_free(testedPairs[k]);
      quorvane_free(testedPairs[k]);
      testedPairs[k] = nullptr;
    }
  }
  // The table is emptied rather than freed, so the next numbered load can use it again.
  if (pointsByNumber) qv::value_table_clear(pointsByNumber);
  if (debugFile) {
    std::fclose(debugFile);
    debugFile = nullptr;
  }
  freeBlockList();
  if (domainGroups && domainGroups->initialised()) cln_pool_reset(domainGroups);
  if (segments.initialised()) cln_pool_reset(&segments);
  if (keptPoints.initialised()) cln_pool_reset(&keptPoints);
  clearDomainPairs();
  coordOffset[0] = coordOffset[1] = coordOffset[2] = 0;
  cln_projection_delete(projection);
  projection = nullptr;
  autoCheckCounter = 0;
}

// Owned pointers are nulled once released, so the destructor can run after an explicit call
// without freeing them twice.
void Stl_Maillage::releaseAll() {
  for (cln_pool *p : {&points, &triangles, &ballNodes, &oldDefects, &selection, &edgeRecords, &sharpChains,
                      &sharpNodes, &pointIntersections, &remeshList, &intersectionWork})
    cln_pool_free(p);
  freeDomainTables();
  if (domains.initialised()) {
    cln_pool_first(&domains);
    while (auto *d = static_cast<Stl_Domain *>(cln_pool_next(&domains)))
      if (d->triangles.initialised()) cln_pool_free(&d->triangles);
  }
  cln_pool_free(&domains);
  cln_pool_free(&borderRecords);
  for (void *&array : pointIntersectionArrays) {
    quorvane_free(array);
    array = nullptr;
  }
  for (Stl_OverlapZone *&zone : overlapZones) {
    cln_overlap_zone_delete(zone);
    zone = nullptr;
  }
  if (alignedSearchVisits.initialised()) cln_pool_free(&alignedSearchVisits);
  if (pointsByNumber) {
    qv::value_table_free(pointsByNumber);
    pointsByNumber = nullptr;
  }
  releaseTestedPairs();
  for (cln_pool *&list : defectLists) free_pool_object(list);
  for (cln_pool **list : {&pPoolTriTest, &pPoolSegPntTest, &defaultsFilter}) free_pool_object(*list);
  cln_pool_free(&domainPairs);
  quorvane_free(domainPairHeads);
  domainPairHeads = nullptr;
  domainPairHeadCount = 0;
  free_pool_object(domainGroups);
  cln_pool_free(&segments);
  cln_pool_free(&keptPoints);
  cln_projection_delete(projection);
  projection = nullptr;
  Stl_Report::destroy(report);
  report = nullptr;
  freeBlockList();
  quorvane_free(usedPointsBox);
  usedPointsBox = nullptr;
  if (debugFile) {
    std::fclose(debugFile);
    debugFile = nullptr;
  }
}

int Stl_Maillage::compositeTag(int kind, int count1, int tag1, int count2, int tag2) {
  if (!compositeTagHook || !compositeTagHook->function) return 0;
  // The request lives on the stack: a hook may read it during the call but must not keep its
  // address.
  const cln_tag_request request = {kind, count1, tag1, count2, tag2};
  return reinterpret_cast<cln_composite_tag_fn>(compositeTagHook->function)(&request, compositeTagHook->userData);
}

int Stl_Maillage::newTag(int tag) {
  if (!newTagHook || !newTagHook->function) return 0;
  return reinterpret_cast<cln_new_tag_fn>(newTagHook->function)(&tag, newTagHook->userData);
}

// Walks with the pool's built-in cursor, so it must not be called from inside another such walk
// over points, which would lose its place. Freed slots still turn up in the walk and are skipped.
void Stl_Maillage::rebuildPointGrid(double tol) {
  grid.reset(tol);
  cln_pool_first(&points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_next(&points))) {
    if (p->freed()) continue;
    const double position[3] = {p->x, p->y, p->z};
    grid.insertPoint(p, position);
  }
}

// Point numbers are local to a domain. Clearing the table lets them start again, while points
// already made stay in the pool and on their triangles.
void Stl_Maillage::beginNumberedDomain(int domain) {
  if (pointsByNumber) qv::value_table_clear(pointsByNumber);
  currentDomain = domain;
}

// Answers the running point count, not an index. The point is not entered in the grid;
// rebuildPointGrid does that.
int Stl_Maillage::addNumberedPoint(int number, const double *position) {
  if (!pointsByNumber) pointsByNumber = cln_value_table_new(10000, qv::value_keys::numbered);
  auto *p = cln_pool_new<Stl_Point>(&points);
  p->x = static_cast<float>(position[0]);
  p->y = static_cast<float>(position[1]);
  p->z = static_cast<float>(position[2]);
  p->numberWord = static_cast<std::uint32_t>(number) & kNumberMask;
  // Going through 32 unsigned bits prevents sign extension: number -1 becomes key 4294967295, the
  // same key addNumberedTriangle computes when it looks the point up.
  cln_value_table_put(pointsByNumber, static_cast<std::uint64_t>(static_cast<std::uint32_t>(number)), p);
  return ++pointCount;
}

// Answers the new triangle count, which is at least 1 after an addition to an empty mesh, or 0
// when a vertex number is unknown; the count is then left unchanged.
int Stl_Maillage::addNumberedTriangle(int domain, const int *vertexNumbers, int numberOffset, int triangleNumber) {
  auto *t = cln_pool_new<Stl_Triangle>(&triangles);
  // The domain sits above the low seven bits: domain 3 contributes 384. The shift is done unsigned
  // so that a negative domain is well defined.
  t->flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(domain) << 7) + kTriInput;
  t->number = triangleNumber;
  for (int k = 0; k < 3; ++k) {
    const auto key = static_cast<std::uint32_t>(vertexNumbers[k] + numberOffset);
    auto *p = pointsByNumber ? static_cast<Stl_Point *>(qv::value_table_find(pointsByNumber, key)) : nullptr;
    // If the third number is missing, the first two points already list this triangle, and their
    // entries must not outlive the slot.
    if (!p) {
      // A missing vertex: take the triangle back out of the balls it joined and release it.
      detachTriangleFromVertices(t);
      cln_note_topology_edit();
      t->vertex[0] = nullptr;
      t->markReleased();
      cln_pool_release(&triangles, t);
      return 0;
    }
    // Corners and balls are changing, so fan counts stored earlier must stop being served;
    // edgeFanCount trusts them only while the edit counter matches its stamp.
    cln_note_topology_edit();
    t->vertex[k] = p;
    pushBall(p, t, k);
  }
  return ++triangleCount;
}

int Stl_Maillage::addNumberedTriangleInDomain(const int *vertexNumbers) {
  return addNumberedTriangle(currentDomain, vertexNumbers, 0, 0);
}

// The slot check comes first, so only plausible pointers reach the pool lookup, where a negative
// index means the point belongs elsewhere.
bool Stl_Maillage::triangleVerticesInPool(const Stl_Triangle *t) {
  if (!t) return false;
  for (Stl_Point *p : t->vertex)
    if (!cln_valid_slot(p) || cln_pool_index_of(&points, p) < 0) return false;
  return true;
}

std::FILE *cln_debug_file_open(const char *directory, const char *name, const char *mode) {
  char path[4096 + 256];
  if (!qv::join_debug_path(directory, name, path, sizeof path)) return nullptr;
  return qv::open_side_file(path, mode, qv::side_file_kind::live);
}

void cln_point_copy_empty(cln_point_copy *copy, std::uint64_t word) {
  std::memset(copy, 0, sizeof *copy);
  copy->point.numberWord = 0xFFFFFFFFu;
  copy->point.tag = -1;
  copy->word = word;
}

void cln_point_copy_init(cln_point_copy *copy, const Stl_Point *point) {
  cln_point_copy_empty(copy);
  copy->x = point->x;
  copy->y = point->y;
  copy->z = point->z;
  // Overwrites the placeholder number word and tag set by cln_point_copy_empty with those of the
  // source point.
  copy->point = *point;
}

void Stl_Maillage::releaseTestedPairs() {
  // Swapping with an empty temporary gives the memory back, which clearing the vector would not.
  // The flags below describe the same search and are dropped with it.
  std::vector<std::uint64_t>().swap(searchPrints);
  std::vector<std::uint8_t>().swap(searchChanged);
  searchFoundPairs = false;
  searchRestricted = false;
  for (cln_id_pair_set *&set : testedPairs) {
    if (!set) continue;
    cln_id_pair_set_free(set);
    quorvane_free(set);
    set = nullptr;
  }
}
