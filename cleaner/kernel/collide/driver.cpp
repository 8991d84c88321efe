// The cleaning driver: one check or fix run over the cleaner's mesh, the
// detection of local defects and the fixed sequence of repairs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/hole_lock.h"
#include "cleaner/kernel/clean/pending.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/collide.h"
#include "cleaner/kernel/collide/patch_remesh.h"
#include "cleaner/kernel/mesh/edge_checks.h"
#include "cleaner/kernel/mesh/inner_sheets.h"
#include "cleaner/kernel/mesh/stray_sheets.h"
#include "cleaner/tavrel/srcC/pm_glue.h"
#include "common/numerics/vec.h"
#include "quorvane/alloc.h"

namespace {

constexpr int kSwitchFreeEdge = 0x10;
constexpr int kSwitchInter = 0x40;
constexpr int kSwitchHoleFill = 0x800;
constexpr int kSwitchRemeshPlanes = 0x4000;
constexpr int kSwitchOvniDelete = 0x8000;
constexpr int kSwitchSmallVolDelete = 0x40000;
constexpr int kSwitchPointBridge = 0x100000;
constexpr int kSwitchEdgeBridge = 0x200000;
constexpr int kSwitchProjFree = 0x2000000;
constexpr int kSwitchRepeat = 0x4000000;
constexpr int kSwitchRequiredClear = 0x8000000;
constexpr int kManyOverlapsCleared = 0x2600;
constexpr int kPassCleared = 0x610;

constexpr double kDegree = 3.141592653589793 / 180;

// A line built from a fixed format of the driver, sent at its level digit.
template <class... A>
void info(Stl_Maillage &mesh, const char *format, A... args) {
  char line[400];
  std::snprintf(line, sizeof line, format, args...);
  mesh.printInfo(line);
}

void push(cln_pool *list, std::uintptr_t word) { *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = word; }

double edge_length(const Stl_Point *a, const Stl_Point *b) {
  const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
  return std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz));
}

// The lists of the mesh: 0 collisions, 1 points, 2 detections, 3 work triangles.
cln_pool *mesh_list(Stl_Maillage &mesh, int k, bool reset) {
  const bool fresh = !mesh.defectLists[k] || !mesh.defectLists[k]->initialised();
  cln_pool *list = cln_mesh_list(mesh, k);
  if (!fresh && reset) cln_pool_reset(list);
  return list;
}

double inverse_ratio(double worst) { return worst > 1e-10 ? 1 / worst : 1e10; }

// While one lives, the points whose every triangle is sound (each edge
// shared with one other triangle, not degenerate): the fold repair starts on
// no triangle made only of them. A sharp crease of a sound surface is
// not a defect, and flattening it moved points of valid inputs by
// thousandths of the diagonal. The points are listed by settleSoundPoints
// (kernel/clean/sound_points.cpp) when a pass under the lock first lists a
// defect.
struct sound_lock {
  Stl_Bool &cleaner;
  std::vector<const Stl_Point *> points;  // sorted by address

  explicit sound_lock(Stl_Bool &b) : cleaner(b) {
    b.soundPoints = nullptr;
    b.soundPending = &points;
  }
  ~sound_lock() {
    cleaner.soundPoints = nullptr;
    cleaner.soundPending = nullptr;
  }
  sound_lock(const sound_lock &) = delete;
  sound_lock &operator=(const sound_lock &) = delete;
};

}  // namespace

int Stl_Bool::detectSmallEdges(double size) {
  smallEdgeCount = 0;
  cln_pool *list = mesh->detectionList(false);
  mesh->forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real()) return;
    t->flags &= ~kTriDefect;
    double l[3];
    for (int k = 0; k < 3; ++k) l[k] = std::min(edge_length(t->vertex[kNext[k]], t->vertex[kPrev[k]]), 1e20);
    const int k = l[0] <= l[1] && l[0] <= l[2] ? 0 : l[1] <= l[2] ? 1 : 2;
    smallestSize = std::min(smallestSize, l[k]);
    if (!(l[k] < size)) return;
    ++smallEdgeCount;
    t->flags |= kTriDefect;
    push(list, 3);
    push(list, cln_make_link(t, k));
    push(list, t->neighbour[k]);
    push(list, 0);
  });
  return smallEdgeCount;
}

int Stl_Bool::detectBadShapes(double height, double ratioLimit) {
  badShapeCount = 0;
  cln_pool *list = mesh->detectionList(false);
  mesh->forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real()) return;
    Stl_Triedge te(t, 0);
    double h = -1, r = -1, minEdge = 0;
    const bool bad = te.isBadShape(&h, &r, &minEdge, ratioLimit, height);
    if (r < 0) return;  // too small to measure
    if (bad) {
      ++badShapeCount;
      t->flags |= kTriDefect;
      push(list, 2);
      push(list, te.tagged());
      push(list, 0);
      smallestSize = std::min(smallestSize, h);
    }
    if (r < worstQuality) {
      worstQuality = r;
      badTriangleCount = t->number;
    }
  });
  return badShapeCount;
}

int Stl_Bool::detectOverlaps(double cosine) {
  overlapCount = 0;
  cln_pool *list = mesh->detectionList(false);
  // Each pair once: from the triangle later in the pool (the one of higher
  // address were the pool's chunks laid out in hand-out order; addresses
  // themselves change from run to run).
  const cln_pool_positions at(mesh->triangles);
  mesh->forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real()) return;
    for (int e = 0; e < 3; ++e) {
      const Stl_Triedge u = Stl_Triedge::fromLink(t->neighbour[e]);
      // The normals first: two place look-ups an edge cost more, and almost every edge fails here.
      if (!u.triangle || !u.triangle->real() || !(cln_tri_normal_dot(t, u.triangle) < -cosine)) continue;
      if (!at.before(u.triangle, t)) continue;
      ++overlapCount;
      t->flags |= kTriDefect;
      u.triangle->flags |= kTriDefect;
      push(list, 1);
      push(list, cln_make_link(t, e));
      push(list, u.tagged());
      push(list, 0);
    }
  });
  return overlapCount;
}

int Stl_Bool::detectEdgeBridges() {
  int records = 0;
  cln_pool *list = mesh->detectionList(false);
  const cln_pool_positions at(mesh->triangles);
  mesh->forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real()) return;
    const int d = t->domain();
    for (int i = 0; i < 3; ++i) {
      const Stl_Triedge te(t, i);
      // Each edge once: from the fan member first in the pool.
      Stl_Triedge fan[100];
      const int n = te.collectFan(fan, 100, 0);
      bool first = true;
      for (int j = 1; j < n; ++j)
        if (fan[j].triangle && at.before(fan[j].triangle, t)) first = false;
      if (!first || te.fanCount(d) <= 2) continue;
      push(list, 22);
      Stl_Point *p = te.origin();
      Stl_LoopGuard guard(1000, 100);
      for (Stl_BallNode *b = p->ball; b && guard.step(b); b = b->next) {
        Stl_Triangle *u = b->triangle;
        if (!u || !u->real()) continue;
        for (int k = 0; k < 3; ++k)
          if (Stl_Triedge(u, k).fanCount(d) > 2) push(list, cln_make_link(u, k));
      }
      push(list, 0);
      ++records;
    }
  });
  return records;
}

int Stl_Bool::detectPointBridges() {
  int records = 0;
  cln_pool *list = mesh->detectionList(false);
  // Turns round p from t, marking (or unmarking) every triangle met; with
  // `out`, also records each with its edge starting at p.
  const auto walk_fan = [&](Stl_Triangle *t, Stl_Point *p, bool mark, bool record, int budget) {
    int k = -1;
    for (int e = 0; e < 3; ++e)
      if (t->vertex[kNext[e]] == p) k = e;
    if (k < 0) return;
    for (int direction : {0, 1}) {
      Stl_Triedge x(t, k);
      for (int steps = 0; steps < budget; ++steps) {
        Stl_Triangle *u = x.triangle;
        if (direction == 0 || u != t) {
          if (mark) u->flags |= kTriVisited;
          else u->flags &= ~kTriVisited;
          if (record && direction == 0 && steps == 0) push(list, x.tagged());
          else if (record && u != t) {
            int ke = -1;
            for (int e = 0; e < 3; ++e)
              if (u->vertex[kNext[e]] == p) ke = e;
            push(list, cln_make_link(u, ke < 0 ? 0 : ke));
          }
        }
        // Across the other edge of u at p: previous(k) one way, k the other.
        const int cross = direction == 0 ? kPrev[x.edge] : x.edge;
        const Stl_Triedge n = Stl_Triedge::fromLink(u->neighbour[cross]);
        if (!n.triangle || !n.triangle->real() || n.triangle == t) break;
        int ne = -1;
        for (int e = 0; e < 3; ++e)
          if (n.triangle->vertex[kNext[e]] == p) ne = e;
        if (ne < 0) break;
        x = Stl_Triedge(n.triangle, ne);
      }
    }
  };
  // True when a triangle of the marked fan and an unmarked one round p
  // have a vertex other than p in common.
  const auto fans_touch_elsewhere = [](Stl_Point *p) {
    Stl_LoopGuard outer(1000, 100);
    for (Stl_BallNode *a = p->ball; a && outer.step(a); a = a->next) {
      if (!a->triangle || !a->triangle->real() || !(a->triangle->flags & kTriVisited)) continue;
      Stl_LoopGuard inner(1000, 100);
      for (Stl_BallNode *b = p->ball; b && inner.step(b); b = b->next) {
        if (!b->triangle || !b->triangle->real() || (b->triangle->flags & kTriVisited)) continue;
        for (const Stl_Point *u : a->triangle->vertex)
          for (const Stl_Point *v : b->triangle->vertex)
            if (u == v && u != p) return true;
      }
    }
    return false;
  };
  // Which edges of a triangle hold three triangles or more, once a
  // triangle by its place in the pool (each edge was counted from both
  // ends and both sides): the walks below change only visit marks, which
  // no count reads. Bit e for edge e, bit 3 once known.
  mesh->shareFanCounts();
  const cln_pool_positions places(mesh->triangles);
  std::vector<std::uint8_t> multiples(static_cast<std::size_t>(mesh->triangles.highWater) + 2, 0);
  const auto multiple_edges = [&](Stl_Triangle *t) {
    const long at = places.of(t);
    std::uint8_t *slot = at > 0 && static_cast<std::size_t>(at) < multiples.size() ? &multiples[static_cast<std::size_t>(at)] : nullptr;
    if (slot && *slot) return *slot & 7;
    int bits = 0;
    for (int e = 0; e < 3; ++e)
      if (mesh->edgeFanCount(t, e) > 2) bits |= 1 << e;
    if (slot) *slot = static_cast<std::uint8_t>(bits | 8);
    return bits;
  };
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh->points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (p->freed() || !p->ball) continue;
    Stl_LoopGuard guard(1000, 100);
    for (Stl_BallNode *b = p->ball; b && guard.step(b); b = b->next)
      if (b->triangle && b->triangle->real()) b->triangle->flags &= ~kTriVisited;
    Stl_Triangle *first = nullptr;
    for (Stl_BallNode *b = p->ball; b && !first; b = b->next)
      if (b->triangle && b->triangle->real()) first = b->triangle;
    if (!first) continue;
    // A vertex on an edge of three or more triangles is an edge bridge's
    // matter: the fan walks stop at that edge, so the sheets through it
    // look like separate fans, and moving one off would open the edge
    // instead of splitting a vertex.
    bool on_multiple_edge = false;
    guard.init(1000, 100);
    for (Stl_BallNode *b = p->ball; b && guard.step(b) && !on_multiple_edge; b = b->next)
      if (b->triangle && b->triangle->real()) {
        const int multiple = multiple_edges(b->triangle);
        for (int e = 0; e < 3 && !on_multiple_edge; ++e)
          if (b->triangle->vertex[e] != p && (multiple >> e & 1)) on_multiple_edge = true;
      }
    if (on_multiple_edge) continue;
    walk_fan(first, p, true, false, 10000);
    bool split = false;
    guard.init(1000, 100);
    for (Stl_BallNode *b = p->ball; b && guard.step(b); b = b->next)
      if (b->triangle && b->triangle->real() && !(b->triangle->flags & kTriVisited)) split = true;
    if (!split) continue;
    // Fans that share a vertex besides P touch along an edge that is not
    // linked: an open seam that the sewing or the collision step closes, or
    // a duplicated facet that they remove. Moving one fan off would leave
    // the seam open for good; only fans meeting at P alone are a bridge.
    if (fans_touch_elsewhere(p)) continue;
    push(list, 21);
    walk_fan(first, p, false, false, 10000);
    guard.init(1000, 100);
    for (Stl_BallNode *b = p->ball; b && guard.step(b); b = b->next)
      if (b->triangle && b->triangle->real() && !(b->triangle->flags & kTriVisited))
        walk_fan(b->triangle, p, true, true, 4000);
    push(list, 0);
    ++records;
  }
  return records;
}

int Stl_Bool::detectLocalDefaults(int switchWord, const Stl_BoolParams &params) {
  Stl_Maillage &m = *mesh;
  m.setStep(4, "Detect Local Defaults");
  smallestSize = worstQuality = 1e20;
  const double cosMin = std::cos(params.foldAngle * kDegree);
  overlapDistance = params.ovDist;
  overlapCos = std::cos(params.ovAngle * kDegree);
  m.detectionList(true);
  const bool fix = (switchWord & kRunFixBit) != 0;
  char timing[120];
  if (fix) {
    detectBadShapes(0.5 * params.sizeMin, params.ratio);
    detectSmallEdges(params.sizeMin);
    detectOverlaps(cosMin);
    freeContourCount = m.find_AllFreeClosedContour(false);
    m.printInfo(m.timer.report("time for detection", timing, sizeof timing));
  } else {
    progress.step();
    detectBadShapes(0.5 * params.sizeMin, params.ratio);
    progress.step();
    detectSmallEdges(params.sizeMin);
    progress.step();
    detectOverlaps(cosMin);
    const int n = checkLocalCollisions(std::cos(3 * params.foldAngle * kDegree));
    progress.step();
    freeContourCount = m.find_AllFreeClosedContour(false);
    progress.step();
    m.printInfo(m.timer.report("time for detection", timing, sizeof timing));
    if (n != 0) info(m, " nb detected local collision%s: %d ", n > 1 ? "s" : "", n);
  }
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) d->computeVolume();
  if (switchWord & kSwitchPointBridge) detectPointBridges();
  if (switchWord & kSwitchEdgeBridge) detectEdgeBridges();
  if (!fix) progress.step();
  return 0;
}

int Stl_Bool::deleteNegligibleVolumes(bool remove, double volumeLimit) {
  int count = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh->domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
    if (d->hasFreeEdge() || !(std::fabs(d->volume) < volumeLimit)) continue;
    ++count;
    if (!remove) continue;
    d->deleteTriangles();
  }
  return count;
}

int Stl_Bool::fixLocalDefaults(int switchWord, const Stl_BoolParams &params, int mode) {
  Stl_Maillage &m = *mesh;
  const bool fix = (switchWord & kRunFixBit) != 0;
  const double cosMin = std::cos(params.foldAngle * kDegree);
  const double sizeMin = params.sizeMin, tolGeom = params.tolGeom, ratioLimit = params.ratio;
  int smallDeleted = 0, overlapFixed = 0, badFixed = 0;
  m.setStep(4, "Fix Local Defaults");
  info(m, "3fix_local_default phase %d", mode);
  m.refreshAllNormals();
  if (mode == 1) {
    m.ressoudePoints(false, tolGeom);
    m.collectUnusedPoints(switchWord);
  } else {
    m.ressoudePoints(true, tolGeom);
  }
  m.collectFreeEdges(0);
  m.refloodDomains(-1);
  m.autoCheck(1, 1);
  if (fix) {
    // Before the duplicate and size passes: a fin written from both sides
    // would lose one copy there and keep the other, and the walls between
    // solids that share a face leave edges of three triangles that no later
    // step removes.
    m.setStep(4, "domains inner");
    if (const int n = cln_delete_inner_sheets(m)) {
      info(m, " nb inner sheets deleted: %d ", n);
      m.collectFreeEdges(0);
      m.refloodDomains(-1);
    }
  }
  if (switchWord & kSwitchOvniDelete) {
    m.setStep(4, "deleteOvni");
    const int n = deleteNegligibleVolumes(fix, 500 * tolGeom * tolGeom * tolGeom);
    if (n) info(m, " nb negligible isolated volumes deleted: %d ", n);
  }
  m.setStep(4, "domains duplicated");
  if (const int n = m.deleteDuplicatedDomains(fix, closeOpenSheets ? &foldedHalves : nullptr))
    info(m, " nb duplicated area deleted: %d ", n);
  m.setStep(4, "domains identical");
  if (const int n = deleteIdenticalDomains()) info(m, " nb identical area(s) deleted: %d ", n);
  if (fix) {
    // Before the holes: an open copy of a patch lying on the surface would be
    // closed into a thin lens crossing it.
    m.setStep(4, "domains stray");
    if (const int n = cln_delete_stray_sheets(m, params.ovDist, std::cos(params.ovAngle * kDegree))) {
      info(m, " nb stray sheets deleted: %d ", n);
      m.collectFreeEdges(0);
    }
  }
  m.setStep(4, "domains fuse");
  if (m.fuseDomainsAlongContours()) m.collectFreeEdges(0);
  progress.step();
  struct Stage {
    const char *text;
    double t, s, h, r;
  };
  const Stage stages[6] = {{"1 ", 0.05, 0.1, 0.05, ratioLimit / 100}, {"2 ", 0.1, 0.2, 0.1, ratioLimit / 50},
                           {"3 ", 0.09, 0.3, 0.15, ratioLimit / 10},  {"4 ", 0.1, 0.5, 0.25, ratioLimit / 5},
                           {"5 ", 0.16, 0.8, 0.4, 0.5 * ratioLimit},  {"6 ", -1, 1, 0.5, ratioLimit}};
  {
    const sound_lock lock(*this);
    for (int k = 0; k < 6; ++k) {
      const Stage &st = stages[k];
      if (k == 4) progress.step();
      m.setStep(4, st.text);
      m.tolerance = st.t < 0 ? tolGeom : std::min(st.t * sizeMin, tolGeom);
      for (int repeat = 0; repeat < (k == 5 ? 3 : 1); ++repeat) {
        smallDeleted += smallSize(st.s * sizeMin);
        overlapFixed += overlap(0, cosMin);
        badFixed += badShape(st.h * sizeMin, st.r, cosMin);
      }
    }
  }
  m.setStep(6, "seewing S");
  progress.step();
  if ((switchWord & kSwitchFreeEdge) && coutureSimpleFente(0.8 * sizeMin, params.SewingSize)) m.collectFreeEdges(0);
  m.setStep(6, "seewing D");
  if ((switchWord & kSwitchFreeEdge) && coutureDoubleContour(0.8 * sizeMin, params.SewingSize, params.ovAngle))
    m.collectFreeEdges(0);
  m.setStep(6, "local colision 1");
  checkLocalCollisions(std::cos(3 * params.foldAngle * kDegree));
  const int a = fixLocalCollisions(std::cos(3 * params.foldAngle * kDegree), moveLimit());
  m.setStep(6, "local colision 2");
  const int b = fixLocalCollisions(std::cos(4 * params.foldAngle * kDegree), moveLimit());
  if (a + b) info(m, " nb fixed local collision%s: %d ", a + b > 1 ? "s" : "", a + b);
  m.setStep(4, "7 ");
  progress.step();
  {
    const sound_lock lock(*this);
    smallDeleted += smallSize(sizeMin);
    overlapFixed += overlap(0, cosMin);
    badFixed += badShape(0.5 * sizeMin, ratioLimit, cosMin);
    detectSmallEdges(sizeMin);
    smallDeleted += smallSize(sizeMin);
  }
  m.setStep(6, "fusePoints");
  m.ressoudePoints(true, tolGeom);
  if (mode == 1 && (switchWord & kSwitchRemeshPlanes)) {
    m.setStep(4, "1 badPlane");
    cln_detect_planes(this, 2 * tolGeom, params.foldAngle / 15, ratioLimit);
    cln_split_plane_contours(this, m.meanLongestEdge);
    const int n = cln_remesh_planes(this, m.meanLongestEdge, 0.5 * m.meanLongestEdge, ratioLimit);
    m.resetDebugCounters(0, 0);
    m.queueVVerifPoints();
    if (n > 0) {
      info(m, "2 nb remeshed planes: %d ", n);
      progress.step();
    }
  }
  m.setStep(4, "8 Domains");
  m.collectFreeEdges(0);
  m.buildDomains(0);
  if (switchWord & kSwitchOvniDelete) {
    if (const int n = m.deleteOvniDomaines(true, overlapCos)) {
      m.collectFreeEdges(0);
      info(m, " nb Ovni Domains deleted: %d ", n);
    }
  }
  if (check_Edges2(&m, sizeMin)) m.rebuildVertexBalls(false);
  if (switchWord & kSwitchPointBridge) {
    // The records of the detection point at triangles the size passes since
    // removed or changed: the bridges are found again on the mesh as it is.
    m.detectionList(true);
    detectPointBridges();
    // Three of the widest later fusion or collision tolerance keep a copy
    // from being fused back or taken for a contact; farther moves the surface.
    bridgeOffsetLimit = 3 * std::max({tolGeom, params.Bool_minSize, 0.1 * params.ovDist});
    fixPointBridges();
  }
  if (switchWord & kSwitchEdgeBridge) fixEdgeBridges();
  const auto detect_all = [&] {
    smallestSize = worstQuality = 1e20;
    mesh_list(m, 3, true);
    m.detectionList(true);
    detectBadShapes(0.5 * sizeMin, ratioLimit);
    detectSmallEdges(sizeMin);
    detectOverlaps(cosMin);
    freeContourCount = m.find_AllFreeClosedContour(false);
  };
  detect_all();
  m.tolerance = std::min(0.2 * sizeMin, tolGeom);
  m.setStep(4, "9 ");
  progress.step();
  {
    const sound_lock lock(*this);
    smallDeleted += smallSize(sizeMin);
    overlapFixed += overlap(0, cosMin);
    badFixed += badShape(0.5 * sizeMin, ratioLimit, cosMin);
  }
  m.setStep(6, "seewing S");
  progress.step();
  if ((switchWord & kSwitchFreeEdge) && coutureSimpleFente(0.8 * sizeMin, 0.7 * sizeMin)) m.collectFreeEdges(0);
  m.sewManifoldFreeEdges();
  if (switchWord & kSwitchHoleFill) {
    m.setStep(4, "  holes");
    // The passes since the first look can leave a wall bounded by edges of three.
    if (fix) {
      if (const int n = cln_delete_inner_sheets(m)) {
        info(m, " nb inner sheets deleted: %d ", n);
        m.collectFreeEdges(0);
        m.detectionList(true);
        freeContourCount = m.find_AllFreeClosedContour(false);
      }
    }
    if (const int n = openFoldedFans(0.5)) {
      info(m, "3 triangles of folded fans removed: %d ", n);
      m.collectFreeEdges(0);
      m.detectionList(true);
      freeContourCount = m.find_AllFreeClosedContour(false);
    }
    if (const int n = dropFlatContourFins(m.tolerance)) {
      info(m, "3 flat triangles on contours removed: %d ", n);
      m.collectFreeEdges(0);
      m.detectionList(true);
      freeContourCount = m.find_AllFreeClosedContour(false);
    }
    if (const int n = fillHoles(params.sizeHole)) {
      info(m, "2 nb holes filled: %d ", n);
      m.collectFreeEdges(0);
      m.ressoudePoints(true, 0);
    }
  }
  overlap(-1, cosMin);
  smallSize(sizeMin);
  if (deleteIdenticalDomains()) m.collectFreeEdges(0);
  detect_all();
  // Recount the triangles of the domains, releasing the half-cleared ones.
  int count = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
    if (!d->triangles.initialised()) continue;
    cln_pool_iter list;
    cln_pool_iter_init(&list, &d->triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&list))) {
      Stl_Triangle *t = *entry;
      if (!t) continue;
      const bool freed = reinterpret_cast<std::uintptr_t>(t->vertex[2]) == kAllOnes;
      if (t->vertex[1] && t->vertex[2] && !freed) {
        ++count;
      } else {
        if (t->vertex[1] && !t->vertex[2]) {
          t->markReleased();
          cln_pool_release(&m.triangles, t);
        }
        *entry = nullptr;
      }
    }
  }
  m.triangleCount = count;
  char timing[120];
  m.printInfo(m.timer.report("time for fixing", timing, sizeof timing));
  if (smallDeleted) info(m, "3 small triangles deleted %d", smallDeleted);
  if (overlapFixed) info(m, "3 local overlap modifications %d", overlapFixed);
  if (badFixed) info(m, "3 bad shape modifications %d", badFixed);
  info(m, "3 end fix_local_default phase %d", mode);
  return 0;
}

int Stl_Bool::clean(int switchWord, const Stl_BoolParams &params, int debugSteps) {
  runFlags = switchWord;
  foldedHalves.clear();
  progress.attach(this);
  if (!mesh) return 0;
  Stl_Maillage &m = *mesh;
  if (m.report) m.report->runParams = const_cast<Stl_BoolParams *>(&params);
  m.tolerance = params.tolGeom;
  // A check changes no coordinate, also through the collision pair tests.
  m.noCoordinateWrites = (switchWord & kRunFixBit) == 0;
  if (!m.triangles.initialised()) return 0;
  m.computeEdgeLengthStats();
  // The mesh's extent, from its points in use.
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (p->freed() || !p->ball) continue;
    const double c[3] = {p->x, p->y, p->z};
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
  }
  double extent[3];
  for (int i = 0; i < 3; ++i) extent[i] = hi[i] >= lo[i] ? hi[i] - lo[i] : 0;
  // A quotient that is not finite or does not fit gives the floor of the caller.
  const double q = 2.5 * std::sqrt(extent[0] * extent[0] + extent[1] * extent[1] + extent[2] * extent[2]) /
                   m.meanShortestEdge;
  int steps = std::isfinite(q) && q >= 0 && q < static_cast<double>(std::numeric_limits<int>::max())
                  ? static_cast<int>(q)
                  : debugSteps;
  if (steps < debugSteps) steps = debugSteps;
  m.setLevels(params.warningLevel, params.verboseLevel);
  m.setStep(0, "  1.      ");
  m.checkpointCounter = 0;
  cln_pm_default_glue();  // process-wide values of the patch mesher, under its lock
  const int firstMode = steps == 0 ? 2 : 1;
  mesh_list(m, 3, true);
  m.detectionList(true);
  if (switchWord & kSwitchRequiredClear) m.clearInputProperties(false, false);
  m.timer.restart();
  info(m, "2 Cleaning parameters: sizeMin  %f  tolGeom %f sizeHole %f SewingSize %f", params.sizeMin, params.tolGeom,
       params.sizeHole, params.SewingSize);
  info(m, "2                      ovAngles %f %f ovDist %f nb_steps %d ratio %f", params.foldAngle, params.ovAngle,
       params.ovDist, steps, params.ratio != 0 ? 1 / params.ratio : 0.0);
  if (switchWord & kSwitchProjFree)
    info(m, "2                      max distance for free edges projection %f ", params.distProjBound);
  m.printInfo("");
  info(m, "1  input  points:    %zu   triangles:  %d   domains:   %zu",
       static_cast<std::size_t>(m.points.liveCount + m.pointsFusedAtLoad), m.triangleCount,
       static_cast<std::size_t>(m.domains.liveCount));
  m.pointsFusedAtLoad = 0;
  info(m, "2  bounding_box size:    %f     %f     %f", extent[0], extent[1], extent[2]);
  info(m, "2  average edge size(all):   %f    average small edge size:  %f ", m.meanEdge, m.meanShortestEdge);
  m.setStep(4, "Local defaults detect");
  progress.startStage(progress.current + 1);
  m.checkQuads(true);
  detectLocalDefaults(switchWord, params);
  m.printInfo("1---  initial analysis  and process  local defaults ");
  info(m, "1  small edges  %d  free edges  %d  bad shape triangles  %d  overlapping connected tri   %d", smallEdgeCount,
       freeContourCount, badShapeCount, overlapCount);
  info(m, "2  Worst ratio  %f badTri %d", inverse_ratio(worstQuality), badTriangleCount);
  int word = switchWord;
  if (20LL * overlapCount > m.triangleCount) {
    m.warning("3overlap", "many overlaps");
    word &= ~kManyOverlapsCleared;
  }
  const bool fix = (word & kRunFixBit) != 0;
  if (fix) {
    progress.startStage(2);
    fixLocalDefaults(word, params, firstMode);
  } else {
    m.ressoudePoints(false, 1e-6 * params.tolGeom);
    m.collectUnusedPoints(word);
    cln_detect_planes(this, 2 * params.tolGeom, params.foldAngle / 15, params.ratio);
    duplicatedDomainCount = m.deleteDuplicatedDomains(false);
    if (duplicatedDomainCount) m.printInfo(" domains are duplicated");
  }
  progress.startStage(progress.current + 1);
  info(m, " nb_Tri: %d  smallEdge average size %f smallest size %f  ", m.triangleCount, m.meanShortestEdge, smallestSize);
  if (steps == 0) {
    if (m.debugFile) {
      std::fclose(m.debugFile);
      m.debugFile = nullptr;
    }
    return 1;
  }
  if (word & kSwitchInter) {
    if (fix) rebuildMeshLinked(true, false, true);
    m.printInfo("1---initial collisions detection and process");
    const cln_mesh_print before = fix ? cln_take_mesh_print(m) : cln_mesh_print{};
    cln_detect_colision(this, steps, 0, params, word, 1);
    if (fix) {
      // A collision step that changed no triangle leaves the mesh as the
      // first round's repairs and the rebuild after them made it; when the
      // detection then lists nothing, the repairs and the rebuild after them
      // find nothing to do either.
      const bool changed = !(cln_take_mesh_print(m) == before);
      m.setStep(2, "3.      ");
      rebuildMesh(false);
      progress.startStage(progress.current + 1);
      detectLocalDefaults(word, params);
      const bool listed = m.detectionList(false)->liveCount > 0 || freeContourCount > 0;
      if (changed || listed) {
        fixLocalDefaults(word, params, 3);
        progress.startStage(progress.current + 1);
        rebuildMesh(true);
      } else {
        // What that rebuild adds to the one just made: the sharp edges'
        // records, which the rebuild before detection cleared.
        m.chainFreeEdgeRecords();
        m.createSharpTopo();
        progress.startStage(progress.current + 1);
      }
      if ((word & kSwitchRepeat) && params.nbPasses > 0) {
        Stl_BoolParams pass = params;
        pass.ovAngle = 0.5;
        const int passWord = word & ~kPassCleared;
        const char *texts[4] = {"Ra1.      ", "Rb1.      ", "Rc1.      ", "Rd1.      "};
        const double factors[4] = {0.1, 1, 0.1, 1};
        for (int i = 1; i <= params.nbPasses; ++i) {
          const int k = std::min(i, 4) - 1;
          m.setStep(0, texts[k]);
          progress.startStage(3);
          pass.sizeMin = factors[k] * params.sizeMin;
          pass.Bool_minSize = factors[k] * params.Bool_minSize;
          m.printInfo("2---remaining  collisions detection");
          if (cln_detect_colision(this, steps, i, pass, passWord, 2) == 0) break;
          m.setStep(2, "3.      ");
          detectLocalDefaults(word, params);
          fixLocalDefaults(word, params, 2);
          rebuildMesh(true);
          mesh_list(m, 0, true);
          mesh_list(m, 1, true);
        }
      }
    }
  }
  // A closed result asked for cannot keep loose open scraps nor solids
  // touching along edges. Last, once no fusion runs: the copies lie closer
  // than the tolerance.
  if (fix && closeOpenSheets) {
    if (const int n = dropLooseScraps()) {
      info(m, "2 triangles of loose open scraps removed: %d", n);
      m.collectFreeEdges(0);
    }
    if (const int n = splitEdgeContacts()) info(m, "2 points split where solids touch along edges: %d", n);
    // A face written from both sides bounds nothing. Last, so that every
    // step before sees the same mesh in the same order.
    if (const int n = dropFoldedPlateLenses()) {
      info(m, "2 triangles of faces written from both sides removed (the copy kept and its filling): %d", n);
      m.collectFreeEdges(0);
    }
  }
  bool volumeReport = true;
  if (!fix) {
    check_Edges1(&m, 0, 4);
    m.checkQuads(false);
  } else {
    // A pass that mends no quad leaves none to mend, and the count between
    // changes nothing: the second pass runs only after a first that mended.
    const int quadsMended = m.checkQuads(true);
    if (m.verboseLevel() == 1) {
      m.printInfo("1---last collisions check ");
      cln_detect_local_colision(&m, 1, 0.001 * overlapDistance, std::cos(0.01 * params.ovAngle * kDegree));
    }
    if (quadsMended) m.checkQuads(true);
    volumeReport = duplicatedDomainCount == 0;
  }
  if (volumeReport) {
    rebuildTopology(true);
    m.writeVolumeReport(params.firstHorizon);
  }
  if (m.m_ErrVol != 0) m.printInfo("1!! No closed significant volume detected");
  if (word & kSwitchSmallVolDelete) {
    if (const int n = deleteThinVolumes()) info(m, "2 number small volumes deleted: %d", n);
    rebuildMesh(false);
  }
  m.computeEdgeLengthStats();
  info(m, "2  Worst ratio  %f badTri %d", inverse_ratio(worstQuality), badTriangleCount);
  m.printInfo("");
  info(m, "2 nb FreeContours: %d  nb Overlaps %d nb SmallSize %d  nb BadRatio %d ", freeContourCount, overlapCount,
       smallEdgeCount, badShapeCount);
  m.printInfo("");
  m.finishWarnings();
  progress.startStage(progress.current + 1);
  if (m.debugFile) {
    std::fclose(m.debugFile);
    m.debugFile = nullptr;
  }
  progress.finish();
  // The tested pairs serve the searches of one run: their room goes before the output is made.
  m.releaseTestedPairs();
  // A fix does not end as a success with crossing triangles left.
  if (fix && (word & kSwitchInter) && cln_detect_local_colision(&m, 1, 0, 1) > 0)
    cln_raise("collisions remain after the collision step");
  return 1;
}
