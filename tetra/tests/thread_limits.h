#ifndef QV_TETRA_TESTS_THREAD_LIMITS_H
#define QV_TETRA_TESTS_THREAD_LIMITS_H

// Scales the sizes from which work goes to the threads, for a scope: a
// small mesh then takes the roads a large one takes by default.

#include "tetra/src/threaded_optimiser.h"

namespace tetra_test {

class ScaledThreadLimits {
 public:
  explicit ScaledThreadLimits(double factor) {
    const tet_thread_limits defaults;
    tet_set_thread_limits({static_cast<std::int64_t>(factor * static_cast<double>(defaults.vertices)),
                           static_cast<std::int64_t>(factor * static_cast<double>(defaults.region_elements)),
                           static_cast<std::int64_t>(factor * static_cast<double>(defaults.renumbered_elements))});
  }
  ~ScaledThreadLimits() { tet_set_thread_limits({}); }
  ScaledThreadLimits(const ScaledThreadLimits &) = delete;
  ScaledThreadLimits &operator=(const ScaledThreadLimits &) = delete;
};

}  // namespace tetra_test

#endif
