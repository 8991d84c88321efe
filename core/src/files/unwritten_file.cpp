#include "core/src/files/unwritten_file.h"

#include <cstdio>

namespace qv {

void report_unwritten_file(quorvane_context_t *context) {
  quorvane_context_send_message(context, kUnwrittenFileCode, kUnwrittenFileText);
}

}  // namespace qv
