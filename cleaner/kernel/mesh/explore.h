#ifndef QV_CLEANER_EXPLORE_H
#define QV_CLEANER_EXPLORE_H

// Walks the sharp topology from sheet to sheet: the chains meeting at a
// vertex node, chain lengths, sheet counts and the turning angle between
// two sheets around a sharp edge. It owns nothing.

#include <cstdint>

#include "cleaner/kernel/mesh/records.h"

struct Stl_ExploreEdge {
  Stl_EdgeRecord *startRecord = nullptr;
  std::int32_t startSide = 0;
  Stl_TopoCursor cursor;
  Stl_SharpChain *chain = nullptr;
  Stl_SharpNode *currentNode = nullptr, *startNode = nullptr, *masterNode = nullptr;
  Stl_Triangle *triangle = nullptr;
  std::int32_t edge = -1;
  std::int32_t direction = 1;
  std::int32_t endSign = 1;  // +1 when the chain starts at the explored node
  std::int32_t steps = 0;    // turns made by turnToNextChain
  std::int32_t active = 0;   // -1 while the exploration can go on
  double bestAngle = 10, secondAngle = 20;
  Stl_BallNode *ballNode = nullptr;
  Stl_Point *nodePoint = nullptr;
  std::int32_t count = 0;  // edges tried in the current triangle by nextAtNode
  Stl_Maillage *mesh = nullptr;

  void reset();
  void init(Stl_EdgeRecord *record, int side, Stl_Maillage *mesh);
  void init(std::uintptr_t taggedRecord, Stl_Maillage *m) {
    init(reinterpret_cast<Stl_EdgeRecord *>(taggedRecord & ~std::uintptr_t(1)), static_cast<int>(taggedRecord & 1), m);
  }
  void reverse() { direction = -direction; }
  void startAtBall();
  std::uintptr_t nextAtNode();
  std::uintptr_t nextAroundFan();
  int sheetCount();
  double chainLength() const;
  int turnToNextChain();
  int turnToNextFreeEdge();
  double angle(Stl_EdgeRecord *record, int side);
  Stl_ExploreEdge nextByAngle();
  double openingAngle();
  // Domain of the triangle at the cursor (0 without one).
  int cursorDomain() const;
  // True when the product of the two directions and this endSign is negative.
  bool opposite(const Stl_ExploreEdge &other) const { return direction * other.direction * endSign < 0; }

 private:
  int turn(bool freeEdges);
};

// Cursor moves of the exploration: a step leaves through link `side`, a move
// back through link 1 - side; false at the chain's end (start).
bool cln_cursor_step(Stl_TopoCursor &cursor);
bool cln_cursor_back(Stl_TopoCursor &cursor);
bool cln_cursor_at_end(const Stl_TopoCursor &cursor);
bool cln_cursor_at_start(const Stl_TopoCursor &cursor);
Stl_Triedge cln_cursor_triedge(const Stl_TopoCursor &cursor);
// The chain of a cursor (the one its forward walk reaches); null when none.
Stl_SharpChain *cln_cursor_chain(const Stl_TopoCursor &cursor);
// The master of a chain, or the chain itself; the size of its family.
Stl_SharpChain *cln_chain_master(Stl_SharpChain *chain);
int cln_chain_family_size(Stl_SharpChain *chain);

#endif
