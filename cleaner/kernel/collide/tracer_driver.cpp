// The intersection tracer's driver: every crossing pair of the collision
// search starts a line (unless one passed through it already), which is
// followed forward, then backward from its third point, or traced once more
// from its start when it stopped at once; then the required segments and
// points are imprinted. One step tries up to six times.

#include <cstdio>
#include <cstring>
#include <utility>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/collide/tracer_helpers.h"

namespace {

using namespace cln_tracer;

constexpr int NPT_MAX = 5000;              // running numbers per line
constexpr int OVLOAD_INTERMAX = 100000;    // lines of one computation
constexpr int kRepeatedPassLines = 500000; // under the repeated passes' step labels ("R...")
constexpr int kFirstTriangleWord = 23;     // list words below are codes

bool empty_first_vertex(const Stl_Triangle *t) { return !t || !t->vertex[0]; }

void trace_line(Stl_Maillage &m, const char *text) {
  if (m.debugFile) std::fputs(text, m.debugFile);
}

// The record of point p on t, null when none; a walk stopped by its guard
// counts as found (the list head is returned then).
const Stl_PntIntersection *record_of(const Stl_Triangle *t, const Stl_Point *p, int steps) {
  Stl_LoopGuard guard(steps, 100);
  for (const Stl_PntIntersection *r = newest(t); r; r = r->next) {
    if (!guard.step(r)) return newest(t);
    if (r->point == p) return r;
  }
  return nullptr;
}

}  // namespace

int Stl_Intersection::stepAttempt() {
  Stl_Triangle *b = stepStartB.triangle;
  const auto on = [&](int e) {
    sideA = stepStartA;
    sideB = Stl_Triedge(b, e % 3);
    loadFrameA();
    return bool_intersection();
  };
  if (is_vertex_code(codeB)) {
    const int e = kNext[codeB % 3];
    if (on(e)) return eventType;
    const std::uint32_t t = eventType;
    if ((t == 1 || t == 2 || t == 3 || t == 6 || t == 9 || t == 11) && on(kNext[e])) return eventType;
    return 0;
  }
  if (is_edge_code(codeB)) {
    if (on(kNext[codeB])) return eventType;
    if (snapped) return 0;
    const int order[2][2] = {{kPrev[codeB], codeB}, {codeB, kPrev[codeB]}};
    for (const int e : order[eventType == 7 ? 1 : 0])
      if (on(e)) return eventType;
    return 0;
  }
  for (int k = 0; k < 3; ++k)
    if (on(stepStartB.edge + k)) return eventType;
  return 0;
}

int Stl_Intersection::nextIntersectionPoint() {
  ++lineNumber;
  prevStepStartA = stepStartA, prevStepStartB = stepStartB;
  prevCodeA = codeA, prevCodeB = codeB;
  secondLastPoint = lastPoint;
  lastPoint = curPoint;
  if (empty_first_vertex(sideA.triangle) || empty_first_vertex(sideB.triangle)) return 0;
  edgeTol = edgeTolBase, vertexTol = vertexTolBase, attempt = 1;
  for (int j = 0; j < 6; ++j) {
    stepStartA = sideA, stepStartB = sideB;
    if (stepAttempt()) return static_cast<int>(eventType);
    sideA = stepStartA, sideB = stepStartB;
    swapSides();
    if (j == 1) {
      edgeTol = 0.5 * edgeTolBase, vertexTol = 0.5 * vertexTolBase;
      trace_line(*mesh, "\n ---- echec point intersection nouvel essai tol*.5");
    } else if (j == 3) {
      attempt = 2;
      edgeTol = edgeTolBase, vertexTol = vertexTolBase;
      trace_line(*mesh, "\n ---- echec point intersection nouvel essai tol*1.5");
    }
  }
  return 0;
}

void Stl_Bool::Intersection(int reset, int firstNumber) {
  if (!mesh) return;
  Stl_Maillage &m = *mesh;
  int lines = 0;
  nbIntersections = 0;
  if (reset) m.clearIntersections();
  Stl_Intersection r;
  r.init(&m, boolMinSize, firstNumber);
  int n = firstNumber;
  const double depthLimit = -0.01 * overlapDistance;

  // Follows the line from the current pair until a step fails or a stop
  // rule holds; k counts from `from`. Returns true when the line closed.
  struct Memory {
    Stl_Triedge pairs[2][2];
    double pos[3];
    Stl_Point *point;
    Stl_Point *first;  // the point of the line's first step
    int codeA, codeB;
    double dir[3];
  };
  const auto follow = [&](int from, Stl_Point *start, bool forward, Memory *memory) {
    bool closed = false;
    int steps = 0;
    Stl_Triedge before[2] = {r.sideA, r.sideB};
    while (true) {
      if (!r.nextIntersectionPoint()) break;
      n = r.lineNumber;
      ++steps;
      const int k = r.lineNumber - from;
      if (r.sideA.triangle == r.sideB.triangle) break;
      if (r.tracingState == 2) {
        closed = closed || r.curPoint == start;
        break;
      }
      if (memory && k == 1) memory->first = r.curPoint;
      if (memory && k <= 3) {
        memory->pairs[0][0] = before[0], memory->pairs[0][1] = before[1];
        memory->pairs[1][0] = r.sideA, memory->pairs[1][1] = r.sideB;
        std::memcpy(memory->pos, r.curPos, sizeof memory->pos);
        memory->point = r.curPoint;
        memory->codeA = r.codeA, memory->codeB = r.codeB;
        std::memcpy(memory->dir, r.lastDir, sizeof memory->dir);
      }
      before[0] = r.sideA, before[1] = r.sideB;
      const bool startChecks = forward ? k >= 2 : steps > 3;
      if (startChecks && (!isValidStart1(r.sideA.triangle, r.sideB.triangle) ||
                          !isValidStart1(r.sideB.triangle, r.sideA.triangle)))
        r.tracingState = 2;
      // Back on a crossing pair of the search already traced. Only the
      // current pair counts: a triangle crossed in several places is linked
      // to one partner only, and stopping there broke loops into pieces.
      if (forward || steps >= 3) {
        Stl_Triangle *a = r.sideA.triangle;
        auto *partner = reinterpret_cast<Stl_Triangle *>(a->zoneWord & ~std::uintptr_t(3));
        if (cln_tri_link_code(a) == 2 && partner && partner == r.sideB.triangle && m.triangles.inRange(partner) &&
            !r.isUntracedPair(a, partner))
          r.tracingState = 2;
      }
      if (forward && r.curPoint == start && k > 3) r.tracingState = 2, closed = true;
      if (k > NPT_MAX - 1) {
        trace_line(m, "\n  ---- stop NPT_MAX  ----");
        break;
      }
    }
    return closed;
  };

  // A start at a cut point of an earlier line only touched that line (a
  // pair meeting it at one of its points), and a start on a pair both of
  // whose triangles an earlier line crossed retraces a piece of it (the line
  // went round the pair through a vertex of one surface within the
  // tolerance of the other's plane): neither is a line. Both are followed;
  // the few points such a retrace makes lie on the earlier line.
  // A start that comes back to its own first try's point and makes no new
  // point is not a line either.
  bool touching = false, alongside = false, repeated = false;
  std::uint64_t pointsBefore = 0;
  const auto settleTouch = [&] {
    if (alongside || touching || (repeated && m.points.liveCount == pointsBefore)) --lines;
    touching = alongside = repeated = false;
  };
  const auto recordedBefore = [&](const Stl_Triangle *t, const Stl_Point *point, int last) {
    Stl_LoopGuard guard(10000, 100);
    for (const Stl_PntIntersection *p = newest(t); p && guard.step(p); p = p->next)
      if (p->point == point && p->number > firstNumber && p->number <= last) return true;
    return false;
  };
  // t carries a record of an earlier line at a corner of o.
  const auto cornerOnEarlier = [&](const Stl_Triangle *t, const Stl_Triangle *o, int last) {
    if (!t || !o || !o->vertex[0]) return false;
    Stl_LoopGuard guard(10000, 100);
    for (const Stl_PntIntersection *p = newest(t); p && guard.step(p); p = p->next)
      if (p->number > firstNumber && p->number <= last &&
          (p->point == o->vertex[0] || p->point == o->vertex[1] || p->point == o->vertex[2]))
        return true;
    return false;
  };
  const auto crossedBefore = [&](const Stl_Triangle *t, int last) {
    Stl_LoopGuard guard(10000, 100);
    for (const Stl_PntIntersection *p = newest(t); p && guard.step(p); p = p->next)
      if (p->number > firstNumber && p->number <= last) return true;
    return false;
  };
  if (m.pPoolTriTest && m.pPoolTriTest->initialised()) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, m.pPoolTriTest);
    cln_pair_record rec{};
    while (cln_pair_record_next(it, rec)) {
      settleTouch();
      if (rec.first < kFirstTriangleWord || rec.second < kFirstTriangleWord) continue;
      Stl_Triangle *a = cln_link_triangle(rec.first), *b = cln_link_triangle(rec.second);
      if (!m.triangles.inRange(a) || !m.triangles.inRange(b)) continue;
      if (!m.points.inRange(a->vertex[0]) || !m.points.inRange(a->vertex[1]) || !m.points.inRange(b->vertex[0]) ||
          !m.points.inRange(b->vertex[1]))
        continue;
      try {
        if (!isValidStart1(a, b) || !isValidStart1(b, a)) continue;
        double depth = 0;
        m.triangleTriangleTest(a, b, &depth, overlapDistance, overlapCos, 0.1);
        if (depth < depthLimit) continue;
        const int earlierLines = n;  // records up to this number belong to earlier lines
        n += 2;
        r.lineNumber = n;
        int s = r.start_IntersectionPoint(a, b);
        if (s == 12) {
          n -= 2;
          continue;
        }
        if (s && (!isValidStart1(r.sideA.triangle, r.sideB.triangle) ||
                  !isValidStart1(r.sideB.triangle, r.sideA.triangle))) {
          n += 2;
          r.lineNumber = n;
          s = r.start_IntersectionPoint(b, a);
          if (s == 12 || !s) continue;
        }
        for (Stl_Triedge *side : {&r.sideA, &r.sideB})
          if (side->triangle && !side->triangle->vertex[0])
            *side = Stl_Triedge::fromLink(side->triangle->neighbour[side->edge]);
        if (!s) continue;
        ++lines;
        trace_line(m, "\n  ---- nouveau départ  ----");
        r.tracingState = 1;
        const int startNumber = n;
        // The pair the start point was found on (the start may have stepped past it).
        const Stl_Triedge startA = r.stepStartA, startB = r.stepStartB;
        Stl_Point *startPoint = r.curPoint;
        {
          Stl_LoopGuard guard(10000, 100);
          for (const Stl_PntIntersection *p = newest(startA.triangle); p && guard.step(p); p = p->next) {
            touching = touching || (p->point == startPoint && p->number <= earlierLines);
            repeated = repeated || (p->point == startPoint && p->number < startNumber);
          }
          // A mesh vertex the earlier line passed through carries its record
          // on some triangle of its ball, not necessarily on this one.
          Stl_LoopGuard ballGuard(1000, 100);
          for (const Stl_BallNode *node = startPoint ? startPoint->ball : nullptr;
               node && !touching && ballGuard.step(node); node = node->next)
            touching = node->triangle && m.triangles.inRange(node->triangle) &&
                       recordedBefore(node->triangle, startPoint, earlierLines);
          // A corner of one triangle the earlier line passed through, recorded
          // on the other: the line crossed within the tolerance of that
          // corner, and the fan triangles round it poke through by less.
          for (const auto &[t, o] : {std::pair{startA.triangle, startB.triangle}, std::pair{a, b}})
            touching = touching || cornerOnEarlier(t, o, earlierLines) || cornerOnEarlier(o, t, earlierLines);
          pointsBefore = m.points.liveCount;
          alongside = crossedBefore(startA.triangle, earlierLines) && crossedBefore(startB.triangle, earlierLines);
        }
        Memory memory{};
        const bool closed = follow(startNumber, startPoint, true, &memory);
        const int k = r.lineNumber - startNumber;
        bool again = closed || k <= 2;
        if (!closed && k > 2) {
          // Backward from the third point, the direction reversed.
          r.sideA = memory.pairs[0][0], r.sideB = memory.pairs[0][1];
          r.prevStepStartA = memory.pairs[1][0], r.prevStepStartB = memory.pairs[1][1];
          std::memcpy(r.curPos, memory.pos, sizeof r.curPos);
          r.curPoint = r.lastPoint = memory.point;
          r.secondLastPoint = nullptr;
          r.prevCodeA = memory.codeA, r.prevCodeB = memory.codeB;
          for (int c = 0; c < 3; ++c) r.lastDir[c] = -memory.dir[c];
          n += 2;
          r.lineNumber = n;
          const Stl_PntIntersection *ra = record_of(r.sideA.triangle, memory.point, 1000);
          const Stl_PntIntersection *rb = record_of(r.sideB.triangle, memory.point, 1000);
          if (!ra || !rb || !memory.pairs[1][1].triangle) {
            again = true;
          } else {
            r.codeA = ra->code, r.codeB = rb->code;
            if (r.codeA >= 0) r.sideA.edge = r.codeA % 3;
            if (r.codeB >= 0) r.sideB.edge = r.codeB % 3;
            r.decoupe_Tri(r.sideA.triangle, r.sideA.edge, r.codeA);
            r.decoupe_Tri(r.sideB.triangle, r.sideB.edge, r.codeB);
            r.tracingState = 1;
            follow(r.lineNumber, nullptr, false, nullptr);
          }
        }
        if (!again) continue;
        // Once more from the start pair, unless the start point carries a later record of the line.
        bool later = false;
        {
          Stl_LoopGuard guard(10000, 100);
          for (const Stl_PntIntersection *p = newest(startA.triangle); p && guard.step(p); p = p->next)
            if (p->point == startPoint && p->number > startNumber) later = true;
        }
        if (later) continue;
        // The first step's point; the start point itself when no step was taken.
        Stl_Point *first = memory.first ? memory.first : startPoint;
        if (!first) continue;
        const Stl_PntIntersection *ra = record_of(startA.triangle, first, 10000);
        const Stl_PntIntersection *rb = ra ? record_of(startB.triangle, first, 10000) : nullptr;
        if (!ra || !rb) continue;
        r.sideA = Stl_Triedge(startA.triangle, ra->code >= 0 ? ra->code % 3 : startA.edge);
        r.sideB = Stl_Triedge(startB.triangle, rb->code >= 0 ? rb->code % 3 : startB.edge);
        r.curPoint = first;
        r.codeA = ra->code, r.codeB = rb->code;
        n += 2;
        r.lineNumber = n;
        r.decoupe_Tri(r.sideA.triangle, r.sideA.edge, r.codeA);
        r.decoupe_Tri(r.sideB.triangle, r.sideB.edge, r.codeB);
        r.tracingState = 1;
        follow(r.lineNumber, nullptr, false, nullptr);
      } catch (const cln_error &e) {
        if (!std::strcmp(e.text, kClnNoMemory)) throw;
        char text[96];
        std::snprintf(text, sizeof text, "warning Stl_Bool::Intersection tri  %ld  %ld ",
                      cln_pool_index_of(&m.triangles, a), cln_pool_index_of(&m.triangles, b));
        m.warning("1intersection", text);
      }
    }
  }
  settleTouch();
  m.printInfo("4intersections found", &lines);
  imprintSegmentsAndPoints(r, n);
  const char *label = m.stepText();
  int limit = label && label[0] == 'R' ? kRepeatedPassLines : OVLOAD_INTERMAX;
  if (lineLimitForTests > 0) limit = lineLimitForTests;
  nbIntersections = lines;
  if (lines > limit) {
    m.printInfo("2intersections found", &lines);
    cln_raise("early ended process : too complex model OVLOAD_INTERMAX");
  }
}
