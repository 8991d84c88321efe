/*
 * Turns a numbered series of items, each with one or more values, into statistics and an optional
 * histogram sent as context messages. measure_report drives it: a first pass pulls values from the
 * source callbacks into a measure_accumulator, the statistics go out, and a second pass bins the
 * values between the thresholds. Text is built in bounded buffers, either as labelled lines for
 * programs or as a block for people. Callers prepare the label with measure_label and the
 * thresholds with pick_thresholds beforehand.
 */
#include "core/src/statistics/measure_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/support/qv_memory.h"

namespace qv {

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Below this spread every value counts as one.
constexpr double kSameValue = 1e-9;

// These lists ascend, which lets fill_histogram choose the binary search.
constexpr double kRatio[] = {1, 1.5, 2, 3, 4, 5, 10, 100};
constexpr double kUnit[] = {0, 0.01, 0.1, 0.2, 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 1};
constexpr double kAngle[] = {0, 15, 30, 45, 60, 75, 90, 105, 120, 135, 150, 165, 180};

// A text of fixed capacity that cuts what does not fit, as snprintf does.
class Text {
 public:
  // Writes the terminator at once, so size must be at least 1 and c_str() is valid before anything
  // is added.
  Text(char *buffer, std::size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }
  // The format is argument 2 because the implicit object counts as argument 1.
  [[gnu::format(printf, 2, 3)]] void add(const char *format, ...) {
    va_list args;
    va_start(args, format);
    add_list(format, args);
    va_end(args);
  }
  void add_list(const char *format, va_list args) {
    if (used_ + 1 >= size_) return;
    const int n = std::vsnprintf(buffer_ + used_, size_ - used_, format, args);
    // vsnprintf returns the length it wanted, not what it wrote, hence the cap. With size 10 and 6
    // used, a text of 8 writes 3 characters and the terminator; used_ becomes 9 and later adds do
    // nothing. A negative result leaves used_ as it was.
    if (n > 0) used_ = std::min(size_ - 1, used_ + static_cast<std::size_t>(n));
  }
  const char *c_str() const { return buffer_; }

 private:
  char *buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// One message per machine-readable line: "<label><rest>".
class LineSender {
 public:
  LineSender(quorvane_context_t *context, const char *label) : context_(context), label_(label) {}
  // Formats start with their own dot, as in ".min = %e\n", because the label is put directly
  // before them.
  [[gnu::format(printf, 2, 3)]] void send(const char *format, ...) {
    char line[kLabelSize + 128];
    Text out(line, sizeof line);
    out.add("%s", label_);
    va_list args;
    va_start(args, format);
    out.add_list(format, args);
    va_end(args);
    quorvane_context_send_message(context_, 0, out.c_str());
  }

 private:
  quorvane_context_t *context_;
  const char *label_;
};

struct Histogram {
  int below = 0;
  int above = 0;
  int *counts = nullptr;  // t - 1 intervals
};

// Counts one value: below the first threshold, from the last one up, and in
// every interval [t[i], t[i+1]) holding it. A NaN falls nowhere.
void bin(std::span<const double> t, bool sorted, double v, Histogram &h) {
  // Thresholds must not be empty. With a single one there are no intervals, and a value is either
  // below it or from it up.
  const std::size_t last = t.size() - 1;
  if (v < t[0]) ++h.below;
  if (v >= t[last]) ++h.above;
  if (sorted) {
    // Written as a negation so that a NaN leaves here too, before the search.
    if (!(v >= t[0]) || v >= t[last]) return;
    // The last threshold not above v opens the interval; equal thresholds
    // leave empty intervals before it.
    const auto i = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), v) - t.begin()) - 1;
    // With thresholds 0, 1, 1, 2 and the value 1, upper_bound gives index 3, so interval 2, [1,
    // 2), is counted and the empty [1, 1) is not.
    ++h.counts[i];
    return;
  }
  // The caller's thresholds need not be sorted: every interval is tested.
  for (std::size_t i = 0; i < last; ++i)
    if (t[i] <= v && v < t[i + 1]) ++h.counts[i];
}

// Second pass over the values: from the first pass's copy when there is
// one, else from the value source again.
int fill_histogram(const measure_source &source, const measure_layout &layout, const double *kept,
                   double *values, Histogram &h) {
  // The sortedness test is made once here and its result is passed to bin for every value.
  const auto &t = layout.thresholds;
  // Binary search needs ascending thresholds without NaN.
  const bool sorted =
      std::adjacent_find(t.begin(), t.end(), [](double a, double b) { return !(a <= b); }) == t.end();
  const int k = layout.values_per_item;
  for (int e = 1; e <= layout.count; ++e) {
    const double *v = values;
    if (kept) {
      // Items count from 1 and the copy from 0; widening before the product keeps large reports
      // from overflowing int.
      v = kept + static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(k);
    } else if (int status = source.values(source.data, e, values); status != 0) {
      if (source.failed) source.failed(source.data, e, status);
      return status;
    }
    for (int j = 0; j < k; ++j) bin(t, sorted, v[j], h);
  }
  return QUORVANE_STATUS_OK;
}

void write_histogram(quorvane_context_t *context, const measure_layout &layout, const Histogram &h,
                     char *text, std::size_t size) {
  const auto &t = layout.thresholds;
  const int n = static_cast<int>(t.size());
  // The base is the number of values, not items: 50 items of 2 values make 100, so a count of 25
  // is 25 percent. Overlapping intervals from unsorted thresholds can add up to more than 100.
  const double total = static_cast<double>(layout.count) * layout.values_per_item;
  auto percent = [&](int count) { return count / total * 100.0; };
  Text out(text, size);
  if (layout.machine_readable) {
    const char *label = layout.label;
    // Thresholds are numbered from 1. Count j covers threshold j up to j + 1, count 0 lies below
    // the first and count n runs from the last up. The two outer counts are left out when zero;
    // inner ones are always written.
    for (int j = 1; j <= n; ++j) out.add("%s.histogram.threshold.%i = %e\n", label, j, t[j - 1]);
    if (h.below > 0) out.add("%s.histogram.count.0 = %i\n", label, h.below);
    for (int j = 1; j < n; ++j) out.add("%s.histogram.count.%i = %i\n", label, j, h.counts[j - 1]);
    if (h.above > 0) out.add("%s.histogram.count.%i = %i\n", label, n, h.above);
    if (h.below > 0) out.add("%s.histogram.percent.0 = %e\n", label, percent(h.below));
    for (int j = 1; j < n; ++j) out.add("%s.histogram.percent.%i = %e\n", label, j, percent(h.counts[j - 1]));
    if (h.above > 0) out.add("%s.histogram.percent.%i = %e\n", label, n, percent(h.above));
  } else {
    out.add("     histogram:\n");
    if (h.below > 0) out.add("        [-inf , %.3e[:  %.2f%%    (%i)\n", t[0], percent(h.below), h.below);
    for (int i = 0; i + 1 < n; ++i)
      out.add("        [%.3e , %.3e[:  %.2f%%    (%i)\n", t[i], t[i + 1], percent(h.counts[i]), h.counts[i]);
    if (h.above > 0) out.add("        [%.3e , inf[:  %.2f%%    (%i)\n", t[n - 1], percent(h.above), h.above);
  }
  // The whole histogram is one message, whereas the machine-readable statistics go out line by
  // line.
  quorvane_context_send_message(context, 0, out.c_str());
}

// `vertices` is scratch space for one item's vertices, filled for the minimum and then reused for
// the maximum.
void write_statistics(quorvane_context_t *context, const measure_source &source, const measure_layout &layout,
                      const measure_accumulator &acc, bool single_value, int *vertices) {
  if (layout.machine_readable) {
    LineSender line(context, layout.label);
    line.send(".min = %e\n", acc.min);
    line.send(".max = %e\n", acc.max);
    line.send(".avg = %e\n", acc.average);
    line.send(".var = %e\n", acc.variance);
    if (layout.with_sum) line.send(".sum = %e\n", acc.sum);
    line.send(".count = %i\n", acc.sample_size);
    line.send(".min_achieved = %i\n", acc.min_element);
    line.send(".max_achieved = %i\n", acc.max_element);
    // All values are practically equal, so one value at 100 percent stands in for the histogram
    // that measure_report then skips.
    if (single_value) {
      line.send(".histogram.value = %.3e\n", acc.min);
      line.send(".histogram.percent = 100 %%\n");
    }
    return;
  }
  char block[1024];
  Text out(block, sizeof block);
  out.add(
      "  %s:\n     min         : %.3e\n     max         : %.3e\n     average     : %.3e\n"
      "     variance    : %.3e\n",
      layout.label, acc.min, acc.max, acc.average, acc.variance);
  if (layout.with_sum) out.add("     sum         : %.3e\n", acc.sum);
  out.add("     sample size : %i\n", acc.sample_size);
  auto achieved = [&](const char *which, int element) {
    // An element that was never reached (all values NaN) is 0: no vertices.
    if (element > 0) source.vertices(source.data, element, vertices);
    out.add("     %s achieved for %i :", which, element);
    for (int j = 0; j < layout.vertices_per_item; ++j) out.add(" %i", element > 0 ? vertices[j] : 0);
    out.add("\n");
  };
  achieved("min", acc.min_element);
  achieved("max", acc.max_element);
  if (single_value) out.add("     histogram : value = %.3e   :   100 %%\n", acc.min);
  quorvane_context_send_message(context, 0, out.c_str());
}

}  // namespace

const std::span<const double> ratio_thresholds{kRatio};
const std::span<const double> unit_thresholds{kUnit};
const std::span<const double> angle_thresholds{kAngle};

// Opposite infinities let the first finite value become both minimum and maximum.
measure_accumulator::measure_accumulator() : min(kInfinity), max(-kInfinity) {}

void measure_accumulator::add(double x, int element) {
  sum += x;
  // Strict comparisons keep the first element on a tie and skip a NaN, which still enters the sum,
  // the average and the sample size.
  if (x < min) {
    min = x;
    min_element = element;
  }
  if (x > max) {
    max = x;
    max_element = element;
  }
  const double n = sample_size;
  if (sample_size == 0) {
    average = x;
  } else if (variance > kLargest || average > kLargest || std::isnan(variance) || std::isnan(average)) {
    // Once the average or variance is NaN or beyond the largest double, every further value sets
    // both to infinity.
    variance = average = kInfinity;
  } else {
    const double a = x / (n + 1) + n * average / (n + 1);
    // Updates the variance, divided by the number of values, without keeping them. After 1, the
    // value 3 gives a = 2 and variance (0 + 1) / 2 + 1 / 2 = 1. The old average is needed here, so
    // it is replaced only afterwards.
    variance = n * (variance + (average - a) * (average - a)) / (n + 1) + (x - a) * (x - a) / (n + 1);
    average = a;
  }
  ++sample_size;
}

// Items are numbered from 1 to layout.count. The statistics are sent before the histogram is
// computed, so a failure in the second part comes after they have gone out.
int measure_report(quorvane_context_t *context, const measure_source &source, const measure_layout &layout) {
  const int k = layout.values_per_item;
  unique_block<double> values(alloc_array<double>(k));
  unique_block<int> vertices(alloc_array<int>(layout.vertices_per_item));
  if (!values || !vertices) return QUORVANE_STATUS_NOMEM;

  // With a histogram the first pass keeps the values, so the second need
  // not compute them again; without the memory it does.
  const bool histogram = !layout.thresholds.empty();
  unique_block<double> kept(histogram ? alloc_array<double>(static_cast<long long>(layout.count) * k)
                                      : nullptr);
  measure_accumulator acc;
  for (int e = 1; e <= layout.count; ++e) {
    double *v =
        kept ? kept.get() + static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(k) : values.get();
    // An item that cannot be measured makes the whole report meaningless.
    if (int status = source.values(source.data, e, v); status != 0) {
      if (source.failed) source.failed(source.data, e, status);
      return status;
    }
    for (int j = 0; j < k; ++j) acc.add(v[j], e);
  }

  const double spread = acc.max - acc.min;
  write_statistics(context, source, layout, acc, histogram && spread < kSameValue, vertices.get());
  // The negated test also stops on a NaN spread, as when every value is infinite and the spread is
  // infinity minus infinity.
  if (!histogram || !(spread > kSameValue)) return QUORVANE_STATUS_OK;

  // Every line repeats the label: room for 3t + 2 lines of label and number.
  const std::size_t t = layout.thresholds.size();
  // Sized for the machine-readable form, the longer one, with a line to spare: 3 thresholds need
  // at most 11 lines and get room for 12. A longer line format must still fit the 96 characters
  // beside the label.
  const std::size_t text_size = (3 * t + 3) * (std::strlen(layout.label) + 96) + 64;
  unique_block<char> text(alloc_array<char>(static_cast<long long>(text_size)));
  // bin increments these without setting them first, so the array has to start zeroed. It has t
  // entries though t - 1 are used, which avoids an empty allocation for one threshold.
  unique_block<int> counts(alloc_array<int>(static_cast<long long>(t)));
  if (!text || !counts) return QUORVANE_STATUS_NOMEM;
  Histogram h;
  h.counts = counts.get();
  if (int status = fill_histogram(source, layout, kept.get(), values.get(), h); status != 0) return status;
  write_histogram(context, layout, h, text.get(), text_size);
  return QUORVANE_STATUS_OK;
}

void send_line(quorvane_context_t *context, const char *format, ...) {
  char line[kLabelSize + 128];
  Text out(line, sizeof line);
  va_list args;
  va_start(args, format);
  out.add_list(format, args);
  va_end(args);
  quorvane_context_send_message(context, 0, out.c_str());
}

// The prefix "run" with the key "prism_edges.length" gives "VALID.run.prism_edges.length"; without
// a prefix the title is used. Anything beyond kLabelSize - 1 characters is cut.
void measure_label(char (&label)[kLabelSize], const char *prefix, const char *key, const char *title) {
  if (prefix)
    std::snprintf(label, sizeof label, "VALID.%s.%s", prefix, key);
  else
    std::snprintf(label, sizeof label, "%s", title);
}

// A negative n, or a positive one without an array, is refused and *out stays untouched. For n = 0
// the pointer is ignored and the defaults apply. The result is a view of the caller's array, which
// must live until the report is done.
bool pick_thresholds(int n, const double *thresholds, std::span<const double> defaults,
                     std::span<const double> *out) {
  if (n < 0 || (n > 0 && !thresholds)) return false;
  *out = n > 0 ? std::span<const double>(thresholds, static_cast<std::size_t>(n)) : defaults;
  return true;
}

}  // namespace qv
