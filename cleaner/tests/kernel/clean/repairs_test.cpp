#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"
#include "message_recorder.h"
#include "testing/alloc_hook.h"
#include "quorvane/alloc.h"
#include "quorvane/cleaner.h"
#include "surface_io.h"
#include "cleaner/tests/kit/soup.h"

using namespace cln_test;

namespace {

// An independent reading of the real triangles: undirected edges used once
// (border), more than twice (non-manifold), twice the same way (misoriented),
// and triangles on the same three points.
struct Topology {
  int border = 0, nonManifold = 0, misoriented = 0, duplicates = 0, triangles = 0;
  double area = 0;
  double shortestEdge = 1e30;
  bool closedAndOriented() const { return border == 0 && nonManifold == 0 && misoriented == 0 && duplicates == 0; }
};

Topology topology(Stl_Maillage &mesh) {
  Topology r;
  std::map<std::pair<const void *, const void *>, std::pair<int, int>> edges;  // (uses a<b, uses b<a)
  std::set<std::array<const void *, 3>> seen;
  for (Stl_Triangle *t : real_triangles(mesh)) {
    ++r.triangles;
    std::array<const void *, 3> key = {t->vertex[0], t->vertex[1], t->vertex[2]};
    std::sort(key.begin(), key.end());
    if (!seen.insert(key).second) ++r.duplicates;
    for (int k = 0; k < 3; ++k) {
      const Stl_Point *a = t->vertex[k], *b = t->vertex[(k + 1) % 3];
      auto &e = edges[a < b ? std::make_pair<const void *, const void *>(a, b) : std::make_pair<const void *, const void *>(b, a)];
      (a < b ? e.first : e.second)++;
      const double d = std::sqrt(double(a->x - b->x) * (a->x - b->x) + double(a->y - b->y) * (a->y - b->y) +
                                 double(a->z - b->z) * (a->z - b->z));
      r.shortestEdge = std::min(r.shortestEdge, d);
    }
    const Stl_Point *a = t->vertex[0], *b = t->vertex[1], *c = t->vertex[2];
    const double u[3] = {b->x - a->x, b->y - a->y, b->z - a->z}, v[3] = {c->x - a->x, c->y - a->y, c->z - a->z};
    r.area += 0.5 * (u[0] * v[1] - u[1] * v[0]);  // signed area seen from +z
  }
  for (const auto &[key, uses] : edges) {
    const int n = uses.first + uses.second;
    if (n == 1) ++r.border;
    else if (n > 2) ++r.nonManifold;
    else if (uses.first != 1) ++r.misoriented;
  }
  return r;
}

// A cleaning object owning an icosphere or a flat grid, linked, with normals.
struct Fixture {
  Stl_Bool b{0.1, 10, 1e-4};
  Stl_Maillage &m = *b.mesh;
  explicit Fixture(bool sphere, int n = 4) {
    if (sphere) icosphere(m, n);
    else grid(m, n);
    link_opposite(m);
    if (!sphere) m.collectFreeEdges(0);
    m.refreshAllNormals();
    m.computeEdgeLengthStats();
    m.tolerance = 0.01;
    b.tolerance = 1e-3;
    m.detectionList(true);
  }
  // A triangle with an edge e from p, linked across it.
  Stl_Triangle *edge_from(Stl_Point *p, int &e) {
    for (Stl_Triangle *t : real_triangles(m))
      for (int k = 0; k < 3; ++k)
        if (t->vertex[kNext[k]] == p && cln_link_triangle(t->neighbour[k]) && cln_link_triangle(t->neighbour[k])->real()) {
          e = k;
          return t;
        }
    return nullptr;
  }
};

void move_towards(Stl_Point *p, const Stl_Point *q, double fraction) {
  p->x += static_cast<float>(fraction * (q->x - p->x));
  p->y += static_cast<float>(fraction * (q->y - p->y));
  p->z += static_cast<float>(fraction * (q->z - p->z));
}

bool used(Stl_Maillage &m, const Stl_Point *p) {
  for (Stl_Triangle *t : real_triangles(m))
    for (Stl_Point *v : t->vertex)
      if (v == p) return true;
  return false;
}

TEST(Repairs, SmallSizeCollapsesAShortEdgeAndKeepsFixedPoints) {
  struct Case {
    bool fixOrigin, fixEnd, requiredEdge;
    int collapsed;  // triangles removed
  };
  for (const Case c : {Case{false, false, false, 2}, Case{true, false, false, 2}, Case{false, true, false, 2},
                       Case{true, true, false, 0}, Case{false, false, true, 0}}) {
    SCOPED_TRACE(c.fixOrigin * 100 + c.fixEnd * 10 + c.requiredEdge);
    Fixture f(true, 2);
    int e = 0;
    Stl_Triangle *t = f.edge_from(point(f.m, 1), e);
    ASSERT_NE(t, nullptr);
    Stl_Point *o = t->vertex[kNext[e]], *x = t->vertex[kPrev[e]];
    move_towards(o, x, 0.995);  // an edge of about 0.002
    if (c.fixOrigin) o->flags |= kPointFixed;
    if (c.fixEnd) x->flags |= kPointFixed;
    if (c.requiredEdge) {
      t->edgeFlags[e] |= kEdgeRequired;
      Stl_Triedge::fromLink(t->neighbour[e]).triangle->edgeFlags[cln_link_edge(t->neighbour[e])] |= kEdgeRequired;
    }
    const float ox = o->x, xx = x->x;
    f.m.refreshAllNormals();
    ASSERT_GE(f.b.detectSmallEdges(0.05), 1);
    const int before = topology(f.m).triangles;
    const int n = f.b.smallSize(0.05);
    const Topology after = topology(f.m);
    EXPECT_EQ(after.triangles, before - c.collapsed);
    EXPECT_TRUE(after.closedAndOriented());
    EXPECT_SOUND(f.m);
    if (c.collapsed) {
      EXPECT_GE(n, 1);
      EXPECT_GT(after.shortestEdge, 0.05);
    } else {
      EXPECT_EQ(n, 0);
      EXPECT_GT(f.b.smallEdgeCount, 0);  // refusals are counted
    }
    // A fixed point is never merged away nor moved.
    if (c.fixOrigin) {
      EXPECT_TRUE(used(f.m, o) && o->x == ox);
    }
    if (c.fixEnd) {
      EXPECT_TRUE(used(f.m, x) && x->x == xx);
    }
  }
}

TEST(Repairs, SmallSizeLeavesLongEdgesAndAppendsTheSurvivorsFan) {
  Fixture f(true, 2);
  int e = 0;
  Stl_Triangle *t = f.edge_from(point(f.m, 1), e);
  move_towards(t->vertex[kNext[e]], t->vertex[kPrev[e]], 0.995);
  f.m.refreshAllNormals();
  f.b.detectSmallEdges(0.05);
  cln_pool *list = f.m.detectionList(false);
  const auto words = list->liveCount;
  // Nothing is shorter than 0.001: no collapse.
  EXPECT_EQ(f.b.smallSize(0.001), 0);
  EXPECT_EQ(list->liveCount, words);
  EXPECT_EQ(f.b.smallSize(0.05), 1);
  EXPECT_GT(list->liveCount, words);  // kind-1 pairs for the survivor's fan
}

TEST(Repairs, SmallSizeDecisions) {
  // One table over the decision for one recorded edge of an icosphere
  // (edges about 0.6 long): its answer, and whether a triangle went.
  enum Setup { kRequiredLong, kLongEnough, kEndsMerged, kNullLink, kSymmetric };
  struct Case {
    const char *name;
    Setup setup;
    double size;
    int answer;
    bool removed;
  };
  const Case cases[] = {
      {"a required shortest edge, long", kRequiredLong, 0.001, -1, false},
      {"the shortest edge not below the size", kLongEnough, 0.001, 0, false},
      {"ends merged into one point", kEndsMerged, 0.05, 2, true},
      {"a short edge with a null link", kNullLink, 0.05, 0, false},
      {"short in the middle of a smooth surface: collapsed at its midpoint", kSymmetric, 0.05, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(true, 2);
    int e = 0;
    Stl_Triangle *t = f.edge_from(point(f.m, 1), e);
    ASSERT_NE(t, nullptr);
    Stl_Point *o = t->vertex[kNext[e]], *x = t->vertex[kPrev[e]];
    if (c.setup == kRequiredLong) {
      // Every edge of t required: its shortest one is, whichever it is.
      for (int k = 0; k < 3; ++k) t->edgeFlags[k] |= kEdgeRequired;
    }
    if (c.setup == kNullLink || c.setup == kSymmetric) {
      // o and x moved towards their midpoint: an edge of about 0.006 with like fans round both ends.
      const float mid[3] = {(o->x + x->x) / 2, (o->y + x->y) / 2, (o->z + x->z) / 2};
      for (Stl_Point *p : {o, x})
        p->x = mid[0] + 0.01f * (p->x - mid[0]), p->y = mid[1] + 0.01f * (p->y - mid[1]),
        p->z = mid[2] + 0.01f * (p->z - mid[2]);
    }
    if (c.setup == kNullLink) t->neighbour[e] = 0;
    if (c.setup == kEndsMerged) x->workPtr = o;  // x was merged into o
    f.m.refreshAllNormals();
    const int before = topology(f.m).triangles;
    EXPECT_EQ(f.b.smallSizeDecide(cln_make_link(t, e), c.size, 1e-2), c.answer);
    if (c.setup == kNullLink) continue;  // the mesh is no longer linked: nothing to count
    EXPECT_EQ(topology(f.m).triangles < before, c.removed);
    EXPECT_SOUND(f.m);
  }
}

TEST(Repairs, BadShapeFlattensACapOnAPlane) {
  Fixture f(false, 4);
  // Triangle with a long diagonal; its apex moved near the diagonal's middle.
  Stl_Triangle *cap = nullptr;
  int e = 0;
  for (Stl_Triangle *t : real_triangles(f.m)) {
    Stl_Triedge te(t, 0);
    double h, r, s;
    te.isBadShape(&h, &r, &s, 0, 0);
    const Stl_Triangle *n = cln_link_triangle(t->neighbour[te.edge]);
    Stl_Point *a = t->vertex[te.edge];
    const bool inner = a->x > 0.5 && a->x < 3.5 && a->y > 0.5 && a->y < 3.5;
    if (n && n->real() && inner) {
      cap = t, e = te.edge;
      break;
    }
  }
  ASSERT_NE(cap, nullptr);
  Stl_Point *a = cap->vertex[e], *o = cap->vertex[kNext[e]], *x = cap->vertex[kPrev[e]];
  const float mx = (o->x + x->x) / 2, my = (o->y + x->y) / 2;
  a->x = mx + 0.0005f * (a->x - mx) / 0.7071f;
  a->y = my + 0.0005f * (a->y - my) / 0.7071f;
  f.m.refreshAllNormals();
  ASSERT_GE(f.b.detectBadShapes(0.01, 0.05), 1);
  EXPECT_GE(f.b.badShape(0.01, 0.05, std::cos(15 * M_PI / 180)), 1);
  EXPECT_EQ(f.b.badShapeCount, 0);
  const Topology after = topology(f.m);
  EXPECT_EQ(after.border, 16);
  EXPECT_EQ(after.nonManifold + after.misoriented + after.duplicates, 0);
  EXPECT_NEAR(after.area, 16, 1e-3);  // still the flat square, nothing folded
  for (Stl_Triangle *t : real_triangles(f.m)) {
    Stl_Triedge te(t, 0);
    double h = 0, r = 0, s = 0;
    EXPECT_FALSE(te.isBadShape(&h, &r, &s, 0.05, 0.01)) << h << " " << r;
  }
  EXPECT_SOUND(f.m);
}

TEST(Repairs, OverlapUnfoldsAFlippedTriangle) {
  Fixture f(false, 4);
  // An inner vertex pushed across the far edge of one of its triangles: that
  // triangle turns over onto its neighbour.
  Stl_Point *v = nullptr;
  for (Stl_Triangle *t : real_triangles(f.m))
    for (Stl_Point *p : t->vertex)
      if (std::fabs(p->x - 2) < 1e-6 && std::fabs(p->y - 2) < 1e-6) v = p;
  ASSERT_NE(v, nullptr);
  v->x = 2.6f, v->y = 3.4f;
  f.m.refreshAllNormals();
  const double cosMin = std::cos(15 * M_PI / 180);
  ASSERT_GE(f.b.detectOverlaps(cosMin), 1);
  for (int pass = 0; pass < 3; ++pass) f.b.overlap(0, cosMin);
  const Topology after = topology(f.m);
  EXPECT_EQ(after.nonManifold + after.misoriented + after.duplicates, 0);
  EXPECT_NEAR(after.area, 16, 1e-3);
  for (Stl_Triangle *t : real_triangles(f.m)) {
    cln_tri_update_normal(Stl_Triedge(t, 0));
    EXPECT_GT(t->normal[2], 0) << "a triangle still turned over";
  }
  EXPECT_SOUND(f.m);
}

TEST(Repairs, AWaitingSoundLockStillKeepsTheFoldRepairOffASoundSurface) {
  // The same flipped triangle with a lock waiting, as the size passes run:
  // every edge still holds two triangles, so the lock's points cover it and
  // the fold repair leaves it; a lock that never collected its points
  // would let the repair unfold it.
  Fixture f(false, 8);  // the fold two cells away from the border
  Stl_Point *v = nullptr;
  for (Stl_Triangle *t : real_triangles(f.m))
    for (Stl_Point *p : t->vertex)
      if (std::fabs(p->x - 4) < 1e-6 && std::fabs(p->y - 4) < 1e-6) v = p;
  ASSERT_NE(v, nullptr);
  v->x = 4.6f, v->y = 5.4f;
  f.m.refreshAllNormals();
  const double cosMin = std::cos(15 * M_PI / 180);
  std::vector<const Stl_Point *> points;
  f.b.soundPending = &points;
  f.m.detectionList(true);
  f.b.overlap(0, cosMin);  // nothing listed: the points wait
  EXPECT_EQ(f.b.soundPoints, nullptr);
  ASSERT_GE(f.b.detectOverlaps(cosMin), 1);
  f.b.overlap(0, cosMin);
  ASSERT_EQ(f.b.soundPoints, &points);
  EXPECT_FALSE(points.empty());
  int turned = 0;
  for (Stl_Triangle *t : real_triangles(f.m)) {
    cln_tri_update_normal(Stl_Triedge(t, 0));
    turned += t->normal[2] < 0;
  }
  EXPECT_EQ(turned, 1);
  f.b.soundPoints = nullptr;
  f.b.soundPending = nullptr;
}

namespace {

// Folds one triangle of the middle pair of a two-sheet fixture up over its
// neighbour, one domain of positive volume; the folded edge.
std::pair<Stl_Triangle *, int> fold_middle_pair(Fixture &f) {
  f.m.buildDomains(0);
  Stl_Triangle *t = nullptr;
  int e = 0;
  for (Stl_Triangle *u : real_triangles(f.m))
    for (int k = 0; k < 3; ++k) {
      const Stl_Triangle *n = cln_link_triangle(u->neighbour[k]);
      if (!t && n && n->real() && u->vertex[k]->z == 0) t = u, e = k;
    }
  if (!t) return {nullptr, 0};
  const Stl_Triedge g = Stl_Triedge::fromLink(t->neighbour[e]);
  Stl_Point *aF = t->vertex[e];
  const Stl_Point *aG = g.triangle->vertex[g.edge];
  // Mirror aF across the shared edge, slightly lifted: the pair folds.
  const Stl_Point *p = t->vertex[kNext[e]], *q = t->vertex[kPrev[e]];
  const double ex = q->x - p->x, ey = q->y - p->y, len2 = ex * ex + ey * ey;
  const double s = ((aF->x - p->x) * ex + (aF->y - p->y) * ey) / len2;
  const double fx = p->x + s * ex, fy = p->y + s * ey;
  aF->x = static_cast<float>(2 * fx - aF->x) * 0.5f + static_cast<float>(aG->x) * 0.5f;
  aF->y = static_cast<float>(2 * fy - aF->y) * 0.5f + static_cast<float>(aG->y) * 0.5f;
  aF->z = 0.001f;
  f.m.refreshAllNormals();
  for (Stl_Triangle *u : real_triangles(f.m)) u->flags = (u->flags & 0x7F) | (1 << 7);
  cln_pool_iter it;
  cln_pool_iter_init(&it, &f.m.domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) d->number = 1, d->volume = 1;
  return {t, e};
}

}  // namespace

TEST(Repairs, OverlapPushApartMovesBothApexesAlike) {
  Fixture f(false, 2);
  const auto [t, e] = fold_middle_pair(f);
  ASSERT_NE(t, nullptr);
  std::map<Stl_Point *, std::array<float, 3>> before;
  for (Stl_Triangle *u : real_triangles(f.m))
    for (Stl_Point *v : u->vertex) before[v] = {v->x, v->y, v->z};
  const double cosA = std::cos(15 * M_PI / 180);
  // An edge below 0.1 x the reference size: nothing, though folded.
  f.b.tolerance = 100;
  EXPECT_EQ(f.b.overlapFix(cln_make_link(t, e), -1, cosA, 0.01), 0);
  for (const auto &[v, xyz] : before) EXPECT_TRUE(v->x == xyz[0] && v->y == xyz[1] && v->z == xyz[2]);
  f.b.tolerance = 1e-3;
  EXPECT_EQ(f.b.overlapFix(cln_make_link(t, e), -1, cosA, 0.01), 5);
  // The two apexes of the last folded edge moved by the same distance, at most 5 tolGeom.
  std::vector<double> moves;
  for (const auto &[v, xyz] : before) {
    const double d = std::sqrt(std::pow(v->x - xyz[0], 2) + std::pow(v->y - xyz[1], 2) + std::pow(v->z - xyz[2], 2));
    if (d > 0) moves.push_back(d);
  }
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_NEAR(moves[0], moves[1], 1e-6);
  EXPECT_LE(moves[0], 5 * 0.01 + 1e-6);
  // The fold met again on later passes: the pushes add up to no more than
  // one push may move a point.
  for (int pass = 0; pass < 6; ++pass) f.b.overlapFix(cln_make_link(t, e), -1, cosA, 0.01);
  for (const auto &[v, xyz] : before)
    EXPECT_LE(std::sqrt(std::pow(v->x - xyz[0], 2) + std::pow(v->y - xyz[1], 2) + std::pow(v->z - xyz[2], 2)),
              5 * 0.01 + 1e-6);
  // Fixed apexes are never pushed.
  for (auto &[v, xyz] : before) {
    v->flags |= kPointFixed;
    xyz = {v->x, v->y, v->z};
  }
  EXPECT_EQ(f.b.overlapFix(cln_make_link(t, e), -1, cosA, 0.01), 5);
  for (const auto &[v, xyz] : before) EXPECT_TRUE(v->x == xyz[0] && v->y == xyz[1] && v->z == xyz[2]);
}

// An earlier repair moved the points sideways: the push counts that move, so
// no point ends farther than five tolerances from where it started.
TEST(Repairs, OverlapPushCountsWhatEarlierRepairsMoved) {
  const double tol = 0.01, cosA = std::cos(15 * M_PI / 180);
  struct Case {
    double carried;  // tolerances an earlier repair moved each point sideways (-1: none)
    double least, most;  // the farthest point's distance from its start, in tolerances
  } cases[] = {{-1, 2.5, 5}, {4.5, 4.5, 5}, {5.5, 5.5, 5.5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.carried);
    Fixture f(false, 2);
    const auto [t, e] = fold_middle_pair(f);
    ASSERT_NE(t, nullptr);
    f.b.tolerance = 1e-3;
    std::map<Stl_Point *, std::array<double, 3>> start;
    for (Stl_Triangle *u : real_triangles(f.m))
      for (Stl_Point *v : u->vertex) {
        start[v] = {v->x - std::max(c.carried, 0.0) * tol, v->y, v->z};
        if (c.carried >= 0) f.b.setStart(v, start[v].data());
      }
    const auto farthest = [&] {
      double most = 0;
      for (const auto &[v, s] : start)
        most = std::max(most, std::sqrt(std::pow(v->x - s[0], 2) + std::pow(v->y - s[1], 2) + std::pow(v->z - s[2], 2)));
      return most / tol;
    };
    EXPECT_EQ(f.b.overlapFix(cln_make_link(t, e), -1, cosA, tol), 5);
    EXPECT_EQ(f.b.chainRefused, c.carried < 0 ? 0 : 1);
    EXPECT_GE(farthest(), c.least - 1e-4);
    EXPECT_LE(farthest(), c.most + 1e-4);
    // Met again: it goes no farther.
    for (int pass = 0; pass < 4; ++pass) f.b.overlapFix(cln_make_link(t, e), -1, cosA, tol);
    EXPECT_LE(farthest(), c.most + 1e-4);
  }
}

TEST(Repairs, ApexNearAnEndIsMergedAndRequiredEdgeStopsTheSplit) {
  Fixture f(false, 4);
  Stl_Triangle *t = nullptr;
  int e = 0;
  for (Stl_Triangle *u : real_triangles(f.m)) {
    Stl_Triedge te(u, 0);
    double h, r, s;
    te.isBadShape(&h, &r, &s, 0, 0);
    Stl_Point *a = u->vertex[te.edge];
    if (a->x > 0.5 && a->x < 3.5 && a->y > 0.5 && a->y < 3.5 && cln_link_triangle(u->neighbour[te.edge])->real()) {
      t = u, e = te.edge;
      break;
    }
  }
  ASSERT_NE(t, nullptr);
  Stl_Point *a = t->vertex[e], *o = t->vertex[kNext[e]];
  // The apex dropped onto the long edge next to O: merged into O.
  move_towards(a, o, 0.999);
  const auto before = topology(f.m).triangles;
  f.m.flattenApex(t, e);
  EXPECT_EQ(topology(f.m).triangles, before - 2);
  EXPECT_FALSE(used(f.m, a) && used(f.m, o));
  EXPECT_SOUND(f.m);
}

TEST(Repairs, BadShapeDecisions) {
  // T = (A, O, X) on O = (0, 0), X = (4, 0) beside N = (B, X, O): by where
  // A and B stand, T is not bad (0), its edge O-X is flipped to A-B (1), or
  // a cap flatter than the tolerance is flattened (2: A goes onto O-X, N is
  // split there).
  struct Case {
    const char *name;
    double ax, ay, bx, by;
    int answer, triangles_after;
  };
  const Case cases[] = {
      {"no longer bad", 2, 2, 2, -2, 0, 2},
      {"a useful flip, A-B far from O and X", 2, 0.3, 2, -0.3, 1, 2},
      {"a flat cap next to X", 3.9995, 0.0005, 4.3, -2, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stl_Bool b{0.1, 10, 1e-4};
    Stl_Maillage &m = *b.mesh;
    build(m, {{c.ax, c.ay, 0}, {0, 0, 0}, {4, 0, 0}, {c.bx, c.by, 0}}, {{1, 2, 3}, {4, 3, 2}});
    link_opposite(m);
    m.collectFreeEdges(0);
    m.refreshAllNormals();
    m.computeEdgeLengthStats();
    Stl_Triangle *t = nullptr;
    for (Stl_Triangle *u : real_triangles(m))
      if (u->vertex[0] == point(m, 1)) t = u;
    ASSERT_NE(t, nullptr);
    const double area = topology(m).area;
    EXPECT_EQ(b.badShapeFix(cln_make_link(t, 0), 0.5, 0.5, 0.01, 0.9), c.answer);
    EXPECT_EQ(topology(m).triangles, c.triangles_after);
    EXPECT_NEAR(topology(m).area, area, 2e-3);
    // The apex gone; a short edge is left for the small-size repair.
    if (c.answer == 2) {
      EXPECT_FALSE(used(m, point(m, 1)));
    }
    EXPECT_SOUND(m);
  }
}

TEST(Repairs, SplitAndSwapNeedsAnObtuseCornerAndAFreeEdge) {
  // T = (A, O, X) nearly flat on O-X, its neighbour N = (B, X, O) with the
  // corner at X of about 171 degrees: the edge O-B opposite it is split at
  // X's foot and O-X flipped. A corner of N below 154 degrees, or O-B
  // required, refuses with no point made; flag 0 only makes the point.
  struct Case {
    const char *name;
    double bx, by;
    bool required;
    int flag, answer;
    long points_added;
  };
  const Case cases[] = {
      {"split and flip", 6, -0.3, false, -1, 1, 1},
      {"the point only", 6, -0.3, false, 0, 1, 1},
      {"both corners below 154 degrees", 2, -2, false, -1, 0, 0},
      {"the edge opposite required", 6, -0.3, true, -1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stl_Bool b{0.1, 10, 1e-4};
    Stl_Maillage &m = *b.mesh;
    build(m, {{2, 0.05, 0}, {0, 0, 0}, {4, 0, 0}, {c.bx, c.by, 0}}, {{1, 2, 3}, {4, 3, 2}});
    link_opposite(m);
    m.collectFreeEdges(0);
    m.refreshAllNormals();
    m.computeEdgeLengthStats();
    m.meanEdge = 0.1;
    m.tolerance = 0.01;
    Stl_Triangle *t = nullptr, *n = nullptr;
    for (Stl_Triangle *u : real_triangles(m)) (u->vertex[0] == point(m, 1) ? t : n) = u;
    ASSERT_TRUE(t && n);
    if (c.required) n->edgeFlags[1] |= kEdgeRequired;  // O-B, opposite X
    const double area = topology(m).area;
    const auto points = m.points.liveCount;
    EXPECT_EQ(m.splitAndSwap(t, 0, c.flag, 0.1), c.answer);
    EXPECT_EQ(static_cast<long>(m.points.liveCount - points), c.points_added);
    EXPECT_NEAR(topology(m).area, area, 1e-6);
    if (c.flag != 0) {
      EXPECT_SOUND(m);
    }
    if (c.answer == 1 && c.flag != 0) {
      EXPECT_EQ(topology(m).triangles, 3);  // N split in two, then O-X flipped: no edge O-X left
      bool flat_edge_left = false;
      for (Stl_Triangle *u : real_triangles(m))
        for (int k = 0; k < 3; ++k) {
          const Stl_Point *from = u->vertex[kNext[k]], *to = u->vertex[kPrev[k]];
          flat_edge_left = flat_edge_left || (from == point(m, 2) && to == point(m, 3)) ||
                           (from == point(m, 3) && to == point(m, 2));
        }
      EXPECT_FALSE(flat_edge_left);
    }
  }
}

TEST(Repairs, ApexOverTheMiddleGetsItsFootAndRecords) {
  Fixture f(false, 4);
  Stl_Triangle *t = nullptr;
  int e = 0;
  for (Stl_Triangle *u : real_triangles(f.m)) {
    Stl_Triedge te(u, 0);
    double h, r, s;
    te.isBadShape(&h, &r, &s, 0, 0);
    Stl_Point *a = u->vertex[te.edge];
    if (a->x > 0.5 && a->x < 3.5 && a->y > 0.5 && a->y < 3.5 && cln_link_triangle(u->neighbour[te.edge])->real()) {
      t = u, e = te.edge;
      break;
    }
  }
  ASSERT_NE(t, nullptr);
  Stl_Point *a = t->vertex[e], *o = t->vertex[kNext[e]], *x = t->vertex[kPrev[e]];
  const float mx = (o->x + x->x) / 2, my = (o->y + x->y) / 2;
  a->x = mx + 0.001f * (a->x - mx), a->y = my + 0.001f * (a->y - my);
  cln_pool *list = f.m.detectionList(true);
  const auto points = f.m.points.liveCount;
  const int before = topology(f.m).triangles;
  f.m.flattenApex(t, e);
  const Topology after = topology(f.m);
  EXPECT_EQ(f.m.points.liveCount, points + 1);
  EXPECT_EQ(after.triangles, before);  // two made by the split, two gone with the apex
  EXPECT_NEAR(after.area, 16, 1e-3);
  int kind2 = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  std::set<std::uint64_t> items;
  for (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it)); w;
       w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it)))
    if (*w == 2) {
      ++kind2;
      auto *item = static_cast<std::uint64_t *>(cln_pool_iter_next(&it));
      EXPECT_TRUE(items.insert(*item & ~std::uint64_t(3)).second) << "a triangle recorded twice";
    }
  EXPECT_GE(kind2, 3);
  EXPECT_SOUND(f.m);

  // The same on a required edge: no point made, nothing changed.
  Fixture g(false, 4);
  for (Stl_Triangle *u : real_triangles(g.m)) {
    Stl_Triedge te(u, 0);
    double h, r, s;
    te.isBadShape(&h, &r, &s, 0, 0);
    Stl_Point *ap = u->vertex[te.edge];
    if (ap->x > 0.5 && ap->x < 3.5 && ap->y > 0.5 && ap->y < 3.5 && cln_link_triangle(u->neighbour[te.edge])->real()) {
      t = u, e = te.edge;
      break;
    }
  }
  t->edgeFlags[e] |= kEdgeRequired;
  a = t->vertex[e], o = t->vertex[kNext[e]], x = t->vertex[kPrev[e]];
  a->x = (o->x + x->x) / 2 + 0.001f, a->y = (o->y + x->y) / 2;
  const auto gPoints = g.m.points.liveCount;
  g.m.flattenApex(t, e);
  EXPECT_EQ(g.m.points.liveCount, gPoints);
  EXPECT_SOUND(g.m);
}

TEST(Repairs, PassLoopVisitsAppendedItemsAndRaisesMemoryFailures) {
  Fixture f(true, 2);
  cln_pool *list = f.m.detectionList(true);
  // Only kind words and terminators: nothing is repaired.
  for (std::uint64_t w : {3, 0, 22, 0}) *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = w;
  EXPECT_EQ(f.b.smallSize(0.05), 0);
  EXPECT_EQ(f.b.badShape(0.01, 0.05, 0.9), 0);
  // A fan push appends each unmarked triangle once.
  Stl_Triangle *t = real_triangles(f.m)[0];
  Stl_VertexFan fan{};
  fan.startAt(cln_make_link(t, 0));
  const auto words = list->liveCount;
  f.b.pushFan(fan);
  const auto once = list->liveCount;
  EXPECT_EQ(once - words, 2u * 6u);  // a vertex of valence 6 (or 5 at an icosahedron corner)
  f.b.pushFan(fan);
  EXPECT_EQ(list->liveCount, once);
}

TEST(Repairs, PassLoopClosesTheFeedingPastItsLimit) {
  // Many short edges far apart: their collapses append the survivors' fans
  // to the list, past 3,999 words in one pass, which closes the feeding;
  // a few leave it open. Either way every short edge goes.
  for (int wanted : {20, 320}) {
    SCOPED_TRACE(wanted);
    Fixture f(true, 4);
    std::set<const Stl_Point *> taken;
    int made = 0;
    for (Stl_Triangle *t : real_triangles(f.m)) {
      if (made == wanted) break;
      Stl_Point *o = t->vertex[1], *x = t->vertex[2];
      bool apart = true;  // no point of t's or of its neighbours' already used
      for (int k = 0; k < 3 && apart; ++k) {
        const Stl_Triangle *n = cln_link_triangle(t->neighbour[k]);
        for (const Stl_Point *v : n->vertex) apart = apart && !taken.count(v);
        apart = apart && !taken.count(t->vertex[k]);
      }
      if (!apart) continue;
      for (int k = 0; k < 3; ++k) {
        taken.insert(t->vertex[k]);
        for (const Stl_Point *v : cln_link_triangle(t->neighbour[k])->vertex) taken.insert(v);
      }
      move_towards(o, x, 0.995);
      ++made;
    }
    ASSERT_EQ(made, wanted);
    f.m.refreshAllNormals();
    f.b.detectSmallEdges(0.01);
    EXPECT_GE(f.b.smallSize(0.01), wanted);
    EXPECT_EQ(f.m.defectListOpen, wanted > 100 ? 0 : -1);
    EXPECT_GT(topology(f.m).shortestEdge, 0.01);
    EXPECT_TRUE(topology(f.m).closedAndOriented());
  }
}

TEST(Repairs, PassLoopPassesARaisedTextOn) {
  // The debug stop raises a text at the next modification: the pass says
  // "throw debug return" and lets the text go up; no item is counted as a
  // failed repair ("1!warning").
  Fixture f(true, 2);
  int e = 0;
  Stl_Triangle *t = f.edge_from(point(f.m, 1), e);
  move_towards(t->vertex[kNext[e]], t->vertex[kPrev[e]], 0.995);
  f.m.refreshAllNormals();
  f.b.detectSmallEdges(0.05);
  recorder said(f.m);
  f.m.setLevels(-(f.m.checkpointCounter + 1), 3);
  bool raised = false;
  try {
    f.b.smallSize(0.05);
  } catch (const cln_error &error) {
    raised = true;
    EXPECT_STREQ(error.what(), "debug_return");
  }
  EXPECT_TRUE(raised);
  EXPECT_TRUE(said.said("throw debug return"));
  EXPECT_EQ(said.count("!warning"), 0);
}

TEST(Repairs, PassLoopNeverSwallowsAFailedAllocation) {
  // Every allocation of the pass failing in turn: the pass either meets no
  // failure or leaves with "not enough memory"; it never goes on as if the
  // repair had merely failed.
  int raised = 0;
  for (long k = 0;; ++k) {
    SCOPED_TRACE(k);
    std::optional<Fixture> f;
    Stl_Triangle *t = nullptr;
    {
      qv_test::allocation_failures_held hold;
      f.emplace(true, 2);
      int e = 0;
      t = f->edge_from(point(f->m, 1), e);
      move_towards(t->vertex[kNext[e]], t->vertex[kPrev[e]], 0.995);
      f->m.refreshAllNormals();
      f->b.detectSmallEdges(0.05);
      // Skipped words up to a block's end: the survivor's fan the repair
      // appends needs a new block.
      cln_pool *list = f->m.detectionList(false);
      while (list->liveCount % 1024 != 1023) *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = 0;
    }
    qv_test::fail_allocation_after(k);
    bool left = false;
    try {
      f->b.smallSize(0.05);
    } catch (const cln_error &error) {
      left = true;
      EXPECT_STREQ(error.what(), "not enough memory");
    }
    const bool failed = qv_test::allocation_failed();
    qv_test::fail_allocation_after(-1);
    EXPECT_EQ(left, failed);
    raised += left;
    if (!failed) break;
  }
  EXPECT_GT(raised, 0);
}

// ---------------------------------------------------------------- bridges

// Two closed cones whose apexes are one point.
void two_cones(Stl_Maillage &mesh) {
  std::vector<point3> pts = {{0, 0, 0}};
  std::vector<tri3> tris;
  for (int side : {1, -1}) {
    const int ring = static_cast<int>(pts.size()) + 1;
    for (int i = 0; i < 6; ++i)
      pts.push_back({std::cos(i * M_PI / 3), std::sin(i * M_PI / 3), side * 1.0});
    pts.push_back({0, 0, side * 1.2});
    const int cap = ring + 6;
    for (int i = 0; i < 6; ++i) {
      const int a = ring + i, b = ring + (i + 1) % 6;
      if (side > 0) tris.push_back({1, b, a}), tris.push_back({a, b, cap});
      else tris.push_back({1, a, b}), tris.push_back({b, a, cap});
    }
  }
  build(mesh, pts, tris);
  link_opposite(mesh);
  mesh.refreshAllNormals();
}

TEST(Bridges, TouchingConesGetOneApexEach) {
  // The rule sets the copy 1.5 x max(overlap distance, tolerance) = 0.03 off;
  // a limit below that shortens it, one above it or none leaves it.
  const struct {
    double limit, offset;
    int bounded;
  } rows[] = {{0, 0.03, 0}, {0.012, 0.012, 1}, {0.05, 0.03, 0}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.limit);
    Stl_Bool b(0.1, 10, 1e-4);
    two_cones(*b.mesh);
    b.overlapDistance = 0.02, b.tolerance = 0.01;
    b.bridgeOffsetLimit = row.limit;
    b.mesh->detectionList(true);
    ASSERT_EQ(b.detectPointBridges(), 1);
    const auto points = b.mesh->points.liveCount;
    EXPECT_EQ(b.fixPointBridges(), 1);
    EXPECT_EQ(b.bridgeOffsetsBounded, row.bounded);
    EXPECT_EQ(b.mesh->points.liveCount, points + 1);
    Stl_Point *apex = point(*b.mesh, 1);
    std::set<const Stl_Point *> apexes;
    for (Stl_Triangle *t : real_triangles(*b.mesh))
      for (Stl_Point *p : t->vertex)
        if (std::fabs(p->x) < 1e-6 && std::fabs(p->y) < 1e-6 && std::fabs(p->z) < 0.5) apexes.insert(p);
    ASSERT_EQ(apexes.size(), 2u);
    for (const Stl_Point *p : apexes)
      if (p != apex) {
        EXPECT_NEAR(std::fabs(p->z - apex->z), row.offset, 1e-6);
      }
    // The copy went into its own cone: each cone keeps to its side of the
    // old apex's plane and the two share no point, so they do not touch.
    for (Stl_Triangle *t : real_triangles(*b.mesh)) {
      const double z = t->vertex[0]->z + t->vertex[1]->z + t->vertex[2]->z;
      bool hasOldApex = false;
      for (const Stl_Point *p : t->vertex) {
        EXPECT_GE(p->z * z, 0) << "a corner on the other cone's side";
        hasOldApex |= p == apex;
      }
      if (hasOldApex) {
        for (const Stl_Point *p : t->vertex) EXPECT_TRUE(p == apex || p->z * z > 0);
      }
    }
    EXPECT_TRUE(topology(*b.mesh).closedAndOriented());
    EXPECT_SOUND(*b.mesh);
    // Nothing left to split.
    b.mesh->detectionList(true);
    EXPECT_EQ(b.detectPointBridges(), 0);
  }
}

TEST(Bridges, FansMeetingAlongAnOpenSeamAreNoBridges) {
  // A 4 x 4 sheet cut open along x = 2: the seam's inner vertices join two
  // fans (left and right) that also share the seam's next vertices. That
  // is a seam for the sewing, not a bridge: splitting a vertex there would
  // keep it open. The cones' apex, where two fans meet at one point only,
  // still is one (TouchingConesGetOneApexEach).
  Stl_Bool b(0.1, 10, 1e-4);
  Stl_Maillage &m = *b.mesh;
  grid(m, 4);
  link_opposite(m);
  for (Stl_Triangle *t : real_triangles(m))
    for (int k = 0; k < 3; ++k) {
      const Stl_Point *s = t->vertex[kNext[k]], *e = t->vertex[kPrev[k]];
      if (std::fabs(s->x - 2) < 1e-6 && std::fabs(e->x - 2) < 1e-6) t->neighbour[k] = 0;
    }
  m.collectFreeEdges(0);
  m.refreshAllNormals();
  m.detectionList(true);
  EXPECT_EQ(b.detectPointBridges(), 0);
  EXPECT_EQ(b.fixPointBridges(), 0);
  EXPECT_SOUND(m);
}

TEST(Bridges, VerticesOfAnEdgeOfThreeSheetsAreNoBridges) {
  // A book of three pages along the x axis: the spine's edges are shared
  // by three triangles; its vertices join the pages through those edges,
  // so none is a point bridge (splitting one would open the spine).
  Stl_Bool b(0.1, 10, 1e-4);
  Stl_Maillage &m = *b.mesh;
  std::vector<point3> pts;
  std::vector<tri3> tris;
  for (int i = 0; i <= 3; ++i) pts.push_back({double(i), 0, 0});
  const double dirs[3][2] = {{1, 0}, {-0.5, 0.866}, {-0.5, -0.866}};
  for (const auto &d : dirs) {
    const int base = static_cast<int>(pts.size()) + 1;
    for (int i = 0; i <= 3; ++i) pts.push_back({double(i), d[0], d[1]});
    for (int i = 0; i < 3; ++i) {
      tris.push_back({i + 1, i + 2, base + i});
      tris.push_back({i + 2, base + i + 1, base + i});
    }
  }
  build(m, pts, tris);
  link_opposite(m);
  m.refreshAllNormals();
  b.overlapDistance = 0.02, b.tolerance = 0.01;
  m.detectionList(true);
  EXPECT_EQ(b.detectPointBridges(), 0);
  // Two cones touching at their apex still are one.
  Stl_Bool c(0.1, 10, 1e-4);
  two_cones(*c.mesh);
  c.mesh->detectionList(true);
  EXPECT_EQ(c.detectPointBridges(), 1);
}

TEST(Bridges, FoldedPairsAreRepairedByCoplanarity) {
  Stl_Bool b(0.1, 10, 1e-4);
  Stl_Maillage &m = *b.mesh;
  // Edge P-Q on the x axis; A, B in the plane z = 0, C, D in the plane y = 0.
  build(m, {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.5, 0, 1}, {0.5, 0, -1}},
        {{1, 2, 3}, {2, 1, 4}, {1, 2, 5}, {2, 1, 6}});
  auto t = real_triangles(m);
  m.refreshAllNormals();
  // Mis-paired: A with D and C with B.
  const auto link = [](Stl_Triangle *u, Stl_Triangle *v) {
    u->neighbour[2] = cln_make_link(v, 2);
    v->neighbour[2] = cln_make_link(u, 2);
  };
  link(t[0], t[3]);
  link(t[2], t[1]);
  m.detectionList(true);
  ASSERT_GE(b.detectEdgeBridges(), 1);
  b.fixEdgeBridges();
  EXPECT_EQ(cln_link_triangle(t[0]->neighbour[2]), t[1]);
  EXPECT_EQ(cln_link_triangle(t[1]->neighbour[2]), t[0]);
  EXPECT_EQ(cln_link_triangle(t[2]->neighbour[2]), t[3]);
  EXPECT_EQ(cln_link_triangle(t[3]->neighbour[2]), t[2]);
  // A record whose edge has no third triangle is left as it is.
  Stl_Bool lone(0.1, 10, 1e-4);
  build(*lone.mesh, {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}}, {{1, 2, 3}, {2, 1, 4}});
  link_opposite(*lone.mesh);
  auto u = real_triangles(*lone.mesh);
  const auto keep = u[0]->neighbour[2];
  EXPECT_EQ(lone.repairEdgeBridge(cln_make_link(u[0], 2)), 0);
  EXPECT_EQ(u[0]->neighbour[2], keep);
}

// ---------------------------------------------------------------- end to end

using qv_surfaces::Surface;

// Each triangle of the sphere cut in three at a point next to one corner
// (needles along two edges and a tiny edge), or next to an edge's middle (a cap).
Surface cut_sphere(bool needles) {
  Surface s = qv_surfaces::icosphere(3);
  const std::size_t n = s.triangles.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto t = s.triangles[i];
    const auto &a = s.xyz[std::size_t(t[0])], &b = s.xyz[std::size_t(t[1])], &c = s.xyz[std::size_t(t[2])];
    std::array<double, 3> p;
    for (int k = 0; k < 3; ++k) {
      const double g = (a[k] + b[k] + c[k]) / 3, mid = (a[k] + b[k]) / 2;
      p[k] = needles ? c[k] + 0.01 * (g - c[k]) : mid + 0.01 * (c[k] - mid);
    }
    const int q = static_cast<int>(s.xyz.size());
    s.xyz.push_back(p);
    s.triangles[i] = {t[0], t[1], q};
    s.triangles.push_back({t[1], t[2], q});
    s.triangles.push_back({t[2], t[0], q});
  }
  return s;
}


// Distance from p to triangle (a, b, c): to its plane when the foot lies
// inside, else to the nearest of its edges.
double point_triangle_distance(const std::array<double, 3> &p, const std::array<double, 3> &a,
                               const std::array<double, 3> &b, const std::array<double, 3> &c) {
  using V = std::array<double, 3>;
  const auto sub = [](const V &x, const V &y) { return V{x[0] - y[0], x[1] - y[1], x[2] - y[2]}; };
  const auto dot = [](const V &x, const V &y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  const auto cross = [](const V &x, const V &y) {
    return V{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  };
  const auto segment = [&](const V &s, const V &t) {
    const V d = sub(t, s), w = sub(p, s);
    const double l2 = dot(d, d), u = l2 > 0 ? std::clamp(dot(w, d) / l2, 0.0, 1.0) : 0;
    const V r = {w[0] - u * d[0], w[1] - u * d[1], w[2] - u * d[2]};
    return std::sqrt(dot(r, r));
  };
  const V n = cross(sub(b, a), sub(c, a));
  const double nn = std::sqrt(dot(n, n));
  if (nn > 0) {
    const bool inside = dot(cross(sub(b, a), sub(p, a)), n) >= 0 && dot(cross(sub(c, b), sub(p, b)), n) >= 0 &&
                        dot(cross(sub(a, c), sub(p, c)), n) >= 0;
    if (inside) return std::fabs(dot(sub(p, a), n)) / nn;
  }
  return std::min({segment(a, b), segment(b, c), segment(c, a)});
}

TEST(RepairsEndToEnd, NeedlesAndCapsOfASphereAreRemoved) {
  for (bool needles : {true, false}) {
    SCOPED_TRACE(needles ? "needles" : "caps");
    const Surface input = cut_sphere(needles);
    quorvane_context_t *context = quorvane_context_new();
    qv_test::MessageRecorder recorder;
    recorder.install(context);
    quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
    quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, input);
    ASSERT_EQ(quorvane_cleaner_set_surface_mesh(session, mesh), 0);
    ASSERT_EQ(quorvane_cleaner_set_param(session, "fine_tuning_command", "DEFAUT_INTER OFF"), 0);
    ASSERT_EQ(quorvane_cleaner_set_param(session, "resolution_length", "0.01r"), 0);
    EXPECT_EQ(quorvane_cleaner_fix(session), 0) << recorder.text();
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_cleaner_get_mesh(session, &out), 0);
    const Surface result = cln_test::triangles_of(out);
    const auto topo = qv_surfaces::surface_topology(result);
    EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
    const double sizeMin = 0.01 * 2 * std::sqrt(3.0), tolGeom = sizeMin / 5;
    // No edge below 0.1 sizeMin, no triangle below the run's ratio (0.05).
    int bad = 0;
    for (const auto &t : result.triangles) {
      double l[3], area2;
      const auto &a = result.xyz[std::size_t(t[0])], &b = result.xyz[std::size_t(t[1])], &c = result.xyz[std::size_t(t[2])];
      const auto d = [](const std::array<double, 3> &p, const std::array<double, 3> &q) {
        return std::sqrt(std::pow(p[0] - q[0], 2) + std::pow(p[1] - q[1], 2) + std::pow(p[2] - q[2], 2));
      };
      l[0] = d(b, c), l[1] = d(c, a), l[2] = d(a, b);
      const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      area2 = std::sqrt(std::pow(u[1] * v[2] - u[2] * v[1], 2) + std::pow(u[2] * v[0] - u[0] * v[2], 2) +
                        std::pow(u[0] * v[1] - u[1] * v[0], 2));
      const double longest = std::max({l[0], l[1], l[2]});
      const double ratio = area2 / longest / (0.8660254037844386 * longest);
      if (std::min({l[0], l[1], l[2]}) < 0.1 * sizeMin || ratio < 0.05) ++bad;
    }
    EXPECT_EQ(bad, 0);
    if (needles) EXPECT_LT(result.triangles.size(), input.triangles.size());
    else EXPECT_LE(result.triangles.size(), input.triangles.size());
    // Every output vertex lies within tolGeom of the input surface.
    double worst = 0;
    for (const auto &p : result.xyz) {
      double best = 1e30;
      for (const auto &t : input.triangles) {
        const auto &a = input.xyz[std::size_t(t[0])];
        if (std::fabs(a[0] - p[0]) + std::fabs(a[1] - p[1]) + std::fabs(a[2] - p[2]) > 0.5) continue;
        best = std::min(best, point_triangle_distance(p, a, input.xyz[std::size_t(t[1])], input.xyz[std::size_t(t[2])]));
      }
      worst = std::max(worst, best);
    }
    EXPECT_LT(worst, tolGeom);
    quorvane_cleaner_regain_mesh(session);
    quorvane_cleaner_session_delete(session);
    quorvane_mesh_delete(mesh);
    quorvane_context_delete(context);
  }
}

// A surface cleaned with the bench's parameters: the input, the result and
// the fix's status.
struct clean_run {
  Surface input, result;
  int status = -1;
  std::string log;
};

// With closed_result when given.
clean_run clean_surface(const Surface &input, const char *closedResult) {
  clean_run r;
  r.input = input;
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, r.input);
  if (quorvane_cleaner_set_surface_mesh(session, mesh) == 0 &&
      quorvane_cleaner_set_param(session, "min_hole_size", "0.2r") == 0 &&
      quorvane_cleaner_set_param(session, "split_bridges", "only_points") == 0 &&
      (!closedResult || quorvane_cleaner_set_param(session, "closed_result", closedResult) == 0)) {
    r.status = quorvane_cleaner_fix(session);
    quorvane_mesh_t *out = nullptr;
    if (quorvane_cleaner_get_mesh(session, &out) == 0) {
      r.result = cln_test::triangles_of(out);
      quorvane_cleaner_regain_mesh(session);
    }
  }
  r.log = recorder.text();
  quorvane_cleaner_session_delete(session);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  return r;
}

// The largest distance from the points to the surface's triangles.
double farthest_from(const Surface &surface, const std::vector<std::array<double, 3>> &points) {
  double worst = 0;
  for (const auto &p : points) {
    double best = 1e30;
    for (const auto &t : surface.triangles)
      best = std::min(best, point_triangle_distance(p, surface.xyz[std::size_t(t[0])], surface.xyz[std::size_t(t[1])],
                                                    surface.xyz[std::size_t(t[2])]));
    worst = std::max(worst, best);
  }
  return worst;
}

// A closed wing 170 long, swept and tapered from a chord of 50, its top
// flat at y = 3 and its bottom meeting the top in a trailing edge of 4
// degrees: the top's last panel is a sliver 0.02 wide, so each point of the
// trailing edge is the centre of a fold (top against bottom). Four chordwise
// panels on each skin, four spans; outward normals.
Surface thin_wing() {
  const int n = 4, spans = 4;
  const double span = 170, thickness = 3;
  Surface s;
  std::vector<std::vector<int>> sections;
  for (int j = 0; j <= spans; ++j) {
    const double z = span * j / spans, lead = 0.1 * z, chord = 50 * (1 - 0.3 * j / spans);
    std::vector<int> loop;  // the top from the leading to the trailing edge, then the bottom back
    const auto add = [&](double u, double y) {
      loop.push_back(static_cast<int>(s.xyz.size()));
      s.xyz.push_back({lead + chord * u, y, z});
    };
    const auto station = [&](int i) { return 0.5 * (1 - std::cos(M_PI * i / n)); };
    for (int i = 0; i <= n; ++i) add(i == n - 1 ? 1 - 4e-4 : station(i), thickness);
    for (int i = n - 1; i >= 1; --i)
      add(station(i), thickness * (1 - std::sin(M_PI * std::pow(station(i), 0.37))));
    sections.push_back(loop);
  }
  const int m = 2 * n;
  for (int j = 0; j < spans; ++j)
    for (int i = 0; i < m; ++i) {
      const auto &u = sections[std::size_t(j)], &w = sections[std::size_t(j + 1)];
      const int a = u[std::size_t(i)], b = u[std::size_t((i + 1) % m)], c = w[std::size_t((i + 1) % m)],
                d = w[std::size_t(i)];
      s.triangles.push_back({a, b, c});
      s.triangles.push_back({a, c, d});
    }
  // The end caps: strips between top and bottom, a triangle at each edge.
  for (int end = 0; end < 2; ++end) {
    const auto &l = sections[std::size_t(end ? spans : 0)];
    const auto cap = [&](int a, int b, int c) {
      if (end) std::swap(b, c);
      s.triangles.push_back({l[std::size_t(a)], l[std::size_t(b)], l[std::size_t(c)]});
    };
    for (int i = 0; i < n; ++i) {
      const int bottom = (m - i) % m, nextBottom = m - i - 1;
      if (i == 0) {
        cap(i, nextBottom, i + 1);
      } else {
        cap(i, bottom, i + 1);
        if (i < n - 1) cap(i + 1, bottom, nextBottom);
      }
    }
  }
  double volume = 0;
  for (const auto &t : s.triangles) {
    const auto &a = s.xyz[std::size_t(t[0])], &b = s.xyz[std::size_t(t[1])], &c = s.xyz[std::size_t(t[2])];
    volume += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  if (volume < 0)
    for (auto &t : s.triangles) std::swap(t[1], t[2]);
  return s;
}

// The fold repair flattened a fold's centre onto the far edge of its
// folded triangle however far that was: on the thin wing, the trailing
// edge's corners went 5.1 and 7.3 units (the result then 3.8e-3 of the
// diagonal from the input). The
// repaired wing lies within 1e-3 of the diagonal from the input, at its
// vertices and at its triangles' centroids.
TEST(RepairsEndToEnd, FoldsOfAThinWingMoveNoPointThroughItsSkin) {
  const Surface wing = thin_wing();
  ASSERT_TRUE(qv_surfaces::surface_topology(wing).closed());
  const clean_run run = clean_surface(wing, nullptr);
  EXPECT_EQ(run.status, 0) << run.log;
  const Surface &input = run.input, &result = run.result;
  const auto topo = qv_surfaces::surface_topology(result);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
  std::array<double, 3> lo = input.xyz[0], hi = input.xyz[0];
  for (const auto &p : input.xyz)
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  const double diagonal = std::sqrt(std::pow(hi[0] - lo[0], 2) + std::pow(hi[1] - lo[1], 2) + std::pow(hi[2] - lo[2], 2));
  std::vector<std::array<double, 3>> probes = result.xyz;
  for (const auto &t : result.triangles) {
    std::array<double, 3> g{};
    for (int v : t)
      for (int k = 0; k < 3; ++k) g[k] += result.xyz[std::size_t(v)][k] / 3;
    probes.push_back(g);
  }
  EXPECT_LT(farthest_from(input, probes), 1e-3 * diagonal);
}

// An open patch 5 units across, curved (z = 0.02 (x^2 + y^2)), of 10 x 10
// squares cut in two; the point in the middle is moved a quarter square past
// the far edge of one of its triangles, and that triangle is written the
// other way round: it lies over its three neighbours, each edge run the same
// way by both, its normal like theirs.
Surface facet_folded_over_its_neighbours() {
  const int n = 10;
  const double side = 5, h = side / n;
  const auto id = [&](int i, int j) { return i * (n + 1) + j; };
  const auto lift = [](double x, double y) { return std::array<double, 3>{x, y, 0.02 * (x * x + y * y)}; };
  Surface s;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) s.xyz.push_back(lift(i * h, j * h));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      s.triangles.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      s.triangles.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  const int c = n / 2, p = id(c, c), a = id(c + 1, c), b = id(c + 1, c + 1);
  s.xyz[std::size_t(p)] = lift((c + 1.25) * h, (c + 0.5) * h);
  for (auto &t : s.triangles)
    if (t == std::array<int, 3>{p, a, b}) std::swap(t[1], t[2]);
  return s;
}

// Such a facet: the fan of each of its points turns twice there. Its fans
// go and the hole pass fills their ring; before, the fold stayed with edges
// of three and reversed ones. Only the patch's rim is left open (so the fix
// reports defects), every point near the input.
TEST(RepairsEndToEnd, AFacetFoldedOverItsNeighboursIsOpenedAndFilled) {
  const Surface patch = facet_folded_over_its_neighbours();
  ASSERT_EQ(qv_surfaces::surface_topology(patch).misoriented_edges, 3);
  const clean_run run = clean_surface(patch, nullptr);
  ASSERT_FALSE(run.result.triangles.empty()) << run.log;
  const Surface &result = run.result;
  const auto topo = qv_surfaces::surface_topology(result);
  EXPECT_EQ(topo.nonmanifold_edges, 0);
  EXPECT_EQ(topo.misoriented_edges, 0);
  EXPECT_EQ(topo.nonmanifold_vertices, 0);
  // One open loop: the rim.
  std::map<int, std::vector<int>> rim;
  {
    std::map<std::pair<int, int>, int> held;
    for (const auto &t : result.triangles)
      for (int k = 0; k < 3; ++k) ++held[{std::min(t[k], t[(k + 1) % 3]), std::max(t[k], t[(k + 1) % 3])}];
    for (const auto &e : held)
      if (e.second == 1) rim[e.first.first].push_back(e.first.second), rim[e.first.second].push_back(e.first.first);
  }
  ASSERT_FALSE(rim.empty());
  std::set<int> reached{rim.begin()->first};
  for (std::vector<int> todo{rim.begin()->first}; !todo.empty();) {
    const int v = todo.back();
    todo.pop_back();
    for (int w : rim[v])
      if (reached.insert(w).second) todo.push_back(w);
  }
  EXPECT_EQ(reached.size(), rim.size());
  EXPECT_LT(farthest_from(run.input, result.xyz), 1e-2);  // the patch is 5 units across
}

// Two boxes touching along one edge (a print's parts, on kingroon_kp3 of the
// bench): a closed result splits the edge's points, one box's copies set
// just inside it; without closed_result the edge of four stays (two closed
// solids meeting along an edge, no crossing: a result the fix may give).
// Asked for closed pieces it cannot make (a flat open sheet, whose rim is
// never filled), the fix fails and says what is left.
TEST(RepairsEndToEnd, BoxesTouchingAlongAnEdgeComeApartForAClosedResult) {
  Surface boxes;
  const auto box = [&](double x, double y) {
    const int o = static_cast<int>(boxes.xyz.size());
    for (int k = 0; k < 8; ++k) boxes.xyz.push_back({x + (k & 1), y + (k >> 1 & 1), double(k >> 2 & 1)});
    const int faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                              {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    for (const auto &f : faces) boxes.triangles.push_back({o + f[0], o + f[1], o + f[2]});
  };
  box(0, 0);
  box(1, 1);
  qv_surfaces::weld(boxes);
  ASSERT_EQ(qv_surfaces::surface_topology(boxes).nonmanifold_edges, 1);
  const clean_run closed = clean_surface(boxes, "yes");
  ASSERT_EQ(closed.status, 0) << closed.log;
  const auto topo = qv_surfaces::surface_topology(closed.result);
  EXPECT_TRUE(topo.closed());
  EXPECT_EQ(topo.nonmanifold_vertices, 0);
  EXPECT_NEAR(topo.volume, 2, 1e-3);
  EXPECT_EQ(closed.result.xyz.size(), 16u);
  EXPECT_LT(farthest_from(boxes, closed.result.xyz), 1e-3);
  const clean_run open = clean_surface(boxes, nullptr);
  EXPECT_EQ(qv_surfaces::surface_topology(open.result).nonmanifold_edges, 1) << open.log;
  EXPECT_EQ(open.status, 0) << open.log;
  Surface sheet;
  sheet.xyz = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  sheet.triangles = {{0, 1, 2}, {0, 2, 3}};
  const clean_run flat = clean_surface(sheet, "yes");
  EXPECT_EQ(flat.status, 1);
  EXPECT_EQ(qv_surfaces::surface_topology(flat.result).boundary_edges, 4) << flat.log;
  EXPECT_NE(flat.log.find("closed_result: the repaired surface keeps 4 open edges"), std::string::npos) << flat.log;
}


// A plate standing on a block, the plate's bottom and the block's top in one
// plane but triangulated apart (a printed part's mounts on its plate, on
// deltacomb_dc30 of the bench). A closed result is the union: the contact's
// outline cut into both faces, the doubled region gone, a closed manifold
// surface of the two volumes, every point on the input. Rows: the block
// under the plate, the block sticking out past the plate's side (the part of
// its top left uncovered stays), and both turned off the axes (the plane's
// points then only near one another, in single precision).
TEST(RepairsEndToEnd, SolidsLyingFaceToFaceOnAPlaneBecomeTheirUnion) {
  struct Case {
    const char *name;
    double blockX;  // the block spans [blockX, blockX + 2] x [1, 2] x [-1, 0]
    double turn;    // radians about the axis (1, 2, 3)
  };
  const Case cases[] = {{"under", 1, 0}, {"sticking out", 3, 0}, {"turned", 1, 0.4}};
  for (const Case &c : cases) {
    Surface solids;
    const auto box = [&](double x0, double y0, double z0, double dx, double dy, double dz, bool fan) {
      const int o = static_cast<int>(solids.xyz.size());
      for (int k = 0; k < 8; ++k)
        solids.xyz.push_back({x0 + dx * (k & 1), y0 + dy * (k >> 1 & 1), z0 + dz * (k >> 2 & 1)});
      const int faces[10][3] = {{0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {4, 5, 7}, {4, 7, 6}};
      for (const auto &f : faces) solids.triangles.push_back({o + f[0], o + f[1], o + f[2]});
      if (!fan) {
        solids.triangles.push_back({o + 0, o + 2, o + 3});
        solids.triangles.push_back({o + 0, o + 3, o + 1});
        return;
      }
      // The bottom as a fan round its centre: no side in common with a two-triangle face.
      const int centre = static_cast<int>(solids.xyz.size());
      solids.xyz.push_back({x0 + dx / 2, y0 + dy / 2, z0});
      for (const auto &e : {std::array<int, 2>{0, 2}, {2, 3}, {3, 1}, {1, 0}})
        solids.triangles.push_back({centre, o + e[0], o + e[1]});
    };
    box(0, 0, 0, 4, 4, 1, true);          // the plate, its bottom at z = 0
    box(c.blockX, 1, -1, 2, 1, 1, false);  // the block, its top at z = 0
    if (c.turn != 0) {
      const double n = std::sqrt(14.0), u[3] = {1 / n, 2 / n, 3 / n}, cs = std::cos(c.turn), sn = std::sin(c.turn);
      for (auto &p : solids.xyz) {
        const double d = u[0] * p[0] + u[1] * p[1] + u[2] * p[2];
        const double x[3] = {u[1] * p[2] - u[2] * p[1], u[2] * p[0] - u[0] * p[2], u[0] * p[1] - u[1] * p[0]};
        for (int k = 0; k < 3; ++k) p[k] = p[k] * cs + x[k] * sn + u[k] * d * (1 - cs);
      }
    }
    qv_surfaces::weld(solids);
    const clean_run run = clean_surface(solids, "yes");
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.log;
    const auto topo = qv_surfaces::surface_topology(run.result);
    EXPECT_TRUE(topo.closed()) << c.name << ": " << topo.boundary_edges << " open, " << topo.nonmanifold_edges
                               << " of three or more, " << topo.misoriented_edges << " misoriented";
    EXPECT_EQ(topo.nonmanifold_vertices, 0) << c.name;
    EXPECT_NEAR(topo.volume, 18, 1e-3) << c.name;
    EXPECT_LT(farthest_from(solids, run.result.xyz), 1e-4) << c.name;
    // No face left on the contact: each triangle's centroid off the covered rectangle's inside.
    for (const auto &t : run.result.triangles) {
      std::array<double, 3> g{};
      for (int v : t)
        for (int k = 0; k < 3; ++k) g[k] += run.result.xyz[std::size_t(v)][k] / 3;
      if (c.turn == 0) {
        const bool onContact = std::fabs(g[2]) < 1e-6 && g[0] > c.blockX + 1e-6 && g[0] < std::min(4.0, c.blockX + 2) - 1e-6 &&
                               g[1] > 1 + 1e-6 && g[1] < 2 - 1e-6;
        EXPECT_FALSE(onContact) << c.name << ": a face left at " << g[0] << " " << g[1];
      }
    }
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- local collisions

void add_pair(cln_pool *list, int kind, Stl_Triangle *a, Stl_Triangle *b) {
  for (std::uint64_t w : {std::uint64_t(kind), std::uint64_t(reinterpret_cast<std::uintptr_t>(a)),
                          std::uint64_t(reinterpret_cast<std::uintptr_t>(b)), std::uint64_t(0)})
    *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = w;
}

// Clusters written to the detection list: the sizes of the code-9 groups.
std::vector<int> clusters(Stl_Maillage &m) {
  std::vector<int> sizes;
  cln_pool_iter it;
  cln_pool_iter_init(&it, m.defectLists[2]);
  int *open = nullptr;
  while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    if (!open && *w == 9) {
      sizes.push_back(0);
      open = &sizes.back();
    } else if (open && *w == 0) {
      open = nullptr;
    } else if (open) {
      ++*open;
    }
  }
  return sizes;
}

TEST(LocalCollisions, PairsSharingAVertexFormOneCluster) {
  Fixture f(true, 2);
  auto tris = real_triangles(f.m);
  Stl_Triangle *u = tris[0];
  Stl_Triangle *v = cln_link_triangle(u->neighbour[0]);
  // W around U's vertex 0 but not a neighbour of U; X its neighbour away from U.
  Stl_Triangle *w = nullptr;
  for (Stl_Triangle *t : tris)
    for (Stl_Point *p : t->vertex)
      if (!w && p == u->vertex[0] && t != u && t != v && cln_link_triangle(u->neighbour[1]) != t &&
          cln_link_triangle(u->neighbour[2]) != t)
        w = t;
  ASSERT_NE(w, nullptr);
  Stl_Triangle *x = nullptr;
  for (int k = 0; k < 3 && !x; ++k) {
    Stl_Triangle *c = cln_link_triangle(w->neighbour[k]);
    bool touchesU = false;
    for (Stl_Point *p : c->vertex)
      for (Stl_Point *q : u->vertex) touchesU |= p == q;
    if (!touchesU) x = c;
  }
  ASSERT_NE(x, nullptr);
  cln_pool *collisions = f.m.defectLists[0] = static_cast<cln_pool *>(quorvane_calloc(1, sizeof(cln_pool)));
  cln_pool_init(collisions, 8, 1024);
  add_pair(collisions, 7, u, v);
  add_pair(collisions, 8, w, x);
  f.m.detectionList(true);
  EXPECT_EQ(f.b.markCollisionClusters(), 1);
  EXPECT_EQ(clusters(f.m), std::vector<int>{4});
  EXPECT_EQ(f.b.counters[0], 1);
  EXPECT_EQ(f.b.counters[1], 1);
  // Far apart: the pole's pair and one on the other side.
  Stl_Triangle *far = nullptr;
  for (Stl_Triangle *t : tris)
    if (t->vertex[0]->z * u->vertex[0]->z + t->vertex[0]->x * u->vertex[0]->x + t->vertex[0]->y * u->vertex[0]->y < -0.5)
      far = t;
  ASSERT_NE(far, nullptr);
  cln_pool_reset(collisions);
  add_pair(collisions, 7, u, v);
  add_pair(collisions, 7, far, cln_link_triangle(far->neighbour[0]));
  f.m.detectionList(true);
  EXPECT_EQ(f.b.markCollisionClusters(), 2);
  EXPECT_EQ(clusters(f.m), (std::vector<int>{2, 2}));
  EXPECT_EQ(f.b.counters[0], 2);
  EXPECT_EQ(f.b.counters[1], 0);
}

TEST(LocalCollisions, ClosedSphereHasNoneAndNothingChanges) {
  Fixture f(true, 2);
  f.b.overlapDistance = 0.1, f.b.overlapCos = 0.9;
  EXPECT_EQ(f.b.checkLocalCollisions(0.5), 0);
  EXPECT_EQ(f.b.fixLocalCollisions(0.5, 1), 0);
  EXPECT_EQ(f.b.detectLocalCollisions(0), 0);
  EXPECT_TRUE(topology(f.m).closedAndOriented());
  EXPECT_SOUND(f.m);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- slits

// A 4 x 4 grid cut along y = 2 from x = 1 to x = 3: the point (2, 2) is
// doubled, the triangles above the cut taking the copy (number 26).
void cracked_grid(Stl_Maillage &m, double opening = 0) {
  std::vector<point3> pts;
  std::vector<tri3> tris;
  const auto id = [](int i, int j) { return j * 5 + i + 1; };
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 4; ++i) pts.push_back({double(i), double(j), 0});
  pts.push_back({2, 2 + opening, 0});
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      tri3 a = {id(i, j), id(i + 1, j), id(i + 1, j + 1)}, b = {id(i, j), id(i + 1, j + 1), id(i, j + 1)};
      for (tri3 *t : {&a, &b})
        for (int &v : *t)
          if (v == id(2, 2) && j >= 2) v = 26;
      tris.push_back(a), tris.push_back(b);
    }
  build(m, pts, tris);
  link_opposite(m);
  m.collectFreeEdges(0);
  m.refreshAllNormals();
}

TEST(Slits, StraightCrackWithMatchingLipsIsSewn) {
  Stl_Bool b(0.1, 10, 1e-4);
  Stl_Maillage &m = *b.mesh;
  cracked_grid(m);
  m.tolerance = 0.01;
  ASSERT_EQ(topology(m).border, 20);  // the square and the two lips
  m.find_AllFreeClosedContour(true);
  EXPECT_EQ(b.coutureSimpleFente(0.1, 0.5), 1);
  const Topology after = topology(m);
  EXPECT_EQ(after.border, 16);
  EXPECT_EQ(after.nonManifold + after.misoriented + after.duplicates, 0);
  EXPECT_NEAR(after.area, 16, 1e-9);
  EXPECT_FALSE(used(m, point(m, 26)) && used(m, point(m, 13)));
  EXPECT_EQ(m.find_AllFreeClosedContour(true), 1);
  EXPECT_SOUND(m);
}

TEST(Slits, WideOpeningIsNotASlit) {
  Stl_Bool b(0.1, 10, 1e-4);
  Stl_Maillage &m = *b.mesh;
  cracked_grid(m, 0.9);  // the lips open at about 84 degrees at each apex: too far apart for the sewing size
  m.tolerance = 0.01;
  m.find_AllFreeClosedContour(true);
  EXPECT_EQ(b.coutureSimpleFente(0.1, 0.2), 0);
  EXPECT_EQ(topology(m).border, 20);
  EXPECT_GE(b.freeContourCount, 1);
  EXPECT_SOUND(m);
}

// Points lying on other triangles' edges: on the icosphere every fourth
// triangle is cut at the middle of its first edge, the triangle across that
// edge left whole, so each cut leaves a zero-width slit. At an apex the two
// lips are collinear and their direction cosine rounds past -1 on some of
// them (the opening angle was then NaN, the apex refused and the slit later
// filled as a hole; at 6400 triangles 26 of 482 slits were left).
TEST(Slits, ZeroWidthSlitsOfPointsOnEdgesAreAllSewn) {
  const qv_surfaces::Surface s = qv_surfaces::icosphere(4);
  std::vector<point3> pts(s.xyz.begin(), s.xyz.end());
  std::vector<tri3> tris;
  std::map<std::pair<int, int>, int> middle;  // one point for a cut shared by two triangles
  std::map<int, int> cuts;                     // triangles cut at each middle point
  for (std::size_t i = 0; i < s.triangles.size(); ++i) {
    const auto &t = s.triangles[i];
    const int a = t[0] + 1, b = t[1] + 1, c = t[2] + 1;
    if (i % 4 != 0) {
      tris.push_back({a, b, c});
      continue;
    }
    auto [it, added] = middle.try_emplace(std::minmax(a, b), static_cast<int>(pts.size()) + 1);
    if (added) {
      const auto &p = s.xyz[std::size_t(t[0])], &q = s.xyz[std::size_t(t[1])];
      pts.push_back({0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1]), 0.5 * (p[2] + q[2])});
    }
    tris.push_back({a, it->second, c}), tris.push_back({it->second, b, c});
    ++cuts[it->second];
  }
  // Sewing a slit cuts the whole triangle across it at the middle point.
  const auto lone = std::count_if(cuts.begin(), cuts.end(), [](const auto &c) { return c.second == 1; });
  Stl_Bool b(0.1, 10, 1e-4);
  Stl_Maillage &m = *b.mesh;
  build(m, pts, tris);
  link_opposite(m);
  m.collectFreeEdges(0);
  m.refreshAllNormals();
  m.tolerance = 4e-4;
  const int slits = m.find_AllFreeClosedContour(true);
  ASSERT_GT(slits, 400);
  EXPECT_EQ(b.coutureSimpleFente(0.0016, 0.01), slits);
  const Topology after = topology(m);
  EXPECT_EQ(after.border, 0);
  EXPECT_EQ(after.nonManifold + after.misoriented + after.duplicates, 0);
  EXPECT_EQ(after.triangles, static_cast<int>(tris.size() + lone));
  EXPECT_SOUND(m);
}

}  // namespace

namespace {

// The icosphere cut along the path v0 - v1 - v2 through the neighbours of
// vertex 0: one side's triangles take a copy of v1, moved off by `gap`.
Surface slit_sphere(double gap, int &copies) {
  Surface s = qv_surfaces::icosphere(3);
  const int v1 = 0;
  std::vector<std::size_t> around;
  for (std::size_t i = 0; i < s.triangles.size(); ++i)
    for (int v : s.triangles[i])
      if (v == v1) around.push_back(i);
  // Ring order: from each triangle (v1, a, b) to the one starting at b.
  const auto next_of = [&](std::size_t i, int &a, int &b) {
    const auto &t = s.triangles[i];
    const int k = t[0] == v1 ? 0 : t[1] == v1 ? 1 : 2;
    a = t[(k + 1) % 3], b = t[(k + 2) % 3];
  };
  std::vector<int> ring;
  {
    int a, b;
    next_of(around[0], a, b);
    ring.push_back(a);
    while (ring.size() < around.size()) {
      for (std::size_t i : around) {
        int x, y;
        next_of(i, x, y);
        if (x == ring.back()) {
          ring.push_back(y);
          break;
        }
      }
    }
  }
  const int v0 = ring[0], v2 = ring[ring.size() / 2];
  const int copy = static_cast<int>(s.xyz.size());
  auto p = s.xyz[std::size_t(v1)];
  p[0] += gap;
  s.xyz.push_back(p);
  copies = 0;
  // The triangles from v0 round to v2 take the copy.
  for (std::size_t i : around) {
    int a, b;
    next_of(i, a, b);
    const auto pos = std::find(ring.begin(), ring.end(), a) - ring.begin();
    const auto end = std::find(ring.begin(), ring.end(), v2) - ring.begin();
    (void)v0;
    if (pos < end) {
      for (int &v : s.triangles[i])
        if (v == v1) v = copy;
      ++copies;
    }
  }
  return s;
}

TEST(SlitsEndToEnd, SphereCutBySlitComesOutClosed) {
  int copies = 0;
  const Surface input = slit_sphere(0.01, copies);
  ASSERT_GT(copies, 1);
  ASSERT_EQ(qv_surfaces::surface_topology(input).boundary_edges, 4);
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, input);
  ASSERT_EQ(quorvane_cleaner_set_surface_mesh(session, mesh), 0);
  ASSERT_EQ(quorvane_cleaner_set_param(session, "fine_tuning_command", "DEFAUT_INTER OFF"), 0);
  ASSERT_EQ(quorvane_cleaner_set_param(session, "resolution_length", "0.01r"), 0);
  EXPECT_EQ(quorvane_cleaner_fix(session), 0) << recorder.text();
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_cleaner_get_mesh(session, &out), 0);
  const Surface result = cln_test::triangles_of(out);
  const auto topo = qv_surfaces::surface_topology(result);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
  const double expected = std::fabs(qv_surfaces::surface_topology(qv_surfaces::icosphere(3)).volume);
  EXPECT_NEAR(std::fabs(topo.volume), expected, 0.01 * expected);
  quorvane_cleaner_regain_mesh(session);
  quorvane_cleaner_session_delete(session);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- double contours

// Two strips of 4 x 1 squares in the plane z = 0, the second `gap` above the first.
void two_strips(Stl_Maillage &m, double gap) {
  std::vector<point3> pts;
  std::vector<tri3> tris;
  for (int s = 0; s < 2; ++s) {
    const int base = static_cast<int>(pts.size()) + 1;
    const double y0 = s == 0 ? 0 : 1 + gap;
    for (int j = 0; j <= 1; ++j)
      for (int i = 0; i <= 4; ++i) pts.push_back({double(i), y0 + j, 0});
    for (int i = 0; i < 4; ++i) {
      const int a = base + i, b = base + i + 1, c = base + 5 + i + 1, d = base + 5 + i;
      tris.push_back({a, b, c}), tris.push_back({a, c, d});
    }
  }
  build(m, pts, tris);
  link_opposite(m);
  m.collectFreeEdges(0);
  m.refreshAllNormals();
}

TEST(DoubleContours, FacingBordersAreZippedOnlyBelowTheSewingSize) {
  struct Case {
    double gap, sewing;
    int zips;
  };
  for (const Case c : {Case{0.05, 0.2, 1}, Case{0.2, 0.2, 0}}) {
    SCOPED_TRACE(c.gap);
    Stl_Bool b(0.1, 10, 1e-4);
    Stl_Maillage &m = *b.mesh;
    two_strips(m, c.gap);
    m.tolerance = 0.01;
    m.find_AllFreeClosedContour(true);
    b.freeContourCount = 3;
    EXPECT_EQ(b.coutureDoubleContour(0.1, c.sewing, 15), c.zips);
    const Topology after = topology(m);
    EXPECT_EQ(after.nonManifold + after.misoriented + after.duplicates, 0);
    if (c.zips) {
      EXPECT_EQ(b.freeContourCount, 1);
      EXPECT_EQ(after.border, 12);  // one rectangle of 4 x 2: the facing points are merged
    } else {
      EXPECT_EQ(b.freeContourCount, 3);
      EXPECT_EQ(after.border, 20);
    }
    EXPECT_SOUND(m);
  }
}

}  // namespace

namespace {

TEST(DoubleContoursEndToEnd, SphereHalvesApartAreSewn) {
  // The icosphere split into the triangles above and below z = 0 (by their
  // centroid); the upper part takes copies of the shared points lifted by 0.01.
  Surface s = qv_surfaces::icosphere(3);
  std::vector<int> upper(s.xyz.size(), 0), lower(s.xyz.size(), 0);
  for (const auto &t : s.triangles) {
    const double cz = (s.xyz[std::size_t(t[0])][2] + s.xyz[std::size_t(t[1])][2] + s.xyz[std::size_t(t[2])][2]) / 3;
    for (int v : t) (cz > 0.0 ? upper : lower)[std::size_t(v)] = 1;
  }
  std::vector<int> copy(s.xyz.size(), -1);
  for (auto &t : s.triangles) {
    const double cz = (s.xyz[std::size_t(t[0])][2] + s.xyz[std::size_t(t[1])][2] + s.xyz[std::size_t(t[2])][2]) / 3;
    if (cz <= 0.0) continue;
    for (int &v : t)
      if (lower[std::size_t(v)]) {
        if (copy[std::size_t(v)] < 0) {
          copy[std::size_t(v)] = static_cast<int>(s.xyz.size());
          auto p = s.xyz[std::size_t(v)];
          p[2] += 0.01;
          s.xyz.push_back(p);
        }
        v = copy[std::size_t(v)];
      }
  }
  ASSERT_GT(qv_surfaces::surface_topology(s).boundary_edges, 8);
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_cleaner_session_t *session = quorvane_cleaner_session_new(context);
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, s);
  ASSERT_EQ(quorvane_cleaner_set_surface_mesh(session, mesh), 0);
  ASSERT_EQ(quorvane_cleaner_set_param(session, "fine_tuning_command", "DEFAUT_INTER OFF"), 0);
  ASSERT_EQ(quorvane_cleaner_set_param(session, "resolution_length", "0.01r"), 0);
  EXPECT_EQ(quorvane_cleaner_fix(session), 0) << recorder.text();
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_cleaner_get_mesh(session, &out), 0);
  const Surface result = cln_test::triangles_of(out);
  const auto topo = qv_surfaces::surface_topology(result);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
  const double expected = std::fabs(qv_surfaces::surface_topology(qv_surfaces::icosphere(3)).volume);
  EXPECT_NEAR(std::fabs(topo.volume), expected, 0.01 * expected);
  quorvane_cleaner_regain_mesh(session);
  quorvane_cleaner_session_delete(session);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
}

}  // namespace

namespace {

// The facing border edges of the two strips: the lower strip's top edges and the upper strip's bottom edges.
std::vector<Stl_Triedge> facing_edges(Stl_Maillage &m, double y) {
  std::vector<Stl_Triedge> out;
  for (Stl_Triangle *t : real_triangles(m))
    for (int k = 0; k < 3; ++k) {
      const Stl_Triangle *g = cln_link_triangle(t->neighbour[k]);
      const Stl_Point *a = t->vertex[kNext[k]], *b = t->vertex[kPrev[k]];
      if (g && g->ghost() && std::fabs(a->y - y) < 1e-6 && std::fabs(b->y - y) < 1e-6) out.emplace_back(t, k);
    }
  std::sort(out.begin(), out.end(), [](const Stl_Triedge &p, const Stl_Triedge &q) {
    return std::min(p.origin()->x, p.end()->x) < std::min(q.origin()->x, q.end()->x);
  });
  return out;
}

TEST(ZipRules, GapWidthRequiredEdgesAndRequiredPoints) {
  Stl_Bool b(0.1, 10, 1e-4);
  Stl_Maillage &m = *b.mesh;
  two_strips(m, 0.05);
  recorder rec(m);
  const auto low = facing_edges(m, 1), high = facing_edges(m, 1.05);
  ASSERT_EQ(low.size(), 4u);
  ASSERT_EQ(high.size(), 4u);
  // Two edges that do not overlap along their length: 1e20.
  Stl_ZipCouture apart;
  apart.mesh = &m;
  apart.sideA.set(low[0].tagged());
  apart.sideB.set(high[3].tagged());
  EXPECT_EQ(apart.gapWidth(0.1), 1e20);
  Stl_ZipCouture facing = apart;
  facing.sideB.set(high[0].tagged());
  EXPECT_NEAR(facing.gapWidth(0.1), 0.05, 1e-6);
  // Both start edges required: no zip.
  for (const auto &e : {low, high})
    for (const Stl_Triedge &s : e) s.triangle->edgeFlags[s.edge] |= kEdgeRequired;
  Stl_ZipCouture both(m, low[1].tagged(), high[1].tagged(), 0.1, 0.2);
  EXPECT_EQ(both.active, 0);
  EXPECT_TRUE(rec.said("fail Zip: 2 EdgeRequired"));
  // Two required points to merge: the zip stops and nothing is merged.
  for (const auto &e : {low, high})
    for (const Stl_Triedge &s : e) {
      s.triangle->edgeFlags[s.edge] &= static_cast<std::uint8_t>(~kEdgeRequired);
      s.origin()->flags |= kPointFixed;
      s.end()->flags |= kPointFixed;
    }
  const int before = topology(m).border;
  Stl_ZipCouture fixedPoints(m, low[1].tagged(), high[1].tagged(), 0.1, 0.2);
  if (fixedPoints.active) fixedPoints.Assemble();
  EXPECT_EQ(topology(m).border, before);
  EXPECT_SOUND(m);
}

}  // namespace

namespace {

TEST(Repairs, ShortBorderEdgeCollapsesTowardTheStraighterEnd) {
  Fixture f(false, 4);
  // The border point (2, 0) moved next to (3, 0): a short free edge against a ghost.
  Stl_Point *p = nullptr, *q = nullptr;
  for (Stl_Triangle *t : real_triangles(f.m))
    for (Stl_Point *v : t->vertex) {
      if (std::fabs(v->x - 2) < 1e-6 && std::fabs(v->y) < 1e-6) p = v;
      if (std::fabs(v->x - 3) < 1e-6 && std::fabs(v->y) < 1e-6) q = v;
    }
  ASSERT_TRUE(p && q);
  p->x = 2.995f;
  f.m.refreshAllNormals();
  f.b.detectSmallEdges(0.05);
  EXPECT_GE(f.b.smallSize(0.05), 1);
  const Topology after = topology(f.m);
  EXPECT_EQ(after.border, 15);
  EXPECT_NEAR(after.area, 16, 1e-9);  // the border stays straight
  EXPECT_SOUND(f.m);
  // A short free edge with no link at all is left alone.
  Fixture g(false, 4);
  for (Stl_Triangle *t : real_triangles(g.m))
    for (Stl_Point *v : t->vertex)
      if (std::fabs(v->x - 2) < 1e-6 && std::fabs(v->y) < 1e-6) p = v;
  p->x = 2.995f;
  for (Stl_Triangle *t : real_triangles(g.m))
    for (int k = 0; k < 3; ++k)
      if (cln_link_triangle(t->neighbour[k])->ghost()) t->neighbour[k] = 0;
  EXPECT_EQ(g.b.smallSizeDecide(0, 0.05, 0.01), 0);
  for (Stl_Triangle *t : real_triangles(g.m))
    for (int k = 0; k < 3; ++k)
      if (!t->neighbour[k] && (t->vertex[kNext[k]] == p || t->vertex[kPrev[k]] == p)) {
        EXPECT_EQ(g.b.smallSizeDecide(cln_make_link(t, k), 0.05, 0.01), 0);
      }
}

TEST(Bridges, ThreeConesLoseOneFanPerCall) {
  Stl_Bool b(0.1, 10, 1e-4);
  std::vector<point3> pts = {{0, 0, 0}};
  std::vector<tri3> tris;
  for (int c = 0; c < 3; ++c) {
    const double ax = std::cos(c * 2 * M_PI / 3), ay = std::sin(c * 2 * M_PI / 3);
    const int ring = static_cast<int>(pts.size()) + 1;
    for (int i = 0; i < 4; ++i) {
      const double u = std::cos(i * M_PI / 2) * 0.3, w = std::sin(i * M_PI / 2) * 0.3;
      pts.push_back({ax - ay * u, ay + ax * u, w});
    }
    pts.push_back({1.3 * ax, 1.3 * ay, 0});
    for (int i = 0; i < 4; ++i) {
      const int a = ring + i, bb = ring + (i + 1) % 4;
      tris.push_back({1, a, bb}), tris.push_back({bb, a, ring + 4});
    }
  }
  build(*b.mesh, pts, tris);
  link_opposite(*b.mesh);
  b.mesh->refreshAllNormals();
  b.overlapDistance = 0.02, b.tolerance = 0.01;
  const auto apexes = [&] {
    std::set<const Stl_Point *> s;
    for (Stl_Triangle *t : real_triangles(*b.mesh))
      for (Stl_Point *p : t->vertex)
        if (std::hypot(p->x, p->y) < 0.1) s.insert(p);
    return s.size();
  };
  for (std::size_t expected : {2u, 3u}) {
    b.mesh->detectionList(true);
    ASSERT_EQ(b.detectPointBridges(), 1);
    EXPECT_EQ(b.fixPointBridges(), 1);
    EXPECT_EQ(apexes(), expected);
  }
  b.mesh->detectionList(true);
  EXPECT_EQ(b.detectPointBridges(), 0);
  EXPECT_TRUE(topology(*b.mesh).closedAndOriented());
  EXPECT_SOUND(*b.mesh);
}

}  // namespace

namespace {

// The words of the collision list, in order.
std::vector<std::uint64_t> collision_words(Stl_Maillage &m) {
  std::vector<std::uint64_t> out;
  if (!m.defectLists[0]) return out;
  cln_pool_iter it;
  cln_pool_iter_init(&it, m.defectLists[0]);
  while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) out.push_back(*w);
  return out;
}

// Two triangles on one point: B crossing A steeply is a secant pair (code
// 7), B lying folded over A a tangent one (code 8); B turned away is none.
TEST(LocalCollisions, PairsOnASharedPointGetTheirCodes) {
  const struct {
    const char *what;
    point3 q, r;
    std::uint64_t code;
  } rows[] = {{"crossing", {0.5, 0.2, -0.5}, {0.2, 0.5, 0.5}, 7},
              {"folded over", {0.1, 0.3, 0.001}, {0.3, 0.1, 0.001}, 8},
              {"turned away", {-0.5, -0.2, 0.1}, {-0.2, -0.5, 0.1}, 0}};
  for (const auto &row : rows) {
    Stl_Bool b(0.1, 10, 1e-4);
    Stl_Maillage &m = *b.mesh;
    build(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, row.q, row.r}, {{1, 2, 3}, {1, 4, 5}});
    m.refreshAllNormals();
    m.tolerance = 0.001;
    b.overlapDistance = 1, b.overlapCos = std::cos(15 * 3.141592653589793 / 180);
    m.numberTriangles();
    EXPECT_EQ(b.detectLocalCollisions(0), 0) << row.what;  // the edge phase: no non-manifold edge
    const std::vector<std::uint64_t> words = collision_words(m);
    if (row.code == 0) {
      EXPECT_TRUE(words.empty()) << row.what;
      continue;
    }
    ASSERT_EQ(words.size(), 4u) << row.what;
    EXPECT_EQ(words[0], row.code) << row.what;
    EXPECT_EQ(words[3], 0u);
    // The pair is in the set of tested pairs now (shared with the grid search): skipped.
    b.detectLocalCollisions(0);
    EXPECT_EQ(collision_words(m).size(), 4u) << row.what;
  }
}

// A point with 120 triangles: the walks stop at 100 and say so. The inner
// walks of the first 20 triangles trip first (so only their lines are
// printed), then the outer walk itself: 21 "loop" warnings.
TEST(LocalCollisions, CrowdedPointStopsTheWalk) {
  Stl_Bool b(0.1, 10, 1e-4);
  Stl_Maillage &m = *b.mesh;
  std::vector<point3> pts = {{0, 0, 0}};
  std::vector<tri3> tris;
  const int n = 120;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.141592653589793 * i / n;
    pts.push_back({std::cos(a), std::sin(a), 0});
    tris.push_back({1, 2 + i, 2 + (i + 1) % n});
  }
  build(m, pts, tris);
  link_opposite(m);
  m.refreshAllNormals();
  m.numberTriangles();
  recorder rec(m);
  b.overlapDistance = 0.01, b.overlapCos = 0.97;
  EXPECT_EQ(b.detectLocalCollisions(0), 0);
  EXPECT_TRUE(rec.said("detectLocalCollisions2"));
  EXPECT_EQ(rec.count("loop"), 21);
  EXPECT_TRUE(collision_words(m).empty());
}

}  // namespace

namespace {

// t lies flat; its neighbour n is folded back over it and n's next
// neighbour m reaches through t: one record 13 (t, n, m), removed by one
// swap, unless the edges carry edge records (never swapped) or the swap
// would move the surface farther than the bound given (the mesh is left as
// it was and the reason said).
TEST(LocalCollisions, FoldedNeighbourOverlappingTheNextIsRecordedAndSwapped) {
  struct Case {
    bool carrying;
    double maxMove;
    bool swapped;
    double carried;  // how far an earlier repair moved every point
  };
  for (const Case c : {Case{false, 1, true, 0}, Case{true, 1, false, 0}, Case{false, 0.01, false, 0}, Case{false, 1, false, 1}}) {
    const bool carrying = c.carrying;
    Stl_Bool b(0.1, 10, 1e-4);
    Stl_Maillage &m = *b.mesh;
    build(m, {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.4, 0.4, 0.2}, {0.5, 0.3, -0.3}}, {{1, 2, 3}, {3, 2, 4}, {2, 5, 4}});
    link_opposite(m);
    m.refreshAllNormals();
    m.numberTriangles();
    m.tolerance = 0.001;
    b.tolerance = 0.01, b.angleCos = 0.97;
    m.detectionList(true);
    ASSERT_EQ(b.checkLocalCollisions(0.5), 1);
    std::vector<std::uint64_t> words;
    cln_pool_iter it;
    cln_pool_iter_init(&it, m.detectionList(false));
    while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) words.push_back(*w);
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[0], 13u);
    EXPECT_EQ(words[4], 0u);
    // A stand-in record word on every edge (cleared again before the mesh goes).
    const std::vector<Stl_Triangle *> tris = real_triangles(m);
    for (Stl_Triangle *t : tris)
      for (std::uintptr_t &w : t->edgeWord) w = carrying ? 24 : 0;
    std::vector<std::array<Stl_Point *, 3>> before;
    for (Stl_Triangle *t : tris) before.push_back({t->vertex[0], t->vertex[1], t->vertex[2]});
    if (c.carried > 0)
      for (Stl_Triangle *t : tris)
        for (Stl_Point *v : t->vertex) {
          const double start[3] = {v->x, v->y + c.carried, v->z};
          b.setStart(v, start);
        }
    const recorder rec(m);
    m.setLevels(0, 5);
    EXPECT_EQ(b.fixLocalCollisions(0.5, c.maxMove), c.swapped ? 1 : 0);
    EXPECT_EQ(rec.said("edge swaps not made"), !c.carrying && !c.swapped);
    for (std::size_t i = 0; i < tris.size() && !c.swapped; ++i)
      EXPECT_EQ((std::array<Stl_Point *, 3>{tris[i]->vertex[0], tris[i]->vertex[1], tris[i]->vertex[2]}), before[i]);
    for (Stl_Triangle *t : tris)
      for (std::uintptr_t &w : t->edgeWord) w = 0;
    m.refreshAllNormals();
    m.detectionList(true);
    EXPECT_EQ(b.checkLocalCollisions(0.5), c.swapped ? 0 : 1);
    EXPECT_SOUND(m);
  }
}

}  // namespace
