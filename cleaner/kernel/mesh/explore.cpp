// Exploration of the sharp topology: cursor moves along chains, the chains
// met at a vertex node, sheet counts, chain lengths and turning angles.

#include "cleaner/kernel/mesh/explore.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/sharp_links.h"
#include "common/numerics/vec.h"

namespace {

qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// Distance 0: the same point, or a copy at the same place.
bool same_place(const Stl_Point *a, const Stl_Point *b) {
  if (a == b) return true;
  // Reached after the pointer test, so two null pointers do count as the same place. The
  // comparison below is exact, without tolerance.
  if (!cln_valid_slot(a) || !cln_valid_slot(b)) return false;
  return a->x == b->x && a->y == b->y && a->z == b->z;
}

bool has_ends(const Stl_Triedge &e) {
  return e.triangle && cln_valid_slot(e.origin()) && cln_valid_slot(e.end());
}

Stl_SharpNode *master_of(Stl_SharpNode *n) { return n && n->merged ? n->merged : n; }
Stl_SharpNode *next_fused(const Stl_SharpNode *n) { return reinterpret_cast<Stl_SharpNode *>(n->spare[0]); }

// The cap ends the walk on a closed chain, which has no start: on a ring of 12 records the cursor
// stops after 50000 moves, 8 records back from where it began.
Stl_TopoCursor to_start(Stl_TopoCursor c) {
  for (int steps = 0; steps < 50000 && cln_cursor_back(c); ++steps) {
  }
  return c;
}

// The triedge stepped to by the reference walk is usable.
bool usable(Stl_Maillage *mesh, const Stl_Triedge &r) {
  return r.triangle && mesh->triangles.inRange(r.triangle) && !r.triangle->ghost();
}

}  // namespace

// Leaving through link s arrives on side bit when s is 0 and on 1 - bit when
// s is 1; leaving through link 1 - s the other way round.
bool cln_cursor_step(Stl_TopoCursor &c) {
  if (!c.record) return false;
  const std::uintptr_t link = c.record->chain[c.side];
  if (!link || cln_chain_end(link)) return false;
  const int bit = static_cast<int>(link & 1);
  // Example: on side 1 with link 0x2001 the bit is 1, so the cursor lands on side 0 of the record
  // at 0x2000. When false is returned the cursor has not moved.
  c.side = c.side == 1 ? 1 - bit : bit;
  c.record = cln_link_record(link);
  return true;
}

// Undoes cln_cursor_step as long as the two records link to each other, which is why the bit is
// read the opposite way here.
bool cln_cursor_back(Stl_TopoCursor &c) {
  if (!c.record) return false;
  const int out = 1 - c.side;
  const std::uintptr_t link = c.record->chain[out];
  if (!link || cln_chain_end(link)) return false;
  const int bit = static_cast<int>(link & 1);
  c.side = out == 0 ? 1 - bit : bit;
  c.record = cln_link_record(link);
  return true;
}

// Tests for the end mark alone. A null link also stops cln_cursor_step, yet is not reported as an
// end.
bool cln_cursor_at_end(const Stl_TopoCursor &c) { return c.record && cln_chain_end(c.record->chain[c.side]); }
bool cln_cursor_at_start(const Stl_TopoCursor &c) { return c.record && cln_chain_end(c.record->chain[1 - c.side]); }

Stl_Triedge cln_cursor_triedge(const Stl_TopoCursor &c) {
  return c.record ? cln_record_side(c.record, c.side) : Stl_Triedge();
}

Stl_SharpChain *cln_cursor_chain(const Stl_TopoCursor &c) {
  if (!c.record) return nullptr;
  void *found = c.peekNextFeature();
  // peekNextFeature can answer with the value 1, which is no pointer; it is turned into null so
  // that callers need a single test.
  return found == reinterpret_cast<void *>(std::uintptr_t(1)) ? nullptr : static_cast<Stl_SharpChain *>(found);
}

Stl_SharpChain *cln_chain_master(Stl_SharpChain *c) {
  return c && c->master ? reinterpret_cast<Stl_SharpChain *>(c->master) : c;
}

// Counts from the master, so the result is the same for any member that names it. Null gives 0, a
// chain without duplicates 1, and the cap stops a looping list at 1001.
int cln_chain_family_size(Stl_SharpChain *c) {
  int n = 0;
  for (Stl_SharpChain *x = cln_chain_master(c); x && n <= 1000;
       x = reinterpret_cast<Stl_SharpChain *>(x->nextDuplicate))
    ++n;
  return n;
}

void Stl_ExploreEdge::reset() { *this = Stl_ExploreEdge(); }

// Whatever record of a chain is passed, exploration begins at the chain's start. reset comes first
// because it also clears mesh.
void Stl_ExploreEdge::init(Stl_EdgeRecord *record, int side, Stl_Maillage *m) {
  reset();
  startSide = cursor.side = edge = -1;
  mesh = m;
  // Stays -1 if the whole set-up succeeds; the early returns below put it to 0.
  active = -1;
  cursor = to_start(Stl_TopoCursor{record, side, 0});
  startRecord = cursor.record;
  startSide = cursor.side;
  const Stl_Triedge te = cln_cursor_triedge(cursor);
  triangle = te.triangle, edge = te.edge;
  if (!te.triangle) {
    active = 0;
    startRecord = nullptr;
    return;
  }
  Stl_SharpChain *c = cln_cursor_chain(cursor);
  if (!c || !c->startNode) {
    active = 0;
    return;
  }
  Stl_SharpNode *n = c->startNode;
  if (same_place(n->point(), te.origin())) {
    endSign = 1;
  } else {
    // The end node is taken without comparing its position: it is the remaining choice once the
    // start node does not lie at the cursor's origin.
    n = c->endNode;
    endSign = -1;
  }
  if (!n) {
    active = 0;
    return;
  }
  startNode = currentNode = n;
  masterNode = master_of(n);
  count = 0;
  // The point comes from the master node, while currentNode stays on the node found, from which
  // nextAtNode follows the fused list.
  nodePoint = masterNode->point();
  ballNode = cln_valid_slot(nodePoint) ? nodePoint->ball : nullptr;
}

void Stl_ExploreEdge::startAtBall() {
  ballNode = cln_valid_slot(nodePoint) ? nodePoint->ball : nullptr;
  triangle = ballNode ? static_cast<Stl_Triangle *>(ballNode->triangle) : nullptr;
  edge = 0;
  count = 0;
}

// A resumable search: one matching edge word per call, 0 when the fused nodes are exhausted.
// Position is kept in currentNode, ballNode and count, so changing these between calls alters what
// comes next. An edge shared by two triangles of the ball can be returned twice, once from each
// side.
std::uintptr_t Stl_ExploreEdge::nextAtNode() {
  Stl_LoopGuard nodes(10000, 100);
  while (currentNode && nodes.step(currentNode)) {
    Stl_LoopGuard ball(100000, 1000);
    while (ballNode && ball.step(ballNode)) {
      Stl_Triangle *t = ballNode->triangle;
      if (t && t->real()) {
        while (count < 3) {
          // Advanced before the tests, so the next call goes on with the following edge instead of
          // returning this one again.
          const int e = count++;
          const Stl_Triedge te(t, e);
          const std::uintptr_t word = t->edgeWord[e];
          if (!cln_word_names_record(word)) continue;
          if (!same_place(te.origin(), nodePoint) && !same_place(te.end(), nodePoint)) continue;
          cursor.record = cln_link_record(word);
          cursor.side = static_cast<int>(word & 1);
          triangle = t;
          // Not the matched edge but the one after it: a match on edge 2 stores 0. The cursor
          // stands on the match.
          edge = kNext[e];
          return word;
        }
      }
      ballNode = ballNode->next;
      count = 0;
      triangle = ballNode ? static_cast<Stl_Triangle *>(ballNode->triangle) : nullptr;
      edge = 0;
    }
    currentNode = next_fused(currentNode);
    if (currentNode) {
      nodePoint = currentNode->point();
      ballNode = cln_valid_slot(nodePoint) ? nodePoint->ball : nullptr;
      count = 0;
    }
  }
  return 0;
}

// Turns around the origin of (triangle, edge): from edge 0, which starts at vertex 1, it crosses
// edge 2, which ends there. A null neighbour ends the search with 0.
std::uintptr_t Stl_ExploreEdge::nextAroundFan() {
  for (int turns = 0; turns < 10000 && triangle; ++turns) {
    const Stl_Triedge n = Stl_Triedge::fromLink(triangle->neighbour[kPrev[edge]]);
    if (!n.triangle) return 0;
    triangle = n.triangle, edge = n.edge;
    const std::uintptr_t word = triangle->edgeWord[edge];
    if (!cln_word_names_record(word)) continue;
    // The cursor is left alone here, because its record marks where the fan began and tells later
    // calls when the turn is complete.
    if (cln_link_record(word) != cursor.record) return word;
    // Back at the cursor's record: the fan is done, on to the next fused node.
    if (!currentNode) return 0;
    Stl_SharpNode *next = next_fused(currentNode);
    // The last fused node has no successor, so the walk wraps to the master and stops on reaching
    // startNode.
    if (!next) next = currentNode->merged;
    if (!next || next == startNode) return 0;
    currentNode = next;
    triangle = next->triangle, edge = next->edge;
    if (!triangle) return 0;
    const std::uintptr_t own = triangle->edgeWord[edge];
    if (!cln_word_names_record(own)) return 0;
    cursor.record = cln_link_record(own);
    cursor.side = static_cast<int>(own & 1);
    return own;
  }
  return 0;
}

int Stl_ExploreEdge::sheetCount() {
  chain = cln_cursor_chain(cursor);
  if (!chain) return 0;
  if (!cursor.record) return cln_chain_family_size(chain);
  const Stl_Triedge te = cln_cursor_triedge(cursor);
  const Stl_Triangle *across = te.triangle ? cln_link_triangle(te.triangle->neighbour[te.edge]) : nullptr;
  // Judged once, on the cursor's edge, and applied to the whole family: three chains give 6 with
  // real triangles on both sides, otherwise 3.
  const int each = te.triangle && te.triangle->real() && across && across->real() ? 2 : 1;
  int sum = 0;
  for (Stl_SharpChain *x = cln_chain_master(chain); x && sum <= 1000;
       x = reinterpret_cast<Stl_SharpChain *>(x->nextDuplicate))
    sum += each;
  return sum;
}

// Measures from the cursor to the chain's end on a copy, so the cursor does not move; the whole
// chain is covered when the cursor is at its start, as init leaves it.
double Stl_ExploreEdge::chainLength() const {
  Stl_TopoCursor c = cursor;
  double sum = 0;
  for (int walked = 0; walked < 50000; ++walked) {
    const Stl_Triedge te = cln_cursor_triedge(c);
    if (!te.triangle) return 0;
    // An edge without two valid end points takes 1 off the sum: lengths 2 and 3 with one such edge
    // between them give 4.
    sum += has_ends(te) ? qv::norm(at(te.end()) - at(te.origin())) : -1.0;
    if (!cln_cursor_step(c)) break;
  }
  return sum;
}

// Moves the cursor to the end of its chain, then onto the next edge around that end point. On a
// return of 0 the cursor may already have moved.
int Stl_ExploreEdge::turn(bool freeEdges) {
  if (!cursor.record) {
    triangle = nullptr;
    edge = 0;
    return 0;
  }
  for (int s = 0; s < 9999 && cln_cursor_step(cursor); ++s) {
  }
  const Stl_Triedge te = cln_cursor_triedge(cursor);
  if (!te.triangle || !cln_word_names_record(te.triangle->edgeWord[te.edge])) return 0;
  const auto ghost_across = [](const Stl_Triangle *t, int k) {
    const Stl_Triangle *u = cln_link_triangle(t->neighbour[k]);
    return u && u->ghost();
  };
  if (freeEdges && !ghost_across(te.triangle, te.edge)) return 0;
  // Turn around the end point to the next edge carrying a record.
  Stl_Triangle *t = te.triangle;
  // Edge 0 ends at vertex 2, where edge 1 starts, so k is the first candidate leaving the end
  // point. Taking kNext after each crossing keeps that point as the origin.
  int k = kNext[te.edge];
  for (int turns = 0;; ++turns) {
    if (turns >= 10000) return 0;
    const bool stop = freeEdges ? ghost_across(t, k) : cln_word_names_record(t->edgeWord[k]);
    if (stop) break;
    const Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[k]);
    if (!n.triangle) return 0;
    t = n.triangle;
    k = kNext[n.edge];
  }
  const std::uintptr_t word = t->edgeWord[k];
  if (!cln_word_names_record(word)) return 0;
  cursor.record = cln_link_record(word);
  cursor.side = static_cast<int>(word & 1);
  triangle = t, edge = k;
  // Back at the first record the tour is complete; the move itself still counts and is finished
  // below.
  if (cursor.record == startRecord) active = 0;
  ++steps;
  // Free edges stop here: chain, endSign and currentNode keep their former values.
  if (freeEdges) return 1;
  chain = cln_cursor_chain(cursor);
  if (!chain || !chain->startNode) return 0;
  if (!same_place(chain->startNode->point(), cln_cursor_triedge(cursor).origin())) {
    endSign = -1;
    currentNode = chain->endNode;
  } else {
    endSign = 1;
    currentNode = chain->startNode;
  }
  return 1;
}

int Stl_ExploreEdge::turnToNextChain() { return turn(false); }
int Stl_ExploreEdge::turnToNextFreeEdge() { return turn(true); }

double Stl_ExploreEdge::angle(Stl_EdgeRecord *record, int side) {
  // Lies above any real angle, which is at most 2 pi, and fails the comparisons of nextByAngle.
  constexpr double kNone = 20;
  Stl_TopoCursor ref = to_start(Stl_TopoCursor{record, side, 0});
  chain = cln_cursor_chain(cursor);
  // The member cursor is rewound and then walked to the end of its chain, so callers must not rely
  // on its position afterwards.
  cursor = to_start(cursor);
  Stl_Triedge e = cln_cursor_triedge(cursor);
  triangle = e.triangle, edge = e.edge;
  if (!e.triangle || e.triangle->ghost()) return kNone;
  if (ref.record == cursor.record && ref.side == cursor.side) return 0;
  const auto out_of_range = [&]() {
    mesh->warning("Range", "Trange Stl_ExploreEdge::angle");
    return kNone;
  };
  Stl_Triedge r = cln_cursor_triedge(ref);
  if (!r.triangle || !mesh->triangles.inRange(r.triangle)) return out_of_range();
  if (r.triangle->ghost()) return 0;
  if (!has_ends(e) || !has_ends(r)) return kNone;
  const qv::vec3 es = at(e.origin()), ee = at(e.end());
  const double d1 = qv::norm(at(r.origin()) - es), d2 = qv::norm(at(r.end()) - ee);
  const double d3 = qv::norm(at(r.origin()) - ee), d4 = qv::norm(at(r.end()) - es);
  const double c = 1e-6 * (d1 + d2 + d3 + d4);
  // The two starting edges must coincide, in the same or in reversed direction, within a millionth
  // of the summed distances. If they do not, the reference chain may run the other way, so its far
  // end is tried.
  if (!((d1 < c && d2 < c) || (d3 < c && d4 < c))) {
    for (int s = 0; s < 50000 && cln_cursor_step(ref); ++s) {
    }
    r = cln_cursor_triedge(ref);
    if (!usable(mesh, r)) return out_of_range();
  }
  // -1 when both chains run the same way, and the reference then steps forward; with 1 it moves
  // back, so that the two stay side by side.
  const int sign = qv::norm(at(r.origin()) - es) < qv::norm(at(r.end()) - es) ? -1 : 1;
  endSign = sign;
  double x = 0, y = 0;
  for (int walked = 0; walked < 50000; ++walked) {
    cln_frame fe{}, fr{};
    cln_load_triangle_frame(&fe, e);
    cln_load_triangle_frame(&fr, r);
    double ve[3], vr[3];
    for (int i = 0; i < 3; ++i) ve[i] = fe.P2[i] - fe.P1[i], vr[i] = fr.P2[i] - fr.P1[i];
    // Summed over the whole chain before one atan2, so the result is an average in which longer
    // vectors weigh more.
    x += qv::dot3(vr, ve);
    y += qv::dot3(vr, fe.N);
    if (cln_cursor_at_end(cursor) || !cursor.record) {
      double a = std::atan2(y, x);
      // Brings the angle into 0 to 2 pi: x = 0, y = -1 gives -pi/2, hence 3 pi/2, and with a
      // negative direction pi/2.
      if (a < 0) a += 2 * std::numbers::pi;
      return direction < 0 ? 2 * std::numbers::pi - a : a;
    }
    cln_cursor_step(cursor);
    e = cln_cursor_triedge(cursor);
    const bool moved = sign == -1 ? cln_cursor_step(ref) : cln_cursor_back(ref);
    r = cln_cursor_triedge(ref);
    if (!moved || !usable(mesh, r) || !e.triangle) return out_of_range();
  }
  return kNone;
}

Stl_ExploreEdge Stl_ExploreEdge::nextByAngle() {
  bestAngle = 10, secondAngle = 20;
  Stl_EdgeRecord *keptRecord = nullptr;
  int keptSide = 0;
  Stl_SharpChain *c = cln_cursor_chain(cursor);
  int family = 0;
  for (Stl_SharpChain *x = cln_chain_master(c); x && family <= 1000;
       x = reinterpret_cast<Stl_SharpChain *>(x->nextDuplicate), ++family) {
    Stl_EdgeRecord *r = cln_link_record(static_cast<std::uintptr_t>(x->first));
    if (!r) continue;
    for (int s : {0, 1}) {
      if (!has_ends(cln_record_side(r, s))) continue;
      const double a = angle(r, s);
      // Drops the cursor's own side, for which angle returns 0.
      if (a <= 1e-4) continue;
      if (a < bestAngle) {
        // Angles 4.7, 1.6 and 20 in turn: 4.7 becomes best, then 1.6 takes its place and pushes
        // 4.7 to second, and 20 changes nothing.
        secondAngle = bestAngle;
        bestAngle = a;
        keptRecord = r, keptSide = s;
      } else if (a < secondAngle) {
        secondAngle = a;
      }
    }
  }
  if (bestAngle < 7 && keptRecord) {
    Stl_ExploreEdge next;
    next.init(keptRecord, keptSide, mesh);
    // Set after init, which resets these fields to their defaults.
    next.direction = direction;
    next.bestAngle = bestAngle, next.secondAngle = secondAngle;
    return next;
  }
  return *this;
}

double Stl_ExploreEdge::openingAngle() {
  Stl_SharpChain *c = cln_cursor_chain(cursor);
  if (!c) return std::numbers::pi;
  const auto start_of = [](const Stl_SharpChain *x) {
    return cln_record_side(cln_link_record(static_cast<std::uintptr_t>(x->first)), static_cast<int>(x->first & 1));
  };
  const Stl_Triedge t = start_of(c);
  double m = -1;
  int family = 0;
  for (Stl_SharpChain *x = cln_chain_master(c); x && family <= 1000;
       x = reinterpret_cast<Stl_SharpChain *>(x->nextDuplicate), ++family) {
    if (x == c || x->checkEnds() != 0) continue;
    const Stl_Triedge u = start_of(x);
    if (!t.triangle || !u.triangle || !t.triangle->real() || !u.triangle->real()) continue;
    // The largest cosine is the smallest angle: -0.5 and 0.5 leave 0.5, so about 1.047. With no
    // usable sheet m stays -1 and the result is pi.
    m = std::max(m, u.dihedralCos(t));
  }
  // Rounding can push a cosine slightly past 1, where acos would return NaN.
  return std::acos(std::clamp(m, -1.0, 1.0));
}

int Stl_ExploreEdge::cursorDomain() const {
  const Stl_Triedge te = cln_cursor_triedge(cursor);
  return te.triangle ? te.triangle->domain() : 0;
}
