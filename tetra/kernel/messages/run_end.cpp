/*
 * Answers keyword queries from a slot's kernel record, opens and closes the run's error file,
 * prints the closing caution and turns a fatal stop into an exception. State lives in the record
 * of slot k, reached through the kw:: accessors, and output goes through tet_unit_write. LTRACE
 * ties the error-file calls together: open_ortek sets it, and close_ortek and banend test it
 * before they use FTRACE. A stop runs from arret through tet_abort_run and banend to LERROR and a
 * thrown KernelStop. The geometry and copy helpers at the end use none of this state.
 */
#include "tetra/kernel/messages/run_end.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"
#include "common/numerics/vec.h"

using qv::tetra::KernelRecord;
using qv::tetra::tet_sd_record;

namespace {

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool ends_with(std::string_view text, std::string_view tail) {
  // The size test must come first: the subtraction is unsigned and would wrap for a text shorter
  // than the tail, and substr would then throw.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

constexpr char kCaution[] = "  -- CAUTION : ERROR OR WARNING MESSAGES WERE ISSUED";

void write_caution(std::int64_t k, std::int64_t unit, std::string_view word) {
  if (!word.empty()) {
    tet_unit_write(k, unit, word);
    tet_unit_write(k, unit, "");
  }
  tet_unit_write(k, unit, "");
  tet_unit_write(k, unit, "");
  tet_unit_write(k, unit, kCaution);
}

}  // namespace

std::int64_t iinfo(std::int64_t k, std::string_view keyword) {
  KernelRecord &r = tet_sd_record(k);
  const std::string_view key = trim_right(keyword);
  struct Answer {
    std::string_view keyword;
    std::int64_t value;
  };
  // Rebuilt on each call, so the kw:: entries show the record as it is now; the plain numbers do
  // not depend on it. The match is exact apart from trailing blanks, so another case or a leading
  // blank counts as unknown.
  const Answer answers[] = {
      {"I", kw::IMTRAC(r)},
      {"IMPRIMANTE", kw::IMTRAC(r)},
      {"L", kw::LECTEU(r)},
      {"LECTEUR", kw::LECTEU(r)},
      {"INTERACTIVITE", kw::INTERA(r)},
      {"NOUVELLES", kw::NFNEWS(r)},
      {"SAUVEGARDE", kw::NFSAUV(r)},
      {"BAVARD", kw::BAVARD(r)},
      {"REEL2", 2},
      {"LECTEUR INITIAL", 5},
      {"IMPRIMANTE INITIALE", 6},
      {"RECL", 1},
      {"UNITE RECL", 1},
      {"INTERACTIVITE INITIALE", 2},
      {"GRAND", 2147483647},
      {"LANGUE", 0},
  };
  for (const Answer &answer : answers)
    if (answer.keyword == key) return answer.value;
  std::string line = "IINFO : MOT CLE INCONNU : ";
  line.append(keyword);
  tet_unit_write(k, kw::IMTRAC(r), line);
  return 0;
}

std::int64_t libinq(std::int64_t k, std::string_view action) {
  KernelRecord &r = tet_sd_record(k);
  // Must precede the switch, where the S case answers SOUFFL: "SAUVEGARDE" gives NFSAUV, but "SAU"
  // gives SOUFFL.
  if (action.substr(0, 5) == "SAUVE") return kw::NFSAUV(r);
  // An empty action has no first character to read; the blank stands in for it and leads to the
  // error line and 0.
  switch (action.empty() ? ' ' : action[0]) {
    case 'A':
      return kw::NNN(r);
    case 'B':
      return kw::BAVARD(r);
    case 'I':
      return kw::IMTRAC(r);
    case 'L':
      return kw::LECTEU(r);
    case 'E':
      return kw::ECHO(r);
    case 'M':
      return kw::KKMODE(r);
    case 'S':
      return kw::SOUFFL(r);
    case 'T':
      return kw::TRACE(r);
    default: break;
  }
  std::string line = "ERREUR LIBINQ ACTION INCONNUE : ";
  line.append(action);
  tet_unit_write(k, KernelUnits::kStandardOutput, line);
  return 0;
}

void inicom(std::int64_t k) {
  KernelRecord &r = tet_sd_record(k);
  // This keyword has a constant answer, so IMPRIM becomes 6 whatever the record held before.
  kw::IMPRIM(r) = iinfo(k, "IMPRIMANTE INITIALE");
  tet_unit_write(k, kw::IMPRIM(r), "");
}

bool open_ortek(std::int64_t k, std::string_view name, std::int64_t mode, char *why, std::size_t why_size) {
  KernelRecord &r = tet_sd_record(k);
  // Wanting no error file counts as success, and IMTRAC keeps its unit.
  if (name.empty() || mode == 0) {
    kw::LTRACE(r) = 0;
    return true;
  }
  kw::LTRACE(r) = 1;
  char *nomcas = kw::NOMCAS(r);
  // NOMCAS is a fixed-length field padded with blanks, without a closing NUL; a longer name is cut
  // to kNomcasLength, and the path below is cut the same way.
  std::memset(nomcas, ' ', kw::kNomcasLength);
  std::memcpy(nomcas, name.data(), std::min<std::size_t>(name.size(), kw::kNomcasLength));
  kw::FTRACE(r) = KernelUnits::kErrorFile;
  KernelUnits *units = tet_units(k);
  const std::string path(trim_right(name.substr(0, kw::kNomcasLength)));
  // A file that cannot be opened leaves the session without an error file.
  char reason[512] = "the session has no file table";
  // The initial text of reason stays if there are no units, or if open finds no free entry and
  // returns before it fills in a reason.
  if (!units || !units->open(KernelUnits::kErrorFile, path.c_str(), KernelUnits::OpenMode::append, reason,
                             sizeof reason)) {
    // Set back so that close_ortek and banend do not treat FTRACE as an open file.
    kw::LTRACE(r) = 0;
    if (why && why_size) std::snprintf(why, why_size, "cannot write %s: %s", path.c_str(), reason);
    return false;
  }
  // Switched only once the file is open, so after a failure messages still go to the earlier unit.
  kw::IMTRAC(r) = KernelUnits::kErrorFile;
  return true;
}

void close_ortek(std::int64_t k, std::string_view name, std::int64_t nv_fix, std::int64_t nv, std::int64_t nt) {
  KernelRecord &r = tet_sd_record(k);
  if (name.empty()) return;
  // A negative nt asks for no timing report, except at print level 20; its size is still the
  // element count. With nt = -500, level 5 skips chron1 and level 20 reports 500 elements.
  if ((nt >= 0 || kw::IMPREA(r) == 20) && (nv != 0 || nt != 0)) {
    const std::string_view base = trim_right(name);
    // Has to run before the trace line is built: at print level 20 it stores the NELMN, NELHT and
    // CPUTOT printed there.
    chron1(k, nt < 0 ? -nt : nt, base, static_cast<std::int64_t>(base.size()));
  }
  tet_unit_flush(k, kw::IMPRIM(r));
  KernelUnits *units = tet_units(k);
  if (kw::LTRACE(r) && units) units->close(kw::FTRACE(r));
  if (kw::IMPREA(r) == 20 && units) {
    std::string_view base = trim_right(name);
    if (ends_with(base, ".mesh"))
      base.remove_suffix(5);
    else if (ends_with(base, ".meshb"))
      base.remove_suffix(6);
    std::string path(base);
    path += ".trace";
    if (units->open(KernelUnits::kTraceFile, path.c_str(), KernelUnits::OpenMode::truncate)) {
      KernelLine line(KernelLine::Layout::fixed);
      // Fixed points, other points, all points, elements: nv_fix = 8, nv = 20 and nt = -50 give 8,
      // 12, 20 and 50.
      for (std::int64_t count : {nv_fix, nv - nv_fix, nv, nt < 0 ? -nt : nt}) line.blanks(1).integer(count, 10);
      line.blanks(1).general(kw::CALMIN(r), 13, 4).blanks(1).general(kw::CALMAX(r), 13, 4);
      line.blanks(1).integer(kw::NELMN(r), 10).blanks(1).integer(kw::NELHT(r), 10);
      line.general(kw::CPUTOT(r), 15, 5);
      units->write(KernelUnits::kTraceFile, line.view());
      units->close(KernelUnits::kTraceFile);
    }
  }
  if (kw::NBERR(r) != 0 || kw::NBERR9(r) != 0 || kw::NBWAR(r) != 0) {
    kw::NBERR(r) = 0;
    prierr(k, 10, 1);
  }
  tet_unit_flush(k, kw::IMPRIM(r));
}

void banend(std::int64_t k, std::string_view word) {
  KernelRecord &r = tet_sd_record(k);
  write_caution(k, kw::IMPRIM(r), word);
  // Pushes the caution out of the stream's buffer before tet_abort_run goes on to throw.
  tet_unit_flush(k, kw::IMPRIM(r));
  if (kw::LTRACE(r)) {
    write_caution(k, kw::FTRACE(r), word);
    if (KernelUnits *units = tet_units(k)) units->close(kw::FTRACE(r));
  }
}

void arret(std::int64_t k, std::int64_t code) {
  char line[64];
  std::snprintf(line, sizeof line, "WRONG STOP, CODE %lld", static_cast<long long>(code));
  // Written before the abort because IMTRAC may be the error file, which banend closes.
  tet_unit_write(k, kw::IMTRAC(k), line);
  tet_abort_run(k);
}

namespace {
// One mutex for all slots, built on first use, so stops in different slots wait for each other
// too.
std::mutex &stop_mutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

void tet_abort_run(std::int64_t k) {
  {
    // Held while the caution is printed, so that two failing threads do not mix their lines or
    // close the error file together. The block ends before the throw, and each caller throws its
    // own KernelStop.
    std::lock_guard lock(stop_mutex());
    banend(k, "");
    kw::LERROR(k) = 1;
  }
  throw KernelStop{k};
}

// Only marks the slot as failed, under the lock tet_abort_run uses; it neither prints nor throws.
void tet_record_worker_failure(std::int64_t k) {
  std::lock_guard lock(stop_mutex());
  kw::LERROR(k) = 1;
}

void tet_get_print_level(std::int64_t k, std::int64_t &level) { level = kw::IMPREA(k); }
void tet_set_core_verbosity(std::int64_t k, std::int64_t level) { kw::IMPREA(k) = level; }

double tet_elapsed_cpu(std::int64_t, const double *times) {
  // Reads a running timer without stopping it: with times[0] = 2, times[1] = 10 and the clock at
  // 13, the answer is 5.
  return std::max(tet_cpu_seconds() + times[0] - times[1], 1e-10);
}

int tet_trimmed_length(std::int64_t, const char *text, std::int64_t length) {
  if (!text) return 0;
  while (length > 0 && text[length - 1] == ' ') --length;
  return length > 0 ? static_cast<int>(length) : 0;
}

void tet_copy_words(std::int64_t, const std::int64_t *source, std::int64_t *destination, std::int64_t n) {
  if (n < 1) return;
  // Copies forward, so destination must not start inside the source range.
  std::copy(source, source + n, destination);
}

void tet_tetra_inradius(std::int64_t, const double *p1, const double *p2, const double *p3, const double *p4,
                        double &radius) {
  double u[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  double v[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
  double w[3] = {p4[0] - p1[0], p4[1] - p1[1], p4[2] - p1[2]};
  // Signed volume, w . (u x v) / 6, so the order of the points matters: swapping two of them
  // changes its sign.
  double volume = (w[0] * (u[1] * v[2] - u[2] * v[1]) + w[1] * (u[2] * v[0] - u[0] * v[2]) +
                   w[2] * (u[0] * v[1] - u[1] * v[0])) /
                  6.0;
  double area = 0.5 * (qv::triangle_cross_norm(p1, p2, p3) + qv::triangle_cross_norm(p1, p2, p4) +
                       qv::triangle_cross_norm(p1, p3, p4) + qv::triangle_cross_norm(p2, p3, p4));
  double value = 3.0 * volume / area;
  // An inverted or flat element gives 1e32, and so does 0 / 0, since the comparison is false for
  // not-a-number. The corner (0,0,0), (1,0,0), (0,1,0), (0,0,1) has volume 1/6 and area 2.366,
  // hence 0.2113.
  radius = value > 0.0 ? value : 1e32;
}

void tet_tetra_shortest_edge(std::int64_t, const double *p1, const double *p2, const double *p3,
                             const double *p4, double &length) {
  const double *p[4] = {p1, p2, p3, p4};
  // A bound on the squared length: if no square is below it, the answer is its root, 1e16.
  double shortest = 1e32;
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) {
      double dx = p[b][0] - p[a][0], dy = p[b][1] - p[a][1], dz = p[b][2] - p[a][2];
      double square = dx * dx + dy * dy + dz * dz;
      if (square < shortest) shortest = square;  // not-a-number never wins
    }
  length = std::sqrt(shortest);
}
