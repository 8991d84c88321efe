#ifndef QV_TETRA_TIMER_CONTROL_H
#define QV_TETRA_TIMER_CONTROL_H

// The kernel's processor-time timers: three reals each (accumulated seconds,
// clock at the last start or stop, number of starts), and the end-of-run
// report of the session's timers.

#include <cstdint>
#include <string_view>

// Processor time of the process in seconds: the one clock of the timers.
double tet_cpu_seconds();
// Replaces that clock (tests); nullptr restores the process clock.
using tet_cpu_clock_fn = double (*)();
void tet_set_cpu_clock(tet_cpu_clock_fn clock);

// mode 0 clears the timer, 1 starts it, 2 stops it and adds the time since
// its start or last stop; other modes do nothing. Every start and stop is
// counted in record k's CPU_CHRONO(3).
void tet_cpu_timer(std::int64_t k, std::int64_t mode, double *timer);
// The same on record k's whole-run timer, CPU_TETRAG ("chrono_tetra").
void tet_timer_control(std::int64_t k, std::int64_t mode);

// The processor-time report on IMPRIM for a mesh of NELEM elements: the
// per-stage table (IMPREA >= 5 and IMPRE < 0), the total and the elements
// per minute, followed by the first LTEXT characters of TEXT. Stops
// CPU_TOTAL; the detailed form stores NELMN, NELHT and CPUTOT.
void chron1(std::int64_t k, std::int64_t nelem, std::string_view text, std::int64_t ltext);
// One row of the table for a slot that was started: its share of the
// total, its starts and the seconds per start, less OVERHEAD per start.
void chron2(std::int64_t k, std::string_view name, double *slot, double overhead, std::int64_t lname);

#endif
