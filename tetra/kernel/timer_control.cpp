/*
 * Accumulates processor time from std::clock in a caller's timer or the record's overall one, both
 * through the same routine.
 */
#include "timer_control.h"

#include <ctime>

#include "m_global_sd.h"

namespace {

double processor_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

void tet_cpu_timer(std::int64_t k, std::int64_t mode, double *timer) {
  double *calls = qv::tetra::tet_sd_record(k).m_chrono1.CPU_CHRONO.data;
  const double now = processor_seconds();
  switch (mode) {
    case 0:
      timer[0] = timer[1] = timer[2] = 0.0;
      break;
    case 1:
      timer[1] = now;
      timer[2] += 1.0;
      calls[2] += 1.0;
      break;
    case 2:
      calls[2] += 1.0;
      timer[0] += now - timer[1];
      // Moving the mark to now lets a second stop without a start add only the time since the
      // first stop.
      timer[1] = now;
      break;
    default:
      break;
  }
}

void tet_timer_control(std::int64_t k, std::int64_t mode) {
  tet_cpu_timer(k, mode, qv::tetra::tet_sd_record(k).m_chrono1.CPU_TOTAL.data);
}
