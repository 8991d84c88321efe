/*
 * Turns an interrupt request or a pending error into the stop answer for the stage loops; the
 * interrupt is polled first and raised as code -200 with LERROR set.
 */
#include "tetra/kernel/messages/check_interrupt.h"

#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/prierr.h"

using qv::tetra::KernelRecord;
using qv::tetra::tet_sd_record;

std::int64_t tet_check_interrupt(std::int64_t k) {
  KernelRecord &r = tet_sd_record(k);
  std::int64_t go_on = 1;
  tet_poll_interrupt(k, go_on);
  if (go_on == 0) {
    kw::CODERR(r) = -200;
    kw::LERROR(r) = 1;
    prierr(k, -1, -1);
    kw::CODERR(r) = 0;
    return 1;
  }
  if (!kw::LERROR(r)) return 0;
  const std::int64_t code = kw::CODERR(r);
  if (code >= 3103 && code <= 3107 && kw::MAXERRSTOP(r) != -1) {
    prierr(k, 3, -1);
    // With MAXERRSTOP at 2, a count of 2 clears LERROR and the stage goes on, while 3 stops it.
    if (kw::NBERR(r) <= kw::MAXERRSTOP(r)) {
      kw::LERROR(r) = 0;
      return 0;
    }
  }
  return 1;
}
