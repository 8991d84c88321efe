// The cleaning object: construction and release, progress stages, the
// rebuild sequences, thin volumes, the reference size, identical open
// sheets and the size statistics.

#include "cleaner/kernel/clean/stl_bool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/planes.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "cleaner/kernel/mesh/volumes.h"
#include "common/numerics/vec.h"
#include "quorvane/alloc.h"

namespace {

// Stage weights are relative, not percentages: these add up to 92 and the check table to 95, and
// percent() divides by the total.
constexpr float kFixStages[] = {0, 1, 7, 1, 3, 3, 3, 2, 3, 20, 3, 3, 1, 7, 10, 1, 15, 1, 7, 1};
constexpr float kCheckStages[] = {0, 6, 1, 23, 23, 23, 5, 10, 3, 1};

// Null does not count as reserved, so a ghost, whose vertex[0] is null, gets past this test to its
// own branch in the sweep.
bool reserved(const Stl_Point *p) {
  const auto v = reinterpret_cast<std::uintptr_t>(p);
  return v != 0 && v >= kFirstMarker;
}

// Step 1 of both rebuilds: ghosts back to the pool, links and edge words
// cleared, normals refreshed; the derived pools emptied.
void sweep_triangles(Stl_Maillage &mesh, bool dropReserved) {
  mesh.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (reserved(t->vertex[0]) || reserved(t->vertex[1]) || reserved(t->vertex[2])) {
      cln_note_topology_edit();
      // With vertex[1] null the triangle no longer counts as in use. Only rebuildMesh asks for
      // this; rebuildMeshLinked leaves such triangles as they are.
      if (dropReserved) t->vertex[1] = nullptr;
      return;
    }
    if (!t->vertex[0]) {
      // Neighbours and vertices must let go of the ghost before its slot returns to the pool, or
      // they would keep pointing at a slot that can be handed out again.
      cln_tri_unlink_neighbours(Stl_Triedge(t, 0));
      mesh.detachTriangleFromVertices(t);
      t->markReleased();
      cln_pool_release(&mesh.triangles, t);
      return;
    }
    if (!t->real()) return;
    cln_tri_update_normal(Stl_Triedge(t, 0));
    // From here until the rebuild's link step the triangles have no neighbours, so nothing in
    // between may walk across edges.
    for (int k = 0; k < 3; ++k) t->neighbour[k] = 0, t->edgeWord[k] = 0;
  });
  for (cln_pool *p : {&mesh.edgeRecords, &mesh.sharpNodes, &mesh.sharpChains})
    if (p->initialised()) cln_pool_reset(p);
}

}  // namespace

// ---------------------------------------------------------------------------

void Stl_Progress::attach(Stl_Bool *b) {
  owner = b;
  init();
}

void Stl_Progress::init() {
  // Zero runFlags selects the fix table too. The constructor attaches with runFlags at 0, so
  // init() has to run again once a check run has set its flags.
  const bool check = owner && owner->runFlags != 0 && !(owner->runFlags & kRunFixBit);
  const float *table = check ? kCheckStages : kFixStages;
  const int size = check ? static_cast<int>(std::size(kCheckStages)) : static_cast<int>(std::size(kFixStages));
  total = 0;
  stageCount = 0;
  std::fill(std::begin(weights), std::end(weights), 0.0f);
  for (int i = 0; i < 100 && i < size; ++i) {
    // A zero weight ends the table, except at index 0, where both tables hold a zero for a stage
    // that takes no share.
    if (i > 0 && table[i] == 0) break;
    weights[i] = table[i];
    total += table[i];
    stageCount = i + 1;
  }
  current = 0;
  done = 0;
  report();
}

void Stl_Progress::startStage(int k) {
  // The steps do not poll the interrupt callback: a run asks it as each
  // stage starts and returns early when told to stop.
  if (owner && owner->mesh && owner->mesh->report) {
    Stl_Report *r = owner->mesh->report;
    if (r->stopHook && r->stopHook(r)) cln_raise("the run was interrupted");
  }
  // An index out of range is clamped to the first or last stage. The work done is then summed
  // afresh from the weights, which drops any drift left by step(). Stage 9 of a fix run starts at
  // 0+1+7+1+3+3+3+2+3 = 23 of 92, reported as 25 percent.
  current = k >= stageCount ? stageCount - 1 : std::max(k, 0);
  done = 0;
  for (int i = 0; i < current; ++i) done += weights[i];
  report();
}

void Stl_Progress::step() {
  // One unit of weight, not one percent; nothing stops a stage from stepping past its own weight
  // before the next startStage.
  done += 1;
  report();
}

void Stl_Progress::finish() {
  done = 100;
  if (owner && owner->mesh && owner->mesh->report) owner->mesh->report->progressDone();
}

int Stl_Progress::percent() const {
  // Without a total, as before init() has run, this answers 0 and avoids a division by zero.
  if (total <= 0) return 0;
  return static_cast<int>(done * 100.0f / total + 0.5f);
}

void Stl_Progress::report() {
  if (owner && owner->mesh && owner->mesh->report) owner->mesh->report->progress(percent(), 0, 0);
}

// ---------------------------------------------------------------------------

const std::array<double, 3> &Stl_Bool::startOf(Stl_Point *p) {
  // The mark is clear on a point's slot when it is made again, so a stale
  // entry of a released point is never read.
  if (p->flags & kPointMoved) {
    if (auto it = startAt.find(p); it != startAt.end()) return it->second;
  }
  // The first call records where the point stands now, so it has to come before the move. The
  // returned reference survives later insertions, since an unordered_map does not relocate its
  // elements when it rehashes.
  p->flags = static_cast<std::uint8_t>(p->flags | kPointMoved);
  auto &at = startAt[p];
  at = {p->x, p->y, p->z};
  return at;
}

// Replaces any start already recorded, and sets the mark without which startOf() and carried()
// would ignore the entry.
void Stl_Bool::setStart(Stl_Point *p, const double reference[3]) {
  p->flags = static_cast<std::uint8_t>(p->flags | kPointMoved);
  startAt[p] = {reference[0], reference[1], reference[2]};
}

// Not a pure query: for a point without a start, startOf() records its present position as one.
double Stl_Bool::displacementIf(Stl_Point *p, const double to[3]) { return qv::dist3(to, startOf(p).data()); }

bool Stl_Bool::refusedPast(double whole, double limit) {
  // A move of exactly the limit is allowed. A NaN distance fails the comparison and is refused,
  // though it leaves chainFarthest unchanged.
  if (whole <= limit) return false;
  ++chainRefused;
  chainFarthest = std::max(chainFarthest, whole);
  return true;
}

double Stl_Bool::carried(const Stl_Point *p) const {
  // Unlike startOf(), this records nothing, so asking about an untouched point leaves it without a
  // start.
  if (!(p->flags & kPointMoved)) return 0;
  const auto it = startAt.find(p);
  if (it == startAt.end()) return 0;
  const double at[3] = {p->x, p->y, p->z};
  return qv::dist3(at, it->second.data());
}

void Stl_Bool::reportChainRefusals(const char *step, double limit) {
  if (!chainRefused) return;
  char line[200];
  std::snprintf(line, sizeof line, "3 %s: %d point moves shortened or not made, each would take a point up to %g from where the input had it (limit %g)",
                step, chainRefused, chainFarthest, limit);
  mesh->printInfo(line);
  // Cleared so that the next step reports its own refusals only; the early return above leaves
  // nothing to clear.
  chainRefused = 0, chainFarthest = 0;
}

Stl_Bool::Stl_Bool(double r, double angleDegrees, double tol) { construct(nullptr, r, angleDegrees, tol); }

Stl_Bool::Stl_Bool(Stl_Maillage *existing, double r, double angleDegrees, double tol) {
  construct(existing, r, angleDegrees, tol);
  // The caller keeps ownership of this mesh, so release() must not destroy it. The other
  // constructor keeps the default of -1, which means owned.
  ownsMesh = 0;
  progress.attach(this);
}

void Stl_Bool::construct(Stl_Maillage *existing, double r, double angleDegrees, double tol) {
  try {
    domainPairs = cln_domain_pairs_new(10000);
    timer.restart();
    if (existing) {
      mesh = existing;
    } else {
      // The mesh is built in memory from quorvane_malloc, so it has to be ended by an explicit
      // destructor call and quorvane_free, as release() does; delete would not match.
      void *memory = quorvane_malloc(sizeof(Stl_Maillage));
      if (!memory) cln_raise(kClnNoMemory);
      try {
        mesh = new (memory) Stl_Maillage();
      } catch (...) {
        // Here mesh is still null, so release() in the outer handler would not find this block; it
        // has to be freed on the spot.
        quorvane_free(memory);
        throw;
      }
    }
    runFlags = 0;
    ratio = r;
    angleCos = std::cos(angleDegrees * 3.141592653589793 / 180);
    tolerance = tol;
    // Only empty slots get a zone, so an existing mesh keeps the zones it came with.
    for (Stl_OverlapZone *&zone : mesh->overlapZones)
      if (!zone) zone = cln_overlap_zone_new(mesh);
    mesh->tolerance = 0.2 * tol;
  } catch (...) {
    // A constructor that throws gets no destructor call, so the cleanup is done here. Ownership
    // must be settled first: the borrowing constructor sets ownsMesh to 0 only after construct()
    // returns, and with the default still in place release() would destroy the caller's mesh.
    if (!existing) ownsMesh = -1;
    else ownsMesh = 0;
    release();
    throw;
  }
}

Stl_Bool::~Stl_Bool() { release(); }

void Stl_Bool::release() {
  if (workList.initialised()) cln_pool_free(&workList);
  for (Stl_CollisionGrid *&grid : grids) grid = nullptr;  // no grid is made yet
  if (poolList) {
    // The items of this pool are pools themselves, stored inside it, so each is freed before the
    // outer one that holds them.
    if (poolList->initialised()) {
      cln_pool_iter it;
      cln_pool_iter_init(&it, poolList);
      while (auto *inner = static_cast<cln_pool *>(cln_pool_iter_next(&it))) cln_pool_free(inner);
    }
    cln_pool_free(poolList);
    quorvane_free(poolList);
    poolList = nullptr;
  }
  if (ownsMesh && mesh) {
    mesh->~Stl_Maillage();
    quorvane_free(mesh);
  }
  mesh = nullptr;
  if (extraPool) {
    cln_pool_free(extraPool);
    quorvane_free(extraPool);
    extraPool = nullptr;
  }
  qv::pair_table_free(domainPairs);
  domainPairs = nullptr;
  cln_planes_release(*this);
}

// ---------------------------------------------------------------------------

int Stl_Bool::rebuildMesh(bool withSharp) {
  Stl_Maillage &m = *mesh;
  // The order matters: lengths give the fusion distance, fusion makes neighbouring triangles share
  // points and can collapse some of them, the collapsed ones are removed, and only then are the
  // links rebuilt. The result is what linkDomainsManifold returned.
  sweep_triangles(m, true);
  m.computeEdgeLengthStats();
  m.ressoudePoints(true, 1e-6 * m.meanShortestEdge);
  m.removeDegenerateTriangles();
  fixMultipleEdges(0);
  const int n = m.linkDomainsManifold(true, false);
  m.couture1Domaines();
  m.collectFreeEdges(0);
  if (withSharp) {
    m.chainFreeEdgeRecords();
    m.createSharpTopo();
  }
  m.renumberDomainTriangles();
  return n;
}

void Stl_Bool::rebuildMeshLinked(bool renumber, bool looseFusion, bool compact) {
  Stl_Maillage &m = *mesh;
  if (!m.triangles.initialised() || m.triangles.highWater == 0) return;
  sweep_triangles(m, false);
  m.computeEdgeLengthStats();
  // Loose fusion reaches 5000 times farther: with a mean shortest edge of 2, points are fused
  // within 1e-3 instead of 2e-7.
  m.ressoudePoints(compact, (looseFusion ? 5e-4 : 1e-7) * m.meanShortestEdge);
  m.removeDegenerateTriangles();
  thinRepeatedTriangles();
  m.linkDomainsAll(true, renumber ? 0 : 1);
  m.couture1Domaines();
  m.collectFreeEdges(0);
  m.chainFreeEdgeRecords();
  m.createSharpTopo();
  // The renumbering ends with the domain numbers normalised: a second pass
  // would shift nothing and fill the same map.
  if (renumber) {
    m.renumberDomainTriangles();
  } else {
    m.buildPartition(2);
    m.normalizeDomainNumbers();
  }
  m.refreshAllNormals();
  m.propagateAllEdgeProperties();
}

int Stl_Bool::rebuildTopology(bool tagBorders) {
  // Works on the links as they stand, so a rebuild has to come first. The sharp topology is
  // checked again after each stage that edits chains or nodes, and domains are built from the
  // result before contours and volumes, which rest on them.
  Stl_Maillage &m = *mesh;
  m.unlinkNonManifoldEdges();
  m.collectFreeEdges(0);
  if (tagBorders) m.markTagBorders();
  else m.unifyStaleTags();
  m.chainFreeEdgeRecords();
  m.createSharpTopo();
  m.splitChainsAtNodes();
  m.checkSharpTopology();
  m.fuseSharpNodes(1e-5 * m.tolerance);
  m.checkSharpTopology();
  m.linkDuplicateChains();
  m.checkSharpTopology();
  m.buildDomains(0);
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) d->buildContours();
  m.normalizeDomainNumbers();
  m.assembleVolumes();
  m.analyseVolumes();
  m.groupDomainsByTag();
  return 0;
}

int Stl_Bool::deleteThinVolumes() {
  Stl_Maillage &m = *mesh;
  if (!m.volumes.initialised()) return 0;
  const double largest = std::fabs(m.largestVolume), x = m.meanShortestEdge;
  int count = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.volumes);
  while (auto *v = static_cast<Stl_Volume *>(cln_pool_iter_next(&it))) {
    if (!v->firstSide) continue;
    const double vol = std::fabs(v->signedVolume);
    // Thin means either under 1e-8 of the largest volume, or a mean thickness under 1 percent of
    // the mean shortest edge. For a plate with faces of area 100 and thickness 0.001, the volume
    // is 0.1 and the total area about 200, so 2 * 0.1 / 200 gives back 0.001; a mean shortest edge
    // of 0.2 sets the limit at 0.002.
    if (!(vol < 1e-8 * largest || 2 * vol / v->area < 0.01 * x)) continue;
    Stl_Domain *widest = nullptr;
    // A side is a domain pointer with the side number in its low bit, and a value below 2 names no
    // domain and ends the chain. The walk is also bounded by sideCount, so a chain that closes on
    // itself stops.
    std::uintptr_t side = v->firstSide;
    for (int n = 0; side >= 2 && n < v->sideCount; ++n) {
      Stl_Domain *d = cln_side_domain(side);
      if (!widest || d->area > widest->area) widest = d;
      side = static_cast<std::uintptr_t>(d->sideChain[cln_side_bit(side)]);
    }
    // A volume whose domains have no area has nothing to lose; a domain
    // shared by the two volumes of a shell is deleted once.
    if (!widest || !(widest->area > 0) || widest->countRealTriangles() == 0) continue;
    // Only the widest domain goes; the volume's other domains keep their triangles.
    widest->deleteTriangles();
    ++count;
  }
  return count;
}

double Stl_Bool::computeReferenceSize(double *meshTolerance) {
  Stl_Maillage &m = *mesh;
  m.computeEdgeLengthStats();
  // Worked through for a mean shortest edge of 0.37, a mean edge of 1.5 and an extent of 100: base
  // is min(0.37, 0.3) = 0.3, below the cap of 100 / 200 = 0.5. The power of ten is 0.1, the
  // largest step not above 0.3 is 2.5 * 0.1 = 0.25, the reference is 0.025 and the mesh tolerance
  // 0.005.
  double base = std::min(m.meanShortestEdge, 0.2 * m.meanEdge);
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (p->freed()) continue;
    const double c[3] = {p->x, p->y, p->z};
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
  }
  // Without a live point the bounds stay inverted and the extent stays 0, which brings a positive
  // base down to 0 and makes the reference 0.
  double extent = 0;
  for (int i = 0; i < 3; ++i)
    if (hi[i] >= lo[i]) extent = std::max(extent, hi[i] - lo[i]);
  if (200 * base > extent) base = extent / 200;
  double reference = 0;
  // A non-finite or non-positive base would never end the search.
  if (std::isfinite(base) && base > 0) {
    double power = 1;
    while (0.1 * base > power) power *= 10;
    while (power > base) power /= 10;
    // The power now lies between a tenth of base and base itself, so the steps run from large to
    // small and the first that fits is the largest; 10.0 serves a base of exactly ten times the
    // power.
    double step = 0.75 * power;
    for (double f : {10.0, 7.5, 5.0, 4.0, 2.5, 1.5, 1.0, 0.75})
      if (f * power <= base) {
        step = f * power;
        break;
      }
    reference = 0.1 * step;
  }
  // Overwrites the tolerance given at construction, and with it what moveLimit() allows. The mesh
  // keeps the same fifth of it as construct() sets.
  tolerance = reference;
  m.tolerance = 0.2 * reference;
  if (meshTolerance) *meshTolerance = m.tolerance;
  return reference;
}

int Stl_Bool::deleteIdenticalDomains() {
  Stl_Maillage &m = *mesh;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
    // Zero stands for not yet computed, and the comparison below measures a domain only when it is
    // needed. This pass also stamps each triangle with its domain's number above the low seven
    // flag bits, so domain 5 adds 5 * 128 = 640. All domains must be stamped before the second
    // pass, which compares numbers across them.
    d->area = 0;
    if (!d->triangles.initialised()) continue;
    cln_pool_iter list;
    cln_pool_iter_init(&list, &d->triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&list)))
      if (*entry && (*entry)->vertex[1])
        (*entry)->flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(d->number) << 7) | ((*entry)->flags & 0x7F);
  }
  int count = 0;
  Stl_Triedge fan[200];
  cln_pool_iter_init(&it, &m.domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
    if (!d->triangles.initialised()) continue;
    // 0 means no partner found yet, a positive value is the partner's domain number, and -1 rules
    // the domain out.
    int candidate = 0;
    cln_pool_iter list;
    cln_pool_iter_init(&list, &d->triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&list))) {
      Stl_Triangle *t = *entry;
      if (!t || !t->real()) continue;
      for (int e = 0; e < 3 && candidate >= 0; ++e) {
        const Stl_Triangle *across = cln_link_triangle(t->neighbour[e]);
        // Only open edges are tested. A domain without any keeps candidate at 0 and is passed
        // over, so closed pieces are not deleted here.
        if (!across || !across->ghost()) continue;
        const Stl_Triedge te(t, e);
        // Nothing else meets this open edge, so no other sheet can cover the domain along its
        // whole rim.
        if (te.fanCountAll() <= 1) {
          candidate = -1;
          break;
        }
        cln_frame ft{};
        cln_load_triangle_frame(&ft, te);
        const int n = te.collectFanAll(fan, 200);
        if (n <= 1) {
          candidate = -1;
          break;
        }
        bool matched = false;
        for (int i = 1; i < n; ++i) {
          const Stl_Triedge f = fan[i];
          // A match has to come from another domain and face nearly the same way, within the angle
          // given at construction.
          if (!f.triangle || !f.triangle->real() || f.triangle->domain() == t->domain()) continue;
          cln_frame ff{};
          cln_load_triangle_frame(&ff, f);
          const double dot = ft.W[0] * ff.W[0] + ft.W[1] * ff.W[1] + ft.W[2] * ff.W[2];
          if (dot <= angleCos) continue;
          // The first match on the rim fixes the partner; each later open edge must find that same
          // domain in its fan, or the domain is ruled out.
          if (candidate == 0) candidate = f.triangle->domain(), matched = true;
          else if (f.triangle->domain() == candidate) matched = true;
        }
        if (!matched) candidate = -1;
      }
      if (candidate < 0) break;
    }
    if (candidate <= 0) continue;
    // The number doubles as a position in the domain pool, so it is checked against highWater
    // before the lookup.
    auto *other = static_cast<std::uint64_t>(candidate) <= m.domains.highWater
                      ? static_cast<Stl_Domain *>(cln_pool_item(&m.domains, candidate))
                      : nullptr;
    if (!other) {
      m.warning("3Dom", "Dom null", &candidate);
      continue;
    }
    if (d->area == 0) d->computeArea();
    if (other->area == 0) other->computeArea();
    // A matching rim is not enough; the areas must agree within 1 percent too. Against a partner
    // of area 200, anything from 198 to 202 passes.
    if (d->area >= 0.99 * other->area && d->area <= 1.01 * other->area) {
      m.debugCheckpoint();
      d->deleteTriangles();
      ++count;
      // Marks the partner as the copy that stays.
      other->flags |= 0x10;
      if (count % 10 == 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", count);
        m.subStep(6, text);
      }
    }
  }
  return count;
}

// ---------------------------------------------------------------------------

void Stl_SizeStats::compute() {
  largest = 0, smallest = 1e32;
  largestAt = smallestAt = Stl_Triedge();
  mesh->forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->vertex[0]) {
      ghostCount += 1;
      return;
    }
    ++triangleCount;
    // Follows kNext from edge 0 round the triangle. An edge shared by two triangles is measured
    // from both sides, which does not alter the extremes.
    for (int i = 0, k = 0; i < 3; ++i, k = kNext[k]) {
      const Stl_Triedge e(t, k);
      const bool ends = cln_valid_slot(e.origin()) && cln_valid_slot(e.end());
      const double l = ends ? e.origin()->distanceTo(e.end()->x, e.end()->y, e.end()->z) : -1.0;
      // Strict comparisons keep the first edge met among equals, and an edge of length zero never
      // sets largestAt.
      if (l > largest) largest = l, largestAt = e;
      if (l < smallest) smallest = l, smallestAt = e;
    }
  });
  const auto position = [&](const Stl_Triedge &e) {
    // An extreme that was never set has no triangle and prints -1, as both do for a mesh without
    // triangles.
    const long p = e.triangle ? cln_pool_index_of(&mesh->triangles, e.triangle) : -1;
    return static_cast<int>(p > 0 ? p : -1);
  };
  char line[200];
  std::snprintf(line, sizeof line, "**   m_sizeMax: %f  numBigTri:  %d    m_sizeMin: %f  numSmallTri:  %d\n", largest,
                position(largestAt), smallest, position(smallestAt));
  mesh->printInfo(line);
}
