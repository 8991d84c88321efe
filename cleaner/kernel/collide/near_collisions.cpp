// The search stage of a repairing collision pass: the collision grids list
// the candidate pairs, the re-check keeps the defective ones, and from the
// second repeated pass on a few near-collisions are repaired by fusing
// points before the crossings are cut.

#include <cmath>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/collide.h"
#include "cleaner/kernel/mesh/maillage.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180;
// Above this many defective pairs the fusion is not tried: too many to be near-misses.
constexpr int kFusionLimit = 30;

}  // namespace

int cln_collision_search_stage(Stl_Bool &cleaner, int steps, int iteration, const Stl_BoolParams &params, int level) {
  Stl_Maillage &m = *cleaner.mesh;
  const double ovDist = params.ovDist;
  auto tol = [&](double f) { return f * ovDist; };
  auto ang = [&](double f) { return std::cos(f * params.ovAngle * kDegree); };
  cleaner.overlapDistance = ovDist;
  cleaner.overlapCos = ang(1);
  cleaner.boolMinSize = params.Bool_minSize;
  m.setStep(4, "detectColision");
  m.numberTriangles();
  cleaner.buildCollisionGrids(steps, iteration, 0, 1, 2, -1, 1);
  cleaner.progress.startStage(cleaner.progress.current + 1);
  m.refreshAllNormals();
  m.setStep(4, "detectLocalColision");
  int h;
  if (iteration == 0) h = m.detectLocalColision(level, tol(0.1), ang(0.1));
  else if (iteration == 1 || iteration < 0) h = m.detectLocalColision(level, tol(0.01), ang(0.1));
  else {
    const bool second = iteration == 2;
    h = m.detectLocalColision(level, tol(second ? 0.003 : 0.001), ang(second ? 0.03 : 0.01));
    if (h >= 1 && h < kFusionLimit) {
      if (m.fixCollisionsByFusion(level, params.Bool_minSize, ovDist, ang(0.01)) == 0) {
        h = m.detectLocalColision(level, tol(0.001), ang(0.01));
      } else {
        if (m.detectLocalColision(level, tol(0.01), ang(0.1)) > 0)
          m.fixCollisionsByFusion(level, params.Bool_minSize, ovDist, ang(0.1));
        if (cleaner.fixMultipleEdges(1) > 0) m.collectFreeEdges(params.Bool_minSize);
        m.detectLocalColision(level, tol(0.001), ang(0.01));  // its list of defective pairs only
      }
    }
  }
  cleaner.progress.startStage(cleaner.progress.current + 1);
  if (h != 0 && iteration != 0) {
    const int it = iteration;
    m.printInfo("2 iteration", &it);
    m.printInfo(" iteration", &it);
  }
  return h;
}
