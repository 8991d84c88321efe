/*
 * Maps unit numbers to output targets and passes the kernel's requests on to the session layer.
 * KernelUnits keeps a table whose entries may hold a file, a buffer and a relay, of which write
 * uses just one. The tet_ functions for the session fetch the hook table on each call and fall
 * back to a plain answer, such as null, false or one worker, when it is absent. tet_unit_write and
 * tet_unit_flush use the session's units, or stdout and stderr directly when there are none.
 */
#include "tetra/kernel/messages/units.h"

#include <atomic>

#include "tetra/kernel/messages/debug_files.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/session_hooks.h"
#include "common/support/side_file.h"

KernelUnits::KernelUnits() {
  // The standard streams are not marked as owned, so release never closes them.
  units_[0].number = kStandardOutput;
  units_[0].file = stdout;
  units_[1].number = kStandardError;
  units_[1].file = stderr;
}

KernelUnits::~KernelUnits() {
  for (Unit &unit : units_) release(unit);
}

void KernelUnits::release(Unit &unit) {
  // Only files opened here are closed; a buffer belongs to the caller and is just forgotten.
  if (unit.owned && unit.file) std::fclose(unit.file);
  // A relay outlives what the unit is opened on or redirected to.
  const Unit kept{unit.relay ? unit.number : -1, nullptr, false, nullptr, unit.relay, unit.relay_user};
  // Number -1 marks a free entry. A unit with a relay keeps its number, so that find still reaches
  // the relay.
  unit = kept;
}

// Free entries carry -1, so that number must not be asked for: it would match one of them.
KernelUnits::Unit *KernelUnits::find(std::int64_t number) {
  for (Unit &unit : units_)
    if (unit.number == number) return &unit;
  return nullptr;
}

const KernelUnits::Unit *KernelUnits::find(std::int64_t number) const {
  for (const Unit &unit : units_)
    if (unit.number == number) return &unit;
  return nullptr;
}

// Claims a free entry by its number alone; the caller fills in the target. Null when the table is
// full.
KernelUnits::Unit *KernelUnits::find_or_add(std::int64_t number) {
  if (Unit *unit = find(number)) return unit;
  for (Unit &unit : units_)
    if (unit.number < 0) {
      unit.number = number;
      return &unit;
    }
  return nullptr;
}

bool KernelUnits::open(std::int64_t number, const char *path, OpenMode mode, char *why, std::size_t why_size) {
  Unit *unit = find_or_add(number);
  // With a full table, why is left as the caller set it.
  if (!unit) return false;
  // Saved first, because release clears it.
  std::string *buffer = unit->buffer;
  release(*unit);
  // Without a relay, release has just freed the entry, so the number must be set again.
  unit->number = number;
  if (buffer) {  // a redirected unit keeps writing to its buffer
    unit->buffer = buffer;
    return true;
  }
  // The error file is read as the run goes; the trace is written at once.
  unit->file = mode == OpenMode::append
                   ? qv::open_side_file(path, "a", qv::side_file_kind::live, qv::side_file_links::follow, why, why_size)
                   : qv::open_side_file(path, "w", qv::side_file_kind::whole, qv::side_file_links::follow, why,
                                        why_size);
  if (!unit->file) {
    // Frees the claimed entry again, unless a relay still holds it.
    release(*unit);
    return false;
  }
  unit->owned = true;
  return true;
}

void KernelUnits::close(std::int64_t number) {
  if (Unit *unit = find(number)) {
    if (unit->buffer) return;  // redirected for the caller: stays
    release(*unit);
  }
}

void KernelUnits::redirect(std::int64_t number, std::string *buffer) {
  Unit *unit = find_or_add(number);
  if (!unit) return;
  // Closes an owned file before the buffer takes over; a relay stays and still comes first in
  // write. Only the pointer is kept, so the buffer must outlive its use here.
  release(*unit);
  unit->number = number;
  unit->buffer = buffer;
}

void KernelUnits::relay(std::int64_t number, Relay to, void *user) {
  // Taking a relay away must not claim an entry for a unit that was never there.
  Unit *unit = to ? find_or_add(number) : find(number);
  if (!unit) return;
  unit->relay = to;
  unit->relay_user = to ? user : nullptr;
  if (!to && !unit->file && !unit->buffer) unit->number = -1;  // nothing else held it
}

bool KernelUnits::is_open(std::int64_t number) const {
  const Unit *unit = find(number);
  return unit && (unit->file || unit->buffer || unit->relay);
}

void KernelUnits::write(std::int64_t number, std::string_view record) {
  Unit *unit = find(number);
  if (!unit) return;
  // While a relay is set, the buffer and the file get nothing. The relay receives the record
  // without a newline, which the other two targets add.
  if (unit->relay) {
    unit->relay(unit->relay_user, record);
  } else if (unit->buffer) {
    unit->buffer->append(record);
    unit->buffer->push_back('\n');
  } else if (unit->file) {
    std::fwrite(record.data(), 1, record.size(), unit->file);
    std::fputc('\n', unit->file);
  }
}

void KernelUnits::flush(std::int64_t number) {
  Unit *unit = find(number);
  if (unit && unit->file) std::fflush(unit->file);
}

namespace {
std::atomic<const tet_session_hooks *> session_hooks{nullptr};
}  // namespace

// Release here pairs with acquire in the reader: a thread that sees the pointer also sees the
// table filled in before it.
void tet_set_session_hooks(const tet_session_hooks *hooks) { session_hooks.store(hooks, std::memory_order_release); }

const tet_session_hooks *tet_session_hooks_in_use() { return session_hooks.load(std::memory_order_acquire); }

KernelUnits *tet_units(std::int64_t k) {
  const tet_session_hooks *hooks = tet_session_hooks_in_use();
  // Called without a null test, so a hook table must fill in units; the same holds for the
  // message, progress, interrupt and point grid hooks.
  return hooks ? hooks->units(k) : nullptr;
}

void tet_emit_core_message(std::int64_t k, std::int64_t code, std::int64_t is_warning, std::int64_t text_only,
                           const std::int64_t *integers, const double *reals, std::int64_t vertex_offset,
                           KernelLines::Raw &lines, std::int64_t *line_length) {
  if (const tet_session_hooks *hooks = tet_session_hooks_in_use())
    hooks->emit_core_message(k, code, is_warning, text_only, integers, reals, vertex_offset, lines, line_length);
}

void tet_report_progress(std::int64_t k, std::int64_t code, const std::int64_t *integers, double percent) {
  if (const tet_session_hooks *hooks = tet_session_hooks_in_use()) hooks->report_progress(k, code, integers, percent);
}

void tet_poll_interrupt(std::int64_t k, std::int64_t &go_on) {
  // Set before the hook runs, so the kernel goes on when there are no hooks.
  go_on = 1;
  if (const tet_session_hooks *hooks = tet_session_hooks_in_use()) hooks->poll_interrupt(k, go_on);
}

void tet_clear_progress_mark(std::int64_t k) {
  if (const tet_session_hooks *hooks = tet_session_hooks_in_use()) hooks->clear_progress_mark(k);
}

double *tet_session_cavity_values(std::int64_t k, std::int64_t words) {
  const tet_session_hooks *hooks = tet_session_hooks_in_use();
  return hooks && hooks->cavity_values ? hooks->cavity_values(k, words) : nullptr;
}

double *tet_session_element_spare(std::int64_t k, std::int64_t &words) {
  // Set first, so that a null answer without a hook comes with a length of 0.
  words = 0;
  const tet_session_hooks *hooks = tet_session_hooks_in_use();
  return hooks && hooks->element_spare ? hooks->element_spare(k, words) : nullptr;
}

std::int64_t tet_session_workers(std::int64_t k) {
  const tet_session_hooks *hooks = tet_session_hooks_in_use();
  const std::int64_t n = hooks && hooks->workers ? hooks->workers(k) : 1;
  // A hook that answers 0 or less still gives one worker.
  return n > 1 ? n : 1;
}

namespace {
constexpr std::int64_t kThreadedScanItems = 100000;
// Relaxed: tests set it between runs.
std::atomic<std::int64_t> threaded_scan_items{kThreadedScanItems};
}  // namespace

std::int64_t tet_threaded_scan_items() { return threaded_scan_items.load(std::memory_order_relaxed); }

void tet_set_threaded_scan_items(std::int64_t items) {
  // Zero or a negative count restores the default.
  threaded_scan_items.store(items > 0 ? items : kThreadedScanItems, std::memory_order_relaxed);
}

std::int64_t tet_session_scan_workers(std::int64_t k, std::int64_t items) {
  // With the default limit, 99999 items stay on one worker and 100000 may use the session's.
  return items >= tet_threaded_scan_items() ? tet_session_workers(k) : 1;
}

bool tet_debug_file_path(std::int64_t k, const char *name, char *out, std::size_t size) {
  // Leaves an empty string when no hook answers; with size 0, out is not touched.
  if (size > 0) out[0] = '\0';
  const tet_session_hooks *hooks = tet_session_hooks_in_use();
  return hooks && hooks->debug_file_path && hooks->debug_file_path(k, name, out, size);
}

bool tet_input_face(std::int64_t k, const std::int64_t vertices[3], tet_input_triangle &face) {
  // Cleared first, so that without a hook the caller gets an empty face and not old data.
  face = {};
  const tet_session_hooks *hooks = tet_session_hooks_in_use();
  return hooks && hooks->input_face && hooks->input_face(k, vertices, face);
}

bool tet_nearest_input_face(std::int64_t k, std::int64_t number, tet_input_triangle &other, double &distance) {
  other = {};
  distance = 0;
  const tet_session_hooks *hooks = tet_session_hooks_in_use();
  return hooks && hooks->nearest_input_face && hooks->nearest_input_face(k, number, other, distance);
}

std::int64_t *tet_session_point_grid(std::int64_t k) {
  const tet_session_hooks *hooks = tet_session_hooks_in_use();
  return hooks ? hooks->point_grid(k) : nullptr;
}

void tet_unit_write(std::int64_t k, std::int64_t unit, std::string_view record) {
  if (KernelUnits *units = tet_units(k)) {
    units->write(unit, record);
    return;
  }
  std::FILE *stream = unit == KernelUnits::kStandardOutput  ? stdout
                      : unit == KernelUnits::kStandardError ? stderr
                                                            : nullptr;
  // Without session units only the two standard streams work; a record for another unit, such as
  // the error file, is dropped.
  if (!stream) return;
  std::fwrite(record.data(), 1, record.size(), stream);
  std::fputc('\n', stream);
}

void tet_unit_flush(std::int64_t k, std::int64_t unit) {
  if (KernelUnits *units = tet_units(k)) {
    units->flush(unit);
  } else if (unit == KernelUnits::kStandardOutput) {
    std::fflush(stdout);
  } else if (unit == KernelUnits::kStandardError) {
    std::fflush(stderr);
  }
}
