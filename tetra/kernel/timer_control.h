#ifndef QV_TETRA_TIMER_CONTROL_H
#define QV_TETRA_TIMER_CONTROL_H

// The kernel's processor-time timers: three reals each (accumulated seconds,
// clock at the last start or stop, number of starts).

#include <cstdint>

// mode 0 clears the timer, 1 starts it, 2 stops it and adds the time since
// its start; other modes do nothing. Every start and stop is counted in
// record k's CPU_CHRONO(3).
void tet_cpu_timer(std::int64_t k, std::int64_t mode, double *timer);
// The same on record k's overall timer, CPU_TOTAL.
void tet_timer_control(std::int64_t k, std::int64_t mode);

#endif
