#ifndef QV_CLEANER_TAVREL_PLANAR_H
#define QV_CLEANER_TAVREL_PLANAR_H

// The front triangulation of a patch in its parameter plane: enclosing box
// and given points (trihe0), contour recovery and removal of the outside
// (trihe1, rchcom), interior points (trihe2), numbering back (trihe3).
// pm_mesh_planar_patch (code -1) and trihsx (code 1) run it.

#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcMesh/insertion.h"

namespace tavrel {

// One run's arrays and counts, internal numbering (box corners 1 to 4,
// given point k at k + 4, the eight side points after the given points).
inline constexpr word kBallCapacity = 1000;

struct pm_front_run {
  pm_triangulation T;
  word npi = 0;        // given points: contour then interior
  word nb = 0;         // contour points
  double *saved = nullptr;   // the given points' input coordinates
  double *sizes = nullptr;   // wanted size per point (scaled units)
  word *edges = nullptr;     // contour edges, shifted by 4
  word nedges = 0;
  word *tags = nullptr;      // ntmax words: component labels, queue
  word *queue = nullptr;     // ntmax words
  double *smooth = nullptr;  // 3 per point: the smoothing's sums
  word *ball = nullptr;      // 2 kBallCapacity words: a ball, its stack
  word option = 0;
  word ioptsd = 0;
};

// The order in which trihe0 inserts the n given points 5..n+4: from both
// ends, 5, then the highest even one, 7, the next even one down, ...; up
// tells which end the point comes from.
struct pm_two_ended_order {
  word n = 0;
  word i = 0, made = 0;
  int end = 0;
  bool next(word &ip, bool &up);
};

void trihe0(pm_front_run &R);
// 0, or 3 when the contour cannot be regenerated (code 97 recorded and the
// error exit taken unless BAVARD is negative).
void trihe1(pm_front_run &R);
// Labels (0 outside, 1 principal, 2.. further components) from `start`.
void rchcom(pm_front_run &R, word start);
// Interior points (option 1) in up to six passes, each relocated in its
// ball; ratio < 0 spreads them arithmetically, else geometrically.
void trihe2(pm_front_run &R, double ratio);
// Back to the patch numbering; given points get their input coordinates.
void trihe3(pm_front_run &R);

void pm_mesh_planar_patch(const pm_algorithm_args &args);
void trihsx(const pm_algorithm_args &args);

}  // namespace tavrel

#endif
