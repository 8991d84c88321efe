/*
 * Turns the mesh's messages, warnings and step names into calls on hooks installed by the caller.
 * The mesh methods are mostly thin fronts over the report hung on the mesh by install, and do
 * nothing useful until it exists. A warning passes registerWarning, which filters by level and
 * counts by name, before a line is sent; finishWarnings sums up and empties that list. The step
 * text is shared state: it heads sub-steps, ends many lines and yields the pass number.
 * Checkpoints count edits and can start a self-check of the mesh. Small helpers for sizes and
 * owned texts close the code.
 */
#include "cleaner/kernel/mesh/report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/base/run_params.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "quorvane/alloc.h"

namespace {

// Level a text needs and the text without its level digit.
const char *strip_level(const char *text, int &level) {
  if (!text) text = "";
  // One leading digit is the level, and text without one gets 3. Only a single digit is taken, so
  // "12 edges" becomes level 1 with the text "2 edges".
  level = 3;
  if (*text >= '0' && *text <= '9') {
    level = *text - '0';
    ++text;
  }
  return text;
}

// The caller owns the copy and gives it back with quorvane_free. The text must not be null, which
// is why callers replace null with an empty string first.
char *copy_text(const char *text) {
  const std::size_t n = std::strlen(text);
  auto *copy = static_cast<char *>(quorvane_malloc(n + 1));
  if (!copy) cln_raise(kClnNoMemory);
  std::memcpy(copy, text, n + 1);
  return copy;
}

// Widens at most kStatusLength characters into 32-bit characters.
void widen(const char *text, std::int32_t *out) {
  std::size_t i = 0;
  // The output needs room for kStatusLength + 1 entries. Going through unsigned char keeps bytes
  // above 127 positive, so 0xE9 becomes 233. Null gives an empty text.
  for (; text && text[i] && i < kStatusLength; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = 0;
}

}  // namespace

Stl_Report *Stl_Report::install(Stl_Maillage *mesh, cln_step_hook step, cln_message_hook message,
                                cln_range_hook range, cln_tick_hook tick, cln_progress_hook progressHook,
                                cln_spare_hook spare1, cln_spare_hook spare2, cln_spare_hook spare3) {
  if (!mesh) return nullptr;
  Stl_Report *r = mesh->report;
  // Only the first call creates the report and sets its defaults. Later calls just replace the
  // hooks, so levels, step text and warning counts survive.
  if (!r) {
    r = static_cast<Stl_Report *>(quorvane_calloc(1, sizeof(Stl_Report)));
    if (!r) cln_raise(kClnNoMemory);
    r->warningLevel = 0;
    r->verboseLevel = 2;
    std::strcpy(r->stepText, "0");
    r->progressStart = -100;
    r->progressLast = -100;
    mesh->report = r;
  }
  r->stepHook = step;
  r->messageHook = message;
  r->rangeHook = range;
  r->tickHook = tick;
  r->progressHook = progressHook;
  r->spare[0] = spare1, r->spare[1] = spare2, r->spare[2] = spare3;
  return r;
}

// Frees the warning list along with the report. The mesh's own pointer to the report isn't cleared
// here, so it must not be used afterwards.
void Stl_Report::destroy(Stl_Report *report) {
  if (!report) return;
  while (cln_warning_type *t = report->warningTypes) {
    report->warningTypes = t->next;
    quorvane_free(t->name);
    quorvane_free(t);
  }
  quorvane_free(report);
}

void Stl_Report::printInfo(const char *text, const int *a, const int *b) {
  int level;
  const char *body = strip_level(text, level);
  // A text with level 4 is dropped at verboseLevel 3. The value b is printed only together with a.
  if (!messageHook || verboseLevel < level) return;
  char line[kLineSize];
  // A text longer than the line is cut there: it stays one message.
  const int n = a && b ? std::snprintf(line, sizeof line, " %s %d %d", body, *a, *b)
                : a    ? std::snprintf(line, sizeof line, " %s %d", body, *a)
                       : std::snprintf(line, sizeof line, " %s", body);
  if (n < 0) return;
  messageHook(line, this);
}

void Stl_Report::printText(const char *text) { printInfo(text, nullptr, nullptr); }

// Decides whether a warning is to be printed, and returns its stored name if so and null if not. A
// digit key such as "3quad" is held against the absolute warning level, a key like "|12|name"
// needs only a nonzero verbose level, and a plain key needs a warning level above 2. Keys stopped
// by these gates aren't counted. The returned name belongs to the list and ends with
// finishWarnings or destroy.
const char *Stl_Report::registerWarning(const char *key, int *levelOut) {
  if (!key) key = "";
  const int shownLevel = std::abs(warningLevel);
  int level = 3;
  const char *name = key;
  if (*key >= '0' && *key <= '9') {
    level = *key - '0';
    name = key + 1;
    if (level > shownLevel) return nullptr;
  } else if (*key == '|') {
    int number = 0, consumed = 0;
    // The %n isn't part of sscanf's result, so consumed shows whether the second bar was found.
    // Without it the text after the first bar is the name and the level stays 3.
    if (std::sscanf(key, "|%d|%n", &number, &consumed) >= 1 && consumed > 0) {
      level = number;
      name = key + consumed;
    } else {
      name = key + 1;
    }
    if (verboseLevel == 0) return nullptr;
  } else if (shownLevel <= 2) {
    return nullptr;
  }
  if (levelOut) *levelOut = level;
  // The first two uses of a name are printed. Later ones are only counted, so that finishWarnings
  // can give the total.
  for (cln_warning_type *t = warningTypes; t; t = t->next)
    if (std::strcmp(t->name, name) == 0) return ++t->count > 2 ? nullptr : t->name;
  auto *t = static_cast<cln_warning_type *>(quorvane_malloc(sizeof(cln_warning_type)));
  if (!t) cln_raise(kClnNoMemory);
  try {
    // The entry isn't in the list yet, so if the copy raises it has to be freed here or it would
    // be lost.
    t->name = copy_text(name);
  } catch (...) {
    quorvane_free(t);
    throw;
  }
  t->count = 1;
  t->next = warningTypes;
  warningTypes = t;
  return t->name;
}

void Stl_Report::finishWarnings() {
  while (cln_warning_type *t = warningTypes) {
    warningTypes = t->next;
    // A count of three or more means that some were held back. Names printed in full get no
    // summary. The list ends empty, so counting starts afresh.
    if (t->count >= 3) {
      char line[kLineSize];
      std::snprintf(line, sizeof line, "Type '%s': %d warnings found (only 2 are printed)", t->name, t->count);
      printText(line);
    }
    quorvane_free(t->name);
    quorvane_free(t);
  }
}

// Gives 0 if one of the names has been counted exactly once, and -1 otherwise, also for names not
// seen at all.
int Stl_Report::hasFreshWarning(const char *name1, const char *name2, const char *name3) const {
  for (const cln_warning_type *t = warningTypes; t; t = t->next)
    for (const char *name : {name1, name2, name3})
      if (name && std::strcmp(t->name, name) == 0 && t->count < 2) return 0;
  return -1;
}

int Stl_Report::passNumber() const {
  // A step text starting with "Rb" is pass 2; anything outside "Ra" to "Rd" gives 0.
  if (stepText[0] == 'R' && stepText[1] >= 'a' && stepText[1] <= 'd') return stepText[1] - 'a' + 1;
  return 0;
}

void Stl_Report::progress(double percent, double x, double y) {
  if (progressHook) progressHook(passNumber(), percent, runParams ? runParams->nbPasses : 0, this, x, y);
}

void Stl_Report::progressDone() {
  if (!progressHook) return;
  const int passes = runParams ? runParams->nbPasses : 0;
  // A single pass is reported as pass 0, several as the last one: three passes end with 3, 100 and
  // 3.
  progressHook(passes == 1 ? 0 : passes, 100, passes, this, 0, 0);
}

void Stl_Report::sendStatus(const char *text, int level) {
  if (!stepHook) return;
  // The wide text lives on this stack frame, so a hook that wants it later must copy it.
  std::int32_t wide[kStatusLength + 1];
  widen(text, wide);
  stepHook(wide, level, this);
}

// ---------------------------------------------------------------------------
// The mesh's reporting operations.

void Stl_Maillage::setLevels(int warning, int verbose) {
  if (!report) return;
  report->warningLevel = warning;
  report->verboseLevel = verbose;
}

// Callers see the level without its sign. The sign matters in debugCheckpoint, where a negative
// level raises at the chosen checkpoint.
int Stl_Maillage::warningLevel() const { return report ? std::abs(report->warningLevel) : 0; }
int Stl_Maillage::verboseLevel() const { return report ? report->verboseLevel : 0; }
const char *Stl_Maillage::stepText() const { return report ? report->stepText : ""; }

void Stl_Maillage::printInfo(const char *text, const int *a, const int *b) {
  if (report) report->printInfo(text, a, b);
}

static void send_warning_line(Stl_Report *r, const char *line) {
  // Warnings that passed registerWarning still need verboseLevel 3 here. The eight extra bytes
  // leave room for the leading blank before a full line.
  if (r->messageHook && r->verboseLevel >= 3) {
    char out[kLineSize + 8];
    std::snprintf(out, sizeof out, " %s", line);
    r->messageHook(out, r);
  }
}

// Returns 1 if the warning was accepted and 0 if it was filtered out. An accepted one gives 1 even
// if the line isn't sent for want of a hook or verbosity.
int Stl_Maillage::warning(const char *key, const char *text, const int *value) {
  if (!report) return 0;
  report->mesh = this;
  int level = 3;
  if (!report->registerWarning(key, &level)) return 0;
  char line[kLineSize];
  if (value)
    std::snprintf(line, sizeof line, " Warning %d %s %d Modif:%d %s", level, text ? text : "", *value,
                  checkpointCounter, report->stepText);
  else
    std::snprintf(line, sizeof line, " Warning %d %s Modif:%d %s", level, text ? text : "", checkpointCounter,
                  report->stepText);
  send_warning_line(report, line);
  return 1;
}

int Stl_Maillage::warningAt(const char *key, const char *text, const void *element1, const void *element2) {
  if (!report) return 0;
  report->mesh = this;
  int level = 3;
  if (!report->registerWarning(key, &level)) return 0;
  // Elements are shown by their position in the triangle pool, so both must be triangles of this
  // mesh. A missing first element prints -1, a missing second is left out.
  const int first = element1 ? static_cast<int>(cln_pool_index_of(&triangles, element1)) : -1;
  char line[kLineSize];
  if (element2) {
    const int second = static_cast<int>(cln_pool_index_of(&triangles, element2));
    std::snprintf(line, sizeof line, "WAR %.4d, %s : %d, %d", level, text ? text : "", first, second);
  } else {
    std::snprintf(line, sizeof line, "WAR %.4d, %s : %d", level, text ? text : "", first);
  }
  send_warning_line(report, line);
  return 1;
}

void Stl_Maillage::finishWarnings() {
  if (report) report->finishWarnings();
}

void Stl_Maillage::setStep(int start, const char *name) {
  if (!report) return;
  char *step = report->stepText;
  // The name is written from position start and the text before it stays: "Ra" with start 2 and
  // name "12" becomes "Ra12". A start outside 0 to 78 keeps the old text, which may still be sent
  // below.
  if (start >= 0 && start <= 78) {
    int i = start;
    for (const char *s = name ? name : ""; i < 79; ++i, ++s) {
      step[i] = *s;
      if (!*s) break;
    }
    // Reached when the name ran to the limit without its end being copied; the text is cut at 79
    // characters.
    if (i >= 79) step[79] = '\0';
  }
  if (warningLevel() <= 2) return;
  const Stl_BoolParams *params = report->runParams;
  // The early quit works only at warning level 3 or more. The summary is sent first because the
  // raise leaves this method.
  if (params && params->earlyQuit[0] && std::strstr(step, params->earlyQuit)) {
    report->finishWarnings();
    cln_raise("early terminate at step: ", step);
  }
  report->sendStatus(step, report->warningLevel);
}

// Sends the first length characters of the step text followed by name, without changing the step
// text. With length 6, "Rb1234567" and "20" send "Rb123420".
void Stl_Maillage::subStep(int length, const char *name) {
  if (!report) return;
  char text[kStatusLength + 1];
  std::size_t n = 0;
  for (int i = 0; i < length && report->stepText[i] && n < kStatusLength; ++i) text[n++] = report->stepText[i];
  for (const char *s = name ? name : ""; *s && n < kStatusLength; ++s) text[n++] = *s;
  text[n] = '\0';
  report->sendStatus(text, report->warningLevel);
}

void Stl_Maillage::sendStatus(const char *text) {
  if (report) report->sendStatus(text, report->warningLevel);
}

void Stl_Maillage::sendWideStatus(const std::int32_t *text) {
  if (report && report->stepHook) report->stepHook(text, report->warningLevel, report);
}

void Stl_Maillage::announceRange(int first, int last) {
  if (report && report->rangeHook) report->rangeHook(first, last);
}

void Stl_Maillage::tick() {
  if (report && report->tickHook) report->tickHook(this);
}

void Stl_Maillage::resetDebugCounters(int first, int second) {
  debugCounters[0] = first;
  debugCounters[1] = second;
}

void Stl_Maillage::traceTriangle(long position) {
  auto *t = static_cast<Stl_Triangle *>(cln_pool_item(&triangles, position));
  if (!report || !t) return;
  int numbers[3];
  for (int k = 0; k < 3; ++k) numbers[k] = cln_valid_slot(t->vertex[k]) ? static_cast<int>(t->vertex[k]->number()) : 0;
  char line[kLineSize];
  std::snprintf(line, sizeof line, " numero %ld  P%d P%d P%d ", position, numbers[0], numbers[1], numbers[2]);
  report->printText(line);
  report->traceFlag = 1;
  warningAt("2cook", "traced triangle", t);
  warningAt("2Point", "traced triangle", t);
}

void Stl_Maillage::debugCheckpoint() {
  if (!report) return;
  // Counts calls made while a report is installed. Beyond 50 the warning level also names a
  // checkpoint: 120 warns when the counter reaches 120, and -120 warns and then raises.
  ++checkpointCounter;
  const int level = report->warningLevel;
  if (std::abs(level) <= 50) return;
  autoCheckAt(level);
  if (checkpointCounter == std::abs(level)) {
    warning("1test", "??? test", &checkpointCounter);
    if (level < 0) cln_raise("debug_return");
  }
}

int Stl_Maillage::autoCheckAt(int limit) {
  if (!report || checkpointCounter <= autoCheckCounter + 1) return 0;
  // Only checkpoints within five of the limit are checked: for 120 those from 115 to 125.
  if (std::abs(checkpointCounter - limit) > 5) return 0;
  return autoCheckRun(0, true);
}

int Stl_Maillage::autoCheck(int limit, int stepNumber) {
  if (!report || checkpointCounter <= autoCheckCounter + 1) return 0;
  if (stepNumber != 0) {
    // A step number opens the same window of five around it. Without one the tens of the warning
    // level decide: level 35 allows limit 3 but not 4.
    if (std::abs(checkpointCounter - stepNumber) > 5) return 0;
  } else if (std::abs(report->warningLevel) / 10 < limit) {
    return 0;
  }
  return autoCheckRun(stepNumber, false);
}

// Runs the consistency checks and adds up their results, returning 0 for a sound mesh. Absolute
// values are summed so that results of opposite sign can't cancel out. The return is capped at the
// largest int.
int Stl_Maillage::autoCheckRun(int stepNumber, bool checkpointForm) {
  long sum = 0;
  const long poolTriangles = cln_pool_check(&triangles);
  if (poolTriangles) {
    const int v = static_cast<int>(poolTriangles);
    warning("1pool", "PoolTriangles", &v);
  }
  sum += std::labs(poolTriangles);
  sum += std::labs(checDeallocInvalidTri(this, 0));
  const long poolPoints = cln_pool_check(&points);
  if (poolPoints) {
    const int v = static_cast<int>(poolPoints);
    warning("1pool", "Points", &v);
  }
  sum += std::labs(poolPoints);
  sum += std::labs(static_cast<long>(debugCounters[0])) + std::labs(static_cast<long>(debugCounters[1]));
  sum += std::labs(cln_queue_verify_points(this));
  sum += std::labs(static_cast<long>(checkPointCoordinates()));
  char line[kLineSize];
  if (sum != 0) {
    std::snprintf(line, sizeof line, "----AutoCheck Err %ld  nb_tri %d modif %d %s", sum, triangleCount,
                  checkpointCounter, report->stepText);
    report->printText(line);
    return static_cast<int>(sum > 0x7fffffff ? 0x7fffffff : sum);
  }
  // The prefix "4" is read by strip_level as the level, so a routine success needs more verbosity
  // than other results, which get level 3.
  const bool quiet = !checkpointForm && stepNumber == 0 && std::abs(report->warningLevel) <= 50;
  std::snprintf(line, sizeof line, "%s----AutoCheck OK nb_tri %d modif %d %s", quiet ? "4" : "", triangleCount,
                checkpointCounter, report->stepText);
  report->printText(line);
  return 0;
}

// ---------------------------------------------------------------------------

const char *cln_format_size(double bytes, int decimal, int width, char *buffer, std::size_t bufferSize) {
  static const char *const kDecimal[] = {"", "k", "M", "G", "T", "P", "E", "Z", "Y"};
  static const char *const kBinary[] = {"", "K", "M", "G", "T", "P", "E", "Z", "Y"};
  if (!buffer || bufferSize == 0) return buffer;
  const double base = decimal ? 1000 : 1024;
  int p = 0;
  if (bytes > 0 && std::isfinite(bytes)) {
    // Subtracting 0.1 delays the change of unit to about twice the base: 1500 bytes in decimal
    // stay "1500 B" and 2000 become "2 kB". The exponent is held to 0 to 8, the range of the
    // tables.
    const double e = std::trunc(std::log(bytes) / std::log(base) - 0.1);
    p = e < 0 ? 0 : e > 8 ? 8 : static_cast<int>(e);
  }
  // Three columns are kept for a blank, the prefix and B, or four with the binary "i".
  int w = decimal ? width - 3 : width - 4;
  if (w < 0) w = 0;
  std::snprintf(buffer, bufferSize, "%*.4g %s%sB", w, bytes / std::pow(base, p), decimal ? kDecimal[p] : kBinary[p],
                !decimal && p > 0 ? "i" : "");
  return buffer;
}

// Adds a copy of the text at the front. The result is the new head and must replace the caller's
// old one; cln_text_list_free releases the whole chain.
cln_text_list *cln_text_list_push(cln_text_list *head, const char *text) {
  auto *entry = static_cast<cln_text_list *>(quorvane_malloc(sizeof(cln_text_list)));
  if (!entry) cln_raise(kClnNoMemory);
  try {
    entry->text = copy_text(text ? text : "");
  } catch (...) {
    quorvane_free(entry);
    throw;
  }
  entry->flag = 0;
  entry->next = head;
  return entry;
}

void cln_text_list_free(cln_text_list *head) {
  while (head) {
    cln_text_list *next = head->next;
    quorvane_free(head->text);
    quorvane_free(head);
    head = next;
  }
}

void cln_text_holder_set(cln_text_holder *holder, const char *text) {
  // Copied before the old text is freed, so text may point into the holder itself, and a failed
  // allocation leaves the holder unchanged.
  char *copy = copy_text(text ? text : "");
  quorvane_free(holder->text);
  holder->text = copy;
  holder->flag = 1;
}

void cln_text_holder_free(cln_text_holder *holder) {
  quorvane_free(holder->text);
  // Cleared so that a later set or free doesn't meet the freed address. The holder itself stays
  // with the caller.
  holder->text = nullptr;
}
