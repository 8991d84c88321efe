/*
 * Carries what the meshing kernel reports up to the session that owns the slot, and the session's
 * answers back down. The relay functions take a slot number k and look the session up by it; they
 * are handed to the kernel through the hook table near the end. Messages, progress and captured
 * output records all go out through tet_send_message, where an active tet_error_hold may keep an
 * error back before the session's base delivers it. session->message_text is the shared buffer for
 * formatted text, so each text has to be sent before the next one is formatted.
 */
#include "tetra/src/tetra_relay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/session/fault_words.h"
#include "tetra/kernel/messages/error_codes.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/session_hooks.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"
#include "common/support/qv_memory.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/src/input_faces.h"
#include "tetra/src/kernel_table.h"

namespace {

// Data of a relayed kernel message: per legacy code, its integers ('r' the
// kernel's value, 'o' minus the vertex offset) and its number of reals.
struct MessageData {
  // Shorter rows are padded with zeros. The longest row below fills all 15 entries, so one more
  // code of that layout needs a larger array.
  std::int32_t codes[15];
  const char *integers;
  int real_count;
};

// Code 9000, for example, has "roooo" and 2: the first integer goes out as it is, the next four
// less the vertex offset, then two reals. No row exceeds 5 integers or 4 reals, the sizes of the
// data arrays in relay_emit_core_message; a longer row needs those enlarged as well.
constexpr MessageData kMessageData[] = {
    {{1000, 1002, 2004, 3107}, "ooo", 0},
    // The missing face's vertices, then the input triangle it is (number
    // and tag) and its corners' middle.
    {{3019}, "ooorr", 3},
    // The two input triangles of a probable overlap (numbers and tags),
    // the point between them and their distance.
    {{3200}, "rrrr", 4},
    {{1001, 2003, 2103, 3009, 3109}, "oo", 0},
    {{2002, 3029, 3123, 3400, 5010, 5011, 7000, 7002, 7007, 7008, 14100, 19000, 19010, 19900, 23600}, "r", 0},
    {{2012}, "o", 0},
    {{2014, 9003}, "", 1},
    {{3102}, "rrrr", 0},
    {{3103, 3105}, "oooo", 0},
    {{3104, 3106}, "ooooo", 0},
    {{3300}, "rrr", 0},
    {{9000}, "roooo", 2},
    {{9001}, "rr", 1},
    {{9100}, "roooo", 1},
    {{9102, 9112}, "rooo", 1},
    {{19100}, "rr", 4},
    {{19901}, "rr", 0},
};

const MessageData *message_data(std::int32_t code) {
  // Zero is the padding of short rows, so without this test code 0 would match the first row.
  if (code == 0) return nullptr;
  for (const MessageData &data : kMessageData)
    for (std::int32_t c : data.codes)
      if (c == code) return &data;
  // A code without a row is still sent, but with no integers and no reals.
  return nullptr;
}

// Thread prefix only when several slots exist and debug traces are on.
void format_plain_text(quorvane_tetra_session_t *session, const char *text) {
  // tet_slot_count() is the configured number of slots, not the number of live sessions. It locks
  // the slots mutex, so nothing that formats text here may be called with that mutex held.
  if (session->debug && tet_slot_count() > 1)
    std::snprintf(session->message_text, sizeof session->message_text, "Thread number %ld : %s\n",
                  static_cast<long>(session->num_sd), text);
  else
    std::snprintf(session->message_text, sizeof session->message_text, "%.510s\n", text);
}

// `shown` goes into the text and `p` travels as the attached real; they differ when a new whole
// percent is reported, where the text is rounded down.
void send_progress(quorvane_tetra_session_t *session, double shown, double p) {
  // Both buffers are flushed before the callback runs, so output written earlier comes ahead of
  // whatever the callback prints.
  tet_unit_flush(session->num_sd, KernelUnits::kStandardOutput);
  std::fflush(stdout);
  std::snprintf(session->message_text, sizeof session->message_text, "Progress : %.2lf%%\n", shown);
  tet_send_message(session, kTetProgressCode, nullptr, 0, &p, 1, session->message_text);
}

}  // namespace

int tet_send_message(quorvane_tetra_session_t *session, int code, const int *integers, int integer_count,
                     const double *reals, int real_count, const char *text) {
  if (!session || !session->base) return QUORVANE_STATUS_ERROR;
  // Only negative codes, the errors, are offered to the hold; warnings, progress and plain text go
  // straight on. A held error returns 0, so the caller cannot tell from the result that it has not
  // been delivered yet.
  if (code < 0 && session->error_hold &&
      session->error_hold->keep(code, integers, integer_count, reals, real_count, text))
    return 0;
  return session->base->send(code, text, integers, integer_count, reals, real_count);
}

tet_error_hold::tet_error_hold(quorvane_tetra_session_t *session, int first, int last)
    : session_(session), first_(first), last_(last) {
  // A session has one active hold: the newest takes the pointer, and an earlier one then receives
  // no more messages.
  if (session_) session_->error_hold = this;
}

tet_error_hold::~tet_error_hold() { release(); }

bool tet_error_hold::keep(int code, const int *integers, int integer_count, const double *reals, int real_count,
                          const char *text) {
  // Errors arrive as -(1000000 + code), so the range runs backwards. With first 3000 and last
  // 3999, -1003100 is kept, while -1004000 lies below -1003999 and is passed on.
  if (code > -(kTetCodeBand + first_) || code < -(kTetCodeBand + last_)) return false;
  if (integer_count < 0 || real_count < 0) return false;
  std::lock_guard lock(mutex_);
  // Data and text are copied because the caller may reuse its buffers, message_text among them, as
  // soon as this returns. When memory runs out the result is false, and the error is sent at once
  // instead of being lost.
  try {
    Message m{code, {}, {}, text ? text : ""};
    if (integers) m.integers.assign(integers, integers + integer_count);
    if (reals) m.reals.assign(reals, reals + real_count);
    held_.push_back(std::move(m));
  } catch (...) {
    return false;
  }
  return true;
}

// The pointer is cleared only while it is still this hold's own, so ending an older hold does not
// switch off a newer one.
void tet_error_hold::stop() {
  if (session_ && session_->error_hold == this) session_->error_hold = nullptr;
}

void tet_error_hold::discard() {
  stop();
  std::lock_guard lock(mutex_);
  held_.clear();
}

void tet_error_hold::release() {
  // This has to come before the sending: with the hold still active, tet_send_message would hand
  // each message back to keep() and none would go out.
  stop();
  std::vector<Message> held;
  {
    std::lock_guard lock(mutex_);
    // The list is taken out under the lock and sent after the lock is dropped, so a slow callback
    // does not block a worker in keep(). A second release() finds the list empty and sends
    // nothing.
    held.swap(held_);
  }
  for (const Message &m : held)
    tet_send_message(session_, m.code, m.integers.empty() ? nullptr : m.integers.data(),
                     static_cast<int>(m.integers.size()), m.reals.empty() ? nullptr : m.reals.data(),
                     static_cast<int>(m.reals.size()), m.text.c_str());
}

// Expects a session that is not null and has its base; neither is checked here.
bool tet_poll_stop(quorvane_tetra_session_t *session) {
  // Each poll asks afresh: an earlier stop does not stick.
  session->base->clear_interrupt();
  session->interrupted = session->base->interrupted() ? 1 : 0;
  return session->interrupted != 0;
}

int tet_send_text(quorvane_tetra_session_t *session, int code, const char *text) {
  return tet_send_message(session, code, nullptr, 0, nullptr, 0, text);
}

int tet_send_local_progress(quorvane_tetra_session_t *session, double percent) {
  // Checked here as well because message_text is written before tet_send_message makes its own
  // check.
  if (!session) return QUORVANE_STATUS_ERROR;
  std::snprintf(session->message_text, sizeof session->message_text, "Local progress : %.2lf%%\n", percent);
  return tet_send_message(session, kTetLocalProgressCode, nullptr, 0, &percent, 1, session->message_text);
}

// Turns the kernel's text lines and raw data into one callback message. `lines` is input and
// output: the text is read from it first, and unless OLDERRCODES is set it comes back holding the
// machine-readable record, or only free marks after a plain text.
static void relay_emit_core_message(std::int64_t k, std::int64_t code, std::int64_t is_warning, std::int64_t text_only,
                           const std::int64_t *integers, const double *reals, std::int64_t vertex_offset,
                           KernelLines::Raw &lines, std::int64_t *line_length) {
  quorvane_tetra_session_t *session = tet_session_in_slot(k);
  if (!session) return;

  // The text: the first n lines, n being the number of lines in use.
  int used = 0;
  for (const char *line : lines) used += !KernelLines::is_free(line);
  // This just fits: at most kCount lines of kLineSize - 1 characters, a newline between them and
  // the final terminator.
  char text[KernelLines::kCount * KernelLines::kLineSize] = "";
  std::size_t length = 0;
  for (int i = 0; i < used; ++i) {
    if (KernelLines::is_free(lines[i])) continue;
    std::size_t n = strnlen(lines[i], KernelLines::kLineSize - 1);
    std::memcpy(text + length, lines[i], n);
    length += n;
    if (i < used - 1) text[length++] = '\n';
    text[length] = '\0';
  }

  const bool plain = text_only > 0 || code == 0;
  int sent_code = 0;
  if (plain) {
    format_plain_text(session, text);
    tet_send_text(session, 0, session->message_text);
  } else {
    if (session->debug) {
      char trace[128];
      std::snprintf(trace, sizeof trace, " offset et cube dans priwrac %d %d", static_cast<int>(session->voffset),
                    static_cast<int>(vertex_offset));
      tet_unit_write(k, KernelUnits::kStandardOutput, trace);
    }
    int data_integers[5] = {};
    int integer_count = 0;
    double data_reals[4] = {};
    int real_count = 0;
    // The layout is looked up by the kernel's own code, before translation; the code sent and the
    // fault words below use the translated one.
    if (const MessageData *data = message_data(static_cast<std::int32_t>(code))) {
      for (const char *p = data->integers; *p; ++p, ++integer_count) {
        std::int64_t value = integers[integer_count];
        // With a vertex offset of 100, the kernel's vertex 112 is reported as 12. Tags, counts and
        // triangle numbers are marked 'r' and must not be shifted.
        if (*p == 'o') value -= static_cast<std::int32_t>(vertex_offset);
        data_integers[integer_count] = static_cast<std::int32_t>(value);
      }
      real_count = data->real_count;
      for (int i = 0; i < real_count; ++i) data_reals[i] = reals[i];
    }
    std::int64_t translated = tet_translate_error_code(k, code);
    std::snprintf(session->message_text, sizeof session->message_text, "%.510s\n", text);
    // The numbered line, then the fault of the input surface in words (the
    // insertion failures already say theirs).
    if (const qv::fault_words *words = qv::find_fault_words(static_cast<int>(translated));
        words && (words->code / 100 == 51 || words->code == 5621) && integer_count >= words->first + words->vertices) {
      // Reached for fault words of codes 5100 to 5199 and 5621, and only when the message carries
      // at least first + vertices integers, which keeps the index into data_integers within the
      // values filled above.
      long numbers[5] = {0, 0, 0, 0, 0};
      for (int i = 0; i < words->vertices && i < 5; ++i) numbers[i] = data_integers[words->first + i];
      // The words are appended after the numbered line, so the formatter gets only the room that
      // is left.
      const std::size_t used_text = std::strlen(session->message_text);
      qv::format_fault_words(*words, numbers, session->message_text + used_text,
                             sizeof session->message_text - used_text);
    }
    // A translated code 5110 becomes 1005110 as a warning and -1005110 as an error. The sign
    // decides whether an error hold may keep it.
    sent_code = static_cast<int>(is_warning ? kTetCodeBand + translated : -kTetCodeBand - translated);
    tet_send_message(session, sent_code, data_integers, integer_count, data_reals, real_count,
                     session->message_text);
    if (is_warning) session->warning_issued = 1;

    if (kw::OLDERRCODES(k) == 0) {
      // The machine-readable record the printers copy to the error file.
      char record[KernelLines::kLineSize * 2];
      int n = std::snprintf(record, sizeof record, "QVMESSAGE  %d  %d", sent_code, integer_count);
      for (int i = 0; i < integer_count; ++i)
        n += std::snprintf(record + n, sizeof record - static_cast<std::size_t>(n), " %d", data_integers[i]);
      n += std::snprintf(record + n, sizeof record - static_cast<std::size_t>(n), " %d", real_count);
      for (int i = 0; i < real_count; ++i)
        n += std::snprintf(record + n, sizeof record - static_cast<std::size_t>(n), " %e", data_reals[i]);
      // n counts the characters the record takes. It has to fit one kernel line with its
      // terminator, so anything of kLineSize or more is replaced by a short error record.
      if (n >= KernelLines::kLineSize)
        n = std::snprintf(record, sizeof record, "QVMESSAGE : %d  ERROR buffer size too small",
                          static_cast<int>(tet_translate_error_code(k, 9999)));
      // The five bytes include the terminator. Every line is marked before the first takes the
      // record, so no text that was already sent stays behind.
      for (auto &line : lines) std::memcpy(line, "VIDE", 5);
      std::memcpy(lines[0], record, static_cast<std::size_t>(n) + 1);
      *line_length = n;
    }
  }
  tet_unit_flush(k, KernelUnits::kStandardOutput);
  std::fflush(stdout);
  // A plain text has no record, so its lines are only marked. With OLDERRCODES set, neither the
  // lines nor the line length are touched.
  if (plain && kw::OLDERRCODES(k) == 0)
    for (auto &line : lines) std::memcpy(line, "VIDE", 5);
}

namespace {

void send_output_record(void *user, std::string_view record) {
  auto *session = static_cast<quorvane_tetra_session_t *>(user);
  // Room left for the thread prefix of a debug run.
  char text[KernelLines::kLineSize - 64];
  // The record is a string_view and need not end in a null, so its length is passed on explicitly;
  // a longer record is cut to the buffer.
  const int n = static_cast<int>(std::min<std::size_t>(record.size(), sizeof text - 1));
  std::snprintf(text, sizeof text, "%.*s", n, record.data());
  format_plain_text(session, text);
  tet_send_text(session, 0, session->message_text);
}

}  // namespace

tet_output_relay::tet_output_relay(quorvane_tetra_session_t *session) : session_(session) {
  if (session_ && session_->units) session_->units->relay(KernelUnits::kStandardOutput, send_output_record, session_);
}

// Withdraws the relay outright without restoring an earlier one, so use one at a time per session.
// The session must outlive this object, since the unit holds its pointer as user data.
tet_output_relay::~tet_output_relay() {
  if (session_ && session_->units) session_->units->relay(KernelUnits::kStandardOutput, nullptr, nullptr);
}

void tet_update_progress(quorvane_tetra_session_t *session, double x) {
  if (!session || !session->parameters) return;
  const tet_param_block &block = *session->parameters;
  if (block.report_progress == 0 || block.verbose == 0) return;
  // Each stage is worth 10 percent of the whole, or 9 when meshp2 is 1.
  const double width = session->meshp2 == 1 ? 9.0 : 10.0;
  // Before any stage has set the counter, progress counts within the first.
  const double stage = session->stage_counter == 0 ? 1.0 : static_cast<double>(session->stage_counter);
  // Halfway through stage 3, x = 50 gives 2 * 10 + 5 = 25, or 2 * 9 + 4.5 = 22.5 with the narrower
  // width.
  const double p = (stage - 1.0) * width + x * width / 100.0;
  const double whole = std::floor(p);
  const double now = session->clock ? session->clock() : tet_wall_clock();
  const double heartbeat = block.progress_heartbeat;
  // The heartbeat starts only after a first whole percent has been reported. If the whole percent
  // is unchanged, the exact value is sent again; if it has grown, the test below reports it; if it
  // has gone back, nothing is sent.
  if (heartbeat != 0.0 && session->last_progress != 0.0 && now - session->progress_clock >= heartbeat) {
    session->progress_clock = now;
    if (whole == session->last_progress) {
      send_progress(session, p, p);
      return;
    }
  }
  // The reported whole percent only grows, and nothing goes out below 1. After 24, a p of 25.7 is
  // shown as 25.00 with 25.7 attached.
  if (whole > session->last_progress) {
    session->progress_clock = now;
    session->last_progress = whole;
    send_progress(session, whole, p);
  }
}

static void relay_report_progress(std::int64_t k, std::int64_t code, const std::int64_t *integers, double percent) {
  quorvane_tetra_session_t *session = tet_session_in_slot(k);
  if (!session) return;
  // Codes 2, 3 and 5 give a total and a done count: 200 and 50 make x = 25. Code 4 brings its own
  // percentage. Any other code leaves 100, the end of the stage.
  double x = 100.0;
  if (code == 2 || code == 3 || code == 5) {
    // A total of 0 means nothing was left to do: the stage is complete.
    if (integers[0] > 0) x = static_cast<double>(integers[1]) * 100.0 / static_cast<double>(integers[0]);
  } else if (code == 4) {
    x = percent;
  } else if (code == 200 || code == 400 || code == 500) {
    // Set before the report, so x = 100 counts within the new stage: stage 4 gives 40 at a width
    // of 10.
    session->stage_counter = static_cast<std::uint32_t>(integers[2]);
  }
  tet_update_progress(session, x);
}

static void relay_poll_interrupt(std::int64_t k, std::int64_t &go_on) {
  // The default answer is to go on, which also covers a slot without a session.
  go_on = 1;
  quorvane_tetra_session_t *session = tet_session_in_slot(k);
  if (!session) return;
  const double now = session->clock ? session->clock() : tet_wall_clock();
  // The callback is asked at most about once a second per session; calls in between return at once
  // with go_on at 1.
  if (now - session->interrupt_clock < 1.0) return;
  session->interrupt_clock = now;
  if (tet_poll_stop(session)) {
    session->error_status = -200;
    go_on = 0;
  }
}

static std::int64_t *relay_session_point_grid(std::int64_t k) {
  quorvane_tetra_session_t *session = tet_session_in_slot(k);
  if (!session) return nullptr;
  // Allocated on first use and kept in the session, so later calls return the same grid with
  // whatever it then holds. If the allocation fails, null is returned and the next call tries
  // again.
  if (!session->point_grid)
    session->point_grid = qv::alloc_array<std::int64_t>(kPointGridSide * kPointGridSide * kPointGridSide);
  return session->point_grid;
}

static double *relay_session_cavity_values(std::int64_t k, std::int64_t words) {
  quorvane_tetra_session_t *session = tet_session_in_slot(k);
  if (!session) return nullptr;
  // `words` counts only on the first successful call; later callers get that same array, so they
  // must not need more than was asked for then.
  if (!session->cavity_values) session->cavity_values = qv::alloc_array<double>(words);
  return session->cavity_values;
}

namespace {
// Borrowed memory: the lender keeps ownership and must withdraw it before freeing it.
struct LentSpare {
  double *words;
  std::int64_t count;
};
// By worker record, in the order past the session records.
LentSpare g_lent_spares[qv::tetra::kWorkerRecords];

LentSpare *lent_spare(std::int64_t k) {
  // Worker records are numbered after the session records: with 8 of those, k = 9 is entry 0 and k
  // = 10 entry 1. A session's own k gives a negative index and so null.
  const std::int64_t i = k - qv::tetra::tet_sd_count() - 1;
  return i >= 0 && i < qv::tetra::kWorkerRecords ? &g_lent_spares[i] : nullptr;
}
}  // namespace

void tet_lend_element_spare(std::int64_t k, double *words, std::int64_t count) {
  if (LentSpare *lent = lent_spare(k)) *lent = {words, words ? count : 0};
}

static double *relay_session_element_spare(std::int64_t k, std::int64_t &words) {
  // Cleared first, so that every null return goes with a length of 0.
  words = 0;
  quorvane_tetra_session_t *session = tet_session_in_slot(k);
  if (!session) {
    const LentSpare *lent = lent_spare(k);
    if (!lent || !lent->words) return nullptr;
    words = lent->count;
    return lent->words;
  }
  if (!session->tetra_work_a) return nullptr;
  // A session's own record offers its tetra_work_a array, reinterpreted as doubles; a worker
  // record can only offer what was lent to it.
  words = 3 * session->nt_max;
  return reinterpret_cast<double *>(session->tetra_work_a);
}

static std::int64_t relay_face_hash_lookup(const std::int64_t &k, std::int64_t *entries, std::int64_t *heads) {
  return tet_kernels_of_slot(k).tet_face_hash_lookup(k, entries, heads);
}

static bool relay_debug_file_path(std::int64_t k, const char *name, char *out, std::size_t size) {
  const quorvane_tetra_session_t *s = tet_session_in_slot(k);
  // On this return `out` is left untouched, so callers must go by the result and not by the
  // buffer.
  if (!s || !s->debug || s->debug_directory[0] == '\0' || size == 0) return false;
  const int n = std::snprintf(out, size, "%s/%s", s->debug_directory, name);
  // A truncated path could name a different file, so it is emptied and refused.
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

static std::int64_t relay_session_workers(std::int64_t k) {
  const quorvane_tetra_session_t *s = tet_session_in_slot(k);
  // Never below 1: a missing session, missing parameters, or a setting of 1 or less all mean one
  // worker.
  return s && s->parameters && s->parameters->max_number_of_threads > 1 ? s->parameters->max_number_of_threads : 1;
}

static bool relay_input_face(std::int64_t k, const std::int64_t vertices[3], tet_input_triangle &face) {
  return tet_find_input_face(tet_session_in_slot(k), k, vertices, face);
}

static bool relay_nearest_input_face(std::int64_t k, std::int64_t number, tet_input_triangle &other,
                                     double &distance) {
  return tet_find_nearest_input_face(tet_session_in_slot(k), number, other, distance);
}

static void relay_clear_progress_mark(std::int64_t k) {
  if (quorvane_tetra_session_t *session = tet_session_in_slot(k)) session->pass_mark = 0.0;
}

// The kernel's ways up to the sessions, handed in with the slot table.
const tet_session_hooks kTetSessionHooks{tet_units_of_slot,    relay_emit_core_message,   relay_report_progress,
                                         relay_poll_interrupt, relay_clear_progress_mark, relay_session_point_grid,
                                         relay_session_cavity_values, relay_session_element_spare,
                                         relay_debug_file_path,       relay_face_hash_lookup,
                                         relay_session_workers,       qv::tetra::p2_topo_sliver_pass,
                                         relay_input_face,            relay_nearest_input_face};

int prox_silent_message_callback(quorvane_message_t *message, void *) {
  int code = 0;
  quorvane_message_get_code(message, &code);
  if (code != 0) {
    const char *description = nullptr;
    quorvane_message_get_description(message, &description);
  }
  // Returns 0 whatever the message; the description fetched above is dropped.
  return 0;
}
