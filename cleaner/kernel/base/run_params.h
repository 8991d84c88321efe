#ifndef QV_CLEANER_RUN_PARAMS_H
#define QV_CLEANER_RUN_PARAMS_H

// The run parameters a cleaning run reads, with their defaults from the
// run's default size S.

#include <cstdint>
#include <cstring>

struct Stl_BoolParams {
  double sizeMin;
  double tolGeom;
  double ratio;
  double foldAngle;  // degrees
  double SewingSize;
  double sizeHole;
  double ovDist;
  double ovAngle;  // degrees
  double Bool_minSize;
  double distProjBound;
  std::int32_t warningLevel;
  std::int32_t verboseLevel;
  std::int32_t nbPasses;
  std::int32_t firstHorizon;
  char earlyQuit[100];

  explicit Stl_BoolParams(double s)
      : sizeMin(s), tolGeom(s / 5), ratio(0.05), foldAngle(15), SewingSize(5 * s), sizeHole(0), ovDist(s),
        ovAngle(15), Bool_minSize(0.2 * s), distProjBound(4 * s), warningLevel(0), verboseLevel(2), nbPasses(4),
        firstHorizon(-1), earlyQuit("!not early quit") {}
  // Bounded copy; an over-long text is cut.
  void setEarlyQuit(const char *text) {
    std::strncpy(earlyQuit, text ? text : "", sizeof earlyQuit - 1);
    earlyQuit[sizeof earlyQuit - 1] = '\0';
  }
};

#endif
