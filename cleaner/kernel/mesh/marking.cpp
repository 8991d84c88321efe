// Whole-mesh marking passes: edge properties spread along fans, the fixed
// bit of points, the kept isolated points, the tags of cut edges between
// domains and of partition chains.

#include <new>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "quorvane/alloc.h"

// The iterator may return slots that are not real triangles. They are counted before being
// skipped, so a number is the triangle's place in the walk and the numbering can have gaps.
void Stl_Maillage::propagateAllEdgeProperties() {
  long position = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    ++position;
    if (!t->real()) continue;
    t->number = static_cast<std::int32_t>(position);
    if (t->edgeTag[0] != 0 || (t->edgeFlags[0] & 0x17)) Stl_Triedge(t, 0).propagateEdgeProperties();
    // kEdgeWholeRequired is read from edgeFlags[0] but concerns the whole triangle, so edges 1 and
    // 2 spread their properties when it is set, even with no tag or flag of their own.
    for (int e : {1, 2})
      if (t->edgeTag[e] != 0 || (t->edgeFlags[e] & 0x13) || (t->edgeFlags[0] & kEdgeWholeRequired))
        Stl_Triedge(t, e).propagateEdgeProperties();
  }
}

// Bits are only added here: a point already marked kPointFixed stays fixed even if no edge asks
// for it any more.
void Stl_Maillage::markFixedPoints() {
  cln_pool_iter it;
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real()) return;
    const bool whole = t->edgeFlags[0] & kEdgeWholeRequired;
    const bool fix[3] = {(t->edgeFlags[0] & 0x16) != 0, (t->edgeFlags[1] & 0x12) || whole,
                         (t->edgeFlags[2] & 0x12) || whole};
    // Edge e joins the vertices kNext[e] and kPrev[e]. With the whole flag, edges 1 and 2 between
    // them already reach all three corners.
    for (int e = 0; e < 3; ++e)
      if (fix[e]) {
        t->vertex[kNext[e]]->flags |= kPointFixed;
        t->vertex[kPrev[e]]->flags |= kPointFixed;
      }
  });
  // A second pass over the points catches corners and required points that no fixed edge touches.
  cln_pool_iter_init(&it, &points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it)))
    if (!p->freed() && (p->flags & (kPointCorner | kPointRequired))) p->flags |= kPointFixed;
}

void Stl_Maillage::relinkRequiredPoints() {
  if (!keptPoints.initialised()) return;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &keptPoints);
  // Entries are cleared in place rather than removed, so the pool is not altered while it is being
  // walked.
  while (auto *entry = static_cast<Stl_Point **>(cln_pool_iter_next(&it))) {
    Stl_Point *p = *entry;
    if (!cln_valid_slot(p) || p->freed()) continue;
    bool used = p->ball != nullptr;
    if (!used) {
      cln_point_copy copy;
      cln_point_copy_init(&copy, p);
      // A point without a ball still counts as used when the nearest grid point has one. If the
      // search returns p itself, its null ball leaves it kept.
      const Stl_Point *near = grid.findNearest(copy, 3);
      used = near && !near->freed() && near->ball;
    }
    if (used) {
      *entry = nullptr;
      p->flags &= static_cast<std::uint8_t>(~kPointKept);
    } else {
      p->flags |= kPointKept;
    }
  }
}

void Stl_Maillage::tagDomainBorderEdges() {
  Stl_Triedge fan[100];
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!t->real()) continue;
    for (int e = 0; e < 3; ++e) {
      if (t->edgeWord[e] != 1 || t->edgeTag[e] != 0 || (t->edgeFlags[e] & kEdgeInputRequired)) continue;
      const int n = Stl_Triedge(t, e).collectFan(fan, 100, 0);
      if (n < 2) continue;
      const Stl_Triangle *other = nullptr;
      // The first triangle of another domain decides the tag: in a fan with domains 1, 1, 2 the
      // third one supplies other->tag.
      for (int i = 1; i < n && !other; ++i)
        if (fan[i].triangle->domain() != t->domain()) other = fan[i].triangle;
      if (!other) continue;
      const int tag = compositeTag(3, 1, t->tag, 1, other->tag);
      if (tag == 0) continue;
      t->edgeTag[e] = tag;
      // Tagging the rest of the fan makes later visits from those triangles skip the edge, since
      // edgeTag is no longer 0. Input-required edges keep their own tag.
      for (int i = 1; i < n; ++i)
        if (!(fan[i].triangle->edgeFlags[fan[i].edge] & kEdgeInputRequired))
          fan[i].triangle->edgeTag[fan[i].edge] = tag;
    }
  }
}

void Stl_Maillage::tagPartChains() {
  auto *const *heads = static_cast<Stl_Triangle *const *>(partChains);
  if (!heads) return;
  // Parts are numbered from 1 while heads is indexed from 0, so the chain at heads[2] gets tag 3.
  // The workLink fields must still hold these chains when this runs.
  for (int i = 1; i <= partCount; ++i) {
    Stl_LoopGuard guard(1 << 30, 10000);
    for (Stl_Triangle *t = heads[i - 1]; t && guard.step(t); t = static_cast<Stl_Triangle *>(t->workLink))
      if (t->real()) t->tag = i;
  }
}

// A triangle that names no partner keeps the partner tag of the last one that did.
void Stl_OverlapZone::retagTriangles() {
  if (!mesh || !triangles.initialised()) return;
  int partnerTag = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t || !t->real()) continue;
    // The low two bits of zoneWord are a kind code and must be masked off before the rest is used
    // as a pointer; only kind 1 is read as a partner. With partner tags 7, none, 9 in pool order,
    // the values used are 7, 7, 9.
    const auto *partner = reinterpret_cast<const Stl_Triangle *>(t->zoneWord & ~std::uintptr_t(3));
    if ((t->zoneWord & 3) == 1 && partner) partnerTag = partner->tag;
    t->tag = mesh->compositeTag(2, 1, t->tag, 1, partnerTag);
  }
}

Stl_OverlapZone *cln_overlap_zone_new(Stl_Maillage *mesh) {
  auto *zone = static_cast<Stl_OverlapZone *>(quorvane_malloc(sizeof(Stl_OverlapZone)));
  if (!zone) cln_raise(kClnNoMemory);
  // The allocation is raw memory, so the constructor has to run in place before any member is set.
  new (zone) Stl_OverlapZone();
  zone->mesh = mesh;
  return zone;
}

// The pools are released before the block that holds them, and only if they were set up. The mesh
// is merely referenced and is left alone.
void cln_overlap_zone_delete(Stl_OverlapZone *zone) {
  if (!zone) return;
  if (zone->triangles.initialised()) cln_pool_free(&zone->triangles);
  if (zone->second.initialised()) cln_pool_free(&zone->second);
  quorvane_free(zone);
}
