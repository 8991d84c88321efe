// The steps of a repairing collision pass after the point repairs: the
// overlapping sheets cut along their zone borders and the lower zone
// removed, the free boundaries projected onto the surface they reach, and
// the intersection lines traced, cut and remeshed.

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/bounds.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/mesh/edge_checks.h"
#include "cleaner/kernel/mesh/maillage.h"

namespace {

constexpr int kTangentDetectBit = 0x400000;
// Visited, repaired and defect marks (flag bits 4 to 6).
constexpr int kResetMarks = 0x70;

// The point-search tolerance of the cutting steps.
double cut_tolerance(const Stl_BoolParams &params) { return 0.7 * params.Bool_minSize; }

bool live(const Stl_Triangle *t) { return t && t->real(); }

}  // namespace

int Stl_Bool::updatePoolTriTest() {
  if (!mesh || !mesh->pPoolTriTest || !mesh->pPoolTriTest->initialised()) return 0;
  Stl_Maillage &m = *mesh;
  int replaced = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, m.pPoolTriTest);
  while (auto *head = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    if (*head < 1 || *head > 23 || *head == 4) continue;
    for (int k = 0; k < 2; ++k) {
      auto *word = static_cast<std::uint64_t *>(cln_pool_iter_next(&it));
      if (!word) return replaced;
      Stl_Triangle *t = cln_link_triangle(static_cast<std::uintptr_t>(*word));
      if (!m.triangles.inRange(t) || live(t)) continue;
      // A replaced seed's first edge word names the entry of the remeshing
      // list holding the first of its new triangles.
      auto *entry = reinterpret_cast<Stl_Triangle **>(t->edgeWord[0] & ~std::uintptr_t(1));
      if (!m.remeshList.inRange(entry)) {
        m.warningAt("range", "updatePoolTriTest", t);
        continue;
      }
      if (cln_pool_index_of(&m.triangles, *entry) > 0 && live(*entry)) {
        *word = reinterpret_cast<std::uintptr_t>(*entry);
        ++replaced;
      }
    }
  }
  return replaced;
}

int Stl_Bool::ovArea_detect(int switches, const Stl_BoolParams &params) {
  if (!mesh) return 0;
  Stl_Maillage &m = *mesh;
  m.setStep(4, "ovArea_detect");
  const double saved = m.grid.tolerance;
  m.grid.tolerance = cut_tolerance(params);
  const int r = extractOverlapZones((switches & kTangentDetectBit) ? 1 : 0);
  snapIntersectionPoints();
  m.printInfo(" nb overlaping area deleted", &r);
  m.setStep(4, "ovArea_remesh");
  progress.startStage(progress.current + 1);
  remeshPatches(0);
  progress.startStage(progress.current + 1);
  m.setStep(4, "updatePropertyEdge");
  m.propagateAllEdgeProperties();
  m.setStep(4, "updatePoolTriTest");
  m.setStep(4, "updateOverlapZone");
  updateOverlapZone(*this, 400, static_cast<unsigned>(switches));
  progress.step();
  m.autoCheck(1, 0);
  m.grid.tolerance = saved;
  m.setStep(4, "rebuildMesh");
  rebuildMesh(true);
  m.grid.tolerance = cut_tolerance(params);  // it stays so for the steps after
  m.autoCheck(2, 0);
  progress.step();
  m.setStep(4, "check_Edges2");
  check_Edges2(&m, params.sizeMin);
  m.autoCheck(2, 0);
  // The final reset, over every triangle: numbers in pool order again (the
  // candidate pairs' tested sets are keyed by them), no cut points, no
  // visit, repaired or defect mark left.
  m.numberTriangles();
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->real()) {
      t->workLink = nullptr;
      t->flags &= ~kResetMarks;
    }
  return r;
}

int Stl_Bool::projFreeBounds(int switches, const Stl_BoolParams &params, std::int64_t *pointId) {
  if (!mesh) return 0;
  Stl_Maillage &m = *mesh;
  m.setStep(4, "projFreeBounds");
  const int r = projectFreeBoundsOnDomains(pointId, params.distProjBound);
  m.setStep(4, "projFreeRemesh");
  remeshPatches(0);
  m.setStep(4, "projFreeUpdate");
  m.propagateAllEdgeProperties();
  m.tagDomainBorderEdges();
  assembleRemeshed(switches);
  m.setStep(4, "rebuildMesh");
  rebuildMesh(true);
  m.autoCheck(1, 0);
  detectLocalDefaults(switches, params);
  fixLocalDefaults(switches, params, 2);
  return r;
}

int Stl_Bool::fixOverlapOnEdge(double cosine, double) {
  if (!mesh) return 0;
  mesh->detectionList(true);
  if (detectOverlaps(cosine) == 0) return 0;
  return overlap(0, cosine);
}

int Stl_Bool::intersCompute(int switches, const Stl_BoolParams &params, std::int64_t *pointId) {
  if (!mesh) return 0;
  Stl_Maillage &m = *mesh;
  m.setStep(4, "intersCompute");
  const double saved = m.grid.tolerance;
  Intersection(-1, static_cast<int>(*pointId));
  m.grid.tolerance = cut_tolerance(params);
  mergeIntersectionPoints();
  m.setStep(4, "intersRemesh");
  if (m.segments.initialised() && m.segments.liveCount > 0) splitSegmentsAtPoints();
  remeshPatches(0);
  m.setStep(4, "intersUpdate");
  m.propagateAllEdgeProperties();
  m.tagDomainBorderEdges();
  assembleRemeshed(switches);
  if (counters[0] + counters[1] > 0) {
    char line[96];
    std::snprintf(line, sizeof line, "3 %d  intersections have been done", nbIntersections);
    m.printInfo(line);
  }
  m.grid.tolerance = saved;
  m.setStep(4, "rebuildMesh");
  rebuildMesh(true);
  m.autoCheck(1, 0);
  m.setStep(4, "check_Edges2");
  check_Edges2(&m, params.sizeMin);
  m.autoCheck(1, 0);
  m.setStep(4, "OverlapOnEdge");
  fixOverlapOnEdge((9 + std::cos(params.ovAngle * 3.14159265358979323846 / 180)) / 10, params.ovDist);
  m.autoCheck(1, 0);
  m.rebuildVertexBalls(false);
  return nbIntersections;
}
