/*
 * Keeps start time and running total in one double, read from the system clock.
 */
#include "hexa/kernel/pipeline/hex_timer.h"

#include <chrono>

double hex_timer_toggle(double *slot) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double t = std::chrono::duration_cast<std::chrono::microseconds>(now).count() * 1e-6;
  *slot = t - *slot;
  return *slot;
}
