/*
 * Builds the text of one recovery message and sends it out through tet_emit_core_message. pcierr
 * translates CODERR, lets compose fill Lines from the session record, and puts a fallback text in
 * its place when compose knows no message for the request. The record is both input and output:
 * compose may clear CODERR, the counters and LSTOP are updated, and CODERR is 0 on return, so the
 * caller has to fill it again before the next report.
 */
#include "tetra/kernel/recovery/pcierr.h"

#include <string_view>

#include "tetra/kernel/messages/error_codes.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

constexpr const char *kHotline = " ERROR DURING EXECUTION, CONTACT HOTLINE";
constexpr const char *kNoSaving = " %% NO SAVING OPERATION";

// The eight lines of one call, written as list-directed records.
struct Lines {
  // Callers number the lines from 1, the storage from 0.
  KernelLines raw;
  void put(int line, const KernelLine &record) { raw.set(line - 1, record.view()); }
  void empty(int line) { raw.set(line - 1, ""); }
  void text(int line, std::string_view text) { put(line, KernelLine().text(text)); }
};

// Composes the message of (kind, number); false when none is listed.
bool compose(KernelRecord &r, std::int64_t kind, std::int64_t number, std::int64_t code, Lines &out) {
  const std::string_view namerr(kw::NAMERR(r), kw::kNamerrLength);
  const std::int64_t *inderr = kw::INDERR(r);
  const std::int64_t legacy = kw::CODERR(r);
  // Reports of kind 3 are chosen by the untranslated CODERR, while the number printed is the
  // translated code; message_number plays no part.
  if (kind == 3) {
    switch (legacy) {
      case 23600:
        out.put(1, KernelLine().text(" ERR ").integer(code).text(namerr).text(" : ").integer(inderr[0]));
        out.empty(2);
        return true;
      case 23601:
        out.put(1, KernelLine().text(" ERR ").integer(code).text(namerr).text(" : ").real(kw::COOERR(r)[0]));
        out.empty(2);
        return true;
      case 23602:
        out.put(1, KernelLine().text(" ERR ").integer(code));
        out.empty(2);
        return true;
      case 23603:
        out.put(1, KernelLine().text(" ERR ").integer(code).text(namerr).text(" : ").integer(inderr[0]).integer(
                       inderr[1]));
        out.empty(2);
        return true;
      case 25020:
      case 25025:
        out.empty(1);
        out.text(2, legacy == 25020 ? " -- PHASE 2.2 FAILED " : " -- PHASE 2.3 FAILED ");
        out.empty(3);
        kw::CODERR(r) = 0;  // a failed phase goes out as information
        return true;
      case 27000:
        out.put(1, KernelLine().text(" ERR ").integer(code).text(namerr));
        out.empty(2);
        return true;
      default:
        return false;
    }
  }
  if (kind == 4) {
    if (legacy != 21004) return false;
    out.put(1, KernelLine()
                   .text(" ERR ")
                   .integer(code)
                   .text(" : PROBLEME WITH EDGE PARTITION")
                   .integer(inderr[0])
                   .integer(inderr[1]));
    return true;
  }
  // Kind 5 looks at message_number alone, so 25020 here is the heading of phase 2.2, whereas 25020
  // in CODERR under kind 3 reports its failure.
  if (kind != 5) return false;
  switch (number) {
    case 5018:
      out.empty(1);
      out.text(2, " -- PHASE 2 : BOUNDARY REGENERATION");
      out.text(3, "  - PHASE 2.0 : EDGE AND FACE ENFORCEMENT");
      out.put(4, KernelLine().text("    ** NUMBER OF FACES : ").integer(inderr[0]));
      out.put(5, KernelLine().text("    ** NUMBER OF EDGES : ").integer(inderr[1]));
      return true;
    case 25016: out.text(1, "  - PHASE 2.0 COMPLETED "); return true;
    case 25017: out.text(1, "  - PHASE 2.0 FAILED "); return true;
    case 25018:
      out.empty(1);
      out.text(2, "  - PHASE 2.1 : EDGE AND FACE ENFORCEMENT");
      return true;
    case 25019: out.text(1, "  - PHASE 2.1 COMPLETED "); return true;
    case 25020:
      out.empty(1);
      out.text(2, "  - PHASE 2.2 : EDGE PARTITION  ");
      return true;
    case 25021: out.text(1, "  - PHASE 2.2 COMPLETED "); return true;
    case 25022:
      out.empty(1);
      out.text(2, "  - PHASE 2.3 : FACE PARTITION ");
      return true;
    case 25023:
      out.text(1, "  - PHASE 2.3 COMPLETED ");
      out.empty(2);
      return true;
    default:
      return false;
  }
}

}  // namespace

void pcierr(std::int64_t k, std::int64_t kind, std::int64_t message_number) {
  KernelRecord &r = tet_sd_record(k);
  Lines out;
  // Below -5 the error counters start from 0 in each call, before the fallback adds its 1.
  if (kw::IMPRE(r) < -5) {
    kw::NBERR(r) = 0;
    kw::NBERR9(r) = 0;
  }
  if (kw::LWARNI(r)) kw::NBWAR(r) += 1;
  // Cleared on entry, so LSTOP after the call tells whether this message took the fallback.
  kw::LSTOP(r) = 0;
  // Translated before compose, which sets CODERR to 0 for a failed phase.
  const std::int64_t code = tet_translate_error_code(k, kw::CODERR(r));
  if (!compose(r, kind, message_number, code, out)) {
    out.raw.reset();
    out.empty(1);
    // Code 9999 is reported with NAMERR and the hotline text; other codes show the kind, code and
    // number that found no message.
    if (kw::CODERR(r) == 9999) {
      out.put(2, KernelLine()
                     .text(" ERR ")
                     .integer(code)
                     .text(" ")
                     .text(std::string_view(kw::NAMERR(r), kw::kNamerrLength))
                     .text(" : ")
                     .text(kHotline));
    } else {
      out.put(2, KernelLine()
                     .text(" %% PCIERR ")
                     .integer(kind)
                     .integer(code)
                     .integer(message_number)
                     .text(" PRINTING ERROR, CONTACT HOTLINE"));
    }
    out.empty(3);
    out.text(4, kNoSaving);
    kw::NBERR(r) += 1;
    tet_unit_flush(k, kw::IMPRIM(r));
    kw::LSTOP(r) = 1;
  }
  out.raw.terminate();
  // Passed by address below, so it needs a variable of its own.
  std::int64_t line_length = KernelLines::kLineSize;
  // For codes 25020 and 25025 under kind 3 the CODERR handed on here is already 0.
  tet_emit_core_message(k, kw::CODERR(r), 0, message_number, kw::INDERR(r), kw::COOERR(r), kw::PRCUBE(r),
                        out.raw.raw(), &line_length);
  kw::CODERR(r) = 0;
}

}  // namespace qv::tetra
