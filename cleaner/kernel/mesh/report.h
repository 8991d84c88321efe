#ifndef QV_CLEANER_REPORT_H
#define QV_CLEANER_REPORT_H

// The report record hung on the cleaner mesh: the session's hooks, the two
// levels that gate output, the step in progress, warnings counted per type
// and the progress state. Texts from callers are always arguments of the
// cleaner's own fixed formats, never formats themselves, and every copy is
// bounded.

#include <cstddef>
#include <cstdint>

struct Stl_Maillage;
struct Stl_BoolParams;
struct Stl_Report;

struct cln_warning_type {
  std::int32_t count;
  char *name;
  cln_warning_type *next;
};

using cln_step_hook = void (*)(const std::int32_t *text, int level, Stl_Report *report);
using cln_message_hook = void (*)(const char *text, Stl_Report *report);
using cln_range_hook = void (*)(int first, int last);
using cln_tick_hook = void (*)(Stl_Maillage *mesh);
using cln_progress_hook = void (*)(int pass, double percent, int passes, Stl_Report *report, double x, double y);
using cln_spare_hook = void (*)();
// Whether the application asked the run to stop (its interrupt callback).
using cln_stop_hook = bool (*)(Stl_Report *report);

inline constexpr std::size_t kStepTextSize = 80;
inline constexpr std::size_t kStatusLength = 255;
inline constexpr std::size_t kLineSize = 512;

struct Stl_Report {
  cln_warning_type *warningTypes;
  cln_step_hook stepHook;
  cln_message_hook messageHook;
  cln_range_hook rangeHook;
  cln_tick_hook tickHook;
  cln_progress_hook progressHook;
  cln_spare_hook spare[3];
  Stl_Maillage *mesh;
  std::int32_t warningLevel;
  std::int32_t verboseLevel;
  char stepText[kStepTextSize];
  Stl_BoolParams *runParams;
  std::int32_t traceFlag;
  double progressStart;
  double progressLast;
  void *session;
  cln_stop_hook stopHook;  // asked at the start of each stage of a run

  // Creates the report on first use, then stores the hooks.
  static Stl_Report *install(Stl_Maillage *mesh, cln_step_hook step, cln_message_hook message,
                             cln_range_hook range, cln_tick_hook tick, cln_progress_hook progress,
                             cln_spare_hook spare1 = nullptr, cln_spare_hook spare2 = nullptr,
                             cln_spare_hook spare3 = nullptr);
  static void destroy(Stl_Report *report);

  void printText(const char *text);
  void printInfo(const char *text, const int *a, const int *b);
  // Registers a warning key; the type name when the warning is shown, else null.
  const char *registerWarning(const char *key, int *level);
  void finishWarnings();
  int hasFreshWarning(const char *name1, const char *name2, const char *name3) const;
  int passNumber() const;
  void progress(double percent, double x, double y);
  void progressDone();
  void sendStatus(const char *text, int level);
};

// A byte count for people ("1.5 KiB", "2 MB").
const char *cln_format_size(double bytes, int decimal, int width, char *buffer, std::size_t bufferSize);

// Small text records of the file writers.
struct cln_text_list {
  std::int32_t flag;
  char *text;
  cln_text_list *next;
};
cln_text_list *cln_text_list_push(cln_text_list *head, const char *text);
void cln_text_list_free(cln_text_list *head);
struct cln_text_holder {
  std::int32_t flag;
  char *text;
};
void cln_text_holder_set(cln_text_holder *holder, const char *text);
void cln_text_holder_free(cln_text_holder *holder);

#endif
