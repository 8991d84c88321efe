/*
 * Measures processor time in three-number slots and prints the end-of-run report from them. Starts
 * and stops read the clock through tet_cpu_seconds, which a replacement function can take over,
 * and raise a shared count in the slot's record. chron1 first stops CPU_TOTAL, then prints the
 * shares through chron2, the total and the rates. In its detailed form it also leaves figures in
 * the record for close_ortek's trace line.
 */
#include "tetra/kernel/messages/timer_control.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/units.h"

namespace {

// Relaxed order is enough, as only the pointer itself passes between threads.
std::atomic<tet_cpu_clock_fn> cpu_clock{nullptr};

void write(std::int64_t k, const KernelLine &line) { tet_unit_write(k, kw::IMPRIM(k), line.view()); }
void write_empty(std::int64_t k) { write(k, KernelLine()); }

// Elements per minute over `seconds`, truncated toward zero.
std::int64_t per_minute(std::int64_t nelem, double seconds) {
  // 30000 elements in 2 seconds give 900000. The product is taken in integers, so nelem * 60 must
  // fit in 64 bits.
  const double rate = static_cast<double>(nelem * 60) / seconds;
  constexpr double kLimit = 9.2e18;
  // Written as a negation so that not-a-number is caught too and gives 0. Infinity or a rate too
  // large for the cast, which would be undefined, gives the largest integer.
  if (!(std::fabs(rate) < kLimit)) return rate > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  return static_cast<std::int64_t>(rate);
}

std::string_view first(std::string_view text, std::int64_t n) {
  // The clamp turns a negative n into an empty text and a too large n into the whole text.
  return text.substr(0, static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, std::int64_t(text.size()))));
}

}  // namespace

double tet_cpu_seconds() {
  if (tet_cpu_clock_fn clock = cpu_clock.load(std::memory_order_relaxed)) return clock();
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

void tet_set_cpu_clock(tet_cpu_clock_fn clock) { cpu_clock.store(clock, std::memory_order_relaxed); }

void tet_cpu_timer(std::int64_t k, std::int64_t mode, double *timer) {
  double *calls = qv::tetra::tet_sd_record(k).m_chrono1.CPU_CHRONO.data;
  switch (mode) {
    case 0:
      // The record's count of timer calls is not cleared with the timer.
      timer[0] = timer[1] = timer[2] = 0.0;
      break;
    case 1:
      timer[1] = tet_cpu_seconds();
      timer[2] += 1.0;
      calls[2] += 1.0;
      break;
    case 2: {
      calls[2] += 1.0;
      const double now = tet_cpu_seconds();
      timer[0] += now - timer[1];
      // The mark moves to the stop, so a second stop adds only what came after the first: start at
      // 10, stops at 13 and 15 add 3 and 2.
      timer[1] = now;
      break;
    }
    default:
      break;
  }
}

void tet_timer_control(std::int64_t k, std::int64_t mode) {
  tet_cpu_timer(k, mode, qv::tetra::tet_sd_record(k).m_chrono1.CPU_TETRAG.data);
}

void chron2(std::int64_t k, std::string_view name, double *slot, double overhead, std::int64_t lname) {
  // A slot never started has no row, which also keeps the division by slot[2] below away from
  // zero.
  if (slot[2] == 0) return;
  // Changes the caller's slot, so a second call would take the overhead off again. It is left out
  // where no positive time would remain.
  if (slot[0] > slot[2] * overhead) slot[0] -= slot[2] * overhead;
  const double total = qv::tetra::tet_sd_record(k).m_chrono1.CPU_TOTAL(1);
  KernelLine line(KernelLine::Layout::fixed);
  // A slot with 1.5 seconds in 3 starts, out of a total of 6, prints 25.00 % and 0.5 seconds per
  // call. The total must not be zero; chron1 sees to that before it calls.
  line.text("  ").text(first(name, lname)).text(" ").tab(18).fixed(slot[0] / total * 100, 6, 2).text(" %");
  line.fixed(slot[2], 11, 0).text(" calls, e.g. ").fixed(slot[0] / slot[2], 13, 7).text("  sec/call");
  write(k, line);
}

void chron1(std::int64_t k, std::int64_t nelem, std::string_view text, std::int64_t ltext) {
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  auto &c = r.m_chrono1;
  tet_cpu_timer(k, 2, c.CPU_TOTAL.data);
  // The cost of the timer calls, taken as nothing.
  c.CPU_CHRONO(1) = 0;
  const std::int64_t level = kw::IMPREA(r);
  if (level > 0) {
    write_empty(k);
    write(k, KernelLine().text(" -- CPU REQUIREMENTS"));
    write_empty(k);
  }
  // The total divides the shares and rates, so zero is replaced: 100 elements then give 600000 per
  // minute.
  if (c.CPU_TOTAL(1) == 0) c.CPU_TOTAL(1) = 0.01;
  // A whole run never timed is taken as half the total.
  auto rates = [&](std::int64_t &r1, std::int64_t &r2) {
    r1 = per_minute(nelem, c.CPU_TOTAL(1));
    if (c.CPU_TETRAG(1) == 0) c.CPU_TETRAG(1) = c.CPU_TOTAL(1) / 2;
    r2 = per_minute(nelem, c.CPU_TETRAG(1));
  };
  std::int64_t r1 = 0, r2 = 0;
  const std::string_view caller = first(text, ltext);
  if (level >= 5) {
    if (kw::IMPRE(r) < 0) {
      const struct {
        double *slot;
        std::string_view label;
      } rows[] = {{c.CPU_CHRONO1.data, "reading   "}, {c.CPU_TETRA2.data, "    delini"},
                  {c.CPU_TETRA3.data, "    bndary"},  {c.CPU_CHRONO5.data, "    delint"},
                  {c.CPU_TETRA4.data, "    field "},  {c.CPU_FOSIP2.data, "    optim "},
                  {c.CPU_TETRAG.data, "total     "},  {c.CPU_CHRONO2.data, "saving [n]boite"},
                  {c.CPU_CHRONO3.data, "saving other"}, {c.CPU_CHRONO4.data, "time4     "}};
      for (const auto &row : rows)
        chron2(k, row.label, row.slot, 0.0, static_cast<std::int64_t>(row.label.size()));
      write_empty(k);
    }
    KernelLine total(KernelLine::Layout::fixed);
    write(k, total.text("     Total Elapsed time ").general(c.CPU_TOTAL(1), 15, 5).text(" SEC."));
    rates(r1, r2);
    KernelLine speed(KernelLine::Layout::fixed);
    speed.text(" ").integer(r1, 15).text(" ELEMENTS (").integer(r2, 15).text(" ) WITHIN A MN.  FOR ").text(caller);
    write(k, speed);
    write_empty(k);
    // Stored on this branch only; below level 5 the record keeps its earlier values.
    kw::NELMN(r) = r1;
    kw::NELHT(r) = r2;
    kw::CPUTOT(r) = c.CPU_TOTAL(1);
    return;
  }
  if (level > 0) {
    KernelLine total(KernelLine::Layout::fixed);
    write(k, total.text("     Total Elapsed time  ").general(c.CPU_TOTAL(1), 15, 5).text(" SEC. FOR ").text(caller));
  }
  // Runs even when nothing is printed, and may then still set CPU_TETRAG.
  rates(r1, r2);
  if (level > 0) {
    KernelLine speed(KernelLine::Layout::fixed);
    write(k, speed.text(" ").integer(r1, 15).text(" ELEMENTS (").integer(r2, 15).text(" CREATED ) WITHIN A MN."));
    write_empty(k);
  }
}
