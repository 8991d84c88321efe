/*
 * Chooses a message text from CODERR and the kind, has prierr's helpers fill it in, and sends it
 * after setting LSTOP. The run-bracketing codes return early, but after the warning count has been
 * updated.
 */
#include "tetra/sizemap/saa/paierr.h"

#include <array>

#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/state/kernel_words.h"

namespace {

constexpr std::array<const char *, 2> kNotLocated = {"", "ERR {c}  LOCATION  NOT FOUND FOR{i1} POINTS"};
constexpr std::array<const char *, 4> kDuringExecution = {
    "", " %% PAIERR {k}{c}{m} ERROR DURING EXECUTION, CONTACT HOTLINE", "", " %% NO SAVING OPERATION"};
constexpr std::array<const char *, 4> kPrintingError = {
    "", " %% PAIERR {k}{c}{m} PRINTING ERROR, CONTACT HOTLINE", "", " %% NO SAVING OPERATION"};

}  // namespace

void paierr(std::int64_t k, std::int64_t kind, std::int64_t code) {
  auto &r = qv::tetra::tet_sd_record(k);
  if (kw::LWARNI(r)) kw::NBWAR(r) += 1;
  if (kind == 5 && (code == 1000 || code == 1002)) return;

  KernelLines lines;
  int next = 0;
  const std::int64_t coderr = kw::CODERR(r);
  // The location report stops the run without adding to NBERR; the other texts are counted as
  // errors.
  if (kind == 5 && coderr == 24100) {
    prierr_compose_lines(k, kind, code, kNotLocated, lines, next);
  } else {
    prierr_compose_lines(k, kind, code, coderr == 9999 ? kDuringExecution : kPrintingError, lines, next);
    kw::NBERR(r) += 1;
  }
  kw::LSTOP(r) = 1;
  prierr_send(k, code, lines);
}
