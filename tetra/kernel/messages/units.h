#ifndef QV_TETRA_UNITS_H
#define QV_TETRA_UNITS_H

// The numbered output units of one session's kernel: 6 standard output,
// 0 standard error, 10 the trace file and 12 the error file once opened.
// Each session owns its table, so two sessions never share a unit; a unit
// can be redirected to a text buffer (tests) or relayed record by record to
// a function (the session's message callback).

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class KernelUnits {
 public:
  enum class OpenMode { append, truncate };
  static constexpr std::int64_t kStandardOutput = 6;
  static constexpr std::int64_t kStandardError = 0;
  static constexpr std::int64_t kTraceFile = 10;
  static constexpr std::int64_t kErrorFile = 12;

  KernelUnits();
  ~KernelUnits();
  KernelUnits(const KernelUnits &) = delete;
  KernelUnits &operator=(const KernelUnits &) = delete;

  // Opens a formatted file on the unit (closing what it held); false when the
  // file cannot be opened or the table is full.
  // False when the file cannot be opened, with the reason in WHY (the end
  // of "cannot write PATH: ...") when given.
  bool open(std::int64_t unit, const char *path, OpenMode mode, char *why = nullptr, std::size_t why_size = 0);
  void close(std::int64_t unit);
  // Sends the unit's records to `buffer` (null: back to nothing).
  void redirect(std::int64_t unit, std::string *buffer);
  // While set, every record of the unit goes to `relay` instead of its file
  // or buffer, which stay as they were; null ends the relay.
  using Relay = void (*)(void *user, std::string_view record);
  void relay(std::int64_t unit, Relay relay, void *user);
  bool is_open(std::int64_t unit) const;

  // One record: the text and a newline. A unit that is not open drops it.
  void write(std::int64_t unit, std::string_view record);
  void flush(std::int64_t unit);

 private:
  struct Unit {
    std::int64_t number = -1;
    std::FILE *file = nullptr;
    bool owned = false;
    std::string *buffer = nullptr;
    Relay relay = nullptr;
    void *relay_user = nullptr;
  };
  Unit *find(std::int64_t unit);
  const Unit *find(std::int64_t unit) const;
  Unit *find_or_add(std::int64_t unit);
  static void release(Unit &unit);

  std::array<Unit, 8> units_;
};

// The units of the session in slot k; null when the slot is empty.
KernelUnits *tet_units(std::int64_t k);

// Writes on unit `unit` of session k; with no session there, units 6 and 0
// reach the process's standard streams and other units drop the record.
void tet_unit_write(std::int64_t k, std::int64_t unit, std::string_view record);
void tet_unit_flush(std::int64_t k, std::int64_t unit);

#endif
