// The three local repair passes of a fix: too short edges collapsed, badly
// shaped triangles (needles and caps) flipped, merged or flattened, and
// triangles folded onto their neighbour unfolded. Each pass reads the
// defect list that the detection filled; repairs append the triangles
// around what they changed, and the pass visits those too.

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <unordered_map>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/pending.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "common/numerics/vec.h"

using qv::vec3;

namespace {

vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// Slots can hold marker values at or above kFirstMarker in place of an address, so such a value is
// told apart by its number alone and is not dereferenced.
bool reserved(const void *p) { return reinterpret_cast<std::uintptr_t>(p) >= kFirstMarker; }

// The order of the tests matters: null and marker values are ruled out before real() reads the
// triangle.
bool live(const Stl_Triangle *t) { return t && !reserved(t) && t->real(); }

bool fixed(const Stl_Point *p) { return cln_valid_slot(p) && (p->flags & kPointFixed); }

// Edge k joins the vertices at kNext[k] and kPrev[k], so vertex[k] is the apex facing it. The
// repairs below rely on this numbering whenever they turn a vertex into an edge or back.
double edge_length(const Stl_Triangle *t, int k) { return qv::dist(at(t->vertex[kNext[k]]), at(t->vertex[kPrev[k]])); }

// The same length with differences and squares in single precision.
double edge_length_single(const Stl_Triangle *t, int k) {
  const Stl_Point *a = t->vertex[kNext[k]], *b = t->vertex[kPrev[k]];
  const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
  return std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz));
}

// Distance of p from the line through a and b.
double line_point_distance(const Stl_Point *a, const Stl_Point *b, const Stl_Point *p) {
  // A zeroed triangle on the stack serves as a carrier: with only vertices 1 and 2 set, its edge 0
  // is the line a-b. The const_casts are there only because the vertex slots are not const.
  Stl_Triangle probe{};
  probe.vertex[1] = const_cast<Stl_Point *>(a);
  probe.vertex[2] = const_cast<Stl_Point *>(b);
  return Stl_Triedge(&probe, 0).distanceToPoint(*p);
}

// Distance between the line of (t, e) and the line through a and b.
double line_line_distance(const Stl_Triangle *t, int e, Stl_Point *a, Stl_Point *b) {
  Stl_Point *const line[3] = {nullptr, a, b};
  return cln_edge_line_distance(Stl_Triedge(const_cast<Stl_Triangle *>(t), e), line, 0);
}

// Entries of the point's ball.
int ball_entries(const Stl_Point *p) {
  int n = 0;
  Stl_LoopGuard guard(1000, 100);
  for (Stl_BallNode *b = p->ball; b && guard.step(b); b = b->next) ++n;
  return n;
}

// Whether (t, k) is folded onto the live triangle across it.
bool folded(const Stl_Triangle *t, int k, double cosA) {
  const Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[k]);
  // A missing, marked or dead neighbour counts as not folded, so callers may ask about any edge of
  // a live triangle. With cosA at 0.94, a dihedral cosine of -0.97 is a fold and one of -0.90 is
  // not.
  if (!live(n.triangle)) return false;
  return Stl_Triedge(const_cast<Stl_Triangle *>(t), k).dihedralCos(n) < -cosA;
}

// The triangles met by a walk of the fan from its start, the start counted.
int fan_size(Stl_VertexFan &fan) {
  // The walk moves the fan itself, so afterwards the fan stands where the walk ended; overlapFix
  // reads w.current in that state. An inactive fan gives 0, and a start followed by two successful
  // steps gives 3.
  fan.restart(10000);
  if (!fan.active) return 0;
  int n = 1;
  while (fan.step()) ++n;
  return n;
}

// Whether the list the passes read holds an item (a word above 22).
bool lists_defects(const Stl_Maillage &mesh) {
  // This is the same list that run_pass reads. The passes ask here first so that the sound points
  // are settled only when there is something to visit.
  cln_pool *list = mesh.defectLists[2];
  if (!list || !list->initialised()) return false;
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  while (auto *word = static_cast<std::uint64_t *>(cln_pool_iter_next(&it)))
    if (*word > 22) return true;
  return false;
}

// The loop shared by the passes: items are the words above 22 whose triangle
// is live; the list's end is read at every word, so items appended during
// the pass are visited too.
template <class Filter, class Repair>
int run_pass(Stl_Maillage &mesh, const char *step, std::int32_t &failures, bool countErrors, const char *label,
             bool nameNeighbour, Filter filter, Repair repair) {
  // The counter is cleared before the early return, so a pass without a list still leaves it at 0
  // and not at the figure of an earlier run.
  failures = 0;
  int n = 0;
  mesh.setStep(6, step);
  mesh.defectListOpen = -1;
  cln_pool *list = mesh.defectLists[2];
  if (!list || !list->initialised()) return 0;
  const std::uint64_t start = list->liveCount;
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  while (auto *word = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    // The word is copied before the repair runs, since the repair may append to the list being
    // read.
    const std::uint64_t item = *word;
    if (item <= 22) continue;
    const Stl_Triedge te = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(item));
    // An earlier repair of the same pass may have removed this triangle, so liveness is tested
    // again for each item. It is also tested before the filter, which reads through the triangle
    // without checking it.
    if (!live(te.triangle) || !filter(te)) continue;
    // Growth is measured against the count at the start of the pass: with 100 items at the start,
    // the flag changes from -1 to 0 once the list holds 4100. The loop itself goes on.
    if (list->liveCount > start + 3999) mesh.defectListOpen = 0;
    int r = 0;
    try {
      r = repair(static_cast<std::uintptr_t>(item));
    } catch (const cln_error &) {
      mesh.printInfo("throw debug return");
      throw;
    } catch (const std::bad_alloc &) {
      mesh.printInfo("throw debug return");
      cln_raise(kClnNoMemory);
    } catch (...) {
      const void *named = nameNeighbour ? cln_link_triangle(te.triangle->neighbour[te.edge]) : te.triangle;
      mesh.warningAt("1!warning", label, named);
      if (countErrors) ++failures;
      continue;
    }
    // This sets the convention for the repair functions: a positive result is a repair, whichever
    // code it is, 0 means nothing was done, and a negative one is a refusal. badShape passes
    // countErrors as false, so its refusals are not counted.
    if (r > 0) ++n;
    else if (r < 0 && countErrors) ++failures;
  }
  return n;
}

}  // namespace

void Stl_Bool::pushFan(Stl_VertexFan &fan) { mesh->pushFan(fan); }

// The binary search needs soundPoints sorted by address. All three corners must be in it; with no
// list at all, no triangle is in the region.
bool Stl_Bool::inSoundRegion(const Stl_Triangle *t) const {
  if (!soundPoints) return false;
  for (const Stl_Point *p : t->vertex)
    if (!std::binary_search(soundPoints->begin(), soundPoints->end(), p)) return false;
  return true;
}

// ---------------------------------------------------------------- small size

int Stl_Bool::smallSize(double size) {
  Stl_Maillage &m = *mesh;
  if (soundPending && lists_defects(m)) settleSoundPoints();
  const int n = run_pass(
      m, "smallSize", smallEdgeCount, true, "!Stl_Bool::smallSizeFix", false, [](const Stl_Triedge &) { return true; },
      [&](std::uintptr_t item) { return smallSizeDecide(item, size, m.tolerance); });
  // Runs after the whole pass, even when nothing was collapsed.
  m.CheckFix_fusionPoints();
  if (n != 0) m.printInfo("4deleted triangles:", &n);
  return n;
}

// Picks the shortest edge of the triangle and decides which end gives way. Result 2 gives up o,
// the vertex at kNext[b], and 3 gives up x, the one at kPrev[b]; 1 is used when neither end is
// preferred. 0 leaves the edge alone and -1 refuses it.
int Stl_Bool::smallSizeDecide(std::uintptr_t item, double size, double tol) {
  Stl_Maillage &m = *mesh;
  Stl_Triangle *t = cln_link_triangle(item);
  const int e0 = cln_link_edge(item);
  if (!live(t)) return 0;
  int b = e0;
  double d = edge_length(t, e0);
  for (int k : {kNext[e0], kPrev[e0], e0}) {
    const double l = edge_length(t, k);
    // The comparison is strict and d starts with the item's own edge, so on a tie that edge is
    // kept. Lengths of 0.4 for it and 0.4 and 0.1 for the others select the 0.1 edge.
    if (l < d) d = l, b = k;
  }
  if (t->edgeFlags[b] & (kEdgeRequired | kEdgeInputRequired)) return -1;
  if (fixed(t->vertex[kNext[b]]) && fixed(t->vertex[kPrev[b]])) return -1;
  m.cleanPoint(t, b);
  if (!live(t)) return 0;
  // The end points are read only after cleanPoint, which can change the triangle or leave it dead;
  // the fixed flags are therefore taken anew as well.
  Stl_Point *o = t->vertex[kNext[b]], *x = t->vertex[kPrev[b]];
  const bool rO = fixed(o), rX = fixed(x);
  if (rO && rX) return -1;
  if (o == x) {
    // The code is chosen before supressT, because o is not read again once the triangle has been
    // taken out. Both codes count as a repair.
    const int r = o->workPtr ? 3 : 2;
    m.supressT(t, b);
    return r;
  }
  // Reached only after the clean-up and the test for coinciding ends, so those apply to long edges
  // too. An edge exactly as long as size is kept, and so is one whose length is not a number.
  if (!(size > d)) return 0;
  const std::uintptr_t across = t->neighbour[b];
  Stl_Triangle *n = cln_link_triangle(across);
  const int j = cln_link_edge(across);
  if (!n || reserved(n)) return 0;
  Stl_VertexFan fo{}, fx{};
  fo.startAt(cln_make_link(t, b));
  fo.scanEdges();
  fx.startAt(across);
  fx.scanEdges();
  int type = -1;
  // A ghost across the edge means a border, so the border's deviation at each end decides instead
  // of the surface. The end that deviates less gives way, if it stays under tol. With tol 0.1, dO
  // 0.3 and dX 0.02, x gives way (3); were x fixed, only o could go, and 0.3 is too much, so the
  // result is -1.
  if (n->ghost()) {
    Stl_DirEdge dir;
    dir.set(cln_make_link(t, b));
    const double dO = std::max(0.0, Stl_DirEdge::vertexDeviation(dir));
    dir.nextBoundEdge();
    const double dX = std::max(0.0, Stl_DirEdge::vertexDeviation(dir));
    if (!rO && !rX) type = dO >= dX ? (tol > dX ? 3 : -1) : (tol > dO ? 2 : -1);
    else if (rX) type = tol > dO ? 2 : -1;
    else type = tol > dX ? 3 : -1;
  } else {
    // L is the cost of giving up o and P that of giving up x. The value 1e20 stands for an end
    // that must not move, so it fails every comparison with a usual tolerance.
    const double L = rO ? 1e20 : m.collapseDeviation(t, b);
    const double P = rX || !live(n) ? 1e20 : m.collapseDeviation(n, j);
    if (L > tol && P > tol) return 0;
    bool fallback = true;
    if (tol > L && tol > P && fo.featureLink == fx.featureLink) {
      const int r = Stl_Triedge(t, b).choosePreservedEdge(m);
      if (r == -2) return 0;
      if (r == 2 || r == 3) {
        type = r, fallback = false;
      } else {
        const int r2 = Stl_Triedge(n, j).choosePreservedEdge(m);
        if (r2 == -2) return 0;
        if (r2 == 3 || r2 == 2) {
          // Seen from the neighbour the edge runs the other way, so its answers 2 and 3 change
          // places when expressed for t.
          type = r2 == 3 ? 2 : 3, fallback = false;
        } else {
          const double lO = fo.longestEdge, lX = fx.longestEdge;
          fallback = false;
          // Ends whose longest edges are within a factor of three are treated alike: 2 and 5 give
          // type 1, as 15 > 2 and 6 > 5. With 7 for o and 2 for x, 6 > 7 fails and x gives way
          // (3); with 1 for o and 4 for x, o does (2).
          if (3 * lX > lO && 3 * lO > lX) type = 1;
          else if (!rX && lO > lX) type = 3;
          else if (!rO) type = 2;
          else fallback = true;
        }
      }
    }
    if (fallback) {
      bool fold = false;
      for (int k : {kPrev[b], kNext[b]}) {
        const Stl_Triangle *u = cln_link_triangle(t->neighbour[k]);
        if (live(u) && cln_tri_normal_dot(t, u) < -0.9) fold = true;
      }
      // Only x can give way here. The case where both costs exceed tol has already returned, so P
      // <= L means P is not above tol; a folded wing therefore mainly waives the condition that x
      // carries no feature link.
      if (P <= L && !rX && (fold || (tol > P && !fx.featureLink))) type = 3;
      else return -1;
    }
  }
  if (type < 1) return type;
  smallSizeFix(t, b, type);
  return type;
}

// Callers pass type 2 when the vertex at kNext[e] is the one free to go and 3 when it is the one
// at kPrev[e]. They must check that vertex with fixed() first, as only the required flag of the
// edge is tested here.
void Stl_Bool::smallSizeFix(Stl_Triangle *t, int e, int type) {
  if (t->edgeFlags[e] & kEdgeRequired) return;
  mesh->collapseEdge(t, e, type);
}

// ---------------------------------------------------------------- bad shape

int Stl_Bool::badShape(double height, double ratioMin, double cosFold) {
  Stl_Maillage &m = *mesh;
  if (soundPending && lists_defects(m)) settleSoundPoints();
  const double tol = m.tolerance;
  const int n = run_pass(
      m, "badShape", badShapeCount, false, "!Stl_Bool::badShapeFix", false, [](const Stl_Triedge &) { return true; },
      [&](std::uintptr_t item) { return badShapeFix(item, height, ratioMin, tol, cosFold); });
  if (n != 0) m.printInfo("4badShape Number modifications:", &n);
  return n;
}

// Tries the remedies from mildest to strongest: removing a degenerate triangle, swapping the long
// edge, merging a nearly collinear vertex, splitting, collapsing a short edge at the apex, and at
// last flattening the apex. All the codes from 1 to 5 count as repairs.
int Stl_Bool::badShapeFix(std::uintptr_t item, double hmin, double ratioMin, double tol, double cosF) {
  Stl_Maillage &m = *mesh;
  Stl_Triedge te = Stl_Triedge::fromLink(item);
  double h = 0, ratioOut = 0, shortest = 0;
  if (!te.isBadShape(&h, &ratioOut, &shortest, ratioMin, hmin)) return 0;
  Stl_Triangle *t = te.triangle;
  const int e = te.edge;
  m.debugCheckpoint();
  m.cleanPoint(t, e);
  if (!live(t)) return 0;
  Stl_Point *a = t->vertex[e], *o = t->vertex[kNext[e]], *x = t->vertex[kPrev[e]];
  if (o == a) {
    // Two corners are the same point, so the triangle has no area. The edge handed over is the one
    // joining them: a and o face vertex kPrev[e].
    m.supressT(t, kPrev[e]);
    return 1;
  }
  if (x == a) {
    m.supressT(t, kNext[e]);
    return 1;
  }
  if (m.supressEcaille(t, e, true)) return 1;
  const Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[e]);
  bool flat;
  if (Stl_Triedge(t, e).isSwapUseful()) {
    Stl_Point *b = n.triangle->vertex[n.edge];
    // A swap replaces the diagonal o-x by a-b, so it is considered only where the two lines pass
    // within tol of each other. The read of n.triangle above relies on isSwapUseful having
    // accepted the edge.
    if (tol > line_line_distance(t, e, a, b)) {
      const double dO = line_point_distance(a, b, o), dX = line_point_distance(a, b, x);
      // Whether the vertex has exactly the four triangles t, n and the two given.
      const auto four_around = [&](std::uintptr_t l1, std::uintptr_t l2) {
        const Stl_Triedge u = Stl_Triedge::fromLink(l1), v = Stl_Triedge::fromLink(l2);
        return live(u.triangle) && live(v.triangle) && u.triangle->vertex[u.edge] == v.triangle->vertex[v.edge];
      };
      // dO and dX are the heights of the two triangles the swap would make. It must improve on the
      // present height h on both sides: with h 0.01, heights of 0.2 and 0.15 pass.
      if (dO > h && dX > h) {
        Stl_Triedge flip(t, e);
        flip.swapEdge(&m);
        Stl_VertexFan fan{};
        fan.startAt(cln_make_link(t, e));
        fan.refreshNormals(cosF);
        return 1;
      }
      // Here x lies almost on the line a-b, so the swap would only make another sliver. If x has
      // just four triangles around it, it can be merged into a instead. The next branch does the
      // same for o.
      if (tol > dX && h > dX) {
        if (!fixed(x) && four_around(t->neighbour[kNext[e]], n.triangle->neighbour[kPrev[n.edge]]) &&
            tol > m.collapseDeviation(t, kNext[e])) {
          smallSizeFix(t, kNext[e], 2);
          return 3;
        }
      } else if (tol > dO && h > dO) {
        const Stl_Triedge mo = Stl_Triedge::fromLink(t->neighbour[kPrev[e]]);
        if (!fixed(o) && four_around(t->neighbour[kPrev[e]], n.triangle->neighbour[kNext[n.edge]]) &&
            tol > m.collapseDeviation(mo.triangle, mo.edge)) {
          smallSizeFix(t, kPrev[e], 3);
          return 4;
        }
      }
    }
    if (t->edgeFlags[e] & kEdgeRequired) return 0;
    // Flattening after a useful swap was passed over needs a height ten times smaller than in the
    // other branch. With tol 0.1 and h 0.03, the triangle is flattened only when no swap was
    // useful.
    flat = 0.1 * tol > h;
  } else {
    if (m.splitAndSwap(t, e, -1, hmin)) return 5;
    // splitAndSwap may have changed the triangle even when it reports no success, so it is checked
    // again before its flags are read.
    if (!live(t) || (t->edgeFlags[e] & kEdgeRequired)) return 0;
    flat = tol > h;
  }
  if (!flat) {
    // A short edge at the apex.
    if (!fixed(a) && tol > m.collapseDeviation(t, kPrev[e]) && 2 * hmin > qv::dist(at(a), at(o))) {
      smallSizeFix(t, kPrev[e], 2);
      return 3;
    }
    const Stl_Triedge mx = Stl_Triedge::fromLink(t->neighbour[kNext[e]]);
    // The range test comes before live(), which would otherwise read through a pointer that is not
    // in the triangle pool.
    if (!m.triangles.inRange(mx.triangle) || !live(mx.triangle)) {
      m.warning("2Tnull", "badShape_fix");
      return 0;
    }
    if (fixed(a) || !(tol > m.collapseDeviation(mx.triangle, mx.edge)) || !(2 * hmin > qv::dist(at(a), at(x))))
      return 0;
    smallSizeFix(mx.triangle, mx.edge, 2);
    return 3;
  }
  // The fan is taken and queued before the apex is flattened, so its triangles are visited again
  // later in the pass; its normals are refreshed only afterwards, when the points have their final
  // place.
  Stl_VertexFan w{};
  w.startAt(t->neighbour[kNext[e]]);
  pushFan(w);
  m.flattenApex(t, e);
  w.refreshNormals(cosF);
  return 2;
}

// ---------------------------------------------------------------- overlap

int Stl_Bool::overlap(int mode, double cosA) {
  Stl_Maillage &m = *mesh;
  if (soundPending && lists_defects(m)) settleSoundPoints();
  bool ended = false;
  const int n = run_pass(
      m, "overlap", overlapCount, true, "!Stl_Bool::overlapFix", true,
      [&](const Stl_Triedge &te) {
        // Once ended is set, the rest of the list is still read but each item is turned away. The
        // neighbour must be live before its vertex slot is looked at.
        if (ended || inSoundRegion(te.triangle)) return false;
        const Stl_Triangle *u = cln_link_triangle(te.triangle->neighbour[te.edge]);
        return live(u) && reinterpret_cast<std::uintptr_t>(u->vertex[2]) != kAllOnes;
      },
      [&](std::uintptr_t item) {
        if (m.supressEcaille(cln_link_triangle(item), cln_link_edge(item), true)) {
          // One successful supressEcaille closes the pass, and overlap then returns 1 instead of
          // the count of repairs.
          ended = true;
          return 1;
        }
        return overlapFix(item, mode, cosA, m.tolerance);
      });
  reportChainRefusals("overlap", 5 * m.tolerance);
  if (ended) return 1;
  if (overlapCount != 0) m.printInfo("4local overlap:", &n);
  return n;
}

int Stl_Bool::OvMultipleBound(std::uintptr_t item, double cosA) {
  Stl_Triangle *t = cln_link_triangle(item);
  const int e = cln_link_edge(item);
  int foldEdge = -1;
  for (int i = 0, k = e; i < 3; ++i, k = kNext[k]) {
    if (!t || !t->neighbour[k]) {
      mesh->warningAt("2Tnull", "TedSym NULL OvMultipleBound", t);
      return 0;
    }
    if (folded(t, k, cosA)) {
      foldEdge = k;
      break;
    }
  }
  // The removal of folds next to non-manifold edges is left out: a fold
  // reaches here only with valid end points, and the other repairs take it.
  (void)foldEdge;
  return 0;
}

namespace {

// The interval of l for which |d + l n| stays within r (n of unit length);
// false when no l keeps it there.
bool within_ball(const vec3 &d, const vec3 &n, double r, double &lo, double &hi) {
  // Solves l*l + 2*b*l + c = 0 for the two places where the line leaves the ball. A positive c
  // means d starts outside, which is refused. For d = (3,0,0), n = (1,0,0) and r = 5, l runs from
  // -8 to 2. lo and hi are narrowed, not replaced, so successive calls intersect their intervals.
  const double b = qv::dot(d, n), c = qv::dot(d, d) - r * r;
  const double disc = b * b - c;
  if (c > 0 || disc < 0) return false;
  const double s = std::sqrt(disc);
  lo = std::max(lo, -b - s), hi = std::min(hi, -b + s);
  return lo <= hi;
}

// Pushes the two apexes of the folded pair (f, k) apart along their normals,
// each point by at most five tolerances over all the pushes of the run, and
// never farther than five tolerances from where it stood before any repair
// moved it (another repair may have moved it before).
void push_apart(Stl_Bool &b, std::uintptr_t lastFold, double cosA, double tol) {
  Stl_Maillage &m = *b.mesh;
  auto &pushes = b.foldPushes;
  Stl_Triangle *f = cln_link_triangle(lastFold);
  const int k = cln_link_edge(lastFold);
  const Stl_Triedge g = Stl_Triedge::fromLink(f->neighbour[k]);
  if (!live(g.triangle)) return;
  Stl_Point *aF = f->vertex[k], *aG = g.triangle->vertex[g.edge];
  if (aF == aG) return;
  const int d = f->domain();
  if (d <= 0) return;
  const Stl_Domain *domain = nullptr;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.domains);
  while (auto *x = static_cast<Stl_Domain *>(cln_pool_iter_next(&it)))
    if (x->number == d) domain = x;
  if (!domain) return;
  const double volume = domain->volume;
  // Earlier repairs may have moved the corners, so both normals are recomputed before the angle
  // and the direction of the push are taken from them.
  cln_tri_update_normal(Stl_Triedge(f, 0));
  cln_tri_update_normal(g);
  const vec3 nF(f->normal[0], f->normal[1], f->normal[2]);
  const vec3 nG(g.triangle->normal[0], g.triangle->normal[1], g.triangle->normal[2]);
  Stl_Point *a = f->vertex[kNext[k]], *z = f->vertex[kPrev[k]];
  if (0.001 * m.tolerance > qv::dist(at(z), at(a))) return;
  const double wF = line_point_distance(a, z, aF), wG = line_point_distance(a, z, aG);
  if (0.001 * m.tolerance > wF + wG) return;
  const double jn = qv::dot(nF, nG);
  if (jn > 0) return;
  // A fixed apex never moves.
  if (fixed(aF) || fixed(aG)) return;
  const double sinA = std::sqrt(std::max(0.0, 1 - cosA * cosA));
  const double kk = std::fabs(jn) >= 0.999999 ? 0 : std::sqrt(1 - jn * jn);
  const double side = qv::dot(at(aF) - at(a), nG);
  // The sign follows the side of g's plane on which f's apex lies. If it lies exactly in the
  // plane, the sign of the domain's volume decides.
  const double sigma = side > 0 ? -1 : side < 0 ? 1 : (volume > 0 ? 1 : -1);
  double &doneF = pushes[aF], &doneG = pushes[aG];
  // The apex that has used up more limits both, since they move by the same amount. With tol 0.1
  // the total is 0.5; after pushes of 0.2 and 0.35 only 0.15 is left.
  const double room = 5 * tol - std::max(doneF, doneG);
  if (!(room > 0)) return;
  // The push grows with the gap between the wanted sine and the present one. For sinA 0.5, kk 0.1
  // and both widths 0.2 it is 0.4 * 1.1 * 0.04 / 0.4 = 0.044. It turns negative when the present
  // sine is the larger, hence the clamp on both sides.
  double amount = (sinA - kk) * 1.1 * wF * wG / (wF + wG);
  amount = std::min(std::max(amount, -room), room);
  double l = sigma * amount;
  {
    const auto &sF = b.startOf(aF);
    const auto &sG = b.startOf(aG);
    const vec3 dF = at(aF) - vec3{sF[0], sF[1], sF[2]}, dG = at(aG) - vec3{sG[0], sG[1], sG[2]};
    const double bound = 5 * tol, wantF = qv::norm(dF + nF * l), wantG = qv::norm(dG + nG * l);
    if (std::max(wantF, wantG) > bound * (1 + 1e-6)) {
      const double lenF = qv::norm(nF), lenG = qv::norm(nG);
      if (!(lenF > 0) || !(lenG > 0)) return;
      double lo = -1e300, hi = 1e300;
      const bool room2 = within_ball(dF, nF / lenF, bound, lo, hi) && within_ball(dG, nG / lenG, bound, lo, hi);
      // l scales both normals alike; the bounds above are for unit normals.
      const double scale = std::max(lenF, lenG), want = l;
      l = room2 ? std::clamp(l, lo / scale, hi / scale) : 0;
      // Shortening must not reverse the push, so a clamped value of the opposite sign becomes 0. A
      // push that is merely shortened is counted in chainRefused as well: from 0.4 out along a
      // unit normal, with a bound of 0.5, a wish for 0.3 becomes 0.1 and still counts.
      if (l * want <= 0) l = 0;
      ++b.chainRefused;
      b.chainFarthest = std::max(b.chainFarthest, std::max(wantF, wantG));
      if (l == 0) return;
    }
  }
  // The absolute length is added, so pushes back and forth use up the allowance instead of
  // cancelling out.
  doneF += std::fabs(l), doneG += std::fabs(l);
  const vec3 pF = at(aF) + nF * l, pG = at(aG) + nG * l;
  aF->x = static_cast<float>(pF.x), aF->y = static_cast<float>(pF.y), aF->z = static_cast<float>(pF.z);
  aG->x = static_cast<float>(pG.x), aG->y = static_cast<float>(pG.y), aG->z = static_cast<float>(pG.z);
  cln_tri_update_normal(Stl_Triedge(f, 0));
  cln_tri_update_normal(g);
}

}  // namespace

// Settles one folded triangle, either by pushing the apexes apart (mode not 0) or by local changes
// around the fold. Results from 1 to 5 name the remedy, 0 means nothing was done, and -1 leaves a
// fold that run_pass counts as a failure.
int Stl_Bool::overlapFix(std::uintptr_t item, int mode, double cosA, double tol) {
  Stl_Maillage &m = *mesh;
  Stl_Triangle *t = cln_link_triangle(item);
  const int e = cln_link_edge(item);
  if (!live(t)) return 0;
  const double s = 0.1 * tolerance;
  // Lengths and folds are tested in turn, before anything is modified. Any edge under a tenth of
  // the tolerance sends the triangle back untouched, and at least one edge must be folded to go
  // on.
  if (edge_length_single(t, e) < s) return 0;
  int foldSeen = folded(t, e, cosA) ? 1 : 0;
  if (edge_length_single(t, kNext[e]) < s) return 0;
  foldSeen += folded(t, kNext[e], cosA) ? 1 : 0;
  if (edge_length_single(t, kPrev[e]) < s) return 0;
  if (!folded(t, kPrev[e], cosA) && !foldSeen) return 0;
  m.debugCheckpoint();
  m.cleanPoint(t, e);
  if (!live(t)) return 0;
  if (OvMultipleBound(item, cosA)) return 3;

  std::uintptr_t lastFold = 0, foldTri = 0, lowNext = 0;
  int nfold = 0, nSmall = 0, nLow = 0;
  int h = e;
  for (int i = 0; i < 3; ++i) {
    if (!live(cln_link_triangle(t->neighbour[h]))) continue;
    Stl_VertexFan w{};
    w.startAt(cln_make_link(t, h));
    if (folded(t, h, cosA)) {
      lastFold = cln_make_link(t, h);
      const double v = w.angleSum();
      // An angle sum of -1 gives up on the whole triangle, not just on this edge. Sums under 3
      // mark a fan closed up to less than half of a flat turn; nSmall counts those met at a folded
      // edge.
      if (v == -1) return 0;
      ++nfold;
      if (v < 3) {
        ++nSmall;
        foldTri = w.foldTriangle ? cln_make_link(w.foldTriangle, w.foldEdge) : 0;
      }
    }
    const double v = w.angleSum();
    if (v == -1) return 0;
    if (v < 3) {
      ++nLow;
      foldTri = w.foldTriangle ? cln_make_link(w.foldTriangle, w.foldEdge) : 0;
      lowNext = cln_make_link(t, kNext[h]);
    }
    h = kNext[h];
  }

  // With a mode other than 0 the push is the only remedy, and 5 is returned whether or not
  // push_apart found room to move the points.
  if (mode != 0 && lastFold) {
    push_apart(*this, lastFold, cosA, tol);
    return 5;
  }

  if ((nSmall == 1 || nLow == 1) && foldTri && m.triangles.inRange(cln_link_triangle(foldTri))) {
    Stl_Triangle *g = cln_link_triangle(foldTri);
    const int k = cln_link_edge(foldTri);
    if (!live(g)) return 0;
    Stl_Point *p = g->vertex[kNext[k]];
    Stl_VertexFan w{};
    w.startAt(foldTri);
    if (fan_size(w) == 3) {
      if (!w.current || !m.triangles.inRange(w.current)) {
        m.warning("Tnull", " Tnull overLapFix");
        return 0;
      }
      // A fan of three around p can be collapsed away only if p's ball holds no further triangles,
      // since those would belong to another part of the surface meeting at p.
      if (ball_entries(p) == 3 && !fixed(p)) {
        smallSizeFix(g, k, 2);
        return 1;
      }
      return 0;
    }
    const int k1 = kNext[k];
    if (Stl_Triedge(g, k1).isSwapUseful()) {
      const Stl_Triedge across = Stl_Triedge::fromLink(g->neighbour[k1]);
      if (line_line_distance(g, k1, g->vertex[k1], across.triangle->vertex[across.edge]) < tol) {
        Stl_Triedge flip(g, k1);
        flip.swapEdge(&m);
        return 2;
      }
    }
    Stl_Point *q = g->vertex[kPrev[k]];
    int most = 0;
    Stl_LoopGuard guard(1000, 100);
    for (Stl_BallNode *b = q->ball; b && guard.step(b); b = b->next) {
      Stl_Triangle *o = b->triangle;
      // Edge 0 joins vertices 1 and 2, so the test picks the triangles whose edge 0 ends at q. A
      // fanCount above 2 on one of them leaves the fold alone.
      if (live(o) && (o->vertex[1] == q || o->vertex[2] == q)) most = std::max(most, Stl_Triedge(o, 0).fanCount(0));
    }
    if (most > 2) return 0;
    // Smoothing: the fold centre moved to the centroid of its ring.
    w.restart(10000);
    double y[3];
    if (!fixed(p) && w.ringCentroid(y) && tol > m.distanceToVertexFans(p, y)) {
      // The move is made on trial. It stays only if no fold remains and the angles sum to more
      // than 6, close to the 6.28 of a flat ring; otherwise the coordinates are restored and the
      // normals refreshed again, as they were computed for the trial position.
      const float saved[3] = {p->x, p->y, p->z};
      p->x = static_cast<float>(y[0]), p->y = static_cast<float>(y[1]), p->z = static_cast<float>(y[2]);
      Stl_VertexFan check{};
      check.startAt(foldTri);
      const int foldAfter = check.refreshNormals(cosA);
      if (check.angleSum() > 6 && foldAfter == 0) return 3;
      p->x = saved[0], p->y = saved[1], p->z = saved[2];
      check.refreshNormals(cosA);
    }
    // The fold centre goes onto the opposite edge only as far as a push may
    // move it: on a thin wing's slivers it went 4.2 model units (2 % of the
    // diagonal) through the skin; the collision step takes such a fold.
    if (line_point_distance(g->vertex[kPrev[k1]], g->vertex[kNext[k1]], p) > 5 * tol) return -1;
    m.flattenApex(g, k1);
    return 4;
  }

  Stl_Triedge cur(t, h);
  if (nLow + nSmall == 0) {
    bool bad = cur.isBadShape(nullptr, nullptr, nullptr, 1e-4, tol);
    if (!bad) {
      // If t itself is well shaped, the fold may come from its neighbour, so cur moves across the
      // edge and the remedies below then act on that triangle.
      cur = Stl_Triedge::fromLink(t->neighbour[h]);
      bad = live(cur.triangle) && cur.isBadShape(nullptr, nullptr, nullptr, 1e-4, tol);
    }
    if (!bad && nfold == 1) {
      Stl_Triedge last = Stl_Triedge::fromLink(lastFold);
      if (last.isSwapUseful()) {
        last.swapEdge(&m);
        return 2;
      }
    }
    if (bad) {
      if (cur.isSwapUseful()) {
        cur.swapEdge(&m);
        return 2;
      }
      // Flattening comes last because it is done without a further test, when neither a swap nor a
      // split was possible.
      if (m.splitAndSwap(cur.triangle, cur.edge, -1, 10 * tol)) return 5;
      m.flattenApex(cur.triangle, cur.edge);
      return 4;
    }
  }
  if (nLow == 1 && lowNext) {
    Stl_Triedge next = Stl_Triedge::fromLink(lowNext);
    if (next.isSwapUseful()) {
      next.swapEdge(&m);
      return 2;
    }
  }
  return -1;
}
