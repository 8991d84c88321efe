/*
 * Prints the numbered and coded messages of a kernel session from a catalogue of patterns. prierr
 * applies the message limits, then select_and_compose finds the entry, compose_entry acts on its
 * flags, and compose_line with compose_item turns patterns into text. Each step answers with Next:
 * hand_over sends the gathered lines to the sink and perhaps to the trace file, done ends the call
 * without sending. State lives in the session record, above all CODERR, which steps may set to 0
 * and hand_over puts back from the value prierr saved on entry. The last functions lend the same
 * notation and hand-over to other printers.
 */
#include "tetra/kernel/messages/prierr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tetra/kernel/messages/error_codes.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"

using qv::tetra::KernelRecord;
using qv::tetra::tet_sd_record;

namespace {

constexpr const char *kNoMorePrinting[] = {"", " NO MORE ERROR PRINTING ", ""};
constexpr const char *kInterruption[] = {"", " Interruption sent by the user", ""};
constexpr const char *kDuringExecution[] = {"", " ERR {c} {n} :  ERROR DURING EXECUTION, CONTACT HOTLINE", "",
                                            " %% NO SAVING OPERATION"};
constexpr const char *kPrintingError[] = {"", " %% PRIERR {k}{c}{m} PRINTING ERROR, CONTACT HOTLINE", "",
                                          " %% NO SAVING OPERATION"};
constexpr const char *kGenericError[] = {" ERR {c}"};
constexpr const char *kWarningWithdrawal[] = {"", " WARNING {c} {n} : {i1}{i2}{i3}"};
constexpr const char *kNoMore9000[] = {"", " NO MORE ERROR 9000 PRINTING ", ""};
constexpr const char *kNoMore9010[] = {"", " NO MORE ERROR 9010 PRINTING ", ""};

// Everything one call of the printer works with.
struct Call {
  KernelRecord &r;  // record k, bound once per call
  std::int64_t k;
  std::int64_t kind;
  // prierr returns this value, so a step that changes it also changes what the caller sees.
  std::int64_t number;
  std::int64_t warning = 0;
  const char *suffix;
  KernelLines lines;
  // Index of the next free line; it advances only when a line is really stored.
  int next_line = 0;
};

// Moves p past the digits, so the caller can look at what follows, such as ':' or the end. Without
// digits it returns 0 and leaves p in place.
int parse_int(const char *&p) {
  int value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
  return value;
}

// One item in braces (the notation is described with the catalogue).
void compose_item(Call &call, KernelLine &line, std::string_view item) {
  const std::int64_t k = call.k;
  KernelRecord &r = call.r;
  const std::int64_t *inderr = kw::INDERR(r);
  const double *cooerr = kw::COOERR(r);
  // The view ends at a brace, not at a null. The zero-filled copy supplies the terminator that the
  // tests of *p below depend on, for example to tell {c} from {c} with a width.
  char token[16] = {};
  std::memcpy(token, item.data(), std::min(item.size(), sizeof token - 1));
  const char *p = token;
  const char head = *p++;
  // Must come before the tests of single letters. INDERR(5) holds the count, so at most the 4
  // words before it are printed: a count of 3 prints three, 9 prints four, 0 prints none.
  if (item == "worst") {
    std::int64_t n = std::min<std::int64_t>(inderr[4], 4);
    for (std::int64_t j = 0; j < n; ++j) line.integer(inderr[j], 14).blanks(1);
    return;
  }
  if (head == 'n') {
    line.text(std::string_view(kw::NAMERR(r), kw::kNamerrLength));
    return;
  }
  if (head == 's') {
    line.text(call.suffix);
    return;
  }
  if (head == 'k' || head == 'm') {
    line.integer(head == 'k' ? call.kind : call.number);
    return;
  }
  if (head == 'c') {
    std::int64_t code = tet_translate_error_code(k, kw::CODERR(r));
    if (*p)
      line.integer(code, parse_int(p));
    else
      line.integer(code);
    return;
  }
  // Tested before the next '-' case, which would otherwise read "-iN" as a real from COOERR.
  if (head == '-' && *p == 'i') {  // "-iN"
    ++p;
    line.integer(-inderr[parse_int(p) - 1]);
    return;
  }
  if (head == '-' || head == 'r' || head == 'g' || head == 'G') {
    if (head == '-') ++p;  // "-r"
    double value = cooerr[parse_int(p) - 1];
    if (head == 'g')
      line.general(value, 13, 4);
    else if (head == 'G')
      line.blanks(1).general(value, 15, 7);
    else
      line.real(head == '-' ? -value : value);
    return;
  }
  // 'i' or 'v': INDERR(N), INDERR(4) + INDERR(5) for N = 45, minus PRCUBE for 'v'.
  int index = parse_int(p);
  std::int64_t value = index == 45 ? inderr[3] + inderr[4] : inderr[index - 1];
  if (head == 'v') value -= kw::PRCUBE(r);
  if (*p == ':') {
    ++p;
    line.integer(value, parse_int(p));
  } else {
    line.integer(value);
  }
}

void compose_line(Call &call, const char *pattern) {
  // The prefixes are read in this order: "?N", then "@". A line left out here uses no line number,
  // so the next one closes the gap.
  if (pattern[0] == '?') {  // present only when INDERR(N) is not 0
    const char *p = pattern + 1;
    int index = parse_int(p);
    if (kw::INDERR(call.r)[index - 1] == 0) return;
    pattern = p;
  }
  bool fixed = pattern[0] == '@';
  KernelLine line(fixed ? KernelLine::Layout::fixed : KernelLine::Layout::list);
  const char *p = fixed ? pattern + 1 : pattern;
  // Without this shortcut the list layout would store its leading blank instead of an empty line.
  if (*p == '\0' && !fixed) {  // a blank line is empty
    call.lines.set(call.next_line++, "");
    return;
  }
  // Alternates between items and the text up to the next '{'. Each '{' in a pattern needs its '}',
  // because the end of the item is taken from there.
  while (*p) {
    if (*p == '{') {
      const char *end = std::strchr(p, '}');
      compose_item(call, line, std::string_view(p + 1, static_cast<std::size_t>(end - p - 1)));
      p = end + 1;
    } else {
      const char *end = std::strchr(p, '{');
      std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
      line.text(std::string_view(p, length));
      p += length;
    }
  }
  call.lines.set(call.next_line++, line.view());
}

template <std::size_t N>
void compose_lines(Call &call, const char *const (&patterns)[N]) {
  for (const char *pattern : patterns)
    if (pattern) compose_line(call, pattern);
}

void decrement_warnings(std::int64_t k) {
  KernelRecord &r = tet_sd_record(k);
  // When the last pending warning goes, the flag goes too: NBWAR 1 becomes 0 and LWARNI is
  // cleared.
  kw::NBWAR(r) -= 1;
  if (kw::NBWAR(r) == 0) kw::LWARNI(r) = 0;
}

bool matches(const PrierrEntry &entry, std::int64_t coderr, std::int64_t number) {
  switch (entry.key) {
    case PrierrEntry::code:
      return coderr == entry.value;
    case PrierrEntry::number:
      return number == entry.value;
    case PrierrEntry::number_and_code:
      return number == entry.value && coderr == entry.with_code;
  }
  return false;
}

enum class Next { hand_over, done };

// A recoverable memory warning (step taken by 3108, 4000, 4002, 4003 and
// 5065 with 4010..4012); its line is already composed.
Next recoverable_warning(Call &call) {
  const std::int64_t k = call.k;
  KernelRecord &r = call.r;
  // With MSTOP set the message goes out as a numbered warning, and the -1 reaches prierr's caller.
  // Otherwise the count that prierr added on entry is taken back, and the composed line is sent
  // only while IMPRE is negative.
  if (kw::MSTOP(r) != 0) {
    call.warning = 1;
    call.number = -1;
    return Next::hand_over;
  }
  if (kw::LWARNI(r)) decrement_warnings(k);
  return kw::IMPRE(r) >= 0 ? Next::done : Next::hand_over;
}

Next compose_entry(Call &call, const PrierrEntry &entry) {
  KernelRecord &r = call.r;
  const std::uint16_t flags = entry.flags;
  if (flags & PrierrEntry::returns) return Next::done;
  // These tests come before any counter or flag changes, so a skipped entry leaves no trace in the
  // error state.
  if ((flags & PrierrEntry::memory_gate) && kw::MEMAUT(r) != 0 && (kw::MESTEP(r) == 10 || kw::MESTEP(r) > 12))
    return Next::done;
  if ((flags & PrierrEntry::only_when_tracing) && kw::IMPRE(r) >= 0) return Next::done;
  // With MAXERR 10, the report that raises NBERR9 to 11 is replaced by the notice. The second
  // increment makes it 12, which is above MAXERR + 1, the level from which prierr itself drops
  // codes 9000 and 9010.
  if (flags & PrierrEntry::element_counted) {
    kw::NBERR9(r) += 1;
    if (kw::NBERR9(r) > kw::MAXERR(r)) {
      bool first_past = kw::NBERR9(r) == kw::MAXERR(r) + 1;
      kw::NBERR9(r) += 1;
      if (first_past) {
        if (kw::CODERR(r) == 9000)
          compose_lines(call, kNoMore9000);
        else
          compose_lines(call, kNoMore9010);
      }
      // The notice travels without a code; hand_over then restores the code saved on entry.
      kw::CODERR(r) = 0;
      return Next::hand_over;
    }
  }
  // Reads LERROR before sets_lerror below can set it, so only earlier errors count.
  if (flags & PrierrEntry::warning_unless_error) call.warning = kw::LERROR(r) == 0;
  if (flags & PrierrEntry::warning) call.warning = 1;
  for (const char *pattern : entry.lines)
    if (pattern) compose_line(call, pattern);
  if (flags & PrierrEntry::counted) kw::NBERR(r) += 1;
  if (flags & PrierrEntry::stop) kw::LSTOP(r) = 1;
  if (flags & PrierrEntry::sets_lerror) kw::LERROR(r) = 1;
  // Comes last because its result may drop the lines, while the counters and flags above still
  // have to take effect.
  if (flags & PrierrEntry::recoverable) return recoverable_warning(call);
  return Next::hand_over;
}

// Kind 30: the withdrawal of a warning (code 9998).
Next withdraw_warning(Call &call) {
  const std::int64_t k = call.k;
  KernelRecord &r = call.r;
  if (kw::CODERR(r) != 9998) return Next::hand_over;  // the free buffer
  // Here the code is consumed: CODERR stays 0 after the call, since hand_over, which would restore
  // it, doesn't run. With a negative IMPRE the withdrawal is printed instead and the code is kept.
  if (kw::IMPRE(r) >= 0) {
    decrement_warnings(k);
    kw::CODERR(r) = 0;
    return Next::done;
  }
  compose_lines(call, kWarningWithdrawal);
  return Next::hand_over;
}

// No entry matched.
Next fallback(Call &call) {
  KernelRecord &r = call.r;
  if (kw::CODERR(r) == 9999)
    compose_lines(call, kDuringExecution);
  else if (call.kind == kPrierrGenericKind)
    compose_lines(call, kGenericError);
  else
    compose_lines(call, kPrintingError);
  kw::NBERR(r) += 1;
  // Only a plain generic report lets the run go on: kind 99 with code 1234 prints its code and
  // leaves LSTOP alone, while an unmatched request of another kind sets it.
  if (call.kind != kPrierrGenericKind || kw::CODERR(r) == 9999) kw::LSTOP(r) = 1;
  return Next::hand_over;
}

Next select_and_compose(Call &call) {
  if (call.kind == 30) return withdraw_warning(call);
  const std::int64_t coderr = kw::CODERR(call.r);
  // The first match in catalogue order wins, so a more specific entry has to stand before a
  // broader one of the same kind.
  for (const PrierrEntry &entry : prierr_catalogue())
    if (entry.kind == call.kind && matches(entry, coderr, call.number)) return compose_entry(call, entry);
  return fallback(call);
}

// entry_code is what CODERR must hold afterwards. It may differ from the code sent, which a limit
// notice has set to 0.
void hand_over(Call &call, std::int64_t entry_code) {
  const std::int64_t k = call.k;
  KernelRecord &r = call.r;
  const std::int64_t unit = kw::IMPRIM(r);
  tet_unit_flush(k, unit);
  call.lines.terminate();
  std::int64_t code = kw::CODERR(r);
  std::int64_t line_length = KernelLines::kLineSize;
  tet_unit_flush(k, unit);
  // The sink receives the address of line_length; the value found there afterwards limits the
  // traced lines, and a negative one counts as 0.
  tet_emit_core_message(k, code, call.warning, call.number, kw::INDERR(r), kw::COOERR(r), kw::PRCUBE(r),
                        call.lines.raw(), &line_length);
  tet_unit_flush(k, unit);
  kw::CODERR(r) = entry_code;
  // The copy to the trace file needs a code on entry and LTRACE; information lines without a code
  // end here.
  if (entry_code == 0 || !kw::LTRACE(r)) return;
  for (const char *line : call.lines.lines) {
    if (KernelLines::is_free(line)) break;
    // The scan is bounded because a line may fill its slot. Trailing blanks are then removed and
    // one leading blank is added, hence the extra byte in record.
    std::size_t length = strnlen(line, KernelLines::kLineSize);
    length = std::min<std::size_t>(length, static_cast<std::size_t>(std::max<std::int64_t>(line_length, 0)));
    while (length > 0 && line[length - 1] == ' ') --length;
    char record[KernelLines::kLineSize + 1];
    record[0] = ' ';
    std::memcpy(record + 1, line, length);
    tet_unit_write(k, kw::FTRACE(r), std::string_view(record, length + 1));
  }
}

}  // namespace

std::int64_t prierr(std::int64_t k, std::int64_t kind, std::int64_t number) {
  KernelRecord &r = tet_sd_record(k);
  // No code and number -1 means that there is nothing to report; no counter moves.
  if (kw::CODERR(r) == 0 && number == -1) return number;
  // Saved now because the limit and withdrawal steps below overwrite CODERR.
  const std::int64_t entry_code = kw::CODERR(r);
  Call call{r, k, kind, number, 0, kw::MSTOP(r) == 0 ? " (RECOVERABLE)" : "              ", {}, 0};
  // Resetting both counters on each call keeps reports from adding up to the limits at this trace
  // level.
  if (kw::IMPRE(r) < -5) {
    kw::NBERR(r) = 0;
    kw::NBERR9(r) = 0;
  }
  if (kw::LWARNI(r)) kw::NBWAR(r) += 1;

  Next next = Next::hand_over;
  // Tested before the limits, so the interruption is printed even when error printing has been
  // shut off.
  if (kw::CODERR(r) == -200) {
    compose_lines(call, kInterruption);
  } else if (kind == -777) {
    kw::NBERR(r) = 0;
    return number;
  } else {
    bool notice = false;
    if (kw::NBERR(r) > kw::MAXERR(r)) {
      // With MAXERR 10, the call that finds NBERR at 11 prints the notice in place of its own
      // message and moves the count to 12, so the notice appears once.
      if (kw::NBERR(r) == kw::MAXERR(r) + 1) {
        compose_lines(call, kNoMorePrinting);
        kw::NBERR(r) += 1;
        kw::CODERR(r) = 0;
        notice = true;
      } else {
        kw::NBERR(r) += 1;
        // Past the notice, coded reports are dropped, except 3000. That code or an information
        // line sets NBERR to 0 and is printed, which opens printing again.
        if (kw::CODERR(r) != 0 && kw::CODERR(r) != 3000) return number;
        kw::NBERR(r) = 0;
      }
    }
    if (!notice) {
      if (kw::NBERR9(r) > kw::MAXERR(r) + 1) {
        kw::NBERR9(r) += 1;
        if (kw::CODERR(r) == 9000 || kw::CODERR(r) == 9010) {
          // A dropped 9000 or 9010 is cleared for the caller too; other codes go on to the
          // catalogue.
          kw::CODERR(r) = 0;
          return number;
        }
      }
      next = select_and_compose(call);
    }
  }
  if (next == Next::hand_over) hand_over(call, entry_code);
  return call.number;
}

std::int64_t prierr_number(std::int64_t k, std::int64_t kind, std::int64_t number) {
  KernelRecord &r = tet_sd_record(k);
  const std::int64_t pending = kw::CODERR(r);
  // With CODERR 0 the entry is chosen by its number, and hand_over makes no trace copy. A number
  // of -1 would send nothing.
  kw::CODERR(r) = 0;
  const std::int64_t result = prierr(k, kind, number);
  kw::CODERR(r) = pending;
  return result;
}

std::int64_t prierr_kind_of_code(std::int64_t code) {
  // Only entries keyed by code alone count; one keyed by number and code together is passed over.
  for (const PrierrEntry &entry : prierr_catalogue())
    if (entry.key == PrierrEntry::code && entry.value == code) return entry.kind;
  return kPrierrGenericKind;
}

void prierr_compose_lines(std::int64_t k, std::int64_t kind, std::int64_t number,
                          std::span<const char *const> patterns, KernelLines &lines, int &next_line) {
  KernelRecord &r = tet_sd_record(k);
  // Works on a temporary Call: the caller's lines and position are copied in, extended and copied
  // back, so repeated calls build one message. Patterns beyond kCount lines are dropped.
  Call call{r, k, kind, number, 0, kw::MSTOP(r) == 0 ? " (RECOVERABLE)" : "              ", {}, next_line};
  call.lines = lines;
  for (const char *pattern : patterns)
    if (pattern && call.next_line < KernelLines::kCount) compose_line(call, pattern);
  lines = call.lines;
  next_line = call.next_line;
}

void prierr_send(std::int64_t k, std::int64_t number, const KernelLines &lines) {
  KernelRecord &r = tet_sd_record(k);
  Call call{r, k, 0, number, 0, "", {}, 0};
  // A copy, because hand_over terminates the lines and the caller's set is const.
  call.lines = lines;
  // Passing the current CODERR as the entry code leaves it unchanged and lets it decide on
  // tracing.
  hand_over(call, kw::CODERR(r));
}
