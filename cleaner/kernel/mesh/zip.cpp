// The slit zip: on a free contour that runs out along one lip of a crack
// and back along the other, the apex is found and the two lips are sewn
// from it outward, one edge pair at a time.

#include <algorithm>
#include <cmath>
#include <utility>

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

using qv::vec3;

namespace {

vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// Link values from kFirstMarker upward are markers, not addresses, so they must not be followed.
bool reserved(const void *p) { return reinterpret_cast<std::uintptr_t>(p) >= kFirstMarker; }

// The order matters: null and marker values are ruled out before real() reads the triangle.
bool valid(const Stl_Triangle *t) { return t && !reserved(t) && t->real(); }

bool fixed(const Stl_Point *p) { return cln_valid_slot(p) && (p->flags & kPointFixed); }

bool required_edge(const Stl_DirEdge &d) { return d.triangle->edgeFlags[d.edge] & (kEdgeRequired | kEdgeInputRequired); }

double length_of(const Stl_DirEdge &d) { return qv::dist(at(d.origin()), at(d.extremity())); }

// A count of 1 is what the code below takes for a free edge; above 1 the edge is shared by further
// triangles.
int fan_of(const Stl_DirEdge &d) { return Stl_Triedge(d.triangle, d.edge).fanCount(0); }

// The edge of the side's triangle whose own origin is the side's origin.
int origin_edge(const Stl_DirEdge &d) { return d.dir > 0 ? d.edge : kNext[d.edge]; }

// Distance of p from the segment of the side's edge, with foot and parameter.
double against(const Stl_DirEdge &d, const Stl_Point *p, vec3 *foot, double *t) {
  const double pos[3] = {p->x, p->y, p->z};
  Stl_Point f{};
  const double r = cln_point_segment_distance(Stl_Triedge(d.triangle, d.edge), pos, &f, t);
  // The foot comes back through a temporary point, so the result is copied only if the caller
  // wants it; t is handed straight on and may be null.
  if (foot) *foot = at(&f);
  return r;
}

// The open sides at a point, read from the links (two lips on one segment
// both count): two on one opening, more where the contour passes the point
// twice (a pinch).
int open_sides_at(const Stl_Point *p) {
  int count = 0;
  Stl_LoopGuard guard(1000, 100);
  for (Stl_BallNode *n = p->ball; n && guard.step(n); n = n->next) {
    Stl_Triangle *u = n->triangle;
    const int k = static_cast<int>(n->index);
    if (!valid(u) || k < 0 || k > 2) continue;
    // Edge e lies opposite corner e, so the two edges touching corner k are the other two indices.
    for (int e : {kNext[k], kPrev[k]}) {
      const Stl_Triangle *across = cln_link_triangle(u->neighbour[e]);
      // A side counts as open when its link is empty or leads to a ghost triangle, one that is not
      // real().
      count += !across || !across->real();
    }
  }
  return count;
}

// Every triangle holding this point follows the move. Coordinates are narrowed to float, so the
// point can end slightly off v.
void move_to(Stl_Point *p, const vec3 &v) {
  p->x = static_cast<float>(v.x), p->y = static_cast<float>(v.y), p->z = static_cast<float>(v.z);
}

}  // namespace

// If no apex is found, active stays 0 and coudreLaFente returns -1 without sewing.
Stl_ZipCouture::Stl_ZipCouture(Stl_Maillage &m, std::uintptr_t item, double snap, double gap)
    : mesh(&m), snapLength(snap), maxGap(gap) {
  sideA.edge = sideB.edge = -1;
  initSlit(item);
}

// Walks the free contour with B one edge ahead of A until the two fold back on each other. Returns
// 1 with both sides leaving the shared apex, otherwise 0 or -1 with active 0. The kTriVisited
// marks it sets are still there on return.
int Stl_ZipCouture::initSlit(std::uintptr_t item) {
  active = 0;
  keepSideA = -1;
  Stl_Triangle *t = cln_link_triangle(item);
  const int e = cln_link_edge(item);
  if (!valid(t)) return -1;
  int start = -1;
  // The given edge is tried first, then the triangle's other two; the first free one starts the
  // walk.
  for (int k : {e, kNext[e], kPrev[e]})
    if (start < 0 && Stl_Triedge(t, k).fanCount(0) == 1) start = k;
  if (start < 0) return -1;
  Stl_DirEdge probe;
  probe.triangle = t, probe.edge = start, probe.dir = 1;
  if (probe.nextBoundEdge() == 0) return 0;
  sideA = probe;
  sideA.edge = start, sideA.triangle = t, sideA.dir = 1, sideA.steps = 100;
  sideB = sideA;
  for (int count = 0;;) {
    // Meeting a triangle that is already marked ends the search, so a contour without an apex
    // cannot be walked round and round.
    if (sideB.nextBoundEdge() == 0 || !valid(sideB.triangle) || (sideB.triangle->flags & kTriVisited)) {
      active = 0;
      return -1;
    }
    sideA.triangle->flags |= kTriVisited;
    sideB.triangle->flags |= kTriVisited;
    if (fan_of(sideB) > 1) {
      // Another free edge leaving oB.
      Stl_Point *ob = sideB.origin();
      bool found = false;
      Stl_LoopGuard guard(1000, 100);
      for (Stl_BallNode *n = ob->ball; n && guard.step(n) && !found; n = n->next) {
        Stl_Triangle *u = n->triangle;
        const int k = static_cast<int>(n->index);
        if (!valid(u) || u == sideA.triangle || k < 0 || k > 2) continue;
        // Edge kPrev[k] has corner k as its own origin, so with dir 1 side B still leaves ob after
        // the switch.
        if (Stl_Triedge(u, kPrev[k]).fanCount(0) != 1) continue;
        sideB.triangle = u, sideB.edge = kPrev[k], sideB.dir = 1;
        found = true;
      }
      if (!found) return -1;
    }
    if (sideB.triangle == sideA.triangle) sideB.nextBoundEdge();
    if (sideB.origin() == sideA.extremity()) {
      const vec3 m = at(sideA.extremity()), oa = at(sideA.origin()), eb = at(sideB.extremity());
      const double d1 = against(sideB, sideA.origin(), nullptr, nullptr);
      const double d2 = against(sideA, sideB.extremity(), nullptr, nullptr);
      const double lenA = length_of(sideA), lenB = length_of(sideB);
      Stl_Triedge ta(sideA.triangle, sideA.edge), tb(sideB.triangle, sideB.edge);
      // Lips within snapLength are near enough at any length; up to maxGap both must be longer
      // than maxGap. With snap 0.01 and gap 0.1, a distance of 0.05 passes for lips of 0.5 and
      // 0.5, but not for 0.5 and 0.08.
      const bool near = d1 <= snapLength || d2 <= snapLength || ((d1 <= maxGap || d2 <= maxGap) && lenA > maxGap && lenB > maxGap);
      // A negative product means the contour turns back by more than a right angle at m. Both
      // edges must also be free and neither triangle badly shaped.
      if (qv::dot(eb - m, m - oa) < 0 && ta.normalCos(tb) > -0.9 && near && sideB.openingAngle(ta) > 4.0 &&
          fan_of(sideA) == 1 && fan_of(sideB) == 1 && !ta.isBadShape(nullptr, nullptr, nullptr, 1e-4, 0.01 * maxGap) &&
          !tb.isBadShape(nullptr, nullptr, nullptr, 1e-4, 0.01 * maxGap)) {
        // Reversing A turns its extremity, the apex, into its origin, so both sides now start at
        // the same point and run outward.
        sideA.dir = -1;
        active = -1;
        return 1;
      }
    }
    sideA = sideB;
    if (sideA.triangle == t || ++count >= 10001) {
      active = 0;
      return -1;
    }
  }
}

// Fuses the origins of the two sides. With reverse set, both are flipped first, so their far ends
// are fused instead, and flipped back at the end. active may be 0 afterwards.
void Stl_ZipCouture::sewStep(int reverse) {
  if (!active) return;
  if (reverse) sideA.dir = -sideA.dir, sideB.dir = -sideB.dir;
  Stl_DirEdge remA = sideA, remB = sideB;
  const bool moveA = !keepSideA && !fixed(sideA.origin());
  Stl_DirEdge &side = moveA ? sideA : sideB;
  Stl_DirEdge &remembered = moveA ? remA : remB;
  const Stl_Point *other = moveA ? sideB.origin() : sideA.origin();
  // When this edge is too short, or its far end is already within snapLength of the other side's
  // origin, the side steps past it. The remembered copy still names the edge left behind, which is
  // then suppressed, and is refreshed afterwards so the fusion uses the new origin.
  if (length_of(side) < snapLength || qv::dist(at(side.extremity()), at(other)) < snapLength) {
    side.nextBoundEdge();
    if (remembered.dir > 0) {
      mesh->supressT(remembered.triangle, remembered.edge);
    } else {
      const Stl_Triedge g = Stl_Triedge::fromLink(remembered.triangle->neighbour[remembered.edge]);
      if (g.triangle) mesh->supressT(g.triangle, g.edge);
    }
    remembered = side;
  }
  if (valid(sideA.triangle) && valid(sideB.triangle)) {
    Stl_Point *oa = remA.origin(), *ob = remB.origin();
    const double d = qv::dist(at(oa), at(ob));
    // Guards against dragging points across the mesh: with snap 0.01, origins 0.1 or more apart
    // end the zip.
    if (d >= 10 * snapLength) {
      mesh->warning("3Zip", " D seewing too far");
      active = 0;
    } else if (keepSideA || fixed(oa)) {
      // The point allowed to give way is passed first. A kept or fixed A makes B's point yield; if
      // B's is fixed, A's yields after all, and with both fixed the zip ends.
      if (!fixed(ob)) mesh->fusionPoint(remB.triangle, origin_edge(remB), remA.triangle, origin_edge(remA));
      else if (fixed(oa)) active = 0;
      else mesh->fusionPoint(remA.triangle, origin_edge(remA), remB.triangle, origin_edge(remB));
    } else {
      mesh->fusionPoint(remA.triangle, origin_edge(remA), remB.triangle, origin_edge(remB));
    }
  }
  if (reverse) sideA.dir = -sideA.dir, sideB.dir = -sideB.dir;
}

// Sews outward from the shared apex. Returns -1 once active has dropped to 0, and 0 when the shape
// of the lips or a required edge stops it while active is still set.
int Stl_ZipCouture::coudreLaFente() {
  if (sideA.triangle && sideB.triangle && sideA.origin() != sideB.origin())
    mesh->warningAt("Zip1", "coudreLaFente_1", sideA.triangle, sideB.triangle);
  if (!active) return -1;
  while (active) {
    const vec3 o = at(sideA.origin()), a = at(sideA.extremity()) - o, b = at(sideB.extremity()) - o;
    const double ab = qv::dot(a, b), la = qv::norm(a), lb = qv::norm(b);
    if (ab < 0) return 0;
    // A cosine under 0.7 is an angle above about 45 degrees. The look ahead walks a copy, so the
    // sides themselves stay put.
    if (ab < 0.7 * la * lb) {
      // The lips open wide: the shorter lip must not turn back one edge ahead.
      Stl_DirEdge ahead = lb <= la ? sideB : sideA;
      ahead.nextBoundEdge();
      const double d = qv::dot(at(ahead.extremity()) - o, lb <= la ? a : b);
      if (d < 0) return 0;
    }
    Stl_Point *ea = sideA.extremity(), *eb = sideB.extremity();
    vec3 fA, fB;
    double tB = 0, tA = 0;
    // d1 and fA place B's far end on lip A; d2 and fB place A's far end on lip B.
    const double d1 = against(sideA, eb, &fA, &tB), d2 = against(sideB, ea, &fB, &tA);
    if (d1 > maxGap && d2 > maxGap) return 0;
    const double lA = qv::dist(at(ea), fA), lB = qv::dist(at(eb), fB);
    mesh->debugCheckpoint();
    // The far ends count as one point if the nearer one projects within snapLength of the other
    // lip's end, or if both feet sit at edge ends; they are then fused without a split.
    if ((d1 <= d2 && lA < snapLength) || (d2 <= d1 && lB < snapLength) ||
        (std::fabs(tB) < 0.01 && std::fabs(tA - 1) < 0.01)) {
      sewStep(1);
    } else {
      // The longer lip is split at the shorter one's end. With A 10 long and B 6, B's end goes
      // into A at 6; the first 6 are sewn now, and the remaining 4 wait for B's next edge.
      if (length_of(sideA) > length_of(sideB)) {
        if (required_edge(sideA)) return 0;
        // Moving eb onto A before the insertion keeps A's line straight.
        if (keepSideA && !fixed(eb)) move_to(eb, fA);
        mesh->addPointOnTriedge(sideA.triangle, sideA.edge, eb);
        // After the split A may stand on the outer half; stepping back returns it to the half at
        // the apex, which coudreUnPoint needs.
        if (sideA.extremity() != sideB.extremity()) sideA.prevBoundEdge();
      } else {
        if (required_edge(sideB)) return 0;
        mesh->addPointOnTriedge(sideB.triangle, sideB.edge, ea);
        if (sideB.extremity() != sideA.extremity()) sideB.prevBoundEdge();
      }
      if (sideA.extremity() != sideB.extremity())
        mesh->warningAt("Zip1", "coudreLaFente_2", sideA.triangle, sideB.triangle);
    }
    coudreUnPoint();
  }
  return -1;
}

// Links one pair of edges whose two ends are already shared, then moves both sides on and sets
// active for the next round.
void Stl_ZipCouture::coudreUnPoint() {
  if (!valid(sideA.triangle) || !valid(sideB.triangle) || sideA.origin() != sideB.origin() ||
      sideA.extremity() != sideB.extremity()) {
    active = 0;
    mesh->warningAt("3seew", "coudreUnPoint1", sideA.triangle, sideB.triangle);
    return;
  }
  mesh->freeBord(sideA);
  mesh->freeBord(sideB);
  const Stl_Triedge a(sideA.triangle, sideA.edge), b(sideB.triangle, sideB.edge);
  // A link is written in one direction, so both calls are needed.
  a.linkWith(b);
  b.linkWith(a);
  sideA.triangle->flags |= kTriRepaired;
  sideB.triangle->flags |= kTriRepaired;
  // A failed step, or one that lands on the other lip's triangle, means there is no further pair
  // to sew.
  if (sideA.nextBoundEdge() == 0 || sideA.triangle == sideB.triangle) {
    active = 0;
    return;
  }
  if (sideB.nextBoundEdge() == 0 || sideB.triangle == sideA.triangle) {
    active = 0;
    return;
  }
  active = 1;
  // Close the ghost ring over the sewn edge.
  const Stl_Triedge gA = Stl_Triedge::fromLink(sideA.triangle->neighbour[sideA.edge]);
  const Stl_Triedge gB = Stl_Triedge::fromLink(sideB.triangle->neighbour[sideB.edge]);
  if (!gA.triangle || !gB.triangle) {
    active = 0;
  } else {
    const Stl_Triedge ringA(gA.triangle, kPrev[gA.edge]), ringB(gB.triangle, kNext[gB.edge]);
    // A ring slot is filled only while empty; an occupied one is left alone and stops the zip.
    if (!gA.triangle->neighbour[ringA.edge]) ringA.linkWith(ringB);
    else active = 0;
    if (!gB.triangle->neighbour[ringB.edge]) {
      ringB.linkWith(ringA);
      if (active) {
        // At a pinch the next lips need not face each other across one
        // opening: sewing on would close a gap through the triangles
        // between them. The zip stops there; the later passes close the rest.
        if (open_sides_at(sideA.origin()) != 2) active = 0;
        return;
      }
    } else {
      active = 0;
    }
  }
  // Reached with active 0, when a ghost was missing or a ring slot was taken.
  mesh->warningAt("seew", "3coudreUnPoint2", sideA.triangle, sideB.triangle);
}

namespace {

bool inside(double t) { return t > -0.01 && t < 1.01; }

}  // namespace

// Whether inserting p into edge e of t would fold it.
bool cln_split_folds(const Stl_Triangle *t, int e, const Stl_Point *p) {
  // The split gives triangles c-a-q and q-b-c. For a (0,0), b (1,0), c (0,1), q at (0.5,0) gives
  // equal normals and passes, while q at (2,0) gives opposite ones and counts as a fold. A half
  // with almost no area does too.
  const vec3 a = at(t->vertex[kNext[e]]), b = at(t->vertex[kPrev[e]]), c = at(t->vertex[e]), q = at(p);
  const vec3 n1 = qv::cross(a - c, q - a), n2 = qv::cross(b - q, c - b);
  const double l1 = qv::norm(n1), l2 = qv::norm(n2);
  if (l1 <= 1e-6 || l2 <= 1e-6) return true;
  return qv::dot(n1 / l1, n2 / l2) < 0.7;
}

// Measures the gap where the two edges overlap by more than x, or 1e20 if they do not. With B from
// 0 to 10 and A from 2 to 8, 0.5 apart, the overlap is 6 and the result 0.5.
double Stl_ZipCouture::gapWidth(double x) const {
  vec3 f1, f2, f3, f4, f5, f6;
  double t1, t2, t3, t4, t5, t6;
  double l1 = 1e20, len1 = 0, l2 = 1e20, len2 = 0;
  const double d1 = against(sideB, sideA.origin(), &f1, &t1);
  if (inside(t1)) {
    const double d2 = against(sideB, sideA.extremity(), &f2, &t2);
    if (inside(t2)) {
      l1 = std::min(d1, d2), len1 = qv::dist(f1, f2);
    } else {
      const double d3 = against(sideA, sideB.extremity(), &f3, &t3);
      if (inside(t3)) l1 = std::max(d1, d3), len1 = qv::dist(at(sideB.extremity()), f1);
      else l1 = d1;
    }
  }
  const double d4 = against(sideA, sideB.origin(), &f4, &t4);
  if (inside(t4)) {
    const double d5 = against(sideA, sideB.extremity(), &f5, &t5);
    if (inside(t5)) {
      l2 = std::max(d4, d5), len2 = qv::dist(f4, f5);
    } else {
      const double d6 = against(sideB, sideA.extremity(), &f6, &t6);
      if (inside(t6)) l2 = std::max(d4, d6), len2 = qv::dist(f4, at(sideA.extremity()));
      else l2 = d4;
    }
  }
  double r = len1 > x ? l1 : 1e20;
  if (len2 > x) r = std::min(l2, l1);
  return r;
}

void Stl_ZipCouture::chooseFixedSide() {
  const Stl_Point *p = sideA.triangle->vertex[kNext[sideA.edge]];
  vec3 foot;
  against(sideB, p, &foot, nullptr);
  const vec3 v = foot - at(sideA.origin());
  double dv[3];
  v.store(dv);
  const vec3 nB(sideB.triangle->normal[0], sideB.triangle->normal[1], sideB.triangle->normal[2]);
  Stl_VertexFan fan{};
  // A fan turns about its start edge's own origin, so a reversed side uses the next edge, whose
  // own origin is the side's origin.
  fan.startAt(cln_make_link(sideA.triangle, sideA.dir > 0 ? sideA.edge : kNext[sideA.edge]));
  const double m = fan.maxNormalDeviation(dv);
  // The side that would be pulled further off its surface is kept: deviations of 0.2 for A and
  // 0.05 for B keep A.
  keepSideA = std::fabs(m) > std::fabs(qv::dot(v, nB)) ? -1 : 0;
}

Stl_ZipCouture::Stl_ZipCouture(Stl_Maillage &m, std::uintptr_t a, std::uintptr_t b, double snap, double gap)
    : mesh(&m), snapLength(snap), maxGap(gap) {
  keepSideA = -1;
  sideA.set(a), sideB.set(b);
  sideA.steps = sideB.steps = 100;
  if (cln_edge_direction_cos(Stl_Triedge::fromLink(a), Stl_Triedge::fromLink(b)) < 0) sideB.dir = -1;
  // The best of three start positions of A.
  const double g0 = gapWidth(snap);
  // The four steps probe the next and the previous edge and bring A back to where it began.
  sideA.nextBoundEdge();
  const double g1 = gapWidth(snap);
  sideA.prevBoundEdge();
  sideA.prevBoundEdge();
  const double g2 = gapWidth(snap);
  sideA.nextBoundEdge();
  double best = g0;
  if (g1 <= g0 && g1 < g2) sideA.nextBoundEdge(), best = g1;
  else if (g1 <= g0) sideA.prevBoundEdge(), best = g2;
  else if (g2 < g0) sideA.prevBoundEdge(), best = g2;
  if (best > maxGap) {
    active = 0;
    return;
  }
  if (required_edge(sideA) && required_edge(sideB)) {
    mesh->warningAt("3Zip", "fail Zip: 2 EdgeRequired", sideA.triangle, sideB.triangle);
    active = 0;
    return;
  }
  active = -1;
  sideB.dir = cln_edge_direction_cos(Stl_Triedge(sideA.triangle, sideA.edge), Stl_Triedge(sideB.triangle, sideB.edge)) >= 0
                  ? sideA.dir
                  : -sideA.dir;
  vec3 fB, fA;
  double dA = against(sideB, sideA.origin(), &fB, nullptr);
  const double dB = against(sideA, sideB.origin(), &fA, nullptr);
  // After the swap A's origin is the point to place on B, and dA and fB describe that placement.
  if (dB < dA || required_edge(sideB)) {
    std::swap(sideA, sideB);
    dA = dB, fB = fA;
  }
  if (dA > maxGap) {
    mesh->warningAt("3Zip", "fail init Zip", sideA.triangle);
    active = 0;
    return;
  }
  stopTriangle = sideA.triangle;
  // If the foot falls within snapLength of an end of B, that end is used and no point is inserted.
  // Should it be the extremity, B steps on first so that its origin is the matching point.
  const double dO = qv::dist(fB, at(sideB.origin())), dE = qv::dist(fB, at(sideB.extremity()));
  bool matching = false;
  if (dE <= dO && dE < snapLength) {
    sideB.nextBoundEdge();
    matching = true;
  } else if (dE > dO && dO < snapLength) {
    matching = true;
  }
  if (matching) {
    linkDeviation();
    active = -1;
    sewStep(0);
    return;
  }
  // A's origin is already the corner opposite this edge, so inserting it would leave triangles
  // with a repeated corner.
  if (sideB.triangle->vertex[sideB.edge] == sideA.origin()) {
    mesh->warning("3Zip", "fail init Zip 2");
    active = 0;
    return;
  }
  chooseFixedSide();
  // Must come before the insertion, which changes the mesh.
  if (cln_split_folds(sideB.triangle, sideB.edge, sideA.origin())) {
    active = 0;
    return;
  }
  mesh->addPointOnTriedge(sideB.triangle, sideB.edge, sideA.origin());
  if (sideB.origin() != sideA.origin()) sideB.nextBoundEdge();
  active = -1;
}

// Walks both lips from a common origin, fusing or inserting points so that they share vertices.
// Returns 0 at a place it cannot pass, and -1 when active is 0, the step limit is hit or A is back
// at its stop position.
int Stl_ZipCouture::Assemble() {
  Stl_Triangle *entry = sideA.triangle;
  for (int steps = 0;; ++steps) {
    if (!active) return -1;
    if (steps >= 2000) {
      mesh->warningAt("2loop", "Assemble", entry);
      return -1;
    }
    if (!valid(sideA.triangle) || !valid(sideB.triangle)) {
      mesh->warningAt("Tvalid", "Assemble", sideA.triangle, sideB.triangle);
      return 0;
    }
    if (sideA.origin() != sideB.origin() || fan_of(sideA) > 1 || fan_of(sideB) > 1) return 0;
    Stl_Point *ea = sideA.extremity(), *eb = sideB.extremity();
    vec3 fB, fA;
    const double d1 = against(sideB, ea, &fB, nullptr), d2 = against(sideA, eb, &fA, nullptr);
    if (d1 > maxGap && d2 > maxGap) return 0;
    const vec3 o = at(sideA.origin());
    if (qv::dot(at(ea) - o, at(eb) - o) < 0) return 0;
    sideA.triangle->flags |= kTriRepaired;
    sideB.triangle->flags |= kTriRepaired;
    // Here the sides step on first, so the matched far ends have become origins and sewStep needs
    // no reversal.
    if (qv::dist(fA, at(ea)) < snapLength || qv::dist(fB, at(eb)) < snapLength) {
      sideA.nextBoundEdge();
      sideB.nextBoundEdge();
      if (sideA.triangle == stopTriangle && sideA.origin() == stopPoint) {
        if (!((stopTriangle->flags & kTriRepaired) && (sideB.triangle->flags & kTriRepaired)))
          mesh->warningAt("3Flags", "Flag0 Stl_ZipCouture::Assemble", sideA.triangle);
        return -1;
      }
      sewStep(0);
      continue;
    }
    // The far end nearer to the opposite lip is the one inserted there. If its own side is not the
    // kept one and the point is not fixed, it first moves onto the foot.
    if (d2 <= d1) {
      if (required_edge(sideA)) {
        mesh->warningAt("3Property", "Edge required no seewing", sideA.triangle);
        return 0;
      }
      if (keepSideA && !fixed(eb)) move_to(eb, fA);
      mesh->addPointOnTriedge(sideA.triangle, sideA.edge, eb);
      sideB.triangle->flags |= kTriRepaired;
      sideB.nextBoundEdge();
      // A may stand on either half of the split edge; it moves on only if it does not already
      // leave the inserted point.
      if (sideB.origin() != sideA.origin()) sideA.nextBoundEdge();
    } else {
      if (required_edge(sideB)) {
        mesh->warningAt("3Property", "Edge required no seewing", sideA.triangle);
        return 0;
      }
      if (!keepSideA && !fixed(ea)) move_to(ea, fB);
      mesh->addPointOnTriedge(sideB.triangle, sideB.edge, ea);
      sideA.triangle->flags |= kTriRepaired;
      sideA.nextBoundEdge();
      if (sideA.origin() != sideB.origin()) sideB.nextBoundEdge();
    }
  }
}
