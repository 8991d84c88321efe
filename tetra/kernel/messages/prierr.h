#ifndef QV_TETRA_PRIERR_H
#define QV_TETRA_PRIERR_H

// The kernel's message printer. A kernel routine stores the code in CODERR
// and the data in INDERR / COOERR (and NAMERR), then calls
// prierr(k, kind, -1); an information line leaves CODERR at 0 and passes its
// message number. prierr composes the catalogue entry, keeps the message
// counters and limits, hands the lines to the message sink and copies traced
// reports to the error file.

#include <cstdint>
#include <span>

// Returns the message number as the call leaves it: -1 after a recoverable
// memory warning sent as a numbered warning, else `number`.
std::int64_t prierr(std::int64_t k, std::int64_t kind, std::int64_t number);
// A numbered line of `kind` sent without a code: the code of an error
// already recorded stays for the caller.
std::int64_t prierr_number(std::int64_t k, std::int64_t kind, std::int64_t number);

// Kind for a code that no printer group names: a plain " ERR code" report.
constexpr std::int64_t kPrierrGenericKind = 99;
// The kind whose group holds an entry keyed by `code`, else the generic kind.
std::int64_t prierr_kind_of_code(std::int64_t code);

// One catalogue entry. Lines use a small notation (see prierr_catalogue.cpp).
struct PrierrEntry {
  enum Key : std::uint8_t { code, number, number_and_code };
  enum Flag : std::uint16_t {
    counted = 1,           // NBERR + 1
    element_counted = 2,   // NBERR9 + 1 with its own limit (9000, 9010)
    stop = 4,              // LSTOP = 1
    sets_lerror = 8,       // LERROR = 1
    warning = 16,          // sent as a warning
    warning_unless_error = 32,
    returns = 64,          // nothing composed, counted or handed over
    recoverable = 128,     // recoverable memory warning
    only_when_tracing = 256,
    memory_gate = 512,     // skipped while automatic memory is at steps 10, 13+
  };
  std::int16_t kind;
  Key key;
  std::int32_t value;      // the code or the number
  std::int32_t with_code;  // number_and_code: the code too
  std::uint16_t flags;
  const char *lines[5];
};
std::span<const PrierrEntry> prierr_catalogue();

// The printer's line notation and hand-over, for the printers of the
// size-map meshers: composes `patterns` into lines from `next_line` on
// ({GN}: COOERR(N) after a blank in general notation 15.7; {-iN}:
// -INDERR(N)), and sends the
// lines as one message of `number` (a numbered one for CODERR when number
// is 0 or below), copying them to the trace file when CODERR is set.
struct KernelLines;
void prierr_compose_lines(std::int64_t k, std::int64_t kind, std::int64_t number,
                          std::span<const char *const> patterns, KernelLines &lines, int &next_line);
void prierr_send(std::int64_t k, std::int64_t number, const KernelLines &lines);

#endif
