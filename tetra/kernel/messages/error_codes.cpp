/*
 * Maps legacy error numbers to current ones and turns a raised code into a report, a counted
 * warning or a stopped run. Codes are raised and compared by their legacy number; translation
 * happens only where a number is shown, so CODERR and the tables used by seterr hold legacy
 * numbers. Which style a session shows is looked up at each translation.
 */
#include "tetra/kernel/messages/error_codes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "quorvane/tetra.h"
#include "tetra/kernel/messages/units.h"

using qv::tetra::KernelRecord;
using qv::tetra::tet_sd_record;

namespace {

// Current code <- legacy codes.
struct Translation {
  std::int32_t current;
  std::int32_t legacy;
};

// Several legacy codes may share a current one (150 to 153 give 2280), so the mapping cannot be
// reversed. A legacy code must stand in one row only: with two, the unstable sort below would
// leave open which one is found.
constexpr Translation kTranslations[] = {
    {1200, 201},   {2010, 25},    {2041, 14100}, {2101, 5},     {2120, 14},    {2120, 133},
    {2170, 135},   {2190, 134},   {2200, 6},     {2210, 13},    {2210, 131},   {2210, 132},
    {2211, 15},    {2211, 1002},  {2270, 7},     {2270, 8},     {2270, 9},     {2270, 143},
    {2280, 150},   {2280, 151},   {2280, 152},   {2280, 153},   {2290, 162},   {2300, 200},
    {2370, 10},    {2370, 136},   {3000, 1003},  {3000, 1004},  {3000, 1005},  {3000, 2000},
    {3000, 3005},  {3000, 4004},  {3000, 4005},  {3000, 4013},  {3000, 4022},  {3000, 4030},
    {3000, 4031},  {3000, 4032},  {3000, 10101}, {3000, 10102}, {2211, 10103}, {2211, 10104}, {2211, 10105}, {3020, 1},     {3020, 23600},
    {3021, 2},     {3021, 3},     {3050, 3108},  {3050, 4000},  {3050, 4002},  {3050, 4003},
    {3050, 4010},  {3050, 4011},  {3050, 4012},  {5010, 160},   {5050, 130},   {5100, 161},
    {5103, 2004},  {5104, 2014},  {5104, 9003},  {5105, 2003},  {5106, 2012},  {5107, 2103},
    {5110, 3103},  {5120, 3104},  {5120, 3106},  {5150, 3105},  {5160, 3107},  {5200, 1000},
    {5210, 1001},  {5225, 7002},  {5270, 137},   {5300, 3101},  {5300, 3209},  {5301, 22},
    {5301, 3122},  {5301, 9122},  {5302, 3200},  {5303, 24100}, {5320, 1006},  {5321, 1007},
    {5370, 138},   {5371, 140},   {5372, 141},   {5372, 142},   {5515, 23602}, {5560, 3100},
    {5602, 2002},  {5620, 9102},  {5621, 9112},  {5622, 21004}, {5622, 23601}, {5622, 23603},
    {5690, 9000},  {5691, 9100},  {5692, 9001},  {5693, 9002},  {5820, 3109},  {7000, 12},
    {7000, 9997},  {7000, 9999},  {7000, 27000}, {7010, 3123},  {8010, 19000}, {8011, 19001},
    {8012, 19010}, {8013, 19011}, {8014, 19900}, {8015, 19901}, {8111, 7008},  {8410, 5010},
    {8420, 5011},  {8422, 3029},  {8423, 3019},  {8441, 3009},  {8460, 3500},  {8480, 3000},
    {8490, 7000},  {8491, 3102},  {8494, 7007},  {8495, 7005},  {9000, 3300},  {9000, 3400},
    {9060, 19100},
};

// Sorted at compile time because the lookup is a binary search on the legacy code; rows can
// therefore be added above in any order.
constexpr auto kTranslationsByLegacy = [] {
  std::array<Translation, std::size(kTranslations)> sorted{};
  std::copy(std::begin(kTranslations), std::end(kTranslations), sorted.begin());
  std::sort(sorted.begin(), sorted.end(), [](Translation a, Translation b) { return a.legacy < b.legacy; });
  return sorted;
}();

// Read from any thread (quorvane_tetra_newcoderr_str), while the slot's run
// may set it: the word is read and set atomically.
bool keeps_legacy_codes(std::int64_t k) { return tet_record_exists(k) && tet_get_olderrcodes(k) != 0; }

// Group and sub-code that seterr hands to the printer for a code.
struct PrinterGroup {
  std::int32_t code;
  std::int32_t group;
  std::int32_t sub_code;
};
// The group does not follow from the thousands digit: 4004 goes to group 4, but 4013 to group 5
// with sub-code 5065.
constexpr PrinterGroup kPrinterGroups[] = {
    {1003, 1, 0}, {1005, 1, 0},    {1006, 0, 0},    {2000, 2, 0}, {3005, 3, 0}, {3209, 3, -1},
    {4004, 4, 0}, {4005, 4, 0},    {4013, 5, 5065}, {4022, 5, 5085}, {4030, 5, 0}, {4031, 5, 0},
    {4032, 5, 0},
};

// Tested before the printer groups, so a code listed here stops the run without reaching them.
constexpr std::int32_t kFatalCodes[] = {130, 132, 133, 134, 135, 136, 137, 138, 139, 140,
                                        141, 142, 143, 145, 150, 151, 152, 153, 162, 200, 201, 1004};

void write_operation_failed(std::int64_t k) { tet_unit_write(k, kw::IMPRIM(k), "    OPERATION FAILED"); }

}  // namespace

std::int64_t tet_translate_legacy_code(std::int64_t code) {
  auto it = std::lower_bound(kTranslationsByLegacy.begin(), kTranslationsByLegacy.end(), code,
                             [](Translation t, std::int64_t c) { return t.legacy < c; });
  // The search stops at the first row not below the code, so equality still has to be tested: 14
  // gives 2120, while 16 lands on the row of 22 and comes back as -16.
  if (it != kTranslationsByLegacy.end() && it->legacy == code) return it->current;
  return -code;
}

std::int64_t tet_translate_error_code(std::int64_t k, std::int64_t code) {
  return keeps_legacy_codes(k) ? code : tet_translate_legacy_code(code);
}

std::int64_t tet_translate_error_code_by_value(std::int64_t k, std::int64_t code) {
  return tet_translate_error_code(k, code);
}

const char *tet_new_error_code_text(std::int64_t k, std::int64_t code) {
  // The next call on the same thread overwrites this text, so a caller that needs two codes at
  // once must copy the first.
  static thread_local char text[8];
  bool legacy = keeps_legacy_codes(k);
  long long shown = tet_translate_error_code(k, code);
  // The width is only a minimum: 1234, which has no row, is shown whole as -1234. Eight characters
  // or more leave no room for the terminator and become asterisks.
  int length = std::snprintf(text, sizeof text, legacy ? "%05lld" : "%04lld", shown);
  if (length < 0 || length >= static_cast<int>(sizeof text)) std::snprintf(text, sizeof text, "*******");
  return text;
}

void newcodstr(char *text, std::int64_t length, std::int64_t k, std::int64_t code) {
  if (!text || length < 1) return;
  char field[32];
  int width = keeps_legacy_codes(k) ? 5 : 4;
  std::int64_t shown = tet_translate_error_code(k, code);
  int n = std::snprintf(field, sizeof field, "%0*lld", width, static_cast<long long>(shown));
  // The field is strict here, unlike in tet_new_error_code_text: -1234 takes five characters where
  // four are allowed, so it is not shown.
  if (n > width) n = format_integer_field(field, shown, width);  // asterisks, as the format would
  auto size = static_cast<std::size_t>(length);
  std::memset(text, ' ', size);
  // A text shorter than the field receives only its first characters, and no terminator is
  // written.
  std::memcpy(text, field, std::min(size, static_cast<std::size_t>(n)));
}

void tet_get_error_code(std::int64_t k, std::int64_t &code) { code = kw::CODERR(k); }

void seterr(std::int64_t k, std::int64_t code) {
  KernelRecord &r = tet_sd_record(k);
  kw::CODERR(r) = code;
  // A plain failure goes to the message sink and returns to the caller. CODERR is not cleared on
  // this path, and LERROR makes tet_take_core_status answer -1.
  if (code == 25) {
    kw::LERROR(r) = 1;
    KernelLines lines;
    lines.set(0, KernelLine().text(" ERR ").integer(tet_translate_error_code(k, code)).text(" : OPERATION FAILED").view());
    lines.terminate();
    std::int64_t length = KernelLines::kLineSize;
    tet_emit_core_message(k, code, 0, 0, kw::INDERR(r), kw::COOERR(r), kw::PRCUBE(r), lines.raw(), &length);
    tet_unit_flush(k, kw::IMPRIM(r));
    return;
  }
  // The abort does not return, which is what keeps this branch and the one for 9997 from running
  // on into the cases below.
  if (std::find(std::begin(kFatalCodes), std::end(kFatalCodes), code) != std::end(kFatalCodes)) {
    kw::LERROR(r) = 1;
    write_operation_failed(k);
    tet_abort_run(k);
  }
  if (code == 160 || code == 161) {
    kw::LWARNI(r) = 1;
    kw::NBWAR(r) += 1;
    // Testing for equality prints the notice once: with MAXERR at 10 it comes with the eleventh
    // warning and not again with the twelfth.
    if (kw::NBWAR(r) == kw::MAXERR(r) + 1) {
      tet_unit_write(k, kw::IMPRIM(r), "");
      tet_unit_write(k, kw::IMPRIM(r), " NO MORE ERROR PRINTING ");
      tet_unit_write(k, kw::IMPRIM(r), "");
    }
    tet_unit_flush(k, kw::IMPRIM(r));
    return;
  }
  if (code == 9997) {
    kw::LERROR(r) = 1;
    // The printer receives neither the name nor the code as an argument, so both go into the
    // record before it is called. 9997 and 9999 both translate to 7000.
    std::memcpy(kw::NAMERR(r), "INOUT   ", kw::kNamerrLength);
    kw::CODERR(r) = 9999;
    prierr(k, 0, 0);
    write_operation_failed(k);
    tet_abort_run(k);
  }
  // LERROR is not set here: with LPLMEM alone, tet_take_core_status answers 1 instead of -1.
  kw::LPLMEM(r) = 1;
  auto group = std::find_if(std::begin(kPrinterGroups), std::end(kPrinterGroups),
                            [code](PrinterGroup g) { return g.code == code; });
  if (group != std::end(kPrinterGroups))
    prierr(k, group->group, group->sub_code);
  else  // a code the groups do not name: the printer's own group for it
    prierr(k, prierr_kind_of_code(code), -1);
  // Cleared only after the report, since the code has to stay in the record while the printer
  // runs.
  kw::CODERR(r) = 0;
  tet_unit_flush(k, kw::IMPRIM(r));
}

// The sign of the code only picks the prefix: -160 is written as a warning numbered 5010, or 160
// in a session that keeps legacy numbers.
void mywrite(std::int64_t k, std::int64_t code, std::string_view routine, std::string_view text) {
  std::int64_t unit = kw::IMPRIM(k);
  if (code == 0) {
    tet_unit_write(k, unit, text);
  } else {
    KernelLine line(KernelLine::Layout::fixed);
    line.text(code > 0 ? "  ERR " : "  WAR ")
        .integer(tet_translate_error_code(k, code > 0 ? code : -code), 4)
        .text(", ")
        .text(routine)
        .text(", ")
        .text(text);
    tet_unit_write(k, unit, line.view());
  }
  tet_unit_flush(k, unit);
}

// Also works for a slot without a record: keeps_legacy_codes is then false and the current code is
// shown.
extern "C" const char *quorvane_tetra_newcoderr_str(int k, int code) { return tet_new_error_code_text(k, code); }
