/*
 * Turns a zero go_on or a raised LERROR into 1, meaning stop; codes 3103 to 3107 are cleared,
 * giving 0, while NBERR stays within a MAXERRSTOP other than -1.
 */
#include "check_interrupt.h"

#include "kernel_lines.h"
#include "kernel_words.h"
#include "prierr.h"

std::int64_t tet_check_interrupt(std::int64_t k) {
  std::int64_t go_on = 1;
  tet_poll_interrupt(k, go_on);
  if (go_on == 0) {
    kw::CODERR(k) = -200;
    kw::LERROR(k) = 1;
    prierr(k, -1, -1);
    kw::CODERR(k) = 0;
    return 1;
  }
  if (!kw::LERROR(k)) return 0;
  const std::int64_t code = kw::CODERR(k);
  if (code >= 3103 && code <= 3107 && kw::MAXERRSTOP(k) != -1) {
    prierr(k, 3, -1);
    if (kw::NBERR(k) <= kw::MAXERRSTOP(k)) {
      kw::LERROR(k) = 0;
      return 0;
    }
  }
  return 1;
}
