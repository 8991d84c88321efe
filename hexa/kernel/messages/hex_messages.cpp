/*
 * Passes texts, data and progress values to the session base a hex_sink points to; each sender
 * returns -1 without sending when the sink or its base is null. Message codes first go through one
 * helper that turns errors into warnings on trial runs. Progress runs beside the pipeline on a
 * one-worker pool: hex_progress_set stores counters in the kernel, and the task samples them about
 * once a second. hex_progress_start must come before hex_progress_end, which wakes the task and
 * stops the pool.
 */
#include "hexa/kernel/messages/hex_messages.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hexa/kernel/records/hex_kernel.h"
#include "common/session/session_base.h"
#include "common/plp/plp.h"
#include "common/numerics/number_io.h"

namespace {
// Named in progress and data messages; plain texts go through send, which is given no sender.
constexpr char kProgressSender[] = "QV-HEXA";
constexpr char kRule[] = ">------------------------------------------------------------------------------<";
}  // namespace

namespace {
// On a trial sink -4004300 goes out as 4004300; zero and positive codes pass unchanged.
int told(const hex_sink *sink, int code) { return sink->trial && code < 0 ? -code : code; }
}  // namespace

int hex_send_message(const hex_sink *sink, int code, const char *text) {
  if (!sink || !sink->base) return -1;
  return sink->base->send(told(sink, code), text);
}

int hex_sendf(const hex_sink *sink, int code, const char *format, ...) {
  if (!sink || !sink->base) return -1;
  char text[qv::session_base::kTextSize];
  std::va_list args;
  va_start(args, format);
  qv::vformat_c(text, sizeof text, format, args);
  va_end(args);
  return sink->base->send(told(sink, code), text);
}

int hex_send_progress(const hex_sink *sink, double value, const char *text) {
  if (!sink || !sink->base) return -1;
  return sink->base->send_as(kProgressSender, kHexProgressCode, text, nullptr, 0, &value, 1);
}

int hex_send_message_with_data(const hex_sink *sink, int code, const int *ints, int n_ints,
                               const double *reals, int n_reals, const char *text) {
  if (!sink || !sink->base) return -1;
  // A null array is sent with count 0, whatever count the caller gave.
  return sink->base->send_as(kProgressSender, told(sink, code), text, ints, ints ? n_ints : 0, reals,
                             reals ? n_reals : 0);
}

void hex_say(hex_kernel *kernel, int level, const char *text) {
  if (kernel->verbose >= level) hex_send_message(kernel->sink, 0, text);
}

void hex_section_header(hex_kernel *kernel, const char *title, bool first) {
  if (kernel->verbose < 1) return;
  const hex_sink *session = kernel->sink;
  hex_sendf(session, 0, "%s%s", first ? "\n" : "\n\n", kRule);
  hex_send_message(session, 0, "\n");
  hex_sendf(session, 0, " | %s |\n", title);
  char line[qv::session_base::kTextSize];
  // The underline spans the title and its two bars with their spaces: 5 characters give 9 dashes.
  // The cap leaves 4 bytes for the leading space, two newlines and the terminator.
  std::size_t dashes = std::strlen(title) + 4;
  if (dashes > sizeof line - 4) dashes = sizeof line - 4;
  line[0] = ' ';
  std::memset(line + 1, '-', dashes);
  std::memcpy(line + 1 + dashes, "\n\n", 3);
  hex_send_message(session, 0, line);
}

double hex_progress_value(int stage, int step, int steps) {
  if (stage < 1) return 0.0;
  const double s = stage;
  // Stages count from 1. Stage 3 at step 1 of 4 starts from 14.29, ends at 21.43 and gives 16.07;
  // with steps 0 it stays at 14.29.
  const double low = (s - 1) / kHexProgressStages * 100;
  const double high = s / kHexProgressStages * 100;
  const double fraction = steps > 0 ? static_cast<double>(step) / steps : 0.0;
  return low + (high - low) * fraction;
}

void hex_progress_thread(void *argument) {
  auto *kernel = static_cast<hex_kernel *>(argument);
  for (;;) {
    {
      // Waits a second, or less when the stop comes first.
      std::unique_lock<std::mutex> hold(kernel->progress_lock);
      // The predicate is tested before sleeping, so a stop set earlier ends the wait at once, and
      // a spurious wake sends no early message.
      kernel->progress_wake.wait_for(hold, std::chrono::seconds(1), [kernel] { return kernel->progress_stop.load() != 0; });
    }
    const double p = hex_progress_value(kernel->progress_stage.load(), kernel->progress_step.load(),
                                        kernel->progress_steps.load());
    char text[64];
    std::snprintf(text, sizeof text, "Progress : %.2f%%\n", p);
    hex_send_progress(kernel->sink, p, text);
    if (kernel->progress_stop.load()) return;
  }
}

void hex_progress_start(hex_kernel *kernel) {
  if (!kernel->progress_on) return;
  kernel->progress_stage = 0;
  kernel->progress_step = 0;
  kernel->progress_steps = 0;
  kernel->progress_pool = plp_init(1);
  if (!kernel->progress_pool) return;
  // Cleared before the spawn, since hex_progress_end leaves it at 1 and the new task would quit
  // after one message.
  kernel->progress_stop = 0;
  kernel->progress_task = plp_spawn_task(kernel->progress_pool, hex_progress_thread, kernel, 0, nullptr);
}

void hex_progress_end(hex_kernel *kernel) {
  if (!kernel->progress_pool) return;
  {
    // Setting the flag under the task's lock keeps it from falling between the predicate's test
    // and the sleep, where the notify would be lost.
    std::lock_guard<std::mutex> hold(kernel->progress_lock);
    kernel->progress_stop = 1;
  }
  kernel->progress_wake.notify_all();
  plp_stop(kernel->progress_pool);
  kernel->progress_pool = nullptr;
  kernel->progress_task = 0;
}

void hex_progress_set(hex_kernel *kernel, int stage, int step, int steps) {
  if (!kernel->progress_on) return;
  kernel->progress_stage = stage;
  kernel->progress_step = step;
  kernel->progress_steps = steps;
}
