// The adaptation library's traffic with the application: its own messages
// (the log, with a copy in the debug file), and the relays given to the
// tetra and surface optimiser sessions as their callbacks.

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "adapt/src/adp_session.h"
#include "common/numerics/number_io.h"
#include "common/session/debug_file.h"
#include "quorvane/message.h"

namespace {

constexpr char kLibrary[] = "QV-Vozir";
constexpr char kRelayed[] = "Vozir";
constexpr char kDebugFile[] = "QV-Adaptdbg.txt";
constexpr int kBand = 7000000;

// The debug copy: after a "QV-Vozir: [debug...]" tag (and one space) when
// the text has one, line by line with the kind and code in front.
void copy_to_debug_file(adp_session *s, int code, const char *text) {
  if (!s->data.debug_file) s->data.debug_file = qv::open_debug_file(kDebugFile, "w");
  std::FILE *f = s->data.debug_file;
  if (!f) return;
  const char *start = text;
  if (const char *tag = std::strstr(text, "QV-Vozir: [debug")) {
    if (const char *close = std::strchr(tag, ']')) {
      start = close + 1;
      if (*start == ' ') ++start;
    }
  }
  const char *kind = code < 0 ? "EE" : code >= 1000 ? "WW" : "II";
  const char *line = start;
  do {
    const char *end = std::strchr(line, '\n');
    const std::size_t len = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
    std::fprintf(f, "QV-Vozir:dbg: %s ", kind);
    if (code != 0) std::fprintf(f, "%8d ", code);
    std::fputs("- ", f);
    std::fwrite(line, 1, len, f);
    std::fputc('\n', f);
    line = end ? end + 1 : line + len;
  } while (*line);
  std::fflush(f);
}

}  // namespace

int adp_log(adp_session *s, int code, const char *text) {
  if (!text) text = "";
  if (!s || !adp_user_context(s) || !s->base.message_callback()) {
    std::fprintf(stderr, "%s: [no message callback yet] ", kLibrary);
    if (code < 0) std::fputs("ERROR ", stderr);
    if (code > 0) std::fputs("WARNING ", stderr);
    std::fprintf(stderr, "%d: %s\n", code, text);
    return 0;
  }
  if (s->data.params.debug) copy_to_debug_file(s, code, text);
  if (code > 0) {
    // The prefix makes the text longer than the base's cut: build it whole.
    const std::size_t size = std::strlen(text) + 32;
    if (char *warning = static_cast<char *>(std::malloc(size))) {
      qv::format_c(warning, size, "Warning %8d : %s", code, text);
      const int status = s->base.send_uncut(kLibrary, code, warning);
      std::free(warning);
      return status;
    }
  }
  return s->base.send_uncut(kLibrary, code, text);
}

namespace {

int adp_vlogf(adp_session *s, int code, const char *format, std::va_list args) {
  char text[qv::session_base::kTextSize];
  qv::vformat_c(text, sizeof text, format, args);
  return adp_log(s, code, text);
}

}  // namespace

int adp_logf(adp_session *s, int code, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const int status = adp_vlogf(s, code, format, args);
  va_end(args);
  return status;
}

int adp_fail(adp_session *s, int code, int exe_class, const char *format, ...) {
  s->exe_code = code;
  s->exe_class = exe_class;
  std::va_list args;
  va_start(args, format);
  adp_vlogf(s, -(kBand + code), format, args);
  va_end(args);
  return -1;
}

quorvane_status_t adp_message_relay(quorvane_message_t *message, void *user_data) {
  auto *s = static_cast<adp_session *>(user_data);
  int number = 0;
  if (const int status = quorvane_message_get_number(message, &number); status != QUORVANE_STATUS_OK) return status;
  if (number == 6002120) return 0;  // the optimiser's notice the adaptation does not pass on
  // The remainder keeps the number's sign; information becomes 7000000.
  const int r = number % 1000000;
  const int code = r >= 0 ? r + kBand : r - kBand;
  auto callback = reinterpret_cast<quorvane_message_callback_t>(s->base.message_callback());
  void *callback_data = s->base.message_user_data();
  if (number == 6009001 || number == 1009001) {
    double p = 0;
    if (const int status = quorvane_message_get_real_data(message, 1, 1, &p); status != QUORVANE_STATUS_OK)
      return status;
    // Unset or "both": the surface step is 0-35, the volume step 36-100.
    const char *steps = s->data.params.adaptation;
    if (!steps || std::strcmp(steps, "both") == 0) p = number == 6009001 ? p * 0.35 : p * 0.64 + 36;
    char text[21];
    qv::format_c(text, sizeof text, "Progress : %.2lf%%", p);
    quorvane_message_t *progress = quorvane_message_new(adp_user_context(s), code, text, kRelayed);
    if (!progress) return QUORVANE_STATUS_NOMEM;
    int status = quorvane_message_set_real_data(progress, &p, 1);
    if (status == QUORVANE_STATUS_OK && callback) status = callback(progress, callback_data);
    quorvane_message_delete(progress);
    return status;
  }
  quorvane_message_t *copy = quorvane_message_new_copy(message);
  if (!copy) return QUORVANE_STATUS_NOMEM;
  int status = quorvane_message_set_code(copy, code);
  if (status == QUORVANE_STATUS_OK) status = quorvane_message_set_sender(copy, kRelayed);
  if (status == QUORVANE_STATUS_OK && callback) status = callback(copy, callback_data);
  quorvane_message_delete(copy);
  return status;
}

quorvane_status_t adp_interrupt_trampoline(int *interrupt_status, void *user_data) {
  auto *s = static_cast<adp_session *>(user_data);
  auto callback = reinterpret_cast<quorvane_interrupt_callback_t>(s->base.interrupt_callback());
  if (!callback) return 0;
  return callback(interrupt_status, s->base.interrupt_user_data());
}
