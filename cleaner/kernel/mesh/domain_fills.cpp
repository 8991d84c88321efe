// Domain fills through the neighbour links, and the measures and tests of a
// domain's triangle list: box, enclosed volume, area, free edges, copies.

#include <cmath>

#include "cleaner/kernel/mesh/maillage.h"

namespace {

constexpr std::uint32_t kDomainOpen = 4;
constexpr std::uint32_t kDomainFreeEdge = 0x20;

// Weaker than real(): a triangle whose vertex 0 is null still passes, so dissolve also unlinks
// ghosts. The all-ones pattern in vertex 2 is ruled out as well as null.
bool in_use_slots(const Stl_Triangle *t) {
  return t && t->vertex[1] && t->vertex[2] && reinterpret_cast<std::uintptr_t>(t->vertex[2]) != kAllOnes;
}

// Calls f(entry) for every real triangle of the domain's list.
template <class F>
void each_real(cln_pool &list, F f) {
  // The callback gets the address of the list slot, not just the triangle, and null slots left by
  // a purge are skipped.
  if (!list.initialised()) return;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &list);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it)))
    if (*entry && (*entry)->real()) f(entry);
}

void push(cln_pool &list, Stl_Triangle *t) { *static_cast<Stl_Triangle **>(cln_pool_alloc(&list)) = t; }

}  // namespace

// Readies the domain for a new fill and keeps an already initialised list for reuse. The box, the
// volume, the number and triangleCount are not touched, so they hold old values until their own
// methods run.
void Stl_Domain::init(Stl_Maillage *mesh, int passValue) {
  owner = mesh;
  if (triangles.initialised())
    cln_pool_reset(&triangles);
  else
    cln_pool_init(&triangles, 8, 128);
  flippedCount = spareCount = conflictCount = 0;
  flags = 0;
  area = 0;
  contourHead = nullptr;
  spare = nullptr;
  passFlag = passValue;
}

// Collects everything reachable from the seed over the neighbour links. The list doubles as the
// queue: triangles pushed during the loop are reached later by the same cursor. Ghosts are
// collected and counted too, as u is not tested with real(). Without a seed, the entries already
// in the list are the starting points.
std::uint32_t Stl_Domain::floodByLinks(Stl_Triangle *seedTriangle, int fillNumber) {
  flags &= ~kDomainOpen;
  if (seedTriangle) {
    cln_pool_reset(&triangles);
    push(triangles, seedTriangle);
    // Marked when pushed, not when visited, so a triangle reached from two neighbours enters the
    // list once. Stale marks must be cleared before a fill.
    seedTriangle->flags |= kTriVisited;
    seedTriangle->zoneWord = static_cast<std::uintptr_t>(fillNumber);
  }
  // Counts the seed; each push below adds one.
  triangleCount = 1;
  cln_pool_first(&triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_next(&triangles))) {
    Stl_Triangle *t = *entry;
    if (!t) {
      flags |= kDomainOpen;
      continue;
    }
    for (const std::uintptr_t link : t->neighbour) {
      // Values below 4 hold no triangle address, only edge bits at most, so the edge is open. Two
      // triangles joined by one edge give a count of 2 and four such edges.
      if (link < 4) {
        flags |= kDomainOpen;
        continue;
      }
      Stl_Triangle *u = cln_link_triangle(link);
      if (u->flags & kTriVisited) continue;
      push(triangles, u);
      u->flags |= kTriVisited;
      u->zoneWord = static_cast<std::uintptr_t>(fillNumber);
      ++triangleCount;
    }
  }
  return triangleCount;
}

int Stl_Maillage::buildDomainsByLinks() {
  numberTriangles();
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1]) t->flags &= ~kTriVisited;
  // Old domains go before new ones are made. Each fill marks its whole component, so the loop
  // below starts one domain per component, numbered from 1.
  clearDomains();
  int count = 0;
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (t->flags & kTriVisited) return;
    Stl_Domain *d = newDomain(0, -1);
    d->floodByLinks(t, ++count);
    d->number = count;
    d->computeVolume();
  });
  return count;
}

// Counts corners, not distinct points: a cube of 12 triangles gives 36. An empty list leaves the
// box inverted and the count at 0, which computeVolume takes as having no box.
int Stl_Domain::computeBox() {
  boxPointCount = 0;
  box[0] = box[2] = box[4] = 1e30;
  box[1] = box[3] = box[5] = -1e30;
  boxSet = 1;
  each_real(triangles, [&](Stl_Triangle **entry) {
    for (int k : {1, 2, 0}) {
      const Stl_Point *p = (*entry)->vertex[k];
      const double c[3] = {p->x, p->y, p->z};
      ++boxPointCount;
      for (int a = 0; a < 3; ++a) {
        if (c[a] < box[2 * a]) box[2 * a] = c[a];
        if (c[a] > box[2 * a + 1]) box[2 * a + 1] = c[a];
      }
    }
  });
  return 0;
}

// Sums signed prisms between each triangle and the plane z = zr. As a side effect, entries that
// are no longer real are set to null, which is why each_real is not used here.
double Stl_Domain::computeVolume() {
  // Measuring from mid-height keeps the terms small. On a closed surface the choice of plane does
  // not change the sum; on an open one it does.
  const double zr = boxPointCount != 0 ? (box[4] + box[5]) / 2 : 0;
  double sum = 0;
  if (triangles.initialised()) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
      Stl_Triangle *t = *entry;
      if (!t) continue;
      if (!t->real()) {
        *entry = nullptr;
        continue;
      }
      const Stl_Point *p0 = t->vertex[0], *p1 = t->vertex[1], *p2 = t->vertex[2];
      const double x0 = p0->x, y0 = p0->y, z0 = p0->z, x1 = p1->x, y1 = p1->y, z1 = p1->z;
      const double x2 = p2->x, y2 = p2->y, z2 = p2->z;
      // Twice the projected area times the three heights, over 6. With (0,0), (1,0), (0,1) at
      // height 1 above the plane this is 1 * 3 / 6 = 0.5; the reverse order gives -0.5.
      sum += ((x2 - x1) * (y0 - y2) - (y2 - y1) * (x0 - x2)) * ((z1 - zr) + (z2 - zr) + (z0 - zr)) / 6;
    }
  }
  volume = sum;
  return sum;
}

double Stl_Domain::computeArea() {
  double v[3] = {0, 0, 0}, sum = 0;
  each_real(triangles, [&](Stl_Triangle **entry) {
    const Stl_Triangle *t = *entry;
    double a[3], b[3], n[3];
    const Stl_Point *p0 = t->vertex[0], *p1 = t->vertex[1], *p2 = t->vertex[2];
    a[0] = double(p2->x) - p1->x, a[1] = double(p2->y) - p1->y, a[2] = double(p2->z) - p1->z;
    b[0] = double(p0->x) - p2->x, b[1] = double(p0->y) - p2->y, b[2] = double(p0->z) - p2->z;
    n[0] = a[1] * b[2] - a[2] * b[1], n[1] = a[2] * b[0] - a[0] * b[2], n[2] = a[0] * b[1] - a[1] * b[0];
    // The cross product is twice the area: legs 3 and 4 give length 12 and area 6, hence the
    // halving at the end. On a closed surface, consistently oriented, these vectors cancel.
    for (int k = 0; k < 3; ++k) v[k] += n[k];
    sum += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  });
  for (int k = 0; k < 3; ++k) areaVector[k] = v[k] / 2;
  area = sum / 2;
  return area;
}

int Stl_Domain::countRealTriangles() {
  int n = 0;
  each_real(triangles, [&](Stl_Triangle **) { ++n; });
  return n;
}

// Slots are set to null in place, so the list keeps its length and the walks must skip nulls. The
// result counts only the slots emptied by this call.
int Stl_Domain::purgeInvalidTriangles() {
  if (!triangles.initialised()) return 0;
  int n = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it)))
    if (*entry && !(*entry)->real()) *entry = nullptr, ++n;
  return n;
}

int Stl_Domain::hasFreeEdge() {
  flags &= ~kDomainOpen;
  if (!triangles.initialised()) return 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    const Stl_Triangle *t = *entry;
    // The range test comes before any field of t is read, since a list may hold stale pointers.
    if (!t || !owner->triangles.inRange(t)) continue;
    for (const std::uintptr_t link : t->neighbour)
      if (link < 4 || !cln_link_triangle(link)->vertex[0]) {
        flags |= kDomainOpen;
        return 1;
      }
  }
  return 0;
}

// Asks the mesh for the fan count instead of reading the links as hasFreeEdge does, and reports
// through a separate flag. The result is a link word naming triangle and edge, or 0 when there is
// none.
std::uintptr_t Stl_Domain::firstFreeEdge() {
  flags &= ~kDomainFreeEdge;
  if (!triangles.initialised()) return 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t || !owner->triangles.inRange(t)) continue;
    for (int k = 0; k < 3; ++k)
      if (owner->edgeFanCount(t, k) == 1) {
        flags |= kDomainFreeEdge;
        return cln_make_link(t, k);
      }
  }
  return 0;
}

int Stl_Domain::classifyBorder() {
  long freeEdges = 0, nonManifold = 0;
  each_real(triangles, [&](Stl_Triangle **entry) {
    for (int k = 0; k < 3; ++k) {
      const int m = owner->edgeFanCount(*entry, k);
      if (m == 1)
        ++freeEdges;
      else if (m >= 3)
        ++nonManifold;
    }
  });
  // The free border must be long for the triangle count and outweigh the non-manifold edges four
  // to one. For 100 triangles, 10 free edges are too few (100 > 100 fails) while 11 suffice, with
  // at most 2 non-manifold ones.
  return freeEdges * freeEdges > static_cast<long>(triangleCount) && freeEdges >= 4 * nonManifold ? 2 : 0;
}

// Looks for a second triangle on the same three vertices, in either orientation, for each real
// triangle. The first copy found fixes the domain, and all later copies must lie in it. One
// triangle without such a copy, or an empty list, gives 0.
int Stl_Domain::duplicateDomain() {
  int wanted = 0, result = -1;
  bool any = false, failed = false;
  each_real(triangles, [&](Stl_Triangle **entry) {
    if (failed) return;
    const Stl_Triangle *t = *entry;
    any = true;
    const Stl_Triangle *copy = nullptr;
    Stl_LoopGuard guard(3000, 100);  // a damaged ball must not hang the test
    for (const Stl_BallNode *n = t->vertex[1]->ball; n && guard.step(n) && !copy; n = n->next) {
      const Stl_Triangle *u = n->triangle;
      if (!u || u == t || !u->real()) continue;
      const auto has = [u](const Stl_Point *p) {
        return u->vertex[0] == p || u->vertex[1] == p || u->vertex[2] == p;
      };
      if (!has(t->vertex[0]) || !has(t->vertex[1]) || !has(t->vertex[2])) continue;
      if (wanted != 0 && u->domain() != wanted) continue;
      copy = u;
    }
    if (!copy || (result != -1 && copy->domain() != result)) {
      failed = true;
      return;
    }
    wanted = result = copy->domain();
  });
  if (failed || !any) return 0;
  return result;
}

void Stl_Domain::clearMarks() {
  each_real(triangles, [](Stl_Triangle **entry) { (*entry)->flags &= ~kTriVisited; });
}

void Stl_Domain::dissolve() {
  if (triangles.initialised()) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
      Stl_Triangle *t = *entry;
      if (!in_use_slots(t)) continue;
      t->flags &= ~kTriVisited;
      for (std::uintptr_t &link : t->neighbour) {
        // The neighbour's side is cleared first, while the link still tells which edge it is; a
        // neighbour outside this list is thus not left pointing in.
        if (Stl_Triangle *u = cln_link_triangle(link)) u->neighbour[cln_link_edge(link)] = 0;
        link = 0;
      }
    }
  }
  triangleCount = 0;
  cln_pool_free(&triangles);
}

// Grows the list and creates the links in one pass, filling the box on the way. Returns 0 when
// every edge got linked and 2 otherwise, a plain free edge included. Only flippedCount restarts
// here; spareCount and conflictCount go on from their earlier values.
int Stl_Domain::floodLinking(Stl_Triangle *seedTriangle) {
  box[0] = box[2] = box[4] = 1e30;
  box[1] = box[3] = box[5] = -1e30;
  boxPointCount = 0;
  boxSet = 1;
  if (seedTriangle) {
    cln_pool_reset(&triangles);
    push(triangles, seedTriangle);
  }
  flippedCount = 0;
  int result = 0;
  cln_pool_first(&triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_next(&triangles))) {
    Stl_Triangle *t = *entry;
    if (!t || !t->real()) continue;
    for (int k = 0; k < 3; ++k) {
      const Stl_Point *p = t->vertex[kNext[k]];
      const double c[3] = {p->x, p->y, p->z};
      ++boxPointCount;
      for (int a = 0; a < 3; ++a) {
        if (c[a] < box[2 * a]) box[2 * a] = c[a];
        if (c[a] > box[2 * a + 1]) box[2 * a + 1] = c[a];
      }
      if (t->neighbour[k]) continue;
      const Stl_Triedge te(t, k);
      Stl_Triedge out;
      int r = te.matchNeighbour(out, 0, passFlag != 0, owner);
      if (r == 0) r = te.matchNeighbour(out, -1, passFlag != 0, owner);
      if (r == -1) ++flippedCount;
      if (r == 1 || (r == -1 && passFlag != 0)) {
        Stl_Triangle *u = out.triangle;
        const int j = out.edge;
        // Properly oriented neighbours run along the shared edge in opposite directions, so a
        // match running the same way is a conflict.
        if (u->vertex[kNext[j]] != t->vertex[kPrev[k]] || u->vertex[kPrev[j]] != t->vertex[kNext[k]]) {
          ++conflictCount;
          result = 2;
          continue;
        }
        // No links at all means the triangle has not been reached yet. This must be tested before
        // the link is written below, or it would never be queued.
        if (!u->neighbour[0] && !u->neighbour[1] && !u->neighbour[2]) push(triangles, u);
        if (u->neighbour[j]) {
          ++spareCount;
          result = 2;
          continue;
        }
        // Links are set on both sides together, so the edge is skipped when u is visited.
        t->neighbour[k] = out.tagged();
        u->neighbour[j] = te.tagged();
        continue;
      }
      if (r == 2) ++spareCount;
      if (r == -2) ++conflictCount;
      result = 2;
    }
  }
  return result;
}
