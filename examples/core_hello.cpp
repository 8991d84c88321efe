// Creates a context, prints a session banner through its message callback,
// sends a few numbered messages and prints the core version.

#include <cstdio>

#include "quorvane.h"
#include "session_banner.h"

namespace {
void send_banner(quorvane_context_t *context, bool end) {
  int level = 2;
  quorvane_context_get_banner(context, &level);
  session_banner_t *banner = session_banner_new("QV-HELLO", "Quorvane 1.0-0 (December 2026)", nullptr, nullptr);
  if (!banner) return;
  session_banner_set_level(banner, level);
  const char *text = end ? session_banner_get_end_text(banner) : session_banner_get_text(banner);
  if (text && *text) quorvane_context_send_message(context, 0, text);
  session_banner_delete(banner);
}
}  // namespace

int main() {
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 1;
  send_banner(context, false);
  std::printf("%s\n%s\n", quorvane_core_get_version_string(), quorvane_core_get_version_ident_string());
  quorvane_context_send_message(context, 2020, "A warning prints its text alone.\n");
  quorvane_context_send_message(context, -1020, "An error prints with its code.\n");
  send_banner(context, true);
  quorvane_context_delete(context);
  return 0;
}
