#ifndef QV_MEASURE_REPORT_H
#define QV_MEASURE_REPORT_H

// The one routine behind every per-measure statistics report: walks the
// items of one kind, accumulates min, max, sum, average and population
// variance, and writes them as a human-readable block or as "VALID." lines,
// with an optional histogram over thresholds.

#include <span>

#include "quorvane/context.h"

namespace qv {

// Writes the values (or the vertex numbers) of one item, numbered from 1;
// 0 or a failing status. A failing value source ends the report: nothing is
// written from the statistics pass, and a histogram pass stops unwritten;
// the source's failure function, when there is one, says why.
using value_source_fn = int (*)(void *data, int item, double *values);
using vertex_source_fn = int (*)(void *data, int item, int *vertices);

// Says why an item could not be measured (one numbered message).
using failure_fn = void (*)(void *data, int item, int status);

struct measure_source {
  value_source_fn values;
  vertex_source_fn vertices;
  void *data;  // the mesh, or whatever the sources walk
  failure_fn failed = nullptr;
};

struct measure_accumulator {
  double min;
  double max;
  int min_element = 0;
  int max_element = 0;
  int sample_size = 0;
  double sum = 0;
  double average = 0;
  double variance = 0;

  measure_accumulator();
  // Running update, value by value, of element `element`.
  void add(double x, int element);
};

struct measure_layout {
  int count;              // items, numbered 1 to count
  int values_per_item;    // k >= 1
  int vertices_per_item;  // m
  const char *label;      // key in machine-readable mode, title otherwise
  bool machine_readable;
  bool with_sum;
  std::span<const double> thresholds;  // empty: no histogram
};

// 0; -5 when a buffer cannot be allocated, or a failing value source's
// status (what was sent stays sent).
int measure_report(quorvane_context_t *context, const measure_source &source, const measure_layout &layout);

inline constexpr int kLabelSize = 256;

// Sends one information message, formatted into a line of at most
// kLabelSize + 127 characters (longer texts are cut).
[[gnu::format(printf, 2, 3)]] void send_line(quorvane_context_t *context, const char *format, ...);

// Default threshold sets.
extern const std::span<const double> ratio_thresholds;
extern const std::span<const double> unit_thresholds;
extern const std::span<const double> angle_thresholds;

// The label of a report: "VALID.<prefix>.<key>" with a prefix, else the
// title; cut to 255 characters.
void measure_label(char (&label)[kLabelSize], const char *prefix, const char *key, const char *title);

// The thresholds a report uses: the caller's n when n > 0, else the
// default set (possibly empty). False for a negative n or missing
// thresholds.
bool pick_thresholds(int n, const double *thresholds, std::span<const double> defaults,
                     std::span<const double> *out);

}  // namespace qv

#endif
