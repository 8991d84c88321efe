// The repair steps of a repairing collision pass that come between the
// search and the cutting: vertices lying on other triangles' edges inserted
// into them, vertices lying on or just through another sheet moved off it,
// folds of one domain repaired.

#include <cstdio>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/mesh/maillage.h"

namespace {

constexpr int kPointOnEdgeBit = 0x8;
constexpr int kPointFixableBit = 0x200;
constexpr int kEdgeFixableBit = 0x400;

void say(Stl_Maillage &m, const char *format, int count) {
  char line[96];
  std::snprintf(line, sizeof line, format, count);
  m.printInfo(line);
}

void close_trace(Stl_Maillage &m) {
  if (!m.debugFile) return;
  std::fclose(m.debugFile);
  m.debugFile = nullptr;
}

}  // namespace

int Stl_Bool::PointOnEdge(int switches) {
  if (!mesh) return 0;
  Stl_Maillage &m = *mesh;
  const int fix = (switches & kRunFixBit) ? 1 : 0;
  int b = 0, c = 0, d = 0;
  if (switches & kPointOnEdgeBit) {
    m.setStep(4, "PointOnEdge");
    b = fixPointsOnEdges(fix);
    if (b > 0) {
      say(m, "4 collisions   %d  points on edge", b);
      m.autoCheck(1, 0);
    }
  }
  if (switches & kPointFixableBit) {
    m.setStep(4, "badPoint");
    c = fixBadPoints(fix);
    if (c > 0) {
      say(m, " collisions   %d  points to move", c);
      m.autoCheck(1, 0);
    }
  }
  if (switches & kEdgeFixableBit) {
    m.setStep(4, "badEdge");
    d = fixBadEdges(fix);
    if (d > 0) {
      say(m, " collisions   %d  edges  to modify", d);
      m.autoCheck(1, 0);
    }
  }
  progress.startStage(progress.current + 1);
  // Found again only when a repair changed the mesh: the search is costly
  // and would find what it found before.
  if (fix && b + c + d > 0) detectLocalCollisions(switches);
  close_trace(m);
  return b + c + d;
}
